// The insights of a ribbon emitter.

#include <iterator>

#include "editor/insights/insights.h"
#include "editor/insights/insights_texts.h"
#include "editor/properties/row_predicates.h"

namespace gmr_editor {

namespace {

namespace text = insight_text;

// Read-only view of one ribbon that the section writers below share, so they ask about graphs and
// flags by id without repeating lookups. It holds just the borrowed ribbon pointer, which must not
// be null because Flag dereferences it, and which must outlive the reader. Graph is the single
// lookup the other graph queries go through. Varies and Used are separate tests, and the writers
// choose between them line by line, so swapping one for the other changes which sentences appear.
struct RibbonReader {
    const gmr_effect_descriptor *ribbon;
    const gmr_graph *Graph(uint32_t type) const { return InsightsGraph(ribbon, type); }
    bool Varies(uint32_t type) const { return GraphVaries(Graph(type)); }
    bool Used(uint32_t type) const { return GraphIsUsed(Graph(type)); }
    float First(uint32_t type) const { return gmr_GetGraphFirstValue(Graph(type)); }
    float Last(uint32_t type) const { return gmr_GetGraphLastValue(Graph(type)); }
    uint32_t Nodes(uint32_t type) const
    {
        // A graph that is not found counts as having no nodes, so callers can compare the count
        // without a null check of their own.
        const gmr_graph *graph = Graph(type);
        return graph ? graph->nodes.current_size : 0;
    }
    // The value of node `index`, 0 past the end.
    float NodeValue(uint32_t type, uint32_t index) const
    {
        // A missing graph also gives 0, which cannot be told apart from a node that stores 0.
        // Check Nodes first where that difference matters.
        const gmr_graph *graph = Graph(type);
        return graph && index < graph->nodes.current_size ? graph->nodes[index].value : 0.0f;
    }
    // With a mask of several bits this is true as soon as one of them is set.
    bool Flag(uint32_t state_flag) const { return (ribbon->state_flags & state_flag) != 0; }
};

// Writes the path block, or nothing at all when the ribbon has no path record or the shared row
// predicate says it does not emit along a path. Both tests come before the first heading, so no
// empty block is left behind.
void WritePathSettings(InsightsWriter &writer, gmr_effect_descriptor *ribbon)
{
    const gmr_emitter_path *path = gmr_GetEmitterPath(ribbon);
    if (!path || !IsRibbonWithPathEmission(nullptr, ribbon->parent, ribbon, 0)) return;
    writer.Line(kInsightsPathSettingsHeading);
    writer.Line(kInsightsPathGenerationHeading);
    writer.LineF(kInsightsPathNodes, (int)path->path_node_count);
    if (path->path_flags & gmr_path_reverse_direction) writer.Line(text::kRibbonPathReversed);
    writer.LineF(text::kRibbonPathOffset, path->path_handle_x, path->path_handle_y, path->path_handle_z);
    // The rotation heading and its lines appear for a range of either sign; exactly 0 leaves them
    // out, and the yaw-only line with them.
    if (path->path_rotation_range != 0.0f) {
        writer.Line(text::kPathRotationHeading);
        writer.Line(text::kRibbonPathRotation);
        if (path->path_flags & gmr_path_rotation_range_yaw_only) writer.Line(text::kRibbonPathYawOnly);
    }
}

// The record may be null: the segment count is then written as 0 and the generation type falls
// back to 0, which selects the face-camera sentence.
void WriteOptions(InsightsWriter &writer, const RibbonReader &r, const gmr_ribbon_emitter_properties *ribbon_record)
{
    writer.Line(text::kRibbonOptionsHeading);
    writer.LineF(text::kRibbonSegments, ribbon_record ? ribbon_record->ribbon_segment_count : 0u);
    // Indexed directly by ribbon_shader_type, so the order of the entries must follow the values
    // of that field: 0 face camera, 1 fixed angle, 2 Frenet.
    static constexpr const char *kGenerationTypes[] = {text::kRibbonFaceCamera, text::kRibbonFixedAngle,
                                                       text::kRibbonFrenet};
    const uint32_t generation = ribbon_record ? ribbon_record->ribbon_shader_type : 0;
    // Guards the array read. A type of 3 or more writes no sentence instead of reading past the
    // end.
    if (generation < std::size(kGenerationTypes)) writer.Line(kGenerationTypes[generation]);
    if (r.ribbon->loop_length > 0.0f) writer.LineF(text::kRibbonLoop, r.ribbon->loop_length);
    if (r.Flag(gmr_state_relative_position)) writer.Line(text::kRibbonRelative);
}

// Collects its sentences first and then passes the heading to EndSection, so every Collect call
// has to come before that point. The delay is independent of the single-shot part, which needs
// both the flag and a properties record.
void WriteSpawnOptions(InsightsWriter &writer, const RibbonReader &r, const gmr_emitter_properties *properties)
{
    if (r.ribbon->delay_spawning > 0.0f) writer.CollectLineF(text::kRibbonDelay, r.ribbon->delay_spawning);
    if (r.Flag(gmr_state_single) && properties) {
        // One sentence is built from pieces: the amount, an optional variation, then an ending
        // that completes the line. With amount 5, variation 2 and limit 3 all three numbers
        // appear; with variation 0 the middle piece is dropped.
        writer.CollectF(text::kRibbonSingle, (int)properties->spawn_amount);
        if (properties->spawn_amount_variation != 0)
            writer.CollectF(text::kRibbonSingleVariation, (int)properties->spawn_amount_variation);
        // A limit of 0 means no limit, so it takes the forever ending rather than printing a count
        // of 0.
        if (properties->single_shot_limit != 0)
            writer.CollectLineF(text::kRibbonSingleLoops, (int)properties->single_shot_limit);
        else
            writer.CollectLine(text::kRibbonSingleForever);
    }
    writer.EndSection(kInsightsSpawnOptionsHeading, false);
    writer.RunOn("\n");
}

// Builds a single running line piece by piece, which the newline at the end closes. A null image
// leaves the name blank and skips all the frame details.
void WriteImage(InsightsWriter &writer, const RibbonReader &r, const gmr_emitter_properties *properties,
                const gmr_image_data *image)
{
    writer.Line(kInsightsParticleImageHeading);
    writer.RunOnF(text::kRibbonImage, image ? image->name.c_str() : "");
    // Animation wording applies to images with more than one frame; a single-frame image gets its
    // name alone, whatever the animation flags say.
    if (image && image->frame_count > 1.0f) {
        writer.RunOnF(text::kRibbonFrames, image->frame_count);
        if (r.Flag(gmr_state_image_animate)) {
            writer.RunOnF(text::kRibbonAnimates, properties ? properties->image_frame_rate : 0.0f);
            if (r.Flag(gmr_state_image_reverse_animation)) writer.RunOn(text::kRibbonReverse);
            if (r.Flag(gmr_state_image_play_once)) writer.RunOn(text::kRibbonPlayOnce);
        } else {
            writer.RunOn(text::kRibbonStatic);
        }
        // Outside the animate branch on purpose of meaning: a static image can also start on a
        // random frame, so this piece may follow either wording.
        if (r.Flag(gmr_state_image_random_start_frame)) writer.RunOn(text::kRibbonRandomStart);
    }
    writer.RunOn("\n");
}

// The three emitter sizes are mentioned when one of them varies, while splatter, rotation and
// translation go by the Used test. Each group shares one sentence, so pitch and yaw together still
// give a single rotation line.
void WriteAttributesOvertime(InsightsWriter &writer, const RibbonReader &r)
{
    if (r.Varies(gmr_graph_property_emitter_width) || r.Varies(gmr_graph_property_emitter_height) ||
        r.Varies(gmr_graph_property_emitter_depth))
        writer.CollectLine(text::kRibbonAreaVaries);
    if (r.Used(gmr_graph_property_splatter)) writer.CollectLine(text::kRibbonSplatter);
    if (r.Used(gmr_graph_transform_pitch) || r.Used(gmr_graph_transform_yaw) || r.Used(gmr_graph_transform_roll))
        writer.CollectLine(text::kRibbonRotation);
    if (r.Used(gmr_graph_transform_translate_x) || r.Used(gmr_graph_transform_translate_y) ||
        r.Used(gmr_graph_transform_translate_z))
        writer.CollectLine(text::kRibbonTranslate);
    writer.EndSection(text::kRibbonAttributesHeading, false);
}

void WriteLifetimeAndRate(InsightsWriter &writer, const RibbonReader &r)
{
    writer.Line(text::kRibbonBehaviourHeading);
    writer.Line(text::kParticleLifetimeHeading);
    // A steady base life is quoted as a number; a changing one has no single value to quote, so it
    // is described in words. For a base of 2 and a steady variation of 0.5, both numbers are
    // written.
    if (!r.Varies(gmr_graph_base_life)) {
        writer.RunOnF(text::kRibbonExpires, r.First(gmr_graph_base_life));
        if (!r.Varies(gmr_graph_variation_life) && r.First(gmr_graph_variation_life) > 0.0f)
            writer.RunOnF(text::kRibbonLifeVariation, r.First(gmr_graph_variation_life));
        else
            writer.RunOn(text::kRibbonBaseLife);
    } else {
        writer.RunOn(text::kRibbonLifeChanges);
        writer.RunOn(r.First(gmr_graph_variation_life) > 0.0f ? text::kRibbonLifeVaries : "\n");
    }

    writer.Line(text::kSpawnRateHeading);
    // A single-shot ribbon has no continuous rate, so the function ends here and the amount graphs
    // are not read.
    if (r.Flag(gmr_state_single)) {
        writer.Line(text::kRibbonSpawnsOnce);
        return;
    }
    writer.RunOn(text::kRibbonSpawnsContinuously);
    if (r.Varies(gmr_graph_base_amount))
        writer.RunOn(text::kRibbonRateChanges);
    else
        writer.RunOnF(text::kRibbonRate, r.First(gmr_graph_base_amount));
    // Completes the running line begun above; the bare newline stands in when there is no
    // variation text to add.
    writer.RunOn(r.Used(gmr_graph_variation_amount) ? text::kRibbonRateVaries : "\n");
}

void WriteWidth(InsightsWriter &writer, const RibbonReader &r)
{
    writer.Line(text::kRibbonWidthHeading);
    if (r.Varies(gmr_graph_base_width))
        writer.Line(text::kRibbonWidthChanges);
    else
        writer.LineF(text::kRibbonWidth, r.First(gmr_graph_base_width));
    if (r.Used(gmr_graph_variation_width)) writer.Line(text::kRibbonWidthVariation);
    if (r.Varies(gmr_graph_overtime_width)) writer.Line(text::kRibbonWidthOvertime);
    // The direction is judged from the first two nodes: 0.5 then 1 reads as growing, 1 then 0.5 as
    // shrinking. Equal values write neither sentence.
    if (r.Varies(gmr_graph_overtime_overall_scale)) {
        const float first = r.NodeValue(gmr_graph_overtime_overall_scale, 0);
        const float second = r.NodeValue(gmr_graph_overtime_overall_scale, 1);
        if (first > second) writer.Line(text::kRibbonShrinks);
        else if (first < second) writer.Line(text::kRibbonGrows);
    }
    if (r.Varies(gmr_graph_overlength_width)) writer.Line(text::kRibbonWidthOverLength);
}

void WriteColor(InsightsWriter &writer, const RibbonReader &r)
{
    writer.Line(text::kRibbonColorHeading);
    // One varying channel is enough to count as a colour change. The random-colour flag is
    // consulted only in that case, so a ribbon with constant colour is described as such even when
    // the flag is set.
    if (r.Varies(gmr_graph_overtime_red) || r.Varies(gmr_graph_overtime_green) || r.Varies(gmr_graph_overtime_blue))
        writer.Line(r.Flag(gmr_state_random_color) ? text::kRibbonRandomColor : text::kRibbonChangesColor);
    else
        writer.Line(text::kRibbonSameColor);

    // A varying blend factor gets a sentence only if its two ends differ. A constant one is split
    // at 0.5: 0.4 is described as additive, and 0.5 itself as alpha blended.
    if (r.Varies(gmr_graph_overtime_blendfactor)) {
        if (r.First(gmr_graph_overtime_blendfactor) != r.Last(gmr_graph_overtime_blendfactor))
            writer.Line(text::kRibbonBlendChanges);
    } else {
        writer.Line(r.First(gmr_graph_overtime_blendfactor) < 0.5f ? text::kRibbonAdditive : text::kRibbonAlphaBlended);
    }

    const float heat = r.First(gmr_graph_overtime_heat_response);
    if (r.Varies(gmr_graph_overtime_heat_response))
        writer.Line(r.Last(gmr_graph_overtime_heat_response) > heat ? text::kRibbonHeatRises : text::kRibbonHeatFalls);
    else if (heat > 1.0f)
        writer.Line(text::kRibbonHeatAbove);
    else if (heat < 1.0f)
        writer.Line(text::kRibbonHeatBelow);
    else
        writer.Line(text::kRibbonHeatOne);

    writer.Line(r.Varies(gmr_graph_overtime_intensity) ? text::kRibbonIntensityChanges : text::kRibbonIntensitySame);
    writer.Line(r.Varies(gmr_graph_overtime_alpha_sharpness) ? text::kRibbonSharpnessChanges
                                                             : text::kRibbonSharpnessSame);
    writer.Line(r.Varies(gmr_graph_overtime_curved_alpha) ? text::kRibbonCurvedChanges : text::kRibbonCurvedSame);
    if (r.Flag(gmr_state_exclude_from_global_hue)) writer.Line(text::kRibbonExcludedHue);
}

void WriteUvAndLength(InsightsWriter &writer, const RibbonReader &r)
{
    if (r.Used(gmr_graph_overtime_uv_offset_y) || r.Used(gmr_graph_overtime_uv_scale_y)) {
        writer.Line(text::kRibbonUvHeading);
        if (r.Varies(gmr_graph_overtime_uv_offset_y)) writer.Line(text::kRibbonUvScroll);
        if (r.Used(gmr_graph_overtime_uv_scale_y)) writer.Line(text::kRibbonUvScale);
    }

    // These results are kept because each is needed twice, once to decide whether the section
    // exists and again to choose its lines.
    const bool intensity = r.Varies(gmr_graph_overlength_intensity);
    const bool sharpness = r.Varies(gmr_graph_overlength_alpha_sharpness);
    const bool curved = r.Varies(gmr_graph_overlength_curved_alpha);
    const bool gradient = r.Varies(gmr_graph_overlength_gradient_map);
    const bool clip_offset = r.Varies(gmr_graph_overtime_clip_offset);
    const bool clip_size = r.Varies(gmr_graph_overtime_clip_size);
    // Returning before the heading keeps the section out entirely when none of its graphs
    // contributes.
    if (!(intensity || sharpness || curved || gradient || r.Used(gmr_graph_overtime_clip_offset) || clip_size))
        return;
    writer.Line(text::kOverLengthHeading);
    // Only a plain rise from one end to the other reads as a fade along the ribbon.
    if (intensity && r.Nodes(gmr_graph_overlength_intensity) == 2 &&
        r.NodeValue(gmr_graph_overlength_intensity, 1) > r.NodeValue(gmr_graph_overlength_intensity, 0))
        writer.Line(text::kRibbonIntensityOverLength);
    if (sharpness) writer.Line(text::kRibbonSharpnessOverLength);
    if (curved) writer.Line(text::kRibbonCurvedOverLength);
    if (gradient) writer.Line(text::kRibbonGradientOverLength);
    if (clip_offset) writer.Line(text::kRibbonClipOffset);
    if (clip_size) writer.Line(text::kRibbonClipSize);
}

} // namespace

// Entry point that writes the whole report for one ribbon; a null ribbon writes nothing. The order
// of the calls is the order of the text. The properties record is fetched once and may be null, so
// each writer that receives it tests it before use.
void WriteRibbonInsights(InsightsWriter &writer, gmr_effect_descriptor *ribbon, gmr_effect_library *library)
{
    if (!ribbon) return;
    const RibbonReader r{ribbon};
    const gmr_emitter_properties *properties = gmr_GetEmitterProperties(ribbon);
    writer.LineF(text::kRibbonHeading, ribbon->name.c_str());
    writer.Line(text::kRibbonIntro);
    // Depends on the emission type alone, whereas the path block that follows applies its own path
    // and predicate tests.
    if (properties && properties->emission_type == gmr_emission_path) writer.Line(text::kRibbonPathType);
    WritePathSettings(writer, ribbon);
    WriteOptions(writer, r, gmr_GetRibbonEmitterProperties(ribbon));
    WriteSpawnOptions(writer, r, properties);
    WriteImage(writer, r, properties, InsightsImage(library, ribbon));
    WriteAttributesOvertime(writer, r);
    WriteLifetimeAndRate(writer, r);
    WriteWidth(writer, r);
    WriteColor(writer, r);
    WriteUvAndLength(writer, r);
}

} // namespace gmr_editor

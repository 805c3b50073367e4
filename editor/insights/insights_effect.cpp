// The insights of effects and sub effects, and the entry that writes any item's insights.

#include <iterator>

#include "editor/shell/editor.h"
#include "editor/insights/insights.h"
#include "editor/insights/insights_texts.h"

namespace gmr_editor {

namespace {

namespace text = insight_text;

// Pairs a graph type with the sentence CollectChangedGraphs collects when that graph has moved off
// its resting value. The row order of a table is the order of its sentences in the text.
struct GraphText {
    uint32_t graph_type;
    const char *text;
};

// WriteEffectInsights reads this table by position: rows 0 to 3, its own entry in place of row 4,
// row 5 by itself, then row 6 to the end. Inserting or moving a row ahead of row 6 means changing
// those offsets too, or the null text of the width row can reach Collect.
constexpr GraphText kGlobalGraphs[] = {
    {gmr_graph_global_life, text::kGlobalLife},
    {gmr_graph_global_amount, text::kGlobalAmount},
    {gmr_graph_global_velocity, text::kGlobalVelocity},
    {gmr_graph_global_noise, text::kGlobalNoise},
    {gmr_graph_global_width, nullptr}, // size or width, by the uniform-size flag
    {gmr_graph_global_height, text::kGlobalHeight},
    {gmr_graph_global_weight, text::kGlobalWeight},
    {gmr_graph_global_roll_spin, text::kGlobalRollSpin},
    {gmr_graph_global_pitch_spin, text::kGlobalPitchSpin},
    {gmr_graph_global_yaw_spin, text::kGlobalYawSpin},
    {gmr_graph_global_stretch, text::kGlobalStretch},
    {gmr_graph_global_overall_scale, text::kOverallScale},
    {gmr_graph_global_intensity, text::kGlobalIntensity},
    {gmr_graph_global_splatter, text::kGlobalSplatter},
    {gmr_graph_global_emitter_width, text::kGlobalEmitterWidth},
    {gmr_graph_global_emitter_height, text::kGlobalEmitterHeight},
    {gmr_graph_global_emitter_depth, text::kGlobalEmitterDepth},
};

constexpr GraphText kTransformGraphs[] = {
    {gmr_graph_transform_roll, text::kEffectRoll},
    {gmr_graph_transform_pitch, text::kEffectPitch},
    {gmr_graph_transform_yaw, text::kEffectYaw},
    {gmr_graph_transform_translate_x, text::kEffectTranslateX},
    {gmr_graph_transform_translate_y, text::kEffectTranslateY},
    {gmr_graph_transform_translate_z, text::kEffectTranslateZ},
};

// A global graph's resting value is 1 (a scale), a transform graph's 0 (no offset).
bool GraphChangedFrom(const gmr_graph *graph, float resting)
{
    // A null or empty graph counts as unchanged whatever the resting value. With a resting value
    // of 1, a single node at 1 is unchanged and one at 0.5 is changed; nodes at 1 and then 2 are
    // changed because the graph varies, although it starts at rest.
    if (!graph || graph->nodes.current_size == 0) return false;
    return gmr_GetGraphFirstValue(graph) != resting || GraphVaries(graph);
}

// Collects the sentence of each changed graph, with the several-nodes sentence for one that varies.
void CollectChangedGraphs(InsightsWriter &writer, const gmr_effect_descriptor *effect, const GraphText *graphs,
                          uint32_t count, float resting)
{
    for (uint32_t i = 0; i < count; ++i) {
        const gmr_graph *graph = InsightsGraph(effect, graphs[i].graph_type);
        if (!GraphChangedFrom(graph, resting)) continue;
        writer.Collect(graphs[i].text);
        if (GraphVaries(graph)) writer.Collect(text::kSeveralNodes);
    }
}

bool IsEmitterItem(const gmr_effect_descriptor *item)
{
    return item && (item->type == gmr_descriptor_particle_emitter || item->type == gmr_descriptor_ribbon_emitter);
}

// The effect at the top of a chain of sub effects: the one whose parent is no emitter.
const gmr_effect_descriptor *RootEffectOf(const gmr_effect_descriptor *emitter)
{
    // Take effect A holding emitter E, which holds sub effect B, which holds emitter F. A call
    // with F starts at B, sees that B's parent E is an emitter and steps to A, where the loop
    // ends. A null emitter gives null, for which the caller writes an empty name.
    const gmr_effect_descriptor *effect = emitter ? emitter->parent : nullptr;
    while (effect && IsEmitterItem(effect->parent) && effect->parent->parent) effect = effect->parent->parent;
    return effect;
}

void WriteDrawOrder(InsightsWriter &writer, const gmr_effect_descriptor *effect)
{
    // Age is tested first, so an effect with both order flags is described as ordered by age.
    // Guaranteed order and sort passes are told under depth order alone, and the first replaces
    // the second.
    if (effect->effect_flags & gmr_effect_draw_order_by_age) {
        writer.Line(text::kOrderedByAge);
    } else if (effect->effect_flags & gmr_effect_draw_order_by_depth) {
        writer.RunOn(text::kOrderedByDepth);
        if (effect->effect_flags & gmr_effect_guaranteed_draw_order)
            writer.RunOn(text::kGuaranteedOrder);
        else
            writer.RunOnF(text::kSortPasses, (int)effect->sort_passes);
    } else {
        writer.Line(text::kUnordered);
    }
}

void WriteEffectInsights(Editor &editor, InsightsWriter &writer, gmr_effect_descriptor *effect)
{
    // The parent decides the form of the text. A sub effect leaves out draw order, global graphs
    // and emitter links, and names its parent emitter and root effect instead; loop, noise offset
    // and transform graphs are told for both.
    const gmr_effect_descriptor *parent_emitter = IsEmitterItem(effect->parent) ? effect->parent : nullptr;
    if (parent_emitter) {
        writer.LineF(text::kSubEffectHeading, effect->name.c_str());
    } else {
        writer.LineF(text::kEffectHeading, effect->name.c_str());
        WriteDrawOrder(writer, effect);
    }
    bool wrote_settings = false;
    if (effect->loop_length != 0.0f) {
        writer.LineF(text::kEffectLoop, effect->loop_length);
        wrote_settings = true;
    }
    if (effect->noise_base_offset_range != 0.0f) {
        writer.LineF(text::kNoiseOffsetRange, effect->noise_base_offset_range);
        wrote_settings = true;
    }
    if (parent_emitter) {
        if (wrote_settings) writer.RunOn("\n");
        const gmr_effect_descriptor *root = RootEffectOf(parent_emitter);
        writer.LineF(text::kSubEffect, parent_emitter->name.c_str(), root ? root->name.c_str() : "");
    } else {
        CollectChangedGraphs(writer, effect, kGlobalGraphs, 4, 1.0f);
        // Width speaks for both sizes while they are uniform, and height is then not its own.
        const bool uniform = (effect->effect_flags & gmr_effect_global_uniform_size) != 0;
        const GraphText width = {gmr_graph_global_width, uniform ? text::kGlobalSize : text::kGlobalWidth};
        CollectChangedGraphs(writer, effect, &width, 1, 1.0f);
        if (!uniform) CollectChangedGraphs(writer, effect, &kGlobalGraphs[5], 1, 1.0f);
        CollectChangedGraphs(writer, effect, &kGlobalGraphs[6], std::size(kGlobalGraphs) - 6, 1.0f);
        // Ending the section empties it, which keeps the global sentences out of the transform
        // section further down. It has to come before the emitter links, since those go straight
        // into the item's stream.
        writer.EndSection(text::kGlobalChangesHeading, true);
        if (effect->children.size() > 0) {
            writer.Line(text::kEmittersHeading);
            writer.Line(text::kEmittersHint);
            editor.WriteChildLinks(writer.Out(), effect, 0);
        }
    }
    writer.ClearSection();
    CollectChangedGraphs(writer, effect, kTransformGraphs, std::size(kTransformGraphs), 0.0f);
    writer.EndSection(text::kTransformChangesHeading, true);
}

} // namespace

void Editor::WriteInsights(gmr_stream *stream, gmr_effect_descriptor *item)
{
    if (!stream) return;
    // The old text is dropped before the item is tested, so a null item, or a type without a case
    // below, leaves an empty text and not that of the previous item. The terminator is written
    // only when the stream has a buffer.
    stream->size = 0;
    if (stream->data) stream->data[0] = 0;
    if (!item) return;
    InsightsWriter writer(stream);
    switch (item->type) {
    case gmr_descriptor_effect: WriteEffectInsights(*this, writer, item); break;
    case gmr_descriptor_particle_emitter: WriteEmitterInsights(writer, item, item->library); break;
    case gmr_descriptor_ribbon_emitter: WriteRibbonInsights(writer, item, item->library); break;
    default: break;
    }
}

} // namespace gmr_editor

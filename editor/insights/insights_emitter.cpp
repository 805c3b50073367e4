// The insights of a particle emitter: how it spawns, its path, alignment, spawn options, image
// and attributes over time, then how its particles behave (lifetime, spawn rate, size, movement,
// weight, noise, forces, spin and colour).
//
// The texts are in editor/insights/insights_emitter_texts.h.
//
// Index
//   [SECTION] Reading the emitter
//   [SECTION] Spawning and path
//   [SECTION] Particle behaviour
//   [SECTION] Entry points

#include <initializer_list>
#include <iterator>

#include "editor/shell/editor.h"
#include "editor/properties/emitter/emitter_property_tables.h"
#include "editor/insights/insights.h"
#include "editor/insights/insights_emitter.h"
#include "editor/insights/insights_emitter_texts.h"
#include "editor/insights/insights_texts.h"
#include "editor/path/path_rows.h"
#include "editor/properties/row_predicates.h"

namespace gmr_editor {

namespace {

namespace text = emitter_insight_text;

//-----------------------------------------------------------------------------
// [SECTION] Reading the emitter
//-----------------------------------------------------------------------------

uint32_t NodeCount(const gmr_graph *graph) { return graph ? graph->nodes.current_size : 0u; }
// A missing graph reads as 0, so the rules can compare and print first and last values without
// testing for null.
float First(const gmr_graph *graph) { return graph ? gmr_GetGraphFirstValue(graph) : 0.0f; }
float Last(const gmr_graph *graph) { return graph ? gmr_GetGraphLastValue(graph) : 0.0f; }

// What the rules read of one emitter, looked up once.
struct EmitterView {
    // The view borrows its pointers and frees nothing, so it must not outlive the item or the
    // library. WriteEmitterInsights fills it after checking that all three records exist, which is
    // why the rules follow properties, motion and sprite without null tests.
    gmr_effect_descriptor *emitter;
    gmr_effect_library *library;
    const gmr_emitter_properties *properties;
    const gmr_emitter_motion_properties *motion;
    const gmr_emitter_sprite_properties *sprite;
    uint32_t emission_type;
    // The low two bits of the sprite flags, hence 0 to 3. WriteSpawningAndPath indexes
    // kBillboardOptions with it directly, so the range has to be kept where the view is built.
    uint32_t billboard;

    // Null when the emitter lacks the graph, which every graph test reads as a graph without nodes.
    const gmr_graph *graph(uint32_t type) const { return InsightsGraph(emitter, type); }
    // state() and property() read different flag words. Both take a plain integer, so the compiler
    // does not notice a gmr_state_ flag passed to property() or the reverse; the test would just
    // read an unrelated bit.
    bool state(uint32_t flag) const { return (emitter->state_flags & flag) != 0; }
    bool property(uint32_t flag) const { return (emitter->property_flags & flag) != 0; }
    // Orbital, path and trajectory movement work the velocity out afresh every frame, so drag and
    // gravity have nothing to act on: the flag the drag rows hide by.
    bool fresh_velocity() const { return (emitter->emitter_state_flags & gmr_emitter_state_path_trajectory) != 0; }
};

// The rows' visibility tests read nothing of the editor or the effect for an emitter.
using RowPredicate = bool (*)(Editor *, gmr_effect_descriptor *, gmr_effect_descriptor *, uint64_t);
// Passing null for the editor and the effect works as long as a predicate looks at the item alone.
// One that starts to read either of the first two arguments can no longer be used through this
// helper.
bool Shows(RowPredicate predicate, const EmitterView &view) { return predicate(nullptr, nullptr, view.emitter, 0); }

// Whether any of the emitter's graphs of `types` passes a graph test.
bool Any(const EmitterView &view, bool (*test)(const gmr_graph *), std::initializer_list<uint32_t> types)
{
    // Stops at the first graph that passes. Graphs the emitter lacks reach the test as null, so a
    // test handed in here must accept null, as the shared ones do.
    for (uint32_t type : types)
        if (test(view.graph(type))) return true;
    return false;
}

// The paired item when it is still in the open library; a removed one (cut or deleted, kept
// only for undo) no longer counts.
const gmr_effect_descriptor *PairedItem(const EmitterView &view)
{
    // The hash may match nothing, so the pointer is tested before its removed mark is read.
    // Callers get null both for no match and for a removed item, and write the same "no paired"
    // sentence for either.
    gmr_effect_descriptor *paired = gmr_GetEffectByPathHash(view.library, view.properties->paired_emitter_hash);
    return paired && !gmr_IsMarkedRemoved(paired) ? paired : nullptr;
}

//-----------------------------------------------------------------------------
// [SECTION] Spawning and path
//-----------------------------------------------------------------------------

void WriteEmission(InsightsWriter &writer, const EmitterView &view)
{
    const uint32_t type = view.emission_type;
    // A type beyond the table writes no sentence, and the rest of the section still runs.
    if (type < std::size(text::kEmissionTypes)) writer.Line(text::kEmissionTypes[type]);
    if (type == gmr_emission_other_emitter || type == gmr_emission_spawn_on_ribbon) {
        const bool ribbon = type == gmr_emission_spawn_on_ribbon;
        if (const gmr_effect_descriptor *paired = PairedItem(view))
            writer.LineF(ribbon ? text::kPairedRibbon : text::kPairedEmitter, paired->name.c_str(),
                         paired->path.c_str());
        else
            writer.Line(ribbon ? text::kNoPairedRibbon : text::kNoPairedEmitter);
        writer.Line(text::kFactorGraphs);
        if (Shows(UsesSpawnRatio, view) && view.property(gmr_property_use_spawn_ratio))
            writer.Line(text::kMultiplySpawnRate);
    }
    if (Shows(IsIcosphere, view))
        writer.Line(view.state(gmr_state_grid_spawn_random) ? text::kIcosphereRandom : text::kIcosphereSequence);
    if (Shows(HasEmitterSize, view)) {
        // The limit of 3 is on the sum. One node in each graph gives 3, and the three first values
        // are written as the size; a second node in the width graph gives 4 and the sentence is
        // left out. A missing graph adds no nodes and is printed as 0.
        const gmr_graph *width = view.graph(gmr_graph_property_emitter_width);
        const gmr_graph *height = view.graph(gmr_graph_property_emitter_height);
        const gmr_graph *depth = view.graph(gmr_graph_property_emitter_depth);
        // More nodes than one a graph means the size changes, which the attributes section tells.
        if (NodeCount(width) + NodeCount(height) + NodeCount(depth) <= 3)
            writer.LineF(text::kAreaSize, First(width), First(height), First(depth));
    }
    // The same property flag was read above for the paired emission types under UsesSpawnRatio.
    // The predicate in front of it picks the sentence that fits, so neither test should be reduced
    // to the flag alone.
    if (Shows(HasEmissionArea, view) && view.property(gmr_property_use_spawn_ratio)) writer.Line(text::kSpawnRatio);
    if (Shows(IsFillableEmissionType, view))
        writer.Line(view.state(gmr_state_fill_area) ? text::kFillArea : text::kNoFillArea);
    if (Shows(IsOpenEndedArea, view) && view.property(gmr_property_area_open_ends) && type == gmr_emission_area)
        writer.Line(text::kOpenEnds);
    // A direction is told only for particles that move, hence the velocity test. The range test
    // keeps a stored direction past the end of the table from being used as an index.
    if (Shows(HasEmissionArea, view) && EmitterHasVelocity(view.emitter) &&
        view.motion->emission_direction < std::size(text::kEmissionDirections))
        writer.Line(text::kEmissionDirections[view.motion->emission_direction]);
}

// Edge traversal or trajectory along a line (which = 0) or a path (which = 1).
void WriteTraversal(InsightsWriter &writer, const EmitterView &view, const char *const *edge_texts, uint32_t which)
{
    // Edge traversal takes precedence: with both flags set, the trajectory is not mentioned. The
    // end behaviour may index the first three entries of the caller's table, and a null entry
    // there writes nothing.
    if (view.property(gmr_property_edge_traversal)) {
        const uint32_t behaviour = view.motion->end_behaviour;
        if (behaviour < 3 && edge_texts[behaviour]) writer.Line(edge_texts[behaviour]);
    } else if (view.property(gmr_property_use_path_as_trajectory)) {
        writer.Line(text::kTrajectory[which]);
        // The highest value of the graph is tested, not the first, so a variation that starts at 0
        // and rises later still gets its sentence.
        const gmr_graph *scale_variation = view.graph(gmr_graph_variation_path_trajectory_scale);
        if (scale_variation && gmr_GetGraphMaxValue(scale_variation) > 0.0f)
            writer.Line(text::kPathScaleVariation[which]);
    }
}

void WritePathSettings(InsightsWriter &writer, const EmitterView &view)
{
    // The path is read without a null test, so this must be called only for an emitter that has
    // one. WriteSpawningAndPath calls it behind the HasPath predicate.
    const gmr_emitter_path *path = gmr_GetEmitterPath(view.emitter);
    writer.Line(kInsightsPathSettingsHeading);
    writer.Line(kInsightsPathGenerationHeading);
    writer.LineF(kInsightsPathNodes, (int)path->path_node_count);
    if (path->path_flags & gmr_path_reverse_direction) writer.Line(text::kPathReversed);
    writer.LineF(text::kPathOffset, path->path_handle_x, path->path_handle_y, path->path_handle_z);

    // Extrusion type 0 is judged by the two arc graphs and type 1 by the extrusion graph. The
    // heading is written inside each branch, so a type whose graphs hold nothing but zeros leaves
    // no heading without text.
    if (path->path_extrusion_type == 0 &&
        Any(view, GraphHasNonZeroNode, {gmr_graph_property_arc_size, gmr_graph_property_arc_offset})) {
        writer.Line(text::kPathExtrusionHeading);
        writer.Line(text::kArcExtrusion);
    } else if (path->path_extrusion_type == 1 && GraphHasNonZeroNode(view.graph(gmr_graph_property_extrusion))) {
        writer.Line(text::kPathExtrusionHeading);
        writer.Line(text::kLinearExtrusion);
    }

    // The rotation range switches the whole block: at 0, the active paths, cycles, lifetime and
    // stagger are left out even if they are set. Inside it, 0 or 1 active paths both read as one
    // path, and a maximum of 0 cycles means paths without end, so 0 must not be printed as a
    // count.
    if (path->path_rotation_range != 0.0f) {
        writer.Line(insight_text::kPathRotationHeading);
        writer.Line(text::kPathRotationRange);
        if (path->path_flags & gmr_path_rotation_range_yaw_only) writer.Line(text::kPathRotationYawOnly);
        if (path->maximum_active_paths >= 2)
            writer.LineF(text::kSeveralActivePaths, (int)path->maximum_active_paths);
        else
            writer.Line(text::kOneActivePath);
        if (path->maximum_path_cycles == 0)
            writer.Line(text::kEndlessPaths);
        else
            writer.LineF(text::kMaximumPaths, (int)path->maximum_path_cycles);
        if (Shows(UsesPathRotationCycle, view)) {
            if (path->path_rotation_lifetime == 0.0f)
                writer.Line(text::kNoRotationLifetime);
            else
                writer.LineF(text::kRotationLifetime, path->path_rotation_lifetime);
        }
        if (path->path_rotation_stagger == 0.0f)
            writer.Line(text::kNoRotationStagger);
        else
            writer.LineF(text::kRotationStagger, (int)path->path_rotation_stagger);
    }

    // The three flags are read up front because the heading is needed as soon as one of them is
    // set, whichever it is.
    const bool color = view.property(gmr_property_alt_color_lifetime_sampling);
    const bool velocity = view.property(gmr_property_alt_velocity_lifetime_sampling);
    const bool size = view.property(gmr_property_alt_size_lifetime_sampling);
    if (color || velocity || size) {
        writer.Line(text::kPathSamplingHeading);
        if (color) writer.Line(text::kSampleColor);
        if (velocity) writer.Line(text::kSampleVelocity);
        if (size) writer.Line(text::kSampleSize);
    }
}

void WriteSpawnOptions(InsightsWriter &writer, const EmitterView &view)
{
    const gmr_effect_descriptor *emitter = view.emitter;
    // Options at their default collect nothing, so an emitter with none of them set gets no Spawn
    // Options heading.
    if (view.properties->layer != 0) writer.CollectLineF(text::kLayer, (int)view.properties->layer);
    if (emitter->loop_length > 0.0f) writer.CollectLineF(text::kLoopLength, emitter->loop_length);
    if (emitter->delay_spawning > 0.0f) writer.CollectLineF(text::kDelaySpawning, emitter->delay_spawning);
    if (view.state(gmr_state_relative_position)) writer.CollectLine(text::kRelativePosition);
    if (Shows(IsSingleShot, view)) {
        // The single-shot sentences share one line: the amount and its variation are collected
        // without a line break, and one of the two CollectLine calls below closes the line. An
        // amount of 10 with a variation of 5 and a limit of 3 joins three sentences; a limit of 0
        // stands for repeating forever.
        writer.CollectF(text::kSingleSpawn, (int)view.properties->spawn_amount);
        if (view.properties->spawn_amount_variation != 0)
            writer.CollectF(text::kSpawnAmountVariation, (int)view.properties->spawn_amount_variation);
        if (view.properties->single_shot_limit != 0)
            writer.CollectLineF(text::kSingleLoops, (int)view.properties->single_shot_limit);
        else
            writer.CollectLine(text::kSingleLoopsForever);
    }
    writer.EndSection(kInsightsSpawnOptionsHeading, false);
    // Written whether or not the section had text, so the image heading that follows starts on a
    // line of its own.
    writer.RunOn("\n");
}

void WriteImage(InsightsWriter &writer, const EmitterView &view)
{
    const gmr_image_data *shape = InsightsImage(view.library, view.emitter);
    writer.Line(kInsightsParticleImageHeading);
    writer.RunOnF(text::kImageName, shape ? shape->name.c_str() : "");
    // The image name above was left run-on, so each way out has to end the line: this branch with
    // a bare line break, the end of the function with LineF. The negated comparison also sends a
    // frame count that is not a number this way.
    if (!shape || !(shape->frame_count > 1.0f)) {
        writer.RunOn("\n");
        return;
    }
    writer.RunOnF(text::kImageFrames, shape->frame_count);
    // Reverse and play once describe a running animation, so they are told only when the image
    // animates. The random start frame is tested outside this choice because it applies to a
    // static image too.
    if (view.state(gmr_state_image_animate)) {
        writer.RunOnF(text::kImageAnimates, view.properties->image_frame_rate);
        if (view.state(gmr_state_image_reverse_animation)) writer.RunOn(text::kImageReverse);
        if (view.state(gmr_state_image_play_once)) writer.RunOn(text::kImagePlayOnce);
    } else {
        writer.RunOn(text::kImageStatic);
    }
    if (view.state(gmr_state_image_random_start_frame)) writer.RunOn(text::kImageRandomStart);
    writer.LineF(text::kImageHandle, view.sprite->image_handle_x, view.sprite->image_handle_y);
}

void WriteEmitterAttributes(InsightsWriter &writer, const EmitterView &view)
{
    const uint32_t type = view.emission_type;
    // Where WriteEmission gives a fixed size, this tells that the size changes. One varying graph
    // among the three is enough. Emission types named in neither branch collect nothing here.
    if (Shows(HasEmissionArea, view) &&
        Any(view, GraphVaries,
            {gmr_graph_property_emitter_width, gmr_graph_property_emitter_height, gmr_graph_property_emitter_depth})) {
        if (type == gmr_emission_area || type == gmr_emission_ellipse || type == gmr_emission_cylinder ||
            type == gmr_emission_icosphere)
            writer.CollectLine(text::kAreaChanges);
        else if (type == gmr_emission_line)
            writer.CollectLine(text::kLineChanges);
    }
    if (Shows(IsEllipseOrCylinder, view)) {
        const gmr_graph *arc = view.graph(gmr_graph_property_arc_size);
        // The node count comes first because First gives 0 for a missing graph, which would pass
        // for an arc other than 360. A single node at 360 is not mentioned; a single node at 90
        // is, and so is a graph that starts at 360 and varies.
        if (NodeCount(arc) && (First(arc) != 360.0f || GraphVaries(arc))) writer.CollectLine(text::kArcSize);
    }
    if (GraphIsUsed(view.graph(gmr_graph_property_splatter))) writer.CollectLine(text::kSplatter);
    if (EmitterHasVelocity(view.emitter) && GraphIsUsed(view.graph(gmr_graph_property_emission_range))) {
        // The lines collected before this end in a line break, so one more leaves a blank line and
        // sets the emission range apart as its own paragraph. With nothing collected yet, the
        // paragraph follows the heading directly.
        if (writer.SectionHasText()) writer.Collect("\n");
        writer.Collect(text::kEmissionRange);
        if (Any(view, GraphIsUsed, {gmr_graph_property_emission_pitch, gmr_graph_property_emission_yaw}))
            writer.Collect(text::kEmissionAngles);
        else
            writer.Collect("\n");
    }
    if (Any(view, GraphIsUsed, {gmr_graph_transform_pitch, gmr_graph_transform_yaw, gmr_graph_transform_roll})) {
        writer.CollectLine(text::kEmitterRotation);
        if (view.state(gmr_state_relative_position)) writer.CollectLine(text::kRelativeRotation);
    }
    if (Any(view, GraphIsUsed,
            {gmr_graph_transform_translate_x, gmr_graph_transform_translate_y, gmr_graph_transform_translate_z}))
        writer.CollectLine(text::kEmitterTranslation);
    // The text goes out run-on because the collected sentences bring their own line breaks.
    writer.EndSection(text::kAttributesHeading, false);
}

void WriteSpawningAndPath(InsightsWriter &writer, const EmitterView &view)
{
    // The order of the calls below is the order of the sections in the text. The name is passed as
    // an argument and not as the format, so a percent sign in it is printed as it stands.
    writer.LineF(text::kHeading, view.emitter->name.c_str());
    if (view.emitter->children.current_size) writer.Line(text::kHasSubEffects);
    WriteEmission(writer, view);
    if (Shows(IsLineEmitter, view)) WriteTraversal(writer, view, text::kLineEdgeTraversal, 0);
    if (Shows(HasPath, view)) {
        WriteTraversal(writer, view, text::kPathEdgeTraversal, 1);
        WritePathSettings(writer, view);
    }
    writer.Line(text::kAlignmentHeading);
    writer.Line(text::kBillboardOptions[view.billboard]);
    WriteSpawnOptions(writer, view);
    WriteImage(writer, view);
    WriteEmitterAttributes(writer, view);
}

//-----------------------------------------------------------------------------
// [SECTION] Particle behaviour
//-----------------------------------------------------------------------------

void WriteLifetimeAndSpawnRate(InsightsWriter &writer, const EmitterView &view)
{
    writer.Line(text::kBehaviourHeading);
    writer.Line(text::kLifetimeHeading);
    const gmr_graph *life = view.graph(gmr_graph_base_life);
    const gmr_graph *life_variation = view.graph(gmr_graph_variation_life);
    // A varying lifetime has no single figure to print, so that branch names the change alone, and
    // a bare line break closes the line when no variation sentence does. A steady lifetime is
    // printed from its first value.
    if (GraphVaries(life)) {
        writer.RunOn(text::kLifeChanges);
        writer.RunOn(First(life_variation) > 0.0f || GraphVaries(life_variation) ? text::kLifeVaries : "\n");
    } else {
        writer.RunOnF(text::kLifeExpires, First(life));
        if (!GraphVaries(life_variation) && First(life_variation) > 0.0f)
            writer.RunOnF(text::kLifeWithVariation, First(life_variation));
        else
            writer.RunOn(text::kLifeWithoutVariation);
    }

    writer.Line(text::kSpawnRateHeading);
    const gmr_graph *amount = view.graph(gmr_graph_base_amount);
    // The three cases exclude each other, and single is tested first: a single emitter spawns
    // everything at once and has no rate to describe, whether or not it is also finite.
    if (view.state(gmr_state_single)) {
        writer.Line(text::kSpawnAllAtOnce);
    } else if (gmr_IsFiniteEmitter(view.emitter)) {
        // A finite emitter whose rate holds steady has nothing to add to its lifetime.
        if (GraphVaries(amount)) {
            // The cast is needed to pass the const graph on; the node is only read. The graph
            // cannot be null here, since GraphVaries is false for null. The frame of the last node
            // is given as the end of the spawning.
            gmr_graph_node *last = gmr_GetGraphLastNode(const_cast<gmr_graph *>(amount));
            writer.LineF(text::kFiniteSpawn, First(amount), last ? last->frame : 0.0f);
        }
    } else {
        // The line is put together from three parts: the opening, then either the steady rate or
        // the news that it changes, then the variation sentence or a bare line break. Without that
        // last part the next heading would run into this line.
        writer.RunOn(text::kContinuousSpawn);
        if (GraphVaries(amount))
            writer.RunOn(text::kSpawnRateChanges);
        else
            writer.RunOnF(text::kSpawnRate, First(amount));
        writer.RunOn(GraphIsUsed(view.graph(gmr_graph_variation_amount)) ? text::kSpawnRateVaries : "\n");
    }
}

void WriteSize(InsightsWriter &writer, const EmitterView &view)
{
    writer.Line(text::kSizeHeading);
    const gmr_graph *width_variation = view.graph(gmr_graph_variation_width);
    // The base size and the size over the lifetime have separate uniform flags, so one can be told
    // as a single size and the other as width and height. While a flag is set, the height graphs
    // it covers are not read.
    if (view.property(gmr_property_base_uniform_size)) {
        writer.RunOn(text::kUniformBaseSize);
        const bool variation_used = GraphIsUsed(width_variation);
        if (GraphVaries(view.graph(gmr_graph_base_width)) || variation_used) {
            if (variation_used) writer.RunOn(text::kSizeVaries);
        } else {
            writer.RunOn(text::kNoSizeVariation);
        }
    } else {
        writer.Line(text::kFreeBaseSize);
        // These four lines tell only of graphs that vary. A steady base size gets no sentence of
        // its own beyond the one above.
        if (GraphVaries(view.graph(gmr_graph_base_width))) writer.Line(text::kBaseWidthChanges);
        if (GraphVaries(view.graph(gmr_graph_base_height))) writer.Line(text::kBaseHeightChanges);
        if (GraphVaries(width_variation)) writer.Line(text::kWidthVariationChanges);
        if (GraphVaries(view.graph(gmr_graph_variation_height))) writer.Line(text::kHeightVariationChanges);
    }

    const gmr_graph *width = view.graph(gmr_graph_overtime_width);
    if (view.property(gmr_property_lifetime_uniform_size)) {
        writer.RunOn(text::kUniformOvertimeSize);
        // The oscillator has to be tested before GraphVaries, which is also true for an oscillator
        // with non-zero amplitude and frequency and would describe the size as merely changing.
        // The null test protects the read of the flags.
        if (width && (width->flags & gmr_graph_enable_oscillator))
            writer.RunOn(text::kSizeOscillates);
        else
            writer.RunOn(GraphVaries(width) ? text::kSizeChanges : text::kSizeStays);
    } else {
        writer.Line(text::kFreeOvertimeSize);
        writer.Line(GraphVaries(width) ? text::kWidthChanges : text::kWidthStays);
        writer.Line(GraphVaries(view.graph(gmr_graph_overtime_height)) ? text::kHeightChanges : text::kHeightStays);
    }
    // Stretch is told only together with velocity, so a stretch graph on an emitter whose velocity
    // nodes are all 0 is passed over.
    if (EmitterHasVelocity(view.emitter) && GraphHasNonZeroNode(view.graph(gmr_graph_overtime_stretch)))
        writer.Line(text::kStretch);
}

void WriteMovement(InsightsWriter &writer, const EmitterView &view)
{
    const gmr_graph *velocity = view.graph(gmr_graph_overtime_velocity);
    // Looks at the whole graph and not just its start, so velocity rising from 0 to 50 is
    // described while nodes that are all 0 leave out the section, heading included.
    if (!GraphHasNonZeroNode(velocity)) return;
    writer.Line(text::kMovementHeading);
    if (GraphVaries(velocity))
        writer.LineF(text::kChangingAcceleration, First(velocity), kInsightsUnit, Last(velocity));
    else
        writer.LineF(text::kSteadyAcceleration, First(velocity), kInsightsUnit);
    const float drag = view.motion->drag_half_life;
    // The field is used as the drag rate itself, and the half-life is worked out from it with
    // 0.693, about the natural logarithm of 2. With a velocity value of 10 and a drag of 2, the
    // sentence gives 10 / 2 = 5 units and 0.693 / 2, about 0.35. Testing for more than 0 also
    // keeps both divisions from dividing by zero.
    if (drag > 0.0f) {
        if (view.fresh_velocity())
            writer.LineF(text::kDragUnused, drag);
        else
            writer.LineF(text::kDrag, drag, First(velocity) / drag, kInsightsUnit, 0.693f / drag);
    }
    const float impulse = view.motion->spawn_impulse;
    const float impulse_variation = view.motion->spawn_impulse_variation;
    // Either value is enough for the sentence, which gives the range around the impulse. An
    // impulse of 5 with a variation of 2 reads 3 to 7; an impulse of 0 with the same variation
    // reads -2 to 2.
    if (impulse > 0.0f || impulse_variation > 0.0f)
        writer.LineF(text::kSpawnImpulse, impulse - impulse_variation, impulse + impulse_variation, kInsightsUnit);
    // Drag variation adds in one direction, unlike the impulse range above: a drag of 1 with a
    // variation of 0.5 reads 1 to 1.5. It needs no base drag, in which case the range starts at 0.
    if (view.motion->drag_variation > 0.0f)
        writer.LineF(text::kDragVariation, drag, drag + view.motion->drag_variation);
}

void WriteWeight(InsightsWriter &writer, const EmitterView &view)
{
    const gmr_graph *base = view.graph(gmr_graph_base_weight);
    const gmr_graph *variation = view.graph(gmr_graph_variation_weight);
    const gmr_graph *overtime = view.graph(gmr_graph_overtime_weight);
    // The overtime graph scales the weight, so the section needs a non-zero node there and another
    // in the base or the variation graph. If either side is zero throughout, the heading is not
    // written.
    if (!GraphHasNonZeroNode(overtime) || !(GraphHasNonZeroNode(base) || GraphHasNonZeroNode(variation))) return;
    writer.Line(text::kWeightHeading);
    const bool base_used = GraphIsUsed(base);
    // A steady base gives its value, a varying one its starting value. The result of the used test
    // is kept because the gravity sentences at the end depend on it too.
    if (base_used) {
        if (!GraphVaries(base) && First(base) > 0.0f)
            writer.LineF(text::kBaseWeight, First(base), kInsightsUnit);
        else if (GraphVaries(base))
            writer.LineF(text::kBaseWeightChanges, First(base));
    }
    if (GraphIsUsed(variation)) {
        if (!GraphVaries(variation) && First(variation) > 0.0f)
            writer.LineF(text::kWeightVariation, First(variation), kInsightsUnit);
        else if (GraphVaries(variation))
            writer.LineF(text::kWeightVariationChanges, First(variation));
    }
    if (GraphVaries(overtime))
        writer.LineF(text::kWeightScaledChanging, First(overtime), Last(overtime));
    else
        writer.LineF(text::kWeightScaled, First(overtime));
    // Where drag applies, the first base weight divided by the drag is given as the speed: a
    // weight of 20 with a drag of 4 reads 5 units. Movement that works its velocity out afresh is
    // skipped, as is an emitter whose weight comes from variation alone.
    if (!view.fresh_velocity() && base_used) {
        const float drag = view.motion->drag_half_life;
        if (drag > 0.0f)
            writer.LineF(text::kGravityWithDrag, First(base) / drag, kInsightsUnit);
        else
            writer.Line(text::kGravityWithoutDrag);
    }
}

// The "scaled consistently" or "scaled differently" sentence of an overtime graph.
void WriteScale(InsightsWriter &writer, const gmr_graph *graph, const char *steady, const char *changing,
                uint32_t index)
{
    // The force index is the first argument in both formats, followed by the first value and, for
    // a changing graph, the last. A text passed in as steady or changing must have its conversions
    // in that order.
    if (GraphVaries(graph))
        writer.LineF(changing, index, First(graph), Last(graph));
    else
        writer.LineF(steady, index, First(graph));
}

// The slots a rule may read: a count past the slot array is never trusted.
uint32_t ForceCount(const gmr_emitter_motion_properties *motion)
{
    return motion->force_count < gmr_MAX_FORCES ? motion->force_count : gmr_MAX_FORCES;
}

void WriteNoise(InsightsWriter &writer, const EmitterView &view)
{
    const uint32_t count = ForceCount(view.motion);
    uint32_t index = 0;
    // Finds the first noise force with bit 0 set, the bit WriteForces takes to mean not muted.
    // That force alone is described here; if its algorithm is 0, later noise forces are not
    // searched. The test against count must stay ahead of the read of forces[index], since the
    // loop ends on count when nothing matches.
    while (index < count &&
           !(view.motion->forces[index].type == gmr_force_noise && (view.motion->forces[index].flags & 1u)))
        ++index;
    if (index == count) return;
    const uint32_t algorithm = view.motion->forces[index].algorithm;
    if (algorithm == 0) return;

    // Algorithm 1 is white noise and reads the motion randomness graphs. It returns at its end,
    // because the offset, resolution and turbulence sentences below belong to the other
    // algorithms.
    if (algorithm == 1) {
        const gmr_graph *overtime = view.graph(gmr_graph_overtime_motion_randomness);
        if (!GraphHasNonZeroNode(overtime)) return;
        writer.Line(text::kMotionRandomnessHeading);
        writer.LineF(text::kWhiteNoise, index);
        const gmr_graph *variation = view.graph(gmr_graph_variation_motion_randomness);
        if (!GraphVaries(variation) && First(variation) > 0.0f)
            writer.LineF(text::kMotionRandomness, index, First(variation), kInsightsUnit);
        else if (GraphVaries(variation))
            writer.LineF(text::kMotionRandomnessChanges, index, First(variation));
        WriteScale(writer, overtime, text::kMotionRandomnessScaled, text::kMotionRandomnessScaledChanging, index);
        WriteNoiseSpeedBias(writer, index, view.motion->noise_speed_bias);
        return;
    }
    // With 0 and 1 dealt with above, this leaves 2, 3 and 4, which become entries 0, 1 and 2 of
    // kNoiseAlgorithms. A further algorithm needs both a new text there and a higher limit here.
    if (algorithm > 4) return;
    // Particles held to their line or path take no noise from these fields.
    const bool held =
        (view.emission_type == gmr_emission_line || view.emission_type == gmr_emission_path) &&
        (view.property(gmr_property_edge_traversal) || view.property(gmr_property_use_path_as_trajectory));
    const gmr_graph *turbulence = view.graph(gmr_graph_overtime_velocity_turbulance);
    // Leaves before the heading is written, so a held emitter, or one whose turbulence nodes are
    // all 0, gets no noise section at all.
    if (held || !GraphHasNonZeroNode(turbulence)) return;
    writer.Line(text::kNoiseHeading);
    writer.LineF(text::kNoiseAlgorithms[algorithm - 2], index);
    const gmr_emitter_properties *properties = view.properties;
    if (properties->base_noise_step_x != 0.0f || properties->base_noise_step_y != 0.0f ||
        properties->base_noise_step_z != 0.0f)
        writer.LineF(text::kNoiseOffsetStep, index, properties->base_noise_step_x, properties->base_noise_step_y,
                     properties->base_noise_step_z);
    // Both outcomes get a sentence here, whereas the offset step above is mentioned only when one
    // of its three parts is not 0.
    if (properties->noise_offset_variation > 0.0f)
        writer.LineF(text::kNoiseOffsetVariation, index, properties->noise_offset_variation);
    else
        writer.LineF(text::kNoNoiseOffsetVariation, index);
    const gmr_graph *resolution = view.graph(gmr_graph_variation_noise_resolution);
    if (GraphVaries(resolution))
        writer.LineF(text::kNoiseResolutionChanges, index, First(resolution));
    else
        writer.LineF(text::kNoiseResolution, index, First(resolution), kInsightsUnit);
    WriteScale(writer, turbulence, text::kTurbulenceScaled, text::kTurbulenceScaledChanging, index);
    WriteScale(writer, view.graph(gmr_graph_overtime_noise_resolution), text::kResolutionScaled,
               text::kResolutionScaledChanging, index);
    WriteNoiseSpeedBias(writer, index, view.motion->noise_speed_bias);
}

void WriteForces(InsightsWriter &writer, const EmitterView &view)
{
    const uint32_t count = ForceCount(view.motion);
    if (count == 0) return;
    writer.Line(text::kForcesHeading);
    // Gives the number of slots in use, muted forces and those without strength included. The
    // sentence after the loop counts just the forces that act.
    writer.LineF(text::kForceCount, (int)count, kInsightsUnit);
    int active = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const gmr_emitter_force &force = view.motion->forces[i];
        const char *name = ForceTypeName(force.type);
        // Muted is tested before strength, so a muted force with a strength of 0 is reported as
        // muted and nothing more. Neither kind reaches the active count.
        if (!(force.flags & 1u)) {
            writer.LineF(text::kForceMuted, name);
            continue;
        }
        if (force.strength == 0.0f) {
            writer.LineF(text::kForceWithoutStrength, name, i);
            continue;
        }
        // Counts forces that are not muted and whose strength is not 0; a negative strength
        // counts. With three slots, one muted, one at strength 0 and one at 5, the result is 1 and
        // the sentence about several active forces is left out.
        ++active;
        if (force.type == gmr_force_noise) {
            // A radius above 0 limits the noise to a ball around the origin, so the origin and
            // radius are printed only then. Noise has no direction to tell and leaves the loop
            // here, ahead of the direction texts.
            if (force.radius > 0.0f)
                writer.LineF(text::kNoiseForceInBall, name, i, force.strength, kInsightsUnit, i, force.radius,
                             force.origin.x, force.origin.y, force.origin.z, i, i);
            else
                writer.LineF(text::kNoiseForceEverywhere, name, i, force.strength, kInsightsUnit, i);
            continue;
        }
        // The space picks the sentence from kForceBlows, so a stored value past that table is
        // passed over and not used as an index.
        if (force.space >= std::size(text::kForceBlows)) continue;
        // The direction is formatted on its own first because wind takes the force index as an
        // extra argument, while the outer sentence takes one finished string either way. The
        // buffer has to live until LineF has copied its characters into the stream.
        gmr_str128 direction;
        if (force.type == gmr_force_wind)
            direction.setf(text::kWindDirection, force.direction.x, force.direction.y, force.direction.z, i);
        else
            direction.setf(text::kForceDirection, force.direction.x, force.direction.y, force.direction.z);
        writer.LineF(text::kForceBlows[force.space], name, i, force.strength, kInsightsUnit, direction.c_str(), i);
    }
    if (active > 1) writer.LineF(text::kActiveForces, active);
    writer.Line(text::kGlobalNoiseScales);
}

// One spin axis: its base and variation sentences, then, when either was written, its overtime
// scale.
void WriteSpinAxis(InsightsWriter &writer, const EmitterView &view, const text::SpinTexts &texts, uint32_t base_type,
                   uint32_t variation_type, uint32_t overtime_type)
{
    const gmr_graph *base = view.graph(base_type);
    const gmr_graph *variation = view.graph(variation_type);
    // Used means more than one node or a first value above 0. A single base node at 90 writes the
    // steady sentence with 90; nodes at 0 and then 90 write the changing sentence, which gives the
    // start, 0.
    const bool base_used = GraphIsUsed(base);
    const bool variation_used = GraphIsUsed(variation);
    if (base_used) {
        if (!GraphVaries(base) && First(base) > 0.0f)
            writer.LineF(texts.base, First(base));
        else if (GraphVaries(base))
            writer.LineF(texts.base_changes, First(base));
    }
    if (variation_used)
        writer.LineF(GraphVaries(variation) ? texts.variation_changes : texts.variation, First(variation));
    // The overtime graph scales the spin given by the other two, so an axis that uses neither has
    // nothing to scale and ends here.
    if (!base_used && !variation_used) return;
    const gmr_graph *overtime = view.graph(overtime_type);
    if (GraphVaries(overtime))
        writer.LineF(text::kSpinScaledChanging, First(overtime), Last(overtime));
    else
        writer.LineF(text::kSpinScaled, First(overtime));
}

void WriteSpin(InsightsWriter &writer, const EmitterView &view)
{
    // The billboard mode is passed on because pitch and yaw count as spin in two of the modes
    // only. An emitter that has nothing but pitch spin gets no heading in the other modes.
    if (!EmitterHasSpin(view.emitter, view.billboard)) return;
    writer.Line(text::kSpinHeading);
    WriteSpinAxis(writer, view, text::kRollSpin, gmr_graph_base_roll_spin, gmr_graph_variation_roll_spin,
                  gmr_graph_overtime_roll_spin);
    // Roll is described for every mode, pitch and yaw only for these two. They are the modes in
    // which EmitterHasSpin looks at those axes, so the two tests have to change together.
    if (view.billboard != billboard_free_align && view.billboard != billboard_align_to_vector) return;
    writer.Line(text::kFreeSpin);
    WriteSpinAxis(writer, view, text::kPitchSpin, gmr_graph_base_pitch_spin, gmr_graph_variation_pitch_spin,
                  gmr_graph_overtime_pitch_spin);
    WriteSpinAxis(writer, view, text::kYawSpin, gmr_graph_base_yaw_spin, gmr_graph_variation_yaw_spin,
                  gmr_graph_overtime_yaw_spin);
}

void WriteColor(InsightsWriter &writer, const EmitterView &view)
{
    writer.Line(text::kColorHeading);
    // One varying channel is enough to say that the colour changes. The random colour flag is
    // consulted only then, so with three steady channels the text says that the colour stays.
    if (Any(view, GraphVaries, {gmr_graph_overtime_red, gmr_graph_overtime_green, gmr_graph_overtime_blue}))
        writer.Line(view.state(gmr_state_random_color) ? text::kRandomColor : text::kColorChanges);
    else
        writer.Line(text::kColorStays);

    // A varying blend is described by its two ends alone: from 0 to 1 it goes towards alpha, from
    // 1 to 0 towards additive. A steady blend is split at 0.5, with 0.5 itself told as alpha.
    const gmr_graph *blend = view.graph(gmr_graph_overtime_blendfactor);
    if (GraphVaries(blend))
        writer.Line(Last(blend) > First(blend) ? text::kBlendToAlpha : text::kBlendToAdditive);
    else
        writer.Line(First(blend) < 0.5f ? text::kBlendAdditive : text::kBlendAlpha);

    // 1 is the neutral heat response. A steady value is placed above, below or at 1, while a
    // varying graph is told by comparing its ends: 1 to 3 rises, 3 to 1 falls.
    const gmr_graph *heat = view.graph(gmr_graph_overtime_heat_response);
    if (GraphVaries(heat))
        writer.Line(Last(heat) > First(heat) ? text::kHeatRises : text::kHeatFalls);
    else if (First(heat) > 1.0f)
        writer.Line(text::kHeatAbove);
    else if (First(heat) < 1.0f)
        writer.Line(text::kHeatBelow);
    else
        writer.Line(text::kHeatNeutral);

    // The last three graphs write one sentence each in either case, so the colour section has the
    // same number of lines for every emitter.
    writer.Line(GraphVaries(view.graph(gmr_graph_overtime_intensity)) ? text::kIntensityChanges
                                                                      : text::kIntensityStays);
    writer.Line(GraphVaries(view.graph(gmr_graph_overtime_alpha_sharpness)) ? text::kSharpnessChanges
                                                                            : text::kSharpnessStays);
    writer.Line(GraphVaries(view.graph(gmr_graph_overtime_curved_alpha)) ? text::kCurvedAlphaChanges
                                                                         : text::kCurvedAlphaStays);
}

void WriteParticleBehaviour(InsightsWriter &writer, const EmitterView &view)
{
    // The order of the calls is the order of the sections. Lifetime, size and colour write their
    // headings for any emitter; the five between size and colour return without a trace when their
    // graphs or forces give them nothing to say.
    WriteLifetimeAndSpawnRate(writer, view);
    WriteSize(writer, view);
    WriteMovement(writer, view);
    WriteWeight(writer, view);
    WriteNoise(writer, view);
    WriteForces(writer, view);
    WriteSpin(writer, view);
    WriteColor(writer, view);
}

} // namespace

//-----------------------------------------------------------------------------
// [SECTION] Entry points
//-----------------------------------------------------------------------------

void WriteNoiseSpeedBias(InsightsWriter &writer, uint32_t force_index, float bias)
{
    // The sign picks the sentence and the size of the bias is printed without it: -0.3 writes the
    // direction sentence with 0.3, and 0.3 the speed sentence with 0.3. A bias of 0 writes
    // nothing.
    if (bias < 0.0f)
        writer.LineF(text::kSpeedBiasDirection, force_index, -bias);
    else if (bias > 0.0f)
        writer.LineF(text::kSpeedBiasSpeed, force_index, bias);
}

void WriteEmitterInsights(InsightsWriter &writer, gmr_effect_descriptor *emitter, gmr_effect_library *library)
{
    // All three records are fetched and tested before the first word is written, so an emitter
    // that lacks one leaves the stream as it was, without even a heading.
    const gmr_emitter_properties *properties = gmr_GetEmitterProperties(emitter);
    const gmr_emitter_motion_properties *motion = gmr_GetEmitterMotionProperties(emitter);
    const gmr_emitter_sprite_properties *sprite = gmr_GetEmitterSpriteProperties(emitter);
    // An emitter that has lost a record it is written from has nothing true to say.
    if (!properties || !motion || !sprite) return;
    // The initialisers follow the member order of EmitterView, so a member added or moved there
    // has to be matched here. The mask keeps the billboard mode within 0 to 3: sprite flags of 6,
    // for example, give mode 2.
    const EmitterView view{
        emitter, library, properties, motion, sprite, properties->emission_type, sprite->sprite_flags & 3u};
    WriteSpawningAndPath(writer, view);
    WriteParticleBehaviour(writer, view);
}

} // namespace gmr_editor

// The effect's property groups: two groups, four sections and twenty-six rows, in the order they
// are drawn and searched. Also the visibility test the effect groups share and the copy function
// of the effect's graph rows.

#include <cstring>

#include "editor/shell/editor.h"
#include "editor/properties/effect_properties.h"
#include "editor/graph/graph_row.h"
#include "editor/shell/stage_guard.h"
#include "editor_icons.h"

namespace gmr_editor {

namespace {

// The groups in drawing order; sections name the group they sit in.
enum EffectGroup : uint32_t {
    // The values double as positions in kEffectGroups: 0 pairs with its first entry and 1 with its
    // second. Reordering one without the other would put the sections under the wrong heading.
    group_properties,
    group_attributes_overtime,
};

// Rows take their section's category, the effect. The twenty graph rows copy their graph with the
// group; the six others stay.
constexpr PropertyRowDesc k3dEffectRows[] = {
    {.key = "effect_offset", .search_words = "offset handle", .draw = DrawEffectOffsetRow},
    {.key = "effect_loop_length", .search_words = "loop length repeat", .draw = DrawEffectLoopLengthRow},
    {.key = "effect_warmup_time", .search_words = "warmup time", .draw = DrawEffectWarmupTimeRow},
    {.key = "noise_base_offset_range", .search_words = "base noise random movement",
     .draw = DrawNoiseBaseOffsetRangeRow},
    {.key = "draw_order", .search_words = "draw ordering", .draw = DrawDrawOrderRow},
    {.key = "effect_hue", .search_words = "global hue", .draw = DrawEffectHueRow},
};

// The graph_type given here is what CopyEffectGraph reads back from the row, so it has to name the
// same graph the draw function edits. With a mismatch, the row would show one graph and copy
// another.
constexpr PropertyRowDesc kRotationRows[] = {
    {.key = "effect_transform_roll", .graph_type = gmr_graph_transform_roll,
     .search_words = "transform effect angle effect roll", .draw = DrawEffectRollRow, .copy = CopyEffectGraph},
    {.key = "effect_transform_pitch", .graph_type = gmr_graph_transform_pitch,
     .search_words = "transform effect angle effect pitch", .draw = DrawEffectPitchRow, .copy = CopyEffectGraph},
    {.key = "effect_transform_yaw", .graph_type = gmr_graph_transform_yaw,
     .search_words = "transform effect angle effect yaw", .draw = DrawEffectYawRow, .copy = CopyEffectGraph},
};

// Same pattern as the rotation rows: one graph per axis, and the shared copy function told apart
// by graph_type alone.
constexpr PropertyRowDesc kTranslationRows[] = {
    {.key = "effect_transform_translate_x", .graph_type = gmr_graph_transform_translate_x,
     .search_words = "transform effect translation x", .draw = DrawEffectTranslateXRow, .copy = CopyEffectGraph},
    {.key = "effect_transform_translate_y", .graph_type = gmr_graph_transform_translate_y,
     .search_words = "transform effect translation y", .draw = DrawEffectTranslateYRow, .copy = CopyEffectGraph},
    {.key = "effect_transform_translate_z", .graph_type = gmr_graph_transform_translate_z,
     .search_words = "transform effect translation z", .draw = DrawEffectTranslateZRow, .copy = CopyEffectGraph},
};

// Size and spin draw more than one line. Their graph_type names the first line's graph, width or
// roll spin; the further lines carry a type of their own in their descriptors in effect_rows.cpp.
constexpr PropertyRowDesc kMultiplierRows[] = {
    {.key = "global_life", .graph_type = gmr_graph_global_life, .search_words = "global life",
     .draw = DrawGlobalLifeRow, .copy = CopyEffectGraph},
    {.key = "global_amount", .graph_type = gmr_graph_global_amount, .search_words = "global amount global spawn rate",
     .draw = DrawGlobalAmountRow, .copy = CopyEffectGraph},
    {.key = "global_velocity", .graph_type = gmr_graph_global_velocity,
     .search_words = "global velocity global speed movement", .draw = DrawGlobalVelocityRow, .copy = CopyEffectGraph},
    {.key = "global_noise", .graph_type = gmr_graph_global_noise, .search_words = "global noise",
     .draw = DrawGlobalNoiseRow, .copy = CopyEffectGraph},
    {.key = "global_particle_size", .graph_type = gmr_graph_global_width,
     .search_words = "global particle size width height", .draw = DrawGlobalSizeRow, .copy = CopyEffectGraph},
    {.key = "global_weight", .graph_type = gmr_graph_global_weight, .search_words = "global weight force gravity",
     .draw = DrawGlobalWeightRow, .copy = CopyEffectGraph},
    {.key = "global_spin", .graph_type = gmr_graph_global_roll_spin, .search_words = "global spin rotation",
     .draw = DrawGlobalSpinRow, .copy = CopyEffectGraph},
    {.key = "global_stretch", .graph_type = gmr_graph_global_stretch, .search_words = "global stretch motion blur",
     .draw = DrawGlobalStretchRow, .copy = CopyEffectGraph},
    {.key = "global_overall_scale", .graph_type = gmr_graph_global_overall_scale, .search_words = "overall scale",
     .draw = DrawOverallScaleRow, .copy = CopyEffectGraph},
    {.key = "global_intensity", .graph_type = gmr_graph_global_intensity, .search_words = "global intensity alpha",
     .draw = DrawGlobalIntensityRow, .copy = CopyEffectGraph},
    {.key = "global_splatter", .graph_type = gmr_graph_global_splatter,
     .search_words = "global splatter scatter distribution", .draw = DrawGlobalSplatterRow, .copy = CopyEffectGraph},
    {.key = "global_emitter_width", .graph_type = gmr_graph_global_emitter_width,
     .search_words = "global emitter width emitter size area", .draw = DrawGlobalEmitterWidthRow,
     .copy = CopyEffectGraph},
    {.key = "global_emitter_height", .graph_type = gmr_graph_global_emitter_height,
     .search_words = "global emitter height emitter size area", .draw = DrawGlobalEmitterHeightRow,
     .copy = CopyEffectGraph},
    {.key = "global_emitter_depth", .graph_type = gmr_graph_global_emitter_depth,
     .search_words = "global emitter depth emitter size area", .draw = DrawGlobalEmitterDepthRow,
     .copy = CopyEffectGraph},
};

// Sections are matched to their heading by .group, and follow one another in the order listed.
// ImGui shows a name up to the "##" and uses the rest only to build the widget's identity, so
// "treenode" never appears on screen.
constexpr PropertySectionDesc kEffectSections[] = {
    {.group = group_properties, .name = "3D Effect##treenode", .category = property_category_effect,
     .rows = Rows(k3dEffectRows)},
    {.group = group_attributes_overtime, .name = "Effect Rotation##treenode", .visible = EffectGroupVisible,
     .reason = property_reason_no_effect, .category = property_category_effect, .rows = Rows(kRotationRows)},
    {.group = group_attributes_overtime, .name = "Effect Translation##treenode", .category = property_category_effect,
     .rows = Rows(kTranslationRows)},
    {.group = group_attributes_overtime, .name = "Effect Global Multipliers##treenode",
     .category = property_category_effect, .rows = Rows(kMultiplierRows)},
};

// Only the overtime group has a draw function of its own. Its graph rows are handed a change list
// and pass it on to DrawGraphRow, while the six rows of the first group ignore theirs, so that
// group has nothing collected to apply.
constexpr PropertyGroupDesc kEffectGroups[] = {
    {.name = "Effect Properties", .icon = kIconEffectGroup, .visible = EffectGroupVisible,
     .reason = property_reason_no_effect},
    {.name = "Effect Attributes Overtime", .icon = kIconOvertime, .visible = EffectGroupVisible,
     .reason = property_reason_no_effect, .draw = ApplyEffectGroupChanges},
};

} // namespace

// Appends to the editor's property_groups and clears nothing first, so a second call without
// emptying that list would add the effect groups again.
void Editor::BuildEffectPropertyGroups()
{
    // Both counts come from the array types, 2 groups and 4 sections here, so a new table entry is
    // picked up without touching this call. The division works on arrays only; on a pointer it
    // would give a wrong count.
    AppendPropertyGroups(&property_groups, property_owner_effect, kEffectGroups,
                         sizeof(kEffectGroups) / sizeof(kEffectGroups[0]),
                         kEffectSections, sizeof(kEffectSections) / sizeof(kEffectSections[0]));
}

// The answer depends on the editor's own selection; the effect and emitter passed in are ignored.
// The signature is the one the group and section tables expect in .visible.
bool EffectGroupVisible(Editor *editor, gmr_effect_descriptor *, gmr_effect_descriptor *, uint64_t)
{
    // A null editor counts as nothing selected, and the && keeps it from being dereferenced.
    return editor && editor->HasValidSelectedEffect();
}

void CopyEffectGraph(PropertyRow *row, gmr_stream *copy_log, Editor *editor, gmr_effect_descriptor *source_effect,
                     gmr_effect_descriptor *, gmr_effect_descriptor *destination_effect, gmr_effect_descriptor *)
{
    // The pointers are tested before the items, and both effects must be live before any graph is
    // looked up. The emitter arguments play no part.
    if (!row || !editor || !IsLiveItem(source_effect) || !IsLiveItem(destination_effect)) return;
    // Copying a graph onto itself would replace the nodes it is still reading, and would log a
    // change that did not happen.
    if (source_effect == destination_effect) return;
    const uint32_t type = row->graph_type;
    // One type is looked up in both effects, so a roll graph can only land on a roll graph.
    gmr_graph *source = ItemTableGraph(*editor, source_effect, type);
    gmr_graph *destination = ItemTableGraph(*editor, destination_effect, type);
    // Leaving here has no side effects: the stage has not been held, no node has changed and
    // neither log has been written.
    if (!source || !destination) return;
    {
        // The copy replaces the destination's nodes, which a running stage update reads.
        StageEditGuard guard(editor->preview_stage);
        // The inner braces end the guard right after the copy, so the stage is not held during the
        // logging below.
        gmr_CopyGraph(source, destination, 0);
    }
    // Has to follow the copy, because the destination graph handed over must already hold the new
    // nodes.
    editor->LogCopiedGraph(destination_effect, destination);
    // A label is text, never a format: a '%' in it is printed as it stands.
    if (copy_log && type < editor->graph_slots.size() && editor->graph_slots[type].title)
        copy_log->appendf_line("%s", editor->graph_slots[type].title);
}

} // namespace gmr_editor

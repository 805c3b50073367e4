// The effect's property groups: two groups, four sections and twenty-six rows, in the order they
// are drawn and searched. Also the visibility test the effect groups share and the copy function
// of the effect's graph rows.

#include <cstring>

#include "editor/shell/editor.h"
#include "editor/properties/effect_properties.h"
#include "editor/graph/graph_row.h"
#include "editor/shell/stage_guard.h"

namespace gmr_editor {

namespace {

constexpr uint32_t kNone = property_no_graph;

// The twenty graph rows copy their graph with the group; the six others stay.
constexpr PropertyRowDesc Row(const char *key, uint32_t graph_type, const char *words, PropertyRowDrawFn draw)
{
    return {key, property_category_effect, graph_type, words, draw, AlwaysVisible, 0,
            graph_type == kNone ? nullptr : CopyEffectGraph, 1};
}

constexpr PropertyRowDesc k3dEffectRows[] = {
    Row("effect_offset", kNone, "offset handle", DrawEffectOffsetRow),
    Row("effect_loop_length", kNone, "loop length repeat", DrawEffectLoopLengthRow),
    Row("effect_warmup_time", kNone, "warmup time", DrawEffectWarmupTimeRow),
    Row("noise_base_offset_range", kNone, "base noise random movement", DrawNoiseBaseOffsetRangeRow),
    Row("draw_order", kNone, "draw ordering", DrawDrawOrderRow),
    Row("effect_hue", kNone, "global hue", DrawEffectHueRow),
};

constexpr PropertyRowDesc kRotationRows[] = {
    Row("effect_transform_roll", 94, "transform effect angle effect roll", DrawEffectRollRow),
    Row("effect_transform_pitch", 95, "transform effect angle effect pitch", DrawEffectPitchRow),
    Row("effect_transform_yaw", 96, "transform effect angle effect yaw", DrawEffectYawRow),
};

constexpr PropertyRowDesc kTranslationRows[] = {
    Row("effect_transform_translate_x", 97, "transform effect translation x", DrawEffectTranslateXRow),
    Row("effect_transform_translate_y", 98, "transform effect translation y", DrawEffectTranslateYRow),
    Row("effect_transform_translate_z", 99, "transform effect translation z", DrawEffectTranslateZRow),
};

constexpr PropertyRowDesc kMultiplierRows[] = {
    Row("global_life", 0, "global life", DrawGlobalLifeRow),
    Row("global_amount", 1, "global amount global spawn rate", DrawGlobalAmountRow),
    Row("global_velocity", 2, "global velocity global speed movement", DrawGlobalVelocityRow),
    Row("global_noise", 3, "global noise", DrawGlobalNoiseRow),
    Row("global_particle_size", 4, "global particle size width height", DrawGlobalSizeRow),
    Row("global_weight", 6, "global weight force gravity", DrawGlobalWeightRow),
    Row("global_spin", 7, "global spin rotation", DrawGlobalSpinRow),
    Row("global_stretch", 10, "global stretch motion blur", DrawGlobalStretchRow),
    Row("global_overall_scale", 11, "overall scale", DrawOverallScaleRow),
    Row("global_intensity", 12, "global intensity alpha", DrawGlobalIntensityRow),
    Row("global_splatter", 13, "global splatter scatter distribution", DrawGlobalSplatterRow),
    Row("global_emitter_width", 14, "global emitter width emitter size area", DrawGlobalEmitterWidthRow),
    Row("global_emitter_height", 15, "global emitter height emitter size area", DrawGlobalEmitterHeightRow),
    Row("global_emitter_depth", 16, "global emitter depth emitter size area", DrawGlobalEmitterDepthRow),
};

constexpr PropertySectionDesc kEffectSections[] = {
    {0, "3D Effect##treenode", AlwaysVisible, 0, 1, property_category_effect, k3dEffectRows, RowCount(k3dEffectRows)},
    {1, "Effect Rotation##treenode", EffectGroupVisible, 1, 1, property_category_effect,
     kRotationRows, RowCount(kRotationRows)},
    {1, "Effect Translation##treenode", AlwaysVisible, 0, 1, property_category_effect,
     kTranslationRows, RowCount(kTranslationRows)},
    {1, "Effect Global Multipliers##treenode", AlwaysVisible, 0, 1, property_category_effect,
     kMultiplierRows, RowCount(kMultiplierRows)},
};

constexpr PropertyGroupDesc kEffectGroups[] = {
    {"Effect Properties", "\xEF\x8A\xAF", EffectGroupVisible, 1, nullptr},                         // U+F2AF
    {"Effect Attributes Overtime", "\xEF\x80\xB6", EffectGroupVisible, 1, ApplyEffectGroupChanges}, // U+F036
};

} // namespace

void Editor::BuildEffectPropertyGroups()
{
    AppendPropertyGroups(&property_groups, property_owner_effect, kEffectGroups,
                         sizeof(kEffectGroups) / sizeof(kEffectGroups[0]),
                         kEffectSections, sizeof(kEffectSections) / sizeof(kEffectSections[0]));
}

bool EffectGroupVisible(Editor *editor, gmr_effect_descriptor *, gmr_effect_descriptor *, uint64_t)
{
    return editor && editor->HasValidSelectedEffect();
}

void CopyEffectGraph(PropertyRow *row, gmr_stream *copy_log, Editor *editor, gmr_effect_descriptor *source_effect,
                     gmr_effect_descriptor *, gmr_effect_descriptor *destination_effect, gmr_effect_descriptor *)
{
    if (!row || !editor || !IsLiveItem(source_effect) || !IsLiveItem(destination_effect)) return;
    if (source_effect == destination_effect) return;
    const uint32_t type = row->graph_type;
    gmr_graph *source = ItemTableGraph(*editor, source_effect, type);
    gmr_graph *destination = ItemTableGraph(*editor, destination_effect, type);
    if (!source || !destination) return;
    {
        // The copy replaces the destination's nodes, which a running stage update reads.
        StageEditGuard guard(editor->preview_stage);
        gmr_CopyGraph(source, destination, 0);
    }
    editor->LogCopiedGraph(destination_effect, destination);
    // A label is text, never a format: a '%' in it is printed as it stands.
    if (copy_log && type < editor->graph_slots.size() && editor->graph_slots[type].title)
        copy_log->appendf_line("%s", editor->graph_slots[type].title);
}

} // namespace gmr_editor

// The emitter rows that draw widgets of their own: the grid and shape rows, the spawn and
// single-shot rows, the layer, the trajectory switch and the motion drags. Each returns the
// rectangle from its first widget to its last, and shows each widget's tooltip after it.
//
// Index
//   [SECTION] Grid and shape rows
//   [SECTION] Emitter options
//   [SECTION] Spawn rows
//   [SECTION] Motion drags

#include <imgui.h>

#include "editor/shell/editor.h"
#include "editor/properties/emitter/emitter_rows.h"
#include "editor/properties/emitter/emitter_row_parts.h"
#include "editor/graph/graph_row.h"
#include "editor/shell/stage_guard.h"
#include "editor/ui/style.h"
#include "editor_icons.h"

namespace gmr_editor {

using emitter_rows::kWidgetWidth;

namespace {

constexpr float kLineCountWidth = 75.0f;
constexpr float kMostGridPoints = 9999999.0f;
// 2^31 as a float: the millisecond drag is unclamped in practice.
constexpr float kUnbounded = 2147483648.0f;

// An unsigned drag without bounds that records its data key once it is let go after an edit.
bool DrawCountDrag(Editor *editor, gmr_effect_descriptor *emitter, const char *label, uint32_t *value,
                   int32_t preview_mode, const char *key)
{
    ImGui::DragScalar(label, ImGuiDataType_U32, value, 1.0f, nullptr, nullptr, nullptr, 0);
    if (!editor->OnPropertyEdited(preview_mode, 1, nullptr)) return false;
    editor->RecordPropertyChange(emitter, key, "", "", -1);
    return true;
}

// A row of one recorded checkbox on a bit of one of the emitter's flag words.
struct FlagRow {
    const char *label;
    const char *key;
    uint32_t gmr_effect_descriptor::*flags;
    uint32_t bit;
    int32_t preview_mode;
    const char *message; // what the history names, when not the key
    uint32_t tooltip;
};

PropertyRect DrawFlagRow(const PropertyRow *row, Editor *editor, gmr_effect_descriptor *emitter, const FlagRow &flag)
{
    PropertyRect rect{};
    gmr_str128 label;
    editor->PropertyCheckboxFlags(emitter, flag.key, RowLabel(&label, row, flag.label), &(emitter->*flag.flags), flag.bit,
                                  flag.preview_mode, flag.message);
    ExtendToLastItem(&rect, true);
    editor->ShowTooltip(flag.tooltip, false);
    return rect;
}

// A row of one unsigned count of the emitter properties.
struct CountRow {
    const char *label;
    const char *key;
    uint32_t gmr_emitter_properties::*count;
    int32_t preview_mode;
    uint32_t tooltip;
};

PropertyRect DrawCountRow(const PropertyRow *row, Editor *editor, gmr_effect_descriptor *emitter, const CountRow &count)
{
    PropertyRect rect{};
    gmr_emitter_properties *properties = gmr_GetEmitterProperties(emitter);
    if (!properties) return rect;
    gmr_str128 label;
    ImGui::SetNextItemWidth(kWidgetWidth);
    DrawCountDrag(editor, emitter, RowLabel(&label, row, count.label), &(properties->*count.count), count.preview_mode,
                  count.key);
    ExtendToLastItem(&rect, true);
    editor->ShowTooltip(count.tooltip, false);
    return rect;
}

} // namespace

//-----------------------------------------------------------------------------
// [SECTION] Grid and shape rows
//-----------------------------------------------------------------------------

// Ellipses, icospheres and filled cylinders show no Grid Emission box; a Path emitter shows it
// beside its emission row, on the same line.
PropertyRect DrawSpawnOnGridRow(PropertyRow *row, Editor *editor, gmr_effect_descriptor *,
                                gmr_effect_descriptor *emitter, PropertyChangeList *, uint64_t)
{
    PropertyRect rect{};
    const uint32_t type = EmissionType(emitter);
    if (type == gmr_emission_ellipse || type == gmr_emission_icosphere ||
        (type == gmr_emission_cylinder && (emitter->state_flags & gmr_state_fill_area)))
        return rect;
    if (type == gmr_emission_path) SameLineIfRoom("Grid Emission");
    gmr_str128 label;
    ImGui::CheckboxFlags(RowLabel(&label, row, "Grid Emission"), &emitter->state_flags, gmr_state_spawn_on_grid);
    ExtendToLastItem(&rect, true);
    if (editor->OnPropertyEdited(4, 1, nullptr)) editor->RecordPropertyChange(emitter, "spawn_on_grid", "", "", -1);
    editor->ShowTooltip(type == gmr_emission_path ? 239 : 238, false);
    return rect;
}

namespace {

// Rows, columns and depth of an area, or rows and columns of a cylinder, in one drag; a finished
// drag is one history entry over every count it shows.
void DrawGridVector(const PropertyRow *row, Editor *editor, gmr_effect_descriptor *emitter,
                    gmr_emitter_properties *properties, const char *text, int components)
{
    float counts[3] = {properties->grid_rows, properties->grid_columns, properties->grid_depth};
    gmr_str128 label;
    ImGui::SetNextItemWidth(kWidgetWidth);
    const bool changed = components == 3 ? ImGui::DragFloat3(RowLabel(&label, row, text), counts, 1.0f, 1.0f,
                                                             kMostGridPoints, "%.0f", 0)
                                         : ImGui::DragFloat2(RowLabel(&label, row, text), counts, 1.0f, 1.0f,
                                                             kMostGridPoints, "%.0f", 0);
    if (changed) {
        properties->grid_rows = counts[0];
        properties->grid_columns = counts[1];
        if (components == 3) properties->grid_depth = counts[2];
    }
    if (!editor->OnPropertyEdited(4, 1, nullptr)) return;
    HistoryEntry entry;
    editor->BeginHistoryEntry(&entry, emitter);
    LogPropertyToEntry(emitter, &entry, "grid_rows");
    LogPropertyToEntry(emitter, &entry, "grid_columns");
    if (components == 3) {
        LogPropertyToEntry(emitter, &entry, "grid_depth");
        editor->CommitValueChangeEntry(emitter, &entry, "grid points", "%.0f, %.0f, %.0f", (double)properties->grid_rows,
                                       (double)properties->grid_columns, (double)properties->grid_depth);
    } else {
        editor->CommitValueChangeEntry(emitter, &entry, "grid points", "%.0f, %.0f", (double)properties->grid_rows,
                                       (double)properties->grid_columns);
    }
}

} // namespace

// The grid's point counts as the emission type lays them out. A line's points run along its
// length, which its columns count; an ellipse's, a path segment's and a ribbon's are its rows.
PropertyRect DrawGridPointsRow(PropertyRow *row, Editor *editor, gmr_effect_descriptor *, gmr_effect_descriptor *emitter,
                               PropertyChangeList *, uint64_t)
{
    PropertyRect rect{};
    gmr_emitter_properties *properties = gmr_GetEmitterProperties(emitter);
    if (!properties) return rect;
    gmr_str128 label;
    float *count = nullptr;
    uint32_t tooltip = 251;
    switch (properties->emission_type) {
    case gmr_emission_area:
    case gmr_emission_cylinder:
        DrawGridVector(row, editor, emitter, properties,
                       properties->emission_type == gmr_emission_area ? "Grid Dimensions" : "Points",
                       properties->emission_type == gmr_emission_area ? 3 : 2);
        ExtendToLastItem(&rect, true);
        editor->ShowTooltip(tooltip, false);
        return rect;
    case gmr_emission_line: count = &properties->grid_columns; break;
    case gmr_emission_ellipse: count = &properties->grid_rows; break;
    case gmr_emission_path:
    case gmr_emission_spawn_on_ribbon:
        count = &properties->grid_rows;
        tooltip = 252;
        break;
    default: return rect;
    }
    ImGui::SetNextItemWidth(kLineCountWidth);
    editor->PropertyDragFloat(emitter, count == &properties->grid_columns ? "grid_columns" : "grid_rows",
                              RowLabel(&label, row, "Points"), count, 1.0f, 1.0f, kMostGridPoints, "%.0f", 4,
                              "grid points");
    ExtendToLastItem(&rect, true);
    editor->ShowTooltip(tooltip, false);
    return rect;
}

// Spawning at random points has no direction to reverse.
PropertyRect DrawGridSpawnDirectionRow(PropertyRow *row, Editor *editor, gmr_effect_descriptor *,
                                       gmr_effect_descriptor *emitter, PropertyChangeList *, uint64_t)
{
    PropertyRect rect{};
    gmr_str128 label;
    ImGui::BeginDisabled((emitter->state_flags & gmr_state_grid_spawn_random) != 0);
    editor->PropertyCheckboxFlags(emitter, "grid_spawn_clockwise", RowLabel(&label, row, "Reverse Spawn Direction"),
                                  &emitter->state_flags, gmr_state_grid_spawn_clockwise, 4, "");
    ImGui::EndDisabled();
    ExtendToLastItem(&rect, true);
    editor->ShowTooltip(246, false);
    ImGui::SameLine();
    editor->PropertyCheckboxFlags(emitter, "grid_spawn_random", RowLabel(&label, row, "Spawn Randomly"),
                                  &emitter->state_flags, gmr_state_grid_spawn_random, 4, "");
    ExtendToLastItem(&rect, false);
    editor->ShowTooltip(247, false);
    return rect;
}

PropertyRect DrawIcosphereSpawnRandomlyRow(PropertyRow *row, Editor *editor, gmr_effect_descriptor *,
                                           gmr_effect_descriptor *emitter, PropertyChangeList *, uint64_t)
{
    static constexpr FlagRow kRandom{"Spawn Randomly", "grid_spawn_random", &gmr_effect_descriptor::state_flags,
                                     gmr_state_grid_spawn_random, 4, "", 247};
    return DrawFlagRow(row, editor, emitter, kRandom);
}

// A typed value is held to one to five inside the widget, so that the value stored, the
// preview's restart and the history entry all see the same count.
PropertyRect DrawIcosphereSubDivisionsRow(PropertyRow *row, Editor *editor, gmr_effect_descriptor *,
                                          gmr_effect_descriptor *emitter, PropertyChangeList *, uint64_t)
{
    PropertyRect rect{};
    gmr_emitter_properties *properties = gmr_GetEmitterProperties(emitter);
    if (!properties) return rect;
    gmr_str128 label;
    ImGui::SetNextItemWidth(kWidgetWidth);
    editor->PropertyDragFloat(emitter, "grid_rows", RowLabel(&label, row, "Icosphere Sub Divisions"),
                              &properties->grid_rows, 0.0f, 1.0f, kMostSubDivisions, "%.0f", 4,
                              "icoshere sub-divisions", ImGuiSliderFlags_AlwaysClamp);
    ExtendToLastItem(&rect, true);
    editor->ShowTooltip(226, false);
    return rect;
}

PropertyRect DrawOpenEndedAreaRow(PropertyRow *row, Editor *editor, gmr_effect_descriptor *,
                                  gmr_effect_descriptor *emitter, PropertyChangeList *, uint64_t)
{
    static constexpr FlagRow kOpenEnds{"Open Ended Area", "area_open_ends", &gmr_effect_descriptor::property_flags,
                                       gmr_property_area_open_ends, 4, "open ended area", 247};
    return DrawFlagRow(row, editor, emitter, kOpenEnds);
}

//-----------------------------------------------------------------------------
// [SECTION] Emitter options
//-----------------------------------------------------------------------------

// Lines and paths whose particles travel along them are relative to the emitter whatever the
// flag says: the checkbox is shown dimmed and explains why.
PropertyRect DrawRelativePositionRow(PropertyRow *row, Editor *editor, gmr_effect_descriptor *,
                                     gmr_effect_descriptor *emitter, PropertyChangeList *, uint64_t)
{
    PropertyRect rect{};
    const uint32_t type = EmissionType(emitter);
    const bool forced = (type == gmr_emission_line || type == gmr_emission_path) &&
                        (emitter->property_flags &
                         (gmr_property_edge_traversal | gmr_property_use_path_as_trajectory)) != 0;
    gmr_str128 label;
    if (forced) PushDimmedStyle();
    editor->PropertyCheckboxFlags(emitter, "relative_position", RowLabel(&label, row, "Relative Position"),
                                  &emitter->state_flags, gmr_state_relative_position, 3, "");
    if (forced) PopDimmedStyle();
    ExtendToLastItem(&rect, true);
    if (forced)
        editor->ShowTooltipWhenDisabled(302, true);
    else
        editor->ShowTooltip(301, false);
    ImGui::SameLine();
    return rect;
}

PropertyRect DrawLoopLengthRow(PropertyRow *row, Editor *editor, gmr_effect_descriptor *,
                               gmr_effect_descriptor *emitter, PropertyChangeList *, uint64_t)
{
    PropertyRect rect{};
    gmr_str128 label;
    ImGui::SetNextItemWidth(kWidgetWidth);
    editor->PropertyDragFloat(emitter, "loop_length", RowLabel(&label, row, "Loop Length (millisecs)"),
                              &emitter->loop_length, 1.0f, 0.0f, kUnbounded, "%.0f", 4, "");
    ExtendToLastItem(&rect, true);
    editor->ShowTooltip(236, false);
    return rect;
}

// The stage sorts sprites into its four layers as it runs: a new layer is stored between its
// updates, and anything outside them is left as it was.
PropertyRect DrawLayerRow(PropertyRow *row, Editor *editor, gmr_effect_descriptor *, gmr_effect_descriptor *emitter,
                          PropertyChangeList *, uint64_t)
{
    PropertyRect rect{};
    gmr_emitter_properties *properties = gmr_GetEmitterProperties(emitter);
    if (!properties) return rect;
    gmr_str128 label;
    int layer = (int)properties->layer;
    ImGui::SetNextItemWidth(kWidgetWidth);
    ImGui::InputInt(RowLabel(&label, row, "Layer"), &layer, 1, 100, 0);
    ExtendToLastItem(&rect, true);
    const bool stored = layer != (int)properties->layer && layer >= 0 && layer <= (int)kLastLayer;
    if (stored) {
        StageEditGuard guard(editor->preview_stage);
        properties->layer = (uint32_t)layer;
    }
    // An ignored value is no edit: nothing is refreshed or recorded for it.
    if (stored && editor->OnPropertyEdited(3, 0, nullptr)) editor->RecordPropertyChange(emitter, "layer", "", "", -1);
    editor->ShowTooltip(300, false);
    return rect;
}

//-----------------------------------------------------------------------------
// [SECTION] Spawn rows
//-----------------------------------------------------------------------------

// Wrapping a sprite only means something for a Single emitter: switching Single off takes Wrap
// Sprite with it, and both changes are recorded.
PropertyRect DrawSingleRow(PropertyRow *row, Editor *editor, gmr_effect_descriptor *, gmr_effect_descriptor *emitter,
                           PropertyChangeList *, uint64_t)
{
    PropertyRect rect{};
    gmr_str128 label;
    const bool committed = editor->PropertyCheckboxFlags(emitter, "single", RowLabel(&label, row, "Single"),
                                                         &emitter->state_flags, gmr_state_single, 3, "");
    ExtendToLastItem(&rect, true);
    if (committed && !(emitter->state_flags & gmr_state_single) &&
        (emitter->property_flags & gmr_property_wrap_single_sprite)) {
        emitter->property_flags &= ~(uint32_t)gmr_property_wrap_single_sprite;
        editor->RecordPropertyChange(emitter, "wrap_single_sprite", "", "", -1);
    }
    editor->ShowTooltip(304, false);
    return rect;
}

uint32_t MatchedSpawnAmount(const gmr_effect_descriptor *emitter)
{
    const gmr_emitter_properties *properties = gmr_GetEmitterProperties(emitter);
    if (!properties) return 0;
    const double count =
        gmr__grid_point_count(properties->emission_type, emitter->state_flags, emitter->property_flags, properties);
    if (!(count >= 0.0)) return properties->spawn_amount;
    return count >= 4294967295.0 ? 4294967295u : (uint32_t)count;
}

namespace {

// Emitters whose grid the spawner can match its amount to.
bool IsGridCapable(const gmr_effect_descriptor *emitter, uint32_t type)
{
    switch (type) {
    case gmr_emission_area:
    case gmr_emission_ellipse:
    case gmr_emission_line:
    case gmr_emission_icosphere: return true;
    case gmr_emission_cylinder: return !(emitter->state_flags & gmr_state_fill_area);
    default: return false;
    }
}

} // namespace

// With its amount matched to its grid, the row shows what the spawner will spawn, dimmed; the
// stored amount is kept for when the match is switched off again.
PropertyRect DrawSpawnAmountRow(PropertyRow *row, Editor *editor, gmr_effect_descriptor *effect,
                                gmr_effect_descriptor *emitter, PropertyChangeList *, uint64_t)
{
    PropertyRect rect{};
    gmr_emitter_properties *properties = gmr_GetEmitterProperties(emitter);
    if (!properties) return rect;
    gmr_str128 label;
    const bool on_grid = IsGridCapable(emitter, properties->emission_type) &&
                         (emitter->state_flags & gmr_state_spawn_on_grid) != 0;
    bool first = true;
    if (on_grid) {
        editor->PropertyCheckboxFlags(emitter, "match_amount_to_grid_points",
                                      RowLabel(&label, row, "Match Amount to Grid Points"), &emitter->property_flags,
                                      gmr_property_match_amount_to_grid_points, 3, "");
        ExtendToLastItem(&rect, true);
        first = false;
        editor->ShowTooltip(304, false);
    }
    ImGui::SetNextItemWidth(kWidgetWidth);
    if (on_grid && (emitter->property_flags & gmr_property_match_amount_to_grid_points)) {
        uint32_t matched = MatchedSpawnAmount(emitter);
        PushDimmedStyle();
        ImGui::DragScalar(RowLabel(&label, row, "Spawn Amount"), ImGuiDataType_U32, &matched, 1.0f, nullptr, nullptr,
                          nullptr, 0);
        PopDimmedStyle();
        ExtendToLastItem(&rect, first);
    } else {
        DrawCountDrag(editor, emitter, RowLabel(&label, row, "Spawn Amount"), &properties->spawn_amount, 3,
                      "spawn_amount");
        ExtendToLastItem(&rect, first);
        editor->ShowTooltip(306, false);
    }

    // Global Amount scales every emitter's spawn: a note says so whatever the tooltip setting.
    gmr_graph *global_amount = ItemTableGraph(*editor, effect, gmr_graph_global_amount);
    if (global_amount && gmr_GetGraphMaxValue(global_amount) != 1.0f) {
        ImGui::SameLine();
        ImGui::TextUnformatted(kIconWarning);
        editor->ShowTooltip(494, true);
    }
    return rect;
}

PropertyRect DrawSpawnAmountVariationRow(PropertyRow *row, Editor *editor, gmr_effect_descriptor *,
                                         gmr_effect_descriptor *emitter, PropertyChangeList *, uint64_t)
{
    static constexpr CountRow kVariation{"Spawn Amount Variation", "spawn_amount_variation",
                                         &gmr_emitter_properties::spawn_amount_variation, 3, 307};
    return DrawCountRow(row, editor, emitter, kVariation);
}

PropertyRect DrawSingleShotLimitRow(PropertyRow *row, Editor *editor, gmr_effect_descriptor *,
                                    gmr_effect_descriptor *emitter, PropertyChangeList *, uint64_t)
{
    static constexpr CountRow kLimit{"Single Loop Amount", "single_shot_limit",
                                     &gmr_emitter_properties::single_shot_limit, 4, 308};
    return DrawCountRow(row, editor, emitter, kLimit);
}

PropertyRect DrawWrapSpriteRow(PropertyRow *row, Editor *editor, gmr_effect_descriptor *,
                               gmr_effect_descriptor *emitter, PropertyChangeList *, uint64_t)
{
    static constexpr FlagRow kWrap{"Wrap Sprite", "wrap_single_sprite", &gmr_effect_descriptor::property_flags,
                                   gmr_property_wrap_single_sprite, 4, "", 309};
    return DrawFlagRow(row, editor, emitter, kWrap);
}

// A path (or line) the particles follow as their trajectory replaces edge traversal, and its
// velocity graph becomes the place along the path, from 0 to 1. The switch, the cleared traversal
// and the graph are one history entry.
PropertyRect DrawPathIsTrajectoryRow(PropertyRow *row, Editor *editor, gmr_effect_descriptor *,
                                     gmr_effect_descriptor *emitter, PropertyChangeList *, uint64_t)
{
    PropertyRect rect{};
    gmr_str128 label;
    ImGui::CheckboxFlags(RowLabel(&label, row, "Path is Trajectory"), &emitter->property_flags,
                         gmr_property_use_path_as_trajectory);
    ExtendToLastItem(&rect, true);
    const bool trajectory = (emitter->property_flags & gmr_property_use_path_as_trajectory) != 0;
    gmr_graph *velocity = ItemTableGraph(*editor, emitter, gmr_graph_overtime_velocity);
    if (ImGui::IsItemDeactivatedAfterEdit()) {
        emitter->property_flags &= ~(uint32_t)gmr_property_edge_traversal;
        if (velocity) {
            // Clamping rewrites nodes the running update evaluates.
            StageEditGuard guard(editor->preview_stage);
            velocity->preset = trajectory ? kPresetPathPosition : kPresetVelocityOvertime;
            if (trajectory) gmr_ClampGraphNodes(velocity);
        }
    }
    if (editor->OnPropertyEdited(4, 1, velocity)) {
        HistoryEntry entry;
        editor->BeginHistoryEntry(&entry, emitter);
        LogPropertyToEntry(emitter, &entry, "use_path_as_trajectory");
        LogPropertyToEntry(emitter, &entry, "edge_traversal");
        editor->CommitValueChangeEntry(emitter, &entry, "trajectory path line", "%s", trajectory ? "on" : "off");
    }
    editor->ShowTooltip(241, false);
    return rect;
}

//-----------------------------------------------------------------------------
// [SECTION] Motion drags
//-----------------------------------------------------------------------------

namespace {

struct MotionDrag {
    const char *label; // "##base" form; "search" is appended in the search results
    const char *key;
    float speed, minimum, maximum;
    const char *format;
    uint32_t tooltip;
    bool zero_when_negligible; // a drag let go at or below kNegligibleDrag stores 0
};

PropertyRect DrawMotionDrag(const PropertyRow *row, Editor *editor, gmr_effect_descriptor *emitter,
                            const MotionDrag &drag, float gmr_emitter_motion_properties::*field)
{
    PropertyRect rect{};
    gmr_emitter_motion_properties *motion = gmr_GetEmitterMotionProperties(emitter);
    if (!motion) return rect;
    float *value = &(motion->*field);
    gmr_str128 label;
    ImGui::SetNextItemWidth(kWidgetWidth);
    ImGui::DragFloat(RowLabel(&label, row, drag.label, "search"), value, drag.speed, drag.minimum, drag.maximum,
                     drag.format, 0);
    ExtendToLastItem(&rect, true);
    // Zeroed before the commit, so that the preview and the history both see the stored 0.
    if (drag.zero_when_negligible && ImGui::IsItemDeactivatedAfterEdit() && *value <= kNegligibleDrag) *value = 0.0f;
    if (editor->OnPropertyEdited(4, 1, nullptr)) editor->RecordPropertyChange(emitter, drag.key, "", "", -1);
    editor->ShowTooltip(drag.tooltip, false);
    return rect;
}

constexpr MotionDrag kDrag{"Drag##base", "drag_half_life", 0.01f, 0.0f, 10.0f, "%.3f", 41, true};
constexpr MotionDrag kDragVariation{"Drag Variation##base", "drag_variation", 0.01f, 0.0f, 10.0f, "%.3f", 42, true};
constexpr MotionDrag kImpulse{"Spawn Impulse##base", "spawn_impulse", 0.01f, -99999.0f, 99999.0f, "%.2f", 43, false};
constexpr MotionDrag kImpulseVariation{"Spawn Impulse Variation##base", "spawn_impulse_variation", 0.01f, 0.0f,
                                       99999.0f, "%.2f", 44, false};

} // namespace

PropertyRect DrawDragRow(PropertyRow *row, Editor *editor, gmr_effect_descriptor *, gmr_effect_descriptor *emitter,
                         PropertyChangeList *, uint64_t)
{
    return DrawMotionDrag(row, editor, emitter, kDrag, &gmr_emitter_motion_properties::drag_half_life);
}

PropertyRect DrawDragVariationRow(PropertyRow *row, Editor *editor, gmr_effect_descriptor *,
                                  gmr_effect_descriptor *emitter, PropertyChangeList *, uint64_t)
{
    return DrawMotionDrag(row, editor, emitter, kDragVariation, &gmr_emitter_motion_properties::drag_variation);
}

PropertyRect DrawSpawnImpulseRow(PropertyRow *row, Editor *editor, gmr_effect_descriptor *,
                                 gmr_effect_descriptor *emitter, PropertyChangeList *, uint64_t)
{
    return DrawMotionDrag(row, editor, emitter, kImpulse, &gmr_emitter_motion_properties::spawn_impulse);
}

PropertyRect DrawSpawnImpulseVariationRow(PropertyRow *row, Editor *editor, gmr_effect_descriptor *,
                                          gmr_effect_descriptor *emitter, PropertyChangeList *, uint64_t)
{
    return DrawMotionDrag(row, editor, emitter, kImpulseVariation,
                          &gmr_emitter_motion_properties::spawn_impulse_variation);
}

} // namespace gmr_editor

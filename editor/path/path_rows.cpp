// The path rows of both "Path Settings" groups, the path predicates, the path rebuild every path
// edit ends in, and the colour-ramp rebake after a colour row moved a colour graph's first node.
// The rebuild and the rebake touch memory the preview stage's update reads on its own thread (node
// arrays, distance tables, colour-ramp rows), so both wait for that update first.
//
// Index
//   [SECTION] Shared pieces
//   [SECTION] Path rebuild and colour rebake
//   [SECTION] Path graph rows
//   [SECTION] Path rows with their own widgets
//   [SECTION] Layout rows
//   [SECTION] Path predicates

#include <imgui.h>

#include <algorithm>
#include <cstddef>

#include "editor/shell/editor.h"
#include "editor/shell/test_seams.h"
#include "editor/graph/graph_row.h"
#include "editor/path/path_rows.h"
#include "editor/path/path_row_parts.h"
#include "editor/shell/stage_guard.h"
#include "editor/ui/widgets.h"
#include "editor_icons.h"

namespace gmr_editor {

//-----------------------------------------------------------------------------
// [SECTION] Shared pieces
//-----------------------------------------------------------------------------

const char *NameOrUnknown(Editor &editor, NameTable table, uint32_t value)
{
    // The map returns a position in its data array, not the value itself, and gmr_INVALID for a
    // key it does not hold. That case has to be caught before the array is indexed, so a number
    // missing from the table reads as "Unknown".
    const gmr_storage_map<const char *> &names = editor.name_tables[table];
    const uint32_t index = names.get_index(value);
    return index == gmr_INVALID ? "Unknown" : names.data.data[index];
}

namespace path_rows {

// A non-zero `reserved` is a path pointer carried as an integer, and it is returned before the
// item is looked at. A non-null result therefore says nothing about the item, so callers that read
// the emitter's own fields test IsLiveItem as well. With `reserved` at 0, an item that is not live
// gives null.
gmr_emitter_path *RowPath(gmr_effect_descriptor *item, uint64_t reserved)
{
    if (reserved) return (gmr_emitter_path *)(uintptr_t)reserved;
    return IsLiveItem(item) ? gmr_GetEmitterPath(item) : nullptr;
}

// The order of calls matters because ImGui's item queries answer for the last widget submitted.
// The rectangle is taken straight after the drag, before the tooltip call can put anything else in
// its place.
PropertyRect RecordingDrag(Editor *editor, const PropertyRow *row, gmr_effect_descriptor *item, const RecordingDragDesc &desc,
                           float *value)
{
    PropertyRect rect{};
    gmr_str128 label;
    ImGui::SetNextItemWidth(kRowWidth);
    editor->PropertyDragFloat(item, desc.key, RowLabel(&label, row, desc.label), value, desc.speed, desc.minimum,
                              desc.maximum, desc.format, desc.preview_mode, nullptr);
    ExtendToLastItem(&rect, true);
    editor->ShowTooltip(desc.tooltip, false);
    return rect;
}

PropertyRect RecordingCheckbox(Editor *editor, const PropertyRow *row, gmr_effect_descriptor *item,
                               const RecordingCheckboxDesc &desc, uint32_t *flags, bool *recorded)
{
    PropertyRect rect{};
    gmr_str128 label;
    ImGui::SetNextItemWidth(kRowWidth);
    const bool changed = editor->PropertyCheckboxFlags(item, desc.key, RowLabel(&label, row, desc.label), flags,
                                                       desc.flag, desc.preview_mode, nullptr);
    // `recorded` may be null, for rows that have nothing to do on a click. The caller still has to
    // show desc.tooltip itself once this returns.
    if (recorded) *recorded = changed;
    ExtendToLastItem(&rect, true);
    return rect;
}

} // namespace path_rows

using namespace path_rows;

//-----------------------------------------------------------------------------
// [SECTION] Path rebuild and colour rebake
//-----------------------------------------------------------------------------

void Editor::RebuildPathAndPreview(gmr_emitter_path *path)
{
    if (!path) return;
    {
        // A build frees and reallocates the node arrays and the distance table.
        StageEditGuard guard(preview_stage);
        gmr_BuildPath(path);
    }
    // The inner scope has ended the guard by now, so the build is complete and the preview refresh
    // below runs outside it. Without a valid selected effect and ribbon there are no sampled
    // points to renew, and the rebuilt path is all that is needed.
    if (!HasValidSelectedEffect() || !HasValidSelectedRibbon()) return;
    // Particle emitters read their path directly; a ribbon's running state holds points sampled
    // from its two paths, which are sampled again.
    gmr_effect_library *library = selected_ribbon->library;
    // Both slots are compared because the edited path may be the ribbon's own path or its morph
    // target. `path` is not null here, so a slot that has no path cannot match by accident.
    if (path == LibraryPath(library, selected_ribbon->path_index) ||
        path == LibraryPath(library, selected_ribbon->second_path_index))
        UpdatePreviewForPath(path);
}

// The steps build on each other: the node's neighbours, then the library's colour ramp, then the
// ramp texture, then the emitter's ramp index, then the upload of emitter properties. Changing the
// order would let a later step work from data that an earlier one has not refreshed yet.
void Editor::AfterColorNodeEdit(gmr_effect_descriptor *item, gmr_graph *graph)
{
    // The test for an empty graph is needed because the address of node 0 is taken below.
    if (!IsLiveItem(item) || !graph || graph->nodes.size() == 0) return;
    {
        StageEditGuard guard(preview_stage);
        gmr_UpdateGraphNodeNeighbours(graph, &graph->nodes[0]);
        if (item->library) gmr_UpdateColorRamp(item->library, item->property_graph_set);
    }
    // The texture rebuild sits between two separate guards, so it runs with neither held. The
    // emitter's index is refreshed only after it, under a guard of its own.
    test_seams.rebuild_color_ramp_texture(*this);
    {
        StageEditGuard guard(preview_stage);
        gmr_UpdateEmitterColorRampIndex(item);
    }
    test_seams.upload_emitter_gpu_properties(*this);
    // The remaining steps are for ribbon emitters only. Their paths are refreshed if they have
    // one, and both graph upload flags are raised whether they have one or not.
    if (item->type != gmr_descriptor_ribbon_emitter) return;
    if (gmr_GetEmitterPath(item)) RefreshSelectedItemPaths();
    gpu_graph_upload_flags[0] = gpu_graph_upload_flags[1] = 1;
}

//-----------------------------------------------------------------------------
// [SECTION] Path graph rows
//-----------------------------------------------------------------------------

namespace {

// In these four descriptions the drag speed equals the last digit the format shows: 0.1 with one
// decimal, 0.001 with three. Keep the two in step, or a slow drag changes the value without the
// display showing it. Members left out, such as the dial mode here, keep the defaults of
// GraphRowDesc.
constexpr GraphRowDesc kArcOffset{.label = "Path Arc Offset##base", .id = "arcoffset", .tooltip = 38,
                                  .preview_mode = graph_preview_restart_if_stale,
                                  .commit_mode = graph_commit_on_release, .speed = 0.1f, .minimum = 0.0f,
                                  .maximum = 359.0f, .format = "%.1f"};
constexpr GraphRowDesc kArcSize{.label = "Path Arc Size##base", .id = "arcsize", .tooltip = 39,
                                .preview_mode = graph_preview_restart_if_stale, .commit_mode = graph_commit_on_release,
                                .speed = 0.1f, .minimum = 0.0f, .maximum = 359.0f, .format = "%.1f",
                                .dial_mode = dial_range};
constexpr GraphRowDesc kExtrusionAmount{.label = "Path Extrusion Amount##base", .id = "extrusion", .tooltip = 194,
                                        .preview_mode = graph_preview_restart_if_stale,
                                        .commit_mode = graph_commit_on_release, .speed = 0.1f, .minimum = 0.0f,
                                        .maximum = 99999.0f, .format = "%.1f"};
constexpr GraphRowDesc kScaleVariation{.label = "Scale Variation##pathgraphs", .id = "scalevariationpath",
                                       .tooltip = 191, .preview_mode = graph_preview_restart_if_stale,
                                       .commit_mode = graph_commit_on_release, .speed = 0.001f, .minimum = 0.0f,
                                       .maximum = 100.0f, .format = "%.3f"};

} // namespace

GMR_GRAPH_ROW(DrawPathArcOffsetRow, emitter, kArcOffset)
GMR_GRAPH_ROW(DrawPathArcSizeRow, emitter, kArcSize)
GMR_GRAPH_ROW(DrawPathExtrusionAmountRow, emitter, kExtrusionAmount)
GMR_GRAPH_ROW(DrawPathScaleVariationRow, emitter, kScaleVariation)

//-----------------------------------------------------------------------------
// [SECTION] Path rows with their own widgets
//-----------------------------------------------------------------------------

namespace {

// Wider than kRowWidth because three number fields share it.
constexpr float kOffsetWidth = 200.0f;
constexpr const char *kCenterPathTip = "Center path (set offset so the path is centered at the origin)";

// A checkbox of DrawPathPositionSamplingRow. It needs two labels because ImGui derives a widget's
// identity from the whole string, including the part after "##" that is not displayed. The same
// box can then stand in the search results without sharing an identity with the one in its group.
struct SamplingBox {
    const char *label;
    const char *search_label;
    // The bit in the emitter's property_flags that the box switches.
    uint32_t flag;
    const char *key;
    uint32_t tooltip;
};

constexpr SamplingBox kSamplingBoxes[] = {
    {"Velocity Overtime##path_point", "Velocity Overtime##searchpath_point", gmr_property_alt_velocity_lifetime_sampling,
     "alt_velocity_lifetime_sampling", 199},
    {"Color Overtime##path_point", "Color Overtime##searchpath_point", gmr_property_alt_color_lifetime_sampling,
     "alt_color_lifetime_sampling", 200},
    {"Size Overtime##path_point", "Size Overtime##searchpath_point", gmr_property_alt_size_lifetime_sampling,
     "alt_size_lifetime_sampling", 201},
};

struct RotationDial {
    const char *label;
    // The limits are in degrees, while the value handed to DrawRotationDial is in radians.
    float min_degrees, max_degrees;
    int dial_mode;
    const char *key;
    uint32_t tooltip;
};

// The range stops at one full turn. Pitch and yaw below have limits so wide, about 277 turns
// either way, that they can be dragged round and round without meeting a stop.
constexpr RotationDial kRangeDial = {"Rotation Range", 0.0f, 360.0f, 2, "path_rotation_range", 210};
constexpr RotationDial kPitchDial = {"Rotation Pitch", -99999.0f, 99999.0f, 1, "path_rotation_pitch", 212};
constexpr RotationDial kYawDial = {"Rotation Yaw", -99999.0f, 99999.0f, 1, "path_rotation_yaw", 214};

// Draws one dial and adds it to the row's rectangle: `first` starts the rectangle at this dial,
// false widens the one already there. The value changes in place while dragging, and a data change
// is recorded only when OnPropertyEdited reports one for this dial. That call has to stay ahead of
// the next widget, since it concerns the last one drawn.
void DrawRotationDial(Editor *editor, const PropertyRow *row, gmr_effect_descriptor *item, const RotationDial &dial,
                      float *radians, PropertyRect *rect, bool first)
{
    gmr_str128 label;
    ImGui::SetNextItemWidth(kRowWidth);
    AngleDial(RowLabel(&label, row, dial.label), radians, editor->seconds_per_update, 0.1f, dial.min_degrees,
              dial.max_degrees, "%.1f", dial.dial_mode, 0.0f, nullptr);
    ExtendToLastItem(rect, first);
    if (editor->OnPropertyEdited(4, 1, nullptr)) editor->RecordPropertyChange(item, dial.key, nullptr, nullptr, -1);
    editor->ShowTooltip(dial.tooltip, false);
}

// An unsigned drag of the path that restarts the preview on every changed frame, so the new count
// of paths shows while it is dragged.
PropertyRect DrawPathCountDrag(Editor *editor, const PropertyRow *row, gmr_effect_descriptor *item, const char *text,
                               const char *key, uint32_t *value, uint32_t minimum, uint32_t maximum, uint32_t tooltip)
{
    PropertyRect rect{};
    gmr_str128 label;
    ImGui::SetNextItemWidth(kRowWidth);
    ImGui::DragScalar(RowLabel(&label, row, text), ImGuiDataType_U32, value, 1.0f, &minimum, &maximum, nullptr, 0);
    ExtendToLastItem(&rect, true);
    // IsItemEdited answers for the last widget submitted, so it is read next to the drag and kept.
    // The restart waits until the recording and the tooltip are done.
    const bool edited = ImGui::IsItemEdited();
    if (editor->OnPropertyEdited(4, 1, nullptr)) editor->RecordPropertyChange(item, key, nullptr, nullptr, -1);
    editor->ShowTooltip(tooltip, false);
    if (edited) editor->RestartPreviewEffect(0.0f);
    return rect;
}

// The handle is edited as one three-float vector.
static_assert(offsetof(gmr_emitter_path, path_handle_z) == offsetof(gmr_emitter_path, path_handle_x) + 2 * sizeof(float));

// Moves the handle so the built nodes' bounding box is centred on the origin.
void CenterPathHandle(gmr_emitter_path *path)
{
    // A path that has not been built has no bounding box, so the handle stays where it is.
    if (!path->nodes.x || path->path_node_count == 0) return;
    // The box starts from the first node and not from zero. Starting from zero would always
    // include the origin and give a wrong centre for a path that lies wholly to one side of it.
    float low[3] = {path->nodes.x[0], path->nodes.y[0], path->nodes.z[0]};
    float high[3] = {low[0], low[1], low[2]};
    for (uint32_t i = 1; i < path->path_node_count; ++i) {
        const float node[3] = {path->nodes.x[i], path->nodes.y[i], path->nodes.z[i]};
        for (int k = 0; k < 3; ++k) {
            low[k] = std::min(low[k], node[k]);
            high[k] = std::max(high[k], node[k]);
        }
    }
    float *handle = &path->path_handle_x;
    // The middle of the box is subtracted from the present handle, which counts on a rebuild
    // shifting the nodes by as much as the handle moved. With node x from 2 to 6 and a handle x of
    // 1, the middle is 4 and the handle becomes -3; the rebuilt nodes then run from -2 to 2. The
    // nodes are not touched here, so the caller must rebuild the path.
    for (int k = 0; k < 3; ++k) handle[k] -= (low[k] + high[k]) * 0.5f;
}

} // namespace

PropertyRect DrawPathPositionSamplingRow(PropertyRow *row, Editor *editor, gmr_effect_descriptor *,
                                         gmr_effect_descriptor *emitter, PropertyChangeList *, uint64_t)
{
    PropertyRect rect{};
    if (!IsLiveItem(emitter)) return rect;
    ImGui::TextWrapped("Check below to sample lifetime graphs based on the particle's position on the path");
    // The rectangle begins at the first checkbox, so the explaining text above is not part of it.
    bool first = true;
    for (const SamplingBox &box : kSamplingBoxes) {
        // `row` may be null, in which case the ordinary label is used.
        const char *label = row && row->in_search_results ? box.search_label : box.label;
        const bool recorded =
            editor->PropertyCheckboxFlags(emitter, box.key, label, &emitter->property_flags, box.flag, 4, nullptr);
        ExtendToLastItem(&rect, first);
        first = false;
        // The restart belongs to the box just clicked and happens only for a recorded change, not
        // on every frame the row is drawn.
        if (recorded) editor->RestartPreviewEffect(0.0f);
        editor->ShowTooltip(box.tooltip, false);
    }
    return rect;
}

PropertyRect DrawPathExtrusionTypeRow(PropertyRow *row, Editor *editor, gmr_effect_descriptor *,
                                      gmr_effect_descriptor *emitter, PropertyChangeList *, uint64_t reserved)
{
    PropertyRect rect{};
    gmr_emitter_path *path = RowPath(emitter, reserved);
    if (!path) return rect;
    // The position in these arrays is the value stored in path_extrusion_type: 0 for arc, 1 for
    // linear. HasArcExtrudedPath and HasLinearExtrudedPath ask for the same numbers, so the order
    // must not change.
    static constexpr const char *kLabels[2] = {"Arc Extrusion", "Linear Extrusion"};
    static constexpr uint32_t kTooltips[2] = {192, 193};
    ImGui::SetNextItemWidth(kRowWidth);
    // RadioButton works on an int, so the stored unsigned type goes through a copy and is written
    // back only on a click.
    int chosen = (int)path->path_extrusion_type;
    for (int value = 0; value < 2; ++value) {
        gmr_str128 label;
        // The type is stored on the click itself, so the preview refresh of the commit shows it.
        if (ImGui::RadioButton(RowLabel(&label, row, kLabels[value]), &chosen, value))
            path->path_extrusion_type = (uint32_t)chosen;
        ExtendToLastItem(&rect, value == 0);
        if (value == 0) ImGui::SameLine();
        // The check stands inside the loop because it concerns the button just drawn; SameLine
        // only moves the cursor and submits no widget. `value` is therefore the type whose name
        // goes into the record.
        if (editor->OnPropertyEdited(4, 1, nullptr))
            editor->RecordPropertyChange(emitter, "path_extrusion_type", "path extrusion type",
                                         NameOrUnknown(*editor, name_table_path_extrusion, (uint32_t)value), -1);
        editor->ShowTooltip(kTooltips[value], false);
    }
    return rect;
}

PropertyRect DrawPathMorphRow(PropertyRow *row, Editor *editor, gmr_effect_descriptor *, gmr_effect_descriptor *emitter,
                              PropertyChangeList *, uint64_t)
{
    PropertyRect rect{};
    if (!IsLiveItem(emitter)) return rect;
    gmr_str128 label;
    const bool recorded = editor->PropertyCheckboxFlags(emitter, "ribbon_path_morph",
                                                        RowLabel(&label, row, "Enable Path Morphing"),
                                                        &emitter->ribbon_flags, gmr_ribbon_path_morph, 3, nullptr);
    ExtendToLastItem(&rect, true);
    // The morph target is made once, from the path as it is now; switching morphing off keeps it.
    if (recorded && !LibraryPath(emitter->library, emitter->second_path_index)) {
        const int32_t second = editor->ClonePath(emitter);
        // A negative result means no copy was made. The emitter then keeps its old index and the
        // preview is left alone.
        if (second >= 0) {
            // The index is stored first, so that the edited pair and the preview update after it
            // already find the new path on the emitter.
            emitter->second_path_index = (uint32_t)second;
            editor->SetEditedPath((int32_t)emitter->path_index, second);
            editor->UpdatePreviewAfterEdit(3);
        }
    }
    ImGui::SameLine();
    editor->ShowTooltip(232, false);
    return rect;
}

PropertyRect DrawPathOffsetRow(PropertyRow *row, Editor *editor, gmr_effect_descriptor *, gmr_effect_descriptor *emitter,
                               PropertyChangeList *, uint64_t reserved)
{
    PropertyRect rect{};
    gmr_emitter_path *path = RowPath(emitter, reserved);
    if (!path) return rect;
    ImGui::SetNextItemWidth(kOffsetWidth);
    ImGui::DragFloat3(row && row->in_search_results ? "Offset##pathssearch" : "Offset##paths", &path->path_handle_x,
                      0.01f, -1000.0f, 1000.0f, "%.3f", 0);
    ExtendToLastItem(&rect, true);
    // The path is rebuilt on every frame the drag changes the handle, so the preview follows the
    // mouse. The record on the next line is made separately, when OnPropertyEdited reports the
    // edit.
    if (ImGui::IsItemEdited()) editor->RebuildPathAndPreview(path);
    if (editor->OnPropertyEdited(4, 1, nullptr)) editor->RecordPathHandleChange(emitter, path);
    if (path->path_node_count >= 4) {
        ImGui::SameLine();
        gmr_str128 label;
        // Its own identifier in the search results, as every widget of a row has.
        label.setf("%s##center_path%s", kIconCentrePath, row && row->in_search_results ? "search" : "");
        if (ImGui::Button(label.c_str())) {
            // A click is a complete edit, so it is recorded at once without asking
            // OnPropertyEdited. The rebuild must follow the new handle directly: until then the
            // nodes still describe the old position, and centring again would subtract the same
            // middle twice.
            CenterPathHandle(path);
            editor->RebuildPathAndPreview(path);
            editor->AfterPathEdit(nullptr, path, false);
            editor->RecordPathHandleChange(emitter, path);
        }
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", kCenterPathTip);
    }
    // Called on every frame the row is drawn, whether or not anything was edited.
    editor->AfterPathEdit(nullptr, path, false);
    editor->ShowTooltip(190, false);
    // Only the far corner moves, to that of the last widget submitted, so the rectangle can take
    // in what was drawn to the right of the drag. The near corner stays where the drag began.
    rect.max = ImGui::GetItemRectMax();
    return rect;
}

PropertyRect DrawReversePathRow(PropertyRow *row, Editor *editor, gmr_effect_descriptor *, gmr_effect_descriptor *emitter,
                                PropertyChangeList *, uint64_t reserved)
{
    PropertyRect rect{};
    gmr_emitter_path *path = RowPath(emitter, reserved);
    // Both tests are needed: a path given through `reserved` can be there without a live emitter,
    // and the emitter's library and second index are read next.
    if (!path || !IsLiveItem(emitter)) return rect;
    gmr_emitter_path *partner = LibraryPath(emitter->library, emitter->second_path_index);
    // When the row is showing the second path itself, that path is not its own partner, and the
    // edit concerns it alone.
    if (partner == path) partner = nullptr;
    gmr_str128 label;
    ImGui::CheckboxFlags(RowLabel(&label, row, "Reverse Path Direction"), &path->path_flags,
                         gmr_path_reverse_direction);
    ExtendToLastItem(&rect, true);
    if (editor->OnPropertyEdited(4, 1, nullptr)) {
        // A morph target runs the same way as the path it morphs from.
        if (partner) {
            // Only the direction bit is copied. The partner's other flags, such as the one
            // limiting its rotation range to yaw, are its own and stay as they are.
            partner->path_flags = (partner->path_flags & ~(uint32_t)gmr_path_reverse_direction) |
                                  (path->path_flags & gmr_path_reverse_direction);
            // The partner needs a rebuild of its own here, because the AfterPathEdit call below is
            // given only `path`.
            editor->RebuildPathAndPreview(partner);
        }
        editor->RecordPropertyChange(emitter, "path_reverse_direction", nullptr, nullptr, partner ? 2 : 0);
    }
    editor->AfterPathEdit(nullptr, path, false);
    editor->ShowTooltip(198, false);
    return rect;
}

PropertyRect DrawMaximumActivePathsRow(PropertyRow *row, Editor *editor, gmr_effect_descriptor *,
                                       gmr_effect_descriptor *emitter, PropertyChangeList *, uint64_t reserved)
{
    gmr_emitter_path *path = RowPath(emitter, reserved);
    if (!path) return PropertyRect{};
    // At least one path stays active. UsesPathRotationCycle holds only from two upwards, so
    // dragging this down to 1 turns that predicate off.
    return DrawPathCountDrag(editor, row, emitter, "Maximum Active Paths", "maximum_active_paths",
                             &path->maximum_active_paths, 1, 100, 215);
}

PropertyRect DrawMaximumPathsRow(PropertyRow *row, Editor *editor, gmr_effect_descriptor *, gmr_effect_descriptor *emitter,
                                 PropertyChangeList *, uint64_t reserved)
{
    gmr_emitter_path *path = RowPath(emitter, reserved);
    if (!path) return PropertyRect{};
    // The data key follows the field, maximum_path_cycles, and not the label the user sees. Unlike
    // the active count, this one may go down to 0.
    return DrawPathCountDrag(editor, row, emitter, "Maximum Paths", "maximum_path_cycles", &path->maximum_path_cycles, 0,
                             99999999, 216);
}

PropertyRect DrawPathRotationRangeRow(PropertyRow *row, Editor *editor, gmr_effect_descriptor *,
                                      gmr_effect_descriptor *emitter, PropertyChangeList *, uint64_t reserved)
{
    PropertyRect rect{};
    gmr_emitter_path *path = RowPath(emitter, reserved);
    // A range above zero is what HasPathRotationRange and UsesPathRotationCycle test for, so this
    // dial decides whether they can hold.
    if (path) DrawRotationDial(editor, row, emitter, kRangeDial, &path->path_rotation_range, &rect, true);
    return rect;
}

PropertyRect DrawPathRotationPitchYawRow(PropertyRow *row, Editor *editor, gmr_effect_descriptor *,
                                         gmr_effect_descriptor *emitter, PropertyChangeList *, uint64_t reserved)
{
    PropertyRect rect{};
    gmr_emitter_path *path = RowPath(emitter, reserved);
    if (!path) return rect;
    // Two dials share one rectangle: pitch starts it and yaw widens it, so swapping the calls
    // means swapping the last argument too.
    DrawRotationDial(editor, row, emitter, kPitchDial, &path->path_rotation_pitch, &rect, true);
    DrawRotationDial(editor, row, emitter, kYawDial, &path->path_rotation_yaw, &rect, false);
    return rect;
}

PropertyRect DrawPathRotationLifetimeRow(PropertyRow *row, Editor *editor, gmr_effect_descriptor *,
                                         gmr_effect_descriptor *emitter, PropertyChangeList *, uint64_t reserved)
{
    static constexpr RecordingDragDesc kDesc = {"Rotation Lifetime", "path_rotation_lifetime", 1.0f, 0.0f, 9999999.0f,
                                                "%.3f", 4, 217};
    gmr_emitter_path *path = RowPath(emitter, reserved);
    return path ? RecordingDrag(editor, row, emitter, kDesc, &path->path_rotation_lifetime) : PropertyRect{};
}

PropertyRect DrawPathRotationStaggerRow(PropertyRow *row, Editor *editor, gmr_effect_descriptor *,
                                        gmr_effect_descriptor *emitter, PropertyChangeList *, uint64_t reserved)
{
    static constexpr RecordingDragDesc kDesc = {"Rotation Stagger", "path_rotation_stagger", 1.0f, 0.0f, 9999999.0f,
                                                "%.3f", 4, 218};
    gmr_emitter_path *path = RowPath(emitter, reserved);
    return path ? RecordingDrag(editor, row, emitter, kDesc, &path->path_rotation_stagger) : PropertyRect{};
}

PropertyRect DrawPathRotationYawOnlyRow(PropertyRow *row, Editor *editor, gmr_effect_descriptor *,
                                        gmr_effect_descriptor *emitter, PropertyChangeList *, uint64_t reserved)
{
    static constexpr RecordingCheckboxDesc kDesc = {"Rotation Range on Y Axis Only", "path_rotation_range_yaw_only",
                                                    gmr_path_rotation_range_yaw_only, 4, 211};
    gmr_emitter_path *path = RowPath(emitter, reserved);
    if (!path) return PropertyRect{};
    // Nothing has to happen between the click and the tooltip, so the result of the click is not
    // asked for.
    const PropertyRect rect = RecordingCheckbox(editor, row, emitter, kDesc, &path->path_flags, nullptr);
    editor->ShowTooltip(kDesc.tooltip, false);
    return rect;
}

PropertyRect DrawSpawnOnRibbonRow(PropertyRow *row, Editor *editor, gmr_effect_descriptor *, gmr_effect_descriptor *emitter,
                                  PropertyChangeList *, uint64_t)
{
    // For an emitter that spawns on a ribbon, the grid bit means spawning gradually along its length.
    static constexpr RecordingCheckboxDesc kDesc = {"Spawn Overlength of Ribbon", "spawn_on_grid",
                                                    gmr_state_spawn_on_grid, 4, 243};
    // The flag lives on the emitter and not on a path, so the emitter is tested directly and
    // `reserved` is not used.
    if (!IsLiveItem(emitter)) return PropertyRect{};
    const PropertyRect rect = RecordingCheckbox(editor, row, emitter, kDesc, &emitter->state_flags, nullptr);
    editor->ShowTooltip(kDesc.tooltip, false);
    return rect;
}

//-----------------------------------------------------------------------------
// [SECTION] Layout rows
//-----------------------------------------------------------------------------

PropertyRect DrawPathGraphsOpenRow(PropertyRow *, Editor *, gmr_effect_descriptor *, gmr_effect_descriptor *,
                                   PropertyChangeList *, uint64_t)
{
    const ImVec2 size(-1.0f, -1.0f);
    // The panel stays open when this row returns, so the rows drawn next land inside it.
    // DrawPathGraphsCloseRow has to follow in the same frame to end it.
    BeginGroupPanelNoTitle(&size);
    return PropertyRect{};
}

PropertyRect DrawPathGraphsCloseRow(PropertyRow *, Editor *, gmr_effect_descriptor *, gmr_effect_descriptor *,
                                    PropertyChangeList *, uint64_t)
{
    // Must be paired with an earlier DrawPathGraphsOpenRow, since it ends whatever that row began.
    EndGroupPanelNoTitle();
    return PropertyRect{};
}

PropertyRect DrawPathSeparatorRow(PropertyRow *, Editor *, gmr_effect_descriptor *, gmr_effect_descriptor *,
                                  PropertyChangeList *, uint64_t)
{
    // A gap 5 high. The rectangle returned is empty, as there is no widget to report.
    ImGui::Dummy(ImVec2(0.0f, 5.0f));
    return PropertyRect{};
}

//-----------------------------------------------------------------------------
// [SECTION] Path predicates
//-----------------------------------------------------------------------------

namespace {

bool IsParticleEmitter(const gmr_effect_descriptor *item)
{
    // The liveness test comes first, so the type is read only from a live item.
    return IsLiveItem(item) && item->type == gmr_descriptor_particle_emitter;
}

bool EmitsAlongLineOrPath(const gmr_effect_descriptor *item)
{
    const gmr_emitter_properties *properties = IsLiveItem(item) ? gmr_GetEmitterProperties(item) : nullptr;
    return properties &&
           (properties->emission_type == gmr_emission_line || properties->emission_type == gmr_emission_path);
}

bool HasExtrudedPath(gmr_effect_descriptor *item, uint64_t reserved, uint32_t extrusion_type)
{
    const gmr_emitter_path *path = RowPath(item, reserved);
    // RowPath may return a path while the item is not live; IsParticleEmitter then makes the
    // answer false.
    return IsParticleEmitter(item) && path && path->path_extrusion_type == extrusion_type;
}

} // namespace

bool HasArcExtrudedPath(Editor *, gmr_effect_descriptor *, gmr_effect_descriptor *emitter, uint64_t reserved)
{
    return HasExtrudedPath(emitter, reserved, 0);
}

bool HasLinearExtrudedPath(Editor *, gmr_effect_descriptor *, gmr_effect_descriptor *emitter, uint64_t reserved)
{
    return HasExtrudedPath(emitter, reserved, 1);
}

bool HasPathRotationRange(Editor *, gmr_effect_descriptor *, gmr_effect_descriptor *emitter, uint64_t reserved)
{
    const gmr_emitter_path *path = RowPath(emitter, reserved);
    return path && path->path_rotation_range > 0.0f;
}

bool UsesPathRotationCycle(Editor *, gmr_effect_descriptor *, gmr_effect_descriptor *emitter, uint64_t reserved)
{
    const gmr_emitter_path *path = RowPath(emitter, reserved);
    // Cycling needs a rotation range and at least two active paths to share it out. Written as a
    // negated "greater than", the range test also turns away a value that is not a number.
    if (!path || !(path->path_rotation_range > 0.0f) || path->maximum_active_paths < 2 || !IsLiveItem(emitter))
        return false;
    const uint32_t flags = emitter->state_flags;
    const bool random_grid = (flags & gmr_state_spawn_on_grid) && (flags & gmr_state_grid_spawn_random);
    // A random grid qualifies for every type of emitter, and otherwise only a particle emitter off
    // the grid does. So a particle emitter on a grid without the random bit gives false, and so
    // does a ribbon emitter without the grid bit.
    return random_grid || (IsParticleEmitter(emitter) && !(flags & gmr_state_spawn_on_grid));
}

// For a live emitter this is the exact opposite of IsUsingPathAsTrajectory, but both are false for
// one that is not live, so neither can be replaced by negating the other. An emitter with another
// emission type counts as not using the path even when its trajectory bit is set.
bool IsNotUsingPathAsTrajectory(Editor *, gmr_effect_descriptor *, gmr_effect_descriptor *emitter, uint64_t)
{
    if (!IsLiveItem(emitter)) return false;
    return !EmitsAlongLineOrPath(emitter) || !(emitter->property_flags & gmr_property_use_path_as_trajectory);
}

bool IsUsingPathAsTrajectory(Editor *, gmr_effect_descriptor *, gmr_effect_descriptor *emitter, uint64_t)
{
    // EmitsAlongLineOrPath is false for an item that is not live, which keeps the flags from being
    // read in that case. The two operands must stay in this order.
    return EmitsAlongLineOrPath(emitter) && (emitter->property_flags & gmr_property_use_path_as_trajectory);
}

} // namespace gmr_editor

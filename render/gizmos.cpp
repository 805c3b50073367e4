// The emitter-handle gizmo, path-node picking and the path translate, rotate and scale gizmos:
// hover tests, the press-drag-release state machines and what a release records.

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "editor/shell/editor.h"
#include "editor/shell/test_seams.h"
#include "editor/library_internals.h"
#include "render/gizmo_geometry.h"
#include "render/path_node_transform.h"
#include "render/preview_camera.h"

namespace gmr_editor {

namespace {

constexpr float kRadiansToDegrees = 57.295776f;
constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kPi = 3.14159265f;
// Smallest difference that counts as an edit when typed values are compared. The same bound serves
// offsets, scale changes and angles, which are held in degrees.
constexpr float kValueEpsilon = 1e-7f;

gmr_vec3 Add3(gmr_vec3 a, gmr_vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
gmr_vec3 Sub3(gmr_vec3 a, gmr_vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
gmr_vec3 Scale3(gmr_vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float Length3(gmr_vec3 a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }
gmr_vec3 CameraPosition(const Editor &editor)
{
    return {editor.preview_camera.position.x, editor.preview_camera.position.y, editor.preview_camera.position.z};
}
// Unit vector for an axis code. A code that is none of the three, such as gizmo_axis_none, gives
// the zero vector, so anything scaled along it stays put.
gmr_vec3 AxisOf(int32_t code)
{
    return {code == gizmo_axis_x ? 1.0f : 0.0f, code == gizmo_axis_y ? 1.0f : 0.0f, code == gizmo_axis_z ? 1.0f : 0.0f};
}

// Both sets of arrays must hold at least count floats and must not overlap, since memcpy is used.
// The destination is written through its pointers even though the struct itself is const.
void CopyNodes(const gmr_path_node_arrays &from, const gmr_path_node_arrays &to, int32_t count)
{
    memcpy(to.x, from.x, sizeof(float) * (size_t)count);
    memcpy(to.y, from.y, sizeof(float) * (size_t)count);
    memcpy(to.z, from.z, sizeof(float) * (size_t)count);
}

// Detects an edit that did not come from a drag: drags write values and previous_values together,
// so a difference means something else changed values. with_uniform is passed as true by the scale
// gizmo, as the other two do not use the uniform factor.
bool ValuesChanged(const PathTransform &transform, bool with_uniform)
{
    for (int i = 0; i < 3; ++i)
        if (std::fabs(transform.values[i] - transform.previous_values[i]) > kValueEpsilon) return true;
    return with_uniform && std::fabs(transform.uniform_scale - transform.previous_uniform_scale) > kValueEpsilon;
}

// Writes the baseline along with the values, so ValuesChanged sees no difference afterwards.
// Without this, an offset already applied to the nodes would be applied again on the next frame.
void SetValues(PathTransform &transform, gmr_vec3 v)
{
    transform.values[0] = transform.previous_values[0] = v.x;
    transform.values[1] = transform.previous_values[1] = v.y;
    transform.values[2] = transform.previous_values[2] = v.z;
}

// The edited path and its selected range, mirrored for a path stored in reverse.
struct PathGizmoRange {
    // first and last are inclusive and in stored node order, after any mirroring. nodes refers to
    // the path's own arrays, so writing through it changes the path directly.
    gmr_emitter_path *path;
    int32_t count, first, last;
    gmr_path_node_arrays nodes;
};

// Control points from the nodes: the build adds the handle, so it comes off here.
void WriteBackControlPoints(gmr_emitter_path *path, int32_t count)
{
    const bool reversed = (path->path_flags & gmr_path_reverse_direction) != 0;
    const gmr_vec3 handle{path->path_handle_x, path->path_handle_y, path->path_handle_z};
    // The smaller of the two counts bounds the loop, so neither the control points nor the node
    // arrays are overrun when their lengths differ.
    const int32_t points = std::min<int32_t>((int32_t)path->points.size(), count);
    for (int32_t i = 0; i < points; ++i) {
        // A reversed path keeps its nodes back to front relative to its points. With count 5,
        // point 0 takes node 4 and point 4 takes node 0.
        const int32_t j = reversed ? count - 1 - i : i;
        path->points.data[i] = Sub3(gmr_vec3{path->nodes.x[j], path->nodes.y[j], path->nodes.z[j]}, handle);
    }
}

} // namespace

// Makes room for count nodes in one of three buffers: slot 0 is the drag and chain copy, 1 the
// display copy, 2 the partner's display copy. A count of 0 still reserves one node. Callers must
// check the result before copying into the arrays.
bool Editor::ReservePathArrays(uint32_t slot, uint32_t count)
{
    gmr_soa_buffer *buffers[3] = {&path_scratch_nodes, &path_display_nodes, &partner_display_nodes};
    if (slot >= 3) return false;
    return gmr__init_path_node_soa(buffers[slot], &path_scratch_arrays[slot], std::max<uint32_t>(count, 1));
}

// Builds the picking ray under the cursor. The seam fills both the direction and a world point;
// which of them is used depends on the view mode.
void Editor::GizmoMouseRay(gmr_vec3 *origin, gmr_vec3 *direction)
{
    gmr_vec3 world{};
    test_seams.mouse_ray(*this, direction, &world);
    const gmr_preview_camera_settings *settings = ShownCameraSettings();
    // The flat view needs parallel rays: each starts at z = 10 above the cursor's world x and y
    // and points straight down -z, replacing the seam's direction. Otherwise the ray leaves the
    // camera position and keeps that direction.
    if (settings && settings->preview_camera_view_mode == view_mode_flat) {
        *origin = {world.x, world.y, 10.0f};
        *direction = {0.0f, 0.0f, -1.0f};
    } else {
        *origin = CameraPosition(*this);
    }
}

//-----------------------------------------------------------------------------
// Emitter handle
//-----------------------------------------------------------------------------

void Editor::UpdateEmitterHandleGizmo()
{
    // Runs once per frame as a small state machine: hover and press while idle, then move while
    // the button is held, then record on release. Losing a precondition drops back to idle.
    gmr_effect_descriptor *emitter = selected_emitter;
    const bool usable = HasValidSelectedEffect() && handle_gizmo_enabled && emitter &&
                        (emitter->type == gmr_descriptor_particle_emitter || emitter->type == gmr_descriptor_ribbon_emitter) &&
                        !(emitter->state_flags & gmr_state_emitter_handle_auto_center) && preview_view_visible;
    if (!usable) {
        // A drag left half-way is undone: nothing records the moved offset.
        if (handle_dragging && emitter) {
            emitter->emitter_handle_x = handle_drag_offset.x;
            emitter->emitter_handle_y = handle_drag_offset.y;
            emitter->emitter_handle_z = handle_drag_offset.z;
        }
        handle_hover_axis = handle_active_axis = gizmo_axis_none;
        handle_dragging = false;
        return;
    }
    gmr_vec3 origin, direction;
    GizmoMouseRay(&origin, &direction);
    const gmr_vec3 offset{emitter->emitter_handle_x, emitter->emitter_handle_y, emitter->emitter_handle_z};
    const gmr_vec3 handle = Add3(effect_position, offset);
    // Axis length follows the camera distance so the handle keeps roughly the same size on screen,
    // within 0.1 to 5 units. At distance 10 it is 1.5; at distance 40 the computed 6 is capped to
    // 5.
    const float size = std::max(0.1f, 0.15f * Length3(Sub3(CameraPosition(*this), handle)));
    const float length = std::min(size, 5.0f);

    if (!handle_dragging) {
        // Hover keeps its last value while the cursor is outside the preview, which is why the
        // press below tests mouse_over_preview again.
        if (mouse_over_preview) handle_hover_axis = PickGizmoAxis(origin, direction, handle, length, 0.08f * length);
        if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) && handle_hover_axis != gizmo_axis_none && mouse_over_preview) {
            handle_active_axis = handle_hover_axis;
            handle_dragging = true;
            // Remembers where along the axis the press landed. Subtracting it later makes the
            // handle move by the cursor's travel instead of jumping to the cursor.
            handle_drag_parameter = RayAxisParameter(origin, direction, handle, AxisOf(handle_active_axis));
            handle_drag_offset = offset;
            handle_drag_position = handle;
        }
        return;
    }
    const gmr_vec3 axis = AxisOf(handle_active_axis);
    if (ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
        // Travel is measured from the handle position at the press, not from the moving handle, so
        // errors do not build up over frames. A press at 0.4 along x with the cursor now at 1.1
        // gives 0.7, turning a starting offset of 2 into 2.7.
        const float moved = RayAxisParameter(origin, direction, handle_drag_position, axis) - handle_drag_parameter;
        const gmr_vec3 next = Add3(handle_drag_offset, Scale3(axis, moved));
        emitter->emitter_handle_x = next.x;
        emitter->emitter_handle_y = next.y;
        emitter->emitter_handle_z = next.z;
        OnPropertyEdited(4, 0, nullptr);
        return;
    }
    // Reached when the button is no longer down. The whole drag becomes one recorded entry
    // covering all three components, though just one axis moved.
    static const char *const kKeys[3] = {"emitter_handle_x", "emitter_handle_y", "emitter_handle_z"};
    char text[96];
    snprintf(text, sizeof(text), "%f, %f, %f", emitter->emitter_handle_x, emitter->emitter_handle_y,
             emitter->emitter_handle_z);
    test_seams.record_value_change_entry(*this, emitter, kKeys, 3, "emitter offset", text);
    handle_dragging = false;
    handle_active_axis = gizmo_axis_none;
}

//-----------------------------------------------------------------------------
// Node selection
//-----------------------------------------------------------------------------

void Editor::UpdatePathNodeSelection()
{
    PathSelection &selection = path_selection;
    // With no path to show or edit, the selection itself is dropped. The next check is milder: it
    // clears the hover but keeps the selected range, so a drag does not lose it.
    if (edited_path_index < 0 || (!draw_outlines && !edit_mode) || active_preview_tab != 0 || !preview_view_visible) {
        selection.first = selection.last = selection.hovered = -1;
        return;
    }
    gmr_emitter_path *path = GetEditedPath();
    // A drag of the effect across the preview passes over nodes: none may catch the cursor, or the
    // effect would stop under it.
    if (handle_dragging || path_gizmo_dragging || effect_drag_restarted || !path || path->path_node_count < 4) {
        selection.hovered = -1;
        return;
    }
    if (!selected_edit_state) return;
    // Picking reads the overlay's display copy: never more nodes than it holds.
    const int32_t count = (int32_t)std::min(path->path_node_count, path_display_nodes.capacity);
    gmr_vec3 origin, direction;
    GizmoMouseRay(&origin, &direction);
    // The pick radius is 1% of the camera distance, with a floor of 0.005: at distance 10 a node
    // catches the cursor within 0.1.
    const float threshold = std::max(0.005f, 0.01f * Length3(Sub3(CameraPosition(*this), effect_position)));
    auto pick = [&](int32_t excluded) {
        return PickPathNode(origin, direction, count, effect_position, threshold, excluded);
    };
    // Gizmo handles take priority over nodes: while an axis of either gizmo is hovered, no node
    // is, even if one lies beneath the handle.
    const bool free_hover = mouse_over_preview && handle_hover_axis == gizmo_axis_none && path_gizmo_hover == gizmo_axis_none;
    selection.hovered = free_hover ? pick(-1) : -1;

    const ImGuiIO &io = ImGui::GetIO();
    // The anchor lives as long as Shift is held. Letting go forgets it, so the next Shift+click
    // chooses a new one.
    if (!io.KeyShift) selection.shift_anchor = -1;
    if (!ImGui::IsMouseClicked(ImGuiMouseButton_Left) || selection.click_consumed || !mouse_over_preview ||
        handle_hover_axis != gizmo_axis_none)
        return;
    int32_t node = selection.hovered;
    // A click on empty space clears the range. A press on a path gizmo also has hovered at -1, so
    // it must be stopped before this point, by path_gizmo_dragging being set already or by
    // click_consumed.
    if (node < 0) {
        selection.first = selection.last = -1;
        return;
    }
    PathTransform &transform = path_transform;
    // Ctrl+click inside the selected range, in rotate or scale mode, makes that node the pivot and
    // leaves the range alone. Outside the range or in translate mode it falls through to an
    // ordinary selection click.
    if (io.KeyCtrl && (transform.gizmo_mode == 1 || transform.gizmo_mode == 2) && selected_edit_state->path_transform_open &&
        selection.first <= node && node <= selection.last) {
        transform.pivot_node = node;
        test_seams.update_path_gizmo_pivot(*this, path, node);
        selection.click_consumed = true;
        // Values entered for the old pivot no longer apply. Both copies are zeroed together so
        // that the reset is not taken for an edit that moves the nodes.
        for (int i = 0; i < 3; ++i) transform.values[i] = transform.previous_values[i] = 0.0f;
        return;
    }
    transform.pivot_node = -1;
    // Looks for another node under the cursor with the given one excluded, and falls back to the
    // excluded node when nothing else is there, so the result is a valid index.
    auto repick = [&](int32_t excluded) {
        const int32_t behind = pick(excluded);
        return behind >= 0 ? behind : excluded;
    };
    // Shift extends the range from a fixed anchor. With node 3 selected, Shift+click on 7 gives
    // 3..7; a further one on 5 gives 3..5, and one on 1 gives 1..3. Without a single selected node
    // to anchor on, the first Shift+click just selects its node, which becomes the anchor of the
    // next.
    if (io.KeyShift) {
        if (selection.shift_anchor < 0) {
            if (selection.first >= 0 && selection.first == selection.last) {
                selection.shift_anchor = selection.first;
            } else {
                selection.first = selection.last = node;
                node = -2; // nothing more this click
            }
        }
        if (node >= 0) {
            // other is the end of the range away from the anchor. Clicking that end again tries a
            // different node at the same spot, since picking the same one would change nothing.
            const int32_t other = selection.first == selection.shift_anchor ? selection.last : selection.first;
            if (node == other) node = repick(node);
            selection.first = std::min(node, selection.shift_anchor);
            selection.last = std::max(node, selection.shift_anchor);
        }
    } else {
        // Clicking the one selected node again cycles through nodes lying on top of each other.
        if (selection.first == node && selection.last == node) node = repick(node);
        selection.first = selection.last = node;
    }
    if (transform.pivot_node == -1) test_seams.update_path_gizmo_pivot(*this, path, -1);
    selection.changed = true;
    selection.click_consumed = true;
}

//-----------------------------------------------------------------------------
// Path gizmos
//-----------------------------------------------------------------------------

namespace {

// The common preconditions of a path gizmo in `mode`. A drag cut short by losing them is
// cancelled: the nodes return to the press's copy, which nothing else would restore.
bool BeginPathGizmo(Editor &editor, int32_t mode, PathGizmoRange *range)
{
    // The three gizmos share the hover, active and drag fields. A gizmo whose mode is not current
    // must return without touching them, or it would cancel the drag of the one that is.
    if (editor.path_transform.gizmo_mode != mode || !editor.selected_edit_state) return false;
    gmr_emitter_path *path = editor.edited_path_index >= 0 ? editor.GetEditedPath() : nullptr;
    const bool ready = editor.selected_edit_state->path_transform_open && path && editor.preview_view_visible &&
                       editor.path_selection.first >= 0 && path->path_node_count > 3 &&
                       gmr__path_usable_nodes(path) == path->path_node_count;
    if (!ready) {
        // Only the nodes need restoring, because control points are not written until release. The
        // capacity test keeps the copy from reading beyond the scratch buffer if the path now has
        // more nodes.
        if (editor.path_gizmo_dragging && path && gmr__path_usable_nodes(path) > 0 &&
            path->path_node_count <= editor.path_scratch_nodes.capacity)
            CopyNodes(editor.path_scratch_arrays[0], path->nodes, (int32_t)path->path_node_count);
        editor.path_gizmo_hover = editor.path_gizmo_active = gizmo_axis_none;
        editor.path_gizmo_dragging = false;
        return false;
    }
    const int32_t n = (int32_t)path->path_node_count;
    // Clamped because the selection may hold indices from a time when the path had more nodes;
    // last is also kept from falling below first.
    int32_t first = std::min(editor.path_selection.first, n - 1);
    int32_t last = std::min(std::max(first, editor.path_selection.last), n - 1);
    if (path->path_flags & gmr_path_reverse_direction) {
        // The selection counts from the visible start, the arrays from the stored one. With 10
        // nodes, 2..4 becomes 5..7. The new first is held aside because the old first is still
        // needed to compute last.
        const int32_t mirrored_first = n - 1 - last;
        last = n - 1 - first;
        first = mirrored_first;
    }
    *range = PathGizmoRange{path, n, first, last, path->nodes};
    return true;
}

// The press of a path gizmo: the nodes are copied so that every frame of the drag starts from them.
bool PressPathGizmo(Editor &editor, const PathGizmoRange &range)
{
    // If the reservation fails, no drag starts and the path stays as it was.
    if (!editor.ReservePathArrays(0, (uint32_t)range.count)) return false;
    CopyNodes(range.nodes, editor.path_scratch_arrays[0], range.count);
    editor.path_gizmo_active = editor.path_gizmo_hover;
    editor.path_gizmo_dragging = true;
    return true;
}

// The order matters: the build works from the control points, so they must receive the dragged
// nodes before the rebuild, and the undo entry is recorded once the path is in its final state.
void ReleasePathGizmo(Editor &editor, const PathGizmoRange &range)
{
    WriteBackControlPoints(range.path, range.count);
    test_seams.rebuild_path_and_preview(editor, range.path);
    test_seams.record_path_undo(editor, range.path);
    editor.path_gizmo_dragging = false;
    editor.path_gizmo_active = gizmo_axis_none;
}

// Requires the cursor over the preview as well as a hovered axis, since the hover fields are not
// refreshed while the cursor is elsewhere.
bool PathGizmoPressed(const Editor &editor)
{
    return !editor.path_gizmo_dragging && ImGui::IsMouseClicked(ImGuiMouseButton_Left) &&
           editor.path_gizmo_hover != gizmo_axis_none && editor.mouse_over_preview;
}

// A tenth of the camera distance, held between 0.1 and 3, so the apparent size is steady from
// distance 1 to 30: at 10 the gizmo is 1 unit.
float GizmoSize(const Editor &editor)
{
    return std::clamp(0.1f * Length3(Sub3(CameraPosition(editor), editor.path_transform.gizmo_position)), 0.1f, 3.0f);
}

// Type 0 weights the same way in both cases; the other types use one weighting for drags and
// another for typed values.
PathWeighting DragWeighting(int32_t type) { return type == 0 ? path_weighting_whole : path_weighting_drag; }
PathWeighting TypedWeighting(int32_t type) { return type == 0 ? path_weighting_whole : path_weighting_typed; }

// Hover and press of the translate and scale gizmos, which share their three axis handles; true
// when a drag began this frame.
bool HoverOrPressAxisGizmo(Editor &editor, const PathGizmoRange &range, gmr_vec3 origin, gmr_vec3 direction, float size)
{
    const gmr_vec3 centre = editor.path_transform.gizmo_position;
    // Hover is frozen during a drag, so passing over another handle does not switch axes.
    if (!editor.path_gizmo_dragging && editor.mouse_over_preview)
        editor.path_gizmo_hover = PickGizmoAxis(origin, direction, centre, size, 0.08f * size);
    if (!PathGizmoPressed(editor) || !PressPathGizmo(editor, range)) return false;
    // The centre is stored because gizmo_position can follow the nodes during the drag; measuring
    // from a moving centre would feed the motion back into itself.
    editor.path_gizmo_drag_centre = centre;
    editor.path_gizmo_drag_parameter = RayAxisParameter(origin, direction, centre, AxisOf(editor.path_gizmo_active));
    return true;
}

} // namespace

// Dragging recomputes the nodes from the press's copy on each frame, while typed values are
// applied to the live path and rebuilt at once.
void Editor::UpdatePathTranslateGizmo()
{
    PathGizmoRange range;
    if (!BeginPathGizmo(*this, 0, &range)) return;
    PathTransform &transform = path_transform;
    gmr_vec3 origin, direction;
    GizmoMouseRay(&origin, &direction);
    const float size = GizmoSize(*this);
    // This must stay a reference: reserving slot 0, on a press or for a typed chain edit, can
    // update these arrays, and a copy taken here would keep the old pointers.
    const gmr_path_node_arrays &scratch = path_scratch_arrays[0];
    if (HoverOrPressAxisGizmo(*this, range, origin, direction, size)) {
        // the drag begins next frame
    } else if (path_gizmo_dragging && ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
        const gmr_vec3 axis = AxisOf(path_gizmo_active);
        const gmr_vec3 delta =
            Scale3(axis, RayAxisParameter(origin, direction, path_gizmo_drag_centre, axis) - path_gizmo_drag_parameter);
        // Shows the drag's total offset in the values and moves the baseline with it, so the
        // frames after release do not see a typed edit.
        SetValues(transform, delta);
        if (transform.translation_type == path_translation_chain)
            ChainTranslatePathNodes(scratch.x, scratch.y, scratch.z, range.nodes, range.first, range.last, range.count,
                                    delta.x, delta.y, delta.z);
        else
            WeightedTranslatePathNodes(scratch, range.nodes, range.count, range.first, range.last,
                                       transform.influence_count, delta);
        test_seams.update_path_gizmo_pivot(*this, range.path, -1);
    } else if (path_gizmo_dragging) {
        ReleasePathGizmo(*this, range);
    } else if (ValuesChanged(transform, false)) {
        const gmr_vec3 values{transform.values[0], transform.values[1], transform.values[2]};
        if (transform.translation_type == path_translation_chain) {
            // Chain translation takes the total offset from saved nodes, so they are copied once,
            // before the first typed change. Typing 2 and then 3 leaves an offset of 3 from that
            // copy, not 5.
            if (!transform.chain_saved) {
                if (!ReservePathArrays(0, (uint32_t)range.count)) return;
                CopyNodes(range.nodes, scratch, range.count);
                transform.chain_saved = true;
            }
            ChainTranslatePathNodes(scratch.x, scratch.y, scratch.z, range.nodes, range.first, range.last, range.count,
                                    values.x, values.y, values.z);
        } else {
            const gmr_vec3 previous{transform.previous_values[0], transform.previous_values[1], transform.previous_values[2]};
            // Works in place on the live nodes, so only the difference is applied: going from 3 to
            // 5 moves them by 2.
            WeightedTranslatePathNodes(range.nodes, range.nodes, range.count, range.first, range.last,
                                       transform.influence_count, Sub3(values, previous));
        }
        WriteBackControlPoints(range.path, range.count);
        test_seams.rebuild_path_and_preview(*this, range.path);
        test_seams.update_path_gizmo_pivot(*this, range.path, -1);
        SetValues(transform, values);
    }
}

// Rotates about the axes of a frame taken from the selected range, or, in split mode, turns the
// two sides of the path about the range's tangent with a ring for each side.
void Editor::UpdatePathRotateGizmo()
{
    PathGizmoRange range;
    if (!BeginPathGizmo(*this, 1, &range)) return;
    PathTransform &transform = path_transform;
    bool all_zero = true;
    for (int i = 0; i < 3; ++i)
        all_zero = all_zero && std::fabs(transform.values[i]) <= kValueEpsilon &&
                   std::fabs(transform.previous_values[i]) <= kValueEpsilon;
    // The frame is refreshed only while idle with all angles at zero. Recomputing it from rotated
    // nodes would make the axes turn along with them, and later typed angles would act about
    // different axes.
    if (!path_gizmo_dragging && all_zero) PathRangeFrame(range.nodes, range.count, range.first, range.last, path_frame);
    gmr_vec3 origin, direction;
    GizmoMouseRay(&origin, &direction);
    const float radius = GizmoSize(*this);
    const bool split = transform.rotation_type == path_rotation_split;
    const gmr_vec3 tangent = path_frame[2];
    auto side_centre = [&](int32_t code) {
        // The two rings sit 0.3 radii either side of the gizmo along the tangent, so that they can
        // be told apart: x on the negative side, y on the positive.
        return Add3(transform.gizmo_position, Scale3(tangent, (code == gizmo_axis_x ? -0.3f : 0.3f) * radius));
    };
    if (!path_gizmo_dragging && mouse_over_preview) {
        if (split) {
            SideRingPick pick{direction, tangent, origin, radius, 0.15f * radius, gizmo_axis_none};
            // A side's ring is offered only when nodes exist beyond that end of the range: none
            // before node 0, none after the last. Both calls share one pick, which starts as
            // gizmo_axis_none.
            if (range.first > 0) PickSideRing(pick, side_centre(gizmo_axis_x), gizmo_axis_x);
            if (range.first < range.count - 1) PickSideRing(pick, side_centre(gizmo_axis_y), gizmo_axis_y);
            path_gizmo_hover = pick.code;
        } else {
            path_gizmo_hover = PickRotationRing(origin, direction, transform.gizmo_position, radius, 0.15f * radius,
                                                path_frame[0], path_frame[1], path_frame[2]);
        }
    }
    const gmr_path_node_arrays &scratch = path_scratch_arrays[0];
    if (PathGizmoPressed(*this)) {
        if (!PressPathGizmo(*this, range)) return;
        path_gizmo_drag_centre = split ? side_centre(path_gizmo_active) : transform.gizmo_position;
        // Indexing relies on the x, y and z axis codes being consecutive, so that subtracting
        // gizmo_axis_x gives 0, 1 or 2.
        const gmr_vec3 axis = split ? tangent : path_frame[path_gizmo_active - gizmo_axis_x];
        path_gizmo_drag_parameter = RayRingAngle(origin, direction, path_gizmo_drag_centre, axis);
        path_gizmo_last_angle = path_gizmo_drag_parameter;
        path_gizmo_accumulated_angle = 0.0f;
    } else if (path_gizmo_dragging && ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
        const gmr_vec3 axis = split ? tangent : path_frame[path_gizmo_active - gizmo_axis_x];
        const float angle = RayRingAngle(origin, direction, path_gizmo_drag_centre, axis);
        float turned = angle - path_gizmo_last_angle;
        // Takes the short way round where the angle wraps. From 3.1 to -3.1 the raw step is -6.2,
        // corrected to about 0.083. Summing these steps lets a drag go past a full turn, provided
        // the cursor moves less than half a turn per frame.
        if (turned > kPi) turned -= 2.0f * kPi;
        else if (turned < -kPi) turned += 2.0f * kPi;
        path_gizmo_accumulated_angle += turned;
        path_gizmo_last_angle = angle;
        const int32_t slot = path_gizmo_active - gizmo_axis_x;
        // The values are in degrees, whereas the accumulated angle used on the nodes stays in
        // radians.
        transform.values[slot] = transform.previous_values[slot] = path_gizmo_accumulated_angle * kRadiansToDegrees;
        // A split drag passes the same angle for both sides and names the active ring; the typed
        // branch below passes a separate angle for each side and names none.
        if (split)
            SplitRotatePathNodes(scratch, range.nodes, range.count, range.first, transform.pivot, tangent,
                                 path_gizmo_accumulated_angle, path_gizmo_accumulated_angle, path_gizmo_active);
        else
            RotatePathNodes(scratch, range.nodes, range.count, range.first, range.last, transform.influence_count,
                            DragWeighting(transform.rotation_type), transform.pivot, axis, path_gizmo_accumulated_angle);
    } else if (path_gizmo_dragging) {
        ReleasePathGizmo(*this, range);
    } else if (ValuesChanged(transform, false)) {
        float change[3];
        // Only the change since the last applied values is turned into radians: going from 90 to
        // 120 degrees gives about 0.524.
        for (int i = 0; i < 3; ++i) change[i] = (transform.values[i] - transform.previous_values[i]) * kDegreesToRadians;
        if (split) {
            SplitRotatePathNodes(range.nodes, range.nodes, range.count, range.first, transform.pivot, tangent, change[0],
                                 change[1], gizmo_axis_none);
        } else {
            // Each rotation acts on the result of the one before, in x, y, z order. Rotations do
            // not commute, so reordering the loop would give different shapes when several angles
            // change at once.
            for (int i = 0; i < 3; ++i) {
                if (std::fabs(change[i]) <= 1e-9f) continue;
                RotatePathNodes(range.nodes, range.nodes, range.count, range.first, range.last,
                                transform.influence_count, TypedWeighting(transform.rotation_type), transform.pivot,
                                path_frame[i], change[i]);
            }
        }
        WriteBackControlPoints(range.path, range.count);
        test_seams.rebuild_path_and_preview(*this, range.path);
        SetValues(transform, {transform.values[0], transform.values[1], transform.values[2]});
    }
}

// The values hold the change from full size rather than the factor: 0 leaves the nodes alone and
// 0.5 means 1.5 times.
void Editor::UpdatePathScaleGizmo()
{
    PathGizmoRange range;
    if (!BeginPathGizmo(*this, 2, &range)) return;
    PathTransform &transform = path_transform;
    gmr_vec3 origin, direction;
    GizmoMouseRay(&origin, &direction);
    const float size = GizmoSize(*this);
    if (HoverOrPressAxisGizmo(*this, range, origin, direction, size)) {
        // the drag begins next frame
    } else if (path_gizmo_dragging && ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
        const gmr_vec3 axis = AxisOf(path_gizmo_active);
        // Dividing by the gizmo's size makes the result independent of camera distance: pulling a
        // handle by half its length gives w = 0.5, hence a factor of 1.5 on that axis and 1 on the
        // others.
        const float w = (RayAxisParameter(origin, direction, path_gizmo_drag_centre, axis) - path_gizmo_drag_parameter) / size;
        const int32_t slot = path_gizmo_active - gizmo_axis_x;
        transform.values[slot] = transform.previous_values[slot] = w;
        const gmr_vec3 factors = Add3(gmr_vec3{1, 1, 1}, Scale3(axis, w));
        ScalePathNodes(path_scratch_arrays[0], range.nodes, range.count, range.first, range.last,
                       transform.influence_count, DragWeighting(transform.scale_type), transform.pivot, factors);
    } else if (path_gizmo_dragging) {
        ReleasePathGizmo(*this, range);
    } else if (ValuesChanged(transform, true)) {
        float factors[3];
        for (int i = 0; i < 3; ++i) {
            const float change = transform.values[i] - transform.previous_values[i];
            // The factors act on the nodes as they are now, so going from 0 to 0.5 and then to 0.7
            // scales by 1.5 and then by 1.2.
            factors[i] = std::fabs(change) > kValueEpsilon ? 1.0f + change : 1.0f;
        }
        const float uniform = transform.uniform_scale - transform.previous_uniform_scale;
        // The uniform change multiplies all three axes on top of their own factors: 1.5 on x with
        // a uniform change of 0.1 gives 1.65, and an untouched axis gets 1.1.
        if (std::fabs(uniform) > kValueEpsilon)
            for (float &factor : factors) factor *= 1.0f + uniform;
        ScalePathNodes(range.nodes, range.nodes, range.count, range.first, range.last, transform.influence_count,
                       TypedWeighting(transform.scale_type), transform.pivot, {factors[0], factors[1], factors[2]});
        WriteBackControlPoints(range.path, range.count);
        test_seams.rebuild_path_and_preview(*this, range.path);
        SetValues(transform, {transform.values[0], transform.values[1], transform.values[2]});
        // SetValues does not cover the uniform factor. Without this line the same uniform change
        // would be applied again on each following frame.
        transform.previous_uniform_scale = transform.uniform_scale;
    }
}

} // namespace gmr_editor

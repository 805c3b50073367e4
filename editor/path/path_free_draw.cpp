// Drawing a path with the mouse: each frame of a left-button stroke over the preview canvas drops
// a node where the mouse ray meets a plane through the path's origin, once the mouse has moved far
// enough from the last node. A stroke is one undo step.

#include <cmath>

#include <imgui.h>

#include "editor/shell/editor.h"
#include "editor/path/path_generators.h"
#include "editor/path/path_tools.h"

namespace gmr_editor {

bool FreeDrawPlaneHit(gmr_vec3 origin, gmr_vec3 direction, int32_t plane, gmr_vec3 plane_point, gmr_vec3 *hit)
{
    if (plane < 0 || plane > 2) return false;
    // Normals of XZ, XY and YZ; the hit's component along the normal is dropped.
    const float normal[3] = {plane == 2 ? 1.0f : 0.0f, plane == 0 ? 1.0f : 0.0f, plane == 1 ? 1.0f : 0.0f};
    const float dn = normal[0] * direction.x + normal[1] * direction.y + normal[2] * direction.z;
    if (!(std::fabs(dn) >= 1e-8f)) return false;
    const gmr_vec3 to_plane{plane_point.x - origin.x, plane_point.y - origin.y, plane_point.z - origin.z};
    const float t = (normal[0] * to_plane.x + normal[1] * to_plane.y + normal[2] * to_plane.z) / dn;
    // Both sides of the plane draw: a camera below the ground plane draws on it as well.
    if (!(t >= 0.0f) || !std::isfinite(t)) return false;
    gmr_vec3 p{origin.x + t * direction.x - plane_point.x, origin.y + t * direction.y - plane_point.y,
               origin.z + t * direction.z - plane_point.z};
    if (plane == 0) p.y = 0.0f;
    if (plane == 1) p.z = 0.0f;
    if (plane == 2) p.x = 0.0f;
    *hit = p;
    return true;
}

namespace {

// A new or cleared path: exactly four points, all on the first.
bool IsFreshPath(const gmr_emitter_path *path)
{
    if (path->points.size() != 4) return false;
    const gmr_vec3 a = path->points[0];
    for (uint32_t i = 1; i < 4; ++i) {
        const gmr_vec3 b = path->points[i];
        if (a.x != b.x || a.y != b.y || a.z != b.z) return false;
    }
    return true;
}

} // namespace

bool Editor::UpdatePathFreeDraw(gmr_emitter_path *path)
{
    if (!free_draw_active || !path || !mouse_over_preview) {
        if (free_draw_stroke) FinishFreeDrawStroke(path);
        return false;
    }
    const ImGuiIO &io = ImGui::GetIO();
    if (!io.MouseDown[ImGuiMouseButton_Left] || io.MouseDown[ImGuiMouseButton_Right]) {
        // A release finishes the stroke wherever the ray points now.
        if (free_draw_stroke) FinishFreeDrawStroke(path);
        return false;
    }
    if (!free_draw_stroke) {
        free_draw_stroke = true;
        free_draw_added = 0;
    }

    gmr_vec3 origin{}, direction{};
    GizmoMouseRay(&origin, &direction);
    const float length = std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
    if (length > 1e-8f) direction = {direction.x / length, direction.y / length, direction.z / length};
    const gmr_vec3 plane_point{effect_position.x + path->path_handle_x, effect_position.y + path->path_handle_y,
                               effect_position.z + path->path_handle_z};
    gmr_vec3 hit{};
    if (!FreeDrawPlaneHit(origin, direction, (int32_t)free_draw_plane, plane_point, &hit)) return true;

    // The first node of a stroke on a fresh path replaces its four placeholder points.
    if (free_draw_added == 0 && IsFreshPath(path)) path->points.resize(0);
    const uint32_t count = path->points.size();
    if (count > 0) {
        const gmr_vec3 last = path->points[count - 1];
        const float dx = hit.x - last.x, dy = hit.y - last.y, dz = hit.z - last.z;
        if (std::sqrt(dx * dx + dy * dy + dz * dz) < path_tools.free_draw_distance) return true;
    }
    if (count >= kMaxPathToolNodes) return true;
    if (!path->points.push_back(hit)) return true;
    ++free_draw_added;
    path->path_second_count = path->points.size();
    if (path->points.size() > 3) RebuildPathAndPreview(path);
    return true;
}

void Editor::FinishFreeDrawStroke(gmr_emitter_path *path)
{
    free_draw_stroke = false;
    if (!path || free_draw_added <= 0) {
        free_draw_added = 0;
        return;
    }
    // A stroke of one to three nodes becomes a path by repeating its last node.
    while (path->points.size() > 0 && path->points.size() < 4) {
        const gmr_vec3 last = path->points.back();
        if (!path->points.push_back(last)) break;
    }
    path->path_second_count = path->points.size();
    if (path->points.size() > 3) RebuildPathAndPreview(path);
    RecordPathUndo(path);
    free_draw_added = 0;
}

} // namespace gmr_editor

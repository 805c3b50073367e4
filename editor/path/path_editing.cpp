// The path editing state every path operation calls afterwards: the edit mode, which undo stack
// a path owns, keeping the node range inside the path and placing the gizmo pivot; and the two
// small drawing helpers of the path toolbar (the pulse frame and the letter badges).

#include <algorithm>
#include <cmath>

#include <imgui.h>

#include "editor/shell/editor.h"
#include "editor/path/path_tools.h"
#include "editor/path/path_undo.h"
#include "editor/shell/stage_guard.h"
#include "editor/library_internals.h"

namespace gmr_editor {

namespace {

// Built node `index` of the path (offset included, in travel order).
gmr_vec3 BuiltNode(const gmr_emitter_path *path, int32_t index)
{
    return gmr_vec3{path->nodes.x[index], path->nodes.y[index], path->nodes.z[index]};
}

// Pulses last this long, counted in update steps' microseconds.
constexpr double kPulseMicroseconds = 2000000.0;

} // namespace

// The new mode is stored first, then the edits still pending under the old mode are recorded:
// leaving mode 1 records with argument 0, leaving mode 2 with argument 1. Setting the same mode
// again also records them. For a mode other than 0 the selection is then fitted to the edited
// path.
void Editor::SetPathEditMode(int32_t mode)
{
    const int32_t old_mode = edit_mode;
    edit_mode = mode;
    if (old_mode == 1) RecordPendingPathEdits(0);
    if (old_mode == 2) RecordPendingPathEdits(1);
    if (mode != 0) RefreshPathSelection(GetEditedPath());
}

// Slot 1 is given when `path` is the library's entry for the item's second path. A null argument,
// an item without a second path, or a path that doesn't match gives 0, and the gmr_INVALID test
// keeps that index out of LibraryPath.
uint32_t Editor::GetPathUndoSlot(const gmr_effect_descriptor *item, const gmr_emitter_path *path)
{
    if (!item || !path || item->second_path_index == gmr_INVALID) return 0;
    return path == LibraryPath(item->library, item->second_path_index) ? 1u : 0u;
}

bool Editor::RefreshPathSelection(gmr_emitter_path *path)
{
    if (!path) return false;
    PathSelection &selection = path_selection;
    const int32_t n = (int32_t)path->path_node_count;
    // One end past the last node drops the whole range: with 5 nodes, first 2 and last 7 both
    // become -1. An empty path clears a range the same way.
    if (selection.first >= n || selection.last >= n) selection.first = selection.last = -1;
    if (selection.gizmo >= n) selection.gizmo = path_transform.pivot_node = -1;
    PathTransform &transform = path_transform;
    // Current and previous values are zeroed together, so no difference between them is left over
    // from the earlier selection.
    for (int i = 0; i < 3; ++i) transform.values[i] = transform.previous_values[i] = 0.0f;
    transform.uniform_scale = transform.previous_uniform_scale = 0.0f;
    transform.chain_saved = false;
    if (selection.first >= 0 && selection.last >= 0) return UpdatePathGizmoPivot(path, selection.gizmo);
    return false;
}

bool Editor::UpdatePathGizmoPivot(gmr_emitter_path *path, int32_t node)
{
    if (!path) return false;
    path_selection.gizmo = node;
    // The built arrays may hold fewer nodes than the path counts, so indices are held to the
    // smaller figure. With nothing built the function returns false and the old pivot stays,
    // though the gizmo node has already been stored.
    const int32_t count = (int32_t)std::min(path->path_node_count, gmr__path_usable_nodes(path));
    if (count <= 0) return false;
    const bool reversed = (path->path_flags & gmr_path_reverse_direction) != 0;
    gmr_vec3 pivot{};
    if (node >= 0 && node < count) {
        // Built nodes lie in travel order, so a reversed path needs the index mirrored: node 2 of
        // 10 is read from 7.
        pivot = BuiltNode(path, reversed ? count - 1 - node : node);
    } else {
        // Without a valid gizmo node the pivot is the middle of the selected range. On a path that
        // isn't reversed, first 2 and last 5 give i = 3 and t = 0.5, a point on the curve between
        // nodes 3 and 4; first 2 and last 4 give node 3 itself. An unset range counts as node 0,
        // and neighbours past an end repeat the end node.
        const int32_t first = std::max(path_selection.first, 0), last = std::max(path_selection.last, first);
        int32_t i = std::min((first + last) / 2, count - 1);
        if (reversed) i = count - 1 - i;
        const float t = (float)((last - first) % 2) * 0.5f;
        pivot = gmr__catmull_rom_point(BuiltNode(path, std::max(i - 1, 0)), BuiltNode(path, i),
                                       BuiltNode(path, std::min(i + 1, count - 1)),
                                       BuiltNode(path, std::min(i + 2, count - 1)), t);
    }
    path_transform.pivot = pivot;
    // The effect's position is added when the stage has an active effect and an effect and path
    // item are selected; otherwise the gizmo sits at the bare pivot.
    const bool placed = StageHasActiveEffect(preview_stage) && HasValidSelectedEffect() && SelectedPathItem(*this);
    path_transform.gizmo_position =
        placed ? gmr_vec3{pivot.x + effect_position.x, pivot.y + effect_position.y, pivot.z + effect_position.z} : pivot;
    return true;
}

void Editor::PulseHighlight(ImVec2 min, ImVec2 max)
{
    if (path_toolbar_flash_time > kPulseMicroseconds) return;
    const float grow_x = 10.0f * ui_scale, grow_y = 4.0f * ui_scale;
    // Each call that draws advances the clock, so calling this twice in one update would run the
    // pulse at double speed. The sine's period is about 628,000 microseconds, which gives roughly
    // three pulses before the limit stops the drawing.
    path_toolbar_flash_time += kiln_TimerUpdateTime(&update_timer);
    const int alpha = (int)((std::sin(path_toolbar_flash_time * 0.00001) + 1.0) * 0.5 * 255.0);
    ImGui::GetForegroundDrawList()->AddRect(ImVec2(min.x - grow_x, min.y - grow_y), ImVec2(max.x + grow_x, max.y + grow_y),
                                            IM_COL32(255, 100, 0, std::clamp(alpha, 0, 255)), 4.0f * ui_scale, 0,
                                            2.0f * ui_scale);
}

// Call this right after the item it marks, because the position comes from ImGui's last item. The
// font is pushed before measuring so that size and drawing agree; a null font keeps the current
// one.
void DrawItemBadge(ImFont *font, const char *text)
{
    if (font) ImGui::PushFont(font);
    const ImVec2 size = ImGui::CalcTextSize(text);
    const float r = std::max(size.x, size.y) * 0.5f + 1.0f;
    const ImVec2 corner = ImGui::GetItemRectMax();
    // The offsets let the circle reach 5 pixels past the item's right edge and 3 past its bottom,
    // whatever the radius.
    const ImVec2 centre(corner.x - r + 5.0f, corner.y - r + 3.0f);
    ImDrawList *draw = ImGui::GetWindowDrawList();
    draw->AddCircleFilled(centre, r, IM_COL32(0, 0, 0, 100));
    draw->AddText(ImVec2(centre.x - size.x * 0.5f, centre.y - size.y * 0.5f - 1.0f), ImGui::GetColorU32(ImGuiCol_Text), text);
    if (font) ImGui::PopFont();
}

} // namespace gmr_editor

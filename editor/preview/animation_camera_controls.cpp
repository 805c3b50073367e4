// The Export window's camera popup "animation_camera_controls": view mode, lens, position and
// angles, floor, "Reset Defaults" and the camera clipboard the Preview window's popup shares.

#include <imgui.h>

#include <algorithm>
#include <cstdio>

#include "editor/preview/animation_window.h"
#include "editor/shell/editor.h"
#include "editor/ui/item_registry.h"
#include "editor/ui/style.h"
#include "editor/ui/widgets.h"
#include "render/preview_camera.h"
#include "editor_icons.h"

namespace gmr_editor {

namespace {

// The popup edits the animation settings in place, and the camera object follows: while the popup
// is open, ApplyAnimationCamera copies the settings into the camera after the rows have run. The
// view mode picks the rows, so angles and field of view belong to Perspective, a zoom stands in
// for them elsewhere, and the flat view has neither position nor floor. The effect offset moves
// the effect along the editor's camera_ray, which has to be aimed beforehand. The clipboard lives
// on the editor with a flag telling whether it holds a camera.
constexpr uint32_t kTooltipCameraAngles = 429;
constexpr uint32_t kTooltipEffectZOffset = 430;
constexpr uint32_t kTooltipCopyCamera = 435;
constexpr int32_t kViewModes[3] = {view_mode_perspective, view_mode_isometric, view_mode_flat};

const char *ViewModeName(Editor &editor, int32_t mode)
{
    gmr_storage_map<const char *> &table = editor.name_tables[name_table_view_mode];
    // Going through uint32_t keeps a negative mode from sign-extending: -1 becomes the key
    // 0xFFFFFFFF, not sixty-four set bits.
    const uint64_t key = (uint64_t)(uint32_t)mode;
    return table.get_index(key) == gmr_INVALID ? "" : *table.get(key);
}

void ViewModeCombo(Editor &editor, gmr_animation_settings *settings)
{
    const int32_t current = (int32_t)settings->animation_view_mode;
    const bool open = ImGui::BeginCombo("View Mode", ViewModeName(editor, current));
    // Noted before the early return, so the combo is noted while it is closed too.
    NoteLastItem("animation View Mode");
    if (!open) return;
    int32_t picked = current;
    for (int32_t mode : kViewModes)
        if (ImGui::Selectable(ViewModeName(editor, mode), mode == current)) picked = mode;
    ImGui::EndCombo();
    if (picked == current) return;
    settings->animation_view_mode = (uint32_t)picked;
    if (picked != view_mode_flat) return;
    // The flat view shows the effect where its point falls on the view's plane.
    editor.UpdateAnimationCamera();
    // The order matters: aiming fills camera_ray from the effect's present position, then placing
    // overwrites that position from the ray. The new mode is already stored, so both work in the
    // flat view.
    editor.AimAnimationRayAtEffect(*settings);
    editor.PlaceAnimationEffectOnRay(settings);
}

// ImGui needs a bool, the setting is a byte. A byte of 2 shows as ticked and stays 2 until a click
// writes 0.
bool ByteCheckbox(const char *label, uint8_t *value)
{
    bool on = *value != 0;
    const bool changed = ImGui::Checkbox(label, &on);
    if (changed) *value = on ? 1 : 0;
    NoteLastItem(label);
    return changed;
}

void PerspectiveControls(Editor &editor, gmr_animation_settings *settings)
{
    AngleDial("Pitch", &settings->camera_pitch, 0.0f, 1.0f, -90.0f, 90.0f, "%.0f", 0, 0.0f, nullptr);
    NoteLastItem("Pitch");
    editor.ShowTooltip(kTooltipCameraAngles, false);
    AngleDial("Yaw", &settings->camera_yaw, 0.0f, 1.0f, -9999.0f, 9999.0f, "%.0f", 0, 0.0f, nullptr);
    NoteLastItem("Yaw");
    editor.ShowTooltip(kTooltipCameraAngles, false);
    if (!settings->camera_isometric) {
        if (ImGui::DragFloat("Effect Z Offset", &settings->animation_offset_into_camera, 0.05f, 0.0f, 100.0f, "%.2f")) {
            const float d = settings->animation_offset_into_camera;
            // The offset counts lengths of camera_ray from the camera. With the camera at (0, 3.5,
            // 7.5), a ray of (0, 0, -1) and an offset of 5, the effect lands at (0, 3.5, 2.5).
            settings->position_x = settings->camera_position_x + editor.camera_ray.x * d;
            settings->position_y = settings->camera_position_y + editor.camera_ray.y * d;
            settings->position_z = settings->camera_position_z + editor.camera_ray.z * d;
            editor.animation_adjusting = true;
        }
        NoteLastItem("Effect Z Offset");
        editor.ShowTooltip(kTooltipEffectZOffset, false);
    }
    ImGui::Separator();
    ImGui::DragFloat("Floor Height", &settings->camera_floor_height, 0.01f, -100.0f, 100.0f, "%.2f");
    NoteLastItem("Floor Height");
}

void CameraButtons(Editor &editor, gmr_animation_settings *settings)
{
    ImGui::Dummy(ImVec2(0.0f, 8.0f));
    ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0.0f, 0.0f, 0.0f, 0.0f));
    ImGui::PushStyleColor(ImGuiCol_BorderShadow, ImVec4(0.0f, 0.0f, 0.0f, 0.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6.0f, 16.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(14.0f, 10.0f));
    // Resets the settings alone; the camera object takes the values from ApplyAnimationCamera
    // later in the same frame.
    if (ImGui::Button("Reset Defaults")) ResetAnimationCamera(settings);
    NoteLastItem("animation Reset Defaults");
    SeparatorGlyph(editor.ui_scale);
    char label[32];
    snprintf(label, sizeof(label), "%s##copycamerasettings", kIconCopy);
    if (ImGui::Button(label)) {
        CopyAnimationCamera(*settings, editor.camera_clipboard);
        editor.camera_clipboard_valid = true;
    }
    NoteLastItem("animation##copycamerasettings");
    editor.ShowTooltip(kTooltipCopyCamera, false);
    ImGui::SameLine();
    snprintf(label, sizeof(label), "%s##pastecamerasettings", kIconPaste);
    // Read after the copy button, so a copy makes the paste button usable in the same frame.
    // Holding it in one local also keeps the dimmed style's push and pop paired.
    const bool empty = !editor.camera_clipboard_valid;
    if (empty) PushDimmedStyle();
    // Dimming is not relied on to stop the click, hence the test of empty beside it.
    if (ImGui::Button(label) && !empty) PasteAnimationCamera(editor.camera_clipboard, settings);
    NoteLastItem("animation##pastecamerasettings");
    if (empty) PopDimmedStyle();
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(2);
}

} // namespace

void Editor::DrawAnimationCameraControls(gmr_animation_settings *settings, kiln_camera *camera)
{
    if (!settings || !camera || !ImGui::BeginPopup(kAnimationCameraPopup)) return;
    // Stays set after the popup closes, until the canvas sees the left button released, so the
    // click that closes the popup does not drag the effect.
    animation_popup_open = true;
    ViewModeCombo(*this, settings);
    // Read after the combo, so a mode picked in this frame already decides the rows below.
    const int32_t mode = (int32_t)settings->animation_view_mode;
    if (mode == view_mode_perspective) {
        AngleDial("Field of View", &settings->camera_fov, 0.0f, 1.0f, 10.0f, 160.0f, "%.0f", 0, 0.0f, nullptr);
        NoteLastItem("Field of View");
    } else {
        if (ImGui::DragFloat("Zoom", &settings->camera_isometric_scale, 0.01f, 0.0f, 200.0f, "%.2f"))
            animation_adjusting = true;
        NoteLastItem("animation camera Zoom");
    }
    if (mode != view_mode_flat) {
        // Edits three floats in a row from camera_position_x, so the y and z fields must follow it
        // directly.
        ImGui::DragFloat3("Position", &settings->camera_position_x, 0.05f, -10000.0f, 10000.0f, "%.2f");
        NoteLastItem("animation camera Position");
    }
    if (mode == view_mode_perspective) PerspectiveControls(*this, settings);
    if (mode != view_mode_flat) ByteCheckbox("Hide Floor", &settings->camera_hide_floor);
    CameraButtons(*this, settings);
    ApplyAnimationCamera(*settings, camera);
    ClosePendingPopup();
    ImGui::EndPopup();
}

} // namespace gmr_editor

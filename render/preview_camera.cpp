// The preview's cameras and mouse.
//
// Index
//   [SECTION] Settings records and cameras
//   [SECTION] Placement and matrices
//   [SECTION] Running effect on the preview stage
//   [SECTION] Per-frame uniforms
//   [SECTION] Camera popup
//   [SECTION] Cursor capture and mouse-look
//   [SECTION] Screen rays
//   [SECTION] Effect drag and trail motion
//   [SECTION] Framing a path

#include "render/preview_camera.h"

#include <GLFW/glfw3.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "editor/shell/editor.h"
#include "editor/shell/test_seams.h"
#include "editor/ui/item_registry.h"
#include "editor/ui/style.h"
#include "editor/ui/widgets.h"
#include "editor/shell/stage_guard.h"
#include "editor_icons.h"

namespace gmr_editor {

namespace {

kiln_vec3 ToKiln(gmr_vec3 v) { return {v.x, v.y, v.z}; }
gmr_vec3 ToGmr(kiln_vec3 v) { return {v.x, v.y, v.z}; }
gmr_vec3 Add(gmr_vec3 a, gmr_vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
gmr_vec3 Sub(gmr_vec3 a, gmr_vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
gmr_vec3 Scale(gmr_vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }

bool ValidEffect(const gmr_effect_descriptor *item)
{
    return item && gmr_IsObjectKind(item, gmr_object_kind_effect_descriptor);
}

} // namespace

//-----------------------------------------------------------------------------
// [SECTION] Settings records and cameras
//-----------------------------------------------------------------------------

void ApplyCameraSettings(const gmr_preview_camera_settings &settings, kiln_camera *camera)
{
    if (!camera) return;
    camera->position = {settings.preview_camera_position_x, settings.preview_camera_position_y,
                        settings.preview_camera_position_z};
    camera->fov = settings.preview_camera_fov;
    camera->pitch = settings.preview_camera_pitch;
    camera->yaw = settings.preview_camera_yaw;
    camera->ortho_scale = settings.preview_camera_isometric_scale;
    camera->projection_mode = settings.preview_camera_isometric ? 2u : 0u;
    kiln_CameraUpdateFront(camera);
}

void ResetCameraSettings(gmr_preview_camera_settings *settings)
{
    settings->preview_camera_position_x = 0.0f;
    settings->preview_camera_position_y = 3.5f;
    settings->preview_camera_position_z = 7.5f;
    settings->preview_camera_pitch = gmr_DegreesToRadians(-30.0f);
    settings->preview_camera_yaw = gmr_DegreesToRadians(-90.0f);
    settings->preview_camera_fov = gmr_DegreesToRadians(60.0f);
    settings->preview_camera_floor_height = -10.0f;
    settings->preview_camera_isometric_scale = 5.0f;
    settings->preview_camera_isometric = 0;
    settings->preview_camera_hide_floor = 0;
    settings->preview_attach_effect_to_camera = 0;
    settings->preview_camera_speed = 5.0f;
    settings->preview_effect_z_offset = 6.0f;
}

// The nine words end with the word of the two bytes; the view mode follows them.
static_assert(offsetof(gmr_preview_camera_settings, preview_camera_isometric) == 32);
static_assert(offsetof(gmr_preview_camera_settings, preview_camera_view_mode) == kCameraClipboardWords * 4);

void CopyCameraSettings(const gmr_preview_camera_settings &settings, uint32_t clipboard[kCameraClipboardWords])
{
    memcpy(clipboard, &settings, kCameraClipboardWords * 4);
}

void PasteCameraSettings(const uint32_t clipboard[kCameraClipboardWords], gmr_preview_camera_settings *settings)
{
    memcpy((void *)settings, clipboard, kCameraClipboardWords * 4);
}

gmr_animation_settings *AnimationSettingsOf(gmr_effect_descriptor *effect)
{
    if (!effect || !effect->library) return nullptr;
    auto &records = effect->library->animation_settings;
    return effect->animation_settings < records.size() ? &records[effect->animation_settings] : nullptr;
}

gmr_preview_camera_settings *Editor::ShownCameraSettings()
{
    gmr_effect_descriptor *shown = nullptr;
    if (ValidEffect(selected_effect))
        shown = selected_effect;
    else if (ValidEffect(import_preview_effect))
        shown = import_preview_effect;
    return shown ? gmr_GetPreviewCameraSettings(shown) : nullptr;
}

//-----------------------------------------------------------------------------
// [SECTION] Placement and matrices
//-----------------------------------------------------------------------------

gmr_vec3 PlacementPoint(const gmr_preview_camera_settings &settings, kiln_vec3 camera_position, gmr_vec3 ray)
{
    if (settings.preview_camera_view_mode == view_mode_flat) return ray;
    const float reach = settings.preview_camera_view_mode == view_mode_perspective ? settings.preview_effect_z_offset : 1.0f;
    const kiln_vec3 floor_point{0.0f, settings.preview_camera_floor_height, 0.0f};
    float distance = 0.0f;
    kiln_vec3 hit{};
    // A hit behind the camera (negative distance) is no hit: the effect then goes to the reach.
    if (kiln_RayPlaneIntersection(camera_position, ToKiln(ray), floor_point, {0.0f, 1.0f, 0.0f}, &distance, &hit) &&
        distance >= 0.0f && distance < reach)
        return ToGmr(hit);
    return Add(ToGmr(camera_position), Scale(ray, reach));
}

float CanvasAspect(float width, float height) { return std::max(width, 1.0f) / std::max(height, 1.0f); }

float UsablePreviewZoom(float zoom) { return std::isfinite(zoom) && zoom > 0.0f ? std::clamp(zoom, kPreviewZoomLeast, kPreviewZoomMost) : 1.0f; }

CameraMatrices ViewMatrices(int32_t view_mode, const kiln_camera &camera, float aspect, float zoom)
{
    zoom = UsablePreviewZoom(zoom);
    CameraMatrices result;
    if (view_mode == view_mode_isometric || view_mode == view_mode_flat) {
        if (view_mode == view_mode_flat) {
            result.view = kiln_LookAt(kFlatCameraEye, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
        } else {
            const kiln_vec3 towards = kiln_SubVec3(camera.position, kiln_NormalizeVec3(camera.position));
            result.view = kiln_LookAt(camera.position, towards, camera.up);
        }
        const float s = camera.ortho_scale / zoom;
        result.projection = kiln_Ortho(-s * aspect, s * aspect, -s, s, kOrthographicNear, kFarPlane);
    } else {
        result.view = kiln_LookAt(camera.position, kiln_AddVec3(camera.position, camera.front), camera.up);
        // Narrowed so that what lies near the middle of the view shows `zoom` times as large.
        const float fov = zoom == 1.0f ? camera.fov : 2.0f * std::atan(std::tan(0.5f * camera.fov) / zoom);
        result.projection = kiln_Perspective(fov, aspect, kPerspectiveNear, kFarPlane);
    }
    result.projection.m[1][1] = -result.projection.m[1][1];
    return result;
}

void WriteCameraMatrices(ParticleUniforms *uniforms, const CameraMatrices &matrices)
{
    uniforms->view = matrices.view;
    uniforms->projection = matrices.projection;
}

//-----------------------------------------------------------------------------
// [SECTION] Running effect on the preview stage
//-----------------------------------------------------------------------------

namespace {

// Whether an effect runs, read without waiting for the running update (the guarded form in
// stage_guard.h waits): the per-frame trail motion never stalls on the stage.
bool StageRunsAnEffect(gmr_stage *stage)
{
    uint32_t count = 0;
    if (stage) gmr_GetStageActiveEffects(stage, &count);
    return count > 0;
}

// The playing effect to `effect_position`, once the stage's running update has read the old one.
void MovePlayingEffect(Editor &editor)
{
    StageEditGuard guard(editor.preview_stage);
    gmr_SetEffectPosition(editor.preview_stage, editor.playing_effect_index, editor.effect_position);
}

// Milliseconds the playing effect has been simulated past its warm-up, whole; 0 when none plays.
uint32_t PlayingEffectTime(Editor &editor)
{
    // A recording holds the stage and changes the effect's own warm-up while it runs.
    if (editor.preview_stage_recording) return 0u;
    const float warm_up = ValidEffect(editor.selected_effect) ? editor.selected_effect->warmup_time : 0.0f;
    const float time = editor.PreviewEffectTime() - warm_up;
    return time > 0.0f && std::isfinite(time) ? (uint32_t)time : 0u;
}

ParticleUniforms *UniformsOf(const ParticleRenderer &renderer)
{
    return (ParticleUniforms *)kiln_GetUniformBufferData(renderer.uniform_buffer);
}

} // namespace

//-----------------------------------------------------------------------------
// [SECTION] Per-frame uniforms
//-----------------------------------------------------------------------------

void Editor::UpdatePreviewCamera()
{
    gmr_preview_camera_settings *settings = ShownCameraSettings();
    if (!settings) return;
    const float aspect = CanvasAspect(preview_canvas_size.x, preview_canvas_size.y);
    ParticleUniforms &uniforms = preview_camera_uniforms;
    WriteCameraMatrices(&uniforms,
                        ViewMatrices((int32_t)settings->preview_camera_view_mode, preview_camera, aspect, preview_zoom));
    uniforms.screen_width = std::max(preview_render_size.x, 1.0f);
    uniforms.screen_height = std::max(preview_render_size.y, 1.0f);
    uniforms.time_ms = PlayingEffectTime(*this);
    uniforms.interpolation = preview_paused ? 1.0f : update_lerp;
    uniforms.update_seconds = PreviewSecondsPerUpdate();
    // The buffer holds the block without the record's tail padding.
    if (ParticleUniforms *mapped = UniformsOf(preview_render_set)) memcpy((void *)mapped, &uniforms, kParticleUniformsSize);
}

void Editor::UpdateAnimationCamera()
{
    if (!ValidEffect(selected_effect)) return;
    const gmr_animation_settings *settings = AnimationSettingsOf(selected_effect);
    ParticleUniforms *mapped = UniformsOf(preview_render_set);
    if (!settings || !mapped) return;
    const float aspect = CanvasAspect(settings->frame_width, settings->frame_height);
    WriteCameraMatrices(mapped, ViewMatrices((int32_t)settings->animation_view_mode, animation_camera, aspect));
    mapped->screen_width = settings->frame_width;
    mapped->screen_height = settings->frame_height;
    const float time = settings->animation_play_time;
    mapped->time_ms = time > 0.0f && std::isfinite(time) ? (uint32_t)time : 0u;
}

// The thumbnails are drawn by the same shaders as the preview, so they take the preview's layout.
void Editor::UpdatePresetCamera()
{
    ParticleUniforms *mapped = UniformsOf(preset_render_set);
    if (!mapped) return;
    WriteCameraMatrices(mapped, ViewMatrices(view_mode_perspective, preset_camera, 1.0f));
    mapped->screen_width = (float)kPresetThumbnailSize;
    mapped->screen_height = (float)kPresetThumbnailSize;
    const float ms = preview_clock * 1000.0f;
    mapped->time_ms = ms > 0.0f && std::isfinite(ms) ? (uint32_t)ms : 0u;
    mapped->interpolation = preview_paused ? 0.0f : update_lerp;
    mapped->update_seconds = PreviewSecondsPerUpdate();
}

//-----------------------------------------------------------------------------
// [SECTION] Camera popup
//-----------------------------------------------------------------------------

namespace {

// Tooltip texts by their number in the tooltip table.
constexpr uint32_t kTooltipCameraSpeed = 429;
constexpr uint32_t kTooltipEffectZOffset = 430;
constexpr uint32_t kTooltipAttachToCamera = 431;
constexpr uint32_t kTooltipCopyCamera = 435;

const char *ViewModeName(Editor &editor, int32_t mode)
{
    gmr_storage_map<const char *> &table = editor.name_tables[name_table_view_mode];
    const uint64_t key = (uint64_t)(uint32_t)mode;
    return table.get_index(key) == gmr_INVALID ? "" : *table.get(key);
}

// The registered view modes in the order of registration; picking another one moves the effect
// to where the new view puts it and starts it again there.
void ViewModeCombo(Editor &editor, gmr_preview_camera_settings *settings, kiln_camera *camera)
{
    const int32_t current = (int32_t)settings->preview_camera_view_mode;
    const bool open = ImGui::BeginCombo("View Mode", ViewModeName(editor, current));
    NoteLastItem("View Mode");
    if (!open) return;
    gmr_storage_map<const char *> &table = editor.name_tables[name_table_view_mode];
    int32_t picked = current;
    for (uint32_t value = 0; value < table.data.size(); ++value) {
        for (const gmr_hash_pair &pair : table.indexes) {
            if (pair.index != value) continue;
            const int32_t mode = (int32_t)pair.key;
            if (ImGui::Selectable(table.data[value], mode == current)) picked = mode;
        }
    }
    ImGui::EndCombo();
    if (picked == current) return;
    settings->preview_camera_view_mode = (uint32_t)picked;
    editor.camera_ray = ToGmr(camera->front);
    editor.UpdatePreviewCamera();
    editor.PlaceEffectOnCameraRay(*settings);
    editor.SelectEffect(editor.selected_effect);
}

bool ByteCheckbox(const char *label, uint8_t *value)
{
    bool on = *value != 0;
    const bool changed = ImGui::Checkbox(label, &on);
    if (changed) *value = on ? 1 : 0;
    return changed;
}

void PreviewTextureScaleCombo(Editor &editor)
{
    static constexpr const char *kScales[3] = {"1:1", "2:1", "4:1"};
    const int32_t shift = std::clamp(editor.preview_texture_shift, 0, 2);
    ImGui::SetNextItemWidth(150.0f * editor.ui_scale);
    const bool open = ImGui::BeginCombo("Preview Texture Scale", kScales[shift]);
    NoteLastItem("Preview Texture Scale");
    if (!open) return;
    for (int32_t i = 0; i < 3; ++i) {
        if (!ImGui::Selectable(kScales[i], i == shift)) continue;
        editor.preview_texture_shift = i;
        editor.preview_texture_scale = 1 << i;
        gmr_SetDataEntryInt(&editor.settings, "preview_texture_scale", editor.preview_texture_scale);
    }
    ImGui::EndCombo();
}

// Position, angles, speed, z offset, texture scale, floor and attach flag: the views that have a
// free camera ("2D Flat" has none).
void FreeCameraControls(Editor &editor, gmr_preview_camera_settings *settings)
{
    ImGui::DragFloat3("Position", &settings->preview_camera_position_x, 0.05f, -10000.0f, 10000.0f, "%.2f");
    NoteLastItem("Position");
    AngleDial("Pitch", &settings->preview_camera_pitch, 0.0f, 1.0f, -90.0f, 90.0f, "%.0f", 0, 0.0f, nullptr);
    NoteLastItem("Pitch");
    AngleDial("Yaw", &settings->preview_camera_yaw, 0.0f, 1.0f, -9999.0f, 9999.0f, "%.0f", 0, 0.0f, nullptr);
    NoteLastItem("Yaw");
    ImGui::DragFloat("Camera Speed", &settings->preview_camera_speed, 0.05f, 0.0f, 100.0f, "%.2f");
    NoteLastItem("Camera Speed");
    editor.ShowTooltip(kTooltipCameraSpeed, false);
    if (!settings->preview_camera_isometric) {
        if (ImGui::DragFloat("Effect Z Offset", &settings->preview_effect_z_offset, 0.05f, -100.0f, 100.0f, "%.2f")) {
            editor.effect_position = Add(ToGmr(editor.preview_camera.position),
                                         Scale(editor.camera_ray, settings->preview_effect_z_offset));
            if (StageHasActiveEffect(editor.preview_stage)) MovePlayingEffect(editor);
        }
        NoteLastItem("Effect Z Offset");
        editor.ShowTooltip(kTooltipEffectZOffset, false);
    }
    ImGui::Separator();
    PreviewTextureScaleCombo(editor);
    ImGui::DragFloat("Floor Height", &settings->preview_camera_floor_height, 0.01f, -100.0f, 100.0f, "%.2f");
    NoteLastItem("Floor Height");
    ByteCheckbox("Hide Floor", &settings->preview_camera_hide_floor);
    NoteLastItem("Hide Floor");
    ByteCheckbox("Attach Effect To Camera", &settings->preview_attach_effect_to_camera);
    NoteLastItem("Attach Effect To Camera");
    editor.ShowTooltip(kTooltipAttachToCamera, false);
    // A detached effect goes back to where the mouse put it.
    if (ImGui::IsItemDeactivatedAfterEdit() && !settings->preview_attach_effect_to_camera)
        test_seams.restart_preview_effect(editor, 0.0f);
}

void CameraButtons(Editor &editor, gmr_preview_camera_settings *settings)
{
    ImGui::Dummy(ImVec2(0.0f, 8.0f));
    ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0.0f, 0.0f, 0.0f, 0.0f));
    ImGui::PushStyleColor(ImGuiCol_BorderShadow, ImVec4(0.0f, 0.0f, 0.0f, 0.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6.0f, 16.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(14.0f, 10.0f));
    if (ImGui::Button("Reset Defaults")) ResetCameraSettings(settings);
    NoteLastItem("Reset Defaults");
    SeparatorGlyph(editor.ui_scale);
    char label[32];
    snprintf(label, sizeof(label), "%s##copycamerasettings", kIconCopy);
    if (ImGui::Button(label)) {
        CopyCameraSettings(*settings, editor.camera_clipboard);
        editor.camera_clipboard_valid = true;
    }
    NoteLastItem("##copycamerasettings");
    editor.ShowTooltip(kTooltipCopyCamera, false);
    ImGui::SameLine();
    snprintf(label, sizeof(label), "%s##pastecamerasettings", kIconPaste);
    const bool empty = !editor.camera_clipboard_valid;
    if (empty) PushDimmedStyle();
    if (ImGui::Button(label) && !empty) PasteCameraSettings(editor.camera_clipboard, settings);
    NoteLastItem("##pastecamerasettings");
    if (empty) PopDimmedStyle();
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(2);
}

} // namespace

void Editor::DrawCameraControls(gmr_preview_camera_settings *settings, kiln_camera *camera)
{
    if (!settings || !camera || !ImGui::BeginPopup("camera_controls")) return;
    ViewModeCombo(*this, settings, camera);
    const int32_t mode = (int32_t)settings->preview_camera_view_mode;
    if (mode == view_mode_perspective) {
        AngleDial("Field of View", &settings->preview_camera_fov, 0.0f, 1.0f, 10.0f, 160.0f, "%.0f", 0, 0.0f, nullptr);
        NoteLastItem("Field of View");
    } else {
        ImGui::DragFloat("Zoom", &settings->preview_camera_isometric_scale, 0.1f, 1.0f, 200.0f, "%.1f");
        NoteLastItem("Zoom");
    }
    if (mode != view_mode_flat) FreeCameraControls(*this, settings);
    ImGui::Separator();
    ImGui::DragFloat("Mouse Sensitivity", &camera_mouse_sensitivity, 0.001f, 0.0f, 0.0f, "%.3f");
    NoteLastItem("Mouse Sensitivity");
    camera_mouse_sensitivity = std::max(camera_mouse_sensitivity, 0.0f);
    gmr_SetDataEntryFloat(&this->settings, "camera_mouse_sensitivity", camera_mouse_sensitivity);
    CameraButtons(*this, settings);
    ApplyCameraSettings(*settings, camera);
    ClosePendingPopup();
    ImGui::EndPopup();
}

//-----------------------------------------------------------------------------
// [SECTION] Cursor capture and mouse-look
//-----------------------------------------------------------------------------

namespace {

void GlfwCursorPosition(GLFWwindow *window, double *x, double *y)
{
    if (window) glfwGetCursorPos(window, x, y);
}
// A captured cursor is hidden, not disabled. A disabled cursor is put at the window's centre when
// it is taken and after every poll, and its motion is measured from there: a pen tablet, a touch
// screen or a remote desktop puts the pointer at absolute places, so each of their moves would
// count as a jump from the centre, and the capture's own warp would have to be told apart from the
// user's motion in the frames after it. A hidden cursor is never moved by the window system: every
// move reported is what the pointer moved, from any device. While the button that drags is held,
// the window hears the pointer outside it too, up to the screen's edge.
void GlfwSetCaptured(GLFWwindow *window, bool captured)
{
    glfwSetInputMode(window, GLFW_CURSOR, captured ? GLFW_CURSOR_HIDDEN : GLFW_CURSOR_NORMAL);
}

} // namespace

CursorOps GlfwCursorOps() { return {GlfwCursorPosition, GlfwSetCaptured}; }
CursorOps cursor_ops = GlfwCursorOps();

void Editor::UpdateMouseCapture(bool mouse_look)
{
    GLFWwindow *target = nullptr;
    if (drag_capture_id != 0)
        target = drag_capture_window;
    else if (mouse_look)
        target = kiln_GetContextWindow(render_context);
    if (target == captured_window) return;
    if (captured_window) cursor_ops.set_captured(captured_window, false);
    captured_window = target;
    if (target) cursor_ops.set_captured(target, true);
    // The platform backend sets the cursor's shape and mode every frame: it leaves a captured one.
    if (ImGui::GetCurrentContext()) {
        ImGuiIO &io = ImGui::GetIO();
        if (target)
            io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
        else
            io.ConfigFlags &= ~ImGuiConfigFlags_NoMouseCursorChange;
    }
}

void Editor::MouseLookCamera(kiln_context *context, double track[4], kiln_camera *camera)
{
    double x = track[0], y = track[1];
    cursor_ops.get_position(kiln_GetContextWindow(context), &x, &y);
    // Motion away from the preview turns nothing, even with the right button held from elsewhere.
    track[2] = mouse_over_preview ? track[0] - x : 0.0;
    track[3] = mouse_over_preview ? track[1] - y : 0.0;
    track[0] = x;
    track[1] = y;
    ImGuiIO &io = ImGui::GetIO();
    if (!io.MouseDown[ImGuiMouseButton_Right] || node_menu_gesture || path_selection.context_menu >= 0) {
        io.ConfigFlags &= ~ImGuiConfigFlags_NoMouse;
        return;
    }
    io.ConfigFlags |= ImGuiConfigFlags_NoMouse;
    if (!camera) return;
    if (free_draw_active)
        kiln_CameraMoveForward(camera, (float)track[3] * kFreeDrawZoomPerPixel);
    else
        kiln_CameraTurn(camera, (float)track[2], (float)track[3], camera_mouse_sensitivity);
}

//-----------------------------------------------------------------------------
// [SECTION] Screen rays
//-----------------------------------------------------------------------------

namespace {

bool IsPerspective(int32_t mode) { return mode != view_mode_isometric && mode != view_mode_flat; }

// The world point one unit in front of the preview camera under a screen point.
kiln_vec3 Unproject(const ParticleUniforms &uniforms, float x, float y, float width, float height)
{
    return kiln_ScreenRay(x, y, std::max(width, 1.0f), std::max(height, 1.0f), uniforms.projection,
                          uniforms.view);
}

bool Finite(gmr_vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

} // namespace

kiln_vec2 Editor::PreviewWorldToScreen(int32_t view_type, gmr_vec3 point, float width, float height,
                                       const ParticleUniforms &uniforms, bool *visible)
{
    const kiln_matrix4 &projection = uniforms.projection, &view = uniforms.view;
    if (!IsPerspective(view_type)) {
        if (visible) *visible = true;
        return kiln_WorldToScreenOrtho(ToKiln(point), width, height, projection, view);
    }
    const kiln_vec2 screen = kiln_WorldToScreen(ToKiln(point), width, height, projection, view);
    if (visible) *visible = !(screen.x == -1.0f && screen.y == -1.0f);
    return screen;
}

gmr_vec3 Editor::MouseToWorldPoint(float x, float y, float width, float height, const kiln_camera &camera, bool flat)
{
    const gmr_vec3 point = ToGmr(Unproject(preview_camera_uniforms, x, y, width, height));
    camera_ray = Sub(point, ToGmr(flat ? kFlatCameraEye : camera.position));
    return camera_ray;
}

// The point goes to the screen through the projection the preview uses, so the ray runs back
// through it in the orthographic views too.
gmr_vec3 Editor::ScreenRayThroughPoint(gmr_vec3 point, float width, float height, const kiln_camera &camera, bool flat)
{
    const gmr_preview_camera_settings *settings = ShownCameraSettings();
    const int32_t mode = flat ? view_mode_flat : settings ? (int32_t)settings->preview_camera_view_mode : view_mode_perspective;
    const kiln_vec2 screen = PreviewWorldToScreen(mode, point, width, height, preview_camera_uniforms, nullptr);
    return MouseToWorldPoint(screen.x, screen.y, width, height, camera, flat);
}

void PreviewMouseRay(Editor &editor, gmr_vec3 *ray, gmr_vec3 *position)
{
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    const gmr_vec3 world = ToGmr(Unproject(editor.preview_camera_uniforms, mouse.x - editor.preview_canvas_pos.x,
                                           mouse.y - editor.preview_canvas_pos.y, editor.preview_canvas_size.x,
                                           editor.preview_canvas_size.y));
    // Before the first view is written there is no ray to show.
    if (!Finite(world)) {
        *ray = {};
        *position = {};
        return;
    }
    const gmr_preview_camera_settings *settings = editor.ShownCameraSettings();
    *position = world;
    if (settings && settings->preview_camera_view_mode == view_mode_flat) {
        *ray = {0.0f, 0.0f, -1.0f};
        return;
    }
    *ray = Sub(world, ToGmr(editor.preview_camera.position));
    const float length = gmr_Vec3Length(*ray);
    if (length > 1e-8f) *ray = Scale(*ray, 1.0f / length);
}

void Editor::PlaceEffectOnCameraRay(const gmr_preview_camera_settings &settings)
{
    effect_position = PlacementPoint(settings, preview_camera.position, camera_ray);
}

void PlaceEffectInView(Editor &editor)
{
    if (const gmr_preview_camera_settings *settings = editor.ShownCameraSettings())
        editor.PlaceEffectOnCameraRay(*settings);
}

//-----------------------------------------------------------------------------
// [SECTION] Effect drag and trail motion
//-----------------------------------------------------------------------------

namespace {

ItemEditorState *EditStateOf(Editor &editor, const gmr_effect_descriptor *item)
{
    const uint64_t id = item->user_data;
    return id && editor.edit_states.get_index(id) != gmr_INVALID ? editor.edit_states.get(id) : nullptr;
}

// The path the path tools edit: the selected emitter's, else the selected ribbon's; the morph
// path in morph editing.
gmr_emitter_path *EditedPath(Editor &editor)
{
    gmr_effect_descriptor *owner = ValidEffect(editor.selected_emitter) ? editor.selected_emitter
                                   : ValidEffect(editor.selected_ribbon) ? editor.selected_ribbon
                                                                          : nullptr;
    if (!owner || !owner->library) return nullptr;
    const uint32_t index = editor.edit_mode == 2 ? owner->second_path_index : owner->path_index;
    return index < owner->library->paths.size() ? &owner->library->paths[index] : nullptr;
}

} // namespace

void Editor::UpdatePreviewMouseWorldPosition()
{
    if (active_preview_tab == 1 || (selected_edit_state && selected_edit_state->free_draw)) return;
    autoplay_elapsed = 0;
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    const float x = mouse.x - preview_canvas_pos.x, y = mouse.y - preview_canvas_pos.y;
    gmr_preview_camera_settings *settings = ShownCameraSettings();
    // The drag moves the playing effect: the stage's running update is waited for first.
    const bool running = StageHasActiveEffect(preview_stage);
    const bool attach = settings && settings->preview_attach_effect_to_camera;
    if (running && attach) {
        effect_position = ToGmr(preview_camera.position);
    } else {
        if ((!ValidEffect(selected_effect) && !running) || !settings) return;
        MouseToWorldPoint(x, y, preview_canvas_size.x, preview_canvas_size.y, preview_camera,
                          settings->preview_camera_view_mode == view_mode_flat);
        PlaceEffectOnCameraRay(*settings);
        if (edited_path_index >= 0 && running && ValidEffect(selected_effect)) {
            if (gmr_emitter_path *path = EditedPath(*this))
                test_seams.update_path_gizmo_pivot(*this, path, path_transform.pivot_node);
        }
    }
    if (running) {
        MovePlayingEffect(*this);
        SetPlayingEffectFollowsCamera(attach);
    }
    if (effect_drag_restarted) return;
    float start_ms = 0.0f;
    if (resimulate_on_edit && ValidEffect(selected_effect)) {
        if (const ItemEditorState *state = EditStateOf(*this, selected_effect)) start_ms = state->loop_start_time;
    }
    test_seams.restart_preview_effect(*this, start_ms);
    effect_drag_restarted = true;
    trail_mode_timeout = kTrailTimeoutSeconds;
}

bool Editor::UpdateTrailMotion()
{
    const gmr_preview_camera_settings *settings = ShownCameraSettings();
    const float w = preview_canvas_size.x, h = preview_canvas_size.y;
    if (!preview_trail_mode || trail_mode_timeout > 0 || !StageRunsAnEffect(preview_stage) || !settings ||
        settings->preview_attach_effect_to_camera || free_draw_active || w < kTrailMinimumCanvas || h < kTrailMinimumCanvas) {
        trail_active = false;
        return false;
    }
    // Anything else that moved the effect starts the figure again around its new place.
    if (!trail_active || memcmp(&effect_position, &trail_last_position, sizeof(gmr_vec3)) != 0) {
        trail_anchor = effect_position;
        trail_start_clock = preview_clock;
        trail_active = true;
    }
    const int32_t mode = (int32_t)settings->preview_camera_view_mode;
    const bool perspective = IsPerspective(mode);
    const float depth = !perspective ? 1.0f : settings->preview_effect_z_offset <= 0.25f ? 5.0f : settings->preview_effect_z_offset;

    // World steps of one screen pixel at the figure's depth.
    const ParticleUniforms &uniforms = preview_camera_uniforms;
    const gmr_vec3 p0 = ToGmr(Unproject(uniforms, w * 0.5f, h * 0.5f, w, h));
    const gmr_vec3 px = ToGmr(Unproject(uniforms, w * 0.5f + 100.0f, h * 0.5f, w, h));
    const gmr_vec3 py = ToGmr(Unproject(uniforms, w * 0.5f, h * 0.5f + 100.0f, w, h));
    const gmr_vec3 right = Scale(Sub(px, p0), depth * 0.01f);
    const gmr_vec3 down = Scale(Sub(py, p0), depth * 0.01f);
    if (!Finite(right) || !Finite(down)) {
        trail_active = false;
        return false;
    }

    const float margin = std::min(w, h) * 0.08f;
    const float ax = std::min((w - 2.0f * margin) * 0.5f, 0.28f * w);
    const float ay = std::min((h - 2.0f * margin) * 0.5f, 0.2f * h);
    bool visible = false;
    kiln_vec2 anchor = PreviewWorldToScreen(mode, trail_anchor, w, h, uniforms, &visible);
    if (!visible) anchor = {w * 0.5f, h * 0.5f};
    kiln_vec2 point{std::clamp(anchor.x, margin + ax, w - margin - ax), std::clamp(anchor.y, margin + ay, h - margin - ay)};
    if (visible) {
        const float ease = 1.0f - std::exp(-8.0f * ImGui::GetIO().DeltaTime);
        point = {anchor.x + (point.x - anchor.x) * ease, anchor.y + (point.y - anchor.y) * ease};
    }
    if (perspective) {
        const gmr_vec3 eye = ToGmr(preview_camera.position);
        trail_anchor = Add(eye, Scale(Sub(ToGmr(Unproject(uniforms, point.x, point.y, w, h)), eye), depth));
    } else if (point.x != anchor.x || point.y != anchor.y) {
        trail_anchor = Add(trail_anchor, Add(Scale(down, point.y - anchor.y), Scale(right, point.x - anchor.x)));
    }

    const float t = preview_clock - trail_start_clock;
    const float a = std::sin(0.9f * t), b = std::sin(1.37f * t);
    const float c = perspective ? 0.18f * std::sin(0.61f * t) : 0.0f;
    gmr_vec3 offset = Add(Scale(down, (1.0f + c) * b * ay), Scale(right, (1.0f + c) * a * ax));
    if (c != 0.0f) offset = Add(offset, Scale(ToGmr(preview_camera.front), c * depth));
    effect_position = Add(trail_anchor, offset);
    trail_last_position = effect_position;
    MovePlayingEffect(*this);
    return true;
}

//-----------------------------------------------------------------------------
// [SECTION] Framing a path
//-----------------------------------------------------------------------------

void Editor::FramePathInPreview(const gmr_emitter_path *path)
{
    gmr_vec3 centre = effect_position;
    gmr_vec3 size{5.0f, 5.0f, 5.0f};
    if (path && path->points.size() > 0) {
        const gmr_vec3 offset = Add(gmr_vec3{path->path_handle_x, path->path_handle_y, path->path_handle_z}, effect_position);
        gmr_vec3 low = Add(path->points[0], offset), high = low;
        for (uint32_t i = 1; i < path->points.size(); ++i) {
            const gmr_vec3 p = Add(path->points[i], offset);
            low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
            high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
        }
        centre = Scale(Add(low, high), 0.5f);
        size = Sub(high, low);
    }
    const float distance = std::max(2.0f, gmr_Vec3Length(size)) * 1.5f;
    kiln_camera &camera = preview_camera;
    switch (free_draw_plane) {
    case 0: // XZ: from above
        camera.position = ToKiln(Add(centre, {0.0f, distance, 0.0f}));
        camera.pitch = gmr_DegreesToRadians(-89.9f);
        camera.yaw = 0.0f;
        break;
    case 1: // XY: from the front
        camera.position = ToKiln(Add(centre, {0.0f, 0.0f, distance}));
        camera.pitch = 0.0f;
        camera.yaw = gmr_DegreesToRadians(-90.0f);
        break;
    case 2: // YZ: from the side
        camera.position = ToKiln(Add(centre, {distance, 0.0f, 0.0f}));
        camera.pitch = 0.0f;
        camera.yaw = gmr_DegreesToRadians(180.0f);
        break;
    default: break;
    }
    kiln_CameraUpdateFront(&camera);
}

} // namespace gmr_editor

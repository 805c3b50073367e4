// The window "Export": the selected effect recorded at its animation's rate, drawn into a fixed
// frame through the animation camera, shown on a canvas (tiled when seamless) and exported as a
// flip-book. Its settings are the effect's `gmr_animation_settings`.
//
// Index
//   [SECTION] Rules
//   [SECTION] Camera rays and placement
//   [SECTION] Toolbar
//   [SECTION] Main options popup
//   [SECTION] Canvas
//   [SECTION] Window

#include "editor/preview/animation_window.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "editor/shell/editor.h"
#include "editor/shell/test_seams.h"
#include "editor/ui/item_registry.h"
#include "editor/preview/preview_window.h"
#include "editor/preview/sprite_data_tab.h"
#include "editor/ui/style.h"
#include "editor/ui/widgets.h"
#include "render/animation_export.h"
#include "render/main_frame_graph.h"
#include "render/particle_renderer.h"
#include "render/preview_camera.h"
#include "editor_icons.h"

namespace gmr_editor {

//-----------------------------------------------------------------------------
// [SECTION] Rules
//-----------------------------------------------------------------------------

namespace {

// Turns the selected effect's animation settings into a recording, a camera view and an export.
// DrawAnimationWindow first makes the frame sides usable, then starts a recording, loads the
// recorded one or serves a requested export as the state allows, and after that draws the toolbar,
// popups and canvas. Edits that change what is recorded set kAnimationOutOfDate, which a later
// frame answers with a new recording. Placement goes through the editor's camera_ray: one step
// aims it, the next puts the effect on it, so the order of the two matters.
constexpr float kFrameSideStep = 128.0f;
constexpr float kZoomSnapLow = 0.98f, kZoomSnapHigh = 1.02f;
constexpr float kRecordingUpdatesAtSpeedOne = 60.0f;

} // namespace

// Takes a fixed step off large sides and halves small ones: 512 gives 384, 200 gives 72, and 128
// itself gives 64. The result never falls below kAnimationFrameSideMin.
float HalvedFrameSide(float side)
{
    const float halved = side > kFrameSideStep ? side - kFrameSideStep : side * 0.5f;
    return std::max(halved, kAnimationFrameSideMin);
}

// Doubles up to the step and adds the step beyond it: 64 gives 128 and 256 gives 384, capped at
// kAnimationFrameSideMax. It does not undo HalvedFrameSide everywhere, as 200 goes down to 72 and
// back up to 144.
float DoubledFrameSide(float side) { return std::min(side + std::min(kFrameSideStep, side), kAnimationFrameSideMax); }

// Pulls a zoom close to 1 onto exactly 1, so 0.99 becomes 1. The bounds themselves, 0.98 and 1.02,
// are left alone.
float SnappedAnimationZoom(float zoom) { return zoom > kZoomSnapLow && zoom < kZoomSnapHigh ? 1.0f : zoom; }

// The longest animation whose frames, by area, fill the largest image the device allows: a side of
// 8192 with 256 by 256 frames gives 67108864 / 65536 = 1024. The product is formed in 64 bits
// because 65536 squared already overflows 32. The clamp keeps at least one frame and a count that
// fits the signed result.
int32_t MaxAnimationLength(uint32_t max_image_size, float frame_width, float frame_height)
{
    const uint64_t area = (uint64_t)max_image_size * max_image_size;
    const uint64_t frame = (uint64_t)ExportFrameSide(frame_width) * (uint64_t)ExportFrameSide(frame_height);
    return (int32_t)std::clamp<uint64_t>(area / frame, 1, INT32_MAX);
}

uint32_t AnimationMaxImageSize(const Editor &editor)
{
    return editor.render_context ? kiln_GetMaxImageSize(editor.render_context) : kLeastMaxImageSize;
}

// Speed 1 records at 60 updates a second, 0.5 at 30 and 2 at 120.
float AnimationRecordingRate(float playback_speed) { return playback_speed * kRecordingUpdatesAtSpeedOne; }

// Copies the animation's recording choices into a zeroed sprite data record, so fields not named
// here start at zero. RecordAnimationSpriteData then sets both frame counts again from the length
// it was asked for.
gmr_sprite_data_settings AnimationRecordSettings(const gmr_animation_settings &animation, float rate)
{
    gmr_sprite_data_settings settings{};
    settings.sprite_data_frames = animation.frames;
    settings.sprite_data_compressed_frames = animation.frames;
    settings.sprite_data_current_frame = 1;
    settings.sprite_data_frame_offset = animation.frame_offset;
    settings.sprite_data_extra_frames_count = animation.extra_frames_count;
    settings.sprite_data_seed = animation.seed;
    // The out-of-date mark belongs to the animation's own settings and must not travel into the
    // recording's flags.
    settings.sprite_data_flags = animation.animation_flags & ~kAnimationOutOfDate;
    // The animation's speed is already part of the recording rate; passing it here as well would
    // count it twice.
    settings.sprite_data_playback_speed = 1.0f;
    settings.sprite_data_recording_frame_rate = rate;
    return settings;
}

// Angles are stored in radians. The view mode and camera_isometric are not written, so a reset
// keeps the kind of view.
void ResetAnimationCamera(gmr_animation_settings *settings)
{
    settings->camera_floor_height = -10.0f;
    settings->camera_fov = gmr_DegreesToRadians(60.0f);
    settings->camera_pitch = gmr_DegreesToRadians(-30.0f);
    settings->camera_yaw = gmr_DegreesToRadians(-90.0f);
    settings->camera_position_x = 0.0f;
    settings->camera_position_y = 3.5f;
    settings->camera_position_z = 7.5f;
    settings->camera_isometric_scale = 5.0f;
    settings->camera_hide_floor = 0;
}

// The animation record holds the camera in the preview record's order, so one clipboard serves both.
static_assert(offsetof(gmr_animation_settings, camera_isometric) - offsetof(gmr_animation_settings, camera_position_x) ==
              8 * 4);
// The clipboard spans the nine 4-byte words from camera_position_x up to scale. A field added in
// between stops the build here instead of shifting what a copy and a paste carry.
static_assert(offsetof(gmr_animation_settings, scale) - offsetof(gmr_animation_settings, camera_position_x) == 9 * 4);

// Copies raw words, not named fields; the ninth is the one camera_isometric starts in, so a paste
// can also change that setting.
void CopyAnimationCamera(const gmr_animation_settings &settings, uint32_t clipboard[9])
{
    memcpy(clipboard, &settings.camera_position_x, 9 * 4);
}

void PasteAnimationCamera(const uint32_t clipboard[9], gmr_animation_settings *settings)
{
    memcpy((void *)&settings->camera_position_x, clipboard, 9 * 4);
}

// Measures from the centre of the canvas, undoes the zoom and measures again from the centre of
// the frame. On an 800 by 600 canvas at the origin, with zoom 2 and a 256 by 256 frame, the point
// (500, 300) gives pixel (178, 128). Points outside the shown frame give pixels outside its sides,
// and a zoom of 0 or less counts as 1.
ImVec2 CanvasPointToFramePixel(ImVec2 point, ImVec2 canvas_origin, ImVec2 canvas_size, float zoom, ImVec2 frame)
{
    const float z = zoom > 0.0f ? zoom : 1.0f;
    return ImVec2((point.x - canvas_origin.x - canvas_size.x * 0.5f) / z + frame.x * 0.5f,
                  (point.y - canvas_origin.y - canvas_size.y * 0.5f) / z + frame.y * 0.5f);
}

// Finds the grid that covers the canvas around one centred tile. A canvas of 800 by 600 with tiles
// of 256 puts the centre tile at (272, 172), needs two more on the left and one above, and so
// gives 5 columns and 3 rows starting at (-240, -84).
SeamlessTiles SeamlessTilesFor(ImVec2 canvas_size, ImVec2 tile)
{
    SeamlessTiles tiles;
    // Written as negated comparisons so that NaN fails them too. Tiles under a pixel would also
    // make the counts below explode.
    if (!(tile.x >= 1.0f) || !(tile.y >= 1.0f)) return tiles;
    // Whole tiles from the centred one out to past each edge.
    const float centre_x = (canvas_size.x - tile.x) * 0.5f, centre_y = (canvas_size.y - tile.y) * 0.5f;
    // A tile wider than the canvas has a negative centre_x; the max turns that into no extra
    // tiles, so a single column remains, still centred.
    const int32_t left = (int32_t)std::ceil(std::max(centre_x, 0.0f) / tile.x);
    const int32_t up = (int32_t)std::ceil(std::max(centre_y, 0.0f) / tile.y);
    tiles.columns = 2 * left + 1;
    tiles.rows = 2 * up + 1;
    tiles.centre_column = left;
    tiles.centre_row = up;
    tiles.first = ImVec2(centre_x - (float)left * tile.x, centre_y - (float)up * tile.y);
    return tiles;
}

//-----------------------------------------------------------------------------
// [SECTION] Camera rays and placement
//-----------------------------------------------------------------------------

namespace {

gmr_vec3 ToGmr(kiln_vec3 v) { return {v.x, v.y, v.z}; }
kiln_vec3 ToKiln(gmr_vec3 v) { return {v.x, v.y, v.z}; }
gmr_vec3 PositionOf(const gmr_animation_settings &s) { return {s.position_x, s.position_y, s.position_z}; }
void SetPosition(gmr_animation_settings *s, gmr_vec3 p)
{
    s->position_x = p.x;
    s->position_y = p.y;
    s->position_z = p.z;
}

// The result can be null while no layer is set, which is why the callers test it before setting a
// viewport.
kiln_layer *AnimationLayer(Editor &editor) { return (kiln_layer *)kiln_ResolveHandleIfSet(editor.anim_billboard_layer); }

// Rays, canvas and viewport share the whole side that ExportFrameSide gives, so a pixel means the
// same place in each of them.
float FrameWidthOf(const gmr_animation_settings &s) { return (float)ExportFrameSide(s.frame_width); }
float FrameHeightOf(const gmr_animation_settings &s) { return (float)ExportFrameSide(s.frame_height); }

// The aspect is that of the recorded frame, not of the canvas, so resizing the window does not
// change what the camera sees.
CameraMatrices AnimationMatrices(Editor &editor, const gmr_animation_settings &s)
{
    return ViewMatrices((int32_t)s.animation_view_mode, editor.animation_camera,
                        CanvasAspect(FrameWidthOf(s), FrameHeightOf(s)));
}

// The flat view looks from a fixed eye; the camera position in the settings has no part in it.
gmr_vec3 AnimationEye(Editor &editor, const gmr_animation_settings &s)
{
    return ToGmr(s.animation_view_mode == view_mode_flat ? kFlatCameraEye : editor.animation_camera.position);
}

// The ray from the animation camera through a pixel of the frame, into `camera_ray`.
void AnimationRayThroughPixel(Editor &editor, const gmr_animation_settings &s, float x, float y)
{
    const CameraMatrices m = AnimationMatrices(editor, s);
    const gmr_vec3 point = ToGmr(kiln_ScreenRay(x, y, FrameWidthOf(s), FrameHeightOf(s), m.projection, m.view));
    const gmr_vec3 eye = AnimationEye(editor, s);
    // The ray is a difference of two points and is not normalised here, so its length is whatever
    // the screen ray's point gives.
    editor.camera_ray = {point.x - eye.x, point.y - eye.y, point.z - eye.z};
}

// The ray through where a world point shows in the frame, into `camera_ray`.
void AnimationRayThroughPoint(Editor &editor, const gmr_animation_settings &s, gmr_vec3 point)
{
    // Projects the point to a pixel and sends a ray back through that pixel, so aiming at the
    // effect and aiming with the mouse share one path. The projection must match the view mode,
    // since the orthographic views have no perspective divide.
    const CameraMatrices m = AnimationMatrices(editor, s);
    const float w = FrameWidthOf(s), h = FrameHeightOf(s);
    const kiln_vec2 screen = s.animation_view_mode == view_mode_perspective
                                 ? kiln_WorldToScreen(ToKiln(point), w, h, m.projection, m.view)
                                 : kiln_WorldToScreenOrtho(ToKiln(point), w, h, m.projection, m.view);
    AnimationRayThroughPixel(editor, s, screen.x, screen.y);
}

// The preview's placement rule with the animation's camera: Perspective reaches as far as the
// offset into the frame, Isometric 1, "2D Flat" takes the ray as the point.
gmr_vec3 AnimationPlacement(Editor &editor, const gmr_animation_settings &s)
{
    // Borrows the preview's placement function through a zeroed record that carries the fields set
    // here. If that function comes to depend on another setting, it has to be filled in here too.
    gmr_preview_camera_settings rule{};
    rule.preview_camera_view_mode = s.animation_view_mode;
    rule.preview_effect_z_offset = s.animation_offset_into_camera;
    rule.preview_camera_floor_height = s.camera_floor_height;
    const kiln_vec3 camera{s.camera_position_x, s.camera_position_y, s.camera_position_z};
    return PlacementPoint(rule, camera, editor.camera_ray);
}

} // namespace

// Copies the settings into the camera object and leaves the settings alone. DrawAnimationWindow
// calls it when the tab takes over and before a recording; the camera popup calls it on each frame
// it is open.
void ApplyAnimationCamera(const gmr_animation_settings &s, kiln_camera *camera)
{
    camera->position = {s.camera_position_x, s.camera_position_y, s.camera_position_z};
    camera->fov = s.camera_fov;
    camera->pitch = s.camera_pitch;
    camera->yaw = s.camera_yaw;
    camera->ortho_scale = s.camera_isometric_scale;
    camera->projection_mode = s.camera_isometric ? 2u : 0u;
    // Comes after pitch and yaw are written, because the front vector is worked out from them.
    kiln_CameraUpdateFront(camera);
}

// Uses camera_ray as it stands, so the ray must have been aimed with the current camera first.
// Only the effect's position changes.
void Editor::PlaceAnimationEffectOnRay(gmr_animation_settings *settings)
{
    SetPosition(settings, AnimationPlacement(*this, *settings));
}

// Changes camera_ray and nothing in the settings. Needed after the camera or the effect moves,
// else a later placement follows the earlier ray.
void Editor::AimAnimationRayAtEffect(const gmr_animation_settings &settings)
{
    AnimationRayThroughPoint(*this, settings, PositionOf(settings));
}

//-----------------------------------------------------------------------------
// [SECTION] Toolbar
//-----------------------------------------------------------------------------

namespace {

constexpr uint32_t kTooltipOptions = 424, kTooltipPostProcessing = 425, kTooltipCamera = 426, kTooltipZoom = 427,
                   kTooltipFrame = 428, kTooltipOffsetIntoFrame = 430, kTooltipAutofit = 468, kTooltipRefresh = 469,
                   kTooltipSave = 470, kTooltipSeed = 471, kTooltipSeamless = 472, kTooltipLoop = 473,
                   kTooltipLength = 474, kTooltipFramesToRecord = 475, kTooltipOffset = 476, kTooltipExtraFrames = 477,
                   kTooltipPosition = 478, kTooltipScale = 479, kTooltipFrameBorder = 480, kTooltipMaskMoving = 481,
                   kTooltipMaskAlways = 482, kTooltipAutoSetFrames = 484;

constexpr float kFrameSliderWidth = 250.0f;
constexpr int32_t kMaxOffsetFrames = 1000;
// The slider's frames are sixtieths of a second.
constexpr float kFrameMs = 16.666666f;
constexpr ImU32 kFrameBorderColour = IM_COL32(50, 255, 50, 175);
constexpr float kFrameBorderThickness = 2.0f;

void MarkOutOfDate(gmr_animation_settings *settings) { settings->animation_flags |= kAnimationOutOfDate; }

// The running preview after an option changed, as after a graph edit.
void RefreshPreview(Editor &editor)
{
    editor.UpdatePreviewAfterEdit(0);
    editor.MarkLibraryModified();
}

// The buttons only open popups by name; DrawAnimationWindow draws their bodies later in the same
// window. ImGui ties a popup's name to the window it was opened in, so the two have to stay
// together.
void DrawAnimationToolbar(Editor &editor, gmr_animation_settings *settings)
{
    PushFlatButtons(ImVec2(0.0f, 0.0f));
    if (IconButton(kIconOptions, "##animation_options")) ImGui::OpenPopup(kAnimationMainOptionsPopup);
    editor.ShowTooltip(kTooltipOptions, false);
    ImGui::SameLine();
    if (IconButton(kIconCamera, "##animation_camera")) ImGui::OpenPopup(kAnimationCameraPopup);
    editor.ShowTooltip(kTooltipCamera, false);
    ImGui::SameLine();
    if (IconButton(kIconPostProcessing, "##animation_post_processing")) ImGui::OpenPopup("post_processing_controls");
    editor.ShowTooltip(kTooltipPostProcessing, false);
    ImGui::SameLine();
    if (IconButton(kIconZoom, "##animation_zoom")) ImGui::OpenPopup(kAnimationZoomPopup);
    editor.ShowTooltip(kTooltipZoom, false);
    ImGui::SameLine();
    if (IconButton(kIconAutofit, "##autofit")) {
        editor.FrameAnimationCamera();
        RefreshPreviewAfterSeedEdit(editor);
        editor.MarkLibraryModified();
    }
    editor.ShowTooltip(kTooltipAutofit, false);
    ImGui::SameLine();
    if (IconButton(kIconRefresh, "##refreshanimation")) {
        // The window tests this flag before it draws the toolbar, so the new recording starts in a
        // later frame at the earliest.
        MarkOutOfDate(settings);
        // The user's own request tries a refused recording thread again.
        editor.bake_refused_effect = nullptr;
    }
    editor.ShowTooltip(kTooltipRefresh, false);
    SeparatorGlyph(editor.ui_scale);

    int32_t frame = (int32_t)settings->current_frame;
    // An effect with no frames yet still gives the slider a valid range of 1 to 1.
    const int32_t frames = std::max((int32_t)settings->frames, 1);
    // The slider gives up width before its label, the play button, the separator and the save button
    // after it leave the pane; narrower still, the label is cut with a mark (FitLabel).
    const ImGuiStyle &style = ImGui::GetStyle();
    const float after = ImGui::CalcTextSize("Frame").x + style.ItemInnerSpacing.x + 8.0f * PreviewUiScale(editor) +
                        3.0f * (ImGui::GetFrameHeight() + style.ItemSpacing.x);
    // The width is what is left after the trailing items, but not under 60 or over 250 units
    // before interface scaling.
    ImGui::SetNextItemWidth(std::clamp(ImGui::GetContentRegionAvail().x - after, 60.0f * PreviewUiScale(editor),
                                       kFrameSliderWidth * PreviewUiScale(editor)));
    char frame_label[64];
    if (ImGui::SliderInt(FitLabel(frame_label, sizeof(frame_label), "Frame"), &frame, 1, frames, "%d",
                         ImGuiSliderFlags_AlwaysClamp)) {
        settings->current_frame = (uint32_t)frame;
        editor.animation_playing = false;
        // Choosing a frame also moves both clocks, so playback resumes from there: frame 30 gives
        // about 500 milliseconds.
        settings->animation_time = (float)frame * kFrameMs;
        settings->animation_play_time = settings->animation_time;
    }
    NoteLastItem("animation_frame");
    editor.ShowTooltip(kTooltipFrame, false);
    ImGui::SameLine(0.0f, 8.0f * PreviewUiScale(editor));
    if (IconButton(editor.animation_playing ? kIconPause : kIconPlay, "##effect_animation"))
        editor.animation_playing = !editor.animation_playing;
    SeparatorGlyph(editor.ui_scale);
    if (IconButton(kIconExportOptions, "##save_animation")) ImGui::OpenPopup(kAnimationRecordOptionsPopup);
    editor.ShowTooltip(kTooltipSave, false);
    PopFlatButtons();
}

//-----------------------------------------------------------------------------
// [SECTION] Main options popup
//-----------------------------------------------------------------------------

// Typed and dragged values that ask for a new recording count once they are let go: a recording
// started at the first pixel of a drag would take the mouse from it.
bool Committed() { return ImGui::IsItemDeactivatedAfterEdit(); }


// Asks for the index first, so a setting that has not been stored reads as off.
bool SettingOn(Editor &editor, const char *name)
{
    if (editor.settings.get_index_by_name(name) == gmr_INVALID) return false;
    const gmr_data_entry *entry = editor.settings.get_by_name(name);
    return entry && entry->bool_value;
}

// Stores the setting only when clicked, so drawing the row does not create an entry.
void SettingCheckbox(Editor &editor, const char *label, const char *name)
{
    bool on = SettingOn(editor, name);
    if (ImGui::Checkbox(label, &on)) gmr_SetDataEntryBool(&editor.settings, name, on);
    NoteLastItem(label);
}

// One frame side's row: "-", "+" and the drag; true when the side changed.
bool FrameSideRow(Editor &editor, const char *halve, const char *doubled, const char *label, float *side)
{
    bool changed = false;
    if (ImGui::Button(halve)) {
        *side = HalvedFrameSide(*side);
        changed = true;
    }
    NoteLastItem(halve);
    ImGui::SameLine();
    if (ImGui::Button(doubled)) {
        *side = DoubledFrameSide(*side);
        changed = true;
    }
    NoteLastItem(doubled);
    ImGui::SameLine();
    PreviewOptionWidth(editor);
    if (ImGui::DragFloat(label, side, 1.0f, kAnimationFrameSideMin, kAnimationFrameSideMax, "%.0f",
                         ImGuiSliderFlags_AlwaysClamp))
        changed = true;
    NoteLastItem(label);
    // One refresh covers the buttons and the drag, and a frame without a change causes none.
    if (changed) RefreshPreview(editor);
    return changed;
}

void DrawFrameSizeRows(Editor &editor, gmr_animation_settings *settings)
{
    // The rows edit the editor's copy of the size, which is taken from the settings when a
    // recording starts. The settings receive it only after a change, so a copy that belongs to an
    // earlier state does not overwrite them.
    ImVec2 &size = editor.animation_frame_size;
    bool changed = FrameSideRow(editor, "-##halfframewidth", "+##doubleframewidth", "Frame Width", &size.x);
    changed |= FrameSideRow(editor, "-##halfframeheight", "+##doubleframeheight", "Frame Height", &size.y);
    if (!changed) return;
    settings->frame_width = size.x;
    settings->frame_height = size.y;
    // Sets the viewport at once rather than waiting for the next frame's pass through
    // DrawAnimationWindow.
    if (kiln_layer *layer = AnimationLayer(editor))
        kiln_SetLayerViewport(layer, 0, 0, (uint32_t)size.x, (uint32_t)size.y, size.x, size.y);
}

void DrawPlacementRows(Editor &editor, gmr_animation_settings *settings)
{
    const bool flat = settings->animation_view_mode == view_mode_flat;
    PreviewOptionWidth(editor);
    // The drags edit consecutive floats from position_x, so y and z must follow it. The flat view
    // leaves z out of the row.
    const bool moved = flat ? ImGui::DragFloat2("Position", &settings->position_x, 0.01f, -99999.0f, 99999.0f, "%.2f")
                            : ImGui::DragFloat3("Position", &settings->position_x, 0.01f, -99999.0f, 99999.0f, "%.2f");
    NoteLastItem("Position");
    if (moved) {
        // The ray has to point at the new position before the offset below is worked out from it.
        editor.AimAnimationRayAtEffect(*settings);
        const gmr_vec3 camera{settings->camera_position_x + editor.camera_ray.x,
                              settings->camera_position_y + editor.camera_ray.y,
                              settings->camera_position_z + editor.camera_ray.z};
        const gmr_vec3 to{settings->position_x - camera.x, settings->position_y - camera.y,
                          settings->position_z - camera.z};
        // Turns the new position back into an offset along the ray. The point one ray length ahead
        // of the camera is measured from, and that length is added again as 1. With the camera at
        // z 7.5, a unit ray towards -z and the effect at 2.5, the point is at 6.5, the distance 4
        // and the offset 5, which places the effect where it already is.
        settings->animation_offset_into_camera = gmr_Vec3Length(to) + 1.0f;
        editor.animation_adjusting = true;
    }
    editor.ShowTooltip(kTooltipPosition, false);

    PreviewOptionWidth(editor);
    if (settings->animation_view_mode == view_mode_perspective) {
        if (ImGui::DragFloat("Offset Into Frame", &settings->animation_offset_into_camera, 0.01f, 0.0f, 100.0f, "%.2f")) {
            // Slides the effect along the ray it was last aimed with, so it keeps its place in the
            // frame while its depth changes.
            editor.PlaceAnimationEffectOnRay(settings);
            editor.animation_adjusting = true;
        }
        NoteLastItem("Offset Into Frame");
        editor.ShowTooltip(kTooltipOffsetIntoFrame, false);
    } else {
        ImGui::DragFloat("Zoom", &settings->camera_isometric_scale, 0.01f, 1.0f, 200.0f, "%.2f");
        NoteLastItem("Zoom");
    }
}

void DrawSeedRow(Editor &editor, gmr_animation_settings *settings)
{
    PreviewOptionWidth(editor);
    ImGui::InputScalar("Seed", ImGuiDataType_U32, &settings->seed);
    NoteLastItem("Seed");
    // Typing a seed marks the recording once, when the field is left, not for each digit.
    if (Committed()) MarkOutOfDate(settings);
    editor.ShowTooltip(kTooltipSeed, false);
    ImGui::SameLine();
    if (IconButton(kIconDice, "##generate_seed")) {
        // A click is complete at once, so there is no drag or typing to wait for before marking
        // the recording.
        settings->seed = GenerateSpriteDataSeed(&editor.random);
        MarkOutOfDate(settings);
        RefreshPreview(editor);
    }
}

void DrawLengthRows(Editor &editor, gmr_effect_descriptor *effect, gmr_animation_settings *settings)
{
    if (AutoSetFramesOffered(gmr_IsFiniteEffect(effect) != 0, settings->animation_flags)) {
        const bool was_on = (settings->animation_flags & kAnimationAutoSetFrames) != 0;
        // Turning the option on needs a new recording to find the length. Turning it off keeps the
        // recorded frames and just hands the length row back to the user.
        if (FlagCheckbox("Auto Set Frames", &settings->animation_flags, kAnimationAutoSetFrames) && !was_on)
            MarkOutOfDate(settings);
        NoteLastItem("Auto Set Frames");
        editor.ShowTooltip(kTooltipAutoSetFrames, false);
    }

    const bool automatic = LengthSetAutomatically(settings->animation_flags);
    const int32_t longest = MaxAnimationLength(AnimationMaxImageSize(editor), settings->frame_width, settings->frame_height);
    // The push and the pop below both test the same local, so they stay paired whatever the
    // checkbox did.
    if (automatic) PushDimmedStyle();
    PreviewOptionWidth(editor);
    ImGui::DragInt("Length", &editor.animation_length, 1.0f, 1, longest, "%d",
                   automatic ? ImGuiSliderFlags_None : ImGuiSliderFlags_AlwaysClamp);
    NoteLastItem("Length");
    // Must be read before another item is submitted, because ImGui answers for the last one.
    const bool edited = Committed();
    if (automatic) PopDimmedStyle();
    editor.ShowTooltipWhenDisabled(kTooltipLength, true);
    if (automatic) {
        // While the length is set automatically the row shows the recorded count, and anything
        // dragged or typed is overwritten here in the same frame.
        editor.animation_length = (int32_t)settings->frames;
    } else if (edited) {
        editor.animation_length = std::clamp(editor.animation_length, 1, longest);
        MarkOutOfDate(settings);
        // Shortening 60 frames to 40 with frame 50 showing moves the current frame to 40, so it
        // stays inside the new length.
        if (settings->current_frame > (uint32_t)editor.animation_length)
            settings->current_frame = (uint32_t)editor.animation_length;
        settings->frames = (uint32_t)editor.animation_length;
    }

    // The count to export is cut from the frames already recorded, so changing it does not mark
    // the recording out of date.
    int32_t to_record = (int32_t)settings->export_frame_count;
    PreviewOptionWidth(editor);
    if (ImGui::DragInt("Frames to Record", &to_record, 1.0f, 1, std::max((int32_t)settings->frames, 1), "%d",
                       ImGuiSliderFlags_AlwaysClamp))
        settings->export_frame_count = (uint32_t)to_record;
    NoteLastItem("Frames to Record");
    editor.ShowTooltip(kTooltipFramesToRecord, false);

    int32_t offset = (int32_t)settings->frame_offset;
    PreviewOptionWidth(editor);
    // The offset is stored while it is dragged, but the recording is marked only when the drag
    // ends.
    if (ImGui::DragInt("Offset", &offset, 1.0f, 0, kMaxOffsetFrames, "%d", ImGuiSliderFlags_AlwaysClamp))
        settings->frame_offset = (uint32_t)offset;
    NoteLastItem("Offset");
    if (Committed()) MarkOutOfDate(settings);
    editor.ShowTooltip(kTooltipOffset, false);

    // The extra frames are offered for looping animations only; with the loop off, the stored
    // count stays as it was.
    if (settings->animation_flags & kAnimationLoop) {
        int32_t extra = (int32_t)settings->extra_frames_count;
        PreviewOptionWidth(editor);
        if (ImGui::DragInt("Record Extra Frames", &extra, 1.0f, 0, kMaxOffsetFrames, "%d", ImGuiSliderFlags_AlwaysClamp))
            settings->extra_frames_count = (uint32_t)extra;
        NoteLastItem("Record Extra Frames");
        if (Committed()) MarkOutOfDate(settings);
        editor.ShowTooltip(kTooltipExtraFrames, false);
    }
}

void DrawMaskRows(Editor &editor)
{
    const bool always = SettingOn(editor, "animation_magenta_mask_always");
    if (always) PushDimmedStyle();
    bool moving = SettingOn(editor, "animation_magenta_mask");
    // While masking is set to be on at all times, this box still shows its own stored value but
    // ignores clicks, so the choice comes back when the other box is cleared.
    if (ImGui::Checkbox("Draw Masked When Moving or Scaling", &moving) && !always)
        gmr_SetDataEntryBool(&editor.settings, "animation_magenta_mask", moving);
    NoteLastItem("Draw Masked When Moving or Scaling");
    if (always) PopDimmedStyle();
    editor.ShowTooltipWhenDisabled(kTooltipMaskMoving, true);
    SettingCheckbox(editor, "Always Draw Masked", "animation_magenta_mask_always");
    editor.ShowTooltip(kTooltipMaskAlways, false);
}

void DrawMainOptions(Editor &editor, gmr_effect_descriptor *effect, gmr_animation_settings *settings)
{
    if (!ImGui::BeginPopup(kAnimationMainOptionsPopup)) return;
    editor.animation_popup_open = true;
    DrawFrameSizeRows(editor, settings);
    DrawPlacementRows(editor, settings);
    DrawSeedRow(editor, settings);

    PreviewOptionWidth(editor);
    // Needs no new recording: StageAnimationInstances gives the scale to the played instances each
    // time it stages them, and does the same with the position.
    if (ImGui::DragFloat("Scale", &settings->scale, 0.01f, 0.001f, 25.0f, "%.2f", ImGuiSliderFlags_AlwaysClamp))
        editor.animation_adjusting = true;
    NoteLastItem("Scale");
    editor.ShowTooltip(kTooltipScale, false);

    // Shapes how DrawFrameImage lays out the canvas, so unlike the loop flag below it does not
    // mark the recording.
    FlagCheckbox("Seamless", &settings->animation_flags, kAnimationSeamless);
    NoteLastItem("Seamless");
    editor.ShowTooltip(kTooltipSeamless, false);
    if (settings->animation_flags & kAnimationSeamless) {
        ImGui::SameLine();
        ImGui::Checkbox("Show Frame Border", &editor.animation_show_frame_border);
        NoteLastItem("Show Frame Border");
        editor.ShowTooltip(kTooltipFrameBorder, false);
    }
    // Looping changes the recorded frames themselves, hence both the mark and the refresh of the
    // running preview.
    if (FlagCheckbox("Loop Animation", &settings->animation_flags, kAnimationLoop)) {
        MarkOutOfDate(settings);
        RefreshPreview(editor);
    }
    NoteLastItem("Loop Animation");
    editor.ShowTooltip(kTooltipLoop, false);
    DrawLengthRows(editor, effect, settings);
    DrawMaskRows(editor);

    editor.ClosePendingPopup();
    ImGui::EndPopup();
}

void DrawZoomPopup(Editor &editor)
{
    if (!ImGui::BeginPopup(kAnimationZoomPopup)) return;
    editor.animation_popup_open = true;
    PreviewOptionWidth(editor);
    // Magnifies the image on the canvas and is held by the editor, not by the effect's settings;
    // the animation camera is not affected.
    if (ImGui::SliderFloat("Zoom", &editor.animation_zoom, kAnimationZoomMin, kAnimationZoomMax, "%.2f",
                           ImGuiSliderFlags_AlwaysClamp))
        editor.animation_zoom = SnappedAnimationZoom(editor.animation_zoom);
    NoteLastItem("animation_zoom_slider");
    editor.ClosePendingPopup();
    ImGui::EndPopup();
}

//-----------------------------------------------------------------------------
// [SECTION] Canvas
//-----------------------------------------------------------------------------

// A left-button drag on the canvas moves the effect to the ray under the mouse. A press that only
// closed one of the window's popups moves nothing; its release clears the popup mark.
void TrackCanvasMouse(Editor &editor, gmr_animation_settings *settings, bool hovered, ImVec2 origin)
{
    const ImGuiIO &io = ImGui::GetIO();
    const float zoom = editor.animation_zoom > 0.0f ? editor.animation_zoom : 1.0f;
    // Tests the button being held, not clicked, so the effect keeps following the mouse while it
    // stays over the canvas.
    if (hovered && io.MouseDown[ImGuiMouseButton_Left] && !editor.animation_popup_open) {
        const ImVec2 frame(FrameWidthOf(*settings), FrameHeightOf(*settings));
        const ImVec2 pixel = CanvasPointToFramePixel(io.MousePos, origin, editor.animation_canvas_size, zoom, frame);
        AnimationRayThroughPixel(editor, *settings, pixel.x, pixel.y);
        // Placed from the ray set on the line before, at the depth the view mode and the offset
        // give.
        editor.PlaceAnimationEffectOnRay(settings);
        editor.animation_adjusting = true;
    }
    // Outside the hover test on purpose: a release anywhere clears the mark, else a popup closed
    // by a click beside the canvas would block the next drag.
    if (ImGui::IsMouseReleased(ImGuiMouseButton_Left)) editor.animation_popup_open = false;
}

void DrawFrameImage(Editor &editor, const gmr_animation_settings &settings, ImVec2 origin)
{
    const float zoom = editor.animation_zoom > 0.0f ? editor.animation_zoom : 1.0f;
    const float w = FrameWidthOf(settings), h = FrameHeightOf(settings);
    // The image's sides are set before its region is asked for below, so the texture coordinates
    // cover the frame at its present size.
    editor.animation_tab_image.width = (uint32_t)w;
    editor.animation_tab_image.height = (uint32_t)h;
    const ImVec2 tile(w * zoom, h * zoom);
    const ImVec2 canvas = editor.animation_canvas_size;
    const kiln_vec4 uv = kiln_GetRegionUV(&editor.animation_tab_image);
    ImDrawList *list = ImGui::GetWindowDrawList();
    // Intersects with the window's own clip, so tiles that start before the canvas or run past it
    // do not cover the toolbar.
    list->PushClipRect(origin, ImVec2(origin.x + canvas.x, origin.y + canvas.y), true);
    // The callback runs when the draw list is rendered, not now. It has to stand before the images
    // in the list, and the editor it points to must still exist then.
    list->AddCallback(BindAnimationTargetImage, &editor);
    const auto image = [&](ImVec2 min) {
        // The texture id is the address of the editor's image record, so that record has to
        // outlive the rendering of this list.
        list->AddImage((ImTextureID)&editor.animation_tab_image, min, ImVec2(min.x + tile.x, min.y + tile.y),
                       ImVec2(uv.x, uv.y), ImVec2(uv.z, uv.w));
    };
    if (settings.animation_flags & kAnimationSeamless) {
        const SeamlessTiles tiles = SeamlessTilesFor(canvas, tile);
        for (int32_t row = 0; row < tiles.rows; ++row)
            for (int32_t column = 0; column < tiles.columns; ++column)
                image(ImVec2(origin.x + tiles.first.x + (float)column * tile.x, origin.y + tiles.first.y + (float)row * tile.y));
        if (editor.animation_show_frame_border) {
            // Drawn after the tiles so that it lies on top of them, around the centre tile alone.
            const ImVec2 min(origin.x + tiles.first.x + (float)tiles.centre_column * tile.x,
                             origin.y + tiles.first.y + (float)tiles.centre_row * tile.y);
            list->AddRect(min, ImVec2(min.x + tile.x, min.y + tile.y), kFrameBorderColour, 0.0f, 0, kFrameBorderThickness);
        }
    } else {
        image(ImVec2(origin.x + (canvas.x - tile.x) * 0.5f, origin.y + (canvas.y - tile.y) * 0.5f));
    }
    list->PopClipRect();
}

void DrawAnimationCanvas(Editor &editor, gmr_animation_settings *settings)
{
    const ImVec2 available = ImGui::GetContentRegionAvail();
    // Kept at one pixel or more, since ImGui does not accept an invisible button with a side of 0.
    editor.animation_canvas_size = ImVec2(std::max(available.x, 1.0f), std::max(available.y, 1.0f));
    // Taken before the button, which moves the cursor past the canvas.
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    ImGui::InvisibleButton(kAnimationCanvasItem, editor.animation_canvas_size);
    NoteLastItem(kAnimationCanvasItem);
    // The button gives the canvas an item to hover and keeps a drag on it from moving the window.
    // The mouse is handled first, so the image is drawn after the settings have changed.
    TrackCanvasMouse(editor, settings, ImGui::IsItemHovered(), origin);
    DrawFrameImage(editor, *settings, origin);
}

// Sizes from a file may be 0 or fractions: the record gets the whole sides within 16 to 1024
// that every use of them (viewport, target, canvas, export) takes.
void KeepFrameSidesUsable(gmr_animation_settings *settings)
{
    settings->frame_width = FrameWidthOf(*settings);
    settings->frame_height = FrameHeightOf(*settings);
}

} // namespace

//-----------------------------------------------------------------------------
// [SECTION] Window
//-----------------------------------------------------------------------------

bool Editor::AnimationRecordingBusy() const
{
    // A thread stays joinable after its work ends until it is joined, so a recording counts as
    // busy until its thread has been collected.
    return bake_requested || bake_thread.joinable() || AnimationExportRunning() || file_job.library_loading.load();
}

void Editor::DrawAnimationWindow()
{
    // The pane's end is called even when its begin returns false, and each early return below does
    // the same to keep the calls paired.
    if (!BeginPaneWindow(layout, kAnimationWindowTitle)) {
        EndPaneWindow(layout);
        return;
    }
    gmr_animation_settings *settings =
        test_seams.has_valid_selected_effect(*this) ? AnimationSettingsOf(selected_effect) : nullptr;
    if (!settings) {
        EndPaneWindow(layout);
        return;
    }
    gmr_effect_descriptor *effect = selected_effect;
    if (active_preview_tab != 1) {
        // While another tab holds the preview, an unfocused window draws nothing and does not
        // touch the shared camera ray. Gaining focus is what lets it take over.
        if (!ImGui::IsWindowFocused()) {
            EndPaneWindow(layout);
            return;
        }
        // The camera takes this effect's settings first, is then updated, and only then aims the
        // ray, which is computed from that camera.
        ApplyAnimationCamera(*settings, &animation_camera);
        UpdateAnimationCamera();
        AimAnimationRayAtEffect(*settings);
        active_preview_tab = 1;
    }
    // Comes before the sides are used by the viewport, the recording and the canvas in this frame.
    KeepFrameSidesUsable(settings);
    animation_view_visible = true;
    if (kiln_layer *layer = AnimationLayer(*this))
        kiln_SetLayerViewport(layer, 0, 0, (uint32_t)settings->frame_width, (uint32_t)settings->frame_height,
                              settings->frame_width, settings->frame_height);
    // The orthographic views follow the zoom row as it is dragged.
    animation_camera.ortho_scale = settings->camera_isometric_scale;

    if (settings->animation_flags & kAnimationOutOfDate) {
        // An effect whose recording thread the system refused waits for the user to ask again.
        if (!AnimationRecordingBusy() && bake_refused_effect != effect) {
            ApplyAnimationCamera(*settings, &animation_camera);
            // A count of 0 means none was chosen yet, so the export covers the full length; a
            // chosen count is kept.
            if (settings->export_frame_count == 0) settings->export_frame_count = settings->frames;
            animation_length = (int32_t)settings->frames;
            animation_frame_size = ImVec2(settings->frame_width, settings->frame_height);
            preview_library = effect->library;
            // Frees the earlier sprite data and leaves the out-of-date mark set;
            // FinishAnimationRecording clears it. Until then the busy test above keeps later
            // frames from asking again.
            RecordAnimationSpriteData(preview_stage, settings->frames);
        }
    } else if (!export_manager_loaded && !bake_requested && !bake_thread.joinable()) {
        // Tried again on each frame until it reports success, but not while a recording is
        // requested or running, as that one replaces the data being loaded.
        export_manager_loaded = PrepareSpriteDataPreview(effect, &animation_sprite_data, settings->frames);
    }

    // A request waits in the settings until the recording is current and no thread works on it, so
    // an export asked for during a recording starts after it.
    if (settings->animation_export_state == kAnimationExportRequested && !AnimationExportRunning() &&
        !(settings->animation_flags & kAnimationOutOfDate) && !bake_requested && !bake_thread.joinable()) {
        animation_playing = false;
        ExportEffectAnimation(std::string());
    }

    DrawAnimationToolbar(*this, settings);
    ImGui::Dummy(ImVec2(0.0f, 1.0f));
    DrawAnimationCameraControls(settings, &animation_camera);
    if (ItemEditorState *state = FindItemState(gmr_GetUserData(effect)))
        DrawPostProcessingControls(&state->animation_post_process);
    DrawMainOptions(*this, effect, settings);
    DrawZoomPopup(*this);
    DrawAnimationExportOptions(settings);
    // Drawn last: it takes the space that remains, and the popups above have by then raised the
    // mark that keeps a click on them from moving the effect.
    DrawAnimationCanvas(*this, settings);
    EndPaneWindow(layout);
}

} // namespace gmr_editor

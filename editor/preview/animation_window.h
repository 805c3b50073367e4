// The Export window's rules apart from its widgets: the popups' names and texts, the frame-size
// buttons, the canvas zoom's snap, the Length bound, the settings a recording is made with, the
// camera's defaults and clipboard, and the canvas's mapping and seamless tiles. The window itself
// is Editor::DrawAnimationWindow (editor/preview/animation_window.cpp).
#pragma once

#include <imgui.h>

#include <cstdint>

#include "glimmora.h"
#include "kiln.h"

namespace gmr_editor {

struct Editor;

inline constexpr const char *kAnimationWindowTitle = "Export";
inline constexpr const char *kAnimationMainOptionsPopup = "mainoptions";
inline constexpr const char *kAnimationZoomPopup = "animationzoom";
inline constexpr const char *kAnimationCameraPopup = "animation_camera_controls";
inline constexpr const char *kAnimationRecordOptionsPopup = "animationrecordoptions";
inline constexpr const char *kAnimationCanvasItem = "animation_canvas";
inline constexpr const char *kExportTooLargeText =
    "Current frame size and number of frames would result in a texture that is too large. \nReduce the size or save as "
    "individual images.";
inline constexpr const char *kExportProgressFormat = "Exporting frame %i of %i";
inline constexpr const char *kExportAnimationButton = "Export Animation";

// `animation_flags` bits.
inline constexpr uint32_t kAnimationLoop = 1u;
inline constexpr uint32_t kAnimationSeamless = 2u;
inline constexpr uint32_t kAnimationOutOfDate = 4u;
inline constexpr uint32_t kAnimationTransparency = 8u;
inline constexpr uint32_t kAnimationAutoSetFrames = 16u;

// `animation_export_state`.
inline constexpr uint32_t kAnimationExportIdle = 0;
inline constexpr uint32_t kAnimationExportRequested = 1;
inline constexpr uint32_t kAnimationExportDone = 2;

// The frame-size drags' range; the buttons step within it.
inline constexpr float kAnimationFrameSideMin = 16.0f;
inline constexpr float kAnimationFrameSideMax = 1024.0f;
// "-": above 128 a step of 128 down, else half; never below 16. "+": up by the side itself, at most
// 128; never above 1024.
float HalvedFrameSide(float side);
float DoubledFrameSide(float side);

// The canvas zoom's range; a zoom this close to 1 (strictly inside) is 1, so that 1:1 is easy to hit.
inline constexpr float kAnimationZoomMin = 0.02f;
inline constexpr float kAnimationZoomMax = 4.0f;
float SnappedAnimationZoom(float zoom);

// The longest Length whose frames all fit into one image of `max_image_size` a side, with the frame
// sides as they are used (clamped to 16 to 1024): (max x max) / (fw x fh), at least 1.
int32_t MaxAnimationLength(uint32_t max_image_size, float frame_width, float frame_height);

// The largest image side the device makes; without a device the least every Vulkan device makes
// (4096), so that the limits still hold where nothing is drawn.
inline constexpr uint32_t kLeastMaxImageSize = 4096;
uint32_t AnimationMaxImageSize(const Editor &editor);

// Updates per second a recording runs at: 60 x the playback speed.
float AnimationRecordingRate(float playback_speed);
// The settings a recording of `animation` is made with: its frames, offset, extra frames, seed and
// flags (without the out-of-date bit), no compression (ratio 1) and `rate`.
gmr_sprite_data_settings AnimationRecordSettings(const gmr_animation_settings &animation, float rate);

// "Reset Defaults" of the camera popup: floor height -10, field of view 60 degrees, pitch -30,
// yaw -90, camera at (0, 3.5, 7.5), isometric scale 5, floor shown. The view mode is kept.
void ResetAnimationCamera(gmr_animation_settings *settings);
// The camera clipboard's nine words (the preview's layout: position, pitch, yaw, field of view,
// floor height, isometric scale, the word of the isometric and hide-floor bytes).
void CopyAnimationCamera(const gmr_animation_settings &settings, uint32_t clipboard[9]);
void PasteAnimationCamera(const uint32_t clipboard[9], gmr_animation_settings *settings);

// A point of the canvas (screen units) as a pixel of the frame drawn at its centre at `zoom`:
// (point - origin - canvas / 2) / zoom + frame / 2.
ImVec2 CanvasPointToFramePixel(ImVec2 point, ImVec2 canvas_origin, ImVec2 canvas_size, float zoom, ImVec2 frame);

// Whole tiles of `tile` covering a canvas with one tile centred on it: the top-left tile's corner
// relative to the canvas origin, the counts across and down, and which tile is the centred one.
struct SeamlessTiles {
    ImVec2 first;
    int32_t columns = 0, rows = 0;
    int32_t centre_column = 0, centre_row = 0;
};
SeamlessTiles SeamlessTilesFor(ImVec2 canvas_size, ImVec2 tile);

// The wait popup's second line while an export runs: "Exporting frame %i of %i".
void DrawAnimationExportProgress(Editor &editor);

// The animation settings' camera onto a renderer camera: position, angles, field of view,
// orthographic scale, projection kind (2 with the isometric byte set, else 0), then its front.
void ApplyAnimationCamera(const gmr_animation_settings &settings, kiln_camera *camera);

// The recorded animation's instances at the settings' position, scale and play time, the manager
// updated and its lists staged for the frame in flight; nothing while the recording is out of
// date, being made or exported, or not yet in the manager.
void StageAnimationInstances(Editor &editor, uint32_t frame_in_flight);

} // namespace gmr_editor

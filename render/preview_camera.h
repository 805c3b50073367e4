// The preview's cameras and mouse: camera settings records applied to the renderer's cameras, the
// per-frame view and projection of the preview, the Export window and the preset thumbnails, where
// a shown effect is placed in front of the camera, mouse-look with the captured cursor, dragging
// the effect across the world and the trail motion that makes it wander by itself.
//
// The Editor's member functions of this part are declared with the Editor object; the pieces below
// stand on their own (no editor state), so tests and the benchmark call them directly.
#pragma once

#include <cstdint>

#include "glimmora.h"
#include "kiln.h"

struct GLFWwindow;

namespace gmr_editor {

struct Editor;
struct ParticleUniforms;

// View modes of a camera settings record (and of the Export window's settings).
enum ViewMode : int32_t {
    view_mode_perspective = 1,
    view_mode_isometric = 2,
    view_mode_flat = 4,
};

// The "2D Flat" camera sits here looking at the origin, whatever the settings record says.
inline constexpr kiln_vec3 kFlatCameraEye{0.0f, 0.0f, 10.0f};
inline constexpr float kPerspectiveNear = 0.1f;
inline constexpr float kOrthographicNear = -1000.0f;
inline constexpr float kFarPlane = 10000.0f;
// Trail motion needs room to wander: below this many pixels on either side it stays off.
inline constexpr float kTrailMinimumCanvas = 32.0f;
// Seconds trail motion waits after the user dragged the effect.
inline constexpr int32_t kTrailTimeoutSeconds = 4;
// Mouse-look with the free-draw tool on moves forward by this much per pixel of vertical motion.
inline constexpr float kFreeDrawZoomPerPixel = 0.01f;

// A settings record onto a camera: position, angles, field of view, orthographic scale and
// projection kind (2 with the isometric byte set, else 0), then the front vector.
void ApplyCameraSettings(const gmr_preview_camera_settings &settings, kiln_camera *camera);
// "Reset Defaults" of the camera popup; the view mode is kept.
void ResetCameraSettings(gmr_preview_camera_settings *settings);
// The camera clipboard holds the first nine words of a record: position, pitch, yaw, field of
// view, floor height, isometric scale and the word of the isometric and hide-floor bytes. View
// mode, z offset, speed and the attach flag are never copied.
inline constexpr uint32_t kCameraClipboardWords = 9;
void CopyCameraSettings(const gmr_preview_camera_settings &settings, uint32_t clipboard[kCameraClipboardWords]);
void PasteCameraSettings(const uint32_t clipboard[kCameraClipboardWords], gmr_preview_camera_settings *settings);

// Where an effect goes along `ray` from the camera: in "2D Flat" the ray is already the point;
// otherwise the floor plane when it is hit closer than the reach (the z offset in Perspective,
// 1 in the other modes), else the point at the reach along the ray.
gmr_vec3 PlacementPoint(const gmr_preview_camera_settings &settings, kiln_vec3 camera_position, gmr_vec3 ray);

// Width over height, 1 for an empty canvas (no side below 1 pixel is divided by).
float CanvasAspect(float width, float height);

// The preview zoom in use for a stored one: 1 for a zoom that is not a positive number, else the
// zoom kept within the range of the zoom shortcuts.
inline constexpr float kPreviewZoomLeast = 0.25f, kPreviewZoomMost = 5.0f;
float UsablePreviewZoom(float zoom);

// View and projection of a camera in a view mode; the projection's [1][1] is negated for Vulkan's
// downward y, as the particle shaders and the screen-ray helpers expect. Isometric looks at the
// origin from the camera position; "2D Flat" from `kFlatCameraEye`; any other mode is Perspective.
// `zoom` (through UsablePreviewZoom) magnifies about the middle of the view: it narrows the field
// of view in Perspective and the extent in the orthographic modes.
struct CameraMatrices {
    kiln_matrix4 view;
    kiln_matrix4 projection;
};
CameraMatrices ViewMatrices(int32_t view_mode, const kiln_camera &camera, float aspect, float zoom = 1.0f);
// The view and projection into a uniform record.
void WriteCameraMatrices(ParticleUniforms *uniforms, const CameraMatrices &matrices);

// The ray through the mouse in the preview (normalised; straight into the screen in "2D Flat") and
// the world point one unit in front of the camera under the mouse. `camera_ray` is left alone.
void PreviewMouseRay(Editor &editor, gmr_vec3 *ray, gmr_vec3 *position);
// Where a newly shown effect stands in front of the camera (`effect_position`), from the shown
// effect's camera record; nothing when it has none.
void PlaceEffectInView(Editor &editor);

// The effect's Export window settings; null when it has none.
gmr_animation_settings *AnimationSettingsOf(gmr_effect_descriptor *effect);

// The window-system calls of the mouse handling, replaceable so the capture rules can be tested
// without a window.
struct CursorOps {
    void (*get_position)(GLFWwindow *window, double *x, double *y);
    void (*set_captured)(GLFWwindow *window, bool captured); // cursor hidden or shown
};
extern CursorOps cursor_ops;
// The ops that call GLFW.
CursorOps GlfwCursorOps();

} // namespace gmr_editor

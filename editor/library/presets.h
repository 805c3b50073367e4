// The preset library's entry, the name of the effect a preset makes, and where the hover preview
// puts a preset in front of the preset camera.
#pragma once

#include "glimmora.h"
#include "kiln.h"

namespace gmr_editor {

inline constexpr const char *kPresetLibraryEntry = "preset_emitters.gmr";
inline constexpr const char *kNewPresetEffectName = "New Effect";
// What a disabled preset submenu says when hovered.
inline constexpr const char *kNoPresetLibraryTooltip =
    "No presets to add: the preset library \"preset_emitters.gmr\" was not found in \"resources.pkg\" or could "
    "not be read when the editor started.";
inline constexpr const char *kPresetEmitterNeedsEffectTooltip = "Select an effect first: the emitter is added to it.";
// Clones take their own graph sets and camera record.
inline constexpr uint32_t kPresetCloneOptions = gmr_clone_copy_graph_sets | gmr_clone_copy_camera;

// The point of the 256 x 256 preview the camera's ray goes through: the centre, except for
// "Trails", which loops around it with the animation clock `seconds`.
kiln_vec2 PresetScreenPoint(const char *category, double seconds);
// Where a preset of `category` named `preset` plays, from the camera's position and the ray's
// direction (the screen ray's world point minus the camera position).
gmr_vec3 PresetPreviewPosition(const char *category, const char *preset, gmr_vec3 camera, gmr_vec3 ray);

} // namespace gmr_editor

// Preset shapes, easing and the generators of the path tools.

#include "editor/editor.h"
#include "editor/path_generators.h"

namespace gmr_editor {

const char *const kPathPresetNames[kPathPresetCount] = {
    "Vertical Line", "Horizontal Line", "Ring",          "Flat Ring",       "Spiral",
    "Spiral Sphere", "Whirlpool",       "Triangle",      "Loop",            "Whispy Loop",
    "Whispy Loops",  "Infinity Loop 1", "Infinity Loop 2", "Fly Path",      "Meander",
};
const int32_t kPathEasingTypes[kPathEasingCount] = {0, 4, 5, 6, 16, 17, 18};
const char *const kPathEasingNames[kPathEasingCount] = {"Constant", "In Cubic",    "Out Cubic",   "In Out Cubic",
                                                        "Linear",   "Smooth Step", "Out In Cubic"};

void ApplyPathPreset(gmr_emitter_path *, uint32_t, int32_t) {}
const char *PathEasingName(int32_t) { return kPathEasingNames[0]; }
float PathEase(int32_t, float) { return 0.0f; }
gmr_vec3 RotateBetweenDirections(gmr_vec3 v, gmr_vec3, gmr_vec3) { return v; }

uint32_t Editor::ExtendPath(gmr_emitter_path *, bool) { return 0; }
void Editor::RelaxPathNodes(gmr_emitter_path *) {}
void Editor::FlattenPathAxis(gmr_emitter_path *, int32_t) {}
bool Editor::ComputeSpiralPreview(gmr_emitter_path *) { return false; }
bool Editor::ComputeBendPreview(gmr_emitter_path *) { return false; }
bool Editor::ComputeWavePreview(gmr_emitter_path *) { return false; }
void Editor::ApplyPathPreview(gmr_emitter_path *) {}

} // namespace gmr_editor

// Preset shapes, easing and the generators of the path tools.

#include "editor/editor.h"
#include "editor/path_generators.h"
#include "editor/path_vectors.h"

namespace gmr_editor {

using namespace path_vectors;

// Maps easing numbers to names and curve values, and rotates vectors between directions. The type
// and name tables are parallel, so index 3 pairs number 6 with "In Out Cubic"; PathEase switches
// on the same numbers, and a new easing needs all three places.
const int32_t kPathEasingTypes[kPathEasingCount] = {0, 4, 5, 6, 16, 17, 18};
const char *const kPathEasingNames[kPathEasingCount] = {"Constant", "In Cubic",    "Out Cubic",   "In Out Cubic",
                                                        "Linear",   "Smooth Step", "Out In Cubic"};

const char *PathEasingName(int32_t type)
{
    for (int32_t i = 0; i < kPathEasingCount; ++i)
        if (kPathEasingTypes[i] == type) return kPathEasingNames[i];
    return kPathEasingNames[0];
}

float PathEase(int32_t type, float u)
{
    const double t = u;
    switch (type) {
    case 4: return (float)(t * t * t);
    case 5: return (float)(1.0 - (1.0 - t) * (1.0 - t) * (1.0 - t));
    case 6: return (float)EaseInOutCubic(t);
    case 16: return (float)t;
    case 17: return (float)(t * t * (3.0 - 2.0 * t));
    case 18: return (float)EaseOutInCubic(t);
    default: return 0.0f;
    }
}

// Rodrigues' rotation: from and to must be unit length, because their cross and dot products serve
// directly as sine and cosine.
gmr_vec3 RotateBetweenDirections(gmr_vec3 v, gmr_vec3 from, gmr_vec3 to)
{
    const gmr_vec3 axis = Cross(from, to);
    const float sine = Length(axis);
    // Parallel or opposite directions define no axis, so v returns unchanged and the division
    // below never meets zero.
    if (sine <= 1e-8f) return v;
    const gmr_vec3 k = Scale(axis, 1.0f / sine);
    const float cosine = Dot(from, to);
    return Add(Add(Scale(v, cosine), Scale(Cross(k, v), sine)), Scale(k, Dot(k, v) * (1.0f - cosine)));
}

uint32_t Editor::ExtendPath(gmr_emitter_path *, bool) { return 0; }
void Editor::RelaxPathNodes(gmr_emitter_path *) {}
void Editor::FlattenPathAxis(gmr_emitter_path *, int32_t) {}
bool Editor::ComputeSpiralPreview(gmr_emitter_path *) { return false; }
bool Editor::ComputeBendPreview(gmr_emitter_path *) { return false; }
bool Editor::ComputeWavePreview(gmr_emitter_path *) { return false; }
void Editor::ApplyPathPreview(gmr_emitter_path *) {}

} // namespace gmr_editor

// Small vector sums of the path tools, on the library's gmr_vec3.
#pragma once

#include <cmath>

#include "glimmora.h"

namespace gmr_editor::path_vectors {

// Componentwise gmr_vec3 arithmetic on values, with the later functions built from the earlier
// ones: Distance goes through Sub, Length and Dot.
inline gmr_vec3 Add(gmr_vec3 a, gmr_vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline gmr_vec3 Sub(gmr_vec3 a, gmr_vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline gmr_vec3 Scale(gmr_vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline float Dot(gmr_vec3 a, gmr_vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline gmr_vec3 Cross(gmr_vec3 a, gmr_vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline float Length(gmr_vec3 a) { return std::sqrt(Dot(a, a)); }
inline float Distance(gmr_vec3 a, gmr_vec3 b) { return Length(Sub(a, b)); }
// t is not clamped: 0 gives a, 0.5 the midpoint, and 1.5 runs half the distance past b.
inline gmr_vec3 Lerp(gmr_vec3 a, gmr_vec3 b, float t) { return Add(a, Scale(Sub(b, a), t)); }

} // namespace gmr_editor::path_vectors

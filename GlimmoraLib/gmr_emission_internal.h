// gmr_emission_internal.h - inside the emission types that place particles on something other than
// a simple shape: along the emitter's path (on rotated copies of it, cycled and renewed), and at the
// particles of another emitter. The passes themselves are declared with the other spawn passes.
#pragma once

#include "gmr_paths_internal.h"
#include "gmr_spawn_internal.h"

//-----------------------------------------------------------------------------
// Path emission
//-----------------------------------------------------------------------------

// Extrusion of path points, taken once per pass: linear moves the point along x by e/2 - r e,
// any other type turns it about the y axis by r s + o; both then scale by the emitter size.
struct gmr_path_extrusion {
    bool linear;
    float e, s, o;
    gmr_vec3 size;
    // cos and sin of the offset o: the arc angle of every particle when the arc size s is 0.
    float cos_o, sin_o;
};

gmr_path_extrusion gmr__path_extrusion_of(const gmr_emitter_state* emitter, const gmr_emitter_path* path);
// The extrusion offset (x offset or arc angle) for one draw r, with the cos and sin of the angle.
float gmr__path_extrusion_offset(const gmr_path_extrusion* x, float r, float* out_cos, float* out_sin);
// A point (or a tangent, with `vector`) of the path, extruded by an offset and its cos and sin.
gmr_vec3 gmr__extrude_path_point(const gmr_path_extrusion* x, gmr_vec3 p, float offset, float c, float s, bool vector);

// Four path points extruded and turned, in place: x' = ((x + shift) cos - z sin) w, y' = y h,
// z' = (z cos + (x + shift) sin) d (shift is the linear offset, cos 1 and sin 0 for a linear
// extrusion, shift 0 for an arc), then turned by each lane's quaternion (w, x, y, z lanes) the way
// gmr_QuaternionRotateVec3 turns a vector.
template <class F4>
void gmr__extrude_turn_points4(gmr_vec3 size, float* x, float* y, float* z, const float* shift, const float* cos_a,
                               const float* sin_a, const float* qw, const float* qx, const float* qy, const float* qz);

// The node count a path pass may read: the path's usable nodes when there are at least four,
// else 0 (the path has no segment).
uint32_t gmr__path_segment_nodes(const gmr_emitter_path* path);

//-----------------------------------------------------------------------------
// Other-emitter emission
//-----------------------------------------------------------------------------

// Source locations of four new particles blended over the step: (1 - t) x start + t x end, plus
// an offset, where t = 1 - age / frame length.
template <class F4>
void gmr__blend_source_points4(const float* start_x, const float* start_y, const float* start_z, const float* end_x,
                               const float* end_y, const float* end_z, const float* t, gmr_vec3 offset, float* out_x,
                               float* out_y, float* out_z);

// Marks a source particle fresh (0) when its life began in this step, else spent (1), four lanes
// at a time; a single-shot Other Emitter bursts once on each fresh source. `frame` is the step in
// ms; `age` and `flags` are the source bank's, `spawn_count` the spawn-location array.
template <class F4, class I4>
void gmr__mark_fresh_sources4(const float* age, const uint32_t* flags, float frame, float* spawn_count);

// New particles `first` onwards of a spawn that found nothing to stand on: born removed, at the
// emitter, with a defined direction, so that no later pass or sprite reads a stale slot.
void gmr__spawn_nowhere(gmr_spawn_work_entry* work, uint32_t first);

// gmr_maths_internal.h - the library's own maths: half floats, Oklab, the random step and
// directions, the icosphere point tables and the four-lane trigonometry and noise kernels.
//
// Index
//   [SECTION] Scalar maths helpers
//   [SECTION] Random steps and directions
//   [SECTION] Icosphere point tables
//   [SECTION] Four-lane constants
//   [SECTION] Four-lane inverse square root and trigonometry
//   [SECTION] Four-lane kernels and their scalar references
#pragma once

#include <bit>

#include "glimmora.h"
#include "gmr_simd.h"

//-----------------------------------------------------------------------------
// [SECTION] Scalar maths helpers
//-----------------------------------------------------------------------------

// gmr__fast_inverse_sqrt is public (glimmora.h): the editor's path tools normalise with it too.

// Four IEEE binary16 values, round to nearest with ties to even, x in the lowest 16 bits.
uint64_t gmr__float4_to_half4(gmr_vec4 v);

//-----------------------------------------------------------------------------
// [SECTION] Random steps and directions
//-----------------------------------------------------------------------------

// One xorshift128+ step (shifts 23, 18, 5); returns the sum of the two words before the update.
inline uint64_t gmr__random_step(gmr_random* random) {
    uint64_t s1 = random->state0;
    const uint64_t s0 = random->state1;
    const uint64_t result = s0 + s1;
    random->state0 = s0;
    s1 ^= s1 << 23;
    random->state1 = s1 ^ s0 ^ (s1 >> 18) ^ (s0 >> 5);
    return result;
}

// A step taken only when `take` is set, with no branch on it: for walks past draws whose count
// turns on a coin toss.
inline void gmr__random_step_if(gmr_random* random, bool take) {
    gmr_random stepped = *random;
    gmr__random_step(&stepped);
    const uint64_t keep = (uint64_t)take - 1; // all ones when the step is not taken
    random->state0 = (stepped.state0 & ~keep) | (random->state0 & keep);
    random->state1 = (stepped.state1 & ~keep) | (random->state1 & keep);
}

// A step as a float in [0, 1]: the 64-bit output read as unsigned, times 2^-64, rounded to f32.
// The output goes to double in two exact halves and one rounded sum, which is the correctly
// rounded value a plain conversion gives; x86-64 has no unsigned conversion, and the compiler's
// stands in with a branch on the top bit, which a random output mispredicts half the time.
inline float gmr__unit_of_output(uint64_t u) {
    const double value = (double)(uint32_t)(u >> 32) * 0x1p32 + (double)(uint32_t)u;
    return (float)(value * 0x1p-64);
}
inline float gmr__random_unit(gmr_random* random) { return gmr__unit_of_output(gmr__random_step(random)); }

// A uniformly distributed unit vector within half_angle radians of a unit direction. A direction
// straight down (x = y = 0, z < 0) gets the cap around -z.
gmr_vec3 gmr__random_vector_in_cone(gmr_random* random, gmr_vec3 direction, float half_angle);
// The same cone made once for many samples around one direction: what the samples share.
struct gmr_cone {
    float cos_half_angle;
    bool straight, down; // the direction is +z or -z: no rotation
    gmr_vec3 k;          // the rotation's axis, +z x direction, normalised
    float cos_theta, sin_theta;
};
gmr_cone gmr__make_cone(gmr_vec3 direction, float half_angle);
gmr_vec3 gmr__random_vector_in_made_cone(gmr_random* random, const gmr_cone* cone);

// The direction (normalised) turned by angle_a about an axis across it and then by angle_b about
// the axis across both.
gmr_vec3 gmr__rotate_direction_by_angles(gmr_vec3 direction, float angle_a, float angle_b);

//-----------------------------------------------------------------------------
// [SECTION] Icosphere point tables
//-----------------------------------------------------------------------------

#define GMR_ICOSPHERE_LEVELS 6
#define GMR_ICOSPHERE_BASE_VERTICES 12
#define GMR_ICOSPHERE_BASE_TRIANGLES 20

// Points of level k (k + 1 subdivisions of the icosahedron): 10 * 4^(k + 1) + 2.
inline uint32_t gmr__icosphere_point_count(uint32_t level) { return 10u * (4u << (2 * level)) + 2u; }

// Unit vectors, each table sorted by y from highest to lowest (equal y by x, then z, highest
// first). Empty until gmr__make_icospheres succeeds; read-only afterwards until
// gmr__free_icospheres.
extern gmr_vector<gmr_vec3> gmr_icosphere_points[GMR_ICOSPHERE_LEVELS];

// Builds all six tables from the library allocator, once: later calls return at once, so a
// library load on a background job never rewrites tables that running stages read. Safe to call
// from several threads once the memory layer runs. Running out of memory leaves every table
// empty and returns 0; a later call tries again.
gmr_bool gmr__make_icospheres(void);

// Frees the tables and allows a later build. Called by shut-down while the allocator still runs
// and nothing reads them.
void gmr__free_icospheres(void);

struct gmr_icosphere_triangle {
    uint32_t a, b, c;
};

// Vertex and triangle lists of a build, with fixed capacity: a pass never allocates.
struct gmr_icosphere_vertices {
    gmr_vec3* data;
    uint32_t count;
    uint32_t capacity;
};
struct gmr_icosphere_triangles {
    gmr_icosphere_triangle* data;
    uint32_t count;
    uint32_t capacity;
};

// Edge key -> index of the edge's midpoint vertex. Open addressing over a power-of-two table;
// key 0 never occurs (an edge joins two different vertices) and marks an empty slot.
struct gmr_icosphere_midpoint_map {
    uint64_t* keys;
    uint32_t* values;
    uint32_t slot_mask;  // slot count - 1
    uint32_t count;
};

// Edge key of the edge between vertices a and b: (smaller << 32) + larger.
inline uint64_t gmr__icosphere_edge_key(uint32_t a, uint32_t b) {
    return a < b ? ((uint64_t)a << 32) + b : ((uint64_t)b << 32) + a;
}

// One subdivision pass: each triangle (A, B, C) becomes (A, AB, CA), (B, BC, AB), (C, CA, BC),
// (AB, BC, CA), the midpoints found in or added to the map and appended to the vertices as the
// normalised sum of the edge's ends. The new triangles replace the old ones and the scratch list
// is left empty. Returns 0, changing nothing, when the vertex, triangle or map capacity could not
// hold the pass.
gmr_bool gmr__subdivide_icosphere(gmr_icosphere_midpoint_map* midpoints, gmr_icosphere_vertices* vertices,
                                  gmr_icosphere_triangles* triangles, gmr_icosphere_triangles* scratch);

// The base icosahedron, in the order the tables are built from.
extern const gmr_vec3 gmr__icosphere_base_vertices[GMR_ICOSPHERE_BASE_VERTICES];
extern const gmr_icosphere_triangle gmr__icosphere_base_triangles[GMR_ICOSPHERE_BASE_TRIANGLES];

// Test hook: when non-zero, the storage request with that number (1 = the next one) during a
// table build fails. Reset to 0 by the build that consumed it.
extern uint32_t gmr__icosphere_fail_storage_request;

//-----------------------------------------------------------------------------
// [SECTION] Four-lane constants
//-----------------------------------------------------------------------------

#define GMR_TWO_PI std::bit_cast<float>(0x40C90FDBu)            // 6.2831855
#define GMR_ONE_OVER_TWO_PI 0.1591549f
#define GMR_PI std::bit_cast<float>(0x40490FDBu)                // 3.1415927
// Slightly below the float nearest pi/2 (0x3FC90FDB); the fold boundaries are built on it.
#define GMR_HALF_PI std::bit_cast<float>(0x3FC90FD8u)           // 1.570796
#define GMR_THREE_HALVES_PI std::bit_cast<float>(0x4096CBE4u)   // 4.712389
#define GMR_COS_C0 0.9999933f
#define GMR_COS_C1 -0.49991244f
#define GMR_COS_C2 0.041487746f
#define GMR_COS_C3 -0.0012712094f

//-----------------------------------------------------------------------------
// [SECTION] Four-lane inverse square root and trigonometry
//-----------------------------------------------------------------------------
// Written once for any lane type of gmr_simd.h (gmr_float4 and gmr_float4_scalar), inline so that
// the simulation passes fold them into their own loops. No branches, no library calls.

// gmr__fast_inverse_sqrt on four lanes, the same steps in the same order.
template <class F4> inline F4 gmr__fast_inverse_sqrt4(F4 s) {
    auto magic = gmr__i4_splat(gmr__f4_as_i4(s), (int32_t)0x5F3759DF);
    F4 y = gmr__i4_as_f4(gmr__i4_sub(magic, gmr__i4_shift_right_logical<1>(gmr__f4_as_i4(s))));
    F4 half_s = gmr__f4_mul(gmr__f4_const<F4>(0.5f), s);
    return gmr__f4_mul(y, gmr__f4_sub(gmr__f4_const<F4>(1.5f), gmr__f4_mul(gmr__f4_mul(half_s, y), y)));
}

// |x| reduced to [0, 2 pi] by truncation: r = |x| - trunc(|x| / 2 pi) * 2 pi. Reducing x itself
// and taking the magnitude afterwards gives the same value (truncation and rounding are
// symmetric) and also lifts the tiny negative remainders that rounding leaves just below a whole
// turn, whose square the cosine uses anyway. The clamp to 2 pi keeps arguments beyond float
// precision bounded: quotients from 2^31 convert to INT32_MIN, and NaN becomes 2 pi.
template <class F4> inline F4 gmr__reduce_angle4(F4 x) {
    F4 whole = gmr__i4_to_f4(gmr__f4_truncate(gmr__f4_mul(x, gmr__f4_const<F4>(GMR_ONE_OVER_TWO_PI))));
    F4 r = gmr__f4_sub(x, gmr__f4_mul(whole, gmr__f4_const<F4>(GMR_TWO_PI)));
    r = gmr__f4_andnot(gmr__f4_const<F4>(-0.0f), r);
    return gmr__f4_min(r, gmr__f4_const<F4>(GMR_TWO_PI));
}

// Cosine of a reduced angle r in [0, 2 pi]: folded into [0, pi/2] (r in the first quarter,
// pi - r in the second, r - pi in the third, 2 pi - r in the fourth), a cubic in the square,
// negated in the second and third quarters. Largest error about 7e-6.
// The fold is one subtraction of 0, pi, pi or 2 pi: it gives the same magnitude as the quarter's
// own formula, exactly (2 pi is twice pi, and a - b is exactly -(b - a)), with the sign
// flipped in the second quarter, which the square discards.
template <class F4> inline F4 gmr__cos_reduced4(F4 r) {
    F4 pi = gmr__f4_const<F4>(GMR_PI);
    F4 from_second = gmr__f4_cmpge(r, gmr__f4_const<F4>(GMR_HALF_PI));
    F4 fourth = gmr__f4_cmpge(r, gmr__f4_const<F4>(GMR_THREE_HALVES_PI));
    F4 y = gmr__f4_sub(r, gmr__f4_add(gmr__f4_and(from_second, pi), gmr__f4_and(fourth, pi)));
    F4 q = gmr__f4_mul(y, y);
    F4 c = gmr__f4_add(gmr__f4_mul(gmr__f4_const<F4>(GMR_COS_C3), q), gmr__f4_const<F4>(GMR_COS_C2));
    c = gmr__f4_add(gmr__f4_mul(c, q), gmr__f4_const<F4>(GMR_COS_C1));
    c = gmr__f4_add(gmr__f4_mul(c, q), gmr__f4_const<F4>(GMR_COS_C0));
    F4 negate = gmr__f4_andnot(fourth, from_second);
    return gmr__f4_xor(c, gmr__f4_and(negate, gmr__f4_const<F4>(-0.0f)));
}

template <class F4> inline F4 gmr__cos4(F4 x) { return gmr__cos_reduced4(gmr__reduce_angle4(x)); }

template <class F4> inline F4 gmr__sin4(F4 x) {
    return gmr__cos4(gmr__f4_sub(gmr__f4_const<F4>(GMR_HALF_PI), x));
}

// Cosine and the sine that goes with it, from one reduction: s = sqrt(1 - c^2) (the fast inverse
// square root times the value), negative for x < 0, and flipped again for reduced angles above pi.
// At x = 0 the sine is about 0.00365, not 0, because c0 is just below 1.
template <class F4> inline void gmr__sincos4(F4 x, F4* out_sin, F4* out_cos) {
    F4 r = gmr__reduce_angle4(x);
    F4 c = gmr__cos_reduced4(r);
    F4 one_minus_c2 = gmr__f4_sub(gmr__f4_const<F4>(1.0f), gmr__f4_mul(c, c));
    F4 s = gmr__f4_mul(gmr__fast_inverse_sqrt4(one_minus_c2), one_minus_c2);
    F4 zero = gmr__f4_const<F4>(0.0f);
    F4 flip = gmr__f4_xor(gmr__f4_cmplt(x, zero), gmr__f4_cmpgt(r, gmr__f4_const<F4>(GMR_PI)));
    *out_sin = gmr__f4_xor(s, gmr__f4_and(flip, gmr__f4_const<F4>(-0.0f)));
    *out_cos = c;
}

//-----------------------------------------------------------------------------
// [SECTION] Four-lane kernels and their scalar references
//-----------------------------------------------------------------------------
// Each kernel exists for gmr_float4 and, in SSE2 builds, for the scalar lane form; the scalar
// references below take the same arithmetic steps one value at a time (with branches where the
// kernels use masks), so every lane of a kernel equals its reference bit for bit (simplex noise:
// the same value, though a zero may carry the other sign).

// Euler angles (radians) to the two orientation words of a sprite: per lane, word A holds
// trunc(32767 x) in its low 16 bits and trunc(32767 y) in its high 16 bits, word B z and w.
void gmr__euler_to_quaternion_wide(gmr_float4 a, gmr_float4 b, gmr_float4 c, gmr_int4* out_word_a, gmr_int4* out_word_b);
// Three-dimensional simplex noise, about -1 to 1.
gmr_float4 gmr__simplex_noise_wide(gmr_float4 x, gmr_float4 y, gmr_float4 z);
// A lattice of random vectors (components in [-1, 1]) blended with smoothstep weights.
void gmr__value_noise_wide(gmr_float4 x, gmr_float4 y, gmr_float4 z, gmr_float4* out_x, gmr_float4* out_y, gmr_float4* out_z);

#if GMR_SIMD_SSE2
void gmr__euler_to_quaternion_wide(gmr_float4_scalar a, gmr_float4_scalar b, gmr_float4_scalar c,
                                   gmr_int4_scalar* out_word_a, gmr_int4_scalar* out_word_b);
gmr_float4_scalar gmr__simplex_noise_wide(gmr_float4_scalar x, gmr_float4_scalar y, gmr_float4_scalar z);
void gmr__value_noise_wide(gmr_float4_scalar x, gmr_float4_scalar y, gmr_float4_scalar z, gmr_float4_scalar* out_x,
                           gmr_float4_scalar* out_y, gmr_float4_scalar* out_z);
#endif

float gmr__cos_reference(float x);
float gmr__sin_reference(float x);
void gmr__sincos_reference(float x, float* out_sin, float* out_cos);
void gmr__euler_to_quaternion_reference(float a, float b, float c, uint32_t* out_word_a, uint32_t* out_word_b);
float gmr__simplex_noise_reference(float x, float y, float z);
gmr_vec3 gmr__value_noise_reference(float x, float y, float z);

// The simplex tables: the reference permutation of 0..255 twice, the same entries modulo 12,
// and the twelve gradient directions as separate x, y and z arrays.
extern const uint8_t gmr__simplex_perm[512];
extern const uint8_t gmr__simplex_perm_mod12[512];
extern const float gmr__simplex_grad_x[12];
extern const float gmr__simplex_grad_y[12];
extern const float gmr__simplex_grad_z[12];

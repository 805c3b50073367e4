// gmr_paths_internal.h - internals of emitter paths, emitter state flags and library refresh,
// GPU shapes and the GPU graph buffer.
#pragma once

#include "gmr_foundation_internal.h"
#include "gmr_model_internal.h"
#include "gmr_simd.h"

// The resampler's kernels must fold into its loop: a call per group of four costs as much as the
// evaluation itself.
#if defined(__GNUC__)
#define GMR__PATH_INLINE inline __attribute__((always_inline))
#else
#define GMR__PATH_INLINE inline
#endif

//-----------------------------------------------------------------------------
// Paths
//-----------------------------------------------------------------------------

// The descriptor's path index; a descriptor without one gets a new path with the default
// settings and no control points. gmr_INVALID when the descriptor has no library or memory runs out.
uint32_t gmr__get_or_add_emitter_path(gmr_effect_descriptor* descriptor);
void gmr__init_emitter_path(gmr_emitter_path* path);
// Declares the four node arrays and sizes them for `node_count` nodes; false when memory runs out.
bool gmr__init_path_node_soa(gmr_soa_buffer* buffer, gmr_path_node_arrays* arrays, uint32_t node_count);
float gmr__calculate_path_length(gmr_emitter_path* path);
// Releases the control points, distance table and node arrays; the record stays usable.
void gmr__free_emitter_path(gmr_emitter_path* path);
// Frees every path of a library (the paths' own storage, not the bucket array).
void gmr__free_library_paths(gmr_effect_library* library);
// The path at `index` of a library, or null.
gmr_emitter_path* gmr__library_path(gmr_effect_library* library, uint32_t index);
// Nodes the path can be sampled with: its node count when the node arrays hold them, else 0.
uint32_t gmr__path_usable_nodes(const gmr_emitter_path* path);

// C' from the four nodes' coordinates per axis.
gmr_vec3 gmr__catmull_rom_tangent_soa(const float* x4, const float* y4, const float* z4, float t);
// C for four segments at once; every segment index must leave four nodes from it.
// Four rows become four columns: lane i of column j is element j of row i.
GMR__PATH_INLINE void gmr__transpose4(gmr_float4& a, gmr_float4& b, gmr_float4& c, gmr_float4& d) {
#if GMR_SIMD_SSE2
    _MM_TRANSPOSE4_PS(a, b, c, d);
#else
    gmr_float4 rows[4] = {a, b, c, d}, cols[4];
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) cols[j].lane[i] = rows[i].lane[j];
    a = cols[0], b = cols[1], c = cols[2], d = cols[3];
#endif
}

// Columns P0..P3 of one axis for four segments: four unaligned row loads and a transpose in
// place of sixteen scalar gathers.
GMR__PATH_INLINE void gmr__segment_columns(const float* axis, const int32_t segment[4], gmr_float4 column[4]) {
    column[0] = gmr__f4_load(gmr_float4{}, axis + segment[0]);
    column[1] = gmr__f4_load(gmr_float4{}, axis + segment[1]);
    column[2] = gmr__f4_load(gmr_float4{}, axis + segment[2]);
    column[3] = gmr__f4_load(gmr_float4{}, axis + segment[3]);
    gmr__transpose4(column[0], column[1], column[2], column[3]);
}

GMR__PATH_INLINE gmr_float4 gmr__dot4(const gmr_float4 w[4], const gmr_float4 c[4]) {
    return gmr__f4_add(gmr__f4_add(gmr__f4_mul(w[0], c[0]), gmr__f4_mul(w[1], c[1])),
                       gmr__f4_add(gmr__f4_mul(w[2], c[2]), gmr__f4_mul(w[3], c[3])));
}

GMR__PATH_INLINE void gmr__catmull_rom_points_wide(gmr_int4 segments, gmr_float4 t, const float* xs, const float* ys, const float* zs,
                                  gmr_float4* out_x, gmr_float4* out_y, gmr_float4* out_z) {
    alignas(16) int32_t segment[4];
    gmr__i4_store(segment, segments);

    const gmr_float4 half = gmr__f4_const<gmr_float4>(0.5f);
    const gmr_float4 two = gmr__f4_const<gmr_float4>(2.0f), three = gmr__f4_const<gmr_float4>(3.0f);
    const gmr_float4 four = gmr__f4_const<gmr_float4>(4.0f), five = gmr__f4_const<gmr_float4>(5.0f);
    const gmr_float4 t2 = gmr__f4_mul(t, t), t3 = gmr__f4_mul(t2, t);
    gmr_float4 w[4];
    // 0.5 (-t3 + 2 t2 - t), 0.5 (3 t3 - 5 t2 + 2), 0.5 (-3 t3 + 4 t2 + t), 0.5 (t3 - t2)
    w[0] = gmr__f4_mul(half, gmr__f4_sub(gmr__f4_sub(gmr__f4_mul(two, t2), t3), t));
    w[1] = gmr__f4_mul(half, gmr__f4_add(gmr__f4_sub(gmr__f4_mul(three, t3), gmr__f4_mul(five, t2)), two));
    w[2] = gmr__f4_mul(half, gmr__f4_add(gmr__f4_sub(gmr__f4_mul(four, t2), gmr__f4_mul(three, t3)), t));
    w[3] = gmr__f4_mul(half, gmr__f4_sub(t3, t2));

    gmr_float4 column[4];
    if (segment[0] == segment[1] && segment[0] == segment[2] && segment[0] == segment[3]) {
        // Dense sampling puts whole groups in one segment: broadcasts replace the transposes.
        const uint32_t k = (uint32_t)segment[0];
        for (int j = 0; j < 4; ++j) column[j] = gmr__f4_splat(gmr_float4{}, xs[k + j]);
        *out_x = gmr__dot4(w, column);
        for (int j = 0; j < 4; ++j) column[j] = gmr__f4_splat(gmr_float4{}, ys[k + j]);
        *out_y = gmr__dot4(w, column);
        for (int j = 0; j < 4; ++j) column[j] = gmr__f4_splat(gmr_float4{}, zs[k + j]);
        *out_z = gmr__dot4(w, column);
        return;
    }
    gmr__segment_columns(xs, segment, column);
    *out_x = gmr__dot4(w, column);
    gmr__segment_columns(ys, segment, column);
    *out_y = gmr__dot4(w, column);
    gmr__segment_columns(zs, segment, column);
    *out_z = gmr__dot4(w, column);
}


// A copy of path `index` of `from`, built, appended to `destination`; its index or gmr_INVALID.
uint32_t gmr__clone_emitter_path(gmr_effect_library* from, uint32_t index, gmr_effect_library* destination);

// Clone of an emitter: its ramp, life, compiled graphs and paths, in the destination.
void gmr__settle_cloned_emitter(gmr_effect_descriptor* source, gmr_effect_descriptor* clone,
                                gmr_effect_library* from, gmr_effect_library* destination);

//-----------------------------------------------------------------------------
// State flags, refresh, GPU graphs and shapes
//-----------------------------------------------------------------------------

void gmr__update_library_emitter_states(gmr_effect_library* library);
// The one writer of a GPU graph record, shared by the rebuild and the per-emitter update.
void gmr__fill_gpu_graph(const gmr_graph* graph, gmr_gpu_graph* record);
// Writes an emitter's graphs of types 55 to 93, in set order, from record `first`; returns the
// number written. The buffer must hold them.
uint32_t gmr__write_emitter_gpu_graphs(const gmr_effect_descriptor* emitter, uint32_t first);
void gmr__build_gpu_shapes(gmr_vector<gmr_image_data>* images, gmr_gpu_shapes* shapes,
                           gmr_gpu_shape_callback callback);

// gmr_paths.cpp - emitter paths: records, Catmull-Rom evaluation (scalar, node arrays, four
// segments at once), building, the arc-length table, resampling by distance and even spacing.
//
// Index
//   [SECTION] Catmull-Rom evaluation
//   [SECTION] Path records
//   [SECTION] Building and the distance table
//   [SECTION] Resampling by distance
//   [SECTION] Even spacing of control points

#include "gmr_paths_internal.h"

#include <math.h>
#include <stddef.h>

//-----------------------------------------------------------------------------
// [SECTION] Catmull-Rom evaluation
//-----------------------------------------------------------------------------

// Basis weights of the uniform spline and of its derivative at t.
static inline void gmr__catmull_rom_weights(float t, float w[4]) {
    const float t2 = t * t, t3 = t2 * t;
    w[0] = 0.5f * (-t3 + 2.0f * t2 - t);
    w[1] = 0.5f * (3.0f * t3 - 5.0f * t2 + 2.0f);
    w[2] = 0.5f * (-3.0f * t3 + 4.0f * t2 + t);
    w[3] = 0.5f * (t3 - t2);
}

static inline void gmr__catmull_rom_derivative_weights(float t, float w[4]) {
    const float t2 = t * t;
    w[0] = 0.5f * (-3.0f * t2 + 4.0f * t - 1.0f);
    w[1] = 0.5f * (9.0f * t2 - 10.0f * t);
    w[2] = 0.5f * (-9.0f * t2 + 8.0f * t + 1.0f);
    w[3] = 0.5f * (3.0f * t2 - 2.0f * t);
}

static inline gmr_vec3 gmr__weighted(const float w[4], gmr_vec3 p0, gmr_vec3 p1, gmr_vec3 p2, gmr_vec3 p3) {
    return gmr_vec3{w[0] * p0.x + w[1] * p1.x + w[2] * p2.x + w[3] * p3.x,
                    w[0] * p0.y + w[1] * p1.y + w[2] * p2.y + w[3] * p3.y,
                    w[0] * p0.z + w[1] * p1.z + w[2] * p2.z + w[3] * p3.z};
}

gmr_vec3 gmr__catmull_rom_point(gmr_vec3 p0, gmr_vec3 p1, gmr_vec3 p2, gmr_vec3 p3, float t) {
    float w[4];
    gmr__catmull_rom_weights(t, w);
    return gmr__weighted(w, p0, p1, p2, p3);
}

gmr_vec3 gmr__catmull_rom_tangent(gmr_vec3 p0, gmr_vec3 p1, gmr_vec3 p2, gmr_vec3 p3, float t) {
    float w[4];
    gmr__catmull_rom_derivative_weights(t, w);
    return gmr__weighted(w, p0, p1, p2, p3);
}

gmr_vec3 gmr__catmull_rom_point_soa(const float* xs, const float* ys, const float* zs, uint32_t segment, float t) {
    float w[4];
    gmr__catmull_rom_weights(t, w);
    const float *x = xs + segment, *y = ys + segment, *z = zs + segment;
    return gmr_vec3{w[0] * x[0] + w[1] * x[1] + w[2] * x[2] + w[3] * x[3],
                    w[0] * y[0] + w[1] * y[1] + w[2] * y[2] + w[3] * y[3],
                    w[0] * z[0] + w[1] * z[1] + w[2] * z[2] + w[3] * z[3]};
}

gmr_vec3 gmr__catmull_rom_tangent_soa(const float* x4, const float* y4, const float* z4, float t) {
    float w[4];
    gmr__catmull_rom_derivative_weights(t, w);
    return gmr_vec3{w[0] * x4[0] + w[1] * x4[1] + w[2] * x4[2] + w[3] * x4[3],
                    w[0] * y4[0] + w[1] * y4[1] + w[2] * y4[2] + w[3] * y4[3],
                    w[0] * z4[0] + w[1] * z4[1] + w[2] * z4[2] + w[3] * z4[3]};
}

//-----------------------------------------------------------------------------
// [SECTION] Path records
//-----------------------------------------------------------------------------

// The settings block runs from the node count to the path length, which follows it.
#define GMR__PATH_SETTINGS_BYTES (offsetof(gmr_emitter_path, path_length))

static void gmr__default_path_settings(gmr_emitter_path* path) {
    path->path_node_count = gmr_DEFAULT_PATH_POINTS;
    path->path_second_count = gmr_DEFAULT_PATH_POINTS;
    path->maximum_active_paths = 1;
    path->maximum_path_cycles = 1;
}

void gmr__init_emitter_path(gmr_emitter_path* path) {
    if (!path) return;
    memset((void*)path, 0, sizeof(*path));
    path->node_buffer.reset();
}

bool gmr__init_path_node_soa(gmr_soa_buffer* buffer, gmr_path_node_arrays* arrays, uint32_t node_count) {
    if (buffer->arrays.current_size == 0) {
        gmr__soa_add_array(buffer, offsetof(gmr_path_node_arrays, x), sizeof(float));
        gmr__soa_add_array(buffer, offsetof(gmr_path_node_arrays, y), sizeof(float));
        gmr__soa_add_array(buffer, offsetof(gmr_path_node_arrays, z), sizeof(float));
        gmr__soa_add_array(buffer, offsetof(gmr_path_node_arrays, w), sizeof(float));
        if (buffer->arrays.current_size != 4) {
            buffer->arrays.free();
            return false;
        }
    }
    if (!buffer->data) return buffer->finish(arrays, node_count, 16, 0);
    if (buffer->capacity >= node_count) return true;
    return buffer->grow(buffer->capacity, node_count, false, false);
}

void gmr__free_emitter_path(gmr_emitter_path* path) {
    if (!path) return;
    path->points.free();
    path->distances.free();
    gmr_FreeSoABuffer(&path->node_buffer);
    memset(&path->nodes, 0, sizeof(path->nodes));
    path->path_length = 0.0f;
}

void gmr__free_library_paths(gmr_effect_library* library) {
    if (!library) return;
    for (uint32_t i = 0; i < library->paths.current_size; ++i) gmr__free_emitter_path(&library->paths[i]);
}

gmr_emitter_path* gmr__library_path(gmr_effect_library* library, uint32_t index) {
    if (!library || index >= library->paths.current_size) return nullptr;
    return &library->paths[index];
}

uint32_t gmr__path_usable_nodes(const gmr_emitter_path* path) {
    if (!path->nodes.x || path->node_buffer.capacity < path->path_node_count) return 0;
    return path->path_node_count;
}

// Appends a path with the default settings, and the default control points when asked.
static uint32_t gmr__append_path(gmr_effect_library* library, bool default_points) {
    if (!gmr__has_tag(library, gmr__KIND_LIBRARY)) return gmr_INVALID;
    gmr_emitter_path fresh;
    gmr__init_emitter_path(&fresh);
    gmr__default_path_settings(&fresh);
    const uint32_t index = library->paths.current_size;
    gmr_emitter_path* path = library->paths.push_back(fresh);
    if (!path) return gmr_INVALID;
    if (default_points && path->points.reserve(gmr_DEFAULT_PATH_POINTS)) {
        for (uint32_t i = 0; i < gmr_DEFAULT_PATH_POINTS; ++i) path->points.push_back(gmr_vec3{0.0f, 0.25f * (float)i, 0.0f});
    }
    return index;
}

uint32_t gmr_AddEmitterPath(gmr_effect_library* library) { return gmr__append_path(library, true); }

uint32_t gmr__get_or_add_emitter_path(gmr_effect_descriptor* descriptor) {
    if (!descriptor) return gmr_INVALID;
    if (gmr__library_path(descriptor->library, descriptor->path_index)) return descriptor->path_index;
    const uint32_t index = gmr__append_path(descriptor->library, false);
    if (index != gmr_INVALID) descriptor->path_index = index;
    return index;
}

uint32_t gmr__clone_emitter_path(gmr_effect_library* from, uint32_t index, gmr_effect_library* destination) {
    const gmr_emitter_path* source = gmr__library_path(from, index);
    if (!source) return gmr_INVALID;
    // Appending to a bucket array never moves a path, so `source` stays valid when both
    // libraries are the same.
    const uint32_t copy_index = gmr__append_path(destination, false);
    gmr_emitter_path* copy = gmr__library_path(destination, copy_index);
    if (!copy) return gmr_INVALID;
    gmr_CopyPath(source, copy);
    gmr_BuildPath(copy);
    return copy_index;
}

void gmr_CopyPath(const gmr_emitter_path* source, gmr_emitter_path* destination) {
    if (!source || !destination || source == destination) return;
    memcpy((void*)destination, (const void*)source, GMR__PATH_SETTINGS_BYTES);
    destination->path_length = source->path_length;
    if (!destination->points.assign(source->points)) destination->points.current_size = 0;
}

//-----------------------------------------------------------------------------
// [SECTION] Building and the distance table
//-----------------------------------------------------------------------------

float gmr_BuildPath(gmr_emitter_path* path) {
    if (!path) return 0.0f;
    if (path->points.current_size == 0 && path->points.reserve(4)) {
        for (uint32_t i = 0; i < 4; ++i) path->points.push_back(gmr_vec3{0.0f, 0.0f, 0.0f});
    }
    const uint32_t n = path->points.current_size;
    path->path_node_count = n;
    // Without room for the nodes the path samples as empty (gmr__path_usable_nodes).
    if (n && gmr__init_path_node_soa(&path->node_buffer, &path->nodes, n)) {
        const gmr_vec3* points = path->points.data;
        const bool reverse = (path->path_flags & gmr_path_reverse_direction) != 0;
        const float hx = path->path_handle_x, hy = path->path_handle_y, hz = path->path_handle_z;
        for (uint32_t i = 0; i < n; ++i) {
            const gmr_vec3 p = points[reverse ? n - 1 - i : i];
            path->nodes.x[i] = p.x + hx;
            path->nodes.y[i] = p.y + hy;
            path->nodes.z[i] = p.z + hz;
            path->nodes.w[i] = 0.0f;
        }
    }
    return gmr__calculate_path_length(path);
}

float gmr__calculate_path_length(gmr_emitter_path* path) {
    const uint32_t n = gmr__path_usable_nodes(path);
    const uint32_t entries = n >= 4 ? (n - 3) * gmr_PATH_TABLE_STEPS + 1 : 0;
    if (n < 4 || !path->distances.resize(entries)) {
        path->distances.current_size = 0;
        path->path_length = 0.0f;
        return 0.0f;
    }
    const float *xs = path->nodes.x, *ys = path->nodes.y, *zs = path->nodes.z;
    float* table = path->distances.data;
    table[0] = 0.0f;
    gmr_vec3 previous = gmr__catmull_rom_point_soa(xs, ys, zs, 0, 0.0f);
    for (uint32_t k = 1; k < entries; ++k) {
        const bool last = k == entries - 1;
        const uint32_t segment = last ? n - 4 : k >> 4;
        const float t = last ? 1.0f : (float)(k & 15) * 0.0625f;
        const gmr_vec3 sample = gmr__catmull_rom_point_soa(xs, ys, zs, segment, t);
        const float dx = sample.x - previous.x, dy = sample.y - previous.y, dz = sample.z - previous.z;
        table[k] = table[k - 1] + sqrtf(dx * dx + dy * dy + dz * dz);
        previous = sample;
    }
    path->path_length = table[entries - 1];
    return path->path_length;
}

//-----------------------------------------------------------------------------
// [SECTION] Resampling by distance
//-----------------------------------------------------------------------------

// The table walk of the resampler. The index only moves forward, so resampling is linear in
// points plus entries; the step's inverse length is recomputed only when the index moves.
struct gmr__table_walk {
    const float* table;
    uint32_t size;
    uint32_t index;
    float low;
    float inverse_span;  // 0 for a step of zero length: the fraction is then 0

    void settle() {
        low = table[index];
        const float span = table[index + 1] - low;
        inverse_span = span > 0.0f ? 1.0f / span : 0.0f;
    }

    // Position in segments of the point at distance `wanted`.
    float position(float wanted) {
        if (index + 2 < size && wanted > table[index + 1]) {
            do ++index;
            while (index + 2 < size && wanted > table[index + 1]);
            settle();
        }
        return ((float)index + (wanted - low) * inverse_span) * (1.0f / (float)gmr_PATH_TABLE_STEPS);
    }
};

// One segment's curve as a + b t + c t^2 + d t^3 per axis, each coefficient in all four lanes.
struct gmr__segment_cubic {
    int32_t segment;
    gmr_float4 a[3], b[3], c[3], d[3];

    void load(const float* xs, const float* ys, const float* zs, int32_t k) {
        segment = k;
        const float* axes[3] = {xs + k, ys + k, zs + k};
        for (int axis = 0; axis < 3; ++axis) {
            const float* p = axes[axis];
            a[axis] = gmr__f4_const<gmr_float4>(p[1]);
            b[axis] = gmr__f4_const<gmr_float4>(0.5f * (p[2] - p[0]));
            c[axis] = gmr__f4_const<gmr_float4>(0.5f * (2.0f * p[0] - 5.0f * p[1] + 4.0f * p[2] - p[3]));
            d[axis] = gmr__f4_const<gmr_float4>(0.5f * (3.0f * (p[1] - p[2]) + p[3] - p[0]));
        }
    }

    gmr_float4 axis_at(int axis, gmr_float4 t) const {
        return gmr__f4_add(a[axis], gmr__f4_mul(t, gmr__f4_add(b[axis], gmr__f4_mul(t, gmr__f4_add(c[axis], gmr__f4_mul(t, d[axis]))))));
    }

    void evaluate(gmr_float4 t, gmr_float4* x, gmr_float4* y, gmr_float4* z) const {
        *x = axis_at(0, t);
        *y = axis_at(1, t);
        *z = axis_at(2, t);
    }
};

// Stores four points as (x, y, z, 0), the first `keep` of them.
static inline void gmr__store_points(gmr_vec4* out, uint32_t keep, gmr_float4 x, gmr_float4 y, gmr_float4 z) {
    gmr_float4 w = gmr__f4_const<gmr_float4>(0.0f);
    gmr__transpose4(x, y, z, w);
    if (keep == 4) {
        gmr__f4_store(&out[0].x, x);
        gmr__f4_store(&out[1].x, y);
        gmr__f4_store(&out[2].x, z);
        gmr__f4_store(&out[3].x, w);
        return;
    }
    // The last, partial group is finished in scratch so the caller's array is never overrun.
    alignas(16) gmr_vec4 scratch[4];
    gmr__f4_store(&scratch[0].x, x);
    gmr__f4_store(&scratch[1].x, y);
    gmr__f4_store(&scratch[2].x, z);
    gmr__f4_store(&scratch[3].x, w);
    memcpy(out, scratch, keep * sizeof(gmr_vec4));
}

void gmr_BuildPathPoints(const gmr_emitter_path* path, gmr_vec4* out, uint32_t count) {
    if (!path || !out || count == 0) return;
    const uint32_t n = gmr__path_usable_nodes(path);
    if (n < 4) {
        // No curve to follow: every point is the first node, or the origin without one.
        const gmr_vec4 p = n ? gmr_vec4{{{path->nodes.x[0], path->nodes.y[0], path->nodes.z[0], 0.0f}}}
                             : gmr_vec4{{{0.0f, 0.0f, 0.0f, 0.0f}}};
        for (uint32_t j = 0; j < count; ++j) out[j] = p;
        return;
    }
    const float *xs = path->nodes.x, *ys = path->nodes.y, *zs = path->nodes.z;
    const float* table = path->distances.data;
    const uint32_t table_size = path->distances.current_size;
    const float length = path->path_length;
    const bool by_distance = table_size > 1 && length > 0.0f && isfinite(length);
    const float segments = (float)(n - 3);
    // One point is the start of the path: every lane asks for position 0.
    const float divisor = count > 1 ? (float)(count - 1) : 1.0f;
    const float scale = count > 1 ? (by_distance ? length : segments) : 0.0f;

    const gmr_float4 last_segment_position = gmr__f4_const<gmr_float4>(segments);
    const gmr_float4 zero = gmr__f4_const<gmr_float4>(0.0f), one = gmr__f4_const<gmr_float4>(1.0f);
    const gmr_int4 last_segment = gmr__i4_const<gmr_int4>((int32_t)(n - 4));
    const gmr_float4 lane_offsets = gmr__f4_set(gmr_float4{}, 0.0f, 1.0f, 2.0f, 3.0f);
    const gmr_float4 divisor4 = gmr__f4_const<gmr_float4>(divisor);
    const gmr_float4 scale4 = gmr__f4_const<gmr_float4>(scale);

    gmr__segment_cubic cubic{};
    cubic.segment = -1;
    gmr__table_walk walk = {table, table_size, 0, 0.0f, 0.0f};
    if (by_distance) walk.settle();
    const float step = scale / divisor;
    const gmr_float4 step4 = gmr__f4_const<gmr_float4>(step);
    const gmr_float4 sixteenth = gmr__f4_const<gmr_float4>(1.0f / (float)gmr_PATH_TABLE_STEPS);
    for (uint32_t j = 0; j < count; j += 4) {
        gmr_float4 position;
        if (by_distance) {
            // Wanted distances j / (count - 1) x length.
            const float jf = (float)j;
            const float last_wanted = (jf + 3.0f) * step;
            if (!(last_wanted > table[walk.index + 1]) || walk.index + 2 >= table_size) {
                // The whole group lies in the walk's current step: one four-lane interpolation.
                const gmr_float4 wanted = gmr__f4_mul(gmr__f4_add(gmr__f4_const<gmr_float4>(jf), lane_offsets), step4);
                const gmr_float4 fraction =
                    gmr__f4_mul(gmr__f4_sub(wanted, gmr__f4_const<gmr_float4>(walk.low)), gmr__f4_const<gmr_float4>(walk.inverse_span));
                position = gmr__f4_mul(gmr__f4_add(gmr__f4_const<gmr_float4>((float)walk.index), fraction), sixteenth);
            } else {
                // The walk is sequential; its scalar results go straight into one register.
                const float p0 = walk.position(jf * step);
                const float p1 = walk.position((jf + 1.0f) * step);
                const float p2 = walk.position((jf + 2.0f) * step);
                const float p3 = walk.position(last_wanted);
                position = gmr__f4_set(gmr_float4{}, p0, p1, p2, p3);
            }
        } else {
            // j / (count - 1) x segments.
            const gmr_float4 js = gmr__f4_add(gmr__f4_const<gmr_float4>((float)j), lane_offsets);
            position = gmr__f4_mul(gmr__f4_div(js, divisor4), scale4);
        }
        // max(NaN, 0) is 0; positions at or past the end become the last segment at t = 1.
        position = gmr__f4_max(position, zero);
        const gmr_float4 inside = gmr__f4_cmplt(position, last_segment_position);
        gmr_int4 segment = gmr__f4_truncate(gmr__f4_and(inside, position));
        const gmr_float4 t = gmr__f4_select(inside, gmr__f4_sub(position, gmr__i4_to_f4(segment)), one);
        segment = gmr__i4_select(gmr__f4_as_i4(inside), segment, last_segment);

        gmr_float4 x, y, z;
        alignas(16) int32_t lanes[4];
        gmr__i4_store(lanes, segment);
        if (lanes[0] == lanes[3]) {
            // Positions only grow, so the group lies in one segment (the common case when
            // sampling densely): its cubic's coefficients serve every group until it changes.
            if (lanes[0] != cubic.segment) cubic.load(xs, ys, zs, lanes[0]);
            cubic.evaluate(t, &x, &y, &z);
        } else {
            gmr__catmull_rom_points_wide(segment, t, xs, ys, zs, &x, &y, &z);
        }
        gmr__store_points(out + j, count - j < 4 ? count - j : 4, x, y, z);
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Even spacing of control points
//-----------------------------------------------------------------------------

// A control point of the original curve and the measured length of the segment starting at it.
struct gmr__spacing_point {
    float x, y, z, length;
};

static inline gmr_vec3 gmr__spacing_curve(const gmr__spacing_point* p, uint32_t segment, float t) {
    const gmr__spacing_point* q = p + segment;
    return gmr__catmull_rom_point(gmr_vec3{q[0].x, q[0].y, q[0].z}, gmr_vec3{q[1].x, q[1].y, q[1].z},
                                  gmr_vec3{q[2].x, q[2].y, q[2].z}, gmr_vec3{q[3].x, q[3].y, q[3].z}, t);
}

// The segment's length as a sum of chords 0.05 apart, stopping after the first chord that ends
// beyond 0.95: nineteen chords in single precision. Every segment is measured the same way, so
// spacing by these lengths stays even.
static float gmr__measure_segment(const gmr__spacing_point* p, uint32_t segment) {
    float sum = 0.0f, e = 0.0f;
    gmr_vec3 a = gmr__spacing_curve(p, segment, e);
    for (;;) {
        const float next = e + 0.05f;
        const gmr_vec3 b = gmr__spacing_curve(p, segment, next);
        const float dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
        sum += sqrtf(dx * dx + dy * dy + dz * dz);
        a = b;
        e = next;
        if (e > 0.95f) break;
    }
    return sum;
}

// The point at distance `distance` along the segments from `first_segment` on (the walk stops at
// `last_segment`).
static gmr_vec3 gmr__place_at_distance(const gmr__spacing_point* p, uint32_t n, uint32_t first_segment,
                                       uint32_t last_segment, float distance) {
    uint32_t s = first_segment;
    float rest = distance;
    while (s < last_segment && rest > p[s].length) {
        rest -= p[s].length;
        ++s;
    }
    float position = (float)s + (p[s].length > 0.0f ? rest / p[s].length : 0.0f);
    const float end = (float)(n - 3);
    if (!(position < end)) position = end - 0.0001f;
    if (!(position > 0.0f)) position = 0.0f;
    uint32_t segment = (uint32_t)position;
    if (segment > n - 4) segment = n - 4;
    return gmr__spacing_curve(p, segment, position - (float)segment);
}

void gmr_SpacePathNodesEvenly(gmr_emitter_path* path, int32_t first, int32_t last) {
    if (!path) return;
    const uint32_t n = path->points.current_size;
    if (n < 4) return;
    gmr__spacing_point* p = (gmr__spacing_point*)gmr_Allocate((uint64_t)(n > 8 ? n : 8) * sizeof(gmr__spacing_point));
    if (!p) return;
    gmr_vec3* points = path->points.data;
    for (uint32_t i = 0; i < n; ++i) p[i] = gmr__spacing_point{points[i].x, points[i].y, points[i].z, 0.0f};

    if (last > (int32_t)(n - 1)) last = (int32_t)(n - 1);
    const bool whole = first < 0 || last < 0 || last - first < 2 || (first == 0 && last >= (int32_t)(n - 1));
    if (whole) {
        const float dx = p[1].x - p[n - 2].x, dy = p[1].y - p[n - 2].y, dz = p[1].z - p[n - 2].z;
        const bool closed = dx * dx + dy * dy + dz * dz < 1.0000001e-6f;
        float total = 0.0f;
        for (uint32_t s = 0; s < n - 3; ++s) total += p[s].length = gmr__measure_segment(p, s);
        if (closed) {
            const float step = total / (float)(n - 3);
            for (uint32_t i = 1; i <= n - 3; ++i)
                points[i] = gmr__place_at_distance(p, n, 0, n - 4, (float)(i - 1) * step);
            points[n - 2] = points[1];
            points[n - 1] = points[2];
            points[0] = points[n - 3];
        } else {
            const float step = total / (float)(n - 1);
            for (uint32_t j = 0; j < n; ++j) points[j] = gmr__place_at_distance(p, n, 0, n - 4, (float)j * step);
        }
    } else {
        const uint32_t first_segment = first > 0 ? (uint32_t)first - 1 : 0;
        const uint32_t last_segment = (uint32_t)last - 2 < n - 4 ? (uint32_t)last - 2 : n - 4;
        float total = 0.0f;
        for (uint32_t s = first_segment; s <= last_segment; ++s) total += p[s].length = gmr__measure_segment(p, s);
        const float step = total / (float)(last - first);
        for (int32_t j = 1; j < last - first; ++j)
            points[first + j] = gmr__place_at_distance(p, n, first_segment, last_segment, (float)j * step);
    }
    gmr_BuildPath(path);
    gmr_AllocatorFree(gmr_GetAllocator(), p);
}

// gmr_path_emission.cpp - particles along the emitter's Catmull-Rom path: random or grid positions on
// the path, extrusion off it, the table of rotated path copies that particles cycle over (renewed
// by lifetime, started one by one by the stagger, retired at the end of a grid walk), and the
// start-of-path spawn of emitters that use the path as a trajectory.
//
// Index
//   [SECTION] Extrusion and usable paths
//   [SECTION] Rotated path copies
//   [SECTION] Path pass
//   [SECTION] Path start pass

#include "gmr_emission_internal.h"

#include <math.h>

//-----------------------------------------------------------------------------
// [SECTION] Extrusion and usable paths
//-----------------------------------------------------------------------------

gmr_path_extrusion gmr__path_extrusion_of(const gmr_emitter_state* emitter, const gmr_emitter_path* path)
{
    gmr_path_extrusion x;
    x.linear = path->path_extrusion_type == 1;
    x.e = gmr__emitter_graph_value(emitter, gmr_graph_property_extrusion);
    x.s = gmr__emitter_graph_value(emitter, gmr_graph_property_arc_size);
    x.o = gmr__emitter_graph_value(emitter, gmr_graph_property_arc_offset);
    x.size = emitter->emitter_size;
    x.cos_o = cosf(x.o);
    x.sin_o = sinf(x.o);
    return x;
}

float gmr__path_extrusion_offset(const gmr_path_extrusion* x, float r, float* out_cos, float* out_sin)
{
    if (x->linear) {
        *out_cos = 1.0f, *out_sin = 0.0f;
        return x->e * 0.5f - r * x->e;
    }
    // A zero arc puts every particle at the offset angle: no trigonometry per particle.
    if (x->s == 0.0f) {
        *out_cos = x->cos_o, *out_sin = x->sin_o;
        return x->o;
    }
    const float a = r * x->s + x->o;
    *out_cos = cosf(a), *out_sin = sinf(a);
    return a;
}

gmr_vec3 gmr__extrude_path_point(const gmr_path_extrusion* x, gmr_vec3 p, float offset, float c, float s, bool vector)
{
    const gmr_vec3 size = x->size;
    if (x->linear) return gmr_vec3{(vector ? p.x : p.x + offset) * size.x, p.y * size.y, p.z * size.z};
    return gmr_vec3{(p.x * c - p.z * s) * size.x, p.y * size.y, (p.z * c + p.x * s) * size.z};
}

uint32_t gmr__path_segment_nodes(const gmr_emitter_path* path)
{
    if (!path) return 0;
    const uint32_t n = gmr__path_usable_nodes(path);
    return n >= 4 ? n : 0;
}

template <class F4>
void gmr__extrude_turn_points4(gmr_vec3 size, float* x, float* y, float* z, const float* shift, const float* cos_a,
                               const float* sin_a, const float* qw, const float* qx, const float* qy, const float* qz)
{
    const F4 zero{};
    const F4 c = gmr__f4_load(zero, cos_a), s = gmr__f4_load(zero, sin_a);
    const F4 px = gmr__f4_add(gmr__f4_load(zero, x), gmr__f4_load(zero, shift)), pz = gmr__f4_load(zero, z);
    const F4 vx = gmr__f4_mul(gmr__f4_sub(gmr__f4_mul(px, c), gmr__f4_mul(pz, s)), gmr__f4_splat(zero, size.x));
    const F4 vy = gmr__f4_mul(gmr__f4_load(zero, y), gmr__f4_splat(zero, size.y));
    const F4 vz = gmr__f4_mul(gmr__f4_add(gmr__f4_mul(pz, c), gmr__f4_mul(px, s)), gmr__f4_splat(zero, size.z));
    // The turn of gmr_QuaternionRotateVec3, the same products in the same order.
    const F4 w = gmr__f4_load(zero, qw), a = gmr__f4_load(zero, qx), b = gmr__f4_load(zero, qy), d = gmr__f4_load(zero, qz);
    const F4 two = gmr__f4_const<F4>(2.0f);
    const F4 tx = gmr__f4_sub(gmr__f4_add(gmr__f4_mul(w, vx), gmr__f4_mul(d, vy)), gmr__f4_mul(b, vz));
    const F4 ty = gmr__f4_sub(gmr__f4_add(gmr__f4_mul(w, vy), gmr__f4_mul(a, vz)), gmr__f4_mul(d, vx));
    const F4 tz = gmr__f4_sub(gmr__f4_add(gmr__f4_mul(w, vz), gmr__f4_mul(b, vx)), gmr__f4_mul(a, vy));
    gmr__f4_store(x, gmr__f4_add(vx, gmr__f4_mul(two, gmr__f4_sub(gmr__f4_mul(d, ty), gmr__f4_mul(b, tz)))));
    gmr__f4_store(y, gmr__f4_add(vy, gmr__f4_mul(two, gmr__f4_sub(gmr__f4_mul(a, tz), gmr__f4_mul(d, tx)))));
    gmr__f4_store(z, gmr__f4_add(vz, gmr__f4_mul(two, gmr__f4_sub(gmr__f4_mul(b, tx), gmr__f4_mul(a, ty)))));
}

template void gmr__extrude_turn_points4<gmr_float4>(gmr_vec3, float*, float*, float*, const float*, const float*,
                                                    const float*, const float*, const float*, const float*, const float*);
#if GMR_SIMD_SSE2
template void gmr__extrude_turn_points4<gmr_float4_scalar>(gmr_vec3, float*, float*, float*, const float*, const float*,
                                                           const float*, const float*, const float*, const float*,
                                                           const float*);
#endif

// The largest float below 1: a draw that rounded up to 1 stays inside its segment.
static const float gmr__below_one = 0x1.fffffep-1f;

static inline float gmr__fraction(float r) { return r < gmr__below_one ? r : gmr__below_one; }

//-----------------------------------------------------------------------------
// [SECTION] Rotated path copies
//-----------------------------------------------------------------------------

// The emitter's ring of active path copies, worked on locally and written back once. An emitter
// without a path-state block walks one unrotated copy whose place persists in its grid cursor.
struct gmr__path_ring {
    gmr_path_state* states;
    uint32_t size;   // entries of the table (A, bounded by the block)
    uint32_t active; // the running copies are entries start .. start + active - 1, mod size
    uint32_t start;
    uint32_t cursor; // which active copy the next particle uses
    bool table;      // a real block, kept across steps
    gmr_path_state local;

    // start < size and k < size hold throughout: one subtraction wraps.
    uint32_t at(uint32_t k) const { return start + k >= size ? start + k - size : start + k; }
    uint32_t current() const { return at(cursor); }
    gmr_path_state* entry(uint32_t k) { return &states[at(k % size)]; }
    void advance() { cursor = cursor + 1 >= active ? 0 : cursor + 1; }
};

// `place`: where the one unrotated copy stands when the emitter has no path-state block.
static void gmr__open_path_ring(gmr__path_ring* ring, const gmr_emitter_state* emitter, const gmr_emitter_path* path,
                                float place)
{
    if (emitter->path_states && emitter->path_state_count) {
        ring->table = true;
        ring->states = emitter->path_states;
        const uint32_t wanted = path->maximum_active_paths ? path->maximum_active_paths : 1;
        // The block was sized when the emitter joined; a larger maximum set since then is capped.
        ring->size = wanted < emitter->path_state_count ? wanted : emitter->path_state_count;
        ring->active = emitter->active_paths < ring->size ? emitter->active_paths : ring->size;
        ring->start = emitter->path_ring_start % ring->size;
        ring->cursor = ring->active ? emitter->path_cursor % ring->active : 0;
    } else {
        ring->table = false;
        ring->local = gmr_path_state{0x7FFF000000000000ull, place, 0.0f, 0};
        ring->states = &ring->local;
        ring->size = 1;
        ring->active = 1;
        ring->start = ring->cursor = 0;
    }
}

static void gmr__close_path_ring(const gmr__path_ring* ring, gmr_emitter_state* emitter)
{
    if (!ring->table) {
        emitter->grid_cursor[0] = ring->local.path_position;
        return;
    }
    emitter->active_paths = ring->active;
    emitter->path_ring_start = ring->start;
    emitter->path_cursor = ring->cursor;
}

// Squeezes retired copies out of the ring: running copies move towards the newest end past the
// retired ones, keeping their order, and the ring start moves past the retired count. Copies
// retired before this step (a cycle budget spent when the emitter joined) go the same way, so
// that no step keeps spawning particles that are born removed.
static void gmr__compact_path_ring(gmr__path_ring* ring)
{
    bool any = false;
    for (uint32_t k = 0; k < ring->active && !any; ++k) any = ring->entry(k)->state != 0;
    if (!any) return;
    uint32_t retired = 0;
    for (uint32_t k = ring->active; k-- > 0;) {
        gmr_path_state* entry = ring->entry(k);
        if (entry->state != 0) {
            ++retired;
            continue;
        }
        if (retired) *ring->entry(k + retired) = *entry;
    }
    ring->start = (uint32_t)(((uint64_t)ring->start + retired) % ring->size);
    ring->active -= retired < ring->active ? retired : ring->active;
    ring->cursor = 0;
}

//-----------------------------------------------------------------------------
// [SECTION] Path pass
//-----------------------------------------------------------------------------

// Grid rows along the path, one a segment: rows below 1 (or not a number) count as 1.
static float gmr__path_grid_rows(const gmr_emitter_properties* properties)
{
    const float rows = properties->grid_rows;
    return rows >= 1.0f ? (rows < 16777216.0f ? rows : 16777216.0f) : 1.0f;
}

// One step of the walk in order from `position` (a place out of the path starts at its start);
// `left` says whether it went past the end and started again.
static float gmr__path_walk_step(float position, float g, float segments, bool clockwise, bool* left)
{
    if (!(position >= 0.0f && position <= segments)) position = clockwise ? 0.0f : segments - g;
    *left = false;
    if (clockwise) {
        position += g;
        if (position >= segments) position = 0.0f, *left = true;
    } else {
        position -= g;
        if (position < 0.0f) position = segments - g, *left = true;
    }
    return position;
}

// Whether the path pass walks the path in order.
static bool gmr__path_walks_in_order(const gmr_emitter_state* emitter)
{
    const uint32_t flags = emitter->state_flags;
    return (flags & gmr_state_spawn_on_grid) && !(flags & gmr_state_grid_spawn_random) &&
           !(emitter->property_flags & gmr_property_use_path_as_trajectory);
}

float* gmr__path_walk_place(const gmr_spawn_work_entry* work)
{
    gmr_emitter_state* emitter = work->emitter;
    if (work->emission_type != gmr_emission_path || !gmr__path_walks_in_order(emitter)) return nullptr;
    const gmr_emitter_path* path = gmr__library_path(emitter->library, emitter->path_index);
    if (!emitter->path_states || !emitter->path_state_count || !path) return &emitter->grid_cursor[0];
    gmr__path_ring ring;
    gmr__open_path_ring(&ring, emitter, path, 0.0f);
    return &ring.states[ring.current()].path_position;
}

void gmr__walk_path_place(const gmr_spawn_work_entry* work, float* place, uint32_t count)
{
    const gmr_emitter_state* emitter = work->emitter;
    const gmr_emitter_path* path = gmr__library_path(emitter->library, emitter->path_index);
    const uint32_t n = gmr__path_segment_nodes(path);
    if (n == 0 || !gmr__path_walks_in_order(emitter)) return;
    const float g = 1.0f / gmr__path_grid_rows(work->emitter_properties), segments = (float)(n - 3);
    const bool clockwise = (emitter->state_flags & gmr_state_grid_spawn_clockwise) != 0;
    bool left;
    for (uint32_t i = 0; i < count; ++i) *place = gmr__path_walk_step(*place, g, segments, clockwise, &left);
}

bool gmr__path_draws_per_particle(const gmr_spawn_work_entry* work, uint32_t* draws)
{
    const gmr_emitter_state* emitter = work->emitter;
    const gmr_emitter_path* path = gmr__library_path(emitter->library, emitter->path_index);
    if (gmr__path_segment_nodes(path) == 0) {
        *draws = 0; // every particle stands nowhere
        return true;
    }
    if (emitter->property_flags & gmr_property_use_path_as_trajectory) {
        // The start pass: a speed scale, the extrusion, and the rotation of rotated copies.
        uint32_t rotation = 0;
        if (emitter->control_flags & gmr_control_path_rotation)
            rotation = (path->path_flags & gmr_path_rotation_range_yaw_only) ? 1 : path->path_rotation_range == 0.0f ? 0 : 3;
        *draws = 2 + rotation;
        return true;
    }
    // Rotated copies take turns particle by particle, and a walk in order ends their cycles.
    if (emitter->control_flags & gmr_control_path_rotation) return false;
    if (emitter->path_states && emitter->path_state_count) {
        // Renewing or starting a copy draws once for the step, and a retired copy is squeezed out
        // at its end: work for the whole spawn, not for a slice.
        if (path->path_rotation_lifetime > 0.0f || path->path_rotation_stagger > 0.0f) return false;
        gmr__path_ring ring;
        gmr__open_path_ring(&ring, emitter, path, 0.0f);
        for (uint32_t k = 0; k < ring.active; ++k)
            if (ring.entry(k)->state != 0) return false;
    }
    // A segment and a place on it (unless walked in order), the extrusion, and the cone round a
    // gradient direction.
    const bool gradient = work->motion_properties && work->motion_properties->emission_direction == 5;
    const float half_range = gradient ? gmr__emitter_graph_value(emitter, gmr_graph_property_emission_range) * 0.5f : 0.0f;
    *draws = (gmr__path_walks_in_order(emitter) ? 1 : 3) + (half_range != 0.0f ? 2 : 0);
    return true;
}

// What both path spawn passes start from: the emitter, its path and the path's segment nodes, the
// work's bank, the pass's random stream and the extrusion off the path.
struct gmr_path_spawn {
    gmr_emitter_state* emitter;
    const gmr_emitter_path* path;
    uint32_t n;
    gmr_particle_soa* bank;
    gmr_random random;
    gmr_path_extrusion extrusion;
};

// False, with the work's particles spawned nowhere, when the emitter's path has no segment.
static inline bool gmr__open_path_spawn(gmr_spawn_work_entry* work, gmr_path_spawn* opened)
{
    gmr_emitter_state* emitter = work->emitter;
    const gmr_emitter_path* path = gmr__library_path(emitter->library, emitter->path_index);
    const uint32_t n = gmr__path_segment_nodes(path);
    if (n == 0) {
        gmr__spawn_nowhere(work, 0);
        return false;
    }
    opened->emitter = emitter;
    opened->path = path;
    opened->n = n;
    opened->bank = work->particles;
    opened->random = gmr__pass_random(work, gmr_stream_shape, gmr_salt_path);
    opened->extrusion = gmr__path_extrusion_of(emitter, path);
    return true;
}

void gmr__spawn_particle_path(gmr_work_queue*, gmr_spawn_work_entry* work)
{
    GMR_PROFILE_ZONE("gmr__spawn_particle_path");
    gmr_path_spawn opened;
    if (!gmr__open_path_spawn(work, &opened)) return;
    auto& [emitter, path, n, bank, random, extrusion] = opened;
    const bool gradient = work->motion_properties && work->motion_properties->emission_direction == 5;
    const float pitch = gradient ? gmr__emitter_graph_value(emitter, gmr_graph_property_emission_pitch) : 0.0f;
    const float yaw = gradient ? gmr__emitter_graph_value(emitter, gmr_graph_property_emission_yaw) : 0.0f;
    const float half_range = gradient ? gmr__emitter_graph_value(emitter, gmr_graph_property_emission_range) * 0.5f : 0.0f;

    // Grid steps along the path, in segments.
    const float rows = gmr__path_grid_rows(work->emitter_properties);
    const float g = 1.0f / rows, whole_rows = truncf(rows);
    const uint32_t last_segment = n - 4;
    const float segments = (float)(n - 3);
    const uint32_t flags = emitter->state_flags;
    const bool on_grid = (flags & gmr_state_spawn_on_grid) != 0;
    const bool grid_random = (flags & gmr_state_grid_spawn_random) != 0;
    const bool clockwise = (flags & gmr_state_grid_spawn_clockwise) != 0;
    const bool relative = (flags & gmr_state_relative_position) != 0;
    const float *xs = path->nodes.x, *ys = path->nodes.y, *zs = path->nodes.z;

    gmr__path_ring ring;
    // A slice reads its own copy of the cursor: the posting thread moves the emitter's.
    gmr__open_path_ring(&ring, emitter, path, gmr__spawn_cursor(work)[0]);
    if (work->grid_cursor && ring.table) {
        // A slice walks its own copy of the current copy's place, which the posting thread moved
        // to its first particle (and moves on in the copy itself: the place is never read here);
        // its copies change in no other way (see gmr__path_draws_per_particle).
        const gmr_path_state* current = &ring.states[ring.current()];
        ring.local = gmr_path_state{current->rotation, work->grid_cursor[0], current->rotation_timer, current->state};
        ring.states = &ring.local;
        ring.size = ring.active = 1;
        ring.start = ring.cursor = 0;
        ring.table = false;
    }
    const bool rotated = ring.table && (emitter->control_flags & gmr_control_path_rotation);
    const gmr_bool yaw_only = (path->path_flags & gmr_path_rotation_range_yaw_only) != 0;
    const bool unlimited = path->maximum_path_cycles == 0;
    // The bindings are captured by name: a lambda may not name a structured binding before C++20,
    // and clang 14 (the fuzz build's compiler) refuses it.
    auto renew = [&, &random = random, &path = path, &emitter = emitter](gmr_path_state* entry) {
        gmr_quaternion q = gmr__random_rotation_in_cone(&random, path->path_rotation_range, path->path_rotation_pitch,
                                                        path->path_rotation_yaw, yaw_only);
        entry->rotation = gmr__pack_orientation(q);
        if (emitter->path_cycle_budget) emitter->path_cycle_budget--;
    };

    // Renewal by lifetime, while the cycle budget lasts, unless a grid is walked in order (the
    // walk renews a copy when it reaches the end).
    if (ring.table && path->path_rotation_lifetime > 0.0f && (!on_grid || grid_random)) {
        for (uint32_t k = 0; k < ring.active; ++k) {
            gmr_path_state* entry = ring.entry(k);
            entry->rotation_timer += work->frame_length;
            if (entry->rotation_timer < path->path_rotation_lifetime) continue;
            entry->rotation_timer = 0.0f;
            if (unlimited || emitter->path_cycle_budget) renew(entry);
        }
    }

    // Staggered start of the next copy.
    uint32_t c = ring.current();
    if (ring.table && path->path_rotation_stagger > 0.0f && emitter->path_timer >= path->path_rotation_stagger &&
        ring.active < ring.size && (emitter->path_cycle_budget != 0 || unlimited)) {
        ring.cursor = ring.active;
        c = ring.at(ring.active);
        ring.active++;
        gmr_path_state* entry = &ring.states[c];
        renew(entry);
        entry->state = 0;
        entry->rotation_timer = 0.0f;
        entry->path_position = clockwise ? 0.0f : segments - g;
        emitter->path_timer = 0.0f;
    }

    const gmr_spawn_placement placement = {emitter->rotation, emitter->handle, emitter->captured_position,
                                           emitter->world_position, work->overall_scale};
    uint32_t placed = 0;
    alignas(16) int32_t segment[4];
    alignas(16) float fraction[4], px[4], py[4], pz[4], tau[4];
    alignas(16) float shift[4], cos_a[4], sin_a[4], qw[4], qx[4], qy[4], qz[4];
    uint32_t slots[4];
    // New particles fill consecutive slots round the ring.
    uint32_t next_slot = gmr__bank_slot(work, 0);
    for (uint32_t first = 0; first < work->spawn_amount; first += 4) {
        const uint32_t lanes = work->spawn_amount - first < 4 ? work->spawn_amount - first : 4;
        for (uint32_t l = 0; l < 4; ++l) {
            segment[l] = 0, fraction[l] = tau[l] = shift[l] = sin_a[l] = 0.0f, cos_a[l] = 1.0f;
            qw[l] = 1.0f, qx[l] = qy[l] = qz[l] = 0.0f;
        }
        for (uint32_t l = 0; l < lanes; ++l) {
            const uint32_t slot = slots[l] = next_slot;
            next_slot = next_slot + 1 == work->bank_capacity ? 0 : next_slot + 1;
            bool remove = false;
            uint32_t u;
            float f;
            if (!on_grid || grid_random) {
                const uint32_t drawn = (uint32_t)(gmr__random_unit(&random) * segments);
                u = drawn < last_segment ? drawn : last_segment;
                const float r = gmr__random_unit(&random);
                if (!on_grid) {
                    f = gmr__fraction(r);
                } else {
                    const float cell = truncf(r * whole_rows);
                    f = (cell < whole_rows ? cell : whole_rows - 1.0f) * g;
                }
            } else {
                // The grid walk in order runs on the current copy.
                gmr_path_state* entry = &ring.states[c];
                bool left;
                const float position = gmr__path_walk_step(entry->path_position, g, segments, clockwise, &left);
                entry->path_position = position;
                // One unrotated path simply wraps; a copy of the rotated table ends its walk.
                if (left && rotated) {
                    if (path->path_rotation_stagger != 0.0f) {
                        entry->state = -1;
                    } else if (unlimited || emitter->path_cycle_budget) {
                        renew(entry);
                    } else {
                        entry->state = -1;
                        remove = true;
                    }
                }
                const float whole = truncf(position);
                u = whole < (float)last_segment ? (uint32_t)whole : last_segment;
                f = position - (float)u;
            }
            bank->path_position[slot] = (float)u + f;

            const float r = gmr__random_unit(&random);
            const float offset = gmr__path_extrusion_offset(&extrusion, r, &cos_a[l], &sin_a[l]);
            bank->path_offset[slot] = offset;
            if (extrusion.linear) shift[l] = offset;

            bool turned = false;
            gmr_quaternion turn;
            if (rotated && ring.active > 0) {
                const gmr_path_state* entry = &ring.states[c];
                if (entry->state == 0) {
                    bank->orientation[slot] = entry->rotation;
                    turn = gmr__unpack_orientation(entry->rotation);
                    qw[l] = turn.w, qx[l] = turn.x, qy[l] = turn.y, qz[l] = turn.z;
                    turned = true;
                } else {
                    remove = true;
                }
                ring.advance();
                c = ring.current();
            }
            // A particle born removed takes the next particle's time and does not use one up.
            tau[l] = (float)(work->first_spawn_time + (double)(work->spawn_first + placed) * work->spawn_interval);
            if (remove) bank->flags[slot] |= gmr_particle_remove;
            else ++placed;

            if (gradient) {
                gmr_vec3 d = {0.0f, 1.0f, 0.0f};
                if (!remove) {
                    gmr_vec3 t = gmr__catmull_rom_tangent_soa(xs + u, ys + u, zs + u, f);
                    t = gmr__extrude_path_point(&extrusion, t, offset, cos_a[l], sin_a[l], true);
                    // A path with coincident nodes has no tangent there: it points up.
                    if (t.x != 0.0f || t.y != 0.0f || t.z != 0.0f) d = t;
                    d = gmr__rotate_direction_by_angles(d, pitch, yaw);
                    if (turned) d = gmr_QuaternionRotateVec3(turn, d);
                    if (!relative) d = gmr_QuaternionRotateVec3(emitter->rotation, d);
                    if (half_range != 0.0f) d = gmr__random_vector_in_cone(&random, d, half_range);
                }
                bank->direction[slot] = gmr__pack_spawn_direction(d);
            }
            segment[l] = (int32_t)u;
            fraction[l] = f;
        }

        gmr_float4 x4, y4, z4;
        gmr__catmull_rom_points_wide(gmr__i4_load(gmr_int4{}, segment), gmr__f4_load(gmr_float4{}, fraction), xs, ys, zs,
                                     &x4, &y4, &z4);
        gmr__f4_store(px, x4), gmr__f4_store(py, y4), gmr__f4_store(pz, z4);
        gmr__extrude_turn_points4<gmr_float4>(extrusion.size, px, py, pz, shift, cos_a, sin_a, qw, qx, qy, qz);
        gmr__store_spawn_points4(bank, slots, lanes, &placement, !relative, px, py, pz, tau);
    }

    // A slice's spawn changes none of the ring (see gmr__path_draws_per_particle).
    if (work->streams) return;
    if (ring.table) gmr__compact_path_ring(&ring);
    gmr__close_path_ring(&ring, emitter);
}

//-----------------------------------------------------------------------------
// [SECTION] Path start pass
//-----------------------------------------------------------------------------

void gmr__spawn_particle_path_start(gmr_work_queue*, gmr_spawn_work_entry* work)
{
    GMR_PROFILE_ZONE("gmr__spawn_particle_path_start");
    gmr_path_spawn opened;
    if (!gmr__open_path_spawn(work, &opened)) return;
    auto& [emitter, path, n, bank, random, extrusion] = opened;
    const float variation = gmr__emitter_graph_value(emitter, gmr_graph_variation_path_trajectory_scale);
    const bool rotated = (emitter->control_flags & gmr_control_path_rotation) != 0;
    const gmr_bool yaw_only = (path->path_flags & gmr_path_rotation_range_yaw_only) != 0;
    // Every particle starts where the first segment does; the trajectory moves it on later.
    const gmr_vec3 start = gmr__catmull_rom_point_soa(path->nodes.x, path->nodes.y, path->nodes.z, 0, 0.0f);
    for (uint32_t i = 0; i < work->spawn_amount; ++i) {
        const uint32_t slot = gmr__bank_slot(work, i);
        bank->base_velocity[slot] = gmr__random_unit(&random) * variation + 1.0f;
        bank->path_position[slot] = 0.0f;
        float c, s;
        const float offset = gmr__path_extrusion_offset(&extrusion, gmr__random_unit(&random), &c, &s);
        bank->path_offset[slot] = offset;
        const gmr_vec3 p = gmr__extrude_path_point(&extrusion, start, offset, c, s, false);
        bank->position_x[slot] = p.x;
        bank->position_y[slot] = p.y;
        bank->position_z[slot] = p.z;
        bank->orientation[slot] =
            rotated ? gmr__pack_orientation(gmr__random_rotation_in_cone(&random, path->path_rotation_range,
                                                                         path->path_rotation_pitch,
                                                                         path->path_rotation_yaw, yaw_only))
                    : 0x7FFF000000000000ull;
    }
}

// gmr_motion.cpp - moving particles: the per-item motion constants (velocity, drag, weight,
// forces turned into particle space) and the position update in its six forms.
//
// Index
//   [SECTION] Motion set-up
//   [SECTION] Force accumulation
//   [SECTION] Standard forms
//   [SECTION] Path and line forms
//   [SECTION] Entry

#include "gmr_control_internal.h"

#include <math.h>

//-----------------------------------------------------------------------------
// [SECTION] Motion set-up
//-----------------------------------------------------------------------------

static gmr_emitter_state* gmr__item_emitter(const gmr_control_work_item* item)
{
    return &item->stage->emitter_states.data[item->emitter_index];
}

static const gmr_graph* gmr__emitter_graph(const gmr_emitter_state* emitter, uint32_t type)
{
    return gmr__graph_of(emitter->library, emitter->property_graph_set, gmr_graph_set_emitter, type);
}

// Accepts a null graph and answers with a null easing function, so the set-up functions can pass
// the result of a graph lookup straight in without testing it first.
static gmr__easing_function_wide gmr__easing_of(const gmr_graph* graph)
{
    return graph ? gmr__get_easing_function_wide(graph->easing_type) : nullptr;
}

// Drag over a step of dt seconds at rate k: J = 1 - e^(-k dt), K = J / k; no drag gives J = 0, K = dt.
static void gmr__drag_factors(float k, float dt, float* j, float* kk)
{
    // These are the exact factors for dv/dt = a - k v over one step: the new velocity is (1 - J) v
    // + K a. With k = 2 and dt = 0.016, J is about 0.0315 and K about 0.01575. The other branch
    // takes k = 0 and negative k; K = dt is the limit of J / k there, and the branch avoids
    // dividing zero by zero.
    if (k > 0.0f) {
        *j = 1.0f - expf(-k * dt);
        *kk = *j / k;
    } else {
        *j = 0.0f;
        *kk = dt;
    }
}

// Prepares what the position update reads for speed, drag and launch velocity. Flags are only ever
// added here, so bits left in the block from an earlier item would survive; the flags must be
// cleared before the set-up functions run.
void gmr__setup_control_velocity(gmr_control_work_item* item, gmr_control_block* block)
{
    gmr_emitter_state* emitter = gmr__item_emitter(item);
    block->velocity_graph = gmr__emitter_graph(emitter, gmr_graph_overtime_velocity);
    block->velocity_easing = gmr__easing_of(block->velocity_graph);
    block->flags |= gmr__graph_shape_flags(block->velocity_graph, gmr_control_block_velocity_curved,
                                           gmr_control_block_velocity_oscillator);
    const gmr_emitter_motion_properties* motion = item->motion_properties;
    // frame_length is in milliseconds: a frame of 16 gives dt = 0.016 seconds.
    const float dt = (float)(item->stage->frame_length * 0.001);
    // The value is used directly as the decay rate k per second, not as a time: 2 over a 16 ms
    // frame keeps e^-0.032, about 0.969, of the velocity. An item without motion properties gets
    // no drag.
    const float k = motion ? motion->drag_half_life : 0.0f;
    float j0, k0;
    gmr__drag_factors(k, dt, &j0, &k0);
    gmr__splat4(block->drag_factor_j, j0);
    gmr__splat4(block->drag_factor_k, k0);
    // Drag variation is stored as the difference between the factors at k + kv and those at k. The
    // standard form then blends J and K linearly for each particle, so no exponential is needed
    // per particle, and both ends of the blend are exact.
    const float kv = motion ? motion->drag_variation : 0.0f;
    if (kv > 0.0f) {
        float j1, k1;
        gmr__drag_factors(k + kv, dt, &j1, &k1);
        gmr__splat4(block->drag_factor_j_delta, j1 - j0);
        gmr__splat4(block->drag_factor_k_delta, k1 - k0);
        block->flags |= gmr_control_block_drag_variation;
    }
    // With a scale of 1 the coverage used for drag and push in the standard form equals the share
    // of the frame the particle has lived; a scale of 0 would apply a full frame's drag even to a
    // particle just born.
    gmr__splat4(block->coverage_scale, 1.0f);
    // Either value alone is enough to switch the launch on, so a zero impulse with a variation
    // still works. When the test fails the two arrays keep whatever they held, which is harmless
    // because the standard form reads them only behind the flag.
    if (motion && (emitter->control_flags & gmr_control_single) &&
        (motion->spawn_impulse != 0.0f || motion->spawn_impulse_variation != 0.0f)) {
        gmr__splat4(block->spawn_impulse, motion->spawn_impulse);
        gmr__splat4(block->spawn_impulse_variation, motion->spawn_impulse_variation);
        block->flags |= gmr_control_block_spawn_impulse;
    }
}

// Prepares the weight curve only; the strength per particle comes from the bank's base_weight, and
// the standard form subtracts the product from the y acceleration.
void gmr__setup_control_weight(gmr_control_work_item* item, gmr_control_block* block)
{
    gmr_emitter_state* emitter = gmr__item_emitter(item);
    block->weight_graph = gmr__emitter_graph(emitter, gmr_graph_overtime_weight);
    block->weight_easing = gmr__easing_of(block->weight_graph);
    block->flags |= gmr__graph_shape_flags(block->weight_graph, gmr_control_block_weight_curved,
                                           gmr_control_block_weight_oscillator);
}

// For a unit quaternion the conjugate is the inverse rotation, which is what takes world
// directions and points into a relative emitter's frame. The initialiser lists w first.
static gmr_quaternion gmr__conjugate(gmr_quaternion q) { return gmr_quaternion{q.w, -q.x, -q.y, -q.z}; }

// A direction in its force space, then (relative emitters) in the emitter's frame.
static gmr_vec3 gmr__force_direction(gmr_vec3 d, uint32_t space, const gmr_emitter_state* emitter,
                                     const gmr_effect_state* effect, bool relative)
{
    // The direction is turned out of its own space into the world. If the force is in effect space
    // but there is no effect, neither branch applies and the direction is taken as a world
    // direction.
    if (space == gmr_force_space_effect && effect) d = gmr_QuaternionRotateVec3(effect->rotation, d);
    else if (space == gmr_force_space_emitter) d = gmr_QuaternionRotateVec3(emitter->rotation, d);
    // Undoes the emitter's rotation for particles that are stored relative to it. For a force in
    // emitter space this cancels the rotation above, so the direction ends as it was given.
    if (relative) d = gmr_QuaternionRotateVec3(gmr__conjugate(emitter->rotation), d);
    return d;
}

// Finds a force's centre in the same coordinates as the particle positions. The point is first
// brought to the world by rotating, scaling and then moving it; for relative emitters it is then
// taken back through the emitter's transform. conjugate_rotation must be the conjugate of the
// emitter's own rotation. An origin in effect space without an effect is treated as a world point.
gmr_vec3 gmr__force_origin(const gmr_emitter_force* force, const gmr_emitter_state* emitter,
                           const gmr_effect_state* effect, gmr_quaternion conjugate_rotation, gmr_bool relative,
                           float effect_scale)
{
    gmr_vec3 o = force->origin;
    if (force->space == gmr_force_space_effect && effect) {
        o = gmr_QuaternionRotateVec3(effect->rotation, o);
        o = gmr_vec3{o.x * effect_scale + effect->world_position.x, o.y * effect_scale + effect->world_position.y,
                     o.z * effect_scale + effect->world_position.z};
    } else if (force->space == gmr_force_space_emitter) {
        o = gmr_QuaternionRotateVec3(emitter->rotation, o);
        o = gmr_vec3{o.x * effect_scale + emitter->world_position.x, o.y * effect_scale + emitter->world_position.y,
                     o.z * effect_scale + emitter->world_position.z};
    }
    // The inverse steps run in reverse order: remove the position, the rotation, the scale, then
    // the handle. Without rotation, an emitter-space origin x of 3 at scale 2, emitter at 10 and
    // handle 1, becomes 3 * 2 + 10 = 16 in the world, then 6, 3 and finally 2.
    if (relative) {
        o = gmr_vec3{o.x - emitter->world_position.x, o.y - emitter->world_position.y, o.z - emitter->world_position.z};
        o = gmr_QuaternionRotateVec3(conjugate_rotation, o);
        // An effect scaled to zero has no inverse; using 0 collapses the origin to minus the
        // handle instead of producing infinities.
        const float inverse = effect_scale > 0.0f ? 1.0f / effect_scale : 0.0f;
        o = gmr_vec3{o.x * inverse - emitter->handle.x, o.y * inverse - emitter->handle.y, o.z * inverse - emitter->handle.z};
    }
    return o;
}

void gmr__setup_noise_bias(gmr_control_work_item* item, gmr_control_block* block)
{
    const float raw = item->motion_properties ? item->motion_properties->noise_speed_bias : 0.0f;
    // The bias is held to -1 to 1, so a setting of 3 acts as 1.
    const float b = fminf(fmaxf(raw, -1.0f), 1.0f);
    // A zero bias leaves the flag clear and the two block arrays untouched, so they hold
    // meaningful values only while gmr_control_block_noise_bias is set.
    if (!(b != 0.0f)) return;
    block->flags |= gmr_control_block_noise_bias;
    // Only a positive bias gives a non-zero direction term: b = 0.5 stores -0.5 here and 0.5
    // below, while b = -0.5 stores a zero here and -0.5 below.
    gmr__splat4(block->noise_bias_direction, -fmaxf(b, 0.0f));
    gmr__splat4(block->noise_bias, b);
}

// Picks the first graph of the force's set, or null for an invalid index, a set that is not found
// or an empty set. The pointer leads into the set's own array, so force entries that keep it rely
// on that array staying in place until the positions have been updated.
static const gmr_graph* gmr__force_profile(gmr_effect_library* library, uint32_t set_index)
{
    if (set_index == gmr_INVALID) return nullptr;
    gmr_graph_set* set = gmr_GetGraphSet(library, set_index);
    return set && set->graphs.current_size ? &set->graphs.data[0] : nullptr;
}

static void gmr__splat_vec3(float out[3][4], gmr_vec3 v)
{
    gmr__splat4(out[0], v.x);
    gmr__splat4(out[1], v.y);
    gmr__splat4(out[2], v.z);
}

// Turns the emitter's force records into entries the four-lane loops can read: centres and axes in
// particle space, strengths scaled, and every number spread over four lanes. Entries lie grouped
// by force type, with the start and count of each group kept in the item. Winds need no position,
// so they are summed into one vector in the block instead.
void gmr__setup_control_forces(gmr_control_work_item* item, gmr_control_block* block)
{
    gmr_emitter_state* emitter = gmr__item_emitter(item);
    // Set ahead of the early return because the path and line forms also read it, for path
    // rotation and still lines, even when the emitter has no forces.
    block->emitter_state = emitter;
    item->force_entry_count = 0;
    // On this exit the per-type starts and counts are not refreshed. They are read only when the
    // block carries gmr_control_block_forces, which is set at the end of this function, so nobody
    // may set that flag without filling them.
    if (!(emitter->emitter_state_flags & gmr_emitter_state_forces) || !item->motion_properties) return;
    gmr_stage* stage = item->stage;
    // An effect index outside the stage's array gives null, which the direction and origin helpers
    // accept by leaving effect-space values unturned.
    const gmr_effect_state* effect =
        emitter->effect < stage->effect_states.current_size ? &stage->effect_states.data[emitter->effect] : nullptr;
    const gmr_emitter_motion_properties* motion = item->motion_properties;
    const bool relative = (emitter->state_flags & gmr_state_relative_position) != 0;
    // Relative particles live in unscaled local coordinates, and gmr__force_origin divides their
    // force centres by the effect scale; ranges must then stay unscaled too. For particles in the
    // world the ranges grow with the effect.
    const float s = relative ? 1.0f : item->effect_scale;
    // This factor multiplies the strength of winds and bounded forces as well as noise.
    const float g = item->effect_noise;
    const gmr_quaternion conjugate = gmr__conjugate(emitter->rotation);
    // The cap bounds the scan over the force records. As a record has one type and yields at most
    // one entry, it also limits the entries written to item->forces to gmr_MAX_FORCES.
    const uint32_t count = motion->force_count < gmr_MAX_FORCES ? motion->force_count : gmr_MAX_FORCES;
    gmr_vec3 wind = {0.0f, 0.0f, 0.0f};
    uint32_t entries = 0;

    // Running over the types outside and the forces inside gives each type one unbroken run of
    // entries, whatever order the forces were added in. With usable forces noise, vortex, noise,
    // the vortex gets entry 0 and the noises entries 1 and 2. This relies on the type values being
    // consecutive, with noise last.
    for (uint32_t type = gmr_force_wind; type <= gmr_force_noise; ++type) {
        item->force_type_first[type] = entries;
        for (uint32_t f = 0; f < count; ++f) {
            const gmr_emitter_force* force = &motion->forces[f];
            // Bit 0 of the flags must be set for a force to act, and a delayed force stays out
            // until the emitter's age reaches its delay; both times are in milliseconds.
            if (force->type != type || !(force->flags & 1u) || !(force->delay <= emitter->age)) continue;
            if (type == gmr_force_wind) {
                gmr_vec3 d = force->direction;
                const float length = gmr_Vec3Length(d);
                // A direction of zero length cannot be normalised, so such a wind adds nothing.
                // Dividing by the length means that only strength sets how hard the wind pushes.
                if (!(length > 0.0f)) continue;
                d = gmr__force_direction(gmr_vec3{d.x / length, d.y / length, d.z / length}, force->space, emitter, effect,
                                         relative);
                const float w = force->strength * g;
                wind = gmr_vec3{wind.x + d.x * w, wind.y + d.y * w, wind.z + d.z * w};
                continue;
            }
            // The slot is claimed only when the entry count goes up. A force rejected halfway
            // through may leave data behind, because the next accepted force clears and reuses the
            // same slot.
            gmr_control_force_entry* entry = &item->forces[entries];
            if (type == gmr_force_noise) {
                memset((void*)entry, 0, sizeof(*entry));
                uint32_t algorithm = force->algorithm;
                // The algorithm number is stored as raw integer bits in the first float lane, not
                // converted. gmr__accumulate_forces4 must read it back with memcpy in the same
                // way; reading it as a float would give a different number.
                memcpy(&entry->param_a[0], &algorithm, sizeof(algorithm));
                gmr__splat4(entry->strength, force->strength * g);
                const float range = s * force->radius;
                const gmr_graph* profile = gmr__force_profile(emitter->library, force->graph_set);
                // Unlike the bounded forces below, noise is kept even without a range or profile.
                // The profile_present flag tells the cases apart: without it origin, inverse_range
                // and profile are still zero from the memset.
                if (range > 0.0f && profile) {
                    gmr__splat_vec3(entry->origin, gmr__force_origin(force, emitter, effect, conjugate, relative, item->effect_scale));
                    entry->profile = profile;
                    gmr__splat4(entry->inverse_range, 1.0f / range);
                    entry->flags = gmr_force_entry_profile_present |
                                   gmr__graph_shape_flags(profile, gmr_force_entry_profile_curved, 0);
                }
                // The two kinds of noise are driven by different emitter graphs. These come from
                // the emitter rather than the force, so several noise forces of one kind simply
                // write the same values into the block again.
                if (algorithm == 1) {
                    gmr__splat4(block->motion_randomness_variation,
                                gmr__emitter_graph_value(emitter, gmr_graph_variation_motion_randomness));
                    block->motion_randomness_graph = gmr__emitter_graph(emitter, gmr_graph_overtime_motion_randomness);
                    block->motion_randomness_easing = gmr__easing_of(block->motion_randomness_graph);
                    block->flags |= gmr__graph_shape_flags(block->motion_randomness_graph, gmr_control_block_randomness_curved,
                                                           gmr_control_block_randomness_oscillator);
                } else {
                    block->turbulence_graph = gmr__emitter_graph(emitter, gmr_graph_overtime_velocity_turbulance);
                    block->turbulence_easing = gmr__easing_of(block->turbulence_graph);
                    block->noise_resolution_graph = gmr__emitter_graph(emitter, gmr_graph_overtime_noise_resolution);
                    block->noise_resolution_easing = gmr__easing_of(block->noise_resolution_graph);
                    block->flags |= gmr__graph_shape_flags(block->turbulence_graph, gmr_control_block_turbulence_curved,
                                                           gmr_control_block_turbulence_oscillator);
                    block->flags |= gmr__graph_shape_flags(block->noise_resolution_graph, gmr_control_block_resolution_curved,
                                                           gmr_control_block_resolution_oscillator);
                }
                gmr__splat4(block->effect_noise, item->effect_noise);
                gmr__setup_noise_bias(item, block);
                ++entries;
                continue;
            }
            // A shockwave acts in a shell, so its range is the shell's thickness; its radius
            // instead limits how far the front may travel. The other bounded forces fade over
            // their radius.
            const float range = s * (type == gmr_force_shockwave ? force->thickness : force->radius);
            const gmr_graph* profile = gmr__force_profile(emitter->library, force->graph_set);
            // Both tests are needed: the range is inverted below, and the profile is evaluated for
            // every particle without a null check.
            if (!(range > 0.0f) || !profile) continue;
            memset((void*)entry, 0, sizeof(*entry));
            if (type == gmr_force_vortex) {
                gmr_vec3 a = force->axis;
                const float length = gmr_Vec3Length(a);
                if (!(length > 0.0f)) continue;
                a = gmr__force_direction(gmr_vec3{a.x / length, a.y / length, a.z / length}, force->space, emitter, effect,
                                         relative);
                gmr__splat_vec3(entry->axis, a);
                gmr__splat4(entry->param_a, force->radial_ratio);
                gmr__splat4(entry->param_b, force->axial_ratio);
            } else if (type == gmr_force_shockwave) {
                // The distance the front has travelled: time since the delay in milliseconds,
                // times speed per second. At age 1500 with delay 500, speed 4 and s = 1 the front
                // stands at 4. Once it has passed the radius the wave is over and takes no entry.
                const float front = (emitter->age - force->delay) * force->speed * 0.001f * s;
                if (front > s * force->radius) continue;
                gmr__splat4(entry->param_a, front);
            }
            gmr__splat_vec3(entry->origin, gmr__force_origin(force, emitter, effect, conjugate, relative, item->effect_scale));
            gmr__splat4(entry->inverse_range, 1.0f / range);
            entry->profile = profile;
            gmr__splat4(entry->strength, force->strength * g);
            entry->flags = gmr__graph_shape_flags(profile, gmr_force_entry_profile_curved, 0);
            // Set only when at least one vortex, attract or shockwave entry exists, which lets the
            // accumulation skip loading positions for emitters that have just wind or noise.
            block->flags |= gmr_control_block_bounded_forces;
            ++entries;
        }
        item->force_type_count[type] = entries - item->force_type_first[type];
    }
    item->force_entry_count = entries;
    // Set even when no entry was made, since a wind may still be blowing; with neither, the
    // accumulated force comes out as zero.
    block->flags |= gmr_control_block_forces;
    gmr__splat_vec3(block->wind, wind);
}

//-----------------------------------------------------------------------------
// [SECTION] Force accumulation
//-----------------------------------------------------------------------------

namespace {

template <class F4> inline F4 gmr__load4(const float* p) { return gmr__f4_load(F4{}, p); }

// Adds the bounded forces of one type to (fx, fy, fz) for the particles at (px, py, pz).
template <class F4>
inline void gmr__bounded_forces4(const gmr_control_work_item* item, uint32_t type, F4 px, F4 py, F4 pz, F4* fx, F4* fy,
                                 F4* fz)
{
    // The floor on the squared distance keeps the inverse square root finite for a particle
    // sitting exactly on the force's centre or axis.
    const F4 one = gmr__f4_const<F4>(1.0f), tiny = gmr__f4_const<F4>(1e-12f);
    const uint32_t first = item->force_type_first[type], count = item->force_type_count[type];
    for (uint32_t e = first; e < first + count; ++e) {
        const gmr_control_force_entry* entry = &item->forces[e];
        F4 rx = gmr__f4_sub(px, gmr__load4<F4>(entry->origin[0]));
        F4 ry = gmr__f4_sub(py, gmr__load4<F4>(entry->origin[1]));
        F4 rz = gmr__f4_sub(pz, gmr__load4<F4>(entry->origin[2]));
        const F4 strength = gmr__load4<F4>(entry->strength), inverse_range = gmr__load4<F4>(entry->inverse_range);
        // Removing the part of the offset that runs along the unit axis leaves the vector from the
        // axis to the particle. For axis (0, 1, 0) and offset (3, 5, 0), along is 5 and the rest
        // is (3, 0, 0), a distance of 3; with a range of 6 that gives s = 0.5.
        if (type == gmr_force_vortex) {
            const F4 ax = gmr__load4<F4>(entry->axis[0]), ay = gmr__load4<F4>(entry->axis[1]), az = gmr__load4<F4>(entry->axis[2]);
            const F4 along = gmr__f4_add(gmr__f4_add(gmr__f4_mul(rx, ax), gmr__f4_mul(ry, ay)), gmr__f4_mul(rz, az));
            rx = gmr__f4_sub(rx, gmr__f4_mul(along, ax));
            ry = gmr__f4_sub(ry, gmr__f4_mul(along, ay));
            rz = gmr__f4_sub(rz, gmr__f4_mul(along, az));
            const F4 m = gmr__f4_max(gmr__f4_add(gmr__f4_add(gmr__f4_mul(rx, rx), gmr__f4_mul(ry, ry)), gmr__f4_mul(rz, rz)), tiny);
            const F4 inverse = gmr__fast_inverse_sqrt4(m);
            // m times 1 / sqrt(m) is the distance itself, so one inverse square root serves both
            // the length and the unit vector.
            const F4 s = gmr__f4_mul(gmr__f4_mul(m, inverse), inverse_range);
            const F4 nx = gmr__f4_mul(rx, inverse), ny = gmr__f4_mul(ry, inverse), nz = gmr__f4_mul(rz, inverse);
            // The profile is evaluated in all four lanes; the comparison mask then zeroes those at
            // or beyond the range.
            const F4 w = gmr__f4_and(gmr__f4_cmplt(s, one),
                                     gmr__f4_mul(strength, gmr__profile_value4(entry->profile, entry->flags & 1u, s)));
            const F4 pa = gmr__load4<F4>(entry->param_a), pb = gmr__load4<F4>(entry->param_b);
            // The cross product of axis and outward direction gives the swirl. With axis (0, 1, 0)
            // and outward (1, 0, 0) it is (0, 0, -1). To it are added param_a times the outward
            // direction and param_b times the axis before the weight is applied.
            const F4 cx = gmr__f4_sub(gmr__f4_mul(ay, nz), gmr__f4_mul(az, ny));
            const F4 cy = gmr__f4_sub(gmr__f4_mul(az, nx), gmr__f4_mul(ax, nz));
            const F4 cz = gmr__f4_sub(gmr__f4_mul(ax, ny), gmr__f4_mul(ay, nx));
            *fx = gmr__f4_add(*fx, gmr__f4_mul(gmr__f4_add(gmr__f4_add(cx, gmr__f4_mul(pa, nx)), gmr__f4_mul(pb, ax)), w));
            *fy = gmr__f4_add(*fy, gmr__f4_mul(gmr__f4_add(gmr__f4_add(cy, gmr__f4_mul(pa, ny)), gmr__f4_mul(pb, ay)), w));
            *fz = gmr__f4_add(*fz, gmr__f4_mul(gmr__f4_add(gmr__f4_add(cz, gmr__f4_mul(pa, nz)), gmr__f4_mul(pb, az)), w));
            continue;
        }
        const F4 m = gmr__f4_max(gmr__f4_add(gmr__f4_add(gmr__f4_mul(rx, rx), gmr__f4_mul(ry, ry)), gmr__f4_mul(rz, rz)), tiny);
        const F4 inverse = gmr__fast_inverse_sqrt4(m);
        const F4 length = gmr__f4_mul(m, inverse);
        if (type == gmr_force_attract) {
            // The weight multiplies the whole offset, not a unit vector, so the force also grows
            // with distance before the profile shapes it. The offset points from the centre to the
            // particle: a positive weight pushes outward, a negative one pulls in.
            const F4 s = gmr__f4_mul(length, inverse_range);
            const F4 w = gmr__f4_and(gmr__f4_cmplt(s, one),
                                     gmr__f4_mul(strength, gmr__profile_value4(entry->profile, entry->flags & 1u, s)));
            *fx = gmr__f4_add(*fx, gmr__f4_mul(rx, w));
            *fy = gmr__f4_add(*fy, gmr__f4_mul(ry, w));
            *fz = gmr__f4_add(*fz, gmr__f4_mul(rz, w));
        } else {
            // s runs from 0 at the front to 1 one thickness behind it. With the front at 4 and
            // thickness 2, a particle at distance 3 gets 0.5, one at 4.5 gets -0.25 and feels
            // nothing yet, and one at 2 gets 1 and is already free again. The extra inverse factor
            // makes the push independent of the distance from the centre.
            const F4 s = gmr__f4_mul(gmr__f4_sub(gmr__load4<F4>(entry->param_a), length), inverse_range);
            const F4 inside = gmr__f4_and(gmr__f4_cmpge(s, gmr__f4_const<F4>(0.0f)), gmr__f4_cmplt(s, one));
            const F4 w = gmr__f4_and(inside, gmr__f4_mul(gmr__f4_mul(strength, gmr__profile_value4(entry->profile, entry->flags & 1u, s)),
                                                         inverse));
            *fx = gmr__f4_add(*fx, gmr__f4_mul(rx, w));
            *fy = gmr__f4_add(*fy, gmr__f4_mul(ry, w));
            *fz = gmr__f4_add(*fz, gmr__f4_mul(rz, w));
        }
    }
}

// Wind, bounded forces and noise for one group into block->force, from block->position.
template <class F4, class I4>
inline void gmr__accumulate_forces4(uint32_t slot, const gmr_particle_soa* bank, const gmr_control_work_item* item,
                                    gmr_control_block* block)
{
    F4 fx = gmr__load4<F4>(block->wind[0]), fy = gmr__load4<F4>(block->wind[1]), fz = gmr__load4<F4>(block->wind[2]);
    if (block->flags & gmr_control_block_bounded_forces) {
        const F4 px = gmr__load4<F4>(block->position[0]), py = gmr__load4<F4>(block->position[1]),
                 pz = gmr__load4<F4>(block->position[2]);
        gmr__bounded_forces4(item, gmr_force_vortex, px, py, pz, &fx, &fy, &fz);
        gmr__bounded_forces4(item, gmr_force_attract, px, py, pz, &fx, &fy, &fz);
        gmr__bounded_forces4(item, gmr_force_shockwave, px, py, pz, &fx, &fy, &fz);
    }
    // The sum must be in the block before the noise loop, because the noise step is handed the
    // block and not these local values.
    gmr__f4_store(block->force[0], fx);
    gmr__f4_store(block->force[1], fy);
    gmr__f4_store(block->force[2], fz);
    const uint32_t first = item->force_type_first[gmr_force_noise], count = item->force_type_count[gmr_force_noise];
    for (uint32_t e = first; e < first + count; ++e) {
        uint32_t algorithm;
        memcpy(&algorithm, &item->forces[e].param_a[0], sizeof(algorithm));
        gmr__particle_noise4<F4, I4>(algorithm, &item->forces[e], bank, slot, block);
    }
}

} // namespace

// Accumulates the force for the four particles at slot, for callers outside the standard form.
// block->position must already hold their positions, and for noise block->graph_input their curve
// positions, as the standard form stores them. Without the forces flag the result is cleared, so
// no force from an earlier group lingers.
void gmr__accumulate_forces(uint32_t slot, gmr_stage*, gmr_particle_soa* bank, gmr_control_work_item* item,
                            gmr_control_block* block)
{
    if (!(block->flags & gmr_control_block_forces)) {
        memset(block->force, 0, sizeof(block->force));
        return;
    }
    gmr__accumulate_forces4<gmr_float4, gmr_int4>(slot, bank, item, block);
}

//-----------------------------------------------------------------------------
// [SECTION] Standard forms
//-----------------------------------------------------------------------------

namespace {

// Integrates particles that move freely. For each group of four it reads speed and weight from
// their curves, adds forces, updates the velocity under drag, and then moves the position with
// that new velocity. path_sampled changes only where the curves are read: at the particle's place
// along the path instead of at its share of life.
template <class F4, class I4>
void gmr__standard_form4(gmr_control_work_item* item, gmr_control_block* block, bool path_sampled)
{
    gmr_item_ring ring;
    if (!gmr__item_ring(item->stage, gmr__emitter_of(item), &ring)) return;
    gmr_particle_soa* bank = ring.bank;
    const gmr_stage* stage = item->stage;
    const F4 frame_length = gmr__load4<F4>(stage->frame_length_wide);
    const F4 frame_seconds = gmr__load4<F4>(stage->frame_length_seconds_wide);
    const F4 zero = gmr__f4_const<F4>(0.0f), one = gmr__f4_const<F4>(1.0f);
    const F4 step_positive = gmr__f4_cmpgt(frame_length, zero);
    // A frame of zero length would divide by zero. The select puts 1 in its place and the mask
    // turns the result into 0, so coverage becomes 0 and neither velocity nor position changes at
    // a coverage scale of 1.
    const F4 inverse_frame = gmr__f4_and(step_positive, gmr__f4_div(one, gmr__f4_select(step_positive, frame_length, one)));
    const F4 inverse_segments = path_sampled ? gmr__f4_div(one, gmr__load4<F4>(block->path_segments)) : one;
    const F4 adjust = gmr__f4_mul(gmr__load4<F4>(block->velocity_adjuster), gmr__load4<F4>(block->effect_scale));
    const bool forces = (block->flags & gmr_control_block_forces) != 0;
    const bool impulse = (block->flags & gmr_control_block_spawn_impulse) != 0;
    const bool variation = (block->flags & gmr_control_block_drag_variation) != 0;
    const I4 field = gmr__i4_const<I4>(0x3FF);
    // Despite its name this holds 511 and is used as a divisor. A 10-bit field v decodes to v /
    // 511 - 1: 0 gives -1, 511 gives 0 and 1022 gives 1.
    const F4 inverse_511 = gmr__f4_const<F4>(511.0f);

    const uint32_t end = gmr__lane_limit(item, &ring);
    // One pass reads and writes four neighbouring bank slots at once; gmr__ring_slot turns the
    // running lane number into the place in the ring.
    for (uint32_t lane = item->start; lane < end; lane += 4) {
        const uint32_t slot = gmr__ring_slot(&ring, lane);
        F4 x = path_sampled ? gmr__f4_mul(gmr__load4<F4>(bank->path_position + slot), inverse_segments)
                            : gmr__load4<F4>(bank->life_fraction + slot);
        const F4 speed = gmr__f4_mul(gmr__overtime_value4(block->velocity_graph, block->velocity_easing, x),
                                     gmr__load4<F4>(bank->base_velocity + slot));
        const F4 weight = gmr__f4_mul(gmr__overtime_value4(block->weight_graph, block->weight_easing, x),
                                      gmr__load4<F4>(bank->base_weight + slot));
        F4 px = gmr__load4<F4>(bank->position_x + slot), py = gmr__load4<F4>(bank->position_y + slot),
           pz = gmr__load4<F4>(bank->position_z + slot);
        F4 fx = zero, fy = zero, fz = zero;
        if (forces) {
            // The block carries the inputs to the force and noise steps, so both the curve
            // position and the particle positions must be stored before the call; otherwise the
            // previous group's values would be used.
            gmr__f4_store(block->graph_input, x);
            gmr__f4_store(block->position[0], px);
            gmr__f4_store(block->position[1], py);
            gmr__f4_store(block->position[2], pz);
            gmr__accumulate_forces4<F4, I4>(slot, bank, item, block);
            fx = gmr__load4<F4>(block->force[0]);
            fy = gmr__load4<F4>(block->force[1]);
            fz = gmr__load4<F4>(block->force[2]);
        }
        // The direction is packed as three 10-bit fields: x in bits 20 to 29, y in 10 to 19 and z
        // in 0 to 9.
        const I4 packed = gmr__i4_load(I4{}, (const int32_t*)bank->direction + slot);
        const F4 dx = gmr__f4_sub(gmr__f4_div(gmr__i4_to_f4(gmr__i4_and(gmr__i4_shift_right_logical<20>(packed), field)), inverse_511), one);
        const F4 dy = gmr__f4_sub(gmr__f4_div(gmr__i4_to_f4(gmr__i4_and(gmr__i4_shift_right_logical<10>(packed), field)), inverse_511), one);
        const F4 dz = gmr__f4_sub(gmr__f4_div(gmr__i4_to_f4(gmr__i4_and(packed, field)), inverse_511), one);
        const F4 age = gmr__load4<F4>(bank->age + slot);
        F4 vx = gmr__load4<F4>(bank->velocity_x + slot), vy = gmr__load4<F4>(bank->velocity_y + slot),
           vz = gmr__load4<F4>(bank->velocity_z + slot);
        I4 uid{};
        if (impulse || variation) uid = gmr__i4_load(I4{}, (const int32_t*)bank->uid + slot);
        if (impulse) {
            // The random number is derived from the particle's uid, so it is the same in every
            // frame and needs no storage. The drag variation below mixes in a different constant,
            // which keeps the two values from being the same number.
            const F4 r = gmr__f4_mul(gmr__hash_half4(gmr__hash_uid4(gmr__i4_xor(uid, gmr__i4_const<I4>(0x2545F491)))),
                                     gmr__f4_const<F4>(2.0f));
            const F4 launch = gmr__f4_add(gmr__load4<F4>(block->spawn_impulse),
                                          gmr__f4_mul(r, gmr__load4<F4>(block->spawn_impulse_variation)));
            // True only at an age of exactly 0. The launch replaces the velocity there instead of
            // adding to it. Coverage is also 0 for such a particle, so at a coverage scale of 1
            // the launch velocity is stored undamped and the first movement comes in a later
            // frame.
            const F4 born = gmr__f4_and(gmr__f4_cmpge(age, zero), gmr__f4_cmple(age, zero));
            vx = gmr__f4_select(born, gmr__f4_mul(dx, launch), vx);
            vy = gmr__f4_select(born, gmr__f4_mul(dy, launch), vy);
            vz = gmr__f4_select(born, gmr__f4_mul(dz, launch), vz);
        }
        // The share of this frame the particle has been alive: at age 4 in a 16 ms frame it is
        // 0.25, and from age 16 on it stays 1. Without it, particles born late in a frame would
        // jump a full step ahead.
        const F4 c = gmr__f4_min(gmr__f4_mul(age, inverse_frame), one);
        const F4 cc = gmr__f4_add(one, gmr__f4_mul(gmr__f4_sub(c, one), gmr__load4<F4>(block->coverage_scale)));
        F4 J = gmr__load4<F4>(block->drag_factor_j), K = gmr__load4<F4>(block->drag_factor_k);
        if (variation) {
            // The multiplication by 2 and then by 0.5 cancel, so u is the hash value plus 0.5; it
            // blends from the factors at the base drag (u = 0) to those at base plus variation (u
            // = 1).
            const F4 u = gmr__f4_add(gmr__f4_mul(gmr__f4_mul(gmr__hash_half4(gmr__hash_uid4(gmr__i4_xor(uid, gmr__i4_const<I4>((int32_t)0x9E3779B9u)))),
                                                             gmr__f4_const<F4>(2.0f)),
                                                 gmr__f4_const<F4>(0.5f)),
                                     gmr__f4_const<F4>(0.5f));
            J = gmr__f4_add(J, gmr__f4_mul(u, gmr__load4<F4>(block->drag_factor_j_delta)));
            K = gmr__f4_add(K, gmr__f4_mul(u, gmr__load4<F4>(block->drag_factor_k_delta)));
        }
        // Speed acts as an acceleration along the particle's direction, not as a velocity. Under
        // drag k the velocity therefore settles at speed / k, while without drag it keeps growing.
        const F4 ax = gmr__f4_add(gmr__f4_mul(speed, dx), fx);
        // Weight is taken from y alone, so a positive weight pulls toward negative y.
        const F4 ay = gmr__f4_sub(gmr__f4_add(gmr__f4_mul(speed, dy), fy), weight);
        const F4 az = gmr__f4_add(gmr__f4_mul(speed, dz), fz);
        // With k = 2, a full 16 ms frame gives keep of about 0.9685 and push of about 0.01575. A
        // particle at rest with an acceleration of 10 reaches about 0.157, and one already at 10 /
        // 2 = 5 stays at 5.
        const F4 keep = gmr__f4_sub(one, gmr__f4_mul(J, cc)), push = gmr__f4_mul(K, cc);
        vx = gmr__f4_add(gmr__f4_mul(keep, vx), gmr__f4_mul(push, ax));
        vy = gmr__f4_add(gmr__f4_mul(keep, vy), gmr__f4_mul(push, ay));
        vz = gmr__f4_add(gmr__f4_mul(keep, vz), gmr__f4_mul(push, az));
        gmr__f4_store(bank->velocity_x + slot, vx);
        gmr__f4_store(bank->velocity_y + slot, vy);
        gmr__f4_store(bank->velocity_z + slot, vz);
        // The velocity adjuster and effect scale enter only here, so they change the distance
        // covered without altering the stored velocity, and changing them later does not disturb
        // the drag.
        const F4 move = gmr__f4_mul(gmr__f4_mul(adjust, frame_seconds), c);
        gmr__f4_store(bank->position_x + slot, gmr__f4_add(px, gmr__f4_mul(move, vx)));
        gmr__f4_store(bank->position_y + slot, gmr__f4_add(py, gmr__f4_mul(move, vy)));
        gmr__f4_store(bank->position_z + slot, gmr__f4_add(pz, gmr__f4_mul(move, vz)));
    }
}

} // namespace

//-----------------------------------------------------------------------------
// [SECTION] Path and line forms
//-----------------------------------------------------------------------------

// (x, z) turned about y by `angle`: rho and theta from the fast arctangent, then the four-lane
// cosine with its matching sine.
static void gmr__turn_about_y4(gmr_float4* x, gmr_float4* z, gmr_float4 angle)
{
    const gmr_float4 zero = gmr__f4_const<gmr_float4>(0.0f), one = gmr__f4_const<gmr_float4>(1.0f);
    // Minus zero has only the sign bit set: andnot with it gives the absolute value, xor flips the
    // sign.
    const gmr_float4 sign = gmr__f4_const<gmr_float4>(-0.0f);
    const gmr_float4 m = gmr__f4_add(gmr__f4_mul(*x, *x), gmr__f4_mul(*z, *z));
    const gmr_float4 present = gmr__f4_cmpgt(m, zero);
    // A point on the y axis has no angle. The mask gives it radius 0, so it stays on the axis, and
    // the floor keeps the inverse square root away from zero.
    const gmr_float4 rho = gmr__f4_and(present, gmr__f4_mul(m, gmr__fast_inverse_sqrt4(gmr__f4_max(m, gmr__f4_const<gmr_float4>(1e-30f)))));
    // atan2 by octant: u = small / large in [-1, 1].
    const gmr_float4 ax = gmr__f4_andnot(sign, *x), az = gmr__f4_andnot(sign, *z);
    const gmr_float4 swap = gmr__f4_cmpgt(az, ax);
    const gmr_float4 large = gmr__f4_select(swap, az, ax), small = gmr__f4_select(swap, ax, az);
    const gmr_float4 u = gmr__f4_and(present, gmr__f4_div(small, gmr__f4_select(present, large, one)));
    // A polynomial stands in for the arctangent of u; it meets the true value at both ends, 0 at u
    // = 0 and a quarter of pi at u = 1.
    gmr_float4 t = gmr__f4_sub(gmr__f4_mul(u, gmr__f4_const<gmr_float4>(GMR_PI * 0.25f)),
                               gmr__f4_mul(gmr__f4_mul(u, gmr__f4_sub(u, one)),
                                           gmr__f4_add(gmr__f4_const<gmr_float4>(0.2447f), gmr__f4_mul(gmr__f4_const<gmr_float4>(0.0663f), u))));
    // The three selects unfold the first octant to the full circle. For x = -1, z = -1 the
    // quotient is 1 and t a quarter of pi; the negative x makes it three quarters of pi, and the
    // negative z flips its sign.
    t = gmr__f4_select(swap, gmr__f4_sub(gmr__f4_const<gmr_float4>(GMR_PI * 0.5f), t), t);
    t = gmr__f4_select(gmr__f4_cmplt(*x, zero), gmr__f4_sub(gmr__f4_const<gmr_float4>(GMR_PI), t), t);
    t = gmr__f4_select(gmr__f4_cmplt(*z, zero), gmr__f4_xor(t, sign), t);
    gmr_float4 s, c;
    gmr__sincos4(gmr__f4_add(t, angle), &s, &c);
    *x = gmr__f4_mul(rho, c);
    *z = gmr__f4_mul(rho, s);
}

// Rotates four points by the particles' packed orientations.
static void gmr__rotate_by_orientation4(const uint64_t* orientation, gmr_float4* x, gmr_float4* y, gmr_float4* z)
{
    // Each particle has its own quaternion, so the lanes are written out, turned one at a time and
    // loaded again. orientation must point at four consecutive entries.
    alignas(16) float lx[4], ly[4], lz[4];
    gmr__f4_store(lx, *x);
    gmr__f4_store(ly, *y);
    gmr__f4_store(lz, *z);
    for (int i = 0; i < 4; ++i) {
        gmr_vec3 p = gmr_QuaternionRotateVec3(gmr__unpack_orientation(orientation[i]), gmr_vec3{lx[i], ly[i], lz[i]});
        lx[i] = p.x, ly[i] = p.y, lz[i] = p.z;
    }
    *x = gmr__f4_load(gmr_float4{}, lx);
    *y = gmr__f4_load(gmr_float4{}, ly);
    *z = gmr__f4_load(gmr_float4{}, lz);
}

// Turns path positions into points. On entry block->position[0] holds the four positions counted
// in segments; on return the three rows of block->position hold x, y and z, so the input is
// overwritten. The path must exist and have at least one segment, which gmr__path_form checks
// first.
void gmr__place_particles_on_path(uint32_t slot, gmr_stage*, gmr_particle_soa* bank, gmr_control_block* block)
{
    const gmr_emitter_path* path = block->path;
    const gmr_float4 zero = gmr__f4_const<gmr_float4>(0.0f);
    const gmr_float4 segments = gmr__f4_load(zero, block->path_segments);
    // Positions past either end read the nearest end, never outside the node arrays.
    gmr_float4 s = gmr__f4_min(gmr__f4_max(gmr__f4_load(zero, block->position[0]), zero), segments);
    gmr_int4 index = gmr__f4_truncate(s);
    // A particle exactly at the end would truncate to a segment past the last one. With 5
    // segments, s = 5 is held to index 4 and gets t = 1, the end of the last segment, while s =
    // 2.25 gives index 2 and t = 0.25.
    const gmr_int4 last = gmr__i4_sub(gmr__f4_truncate(segments), gmr__i4_const<gmr_int4>(1));
    index = gmr__i4_select(gmr__i4_cmpgt(index, last), last, index);
    const gmr_float4 t = gmr__f4_sub(s, gmr__i4_to_f4(index));
    gmr_float4 x, y, z;
    gmr__catmull_rom_points_wide(index, t, path->nodes.x, path->nodes.y, path->nodes.z, &x, &y, &z);
    // The same stored number has two meanings: for an extruded path it is a shift along x,
    // otherwise an angle in radians about the y axis.
    const gmr_float4 offset = gmr__f4_load(zero, bank->path_offset + slot);
    if (path->path_extrusion_type != 0) x = gmr__f4_add(x, offset);
    else gmr__turn_about_y4(&x, &z, offset);
    // The handle is added after the turn about y, so the path spins about its own axis, but before
    // the orientation, which therefore swings the handle offset along with the point.
    x = gmr__f4_add(x, gmr__f4_load(zero, block->handle_offset[0]));
    y = gmr__f4_add(y, gmr__f4_load(zero, block->handle_offset[1]));
    z = gmr__f4_add(z, gmr__f4_load(zero, block->handle_offset[2]));
    if (block->emitter_state && (block->emitter_state->control_flags & gmr_control_path_rotation))
        gmr__rotate_by_orientation4(bank->orientation + slot, &x, &y, &z);
    gmr__f4_store(block->position[0], x);
    gmr__f4_store(block->position[1], y);
    gmr__f4_store(block->position[2], z);
}

// Moves particles that are bound to a path. The new position along the path is computed first,
// then the point on the path is looked up and written over the old position; nothing is integrated
// in space, and the bank's velocity is neither read nor changed.
static void gmr__path_form(gmr_control_work_item* item, gmr_control_block* block, gmr_motion_form form)
{
    gmr_item_ring ring;
    if (!gmr__item_ring(item->stage, gmr__emitter_of(item), &ring) || !block->path) return;
    // Too few nodes for one segment: the particles stay where they are.
    if (gmr__path_usable_nodes(block->path) < 4) return;
    gmr_particle_soa* bank = ring.bank;
    const gmr_float4 zero = gmr__f4_const<gmr_float4>(0.0f);
    const gmr_float4 seconds = gmr__f4_load(zero, item->stage->frame_length_seconds_wide);
    const gmr_float4 segments = gmr__f4_load(zero, block->path_segments);
    const gmr_int4 remove = gmr__i4_const<gmr_int4>(gmr_particle_remove);
    const gmr_int4 restart = gmr__i4_const<gmr_int4>(gmr_particle_life_started);
    const uint32_t end = gmr__lane_limit(item, &ring);
    for (uint32_t lane = item->start; lane < end; lane += 4) {
        const uint32_t slot = gmr__ring_slot(&ring, lane);
        const gmr_float4 value = gmr__overtime_value4(block->velocity_graph, block->velocity_easing,
                                                      gmr__f4_load(zero, bank->life_fraction + slot));
        const gmr_float4 base = gmr__f4_load(zero, bank->base_velocity + slot);
        gmr_float4 s = gmr__f4_load(zero, bank->path_position + slot);
        int32_t* flags = (int32_t*)bank->flags + slot;
        if (form == gmr_motion_path_trajectory) {
            // The curve gives the place directly, as a fraction of the whole path: 0.5 on 8
            // segments is position 4. The previous position plays no part.
            s = gmr__f4_mul(value, segments);
        } else {
            // Here base_velocity is in segments per second: with a curve value of 1, a base of 3
            // and a 16 ms frame, s advances by 0.048.
            s = gmr__f4_add(s, gmr__f4_mul(gmr__f4_mul(value, base), seconds));
            if (form == gmr_motion_path_kill) {
                // Leaving either end marks the particle for removal, but it is still placed in
                // this frame. A negative position is raised to 0 here; one beyond the end is
                // stored as it is and held to the end when the point is looked up.
                const gmr_float4 out = gmr__f4_or(gmr__f4_cmpge(s, segments), gmr__f4_cmplt(s, zero));
                gmr__i4_store(flags, gmr__i4_or(gmr__i4_load(gmr_int4{}, flags), gmr__i4_and(gmr__f4_as_i4(out), remove)));
                s = gmr__f4_max(s, zero);
            } else {
                // Each crossing moves the position by one whole path length: on 5 segments, 5.2
                // becomes 0.2 and -0.3 becomes 4.7. The part beyond the end is kept, so the motion
                // stays even across the seam. Wrapped particles are marked as having started life
                // again.
                const gmr_float4 over = gmr__f4_cmpge(s, segments);
                s = gmr__f4_sub(s, gmr__f4_and(over, segments));
                const gmr_float4 under = gmr__f4_cmplt(s, zero);
                s = gmr__f4_add(s, gmr__f4_and(under, segments));
                const gmr_int4 wrapped = gmr__f4_as_i4(gmr__f4_or(over, under));
                gmr__i4_store(flags, gmr__i4_or(gmr__i4_load(gmr_int4{}, flags), gmr__i4_and(wrapped, restart)));
            }
        }
        gmr__f4_store(bank->path_position + slot, s);
        // Row 0 passes the path position in; the call below replaces it with the point's x, so it
        // must be stored anew for each group.
        gmr__f4_store(block->position[0], s);
        gmr__place_particles_on_path(slot, item->stage, bank, block);
        gmr_float4 scale_x = gmr__f4_load(zero, block->emitter_size[0]);
        gmr_float4 scale_y = gmr__f4_load(zero, block->emitter_size[1]);
        gmr_float4 scale_z = gmr__f4_load(zero, block->emitter_size[2]);
        // On a trajectory base_velocity has no speed to set, so it scales the shape of the path
        // for each particle instead.
        if (form == gmr_motion_path_trajectory) {
            scale_x = gmr__f4_mul(scale_x, base);
            scale_y = gmr__f4_mul(scale_y, base);
            scale_z = gmr__f4_mul(scale_z, base);
        }
        gmr__f4_store(bank->position_x + slot, gmr__f4_mul(gmr__f4_load(zero, block->position[0]), scale_x));
        gmr__f4_store(bank->position_y + slot, gmr__f4_mul(gmr__f4_load(zero, block->position[1]), scale_y));
        gmr__f4_store(bank->position_z + slot, gmr__f4_mul(gmr__f4_load(zero, block->position[2]), scale_z));
    }
}

// Places particles along a line from their share of life alone, writing the position outright. The
// distance is base velocity times effect scale times emitter height times curve value: 1 * 2 * 3 *
// 0.5 puts the particle at y = 3. The bank's velocity is not used.
static void gmr__line_trajectory_form(gmr_control_work_item* item, gmr_control_block* block)
{
    gmr_item_ring ring;
    if (!gmr__item_ring(item->stage, gmr__emitter_of(item), &ring)) return;
    gmr_particle_soa* bank = ring.bank;
    const gmr_float4 zero = gmr__f4_const<gmr_float4>(0.0f);
    const gmr_float4 scale = gmr__f4_mul(gmr__f4_load(zero, block->effect_scale), gmr__f4_load(zero, block->emitter_size[1]));
    // Still lines keep to the plain y axis; all others are turned by each particle's orientation.
    // Without an emitter state the line counts as not still.
    const bool still = block->emitter_state && (block->emitter_state->emitter_state_flags & gmr_emitter_state_line_still);
    const uint32_t end = gmr__lane_limit(item, &ring);
    for (uint32_t lane = item->start; lane < end; lane += 4) {
        const uint32_t slot = gmr__ring_slot(&ring, lane);
        const gmr_float4 value = gmr__overtime_value4(block->velocity_graph, block->velocity_easing,
                                                      gmr__f4_load(zero, bank->life_fraction + slot));
        gmr_float4 x = zero, y = gmr__f4_mul(gmr__f4_mul(gmr__f4_load(zero, bank->base_velocity + slot), scale), value), z = zero;
        if (!still) gmr__rotate_by_orientation4(bank->orientation + slot, &x, &y, &z);
        gmr__f4_store(bank->position_x + slot, x);
        gmr__f4_store(bank->position_y + slot, y);
        gmr__f4_store(bank->position_z + slot, z);
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Entry
//-----------------------------------------------------------------------------

static void gmr__fill_velocity_adjuster(gmr_control_work_item* item, gmr_control_block* block)
{
    const gmr_emitter_state* emitter = &item->stage->emitter_states.data[item->emitter_index];
    // Both values are the same for the whole emitter and are refreshed on each update. The
    // standard forms use the two of them, the line form only the effect scale, and the path forms
    // neither.
    gmr__splat4(block->velocity_adjuster, gmr__emitter_graph_value(emitter, gmr_graph_overtime_velocity_adjuster));
    gmr__splat4(block->effect_scale, item->effect_scale);
}

// Runs one form over the item's lanes. The velocity and weight set-ups, and the force set-up, must
// have filled the block before this, as the forms read its graphs, factors and flags without
// checking that they were set. A form outside the listed ones moves nothing.
void gmr__update_particles_position(gmr_control_work_item* item, gmr_control_block* block, gmr_motion_form form)
{
    GMR_PROFILE_ZONE("gmr__update_particles_position");
    gmr__fill_velocity_adjuster(item, block);
    switch (form) {
    case gmr_motion_standard: gmr__standard_form4<gmr_float4, gmr_int4>(item, block, false); break;
    case gmr_motion_path_sampled: gmr__standard_form4<gmr_float4, gmr_int4>(item, block, true); break;
    case gmr_motion_path_kill:
    case gmr_motion_path_loop:
    case gmr_motion_path_trajectory: gmr__path_form(item, block, form); break;
    case gmr_motion_line_trajectory: gmr__line_trajectory_form(item, block); break;
    }
}

// Runs the same standard-form template with the scalar types, giving results the wide version can
// be compared with. The path and line forms have no scalar version, so they go through the normal
// entry, as does every form when SSE2 is off; filling the adjuster twice then writes the same
// values.
void gmr__update_particles_position_reference(gmr_control_work_item* item, gmr_control_block* block, gmr_motion_form form)
{
    gmr__fill_velocity_adjuster(item, block);
#if GMR_SIMD_SSE2
    if (form == gmr_motion_standard || form == gmr_motion_path_sampled) {
        gmr__standard_form4<gmr_float4_scalar, gmr_int4_scalar>(item, block, form == gmr_motion_path_sampled);
        return;
    }
#endif
    gmr__update_particles_position(item, block, form);
}

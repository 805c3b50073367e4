// The standard form of the position update one particle at a time: one float per value and a
// branch per choice, from the same prepared control block and force entries as the four-lane
// form. The tests hold the two forms to the same results; the control benchmark times one against
// the other. Noise: the curl field only (the one the benchmark runs); other algorithms add nothing.
#pragma once

#include "gmr_control_internal.h"

#include <math.h>

namespace control_reference {

// An over-time graph with its choices made once per item, so that the particle loop only tests two
// booleans. A null graph is valid and makes Overtime return 0; a null easing passes the graph
// input through unchanged.
struct Curve {
    const gmr_graph* graph = nullptr;
    gmr__easing_function easing = nullptr;
    bool curved = false, oscillator = false;
};

inline Curve MakeCurve(const gmr_graph* graph)
{
    Curve c;
    c.graph = graph;
    if (!graph) return c;
    c.easing = gmr__get_easing_function(graph->easing_type);
    // Constant easing turns the Bezier form off even when the graph asks for it, which leaves the
    // straight mix of start and end value.
    c.curved = (graph->flags & gmr_graph_use_bezier_sampling) && graph->easing_type != gmr_easing_constant;
    c.oscillator = gmr__oscillator_active(graph);
    return c;
}

// Cubic Bezier that gives y0 at t = 0 and y1 at t = 1. With 0, 0, 1, 1 at t = 0.5 the terms are 0
// + 0 + 0.375 + 0.125 = 0.5.
inline float Bezier(float y0, float c1, float c2, float y1, float t)
{
    const float u = 1.0f - t;
    return u * u * u * y0 + 3.0f * u * u * t * c1 + 3.0f * u * t * t * c2 + t * t * t * y1;
}

// A compiled two-node graph at x: easing, straight line or Bezier, then the oscillator factor.
inline float Overtime(const Curve& c, float x)
{
    if (!c.graph) return 0.0f;
    const auto& cache = c.graph->cache;
    const float t = c.easing ? c.easing(x) : x;
    float value = c.curved ? Bezier(cache[gmr_cache_start_value][0], cache[gmr_cache_first_control][0],
                                    cache[gmr_cache_second_control][0], cache[gmr_cache_end_value][0], t)
                           : cache[gmr_cache_start_value][0] + (cache[gmr_cache_end_value][0] - cache[gmr_cache_start_value][0]) * t;
    if (c.oscillator) {
        // The phase runs on the eased t, not on x, so the easing bends the oscillation too. With
        // amplitude 0.5 and y offset 0 the factor on the next line swings between 0 and 1.
        const float angle = (t + cache[gmr_cache_oscillator_offset_x][0]) * cache[gmr_cache_oscillator_frequency][0] * GMR_TWO_PI;
        value *= gmr__sin_reference(angle) * cache[gmr_cache_oscillator_amplitude][0] + 0.5f + cache[gmr_cache_oscillator_offset_y][0];
    }
    return value;
}

// Strength factor at the normalised distance s. Only the upper end is clamped, so callers must
// pass s >= 0. Unlike Overtime it applies neither easing nor oscillator.
inline float Profile(const gmr_control_force_entry& e, float s)
{
    if (!e.profile) return 0.0f;
    s = s < 1.0f ? s : 1.0f;
    const auto& cache = e.profile->cache;
    if (!(e.flags & gmr_force_entry_profile_curved))
        return cache[gmr_cache_start_value][0] + (cache[gmr_cache_end_value][0] - cache[gmr_cache_start_value][0]) * s;
    return Bezier(cache[gmr_cache_start_value][0], cache[gmr_cache_first_control][0], cache[gmr_cache_second_control][0],
                  cache[gmr_cache_end_value][0], s);
}

inline float Dot(gmr_vec3 a, gmr_vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline gmr_vec3 Scale(gmr_vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline gmr_vec3 Add(gmr_vec3 a, gmr_vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline gmr_vec3 Sub(gmr_vec3 a, gmr_vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
// Reads lane 0 of each component row, which stands for the whole entry only while its four lanes
// hold the same value.
inline gmr_vec3 Origin(const gmr_control_force_entry& e) { return {e.origin[0][0], e.origin[1][0], e.origin[2][0]}; }
// The hash is read as signed, so 0x40000000 gives 0.25 and 0xC0000000 gives -0.25. Callers double
// the result to reach -1 to 1.
inline float HashUnit(uint32_t h) { return (float)(int32_t)h * 0x1p-32f; } // [-0.5, 0.5)

// The curl of three simplex potentials by forward differences, with the radius profile and the
// speed bias.
inline gmr_vec3 Curl(const gmr_control_force_entry& e, const gmr_control_block& block, const Curve& turbulence,
                     const Curve& resolution, const gmr_particle_soa& bank, uint32_t slot, gmr_vec3 position, float x)
{
    const float s = block.effect_scale[0];
    const float r = bank.noise_resolution[slot] * Overtime(resolution, x) * s;
    // A resolution of 0, which a missing graph also gives, drops the position out of the sample
    // point and leaves just the particle's offset, instead of dividing by zero.
    const float inverse = r != 0.0f ? 1.0f / r : 0.0f;
    const gmr_vec3 p = {position.x * inverse + s * bank.noise_offset_x[slot], position.y * inverse + s * bank.noise_offset_y[slot],
                        position.z * inverse + s * bank.noise_offset_z[slot]};
    // A and B move the second and third potentials to other regions of the noise so that the three
    // differ. Because x is part of the shift, those two also drift as the graph input advances,
    // while the first stays put.
    const float A = 100.0f + x, B = 200.0f + x, d = 0.05f;
    auto N = [](float a, float b, float c) { return gmr__simplex_noise_reference(a, b, c); };
    const float p1 = N(p.x, p.y, p.z), p1_y = N(p.x, p.y + d, p.z), p1_z = N(p.x, p.y, p.z + d);
    const float p2 = N(p.x + A, p.y + A, p.z + A), p2_x = N(p.x + A + d, p.y + A, p.z + A), p2_z = N(p.x + A, p.y + A, p.z + A + d);
    const float p3 = N(p.x + B, p.y + B, p.z + B), p3_x = N(p.x + B + d, p.y + B, p.z + B), p3_y = N(p.x + B, p.y + B + d, p.z + B);
    // Each component is the difference of two slopes, for example x from p3 along y minus p2 along
    // z. The differences are not divided by d, so changing d changes the strength of the noise as
    // well.
    gmr_vec3 n = {8.16f * (p3_y - p3 - p2_z + p2), 8.16f * (p1_z - p1 - p3_x + p3), 8.16f * (p2_x - p2 - p1_y + p1)};
    n = Scale(n, Overtime(turbulence, x) * e.strength[0]);
    if (e.flags & gmr_force_entry_profile_present) {
        const gmr_vec3 to = Sub(position, Origin(e));
        float m = Dot(to, to);
        // The floor keeps the inverse square root away from zero when the particle sits on the
        // origin. m times its inverse root is the distance, so 5 units with an inverse range of
        // 0.1 gives 0.5.
        m = m > 1e-12f ? m : 1e-12f;
        const float dist = m * gmr__fast_inverse_sqrt(m) * e.inverse_range[0];
        n = Scale(n, dist < 1.0f ? Profile(e, dist) : 0.0f);
    }
    if (block.flags & gmr_control_block_noise_bias) {
        const gmr_vec3 v = {bank.velocity_x[slot], bank.velocity_y[slot], bank.velocity_z[slot]};
        const float vv = Dot(v, v);
        const float k = gmr__fast_inverse_sqrt(vv > 1e-8f ? vv : 1e-8f);
        const gmr_vec3 u = Scale(v, k);
        // About 1 for a moving particle, but it fades to 0 near rest: a squared speed of 1e-10
        // gives k * k = 1e8 and m = 0.01. The bias therefore vanishes smoothly where the velocity
        // has no usable direction.
        const float m = k * k * vv;
        // The first term scales the whole noise, the second only its part along the velocity. With
        // 0.5 and -0.5 and m = 1, noise across the motion grows by 1.5 and noise along it stays as
        // it was.
        n = Add(Scale(n, 1.0f + block.noise_bias_direction[0] * m), Scale(u, block.noise_bias[0] * m * Dot(u, n)));
    }
    return n;
}

// Wind, then every vortex, attract and shockwave entry, then the curl noise entries.
inline gmr_vec3 Forces(const gmr_control_work_item& item, const gmr_control_block& block, const Curve& turbulence,
                       const Curve& resolution, const gmr_particle_soa& bank, uint32_t slot, gmr_vec3 p, float x)
{
    gmr_vec3 f = {block.wind[0][0], block.wind[1][0], block.wind[2][0]};
    if (block.flags & gmr_control_block_bounded_forces) {
        for (uint32_t type : {(uint32_t)gmr_force_vortex, (uint32_t)gmr_force_attract, (uint32_t)gmr_force_shockwave}) {
            const uint32_t first = item.force_type_first[type];
            for (uint32_t i = first; i < first + item.force_type_count[type]; ++i) {
                const gmr_control_force_entry& e = item.forces[i];
                gmr_vec3 r = Sub(p, Origin(e));
                if (type == gmr_force_vortex) {
                    const gmr_vec3 axis = {e.axis[0][0], e.axis[1][0], e.axis[2][0]};
                    // Removing the part along the axis measures distance from the axis line, so
                    // the vortex reaches without limit along it. This holds only for an axis of
                    // unit length.
                    r = Sub(r, Scale(axis, Dot(r, axis)));
                    float m = Dot(r, r);
                    m = m > 1e-12f ? m : 1e-12f;
                    const float inverse = gmr__fast_inverse_sqrt(m);
                    const float s = m * inverse * e.inverse_range[0];
                    if (!(s < 1.0f)) continue;
                    const gmr_vec3 n = Scale(r, inverse);
                    // Axis cross n, the direction around the axis: axis (0, 1, 0) and n (1, 0, 0)
                    // give (0, 0, -1). param_a then adds a push along n and param_b one along the
                    // axis.
                    const gmr_vec3 turn = {axis.y * n.z - axis.z * n.y, axis.z * n.x - axis.x * n.z, axis.x * n.y - axis.y * n.x};
                    const gmr_vec3 push = Add(Add(turn, Scale(n, e.param_a[0])), Scale(axis, e.param_b[0]));
                    f = Add(f, Scale(push, e.strength[0] * Profile(e, s)));
                    continue;
                }
                float m = Dot(r, r);
                m = m > 1e-12f ? m : 1e-12f;
                const float inverse = gmr__fast_inverse_sqrt(m);
                const float length = m * inverse;
                if (type == gmr_force_attract) {
                    const float s = length * e.inverse_range[0];
                    // r is not normalised here, so the force also grows with distance. It points
                    // away from the origin, so a pull needs a negative product of strength and
                    // profile.
                    if (s < 1.0f) f = Add(f, Scale(r, e.strength[0] * Profile(e, s)));
                } else {
                    // Depth behind the front, whose radius is param_a. With a front at 10 and an
                    // inverse range of 0.5, a particle at 9 gives 0.5, while those at 11 (-0.5)
                    // and at 8 (1) feel nothing.
                    const float s = (e.param_a[0] - length) * e.inverse_range[0];
                    if (s >= 0.0f && s < 1.0f) f = Add(f, Scale(r, e.strength[0] * Profile(e, s) * inverse));
                }
            }
        }
    }
    // Noise stays outside the bounded-forces test because a noise force of radius 0 has an entry
    // without raising that flag.
    const uint32_t first = item.force_type_first[gmr_force_noise];
    for (uint32_t i = first; i < first + item.force_type_count[gmr_force_noise]; ++i) {
        uint32_t algorithm;
        // The lane holds the bits of an integer, so they are copied; converting the float would
        // give another number.
        memcpy(&algorithm, &item.forces[i].param_a[0], sizeof(algorithm));
        if (algorithm == 3) f = Add(f, Curl(item.forces[i], block, turbulence, resolution, bank, slot, p, x));
    }
    return f;
}

// The standard form over the item's groups (path_sampled: the graph input is the path fraction).
inline void StandardForm(gmr_control_work_item* item, const gmr_control_block& prepared, bool path_sampled = false)
{
    gmr_control_block block = prepared; // the noise reads the effect scale from the block
    gmr__splat4(block.effect_scale, item->effect_scale);
    gmr_stage* stage = item->stage;
    const gmr_emitter_state* emitter = &stage->emitter_states.data[item->emitter_index];
    const gmr_soa_buffer* buffer = &stage->particle_bank_buffers.data[emitter->particle_bank];
    gmr_particle_soa& bank = stage->particle_banks[emitter->particle_bank];
    // The modulo comes before the mask, so a start index of 6 gives base 4. Lanes count from that
    // group boundary, and slots 4 and 5 are updated as well although they hold no live particle.
    const uint32_t capacity = buffer->capacity, base = buffer->start_index % capacity & ~3u;
    const float frame = stage->frame_length_wide[0], seconds = stage->frame_length_seconds_wide[0];
    const float inverse_frame = frame > 0.0f ? 1.0f / frame : 0.0f;
    const float inverse_segments = path_sampled ? 1.0f / block.path_segments[0] : 1.0f;
    const float adjust = gmr__emitter_graph_value(emitter, gmr_graph_overtime_velocity_adjuster) * item->effect_scale;
    const Curve velocity = MakeCurve(block.velocity_graph), weight = MakeCurve(block.weight_graph);
    const Curve turbulence = MakeCurve(block.turbulence_graph), resolution = MakeCurve(block.noise_resolution_graph);
    const bool forces = (block.flags & gmr_control_block_forces) != 0;
    const bool impulse = (block.flags & gmr_control_block_spawn_impulse) != 0;
    const bool variation = (block.flags & gmr_control_block_drag_variation) != 0;
    // At most one full turn of the ring, so no slot is moved twice. The sum is made in 64 bits so
    // that it cannot wrap.
    const uint64_t end = (uint64_t)item->start + capacity < item->lane_end ? (uint64_t)item->start + capacity : item->lane_end;

    for (uint64_t lane = item->start; lane < end; ++lane) {
        const uint32_t slot = (uint32_t)(((uint64_t)base + lane) % capacity);
        const float x = path_sampled ? bank.path_position[slot] * inverse_segments : bank.life_fraction[slot];
        const float speed = Overtime(velocity, x) * bank.base_velocity[slot];
        const float pull = Overtime(weight, x) * bank.base_weight[slot];
        const gmr_vec3 p = {bank.position_x[slot], bank.position_y[slot], bank.position_z[slot]};
        const gmr_vec3 f = forces ? Forces(*item, block, turbulence, resolution, bank, slot, p, x) : gmr_vec3{0, 0, 0};
        const uint32_t packed = bank.direction[slot];
        // Ten bits per axis: 0 gives -1, 511 gives 0 and 1022 gives 1. The vector is not
        // normalised again.
        const gmr_vec3 d = {(float)((packed >> 20) & 0x3FF) / 511.0f - 1.0f, (float)((packed >> 10) & 0x3FF) / 511.0f - 1.0f,
                            (float)(packed & 0x3FF) / 511.0f - 1.0f};
        const float age = bank.age[slot];
        gmr_vec3 v = {bank.velocity_x[slot], bank.velocity_y[slot], bank.velocity_z[slot]};
        // Age exactly 0 also holds for a particle the age pass has just restarted, so it gets the
        // impulse again, in place of its old velocity.
        if (impulse && age == 0.0f) {
            const float r = HashUnit(gmr__hash_uid(bank.uid[slot] ^ 0x2545F491u)) * 2.0f;
            v = Scale(d, block.spawn_impulse[0] + r * block.spawn_impulse_variation[0]);
        }
        // Share of the frame the particle has lived: age 4 in a frame of 16 gives 0.25, and older
        // particles get 1. A frame of length 0 gives 0, so nothing moves.
        const float c = age * inverse_frame < 1.0f ? age * inverse_frame : 1.0f;
        // coverage_scale blends between ignoring that share (0) and using it fully (1): c = 0.25
        // with a scale of 0.5 gives 0.625.
        const float cc = 1.0f + (c - 1.0f) * block.coverage_scale[0];
        float J = block.drag_factor_j[0], K = block.drag_factor_k[0];
        if (variation) {
            // Maps the hash to 0 to 1, so the deltas are added on top of the base factors. The
            // constant differs from the impulse's, which keeps the two variations of one particle
            // apart.
            const float u = HashUnit(gmr__hash_uid(bank.uid[slot] ^ 0x9E3779B9u)) * 2.0f * 0.5f + 0.5f;
            J += u * block.drag_factor_j_delta[0];
            K += u * block.drag_factor_k_delta[0];
        }
        const gmr_vec3 a = {speed * d.x + f.x, speed * d.y + f.y - pull, speed * d.z + f.z};
        // J is the share of old velocity lost and K the gain from the acceleration. With J = 0.1,
        // cc = 1 and no acceleration, a velocity of 10 becomes 9.
        v = Add(Scale(v, 1.0f - J * cc), Scale(a, K * cc));
        bank.velocity_x[slot] = v.x, bank.velocity_y[slot] = v.y, bank.velocity_z[slot] = v.z;
        // The step uses the velocity just computed and c rather than cc, so a new particle travels
        // only for the time it has lived, whatever the coverage scale.
        const float move = adjust * seconds * c;
        bank.position_x[slot] = p.x + move * v.x;
        bank.position_y[slot] = p.y + move * v.y;
        bank.position_z[slot] = p.z + move * v.z;
    }
}

} // namespace control_reference

// gmr_spawn_micro.cpp - the last placement of new particles: splatter round the spawn point, the
// emission direction, the launch velocity from the particle's id, and the depth-list entry of
// effects drawn in order.

#include "gmr_ribbon_internal.h"

#include <math.h>

template <class I4, class F4>
void gmr__launch_speed4(const uint32_t* uid, float impulse, float variation, float* speed)
{
    const I4 izero{};
    const F4 fzero{};
    I4 x = gmr__i4_xor(gmr__i4_load(izero, (const int32_t*)uid), gmr__i4_splat(izero, 0x2545F491));
    I4 h = gmr__i4_xor(x, gmr__i4_shift_right_logical<15>(x));
    h = gmr__i4_mul(h, gmr__i4_splat(izero, (int32_t)0x85EBCA6Bu));
    h = gmr__i4_xor(h, gmr__i4_shift_right_logical<13>(h));
    h = gmr__i4_mul(h, gmr__i4_splat(izero, (int32_t)0xC2B2AE35u));
    h = gmr__i4_xor(h, gmr__i4_shift_right_logical<16>(h));
    // The signed hash x 2^-32 lies in [-0.5, 0.5); the conversion is exact below 2^24 only, so
    // the scale is applied after it, as one multiply in both forms.
    F4 u = gmr__f4_mul(gmr__i4_to_f4(h), gmr__f4_splat(fzero, 0x1p-32f));
    F4 two_u = gmr__f4_mul(gmr__f4_const<F4>(2.0f), u);
    gmr__f4_store(speed, gmr__f4_add(gmr__f4_splat(fzero, impulse), gmr__f4_mul(two_u, gmr__f4_splat(fzero, variation))));
}

template void gmr__launch_speed4<gmr_int4, gmr_float4>(const uint32_t*, float, float, float*);
#if GMR_SIMD_SSE2
template void gmr__launch_speed4<gmr_int4_scalar, gmr_float4_scalar>(const uint32_t*, float, float, float*);
#endif

// One try at a splatter offset: three offsets drawn in [-s, s], kept when they fall inside the
// ball of radius s. Not-a-number (an infinite radius) counts as inside.
static inline bool gmr__splatter_try(gmr_random* random, float s, gmr_vec3* offset)
{
    float x = s - gmr__random_unit(random) * 2.0f * s;
    float y = s - gmr__random_unit(random) * 2.0f * s;
    float z = s - gmr__random_unit(random) * 2.0f * s;
    float ex = x / s, ey = y / s, ez = z / s;
    *offset = gmr_vec3{x, y, z};
    return !(ex * ex + ey * ey + ez * ez > 1.0f);
}

// Tries until one falls inside the ball.
static gmr_vec3 gmr__splatter_offset(gmr_random* random, float s)
{
    gmr_vec3 offset;
    while (!gmr__splatter_try(random, s, &offset)) {
    }
    return offset;
}

void gmr__walk_splatter_draws(gmr_random* random, float radius, uint32_t count)
{
    // Every try takes three draws whatever its outcome, so the walk only counts the tries that
    // land inside, with no branch on the outcome (a coin toss about half the time).
    uint32_t inside = 0;
    gmr_vec3 offset;
    while (inside < count) inside += gmr__splatter_try(random, radius, &offset) ? 1u : 0u;
}

void gmr__spawn_particle_micro_update(gmr_work_queue*, gmr_spawn_work_entry* work)
{
    GMR_PROFILE_ZONE("gmr__spawn_particle_micro_update");
    gmr_emitter_state* emitter = work->emitter;
    gmr_particle_soa* bank = work->particles;
    gmr_stage* stage = work->stage;
    gmr_random random = gmr__pass_random(work, gmr_stream_micro_update, gmr_salt_micro_update);
    const uint32_t type = work->emission_type;
    const bool relative = (emitter->state_flags & gmr_state_relative_position) != 0;
    const float scale = relative ? 1.0f : work->overall_scale;

    // Splatter; a Spawn on Ribbon particle's radius follows its segment's width along the ribbon.
    const float s = gmr__emitter_graph_value(emitter, gmr_graph_property_splatter) * work->effect_values[gmr_global_splatter];
    if (type == gmr_emission_other_emitter || type == gmr_emission_spawn_on_ribbon)
        emitter->grid_cursor[0] = emitter->grid_cursor[1];
    gmr_ribbon_source_walk ribbon;
    if (type == gmr_emission_spawn_on_ribbon) ribbon = gmr__ribbon_source_walk(work);
    if (s != 0.0f && isfinite(s)) {
        for (uint32_t i = 0; i < work->spawn_amount; ++i) {
            uint32_t slot = gmr__bank_slot(work, i);
            const float radius = ribbon.count ? gmr__two_node_factor(ribbon.width, ribbon.next()) * s : s;
            if (!isfinite(radius)) continue;
            gmr_vec3 offset = gmr__splatter_offset(&random, radius);
            bank->position_x[slot] += offset.x * scale;
            bank->position_y[slot] += offset.y * scale;
            bank->position_z[slot] += offset.z * scale;
        }
    }

    // Direction, launch velocity and depth entry: a slice's direction draws start where the whole
    // spawn's splatter draws end.
    if (work->streams) random = work->streams[gmr_stream_direction];
    const gmr_emitter_motion_properties* motion = work->motion_properties;
    const uint32_t mode = motion ? motion->emission_direction : 3;
    const float impulse = motion ? motion->spawn_impulse : 0.0f;
    const float variation = motion ? motion->spawn_impulse_variation : 0.0f;
    const bool edge_traversal = (emitter->emitter_state_flags & gmr_emitter_state_edge_traversal) != 0;
    const bool zero_reference = relative || (edge_traversal && (type == gmr_emission_line || type == gmr_emission_path));
    const float pitch = gmr__emitter_graph_value(emitter, gmr_graph_property_emission_pitch);
    const float yaw = gmr__emitter_graph_value(emitter, gmr_graph_property_emission_yaw);
    const bool by_depth = (work->effect_flags & gmr_effect_draw_order_by_depth) != 0;
    const bool by_age = (work->effect_flags & gmr_effect_draw_order_by_age) != 0;
    gmr_depth_index* depth = work->depth_list && (by_depth || by_age) ? work->depth_list->data : nullptr;
    const gmr_vec3 camera = stage->camera_position;
    // The shape pass wrote the direction: path gradients of the path and ribbon passes, and the
    // face normals of area surfaces. A path started at its start, an area filled, or any other
    // shape has none yet.
    const bool trajectory = (emitter->property_flags & gmr_property_use_path_as_trajectory) != 0;
    const bool shape_direction =
        (mode == 5 && ((type == gmr_emission_path && !trajectory) || type == gmr_emission_spawn_on_ribbon)) ||
        (mode == 4 && type == gmr_emission_area && !(emitter->state_flags & gmr_state_fill_area));
    gmr_emission_direction_setup direction = gmr__emission_direction_setup(emitter, pitch, yaw);
    direction.toggle = work->direction_toggle;

    alignas(16) uint32_t uids[4];
    alignas(16) float speed[4];
    uint32_t slots[4];
    for (uint32_t first = 0; first < work->spawn_amount; first += 4) {
        uint32_t lanes = work->spawn_amount - first < 4 ? work->spawn_amount - first : 4;
        for (uint32_t l = 0; l < 4; ++l) uids[l] = 0;
        for (uint32_t l = 0; l < lanes; ++l) {
            uint32_t slot = slots[l] = gmr__bank_slot(work, first + l);
            uids[l] = bank->uid[slot];
            gmr_vec3 position = {bank->position_x[slot], bank->position_y[slot], bank->position_z[slot]};
            gmr_vec3 reference = zero_reference ? gmr_vec3{0.0f, 0.0f, 0.0f} : position;
            if (type == gmr_emission_point) {
                bank->direction[slot] = gmr__pack_spawn_direction(gmr__emission_direction(&direction, &random, emitter, position, reference));
            } else if (shape_direction) {
                // The shape pass wrote it.
            } else if (type == gmr_emission_line && edge_traversal) {
                bank->direction[slot] = GMR_PACKED_UP;
            } else {
                bank->direction[slot] = gmr__pack_spawn_direction(gmr__emission_direction(&direction, &random, emitter, position, reference));
            }
        }
        const bool still = impulse == 0.0f && variation == 0.0f;
        if (!still) gmr__launch_speed4<gmr_int4, gmr_float4>(uids, impulse, variation, speed);
        for (uint32_t l = 0; l < lanes; ++l) {
            uint32_t slot = slots[l];
            if (still) {
                bank->velocity_x[slot] = bank->velocity_y[slot] = bank->velocity_z[slot] = 0.0f;
            } else {
                gmr_vec3 d = gmr__unpack_spawn_direction(bank->direction[slot]);
                bank->velocity_x[slot] = speed[l] * d.x;
                bank->velocity_y[slot] = speed[l] * d.y;
                bank->velocity_z[slot] = speed[l] * d.z;
            }
            if (!depth) continue;
            float value;
            if (by_depth) {
                float dx = bank->position_x[slot] - camera.x, dy = bank->position_y[slot] - camera.y;
                float dz = bank->position_z[slot] - camera.z;
                value = dx * dx + dy * dy + dz * dz;
            } else {
                value = bank->age[slot];
            }
            bank->depth_index[slot] = work->depth_start;
            depth[work->depth_start] = gmr_depth_index{work->bank_index << 20 | slot, value};
            work->depth_start++;
        }
    }
}

// gmr_effect_update.cpp - the per-step update of a running effect (timeline, global values,
// transform) and of each of its particle emitters (transform, shape size, spawn amount and the
// sprites reserved for it), and the child transform under a parent effect.
//
// Index
//   [SECTION] Effects
//   [SECTION] Emitters
//   [SECTION] Sprite reservation
//   [SECTION] Child transforms

#include "gmr_spawn_internal.h"

#include <math.h>

//-----------------------------------------------------------------------------
// [SECTION] Effects
//-----------------------------------------------------------------------------

static inline float gmr__set_value(gmr_effect_library* library, uint32_t set, uint32_t kind, uint32_t type, float t,
                                   float s)
{
    return gmr__graph_value_or_zero(gmr__graph_of(library, set, kind, type), t, s);
}

void gmr__update_effect_state(gmr_stage* stage, uint32_t e)
{
    GMR_PROFILE_ZONE("gmr__update_effect_state");
    gmr_effect_state* effect = &stage->effect_states.data[e];
    gmr_effect_library* library = effect->library;
    const uint32_t set = effect->property_graph_set, transforms = effect->transform_graph_set;
    const float t = effect->current_time, s = effect->oscillator_time;
    float* v = effect->global_values;
    auto global = [&](uint32_t type) { return gmr__set_value(library, set, gmr_graph_set_global, type, t, s); };
    auto transform = [&](uint32_t type) { return gmr__set_value(library, transforms, 3, type, t, s); };

    v[gmr_global_life] = global(gmr_graph_global_life);
    v[gmr_global_width] = global(gmr_graph_global_width);
    v[gmr_global_height] = (effect->draw_order_flags & gmr_effect_global_uniform_size) ? v[gmr_global_width]
                                                                                       : global(gmr_graph_global_height);
    v[gmr_global_velocity] = global(gmr_graph_global_velocity);
    v[gmr_global_noise] = global(gmr_graph_global_noise);
    v[gmr_global_roll_spin] = global(gmr_graph_global_roll_spin);
    v[gmr_global_pitch_spin] = global(gmr_graph_global_pitch_spin);
    v[gmr_global_yaw_spin] = global(gmr_graph_global_yaw_spin);
    v[gmr_global_intensity] = global(gmr_graph_global_intensity);
    v[gmr_global_splatter] = global(gmr_graph_global_splatter);
    v[gmr_global_weight] = global(gmr_graph_global_weight);
    if (!(effect->run_flags & gmr_effect_run_fixed_emitter_size)) {
        v[gmr_global_emitter_width] = global(gmr_graph_global_emitter_width);
        v[gmr_global_emitter_height] = global(gmr_graph_global_emitter_height);
        v[gmr_global_emitter_depth] = global(gmr_graph_global_emitter_depth);
    }
    if (!(effect->run_flags & gmr_effect_run_fixed_scale)) v[gmr_global_overall_scale] = global(gmr_graph_global_overall_scale);
    if (!(effect->run_flags & gmr_effect_run_fixed_rotation)) {
        effect->local_rotation.z = transform(gmr_graph_transform_roll);
        effect->local_rotation.x = transform(gmr_graph_transform_pitch);
        effect->local_rotation.y = transform(gmr_graph_transform_yaw);
    }
    v[gmr_global_stretch] = global(gmr_graph_global_stretch);
    effect->translation = gmr_vec3{transform(gmr_graph_transform_translate_x), transform(gmr_graph_transform_translate_y),
                                   transform(gmr_graph_transform_translate_z)};
    if (effect->update_callback) effect->update_callback(stage, e);
}

void gmr__update_effect(gmr_stage* stage, uint32_t e)
{
    GMR_PROFILE_ZONE("gmr__update_effect");
    gmr_effect_state* effect = &stage->effect_states.data[e];
    effect->captured_position = effect->world_position;
    effect->oscillator_time = effect->current_time / 1000.0f;
    gmr__update_effect_state(stage, e);

    if (effect->draw_order_flags & (gmr_effect_draw_order_by_depth | gmr_effect_draw_order_by_age))
        for (uint32_t layer = 0; layer < 4; ++layer)
            effect->layer_depth_count[layer] =
                effect->depth_lists[layer][effect->depth_buffer_index[layer] & 1].current_size;

    if (!(effect->run_flags & gmr_effect_run_fixed_transform)) {
        const gmr_effect_descriptor* descriptor = effect->descriptor;
        const float scale = effect->global_values[gmr_global_overall_scale];
        const float hx = descriptor ? descriptor->emitter_handle_x : 0.0f;
        const float hy = descriptor ? descriptor->emitter_handle_y : 0.0f;
        const float hz = descriptor ? descriptor->emitter_handle_z : 0.0f;
        effect->world_position = gmr_vec3{effect->position.x + effect->translation.x + scale * hx,
                                          effect->position.y + effect->translation.y + scale * hy,
                                          effect->position.z + effect->translation.z + scale * hz};
        effect->world_rotation = effect->local_rotation;
        effect->rotation =
            gmr_QuaternionFromEuler(effect->local_rotation.x, effect->local_rotation.y, effect->local_rotation.z);
    }
    if (effect->run_flags & ((uint32_t)gmr_effect_run_new | (uint32_t)gmr_effect_run_follow_camera))
        effect->captured_position = effect->world_position;

    const float step = (float)stage->frame_length;
    effect->age += step;
    effect->current_time += step;
    const float loop = effect->descriptor ? effect->descriptor->loop_length : 0.0f;
    if (loop != 0.0f && effect->current_time > loop) effect->current_time -= loop;
    if (effect->active_emitters == 0)
        effect->idle_time += step;
    else
        effect->idle_time = 0.0f;
    if (effect->run_flags & gmr_effect_run_expiring) {
        effect->idle_limit = 1.0f;
        effect->active_emitters = 0;
    }
    effect->run_flags &= ~(uint32_t)gmr_effect_run_new;
}

//-----------------------------------------------------------------------------
// [SECTION] Emitters
//-----------------------------------------------------------------------------

void gmr__update_emitter_state(gmr_stage*, gmr_emitter_state* emitter, uint32_t, const float* values,
                               gmr_spawn_work_entry* work)
{
    GMR_PROFILE_ZONE("gmr__update_emitter_state");
    const float largest = 3.4028235e38f;
    emitter->bounds_min = gmr_vec3{largest, largest, largest};
    emitter->bounds_max = gmr_vec3{-largest, -largest, -largest};
    uint32_t type = work->emitter_properties ? work->emitter_properties->emission_type : (uint32_t)gmr_emission_point;
    if (type > gmr_emission_spawn_on_ribbon) type = gmr_emission_point;
    gmr_vec3 size = {0.0f, 0.0f, 0.0f};
    if (type != gmr_emission_point) {
        size.y = gmr__emitter_graph_value(emitter, gmr_graph_property_emitter_height);
        if (type != gmr_emission_line) size.x = gmr__emitter_graph_value(emitter, gmr_graph_property_emitter_width);
    }
    size.z = gmr__emitter_graph_value(emitter, gmr_graph_property_emitter_depth);
    emitter->emitter_size = gmr_vec3{size.x * values[gmr_global_emitter_width], size.y * values[gmr_global_emitter_height],
                                     size.z * values[gmr_global_emitter_depth]};
    emitter->handle = gmr_vec3{0.0f, 0.0f, 0.0f};
    const gmr_effect_descriptor* descriptor = emitter->descriptor;
    if (descriptor && !(emitter->state_flags & gmr_state_emitter_handle_auto_center))
        emitter->handle = gmr_vec3{descriptor->emitter_handle_x, descriptor->emitter_handle_y, descriptor->emitter_handle_z};
}

// The sprite vector that counts this step's sprites of a layer.
static gmr_generic_vector* gmr__sprite_vector(gmr_stage* stage, uint32_t layer)
{
    const uint32_t recording = gmr_stage_recording_lock | gmr_stage_uid_buffers;
    if ((stage->flags & recording) == recording) return &stage->layer_sprites[stage->sprite_buffer_index & 1][layer];
    return &stage->sprites;
}

void gmr__update_emitter(gmr_work_queue*, gmr_spawn_work_entry* work)
{
    GMR_PROFILE_ZONE("gmr__update_emitter");
    gmr_stage* stage = work->stage;
    gmr_emitter_state* emitter = &stage->emitter_states.data[work->emitter_index];
    gmr_effect_state* effect = &stage->effect_states.data[emitter->effect];
    const gmr_emitter_properties* properties = work->emitter_properties;
    gmr_effect_library* library = emitter->library;
    const uint32_t transforms = emitter->transform_graph_set;
    const float t = emitter->age;
    auto transform = [&](uint32_t type, float s) { return gmr__set_value(library, transforms, 3, type, t, s); };

    emitter->control_flags |= effect->run_flags & gmr_effect_run_expiring;
    emitter->settled_count = emitter->particle_bank < stage->particle_bank_buffers.current_size
                                 ? stage->particle_bank_buffers.data[emitter->particle_bank].current_size
                                 : 0;
    const float tx = transform(gmr_graph_transform_translate_x, emitter->oscillator_time);
    const float ty = transform(gmr_graph_transform_translate_y, emitter->oscillator_time);
    const float tz = transform(gmr_graph_transform_translate_z, emitter->oscillator_time);
    emitter->captured_position = emitter->world_position;
    emitter->captured_rotation = emitter->rotation;
    emitter->oscillator_time = t / 1000.0f;
    const float roll = transform(gmr_graph_transform_roll, emitter->oscillator_time);
    const float pitch = transform(gmr_graph_transform_pitch, emitter->oscillator_time);
    const float yaw = transform(gmr_graph_transform_yaw, emitter->oscillator_time);

    if (emitter->delay_spawning > effect->current_time) {
        effect->active_emitters++;
        return;
    }
    work->effect_flags = effect->draw_order_flags;
    const bool ordered = (work->effect_flags & (gmr_effect_draw_order_by_depth | gmr_effect_draw_order_by_age)) != 0;
    uint32_t type = properties ? properties->emission_type : (uint32_t)gmr_emission_point;
    if (type > gmr_emission_spawn_on_ribbon) type = gmr_emission_point;
    emitter->control_flags |= effect->run_flags & gmr_effect_run_follow_camera;
    if (type != gmr_emission_other_emitter && type != gmr_emission_spawn_on_ribbon)
        emitter->control_flags |= effect->run_flags & gmr_effect_run_stop_spawning;
    work->effect_values = effect->global_values;
    work->effect_index = emitter->effect;
    work->overall_scale = effect->global_values[gmr_global_overall_scale];
    gmr__update_emitter_state(stage, emitter, emitter->effect, effect->global_values, work);

    const bool never = work->source_count == gmr_INVALID;
    work->source_count = 0;
    uint32_t n = never ? 0 : gmr__new_particles_needed(stage, work, work->emitter_index, effect, properties);
    const uint32_t layer = properties ? (properties->layer > 3 ? 3 : properties->layer) : 0;
    if (ordered) work->depth_list = &effect->depth_lists[layer][effect->depth_buffer_index[layer] & 1];

    const gmr_quaternion q = gmr_QuaternionFromEuler(pitch, yaw, roll);
    emitter->world_rotation = gmr_vec3{pitch + effect->world_rotation.x, yaw + effect->world_rotation.y,
                                       roll + effect->world_rotation.z};
    emitter->rotation = gmr_QuaternionMultiply(q, effect->rotation);
    const gmr_vec3 offset = gmr_QuaternionRotateVec3(
        effect->rotation, gmr_vec3{tx + emitter->local_position.x, ty + emitter->local_position.y, tz + emitter->local_position.z});
    emitter->world_position = gmr_vec3{effect->world_position.x + offset.x, effect->world_position.y + offset.y,
                                       effect->world_position.z + offset.z};
    if (type == gmr_emission_spawn_on_ribbon && (emitter->control_flags & gmr_emitter_run_ribbon_rotation) &&
        emitter->ribbon_source < stage->ribbon_emitter_states.current_size)
        emitter->rotation = stage->ribbon_emitter_states.data[emitter->ribbon_source].world_rotation;
    if (emitter->control_flags & ((uint32_t)gmr_emitter_run_first_step | (uint32_t)gmr_emitter_run_follow_camera))
        emitter->captured_position = emitter->world_position;

    // Sprite reservation around the scheduler.
    const uint32_t before = emitter->particle_bank < stage->particle_bank_buffers.current_size
                                ? stage->particle_bank_buffers.data[emitter->particle_bank].current_size
                                : 0;
    const bool counted = !(stage->flags & gmr_stage_warmup) && !(effect->run_flags & gmr_effect_run_expiring);
    gmr_generic_vector* sprites = gmr__sprite_vector(stage, layer);
    uint32_t reserved = 0;
    if (counted) {
        uint64_t c = sprites->current_size, cap = sprites->capacity;
        if (c + before + n >= cap && (stage->flags & gmr_stage_growable_sprites)) {
            // By half at least: growing by one emitter's worth would copy the vector per emitter.
            uint64_t want = cap + 1 + (uint64_t)before + n;
            if (want < cap + cap / 2) want = cap + cap / 2;
            if (want <= 0xFFFFFFFFull && sprites->reserve((uint32_t)want)) {
                const uint32_t recording = gmr_stage_recording_lock | gmr_stage_uid_buffers;
                if ((stage->flags & recording) == recording)
                    stage->sprite_uid_buffers[stage->sprite_buffer_index & 1][layer].reserve((uint32_t)want);
            }
            cap = sprites->capacity;
        }
        // Fixed storage: what the emitter already has comes first, and nothing is reserved past the
        // capacity, even when its live particles alone would fill more than the room left.
        const uint64_t room = cap > c ? cap - c : 0;
        if (c + before + n >= cap) n = room > before ? (uint32_t)(room - before < n ? room - before : n) : 0;
        reserved = (uint32_t)((uint64_t)before + n < room ? before + n : room);
        sprites->current_size += reserved;
        emitter->particle_count = reserved;
        emitter->sprite_offset = effect->layer_sprite_count[layer];
        effect->layer_sprite_count[layer] += reserved;
    } else {
        emitter->particle_count = before + n;
    }
    work->allowed_amount = n;

    const bool queue_now = !(stage->flags & gmr_stage_flag_bit1) && !never && gmr__spawn_particles(stage, work);

    const uint32_t spawned = work->spawn_amount < n ? work->spawn_amount : n;
    if (counted) {
        const uint32_t drawn = before + spawned < reserved ? before + spawned : reserved;
        const uint32_t unused = reserved - drawn;
        sprites->current_size -= unused;
        effect->layer_sprite_count[layer] -= unused;
        stage->layer_sprite_count[layer] += drawn;
        effect->instance_count += drawn;
        const uint32_t recording = gmr_stage_recording_lock | gmr_stage_uid_buffers;
        if ((stage->flags & recording) == recording) {
            gmr_vector<gmr_sprite_capture>* ids = &stage->sprite_uid_buffers[stage->sprite_buffer_index & 1][layer];
            ids->current_size = sprites->current_size < ids->capacity ? sprites->current_size : ids->capacity;
        }
        emitter->particle_count = drawn;
    } else {
        emitter->particle_count -= n - spawned;
    }

    const float step = (float)stage->frame_length;
    emitter->age += step;
    if (emitter->loop_length != 0.0f && emitter->age > emitter->loop_length) emitter->age -= emitter->loop_length;
    if (before + work->spawn_amount > 0) effect->active_emitters++;
    emitter->control_flags &= ~(uint32_t)gmr_emitter_run_first_step;
    // Only now: a worker that took the entry earlier would read the emitter's age mid-update.
    if (queue_now) gmr__post_spawn_work(stage, work);
}

//-----------------------------------------------------------------------------
// [SECTION] Child transforms
//-----------------------------------------------------------------------------

void gmr__update_effect_transform(gmr_vec3* out_angles, const gmr_vec3* a, float* out_scale, gmr_vec3* out_position,
                                  const gmr_vec3* p, const gmr_vec3* o, gmr_quaternion* out_rotation,
                                  const gmr_effect_state* parent)
{
    gmr_quaternion q = gmr_QuaternionFromEuler(a->x, a->y, a->z);
    *out_scale = parent->global_values[gmr_global_overall_scale];
    *out_angles = gmr_vec3{parent->world_rotation.x + a->x, parent->world_rotation.y + a->y, parent->world_rotation.z + a->z};
    *out_rotation = gmr_QuaternionMultiply(q, parent->rotation);
    gmr_vec3 offset = gmr_QuaternionRotateVec3(parent->rotation, gmr_vec3{p->x + o->x, p->y + o->y, p->z + o->z});
    *out_position = gmr_vec3{parent->world_position.x + offset.x, parent->world_position.y + offset.y,
                             parent->world_position.z + offset.z};
}

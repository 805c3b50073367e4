// gmr_control_passes.cpp - the two work functions of the control phase and their passes: a
// control item completes its header, records identifiers, captures spawn locations, moves its
// slice and applies line end behaviour; an age entry ages an emitter's particles, restarts or
// kills the expired ones and removes the dead.
//
// Index
//   [SECTION] Control item
//   [SECTION] Identifier and capture passes
//   [SECTION] Line behaviour and warm-up passes
//   [SECTION] Ageing and removal

#include "gmr_control_internal.h"
#include "gmr_emission_internal.h"

#include <math.h>

#include <atomic>

namespace {

// Returns null unless the emitter is a spawn location source with a valid bank at least as large
// as its particle ring. The capture and warm-up passes write the location arrays at the particle's
// own ring slot, so a smaller bank would be overrun.
gmr_spawn_location_soa* gmr__locations_of(const gmr_control_work_item* item, const gmr_emitter_state* emitter,
                                          const gmr_item_ring* ring)
{
    const gmr_stage* stage = item->stage;
    if (!(emitter->state_flags & gmr_state_spawn_location_source) ||
        emitter->spawn_location_bank >= stage->spawn_location_buffers.current_size)
        return nullptr;
    if (stage->spawn_location_buffers.data[emitter->spawn_location_bank].capacity < ring->capacity) return nullptr;
    return &item->stage->spawn_location_banks[emitter->spawn_location_bank];
}

// Missing properties and values beyond the last type handled here both come back as 0, so callers
// can compare the result without checking for null or range.
uint32_t gmr__emission_type_of(const gmr_control_work_item* item)
{
    const uint32_t type = item->emitter_properties ? item->emitter_properties->emission_type : 0u;
    return type > gmr_emission_spawn_on_ribbon ? 0u : type;
}

} // namespace

//-----------------------------------------------------------------------------
// [SECTION] Control item
//-----------------------------------------------------------------------------

// The run time of the update's control items, summed over the threads that ran them: set beside
// the phase times, it tells items slowed by running together from threads left without items.
static void gmr__count_control_time(gmr_stage* stage, int64_t begin)
{
    // Threads add to this field at the same time, so the add must be atomic. Relaxed order is
    // enough because nothing else is published through the sum.
    std::atomic_ref<int64_t>(stage->phase_ns.control_items).fetch_add(gmr__performance_counter() - begin, std::memory_order_relaxed);
}

// The order of steps matters: the header is filled first because the passes read it, uids and
// spawn locations are taken from the state before the move, and the line behaviour tests the
// positions that the move has just written. Ageing is not done here; the caller or a later phase
// runs it.
static void gmr__control_item(gmr_work_queue* queue, gmr_control_work_item* item)
{
    GMR_PROFILE_ZONE("gmr__control_particles");
    gmr_stage* stage = item->stage;
    gmr_emitter_state* emitter = gmr__emitter_of(item);
    gmr_effect_library* library = emitter->library;
    gmr_effect_state* effect =
        emitter->effect < stage->effect_states.current_size ? &stage->effect_states.data[emitter->effect] : nullptr;

    item->graph_set = library ? gmr_GetGraphSet(library, emitter->property_graph_set) : nullptr;
    uint32_t layer = item->emitter_properties ? item->emitter_properties->layer : 0;
    // The layer indexes the effect's per-layer arrays below, so it is capped to stay within them:
    // a layer of 7 becomes 3.
    item->layer = layer > 3 ? 3 : layer;
    if (effect) {
        item->layer_start = effect->layer_start[item->layer];
        item->effect_sprite_offset = effect->instance_offset;
        // The low bit of the buffer index picks one of the layer's two depth lists. The ageing
        // code makes the same choice when it repairs entries, so the two must stay in step.
        item->depth_list = &effect->depth_lists[item->layer][effect->depth_buffer_index[item->layer] & 1];
        item->effect_scale = effect->global_values[gmr_global_overall_scale];
    }
    // The first sprite is the sum of the offsets of effect, emitter, earlier items and layer. With
    // 100, 20, 8 and 50 it is 178, and an item covering particles 8 to 16 then ends at 186, one
    // past its last sprite.
    item->sprite_start = item->effect_sprite_offset + emitter->sprite_offset + item->sprites_before + item->layer_start;
    item->sprite_end = item->sprite_start + item->end - item->start;

    const uint32_t type = gmr__emission_type_of(item);
    item->path = library ? gmr__library_path(library, emitter->path_index) : nullptr;
    if (item->path) {
        item->path_nodes = (float)gmr__path_usable_nodes(item->path);
        // Asking for path sampling is not enough to get it: the motion choice below also wants at
        // least four usable nodes and otherwise falls back to the standard form.
        item->velocity_by_path = type == gmr_emission_path && (emitter->property_flags & gmr_property_alt_velocity_lifetime_sampling);
    } else {
        item->path_nodes = 0.0f;
        item->velocity_by_path = 0;
    }

    gmr_item_ring ring;
    // The header is already complete at this point, so an item that leaves early because it has no
    // usable ring or no particles still carries its layer, path and sprite range.
    if (!gmr__item_ring(stage, emitter, &ring)) return;
    const uint32_t live = stage->particle_bank_buffers.data[emitter->particle_bank].current_size;
    if ((live < emitter->particle_count ? live : emitter->particle_count) == 0) return;

    gmr_control_block block;
    // Each branch below fills just the parts of the block that its motion form needs, so whatever
    // it skips must read as zero and not as stack contents.
    memset((void*)&block, 0, sizeof(block));
    const bool warmup = (stage->flags & gmr_stage_warmup) != 0;
    const uint32_t recording_bits = gmr_stage_recording_lock | gmr_stage_uid_buffers;
    // Both bits must be set before uids are touched; either one alone skips the pass. Warm-up
    // steps refresh the uids but write no capture records.
    if ((stage->flags & recording_bits) == recording_bits) {
        if (warmup) gmr__control_particle_uid_warmup(item);
        else gmr__control_particle_uid(item);
    }
    // Has to run before the position update: it stores where the source particles start the step,
    // and after the move that position is gone.
    if ((emitter->state_flags & gmr_state_spawn_location_source) && emitter->spawn_location_bank != gmr_INVALID)
        gmr__control_particle_capture_spawn_locations(queue, item);

    const uint32_t property_flags = emitter->property_flags;
    const bool edge = (property_flags & gmr_property_edge_traversal) != 0;
    const bool trajectory = (property_flags & gmr_property_use_path_as_trajectory) != 0;
    const uint32_t end_behaviour = item->motion_properties ? item->motion_properties->end_behaviour : 0u;
    auto fill_size = [&](gmr_control_block* b) {
        b->emitter_state = emitter;
        gmr__splat4(b->emitter_size[0], emitter->emitter_size.x);
        gmr__splat4(b->emitter_size[1], emitter->emitter_size.y);
        gmr__splat4(b->emitter_size[2], emitter->emitter_size.z);
    };
    // Particles that travel along the path itself take this branch. It sets up velocity but
    // neither weight nor forces, unlike the branch below.
    if (type == gmr_emission_path && (edge || trajectory)) {
        gmr__setup_control_velocity(item, &block);
        fill_size(&block);
        block.path = item->path;
        // The segment count is the usable node count less three, so 4 nodes give 1 segment and 10
        // nodes give 7.
        gmr__splat4(block.path_segments, item->path_nodes - 3.0f);
        gmr__splat4(block.handle_offset[0], emitter->handle.x);
        gmr__splat4(block.handle_offset[1], emitter->handle.y);
        gmr__splat4(block.handle_offset[2], emitter->handle.z);
        block.path_lane_constants[0] = block.path_lane_constants[2] = 256;
        block.path_lane_constants[1] = block.path_lane_constants[3] = 1;
        // Trajectory use wins over the end behaviour. Without it, any non-zero end behaviour
        // selects the kill form and zero selects the loop form.
        const gmr_motion_form form = trajectory ? gmr_motion_path_trajectory
                                     : end_behaviour != 0 ? gmr_motion_path_kill
                                                          : gmr_motion_path_loop;
        gmr__update_particles_position(item, &block, form);
    } else {
        gmr__setup_control_velocity(item, &block);
        gmr__setup_control_weight(item, &block);
        if (type == gmr_emission_line && trajectory) {
            fill_size(&block);
            // The line trajectory form gets the emitter size but no forces, which are set up just
            // for the two forms below.
            gmr__update_particles_position(item, &block, gmr_motion_line_trajectory);
        } else if (item->velocity_by_path && item->path_nodes >= 4.0f) {
            gmr__setup_control_forces(item, &block);
            gmr__splat4(block.path_segments, item->path_nodes - 3.0f);
            gmr__update_particles_position(item, &block, gmr_motion_path_sampled);
        } else {
            gmr__setup_control_forces(item, &block);
            gmr__update_particles_position(item, &block, gmr_motion_standard);
        }
    }

    // Runs after the move because both passes compare the new position_y with the line's length.
    // End behaviours other than 0 and 1 leave the particles alone.
    if (type == gmr_emission_line && edge) {
        if (end_behaviour == 1) gmr__control_particle_line_behaviour_kill(queue, item);
        else if (end_behaviour == 0) gmr__control_particle_line_behaviour_loop(queue, item);
    }
    // A warm-up step builds no instances. The two passes here do the upkeep instead, and the image
    // frame pass goes last in the item because it clears the life started flag that the line loop
    // pass may have set a moment earlier.
    if (warmup) {
        gmr__control_particle_transform_warmup(queue, item);
        gmr__control_particle_image_frame_warmup(queue, item);
    } else {
        gmr__control_particle_instances(queue, item);
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Identifier and capture passes
//-----------------------------------------------------------------------------

// Walks the item's particles lane by lane (from the first particle, until the running sprite index
// reaches the item's end), re-hashing the uid of particles that restarted their life this step.
static void gmr__uid_walk(gmr_control_work_item* item, bool record)
{
    gmr_stage* stage = item->stage;
    const gmr_emitter_state* emitter = gmr__emitter_of(item);
    gmr_item_ring ring;
    if (!gmr__item_ring(stage, emitter, &ring)) return;
    gmr_particle_soa* bank = ring.bank;
    // Such emitters keep their uid across restarts, so the re-hash below skips them.
    const bool endless = (emitter->control_flags & gmr_control_wrap_single_sprite) != 0;
    const gmr_effect_state* effect =
        emitter->effect < stage->effect_states.current_size ? &stage->effect_states.data[emitter->effect] : nullptr;
    const bool ordered = effect && (effect->draw_order_flags & (gmr_effect_draw_order_by_depth | gmr_effect_draw_order_by_age));
    gmr_vector<gmr_sprite_capture>* records = &stage->sprite_uid_buffers[stage->sprite_buffer_index & 1][item->layer & 3];
    const double frame_length = stage->frame_length;
    uint32_t sprite = item->sprite_start;
    // The lane limit bounds the walk by the ring and sprite_end bounds it by the item's share of
    // sprites; whichever is reached first ends it.
    const uint32_t limit = gmr__lane_limit(item, &ring);
    for (uint32_t lane = item->start; lane < limit && sprite < item->sprite_end; lane += 4) {
        const uint32_t group = gmr__ring_slot(&ring, lane);
        // The ring's first particle need not sit on a multiple of four, so the first group skips
        // the lanes before it. With an offset of 2 it visits lanes 2 and 3, and the following
        // groups visit all four unless the sprites run out.
        for (uint32_t l = lane == item->start ? item->first_lane_offset : 0; l < 4 && sprite < item->sprite_end; ++l) {
            const uint32_t slot = group + l;
            uint32_t uid = bank->uid[slot];
            const uint32_t loops = bank->flags[slot] & gmr_particle_restart_count_mask;
            // The ageing pass sets the age to exactly 0 and raises the restart count when it
            // restarts a particle, so the two together identify one that has just begun another
            // life. A count of 0 means a first life, whose uid stays as it was spawned.
            if (bank->age[slot] == 0.0f && loops != 0 && !endless) uid = gmr__restart_uid(uid, loops);
            bank->uid[slot] = uid;
            if (record) {
                // In an ordered effect the sprites follow the depth list, so the record goes to
                // the particle's depth position and not to its place in the walk. Both forms
                // include the same effect and layer offsets.
                const uint32_t at = ordered ? bank->depth_index[slot] + item->effect_sprite_offset + item->layer_start : sprite;
                // Age is a sum of float steps and may land just under a whole multiple of the
                // frame length. With a frame of 20 and an age of 59.999, adding 0.1 gives 3 steps
                // where plain truncation would give 2. A zero frame length yields 0 instead of a
                // division by zero.
                const double steps = frame_length > 0.0 ? trunc((bank->age[slot] + 0.1) / frame_length) : 0.0;
                // Records past the end of the buffer are dropped, while the uid has already been
                // updated. The step count is clamped at both ends because converting an
                // out-of-range double to an unsigned integer is undefined.
                if (at < records->current_size)
                    records->data[at] = gmr_sprite_capture{uid, steps >= 4294967295.0 ? 0xFFFFFFFFu : (uint32_t)fmax(steps, 0.0),
                                                           emitter->motion_properties};
            }
            ++sprite;
        }
    }
}

void gmr__control_particle_uid(gmr_control_work_item* item)
{
    GMR_PROFILE_ZONE("gmr__control_particle_uid");
    gmr__uid_walk(item, true);
}

// Runs the same walk without records, so a restart during warm-up changes the uid just as it would
// in a recorded step.
void gmr__control_particle_uid_warmup(gmr_control_work_item* item)
{
    GMR_PROFILE_ZONE("gmr__control_particle_uid_warmup");
    gmr__uid_walk(item, false);
}

// World positions of a group of the spawn-source's particles; `warmup` takes the end-of-step
// transform in place of the captured one.
static void gmr__source_positions4(const gmr_control_work_item* item, const gmr_emitter_state* emitter, bool warmup,
                                   const gmr_particle_soa* bank, uint32_t slot, float out[3][4])
{
    const uint32_t type = gmr__emission_type_of(item);
    const bool relative = (emitter->state_flags & gmr_state_relative_position) != 0;
    // Decides whether stored positions are in the emitter's own space. The run flag forces this
    // for any emission type; otherwise the path, other-emitter and ribbon types are excluded. A
    // position that matches none of the cases below is passed on unchanged.
    const bool local = (relative && type != gmr_emission_path && type != gmr_emission_other_emitter &&
                        type != gmr_emission_spawn_on_ribbon) ||
                       (emitter->control_flags & gmr_emitter_run_relative_source);
    const float scale = item->effect_scale;
    for (uint32_t l = 0; l < 4; ++l) {
        gmr_vec3 p = {bank->position_x[slot + l], bank->position_y[slot + l], bank->position_z[slot + l]};
        if (local) {
            const gmr_quaternion q = warmup ? emitter->rotation : emitter->captured_rotation;
            const gmr_vec3 at = warmup ? emitter->world_position : emitter->captured_position;
            // The handle is added before the rotation, so it turns with the emitter, and the scale
            // is applied before the translation. With no rotation, y 3, handle 1, scale 2 and an
            // emitter at 10, the result is (3 + 1) * 2 + 10 = 18.
            p = gmr_QuaternionRotateVec3(q, gmr_vec3{p.x + emitter->handle.x, p.y + emitter->handle.y, p.z + emitter->handle.z});
            p = gmr_vec3{p.x * scale + at.x, p.y * scale + at.y, p.z * scale + at.z};
        } else if (relative && type == gmr_emission_other_emitter) {
            // Only the scale is applied: neither the emitter's position nor its rotation is added
            // for this type.
            p = gmr_vec3{p.x * scale, p.y * scale, p.z * scale};
        } else if (relative && type == gmr_emission_path) {
            const gmr_vec3 at = warmup ? emitter->world_position : emitter->captured_position;
            // Path positions turn with the emitter's current rotation in both modes, and no handle
            // is added. Only the translation depends on the warm-up choice.
            p = gmr_QuaternionRotateVec3(emitter->rotation, p);
            p = gmr_vec3{p.x * scale + at.x, p.y * scale + at.y, p.z * scale + at.z};
        }
        out[0][l] = p.x, out[1][l] = p.y, out[2][l] = p.z;
    }
}

// Works on whole groups of four and writes each location at the same slot as its particle, so code
// holding a particle's slot can find its location directly. It relies on running before the move,
// while the bank still holds the positions from the start of the step.
void gmr__control_particle_capture_spawn_locations(gmr_work_queue*, gmr_control_work_item* item)
{
    GMR_PROFILE_ZONE("gmr__control_particle_capture_spawn_locations");
    const gmr_emitter_state* emitter = gmr__emitter_of(item);
    gmr_item_ring ring;
    if (!gmr__item_ring(item->stage, emitter, &ring)) return;
    gmr_spawn_location_soa* locations = gmr__locations_of(item, emitter, &ring);
    if (!locations) return;
    const uint32_t limit = gmr__lane_limit(item, &ring);
    const float frame = (float)item->stage->frame_length;
    for (uint32_t lane = item->start; lane < limit; lane += 4) {
        const uint32_t slot = gmr__ring_slot(&ring, lane);
        alignas(16) float p[3][4];
        gmr__source_positions4(item, emitter, false, ring.bank, slot, p);
        memcpy(locations->start_position_x + slot, p[0], sizeof(p[0]));
        memcpy(locations->start_position_y + slot, p[1], sizeof(p[1]));
        memcpy(locations->start_position_z + slot, p[2], sizeof(p[2]));
        gmr__mark_fresh_sources4<gmr_float4, gmr_int4>(ring.bank->age + slot, ring.bank->flags + slot, frame,
                                                        locations->spawn_count + slot);
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Line behaviour and warm-up passes
//-----------------------------------------------------------------------------

void gmr__control_particle_line_behaviour_kill(gmr_work_queue*, gmr_control_work_item* item)
{
    GMR_PROFILE_ZONE("gmr__control_particle_line_behaviour_kill");
    const gmr_emitter_state* emitter = gmr__emitter_of(item);
    gmr_item_ring ring;
    if (!gmr__item_ring(item->stage, emitter, &ring)) return;
    // The line runs along y from 0 to emitter_size.y. Both comparisons below are strict, so a
    // particle exactly on either end stays.
    const gmr_float4 length = gmr__f4_const<gmr_float4>(emitter->emitter_size.y), zero = gmr__f4_const<gmr_float4>(0.0f);
    const gmr_int4 remove = gmr__i4_const<gmr_int4>(gmr_particle_remove);
    const uint32_t limit = gmr__lane_limit(item, &ring);
    for (uint32_t lane = item->start; lane < limit; lane += 4) {
        const uint32_t slot = gmr__ring_slot(&ring, lane);
        const gmr_float4 y = gmr__f4_load(zero, ring.bank->position_y + slot);
        const gmr_float4 out = gmr__f4_or(gmr__f4_cmplt(y, zero), gmr__f4_cmpgt(y, length));
        int32_t* flags = (int32_t*)ring.bank->flags + slot;
        // Only the flag is set here. Single-shot and ordered emitters drop flagged particles when
        // the bank is compacted after ageing; for others the trim goes by age, so the slot stays
        // occupied until its life has run out too.
        gmr__i4_store(flags, gmr__i4_or(gmr__i4_load(gmr_int4{}, flags), gmr__i4_and(gmr__f4_as_i4(out), remove)));
    }
}

// Moves particles past the far end back by one line length and flags them as starting a new life;
// age and restart count are untouched. With a length of 10, a y of 10.5 becomes 0.5. At most one
// length is taken off per step, and a negative y is left as it is.
void gmr__control_particle_line_behaviour_loop(gmr_work_queue*, gmr_control_work_item* item)
{
    GMR_PROFILE_ZONE("gmr__control_particle_line_behaviour_loop");
    const gmr_emitter_state* emitter = gmr__emitter_of(item);
    gmr_item_ring ring;
    if (!gmr__item_ring(item->stage, emitter, &ring)) return;
    const gmr_float4 length = gmr__f4_const<gmr_float4>(emitter->emitter_size.y);
    const gmr_int4 restart = gmr__i4_const<gmr_int4>(gmr_particle_life_started);
    const uint32_t limit = gmr__lane_limit(item, &ring);
    for (uint32_t lane = item->start; lane < limit; lane += 4) {
        const uint32_t slot = gmr__ring_slot(&ring, lane);
        float* py = ring.bank->position_y + slot;
        const gmr_float4 y = gmr__f4_load(length, py);
        const gmr_float4 over = gmr__f4_cmpgt(y, length);
        // The comparison mask turns the length into either itself or zero, so lanes still on the
        // line subtract nothing and no branch is needed.
        gmr__f4_store(py, gmr__f4_sub(y, gmr__f4_and(over, length)));
        int32_t* flags = (int32_t*)ring.bank->flags + slot;
        gmr__i4_store(flags, gmr__i4_or(gmr__i4_load(gmr_int4{}, flags), gmr__i4_and(gmr__f4_as_i4(over), restart)));
    }
}

// Publishes the source's state at the end of the step: it runs after the move and asks for the
// emitter's current transform, while the capture pass stored the start positions with the captured
// one.
void gmr__control_particle_transform_warmup(gmr_work_queue*, gmr_control_work_item* item)
{
    GMR_PROFILE_ZONE("gmr__control_particle_transform_warmup");
    const gmr_emitter_state* emitter = gmr__emitter_of(item);
    gmr_item_ring ring;
    if (!gmr__item_ring(item->stage, emitter, &ring)) return;
    gmr_spawn_location_soa* locations = gmr__locations_of(item, emitter, &ring);
    if (!locations) return;
    const uint32_t limit = gmr__lane_limit(item, &ring);
    for (uint32_t lane = item->start; lane < limit; lane += 4) {
        const uint32_t slot = gmr__ring_slot(&ring, lane);
        alignas(16) float p[3][4];
        gmr__source_positions4(item, emitter, true, ring.bank, slot, p);
        memcpy(locations->position_x + slot, p[0], sizeof(p[0]));
        memcpy(locations->position_y + slot, p[1], sizeof(p[1]));
        memcpy(locations->position_z + slot, p[2], sizeof(p[2]));
        const gmr_float4 life = gmr__f4_load(gmr_float4{}, ring.bank->life_fraction + slot);
        // An expired particle that was not restarted can hold a fraction above 1, for example 1020
        // / 1000 = 1.02, so the published value is capped.
        gmr__f4_store(locations->life_fraction + slot, gmr__f4_min(life, gmr__f4_const<gmr_float4>(1.0f)));
    }
}

// Advances the image frame by rate times step length: 25 frames a second over 0.02 seconds adds
// 0.5. The frame is not wrapped here, so it keeps growing over a long warm-up.
void gmr__control_particle_image_frame_warmup(gmr_work_queue*, gmr_control_work_item* item)
{
    GMR_PROFILE_ZONE("gmr__control_particle_image_frame_warmup");
    const gmr_emitter_state* emitter = gmr__emitter_of(item);
    gmr_item_ring ring;
    if (!gmr__item_ring(item->stage, emitter, &ring)) return;
    const gmr_float4 advance = gmr__f4_mul(gmr__f4_const<gmr_float4>(emitter->image_frame_rate),
                                           gmr__f4_load(gmr_float4{}, item->stage->frame_length_seconds_wide));
    // A mask of every bit except the life started flag; the AND below clears that flag and keeps
    // the restart count and the remove flag.
    const gmr_int4 keep = gmr__i4_const<gmr_int4>(~(int32_t)gmr_particle_life_started);
    const uint32_t limit = gmr__lane_limit(item, &ring);
    for (uint32_t lane = item->start; lane < limit; lane += 4) {
        const uint32_t slot = gmr__ring_slot(&ring, lane);
        float* frame = ring.bank->image_frame + slot;
        gmr__f4_store(frame, gmr__f4_add(gmr__f4_load(advance, frame), advance));
        int32_t* flags = (int32_t*)ring.bank->flags + slot;
        gmr__i4_store(flags, gmr__i4_and(gmr__i4_load(gmr_int4{}, flags), keep));
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Ageing and removal
//-----------------------------------------------------------------------------

// Copies one particle between slots: the arrays every emitter uses, and the optional ones only
// when the emitter's flags say it has them.
static void gmr__move_particle(gmr_particle_soa* bank, uint32_t from, uint32_t to, uint32_t control_flags,
                               uint32_t state_flags)
{
    // Compaction moves particles solely through this function, so a new per-particle array has to
    // be copied here as well, or its values stay behind in the old slot and end up with another
    // particle.
    bank->uid[to] = bank->uid[from];
    bank->sprite_index[to] = bank->sprite_index[from];
    bank->age[to] = bank->age[from];
    bank->inverse_max_age[to] = bank->inverse_max_age[from];
    bank->life_fraction[to] = bank->life_fraction[from];
    bank->position_x[to] = bank->position_x[from];
    bank->position_y[to] = bank->position_y[from];
    bank->position_z[to] = bank->position_z[from];
    bank->velocity_x[to] = bank->velocity_x[from];
    bank->velocity_y[to] = bank->velocity_y[from];
    bank->velocity_z[to] = bank->velocity_z[from];
    bank->rotations[to] = bank->rotations[from];
    bank->direction[to] = bank->direction[from];
    bank->depth_index[to] = bank->depth_index[from];
    bank->flags[to] = bank->flags[from];
    bank->base_velocity[to] = bank->base_velocity[from];
    bank->base_weight[to] = bank->base_weight[from];
    bank->base_size_x[to] = bank->base_size_x[from];
    bank->base_size_y[to] = bank->base_size_y[from];
    bank->spin_roll[to] = bank->spin_roll[from];
    bank->intensity_factor[to] = bank->intensity_factor[from];
    bank->random_color[to] = bank->random_color[from];
    bank->image_frame[to] = bank->image_frame[from];
    if (control_flags & gmr_control_billboard_3d) {
        bank->spin_pitch[to] = bank->spin_pitch[from];
        bank->spin_yaw[to] = bank->spin_yaw[from];
    }
    // These bits come from the emitter's emitter_state_flags, which the caller passes in; the
    // emitter also has a separate state_flags field, and the two are not interchangeable.
    if (state_flags & (gmr_emitter_state_simplex_noise | gmr_emitter_state_curl_noise | gmr_emitter_state_white_noise |
                       gmr_emitter_state_value_noise)) {
        bank->noise_offset_x[to] = bank->noise_offset_x[from];
        bank->noise_offset_y[to] = bank->noise_offset_y[from];
        bank->noise_offset_z[to] = bank->noise_offset_z[from];
        bank->noise_resolution[to] = bank->noise_resolution[from];
    }
    if (control_flags & gmr_control_path_emission) {
        bank->path_position[to] = bank->path_position[from];
        bank->path_offset[to] = bank->path_offset[from];
    }
    if (state_flags & (gmr_emitter_state_path_rotation | gmr_emitter_state_path_trajectory | gmr_emitter_state_line_velocity))
        bank->orientation[to] = bank->orientation[from];
}

// Ages lanes [lane_begin, lane_end) of the entry's bank and returns how many dead lanes lead
// the range (counted only where the bank is trimmed from its old end); `aged`, when given, gets
// how many lanes of the range lie within the entry's and were aged.
static uint32_t gmr__age_lanes(const gmr_age_work_entry* entry, uint32_t lane_begin, uint32_t lane_end,
                               uint32_t* aged = nullptr)
{
    // Written before any early return, so a caller comparing the dead count with it never reads an
    // unset value.
    if (aged) *aged = 0;
    if (entry->last_index < 0) return 0;
    gmr_stage* stage = entry->stage;
    gmr_emitter_state* emitter = &stage->emitter_states.data[entry->emitter_index];
    if (emitter->particle_bank >= stage->particle_bank_buffers.current_size) return 0;
    gmr_soa_buffer* buffer = &stage->particle_bank_buffers.data[emitter->particle_bank];
    const uint32_t capacity = buffer->capacity;
    // Slots are handled in groups of four, and a capacity that is a multiple of four guarantees
    // that no group straddles the end of the ring.
    if (capacity < 4 || (capacity & 3u)) return 0;
    gmr_particle_soa* bank = &stage->particle_banks[emitter->particle_bank];
    const gmr_effect_state* effect =
        emitter->effect < stage->effect_states.current_size ? &stage->effect_states.data[emitter->effect] : nullptr;

    const bool single = (emitter->state_flags & gmr_state_single) != 0;
    const uint32_t raw_limit = entry->emitter_properties ? entry->emitter_properties->single_shot_limit : 0u;
    // The restart count saturates at 255, so a larger limit would never be matched; 300 is treated
    // as 255.
    const uint32_t limit = raw_limit > 255u ? 255u : raw_limit; // 0: restarts for ever
    const bool endless = (emitter->control_flags & gmr_control_wrap_single_sprite) != 0;
    const uint32_t recording_bits = gmr_stage_recording_lock | gmr_stage_uid_buffers;
    // When any of these holds, an expired particle is removed even if its emitter would otherwise
    // restart it. For endless emitters this applies while both recording bits are set, the same
    // condition under which the uid pass runs.
    const bool kill_expired = (emitter->control_flags & gmr_emitter_run_stop_spawning) || (stage->flags & gmr_stage_flag_bit1) ||
                              (endless && (stage->flags & recording_bits) == recording_bits);
    const bool remove_all = (emitter->control_flags & gmr_emitter_run_expiring) != 0;
    const uint32_t order = effect ? effect->draw_order_flags & (gmr_effect_draw_order_by_depth | gmr_effect_draw_order_by_age) : 0u;
    const bool ordered = order != 0;
    // Single-shot and ordered banks can have dead particles anywhere and are compacted by flag
    // afterwards, so leading dead lanes are counted only for the rest.
    bool trimming = !single && !ordered;

    const gmr_float4 zero = gmr__f4_const<gmr_float4>(0.0f), one = gmr__f4_const<gmr_float4>(1.0f);
    const gmr_float4 step = gmr__f4_const<gmr_float4>((float)stage->frame_length);
    const gmr_float4 max_life = gmr__f4_const<gmr_float4>(emitter->max_life);
    // All bits set where expired particles restart, otherwise zero. As a float the full mask is a
    // NaN, which does no harm because it goes only into bitwise operations.
    const gmr_float4 restart_mask = gmr__f4_const<gmr_float4>(single && !kill_expired ? std::bit_cast<float>(~0u) : 0.0f);
    const gmr_int4 count_mask = gmr__i4_const<gmr_int4>(gmr_particle_restart_count_mask);
    const gmr_int4 saturated = gmr__i4_const<gmr_int4>(255);
    const gmr_int4 one_i = gmr__i4_const<gmr_int4>(1);
    const gmr_int4 remove = gmr__i4_const<gmr_int4>(gmr_particle_remove);
    const gmr_int4 started = gmr__i4_const<gmr_int4>(gmr_particle_life_started);
    const gmr_int4 all = gmr__i4_const<gmr_int4>(-1), none = gmr__i4_const<gmr_int4>(0);
    // Which expired lanes are removed whatever their count, and whether a count reaching the
    // limit removes them.
    const gmr_int4 expired_removes = (!single || kill_expired) ? all : none;
    // The limit is checked only for single-shot emitters with a non-zero limit. Other emitters
    // remove particles at their first expiry through expired_removes.
    const gmr_int4 limit_removes = single && limit != 0 ? all : none;
    const gmr_int4 limit_i = gmr__i4_const<gmr_int4>((int32_t)limit);
    const gmr_int4 always_remove = remove_all ? remove : none;
    const gmr_int4 start_flag = endless ? none : started;

    // The modulo binds before the mask, so this is the ring start rounded down to a group of four.
    // With a capacity of 16 and a start of 6 the base is 4, and the first two lanes lie before the
    // oldest particle.
    const uint32_t base = buffer->start_index % capacity & ~3u;
    const uint32_t lanes = entry->lane_end < capacity ? entry->lane_end : capacity;
    if (lane_end > lanes) lane_end = lanes;
    if (aged && lane_end > lane_begin) *aged = lane_end - lane_begin;
    uint32_t trim_count = 0;
    for (uint32_t lane = lane_begin; lane < lane_end; lane += 4) {
        // The sum is made in 64 bits so it cannot overflow before the modulo. With base 4 and
        // capacity 16, lane 12 wraps to slot 0.
        const uint32_t slot = (uint32_t)(((uint64_t)base + lane) % capacity);
        float* age_p = bank->age + slot;
        const gmr_float4 inverse = gmr__f4_load(zero, bank->inverse_max_age + slot);
        gmr_float4 age = gmr__f4_add(gmr__f4_load(zero, age_p), step);
        // Expiry is tested on the age after this step: 990 + 16 = 1006, times 1/1000, is at least
        // 1. A lane whose inverse is 0 never expires.
        const gmr_float4 expired = gmr__f4_cmpge(gmr__f4_mul(age, inverse), one);
        // A restarted life begins at exactly 0, without the time by which it overran. The uid pass
        // depends on this, since it recognises restarts by comparing the age with 0.
        age = gmr__f4_andnot(gmr__f4_and(expired, restart_mask), age);
        gmr__f4_store(age_p, age);
        gmr__f4_store(bank->life_fraction + slot, gmr__f4_mul(age, inverse));

        int32_t* flags_p = (int32_t*)bank->flags + slot;
        gmr_int4 flags = gmr__i4_load(none, flags_p);
        const gmr_int4 x = gmr__f4_as_i4(expired);
        gmr_int4 count = gmr__i4_and(flags, count_mask);
        gmr_int4 next = gmr__i4_add(count, one_i);
        // The count stops at 255 so it cannot carry into the flag bits above it. Only expired
        // lanes take the raised count; the others keep theirs.
        next = gmr__i4_select(gmr__i4_cmpgt(next, saturated), saturated, next);
        count = gmr__i4_select(x, next, count);
        flags = gmr__i4_or(gmr__i4_andnot(count_mask, flags), count);
        // The comparison uses the count after the increment, so a limit of 3 removes the particle
        // at its third expiry. The mask may also be set for lanes that have not expired, which is
        // why it is combined with the expiry mask before the remove flag is set.
        gmr_int4 removing = gmr__i4_or(expired_removes, gmr__i4_and(limit_removes, gmr__i4_cmpeq(count, limit_i)));
        // An expiring emitter flags every lane, whether or not its life has ended.
        flags = gmr__i4_or(flags, always_remove);
        flags = gmr__i4_or(flags, gmr__i4_and(gmr__i4_and(x, removing), remove));
        flags = gmr__i4_or(flags, gmr__i4_and(x, start_flag));
        gmr__i4_store(flags_p, flags);

        if (trimming) {
            // A lane counts only once its own life has run out too: a stale `max_life` (a life
            // graph edited upwards, or never computed) must not cut living particles.
            alignas(16) float a[4];
            gmr__f4_store(a, gmr__f4_and(gmr__f4_cmpge(age, max_life), expired));
            for (uint32_t l = 0; l < 4; ++l) {
                // The mask is compared as an integer because its set form is a NaN. The first
                // living lane ends the counting for this range, but the outer loop goes on and
                // ages the lanes after it.
                if (std::bit_cast<uint32_t>(a[l]) == 0) {
                    trimming = false;
                    break;
                }
                ++trim_count;
            }
        }
    }
    return trim_count;
}

// Gives the dead lanes back: trims the bank's old end by the dead lanes that lead it, or, for
// single-shot and ordered emitters, slides the survivors past the dead.
static void gmr__finish_particle_age(const gmr_age_work_entry* entry, uint32_t trim_count)
{
    if (entry->last_index < 0) return;
    gmr_stage* stage = entry->stage;
    gmr_emitter_state* emitter = &stage->emitter_states.data[entry->emitter_index];
    if (emitter->particle_bank >= stage->particle_bank_buffers.current_size) return;
    gmr_soa_buffer* buffer = &stage->particle_bank_buffers.data[emitter->particle_bank];
    const uint32_t capacity = buffer->capacity;
    if (capacity < 4 || (capacity & 3u)) return;
    gmr_particle_soa* bank = &stage->particle_banks[emitter->particle_bank];
    const gmr_effect_state* effect =
        emitter->effect < stage->effect_states.current_size ? &stage->effect_states.data[emitter->effect] : nullptr;
    const bool single = (emitter->state_flags & gmr_state_single) != 0;
    const uint32_t order = effect ? effect->draw_order_flags & (gmr_effect_draw_order_by_depth | gmr_effect_draw_order_by_age) : 0u;
    const bool ordered = order != 0;

    uint32_t size = buffer->current_size;
    if (!single && !ordered) {
        // The count starts at the aligned group, so the lanes before the oldest particle are taken
        // off. With 7 dead lanes and an offset of 2, 5 particles go: a start of 6 becomes 11 and
        // the size shrinks by 5.
        if (trim_count > entry->first_lane_offset) {
            uint32_t n = trim_count - entry->first_lane_offset;
            // The last group may reach past the newest particle, so the count can exceed the
            // number of particles held.
            if (n > size) n = size;
            buffer->start_index = (uint32_t)(((uint64_t)buffer->start_index + n) % capacity);
            buffer->current_size = size - n;
        }
        return;
    }

    // Compaction: survivors slide towards the newest end past the dead, keeping their order.
    gmr_vector<gmr_depth_index>* depth = nullptr;
    // Ordered effects refer to particles by slot in their depth list, so each move below must also
    // update the entry. The layer is capped just as in the control item, which makes both use the
    // same list.
    if (ordered && effect) {
        uint32_t layer = entry->emitter_properties ? entry->emitter_properties->layer : 0u;
        layer = layer > 3 ? 3 : layer;
        depth = const_cast<gmr_vector<gmr_depth_index>*>(&effect->depth_lists[layer][effect->depth_buffer_index[layer] & 1]);
    }
    // A depth id keeps the bank in the bits from 20 up and the slot below them: bank 3 and slot 5
    // give 3145733. Slots must therefore stay below 1048576.
    const uint32_t bank_bits = emitter->particle_bank << 20;
    const uint32_t start = buffer->start_index;
    uint32_t dead = 0;
    // With an empty bank the fallback wraps around to a huge value, and the size test in the loop
    // condition is what stops the walk from starting.
    const uint32_t last = (uint32_t)entry->last_index < size ? (uint32_t)entry->last_index : size - 1;
    // Walking from newest to oldest means a destination has already been vacated or belongs to a
    // dead particle. With particles 0 to 4 and 1 and 3 dead, 2 moves to 3 and 0 moves to 2; the
    // start then advances by 2, leaving 0, 2 and 4 in order.
    for (int64_t i = last; i >= 0 && size > 0; --i) {
        const uint32_t slot = (uint32_t)(((uint64_t)start + (uint64_t)i) % capacity);
        const uint32_t at = bank->depth_index[slot];
        if (bank->flags[slot] & gmr_particle_remove) {
            ++dead;
            // The entry of a dead particle is marked with an id of all ones and stays in place, so
            // the depth list is not shortened here.
            if (depth && at < depth->current_size) depth->data[at].id = 0xFFFFFFFFu;
            continue;
        }
        // Until a dead particle has been met, the survivors at the newest end already sit where
        // they belong.
        if (dead == 0) continue;
        const uint32_t destination = (uint32_t)(((uint64_t)start + (uint64_t)i + dead) % capacity);
        if (depth && at < depth->current_size) {
            depth->data[at].id = bank_bits | destination;
            if (order & gmr_effect_draw_order_by_age) depth->data[at].depth = bank->age[slot];
        }
        gmr__move_particle(bank, slot, destination, emitter->control_flags, emitter->emitter_state_flags);
        bank->uid[slot] = 0;
    }
    if (dead > 0) {
        const uint32_t n = dead < size ? dead : size;
        // All the gaps have now collected at the old end, so advancing the start past them frees
        // the slots without touching the survivors.
        buffer->start_index = (uint32_t)(((uint64_t)start + n) % capacity);
        buffer->current_size = size - n;
    }
}

// Ages a whole bank in one call. The dead count is an argument of the finishing call, so every
// lane has been aged before the bank is trimmed or compacted.
void gmr__control_particle_age(gmr_work_queue*, void* data)
{
    GMR_PROFILE_ZONE("gmr__control_particle_age");
    const gmr_age_work_entry* entry = (const gmr_age_work_entry*)data;
    gmr__finish_particle_age(entry, gmr__age_lanes(entry, 0, entry->lane_end));
}

// Ages one slice of a bank that several threads share. The bank's start and size must not change
// while any slice still runs, because every slice derives its slots from them, so trimming is left
// to whichever slice finishes last.
void gmr__control_particle_age_slice(gmr_work_queue*, void* data)
{
    GMR_PROFILE_ZONE("gmr__control_particle_age");
    gmr_age_slice* slice = (gmr_age_slice*)data;
    gmr_age_work_entry* entry = slice->entry;
    // Must be stored before the counter is lowered: the release on that decrement is what makes
    // the value visible to the last slice.
    slice->leading_dead = gmr__age_lanes(entry, slice->lane_begin, slice->lane_end);
    // The last slice to finish sees every other slice's lanes and counts, and ends the ageing.
    if (std::atomic_ref<uint32_t>(entry->slices_left).fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    // The slice array lies directly behind the entry in memory, so the two have to be allocated as
    // one block.
    const gmr_age_slice* slices = (const gmr_age_slice*)(entry + 1);
    uint32_t trim_count = 0;
    for (uint32_t i = 0; i < entry->slice_count; ++i) {
        trim_count += slices[i].leading_dead;
        // Dead lanes count only while they are joined to the old end, so the sum stops at the
        // first slice that is not dead throughout. Slices of 16 lanes with 16, 16, 5 and 16 dead
        // give 37. The slices must be stored in lane order for this to hold.
        if (slices[i].leading_dead < slices[i].lane_end - slices[i].lane_begin) break;
    }
    gmr__finish_particle_age(entry, trim_count);
}

// Does the control part alone; the emitter's ageing is left to the age work functions.
void gmr__control_particles(gmr_work_queue* queue, void* data)
{
    gmr_control_work_item* item = (gmr_control_work_item*)data;
    const int64_t begin = gmr__performance_counter();
    gmr__control_item(queue, item);
    gmr__count_control_time(item->stage, begin);
}

// Runs control and ageing for the same lanes in one go. Each item ages its own range, and the
// items of an emitter share the entry's first_live_lane and items_left to agree on who trims the
// bank and by how much.
void gmr__control_and_age_particles(gmr_work_queue* queue, void* data)
{
    gmr_control_work_item* item = (gmr_control_work_item*)data;
    gmr_stage* stage = item->stage;
    const int64_t begin = gmr__performance_counter();
    gmr__control_item(queue, item);
    GMR_PROFILE_ZONE("gmr__control_particle_age");
    gmr_age_work_entry* entry = item->age;
    // Each lane is moved, then aged, by the one item that holds it, as the two phases would one
    // after the other: nothing in either reads another lane.
    uint32_t aged = 0;
    const uint32_t leading_dead = gmr__age_lanes(entry, item->start, item->lane_end, &aged);
    // The field has to start at 0xFFFFFFFF, which the finishing function reads as no living lane
    // found. Items that are dead throughout leave it alone.
    std::atomic_ref<uint32_t> first_live(entry->first_live_lane);
    if (leading_dead < aged) {
        // The bank's leading dead run ends at the lowest live lane ahead of which the item's
        // lanes are dead; items before it are dead throughout.
        uint32_t lowest = first_live.load(std::memory_order_relaxed);
        const uint32_t mine = item->start + leading_dead;
        // Keeps the minimum over all items. A failed exchange reloads the current value into
        // lowest, so the loop ends either when this lane is stored or when another item has posted
        // a lower one. With items of 64 lanes, a fully dead first item and 10 leading dead in the
        // second, the result is 74.
        while (mine < lowest && !first_live.compare_exchange_weak(lowest, mine, std::memory_order_relaxed)) {
        }
    }
    // The last item of the emitter sees every other item's lanes and ends the ageing.
    if (std::atomic_ref<uint32_t>(entry->items_left).fetch_sub(1, std::memory_order_acq_rel) == 1)
        gmr__finish_control_age(entry);
    // The time covers the ageing as well as the control work, and for the last item also the
    // trimming or compaction of the bank.
    gmr__count_control_time(stage, begin);
}

// Must run once per emitter, after items_left has reached zero. That counter's acquire and release
// order already makes the other items' results visible, so the load below can be relaxed.
void gmr__finish_control_age(gmr_age_work_entry* entry)
{
    uint32_t trim_count = std::atomic_ref<uint32_t>(entry->first_live_lane).load(std::memory_order_relaxed);
    if (trim_count == 0xFFFFFFFFu) {
        // Dead throughout: the run covers every lane the entry ages.
        const gmr_stage* stage = entry->stage;
        const gmr_emitter_state* emitter = &stage->emitter_states.data[entry->emitter_index];
        const uint32_t capacity = emitter->particle_bank < stage->particle_bank_buffers.current_size
                                      ? stage->particle_bank_buffers.data[emitter->particle_bank].capacity
                                      : 0u;
        // Uses the same cap as the ageing loop, so the count matches the lanes that were aged. A
        // bank index out of range gives 0, and the finishing call then returns on its own check.
        trim_count = entry->lane_end < capacity ? entry->lane_end : capacity;
    }
    gmr__finish_particle_age(entry, trim_count);
}

// gmr_stage_add.cpp - adding effects to a stage: effect, emitter and ribbon-emitter slots, banks,
// ribbon buckets, links between emitters that spawn on each other, and warm-ups.
//
// Index
//   [SECTION] Slots and blocks
//   [SECTION] Ribbon buckets
//   [SECTION] Particle emitters
//   [SECTION] Ribbon emitters
//   [SECTION] Adding an effect
//   [SECTION] Warm-ups

#include "gmr_stage_internal.h"
#include "gmr_graph_internal.h"
#include "gmr_maths_internal.h"
#include "gmr_paths_internal.h"

#include <atomic>
#include <math.h>

// The descriptor's running-emitter block is copied whole into the head of every running emitter.
#define GMR_RUNNING_BLOCK_SIZE \
    (offsetof(gmr_effect_descriptor, state_flags) + sizeof(uint32_t) - offsetof(gmr_effect_descriptor, loop_length))
// The copy in gmr__add_particle_emitter starts at byte 0 of the emitter state and runs for this
// many bytes. A field added to one of the two structures alone would shift what follows it, so the
// build stops here instead.
static_assert(offsetof(gmr_emitter_state, state_flags) + sizeof(uint32_t) == GMR_RUNNING_BLOCK_SIZE,
              "the emitter state begins with the running-emitter block");
// The copy lands reserved_bucket_key on paired_key; gmr__add_particle_emitter then overwrites that
// word with 0 until a ribbon source is linked.
static_assert(offsetof(gmr_emitter_state, paired_key) ==
                  offsetof(gmr_effect_descriptor, reserved_bucket_key) - offsetof(gmr_effect_descriptor, loop_length),
              "the block's words keep their places in the copy");
// The ribbon state may hold other fields ahead of the block, so its copy is aimed at loop_length
// and the distance is measured from there.
static_assert(offsetof(gmr_ribbon_emitter_state, state_flags) - offsetof(gmr_ribbon_emitter_state, loop_length) ==
                  offsetof(gmr_emitter_state, state_flags),
              "ribbon emitters copy the same block");
static_assert(sizeof(gmr_gpu_emitter_state) == 416 && offsetof(gmr_gpu_emitter_state, graph_index) == 8 &&
                  offsetof(gmr_gpu_emitter_state, shader_type) == 12 &&
                  offsetof(gmr_gpu_emitter_state, fixed_angle_normal) == 64 &&
                  offsetof(gmr_gpu_emitter_state, lag_positions) == 96 &&
                  offsetof(gmr_gpu_emitter_state, lag_rotations) == 288,
              "the GPU emitter record is a renderer format");
static_assert(sizeof(gmr_ribbon_segment) == 64 && offsetof(gmr_ribbon_segment, orientation) == 32,
              "ribbon segments are uploaded as is");
static_assert(offsetof(gmr_ribbon_bucket, segment_count) == 16 && offsetof(gmr_ribbon_bucket, path_point_shift) == 40 &&
                  offsetof(gmr_ribbon_bucket, vertices_per_step) == 104,
              "the bucket's constant block has fixed offsets");

//-----------------------------------------------------------------------------
// [SECTION] Slots and blocks
//-----------------------------------------------------------------------------

static void gmr__empty_effect_slot_lists(gmr_effect_state* effect)
{
    // Needed on a fresh slot too: the memset before this call leaves 0 here, which would read as a
    // real offset.
    effect->instance_offset = gmr_INVALID;
    effect->instance_count = 0;
    memset(effect->layer_sprite_count, 0, sizeof(effect->layer_sprite_count));
    memset(effect->layer_start, 0, sizeof(effect->layer_start));
    memset(effect->layer_depth_count, 0, sizeof(effect->layer_depth_count));
    memset(effect->depth_buffer_index, 0, sizeof(effect->depth_buffer_index));
}

// Returns the slot index in the low 32 bits and the raw bits of the slot's former sort key in the
// high 32. Index 5 with key bits 0x3F800000 comes back as 0x3F80000000000005; a fresh slot has
// zero key bits. Callers test the low half against gmr_INVALID to detect a full stage.
uint64_t gmr__pop_free_effect_slot(gmr_stage* stage)
{
    if (stage->free_effect_slots.current_size) {
        // The last slot freed is reused first. It is not zeroed as a whole, because its vectors
        // still own storage: the depth lists are emptied below, the emitter lists in
        // gmr__add_effect_to_stage.
        gmr_effect_list_entry entry = stage->free_effect_slots.data[--stage->free_effect_slots.current_size];
        gmr_effect_state* effect = &stage->effect_states.data[entry.index];
        gmr__empty_effect_slot_lists(effect);
        for (uint32_t layer = 0; layer < 4; ++layer) {
            effect->depth_lists[layer][0].current_size = 0;
            effect->depth_lists[layer][1].current_size = 0;
        }
        uint32_t key_bits;
        memcpy(&key_bits, &entry.sort_key, sizeof(key_bits));
        return (uint64_t)key_bits << 32 | entry.index;
    }
    gmr_vector<gmr_effect_state>* states = &stage->effect_states;
    // The array is not grown here, so pointers to effect states stay good while an effect is being
    // added. The second test holds the stage's limit even if the vector has more room than was
    // asked for.
    if (states->current_size >= states->capacity || states->current_size >= stage->max_emitter_count) return gmr_INVALID;
    uint32_t index = states->current_size++;
    gmr_effect_state* effect = &states->data[index];
    // Overwriting old vector pointers leaks nothing: gmr_ClearStage frees the lists of the running
    // states before it sets the size back to 0.
    memset((void*)effect, 0, sizeof(*effect));
    gmr__empty_effect_slot_lists(effect);
    return index;
}

// Hands out an index into gpu_emitters, used here for ribbon emitters. A recycled record keeps its
// old contents, so the caller has to clear it. The append may move the array, so take record
// pointers after this call.
uint32_t gmr__pop_free_emitter_slot(gmr_stage* stage)
{
    if (stage->free_gpu_emitter_slots.current_size)
        return stage->free_gpu_emitter_slots.data[--stage->free_gpu_emitter_slots.current_size];
    gmr_gpu_emitter_state zero = {};
    if (!stage->gpu_emitters.push_back(zero)) return gmr_INVALID;
    return stage->gpu_emitters.current_size - 1;
}

// Returns an index into path_state_blocks, through which the block is found again. The memory is
// obtained before a slot is taken, so running out of memory costs no slot. The entries are left
// for the caller to fill.
uint32_t gmr__add_path_state_block(gmr_stage* stage, uint32_t count)
{
    if (count == 0) count = 1;
    void* block = gmr_Allocate((uint64_t)count * sizeof(gmr_path_state));
    if (!block) return gmr_INVALID;
    if (stage->free_path_state_slots.current_size) {
        uint32_t slot = stage->free_path_state_slots.data[--stage->free_path_state_slots.current_size];
        stage->path_state_blocks.data[slot] = block;
        return slot;
    }
    // The append and the reading of the new size have to be one step: two threads appending
    // together could otherwise both take the same last index as their slot.
    std::atomic_ref<uint32_t> lock(stage->path_state_blocks.lock);
    // A failed exchange writes the value it saw into this variable, so the loop sets it back to 0;
    // otherwise the next try would succeed against a lock that is held.
    uint32_t expected = 0;
    while (!lock.compare_exchange_weak(expected, 1u, std::memory_order_acquire)) expected = 0;
    void** stored = stage->path_state_blocks.push_back(block);
    uint32_t slot = stage->path_state_blocks.current_size - 1;
    lock.store(0u, std::memory_order_release);
    // After a failed append the computed slot names someone else's block or none, so it is dropped
    // and the block goes back.
    if (!stored) {
        gmr__free_storage(block);
        return gmr_INVALID;
    }
    return slot;
}

//-----------------------------------------------------------------------------
// [SECTION] Ribbon buckets
//-----------------------------------------------------------------------------

uint64_t gmr__ribbon_bucket_key(const gmr_ribbon_emitter_properties* properties)
{
    // The eight bytes read are the active segment count (low half on x86) and the bits of the
    // normal's x (high half). A count of 20 with x bits 0x3F800000 gives 0x3F80000000000014.
    // Emitters share a bucket when both words match bit for bit, so 0.0 and -0.0 make different
    // keys.
    uint64_t key;
    static_assert(offsetof(gmr_ribbon_emitter_properties, ribbon_fixed_angle_normal_x) ==
                      offsetof(gmr_ribbon_emitter_properties, active_segment_count) + 4,
                  "the key's high half is the word after the active segment count");
    memcpy(&key, &properties->active_segment_count, sizeof(key));
    return key;
}

// The segment store's arrays point into the bucket record, and the map's value vector moves its
// records when it grows: every bucket is pointed at its own record again after an insert.
static void gmr__repoint_ribbon_buckets(gmr_stage* stage)
{
    for (uint32_t i = 0; i < stage->ribbon_buckets.data.current_size; ++i) {
        gmr_ribbon_bucket* bucket = &stage->ribbon_buckets.data.data[i];
        bucket->segment_store.user_struct = &bucket->segment_arrays;
    }
}

// Creates the bucket for a key the caller has already looked up and not found. On failure the map
// is left without the key. The returned pointer holds until the next insert, which may move the
// records.
gmr_ribbon_bucket* gmr__stage_insert_keyed_soa_record(gmr_stage* stage, uint64_t key,
                                                      const gmr_ribbon_emitter_properties* ribbon_properties,
                                                      uint32_t ribbons)
{
    gmr_ribbon_bucket zero;
    memset((void*)&zero, 0, sizeof(zero));
    gmr_ribbon_bucket* bucket = stage->ribbon_buckets.insert(key, zero);
    if (!bucket) return nullptr;
    gmr__repoint_ribbon_buckets(stage);
    gmr_FreeSoABuffer(&bucket->segment_store);
    // The store is set up on the record inside the map, not on the local one, because it keeps the
    // address of segment_arrays within that record.
    if (!gmr__init_keyed_record_soa(&bucket->segment_store, (void**)&bucket->segment_arrays, GMR_RIBBON_BUCKET_CAPACITY)) {
        gmr_FreeSoABuffer(&bucket->segment_store);
        // Left in the map, the key would lead the next emitter with the same settings to a bucket
        // that has no segment store.
        stage->ribbon_buckets.remove(key);
        return nullptr;
    }
    bucket->segment_count = ribbon_properties->ribbon_segment_count;
    bucket->mesh_steps = ribbons;
    // One ribbon gives 4 vertices, 4 triangles and 12 indexes a step, three indexes to a triangle.
    // With 32 segments the product below is 384 indexes.
    bucket->vertices_per_step = 2 * ribbons + 2;
    bucket->triangles_per_step = 4 * ribbons;
    bucket->indexes_per_step = 12 * ribbons;
    // Every ribbon of the bucket is drawn with this count, moving or static.
    bucket->indexes_per_segment = bucket->segment_count * bucket->indexes_per_step;
    return bucket;
}

//-----------------------------------------------------------------------------
// [SECTION] Path states
//-----------------------------------------------------------------------------

static gmr_quaternion gmr__axis_rotation(float angle, float x, float y)
{
    // Half-angle form with w first. The axis (x, y, 0) must have unit length or the result is not
    // a unit quaternion; the callers pass the x or the y axis.
    float s = sinf(angle * 0.5f);
    return gmr_quaternion{cosf(angle * 0.5f), s * x, s * y, 0.0f};
}

// Angles are in radians. The yaw-only form takes one number from the generator, the full cone
// three and a zero range none, so these settings also decide what later users of the same seeded
// generator receive.
gmr_quaternion gmr__random_rotation_in_cone(gmr_random* random, float range, float pitch, float yaw, gmr_bool yaw_only)
{
    if (yaw_only) {
        // Spreads the yaw evenly over the range, centred on yaw. With range 1.0 and yaw 0.5, a
        // draw of 0 gives 1.0 and a draw of 1 gives 0.0.
        float turned = range * 0.5f - gmr__random_unit(random) * range + yaw;
        return gmr_QuaternionMultiply(gmr__axis_rotation(turned, 0.0f, 1.0f), gmr__axis_rotation(pitch, 1.0f, 0.0f));
    }
    gmr_quaternion base = gmr_QuaternionMultiply(gmr__axis_rotation(yaw, 0.0f, 1.0f), gmr__axis_rotation(pitch, 1.0f, 0.0f));
    // Not just a shortcut: with no range the tilt would be zero, but a1 and a2 would still add up
    // to a random turn about y.
    if (range == 0.0f) return base;
    // The declarators are evaluated left to right, so the draws keep a fixed order and a given
    // seed repeats the same rotation.
    float r1 = gmr__random_unit(random), r2 = gmr__random_unit(random), r3 = gmr__random_unit(random);
    float a1 = GMR_TWO_PI - GMR_TWO_PI * r1;
    float a2 = GMR_TWO_PI - GMR_TWO_PI * r2;
    // Uniform over the spherical cap of half angle range / 2.
    float theta = acosf(1.0f - (1.0f - cosf(range * 0.5f)) * r3);
    // The tilt theta sits between two free turns about y, one choosing the direction of the tilt
    // and the other the twist. Theta runs from 0 at r3 = 0 to range / 2 at r3 = 1; with a range of
    // pi and r3 = 0.5 it is acos(0.5), or 60 degrees.
    gmr_quaternion cone = gmr_QuaternionMultiply(
        gmr_QuaternionMultiply(gmr__axis_rotation(a1, 0.0f, 1.0f), gmr__axis_rotation(theta, 1.0f, 0.0f)),
        gmr__axis_rotation(a2, 0.0f, 1.0f));
    return gmr_QuaternionMultiply(cone, base);
}

// The path-state block of a path-emitting emitter: the first entry starts at the path's start,
// and with rotated paths each active entry gets its own random rotation while the cycle budget
// lasts. False when memory is exhausted.
static bool gmr__set_up_path_states(gmr_stage* stage, gmr_emitter_state* emitter, const gmr_emitter_path* path)
{
    const uint64_t identity = 0x7FFF000000000000ull;
    // A block of at least one entry: the first entry is always written.
    uint32_t maximum = path->maximum_active_paths ? path->maximum_active_paths : 1;
    bool rotated = (emitter->control_flags & gmr_control_path_rotation) != 0;
    emitter->path_cursor = 0;
    // The condition groups as (not rotated or staggered) ? 1 : maximum. With a maximum of 8,
    // rotated paths without a stagger start all 8 at once; a stagger starts one.
    emitter->active_paths = !rotated || path->path_rotation_stagger != 0.0f ? 1 : maximum;
    uint32_t block = gmr__add_path_state_block(stage, maximum);
    // path_block still holds the caller's gmr_INVALID here, so the caller has no block to undo.
    if (block == gmr_INVALID) return false;
    emitter->path_block = block;
    emitter->path_state_count = maximum;
    gmr_path_state* states = (gmr_path_state*)stage->path_state_blocks.data[block];
    emitter->path_states = states;
    // Clockwise emitters start at 0, others at the node count less 4: 10 nodes give 6.0. Paths of
    // 4 nodes or fewer start at 0, which keeps the subtraction from going below zero.
    float start = emitter->state_flags & gmr_state_grid_spawn_clockwise
                      ? 0.0f
                      : (path->path_node_count > 4 ? (float)(path->path_node_count - 4) : 0.0f);
    for (uint32_t i = 0; i < maximum; ++i) states[i] = {identity, start, 0.0f, -1};
    // Without rotation this is the single entry in state 0. With rotation the states are set back
    // to -1 below and handed out again under the cycle budget.
    states[0].state = 0;
    emitter->path_cycle_budget = path->maximum_path_cycles;
    emitter->path_timer = 0.0f;
    if (!rotated) return true;
    gmr_bool yaw_only = (path->path_flags & gmr_path_rotation_range_yaw_only) != 0;
    for (uint32_t i = 0; i < maximum; ++i) states[i].state = -1;
    for (uint32_t i = 0; i < emitter->active_paths; ++i) {
        gmr_quaternion rotation = gmr__random_rotation_in_cone(&stage->random, path->path_rotation_range,
                                                               path->path_rotation_pitch, path->path_rotation_yaw, yaw_only);
        states[i] = {gmr__pack_orientation(rotation), start, 0.0f, 0};
        // Each started entry uses up one cycle. With 4 active paths and a maximum of 3 cycles,
        // entries 0 to 2 stay in state 0 and entry 3 goes to -1. A maximum of 0 means no limit:
        // the budget is 0 from the start, but the second test leaves the entries running.
        if (emitter->path_cycle_budget)
            emitter->path_cycle_budget--;
        else if (path->maximum_path_cycles)
            states[i].state = -1;
    }
    return true;
}

//-----------------------------------------------------------------------------
// [SECTION] Particle emitters
//-----------------------------------------------------------------------------

struct gmr__add_context {
    // Working data for adding one effect. Children note here what they look for and what they
    // offer, and gmr__link_seekers pairs them once the child loop has ended.
    gmr_stage* stage;
    uint32_t effect;
    // Position among the handled children. Disabled, hidden and unknown children do not advance
    // it; a ribbon child passed over for lack of a ribbon record does.
    uint32_t sequence;
    gmr_vector<gmr_emitter_link> seekers;
    gmr_vector<gmr_emitter_link> sources;
};

static float gmr__image_frame_rate(const gmr_effect_descriptor* emitter, const gmr_emitter_properties* properties)
{
    // Written as a negated comparison so that a NaN frame count also gives 0, like a shape with a
    // single frame.
    if (!properties || !emitter->shape || !(emitter->shape->frame_count > 1.0f)) return 0.0f;
    return emitter->state_flags & gmr_state_image_animate ? properties->image_frame_rate : 0.0f;
}

// A slot from the free list, else the next one below the capacity; gmr_INVALID when full.
template <class T>
static uint32_t gmr__claim_state_slot(gmr_vector<uint32_t>* free_slots, gmr_vector<T>* states, uint32_t limit, bool* appended)
{
    *appended = false;
    if (free_slots->current_size) return free_slots->data[--free_slots->current_size];
    // Refusing to grow keeps pointers to running states valid during an add. The appended flag
    // tells gmr__unclaim_state_slot which way to undo the claim.
    if (states->current_size >= states->capacity || states->current_size >= limit) return gmr_INVALID;
    *appended = true;
    return states->current_size++;
}

template <class T>
static void gmr__unclaim_state_slot(gmr_vector<uint32_t>* free_slots, gmr_vector<T>* states, uint32_t slot, bool appended)
{
    // Shrinking is right only while the claimed slot is still the last one, which the insert lock
    // ensures between claim and undo.
    if (appended)
        states->current_size--;
    else
        free_slots->push_back(slot);
}

// Returns false when the emitter could not be added (no slot, bank or memory): the caller stops
// handling children, and nothing of this emitter stays behind.
static bool gmr__add_particle_emitter(gmr__add_context* context, gmr_effect_descriptor* descriptor)
{
    gmr_stage* stage = context->stage;
    bool appended;
    uint32_t index = gmr__claim_state_slot(&stage->free_emitter_slots, &stage->emitter_states, stage->max_emitter_count,
                                           &appended);
    if (index == gmr_INVALID) return false;

    const gmr_emitter_properties* properties = gmr_GetEmitterProperties(descriptor);
    bool source = (descriptor->state_flags & gmr_state_spawn_location_source) != 0;
    // Both banks are taken before the slot is cleared, and the location bank only for an emitter
    // that others spawn from.
    uint32_t bank = gmr__take_particle_bank(stage, descriptor->path_hash, descriptor->emitter_state_flags);
    uint32_t location_bank = gmr_INVALID;
    if (bank != gmr_INVALID && source) location_bank = gmr__take_spawn_location_bank(stage, descriptor->path_hash);

    gmr_emitter_state* emitter = &stage->emitter_states.data[index];
    memset((void*)emitter, 0, sizeof(*emitter));
    // Fills the head of the state in one copy, flags included. Assignments that replace copied
    // words have to come after it.
    memcpy((void*)emitter, &descriptor->loop_length, GMR_RUNNING_BLOCK_SIZE);
    emitter->descriptor = descriptor;
    // Stored before the check below because the release functions find the banks through the
    // emitter record.
    emitter->particle_bank = bank;
    emitter->spawn_location_bank = location_bank;
    gmr_effect_state* effect = &stage->effect_states.data[context->effect];
    // The append is tested last, so when this branch runs there is no entry in the effect's list
    // to take out.
    if (bank == gmr_INVALID || (source && location_bank == gmr_INVALID) ||
        !effect->emitters[stage->current_effect_list].push_back(index)) {
        // Whatever was taken goes back to the pools it came from.
        gmr__free_particle_bank(stage, emitter);
        gmr__free_spawn_location_bank(stage, emitter);
        gmr__unclaim_state_slot(&stage->free_emitter_slots, &stage->emitter_states, index, appended);
        return false;
    }
    effect->active_emitters++;

    emitter->image_frame_rate = gmr__image_frame_rate(descriptor, properties);
    emitter->gpu_group = gmr_INVALID;
    emitter->paired_key = 0;
    emitter->effect = context->effect;
    emitter->sequence = context->sequence;
    emitter->ribbon_source = gmr_INVALID;
    emitter->library = descriptor->library;
    emitter->control_flags = descriptor->control_flags | gmr_emitter_run_first_step;
    emitter->path_block = gmr_INVALID;
    emitter->rotation = gmr_quaternion{1.0f, 0.0f, 0.0f, 0.0f};
    emitter->captured_rotation = emitter->rotation;

    uint32_t emission = properties ? properties->emission_type : (uint32_t)gmr_emission_point;
    const gmr_emitter_path* path = gmr__library_path(descriptor->library, descriptor->path_index);
    // An emitter with path emission whose library has no such path is still added, just without
    // path states.
    if (emission == gmr_emission_path && path && !gmr__set_up_path_states(stage, emitter, path)) {
        // The index was the last one appended, so dropping the end of the list removes exactly
        // this emitter.
        effect->emitters[stage->current_effect_list].current_size--;
        effect->active_emitters--;
        gmr__free_particle_bank(stage, emitter);
        gmr__free_spawn_location_bank(stage, emitter);
        gmr__unclaim_state_slot(&stage->free_emitter_slots, &stage->emitter_states, index, appended);
        return false;
    }

    // The bit counts from either word. It has to be folded into state_flags before the links are
    // made, since gmr__link_seekers compares the flag on both ends.
    if ((emitter->control_flags | emitter->emitter_state_flags) & 0x2000u) emitter->state_flags |= gmr_state_relative_position;

    if (emitter->property_flags & gmr_property_run_on_gpu) {
        // Comes after the last step that can fail, so the group's emitter count needs no undoing.
        // Without a group the emitter stays, with gmr_INVALID as its group.
        uint32_t group = gmr__get_gpu_group(stage, emitter->motion_properties, emitter->max_life);
        emitter->gpu_group = group;
        if (group != gmr_INVALID) {
            stage->gpu_groups.data.data[group].capacity = GMR_GPU_GROUP_CAPACITY;
            stage->gpu_groups.data.data[group].emitter_count++;
        }
    }

    // A source is not entered as a seeker even if it names a partner, so links are one step deep
    // and chains do not form.
    if (!source) {
        if (properties && properties->paired_emitter_hash &&
            (emission == gmr_emission_other_emitter || emission == gmr_emission_spawn_on_ribbon))
            context->seekers.push_back({properties->paired_emitter_hash, index, gmr_descriptor_particle_emitter});
    } else {
        context->sources.push_back({descriptor->path_hash, index, gmr_descriptor_particle_emitter});
    }
    return true;
}

//-----------------------------------------------------------------------------
// [SECTION] Ribbon emitters
//-----------------------------------------------------------------------------

static bool gmr__add_ribbon_emitter(gmr__add_context* context, gmr_effect_descriptor* descriptor)
{
    gmr_stage* stage = context->stage;
    const gmr_ribbon_emitter_properties* ribbon = gmr_GetRibbonEmitterProperties(descriptor);
    const gmr_emitter_properties* properties = gmr_GetEmitterProperties(descriptor);
    // A ribbon emitter without its ribbon record cannot run; it is passed over like a disabled one.
    if (!ribbon) return true;

    bool appended;
    uint32_t index = gmr__claim_state_slot(&stage->free_ribbon_emitter_slots, &stage->ribbon_emitter_states,
                                           stage->max_emitter_count, &appended);
    if (index == gmr_INVALID) return false;
    gmr_ribbon_emitter_state* state = &stage->ribbon_emitter_states.data[index];
    // A recycled slot still owns its segment lists, and the memset would lose them. An appended
    // slot must not be freed here: its bytes may never have been initialised.
    if (!appended) {
        state->live_segments[0].free();
        state->live_segments[1].free();
    }
    memset((void*)state, 0, sizeof(*state));

    uint64_t key = gmr__ribbon_bucket_key(ribbon);
    uint32_t bucket_index = stage->ribbon_buckets.get_index(key);
    gmr_ribbon_bucket* bucket = bucket_index != gmr_INVALID ? &stage->ribbon_buckets.data.data[bucket_index]
                                                            : gmr__stage_insert_keyed_soa_record(stage, key, ribbon, 1);
    // A missing bucket turns into an invalid GPU slot, so the test below stops before it touches
    // the null list.
    uint32_t gpu = bucket ? gmr__pop_free_emitter_slot(stage) : gmr_INVALID;
    gmr_vector<uint32_t>* listed = bucket ? &bucket->emitters[stage->current_effect_list] : nullptr;
    if (gpu == gmr_INVALID || !listed->push_back(index)) {
        if (gpu != gmr_INVALID) stage->free_gpu_emitter_slots.push_back(gpu);
        gmr__unclaim_state_slot(&stage->free_ribbon_emitter_slots, &stage->ribbon_emitter_states, index, appended);
        return false;
    }
    // Ribbon emitters are counted in emitter_count, particle emitters in active_emitters.
    stage->effect_states.data[context->effect].emitter_count++;

    memcpy((void*)&state->loop_length, &descriptor->loop_length, GMR_RUNNING_BLOCK_SIZE);
    state->image_frame_rate = gmr__image_frame_rate(descriptor, properties);
    state->gpu_group = gmr_INVALID;
    state->segment_count = ribbon->ribbon_segment_count;
    state->bucket_key = key;
    state->gpu_emitter = gpu;
    state->descriptor = descriptor;
    state->library = descriptor->library;
    state->effect = context->effect;
    state->sequence = context->sequence;
    state->ribbon_flags = (uint8_t)descriptor->ribbon_flags;
    state->world_rotation = gmr_quaternion{1.0f, 0.0f, 0.0f, 0.0f};
    state->path_steps = 1;
    state->path_point_count = ribbon->ribbon_segment_count;
    state->path_point_start = gmr_INVALID;
    state->morph_path_point_start = gmr_INVALID;
    uint32_t emission = properties ? properties->emission_type : (uint32_t)gmr_emission_point;
    if (emission == gmr_emission_path) {
        gmr_graph_set* set = gmr_GetGraphSet(descriptor->library, descriptor->property_graph_set);
        state->path_steps = set ? gmr__get_graph_step_count(set) : 1;
        // Replaces the one-step default: 4 graph steps with 32 segments need 128 path points.
        state->path_point_count = state->path_steps * ribbon->ribbon_segment_count;
        // Emitters on the same resampled path share its points once the bucket has built them.
        uint32_t found = bucket->path_point_map.get_index(gmr__path_point_key(descriptor->path_index, state->path_steps));
        // The lookup gives a position in the map, and the value stored there is the first point.
        // While the points are not built yet the field keeps gmr_INVALID.
        if (found != gmr_INVALID) state->path_point_start = bucket->path_point_map.data.data[found];
        if (descriptor->ribbon_flags & gmr_ribbon_path_morph) {
            found = bucket->path_point_map.get_index(gmr__path_point_key(descriptor->second_path_index, state->path_steps));
            if (found != gmr_INVALID) state->morph_path_point_start = bucket->path_point_map.data.data[found];
        }
    }

    // Taken only now because claiming the GPU slot may have moved the array. A recycled record
    // still holds its previous emitter's values, hence the memset.
    gmr_gpu_emitter_state* record = &stage->gpu_emitters.data[gpu];
    memset((void*)record, 0, sizeof(*record));
    record->graph_index = descriptor->gpu_graph_index;
    record->shader_type = ribbon->ribbon_shader_type;
    record->fixed_angle_normal = gmr_vec3{ribbon->ribbon_fixed_angle_normal_x, ribbon->ribbon_fixed_angle_normal_y,
                                          ribbon->ribbon_fixed_angle_normal_z};

    if (!(state->state_flags & gmr_state_spawn_location_source)) {
        if (properties && emission == gmr_emission_other_emitter)
            context->seekers.push_back({properties->paired_emitter_hash, index, gmr_descriptor_ribbon_emitter});
    } else {
        context->sources.push_back({descriptor->path_hash, index, gmr_descriptor_ribbon_emitter});
    }
    return true;
}

//-----------------------------------------------------------------------------
// [SECTION] Adding an effect
//-----------------------------------------------------------------------------

static void gmr__link_seekers(gmr__add_context* context)
{
    gmr_stage* stage = context->stage;
    for (uint32_t s = 0; s < context->seekers.current_size; ++s) {
        const gmr_emitter_link* seeker = &context->seekers.data[s];
        // A ribbon seeker is collected but nothing reads a link from it.
        if (seeker->kind != gmr_descriptor_particle_emitter) continue;
        const gmr_emitter_link* source = nullptr;
        // The search stops at the first match, so if several sources carry the same key, the child
        // added first wins.
        for (uint32_t i = 0; i < context->sources.current_size && !source; ++i)
            if (context->sources.data[i].key == seeker->key) source = &context->sources.data[i];
        // A seeker without a partner keeps its defaults: no ribbon source, a paired key of 0 and
        // no spawn location bank.
        if (!source) continue;
        gmr_emitter_state* emitter = &stage->emitter_states.data[seeker->state];
        if (source->kind == gmr_descriptor_ribbon_emitter) {
            const gmr_ribbon_emitter_state* ribbon = &stage->ribbon_emitter_states.data[source->state];
            emitter->ribbon_source = source->state;
            emitter->paired_key = ribbon->bucket_key;
            // Set only when seeker and ribbon both use relative positions.
            if ((emitter->state_flags & ribbon->state_flags) & gmr_state_relative_position)
                emitter->control_flags |= gmr_emitter_run_relative_source;
        } else {
            // The seeker gets the source's bank number, so both work on the same spawn locations.
            emitter->spawn_location_bank = stage->emitter_states.data[source->state].spawn_location_bank;
        }
    }
}

uint32_t gmr_AddEffectToStage(gmr_stage* stage, gmr_effect_descriptor* effect)
{
    stage = gmr__stage_or_null(stage);
    if (!stage) return gmr_INVALID;
    return gmr__add_effect_to_stage(stage, effect, stage->current_effect_list, 0, 0.0f);
}

// Claims a slot, lists it, fills the state, queues a warm-up, adds the children and then links
// them. The returned index is the effect's handle for the setters. It is also returned when some
// children did not fit. The stage is not checked here; gmr_AddEffectToStage does that.
uint32_t gmr__add_effect_to_stage(gmr_stage* stage, gmr_effect_descriptor* descriptor, uint32_t effect_list,
                                  gmr_bool reserved_flag, float start_delay)
{
    GMR_PROFILE_ZONE("gmr__add_effect_to_stage");
    (void)reserved_flag;
    if (!gmr__has_tag(descriptor, gmr__KIND_DESCRIPTOR) || descriptor->type != gmr_descriptor_effect || effect_list > 1)
        return gmr_INVALID;
    // Held to the end, because slots, lists and banks are claimed in several steps that a second
    // adder must not interleave with.
    std::lock_guard<std::recursive_mutex> guard(stage->insert_lock);

    uint64_t claimed = gmr__pop_free_effect_slot(stage);
    uint32_t index = (uint32_t)claimed;
    if (index == gmr_INVALID) return gmr_INVALID;
    gmr_effect_list_entry entry;
    entry.index = index;
    uint32_t key_bits = (uint32_t)(claimed >> 32);
    memcpy(&entry.sort_key, &key_bits, sizeof(key_bits));
    if (!stage->effect_lists[effect_list].push_back(entry)) {
        // Goes back together with its sort key, so the next claim finds the slot as this one did.
        stage->free_effect_slots.push_back(entry);
        return gmr_INVALID;
    }

    gmr_effect_state* effect = &stage->effect_states.data[index];
    effect->descriptor = descriptor;
    effect->property_graph_set = descriptor->property_graph_set;
    effect->transform_graph_set = descriptor->transform_graph_set;
    effect->library = descriptor->library;
    effect->descriptor_id = descriptor->user_data;
    effect->update_callback = (gmr_effect_update_callback)(uintptr_t)descriptor->user_value;
    // A delay is time below zero: with start_delay 250 the effect begins at -250.
    effect->current_time = -start_delay;
    effect->age = -start_delay;
    effect->run_flags = 0;
    effect->draw_order_flags = descriptor->effect_flags;
    effect->position = gmr_vec3{0.0f, 0.0f, 0.0f};
    effect->idle_limit = 1000.0f;
    effect->idle_time = 0.0f;
    // Takes a number from the stage's generator even when the range is 0, so each added effect
    // shifts the random sequence for what follows.
    effect->noise_base_offset = gmr__random_unit(&stage->random) * descriptor->noise_base_offset_range;
    effect->sort_passes = descriptor->sort_passes;
    effect->instance_offset = gmr_INVALID;
    effect->active_emitters = 0;
    effect->emitter_count = 0;
    // Sets the size only: a recycled slot keeps the storage of its lists for the new emitters.
    effect->emitters[0].current_size = 0;
    effect->emitters[1].current_size = 0;
    effect->listed_emitters = 0;
    effect->rotation = gmr_quaternion{1.0f, 0.0f, 0.0f, 0.0f};
    effect->scale = 1.0f;

    // Has to follow the reset of run_flags, since queueing sets the pending bit there. A NaN time
    // fails this test, and an infinite one is turned away by the callee.
    if (descriptor->warmup_time > 0.0f) gmr__add_effect_warmup(stage, index, descriptor->warmup_time);

    gmr__add_context context = {};
    context.stage = stage;
    context.effect = index;
    for (uint32_t i = 0; i < descriptor->children.current_size; ++i) {
        gmr_effect_descriptor* child = descriptor->children.data[i];
        // Needs the enabled bit set and the hidden bit clear; masking both and comparing checks
        // the two at once.
        if (!child || (child->state_flags & (gmr_state_enabled | gmr_state_hidden)) != gmr_state_enabled) continue;
        bool added;
        if (child->type == gmr_descriptor_particle_emitter)
            added = gmr__add_particle_emitter(&context, child);
        else if (child->type == gmr_descriptor_ribbon_emitter)
            added = gmr__add_ribbon_emitter(&context, child);
        else
            continue;
        // The stage is out of slots, banks or memory. Children added so far stay and are still
        // linked below, so the effect runs with part of its emitters.
        if (!added) break;
        context.sequence++;
    }

    // Runs after the loop so that a seeker may stand before its source among the children.
    gmr__link_seekers(&context);
    effect->run_flags |= gmr_effect_run_new;
    context.seekers.free();
    context.sources.free();
    return index;
}

//-----------------------------------------------------------------------------
// [SECTION] Warm-ups
//-----------------------------------------------------------------------------

void gmr__add_effect_warmup(gmr_stage* stage, uint32_t index, float target_age)
{
    // Slots at or past the size were never initialised.
    if (index >= stage->effect_states.current_size || !isfinite(target_age)) return;
    // Queues the effect in warm-up list 0; nothing is simulated here. The pending bit stands for
    // one entry in that list, which keeps an effect from being listed twice.
    gmr_effect_state* effect = &stage->effect_states.data[index];
    gmr_vector<gmr_effect_advance_entry>* list = &stage->warmup_lists[0];
    if (!(effect->run_flags & gmr_effect_run_warmup_pending)) {
        // The bit follows a successful append only. Set after a failed one, it would send later
        // requests to the search below, which would find nothing to raise.
        if (list->push_back({index, target_age})) effect->run_flags |= gmr_effect_run_warmup_pending;
        return;
    }
    for (uint32_t i = 0; i < list->current_size; ++i)
        if (list->data[i].effect == index) {
            // Requests merge to the furthest age instead of adding up: with 500 pending, 300
            // changes nothing and 800 raises it to 800.
            if (target_age > list->data[i].target_age) list->data[i].target_age = target_age;
            return;
        }
}

void gmr_AdvanceEffect(gmr_stage* stage, uint32_t effect, float milliseconds)
{
    stage = gmr__stage_or_null(stage);
    if (!stage || effect >= stage->effect_states.current_size) return;
    // The negated comparison rejects NaN along with negative times.
    if (!(milliseconds >= 0.0f) || !isfinite(milliseconds)) return;
    std::lock_guard<std::recursive_mutex> guard(stage->insert_lock);
    // The target is an absolute time: 1000 ms asked for at a current time of 200 gives 1200, and
    // at -250, still in its delay, 750. A sum that overflows to infinity is dropped by the callee.
    gmr__add_effect_warmup(stage, effect, milliseconds + stage->effect_states.data[effect].current_time);
}

// gmr_control_internal.h - inside the particle control phase: the age and control work records,
// the control block of motion constants, force entries, and the passes that age, move and
// shape the particles four at a time.
//
// Index
//   Work records
//   Control block
//   Scheduling
//   Control passes
//   Motion set-up
//   Position update
//   Noise passes
//   Lane kernels shared with tests
#pragma once

#include "gmr_paths_internal.h"
#include "gmr_spawn_internal.h"


//-----------------------------------------------------------------------------
// Work records
//-----------------------------------------------------------------------------

// One per emitter and step: ages its particles and removes the dead ones.
struct gmr_age_work_entry {
    int32_t last_index; // bank size - 1; -1 when empty
    uint32_t emitter_index;
    uint32_t lane_end;  // a multiple of 4, counted from the group that holds the ring start
    uint32_t first_lane_offset;
    const gmr_emitter_motion_properties* motion_properties;
    const gmr_emitter_properties* emitter_properties;
    gmr_stage* stage;
    // A large bank is aged in lane slices on several workers (gmr_age_slice records placed right
    // after the entry); the slice that finishes last trims or compacts the bank. 0: not sliced.
    uint32_t slice_count;
    uint32_t slices_left; // atomic
    // Aged by the emitter's control items instead (each ages its own lanes right after moving
    // them): the items still to finish, and the lowest lane offset an item found alive ahead of
    // which every lane is dead (0xFFFFFFFF while none did). The item that finishes last trims or
    // compacts the bank. Both atomic; items_left 0: not aged by control items.
    uint32_t items_left;
    uint32_t first_live_lane;
};

// One lane range of a sliced age entry, with the number of dead lanes that lead it.
struct gmr_age_slice {
    gmr_age_work_entry* entry;
    uint32_t lane_begin;
    uint32_t lane_end;
    uint32_t leading_dead;
    uint32_t reserved;
};

// Fewest lanes of one age slice: a bank larger than this spreads its ageing over the threads in
// up to one slice each.
#define GMR_AGE_SLICE_LANES 4096u

// A bounded or noise force turned into particle space, broadcast to four lanes.
struct alignas(16) gmr_control_force_entry {
    float axis[3][4];
    float origin[3][4];
    float strength[4];
    float inverse_range[4];
    float param_a[4]; // vortex radial ratio, shockwave front, noise algorithm (u32 bits, lane 0)
    float param_b[4]; // vortex axial ratio
    const gmr_graph* profile;
    uint32_t flags;   // gmr_force_entry_*
};

enum : uint32_t {
    gmr_force_entry_profile_curved = 0x1,
    gmr_force_entry_profile_present = 0x2,
};

// One slice of at most `control_batch` particles of one emitter.
struct alignas(16) gmr_control_work_item {
    float path_nodes;
    uint32_t start;
    uint32_t end;
    uint32_t lane_end;
    uint32_t first_lane_offset;
    uint32_t sprites_before;
    uint32_t sprite_start;
    uint32_t layer_start;
    uint32_t effect_sprite_offset;
    uint32_t sprite_end;
    uint32_t emitter_index;
    gmr_stage* stage;
    gmr_graph_set* graph_set;
    uint32_t layer;
    const gmr_emitter_motion_properties* motion_properties;
    const gmr_emitter_properties* emitter_properties;
    gmr_generic_vector* sprite_buffer;
    gmr_vector<gmr_depth_index>* depth_list;
    gmr_emitter_path* path;
    uint8_t velocity_by_path;
    float effect_scale;
    float effect_stretch;
    float effect_intensity;
    float effect_noise;
    gmr_control_force_entry forces[gmr_MAX_FORCES];
    uint32_t force_entry_count;
    uint32_t force_type_first[5];
    uint32_t force_type_count[5];
    // The box around the sprites the item wrote (with effect bounds on); the driver folds it into
    // the emitter's once the items have run, so that concurrent items never share a box.
    gmr_vec3 bounds_min;
    gmr_vec3 bounds_max;
    uint32_t bounds_written;
    // Built but not yet handed to the workers: its lanes reach slots the spawn is still filling.
    uint32_t held;
    // The emitter's age entry when the item ages its own lanes after moving them, else null.
    gmr_age_work_entry* age;
};

// The control items of one emitter shared out by home, so that each thread moves the same part of
// the bank from step to step and finds it still in its own caches: the items, in bank order, fall
// into one group a thread; a thread takes the items of the group of its pool place from the front,
// and once that group is empty, items from the back of the group with most left. Followed by
// `group_count` atomic 64-bit ranges: the next item to take from the front in the low half, one
// past the last item left in the high half.
struct gmr_control_share {
    gmr_control_work_item* items;
    uint32_t group_count; // the pool's threads, the stage thread's included
    uint32_t item_count;
};

//-----------------------------------------------------------------------------
// Control block
//-----------------------------------------------------------------------------

// Control-block flags.
enum : uint32_t {
    gmr_control_block_velocity_curved = 0x1,
    gmr_control_block_velocity_oscillator = 0x2,
    gmr_control_block_weight_curved = 0x4,
    gmr_control_block_weight_oscillator = 0x8,
    gmr_control_block_turbulence_curved = 0x10,
    gmr_control_block_turbulence_oscillator = 0x20,
    gmr_control_block_resolution_curved = 0x40,
    gmr_control_block_resolution_oscillator = 0x80,
    gmr_control_block_randomness_curved = 0x100,
    gmr_control_block_randomness_oscillator = 0x200,
    gmr_control_block_noise_bias = 0x10000,
    gmr_control_block_forces = 0x20000,
    gmr_control_block_spawn_impulse = 0x40000,
    gmr_control_block_drag_variation = 0x80000,
    gmr_control_block_bounded_forces = 0x100000,
};

// Per-item constants of the motion passes, each in four lanes, and the working values one group
// of four particles passes between the position update and the noise passes.
struct alignas(16) gmr_control_block {
    // Working values of the group in hand.
    float graph_input[4]; // life fraction, or path fraction in the path-sampled form
    float position[3][4];
    float force[3][4];    // the accumulator forces and noise add to
    float noise_bias_direction[4];
    float noise_bias[4];
    float drag_factor_j[4];
    float drag_factor_k[4];
    float drag_factor_j_delta[4];
    float drag_factor_k_delta[4];
    float coverage_scale[4];
    float spawn_impulse[4];
    float spawn_impulse_variation[4];
    float velocity_adjuster[4];
    float effect_scale[4];
    float path_segments[4];
    float effect_noise[4];
    float emitter_size[3][4];
    float handle_offset[3][4];
    float motion_randomness_variation[4];
    uint32_t path_lane_constants[4];
    gmr_emitter_state* emitter_state;
    gmr_emitter_path* path;
    const gmr_graph* velocity_graph;
    const gmr_graph* weight_graph;
    const gmr_graph* turbulence_graph;
    const gmr_graph* noise_resolution_graph;
    const gmr_graph* motion_randomness_graph;
    gmr__easing_function_wide velocity_easing;
    gmr__easing_function_wide weight_easing;
    gmr__easing_function_wide turbulence_easing;
    gmr__easing_function_wide noise_resolution_easing;
    gmr__easing_function_wide motion_randomness_easing;
    float wind[3][4];
    uint32_t flags;
};

//-----------------------------------------------------------------------------
// Scheduling
//-----------------------------------------------------------------------------

// Lane end of a range: 4 x ceil(size / 4), plus one group when the first-lane offset pushes the
// last particle past it.
uint32_t gmr__age_lane_end(uint32_t size, uint32_t first_lane_offset);
// Fills the slices of a bank of `size` particles at `ring_start` (capacity a multiple of 4) into
// `out` (room for `room`); returns the number of slices. The scheduler's arithmetic, kept apart
// so that it can be checked over many ring starts and sizes.
uint32_t gmr__slice_control_range(uint32_t size, uint32_t ring_start, uint32_t capacity, uint32_t batch,
                                  gmr_control_work_item* out, uint32_t room);
// Particles of the next control item of a bank of `size` with `remaining` particles not yet in an
// item, for `threads` threads sharing the items and a stage batch of `batch` (a multiple of 4).
// A multiple of 4 between a quarter batch and the batch, shrinking towards the bank's end.
uint32_t gmr__control_item_particles(uint32_t size, int64_t remaining, uint32_t batch, uint32_t threads);
// Particles of every item of a bank of `size` shared out by home among `threads` threads: about an
// eighth of a thread's share, so that a thread out of work takes small pieces of another's, within
// a quarter batch and a batch.
uint32_t gmr__shared_item_particles(uint32_t size, uint32_t batch, uint32_t threads);
// The work function of a share, posted once an item.
void gmr__run_control_share(gmr_work_queue* queue, void* share);

// The emitter a control item runs.
inline gmr_emitter_state* gmr__emitter_of(const gmr_control_work_item* item)
{
    return &item->stage->emitter_states.data[item->emitter_index];
}

// The bank a control item walks, seen as a ring: the group slot of lane offset k is
// ((ring start & ~3) + k) mod capacity.
struct gmr_item_ring {
    gmr_particle_soa* bank;
    uint32_t base; // ring start rounded down to its group
    uint32_t capacity;
};

// False when the emitter has no bank, or its bank's capacity is no positive multiple of 4.
inline bool gmr__item_ring(gmr_stage* stage, const gmr_emitter_state* emitter, gmr_item_ring* ring)
{
    if (emitter->particle_bank >= stage->particle_bank_buffers.current_size) return false;
    const gmr_soa_buffer* buffer = &stage->particle_bank_buffers.data[emitter->particle_bank];
    if (buffer->capacity < 4 || (buffer->capacity & 3u)) return false;
    ring->bank = &stage->particle_banks[emitter->particle_bank];
    ring->base = buffer->start_index % buffer->capacity & ~3u;
    ring->capacity = buffer->capacity;
    return true;
}

inline uint32_t gmr__ring_slot(const gmr_item_ring* ring, uint32_t lane)
{
    return (uint32_t)(((uint64_t)ring->base + lane) % ring->capacity);
}

// The end of the item's lane offsets [start, end): at most one pass round the ring.
inline uint32_t gmr__lane_limit(const gmr_control_work_item* item, const gmr_item_ring* ring)
{
    const uint64_t limit = (uint64_t)item->start + ring->capacity;
    return (uint32_t)(item->lane_end < limit ? item->lane_end : limit);
}

//-----------------------------------------------------------------------------
// Control passes
//-----------------------------------------------------------------------------

void gmr__control_particles(gmr_work_queue* queue, void* item);
void gmr__control_particle_age(gmr_work_queue* queue, void* entry);
void gmr__control_particle_age_slice(gmr_work_queue* queue, void* slice);
// A control item followed by the ageing of its own lanes (the item's `age` entry).
void gmr__control_and_age_particles(gmr_work_queue* queue, void* item);
// Trims or compacts the bank once every control item of the entry has aged its lanes.
void gmr__finish_control_age(gmr_age_work_entry* entry);
void gmr__control_particle_uid(gmr_control_work_item* item);
void gmr__control_particle_uid_warmup(gmr_control_work_item* item);
void gmr__control_particle_capture_spawn_locations(gmr_work_queue* queue, gmr_control_work_item* item);
void gmr__control_particle_line_behaviour_kill(gmr_work_queue* queue, gmr_control_work_item* item);
void gmr__control_particle_line_behaviour_loop(gmr_work_queue* queue, gmr_control_work_item* item);
void gmr__control_particle_transform_warmup(gmr_work_queue* queue, gmr_control_work_item* item);
void gmr__control_particle_image_frame_warmup(gmr_work_queue* queue, gmr_control_work_item* item);
// Sprite output of a control item (gmr_sprite_output.cpp).
void gmr__control_particle_instances(gmr_work_queue* queue, gmr_control_work_item* item);

// A particle's loop count after one more restart: the low 8 bits, saturating at 255, never
// carrying into the flag bits.
inline uint32_t gmr__next_loop_count(uint32_t flags)
{
    const uint32_t count = flags & gmr_particle_restart_count_mask;
    return count < 255u ? count + 1u : 255u;
}
// The uid a restarting particle takes: the hash of uid XOR loop count.
inline uint32_t gmr__restart_uid(uint32_t uid, uint32_t loop_count) { return gmr__hash_uid(uid ^ loop_count); }

//-----------------------------------------------------------------------------
// Motion set-up
//-----------------------------------------------------------------------------

void gmr__setup_control_velocity(gmr_control_work_item* item, gmr_control_block* block);
void gmr__setup_control_weight(gmr_control_work_item* item, gmr_control_block* block);
void gmr__setup_control_forces(gmr_control_work_item* item, gmr_control_block* block);
void gmr__setup_noise_bias(gmr_control_work_item* item, gmr_control_block* block);
gmr_vec3 gmr__force_origin(const gmr_emitter_force* force, const gmr_emitter_state* emitter,
                           const gmr_effect_state* effect, gmr_quaternion conjugate_rotation, gmr_bool relative,
                           float effect_scale);

//-----------------------------------------------------------------------------
// Position update
//-----------------------------------------------------------------------------

// The six forms of the position update.
enum gmr_motion_form : uint32_t {
    gmr_motion_standard = 0,
    gmr_motion_path_sampled,
    gmr_motion_path_kill,
    gmr_motion_path_loop,
    gmr_motion_path_trajectory,
    gmr_motion_line_trajectory,
};

void gmr__update_particles_position(gmr_control_work_item* item, gmr_control_block* block, gmr_motion_form form);
// The standard and path-sampled forms through the portable lane type, for tests and benchmarks.
void gmr__update_particles_position_reference(gmr_control_work_item* item, gmr_control_block* block,
                                              gmr_motion_form form);
void gmr__accumulate_forces(uint32_t slot, gmr_stage* stage, gmr_particle_soa* bank, gmr_control_work_item* item,
                            gmr_control_block* block);
void gmr__place_particles_on_path(uint32_t slot, gmr_stage* stage, gmr_particle_soa* bank, gmr_control_block* block);

//-----------------------------------------------------------------------------
// Noise passes
//-----------------------------------------------------------------------------
// Each adds the flow of four particles to the block's force accumulator.

void gmr__particle_noise_white(const gmr_control_force_entry* force, gmr_particle_soa* bank, uint32_t slot,
                               gmr_control_block* block);
void gmr__particle_noise_simplex(const gmr_control_force_entry* force, gmr_particle_soa* bank, uint32_t slot,
                                 gmr_control_block* block);
void gmr__particle_noise_curl(const gmr_control_force_entry* force, gmr_particle_soa* bank, uint32_t slot,
                              gmr_control_block* block);
void gmr__particle_noise_value(const gmr_control_force_entry* force, gmr_particle_soa* bank, uint32_t slot,
                               gmr_control_block* block);
// The pass of an algorithm (1 white, 2 simplex, 3 curl, 4 value; others add nothing) in a lane
// type: gmr_float4/gmr_int4, or the portable scalar form as the reference.
template <class F4, class I4>
void gmr__particle_noise4(uint32_t algorithm, const gmr_control_force_entry* force, const gmr_particle_soa* bank,
                          uint32_t slot, gmr_control_block* block);

//-----------------------------------------------------------------------------
// Lane kernels shared with tests
//-----------------------------------------------------------------------------

// The easing curve of a graph on four lanes; a null easing leaves x as it is.
inline gmr_float4 gmr__apply_easing(gmr_float4 x, gmr__easing_function_wide easing) { return easing ? easing(x) : x; }
#if GMR_SIMD_SSE2
// The scalar form shares the four-lane easing curves: the references check the arithmetic around them.
inline gmr_float4_scalar gmr__apply_easing(gmr_float4_scalar x, gmr__easing_function_wide easing)
{
    gmr_float4_scalar out;
    gmr__f4_store(out.lane, gmr__apply_easing(gmr__f4_load(gmr_float4{}, x.lane), easing));
    return out;
}
#endif

// A compiled two-node graph at x: easing, straight line or Bezier, then the oscillator factor.
// A null graph gives 0.
template <class F4>
inline F4 gmr__overtime_value4(const gmr_graph* graph, gmr__easing_function_wide easing, F4 x)
{
    if (!graph) return gmr__f4_const<F4>(0.0f);
    return gmr__compiled_graph_value4(graph, gmr__apply_easing(x, easing));
}

// A force profile at s (clamped to at most 1): straight line or Bezier, no easing, no oscillator.
template <class F4>
inline F4 gmr__profile_value4(const gmr_graph* graph, uint32_t curved, F4 s)
{
    if (!graph) return gmr__f4_const<F4>(0.0f);
    return gmr__compiled_segment4(graph, curved != 0, gmr__f4_min(s, gmr__f4_const<F4>(1.0f)));
}

// The per-particle hash on four lanes.
template <class I4> inline I4 gmr__hash_uid4(I4 x)
{
    I4 h = gmr__i4_xor(x, gmr__i4_shift_right_logical<15>(x));
    h = gmr__i4_mul(h, gmr__i4_const<I4>((int32_t)0x85EBCA6Bu));
    h = gmr__i4_xor(h, gmr__i4_shift_right_logical<13>(h));
    h = gmr__i4_mul(h, gmr__i4_const<I4>((int32_t)0xC2B2AE35u));
    return gmr__i4_xor(h, gmr__i4_shift_right_logical<16>(h));
}

// A hash read as signed and scaled by 2^-32: [-0.5, 0.5).
template <class I4> inline auto gmr__hash_half4(I4 h)
{
    return gmr__f4_mul(gmr__i4_to_f4(h), gmr__f4_const<decltype(gmr__i4_to_f4(h))>(0x1p-32f));
}

// Whether a graph is curved, and whether its oscillator is active, as control-block flags.
inline uint32_t gmr__graph_shape_flags(const gmr_graph* graph, uint32_t curved_bit, uint32_t oscillator_bit)
{
    if (!graph) return 0;
    uint32_t flags = 0;
    if (gmr__graph_curved(graph)) flags |= curved_bit;
    if (gmr__oscillator_active(graph)) flags |= oscillator_bit;
    return flags;
}

inline void gmr__splat4(float out[4], float v) { out[0] = out[1] = out[2] = out[3] = v; }

// gmr_spawn_internal.h - inside the spawning pipeline: the spawn work entry, the per-step effect
// and emitter updates, spawn scheduling, emission shapes, the spawn attribute passes, the micro
// update, the frame driver, and the passes of the later phases the driver calls.
//
// Index
//   Spawn work entry and limits
//   Graph and random helpers
//   Four-lane kernels and their scalar references
//   Effect and emitter update
//   Spawn scheduling
//   Emission shapes
//   Spawn attribute passes and micro update
//   Frame driver
//   Passes of the later phases
#pragma once

#include "gmr_graph_internal.h"
#include "gmr_maths_internal.h"
#include "gmr_simd.h"
#include "gmr_stage_internal.h"

#include <string.h>

//-----------------------------------------------------------------------------
// Spawn work entry and limits
//-----------------------------------------------------------------------------

// One per emitter and step, kept in the stage's `spawn_work` byte vector, which is sized for
// every emitter before the step's first entry is made so that queued entries never move.
struct gmr_spawn_work_entry {
    gmr_random random;
    gmr_stage* stage;
    const gmr_emitter_motion_properties* motion_properties;
    const gmr_emitter_properties* emitter_properties;
    const float* effect_values;
    uint32_t emitter_index;
    uint32_t effect_index;
    uint32_t emission_type;
    uint32_t effect_flags;
    gmr_particle_soa* particles;
    uint32_t source_count;
    gmr_vector<gmr_depth_index>* depth_list;
    double spawn_interval;
    double first_spawn_time;
    uint32_t depth_start;
    uint32_t allowed_amount;
    uint32_t spawn_amount;
    uint32_t start_index;
    uint32_t buffer_index;
    float overall_scale;
    uint32_t uid_base;
    // Taken on the update thread when the entry is scheduled, so that workers never read the
    // stage's bank vectors.
    gmr_emitter_state* emitter;
    uint32_t bank_index;
    uint32_t bank_capacity;
    uint32_t ring_start;
    float frame_length; // ms
    // Set on a slice of a larger spawn, null otherwise: each pass starts from its stream's state at
    // the slice's first particle, and the age pass from that particle's age within the step.
    const gmr_random* streams;
    uint32_t spawn_total; // new particles of the whole spawn, spread evenly over the step
    float first_age;
    uint32_t spawn_first; // the slice's first particle within the whole spawn (0 for a whole entry)
    // A slice's own copy of the emitter's grid cursor at its first particle; null: the emitter's.
    float* grid_cursor;
    // A slice's own copy of the emitter's "Both Ways" alternation at its first particle; null: the
    // emitter's.
    float* direction_toggle;
};

// The random streams of the spawn passes that draw for every particle: the shape pass's (point,
// area, line, ellipse, cylinder, icosphere and path emitters) and the attribute passes'. The micro
// update draws every particle's splatter first and then every particle's direction from one
// stream: a slice starts the two parts apart, the direction's where the whole splatter part ends.
enum : uint32_t {
    gmr_stream_age,
    gmr_stream_micro_update,
    gmr_stream_weight,
    gmr_stream_noise,
    gmr_stream_image_frame,
    gmr_stream_size,
    gmr_stream_spin,
    gmr_stream_shape,
    gmr_stream_direction,
    gmr_stream_count
};

// One part of a large spawn, run as an entry of its own: the emitter's entry narrowed to a range
// of the new particles, with the start states of the streams and of the grid cursor.
struct gmr_spawn_slice {
    gmr_spawn_work_entry work;
    gmr_random streams[gmr_stream_count];
    float grid_cursor[3];
    float direction_toggle;
};
// New particles a slice holds at least: below this the hand-off costs more than the split saves.
#define GMR_SPAWN_SLICE_LEAST 128u

// Live particles a bank may hold: ids keep the slot in 20 bits, and the capacity (rounded up
// past the live rows and spare rows) must stay below 2^20.
#define GMR_BANK_LIVE_LIMIT ((1u << 20) - 16u)
// Random salts of the spawn passes.
enum : uint32_t {
    gmr_salt_age = 2,
    gmr_salt_image_frame = 3,
    gmr_salt_size = 5,
    gmr_salt_noise = 6,
    gmr_salt_spin = 8,
    gmr_salt_ribbon = 10,
    gmr_salt_line = 12,
    gmr_salt_area = 14,
    gmr_salt_ellipse = 16,
    gmr_salt_icosphere = 18,
    gmr_salt_cylinder = 19,
    gmr_salt_weight = 20,
    gmr_salt_micro_update = 24,
    gmr_salt_amount = 25,
    gmr_salt_path = 26,
};

// Emitter `control_flags` bits of spawning.
enum : uint32_t {
    gmr_emitter_run_stop_spawning = 0x8,
    gmr_emitter_run_expiring = 0x10,
    gmr_emitter_run_single_done = 0x20000,
    gmr_emitter_run_follow_camera = 0x100000,
    gmr_emitter_run_ribbon_rotation = 0x80000000u,
};
enum : uint32_t {
    gmr_effect_run_fixed_transform = 0x40,
    gmr_effect_run_fixed_scale = 0x100,
    gmr_effect_run_fixed_rotation = 0x200,
    gmr_effect_run_fixed_emitter_size = 0x400,
    gmr_effect_run_follow_camera = 0x100000,
};

// Positions in an effect's block of global values.
enum : uint32_t {
    gmr_global_life = 0,
    gmr_global_width,
    gmr_global_height,
    gmr_global_velocity,
    gmr_global_roll_spin,
    gmr_global_pitch_spin,
    gmr_global_yaw_spin,
    gmr_global_intensity,
    gmr_global_splatter,
    gmr_global_weight,
    gmr_global_emitter_width,
    gmr_global_emitter_height,
    gmr_global_emitter_depth,
    gmr_global_stretch,
    gmr_global_noise,
    gmr_global_overall_scale,
};

#define GMR_STAGE_THREAD_NAME "Glimmora Stage %u Update"
// The packed direction (0, 1, 0).
#define GMR_PACKED_UP 0x1FFFF9FFu

//-----------------------------------------------------------------------------
// Graph and random helpers
//-----------------------------------------------------------------------------

// The graph of a type in a set of the given kind, or null when the set or graph is missing.
inline const gmr_graph* gmr__graph_of(gmr_effect_library* library, uint32_t set_index, uint32_t kind, uint32_t type)
{
    uint32_t slot = gmr__graph_slot(type, kind);
    gmr_graph_set* set = gmr_GetGraphSet(library, set_index);
    if (!set || slot >= set->graphs.current_size) return nullptr;
    return &set->graphs.data[slot];
}

inline float gmr__graph_value_or_zero(const gmr_graph* graph, float frame, float s)
{
    return graph ? gmr__get_graph_value(graph, frame, s) : 0.0f;
}

// An emitter graph at the emitter's own frame.
inline float gmr__emitter_graph_value(const gmr_emitter_state* emitter, uint32_t type)
{
    return gmr__graph_value_or_zero(
        gmr__graph_of(emitter->library, emitter->property_graph_set, gmr_graph_set_emitter, type), emitter->age,
        emitter->oscillator_time);
}

// A pass's own stream: the entry's state salted with the emitter's sequence and the pass's salt.
inline gmr_random gmr__salted_random(gmr_random random, uint32_t sequence, uint32_t salt)
{
    uint64_t m = (uint64_t)sequence + salt;
    random.state0 *= m;
    random.state1 += m;
    return random;
}

// A pass's starting state: the slice's own, or the entry's salted stream.
inline gmr_random gmr__pass_random(const gmr_spawn_work_entry* work, uint32_t stream, uint32_t salt)
{
    return work->streams ? work->streams[stream] : gmr__salted_random(work->random, work->emitter->sequence, salt);
}

// The grid cursor the shape pass walks: the slice's own copy, or the emitter's.
inline float* gmr__spawn_cursor(const gmr_spawn_work_entry* work)
{
    return work->grid_cursor ? work->grid_cursor : work->emitter->grid_cursor;
}

// Whether the age pass gives every new particle the recording's loop length as its lifetime.
inline bool gmr__spawn_loop_life(const gmr_spawn_work_entry* work)
{
    return (work->emitter->control_flags & gmr_control_wrap_single_sprite) && (work->stage->flags & gmr_stage_loop_recording);
}

// Whether the weight pass draws: a weight B (not zero) with a variation V above zero.
inline bool gmr__weight_varies(float B, float V) { return B != 0.0f && V > 0.0f; }

// The 32-bit finalizer every per-particle hash uses.
inline uint32_t gmr__hash_uid(uint32_t x)
{
    uint32_t h = x ^ (x >> 15);
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    return h ^ (h >> 16);
}

// trunc(c x 511 + 511) per component, 10 bits each: x in bits 20-29, y 10-19, z 0-9.
inline uint32_t gmr__pack_spawn_direction(gmr_vec3 d)
{
    auto field = [](float c) { return (uint32_t)(int32_t)fmaf(c, 511.0f, 511.0f) & 0x3FFu; };
    return field(d.x) << 20 | field(d.y) << 10 | field(d.z);
}

// n / 511 - 1 per field.
inline gmr_vec3 gmr__unpack_spawn_direction(uint32_t packed)
{
    return gmr_vec3{(float)((packed >> 20) & 0x3FF) / 511.0f - 1.0f, (float)((packed >> 10) & 0x3FF) / 511.0f - 1.0f,
                    (float)(packed & 0x3FF) / 511.0f - 1.0f};
}

inline uint32_t gmr__bank_slot(const gmr_spawn_work_entry* work, uint32_t i)
{
    return (uint32_t)(((uint64_t)work->ring_start + work->start_index + i) % work->bank_capacity);
}

//-----------------------------------------------------------------------------
// Four-lane kernels and their scalar references
//-----------------------------------------------------------------------------

// What the common frame of the position passes needs, taken once per pass.
struct gmr_spawn_placement {
    gmr_quaternion rotation;
    gmr_vec3 handle;
    gmr_vec3 captured;
    gmr_vec3 world;
    float scale;
};

// World positions of four local points: rotation applied to (p + handle), times the scale, plus
// the position interpolated between the captured and current world positions at tau.
template <class F4>
void gmr__place_spawn_points4(const gmr_spawn_placement* placement, const float* px, const float* py, const float* pz,
                              const float* tau, float* out_x, float* out_y, float* out_z);
// Stores four local points at the bank slots of their first `lanes`: put in the world at their
// spawn times tau, or as they are when `place` is false.
inline void gmr__store_spawn_points4(gmr_particle_soa* bank, const uint32_t* slots, uint32_t lanes,
                                     const gmr_spawn_placement* placement, bool place, const float* px,
                                     const float* py, const float* pz, const float* tau)
{
    alignas(16) float wx[4], wy[4], wz[4];
    if (place) {
        gmr__place_spawn_points4<gmr_float4>(placement, px, py, pz, tau, wx, wy, wz);
    } else {
        memcpy(wx, px, sizeof(wx)), memcpy(wy, py, sizeof(wy)), memcpy(wz, pz, sizeof(wz));
    }
    for (uint32_t l = 0; l < lanes; ++l) {
        bank->position_x[slots[l]] = wx[l];
        bank->position_y[slots[l]] = wy[l];
        bank->position_z[slots[l]] = wz[l];
    }
}
// Inverse lifetimes and life fractions (age / lifetime) of four new particles.
template <class F4>
void gmr__spawn_life4(const float* age, const float* lifetime, float* inverse_max_age, float* life_fraction);
// A factor graph's value from its first two raw nodes at a source's life fraction x.
float gmr__two_node_factor(const gmr_graph* graph, float x);
// Launch speeds from four particle ids: I + 2u x J with u the signed id hash x 2^-32.
template <class I4, class F4>
void gmr__launch_speed4(const uint32_t* uid, float impulse, float variation, float* speed);

//-----------------------------------------------------------------------------
// Effect and emitter update
//-----------------------------------------------------------------------------

void gmr__update_effect(gmr_stage* stage, uint32_t effect);
void gmr__update_effect_state(gmr_stage* stage, uint32_t effect);
void gmr__update_emitter(gmr_work_queue* queue, gmr_spawn_work_entry* work);
void gmr__update_emitter_state(gmr_stage* stage, gmr_emitter_state* emitter, uint32_t effect, const float* values,
                               gmr_spawn_work_entry* work);
void gmr__update_effect_transform(gmr_vec3* out_angles, const gmr_vec3* local_angles, float* out_scale,
                                  gmr_vec3* out_position, const gmr_vec3* local_position, const gmr_vec3* local_offset,
                                  gmr_quaternion* out_rotation, const gmr_effect_state* parent);

//-----------------------------------------------------------------------------
// Spawn scheduling
//-----------------------------------------------------------------------------

// Makes room in `spawn_work` for one entry per emitter state; false when memory ran out.
bool gmr__reserve_spawn_work(gmr_stage* stage);
void gmr__simulate_effect_spawn(gmr_stage* stage, gmr_effect_list_entry entry, uint32_t buffer, uint32_t* counter);
uint32_t gmr__new_particles_needed(gmr_stage* stage, gmr_spawn_work_entry* work, uint32_t emitter,
                                   gmr_effect_state* effect, const gmr_emitter_properties* properties);
// True when the entry is to be queued on the worker pool now: the caller queues it once it has
// written the last of the emitter state the spawn passes read (its age above all).
bool gmr__spawn_particles(gmr_stage* stage, gmr_spawn_work_entry* work);
void gmr__do_spawn_work(gmr_work_queue* queue, void* work);
// Hands an entry's spawn to the worker pool: a large shape-emitter spawn as one slice a thread,
// every slice making exactly the particles the whole entry would, the rest as one entry.
void gmr__post_spawn_work(gmr_stage* stage, gmr_spawn_work_entry* work);
// Empties the step's slice records, with room for what the last step wanted.
void gmr__reset_spawn_slices(gmr_stage* stage);
// How a spawn's passes draw from their streams: a fixed count a particle, or, where a pass draws
// again until a condition holds, a count that only walking the draws tells.
struct gmr_spawn_draw_plan {
    uint32_t draws[gmr_stream_count]; // fixed draws a particle; 0 for a stream that is walked
    bool walk_lifetimes;              // lifetimes of 1 ms or less on the first draw keep it
    float life_base, life_variation;
    bool random_color; // one more age-stream draw a particle, after the lifetime's
    bool walk_shape;   // a cylinder filled by points drawn again until they fall inside
    float splatter;    // the splatter radius, drawn again until inside the ball; 0: none
};
// The spawn's plan; false when what a particle draws depends on more than its own draws (the
// spawn then runs as one entry).
bool gmr__spawn_draw_plan(const gmr_spawn_work_entry* work, gmr_spawn_draw_plan* plan);
// Walks of the draws that vary by particle, each taking exactly the draws its pass takes for
// `count` particles and writing nothing.
void gmr__walk_lifetime_draws(gmr_random* random, float L, float V, bool random_color, uint32_t count);
void gmr__walk_cylinder_fill_draws(const gmr_spawn_work_entry* work, gmr_random* random, uint32_t count);
void gmr__walk_splatter_draws(gmr_random* random, float radius, uint32_t count);

//-----------------------------------------------------------------------------
// Emission shapes
//-----------------------------------------------------------------------------

typedef void (*gmr_spawn_pass)(gmr_work_queue* queue, gmr_spawn_work_entry* work);

void gmr__spawn_particle_point(gmr_work_queue* queue, gmr_spawn_work_entry* work);
void gmr__spawn_particle_area(gmr_work_queue* queue, gmr_spawn_work_entry* work);
void gmr__spawn_particle_line(gmr_work_queue* queue, gmr_spawn_work_entry* work);
void gmr__spawn_particle_line_start(gmr_work_queue* queue, gmr_spawn_work_entry* work);
void gmr__spawn_particle_ellipsoid(gmr_work_queue* queue, gmr_spawn_work_entry* work);
void gmr__spawn_particle_cylinder(gmr_work_queue* queue, gmr_spawn_work_entry* work);
void gmr__spawn_particle_icosphere(gmr_work_queue* queue, gmr_spawn_work_entry* work);
void gmr__spawn_particle_icosphere_random(gmr_work_queue* queue, gmr_spawn_work_entry* work);
// The shape pass's stream for a slice: its salt, and the draws each particle takes from it (with
// `walk` set and no count when the count varies by particle: a cylinder filled by rejection);
// false when a path's copies turn or change within the step, or the emitter takes its places from
// other emitters.
uint32_t gmr__shape_stream_salt(uint32_t emission_type);
bool gmr__shape_draws_per_particle(const gmr_spawn_work_entry* work, uint32_t* draws, bool* walk);
// Moves a copy of the grid cursor past `count` particles of the entry's shape pass, step for step
// as the pass moves the emitter's.
void gmr__walk_spawn_cursor(const gmr_spawn_work_entry* work, float* cursor, uint32_t count);
// Icosphere level of a row count: trunc, clamped to 0..5 (negative or NaN gives 0).
uint32_t gmr__icosphere_level(float rows);
gmr_vec3 gmr__get_emission_direction(gmr_stage* stage, gmr_effect_library* library, gmr_random* random,
                                     gmr_emitter_state* emitter, float pitch, float yaw, gmr_vec3 position,
                                     gmr_vec3 reference);
// What the emission direction takes from its emitter and the pitch and yaw, the same for every
// particle of one spawn: made once per spawn entry, not once per particle.
struct gmr_emission_direction_setup {
    gmr_vec3 handle, size, world;
    float range;
    float cos_pitch, sin_pitch, cos_yaw, sin_yaw;
    uint32_t type, mode;
    bool relative;
    bool fixed; // every particle starts from `fixed_direction`, before the random cone
    gmr_vec3 fixed_direction;
    gmr_cone cone; // the random cone round `fixed_direction`, when fixed and the range is not zero
    float* toggle; // where "Both Ways" alternates: a slice's own copy, or null for the emitter's
};
gmr_emission_direction_setup gmr__emission_direction_setup(const gmr_emitter_state* emitter, float pitch, float yaw);
// Whether the emission direction pass turns each new particle in and out by turns ("Both Ways"),
// flipping the alternation once a particle; and where `count` flips leave it from `toggle`.
bool gmr__spawn_alternates_direction(const gmr_spawn_work_entry* work);
float gmr__flip_direction_toggle(float toggle, uint32_t count);
gmr_vec3 gmr__emission_direction(const gmr_emission_direction_setup* setup, gmr_random* random, gmr_emitter_state* emitter,
                                 gmr_vec3 position, gmr_vec3 reference);

//-----------------------------------------------------------------------------
// Spawn attribute passes and micro update
//-----------------------------------------------------------------------------

void gmr__spawn_particle_age(gmr_work_queue* queue, gmr_spawn_work_entry* work);
void gmr__spawn_particle_velocity(gmr_work_queue* queue, gmr_spawn_work_entry* work);
void gmr__spawn_particle_weight(gmr_work_queue* queue, gmr_spawn_work_entry* work);
void gmr__spawn_particle_noise(gmr_work_queue* queue, gmr_spawn_work_entry* work);
void gmr__spawn_particle_motion_randomness(gmr_work_queue* queue, gmr_spawn_work_entry* work);
void gmr__spawn_particle_image_frame(gmr_work_queue* queue, gmr_spawn_work_entry* work);
void gmr__spawn_particle_size(gmr_work_queue* queue, gmr_spawn_work_entry* work);
void gmr__spawn_particle_spin(gmr_work_queue* queue, gmr_spawn_work_entry* work);
void gmr__spawn_particle_micro_update(gmr_work_queue* queue, gmr_spawn_work_entry* work);

//-----------------------------------------------------------------------------
// Frame driver
//-----------------------------------------------------------------------------

void gmr__update_stage(gmr_stage* stage);
void gmr__stage_thread(gmr_stage* stage);

//-----------------------------------------------------------------------------
// Passes of the later phases
//-----------------------------------------------------------------------------
// The driver calls these in its fixed order; each does nothing until its phase is written.

void gmr__spawn_particle_path(gmr_work_queue* queue, gmr_spawn_work_entry* work);
// Whether a path spawn may be split, and then the draws each particle takes from the path pass's
// stream: a path used as a trajectory, or positions drawn (not walked in order) with no rotated
// copies and no copy renewed, started or retired in the step, so that nothing but a particle's own
// draws passes from one to the next.
bool gmr__path_draws_per_particle(const gmr_spawn_work_entry* work, uint32_t* draws);
// Where a path walked in order keeps its place (the current copy's, or the emitter's grid cursor
// without a path-state block), or null for any other spawn; and a copy of it moved past `count`
// particles, step for step as the path pass moves it.
float* gmr__path_walk_place(const gmr_spawn_work_entry* work);
void gmr__walk_path_place(const gmr_spawn_work_entry* work, float* place, uint32_t count);
void gmr__spawn_particle_path_start(gmr_work_queue* queue, gmr_spawn_work_entry* work);
void gmr__spawn_particle_other_emitter(gmr_work_queue* queue, gmr_spawn_work_entry* work);
void gmr__spawn_particle_other_emitter_single(gmr_work_queue* queue, gmr_spawn_work_entry* work);
void gmr__spawn_particle_other_ribbon_emitter(gmr_work_queue* queue, gmr_spawn_work_entry* work);
void gmr__reset_ribbon_buffer_requirements(gmr_stage* stage);
void gmr__update_ribbon_buffer_requirements(gmr_stage* stage);
void gmr__update_ribbon_bucket_emitters(gmr_work_queue* queue, void* work);
void gmr__control_ribbons(gmr_work_queue* queue, void* work);
void gmr__control_ribbons_ages(gmr_work_queue* queue, void* work);
void gmr__order_effect_sprites(gmr_stage* stage, uint32_t effect, uint32_t layer);
void gmr__simulate_emitter_control(gmr_stage* stage, uint32_t emitter, gmr_bool recording);
// Builds the step's control items while the spawn work runs, in the order the control phase
// would, and hands the workers those that touch only particles alive before the spawn; the rest
// wait for gmr__post_held_control once the spawn is over. False (nothing built) when the step
// does not allow it: the control phase then builds its items as usual.
bool gmr__start_control_beside_spawn(gmr_stage* stage, gmr_bool recording);
void gmr__post_held_control(gmr_stage* stage);
void gmr__simulate_emitter_age(gmr_stage* stage, uint32_t emitter);
void gmr__insertion_sort_depth(gmr_work_queue* queue, void* work);

// Work entries the driver makes for the ribbon and depth passes.
struct gmr_ribbon_bucket_work_entry {
    gmr_random random;
    gmr_stage* stage;
    gmr_ribbon_bucket* bucket;
    // Handed between the steps of one emitter's update.
    const float* effect_values;
    uint32_t emitter;
    uint32_t due;     // segments due this step
    uint32_t spawned; // segments the static spawn made
    uint32_t reserved;
};
struct gmr_ribbon_control_work_entry {
    gmr_stage* stage;
    gmr_ribbon_bucket* bucket;
    uint32_t segment_count; // live segments the pass visited
    uint32_t emitter;       // the ribbon emitter a per-emitter step works on
};
struct gmr_depth_sort_work_entry {
    gmr_bucket_array<gmr_particle_soa>* particle_banks;
    gmr_vector<gmr_depth_index>* depth_list;
    const gmr_vector<gmr_soa_buffer>* particle_bank_buffers; // bounds of the slots the ids name
};

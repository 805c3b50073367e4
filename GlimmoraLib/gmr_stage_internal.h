// gmr_stage_internal.h - inside the particle simulation: the stage record and its flags, the
// running records of effects and emitters, particle and spawn-location bank layouts, GPU
// particle groups, and the operations the stage's files share.
//
// Index
//   Flags and limits
//   Bank layouts and packed encodings
//   Running records
//   GPU particle groups
//   Stage record
//   Operations
#pragma once

#include "gmr_foundation_internal.h"
#include "gmr_model_internal.h"

#include <condition_variable>
#include <mutex>
#include <stddef.h>
#include <thread>

//-----------------------------------------------------------------------------
// Flags and limits
//-----------------------------------------------------------------------------

enum : uint32_t {
    gmr_stage_updating = 0x1,
    gmr_stage_flag_bit1 = 0x2,            // spawn suppression; also "stage flag 2" of recording
    gmr_stage_growable_sprites = 0x80,
    gmr_stage_loop_recording = 0x200,
    gmr_stage_synchronous = 0x1000,
    gmr_stage_double_buffered = 0x2000,
    gmr_stage_recording_lock = 0x4000,
    gmr_stage_uid_buffers = 0x8000,
    gmr_stage_effect_bounds = 0x20000,
    gmr_stage_sort_effects = 0x80000,
    gmr_stage_gpu_work = 0x100000,
    gmr_stage_warmup = 0x800000,
};

// Effect `run_flags` bits this layer sets or reads.
enum : uint32_t {
    gmr_effect_run_stop_spawning = 0x8,
    gmr_effect_run_expiring = 0x10,
    gmr_effect_run_new = 0x80,
    gmr_effect_run_simulating = 0x800,
    gmr_effect_run_warmup_pending = 0x1000,
};

// Emitter `control_flags` bits set when an emitter joins a stage.
enum : uint32_t {
    gmr_emitter_run_first_step = 0x80,
    gmr_emitter_run_relative_source = 0x80000000u, // both ends of a ribbon link are relative
};

#define GMR_STAGE_TAG 0x000171F8u
#define GMR_STAGE_MAX_FRAME_LENGTH 240.0f
// Ids pack a bank index above a 20-bit slot; index 4095 with the last slot would spell the
// removed-entry id 0xFFFFFFFF, so banks stop one short of the 12 bits.
#define GMR_MAX_BANKS 4095u
#define GMR_NEW_BANK_CAPACITY 100u
#define GMR_RIBBON_BUCKET_CAPACITY 10u
#define GMR_GPU_GROUP_CAPACITY 100000u
// A batch ring of one slot per 8 ms of life; absurd lifetimes stop here (a full ring folds new
// spawns into its newest batch, so a cap only coarsens retirement).
#define GMR_GPU_GROUP_MAX_BATCHES 65538u
#define GMR_STAGE_SPRITE_SIZE 48u
#define GMR_SPRITE_CAPTURE_SIZE 12u

//-----------------------------------------------------------------------------
// Bank layouts and packed encodings
//-----------------------------------------------------------------------------

// The 32 array pointers of a particle bank, in slot order.
struct gmr_particle_soa {
    uint32_t* uid;
    uint32_t* sprite_index;
    float* age;
    float* inverse_max_age;
    float* life_fraction;
    float* position_x;
    float* position_y;
    float* position_z;
    float* velocity_x;
    float* velocity_y;
    float* velocity_z;
    uint32_t* rotations; // 2D: roll as f32 bits; 3D: three 10-bit angles
    uint32_t* direction;
    uint64_t* orientation;
    uint32_t* depth_index;
    float* path_position;
    float* path_offset;
    uint32_t* flags;
    float* base_velocity;
    float* base_weight;
    float* base_size_x;
    float* base_size_y;
    float* noise_offset_x;
    float* noise_offset_y;
    float* noise_offset_z;
    float* noise_resolution;
    float* spin_roll;
    float* spin_pitch;
    float* spin_yaw;
    float* intensity_factor;
    float* random_color;
    float* image_frame;
};
static_assert(sizeof(gmr_particle_soa) == 32 * sizeof(void*), "32 array pointers");

// A sprite's link as the step that wrote it left it: its captured index and its frame word's link bit.
struct gmr_held_sprite_link {
    uint32_t captured_index;
    uint32_t linked; // gmr_SPRITE_LINKED or 0
};

// Particle `flags` bits.
enum : uint32_t {
    gmr_particle_restart_count_mask = 0xFF,
    gmr_particle_life_started = 0x100,
    gmr_particle_remove = 0x200,
};

// The eight arrays of a spawn-location bank, in slot order.
struct gmr_spawn_location_soa {
    float* position_x;
    float* position_y;
    float* position_z;
    float* start_position_x;
    float* start_position_y;
    float* start_position_z;
    float* life_fraction;
    float* spawn_count;
};
static_assert(sizeof(gmr_spawn_location_soa) == 8 * sizeof(void*), "8 array pointers");

#define GMR_PARTICLE_ARRAY_COUNT 32u
#define GMR_SPAWN_LOCATION_ARRAY_COUNT 8u
// Slot numbers of the particle arrays in arena order: hot per-step arrays first.
extern const uint8_t gmr__particle_arena_order[GMR_PARTICLE_ARRAY_COUNT];

// Lays out a bank's arrays over its pointer record and makes the first arena (capacity rounded
// up to the next multiple of 4, alignment 16, 4 spare rows). The emitter flags do not change the
// layout: every bank has all arrays. False when memory is exhausted, with no arena made.
bool gmr__init_particle_soa(gmr_soa_buffer* buffer, gmr_particle_soa* pointers, uint32_t capacity, uint32_t emitter_flags);
bool gmr__init_spawn_location_soa(gmr_soa_buffer* buffer, gmr_spawn_location_soa* pointers, uint32_t capacity);

// Unit direction as 10:10:10 (x bits 20-29, y 10-19, z 0-9); a field n reads as n / 511 - 1.
uint32_t gmr__pack_direction(gmr_vec3 direction);
gmr_vec3 gmr__unpack_direction(uint32_t packed);
// Unit quaternion as four signed 16-bit lanes of c x 32767: x lowest, then y, z, w highest.
uint64_t gmr__pack_orientation(gmr_quaternion q);
gmr_quaternion gmr__unpack_orientation(uint64_t packed);
// 3D rotation angles (radians) as three 10-bit fields: pitch bits 20-29, yaw 10-19, roll 0-9.
uint32_t gmr__pack_rotations(float pitch, float yaw, float roll);
// Each angle comes back in [-pi, pi), within one field step (2 pi / 511) of the packed angle's
// representative in that range.
gmr_vec3 gmr__unpack_rotations(uint32_t packed);

//-----------------------------------------------------------------------------
// Running records
//-----------------------------------------------------------------------------

struct gmr_stage;
typedef void (*gmr_effect_update_callback)(gmr_stage* stage, uint32_t effect);

struct gmr_effect_advance_entry {
    uint32_t effect;
    float target_age; // ms
};

// A particle's entry in its effect's depth list: id = bank << 20 | slot, 0xFFFFFFFF removed.
struct gmr_depth_index {
    uint32_t id;
    float depth;
};

struct gmr_path_state {
    uint64_t rotation; // packed like `orientation`
    float path_position;
    float rotation_timer; // ms
    int32_t state;        // -1 not started, 0 running
};

struct gmr_effect_state {
    float current_time; // ms within the current loop
    float age;          // ms since the start, never wrapped
    float idle_time;
    float idle_limit;
    uint32_t draw_order_flags;
    uint32_t run_flags;
    gmr_vec3 position;
    gmr_vec3 bounds_min;
    gmr_vec3 bounds_max;
    gmr_effect_library* library;
    gmr_effect_descriptor* descriptor;
    uint32_t property_graph_set;
    uint32_t transform_graph_set;
    uint64_t descriptor_id;
    gmr_effect_update_callback update_callback;
    float noise_base_offset;
    uint32_t sort_passes;
    uint32_t active_emitters;
    uint32_t emitter_count; // ribbon emitters that joined with the effect
    // Transform and global graph values of the step.
    gmr_quaternion rotation;
    float oscillator_time;
    gmr_vec3 translation;
    gmr_vec3 world_position;
    gmr_vec3 captured_position;
    gmr_vec3 local_rotation;
    gmr_vec3 world_rotation;
    alignas(16) float global_values[16];
    float scale;
    // Depth ordering and sprite placement.
    gmr_vector<gmr_depth_index> depth_lists[4][2];
    uint32_t layer_sprite_count[4];
    uint32_t layer_start[4];
    uint32_t layer_depth_count[4];
    uint32_t depth_buffer_index[4];
    uint32_t instance_offset;
    uint32_t instance_count;
    gmr_vector<uint32_t> emitters[2]; // by the stage's list index
    uint32_t listed_emitters;
};

struct gmr_emitter_state {
    // Copy of the descriptor's running-emitter block, reserved words put to use.
    float loop_length;
    float max_life;
    float image_end_frame;
    float delay_spawning;
    float image_frame_rate;
    uint32_t property_graph_set;
    uint32_t transform_graph_set;
    uint32_t path_index;
    uint32_t second_path_index;
    uint32_t motion_properties;
    uint32_t emitter_properties;
    uint32_t gpu_group;
    uint32_t sprite_properties;
    uint32_t reserved_word;
    uint64_t paired_key;
    gmr_image_data* shape;
    float angle_offset_pitch;
    float angle_offset_yaw;
    float angle_offset;
    uint32_t emitter_state_flags;
    uint32_t property_flags;
    uint32_t state_flags;
    // End of the copied block.
    float age;
    float oscillator_time;
    gmr_vec3 handle;
    gmr_vec3 local_position;
    gmr_vec3 world_position;
    gmr_vec3 captured_position;
    gmr_vec3 world_rotation;
    gmr_quaternion rotation;
    gmr_quaternion captured_rotation;
    gmr_vec3 emitter_size;
    gmr_vec3 bounds_min;
    gmr_vec3 bounds_max;
    float grid_cursor[3];
    uint32_t effect;
    uint32_t sprite_offset;
    uint32_t sequence;
    uint32_t spawn_location_bank;
    uint32_t ribbon_source;
    uint32_t particle_bank;
    uint32_t particle_count;
    gmr_effect_descriptor* descriptor;
    gmr_effect_library* library;
    uint32_t control_flags;
    gmr_path_state* path_states;
    uint32_t path_block;
    uint32_t path_cursor;
    float path_timer;
    uint32_t path_cycle_budget;
    uint32_t active_paths;
    uint32_t path_ring_start;
    uint32_t path_state_count; // entries of the path-state block
    // Spawn scheduling, carried from step to step (zero when the emitter joins).
    double spawn_timer;    // next spawn, in steps from the start of the next step
    double spawn_quantity; // particles per step
    double spawn_interval; // 1 / spawn_quantity of the last step
    uint32_t spawn_counter;
    float direction_toggle; // alternates the emission of "Both Ways"
    // Live particles before this step's spawn: the control phase may start on these while the
    // spawn fills the slots after them.
    uint32_t settled_count;
    // This step's control items age the particles too, each its own lanes: the age phase passes
    // the emitter by (and clears this).
    uint32_t aged_by_control;
};

struct gmr_lag_entry {
    float time;
    gmr_vec3 position;
    gmr_quaternion rotation;
};

struct gmr_ribbon_emitter_state {
    float age;
    float age_seconds;
    double spawn_accumulator;
    double spawn_rate;
    double spawn_interval;
    uint8_t ribbon_flags;
    gmr_vec3 local_position;
    gmr_vec3 world_position;
    gmr_vec3 previous_world_position;
    gmr_quaternion world_rotation;
    gmr_vec3 bounds_min;
    gmr_vec3 bounds_max;
    uint32_t gpu_emitter;
    // Copy of the descriptor's running-emitter block (the same words as gmr_emitter_state's head).
    alignas(8) float loop_length;
    float max_life;
    float image_end_frame;
    float delay_spawning;
    float image_frame_rate;
    uint32_t property_graph_set;
    uint32_t transform_graph_set;
    uint32_t path_index;
    uint32_t second_path_index;
    uint32_t ribbon_properties; // the descriptor's motion-properties word holds the ribbon record
    uint32_t emitter_properties;
    uint32_t gpu_group;
    uint32_t sprite_properties;
    uint32_t reserved_word;
    uint64_t paired_key;
    gmr_image_data* shape;
    float angle_offset_pitch;
    float angle_offset_yaw;
    float angle_offset;
    uint32_t emitter_state_flags;
    uint32_t property_flags;
    uint32_t state_flags;
    // End of the copied block.
    uint32_t sequence;
    uint32_t effect;
    uint32_t run_flags;
    uint32_t segment_count;
    int32_t live_segment_count;
    gmr_effect_descriptor* descriptor;
    gmr_effect_library* library;
    gmr_vector<uint32_t> live_segments[2];
    uint64_t bucket_key;
    uint32_t path_point_start;
    uint32_t morph_path_point_start;
    uint32_t path_point_count;
    uint32_t path_steps;
    gmr_vec3 emitter_size;
    gmr_vec3 handle;
    float lag_clock;
    float lag_span;
    uint32_t lag_newest;
    uint32_t lag_count;
    gmr_lag_entry lag_history[20];
    float lag_sample_x[16];
    float lag_sample_y[16];
    float lag_sample_z[16];
    uint64_t lag_sample_rotations[16];
};

//-----------------------------------------------------------------------------
// GPU particle groups
//-----------------------------------------------------------------------------

struct gmr_gpu_batch {
    float spawn_time; // stage time in ms
    uint32_t count;
};

// Particles that live on the GPU, born in batches and dying in birth order (one shared lifetime).
struct gmr_gpu_group {
    uint32_t key; // the emitters' motion-properties index
    float lifetime;
    uint32_t first_alive;
    uint32_t reserved;
    uint32_t alive_count;
    uint32_t capacity;
    uint64_t reserved2;
    gmr_vector<gmr_gpu_batch> batches; // ring; its size is batch_capacity
    uint32_t batch_start;
    uint32_t batch_count;
    uint32_t batch_capacity;
    uint32_t pending;
    uint32_t emitter_count;
};

//-----------------------------------------------------------------------------
// Stage record
//-----------------------------------------------------------------------------

// One entry of a link list of gmr__add_effect_to_stage: an emitter that spawns on another (a
// seeker) or one that others spawn on (a source).
struct gmr_emitter_link {
    uint64_t key;
    uint32_t state;
    uint32_t kind; // gmr_descriptor_particle_emitter or gmr_descriptor_ribbon_emitter
};

struct gmr_stage {
    uint32_t tag;
    gmr_vector<gmr_soa_buffer> particle_bank_buffers;
    gmr_bucket_array<gmr_particle_soa> particle_banks;
    gmr_vector<gmr_soa_buffer> spawn_location_buffers;
    gmr_bucket_array<gmr_spawn_location_soa> spawn_location_banks;
    gmr_storage_map<gmr_vector<uint32_t>> free_particle_banks;       // by emitter path hash
    gmr_storage_map<gmr_vector<uint32_t>> free_spawn_location_banks; // by emitter path hash
    // Bank slots whose arenas were released; reused before new banks are appended.
    gmr_vector<uint32_t> released_particle_banks;
    gmr_vector<uint32_t> released_spawn_location_banks;
    gmr_storage_map<gmr_ribbon_bucket> ribbon_buckets;
    gmr_storage_map<gmr_gpu_group> gpu_groups;
    gmr_vector<uint8_t> depth_sort_work;
    gmr_vector<uint8_t> spawn_work;
    gmr_vector<uint8_t> spawn_slices; // the step's spawn slices, which never move while queued
    uint32_t spawn_slices_wanted;     // slice records the last step had no room for
    int32_t spawn_entries_left;       // spawn entries handed out and not yet done (atomic)
    int64_t spawn_entries_end;        // when the latest of the step's counted spawn entries ended (atomic)
    void* update_owner;
    double elapsed_time;
    gmr_vector<uint8_t> ribbon_bucket_work;
    gmr_vector<uint8_t> control_work;
    gmr_vector<uint8_t> ribbon_control_work;
    gmr_vector<uint8_t> age_work;
    gmr_vector<gmr_effect_advance_entry> warmup_lists[2];
    gmr_vector<gmr_effect_list_entry> effect_lists[2];
    gmr_vector<uint32_t> emitter_list;
    gmr_vector<uint32_t> emitter_work;
    gmr_vector<gmr_effect_list_entry> free_effect_slots;
    gmr_vector<uint32_t> free_emitter_slots;
    gmr_vector<uint32_t> free_gpu_emitter_slots;
    gmr_vector<uint32_t> free_ribbon_emitter_slots;
    gmr_vector<uint32_t> free_path_state_slots;
    gmr_vector<void*> path_state_blocks; // its lock word guards appends
    gmr_vector<gmr_effect_state> effect_states;
    gmr_vector<gmr_emitter_state> emitter_states;
    gmr_vector<gmr_gpu_emitter_state> gpu_emitters;
    gmr_vector<gmr_ribbon_emitter_state> ribbon_emitter_states;
    gmr_vector<void*> spawn_work_list;
    gmr_vector<gmr_sprite_capture> sprite_uid_buffers[2][4];
    gmr_work_queue work_queue;
    gmr_stage_setup setup;
    gmr_generic_vector sprites; // 48-byte sprites, the four layers back to back
    // While a step that advances no time runs: the link of each of the last step's sprites (by its
    // place in `sprites`), which the particle keeps, so that it stays linked into the step before.
    gmr_vector<gmr_held_sprite_link> held_links;
    gmr_generic_vector layer_sprites[2][4];
    uint32_t sprite_buffer_index;
    uint32_t max_emitter_count;
    uint32_t layer_capacity[4];
    uint32_t current_effect_list;
    uint32_t ribbon_requirements[3];
    uint32_t ribbon_segment_total;
    uint32_t sprite_count;
    uint32_t layer_sprite_count[4];
    uint32_t ribbon_counter;
    uint32_t control_batch;
    std::recursive_mutex insert_lock;
    std::recursive_mutex update_lock;
    std::recursive_mutex thread_lock;
    std::condition_variable_any update_done;
    std::condition_variable_any wake_thread;
    std::thread thread_handle;
    uint8_t busy;            // the stage thread has an update to run or is running one
    uint8_t thread_running;
    uint8_t quit;
    uint8_t inline_running;  // an update runs on the thread that called gmr_UpdateStage
    uint8_t update_ending;   // the running update has reached its last phase: waiters watch, not sleep
    uint32_t stage_number;
    uint32_t lock_owner;
    gmr_random random;
    gmr_random ribbon_random;
    gmr_vec3 camera_vector;
    gmr_vec3 camera_position;
    uint32_t loop_frame;
    float loop_lifetime;
    float time;
    uint32_t flags;
    double frame_length;
    float max_frame_length;
    double update_time;
    alignas(16) float frame_length_wide[4];
    double frame_length_seconds;
    alignas(16) float frame_length_seconds_wide[4];
    // Where the last update's time went, in ns: the spawn phase (until its last entry ended when
    // control work runs beside it, with that control work otherwise), the rest of the control
    // phase (with the ageing that control items do), the age phase (emitters aged on their own)
    // and the whole update. Written by the update, read by benchmarks once it is over.
    struct {
        int64_t spawn, control, age, update;
        int64_t control_items; // the control items' own run time, summed over the threads (atomic)
    } phase_ns;
    uint32_t control_item_count;   // control items of the last update
    uint32_t control_beside_spawn; // control items of the last update handed out before its spawn ended
    uint32_t control_shared_count; // control items of the last update shared out by home
    uint32_t spawn_slice_count;    // spawn slices the last update handed out
    uint32_t aged_by_control_count; // emitters of the last update whose control items aged them
};

//-----------------------------------------------------------------------------
// Operations
//-----------------------------------------------------------------------------

// Stage (gmr_stage.cpp).
void gmr__init_stage(gmr_stage* stage, uint32_t max_emitters, uint8_t double_buffer_sprites, uint8_t option_bits,
                     uint8_t reserved_option, uint32_t control_batch_size);
void gmr__set_sprite_uid_buffers(gmr_stage* stage, gmr_bool on);
void gmr__wait_for_stage_update(gmr_stage* stage);
// For a caller that already holds thread_lock (recording).
void gmr__wait_for_stage_update_locked(gmr_stage* stage);
// Watches, holding no lock, for `until` (a read of a flag another thread sets) for at most
// `limit_ns`: pausing for the first `pause_ns` of it, yielding the processor after. A watch that
// runs out is no answer: the caller reads the flag again under thread_lock and sleeps on it.
bool gmr__watch_stage_flag(int64_t limit_ns, int64_t pause_ns, bool (*until)(const gmr_stage*), const gmr_stage* stage);
// Returns once the recording lock is free or held by the calling thread; thread_lock is released.
void gmr__wait_for_stage_unlock(gmr_stage* stage);
uint32_t gmr__current_thread_id();
// Frees a bucket's segment arena and lists (the bucket record itself stays).
void gmr__free_ribbon_bucket(gmr_ribbon_bucket* bucket);

// Adding effects (gmr_stage_add.cpp).
uint32_t gmr__add_effect_to_stage(gmr_stage* stage, gmr_effect_descriptor* effect, uint32_t effect_list,
                                  gmr_bool reserved_flag, float start_delay);
void gmr__add_effect_warmup(gmr_stage* stage, uint32_t effect, float target_age);
// Low 32 bits: the slot (gmr_INVALID when none); high 32 bits: the slot's kept sort key.
uint64_t gmr__pop_free_effect_slot(gmr_stage* stage);
uint32_t gmr__pop_free_emitter_slot(gmr_stage* stage);
// gmr_INVALID when memory is exhausted.
uint32_t gmr__add_path_state_block(gmr_stage* stage, uint32_t count);
// The bucket made, or null when memory is exhausted.
gmr_ribbon_bucket* gmr__stage_insert_keyed_soa_record(gmr_stage* stage, uint64_t key,
                                                      const gmr_ribbon_emitter_properties* ribbon_properties,
                                                      uint32_t ribbons);
// The key of a ribbon emitter's bucket: the 64-bit value of `active_segment_count` (low half) and
// the word stored after it (high half). A value, never an address, so bucket order repeats from
// run to run; emitters whose properties agree on both words share a bucket.
uint64_t gmr__ribbon_bucket_key(const gmr_ribbon_emitter_properties* properties);
// The key of a resampled path in a bucket's `path_point_map`.
inline uint64_t gmr__path_point_key(uint32_t path_index, uint32_t steps) { return (uint64_t)path_index << 32 | steps; }

// A random rotation inside a cone of angle `range` about the rotation yaw x pitch; with yaw only,
// a random yaw within the range. Advances the random state (no draw when range is 0 and not yaw only).
gmr_quaternion gmr__random_rotation_in_cone(gmr_random* random, float range, float pitch, float yaw, gmr_bool yaw_only);

// Particle banks (gmr_particle_banks.cpp).
void gmr__reset_particle_banks(gmr_stage* stage);
void gmr__reset_spawn_location_banks(gmr_stage* stage);
void gmr__free_particle_bank(gmr_stage* stage, gmr_emitter_state* emitter);
void gmr__free_spawn_location_bank(gmr_stage* stage, gmr_emitter_state* emitter);
// A bank for an emitter of the given path hash: its pool's last given-back bank (emptied), else
// a released slot laid out afresh, else a new bank. gmr_INVALID when memory is exhausted or
// every bank index is taken.
uint32_t gmr__take_particle_bank(gmr_stage* stage, uint64_t path_hash, uint32_t emitter_flags);
uint32_t gmr__take_spawn_location_bank(gmr_stage* stage, uint64_t path_hash);
// Frees every free-bank list of one kind and the map's storage.
void gmr__free_bank_pool(gmr_storage_map<gmr_vector<uint32_t>>* pool);

// GPU groups (gmr_gpu_groups.cpp).
// Finds or makes the group of {key, lifetime}; gmr_INVALID when memory is exhausted.
uint32_t gmr__get_gpu_group(gmr_stage* stage, uint32_t key, float lifetime);
void gmr__tick_gpu_groups(gmr_stage* stage, float time);
// Frees every group's batch ring; with `release` the map's storage as well, else it is emptied.
void gmr__free_gpu_groups(gmr_stage* stage, bool release);

inline gmr_stage* gmr__stage_or_null(gmr_stage* stage)
{
    return stage && stage->tag == GMR_STAGE_TAG ? stage : nullptr;
}

// gmr_ribbon_internal.h - inside the ribbons: ribbon-emitter run flags, the packed words of a
// segment, the per-emitter steps of the bucket work item, the static-ribbon spawn, the segment
// control passes and the lag profile.
//
// Index
//   Run flags and limits
//   Packed segment words
//   Emitter update
//   Static ribbons and segment control
#pragma once

#include "gmr_spawn_internal.h"

#include <atomic>

//-----------------------------------------------------------------------------
// Run flags and limits
//-----------------------------------------------------------------------------

// Ribbon-emitter `run_flags` bits.
enum : uint32_t {
    gmr_ribbon_run_stop_spawning = 0x8,   // from the effect
    gmr_ribbon_run_expiring = 0x10,       // from the effect
    gmr_ribbon_run_placed = 0x40,         // the emitter has a world position to move from
    gmr_ribbon_run_static_spawned = 0x20000,
    gmr_ribbon_run_follow_camera = 0x100000, // from the effect
};
#define GMR_RIBBON_NO_SPAWN (gmr_ribbon_run_stop_spawning | gmr_ribbon_run_static_spawned)

// Segment `flags` bits.
enum : uint32_t {
    gmr_segment_alive = 0x1,
    gmr_segment_relative = 0x2,
};

#define GMR_LAG_HISTORY 20u
#define GMR_LAG_SAMPLES 16u
// The lag clock restarts before f32 milliseconds lose their fraction.
#define GMR_LAG_CLOCK_WRAP 1000000.0f
// Shape frames of a segment's word 44 keep 13 bits.
#define GMR_SEGMENT_FRAME_MASK 0x1FFFu

//-----------------------------------------------------------------------------
// Packed segment words
//-----------------------------------------------------------------------------

// An overtime value as a signed 16-bit field of value x 32767 / 128, saturated to the field's
// range (not a number gives 0), in the low 16 bits.
inline uint32_t gmr__pack_ribbon_overtime(float value)
{
    float v = value * (32767.0f / 128.0f);
    if (!(v == v)) return 0;
    if (v > 32767.0f) v = 32767.0f;
    if (v < -32768.0f) v = -32768.0f;
    return (uint32_t)(uint16_t)(int16_t)v;
}

inline uint32_t gmr__pack_ribbon_overtime_pair(float low, float high)
{
    return gmr__pack_ribbon_overtime(low) | gmr__pack_ribbon_overtime(high) << 16;
}

// Word 44: bits 0-12 the shape frame, 13-15 zero, 16-23 the colour-ramp bitmap, 24-31 its row.
// `ramp` is a set's ramp id, (bitmap << 16) | row with the ownership bit ignored.
inline uint32_t gmr__ribbon_shape_word(uint32_t shape_frame, int32_t ramp)
{
    const uint32_t id = (uint32_t)ramp;
    return (shape_frame & GMR_SEGMENT_FRAME_MASK) | ((id >> 16) & 0xFFu) << 16 | (id & 0xFFu) << 24;
}

// A segment's uid, made like a particle's: the bucket's running count offset by its storage
// index, through the uid hash. Depends only on the bucket's own history, never on scheduling.
inline uint32_t gmr__ribbon_segment_uid(uint32_t bucket_index, uint32_t counter)
{
    return gmr__hash_uid(counter + bucket_index * 2654435769u);
}

// Adds to one of the stage's plain u32 counters from a worker; returns the value after the add.
inline uint32_t gmr__atomic_add(uint32_t* counter, uint32_t amount)
{
    return std::atomic_ref<uint32_t>(*counter).fetch_add(amount, std::memory_order_relaxed) + amount;
}

//-----------------------------------------------------------------------------
// Emitter update
//-----------------------------------------------------------------------------

void gmr__update_ribbon_emitter(uint32_t emitter, gmr_ribbon_bucket_work_entry* work);
void gmr__update_ribbon_emitter_state(gmr_stage* stage, gmr_ribbon_emitter_state* emitter, uint32_t emitter_index,
                                      const float* effect_values);
// Segments due this step; stores the rate and may prime the accumulator. Salts the entry's random.
uint32_t gmr__new_ribbons_needed(gmr_stage* stage, gmr_ribbon_bucket_work_entry* work, uint32_t emitter,
                                 gmr_effect_state* effect, const gmr_emitter_properties* properties);
// The step's count from the carried accumulator (0 to `due`; a single emitter is not capped).
uint32_t gmr__ribbon_spawn_count(gmr_ribbon_emitter_state* emitter, uint32_t due);
// Takes this step's lag history entry.
void gmr__record_ribbon_lag(gmr_ribbon_emitter_state* emitter, float frame_length);

//-----------------------------------------------------------------------------
// Static ribbons and segment control
//-----------------------------------------------------------------------------

// Spawns `work->due` segments along the emitter's path; the count made goes to `work->spawned`.
void gmr__spawn_static_ribbons(uint32_t emitter, gmr_ribbon_bucket_work_entry* work);
// The control passes run on the emitter named by the entry's `emitter`.
void gmr__control_ribbon_attributes(gmr_ribbon_control_work_entry* work);
void gmr__control_ribbon_hide(gmr_ribbon_control_work_entry* work);
void gmr__control_ribbon_path_age(gmr_ribbon_control_work_entry* work);
// Rebuilds the 16 lag samples from the history ring.
void gmr__build_ribbon_lag_profile(gmr_ribbon_emitter_state* emitter);
// The segment store's arrays of a bucket.
inline gmr_ribbon_segment_soa* gmr__segments(gmr_ribbon_bucket* bucket) { return &bucket->segment_arrays; }

// gmr_ribbon_emitters.cpp - the per-step update of ribbon emitters, one work item per bucket:
// transform, delay, size, the GPU emitter record, the lag history and the spawn timing that the
// static-ribbon spawn uses.
//
// Index
//   [SECTION] Bucket work item
//   [SECTION] Emitter update
//   [SECTION] Spawn amount and timing
//   [SECTION] Lag history

#include "gmr_ribbon_internal.h"

#include <float.h>
#include <math.h>

//-----------------------------------------------------------------------------
// [SECTION] Bucket work item
//-----------------------------------------------------------------------------

// An emitter leaves with its effect; segments it still owns go back to the bucket so that no slot
// stays marked alive with nobody to age it.
static void gmr__retire_ribbon_emitter(gmr_stage* stage, gmr_ribbon_bucket* bucket, uint32_t index)
{
    gmr_ribbon_emitter_state* emitter = &stage->ribbon_emitter_states.data[index];
    // Takes the list of the step being processed. Emptying it below also keeps a later pass from
    // handing the same slots back a second time.
    gmr_vector<uint32_t>* live = &emitter->live_segments[stage->current_effect_list & 1];
    gmr_ribbon_segment_soa* segments = gmr__segments(bucket);
    for (uint32_t i = 0; i < live->current_size; ++i) {
        const uint32_t slot = live->data[i];
        // An index outside the store is skipped, as clearing its flag would write past the segment
        // array.
        if (slot >= bucket->segment_store.current_size) continue;
        segments->segments[slot].flags &= ~(uint32_t)gmr_segment_alive;
        bucket->free_segments.push_back(slot);
        // The count is unsigned, so the test keeps it from wrapping below zero.
        if (bucket->live_segments) bucket->live_segments--;
    }
    live->current_size = 0;
    emitter->live_segment_count = 0;
    // The two free lists belong to the stage and are shared by the bucket work items, while the
    // segment list above belongs to one bucket. Only this part needs the lock.
    std::lock_guard<std::recursive_mutex> guard(stage->insert_lock);
    if (emitter->gpu_emitter != gmr_INVALID) stage->free_gpu_emitter_slots.push_back(emitter->gpu_emitter);
    stage->free_ribbon_emitter_slots.push_back(index);
}

// Reads the bucket's current emitter list and builds the other one for the next step, so the list
// being walked never changes under the loop. An emitter that isn't expiring is carried over; an
// expiring one gets this last update and is then retired. A warm-up step does neither, so the same
// list can be walked again, but it still fills `updated_emitters`.
void gmr__update_ribbon_bucket_emitters(gmr_work_queue*, void* data)
{
    GMR_PROFILE_ZONE("gmr__update_ribbon_bucket_emitters");
    gmr_ribbon_bucket_work_entry* work = (gmr_ribbon_bucket_work_entry*)data;
    gmr_stage* stage = work->stage;
    gmr_ribbon_bucket* bucket = work->bucket;
    const uint32_t current = stage->current_effect_list & 1;
    const bool warmup = (stage->flags & gmr_stage_warmup) != 0;
    const gmr_vector<uint32_t>* list = &bucket->emitters[current];
    for (uint32_t i = 0; i < list->current_size; ++i) {
        const uint32_t index = list->data[i];
        if (index >= stage->ribbon_emitter_states.current_size) continue;
        gmr_ribbon_emitter_state* emitter = &stage->ribbon_emitter_states.data[index];
        if (emitter->effect >= stage->effect_states.current_size) continue;
        const gmr_effect_state* effect = &stage->effect_states.data[emitter->effect];
        // During warm-up only the simulating effects advance. The emitters skipped here stay in
        // the current list, because warm-up carries nothing over.
        if (warmup && !(effect->run_flags & gmr_effect_run_simulating)) continue;

        gmr__update_ribbon_emitter(index, work);
        if (!(effect->run_flags & gmr_effect_run_expiring)) {
            if (!warmup) bucket->emitters[current ^ 1].push_back(index);
            bucket->updated_emitters.push_back(index);
        } else if (!warmup) {
            gmr__retire_ribbon_emitter(stage, bucket, index);
        }
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Emitter update
//-----------------------------------------------------------------------------

static inline float gmr__ribbon_graph(const gmr_ribbon_emitter_state* emitter, uint32_t type)
{
    return gmr__graph_value_or_zero(
        gmr__graph_of(emitter->library, emitter->property_graph_set, gmr_graph_set_ribbon, type), emitter->age,
        emitter->age_seconds);
}

void gmr__update_ribbon_emitter_state(gmr_stage*, gmr_ribbon_emitter_state* emitter, uint32_t, const float* values)
{
    GMR_PROFILE_ZONE("gmr__update_ribbon_emitter_state");
    // An inverted box, with its minimum above its maximum: the first point merged in by min and
    // max replaces both ends.
    emitter->bounds_min = gmr_vec3{FLT_MAX, FLT_MAX, FLT_MAX};
    emitter->bounds_max = gmr_vec3{-FLT_MAX, -FLT_MAX, -FLT_MAX};
    // Each axis is the emitter's own graph at its present age times the effect's multiplier for
    // that axis, so a zero in either gives a zero size.
    emitter->emitter_size = gmr_vec3{gmr__ribbon_graph(emitter, gmr_graph_property_emitter_width) * values[gmr_global_emitter_width],
                                     gmr__ribbon_graph(emitter, gmr_graph_property_emitter_height) * values[gmr_global_emitter_height],
                                     gmr__ribbon_graph(emitter, gmr_graph_property_emitter_depth) * values[gmr_global_emitter_depth]};
    // The handle stays at the origin when there is no descriptor or the emitter centres itself;
    // otherwise the descriptor's handle replaces it.
    emitter->handle = gmr_vec3{0.0f, 0.0f, 0.0f};
    const gmr_effect_descriptor* descriptor = emitter->descriptor;
    if (descriptor && !(emitter->state_flags & gmr_state_emitter_handle_auto_center))
        emitter->handle = gmr_vec3{descriptor->emitter_handle_x, descriptor->emitter_handle_y, descriptor->emitter_handle_z};
}

static void gmr__copy_lag_profile(const gmr_ribbon_emitter_state* emitter, gmr_gpu_emitter_state* record)
{
    // The record holds all x values, then all y, then all z. With 16 samples, y starts at element
    // 16 and z at element 32.
    memcpy(record->lag_positions, emitter->lag_sample_x, sizeof(emitter->lag_sample_x));
    memcpy(record->lag_positions + GMR_LAG_SAMPLES, emitter->lag_sample_y, sizeof(emitter->lag_sample_y));
    memcpy(record->lag_positions + 2 * GMR_LAG_SAMPLES, emitter->lag_sample_z, sizeof(emitter->lag_sample_z));
    memcpy(record->lag_rotations, emitter->lag_sample_rotations, sizeof(emitter->lag_sample_rotations));
}

// Runs one emitter through one step, with its age held at the start of the step until the end.
// Placement comes first, then the spawn rate, the GPU record and lag, the count to spawn and the
// static spawn; only then does the age move on. The order matters because later parts read what
// earlier ones stored in the emitter.
void gmr__update_ribbon_emitter(uint32_t index, gmr_ribbon_bucket_work_entry* work)
{
    GMR_PROFILE_ZONE("gmr__update_ribbon_emitter");
    gmr_stage* stage = work->stage;
    gmr_ribbon_emitter_state* emitter = &stage->ribbon_emitter_states.data[index];
    gmr_effect_state* effect = &stage->effect_states.data[emitter->effect];
    const uint32_t current = stage->current_effect_list & 1;
    work->emitter = index;
    // Cleared before the delay check, so an emitter that is still waiting leaves no count from the
    // emitter handled before it.
    work->due = work->spawned = 0;

    emitter->live_segments[current ^ 1].current_size = 0;
    // Copied before the delay check, so a waiting emitter learns that its effect is ending too.
    emitter->run_flags |= effect->run_flags & gmr_effect_run_expiring;
    const float t = emitter->age;
    auto transform = [&](uint32_t type, float s) {
        return gmr__graph_value_or_zero(gmr__graph_of(emitter->library, emitter->transform_graph_set, 3, type), t, s);
    };
    const float tx = transform(gmr_graph_transform_translate_x, emitter->age_seconds);
    const float ty = transform(gmr_graph_transform_translate_y, emitter->age_seconds);
    const float tz = transform(gmr_graph_transform_translate_z, emitter->age_seconds);
    // Saved before the delay check as well: while the emitter waits, its position doesn't change
    // and the two stay equal.
    emitter->previous_world_position = emitter->world_position;
    emitter->age_seconds = t / 1000.0f;
    const float roll = transform(gmr_graph_transform_roll, emitter->age_seconds);
    const float pitch = transform(gmr_graph_transform_pitch, emitter->age_seconds);
    const float yaw = transform(gmr_graph_transform_yaw, emitter->age_seconds);

    // Returning here skips the age advance at the end, so the emitter's age stands still while it
    // waits. The test is strict: a delay of 100 is over when the effect's time reaches 100.
    if (emitter->delay_spawning > effect->current_time) {
        // Waiting keeps the effect alive; buckets of one effect count at once.
        gmr__atomic_add(&effect->active_emitters, 1);
        return;
    }

    const gmr_emitter_properties* properties = gmr_GetEmitterProperties(emitter->descriptor);
    const gmr_ribbon_emitter_properties* ribbon = gmr_GetRibbonEmitterProperties(emitter->descriptor);
    const uint32_t type = properties ? properties->emission_type : (uint32_t)gmr_emission_point;
    // Effect bits are merged in unchanged and later tested under their ribbon names, so both sets
    // of flags must keep them at the same positions. They are only added here, never cleared.
    emitter->run_flags |= effect->run_flags & gmr_effect_run_follow_camera;
    // An emitter fed by another emitter doesn't take the stop flag, so stopping the effect doesn't
    // end its spawning through this bit.
    if (type != gmr_emission_other_emitter) emitter->run_flags |= effect->run_flags & gmr_effect_run_stop_spawning;

    emitter->world_rotation = gmr_QuaternionMultiply(gmr_QuaternionFromEuler(pitch, yaw, roll), effect->rotation);
    // The translation graphs and the local position are added first and then turned by the
    // effect's rotation alone. The emitter's own rotation changes its orientation, not where it
    // sits.
    const gmr_vec3 offset = gmr_QuaternionRotateVec3(
        effect->rotation, gmr_vec3{tx + emitter->local_position.x, ty + emitter->local_position.y, tz + emitter->local_position.z});
    emitter->world_position = gmr_vec3{effect->world_position.x + offset.x, effect->world_position.y + offset.y,
                                       effect->world_position.z + offset.z};
    // The first placement and a camera-bound effect have nothing to move from.
    if (!(emitter->run_flags & gmr_ribbon_run_placed) || (emitter->run_flags & gmr_ribbon_run_follow_camera))
        emitter->previous_world_position = emitter->world_position;
    // Must stay after the test above; set earlier, the first step would appear to move from
    // whatever position the state held before.
    emitter->run_flags |= gmr_ribbon_run_placed;

    work->effect_values = effect->global_values;
    gmr__update_ribbon_emitter_state(stage, emitter, index, effect->global_values);
    // Has to run before gmr__ribbon_spawn_count, which reads the `spawn_rate` and accumulator left
    // here. The result is an upper limit for that call, not yet the number to spawn.
    const uint32_t due = gmr__new_ribbons_needed(stage, work, index, effect, properties);

    // An emitter whose slot lies outside the GPU table writes to this local record, which is
    // dropped on return. The code below then needs no separate path for it.
    gmr_gpu_emitter_state scratch;
    gmr_gpu_emitter_state* record =
        emitter->gpu_emitter < stage->gpu_emitters.current_size ? &stage->gpu_emitters.data[emitter->gpu_emitter] : &scratch;
    // Only a relative emitter gives the record its position. For the others both positions are
    // zero, so the record shows no movement between steps.
    const bool relative = (emitter->state_flags & gmr_state_relative_position) != 0;
    const gmr_vec3 zero = {0.0f, 0.0f, 0.0f};
    record->position = relative ? emitter->world_position : zero;
    record->previous_position = relative ? emitter->previous_world_position : zero;

    const float frame = (float)stage->frame_length;
    if ((emitter->ribbon_flags & gmr_ribbon_lag) && relative && ribbon) {
        // The history has to cover the lag time plus the step itself: a 16 ms step with a lag of
        // 300 gives 316. The span is set first because the recording spaces its entries by it, and
        // the profile must be rebuilt from the ring before it is copied.
        emitter->lag_span = frame + ribbon->ribbon_lag_time;
        gmr__record_ribbon_lag(emitter, frame);
        gmr__build_ribbon_lag_profile(emitter);
        gmr__copy_lag_profile(emitter, record);
        record->lag_time = ribbon->ribbon_lag_time;
        record->lag_span = emitter->lag_span;
    } else {
        // A history left from an earlier run of lag would be stale when lag comes back.
        emitter->lag_clock = 0.0f;
        emitter->lag_count = 0;
        record->lag_time = 0.0f;
        record->lag_span = 0.0f;
    }

    if (ribbon) {
        record->noise[0] = ribbon->ribbon_noise_frequency;
        record->noise[1] = ribbon->ribbon_noise_speed;
        record->noise[2] = ribbon->ribbon_noise_phase_range;
        record->noise[3] = ribbon->ribbon_noise_lock_rate;
        // The algorithm takes the low four bits and the octaves the bits above, so 3 octaves with
        // algorithm 2 give 50. A word of zero means that noise is off, though the four parameters
        // are still written.
        record->noise_word = (emitter->ribbon_flags & gmr_ribbon_noise)
                                 ? ribbon->ribbon_noise_octaves << 4 | ribbon->ribbon_noise_algorithm
                                 : 0u;
    }
    record->path_point_count = emitter->path_point_count;
    record->rotation = gmr__pack_orientation(emitter->world_rotation);
    record->effect_word = (uint32_t)effect->descriptor_id;

    work->due = gmr__ribbon_spawn_count(emitter, due);
    // Once the static-spawned bit is set this is skipped, and both count functions give 0 as well,
    // because the bit is part of GMR_RIBBON_NO_SPAWN.
    if (type == gmr_emission_path && (emitter->ribbon_flags & gmr_ribbon_static_ribbon) &&
        !(emitter->run_flags & gmr_ribbon_run_static_spawned))
        gmr__spawn_static_ribbons(index, work);

    // The age moves only now, which is what lets gmr__new_ribbons_needed recognise a first step by
    // an age of 0.
    emitter->age += frame;
    // Subtracting the length keeps the remainder: with a loop of 1000, age 990 plus a step of 16
    // becomes 6, not 0.
    if (emitter->loop_length != 0.0f && emitter->age > emitter->loop_length) emitter->age -= emitter->loop_length;
    record->age = emitter->age;
    record->morph_path_point_start = emitter->morph_path_point_start;
    // Past its delay, an emitter counts towards its effect only while its current list holds
    // segments.
    if (emitter->live_segments[current].current_size) gmr__atomic_add(&effect->active_emitters, 1);
}

//-----------------------------------------------------------------------------
// [SECTION] Spawn amount and timing
//-----------------------------------------------------------------------------

// Counts past this are not segments anyone can hold; they only guard the conversions.
#define GMR_RIBBON_COUNT_LIMIT (1u << 24)

static inline uint32_t gmr__ribbon_count(double n)
{
    // Written as a negated test so that a value that is not a number also gives 0.
    if (!(n > 0.0)) return 0;
    // The limit is applied before the cast, because converting a double too large for the integer
    // type is undefined.
    return n >= (double)GMR_RIBBON_COUNT_LIMIT ? GMR_RIBBON_COUNT_LIMIT : (uint32_t)n;
}

uint32_t gmr__new_ribbons_needed(gmr_stage* stage, gmr_ribbon_bucket_work_entry* work, uint32_t index,
                                 gmr_effect_state* effect, const gmr_emitter_properties* properties)
{
    GMR_PROFILE_ZONE("gmr__new_ribbons_needed");
    gmr_ribbon_emitter_state* emitter = &stage->ribbon_emitter_states.data[index];
    // The generator sits in the work entry, not in the stage, so drawing from it needs no lock.
    // The emitter's sequence is mixed in before the first draw below.
    const uint64_t m = (uint64_t)emitter->sequence + gmr_salt_amount;
    work->random.state0 *= m;
    work->random.state1 += m;

    const bool single = (emitter->state_flags & gmr_state_single) != 0;
    double rate = 0.0;
    if (properties) {
        if (single) {
            // For a single emitter this is the size of the whole burst, not a rate: amount 5 and
            // variation 4 with a draw of 0.5 give 7.
            rate = (double)properties->spawn_amount +
                   (double)gmr__random_unit(&work->random) * (double)properties->spawn_amount_variation;
        } else {
            const float base = gmr__ribbon_graph(emitter, gmr_graph_base_amount);
            float v = gmr__ribbon_graph(emitter, gmr_graph_variation_amount);
            // The draw moves the variation from its full value towards 1: a variation of 5 with a
            // draw of 0.5 gives 3. Zero or less adds nothing and uses up no random number.
            v = v > 0.0f ? v - gmr__random_unit(&work->random) * (v - 1.0f) : 0.0f;
            rate = (double)base + (double)v;
        }
        const gmr_graph* amount =
            gmr__graph_of(effect->library, effect->property_graph_set, gmr_graph_set_global, gmr_graph_global_amount);
        rate *= (double)gmr__graph_value_or_zero(amount, emitter->age, emitter->age_seconds);
    }
    // Catches not-a-number and infinite rates too. The stored 0 makes gmr__ribbon_spawn_count
    // return 0 in the same step, and the accumulator is left as it was.
    if ((emitter->run_flags & GMR_RIBBON_NO_SPAWN) || !(rate > 0.0) || !isfinite(rate)) {
        emitter->spawn_rate = 0.0;
        return 0;
    }
    // Turns segments per second into segments per step: 30 per second over 0.016 s is 0.48. A
    // burst is not scaled by time.
    if (!single) rate *= stage->frame_length_seconds;
    emitter->spawn_rate = rate;
    // Tested again because a step of zero length makes the rate 0, and the divisions by it that
    // follow need it above zero.
    if (!(rate > 0.0)) return 0;
    if (emitter->age == 0.0f && rate < 1.0) {
        // A slow emitter's first step only arms the accumulator, as for particles.
        emitter->spawn_accumulator = rate + 1.0;
        // Storing the matching interval keeps gmr__ribbon_spawn_count from shifting the
        // accumulator. At a rate of 0.25 the accumulator is 1.25; that function takes off 0.25 and
        // then 1, spawns nothing, and the next step starts from 0.
        emitter->spawn_interval = 1.0 / rate;
    }
    if (emitter->spawn_accumulator >= 1.0) return 0;
    // The spawns that fit after the accumulator's position, plus the one at that position: 0.5
    // with a rate of 3 gives trunc(1.5) + 1 = 2.
    return gmr__ribbon_count(trunc((1.0 - emitter->spawn_accumulator) * rate) + 1.0);
}

uint32_t gmr__ribbon_spawn_count(gmr_ribbon_emitter_state* emitter, uint32_t due)
{
    const double r = emitter->spawn_rate;
    if ((emitter->run_flags & GMR_RIBBON_NO_SPAWN) || !(r > 0.0)) return 0;
    const bool single = (emitter->state_flags & gmr_state_single) != 0;
    // Times here are fractions of a step: `a` is where the next segment falls, 0 being the start
    // and 1 the end, and `s` is the distance between two segments.
    const double s = 1.0 / r;
    double a = emitter->spawn_accumulator;
    // When the rate changes, the next spawn moves by the change in interval: from 0.5 to 0.25, a
    // position of 0.4 becomes 0.15. The result may be negative.
    if (s != emitter->spawn_interval && !single) a -= emitter->spawn_interval - s;
    emitter->spawn_interval = s;
    if (a >= 1.0) a -= r;
    // A position at or past 1 lies in a later step, so one step is taken off and nothing spawns
    // now.
    if (a >= 1.0) {
        emitter->spawn_accumulator = a - 1.0;
        return 0;
    }
    if (single) {
        emitter->spawn_accumulator = a;
        // The fraction is dropped: 7.6 gives 7, and a burst below 1 gives none.
        return gmr__ribbon_count(trunc(r));
    }
    // Rounding up counts the segment at `a` itself. With a = 0.5 and a rate of 3, x is 1.5 and two
    // segments spawn, at 0.5 and 0.833; the next would fall at 1.167, so 0.167 is carried over.
    const double x = (1.0 - a) / s;
    const double n = ceil(x);
    // Reached when an interval change pulled the position back after `due` was worked out. From
    // 0.1, a change of interval from 0.5 to 0.25 gives -0.15 and five spawns, but `due` allows
    // four; the excess is dropped and the next step starts at 0.
    if (n > (double)due) {
        emitter->spawn_accumulator = 0.0;
        return due;
    }
    // A whole count leaves the boundary spawn to the start of the next step.
    emitter->spawn_accumulator = x == trunc(x) ? 0.0 : (1.0 - (x - trunc(x))) * s;
    return gmr__ribbon_count(n);
}

//-----------------------------------------------------------------------------
// [SECTION] Lag history
//-----------------------------------------------------------------------------

void gmr__record_ribbon_lag(gmr_ribbon_emitter_state* emitter, float frame_length)
{
    emitter->lag_clock += frame_length;
    if (emitter->lag_clock > GMR_LAG_CLOCK_WRAP) {
        // Every entry shifts by the same amount, so the differences between times survive: at a
        // clock of 1000010, an entry from 999990 becomes -20 and this step's entry gets 0.
        for (uint32_t i = 0; i < GMR_LAG_HISTORY; ++i) emitter->lag_history[i].time -= emitter->lag_clock;
        emitter->lag_clock = 0.0f;
    }
    if (emitter->lag_count > GMR_LAG_HISTORY) emitter->lag_count = GMR_LAG_HISTORY;
    if (emitter->lag_newest >= GMR_LAG_HISTORY) emitter->lag_newest = 0;
    // The spacing test needs two entries to compare, so the first two steps always add one.
    bool take = emitter->lag_count < 2;
    if (!take) {
        const gmr_lag_entry* newest = &emitter->lag_history[emitter->lag_newest];
        // Adding the ring size before taking 1 keeps the unsigned index from wrapping: from slot 0
        // the previous one is slot 19.
        const gmr_lag_entry* before = &emitter->lag_history[(emitter->lag_newest + GMR_LAG_HISTORY - 1) % GMR_LAG_HISTORY];
        // The 16 samples of the profile have 15 gaps between them. Entries at least that far apart
        // let a full ring of 20 reach back over the whole span; a span of 316 needs about 21 ms
        // between them.
        const float spacing = fmaxf(frame_length, emitter->lag_span / 15.0f);
        take = newest->time - before->time >= spacing;
    }
    if (take) {
        // An empty history starts in the slot `lag_newest` already names, so clearing `lag_count`
        // alone is enough to restart it.
        if (emitter->lag_count) emitter->lag_newest = (emitter->lag_newest + 1) % GMR_LAG_HISTORY;
        if (emitter->lag_count < GMR_LAG_HISTORY) emitter->lag_count++;
    }
    // Written on every call. Without a new slot it overwrites the newest entry, which so follows
    // the emitter until it is far enough from the one before to be kept.
    emitter->lag_history[emitter->lag_newest] = {emitter->lag_clock, emitter->world_position, emitter->world_rotation};
}

// gmr_spawn_schedule.cpp - once per step: which effects live on, how many particles each emitter
// spawns and when within the step, bank growth, and the spawn work that fills the new slots.
//
// Index
//   [SECTION] Effect spawn step
//   [SECTION] Amount rule
//   [SECTION] Scheduler
//   [SECTION] Spawn work

#include "gmr_emission_internal.h"

#include <math.h>

//-----------------------------------------------------------------------------
// [SECTION] Effect spawn step
//-----------------------------------------------------------------------------

bool gmr__reserve_spawn_work(gmr_stage* stage)
{
    // Room for one entry per emitter, in bytes. It has to be there before the step begins, since
    // taking an entry never grows the storage.
    uint64_t need = (uint64_t)stage->emitter_states.current_size * sizeof(gmr_spawn_work_entry);
    if (need <= stage->spawn_work.capacity) return true;
    // Growing by half at least keeps repeated small increases from reallocating each time: 1000
    // bytes needed with 800 in place reserves 1200, or the eight-entry minimum if that is larger.
    uint64_t grown = (uint64_t)stage->spawn_work.capacity + stage->spawn_work.capacity / 2;
    uint64_t least = 8 * sizeof(gmr_spawn_work_entry);
    if (grown < need) grown = need;
    if (grown < least) grown = least;
    // `reserve` is given a 32-bit size, so anything larger is refused instead of being cut short.
    if (grown > 0xFFFFFFFFull) return false;
    stage->spawn_work.alignment = 16;
    return stage->spawn_work.reserve((uint32_t)grown);
}

// The next entry of `spawn_work`, or null when the vector has no room left (it never grows here:
// entries already queued point into it).
static gmr_spawn_work_entry* gmr__take_spawn_work_entry(gmr_stage* stage)
{
    gmr_vector<uint8_t>* list = &stage->spawn_work;
    // The list counts bytes, so both sides of this test are byte sizes. The sum is made in 64 bits
    // so that it cannot wrap.
    if ((uint64_t)list->current_size + sizeof(gmr_spawn_work_entry) > list->capacity) return nullptr;
    gmr_spawn_work_entry* entry = (gmr_spawn_work_entry*)(list->data + list->current_size);
    list->current_size += sizeof(gmr_spawn_work_entry);
    return entry;
}

// Gives an expiring effect's emitter back: its path states, banks, GPU group share and slot.
static void gmr__release_emitter(gmr_stage* stage, uint32_t index)
{
    // The free lists are changed under this lock. It is recursive, so a thread that already holds
    // it can come through here.
    std::lock_guard<std::recursive_mutex> guard(stage->insert_lock);
    gmr_emitter_state* emitter = &stage->emitter_states.data[index];
    // The block is freed, its table entry cleared, and only then is its index offered for reuse.
    // The emitter's own pointer and count are reset with it, so that nothing refers to the freed
    // memory.
    if (emitter->path_block != gmr_INVALID && emitter->path_block < stage->path_state_blocks.current_size) {
        gmr__free_storage(stage->path_state_blocks.data[emitter->path_block]);
        stage->path_state_blocks.data[emitter->path_block] = nullptr;
        stage->free_path_state_slots.push_back(emitter->path_block);
        emitter->path_block = gmr_INVALID;
        emitter->path_states = nullptr;
        emitter->path_state_count = 0;
    }
    gmr__free_particle_bank(stage, emitter);
    // A seeker only borrows its source's locations: the buffer goes back with the source alone.
    if (emitter->ribbon_source == gmr_INVALID && (emitter->state_flags & gmr_state_spawn_location_source))
        gmr__free_spawn_location_bank(stage, emitter);
    else
        emitter->spawn_location_bank = gmr_INVALID;
    if (emitter->gpu_group != gmr_INVALID && emitter->gpu_group < stage->gpu_groups.data.current_size) {
        gmr_gpu_group* group = &stage->gpu_groups.data.data[emitter->gpu_group];
        // The test keeps a count of zero from wrapping around.
        if (group->emitter_count) group->emitter_count--;
    }
    emitter->gpu_group = gmr_INVALID;
    // Comes last, when the emitter has given up what it held, because from here on the slot may be
    // handed out again.
    stage->free_emitter_slots.push_back(index);
}

// Updates one effect, decides whether it lives on, and gives each of its emitters a work entry.
// Emitters are read from the list of the current buffer, and survivors are written to the list of
// `buffer`. A warmup step changes neither list and releases nothing. The effect also takes its
// range of instances from the shared counter.
void gmr__simulate_effect_spawn(gmr_stage* stage, gmr_effect_list_entry entry, uint32_t buffer, uint32_t* counter)
{
    GMR_PROFILE_ZONE("gmr__simulate_effect_spawn");
    const uint32_t e = entry.index;
    if (e >= stage->effect_states.current_size) return;
    gmr_effect_state* effect = &stage->effect_states.data[e];
    const bool warmup = (stage->flags & gmr_stage_warmup) != 0;
    const uint32_t current = stage->current_effect_list;

    // When both buffers are the same, this would empty the very list that is walked below.
    if (!warmup && buffer != current) effect->emitters[buffer].current_size = 0;
    effect->listed_emitters = effect->emitters[current].current_size;
    effect->instance_offset = gmr_INVALID;
    memset(effect->layer_sprite_count, 0, sizeof(effect->layer_sprite_count));
    effect->instance_count = 0;

    // Runs before the sort key is computed, which reads the effect's world position.
    gmr__update_effect(stage, e);

    if (stage->flags & gmr_stage_sort_effects) {
        gmr_vec3 d = {effect->world_position.x - stage->camera_position.x,
                      effect->world_position.y - stage->camera_position.y,
                      effect->world_position.z - stage->camera_position.z};
        // Turns the inverse square root back into a distance: an offset of 3, 4 and 0 gives about
        // 5.
        entry.sort_key = 1.0f / gmr__fast_inverse_sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    }

    bool freed = false;
    // Expiry takes two steps. The first time past the limit only sets the flag, and the emitters
    // are released further down. The next time the effect's own slot is freed. This way an
    // effect's slot is not reused while its emitters still hold theirs.
    if (effect->idle_time > effect->idle_limit) {
        if (effect->run_flags & gmr_effect_run_expiring) {
            freed = true;
            if (!warmup) {
                std::lock_guard<std::recursive_mutex> guard(stage->insert_lock);
                stage->free_effect_slots.push_back(entry);
            }
        } else {
            effect->run_flags |= gmr_effect_run_expiring;
        }
    }
    // An effect that is not carried over here is no longer visited, so a freed one must stay out
    // of the list.
    if (!freed && !warmup) stage->effect_lists[buffer].push_back(entry);

    if (!freed) {
        effect->active_emitters = 0;
        const bool expiring = (effect->run_flags & gmr_effect_run_expiring) != 0;
        gmr_vector<uint32_t>* emitters = &effect->emitters[current];
        for (uint32_t k = 0; k < emitters->current_size; ++k) {
            uint32_t m = emitters->data[k];
            // An index beyond the emitter table is skipped and is not carried into the next list
            // either.
            if (m >= stage->emitter_states.current_size) continue;
            gmr_emitter_state* emitter = &stage->emitter_states.data[m];
            gmr_effect_library* library = emitter->library;
            gmr_spawn_work_entry local;
            gmr_spawn_work_entry* work = gmr__take_spawn_work_entry(stage);
            bool spill = work == nullptr; // no room: the emitter updates but spawns nothing
            if (spill) work = &local;
            // Clearing leaves every pointer null and every count zero. The cast silences the
            // compiler's warning about clearing a type that is not trivial.
            memset((void*)work, 0, sizeof(*work));
            // Every entry starts from the same random state. `gmr__new_particles_needed` then
            // salts it with the emitter's sequence, so that emitters draw different numbers.
            work->random = stage->ribbon_random;
            work->emitter_index = m;
            work->buffer_index = buffer;
            work->stage = stage;
            work->emitter = emitter;
            work->depth_list = nullptr;
            // An index out of range leaves the pointer null, and the passes that use motion
            // properties test for that.
            if (library && emitter->motion_properties < library->motion_properties.current_size)
                work->motion_properties = &library->motion_properties.data[emitter->motion_properties];
            if (library && emitter->emitter_properties < library->emitter_properties.current_size)
                work->emitter_properties = &library->emitter_properties.data[emitter->emitter_properties];
            if (spill || !work->emitter_properties) work->source_count = gmr_INVALID; // marks "never spawn"
            gmr__update_emitter(&stage->work_queue, work);
            if (!expiring) {
                if (!warmup && buffer != current) effect->emitters[buffer].push_back(m);
                // Filled in a warmup step too, unlike the effect's own list above.
                stage->emitter_list.push_back(m);
            } else if (!warmup) {
                // Only after its update, because that call still works on the emitter.
                gmr__release_emitter(stage, m);
            }
        }
        // An expiring effect keeps no emitters; the next step frees its slot.
        if (expiring && !warmup && buffer != current) effect->emitters[buffer].current_size = 0;
    }

    // The layers are laid out one after another: counts of 10, 5 and 2 give starts of 0, 10, 15
    // and 17.
    if (!(stage->flags & gmr_stage_recording_lock)) {
        const uint32_t* c = effect->layer_sprite_count;
        effect->layer_start[0] = 0;
        effect->layer_start[1] = c[0];
        effect->layer_start[2] = c[0] + c[1];
        effect->layer_start[3] = c[0] + c[1] + c[2];
    } else {
        memset(effect->layer_start, 0, sizeof(effect->layer_start));
    }
    // The effect takes the counter's old value as its start and then moves the counter past its
    // own instances, so the ranges of successive effects do not overlap.
    effect->instance_offset = *counter;
    *counter += effect->instance_count;
}

//-----------------------------------------------------------------------------
// [SECTION] Amount rule
//-----------------------------------------------------------------------------

double gmr__grid_point_count(uint32_t type, uint32_t state_flags, uint32_t property_flags,
                             const gmr_emitter_properties* properties)
{
    // Rows and columns count as at least 1, so an unset grid still has a point. Depth gets the
    // same floor only for areas, the one shape here that uses it.
    const double R = fmax(properties->grid_rows, 1.0), C = fmax(properties->grid_columns, 1.0);
    double D = properties->grid_depth;
    switch (type) {
    case gmr_emission_area:
        D = fmax(D, 1.0);
        if (state_flags & gmr_state_fill_area) return R * C * D;
        // Each depth layer contributes the outline of its rectangle. With 4 rows, 5 columns and a
        // depth of 3 that is 14 points a layer and 42 in all, against 60 for a filled area.
        if (property_flags & gmr_property_area_open_ends) return 2.0 * C * D + 2.0 * R * D - 4.0 * D;
        // The closed shell: the two end columns are full and those between are outlines. For the
        // same 4 by 5 by 3 grid this is 10 * 3 + 24 = 54, which is all 60 less the 6 inner points.
        return (2.0 * R + 2.0 * D - 4.0) * (C - 2.0) + 2.0 * R * D;
    case gmr_emission_line: return C;
    case gmr_emission_ellipse: return R;
    case gmr_emission_cylinder: return R * C;
    case gmr_emission_icosphere: return gmr__icosphere_point_count(gmr__icosphere_level(properties->grid_rows));
    default: return -1.0; // no grid: the amount stays
    }
}

static uint32_t gmr__spawn_location_count(gmr_stage* stage, uint32_t bank)
{
    // A missing bank counts as empty, so callers need no check of their own.
    if (bank == gmr_INVALID || bank >= stage->spawn_location_buffers.current_size) return 0;
    return stage->spawn_location_buffers.data[bank].current_size;
}

static uint32_t gmr__emission_type(const gmr_emitter_properties* properties)
{
    uint32_t type = properties ? properties->emission_type : (uint32_t)gmr_emission_point;
    // Any value above the ribbon type falls back to a point emitter. The ribbon type must
    // therefore stay the highest one, or a new type would be treated as a point.
    return type > gmr_emission_spawn_on_ribbon ? (uint32_t)gmr_emission_point : type;
}

// Works out q, the number of particles due in this step, and leaves it in `spawn_quantity` for
// `gmr__spawn_particles`. The return value is the count to make room for, and it can be one more
// than is spawned in the end. q starts as a random amount and is then scaled by the effect, by the
// source or path, and by size and time.
uint32_t gmr__new_particles_needed(gmr_stage* stage, gmr_spawn_work_entry* work, uint32_t m, gmr_effect_state* effect,
                                   const gmr_emitter_properties* properties)
{
    GMR_PROFILE_ZONE("gmr__new_particles_needed");
    gmr_emitter_state* emitter = &stage->emitter_states.data[m];
    work->random = gmr__salted_random(work->random, emitter->sequence, gmr_salt_amount);
    const uint32_t type = gmr__emission_type(properties);
    const bool single = (emitter->state_flags & gmr_state_single) != 0;
    const uint32_t property_flags = emitter->property_flags;
    const bool ratio = (property_flags & gmr_property_use_spawn_ratio) != 0;
    const float t = emitter->age, s = emitter->oscillator_time;
    double q;

    if (!single) {
        double a = gmr__emitter_graph_value(emitter, gmr_graph_base_amount);
        double v = gmr__emitter_graph_value(emitter, gmr_graph_variation_amount);
        // The random extra lies between 1 and v: 5 with a draw of 0.25 adds 4. No variation adds
        // nothing and draws nothing.
        v = v > 0.0 ? v - (double)gmr__random_unit(&work->random) * (v - 1.0) : 0.0;
        q = a + v;
    } else if (type == gmr_emission_other_emitter) {
        if (gmr__spawn_location_count(stage, emitter->spawn_location_bank) == 0) {
            // Clearing the quantity makes `gmr__spawn_particles` stop at its first check as well.
            emitter->spawn_quantity = 0.0;
            return 0;
        }
        q = (double)properties->spawn_amount + gmr_RandomRange(&work->random, (float)properties->spawn_amount_variation);
    } else {
        q = (double)properties->spawn_amount +
            (double)gmr__random_unit(&work->random) * (double)properties->spawn_amount_variation;
    }
    q *= gmr__graph_value_or_zero(
        gmr__graph_of(effect->library, effect->property_graph_set, gmr_graph_set_global, gmr_graph_global_amount), t, s);

    // Returns 0 whatever it stores, so that `return store(...)` ends the function with nothing to
    // reserve. Negative, infinite and NaN amounts are stored as 0.
    auto store = [&](double value) {
        emitter->spawn_quantity = isfinite(value) && value > 0.0 ? value : 0.0;
        return 0u;
    };
    // A stopped emitter keeps its current quantity but asks for no room.
    if (emitter->control_flags & (gmr_emitter_run_stop_spawning | gmr_emitter_run_single_done)) return store(q);

    if (type == gmr_emission_path) {
        // A path without a segment has nowhere to put a particle.
        const gmr_emitter_path* path = gmr__library_path(emitter->library, emitter->path_index);
        if (gmr__path_segment_nodes(path) == 0) return store(0.0);
        if (emitter->control_flags & gmr_control_path_rotation) {
            // A maximum of 0 counts as 1; one raised since the emitter joined is capped at its table.
            uint32_t most = path->maximum_active_paths ? path->maximum_active_paths : 1u;
            if (emitter->path_state_count && most > emitter->path_state_count) most = emitter->path_state_count;
            // The amount follows the share of paths in use: 2 active out of 4 halve it. The cast
            // makes this a floating-point division, where integers would give 0.
            q *= (double)emitter->active_paths / most;
            emitter->path_timer += (float)stage->frame_length;
        }
    }
    if (type == gmr_emission_other_emitter && emitter->spawn_location_bank != gmr_INVALID) {
        if (single) {
            uint32_t bank = emitter->spawn_location_bank;
            uint32_t fresh = 0;
            if (bank < stage->spawn_location_buffers.current_size) {
                // The source marked its fresh particles when it captured them (0: born last step).
                const gmr_soa_buffer* buffer = &stage->spawn_location_buffers.data[bank];
                const float* marks = stage->spawn_location_banks[bank].spawn_count;
                // The capacity is part of the loop condition because the modulo in the body would
                // otherwise divide by zero.
                for (uint32_t i = 0; i < buffer->current_size && buffer->capacity; ++i)
                    fresh += marks[((uint64_t)buffer->start_index + i) % buffer->capacity] == 0.0f;
            }
            work->source_count = fresh;
            // The amount applies to each fresh source particle: 3 with 4 fresh ones makes 12. The
            // count is kept in the entry as well.
            q *= fresh;
        } else if (ratio) {
            // With a ratio, the amount is meant for each live location of the source.
            q *= gmr__spawn_location_count(stage, emitter->spawn_location_bank);
        }
    }
    if (type == gmr_emission_spawn_on_ribbon && ratio) {
        if (emitter->ribbon_source == gmr_INVALID || emitter->ribbon_source >= stage->ribbon_emitter_states.current_size)
            return store(0.0);
        // The same rule for ribbons: the amount is multiplied by the number of live segments.
        q *= stage->ribbon_emitter_states.data[emitter->ribbon_source].live_segments[stage->current_effect_list].current_size;
    }
    if (!(q != 0.0) || !isfinite(q)) return store(0.0);

    if (!single) {
        // Ratio amounts follow the emitter's size: per 50 units of volume for areas and ellipses,
        // per 100 units of length for lines. Each side of a volume counts as at least 0.1, so a
        // flat area still spawns. For 10 by 10 by 0 the volume is 10, and an amount of 100 becomes
        // 20.
        const gmr_vec3 size = emitter->emitter_size;
        if (ratio && (type == gmr_emission_area || type == gmr_emission_ellipse))
            q = fmax(0.1, size.x) * fmax(0.1, size.y) * fmax(0.1, size.z) * (q / 50.0);
        else if (ratio && type == gmr_emission_line)
            q = size.y * (q / 100.0);
        // Continuous amounts are per second up to here: 60 a second become 0.96 in a step of 0.016
        // s. A single burst skips this and keeps its full amount.
        q *= stage->frame_length_seconds;
    } else if ((property_flags & gmr_property_match_amount_to_grid_points) &&
               (emitter->state_flags & gmr_state_spawn_on_grid)) {
        // A burst that matches its grid drops everything computed above and takes one particle per
        // grid point. Shapes without a grid report -1 and keep their amount.
        double grid = gmr__grid_point_count(type, emitter->state_flags, property_flags, properties);
        if (grid >= 0.0) q = grid;
    }
    if (!(q > 0.0) || !isfinite(q)) return store(0.0);

    // For a new emitter with less than one particle per step, the timer is set past the end of
    // this step, so nothing is asked for yet. An amount of 0.25 sets an interval of 4 and a timer
    // of 1.25. Storing the interval here also keeps `gmr__spawn_particles` from seeing it as
    // changed.
    if (emitter->age == 0.0f && q < 1.0) {
        emitter->spawn_interval = 1.0 / q;
        emitter->spawn_timer = q + 1.0;
    }
    store(q);
    // The timer is measured in steps, so a value of 1 or more lies beyond this one.
    if (emitter->spawn_timer >= 1.0) return 0;
    // Counts the spawn times from the timer to the end of the step. A timer of 0.1 and a q of 5
    // give 0.9 / 0.2 = 4.5, cut to 4, plus the first one, so 5.
    double count = trunc((1.0 - emitter->spawn_timer) / (1.0 / q)) + 1.0;
    return count >= (double)GMR_BANK_LIVE_LIMIT ? GMR_BANK_LIVE_LIMIT : (uint32_t)count;
}

//-----------------------------------------------------------------------------
// [SECTION] Scheduler
//-----------------------------------------------------------------------------

// Grows a bank so that `rows` live rows stay clear of its spare rows, by at least half its
// capacity and never past the 20-bit slot space. False when memory ran out.
static bool gmr__grow_particle_bank(gmr_soa_buffer* buffer, uint32_t rows)
{
    // The extra row is needed because the caller wants the rows in use to stay strictly below the
    // capacity. With a capacity of 100, 4 spare rows and 120 live ones, 125 are wanted and growth
    // by half makes it 150.
    uint64_t wanted = (uint64_t)rows + (buffer->spare_rows > 0 ? (uint32_t)buffer->spare_rows : 0u) + 1;
    uint64_t half = (uint64_t)buffer->capacity + buffer->capacity / 2;
    if (wanted < half) wanted = half;
    if (wanted > GMR_BANK_LIVE_LIMIT + 8u) wanted = GMR_BANK_LIVE_LIMIT + 8u;
    // Reports success without growing when the limit above has cut the request to what is already
    // there. The caller therefore checks the fit again.
    if (wanted <= buffer->capacity) return true;
    return buffer->grow(buffer->capacity, (uint32_t)wanted, true, false);
}

// Turns the stored quantity into a number of new rows at the end of the particle bank and fills
// the work entry for them. It only claims the slots; `gmr__do_spawn_work` writes the particles.
// True means that the caller may queue the entry at once. False means that there is nothing to
// spawn or that the entry waits in `spawn_work_list`.
bool gmr__spawn_particles(gmr_stage* stage, gmr_spawn_work_entry* work)
{
    GMR_PROFILE_ZONE("gmr__spawn_particles");
    gmr_emitter_state* emitter = &stage->emitter_states.data[work->emitter_index];
    const gmr_emitter_properties* properties = work->emitter_properties;
    const double q = emitter->spawn_quantity;
    if ((emitter->control_flags & (gmr_emitter_run_stop_spawning | gmr_emitter_run_single_done)) || q == 0.0) return false;
    const bool single = (emitter->state_flags & gmr_state_single) != 0;
    const uint32_t type = gmr__emission_type(properties);

    const double interval = 1.0 / q;
    double t = emitter->spawn_timer;
    // When the rate changes, the pending spawn moves by the difference of the intervals: a timer
    // of 0.5 becomes 0.45 as the interval goes from 0.25 to 0.2.
    if (interval != emitter->spawn_interval && !single) t = emitter->spawn_timer - (emitter->spawn_interval - interval);
    emitter->spawn_interval = interval;
    if (t >= 1.0) t -= q;

    work->emission_type = type;
    // Together with the interval this gives each particle its moment within the step, which the
    // ribbon pass uses to place it along the source's movement.
    work->first_spawn_time = t;
    work->spawn_interval = interval;
    work->spawn_amount = 0;
    uint32_t amount = 0;
    if (t < 1.0) {
        if (!single) {
            // The number of intervals left in the step. From 0.1 with an interval of 0.2 it is
            // 4.5, so 5 particles are born at 0.1, 0.3, 0.5, 0.7 and 0.9. The timer is then left
            // at 0.1, the place of the next birth in the following step.
            double x = (1.0 - t) / interval;
            double n = ceil(x);
            if (n > (double)work->allowed_amount) {
                amount = work->allowed_amount;
                // What exceeds the allowance is dropped and not owed to the next step, which
                // starts afresh at its beginning.
                emitter->spawn_timer = 0.0;
            } else {
                amount = (uint32_t)n;
                // A whole count leaves the boundary spawn to the start of the next step.
                emitter->spawn_timer = x == trunc(x) ? 0.0 : (1.0 - (x - trunc(x))) * interval;
            }
        } else {
            // A burst spawns its whole amount at once and drops the fraction.
            double n = trunc(q);
            amount = n >= (double)GMR_BANK_LIVE_LIMIT ? GMR_BANK_LIVE_LIMIT : (uint32_t)n;
            // Fixed sprite storage holds only what was reserved.
            if (!(stage->flags & gmr_stage_growable_sprites) && amount > work->allowed_amount) amount = work->allowed_amount;
        }
    } else {
        emitter->spawn_timer = t - 1.0;
    }

    // Checked after the timer has moved, so a continuous emitter keeps its rhythm while its source
    // is empty.
    if (type == gmr_emission_other_emitter && gmr__spawn_location_count(stage, emitter->spawn_location_bank) == 0)
        amount = 0;
    if (type == gmr_emission_spawn_on_ribbon &&
        (emitter->ribbon_source >= stage->ribbon_emitter_states.current_size ||
         stage->ribbon_emitter_states.data[emitter->ribbon_source].live_segments[stage->current_effect_list].current_size == 0))
        amount = 0;

    // GPU emitters share the capacity of their group. Without a group they spawn nothing.
    if ((emitter->property_flags & gmr_property_run_on_gpu) && amount > 0) {
        if (emitter->gpu_group == gmr_INVALID || emitter->gpu_group >= stage->gpu_groups.data.current_size) {
            amount = 0;
        } else {
            gmr_gpu_group* group = &stage->gpu_groups.data.data[emitter->gpu_group];
            uint32_t capacity = group->capacity ? group->capacity : GMR_GPU_GROUP_CAPACITY;
            if (group->alive_count < capacity) {
                // Takes what is left at most: 10 wanted with 95 of 100 alive gives 5.
                uint32_t take = amount < capacity - group->alive_count ? amount : capacity - group->alive_count;
                group->pending += take;
                group->reserved = (uint32_t)(((uint64_t)group->reserved + take) % capacity); // ring write index
                group->alive_count += take;
                amount = take;
            } else {
                amount = 0;
            }
        }
    }

    uint32_t bank = emitter->particle_bank;
    if (bank == gmr_INVALID || bank >= stage->particle_bank_buffers.current_size) return false;
    gmr_soa_buffer* buffer = &stage->particle_bank_buffers.data[bank];
    const uint32_t s = buffer->current_size;
    // The inner minimum keeps the subtraction from wrapping when the bank is already at its limit.
    if (amount > GMR_BANK_LIVE_LIMIT - (s < GMR_BANK_LIVE_LIMIT ? s : GMR_BANK_LIVE_LIMIT))
        amount = s < GMR_BANK_LIVE_LIMIT ? GMR_BANK_LIVE_LIMIT - s : 0;

    gmr_vector<gmr_depth_index>* depth = work->depth_list;
    const bool ordered = depth && (work->effect_flags & (gmr_effect_draw_order_by_depth | gmr_effect_draw_order_by_age));
    // The depth list has to have room before the bank's size changes. If it cannot grow, nothing
    // is spawned, so there are never more ordered particles than depth entries reserved for them.
    if (ordered && amount > 0 && depth->current_size + amount >= depth->capacity) {
        uint64_t grown = ((uint64_t)depth->current_size + amount) * 3 / 2;
        if (grown < 8) grown = 8;
        if (grown > 0xFFFFFFFFull || !depth->reserve((uint32_t)grown)) amount = 0;
    }

    bool grew = false;
    // Read before growing, because growth straightens the ring and the old start would be lost.
    const uint32_t ring_before = buffer->start_index;
    const uint32_t spare = buffer->spare_rows > 0 ? (uint32_t)buffer->spare_rows : 0u;
    // Rows in use and spare rows together must stay below the capacity, so a sum equal to it
    // already calls for growth.
    if (amount > 0 && (uint64_t)s + amount + spare >= buffer->capacity) {
        grew = gmr__grow_particle_bank(buffer, s + amount);
        if (!grew || (uint64_t)s + amount + spare >= buffer->capacity) {
            // Out of memory: spawn only what fits below the spare rows.
            uint64_t fits = buffer->capacity > (uint64_t)s + spare + 1 ? buffer->capacity - s - spare - 1 : 0;
            // With a capacity of 100, 90 live rows and 4 spare ones, 5 still fit.
            if (amount > fits) amount = (uint32_t)fits;
        }
    }
    gmr_particle_soa* particles = &stage->particle_banks[bank];
    // A ring that started at slot 0, or one that was empty, needs no new ids, as its particles
    // have not moved.
    if (grew && depth && ring_before != 0 && s != 0) {
        // Growing straightened the ring: old particle i now sits in slot i.
        for (uint32_t i = 0; i < s; ++i) {
            uint32_t at = particles->depth_index[i];
            // The id holds the bank above the low 20 bits and the slot within them: bank 3 and
            // slot 5 give 3145733.
            if (at < depth->current_size) depth->data[at].id = bank << 20 | i;
        }
    }
    buffer->current_size = s + amount;
    // The new particles follow the existing ones, so their first row is the old size.
    work->start_index = s;
    work->spawn_amount = amount;
    work->particles = particles;
    work->bank_index = bank;
    work->bank_capacity = buffer->capacity;
    work->ring_start = buffer->start_index;
    work->frame_length = (float)stage->frame_length;

    // A bank that has grown needs a location buffer at least as large, so that there can be a
    // location for every particle that seekers may follow.
    if ((emitter->state_flags & gmr_state_spawn_location_source) && emitter->spawn_location_bank != gmr_INVALID &&
        emitter->spawn_location_bank < stage->spawn_location_buffers.current_size) {
        gmr_soa_buffer* locations = &stage->spawn_location_buffers.data[emitter->spawn_location_bank];
        if (locations->capacity < buffer->capacity) locations->grow(locations->capacity, buffer->capacity, true, true);
    }

    // Taken before the list is extended below, so it marks the first of the entries reserved for
    // this spawn.
    work->depth_start = depth ? depth->current_size : 0;
    // Adding a multiple of the emitter's index starts emitters at different ids, and the running
    // counter keeps one emitter from repeating its own in the next step. Wrapping is harmless for
    // unsigned numbers.
    work->uid_base = emitter->spawn_counter + work->emitter_index * 2654435769u;
    emitter->spawn_counter += amount;

    bool queue_now = false;
    if (amount > 0) {
        // Depth-ordered spawns and seekers are put on a list for later, and the rest can be queued
        // at once.
        if (ordered) {
            depth->current_size += amount;
            stage->spawn_work_list.push_back(work);
        } else if (type == gmr_emission_other_emitter) {
            stage->spawn_work_list.push_back(work);
        } else {
            queue_now = true;
        }
        // Marks a burst as done only when something was really spawned. Seekers are left out,
        // because they spawn again for each fresh source particle.
        if (single && type != gmr_emission_other_emitter) emitter->control_flags |= gmr_emitter_run_single_done;
    }
    return queue_now;
}

//-----------------------------------------------------------------------------
// [SECTION] Spawn work
//-----------------------------------------------------------------------------

void gmr__do_spawn_work(gmr_work_queue* queue, void* data)
{
    // Runs the attribute passes for one entry, in an order that matters: age first, then the
    // shape's positions, then velocity and weight, with the micro update after them. Each pass
    // works on the same `spawn_amount` slots, so setting the amount to zero stops all that follow.
    GMR_PROFILE_ZONE("gmr__do_spawn_work");
    gmr_spawn_work_entry* work = (gmr_spawn_work_entry*)data;
    gmr_emitter_state* emitter = work->emitter;
    const uint32_t type = work->emission_type;
    if ((type == gmr_emission_spawn_on_ribbon && emitter->ribbon_source == gmr_INVALID) ||
        (type == gmr_emission_other_emitter && emitter->spawn_location_bank == gmr_INVALID)) {
        work->spawn_amount = 0;
        return;
    }
    if (work->spawn_amount == 0) return;
    // Sets the flags that later passes add to, and saves the walk start that they return to.
    gmr__spawn_particle_age(queue, work);
    // A source's new particles are marked fresh when it captures them in the control phase: here
    // its seekers may be reading the same location slots.

    const uint32_t flags = emitter->state_flags, properties = emitter->property_flags;
    const bool trajectory = (properties & gmr_property_use_path_as_trajectory) != 0;
    // Exactly one emission pass places the particles, and unknown types are placed as points.
    switch (type) {
    case gmr_emission_area: gmr__spawn_particle_area(queue, work); break;
    case gmr_emission_line:
        (trajectory ? gmr__spawn_particle_line_start : gmr__spawn_particle_line)(queue, work);
        break;
    case gmr_emission_ellipse: gmr__spawn_particle_ellipsoid(queue, work); break;
    case gmr_emission_cylinder: gmr__spawn_particle_cylinder(queue, work); break;
    case gmr_emission_icosphere:
        (flags & gmr_state_grid_spawn_random ? gmr__spawn_particle_icosphere_random : gmr__spawn_particle_icosphere)(queue,
                                                                                                                   work);
        break;
    case gmr_emission_path: (trajectory ? gmr__spawn_particle_path_start : gmr__spawn_particle_path)(queue, work); break;
    case gmr_emission_other_emitter:
        (flags & gmr_state_single ? gmr__spawn_particle_other_emitter_single : gmr__spawn_particle_other_emitter)(queue,
                                                                                                                work);
        break;
    case gmr_emission_spawn_on_ribbon: gmr__spawn_particle_other_ribbon_emitter(queue, work); break;
    default: gmr__spawn_particle_point(queue, work); break;
    }
    // Lines and paths used as trajectories have their own start passes above and skip the common
    // velocity pass.
    if (!(trajectory && (type == gmr_emission_line || type == gmr_emission_path))) gmr__spawn_particle_velocity(queue, work);
    gmr__spawn_particle_weight(queue, work);
    // Comes after position, velocity and weight are in place, but before noise, frame, size and
    // spin, so it must not count on those for new particles.
    gmr__spawn_particle_micro_update(queue, work);
    // The coordinate noises win over white noise when both are set. With neither, the noise fields
    // of the new slots are not written by these passes.
    const uint32_t computed = emitter->emitter_state_flags;
    if (computed & (gmr_emitter_state_simplex_noise | gmr_emitter_state_curl_noise | gmr_emitter_state_value_noise))
        gmr__spawn_particle_noise(queue, work);
    else if (computed & gmr_emitter_state_white_noise)
        gmr__spawn_particle_motion_randomness(queue, work);
    gmr__spawn_particle_image_frame(queue, work);
    // The last pass to walk the source. It rewinds and then walks the full amount, so the cursor
    // ends up just past this step's last location, ready for the next step.
    gmr__spawn_particle_size(queue, work);
    gmr__spawn_particle_spin(queue, work);
}

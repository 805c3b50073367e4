// gmr_stage_update.cpp - advancing a stage: the public per-frame entry, the stage's own update
// thread, and the frame driver that runs the passes of one step in their fixed order.
//
// Index
//   [SECTION] Public entry and stage thread
//   [SECTION] Work lists
//   [SECTION] Warm-up ticks
//   [SECTION] Depth lists
//   [SECTION] Frame driver

#include "gmr_sprite_internal.h"

#include <float.h>
#include <math.h>
#include <stdio.h>
#include <system_error>
#include <xmmintrin.h>

//-----------------------------------------------------------------------------
// [SECTION] Public entry and stage thread
//-----------------------------------------------------------------------------

// How long the stage thread watches for the next update before it sleeps: about a wake-up of the
// host's thread, a small share of a frame.
#define GMR_STAGE_WATCH_NS 100000

static void gmr__update_stage_inline(gmr_stage* stage)
{
    // Inline and threaded runs must compute alike: the work mode is on around the update.
    uint32_t previous = gmr__enter_work_float_mode();
    gmr__update_stage(stage);
    gmr__leave_work_float_mode(previous);
}

void gmr_UpdateStage(gmr_stage* stage, double elapsed_ms)
{
    stage = gmr__stage_or_null(stage);
    if (!stage) return;
    if (!(elapsed_ms >= 0.0) || !isfinite(elapsed_ms)) elapsed_ms = 0.0;

    std::unique_lock<std::recursive_mutex> lock(stage->thread_lock);
    // A stage another thread records on is left alone. The holder is read first: the recording,
    // like a running update, writes the flags word without this lock, so the flags are read only
    // once neither can be running.
    if (stage->lock_owner != 0) return;
    // A running update is waited for before its queue is touched: the queue is the update's own.
    gmr__wait_for_stage_update_locked(stage);
    if (stage->lock_owner != 0 || (stage->flags & gmr_stage_recording_lock)) return;
    gmr__complete_all_work(&stage->work_queue);
    stage->elapsed_time = elapsed_ms;
    stage->update_owner = stage;

    if ((stage->flags & gmr_stage_synchronous) || gmr_worker_count == 0) {
        // Marked running like a threaded update, so a recording or a free from another thread
        // waits for it to end.
        stage->inline_running = 1;
        lock.unlock();
        gmr__update_stage_inline(stage);
        lock.lock();
        stage->inline_running = 0;
        stage->update_done.notify_all();
        return;
    }
    if (!stage->thread_running) {
        __atomic_store_n(&stage->quit, (uint8_t)0, __ATOMIC_RELEASE);
        if (stage->thread_handle.joinable()) stage->thread_handle.join();
        try {
            stage->thread_handle = std::thread(gmr__stage_thread, stage);
            stage->thread_running = 1;
        } catch (const std::system_error&) {
            stage->thread_running = 0;
        }
        if (!stage->thread_running) {
            lock.unlock();
            gmr__update_stage_inline(stage);
            return;
        }
    }
    __atomic_store_n(&stage->update_ending, (uint8_t)0, __ATOMIC_RELAXED);
    __atomic_store_n(&stage->busy, (uint8_t)1, __ATOMIC_RELEASE);
    stage->wake_thread.notify_all();
}

void gmr__stage_thread(gmr_stage* stage)
{
    char name[48];
    snprintf(name, sizeof(name), GMR_STAGE_THREAD_NAME, stage->stage_number);
    gmr__set_current_thread_name(name);
    _mm_setcsr(_mm_getcsr() | GMR_MXCSR_WORK_BITS);

    std::unique_lock<std::recursive_mutex> lock(stage->thread_lock, std::defer_lock);
    for (;;) {
        // A host stepping in a loop asks for the next update as soon as it sees this one done: a
        // short watch for it, outside the lock, spares this thread the sleep and the wake-up. The
        // watch yields the processor at every look: the host that is to see this update done
        // and ask again may be waiting for this very processor, and a watch that spun first held
        // it off for as long as the spin. A request seen there starts the update without the
        // lock: the host posts it holding the lock, and a thread that took the lock then would
        // sleep until the host let go of it. The flags are stored after everything the update
        // reads, and read with acquire.
        const bool seen = gmr__watch_stage_flag(GMR_STAGE_WATCH_NS, 0, [](const gmr_stage* s) {
            return __atomic_load_n(&s->busy, __ATOMIC_ACQUIRE) || __atomic_load_n(&s->quit, __ATOMIC_ACQUIRE);
        }, stage);
        if (!seen) {
            lock.lock();
            while (!stage->busy && !stage->quit) stage->wake_thread.wait(lock);
            lock.unlock();
        }
        if (__atomic_load_n(&stage->quit, __ATOMIC_ACQUIRE)) break;
        gmr__update_stage(stage);
        // The end is stored under the lock, so that a waiter that has seen the update running is
        // asleep before it; the waiters are woken once the lock is free again, so that a host
        // watching for the end finds the lock free when it sees it.
        lock.lock();
        __atomic_store_n(&stage->busy, (uint8_t)0, __ATOMIC_RELEASE);
        lock.unlock();
        stage->update_done.notify_all();
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Work lists
//-----------------------------------------------------------------------------

// Room for `count` entries of T in a byte vector, so that entries handed to workers never move.
template <class T> static T* gmr__work_array(gmr_vector<uint8_t>* list, uint32_t count)
{
    list->current_size = 0;
    uint64_t bytes = (uint64_t)count * sizeof(T);
    if (bytes > 0xFFFFFFFFull) return nullptr;
    if (bytes > list->capacity) {
        list->alignment = 16;
        if (!list->reserve((uint32_t)bytes)) return nullptr;
    }
    return (T*)list->data;
}

static void gmr__run_spawn_work_list(gmr_stage* stage)
{
    for (uint32_t i = 0; i < stage->spawn_work_list.current_size; ++i)
        gmr__add_work_queue_entry(&stage->work_queue, stage->spawn_work_list.data[i], gmr__do_spawn_work);
    stage->spawn_work_list.current_size = 0;
    gmr__complete_all_work(&stage->work_queue);
}

static void gmr__run_bucket_updates(gmr_stage* stage, bool clear_next, uint32_t next)
{
    uint32_t buckets = stage->ribbon_buckets.data.current_size;
    gmr_ribbon_bucket_work_entry* work = gmr__work_array<gmr_ribbon_bucket_work_entry>(&stage->ribbon_bucket_work, buckets);
    for (uint32_t b = 0; b < buckets && work; ++b) {
        gmr_ribbon_bucket* bucket = &stage->ribbon_buckets.data.data[b];
        bucket->updated_emitters.current_size = 0;
        if (clear_next) bucket->emitters[next].current_size = 0;
        gmr_ribbon_bucket_work_entry* entry = &work[b];
        memset((void*)entry, 0, sizeof(*entry));
        entry->random = stage->ribbon_random;
        entry->stage = stage;
        entry->bucket = bucket;
        stage->ribbon_bucket_work.current_size += sizeof(*entry);
        gmr__add_work_queue_entry(&stage->work_queue, entry, gmr__update_ribbon_bucket_emitters);
    }
    // Without buckets nothing was posted: control work already running goes on.
    if (buckets) gmr__complete_all_work(&stage->work_queue);
    gmr__random_step(&stage->ribbon_random);
}

// Appends one ribbon control entry per bucket (room for `reserve_count` kept) and runs `pass`.
static void gmr__run_ribbon_control(gmr_stage* stage, gmr_work_function pass, uint32_t reserve_count)
{
    uint32_t buckets = stage->ribbon_buckets.data.current_size;
    gmr_vector<uint8_t>* list = &stage->ribbon_control_work;
    uint64_t need = (uint64_t)reserve_count * sizeof(gmr_ribbon_control_work_entry);
    if (need > list->capacity && need <= 0xFFFFFFFFull) {
        // Entries of the previous pass are finished and only summed later: moving them is safe.
        list->alignment = 16;
        list->reserve((uint32_t)need);
    }
    for (uint32_t b = 0; b < buckets; ++b) {
        if ((uint64_t)list->current_size + sizeof(gmr_ribbon_control_work_entry) > list->capacity) break;
        gmr_ribbon_control_work_entry* entry = (gmr_ribbon_control_work_entry*)(list->data + list->current_size);
        list->current_size += sizeof(*entry);
        *entry = {stage, &stage->ribbon_buckets.data.data[b], 0, 0};
        gmr__add_work_queue_entry(&stage->work_queue, entry, pass);
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Warm-up ticks
//-----------------------------------------------------------------------------

static void gmr__compact_depth_lists(gmr_stage* stage, gmr_effect_state* effect);

static void gmr__warmup_ticks(gmr_stage* stage)
{
    GMR_PROFILE_ZONE("Warmup Ticks");
    stage->flags |= gmr_stage_warmup;
    stage->frame_length = fmin(stage->update_time, (double)stage->max_frame_length);
    stage->frame_length_seconds = stage->update_time / 1000.0;
    for (uint32_t l = 0; l < 4; ++l) {
        stage->frame_length_wide[l] = (float)stage->frame_length;
        stage->frame_length_seconds_wide[l] = (float)stage->frame_length_seconds;
    }
    uint32_t list = 0;
    while (stage->warmup_lists[list].current_size) {
        gmr_vector<gmr_effect_advance_entry>* current = &stage->warmup_lists[list];
        gmr_vector<gmr_effect_advance_entry>* other = &stage->warmup_lists[list ^ 1];
        other->current_size = 0;
        stage->emitter_list.current_size = 0;
        stage->spawn_work.current_size = 0;
        stage->sprites.current_size = 0;
        gmr__reserve_spawn_work(stage);
        gmr__reset_spawn_slices(stage);
        stage->time += (float)stage->frame_length;
        gmr__tick_gpu_groups(stage, stage->time);

        uint32_t counter = 0;
        for (uint32_t i = 0; i < current->current_size; ++i) {
            gmr_effect_advance_entry entry = current->data[i];
            if (entry.effect >= stage->effect_states.current_size) continue;
            gmr_effect_state* effect = &stage->effect_states.data[entry.effect];
            effect->run_flags |= gmr_effect_run_simulating;
            const float before = effect->age;
            gmr__simulate_effect_spawn(stage, gmr_effect_list_entry{entry.effect, 0.0f}, stage->current_effect_list, &counter);
            effect = &stage->effect_states.data[entry.effect];
            // An effect whose age stands still would keep the ticks going for ever.
            if (entry.target_age > effect->age && effect->age > before)
                other->push_back(entry);
            else
                effect->run_flags &= ~(uint32_t)gmr_effect_run_warmup_pending;
        }
        gmr__run_spawn_work_list(stage);
        gmr__random_step(&stage->ribbon_random);

        for (uint32_t i = 0; i < stage->emitter_list.current_size; ++i)
            gmr__simulate_emitter_control(stage, stage->emitter_list.data[i], 0);
        gmr__complete_all_work(&stage->work_queue);
        stage->control_work.current_size = 0;
        for (uint32_t i = 0; i < stage->emitter_list.current_size; ++i)
            gmr__simulate_emitter_age(stage, stage->emitter_list.data[i]);
        gmr__complete_all_work(&stage->work_queue);
        stage->age_work.current_size = 0;

        for (uint32_t i = 0; i < current->current_size; ++i) {
            uint32_t e = current->data[i].effect;
            if (e >= stage->effect_states.current_size) continue;
            gmr_effect_state* effect = &stage->effect_states.data[e];
            if (effect->draw_order_flags & (gmr_effect_draw_order_by_depth | gmr_effect_draw_order_by_age))
                gmr__compact_depth_lists(stage, effect);
        }

        gmr__run_bucket_updates(stage, false, 0);
        stage->ribbon_bucket_work.current_size = 0;
        stage->ribbon_counter = 0;
        stage->ribbon_control_work.current_size = 0;
        gmr__run_ribbon_control(stage, gmr__control_ribbons_ages, stage->ribbon_buckets.data.current_size);
        gmr__complete_all_work(&stage->work_queue);
        stage->ribbon_control_work.current_size = 0;

        const uint32_t index = stage->current_effect_list;
        for (uint32_t b = 0; b < stage->ribbon_buckets.data.current_size; ++b) {
            gmr_ribbon_bucket* bucket = &stage->ribbon_buckets.data.data[b];
            for (uint32_t k = 0; k < bucket->updated_emitters.current_size; ++k) {
                uint32_t r = bucket->updated_emitters.data[k];
                if (r >= stage->ribbon_emitter_states.current_size) continue;
                gmr_ribbon_emitter_state* ribbon = &stage->ribbon_emitter_states.data[r];
                gmr_vector<uint32_t>* mine = &ribbon->live_segments[index];
                gmr_vector<uint32_t>* theirs = &ribbon->live_segments[index ^ 1];
                mine->current_size = 0;
                for (uint32_t s = 0; s < theirs->current_size; ++s) mine->push_back(theirs->data[s]);
                theirs->current_size = 0;
            }
        }

        for (uint32_t i = 0; i < current->current_size; ++i)
            if (current->data[i].effect < stage->effect_states.current_size)
                stage->effect_states.data[current->data[i].effect].run_flags &= ~(uint32_t)gmr_effect_run_simulating;
        list ^= 1;
    }
    stage->warmup_lists[0].current_size = 0;
    stage->warmup_lists[1].current_size = 0;
    stage->flags &= ~(uint32_t)gmr_stage_warmup;
    stage->emitter_list.current_size = 0;
    stage->spawn_work.current_size = 0;
    gmr__reset_ribbon_buffer_requirements(stage);
}

//-----------------------------------------------------------------------------
// [SECTION] Depth lists
//-----------------------------------------------------------------------------

static uint32_t* gmr__depth_slot(gmr_stage* stage, uint32_t id)
{
    uint32_t bank = id >> 20, slot = id & 0xFFFFFu;
    if (bank >= stage->particle_bank_buffers.current_size || slot >= stage->particle_bank_buffers.data[bank].capacity)
        return nullptr;
    return &stage->particle_banks[bank].depth_index[slot];
}

// Moves the live entries of each layer's current list to the other list, keeping each particle's
// record of where its entry is, and makes the other list current.
static void gmr__compact_depth_lists(gmr_stage* stage, gmr_effect_state* effect)
{
    for (uint32_t layer = 0; layer < 4; ++layer) {
        const uint32_t b = effect->depth_buffer_index[layer] & 1;
        gmr_vector<gmr_depth_index>* from = &effect->depth_lists[layer][b];
        gmr_vector<gmr_depth_index>* to = &effect->depth_lists[layer][b ^ 1];
        to->current_size = 0;
        if (from->current_size && !to->reserve(from->current_size)) continue; // no memory: the list stays as it is
        for (uint32_t i = 0; i < from->current_size; ++i) {
            gmr_depth_index entry = from->data[i];
            if (entry.id == 0xFFFFFFFFu) continue;
            if (uint32_t* slot = gmr__depth_slot(stage, entry.id)) *slot = to->current_size;
            to->data[to->current_size++] = entry;
        }
        from->current_size = 0;
        effect->depth_buffer_index[layer] = b ^ 1;
    }
}

static void gmr__sort_depth_lists(gmr_stage* stage, gmr_vector<gmr_effect_list_entry>* effects)
{
    gmr_depth_sort_work_entry* work =
        gmr__work_array<gmr_depth_sort_work_entry>(&stage->depth_sort_work, effects->current_size * 4);
    const bool inline_sort = (stage->flags & gmr_stage_synchronous) || gmr_worker_count <= 0;
    for (uint32_t i = 0; i < effects->current_size; ++i) {
        uint32_t e = effects->data[i].index;
        if (e >= stage->effect_states.current_size) continue;
        gmr_effect_state* effect = &stage->effect_states.data[e];
        if (!(effect->draw_order_flags & gmr_effect_draw_order_by_depth)) continue;
        for (uint32_t layer = 0; layer < 4; ++layer) {
            gmr_vector<gmr_depth_index>* list = &effect->depth_lists[layer][effect->depth_buffer_index[layer] & 1];
            if (effect->draw_order_flags & gmr_effect_guaranteed_draw_order) {
                gmr_depth_sort_work_entry local = {&stage->particle_banks, list, &stage->particle_bank_buffers};
                gmr_depth_sort_work_entry* entry = &local;
                if (work && !inline_sort) {
                    entry = (gmr_depth_sort_work_entry*)(stage->depth_sort_work.data + stage->depth_sort_work.current_size);
                    stage->depth_sort_work.current_size += sizeof(*entry);
                    *entry = local;
                }
                if (inline_sort || entry == &local)
                    gmr__insertion_sort_depth(&stage->work_queue, entry);
                else
                    gmr__add_work_queue_entry(&stage->work_queue, entry, gmr__insertion_sort_depth);
            } else if (effect->sort_passes) {
                GMR_PROFILE_ZONE("Depth Sort Passes");
                for (uint32_t pass = 0; pass < effect->sort_passes; ++pass) gmr__bubble_depth_pass(stage, list);
            }
        }
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Frame driver
//-----------------------------------------------------------------------------

static void gmr__sort_effect_list(gmr_vector<gmr_effect_list_entry>* list)
{
    // Stable: equal keys keep their order, so a still scene keeps its draw order.
    for (uint32_t i = 1; i < list->current_size; ++i) {
        gmr_effect_list_entry entry = list->data[i];
        uint32_t j = i;
        while (j > 0 && list->data[j - 1].sort_key < entry.sort_key) {
            list->data[j] = list->data[j - 1];
            --j;
        }
        list->data[j] = entry;
    }
}

static void gmr__effect_bounds(gmr_stage* stage)
{
    GMR_PROFILE_ZONE("Effect Bounding Boxes");
    gmr_vector<gmr_effect_list_entry>* list = &stage->effect_lists[stage->current_effect_list];
    for (uint32_t i = 0; i < list->current_size; ++i) {
        if (list->data[i].index >= stage->effect_states.current_size) continue;
        gmr_effect_state* effect = &stage->effect_states.data[list->data[i].index];
        effect->bounds_min = gmr_vec3{FLT_MAX, FLT_MAX, FLT_MAX};
        effect->bounds_max = gmr_vec3{-FLT_MAX, -FLT_MAX, -FLT_MAX};
    }
    for (uint32_t i = 0; i < list->current_size; ++i) {
        if (list->data[i].index >= stage->effect_states.current_size) continue;
        gmr_vector<uint32_t>* emitters = &stage->effect_states.data[list->data[i].index].emitters[stage->current_effect_list];
        for (uint32_t k = 0; k < emitters->current_size; ++k) {
            if (emitters->data[k] >= stage->emitter_states.current_size) continue;
            const gmr_emitter_state* emitter = &stage->emitter_states.data[emitters->data[k]];
            if (emitter->effect >= stage->effect_states.current_size) continue;
            gmr_effect_state* parent = &stage->effect_states.data[emitter->effect];
            parent->bounds_min = gmr_vec3{fminf(parent->bounds_min.x, emitter->bounds_min.x),
                                          fminf(parent->bounds_min.y, emitter->bounds_min.y),
                                          fminf(parent->bounds_min.z, emitter->bounds_min.z)};
            parent->bounds_max = gmr_vec3{fmaxf(parent->bounds_max.x, emitter->bounds_max.x),
                                          fmaxf(parent->bounds_max.y, emitter->bounds_max.y),
                                          fmaxf(parent->bounds_max.z, emitter->bounds_max.z)};
        }
    }
}

void gmr__update_stage(gmr_stage* stage)
{
    GMR_PROFILE_ZONE("gmr__update_stage");
    std::lock_guard<std::recursive_mutex> guard(stage->update_lock);
    const int64_t update_begin = gmr__performance_counter();
    stage->phase_ns.control_items = 0;
    stage->control_item_count = 0;
    stage->flags |= gmr_stage_updating;
    if (stage->flags & gmr_stage_sort_effects) gmr__sort_effect_list(&stage->effect_lists[stage->current_effect_list]);

    stage->time += (float)stage->frame_length;
    gmr__tick_gpu_groups(stage, stage->time);
    stage->sprite_buffer_index = stage->flags & gmr_stage_double_buffered ? stage->sprite_buffer_index ^ 1 : 0;
    stage->flags &= ~(uint32_t)gmr_stage_gpu_work;
    gmr__hold_sprite_links(stage);
    memset(stage->layer_sprite_count, 0, sizeof(stage->layer_sprite_count));
    stage->sprites.current_size = 0;
    const uint32_t N = stage->effect_lists[stage->current_effect_list].current_size;
    gmr__reset_ribbon_buffer_requirements(stage);
    stage->emitter_list.current_size = 0;

    if (stage->warmup_lists[0].current_size) gmr__warmup_ticks(stage);

    double elapsed = stage->elapsed_time;
    if (!(elapsed >= 0.0) || !isfinite(elapsed)) elapsed = 0.0;
    stage->frame_length = fmin(elapsed, (double)stage->max_frame_length);
    stage->frame_length_seconds = elapsed / 1000.0;
    for (uint32_t l = 0; l < 4; ++l) {
        stage->frame_length_wide[l] = (float)stage->frame_length;
        stage->frame_length_seconds_wide[l] = (float)stage->frame_length_seconds;
    }
    const uint32_t current = stage->current_effect_list, next = current ^ 1;
    stage->effect_lists[next].current_size = 0;

    // Spawn. The control items of particles alive before it may already run beside it.
    const uint32_t recording_bits = gmr_stage_recording_lock | gmr_stage_uid_buffers;
    const gmr_bool recording = (stage->flags & recording_bits) == recording_bits;
    const int64_t spawn_begin = gmr__performance_counter();
    stage->control_beside_spawn = 0;
    stage->control_shared_count = 0;
    stage->spawn_slice_count = 0;
    stage->aged_by_control_count = 0;
    stage->spawn_entries_end = 0;
    stage->spawn_work.current_size = 0;
    gmr__reserve_spawn_work(stage);
    gmr__reset_spawn_slices(stage);
    uint32_t counter = 0;
    for (uint32_t i = 0; i < N && i < stage->effect_lists[current].current_size; ++i)
        gmr__simulate_effect_spawn(stage, stage->effect_lists[current].data[i], next, &counter);
    const bool control_started = gmr__start_control_beside_spawn(stage, recording);
    // With control items already running and no ribbon update to come between, the held items
    // go out the moment the last spawn entry ends, not once the early items are done too.
    const bool post_early = control_started && stage->ribbon_buckets.data.current_size == 0;
    int64_t spawn_end;
    if (post_early) {
        // The phase ends with its last entry, not when this thread comes back: while it waited it
        // may have taken a control item that runs on well past the spawn.
        const int64_t posted = gmr__performance_counter();
        gmr__help_until_zero(&stage->work_queue, &stage->spawn_entries_left);
        const int64_t last = __atomic_load_n(&stage->spawn_entries_end, __ATOMIC_RELAXED);
        spawn_end = last > posted ? last : posted;
    } else {
        gmr__run_spawn_work_list(stage);
        spawn_end = gmr__performance_counter();
    }

    // Ribbon emitters.
    gmr__run_bucket_updates(stage, true, next);
    stage->spawn_work.current_size = 0;
    stage->ribbon_bucket_work.current_size = 0;

    gmr_vector<gmr_effect_list_entry>* effects = &stage->effect_lists[next];
    for (uint32_t i = 0; i < effects->current_size; ++i) {
        uint32_t e = effects->data[i].index;
        if (e >= stage->effect_states.current_size) continue;
        if (stage->effect_states.data[e].draw_order_flags & (gmr_effect_draw_order_by_depth | gmr_effect_draw_order_by_age))
            for (uint32_t layer = 0; layer < 4; ++layer) gmr__order_effect_sprites(stage, e, layer);
    }

    // Control, then ageing: the age phase moves particles between slots, so the two never overlap.
    if (control_started)
        gmr__post_held_control(stage);
    else
        for (uint32_t i = 0; i < stage->emitter_list.current_size; ++i)
            gmr__simulate_emitter_control(stage, stage->emitter_list.data[i], recording);
    stage->ribbon_counter = 0;
    stage->ribbon_control_work.current_size = 0;
    const uint32_t buckets = stage->ribbon_buckets.data.current_size;
    gmr__run_ribbon_control(stage, gmr__control_ribbons, buckets * 2);
    // The control phase is the last long one (unordered emitters age inside it): once every item
    // has been taken, a host waiting for this update wakes and watches for its end, so that its
    // wake-up passes while the last items run.
    gmr__help_until_all_taken(&stage->work_queue);
    if (__atomic_load_n(&stage->busy, __ATOMIC_ACQUIRE)) {
        __atomic_store_n(&stage->update_ending, (uint8_t)1, __ATOMIC_RELEASE);
        stage->update_done.notify_all();
        // Workers that run out of items from here give their processors to the woken host.
        gmr__quiet_workers();
    }
    gmr__complete_all_work(&stage->work_queue);
    gmr__fold_control_bounds(stage);
    stage->control_work.current_size = 0;
    const int64_t control_end = gmr__performance_counter();

    for (uint32_t i = 0; i < stage->emitter_list.current_size; ++i)
        gmr__simulate_emitter_age(stage, stage->emitter_list.data[i]);
    stage->ribbon_counter = 0;
    gmr__run_ribbon_control(stage, gmr__control_ribbons_ages, buckets * 2);
    gmr__complete_all_work(&stage->work_queue);
    stage->age_work.current_size = 0;
    const int64_t age_end = gmr__performance_counter();
    uint32_t segments = 0;
    const gmr_ribbon_control_work_entry* controls = (const gmr_ribbon_control_work_entry*)stage->ribbon_control_work.data;
    for (uint32_t i = 0; i < stage->ribbon_control_work.current_size / sizeof(gmr_ribbon_control_work_entry); ++i)
        segments += controls[i].segment_count;
    stage->ribbon_segment_total = segments;
    stage->ribbon_control_work.current_size = 0;
    gmr__update_ribbon_buffer_requirements(stage);

    {
        GMR_PROFILE_ZONE("Depth Index Compaction");
        for (uint32_t i = 0; i < effects->current_size; ++i)
            if (effects->data[i].index < stage->effect_states.current_size)
                gmr__compact_depth_lists(stage, &stage->effect_states.data[effects->data[i].index]);
    }
    gmr__sort_depth_lists(stage, effects);

    stage->current_effect_list = next;
    if (stage->flags & gmr_stage_effect_bounds) gmr__effect_bounds(stage);

    gmr__complete_all_work(&stage->work_queue);
    // The age phase and the depth sorts may have posted since: nothing more comes this update.
    gmr__quiet_workers();
    stage->sprite_count = stage->sprites.current_size;
    stage->phase_ns.spawn = spawn_end - spawn_begin;
    stage->phase_ns.control = control_end - spawn_end;
    stage->phase_ns.age = age_end - control_end;
    stage->phase_ns.update = gmr__performance_counter() - update_begin;
    stage->flags &= ~(uint32_t)gmr_stage_updating;
}

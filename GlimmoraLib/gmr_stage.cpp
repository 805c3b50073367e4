// gmr_stage.cpp - the stage: set-up defaults, creation, clearing, resetting and freeing, the small
// setters, and the waits every reader of a stage goes through.
//
// Index
//   [SECTION] Set-up and creation
//   [SECTION] Waiting for updates and the recording lock
//   [SECTION] Clearing, resetting and freeing
//   [SECTION] Setters

#include "gmr_stage_internal.h"
#include "gmr_maths_internal.h"

#include <math.h>
#include <new>
#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>
#include <xmmintrin.h>

static std::atomic<uint32_t> gmr__stage_counter{0};

//-----------------------------------------------------------------------------
// [SECTION] Set-up and creation
//-----------------------------------------------------------------------------

gmr_stage_setup* gmr_InitStageSetup(gmr_stage_setup* setup, uint32_t variant)
{
    if (!setup) return nullptr;
    memset(setup, 0, sizeof(*setup));
    setup->update_time = gmr_DEFAULT_UPDATE_TIME;
    setup->max_particles = gmr_DEFAULT_MAX_PARTICLES;
    setup->max_emitters = gmr_DEFAULT_MAX_EMITTERS;
    setup->max_ribbons = gmr_DEFAULT_MAX_RIBBONS;
    setup->max_ribbon_segments = gmr_DEFAULT_MAX_RIBBON_SEGMENTS;
    setup->ribbon_segment_count = 1;
    setup->control_batch_size = gmr_DEFAULT_CONTROL_BATCH_SIZE;
    setup->reserved_count = 3;
    setup->double_buffer_sprites = 1;
    setup->option_bits = 1;
    setup->reserved_option = variant == 1 ? 1 : 0;
    setup->sort_effects_by_depth = variant == 1 ? 1 : 0;
    return setup;
}

// Milliseconds of the monotonic clock truncated to 32 bits: each generator takes its own reading.
static uint64_t gmr__clock_seed()
{
    // Wide product: nanoseconds times 1000 leave 64 bits after about 106 days of uptime.
    __int128 milliseconds = (__int128)gmr__performance_counter() * 1000 / gmr__performance_frequency();
    return (uint64_t)(uint32_t)milliseconds;
}

// Reserves the capacity-bound arrays; false when memory ran out.
static bool gmr__reserve_stage_arrays(gmr_stage* stage, uint32_t max_emitters)
{
    bool ok = stage->effect_lists[0].reserve(max_emitters) && stage->effect_lists[1].reserve(max_emitters) &&
              stage->emitter_list.reserve(max_emitters) && stage->free_effect_slots.reserve(max_emitters);
    stage->effect_states.alignment = 16;
    stage->emitter_states.alignment = 16;
    stage->gpu_emitters.alignment = 16;
    stage->ribbon_emitter_states.alignment = 16;
    ok = ok && stage->effect_states.reserve(max_emitters) && stage->emitter_states.reserve(max_emitters) &&
         stage->ribbon_emitter_states.reserve(max_emitters);
    ok = ok && stage->spawn_work.reserve(max_emitters) && stage->ribbon_bucket_work.reserve(max_emitters) &&
         stage->control_work.reserve(max_emitters) && stage->age_work.reserve(max_emitters);
    return ok;
}

void gmr__init_stage(gmr_stage* stage, uint32_t max_emitters, uint8_t double_buffer_sprites, uint8_t option_bits,
                     uint8_t reserved_option, uint32_t control_batch_size)
{
    (void)reserved_option;
    stage->sprite_buffer_index = 0;
    stage->ribbon_counter = 0;
    stage->ribbon_segment_total = 0;
    stage->current_effect_list = 0;
    stage->max_frame_length = GMR_STAGE_MAX_FRAME_LENGTH;
    gmr_ReseedRandom(&stage->random, gmr__clock_seed());
    gmr_ReseedRandom(&stage->ribbon_random, gmr__clock_seed());
    stage->max_emitter_count = max_emitters;
    stage->control_batch = control_batch_size;
    memset(&stage->work_queue, 0, sizeof(stage->work_queue));
    // A stage's entries are long (a spawn slice, a control item): a taker that claimed several
    // would run them one after another while other threads had none, and a spawn slice claimed
    // behind another would hold back the end of the spawn.
    stage->work_queue.claim_most = 1;
    new (&stage->insert_lock) std::recursive_mutex();
    new (&stage->update_lock) std::recursive_mutex();
    new (&stage->thread_lock) std::recursive_mutex();
    new (&stage->update_done) std::condition_variable_any();
    new (&stage->wake_thread) std::condition_variable_any();
    new (&stage->thread_handle) std::thread();
    if (stage->particle_banks.buckets.current_size == 0) stage->particle_banks.bucket_size = 32;
    stage->flags = (double_buffer_sprites ? (uint32_t)gmr_stage_double_buffered : 0u) | ((uint32_t)option_bits << 7);
}

static void gmr__destroy_stage_locks(gmr_stage* stage)
{
    stage->thread_handle.~thread();
    stage->wake_thread.~condition_variable_any();
    stage->update_done.~condition_variable_any();
    stage->thread_lock.~recursive_mutex();
    stage->update_lock.~recursive_mutex();
    stage->insert_lock.~recursive_mutex();
}

static void gmr__release_stage_storage(gmr_stage* stage);

gmr_stage* gmr_CreateStage(const gmr_stage_setup* setup)
{
    gmr_global_state* state = gmr__global_state;
    if (!setup || !state) return nullptr;
    // The memory layer adds a pool and retries once inside gmr_AllocateAligned.
    gmr_stage* stage = (gmr_stage*)gmr_AllocateAligned(sizeof(gmr_stage), 16);
    if (!stage) return nullptr;
    memset((void*)stage, 0, sizeof(gmr_stage));
    stage->particle_banks.bucket_size = 8;
    stage->spawn_location_banks.bucket_size = 8;
    stage->tag = GMR_STAGE_TAG;

    stage->setup = *setup;
    // A zero or broken step would make warm-up ticks endless.
    if (!(setup->update_time > 0.0) || !isfinite(setup->update_time)) stage->setup.update_time = gmr_DEFAULT_UPDATE_TIME;
    stage->update_time = stage->setup.update_time;

    gmr__init_stage(stage, setup->max_emitters, setup->double_buffer_sprites, setup->option_bits, setup->reserved_option,
                    setup->control_batch_size);
    if (setup->sort_effects_by_depth) stage->flags |= gmr_stage_sort_effects;
    for (uint32_t layer = 0; layer < 4; ++layer) stage->layer_capacity[layer] = setup->max_particles;

    stage->sprites.element_size = GMR_STAGE_SPRITE_SIZE;
    stage->sprites.alignment = 16;
    for (uint32_t b = 0; b < 2; ++b)
        for (uint32_t layer = 0; layer < 4; ++layer) {
            stage->layer_sprites[b][layer].element_size = GMR_STAGE_SPRITE_SIZE;
            stage->layer_sprites[b][layer].alignment = 16;
        }
    uint64_t sprite_room = (uint64_t)(setup->max_particles & ~3u) + 4;
    if (sprite_room < 8) sprite_room = 8;
    gmr__reset_particle_banks(stage);

    bool ok = gmr__reserve_stage_arrays(stage, setup->max_emitters) && sprite_room <= 0xFFFFFFFFu &&
              stage->sprites.reserve((uint32_t)sprite_room);
    // Registration comes last so a failed creation leaves nothing registered.
    uint64_t key = (uint64_t)(uintptr_t)stage;
    ok = ok && state->stages.insert(key, stage) != nullptr;
    if (!ok) {
        gmr__release_stage_storage(stage);
        gmr__destroy_stage_locks(stage);
        gmr_ClearObjectTag(stage);
        gmr__free_storage(stage);
        return nullptr;
    }
    stage->stage_number = gmr__stage_counter.fetch_add(1);
    return stage;
}

//-----------------------------------------------------------------------------
// [SECTION] Waiting for updates and the recording lock
//-----------------------------------------------------------------------------

uint32_t gmr__current_thread_id() { return (uint32_t)syscall(SYS_gettid); }

void gmr__wait_for_stage_update_locked(gmr_stage* stage)
{
    while (stage->busy || stage->inline_running) stage->update_done.wait(stage->thread_lock);
}

bool gmr__watch_stage_flag(int64_t limit_ns, int64_t pause_ns, bool (*until)(const gmr_stage*), const gmr_stage* stage)
{
    const int64_t since = gmr__performance_counter();
    while (!until(stage)) {
        const int64_t waited = gmr__performance_counter() - since;
        if (waited >= limit_ns) return false;
        if (waited < pause_ns)
            _mm_pause();
        else
            sched_yield();
    }
    return true;
}

// How long a waiter woken by an update's last phase watches for its end before it sleeps again:
// longer than the phase takes on a loaded machine, a small share of a frame.
#define GMR_STAGE_ENDING_WATCH_NS 500000

void gmr__wait_for_stage_update(gmr_stage* stage)
{
    std::unique_lock<std::recursive_mutex> lock(stage->thread_lock);
    bool watched = false;
    while (stage->busy || stage->inline_running) {
        // The stage thread wakes its waiters as its update enters the last phase, so that the
        // wake-up's latency passes while that phase runs; the waiter then watches for the end
        // outside the lock (the stage thread takes it to report the end), once an update. It
        // yields the processor at every look: the pool's threads are running the update's last
        // items then, and on a machine with a thread for each processor this waiter was woken onto
        // one of theirs; a waiter that spun would hold that thread, often the stage thread
        // itself, off its processor, and the update would end later than with no early wake-up.
        if (!watched && stage->busy && __atomic_load_n(&stage->update_ending, __ATOMIC_ACQUIRE)) {
            watched = true;
            lock.unlock();
            gmr__watch_stage_flag(GMR_STAGE_ENDING_WATCH_NS, 0, [](const gmr_stage* s) {
                return !__atomic_load_n(&s->busy, __ATOMIC_ACQUIRE);
            }, stage);
            lock.lock();
            continue;
        }
        stage->update_done.wait(lock);
    }
}

void gmr_WaitForStage(gmr_stage* stage)
{
    if (gmr__stage_or_null(stage)) gmr__wait_for_stage_update(stage);
}

void gmr__wait_for_stage_unlock(gmr_stage* stage)
{
    uint32_t self = gmr__current_thread_id();
    for (;;) {
        stage->thread_lock.lock();
        // The holder first: while another thread holds the stage, the flags word is its to write
        // without this lock.
        bool free_for_us = stage->lock_owner == self ||
                           (stage->lock_owner == 0 && !(stage->flags & gmr_stage_recording_lock));
        stage->thread_lock.unlock();
        if (free_for_us) return;
        struct timespec millisecond = {0, 1000000};
        nanosleep(&millisecond, nullptr);
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Clearing, resetting and freeing
//-----------------------------------------------------------------------------

void gmr__free_ribbon_bucket(gmr_ribbon_bucket* bucket)
{
    gmr_FreeSoABuffer(&bucket->segment_store);
    bucket->path_points.free();
    bucket->free_segments.free();
    bucket->emitters[0].free();
    bucket->emitters[1].free();
    bucket->updated_emitters.free();
    bucket->path_point_map.free();
    bucket->live_segments = 0;
    bucket->last_segment = 0;
    bucket->first_live_segment = 0;
    bucket->path_points_end = 0;
    bucket->path_points_start = 0;
}

static void gmr__free_ribbon_buckets(gmr_stage* stage, bool release)
{
    gmr_storage_map<gmr_ribbon_bucket>* buckets = &stage->ribbon_buckets;
    for (uint32_t i = 0; i < buckets->data.current_size; ++i) gmr__free_ribbon_bucket(&buckets->data.data[i]);
    if (release) {
        buckets->free();
    } else {
        buckets->data.current_size = 0;
        buckets->indexes.current_size = 0;
        buckets->cursor = 0;
    }
}

static void gmr__free_running_lists(gmr_stage* stage)
{
    for (uint32_t i = 0; i < stage->effect_states.current_size; ++i) {
        gmr_effect_state* effect = &stage->effect_states.data[i];
        for (uint32_t layer = 0; layer < 4; ++layer) {
            effect->depth_lists[layer][0].free();
            effect->depth_lists[layer][1].free();
        }
        effect->emitters[0].free();
        effect->emitters[1].free();
    }
    for (uint32_t i = 0; i < stage->ribbon_emitter_states.current_size; ++i) {
        stage->ribbon_emitter_states.data[i].live_segments[0].free();
        stage->ribbon_emitter_states.data[i].live_segments[1].free();
    }
}

static void gmr__free_path_state_blocks(gmr_stage* stage)
{
    for (uint32_t i = 0; i < stage->path_state_blocks.current_size; ++i) gmr__free_storage(stage->path_state_blocks.data[i]);
    stage->path_state_blocks.current_size = 0;
    stage->free_path_state_slots.current_size = 0;
}

// Gives back the banks of every emitter of the current effects, keeping their arenas.
static void gmr__give_back_banks(gmr_stage* stage)
{
    for (uint32_t i = 0; i < stage->particle_bank_buffers.current_size; ++i) {
        stage->particle_bank_buffers.data[i].current_size = 0;
        stage->particle_bank_buffers.data[i].start_index = 0;
    }
    for (uint32_t i = 0; i < stage->spawn_location_buffers.current_size; ++i) {
        stage->spawn_location_buffers.data[i].current_size = 0;
        stage->spawn_location_buffers.data[i].start_index = 0;
    }
    gmr_vector<gmr_effect_list_entry>* list = &stage->effect_lists[stage->current_effect_list];
    for (uint32_t i = 0; i < list->current_size; ++i) {
        uint32_t index = list->data[i].index;
        if (index >= stage->effect_states.current_size) continue;
        gmr_effect_state* effect = &stage->effect_states.data[index];
        gmr_vector<uint32_t>* emitters = &effect->emitters[stage->current_effect_list];
        for (uint32_t m = 0; m < emitters->current_size; ++m) {
            uint32_t e = emitters->data[m];
            if (e >= stage->emitter_states.current_size) continue;
            gmr_emitter_state* emitter = &stage->emitter_states.data[e];
            gmr__free_particle_bank(stage, emitter);
            gmr__free_spawn_location_bank(stage, emitter);
        }
        effect->emitters[0].free();
        effect->emitters[1].free();
    }
}

void gmr_ClearStage(gmr_stage* stage, gmr_bool free_particle_memory)
{
    stage = gmr__stage_or_null(stage);
    if (!stage) return;
    gmr__wait_for_stage_unlock(stage);
    gmr__wait_for_stage_update(stage);
    std::lock_guard<std::recursive_mutex> guard(stage->insert_lock);

    if (free_particle_memory) {
        gmr__reset_particle_banks(stage);
        gmr__reset_spawn_location_banks(stage);
        gmr__free_bank_pool(&stage->free_particle_banks);
        gmr__free_bank_pool(&stage->free_spawn_location_banks);
    } else {
        gmr__give_back_banks(stage);
    }

    stage->effect_lists[0].current_size = 0;
    stage->effect_lists[1].current_size = 0;
    stage->emitter_list.current_size = 0;
    gmr__free_running_lists(stage);

    gmr__free_ribbon_buckets(stage, false);
    gmr__free_gpu_groups(stage, false);

    stage->free_effect_slots.current_size = 0;
    stage->free_emitter_slots.current_size = 0;
    stage->free_gpu_emitter_slots.current_size = 0;
    stage->free_ribbon_emitter_slots.current_size = 0;
    stage->gpu_emitters.current_size = 0;
    stage->effect_states.current_size = 0;
    stage->emitter_states.current_size = 0;
    stage->ribbon_emitter_states.current_size = 0;
    stage->depth_sort_work.current_size = 0;
    stage->spawn_work.current_size = 0;
    stage->spawn_slices.current_size = 0;
    stage->ribbon_bucket_work.current_size = 0;
    stage->control_work.current_size = 0;
    stage->ribbon_control_work.current_size = 0;
    stage->age_work.current_size = 0;
    stage->emitter_work.current_size = 0;
    stage->spawn_work_list.current_size = 0;
    stage->warmup_lists[0].current_size = 0;
    stage->warmup_lists[1].current_size = 0;
    stage->flags &= ~(uint32_t)gmr_stage_warmup;

    gmr__free_path_state_blocks(stage);

    stage->sprites.current_size = 0;
    uint32_t sets = stage->flags & gmr_stage_double_buffered ? 2 : 1;
    for (uint32_t b = 0; b < sets; ++b)
        for (uint32_t layer = 0; layer < 4; ++layer) stage->layer_sprites[b][layer].current_size = 0;
    for (uint32_t layer = 0; layer < 4; ++layer) stage->layer_sprite_count[layer] = 0;
    stage->ribbon_counter = 0;
    stage->ribbon_segment_total = 0;
    stage->sprite_count = 0;
}

void gmr_ResetStage(gmr_stage* stage)
{
    stage = gmr__stage_or_null(stage);
    if (!stage) return;
    gmr__wait_for_stage_unlock(stage);
    gmr_ClearStage(stage, 1);
    std::lock_guard<std::recursive_mutex> guard(stage->insert_lock);
    gmr__free_bank_pool(&stage->free_particle_banks);
    gmr_generic_vector* sprites = &stage->sprites;
    if (sprites->element_size != GMR_STAGE_SPRITE_SIZE && sprites->element_size) {
        sprites->capacity = (uint32_t)((uint64_t)sprites->element_size * sprites->capacity / GMR_STAGE_SPRITE_SIZE);
        sprites->element_size = GMR_STAGE_SPRITE_SIZE;
    }
    sprites->current_size = 0;
    uint32_t sets = stage->flags & gmr_stage_double_buffered ? 2 : 1;
    for (uint32_t b = 0; b < sets; ++b)
        for (uint32_t layer = 0; layer < 4; ++layer) stage->sprite_uid_buffers[b][layer].current_size = 0;
    stage->emitter_states.current_size = 0;
    stage->effect_states.current_size = 0;
}

// Frees every container the stage owns; the record and its locks stay.
static void gmr__release_stage_storage(gmr_stage* stage)
{
    gmr__reset_particle_banks(stage);
    gmr__reset_spawn_location_banks(stage);
    gmr__free_bank_pool(&stage->free_particle_banks);
    gmr__free_bank_pool(&stage->free_spawn_location_banks);
    gmr__free_running_lists(stage);
    gmr__free_ribbon_buckets(stage, true);
    gmr__free_gpu_groups(stage, true);
    gmr__free_path_state_blocks(stage);
    stage->path_state_blocks.free();
    stage->free_path_state_slots.free();

    stage->depth_sort_work.free();
    stage->spawn_work.free();
    stage->spawn_slices.free();
    stage->ribbon_bucket_work.free();
    stage->control_work.free();
    stage->ribbon_control_work.free();
    stage->age_work.free();
    stage->warmup_lists[0].free();
    stage->warmup_lists[1].free();
    stage->effect_lists[0].free();
    stage->effect_lists[1].free();
    stage->emitter_list.free();
    stage->emitter_work.free();
    stage->free_effect_slots.free();
    stage->free_emitter_slots.free();
    stage->free_gpu_emitter_slots.free();
    stage->free_ribbon_emitter_slots.free();
    stage->effect_states.free();
    stage->emitter_states.free();
    stage->gpu_emitters.free();
    stage->ribbon_emitter_states.free();
    stage->spawn_work_list.free();
    stage->sprites.free();
    stage->held_links.free();
    for (uint32_t b = 0; b < 2; ++b)
        for (uint32_t layer = 0; layer < 4; ++layer) {
            stage->layer_sprites[b][layer].free();
            // Both sets are freed whatever the flags say: a set that was never grown is empty.
            stage->sprite_uid_buffers[b][layer].free();
        }
}

void gmr_FreeStage(gmr_stage* stage)
{
    stage = gmr__stage_or_null(stage);
    if (!stage) return;
    // The update a stage thread is running writes the flags the recording lock lives in: it ends
    // before the lock is read.
    gmr__wait_for_stage_update(stage);
    gmr__wait_for_stage_unlock(stage);

    stage->thread_lock.lock();
    if (stage->thread_running) {
        gmr__wait_for_stage_update_locked(stage);
        __atomic_store_n(&stage->quit, (uint8_t)1, __ATOMIC_RELEASE);
        stage->wake_thread.notify_all();
        stage->thread_lock.unlock();
        if (stage->thread_handle.joinable()) stage->thread_handle.join();
        stage->thread_running = 0;
    } else {
        stage->thread_lock.unlock();
    }
    // Work an update left queued must not outlive the lists it points into.
    gmr__complete_all_work(&stage->work_queue);

    gmr__release_stage_storage(stage);
    if (gmr__global_state) gmr__global_state->stages.remove((uint64_t)(uintptr_t)stage);
    gmr__destroy_stage_locks(stage);
    gmr_ClearObjectTag(stage);
    gmr__free_storage(stage);
}

void gmr__set_sprite_uid_buffers(gmr_stage* stage, gmr_bool on)
{
    if (on) {
        bool grown = true;
        for (uint32_t b = 0; b < 2; ++b)
            for (uint32_t layer = 0; layer < 4; ++layer) {
                gmr_vector<gmr_sprite_capture>* buffer = &stage->sprite_uid_buffers[b][layer];
                if (buffer->capacity >= stage->layer_capacity[layer]) continue;
                // Contents are not kept: free first so the old and new storage never coexist.
                buffer->free();
                grown = buffer->reserve(stage->layer_capacity[layer]) && grown;
            }
        if (grown) stage->flags |= gmr_stage_uid_buffers;
        return;
    }
    for (uint32_t b = 0; b < 2; ++b)
        for (uint32_t layer = 0; layer < 4; ++layer) stage->sprite_uid_buffers[b][layer].free();
    stage->flags &= ~(uint32_t)gmr_stage_uid_buffers;
}

//-----------------------------------------------------------------------------
// [SECTION] Setters
//-----------------------------------------------------------------------------

void gmr_SetStageFlagBit1(gmr_stage* stage, gmr_bool on)
{
    stage = gmr__stage_or_null(stage);
    if (!stage) return;
    if (on)
        stage->flags |= gmr_stage_flag_bit1;
    else
        stage->flags &= ~(uint32_t)gmr_stage_flag_bit1;
}

void gmr_SetEffectPosition(gmr_stage* stage, uint32_t effect, gmr_vec3 position)
{
    stage = gmr__stage_or_null(stage);
    // Slots at or past the size were never initialised.
    if (!stage || effect >= stage->effect_states.current_size) return;
    stage->effect_states.data[effect].position = position;
}

void gmr_SetStageCamera(gmr_stage* stage, gmr_vec3 vector, gmr_vec3 position)
{
    stage = gmr__stage_or_null(stage);
    if (!stage) return;
    stage->camera_vector = vector;
    stage->camera_position = position;
}

void gmr_SetStageSeed(gmr_stage* stage, uint64_t seed)
{
    stage = gmr__stage_or_null(stage);
    if (!stage) return;
    if (seed == 0) seed = 0xFFFFFFFFu;
    gmr_ReseedRandom(&stage->random, seed);
    gmr_ReseedRandom(&stage->ribbon_random, seed);
}

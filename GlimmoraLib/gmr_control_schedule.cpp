// gmr_control_schedule.cpp - once per step and emitter: the age entry and the control slices,
// built in the stage's work lists and handed to the worker pool by address.

#include "gmr_sprite_internal.h"

// A record at the end of a work list. The queue holds records by address, so a full list is
// never reallocated under pending work: the stage's queue is completed first, after which no
// record of the list is needed and the list starts again (grown for the steps to come). An empty
// list has nothing pending and grows at once, to a record per emitter of the step at least, so
// that the first step of a stage does not stall its phase on every growth. Records lie back to
// back from the start of the storage, so an empty list whose storage misses their alignment (a
// stage's first reservation is plain bytes) is reallocated before the first one goes in.
static void* gmr__take_work_bytes(gmr_stage* stage, gmr_vector<uint8_t>* list, uint32_t bytes, uint32_t alignment,
                                  uint32_t record_size)
{
    const bool misaligned = ((uintptr_t)list->data & (alignment - 1)) != 0;
    if ((uint64_t)list->current_size + bytes > list->capacity || (misaligned && list->current_size == 0)) {
        if (list->current_size) {
            gmr__complete_all_work(&stage->work_queue);
            if (list == &stage->control_work) gmr__fold_control_bounds(stage);
        }
        list->current_size = 0;
        uint64_t want = (uint64_t)list->capacity + list->capacity / 2;
        const uint64_t per_emitter = (uint64_t)stage->emitter_list.current_size * record_size;
        if (want < per_emitter) want = per_emitter;
        if (want < 16 * (uint64_t)record_size) want = 16 * (uint64_t)record_size;
        if (want < bytes) want = bytes;
        if (want <= 0xFFFFFFFFull && want > list->capacity) {
            list->alignment = 16;
            list->reserve((uint32_t)want);
        }
        if (bytes > list->capacity || ((uintptr_t)list->data & (alignment - 1))) return nullptr;
    }
    void* record = list->data + list->current_size;
    list->current_size += bytes;
    memset(record, 0, bytes);
    return record;
}

template <class T> static T* gmr__take_work_record(gmr_stage* stage, gmr_vector<uint8_t>* list)
{
    return (T*)gmr__take_work_bytes(stage, list, sizeof(T), alignof(T), sizeof(T));
}

uint32_t gmr__age_lane_end(uint32_t size, uint32_t first_lane_offset)
{
    uint32_t lane_end = (uint32_t)(((uint64_t)size + 3) / 4 * 4);
    if (lane_end - first_lane_offset < size) lane_end += 4;
    return lane_end;
}

// Fills one slice's lane fields; `remaining` and `sprites` carry to the next slice. Returns false
// once the bank is covered.
static bool gmr__next_slice(int64_t* remaining, uint32_t* start, uint32_t* sprites, uint32_t ring_start, uint32_t capacity,
                            uint32_t batch, gmr_control_work_item* item)
{
    if (*remaining <= 0) return false;
    item->start = *start;
    item->end = *remaining > batch ? *start + batch : *start + (uint32_t)*remaining;
    const uint32_t r = (uint32_t)(((uint64_t)ring_start + *start) % capacity);
    item->first_lane_offset = *start == 0 ? r % 4 : 0;
    if (*remaining <= batch && item->first_lane_offset > 0) {
        item->lane_end = (item->first_lane_offset + item->end + 3) / 4 * 4;
        *remaining = 0;
    } else {
        item->lane_end = (item->end + 3) / 4 * 4;
    }
    item->sprites_before = *sprites;
    *remaining += (int64_t)item->first_lane_offset - batch;
    *sprites += batch - item->first_lane_offset;
    *start += batch;
    return true;
}

uint32_t gmr__slice_control_range(uint32_t size, uint32_t ring_start, uint32_t capacity, uint32_t batch,
                                  gmr_control_work_item* out, uint32_t room)
{
    if (capacity == 0 || batch == 0) return 0;
    int64_t remaining = size;
    uint32_t start = 0, sprites = 0, count = 0;
    gmr_control_work_item scratch;
    while (count < room) {
        memset((void*)&scratch, 0, sizeof(scratch));
        if (!gmr__next_slice(&remaining, &start, &sprites, ring_start, capacity, batch, &scratch)) break;
        out[count++] = scratch;
    }
    return count;
}

static bool gmr__emitter_records(gmr_stage* stage, const gmr_emitter_state* emitter,
                                 const gmr_emitter_motion_properties** motion, const gmr_emitter_properties** properties)
{
    gmr_effect_library* library = emitter->library;
    *motion = library && emitter->motion_properties < library->motion_properties.current_size
                  ? &library->motion_properties.data[emitter->motion_properties]
                  : nullptr;
    *properties = library && emitter->emitter_properties < library->emitter_properties.current_size
                      ? &library->emitter_properties.data[emitter->emitter_properties]
                      : nullptr;
    return emitter->particle_bank < stage->particle_bank_buffers.current_size;
}

// The age entry's own fields for the bank as it is now.
static void gmr__fill_age_entry(gmr_stage* stage, uint32_t emitter_index, const gmr_soa_buffer* bank,
                                const gmr_emitter_motion_properties* motion, const gmr_emitter_properties* properties,
                                gmr_age_work_entry* entry)
{
    entry->motion_properties = motion;
    entry->emitter_properties = properties;
    entry->last_index = (int32_t)bank->current_size - 1;
    entry->emitter_index = emitter_index;
    entry->stage = stage;
    entry->first_lane_offset = bank->capacity ? bank->start_index % bank->capacity % 4 : 0;
    entry->lane_end = gmr__age_lane_end(bank->current_size, entry->first_lane_offset);
}

void gmr__simulate_emitter_age(gmr_stage* stage, uint32_t emitter_index)
{
    GMR_PROFILE_ZONE("gmr__simulate_emitter_age");
    if (emitter_index >= stage->emitter_states.current_size) return;
    gmr_emitter_state* emitter = &stage->emitter_states.data[emitter_index];
    // Its control items of this step age the particles as they go.
    if (emitter->aged_by_control) {
        emitter->aged_by_control = 0;
        return;
    }
    const gmr_emitter_motion_properties* motion;
    const gmr_emitter_properties* properties;
    if (!gmr__emitter_records(stage, emitter, &motion, &properties)) return;
    const gmr_soa_buffer* bank = &stage->particle_bank_buffers.data[emitter->particle_bank];
    const bool on_workers = !(stage->flags & gmr_stage_synchronous) && gmr_worker_count > 0;
    const uint32_t first_lane_offset = bank->capacity ? bank->start_index % bank->capacity % 4 : 0;
    const uint32_t lane_end = gmr__age_lane_end(bank->current_size, first_lane_offset);
    // A large bank is aged in slices on several workers; each lane's result is the same whoever
    // computes it, and the slices' counts combine in lane order, so slicing changes nothing. One
    // slice a thread (the workers and this one): fewer leave threads idle, more make the last
    // round part-empty.
    const uint32_t lanes = lane_end < bank->capacity ? lane_end : bank->capacity;
    uint32_t slices = 0, slice_lanes = 0;
    if (on_workers && lanes > GMR_AGE_SLICE_LANES) {
        const uint32_t threads = (uint32_t)gmr_worker_count + 1;
        const uint32_t most = (lanes + GMR_AGE_SLICE_LANES - 1) / GMR_AGE_SLICE_LANES;
        slices = most < threads ? most : threads;
        slice_lanes = ((lanes + slices - 1) / slices + 3) & ~3u;
        slices = (lanes + slice_lanes - 1) / slice_lanes;
    }
    static_assert(sizeof(gmr_age_work_entry) % alignof(gmr_age_slice) == 0 && sizeof(gmr_age_slice) % alignof(gmr_age_work_entry) == 0,
                  "slices follow their entry, and the next entry its slices, without padding");
    gmr_age_work_entry* entry = (gmr_age_work_entry*)gmr__take_work_bytes(
        stage, &stage->age_work, (uint32_t)(sizeof(gmr_age_work_entry) + slices * sizeof(gmr_age_slice)),
        alignof(gmr_age_work_entry), sizeof(gmr_age_work_entry));
    gmr_age_work_entry local;
    if (!entry) {
        memset((void*)&local, 0, sizeof(local));
        entry = &local;
    }
    gmr__fill_age_entry(stage, emitter_index, bank, motion, properties, entry);
    if (entry == &local || !on_workers) {
        const uint32_t previous = gmr__enter_work_float_mode();
        gmr__control_particle_age(&stage->work_queue, entry);
        gmr__leave_work_float_mode(previous);
    } else if (slices) {
        entry->slice_count = slices;
        entry->slices_left = slices;
        gmr_age_slice* slice = (gmr_age_slice*)(entry + 1);
        for (uint32_t i = 0; i < slices; ++i, ++slice) {
            slice->entry = entry;
            slice->lane_begin = i * slice_lanes;
            slice->lane_end = lanes - slice->lane_begin > slice_lanes ? slice->lane_begin + slice_lanes : lanes;
            gmr__add_work_queue_entry(&stage->work_queue, slice, gmr__control_particle_age_slice);
        }
    } else {
        gmr__add_work_queue_entry(&stage->work_queue, entry, gmr__control_particle_age);
    }
}

// Particles of one control slice: whole groups per slice keep every slice after the first on a
// group boundary.
static uint32_t gmr__control_slice_size(const gmr_stage* stage)
{
    const uint32_t batch = stage->control_batch ? stage->control_batch : 4096u;
    return batch > 0xFFFFFFF0u ? 0xFFFFFFF0u : (batch + 3u) & ~3u;
}

// Items are taken one at a time in the order they were built, each by whichever thread is free,
// and a thread that takes the last item leaves every other thread idle until it ends: the phase
// ends one item's time after the last item was taken, at worst. So, with workers, a bank of
// several batches is cut the way guided schedules cut a loop: whole batches while plenty remains,
// then each item a share of what remains, half of an even share a thread, so that the items
// shrink as the bank's end nears and the threads run out of work within a small item of each
// other. Never below a quarter batch: items that small cost more to hand out than an idle thread
// loses. Every item is a whole number of lane groups, so the items after the first start on a
// group boundary.
uint32_t gmr__control_item_particles(uint32_t size, int64_t remaining, uint32_t batch, uint32_t threads)
{
    if (threads <= 1 || size <= batch || batch < 8) return batch;
    const uint64_t left = remaining > 0 ? (uint64_t)remaining : 0u;
    const uint64_t share = ((left + 2ull * threads - 1) / (2ull * threads) + 3) & ~3ull;
    const uint32_t least = (batch / 4 + 3) & ~3u;
    if (share < least) return least;
    return share > batch ? batch : (uint32_t)share;
}

uint32_t gmr__shared_item_particles(uint32_t size, uint32_t batch, uint32_t threads)
{
    const uint64_t pieces = 8ull * (threads ? threads : 1u);
    const uint64_t share = (((uint64_t)size + pieces - 1) / pieces + 3) & ~3ull;
    const uint32_t least = (batch / 4 + 3) & ~3u;
    if (share < least) return least;
    return share > batch ? batch : (uint32_t)share;
}

static uint32_t gmr__control_threads(const gmr_stage* stage)
{
    const bool on_workers = !(stage->flags & gmr_stage_synchronous) && gmr_worker_count > 0;
    return on_workers ? (uint32_t)gmr_worker_count + 1 : 1u;
}

// Whether a bank's items are shared out by home (see gmr_control_share): with workers, beside the
// spawn (where the step's lists are reserved whole), and with items enough for two a thread.
static bool gmr__share_by_home(const gmr_stage* stage, const gmr_soa_buffer* bank, bool beside_spawn)
{
    const uint32_t threads = gmr__control_threads(stage);
    if (!beside_spawn || threads < 2) return false;
    const uint32_t batch = gmr__control_slice_size(stage);
    return (uint64_t)bank->current_size >= 2ull * threads * gmr__shared_item_particles(bank->current_size, batch, threads);
}

// The control items of a bank in order; false once the bank is covered.
struct gmr_control_cutter {
    int64_t remaining;
    uint32_t start = 0, sprites = 0;
    uint32_t size, ring_start, capacity, batch, threads, shared;

    gmr_control_cutter(const gmr_stage* stage, const gmr_soa_buffer* bank, bool share)
        : remaining(bank->current_size), size(bank->current_size), ring_start(bank->start_index), capacity(bank->capacity),
          batch(gmr__control_slice_size(stage)), threads(gmr__control_threads(stage)),
          shared(share ? gmr__shared_item_particles(bank->current_size, batch, threads) : 0u)
    {
    }
    bool next(gmr_control_work_item* item)
    {
        const uint32_t particles = shared ? shared : gmr__control_item_particles(size, remaining, batch, threads);
        return gmr__next_slice(&remaining, &start, &sprites, ring_start, capacity, particles, item);
    }
};

static uint32_t gmr__count_control_items(const gmr_stage* stage, const gmr_soa_buffer* bank, bool share)
{
    if (bank->capacity == 0) return 0;
    gmr_control_cutter cutter(stage, bank, share);
    gmr_control_work_item scratch;
    uint32_t count = 0;
    while (cutter.next(&scratch)) ++count;
    return count;
}

static gmr_work_function gmr__control_item_function(const gmr_control_work_item* item)
{
    return item->age ? gmr__control_and_age_particles : gmr__control_particles;
}

static std::atomic_ref<uint64_t> gmr__share_range(gmr_control_share* share, uint32_t group)
{
    return std::atomic_ref<uint64_t>(((uint64_t*)(share + 1))[group]);
}

static void gmr__run_shared_item(gmr_work_queue* queue, gmr_control_share* share, uint32_t index)
{
    gmr_control_work_item* item = &share->items[index];
    gmr__control_item_function(item)(queue, item);
}

// One entry of a share runs one item: the next of the thread's home group if any is left there,
// else the last left in the group with most left, so that its owner, working from the front, loses
// the items it would reach last. There are as many entries as items, so every entry finds one.
void gmr__run_control_share(gmr_work_queue* queue, void* data)
{
    gmr_control_share* share = (gmr_control_share*)data;
    const uint32_t groups = share->group_count;
    std::atomic_ref<uint64_t> home = gmr__share_range(share, gmr__work_thread_index() % groups);
    uint64_t seen = home.load(std::memory_order_relaxed);
    while ((uint32_t)seen < (uint32_t)(seen >> 32)) {
        if (home.compare_exchange_weak(seen, seen + 1, std::memory_order_relaxed)) {
            gmr__run_shared_item(queue, share, (uint32_t)seen);
            return;
        }
    }
    for (;;) {
        uint32_t most = 0, from = 0;
        for (uint32_t g = 0; g < groups; ++g) {
            const uint64_t range = gmr__share_range(share, g).load(std::memory_order_relaxed);
            const uint32_t front = (uint32_t)range, back = (uint32_t)(range >> 32);
            if (back > front && back - front > most) {
                most = back - front;
                from = g;
            }
        }
        if (most == 0) return;
        std::atomic_ref<uint64_t> other = gmr__share_range(share, from);
        seen = other.load(std::memory_order_relaxed);
        const uint32_t front = (uint32_t)seen, back = (uint32_t)(seen >> 32);
        if (back > front && other.compare_exchange_strong(seen, seen - (1ull << 32), std::memory_order_relaxed)) {
            gmr__run_shared_item(queue, share, back - 1);
            return;
        }
    }
}

// Hands out the first `count` items of an emitter, built at `items` and not yet posted: shared by
// home when they make two a thread and room for the share is there, else one entry an item.
static void gmr__post_control_items(gmr_stage* stage, gmr_control_work_item* items, uint32_t count, bool share)
{
    const uint32_t threads = gmr__control_threads(stage);
    gmr_control_share* record = nullptr;
    if (share && threads <= GMR_MAX_WORKER_THREADS + 1 && count >= 2 * threads)
        record = (gmr_control_share*)gmr__take_work_bytes(stage, &stage->age_work,
                                                          (uint32_t)(sizeof(gmr_control_share) + threads * sizeof(uint64_t)),
                                                          alignof(gmr_control_share), sizeof(gmr_control_share));
    if (!record) {
        for (uint32_t i = 0; i < count; ++i) gmr__add_work_queue_entry(&stage->work_queue, &items[i], gmr__control_item_function(&items[i]));
        return;
    }
    record->items = items;
    record->group_count = threads;
    record->item_count = count;
    stage->control_shared_count += count;
    for (uint32_t g = 0; g < threads; ++g) {
        const uint64_t front = (uint64_t)count * g / threads, back = (uint64_t)count * (g + 1) / threads;
        ((uint64_t*)(record + 1))[g] = front | back << 32;
    }
    for (uint32_t i = 0; i < count; ++i) gmr__add_work_queue_entry(&stage->work_queue, record, gmr__run_control_share);
}

// `post_below`: how many particles from the ring start the items may cover while the spawn
// still writes the slots after them (gmr_INVALID: all); an item reaching further is built held.
// `age`: the items age their own lanes too, and the age phase passes the emitter by; the caller
// has made room for every record of the step, so no list fills half way through the emitter.
static void gmr__schedule_emitter_control(gmr_stage* stage, uint32_t emitter_index, gmr_bool recording,
                                          uint32_t post_below, bool age = false, bool beside_spawn = false)
{
    GMR_PROFILE_ZONE("gmr__simulate_emitter_control");
    if (emitter_index >= stage->emitter_states.current_size) return;
    gmr_emitter_state* emitter = &stage->emitter_states.data[emitter_index];
    const gmr_emitter_motion_properties* motion;
    const gmr_emitter_properties* properties;
    if (!gmr__emitter_records(stage, emitter, &motion, &properties)) return;
    gmr_soa_buffer* bank = &stage->particle_bank_buffers.data[emitter->particle_bank];
    const uint32_t size = bank->current_size;
    emitter->aged_by_control = 0;

    if ((emitter->state_flags & gmr_state_spawn_location_source) &&
        emitter->spawn_location_bank < stage->spawn_location_buffers.current_size) {
        gmr_soa_buffer* locations = &stage->spawn_location_buffers.data[emitter->spawn_location_bank];
        const uint32_t spare = locations->spare_rows > 0 ? (uint32_t)locations->spare_rows : 0u;
        // Slot for slot with the particles: the capture passes write the particles' own slots.
        if (locations->capacity < bank->capacity || (size > locations->current_size && (uint64_t)size + spare >= locations->capacity))
            locations->grow(locations->capacity, bank->capacity > size + spare ? bank->capacity : size + spare, true, true);
        if (locations->capacity >= bank->capacity) {
            locations->current_size = size;
            locations->start_index = bank->start_index;
        }
    }

    if (bank->capacity == 0) return;
    const bool share = gmr__share_by_home(stage, bank, beside_spawn);
    gmr_age_work_entry* age_entry = nullptr;
    uint32_t age_items = 0;
    if (age && size > 0) {
        // Every item counts itself done on the entry, so the count is known before the first goes.
        age_items = gmr__count_control_items(stage, bank, share);
        age_entry = gmr__take_work_record<gmr_age_work_entry>(stage, &stage->age_work);
        if (age_entry) {
            gmr__fill_age_entry(stage, emitter_index, bank, motion, properties, age_entry);
            age_entry->items_left = age_items;
            age_entry->first_live_lane = 0xFFFFFFFFu;
            emitter->aged_by_control = 1;
            stage->aged_by_control_count++;
        }
    }
    const gmr_effect_state* effect =
        emitter->effect < stage->effect_states.current_size ? &stage->effect_states.data[emitter->effect] : nullptr;
    uint32_t layer = properties ? properties->layer : 0;
    if (layer > 3) layer = 3;
    gmr_generic_vector* sprites = recording ? &stage->layer_sprites[stage->sprite_buffer_index & 1][layer] : &stage->sprites;

    // Items work on whole groups of four lanes, lane 0 being the group that holds the ring start:
    // an item is safe beside the spawn when its last group ends before the first new particle.
    const uint64_t safe_lanes = post_below == gmr_INVALID ? UINT64_MAX : (uint64_t)bank->start_index % bank->capacity % 4 + post_below;
    gmr_control_cutter cutter(stage, bank, share);
    uint32_t built = 0;
    // Shared items go out together once built: those ahead of the first held one, for the held
    // items come last in the bank.
    gmr_control_work_item* first = nullptr;
    uint32_t ready = 0;
    while (cutter.remaining > 0) {
        gmr_control_work_item* item = gmr__take_work_record<gmr_control_work_item>(stage, &stage->control_work);
        if (!item) {
            // No memory for even one record: the particles left stand still this step, and the
            // items already out end the ageing without them.
            if (first) gmr__post_control_items(stage, first, ready, false);
            if (age_entry) {
                const uint32_t missing = age_items - built;
                if (missing && std::atomic_ref<uint32_t>(age_entry->items_left).fetch_sub(missing, std::memory_order_acq_rel) == missing)
                    gmr__finish_control_age(age_entry);
            }
            return;
        }
        if (!cutter.next(item)) {
            stage->control_work.current_size -= sizeof(gmr_control_work_item);
            break;
        }
        ++built;
        stage->control_item_count++;
        item->motion_properties = motion;
        item->emitter_properties = properties;
        item->stage = stage;
        item->emitter_index = emitter_index;
        item->sprite_buffer = sprites;
        item->age = age_entry;
        if (effect) {
            item->effect_stretch = effect->global_values[gmr_global_stretch];
            item->effect_noise = effect->global_values[gmr_global_noise];
            item->effect_intensity = effect->global_values[gmr_global_intensity];
        }
        if (item->lane_end > safe_lanes) {
            item->held = 1;
        } else {
            if (post_below != gmr_INVALID) stage->control_beside_spawn++;
            if (!share) {
                gmr__add_work_queue_entry(&stage->work_queue, item, gmr__control_item_function(item));
            } else {
                if (!first) first = item;
                ++ready;
            }
        }
    }
    if (first) gmr__post_control_items(stage, first, ready, true);
}

void gmr__simulate_emitter_control(gmr_stage* stage, uint32_t emitter_index, gmr_bool recording)
{
    gmr__schedule_emitter_control(stage, emitter_index, recording, gmr_INVALID);
}

// Whether an emitter's control items may run beside the spawn work of the step: they must read
// nothing the spawn, the ribbon update or the depth ordering between the two phases write. Path
// emitters share path states with their spawn, sources and seekers share spawn locations, and
// ordered effects have their depth lists rebuilt after the spawn.
static bool gmr__control_may_overlap_spawn(const gmr_stage* stage, const gmr_emitter_state* emitter,
                                           const gmr_emitter_properties* properties)
{
    const uint32_t type = properties ? properties->emission_type : (uint32_t)gmr_emission_point;
    if (type == gmr_emission_path || type == gmr_emission_other_emitter || type == gmr_emission_spawn_on_ribbon) return false;
    if (emitter->state_flags & gmr_state_spawn_location_source) return false;
    if (emitter->effect >= stage->effect_states.current_size) return false;
    const uint32_t ordered = gmr_effect_draw_order_by_depth | gmr_effect_draw_order_by_age;
    return (stage->effect_states.data[emitter->effect].draw_order_flags & ordered) == 0;
}

// Whether an emitter's control items may age their own lanes right after moving them, in place
// of an age phase after every emitter's control: its age pass must change nothing another
// emitter's control reads. Ordered effects share depth lists that the age pass rewrites, and a
// spawn source's locations mirror its bank.
static bool gmr__age_with_control(const gmr_stage* stage, const gmr_emitter_state* emitter)
{
    if (emitter->state_flags & gmr_state_spawn_location_source) return false;
    if (emitter->effect >= stage->effect_states.current_size) return false;
    const uint32_t ordered = gmr_effect_draw_order_by_depth | gmr_effect_draw_order_by_age;
    return (stage->effect_states.data[emitter->effect].draw_order_flags & ordered) == 0;
}

// Room for `bytes` in an empty or partly filled work list, its records aligned: false when the
// memory is not there.
static bool gmr__reserve_work_list(gmr_vector<uint8_t>* list, uint64_t bytes, uint32_t alignment)
{
    if (bytes > 0xFFFFFFFFull) return false;
    if (bytes > list->capacity || ((uintptr_t)list->data & (alignment - 1))) {
        list->alignment = 16;
        if (!list->reserve((uint32_t)bytes) || ((uintptr_t)list->data & (alignment - 1))) return false;
    }
    return true;
}

bool gmr__start_control_beside_spawn(gmr_stage* stage, gmr_bool recording)
{
    GMR_PROFILE_ZONE("gmr__start_control_beside_spawn");
    // Inline, nothing would run beside the spawn; a recording stays on the plain path; spawns
    // left for the list (ordered effects, emitters fed by others) read what control writes.
    if ((stage->flags & (gmr_stage_synchronous | gmr_stage_warmup | gmr_stage_recording_lock)) || gmr_worker_count <= 0)
        return false;
    if (stage->spawn_work_list.current_size != 0 || stage->control_work.current_size != 0) return false;

    // Every item of the step must fit the list as it is: a full list would complete the queue,
    // spawn included, and start again, dropping the held items.
    uint64_t items = 0;
    for (uint32_t i = 0; i < stage->emitter_list.current_size; ++i) {
        const uint32_t m = stage->emitter_list.data[i];
        if (m >= stage->emitter_states.current_size) continue;
        const gmr_emitter_state* emitter = &stage->emitter_states.data[m];
        if (emitter->state_flags & gmr_state_spawn_location_source) return false;
        if (emitter->particle_bank >= stage->particle_bank_buffers.current_size) continue;
        const gmr_soa_buffer* bank = &stage->particle_bank_buffers.data[emitter->particle_bank];
        items += gmr__count_control_items(stage, bank, gmr__share_by_home(stage, bank, true)) + 2ull;
    }
    // So must every age entry and share: one of each an emitter, whose items age its lanes.
    static_assert(sizeof(gmr_control_share) % alignof(gmr_age_work_entry) == 0 && sizeof(gmr_age_work_entry) % alignof(gmr_control_share) == 0,
                  "age entries and shares lie back to back in one list");
    const uint64_t per_emitter = sizeof(gmr_age_work_entry) + sizeof(gmr_control_share) + gmr__control_threads(stage) * sizeof(uint64_t);
    if (!gmr__reserve_work_list(&stage->control_work, items * sizeof(gmr_control_work_item), alignof(gmr_control_work_item)) ||
        stage->age_work.current_size != 0 ||
        !gmr__reserve_work_list(&stage->age_work, (uint64_t)stage->emitter_list.current_size * per_emitter, alignof(gmr_age_work_entry)))
        return false;

    for (uint32_t i = 0; i < stage->emitter_list.current_size; ++i) {
        const uint32_t m = stage->emitter_list.data[i];
        if (m >= stage->emitter_states.current_size) continue;
        const gmr_emitter_state* emitter = &stage->emitter_states.data[m];
        const gmr_emitter_motion_properties* motion;
        const gmr_emitter_properties* properties;
        gmr__emitter_records(stage, emitter, &motion, &properties);
        const uint32_t settled = gmr__control_may_overlap_spawn(stage, emitter, properties) ? emitter->settled_count : 0u;
        gmr__schedule_emitter_control(stage, m, recording, settled, gmr__age_with_control(stage, emitter), true);
    }
    return true;
}

void gmr__post_held_control(gmr_stage* stage)
{
    gmr_control_work_item* items = (gmr_control_work_item*)stage->control_work.data;
    const uint32_t count = stage->control_work.current_size / (uint32_t)sizeof(gmr_control_work_item);
    for (uint32_t i = 0; i < count; ++i) {
        if (!items[i].held) continue;
        items[i].held = 0;
        gmr__add_work_queue_entry(&stage->work_queue, &items[i], gmr__control_item_function(&items[i]));
    }
}

// gmr_startup.cpp - library start-up and shut-down: the worker pool's start, the registries'
// teardown, the sweep for left-over tagged objects, the leak report and the return of memory.
//
// Index
//   [SECTION] Start-up
//   [SECTION] Tagged objects
//   [SECTION] Shut-down sweep
//   [SECTION] Leak report
//   [SECTION] Shut-down

#include "gmr_animation_internal.h"
#include "gmr_files_internal.h"
#include "gmr_foundation_internal.h"
#include "gmr_maths_internal.h"
#include "gmr_model_internal.h"
#include "gmr_stage_internal.h"

#include <stdio.h>

// The pool's lock and conditions exist only between gmr_Initialise and gmr_Shutdown.
static bool gmr__library_running = false;

//-----------------------------------------------------------------------------
// [SECTION] Start-up
//-----------------------------------------------------------------------------

uint32_t gmr_GetDefaultThreadCount()
{
    uint32_t processors = gmr__processor_count();
    return processors > 1 ? processors - 1 : 1;
}

// Workers for a request that counts the calling thread: at most one per other processor, and
// never more than the pool has slots.
static uint32_t gmr__worker_count_for(int32_t requested_threads)
{
    uint32_t workers = requested_threads > 1 ? (uint32_t)(requested_threads - 1) : 0;
    uint32_t others = gmr__processor_count() - 1;
    if (workers > others) workers = others;
    if (workers > GMR_MAX_WORKER_THREADS) workers = GMR_MAX_WORKER_THREADS;
    return workers;
}

static void gmr__startup_fill_graph_names() { gmr__init_graph_name_dictionary(); }

gmr_bool gmr_Initialise(int32_t requested_threads, uint64_t memory_size)
{
    if (gmr__library_running) return 1;
    if (!gmr__global_allocator && !gmr_InitialiseMemory(memory_size)) return 0;
    gmr_global_state *state = gmr__global_state;
    if (!state) return 0;

    uint32_t workers = gmr__worker_count_for(requested_threads);
    gmr_worker_count = (int32_t)workers;
    gmr__start_worker_pool(state, workers);
    gmr__library_running = true;
    gmr__startup_fill_graph_names();
    return 1;
}

//-----------------------------------------------------------------------------
// [SECTION] Tagged objects
//-----------------------------------------------------------------------------

static bool gmr__is_used_block(const void *pointer);

// A left-over package's own blocks are trusted only while they are live: one the sweep already
// took (its data stream, or a data block that merely began with a tag's bytes) is dropped, never
// freed twice.
static void gmr__drop_dead_package_blocks(gmr_package *package)
{
    auto keep_live = [](auto *&pointer) {
        if (pointer && !gmr__is_used_block(pointer)) pointer = nullptr;
    };
    keep_live(package->data);
    if (package->data) keep_live(package->data->data);
    keep_live(package->path.data);
    keep_live(package->entries.indexes.data);
    keep_live(package->entries.data.data);
    for (uint32_t i = 0; package->entries.data.data && i < package->entries.data.current_size; ++i)
        keep_live(package->entries.data.data[i].data.data);
}

void gmr__free_tagged_object(gmr_allocator *allocator, void *object)
{
    if (!object) return;
    gmr_object_tag tag;
    memcpy(&tag, object, sizeof(tag));
    if ((tag & 0xFFFFu) != GMR_OBJECT_TAG_ID) return;
    switch (tag >> 16) {
    case gmr_object_kind_stream: {
        gmr_stream *stream = (gmr_stream *)object;
        if (stream->data) gmr_AllocatorFree(allocator, stream->data);
        stream->data = nullptr;
        stream->size = stream->capacity = stream->read_position = 0;
        break;
    }
    case gmr_object_kind_effect_template:
        gmr__free_effect_template((gmr_effect_template *)object);
        break;
    case gmr_object_kind_package:
        gmr__drop_dead_package_blocks((gmr_package *)object);
        gmr_FreePackage((gmr_package *)object);
        return;
    // A descriptor's own free takes its whole subtree and its block.
    case gmr_object_kind_effect_descriptor:
        gmr_FreeEffectDescriptor((gmr_effect_descriptor *)object);
        return;
    case gmr_object_kind_gpu_shapes:
        gmr__release_gpu_shapes((gmr_gpu_shapes *)object);
        break;
    default:
        return;
    }
    gmr_ClearObjectTag(object);
    gmr_AllocatorFree(allocator, object);
}

//-----------------------------------------------------------------------------
// [SECTION] Shut-down sweep
//-----------------------------------------------------------------------------

static bool gmr__is_sweep_candidate(const void *pointer, uint64_t size)
{
    if (size < sizeof(gmr_object_tag)) return false;
    for (uint32_t kind = 0; kind < GMR_OBJECT_KIND_COUNT; ++kind)
        if (kind != gmr_object_kind_effect_descriptor && gmr_IsObjectKind(pointer, kind)) return true;
    return false;
}

struct gmr__sweep_walk
{
    void **list;
    uint32_t count;
    uint32_t room;
    const void *skip; // the list's own block
};

static void gmr__count_candidate(void *user, void *pointer, uint64_t size, gmr_bool used)
{
    if (used && gmr__is_sweep_candidate(pointer, size)) ((gmr__sweep_walk *)user)->count++;
}

static void gmr__collect_candidate(void *user, void *pointer, uint64_t size, gmr_bool used)
{
    gmr__sweep_walk *walk = (gmr__sweep_walk *)user;
    if (!used || pointer == walk->skip || walk->count == walk->room) return;
    if (gmr__is_sweep_candidate(pointer, size)) walk->list[walk->count++] = pointer;
}

static void gmr__walk_all_pools(gmr_allocator_walker walker, void *user)
{
    gmr_global_state *state = gmr__global_state;
    for (uint32_t i = 0; i < state->pool_count; ++i)
        if (state->pools[i]) gmr__allocator_walk_pool(state->pools[i], walker, user);
}

struct gmr__block_search
{
    const void *pointer;
    bool used;
};

static void gmr__find_used_block(void *user, void *pointer, uint64_t, gmr_bool used)
{
    gmr__block_search *search = (gmr__block_search *)user;
    if (used && pointer == search->pointer) search->used = true;
}

// A left-over object's own pointers are trusted only when they name a live block: a data block
// that merely begins with a tag's bytes must not send the sweep off to free garbage.
static bool gmr__is_used_block(const void *pointer)
{
    gmr__block_search search = {pointer, false};
    gmr__walk_all_pools(gmr__find_used_block, &search);
    return search.used;
}

static bool gmr__sweep_may_free(void *object)
{
    gmr_object_tag tag;
    memcpy(&tag, object, sizeof(tag));
    if ((tag & 0xFFFFu) != GMR_OBJECT_TAG_ID) return false; // freed by an earlier object
    if (!gmr__is_used_block(object)) return false;
    if ((tag >> 16) == gmr_object_kind_stream) {
        const gmr_stream *stream = (const gmr_stream *)object;
        return !stream->data || gmr__is_used_block(stream->data);
    }
    return true;
}

void gmr__free_tagged_allocations()
{
    gmr_global_state *state = gmr__global_state;
    if (!state) return;
    // Counting every candidate first sizes the list once, so no allocation happens while the
    // pools are walked.
    gmr__sweep_walk walk = {nullptr, 0, 0, nullptr};
    gmr__walk_all_pools(gmr__count_candidate, &walk);
    if (walk.count == 0) return;

    walk.room = walk.count;
    walk.list = (void **)gmr_Allocate((uint64_t)walk.room * sizeof(void *));
    if (!walk.list) return;
    walk.skip = walk.list;
    walk.count = 0;
    gmr__walk_all_pools(gmr__collect_candidate, &walk);

    gmr_allocator *allocator = gmr__global_allocator;
    for (uint32_t i = 0; i < walk.count; ++i)
        if (gmr__sweep_may_free(walk.list[i])) gmr__free_tagged_object(allocator, walk.list[i]);
    gmr__free_storage(walk.list);
}

//-----------------------------------------------------------------------------
// [SECTION] Leak report
//-----------------------------------------------------------------------------

void gmr__print_allocation(gmr_allocator *allocator, void *allocation, gmr_allocator_block *block)
{
    printf(GMR_LEAK_ALLOCATION_FORMAT, allocation, (size_t)(block->size & ~GMR_ALLOCATOR_ARENA_BITS),
           (ptrdiff_t)((char *)allocation - (char *)allocator), gmr_GetObjectTypeNameOf(allocation));
}

struct gmr__leak_count
{
    uint32_t used;
    uint32_t free;
    gmr_allocator *allocator; // null while only counting
};

static void gmr__report_block(void *user, void *pointer, uint64_t, gmr_bool used)
{
    gmr__leak_count *count = (gmr__leak_count *)user;
    if (!used) {
        count->free++;
        return;
    }
    count->used++;
    if (count->allocator)
        gmr__print_allocation(count->allocator, pointer,
                              (gmr_allocator_block *)((char *)pointer - GMR_ALLOCATOR_BLOCK_HEADER_SIZE));
}

static void gmr__print_leak_report(gmr_allocator *allocator, void *first_pool)
{
    gmr__leak_count count = {0, 0, nullptr};
    gmr__allocator_walk_pool(first_pool, gmr__report_block, &count);
    if (count.used == 0) {
        printf(GMR_SHUTDOWN_SUCCESS_MESSAGE);
        fflush(stdout);
        return;
    }
    printf(GMR_LEAK_WARNING_MESSAGE);
    printf(GMR_LEAK_HEADER_MESSAGE);
    count = {0, 0, allocator};
    gmr__allocator_walk_pool(first_pool, gmr__report_block, &count);
    printf(GMR_LEAK_COUNTS_FORMAT, count.free, count.used);
    fflush(stdout);
}

//-----------------------------------------------------------------------------
// [SECTION] Shut-down
//-----------------------------------------------------------------------------

// Registries and records other parts of the library own. Each step frees what is still alive
// through its owner's free once that owner exists, then the registry's own storage.
static void gmr__shutdown_free_stages(gmr_global_state *state)
{
    // Each free takes its stage out of the registry; an entry that is no stage is only dropped.
    while (uint32_t count = state->stages.data.current_size) {
        gmr_stage *stage = gmr__stage_or_null(state->stages.data.data[count - 1]);
        // A running update still writes the stage's flags, which the free reads first.
        if (stage) gmr__wait_for_stage_update(stage);
        gmr_FreeStage(stage);
        if (state->stages.data.current_size == count) state->stages.data.current_size--;
    }
    state->stages.free();
}
static void gmr__shutdown_free_animation_managers(gmr_global_state *) { gmr__free_animation_managers(); }
static void gmr__shutdown_free_effect_libraries(gmr_global_state *state)
{
    // Each free takes its library out of the registry.
    while (state->effect_libraries.data.current_size)
        gmr_FreeLibrary(state->effect_libraries.data.data[state->effect_libraries.data.current_size - 1]);
    state->effect_libraries.free();
}
static void gmr__shutdown_free_icospheres() { gmr__free_icospheres(); }

void gmr_Shutdown()
{
    gmr_global_state *state = gmr__global_state;
    if (!state) return;

    if (gmr__library_running) __atomic_store_n(&state->thread_pool.quit, (uint8_t)1, __ATOMIC_RELEASE);
    gmr__shutdown_free_stages(state);
    gmr__shutdown_free_animation_managers(state);
    gmr__shutdown_free_effect_libraries(state);

    state->graph_name_dictionary.free();
    state->data_type_dictionary.map.free();
    state->data_type_dictionary.initialised = 0;
    state->gpu_graphs.free();
    gmr__free_storage(state->ribbon_totals);
    state->ribbon_totals = nullptr;

    // Only now that nothing can post work any more do the workers stop.
    if (gmr__library_running) gmr__stop_worker_pool(state);
    gmr__wait_for_old_file_removal();
    gmr__library_running = false;
    gmr_worker_count = 0;

    // A thread that died holding the allocator must not block the frees below.
    __atomic_store_n(&gmr__global_allocator->lock, 0u, __ATOMIC_RELEASE);
    gmr__shutdown_free_icospheres();
    // Blocks threads still hold in their caches go back first: the sweep and the leak report
    // then see them as the free blocks they are.
    gmr__flush_thread_caches();
    gmr__free_tagged_allocations();

    // The report must not count the global state, so the state is freed first and the memory
    // layer is released from a copy of its pool table.
    gmr_global_state pools_only;
    memcpy((void *)&pools_only, (const void *)state, sizeof(pools_only));
    gmr__free_storage(state);
    gmr__global_state = &pools_only;
    gmr__flush_thread_cache();
    gmr__print_leak_report(gmr__global_allocator, pools_only.pools[0]);
    gmr__release_memory();
    gmr__global_state = nullptr;
}

// gmr_memory.cpp - the library's memory layer: system blocks, the global allocator and its
// pools, the global state, object tags and the effect-template free.

#include "gmr_memory_internal.h"
#include "kiln_block_size.h"

#include <mutex>
#include <pthread.h>
#include <stdio.h>
#include <sys/mman.h>
#include <unistd.h>

gmr_allocator *gmr__global_allocator = nullptr;
gmr_global_state *gmr__global_state = nullptr;

// Pool additions are rare and must never share a table entry; the allocator's own lock covers
// only the pool's insertion into its lists.
static std::mutex gmr__pool_table_lock;

//-----------------------------------------------------------------------------
// System blocks
//-----------------------------------------------------------------------------

// A block of several huge pages starts on a huge-page boundary and asks the system for huge pages:
// a pool then takes one page-table entry per 2 MiB instead of 512, which is what a copy of the
// process (a host forking a writer) has to duplicate, and what a copy-on-write write splits only
// where it lands.
static constexpr uint64_t gmr__huge_page = 2ull << 20;

void *gmr__system_allocate(uint64_t size)
{
    if (size == 0 || size > (uint64_t)SIZE_MAX - gmr__huge_page) return nullptr;
    const int protection = PROT_READ | PROT_WRITE, flags = MAP_PRIVATE | MAP_ANONYMOUS;
    if (size < 2 * gmr__huge_page) {
        void *memory = mmap(nullptr, (size_t)size, protection, flags, -1, 0);
        return memory == MAP_FAILED ? nullptr : memory;
    }
    // Mapped a huge page longer, then cut to the boundary: what is left is exactly `size` bytes,
    // so gmr__system_free unmaps it as any other block.
    char *mapped = (char *)mmap(nullptr, (size_t)(size + gmr__huge_page), protection, flags, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    char *memory = (char *)(((uintptr_t)mapped + gmr__huge_page - 1) & ~(uintptr_t)(gmr__huge_page - 1));
    if (memory > mapped) munmap(mapped, (size_t)(memory - mapped));
    const uint64_t tail = (uint64_t)(mapped + size + gmr__huge_page - (memory + size));
    if (tail) munmap(memory + size, (size_t)tail);
#ifdef MADV_HUGEPAGE
    // Only advice: without huge pages the pool works the same.
    madvise(memory, (size_t)size, MADV_HUGEPAGE);
#endif
    return memory;
}

void gmr__system_free(void *memory, uint64_t size)
{
    if (memory && size) munmap(memory, (size_t)size);
}

//-----------------------------------------------------------------------------
// Start-up, pools and allocation with one retry
//-----------------------------------------------------------------------------

// A copy of the process (a host may fork one to write a file from memory no later change reaches)
// takes the memory layer as it is at that moment: a lock another thread held then would stay held
// in the copy for good. Around a fork the forking thread holds every lock of the layer, in the
// order the layer takes them, and gives them back on both sides.
static void gmr__lock_memory_for_fork(void)
{
    gmr__pool_table_lock.lock();
    gmr__lock_allocator_for_fork();
}

static void gmr__unlock_memory_after_fork(void)
{
    gmr__unlock_allocator_after_fork();
    gmr__pool_table_lock.unlock();
}

static void gmr__guard_memory_across_forks(void)
{
    static std::once_flag registered;
    std::call_once(registered, [] { pthread_atfork(gmr__lock_memory_for_fork, gmr__unlock_memory_after_fork, gmr__unlock_memory_after_fork); });
}

gmr_bool gmr_InitialiseMemory(uint64_t size)
{
    if (gmr__global_allocator) return 1;
    if (size <= sizeof(gmr_allocator) + 7) return 0;
    void *block = gmr__system_allocate(size);
    if (!block) return 0;

    gmr_allocator *allocator = gmr_InitialiseAllocator(block);
    char *pool = (char *)block + sizeof(gmr_allocator);
    gmr_global_state *state = nullptr;
    gmr_ribbon_totals *totals = nullptr;
    if (gmr_AllocatorAddPool(allocator, pool, size - sizeof(gmr_allocator)))
        state = (gmr_global_state *)gmr_AllocatorAllocateAligned(allocator, sizeof(gmr_global_state), 16);
    if (state) totals = (gmr_ribbon_totals *)gmr_AllocatorAllocate(allocator, sizeof(gmr_ribbon_totals));
    if (!totals) {
        // Too small to hold even the global state: the layer does not start.
        gmr__system_free(block, size);
        return 0;
    }

    memset((void *)state, 0, sizeof(*state));
    memset((void *)totals, 0, sizeof(*totals));
    state->default_pool_size = size;
    state->pools[0] = pool;
    state->pool_count = 1;
    state->ribbon_totals = totals;
    state->gpu_graphs.element_size = GMR_GPU_GRAPH_SIZE;
    state->gpu_graphs.alignment = 16;
    XXH64_reset(&state->hash_state, 0);

    gmr__global_allocator = allocator;
    gmr__global_state = state;
    gmr__guard_memory_across_forks();
    return 1;
}

uint64_t gmr__memory_pool_size(uint64_t request_size, uint64_t default_pool_size)
{
    if (request_size < default_pool_size) return default_pool_size;
    uint32_t top = 63u - (uint32_t)__builtin_clzll(request_size);
    return top >= 63 ? 0 : 1ull << (top + 1);
}

void *gmr__add_memory_pool(uint64_t request_size)
{
    gmr_global_state *state = gmr__global_state;
    if (!state) return nullptr;
    std::lock_guard<std::mutex> guard(gmr__pool_table_lock);
    if (state->pool_count >= GMR_MAX_MEMORY_POOLS) return nullptr;
    uint64_t size = gmr__memory_pool_size(request_size, state->default_pool_size);
    if (size == 0) return nullptr;

    // The resets keep the notice clear of colours other output left set on a terminal; a log file
    // or a pipe gets the plain line.
    const char *reset = isatty(fileno(stdout)) ? GMR_TERMINAL_RESET : "";
    printf("%s" GMR_POOL_NOTICE_FORMAT "%s", reset, GMR_NOTICE_LABEL, (size_t)size, reset);
    fflush(stdout);

    void *pool = gmr__system_allocate(size);
    if (!pool) return nullptr;
    if (!gmr_AllocatorAddPool(gmr__global_allocator, pool, size)) {
        gmr__system_free(pool, size);
        return nullptr;
    }
    uint32_t entry = state->pool_count;
    state->pools[entry] = pool;
    state->pool_sizes[entry] = size;
    state->pool_count = entry + 1;
    return pool;
}

// A load that needed more than the initial block (a large text, a package's big entries) adds pools
// that would otherwise stay mapped until shut-down, and resident where its buffers were, though the
// load freed them: the library it made keeps a few of its small blocks in them.
uint32_t gmr__release_free_pools(void)
{
    gmr_global_state *state = gmr__global_state;
    if (!state) return 0;
    gmr__flush_thread_cache();
    std::lock_guard<std::mutex> guard(gmr__pool_table_lock);
    uint32_t kept = 1;
    for (uint32_t i = 1; i < state->pool_count; ++i) {
        if (gmr__allocator_take_free_pool(gmr__global_allocator, state->pools[i])) {
            gmr__system_free(state->pools[i], state->pool_sizes[i]);
            continue;
        }
        state->pools[kept] = state->pools[i];
        state->pool_sizes[kept] = state->pool_sizes[i];
        ++kept;
    }
    const uint32_t released = state->pool_count - kept;
    for (uint32_t i = kept; i < state->pool_count; ++i) {
        state->pools[i] = nullptr;
        state->pool_sizes[i] = 0;
    }
    state->pool_count = kept;
    return released;
}

void *gmr_Allocate(uint64_t size)
{
    gmr_allocator *allocator = gmr__global_allocator;
    if (!allocator) return nullptr;
    void *memory = gmr_AllocatorAllocate(allocator, size);
    if (memory) [[likely]]
        return memory;
    // A request no pool could ever serve is refused before a pool is spent on it. The pool is
    // sized for the block and the pool's own overhead, so it always holds the request.
    uint64_t rounded = kiln__align_size(size, allocator->minimum_allocation_size, 8);
    if (rounded >= GMR_ALLOCATOR_SIZE_LIMIT) return nullptr;
    if (!gmr__add_memory_pool(rounded + GMR_ALLOCATOR_POOL_OVERHEAD)) return nullptr;
    return gmr_AllocatorAllocate(allocator, size);
}

void *gmr_AllocateAligned(uint64_t size, uint64_t alignment)
{
    gmr_allocator *allocator = gmr__global_allocator;
    if (!allocator) return nullptr;
    void *memory = gmr_AllocatorAllocateAligned(allocator, size, alignment);
    if (memory) [[likely]]
        return memory;
    if (alignment < 8 || (alignment & (alignment - 1)) || alignment > 0x80000000ull) return nullptr;
    uint64_t rounded = kiln__align_size(size, allocator->minimum_allocation_size, alignment);
    if (rounded >= GMR_ALLOCATOR_SIZE_LIMIT) return nullptr;
    // The retry pool holds the over-allocation that moving to an aligned address needs.
    if (!gmr__add_memory_pool(rounded + alignment + 32 + GMR_ALLOCATOR_POOL_OVERHEAD)) return nullptr;
    return gmr_AllocatorAllocateAligned(allocator, size, alignment);
}

gmr_allocator *gmr_GetAllocator(void) { return gmr__global_allocator; }

uint32_t gmr__check_memory(void)
{
    if (!gmr__global_allocator || !gmr__global_state) return 1;
    gmr_global_state *state = gmr__global_state;
    return gmr__allocator_check(gmr__global_allocator, state->pools, state->pool_count) + gmr__check_thread_arenas();
}

void gmr__release_memory(void)
{
    gmr_global_state *state = gmr__global_state;
    gmr_allocator *allocator = gmr__global_allocator;
    if (!allocator) return;
    gmr__flush_thread_caches();
    gmr__forget_thread_arenas();
    gmr__global_state = nullptr;
    gmr__global_allocator = nullptr;
    if (!state) return;
    // The table lives inside the first pool: copy it out before anything is unmapped.
    void *pools[GMR_MAX_MEMORY_POOLS];
    uint64_t sizes[GMR_MAX_MEMORY_POOLS];
    uint32_t count = state->pool_count;
    uint64_t initial_size = state->default_pool_size;
    memcpy(pools, state->pools, sizeof(pools));
    memcpy(sizes, state->pool_sizes, sizeof(sizes));
    for (uint32_t i = count; i-- > 1;) gmr__system_free(pools[i], sizes[i]);
    gmr__system_free(allocator, initial_size);
}

//-----------------------------------------------------------------------------
// Storage of the containers
//-----------------------------------------------------------------------------

void *gmr__allocate_storage(uint64_t bytes, uint32_t alignment)
{
    return alignment > 8 ? gmr_AllocateAligned(bytes, alignment) : gmr_Allocate(bytes);
}

void gmr__free_storage(void *storage)
{
    if (storage) gmr_AllocatorFree(gmr__global_allocator, storage);
}

//-----------------------------------------------------------------------------
// Object tags and the effect template
//-----------------------------------------------------------------------------

static const char *const gmr__object_type_names[GMR_OBJECT_KIND_COUNT] = {
    "effect_library", "stage", "stream", "animation_mananger", "effect_descriptor", "gpu_shapes", "package", "effect_template",
};

const char *gmr_GetObjectTypeName(gmr_object_tag tag)
{
    if ((tag & 0xFFFFu) != GMR_OBJECT_TAG_ID || (tag >> 16) >= GMR_OBJECT_KIND_COUNT) return GMR_UNKNOWN_TYPE_NAME;
    return gmr__object_type_names[tag >> 16];
}

const char *gmr_GetObjectTypeNameOf(const void *object)
{
    if (!object) return GMR_UNKNOWN_TYPE_NAME;
    gmr_object_tag tag;
    memcpy(&tag, object, sizeof(tag));
    return gmr_GetObjectTypeName(tag);
}

// The descriptor tree's free lives with the effect data model; until that is linked in, a
// template's tree is left to its owner.
void gmr_FreeEffectDescriptor(gmr_effect_descriptor *descriptor) __attribute__((weak));

void gmr__free_effect_template(gmr_effect_template *effect_template)
{
    if (!gmr_IsObjectKind(effect_template, gmr_object_kind_effect_template)) return;
    if (effect_template->second.current_size == 0) return;
    effect_template->second.free();
    effect_template->first.free();
    if (gmr_FreeEffectDescriptor) gmr_FreeEffectDescriptor(effect_template->effect);
    effect_template->effect = nullptr;
    gmr_ClearObjectTag(effect_template);
}

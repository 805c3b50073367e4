// kiln_memory.cpp - the renderer's host memory: a two-level segregated-fit allocator carved
// from a few large blocks, and everything built on it.
//
// Index
//   [SECTION] Locking, size classes and block helpers
//   [SECTION] Free lists: insert, remove, search, split
//   [SECTION] Allocator set-up and pools
//   [SECTION] Allocate, free, reallocate
//   [SECTION] Remote mode
//   [SECTION] Pools on demand
//   [SECTION] Invariant check
//   [SECTION] Vectors
//   [SECTION] Linear allocators and block arrays
//   [SECTION] Text
//   [SECTION] Hashing and files
#include "kiln_internal.h"

#include <immintrin.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

//-----------------------------------------------------------------------------
// [SECTION] Locking, size classes and block helpers
//-----------------------------------------------------------------------------

namespace {

inline void lock_allocator(kiln_allocator *allocator)
{
    for (;;) {
        int32_t expected = 0;
        if (__atomic_compare_exchange_n(&allocator->lock, &expected, 1, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED))
            return;
        // Spin on a plain load so waiting threads do not keep stealing the cache line.
        while (__atomic_load_n(&allocator->lock, __ATOMIC_RELAXED)) _mm_pause();
    }
}

inline void unlock_allocator(kiln_allocator *allocator) { __atomic_store_n(&allocator->lock, 0, __ATOMIC_RELEASE); }

struct allocator_lock {
    kiln_allocator *allocator;
    explicit allocator_lock(kiln_allocator *a) : allocator(a) { lock_allocator(a); }
    ~allocator_lock() { unlock_allocator(allocator); }
};

struct size_class {
    uint32_t first;
    uint32_t second;
};

// Sizes below 64 share level 0 in steps of 8; above, each power of two splits into 32 lists.
inline size_class class_of(uint64_t size)
{
    uint32_t first = 63u - (uint32_t)__builtin_clzll(size | 1);
    if (first <= 5) return {0, (uint32_t)(size / 8)};
    return {first, (uint32_t)((size ^ (1ull << first)) >> (first - 5))};
}

inline uint64_t block_size(const kiln_block_header *block) { return block->size & ~KILN_BLOCK_SIZE_FLAG_MASK; }

inline kiln_block_header *next_physical(const kiln_block_header *block)
{
    return (kiln_block_header *)((uint8_t *)block + KILN_BLOCK_HEADER_SIZE + block_size(block));
}

inline bool remote_mode(const kiln_allocator *allocator) { return allocator->block_extension != 0; }

// The size a block is filed by: its host size, or in remote mode what the user's callback says.
inline uint64_t filed_size(const kiln_allocator *allocator, const kiln_block_header *block)
{
    return remote_mode(allocator) ? allocator->get_size(block) : block_size(block);
}

inline uint64_t next_power_of_two_above(uint64_t n)
{
    if (n >= (1ull << 63)) return 0;
    return 1ull << (64 - __builtin_clzll(n | 1));
}

uint64_t default_block_size(const kiln_block_header *block) { return kiln__get_block_size(block); }

//-----------------------------------------------------------------------------
// [SECTION] Free lists: insert, remove, search, split
//-----------------------------------------------------------------------------

void insert_free(kiln_allocator *allocator, kiln_block_header *block)
{
    size_class c = class_of(filed_size(allocator, block));
    kiln_block_header *head = allocator->free_lists[c.first][c.second];
    block->next_free = head;
    block->previous_free = &allocator->sentinel;
    if (head != &allocator->sentinel) head->previous_free = block;
    allocator->free_lists[c.first][c.second] = block;
    allocator->second_level_bitmaps[c.first] |= 1u << c.second;
    allocator->first_level_bitmap |= 1ull << c.first;
    block->size |= KILN_BLOCK_FREE;
    next_physical(block)->size |= KILN_BLOCK_PREVIOUS_FREE;
    allocator->free_blocks++;
    allocator->free_bytes += block_size(block);
}

void remove_free(kiln_allocator *allocator, kiln_block_header *block)
{
    size_class c = class_of(filed_size(allocator, block));
    kiln_block_header *previous = block->previous_free;
    kiln_block_header *next = block->next_free;
    if (previous == &allocator->sentinel) {
        allocator->free_lists[c.first][c.second] = next;
        if (next == &allocator->sentinel) {
            allocator->second_level_bitmaps[c.first] &= ~(1u << c.second);
            if (!allocator->second_level_bitmaps[c.first]) allocator->first_level_bitmap &= ~(1ull << c.first);
        }
    } else {
        previous->next_free = next;
    }
    if (next != &allocator->sentinel) next->previous_free = previous;
    block->size &= ~KILN_BLOCK_FREE;
    next_physical(block)->size &= ~KILN_BLOCK_PREVIOUS_FREE;
    allocator->free_blocks--;
    allocator->free_bytes -= block_size(block);
}

// Finds a free block of at least class size `wanted` with two bitmap scans and takes it off its
// list, unsplit. Null when no list can serve it.
kiln_block_header *find_and_take(kiln_allocator *allocator, uint64_t wanted)
{
    size_class c = class_of(wanted);
    kiln_block_header *block = allocator->free_lists[c.first][c.second];
    if (block == &allocator->sentinel || filed_size(allocator, block) < wanted) {
        block = nullptr;
        uint32_t above = c.second < 31 ? allocator->second_level_bitmaps[c.first] & (~0u << (c.second + 1)) : 0;
        if (above) {
            block = allocator->free_lists[c.first][__builtin_ctz(above)];
        } else {
            uint64_t levels = c.first < 63 ? allocator->first_level_bitmap & (~0ull << (c.first + 1)) : 0;
            if (!levels) return nullptr;
            uint32_t first = (uint32_t)__builtin_ctzll(levels);
            block = allocator->free_lists[first][__builtin_ctz(allocator->second_level_bitmaps[first])];
        }
    }
    remove_free(allocator, block);
    block->owner = allocator;
    allocator->used_blocks++;
    return block;
}

// Absorbs the free physical neighbour after `block` into it.
void absorb_next(kiln_allocator *allocator, kiln_block_header *block, kiln_block_header *next)
{
    remove_free(allocator, next);
    if (allocator->merge_next) allocator->merge_next(allocator->user_data, block, next);
    block->size += block_size(next) + KILN_BLOCK_HEADER_SIZE;
    next_physical(block)->previous_physical = block;
    memset((void *)next, 0, KILN_BLOCK_HEADER_SIZE);
}

// Cuts a used block down to `host_size` when the rest is worth a block of its own (more than
// 16 user bytes, or in remote mode at least one minimum remote unit), and frees the rest.
void split_block(kiln_allocator *allocator, kiln_block_header *block, uint64_t host_size, uint64_t remote_size)
{
    uint64_t size = block_size(block);
    if (host_size + KILN_MIN_BLOCK_SPAN >= size) return;
    if (remote_mode(allocator)) {
        uint64_t filed = allocator->get_size(block);
        if (filed < remote_size + allocator->minimum_allocation) return;
    }
    kiln_block_header *rest = (kiln_block_header *)((uint8_t *)kiln__block_memory(block) + host_size);
    rest->previous_physical = block;
    rest->size = size - host_size - KILN_BLOCK_HEADER_SIZE;
    rest->owner = allocator;
    block->size = host_size | (block->size & KILN_BLOCK_SIZE_FLAG_MASK);
    kiln_block_header *following = next_physical(rest);
    following->previous_physical = rest;
    if (allocator->split) allocator->split(allocator->user_data, block, rest, remote_size);
    if (following->size & KILN_BLOCK_FREE) absorb_next(allocator, rest, following);
    insert_free(allocator, rest);
}

void free_block(kiln_allocator *allocator, kiln_block_header *block)
{
    allocator->used_blocks--;
    if (block->size & KILN_BLOCK_PREVIOUS_FREE) {
        kiln_block_header *previous = block->previous_physical;
        remove_free(allocator, previous);
        if (allocator->merge_previous) allocator->merge_previous(allocator->user_data, previous, block);
        previous->size += block_size(block) + KILN_BLOCK_HEADER_SIZE;
        next_physical(previous)->previous_physical = previous;
        memset((void *)block, 0, KILN_BLOCK_HEADER_SIZE);
        block = previous;
    }
    kiln_block_header *next = next_physical(block);
    if (next->size & KILN_BLOCK_FREE) absorb_next(allocator, block, next);
    insert_free(allocator, block);
}

// A pointer this allocator handed out and that is still in use.
inline bool owns_used_block(const kiln_allocator *allocator, const kiln_block_header *block)
{
    return block->owner == allocator && !(block->size & KILN_BLOCK_FREE);
}

uint32_t next_serial(kiln_allocator *allocator)
{
    void *owner = allocator->owner;
    if (!owner) return 0;
    uint32_t id;
    memcpy(&id, owner, sizeof(id));
    if (id == KILN_OBJECT_ID(KILN_OBJECT_DEVICE))
        return __atomic_fetch_add(&((kiln_device *)owner)->allocation_serial, 1u, __ATOMIC_RELAXED);
    if (id == KILN_OBJECT_ID(KILN_OBJECT_CONTEXT))
        return __atomic_fetch_add(&((kiln_context *)owner)->allocation_serial, 1u, __ATOMIC_RELAXED);
    return 0;
}

const uint64_t allocator_record_size = (sizeof(kiln_allocator) + 15) & ~15ull;

} // namespace

//-----------------------------------------------------------------------------
// [SECTION] Allocator set-up and pools
//-----------------------------------------------------------------------------

uint64_t kiln__allocator_min_memory(void)
{
    return allocator_record_size + KILN_MIN_BLOCK_SPAN + KILN_MIN_ALLOCATION;
}

static kiln_allocator *place_allocator(void *memory)
{
    kiln_allocator *allocator = (kiln_allocator *)memory;
    memset((void *)allocator, 0, sizeof(*allocator));
    allocator->sentinel.next_free = &allocator->sentinel;
    allocator->sentinel.previous_free = &allocator->sentinel;
    for (uint32_t f = 0; f < KILN_FIRST_LEVELS; ++f)
        for (uint32_t s = 0; s < KILN_SECOND_LEVELS; ++s) allocator->free_lists[f][s] = &allocator->sentinel;
    allocator->get_size = default_block_size;
    allocator->minimum_allocation = KILN_MIN_ALLOCATION;
    return allocator;
}

kiln_allocator *kiln__allocator_init(void *memory, uint64_t size)
{
    if (!memory || size < kiln__allocator_min_memory()) return nullptr;
    kiln_allocator *allocator = place_allocator(memory);
    kiln__allocator_add_memory(allocator, (uint8_t *)memory + allocator_record_size, size - allocator_record_size);
    return allocator;
}

kiln_block_header *kiln__pool_first_block(void *memory) { return (kiln_block_header *)((uint8_t *)memory - 8); }

kiln_block_header *kiln__allocator_first_block(const kiln_allocator *allocator)
{
    return kiln__pool_first_block((uint8_t *)allocator + allocator_record_size);
}

uint32_t kiln__allocator_used_blocks_in_first_pool(kiln_allocator *allocator)
{
    uint32_t used = 0;
    kiln_block_header *block = kiln__allocator_first_block(allocator);
    for (;;) {
        uint64_t size = block->size & ~7ull;
        if (size == 0) break;
        if (!(block->size & KILN_BLOCK_FREE)) ++used;
        block = (kiln_block_header *)((uint8_t *)kiln__block_memory(block) + size);
    }
    return used;
}

void kiln__allocator_add_memory(kiln_allocator *allocator, void *memory, uint64_t size)
{
    if (!allocator || !memory || size < KILN_MIN_BLOCK_SPAN + KILN_MIN_ALLOCATION) return;
    // A block of 4 GiB or more would have no size class.
    uint64_t usable = (size - KILN_MIN_BLOCK_SPAN) & ~7ull;
    if (usable > 0xFFFFFFF8ull) usable = 0xFFFFFFF8ull;
    allocator_lock hold(allocator);
    // The first block's header starts 8 bytes before the pool; its previous-physical word lies
    // outside the pool and is never read or written.
    kiln_block_header *block = kiln__pool_first_block(memory);
    block->size = usable;
    block->owner = allocator;
    kiln_block_header *end = next_physical(block);
    end->previous_physical = block;
    end->size = 0;
    end->owner = allocator;
    allocator->pool_bytes += usable;
    allocator->used_blocks++;
    insert_free(allocator, block);
}

//-----------------------------------------------------------------------------
// [SECTION] Allocate, free, reallocate
//-----------------------------------------------------------------------------

static void *allocate_locked(kiln_allocator *allocator, uint64_t host_size, uint64_t remote_size)
{
    kiln_block_header *block = find_and_take(allocator, remote_size ? remote_size : host_size);
    if (!block) return nullptr;
    split_block(allocator, block, host_size, remote_size);
    return kiln__block_memory(block);
}

void *kiln__allocator_allocate(kiln_allocator *allocator, uint64_t size, uint64_t remote_size)
{
    if (!allocator) return nullptr;
    // In remote mode the host size follows from the remote one; in host mode there is none.
    if (remote_mode(allocator)) return kiln__allocator_allocate_remote(allocator, remote_size ? remote_size : size);
    uint64_t host_size = kiln__align_size(size, KILN_MIN_ALLOCATION, 8);
    if (host_size >= KILN_BLOCK_SIZE_LIMIT) return nullptr;
    allocator_lock hold(allocator);
    return allocate_locked(allocator, host_size, 0);
}

void *kiln__allocator_allocate_aligned(kiln_allocator *allocator, uint64_t size, uint64_t alignment)
{
    if (alignment <= 8) return kiln__allocator_allocate(allocator, size, 0);
    if (!allocator || (alignment & (alignment - 1)) || remote_mode(allocator)) return nullptr;
    uint64_t wanted = kiln__align_size(size, KILN_MIN_ALLOCATION, alignment);
    if (wanted >= KILN_BLOCK_SIZE_LIMIT) return nullptr;
    // Room for the worst gap: up to alignment - 8 bytes, pushed up by whole alignments until a
    // free block (header and 16 bytes) fits in it.
    uint64_t search = kiln__align_size(wanted + alignment + KILN_MIN_BLOCK_SPAN, KILN_MIN_ALLOCATION, 8);
    if (search >= KILN_BLOCK_SIZE_LIMIT) return nullptr;

    allocator_lock hold(allocator);
    kiln_block_header *block = find_and_take(allocator, search);
    if (!block) return nullptr;
    uintptr_t user = (uintptr_t)kiln__block_memory(block);
    uintptr_t aligned = (user + alignment - 1) & ~(uintptr_t)(alignment - 1);
    if (aligned != user) {
        uint64_t gap = aligned - user;
        while (gap < KILN_MIN_BLOCK_SPAN) gap += alignment;
        kiln_block_header *handed = (kiln_block_header *)((uint8_t *)block + gap);
        handed->previous_physical = block;
        handed->size = block_size(block) - gap;
        handed->owner = allocator;
        next_physical(handed)->previous_physical = handed;
        block->size = (gap - KILN_BLOCK_HEADER_SIZE) | (block->size & KILN_BLOCK_SIZE_FLAG_MASK);
        insert_free(allocator, block);
        block = handed;
    }
    split_block(allocator, block, wanted, 0);
    return kiln__block_memory(block);
}

int kiln__allocator_free(kiln_allocator *allocator, void *memory)
{
    if (!allocator || !memory) return 0;
    kiln_block_header *block = kiln__memory_block(memory);
    allocator_lock hold(allocator);
    if (!owns_used_block(allocator, block)) return 0;
    free_block(allocator, block);
    return 1;
}

void *kiln__allocator_reallocate(kiln_allocator *allocator, void *memory, uint64_t size)
{
    if (!allocator) return nullptr;
    if (!memory) return kiln__allocator_allocate(allocator, size, 0);
    if (size == 0) {
        kiln__allocator_free(allocator, memory);
        return nullptr;
    }
    uint64_t wanted = kiln__align_size(size, KILN_MIN_ALLOCATION, 8);
    if (wanted >= KILN_BLOCK_SIZE_LIMIT || remote_mode(allocator)) return nullptr;

    kiln_block_header *block = kiln__memory_block(memory);
    kiln_block_header *moved;
    uint64_t current;
    {
        allocator_lock hold(allocator);
        if (!owns_used_block(allocator, block)) return nullptr;
        current = block_size(block);
        if (current >= wanted) {
            split_block(allocator, block, wanted, 0);
            return memory;
        }
        kiln_block_header *next = next_physical(block);
        if ((next->size & KILN_BLOCK_FREE) && current + block_size(next) + KILN_BLOCK_HEADER_SIZE >= wanted) {
            absorb_next(allocator, block, next);
            split_block(allocator, block, wanted, 0);
            return memory;
        }
        moved = find_and_take(allocator, wanted);
        if (!moved) return nullptr;
        split_block(allocator, moved, wanted, 0);
    }
    // The new block is ours alone, so the copy runs without holding the lock.
    memcpy(kiln__block_memory(moved), memory, current < size ? current : size);
    if (allocator->unable_to_reallocate) allocator->unable_to_reallocate(allocator->user_data, block, moved);
    kiln__allocator_free(allocator, memory);
    return kiln__block_memory(moved);
}

//-----------------------------------------------------------------------------
// [SECTION] Remote mode
//-----------------------------------------------------------------------------

uint64_t kiln__remote_block_size(const kiln_block_header *block)
{
    uint64_t size;
    memcpy(&size, (const uint8_t *)kiln__block_memory(block) + 16, sizeof(size));
    return size;
}

void kiln__set_remote_block_size(kiln_block_header *block, uint64_t remote_size)
{
    memcpy((uint8_t *)kiln__block_memory(block) + 16, &remote_size, sizeof(remote_size));
}

uint64_t kiln__remote_host_size(const kiln_allocator *allocator, uint64_t remote_size)
{
    uint64_t unit = allocator->block_extension + KILN_BLOCK_HEADER_SIZE;
    uint64_t units = (remote_size < allocator->minimum_allocation ? allocator->minimum_allocation : remote_size) /
                     allocator->minimum_allocation;
    if (units > (KILN_BLOCK_SIZE_LIMIT / unit)) return KILN_BLOCK_SIZE_LIMIT;
    return units * unit - KILN_BLOCK_HEADER_SIZE;
}

kiln_allocator *kiln__allocator_init_remote(void *memory, uint64_t size, uint64_t block_extension,
                                            uint64_t minimum_allocation, void *user_data,
                                            kiln_merge_next_fn merge_next, kiln_merge_previous_fn merge_previous,
                                            kiln_split_fn split, kiln_moved_fn moved)
{
    if (!memory || size < sizeof(kiln_allocator)) return nullptr;
    if (minimum_allocation < KILN_MIN_ALLOCATION || (minimum_allocation & (minimum_allocation - 1))) return nullptr;
    kiln_allocator *allocator = place_allocator(memory);
    // A free block holds its two links and the remote size; the rest is the user's.
    block_extension = (block_extension + 7) & ~7ull;
    allocator->block_extension = block_extension < 24 ? 24 : block_extension;
    allocator->minimum_allocation = minimum_allocation;
    allocator->user_data = user_data;
    allocator->get_size = kiln__remote_block_size;
    allocator->merge_next = merge_next;
    allocator->merge_previous = merge_previous;
    allocator->split = split;
    allocator->unable_to_reallocate = moved;
    return allocator;
}

void kiln__allocator_add_remote_memory(kiln_allocator *allocator, void *memory, uint64_t size, uint64_t remote_size)
{
    if (!allocator || !memory || !remote_mode(allocator)) return;
    remote_size &= ~(allocator->minimum_allocation - 1);
    uint64_t host = kiln__remote_host_size(allocator, remote_size);
    if (remote_size == 0 || host >= KILN_BLOCK_SIZE_LIMIT || host + KILN_MIN_BLOCK_SPAN > size) return;
    // Filing reads the remote size, so it is written before the block is added.
    kiln__set_remote_block_size(kiln__pool_first_block(memory), remote_size);
    kiln__allocator_add_memory(allocator, memory, host + KILN_MIN_BLOCK_SPAN);
}

void *kiln__allocator_allocate_remote(kiln_allocator *allocator, uint64_t remote_size)
{
    if (!allocator || !remote_mode(allocator)) return nullptr;
    uint64_t remote = kiln__align_size(remote_size, allocator->minimum_allocation, allocator->minimum_allocation);
    uint64_t host = kiln__remote_host_size(allocator, remote);
    if (remote >= KILN_BLOCK_SIZE_LIMIT || host >= KILN_BLOCK_SIZE_LIMIT) return nullptr;
    allocator_lock hold(allocator);
    return allocate_locked(allocator, host, remote);
}

void *kiln__allocator_reallocate_remote(kiln_allocator *allocator, void *memory, uint64_t remote_size)
{
    if (!allocator || !remote_mode(allocator)) return nullptr;
    if (!memory) return kiln__allocator_allocate_remote(allocator, remote_size);
    if (remote_size == 0) {
        kiln__allocator_free(allocator, memory);
        return nullptr;
    }
    uint64_t remote = kiln__align_size(remote_size, allocator->minimum_allocation, allocator->minimum_allocation);
    uint64_t host = kiln__remote_host_size(allocator, remote);
    if (remote >= KILN_BLOCK_SIZE_LIMIT || host >= KILN_BLOCK_SIZE_LIMIT) return nullptr;

    kiln_block_header *block = kiln__memory_block(memory);
    kiln_block_header *moved;
    {
        allocator_lock hold(allocator);
        if (!owns_used_block(allocator, block)) return nullptr;
        uint64_t current = allocator->get_size(block);
        if (current >= remote) {
            split_block(allocator, block, host, remote);
            return memory;
        }
        kiln_block_header *next = next_physical(block);
        if ((next->size & KILN_BLOCK_FREE) && current + allocator->get_size(next) >= remote) {
            absorb_next(allocator, block, next);
            split_block(allocator, block, host, remote);
            return memory;
        }
        moved = find_and_take(allocator, remote);
        if (!moved) return nullptr;
        split_block(allocator, moved, host, remote);
    }
    if (allocator->unable_to_reallocate) allocator->unable_to_reallocate(allocator->user_data, block, moved);
    kiln__allocator_free(allocator, memory);
    return kiln__block_memory(moved);
}

//-----------------------------------------------------------------------------
// [SECTION] Pools on demand
//-----------------------------------------------------------------------------

static bool owner_pools(void *owner, kiln_memory_pool **pools, uint32_t **count)
{
    uint32_t id;
    memcpy(&id, owner, sizeof(id));
    if (id == KILN_OBJECT_ID(KILN_OBJECT_DEVICE)) {
        *pools = ((kiln_device *)owner)->pools;
        *count = &((kiln_device *)owner)->pool_count;
        return true;
    }
    if (id == KILN_OBJECT_ID(KILN_OBJECT_CONTEXT)) {
        *pools = ((kiln_context *)owner)->pools;
        *count = &((kiln_context *)owner)->pool_count;
        return true;
    }
    return false;
}

bool kiln__allocator_add_pool(kiln_allocator *allocator, uint64_t size)
{
    if (!allocator || !allocator->owner || size >= KILN_BLOCK_SIZE_LIMIT) return false;
    void *owner = allocator->owner;
    kiln_memory_pool *pools;
    uint32_t *count;
    if (!owner_pools(owner, &pools, &count)) return false;

    bool is_device = ((kiln_device *)owner)->id == KILN_OBJECT_ID(KILN_OBJECT_DEVICE);
    uint64_t setting = is_device ? ((kiln_device *)owner)->host_memory_size : ((kiln_context *)owner)->memory_size;
    uint64_t request = next_power_of_two_above(size);
    uint64_t pool_size = next_power_of_two_above(setting > request ? setting : request);
    // One block cannot reach 4 GiB, so neither does a pool.
    if (pool_size == 0 || pool_size > KILN_BLOCK_SIZE_LIMIT) pool_size = KILN_BLOCK_SIZE_LIMIT;
    if (pool_size < 4096) pool_size = 4096;

    // Claim a place in the owner's list first: a full list refuses the pool.
    uint32_t index = __atomic_fetch_add(count, 1u, __ATOMIC_ACQ_REL);
    if (index >= KILN_MAX_MEMORY_POOLS) {
        __atomic_fetch_sub(count, 1u, __ATOMIC_ACQ_REL);
        return false;
    }
    void *memory = nullptr;
    if (is_device) {
        memory = kiln__allocate_unshared(pool_size, 16);
    } else {
        kiln_device *device = ((kiln_context *)owner)->device;
        if (device) memory = kiln__allocator_allocate_aligned_or_grow(device->allocator, pool_size, 16);
    }
    pools[index].memory = memory;
    pools[index].size = memory ? pool_size : 0;
    if (!memory) return false;
    kiln__allocator_add_memory(allocator, memory, pool_size);
    return true;
}

void *kiln__allocator_allocate_or_grow(kiln_allocator *allocator, uint64_t size)
{
    void *memory = kiln__allocator_allocate(allocator, size, 0);
    if (memory || kiln__align_size(size, KILN_MIN_ALLOCATION, 8) >= KILN_BLOCK_SIZE_LIMIT) return memory;
    if (!kiln__allocator_add_pool(allocator, size)) return nullptr;
    return kiln__allocator_allocate(allocator, size, 0);
}

void *kiln__allocator_allocate_aligned_or_grow(kiln_allocator *allocator, uint64_t size, uint64_t alignment)
{
    void *memory = kiln__allocator_allocate_aligned(allocator, size, alignment);
    if (memory || size >= KILN_BLOCK_SIZE_LIMIT || alignment >= KILN_BLOCK_SIZE_LIMIT) return memory;
    if (!kiln__allocator_add_pool(allocator, size + alignment + KILN_MIN_BLOCK_SPAN)) return nullptr;
    return kiln__allocator_allocate_aligned(allocator, size, alignment);
}

void *kiln__allocator_reallocate_or_grow(kiln_allocator *allocator, void *memory, uint64_t size)
{
    void *result = kiln__allocator_reallocate(allocator, memory, size);
    if (result || size == 0 || kiln__align_size(size, KILN_MIN_ALLOCATION, 8) >= KILN_BLOCK_SIZE_LIMIT)
        return result;
    if (!kiln__allocator_add_pool(allocator, size)) return nullptr;
    return kiln__allocator_reallocate(allocator, memory, size);
}

void *kiln__device_allocate(kiln_device *device, uint64_t size)
{
    if (!device) return nullptr;
    return kiln__allocator_allocate_aligned_or_grow(device->allocator, size, 16);
}

void kiln__device_free(kiln_device *device, void *memory)
{
    if (device) kiln__allocator_free(device->allocator, memory);
}

void kiln__release_owner_pools(void *owner)
{
    kiln_memory_pool *pools;
    uint32_t *count;
    if (!owner || !owner_pools(owner, &pools, &count)) return;
    bool is_device = ((kiln_device *)owner)->id == KILN_OBJECT_ID(KILN_OBJECT_DEVICE);
    for (uint32_t i = 1; i < *count && i < KILN_MAX_MEMORY_POOLS; ++i) {
        if (is_device) kiln__free_unshared(pools[i].memory, pools[i].size);
        else if (((kiln_context *)owner)->device)
            kiln__allocator_free(((kiln_context *)owner)->device->allocator, pools[i].memory);
        pools[i] = {};
    }
    if (*count > 1) *count = 1;
}

void kiln__advise_huge_pages(void *memory, uint64_t size)
{
#ifdef MADV_HUGEPAGE
    const uintptr_t huge = 2u << 20;
    if (!memory || size < 2 * huge) return;
    uintptr_t begin = ((uintptr_t)memory + huge - 1) & ~(huge - 1);
    uintptr_t end = ((uintptr_t)memory + size) & ~(huge - 1);
    if (end > begin) madvise((void *)begin, end - begin, MADV_HUGEPAGE);
#else
    (void)memory, (void)size;
#endif
}

static uint64_t unshared_span(uint64_t size)
{
    const uint64_t page = (uint64_t)sysconf(_SC_PAGESIZE);
    return (size + page - 1) & ~(page - 1);
}

void *kiln__allocate_unshared(uint64_t size, uint64_t alignment)
{
    const uint64_t page = (uint64_t)sysconf(_SC_PAGESIZE);
    if (size == 0 || (alignment & (alignment - 1)) != 0) return nullptr;
    if (alignment < page) alignment = page;
    const uint64_t span = unshared_span(size);
    // Mapped with room to slide to the alignment; the ends outside it are given back.
    const uint64_t mapped = span + alignment - page;
    void *start = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (start == MAP_FAILED) return nullptr;
    const uintptr_t begin = ((uintptr_t)start + alignment - 1) & ~(uintptr_t)(alignment - 1);
    if (begin > (uintptr_t)start) munmap(start, begin - (uintptr_t)start);
    const uintptr_t end = (uintptr_t)start + mapped;
    if (end > begin + span) munmap((void *)(begin + span), end - (begin + span));
    madvise((void *)begin, span, MADV_DONTFORK);
    kiln__advise_huge_pages((void *)begin, span);
    return (void *)begin;
}

void kiln__free_unshared(void *memory, uint64_t size)
{
    if (memory && size) munmap(memory, unshared_span(size));
}

//-----------------------------------------------------------------------------
// [SECTION] Invariant check
//-----------------------------------------------------------------------------

bool kiln__allocator_check(kiln_allocator *allocator, const kiln_memory_pool *pools, uint32_t pool_count)
{
    if (!allocator) return false;
    allocator_lock hold(allocator);
    uint64_t pool_bytes = 0, free_bytes = 0;
    uint32_t used_blocks = 0, free_blocks = 0;
    for (uint32_t p = 0; p < pool_count; ++p) {
        if (!pools[p].memory) continue;
        uint8_t *start = (uint8_t *)pools[p].memory;
        uint64_t size = pools[p].size;
        if (start == (uint8_t *)allocator) {
            start += allocator_record_size;
            size -= allocator_record_size;
        }
        uint8_t *limit = start + size;
        kiln_block_header *block = kiln__pool_first_block(start);
        bool previous_free = false;
        kiln_block_header *previous = nullptr;
        for (;;) {
            if ((uint8_t *)block + KILN_BLOCK_HEADER_SIZE > limit) return false;
            if (block->owner != allocator) return false;
            if (previous && block->previous_physical != previous) return false;
            if (((block->size & KILN_BLOCK_PREVIOUS_FREE) != 0) != previous_free) return false;
            uint64_t bytes = block_size(block);
            bool is_free = (block->size & KILN_BLOCK_FREE) != 0;
            if (bytes == 0) {
                if (is_free) return false;
                used_blocks++; // the pool's end marker
                break;
            }
            if (bytes % 8 || bytes < KILN_MIN_ALLOCATION) return false;
            pool_bytes += bytes + KILN_BLOCK_HEADER_SIZE;
            if (is_free) {
                if (previous_free) return false; // two free neighbours were not merged
                free_blocks++;
                free_bytes += bytes;
            } else {
                used_blocks++;
            }
            if (remote_mode(allocator) && kiln__remote_host_size(allocator, allocator->get_size(block)) != bytes)
                return false;
            previous_free = is_free;
            previous = block;
            block = next_physical(block);
        }
        pool_bytes -= KILN_BLOCK_HEADER_SIZE; // the first block's header is not pool bytes
    }
    if (pool_bytes != allocator->pool_bytes || free_bytes != allocator->free_bytes ||
        used_blocks != allocator->used_blocks || free_blocks != allocator->free_blocks)
        return false;

    // Every list holds only free blocks of its own class, linked both ways, and the bitmaps say
    // exactly which lists are non-empty.
    uint32_t listed = 0;
    for (uint32_t f = 0; f < KILN_FIRST_LEVELS; ++f) {
        for (uint32_t s = 0; s < KILN_SECOND_LEVELS; ++s) {
            kiln_block_header *block = allocator->free_lists[f][s];
            bool bit = (allocator->second_level_bitmaps[f] >> s) & 1u;
            if ((block != &allocator->sentinel) != bit) return false;
            kiln_block_header *previous = &allocator->sentinel;
            for (; block != &allocator->sentinel; block = block->next_free) {
                if (!(block->size & KILN_BLOCK_FREE) || block->previous_free != previous) return false;
                size_class c = class_of(filed_size(allocator, block));
                if (c.first != f || c.second != s) return false;
                if (++listed > free_blocks) return false;
                previous = block;
            }
        }
        if (((allocator->first_level_bitmap >> f) & 1u) != (allocator->second_level_bitmaps[f] != 0)) return false;
    }
    return listed == free_blocks;
}

//-----------------------------------------------------------------------------
// [SECTION] Vectors
//-----------------------------------------------------------------------------

static void *vector_set_capacity(kiln_allocator *allocator, void *elements, uint32_t element_size, uint64_t capacity)
{
    if (capacity > 0xFFFFFFFFull) return nullptr;
    uint64_t bytes = sizeof(kiln_vector_header) + capacity * element_size;
    if (bytes >= KILN_BLOCK_SIZE_LIMIT) return nullptr;
    void *block = elements ? (void *)kiln__vector_header(elements) : nullptr;
    kiln_vector_header *header = (kiln_vector_header *)kiln__allocator_reallocate_or_grow(allocator, block, bytes);
    if (!header) return nullptr;
    if (!elements) memset(header, 0, sizeof(*header));
    header->id = KILN_OBJECT_ID(KILN_OBJECT_VECTOR);
    header->serial = next_serial(allocator);
    header->capacity = (uint32_t)capacity;
    return header + 1;
}

void *kiln__vector_grow(kiln_allocator *allocator, void *elements, uint32_t element_size)
{
    uint64_t count = kiln__vector_count(elements);
    uint64_t capacity = count + count / 2;
    return vector_set_capacity(allocator, elements, element_size, capacity < 8 ? 8 : capacity);
}

void *kiln__vector_reserve(kiln_allocator *allocator, void *elements, uint32_t element_size, uint32_t capacity)
{
    if (elements && kiln__vector_capacity(elements) >= capacity) return elements;
    return vector_set_capacity(allocator, elements, element_size, capacity);
}

void kiln__vector_free(kiln_allocator *allocator, void *elements)
{
    if (elements) kiln__allocator_free(allocator, kiln__vector_header(elements));
}

//-----------------------------------------------------------------------------
// [SECTION] Linear allocators and block arrays
//-----------------------------------------------------------------------------

static inline void *bump(kiln_linear_allocator *block, uint64_t size)
{
    uintptr_t base = (uintptr_t)block->data;
    uint64_t offset = ((base + block->used + 15) & ~(uintptr_t)15) - base;
    if (offset > block->capacity || size > block->capacity - offset) return nullptr;
    block->used = offset + size;
    return block->data + offset;
}

void *kiln__linear_allocate(kiln_linear_allocator *arena, uint64_t size)
{
    if (!arena) return nullptr;
    uint64_t largest = 0;
    kiln_linear_allocator *last = arena;
    for (kiln_linear_allocator *block = arena; block; block = block->next) {
        if (block->data) {
            if (void *memory = bump(block, size)) return memory;
        }
        if (block->capacity > largest) largest = block->capacity;
        last = block;
    }
    kiln_context *owner = arena->owner;
    if (!owner || !owner->allocator || size >= KILN_BLOCK_SIZE_LIMIT) return nullptr;

    // Grow geometrically so that a frame that keeps asking settles after a few blocks, which
    // the next reset folds into one.
    uint64_t capacity = next_power_of_two_above(size);
    if (capacity < 2 * largest) capacity = 2 * largest;
    if (capacity > KILN_BLOCK_SIZE_LIMIT / 2) capacity = kiln__align_size(size, 16, 16);
    if (capacity >= KILN_BLOCK_SIZE_LIMIT) return nullptr;
    uint8_t *data = (uint8_t *)kiln__allocator_allocate_aligned_or_grow(owner->allocator, capacity, 16);
    if (!data) return nullptr;
    kiln_linear_allocator *record =
        (kiln_linear_allocator *)kiln__allocator_allocate_or_grow(owner->allocator, sizeof(kiln_linear_allocator));
    if (!record) {
        kiln__allocator_free(owner->allocator, data);
        return nullptr;
    }
    *record = {data, capacity, 0, owner, nullptr};
    last->next = record;
    return bump(record, size);
}

static void free_chain_tail(kiln_linear_allocator *arena)
{
    kiln_allocator *allocator = arena->owner->allocator;
    for (kiln_linear_allocator *block = arena->next; block;) {
        kiln_linear_allocator *next = block->next;
        kiln__allocator_free(allocator, block->data);
        kiln__allocator_free(allocator, block);
        block = next;
    }
    arena->next = nullptr;
}

void kiln__reset_linear_allocator(kiln_linear_allocator *arena)
{
    if (!arena) return;
    if (arena->next && arena->owner && arena->owner->allocator) {
        uint64_t total = 0;
        for (kiln_linear_allocator *block = arena; block; block = block->next) total += block->capacity;
        kiln_allocator *allocator = arena->owner->allocator;
        uint8_t *data = total < KILN_BLOCK_SIZE_LIMIT
                            ? (uint8_t *)kiln__allocator_allocate_aligned_or_grow(allocator, total, 16)
                            : nullptr;
        if (data) {
            free_chain_tail(arena);
            kiln__allocator_free(allocator, arena->data);
            arena->data = data;
            arena->capacity = total;
        }
    }
    for (kiln_linear_allocator *block = arena; block; block = block->next) block->used = 0;
}

void kiln__free_linear_allocator(kiln_linear_allocator *arena)
{
    if (!arena || !arena->owner || !arena->owner->allocator) return;
    free_chain_tail(arena);
    kiln__allocator_free(arena->owner->allocator, arena->data);
    arena->data = nullptr;
    arena->capacity = 0;
    arena->used = 0;
}

static inline void *slot_address(const kiln_block_array *array, uint32_t index)
{
    return (uint8_t *)array->blocks[index / array->slots_per_block] +
           (uint64_t)(index % array->slots_per_block) * array->slot_size;
}

void *kiln__store_add_slot(kiln_block_array *array)
{
    if (!array || !array->slots_per_block || !array->slot_size || array->slot_count == 0xFFFFFFFFu) return nullptr;
    if (array->slot_count % array->slots_per_block == 0) {
        uint64_t bytes = (uint64_t)array->slots_per_block * array->slot_size;
        void *block = kiln__allocator_allocate_aligned_or_grow(array->allocator, bytes, array->block_alignment);
        if (!block) return nullptr;
        if (!kiln__vector_push(array->allocator, array->blocks, block)) {
            kiln__allocator_free(array->allocator, block);
            return nullptr;
        }
    }
    return slot_address(array, array->slot_count++);
}

void *kiln__arena_store_add_slot(kiln_linear_allocator *arena, kiln_block_array *array)
{
    if (!arena || !array || !array->slots_per_block || !array->slot_size || array->slot_count == 0xFFFFFFFFu)
        return nullptr;
    if (array->slot_count % array->slots_per_block == 0) {
        void *block = kiln__linear_allocate(arena, (uint64_t)array->slots_per_block * array->slot_size);
        if (!block) return nullptr;
        uint32_t count = kiln__vector_count(array->blocks);
        if (!array->blocks || count == kiln__vector_capacity(array->blocks)) {
            // Arena memory is never freed piece by piece: the grown list is a fresh copy.
            uint32_t capacity = array->blocks ? count + count / 2 : 16;
            kiln_vector_header *header = (kiln_vector_header *)kiln__linear_allocate(
                arena, sizeof(kiln_vector_header) + (uint64_t)capacity * sizeof(void *));
            if (!header) return nullptr;
            *header = {KILN_OBJECT_ID(KILN_OBJECT_VECTOR), 0, count, capacity};
            if (count) memcpy(header + 1, array->blocks, count * sizeof(void *));
            array->blocks = (void **)(header + 1);
        }
        array->blocks[kiln__vector_header(array->blocks)->count++] = block;
    }
    return slot_address(array, array->slot_count++);
}

//-----------------------------------------------------------------------------
// [SECTION] Text
//-----------------------------------------------------------------------------

// Makes room for `needed` characters, growing to exactly that (8 for an empty text).
static bool text_reserve(kiln_allocator *allocator, kiln_text *text, uint64_t needed)
{
    if (needed > 0xFFFFFFFFull) return false;
    if (*text && kiln__vector_capacity(*text) >= needed) return true;
    char *grown = (char *)kiln__vector_reserve(allocator, *text, 1, needed <= 1 ? 8 : (uint32_t)needed);
    if (!grown) return false;
    *text = grown;
    return true;
}

bool kiln__set_text(kiln_allocator *allocator, kiln_text *text, const char *string)
{
    if (!text) return false;
    if (!string) {
        kiln__vector_release(allocator, *text);
        return true;
    }
    size_t length = strlen(string);
    if (!text_reserve(allocator, text, length + 1)) return false;
    memmove(*text, string, length + 1);
    kiln__vector_header(*text)->count = (uint32_t)(length + 1);
    return true;
}

bool kiln__set_textv(kiln_allocator *allocator, kiln_text *text, const char *format, va_list args)
{
    if (!text || !format) return false;
    va_list measure;
    va_copy(measure, args);
    int length = vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length < 0 || !text_reserve(allocator, text, (uint64_t)length + 1)) return false;
    vsnprintf(*text, (size_t)length + 1, format, args);
    kiln__vector_header(*text)->count = (uint32_t)length + 1;
    return true;
}

bool kiln__set_textf(kiln_allocator *allocator, kiln_text *text, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    bool done = kiln__set_textv(allocator, text, format, args);
    va_end(args);
    return done;
}

int kiln__append_textf(kiln_allocator *allocator, kiln_text *text, const char *format, ...)
{
    if (!text || !format) return -1;
    va_list args;
    va_start(args, format);
    va_list measure;
    va_copy(measure, args);
    int length = vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    uint32_t count = kiln__vector_count(*text);
    uint64_t start = count ? count - 1 : 0; // overwrite the old terminating zero
    if (length <= 0 || !text_reserve(allocator, text, start + (uint64_t)length + 1)) {
        va_end(args);
        return -1;
    }
    vsnprintf(*text + start, (size_t)length + 1, format, args);
    va_end(args);
    kiln__vector_header(*text)->count = (uint32_t)(start + (uint64_t)length + 1);
    return length;
}

//-----------------------------------------------------------------------------
// [SECTION] Hashing and files
//-----------------------------------------------------------------------------

void kiln__hash_begin(kiln_hasher *hasher, uint64_t seed) { XXH64_reset(&hasher->state, seed); }

int kiln__hash_update(kiln_hasher *hasher, const void *bytes, uint64_t length)
{
    if (!hasher || !bytes || !length) return 0;
    return XXH64_update(&hasher->state, bytes, length) == XXH_OK;
}

uint64_t kiln__hash_digest(const kiln_hasher *hasher) { return XXH64_digest(&hasher->state); }

uint64_t kiln__hash(const void *bytes, uint64_t length) { return XXH64(bytes, length, KILN_HASH_SEED); }

FILE *kiln__open_file(const char *path, const char *mode)
{
    if (!path || !mode) return nullptr;
    return fopen(path, mode);
}

uint8_t *kiln__read_entire_file(kiln_device *device, const char *path, bool as_text)
{
    if (!device) return nullptr;
    FILE *file = kiln__open_file(path, "rb");
    if (!file) return nullptr;
    uint8_t *data = nullptr;
    off_t length = -1;
    if (fseeko(file, 0, SEEK_END) == 0) length = ftello(file);
    uint64_t count = length >= 0 ? (uint64_t)length + (as_text ? 1 : 0) : 0;
    if (length >= 0 && count < KILN_BLOCK_SIZE_LIMIT && fseeko(file, 0, SEEK_SET) == 0) {
        data = (uint8_t *)kiln__vector_reserve(device->allocator, nullptr, 1, count <= 1 ? 8 : (uint32_t)count);
        if (data && fread(data, 1, (size_t)length, file) != (size_t)length) kiln__vector_release(device->allocator, data);
    }
    fclose(file);
    if (!data) return nullptr;
    if (as_text) data[length] = 0;
    kiln__vector_header(data)->count = (uint32_t)count;
    return data;
}

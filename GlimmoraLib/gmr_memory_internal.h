// gmr_memory_internal.h - inside the library's memory layer: the global state, the allocator's
// internal steps, its check-and-walk functions and the memory layer's teardown.
#pragma once

#include "glimmora.h"

//-----------------------------------------------------------------------------
// Allocator internals (all called with the allocator's lock held)
//-----------------------------------------------------------------------------

gmr_allocator_block *gmr__allocator_find_free_block(gmr_allocator *allocator, uint64_t size);
void gmr__allocator_split_block(gmr_allocator *allocator, gmr_allocator_block *block, uint64_t size);
void gmr__allocator_merge_with_next_block(gmr_allocator *allocator, gmr_allocator_block *block);
gmr_allocator_block *gmr__allocator_pop_free_block(gmr_allocator *allocator, uint32_t first_level, uint32_t second_level);
void gmr__allocator_push_free_block(gmr_allocator *allocator, gmr_allocator_block *block);
void gmr__allocator_remove_free_block(gmr_allocator *allocator, gmr_allocator_block *block);

// The size class of a block size: first level f, second level l.
void gmr__allocator_size_class(uint64_t size, uint32_t *first_level, uint32_t *second_level);

// The largest first block a pool gets: bigger blocks would have no size class.
#define GMR_ALLOCATOR_MAX_BLOCK_SIZE 0xFFFFFFF8ull
// Bit 2 of a block's size word: the block lies in a thread's arena, or (in the global allocator)
// holds one of an arena's chunks. A block in an arena keeps the arena's index in the top byte.
#define GMR_ALLOCATOR_ARENA_MARK 4ull
#define GMR_ALLOCATOR_ARENA_INDEX_SHIFT 56u
#define GMR_ALLOCATOR_ARENA_BITS (GMR_ALLOCATOR_ARENA_MARK | (0xFFull << GMR_ALLOCATOR_ARENA_INDEX_SHIFT))

//-----------------------------------------------------------------------------
// Per-thread caches of the global allocator
//-----------------------------------------------------------------------------

// Hands the calling thread's cached blocks back to the global allocator.
void gmr__flush_thread_cache(void);
// Hands every thread's cached blocks back; only while no other thread makes a library call.
void gmr__flush_thread_caches(void);
// User bytes the calling thread's cache holds.
uint64_t gmr__thread_cache_bytes(void);
// Every lock of the global allocator, its thread-cache list and its arenas, taken and given back
// in the order the allocator itself takes them: held by the one thread that forks, so that no
// other thread is inside the allocator when the copy of the process is taken.
void gmr__lock_allocator_for_fork(void);
void gmr__unlock_allocator_after_fork(void);
// Sends the calling thread's cache misses below 128 KiB to an arena from its next request on,
// as a wait for the global allocator's lock would.
void gmr__use_thread_arena(void);
// Drops every arena; only while the memory layer is released.
void gmr__forget_thread_arenas(void);
// Chunks all arenas hold; 0 once every block of theirs has been freed and the caches flushed.
uint32_t gmr__thread_arena_chunks(void);
// Checks every arena over its chunks as gmr__allocator_check does (0 = sound).
uint32_t gmr__check_thread_arenas(void);

//-----------------------------------------------------------------------------
// Walking and checking
//-----------------------------------------------------------------------------

// Called for every block of a pool in address order, with its user pointer and user size.
typedef void (*gmr_allocator_walker)(void *user, void *pointer, uint64_t size, gmr_bool used);

// Walks one pool (the address given to gmr_AllocatorAddPool) up to its sentinel.
void gmr__allocator_walk_pool(void *pool, gmr_allocator_walker walker, void *user);

// Checks every invariant the allocator keeps, over its free lists, its bitmaps and the given
// pools (which must be all of its pools): blocks well formed and linked, flags agreeing with
// neighbours, no two neighbouring free blocks, every list in its class and its bitmap bits,
// and free_size, free_block_count and total_pool_size equal to what the walk finds.
// Returns the number of faults (0 = sound) and prints each to standard error.
uint32_t gmr__allocator_check(gmr_allocator *allocator, void *const *pools, uint32_t pool_count);

//-----------------------------------------------------------------------------
// Global state
//-----------------------------------------------------------------------------

struct gmr_stage;
struct gmr_effect_library;
struct gmr_animation_mananger;
struct gmr_effect_descriptor;

// An object nothing in the library makes; the shut-down sweep only frees it.
struct gmr_effect_template {
    gmr_object_tag tag;
    gmr_vector<uint8_t> first;
    gmr_vector<uint8_t> second;
    gmr_effect_descriptor *effect;
};

// The library's one process-wide record, inside the first pool.
struct gmr_global_state {
    uint32_t pool_count;
    uint64_t default_pool_size;
    uint64_t pool_sizes[GMR_MAX_MEMORY_POOLS]; // entry 0, the initial block, stays 0
    void *pools[GMR_MAX_MEMORY_POOLS];
    gmr_data_type_dictionary data_type_dictionary;
    gmr_thread_pool thread_pool;
    XXH64_state_t hash_state;
    gmr_storage_map<gmr_stage *> stages;
    gmr_storage_map<gmr_effect_library *> effect_libraries;
    gmr_storage_map<gmr_animation_mananger *> animation_managers;
    gmr_storage_map<uint32_t> graph_name_dictionary;
    gmr_generic_vector gpu_graphs; // 48-byte records, alignment 16
    gmr_ribbon_totals *ribbon_totals;
    pthread_t worker_threads[GMR_MAX_WORKER_THREADS];
    int32_t worker_thread_count;
};

extern gmr_allocator *gmr__global_allocator;
extern gmr_global_state *gmr__global_state;

#define GMR_GPU_GRAPH_SIZE 48u

// Adds one pool to the global allocator, big enough for a request of request_size bytes.
// Returns the pool, or null when the table is full or the system refused the block.
void *gmr__add_memory_pool(uint64_t request_size);

// Takes a pool that holds no used block out of the allocator (its lists and total_pool_size), so
// that its owner may give the memory back. When a block of it is in use it stays, false is
// returned, and the whole pages inside its free blocks go back to the system (their addresses
// stay the pool's). `memory` is the address given to gmr_AllocatorAddPool.
bool gmr__allocator_take_free_pool(gmr_allocator *allocator, void *memory);

// Gives every added pool that holds no used block back to the system and closes up the pool
// table; of the other added pools, the pages their free blocks span. The initial block stays. The
// calling thread's cached blocks go back to the allocator first; blocks other threads cache keep
// their pages. Returns the pools given back.
uint32_t gmr__release_free_pools(void);

// The size a pool added for a request gets: the default size, or the smallest power of two
// above the request when the request is at least as large.
uint64_t gmr__memory_pool_size(uint64_t request_size, uint64_t default_pool_size);

// Frees a kind-7 object's contents (not the object's own block).
void gmr__free_effect_template(gmr_effect_template *effect_template);

// Checks the global allocator over all of its pools (0 = sound).
uint32_t gmr__check_memory(void);

// Returns every pool and the initial block to the system and clears the globals, so the memory
// layer can be started again. Nothing allocated from it may be used afterwards.
void gmr__release_memory(void);

// System blocks for the first block and every pool.
void *gmr__system_allocate(uint64_t size);
void gmr__system_free(void *memory, uint64_t size);

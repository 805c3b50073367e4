// gmr_allocator.cpp - the library's two-level segregated-fit allocator.
//
// Index
//   [SECTION] Block helpers, size classes and the spin lock
//   [SECTION] Free lists: push, pop, remove
//   [SECTION] Find, split, merge
//   [SECTION] Per-thread caches of freed blocks
//   [SECTION] Per-thread arenas
//   [SECTION] Public operations
//   [SECTION] Walk and check
//
// A pool is a run of blocks ending in a 16-byte sentinel of size 0. Each block's 16-byte header
// holds the previous physical block and the size word; a free block keeps its list links in the
// first 16 bytes of its user area. Finding a block is two bitmap scans; freeing joins a block
// with its free neighbours at once, so no two neighbouring blocks are ever both free.

#include "gmr_memory_internal.h"
#include "kiln_block_size.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <stdio.h>

//-----------------------------------------------------------------------------
// [SECTION] Block helpers, size classes and the spin lock
//-----------------------------------------------------------------------------

#define GMR_BLOCK_FREE 1ull
#define GMR_BLOCK_PREV_FREE 2ull
// Set on every block inside a thread's arena, and on the global allocator's block that holds
// one of an arena's chunks (see the per-thread arenas below); a block inside an arena also
// keeps the arena's index in the top byte. Sizes are multiples of 8 below 4 GiB, so none of
// these bits is ever part of one.
#define GMR_BLOCK_ARENA GMR_ALLOCATOR_ARENA_MARK
#define GMR_BLOCK_ARENA_BITS GMR_ALLOCATOR_ARENA_BITS
#define GMR_BLOCK_FLAGS (GMR_BLOCK_FREE | GMR_BLOCK_PREV_FREE | GMR_BLOCK_ARENA_BITS)
// A block is split only when the tail would have more than this many bytes, header included.
#define GMR_SPLIT_SPARE 32ull

static inline uint64_t block_bytes(const gmr_allocator_block *block) { return block->size & ~GMR_BLOCK_FLAGS; }

static inline gmr_allocator_block *block_next(const gmr_allocator_block *block)
{
    return (gmr_allocator_block *)((char *)block + GMR_ALLOCATOR_BLOCK_HEADER_SIZE + block_bytes(block));
}

static inline gmr_allocator_block *block_of(const void *pointer)
{
    return (gmr_allocator_block *)((char *)pointer - GMR_ALLOCATOR_BLOCK_HEADER_SIZE);
}

static inline void *block_user(gmr_allocator_block *block) { return (char *)block + GMR_ALLOCATOR_BLOCK_HEADER_SIZE; }

// The size hook is only ever the default in the library; skipping the indirect call keeps it
// off every list operation.
static inline uint64_t class_bytes(const gmr_allocator *allocator, const gmr_allocator_block *block)
{
    if (allocator->get_block_size == kiln__get_block_size) [[likely]]
        return block_bytes(block);
    return allocator->get_block_size(block);
}

static void default_block_hook(void *, gmr_allocator_block *, gmr_allocator_block *) {}

static inline void run_hook(gmr_allocator *allocator, gmr_allocator_block_hook hook, gmr_allocator_block *a, gmr_allocator_block *b)
{
    if (hook != default_block_hook) hook(allocator->user_data, a, b);
}

#define GMR_INLINE static inline __attribute__((always_inline))

GMR_INLINE void size_class(uint64_t size, uint32_t *first_level, uint32_t *second_level)
{
    if (size < 64) {
        *first_level = 0;
        *second_level = (uint32_t)(size >> 3);
    } else {
        uint32_t f = 63u - (uint32_t)__builtin_clzll(size);
        *first_level = f;
        *second_level = (uint32_t)(size >> (f - 5)) & 31u;
    }
}

void gmr__allocator_size_class(uint64_t size, uint32_t *first_level, uint32_t *second_level)
{
    size_class(size, first_level, second_level);
}

// Returns whether the lock was held by another thread when asked for.
static inline bool lock_allocator(gmr_allocator *allocator)
{
    std::atomic_ref<uint32_t> word(allocator->lock);
    uint32_t backoff = 1;
    for (bool waited = false;; waited = true) {
        uint32_t expected = 0;
        if (word.compare_exchange_weak(expected, 1u, std::memory_order_acquire, std::memory_order_relaxed)) return waited;
        // Wait on plain reads, backing off further each time the lock is lost, so waiters do not
        // keep pulling the line away from the holder; never sleep.
        do {
            for (uint32_t i = 0; i < backoff; ++i) __builtin_ia32_pause();
            if (backoff < 64) backoff <<= 1;
        } while (word.load(std::memory_order_relaxed) != 0);
    }
}

static inline void unlock_allocator(gmr_allocator *allocator)
{
    std::atomic_ref<uint32_t>(allocator->lock).store(0u, std::memory_order_release);
}

// Rounds a request; GMR_ALLOCATOR_SIZE_LIMIT means it cannot be served.
static inline uint64_t round_request(const gmr_allocator *allocator, uint64_t size, uint64_t multiple)
{
    return kiln__align_size(size, allocator->minimum_allocation_size, multiple);
}

//-----------------------------------------------------------------------------
// [SECTION] Free lists: push, pop, remove
//-----------------------------------------------------------------------------

// The block after a listed or unlisted block may be in use, and its owner's thread cache reads
// that block's size word without the lock: the flag is written atomically (only ever under the
// lock, so a plain load and store suffice).
static inline void set_prev_free_flag(gmr_allocator_block *block, bool prev_free)
{
    std::atomic_ref<uint64_t> size(block->size);
    const uint64_t value = size.load(std::memory_order_relaxed);
    size.store(prev_free ? value | GMR_BLOCK_PREV_FREE : value & ~GMR_BLOCK_PREV_FREE, std::memory_order_relaxed);
}

static inline void mark_free(gmr_allocator_block *block)
{
    block->size |= GMR_BLOCK_FREE;
    set_prev_free_flag(block_next(block), true);
}

static inline void mark_used(gmr_allocator_block *block)
{
    block->size &= ~GMR_BLOCK_FREE;
    set_prev_free_flag(block_next(block), false);
}

static inline void clear_list_bits(gmr_allocator *allocator, uint32_t f, uint32_t l)
{
    allocator->second_level_bitmaps[f] &= ~(1u << l);
    if (allocator->second_level_bitmaps[f] == 0) allocator->first_level_bitmap &= ~(1ull << f);
}

GMR_INLINE void push_free_block(gmr_allocator *allocator, gmr_allocator_block *block)
{
    uint64_t size = class_bytes(allocator, block);
    uint32_t f, l;
    size_class(size, &f, &l);
    gmr_allocator_block *head = allocator->free_lists[f][l];
    block->next_free_block = head;
    block->prev_free_block = &allocator->null_block;
    // The null block shares a cache line with the lock word: it is only ever read.
    if (head != &allocator->null_block) head->prev_free_block = block;
    allocator->free_lists[f][l] = block;
    allocator->first_level_bitmap |= 1ull << f;
    allocator->second_level_bitmaps[f] |= 1u << l;
    mark_free(block);
    allocator->free_size += size;
    allocator->free_block_count++;
}

GMR_INLINE gmr_allocator_block *pop_free_block(gmr_allocator *allocator, uint32_t f, uint32_t l)
{
    gmr_allocator_block *head = allocator->free_lists[f][l];
    gmr_allocator_block *next = head->next_free_block;
    if (next != &allocator->null_block) {
        allocator->free_lists[f][l] = next;
        next->prev_free_block = &allocator->null_block;
    } else {
        allocator->free_lists[f][l] = &allocator->null_block;
        clear_list_bits(allocator, f, l);
    }
    mark_used(head);
    allocator->free_size -= class_bytes(allocator, head);
    allocator->free_block_count--;
    return head;
}

GMR_INLINE void remove_free_block(gmr_allocator *allocator, gmr_allocator_block *block)
{
    uint64_t size = class_bytes(allocator, block);
    uint32_t f, l;
    size_class(size, &f, &l);
    gmr_allocator_block *prev = block->prev_free_block;
    gmr_allocator_block *next = block->next_free_block;
    if (prev != &allocator->null_block) prev->next_free_block = next;
    if (next != &allocator->null_block) next->prev_free_block = prev;
    if (allocator->free_lists[f][l] == block) {
        allocator->free_lists[f][l] = next;
        if (next == &allocator->null_block) clear_list_bits(allocator, f, l);
    }
    mark_used(block);
    allocator->free_size -= size;
    allocator->free_block_count--;
}

//-----------------------------------------------------------------------------
// [SECTION] Find, split, merge
//-----------------------------------------------------------------------------

GMR_INLINE void split_block(gmr_allocator *allocator, gmr_allocator_block *block, uint64_t size)
{
    uint64_t extension = allocator->block_extension & ~1ull;
    uint64_t bytes = block_bytes(block);
    if (size + 2 * extension + GMR_SPLIT_SPARE >= bytes) return;
    gmr_allocator_block *tail = (gmr_allocator_block *)((char *)block + GMR_ALLOCATOR_BLOCK_HEADER_SIZE + extension + size);
    tail->prev_physical_block = block;
    tail->size = (bytes - extension - size - GMR_ALLOCATOR_BLOCK_HEADER_SIZE) | (block->size & GMR_BLOCK_ARENA_BITS);
    block_next(tail)->prev_physical_block = tail;
    block->size = (extension + size) | (block->size & GMR_BLOCK_FLAGS);
    run_hook(allocator, allocator->split_callback, block, tail);
    push_free_block(allocator, tail);
}

GMR_INLINE gmr_allocator_block *find_free_block(gmr_allocator *allocator, uint64_t size)
{
    uint32_t f, l;
    size_class(size, &f, &l);
    gmr_allocator_block *head = allocator->free_lists[f][l];
    // An exact-class head that is large enough is handed out whole: no split, no scan.
    if (head != &allocator->null_block && class_bytes(allocator, head) >= size)
        return pop_free_block(allocator, f, l);

    // Every list above l on this level, and every level above f, holds only larger blocks.
    uint32_t above = l < 31 ? allocator->second_level_bitmaps[f] & (~0u << (l + 1)) : 0u;
    if (above == 0) {
        uint64_t levels = allocator->first_level_bitmap & (~0ull << (f + 1));
        if (levels == 0) return nullptr;
        f = (uint32_t)__builtin_ctzll(levels);
        above = allocator->second_level_bitmaps[f];
    }
    l = (uint32_t)__builtin_ctz(above);
    gmr_allocator_block *block = pop_free_block(allocator, f, l);
    split_block(allocator, block, size);
    return block;
}

GMR_INLINE void merge_with_next_block(gmr_allocator *allocator, gmr_allocator_block *block)
{
    gmr_allocator_block *next = block_next(block);
    remove_free_block(allocator, next);
    run_hook(allocator, allocator->merge_next_callback, block, next);
    block->size += block_bytes(next) + GMR_ALLOCATOR_BLOCK_HEADER_SIZE;
    block_next(block)->prev_physical_block = block;
    next->prev_physical_block = nullptr;
    next->size = 0;
}

// Free with the lock held: join the free neighbours, then list the result, which it returns.
static gmr_allocator_block *free_locked(gmr_allocator *allocator, gmr_allocator_block *block)
{
    if (block->size & GMR_BLOCK_PREV_FREE) {
        gmr_allocator_block *prev = block->prev_physical_block;
        remove_free_block(allocator, prev);
        run_hook(allocator, allocator->merge_prev_callback, prev, block);
        gmr_allocator_block *after = block_next(block);
        prev->size += block_bytes(block) + GMR_ALLOCATOR_BLOCK_HEADER_SIZE;
        after->prev_physical_block = prev;
        block->prev_physical_block = nullptr;
        block->size = 0;
        block = prev;
    }
    if (block_next(block)->size & GMR_BLOCK_FREE) merge_with_next_block(allocator, block);
    push_free_block(allocator, block);
    return block;
}

// The internal steps under their library names, for tests and tools.
void gmr__allocator_push_free_block(gmr_allocator *allocator, gmr_allocator_block *block)
{
    push_free_block(allocator, block);
}

gmr_allocator_block *gmr__allocator_pop_free_block(gmr_allocator *allocator, uint32_t f, uint32_t l)
{
    return pop_free_block(allocator, f, l);
}

void gmr__allocator_remove_free_block(gmr_allocator *allocator, gmr_allocator_block *block)
{
    remove_free_block(allocator, block);
}

void gmr__allocator_split_block(gmr_allocator *allocator, gmr_allocator_block *block, uint64_t size)
{
    split_block(allocator, block, size);
}

gmr_allocator_block *gmr__allocator_find_free_block(gmr_allocator *allocator, uint64_t size)
{
    return find_free_block(allocator, size);
}

void gmr__allocator_merge_with_next_block(gmr_allocator *allocator, gmr_allocator_block *block)
{
    merge_with_next_block(allocator, block);
}

//-----------------------------------------------------------------------------
// [SECTION] Per-thread caches of freed blocks
//-----------------------------------------------------------------------------

// Freed blocks of the global allocator below 128 KiB stop in a small cache of the freeing
// thread, and that thread's next request of the same size class takes one back, without the
// lock. To the allocator a cached block is still in use (allocated by the cache): the lists,
// the statistics and gmr__allocator_check stay exact, and a walk sees the block as used. A
// cache hands its blocks back to the allocator when a bin or the cache's byte budget is full,
// when its thread exits, and at shut-down before the sweep and the leak report.
//
// Who touches a cache: its own thread, without a lock, on every allocation and free; anyone
// else only under gmr__thread_cache_lock, and only while no other library call runs (shut-down,
// a test's leak check), so the program's own hand-over (a join, a completed work queue) orders
// those accesses after the owner's. The owner takes the same lock to join or leave the list of
// caches and to empty its cache at exit, so an exiting thread and a shut-down never empty one
// cache at the same time.
//
// Bins follow the allocator's size classes: first level 0 (16 to 56 bytes, one bin per size)
// and first levels 6 to 16, 32 bins each. A bin's blocks all have its class; a request is
// served from its own class when the bin's first block is large enough, else (from 64 bytes
// up) from the class above, whose blocks are all large enough.
#define GMR_CACHE_LARGEST_LEVEL 16u
#define GMR_CACHE_BINS (8u + (GMR_CACHE_LARGEST_LEVEL - 5u) * GMR_ALLOCATOR_SECOND_LEVELS)
#define GMR_CACHE_BIN_BYTES (64u << 10)
#define GMR_CACHE_BIN_BLOCKS 32u
#define GMR_CACHE_BUDGET (1u << 20)
// Written into the second word of a cached block, so a second free of it can be caught.
#define GMR_CACHED_MARK 0x6361636865646264ull

struct gmr__cached_block
{
    gmr__cached_block *next;
    uint64_t mark;
};

struct gmr__cache_bin
{
    gmr__cached_block *first;
    uint32_t count;
    uint32_t room;
};

enum : uint8_t { gmr__cache_unused, gmr__cache_listed, gmr__cache_closed };

struct gmr__thread_arena;

struct gmr__thread_cache
{
    gmr__thread_cache *prev, *next; // the list of caches, under gmr__thread_cache_lock
    gmr_allocator *allocator;       // whose blocks it holds
    uint64_t bytes;                 // user bytes held
    uint8_t state;
    uint64_t contended_epoch;       // the arenas' epoch when it last waited for the global lock
    gmr__thread_arena *arena;       // where its cache misses go, or null
    uint64_t arena_epoch;           // the arenas' epoch when it was attached
    gmr__cache_bin bins[GMR_CACHE_BINS];
};

// Initial-exec: the library is linked into programs, and the cache is read on every
// allocation, so it must cost no call to find.
static thread_local gmr__thread_cache gmr__this_thread_cache __attribute__((tls_model("initial-exec")));
static std::mutex gmr__thread_cache_lock;
static gmr__thread_cache *gmr__thread_caches;
static pthread_key_t gmr__thread_cache_exit_key;
static std::once_flag gmr__thread_cache_exit_key_made;

// The bin of a class, or GMR_CACHE_BINS when blocks of that size are not cached.
GMR_INLINE uint32_t cache_bin(uint32_t f, uint32_t l)
{
    if (f == 0) return l;
    return f <= GMR_CACHE_LARGEST_LEVEL ? 8u + (f - 6u) * GMR_ALLOCATOR_SECOND_LEVELS + l : GMR_CACHE_BINS;
}

// The owner reads its block's size word while the lock holder may flip the previous-free flag
// in it; the size bits above the flags do not change while the block is in use.
GMR_INLINE uint64_t used_block_bytes_and_flags(gmr_allocator_block *block)
{
    return std::atomic_ref<uint64_t>(block->size).load(std::memory_order_relaxed);
}

GMR_INLINE uint64_t used_block_bytes(gmr_allocator_block *block) { return used_block_bytes_and_flags(block) & ~GMR_BLOCK_FLAGS; }

static int arena_free(gmr_allocator_block *block);
static void arena_detach(gmr__thread_cache *cache);
static void note_contention(gmr__thread_cache *cache);

// Returns `count` blocks from the front of a bin: those of arenas to their arenas, the rest to
// the global allocator under one lock.
static void cache_release_blocks(gmr__thread_cache *cache, gmr__cache_bin *bin, uint32_t count)
{
    gmr__cached_block *global = nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        gmr__cached_block *cached = bin->first;
        bin->first = cached->next;
        gmr_allocator_block *block = block_of(cached);
        // No lock is held here, and an arena's lock holder may be flipping the flag bits.
        const uint64_t size_word = used_block_bytes_and_flags(block);
        cache->bytes -= size_word & ~GMR_BLOCK_FLAGS;
        if (size_word & GMR_BLOCK_ARENA) {
            arena_free(block);
        } else {
            cached->next = global;
            global = cached;
        }
    }
    bin->count -= count;
    if (!global) return;
    gmr_allocator *allocator = cache->allocator;
    // Only the owner marks its own cache: shut-down empties other threads' caches too.
    if (lock_allocator(allocator) && cache == &gmr__this_thread_cache) note_contention(cache);
    for (gmr__cached_block *cached = global; cached;) {
        gmr__cached_block *next = cached->next;
        free_locked(allocator, block_of(cached));
        cached = next;
    }
    unlock_allocator(allocator);
}

static void cache_release_all(gmr__thread_cache *cache)
{
    if (!cache->allocator) return;
    for (gmr__cache_bin &bin : cache->bins)
        if (bin.count) cache_release_blocks(cache, &bin, bin.count);
}

static void cache_thread_exit(void *cache_pointer)
{
    gmr__thread_cache *cache = (gmr__thread_cache *)cache_pointer;
    std::lock_guard<std::mutex> guard(gmr__thread_cache_lock);
    cache_release_all(cache);
    arena_detach(cache);
    if (cache->prev) cache->prev->next = cache->next;
    else gmr__thread_caches = cache->next;
    if (cache->next) cache->next->prev = cache->prev;
    // Frees later in the thread's exit go straight to the allocator.
    cache->state = gmr__cache_closed;
}

// The thread's first cached block lists its cache and arms the exit hook.
static bool cache_open(gmr__thread_cache *cache)
{
    std::call_once(gmr__thread_cache_exit_key_made, [] { pthread_key_create(&gmr__thread_cache_exit_key, cache_thread_exit); });
    if (pthread_setspecific(gmr__thread_cache_exit_key, cache) != 0) {
        cache->state = gmr__cache_closed;
        return false;
    }
    std::lock_guard<std::mutex> guard(gmr__thread_cache_lock);
    for (uint32_t f = 0; f <= GMR_CACHE_LARGEST_LEVEL; ++f) {
        if (f >= 1 && f <= 5) continue;
        for (uint32_t l = 0; l < GMR_ALLOCATOR_SECOND_LEVELS && (f > 0 || l < 8); ++l) {
            const uint64_t size = f == 0 ? l * 8ull : (1ull << f) | ((uint64_t)l << (f - 5));
            const uint64_t room = size ? GMR_CACHE_BIN_BYTES / size : GMR_CACHE_BIN_BLOCKS;
            cache->bins[cache_bin(f, l)].room =
                room > GMR_CACHE_BIN_BLOCKS ? GMR_CACHE_BIN_BLOCKS : room < 2 ? 2u : (uint32_t)room;
        }
    }
    cache->next = gmr__thread_caches;
    cache->prev = nullptr;
    if (gmr__thread_caches) gmr__thread_caches->prev = cache;
    gmr__thread_caches = cache;
    cache->state = gmr__cache_listed;
    return true;
}

// A cached block of at least `rounded` bytes, or null.
GMR_INLINE void *cache_take(gmr_allocator *allocator, uint64_t rounded)
{
    gmr__thread_cache *cache = &gmr__this_thread_cache;
    if (cache->allocator != allocator) return nullptr;
    uint32_t f, l;
    size_class(rounded, &f, &l);
    uint32_t index = cache_bin(f, l);
    if (index >= GMR_CACHE_BINS) return nullptr;
    gmr__cache_bin *bin = &cache->bins[index];
    if (!bin->first || used_block_bytes(block_of(bin->first)) < rounded) {
        // Below 64 bytes a class is one size, and the next one would waste a third or more.
        if (f == 0 || ++index >= GMR_CACHE_BINS) return nullptr;
        bin = &cache->bins[index];
        if (!bin->first) return nullptr;
    }
    gmr__cached_block *cached = bin->first;
    bin->first = cached->next;
    bin->count--;
    cache->bytes -= used_block_bytes(block_of(cached));
    cached->mark = 0;
    return cached;
}

enum gmr__cache_answer { gmr__cache_kept, gmr__cache_passed, gmr__cache_refused };

// Keeps a block the caller frees, or passes it on to the allocator; refuses a block that is
// already in this thread's cache.
GMR_INLINE gmr__cache_answer cache_keep(gmr_allocator *allocator, gmr_allocator_block *block)
{
    gmr__thread_cache *cache = &gmr__this_thread_cache;
    if (cache->state != gmr__cache_listed) [[unlikely]] {
        if (cache->state == gmr__cache_closed || !cache_open(cache)) return gmr__cache_passed;
    }
    const uint64_t size_word = std::atomic_ref<uint64_t>(block->size).load(std::memory_order_relaxed);
    // A block the allocator holds as free is a second free: the locked path refuses it.
    if (size_word & GMR_BLOCK_FREE) [[unlikely]]
        return gmr__cache_passed;
    const uint64_t bytes = size_word & ~GMR_BLOCK_FLAGS;
    uint32_t f, l;
    size_class(bytes, &f, &l);
    const uint32_t index = cache_bin(f, l);
    if (index >= GMR_CACHE_BINS) return gmr__cache_passed;
    if (cache->allocator != allocator) {
        // A new global allocator since this thread last cached: the old one took its blocks back.
        if (cache->bytes) return gmr__cache_passed;
        cache->allocator = allocator;
    }
    gmr__cached_block *cached = (gmr__cached_block *)block_user(block);
    gmr__cache_bin *bin = &cache->bins[index];
    if (cached->mark == GMR_CACHED_MARK) [[unlikely]] {
        for (gmr__cached_block *other = bin->first; other; other = other->next)
            if (other == cached) return gmr__cache_refused;
    }
    if (bin->count >= bin->room) cache_release_blocks(cache, bin, bin->count / 2);
    if (cache->bytes + bytes > GMR_CACHE_BUDGET) cache_release_all(cache);
    cached->next = bin->first;
    cached->mark = GMR_CACHED_MARK;
    bin->first = cached;
    bin->count++;
    cache->bytes += bytes;
    return gmr__cache_kept;
}

void gmr__flush_thread_cache(void)
{
    gmr__thread_cache *cache = &gmr__this_thread_cache;
    if (cache->state != gmr__cache_listed) return;
    std::lock_guard<std::mutex> guard(gmr__thread_cache_lock);
    cache_release_all(cache);
}

void gmr__flush_thread_caches(void)
{
    std::lock_guard<std::mutex> guard(gmr__thread_cache_lock);
    for (gmr__thread_cache *cache = gmr__thread_caches; cache; cache = cache->next) cache_release_all(cache);
}

uint64_t gmr__thread_cache_bytes(void) { return gmr__this_thread_cache.bytes; }

// Declared with the arenas below.
static void lock_arenas_for_fork(void);
static void unlock_arenas_after_fork(void);

void gmr__lock_allocator_for_fork(void)
{
    gmr__thread_cache_lock.lock();
    lock_arenas_for_fork();
    if (gmr__global_allocator) lock_allocator(gmr__global_allocator);
}

void gmr__unlock_allocator_after_fork(void)
{
    if (gmr__global_allocator) unlock_allocator(gmr__global_allocator);
    unlock_arenas_after_fork();
    gmr__thread_cache_lock.unlock();
}

//-----------------------------------------------------------------------------
// [SECTION] Per-thread arenas
//-----------------------------------------------------------------------------

// A thread that has once had to wait for the global allocator's lock takes its cache misses
// below 128 KiB from an arena instead: an allocator of its own (same lists, same lock, same
// steps) over chunks of 1 MiB that it takes from the global allocator as ordinary used blocks.
// A thread that never waited (every single-threaded program) keeps using the global allocator
// alone. Arenas are few and shared when threads outnumber them; each has its own lock, so a
// block freed by another thread simply goes back to its arena under that lock.
//
// Every block in a chunk carries GMR_BLOCK_ARENA and its arena's index, and the chunk's own
// block in the global allocator carries GMR_BLOCK_ARENA: a free finds the arena in the block's
// size word. A walk of a global pool goes into each chunk and reports the blocks inside it
// instead of the chunk, so the shut-down sweep and the leak report see every block;
// gmr__check_thread_arenas checks each arena over its chunks. A chunk whose blocks are all
// free goes back to the global allocator at once, so when every block has been freed (and the
// caches flushed) the global allocator is exactly as it would be without arenas. Arenas
// outlive their threads: a thread's exit only detaches it.
#define GMR_ARENA_COUNT 16u
#define GMR_ARENA_CHUNK_BYTES (1ull << 20)
#define GMR_ARENA_REQUEST_LIMIT (1ull << (GMR_CACHE_LARGEST_LEVEL + 1))

struct gmr__arena_chunk
{
    gmr__thread_arena *arena;
    gmr__arena_chunk *prev, *next; // the arena's chunks, under its lock
    // The first block's previous-block word, which a pool never uses otherwise: it points back
    // at the chunk, which tells the first block of a chunk from any other.
    gmr__arena_chunk *first_block_link;
};

// The chunk's pool starts after its header; the first block's header begins 8 bytes earlier.
#define GMR_ARENA_CHUNK_HEADER ((uint64_t)sizeof(gmr__arena_chunk))

struct alignas(64) gmr__thread_arena
{
    gmr_allocator heap;
    gmr__arena_chunk *chunks; // under heap.lock
    uint32_t chunk_count;     // under heap.lock
    uint32_t users;           // threads attached, under gmr__thread_cache_lock
    uint64_t epoch;           // under gmr__thread_cache_lock
};

static gmr__thread_arena gmr__thread_arenas[GMR_ARENA_COUNT];

static void lock_arenas_for_fork(void)
{
    for (gmr__thread_arena &arena : gmr__thread_arenas) lock_allocator(&arena.heap);
}

static void unlock_arenas_after_fork(void)
{
    for (gmr__thread_arena &arena : gmr__thread_arenas) unlock_allocator(&arena.heap);
}
// Moves on when the memory layer is released: arenas of an older epoch hold nothing.
static std::atomic<uint64_t> gmr__arena_epoch{1};

static inline gmr_allocator_block *chunk_first_block(gmr__arena_chunk *chunk)
{
    return (gmr_allocator_block *)((char *)chunk + GMR_ARENA_CHUNK_HEADER - 8);
}

// The chunk a block begins, or null when it is not a chunk's first block. (Any other block's
// previous block would have to be smaller than the smallest block to sit where the header is.)
static inline gmr__arena_chunk *chunk_begun_by(gmr_allocator_block *block)
{
    gmr__arena_chunk *chunk = (gmr__arena_chunk *)((char *)block - GMR_ARENA_CHUNK_HEADER + 8);
    return (gmr__arena_chunk *)block->prev_physical_block == chunk ? chunk : nullptr;
}

static inline gmr__thread_arena *arena_of(uint64_t size_word)
{
    return &gmr__thread_arenas[(size_word >> GMR_ALLOCATOR_ARENA_INDEX_SHIFT) & 0xFFu];
}

// A used block of the global allocator to hold a chunk, or null when it has no room for one.
static gmr__arena_chunk *chunk_take(gmr_allocator *global)
{
    lock_allocator(global);
    gmr_allocator_block *block = find_free_block(global, GMR_ARENA_CHUNK_BYTES);
    if (block) block->size |= GMR_BLOCK_ARENA;
    unlock_allocator(global);
    return block ? (gmr__arena_chunk *)block_user(block) : nullptr;
}

// Lays a chunk out as one more pool of its arena; with the arena's lock held.
static void chunk_add_locked(gmr__thread_arena *arena, gmr__arena_chunk *chunk)
{
    chunk->arena = arena;
    chunk->prev = nullptr;
    chunk->next = arena->chunks;
    if (arena->chunks) arena->chunks->prev = chunk;
    arena->chunks = chunk;
    arena->chunk_count++;
    const uint64_t bytes = used_block_bytes(block_of(chunk)) - GMR_ARENA_CHUNK_HEADER - GMR_ALLOCATOR_POOL_OVERHEAD;
    gmr_allocator_block *first = chunk_first_block(chunk);
    first->prev_physical_block = (gmr_allocator_block *)chunk;
    first->size = bytes | GMR_BLOCK_ARENA | ((uint64_t)(arena - gmr__thread_arenas) << GMR_ALLOCATOR_ARENA_INDEX_SHIFT);
    gmr_allocator_block *sentinel = block_next(first);
    sentinel->prev_physical_block = first;
    sentinel->size = 0;
    arena->heap.total_pool_size += bytes;
    push_free_block(&arena->heap, first);
}

// Takes a wholly free chunk out of its arena; with the arena's lock held.
static void chunk_remove_locked(gmr__thread_arena *arena, gmr__arena_chunk *chunk)
{
    gmr_allocator_block *first = chunk_first_block(chunk);
    remove_free_block(&arena->heap, first);
    arena->heap.total_pool_size -= block_bytes(first);
    if (chunk->prev) chunk->prev->next = chunk->next;
    else arena->chunks = chunk->next;
    if (chunk->next) chunk->next->prev = chunk->prev;
    arena->chunk_count--;
}

static void chunk_give_back(gmr__arena_chunk *chunk)
{
    gmr_allocator *global = gmr__global_allocator;
    gmr_allocator_block *block = block_of(chunk);
    lock_allocator(global);
    block->size &= ~GMR_BLOCK_ARENA;
    free_locked(global, block);
    unlock_allocator(global);
}

// Frees a block of an arena under that arena's lock; 0 when it is already free.
static int arena_free(gmr_allocator_block *block)
{
    gmr__thread_arena *arena = arena_of(used_block_bytes_and_flags(block));
    gmr_allocator *heap = &arena->heap;
    lock_allocator(heap);
    if (block->size & GMR_BLOCK_FREE) {
        unlock_allocator(heap);
        return 0;
    }
    gmr_allocator_block *joined = free_locked(heap, block);
    gmr__arena_chunk *chunk = chunk_begun_by(joined);
    const bool chunk_empty = chunk && block_bytes(block_next(joined)) == 0;
    if (chunk_empty) chunk_remove_locked(arena, chunk);
    unlock_allocator(heap);
    if (chunk_empty) chunk_give_back(chunk);
    return 1;
}

static void arena_detach(gmr__thread_cache *cache)
{
    if (cache->arena && cache->arena_epoch == gmr__arena_epoch.load(std::memory_order_relaxed)) cache->arena->users--;
    cache->arena = nullptr;
}

// Attaches the calling thread to the arena with the fewest threads; false when it cannot have
// one (its cache could not be listed, so its exit would not detach it).
static bool arena_attach(gmr__thread_cache *cache)
{
    if (cache->state == gmr__cache_unused && !cache_open(cache)) return false;
    if (cache->state != gmr__cache_listed) return false;
    std::lock_guard<std::mutex> guard(gmr__thread_cache_lock);
    arena_detach(cache);
    const uint64_t epoch = gmr__arena_epoch.load(std::memory_order_relaxed);
    gmr__thread_arena *best = nullptr;
    for (gmr__thread_arena &arena : gmr__thread_arenas) {
        if (arena.epoch != epoch) {
            gmr_InitialiseAllocator(&arena.heap);
            arena.chunks = nullptr;
            arena.chunk_count = 0;
            arena.users = 0;
            arena.epoch = epoch;
        }
        if (!best || arena.users < best->users) best = &arena;
    }
    best->users++;
    cache->arena = best;
    cache->arena_epoch = epoch;
    return true;
}

// A block of the calling thread's arena, or null when the thread has none or no chunk could be
// had (the caller then goes to the global allocator, and from there to a new pool).
static void *arena_allocate(gmr_allocator *global, uint64_t rounded)
{
    gmr__thread_cache *cache = &gmr__this_thread_cache;
    const uint64_t epoch = gmr__arena_epoch.load(std::memory_order_relaxed);
    if (cache->contended_epoch != epoch) [[likely]]
        return nullptr;
    if (!cache->arena || cache->arena_epoch != epoch) [[unlikely]] {
        if (!arena_attach(cache)) return nullptr;
    }
    gmr__thread_arena *arena = cache->arena;
    lock_allocator(&arena->heap);
    gmr_allocator_block *block = find_free_block(&arena->heap, rounded);
    unlock_allocator(&arena->heap);
    if (!block) {
        gmr__arena_chunk *chunk = chunk_take(global);
        if (!chunk) return nullptr;
        lock_allocator(&arena->heap);
        chunk_add_locked(arena, chunk);
        // Carved from the new chunk itself, even when another thread has freed room elsewhere
        // meanwhile: a chunk nothing was ever taken from would never be found empty.
        block = chunk_first_block(chunk);
        remove_free_block(&arena->heap, block);
        split_block(&arena->heap, block, rounded);
        unlock_allocator(&arena->heap);
    }
    return block_user(block);
}

// A new memory layer starts every thread without an arena again, so that what one run of the
// library saw does not change how the next one places its blocks.
static void note_contention(gmr__thread_cache *cache)
{
    cache->contended_epoch = gmr__arena_epoch.load(std::memory_order_relaxed);
}

void gmr__use_thread_arena(void) { note_contention(&gmr__this_thread_cache); }

uint32_t gmr__thread_arena_chunks(void)
{
    const uint64_t epoch = gmr__arena_epoch.load(std::memory_order_relaxed);
    uint32_t chunks = 0;
    std::lock_guard<std::mutex> guard(gmr__thread_cache_lock);
    for (gmr__thread_arena &arena : gmr__thread_arenas) {
        if (arena.epoch != epoch) continue;
        lock_allocator(&arena.heap);
        chunks += arena.chunk_count;
        unlock_allocator(&arena.heap);
    }
    return chunks;
}

void gmr__forget_thread_arenas(void)
{
    std::lock_guard<std::mutex> guard(gmr__thread_cache_lock);
    gmr__arena_epoch.fetch_add(1, std::memory_order_relaxed);
}

//-----------------------------------------------------------------------------
// [SECTION] Public operations
//-----------------------------------------------------------------------------

gmr_allocator *gmr_InitialiseAllocator(void *memory)
{
    if (!memory || ((uintptr_t)memory & 7u)) return nullptr;
    gmr_allocator *allocator = (gmr_allocator *)memory;
    memset((void *)allocator, 0, sizeof(*allocator));
    allocator->null_block.prev_free_block = &allocator->null_block;
    allocator->null_block.next_free_block = &allocator->null_block;
    for (uint32_t f = 0; f < GMR_ALLOCATOR_FIRST_LEVELS; ++f)
        for (uint32_t l = 0; l < GMR_ALLOCATOR_SECOND_LEVELS; ++l) allocator->free_lists[f][l] = &allocator->null_block;
    allocator->get_block_size = kiln__get_block_size;
    allocator->merge_next_callback = default_block_hook;
    allocator->merge_prev_callback = default_block_hook;
    allocator->split_callback = default_block_hook;
    allocator->unused_callback = default_block_hook;
    allocator->reallocate_callback = default_block_hook;
    allocator->minimum_allocation_size = GMR_ALLOCATOR_MINIMUM_BLOCK_SIZE;
    return allocator;
}

void *gmr_AllocatorAddPool(gmr_allocator *allocator, void *memory, uint64_t size)
{
    if (!allocator || !memory) return nullptr;
    // Blocks are 8-byte granular; a pool handed over unaligned loses its first few bytes.
    uintptr_t start = ((uintptr_t)memory + 7u) & ~(uintptr_t)7u;
    uint64_t skipped = start - (uintptr_t)memory;
    if (size < skipped + GMR_ALLOCATOR_POOL_OVERHEAD + GMR_ALLOCATOR_MINIMUM_BLOCK_SIZE) return nullptr;
    uint64_t bytes = (size - skipped - GMR_ALLOCATOR_POOL_OVERHEAD) & ~7ull;
    if (bytes > GMR_ALLOCATOR_MAX_BLOCK_SIZE) bytes = GMR_ALLOCATOR_MAX_BLOCK_SIZE;

    // The first block's header starts 8 bytes before the pool: its previous-block word is
    // never touched, because nothing precedes the first block.
    gmr_allocator_block *first = (gmr_allocator_block *)(start - 8u);
    lock_allocator(allocator);
    first->size = bytes;
    gmr_allocator_block *sentinel = block_next(first);
    sentinel->prev_physical_block = first;
    sentinel->size = 0;
    allocator->total_pool_size += bytes;
    push_free_block(allocator, first);
    unlock_allocator(allocator);
    return (void *)start;
}

// Gives the whole pages inside a pool's free blocks back to the system, from its first block on;
// their addresses stay the pool's. With the allocator's lock held.
static void return_free_pages(gmr_allocator_block *first)
{
    const long page = sysconf(_SC_PAGESIZE);
    if (page <= 0) return;
    for (gmr_allocator_block *block = first; block_bytes(block) != 0; block = block_next(block)) {
        if (!(block->size & GMR_BLOCK_FREE)) continue;
        // A free block keeps its header and list links in its first 32 bytes, and the next block's
        // header starts where it ends: only whole pages between those are given up. They read as
        // zeros when the block is handed out again, which no caller may count on either way.
        const uintptr_t from = ((uintptr_t)block + 32u + (uintptr_t)page - 1) & ~(uintptr_t)(page - 1);
        const uintptr_t to = (uintptr_t)block_next(block) & ~(uintptr_t)(page - 1);
        if (to > from) madvise((void *)from, (size_t)(to - from), MADV_DONTNEED);
    }
}

bool gmr__allocator_take_free_pool(gmr_allocator *allocator, void *memory)
{
    if (!allocator || !memory) return false;
    const uintptr_t start = ((uintptr_t)memory + 7u) & ~(uintptr_t)7u;
    gmr_allocator_block *first = (gmr_allocator_block *)(start - 8u);
    lock_allocator(allocator);
    // No two neighbouring blocks are ever both free: a free first block followed by the sentinel
    // is the whole pool, and nothing in it is in use.
    const bool whole = (first->size & GMR_BLOCK_FREE) && block_next(first)->size == 0;
    if (whole) {
        remove_free_block(allocator, first);
        allocator->total_pool_size -= block_bytes(first);
    } else {
        return_free_pages(first);
    }
    unlock_allocator(allocator);
    return whole;
}

void *gmr_AllocatorAllocate(gmr_allocator *allocator, uint64_t size)
{
    if (!allocator) return nullptr;
    uint64_t rounded = round_request(allocator, size, 8);
    if (rounded >= GMR_ALLOCATOR_SIZE_LIMIT) return nullptr;
    if (allocator == gmr__global_allocator) {
        if (void *cached = cache_take(allocator, rounded)) return cached;
        if (rounded < GMR_ARENA_REQUEST_LIMIT)
            if (void *carved = arena_allocate(allocator, rounded)) return carved;
    }
    const bool waited = lock_allocator(allocator);
    gmr_allocator_block *block = find_free_block(allocator, rounded);
    unlock_allocator(allocator);
    if (waited && allocator == gmr__global_allocator) note_contention(&gmr__this_thread_cache);
    return block ? block_user(block) : nullptr;
}

void *gmr_AllocatorAllocateAligned(gmr_allocator *allocator, uint64_t size, uint64_t alignment)
{
    if (!allocator || alignment < 8 || (alignment & (alignment - 1)) || alignment > 0x80000000ull) return nullptr;
    uint64_t rounded = round_request(allocator, size, alignment);
    if (rounded >= GMR_ALLOCATOR_SIZE_LIMIT) return nullptr;
    // Room to move the start to an aligned address with a free block of at least 16 bytes
    // in front of it.
    if (alignment > 8) rounded = round_request(allocator, rounded + alignment + GMR_SPLIT_SPARE, alignment);
    if (rounded >= GMR_ALLOCATOR_SIZE_LIMIT) return nullptr;

    lock_allocator(allocator);
    gmr_allocator_block *block = find_free_block(allocator, rounded);
    if (!block) {
        unlock_allocator(allocator);
        return nullptr;
    }
    uintptr_t user = (uintptr_t)block_user(block);
    uintptr_t aligned = (user + alignment - 1) & ~(uintptr_t)(alignment - 1);
    if (aligned == user) {
        unlock_allocator(allocator);
        return (void *)user;
    }
    if (aligned - user < GMR_SPLIT_SPARE) aligned = (user + GMR_SPLIT_SPARE + alignment - 1) & ~(uintptr_t)(alignment - 1);
    uint64_t gap = aligned - user;

    gmr_allocator_block *moved = (gmr_allocator_block *)((char *)block + gap);
    moved->prev_physical_block = block;
    moved->size = (block_bytes(block) - gap) | (block->size & GMR_BLOCK_ARENA_BITS);
    block_next(moved)->prev_physical_block = moved;
    block->size = (gap - GMR_ALLOCATOR_BLOCK_HEADER_SIZE) | (block->size & GMR_BLOCK_FLAGS);
    // Pushing the gap marks the moved block's previous-free flag, which is what it needs.
    push_free_block(allocator, block);
    unlock_allocator(allocator);
    return (void *)aligned;
}

int gmr_AllocatorFree(gmr_allocator *allocator, void *pointer)
{
    if (!allocator || !pointer) return 0;
    gmr_allocator_block *block = block_of(pointer);
    if (allocator == gmr__global_allocator) {
        const gmr__cache_answer answer = cache_keep(allocator, block);
        if (answer != gmr__cache_passed) return answer == gmr__cache_kept;
        if (used_block_bytes_and_flags(block) & GMR_BLOCK_ARENA) return arena_free(block);
    }
    lock_allocator(allocator);
    // A second free of the same block would corrupt the lists; refuse it.
    if (block->size & GMR_BLOCK_FREE) {
        unlock_allocator(allocator);
        return 0;
    }
    free_locked(allocator, block);
    unlock_allocator(allocator);
    return 1;
}

void *gmr_AllocatorReallocate(gmr_allocator *allocator, void *pointer, uint64_t size)
{
    if (!allocator) return nullptr;
    if (!pointer) return gmr_AllocatorAllocate(allocator, size);
    if (size == 0) {
        gmr_AllocatorFree(allocator, pointer);
        return nullptr;
    }
    uint64_t wanted = round_request(allocator, size, 8);
    if (wanted >= GMR_ALLOCATOR_SIZE_LIMIT) return nullptr;
    gmr_allocator_block *block = block_of(pointer);

    if (allocator == gmr__global_allocator) {
        // Cache-sized blocks move through the caches: a block that is already close enough
        // stays, any other moves to a block of the new size.
        const uint64_t size_word = std::atomic_ref<uint64_t>(block->size).load(std::memory_order_relaxed);
        if (size_word & GMR_BLOCK_FREE) return nullptr;
        const uint64_t current = size_word & ~GMR_BLOCK_FLAGS;
        uint32_t f, l;
        size_class(current > wanted ? current : wanted, &f, &l);
        // A block of an arena always moves: only its arena may resize it in place.
        if (cache_bin(f, l) < GMR_CACHE_BINS || (size_word & GMR_BLOCK_ARENA)) {
            if (wanted <= current && current <= wanted + GMR_SPLIT_SPARE) return pointer;
            void *moved = gmr_AllocatorAllocate(allocator, size);
            if (!moved) return nullptr;
            memcpy(moved, pointer, current < size ? current : size);
            gmr_AllocatorFree(allocator, pointer);
            return moved;
        }
    }

    lock_allocator(allocator);
    if (block->size & GMR_BLOCK_FREE) {
        unlock_allocator(allocator);
        return nullptr;
    }
    uint64_t current = block_bytes(block);
    gmr_allocator_block *next = block_next(block);
    // A free following block is always absorbed before the split, also when shrinking, so the
    // tail never lies next to another free block.
    if ((next->size & GMR_BLOCK_FREE) && wanted <= current + block_bytes(next)) {
        merge_with_next_block(allocator, block);
        split_block(allocator, block, wanted);
        unlock_allocator(allocator);
        return pointer;
    }
    if (wanted <= current) {
        split_block(allocator, block, wanted);
        unlock_allocator(allocator);
        return pointer;
    }
    gmr_allocator_block *moved = find_free_block(allocator, wanted);
    unlock_allocator(allocator);
    if (!moved) return nullptr;
    // Both blocks belong to the caller now, so the copy runs without the lock.
    memcpy(block_user(moved), pointer, current < size ? current : size);
    lock_allocator(allocator);
    run_hook(allocator, allocator->reallocate_callback, block, moved);
    free_locked(allocator, block);
    unlock_allocator(allocator);
    return block_user(moved);
}

int gmr_SafeMemset(void *allocation, void *destination, int value, uint64_t size)
{
    if (!allocation || !destination) return 0;
    uint64_t bytes = block_bytes(block_of(allocation));
    uintptr_t start = (uintptr_t)allocation, at = (uintptr_t)destination;
    if (at < start) return 0;
    uint64_t offset = at - start;
    if (offset > bytes || size > bytes - offset) return 0;
    memset(destination, value, size);
    return 1;
}

//-----------------------------------------------------------------------------
// [SECTION] Walk and check
//-----------------------------------------------------------------------------

static void walk_blocks(gmr_allocator_block *block, gmr_allocator_walker walker, void *user)
{
    while (block_bytes(block) != 0) {
        walker(user, block_user(block), block_bytes(block), (block->size & GMR_BLOCK_FREE) ? 0 : 1);
        block = block_next(block);
    }
}

void gmr__allocator_walk_pool(void *pool, gmr_allocator_walker walker, void *user)
{
    if (!pool || !walker) return;
    gmr_allocator_block *block = (gmr_allocator_block *)((char *)pool - 8);
    while (block_bytes(block) != 0) {
        // An arena's chunk is walked as the blocks inside it.
        if ((block->size & (GMR_BLOCK_ARENA | GMR_BLOCK_FREE)) == GMR_BLOCK_ARENA)
            walk_blocks(chunk_first_block((gmr__arena_chunk *)block_user(block)), walker, user);
        else
            walker(user, block_user(block), block_bytes(block), (block->size & GMR_BLOCK_FREE) ? 0 : 1);
        block = block_next(block);
    }
}

#define CHECK(condition, ...)                                    \
    do {                                                         \
        if (!(condition)) {                                      \
            faults++;                                            \
            fprintf(stderr, "allocator check: " __VA_ARGS__);    \
            fputc('\n', stderr);                                 \
        }                                                        \
    } while (0)

// Checks with the allocator's lock held. `for_each_pool` calls its argument with each pool and
// its index (none when the pools are not known); arena_bit is GMR_BLOCK_ARENA for an arena,
// whose blocks must all carry it, and 0 for any other allocator, where it marks a used chunk.
template <typename Pools>
static uint32_t check_locked(gmr_allocator *allocator, bool pools_known, Pools for_each_pool, uint64_t arena_bit)
{
    uint32_t faults = 0;
    gmr_allocator_block *null_block = &allocator->null_block;

    // Lists against bitmaps, classes and flags.
    uint64_t listed_size = 0;
    uint32_t listed_count = 0;
    for (uint32_t f = 0; f < GMR_ALLOCATOR_FIRST_LEVELS; ++f) {
        uint32_t level_bits = 0;
        for (uint32_t l = 0; l < GMR_ALLOCATOR_SECOND_LEVELS; ++l) {
            gmr_allocator_block *block = allocator->free_lists[f][l];
            bool has_bit = (allocator->second_level_bitmaps[f] >> l) & 1u;
            CHECK(has_bit == (block != null_block), "list [%u][%u] and its bitmap bit disagree", f, l);
            if (block != null_block) level_bits |= 1u << l;
            gmr_allocator_block *prev = null_block;
            uint32_t guard = 0;
            for (; block != null_block && guard < 100000000u; block = block->next_free_block, ++guard) {
                uint32_t bf, bl;
                size_class(class_bytes(allocator, block), &bf, &bl);
                CHECK(bf == f && bl == l, "block %p of size %llu is on list [%u][%u]", (void *)block,
                      (unsigned long long)block_bytes(block), f, l);
                CHECK(block->size & GMR_BLOCK_FREE, "listed block %p is not marked free", (void *)block);
                CHECK(block_next(block)->size & GMR_BLOCK_PREV_FREE, "block after listed %p lacks its previous-free flag", (void *)block);
                CHECK(block->prev_free_block == prev, "list [%u][%u] back link broken at %p", f, l, (void *)block);
                listed_size += class_bytes(allocator, block);
                listed_count++;
                prev = block;
            }
        }
        CHECK(level_bits == allocator->second_level_bitmaps[f], "second-level bitmap %u has bits of empty lists", f);
        bool has_level = (allocator->first_level_bitmap >> f) & 1ull;
        CHECK(has_level == (level_bits != 0), "first-level bit %u disagrees with its lists", f);
    }
    CHECK(allocator->first_level_bitmap >> GMR_ALLOCATOR_FIRST_LEVELS == 0, "first-level bitmap has bits above the tables");
    CHECK(listed_size == allocator->free_size, "free_size %llu but the lists hold %llu",
          (unsigned long long)allocator->free_size, (unsigned long long)listed_size);
    CHECK(listed_count == allocator->free_block_count, "free_block_count %u but the lists hold %u",
          allocator->free_block_count, listed_count);

    // Pools, block by block.
    if (pools_known) {
        uint64_t walked_free = 0, walked_total = 0;
        uint32_t walked_free_count = 0;
        for_each_pool([&](void *pool, uint32_t p) {
            gmr_allocator_block *block = (gmr_allocator_block *)((char *)pool - 8);
            gmr_allocator_block *prev = nullptr;
            CHECK(!(block->size & GMR_BLOCK_PREV_FREE), "first block of pool %u claims a free predecessor", p);
            while (block_bytes(block) != 0) {
                uint64_t bytes = block_bytes(block);
                bool free_block = block->size & GMR_BLOCK_FREE;
                CHECK(bytes >= GMR_ALLOCATOR_MINIMUM_BLOCK_SIZE && (bytes & 7u) == 0, "block %p has size %llu",
                      (void *)block, (unsigned long long)bytes);
                if (arena_bit)
                    CHECK(block->size & GMR_BLOCK_ARENA, "block %p of an arena lacks the arena mark", (void *)block);
                else
                    CHECK(!(free_block && (block->size & GMR_BLOCK_ARENA)), "free block %p has the arena mark", (void *)block);
                if (prev) {
                    bool prev_free = prev->size & GMR_BLOCK_FREE;
                    CHECK(block->prev_physical_block == prev, "block %p does not point back at %p", (void *)block, (void *)prev);
                    CHECK(((block->size & GMR_BLOCK_PREV_FREE) != 0) == prev_free, "block %p's previous-free flag is wrong", (void *)block);
                    CHECK(!(prev_free && free_block), "neighbouring blocks %p and %p are both free", (void *)prev, (void *)block);
                }
                if (free_block) {
                    walked_free += class_bytes(allocator, block);
                    walked_free_count++;
                }
                walked_total += bytes + (prev ? GMR_ALLOCATOR_BLOCK_HEADER_SIZE : 0);
                prev = block;
                block = block_next(block);
            }
            CHECK(block->prev_physical_block == prev, "sentinel of pool %u does not point at the last block", p);
            CHECK(((block->size & GMR_BLOCK_PREV_FREE) != 0) == (prev && (prev->size & GMR_BLOCK_FREE)),
                  "sentinel of pool %u has a wrong previous-free flag", p);
        });
        CHECK(walked_free == allocator->free_size, "walk finds %llu free bytes, free_size is %llu",
              (unsigned long long)walked_free, (unsigned long long)allocator->free_size);
        CHECK(walked_free_count == allocator->free_block_count, "walk finds %u free blocks, free_block_count is %u",
              walked_free_count, allocator->free_block_count);
        CHECK(walked_total == allocator->total_pool_size, "walk covers %llu bytes, total_pool_size is %llu",
              (unsigned long long)walked_total, (unsigned long long)allocator->total_pool_size);
    }
    return faults;
}

uint32_t gmr__allocator_check(gmr_allocator *allocator, void *const *pools, uint32_t pool_count)
{
    if (!allocator) return 1;
    lock_allocator(allocator);
    const uint32_t faults = check_locked(
        allocator, pools != nullptr,
        [&](auto visit) {
            for (uint32_t p = 0; p < pool_count; ++p)
                if (pools[p]) visit(pools[p], p);
        },
        0);
    unlock_allocator(allocator);
    return faults;
}

uint32_t gmr__check_thread_arenas(void)
{
    uint32_t faults = 0;
    const uint64_t epoch = gmr__arena_epoch.load(std::memory_order_relaxed);
    std::lock_guard<std::mutex> guard(gmr__thread_cache_lock);
    for (gmr__thread_arena &arena : gmr__thread_arenas) {
        if (arena.epoch != epoch) continue;
        lock_allocator(&arena.heap);
        uint32_t chunks = 0;
        faults += check_locked(
            &arena.heap, true,
            [&](auto visit) {
                for (gmr__arena_chunk *chunk = arena.chunks; chunk; chunk = chunk->next, ++chunks) {
                    if (chunk->arena != &arena) {
                        faults++;
                        fprintf(stderr, "allocator check: chunk %p names another arena\n", (void *)chunk);
                    }
                    visit((char *)chunk + GMR_ARENA_CHUNK_HEADER, chunks);
                }
            },
            GMR_BLOCK_ARENA);
        if (chunks != arena.chunk_count) {
            faults++;
            fprintf(stderr, "allocator check: an arena lists %u chunks but counts %u\n", chunks, arena.chunk_count);
        }
        unlock_allocator(&arena.heap);
    }
    return faults;
}

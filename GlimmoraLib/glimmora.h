// glimmora.h - the Glimmora particle library: the one header a host includes.
//
// Index
//   [SECTION] Base types and configuration
//   [SECTION] Memory: allocator, pools, global state, object tags
//   [SECTION] Containers: vectors and bucket arrays
//   [SECTION] Containers: storage maps and structure-of-arrays buffers
//   [SECTION] Streams and fixed strings
//   [SECTION] Worker pool and work queues
//   [SECTION] Start-up and shut-down
//   [SECTION] Maths: vectors, quaternions, colours
//   [SECTION] Random numbers and directions
//   [SECTION] Effect library data model
//   [SECTION] Attribute graphs
//   [SECTION] Particle simulation
//   [SECTION] Sprite output and stage queries
//   [SECTION] Ribbons
//   [SECTION] Sprite-data recording
//   [SECTION] Animation manager
//   [SECTION] Library files
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

//-----------------------------------------------------------------------------
// [SECTION] Base types and configuration
//-----------------------------------------------------------------------------

// Programmer errors only; bad input never reaches an assertion. A host may define its own.
#ifndef GMR_ASSERT
#include <assert.h>
#define GMR_ASSERT(x) assert(x)
#endif

// Profiler zones compile to nothing unless a profiler is wired in.
#ifndef GMR_PROFILE_ZONE
#define GMR_PROFILE_ZONE(name) ((void)0)
#endif

typedef int32_t gmr_bool;
#define gmr_INVALID 0xFFFFFFFFu

//-----------------------------------------------------------------------------
// [SECTION] Memory: allocator, pools, global state, object tags
//-----------------------------------------------------------------------------

#include <pthread.h>
// The storage maps and the global state embed XXH64 states, so their layout must be visible.
#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

// Every library object's first word names its kind: 0x71F8 in the low half, the kind above it.
typedef uint32_t gmr_object_tag;
#define GMR_OBJECT_TAG_ID 0x71F8u
#define GMR_OBJECT_KIND_COUNT 8u
#define GMR_UNKNOWN_TYPE_NAME "UNKNOWN"

enum gmr_object_kind : uint32_t {
    gmr_object_kind_effect_library = 0,
    gmr_object_kind_stage = 1,
    gmr_object_kind_stream = 2,
    gmr_object_kind_animation_manager = 3,
    gmr_object_kind_effect_descriptor = 4,
    gmr_object_kind_gpu_shapes = 5,
    gmr_object_kind_package = 6,
    gmr_object_kind_effect_template = 7,
};

static inline gmr_object_tag gmr_MakeObjectTag(uint32_t kind) { return (kind << 16) | GMR_OBJECT_TAG_ID; }

static inline gmr_bool gmr_ObjectTagIsKind(gmr_object_tag tag, uint32_t kind)
{
    return (tag & 0xFFFFu) == GMR_OBJECT_TAG_ID && kind <= 0xFFFFu && (tag >> 16) == kind;
}

// Reads the tag through memcpy: holders of raw pointers call this on memory they only hope is
// an object, and it must not care about alignment or the object's type.
static inline gmr_bool gmr_IsObjectKind(const void *object, uint32_t kind)
{
    if (!object) return 0;
    gmr_object_tag tag;
    memcpy(&tag, object, sizeof(tag));
    return gmr_ObjectTagIsKind(tag, kind);
}

static inline void gmr_ClearObjectTag(void *object)
{
    if (object) memset(object, 0, sizeof(gmr_object_tag));
}

// The type name the leak report prints; GMR_UNKNOWN_TYPE_NAME for anything but kinds 0 to 7.
const char *gmr_GetObjectTypeName(gmr_object_tag tag);
// As above, or GMR_UNKNOWN_TYPE_NAME for a null object.
const char *gmr_GetObjectTypeNameOf(const void *object);

// One block of the allocator. The free links exist only while the block is free: they lie in
// the first 16 bytes of its user area.
struct gmr_allocator_block {
    gmr_allocator_block *prev_physical_block;
    uint64_t size; // user bytes; bit 0: this block is free; bit 1: the block before it is free
    gmr_allocator_block *prev_free_block;
    gmr_allocator_block *next_free_block;
};

#define GMR_ALLOCATOR_FIRST_LEVELS 32
#define GMR_ALLOCATOR_SECOND_LEVELS 32
#define GMR_ALLOCATOR_BLOCK_HEADER_SIZE 16u
#define GMR_ALLOCATOR_MINIMUM_BLOCK_SIZE 16u
// Bytes a pool spends on itself: the first block's size word and the end sentinel.
#define GMR_ALLOCATOR_POOL_OVERHEAD 24u
// Requests whose rounded size reaches this get null: the size classes end below it.
#define GMR_ALLOCATOR_SIZE_LIMIT 0x100000000ull

typedef uint64_t (*gmr_allocator_size_hook)(const void *block);
typedef void (*gmr_allocator_block_hook)(void *user_data, gmr_allocator_block *first, gmr_allocator_block *second);

// Two-level segregated-fit allocator over pools its owner hands it. Constant-time allocate,
// free and reallocate under one spin lock; it never asks the system for memory.
struct gmr_allocator {
    gmr_allocator_block null_block; // every empty free list points here
    uint32_t lock;
    void *user_data;
    gmr_allocator_size_hook get_block_size;
    gmr_allocator_block_hook merge_next_callback;
    gmr_allocator_block_hook merge_prev_callback;
    gmr_allocator_block_hook split_callback;
    gmr_allocator_block_hook unused_callback; // installed, never called
    gmr_allocator_block_hook reallocate_callback;
    uint64_t block_extension;
    uint64_t minimum_allocation_size;
    uint64_t first_level_bitmap;
    uint32_t second_level_bitmaps[GMR_ALLOCATOR_FIRST_LEVELS];
    gmr_allocator_block *free_lists[GMR_ALLOCATOR_FIRST_LEVELS][GMR_ALLOCATOR_SECOND_LEVELS];
    uint64_t total_pool_size;
    uint64_t free_size;
    uint32_t free_block_count;
};

gmr_allocator *gmr_InitialiseAllocator(void *memory);
// Returns memory, or null when the area is too small to hold one block (or an argument is null).
void *gmr_AllocatorAddPool(gmr_allocator *allocator, void *memory, uint64_t size);
void *gmr_AllocatorAllocate(gmr_allocator *allocator, uint64_t size);
// alignment: a power of two of at least 8; anything else gets null.
void *gmr_AllocatorAllocateAligned(gmr_allocator *allocator, uint64_t size, uint64_t alignment);
// 1 when the block went back; 0 for null (and for a block that is already free).
int gmr_AllocatorFree(gmr_allocator *allocator, void *pointer);
// Null pointer: allocates. Size 0: frees and gives null. Failure: null, the old block untouched.
void *gmr_AllocatorReallocate(gmr_allocator *allocator, void *pointer, uint64_t size);
// Fills only inside the user area of `allocation`'s block; 1 when it filled, 0 when it refused.
int gmr_SafeMemset(void *allocation, void *destination, int value, uint64_t size);

// The library's memory layer: one global allocator fed from system blocks.
#define GMR_MAX_MEMORY_POOLS 32
#define GMR_MAX_WORKER_THREADS 64
#define GMR_NOTICE_LABEL "Glimmora Notice"
#define GMR_TERMINAL_RESET "\x1b[0m"
#define GMR_POOL_NOTICE_FORMAT "%s: Ran out of memory, creating a new pool of size %zu. \n"

// Starts the memory layer with one system block of `size` bytes; a second call does nothing.
// Returns 1 when the layer runs, 0 when the system refused the block or it was too small.
gmr_bool gmr_InitialiseMemory(uint64_t size);
// Allocate from the global allocator; when it is exhausted, add one pool and try once more.
void *gmr_Allocate(uint64_t size);
void *gmr_AllocateAligned(uint64_t size, uint64_t alignment);
gmr_allocator *gmr_GetAllocator(void);

// Ribbon requirements of one step, summed over stages.
struct gmr_ribbon_totals {
    uint32_t path_point_bytes;
    uint32_t segment_bytes;
    uint32_t gpu_emitter_bytes;
};


//-----------------------------------------------------------------------------
// [SECTION] Containers: vectors and bucket arrays
//-----------------------------------------------------------------------------

// Growable array of plain records. Elements are raw bytes: never constructed, destroyed or
// zeroed; growth copies bytes. A zeroed record is an empty vector; copying the record copies the
// pointer, and the owner releases the storage with free(). Growing operations report failure
// (null or false) and then leave the vector exactly as it was.
void *gmr__allocate_storage(uint64_t bytes, uint32_t alignment);
void gmr__free_storage(void *storage);

template <typename T> struct gmr_vector {
    uint32_t current_size;
    uint32_t capacity;
    uint32_t lock;      // for owners that append from several threads; the vector never takes it
    uint32_t alignment; // above 8: storage comes from aligned allocation
    T *data;

    uint32_t size() const { return current_size; }
    bool empty() const { return current_size == 0; }
    T &operator[](uint32_t i) { return data[i]; }
    const T &operator[](uint32_t i) const { return data[i]; }
    T *begin() { return data; }
    T *end() { return data + current_size; }
    T &back() { return data[current_size - 1]; }

    // The alignment storage is really allocated with: records that need more than 8 (four-lane
    // data) always get it, whatever the owner set.
    uint32_t storage_alignment() const
    {
        uint32_t a = alignment > 8 ? alignment : 0;
        return alignof(T) > 8 && alignof(T) > a ? (uint32_t)alignof(T) : a;
    }

    // Capacity after growing to hold `wanted`: 8 from empty, then half again, never less than
    // wanted. 0 when that cannot be represented.
    uint32_t grown_capacity(uint64_t wanted) const
    {
        uint64_t grown = capacity == 0 ? 8u : (uint64_t)capacity + capacity / 2;
        if (grown < wanted) grown = wanted;
        return grown > 0xFFFFFFFFull ? 0u : (uint32_t)grown;
    }

    // New storage of n elements holding the current ones; the old storage stays until the
    // caller frees it, so an element being inserted may still live in it.
    T *allocate_copy(uint32_t n) const
    {
        T *storage = (T *)gmr__allocate_storage((uint64_t)n * sizeof(T), storage_alignment());
        if (storage && data && current_size) memcpy((void *)storage, (const void *)data, (size_t)current_size * sizeof(T));
        return storage;
    }

    bool reserve(uint32_t n)
    {
        if (capacity >= n) return true;
        T *storage = allocate_copy(n);
        if (!storage) return false;
        gmr__free_storage(data);
        data = storage;
        capacity = n;
        return true;
    }

    bool resize(uint32_t n)
    {
        if (n > capacity) {
            uint32_t grown = grown_capacity(n);
            if (!grown) return false;
            T *storage = allocate_copy(grown);
            if (!storage) return false;
            gmr__free_storage(data);
            data = storage;
            capacity = grown;
        }
        current_size = n;
        return true;
    }

    T *push_back(const T &element)
    {
        if (current_size == capacity) return insert_grow(current_size, element);
        T *slot = data + current_size++;
        memcpy((void *)slot, (const void *)&element, sizeof(T));
        return slot;
    }

    // position: an element address or end(); anything outside the vector is refused.
    T *insert_at(T *position, const T &element)
    {
        uintptr_t offset = (uintptr_t)position - (uintptr_t)data;
        if ((uintptr_t)position < (uintptr_t)data || offset > (uintptr_t)current_size * sizeof(T) || offset % sizeof(T)) return nullptr;
        uint32_t index = (uint32_t)(offset / sizeof(T));
        if (current_size == capacity) return insert_grow(index, element);
        const T *source = &element;
        // An element of this vector at or after the position moves up with the others.
        if (source >= data + index && source < data + current_size) source++;
        memmove((void *)(data + index + 1), (const void *)(data + index), (size_t)(current_size - index) * sizeof(T));
        memcpy((void *)(data + index), (const void *)source, sizeof(T));
        current_size++;
        return data + index;
    }

    bool erase_value(const T &value)
    {
        for (uint32_t i = 0; i < current_size; ++i) {
            if (data[i] == value) {
                memmove((void *)(data + i), (const void *)(data + i + 1), (size_t)(current_size - i - 1) * sizeof(T));
                current_size--;
                return true;
            }
        }
        return false;
    }

    bool assign(const gmr_vector &other)
    {
        if (&other == this) return true;
        uint32_t count = other.current_size;
        if (count > capacity) {
            uint32_t grown = grown_capacity(count);
            if (!grown) return false;
            T *storage = (T *)gmr__allocate_storage((uint64_t)grown * sizeof(T), storage_alignment());
            if (!storage) return false;
            gmr__free_storage(data);
            data = storage;
            capacity = grown;
        }
        if (count) memcpy((void *)data, (const void *)other.data, (size_t)count * sizeof(T));
        current_size = count;
        return true;
    }

    void free()
    {
        if (!data) return;
        current_size = 0;
        capacity = 0;
        gmr__free_storage(data);
        data = nullptr;
    }

private:
    // The slow path of push_back and insert_at: the element is copied into the new storage
    // before the old storage is freed, so pushing one of the vector's own elements is safe.
    T *insert_grow(uint32_t index, const T &element)
    {
        uint32_t grown = grown_capacity((uint64_t)current_size + 1);
        if (!grown) return nullptr;
        T *storage = (T *)gmr__allocate_storage((uint64_t)grown * sizeof(T), storage_alignment());
        if (!storage) return nullptr;
        if (index) memcpy((void *)storage, (const void *)data, (size_t)index * sizeof(T));
        memcpy((void *)(storage + index), (const void *)&element, sizeof(T));
        if (current_size > index)
            memcpy((void *)(storage + index + 1), (const void *)(data + index), (size_t)(current_size - index) * sizeof(T));
        gmr__free_storage(data);
        data = storage;
        capacity = grown;
        current_size++;
        return storage + index;
    }
};

// The same array with the element size chosen at run time.
struct gmr_generic_vector {
    uint32_t current_size;
    uint32_t capacity;
    uint32_t element_size;
    uint32_t alignment; // 0: storage is resized in place by reallocation
    void *data;

    bool reserve(uint32_t n);
    void free();
};

// One fixed-size bucket; its element storage never moves once created.
template <typename T> struct gmr_bucket {
    gmr_vector<T> elements;
    // Null, or the bucket itself when it was placed inside a larger block that its owner frees
    // as a whole (adopt_held_bucket): such a bucket is never given back on its own.
    gmr_bucket *next;
};

// Indexed array of fixed-size buckets: appending never moves a stored element. Element i lives
// in bucket i / bucket_size at i % bucket_size; every bucket but the last non-empty one is full.
template <typename T> struct gmr_bucket_array {
    uint32_t current_size;
    uint32_t capacity;
    uint32_t bucket_size; // set by the owner before first use
    uint32_t lock;        // for owners that append from several threads
    gmr_vector<gmr_bucket<T> *> buckets;

    uint32_t size() const { return current_size; }
    T &operator[](uint32_t i) { return buckets.data[i / bucket_size]->elements.data[i % bucket_size]; }
    const T &operator[](uint32_t i) const { return buckets.data[i / bucket_size]->elements.data[i % bucket_size]; }

    // The bucket and its element storage are one block: a bucket's storage never grows, and a
    // graph's first node costs one allocation instead of two. Such storage is given back only
    // with its bucket (release_bucket), never through the element vector.
    static constexpr uint64_t bucket_header_bytes()
    {
        return (sizeof(gmr_bucket<T>) + alignof(T) - 1) / alignof(T) * alignof(T);
    }

    // The first bucket's block also holds room for this many bucket pointers, so that an array of
    // one bucket, as most node lists are, is a single block. The table moves to storage of its
    // own when it outgrows that room.
    static constexpr uint32_t embedded_table_size = 4;

    static constexpr uint64_t table_offset(uint32_t size_of_bucket)
    {
        const uint64_t end = bucket_header_bytes() + (uint64_t)size_of_bucket * sizeof(T);
        return (end + alignof(gmr_bucket<T> *) - 1) / alignof(gmr_bucket<T> *) * alignof(gmr_bucket<T> *);
    }

    gmr_bucket<T> *create_bucket(uint32_t size_of_bucket, uint32_t table_room = 0)
    {
        const uint32_t alignment =
            (uint32_t)(alignof(T) > alignof(gmr_bucket<T>) ? alignof(T) : alignof(gmr_bucket<T>));
        const uint64_t bytes = table_room ? table_offset(size_of_bucket) + table_room * sizeof(gmr_bucket<T> *)
                                          : bucket_header_bytes() + (uint64_t)size_of_bucket * sizeof(T);
        gmr_bucket<T> *bucket = (gmr_bucket<T> *)gmr__allocate_storage(bytes, alignment > 8 ? alignment : 0);
        if (!bucket) return nullptr;
        memset((void *)bucket, 0, sizeof(*bucket));
        bucket->elements.data = (T *)((unsigned char *)bucket + bucket_header_bytes());
        bucket->elements.capacity = size_of_bucket;
        return bucket;
    }

    static void release_bucket(gmr_bucket<T> *bucket)
    {
        if (bucket->next != bucket) gmr__free_storage(bucket);
    }

    // Bytes a held bucket with its embedded table takes inside its owner's block (a multiple of 16).
    static constexpr uint64_t held_bucket_bytes(uint32_t size_of_bucket)
    {
        return (table_offset(size_of_bucket) + embedded_table_size * sizeof(gmr_bucket<T> *) + 15) / 16 * 16;
    }

    // Gives an array without buckets its first bucket at `memory` (held_bucket_bytes, 16-byte
    // aligned, inside a block the caller owns and frees after the array has let go of it), filled
    // with `count` elements. The array then works as any other: it appends, moves its table out
    // and adds buckets of its own; releasing the held bucket only lets go of it.
    void adopt_held_bucket(void *memory, const T *elements, uint32_t count)
    {
        gmr_bucket<T> *bucket = (gmr_bucket<T> *)memory;
        memset((void *)bucket, 0, sizeof(*bucket));
        bucket->elements.data = (T *)((unsigned char *)bucket + bucket_header_bytes());
        bucket->elements.capacity = bucket_size;
        bucket->elements.current_size = count;
        bucket->next = bucket;
        if (count) memcpy((void *)bucket->elements.data, (const void *)elements, (size_t)count * sizeof(T));
        buckets.data = (gmr_bucket<T> **)((unsigned char *)bucket + table_offset(bucket_size));
        buckets.data[0] = bucket;
        buckets.current_size = 1;
        buckets.capacity = embedded_table_size;
        capacity = bucket_size;
        current_size = count;
    }

    // Whether the bucket table lives in the first bucket's block.
    bool table_is_embedded() const
    {
        return buckets.current_size &&
               (const unsigned char *)buckets.data ==
                   (const unsigned char *)buckets.data[0] + table_offset(bucket_size);
    }

    T *push_back(const T &element)
    {
        if (current_size == capacity && !add_bucket()) return nullptr;
        gmr_bucket<T> *bucket = buckets.data[current_size / bucket_size];
        T *slot = bucket->elements.push_back(element);
        current_size++;
        return slot;
    }

    // Inserts before index; index = current_size appends; a larger index is refused. The
    // elements after the position move up one place, spilling into the following buckets.
    T *insert(uint32_t index, const T &element)
    {
        if (bucket_size == 0 || index > current_size) return nullptr;
        if (index == current_size) return push_back(element);
        // Room for the spilled last element is made first, so a failure changes nothing.
        if (current_size == capacity && !add_bucket()) return nullptr;
        // The element may be one of ours that is about to move: take a copy first.
        alignas(T) unsigned char value[sizeof(T)], carry[sizeof(T)], spilled[sizeof(T)];
        memcpy(value, (const void *)&element, sizeof(T));
        uint32_t k = index / bucket_size;
        gmr_vector<T> &first = buckets.data[k]->elements;
        bool carrying = first.current_size == bucket_size;
        if (carrying) memcpy(carry, (const void *)&first.data[--first.current_size], sizeof(T));
        T *stored = first.insert_at(first.data + index % bucket_size, *(const T *)value);
        for (uint32_t j = k + 1; carrying && j < buckets.current_size; ++j) {
            gmr_vector<T> &next = buckets.data[j]->elements;
            bool full = next.current_size == bucket_size;
            if (full) memcpy(spilled, (const void *)&next.data[--next.current_size], sizeof(T));
            next.insert_at(next.data, *(const T *)carry);
            if (full) memcpy(carry, spilled, sizeof(T));
            carrying = full;
        }
        current_size++;
        return stored;
    }

    // Removes the element at address p; the later elements move down one place. An address
    // that is not a stored element does nothing.
    void erase(T *p)
    {
        uint32_t j = 0, index = 0;
        for (; j < buckets.current_size; ++j) {
            gmr_vector<T> &elements = buckets.data[j]->elements;
            if (p >= elements.data && p < elements.data + elements.current_size) {
                index = (uint32_t)(p - elements.data);
                break;
            }
        }
        if (j == buckets.current_size) return;
        gmr_vector<T> &hit = buckets.data[j]->elements;
        memmove((void *)(hit.data + index), (const void *)(hit.data + index + 1), (size_t)(hit.current_size - index - 1) * sizeof(T));
        hit.current_size--;
        current_size--;
        if (j + 1 == buckets.current_size) return;
        for (; j < current_size / bucket_size; ++j) {
            gmr_vector<T> &to = buckets.data[j]->elements;
            gmr_vector<T> &from = buckets.data[j + 1]->elements;
            if (from.current_size == 0) break;
            memcpy((void *)&to.data[to.current_size++], (const void *)from.data, sizeof(T));
            memmove((void *)from.data, (const void *)(from.data + 1), (size_t)(from.current_size - 1) * sizeof(T));
            from.current_size--;
        }
        trim();
    }

    // Gives back the buckets after the one that holds the last element; when the size is an
    // exact multiple of bucket_size one empty bucket stays for the next append.
    void trim()
    {
        if (bucket_size == 0) return;
        uint32_t keep = current_size == 0 ? 0 : current_size / bucket_size + 1;
        while (buckets.current_size > keep) {
            if (buckets.current_size == 1 && table_is_embedded()) {
                // The table goes with the first bucket.
                release_bucket(buckets.data[0]);
                forget_table();
            } else {
                release_bucket(buckets.data[--buckets.current_size]);
            }
            capacity -= bucket_size;
        }
    }

    void free()
    {
        const bool embedded = table_is_embedded();
        for (uint32_t j = buckets.current_size; j-- > 1;) release_bucket(buckets.data[j]);
        if (embedded) {
            release_bucket(buckets.data[0]);
            forget_table();
        } else {
            if (buckets.current_size) release_bucket(buckets.data[0]);
            buckets.free();
        }
        current_size = 0;
        capacity = 0;
    }

private:
    void forget_table()
    {
        buckets.data = nullptr;
        buckets.current_size = 0;
        buckets.capacity = 0;
    }

    bool add_bucket()
    {
        if (bucket_size == 0) return false;
        if (!buckets.data) {
            gmr_bucket<T> *first = create_bucket(bucket_size, embedded_table_size);
            if (!first) return false;
            buckets.data = (gmr_bucket<T> **)((unsigned char *)first + table_offset(bucket_size));
            buckets.data[0] = first;
            buckets.current_size = 1;
            buckets.capacity = embedded_table_size;
            capacity += bucket_size;
            return true;
        }
        gmr_bucket<T> *bucket = create_bucket(bucket_size);
        if (!bucket) return false;
        if (buckets.current_size == buckets.capacity && table_is_embedded()) {
            // The embedded table is full: the pointers move to a table of their own, which grows
            // as any vector does from here on.
            const uint32_t grown = buckets.grown_capacity((uint64_t)buckets.current_size + 1);
            gmr_bucket<T> **table = grown ? buckets.allocate_copy(grown) : nullptr;
            if (!table) {
                release_bucket(bucket);
                return false;
            }
            buckets.data = table;
            buckets.capacity = grown;
        }
        if (!buckets.push_back(bucket)) {
            release_bucket(bucket);
            return false;
        }
        capacity += bucket_size;
        return true;
    }
};


//-----------------------------------------------------------------------------
// [SECTION] Containers: storage maps and structure-of-arrays buffers
//-----------------------------------------------------------------------------

struct gmr_hash_pair {
    uint64_t key;
    uint32_t index;
};

template <typename T> struct gmr_storage_map {
    XXH64_state_t hash_state;
    gmr_vector<gmr_hash_pair> indexes;
    gmr_vector<T> data;
    uint32_t cursor;
    uint32_t last_index;

    uint32_t size() const;
    // Index in `data` of the key's value, or gmr_INVALID.
    uint32_t get_index(uint64_t key) const;
    // As get_index for XXH64 of the name (length 0: the whole string), hashed with this map's
    // own state.
    uint32_t get_index_by_name(const char *name, uint64_t length = 0);
    // The first pair whose key is not below `key`, or the end of `indexes`.
    gmr_hash_pair *lower_bound(uint64_t key);
    // Walks the values in storage order: each call gives the next one; null (and a fresh start)
    // after the last.
    T *next();
    // The key's value; the key must be present (null, and an assertion, when it is not).
    T *get(uint64_t key);
    // The value stored under XXH64 of the whole name, or null when it is absent.
    T *get_by_name(const char *name);
    // Stores a copy under the key, replacing an existing value in place. Null when memory is
    // exhausted, with the map unchanged.
    T *insert(uint64_t key, const T &value);
    // Inserts under XXH64 of the whole name and returns that key.
    uint64_t insert_by_name(const char *name, const T &value);
    // Removes the key's pair and value; the values after it move down one place.
    void remove(uint64_t key);
    // Releases both vectors; the map is empty and usable again.
    void free();
};

struct gmr_data_type_dictionary {
    uint32_t initialised;
    gmr_storage_map<uint32_t> map;
};

// One-shot XXH64: resets `state` with the seed, feeds the bytes and returns the digest. Names are
// hashed over their characters without the terminator, with seed 0.
uint64_t gmr__xxh64_hash(XXH64_state_t *state, const void *data, uint64_t length, uint64_t seed);

// Lower bound of `key` over sorted pairs: the first pair whose key is not below it.
static inline const gmr_hash_pair *gmr__hash_pair_lower_bound(const gmr_hash_pair *pairs, uint32_t count, uint64_t key)
{
    if (count == 0) return pairs;
    // Branch-free halving: the answer stays within [base, base + length].
    const gmr_hash_pair *base = pairs;
    uint32_t length = count;
    while (length > 1) {
        uint32_t half = length / 2;
        base = base[half - 1].key < key ? base + half : base;
        length -= half;
    }
    return base + (base->key < key);
}

template <typename T> uint32_t gmr_storage_map<T>::size() const { return data.current_size; }

template <typename T> gmr_hash_pair *gmr_storage_map<T>::lower_bound(uint64_t key)
{
    return (gmr_hash_pair *)gmr__hash_pair_lower_bound(indexes.data, indexes.current_size, key);
}

template <typename T> uint32_t gmr_storage_map<T>::get_index(uint64_t key) const
{
    const gmr_hash_pair *pair = gmr__hash_pair_lower_bound(indexes.data, indexes.current_size, key);
    if (pair == indexes.data + indexes.current_size || pair->key != key) return gmr_INVALID;
    return pair->index;
}

template <typename T> uint32_t gmr_storage_map<T>::get_index_by_name(const char *name, uint64_t length)
{
    if (!name) return gmr_INVALID;
    if (length == 0) length = strlen(name);
    return get_index(gmr__xxh64_hash(&hash_state, name, length, 0));
}

template <typename T> T *gmr_storage_map<T>::get(uint64_t key)
{
    uint32_t index = get_index(key);
    GMR_ASSERT(index != gmr_INVALID && "the key is not in the map");
    return index == gmr_INVALID ? nullptr : data.data + index;
}

template <typename T> T *gmr_storage_map<T>::get_by_name(const char *name)
{
    uint32_t index = get_index_by_name(name);
    return index == gmr_INVALID ? nullptr : data.data + index;
}

template <typename T> T *gmr_storage_map<T>::next()
{
    if (cursor < data.current_size) return data.data + cursor++;
    cursor = 0;
    return nullptr;
}

template <typename T> T *gmr_storage_map<T>::insert(uint64_t key, const T &value)
{
    gmr_hash_pair *position = lower_bound(key);
    if (position != indexes.data + indexes.current_size && position->key == key) {
        T *stored = data.data + position->index;
        memmove((void *)stored, (const void *)&value, sizeof(T));
        last_index = position->index;
        return stored;
    }
    uint32_t index = data.current_size;
    T *stored = data.push_back(value);
    if (!stored) return nullptr;
    // The position was taken before the append, which never touches the pairs.
    gmr_hash_pair pair = {key, index};
    if (!indexes.insert_at(position, pair)) {
        data.current_size--;
        return nullptr;
    }
    last_index = index;
    return stored;
}

template <typename T> uint64_t gmr_storage_map<T>::insert_by_name(const char *name, const T &value)
{
    uint64_t key = gmr__xxh64_hash(&hash_state, name, name ? strlen(name) : 0, 0);
    insert(key, value);
    return key;
}

template <typename T> void gmr_storage_map<T>::remove(uint64_t key)
{
    gmr_hash_pair *pair = lower_bound(key);
    if (pair == indexes.data + indexes.current_size || pair->key != key) return;
    uint32_t removed = pair->index;
    memmove((void *)pair, (const void *)(pair + 1),
            (size_t)(indexes.data + indexes.current_size - pair - 1) * sizeof(gmr_hash_pair));
    indexes.current_size--;
    memmove((void *)(data.data + removed), (const void *)(data.data + removed + 1),
            (size_t)(data.current_size - removed - 1) * sizeof(T));
    data.current_size--;
    for (uint32_t i = 0; i < indexes.current_size; ++i)
        if (indexes.data[i].index > removed) indexes.data[i].index--;
    if (cursor > removed) cursor--;
}

template <typename T> void gmr_storage_map<T>::free()
{
    data.free();
    indexes.free();
    cursor = 0;
    last_index = 0;
}

// A table of rows held as parallel arrays inside one aligned arena. The owner describes each array
// (unit size and where its pointer goes in the owner's record of array pointers, the user struct)
// by appending to `arrays`, then calls `finish`; every change of the arena rewrites every array
// pointer in the user struct. Live row i sits at row (start_index + i) mod capacity.
struct gmr_soa_array
{
    void *ptr;          // start of the array in the arena
    uint64_t offset;    // byte position, in the user struct, of the pointer that receives ptr
    uint64_t unit_size; // bytes per row
};

struct gmr_soa_buffer;
typedef void (*gmr_soa_resize_callback)(gmr_soa_buffer *buffer, uint32_t first_new_row);

struct gmr_soa_buffer
{
    uint64_t current_arena_size; // bytes of the arena, padding included
    uint64_t struct_size;        // bytes of one row over all arrays
    uint32_t current_size;       // live rows
    uint32_t start_index;        // ring start
    uint32_t reserved;           // free for the owner; the buffer only zeroes it
    uint32_t capacity;           // rows every array holds
    uint32_t block_size;         // capacities are rounded to multiples of it; 4 after reset
    int32_t spare_rows;          // rows trim keeps beyond the live rows
    uint32_t alignment;          // of the arena and of every array in it; 4 after reset
    gmr_vector<gmr_soa_array> arrays;
    void *user_data;
    gmr_soa_resize_callback resize_callback; // after the arena is made or grown
    void *user_struct;
    void *data;

    // Makes the first arena for `capacity` rows (rounded to the block size) and writes the array
    // pointers. Returns false, leaving no arena, when memory is exhausted.
    bool finish(void *user_struct, uint32_t capacity, uint32_t alignment, int32_t spare_rows);
    // Moves the rows to a larger arena, straightening the ring (start_index becomes 0). The
    // callback sees first_new_row, which callers pass as the old capacity. Returns false, changing
    // nothing, when memory is exhausted.
    bool grow(uint32_t first_new_row, uint32_t minimum_capacity, bool keep_contents, bool exact_capacity);
    // Shrinks the arena to the live rows plus spare_rows; a buffer with no live rows is freed.
    void trim();
    // Forgets the layout and the arena without releasing the arena (a copy may share it).
    void reset();
};

// Releases the arena and the descriptor list, then resets the record.
void gmr_FreeSoABuffer(gmr_soa_buffer *buffer);

//-----------------------------------------------------------------------------
// [SECTION] Streams and fixed strings
//-----------------------------------------------------------------------------

#include <stdarg.h>

#ifndef GMR_PRINTF_FORMAT
#define GMR_PRINTF_FORMAT(format_index, first_argument) \
    __attribute__((format(printf, format_index, first_argument)))
#endif

// A growable byte buffer with a read position: whole files, and text built or read line by line.
// A zeroed stream is empty; storage is 16-byte aligned and zero-filled when made.
struct gmr_line
{
    const char *start; // first byte of the line, null for an empty line
    const char *end;   // last byte consumed: the newline when the line has one
    uint32_t length;   // end - start
};

struct gmr_stream
{
    uint32_t tag; // the "stream" object tag when made by gmr_CreateStream
    uint64_t size; // bytes in use; text counts its terminating zero
    uint64_t capacity;
    uint64_t read_position;
    char *data;

    void reserve(uint64_t n);
    void resize(uint64_t n);
    bool read(void *destination, uint64_t n);
    void read_line(gmr_line *line);
    void set_string(const char *text);
    void assign(const void *bytes, uint64_t n);
    void assign_stream(const gmr_stream *other);
    int32_t appendf(const char *format, ...) GMR_PRINTF_FORMAT(2, 3);
    int32_t vappendf(const char *format, va_list args) GMR_PRINTF_FORMAT(2, 0);
    char *appendf_line(const char *format, ...) GMR_PRINTF_FORMAT(2, 3);
};

gmr_stream *gmr_CreateStream();
int gmr_FreeStream(gmr_stream *stream);
void gmr__stream_free(gmr_stream *stream);

// Bounded formatting. With a buffer the text is always terminated and cut to buffer_size - 1
// characters, and the result is the length written; with no buffer the result is the length the
// whole text needs, or -1 when the format cannot be formatted.
int32_t gmr__vsnprintf(char *buffer, uint64_t buffer_size, const char *format, va_list args)
    GMR_PRINTF_FORMAT(3, 0);

// Text of at most N - 1 characters held inside its owner, never allocating. `size` is the text
// length + 1 once the string holds text, 0 for a string never set. Every write cuts what does not
// fit, so the text stays terminated inside `data`.
template <uint32_t N>
struct gmr_fixed_string
{
    static constexpr uint32_t max_length = N - 1;

    char data[N];
    uint32_t size;

    gmr_fixed_string() = default;
    explicit gmr_fixed_string(const char *text)
    {
        memset(data, 0, N);
        size = copy_bounded(text) + 1;
    }

    // Copies the text, keeping its first N - 1 characters; returns the length kept.
    uint32_t set(const char *text)
    {
        uint32_t length = copy_bounded(text);
        size = length + 1;
        return length;
    }

    // Empties the string and writes the formatted text. Returns the new size, or the
    // formatter's result (0 or -1) when the text is empty or cannot be formatted.
    int32_t setf(const char *format, ...) GMR_PRINTF_FORMAT(2, 3)
    {
        memset(data, 0, N);
        size = 0;
        va_list args;
        va_start(args, format);
        int32_t written = gmr__vsnprintf(data, N, format, args);
        va_end(args);
        if (written <= 0) return written;
        size = (uint32_t)written + 1;
        return (int32_t)size;
    }

    // Appends formatted text at the terminator; returns the characters written. An empty result
    // changes nothing.
    int32_t appendf(const char *format, ...) GMR_PRINTF_FORMAT(2, 3)
    {
        uint32_t used = size == 0 ? 0 : (size > N ? max_length : size - 1);
        va_list args;
        va_start(args, format);
        int32_t written = gmr__vsnprintf(data + used, N - used, format, args);
        va_end(args);
        if (written <= 0) return written;
        size = used + 1 + (uint32_t)written;
        return written;
    }

    const char *c_str() const { return data; }
    uint32_t length() const { return size == 0 ? 0 : size - 1; }

    // Gives the file-name part (after the last '/' or '\\') the extension: the text after its
    // last '.' is replaced, or "." and the extension are appended when it has none. A '.' that
    // starts the name does not begin an extension (".config" gains one), and dots in the folders
    // are never touched. False, the string unchanged, when there is no file name or the result
    // would not fit.
    bool set_extension(const char *extension)
    {
        const uint32_t used = length();
        uint32_t name = used;
        while (name > 0 && data[name - 1] != '/' && data[name - 1] != '\\') --name;
        if (name == used) return false;
        uint32_t keep = used;
        for (uint32_t i = used; i > name + 1; --i) {
            if (data[i - 1] == '.') {
                keep = i - 1;
                break;
            }
        }
        const size_t extension_length = extension ? strlen(extension) : 0;
        if ((size_t)keep + 1 + extension_length > max_length) return false;
        data[keep] = '.';
        if (extension_length) memcpy(data + keep + 1, extension, extension_length);
        size = keep + 1 + (uint32_t)extension_length + 1;
        data[size - 1] = 0;
        return true;
    }

private:
    uint32_t copy_bounded(const char *text)
    {
        uint32_t length = 0;
        if (text)
            while (length < max_length && text[length]) { data[length] = text[length]; ++length; }
        data[length] = 0;
        return length;
    }
};

typedef gmr_fixed_string<32> gmr_str32;
typedef gmr_fixed_string<64> gmr_str64;
typedef gmr_fixed_string<128> gmr_str128;
typedef gmr_fixed_string<256> gmr_str256;
typedef gmr_fixed_string<512> gmr_str512;

// Appends the pieces of `text` between `delimiter` characters to `out`. A delimiter met while the
// current piece is empty is kept as a character of that piece; zero bytes are skipped; a piece
// keeps 255 characters and drops the rest up to the next delimiter; no empty piece is appended.
void gmr_SplitString(const char *text, uint64_t length, gmr_vector<gmr_str256> *out, char delimiter);

// Whole milliseconds of the monotonic high-resolution clock.
int64_t gmr_Milliseconds();

//-----------------------------------------------------------------------------
// [SECTION] Worker pool and work queues
//-----------------------------------------------------------------------------

struct gmr_work_queue;

struct gmr_thread_pool {
    pthread_mutex_t lock; // recursive
    pthread_cond_t not_full;
    pthread_cond_t work_available;
    uint32_t ticket_count;
    uint8_t quit;
    gmr_work_queue *tickets[64];
};

// Work is posted as (function, data) entries on a 128-entry ring owned by the job that posts it;
// a queue with entries pending holds one of the pool's 64 `tickets` slots (`ticket_count`: slots
// used so far), and awake workers take entries from the queues found there. The poster always
// ends with gmr__complete_all_work, which helps until every entry of the queue has run.
typedef void (*gmr_work_function)(gmr_work_queue *queue, void *data);

struct gmr_work_entry
{
    gmr_work_function function;
    void *data;
};

#define GMR_WORK_QUEUE_SIZE 128u
#define GMR_MAX_WORK_TICKETS 64u

// A zeroed queue is empty. The two indexes count entries taken and posted since the queue was
// made; the slot of index i is i mod 128, so at most 127 entries wait at once.
//
// What the poster writes and what the takers write lie 64 bytes apart, so they never share a
// cache line whatever the queue's own alignment: a post must not pull the takers' line away
// from them, nor a take the poster's. The poster's words also lie 64 bytes past the queue's
// start, so whatever the owner keeps just before the queue (a counter its entries bump, say)
// stays off the poster's line too.
#define GMR_WORK_QUEUE_LINE 64u
struct gmr_work_queue
{
    uint8_t leading_line[GMR_WORK_QUEUE_LINE - 12];
    // Most entries one taker claims at once (0: the pool's own share rule). Set by the owner
    // before the first post and never changed while entries are pending.
    uint32_t claim_most;
    int32_t entries_added;     // posted since the last completion (posting thread only)
    uint32_t read_index_seen;  // the poster's last look at read_index: never ahead of it
    uint8_t poster_line[GMR_WORK_QUEUE_LINE - 8];
    int32_t entries_completed; // finished since the last completion (atomic)
    uint32_t read_index;       // next entry to take, advanced by compare-exchange
    uint8_t taker_line[GMR_WORK_QUEUE_LINE - 8];
    int32_t write_index;       // next free slot, written only by the posting thread
    uint8_t published_line[GMR_WORK_QUEUE_LINE - 4];
    gmr_work_entry entries[GMR_WORK_QUEUE_SIZE];
};

// Workers gmr_Initialise was asked for; stage code runs its passes inline when it is 0.
extern int32_t gmr_worker_count;

// Posts one entry; with no worker thread it runs at once on the calling thread.
void gmr__add_work_queue_entry(gmr_work_queue *queue, void *data, gmr_work_function function);
// Runs and waits until every entry posted on the queue is done, then zeroes its counters.
void gmr__complete_all_work(gmr_work_queue *queue);
// Runs the queue's entries, one at a time, until the counter the entries count down reaches 0;
// the rest of the queue carries on.
void gmr__help_until_zero(gmr_work_queue *queue, const int32_t *count);
// Runs the queue's entries, one at a time, until every entry posted so far has been taken by some
// thread (the last ones may still be running).
void gmr__help_until_all_taken(gmr_work_queue *queue);

//-----------------------------------------------------------------------------
// [SECTION] Start-up and shut-down
//-----------------------------------------------------------------------------

// The library's start and end, each called once from the host's main thread. Messages of the
// leak report, printed to standard output.
#define GMR_SHUTDOWN_SUCCESS_MESSAGE "Successful shutdown of Glimmora.\n"
#define GMR_LEAK_WARNING_MESSAGE \
    "There are still used memory blocks in Glimmora, this indicates a memory leak and a possible bug!\n"
#define GMR_LEAK_HEADER_MESSAGE "Current used blocks in glimmora memory\n"
#define GMR_LEAK_COUNTS_FORMAT "Free blocks: %u, Used blocks: %u\n"
#define GMR_LEAK_ALLOCATION_FORMAT "Allocation: %p, size: %zu, offset: %zi, type: %s\n"

// Starts the memory layer (when gmr_InitialiseMemory has not), then min(requested_threads - 1,
// processors - 1, 64) worker threads; the requested count includes the calling thread. Returns 0
// when memory could not be had. A call while the library runs changes nothing.
gmr_bool gmr_Initialise(int32_t requested_threads, uint64_t memory_size);
// Processors - 1, at least 1.
uint32_t gmr_GetDefaultThreadCount();
// Frees every object still alive, stops the workers, sweeps left-over tagged objects, prints the
// leak report and returns all memory to the system. Afterwards gmr_Initialise starts afresh.
void gmr_Shutdown();

//-----------------------------------------------------------------------------
// [SECTION] Maths: vectors, quaternions, colours
//-----------------------------------------------------------------------------

// Everything here takes and returns values, keeps no state and never allocates.

typedef struct gmr_vec3 {
    float x, y, z;
} gmr_vec3;

// Four floats; as a colour r, g, b, a; as HSV h (degrees), s, v and a fourth value the
// conversions carry through untouched.
typedef struct gmr_vec4 {
    union {
        struct { float x, y, z, w; };
        struct { float r, g, b, a; };
        struct { float h, s, v, extra; };
    };
} gmr_vec4;

// Scalar first: (w, x, y, z). The identity is (1, 0, 0, 0).
typedef struct gmr_quaternion {
    float w, x, y, z;
} gmr_quaternion;

float gmr_Vec3Length(gmr_vec3 v);
// The length through the inverse-square-root bit trick with one Newton step: about 0.2 % off at
// worst, and a zero vector gives about 5e-20 rather than 0. For hot paths only.
float gmr_Vec3FastLength(gmr_vec3 v);
// Hamilton product q x r.
gmr_quaternion gmr_QuaternionMultiply(gmr_quaternion q, gmr_quaternion r);
gmr_quaternion gmr_QuaternionFromEuler(float a, float b, float c);
// Turns v by the conjugate of q under the Hamilton product: with q = (cos 45, 0, 0, sin 45),
// (1, 0, 0) goes to (0, -1, 0). Emission, paths and ribbons are built on this direction.
gmr_vec3 gmr_QuaternionRotateVec3(gmr_quaternion q, gmr_vec3 v);
float gmr_DegreesToRadians(float degrees);
float gmr_RadiansToDegrees(float radians);
// (h degrees, s, v, extra) -> (r, g, b, extra). A hue of 360 or more counts as 0.
gmr_vec4 gmr_HSVToRGB(gmr_vec4 hsv);
// (r, g, b, extra) -> (h degrees, s, v, extra). Grey gives h = s = 0; colours whose largest
// channel is not positive (negative input) give a NaN hue and s = 0.
gmr_vec4 gmr_RGBToHSV(gmr_vec4 rgb);
// Red in the lowest byte; each channel x 255 truncated and clamped to 0..255 (NaN gives 0).
uint32_t gmr_PackRGBA8(gmr_vec4 color);

//-----------------------------------------------------------------------------
// [SECTION] Random numbers and directions
//-----------------------------------------------------------------------------

// xorshift128+. A state seeded with 0 is all zero and draws 0 for ever; one seed gives one
// sequence on every run and every machine. Not shared between threads without the owner's lock.
typedef struct gmr_random {
    uint64_t state0;
    uint64_t state1;
} gmr_random;

void gmr_ReseedRandom(gmr_random* random, uint64_t seed);
// A float in [0, max]; max itself only when the draw rounds up to 1.
float gmr_RandomRange(gmr_random* random, float max);
// An integer in [0, max - 1]; max itself only in the same rare rounding case.
uint32_t gmr_RandomRangeInt(gmr_random* random, uint32_t max);

//-----------------------------------------------------------------------------
// [SECTION] Effect library data model
//-----------------------------------------------------------------------------

struct gmr_effect_library;
struct gmr_effect_descriptor;
struct gmr_emitter_path;   // emitter paths (their own section)
struct gmr_sprite_data;    // recorded sprite data (their own section)

// Descriptor types.
enum {
    gmr_descriptor_effect = 0,
    gmr_descriptor_particle_emitter = 1,
    gmr_descriptor_ribbon_emitter = 2,
    gmr_descriptor_folder = 3,
};

// `state_flags` bits.
enum {
    gmr_state_random_color = 0x1,
    gmr_state_relative_position = 0x2,
    gmr_state_single = 0x4,
    gmr_state_spawn_on_grid = 0x8,
    gmr_state_grid_spawn_clockwise = 0x10,
    gmr_state_fill_area = 0x20,
    gmr_state_emitter_handle_auto_center = 0x40,
    gmr_state_image_animate = 0x80,
    gmr_state_image_reverse_animation = 0x100,
    gmr_state_image_play_once = 0x200,
    gmr_state_image_random_start_frame = 0x400,
    gmr_state_grid_spawn_random = 0x1000,
    gmr_state_spawn_location_source = 0x2000,
    gmr_state_enabled = 0x4000,
    gmr_state_use_color_hint = 0x8000,
    gmr_state_exclude_from_global_hue = 0x20000,
    gmr_state_hidden = 0x40000,
    gmr_state_isolated_out = 0x80000,
};

// `property_flags` bits.
enum {
    gmr_property_edge_traversal = 0x8,
    gmr_property_base_uniform_size = 0x10,
    gmr_property_lifetime_uniform_size = 0x20,
    gmr_property_wrap_single_sprite = 0x40,
    gmr_property_use_spawn_ratio = 0x80,
    gmr_property_area_open_ends = 0x100,
    gmr_property_match_amount_to_grid_points = 0x200,
    gmr_property_run_on_gpu = 0x400,
    gmr_property_alt_velocity_lifetime_sampling = 0x800,
    gmr_property_alt_color_lifetime_sampling = 0x1000,
    gmr_property_alt_size_lifetime_sampling = 0x2000,
    gmr_property_relative_angle = 0x4000,
    gmr_property_use_path_as_trajectory = 0x8000,
};

// `ribbon_flags` bits.
enum {
    gmr_ribbon_static_ribbon = 0x2,
    gmr_ribbon_path_morph = 0x20,
    gmr_ribbon_noise = 0x40,
    gmr_ribbon_lag = 0x80,
};

// `effect_flags` bits.
enum {
    gmr_effect_draw_order_by_depth = 0x2,
    gmr_effect_guaranteed_draw_order = 0x4,
    gmr_effect_draw_order_by_age = 0x8,
    gmr_effect_include_in_sprite_data_export = 0x20,
    gmr_effect_global_uniform_size = 0x40,
    gmr_effect_cloned = 0x1000,
};

// Options of `gmr_CloneEffect`. Clones always own copies of their graph sets, so
// `gmr_clone_copy_graph_sets` is accepted but no longer changes anything.
enum {
    gmr_clone_keep_user_data = 1,
    gmr_clone_copy_graph_sets = 2,
    gmr_clone_mark_effect = 4,
    gmr_clone_copy_camera = 8,
};

// Emission types (`emission_type`).
enum {
    gmr_emission_point = 0,
    gmr_emission_area = 1,
    gmr_emission_line = 2,
    gmr_emission_ellipse = 3,
    gmr_emission_cylinder = 4,
    gmr_emission_icosphere = 5,
    gmr_emission_path = 6,
    gmr_emission_other_emitter = 7,
    gmr_emission_spawn_on_ribbon = 8,
};

// Force types and spaces.
enum {
    gmr_force_wind = 0,
    gmr_force_attract = 1,
    gmr_force_vortex = 2,
    gmr_force_shockwave = 3,
    gmr_force_noise = 4,
};
enum { gmr_force_space_world = 0, gmr_force_space_effect = 1, gmr_force_space_emitter = 2 };
#define gmr_MAX_FORCES 8

// One particle shape. The library reads `shape_index`, `image_hash`, `frame_count` and writes
// `first_gpu_shape`; the rest belongs to the host's shapes library.
typedef struct gmr_image_data {
    void* image;               // the host's image handle; non-zero once loaded
    uint32_t shape_index;      // the shape's number, for libraries that refer to shapes by number
    uint32_t import_filter;    // 1 = converted to white
    gmr_str256 name;
    uint64_t image_hash;       // XXH64 of the image data; the key in the library's `shapes`
    float width;               // of one frame
    float height;
    float frame_count;
    float frame_value;         // the host's frame value for the shape, or 0
    uint32_t first_gpu_shape;  // first entry of this image in the GPU shape list
    uint32_t reserved;
} gmr_image_data;

// One GPU shape entry (one animation frame of one image), 48 bytes. The host's callback fills
// the words the library leaves alone.
typedef struct gmr_gpu_image_data {
    uint32_t host_data[6];
    uint32_t width;
    uint32_t height;
    uint32_t host_word;
    float frame_count;
    uint32_t host_tail[2];
} gmr_gpu_image_data;

typedef struct gmr_gpu_shapes {
    uint32_t tag;  // kind 5, "gpu_shapes"
    gmr_vector<gmr_gpu_image_data> entries;
} gmr_gpu_shapes;

typedef void (*gmr_gpu_shape_callback)(void* image, gmr_gpu_image_data* entry, uint32_t frame);

// A colour-ramp bitmap: 256 rows of 256 texels of four half floats. A library's bitmap is cleared
// a row at a time as rows are handed out; gmr_GetColorRampBitmap clears the rest before giving it
// out, so every row it shows is baked or transparent black.
typedef struct gmr_color_ramp_bitmap {
    uint32_t width;
    uint32_t height;
    uint32_t bytes_per_texel;
    uint32_t one;
    uint64_t bytes_per_row;
    uint64_t byte_size;
    void* pixels;
    uint32_t cleared_rows;  // rows from the first that are baked or zero
} gmr_color_ramp_bitmap;

typedef struct gmr_emitter_properties {
    float image_frame_rate;
    float image_start_frame;
    uint32_t emission_type;
    float grid_rows;
    float grid_columns;
    float grid_depth;
    uint32_t shape_index;
    uint64_t image_hash;
    uint32_t spawn_amount;
    uint32_t spawn_amount_variation;
    uint32_t single_shot_limit;
    uint64_t paired_emitter_hash;
    uint32_t layer;
    float base_noise_step_x;
    float base_noise_step_y;
    float base_noise_step_z;
    float noise_offset_variation;
} gmr_emitter_properties;

typedef struct gmr_emitter_force {
    uint32_t type;
    uint32_t space;
    uint32_t flags;      // bit 0: enabled
    uint32_t graph_set;  // its one-graph force set, or gmr_INVALID
    gmr_vec3 direction;
    gmr_vec3 origin;
    gmr_vec3 axis;
    float strength;
    float radius;
    float delay;         // ms
    union {
        float radial_ratio;     // vortex
        float speed;            // shockwave
        uint32_t algorithm;     // noise
        uint32_t param_a;
    };
    union {
        float axial_ratio;      // vortex
        float thickness;        // shockwave
        float param_b;
    };
} gmr_emitter_force;

typedef struct gmr_emitter_motion_properties {
    uint32_t vector_align_type;
    uint32_t angle_setting;
    uint32_t emission_direction;
    uint32_t noise_algorithm;
    uint32_t end_behaviour;
    float drag_half_life;
    float drag_variation;
    float noise_speed_bias;
    float spawn_impulse;
    float spawn_impulse_variation;
    gmr_emitter_force forces[gmr_MAX_FORCES];
    uint32_t force_count;
} gmr_emitter_motion_properties;

typedef struct gmr_ribbon_emitter_properties {
    uint32_t ribbon_segment_count;
    uint32_t active_segment_count;
    float ribbon_fixed_angle_normal_x;
    float ribbon_fixed_angle_normal_y;
    float ribbon_fixed_angle_normal_z;
    uint32_t ribbon_shader_type;
    float ribbon_noise_frequency;
    float ribbon_noise_speed;
    float ribbon_noise_phase_range;
    float ribbon_noise_lock_rate;
    uint32_t ribbon_noise_algorithm;
    uint32_t ribbon_noise_octaves;
    float ribbon_lag_time;
} gmr_ribbon_emitter_properties;

// 32 bytes; the library's vector of them goes to the renderer as one array.
typedef struct gmr_emitter_sprite_properties {
    float image_handle_x;
    float image_handle_y;
    uint32_t color_ramp;    // bitmap index * 256 + row
    uint32_t sprite_flags;  // bits 0-1: billboard option
    uint32_t reserved[4];
} gmr_emitter_sprite_properties;

typedef struct gmr_animation_settings {
    float frame_width;
    float frame_height;
    float zoom;
    uint32_t frames;
    uint32_t export_frame_count;
    float animation_time;
    uint32_t current_frame;
    uint32_t frame_offset;
    uint32_t extra_frames_count;
    uint32_t seed;
    uint32_t animation_flags;
    uint32_t animation_view_mode;
    uint32_t animation_export_state;
    float animation_play_time;
    float playback_speed;
    float animation_offset_into_camera;
    uint32_t color_option;
    uint32_t export_option;
    float camera_position_x;
    float camera_position_y;
    float camera_position_z;
    float camera_pitch;
    float camera_yaw;
    float camera_fov;
    float camera_floor_height;
    float camera_isometric_scale;
    uint8_t camera_isometric;
    uint8_t camera_hide_floor;
    float scale;
    float position_x;
    float position_y;
    float position_z;
} gmr_animation_settings;

typedef struct gmr_sprite_data_settings {
    uint32_t sprite_data_frames;
    uint32_t sprite_data_compressed_frames;
    uint32_t sprite_data_current_frame;
    float sprite_data_time;
    float sprite_data_end_time;  // the recorded animation's length in ms
    uint32_t sprite_data_frame_offset;
    uint32_t sprite_data_extra_frames_count;
    uint32_t sprite_data_seed;
    uint32_t sprite_data_flags;
    uint32_t sprite_data_reserved;
    float sprite_data_playback_speed;
    float sprite_data_recording_frame_rate;
} gmr_sprite_data_settings;

typedef struct gmr_preview_camera_settings {
    float preview_camera_position_x;
    float preview_camera_position_y;
    float preview_camera_position_z;
    float preview_camera_pitch;
    float preview_camera_yaw;
    float preview_camera_fov;
    float preview_camera_floor_height;
    float preview_camera_isometric_scale;
    uint8_t preview_camera_isometric;
    uint8_t preview_camera_hide_floor;
    uint32_t preview_camera_view_mode;  // 1 perspective, 2 isometric, 4 2D flat
    float preview_effect_z_offset;
    float preview_camera_speed;
    uint8_t preview_attach_effect_to_camera;
} gmr_preview_camera_settings;

typedef struct gmr_graph_set gmr_graph_set;

typedef struct gmr_effect_library {
    uint32_t tag;  // kind 0, "effect_library"
    uint32_t load_error;
    gmr_storage_map<gmr_effect_descriptor*> path_map;
    gmr_vector<gmr_effect_descriptor*> effects;
    gmr_storage_map<gmr_image_data> shapes;
    gmr_vector<gmr_emitter_motion_properties> motion_properties;
    gmr_vector<gmr_emitter_properties> emitter_properties;
    gmr_vector<gmr_ribbon_emitter_properties> ribbon_properties;
    gmr_vector<gmr_emitter_sprite_properties> sprite_properties;
    gmr_storage_map<gmr_sprite_data> sprite_data;
    gmr_bucket_array<gmr_emitter_path> paths;
    gmr_vector<gmr_graph_set> graph_sets;
    gmr_vector<gmr_animation_settings> animation_settings;
    gmr_vector<gmr_sprite_data_settings> sprite_data_settings;
    gmr_vector<gmr_preview_camera_settings> preview_camera_settings;
    gmr_vector<uint32_t> free_graph_sets;
    gmr_vector<uint32_t> free_motion_properties;
    gmr_vector<uint32_t> free_emitter_properties;
    gmr_vector<uint32_t> free_ribbon_properties;
    gmr_vector<uint32_t> free_sprite_properties;
    gmr_gpu_shapes* gpu_shapes;
    gmr_gpu_shape_callback gpu_shape_callback;
    gmr_storage_map<uint32_t> color_ramp_map;
    gmr_vector<gmr_color_ramp_bitmap> color_ramp_bitmaps;
    uint32_t next_color_ramp_slot;
    gmr_str256 file_name;
    uint8_t has_file;
    uint8_t modified;
    gmr_stream file_path;  // zero-terminated; "" after creation
    uint32_t next_id;      // last uid handed out
    uint32_t load_damaged_lines; // lines of the library text the last load could not read
    uint32_t load_item_count;    // effects and emitters the last load's text opens
    uint32_t load_item_bound;    // the most that load would build
    uint32_t load_deep_lines;    // of those, the lines of items nested past the tree's depth bound
} gmr_effect_library;

typedef struct gmr_effect_descriptor {
    uint32_t tag;  // kind 4, "effect_descriptor"
    gmr_str64 name;
    gmr_str512 path;
    uint32_t uid;
    uint32_t animation_settings;
    uint32_t sprite_data_settings;
    uint32_t preview_camera_settings;
    uint32_t control_flags;
    uint32_t type;
    uint32_t sibling_index;
    uint64_t path_hash;
    gmr_effect_descriptor* parent;
    // Running-emitter block, `loop_length` to `state_flags`: a stage copies it unchanged into
    // every running emitter and fills the reserved words in its copy, so its order and widths
    // are fixed.
    float loop_length;
    float max_life;
    float image_end_frame;
    float delay_spawning;
    uint32_t reserved_frame_rate;
    uint32_t property_graph_set;
    uint32_t transform_graph_set;
    uint32_t path_index;
    uint32_t second_path_index;
    uint32_t motion_properties;  // ribbon emitters: their ribbon record
    uint32_t emitter_properties;
    uint32_t reserved_gpu_group;
    uint32_t sprite_properties;
    uint32_t reserved_word;
    uint64_t reserved_bucket_key;
    gmr_image_data* shape;
    float angle_offset_pitch;
    float angle_offset_yaw;
    float angle_offset;
    uint32_t emitter_state_flags;
    uint32_t property_flags;
    uint32_t state_flags;
    // End of the running-emitter block.
    float warmup_time;
    uint32_t gpu_graph_index;
    uint32_t ribbon_flags;
    uint32_t effect_flags;
    float emitter_handle_x;
    float emitter_handle_y;
    float emitter_handle_z;
    uint32_t sort_passes;
    float noise_base_offset_range;
    uint64_t user_data;
    uint64_t user_value;  // per-step callback copied into running effects
    gmr_effect_library* library;
    gmr_vector<gmr_effect_descriptor*> children;
} gmr_effect_descriptor;

// Library. Indexes handed to accessors are checked: -1 or an index out of range gives null.
gmr_effect_library* gmr_CreateLibrary(void);
void gmr_FreeLibrary(gmr_effect_library* library);
gmr_effect_descriptor* gmr_AddEffectToLibrary(gmr_effect_library* library, gmr_effect_descriptor* descriptor);
gmr_effect_descriptor* gmr_InsertEffectIntoLibrary(gmr_effect_library* library, gmr_effect_descriptor* descriptor,
                                                   gmr_effect_descriptor* before);
gmr_effect_descriptor* gmr_AddFolder(gmr_effect_library* library, const char* name);
gmr_effect_descriptor* gmr_MoveLibraryEffectDown(gmr_effect_library* library, gmr_effect_descriptor* descriptor);
gmr_effect_descriptor* gmr_MoveLibraryEffectUp(gmr_effect_library* library, gmr_effect_descriptor* descriptor);
gmr_bool gmr_LibraryNameExists(gmr_effect_library* library, gmr_effect_descriptor* descriptor, const char* name);
gmr_bool gmr_RenameLibraryEffect(gmr_effect_library* library, gmr_effect_descriptor* descriptor, const char* name);
void gmr_ReindexLibrary(gmr_effect_library* library);
void gmr_BuildLibraryPaths(gmr_effect_library* library);
gmr_effect_descriptor* gmr_GetEffectByPath(gmr_effect_library* library, const char* path);
gmr_effect_descriptor* gmr_GetEffectByPathHash(gmr_effect_library* library, uint64_t path_hash);
gmr_bool gmr_HasPath(gmr_effect_library* library, const char* path);
gmr_bool gmr_HasPathHash(gmr_effect_library* library, uint64_t path_hash);
gmr_bool gmr_HasShape(gmr_effect_library* library, uint64_t image_hash);
gmr_bool gmr_RemoveShape(gmr_effect_library* library, uint64_t image_hash);
gmr_effect_descriptor* gmr_GetLibraryEffect(gmr_effect_library* library, uint32_t index);
gmr_gpu_shapes* gmr_CreateGPUShapes(void);

// Descriptors and the effect tree.
gmr_effect_descriptor* gmr_CreateEffectDescriptor(uint32_t type);
gmr_effect_descriptor* gmr_AddChildEffect(gmr_effect_descriptor* parent, gmr_effect_descriptor* effect);
gmr_effect_descriptor* gmr_AddEmitter(gmr_effect_descriptor* effect, gmr_effect_descriptor* emitter, uint32_t type);
gmr_effect_descriptor* gmr_MoveEffectDown(gmr_effect_descriptor* descriptor);
gmr_effect_descriptor* gmr_MoveEffectUp(gmr_effect_descriptor* descriptor);
void gmr_ReindexEffect(gmr_effect_descriptor* descriptor);
gmr_bool gmr_RenameEffect(gmr_effect_descriptor* descriptor, const char* name);
gmr_bool gmr_ChildNameExists(gmr_effect_descriptor* parent, gmr_effect_descriptor* child, const char* name);
void gmr_MarkRemoved(gmr_effect_descriptor* descriptor);
void gmr_UnmarkRemoved(gmr_effect_descriptor* descriptor);
gmr_bool gmr_IsMarkedRemoved(const gmr_effect_descriptor* descriptor);
void gmr_SetPreviewFlagRecursive(gmr_effect_descriptor* descriptor);
void gmr_ClearPreviewFlagRecursive(gmr_effect_descriptor* descriptor);
void gmr_SoloPreviewChild(gmr_effect_descriptor* parent, gmr_effect_descriptor* child);
void gmr_IsolateChild(gmr_effect_descriptor* parent, gmr_effect_descriptor* child);
void gmr_ClearIsolation(gmr_effect_descriptor* descriptor);
void gmr_UpdateSpawnSourceFlags(gmr_effect_descriptor* effect);
gmr_effect_descriptor* gmr_GetRootEffect(gmr_effect_descriptor* descriptor);
gmr_bool gmr_IsRootEffect(const gmr_effect_descriptor* descriptor);
gmr_bool gmr_IsEmitter(const gmr_effect_descriptor* descriptor);
uint32_t gmr_CountEffectTree(const gmr_effect_descriptor* descriptor, uint32_t start);
gmr_bool gmr_IsFiniteEffect(gmr_effect_descriptor* effect);
gmr_bool gmr_IsFiniteEmitter(gmr_effect_descriptor* emitter);
uint64_t gmr_GetUserData(const gmr_effect_descriptor* descriptor);
void gmr_SetUserData(gmr_effect_descriptor* descriptor, uint64_t user_data);
gmr_effect_descriptor* gmr_CloneEffect(gmr_effect_descriptor* source, gmr_effect_library* destination, uint32_t options);
gmr_effect_descriptor* gmr_CloneEffectWithoutPath(gmr_effect_descriptor* source, gmr_effect_library* destination,
                                                  uint32_t options);
// Record copies: (source library, source index, destination library) -> the new index in the
// destination, or gmr_INVALID when the source index names no record.
uint32_t gmr_CloneEmitterProperties(gmr_effect_library* source, uint32_t index, gmr_effect_library* destination);
uint32_t gmr_CloneRibbonEmitterProperties(gmr_effect_library* source, uint32_t index, gmr_effect_library* destination);
uint32_t gmr_CloneEmitterSpriteProperties(gmr_effect_library* source, uint32_t index, gmr_effect_library* destination);
uint32_t gmr_CloneEmitterMotionProperties(gmr_effect_library* source, uint32_t index, gmr_effect_library* destination);
uint32_t gmr_CloneGraphSet(gmr_effect_library* source, uint32_t index, gmr_effect_library* destination);
uint32_t gmr_CloneTransformGraphSet(gmr_effect_library* source, uint32_t index, gmr_effect_library* destination);
void gmr_FreeEffectDescriptor(gmr_effect_descriptor* descriptor);
// A name no sibling that is not removed has: `name` itself when free, else its base (the text
// before the last "." of a dotted name) numbered ".1", ".2", ... and cut so the number fits.
gmr_str64 gmr__make_unique_name(const gmr_vector<gmr_effect_descriptor*>* siblings, const gmr_str64* name);
void gmr_FreeGraphSet(gmr_effect_library* library, uint32_t index);

// Property records.
uint32_t gmr_AddEmitterMotionProperties(gmr_effect_library* library);
void gmr_InitEmitterMotionProperties(gmr_emitter_motion_properties* record);
uint32_t gmr_AddTransformGraphSet(gmr_effect_library* library);
void gmr_AddAnimationSettings(gmr_effect_library* library, gmr_effect_descriptor* descriptor);
void gmr_AddSpriteDataSettings(gmr_effect_library* library, gmr_effect_descriptor* descriptor);
void gmr_AddEffectPreviewCameraSettings(gmr_effect_library* library, gmr_effect_descriptor* descriptor);
uint32_t gmr_AddPreviewCameraSettings(gmr_effect_library* library);
gmr_emitter_properties* gmr_GetEmitterProperties(const gmr_effect_descriptor* descriptor);
gmr_emitter_motion_properties* gmr_GetEmitterMotionProperties(const gmr_effect_descriptor* descriptor);
gmr_ribbon_emitter_properties* gmr_GetRibbonEmitterProperties(const gmr_effect_descriptor* descriptor);
gmr_emitter_sprite_properties* gmr_GetEmitterSpriteProperties(const gmr_effect_descriptor* descriptor);
// The number of points a single emitter's grid spawns when its amount matches its grid
// (`emission_type`, the descriptor's `state_flags` and `property_flags`): what the spawner uses,
// so an editor can show the same count. -1 for emission types without a grid.
double gmr__grid_point_count(uint32_t emission_type, uint32_t state_flags, uint32_t property_flags,
                             const gmr_emitter_properties* properties);
gmr_preview_camera_settings* gmr_GetPreviewCameraSettings(const gmr_effect_descriptor* descriptor);
void gmr_ApplyRibbonSegmentCount(gmr_effect_descriptor* ribbon_emitter);

// Forces.
gmr_emitter_force* gmr_AddEmitterForce(gmr_effect_descriptor* emitter, uint32_t type);
void gmr_RemoveEmitterForce(gmr_effect_descriptor* emitter, uint32_t slot);
void gmr_ClearEmitterForces(gmr_effect_descriptor* emitter);
void gmr_CopyEmitterProperties(gmr_effect_library* library, const gmr_emitter_motion_properties* source,
                               gmr_emitter_motion_properties* destination);

// ---- Emitter paths, state flags and refresh, GPU shapes and graph records, accessors ----

// `path_flags` bits of an emitter path.
enum {
    gmr_path_mode_origin = 0x2,
    gmr_path_mode_node = 0x4,
    gmr_path_reverse_direction = 0x10,
    gmr_path_rotation_range_yaw_only = 0x20,
};

// Parameter steps per segment in a path's distance table.
#define gmr_PATH_TABLE_STEPS 16u
// Control points of a new path: (0, 0.25 i, 0).
#define gmr_DEFAULT_PATH_POINTS 32u

// The four node arrays of a built path (x, y, z, w), each 16-byte aligned.
typedef struct gmr_path_node_arrays {
    float* x;
    float* y;
    float* z;
    float* w;
} gmr_path_node_arrays;

// A uniform Catmull-Rom spline through control points, offset by the handle. The fields from
// `path_node_count` to `path_reserved` are the settings block: one copy moves them all.
typedef struct gmr_emitter_path {
    uint32_t path_node_count;    // control points the path was last built from
    uint32_t path_second_count;  // 32 on a new path; kept for the host, read by nothing here
    uint32_t path_flags;
    float path_rotation_range;
    float path_rotation_pitch;
    float path_rotation_yaw;
    uint32_t maximum_active_paths;
    uint32_t maximum_path_cycles;
    float path_rotation_lifetime;
    float path_rotation_stagger;
    float path_handle_x;
    float path_handle_y;
    float path_handle_z;
    uint32_t path_extrusion_type;
    uint32_t path_reserved[4];
    // End of the settings block.
    float path_length;
    gmr_vector<gmr_vec3> points;   // control points
    gmr_vector<float> distances;   // (nodes - 3) x 16 + 1 cumulative arc lengths
    gmr_soa_buffer node_buffer;
    gmr_path_node_arrays nodes;
} gmr_emitter_path;

uint32_t gmr_AddEmitterPath(gmr_effect_library* library);  // gmr_INVALID when memory runs out
void gmr_CopyPath(const gmr_emitter_path* source, gmr_emitter_path* destination);
float gmr_BuildPath(gmr_emitter_path* path);
// Writes exactly `count` points (x, y, z, 0) evenly spaced by arc length; one point is the
// start of the path.
void gmr_BuildPathPoints(const gmr_emitter_path* path, gmr_vec4* out, uint32_t count);
// first = last = -1: the whole path; otherwise only the control points between first and last move.
void gmr_SpacePathNodesEvenly(gmr_emitter_path* path, int32_t first, int32_t last);
// The uniform Catmull-Rom spline the build samples, for hosts that draw or edit paths: C of
// segment k (nodes k to k + 3) of the node arrays, and C' of four nodes (not normalised).
gmr_vec3 gmr__catmull_rom_point_soa(const float* xs, const float* ys, const float* zs, uint32_t segment, float t);
gmr_vec3 gmr__catmull_rom_tangent(gmr_vec3 p0, gmr_vec3 p1, gmr_vec3 p2, gmr_vec3 p3, float t);
// C of four nodes at t in [0, 1] (p1 at 0, p2 at 1).
gmr_vec3 gmr__catmull_rom_point(gmr_vec3 p0, gmr_vec3 p1, gmr_vec3 p2, gmr_vec3 p3, float t);

// 1/sqrt(s) through the bit trick (magic 0x5F3759DF, 1597463007) and one Newton step, about
// 0.2 % off at worst. Every fast normalisation of the library takes exactly these steps, scalar
// or four-lane (gmr__fast_inverse_sqrt4), so that kernels and their references agree bit for bit.
inline float gmr__fast_inverse_sqrt(float s) {
    uint32_t bits;
    memcpy(&bits, &s, sizeof bits);
    bits = 0x5F3759DFu - (bits >> 1);
    float y;
    memcpy(&y, &bits, sizeof y);
    const float half_s = 0.5f * s;
    return y * (1.5f - half_s * y * y);
}

// Bits of `emitter_state_flags`.
enum {
    gmr_emitter_state_simplex_noise = 0x1,
    gmr_emitter_state_curl_noise = 0x2,
    gmr_emitter_state_white_noise = 0x4,
    gmr_emitter_state_path = 0x10,
    gmr_emitter_state_path_rotation = 0x20,
    gmr_emitter_state_edge_traversal = 0x40,
    gmr_emitter_state_edge_kill = 0x80,
    gmr_emitter_state_edge_loop = 0x100,
    gmr_emitter_state_stretch = 0x200,
    gmr_emitter_state_ribbon_path_source = 0x400,
    gmr_emitter_state_spin_3d = 0x800,
    gmr_emitter_state_roll_spin = 0x1000,
    gmr_emitter_state_path_trajectory = 0x2000,
    gmr_emitter_state_line_still = 0x4000,
    gmr_emitter_state_line_velocity = 0x8000,
    gmr_emitter_state_value_noise = 0x10000,
    gmr_emitter_state_forces = 0x20000,
};

// Bits of `control_flags`.
enum {
    gmr_control_lifetime_uniform_size = 0x20,
    gmr_control_single = 0x100,
    gmr_control_no_edge_traversal = 0x200,
    gmr_control_free_angle = 0x1000,
    gmr_control_edge_traversal = 0x2000,
    gmr_control_end_loop = 0x8000,
    gmr_control_end_kill = 0x10000,
    gmr_control_line_traversal = 0x40000,
    gmr_control_align_roll = 0x200000,
    gmr_control_billboard_3d = 0x1000000,
    gmr_control_path_emission = 0x2000000,
    gmr_control_path_rotation = 0x8000000,
    gmr_control_wrap_single_sprite = 0x40000000,
};

// The library statistics: a file format (the package entry "stats.struct"), 72 bytes.
typedef struct gmr_library_stats {
    uint32_t top_level_count;
    uint32_t particle_emitter_count;
    uint32_t ribbon_emitter_count;
    uint32_t reserved;
    uint32_t shape_count;
    uint32_t zeros[13];
} gmr_library_stats;
#define gmr_LIBRARY_STATS_ENTRY "stats.struct"

void gmr_UpdateEmitterStateFlags(gmr_effect_descriptor* emitter);
void gmr_UpdateEmitterControlFlags(gmr_effect_descriptor* descriptor);
void gmr_UpdateChildEmitterStates(gmr_effect_descriptor* effect);
void gmr_UpdateEmitterMaxLife(gmr_effect_descriptor* descriptor);
void gmr_LinkEmitterShapes(gmr_effect_library* library, uint64_t fallback_image_hash);
gmr_bool gmr_IsShapeInUse(gmr_effect_library* library, uint64_t image_hash);
void gmr_UpdateEmitterGPUGraphs(gmr_effect_descriptor* descriptor);
gmr_library_stats gmr_GetLibraryStats(gmr_effect_library* library);

// One compiled graph as the GPU reads it, 48 bytes. p1 and p2 are the Bezier controls, used
// only when bit 0 of `flags` is set.
typedef struct gmr_gpu_graph {
    float p0, p1, p2, p3;
    float oscillator_frequency;
    float oscillator_amplitude;
    float oscillator_offset_x;
    float oscillator_offset_y;
    uint32_t easing_type;
    uint32_t flags;  // bit 0 Bezier sampling, bit 1 oscillator
    uint32_t zero[2];
} gmr_gpu_graph;
// Records every emitter reserves in the global GPU graph buffer.
#define gmr_GPU_GRAPHS_PER_EMITTER 38u

void gmr_RebuildGPUEmitterGraphs(void);

// GPU shapes: one 48-byte entry per animation frame of every image.
void gmr_AddGPUShape(gmr_gpu_shapes* shapes, const gmr_gpu_image_data* entry);
void gmr_ClearGPUShapes(gmr_gpu_shapes* shapes);
gmr_gpu_image_data* gmr_GetGPUShapesData(gmr_gpu_shapes* shapes);
uint32_t gmr_GetGPUShapeCount(const gmr_gpu_shapes* shapes);
uint32_t gmr_GetGPUShapesSizeInBytes(const gmr_gpu_shapes* shapes);
void gmr_BuildLibraryGPUShapes(gmr_effect_library* library);

// Accessors. Indexes are checked: -1 or one out of range gives null.
typedef struct gmr_ribbon_mesh_sizes {
    uint32_t vertex_count;
    uint32_t triangle_count;
    uint32_t index_count;
} gmr_ribbon_mesh_sizes;

uint32_t gmr_GetLibraryLoadError(const gmr_effect_library* library);
// How many lines of its text the load could not read (each left out); 0 for a clean load. A line
// counts once, whatever was wrong with it.
uint32_t gmr_GetLibraryDamagedLineCount(const gmr_effect_library* library);
// One library load builds at most GMR_LOAD_ITEM_FLOOR effects and emitters (sub-effects among
// them; folders cost little and are not counted), or one for every GMR_LOAD_TEXT_BYTES_PER_ITEM
// bytes of its text when that allows more. An empty emitter costs some 28 KB, while a saved one
// takes some 22 KB of text and a saved effect 7 KB of its own: the bound keeps a load's items
// within 14 MiB, or 14 times its text's size when that is more, and no saved library comes near
// it. A text that opens more is refused whole (gmr_error_flag_too_many_items).
#define GMR_LOAD_ITEM_FLOOR 512u
#define GMR_LOAD_TEXT_BYTES_PER_ITEM 2048u
uint32_t gmr_GetLoadItemBound(uint64_t text_bytes);
// The effects and emitters the last load's text opens (those past the depth limit not counted),
// and the most that load would build; both 0 before a load has counted them.
uint32_t gmr_GetLibraryLoadItemCount(const gmr_effect_library* library);
uint32_t gmr_GetLibraryLoadItemBound(const gmr_effect_library* library);
// Of those lines, how many were left out only because their items nest deeper than an effect tree
// may (64 levels).
uint32_t gmr_GetLibraryDeepLineCount(const gmr_effect_library* library);
gmr_gpu_shapes* gmr_GetLibraryGPUShapes(gmr_effect_library* library);
gmr_emitter_sprite_properties* gmr_GetLibrarySpriteProperties(gmr_effect_library* library);
uint64_t gmr_GetLibrarySpritePropertiesSizeInBytes(const gmr_effect_library* library);
gmr_color_ramp_bitmap* gmr_GetColorRampBitmap(gmr_effect_library* library, uint32_t index);
uint32_t gmr_GetColorRampBitmapCount(const gmr_effect_library* library);
gmr_gpu_graph* gmr_GetGPUGraphData(void);
uint64_t gmr_GetGPUGraphDataSize(void);
gmr_emitter_path* gmr_GetEmitterPath(const gmr_effect_descriptor* descriptor);
gmr_ribbon_mesh_sizes gmr_GetRibbonMeshSizes(uint32_t segment_count);
gmr_bool gmr_NodeHasFlagBit3(const struct gmr_graph_node* node);  // bit 3: manual handles


//-----------------------------------------------------------------------------
// [SECTION] Attribute graphs
//-----------------------------------------------------------------------------

// Graph type ids: what attribute a graph drives.
enum gmr_graph_type {
    gmr_graph_global_life = 0,
    gmr_graph_global_amount,
    gmr_graph_global_velocity,
    gmr_graph_global_noise,
    gmr_graph_global_width,
    gmr_graph_global_height,
    gmr_graph_global_weight,
    gmr_graph_global_roll_spin,
    gmr_graph_global_pitch_spin,
    gmr_graph_global_yaw_spin,
    gmr_graph_global_stretch,
    gmr_graph_global_overall_scale,
    gmr_graph_global_intensity,
    gmr_graph_global_splatter,
    gmr_graph_global_emitter_width,
    gmr_graph_global_emitter_height,
    gmr_graph_global_emitter_depth,
    gmr_graph_property_emission_pitch = 17,
    gmr_graph_property_emission_yaw,
    gmr_graph_property_emission_range,
    gmr_graph_property_splatter,
    gmr_graph_property_emitter_width,
    gmr_graph_property_emitter_height,
    gmr_graph_property_emitter_depth,
    gmr_graph_property_extrusion,
    gmr_graph_property_arc_size,
    gmr_graph_property_arc_offset,
    gmr_graph_base_life = 27,
    gmr_graph_base_amount,
    gmr_graph_base_velocity,
    gmr_graph_base_width,
    gmr_graph_base_height,
    gmr_graph_base_weight,
    gmr_graph_base_pitch_spin,
    gmr_graph_base_yaw_spin,
    gmr_graph_base_roll_spin,
    gmr_graph_variation_life = 36,
    gmr_graph_variation_amount,
    gmr_graph_variation_velocity,
    gmr_graph_variation_width,
    gmr_graph_variation_height,
    gmr_graph_variation_weight,
    gmr_graph_variation_path_trajectory_scale,
    gmr_graph_variation_pitch_spin,
    gmr_graph_variation_yaw_spin,
    gmr_graph_variation_roll_spin,
    gmr_graph_variation_noise_resolution,
    gmr_graph_variation_motion_randomness,
    gmr_graph_overtime_red = 48,
    gmr_graph_overtime_green,
    gmr_graph_overtime_blue,
    gmr_graph_overtime_blendfactor,
    gmr_graph_overtime_heat_response,
    gmr_graph_overtime_velocity_adjuster,
    gmr_graph_unused_54,
    gmr_graph_overtime_intensity = 55,
    gmr_graph_overtime_alpha_sharpness,
    gmr_graph_overtime_curved_alpha,
    gmr_graph_overtime_gradient_mapper,
    gmr_graph_overtime_velocity,
    gmr_graph_overtime_width,
    gmr_graph_overtime_height,
    gmr_graph_overtime_overall_scale,
    gmr_graph_overtime_weight,
    gmr_graph_overtime_pitch_spin,
    gmr_graph_overtime_yaw_spin,
    gmr_graph_overtime_roll_spin,
    gmr_graph_overtime_stretch,
    gmr_graph_overtime_velocity_turbulance,
    gmr_graph_overtime_direction_turbulance,
    gmr_graph_overtime_direction,
    gmr_graph_overtime_noise_resolution,
    gmr_graph_overtime_motion_randomness,
    gmr_graph_overtime_uv_offset_y,
    gmr_graph_overtime_uv_scale_y,
    gmr_graph_overtime_clip_offset,
    gmr_graph_overtime_clip_size,
    gmr_graph_overtime_morph_amount,
    gmr_graph_overtime_noise_amount,
    gmr_graph_overtime_noise_scroll,
    gmr_graph_overtime_lag_amount,
    gmr_graph_overlength_intensity = 81,
    gmr_graph_overlength_alpha_sharpness,
    gmr_graph_overlength_curved_alpha,
    gmr_graph_overlength_gradient_map,
    gmr_graph_overlength_width,
    gmr_graph_overlength_fixed_angle,
    gmr_graph_overlength_morph_bias,
    gmr_graph_overlength_noise_envelope,
    gmr_graph_overlength_lag_profile,
    gmr_graph_factor_life = 90,
    gmr_graph_factor_size,
    gmr_graph_factor_velocity,
    gmr_graph_factor_intensity,
    gmr_graph_transform_roll = 94,
    gmr_graph_transform_pitch,
    gmr_graph_transform_yaw,
    gmr_graph_transform_translate_x,
    gmr_graph_transform_translate_y,
    gmr_graph_transform_translate_z,
    gmr_graph_force_wave = 100,
    gmr_graph_emitter_max_index = 101,  // sentinel: no graph
};

// Graph set types and their graph counts.
enum {
    gmr_graph_set_global = 0,
    gmr_graph_set_emitter = 1,
    gmr_graph_set_ribbon = 2,
    gmr_graph_set_force = 4,
};
#define gmr_GLOBAL_GRAPH_COUNT 17
#define gmr_EMITTER_GRAPH_COUNT 58
#define gmr_RIBBON_GRAPH_COUNT 41
#define gmr_TRANSFORM_GRAPH_COUNT 6
#define gmr_FORCE_GRAPH_COUNT 1

// Graph flag bits and node flag bits.
enum {
    gmr_graph_use_bezier_sampling = 0x1,
    gmr_graph_enable_oscillator = 0x2,
    gmr_graph_multi_node = 0x4,
};
enum { gmr_node_curve = 0x1, gmr_node_manual_handles = 0x8 };

// Entries of a graph's evaluation cache.
enum {
    gmr_cache_oscillator_frequency = 0,
    gmr_cache_oscillator_amplitude,
    gmr_cache_oscillator_offset_x,
    gmr_cache_oscillator_offset_y,
    gmr_cache_start_value,
    gmr_cache_end_value,
    gmr_cache_first_control,
    gmr_cache_second_control,
    gmr_cache_entry_count,
};

typedef struct gmr_graph_node {
    float frame;
    float value;
    float left_handle_frame;
    float left_handle_value;
    float right_handle_frame;
    float right_handle_value;
    uint32_t flags;
    uint32_t index;  // position in the graph, rewritten by every renumbering
    uint32_t id;     // stable across sorting
} gmr_graph_node;

typedef struct gmr_graph {
    // Each entry holds one value in all four lanes for the four-wide evaluation of compiled
    // graphs; meaningless for graphs that are not compiled.
    alignas(16) float cache[gmr_cache_entry_count][4];
    uint32_t preset;
    uint32_t type;
    uint32_t easing_type;
    uint32_t next_node_id;
    gmr_bucket_array<gmr_graph_node> nodes;
    alignas(16) float oscillator_frequency;
    float oscillator_amplitude;
    float oscillator_offset_x;
    float oscillator_offset_y;
    uint32_t oscillator_type;
    uint32_t flags;
} gmr_graph;

struct gmr_graph_set {
    gmr_vector<gmr_graph> graphs;  // alignment 16
    uint32_t type;
    uint32_t color_interpolation_mode;  // 0 linear sRGB, 1 OKLCH, 2 HSL, 3 linear RGB
    int32_t color_ramp_id;              // (bitmap << 16) | row; bit 31: the set owns its row
    // One block holding the first node bucket of graphs given their default nodes when a library
    // was read; freed with the set's nodes (gmr_FreeGraphSetNodes). Null when there is none.
    void *node_block;
};

// How the editor names one graph; only `graph_index` and `set_index` are read here.
typedef struct gmr_graph_id {
    uint32_t editor_word;
    uint32_t type;  // above 100: no graph
    uint32_t graph_index;
    uint32_t set_index;
} gmr_graph_id;

void gmr_InitGraph(gmr_graph* graph, uint32_t node_bucket_size);
uint32_t gmr_AddGraphSet(gmr_effect_library* library, uint32_t set_type);
void gmr_AssignGlobalGraphs(gmr_effect_library* library, gmr_effect_descriptor* descriptor);
gmr_graph_set* gmr_GetGraphSet(gmr_effect_library* library, uint32_t set_index);
gmr_graph* gmr_GetAttributeGraph(const gmr_effect_descriptor* descriptor, uint32_t graph_index);
gmr_graph* gmr_GetTransformGraph(const gmr_effect_descriptor* descriptor, uint32_t graph_index);
uint32_t gmr_GetGraphSetIndexForType(const gmr_effect_descriptor* descriptor, uint32_t type_id);
gmr_graph* gmr_GetGraphById(gmr_effect_library* library, const gmr_graph_id* id);
void gmr_FreeGraphNodes(gmr_graph* graph);
void gmr_FreeGraphSetNodes(gmr_graph_set* set);
void gmr_CopyGraph(const gmr_graph* source, gmr_graph* destination, gmr_bool copy_identity);
void gmr_CopyGraphSet(const gmr_graph_set* source, gmr_graph_set* destination);

gmr_bool gmr_IsGlobalGraph(uint32_t type_id);
gmr_bool gmr_IsAngleGraph(const gmr_graph* graph);
gmr_bool gmr_IsEmitterAngleGraph(uint32_t type_id);
gmr_bool gmr_IsOvertimeDirectionGraph(uint32_t type_id);
gmr_bool gmr_IsColorGraph(uint32_t type_id);
gmr_bool gmr_IsScalarPropertyGraph(uint32_t type_id);
gmr_bool gmr_IsFactorGraph(const gmr_graph* graph);
gmr_bool gmr_IsGPUGraphRange(uint32_t type_id);
gmr_bool gmr_IsOverlengthGraph(const gmr_graph* graph);
gmr_bool gmr_IsOvertimeGraph(const gmr_graph* graph);
gmr_bool gmr_IsOvertimeMotionGraph(const gmr_graph* graph);
gmr_bool gmr_IsOvertimeGraphExceptNoiseResolution(uint32_t type_id);
gmr_bool gmr_IsOvertimeValueGraph(uint32_t type_id);
gmr_bool gmr_IsTransformGraph(uint32_t type_id);
gmr_bool gmr_IsNodeCurve(const gmr_graph_node* node);

// ---- Graph editing, evaluation, presets, compilation and colour ramps ----

// A (frame, value) pair: preset ranges and node lookups.
typedef struct gmr_graph_point {
    float frame;
    float value;
} gmr_graph_point;

// Easing types (a graph's `easing_type`). Any other value eases as Linear and has no name.
enum gmr_easing_type {
    gmr_easing_constant = 0,
    gmr_easing_ease_in_quad = 4,  // x^3, whatever the name says
    gmr_easing_ease_out_quad = 5,
    gmr_easing_ease_in_out_cubic = 6,
    gmr_easing_linear = 16,
    gmr_easing_smooth_step = 17,
    gmr_easing_ease_out_in_cubic = 18,
};

// Colour interpolation modes of a graph set (`color_interpolation_mode`).
enum {
    gmr_color_mode_linear_srgb = 0,
    gmr_color_mode_oklch = 1,
    gmr_color_mode_hsl = 2,
    gmr_color_mode_linear_rgb = 3,
};

#define gmr_GRAPH_PRESET_COUNT 41
#define gmr_MESSAGE_OSCILLATOR_ON_CONSTANT \
    "You cannot apply an oscillator to the graph when the easing type is Constant."

// Editing. Nodes stay sorted by frame with `index` equal to their position, and handles of
// nodes without manual handles sit a third of the way to each neighbour; node arguments must
// belong to the graph (a node that does not is ignored).
gmr_graph_node* gmr_AddGraphNode(gmr_graph* graph, const gmr_graph_node* node);  // null: frame taken
gmr_graph_node* gmr_AddGraphNodeValues(gmr_graph* graph, float frame, float value, uint32_t flags,
                                       float left_handle_frame, float left_handle_value,
                                       float right_handle_frame, float right_handle_value);
gmr_graph_node* gmr_AppendGraphNode(gmr_graph* graph, float frame, float value, uint32_t flags,
                                    float left_handle_frame, float left_handle_value, float right_handle_frame,
                                    float right_handle_value);
// Appends without sorting; the caller moves the node into place with gmr_MoveGraphNode.
gmr_graph_node* gmr_InsertGraphNode(gmr_graph* graph, float frame, float value);
void gmr_AddColorNodes(gmr_effect_descriptor* descriptor, float frame, gmr_vec3 color);
void gmr_RemoveGraphNode(gmr_graph* graph, gmr_graph_node* node);
gmr_bool gmr_SortGraphNodes(gmr_graph* graph);
void gmr_ReindexGraphNodes(gmr_graph* graph);
void gmr_FlipGraphValues(gmr_graph* graph);
gmr_graph_node* gmr_FindGraphNode(gmr_graph* graph, gmr_graph_point point);
// Moves a node, clamped, and returns the clamped place through frame and value; true when the
// node order changed (the node record then holds another node: find it again by id).
gmr_bool gmr_MoveGraphNode(gmr_graph* graph, gmr_graph_node* node, float* frame, float* value);
void gmr_UpdateGraphNodeNeighbours(gmr_graph* graph, gmr_graph_node* node);
void gmr_SetGraphNodeHandle(gmr_graph* graph, gmr_graph_node* node, gmr_bool left, float* frame, float* value);
gmr_bool gmr_SetGraphNodeManualHandles(gmr_graph_node* node);
void gmr_ClampGraphHandles(gmr_graph* graph);
void gmr_ClampGraphNodes(gmr_graph* graph);
// Editing steps the graph editor takes on its own: the automatic handles of the node at `index`
// (a third of the way to each neighbour, or half-way to a neighbour's manual handle); the four
// oscillator values copied into the evaluation cache, so that an oscillator edit shows before the
// graph is compiled again; and whether a preset's view reaches beyond its value range.
void gmr__auto_graph_node_handles(gmr_graph* graph, uint32_t index);
void gmr__cache_graph_oscillator(gmr_graph* graph);
gmr_bool gmr__graph_preset_view_differs(uint32_t preset);

// Evaluation and queries. Pure reads: any number of threads may evaluate one graph at once.
float gmr_GetGraphValueEased(const gmr_graph* graph, float position);
float gmr_GetGraphValueBezier(const gmr_graph* graph, float frame);
void gmr_GetEasingName(gmr_str32* out, uint32_t easing_type);
gmr_graph_node* gmr_GetGraphFirstNode(gmr_graph* graph);
float gmr_GetGraphFirstValue(const gmr_graph* graph);
float* gmr_GetGraphFirstValuePtr(gmr_graph* graph);
gmr_graph_node* gmr_GetGraphLastNode(gmr_graph* graph);
float gmr_GetGraphLastValue(const gmr_graph* graph);
float gmr_GetGraphNodeValue(const gmr_graph* graph, uint32_t index);  // 0 out of range
float gmr_GetGraphMaxValue(const gmr_graph* graph);
float gmr_GetHighestLoopLength(const gmr_effect_descriptor* descriptor);
float gmr_GetEffectDuration(gmr_effect_descriptor* effect, float step);

// Presets and defaults.
void gmr_GetGraphPresetMin(gmr_graph_point* out, uint32_t preset);
void gmr_GetGraphPresetMax(gmr_graph_point* out, uint32_t preset);
void gmr_GetGraphPresetViewMin(gmr_graph_point* out, uint32_t preset);
void gmr_GetGraphPresetViewMax(gmr_graph_point* out, uint32_t preset);
void gmr_GetGraphPresetIncrements(uint32_t preset, float* frame_step, float* value_step);
void gmr_GetColorInterpolationModeName(gmr_str32* out, uint32_t mode);
void gmr_ResetGraph(gmr_graph* graph, float value, uint32_t preset, gmr_bool add_nodes);
void gmr_ResetGraphNodes(gmr_graph* graph, float value, uint32_t preset, gmr_bool add_nodes);
void gmr_ResetGraphToValue(gmr_graph* graph, float value);
void gmr_ZeroOvertimeGraph(gmr_graph* graph);

// The colour spaces the HSL and OKLCH ramps are baked in, public so that an editor's colour picker
// shares their gamut. Colours are gamma-encoded sRGB; hue, saturation and lightness run 0..1.
// Greys (channel spread below 0.00001) give hue and saturation 0; a saturation below 0.00001
// gives grey. Only the OKLab to sRGB direction clamps its channels to 0..1.
gmr_vec3 gmr__rgb_to_hsl(float r, float g, float b);  // (hue, saturation, lightness)
gmr_vec3 gmr__hsl_to_rgb(gmr_vec3 hsl);
gmr_vec3 gmr__srgb_to_oklab(float r, float g, float b);  // (L, a, b)
gmr_vec3 gmr__oklab_to_srgb(float L, float a, float b);

// Compilation and colour ramps.
void gmr_CompileOvertimeGraph(gmr_graph* graph);
void gmr_CompileEffectOvertimeGraphs(gmr_effect_descriptor* descriptor, gmr_bool recurse);
gmr_bool gmr_UpdateColorRamp(gmr_effect_library* library, uint32_t set_index);  // true: a new private row
gmr_bool gmr_UpdateChildColorRamps(gmr_effect_descriptor* effect);
void gmr_UpdateChildColorRampIndexes(gmr_effect_descriptor* effect);
void gmr_RebuildColorRamps(gmr_effect_library* library);
void gmr_UpdateEmitterColorRampIndex(gmr_effect_descriptor* descriptor);
// Set kinds: gmr_graph_set_emitter for particle emitter sets, anything else for ribbon sets.
void gmr_CopyColorGraphs(const gmr_graph_set* source, gmr_graph_set* destination, uint32_t source_kind,
                         uint32_t destination_kind);
void gmr_CopyGraphTriple(const gmr_graph* source_red, const gmr_graph* source_green, const gmr_graph* source_blue,
                         gmr_graph* destination_red, gmr_graph* destination_green, gmr_graph* destination_blue);

// Emitter life (ms): resets the base life or life variation graph to one node and updates
// `max_life`.
void gmr_SetEmitterBaseLife(gmr_effect_descriptor* emitter, float life);
void gmr_SetEmitterLifeVariation(gmr_effect_descriptor* emitter, float life);


//-----------------------------------------------------------------------------
// [SECTION] Particle simulation
//-----------------------------------------------------------------------------

// A stage is one running instance of the simulation: effects added to it, their emitters,
// particle banks, ribbon buckets, GPU particle groups and per-layer sprite output. Its record is
// internal; hosts hold the pointer.
struct gmr_stage;

// Creation record of a stage: filled by gmr_InitStageSetup, edited by the host, copied whole.
typedef struct gmr_stage_setup {
    double update_time;             // ms of one warm-up tick; not positive or not finite: the default
    uint32_t max_particles;         // sprite capacity of each of the four layers
    uint32_t max_emitters;          // effect, emitter and ribbon-emitter slots
    uint32_t max_ribbons;
    uint32_t max_ribbon_segments;
    uint32_t ribbon_segment_count;
    uint32_t control_batch_size;    // particles per control work entry
    uint32_t reserved_count;
    uint8_t double_buffer_sprites;  // stage flag 0x2000
    uint8_t option_bits;            // shifted left by 7 into the stage flags
    uint8_t reserved_option;
    uint8_t sort_effects_by_depth;  // stage flag 0x80000
    uint64_t reserved_a;
    uint64_t reserved_b;
} gmr_stage_setup;

#define gmr_DEFAULT_UPDATE_TIME (1000.0 / 60.0)
#define gmr_DEFAULT_MAX_PARTICLES 5000u
#define gmr_DEFAULT_MAX_EMITTERS 1000u
#define gmr_DEFAULT_MAX_RIBBONS 32678u
#define gmr_DEFAULT_MAX_RIBBON_SEGMENTS 1000u
#define gmr_DEFAULT_CONTROL_BATCH_SIZE 4096u

// A running effect in a stage's effect list, with its depth sort key (farthest first).
typedef struct gmr_effect_list_entry {
    uint32_t index;
    float sort_key;
} gmr_effect_list_entry;

// The 416-byte GPU record of one running ribbon emitter: a renderer format, fixed byte for byte.
typedef struct gmr_gpu_emitter_state {
    uint64_t rotation;                // packed like a segment orientation
    uint32_t graph_index;             // first GPU graph record of the emitter
    uint32_t shader_type;             // ribbon_shader_type
    gmr_vec3 position;                // 0 unless relative
    float age;
    gmr_vec3 previous_position;       // 0 unless relative
    uint32_t morph_path_point_start;
    float noise[4];                   // frequency, speed, phase range, lock rate
    gmr_vec3 fixed_angle_normal;
    uint32_t path_point_count;
    uint32_t noise_word;              // (octaves << 4) | algorithm with ribbon noise
    float lag_time;
    float lag_span;
    uint32_t effect_word;
    float lag_positions[48];          // 16 x, 16 y, 16 z
    uint64_t lag_rotations[16];
} gmr_gpu_emitter_state;

// One ribbon segment (64 bytes): stored in its bucket and uploaded as is.
typedef struct gmr_ribbon_segment {
    gmr_vec3 position;
    float normalized_age;
    float base_width;
    uint32_t first_path_point;
    uint32_t flags;          // bit 0 alive, bit 1 relative to the emitter
    uint32_t previous_link;
    uint64_t orientation;
    uint32_t gpu_emitter;
    uint32_t shape_word;
    uint32_t intensity_word;
    uint32_t alpha_word;
    uint32_t uid;
    uint32_t effect_word;
} gmr_ribbon_segment;

typedef struct gmr_ribbon_path_point {
    float x, y, z, w;
} gmr_ribbon_path_point;

// The segment store's nine parallel arrays, one pointer each, in arena order.
typedef struct gmr_ribbon_segment_soa {
    gmr_ribbon_segment* segments;
    float* age;
    float* lifetime;
    float* random;
    float* image_frame;
    float* spare;
    float* grid_path_position;
    uint32_t* path_cycles;
    uint32_t* uid;
} gmr_ribbon_segment_soa;

// Ribbon emitters whose properties share a bucket key live in one bucket. The first 104 bytes
// are the constant block of the bucket's draw, so their offsets are fixed.
typedef struct gmr_ribbon_bucket {
    gmr_vec3 camera_position;
    uint32_t camera_pad;
    uint32_t segment_count;          // offset 16
    uint32_t mesh_steps;             // offset 20: ribbons per mesh
    uint32_t first_index;            // offset 24
    uint32_t first_vertex;
    uint32_t segments_in_range;
    uint32_t first_segment;
    uint32_t path_point_shift;       // offset 40
    uint32_t renderer_words[15];     // up to offset 104: the renderer's own
    uint32_t vertices_per_step;      // offset 104
    uint32_t triangles_per_step;
    uint32_t indexes_per_step;
    uint32_t mesh_reserved;
    uint32_t indexes_per_segment;
    uint32_t live_segments;
    uint32_t last_segment;
    uint32_t first_live_segment;
    uint32_t path_points_end;
    uint32_t path_points_start;
    uint32_t uid_counter;            // segments the bucket has made; numbers their uids
    gmr_soa_buffer segment_store;    // laid out over `segment_arrays`
    gmr_ribbon_segment_soa segment_arrays;
    gmr_vector<gmr_ribbon_path_point> path_points;
    gmr_vector<uint32_t> free_segments;
    gmr_vector<uint32_t> emitters[2];  // ribbon-emitter states, by the stage's list index
    gmr_vector<uint32_t> updated_emitters;
    gmr_storage_map<uint32_t> path_point_map;
} gmr_ribbon_bucket;

// Stage set-up, creation and lifetime. Every operation given a null stage does nothing.
gmr_stage_setup* gmr_InitStageSetup(gmr_stage_setup* setup, uint32_t variant);
// Null when memory cannot be had; nothing is registered then.
gmr_stage* gmr_CreateStage(const gmr_stage_setup* setup);
void gmr_ClearStage(gmr_stage* stage, gmr_bool free_particle_memory);
void gmr_ResetStage(gmr_stage* stage);
void gmr_FreeStage(gmr_stage* stage);
void gmr_WaitForStage(gmr_stage* stage);
void gmr_SetStageFlagBit1(gmr_stage* stage, gmr_bool on);
void gmr_SetEffectPosition(gmr_stage* stage, uint32_t effect, gmr_vec3 position);
void gmr_SetStageCamera(gmr_stage* stage, gmr_vec3 vector, gmr_vec3 position);
void gmr_SetStageSeed(gmr_stage* stage, uint64_t seed);

// Adding effects. Returns the effect-state index, or gmr_INVALID when no effect slot is free.
uint32_t gmr_AddEffectToStage(gmr_stage* stage, gmr_effect_descriptor* effect);
// Simulates the effect ahead by `milliseconds` at the start of the next update.
void gmr_AdvanceEffect(gmr_stage* stage, uint32_t effect, float milliseconds);

// Releases the particle banks given back under the paths of a moved item's emitters.
void gmr_FreeParticleBanks(gmr_stage* stage, gmr_effect_descriptor* item);
void gmr_FreeChildParticleBanks(gmr_stage* stage, gmr_effect_descriptor* item);

// Whether the stage's last update produced GPU work; for null, whether any registered stage's did.
gmr_bool gmr_StageHasGPUWork(gmr_stage* stage);

// ---- Advancing a stage ----

// Advances the stage by the milliseconds since the last call (negative or not finite: 0; a step
// is at most 240 ms). Runs on the calling thread for synchronous stages or when the library has
// no workers; otherwise the stage's own thread runs it and this returns at once (gmr_WaitForStage
// waits for it). A stage held by sprite-data recording is left as it is.
void gmr_UpdateStage(gmr_stage* stage, double elapsed_ms);


//-----------------------------------------------------------------------------
// [SECTION] Sprite output and stage queries
//-----------------------------------------------------------------------------

// One sprite as a renderer uploads it: 48 bytes, little-endian, fixed byte for byte.
typedef struct gmr_sprite_instance {
    gmr_vec3 position;        // world space, the sprite's centre
    float stretch;            // the stretch graph at the particle's life fraction x the effect's stretch
    uint32_t orientation_xy;  // quaternion x (bits 0-15), y (16-31): signed, component x 32767
    uint32_t orientation_zw;  // z (bits 0-15), w (16-31)
    uint32_t size;            // width (bits 0-15), height (16-31): world units x 511.984375
    uint32_t alignment;       // signed 8-bit x, y, z (bits 0-23), component x 127; 0 when unaligned
    uint32_t intensity;       // intensity x 255.9921875 (bits 0-15), gradient-map position x 255.9921875 (16-31)
    uint32_t color;           // curved alpha (0-7), alpha sharpness (8-15), colour-ramp position (16-23), each x 255
    uint32_t image_frame;     // GPU shape (bits 0-14), linked to the previous frame (bit 15), sprite properties (16-31)
    uint32_t captured_index;  // previous sprite (bits 0-27), its buffer (bit 30), loop seam (bit 31)
} gmr_sprite_instance;

#define gmr_SPRITE_LINKED 0x8000u
#define gmr_SPRITE_CAPTURED_BUFFER 0x40000000u
#define gmr_SPRITE_LOOP_SEAM 0x80000000u
#define gmr_SPRITE_INDEX_MASK 0x0FFFFFFFu

// Readers of a stage's output. The sprite queries wait for a running update first; layers above
// 3 give null or 0, and so does a null stage.
gmr_sprite_instance* gmr_GetStageSprites(gmr_stage* stage);
gmr_sprite_instance* gmr_GetLayerSprites(gmr_stage* stage, uint32_t layer);
uint32_t gmr_GetLayerSpriteCount(gmr_stage* stage, uint32_t layer);
// Sprites written by the last finished update.
uint32_t gmr_GetParticleCount(gmr_stage* stage);
gmr_effect_list_entry* gmr_GetStageActiveEffects(gmr_stage* stage, uint32_t* count);
// True while sprite-data recording holds the stage: its output is the recording's, not a frame
// to draw. A null stage is not held.
gmr_bool gmr_IsStageHeld(gmr_stage* stage);
// Bytes of the GPU-emitter array (416 per emitter slot) and of the ribbon segments (64 each).
uint64_t gmr_GetStageEmitterBufferSize(gmr_stage* stage);
uint64_t gmr_GetTotalEmitterBufferSize(void);
uint64_t gmr_GetStageRibbonSegmentsSize(gmr_stage* stage);

// Effect bounding boxes: with them on, every update leaves each running effect a box around the
// positions of all of its sprites. Off when a stage is created.
void gmr_SetStageEffectBounds(gmr_stage* stage, gmr_bool on);
// False when the effect is not running or its box is empty (no sprites, or bounds are off).
gmr_bool gmr_GetEffectBounds(gmr_stage* stage, uint32_t effect, gmr_vec3* out_min, gmr_vec3* out_max);


//-----------------------------------------------------------------------------
// [SECTION] Ribbons
//-----------------------------------------------------------------------------

// One bucket's draw, from gmr_GetNextRibbonBucketInfo. The running fields carry the walk from
// call to call: zero the record before the first call.
typedef struct gmr_ribbon_bucket_info {
    gmr_ribbon_bucket* bucket;
    uint32_t first_index;
    uint32_t first_vertex;
    uint32_t index_count;
    uint32_t vertex_count;
    uint32_t first_segment;
    uint32_t unused;
    uint32_t segment_total;     // segments in range x the bucket's segment count
    uint32_t index_offset;      // running
    uint32_t vertex_offset;     // running
    uint32_t segment_offset;    // running
    uint32_t path_point_total;  // running
} gmr_ribbon_bucket_info;

// Buffer sizes in bytes for the set-up capacities; a null stage gives 0. A vertex size of 0
// means 32. The totals sum the registered stages (0 with none).
uint64_t gmr_GetStageRibbonInstancesSize(gmr_stage* stage);
uint64_t gmr_GetStageRibbonIndexBufferSize(gmr_stage* stage);
uint64_t gmr_GetStageRibbonVertexBufferSize(gmr_stage* stage, uint32_t vertex_size);
uint64_t gmr_GetTotalRibbonSegmentsSize(void);
uint64_t gmr_GetTotalRibbonInstancesSize(void);
uint64_t gmr_GetTotalRibbonIndexBufferSize(void);
uint64_t gmr_GetTotalRibbonVertexBufferSize(uint32_t vertex_size);

// Live segments the last update counted ("Ribbons: %i" in the editor).
uint32_t gmr_GetRibbonCount(gmr_stage* stage);
// This step's path-point, segment and GPU-emitter bytes summed over the registered stages, each
// stage's update waited for; copied to `out`, which is returned.
gmr_ribbon_totals* gmr_GetTotalRibbonCounts(gmr_ribbon_totals* out);

// Walks the stage's buckets in storage order; false (and the walk rewound) after the last.
gmr_bool gmr_GetNextStageRibbonBucket(gmr_stage* stage, gmr_ribbon_bucket** bucket);
// The next bucket with live segments, its draw ranges stamped into its constant block; false
// (and the walk rewound) after the last. Waits for a running update.
gmr_bool gmr_GetNextRibbonBucketInfo(gmr_stage* stage, gmr_ribbon_bucket_info* info);
// Packs each uploading bucket's path points and segments back to back, in the order of the walk
// above, sets each bucket's path-point shift and copies every GPU emitter record (when
// `gpu_emitters` is given). Does nothing when either of the first two outputs is null.
void gmr_CopyStageRibbonData(gmr_stage* stage, gmr_ribbon_path_point* path_points, gmr_ribbon_segment* segments,
                             gmr_gpu_emitter_state* gpu_emitters);


//-----------------------------------------------------------------------------
// [SECTION] Sprite-data recording
//-----------------------------------------------------------------------------

// An effect baked into frames: run on a recording stage at a fixed frame rate, every sprite and
// ribbon segment it writes is stored, linked to the same particle's record of the frame before.
// The library keeps one gmr_sprite_data per effect in its `sprite_data` map, keyed by the
// effect's path hash. All layouts below are read by renderers and fixed byte for byte.

struct gmr_sprite_instance; // the 48-byte sprite (sprite output section)

// Parallel to every baked sprite or ribbon segment: the particle's uid, its age in whole
// recorded frames, and for sprites the emitter's record index written by the uid pass, for
// segments the ribbon emitter's properties index.
typedef struct gmr_sprite_capture {
    uint32_t uid;
    uint32_t age_steps;
    uint32_t emitter;
} gmr_sprite_capture;
static_assert(sizeof(gmr_sprite_capture) == 12, "12-byte capture records");

// One recorded frame (96 bytes, 24 words).
typedef struct gmr_sprite_data_frame {
    uint32_t layer_first[4];   // words 0-3: absolute index of each layer's first sprite
    uint32_t layer_count[4];   // words 4-7
    uint32_t loop_shift[4];    // words 8-11: word 9 + k counts loop-overrun sprites stored in front in layer k
    uint32_t sprite_count;     // word 12: sum of words 4-7
    uint32_t first_sprite;     // word 13: equal to word 0
    gmr_vec3 min_corner;       // words 14-16, filled by the renderer's bounds pass
    gmr_vec3 max_corner;       // words 17-19
    gmr_vec3 centre;           // words 20-22: (min + max) / 2, by the same pass
    float radius;              // word 23: half the box diagonal; 0 for a frame that showed nothing
} gmr_sprite_data_frame;
static_assert(sizeof(gmr_sprite_data_frame) == 96, "96-byte frame records");
static_assert(offsetof(gmr_sprite_data_frame, layer_count) == 16 && offsetof(gmr_sprite_data_frame, loop_shift) == 32 &&
                  offsetof(gmr_sprite_data_frame, sprite_count) == 48 && offsetof(gmr_sprite_data_frame, first_sprite) == 52 &&
                  offsetof(gmr_sprite_data_frame, min_corner) == 56 && offsetof(gmr_sprite_data_frame, max_corner) == 68 &&
                  offsetof(gmr_sprite_data_frame, centre) == 80 && offsetof(gmr_sprite_data_frame, radius) == 92,
              "frame words at their fixed places");

typedef struct gmr_ribbon_data_frame {
    uint32_t first_segment;
    uint32_t segment_start;    // the same index again
    uint32_t segment_count;
} gmr_ribbon_data_frame;
static_assert(sizeof(gmr_ribbon_data_frame) == 12, "12-byte ribbon frame records");

// A frame table. The animation manager keeps copies of it and fills the fields marked (manager).
typedef struct gmr_sprite_data_info {
    gmr_str64 name;                        // (manager)
    uint64_t path_hash;                    // never written by the library; the sprite-data file's `path_hash`
    uint32_t sprite_offset;                // (manager) first sprite in the manager's sprite list
    uint32_t compressed_frame_count;       // (manager)
    uint32_t real_frame_count;             // (manager)
    uint32_t frame_count;
    float animation_length;                // ms: frame count x frame length
    uint32_t sprite_count;
    uint32_t sprite_bytes;                 // sprite_count x 48
    gmr_vector<gmr_sprite_data_frame> frames;
    gmr_vector<gmr_ribbon_data_frame> ribbon_frames; // empty when the effect has no ribbons
    uint32_t animated_shape;               // (manager) an emitter animates a multi-frame image
    uint32_t flags;                        // (manager) copy of sprite_data_flags
    uint32_t segment_count;
    uint32_t ribbon_bytes;                 // real: segments x 80; compressed: the buffer's bytes; manager: segments x 64
    uint32_t segment_offset;               // (manager) first segment in the manager's segment list
    uint32_t path_point_offset;            // (manager) first path point in the manager's list
    gmr_vector<uint32_t> emitter_segment_counts; // (manager) per frame and ribbon emitter, frame-major
    uint32_t ribbon_emitter_offset;        // (manager) first record in the manager's ribbon-emitter list
    uint32_t ribbon_emitter_count;         // (manager)
} gmr_sprite_data_info;
static_assert(offsetof(gmr_sprite_data_info, path_hash) == 72 && offsetof(gmr_sprite_data_info, sprite_offset) == 80 &&
                  offsetof(gmr_sprite_data_info, frame_count) == 92 && offsetof(gmr_sprite_data_info, animation_length) == 96 &&
                  offsetof(gmr_sprite_data_info, sprite_bytes) == 104 && offsetof(gmr_sprite_data_info, frames) == 112 &&
                  offsetof(gmr_sprite_data_info, ribbon_frames) == 136 && offsetof(gmr_sprite_data_info, animated_shape) == 160 &&
                  offsetof(gmr_sprite_data_info, segment_count) == 168 && offsetof(gmr_sprite_data_info, path_point_offset) == 180 &&
                  offsetof(gmr_sprite_data_info, emitter_segment_counts) == 184 &&
                  offsetof(gmr_sprite_data_info, ribbon_emitter_count) == 212 && sizeof(gmr_sprite_data_info) == 216,
              "info fields in their order");

// The array-pointer blocks of the sprite and ribbon SoA buffers, in arena order.
typedef struct gmr_sprite_data_arrays {
    gmr_sprite_instance *sprites;      // 48-byte baked sprites
    gmr_sprite_capture *captures;
    float *weights;                    // interpolation weights
} gmr_sprite_data_arrays;

typedef struct gmr_ribbon_data_arrays {
    gmr_ribbon_segment *segments;      // 64-byte segments
    gmr_sprite_capture *captures;
    float *weights;
} gmr_ribbon_data_arrays;

// A zeroed record is empty. Without compression the compressed buffers share the real ones'
// arenas (their headers and pointer blocks are copies), so an arena is released once.
typedef struct gmr_sprite_data {
    float playback_speed;
    gmr_sprite_data_info real_info;
    gmr_sprite_data_info compressed_info;  // what playback uses
    gmr_soa_buffer real_sprites;
    gmr_sprite_data_arrays real_sprite_arrays;
    gmr_soa_buffer compressed_sprites;
    gmr_sprite_data_arrays compressed_sprite_arrays;
    gmr_soa_buffer real_ribbons;
    gmr_ribbon_data_arrays real_ribbon_arrays;
    gmr_soa_buffer compressed_ribbons;
    gmr_ribbon_data_arrays compressed_ribbon_arrays;
    gmr_vector<gmr_ribbon_path_point> path_points;
    gmr_vector<int32_t> morph_path_starts;   // by ribbon-properties index; -1 where not recorded
    uint32_t reserved_word;
    uint8_t reserved_byte;
} gmr_sprite_data;

// Progress of a recording, written atomically to the caller's int while it runs.
enum gmr_sprite_data_progress {
    gmr_sprite_data_progress_counting = 0,
    gmr_sprite_data_progress_baking = 1,
    gmr_sprite_data_progress_linking_sprites = 2,
    gmr_sprite_data_progress_linking_ribbons = 3,
    gmr_sprite_data_progress_compressing_sprites = 4,
    gmr_sprite_data_progress_compressing_ribbons = 5,
    gmr_sprite_data_progress_done = 6,
};
#define gmr_SPRITE_DATA_PROGRESS_COUNTING_LABEL "Calculating Frames"
#define gmr_SPRITE_DATA_PROGRESS_BAKING_LABEL "Baking Sprite Data"
#define gmr_SPRITE_DATA_PROGRESS_LINKING_SPRITES_LABEL "Linking up sprites"
#define gmr_SPRITE_DATA_PROGRESS_LINKING_RIBBONS_LABEL "Linking up ribbons"
#define gmr_SPRITE_DATA_PROGRESS_COMPRESSING_SPRITES_LABEL "Compressing Sprite Frames"
#define gmr_SPRITE_DATA_PROGRESS_COMPRESSING_RIBBONS_LABEL "Compressing Ribbon Frames"
// The label a host shows for a progress code; null for 6 (the bar is full) and unknown codes.
const char *gmr_SpriteDataProgressLabel(int progress);

// Records `effect` on `stage` (a stage kept for recording: it is reset, run and cleared, and
// held from gmr_UpdateStage meanwhile) into `sprite_data`, or, when that is null, into the
// library's record for the effect. `frame_rate` is frames per second; one that is not positive
// and finite is replaced by the settings' clamped rate. Runs on the calling thread; the caller
// must not read the sprite data or the settings until it returns.
void gmr_RecordSpriteData(gmr_effect_descriptor *effect, gmr_sprite_data_settings *settings, gmr_sprite_data *sprite_data,
                          gmr_stage *stage, float frame_rate, gmr_vec3 camera_position);
// The same, writing the progress codes to `progress` (may be null) for a host that polls it.
void gmr__record_sprite_data(gmr_stage *stage, gmr_effect_descriptor *effect, gmr_sprite_data_settings *settings,
                             gmr_sprite_data *sprite_data, float frame_rate, gmr_vec3 camera_position, int *progress);
// Frees every buffer and table of the record (a shared arena once) and zeroes it; the record
// itself stays. Null does nothing.
void gmr_FreeSpriteData(gmr_sprite_data *sprite_data);
// The baked sprite data the library keeps for an effect, dropped when the effect moves or goes:
// `stage` (the one that may be playing it; null for none) is waited for, then the record under
// the item's path hash is freed and taken out of the library's map. An item without a record,
// or not a descriptor of a library, is left alone. The tree form does the same for the item and
// for every effect inside it, through folders.
void gmr_FreeEffectSpriteData(gmr_stage *stage, gmr_effect_descriptor *item);
void gmr_FreeEffectTreeSpriteData(gmr_stage *stage, gmr_effect_descriptor *item);

//-----------------------------------------------------------------------------
// [SECTION] Animation manager
//-----------------------------------------------------------------------------

// Plays recorded sprite data back. Effects are added once: their compressed sprites, ribbon
// segments, path points, emitter records, shapes and colour ramps are copied into flat lists a
// renderer uploads as they are. Instances place an added effect at a position and time; each
// update picks every active instance's frame and rebuilds the small per-frame lists (render
// instances, sprite and ribbon offsets, bucket offsets). The manager owns copies of everything,
// so the sprite data may be freed once added. It has no lock: one thread calls it.

// One playback of an added effect, 64 bytes. Each update copies the active instances byte for
// byte into the render-instance list, so this is also a renderer format.
typedef struct gmr_animation_instance {
    gmr_vec3 position;
    float scale;                    // 1.0 when added
    uint32_t sprite_count;          // in the current frame
    uint32_t ribbon_segment_count;  // in the current frame
    uint32_t frame_count;
    uint32_t first_sprite;          // of the current frame, in the manager's sprite list
    uint32_t first_ribbon_segment;  // of the current frame, in the manager's segment list
    uint32_t info_index;            // of the effect's sprite-data info in the manager's map
    float time;                     // ms, set by the caller
    float length;                   // ms
    uint32_t zero;
    uint32_t flags;                 // the recording's `sprite_data_flags`
    uint32_t reserved[2];
} gmr_animation_instance;

// One particle emitter of the added effects, 32 bytes; sprites name theirs in the high half of
// their image-frame word.
typedef struct gmr_animation_emitter_properties {
    float image_handle_x;
    float image_handle_y;
    uint32_t color_ramp;       // (bitmap << 16) | row in the manager's ramp store
    uint32_t flags;            // the emitter's property flags | its sprite-property flags
    uint32_t first_gpu_shape;  // of the emitter's shape
    float frame_count;         // animation frames of the shape
    uint32_t sprite_words[2];  // the last two words of the sprite properties
} gmr_animation_emitter_properties;

// One ribbon emitter of the added effects, 68 bytes.
typedef struct gmr_animation_ribbon_emitter {
    uint32_t segment_count;          // `ribbon_segment_count`
    uint32_t sampled_segment_count;  // path emitters: times the set's path steps
    uint32_t one;
    uint32_t shader_type;
    uint32_t color_ramp;             // (bitmap << 16) | row in the manager's ramp store
    uint32_t zero;
    float frame_count;               // animation frames of the shape
    uint32_t first_gpu_shape;
    uint32_t property_flags;
    uint32_t gpu_emitter;            // the emitter's records in the global GPU graph buffer
    uint32_t bucket;                 // the manager's bucket of this segment count
    uint32_t morph_path_start;       // in the manager's path points; gmr_INVALID when none
    float noise_frequency;
    float noise_speed;
    float noise_phase_range;
    float noise_lock_rate;
    uint32_t noise_word;             // with ribbon noise: (octaves << 4) | algorithm; else 0
} gmr_animation_ribbon_emitter;

// The ribbon emitters of one segment count, 40 bytes: the meshes drawn for them this frame.
typedef struct gmr_animation_ribbon_bucket {
    uint32_t segment_count;
    uint32_t zero;
    uint32_t mesh_segment_count;  // the segment count again
    uint32_t mesh_steps;          // 1
    uint32_t max_ribbon_segments; // over all frames: the sum of each emitter's largest frame
    uint32_t frame_segment_count; // this frame
    uint32_t first_segment;       // this frame
    uint32_t first_index;
    uint32_t first_vertex;
    uint32_t unused;
} gmr_animation_ribbon_bucket;

// What a renderer sizes its buffers and draws from, 48 bytes; counts and sizes follow the last
// update (gmr_UpdateAnimationManagerBufferSizes recomputes them from the lists).
typedef struct gmr_animation_draw_info {
    uint64_t sprite_bytes;                  // of every added effect
    uint32_t offset_count;
    uint32_t instance_count;
    uint64_t offsets_size_in_bytes;
    uint64_t instances_size_in_bytes;
    uint32_t sprite_total;                  // drawn this frame
    uint32_t ribbon_offset_count;
    uint32_t ribbon_offsets_size_in_bytes;
    uint32_t ribbon_segment_total;          // drawn this frame
} gmr_animation_draw_info;

// Flags of the manager.
enum {
    gmr_animation_animated_shapes = 0x1,  // an active instance's effect animates a multi-frame shape
    gmr_animation_default_flags = 0x2,
};
#define gmr_ANIMATION_UPDATE_FREQUENCY 60.0f

// The manager record (tag kind 3, "animation_mananger", spelled so). Hosts read its lists; only
// the functions below change them.
typedef struct gmr_animation_mananger {
    gmr_object_tag tag;
    gmr_vector<gmr_sprite_instance> sprites;         // every added effect back to back, alignment 16
    gmr_vector<gmr_animation_instance> instances;
    gmr_vector<uint32_t> active_instances[2];        // capacity: the list capacity given at creation
    gmr_vector<uint32_t> free_instances;
    gmr_vector<gmr_animation_instance> render_instances;
    gmr_vector<uint32_t> sprite_offsets;             // end of each render instance's sprites
    gmr_vector<gmr_animation_emitter_properties> emitter_properties;
    gmr_storage_map<gmr_sprite_data_info> sprite_data;  // by the effect's path hash
    gmr_storage_map<gmr_image_data> shapes;          // by image hash
    uint32_t current_buffer;                         // the current active list
    gmr_animation_draw_info draw_info;
    gmr_storage_map<uint32_t> color_ramp_map;        // ramp hash -> (bitmap << 16) | row
    gmr_vector<gmr_color_ramp_bitmap> color_ramp_bitmaps;
    uint32_t next_color_ramp_slot;
    uint32_t flags;
    float update_frequency;                          // frames per second
    gmr_vector<uint32_t> ribbon_offsets;             // end of each render instance's segments
    gmr_vector<gmr_ribbon_segment> ribbon_segments;
    gmr_vector<gmr_ribbon_path_point> ribbon_path_points;
    gmr_vector<gmr_animation_ribbon_emitter> ribbon_emitters;
    gmr_vector<gmr_animation_ribbon_bucket> ribbon_buckets;  // one per distinct segment count
} gmr_animation_mananger;

// (10, 100000) allows 10 instances and reserves room for 100,000 sprites. Null when memory
// cannot be had.
gmr_animation_mananger* gmr_CreateAnimationManager(uint32_t list_capacity, uint32_t sprite_capacity);
// Null and anything that is not a manager are ignored.
void gmr_FreeAnimationManager(gmr_animation_mananger* manager);
// Empties every list and map and frees the copied tables and ramp bitmaps; the manager stays
// usable with its capacities.
void gmr_ClearAnimationManager(gmr_animation_mananger* manager);
// Copies the shapes of every emitter below the item into the manager, by image hash.
void gmr__add_effect_shapes_to_animation_manager(gmr_animation_mananger* manager, gmr_effect_descriptor* item);
// Adds an effect's recorded sprite data. With no sprite data the library's record of the effect
// is used, recorded on the stage first (at the manager's frequency) when the library holds none.
// Adding an effect again replaces its info and appends its sprites again.
void gmr_AddEffectSpriteDataToAnimationManager(gmr_animation_mananger* manager, gmr_effect_descriptor* effect,
                                               gmr_stage* stage, gmr_vec3 camera_position,
                                               gmr_sprite_data* sprite_data);
// The same in two parts, for a host that keeps the copy off its interface thread. The first reads
// the effect (its emitter records, colour ramps, shapes and settings) and the library's map of
// recordings, and takes a shallow copy of the recording's record: it runs where the effect may be
// read. The second copies the recorded sprites and segments into the manager and reads nothing but
// the recording's lists and the manager, so it may run on another thread as long as nothing frees
// that recording or touches the manager meanwhile. Begin answers false (nothing to finish) when
// there is no recording to add; a begun load is finished or abandoned exactly once.
typedef struct gmr_sprite_data_load {
    uint64_t path_hash;
    gmr_sprite_data recording; // shallow: its lists are the recording's
    gmr_sprite_data_info info;
    gmr_vector<uint32_t> emitter_table;
    gmr_vector<uint32_t> ribbon_table;
    uint32_t ok;
} gmr_sprite_data_load;
bool gmr__begin_effect_sprite_data(gmr_animation_mananger* manager, gmr_effect_descriptor* effect, gmr_stage* stage,
                                   gmr_vec3 camera_position, gmr_sprite_data* sprite_data, gmr_sprite_data_load* load);
void gmr__finish_effect_sprite_data(gmr_animation_mananger* manager, gmr_sprite_data_load* load);
void gmr__abandon_effect_sprite_data(gmr_sprite_data_load* load);
// The new instance's index, or gmr_INVALID when the active list is full or no effect with that
// path hash was added.
uint32_t gmr_AddAnimationInstance(gmr_animation_mananger* manager, uint64_t path_hash, uint32_t start_frame);
// Invalid indexes are ignored.
void gmr_SetAnimationInstancePosition(gmr_animation_mananger* manager, uint32_t instance, gmr_vec3 position);
// Picks each active instance's frame from its time and rebuilds the per-frame lists. A length of
// 0, or a negative or non-finite time, shows frame 0; past the last frame playback wraps to 0.
void gmr_UpdateAnimationManager(gmr_animation_mananger* manager);
void gmr_UpdateAnimationManagerBufferSizes(gmr_animation_mananger* manager);
gmr_bool gmr_AnimationManagerHasRibbons(const gmr_animation_mananger* manager);
// Rebuilds `shapes` (emptied first, memory kept) over the manager's shapes.
void gmr_BuildAnimationManagerGPUShapes(gmr_animation_mananger* manager, gmr_gpu_shapes* shapes,
                                        gmr_gpu_shape_callback callback);

// Read-only views of the lists as the last update and the last added effect left them. A null
// manager gives 0 and null.
gmr_animation_draw_info gmr_GetAnimationDrawInfo(const gmr_animation_mananger* manager);
gmr_animation_emitter_properties* gmr_GetAnimationEmitterProperties(gmr_animation_mananger* manager);
uint32_t gmr_GetAnimationEmitterPropertiesCount(const gmr_animation_mananger* manager);
uint32_t gmr_GetAnimationEmitterPropertiesSizeInBytes(const gmr_animation_mananger* manager);
uint32_t gmr_GetAnimationInstancesSizeInBytes(const gmr_animation_mananger* manager);
uint32_t gmr_GetAnimationOffsetsSizeInBytes(const gmr_animation_mananger* manager);
uint32_t gmr_GetAnimationRibbonOffsetsSizeInBytes(const gmr_animation_mananger* manager);
gmr_ribbon_segment* gmr_GetAnimationRibbonSegments(gmr_animation_mananger* manager);
uint32_t gmr_GetAnimationRibbonSegmentsSizeInBytes(const gmr_animation_mananger* manager);
gmr_animation_ribbon_emitter* gmr_GetAnimationRibbonEmitters(gmr_animation_mananger* manager);
uint32_t gmr_GetAnimationRibbonEmittersSizeInBytes(const gmr_animation_mananger* manager);
gmr_ribbon_path_point* gmr_GetAnimationRibbonInstances(gmr_animation_mananger* manager);
uint32_t gmr_GetAnimationRibbonInstancesSizeInBytes(const gmr_animation_mananger* manager);
uint32_t gmr_GetAnimationRibbonSegmentTotal(const gmr_animation_mananger* manager);
uint32_t gmr_GetAnimationBillboardCount(const gmr_animation_mananger* manager);



//-----------------------------------------------------------------------------
// [SECTION] Library files
//-----------------------------------------------------------------------------

#include <stdio.h>

// Load results of packages and effect libraries: one bit per failure. Every bit but 2048 has a
// fixed text, ending in a line feed, shown wherever the flags reach a user; 2048 has none.
enum gmr_error_flags : uint32_t {
    gmr_error_flag_none = 0,
    gmr_error_flag_incorrect_package_format = 1,
    gmr_error_flag_data_not_loaded = 2,
    gmr_error_flag_could_not_add_shape = 4,
    gmr_error_flag_error_loading_shapes = 8,
    gmr_error_flag_some_data_not_loaded = 16,
    gmr_error_flag_unable_to_open_file = 32,
    gmr_error_flag_unable_to_read_file = 64,
    gmr_error_flag_wrong_file_size = 128,
    gmr_error_flag_invalid_format = 256,
    gmr_error_flag_no_inventory = 512,
    gmr_error_flag_invalid_inventory = 1024,
    gmr_error_flag_old_format_converted = 2048,
    // The text opens more effects and emitters than one load builds (gmr_GetLoadItemBound):
    // nothing of it was read.
    gmr_error_flag_too_many_items = 4096,
};

#define GMR_ERROR_FLAG_COUNT 13u
// Text of bit i (1 << i); bit 2048's is empty.
extern const char *const gmr_error_flag_texts[GMR_ERROR_FLAG_COUNT];
// The text of one bit; "" for a value that is not exactly one known bit.
const char *gmr_GetErrorFlagText(uint32_t flag);

// Printed by gmr__open_file when a file cannot be opened.
#define GMR_OPEN_FAILED_FORMAT "strerror_s says open failed: %s\n"
#define GMR_OPEN_FAILED_NO_MESSAGE "Error retrieving error message\n"

// Opens a file with a C mode string; on failure prints the system's reason and returns null.
FILE *gmr__open_file(const char *path, const char *mode);

// Package container: a 64-byte header, the entries' bytes back to back, then an inventory that
// names every entry and says where its bytes lie. All integers are little-endian.
#define GMR_PACKAGE_MAGIC 0x21524D47u           // "GMR!"
#define GMR_PACKAGE_INVENTORY_MAGIC 0x21564E49u // "INV!"
#define GMR_PACKAGE_VERSION 4u
#define GMR_PACKAGE_HEADER_SIZE 64u
#define GMR_PACKAGE_NAME_CAPACITY 512u
// Name length, size and offset: the smallest inventory record an entry can have.
#define GMR_PACKAGE_MIN_INVENTORY_ENTRY 20u
// The creator value that sprite-data packages carry.
#define GMR_PACKAGE_CREATOR_SPRITE_DATA 48u
// Package flag: entries are copied out of the package's own image, not read from its file.
#define GMR_PACKAGE_FLAG_IN_MEMORY 1u

struct gmr_package_header {
    uint32_t magic;
    uint32_t version;
    uint64_t reserved;
    uint64_t inventory_offset;
    uint64_t creator; // kept, never interpreted
    uint64_t reserved_tail[4];
};
static_assert(sizeof(gmr_package_header) == GMR_PACKAGE_HEADER_SIZE, "the header is stored as it is laid out");

struct gmr_package_entry {
    char name[GMR_PACKAGE_NAME_CAPACITY]; // NUL-terminated
    uint32_t name_length;                 // name bytes stored, counting the terminator
    uint64_t offset;                      // absolute position of the bytes in the package
    uint64_t size;
    gmr_stream data; // loaded when it holds exactly `size` bytes
};

struct gmr_package {
    gmr_object_tag tag; // kind 6
    gmr_stream path;    // a C string; empty for packages that only live in memory
    gmr_package_header header;
    uint32_t inventory_magic;
    uint32_t entry_count;
    gmr_storage_map<gmr_package_entry> entries; // in order of first insertion
    uint64_t data_size;                         // bytes of the package at the last load
    gmr_stream *data; // the whole image after a load from memory; empty after one from a file
    uint32_t flags;
};

// path may be empty. Null when memory is exhausted.
gmr_package *gmr_CreatePackage(const char *path);
// Copies the entry in, keyed by its name; the package takes over the entry's data buffer. A name
// already present keeps its place and takes the new data. Null when memory is exhausted.
gmr_package_entry *gmr_AddPackageEntry(gmr_package *package, const gmr_package_entry *entry);
gmr_bool gmr_PackageHasEntry(gmr_package *package, const char *name);
// The entry with its bytes loaded, or null when absent or its bytes cannot be had.
gmr_package_entry *gmr_GetPackageEntry(gmr_package *package, const char *name);
// 0, or one gmr_error_flags bit. Given a freshly created package; a failed load leaves it safe
// to free.
uint32_t gmr_LoadPackage(const char *path, gmr_package *package);
uint32_t gmr_LoadPackageFromMemory(gmr_stream *stream, gmr_package *package);
// Replaces the file at the package's path only once the whole new file is safely written; on
// any failure the old file stays and the result is false.
gmr_bool gmr_SavePackage(gmr_package *package);
// A new stream, owned by the caller, holding the complete image; null for wrong magics.
gmr_stream *gmr_SavePackageToMemory(gmr_package *package);
void gmr_FreePackage(gmr_package *package);

// Typed key=value records: settings files and the keys of the library's text form.
enum gmr_data_type : uint32_t {
    gmr_data_type_string = 0,
    gmr_data_type_int = 1,
    gmr_data_type_uint = 2,
    gmr_data_type_float = 3,
    gmr_data_type_unused = 4,
    gmr_data_type_bool = 5,
    gmr_data_type_color = 6,
    gmr_data_type_uint64 = 7,
    gmr_data_type_float3 = 8,
    gmr_data_type_float2 = 9,
    gmr_data_type_property_graph = 10,
    gmr_data_type_transform_graph = 11,
};

// Only the fields of the record's type carry meaning; the string of a non-string record is empty.
struct gmr_data_entry {
    uint32_t type; // gmr_data_type
    gmr_str64 key;
    gmr_str512 string_value;
    int32_t int_value;
    uint32_t color_value;
    uint8_t bool_value;
    float float_value;
};

// Each stores a fresh record of its type under the key, replacing a record of that key in its
// place. Nothing is stored (result 0) for a key that is empty, longer than 63 characters or holds
// "=" or a line break, or for a string longer than 511 characters or holding a line break once
// its trailing CR, LF and NUL characters are removed: such records would not read back.
gmr_bool gmr_SetDataEntryString(gmr_storage_map<gmr_data_entry> *map, const char *key, const char *text);
gmr_bool gmr_SetDataEntryInt(gmr_storage_map<gmr_data_entry> *map, const char *key, int32_t value);
gmr_bool gmr_SetDataEntryFloat(gmr_storage_map<gmr_data_entry> *map, const char *key, float value);
gmr_bool gmr_SetDataEntryBool(gmr_storage_map<gmr_data_entry> *map, const char *key, bool value);
gmr_bool gmr_SetDataEntryColor(gmr_storage_map<gmr_data_entry> *map, const char *key, uint32_t value);

// Lookups by key; an absent key gives 0, 0.0 and "" (get_by_name gives null).
gmr_bool gmr__has_setting(gmr_storage_map<gmr_data_entry> *map, const char *key);
uint32_t gmr__get_setting_color(gmr_storage_map<gmr_data_entry> *map, const char *key);
float gmr__get_setting_float(gmr_storage_map<gmr_data_entry> *map, const char *key);
const char *gmr__get_setting_string(gmr_storage_map<gmr_data_entry> *map, const char *key);

// Reads key=value lines; only keys the dictionary knows, of types 0, 1, 3, 5 and 6, replace their
// records. False (the map untouched) when the file cannot be read.
gmr_bool gmr_LoadSettingsFile(gmr_data_type_dictionary *dictionary, gmr_storage_map<gmr_data_entry> *map, const char *path);
// The same reading over bytes in memory (the file reader reads the file and hands it here).
// False only without a dictionary or map, or with null data of a non-zero size.
gmr_bool gmr_LoadSettingsFromMemory(gmr_data_type_dictionary *dictionary, gmr_storage_map<gmr_data_entry> *map,
                                    const void *data, uint64_t size);
// One line per record in map order; the old file stays unless the new one was written whole.
gmr_bool gmr_SaveSettingsFile(gmr_storage_map<gmr_data_entry> *map, const char *path);
// The same lines as a text stream (its size counts the terminator); null when a record does not
// fit its line or memory ran out. The caller frees it with gmr_FreeStream.
gmr_stream *gmr_SaveSettingsToMemory(gmr_storage_map<gmr_data_entry> *map);

// Writes a new version of a file without ever leaving a partial one in its place: the bytes go to
// a temporary beside the target, and only when every write, the flush, the sync and the close
// succeeded is the temporary renamed over the target. Any failure removes the temporary and keeps
// the old file.
//
// Saves run at disk speed: write-back of the new file starts while it is still being written, and
// the old file's blocks are freed on a background thread after the rename rather than inside it.
// The new file and its folder are still synced before the replacement counts as done.
struct gmr_file_replacement {
    FILE *file;
    char *temporary_path; // from the library allocator
    const char *target_path;
    uint64_t written;        // bytes handed to the file so far
    uint64_t writeback_from; // start of the range whose write-back has not been started yet
    bool failed;
};

// Whether the target may be replaced: true when there is no file yet; for a file, its write bits
// decide, for the superuser too (see gmr__begin_file_replacement).
bool gmr__may_replace_file(const char *path);
// Creates the temporary; false (after the open message) when it cannot be made or the target may
// not be replaced (gmr__may_replace_file). The temporary takes the target's mode, and its owner
// where the system allows, so the finished file keeps them.
bool gmr__begin_file_replacement(gmr_file_replacement *replacement, const char *target_path);
// The same for a file that copies `original_path` (a library's recovery copy): the new file gets
// the original's permission bits (its owner may always read it) and, where the system allows,
// its group, never more than the original gives; without an original file on disk, the owner
// alone may read and write it. The target's own bits are not asked: the copy is the writer's.
bool gmr__begin_copy_replacement(gmr_file_replacement *replacement, const char *target_path, const char *original_path);
// Appends bytes; a short write marks the replacement failed and later writes do nothing.
void gmr__write_replacement(gmr_file_replacement *replacement, const void *bytes, uint64_t size);
// Finishes: true when the target now holds exactly the bytes written.
bool gmr__finish_file_replacement(gmr_file_replacement *replacement);

// Key dictionaries of the text form.
#define GMR_DATA_TYPE_KEY_COUNT 329u
#define GMR_GRAPH_TYPE_NAME_COUNT 102u

// Empties the dictionary, registers every key of the library's text form with its type and sets
// initialised to 1 (left 0 when memory ran out).
void gmr_InitialiseDataTypeDictionary(gmr_data_type_dictionary *dictionary);
// Writes the key of a graph type id into out (the empty string for an id without one) and
// returns its characters.
const char *gmr_GetGraphTypeName(gmr_str64 *out, uint32_t graph_type);

// ---- Library text form: writers, properties by key and the reader ----

// The entry of a library package that holds the library as text.
#define GMR_LIBRARY_TEXT_ENTRY "data.txt"

// Section codes of the text form: a line of digits alone opens or closes a section.
enum gmr_text_section : uint32_t {
    gmr_section_effect = 16776960,
    gmr_section_effect_end = 16776961,
    gmr_section_emitter = 16776962,
    gmr_section_emitter_end = 16776963,
    gmr_section_graph_nodes = 16776964,
    gmr_section_graph_nodes_end = 16776965,
    gmr_section_shapes = 16776966,
    gmr_section_shapes_end = 16776967,
    gmr_section_animation = 16776968,
    gmr_section_animation_end = 16776969,
    gmr_section_library_end = 16776972,
    gmr_section_folder = 16776973,
    gmr_section_folder_end = 16776974,
    gmr_section_preview_camera = 16776975,
    gmr_section_preview_camera_end = 16776976,
    gmr_section_sprite_data = 16776979,
    gmr_section_sprite_data_end = 16776980,
    gmr_section_frame = 16776981,
    gmr_section_frame_end = 16776982,
    gmr_section_frame_layers = 16776983,
    gmr_section_frame_layers_end = 16776984,
    gmr_section_ribbon_emitter = 16776985,
    gmr_section_ribbon_emitter_end = 16776986,
    gmr_section_graph_settings = 16776987,
    gmr_section_graph_settings_end = 16776988,
    gmr_section_path_nodes = 16776989,
    gmr_section_path_nodes_end = 16776990,
    gmr_section_ribbon_frame = 16776991,
    gmr_section_ribbon_frame_end = 16776992,
    gmr_section_value = 16776993,
    gmr_section_value_end = 16776994,
    gmr_section_forces = 16776995,
    gmr_section_forces_end = 16776996,
    gmr_section_force_graph_nodes = 16776997,
    gmr_section_force_graph_nodes_end = 16776998,
    gmr_section_force_graph_settings = 16776999,
    gmr_section_force_graph_settings_end = 16777000,
    gmr_section_second_path = 16777001,
    gmr_section_second_path_end = 16777002,
};

// Printed to standard output, with the key, when a graph line names no graph.
#define GMR_GRAPH_INDEX_INVALID_FORMAT "%s graph index was found to be invalid.\n"
// Printed when a load refuses a text of too many items: the file (or GMR_TEXT_IN_MEMORY_NAME),
// the effects and emitters it opens, and the most the load builds.
#define GMR_TOO_MANY_ITEMS_FORMAT "%s: the library text opens %u effects and emitters; one load builds at most %u.\n"
#define GMR_TEXT_IN_MEMORY_NAME "library in memory"
#define GMR_DATA_TYPE_INVALID_FORMAT "%s data type was found to be invalid.\n"
#define GMR_PROPERTY_GRAPH_INDEX_INVALID_FORMAT "%s property graph index was found to be invalid.\n"

// Writers of the pieces of the library text; each appends whole lines to the stream. The host
// composes a library's text from them in the order the reader expects.
void gmr_StreamEffectProperties(gmr_effect_descriptor *effect, gmr_stream *stream);
void gmr_StreamEmitterProperties(gmr_effect_descriptor *emitter, gmr_emitter_properties *properties,
                                 gmr_emitter_motion_properties *motion, uint32_t state_flags, uint32_t property_flags,
                                 gmr_stream *stream);
void gmr_StreamRibbonEmitterProperties(gmr_effect_descriptor *ribbon_emitter, gmr_emitter_properties *properties,
                                       gmr_ribbon_emitter_properties *ribbon, uint32_t state_flags, uint32_t ribbon_flags,
                                       gmr_stream *stream);
void gmr_StreamPathProperties(gmr_emitter_path *path, gmr_stream *stream);
// Nothing for a path without control points.
void gmr_StreamPathNodes(gmr_emitter_path *path, gmr_stream *stream);
void gmr_StreamForces(gmr_effect_descriptor *emitter, gmr_stream *stream);
void gmr_StreamForceGraphNodes(gmr_effect_descriptor *emitter, gmr_stream *stream);
void gmr_StreamForceGraphSettings(gmr_effect_descriptor *emitter, gmr_stream *stream);
// key: the graph's key as written (gmr_GetGraphTypeName); null writes node lines without it.
void gmr_StreamGraphNodes(const char *key, gmr_effect_descriptor *descriptor, gmr_graph *graph, gmr_stream *stream);
void gmr_StreamGraphSettings(const char *key, gmr_effect_descriptor *descriptor, gmr_graph *graph, gmr_stream *stream);

// Graph text for a change history: node lines with or without the graph's key.
void gmr_AppendGraphText(gmr_effect_descriptor *item, gmr_stream *stream, gmr_graph *graph, gmr_bool with_key);
// Empties the stream (it must own no block) and writes as gmr_AppendGraphText; returns it.
gmr_stream *gmr_GetGraphAsText(gmr_stream *stream, gmr_effect_descriptor *descriptor, gmr_graph *graph, gmr_bool with_key);
// One graph setting as text; an unknown key leaves out empty.
gmr_str256 *gmr_GetGraphSettingAsText(gmr_str256 *out, gmr_graph *graph, const char *key);

// Properties by key: the keys of the key=value lines. A key the item has no record for changes
// nothing and reads as empty text; a value that is not one whole number of the key's kind, or
// that is not finite, changes nothing.
void gmr_SetPropertyFromText(gmr_effect_descriptor *descriptor, const char *key, const char *value);
gmr_str256 *gmr_GetPropertyAsText(gmr_str256 *out, gmr_effect_descriptor *descriptor, const char *key);

// The caller's decoder of shape images: fills the record; a shape is kept only when it leaves a
// non-zero image handle. A shape whose image the package cannot give (no entry, or an entry with
// no bytes) reaches it with no bytes (null, 0) so that the host can name it; that shape is never
// kept.
typedef void (*gmr_shape_loader)(const char *name, gmr_image_data *image, const void *bytes, uint32_t byte_count,
                                 void *user_data);

// Reading a library package. Never null while memory lasts; the load's gmr_error_flags are in
// the library's load-error word (gmr_GetLibraryLoadError). No other library operation may run
// during a load.
gmr_effect_library *gmr_LoadEffectLibrary(const char *path, gmr_shape_loader shape_loader,
                                          gmr_gpu_shape_callback gpu_shape_callback, void *user_data);
gmr_effect_library *gmr_LoadEffectLibraryFromMemory(const void *data, uint64_t size, gmr_shape_loader shape_loader,
                                                    gmr_gpu_shape_callback gpu_shape_callback, void *user_data);
// 0, the package's read error, or 2 when it has no library text.
uint32_t gmr_ValidateEffectLibraryPackage(const char *path);

// One split line applied to one item, as the reader applies a line of that kind.
void gmr_ApplyPropertyLine(gmr_effect_descriptor *descriptor, gmr_vector<gmr_str256> *pieces);
void gmr_ApplyGraphNodeLine(gmr_effect_descriptor *descriptor, gmr_vector<gmr_str256> *pieces);
void gmr_ApplyGraphSettingsLine(gmr_effect_descriptor *descriptor, gmr_vector<gmr_str256> *pieces);
void gmr_ApplyForceLine(gmr_effect_descriptor *emitter, gmr_vector<gmr_str256> *pieces);
void gmr_ApplyForceGraphNodeLine(gmr_effect_descriptor *emitter, gmr_vector<gmr_str256> *pieces);
void gmr_ApplyForceGraphSettingsLine(gmr_effect_descriptor *emitter, gmr_vector<gmr_str256> *pieces);
void gmr_ApplyGraphSettings(gmr_graph *graph, gmr_vector<gmr_str256> *pieces);

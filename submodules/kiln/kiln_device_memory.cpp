// kiln_device_memory.cpp - device memory pools and the buffer allocators that carve them into
// ranges, the table of pool sizes by kind of memory, the memory-budget query and the sweep of
// leftover objects at teardown.
//
// Index
//   [SECTION] Keys and sorted maps
//   [SECTION] Pool sizes
//   [SECTION] Range callbacks
//   [SECTION] Buffer allocators
//   [SECTION] Pools
//   [SECTION] Ranges
//   [SECTION] Budget and leftover sweep
#include "kiln_vulkan.h"

#include <string.h>

namespace {

constexpr uint64_t KiB = 1024;
constexpr uint64_t MiB = 1024 * 1024;

// Rounds up to a power of two and leaves exact powers alone, because the bit count is taken of n -
// 1. For n = 5, n - 1 is 4 with 61 leading zeros, so the shift is 3 and the result 8; for n = 8 it
// is again 8. Zero and one both give 1, which also keeps zero away from the bit-count builtin. n
// must not exceed 2^63.
inline uint64_t next_power_of_two(uint64_t n)
{
    if (n <= 1) return 1;
    return 1ull << (64 - __builtin_clzll(n - 1));
}

// Log lines quoted with a trailing line break; the log adds its own.
void log_message(kiln_device *device, const char *format, unsigned long long value)
{
    char line[256];
    snprintf(line, sizeof(line), format, value);
    size_t length = strlen(line);
    if (length && line[length - 1] == '\n') line[length - 1] = 0;
    // The finished line goes through "%s" so that a percent sign in it is not read as a format a
    // second time.
    kiln__log(device, "%s", line);
}

//-----------------------------------------------------------------------------
// [SECTION] Keys and sorted maps
//-----------------------------------------------------------------------------

// Inserts {key, index} at `position`, moving the later pairs up by one.
bool insert_key(kiln_allocator *allocator, kiln_vector<kiln_pool_size_key> &keys, uint32_t position, uint64_t key,
                uint32_t index)
{
    // The blank pair only grows the vector by one; if that fails, nothing has moved and the map is
    // as it was. `position` must be at most the old count. With three pairs and position 1, the
    // count becomes 4 and 4 - 1 - 1 = 2 pairs move up. Only the keys shift: `index` points into a
    // separate array whose slots stay put.
    if (!kiln__vector_push(allocator, keys, kiln_pool_size_key{})) return false;
    uint32_t count = kiln__vector_count(keys);
    memmove(&keys[position + 1], &keys[position], (size_t)(count - 1 - position) * sizeof(kiln_pool_size_key));
    keys[position] = {key, index, 0};
    return true;
}

} // namespace

// Packs the three fields into exactly 4 + 4 + 8 bytes before hashing, so the result depends on the
// field values and not on how the struct is laid out. kiln_SetDevicePoolSize and the lookup in
// kiln__create_buffer_allocator must both hash this way to meet at the same key.
uint64_t kiln__pool_key_hash(const kiln_pool_key *key)
{
    uint8_t bytes[16];
    memcpy(bytes, &key->memory_properties, 4);
    memcpy(bytes + 4, &key->size_class, 4);
    memcpy(bytes + 8, &key->alignment, 8);
    return kiln__hash(bytes, sizeof(bytes));
}

uint64_t kiln__allocator_key(const kiln_buffer_info *info, uint32_t size_class)
{
    // Zeroed first because bytes 16 to 23 are never written and still go into the hash; equal
    // inputs must give equal bytes.
    uint8_t bytes[32] = {};
    // Alignment separates allocators only for the image class. Two requests of another class that
    // differ in nothing but alignment get the same key and so share an allocator.
    uint64_t alignment = size_class == KILN_SIZE_CLASS_IMAGE ? info->alignment : 0;
    memcpy(bytes, &info->memory_properties, 4);
    memcpy(bytes + 4, &size_class, 4);
    memcpy(bytes + 8, &alignment, 8);
    memcpy(bytes + 24, &info->memory_kind, 4);
    memcpy(bytes + 28, &info->memory_type_bits, 4);
    return kiln__hash(bytes, sizeof(bytes));
}

//-----------------------------------------------------------------------------
// [SECTION] Pool sizes
//-----------------------------------------------------------------------------

void kiln_SetDevicePoolSize(kiln_device *device, const char *name, const kiln_pool_key *key,
                            uint64_t minimum_allocation, uint64_t pool_size)
{
    if (!device || !device->resources || !key) return;
    kiln_pool_size_table &table = device->resources->pool_sizes;
    uint64_t hash = kiln__pool_key_hash(key);
    uint32_t position = kiln__key_position(table.keys, hash);
    kiln_pool_size entry{name, pool_size, minimum_allocation};
    // The position is where the key is or where it would be inserted, so it can equal the count;
    // the bounds test has to come before the comparison.
    if (position < kiln__vector_count(table.keys) && table.keys[position].key == hash) {
        table.entries[table.keys[position].index] = entry;
        table.last = table.keys[position].index;
        return;
    }
    uint32_t index;
    // A slot given back earlier is reused from the end of the free list before the entry array
    // grows.
    if (uint32_t free_count = kiln__vector_count(table.free_entries)) {
        index = table.free_entries[free_count - 1];
        kiln__vector_header(table.free_entries)->count--;
        table.entries[index] = entry;
    } else {
        index = kiln__vector_count(table.entries);
        if (!kiln__vector_push(device->allocator, table.entries, entry)) return;
    }
    // Without a key the slot just filled cannot be found, so on failure its index goes to the free
    // list for the next insertion.
    if (!insert_key(device->allocator, table.keys, position, hash, index)) {
        kiln__vector_push(device->allocator, table.free_entries, index);
        return;
    }
    table.last = index;
}

// A missing entry comes back as all zeros. kiln__create_buffer_allocator tests pool_size for this,
// so an entry stored with a pool size of zero counts as no entry there.
kiln_pool_size kiln__find_pool_size(kiln_device *device, uint64_t key_hash)
{
    if (!device || !device->resources) return {};
    kiln_pool_size_table &table = device->resources->pool_sizes;
    uint32_t position = kiln__key_position(table.keys, key_hash);
    if (position < kiln__vector_count(table.keys) && table.keys[position].key == key_hash)
        return table.entries[table.keys[position].index];
    return {};
}

void kiln__set_default_pool_sizes(kiln_device *device)
{
    struct row {
        const char *name;
        uint32_t properties;
        uint32_t size_class;
        uint64_t minimum;
        uint64_t size;
    };
    static const row rows[] = {
        {"Image Buffers", 1, KILN_SIZE_CLASS_IMAGE, 64 * KiB, 8 * MiB},
        {"Device Buffers", 1, KILN_SIZE_CLASS_LARGE, 64 * KiB, 32 * MiB},
        {"Small Device Buffers", 1, KILN_SIZE_CLASS_SMALL, 1 * KiB, 4 * MiB},
        {"Host buffers", 6, KILN_SIZE_CLASS_LARGE, 64 * KiB, 32 * MiB},
        {"Small Host buffers", 6, KILN_SIZE_CLASS_SMALL, 1 * KiB, 4 * MiB},
        {"GPU Read Buffers", 10, KILN_SIZE_CLASS_SMALL, 1 * KiB, 4 * MiB},
        {"GPU Read Buffers (large)", 10, KILN_SIZE_CLASS_LARGE, 64 * KiB, 32 * MiB},
    };
    for (const row &r : rows) {
        // The alignment in the key is zero, the same as in the image lookup of
        // kiln__create_buffer_allocator; any other value here would hash differently and the image
        // row would not be found. A size set earlier under one of these keys is overwritten.
        kiln_pool_key key{r.properties, r.size_class, 0};
        kiln_SetDevicePoolSize(device, r.name, &key, r.minimum, r.size);
    }
    kiln__log(device, KILN_MSG_SET_POOL_SIZES);
}

//-----------------------------------------------------------------------------
// [SECTION] Range callbacks
//-----------------------------------------------------------------------------
// The range allocator keeps host blocks in step with the pool ranges they stand for; these
// callbacks keep each block's range record true as blocks split and merge.

void kiln__buffer_range_split(void *, kiln_block_header *block, kiln_block_header *new_block, uint64_t remote)
{
    kiln_buffer *range = kiln__range_buffer(block);
    kiln_buffer *rest = kiln__range_buffer(new_block);
    rest->size = range->size - remote;
    rest->memory_offset = range->memory_offset + remote;
    rest->pool = range->pool;
    rest->flags = 0;
    range->size = remote;
}

// The absorbed range follows directly after the surviving one in the same pool, so the offset
// stays and only the size grows. Clearing the absorbed record's pool makes kiln__buffer_is_free
// report true and kiln__buffer_allocator_of return null for a pointer still held to it.
void kiln__buffer_range_merge(void *, kiln_block_header *block, kiln_block_header *absorbed)
{
    kiln_buffer *range = kiln__range_buffer(block);
    kiln_buffer *gone = kiln__range_buffer(absorbed);
    range->size += gone->size;
    gone->size = 0;
    gone->memory_offset = 0;
    gone->pool = nullptr;
}

// Here the earlier block survives and the current one is absorbed, which is the forward merge with
// the arguments in that order.
void kiln__buffer_range_merge_previous(void *user, kiln_block_header *previous, kiln_block_header *block)
{
    kiln__buffer_range_merge(user, previous, block);
}

// Moves the contents when a range is reallocated, through the mapped pointers of both pools.
// Memory that is not host visible, or not mapped, is skipped without any report, so its contents
// do not follow the range.
void kiln__buffer_range_copy(void *user, kiln_block_header *old_block, kiln_block_header *new_block)
{
    auto *allocator = (kiln_buffer_allocator *)user;
    if (!(allocator->info.memory_properties & KILN_MEMORY_PROPERTY_HOST_VISIBLE)) return;
    kiln_buffer *from = kiln__range_buffer(old_block);
    kiln_buffer *to = kiln__range_buffer(new_block);
    if (!from->pool || !to->pool || !from->pool->mapped || !to->pool->mapped) return;
    // The smaller of the two sizes is copied, so a shrinking range does not write past its new end
    // and a growing one does not read past its old end.
    memcpy((uint8_t *)to->pool->mapped + to->memory_offset, (uint8_t *)from->pool->mapped + from->memory_offset,
           from->size < to->size ? from->size : to->size);
}

void kiln__buffer_range_add_pool(kiln_buffer_allocator *allocator, void *range_memory)
{
    // Takes the last pool in the list, so the caller must push the new pool before calling this,
    // as kiln__register_pool_range does.
    kiln_device_memory_pool *pool = allocator->pools[kiln__vector_count(allocator->pools) - 1];
    kiln_buffer *range = kiln__range_buffer(kiln__pool_first_block(range_memory));
    range->size = pool->size;
    range->memory_offset = 0;
    range->pool = pool;
    range->flags = 0;
}

//-----------------------------------------------------------------------------
// [SECTION] Buffer allocators
//-----------------------------------------------------------------------------

kiln_buffer_allocator *kiln__find_buffer_allocator(kiln_device *device, uint64_t allocator_key)
{
    kiln_allocator_map &map = device->resources->allocators;
    uint32_t position = kiln__key_position(map.keys, allocator_key);
    if (position < kiln__vector_count(map.keys) && map.keys[position].key == allocator_key)
        return map.allocators[map.keys[position].index];
    return nullptr;
}

// Makes a device-wide allocator findable by its key. False means that the map does not refer to
// the new allocator, so the caller still owns it and must free it.
static bool register_allocator(kiln_device *device, uint64_t key, kiln_buffer_allocator *allocator)
{
    kiln_allocator_map &map = device->resources->allocators;
    uint32_t position = kiln__key_position(map.keys, key);
    if (position < kiln__vector_count(map.keys) && map.keys[position].key == key) {
        // The renderer registers a kind once; an earlier allocator still in the slot would be
        // lost, so it stays where it is and the new one is refused.
        return false;
    }
    uint32_t index;
    if (uint32_t free_count = kiln__vector_count(map.free_entries)) {
        index = map.free_entries[free_count - 1];
        kiln__vector_header(map.free_entries)->count--;
        map.allocators[index] = allocator;
    } else {
        index = kiln__vector_count(map.allocators);
        if (!kiln__vector_push(device->allocator, map.allocators, allocator)) return false;
    }
    if (!insert_key(device->allocator, map.keys, position, key, index)) {
        // The slot is emptied as well as freed, so the array keeps no pointer to an allocator the
        // caller is about to destroy.
        map.allocators[index] = nullptr;
        kiln__vector_push(device->allocator, map.free_entries, index);
        return false;
    }
    map.last = index;
    return true;
}

// Searches by pointer because the allocator does not store its key. An allocator that was never
// registered is simply not found and the map stays unchanged.
static void unregister_allocator(kiln_device *device, kiln_buffer_allocator *allocator)
{
    if (!device->resources) return;
    kiln_allocator_map &map = device->resources->allocators;
    uint32_t count = kiln__vector_count(map.keys);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t index = map.keys[i].index;
        if (map.allocators[index] != allocator) continue;
        // Closing the gap keeps the keys in order. The allocator array is not compacted, since the
        // remaining keys hold indices into it.
        memmove(&map.keys[i], &map.keys[i + 1], (size_t)(count - 1 - i) * sizeof(kiln_pool_size_key));
        kiln__vector_header(map.keys)->count--;
        map.allocators[index] = nullptr;
        kiln__vector_push(device->allocator, map.free_entries, index);
        return;
    }
}

// Builds an allocator without any device memory pool; kiln__add_device_memory_pool supplies those
// later. The pool size comes from the table or is derived from the request, then the alignment and
// smallest range are fixed, and last the range allocator is set up and the map entry made. Returns
// null on failure with everything made so far released.
kiln_buffer_allocator *kiln__create_buffer_allocator(kiln_device *device, kiln_context *context,
                                                     const kiln_buffer_info *info, uint64_t allocator_key,
                                                     const kiln_pool_key *pool_key, uint64_t requested_size,
                                                     uint32_t memory_kind, bool register_it)
{
    kiln_allocator *host = kiln__owner_allocator(device, context);
    auto *allocator = (kiln_buffer_allocator *)kiln__allocator_allocate_aligned_or_grow(host, sizeof(kiln_buffer_allocator), 16);
    if (!allocator) return nullptr;
    // Zeroing leaves both vectors, `pools` and `range_blocks`, empty and the allocator not
    // dedicated.
    memset(allocator, 0, sizeof(*allocator));
    allocator->id = KILN_OBJECT_ID(KILN_OBJECT_BUFFER_ALLOCATOR);
    allocator->device = device;
    allocator->context = context;
    allocator->info = *info;
    allocator->pool_key = *pool_key;

    bool image_memory = info->image_usage != 0;
    // Image memory is looked up under the image class with alignment zero, whatever pool key was
    // passed in; the passed key is still the one stored in the allocator.
    kiln_pool_key lookup = image_memory ? kiln_pool_key{info->memory_properties, KILN_SIZE_CLASS_IMAGE, 0} : *pool_key;
    kiln_pool_size entry = kiln__find_pool_size(device, kiln__pool_key_hash(&lookup));
    if (entry.pool_size) {
        allocator->name = entry.name;
        allocator->pool_size = entry.pool_size;
        allocator->minimum_allocation = entry.minimum_allocation;
    } else {
        allocator->name = KILN_MSG_DERIVED_POOL;
        // With no table entry, a 3 MiB request gives 4 MiB pools with 32 KiB as the smallest
        // range, and a 5 MiB request gives 8 MiB pools with 64 KiB.
        uint64_t p = next_power_of_two(requested_size);
        if (p <= 4 * MiB) {
            allocator->pool_size = 4 * MiB;
            allocator->minimum_allocation = 4 * MiB / 128;
        } else {
            allocator->pool_size = p;
            allocator->minimum_allocation = 64 * KiB;
        }
    }
    allocator->pool_name = allocator->name;
    uint64_t alignment = device->buffer_alignment ? device->buffer_alignment : 256;
    if (image_memory && info->alignment > alignment) alignment = info->alignment;
    alignment = next_power_of_two(alignment);
    allocator->alignment = alignment;
    // The smallest range must be a power of two, because kiln__register_pool_range builds a bit
    // mask from it.
    allocator->minimum_allocation = next_power_of_two(kiln__align_size(allocator->minimum_allocation, alignment, alignment));

    // The requirements call works on a copy, so nothing it writes reaches the caller's description
    // or the one stored above.
    kiln_buffer_info probe = *info;
    allocator->backend = device->ops->get_buffer_memory_requirements(device, context, requested_size, &probe,
                                                                     info->memory_type_bits);
    (void)memory_kind;

    void *range_record = kiln__allocator_allocate_aligned_or_grow(host, sizeof(kiln_allocator), 16);
    uint64_t range_minimum = allocator->minimum_allocation < 16 ? 16 : allocator->minimum_allocation;
    // The allocator is passed as the user pointer and comes back as `user` in the callbacks, where
    // kiln__buffer_range_copy reads its memory properties.
    allocator->ranges = kiln__allocator_init_remote(range_record, sizeof(kiln_allocator), KILN_RANGE_BLOCK_EXTENSION,
                                                    range_minimum, allocator, kiln__buffer_range_merge,
                                                    kiln__buffer_range_merge_previous, kiln__buffer_range_split,
                                                    kiln__buffer_range_copy);
    // Registration is the last step and runs only if the ranges exist, so this cleanup never has
    // to take a key out of the map. An allocator that belongs to a context is not registered even
    // when register_it is set.
    if (!allocator->ranges || (register_it && !context && !register_allocator(device, allocator_key, allocator))) {
        if (range_record) kiln__allocator_free(host, range_record);
        allocator->ranges = nullptr;
        if (allocator->backend) device->ops->free_device_memory_pool_backend(allocator);
        allocator->id = 0;
        kiln__allocator_free(host, allocator);
        return nullptr;
    }
    return allocator;
}

void kiln__free_buffer_allocator(kiln_buffer_allocator *allocator)
{
    if (!kiln_IsObjectOfType(allocator, KILN_OBJECT_BUFFER_ALLOCATOR)) return;
    kiln_device *device = allocator->device;
    kiln_allocator *host = kiln__owner_allocator(device, allocator->context);
    // Pools go first, while the allocator is still intact: freeing a pool reads its context
    // through pool->allocator to find the host allocator.
    for (uint32_t i = 0; i < kiln__vector_count(allocator->pools); ++i) kiln__free_device_memory_pool(allocator->pools[i]);
    kiln__vector_release(host, allocator->pools);
    for (uint32_t i = 0; i < kiln__vector_count(allocator->range_blocks); ++i)
        kiln__allocator_free(host, allocator->range_blocks[i]);
    kiln__vector_release(host, allocator->range_blocks);
    if (allocator->backend) device->ops->free_device_memory_pool_backend(allocator);
    allocator->backend = nullptr;
    // A dedicated allocator is counted in the device totals instead of being looked up in the map,
    // so its bytes are subtracted here.
    if (allocator->dedicated && device->resources) {
        device->resources->dedicated_count--;
        device->resources->dedicated_bytes -= allocator->pool_size;
    } else if (!allocator->context) {
        unregister_allocator(device, allocator);
    }
    kiln__allocator_free(host, allocator->ranges);
    allocator->id = 0;
    kiln__allocator_free(host, allocator);
}

//-----------------------------------------------------------------------------
// [SECTION] Pools
//-----------------------------------------------------------------------------

void kiln__free_device_memory_pool(kiln_device_memory_pool *pool)
{
    if (!pool) return;
    kiln_device *device = pool->device;
    device->ops->destroy_device_memory_pool(pool);
    pool->mapped = nullptr;
    pool->id = 0;
    kiln_context *context = pool->allocator ? pool->allocator->context : nullptr;
    kiln__allocator_free(kiln__owner_allocator(device, context), pool);
}

// Creates one more pool, maps it if it is host visible and hands its bytes to the range allocator.
// Returns 1 on success; on 0 the allocator's lists are unchanged and out_pool is not written.
int kiln__add_device_memory_pool(kiln_buffer_allocator *allocator, uint64_t requested_size,
                                 kiln_device_memory_pool **out_pool)
{
    kiln_device *device = allocator->device;
    kiln_allocator *host = kiln__owner_allocator(device, allocator->context);
    auto *pool = (kiln_device_memory_pool *)kiln__allocator_allocate_aligned_or_grow(host, sizeof(kiln_device_memory_pool), 16);
    if (!pool) return 0;
    memset(pool, 0, sizeof(*pool));
    pool->id = KILN_OBJECT_ID(KILN_OBJECT_DEVICE_MEMORY_POOL);
    pool->device = device;
    pool->allocator = allocator;
    pool->backend = device->ops->new_device_memory_pool_backend(pool);

    uint64_t size = allocator->pool_size;
    // A request that fills or exceeds the usual size gets a pool of its own power of two: 40 MiB
    // against 32 MiB pools gives 64 MiB. Dedicated allocators keep their exact pool size.
    if (requested_size >= size && !allocator->dedicated) size = next_power_of_two(requested_size);
    uint32_t pool_count = kiln__vector_count(allocator->pools);
    bool image_memory = allocator->info.image_usage != 0;
    if (pool_count) {
        uint64_t newest = allocator->pools[pool_count - 1]->size;
        // Later pools grow by the newest pool's size, but at most to double. With a base of 32 MiB
        // and a newest pool of 32 MiB the next has 64 MiB, and the one after it also 64 MiB
        // because the addition is capped at the base.
        size += size < newest ? size : newest;
    } else if (image_memory && !allocator->dedicated) {
        // The first image pool starts small. With 8 MiB pools, a 100 KiB request gets 2 MiB and a
        // 3 MiB request 4 MiB. The result only ever lowers the size.
        uint64_t wanted = next_power_of_two(requested_size);
        if (wanted < 2 * MiB) wanted = 2 * MiB;
        if (wanted < size) size = wanted;
    }
    pool->size = size;
    pool->minimum_allocation = allocator->minimum_allocation;

    // A nonzero buffer usage selects a buffer pool, and zero selects an image pool.
    uint32_t ok = allocator->info.usage
                      ? device->ops->create_buffer_memory_pool(device, allocator->context, size, allocator, pool)
                      : device->ops->create_image_memory_pool(device, allocator->context, size, allocator, pool);
    if (ok == 1 && (allocator->info.memory_properties & KILN_MEMORY_PROPERTY_HOST_VISIBLE))
        ok = device->ops->map_memory(pool, VK_WHOLE_SIZE, 0) == VK_SUCCESS ? 1u : 0u;
    if (ok != 1 || !pool->backend) {
        log_message(device, allocator->info.usage ? KILN_MSG_BUFFER_POOL_FAILED : KILN_MSG_IMAGE_POOL_FAILED,
                    (unsigned long long)size);
        // The pool is not in the allocator's list yet, so freeing it leaves no dangling entry.
        kiln__free_device_memory_pool(pool);
        return 0;
    }
    if (!kiln__register_pool_range(allocator, pool)) {
        kiln__free_device_memory_pool(pool);
        return 0;
    }
    if (out_pool) *out_pool = pool;
    return 1;
}

// Creates the host block that stands for the pool's bytes. On success the allocator owns both the
// pool and the host memory; on failure the pool still belongs to the caller.
bool kiln__register_pool_range(kiln_buffer_allocator *allocator, kiln_device_memory_pool *pool)
{
    kiln_allocator *host = kiln__owner_allocator(allocator->device, allocator->context);
    kiln_allocator *ranges = allocator->ranges;
    // Rounds down to whole smallest ranges: a pool of 10 MiB plus 1000 bytes with a 64 KiB minimum
    // hands out 10 MiB. A pool smaller than one range gives zero and is refused below.
    uint64_t remote = pool->size & ~(ranges->minimum_allocation - 1);
    uint64_t host_size = kiln__remote_host_size(ranges, remote) + KILN_MIN_BLOCK_SPAN;
    if (remote == 0 || host_size >= KILN_BLOCK_SIZE_LIMIT) return false;
    void *memory = kiln__allocator_allocate_aligned_or_grow(host, host_size, 16);
    if (!memory) return false;
    if (!kiln__vector_push(host, allocator->pools, pool)) {
        kiln__allocator_free(host, memory);
        return false;
    }
    if (!kiln__vector_push(host, allocator->range_blocks, memory)) {
        // `pools` and `range_blocks` are filled in pairs, so the pool pushed a moment ago is taken
        // back when its partner cannot be added.
        kiln__vector_header(allocator->pools)->count--;
        kiln__allocator_free(host, memory);
        return false;
    }
    kiln__buffer_range_add_pool(allocator, memory);
    // The record was set to the full pool size; it is cut to the rounded size so that it agrees
    // with the amount given to the range allocator on the next line.
    kiln__range_buffer(kiln__pool_first_block(memory))->size = remote;
    kiln__allocator_add_remote_memory(ranges, memory, host_size, remote);
    return true;
}

//-----------------------------------------------------------------------------
// [SECTION] Ranges
//-----------------------------------------------------------------------------

kiln_buffer *kiln__allocate_range(kiln_buffer_allocator *allocator, uint64_t size)
{
    uint64_t rounded = kiln__align_size(size, allocator->minimum_allocation, allocator->alignment);
    if (rounded >= KILN_BLOCK_SIZE_LIMIT) return nullptr;
    void *memory = kiln__allocator_allocate_remote(allocator->ranges, rounded);
    if (!memory) return nullptr;
    kiln_buffer *buffer = (kiln_buffer *)((uint8_t *)memory + KILN_RANGE_BUFFER_OFFSET);
    // Host blocks are reused, so flags left by an earlier user are cleared.
    buffer->flags = 0;
    return buffer;
}

kiln_buffer_allocator *kiln__buffer_allocator_of(const kiln_buffer *buffer)
{
    return buffer && buffer->pool ? buffer->pool->allocator : nullptr;
}

// A record without a pool, such as one absorbed by a merge, counts as free before its block header
// is looked at.
bool kiln__buffer_is_free(const kiln_buffer *buffer)
{
    if (!buffer || !buffer->pool) return true;
    const kiln_block_header *block = kiln__buffer_block(buffer);
    return (block->size & KILN_BLOCK_FREE) || !block->owner;
}

//-----------------------------------------------------------------------------
// [SECTION] Budget and leftover sweep
//-----------------------------------------------------------------------------

kiln_memory_budget kiln_GetDeviceMemoryBudget(kiln_device *device)
{
    kiln_memory_budget budget{};
    if (!kiln_IsObjectOfType(device, KILN_OBJECT_DEVICE) || !(device->flags & KILN_DEVICE_MEMORY_BUDGET)) return budget;
    if (device->ops && device->ops->get_memory_budget) device->ops->get_memory_budget(device, &budget);
    return budget;
}

// Execution timelines are left to their own leak report at device destruction, and contexts
// are swept only when asked.
static bool is_sweep_type(uint32_t type, bool include_contexts)
{
    switch (type) {
    case KILN_OBJECT_PIPELINE_TEMPLATE:
    case KILN_OBJECT_BUFFER_ALLOCATOR:
    case 0x2C:
    case KILN_OBJECT_PIPELINE_LAYOUT:
    case 0x33: return true;
    case KILN_OBJECT_CONTEXT: return include_contexts;
    default: return false;
    }
}

void kiln__free_leftover_objects(void *owner, bool include_contexts)
{
    if (!owner) return;
    uint32_t owner_id;
    // Device and context both begin with their object id, so it is read before the pointer is cast
    // to either type. Any other owner is ignored.
    memcpy(&owner_id, owner, sizeof(owner_id));
    kiln_allocator *host;
    kiln_memory_pool *pools;
    uint32_t pool_count;
    if (owner_id == KILN_OBJECT_ID(KILN_OBJECT_DEVICE)) {
        auto *device = (kiln_device *)owner;
        host = device->allocator, pools = device->pools, pool_count = device->pool_count;
    } else if (owner_id == KILN_OBJECT_ID(KILN_OBJECT_CONTEXT)) {
        auto *context = (kiln_context *)owner;
        host = context->allocator, pools = context->pools, pool_count = context->pool_count;
    } else {
        return;
    }
    if (!host) return;
    // Collected first: freeing an object frees blocks, which would disturb the walk.
    kiln_vector<void *> found = nullptr;
    for (uint32_t p = 0; p < pool_count; ++p) {
        kiln_block_header *block =
            p == 0 ? kiln__allocator_first_block(host) : kiln__pool_first_block(pools[p].memory);
        // The first pool is walked from the host allocator's own first block, so only later pools
        // need memory of their own.
        if (!pools[p].memory && p) continue;
        bool any_used = false;
        for (;;) {
            // The low three bits of a block size hold flags and are masked off; a size of zero
            // marks the end of the pool.
            uint64_t size = block->size & ~7ull;
            if (size == 0) break;
            if (!(block->size & KILN_BLOCK_FREE)) {
                any_used = true;
                uint32_t id;
                memcpy(&id, kiln__block_memory(block), sizeof(id));
                // An object id carries the magic in its low 16 bits and the type in its high 16.
                // Used blocks that are not objects hold arbitrary data, so both halves must match
                // before a block is collected.
                if ((id & 0xFFFFu) == KILN_OBJECT_MAGIC && is_sweep_type(id >> 16, include_contexts)) {
                    void *object = kiln__block_memory(block);
                    kiln__vector_push(host, found, object);
                }
            }
            block = (kiln_block_header *)((uint8_t *)kiln__block_memory(block) + size);
        }
        // A first pool without a used block ends the sweep; the later pools are not visited.
        if (p == 0 && !any_used) break;
    }
    for (uint32_t i = 0; i < kiln__vector_count(found); ++i) kiln__free_object_now(found[i]);
    kiln__vector_release(host, found);
}

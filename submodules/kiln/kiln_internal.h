// kiln_internal.h - the renderer core's shared internal declarations (kiln__ functions and the
// records a host never touches). Included by the renderer's sources and its tests only.
//
// Index
//   [SECTION] Host allocator
//   [SECTION] Vectors, arenas, text, hashing and files
//   [SECTION] Resource stores and shader users
//   [SECTION] Log and reports
//   [SECTION] GPU memory, images and bindless descriptors
//   [SECTION] Contexts and uniform buffers
#pragma once

#include <stdarg.h>
#include <stdio.h>

#include <mutex>

#include <vulkan/vulkan.h>
#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

#include "kiln.h"

//-----------------------------------------------------------------------------
// [SECTION] Host allocator
//-----------------------------------------------------------------------------

// Header in front of every block's user memory. The first three words are the header proper
// (24 bytes); the two free-list links live in the first 16 bytes of a free block's user memory,
// which is why no block is smaller than 16 bytes.
struct kiln_block_header {
    kiln_block_header *previous_physical;
    uint64_t size;             // user bytes, a multiple of 8; bit 0 free, bit 1 previous free
    kiln_allocator *owner;
    kiln_block_header *next_free;
    kiln_block_header *previous_free;
};

#define KILN_BLOCK_HEADER_SIZE 24u
#define KILN_BLOCK_FREE 1ull
#define KILN_BLOCK_PREVIOUS_FREE 2ull
#define KILN_MIN_ALLOCATION 16u
#define KILN_FIRST_LEVELS 32u
#define KILN_SECOND_LEVELS 32u
// Header plus the smallest free block: what a pool or an aligned gap needs at least.
#define KILN_MIN_BLOCK_SPAN 40u

typedef uint64_t (*kiln_block_size_fn)(const kiln_block_header *block);
typedef void (*kiln_merge_next_fn)(void *user, kiln_block_header *block, kiln_block_header *next);
typedef void (*kiln_merge_previous_fn)(void *user, kiln_block_header *previous, kiln_block_header *block);
typedef void (*kiln_split_fn)(void *user, kiln_block_header *block, kiln_block_header *new_block, uint64_t remote_size);
typedef void (*kiln_moved_fn)(void *user, kiln_block_header *old_block, kiln_block_header *new_block);

struct kiln_allocator {
    kiln_block_header sentinel;            // ends every free list
    int32_t lock;                          // spin lock: 0 free, 1 held
    void *user_data;
    kiln_block_size_fn get_size;           // size a block is filed and searched by
    kiln_merge_next_fn merge_next;
    kiln_merge_previous_fn merge_previous;
    kiln_split_fn split;
    kiln_moved_fn unable_to_reallocate;
    uint64_t block_extension;              // remote mode: host bytes per block for its user
    void *owner;                           // kiln_device or kiln_context that grows it, or null
    uint64_t minimum_allocation;
    uint64_t first_level_bitmap;
    uint32_t second_level_bitmaps[KILN_FIRST_LEVELS];
    kiln_block_header *free_lists[KILN_FIRST_LEVELS][KILN_SECOND_LEVELS];
    uint64_t pool_bytes;
    uint64_t free_bytes;
    uint32_t used_blocks;                  // handed out, plus one end marker per pool
    uint32_t free_blocks;
};

static inline void *kiln__block_memory(const kiln_block_header *block)
{
    return (uint8_t *)block + KILN_BLOCK_HEADER_SIZE;
}

static inline kiln_block_header *kiln__memory_block(const void *memory)
{
    return (kiln_block_header *)((uint8_t *)memory - KILN_BLOCK_HEADER_SIZE);
}

// Places an allocator at the start of `memory` and adds the rest as its first pool. Null for
// null memory or a block too small for the record and a minimal pool.
kiln_allocator *kiln__allocator_init(void *memory, uint64_t size);
// The bytes kiln__allocator_init needs at least.
uint64_t kiln__allocator_min_memory(void);
void kiln__allocator_add_memory(kiln_allocator *allocator, void *memory, uint64_t size);
void *kiln__allocator_allocate(kiln_allocator *allocator, uint64_t size, uint64_t remote_size);
void *kiln__allocator_allocate_aligned(kiln_allocator *allocator, uint64_t size, uint64_t alignment);
void *kiln__allocator_allocate_remote(kiln_allocator *allocator, uint64_t remote_size);
void *kiln__allocator_reallocate(kiln_allocator *allocator, void *memory, uint64_t size);
void *kiln__allocator_reallocate_remote(kiln_allocator *allocator, void *memory, uint64_t remote_size);
int kiln__allocator_free(kiln_allocator *allocator, void *memory);
// Grows the allocator through its owner by a pool that can hold `size`; false when the owner
// cannot (no owner, system out of memory, or its pool list is full).
bool kiln__allocator_add_pool(kiln_allocator *allocator, uint64_t size);
void *kiln__allocator_allocate_or_grow(kiln_allocator *allocator, uint64_t size);
void *kiln__allocator_allocate_aligned_or_grow(kiln_allocator *allocator, uint64_t size, uint64_t alignment);
void *kiln__allocator_reallocate_or_grow(kiln_allocator *allocator, void *memory, uint64_t size);
// The position of `key` in a vector sorted by its entries' `key` field: the first entry whose key
// is not below it. `found`, when given, says whether that entry holds the key itself.
template <typename Entry> static inline uint32_t kiln__key_position(const Entry *keys, uint64_t key, bool *found = nullptr)
{
    const uint32_t count = kiln__vector_count(keys);
    uint32_t low = 0, high = count;
    while (low < high) {
        uint32_t middle = (low + high) / 2;
        if (keys[middle].key < key) low = middle + 1;
        else high = middle;
    }
    if (found) *found = low < count && keys[low].key == key;
    return low;
}

// The host allocator of an object: its context's, or the device's for an object without one.
inline kiln_allocator *kiln__owner_allocator(kiln_device *device, kiln_context *context)
{
    return context ? context->allocator : device->allocator;
}
// The first block of the allocator's own pool (the one behind its record).
kiln_block_header *kiln__allocator_first_block(const kiln_allocator *allocator);
// The blocks in use in the allocator's first pool, walking headers up to the end marker.
uint32_t kiln__allocator_used_blocks_in_first_pool(kiln_allocator *allocator);
// The first block of a pool added at `memory`.
kiln_block_header *kiln__pool_first_block(void *memory);
// Walks every pool and every free list and answers whether they agree: blocks tile each pool,
// no two free blocks touch, every free block is filed in the list of its size with its bitmap
// bits set, and the statistics match. The owner's pool list (or a caller's) names the pools;
// a pool that starts at the allocator's own address is the allocator's first.
bool kiln__allocator_check(kiln_allocator *allocator, const kiln_memory_pool *pools, uint32_t pool_count);

// Remote mode: a block whose user record keeps a remote range size 16 bytes into its user
// memory, after the two free-list links.
uint64_t kiln__remote_block_size(const kiln_block_header *block);
void kiln__set_remote_block_size(kiln_block_header *block, uint64_t remote_size);
// Host bytes that stand for a remote range: each minimum remote unit costs extension + 24
// host bytes, header included, so splitting and merging host blocks mirrors the remote ranges.
uint64_t kiln__remote_host_size(const kiln_allocator *allocator, uint64_t remote_size);
// Places an allocator in remote mode at `memory` (its record only, no pool): every block keeps
// `block_extension` host bytes for the user (at least the links and the remote size), remote
// sizes are multiples of `minimum_allocation`, and the callbacks keep the remote ranges.
kiln_allocator *kiln__allocator_init_remote(void *memory, uint64_t size, uint64_t block_extension,
                                            uint64_t minimum_allocation, void *user_data,
                                            kiln_merge_next_fn merge_next, kiln_merge_previous_fn merge_previous,
                                            kiln_split_fn split, kiln_moved_fn moved);
// Adds host memory standing for a remote range of `remote_size` bytes as a pool.
void kiln__allocator_add_remote_memory(kiln_allocator *allocator, void *memory, uint64_t size, uint64_t remote_size);

void *kiln__device_allocate(kiln_device *device, uint64_t size);
void kiln__device_free(kiln_device *device, void *memory);
// Asks for huge pages on the 2 MiB-aligned interior of a large block not written yet. Where
// device memory is host memory (a software driver) an upload's cost is first-touch faults of
// fresh pages far more than the copy; huge pages make them 512 times fewer. A mapping that is
// not ordinary memory refuses the advice and nothing changes.
void kiln__advise_huge_pages(void *memory, uint64_t size);
// Zeroed pages of their own, `alignment` (a power of two) aligned, for large host data that only
// this process ever reads: the device's host pools (and the context pools and driver objects
// inside them), device memory's host blocks and atlas layers. They sit apart from the
// heap, on huge pages where the system gives them, and are left out of forked copies of the
// process (a save's writer is one): a fork copies no page table for them and no write to them
// afterwards copies a page. Null when they cannot be had; freed with the size they were asked with.
void *kiln__allocate_unshared(uint64_t size, uint64_t alignment);
void kiln__free_unshared(void *memory, uint64_t size);
// Gives back every pool an owner (device or context) added on demand; the first pool, the
// block its allocator lives in, is the creator's to free.
void kiln__release_owner_pools(void *owner);

//-----------------------------------------------------------------------------
// [SECTION] Vectors, arenas, text, hashing and files
//-----------------------------------------------------------------------------

void *kiln__linear_allocate(kiln_linear_allocator *arena, uint64_t size);
// Starts the next frame: forgets everything handed out and, when the chain grew, replaces it by
// one block of the chain's summed capacity.
void kiln__reset_linear_allocator(kiln_linear_allocator *arena);
// Frees every block of a chain that has an owner (the first record itself is the caller's).
void kiln__free_linear_allocator(kiln_linear_allocator *arena);

void *kiln__store_add_slot(kiln_block_array *array);
void *kiln__arena_store_add_slot(kiln_linear_allocator *arena, kiln_block_array *array);

bool kiln__set_text(kiln_allocator *allocator, kiln_text *text, const char *string);
bool kiln__set_textf(kiln_allocator *allocator, kiln_text *text, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
bool kiln__set_textv(kiln_allocator *allocator, kiln_text *text, const char *format, va_list args);
int kiln__append_textf(kiln_allocator *allocator, kiln_text *text, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

// Renderer keys and name maps hash with this seed.
#define KILN_HASH_SEED 0xABCDEF99ull

struct kiln_hasher {
    XXH64_state_t state;
};

void kiln__hash_begin(kiln_hasher *hasher, uint64_t seed);
int kiln__hash_update(kiln_hasher *hasher, const void *bytes, uint64_t length);
uint64_t kiln__hash_digest(const kiln_hasher *hasher);
uint64_t kiln__hash(const void *bytes, uint64_t length);

FILE *kiln__open_file(const char *path, const char *mode);
// Element 0 of a byte vector from the device allocator holding the file, plus a terminating
// zero when read as text; null when the file cannot be opened, sized or fully read.
uint8_t *kiln__read_entire_file(kiln_device *device, const char *path, bool as_text);

//-----------------------------------------------------------------------------
// [SECTION] Resource stores and shader users
//-----------------------------------------------------------------------------

struct kiln_resource_store {
    uint32_t id;                     // KILN_OBJECT_ID(KILN_OBJECT_RESOURCE_STORE)
    kiln_block_array slots;          // blocks, allocator, 32 slots per block, count, size, 16
    uint32_t object_type;            // type code << 16 of the objects kept
    kiln_vector<uint32_t> generations;
    kiln_vector<uint32_t> free_slots; // a stack: the last released slot is reused first
    kiln_vector<uint64_t> live_bits;
    void *owner;                     // kiln_device or kiln_context
    std::mutex lock;
};

#define KILN_STORE_SLOTS_PER_BLOCK 32u
#define KILN_STORE_BLOCK_ALIGNMENT 16u
// Handles compare the low 24 bits of a generation; a slot that reaches the last of them is
// retired rather than wrapped, so an old handle can never resolve to a newer object.
#define KILN_GENERATION_MASK 0xFFFFFFu

void kiln__init_store(kiln_resource_store *store, kiln_allocator *allocator, void *owner, uint32_t object_type,
                      uint32_t slot_size);
// Takes a slot for a new object (its live bit clear); 0 when no memory can be had.
uint64_t kiln__acquire_store_slot(kiln_resource_store *store);
void kiln__mark_store_slot_live(kiln_resource_store *store, uint32_t index);
void *kiln__resolve_store_handle(kiln_resource_store *store, uint64_t value);
void *kiln__resolve_store_handle_unchecked(kiln_resource_store *store, uint64_t value);
void kiln__release_store_slot(kiln_resource_store *store, uint32_t index);
void kiln__free_store(kiln_resource_store *store);
const char *kiln__object_type_name(uint32_t type_bits);
// Destroys an object at once, by its type. Each kind of object adds its branch here.
void kiln__free_object_now(void *object);

struct kiln_pipeline_template;
struct kiln_compute;

// One shader stage as SPIR-V, kept in the device's shader store. Texts and vectors come from the
// device's host allocator.
struct kiln_shader {
    uint32_t id;                     // KILN_OBJECT_ID(KILN_OBJECT_SHADER)
    kiln_shader_handle handle;       // its own handle: value and the device's shader store
    kiln_device *device;
    kiln_vector<uint8_t> spirv;      // count = bytes of code
    uint64_t spirv_size;
    kiln_text source;                // empty for shaders added as SPIR-V
    kiln_text name;
    kiln_text cache_path;
    uint64_t cache_key;
    kiln_text compile_error;
    uint32_t stage;                  // KILN_SHADER_STAGE_
    kiln_vector<kiln_pipeline_template *> template_users;
    kiln_vector<kiln_compute *> compute_users;
};

bool kiln__add_shader_template_user(kiln_shader *shader, kiln_pipeline_template *pipeline_template);
bool kiln__add_shader_compute_user(kiln_shader *shader, kiln_compute *compute);
void kiln__remove_shader_template_user(kiln_shader_handle shader, kiln_pipeline_template *pipeline_template);

//-----------------------------------------------------------------------------
// [SECTION] Log and reports
//-----------------------------------------------------------------------------

#define KILN_LOG_FILE_NAME "kiln_log.txt"
#define KILN_CONSOLE_YELLOW "\033[1;33m"
#define KILN_CONSOLE_RESET "\033[0m"

#define KILN_MSG_VULKAN_ERROR_CONSOLE "Kiln Vulkan Error in %s at line %d"
#define KILN_MSG_VULKAN_ERROR_LOG "Kiln Vulkan Error: %s in %s at line %d"
#define KILN_MSG_VULKAN_WARNING_CONSOLE "Kiln Vulkan Warning: in %s at line %d"
#define KILN_MSG_VULKAN_WARNING_LOG "Kiln Vulkan Warning: %s in %s at line %d"

#define KILN_MSG_REPORTS_TITLE "--- Kiln Reports ---"
#define KILN_MSG_REPORT_LINE "Count: %i. Message in file [%s] function [%s] on line %i: %s"
#define KILN_MSG_REPORT_RULE "-------------------------------------------------"

#define KILN_MSG_MEMORY_TITLE "Current used blocks in KILN memory"
#define KILN_MSG_MEMORY_BLOCKS "Free blocks: %u, Used blocks: %u"
#define KILN_MSG_MEMORY_TOTALS "Device allocations: %u, Renderer Allocations: %u, Filter Allocations: %u"
#define KILN_MSG_ALLOCATION_VECTOR "Allocation: %p, id: %i, size: %zu, offset: %zi, type: %s"
#define KILN_MSG_ALLOCATION_OBJECT "Allocation: %p, size: %zu, offset: %zi, type: %s"
#define KILN_MSG_ALLOCATION_VULKAN "Vulkan allocation: %p, Timestamp: %u, Category: %s, Command: %s"
#define KILN_MSG_ALLOCATION_UNKNOWN "Unknown Block - size: %zu (%p) Offset from allocator: %zi"

// The tag the Vulkan host-allocation callbacks write in front of each driver block.
struct kiln_allocation_tag {
    uint32_t serial;
    uint32_t kind;   // magic in bits 0-15, category in 16-23, command in 24-31
};

#define KILN_ALLOCATION_KIND(category, command) \
    (KILN_OBJECT_MAGIC | ((uint32_t)(category) << 16) | ((uint32_t)(command) << 24))

const char *kiln__vk_result_to_string(VkResult result);
const char *kiln__allocation_category_name(uint32_t category);
const char *kiln__allocation_command_name(uint32_t command);

// Appends one line to the device's log file, if it has one; a file that cannot be opened
// skips the line.
void kiln__log(kiln_device *device, const char *format, ...) __attribute__((format(printf, 2, 3)));
// kiln__log for messages quoted with a trailing line break, which the log adds itself; the line
// is cut at 255 characters.
void kiln__log_line(kiln_device *device, const char *format, ...) __attribute__((format(printf, 2, 3)));
// Prints a warning or error on the console in bold yellow.
void kiln__console_warning(const char *format, ...) __attribute__((format(printf, 1, 2)));
void kiln__report_vulkan_result(kiln_device *device, VkResult result, const char *file, int line);

// Counts a report under the hash of its message; the first report's place is kept.
bool kiln__add_report(kiln_device *device, const char *message, const char *file, const char *function,
                      uint32_t line);
void kiln__free_reports(kiln_device *device);

void kiln__print_memory_report(kiln_allocator *allocator, kiln_block_header *first_block, bool print_each_block,
                               uint32_t category_filter, uint32_t command_filter, uint32_t type_filter);
void kiln__print_allocation(kiln_allocator *allocator, void *memory, kiln_block_header *block,
                            uint32_t category_filter, uint32_t command_filter, uint32_t type_filter);

//-----------------------------------------------------------------------------
// [SECTION] GPU memory, images and bindless descriptors
//-----------------------------------------------------------------------------
// Device memory pools and the buffer allocators that carve them, images and their views,
// samplers, the global bindless layout with its index pools, pipeline layouts, one-off command
// buffers and deferred destruction of buffers and images.

struct kiln_memory_requirements {
    VkBufferCreateInfo probe;   // zero for image memory
    uint32_t memory_properties;
    uint64_t size;
    uint64_t alignment;
    uint32_t memory_type_bits;
};

struct kiln_device_memory_pool {
    uint32_t id;                       // KILN_OBJECT_ID(KILN_OBJECT_DEVICE_MEMORY_POOL)
    void *backend;                     // kiln_device_memory_pool_backend
    kiln_device *device;
    struct kiln_buffer_allocator *allocator;
    uint64_t size;
    uint64_t minimum_allocation;
    uint64_t required_alignment;
    void *mapped;                      // whole pool, for host-visible memory
};

struct kiln_device_memory_pool_backend {
    VkBuffer buffer;                   // null for image pools
    VkDeviceMemory memory;
    VkBufferCreateInfo create_info;
    uint32_t memory_type;
    void *host_block;                  // the host block the memory was imported from, or null
};

struct kiln_buffer_allocator {
    uint32_t id;                       // KILN_OBJECT_ID(KILN_OBJECT_BUFFER_ALLOCATOR)
    const char *name;
    kiln_memory_requirements *backend;
    kiln_device *device;
    kiln_context *context;             // null for device-owned allocators
    kiln_buffer_info info;
    kiln_pool_key pool_key;
    kiln_allocator *ranges;            // remote mode: blocks stand for ranges of the pools
    kiln_vector<kiln_device_memory_pool *> pools;
    kiln_vector<void *> range_blocks;  // host memory behind each pool's ranges
    const char *pool_name;
    uint64_t pool_size;
    uint64_t minimum_allocation;
    uint64_t alignment;
    uint32_t dedicated;
};

// A range block's payload: the buffer record sits after the free-list links, so its size word
// is the remote size the range allocator files the block by.
#define KILN_RANGE_BUFFER_OFFSET 16u
#define KILN_RANGE_BLOCK_EXTENSION (KILN_RANGE_BUFFER_OFFSET + sizeof(kiln_buffer))

static inline kiln_buffer *kiln__range_buffer(kiln_block_header *block)
{
    return (kiln_buffer *)((uint8_t *)kiln__block_memory(block) + KILN_RANGE_BUFFER_OFFSET);
}

static inline kiln_block_header *kiln__buffer_block(const kiln_buffer *buffer)
{
    return kiln__memory_block((const uint8_t *)buffer - KILN_RANGE_BUFFER_OFFSET);
}

struct kiln_pool_size_key {
    uint64_t key;
    uint32_t index;
    uint32_t zero;
};

struct kiln_pool_size_table {
    kiln_vector<kiln_pool_size> entries;
    kiln_vector<kiln_pool_size_key> keys; // sorted by key
    kiln_vector<uint32_t> free_entries;
    uint32_t last;
};

struct kiln_allocator_map {
    kiln_vector<kiln_pool_size_key> keys; // sorted by allocator key
    kiln_vector<kiln_buffer_allocator *> allocators;
    kiln_vector<uint32_t> free_entries;
    uint32_t last;
};

// Memory of an image that has an allocation of its own.
struct kiln_dedicated_memory {
    uint32_t reserved;
    kiln_device *device;
    VkDeviceMemory *handle;  // one-word handle backend
    uint64_t size;
    void *host_block;        // the host block the memory was imported from, or null
};

struct kiln_image_backend {
    VkImage image;
    uint32_t layout;         // VkImageLayout the whole image is believed to be in
    uint32_t aspect;
    uint32_t view_aspect;
    uint32_t format;
    uint32_t width, height, depth;
};

struct kiln_image_view {
    uint32_t id;             // KILN_OBJECT_ID(KILN_OBJECT_IMAGE_VIEW)
    kiln_image *image;
    VkImageView *handle;     // points at `view`
    VkImageView view;
    kiln_resource_store *store;
    uint64_t handle_value;   // 0 when the view has no slot of its own
};

struct kiln_image_view_array_entry {
    kiln_image *image;
    VkImageView *handle;
};

struct kiln_image_view_array {
    uint32_t id;             // KILN_OBJECT_ID(KILN_OBJECT_IMAGE_VIEW_ARRAY)
    kiln_image *image;
    uint32_t count;          // one view per mip level
    kiln_image_view_array_entry *views; // then `count` handles in the same block
    kiln_resource_store *store;
    uint64_t handle_value;
};

// kiln_image is declared in kiln.h: frame-graph resource nodes hold one by value.

struct kiln_sampler {
    uint32_t id;             // KILN_OBJECT_ID(KILN_OBJECT_SAMPLER)
    uint64_t handle_value;
    kiln_resource_store *store;
    VkSampler *backend;
    kiln_sampler_info info;
    uint32_t bindless_index;
};

struct kiln_set_layout_binding {
    uint32_t binding;
    uint32_t kind;           // kiln_descriptor_type
    uint32_t count;
    uint32_t stages;
};

struct kiln_set_layout_builder {
    kiln_allocator *allocator;
    kiln_vector<kiln_set_layout_binding> bindings;
};

// Indexes of one binding. The free bit of an index is set exactly while the index is on the
// free list; pushes and pops hold the spin lock, so the list and the bits always agree.
struct kiln_bindless_index_pool {
    kiln_vector<uint32_t> free_list;
    kiln_vector<uint64_t> free_bits;
    uint32_t next;           // lowest index never handed out
    uint32_t capacity;
    uint32_t kind;
    int32_t lock;
};

struct kiln_set_layout_backend {
    VkDescriptorSetLayoutBinding *bindings; // kept to size the pool
    uint32_t binding_count;
    VkDescriptorSetLayout layout;
    void *reserved;
};

struct kiln_descriptor_pool_backend {
    VkDescriptorPool pool;
    void *reserved;
};

struct kiln_descriptor_pool {
    uint32_t id;             // KILN_OBJECT_ID(KILN_OBJECT_DESCRIPTOR_POOL)
    kiln_descriptor_pool_backend *backend;
    uint32_t set_count;
};

struct kiln_descriptor_set {
    uint32_t id;             // KILN_OBJECT_ID(KILN_OBJECT_DESCRIPTOR_SET)
    VkDescriptorSet *handle;
};

struct kiln_bindless_set {
    uint32_t id;             // KILN_OBJECT_ID(KILN_OBJECT_SET_LAYOUT)
    kiln_context *context;
    kiln_device *device;
    kiln_vector<kiln_set_layout_binding> bindings;
    kiln_set_layout_backend *backend;
    kiln_vector<kiln_bindless_index_pool> index_pools;
    kiln_text name;
    kiln_descriptor_pool *descriptor_pool;
    uint32_t flags;          // bit 0 once the Vulkan layout exists
};

struct kiln_pipeline_layout {
    uint32_t id;             // KILN_OBJECT_ID(KILN_OBJECT_PIPELINE_LAYOUT)
    kiln_device *device;
    VkPipelineLayout *backend;
    uint32_t push_constant_stages;
    uint32_t push_constant_size;
};

struct kiln_mip_index_entry {
    uint32_t binding_mask;
    kiln_vector<uint32_t> indexes[KILN_BINDLESS_BINDING_COUNT];
};

struct kiln_mip_index_cache {
    kiln_vector<kiln_pool_size_key> keys;
    kiln_vector<kiln_mip_index_entry> entries;
    kiln_vector<uint32_t> free_entries;
};

// What the device owns of this section, made at step 10 of device creation.
struct kiln_device_resources {
    kiln_pool_size_table pool_sizes;
    kiln_allocator_map allocators;
    uint32_t dedicated_count;
    uint64_t dedicated_bytes;
    kiln_vector<kiln_buffer *> deferred_buffers[2];
    uint32_t binding_counts[KILN_BINDLESS_BINDING_COUNT];
    kiln_set_layout_builder global_builder;
    kiln_bindless_set *global_layout;
    kiln_descriptor_set *global_set;
    kiln_pipeline_layout *global_pipeline_layout;
    kiln_mip_index_cache mip_cache;
    kiln_image *default_image;
    kiln_image *default_cube;
    kiln_image_view *cube_array_view;
    kiln_image_handle default_image_handle;
    kiln_image_handle default_cube_handle;
    kiln_image_handle debug_font;
    kiln_sampler_handle default_sampler;
    uint32_t debug_font_index;
    uint32_t default_sampler_index;
};

// Device memory pools and buffer allocators.
uint64_t kiln__pool_key_hash(const kiln_pool_key *key);
uint64_t kiln__allocator_key(const kiln_buffer_info *info, uint32_t size_class);
kiln_pool_size kiln__find_pool_size(kiln_device *device, uint64_t key_hash);
void kiln__set_default_pool_sizes(kiln_device *device);
kiln_buffer_allocator *kiln__find_buffer_allocator(kiln_device *device, uint64_t allocator_key);
kiln_buffer_allocator *kiln__create_buffer_allocator(kiln_device *device, kiln_context *context,
                                                     const kiln_buffer_info *info, uint64_t allocator_key,
                                                     const kiln_pool_key *pool_key, uint64_t requested_size,
                                                     uint32_t memory_kind, bool register_allocator);
int kiln__add_device_memory_pool(kiln_buffer_allocator *allocator, uint64_t requested_size,
                                 kiln_device_memory_pool **out_pool);
bool kiln__register_pool_range(kiln_buffer_allocator *allocator, kiln_device_memory_pool *pool);
void kiln__free_buffer_allocator(kiln_buffer_allocator *allocator);
void kiln__free_device_memory_pool(kiln_device_memory_pool *pool);
// A range of n bytes (rounded to the alignment, at least the minimum allocation); null when no
// pool has room.
kiln_buffer *kiln__allocate_range(kiln_buffer_allocator *allocator, uint64_t size);
kiln_buffer_allocator *kiln__buffer_allocator_of(const kiln_buffer *buffer);
bool kiln__buffer_is_free(const kiln_buffer *buffer);
// Frees leftover objects of the sweep types in the owner's host allocator.
void kiln__free_leftover_objects(void *owner, bool include_contexts);
void kiln__buffer_range_merge(void *user, kiln_block_header *block, kiln_block_header *absorbed);
void kiln__buffer_range_merge_previous(void *user, kiln_block_header *previous, kiln_block_header *block);
void kiln__buffer_range_split(void *user, kiln_block_header *block, kiln_block_header *new_block, uint64_t remote);
void kiln__buffer_range_copy(void *user, kiln_block_header *old_block, kiln_block_header *new_block);
void kiln__buffer_range_add_pool(kiln_buffer_allocator *allocator, void *range_memory);

// Device life of this section: the record and the default pool sizes (no GPU work), the bindless
// layout and default images (step 10), the default resources (step 13), and teardown.
bool kiln__init_device_resources(kiln_device *device);
bool kiln__create_device_bindless_and_images(kiln_device *device);
bool kiln__create_default_resources(kiln_device *device);
// Before the deferred lists are flushed: forgets the default images, destroys the global
// pipeline layout.
void kiln__begin_device_resources_teardown(kiln_device *device);
// After the stores are freed: the leftover sweep, the global set layout, the mip-index cache and
// the record itself.
void kiln__end_device_resources_teardown(kiln_device *device);
void kiln__free_deferred_buffers(kiln_device *device, uint32_t parity);
// Around a logical-device recreation: destroys every image, sampler, pool and layout of the old
// device, then makes the device-owned defaults again.
void kiln__release_device_resources(kiln_device *device);
bool kiln__restore_device_resources(kiln_device *device);

// Images.
void kiln__format_info(uint32_t format, uint32_t *channels, uint32_t *bytes_per_pixel, uint32_t *block_width,
                       uint32_t *block_height, uint32_t *bytes_per_block);
uint32_t kiln__aspect_for_format(uint32_t format);
uint32_t kiln__view_type_for(const kiln_image_info *info);
// Creates an image in a slot that is not yet live; the caller marks it live.
kiln_image *kiln__create_image(kiln_device *device, const kiln_image_info *info);
void kiln__destroy_image(kiln_image *image);
int kiln__upload_image_pixels(kiln_device *device, const void *pixels, uint64_t size, kiln_image *image,
                              uint32_t width, uint32_t height);
int kiln__copy_image_layer_to_memory(kiln_device *device, kiln_image *image, uint32_t layer, void *destination);
void kiln__free_image_view(kiln_image_view *view);
void kiln__free_image_view_array(kiln_image_view_array *views);
bool kiln__create_default_images(kiln_device *device);

// Bindless indexes and layouts.
void kiln__clamp_bindless_counts(kiln_device *device);
bool kiln__create_global_bindless_layout(kiln_device *device);
kiln_bindless_set *kiln__create_bindless_set(kiln_device *device, kiln_set_layout_builder *builder, const char *name);
void kiln__free_bindless_set(kiln_bindless_set *set);
bool kiln__set_layout_builder_add_binding(kiln_set_layout_builder *builder, const kiln_set_layout_binding &binding);
bool kiln__pipeline_layout_builder_add_set(kiln_pipeline_layout_builder *builder, kiln_bindless_set *set);
// Position of a binding of the given kind, or -1.
int32_t kiln__find_binding_pool(const kiln_bindless_set *set, uint32_t binding, uint32_t kind);
uint32_t kiln__pop_bindless_index(kiln_bindless_set *set, uint32_t position);
// Back to the pool; false when it was free already (or out of range).
bool kiln__push_bindless_index(kiln_bindless_set *set, uint32_t position, uint32_t index);
void kiln__release_bindless_index(kiln_bindless_set *set, uint32_t position, uint32_t index);
uint32_t kiln__acquire_uniform_buffer_index(kiln_device *device, kiln_buffer *buffer, kiln_bindless_set *set,
                                            kiln_descriptor_set *descriptor_set, uint32_t binding);
void kiln__release_image_bindless_indexes(kiln_device *device, kiln_image *image);
void kiln__free_mip_index_cache(kiln_device *device);
void kiln__free_sampler_now(kiln_sampler *sampler);
void kiln__free_pipeline_layout_now(kiln_pipeline_layout *layout);

// Deferred destruction: queues an object (image, execution timeline) on the current parity.
void kiln__defer_object(kiln_device *device, void *object);

#define KILN_MSG_SET_POOL_SIZES "Set device pool sizes"
#define KILN_MSG_DERIVED_POOL "Derived Pool"
#define KILN_MSG_BUFFER_POOL_FAILED "Unable to allocate memory for buffer memory pool. Tried to allocate %llu.\n"
#define KILN_MSG_IMAGE_POOL_FAILED "Unable to allocate memory for image memory pool. Tried to allocate %llu.\n"
#define KILN_MSG_NO_RANGE "Unable to allocate %llu of memory.\n"
#define KILN_MSG_NO_DEDICATED_RANGE "Unable to allocate %llu of memory for a dedicated buffer.\n"
#define KILN_MSG_BINDLESS_REDUCED "Bindless %s count reduced from %u to the device limit of %u.\n"
#define KILN_MSG_BINDLESS_SCALED \
    "Bindless sampled image counts total %u but the device allows %u, scaling them down proportionally.\n"
#define KILN_MSG_BINDLESS_TOO_FEW \
    "Device sampled image limit of %u is below the five bindings the global layout declares.\n"
#define KILN_GLOBAL_LAYOUT_NAME "Kiln Global Descriptor Layout"
#define KILN_MSG_PIPELINE_LAYOUT_FAILED \
    "Error: Could not create a pipeline layout. Check for validation errors."
#define KILN_MSG_BUFFER_POOL_LOG \
    "Allocating buffer memory pool, size: %llu type: %i, alignment: %llu, type bits: %i, Buffer: %p\n"
#define KILN_MSG_IMAGE_POOL_LOG "Allocating image memory pool, size: %llu type: %i, alignment: %llu, type bits: %i\n"

// The layout barrier of one-off transitions, also used by read-back: records it into the queue's
// one-time command buffer and makes `layout` the image's recorded layout.
uint32_t kiln__vk_insert_image_layout_barrier(kiln_queue *queue, kiln_image *image, VkImageLayout layout,
                                              uint32_t base_mip, uint32_t mip_count, uint32_t base_layer,
                                              uint32_t layer_count);
VkPipelineStageFlags kiln__vk_stage_for_layout(VkImageLayout layout, uint32_t queue_type);

//-----------------------------------------------------------------------------
// [SECTION] Contexts and uniform buffers
//-----------------------------------------------------------------------------
// What free-by-type needs of the context code; the rest is in kiln_context_internal.h.

struct kiln_uniform_buffer;

// Prints the device's reports, tears the context down and frees its record.
void kiln__free_context_now(kiln_context *context);
// Gives both buffers and both bindless indexes back and releases the store slot.
void kiln__free_uniform_buffer_now(kiln_uniform_buffer *uniform_buffer);

// kiln_frame_graph_internal.h - what the frame graph's building, compilation, scheduling and
// barrier files share, and what execution reads of them.
//
// Index
//   [SECTION] Arena arrays
//   [SECTION] Name maps
//   [SECTION] Builder and building
//   [SECTION] Compilation
//   [SECTION] Scheduling, barriers and rendering descriptions
//   [SECTION] Context and device facts the graph reads
#pragma once

#include <string.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "kiln.h"
#include "kiln_internal.h"
#include "kiln_vulkan.h"
#include "kiln_context_internal.h"

//-----------------------------------------------------------------------------
// [SECTION] Arena arrays
//-----------------------------------------------------------------------------
// Growable arrays carved from a linear arena: a 16-byte vector header in front of element 0.
// Growing copies into fresh arena space and abandons the old block, which the arena reclaims
// only when it is reset, so every array a graph keeps lives exactly as long as the graph.

// Graph memory from the arena: room in the first block, where a graph almost always fits, is
// taken inline; anything else goes through the arena's own allocation, which adds blocks.
static inline void *kiln__graph_allocate(kiln_linear_allocator *arena, uint64_t size)
{
    if (arena->data && !arena->next) {
        uintptr_t base = (uintptr_t)arena->data;
        uint64_t offset = ((base + arena->used + 15) & ~(uintptr_t)15) - base;
        if (offset <= arena->capacity && size <= arena->capacity - offset) {
            arena->used = offset + size;
            return arena->data + offset;
        }
    }
    return kiln__linear_allocate(arena, size);
}

void *kiln__arena_array_reserve(kiln_linear_allocator *arena, void *array, uint32_t element_size, uint32_t capacity);

static inline uint32_t kiln__array_count(const void *array)
{
    return array ? ((const uint32_t *)array)[-2] : 0u;
}

static inline uint32_t kiln__array_capacity(const void *array)
{
    return array ? ((const uint32_t *)array)[-1] : 0u;
}

static inline void kiln__array_set_count(void *array, uint32_t count)
{
    ((uint32_t *)array)[-2] = count;
}

// Makes room for one more element: an absent array starts at first_capacity, a full one grows
// by half. False (array unchanged) when the arena is exhausted.
template <typename T>
static inline bool kiln__array_make_room(kiln_linear_allocator *arena, T *&array, uint32_t first_capacity)
{
    uint32_t count = kiln__array_count(array);
    uint32_t capacity = kiln__array_capacity(array);
    if (array && count < capacity) return true;
    uint32_t wanted = array ? capacity + capacity / 2 : first_capacity;
    if (wanted <= count) wanted = count + 1;
    T *grown = (T *)kiln__arena_array_reserve(arena, array, (uint32_t)sizeof(T), wanted);
    if (!grown) return false;
    array = grown;
    return true;
}

template <typename T>
static inline T *kiln__array_push(kiln_linear_allocator *arena, T *&array, const T &value,
                                  uint32_t first_capacity = 16)
{
    if (!kiln__array_make_room(arena, array, first_capacity)) return nullptr;
    uint32_t count = kiln__array_count(array);
    array[count] = value;
    kiln__array_set_count(array, count + 1);
    return &array[count];
}

// Zeroes a record of a graph in 16-byte stores written out in line. A plain memset of a record
// this size compiles to a string store, whose start-up costs more than the stores themselves, and
// compilation zeroes a node or group for nearly every pass and resource.
template <typename T>
static inline void kiln__zero_record(T *record)
{
    static_assert(sizeof(T) % 8 == 0, "records are a whole number of words");
#if defined(__SSE2__)
    uint8_t *bytes = (uint8_t *)record;
    __m128i zero = _mm_setzero_si128();
#pragma GCC unroll 64
    for (size_t at = 0; at + 16 <= sizeof(T); at += 16) _mm_storeu_si128((__m128i *)(bytes + at), zero);
    if (sizeof(T) % 16) _mm_storel_epi64((__m128i *)(bytes + sizeof(T) - 8), zero);
#else
    memset(record, 0, sizeof(T));
#endif
}

// Pass and resource nodes of a graph live in block arrays of this many slots a block, a
// constant so that finding a node by index costs a shift rather than a division.
enum : uint32_t { KILN_GRAPH_SLOTS_PER_BLOCK = 16 };

// A new slot of a graph's pass or resource nodes: inside the current block only the count
// moves; a full block goes to the arena store, which adds the next one.
static inline void *kiln__graph_add_slot(kiln_linear_allocator *arena, kiln_block_array *array)
{
    uint32_t count = array->slot_count;
    if (count % KILN_GRAPH_SLOTS_PER_BLOCK == 0 || count == 0xFFFFFFFFu) return kiln__arena_store_add_slot(arena, array);
    array->slot_count = count + 1;
    return (uint8_t *)array->blocks[count / KILN_GRAPH_SLOTS_PER_BLOCK] +
           (size_t)(count % KILN_GRAPH_SLOTS_PER_BLOCK) * array->slot_size;
}

static inline kiln_pass_node *kiln__graph_pass_at(kiln_frame_graph *graph, uint32_t index)
{
    return (kiln_pass_node *)graph->passes.blocks[index / KILN_GRAPH_SLOTS_PER_BLOCK] +
           index % KILN_GRAPH_SLOTS_PER_BLOCK;
}

// Resource nodes in declaration order, versions included (they are appended after).
static inline kiln_resource_node *kiln__graph_resource_at(kiln_frame_graph *graph, uint32_t index)
{
    return (kiln_resource_node *)graph->resources.blocks[index / KILN_GRAPH_SLOTS_PER_BLOCK] +
           index % KILN_GRAPH_SLOTS_PER_BLOCK;
}

//-----------------------------------------------------------------------------
// [SECTION] Name maps
//-----------------------------------------------------------------------------

// XXH3 (64-bit) of a name's bytes with the renderer's seed: the key of every name map of a graph.
uint64_t kiln__graph_name_hash(const char *name);

// Position of the key in sorted pairs, or UINT32_MAX. Inline: every connection, group and
// version looks keys up, mostly in maps of a handful of pairs.
static inline uint32_t kiln__find_graph_key(const kiln_graph_key *pairs, uint64_t key)
{
    uint32_t count = kiln__array_count(pairs);
    uint32_t low = 0, high = count;
    while (low < high) {
        uint32_t middle = low + (high - low) / 2;
        if (pairs[middle].key < key)
            low = middle + 1;
        else
            high = middle;
    }
    return low < count && pairs[low].key == key ? low : UINT32_MAX;
}
// Inserts the pair at its sorted place (an absent array starts at first_capacity); false when
// the arena is exhausted.
bool kiln__insert_graph_key(kiln_linear_allocator *arena, kiln_graph_key *&pairs, uint64_t key, uint32_t index,
                            uint32_t first_capacity = 16);

// A usage map holds a handful of records: its keys sit in the same arena block right after
// the records, in record order, and are searched front to back.
static inline kiln_pass_usage *kiln__find_usage(const kiln_usage_map *map, uint64_t key)
{
    uint32_t count = kiln__array_count(map->usages);
    for (uint32_t i = 0; i < count; ++i)
        if (map->keys[i] == key) return &map->usages[i];
    return nullptr;
}
// Makes room for at least `capacity` records (records and keys move together); false when the
// arena is exhausted.
bool kiln__reserve_usages(kiln_linear_allocator *arena, kiln_usage_map *map, uint32_t capacity);
// The record kept under the key: the one already there, or a new one appended (its contents
// left to the caller). Null when the arena is exhausted.
kiln_pass_usage *kiln__usage_slot(kiln_linear_allocator *arena, kiln_usage_map *map, uint64_t key);
// Stores the usage under the key: a key already present has its record replaced, a new key
// appends a record. Answers the stored record, or null when the arena is exhausted.
kiln_pass_usage *kiln__set_usage(kiln_linear_allocator *arena, kiln_usage_map *map, uint64_t key,
                                 const kiln_pass_usage &usage);

static inline uint32_t kiln__usage_count(const kiln_usage_map *map)
{
    return kiln__array_count(map->usages);
}

//-----------------------------------------------------------------------------
// [SECTION] Builder and building
//-----------------------------------------------------------------------------

// The calling thread's builder, or null.
kiln_frame_graph_builder *kiln__get_frame_graph_builder(void);
void kiln__set_frame_graph_builder(kiln_frame_graph_builder *builder);
// The same slot read inline, for the declaration calls that look it up every time.
extern __thread kiln_frame_graph_builder *kiln__thread_builder;
static inline kiln_frame_graph_builder *kiln__current_builder(void)
{
    return kiln__thread_builder;
}

uint32_t kiln__begin_frame_graph(kiln_context *context, const char *name, const kiln_frame_graph_cache_key *key,
                                 bool immediate);
// Appends a pass of the queue type (1, 2, 4) to the builder's graph, closing the current pass.
kiln_pass_node *kiln__new_pass_node(const char *name, uint32_t queue_type);
// Ends the current pass's connections (see kiln_frame_graph_builder's scratch maps).
void kiln__close_pass(kiln_frame_graph_builder *builder);
// Appends a copy of the template to the graph's resources and registers its name and id group.
kiln_resource_node *kiln__add_graph_resource(kiln_frame_graph_builder *builder, const kiln_resource_node &node);
// The newest version of the named resource, following aliases; null when absent.
kiln_resource_node *kiln__find_graph_resource(kiln_frame_graph *graph, const char *name);
kiln_resource_node *kiln__imported_buffer_template(kiln_frame_graph *graph, kiln_resource_node *out,
                                                   const char *name, kiln_buffer *buffer);
void kiln__cache_frame_graph(kiln_frame_graph_builder *builder);
uint64_t kiln__cache_key_hash(const kiln_frame_graph_cache_key *key);
void kiln__report_validation_error(kiln_device *device, const char *message);

// The image provider of the imported swapchain image: the view of the image acquired this frame.
void *kiln__vk_swapchain_image_provider(kiln_context *context, kiln_resource_node *node);

// Buffer providers an instance layer's resource node gets; the layer work defines them.
void *kiln__layer_size_provider(kiln_context *context, kiln_resource_node *node);
void *kiln__layer_current_buffer_provider(kiln_context *context, kiln_resource_node *node);
void *kiln__layer_previous_buffer_provider(kiln_context *context, kiln_resource_node *node);

// Aspect a format implies: 2 depth (124 to 126), 4 stencil (127), 6 both (128 to 130), else 1.
static inline uint32_t kiln__format_aspect(uint32_t format)
{
    if (format >= 124 && format <= 126) return 2;
    if (format == 127) return 4;
    if (format >= 128 && format <= 130) return 6;
    return 1;
}

static inline bool kiln__is_depth_format(uint32_t format)
{
    return format >= 124 && format <= 130;
}

static inline bool kiln__is_image_node(const kiln_resource_node *node)
{
    return (node->kind & KILN_RESOURCE_ANY_IMAGE) != 0;
}

// The first version of a resource: where its uses, view and description live.
static inline kiln_resource_node *kiln__first_version(kiln_resource_node *node)
{
    return node->alias ? node->alias : node;
}

static inline bool kiln__is_resource_node(const void *pointer)
{
    return pointer && *(const uint32_t *)pointer == KILN_RESOURCE_NODE_ID;
}

// Messages, written once so tests can match them.
extern const char *const kiln__duplicate_resource_message;
extern const char *const kiln__graph_cache_too_small_format;
extern const char *const kiln__validation_error_format;
extern const char *const kiln__print_frame_graph_message;
extern const char *const kiln__sync_pass_name;

//-----------------------------------------------------------------------------
// [SECTION] Compilation
//-----------------------------------------------------------------------------

kiln_frame_graph *kiln__compile_frame_graph(void);
// The newest version of the node's resource, after appending a new one when the newest has
// already been written by a group; then marks the node written. *previous gets the version
// just before the newest (the node itself when the resource has one version). Null when the
// arena is exhausted.
kiln_resource_node *kiln__next_resource_version(kiln_linear_allocator *arena, kiln_resource_node *node,
                                                kiln_resource_node **previous);

// The newest version of a resource, following its first version's list.
static inline kiln_resource_node *kiln__newest_version(kiln_resource_node *node)
{
    kiln_resource_node *first = kiln__first_version(node);
    kiln_resource_node **versions = first->versions;
    return versions ? versions[kiln__array_count(versions) - 1] : first;
}
kiln_pass_usage *kiln__make_image_usage(kiln_pass_usage *out, kiln_resource_node *node, uint32_t usage_code,
                                        uint32_t format, uint32_t load_op, uint32_t stencil_load_op, uint32_t stage);
void kiln__set_frame_graph_descriptor_sets(kiln_frame_graph *graph, kiln_linear_allocator *arena,
                                           kiln_pipeline_layout *layout, kiln_descriptor_set **sets, uint32_t count);

//-----------------------------------------------------------------------------
// [SECTION] Scheduling, barriers and rendering descriptions
//-----------------------------------------------------------------------------

// The second half of compilation: waves, submissions, uses, barriers, rendering descriptions
// and the compiled hash. Sets error flags on failure.
void kiln__schedule_frame_graph(kiln_frame_graph_builder *builder);
void kiln__compute_alias_masks(kiln_frame_graph *graph);
void kiln__record_frame_graph_barriers(kiln_frame_graph *graph);
void kiln__record_image_barriers(kiln_frame_graph *graph, kiln_linear_allocator *arena, kiln_resource_node *node,
                                 kiln_barrier_record *barriers, kiln_resource_use *use, kiln_resource_use *previous,
                                 kiln_resource_use *next);
// False when the group has more colour outputs than a description holds.
bool kiln__build_rendering_description(kiln_frame_graph *graph, kiln_linear_allocator *arena,
                                       kiln_pass_group *group, kiln_rendering_description *description);

// Batch entry of a position.
static inline kiln_graph_batch *kiln__batch_at(kiln_frame_graph *graph, uint32_t position)
{
    return &graph->wave_submissions[(position >> 16) & 0xFF].batches[position >> 24];
}

static inline kiln_pass_group *kiln__group_at(kiln_frame_graph *graph, uint32_t index)
{
    return graph->pass_groups.groups[index];
}

enum : uint32_t {
    KILN_WRITE_ACCESS = 0x1540,
    KILN_READ_ACCESS = 0xAA7,
    KILN_PRESENT_LAYOUT = 1000001002,
    KILN_NO_FAMILY = 0xFFFFFFFF,
    KILN_MAX_WAVE_SUBMISSIONS = 256,
    KILN_MAX_BATCH_GROUPS = 65536,
    KILN_MAX_COLOR_ATTACHMENTS = 8,
};

//-----------------------------------------------------------------------------
// [SECTION] Context and device facts the graph reads
//-----------------------------------------------------------------------------

// Inline: compilation asks these for every group, barrier and batch.
static inline kiln_ops *kiln__graph_ops(kiln_context *context)
{
    return context && context->device ? context->device->ops : nullptr;
}

// The queue of a slot (0 graphics, 1 compute, 2 transfer): null when the context has none of
// its own, so work of that type falls back to graphics.
static inline kiln_context_queue *kiln__graph_queue(kiln_context *context, uint32_t slot)
{
    return slot < 3 ? context->queues[slot] : nullptr;
}

static inline uint32_t kiln__graph_queue_family(kiln_context *context, uint32_t slot)
{
    return slot < 3 ? context->queue_families[slot] : 0;
}

// Capability bits (1 graphics, 2 compute, 4 transfer) of the family behind a slot.
static inline uint32_t kiln__graph_queue_capabilities(kiln_context *context, uint32_t slot)
{
    kiln_context_queue *queue = kiln__graph_queue(context, slot);
    return queue && queue->family ? queue->family->mask : 0;
}
uint32_t kiln__graph_depth_format(kiln_context *context);
uint32_t kiln__graph_buffer_alignment(kiln_context *context);
// The device's global bindless layout and set and its default pipeline layout (any out may be null).
void kiln__graph_bindless(kiln_device *device, void **layout, kiln_descriptor_set **set,
                          kiln_pipeline_layout **pipeline_layout);

static inline uint32_t kiln__queue_slot(uint32_t queue_type)
{
    return queue_type == 2 ? 1u : queue_type == 4 ? 2u : 0u;
}

// Context, device and layer flag bits the graph reads or writes.
enum : uint32_t {
    KILN_FG_CONTEXT_VSYNC = 0x40,
    KILN_FG_CONTEXT_SUBMITTED = 0x400,
    KILN_FG_CONTEXT_BUILDING = 0x800,
    KILN_FG_CONTEXT_IN_FRAME = 0x4000,
    KILN_FG_DEVICE_PRINT_VALIDATION = 0x20,
    KILN_FG_DEVICE_KEEP_VALIDATION = 0x40,
    KILN_FG_LAYER_DEVICE_BUFFERS = 0x4,
};

void kiln__release_cached_frame_graph(kiln_context *context, kiln_cached_frame_graph *entry);
// Hands a cached graph's transient images, views and arena categories to deferred release.
void kiln__retire_cached_graph_transients(kiln_context *context, kiln_frame_graph *graph);
void kiln__keep_validation_message(kiln_device *device, const char *message);

// kiln_frame_graph.cpp - declaring a frame graph: the per-thread builder, passes, resources,
// the connection rules that turn reads and writes into usage records, and the graph cache.
//
// Index
//   [SECTION] Messages
//   [SECTION] Arena arrays and name maps
//   [SECTION] Builder
//   [SECTION] Passes
//   [SECTION] Resources
//   [SECTION] Connections
//   [SECTION] Ending, caching and reports
#include <stdio.h>

// Names and outputs are hashed on every declaration: the hash is compiled in here rather than
// called through the shared library.
#define XXH_INLINE_ALL
#include <xxhash.h>

#include "kiln_frame_graph_internal.h"

//-----------------------------------------------------------------------------
// [SECTION] Messages
//-----------------------------------------------------------------------------

const char *const kiln__duplicate_resource_message =
    "Error: You have tried to add a resource to the graph with the same name as another resource. All resources "
    "must have unique names - passes and the kiln_GetPass*Resource callbacks look resources up by name, so "
    "duplicate names silently merge resources and corrupt the dependency graph.";
const char *const kiln__graph_cache_too_small_format =
    "Cannot cache the frame graph this frame as the frame graph allocator was not big enough. Consider "
    "increasing the size of the frame graph allocator by setting frame_graph_allocation_size in the create info of "
    "the context when you create it. The current capacity of the frame graph after being grown is %llu "
    "bytes.";
const char *const kiln__validation_error_format = "Kiln Validation Error: %s";
const char *const kiln__print_frame_graph_message =
    "--- Printing the frame graph is only available in debug mode or if you define KILN_DEBUGGING ---\n";
const char *const kiln__sync_pass_name = "Sync Pass";

//-----------------------------------------------------------------------------
// [SECTION] Arena arrays and name maps
//-----------------------------------------------------------------------------

void *kiln__arena_array_reserve(kiln_linear_allocator *arena, void *array, uint32_t element_size, uint32_t capacity)
{
    if (array && kiln__array_capacity(array) >= capacity) return array;
    uint32_t *header = (uint32_t *)kiln__graph_allocate(arena, (uint64_t)element_size * capacity + 16);
    if (!header) return nullptr;
    uint32_t count = kiln__array_count(array);
    header[0] = KILN_OBJECT_ID(KILN_OBJECT_VECTOR);
    header[1] = 0;
    header[2] = count;
    header[3] = capacity;
    if (count) memcpy(header + 4, array, (size_t)count * element_size);
    return header + 4;
}

// Names are short, and XXH3 takes a short input in a handful of multiplies where XXH64 runs
// its full setup and finish: every resource a graph declares hashes its name once.
uint64_t kiln__graph_name_hash(const char *name)
{
    return XXH3_64bits_withSeed(name, name ? strlen(name) : 0, KILN_HASH_SEED);
}

bool kiln__insert_graph_key(kiln_linear_allocator *arena, kiln_graph_key *&pairs, uint64_t key, uint32_t index,
                            uint32_t first_capacity)
{
    if (!kiln__array_make_room(arena, pairs, first_capacity)) return false;
    uint32_t count = kiln__array_count(pairs);
    uint32_t at = count;
    while (at > 0 && pairs[at - 1].key > key) {
        pairs[at] = pairs[at - 1];
        --at;
    }
    pairs[at] = kiln_graph_key{key, index};
    kiln__array_set_count(pairs, count + 1);
    return true;
}

// A pass or group uses a handful of resources: small first arrays keep the graph's arena, and
// so the memory compilation touches, small.
enum : uint32_t { KILN_USAGE_MAP_FIRST_CAPACITY = 4 };

bool kiln__reserve_usages(kiln_linear_allocator *arena, kiln_usage_map *map, uint32_t capacity)
{
    if (map->usages && kiln__array_capacity(map->usages) >= capacity) return true;
    uint32_t count = kiln__array_count(map->usages);
    uint64_t bytes = 16 + (uint64_t)capacity * (sizeof(kiln_pass_usage) + sizeof(uint64_t));
    auto *header = (uint32_t *)kiln__graph_allocate(arena, bytes);
    if (!header) return false;
    header[0] = KILN_OBJECT_ID(KILN_OBJECT_VECTOR);
    header[1] = 0;
    header[2] = count;
    header[3] = capacity;
    auto *usages = (kiln_pass_usage *)(header + 4);
    auto *keys = (uint64_t *)(usages + capacity);
    if (count) {
        memcpy(usages, map->usages, (size_t)count * sizeof(kiln_pass_usage));
        memcpy(keys, map->keys, (size_t)count * sizeof(uint64_t));
    }
    map->usages = usages;
    map->keys = keys;
    return true;
}

kiln_pass_usage *kiln__usage_slot(kiln_linear_allocator *arena, kiln_usage_map *map, uint64_t key)
{
    if (kiln_pass_usage *found = kiln__find_usage(map, key)) return found;
    uint32_t count = kiln__array_count(map->usages);
    uint32_t capacity = kiln__array_capacity(map->usages);
    if (!map->usages || count == capacity) {
        uint32_t wanted = map->usages ? capacity + (capacity + 1) / 2 : (uint32_t)KILN_USAGE_MAP_FIRST_CAPACITY;
        if (!kiln__reserve_usages(arena, map, wanted)) return nullptr;
    }
    map->keys[count] = key;
    kiln__array_set_count(map->usages, count + 1);
    return &map->usages[count];
}

kiln_pass_usage *kiln__set_usage(kiln_linear_allocator *arena, kiln_usage_map *map, uint64_t key,
                                 const kiln_pass_usage &usage)
{
    kiln_pass_usage *slot = kiln__usage_slot(arena, map, key);
    if (slot) *slot = usage;
    return slot;
}

//-----------------------------------------------------------------------------
// [SECTION] Builder
//-----------------------------------------------------------------------------

__thread kiln_frame_graph_builder *kiln__thread_builder = nullptr;

kiln_frame_graph_builder *kiln__get_frame_graph_builder(void)
{
    return kiln__thread_builder;
}

void kiln__set_frame_graph_builder(kiln_frame_graph_builder *builder)
{
    kiln__thread_builder = builder;
}

uint64_t kiln__cache_key_hash(const kiln_frame_graph_cache_key *key)
{
    if (!key) return 0;
    uint32_t words[4] = {key->swapchain_width, key->swapchain_height, key->swapchain_format, key->vertical_sync};
    uint64_t hash = XXH64(words, sizeof(words), KILN_HASH_SEED);
    if (key->user_data && key->user_data_size) hash += XXH64(key->user_data, key->user_data_size, KILN_HASH_SEED);
    return hash;
}

// An arena of its own for a graph that outlives the frame's arena: its record and first block
// come from the context's allocator, and it grows from there.
static kiln_linear_allocator *kiln__new_graph_arena(kiln_context *context)
{
    kiln_allocator *allocator = context->allocator;
    kiln_linear_allocator *arena =
        (kiln_linear_allocator *)kiln__allocator_allocate_or_grow(allocator, sizeof(kiln_linear_allocator));
    if (!arena) return nullptr;
    memset(arena, 0, sizeof(*arena));
    uint64_t size = context->info.frame_graph_allocation_size;
    arena->owner = context;
    arena->data = size ? (uint8_t *)kiln__allocator_allocate_or_grow(allocator, size) : nullptr;
    arena->capacity = arena->data ? size : 0;
    return arena;
}

static void kiln__reserve_resource_arrays(kiln_linear_allocator *arena, kiln_frame_graph *graph, uint32_t resources);

uint32_t kiln__begin_frame_graph(kiln_context *context, const char *name, const kiln_frame_graph_cache_key *key,
                                 bool immediate)
{
    if (!context) return 0;
    kiln_device *device = context->device;
    bool in_frame = !immediate && (context->flags & KILN_FG_CONTEXT_IN_FRAME);
    kiln_linear_allocator *arena = in_frame ? &context->frame_arenas[context->frame_in_flight]
                                            : kiln__new_graph_arena(context);
    if (!arena) return 0;

    auto *builder = (kiln_frame_graph_builder *)kiln__linear_allocate(arena, sizeof(kiln_frame_graph_builder));
    auto *graph = (kiln_frame_graph *)kiln__linear_allocate(arena, sizeof(kiln_frame_graph));
    if (!builder || !graph) {
        if (!in_frame) {
            kiln__free_linear_allocator(arena);
            kiln__allocator_free(context->allocator, arena);
        }
        return 0;
    }
    memset(builder, 0, sizeof(*builder));
    builder->context = context;
    builder->arena = arena;
    builder->owns_arena = in_frame ? 0 : 1;
    kiln__set_frame_graph_builder(builder);

    memset(graph, 0, sizeof(*graph));
    graph->id = KILN_FRAME_GRAPH_ID;
    graph->command_list.id = KILN_COMMAND_LIST_ID;
    graph->command_list.context = context;
    graph->command_list.device = device;
    graph->name = name;
    kiln__graph_bindless(device, &graph->bindless_layout, &graph->bindless_set, nullptr);
    graph->state_flags = immediate ? (uint32_t)KILN_GRAPH_IMMEDIATE : 0u;
    graph->passes.slots_per_block = KILN_GRAPH_SLOTS_PER_BLOCK;
    graph->passes.slot_size = sizeof(kiln_pass_node);
    graph->resources.slots_per_block = KILN_GRAPH_SLOTS_PER_BLOCK;
    graph->resources.slot_size = sizeof(kiln_resource_node);
    graph->cache_key_hash = kiln__cache_key_hash(key);
    if (in_frame) {
        graph->deferred_releases = &context->deferred_releases;
    } else {
        graph->deferred_releases =
            (kiln_deferred_releases *)kiln__linear_allocate(arena, sizeof(kiln_deferred_releases));
        if (graph->deferred_releases) memset(graph->deferred_releases, 0, sizeof(kiln_deferred_releases));
    }

    kiln_ops *ops = kiln__graph_ops(context);
    graph->semaphores = ops && ops->get_frame_graph_semaphores ? ops->get_frame_graph_semaphores(context, name) : nullptr;
    graph->command_list.backend = ops && ops->new_frame_graph_backend ? ops->new_frame_graph_backend(context) : nullptr;
    // Without its semaphore set the graph could never be submitted; refuse it at compilation.
    if (!graph->semaphores || !graph->deferred_releases) graph->error_flags |= KILN_GRAPH_ERROR_INVALID;
    graph->state_flags &= ~KILN_GRAPH_IMPORTS_SWAPCHAIN;
    builder->graph = graph;
    context->flags |= KILN_FG_CONTEXT_BUILDING;

    kiln_descriptor_set *sets[1] = {graph->bindless_set};
    kiln_pipeline_layout *layout = nullptr;
    kiln__graph_bindless(device, nullptr, nullptr, &layout);
    kiln__set_frame_graph_descriptor_sets(graph, arena, layout, sets, 1);
    kiln__reserve_resource_arrays(arena, graph, context->graph_resource_hint);
    return 1;
}

uint32_t kiln_BeginFrameGraph(kiln_context *context, const char *name, const kiln_frame_graph_cache_key *key)
{
    return kiln__begin_frame_graph(context, name, key, false);
}

uint32_t kiln_BeginImmediateFrameGraph(kiln_context *context, const char *name, const kiln_frame_graph_cache_key *key)
{
    return kiln__begin_frame_graph(context, name, key, true);
}

//-----------------------------------------------------------------------------
// [SECTION] Passes
//-----------------------------------------------------------------------------

// A usage map moved to an arena array of exactly its records; false (map unchanged) when the
// arena is exhausted.
static bool kiln__fit_usages(kiln_linear_allocator *arena, kiln_usage_map *map)
{
    uint32_t count = kiln__usage_count(map);
    kiln_usage_map fitted = {nullptr, nullptr};
    if (count) {
        if (!kiln__reserve_usages(arena, &fitted, count)) return false;
        memcpy(fitted.usages, map->usages, (size_t)count * sizeof(kiln_pass_usage));
        memcpy(fitted.keys, map->keys, (size_t)count * sizeof(uint64_t));
        kiln__array_set_count(fitted.usages, count);
    }
    *map = fitted;
    return true;
}

// Closes the current pass: its connections, gathered in the builder's scratch maps, move to
// arrays of their final size, and the scratch maps (grown as far as any pass needed) wait
// empty for the next pass.
void kiln__close_pass(kiln_frame_graph_builder *builder)
{
    kiln_pass_node *pass = builder->current_pass;
    if (!pass) return;
    builder->current_pass = nullptr;
    kiln_usage_map *sides[2][2] = {{&pass->inputs, &builder->scratch_inputs},
                                   {&pass->outputs, &builder->scratch_outputs}};
    for (auto &side : sides) {
        kiln_usage_map gathered = *side[0];
        if (!kiln__fit_usages(builder->arena, side[0])) {
            // The pass keeps the scratch records; the next pass gathers in fresh ones.
            *side[1] = kiln_usage_map{nullptr, nullptr};
            builder->graph->error_flags |= KILN_GRAPH_ERROR_INVALID;
            continue;
        }
        if (gathered.usages) kiln__array_set_count(gathered.usages, 0);
        *side[1] = gathered;
    }
}

kiln_pass_node *kiln__new_pass_node(const char *name, uint32_t queue_type)
{
    kiln_frame_graph_builder *builder = kiln__current_builder();
    if (!builder || !builder->graph) return nullptr;
    kiln__close_pass(builder);
    kiln_frame_graph *graph = builder->graph;
    auto *pass = (kiln_pass_node *)kiln__graph_add_slot(builder->arena, &graph->passes);
    if (!pass) return nullptr;
    kiln__zero_record(pass);
    pass->id = KILN_PASS_NODE_ID;
    pass->index = graph->node_counter++;
    pass->name = name;
    pass->queue_type = queue_type;
    pass->output_hash = queue_type;
    pass->queue_index = queue_type == 2 ? 2u : queue_type == 4 ? 3u : 1u;
    return pass;
}

static kiln_pass_node *kiln__begin_pass(const char *name, uint32_t queue_type, uint32_t stage_mask)
{
    kiln_pass_node *pass = kiln__new_pass_node(name, queue_type);
    if (!pass) return nullptr;
    pass->stage_mask = stage_mask;
    kiln_frame_graph_builder *builder = kiln__current_builder();
    pass->inputs = builder->scratch_inputs;
    pass->outputs = builder->scratch_outputs;
    builder->current_pass = pass;
    return pass;
}

kiln_pass_node *kiln_BeginRenderPass(const char *name)
{
    return kiln__begin_pass(name, 1, 0xC);
}

kiln_pass_node *kiln_BeginComputePass(const char *name)
{
    return kiln__begin_pass(name, 2, 0x800);
}

kiln_pass_node *kiln_BeginTransferPass(const char *name)
{
    return kiln__begin_pass(name, 4, 0x1000);
}

void kiln_EndPass(void)
{
    kiln_frame_graph_builder *builder = kiln__current_builder();
    if (builder && builder->graph) kiln__close_pass(builder);
}

void kiln_SetPassTask(kiln_pass_task task, void *user_data)
{
    kiln_frame_graph_builder *builder = kiln__current_builder();
    if (!builder || !builder->current_pass) return;
    builder->current_pass->task = task;
    builder->current_pass->task_user_data = user_data;
}

//-----------------------------------------------------------------------------
// [SECTION] Resources
//-----------------------------------------------------------------------------

static void kiln__resource_template(kiln_frame_graph *graph, kiln_resource_node *node, const char *name)
{
    kiln__zero_record(node);
    node->id = KILN_RESOURCE_NODE_ID;
    node->name = name;
    node->graph = graph;
    node->current_family = KILN_NO_FAMILY;
    node->producer = -1;
    node->first_use = UINT32_MAX;
    node->placement_index = UINT32_MAX;
}

// The resource map's pairs form an open-addressing table rather than a sorted array, so that
// adding a name moves no other entry: a power-of-two number of slots, an empty slot holding
// index UINT32_MAX, at most half of them in use; the array's count is the number of names.
enum : uint32_t { KILN_RESOURCE_TABLE_FIRST_CAPACITY = 64 };

// The slot holding the key, or the empty slot where it would go.
static uint32_t kiln__resource_table_slot(const kiln_graph_key *table, uint64_t key)
{
    uint32_t mask = kiln__array_capacity(table) - 1;
    uint32_t at = (uint32_t)key & mask;
    while (table[at].index != UINT32_MAX && table[at].key != key) at = (at + 1) & mask;
    return at;
}

// Position of the key's node in the map's nodes, or UINT32_MAX.
static uint32_t kiln__find_resource_index(const kiln_resource_map *map, uint64_t key)
{
    if (!map->pairs) return UINT32_MAX;
    return map->pairs[kiln__resource_table_slot(map->pairs, key)].index;
}

// Moves the table into one of grown_capacity slots (a power of two above twice its count).
static bool kiln__resource_table_grow(kiln_linear_allocator *arena, kiln_resource_map *map, uint32_t grown_capacity)
{
    uint32_t count = kiln__array_count(map->pairs);
    uint32_t capacity = kiln__array_capacity(map->pairs);
    auto *grown = (kiln_graph_key *)kiln__arena_array_reserve(arena, nullptr, sizeof(kiln_graph_key), grown_capacity);
    if (!grown) return false;
    // Every byte set makes every slot's index UINT32_MAX, the empty mark; an empty slot's key is
    // never read.
    memset(grown, 0xFF, (size_t)grown_capacity * sizeof(kiln_graph_key));
    for (uint32_t at = 0; at < capacity; ++at)
        if (map->pairs[at].index != UINT32_MAX) grown[kiln__resource_table_slot(grown, map->pairs[at].key)] = map->pairs[at];
    kiln__array_set_count(grown, count);
    map->pairs = grown;
    return true;
}

// Makes room for one more name, doubling the table when it would pass half full.
static bool kiln__resource_table_make_room(kiln_linear_allocator *arena, kiln_resource_map *map)
{
    uint32_t count = kiln__array_count(map->pairs);
    uint32_t capacity = kiln__array_capacity(map->pairs);
    if (map->pairs && 2 * (count + 1) <= capacity) return true;
    return kiln__resource_table_grow(arena, map, map->pairs ? 2 * capacity : (uint32_t)KILN_RESOURCE_TABLE_FIRST_CAPACITY);
}

// A context builds much the same graph every frame: its resource arrays start at the size the
// last one reached, so they are not copied while they grow. A failed reservation leaves them
// to grow as usual.
static void kiln__reserve_resource_arrays(kiln_linear_allocator *arena, kiln_frame_graph *graph, uint32_t resources)
{
    if (!resources) return;
    kiln_resource_map *map = &graph->resource_map;
    uint32_t table = KILN_RESOURCE_TABLE_FIRST_CAPACITY;
    while (table < 2 * resources && table < 0x40000000u) table *= 2;
    if (!kiln__resource_table_grow(arena, map, table)) return;
    if (void *nodes = kiln__arena_array_reserve(arena, map->nodes, sizeof(kiln_resource_node *), resources))
        map->nodes = (kiln_resource_node **)nodes;
}

static bool kiln__register_resource_name(kiln_frame_graph_builder *builder, kiln_resource_node *node)
{
    kiln_frame_graph *graph = builder->graph;
    kiln_resource_map *map = &graph->resource_map;
    uint64_t key = node->name_key;
    // The table grows first, so that one probe finds both a duplicate and the new name's slot.
    if (!kiln__resource_table_make_room(builder->arena, map)) return false;
    uint32_t slot = kiln__resource_table_slot(map->pairs, key);
    if (map->pairs[slot].index != UINT32_MAX) {
        graph->error_flags |= KILN_GRAPH_ERROR_INVALID;
        kiln__report_validation_error(builder->context->device, kiln__duplicate_resource_message);
        return true;
    }
    uint32_t index;
    uint32_t free_count = kiln__array_count(map->free_indexes);
    if (free_count) {
        index = map->free_indexes[free_count - 1];
        kiln__array_set_count(map->free_indexes, free_count - 1);
        map->nodes[index] = node;
    } else {
        index = kiln__array_count(map->nodes);
        if (!kiln__array_push(builder->arena, map->nodes, node, 16)) return false;
    }
    map->last_index = index;
    map->pairs[slot] = kiln_graph_key{key, index};
    kiln__array_set_count(map->pairs, kiln__array_count(map->pairs) + 1);
    return true;
}

// A slot for a new resource node, or null (the graph then invalid) when the arena is exhausted.
static kiln_resource_node *kiln__new_resource_slot(kiln_frame_graph_builder *builder)
{
    kiln_frame_graph *graph = builder->graph;
    auto *node = (kiln_resource_node *)kiln__graph_add_slot(builder->arena, &graph->resources);
    if (!node) graph->error_flags |= KILN_GRAPH_ERROR_INVALID;
    return node;
}

// Registers a node filled in its slot: its name and its first version. A node is the only
// version of its resource until compilation writes it a second time (its versions list).
static kiln_resource_node *kiln__join_graph(kiln_frame_graph_builder *builder, kiln_resource_node *node)
{
    for (uint32_t &index : node->bindless_indexes) index = 0xFFFFFFFF;
    node->version = 0;
    node->first_id = node->resource_id;
    node->name_key = kiln__graph_name_hash(node->name);
    if (!kiln__register_resource_name(builder, node)) builder->graph->error_flags |= KILN_GRAPH_ERROR_INVALID;
    return node;
}

kiln_resource_node *kiln__add_graph_resource(kiln_frame_graph_builder *builder, const kiln_resource_node &source)
{
    kiln_resource_node *node = kiln__new_resource_slot(builder);
    if (!node) return nullptr;
    *node = source;
    return kiln__join_graph(builder, node);
}

kiln_resource_node *kiln__find_graph_resource(kiln_frame_graph *graph, const char *name)
{
    if (!graph || !name) return nullptr;
    uint32_t index = kiln__find_resource_index(&graph->resource_map, kiln__graph_name_hash(name));
    if (index == UINT32_MAX) return nullptr;
    kiln_resource_node *node = graph->resource_map.nodes[index];
    while (node->alias) node = node->alias;
    return node;
}

kiln_resource_node *kiln_AddTransientBufferResource(const char *name, kiln_transient_buffer_desc desc)
{
    kiln_frame_graph_builder *builder = kiln__current_builder();
    if (!builder || !builder->graph) return nullptr;
    kiln_frame_graph *graph = builder->graph;
    // Transients, the bulk of a frame's resources, are filled in their slot rather than copied
    // there from a template.
    kiln_resource_node *node = kiln__new_resource_slot(builder);
    if (!node) {
        graph->node_counter++;
        return nullptr;
    }
    kiln__resource_template(graph, node, name);
    node->kind = KILN_RESOURCE_BUFFER;
    node->buffer_info.usage = 0x23;
    if (desc.flags & KILN_TRANSIENT_BUFFER_VERTEX) {
        node->kind |= KILN_RESOURCE_VERTEX_BUFFER;
        node->buffer_info.usage = 0x83;
    } else if (desc.flags & KILN_TRANSIENT_BUFFER_INDEX) {
        node->kind |= KILN_RESOURCE_INDEX_BUFFER;
        node->buffer_info.usage = 0x43;
    }
    node->buffer_size = desc.size;
    bool host = desc.flags & (KILN_TRANSIENT_BUFFER_HOST_VISIBLE | KILN_TRANSIENT_BUFFER_HOST_CACHED);
    node->buffer_info.memory_properties = host ? 6 : 1;
    node->buffer_info.memory_type_bits = 1;
    node->resource_flags = KILN_RESOURCE_TRANSIENT;
    node->resource_id = graph->node_counter++;
    return kiln__join_graph(builder, node);
}

kiln_resource_node *kiln_AddTransientImageResource(const char *name, kiln_transient_image_desc desc)
{
    kiln_frame_graph_builder *builder = kiln__current_builder();
    if (!builder || !builder->graph) return nullptr;
    kiln_frame_graph *graph = builder->graph;
    kiln_context *context = builder->context;
    uint32_t depth_format = kiln__graph_depth_format(context);
    uint32_t format = desc.format == KILN_FORMAT_DEVICE_DEPTH ? depth_format : desc.format;

    uint32_t samples = 1;
    if (desc.flags & KILN_TRANSIENT_IMAGE_MULTISAMPLED) {
        kiln_ops *ops = kiln__graph_ops(context);
        samples = ops && ops->get_max_sample_count ? ops->get_max_sample_count(context) : 1;
    }
    kiln_resource_node *added = kiln__new_resource_slot(builder);
    if (!added) {
        graph->node_counter++;
        return nullptr;
    }
    kiln__resource_template(graph, added, name);
    added->kind = format == depth_format ? KILN_RESOURCE_DEPTH_IMAGE : KILN_RESOURCE_IMAGE;
    kiln_image_info &info = added->image.info;
    info.width = desc.width;
    info.height = desc.height;
    if ((!desc.width || !desc.height) && context->swapchain) {
        if (!desc.width) info.width = context->swapchain->width;
        if (!desc.height) info.height = context->swapchain->height;
    }
    info.depth = 1;
    info.mip_levels = desc.mip_levels ? desc.mip_levels : 1;
    info.layer_count = desc.layer_count ? desc.layer_count : 1;
    info.format = format;
    info.aspect = kiln__format_aspect(format);
    info.samples = samples;
    added->resource_flags = KILN_RESOURCE_TRANSIENT;
    added->current_layout = 0;
    added->resource_id = graph->node_counter++;
    kiln__join_graph(builder, added);

    uint32_t usage = 0;
    if (desc.flags & KILN_TRANSIENT_IMAGE_TRANSFER_SOURCE) usage |= 0x80;
    if (desc.flags & KILN_TRANSIENT_IMAGE_TRANSFER_DESTINATION) usage |= 0x100;
    if (desc.flags & (KILN_TRANSIENT_IMAGE_STORAGE | KILN_TRANSIENT_IMAGE_STORAGE_ALT)) usage |= 0x186;
    if (desc.flags & KILN_TRANSIENT_IMAGE_ARRAY_VIEW) usage |= 0x20000;
    added->image.info.flags |= usage;
    return added;
}

kiln_resource_node *kiln__imported_buffer_template(kiln_frame_graph *graph, kiln_resource_node *out,
                                                   const char *name, kiln_buffer *buffer)
{
    kiln__resource_template(graph, out, name);
    out->kind = KILN_RESOURCE_BUFFER;
    uint32_t usage = buffer ? buffer->flags : 0;
    if (usage & 0x40)
        out->kind |= KILN_RESOURCE_INDEX_BUFFER;
    else if (usage & 0x100)
        out->kind |= KILN_RESOURCE_INDIRECT_BUFFER;
    else if (usage & 0x80)
        out->kind |= KILN_RESOURCE_VERTEX_BUFFER;
    out->buffer_size = buffer ? buffer->size : 0;
    out->buffer = buffer;
    out->resource_flags = KILN_RESOURCE_IMPORTED | KILN_RESOURCE_ESSENTIAL;
    return out;
}

kiln_resource_node *kiln_ImportBufferResource(const char *name, kiln_buffer *buffer, kiln_resource_provider provider)
{
    kiln_frame_graph_builder *builder = kiln__current_builder();
    if (!builder || !builder->graph) return nullptr;
    kiln_resource_node node;
    kiln__imported_buffer_template(builder->graph, &node, name, buffer);
    node.buffer_provider = provider;
    node.resource_id = builder->graph->node_counter++;
    return kiln__add_graph_resource(builder, node);
}

kiln_resource_node *kiln_ImportImageResource(const char *name, kiln_image *image, kiln_resource_provider provider)
{
    kiln_frame_graph_builder *builder = kiln__current_builder();
    if (!builder || !builder->graph || !image) return nullptr;
    kiln_resource_node node;
    kiln__resource_template(builder->graph, &node, name);
    node.kind = KILN_RESOURCE_IMAGE;
    node.image = *image;
    node.image_view = image->default_view;
    node.resource_flags = KILN_RESOURCE_IMPORTED | KILN_RESOURCE_ESSENTIAL;
    node.image_provider = provider;
    node.current_layout = image->current_layout;
    node.image_layout = &image->current_layout;
    node.resource_id = builder->graph->node_counter++;
    return kiln__add_graph_resource(builder, node);
}

kiln_resource_node *kiln_ImportSwapchainResource(void)
{
    kiln_frame_graph_builder *builder = kiln__current_builder();
    if (!builder || !builder->graph) return nullptr;
    kiln_frame_graph *graph = builder->graph;
    kiln_context *context = builder->context;
    kiln_swapchain *swapchain = context->swapchain;
    if (!swapchain) return nullptr;
    graph->swapchain = swapchain;

    kiln_resource_node node;
    kiln__resource_template(graph, &node, swapchain->name);
    node.kind = KILN_RESOURCE_SWAPCHAIN_IMAGE;
    node.image.info.width = swapchain->width;
    node.image.info.height = swapchain->height;
    node.image.info.depth = 1;
    node.image.info.format = (uint32_t)swapchain->surface_format.format;
    if (!node.image.info.mip_levels) node.image.info.mip_levels = 1;
    if (!node.image.info.layer_count) node.image.info.layer_count = 1;
    if (!node.image.info.samples) node.image.info.samples = 1;
    if (!node.image.info.aspect) node.image.info.aspect = 1;
    node.image_view = (kiln_image_view *)kiln__vk_swapchain_image_provider(context, &node);
    node.swapchain = swapchain;
    node.image_provider = kiln__vk_swapchain_image_provider;
    node.resource_flags = KILN_RESOURCE_IMPORTED | KILN_RESOURCE_ESSENTIAL;
    node.current_layout = 0;
    node.current_stage = 1;
    node.resource_id = graph->node_counter++;
    kiln_resource_node *added = kiln__add_graph_resource(builder, node);
    graph->swapchain_resource = added;
    graph->state_flags |= KILN_GRAPH_IMPORTS_SWAPCHAIN;
    if (!graph->wait_timeline) graph->wait_timeline = &context->frame_timelines[context->frame_in_flight];
    return added;
}

kiln_resource_node *kiln_AddInstanceLayerResource(const char *name, kiln_layer *layer, uint32_t previous_frame)
{
    kiln_frame_graph_builder *builder = kiln__current_builder();
    if (!builder || !builder->graph || !layer) return nullptr;
    kiln_frame_graph *graph = builder->graph;
    kiln_resource_node node;
    if (layer->flags & KILN_FG_LAYER_DEVICE_BUFFERS) {
        uint32_t frame = previous_frame ? layer->previous_frame : layer->current_frame;
        kiln__imported_buffer_template(graph, &node, name, layer->frames[frame & 1].device_buffer);
        node.buffer_provider =
            previous_frame ? kiln__layer_previous_buffer_provider : kiln__layer_current_buffer_provider;
    } else {
        kiln__resource_template(graph, &node, name);
        node.kind = KILN_RESOURCE_BUFFER | KILN_RESOURCE_VERTEX_BUFFER;
        node.buffer_size = (uint64_t)layer->frames[layer->current_frame & 1].instance_count * layer->instance_size;
        node.buffer_info.usage = 0x83;
        node.buffer_info.memory_properties = 1;
        node.buffer_info.memory_type_bits = 1;
        node.resource_flags = KILN_RESOURCE_TRANSIENT;
        node.buffer_provider = kiln__layer_size_provider;
    }
    node.user_data = layer;
    node.resource_id = graph->node_counter++;
    kiln_resource_node *added = kiln__add_graph_resource(builder, node);
    if (added && (layer->flags & KILN_FG_LAYER_DEVICE_BUFFERS)) {
        uint32_t frame = previous_frame ? layer->previous_frame : layer->current_frame;
        added->bindless_indexes[0] = layer->frames[frame & 1].bindless_index;
    }
    layer->resource_node = added;
    return added;
}

// Stand-ins for the instance layer's providers, overridden by the layer work's own definitions
// (which also close the layer's open instruction first).
__attribute__((weak)) void *kiln__layer_size_provider(kiln_context *context, kiln_resource_node *node)
{
    (void)context;
    kiln_layer *layer = node ? (kiln_layer *)node->user_data : nullptr;
    if (!layer) return nullptr;
    layer->resource_node = node;
    const kiln_layer_frame &frame = layer->frames[layer->current_frame & 1];
    node->buffer_size = (uint64_t)frame.instance_count * layer->instance_size;
    return nullptr;
}

static void *kiln__layer_frame_buffer(kiln_resource_node *node, bool previous)
{
    kiln_layer *layer = node ? (kiln_layer *)node->user_data : nullptr;
    if (!layer) return nullptr;
    layer->resource_node = node;
    const kiln_layer_frame &frame = layer->frames[(previous ? layer->previous_frame : layer->current_frame) & 1];
    node->bindless_indexes[0] = frame.bindless_index;
    return frame.device_buffer;
}

__attribute__((weak)) void *kiln__layer_current_buffer_provider(kiln_context *context, kiln_resource_node *node)
{
    (void)context;
    return kiln__layer_frame_buffer(node, false);
}

__attribute__((weak)) void *kiln__layer_previous_buffer_provider(kiln_context *context, kiln_resource_node *node)
{
    (void)context;
    return kiln__layer_frame_buffer(node, true);
}

void kiln_MarkResourcePersistent(kiln_resource_node *resource)
{
    if (kiln__is_resource_node(resource)) resource->resource_flags |= KILN_RESOURCE_ESSENTIAL;
}

void kiln_SetResourceBufferProvider(kiln_resource_node *resource, kiln_resource_provider provider)
{
    if (kiln__is_resource_node(resource)) resource->buffer_provider = provider;
}

void kiln_SetResourceImageProvider(kiln_resource_node *resource, kiln_resource_provider provider)
{
    if (kiln__is_resource_node(resource)) resource->image_provider = provider;
}

void kiln_SetResourceUserData(kiln_resource_node *resource, void *user_data)
{
    if (kiln__is_resource_node(resource)) resource->user_data = user_data;
}

void kiln_SetResourceClearColor(kiln_resource_node *resource, float r, float g, float b, float a)
{
    if (!kiln__is_resource_node(resource)) return;
    resource->clear_color[0] = r;
    resource->clear_color[1] = g;
    resource->clear_color[2] = b;
    resource->clear_color[3] = a;
}

void kiln_SetResourceWidth(kiln_resource_node *resource, uint32_t width)
{
    if (kiln__is_resource_node(resource)) resource->image.info.width = width;
}

void kiln_SetResourceHeight(kiln_resource_node *resource, uint32_t height)
{
    if (kiln__is_resource_node(resource)) resource->image.info.height = height;
}

void kiln_SignalTimeline(kiln_execution_timeline *timeline)
{
    kiln_frame_graph_builder *builder = kiln__current_builder();
    if (builder && builder->graph) builder->graph->signal_timeline = timeline;
}

//-----------------------------------------------------------------------------
// [SECTION] Connections
//-----------------------------------------------------------------------------

struct kiln_usage_row {
    uint32_t stage;  // 0: the connection's stage
    uint32_t access;
    uint32_t layout;
    uint32_t write;
    uint32_t flags; // buffer usage bits for buffers, image usage flags for images
};

// Indexed by kiln_resource_usage; code 14 (resolve target) only records ops and aspect.
static const kiln_usage_row kiln__usage_rows[23] = {
    {0, 0, 0, 0, 0},                        // 0
    {0x4, 0x4, 0, 0, 0x80},                 // 1 vertex read
    {0x20004, 0x6, 0, 0, 0x40},             // 2 index read
    {0, 0x8, 0, 0, 0x10},                   // 3 uniform read
    {0, 0x20, 0, 0, 0x20},                  // 4 storage read
    {0, 0x40, 0, 0, 0x20},                  // 5 storage write
    {0, 0x60, 0, 0, 0x20},                  // 6 storage read and write
    {0x2, 0x1, 0, 0, 0x100},                // 7 indirect read
    {0x1000, 0x1800, 0, 0, 0x3},            // 8 transfer
    {0, 0x20, 5, 0, 0x8},                   // 9 sampled read
    {0, 0x20, 1, 0, 0x18},                  // 10 storage image read
    {0, 0x40, 1, 1, 0x10},                  // 11 storage image write
    {0, 0x60, 1, 1, 0x18},                  // 12 storage image read and write
    {0x400, 0x100, 2, 1, 0x20},             // 13 colour attachment write
    {0, 0, 0, 0, 0},                        // 14 resolve target
    {0x400, 0x80, 2, 0, 0x20},              // 15 colour attachment read
    {0x300, 0x200, 4, 0, 0x40},             // 16 depth read
    {0x300, 0x400, 3, 1, 0x40},             // 17 depth write
    {0x300, 0x600, 3, 1, 0x40},             // 18 depth read and write
    {0, 0x10, 5, 0, 0x200},                 // 19 input attachment read
    {0x1000, 0x800, 6, 0, 0x180},           // 20 transfer source
    {0x2000, 0, KILN_PRESENT_LAYOUT, 1, 0x20}, // 21 present
    {0x1000, 0x1000, 7, 1, 0x100},          // 22 transfer destination
};

kiln_pass_usage *kiln__make_image_usage(kiln_pass_usage *out, kiln_resource_node *node, uint32_t usage_code,
                                        uint32_t format, uint32_t load_op, uint32_t stencil_load_op, uint32_t stage)
{
    memset(out, 0, sizeof(*out));
    out->resource = node;
    out->usage = usage_code;
    out->load_op = load_op;
    out->stencil_load_op = stencil_load_op;
    if (usage_code == KILN_USAGE_COLOR_ATTACHMENT_WRITE || usage_code == KILN_USAGE_COLOR_ATTACHMENT_READ)
        out->aspect = 1;
    else if (usage_code >= KILN_USAGE_DEPTH_READ && usage_code <= KILN_USAGE_DEPTH_READ_WRITE)
        out->aspect = 2;
    else
        out->aspect = kiln__format_aspect(format);
    if (usage_code == KILN_USAGE_RESOLVE_TARGET || usage_code > KILN_USAGE_TRANSFER_DESTINATION) return out;

    const kiln_usage_row &row = kiln__usage_rows[usage_code];
    out->stage = row.stage ? row.stage : stage;
    out->access = row.access;
    out->layout = row.layout;
    out->write = row.write;
    if (usage_code == KILN_USAGE_COLOR_ATTACHMENT_WRITE && load_op == 0) out->access = 0x180;
    if (usage_code == KILN_USAGE_DEPTH_WRITE && (load_op == 0 || stencil_load_op == 0)) out->access = 0x600;
    if (node) node->image.info.flags |= row.flags;
    return out;
}

// Whether a use of the code writes: the table's write column (0 for codes that record ops only).
static bool kiln__usage_writes(uint32_t usage_code)
{
    return usage_code != KILN_USAGE_RESOLVE_TARGET && usage_code <= KILN_USAGE_TRANSFER_DESTINATION &&
           kiln__usage_rows[usage_code].write;
}

// The pass's record of a connection to the node, on the side the connection lands on: the record
// already kept under the node's name (which the connection replaces) or a new one. Records are
// built where they are kept rather than copied there. An input counts a reader. Null, with the
// graph invalid, when the arena is exhausted.
static kiln_pass_usage *kiln__connection_record(kiln_frame_graph_builder *builder, kiln_pass_node *pass,
                                                kiln_resource_node *node, bool output)
{
    if (!output) node->reader_count++;
    kiln_pass_usage *record = kiln__usage_slot(builder->arena, output ? &pass->outputs : &pass->inputs, node->name_key);
    if (!record) builder->graph->error_flags |= KILN_GRAPH_ERROR_INVALID;
    return record;
}

// One 4-byte field of a record just written, read on its own: a wider load merged over two
// fields would wait until both of their stores reach the cache.
static inline uint64_t kiln__just_written(const uint32_t &field)
{
    return __atomic_load_n(&field, __ATOMIC_RELAXED);
}

// The high and low halves of a full 64-by-64-bit product folded together: every bit of either
// factor reaches every bit of the result.
static inline uint64_t kiln__fold_multiply(uint64_t a, uint64_t b)
{
    unsigned __int128 product = (unsigned __int128)a * b;
    return (uint64_t)product ^ (uint64_t)(product >> 64);
}

// An output adds a mix of its record's first five fields (resource, stage, layout, aspect,
// usage), and its resource's id, to the pass's output hash: passes whose outputs match field
// for field get the same hash and so share a group. Two folded products mix the three words;
// a general-purpose hash of the same 24 bytes costs several times as much on every connection.
static void kiln__hash_output(kiln_pass_node *pass, const kiln_pass_usage &usage)
{
    uint64_t resource = (uint64_t)(uintptr_t)usage.resource;
    uint64_t stage_layout = kiln__just_written(usage.stage) | kiln__just_written(usage.layout) << 32;
    uint64_t aspect_usage = kiln__just_written(usage.aspect) | kiln__just_written(usage.usage) << 32;
    uint64_t mixed = kiln__fold_multiply(resource ^ 0x9E3779B97F4A7C15ull, stage_layout ^ 0xC2B2AE3D27D4EB4Full);
    mixed = kiln__fold_multiply(mixed ^ aspect_usage, 0x165667B19E3779F9ull);
    pass->output_hash += mixed + usage.resource->resource_id;
}

static void kiln__add_pass_buffer_usage(kiln_frame_graph_builder *builder, kiln_pass_node *pass,
                                        kiln_resource_node *node, uint32_t usage_code, uint32_t stage, bool output)
{
    const kiln_usage_row &row = kiln__usage_rows[usage_code];
    node->buffer_info.usage |= row.flags;
    kiln_pass_usage *usage = kiln__connection_record(builder, pass, node, output);
    if (!usage) return;
    memset(usage, 0, sizeof(*usage));
    usage->resource = node;
    usage->stage = row.stage ? row.stage : stage;
    usage->usage = usage_code;
    usage->access = row.access;
    usage->write = output ? 1 : 0;
    if (output) kiln__hash_output(pass, *usage);
}

// The record of an image connection with the given code, on the side its code puts it (a use
// that does not write is an input); null when there is none.
static kiln_pass_usage *kiln__image_connection(kiln_frame_graph_builder *builder, kiln_pass_node *pass,
                                               kiln_resource_node *node, uint32_t usage_code, uint32_t load_op,
                                               uint32_t stage)
{
    kiln_pass_usage *usage = kiln__connection_record(builder, pass, node, kiln__usage_writes(usage_code));
    if (usage) kiln__make_image_usage(usage, node, usage_code, node->image.info.format, load_op, 2, stage);
    return usage;
}

static void kiln__finish_image_connection(kiln_pass_node *pass, kiln_pass_usage *usage, uint32_t store_op)
{
    usage->store_op = store_op;
    usage->stencil_store_op = 1;
    if (usage->write) kiln__hash_output(pass, *usage);
}

// The builder and pass a connection applies to, or null when there is none.
static kiln_pass_node *kiln__connection_pass(kiln_frame_graph_builder **builder_out, kiln_resource_node *resource)
{
    kiln_frame_graph_builder *builder = kiln__current_builder();
    if (!builder || !builder->graph || !builder->current_pass) return nullptr;
    if (!kiln__is_resource_node(resource)) {
        builder->graph->error_flags |= KILN_GRAPH_ERROR_INVALID;
        return nullptr;
    }
    *builder_out = builder;
    return builder->current_pass;
}

void kiln_ConnectInput(kiln_resource_node *resource)
{
    kiln_frame_graph_builder *builder;
    kiln_pass_node *pass = kiln__connection_pass(&builder, resource);
    if (!pass) return;
    if (kiln__is_image_node(resource)) {
        uint32_t code = KILN_USAGE_SAMPLED_READ, stage = 0x80;
        if (pass->queue_index == 2) {
            code = KILN_USAGE_STORAGE_IMAGE_READ;
            stage = 0x800;
        } else if (pass->queue_index == 3) {
            code = KILN_USAGE_TRANSFER_SOURCE;
            stage = 0x1000;
        }
        if (kiln_pass_usage *usage = kiln__image_connection(builder, pass, resource, code, 2, stage))
            kiln__finish_image_connection(pass, usage, 1);
        resource->resource_flags |= KILN_RESOURCE_READ;
        return;
    }
    if (pass->queue_index == 2) {
        kiln__add_pass_buffer_usage(builder, pass, resource, KILN_USAGE_STORAGE_READ_WRITE, 0x800, false);
    } else if (pass->queue_index == 3) {
        kiln__add_pass_buffer_usage(builder, pass, resource, KILN_USAGE_TRANSFER, 0x1000, false);
    } else if (resource->kind & KILN_RESOURCE_INDEX_BUFFER) {
        kiln__add_pass_buffer_usage(builder, pass, resource, KILN_USAGE_INDEX_READ, 0x4, false);
    } else if (resource->kind & KILN_RESOURCE_INDIRECT_BUFFER) {
        kiln__add_pass_buffer_usage(builder, pass, resource, KILN_USAGE_INDIRECT_READ, 0x2, false);
    } else {
        kiln__add_pass_buffer_usage(builder, pass, resource, KILN_USAGE_VERTEX_READ, 0x4, false);
    }
}

// A colour target's first writer clears it and later writers load it, unless the pass overwrites
// every pixel: then its earlier contents are neither cleared nor loaded.
static void kiln__connect_output(kiln_resource_node *resource, bool overwritten)
{
    kiln_frame_graph_builder *builder;
    kiln_pass_node *pass = kiln__connection_pass(&builder, resource);
    if (!pass) return;
    if (resource->image.info.samples > 1) pass->pass_flags |= KILN_PASS_MULTISAMPLED;

    if (!kiln__is_image_node(resource)) {
        if (pass->queue_index == 2)
            kiln__add_pass_buffer_usage(builder, pass, resource, KILN_USAGE_STORAGE_WRITE, 0x800, true);
        else
            kiln__add_pass_buffer_usage(builder, pass, resource, KILN_USAGE_TRANSFER, 0x1000, true);
        return;
    }

    uint32_t format = resource->image.info.format;
    bool written = resource->resource_flags & KILN_RESOURCE_WRITTEN;
    bool read = resource->resource_flags & KILN_RESOURCE_READ;
    resource->resource_flags |= KILN_RESOURCE_WRITTEN;
    if (pass->queue_index == 1 && !kiln__is_depth_format(format)) {
        uint32_t load = overwritten ? 2 : written ? 0 : 1;
        kiln_pass_usage *usage =
            kiln__image_connection(builder, pass, resource, KILN_USAGE_COLOR_ATTACHMENT_WRITE, load, 0x400);
        if (!usage) return;
        memcpy(usage->clear_value.color, resource->clear_color, sizeof(usage->clear_value.color));
        kiln__finish_image_connection(pass, usage, 0);
    } else if (pass->queue_index == 1) {
        uint32_t code = !written ? KILN_USAGE_DEPTH_WRITE : read ? KILN_USAGE_DEPTH_READ : KILN_USAGE_DEPTH_WRITE;
        kiln_pass_usage *usage = kiln__image_connection(builder, pass, resource, code, written ? 0 : 1, 0x300);
        if (!usage) return;
        usage->clear_value.depth_stencil.depth = 1.0f;
        usage->clear_value.depth_stencil.stencil = 0;
        kiln__finish_image_connection(pass, usage, 0);
    } else {
        // Transfer passes write through the transfer-destination layout so that they are
        // ordered and barriered as writers.
        uint32_t code = pass->queue_index == 2 ? KILN_USAGE_STORAGE_IMAGE_WRITE : KILN_USAGE_TRANSFER_DESTINATION;
        uint32_t stage = pass->queue_index == 2 ? 0x800 : 0x1000;
        if (kiln_pass_usage *usage = kiln__image_connection(builder, pass, resource, code, 2, stage))
            kiln__finish_image_connection(pass, usage, 1);
    }
}

void kiln_ConnectOutput(kiln_resource_node *resource) { kiln__connect_output(resource, false); }

void kiln_ConnectOverwrittenOutput(kiln_resource_node *resource) { kiln__connect_output(resource, true); }

void kiln_ConnectSwapChainOutput(void)
{
    kiln_frame_graph_builder *builder = kiln__current_builder();
    if (!builder || !builder->graph || !builder->current_pass) return;
    kiln_resource_node *node = builder->graph->swapchain_resource;
    if (!node) return;
    node->resource_flags |= KILN_RESOURCE_WRITTEN;
    kiln_pass_node *pass = builder->current_pass;
    kiln_pass_usage *usage = kiln__image_connection(builder, pass, node, KILN_USAGE_COLOR_ATTACHMENT_WRITE, 1, 0x400);
    if (!usage) return;
    if (node->swapchain) memcpy(usage->clear_value.color, node->swapchain->clear_color, sizeof(usage->clear_value.color));
    kiln__finish_image_connection(pass, usage, 0);
}

//-----------------------------------------------------------------------------
// [SECTION] Ending, caching and reports
//-----------------------------------------------------------------------------

kiln_frame_graph *kiln_EndFrameGraph(void)
{
    kiln_frame_graph_builder *builder = kiln__current_builder();
    if (!builder || !builder->graph) return nullptr;
    builder->context->graph_resource_hint = kiln__array_count(builder->graph->resource_map.nodes);
    kiln__close_pass(builder);
    kiln_frame_graph *graph = kiln__compile_frame_graph();
    builder->current_pass = nullptr;
    if (graph->error_flags == KILN_GRAPH_ERROR_INVALID)
        builder->context->flags &= ~KILN_FG_CONTEXT_SUBMITTED;
    else
        kiln__cache_frame_graph(builder);
    return graph;
}

// Hands a replaced graph's transients to the context's deferred release and frees the block it
// lives in. A graph that never ran placed nothing and has nothing to hand over.
void kiln__release_cached_frame_graph(kiln_context *context, kiln_cached_frame_graph *entry)
{
    kiln__retire_cached_graph_transients(context, entry->graph);
    kiln__allocator_free(context->allocator, entry->block);
    entry->block = nullptr;
    entry->graph = nullptr;
}

static uint64_t kiln__arena_chain_capacity(const kiln_linear_allocator *arena)
{
    uint64_t total = 0;
    for (const kiln_linear_allocator *block = arena; block; block = block->next) total += block->capacity;
    return total;
}

void kiln__cache_frame_graph(kiln_frame_graph_builder *builder)
{
    kiln_frame_graph *graph = builder->graph;
    kiln_context *context = builder->context;
    kiln_linear_allocator *arena = builder->arena;
    if (arena->next) {
        kiln__console_warning(kiln__graph_cache_too_small_format, (unsigned long long)kiln__arena_chain_capacity(arena));
        return;
    }
    if (!graph->cache_key_hash || graph->error_flags) return;

    kiln_allocator *allocator = context->allocator;
    kiln_frame_graph_cache *cache = &context->graph_cache;
    // Room in the cache first, so that a full host allocator leaves the graph uncached rather
    // than cached under a half-written entry.
    uint32_t at = kiln__find_graph_key(cache->pairs, graph->cache_key_hash);
    bool replace = at != UINT32_MAX;
    if (!replace) {
        void *pairs = kiln__vector_reserve(allocator, cache->pairs, sizeof(kiln_graph_key),
                                           kiln__vector_count(cache->pairs) + 1);
        if (!pairs) return;
        cache->pairs = (kiln_graph_key *)pairs;
        if (!kiln__vector_count(cache->free_indexes)) {
            void *entries = kiln__vector_reserve(allocator, cache->entries, sizeof(kiln_cached_frame_graph),
                                                 kiln__vector_count(cache->entries) + 1);
            if (!entries) return;
            cache->entries = (kiln_cached_frame_graph *)entries;
        }
    }
    uint64_t size = context->info.frame_graph_allocation_size;
    uint8_t *fresh = size ? (uint8_t *)kiln__allocator_allocate_or_grow(allocator, size) : nullptr;
    if (size && !fresh) return;

    void *block = arena->data;
    void *kept = kiln__allocator_reallocate(allocator, block, arena->used ? arena->used : 16);
    if (kept) block = kept;
    graph->state_flags |= KILN_GRAPH_CACHED;
    arena->data = fresh;
    arena->capacity = fresh ? size : 0;
    arena->used = 0;

    kiln_cached_frame_graph entry = {block, graph};
    if (replace) {
        kiln_cached_frame_graph *old = &cache->entries[cache->pairs[at].index];
        kiln__release_cached_frame_graph(context, old);
        *old = entry;
        return;
    }
    uint32_t index;
    uint32_t free_count = kiln__vector_count(cache->free_indexes);
    if (free_count) {
        index = cache->free_indexes[free_count - 1];
        kiln__vector_header(cache->free_indexes)->count--;
        cache->entries[index] = entry;
    } else {
        index = kiln__vector_count(cache->entries);
        kiln__vector_push(allocator, cache->entries, entry);
    }
    uint32_t count = kiln__vector_count(cache->pairs);
    uint32_t insert = count;
    while (insert > 0 && cache->pairs[insert - 1].key > graph->cache_key_hash) {
        cache->pairs[insert] = cache->pairs[insert - 1];
        --insert;
    }
    cache->pairs[insert] = kiln_graph_key{graph->cache_key_hash, index};
    kiln__vector_header(cache->pairs)->count = count + 1;
}

kiln_frame_graph_cache_key *kiln_InitialiseCacheKey(kiln_frame_graph_cache_key *key, kiln_context *context,
                                                     const void *user_data, uint64_t user_data_size)
{
    if (!key) return nullptr;
    memset(key, 0, sizeof(*key));
    if (context && context->swapchain) {
        key->swapchain_width = context->swapchain->width;
        key->swapchain_height = context->swapchain->height;
        key->swapchain_format = (uint32_t)context->swapchain->surface_format.format;
        key->vertical_sync = (context->flags & KILN_FG_CONTEXT_VSYNC) ? 1 : 0;
    }
    key->user_data = user_data;
    key->user_data_size = user_data_size;
    return key;
}

kiln_frame_graph *kiln_GetCachedFrameGraph(kiln_context *context, const kiln_frame_graph_cache_key *key)
{
    if (!context || !key) return nullptr;
    const kiln_frame_graph_cache *cache = &context->graph_cache;
    uint32_t at = kiln__find_graph_key(cache->pairs, kiln__cache_key_hash(key));
    return at == UINT32_MAX ? nullptr : cache->entries[cache->pairs[at].index].graph;
}

void kiln_PrintFrameGraph(kiln_frame_graph *graph)
{
    (void)graph;
    fputs(kiln__print_frame_graph_message, stdout);
}

void kiln__report_validation_error(kiln_device *device, const char *message)
{
    if (!device || !message) return;
    if (device->flags & KILN_FG_DEVICE_PRINT_VALIDATION) kiln__console_warning(kiln__validation_error_format, message);
    if (device->flags & KILN_FG_DEVICE_KEEP_VALIDATION) kiln__keep_validation_message(device, message);
}

void kiln__keep_validation_message(kiln_device *device, const char *message)
{
    // The device keeps each distinct message once, under the XXH64 of its text.
    uint64_t key = XXH64(message, message ? strlen(message) : 0, KILN_HASH_SEED);
    kiln__vk_store_validation_message(device, (int32_t)(uint32_t)key, message);
}


//-----------------------------------------------------------------------------
// [SECTION] Context and device facts
//-----------------------------------------------------------------------------

uint32_t kiln__graph_depth_format(kiln_context *context)
{
    return context->device->depth_format;
}

uint32_t kiln__graph_buffer_alignment(kiln_context *context)
{
    return (uint32_t)context->device->buffer_alignment;
}

void kiln__graph_bindless(kiln_device *device, void **layout, kiln_descriptor_set **set,
                          kiln_pipeline_layout **pipeline_layout)
{
    // The global bindless layout, its set and the default pipeline layout are made with the
    // device's descriptors; a device without them gives graphs nothing to bind.
    kiln_device_resources *resources = device ? device->resources : nullptr;
    if (layout) *layout = resources ? resources->global_layout : nullptr;
    if (set) *set = resources ? resources->global_set : nullptr;
    if (pipeline_layout) *pipeline_layout = resources ? resources->global_pipeline_layout : nullptr;
}

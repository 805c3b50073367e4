// kiln_transient_placement.cpp - giving a graph's transient buffers and images ranges of
// per-category transient arenas at every execution, so transients whose lifetimes do not
// overlap share memory, and keeping each transient image per frame in flight so an unchanged
// frame reuses the image made two frames before.
//
// Index
//   [SECTION] Image descriptions
//   [SECTION] Arena categories
//   [SECTION] Placement
#include <stdio.h>
#include <string.h>

#include "kiln_execute_internal.h"

//-----------------------------------------------------------------------------
// [SECTION] Image descriptions
//-----------------------------------------------------------------------------

uint32_t kiln__transient_mip_levels(const kiln_image_info *info)
{
    uint32_t levels = info->mip_levels ? info->mip_levels : 1;
    // The chain is worked out only when the count is still 1, so an explicit larger count stays,
    // and so does a result stored back into info by an earlier run.
    if ((info->flags & KILN_IMAGE_MIP_CHAIN_FLAG) && levels == 1) {
        uint32_t largest = info->width > info->height ? info->width : info->height;
        // The count is the bit length of the larger side: 1920 has 21 leading zero bits, which
        // gives 32 - 21 = 11 levels. Zero is kept out because __builtin_clz is undefined for it.
        levels = largest ? 32 - (uint32_t)__builtin_clz(largest) : 1;
    }
    return levels;
}

uint32_t kiln__transient_view_type(const kiln_image_info *info)
{
    uint32_t layers = info->layer_count ? info->layer_count : 1;
    // The order decides: depth beats the cube flag, and the cube flag beats the layer count. A
    // cube of 6 layers is a plain cube, one of 12 a cube array.
    if (info->depth >= 2) return VK_IMAGE_VIEW_TYPE_3D;
    if (info->flags & KILN_IMAGE_CUBE_FLAG) return layers < 7 ? VK_IMAGE_VIEW_TYPE_CUBE : VK_IMAGE_VIEW_TYPE_CUBE_ARRAY;
    if (layers > 1 || (info->flags & KILN_IMAGE_ARRAY_VIEW_FLAG)) return VK_IMAGE_VIEW_TYPE_2D_ARRAY;
    return VK_IMAGE_VIEW_TYPE_2D;
}

// Placement's aspect rule: depth for the depth formats (combined ones included), stencil for
// the stencil-only format, colour otherwise.
static uint32_t kiln__placement_aspect(uint32_t format)
{
    if ((format >= 124 && format <= 126) || (format >= 128 && format <= 130)) return VK_IMAGE_ASPECT_DEPTH_BIT;
    if (format == 127) return VK_IMAGE_ASPECT_STENCIL_BIT;
    return VK_IMAGE_ASPECT_COLOR_BIT;
}

static uint64_t kiln__align_up(uint64_t value, uint64_t alignment)
{
    // Division rather than a bit mask, so alignments that are not powers of two work too: 100 at
    // alignment 48 becomes 144. Alignments 0 and 1 leave the value as it is, which also keeps a
    // zero out of the division.
    if (alignment <= 1) return value;
    return (value + alignment - 1) / alignment * alignment;
}

//-----------------------------------------------------------------------------
// [SECTION] Arena categories
//-----------------------------------------------------------------------------

kiln_transient_category *kiln__get_transient_arena_category(kiln_context *context, kiln_frame_graph *graph,
                                                            uint32_t category)
{
    // A category the graph already holds is returned again, so the sizing and binding steps of
    // kiln__place_transients work on the same record.
    for (uint32_t i = 0; i < graph->transient_category_count; ++i)
        if (graph->transient_categories[i]->category == category) return graph->transient_categories[i];
    // A graph's list holds eight categories; one more would write past it.
    if (graph->transient_category_count >= KILN_MAX_TRANSIENT_CATEGORIES) return nullptr;
    kiln_graph_execution *execution = kiln__graph_execution(context);
    if (!execution) return nullptr;
    uint32_t frame = context->frame_in_flight & 1;
    kiln_transient_category *chosen = nullptr;
    for (uint32_t i = 0; i < kiln__vector_count(execution->categories); ++i) {
        kiln_transient_category *record = execution->categories[i];
        if (record->in_use || record->category != category) continue;
        // The record this graph owned in the same frame slot is preferred, since it keeps its
        // stamp here and cached images can be reused. Failing that, the first free record of the
        // category serves.
        if (record->owners[frame] == graph) {
            chosen = record;
            break;
        }
        if (!chosen) chosen = record;
    }
    if (!chosen) {
        chosen = (kiln_transient_category *)kiln__allocator_allocate_or_grow(context->allocator,
                                                                             sizeof(kiln_transient_category));
        if (!chosen) return nullptr;
        memset(chosen, 0, sizeof(*chosen));
        chosen->category = category;
        if (!kiln__vector_push(context->allocator, execution->categories, chosen)) {
            kiln__allocator_free(context->allocator, chosen);
            return nullptr;
        }
    }
    chosen->in_use = 1;
    if (chosen->owners[frame] != graph) {
        // Another graph's images were bound to this arena: a fresh stamp makes ours rebind.
        chosen->arena_ids[frame] = ++execution->arena_counter;
        chosen->owners[frame] = graph;
    }
    graph->transient_categories[graph->transient_category_count++] = chosen;
    return chosen;
}

//-----------------------------------------------------------------------------
// [SECTION] Placement
//-----------------------------------------------------------------------------

struct kiln_free_block {
    // A range of a pool that may be handed out again. queue_key and wave are those of the
    // transient that used it last and decide who may take it.
    uint64_t offset;
    uint64_t size;
    uint32_t queue_key;
    uint32_t wave;
};

// Placement state for one memory category during a single call. running_size is the end of the
// highest range handed out so far and becomes the arena size; live holds indexes into
// transient_placements whose ranges may still be in use.
struct kiln_placement_pool {
    uint32_t category;
    uint64_t running_size;
    kiln_free_block *free_blocks; // arena arrays
    uint32_t *live;
};

static_assert(sizeof(kiln_transient_buffer_view) <= sizeof(kiln_buffer) &&
                  offsetof(kiln_transient_buffer_view, arena) == offsetof(kiln_buffer, pool),
              "a buffer view stands in for a kiln_buffer");

// Makes a new backend and its VkImage for the node's description; the answer gives the size,
// alignment and category of its memory.
static bool kiln__query_image(kiln_context *context, kiln_resource_node *node, kiln_transient_placement *placement)
{
    kiln_device *device = context->device;
    kiln_ops *ops = device->ops;
    kiln_image *image = &node->image;
    // The node's info must have its defaults filled in by now, because the image is made from it.
    // A failed query frees the new backend and clears both pointers to it.
    placement->new_image_backend = ops->new_transient_image_backend(device, nullptr, image, nullptr);
    if (!placement->new_image_backend) return false;
    image->backend = (kiln_image_backend *)placement->new_image_backend;
    kiln_memory_requirements requirements{};
    if (!ops->get_image_memory_requirements(device, context, image, image->info.layer_count, image->info.samples,
                                            image->info.flags, &requirements)) {
        kiln__allocator_free(device->allocator, placement->new_image_backend);
        placement->new_image_backend = nullptr;
        image->backend = nullptr;
        return false;
    }
    placement->alignment = requirements.alignment ? requirements.alignment : 1;
    placement->size = kiln__align_up(requirements.size, placement->alignment);
    placement->category = requirements.memory_type_bits; // memory type index + 2
    return true;
}

// Compares descriptions only. Offset and arena stamp are left to kiln__bind_image, since neither
// is known before placement.
static bool kiln__cache_matches(const kiln_transient_image_cache &entry, const kiln_image_info &info)
{
    return entry.valid && entry.width == info.width && entry.height == info.height && entry.depth == info.depth &&
           entry.format == info.format && entry.mip_levels == info.mip_levels &&
           entry.layer_count == info.layer_count;
}

static bool kiln__requirements(kiln_context *context, kiln_frame_graph *graph, uint32_t frame)
{
    for (uint32_t i = 0; i < kiln__array_count(graph->transient_placements); ++i) {
        kiln_transient_placement *placement = &graph->transient_placements[i];
        placement->needs_placement = 0;
        placement->new_image_backend = nullptr;
        kiln_resource_node *node = placement->resource;
        if (!kiln__is_image_node(node)) {
            // The view set by the last execution is cleared, so a pointer still there after this
            // test came from elsewhere and the buffer needs no range.
            if (node->buffer == (kiln_buffer *)&placement->buffer_view) node->buffer = nullptr;
            else if (node->buffer) continue; // a provider supplied it
            if (!node->buffer_size) continue;
            placement->size = kiln__align_up(node->buffer_size, placement->alignment);
            placement->needs_placement = 1;
            continue;
        }
        kiln_image_info &info = node->image.info;
        info.flags |= 0x10001;
        info.aspect = kiln__placement_aspect(info.format);
        // Zeros are turned into their defaults before the cache comparison, because the cache
        // entry was filled from an info that had them applied; a raw 0 would not match the stored
        // 1.
        if (!info.depth) info.depth = 1;
        if (!info.layer_count) info.layer_count = 1;
        if (!info.samples) info.samples = 1;
        info.mip_levels = kiln__transient_mip_levels(&info);
        const kiln_transient_image_cache &entry = placement->image_cache[frame];
        if (kiln__cache_matches(entry, info)) {
            // A match takes size, alignment and category from the entry and makes no VkImage.
            // new_image_backend stays null, which tells kiln__bind_image that the old image may
            // serve again.
            placement->size = entry.size;
            placement->alignment = entry.alignment;
            placement->category = entry.category;
        } else if (!kiln__query_image(context, node, placement)) {
            return false;
        }
        placement->needs_placement = 1;
    }
    return true;
}

static kiln_placement_pool *kiln__pool_for(kiln_placement_pool *pools, uint32_t *pool_count, uint32_t category)
{
    for (uint32_t p = 0; p < *pool_count; ++p)
        if (pools[p].category == category) return &pools[p];
    if (*pool_count >= KILN_MAX_TRANSIENT_CATEGORIES) return nullptr;
    kiln_placement_pool *pool = &pools[(*pool_count)++];
    // The caller's array starts uninitialised, so a pool is cleared when it is claimed. Pointers
    // to it stay good, as the array does not move.
    memset(pool, 0, sizeof(*pool));
    pool->category = category;
    return pool;
}

// An image some shader reads or writes is reachable through its bindless indexes until the
// frame ends, from any draw or dispatch of the command buffer, so its memory is not handed on to a
// later transient of the same execution.
static bool kiln__reachable_by_shaders(const kiln_resource_node *node)
{
    constexpr uint32_t kShaderStages = 0x8 | 0x10 | 0x20 | 0x40 | 0x80 | 0x800; // vertex to fragment, compute
    if (!node || !kiln__is_image_node(node)) return false;
    for (uint32_t u = 0; u < kiln__array_count(node->uses); ++u)
        if (node->uses[u].usage.stage & kShaderStages) return true;
    return false;
}

static bool kiln__place_one(kiln_linear_allocator *arena, kiln_frame_graph *graph, kiln_placement_pool *pool,
                            uint32_t index)
{
    // Frees expired ranges, then takes the best fitting free block or grows the pool. Expiry is
    // judged against this transient's first use, so placements have to come in order of first use;
    // an earlier start later in the list could meet a range already given away.
    kiln_transient_placement *placement = &graph->transient_placements[index];
    // Ranges of transients whose last use came before this one's first use are free again.
    for (uint32_t l = 0; l < kiln__array_count(pool->live);) {
        kiln_transient_placement *live = &graph->transient_placements[pool->live[l]];
        // An equal use still overlaps: a range last used at 5 is free for a first use at 6, not at
        // 5.
        if (live->last_use >= placement->first_use) {
            ++l;
            continue;
        }
        kiln_free_block block = {live->offset, live->size, live->last_queue_key, live->last_wave};
        // A shader-reachable image leaves the live list without becoming a free block, so its
        // range stays unused until the pools are built anew.
        if (!kiln__reachable_by_shaders(live->resource) && !kiln__array_push(arena, pool->free_blocks, block, 16))
            return false;
        uint32_t last = kiln__array_count(pool->live) - 1;
        // The last entry fills the gap and l is not advanced, so the moved entry is examined next.
        pool->live[l] = pool->live[last];
        kiln__array_set_count(pool->live, last);
    }
    // Best fit among blocks whose earlier users are ordered before this one: the same batch
    // (barriers order them) or an earlier wave submission.
    uint32_t best = UINT32_MAX;
    uint64_t best_waste = UINT64_MAX;
    uint64_t best_aligned = 0;
    for (uint32_t b = 0; b < kiln__array_count(pool->free_blocks); ++b) {
        const kiln_free_block &block = pool->free_blocks[b];
        // A block last used in wave 2 under another queue key suits a first use in wave 3, not in
        // wave 2. With the same key the wave does not matter.
        if (block.queue_key != placement->first_queue_key && block.wave >= placement->first_wave) continue;
        uint64_t aligned = kiln__align_up(block.offset, placement->alignment);
        // A block at 100 of size 300 is asked for 128 bytes at alignment 256: the start moves to
        // 256 and the end, 384, lies within 400, so it fits. Its waste is 300 - 128 = 172, which
        // counts the gap in front too.
        if (block.offset + block.size < aligned + placement->size) continue;
        uint64_t waste = block.size - placement->size;
        if (waste < best_waste) {
            best = b;
            best_waste = waste;
            best_aligned = aligned;
        }
    }
    if (best == UINT32_MAX) {
        placement->offset = kiln__align_up(pool->running_size, placement->alignment);
        pool->running_size = placement->offset + placement->size;
    } else {
        // The block is copied because removing it overwrites its element, while both leftovers are
        // still cut from it.
        kiln_free_block block = pool->free_blocks[best];
        uint32_t last = kiln__array_count(pool->free_blocks) - 1;
        pool->free_blocks[best] = pool->free_blocks[last];
        kiln__array_set_count(pool->free_blocks, last);
        placement->offset = best_aligned;
        // A block from 100 to 400 that gives out 256 to 384 returns 100 to 256 and 384 to 400 as
        // two blocks. Both keep the old queue key and wave, as their last user is unchanged.
        if (best_aligned > block.offset) {
            kiln_free_block before = {block.offset, best_aligned - block.offset, block.queue_key, block.wave};
            if (!kiln__array_push(arena, pool->free_blocks, before, 16)) return false;
        }
        uint64_t end = best_aligned + placement->size;
        if (block.offset + block.size > end) {
            kiln_free_block after = {end, block.offset + block.size - end, block.queue_key, block.wave};
            if (!kiln__array_push(arena, pool->free_blocks, after, 16)) return false;
        }
    }
    return kiln__array_push(arena, pool->live, index, 16) != nullptr;
}

static bool kiln__bind_image(kiln_context *context, kiln_resource_node *node, kiln_transient_placement *placement,
                             kiln_transient_category *category, uint32_t frame)
{
    kiln_device *device = context->device;
    kiln_ops *ops = device->ops;
    kiln_device_memory_pool *arena = category->arenas[frame];
    kiln_transient_image_cache &entry = placement->image_cache[frame];
    // The old image serves again only if description, offset and arena stamp all match; a null
    // new_image_backend already stands for the matching description.
    bool reuse = !placement->new_image_backend && entry.valid && entry.offset == placement->offset &&
                 entry.arena_stamp == category->arena_ids[frame];
    if (!reuse) {
        // The description matched but the range or arena changed. A VkImage can be bound to memory
        // only once, so a new one is made.
        if (!placement->new_image_backend && !kiln__query_image(context, node, placement)) return false;
        // The entry still names the old image here, so it has to be retired before the fields
        // below are overwritten.
        kiln__retire_transient_image(context, node, placement, frame);
        node->image.backend = (kiln_image_backend *)placement->new_image_backend;
        node->image.store = &device->stores[KILN_STORE_IMAGES];
        if (!ops->bind_image_memory(device, &node->image, arena, placement->offset)) return false;
        const kiln_image_info &info = node->image.info;
        kiln_image_view *view = ops->create_image_view(device, &node->image, kiln__transient_view_type(&info),
                                                       info.mip_levels, 0, 0, info.layer_count, nullptr);
        if (!view) return false;
        entry.backend = placement->new_image_backend;
        entry.view = view;
        entry.width = info.width;
        entry.height = info.height;
        entry.depth = info.depth;
        entry.format = info.format;
        entry.mip_levels = info.mip_levels;
        entry.layer_count = info.layer_count;
        entry.offset = placement->offset;
        entry.arena_stamp = category->arena_ids[frame];
        entry.size = placement->size;
        entry.alignment = placement->alignment;
        entry.category = placement->category;
        entry.valid = 1;
        placement->new_image_backend = nullptr; // owned by the cache entry now
        if (node->name && ops->set_image_name) ops->set_image_name(device, &node->image, node->name);
    }
    node->image.backend = (kiln_image_backend *)entry.backend;
    node->image.store = &device->stores[KILN_STORE_IMAGES];
    node->image.id = KILN_OBJECT_ID(KILN_OBJECT_IMAGE);
    // Other transients may have written this memory since the image was last used, so the layout
    // starts from 0 on a reused image too.
    node->image.current_layout = 0;
    if (node->image.backend) node->image.backend->layout = 0;
    for (uint32_t &index : node->image.bindless_indexes) index = KILN_NO_INDEX;
    node->image_view = entry.view;
    if (entry.view) entry.view->image = &node->image;
    node->image_layout = &node->image.current_layout;
    return true;
}

// Returns 1 on success, also when there is nothing to place, and 0 on failure. Sizes come first,
// then ranges, then arenas, then binding: arenas can be sized only after the last range is given
// out, and images and buffer views need the arena in place.
uint32_t kiln__place_transients(kiln_context *context, kiln_frame_graph *graph, kiln_linear_allocator *arena)
{
    uint32_t count = kiln__array_count(graph->transient_placements);
    if (!count) return 1;
    uint32_t frame = context->frame_in_flight & 1;

    // 1.
    if (!kiln__requirements(context, graph, frame)) return 0;

    // 2.
    kiln_placement_pool pools[KILN_MAX_TRANSIENT_CATEGORIES];
    uint32_t pool_count = 0;
    for (uint32_t i = 0; i < count; ++i) {
        kiln_transient_placement *placement = &graph->transient_placements[i];
        if (!placement->needs_placement) continue;
        kiln_placement_pool *pool = kiln__pool_for(pools, &pool_count, placement->category);
        if (!pool) {
            kiln__console_warning(KILN_MSG_TOO_MANY_CATEGORIES);
            return 0;
        }
        if (!kiln__place_one(arena, graph, pool, i)) return 0;
    }

    // 3.
    for (uint32_t p = 0; p < pool_count; ++p) {
        if (!pools[p].running_size) continue;
        kiln_transient_category *category = kiln__get_transient_arena_category(context, graph, pools[p].category);
        if (!category) {
            kiln__console_warning(KILN_MSG_TOO_MANY_CATEGORIES);
            return 0;
        }
        if (!kiln__ensure_transient_arena(context, category, frame, pools[p].running_size)) return 0;
    }

    // 4.
    for (uint32_t i = 0; i < count; ++i) {
        kiln_transient_placement *placement = &graph->transient_placements[i];
        if (!placement->needs_placement) continue;
        kiln_resource_node *node = placement->resource;
        kiln_transient_category *category = kiln__get_transient_arena_category(context, graph, placement->category);
        if (!category) return 0;
        if (!kiln__is_image_node(node)) {
            // The node's buffer pointer is aimed at this view inside the placement, and
            // kiln__requirements recognises it by that address at the next execution.
            placement->buffer_view = {placement->size, placement->offset, category->arenas[frame],
                                      node->buffer_info.usage};
            node->buffer = (kiln_buffer *)&placement->buffer_view;
        } else if (!kiln__bind_image(context, node, placement, category, frame)) {
            return 0;
        }
        // Tracking starts over, as the range may have had another user since.
        node->current_access = 0;
        node->current_stage = 1;
    }
    return 1;
}

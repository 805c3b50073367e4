// kiln_execute_internal.h - what execution, transient placement, the barrier and rendering
// entries and the command-recording entries share: the context's execution state, transient
// arena categories, the per-frame release lists and the helpers that read Vulkan handles out
// of the core's records.
//
// Index
//   [SECTION] Records of the memory work read here
//   [SECTION] Release lists
//   [SECTION] Execution state
//   [SECTION] Transient placement
//   [SECTION] Command buffers and handles
//   [SECTION] Render-pass fallback
//   [SECTION] Messages
#pragma once

#include "kiln_frame_graph_internal.h"

//-----------------------------------------------------------------------------
// [SECTION] Records of the memory work read here
//-----------------------------------------------------------------------------
// The image, view and pool records live with the GPU memory work; execution reads the Vulkan
// handles in them.


// A compute as the recording entries read it: its backend's first word is the VkPipeline.
struct kiln_compute_head {
    uint32_t id;
    VkPipeline *backend;
};

//-----------------------------------------------------------------------------
// [SECTION] Release lists
//-----------------------------------------------------------------------------
// A context keeps these per frame in flight (emptied when that frame comes round again); an
// immediate graph keeps its own set, emptied at the end of kiln_ExecuteFrameGraph. Each list
// is a kiln_vector of the context allocator.

enum kiln_release_kind : uint32_t {
    KILN_RELEASE_OBJECTS = 0,
    KILN_RELEASE_IMAGES = 1,
    KILN_RELEASE_VIEW_ARRAYS = 2,     // kiln_image_view_array copies
    KILN_RELEASE_BINDLESS = 3,        // kiln_bindless_release
    KILN_RELEASE_GRAPH_IMAGES = 4,    // kiln_retired_image
    KILN_RELEASE_ARENAS = 5,          // kiln_device_memory_pool pointers
    KILN_RELEASE_GRAPH_VIEWS = 6,     // kiln_retired_view
};

struct kiln_bindless_release {
    void *layout;
    uint32_t binding;
    uint32_t index;
};

// A transient image handed to deferred destruction: a copy of the node's image whose backend
// and view are the placement's.
struct kiln_retired_image {
    kiln_image image;
    kiln_image_view *view;
};

struct kiln_retired_view {
    kiln_image_view *view;
    kiln_frame_graph *graph;
};

template <typename T>
static inline kiln_vector<T> &kiln__release_list(kiln_deferred_releases *releases, uint32_t kind, uint32_t frame)
{
    return reinterpret_cast<kiln_vector<T> &>(releases->lists[kind][frame & 1]);
}

// Releases and empties every list of one frame of a release set (the lists keep their storage).
void kiln__release_frame_lists(kiln_context *context, kiln_deferred_releases *releases, uint32_t frame);
// Frees the storage of every list of a release set after releasing what they hold.
void kiln__free_release_lists(kiln_context *context, kiln_deferred_releases *releases);

//-----------------------------------------------------------------------------
// [SECTION] Execution state
//-----------------------------------------------------------------------------

// One memory category's transient arenas, shared by the graphs of a context; each pair is
// indexed by frame in flight.
struct kiln_transient_category {
    uint32_t category;
    uint32_t in_use;
    uint32_t replaced[2];
    uint32_t arena_ids[2];
    kiln_frame_graph *owners[2];
    uint64_t largest_request[2];
    kiln_device_memory_pool *arenas[2];
};

// The renderer's image records standing for one swapchain image, so barriers and rendering
// scopes treat it as any other image.
struct kiln_swapchain_view {
    kiln_image image;
    kiln_image_backend backend;
    kiln_image_view view;
};

// What a context keeps for executing graphs, made on first use from its host allocator.
struct kiln_graph_execution {
    uint64_t last_compiled_hash;
    uint32_t has_executed;
    uint32_t arena_counter;
    kiln_vector<kiln_transient_category *> categories;
    // Categories a graph used, freed for any graph when that frame in flight comes round.
    kiln_vector<kiln_transient_category *> queued_categories[2];
    // Render-pass fallback: framebuffers and attachment views made per scope.
    kiln_vector<VkFramebuffer> framebuffers[2];
    kiln_vector<VkImageView> framebuffer_views[2];
    kiln_swapchain_view *swapchain_views; // one per swapchain image, from the context allocator
    uint32_t swapchain_view_count;
};

kiln_graph_execution *kiln__graph_execution(kiln_context *context);

// The context queues an execution submitted on; the device queues they hold are given back
// after the last wave.
enum : uint32_t { KILN_MAX_USED_QUEUES = 8 };
struct kiln_used_queues {
    kiln_context_queue *queues[KILN_MAX_USED_QUEUES];
    uint32_t count;
};

uint32_t kiln__execute_frame_graph(kiln_context *context, kiln_frame_graph *graph);
void kiln__reset_frame_graph_builder(void);
uint32_t kiln__ensure_transient_arena(kiln_context *context, kiln_transient_category *category, uint32_t frame,
                                      uint64_t size);
void kiln__retire_image_view_array(kiln_context *context, kiln_frame_graph *graph, kiln_image_view_array *views);
void kiln__retire_transient_image(kiln_context *context, kiln_resource_node *node, kiln_transient_placement *placement,
                                  uint32_t frame);
void kiln__retire_graph_images(kiln_context *context, kiln_frame_graph *graph);
void kiln__retire_graph_views(kiln_context *context, kiln_frame_graph *graph);
// Queues the graph's arena categories on the context's list of the current frame in flight.
void kiln__queue_graph_categories(kiln_context *context, kiln_frame_graph *graph);
// Every cached graph's transients go to the current frame's retire lists; the cache is emptied.
void kiln__flush_cached_frame_graphs(kiln_context *context);
// The frame-graph steps of a context's frame clean-up (retired graph images, arenas, views,
// freed categories and the fallback's framebuffers) for frame f.
void kiln__cleanup_graph_frame(kiln_context *context, uint32_t frame);
// At context destruction: every cached graph, arena and category, and the execution record.
void kiln__cleanup_graph_execution(kiln_context *context);

//-----------------------------------------------------------------------------
// [SECTION] Transient placement
//-----------------------------------------------------------------------------

enum : uint32_t {
    KILN_MAX_TRANSIENT_CATEGORIES = 8,
    KILN_IMAGE_NOT_OWNED = 0x10000,
    KILN_IMAGE_MIP_CHAIN_FLAG = 0x1000,
    KILN_IMAGE_CUBE_FLAG = 0x400,
    KILN_IMAGE_ARRAY_VIEW_FLAG = 0x20000,
};

uint32_t kiln__place_transients(kiln_context *context, kiln_frame_graph *graph, kiln_linear_allocator *arena);
kiln_transient_category *kiln__get_transient_arena_category(kiln_context *context, kiln_frame_graph *graph,
                                                            uint32_t category);
// The view type placement gives an image of this description (VkImageViewType).
uint32_t kiln__transient_view_type(const kiln_image_info *info);
// Mip levels after placement's rules: 0 becomes 1, a mip-chain image of one level gets a full chain.
uint32_t kiln__transient_mip_levels(const kiln_image_info *info);

//-----------------------------------------------------------------------------
// [SECTION] Command buffers and handles
//-----------------------------------------------------------------------------

// The command buffer being recorded: the one word of the graph's backend (entry 78).
static inline VkCommandBuffer kiln__list_command_buffer(const kiln_command_list *list)
{
    return list && list->backend ? *(VkCommandBuffer *)list->backend : VK_NULL_HANDLE;
}

static inline VkBuffer kiln__buffer_handle(const kiln_buffer *buffer)
{
    if (!buffer || !buffer->pool || !buffer->pool->backend) return VK_NULL_HANDLE;
    return ((kiln_device_memory_pool_backend *)buffer->pool->backend)->buffer;
}

static inline kiln_image_backend *kiln__image_backend(const kiln_image *image)
{
    return image ? (kiln_image_backend *)image->backend : nullptr;
}

static inline VkImageView kiln__view_handle(const kiln_image_view *view)
{
    return view && view->handle ? *view->handle : VK_NULL_HANDLE;
}

// The image a node's view shows (the view's image, else the node's own record). Versions of a
// resource share the first version's image, view and buffer.
static inline kiln_image *kiln__node_image(kiln_resource_node *node)
{
    node = kiln__first_version(node);
    if (node->image_view && node->image_view->image) return node->image_view->image;
    return &node->image;
}

static inline kiln_buffer *kiln__node_buffer(kiln_resource_node *node)
{
    return node->buffer ? node->buffer : kiln__first_version(node)->buffer;
}

// A 32-bit renderer stage mask as a synchronization-2 mask: bit 0x20000 stands for index input.
static inline VkPipelineStageFlags2 kiln__vk_widen_stage(uint32_t stage)
{
    VkPipelineStageFlags2 wide = stage & ~0x20000u;
    if (stage & 0x20000u) wide |= VK_PIPELINE_STAGE_2_INDEX_INPUT_BIT;
    return wide;
}

//-----------------------------------------------------------------------------
// [SECTION] Render-pass fallback
//-----------------------------------------------------------------------------

struct kiln_render_pass_key {
    uint64_t key;
    uint32_t index; // 0xFFFFFFFF marks a dead entry
};

struct kiln_render_pass_cache {
    kiln_vector<kiln_render_pass_key> keys;
    kiln_vector<VkRenderPass> passes;
    kiln_vector<uint32_t> free_indexes;
    uint32_t last_index;
};

VkRenderPass kiln__vk_get_render_pass(kiln_device *device, const kiln_rendering_description *rendering,
                                      uint64_t key);
VkFramebuffer kiln__vk_get_framebuffer(kiln_context *context, VkRenderPass pass,
                                       const kiln_rendering_description *rendering, uint32_t width, uint32_t height);
VkImageView kiln__vk_attachment_view(kiln_context *context, kiln_image_view *view);
void kiln__vk_destroy_render_pass_cache(kiln_device *device);
// Destroys the framebuffers and attachment views the fallback made in frame f.
void kiln__vk_release_fallback_frame(kiln_context *context, uint32_t frame);
// Emits buffer barriers in runs split by nodes that have no buffer, the last run with the images.
void kiln__vk_emit_barriers(kiln_command_list *list, VkBufferMemoryBarrier2 *buffers, kiln_resource_node **nodes,
                            uint32_t buffer_count, VkImageMemoryBarrier2 *images, uint32_t image_count);

// The four lists of a pass group's barriers (entry 71).
struct kiln_pass_backend {
    VkImageMemoryBarrier2 *acquire_images;
    VkBufferMemoryBarrier2 *acquire_buffers;
    VkImageMemoryBarrier2 *release_images;
    VkBufferMemoryBarrier2 *release_buffers;
    kiln_linear_allocator *arena;
};

// The pass group a rendering description belongs to; its barrier record sits beside it.
static inline kiln_pass_group *kiln__group_of_rendering(kiln_rendering_description *rendering)
{
    return (kiln_pass_group *)((char *)rendering - offsetof(kiln_pass_group, rendering));
}

//-----------------------------------------------------------------------------
// [SECTION] Messages
//-----------------------------------------------------------------------------

#define KILN_MSG_TRANSIENT_ARENA_FAILED "Failed to allocate a transient arena backing of %llu bytes for category %u.\n"
#define KILN_MSG_LEGACY_RENDER_PASS "Created legacy VkRenderPass (cache size: %i)\n"
#define KILN_MSG_TRANSIENT_BUFFER_ARENA "Allocating transient buffer arena, size: %llu type: %i\n"
#define KILN_MSG_TRANSIENT_IMAGE_ARENA "Allocating transient image arena, size: %llu type: %i\n"
#define KILN_MSG_COPY_DROPPED                                                                                         \
    "The frame graph arena could not hold more copy regions; a copy of %llu bytes was dropped. The copies added "     \
    "before it are kept."
#define KILN_MSG_TOO_MANY_CATEGORIES                                                                                  \
    "A frame graph places transients in more than 8 memory categories; its transients were not placed."
#define KILN_MSG_FALLBACK_SCOPE_FAILED                                                                                \
    "Could not make the render pass or framebuffer of a rendering scope; its passes are skipped."

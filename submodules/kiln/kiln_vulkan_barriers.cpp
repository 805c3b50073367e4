// kiln_vulkan_barriers.cpp - pass-group barriers and rendering scopes: storing the barriers
// compilation decides, emitting them around each group with the resources' current images and
// buffers, dynamic rendering, and the render-pass fallback for devices without it.
//
// Index
//   [SECTION] Storing barriers
//   [SECTION] Emitting barriers
//   [SECTION] Dynamic rendering
//   [SECTION] Render-pass cache
//   [SECTION] Fallback scopes and framebuffers
//   [SECTION] Swapchain images
#include <stdio.h>
#include <string.h>

#include "kiln_execute_internal.h"

// The stages whose shaders read and write through the shared bindless arrays.
static constexpr VkPipelineStageFlags2 kBindlessShaderStages =
    VK_PIPELINE_STAGE_2_VERTEX_SHADER_BIT | VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT;

//-----------------------------------------------------------------------------
// [SECTION] Storing barriers
//-----------------------------------------------------------------------------

void *kiln__vk_new_graph_pass_backend(kiln_linear_allocator *frame_arena)
{
    // The backend and the barrier lists pushed through it later come from this frame arena, so
    // nothing here is freed piece by piece; the pointers are good as long as the arena's contents
    // are.
    auto *backend = (kiln_pass_backend *)kiln__linear_allocate(frame_arena, sizeof(kiln_pass_backend));
    if (!backend) return nullptr;
    // Zeroing makes the acquire and release lists null, which the counting and pushing helpers
    // take as empty. The arena has to be set after this, since the lists grow out of it.
    memset(backend, 0, sizeof(*backend));
    backend->arena = frame_arena;
    return backend;
}

// 0xFFFFFFFF has the same value as VK_QUEUE_FAMILY_IGNORED, so the mapping spells out a meaning
// and changes no number. A barrier with both families ignored moves no queue ownership.
static uint32_t kiln__vk_family(uint32_t family)
{
    return family == 0xFFFFFFFFu ? VK_QUEUE_FAMILY_IGNORED : family;
}

// Stores one buffer barrier at compile time and records nothing in a command buffer. The buffer
// handle, offset and size stay unset, because the node's buffer is looked up when the barrier is
// emitted. A nonzero before files it with the barriers issued ahead of the group, zero with those
// issued after it. A record without a backend drops the request silently.
void kiln__vk_add_buffer_barrier(kiln_resource_node *node, void *barrier_record, uint32_t before,
                                 uint32_t src_access, uint32_t dst_access, uint32_t src_family, uint32_t dst_family,
                                 uint32_t src_stage, uint32_t dst_stage)
{
    auto *record = (kiln_barrier_record *)barrier_record;
    auto *backend = record ? (kiln_pass_backend *)record->backend : nullptr;
    if (!backend) return;
    VkBufferMemoryBarrier2 barrier{VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER_2};
    barrier.srcStageMask = kiln__vk_widen_stage(src_stage);
    barrier.dstStageMask = kiln__vk_widen_stage(dst_stage);
    barrier.srcAccessMask = src_access;
    barrier.dstAccessMask = dst_access;
    // A buffer read as vertex input is also the storage buffer the same draws' shaders index
    // (a layer's instances through binding 5), so the wait covers those reads as well.
    if (barrier.dstStageMask & (VK_PIPELINE_STAGE_2_VERTEX_INPUT_BIT | VK_PIPELINE_STAGE_2_VERTEX_ATTRIBUTE_INPUT_BIT)) {
        // The stage and the access bit have to be widened together: a stage alone would make the
        // shaders wait without making the written data visible to their storage reads. The bits
        // already asked for are kept.
        barrier.dstStageMask |= VK_PIPELINE_STAGE_2_VERTEX_SHADER_BIT | VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT;
        barrier.dstAccessMask |= VK_ACCESS_2_SHADER_STORAGE_READ_BIT;
    }
    barrier.srcQueueFamilyIndex = kiln__vk_family(src_family);
    barrier.dstQueueFamilyIndex = kiln__vk_family(dst_family);
    // Both references are picked by the same flag, so a barrier in the backend's list is described
    // by the node at the same index in the record's list. Room is made in both before either push;
    // if that fails, the barrier is left out of both.
    VkBufferMemoryBarrier2 *&list = before ? backend->acquire_buffers : backend->release_buffers;
    kiln_resource_node **&nodes = before ? record->acquire_buffer_nodes : record->release_buffer_nodes;
    // The barrier and its node go in together, so index i of both lists always match.
    if (!kiln__array_make_room(backend->arena, list, 16) || !kiln__array_make_room(backend->arena, nodes, 16)) return;
    kiln__array_push(backend->arena, list, barrier);
    kiln__array_push(backend->arena, nodes, node);
}

// The image counterpart of the buffer version: it stores masks, layouts, families and the
// subresource range, and leaves the image handle to the flush. A node is required here, as its
// image info gives the range, whereas the buffer version keeps a null node without reading it.
void kiln__vk_add_image_barrier(kiln_resource_node *node, void *barrier_record, uint32_t before, uint32_t src_access,
                                uint32_t dst_access, uint32_t old_layout, uint32_t new_layout, uint32_t src_family,
                                uint32_t dst_family, uint32_t src_stage, uint32_t dst_stage)
{
    auto *record = (kiln_barrier_record *)barrier_record;
    auto *backend = record ? (kiln_pass_backend *)record->backend : nullptr;
    if (!backend || !node) return;
    VkImageMemoryBarrier2 barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2};
    barrier.srcStageMask = kiln__vk_widen_stage(src_stage);
    barrier.dstStageMask = kiln__vk_widen_stage(dst_stage);
    barrier.srcAccessMask = src_access;
    barrier.dstAccessMask = dst_access;
    barrier.oldLayout = (VkImageLayout)old_layout;
    barrier.newLayout = (VkImageLayout)new_layout;
    barrier.srcQueueFamilyIndex = kiln__vk_family(src_family);
    barrier.dstQueueFamilyIndex = kiln__vk_family(dst_family);
    // A first use waits on nothing the graph knows of, but shaders earlier in the command buffer
    // may have reached the image through the bindless arrays: its transition waits for their
    // writes.
    if (src_family == dst_family && old_layout == VK_IMAGE_LAYOUT_UNDEFINED) {
        // TOP_OF_PIPE as a source waits for nothing, so it gives way to the shader stages while
        // other source bits stay. For example, a source of just TOP_OF_PIPE becomes vertex,
        // fragment and compute. The condition compares the raw family arguments, so two ignored
        // families count as equal and a transfer between different families keeps its source masks
        // as given.
        barrier.srcStageMask = (barrier.srcStageMask & ~VK_PIPELINE_STAGE_2_TOP_OF_PIPE_BIT) | kBindlessShaderStages;
        barrier.srcAccessMask |= VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT;
    }
    const kiln_image_info &info = node->image.info;
    // The range starts at mip 0 and layer 0 and spans the whole image. Zero fields in the info
    // fall back to the colour aspect, one mip level and one layer, since Vulkan accepts neither an
    // empty aspect mask nor a zero count.
    barrier.subresourceRange = {info.aspect ? info.aspect : (uint32_t)VK_IMAGE_ASPECT_COLOR_BIT, 0,
                                info.mip_levels ? info.mip_levels : 1, 0, info.layer_count ? info.layer_count : 1};
    VkImageMemoryBarrier2 *&list = before ? backend->acquire_images : backend->release_images;
    kiln_resource_node **&nodes = before ? record->acquire_image_nodes : record->release_image_nodes;
    if (!kiln__array_make_room(backend->arena, list, 16) || !kiln__array_make_room(backend->arena, nodes, 16)) return;
    kiln__array_push(backend->arena, list, barrier);
    kiln__array_push(backend->arena, nodes, node);
}

//-----------------------------------------------------------------------------
// [SECTION] Emitting barriers
//-----------------------------------------------------------------------------

void kiln__vk_emit_barriers(kiln_command_list *list, VkBufferMemoryBarrier2 *buffers, kiln_resource_node **nodes,
                            uint32_t buffer_count, VkImageMemoryBarrier2 *images, uint32_t image_count)
{
    // Fills in the buffer handles and records the barriers, in as few calls as the gaps allow. The
    // nodes array must run parallel to buffers, and the image barriers must already carry their
    // handles, because they are passed on untouched. The buffer array is written in place.
    VkCommandBuffer cmd = kiln__list_command_buffer(list);
    PFN_vkCmdPipelineBarrier2 barrier2 = list->device->backend->cmd_pipeline_barrier2;
    uint32_t run_start = 0;
    // Walks the buffers as runs of usable entries. With five buffers where node 2 has none,
    // entries 0 and 1 go out at i = 2, run_start becomes 3, and entries 3 and 4 go out after the
    // loop with the images.
    for (uint32_t i = 0; i < buffer_count; ++i) {
        kiln_buffer *buffer = kiln__node_buffer(nodes[i]);
        if (buffer) {
            buffers[i].buffer = kiln__buffer_handle(buffer);
            buffers[i].offset = buffer->memory_offset;
            buffers[i].size = buffer->size;
            continue;
        }
        // A node without a buffer (a provider gave none) cannot be named; its barrier is left
        // out and the run before it goes out on its own.
        if (i > run_start) {
            // Vulkan reads one contiguous array per call, so a gap in the middle forces a separate
            // call for what came before it. Two gaps in a row leave i equal to run_start, and no
            // empty call is made.
            VkDependencyInfo dependency{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
            dependency.bufferMemoryBarrierCount = i - run_start;
            dependency.pBufferMemoryBarriers = buffers + run_start;
            barrier2(cmd, &dependency);
        }
        // The next run begins past the gap. If the gap was the last entry, run_start equals
        // buffer_count and the tail below counts zero buffers.
        run_start = i + 1;
    }
    VkDependencyInfo dependency{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
    // The tail run shares its call with the image barriers. When both are empty no call is
    // recorded.
    dependency.bufferMemoryBarrierCount = buffer_count - run_start;
    dependency.pBufferMemoryBarriers = dependency.bufferMemoryBarrierCount ? buffers + run_start : nullptr;
    dependency.imageMemoryBarrierCount = image_count;
    dependency.pImageMemoryBarriers = image_count ? images : nullptr;
    if (dependency.bufferMemoryBarrierCount || image_count) barrier2(cmd, &dependency);
}

// Binds stored barriers to the images that exist now, then hands everything to
// kiln__vk_emit_barriers. Images are resolved here and buffers there, which is why just the buffer
// nodes are passed on. Layout tracking is updated while recording, so it describes the state once
// the command buffer has run up to this point, and groups have to be flushed in the order they
// will execute.
static void kiln__vk_flush_barriers(kiln_command_list *list, VkImageMemoryBarrier2 *images,
                                    kiln_resource_node **image_nodes, VkBufferMemoryBarrier2 *buffers,
                                    kiln_resource_node **buffer_nodes)
{
    uint32_t image_count = kiln__array_count(images);
    uint32_t buffer_count = kiln__array_count(buffers);
    if (!image_count && !buffer_count) return;
    for (uint32_t i = 0; i < image_count; ++i) {
        // Later versions of a resource share the image of the first one, so the image, its info
        // and its layout pointer are taken from that node instead of the one the barrier was
        // stored with.
        kiln_resource_node *node = kiln__first_version(image_nodes[i]);
        kiln_image *image = kiln__node_image(node);
        kiln_image_backend *backend = kiln__image_backend(image);
        images[i].image = backend ? backend->image : VK_NULL_HANDLE;
        // The level count is taken again from the first version's info and replaces the one stored
        // at compile time. The aspect and layer count keep their stored values.
        images[i].subresourceRange.levelCount = node->image.info.mip_levels ? node->image.info.mip_levels : 1;
        if (node->image_layout) {
            // An imported image keeps its layout across graphs: the image, its backend and the
            // node all learn where this barrier leaves it.
            uint32_t layout = (uint32_t)images[i].newLayout;
            *node->image_layout = layout;
            if (backend) backend->layout = layout;
            node->current_layout = layout;
        }
    }
    kiln__vk_emit_barriers(list, buffers, buffer_nodes, buffer_count, images, image_count);
}

// Shaders reach images and buffers through the shared bindless arrays by index, so a draw or
// dispatch may have read or written any of them, not only the resources its pass names. Each
// group first waits for all shader work before it and makes shader writes visible to everything
// after; the group's own barriers then only move layouts and queue families.
static void kiln__vk_shader_memory_barrier(kiln_command_list *list)
{
    // A global memory barrier names no resource, which suits bindless access: there is no list of
    // the images and buffers the shaders touched.
    VkMemoryBarrier2 barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER_2};
    barrier.srcStageMask = kBindlessShaderStages;
    // Earlier shader reads need no access bit. A write after a read is ordered by the stage masks
    // alone; just earlier writes have to be made visible.
    barrier.srcAccessMask = VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT;
    barrier.dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    // Together with ALL_COMMANDS these two bits cover whatever comes next, including transfers,
    // indirect reads and attachment access, so the group's kind of work need not be known here.
    barrier.dstAccessMask = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT;
    VkDependencyInfo dependency{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
    dependency.memoryBarrierCount = 1;
    dependency.pMemoryBarriers = &barrier;
    list->device->backend->cmd_pipeline_barrier2(kiln__list_command_buffer(list), &dependency);
}

void kiln__vk_flush_barriers_before_pass(kiln_command_list *list, kiln_rendering_description *rendering)
{
    // The shader barrier comes first and is recorded even when the group has no stored barriers,
    // since a group that names no resource may still read what earlier shaders wrote. Call this
    // before the group's rendering scope begins: layout transitions like those that follow it are
    // not allowed inside one.
    kiln__vk_shader_memory_barrier(list);
    kiln_barrier_record *record = &kiln__group_of_rendering(rendering)->barriers;
    auto *backend = (kiln_pass_backend *)record->backend;
    if (!backend) return;
    kiln__vk_flush_barriers(list, backend->acquire_images, record->acquire_image_nodes, backend->acquire_buffers,
                            record->acquire_buffer_nodes);
}

void kiln__vk_flush_barriers_after_pass(kiln_command_list *list, kiln_rendering_description *rendering)
{
    // Issues the release lists once the group's work is recorded, and like the acquire side it
    // belongs outside the rendering scope. The shader barrier is skipped when there is nothing to
    // release, because the next group's flush begins with one of its own.
    kiln_barrier_record *record = &kiln__group_of_rendering(rendering)->barriers;
    auto *backend = (kiln_pass_backend *)record->backend;
    if (!backend) return;
    // The next group's barriers are issued here, so the shaders of this one go first too.
    if (kiln__array_count(backend->release_images) || kiln__array_count(backend->release_buffers))
        kiln__vk_shader_memory_barrier(list);
    kiln__vk_flush_barriers(list, backend->release_images, record->release_image_nodes, backend->release_buffers,
                            record->release_buffer_nodes);
}

//-----------------------------------------------------------------------------
// [SECTION] Dynamic rendering
//-----------------------------------------------------------------------------

// The clear colour of an attachment: the swapchain's when it presents, else its node's.
static VkClearValue kiln__attachment_clear(kiln_command_list *list, const kiln_color_attachment &attachment)
{
    VkClearValue clear{};
    const float *color = nullptr;
    // A presenting attachment takes the swapchain's colour even if it also has a node; without a
    // swapchain it falls back to the node. With neither, the zeroed value stays, which is black
    // with zero alpha.
    if (attachment.presents && list->context->swapchain) color = list->context->swapchain->clear_color;
    else if (attachment.node) color = kiln__first_version(attachment.node)->clear_color;
    if (color) memcpy(clear.color.float32, color, sizeof(float) * 4);
    return clear;
}

// The attachment holds the address of a view pointer, so the view is read while recording and a
// view replaced after compilation is picked up. A missing address means there is no such
// attachment and gives a null handle.
static VkImageView kiln__attachment_handle(kiln_image_view **view)
{
    return view ? kiln__view_handle(*view) : VK_NULL_HANDLE;
}

// Width and height are also read through pointers at recording time, so a resize reaches the scope
// without rebuilding its description. A missing pointer gives an extent of 0 on that axis.
static VkRect2D kiln__render_area(const kiln_rendering_description *rendering)
{
    VkRect2D area{};
    area.offset = {rendering->render_offset[0], rendering->render_offset[1]};
    area.extent = {rendering->render_width ? *rendering->render_width : 0,
                   rendering->render_height ? *rendering->render_height : 0};
    return area;
}

// Builds the attachment infos on the stack and opens a dynamic rendering scope. Layouts are passed
// as the attachments state them and are not changed here, so the barriers ahead of the pass must
// already have put the images in them. It returns 1 on its one path out, whereas the render-pass
// fallback can return 0. Close the scope with kiln__vk_end_rendering.
uint32_t kiln__vk_begin_rendering(kiln_command_list *list, kiln_rendering_description *rendering)
{
    uint32_t count = rendering->state.color_attachment_count;
    VkRenderingAttachmentInfo colors[KILN_MAX_COLOR_ATTACHMENTS];
    if (count > KILN_MAX_COLOR_ATTACHMENTS) count = KILN_MAX_COLOR_ATTACHMENTS;
    for (uint32_t i = 0; i < count; ++i) {
        const kiln_color_attachment &attachment = rendering->color_attachments[i];
        VkRenderingAttachmentInfo &info = colors[i];
        // The array starts uninitialised, so each used entry is reset in full; otherwise pNext and
        // the resolve fields of an attachment without a resolve would hold stack garbage.
        info = VkRenderingAttachmentInfo{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
        info.imageView = kiln__attachment_handle(attachment.view);
        info.imageLayout = (VkImageLayout)attachment.layout;
        if (attachment.resolve_view) {
            // Averaging the samples is not allowed by Vulkan for integer formats, so an attachment
            // with a resolve view needs a float or normalized one. Without a resolve view the mode
            // stays at zero, meaning no resolve.
            info.resolveMode = VK_RESOLVE_MODE_AVERAGE_BIT;
            info.resolveImageView = kiln__attachment_handle(attachment.resolve_view);
            info.resolveImageLayout = (VkImageLayout)attachment.resolve_layout;
        }
        info.loadOp = (VkAttachmentLoadOp)attachment.load_op;
        info.storeOp = (VkAttachmentStoreOp)attachment.store_op;
        info.clearValue = kiln__attachment_clear(list, attachment);
    }
    VkRenderingAttachmentInfo depth{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    bool has_depth = rendering->depth_view != nullptr;
    if (has_depth) {
        depth.imageView = kiln__attachment_handle(rendering->depth_view);
        depth.imageLayout = (VkImageLayout)rendering->depth_layout;
        depth.loadOp = (VkAttachmentLoadOp)rendering->depth_load_op;
        depth.storeOp = (VkAttachmentStoreOp)rendering->depth_store_op;
        depth.clearValue.depthStencil = {rendering->depth_clear_value.depth_stencil.depth,
                                         rendering->depth_clear_value.depth_stencil.stencil};
    }
    VkRenderingInfo info{VK_STRUCTURE_TYPE_RENDERING_INFO};
    info.renderArea = kiln__render_area(rendering);
    info.layerCount = 1;
    // With a nonzero mask Vulkan renders to the views named by its bits and ignores layerCount.
    // For example, 0b11 draws to layers 0 and 1 of the attachments.
    info.viewMask = rendering->state.view_mask;
    info.colorAttachmentCount = count;
    info.pColorAttachments = count ? colors : nullptr;
    // A null pointer is how Vulkan is told there is no depth attachment; the struct above is then
    // left unused. No stencil attachment is given, so the scope has no stencil.
    info.pDepthAttachment = has_depth ? &depth : nullptr;
    list->device->backend->cmd_begin_rendering(kiln__list_command_buffer(list), &info);
    return 1;
}

// Must be recorded in the same command buffer as the matching kiln__vk_begin_rendering, before any
// barrier that changes a layout.
void kiln__vk_end_rendering(kiln_command_list *list)
{
    list->device->backend->cmd_end_rendering(kiln__list_command_buffer(list));
}

//-----------------------------------------------------------------------------
// [SECTION] Render-pass cache
//-----------------------------------------------------------------------------

static kiln_render_pass_cache *kiln__render_pass_cache(kiln_device *device, bool create)
{
    // The cache hangs off the device backend and is made on first request, so devices that use
    // dynamic rendering don't pay for it. Zeroed memory gives three empty vectors. The result is
    // null if the allocation fails, or if there is no cache and create is false.
    kiln_device_backend *backend = device->backend;
    if (!backend->render_pass_fallback && create) {
        void *memory = kiln__allocator_allocate_or_grow(device->allocator, sizeof(kiln_render_pass_cache));
        if (!memory) return nullptr;
        memset(memory, 0, sizeof(kiln_render_pass_cache));
        backend->render_pass_fallback = memory;
    }
    return (kiln_render_pass_cache *)backend->render_pass_fallback;
}

// An index of 0xFFFFFFFF marks a key that is kept in the sorted list but has no pass behind it.
// The total is used for the log message.
static uint32_t kiln__live_render_pass_count(const kiln_render_pass_cache *cache)
{
    uint32_t live = 0;
    for (uint32_t i = 0; i < kiln__vector_count(cache->keys); ++i) live += cache->keys[i].index != 0xFFFFFFFFu;
    return live;
}

// Files a new render pass under the key; false (pass not kept) when the cache cannot grow.
static bool kiln__store_render_pass(kiln_device *device, kiln_render_pass_cache *cache, uint64_t key,
                                    VkRenderPass pass)
{
    // On true the cache owns the pass and destroys it with the rest. On false the caller still
    // owns it and has to destroy it.
    kiln_allocator *allocator = device->allocator;
    bool found = false;
    // Gives the key's place if it is known, otherwise the place where it has to be inserted to
    // keep the list in order. Nothing may change the keys between this lookup and the insertion
    // below.
    uint32_t at = kiln__key_position(cache->keys, key, &found);
    // Storing over a live key destroys the old pass and reuses its slot, so the GPU must be done
    // with the old one. The index does not change, and the key entry needs no update.
    if (found && cache->keys[at].index != 0xFFFFFFFFu) {
        VkRenderPass &old = cache->passes[cache->keys[at].index];
        if (old) vkDestroyRenderPass(device->backend->device, old, &device->backend->callbacks);
        old = pass;
        return true;
    }
    // Passes sit in slots that do not move, while keys are shifted about to stay sorted; the index
    // links the two. Freed slots are taken first, newest freed first, before the vector grows.
    uint32_t index;
    uint32_t free_count = kiln__vector_count(cache->free_indexes);
    if (free_count) {
        index = cache->free_indexes[free_count - 1];
        kiln__vector_header(cache->free_indexes)->count--;
        cache->passes[index] = pass;
    } else {
        index = kiln__vector_count(cache->passes);
        if (!kiln__vector_push(allocator, cache->passes, pass)) return false;
    }
    // A known key without a pass already has its sorted place, so filling in the index revives it
    // and no entry is inserted.
    if (found) {
        cache->keys[at].index = index;
    } else {
        kiln_render_pass_key entry = {key, index};
        if (!kiln__vector_push(allocator, cache->keys, entry)) {
            // The caller will destroy the pass, so its handle must not stay in the slot, or
            // kiln__vk_destroy_render_pass_cache would destroy it a second time. The emptied slot
            // goes on the free list for a later store.
            cache->passes[index] = VK_NULL_HANDLE;
            kiln__vector_push(allocator, cache->free_indexes, index);
            return false;
        }
        // The push at the end just made room; the entries from at onwards now move up by one and
        // the new key goes into the gap. Inserting 5 into 3, 7, 9 gives at = 1 and count = 4, so 4
        // - 1 - 1 = 2 entries move and the list reads 3, 5, 7, 9. The regions overlap, hence
        // memmove.
        uint32_t count = kiln__vector_count(cache->keys);
        memmove(&cache->keys[at + 1], &cache->keys[at], sizeof(kiln_render_pass_key) * (count - 1 - at));
        cache->keys[at] = entry;
    }
    cache->last_index = index;
    return true;
}

static VkAttachmentDescription kiln__attachment_description(uint32_t format, uint32_t samples, uint32_t load,
                                                            uint32_t store, VkImageLayout layout)
{
    VkAttachmentDescription description{};
    description.format = (VkFormat)format;
    // A sample count of 0 is not a valid Vulkan flag, so it is read as one sample.
    description.samples = (VkSampleCountFlagBits)(samples ? samples : 1);
    description.loadOp = (VkAttachmentLoadOp)load;
    description.storeOp = (VkAttachmentStoreOp)store;
    // Stencil contents are neither loaded nor kept, in line with the dynamic path, which binds no
    // stencil attachment.
    description.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    description.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    // Equal initial and final layouts mean the render pass makes no transition of its own on entry
    // or exit. The image has to be in this layout when the scope begins and is still in it at the
    // end, so the layout tracking done by the barriers stays right.
    description.initialLayout = layout;
    description.finalLayout = layout;
    return description;
}

static VkRenderPass kiln__vk_create_pass(kiln_device *device, VkAttachmentDescription *attachments,
                                         uint32_t attachment_count, VkSubpassDescription *subpass,
                                         VkSubpassDependency *dependencies, uint32_t dependency_count,
                                         uint32_t view_mask)
{
    // Shared by both pass builders, with a single subpass. A failure is reported and comes back as
    // a null handle, and last_result is set either way.
    VkRenderPassCreateInfo info{VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO};
    info.attachmentCount = attachment_count;
    info.pAttachments = attachments;
    info.subpassCount = 1;
    info.pSubpasses = subpass;
    info.dependencyCount = dependency_count;
    info.pDependencies = dependencies;
    VkRenderPassMultiviewCreateInfo multiview{VK_STRUCTURE_TYPE_RENDER_PASS_MULTIVIEW_CREATE_INFO};
    // The multiview struct is chained just for a nonzero mask. It points at the view_mask
    // parameter and lives in this frame, which is enough because vkCreateRenderPass does not keep
    // the pointers after it returns.
    if (view_mask) {
        multiview.subpassCount = 1;
        multiview.pViewMasks = &view_mask;
        info.pNext = &multiview;
    }
    kiln__vk_stamp_device_tag(device, KILN_TAG(2, 23));
    VkRenderPass pass = VK_NULL_HANDLE;
    VkResult result = vkCreateRenderPass(device->backend->device, &info, &device->backend->callbacks, &pass);
    device->backend->last_result = result;
    if (result != VK_SUCCESS) {
        kiln__vk_report(device, result, __LINE__);
        return VK_NULL_HANDLE;
    }
    return pass;
}

VkRenderPass kiln__vk_get_render_pass(kiln_device *device, const kiln_rendering_description *rendering,
                                      uint64_t key)
{
    // Returns the cached pass for the key or builds one from the description. The description is
    // not compared on a hit, so the key must differ whenever something read below differs:
    // formats, sample count, load and store operations, which resolves and depth exist, and the
    // view mask. The cache owns the result; callers must not destroy it.
    kiln_render_pass_cache *cache = kiln__render_pass_cache(device, true);
    if (!cache) return VK_NULL_HANDLE;
    bool found = false;
    uint32_t at = kiln__key_position(cache->keys, key, &found);
    if (found && cache->keys[at].index != 0xFFFFFFFFu) return cache->passes[cache->keys[at].index];

    const kiln_rendering_state &state = rendering->state;
    uint32_t count = state.color_attachment_count;
    if (count > KILN_MAX_COLOR_ATTACHMENTS) count = KILN_MAX_COLOR_ATTACHMENTS;
    // Attachments are numbered colours first, then the resolves that exist, then depth.
    // kiln__vk_get_framebuffer and the clear values in kiln__vk_begin_render_pass_legacy follow
    // the same order, so a change here has to be made in all three. The size allows a resolve for
    // each colour plus one depth.
    VkAttachmentDescription attachments[2 * KILN_MAX_COLOR_ATTACHMENTS + 1];
    VkAttachmentReference colors[KILN_MAX_COLOR_ATTACHMENTS];
    VkAttachmentReference resolves[KILN_MAX_COLOR_ATTACHMENTS];
    uint32_t attachment_count = 0;
    bool any_resolve = false;
    for (uint32_t i = 0; i < count; ++i) {
        const kiln_color_attachment &color = rendering->color_attachments[i];
        attachments[attachment_count] =
            kiln__attachment_description(state.color_formats[i], state.samples, color.load_op, color.store_op,
                                         VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
        colors[i] = {attachment_count++, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
        any_resolve |= color.resolve_view != nullptr;
    }
    // Vulkan wants either no resolve array or one entry per colour attachment, so colours without
    // a resolve get VK_ATTACHMENT_UNUSED. With two colours where just the second resolves, plus
    // depth, the colours are 0 and 1, resolves reads unused and 2, and depth is 3.
    if (any_resolve) {
        for (uint32_t i = 0; i < count; ++i) {
            if (!rendering->color_attachments[i].resolve_view) {
                resolves[i] = {VK_ATTACHMENT_UNUSED, VK_IMAGE_LAYOUT_UNDEFINED};
                continue;
            }
            // Resolve targets are single-sampled whatever the state says. Their old contents are
            // overwritten by the resolve, so nothing is loaded, and the result is stored because
            // it is what later passes read.
            attachments[attachment_count] =
                kiln__attachment_description(state.color_formats[i], 1, VK_ATTACHMENT_LOAD_OP_DONT_CARE,
                                             VK_ATTACHMENT_STORE_OP_STORE, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
            resolves[i] = {attachment_count++, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
        }
    }
    VkAttachmentReference depth{};
    bool has_depth = rendering->depth_view != nullptr;
    if (has_depth) {
        attachments[attachment_count] =
            kiln__attachment_description(rendering->depth_format, state.samples, rendering->depth_load_op,
                                         rendering->depth_store_op, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL);
        depth = {attachment_count++, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
    }
    VkSubpassDescription subpass{};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = count;
    subpass.pColorAttachments = count ? colors : nullptr;
    subpass.pResolveAttachments = any_resolve ? resolves : nullptr;
    subpass.pDepthStencilAttachment = has_depth ? &depth : nullptr;
    // The first entry orders work before the scope against the subpass, the second orders the
    // subpass against work after it. Giving both replaces the dependencies Vulkan would otherwise
    // add by itself.
    VkSubpassDependency dependencies[2] = {};
    dependencies[0].srcSubpass = VK_SUBPASS_EXTERNAL;
    dependencies[0].dstSubpass = 0;
    dependencies[0].srcStageMask = 0x500;
    dependencies[0].dstStageMask = 0x500;
    dependencies[0].dstAccessMask = 0x500;
    dependencies[1].srcSubpass = 0;
    dependencies[1].dstSubpass = VK_SUBPASS_EXTERNAL;
    dependencies[1].srcStageMask = 0x500;
    dependencies[1].dstStageMask = VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT;
    dependencies[1].srcAccessMask = 0x500;
    VkRenderPass pass = kiln__vk_create_pass(device, attachments, attachment_count, &subpass, dependencies, 2,
                                             state.view_mask);
    if (!pass) return VK_NULL_HANDLE;
    // The cache did not take the pass, and with no other owner it would leak if it were not
    // destroyed here.
    if (!kiln__store_render_pass(device, cache, key, pass)) {
        vkDestroyRenderPass(device->backend->device, pass, &device->backend->callbacks);
        return VK_NULL_HANDLE;
    }
    kiln__log(device, KILN_MSG_LEGACY_RENDER_PASS, (int)kiln__live_render_pass_count(cache));
    return pass;
}

// Makes a pass from the command list's rendering state alone, with no views at hand, and files it
// under key 0. The caller gets 1 or 0 and not the handle, which stays in the cache. Colours and
// depth are cleared and stored, and there are no resolves.
uint32_t kiln__vk_create_render_pass(kiln_device *device, kiln_command_list *list)
{
    kiln_render_pass_cache *cache = kiln__render_pass_cache(device, true);
    if (!cache) return 0;
    // The keys are in ascending order and 0 is the smallest, so the first entry is the one place
    // this key can be. A live pass there ends the call at once.
    if (kiln__vector_count(cache->keys) && cache->keys[0].key == 0 && cache->keys[0].index != 0xFFFFFFFFu) return 1;
    const kiln_rendering_state &state = list->rendering_state;
    uint32_t count = state.color_attachment_count;
    if (count > KILN_MAX_COLOR_ATTACHMENTS) count = KILN_MAX_COLOR_ATTACHMENTS;
    VkAttachmentDescription attachments[KILN_MAX_COLOR_ATTACHMENTS + 1];
    VkAttachmentReference colors[KILN_MAX_COLOR_ATTACHMENTS];
    for (uint32_t i = 0; i < count; ++i) {
        attachments[i] = kiln__attachment_description(state.color_formats[i], state.samples,
                                                      VK_ATTACHMENT_LOAD_OP_CLEAR, VK_ATTACHMENT_STORE_OP_STORE,
                                                      VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
        colors[i] = {i, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    }
    uint32_t attachment_count = count;
    VkAttachmentReference depth{};
    // Depth is decided by the format here, where zero means none. kiln__vk_get_render_pass decides
    // it by the presence of a depth view.
    if (state.depth_attachment_format) {
        attachments[attachment_count] = kiln__attachment_description(
            state.depth_attachment_format, state.samples, VK_ATTACHMENT_LOAD_OP_CLEAR, VK_ATTACHMENT_STORE_OP_STORE,
            VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL);
        depth = {attachment_count++, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
    }
    VkSubpassDescription subpass{};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = count;
    subpass.pColorAttachments = count ? colors : nullptr;
    subpass.pDepthStencilAttachment = state.depth_attachment_format ? &depth : nullptr;
    VkSubpassDependency dependency{};
    dependency.srcSubpass = VK_SUBPASS_EXTERNAL;
    dependency.srcStageMask = 0x500;
    dependency.dstStageMask = 0x500;
    dependency.dstAccessMask = 0x500;
    VkRenderPass pass =
        kiln__vk_create_pass(device, attachments, attachment_count, &subpass, &dependency, 1, state.view_mask);
    if (!pass) return 0;
    if (!kiln__store_render_pass(device, cache, 0, pass)) {
        vkDestroyRenderPass(device->backend->device, pass, &device->backend->callbacks);
        return 0;
    }
    return 1;
}

void kiln__vk_destroy_render_pass_cache(kiln_device *device)
{
    // Tolerates a device whose backend or cache was not made. The GPU must have finished with the
    // passes before they are destroyed.
    kiln_device_backend *backend = device->backend;
    auto *cache = backend ? (kiln_render_pass_cache *)backend->render_pass_fallback : nullptr;
    if (!cache) return;
    // Walking the slots instead of the keys reaches each pass once; slots on the free list hold a
    // null handle and are skipped.
    for (uint32_t i = 0; i < kiln__vector_count(cache->passes); ++i)
        if (cache->passes[i]) vkDestroyRenderPass(backend->device, cache->passes[i], &backend->callbacks);
    kiln__vector_release(device->allocator, cache->keys);
    kiln__vector_release(device->allocator, cache->passes);
    kiln__vector_release(device->allocator, cache->free_indexes);
    kiln__allocator_free(device->allocator, cache);
    // Clearing the pointer makes a second call harmless and lets a later request build a new
    // cache.
    backend->render_pass_fallback = nullptr;
}

//-----------------------------------------------------------------------------
// [SECTION] Fallback scopes and framebuffers
//-----------------------------------------------------------------------------

VkImageView kiln__vk_attachment_view(kiln_context *context, kiln_image_view *view)
{
    // Gives a view fit for a framebuffer. An image with one mip level uses the view it has; with
    // more, a new view of mip 0 and layer 0 is made on each call and handed to the current frame's
    // list. Callers must not destroy what they get, whichever case it was.
    if (!view) return VK_NULL_HANDLE;
    kiln_image *image = view->image;
    kiln_image_backend *backend = kiln__image_backend(image);
    if (!image || !backend || image->info.mip_levels < 2) return kiln__view_handle(view);
    // A framebuffer attachment must be a single mip level: a mip-0 view of its own, destroyed
    // when this frame in flight comes round again.
    kiln_graph_execution *execution = kiln__graph_execution(context);
    kiln_device *device = context->device;
    if (!execution) return VK_NULL_HANDLE;
    VkImageViewCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    info.image = backend->image;
    info.viewType = VK_IMAGE_VIEW_TYPE_2D;
    info.format = (VkFormat)backend->format;
    info.subresourceRange = {backend->view_aspect ? backend->view_aspect : (uint32_t)VK_IMAGE_ASPECT_COLOR_BIT, 0, 1,
                             0, 1};
    VkImageView handle = VK_NULL_HANDLE;
    kiln__vk_stamp_device_tag(device, KILN_TAG(2, 22));
    VkResult result = vkCreateImageView(device->backend->device, &info, &device->backend->callbacks, &handle);
    device->backend->last_result = result;
    if (result != VK_SUCCESS) return VK_NULL_HANDLE;
    // The low bit of the frame number picks one of two lists, so frames 0, 1 and 2 use lists 0, 1
    // and 0. A view that cannot be listed would not be released later, so it is destroyed at once
    // and the call fails.
    if (!kiln__vector_push(context->allocator, execution->framebuffer_views[context->frame_in_flight & 1], handle)) {
        vkDestroyImageView(device->backend->device, handle, &device->backend->callbacks);
        return VK_NULL_HANDLE;
    }
    return handle;
}

VkFramebuffer kiln__vk_get_framebuffer(kiln_context *context, VkRenderPass pass,
                                       const kiln_rendering_description *rendering, uint32_t width, uint32_t height)
{
    // Makes a new framebuffer on each call and leaves it to the current frame's list, which
    // kiln__vk_release_fallback_frame empties. The pass must come from the same description, since
    // the views are matched to its attachments by position.
    kiln_graph_execution *execution = kiln__graph_execution(context);
    kiln_device *device = context->device;
    if (!execution) return VK_NULL_HANDLE;
    VkImageView views[2 * KILN_MAX_COLOR_ATTACHMENTS + 1];
    uint32_t count = rendering->state.color_attachment_count;
    if (count > KILN_MAX_COLOR_ATTACHMENTS) count = KILN_MAX_COLOR_ATTACHMENTS;
    uint32_t view_count = 0;
    // The first of three steps that follow the pass's numbering: colours, then existing resolves,
    // then depth. A missing colour view fails the whole framebuffer, as skipping it would shift
    // the later ones.
    for (uint32_t i = 0; i < count; ++i) {
        kiln_image_view **view = rendering->color_attachments[i].view;
        views[view_count] = kiln__vk_attachment_view(context, view ? *view : nullptr);
        // The handle is tested before the count moves on. Returning halfway leaks nothing, because
        // mip-0 views made for earlier attachments are already on the frame's list.
        if (!views[view_count++]) return VK_NULL_HANDLE;
    }
    for (uint32_t i = 0; i < count; ++i) {
        kiln_image_view **view = rendering->color_attachments[i].resolve_view;
        if (!view) continue;
        views[view_count] = kiln__vk_attachment_view(context, *view);
        if (!views[view_count++]) return VK_NULL_HANDLE;
    }
    if (rendering->depth_view) {
        views[view_count] = kiln__vk_attachment_view(context, *rendering->depth_view);
        if (!views[view_count++]) return VK_NULL_HANDLE;
    }
    VkFramebufferCreateInfo info{VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO};
    info.renderPass = pass;
    info.attachmentCount = view_count;
    info.pAttachments = views;
    info.width = width;
    info.height = height;
    // Vulkan requires one layer here for a multiview pass as well; the view mask in the render
    // pass picks the layers then.
    info.layers = 1;
    VkFramebuffer framebuffer = VK_NULL_HANDLE;
    kiln__vk_stamp_device_tag(device, KILN_TAG(2, 24));
    VkResult result = vkCreateFramebuffer(device->backend->device, &info, &device->backend->callbacks, &framebuffer);
    device->backend->last_result = result;
    if (result != VK_SUCCESS) {
        kiln__vk_report(device, result, __LINE__);
        return VK_NULL_HANDLE;
    }
    // As with the views, a framebuffer that cannot be listed for release is destroyed right away.
    if (!kiln__vector_push(context->allocator, execution->framebuffers[context->frame_in_flight & 1], framebuffer)) {
        vkDestroyFramebuffer(device->backend->device, framebuffer, &device->backend->callbacks);
        return VK_NULL_HANDLE;
    }
    return framebuffer;
}

// The counterpart of kiln__vk_begin_rendering for devices without dynamic rendering. It finds or
// builds the pass under the group's hash, makes a framebuffer for the current views and begins the
// pass. On 0 no scope was opened, so kiln__vk_end_render_pass_legacy must not be recorded for it.
uint32_t kiln__vk_begin_render_pass_legacy(kiln_command_list *list, kiln_rendering_description *rendering)
{
    kiln_context *context = list->context;
    kiln_pass_group *group = kiln__group_of_rendering(rendering);
    VkRect2D area = kiln__render_area(rendering);
    VkRenderPass pass = kiln__vk_get_render_pass(list->device, rendering, group->rendering_hash);
    VkFramebuffer framebuffer =
        pass ? kiln__vk_get_framebuffer(context, pass, rendering, area.extent.width, area.extent.height)
             : VK_NULL_HANDLE;
    if (!framebuffer) {
        // Nothing is recorded for this scope; execution skips its graphics passes and fails.
        kiln__console_warning(KILN_MSG_FALLBACK_SCOPE_FAILED);
        return 0;
    }
    // Vulkan matches clear values to attachments by number, including those that are not cleared,
    // so this array repeats the numbering of the render pass: colours, existing resolves, depth.
    VkClearValue clears[2 * KILN_MAX_COLOR_ATTACHMENTS + 1];
    uint32_t clear_count = 0;
    uint32_t count = rendering->state.color_attachment_count;
    if (count > KILN_MAX_COLOR_ATTACHMENTS) count = KILN_MAX_COLOR_ATTACHMENTS;
    bool any_resolve = false;
    for (uint32_t i = 0; i < count; ++i) {
        clears[clear_count++] = kiln__attachment_clear(list, rendering->color_attachments[i]);
        any_resolve |= rendering->color_attachments[i].resolve_view != nullptr;
    }
    // Resolve targets are not cleared, but their numbers still have to be filled. With two
    // colours, one resolve and depth, the depth clear belongs at index 3; without the empty entry
    // it would land at 2, on the resolve target.
    if (any_resolve)
        for (uint32_t i = 0; i < count; ++i)
            if (rendering->color_attachments[i].resolve_view) clears[clear_count++] = VkClearValue{};
    if (rendering->depth_view) {
        VkClearValue depth{};
        depth.depthStencil = {rendering->depth_clear_value.depth_stencil.depth,
                              rendering->depth_clear_value.depth_stencil.stencil};
        clears[clear_count++] = depth;
    }
    VkRenderPassBeginInfo info{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
    info.renderPass = pass;
    info.framebuffer = framebuffer;
    info.renderArea = area;
    info.clearValueCount = clear_count;
    info.pClearValues = clears;
    // Inline contents mean the draws are recorded directly into this command buffer and not in
    // secondary ones.
    vkCmdBeginRenderPass(kiln__list_command_buffer(list), &info, VK_SUBPASS_CONTENTS_INLINE);
    return 1;
}

void kiln__vk_end_render_pass_legacy(kiln_command_list *list)
{
    vkCmdEndRenderPass(kiln__list_command_buffer(list));
}

void kiln__vk_release_fallback_frame(kiln_context *context, uint32_t frame)
{
    // Destroys the views and framebuffers that one frame slot gathered. Call it once the GPU has
    // finished the work last recorded for that slot, since those command buffers refer to them.
    kiln_graph_execution *execution = context->graph_execution;
    kiln_device_backend *backend = context->device->backend;
    if (!execution || !backend) return;
    frame &= 1;
    for (uint32_t i = 0; i < kiln__vector_count(execution->framebuffer_views[frame]); ++i)
        vkDestroyImageView(backend->device, execution->framebuffer_views[frame][i], &backend->callbacks);
    // Just the count goes back to zero; the storage is kept, so the next use of the slot can push
    // without allocating again. The test is needed because a list that was not pushed to is null
    // and has no header.
    if (execution->framebuffer_views[frame]) kiln__vector_header(execution->framebuffer_views[frame])->count = 0;
    for (uint32_t i = 0; i < kiln__vector_count(execution->framebuffers[frame]); ++i)
        vkDestroyFramebuffer(backend->device, execution->framebuffers[frame][i], &backend->callbacks);
    if (execution->framebuffers[frame]) kiln__vector_header(execution->framebuffers[frame])->count = 0;
}

// Releases the slot the context is on now, so it belongs before this frame makes its first
// framebuffer; later it would destroy ones already recorded.
void kiln__vk_destroy_frame_framebuffers_legacy(kiln_context *context)
{
    kiln__vk_release_fallback_frame(context, context->frame_in_flight);
}

//-----------------------------------------------------------------------------
// [SECTION] Swapchain images
//-----------------------------------------------------------------------------

static bool kiln__swapchain_views_current(const kiln_graph_execution *execution, const kiln_swapchain *swapchain)
{
    // Compares the handles as well as the count, because a rebuilt swapchain often has the same
    // number of images. One differing image or view makes the whole set out of date.
    uint32_t count = kiln__vector_count(swapchain->images);
    if (!execution->swapchain_views || execution->swapchain_view_count != count) return false;
    for (uint32_t i = 0; i < count; ++i)
        if (execution->swapchain_views[i].backend.image != swapchain->images[i].image ||
            execution->swapchain_views[i].view.view != swapchain->views[i])
            return false;
    return true;
}

void *kiln__vk_swapchain_image_provider(kiln_context *context, kiln_resource_node *node)
{
    // Returns the view record of the swapchain image at image_index as a kiln_image_view, or null
    // when there is no swapchain or the index lies outside either list. The record belongs to the
    // graph execution and stays valid until the set is made again.
    kiln_swapchain *swapchain = context ? context->swapchain : nullptr;
    if (!swapchain || swapchain->image_index >= kiln__vector_count(swapchain->images) ||
        swapchain->image_index >= kiln__vector_count(swapchain->views))
        return nullptr;
    kiln_graph_execution *execution = kiln__graph_execution(context);
    if (!execution) return nullptr;
    if (!kiln__swapchain_views_current(execution, swapchain)) {
        // A rebuilt swapchain brings new images: the records are made again for all of them.
        if (execution->swapchain_views) kiln__allocator_free(context->allocator, execution->swapchain_views);
        // Reset before the allocation, so a failure leaves a null pointer with a count of 0. The
        // next call then finds the set out of date and tries again.
        execution->swapchain_view_count = 0;
        uint32_t count = kiln__vector_count(swapchain->images);
        execution->swapchain_views =
            (kiln_swapchain_view *)kiln__allocator_allocate_or_grow(context->allocator, sizeof(kiln_swapchain_view) * count);
        if (!execution->swapchain_views) return nullptr;
        memset(execution->swapchain_views, 0, sizeof(kiln_swapchain_view) * count);
        for (uint32_t i = 0; i < count; ++i) {
            kiln_swapchain_view &record = execution->swapchain_views[i];
            const kiln_swapchain_image &source = swapchain->images[i];
            record.backend.image = source.image;
            record.backend.aspect = VK_IMAGE_ASPECT_COLOR_BIT;
            record.backend.view_aspect = VK_IMAGE_ASPECT_COLOR_BIT;
            record.backend.format = (uint32_t)source.format;
            record.backend.width = source.width;
            record.backend.height = source.height;
            record.backend.depth = 1;
            record.image.id = KILN_OBJECT_ID(KILN_OBJECT_IMAGE);
            // The records point into themselves: the image at its backend, the view at its image,
            // and the handle at the view's own field. Copying or moving the array would leave
            // those pointers at the old memory, so it is rebuilt as a whole and not grown.
            record.image.backend = &record.backend;
            record.image.info = {source.width, source.height, 1, 1, 1, (uint32_t)source.format, 1, 1, 0};
            record.view.id = KILN_OBJECT_ID(KILN_OBJECT_IMAGE_VIEW);
            record.view.image = &record.image;
            record.view.view = swapchain->views[i];
            record.view.handle = &record.view.view;
        }
        execution->swapchain_view_count = count;
    }
    uint32_t index = swapchain->image_index;
    kiln_swapchain_view &record = execution->swapchain_views[index];
    // Refreshed on each call, not just when the records are made, because the swapchain's layout
    // changes as barriers are flushed.
    record.backend.layout = (uint32_t)swapchain->images[index].layout;
    record.image.current_layout = record.backend.layout;
    // Barriers write the image's new layout through here, so presenting knows where it is.
    if (node) node->image_layout = (uint32_t *)&swapchain->images[index].layout;
    // The image, its backend and its handle can all be reached from the view, so this one pointer
    // is enough for the graph to use the swapchain image like an ordinary one.
    return &record.view;
}

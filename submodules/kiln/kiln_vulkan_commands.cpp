// kiln_vulkan_commands.cpp - the command-recording entries of the operations table (draws,
// binds, copies, viewport and scissor state, image copies between graph resources), debug
// names and the native-handle getters.
//
// Index
//   [SECTION] Helpers
//   [SECTION] Image copies and barriers
//   [SECTION] State and binding
//   [SECTION] Copies and uploads
//   [SECTION] Draws and dispatches
//   [SECTION] Debug names
//   [SECTION] Native handles
#include <string.h>

#include "kiln_execute_internal.h"

//-----------------------------------------------------------------------------
// [SECTION] Helpers
//-----------------------------------------------------------------------------

static kiln_linear_allocator *kiln__list_frame_arena(kiln_command_list *list)
{
    kiln_context *context = list->context;
    // The mask keeps the index at 0 or 1, so consecutive frames alternate between the context's
    // two arenas: frame 0 takes the first, frame 1 the second.
    return &context->frame_arenas[context->frame_in_flight & 1];
}

// Turns shader-stage bits into the pipeline stages a barrier can wait at. Bits add up, so vertex
// plus fragment gives both shader stages. Bits other than these three are dropped, and if nothing
// is left the answer widens to all commands: a zero mask would leave no later stage waiting on the
// copy.
static VkPipelineStageFlags kiln__vk_shader_stages_to_pipeline(uint32_t shader_stages)
{
    VkPipelineStageFlags stages = 0;
    if (shader_stages & VK_SHADER_STAGE_VERTEX_BIT) stages |= VK_PIPELINE_STAGE_VERTEX_SHADER_BIT;
    if (shader_stages & VK_SHADER_STAGE_FRAGMENT_BIT) stages |= VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;
    if (shader_stages & VK_SHADER_STAGE_COMPUTE_BIT) stages |= VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT;
    return stages ? stages : (uint32_t)VK_PIPELINE_STAGE_ALL_COMMANDS_BIT;
}

// An image without a backend record gives VK_NULL_HANDLE instead of being dereferenced.
static VkImage kiln__node_vk_image(kiln_resource_node *node)
{
    kiln_image_backend *backend = kiln__image_backend(kiln__node_image(node));
    return backend ? backend->image : VK_NULL_HANDLE;
}

// Linear search that returns the first match in map order, or null when the pass does not declare
// the resource. The result points into the map itself, so it lasts only as long as the map's
// storage.
static const kiln_pass_usage *kiln__find_node_usage(const kiln_usage_map *map, kiln_resource_node *node)
{
    for (uint32_t i = 0; i < kiln__usage_count(map); ++i) {
        kiln_resource_node *resource = map->usages[i].resource;
        // A pass may declare another version of the resource than the one the caller holds.
        // Versions that share a first version count as the same resource here, so either one finds
        // the usage. The null test keeps empty entries away from kiln__first_version.
        if (resource == node || (resource && kiln__first_version(resource) == kiln__first_version(node)))
            return &map->usages[i];
    }
    return nullptr;
}

// The layout the running pass declared for the node (where the group's barriers left it).
static VkImageLayout kiln__node_use_layout(kiln_command_list *list, kiln_resource_node *node)
{
    if (list->current_pass) {
        // Inputs are searched before outputs, so a resource the pass both reads and writes reports
        // the layout of its input usage.
        const kiln_pass_usage *usage = kiln__find_node_usage(&list->current_pass->inputs, node);
        if (!usage) usage = kiln__find_node_usage(&list->current_pass->outputs, node);
        if (usage) return (VkImageLayout)usage->layout;
    }
    // Outside a pass, or for a node the pass does not declare, the layout tracked on the node is
    // the only one known.
    return (VkImageLayout)node->current_layout;
}

//-----------------------------------------------------------------------------
// [SECTION] Image copies and barriers
//-----------------------------------------------------------------------------

static void kiln__vk_transfer_image_op(kiln_command_list *list, kiln_resource_node *src, kiln_resource_node *dst,
                                       uint32_t mip, uint32_t dst_stages, bool blit)
{
    // Copies one mip level of the first array layer in three steps: move both images to transfer
    // layouts, copy or blit, then move both back. The images end in the layouts they started in,
    // so no tracked layout has to be updated afterwards.
    VkCommandBuffer cmd = kiln__list_command_buffer(list);
    kiln_device_backend *backend = list->device->backend;
    uint32_t w = src->image.info.width >> mip;
    uint32_t h = src->image.info.height >> mip;
    // The shift can reach zero on long, thin images while a mip level is never smaller than one
    // texel. A 256x4 image at mip 3 shifts to 32x0 and is copied as 32x1. The size comes from the
    // source alone, so the destination level must be at least as large.
    if (!w) w = 1;
    if (!h) h = 1;
    VkImage src_image = kiln__node_vk_image(src);
    VkImage dst_image = kiln__node_vk_image(dst);
    // Both layouts are read once, before any barrier, because each is used twice: as the old
    // layout on the way in and as the new layout on the way out.
    VkImageLayout src_layout = kiln__node_use_layout(list, src);
    VkImageLayout dst_layout = kiln__node_use_layout(list, dst);
    // An aspect of zero in the image info is taken as color; the barriers need a nonzero aspect
    // mask.
    uint32_t src_aspect = src->image.info.aspect ? src->image.info.aspect : (uint32_t)VK_IMAGE_ASPECT_COLOR_BIT;
    uint32_t dst_aspect = dst->image.info.aspect ? dst->image.info.aspect : (uint32_t)VK_IMAGE_ASPECT_COLOR_BIT;

    // One barrier and one dependency record serve all four transitions. The lambda below
    // overwrites the changing fields before each call, and Vulkan reads the structures while the
    // command is being recorded, so reuse is fine. The ignored queue families mean that no
    // ownership transfer takes place.
    VkImageMemoryBarrier2 barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2};
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    VkDependencyInfo dependency{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
    dependency.imageMemoryBarrierCount = 1;
    dependency.pImageMemoryBarriers = &barrier;

    auto emit = [&](VkImage image, uint32_t aspect, VkImageLayout from, VkImageLayout to,
                    VkPipelineStageFlags2 src_stage, VkAccessFlags2 src_access, VkPipelineStageFlags2 dst_stage,
                    VkAccessFlags2 dst_access) {
        barrier.image = image;
        // Only this mip level and layer 0 change layout; the image's other levels stay as they
        // are.
        barrier.subresourceRange = {aspect, mip, 1, 0, 1};
        barrier.oldLayout = from;
        barrier.newLayout = to;
        barrier.srcStageMask = src_stage;
        barrier.srcAccessMask = src_access;
        barrier.dstStageMask = dst_stage;
        barrier.dstAccessMask = dst_access;
        backend->cmd_pipeline_barrier2(cmd, &dependency);
    };
    // The transitions wait for whatever wrote or read the images before: a pass's shaders reach
    // them through the bindless arrays, so no narrower stage is known here.
    emit(src_image, src_aspect, src_layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
         VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, VK_ACCESS_2_MEMORY_WRITE_BIT, VK_PIPELINE_STAGE_2_TRANSFER_BIT,
         VK_ACCESS_2_TRANSFER_READ_BIT);
    // Both transitions are recorded ahead of the transfer command, which names the two transfer
    // layouts explicitly and is valid only once the images are in them.
    emit(dst_image, dst_aspect, dst_layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
         VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, VK_ACCESS_2_MEMORY_WRITE_BIT, VK_PIPELINE_STAGE_2_TRANSFER_BIT,
         VK_ACCESS_2_TRANSFER_WRITE_BIT);

    VkImageSubresourceLayers layers = {VK_IMAGE_ASPECT_COLOR_BIT, mip, 0, 1};
    if (blit) {
        VkImageBlit region{};
        region.srcSubresource = layers;
        region.dstSubresource = layers;
        // The first corner of each box stays at zero from the initializer, so the two corners span
        // the whole level. Source and destination boxes are equal, which means the blit never
        // scales and nearest filtering picks exactly one texel for each one written.
        region.srcOffsets[1] = {(int32_t)w, (int32_t)h, 1};
        region.dstOffsets[1] = {(int32_t)w, (int32_t)h, 1};
        vkCmdBlitImage(cmd, src_image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, dst_image,
                       VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region, VK_FILTER_NEAREST);
    } else {
        VkImageCopy region{};
        region.srcSubresource = layers;
        region.dstSubresource = layers;
        // A copy moves raw texel data without conversion, so the two formats must be
        // size-compatible. When values have to be converted between formats, the blit branch is
        // the one to use.
        region.extent = {w, h, 1};
        vkCmdCopyImage(cmd, src_image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, dst_image,
                       VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    }

    // Back to the layouts the graph's barriers expect, visible to the destination stages.
    VkPipelineStageFlags2 after = kiln__vk_shader_stages_to_pipeline(dst_stages);
    // These mirror the first two barriers with old and new layouts swapped. The wait is now on the
    // transfer stage alone, and the shader stages named by the caller are held back until the copy
    // has finished.
    emit(src_image, src_aspect, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, src_layout, VK_PIPELINE_STAGE_2_TRANSFER_BIT,
         VK_ACCESS_2_TRANSFER_READ_BIT, after, VK_ACCESS_2_SHADER_READ_BIT);
    emit(dst_image, dst_aspect, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, dst_layout, VK_PIPELINE_STAGE_2_TRANSFER_BIT,
         VK_ACCESS_2_TRANSFER_WRITE_BIT, after, VK_ACCESS_2_SHADER_READ_BIT);
}

// Takes the blit path, which converts between color formats as it writes. dst_stages are the
// shader stages that read the images next; passing zero makes all later commands wait.
void kiln__vk_cmd_blit_image(kiln_command_list *list, kiln_resource_node *src, kiln_resource_node *dst, uint32_t mip,
                             uint32_t dst_stages)
{
    kiln__vk_transfer_image_op(list, src, dst, mip, dst_stages, true);
}

// Same steps and stage rules as kiln__vk_cmd_blit_image, but the texels are copied bit for bit.
void kiln__vk_cmd_copy_image(kiln_command_list *list, kiln_resource_node *src, kiln_resource_node *dst, uint32_t mip,
                             uint32_t dst_stages)
{
    kiln__vk_transfer_image_op(list, src, dst, mip, dst_stages, false);
}

void kiln__vk_cmd_compute_image_barrier(kiln_command_list *list, kiln_resource_node *image, uint32_t mip)
{
    // A dispatch writes every image its storage binding holds as far as anyone can tell (the
    // shader picks the level by index), so the next dispatch waits on all compute writes, not on
    // one level's. The layout stays GENERAL, so a memory barrier says the same as an image one.
    (void)image;
    (void)mip;
    VkMemoryBarrier2 barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER_2};
    barrier.srcStageMask = VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT;
    barrier.srcAccessMask = VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT;
    barrier.dstStageMask = VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT;
    // The next dispatch may read the results through sampled or storage bindings or write over
    // them, so all three accesses are covered. Leaving out the storage write would let two
    // dispatches that write the same texel land in either order.
    barrier.dstAccessMask = VK_ACCESS_2_SHADER_SAMPLED_READ_BIT | VK_ACCESS_2_SHADER_STORAGE_READ_BIT |
                            VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT;
    VkDependencyInfo dependency{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
    dependency.memoryBarrierCount = 1;
    dependency.pMemoryBarriers = &barrier;
    list->device->backend->cmd_pipeline_barrier2(kiln__list_command_buffer(list), &dependency);
}

uint32_t kiln__vk_cmd_clear_image(kiln_command_list *list, kiln_image *image)
{
    kiln_image_backend *backend = kiln__image_backend(image);
    // Zero tells the caller that nothing was recorded, since there is no Vulkan image to clear.
    if (!backend) return 0;
    VkCommandBuffer cmd = kiln__list_command_buffer(list);
    // Only mip 0 of layer 0 is transitioned and cleared.
    VkImageSubresourceRange range = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    barrier.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    // The old layout comes from the backend record, so that record has to match the layout the
    // image is really in when this command runs.
    barrier.oldLayout = (VkImageLayout)backend->layout;
    barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = backend->image;
    barrier.subresourceRange = range;
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0,
                         nullptr, 1, &barrier);
    // Value initialization zeroes the clear color, so all four channels are cleared to zero.
    VkClearColorValue clear{};
    vkCmdClearColorImage(cmd, backend->image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &clear, 1, &range);
    // The image stays in the transfer layout; recording it keeps the next barrier truthful.
    backend->layout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    // The layout is kept in two places, and both are set so they agree. A second clear of the same
    // image then starts from the transfer layout, as the first one left it.
    image->current_layout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    return 1;
}

//-----------------------------------------------------------------------------
// [SECTION] State and binding
//-----------------------------------------------------------------------------

void kiln__vk_cmd_set_screen_viewport(kiln_command_list *list, float min_depth, float max_depth)
{
    // The swapchain of the graph being recorded wins; the context's own is used when there is no
    // graph or the graph has none.
    kiln_swapchain *swapchain = list->graph && list->graph->swapchain ? list->graph->swapchain
                                                                     : list->context->swapchain;
    // Without a swapchain there is no size to use, so the viewport and scissor set earlier stay in
    // force.
    if (!swapchain) return;
    VkCommandBuffer cmd = kiln__list_command_buffer(list);
    VkViewport viewport = {0, 0, (float)swapchain->width, (float)swapchain->height, min_depth, max_depth};
    // The scissor is set along with the viewport so that a smaller rectangle left by an earlier
    // draw cannot clip the full-screen one.
    VkRect2D scissor = {{0, 0}, {swapchain->width, swapchain->height}};
    vkCmdSetViewport(cmd, 0, 1, &viewport);
    vkCmdSetScissor(cmd, 0, 1, &scissor);
}

void kiln__vk_cmd_set_scissor(kiln_command_list *list, int32_t x, int32_t y, uint32_t width, uint32_t height)
{
    // The rectangle is passed on unclamped. Vulkan requires scissor offsets of zero or more, so a
    // caller whose rectangle hangs over the left or top edge has to clip it first.
    VkRect2D scissor = {{x, y}, {width, height}};
    vkCmdSetScissor(kiln__list_command_buffer(list), 0, 1, &scissor);
}

void kiln__vk_cmd_set_viewport(kiln_command_list *list, const kiln_viewport *viewport)
{
    // Only the viewport changes here. The scissor keeps its last value and still clips the draw,
    // so callers that move the viewport usually have to set both.
    VkViewport vk = {viewport->x, viewport->y, viewport->width, viewport->height, viewport->min_depth,
                     viewport->max_depth};
    vkCmdSetViewport(kiln__list_command_buffer(list), 0, 1, &vk);
}

void kiln__vk_cmd_set_viewport_and_scissor(kiln_command_list *list, float x, float y, float width, float height,
                                           float min_depth, float max_depth)
{
    VkCommandBuffer cmd = kiln__list_command_buffer(list);
    VkViewport viewport = {x, y, width, height, min_depth, max_depth};
    vkCmdSetViewport(cmd, 0, 1, &viewport);
    // The casts drop fractions: x 10.7 and width 99.9 become 10 and 99, so the scissor can end
    // slightly inside the viewport. Width and height must not be negative, since converting a
    // negative float to unsigned is undefined; a viewport flipped by negative height needs the
    // separate viewport and scissor calls.
    VkRect2D scissor = {{(int32_t)x, (int32_t)y}, {(uint32_t)width, (uint32_t)height}};
    vkCmdSetScissor(cmd, 0, 1, &scissor);
}

void kiln__vk_cmd_bind_descriptor_sets(kiln_command_list *list, uint32_t bind_point, kiln_pipeline_layout *layout,
                                       void **sets, uint32_t count, uint32_t first_set)
{
    // Nothing is recorded when an argument is missing, so the sets bound before stay bound.
    if (!layout || !layout->backend || !sets || !count) return;
    // Small set lists (the common case: the bindless set alone) stay on the stack; longer ones
    // go to the frame's arena.
    VkDescriptorSet local[8];
    VkDescriptorSet *handles = local;
    if (count > 8) {
        // Up to eight sets fit in the local array; a ninth moves the whole list to the arena.
        // Nothing is freed here, because the block belongs to the arena, and the driver needs the
        // array only during the bind call.
        handles = (VkDescriptorSet *)kiln__linear_allocate(kiln__list_frame_arena(list), sizeof(VkDescriptorSet) * count);
        if (!handles) return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        kiln_descriptor_set *set = (kiln_descriptor_set *)sets[i];
        handles[i] = set && set->handle ? *set->handle : VK_NULL_HANDLE;
        // One missing set abandons the whole call before anything is recorded, so the sets are
        // bound together or not at all.
        if (!handles[i]) return;
    }
    vkCmdBindDescriptorSets(kiln__list_command_buffer(list), (VkPipelineBindPoint)bind_point, *layout->backend,
                            first_set, count, handles, 0, nullptr);
}

void kiln__vk_cmd_bind_pipeline(kiln_command_list *list, kiln_pipeline *pipeline)
{
    if (!pipeline || !pipeline->backend) return;
    // The pipeline's backend field points at a VkPipeline instead of holding the handle itself,
    // hence the cast and the dereference.
    vkCmdBindPipeline(kiln__list_command_buffer(list), VK_PIPELINE_BIND_POINT_GRAPHICS,
                      *(VkPipeline *)pipeline->backend);
}

void kiln__vk_cmd_bind_compute_pipeline(kiln_command_list *list, kiln_compute *compute)
{
    // The compute object is read through its head structure, so it must begin with those fields. A
    // null object survives the cast and is caught by the next test.
    const kiln_compute_head *head = (const kiln_compute_head *)compute;
    if (!head || !head->backend) return;
    vkCmdBindPipeline(kiln__list_command_buffer(list), VK_PIPELINE_BIND_POINT_COMPUTE, *head->backend);
}

void kiln__vk_cmd_bind_vertex_buffers(kiln_command_list *list, uint32_t first_binding, uint32_t binding_count,
                                      kiln_buffer *buffer)
{
    (void)binding_count; // one buffer, one binding
    VkBuffer handle = kiln__buffer_handle(buffer);
    // The offset is where this buffer starts inside the VkBuffer behind it. A buffer placed at
    // 4096 must be bound at 4096; binding at zero would read whatever lies at the front.
    VkDeviceSize offset = buffer ? buffer->memory_offset : 0;
    vkCmdBindVertexBuffers(kiln__list_command_buffer(list), first_binding, 1, &handle, &offset);
}

void kiln__vk_cmd_bind_index_buffer(kiln_command_list *list, kiln_buffer *buffer)
{
    // Indices are read as 32-bit values, so index data has to be stored that way; 16-bit indices
    // would be fetched in pairs as one.
    vkCmdBindIndexBuffer(kiln__list_command_buffer(list), kiln__buffer_handle(buffer),
                         buffer ? buffer->memory_offset : 0, VK_INDEX_TYPE_UINT32);
}

void kiln__vk_cmd_bind_mesh_vertex_buffer(kiln_command_list *list, void *mesh_layer)
{
    kiln_layer *layer = (kiln_layer *)mesh_layer;
    // The untyped mesh layer is really a kiln_layer. Its vertices go to binding 0, and a layer
    // without a vertex buffer leaves the previous binding in place.
    if (layer && layer->vertex_buffer) kiln__vk_cmd_bind_vertex_buffers(list, 0, 1, layer->vertex_buffer);
}

void kiln__vk_cmd_bind_mesh_index_buffer(kiln_command_list *list, void *mesh_layer)
{
    kiln_layer *layer = (kiln_layer *)mesh_layer;
    if (layer && layer->index_buffer) kiln__vk_cmd_bind_index_buffer(list, layer->index_buffer);
}

void kiln__vk_cmd_push_constants(kiln_command_list *list, kiln_pipeline_layout *layout, const void *data,
                                 uint32_t size)
{
    // A zero size is turned away as well, because Vulkan does not accept an empty push-constant
    // update.
    if (!layout || !layout->backend || !data || !size) return;
    // The stage flags come from the layout because Vulkan wants them to match the stages of the
    // range being written. Data lands at offset 0, and size must be a multiple of four within the
    // layout's range.
    vkCmdPushConstants(kiln__list_command_buffer(list), *layout->backend, layout->push_constant_stages, 0, size,
                       data);
}

void kiln__vk_cmd_set_depth_bias(kiln_command_list *list, float constant, float clamp, float slope)
{
    // This takes effect only with a pipeline that declares depth bias as dynamic state.
    vkCmdSetDepthBias(kiln__list_command_buffer(list), constant, clamp, slope);
}

//-----------------------------------------------------------------------------
// [SECTION] Copies and uploads
//-----------------------------------------------------------------------------

void kiln__vk_cmd_copy_buffer(kiln_command_list *list, kiln_buffer *src, kiln_buffer *dst, uint64_t size)
{
    if (!src || !dst) return;
    // Both offsets are the buffers' own starts, so the copy runs from the beginning of each. With
    // the source at 256, the destination at 1024 and a size of 64, bytes 256 to 319 go to 1024 to
    // 1087. The size is not checked against either buffer.
    VkBufferCopy region = {src->memory_offset, dst->memory_offset, size};
    vkCmdCopyBuffer(kiln__list_command_buffer(list), kiln__buffer_handle(src), kiln__buffer_handle(dst), 1, &region);
}

uint32_t kiln__vk_cmd_upload_buffer(kiln_command_list *list, kiln_uploader *uploader)
{
    uint32_t count = kiln__array_count(uploader->regions);
    // Unlike kiln__vk_cmd_copy_buffer, this adds no memory_offset, so the offsets in the regions
    // must already count from the start of the VkBuffer.
    if (count && uploader->source && uploader->destination) {
        // kiln_copy_region has VkBufferCopy's layout, so the regions go to the driver as they are.
        static_assert(sizeof(kiln_copy_region) == sizeof(VkBufferCopy), "copy regions are VkBufferCopy");
        vkCmdCopyBuffer(kiln__list_command_buffer(list), kiln__buffer_handle(uploader->source),
                        kiln__buffer_handle(uploader->destination), count, (const VkBufferCopy *)uploader->regions);
    }
    // The uploader is emptied whether or not a copy was recorded, so the same regions cannot be
    // sent twice. Only the count drops to zero; the array itself is kept for the next batch.
    if (uploader->regions) kiln__array_set_count(uploader->regions, 0);
    uploader->flags = 0;
    uploader->source = nullptr;
    uploader->destination = nullptr;
    // The answer is 1 even when there was nothing to copy, so it does not tell whether a command
    // was recorded.
    return 1;
}

//-----------------------------------------------------------------------------
// [SECTION] Draws and dispatches
//-----------------------------------------------------------------------------

void kiln__vk_cmd_dispatch(kiln_command_list *list, uint32_t x, uint32_t y, uint32_t z)
{
    // The counts are workgroups, not shader invocations; the shader's local size multiplies them.
    vkCmdDispatch(kiln__list_command_buffer(list), x, y, z);
}

void kiln__vk_cmd_draw(kiln_command_list *list, uint32_t vertex_count, uint32_t instance_count,
                       uint32_t first_vertex, uint32_t first_instance)
{
    vkCmdDraw(kiln__list_command_buffer(list), vertex_count, instance_count, first_vertex, first_instance);
}

void kiln__vk_cmd_draw_layer_instruction(kiln_command_list *list, uint32_t vertex_count,
                                         kiln_layer_instruction *instruction)
{
    if (!instruction) return;
    // The instruction supplies the instance range and the caller the vertex count. With
    // first_instance 32 and instance_count 4, the draw covers instances 32 to 35, which lets a
    // shader use the instance index to look up per-instance data.
    vkCmdDraw(kiln__list_command_buffer(list), vertex_count, instruction->instance_count, 0,
              instruction->first_instance);
}

void kiln__vk_cmd_draw_indexed(kiln_command_list *list, uint32_t index_count, uint32_t instance_count,
                               uint32_t first_index, int32_t vertex_offset, uint32_t first_instance)
{
    // The signed vertex_offset is added to each index after it is fetched: index 5 with an offset
    // of 100 reads vertex 105.
    vkCmdDrawIndexed(kiln__list_command_buffer(list), index_count, instance_count, first_index, vertex_offset,
                     first_instance);
}

void kiln__vk_cmd_draw_indexed_indirect(kiln_command_list *list, kiln_buffer *buffer, uint32_t first_draw,
                                        uint32_t draw_count, uint32_t stride)
{
    if (!buffer) return;
    // first_draw counts records, not bytes. Record 3 with a stride of 20 in a buffer placed at 256
    // is read from 3 * 20 + 256 = 316. The cast comes before the multiplication so that the
    // product is computed in 64 bits and cannot wrap.
    vkCmdDrawIndexedIndirect(kiln__list_command_buffer(list), kiln__buffer_handle(buffer),
                             (VkDeviceSize)first_draw * stride + buffer->memory_offset, draw_count, stride);
}

void kiln__vk_cmd_draw_indirect(kiln_command_list *list, kiln_buffer *buffer, uint32_t first_draw,
                                uint32_t draw_count, uint32_t stride)
{
    if (!buffer) return;
    // The offset is worked out as for indexed draws, but the records follow VkDrawIndirectCommand,
    // which is 16 bytes long. Record 2 at that stride in a buffer placed at 64 starts at 96.
    vkCmdDrawIndirect(kiln__list_command_buffer(list), kiln__buffer_handle(buffer),
                      (VkDeviceSize)first_draw * stride + buffer->memory_offset, draw_count, stride);
}

//-----------------------------------------------------------------------------
// [SECTION] Debug names
//-----------------------------------------------------------------------------

void kiln__vk_set_object_name(kiln_device *device, uint32_t object_type, uint64_t handle, const char *name)
{
    kiln_device_backend *backend = device ? device->backend : nullptr;
    // Names are only a debugging aid, so a device without the naming entry point, or a null handle
    // or name, is passed over silently.
    if (!backend || !backend->set_object_name || !handle || !name) return;
    VkDebugUtilsObjectNameInfoEXT info{VK_STRUCTURE_TYPE_DEBUG_UTILS_OBJECT_NAME_INFO_EXT};
    info.objectType = (VkObjectType)object_type;
    info.objectHandle = handle;
    info.pObjectName = name;
    backend->set_object_name(backend->device, &info);
}

void kiln__vk_set_image_name(kiln_device *device, kiln_image *image, const char *name)
{
    kiln_image_backend *backend = kiln__image_backend(image);
    if (!backend) return;
    kiln__vk_set_object_name(device, VK_OBJECT_TYPE_IMAGE, (uint64_t)backend->image, name);
}

void kiln__vk_set_buffer_name(kiln_device *device, kiln_device_memory_pool *pool, const char *name)
{
    if (!pool || !pool->backend) return;
    // The name goes to the pool's VkBuffer, so buffers that share the pool share the name too.
    kiln__vk_set_object_name(device, VK_OBJECT_TYPE_BUFFER,
                             (uint64_t)((kiln_device_memory_pool_backend *)pool->backend)->buffer, name);
}

//-----------------------------------------------------------------------------
// [SECTION] Native handles
//-----------------------------------------------------------------------------
// Offered to applications. What 115, 116 and 119 would read is not defined by any object the
// renderer hands out, so they answer null.

void *kiln__vk_get_native_handle_115(void *object, uint32_t index)
{
    (void)object;
    (void)index;
    return nullptr;
}

void *kiln__vk_get_native_handle_116(void *object, uint32_t index)
{
    (void)object;
    (void)index;
    return nullptr;
}

void *kiln__vk_get_resource_native_handle(kiln_resource_node *resource)
{
    if (!resource) return nullptr;
    if (kiln__is_image_node(resource)) {
        kiln_image_backend *backend = kiln__image_backend(kiln__node_image(resource));
        // An image node without a backend record falls through to the buffer test below instead of
        // returning null at once.
        if (backend) return (void *)backend->image;
    }
    if (resource->buffer) return (void *)kiln__buffer_handle(resource->buffer);
    return nullptr;
}

void *kiln__vk_get_native_handle_118(kiln_buffer *buffer)
{
    return (void *)kiln__buffer_handle(buffer);
}

void *kiln__vk_get_native_handle_119(void *object, uint32_t index)
{
    (void)object;
    (void)index;
    return nullptr;
}

void *kiln__vk_get_native_handle_120(kiln_buffer *buffer, uint32_t index)
{
    // Index 0 asks for the pool's VkBuffer and index 1 for its memory; other values have no
    // meaning. Both handles belong to the whole pool, so a caller must add the buffer's
    // memory_offset to find its data.
    if (!buffer || !buffer->pool || !buffer->pool->backend || index > 1) return nullptr;
    kiln_device_memory_pool_backend *backend = (kiln_device_memory_pool_backend *)buffer->pool->backend;
    return index == 0 ? (void *)backend->buffer : (void *)backend->memory;
}

void *kiln__vk_get_native_handle_121(kiln_swapchain *swapchain)
{
    // The range check also covers an empty image list, where even index 0 is out of range.
    if (!swapchain || swapchain->image_index >= kiln__vector_count(swapchain->images)) return nullptr;
    // The answer follows image_index, so it has to be asked for again whenever the current image
    // changes.
    return (void *)swapchain->images[swapchain->image_index].image;
}

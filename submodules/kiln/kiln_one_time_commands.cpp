// kiln_one_time_commands.cpp - one-off command buffers for work outside any frame graph: a
// device queue is claimed, a command buffer recorded, submitted alone and waited for.
#include "kiln_vulkan.h"

#include <string.h>

namespace {

constexpr uint64_t kOneTimeWaitUs = 1000000000ull;

void free_command_buffer(kiln_queue *queue)
{
    kiln_device_backend *backend = queue->device->backend;
    if (queue->backend->command_buffer)
        vkFreeCommandBuffers(backend->device, queue->backend->command_pool, 1, &queue->backend->command_buffer);
    queue->backend->command_buffer = VK_NULL_HANDLE;
}

} // namespace

kiln_queue *kiln_BeginOneTimeCommands(kiln_device *device, uint32_t queue_type)
{
    if (!kiln_IsObjectOfType(device, KILN_OBJECT_DEVICE) || !device->backend) return nullptr;
    kiln_queue *queue = kiln__acquire_queue(device, queue_type);
    if (!queue) return nullptr;
    kiln_device_backend *backend = device->backend;

    VkCommandBufferAllocateInfo allocate{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    allocate.commandPool = queue->backend->command_pool;
    allocate.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocate.commandBufferCount = 1;
    kiln__vk_stamp_device_tag(device, KILN_TAG_ONE_OFF_COMMAND_BUFFER);
    VkCommandBuffer command_buffer = VK_NULL_HANDLE;
    backend->last_result = vkAllocateCommandBuffers(backend->device, &allocate, &command_buffer);
    if (backend->last_result != VK_SUCCESS) {
        kiln__release_queue(queue);
        return nullptr;
    }
    queue->backend->command_buffer = command_buffer;

    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    backend->last_result = vkBeginCommandBuffer(command_buffer, &begin);
    if (backend->last_result != VK_SUCCESS) {
        free_command_buffer(queue);
        kiln__release_queue(queue);
        return nullptr;
    }

    kiln_device_resources *resources = device->resources;
    if (queue_type != KILN_QUEUE_TRANSFER && resources && resources->global_set && resources->global_pipeline_layout) {
        VkDescriptorSet set = *resources->global_set->handle;
        VkPipelineLayout layout = *resources->global_pipeline_layout->backend;
        if (queue_type == KILN_QUEUE_GRAPHICS)
            vkCmdBindDescriptorSets(command_buffer, VK_PIPELINE_BIND_POINT_GRAPHICS, layout, 0, 1, &set, 0, nullptr);
        vkCmdBindDescriptorSets(command_buffer, VK_PIPELINE_BIND_POINT_COMPUTE, layout, 0, 1, &set, 0, nullptr);
    }
    return queue;
}

int kiln_CopyBufferOneTime(kiln_queue *queue, kiln_buffer *source, kiln_buffer *destination, uint64_t size)
{
    if (!queue || kiln__buffer_is_free(source) || kiln__buffer_is_free(destination)) return 0;
    if (size > source->size || size > destination->size) return 0;
    queue->device->ops->immediate_copy_buffer(queue, source, destination, size, 0, 0);
    return 1;
}

int kiln_CopyBufferRegionOneTime(kiln_queue *queue, kiln_buffer *source, uint64_t source_offset,
                                 kiln_buffer *destination, uint64_t destination_offset, uint64_t size)
{
    if (!queue || kiln__buffer_is_free(source) || kiln__buffer_is_free(destination)) return 0;
    // Written as subtractions so that an offset near 2^64 cannot wrap the sum past the check.
    if (source_offset > source->size || size > source->size - source_offset) return 0;
    if (destination_offset > destination->size || size > destination->size - destination_offset) return 0;
    queue->device->ops->immediate_copy_buffer(queue, source, destination, size, source_offset, destination_offset);
    return 1;
}

void kiln_TransitionImageOneTime(kiln_queue *queue, kiln_image *image, uint32_t layout, uint32_t base_mip,
                                 uint32_t mip_count, uint32_t base_layer, uint32_t layer_count)
{
    if (!queue || !kiln_IsObjectOfType(image, KILN_OBJECT_IMAGE)) return;
    uint32_t mips = image->info.mip_levels, layers = image->info.layer_count;
    if (base_mip >= mips || base_layer >= layers) return;
    if (mip_count > mips - base_mip) mip_count = mips - base_mip;
    if (layer_count > layers - base_layer) layer_count = layers - base_layer;
    if (!mip_count || !layer_count) return;
    queue->device->ops->immediate_transition_image(queue, image, layout, base_mip, mip_count, base_layer, layer_count);
}

uint64_t kiln__vk_submit_signalling(kiln_queue *queue, VkCommandBuffer command_buffer)
{
    kiln_device_backend *backend = queue->device->backend;
    const uint64_t value = ++queue->timeline.value;
    VkCommandBufferSubmitInfo buffer_info{VK_STRUCTURE_TYPE_COMMAND_BUFFER_SUBMIT_INFO};
    buffer_info.commandBuffer = command_buffer;
    VkSemaphoreSubmitInfo signal{VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO};
    signal.semaphore = *(VkSemaphore *)queue->timeline.backend;
    signal.value = value;
    signal.stageMask = VK_PIPELINE_STAGE_2_BOTTOM_OF_PIPE_BIT;
    VkSubmitInfo2 submit{VK_STRUCTURE_TYPE_SUBMIT_INFO_2};
    submit.commandBufferInfoCount = 1;
    submit.pCommandBufferInfos = &buffer_info;
    submit.signalSemaphoreInfoCount = 1;
    submit.pSignalSemaphoreInfos = &signal;
    backend->last_result = backend->queue_submit2(queue->backend->queue, 1, &submit, VK_NULL_HANDLE);
    if (backend->last_result == VK_SUCCESS) return value;
    queue->timeline.value = value - 1; // never signalled: later waits must not expect it
    return 0;
}

int kiln_EndOneTimeCommands(kiln_queue *queue)
{
    if (!queue || !queue->backend || !queue->backend->command_buffer) return 0;
    kiln_device *device = queue->device;
    kiln_device_backend *backend = device->backend;
    VkCommandBuffer command_buffer = queue->backend->command_buffer;

    backend->last_result = vkEndCommandBuffer(command_buffer);
    if (backend->last_result != VK_SUCCESS) {
        kiln__vk_report(device, backend->last_result, __LINE__);
        free_command_buffer(queue);
        kiln__release_queue(queue);
        return 0;
    }

    bool submitted = kiln__vk_submit_signalling(queue, command_buffer) != 0;

    if (submitted && device->ops->wait_for_timeline(&queue->timeline, kOneTimeWaitUs) == 0) {
        free_command_buffer(queue);
        kiln__release_queue(queue);
        return 1;
    }
    if (submitted) {
        // The work may still be pending after a failed or timed-out wait; the command buffer can
        // only be freed once the queue has drained. The failing result is what callers read.
        VkResult failure = backend->last_result;
        vkQueueWaitIdle(queue->backend->queue);
        backend->last_result = failure;
    }
    free_command_buffer(queue);
    kiln__release_queue(queue);
    return 0;
}

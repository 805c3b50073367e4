// kiln_vulkan_image_reads.cpp - the Vulkan side of read-back nothing waits for: a region of an
// image is copied into a staging buffer by a command buffer of its own, submitted on a claimed
// graphics queue that is given back at once; the queue's timeline value the submission signals
// tells when the bytes are there.
#include "kiln_vulkan.h"

#include <string.h>

#include "kiln_internal.h"

namespace {

// One submitted read. Its command pool is its own, so freeing it later needs no queue claim.
struct kiln_vk_image_read {
    kiln_device *device;
    VkCommandPool pool;
    VkCommandBuffer command_buffer;
    VkSemaphore timeline;
    uint64_t value;
};

void destroy_read(kiln_vk_image_read *read)
{
    kiln_device_backend *backend = read->device->backend;
    if (read->pool) vkDestroyCommandPool(backend->device, read->pool, &backend->callbacks);
    kiln__device_free(read->device, read);
}

// Records the copy of `region` (x, y, width, height of mip 0, layer 0) into the staging buffer,
// leaving the image in the layout it had. The move to the transfer-source layout and back also
// orders the copy after the writes of every earlier submission on the queue.
void record_copy(kiln_queue *queue, kiln_image *image, kiln_buffer *staging, const uint32_t *region)
{
    const VkImageLayout old_layout = (VkImageLayout)image->backend->layout;
    kiln__vk_insert_image_layout_barrier(queue, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, 0, 1, 0, 1);
    VkBufferImageCopy copy{};
    copy.bufferOffset = staging->memory_offset;
    copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    copy.imageOffset = {(int32_t)region[0], (int32_t)region[1], 0};
    copy.imageExtent = {region[2], region[3], 1};
    auto *pool = (kiln_device_memory_pool_backend *)staging->pool->backend;
    vkCmdCopyImageToBuffer(queue->backend->command_buffer, image->backend->image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                           pool->buffer, 1, &copy);
    kiln__vk_insert_image_layout_barrier(queue, image, old_layout, 0, 1, 0, 1);
    VkMemoryBarrier to_host{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
    to_host.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    to_host.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
    vkCmdPipelineBarrier(queue->backend->command_buffer, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1,
                         &to_host, 0, nullptr, 0, nullptr);
}

} // namespace

void *kiln__vk_submit_image_read(kiln_device *device, kiln_image *image, kiln_buffer *staging, const uint32_t *region)
{
    if (!device || !device->backend || !image || !image->backend || !staging || !staging->pool || !region) return nullptr;
    kiln_device_backend *backend = device->backend;
    kiln_queue *queue = kiln__acquire_queue(device, KILN_QUEUE_GRAPHICS);
    if (!queue) return nullptr;
    auto *read = (kiln_vk_image_read *)kiln__device_allocate(device, sizeof(kiln_vk_image_read));
    if (!read) {
        kiln__release_queue(queue);
        return nullptr;
    }
    memset(read, 0, sizeof(*read));
    read->device = device;

    VkCommandPoolCreateInfo pool_info{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    pool_info.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
    pool_info.queueFamilyIndex = queue->family_index;
    kiln__vk_stamp_device_tag(device, KILN_TAG_ONE_OFF_COMMAND_BUFFER);
    backend->last_result = vkCreateCommandPool(backend->device, &pool_info, &backend->callbacks, &read->pool);
    bool ok = backend->last_result == VK_SUCCESS;
    if (ok) {
        VkCommandBufferAllocateInfo allocate{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
        allocate.commandPool = read->pool;
        allocate.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        allocate.commandBufferCount = 1;
        backend->last_result = vkAllocateCommandBuffers(backend->device, &allocate, &read->command_buffer);
        ok = backend->last_result == VK_SUCCESS;
    }
    if (ok) {
        VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
        begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        backend->last_result = vkBeginCommandBuffer(read->command_buffer, &begin);
        ok = backend->last_result == VK_SUCCESS;
    }
    if (ok) {
        // The barrier helpers record into the claimed queue's current command buffer.
        VkCommandBuffer own = queue->backend->command_buffer;
        queue->backend->command_buffer = read->command_buffer;
        record_copy(queue, image, staging, region);
        queue->backend->command_buffer = own;
        backend->last_result = vkEndCommandBuffer(read->command_buffer);
        ok = backend->last_result == VK_SUCCESS;
    }
    if (ok) {
        read->value = kiln__vk_submit_signalling(queue, read->command_buffer);
        read->timeline = *(VkSemaphore *)queue->timeline.backend;
        ok = read->value != 0;
    }
    kiln__release_queue(queue);
    if (!ok) {
        kiln__vk_report(device, backend->last_result, __LINE__);
        destroy_read(read);
        return nullptr;
    }
    return read;
}

uint32_t kiln__vk_image_read_status(void *record, uint64_t timeout_us)
{
    auto *read = (kiln_vk_image_read *)record;
    if (!read || !read->timeline) return 2;
    kiln_device_backend *backend = read->device->backend;
    VkSemaphoreWaitInfo info{VK_STRUCTURE_TYPE_SEMAPHORE_WAIT_INFO};
    info.semaphoreCount = 1;
    info.pSemaphores = &read->timeline;
    info.pValues = &read->value;
    const VkResult result = vkWaitSemaphores(backend->device, &info, kiln__timeout_us_to_ns(timeout_us));
    if (result == VK_SUCCESS) return 1;
    if (result == VK_TIMEOUT) return 0;
    backend->last_result = result;
    return 2;
}

void kiln__vk_release_image_read(void *record)
{
    if (record) destroy_read((kiln_vk_image_read *)record);
}

// kiln_vulkan_context.cpp - the Vulkan side of a context: its backend records, its allocation
// tag, the frame and work-queue command pools, the buffers retired per frame, and the teardown
// of what the context made.
//
// Index
//   [SECTION] Allocation tag
//   [SECTION] Backend records
//   [SECTION] Command pools
//   [SECTION] Retired buffers
//   [SECTION] Teardown
#include "kiln_context_internal.h"

#include <string.h>

//-----------------------------------------------------------------------------
// [SECTION] Allocation tag
//-----------------------------------------------------------------------------
// The context's host callbacks (kiln__vk_host_callbacks) take blocks from its own allocator:
// each driver block carries the context's current tag for the allocation report, and keeps the
// alignment the driver asked for.

void kiln__vk_stamp_context_tag(kiln_context *context, uint32_t kind)
{
    // Each stamp takes a new serial. It has to come right before the driver call it describes,
    // because blocks the driver requests during that call carry whatever tag is current.
    context->allocation_tag.serial = kiln__next_allocation_serial(&context->tag_serial);
    context->allocation_tag.kind = kind;
}

//-----------------------------------------------------------------------------
// [SECTION] Backend records
//-----------------------------------------------------------------------------

void *kiln__vk_new_context_backend(kiln_context *context)
{
    auto *backend = (kiln_context_backend *)kiln__allocator_allocate_aligned_or_grow(
        context->allocator, sizeof(kiln_context_backend), 16);
    if (!backend) return nullptr;
    // The zeroes matter later: teardown and the retire list take null pools and null vectors to
    // mean that nothing was made yet.
    memset(backend, 0, sizeof(*backend));
    // The callbacks are tied to this context and stored in the record, so the record has to
    // outlive each Vulkan object created with them.
    kiln__vk_host_callbacks<kiln_context>::fill(&backend->callbacks, context);
    return backend;
}

// Four zeroed words: a context queue's pools and buffer lists, or a swapchain's handles.
static void *new_context_record_backend(kiln_context *context)
{
    void *record = kiln__allocator_allocate_aligned_or_grow(context->allocator, 4 * sizeof(void *), 16);
    // Zeroing lets a queue whose pools were only partly created be torn down, since null entries
    // are skipped.
    if (record) memset(record, 0, 4 * sizeof(void *));
    return record;
}

void *kiln__vk_new_swapchain_backend(kiln_context *context)
{
    // The shared helper allocates a fixed size, so a field added to the structure stops the build
    // here instead of overrunning the block.
    static_assert(sizeof(kiln_swapchain_backend) == 4 * sizeof(void *), "four words");
    return new_context_record_backend(context);
}

void *kiln__vk_new_context_queue_backend(kiln_context *context)
{
    static_assert(sizeof(kiln_context_queue_backend) == 4 * sizeof(void *), "four words");
    return new_context_record_backend(context);
}

//-----------------------------------------------------------------------------
// [SECTION] Command pools
//-----------------------------------------------------------------------------

namespace {

// Picks the first family listed under the graphics mask, or family 0 when the table is absent or
// that list is empty.
uint32_t first_graphics_family(kiln_device *device)
{
    kiln_queue_family_table *table = device->queue_families;
    if (table && table->by_mask_count[KILN_QUEUE_GRAPHICS]) return table->by_mask[KILN_QUEUE_GRAPHICS][0]->family_index;
    return 0;
}

VkResult create_pool(kiln_context *context, uint32_t family, VkCommandPoolCreateFlags flags, uint32_t tag,
                     VkCommandPool *out)
{
    auto *backend = (kiln_context_backend *)context->backend;
    VkCommandPoolCreateInfo info{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    info.flags = flags;
    info.queueFamilyIndex = family;
    kiln__vk_stamp_context_tag(context, tag);
    VkResult result = vkCreateCommandPool(context->device->backend->device, &info, &backend->callbacks, out);
    // The handle is cleared on failure so that teardown, which tests for null, never destroys an
    // undefined pool.
    if (result != VK_SUCCESS) *out = VK_NULL_HANDLE;
    // The result is also kept on the context, where each later pool or buffer allocation
    // overwrites it.
    backend->last_result = result;
    return result;
}

// The out array must have room for count handles. The Vulkan call takes no callbacks of its own:
// host memory for command buffers comes through those of the pool, which is why the tag is stamped
// here as well.
VkResult allocate_buffers(kiln_context *context, VkCommandPool pool, uint32_t count, VkCommandBuffer *out)
{
    auto *backend = (kiln_context_backend *)context->backend;
    VkCommandBufferAllocateInfo info{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    info.commandPool = pool;
    info.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    info.commandBufferCount = count;
    kiln__vk_stamp_context_tag(context, KILN_TAG_CONTEXT_COMMAND_BUFFER);
    VkResult result = vkAllocateCommandBuffers(context->device->backend->device, &info, out);
    backend->last_result = result;
    return result;
}

} // namespace

uint32_t kiln__vk_create_frame_command_pools(kiln_context *context)
{
    auto *backend = (kiln_context_backend *)context->backend;
    if (!backend) return 0;
    uint32_t family = first_graphics_family(context->device);
    for (uint32_t f = 0; f < KILN_FRAMES_IN_FLIGHT; ++f) {
        // With no creation flags, the pool's command buffers cannot be reset one by one; the whole
        // pool has to be reset. On failure the pools already made stay in the record for
        // kiln__vk_destroy_context_resources to destroy.
        if (create_pool(context, family, 0, KILN_TAG_FRAME_COMMAND_POOL, &backend->frame_pools[f]) != VK_SUCCESS)
            return 0;
        if (allocate_buffers(context, backend->frame_pools[f], 1, &backend->frame_command_buffers[f]) != VK_SUCCESS)
            return 0;
    }
    return 1;
}

uint32_t kiln__vk_create_queue_command_pools(kiln_context *context, kiln_context_queue *queue)
{
    enum { kFirstBuffers = 10 };
    // The record from kiln__vk_new_context_queue_backend and the queue's family must both be in
    // place before this runs.
    if (!queue || !queue->backend || !queue->family) return 0;
    kiln_context_queue_backend *backend = queue->backend;
    kiln__log(context->device, KILN_MSG_QUEUE_POOLS);
    for (uint32_t f = 0; f < KILN_FRAMES_IN_FLIGHT; ++f) {
        // The transient flag tells the driver that these buffers are short-lived and soon
        // re-recorded.
        if (create_pool(context, queue->family->family_index, VK_COMMAND_POOL_CREATE_TRANSIENT_BIT,
                        KILN_TAG_CONTEXT_COMMAND_POOL, &backend->pools[f]) != VK_SUCCESS)
            return 0;
        backend->buffers[f] = (VkCommandBuffer *)kiln__vector_reserve(context->allocator, nullptr,
                                                                      sizeof(VkCommandBuffer), kFirstBuffers);
        if (!backend->buffers[f]) return 0;
        if (allocate_buffers(context, backend->pools[f], kFirstBuffers, backend->buffers[f]) != VK_SUCCESS) return 0;
        // The count is set only after the allocation succeeds, so the list never claims handles
        // that were not written. An early return leaves partial work on the queue, where
        // kiln__vk_destroy_context_queue_pools can release it.
        kiln__vector_header(backend->buffers[f])->count = kFirstBuffers;
    }
    return 1;
}

int32_t kiln__vk_reset_queue_command_pool(kiln_context *context, kiln_context_queue *queue, uint32_t release)
{
    if (!queue || !queue->backend) return VK_ERROR_INITIALIZATION_FAILED;
    // Only the current frame's pool is reset, because another frame's buffers may still be
    // running. The GPU must have finished with this pool too; Vulkan forbids resetting one whose
    // buffers are pending.
    VkCommandPool pool = queue->backend->pools[context->frame_in_flight];
    if (!pool) return VK_ERROR_INITIALIZATION_FAILED;
    // A nonzero release hands the pool's memory back to the system, while zero keeps it for the
    // next recording, which is cheaper when frames are alike.
    return vkResetCommandPool(context->device->backend->device, pool,
                              release ? VK_COMMAND_POOL_RESET_RELEASE_RESOURCES_BIT : 0);
}

void kiln__vk_destroy_context_queue_pools(kiln_context *context, kiln_context_queue *queue)
{
    if (!queue || !queue->backend) return;
    auto *context_backend = (kiln_context_backend *)context->backend;
    VkDevice device = context->device->backend->device;
    kiln_context_queue_backend *backend = queue->backend;
    for (uint32_t f = 0; f < KILN_FRAMES_IN_FLIGHT; ++f) {
        // Destroying the pool frees its command buffers.
        if (backend->pools[f]) vkDestroyCommandPool(device, backend->pools[f], &context_backend->callbacks);
        // This frees only the array of handles; the command buffers themselves went with the pool.
        kiln__vector_release(context->allocator, backend->buffers[f]);
    }
    kiln__allocator_free(context->allocator, backend);
    // Clearing the pointer turns a second call into a no-op.
    queue->backend = nullptr;
}

//-----------------------------------------------------------------------------
// [SECTION] Retired buffers
//-----------------------------------------------------------------------------

bool kiln__vk_retire_buffer(kiln_context *context, uint32_t frame, VkBuffer buffer)
{
    auto *backend = (kiln_context_backend *)context->backend;
    // False means the buffer was not taken, so the caller still has to destroy it. A push that
    // fails gives the same answer.
    if (!backend || frame >= KILN_FRAMES_IN_FLIGHT || !buffer) return false;
    return kiln__vector_push(context->allocator, backend->retired_buffers[frame], buffer);
}

void kiln__vk_destroy_retired_buffers(kiln_context *context, uint32_t frame)
{
    // Call this once the GPU has finished the frame's work, since the buffers are destroyed at
    // once.
    auto *backend = (kiln_context_backend *)context->backend;
    if (!backend || frame >= KILN_FRAMES_IN_FLIGHT) return;
    kiln_vector<VkBuffer> list = backend->retired_buffers[frame];
    kiln_device_backend *device_backend = context->device->backend;
    // The device's callbacks are used, not the context's, so buffers retired here must have been
    // created with matching ones.
    for (uint32_t i = 0; i < kiln__vector_count(list); ++i)
        vkDestroyBuffer(device_backend->device, list[i], &device_backend->callbacks);
    // Resetting the count keeps the storage for later frames and prevents the same handles from
    // being destroyed twice.
    if (list) kiln__vector_header(list)->count = 0;
}

//-----------------------------------------------------------------------------
// [SECTION] Teardown
//-----------------------------------------------------------------------------

uint32_t kiln__vk_destroy_context_resources(kiln_context *context)
{
    auto *backend = (kiln_context_backend *)context->backend;
    // Nothing to tear down counts as success, so a repeated call also returns 1.
    if (!backend) return 1;
    VkDevice device = context->device->backend->device;
    for (uint32_t f = 0; f < KILN_FRAMES_IN_FLIGHT; ++f) {
        if (backend->frame_pools[f]) vkDestroyCommandPool(device, backend->frame_pools[f], &backend->callbacks);
        // Framebuffers go before the image views they were built from.
        for (uint32_t i = 0; i < kiln__vector_count(backend->framebuffers[f]); ++i)
            vkDestroyFramebuffer(device, backend->framebuffers[f][i], &backend->callbacks);
        for (uint32_t i = 0; i < kiln__vector_count(backend->framebuffer_views[f]); ++i)
            vkDestroyImageView(device, backend->framebuffer_views[f][i], &backend->callbacks);
        kiln__vector_release(context->allocator, backend->framebuffers[f]);
        kiln__vector_release(context->allocator, backend->framebuffer_views[f]);
        // Only the list is freed here, not the buffers in it, so kiln__vk_destroy_retired_buffers
        // has to run for each frame first.
        kiln__vector_release(context->allocator, backend->retired_buffers[f]);
    }
    context->backend = nullptr;
    // The record goes last because the callbacks passed to the destroy calls above live inside it.
    return kiln__allocator_free(context->allocator, backend) ? 1u : 0u;
}

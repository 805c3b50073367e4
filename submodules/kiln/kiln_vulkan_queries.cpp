// kiln_vulkan_queries.cpp - timestamp query pools of the GPU profiler: one pool and one results
// array per frame in flight, so frames never share queries.

#include "kiln_overlay_internal.h"
#include "kiln_internal.h"
#include "kiln_vulkan.h"
#include "kiln_execute_internal.h"

#include <string.h>

struct kiln_vk_query_pool {
    VkDevice device;
    kiln_device_backend *backend;
    VkQueryPool pools[KILN_FRAMES_IN_FLIGHT];
    uint64_t *results[KILN_FRAMES_IN_FLIGHT];
    kiln_allocator *allocator;
};

static void free_pool(kiln_vk_query_pool *pool)
{
    for (uint32_t f = 0; f < KILN_FRAMES_IN_FLIGHT; ++f) {
        if (pool->pools[f]) vkDestroyQueryPool(pool->device, pool->pools[f], &pool->backend->callbacks);
        if (pool->results[f]) kiln__allocator_free(pool->allocator, pool->results[f]);
    }
    kiln__allocator_free(pool->allocator, pool);
}

uint32_t kiln__vk_create_query_pool(kiln_context *context, void *profile)
{
    auto *gpu = (kiln_gpu_profile *)profile;
    if (!context || !gpu || !gpu->query_capacity) return 0;
    kiln_device *device = context->device;
    // Queries are reset from the host at every frame begin, and written on every graphics and
    // compute queue: without both, the profile stays off.
    if (!device->backend->supported_features12.hostQueryReset ||
        !device->backend->properties.limits.timestampComputeAndGraphics)
        return 0;
    auto *pool = (kiln_vk_query_pool *)kiln__allocator_allocate_or_grow(context->allocator, sizeof(kiln_vk_query_pool));
    if (!pool) return 0;
    memset(pool, 0, sizeof(*pool));
    pool->device = device->backend->device;
    pool->backend = device->backend;
    pool->allocator = context->allocator;
    for (uint32_t f = 0; f < KILN_FRAMES_IN_FLIGHT; ++f) {
        VkQueryPoolCreateInfo info{VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO};
        info.queryType = VK_QUERY_TYPE_TIMESTAMP;
        info.queryCount = gpu->query_capacity;
        kiln__vk_stamp_device_tag(device, KILN_TAG(2, 107));
        VkResult result = vkCreateQueryPool(pool->device, &info, &pool->backend->callbacks, &pool->pools[f]);
        device->backend->last_result = result;
        uint64_t bytes = (uint64_t)gpu->query_capacity * sizeof(uint64_t);
        pool->results[f] = result == VK_SUCCESS ? (uint64_t *)kiln__allocator_allocate_or_grow(context->allocator, bytes) : nullptr;
        if (!pool->results[f]) {
            free_pool(pool);
            return 0;
        }
        memset(pool->results[f], 0, bytes);
        vkResetQueryPool(pool->device, pool->pools[f], 0, gpu->query_capacity);
        gpu->results[f] = pool->results[f];
    }
    gpu->timestamp_period = device->backend->properties.limits.timestampPeriod;
    gpu->query_pool = pool;
    return 1;
}

void kiln__vk_destroy_query_pool(void *profile)
{
    auto *gpu = (kiln_gpu_profile *)profile;
    if (!gpu || !gpu->query_pool) return;
    free_pool((kiln_vk_query_pool *)gpu->query_pool);
    gpu->query_pool = nullptr;
    for (uint64_t *&r : gpu->results) r = nullptr;
}

void kiln__vk_reset_query_pool(void *profile, uint32_t frame)
{
    auto *gpu = (kiln_gpu_profile *)profile;
    if (!gpu || !gpu->query_pool || frame >= KILN_FRAMES_IN_FLIGHT) return;
    auto *pool = (kiln_vk_query_pool *)gpu->query_pool;
    vkResetQueryPool(pool->device, pool->pools[frame], 0, gpu->query_capacity);
}

void kiln__vk_write_timestamp(kiln_command_list *list, void *profile, uint32_t frame, uint32_t query, uint32_t end)
{
    auto *gpu = (kiln_gpu_profile *)profile;
    if (!list || !gpu || !gpu->query_pool || frame >= KILN_FRAMES_IN_FLIGHT || query >= gpu->query_capacity) return;
    auto *pool = (kiln_vk_query_pool *)gpu->query_pool;
    VkPipelineStageFlags2 stage = end ? VK_PIPELINE_STAGE_2_BOTTOM_OF_PIPE_BIT : VK_PIPELINE_STAGE_2_TOP_OF_PIPE_BIT;
    pool->backend->cmd_write_timestamp2(kiln__list_command_buffer(list), stage, pool->pools[frame], query);
}

uint32_t kiln__vk_get_query_results(void *profile, uint32_t frame, uint32_t count)
{
    if (count == 0) return 1;
    auto *gpu = (kiln_gpu_profile *)profile;
    if (!gpu || !gpu->query_pool || frame >= KILN_FRAMES_IN_FLIGHT || count > gpu->query_capacity) return 0;
    auto *pool = (kiln_vk_query_pool *)gpu->query_pool;
    VkResult result = vkGetQueryPoolResults(pool->device, pool->pools[frame], 0, count, count * sizeof(uint64_t),
                                            pool->results[frame], sizeof(uint64_t),
                                            VK_QUERY_RESULT_64_BIT | VK_QUERY_RESULT_WAIT_BIT);
    pool->backend->last_result = result;
    return result == VK_SUCCESS;
}

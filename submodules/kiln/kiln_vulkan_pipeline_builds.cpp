// kiln_vulkan_pipeline_builds.cpp - graphics pipelines built on a thread of their own. The
// recording thread describes the pipeline and makes its shader modules; the thread makes only the
// driver's pipeline (the long part: the driver compiles the shaders then), with allocation
// callbacks that read nothing the recording thread writes; the recording thread collects it.
#include "kiln_pipeline_internal.h"

#include <atomic>
#include <new>
#include <thread>

#include "kiln_context_internal.h"

namespace {

struct kiln_vk_pipeline_build {
    kiln_pipeline *pipeline;
    kiln_device *device;
    kiln_rendering_state state; // the description points at its formats
    kiln_graphics_pipeline_desc desc;
    // The context's allocator with a tag fixed at the start: blocks freed through the context's
    // own callbacks later, as the pipeline's destruction does.
    kiln_allocator *allocator;
    kiln_allocation_tag tag;
    VkAllocationCallbacks callbacks;
    bool legacy; // built for a render pass of the fallback
    VkResult result;
    std::atomic<uint32_t> done;
    std::thread thread;
};

VKAPI_ATTR void *VKAPI_CALL build_allocate(void *user_data, size_t size, size_t alignment, VkSystemAllocationScope)
{
    auto *build = (kiln_vk_pipeline_build *)user_data;
    return kiln__vk_tagged_allocate(build->allocator, &build->tag, size, alignment);
}

VKAPI_ATTR void *VKAPI_CALL build_reallocate(void *user_data, void *original, size_t size, size_t alignment,
                                             VkSystemAllocationScope)
{
    auto *build = (kiln_vk_pipeline_build *)user_data;
    return kiln__vk_tagged_reallocate(build->allocator, &build->tag, original, size, alignment);
}

VKAPI_ATTR void VKAPI_CALL build_free(void *user_data, void *memory)
{
    kiln__vk_tagged_free(((kiln_vk_pipeline_build *)user_data)->allocator, memory);
}

void run_build(kiln_vk_pipeline_build *build)
{
    VkDevice device = build->device->backend->device;
    VkPipelineCache cache = build->device->backend->pipeline_cache;
    build->result = vkCreateGraphicsPipelines(device, cache, 1, &build->desc.info, &build->callbacks,
                                              (VkPipeline *)build->pipeline->backend);
    build->done.store(1, std::memory_order_release);
}

void free_build(kiln_vk_pipeline_build *build)
{
    kiln_device *device = build->device;
    kiln__vk_destroy_described_modules(device, &build->desc);
    build->~kiln_vk_pipeline_build();
    kiln__device_free(device, build);
}

} // namespace

void *kiln__vk_start_pipeline_build(kiln_pipeline *pipeline, const kiln_rendering_state *state, uint64_t rendering_hash)
{
    if (!pipeline || !pipeline->backend || !state || !kiln_IsObjectOfType(pipeline->context, KILN_OBJECT_CONTEXT))
        return nullptr;
    kiln_context *context = pipeline->context;
    kiln_device *device = context->device;
    void *memory = kiln__device_allocate(device, sizeof(kiln_vk_pipeline_build));
    if (!memory) return nullptr;
    auto *build = new (memory) kiln_vk_pipeline_build{};
    build->pipeline = pipeline;
    build->device = device;
    build->state = *state;
    if (!kiln__vk_describe_graphics_pipeline(device, pipeline->pipeline_template, &build->state, &build->desc)) {
        free_build(build);
        return nullptr;
    }
    VkGraphicsPipelineCreateInfo &info = build->desc.info;
    build->legacy = device->ops->build_pipeline == kiln__vk_build_pipeline_legacy;
    if (build->legacy)
        info.renderPass = kiln__vk_find_render_pass(device, rendering_hash);
    else
        info.pNext = &build->desc.rendering;
    info.layout = pipeline->pipeline_layout && pipeline->pipeline_layout->backend ? *pipeline->pipeline_layout->backend
                                                                                   : VK_NULL_HANDLE;
    build->allocator = context->allocator;
    build->tag = {kiln__next_allocation_serial(&context->tag_serial), KILN_TAG_GRAPHICS_PIPELINE};
    build->callbacks.pUserData = build;
    build->callbacks.pfnAllocation = build_allocate;
    build->callbacks.pfnReallocation = build_reallocate;
    build->callbacks.pfnFree = build_free;
    try {
        build->thread = std::thread(run_build, build);
    } catch (...) {
        free_build(build);
        return nullptr;
    }
    return build;
}

uint32_t kiln__vk_finish_pipeline_build(void *record, uint32_t wait)
{
    auto *build = (kiln_vk_pipeline_build *)record;
    if (!build) return 2;
    if (!wait && !build->done.load(std::memory_order_acquire)) return 0;
    build->thread.join();
    kiln_device *device = build->device;
    const char *name = build->pipeline->pipeline_template->name;
    const VkResult result = build->result;
    device->backend->last_result = result;
    if (result == VK_SUCCESS) {
        kiln__log(device, build->legacy ? KILN_MSG_BUILT_LEGACY_PIPELINE : KILN_MSG_BUILT_PIPELINE, name ? name : "");
    } else {
        kiln__vk_report(device, result, __LINE__);
        *(VkPipeline *)build->pipeline->backend = VK_NULL_HANDLE;
    }
    free_build(build);
    return result == VK_SUCCESS ? 1 : 2;
}

// kiln_context.cpp - the rendering context and the frame loop: creation and initialisation,
// kiln_BeginFrame (frame pacing, arena recycling, acquiring) and kiln_EndFrame (graph
// execution, presenting, giving queues back), the context's work queues, swapchain rebuilds,
// and the context's clean-up.
//
// Index
//   [SECTION] Keyed lists and clock
//   [SECTION] Creation
//   [SECTION] Work queues
//   [SECTION] Swapchain rebuild
//   [SECTION] Frame loop
//   [SECTION] Clean-up
//   [SECTION] Getters
//   [SECTION] Uniform buffers
#include "kiln_overlay_internal.h"
#include "kiln_context_internal.h"
#include "kiln_pipeline_internal.h"
#include "kiln_execute_internal.h"

#include <sched.h>
#include <string.h>
#include <time.h>

//-----------------------------------------------------------------------------
// [SECTION] Keyed lists and clock
//-----------------------------------------------------------------------------

void *kiln__keyed_find(const kiln_keyed_list *list, uint64_t key)
{
    bool found;
    uint32_t at = kiln__key_position(list->keys, key, &found);
    return found ? list->entries[list->keys[at].index] : nullptr;
}

bool kiln__keyed_insert(kiln_allocator *allocator, kiln_keyed_list *list, uint64_t key, void *entry)
{
    // Room for the key first, so a failure leaves the list as it was.
    uint32_t count = kiln__vector_count(list->keys);
    kiln_report_key *keys =
        (kiln_report_key *)kiln__vector_reserve(allocator, list->keys, sizeof(kiln_report_key), count + 1);
    if (!keys) return false;
    list->keys = keys;
    uint32_t slot;
    uint32_t free_count = kiln__vector_count(list->free_slots);
    if (free_count) {
        slot = list->free_slots[free_count - 1];
        kiln__vector_header(list->free_slots)->count--;
        list->entries[slot] = entry;
    } else {
        slot = kiln__vector_count(list->entries);
        if (!kiln__vector_push(allocator, list->entries, entry)) return false;
    }
    uint32_t at = kiln__key_position(list->keys, key);
    memmove(list->keys + at + 1, list->keys + at, (count - at) * sizeof(kiln_report_key));
    list->keys[at] = {key, slot};
    kiln__vector_header(list->keys)->count = count + 1;
    list->last_slot = slot;
    return true;
}

void kiln__keyed_free(kiln_allocator *allocator, kiln_keyed_list *list)
{
    kiln__vector_release(allocator, list->keys);
    kiln__vector_release(allocator, list->entries);
    kiln__vector_release(allocator, list->free_slots);
    list->last_slot = 0;
}

uint64_t kiln__milliseconds(void)
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (uint64_t)now.tv_sec * 1000u + (uint64_t)now.tv_nsec / 1000000u;
}

//-----------------------------------------------------------------------------
// [SECTION] Creation
//-----------------------------------------------------------------------------

kiln_context_info kiln_CreateContextInfo(kiln_context_info *info)
{
    kiln_context_info defaults{};
    defaults.title = KILN_DEFAULT_CONTEXT_TITLE;
    defaults.frame_arena_size = 262144;
    defaults.width = 1280;
    defaults.height = 768;
    defaults.x = 0;
    defaults.y = 50;
    defaults.wait_slice = 250;
    defaults.fence_timeout = 10000;
    defaults.swapchain_format = VK_FORMAT_B8G8R8A8_UNORM;
    defaults.flags = 0;
    defaults.memory_size = 8388608;
    defaults.frame_graph_allocation_size = 262144;
    if (info) *info = defaults;
    return defaults;
}

namespace {

kiln_context_queue *new_context_queue(kiln_context *context, kiln_queue_family *family)
{
    auto *queue = (kiln_context_queue *)kiln__allocator_allocate_aligned_or_grow(context->allocator,
                                                                                sizeof(kiln_context_queue), 16);
    if (!queue) return nullptr;
    memset(queue, 0, sizeof(*queue));
    queue->family = family;
    queue->reset_frame = context->frame_counter;
    queue->backend = (kiln_context_queue_backend *)context->device->ops->new_context_queue_backend(context);
    if (!queue->backend || !context->device->ops->create_queue_command_pools(context, queue)) {
        if (queue->backend) context->device->ops->destroy_context_queue_pools(context, queue);
        kiln__allocator_free(context->allocator, queue);
        return nullptr;
    }
    return queue;
}

void destroy_context_queue(kiln_context *context, kiln_context_queue *queue)
{
    if (!queue) return;
    if (queue->queue) kiln__release_queue(queue->queue);
    if (queue->backend) context->device->ops->destroy_context_queue_pools(context, queue);
    kiln__allocator_free(context->allocator, queue);
}

bool init_queues(kiln_context *context)
{
    static const uint32_t types[3] = {KILN_QUEUE_GRAPHICS, KILN_QUEUE_COMPUTE, KILN_QUEUE_TRANSFER};
    kiln_queue_family_table *table = context->device->queue_families;
    if (!table) return false;
    for (uint32_t f = 0; f < table->family_count; ++f) {
        kiln_queue_family *family = table->by_index ? table->by_index[f] : nullptr;
        if (!family) continue;
        for (uint32_t row = 0; row < 3; ++row) {
            if (context->queues[row] || !(family->mask & types[row])) continue;
            kiln_context_queue *queue = new_context_queue(context, family);
            if (!queue) return false;
            context->queues[row] = queue;
            uint32_t n = context->queue_type_count++;
            context->queue_rows[n] = row;
            context->queue_families[n] = family->family_index;
            break; // one type per family
        }
    }
    if (!context->queues[0]) return false;
    for (uint32_t row = 1; row < 3; ++row)
        if (!context->queues[row]) context->queues[row] = context->queues[0];
    return true;
}

bool init_frame(kiln_context *context, uint32_t frame)
{
    kiln_linear_allocator *arena = &context->frame_arenas[frame];
    *arena = {};
    arena->owner = context;
    uint64_t size = context->info.frame_arena_size;
    if (size > 16) {
        arena->data = (uint8_t *)kiln__allocator_allocate_aligned_or_grow(context->allocator, size, 16);
        if (arena->data) arena->capacity = size;
    }
    kiln_execution_timeline *timeline = &context->frame_timelines[frame];
    timeline->id = KILN_OBJECT_ID(KILN_OBJECT_EXECUTION_TIMELINE);
    timeline->device = context->device;
    return context->device->ops->create_timeline_semaphore(context->device, timeline) != 0;
}

} // namespace

bool kiln__init_context(kiln_context *context)
{
    kiln_device *device = context->device;
    kiln_ops *ops = device->ops;
    // 1.
    if (context->info.flags & KILN_CONTEXT_INFO_VSYNC) context->flags |= KILN_CONTEXT_VSYNC;
    kiln__log(device, KILN_MSG_CREATE_SWAP_CHAIN);

    // 2.
    uint64_t size = (context->info.memory_size + 15) & ~15ull;
    if (size < kiln__allocator_min_memory()) size = kiln__allocator_min_memory();
    void *block = kiln__allocator_allocate_aligned_or_grow(device->allocator, size, 16);
    context->allocator = kiln__allocator_init(block, size);
    if (!context->allocator) {
        kiln__device_free(device, block);
        return false;
    }
    context->allocator->owner = context;
    context->memory_size = size;
    context->pools[0] = {block, size};
    context->pool_count = 1;
    if (context->info.title) kiln__set_text(context->allocator, &context->title, context->info.title);
    context->info.title = context->title;
    context->backend = ops->new_context_backend(context);
    if (!context->backend) return false;

    // 3.
    context->stores = (kiln_resource_store *)kiln__allocator_allocate_aligned_or_grow(
        context->allocator, KILN_CONTEXT_STORE_COUNT * sizeof(kiln_resource_store), 16);
    if (!context->stores) return false;
    kiln__init_store(&context->stores[KILN_CONTEXT_STORE_UNIFORM_BUFFERS], context->allocator, context,
                     KILN_OBJECT_UNIFORM_BUFFER << 16, sizeof(kiln_uniform_buffer));
    kiln__init_store(&context->stores[KILN_CONTEXT_STORE_LAYERS], context->allocator, context,
                     KILN_OBJECT_LAYER << 16, sizeof(kiln_layer));

    // 4.
    if (context->info.flags & KILN_CONTEXT_INFO_WINDOWLESS) {
        context->flags |= KILN_CONTEXT_WINDOWLESS;
    } else {
        if (!context->window.glfw_window || !ops->create_window_surface(context)) {
            kiln__log(device, KILN_MSG_NO_WINDOW_SURFACE);
            kiln__console_warning(KILN_MSG_NO_WINDOW_SURFACE);
            return false;
        }
        if (!kiln__new_swapchain(context, context->title)) return false;
    }
    // 5.
    if (!ops->create_frame_command_pools(context)) return false;
    // 6.
    if (!init_queues(context)) return false;
    // 7.
    for (uint32_t f = 0; f < KILN_FRAMES_IN_FLIGHT; ++f)
        if (!init_frame(context, f)) return false;
    // 7 (overlay buffers) to 10.
    if (!kiln__init_profiling(context)) return false;
    // 11.
    kiln__log(device, KILN_MSG_FINISHED_INITIALISATION);
    context->flags |= KILN_CONTEXT_INITIALISED;
    return true;
}

kiln_context *kiln_CreateContext(kiln_device *device, const kiln_window *window, const kiln_context_info *info)
{
    if (!kiln_IsObjectOfType(device, KILN_OBJECT_DEVICE) || !device->ops || !info) return nullptr;
    // 1.
    auto *context = (kiln_context *)kiln__allocator_allocate_aligned_or_grow(device->allocator, sizeof(kiln_context), 16);
    if (!context) {
        kiln__console_warning(KILN_MSG_CONTEXT_INIT_FAILED);
        return nullptr;
    }
    memset((void *)context, 0, sizeof(*context));
    context->id = KILN_OBJECT_ID(KILN_OBJECT_CONTEXT);
    context->device = device;
    context->info = *info;
    if (window) context->window = *window;
    context->wait_slice = (uint64_t)info->wait_slice * 1000000u;

    // 2.
    if (!kiln__init_context(context)) {
        kiln__console_warning(KILN_MSG_CONTEXT_INIT_FAILED);
        kiln__cleanup_context(context);
        context->id = 0;
        kiln__device_free(device, context);
        return nullptr;
    }
    // 3.
    if (!kiln__vector_push(device->allocator, device->contexts, context)) {
        kiln_WaitForIdleDevice(device);
        kiln__cleanup_context(context);
        context->id = 0;
        kiln__device_free(device, context);
        return nullptr;
    }
    return context;
}

kiln_context *kiln_CreateWindowlessContext(kiln_device *device, kiln_context_info *info)
{
    if (!info) return nullptr;
    info->flags |= KILN_CONTEXT_INFO_WINDOWLESS;
    kiln_window none{};
    return kiln_CreateContext(device, &none, info);
}

//-----------------------------------------------------------------------------
// [SECTION] Work queues
//-----------------------------------------------------------------------------

bool kiln__hold_device_queue(kiln_context_queue *queue)
{
    if (!queue || !queue->family) return false;
    if (queue->queue) return true;
    // Another thread's context may hold every queue of the family for its frame; it gives them
    // back at its frame's end, so wait for that, but never for ever.
    uint64_t start = 0;
    for (;;) {
        if ((queue->queue = kiln__acquire_family_queue(queue->family))) return true;
        if (!queue->family->queues || queue->family->queue_count == 0) return false;
        uint64_t now = kiln__milliseconds();
        if (!start) start = now;
        else if (now - start > 1000) return false;
        sched_yield();
    }
}

namespace {

void release_held(kiln_context_queue *queue)
{
    if (queue && queue->queue) {
        kiln__release_queue(queue->queue);
        queue->queue = nullptr;
    }
}

} // namespace

void kiln__release_context_queues(kiln_context *context)
{
    release_held(context->queues[0]);
    for (uint32_t row = 0; row < 3; ++row) {
        kiln_keyed_list *list = &context->named_queues[row];
        for (uint32_t i = 0; i < kiln__vector_count(list->entries); ++i)
            release_held((kiln_context_queue *)list->entries[i]);
    }
    release_held(context->queues[1]);
    release_held(context->queues[2]);
}

// The queue's pool is reset the first time it is asked for in a frame: the frame in flight it
// belongs to has finished on the GPU once kiln_BeginFrame has waited for it.
kiln_context_queue *kiln__get_context_queue(kiln_context *context, const char *name, uint32_t row)
{
    if (!kiln_IsObjectOfType(context, KILN_OBJECT_CONTEXT) || row >= 3 || !context->queues[row]) return nullptr;
    const char *text = name ? name : "";
    uint64_t key = XXH64(text, strlen(text), KILN_HASH_SEED);
    kiln_keyed_list *list = &context->named_queues[row];
    auto *queue = (kiln_context_queue *)kiln__keyed_find(list, key);
    if (queue) {
        if (queue->reset_frame != context->frame_counter) {
            context->device->ops->reset_queue_command_pool(context, queue, 0);
            queue->used_command_buffers = 0;
            queue->reset_frame = context->frame_counter;
        }
        return queue;
    }
    queue = new_context_queue(context, context->queues[row]->family);
    if (!queue) return nullptr;
    if (!kiln__keyed_insert(context->allocator, list, key, queue)) {
        destroy_context_queue(context, queue);
        return nullptr;
    }
    return queue;
}

//-----------------------------------------------------------------------------
// [SECTION] Swapchain rebuild
//-----------------------------------------------------------------------------

namespace {

void free_swapchain(kiln_context *context)
{
    kiln_swapchain *swapchain = context->swapchain;
    if (!swapchain) return;
    context->device->ops->destroy_swapchain(swapchain);
    swapchain->id = 0;
    kiln__allocator_free(context->allocator, swapchain);
    context->swapchain = nullptr;
}

} // namespace

// A swapchain that cannot be made leaves the surface in place, so a later rebuild (a window
// restored from zero size, say) can still succeed.
kiln_swapchain *kiln__new_swapchain(kiln_context *context, const char *name)
{
    kiln_ops *ops = context->device->ops;
    auto *swapchain =
        (kiln_swapchain *)kiln__allocator_allocate_aligned_or_grow(context->allocator, sizeof(kiln_swapchain), 16);
    if (!swapchain) return nullptr;
    memset(swapchain, 0, sizeof(*swapchain));
    swapchain->id = KILN_OBJECT_ID(KILN_OBJECT_SWAPCHAIN);
    swapchain->context = context;
    swapchain->name = name;
    swapchain->backend = (kiln_swapchain_backend *)ops->new_swapchain_backend(context);
    context->swapchain = swapchain;
    if (!swapchain->backend || !ops->create_swapchain(context)) {
        free_swapchain(context);
        return nullptr;
    }
    swapchain->inverse_width = swapchain->width ? 1.0f / (float)swapchain->width : 0.0f;
    swapchain->inverse_height = swapchain->height ? 1.0f / (float)swapchain->height : 0.0f;
    return swapchain;
}

bool kiln__recreate_swapchain(kiln_context *context)
{
    kiln_device *device = context->device;
    // The idle wait below frees every claimed device queue; give ours back first so that no
    // record of this context keeps pointing at a queue another thread may claim meanwhile.
    kiln__release_context_queues(context);
    device->ops->wait_for_frame_index(context, 0);
    device->ops->wait_for_frame_index(context, 1);
    kiln_WaitForIdleDevice(device);
    // Pipelines were built for the old swapchain's formats.
    kiln__destroy_context_pipelines(context);
    const char *name = context->swapchain ? context->swapchain->name : context->title;
    free_swapchain(context);
    kiln_swapchain *swapchain = kiln__new_swapchain(context, name);
    if (!swapchain) return false;
    swapchain->flags |= KILN_SWAPCHAIN_REBUILT;
    return true;
}

//-----------------------------------------------------------------------------
// [SECTION] Frame loop
//-----------------------------------------------------------------------------

namespace {

// Waits for the frame in flight being reused; false when the wait gave up.
bool wait_for_frame_in_flight(kiln_context *context)
{
    uint32_t frame = context->frame_in_flight;
    if (!context->pending_frame_work[frame]) return true;
    kiln_ops *ops = context->device->ops;
    uint64_t start = kiln__milliseconds();
    uint32_t retries = 0;
    for (;;) {
        uint32_t result = ops->wait_for_frame(context);
        if (result == 0) return true;
        if (result != 1) {
            kiln__console_warning(KILN_MSG_FENCE_ERROR);
            return false;
        }
        uint64_t elapsed = kiln__milliseconds() - start;
        uint32_t elapsed_ms = elapsed > UINT32_MAX ? UINT32_MAX : (uint32_t)elapsed;
        if (context->fence_timeout_callback) {
            if (!context->fence_timeout_callback(elapsed_ms, retries, context->fence_timeout_user_data)) break;
            ++retries;
        } else if (elapsed > context->info.fence_timeout) {
            break;
        }
    }
    kiln__console_warning(KILN_MSG_FENCE_TIMED_OUT);
    return false;
}

// Graph execution belongs to the frame graph's executor; until it is wired in, no graph runs
// and none presents. Answers whether the graph presents to the swapchain, and on which named
// graphics queue.
// Runs the frame's graph when it compiled cleanly; answers whether it presents, and names the
// queue it presents with (the graph's name).
bool execute_frame_graph(kiln_context *context, kiln_frame_graph *graph, const char **present_queue_name)
{
    *present_queue_name = graph->name;
    if (graph->error_flags) return false;
    // Execution carves its batch record from the thread's builder arena; a graph fetched from
    // the cache runs without one, so the frame's arena stands in.
    kiln_frame_graph_builder temporary{};
    if (!kiln__get_frame_graph_builder()) {
        temporary.context = context;
        temporary.arena = &context->frame_arenas[context->frame_in_flight & 1];
        temporary.graph = graph;
        kiln__set_frame_graph_builder(&temporary);
    }
    bool executed = kiln__execute_frame_graph(context, graph) != 0;
    if (kiln__get_frame_graph_builder() == &temporary) kiln__set_frame_graph_builder(nullptr);
    // Presenting takes the graph's named queue; on a device with one queue it can only get the
    // device queue the graph's batches submitted on once that is given back.
    kiln__release_context_queues(context);
    return executed && (graph->state_flags & KILN_GRAPH_PRESENTS);
}

void reset_frame_graph_builder(kiln_context *) { kiln__reset_frame_graph_builder(); }

void flush_cached_frame_graphs(kiln_context *context) { kiln__flush_cached_frame_graphs(context); }

} // namespace

bool kiln_BeginFrame(kiln_context *context)
{
    if (!kiln_IsObjectOfType(context, KILN_OBJECT_CONTEXT) || !(context->flags & KILN_CONTEXT_INITIALISED))
        return false;
    kiln_device *device = context->device;
    kiln_BeginCpuProfileZone(context, KILN_ZONE_BEGIN_FRAME);
    // 1, 2.
    context->deferral_counter = device->deferral_counter;
    kiln_BeginCpuProfileZone(context, KILN_ZONE_SEMAPHORE_WAIT);
    context->frame_counter += 1;
    context->frame_in_flight = context->frame_counter & 1;
    // 3. A wait that gives up leaves the frame unbegun, so the next call waits for the same
    // frame in flight again instead of running ahead onto the other one.
    if (!wait_for_frame_in_flight(context)) {
        context->frame_counter -= 1;
        context->frame_in_flight = context->frame_counter & 1;
        context->flags |= KILN_CONTEXT_FRAME_FAILED;
        kiln_EndCpuProfileZone(context);
        kiln_EndCpuProfileZone(context);
        return false;
    }
    // 4, 5, 6.
    uint32_t frame = context->frame_in_flight;
    context->pending_frame_work[frame] = nullptr;
    kiln_EndCpuProfileZone(context);
    context->flags &= ~KILN_CONTEXT_IMAGE_ACQUIRED;
    kiln__reset_linear_allocator(&context->frame_arenas[frame]);
    kiln__cleanup_frame(context);
    kiln_EndCpuProfileZone(context);
    // 7.
    if (context->flags & KILN_CONTEXT_GPU_TIMESTAMPS) kiln__update_gpu_profile(context);
    if (context->flags & KILN_CONTEXT_CPU_PROFILING) kiln__update_cpu_profile(context);

    // 8.
    if (!(context->flags & KILN_CONTEXT_WINDOWLESS)) {
        bool acquired = (context->swapchain || kiln__recreate_swapchain(context)) &&
                        device->ops->acquire_swapchain_image(context->swapchain);
        if (!acquired) {
            if (context->swapchain) kiln__recreate_swapchain(context);
            context->flags &= ~KILN_CONTEXT_BUILDING_GRAPH;
            return false;
        }
        context->flags |= KILN_CONTEXT_IMAGE_ACQUIRED;
        context->swapchain->flags &= ~KILN_SWAPCHAIN_REBUILT;
    }
    // 9.
    context->flags |= KILN_CONTEXT_IN_FRAME;
    context->flags &= ~KILN_CONTEXT_FRAME_FAILED;
    return true;
}

void kiln_EndFrame(kiln_context *context, kiln_frame_graph *graph)
{
    if (!kiln_IsObjectOfType(context, KILN_OBJECT_CONTEXT) || !(context->flags & KILN_CONTEXT_INITIALISED)) return;
    kiln_ops *ops = context->device->ops;
    kiln_cpu_zone_scope zone(context, KILN_ZONE_END_FRAME);
    // 1.
    context->flags &= ~(KILN_CONTEXT_IN_FRAME | KILN_CONTEXT_SUBMITTED);
    // 2, 3.
    const char *present_queue_name = nullptr;
    bool presents = false;
    if (kiln_IsObjectOfType(graph, KILN_OBJECT_FRAME_GRAPH))
        presents = execute_frame_graph(context, graph, &present_queue_name);
    kiln_BeginCpuProfileZone(context, KILN_ZONE_CLEANUP_FRAME_GRAPH);
    reset_frame_graph_builder(context);
    kiln_EndCpuProfileZone(context);

    // 4.
    if (context->swapchain) {
        kiln_cpu_zone_scope present_zone(context, KILN_ZONE_PRESENT_FRAME);
        bool attempted = false, presented = false;
        if (presents) {
            attempted = true;
            kiln_context_queue *queue = kiln__get_context_queue(context, present_queue_name, 0);
            presented = queue && ops->present_frame(context, queue);
        } else if ((context->flags & KILN_CONTEXT_IMAGE_ACQUIRED) && !(context->flags & KILN_CONTEXT_SUBMITTED)) {
            // A failed transition leaves the image acquired and its semaphore signalled for
            // good; only a rebuild gets both back.
            attempted = true;
            presented = ops->transition_swapchain_to_present(context) && ops->present_frame(context, context->queues[0]);
        }
        if (attempted && !presented) {
            kiln__recreate_swapchain(context);
            flush_cached_frame_graphs(context);
        }
    }
    // 5, 6.
    context->flags &= ~KILN_CONTEXT_IMAGE_ACQUIRED;
    kiln_BeginCpuProfileZone(context, KILN_ZONE_RELEASE_QUEUES);
    kiln__release_context_queues(context);
    kiln_EndCpuProfileZone(context);
}

void kiln_ScheduleSwapchainRecreate(kiln_context *context)
{
    if (kiln_IsObjectOfType(context, KILN_OBJECT_CONTEXT)) context->flags |= KILN_CONTEXT_REBUILD_SWAPCHAIN;
}

//-----------------------------------------------------------------------------
// [SECTION] Clean-up
//-----------------------------------------------------------------------------

void kiln__cleanup_frame(kiln_context *context)
{
    kiln_cpu_zone_scope zone(context, KILN_ZONE_FRAME_CLEANUP);
    uint32_t frame = context->frame_in_flight;
    kiln_vector<void *> &objects = context->retired_objects[frame];
    for (uint32_t i = 0; i < kiln__vector_count(objects); ++i) kiln__free_object_now(objects[i]);
    if (objects) kiln__vector_header(objects)->count = 0;
    kiln__cleanup_graph_frame(context, frame);
    kiln_device *device = context->device;
    device->ops->destroy_retired_buffers(context, frame);
    if ((device->flags & KILN_DEVICE_LEGACY_RENDER_PASSES) && device->ops->destroy_frame_framebuffers)
        device->ops->destroy_frame_framebuffers(context);
}

namespace {

void remove_from_device(kiln_context *context)
{
    kiln_device *device = context->device;
    uint32_t count = kiln__vector_count(device->contexts);
    for (uint32_t i = 0; i < count; ++i) {
        if (device->contexts[i] != context) continue;
        memmove(device->contexts + i, device->contexts + i + 1, (count - i - 1) * sizeof(kiln_context *));
        kiln__vector_header(device->contexts)->count = count - 1;
        return;
    }
}

void destroy_stores(kiln_context *context)
{
    if (!context->stores) return;
    kiln_resource_store *store = &context->stores[KILN_CONTEXT_STORE_UNIFORM_BUFFERS];
    for (uint32_t i = 0; i < store->slots.slot_count; ++i) {
        uint64_t words = kiln__vector_count(store->live_bits);
        if (i / 64 >= words || !(store->live_bits[i / 64] & (1ull << (i % 64)))) continue;
        void *object = (char *)store->slots.blocks[i / KILN_STORE_SLOTS_PER_BLOCK] +
                       (uint64_t)(i % KILN_STORE_SLOTS_PER_BLOCK) * store->slots.slot_size;
        kiln__free_object_now(object);
    }
    kiln__free_store(store);
    kiln__allocator_free(context->allocator, context->stores);
    context->stores = nullptr;
}

} // namespace

void kiln__cleanup_context(kiln_context *context)
{
    kiln_device *device = context->device;
    kiln_ops *ops = device->ops;
    // 1.
    remove_from_device(context);
    if (!context->allocator) return; // nothing was made
    kiln__release_context_queues(context);
    // 2.
    kiln__cleanup_profiling(context);
    // 3.
    kiln__destroy_context_layers(context);
    destroy_stores(context);
    // 4.
    if (context->swapchain) free_swapchain(context);
    if (context->backend) ops->destroy_surface(context);
    // 5.
    kiln__destroy_context_pipelines(context);
    // 7.
    kiln_keyed_list *sets = &context->graph_semaphores;
    for (uint32_t i = 0; i < kiln__vector_count(sets->entries); ++i) {
        auto *set = (kiln_frame_graph_semaphores *)sets->entries[i];
        if (!set) continue;
        ops->destroy_frame_graph_semaphores(context, set);
        kiln__allocator_free(context->allocator, set);
    }
    kiln__keyed_free(context->allocator, sets);
    // 8.
    for (uint32_t row = 0; row < 3; ++row) {
        kiln_keyed_list *list = &context->named_queues[row];
        for (uint32_t i = 0; i < kiln__vector_count(list->entries); ++i)
            destroy_context_queue(context, (kiln_context_queue *)list->entries[i]);
        kiln__keyed_free(context->allocator, list);
    }
    // 9. Compute and transfer may be the graphics record; each distinct record goes once.
    for (uint32_t i = 0; i < context->queue_type_count; ++i) {
        kiln_context_queue *queue = context->queues[context->queue_rows[i]];
        if (queue && queue->backend) ops->reset_queue_command_pool(context, queue, 1);
        destroy_context_queue(context, queue);
    }
    memset(context->queues, 0, sizeof(context->queues));
    context->queue_type_count = 0;
    // 10.
    for (uint32_t f = 0; f < KILN_FRAMES_IN_FLIGHT; ++f) {
        if (context->backend) ops->destroy_retired_buffers(context, f);
        kiln_vector<void *> &objects = context->retired_objects[f];
        for (uint32_t i = 0; i < kiln__vector_count(objects); ++i) kiln__free_object_now(objects[i]);
        kiln__vector_release(context->allocator, objects);
        if (context->frame_timelines[f].backend) ops->destroy_timeline_semaphore(&context->frame_timelines[f]);
        context->pending_frame_work[f] = nullptr;
    }
    // 11 to 14. Cached graphs, their transients and arenas, and the fallback's framebuffers.
    if (context->backend) kiln__cleanup_graph_execution(context);
    // 15.
    for (uint32_t f = 0; f < KILN_FRAMES_IN_FLIGHT; ++f) kiln__free_linear_allocator(&context->frame_arenas[f]);
    // 17, 18.
    kiln__vector_release(context->allocator, context->title);
    context->info.title = nullptr;
    if (context->backend) ops->destroy_context_resources(context);
    context->backend = nullptr;
    // 19.
    if (kiln__allocator_used_blocks_in_first_pool(context->allocator)) {
        kiln__console_warning("%s", KILN_MSG_CONTEXT_LEAK);
        kiln__print_memory_report(context->allocator, kiln__allocator_first_block(context->allocator), true, 0, 0, 0);
    }
    // 20.
    kiln__release_owner_pools(context);
    kiln__device_free(device, context->pools[0].memory);
    context->pools[0] = {};
    context->pool_count = 0;
    context->allocator = nullptr;
}

void kiln__free_context_now(kiln_context *context)
{
    kiln_device *device = context->device;
    kiln_PrintReports(context);
    kiln__cleanup_context(context);
    context->id = 0;
    kiln__device_free(device, context);
}

void kiln_DestroyContext(kiln_context *context)
{
    if (!kiln_IsObjectOfType(context, KILN_OBJECT_CONTEXT)) return;
    kiln_device *device = context->device;
    kiln_WaitForIdleDevice(device);
    kiln__cleanup_context(context);
    context->id = 0;
    kiln__device_free(device, context);
}

//-----------------------------------------------------------------------------
// [SECTION] Getters
//-----------------------------------------------------------------------------

static inline bool is_context(const kiln_context *context)
{
    return kiln_IsObjectOfType(context, KILN_OBJECT_CONTEXT);
}

uint32_t kiln_CurrentFIF(const kiln_context *context) { return is_context(context) ? context->frame_in_flight : 0; }
float kiln_GetDpiScale(const kiln_context *context) { return is_context(context) ? context->dpi_scale : 1.0f; }
kiln_device *kiln_GetContextDevice(const kiln_context *context) { return is_context(context) ? context->device : nullptr; }

kiln_context *kiln_GetCommandListContext(const kiln_command_list *list)
{
    return list && list->id == KILN_COMMAND_LIST_ID ? list->context : nullptr;
}

uint32_t kiln_GetMaxImageSize(const kiln_context *context)
{
    return is_context(context) && context->device ? context->device->max_image_dimension_2d : 0;
}

uint64_t kiln_GetSwapchainExtent(const kiln_context *context)
{
    if (!is_context(context)) return 0;
    return (uint64_t)context->swapchain_extent[0] | ((uint64_t)context->swapchain_extent[1] << 32);
}

uint32_t kiln_GetSwapchainWidth(const kiln_context *context) { return is_context(context) ? context->swapchain_extent[0] : 0; }
uint32_t kiln_GetSwapchainHeight(const kiln_context *context) { return is_context(context) ? context->swapchain_extent[1] : 0; }
float kiln_ScreenWidthf(const kiln_context *context) { return (float)kiln_GetSwapchainWidth(context); }
float kiln_ScreenHeightf(const kiln_context *context) { return (float)kiln_GetSwapchainHeight(context); }

//-----------------------------------------------------------------------------
// [SECTION] Uniform buffers
//-----------------------------------------------------------------------------

namespace {

constexpr uint32_t kUniformBinding = 7;

void release_uniform_index(kiln_device *device, uint32_t index)
{
    kiln_device_resources *resources = device->resources;
    if (index == KILN_NO_INDEX || !resources || !resources->global_layout) return;
    int32_t position = kiln__find_binding_pool(resources->global_layout, kUniformBinding, KILN_DESCRIPTOR_UNIFORM_BUFFER);
    if (position >= 0) kiln__release_bindless_index(resources->global_layout, (uint32_t)position, index);
}

kiln_uniform_buffer *resolve_uniform_buffer(kiln_uniform_buffer_handle handle)
{
    auto *uniform_buffer = (kiln_uniform_buffer *)kiln_ResolveHandle(handle);
    return kiln_IsObjectOfType(uniform_buffer, KILN_OBJECT_UNIFORM_BUFFER) ? uniform_buffer : nullptr;
}

uint32_t owner_frame(const kiln_uniform_buffer *uniform_buffer)
{
    auto *context = (const kiln_context *)uniform_buffer->store->owner;
    return context->frame_in_flight;
}

} // namespace

kiln_uniform_buffer_handle kiln_CreateUniformBuffer(kiln_context *context, const char *name, uint64_t size)
{
    if (!kiln_IsObjectOfType(context, KILN_OBJECT_CONTEXT) || !context->stores || size == 0) return {};
    kiln_device *device = context->device;
    kiln_device_resources *resources = device->resources;
    if (!resources || !resources->global_layout) return {};
    kiln_resource_store *store = &context->stores[KILN_CONTEXT_STORE_UNIFORM_BUFFERS];
    uint64_t value = kiln__acquire_store_slot(store);
    if (!value) return {};
    auto *uniform_buffer = (kiln_uniform_buffer *)kiln__resolve_store_handle_unchecked(store, value);
    memset(uniform_buffer, 0, sizeof(*uniform_buffer));
    uniform_buffer->id = KILN_OBJECT_ID(KILN_OBJECT_UNIFORM_BUFFER);
    uniform_buffer->name = name;
    uniform_buffer->handle_value = value;
    uniform_buffer->store = store;

    kiln_buffer_info info{};
    info.usage = VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
    info.memory_properties = KILN_MEMORY_PROPERTY_HOST_VISIBLE | KILN_MEMORY_PROPERTY_HOST_COHERENT;
    for (uint32_t f = 0; f < KILN_FRAMES_IN_FLIGHT; ++f) {
        uniform_buffer->indexes[f] = KILN_NO_INDEX;
        kiln_buffer *buffer = kiln_CreateBuffer(device, size, &info);
        uint32_t index = buffer ? kiln__acquire_uniform_buffer_index(device, buffer, resources->global_layout,
                                                                     resources->global_set, kUniformBinding)
                                : KILN_NO_INDEX;
        uniform_buffer->buffers[f] = buffer;
        uniform_buffer->indexes[f] = index;
        if (!buffer || index == KILN_NO_INDEX) {
            for (uint32_t g = 0; g <= f; ++g) {
                release_uniform_index(device, uniform_buffer->indexes[g]);
                kiln_FreeBufferNow(uniform_buffer->buffers[g]);
            }
            uniform_buffer->id = 0;
            kiln__release_store_slot(store, (uint32_t)value);
            return {};
        }
    }
    kiln__mark_store_slot_live(store, (uint32_t)value);
    return {value, store};
}

void *kiln_GetUniformBufferData(kiln_uniform_buffer_handle handle)
{
    kiln_uniform_buffer *uniform_buffer = resolve_uniform_buffer(handle);
    return uniform_buffer ? kiln_BufferData(uniform_buffer->buffers[owner_frame(uniform_buffer)]) : nullptr;
}

uint32_t kiln_GetUniformBufferDescriptorIndex(kiln_uniform_buffer_handle handle)
{
    kiln_uniform_buffer *uniform_buffer = resolve_uniform_buffer(handle);
    return uniform_buffer ? uniform_buffer->indexes[owner_frame(uniform_buffer)] : KILN_NO_INDEX;
}

void kiln__free_uniform_buffer_now(kiln_uniform_buffer *uniform_buffer)
{
    if (!uniform_buffer) return;
    kiln_resource_store *store = uniform_buffer->store;
    kiln_device *device = store ? ((kiln_context *)store->owner)->device : nullptr;
    for (uint32_t f = 0; device && f < KILN_FRAMES_IN_FLIGHT; ++f) {
        kiln_FreeBufferNow(uniform_buffer->buffers[f]);
        release_uniform_index(device, uniform_buffer->indexes[f]);
        uniform_buffer->buffers[f] = nullptr;
        uniform_buffer->indexes[f] = KILN_NO_INDEX;
    }
    uniform_buffer->id = 0;
    if (store) kiln__release_store_slot(store, (uint32_t)uniform_buffer->handle_value);
}

// kiln_frame_graph_execute.cpp - running a compiled frame graph: providers, transient
// placement, recording and submitting its waves queue by queue, the command-list accessors pass
// tasks use, and handing a graph's transient images, views and arenas to deferred release.
//
// Index
//   [SECTION] Execution state
//   [SECTION] Release lists
//   [SECTION] Transient arenas and retiring
//   [SECTION] Executing a graph
//   [SECTION] Immediate graphs and the builder
//   [SECTION] Command-list accessors
//   [SECTION] Bindless indexes
//   [SECTION] Frame and context clean-up
#include "kiln_overlay_internal.h"
#include <stdio.h>
#include <string.h>

#include "kiln_execute_internal.h"

//-----------------------------------------------------------------------------
// [SECTION] Execution state
//-----------------------------------------------------------------------------

kiln_graph_execution *kiln__graph_execution(kiln_context *context)
{
    if (!context) return nullptr;
    // The state is built on first use and zeroed, so its vectors start null, arena_counter at 0
    // and has_executed at 0. The accessor can fail on allocation, so callers test for null.
    // kiln__cleanup_graph_execution frees the block and clears the pointer.
    if (!context->graph_execution) {
        void *memory = kiln__allocator_allocate_or_grow(context->allocator, sizeof(kiln_graph_execution));
        if (!memory) return nullptr;
        memset(memory, 0, sizeof(kiln_graph_execution));
        context->graph_execution = (kiln_graph_execution *)memory;
    }
    return context->graph_execution;
}

//-----------------------------------------------------------------------------
// [SECTION] Release lists
//-----------------------------------------------------------------------------

static void kiln__destroy_retired_image(kiln_device *device, kiln_retired_image &retired)
{
    kiln_ops *ops = device->ops;
    kiln_image_backend *backend = retired.image.backend;
    // The record borrows its backend (flag 0x10000), so entry 89 destroys the VkImage alone and
    // the backend block is given back here.
    if (backend) ops->destroy_image(&retired.image);
    if (backend) kiln__allocator_free(device->allocator, backend);
    if (retired.view) {
        // The view still names the graph node's image, which a rebuilt graph has freed by now:
        // the retired copy stands in for it.
        retired.view->image = &retired.image;
        ops->destroy_image_view(retired.view);
        kiln__allocator_free(device->allocator, retired.view);
    }
}

// Destroys what was queued under one frame in flight, right away, so the GPU must be done with
// that frame's work before the call. It serves both the context's own lists and the private lists
// a graph may carry.
void kiln__release_frame_lists(kiln_context *context, kiln_deferred_releases *releases, uint32_t frame)
{
    kiln_device *device = context->device;
    kiln_ops *ops = device->ops;
    auto &bindless = kiln__release_list<kiln_bindless_release>(releases, KILN_RELEASE_BINDLESS, frame);
    for (uint32_t i = 0; i < kiln__vector_count(bindless); ++i) {
        auto *set = (kiln_bindless_set *)bindless[i].layout;
        if (set) kiln__release_bindless_index(set, bindless[i].binding, bindless[i].index);
    }
    auto &arrays = kiln__release_list<kiln_image_view_array>(releases, KILN_RELEASE_VIEW_ARRAYS, frame);
    for (uint32_t i = 0; i < kiln__vector_count(arrays); ++i) ops->destroy_image_view_array(&arrays[i]);
    // Images and their views go before the arenas, because transient images are placed in arena
    // memory and own none themselves.
    auto &images = kiln__release_list<kiln_retired_image>(releases, KILN_RELEASE_GRAPH_IMAGES, frame);
    for (uint32_t i = 0; i < kiln__vector_count(images); ++i) kiln__destroy_retired_image(device, images[i]);
    auto &arenas = kiln__release_list<kiln_device_memory_pool *>(releases, KILN_RELEASE_ARENAS, frame);
    for (uint32_t i = 0; i < kiln__vector_count(arenas); ++i) ops->destroy_transient_arena(device, context, arenas[i]);
    auto &views = kiln__release_list<kiln_retired_view>(releases, KILN_RELEASE_GRAPH_VIEWS, frame);
    // The count drops to 0 but the storage stays, so the next use of this frame pushes without
    // allocating again. A list that was never pushed to is null and has no header to write.
    for (void *list : {(void *)bindless, (void *)arrays, (void *)images, (void *)arenas, (void *)views})
        if (list) kiln__vector_header(list)->count = 0;
}

void kiln__free_release_lists(kiln_context *context, kiln_deferred_releases *releases)
{
    for (uint32_t frame = 0; frame < 2; ++frame) {
        // The contents are destroyed before the storage is freed, otherwise the handles in the
        // lists would be lost. Both frames are emptied here, whichever one is current, so the GPU
        // must be finished with both.
        kiln__release_frame_lists(context, releases, frame);
        for (uint32_t kind = KILN_RELEASE_VIEW_ARRAYS; kind <= KILN_RELEASE_GRAPH_VIEWS; ++kind) {
            kiln__vector_free(context->allocator, releases->lists[kind][frame]);
            // Nulling the pointer returns the list to its never-used state: a later push can start
            // a fresh one, and a second call finds nothing to free.
            releases->lists[kind][frame] = nullptr;
        }
    }
}

// Moves everything of one frame of a graph's own lists onto the context's lists of that frame.
static void kiln__hand_over_lists(kiln_context *context, kiln_deferred_releases *from, uint32_t frame)
{
    kiln_deferred_releases *to = &context->deferred_releases;
    // A graph may use the context's lists directly. Moving a list onto itself would append to the
    // vector being read and then set its count to 0, losing the entries.
    if (from == to) return;
    // The tag argument is a null pointer that is never read; its type alone selects the element
    // type T. That lets one lambda serve four lists with different record sizes.
    auto move = [&](auto *tag, uint32_t kind) {
        using T = std::remove_pointer_t<decltype(tag)>;
        auto &source = kiln__release_list<T>(from, kind, frame);
        auto &target = kiln__release_list<T>(to, kind, frame);
        for (uint32_t i = 0; i < kiln__vector_count(source); ++i) kiln__vector_push(context->allocator, target, source[i]);
        // Ownership has passed to the context's list, so the source must forget the entries.
        // Otherwise the kiln__free_release_lists call that follows in kiln_ExecuteFrameGraph would
        // destroy them while the GPU may still use them.
        if (source) kiln__vector_header(source)->count = 0;
    };
    move((kiln_bindless_release *)nullptr, KILN_RELEASE_BINDLESS);
    move((kiln_image_view_array *)nullptr, KILN_RELEASE_VIEW_ARRAYS);
    move((kiln_retired_image *)nullptr, KILN_RELEASE_GRAPH_IMAGES);
    move((kiln_device_memory_pool **)nullptr, KILN_RELEASE_ARENAS);
}

//-----------------------------------------------------------------------------
// [SECTION] Transient arenas and retiring
//-----------------------------------------------------------------------------

uint32_t kiln__ensure_transient_arena(kiln_context *context, kiln_transient_category *category, uint32_t frame,
                                      uint64_t size)
{
    // There are two frames in flight, so a running frame number is folded to 0 or 1. Each category
    // keeps a separate arena per frame, which stops one frame from writing over memory the other
    // still reads.
    frame &= 1;
    kiln_graph_execution *execution = kiln__graph_execution(context);
    if (!execution) return 0;
    if (size > category->largest_request[frame]) category->largest_request[frame] = size;
    kiln_device_memory_pool *current = category->arenas[frame];
    // An arena that is large enough is kept along with its id, so a smaller request never shrinks
    // it.
    if (current && current->size >= size) return 1;
    if (current) {
        // The arena may still back work of this frame in flight on the GPU: it goes when the
        // frame comes round again.
        kiln__vector_push(context->allocator,
                          kiln__release_list<kiln_device_memory_pool *>(&context->deferred_releases,
                                                                        KILN_RELEASE_ARENAS, frame),
                          current);
        // Cleared before the new arena is created: if creation fails, the category holds no arena
        // instead of one already queued for destruction, and the next call tries again.
        category->arenas[frame] = nullptr;
        category->replaced[frame]++;
    }
    // The capacity is the power of two strictly above the request, with a floor of 1 MiB. A 10 KiB
    // request gives floor 1 MiB and capacity 2 MiB; 3 MiB has 2 MiB as its highest bit and gives 4
    // MiB; exactly 4 MiB gives 8 MiB. The floor also keeps zero out of __builtin_clzll, whose
    // result is undefined for it.
    uint64_t floor = size > (1ull << 20) ? size : (1ull << 20);
    uint64_t power = 1ull << (63 - __builtin_clzll(floor));
    uint64_t capacity = power * 2;
    kiln_device *device = context->device;
    auto *arena = (kiln_device_memory_pool *)device->ops->create_transient_arena(device, context, category->category,
                                                                                 capacity);
    if (!arena) {
        if (device->log_path) kiln__log(device, KILN_MSG_TRANSIENT_ARENA_FAILED, (unsigned long long)capacity,
                                        category->category);
        return 0;
    }
    // A size left at 0 would fail the size test at the top for any non-zero request, and the arena
    // would be replaced each time.
    if (!arena->size) arena->size = capacity;
    category->arenas[frame] = arena;
    // The counter is raised before use, so the first id is 1. A replacement gets a new id even if
    // the allocator hands back the same address, so ids tell two arenas apart where pointers could
    // not.
    category->arena_ids[frame] = ++execution->arena_counter;
    return 1;
}

void kiln__retire_image_view_array(kiln_context *context, kiln_frame_graph *graph, kiln_image_view_array *views)
{
    if (!views) return;
    // A graph with its own lists keeps its retired objects there, so kiln_ExecuteFrameGraph can
    // destroy them as soon as its wait succeeds. Other graphs queue on the context and wait for
    // the frame to come round.
    kiln_deferred_releases *releases = graph->deferred_releases ? graph->deferred_releases : &context->deferred_releases;
    // The record is pushed by value because kiln_GetMipBindlessIndexes has it made with the
    // builder's arena, which may be gone before the list is processed.
    kiln__vector_push(context->allocator,
                      kiln__release_list<kiln_image_view_array>(releases, KILN_RELEASE_VIEW_ARRAYS,
                                                                context->frame_in_flight),
                      *views);
}

void kiln__retire_transient_image(kiln_context *context, kiln_resource_node *node, kiln_transient_placement *placement,
                                  uint32_t frame)
{
    kiln_transient_image_cache &entry = placement->image_cache[frame & 1];
    // An entry is retired at most once: the memset at the end clears valid, so a second call for
    // the same placement and frame does nothing.
    if (!entry.valid) return;
    kiln_retired_image retired;
    // The node supplies the image description, while the backend and view come from the cache
    // entry of the requested frame. The node has a single image record but the cache has one entry
    // per frame, so the node's own backend may belong to the other one.
    retired.image = node->image;
    retired.image.backend = (kiln_image_backend *)entry.backend;
    // The memory belongs to a transient arena, so the copy must not carry it. Together with
    // KILN_IMAGE_NOT_OWNED this limits the later destroy to the image itself.
    retired.image.memory = nullptr;
    retired.image.info.flags |= KILN_IMAGE_NOT_OWNED;
    retired.image.store = &context->device->stores[KILN_STORE_IMAGES];
    retired.view = entry.view;
    kiln_frame_graph *graph = node->graph;
    kiln_deferred_releases *releases =
        graph && graph->deferred_releases ? graph->deferred_releases : &context->deferred_releases;
    // The list is picked by the current frame in flight, not by the frame of the cache entry. When
    // kiln__retire_graph_images retires both entries, both end up on the same list and are
    // destroyed together.
    kiln__vector_push(context->allocator,
                      kiln__release_list<kiln_retired_image>(releases, KILN_RELEASE_GRAPH_IMAGES,
                                                             context->frame_in_flight),
                      retired);
    memset(&entry, 0, sizeof(entry));
}

void kiln__retire_graph_images(kiln_context *context, kiln_frame_graph *graph)
{
    for (uint32_t i = 0; i < kiln__array_count(graph->transient_placements); ++i) {
        kiln_transient_placement *placement = &graph->transient_placements[i];
        kiln_resource_node *node = placement->resource;
        // Buffers have no image cache to retire, and an imported image belongs to whoever supplied
        // it, so destroying it here would pull it from under its owner.
        if (!kiln__is_image_node(node) || (node->resource_flags & KILN_RESOURCE_IMPORTED)) continue;
        for (uint32_t frame = 0; frame < 2; ++frame) kiln__retire_transient_image(context, node, placement, frame);
    }
}

void kiln__retire_graph_views(kiln_context *context, kiln_frame_graph *graph)
{
    for (uint32_t i = 0; i < kiln__array_count(graph->transient_placements); ++i) {
        kiln_resource_node *node = graph->transient_placements[i].resource;
        if (node->mips && node->mips->mip_views) kiln__retire_image_view_array(context, graph, node->mips->mip_views);
        // The mips record was allocated from the builder's arena, so the pointer must not outlive
        // this execution. A cached graph that runs again starts from null and builds new views and
        // indexes on request.
        node->mips = nullptr;
    }
}

void kiln__queue_graph_categories(kiln_context *context, kiln_frame_graph *graph)
{
    kiln_graph_execution *execution = kiln__graph_execution(context);
    for (uint32_t i = 0; i < graph->transient_category_count; ++i) {
        // A queued category keeps in_use set until kiln__cleanup_graph_frame handles this frame
        // again, or until kiln_ExecuteFrameGraph has waited for the graph. If it cannot be queued,
        // the mark is cleared here, since no later step would find the category and it would stay
        // taken.
        if (!execution ||
            !kiln__vector_push(context->allocator, execution->queued_categories[context->frame_in_flight & 1],
                               graph->transient_categories[i]))
            graph->transient_categories[i]->in_use = 0;
        graph->transient_categories[i] = nullptr;
    }
    // With the count at 0 the graph no longer refers to the categories, so queueing again on a
    // later path adds no duplicates.
    graph->transient_category_count = 0;
}

void kiln__retire_cached_graph_transients(kiln_context *context, kiln_frame_graph *graph)
{
    if (!graph) return;
    // Executing a cached graph leaves its images in place for the next run, so this is the point
    // where they are finally retired. The work is only queued on release lists; nothing is
    // destroyed here.
    kiln__retire_graph_views(context, graph);
    kiln__retire_graph_images(context, graph);
    kiln__queue_graph_categories(context, graph);
}

void kiln__flush_cached_frame_graphs(kiln_context *context)
{
    kiln_frame_graph_cache *cache = &context->graph_cache;
    for (uint32_t i = 0; i < kiln__vector_count(cache->entries); ++i) {
        kiln_cached_frame_graph *entry = &cache->entries[i];
        // An entry without a graph is an empty slot and is skipped.
        if (entry->graph) kiln__release_cached_frame_graph(context, entry);
    }
    // Only the counts are reset, so the cache can be filled again without allocating.
    // kiln__cleanup_graph_execution releases the storage afterwards.
    if (cache->pairs) kiln__vector_header(cache->pairs)->count = 0;
    if (cache->entries) kiln__vector_header(cache->entries)->count = 0;
    if (cache->free_indexes) kiln__vector_header(cache->free_indexes)->count = 0;
}

//-----------------------------------------------------------------------------
// [SECTION] Executing a graph
//-----------------------------------------------------------------------------

// After a failed submission or recording: nothing of this execution may still be running when
// its transients are handed over, and the frame is marked as failed.
static uint32_t kiln__fail_execution(kiln_context *context, kiln_frame_graph *graph, bool submitted,
                                     uint32_t query_mark)
{
    // If nothing has been submitted the GPU holds no work of this execution, and the costly wait
    // is skipped.
    if (submitted) kiln_WaitForIdleDevice(context->device);
    kiln__gpu_query_rollback(context, query_mark, submitted);
    // A cached graph keeps its images for another attempt, the same rule as on the successful
    // path. Categories are handed back in both cases, or they would stay marked in use.
    if (!(graph->state_flags & KILN_GRAPH_CACHED)) kiln__retire_graph_images(context, graph);
    kiln__queue_graph_categories(context, graph);
    context->flags |= KILN_CONTEXT_FRAME_FAILED;
    // The constant 0 lets a caller write a single return statement that cleans up and reports
    // failure.
    return 0;
}

static void kiln__bind_graph_sets(kiln_ops *ops, kiln_command_list *list, kiln_frame_graph *graph, uint32_t bind_point)
{
    uint32_t count = kiln__array_count(graph->descriptor_sets);
    // The sets can only be bound with a pipeline layout to match them against. A graph that has no
    // sets, no layout or no first set binds nothing, and its passes still run.
    if (!count || !graph->pipeline_layout || !graph->descriptor_sets[0]) return;
    ops->cmd_bind_descriptor_sets(list, bind_point, graph->pipeline_layout, (void **)graph->descriptor_sets, count, 0);
}

static uint32_t kiln__queue_stage_mask(uint32_t queue_type)
{
    return queue_type == 2 ? 0x800u : queue_type == 4 ? 0x1000u : 0x1004u;
}

static bool kiln__record_group(kiln_context *context, kiln_frame_graph *graph, kiln_pass_group *group, bool fallback,
                               uint32_t position)
{
    kiln_cpu_zone_scope zone(context, KILN_ZONE_PASS, (int)position);
    kiln_ops *ops = context->device->ops;
    kiln_command_list *list = &graph->command_list;
    // Barriers are recorded before the rendering scope opens, because image layout transitions are
    // not allowed inside one. The matching flush after the pass likewise waits until the scope is
    // closed.
    ops->flush_barriers_before_pass(list, &group->rendering);
    const char *group_name = kiln__array_count(group->passes) && group->passes[0]->name ? group->passes[0]->name : "unknown";
    uint32_t gpu_zone = kiln__begin_group_gpu_zone(list, group_name, group->effective.type);
    bool scope = false;
    bool ok = true;
    if (group->uses_attachments) {
        scope = ops->begin_rendering(list, &group->rendering) != 0;
        if (scope) {
            // With legacy render passes the graphics sets were not bound when the command buffer
            // began, so they are bound once the scope is open. Compute sets are bound again here
            // too.
            if (fallback) {
                kiln__bind_graph_sets(ops, list, graph, VK_PIPELINE_BIND_POINT_GRAPHICS);
                kiln__bind_graph_sets(ops, list, graph, VK_PIPELINE_BIND_POINT_COMPUTE);
            }
            list->rendering_state = group->rendering.state;
            list->in_rendering_scope = 1;
        } else {
            ok = false; // the scope could not be opened: its graphics passes are skipped
        }
    }
    // Decided once and kept, so the begin and end calls stay paired even if a pass task changes
    // the profiling flags or stops the recording.
    bool pass_zone = (context->flags & KILN_CONTEXT_CPU_PROFILING) && context->profiling &&
                     context->profiling->cpu.recording;
    // The name goes in as an argument, not as the format, so a percent sign in a pass name is
    // printed as it is.
    if (pass_zone) kiln_BeginCpuProfileZone(context, "%s", group_name);
    for (uint32_t p = 0; p < kiln__array_count(group->passes); ++p) {
        kiln_pass_node *pass = group->passes[p];
        // A pass with queue_index 1 needs an open rendering scope and is skipped without one;
        // passes with another queue_index in the same group still run.
        if (pass->queue_index == 1 && !list->in_rendering_scope) continue;
        list->graph = graph;
        // The named accessors, such as kiln_GetPassInputBuffer, look resources up in current_pass,
        // so it must be set before the task runs. It is cleared after the loop, and from then on
        // they return null.
        list->current_pass = pass;
        list->rendering_hash = group->rendering_hash;
        if (!pass->task) continue;
        // The mark records how deep the open zones are before the task. Zones a task forgets to
        // close are closed back to that depth, so they cannot swallow the passes after it.
        kiln_zone_mark mark = kiln__mark_zones(list);
        pass->task(list, pass->task_user_data);
        kiln__close_zones_to(list, mark);
    }
    list->current_pass = nullptr;
    if (pass_zone) kiln_EndCpuProfileZone(context);
    // Overlays are drawn after the group's own passes so they land on top, and inside the same
    // scope because they need its attachments.
    if ((group->group_flags & KILN_PASS_PRESENTS) && list->in_rendering_scope) {
        kiln__draw_gpu_profile_overlay(context);
        kiln__draw_cpu_profile_overlay(context);
        kiln__draw_debug_overlay(list);
    }
    kiln__end_group_gpu_zone(list, gpu_zone);
    for (kiln_usage_map *map : {&group->inputs, &group->outputs}) {
        for (uint32_t u = 0; u < kiln__usage_count(map); ++u) {
            // Versions of a resource share one counter, kept on the first version. It counts uses
            // over this execution and is set back to 0 once the waves are submitted.
            kiln_resource_node *resource = map->usages[u].resource;
            if (resource) kiln__first_version(resource)->use_count++;
        }
    }
    // The local flag is tested instead of the list's field, so a scope is ended exactly when this
    // function opened it.
    if (scope) ops->end_rendering(list);
    list->in_rendering_scope = 0;
    ops->flush_barriers_after_pass(list, &group->rendering);
    return ok;
}

uint32_t kiln__execute_frame_graph(kiln_context *context, kiln_frame_graph *graph)
{
    kiln_device *device = context->device;
    kiln_ops *ops = device->ops;
    kiln_graph_execution *execution = kiln__graph_execution(context);
    kiln_frame_graph_builder *builder = kiln__get_frame_graph_builder();
    // Execution needs a live builder, because batch records and placement data come from its
    // arena.
    if (!execution || !builder || !builder->arena) return 0;
    uint32_t frame = context->frame_in_flight & 1;
    kiln_command_list *list = &graph->command_list;
    kiln_cpu_zone_scope zone(context, KILN_ZONE_RUN, graph->name ? graph->name : "");
    // Taken before anything is recorded, so a failed run can take back the queries it used and
    // leave earlier graphs of the frame untouched.
    const uint32_t query_mark = kiln__gpu_query_mark(context);

    // 1. A graph compiled to another submission layout may use queues and semaphores the last
    // one still has work on.
    if (execution->has_executed && execution->last_compiled_hash != graph->compiled_hash)
        kiln_WaitForIdleDevice(device);
    execution->has_executed = 1;
    execution->last_compiled_hash = graph->compiled_hash;

    // 2.
    // A presenting frame always waits for the frame before it and signals its own, which is
    // what kiln_BeginFrame waits on before it reuses this frame in flight.
    if (graph->state_flags & KILN_GRAPH_IMPORTS_SWAPCHAIN) {
        // For frame 0 this signals timeline 0 and waits on timeline 1; for frame 1 it is the
        // reverse. The pointers are set on each execution because a cached graph can run under
        // either frame.
        graph->signal_timeline = &context->frame_timelines[frame];
        graph->wait_timeline = &context->frame_timelines[frame ^ 1];
    } else if (!(graph->state_flags & KILN_GRAPH_IMMEDIATE) &&
               (!graph->signal_timeline || graph->signal_timeline == &context->frame_timelines[0] ||
                graph->signal_timeline == &context->frame_timelines[1])) {
        // A frame's graph without a window still ends its frame: the next use of this frame
        // in flight must wait for it before its command pools are reset.
        graph->signal_timeline = &context->frame_timelines[frame];
    }

    // 3. The batch record and the word holding the command buffer live for this execution.
    void *batch_backend = ops->new_batch_backend(builder->arena);
    list->backend = ops->new_frame_graph_backend(context);
    list->context = context;
    list->device = device;
    if (!batch_backend || !list->backend) return kiln__fail_execution(context, graph, false, query_mark);

    // 4.
    kiln_BeginCpuProfileZone(context, KILN_ZONE_UPDATE_RESOURCES);
    // Providers run on each execution, so a cached graph picks up the buffer or view that is right
    // for this frame. They run before placement and recording, which may read the result. A node
    // with both providers uses its buffer provider.
    for (uint32_t i = 0; i < kiln__array_count(graph->provided_resources); ++i) {
        kiln_resource_node *node = graph->provided_resources[i];
        if (node->buffer_provider) node->buffer = (kiln_buffer *)node->buffer_provider(context, node);
        else if (node->image_provider) node->image_view = (kiln_image_view *)node->image_provider(context, node);
    }
    kiln_EndCpuProfileZone(context);

    // 5.
    kiln_BeginCpuProfileZone(context, KILN_ZONE_PLACE_TRANSIENTS);
    bool placed = kiln__place_transients(context, graph, builder->arena) != 0;
    kiln_EndCpuProfileZone(context);
    if (!placed) {
        graph->error_flags |= KILN_GRAPH_ERROR_PLACEMENT;
        kiln__queue_graph_categories(context, graph);
        if (!(graph->state_flags & KILN_GRAPH_CACHED)) kiln__retire_graph_images(context, graph);
        return 0;
    }

    // 6.
    bool fallback = (device->flags & KILN_DEVICE_LEGACY_RENDER_PASSES) != 0;
    bool submitted = false;
    bool scopes_ok = true;
    kiln_used_queues used{};
    // Waves are submitted in order, and within a wave each of the three queue slots gets one
    // command buffer. A slot whose batch does not carry the id is empty and is passed over.
    for (uint32_t w = 0; w < kiln__array_count(graph->wave_submissions); ++w) {
        kiln_wave_submission *submission = &graph->wave_submissions[w];
        kiln_cpu_zone_scope wave_zone(context, KILN_ZONE_WAVE_SUBMISSION, (int)w);
        for (uint32_t q = 0; q < 3; ++q) {
            kiln_graph_batch *batch = &submission->batches[q];
            if (batch->id != KILN_GRAPH_BATCH_ID) continue;
            kiln_cpu_zone_scope queue_zone(context, KILN_ZONE_QUEUE, (int)q);
            kiln_context_queue *queue = batch->command_resources;
            // 6.1 A queue's command buffers are reset once per frame, before its first use.
            if (queue->reset_frame != context->frame_counter) {
                ops->reset_queue_command_pool(context, queue, 0);
                queue->used_command_buffers = 0;
                queue->reset_frame = context->frame_counter;
            }
            // 6.2
            list->queue_stage_mask = kiln__queue_stage_mask(batch->queue_type);
            if (!ops->acquire_command_buffer(list, queue) || !ops->begin_command_buffer(list))
                return kiln__fail_execution(context, graph, submitted, query_mark);
            // 6.3
            if (batch->queue_type != 4) {
                if (batch->queue_type == 1 && !fallback)
                    kiln__bind_graph_sets(ops, list, graph, VK_PIPELINE_BIND_POINT_GRAPHICS);
                kiln__bind_graph_sets(ops, list, graph, VK_PIPELINE_BIND_POINT_COMPUTE);
            }
            // 6.4
            list->gpu_timestamps = (context->flags & KILN_CONTEXT_GPU_TIMESTAMPS) && context->profiling
                                       ? &context->profiling->gpu
                                       : nullptr;
            // 6.5
            for (uint32_t g = 0; g < kiln__array_count(batch->groups); ++g) {
                list->wave_index = w;
                list->queue_slot = q;
                kiln_pass_group *group = kiln__group_at(graph, batch->groups[g]);
                // A sync group ends recording for this batch: groups after it are not recorded,
                // but the command buffer is still closed and submitted.
                if (group->group_flags & KILN_PASS_SYNC) break;
                // A scope that fails to open does not stop the run. The remaining groups are
                // recorded and submitted, and the failure is reported at the end, after the normal
                // clean-up.
                scopes_ok &= kiln__record_group(context, graph, group, fallback, g);
            }
            // 6.6
            list->wave_index = w;
            if (ops->end_command_buffer(list) != VK_SUCCESS)
                return kiln__fail_execution(context, graph, submitted, query_mark);
            kiln_BeginCpuProfileZone(context, KILN_ZONE_SUBMIT_BATCH);
            bool accepted = ops->submit_batch(graph, batch_backend, batch, &used) != 0;
            kiln_EndCpuProfileZone(context);
            if (!accepted) {
                graph->error_flags |= KILN_GRAPH_ERROR_SUBMISSION;
                return kiln__fail_execution(context, graph, submitted, query_mark);
            }
            // From here on a failure must wait for the device, since the GPU may be using this
            // graph's images and command buffers.
            submitted = true;
        }
        // 6.7
        ops->add_frame_semaphores(graph, (kiln_wave *)submission, batch_backend);
    }

    // 7. The next execution of this graph in this frame signals the other semaphore index.
    (void)used;

    // 8.
    kiln_BeginCpuProfileZone(context, KILN_ZONE_RESET_RESOURCES);
    for (uint32_t b = 0; b < graph->resources.slot_count; ++b) {
        // Nodes are stored in blocks of equal slots. With 64 slots per block, b = 130 lies in
        // block 2 at byte offset 2 * slot_size.
        auto *node = (kiln_resource_node *)((char *)graph->resources.blocks[b / graph->resources.slots_per_block] +
                                            (uint64_t)(b % graph->resources.slots_per_block) * graph->resources.slot_size);
        kiln__first_version(node)->use_count = 0;
        // The indexes handed out during this run are already queued for release. Clearing them
        // makes a cached graph acquire new ones next time instead of using an index that may by
        // then belong to another resource.
        for (uint32_t &index : node->bindless_indexes) index = 0xFFFFFFFFu;
    }
    kiln_EndCpuProfileZone(context);

    // 9.
    kiln_BeginCpuProfileZone(context, KILN_ZONE_RETIRE_TRANSIENT_VIEWS);
    // Mip views are retired for cached graphs as well, since their records live in the builder's
    // arena. Images stay with a cached graph so the next run can reuse them.
    kiln__retire_graph_views(context, graph);
    if (!(graph->state_flags & KILN_GRAPH_CACHED)) kiln__retire_graph_images(context, graph);
    kiln__queue_graph_categories(context, graph);
    kiln_EndCpuProfileZone(context);

    if (!scopes_ok) {
        context->flags |= KILN_CONTEXT_FRAME_FAILED;
        return 0;
    }
    // 10.
    graph->state_flags |= KILN_GRAPH_EXECUTED;
    return 1;
}

//-----------------------------------------------------------------------------
// [SECTION] Immediate graphs and the builder
//-----------------------------------------------------------------------------

void kiln__reset_frame_graph_builder(void)
{
    kiln_frame_graph_builder *builder = kiln__get_frame_graph_builder();
    if (!builder) return;
    // Copied out first because the builder record sits in memory that is freed below.
    kiln_context *context = builder->context;
    kiln_frame_graph *graph = builder->graph;
    if (graph && (graph->state_flags & KILN_GRAPH_IMMEDIATE) && builder->owns_arena) {
        kiln_linear_allocator *arena = builder->arena;
        // The builder record lives in the arena's first block: read everything first.
        kiln_linear_allocator *chain = arena->next;
        // The blocks after the first go first, each giving up its data and then its own record.
        // The next pointer is read before the record holding it is freed.
        while (chain) {
            kiln_linear_allocator *next = chain->next;
            if (chain->data) kiln__allocator_free(context->allocator, chain->data);
            kiln__allocator_free(context->allocator, chain);
            chain = next;
        }
        // The global pointer is cleared before the first block goes, so nothing can reach a
        // builder whose memory has been freed.
        kiln__set_frame_graph_builder(nullptr);
        context->flags &= ~KILN_CONTEXT_BUILDING_GRAPH;
        // A cached graph took the first block with it and left a fresh one in its place.
        if (arena->data) kiln__allocator_free(context->allocator, arena->data);
        kiln__allocator_free(context->allocator, arena);
        return;
    }
    // For a graph that is not immediate, or a builder that borrows its arena, the builder is only
    // detached and the memory is left alone.
    context->flags &= ~KILN_CONTEXT_BUILDING_GRAPH;
    kiln__set_frame_graph_builder(nullptr);
}

uint32_t kiln_ExecuteFrameGraph(kiln_frame_graph *graph)
{
    kiln_frame_graph_builder *builder = kiln__get_frame_graph_builder();
    if (!kiln_IsObjectOfType(graph, KILN_OBJECT_FRAME_GRAPH) || !builder || !builder->context) return 2;
    kiln_context *context = builder->context;
    uint32_t frame = context->frame_in_flight & 1;
    uint32_t result = 0;
    bool waited = false;
    // This flag is tested before the others, so a graph with nothing to run returns 0 even when
    // further error flags are set. Any other error returns 2 without executing.
    if (graph->error_flags & KILN_GRAPH_ERROR_NOTHING_TO_RUN) {
        result = 0;
    } else if (graph->error_flags) {
        result = 2;
    } else if (!kiln__execute_frame_graph(context, graph)) {
        result = 2;
    } else if (graph->signal_timeline) {
        // The timeout is unlimited, so the call blocks until the GPU has finished the graph. A
        // non-zero result of the wait becomes the return value. A graph without a signal timeline
        // is not waited for, and its releases stay deferred.
        result = context->device->ops->wait_for_timeline(graph->signal_timeline, UINT64_MAX);
        waited = result == 0;
    }
    kiln_graph_execution *execution = context->graph_execution;
    if (waited && execution) {
        // The GPU is done with this graph: its arena categories are free for any graph now.
        kiln_vector<kiln_transient_category *> &queued = execution->queued_categories[frame];
        uint32_t kept = 0;
        // The queue is filtered in place; kept never passes i, so no unread entry is overwritten.
        // With categories A, B, C where A and C belong to this graph, B moves to slot 0 and the
        // count becomes 1.
        for (uint32_t i = 0; i < kiln__vector_count(queued); ++i) {
            kiln_transient_category *category = queued[i];
            bool own = category->owners[frame] == graph;
            if (own) category->in_use = 0;
            else queued[kept++] = category;
        }
        if (queued) kiln__vector_header(queued)->count = kept;
        if (context->flags & KILN_CONTEXT_WINDOWLESS) kiln__cleanup_frame(context);
    }
    // Work the GPU has finished is released now; anything it may still use waits for the frame
    // to come round.
    if (graph->deferred_releases && graph->deferred_releases != &context->deferred_releases) {
        if (waited || result == 2) kiln__free_release_lists(context, graph->deferred_releases);
        else {
            // Handing over empties the current frame's lists, so the free that follows gives back
            // their storage without destroying what was just moved.
            kiln__hand_over_lists(context, graph->deferred_releases, frame);
            kiln__free_release_lists(context, graph->deferred_releases);
        }
    }
    // The device queues taken for the submission go back, so one-off work can run at once.
    kiln__release_context_queues(context);
    kiln__reset_frame_graph_builder();
    // Blocks are kept and only rewound. Memory handed out from this frame arena is invalid after
    // this point, as later allocations will overwrite it.
    for (kiln_linear_allocator *block = &context->frame_arenas[frame]; block; block = block->next) block->used = 0;
    return result;
}

//-----------------------------------------------------------------------------
// [SECTION] Command-list accessors
//-----------------------------------------------------------------------------

static kiln_resource_node *kiln__pass_resource(kiln_command_list *list, const char *name, bool inputs)
{
    // Lookups work only while a pass task is running, because current_pass is null at other times.
    // They see only the resources the pass itself declared.
    if (!list || !list->current_pass || !name) return nullptr;
    kiln_usage_map *map = inputs ? &list->current_pass->inputs : &list->current_pass->outputs;
    if (!map->usages) return nullptr;
    kiln_pass_usage *usage = kiln__find_usage(map, kiln__graph_name_hash(name));
    if (!usage || !usage->resource) return nullptr;
    kiln_resource_node *node = usage->resource;
    // A valid alias replaces the declared node, so callers get the resource that stands behind it.
    // A single step is followed, not a chain of aliases.
    if (node->alias && kiln__is_resource_node(node->alias)) return node->alias;
    return node;
}

kiln_resource_node *kiln_GetPassInputResource(kiln_command_list *list, const char *name)
{
    return kiln__pass_resource(list, name, true);
}

kiln_resource_node *kiln_GetPassOutputResource(kiln_command_list *list, const char *name)
{
    return kiln__pass_resource(list, name, false);
}

kiln_buffer *kiln_GetPassInputBuffer(kiln_command_list *list, const char *name)
{
    kiln_resource_node *node = kiln_GetPassInputResource(list, name);
    // Null covers both a name the pass did not declare and a node with no buffer set, so tasks
    // must test the result.
    return node ? node->buffer : nullptr;
}

kiln_buffer *kiln_GetPassOutputBuffer(kiln_command_list *list, const char *name)
{
    kiln_resource_node *node = kiln_GetPassOutputResource(list, name);
    return node ? node->buffer : nullptr;
}

kiln_buffer *kiln_GetResourceBuffer(kiln_resource_node *resource)
{
    return resource && (resource->kind & KILN_RESOURCE_BUFFER) ? resource->buffer : nullptr;
}

uint32_t kiln_IsBufferResourceReady(kiln_resource_node *resource)
{
    // Ready means that a buffer object is attached to the node. It says nothing about whether the
    // GPU has written its contents.
    return resource && (resource->kind & KILN_RESOURCE_BUFFER) && resource->buffer ? 1u : 0u;
}

uint32_t kiln_GetResourceWidth(kiln_resource_node *resource)
{
    return resource ? resource->image.info.width : 0;
}

uint32_t kiln_GetResourceHeight(kiln_resource_node *resource)
{
    return resource ? resource->image.info.height : 0;
}

uint32_t kiln_GetResourceMipLevels(kiln_resource_node *resource)
{
    return resource ? resource->image.info.mip_levels : 0;
}

void *kiln_GetResourceUserData(kiln_resource_node *resource)
{
    return resource ? resource->user_data : nullptr;
}

//-----------------------------------------------------------------------------
// [SECTION] Bindless indexes
//-----------------------------------------------------------------------------

static uint32_t kiln__binding_kind(uint32_t binding)
{
    // Bindings 5, 6 and 7 have their own descriptor kinds; any other number counts as a sampled
    // image.
    return binding == 5 ? KILN_DESCRIPTOR_STORAGE_BUFFER
                        : binding == 6 ? KILN_DESCRIPTOR_STORAGE_IMAGE
                                       : binding == 7 ? KILN_DESCRIPTOR_UNIFORM_BUFFER : KILN_DESCRIPTOR_SAMPLED_IMAGE;
}

// An index in the graph's bindless layout, queued for release with the graph's frame lists.
static uint32_t kiln__acquire_graph_index(kiln_command_list *list, uint32_t binding)
{
    kiln_frame_graph *graph = list->graph;
    auto *set = (kiln_bindless_set *)graph->bindless_layout;
    if (!set || binding >= KILN_BINDLESS_BINDING_COUNT) return KILN_NO_INDEX;
    // The search turns a binding number into a position among the set's pools. The release record
    // stores that position, not the binding, because kiln__release_bindless_index expects it.
    int32_t position = kiln__find_binding_pool(set, binding, kiln__binding_kind(binding));
    if (position < 0) return KILN_NO_INDEX;
    uint32_t index = kiln__pop_bindless_index(set, (uint32_t)position);
    if (index == KILN_NO_INDEX) return index;
    kiln_context *context = list->context;
    kiln_bindless_release release = {set, (uint32_t)position, index};
    kiln_deferred_releases *releases = graph->deferred_releases ? graph->deferred_releases : &context->deferred_releases;
    if (!kiln__vector_push(context->allocator,
                           kiln__release_list<kiln_bindless_release>(releases, KILN_RELEASE_BINDLESS,
                                                                     context->frame_in_flight),
                           release)) {
        // An index that cannot be queued for release would never be given back, so it is returned
        // at once and the caller is told there is none.
        kiln__release_bindless_index(set, (uint32_t)position, index);
        return KILN_NO_INDEX;
    }
    return index;
}

// The descriptor set record the descriptor writes take.
static void *kiln__graph_set(kiln_frame_graph *graph)
{
    return graph->bindless_set;
}

uint32_t kiln_GetTransientBufferBindlessIndex(kiln_command_list *list, kiln_resource_node *resource)
{
    if (!list || !list->graph || !resource) return KILN_NO_INDEX;
    // All versions of a resource use the first version's record, so asking through a different
    // version returns the same index and writes no second descriptor.
    resource = kiln__first_version(resource);
    // A buffer remembers its index in slot 0, although its descriptor is written to binding 5.
    // Repeated calls in one execution are answered from here.
    if (resource->bindless_indexes[0] != KILN_NO_INDEX) return resource->bindless_indexes[0];
    uint32_t index = kiln__acquire_graph_index(list, 5);
    if (index == KILN_NO_INDEX) return index;
    list->device->ops->write_storage_buffer_descriptor(list->device, 5, index, resource->buffer,
                                                       kiln__graph_set(list->graph));
    resource->bindless_indexes[0] = index;
    return index;
}

uint32_t kiln_GetTransientImageBindlessIndex(kiln_command_list *list, kiln_resource_node *resource, uint32_t binding)
{
    if (!list || !list->graph || !resource || binding >= KILN_BINDLESS_BINDING_COUNT) return KILN_NO_INDEX;
    resource = kiln__first_version(resource);
    // One index is remembered per binding, so an image can hold a sampled index and a storage
    // index at the same time.
    if (resource->bindless_indexes[binding] != KILN_NO_INDEX) return resource->bindless_indexes[binding];
    uint32_t index = kiln__acquire_graph_index(list, binding);
    if (index == KILN_NO_INDEX) return index;
    list->device->ops->write_image_descriptor(list->device, binding, index,
                                              binding == 6 ? KILN_DESCRIPTOR_STORAGE_IMAGE
                                                           : KILN_DESCRIPTOR_SAMPLED_IMAGE,
                                              kiln__node_image(resource), resource->image_view, nullptr,
                                              kiln__graph_set(list->graph));
    resource->bindless_indexes[binding] = index;
    return index;
}

// Returns one index per mip level, with element m for level m. The array lives in the builder's
// arena and is dropped from the node after execution, so a task must not keep the pointer for a
// later frame.
uint32_t *kiln_GetMipBindlessIndexes(kiln_command_list *list, kiln_resource_node *resource, uint32_t binding)
{
    if (!list || !list->graph || !resource || binding >= KILN_BINDLESS_BINDING_COUNT) return nullptr;
    resource = kiln__first_version(resource);
    if (resource->mips && kiln__array_count(resource->mips->mip_indexes[binding]))
        return resource->mips->mip_indexes[binding];
    kiln_frame_graph_builder *builder = kiln__get_frame_graph_builder();
    kiln_device *device = list->device;
    if (!builder || !builder->arena) return nullptr;
    // Zeroed memory means no views and empty index arrays for every binding. The arena owns the
    // record, so nothing frees it separately.
    if (!resource->mips) {
        auto *mips = (kiln_resource_mips *)kiln__linear_allocate(builder->arena, sizeof(kiln_resource_mips));
        if (!mips) return nullptr;
        memset(mips, 0, sizeof(*mips));
        resource->mips = mips;
    }
    kiln_resource_mips *mips = resource->mips;
    // The views are made once and shared by all bindings: asking for storage indexes after sampled
    // ones adds descriptors, not views. kiln__retire_graph_views queues them for release.
    if (!mips->mip_views) {
        kiln_image *image = kiln__node_image(resource);
        mips->mip_views = device->ops->create_image_view_array(
            device, image, kiln__transient_view_type(&image->info), 0,
            image->info.layer_count ? image->info.layer_count : 1, builder->arena);
        if (!mips->mip_views) return nullptr;
    }
    kiln_image_view_array *views = mips->mip_views;
    for (uint32_t mip = 0; mip < views->count; ++mip) {
        // A 10-level image takes 10 indexes. They are popped one at a time and need not be
        // consecutive, so a shader must be given each one and not a base plus the level.
        uint32_t index = kiln__acquire_graph_index(list, binding);
        if (index == KILN_NO_INDEX) return nullptr;
        if (!kiln__array_push(builder->arena, mips->mip_indexes[binding], index, 16)) return nullptr;
        // The descriptor names the mip's own view, so a shader writes or reads that level alone.
        kiln_image_view view{};
        view.id = KILN_OBJECT_ID(KILN_OBJECT_IMAGE_VIEW);
        view.image = views->views[mip].image;
        view.handle = views->views[mip].handle;
        // The handle is reached through a pointer that may be null, in which case the view is
        // written as VK_NULL_HANDLE.
        view.view = views->views[mip].handle ? *views->views[mip].handle : VK_NULL_HANDLE;
        device->ops->write_image_descriptor(device, binding, index,
                                            binding == 6 ? KILN_DESCRIPTOR_STORAGE_IMAGE
                                                         : KILN_DESCRIPTOR_SAMPLED_IMAGE,
                                            views->views[mip].image, &view, nullptr, kiln__graph_set(list->graph));
    }
    return mips->mip_indexes[binding];
}

//-----------------------------------------------------------------------------
// [SECTION] Frame and context clean-up
//-----------------------------------------------------------------------------

void kiln__cleanup_graph_frame(kiln_context *context, uint32_t frame)
{
    // Runs when a frame in flight is about to be reused, so the GPU must have finished its
    // previous use. This is where categories queued by kiln__queue_graph_categories become free
    // for other graphs.
    frame &= 1;
    kiln__release_frame_lists(context, &context->deferred_releases, frame);
    kiln_graph_execution *execution = context->graph_execution;
    if (!execution) return;
    kiln_vector<kiln_transient_category *> &queued = execution->queued_categories[frame];
    for (uint32_t i = 0; i < kiln__vector_count(queued); ++i) queued[i]->in_use = 0;
    if (queued) kiln__vector_header(queued)->count = 0;
}

void kiln__cleanup_graph_execution(kiln_context *context)
{
    // Flushing comes first because releasing cached graphs can push images, views and categories
    // onto the lists freed below. In the reverse order those entries would be left behind. The GPU
    // must be idle, as both frames are destroyed at once.
    kiln__flush_cached_frame_graphs(context);
    kiln_frame_graph_cache *cache = &context->graph_cache;
    kiln__vector_release(context->allocator, cache->pairs);
    kiln__vector_release(context->allocator, cache->entries);
    kiln__vector_release(context->allocator, cache->free_indexes);
    kiln__free_release_lists(context, &context->deferred_releases);
    kiln_graph_execution *execution = context->graph_execution;
    if (!execution) return;
    kiln_device *device = context->device;
    // This vector owns the categories. The queues of each frame hold pointers to the same records,
    // so only their storage is released afterwards.
    for (uint32_t i = 0; i < kiln__vector_count(execution->categories); ++i) {
        kiln_transient_category *category = execution->categories[i];
        // Arenas go after the release lists, so images placed in them have already been destroyed.
        for (uint32_t frame = 0; frame < 2; ++frame)
            if (category->arenas[frame]) device->ops->destroy_transient_arena(device, context, category->arenas[frame]);
        kiln__allocator_free(context->allocator, category);
    }
    kiln__vector_release(context->allocator, execution->categories);
    for (uint32_t frame = 0; frame < 2; ++frame) {
        kiln__vk_release_fallback_frame(context, frame);
        kiln__vector_release(context->allocator, execution->queued_categories[frame]);
        kiln__vector_release(context->allocator, execution->framebuffers[frame]);
        kiln__vector_release(context->allocator, execution->framebuffer_views[frame]);
    }
    if (execution->swapchain_views) kiln__allocator_free(context->allocator, execution->swapchain_views);
    kiln__allocator_free(context->allocator, execution);
    // A later call to kiln__graph_execution would see null and build new state instead of using
    // freed memory.
    context->graph_execution = nullptr;
}

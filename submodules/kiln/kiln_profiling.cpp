// kiln_profiling.cpp - CPU and GPU profile zones, their running statistics and the debug overlay.
//
// Index:
//   [SECTION] Set-up and clean-up
//   [SECTION] Statistics
//   [SECTION] CPU zones
//   [SECTION] GPU zones
//   [SECTION] Overlay geometry
//   [SECTION] Overlay tables
//   [SECTION] Drawing the overlay
//
// Everything runs on the rendering thread. Zones cost a clock read at each end and never
// allocate; overflow of any table is skipped silently.

#include "kiln_overlay_internal.h"
#include "kiln_internal.h"
#include "kiln_vulkan.h"

#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

// Nanoseconds on the monotonic clock, which setting the wall clock does not move, so the
// difference of two calls can be used as a duration. The seconds are widened before the
// multiplication so that it is done in 64 bits.
static int64_t now_ns()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

// Null when the object is not a context or when kiln__init_profiling allocated nothing for it.
// Callers take either as profiling being off and return early, so zones may stay in code that runs
// without it.
static kiln_profiling *profiling_of(const kiln_context *context)
{
    return kiln_IsObjectOfType(context, KILN_OBJECT_CONTEXT) ? context->profiling : nullptr;
}

//-----------------------------------------------------------------------------
// [SECTION] Set-up and clean-up
//-----------------------------------------------------------------------------

static bool build_overlay_pipeline(kiln_context *context, kiln_debug_overlay *overlay)
{
    kiln_device *device = context->device;
    device->ops->debug_overlay_vertex_shader(&overlay->shaders[0], device);
    device->ops->debug_overlay_fragment_shader(&overlay->shaders[1], device);
    if (!kiln_ResolveHandleIfSet(overlay->shaders[0]) || !kiln_ResolveHandleIfSet(overlay->shaders[1])) return false;
    kiln_pipeline_template *t = kiln_CreatePipelineTemplate(device, KILN_OVERLAY_PIPELINE_NAME);
    if (!t) return false;
    kiln_vertex_binding binding;
    kiln_AddVertexInputBindingDescription(&binding, t, 0, sizeof(kiln_overlay_vertex), 0);
    // The offsets mirror the layout of kiln_overlay_vertex: position at 0, texture coordinates at
    // 8, colour at 16, glyph at 20. A change to that struct has to be made here as well, or the
    // shaders read the wrong bytes.
    kiln_AddVertexAttribute(t, 0, 0, 103, 0);  // two floats
    kiln_AddVertexAttribute(t, 0, 1, 103, 8);
    kiln_AddVertexAttribute(t, 0, 2, 37, 16);  // four normalised bytes
    kiln_AddVertexAttribute(t, 0, 3, 98, 20);  // one u32
    kiln_SetPipelineTopology(t, 3);
    kiln_SetPipelineBlend(t, kiln_AlphaBlendState());
    kiln_SetPipelineDepthTest(t, 0, 0);
    kiln_SetPipelineShaders(t, overlay->shaders[0], overlay->shaders[1]);
    kiln_SetPipelineLayout(t, device->resources->global_pipeline_layout);
    overlay->pipeline_template = t;
    return true;
}

// With none of the three flags set this succeeds and leaves context->profiling alone. A false
// return can leave part of the state built; it hangs on the context, where kiln__cleanup_profiling
// finds it.
bool kiln__init_profiling(kiln_context *context)
{
    uint32_t info = context->info.flags;
    if (!(info & (KILN_CONTEXT_INFO_DEBUG_OVERLAY | KILN_CONTEXT_INFO_GPU_TIMESTAMPS | KILN_CONTEXT_INFO_CPU_PROFILING)))
        return true;
    auto *p = (kiln_profiling *)kiln__allocator_allocate_or_grow(context->allocator, sizeof(kiln_profiling));
    if (!p) return false;
    // Zeroing is what makes a partial set-up releasable: the clean-up tests each handle before
    // freeing it. It also gives the counts, stacks and statistics their empty starting state.
    memset(p, 0, sizeof(*p));
    context->profiling = p;
    kiln_device *device = context->device;

    if (info & KILN_CONTEXT_INFO_DEBUG_OVERLAY) {
        // One pair of buffers for each frame in flight, so that writing this frame's geometry does
        // not overwrite what the GPU may still be reading for the previous one.
        for (uint32_t f = 0; f < KILN_FRAMES_IN_FLIGHT; ++f) {
            p->overlay.index_buffers[f] = kiln_CreateStagingBuffer(device, KILN_OVERLAY_INDEX_BUFFER_SIZE, nullptr);
            p->overlay.vertex_buffers[f] = kiln_CreateStagingBuffer(device, KILN_OVERLAY_VERTEX_BUFFER_SIZE, nullptr);
            if (!p->overlay.index_buffers[f] || !p->overlay.vertex_buffers[f]) return false;
        }
    }
    if (info & KILN_CONTEXT_INFO_GPU_TIMESTAMPS) {
        kiln_gpu_profile &gpu = p->gpu;
        gpu.query_capacity = KILN_GPU_QUERY_CAPACITY;
        gpu.smoothing = 0.1f;
        // A failed query pool is not an error: the context comes up with GPU zones off, because
        // both enabled and the context flag stay unset.
        if (device->ops->create_query_pool(context, &gpu)) {
            gpu.enabled = 1;
            context->flags |= KILN_CONTEXT_GPU_TIMESTAMPS;
        }
    }
    if (info & KILN_CONTEXT_INFO_CPU_PROFILING) {
        p->cpu.recording = 1;
        p->cpu.smoothing = 0.1f;
        context->flags |= KILN_CONTEXT_CPU_PROFILING;
    }
    if (info & KILN_CONTEXT_INFO_DEBUG_OVERLAY) {
        context->flags |= KILN_CONTEXT_DEBUG_OVERLAY;
        if (!build_overlay_pipeline(context, &p->overlay)) return false;
    }
    return true;
}

// Accepts a null context, one without profiling and one whose set-up stopped half way. Clearing
// the pointer and the flags at the end makes a second call do nothing and turns later zone calls
// into no-ops.
void kiln__cleanup_profiling(kiln_context *context)
{
    kiln_profiling *p = context ? context->profiling : nullptr;
    if (!p) return;
    if (p->gpu.query_pool) context->device->ops->destroy_query_pool(&p->gpu);
    kiln_debug_overlay &o = p->overlay;
    for (uint32_t f = 0; f < KILN_FRAMES_IN_FLIGHT; ++f) {
        if (o.vertex_buffers[f]) kiln_FreeBufferNow(o.vertex_buffers[f]);
        if (o.index_buffers[f]) kiln_FreeBufferNow(o.index_buffers[f]);
    }
    if (o.pipeline_template) kiln_FreePipelineTemplate(o.pipeline_template);
    for (kiln_shader_handle &s : o.shaders)
        if (kiln_ResolveHandleIfSet(s)) kiln_FreeShader(s);
    kiln__vector_release(context->allocator, o.vertices);
    kiln__vector_release(context->allocator, o.indices);
    kiln__allocator_free(context->allocator, p);
    context->profiling = nullptr;
    context->flags &= ~(KILN_CONTEXT_GPU_TIMESTAMPS | KILN_CONTEXT_CPU_PROFILING | KILN_CONTEXT_DEBUG_OVERLAY);
}

//-----------------------------------------------------------------------------
// [SECTION] Statistics
//-----------------------------------------------------------------------------

static bool same_zone(const kiln_profile_stat &entry, const kiln_profile_zone &zone)
{
    // Depth is part of the identity, so one name used at two nesting levels gets two rows. The
    // queue type is not: it is simply refreshed on a match.
    return entry.depth == zone.depth && strncmp(entry.name, zone.name, KILN_PROFILE_NAME_SIZE) == 0;
}

// Folds one frame's zones into the running statistics in three passes: match or add an entry for
// each zone, drop the entries no zone matched, then sort the rest into the frame's order. A zone
// missing from one frame loses its history and starts afresh when it returns.
void kiln__update_profile_stats(kiln_profile_stats *stats, const kiln_profile_zone *zones, uint32_t count,
                                float smoothing)
{
    const double c = smoothing;
    // The seen mark lets an entry match once per update. Two zones with the same name and depth
    // therefore take two entries, the first found for the first zone and the next for the second,
    // instead of being merged.
    for (uint32_t e = 0; e < stats->count; ++e) stats->entries[e].seen = 0;
    for (uint32_t z = 0; z < count; ++z) {
        const kiln_profile_zone &zone = zones[z];
        double x = zone.elapsed;
        kiln_profile_stat *match = nullptr;
        for (uint32_t e = 0; e < stats->count && !match; ++e)
            if (!stats->entries[e].seen && same_zone(stats->entries[e], zone)) match = &stats->entries[e];
        if (match) {
            // Exponential moving average. With c = 0.1, a mean of 100 and a new time of 200, the
            // mean becomes 110. The deviation is then taken from that new mean, 90, so a variance
            // of 0 becomes 0.1 * 8100 = 810.
            match->mean = (1.0 - c) * match->mean + c * x;
            double d = x - match->mean;
            match->variance = (1.0 - c) * match->variance + c * d * d;
        } else {
            // A full table gives its last entry to the newcomer.
            match = &stats->entries[stats->count < KILN_PROFILE_CAPACITY ? stats->count++ : KILN_PROFILE_CAPACITY - 1];
            memcpy(match->name, zone.name, KILN_PROFILE_NAME_SIZE);
            match->mean = x;
            match->variance = 0.0;
            match->depth = zone.depth;
        }
        match->queue_type = zone.queue_type;
        match->seen = 1;
    }
    uint32_t kept = 0;
    for (uint32_t e = 0; e < stats->count; ++e)
        if (stats->entries[e].seen) {
            // Compacts in place. kept never passes e, so no entry is overwritten before it has
            // been looked at.
            if (kept != e) stats->entries[kept] = stats->entries[e];
            ++kept;
        }
    stats->count = kept;
    // In the frame's order, so the tables read like the frame's nesting.
    for (uint32_t k = 0; k < count && k < stats->count; ++k) {
        // Slots before k are already settled, so the search starts at k and swaps the match into
        // place. A zone whose entry was given away in a full table finds nothing and leaves slot k
        // as it is.
        for (uint32_t e = k; e < stats->count; ++e) {
            if (!same_zone(stats->entries[e], zones[k])) continue;
            if (e != k) {
                kiln_profile_stat swap = stats->entries[k];
                stats->entries[k] = stats->entries[e];
                stats->entries[e] = swap;
            }
            break;
        }
    }
}

static double smooth_total(double smoothed, double total, float c)
{
    // Zero stands for no history yet, so the first total is taken whole instead of creeping up
    // from 0: a first total of 500 with c = 0.1 shows as 500, not 50.
    return smoothed == 0.0 ? total : (1.0 - c) * smoothed + c * total;
}

//-----------------------------------------------------------------------------
// [SECTION] CPU zones
//-----------------------------------------------------------------------------

// Plain names skip the formatter: most zones have nothing to format.
static void format_name(char (&name)[KILN_PROFILE_NAME_SIZE], const char *format, va_list args)
{
    if (!format) format = "";
    if (!strchr(format, '%')) {
        // Cut to leave room for the terminator. The copy stops at the end of the string, so the
        // bytes of name after the terminator keep their old contents; comparisons must stop there
        // too, as same_zone does.
        size_t n = strnlen(format, KILN_PROFILE_NAME_SIZE - 1);
        memcpy(name, format, n);
        name[n] = 0;
        return;
    }
    vsnprintf(name, sizeof(name), format, args);
}

// A refused open is counted, so that its close pops nothing and every other zone keeps its
// own close; opens inside a refused zone are refused too, so the count unwinds in order.
static void begin_cpu_zone(kiln_context *context, const char *format, va_list args)
{
    kiln_profiling *p = profiling_of(context);
    if (!p || !p->cpu.recording) return;
    kiln_cpu_profile &cpu = p->cpu;
    if (cpu.zone_count >= KILN_PROFILE_CAPACITY || cpu.depth >= KILN_PROFILE_STACK) {
        ++cpu.skipped;
        return;
    }
    // Zones are stored in the order they open, a parent before its children, and stay there after
    // closing. The statistics rely on this order to lay out their rows.
    kiln_profile_zone &zone = cpu.zones[cpu.zone_count];
    format_name(zone.name, format, args);
    zone.elapsed = 0.0;
    zone.queue_type = 0;
    zone.depth = cpu.depth + 1;
    // open_zones and starts are parallel stacks indexed by depth: which zone is open at that
    // level, and when it began. The clock is read last so that formatting the name is not charged
    // to the zone.
    cpu.open_zones[cpu.depth] = cpu.zone_count++;
    cpu.starts[cpu.depth++] = now_ns();
}

void kiln_BeginCpuProfileZone(kiln_context *context, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    begin_cpu_zone(context, format, args);
    va_end(args);
}

// Opens a zone just as kiln_BeginCpuProfileZone does and keeps the context in the object. Both go
// through the va_list form because a variadic function cannot hand its arguments on to another
// one.
kiln_cpu_zone_scope::kiln_cpu_zone_scope(kiln_context *context, const char *format, ...) : context(context)
{
    va_list args;
    va_start(args, format);
    begin_cpu_zone(context, format, args);
    va_end(args);
}

void kiln_EndCpuProfileZone(kiln_context *context)
{
    kiln_profiling *p = profiling_of(context);
    if (!p || !p->cpu.recording) return;
    kiln_cpu_profile &cpu = p->cpu;
    // Refused opens are the innermost ones, so their closes arrive first and use up the count
    // before a real zone is popped.
    if (cpu.skipped) {
        --cpu.skipped;
        return;
    }
    if (!cpu.depth) return;
    --cpu.depth;
    // Stored in microseconds, the unit of all the times in the tables: 3500000 ns becomes 3500.
    cpu.zones[cpu.open_zones[cpu.depth]].elapsed = (double)(now_ns() - cpu.starts[cpu.depth]) / 1000.0;
}

// Ends the frame for CPU zones: closes what is still open, keeps a copy of the zones, updates the
// statistics and empties the list. It must run between frames, since a zone open across it is cut
// short here and its own close then finds nothing or pops a newer zone.
void kiln__update_cpu_profile(kiln_context *context)
{
    kiln_profiling *p = profiling_of(context);
    if (!p || !p->cpu.recording) return;
    kiln_cpu_profile &cpu = p->cpu;
    // Has to come before the loop, as kiln_EndCpuProfileZone would otherwise spend its calls on
    // the refused zones first.
    cpu.skipped = 0;
    while (cpu.depth) kiln_EndCpuProfileZone(context);
    memcpy(cpu.last_frame, cpu.zones, cpu.zone_count * sizeof(kiln_profile_zone));
    cpu.last_frame_count = cpu.zone_count;
    uint32_t smallest = UINT32_MAX;
    for (uint32_t z = 0; z < cpu.zone_count; ++z)
        if (cpu.zones[z].depth < smallest) smallest = cpu.zones[z].depth;
    // Only the outermost zones are summed, because their times already contain those of the zones
    // nested in them. An outer zone of 900 us with an inner one of 400 us gives 900, not 1300.
    cpu.frame_total = 0.0;
    for (uint32_t z = 0; z < cpu.zone_count; ++z)
        if (cpu.zones[z].depth == smallest && cpu.zones[z].elapsed > 0.0) cpu.frame_total += cpu.zones[z].elapsed;
    kiln__update_profile_stats(&cpu.stats, cpu.zones, cpu.zone_count, cpu.smoothing);
    cpu.smoothed_total = smooth_total(cpu.smoothed_total, cpu.frame_total, cpu.smoothing);
    cpu.zone_count = 0;
    cpu.depth = 0;
}

//-----------------------------------------------------------------------------
// [SECTION] GPU zones
//-----------------------------------------------------------------------------

static kiln_gpu_profile *gpu_profile_of(kiln_command_list *list)
{
    // The list carries the profile itself, so a list without one records no GPU zones even when
    // the context has timestamps on.
    if (!list || !list->gpu_timestamps) return nullptr;
    auto *gpu = (kiln_gpu_profile *)list->gpu_timestamps;
    return gpu->enabled && gpu->query_pool ? gpu : nullptr;
}

// Takes the next pair of queries: an even one for the start and the following odd one for the end,
// with the label at half the index. Query 6 starts a zone, 7 ends it, and its name is in label 3.
// The caller must have checked that two queries are left.
static void begin_gpu_zone(kiln_command_list *list, kiln_gpu_profile *gpu, const char *name, uint32_t queue_type,
                           uint32_t depth)
{
    uint32_t frame = list->context->frame_in_flight;
    uint32_t q = gpu->query_counts[frame];
    list->device->ops->write_timestamp(list, gpu, frame, q, 0);
    kiln_profile_zone &label = gpu->labels[frame][q / 2];
    // The name goes through \"%s\" because a group name comes from outside and may itself contain
    // a percent sign.
    snprintf(label.name, sizeof(label.name), "%s", name);
    label.elapsed = 0.0;
    label.queue_type = queue_type;
    label.depth = depth;
    gpu->query_counts[frame] = q + 2;
}

void kiln_BeginGpuProfileZone(kiln_command_list *list, const char *format, ...)
{
    kiln_gpu_profile *gpu = gpu_profile_of(list);
    if (!gpu) return;
    uint32_t frame = list->context->frame_in_flight;
    // A refused zone writes nothing and its end pops nothing (see begin_cpu_zone).
    if (gpu->query_counts[frame] + 2 > gpu->query_capacity || gpu->stack_depth >= KILN_GPU_ZONE_STACK) {
        ++gpu->skipped;
        return;
    }
    char name[KILN_PROFILE_NAME_SIZE];
    va_list args;
    va_start(args, format);
    format_name(name, format, args);
    va_end(args);
    // The stack holds the start query, from which the end finds its own as q + 1. It is pushed
    // before begin_gpu_zone so that the depth passed is already 1 for an outermost zone; depth 0
    // is left to the group zones.
    gpu->stack[gpu->stack_depth++] = gpu->query_counts[frame];
    begin_gpu_zone(list, gpu, name, 0, gpu->stack_depth);
}

void kiln_EndGpuProfileZone(kiln_command_list *list)
{
    kiln_gpu_profile *gpu = gpu_profile_of(list);
    if (!gpu) return;
    if (gpu->skipped) {
        --gpu->skipped;
        return;
    }
    if (!gpu->stack_depth) return;
    uint32_t q = gpu->stack[--gpu->stack_depth];
    list->device->ops->write_timestamp(list, gpu, list->context->frame_in_flight, q + 1, 1);
}

// A group zone stays off the stack: the caller keeps the returned query and passes it to
// kiln__end_group_gpu_zone. KILN_NO_INDEX means that nothing was opened, and the end accepts it
// and does nothing.
uint32_t kiln__begin_group_gpu_zone(kiln_command_list *list, const char *name, uint32_t queue_type)
{
    kiln_gpu_profile *gpu = gpu_profile_of(list);
    if (!gpu) return KILN_NO_INDEX;
    uint32_t frame = list->context->frame_in_flight;
    uint32_t q = gpu->query_counts[frame];
    if (q + 2 > gpu->query_capacity) return KILN_NO_INDEX;
    begin_gpu_zone(list, gpu, name ? name : "unknown", queue_type, 0);
    return q;
}

void kiln__end_group_gpu_zone(kiln_command_list *list, uint32_t query)
{
    kiln_gpu_profile *gpu = gpu_profile_of(list);
    if (!gpu || query == KILN_NO_INDEX) return;
    list->device->ops->write_timestamp(list, gpu, list->context->frame_in_flight, query + 1, 1);
}

// Records how deep the CPU and GPU zone stacks are, so that kiln__close_zones_to can later close
// whatever was opened since and left open, without touching the zones that were open before.
kiln_zone_mark kiln__mark_zones(kiln_command_list *list)
{
    kiln_zone_mark mark{};
    kiln_profiling *p = list ? profiling_of(list->context) : nullptr;
    if (p) mark.cpu_depth = p->cpu.depth, mark.cpu_skipped = p->cpu.skipped;
    if (kiln_gpu_profile *gpu = gpu_profile_of(list)) {
        mark.gpu_depth = gpu->stack_depth;
        mark.gpu_skipped = gpu->skipped;
    }
    return mark;
}

void kiln__close_zones_to(kiln_command_list *list, kiln_zone_mark mark)
{
    kiln_profiling *p = list ? profiling_of(list->context) : nullptr;
    // Refused zones go first, since each call to end takes from that count before it pops the
    // stack. The calls write real end times, so the zones closed here still show a duration.
    if (p && p->cpu.recording) {
        while (p->cpu.skipped > mark.cpu_skipped) kiln_EndCpuProfileZone(list->context);
        while (p->cpu.depth > mark.cpu_depth) kiln_EndCpuProfileZone(list->context);
    }
    if (kiln_gpu_profile *gpu = gpu_profile_of(list)) {
        // Refused GPU zones own no queries, so the count can be set back directly; the zones that
        // were really opened still need their end timestamps written.
        if (gpu->skipped > mark.gpu_skipped) gpu->skipped = mark.gpu_skipped;
        while (gpu->stack_depth > mark.gpu_depth) kiln_EndGpuProfileZone(list);
    }
}

// The number of queries used so far in the current frame. Passed back to kiln__gpu_query_rollback,
// it drops the queries handed out after this point.
uint32_t kiln__gpu_query_mark(kiln_context *context)
{
    kiln_profiling *p = profiling_of(context);
    return p ? p->gpu.query_counts[context->frame_in_flight & 1] : 0;
}

void kiln__gpu_query_rollback(kiln_context *context, uint32_t mark, bool device_idle)
{
    kiln_profiling *p = profiling_of(context);
    if (!p || !p->gpu.query_pool) return;
    kiln_gpu_profile &gpu = p->gpu;
    uint32_t frame = context->frame_in_flight & 1;
    // Queries that ran are available and may not be written again unreset; with the device
    // idle the whole frame's queries can be reset, otherwise only the unsubmitted ones are
    // dropped (they never ran, so they can be written again).
    if (device_idle) {
        context->device->ops->reset_query_pool(&gpu, frame);
        gpu.query_counts[frame] = 0;
    } else if (mark < gpu.query_counts[frame]) {
        gpu.query_counts[frame] = mark;
    }
    // Zones still open may belong to the dropped queries, so the stack is emptied in both cases;
    // an end that comes later then does nothing.
    gpu.stack_depth = 0;
    gpu.skipped = 0;
}

// Reads the other frame slot and clears the current one for new zones. With frame_in_flight at 1,
// slot 0 is read and slot 1 is reset, so the figures lag behind the frame being recorded. It must
// therefore run before that frame opens its first GPU zone.
void kiln__update_gpu_profile(kiln_context *context)
{
    kiln_profiling *p = profiling_of(context);
    if (!p || !p->gpu.enabled || !p->gpu.query_pool) return;
    kiln_gpu_profile &gpu = p->gpu;
    kiln_ops *ops = context->device->ops;
    uint32_t read = context->frame_in_flight ^ 1u;
    uint32_t n = gpu.query_counts[read];
    gpu.resolved_count = 0;
    gpu.total = 0.0;
    // When the results cannot be had, resolved_count stays 0 and the statistics are not touched,
    // so the table keeps its last values instead of emptying.
    if (n && ops->get_query_results(&gpu, read, n)) {
        const uint64_t *t = gpu.results[read];
        uint64_t earliest = UINT64_MAX, latest = 0;
        for (uint32_t z = 0; z < n / 2; ++z) {
            uint64_t begin = t[2 * z], end = t[2 * z + 1];
            kiln_profile_zone &zone = gpu.resolved[z];
            zone = gpu.labels[read][z];
            // The period is nanoseconds per tick: at a period of 10, a difference of 250 ticks is
            // 2500 ns, stored as 2.5 us. An end not after its start counts as 0, which also keeps
            // the unsigned subtraction from wrapping.
            zone.elapsed = end > begin ? (double)gpu.timestamp_period * (double)(end - begin) / 1000.0 : 0.0;
            if (begin < earliest) earliest = begin;
            if (end > latest) latest = end;
        }
        gpu.resolved_count = n / 2;
        // The span from the first start to the last end, not a sum, so zones that overlap or nest
        // are not counted twice, while idle gaps between them are included. Zones at ticks 0-100
        // and 50-180 give 180 ticks.
        gpu.total = latest > earliest ? (double)gpu.timestamp_period * (double)(latest - earliest) / 1000.0 : 0.0;
    }
    if (gpu.resolved_count) {
        kiln__update_profile_stats(&gpu.stats, gpu.resolved, gpu.resolved_count, gpu.smoothing);
        gpu.smoothed_total = smooth_total(gpu.smoothed_total, gpu.total, gpu.smoothing);
    }
    uint32_t current = context->frame_in_flight;
    // Queries have to be reset before they can be written again. The count goes to 0 along with
    // them so that new zones start at query 0.
    ops->reset_query_pool(&gpu, current);
    gpu.query_counts[current] = 0;
    gpu.stack_depth = 0;
    gpu.skipped = 0;
}

//-----------------------------------------------------------------------------
// [SECTION] Overlay geometry
//-----------------------------------------------------------------------------

static kiln_debug_overlay *overlay_of(kiln_context *context)
{
    kiln_profiling *p = profiling_of(context);
    return p && (context->flags & KILN_CONTEXT_DEBUG_OVERLAY) ? &p->overlay : nullptr;
}

// One quad; dropped whole when the frame's buffers could not hold it.
static void add_quad(kiln_context *context, kiln_debug_overlay *o, const kiln_overlay_vertex (&v)[4])
{
    if (o->vertex_count + 4 > KILN_OVERLAY_MAX_VERTICES || o->index_count + 6 > KILN_OVERLAY_MAX_INDICES) return;
    uint32_t base = o->vertex_count;
    for (const kiln_overlay_vertex &vertex : v)
        if (!kiln__vector_push(context->allocator, o->vertices, vertex)) return;
    const uint32_t indices[6] = {base, base + 1, base + 2, base + 2, base + 3, base};
    for (uint32_t i : indices)
        if (!kiln__vector_push(context->allocator, o->indices, i)) {
            // Undoes a half-added quad: the vertices and indices already pushed are cut off again,
            // which matches vertex_count and index_count because those are raised only after
            // everything has succeeded.
            kiln__vector_header(o->vertices)->count = base;
            kiln__vector_header(o->indices)->count = o->index_count;
            return;
        }
    o->vertex_count += 4;
    o->index_count += 6;
}

void kiln__overlay_rect(kiln_context *context, float x, float y, float width, float height, uint32_t colour)
{
    kiln_debug_overlay *o = overlay_of(context);
    if (!o) return;
    const uint32_t g = KILN_OVERLAY_GLYPH_BLOCK;
    add_quad(context, o, {{x, y, 0, 0, colour, g}, {x + width, y, 1, 0, colour, g},
                          {x + width, y + height, 1, 1, colour, g}, {x, y + height, 0, 1, colour, g}});
}

// Draws in cells of 8 by 8 pixels and returns the position of the terminating zero, also when the
// overlay is off. A null text comes back as null.
const char *kiln__overlay_text(kiln_context *context, const char *text, float x, float y, uint32_t colour)
{
    if (!text) return text;
    kiln_debug_overlay *o = overlay_of(context);
    if (!o) return text + strlen(text);
    float cx = x, cy = y;
    const char *c = text;
    for (; *c; ++c) {
        if (*c == '\n') {
            cx = x;
            cy += 8.0f;
            continue;
        }
        unsigned char ch = (unsigned char)*c;
        // Glyphs are numbered from the space, so 'A' (65) is glyph 33. A byte outside 32 to 127 is
        // drawn as '?', which means that a character of several UTF-8 bytes shows as several
        // question marks.
        uint32_t glyph = ch >= 32 && ch <= 127 ? ch - 32u : (uint32_t)('?' - 32);
        add_quad(context, o, {{cx, cy, 1, 0, colour, glyph}, {cx + 8, cy, 0, 0, colour, glyph},
                              {cx + 8, cy + 8, 0, 1, colour, glyph}, {cx, cy + 8, 1, 1, colour, glyph}});
        cx += 8.0f;
    }
    return c;
}

void kiln__overlay_printf(kiln_context *context, float x, float y, uint32_t colour, const char *format, ...)
{
    // Checked before formatting so that a context without the overlay does not pay for it. Text
    // longer than 1023 characters is cut.
    if (!overlay_of(context) || !format) return;
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    kiln__overlay_text(context, text, x, y, colour);
}

//-----------------------------------------------------------------------------
// [SECTION] Overlay tables
//-----------------------------------------------------------------------------

const char *kiln__profile_verdict(double cpu_total, double gpu_total, uint32_t *colour)
{
    // One side has to exceed the other by more than a fifth to be named. Against a CPU total of
    // 10, a GPU total of 13 passes the limit of 12, while 11.5 counts as balanced. Two zero totals
    // are balanced too.
    uint32_t c = 0xFF44CC44u;
    const char *verdict = KILN_MSG_VERDICT_BALANCED;
    if (gpu_total > 1.2 * cpu_total) verdict = KILN_MSG_VERDICT_GPU, c = 0xFFCC8844u;
    else if (cpu_total > 1.2 * gpu_total) verdict = KILN_MSG_VERDICT_CPU, c = 0xFFCCAA44u;
    if (colour) *colour = c;
    return verdict;
}

static void print_time(kiln_context *context, float x, float y, uint32_t colour, double us)
{
    // Both forms pad the number to seven characters, so with fixed-width glyphs the column stays
    // aligned when a row changes unit.
    if (us >= 1000.0) kiln__overlay_printf(context, x, y, colour, "%7.2fms", us / 1000.0);
    else kiln__overlay_printf(context, x, y, colour, "%7.1fus", us);
}

// The standard deviation relative to the mean, capped at 1. A mean of 200 with a variance of 2500
// gives 50 / 200 = 0.25. Means near zero return 0 to avoid the division.
static double jitter(const kiln_profile_stat &e)
{
    if (e.mean <= 0.001) return 0.0;
    double w = sqrt(e.variance) / e.mean;
    return w < 1.0 ? w : 1.0;
}

static uint32_t channel(double from, double to, double w)
{
    return (uint32_t)(from + (to - from) * w) & 0xFF;
}

// Rows of a statistics table; gpu selects the GPU table's columns and colours.
static void draw_rows(kiln_context *context, const kiln_profile_stats &stats, float y0, bool gpu)
{
    // Starts above zero so that the bar width below can be divided by it even when every mean is
    // 0.
    double m = 0.001;
    for (uint32_t j = 0; j < stats.count; ++j)
        if (stats.entries[j].mean > m) m = stats.entries[j].mean;
    // Outermost CPU zones have depth 1, but on the GPU the group zones sit at 0, so a depth of 1
    // is already nested there.
    const uint32_t outer_depth = gpu ? 0 : 1;
    for (uint32_t j = 0; j < stats.count; ++j) {
        const kiln_profile_stat &e = stats.entries[j];
        float y = y0 + 12.0f * (float)j, indent = 12.0f * (float)e.depth;
        bool nested = e.depth > outer_depth;
        if (nested) kiln__overlay_text(context, "-", indent - 2.0f, y + 1.0f, 0xFF888888u);
        kiln__overlay_text(context, e.name[0] ? e.name : "???", indent + 10.0f, y + 1.0f,
                           nested ? 0xFFBBBBBBu : 0xFFFFFFFFu);
        print_time(context, gpu ? 174.0f : 254.0f, y + 1.0f, 0xFFDDDDDDu, e.mean);
        // Bars are relative to the slowest row, which gets 120 pixels; a row with half its mean
        // gets 60. Very short ones are held at 2 pixels so that they remain visible.
        double width = 120.0 * e.mean / m;
        double w = jitter(e);
        uint32_t colour;
        if (!gpu) {
            // Blends with the jitter from a steady colour at 0 towards red at 1: blue falls from
            // 204 to 34, green from 170 to 68, and red rises from 68 to 255. The GPU branch ends
            // at the same colour but starts from one chosen by queue type.
            colour = ((uint32_t)(204 - 170 * w) & 0xFF) << 16 | ((uint32_t)(170 - 102 * w) & 0xFF) << 8 |
                     ((uint32_t)(68 + 187 * w) & 0xFF);
        } else {
            double b = 68, g = 136, r = 204; // bits 16-23, 8-15, 0-7
            if (e.queue_type == 2) b = 68, g = 204, r = 68;
            else if (e.queue_type == 4) b = 204, g = 68, r = 68;
            colour = channel(b, 34, w) << 16 | channel(g, 68, w) << 8 | channel(r, 255, w);
        }
        colour |= (nested ? 0x88u : 0xCCu) << 24;
        kiln__overlay_rect(context, gpu ? 258.0f : 338.0f, y + 1.0f, (float)(width > 2.0 ? width : 2.0), 8.0f, colour);
    }
}

static void print_total(kiln_context *context, float x, float y, const char *label, double us)
{
    if (us >= 1000.0) kiln__overlay_printf(context, x, y, 0xFFAAAAAAu, "%s - Total: %.2fms", label, us / 1000.0);
    else kiln__overlay_printf(context, x, y, 0xFFAAAAAAu, "%s - Total: %.1fus", label, us);
}

void kiln__draw_cpu_profile_overlay(kiln_context *context)
{
    kiln_profiling *p = profiling_of(context);
    if (!p || !p->cpu.recording || !p->cpu.stats.count || !(context->flags & KILN_CONTEXT_DEBUG_OVERLAY)) return;
    const kiln_profile_stats &stats = p->cpu.stats;
    // Leaves room for the GPU panel when it is shown. With 5 GPU rows that panel ends at 16 + 60 +
    // 12 + 22 = 110; y0 is 132 and this panel begins at 118, 8 pixels lower. The numbers here and
    // in kiln__draw_gpu_profile_overlay have to change together.
    float y0 = p->gpu.enabled && p->gpu.stats.count ? 12.0f * (float)p->gpu.stats.count + 72.0f : 30.0f;
    kiln__overlay_rect(context, 6.0f, y0 - 14.0f, 460.0f, 12.0f * (float)stats.count + 22.0f, 0xCC000000u);
    print_total(context, 10.0f, y0 - 11.0f, "CPU Profile", p->cpu.smoothed_total);
    draw_rows(context, stats, y0, false);
}

void kiln__draw_gpu_profile_overlay(kiln_context *context)
{
    kiln_profiling *p = profiling_of(context);
    if (!p || !p->gpu.enabled || !p->gpu.stats.count || !(context->flags & KILN_CONTEXT_DEBUG_OVERLAY)) return;
    const kiln_profile_stats &stats = p->gpu.stats;
    // The comparison line needs CPU statistics as well. It takes 12 pixels, which is why the panel
    // grows by extra and the rows start at 42 instead of 30.
    bool compare = p->cpu.recording && p->cpu.stats.count;
    float extra = compare ? 12.0f : 0.0f;
    // The background is added before the text and bars because quads are drawn in the order they
    // were added, and a later one covers an earlier one.
    kiln__overlay_rect(context, 6.0f, 16.0f, 380.0f, 12.0f * (float)stats.count + extra + 22.0f, 0xCC000000u);
    print_total(context, 10.0f, 19.0f, "GPU Profile", p->gpu.smoothed_total);
    if (compare) {
        double c = p->cpu.smoothed_total, g = p->gpu.smoothed_total;
        uint32_t colour;
        const char *verdict = kiln__profile_verdict(c, g, &colour);
        kiln__overlay_printf(context, 10.0f, 31.0f, colour, "CPU: %.2fms  GPU: %.2fms  [%s]", c / 1000.0, g / 1000.0,
                             verdict);
    }
    draw_rows(context, stats, compare ? 42.0f : 30.0f, true);
}

//-----------------------------------------------------------------------------
// [SECTION] Drawing the overlay
//-----------------------------------------------------------------------------

void kiln__draw_debug_overlay(kiln_command_list *list)
{
    kiln_context *context = list ? list->context : nullptr;
    kiln_debug_overlay *o = overlay_of(context);
    if (!o || !o->vertex_count) return;
    uint32_t f = context->frame_in_flight;
    kiln_buffer *vb = o->vertex_buffers[f], *ib = o->index_buffers[f];
    void *vd = vb ? kiln_BufferData(vb) : nullptr, *id = ib ? kiln_BufferData(ib) : nullptr;
    kiln_pipeline *pipeline = vd && id && o->pipeline_template ? kiln_GetPipeline(o->pipeline_template, list) : nullptr;
    if (pipeline) {
        // The limits checked in add_quad bound both copies. They are made only once the pipeline
        // and both mappings are there.
        memcpy(vd, o->vertices, (size_t)o->vertex_count * sizeof(kiln_overlay_vertex));
        memcpy(id, o->indices, (size_t)o->index_count * sizeof(uint32_t));
        // Scale and offset from pixels to clip space: on a screen 1920 wide, x = 0 gives -1, 960
        // gives 0 and 1920 gives 1.
        struct {
            float scale[2], translate[2];
            uint32_t font, sampler;
        } constants = {{2.0f / kiln_ScreenWidthf(context), 2.0f / kiln_ScreenHeightf(context)},
                       {-1.0f, -1.0f},
                       context->device->resources->debug_font_index,
                       context->device->resources->default_sampler_index};
        kiln_cmd_BindPipeline(list, pipeline);
        kiln_cmd_BindVertexBuffer(list, 0, 1, vb);
        kiln_cmd_BindIndexBuffer(list, ib);
        kiln_cmd_SendPushConstants(list, &constants, sizeof(constants));
        kiln_cmd_ScreenViewport(list, 0.0f, 1.0f);
        kiln_cmd_DrawIndexed(list, o->index_count, 1, 0, 0, 0);
    }
    // Done even when nothing could be drawn, so that the quads of a failed frame do not pile up
    // into the next. The vectors keep their storage for reuse; they are null until the first push,
    // hence the tests.
    o->vertex_count = o->index_count = 0;
    if (o->vertices) kiln__vector_header(o->vertices)->count = 0;
    if (o->indices) kiln__vector_header(o->indices)->count = 0;
}

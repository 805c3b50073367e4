// gmr_ribbon_queries.cpp - what a renderer asks of a stage's ribbons: the per-step buffer
// requirements, buffer sizes for the set-up capacities, counts, the bucket walk with its draw
// ranges, and the upload copy.
//
// Index
//   [SECTION] Buffer requirements
//   [SECTION] Buffer sizes and counts
//   [SECTION] Bucket walk and upload

#include "gmr_memory_internal.h"
#include "gmr_ribbon_internal.h"

//-----------------------------------------------------------------------------
// [SECTION] Buffer requirements
//-----------------------------------------------------------------------------

static inline bool gmr__has_segment_range(const gmr_ribbon_bucket* bucket)
{
    // The reset leaves `first_live_segment` invalid, which means no range. The second test keeps
    // `last - first + 1` from wrapping wherever a caller computes it.
    return bucket->first_live_segment != gmr_INVALID && bucket->first_live_segment <= bucket->last_segment;
}

static inline uint32_t gmr__path_range(const gmr_ribbon_bucket* bucket)
{
    // The end is exclusive here, unlike the segment range, whose last slot is included: start 10
    // and end 25 make 15 points.
    if (bucket->path_points_start == gmr_INVALID || bucket->path_points_end <= bucket->path_points_start) return 0;
    return bucket->path_points_end - bucket->path_points_start;
}

// Pins a size that doesn't fit at the largest value, since a wrapped one would look like a small
// buffer.
static inline uint32_t gmr__saturate_u32(uint64_t value) { return value > 0xFFFFFFFFull ? 0xFFFFFFFFu : (uint32_t)value; }

// Puts each bucket's ranges in the empty form that gmr__has_segment_range and gmr__path_range
// recognise. Without it, a bucket with nothing left would still report the range of an earlier
// step.
void gmr__reset_ribbon_buffer_requirements(gmr_stage* stage)
{
    GMR_PROFILE_ZONE("gmr__reset_ribbon_buffer_requirements");
    memset(stage->ribbon_requirements, 0, sizeof(stage->ribbon_requirements));
    for (uint32_t i = 0; i < stage->ribbon_buckets.data.current_size; ++i) {
        gmr_ribbon_bucket* bucket = &stage->ribbon_buckets.data.data[i];
        bucket->last_segment = 0;
        bucket->first_live_segment = gmr_INVALID;
        bucket->path_points_end = 0;
        bucket->path_points_start = gmr_INVALID;
    }
}

// Turns the bucket ranges into three byte counts: path points, segments and GPU emitters, in that
// order, which gmr_GetTotalRibbonCounts relies on. Live segments are not tested here as they are
// in the copy, so the first two are upper limits for what gmr_CopyStageRibbonData writes.
void gmr__update_ribbon_buffer_requirements(gmr_stage* stage)
{
    GMR_PROFILE_ZONE("gmr__update_ribbon_buffer_requirements");
    uint64_t path_bytes = 0, segment_bytes = 0;
    bool work = false;
    for (uint32_t i = 0; i < stage->ribbon_buckets.data.current_size; ++i) {
        const gmr_ribbon_bucket* bucket = &stage->ribbon_buckets.data.data[i];
        // A bucket without a segment range adds no path points either, as the copy skips both
        // together.
        if (!gmr__has_segment_range(bucket)) continue;
        path_bytes += (uint64_t)gmr__path_range(bucket) * sizeof(gmr_ribbon_path_point);
        // Both ends belong to the range, so slots 3 to 7 make 5 segments. Dead slots between them
        // are counted, because the range is copied as one block.
        segment_bytes += (uint64_t)(bucket->last_segment - bucket->first_live_segment + 1) * sizeof(gmr_ribbon_segment);
        work = true;
    }
    stage->ribbon_requirements[0] = gmr__saturate_u32(path_bytes);
    stage->ribbon_requirements[1] = gmr__saturate_u32(segment_bytes);
    stage->ribbon_requirements[2] = gmr__saturate_u32((uint64_t)stage->gpu_emitters.current_size * sizeof(gmr_gpu_emitter_state));
    // Set here, on the driver's thread once the ageing phase is done, rather than by the bucket
    // items: the particle passes running beside them read the flag word without a lock.
    if (work) stage->flags |= gmr_stage_gpu_work;
}

//-----------------------------------------------------------------------------
// [SECTION] Buffer sizes and counts
//-----------------------------------------------------------------------------

#define GMR_DEFAULT_RIBBON_VERTEX_SIZE 32u

uint64_t gmr_GetStageRibbonInstancesSize(gmr_stage* stage)
{
    stage = gmr__stage_or_null(stage);
    return stage ? (uint64_t)stage->setup.max_ribbons * 16u : 0;
}

uint64_t gmr_GetStageRibbonIndexBufferSize(gmr_stage* stage)
{
    stage = gmr__stage_or_null(stage);
    // The cast on the first factor makes the whole product 64-bit; in 32 bits large capacities
    // could wrap.
    return stage ? (uint64_t)stage->setup.max_ribbons * stage->setup.ribbon_segment_count * 12u * 4u : 0;
}

uint64_t gmr_GetStageRibbonVertexBufferSize(gmr_stage* stage, uint32_t vertex_size)
{
    stage = gmr__stage_or_null(stage);
    if (!stage) return 0;
    if (vertex_size == 0) vertex_size = GMR_DEFAULT_RIBBON_VERTEX_SIZE;
    // Two vertices for each segment and two more to close the end: 8 segments need 18 vertices per
    // ribbon, or 576 bytes at the default size of 32.
    return ((uint64_t)stage->setup.ribbon_segment_count * 2u + 2u) * stage->setup.max_ribbons * vertex_size;
}

// Sums `size` over the registered stages.
template <class Size> static uint64_t gmr__sum_over_stages(Size size)
{
    // The sizes summed here come from set-up capacities, not from present use, so no stage has to
    // finish its update first. Without global state the total is 0.
    gmr_global_state* state = gmr__global_state;
    if (!state) return 0;
    uint64_t total = 0;
    for (uint32_t i = 0; i < state->stages.data.current_size; ++i) total += size(state->stages.data.data[i]);
    return total;
}

uint64_t gmr_GetTotalRibbonSegmentsSize(void)
{
    return gmr__sum_over_stages(
        [](gmr_stage* stage) { return (uint64_t)stage->setup.max_ribbon_segments * sizeof(gmr_ribbon_segment); });
}

uint64_t gmr_GetTotalRibbonInstancesSize(void) { return gmr__sum_over_stages(gmr_GetStageRibbonInstancesSize); }

uint64_t gmr_GetTotalRibbonIndexBufferSize(void) { return gmr__sum_over_stages(gmr_GetStageRibbonIndexBufferSize); }

uint64_t gmr_GetTotalRibbonVertexBufferSize(uint32_t vertex_size)
{
    return gmr__sum_over_stages([vertex_size](gmr_stage* stage) { return gmr_GetStageRibbonVertexBufferSize(stage, vertex_size); });
}

uint32_t gmr_GetRibbonCount(gmr_stage* stage)
{
    stage = gmr__stage_or_null(stage);
    if (!stage) return 0;
    // The total is read only after the wait, so that it is not taken in the middle of a step.
    gmr__wait_for_stage_update(stage);
    return stage->ribbon_segment_total;
}

gmr_ribbon_totals* gmr_GetTotalRibbonCounts(gmr_ribbon_totals* out)
{
    gmr_global_state* state = gmr__global_state;
    if (!state || !state->ribbon_totals) {
        if (out) memset(out, 0, sizeof(*out));
        return out;
    }
    // The sum is built in the global state's own record and copied out at the end, so a null `out`
    // still refreshes that record.
    gmr_ribbon_totals* totals = state->ribbon_totals;
    memset(totals, 0, sizeof(*totals));
    // One stage's thread_lock at a time: never two held together.
    for (uint32_t i = 0; i < state->stages.data.current_size; ++i) {
        gmr_stage* stage = state->stages.data.data[i];
        // Held from the wait through the three reads, so the numbers taken from one stage belong
        // to the same step.
        std::lock_guard<std::recursive_mutex> guard(stage->thread_lock);
        gmr__wait_for_stage_update_locked(stage);
        totals->path_point_bytes = gmr__saturate_u32((uint64_t)totals->path_point_bytes + stage->ribbon_requirements[0]);
        totals->segment_bytes = gmr__saturate_u32((uint64_t)totals->segment_bytes + stage->ribbon_requirements[1]);
        totals->gpu_emitter_bytes = gmr__saturate_u32((uint64_t)totals->gpu_emitter_bytes + stage->ribbon_requirements[2]);
    }
    if (out) *out = *totals;
    return out;
}

//-----------------------------------------------------------------------------
// [SECTION] Bucket walk and upload
//-----------------------------------------------------------------------------

gmr_bool gmr_GetNextStageRibbonBucket(gmr_stage* stage, gmr_ribbon_bucket** bucket)
{
    stage = gmr__stage_or_null(stage);
    // The position of the walk is kept in the bucket store itself and is shared with
    // gmr_GetNextRibbonBucketInfo. Mixing the two walks on one stage makes each skip buckets. A
    // null `bucket` still moves it on.
    gmr_ribbon_bucket* next = stage ? stage->ribbon_buckets.next() : nullptr;
    if (bucket) *bucket = next;
    return next != nullptr;
}

static inline bool gmr__uploads(const gmr_ribbon_bucket* bucket)
{
    // A range can remain while nothing in it is alive, so both are tested. The walk and the copy
    // share this test to agree on which buckets are drawn.
    return bucket->live_segments && gmr__has_segment_range(bucket);
}

// `info` carries running offsets from call to call: the caller clears it before the first bucket
// and passes the same one until the result is 0. Each call reads the offsets as this bucket's
// starts and then moves them past it.
gmr_bool gmr_GetNextRibbonBucketInfo(gmr_stage* stage, gmr_ribbon_bucket_info* info)
{
    stage = gmr__stage_or_null(stage);
    if (!stage || !info) return 0;
    gmr__wait_for_stage_update(stage);
    gmr_ribbon_bucket* bucket;
    do {
        bucket = stage->ribbon_buckets.next();
        if (!bucket) return 0; // the walk is rewound
    } while (!gmr__uploads(bucket));

    // Kept in 64 bits so that the products below are formed at full width before they are
    // saturated.
    const uint64_t n = bucket->last_segment - bucket->first_live_segment + 1;
    // Each segment draws one step fewer than its full index count: 48 indexes with 6 per step
    // leave 42, so 10 segments use 420. The test stops the unsigned subtraction from wrapping.
    const uint32_t per_segment =
        bucket->indexes_per_segment > bucket->indexes_per_step ? bucket->indexes_per_segment - bucket->indexes_per_step : 0;
    info->bucket = bucket;
    info->first_index = info->index_offset;
    info->first_vertex = info->vertex_offset;
    info->index_count = gmr__saturate_u32(n * per_segment);
    info->vertex_count = gmr__saturate_u32(n * bucket->segment_count * bucket->vertices_per_step);
    info->first_segment = info->segment_offset;
    info->unused = 0;
    info->segment_total = gmr__saturate_u32(n * bucket->segment_count);

    // The bucket receives the same starts as `info` together with the present camera position, so
    // these fields are only as fresh as the last walk.
    bucket->camera_position = stage->camera_position;
    bucket->camera_pad = 0;
    bucket->first_index = info->first_index;
    bucket->first_vertex = info->first_vertex;
    bucket->segments_in_range = (uint32_t)n;
    bucket->first_segment = info->first_segment;

    // Moved on only after the starts were taken: if the first bucket has 10 segments from offset
    // 0, the next begins at 10.
    info->segment_offset = gmr__saturate_u32(info->segment_offset + n);
    info->index_offset = gmr__saturate_u32((uint64_t)info->index_offset + info->index_count);
    info->vertex_offset = gmr__saturate_u32((uint64_t)info->vertex_offset + info->vertex_count);
    info->path_point_total = gmr__saturate_u32((uint64_t)info->path_point_total + gmr__path_range(bucket));
    return 1;
}

// Packs the ranges of all uploading buckets one behind another. The caller's buffers must hold the
// byte counts in `ribbon_requirements`; the GPU emitter buffer may be null, the other two may not.
void gmr_CopyStageRibbonData(gmr_stage* stage, gmr_ribbon_path_point* path_points, gmr_ribbon_segment* segments,
                             gmr_gpu_emitter_state* gpu_emitters)
{
    stage = gmr__stage_or_null(stage);
    if (!stage || !path_points || !segments) return;
    gmr__wait_for_stage_update(stage);
    uint32_t a = 0, b = 0;
    for (uint32_t i = 0; i < stage->ribbon_buckets.data.current_size; ++i) {
        gmr_ribbon_bucket* bucket = &stage->ribbon_buckets.data.data[i];
        if (!gmr__uploads(bucket)) continue;
        const uint32_t first = bucket->first_live_segment;
        uint32_t n = bucket->last_segment - first + 1;
        if (first >= bucket->segment_store.current_size) continue;
        // The recorded range is cut to what the store holds now, so the copy never reads past its
        // end.
        if (n > bucket->segment_store.current_size - first) n = bucket->segment_store.current_size - first;
        uint32_t count = gmr__path_range(bucket);
        // With no path points the start counts as 0. The shift computed below is unsigned and may
        // wrap, which still works when added: with b = 10 and start = 50, point 55 lands on 15.
        const uint32_t start = count ? bucket->path_points_start : 0;
        // Cuts the path range in the same way: start 90 and count 20 in a store of 100 leave 10
        // points.
        if (count && start + count > bucket->path_points.current_size)
            count = start < bucket->path_points.current_size ? bucket->path_points.current_size - start : 0;
        if (count) memcpy(path_points + b, bucket->path_points.data + start, (size_t)count * sizeof(gmr_ribbon_path_point));
        // Dead slots inside the range are copied too, which keeps the spacing: slot i ends up at a
        // + (i - first).
        memcpy(segments + a, bucket->segment_arrays.segments + first, (size_t)n * sizeof(gmr_ribbon_segment));
        // Segments name points of their own bucket; the shift takes them to the packed copy.
        bucket->path_point_shift = b - start;
        a += n;
        b += count;
    }
    // This table is copied whole and in place, so an emitter's slot number is the same in the
    // copy.
    if (gpu_emitters && stage->gpu_emitters.current_size)
        memcpy(gpu_emitters, stage->gpu_emitters.data, (size_t)stage->gpu_emitters.current_size * sizeof(gmr_gpu_emitter_state));
}

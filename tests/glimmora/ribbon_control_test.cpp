// Static ribbons and segment control: single-shot restarts, the path-point budget, positions,
// shared path points, the age pass with its upload ranges, the attribute pass, hiding, and the
// bucket walk and upload copy a renderer makes.

#include "ribbon_fixture.h"

#include <math.h>

// Steps static ribbon emitters through fixed ticks and compares the bucket's raw arrays, counters
// and packed words with values worked out by hand. A test sets descriptor flags, graphs and limits
// before it starts a stage, steps it, looks up the bucket through an emitter, and frees the stage
// at the end. Slots returned for live segments index the parallel arrays of that bucket, so age,
// cycle count, random value and packed segment can be read side by side. The last tests cover the
// consumer side: walking the buckets for draw ranges, then copying their points and segments into
// tightly packed buffers.
class RibbonControl : public RibbonTest
{
protected:
    // Every test advances by the same 10 ms step, so a step count converts straight to an age: a
    // segment reads 10 after the step that spawned it and 10 n after n steps.
    void Run(gmr_stage* stage, uint32_t steps = 1) { Step(stage, kRibbonStep, steps); }
    // The index picks an emitter, not a bucket, so two indexes can return the same bucket when
    // their emitters share a key.
    static gmr_ribbon_bucket* Bucket(gmr_stage* stage, uint32_t index = 0) { return BucketOf(stage, Ribbon(stage, index)); }
};

// The limit counts whole passes, the first included: 3 gives two restarts and then retirement,
// with path_cycles going up at the end of each pass.
TEST_F(RibbonControl, SingleShotLimitRestartsEachSegmentTwice)
{
    ribbon->state_flags |= gmr_state_single;
    gmr_emitter_properties* properties = gmr_GetEmitterProperties(ribbon);
    properties->spawn_amount = 1;
    properties->single_shot_limit = 3;
    RibbonGraph(gmr_graph_base_life, 100.0f);
    gmr_stage* stage = Start();
    // Aged 10 ms a step: a pass along the path ends when the age passes 100, at steps 11, 22, 33.
    Run(stage, 11);
    gmr_ribbon_bucket* bucket = Bucket(stage);
    ASSERT_EQ(Live(stage).size(), 1u);
    const uint32_t slot = Live(stage)[0];
    // Step 11 brings the age to 110, past the life of 100. The restart sets the age to exactly 0
    // and does not carry the extra 10 over.
    EXPECT_EQ(bucket->segment_arrays.path_cycles[slot], 1u);
    EXPECT_EQ(bucket->segment_arrays.age[slot], 0.0f);
    // This stops at step 32: the second restart came at step 22, and ten more steps bring the age
    // to 100. A life is only over once the age exceeds it, so the segment is still live here.
    Run(stage, 21);
    EXPECT_EQ(bucket->segment_arrays.path_cycles[slot], 2u);
    EXPECT_EQ(bucket->segment_arrays.age[slot], 100.0f);
    EXPECT_EQ(Live(stage).size(), 1u);
    Run(stage);
    EXPECT_TRUE(Live(stage).empty()) << "retired at the end of the third pass";
    // The slot's row keeps its last values after retirement, so the final count can still be read;
    // only the alive flag and the free list tell that the slot is unused.
    EXPECT_EQ(bucket->segment_arrays.path_cycles[slot], 3u);
    EXPECT_FALSE(bucket->segment_arrays.segments[slot].flags & gmr_segment_alive);
    ASSERT_EQ(bucket->free_segments.current_size, 1u);
    EXPECT_EQ(bucket->free_segments.data[0], slot);
    // Retirement has to lower three counts together: the bucket's, the emitter's and the stage's.
    EXPECT_EQ(bucket->live_segments, 0u);
    EXPECT_EQ(Ribbon(stage)->live_segment_count, 0);
    EXPECT_EQ(gmr_GetRibbonCount(stage), 0u);
    Run(stage, 5);
    EXPECT_TRUE(Live(stage).empty()) << "a single emitter spawns once";
    gmr_FreeStage(stage);
}

TEST_F(RibbonControl, PathPointsPastTheBudgetSpawnNothing)
{
    // The morph path doubles what the emitter needs: one run of 32 points for each of its two
    // paths.
    ribbon->ribbon_flags |= gmr_ribbon_path_morph;
    ribbon->second_path_index = gmr_AddEmitterPath(library);
    gmr_BuildPath(&library->paths[ribbon->second_path_index]);
    setup.max_ribbons = 63; // the two runs of 32 points need 64
    gmr_stage* stage = Start();
    Run(stage, 3);
    EXPECT_EQ(Ribbon(stage)->path_point_start, gmr_INVALID);
    EXPECT_EQ(Ribbon(stage)->morph_path_point_start, gmr_INVALID);
    // The runs are reserved both or neither. The first 32 points alone would have fitted in 63,
    // yet nothing is stored, and an emitter without its points spawns no segments.
    EXPECT_EQ(Bucket(stage)->path_points.current_size, 0u);
    EXPECT_EQ(Bucket(stage)->live_segments, 0u);
    gmr_FreeStage(stage);

    // The limit is inclusive: 64 points fill a budget of 64 exactly, with the morph run directly
    // after the main one.
    setup.max_ribbons = 64;
    stage = Start();
    Run(stage);
    EXPECT_EQ(Ribbon(stage)->path_point_start, 0u);
    EXPECT_EQ(Ribbon(stage)->morph_path_point_start, 32u);
    EXPECT_EQ(Bucket(stage)->live_segments, 1u);
    EXPECT_EQ(stage->gpu_emitters.data[Ribbon(stage)->gpu_emitter].morph_path_point_start, 32u);
    gmr_FreeStage(stage);
}

TEST_F(RibbonControl, GeometryBudgetStopsNewSlots)
{
    // Four vertices a step and 32 steps: 128 a segment; a budget of 4 x 100 vertices takes three.
    setup.max_ribbons = 100;
    // At 1000 a second ten segments are due in the single step, so the budget decides the count: 3
    // x 128 = 384 vertices fit in 400, a fourth would make 512.
    RibbonGraph(gmr_graph_base_amount, 1000.0f);
    gmr_stage* stage = Start();
    Run(stage);
    EXPECT_EQ(Bucket(stage)->live_segments, 3u);
    // The refused segments must not take up rows in the store either.
    EXPECT_EQ(Bucket(stage)->segment_store.current_size, 3u);
    gmr_FreeStage(stage);
}

TEST_F(RibbonControl, SpawnPositionsFromSizeAndSplatter)
{
    // The cases are a bare point, a flat box of 2 by 4, and a sphere of radius 3 without a box.
    struct Case {
        float splatter;
        gmr_vec3 size;
    } cases[] = {{0.0f, {0.0f, 0.0f, 0.0f}}, {0.0f, {2.0f, 0.0f, 4.0f}}, {3.0f, {0.0f, 0.0f, 0.0f}}};
    const gmr_vec3 at = {5.0f, 6.0f, 7.0f};
    for (const Case& c : cases) {
        // All four graphs are written for each case because the descriptor outlives the stage; a
        // size or splatter left from the case before would otherwise carry over.
        RibbonGraph(gmr_graph_property_splatter, c.splatter);
        RibbonGraph(gmr_graph_property_emitter_width, c.size.x);
        RibbonGraph(gmr_graph_property_emitter_height, c.size.y);
        RibbonGraph(gmr_graph_property_emitter_depth, c.size.z);
        gmr_stage* stage = Start();
        gmr_SetEffectPosition(stage, effect_index, at);
        Run(stage, 12);
        bool moved = false;
        for (uint32_t slot : Live(stage)) {
            const gmr_vec3 p = Segment(stage, slot)->position;
            const float dx = p.x - at.x, dy = p.y - at.y, dz = p.z - at.z;
            if (c.splatter == 0.0f) {
                // The box is centred on the emitter, so a width of 2 allows x offsets from -1 to 1
                // and a depth of 4 allows z offsets from -2 to 2. The height is 0 in every case,
                // hence the exact test on y.
                EXPECT_LE(fabsf(dx), c.size.x * 0.5f);
                EXPECT_LE(fabsf(dz), c.size.z * 0.5f);
                EXPECT_EQ(dy, 0.0f);
            } else {
                // Squared distances avoid a root; the factor leaves room for rounding at the rim
                // of the sphere.
                EXPECT_LE(dx * dx + dy * dy + dz * dz, c.splatter * c.splatter * 1.0001f);
            }
            // A single random offset proves little, so one displaced segment among all of them is
            // enough, and the bare point must show none.
            moved = moved || dx != 0.0f || dz != 0.0f;
            EXPECT_EQ(Segment(stage, slot)->flags, (uint32_t)gmr_segment_alive);
            EXPECT_EQ(Segment(stage, slot)->base_width, 1.0f);
        }
        EXPECT_EQ(moved, c.splatter != 0.0f || c.size.x != 0.0f) << "splatter " << c.splatter;
        gmr_FreeStage(stage);
    }
}

TEST_F(RibbonControl, EmittersOnOnePathSharePoints)
{
    gmr_effect_descriptor* twin = AddRibbon("twin");
    twin->path_index = ribbon->path_index;
    gmr_effect_descriptor* other = AddRibbon("other");
    gmr_stage* stage = Start();
    Run(stage);
    gmr_ribbon_bucket* bucket = Bucket(stage);
    ASSERT_EQ(Bucket(stage, 1), bucket) << "one bucket for one key";
    // Three emitters but two paths: two runs of 32 points are stored, not three.
    EXPECT_EQ(bucket->path_points.current_size, 64u);
    EXPECT_EQ(Ribbon(stage, 0)->path_point_start, 0u);
    EXPECT_EQ(Ribbon(stage, 1)->path_point_start, 0u);
    EXPECT_EQ(Ribbon(stage, 2)->path_point_start, 32u);
    EXPECT_EQ(*bucket->path_point_map.get(gmr__path_point_key(ribbon->path_index, 1)), 0u);
    EXPECT_EQ(*bucket->path_point_map.get(gmr__path_point_key(other->path_index, 1)), 32u);
    // The points are the path resampled: the first is the path's start.
    EXPECT_EQ(bucket->path_points.data[0].y, library->paths[ribbon->path_index].nodes.y[1]);
    EXPECT_EQ(bucket->indexes_per_segment, 32u * 12u);

    // A later instance of the effect finds the points when it is added, under the same key.
    gmr_AddEffectToStage(stage, effect);
    // No step has run since the effect was added, so the start must have been filled in by the
    // adding itself. Emitters 3 to 5 belong to the second instance, in the same order as 0 to 2.
    EXPECT_EQ(Ribbon(stage, 3)->path_point_start, 0u);
    EXPECT_EQ(Ribbon(stage, 5)->path_point_start, 32u);
    gmr_FreeStage(stage);
}

TEST_F(RibbonControl, AgePassRetiresSegmentsAndWidensUploadRanges)
{
    RibbonGraph(gmr_graph_base_life, 30.0f); // ages 10, 20, 30 live; 40 retires
    gmr_stage* stage = Start();
    Run(stage, 3);
    EXPECT_EQ(gmr_GetRibbonCount(stage), 3u);
    // In this step the oldest segment reaches 40 and retires while a new one is born, so the count
    // stays at 3. Spawning comes before ageing: slot 0 is not free yet, and the newcomer takes
    // slot 3.
    Run(stage);
    gmr_ribbon_bucket* bucket = Bucket(stage);
    EXPECT_EQ(gmr_GetRibbonCount(stage), 3u);
    ASSERT_EQ(bucket->free_segments.current_size, 1u);
    EXPECT_EQ(bucket->free_segments.data[0], 0u);
    EXPECT_EQ(bucket->first_live_segment, 0u) << "the retired slot is uploaded too";
    EXPECT_EQ(bucket->last_segment, 3u);
    EXPECT_EQ(bucket->path_points_start, 0u);
    EXPECT_EQ(bucket->path_points_end, 32u);
    EXPECT_EQ(stage->ribbon_requirements[0], 32u * 16u);
    // Sizes follow the upload range from slot 0 to slot 3, not the three live segments, so the
    // retired slot is paid for as well.
    EXPECT_EQ(stage->ribbon_requirements[1], 4u * 64u);
    EXPECT_EQ(stage->ribbon_requirements[2], 416u);
    // Four slots in range, 32 steps each, four vertices a step: 512, again counted with the
    // retired slot.
    EXPECT_EQ(stage->ribbon_counter, 4u * 32u * 4u);
    EXPECT_TRUE(gmr_StageHasGPUWork(stage));
    for (uint32_t slot : Live(stage)) {
        const float age = bucket->segment_arrays.age[slot];
        EXPECT_EQ(Segment(stage, slot)->normalized_age, age / 30.0f);
    }
    // The next segment takes the freed slot.
    Run(stage);
    // The newcomer reuses slot 0, so the store does not grow. Slot 1 then reaches 40 in the same
    // step and is next on the free list.
    EXPECT_EQ(bucket->segment_store.current_size, 4u);
    EXPECT_EQ(bucket->free_segments.data[0], 1u);
    gmr_ribbon_totals totals;
    gmr_GetTotalRibbonCounts(&totals);
    EXPECT_EQ(totals.segment_bytes, stage->ribbon_requirements[1]);
    gmr_FreeStage(stage);
}

TEST_F(RibbonControl, AttributePassPacksOvertimeValuesAndFrames)
{
    RibbonRamp(gmr_graph_overtime_intensity, 0.0f, 2.0f);
    RibbonGraph(gmr_graph_overtime_gradient_mapper, 1.0f);
    RibbonRamp(gmr_graph_overtime_curved_alpha, 0.0f, -1.0f);
    RibbonGraph(gmr_graph_overtime_alpha_sharpness, 1000.0f); // saturates
    RibbonGraph(gmr_graph_base_life, 100.0f);
    RibbonGraph(gmr_graph_base_amount, 0.0f);
    ribbon->state_flags |= gmr_state_single;
    gmr_GetEmitterProperties(ribbon)->spawn_amount = 1;
    gmr_GetGraphSet(library, ribbon->property_graph_set)->color_ramp_id = (int32_t)(0x80000000u | 1u << 16 | 5u);
    gmr_image_data shape = {};
    shape.frame_count = 4.0f;
    shape.first_gpu_shape = 10;
    // The descriptor holds a pointer to this local, which outlives every stage started in the loop
    // below.
    ribbon->shape = &shape;
    ribbon->image_end_frame = 3.0f;
    gmr_GetEmitterProperties(ribbon)->image_frame_rate = 100.0f; // one frame a 10 ms step
    // Within the segment's word the ramp id is rearranged: its low 5 moves up to bit 24, its 1
    // stays at bit 16, and its top bit is not carried. The low bits are left for the shape index.
    const uint32_t ramp_bits = 1u << 16 | 5u << 24;

    struct Case {
        uint32_t flags;
        // The frame advances before it is packed, so the first one shown is 1 going forward and 2
        // in reverse. Looping wraps between 3 and 0; playing once holds the last frame reached.
        uint32_t frames[5]; // frame shown after each step
    } cases[] = {
        {gmr_state_image_animate, {1, 2, 3, 0, 1}},
        {gmr_state_image_animate | gmr_state_image_reverse_animation, {2, 1, 0, 3, 2}},
        {gmr_state_image_animate | gmr_state_image_play_once, {1, 2, 3, 3, 3}},
        {gmr_state_image_animate | gmr_state_image_play_once | gmr_state_image_reverse_animation, {2, 1, 0, 0, 0}},
        {0, {0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        // The mask clears the animation flags of the case before, while the single flag set above
        // has to survive, or no segment would spawn.
        ribbon->state_flags = (ribbon->state_flags & ~0x780u) | c.flags;
        gmr_stage* stage = Start();
        for (uint32_t step = 0; step < 5; ++step) {
            Run(stage);
            ASSERT_EQ(Live(stage).size(), 1u);
            const gmr_ribbon_segment* segment = Segment(stage, Live(stage)[0]);
            // The shape index is the first GPU shape plus the frame: frame 2 gives 10 + 2 = 12 in
            // the low bits.
            EXPECT_EQ(segment->shape_word, (10u + c.frames[step]) | ramp_bits) << "flags " << c.flags << " step " << step;
            // The pass runs before ageing: after step k the segment was seen at age 10 (k - 1).
            const float t = (float)(10 * step) / 100.0f;
            // The first value of a pair goes in the low half and the second in the high half. On
            // the third step t is 0.2, so an intensity of 0.4 is packed with a mapper value of 1.
            EXPECT_EQ(segment->intensity_word, gmr__pack_ribbon_overtime_pair(2.0f * t, 1.0f));
            EXPECT_EQ(segment->alpha_word, gmr__pack_ribbon_overtime_pair(-t, 1000.0f));
            // A sharpness of 1000 is out of range for the packed format and clamps to the largest
            // signed 16-bit value instead of wrapping.
            EXPECT_EQ(segment->alpha_word >> 16, 32767u);
        }
        gmr_FreeStage(stage);
    }
}

TEST_F(RibbonControl, RandomColourMapsTheGradientByTheSegmentsRandomValue)
{
    // With random colour the ramp is read at the segment's own random value, not at its age: 0.25
    // must give 25, however old the segment is.
    RibbonRamp(gmr_graph_overtime_gradient_mapper, 0.0f, 100.0f);
    ribbon->state_flags |= gmr_state_random_color;
    gmr_stage* stage = Start();
    Run(stage, 2);
    for (uint32_t slot : Live(stage)) {
        const float random = Bucket(stage)->segment_arrays.random[slot];
        EXPECT_EQ(Segment(stage, slot)->intensity_word >> 16, gmr__pack_ribbon_overtime(100.0f * random));
    }
    gmr_FreeStage(stage);
}

TEST_F(RibbonControl, HidingZeroesOnlyTheIntensityWordUntilShownAgain)
{
    RibbonGraph(gmr_graph_overtime_intensity, 1.0f);
    RibbonGraph(gmr_graph_overtime_gradient_mapper, 0.5f);
    RibbonGraph(gmr_graph_overtime_curved_alpha, 2.0f);
    RibbonGraph(gmr_graph_overtime_alpha_sharpness, 3.0f);
    ribbon->state_flags |= gmr_state_isolated_out;
    gmr_stage* stage = Start();
    Run(stage, 2);
    const uint32_t alpha = gmr__pack_ribbon_overtime_pair(2.0f, 3.0f);
    for (uint32_t slot : Live(stage)) {
        // The zeroed word also holds the gradient mapper, so both values vanish; the alpha word
        // goes on being computed as usual.
        EXPECT_EQ(Segment(stage, slot)->intensity_word, 0u);
        EXPECT_EQ(Segment(stage, slot)->alpha_word, alpha);
    }
    // The running emitter has its own copy of the flags, so the change is made there and not on
    // the descriptor. The next step rewrites the word of segments spawned while hidden too.
    Ribbon(stage)->state_flags &= ~(uint32_t)gmr_state_isolated_out;
    Run(stage);
    for (uint32_t slot : Live(stage)) EXPECT_EQ(Segment(stage, slot)->intensity_word, gmr__pack_ribbon_overtime_pair(1.0f, 0.5f));
    gmr_FreeStage(stage);
}

TEST_F(RibbonControl, BucketWalkSkipsEmptyBucketsAndRewinds)
{
    gmr_effect_descriptor* idle = AddRibbon("idle", 96);
    // The emitter without spawns sits between two busy ones, so the walk has to step over a gap in
    // the middle and not just stop early at the end.
    RibbonGraph(gmr_graph_base_amount, 0.0f, idle);
    AddRibbon("long", 64);
    gmr_stage* stage = Start();
    gmr_SetStageCamera(stage, gmr_vec3{0.0f, 0.0f, 1.0f}, gmr_vec3{7.0f, 8.0f, 9.0f});
    Run(stage, 2);
    ASSERT_EQ(stage->ribbon_buckets.size(), 3u);
    gmr_ribbon_bucket* first = Bucket(stage, 0);
    gmr_ribbon_bucket* empty = Bucket(stage, 1);
    gmr_ribbon_bucket* last = Bucket(stage, 2);
    EXPECT_EQ(empty->live_segments, 0u);
    EXPECT_EQ(empty->indexes_per_segment, 96u * 12u) << "set when the bucket is made, spawning or not";

    struct Expected {
        gmr_ribbon_bucket* bucket;
        // A segment of n points has 4n vertices but only n - 1 joined spans of 12 indexes: 31 x 12
        // = 372 for 32 points, 744 for two segments. The first_ fields and path_points run on from
        // bucket to bucket, and the empty bucket adds nothing; segment_total does not run on: 2 x
        // 32 = 64, then 2 x 64 = 128.
        uint32_t first_index, first_vertex, index_count, vertex_count, first_segment, segment_total, path_points;
    } expected[] = {
        {first, 0, 0, 2 * (32 * 12 - 12), 32 * 4 * 2, 0, 64, 32},
        {last, 2 * (32 * 12 - 12), 32 * 4 * 2, 2 * (64 * 12 - 12), 64 * 4 * 2, 2, 128, 32 + 64},
    };
    for (int pass = 0; pass < 2; ++pass) {
        gmr_ribbon_bucket_info info;
        // The info is cleared for each pass, so the second pass shows that any position kept
        // outside it has started over as well.
        memset(&info, 0, sizeof(info));
        for (const Expected& e : expected) {
            ASSERT_TRUE(gmr_GetNextRibbonBucketInfo(stage, &info));
            EXPECT_EQ(info.bucket, e.bucket);
            EXPECT_EQ(info.first_index, e.first_index);
            EXPECT_EQ(info.first_vertex, e.first_vertex);
            EXPECT_EQ(info.index_count, e.index_count);
            EXPECT_EQ(info.vertex_count, e.vertex_count);
            EXPECT_EQ(info.first_segment, e.first_segment);
            EXPECT_EQ(info.segment_total, e.segment_total);
            EXPECT_EQ(info.path_point_total, e.path_points);
            EXPECT_EQ(e.bucket->camera_position.y, 8.0f);
            EXPECT_EQ(e.bucket->first_index, e.first_index);
            EXPECT_EQ(e.bucket->first_vertex, e.first_vertex);
            EXPECT_EQ(e.bucket->segments_in_range, 2u);
            EXPECT_EQ(e.bucket->first_segment, e.first_segment);
        }
        EXPECT_FALSE(gmr_GetNextRibbonBucketInfo(stage, &info)) << "rewound after the last";
    }

    // This simpler walk starts from a null pointer, visits empty buckets too, and sets the pointer
    // back to null when it ends.
    gmr_ribbon_bucket* walked = nullptr;
    for (gmr_ribbon_bucket* each : {first, empty, last}) {
        ASSERT_TRUE(gmr_GetNextStageRibbonBucket(stage, &walked));
        EXPECT_EQ(walked, each);
    }
    EXPECT_FALSE(gmr_GetNextStageRibbonBucket(stage, &walked));
    EXPECT_EQ(walked, nullptr);
    EXPECT_FALSE(gmr_GetNextRibbonBucketInfo(nullptr, nullptr));
    gmr_FreeStage(stage);
}

TEST_F(RibbonControl, UploadCopyPacksRangesBackToBack)
{
    gmr_effect_descriptor* idle = AddRibbon("idle", 96);
    RibbonGraph(gmr_graph_base_amount, 0.0f, idle);
    AddRibbon("long", 64);
    gmr_stage* stage = Start();
    Run(stage, 2);
    gmr_ribbon_bucket* first = Bucket(stage, 0);
    gmr_ribbon_bucket* last = Bucket(stage, 2);
    // A marker value in both shifts reveals whether a copy call did any work, since a real copy
    // overwrites them.
    first->path_point_shift = last->path_point_shift = 0xABCDu;

    // The buffers hold exactly what the two busy buckets need: 32 + 64 points and 2 + 2 segments,
    // with nothing for the idle one.
    std::vector<gmr_ribbon_path_point> points(96);
    std::vector<gmr_ribbon_segment> segments(4);
    std::vector<gmr_gpu_emitter_state> gpu(stage->gpu_emitters.current_size);
    gmr_CopyStageRibbonData(stage, nullptr, segments.data(), gpu.data());
    gmr_CopyStageRibbonData(stage, points.data(), nullptr, gpu.data());
    EXPECT_EQ(first->path_point_shift, 0xABCDu) << "nothing happens without both outputs";

    gmr_CopyStageRibbonData(stage, points.data(), segments.data(), gpu.data());
    EXPECT_EQ(memcmp(segments.data(), first->segment_arrays.segments, 2 * sizeof(gmr_ribbon_segment)), 0);
    EXPECT_EQ(memcmp(segments.data() + 2, last->segment_arrays.segments, 2 * sizeof(gmr_ribbon_segment)), 0);
    EXPECT_EQ(memcmp(points.data(), first->path_points.data, 32 * sizeof(gmr_ribbon_path_point)), 0);
    EXPECT_EQ(memcmp(points.data() + 32, last->path_points.data, 64 * sizeof(gmr_ribbon_path_point)), 0);
    EXPECT_EQ(first->path_point_shift, 0u);
    // The shift is where the bucket's points begin in the packed buffer. Segments are copied
    // unchanged with indexes relative to their bucket, so a renderer has to add it.
    EXPECT_EQ(last->path_point_shift, 32u);
    // Shifted, a segment's first point names its own run in the packed copy.
    EXPECT_EQ(segments[2].first_path_point + last->path_point_shift, 32u);
    EXPECT_EQ(memcmp(gpu.data(), stage->gpu_emitters.data, gpu.size() * sizeof(gmr_gpu_emitter_state)), 0);
    // The emitter output is optional, unlike the other two; this call only has to return.
    gmr_CopyStageRibbonData(stage, points.data(), segments.data(), nullptr);
    gmr_FreeStage(stage);
}

TEST_F(RibbonControl, PathWithoutASegmentSpawnsNothing)
{
    // Resampling starts at the second node, as the shared-points test shows with nodes.y[1], and
    // three nodes leave no stretch to sample.
    SetPath(ribbon, {{0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 2.0f, 0.0f}});
    gmr_stage* stage = Start();
    Run(stage, 3);
    EXPECT_EQ(Bucket(stage)->live_segments, 0u);
    EXPECT_EQ(Bucket(stage)->path_points.current_size, 0u);
    // The emitter ends up in the same state as with an exhausted point budget: an invalid start,
    // and therefore no spawning.
    EXPECT_EQ(Ribbon(stage)->path_point_start, gmr_INVALID);
    gmr_FreeStage(stage);
}

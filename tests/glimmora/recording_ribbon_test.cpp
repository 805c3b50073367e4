// Recording an effect with a static ribbon: segments captured frame by frame, grouped by bucket,
// linked to the same segment of the previous frame, compressed, and their path points gathered.

#include "ribbon_fixture.h"
#include "gmr_recording_internal.h"

namespace {

class RecordingRibbons : public RibbonTest
{
protected:
    void SetUp() override
    {
        RibbonTest::SetUp();
        stage = MakeStage();
        Settings()->sprite_data_frames = 10;
    }
    gmr_sprite_data_settings* Settings() { return &library->sprite_data_settings.data[effect->sprite_data_settings]; }

    // At 100 frames a second one segment is born each frame and none dies within the recording.
    void Record() { gmr__record_sprite_data(stage, effect, Settings(), &data, 100.0f, gmr_vec3{}, nullptr); }

    void TearDown() override
    {
        gmr_FreeSpriteData(&data);
        RibbonTest::TearDown();
    }

    gmr_stage* stage = nullptr;
    gmr_sprite_data data = {};
};

} // namespace

TEST_F(RecordingRibbons, EachFrameHoldsTheLiveSegmentsLinkedToThePreviousFrame)
{
    Record();
    const gmr_sprite_data_info& info = data.real_info;
    ASSERT_EQ(info.frame_count, 10u);
    ASSERT_EQ(info.ribbon_frames.size(), 10u);
    EXPECT_EQ(info.sprite_count, 0u);
    uint32_t running = 0;
    for (uint32_t f = 0; f < 10; ++f) {
        const gmr_ribbon_data_frame& frame = info.ribbon_frames[f];
        EXPECT_EQ(frame.first_segment, running);
        EXPECT_EQ(frame.segment_start, running);
        EXPECT_EQ(frame.segment_count, f + 1) << "one segment is born each frame";
        running += frame.segment_count;
    }
    EXPECT_EQ(info.segment_count, running);
    EXPECT_EQ(info.ribbon_bytes, running * 80u);
    EXPECT_EQ(data.real_ribbons.current_size, running);

    // Uncompressed data links through the shared rows: every segment but the newborn finds the
    // same uid one frame younger in the previous frame.
    const gmr_ribbon_data_arrays& r = data.compressed_ribbon_arrays;
    ASSERT_EQ(r.segments, data.real_ribbon_arrays.segments);
    for (uint32_t f = 0; f < 10; ++f) {
        const gmr_ribbon_data_frame& frame = info.ribbon_frames[f];
        uint32_t newborn = 0;
        for (uint32_t j = frame.first_segment; j < frame.first_segment + frame.segment_count; ++j) {
            EXPECT_EQ(r.segments[j].flags & gmr_segment_relative, 0u);
            EXPECT_EQ(r.captures[j].emitter, ribbon->motion_properties) << "the ribbon properties index";
            EXPECT_EQ(r.weights[j], 1.0f);
            const uint32_t link = r.segments[j].previous_link;
            if (link == gmr_INVALID) {
                ++newborn;
                continue;
            }
            ASSERT_GT(f, 0u);
            const gmr_ribbon_data_frame& previous = info.ribbon_frames[f - 1];
            ASSERT_GE(link, previous.first_segment);
            ASSERT_LT(link, previous.first_segment + previous.segment_count);
            EXPECT_EQ(r.captures[link].uid, r.captures[j].uid);
            EXPECT_EQ(r.captures[link].age_steps + 1, r.captures[j].age_steps);
        }
        EXPECT_EQ(newborn, 1u) << f;
    }

    // The path points of the stage's bucket, and every segment's first point inside them.
    ASSERT_GT(data.path_points.size(), 0u);
    for (uint32_t j = 0; j < info.segment_count; ++j) EXPECT_LT(r.segments[j].first_path_point, data.path_points.size());
    ASSERT_EQ(data.morph_path_starts.size(), library->ribbon_properties.size());
    EXPECT_EQ(data.morph_path_starts[ribbon->motion_properties], -1) << "no morph path";
    EXPECT_EQ(stage->flags & gmr_stage_recording_lock, 0u);
}

// An animated ribbon shape whose frames start at entry 10 of the stage's GPU shape list: the live
// segments name entries 10 to 13, the recording keeps the frame alone (0 to 3, as a sprite's image
// frame is kept) and the colour-ramp bits as they were, whatever list the playback builds.
TEST_F(RecordingRibbons, SegmentsKeepTheirShapeFrameApartFromTheStagesShapeList)
{
    gmr_image_data shape = {};
    shape.frame_count = 4.0f;
    shape.first_gpu_shape = 10;
    ribbon->shape = &shape;
    ribbon->image_end_frame = 3.0f;
    ribbon->state_flags |= gmr_state_image_animate;
    gmr_GetEmitterProperties(ribbon)->image_frame_rate = 100.0f; // one frame a 10 ms step
    gmr_GetGraphSet(library, ribbon->property_graph_set)->color_ramp_id = (int32_t)(0x80000000u | 1u << 16 | 5u);
    const uint32_t ramp_bits = 1u << 16 | 5u << 24;
    Record();
    const gmr_sprite_data_info& info = data.real_info;
    ASSERT_GT(info.segment_count, 0u);
    bool frames_seen[4] = {};
    for (uint32_t j = 0; j < info.segment_count; ++j) {
        const uint32_t word = data.real_ribbon_arrays.segments[j].shape_word;
        const uint32_t frame = word & GMR_SEGMENT_FRAME_MASK;
        ASSERT_LT(frame, 4u) << "segment " << j << " keeps a shape-list entry, not its frame";
        EXPECT_EQ(word & ~GMR_SEGMENT_FRAME_MASK, ramp_bits) << j;
        frames_seen[frame] = true;
    }
    for (uint32_t frame = 0; frame < 4; ++frame) EXPECT_TRUE(frames_seen[frame]) << "the animation shows frame " << frame;
    ribbon->shape = nullptr;
}

TEST_F(RecordingRibbons, CompressionKeepsTheNewSegmentsOfEachSpan)
{
    Settings()->sprite_data_playback_speed = 0.5f;
    int progress = -1;
    gmr__record_sprite_data(stage, effect, Settings(), &data, 100.0f, gmr_vec3{}, &progress);
    EXPECT_EQ(progress, gmr_sprite_data_progress_compressing_ribbons);
    const gmr_sprite_data_info& c = data.compressed_info;
    ASSERT_EQ(c.frame_count, 5u);
    ASSERT_EQ(c.ribbon_frames.size(), 6u);
    uint32_t running = 0;
    for (uint32_t h = 0; h < 5; ++h) {
        // Real frame 2h holds 2h + 1 segments; frame 2h + 1 adds its newborn.
        EXPECT_EQ(c.ribbon_frames[h].first_segment, running);
        EXPECT_EQ(c.ribbon_frames[h].segment_count, 2 * h + 2) << h;
        running += c.ribbon_frames[h].segment_count;
    }
    EXPECT_EQ(c.segment_count, running);
    EXPECT_EQ(c.ribbon_bytes, (uint32_t)data.compressed_ribbons.current_arena_size);
    const gmr_ribbon_data_arrays& r = data.compressed_ribbon_arrays;
    for (uint32_t h = 1; h < 5; ++h) {
        const gmr_ribbon_data_frame& frame = c.ribbon_frames[h];
        const gmr_ribbon_data_frame& previous = c.ribbon_frames[h - 1];
        for (uint32_t j = frame.first_segment; j < frame.first_segment + frame.segment_count; ++j) {
            const uint32_t link = r.segments[j].previous_link;
            if (link == gmr_INVALID) continue;
            ASSERT_GE(link, previous.first_segment);
            ASSERT_LT(link, previous.first_segment + previous.segment_count);
            EXPECT_EQ(r.captures[link].uid, r.captures[j].uid);
        }
    }
}

TEST_F(RecordingRibbons, LoopOverrunKeepsEachFramesSegmentsGroupedByBucket)
{
    // A second ribbon in a bucket of its own; both live 50 ms, five frames.
    gmr_effect_descriptor* other = AddRibbon("other", 16);
    for (gmr_effect_descriptor* r : {ribbon, other}) RibbonGraph(gmr_graph_base_life, 50.0f, r);
    Settings()->sprite_data_frames = 10;
    Settings()->sprite_data_flags = 0x1;
    Settings()->sprite_data_extra_frames_count = 2;
    Record();
    ASSERT_EQ(stage->ribbon_buckets.size(), 0u) << "the stage was cleared";
    const gmr_sprite_data_info& info = data.real_info;
    ASSERT_EQ(info.frame_count, 10u);
    const gmr_ribbon_data_arrays& r = data.real_ribbon_arrays;
    const uint32_t first_bucket = r.captures[info.ribbon_frames[0].first_segment].emitter;
    bool merged = false;
    for (uint32_t f = 0; f < 10; ++f) {
        const gmr_ribbon_data_frame& frame = info.ribbon_frames[f];
        // Lap one alone holds at most five segments per ribbon; the overrun adds to the first frames.
        if (frame.segment_count > 10) merged = true;
        uint32_t switches = 0;
        for (uint32_t j = frame.first_segment; j < frame.first_segment + frame.segment_count; ++j) {
            if (j > frame.first_segment && r.captures[j].emitter != r.captures[j - 1].emitter) ++switches;
            for (uint32_t k = frame.first_segment; k < j; ++k) EXPECT_NE(r.captures[k].uid, r.captures[j].uid) << "one row per segment";
        }
        EXPECT_LE(switches, 1u) << "segments of one bucket stay together, frame " << f;
        if (frame.segment_count) {
            EXPECT_EQ(r.captures[frame.first_segment].emitter, first_bucket) << f;
        }
        for (uint32_t j = frame.first_segment; j < frame.first_segment + frame.segment_count; ++j) {
            const uint32_t link = r.segments[j].previous_link;
            if (link == gmr_INVALID) continue;
            const gmr_ribbon_data_frame& previous = info.ribbon_frames[f == 0 ? 9 : f - 1];
            ASSERT_GE(link, previous.first_segment);
            ASSERT_LT(link, previous.first_segment + previous.segment_count);
            EXPECT_EQ(r.captures[link].uid, r.captures[j].uid);
        }
    }
    EXPECT_TRUE(merged) << "the overrun's segments join the first frames";
}

// Sprite-data playback on the GPU: the group counts and the host fold of the bounds records, the
// ribbon-emitter state records, and the bounds pass on the software driver measuring hand-built
// baked frames against the box of their positions worked out here.

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "animation_fixture.h"
#include "device_fixture.h"
#include "editor/editor.h"
#include "editor/resources.h"
#include "render/sprite_data_playback.h"

namespace {

using gmr_editor::BoundsRecord;

//-----------------------------------------------------------------------------
// Host side
//-----------------------------------------------------------------------------

TEST(SpriteDataBoundsGroups, OneGroupPer256PointsPlusOneAndNoneForNothing)
{
    const struct {
        uint32_t points, groups;
    } cases[] = {{0, 0}, {1, 1}, {255, 1}, {256, 2}, {511, 2}, {512, 3}, {100000, 391}};
    for (const auto &c : cases) EXPECT_EQ(gmr_editor::BoundsGroupCount(c.points), c.groups) << c.points;
}

BoundsRecord Box(gmr_vec3 lo, gmr_vec3 hi) { return BoundsRecord{lo, 0.0f, hi, 0.0f}; }
const BoundsRecord kEmptyGroup = Box({FLT_MAX, FLT_MAX, FLT_MAX}, {-FLT_MAX, -FLT_MAX, -FLT_MAX});

TEST(SpriteDataFrameBounds, FoldsSpriteAndRibbonGroupsIntoBoxCentreAndRadius)
{
    const BoundsRecord sprites[] = {Box({-1, 0, 2}, {1, 1, 3}), kEmptyGroup, Box({0, -4, 2.5f}, {0.5f, 0, 2.5f})};
    const BoundsRecord ribbons[] = {Box({2, 1, 1}, {5, 2, 2})};
    gmr_sprite_data_frame frame{};
    gmr_editor::StoreFrameBounds(&frame, sprites, 3, ribbons, 1);
    EXPECT_EQ(frame.min_corner.x, -1.0f);
    EXPECT_EQ(frame.min_corner.y, -4.0f);
    EXPECT_EQ(frame.min_corner.z, 1.0f);
    EXPECT_EQ(frame.max_corner.x, 5.0f);
    EXPECT_EQ(frame.max_corner.y, 2.0f);
    EXPECT_EQ(frame.max_corner.z, 3.0f);
    EXPECT_EQ(frame.centre.x, 2.0f);
    EXPECT_EQ(frame.centre.y, -1.0f);
    EXPECT_EQ(frame.centre.z, 2.0f);
    EXPECT_FLOAT_EQ(frame.radius, std::sqrt(3.0f * 3.0f + 3.0f * 3.0f + 1.0f * 1.0f));
}

// A frame that showed nothing gets the zero box and radius 0, so framing passes over it, whether
// no group ran or only the spare group of a multiple of 256 wrote its empty box.
TEST(SpriteDataFrameBounds, NothingToMeasureGivesTheZeroBoxAndRadiusZero)
{
    const BoundsRecord empty[] = {kEmptyGroup, kEmptyGroup};
    const struct {
        const BoundsRecord *records;
        uint32_t count;
    } cases[] = {{nullptr, 0}, {empty, 2}};
    for (const auto &c : cases) {
        gmr_sprite_data_frame frame{};
        frame.min_corner = frame.max_corner = frame.centre = {7.0f, 7.0f, 7.0f};
        frame.radius = 7.0f;
        gmr_editor::StoreFrameBounds(&frame, c.records, c.count, nullptr, 0);
        for (const gmr_vec3 &v : {frame.min_corner, frame.max_corner, frame.centre}) {
            EXPECT_EQ(v.x, 0.0f) << c.count;
            EXPECT_EQ(v.y, 0.0f) << c.count;
            EXPECT_EQ(v.z, 0.0f) << c.count;
        }
        EXPECT_EQ(frame.radius, 0.0f) << c.count;
    }
}

TEST(SpriteDataEmitterStates, EachRibbonEmitterStartsA416ByteRecordFromItsOwnWords)
{
    gmr_animation_ribbon_emitter emitters[2];
    for (uint32_t e = 0; e < 2; ++e) {
        uint32_t words[17];
        for (uint32_t w = 0; w < 17; ++w) words[w] = 1000 * (e + 1) + w;
        memcpy(&emitters[e], words, sizeof(words));
    }
    static_assert(sizeof(gmr_animation_ribbon_emitter) == 68);
    const std::vector<uint8_t> states = gmr_editor::BuildRibbonEmitterStates(emitters, 2);
    ASSERT_EQ(states.size(), 2u * 416u);
    for (uint32_t e = 0; e < 2; ++e) {
        const uint8_t *state = states.data() + e * 416;
        auto word = [&](uint32_t offset) {
            uint32_t value;
            memcpy(&value, state + offset, 4);
            return value;
        };
        const uint32_t base = 1000 * (e + 1);
        // Source byte offset / 4 gives the emitter's word number.
        const struct {
            uint32_t offset, expected;
        } placed[] = {{8, base + 9},  {12, base + 3}, {44, base + 11}, {48, base + 12}, {52, base + 13},
                      {56, base + 14}, {60, base + 15}, {76, base + 1},  {80, base + 16}};
        for (const auto &p : placed) EXPECT_EQ(word(p.offset), p.expected) << e << " @" << p.offset;
        float one;
        memcpy(&one, state + 68, 4);
        EXPECT_EQ(one, 1.0f);
        uint32_t nonzero = 0;
        for (uint32_t offset = 84; offset < 416; offset += 4) nonzero += word(offset) != 0;
        for (uint32_t offset : {0u, 4u, 16u, 40u, 64u, 72u}) nonzero += word(offset) != 0;
        EXPECT_EQ(nonzero, 0u) << e;
    }
}

//-----------------------------------------------------------------------------
// Bounds pass on the device
//-----------------------------------------------------------------------------

class SpriteDataBoundsTest : public AnimationManagerTest, public kiln_test::DeviceFixture
{
protected:
    std::unique_ptr<gmr_editor::Editor> ed;
    kiln_context *context = nullptr;
    gmr_animation_mananger *manager = nullptr;

    void SetUp() override
    {
        AnimationManagerTest::SetUp();
        ASSERT_TRUE(Begin("gmr_sprite_data_bounds"));
        ASSERT_NE(CreateDevice(KILN_DEVICE_VALIDATION), nullptr);
        kiln_context_info info = kiln_CreateContextInfo(nullptr);
        context = kiln_CreateWindowlessContext(device_, &info);
        ASSERT_NE(context, nullptr);
        gmr_editor::SetResourcesPackagePath(GMR_TEST_PROGRAM_FOLDER "resources.pkg");
        ed = std::make_unique<gmr_editor::Editor>();
        ed->render_device = device_;
        ed->render_context = context;
        ed->CreateSpriteDataComputeResources();
        ASSERT_NE(kiln_ResolveHandleIfSet(ed->sprite_data_bounds_compute), nullptr);
        ASSERT_NE(kiln_ResolveHandleIfSet(ed->ribbon_data_bounds_compute), nullptr);
        manager = MakeManager();
        ASSERT_NE(manager, nullptr);
    }

    void TearDown() override
    {
        if (ed) {
            if (device_) kiln_WaitForIdleDevice(device_);
            ed->ReleaseSpriteDataResources();
            ed.reset();
        }
        if (manager) gmr_FreeAnimationManager(manager);
        gmr_editor::CloseResourcesPackage();
        End();
        AnimationManagerTest::TearDown();
    }

    // Moves every baked sprite and segment to a place of its own, so a wrong index or a missed
    // group shows in the box.
    void Scatter()
    {
        for (uint32_t i = 0; i < manager->sprites.current_size; ++i)
            manager->sprites.data[i].position = gmr_vec3{(float)i * 1.5f - 2.0f, std::sin((float)i) * 3.0f, (float)(i % 7) - 3.0f};
        for (uint32_t s = 0; s < manager->ribbon_segments.current_size; ++s)
            manager->ribbon_segments.data[s].position = gmr_vec3{10.0f + (float)s, -6.0f - (float)s, 0.5f * (float)s};
    }

    // The frame's box worked out on the host from the baked positions.
    void ExpectFrameBounds(const gmr_sprite_data_info &info, uint32_t e)
    {
        const gmr_sprite_data_frame &frame = info.frames.data[e];
        gmr_vec3 lo{FLT_MAX, FLT_MAX, FLT_MAX}, hi{-FLT_MAX, -FLT_MAX, -FLT_MAX};
        auto take = [&](gmr_vec3 p) {
            lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
            hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
        };
        for (uint32_t i = 0; i < frame.sprite_count; ++i) take(manager->sprites.data[frame.first_sprite + i].position);
        if (e < info.ribbon_frames.current_size) {
            const gmr_ribbon_data_frame &ribbon = info.ribbon_frames.data[e];
            for (uint32_t s = 0; s < ribbon.segment_count; ++s) take(manager->ribbon_segments.data[ribbon.first_segment + s].position);
        }
        if (lo.x > hi.x) lo = hi = gmr_vec3{0, 0, 0};
        EXPECT_EQ(frame.min_corner.x, lo.x) << e;
        EXPECT_EQ(frame.min_corner.y, lo.y) << e;
        EXPECT_EQ(frame.min_corner.z, lo.z) << e;
        EXPECT_EQ(frame.max_corner.x, hi.x) << e;
        EXPECT_EQ(frame.max_corner.y, hi.y) << e;
        EXPECT_EQ(frame.max_corner.z, hi.z) << e;
    }

    const gmr_sprite_data_info &Info() { return *manager->sprite_data.get(effect->path_hash); }
};

TEST_F(SpriteDataBoundsTest, EveryBakedFramesGpuBoxIsTheBoxOfItsPositions)
{
    Bake();
    gmr_AddEffectSpriteDataToAnimationManager(manager, effect, nullptr, origin, &data);
    ASSERT_NE(manager->sprite_data.get_index(effect->path_hash), gmr_INVALID);
    Scatter();
    ed->PrepareSpriteDataPlayback(manager);
    ASSERT_NE(ed->sprite_data_billboard_source_index, KILN_NO_INDEX);
    ASSERT_NE(ed->sprite_data_ribbon_segments_index, KILN_NO_INDEX);

    const uint32_t frames = Info().frames.current_size;
    ASSERT_GE(frames, 3u);
    // Asked for more frames than the table holds: the count is cut to the table.
    ed->ComputeSpriteDataBounds(manager, effect, frames + 5);
    EXPECT_EQ(ed->sprite_data_bounds.manager, nullptr);
    for (uint32_t e = 0; e < frames; ++e) {
        ExpectFrameBounds(Info(), e);
        EXPECT_GT(Info().frames.data[e].radius, 0.0f) << e;
    }
}

// 300 sprites in one frame take two groups, and an empty frame runs nothing; measured one frame
// per step, as the interface does, the job stays open until its last frame.
TEST_F(SpriteDataBoundsTest, LargeAndEmptyFramesMeasuredAFrameAtATime)
{
    BakedLayout layout;
    layout.layer_counts = {{200, 0, 100, 0}, {0, 0, 0, 0}, {1, 0, 0, 0}};
    layout.segments = {{}, {}, {}};
    Bake(layout);
    gmr_AddEffectSpriteDataToAnimationManager(manager, effect, nullptr, origin, &data);
    Scatter();
    ed->PrepareSpriteDataPlayback(manager);

    const uint32_t frames = Info().frames.current_size;
    ASSERT_TRUE(ed->BeginSpriteDataBounds(manager, effect, frames));
    EXPECT_FALSE(ed->BeginSpriteDataBounds(manager, effect, frames)) << "one measuring at a time";
    uint32_t steps = 1;
    while (!ed->StepSpriteDataBounds(1)) ++steps;
    EXPECT_EQ(steps, frames);
    for (uint32_t e = 0; e < frames; ++e) ExpectFrameBounds(Info(), e);
    EXPECT_EQ(Info().frames.data[1].radius, 0.0f);
    EXPECT_EQ(Info().frames.data[2].radius, 0.0f) << "one sprite: a point box";
    EXPECT_GT(Info().frames.data[0].radius, 0.0f);
}

// Request 5 of an export measures a slice of frames per displayed frame: the request stays
// posted, so the export job keeps waiting, until the marked effect's last frame has its box; then
// the preview's own manager gets its playback buffers back.
TEST_F(SpriteDataBoundsTest, TheExportsBoundsRequestStaysUntilTheLastSliceIsMeasured)
{
    BakedLayout layout;
    layout.layer_counts.assign(20, {3, 0, 1, 0});
    layout.segments.assign(20, {0});
    Bake(layout);
    gmr_AddEffectSpriteDataToAnimationManager(manager, effect, nullptr, origin, &data);
    Scatter();
    effect->effect_flags |= gmr_effect_include_in_sprite_data_export;
    ed->current_library = library;
    ed->export_animation_manager = manager;
    ed->request_hooks.compute_export_bounds = [](gmr_editor::Editor *editor) { editor->ComputeExportBoundsSlice(); };
    ed->file_job_pending = 1;
    ed->file_job_kind = gmr_editor::file_job_export_sprite_data;
    ed->request_code.store(gmr_editor::request_sprite_data_bounds);

    uint32_t displayed = 0;
    while (ed->request_code.load() == gmr_editor::request_sprite_data_bounds && displayed < 100) {
        ed->ProcessRequests();
        ++displayed;
    }
    EXPECT_EQ(ed->request_code.load(), gmr_editor::request_none);
    EXPECT_GE(displayed, 3u) << "20 frames are more than one slice";
    EXPECT_FALSE(ed->export_bounds_running);
    for (uint32_t e = 0; e < Info().frames.current_size; ++e) {
        ExpectFrameBounds(Info(), e);
        EXPECT_GT(Info().frames.data[e].radius, 0.0f) << e;
    }
    ed->export_animation_manager = nullptr;
    ed->current_library = nullptr;
}

TEST_F(SpriteDataBoundsTest, AnEffectTheManagerDoesNotHoldMeasuresNothing)
{
    EXPECT_FALSE(ed->BeginSpriteDataBounds(manager, effect, 3));
    EXPECT_FALSE(ed->BeginSpriteDataBounds(nullptr, effect, 3));
    EXPECT_EQ(ed->sprite_data_bounds.manager, nullptr);
}

} // namespace

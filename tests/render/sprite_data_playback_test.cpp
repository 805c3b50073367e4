// Sprite-data playback on the GPU: the group counts and the host fold of the bounds records, the
// ribbon-emitter state records, the sizes the playback graph's buffers are given, the blocks of a
// ribbon entry and the playback clock; on the software driver, the bounds pass measuring
// hand-built baked frames against the box of their positions worked out here, and the same frames
// played through the playback passes into a target whose pixels are read back.

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "animation_fixture.h"
#include "device_fixture.h"
#include "editor/shell/editor.h"
#include "editor/shell/test_seams.h"
#include "editor/files/resources.h"
#include "editor/library_internals.h"
#include "gmr_sprite_internal.h"
#include "render/main_frame_graph.h"
#include "render/particle_renderer.h"
#include "render/sprite_data_playback.h"
#include "tests/render/lit_shape.h"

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
// Host side
//-----------------------------------------------------------------------------

TEST(SpriteDataPlaybackClock, InterpolationPlaysTheClockElseTheStartOfItsCompressedFrame)
{
    gmr_sprite_data_settings settings{};
    settings.sprite_data_end_time = 400.0f;
    settings.sprite_data_compressed_frames = 4; // frames of 100 ms
    const struct {
        float time, end;
        uint32_t frames;
        int32_t interpolation;
        float played;
    } cases[] = {
        {250.0f, 400.0f, 4, 1, 250.0f}, {250.0f, 400.0f, 4, 0, 200.0f}, {99.0f, 400.0f, 4, 0, 0.0f},
        {400.0f, 400.0f, 4, 0, 400.0f}, {250.0f, 0.0f, 4, 0, 250.0f},   {250.0f, 400.0f, 0, 0, 250.0f},
    };
    for (const auto &c : cases) {
        settings.sprite_data_time = c.time;
        settings.sprite_data_end_time = c.end;
        settings.sprite_data_compressed_frames = c.frames;
        EXPECT_FLOAT_EQ(gmr_editor::SpriteDataPlaybackTime(settings, c.interpolation), c.played)
            << c.time << " / " << c.end << " over " << c.frames << ", mode " << c.interpolation;
    }
}

uint32_t WordAt(const void *block, uint32_t offset)
{
    uint32_t word;
    memcpy(&word, (const uint8_t *)block + offset, 4);
    return word;
}

TEST(SpriteDataRibbonBlocks, AnEntrysGeometryBlockAndIndexCount)
{
    gmr_animation_ribbon_bucket entry{};
    entry.segment_count = entry.mesh_segment_count = 8;
    entry.mesh_steps = 1;
    entry.max_ribbon_segments = 5;
    entry.frame_segment_count = 3;
    entry.first_segment = 7;
    entry.first_index = 1000;
    entry.first_vertex = 2000;
    const gmr_editor::RibbonGeometryBlock block = gmr_editor::MakeRibbonGeometryBlock(entry, kiln_vec3{1.0f, 2.0f, 3.0f}, 0.25f);
    const struct {
        uint32_t offset, expected;
    } words[] = {{12, 0}, {16, 8}, {20, 1}, {24, 1000}, {28, 2000}, {32, 3}, {36, 7}, {40, 0}};
    for (const auto &w : words) EXPECT_EQ(WordAt(&block, w.offset), w.expected) << "@" << w.offset;
    float floats[4];
    memcpy(floats, &block, 12);
    memcpy(&floats[3], (const uint8_t *)&block + 88, 4);
    EXPECT_EQ(floats[0], 1.0f);
    EXPECT_EQ(floats[1], 2.0f);
    EXPECT_EQ(floats[2], 3.0f);
    EXPECT_EQ(floats[3], 0.25f);
    for (uint32_t offset = 72; offset < 88; offset += 4) EXPECT_EQ(WordAt(&block, offset), 0u) << "@" << offset;
    for (uint32_t offset = 92; offset < 104; offset += 4) EXPECT_EQ(WordAt(&block, offset), 0u) << "@" << offset;
    // (8 - 1) point spans x 3 ribbons x 12 x 1 plane.
    EXPECT_EQ(gmr_editor::PlaybackRibbonIndexCount(entry), 252u);
    entry.mesh_segment_count = 1;
    EXPECT_EQ(gmr_editor::PlaybackRibbonIndexCount(entry), 0u) << "a single point spans nothing";
}

TEST(SpriteDataEmitterProperties, RampsAreDrawnAsBitmapTimes256PlusRow)
{
    gmr_animation_emitter_properties records[2]{};
    records[0].color_ramp = (2u << 16) | 5u;
    records[0].first_gpu_shape = 9;
    records[1].color_ramp = 17u;
    const std::vector<gmr_animation_emitter_properties> drawn = gmr_editor::DrawnEmitterProperties(records, 2);
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0].color_ramp, 2u * 256u + 5u);
    EXPECT_EQ(drawn[0].first_gpu_shape, 9u);
    EXPECT_EQ(drawn[1].color_ramp, 17u);
    EXPECT_TRUE(gmr_editor::DrawnEmitterProperties(nullptr, 3).empty());
}

// The graph buffers follow the manager's last update. The fixture's trail (8 points) reaches two
// ribbons in its largest frame and its wake (16 points) one: the meshes hold that much, or more
// when more instances play at once.
class SpriteDataBufferSizesTest : public AnimationManagerTest {};

TEST_F(SpriteDataBufferSizesTest, TheSevenBuffersFollowTheManagersLastUpdate)
{
    const struct {
        uint64_t (*bytes)(const gmr_animation_mananger *);
        uint64_t without_manager;
    } least[] = {{gmr_editor::BillboardInstancesBytes, 48},
                 {gmr_editor::PlaybackRibbonsBytes, 0},
                 {gmr_editor::PlaybackRibbonVertexBytes, 32},
                 {gmr_editor::PlaybackRibbonIndexBytes, 4}};
    for (const auto &l : least) EXPECT_EQ(l.bytes(nullptr), l.without_manager);

    const struct {
        std::vector<float> times;
        uint32_t sprites, segments, trails, wakes;
    } cases[] = {
        {{}, 0, 0, 2, 1},              // nothing playing: room for the largest frame
        {{20.0f}, 4, 3, 2, 1},         // frame 2: two trails and a wake, the largest frame
        {{20.0f, 0.0f}, 7, 5, 3, 2},   // and frame 1 beside it: a trail and a wake more
    };
    for (const auto &c : cases) {
        gmr_animation_mananger *manager = MakeManager();
        ASSERT_NE(manager, nullptr);
        Bake();
        gmr_AddEffectSpriteDataToAnimationManager(manager, effect, nullptr, origin, &data);
        for (float time : c.times) ASSERT_NE(AddInstance(manager, time), gmr_INVALID);
        gmr_UpdateAnimationManager(manager);
        const size_t n = c.times.size();
        EXPECT_EQ(gmr_editor::BillboardInstancesBytes(manager), std::max(c.sprites, 1u) * 48u) << n;
        EXPECT_EQ(gmr_editor::PlaybackRibbonsBytes(manager), c.segments * 64u) << n;
        // (2 x 1 + 2) vertices of 32 bytes a point; 12 indexes of 4 bytes a point span.
        EXPECT_EQ(gmr_editor::PlaybackRibbonVertexBytes(manager), (c.trails * 8u + c.wakes * 16u) * 4u * 32u) << n;
        EXPECT_EQ(gmr_editor::PlaybackRibbonIndexBytes(manager), (c.trails * 7u + c.wakes * 15u) * 12u * 4u) << n;
        gmr_FreeAnimationManager(manager);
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
    ed->file_job.state = gmr_editor::file_job_posted;
    ed->file_job.kind = gmr_editor::file_job_export_sprite_data;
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

struct PlaybackDispatch {
    kiln_compute *compute;
    gmr_editor::SpriteDataComputeBlock block;
};

void ExpandBillboards(kiln_command_list *list, void *user)
{
    auto *state = (PlaybackDispatch *)user;
    kiln_cmd_BindComputePipeline(list, state->compute);
    kiln_cmd_SendPushConstants(list, &state->block, sizeof(state->block));
    kiln_cmd_DispatchCompute(list, (state->block.billboard_total >> 7) + 1, 1, 1);
}

// Two playing instances of the baked frames: each billboard is its instance's baked sprite moved
// to the instance's position and scaled by it, in the order the offsets give, its packed words
// passed on unchanged. Instance a stands at the very start of its frame, so its sprites are still
// where their links were; instance b shows frame 0, whose sprites have no links.
TEST_F(SpriteDataBoundsTest, PlaybackPlacesEachInstancesBakedSpritesAtTheInstance)
{
    Bake();
    gmr_AddEffectSpriteDataToAnimationManager(manager, effect, nullptr, origin, &data);
    Scatter();
    ed->PrepareSpriteDataPlayback(manager);
    const uint32_t a = AddInstance(manager, 0.0f), b = AddInstance(manager, 40.0f); // frames 1 and, past the wrap, 0
    ASSERT_NE(a, gmr_INVALID);
    ASSERT_NE(b, gmr_INVALID);
    gmr_SetAnimationInstancePosition(manager, b, gmr_vec3{100.0f, 0.0f, -50.0f});
    manager->instances.data[b].scale = 2.0f;
    gmr_UpdateAnimationManager(manager);
    const uint32_t total = manager->draw_info.sprite_total;
    ASSERT_EQ(manager->render_instances.current_size, 2u);
    ASSERT_GT(total, manager->render_instances.data[0].sprite_count);

    kiln_buffer_info info;
    kiln_CreateBufferInfo(&info, KILN_BUFFER_TYPE_STORAGE, KILN_MEMORY_USAGE_UPLOAD);
    kiln_buffer *offsets = kiln_CreateBuffer(device_, gmr_GetAnimationOffsetsSizeInBytes(manager), &info);
    kiln_buffer *instances = kiln_CreateBuffer(device_, gmr_GetAnimationInstancesSizeInBytes(manager), &info);
    kiln_buffer *billboards = kiln_CreateBuffer(device_, total * sizeof(gmr_sprite_instance), &info);
    ASSERT_TRUE(offsets && instances && billboards);
    memcpy(kiln_BufferData(offsets), manager->sprite_offsets.data, gmr_GetAnimationOffsetsSizeInBytes(manager));
    memcpy(kiln_BufferData(instances), manager->render_instances.data, gmr_GetAnimationInstancesSizeInBytes(manager));
    memset(kiln_BufferData(billboards), 0xFF, total * sizeof(gmr_sprite_instance));

    PlaybackDispatch state{(kiln_compute *)kiln_ResolveHandleIfSet(ed->sprite_data_compute), {}};
    ASSERT_NE(state.compute, nullptr);
    gmr_editor::SpriteDataComputeBlock &block = state.block;
    block.instance_count = 2;
    block.billboard_total = total;
    block.offsets_index = kiln_AcquireStorageBufferIndex(device_, offsets);
    block.instances_index = kiln_AcquireStorageBufferIndex(device_, instances);
    block.billboards_index = kiln_AcquireStorageBufferIndex(device_, billboards);
    block.source_index = ed->sprite_data_billboard_source_index;
    block.gpu_shapes_index = ed->sprite_data_gpu_shapes_index;
    block.emitter_properties_index = ed->sprite_data_emitter_properties_index;

    kiln_execution_timeline *timeline = kiln_CreateExecutionTimeline(device_);
    ASSERT_EQ(kiln_BeginImmediateFrameGraph(context, "Playback", nullptr), 1u);
    kiln_SignalTimeline(timeline); // the execution waits on it before the read-back
    kiln_resource_node *inputs[2] = {kiln_ImportBufferResource("Buffer Offsets", offsets, nullptr),
                                     kiln_ImportBufferResource("Animation Instances", instances, nullptr)};
    kiln_resource_node *output = kiln_ImportBufferResource("Billboard Instances", billboards, nullptr);
    kiln_BeginComputePass("Compute Sprite Data");
    for (kiln_resource_node *node : inputs) kiln_ConnectInput(node);
    kiln_ConnectOutput(output);
    kiln_SetPassTask(ExpandBillboards, &state);
    kiln_EndPass();
    kiln_frame_graph *graph = kiln_EndFrameGraph();
    ASSERT_NE(graph, nullptr);
    EXPECT_EQ(kiln_ExecuteFrameGraph(graph), 0u);
    kiln_FreeExecutionTimeline(timeline);

    const auto *out = (const gmr_sprite_instance *)kiln_BufferData(billboards);
    uint32_t item = 0;
    for (uint32_t k = 0; k < 2; ++k) {
        const gmr_animation_instance &instance = manager->render_instances.data[k];
        for (uint32_t i = 0; i < instance.sprite_count; ++i, ++item) {
            const gmr_sprite_instance &baked = manager->sprites.data[instance.first_sprite + i];
            ASSERT_EQ(baked.captured_index == gmr_INVALID, k == 1) << item;
            const gmr_vec3 at = k == 0 ? manager->sprites.data[baked.captured_index].position : baked.position;
            EXPECT_FLOAT_EQ(out[item].position.x, instance.position.x + at.x * instance.scale) << item;
            EXPECT_FLOAT_EQ(out[item].position.y, instance.position.y + at.y * instance.scale) << item;
            EXPECT_FLOAT_EQ(out[item].position.z, instance.position.z + at.z * instance.scale) << item;
            EXPECT_EQ(memcmp(&out[item].stretch, &baked.stretch, 36), 0) << item;
        }
    }
    EXPECT_EQ(item, total);
    for (uint32_t index : {block.offsets_index, block.instances_index, block.billboards_index})
        kiln_ReleaseStorageBufferIndex(device_, index);
    for (kiln_buffer *buffer : {offsets, instances, billboards}) kiln_FreeBufferNow(buffer);
}

// The Sprite Data tab's staging each displayed frame: every playing instance is put at the
// effect's position and the tab's time (snapped to its compressed frame without interpolation),
// the manager updated and its lists staged; out-of-date data is placed but not updated, and a
// running bake leaves everything alone. Playing moves the clock on and wraps it past the end.
TEST_F(SpriteDataBoundsTest, TheTabStagesEveryPlayingInstanceAtTheEffectAndItsTime)
{
    Bake();
    gmr_AddEffectSpriteDataToAnimationManager(manager, effect, nullptr, origin, &data);
    const uint32_t instance = AddInstance(manager, 0.0f);
    ASSERT_NE(instance, gmr_INVALID);
    gmr_sprite_data recorded;
    memset((void *)&recorded, 0, sizeof(recorded));
    ASSERT_NE(library->sprite_data.insert(effect->path_hash, recorded), nullptr); // the library holds baked data
    ASSERT_LT(effect->sprite_data_settings, library->sprite_data_settings.current_size);
    gmr_sprite_data_settings &settings = library->sprite_data_settings.data[effect->sprite_data_settings];
    settings.sprite_data_end_time = 60.0f;
    settings.sprite_data_compressed_frames = 3;

    const gmr_editor::TestSeams saved = gmr_editor::test_seams;
    gmr_editor::test_seams.has_valid_selected_effect = [](gmr_editor::Editor &) { return true; };
    gmr_editor::test_seams.update_preview_camera = [](gmr_editor::Editor &) {};
    ed->selected_effect = effect;
    ed->animation_manager = manager;
    ed->effect_position = gmr_vec3{1.0f, 2.0f, 3.0f};

    const struct {
        int32_t interpolation;
        uint32_t flags;
        bool baking;
        float placed_time;
        bool updated;
    } cases[] = {
        {1, 0, false, 25.0f, true}, {0, 0, false, 20.0f, true}, {1, 4, false, 25.0f, false}, {1, 0, true, -1.0f, false}};
    for (const auto &c : cases) {
        gmr_animation_instance &played = manager->instances.data[instance];
        played.time = -1.0f;
        played.position = gmr_vec3{0.0f, 0.0f, 0.0f};
        manager->render_instances.current_size = 0;
        settings.sprite_data_time = 25.0f;
        settings.sprite_data_flags = c.flags;
        ed->sprite_data_interpolation = c.interpolation;
        ed->bake_requested = c.baking;
        gmr_editor::StageSpriteDataInstances(*ed, 1);
        EXPECT_FLOAT_EQ(played.time, c.placed_time) << c.interpolation << " " << c.flags << " " << c.baking;
        EXPECT_EQ(played.position.x, c.baking ? 0.0f : 1.0f) << c.baking;
        EXPECT_EQ(manager->render_instances.current_size, c.updated ? 1u : 0u) << c.flags << " " << c.baking;
        if (!c.updated) continue;
        gmr_animation_instance staged;
        memcpy(&staged, kiln_BufferData(ed->sprite_data_instance_staging[1]), sizeof(staged));
        EXPECT_FLOAT_EQ(staged.time, c.placed_time);
        EXPECT_EQ(staged.position.z, 3.0f);
        EXPECT_EQ(ed->sprite_data_staging_frame, 1u);
    }

    ed->bake_requested = false;
    ed->sprite_data_playing = true;
    const struct {
        float time, frame_ms, after;
    } clock[] = {{25.0f, 10.0f, 35.0f}, {55.0f, 10.0f, 0.0f}, {60.0f, 0.0f, 60.0f}};
    for (const auto &c : clock) {
        settings.sprite_data_time = c.time;
        gmr_editor::AdvanceSpriteDataTime(*ed, c.frame_ms);
        EXPECT_FLOAT_EQ(settings.sprite_data_time, c.after) << c.time << " + " << c.frame_ms;
    }
    ed->sprite_data_playing = false;
    settings.sprite_data_time = 25.0f;
    gmr_editor::AdvanceSpriteDataTime(*ed, 10.0f);
    EXPECT_FLOAT_EQ(settings.sprite_data_time, 25.0f) << "paused";

    ed->animation_manager = nullptr;
    ed->selected_effect = nullptr;
    gmr_editor::test_seams = saved;
}

TEST_F(SpriteDataBoundsTest, AnEffectTheManagerDoesNotHoldMeasuresNothing)
{
    EXPECT_FALSE(ed->BeginSpriteDataBounds(manager, effect, 3));
    EXPECT_FALSE(ed->BeginSpriteDataBounds(nullptr, effect, 3));
    EXPECT_EQ(ed->sprite_data_bounds.manager, nullptr);
}

//-----------------------------------------------------------------------------
// The playback passes on the device
//-----------------------------------------------------------------------------

class SpriteDataPassTest : public SpriteDataBoundsTest
{
protected:
    static constexpr uint32_t kSide = 64;
    gmr_editor::ParticleUniforms uniforms{};

    void SetUp() override
    {
        SpriteDataBoundsTest::SetUp();
        if (HasFatalFailure()) return;
        ed->LoadShadersAndPipelines();
        ASSERT_NE(ed->compute_billboard_pipeline, nullptr);
        gmr_editor::ParticleRenderer &renderer = ed->preview_render_set;
        gmr_editor::InitEditorParticleRenderer(*ed, &renderer, gmr_editor::LoadParticleShaders(device_));
        // No shape atlas: every sprite is drawn as a full square, whatever its shape frame.
        ASSERT_EQ(renderer.shape_atlas_index, KILN_NO_INDEX);
        renderer.camera.position = kiln_Vec3Set(0.0f, 0.0f, 5.0f);
        renderer.camera.front = kiln_Vec3Set(0.0f, 0.0f, -1.0f);
        ed->preview_camera = renderer.camera;
        gmr_editor::FillParticleUniforms(renderer, (float)kSide, (float)kSide, &uniforms);
        for (kiln_buffer *buffer : ((kiln_uniform_buffer *)kiln_ResolveHandle(renderer.uniform_buffer))->buffers)
            memcpy(kiln_BufferData(buffer), &uniforms, gmr_editor::kParticleUniformsSize);
        auto *layer = (kiln_layer *)kiln_ResolveHandleIfSet(renderer.layer);
        ASSERT_NE(layer, nullptr);
        kiln_SetLayerViewport(layer, 0, 0, kSide, kSide, (float)kSide, (float)kSide);
        ed->sprite_data_pass = gmr_editor::SpriteDataPassParams{"Target", {0.0f, 0.0f, 0.0f, 0.0f}, renderer.layer, 0, 0};
        ed->animation_manager = manager;
    }

    void TearDown() override
    {
        if (ed) {
            ed->ReleaseRenderObjects();
            ed->animation_manager = nullptr;
        }
        SpriteDataBoundsTest::TearDown();
    }

    // Baked sprite `i` made a lit half-unit square at (x, y) showing frame 0 of its emitter's
    // shape; its link and weight stay as baked.
    void PlaceSprite(uint32_t i, float x, float y)
    {
        gmr_sprite_instance &sprite = manager->sprites.data[i];
        sprite.position = gmr_vec3{x, y, 0.0f};
        sprite.stretch = 0.0f;
        sprite.orientation_xy = 0;
        sprite.orientation_zw = 32767u << 16;
        sprite.size = 256u | (256u << 16);
        sprite.alignment = 0;
        sprite.intensity = 256u;
        sprite.color = (sprite.color & 0xFF000000u) | 255u;
        sprite.image_frame &= 0xFFFF0000u;
    }

    // The manager updated, its lists staged and the passes run into a cleared target: its pixels.
    std::vector<uint8_t> Play()
    {
        gmr_UpdateAnimationManager(manager);
        gmr_editor::CopySpriteDataStaging(*ed, kiln_CurrentFIF(context));
        std::vector<uint8_t> pixels(kSide * kSide * 4);
        kiln_image_info info;
        kiln_CreateImageInfo(&info, kSide, kSide);
        info.flags = KILN_IMAGE_DEVICE_LOCAL | KILN_IMAGE_COLOR_ATTACHMENT | KILN_IMAGE_TRANSFER_SRC | KILN_IMAGE_TRANSFER_DST;
        kiln_image_handle image = kiln_CreateImage(device_, &info);
        EXPECT_NE(kiln_ResolveHandleIfSet(image), nullptr);
        if (!kiln_ResolveHandleIfSet(image)) return pixels;
        EXPECT_EQ(kiln_BeginImmediateFrameGraph(context, "Playback", nullptr), 1u);
        kiln_SignalTimeline(ed->preview_render_set.timeline);
        kiln_resource_node *target = kiln_ImportImageResource("Target", (kiln_image *)kiln_ResolveHandle(image), nullptr);
        gmr_editor::AddSpriteDataPlaybackPasses(*ed, target);
        kiln_frame_graph *graph = kiln_EndFrameGraph();
        EXPECT_NE(graph, nullptr);
        if (graph) {
            EXPECT_EQ(kiln_ExecuteFrameGraph(graph), 0u);
        }
        EXPECT_EQ(kiln_CopyImageToMemory(device_, image, pixels.data()), 1);
        kiln_FreeImage(image);
        return pixels;
    }

    uint8_t AlphaAt(const std::vector<uint8_t> &pixels, float x, float y) const
    {
        const kiln_vec2 at = kiln_WorldToScreen(kiln_Vec3Set(x, y, 0.0f), (float)kSide, (float)kSide, uniforms.projection,
                                                uniforms.view);
        EXPECT_TRUE(at.x >= 0.0f && at.x < (float)kSide && at.y >= 0.0f && at.y < (float)kSide) << x << ", " << y;
        const uint32_t px = std::min<uint32_t>((uint32_t)at.x, kSide - 1), py = std::min<uint32_t>((uint32_t)at.y, kSide - 1);
        return pixels[(py * kSide + px) * 4 + 3];
    }
};

struct Point {
    float x, y;
};

// Three baked frames of 20 ms without ribbons: frame 0's sprites stand in a row above (weights
// 1, 0.5 and 0, none linked), frame 1's on the left, frame 2's on the right, each linked to the
// one of the frame before in its slot. The manager shows the frame after the time; the passes move
// each linked sprite back towards its link by what remains of the frame and show an unlinked one
// once the time has passed its birth, all placed at the instance.
TEST_F(SpriteDataPassTest, BakedFramesPlayInterpolatedAtTheInstance)
{
    BakedLayout layout;
    layout.segments = {{}, {}, {}};
    layout.frame_length = 20.0f;
    Bake(layout);
    gmr_AddEffectSpriteDataToAnimationManager(manager, effect, nullptr, origin, &data);
    ASSERT_EQ(manager->sprites.current_size, 10u);
    const Point places[10] = {{-1.5f, 1.5f}, {0.0f, 1.5f}, {1.5f, 1.5f},  // frame 0
                              {-2.0f, 0.8f}, {-2.0f, -0.8f}, {-2.0f, 0.0f}, // frame 1
                              {2.0f, 0.8f},  {2.0f, -0.8f},  {2.0f, 0.0f},  {2.0f, 0.0f}}; // frame 2
    for (uint32_t i = 0; i < 10; ++i) PlaceSprite(i, places[i].x, places[i].y);
    ASSERT_EQ(manager->sprites.data[6].captured_index, 3u);
    ASSERT_EQ(manager->sprites.data[9].captured_index, 5u);
    ed->PrepareSpriteDataPlayback(manager);
    const uint32_t instance = AddInstance(manager, 0.0f);
    ASSERT_NE(instance, gmr_INVALID);
    const float shift = 0.25f;
    gmr_SetAnimationInstancePosition(manager, instance, gmr_vec3{shift, 0.0f, 0.0f});

    const struct {
        float time;
        std::vector<Point> lit, dark;
    } cases[] = {
        // Halfway from frame 1 to frame 2.
        {30.0f, {{0.0f, 0.8f}, {0.0f, -0.8f}, {0.0f, 0.0f}}, {{-2.0f, 0.8f}, {2.0f, 0.8f}, {-2.0f, 0.0f}, {2.0f, 0.0f}, {0.0f, 1.5f}}},
        // A quarter into frame 0 (after the wrap): only the sprite born with the frame.
        {45.0f, {{-1.5f, 1.5f}}, {{0.0f, 1.5f}, {1.5f, 1.5f}, {0.0f, 0.0f}}},
        // Three quarters in: the sprite of weight 0.5 is born too; the one of weight 0 is not.
        {55.0f, {{-1.5f, 1.5f}, {0.0f, 1.5f}}, {{1.5f, 1.5f}, {0.0f, 0.0f}}},
    };
    for (const auto &c : cases) {
        manager->instances.data[instance].time = c.time;
        const std::vector<uint8_t> pixels = Play();
        for (const Point &p : c.lit) EXPECT_GT(AlphaAt(pixels, p.x + shift, p.y), 200) << c.time << " ms: " << p.x << ", " << p.y;
        for (const Point &p : c.dark) EXPECT_EQ(AlphaAt(pixels, p.x + shift, p.y), 0) << c.time << " ms: " << p.x << ", " << p.y;
    }
}

// The live preview's vector-aligned sprite baked: two frames a fixed step apart, the second linked
// to the first, both facing the camera with a stretch of 1.5, left to follow their motion or
// given their own vector. The bake's stretch pass gives the second the vector of its motion when
// it has none and a stretch for the distance it moved, and played at the second frame it is drawn
// as the live preview draws it: its long axis along its vector on screen, 1 + 1.5 x the distance
// as long as its size, centred where it is.
TEST_F(SpriteDataPassTest, ABakedVectorAlignedSpriteIsDrawnAsTheLivePreviewDrawsIt)
{
    BakedLayout layout;
    layout.layer_counts = {{1, 0, 0, 0}, {1, 0, 0, 0}};
    layout.segments = {{}, {}};
    Bake(layout);
    gmr_GetEmitterSpriteProperties(emitter)->sprite_flags = 2; // align to the camera and a vector
    gmr_AddEffectSpriteDataToAnimationManager(manager, effect, nullptr, origin, &data);
    ASSERT_EQ(manager->sprites.current_size, 2u);
    ASSERT_EQ(manager->sprites.data[1].captured_index, 0u);
    ASSERT_EQ(manager->sprites.data[0].captured_index, gmr_INVALID);
    const uint32_t instance = AddInstance(manager, 0.0f);
    ASSERT_NE(instance, gmr_INVALID);
    const gmr_sprite_frame_layers frames[2] = {{{0, 1, 1, 1}, {1, 0, 0, 0}}, {{1, 2, 2, 2}, {1, 0, 0, 0}}};
    auto projected = [&](float x, float y) {
        return kiln_WorldToScreen(kiln_Vec3Set(x, y, 0.0f), (float)kSide, (float)kSide, uniforms.projection, uniforms.view);
    };

    const float size = 0.8f, stretch = 1.5f;
    const Point from = {-1.2f, -0.6f};
    const float distance = std::hypot(from.x, from.y), length = size * (1.0f + stretch * distance);
    const struct {
        const char *what;
        uint32_t alignment; // packed; 0 follows the motion
        Point direction;
    } cases[] = {
        {"following its motion", 0u, {-from.x / distance, -from.y / distance}},
        {"with its own vector, straight up", 127u << 8, {0.0f, 1.0f}},
    };
    for (const auto &c : cases) {
        PlaceSprite(0, from.x, from.y);
        PlaceSprite(1, 0.0f, 0.0f);
        for (uint32_t i = 0; i < 2; ++i) {
            const uint32_t side = (uint32_t)(size * 511.984375f);
            manager->sprites.data[i].size = side | side << 16;
            manager->sprites.data[i].stretch = stretch;
            manager->sprites.data[i].alignment = c.alignment;
        }
        gmr__update_sprite_data_stretch(manager->sprites.data, 2, frames, 2, sizeof(gmr_sprite_frame_layers));
        ed->PrepareSpriteDataPlayback(manager);
        // Just before the second frame's time: the sprite all but at its place.
        manager->instances.data[instance].time = layout.frame_length - 0.001f;
        const render_test::LitShape shape = render_test::MeasureLit(Play(), kSide);
        ASSERT_GT(shape.pixels, 20u) << c.what;

        const kiln_vec2 tail = projected(-c.direction.x * 0.5f * length, -c.direction.y * 0.5f * length);
        const kiln_vec2 head = projected(c.direction.x * 0.5f * length, c.direction.y * 0.5f * length);
        EXPECT_LT(render_test::AxisDifference(shape.axis_degrees, render_test::ScreenAxis(tail.x, tail.y, head.x, head.y)), 3.0f)
            << c.what << ": the long axis lies along its vector on screen";
        EXPECT_NEAR(shape.length, std::hypot(head.x - tail.x, head.y - tail.y), 1.5f) << c.what;
        const kiln_vec2 left = projected(-0.5f * size, 0.0f), right = projected(0.5f * size, 0.0f), here = projected(0.0f, 0.0f);
        EXPECT_NEAR(shape.width, right.x - left.x, 1.5f) << c.what << ": across, the sprite keeps its size";
        EXPECT_NEAR(shape.centre_x, here.x, 1.0f) << c.what;
        EXPECT_NEAR(shape.centre_y, here.y, 1.0f) << c.what;
    }
}

// Ribbon segment `s` made a live ribbon rising straight up from (x, y), 0.4 wide and 0.4 a step,
// drawn at full intensity and opacity and linked to nothing.
void PlaceRibbon(gmr_animation_mananger *manager, uint32_t s, float x, float y)
{
    uint32_t words[16];
    memcpy(words, &manager->ribbon_segments.data[s], sizeof(words));
    const float position[3] = {x, y, 0.0f}, width = 0.4f;
    memcpy(words, position, sizeof(position));
    memcpy(&words[4], &width, 4);
    words[5] = gmr_INVALID; // no path: a straight line up
    words[6] = 1;           // alive
    words[7] = gmr_INVALID; // no link
    words[12] = 256;        // intensity 1, at the ramp's start
    words[13] = 255;        // curved alpha 1, no sharpness
    words[14] = (words[14] & 0xFFFF0000u) | 0xFFFFu; // weight 1
    memcpy(&manager->ribbon_segments.data[s], words, sizeof(words));
}

// Two instances whose ribbons interleave the two ribbon emitters: the trail's entry (8 points)
// and the wake's (16 points) each draw only their own ribbons, so every trail ends low and every
// wake reaches high, whichever instance it came from.
TEST_F(SpriteDataPassTest, EachRibbonEntryBuildsAndDrawsOnlyItsOwnRibbons)
{
    BakedLayout layout;
    layout.layer_counts = {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};
    Bake(layout); // segments: frame 1 a trail and a wake, frame 2 two trails and a wake
    gmr_AddEffectSpriteDataToAnimationManager(manager, effect, nullptr, origin, &data);
    ASSERT_EQ(manager->ribbon_segments.current_size, 6u);
    ASSERT_EQ(manager->ribbon_buckets.current_size, 2u);
    const struct {
        uint32_t segment;
        float x;
        bool wake;
    } ribbons[] = {{3, -2.0f, false}, {4, -1.0f, false}, {5, 0.0f, true}, {1, 1.0f, false}, {2, 2.0f, true}};
    for (const auto &r : ribbons) PlaceRibbon(manager, r.segment, r.x, -2.5f);
    ed->PrepareSpriteDataPlayback(manager);
    ASSERT_NE(AddInstance(manager, 20.0f), gmr_INVALID); // frame 2
    ASSERT_NE(AddInstance(manager, 0.0f), gmr_INVALID);  // frame 1

    const std::vector<uint8_t> pixels = Play();
    for (const auto &r : ribbons) {
        EXPECT_GT(AlphaAt(pixels, r.x, -2.0f), 200) << "the foot of the ribbon at " << r.x;
        // A trail's 8 points rise 2.8 above its foot, a wake's 16 points 6.
        if (r.wake)
            EXPECT_GT(AlphaAt(pixels, r.x, 1.0f), 200) << "the wake at " << r.x;
        else
            EXPECT_EQ(AlphaAt(pixels, r.x, 1.0f), 0) << "above the trail at " << r.x;
    }
    EXPECT_EQ(AlphaAt(pixels, -1.5f, -2.0f), 0) << "between two ribbons";
}

// A tiled pass (the Export window's "Seamless") draws every ribbon again a whole target to each
// side, as it does the billboards: a ribbon standing on the left edge shows its other half on the
// right edge only when tiled.
TEST_F(SpriteDataPassTest, ATiledPassDrawsTheRibbonsInTheNeighbouringTilesToo)
{
    BakedLayout layout;
    layout.layer_counts = {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};
    Bake(layout);
    gmr_AddEffectSpriteDataToAnimationManager(manager, effect, nullptr, origin, &data);
    ASSERT_EQ(manager->ribbon_segments.current_size, 6u);
    // The world x the target's left edge shows at the height looked at.
    const float height = -2.0f;
    float edge = 0.0f;
    while (edge > -50.0f && kiln_WorldToScreen(kiln_Vec3Set(edge, height, 0.0f), (float)kSide, (float)kSide,
                                               uniforms.projection, uniforms.view).x > 0.0f)
        edge -= 0.005f;
    ASSERT_GT(edge, -50.0f);
    PlaceRibbon(manager, 1, edge, -2.5f); // frame 1's trail, on the edge
    PlaceRibbon(manager, 2, 0.0f, -2.5f); // and its wake, in the middle
    ed->PrepareSpriteDataPlayback(manager);
    ASSERT_NE(AddInstance(manager, 0.0f), gmr_INVALID);
    const uint32_t row = (uint32_t)kiln_WorldToScreen(kiln_Vec3Set(edge, height, 0.0f), (float)kSide, (float)kSide,
                                                      uniforms.projection, uniforms.view).y;
    ASSERT_LT(row, kSide);
    for (const uint8_t tile : {0, 1}) {
        ed->sprite_data_pass.tile = tile;
        const std::vector<uint8_t> pixels = Play();
        EXPECT_GT(pixels[(row * kSide + 0) * 4 + 3], 200) << "tile " << (int)tile << ": the ribbon on the left edge";
        EXPECT_GT(AlphaAt(pixels, 0.0f, height), 200) << "tile " << (int)tile << ": the wake in the middle";
        const uint8_t right = pixels[(row * kSide + kSide - 1) * 4 + 3];
        if (tile)
            EXPECT_GT(right, 200) << "its copy a target to the right";
        else
            EXPECT_EQ(right, 0) << "drawn once";
    }
}

// Nothing playing: the pass only clears, to the colour the pass parameters give.
TEST_F(SpriteDataPassTest, WithoutBillboardsThePassOnlyClears)
{
    ed->sprite_data_pass.clear_color[3] = 1.0f;
    ed->sprite_data_pass.clear_color[0] = 1.0f;
    const std::vector<uint8_t> pixels = Play();
    for (uint32_t i = 0; i < kSide * kSide; i += 97) {
        EXPECT_EQ(pixels[i * 4 + 0], 255) << i;
        EXPECT_EQ(pixels[i * 4 + 1], 0) << i;
        EXPECT_EQ(pixels[i * 4 + 3], 255) << i;
    }
}

} // namespace

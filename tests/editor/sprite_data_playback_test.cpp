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
    // The count is points / 256 + 1 for any nonzero input, so 100000 gives 390 + 1 = 391. An exact
    // multiple gets a spare group: 256 gives 2, and the second group has no point to measure.
    const struct {
        uint32_t points, groups;
    } cases[] = {{0, 0}, {1, 1}, {255, 1}, {256, 2}, {511, 2}, {512, 3}, {100000, 391}};
    for (const auto &c : cases) EXPECT_EQ(gmr_editor::BoundsGroupCount(c.points), c.groups) << c.points;
}

// The two zeros fill the float that follows each corner in the record.
BoundsRecord Box(gmr_vec3 lo, gmr_vec3 hi) { return BoundsRecord{lo, 0.0f, hi, 0.0f}; }
// An inside-out box is the neutral value of the fold: taking the minimum with FLT_MAX or the
// maximum with -FLT_MAX leaves the other groups' corners as they were.
const BoundsRecord kEmptyGroup = Box({FLT_MAX, FLT_MAX, FLT_MAX}, {-FLT_MAX, -FLT_MAX, -FLT_MAX});

TEST(SpriteDataFrameBounds, FoldsSpriteAndRibbonGroupsIntoBoxCentreAndRadius)
{
    // The empty group sits between two real ones, so a fold that stopped at it would miss the y of
    // -4. The sprites alone give (-1, -4, 2) to (1, 1, 3).
    const BoundsRecord sprites[] = {Box({-1, 0, 2}, {1, 1, 3}), kEmptyGroup, Box({0, -4, 2.5f}, {0.5f, 0, 2.5f})};
    // The ribbon group widens the sprites' box on both sides: its z of 1 lowers the minimum, and
    // its x of 5 and y of 2 raise the maximum.
    const BoundsRecord ribbons[] = {Box({2, 1, 1}, {5, 2, 2})};
    gmr_sprite_data_frame frame{};
    gmr_editor::StoreFrameBounds(&frame, sprites, 3, ribbons, 1);
    EXPECT_EQ(frame.min_corner.x, -1.0f);
    EXPECT_EQ(frame.min_corner.y, -4.0f);
    EXPECT_EQ(frame.min_corner.z, 1.0f);
    EXPECT_EQ(frame.max_corner.x, 5.0f);
    EXPECT_EQ(frame.max_corner.y, 2.0f);
    EXPECT_EQ(frame.max_corner.z, 3.0f);
    // The centre is the middle of the folded box, for x (-1 + 5) / 2 = 2, not an average of the
    // groups' centres.
    EXPECT_EQ(frame.centre.x, 2.0f);
    EXPECT_EQ(frame.centre.y, -1.0f);
    EXPECT_EQ(frame.centre.z, 2.0f);
    // The radius is half the box's diagonal, from the half extents 3, 3 and 1: sqrt(19), about
    // 4.36.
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
        // Filled with 7 first, so the zeros checked below must have been written by
        // StoreFrameBounds and are not left from the initialiser.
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
        // Each word's value names its emitter and its place: word 9 is 1009 in the first emitter
        // and 2009 in the second, so a mixed-up record or field shows in the failure message.
        for (uint32_t w = 0; w < 17; ++w) words[w] = 1000 * (e + 1) + w;
        // The 17 words cover the whole 68-byte struct, which the assertion below pins; a field
        // added to the struct stops the build here until the word table is revised.
        memcpy(&emitters[e], words, sizeof(words));
    }
    static_assert(sizeof(gmr_animation_ribbon_emitter) == 68);
    const std::vector<uint8_t> states = gmr_editor::BuildRibbonEmitterStates(emitters, 2);
    ASSERT_EQ(states.size(), 2u * 416u);
    for (uint32_t e = 0; e < 2; ++e) {
        const uint8_t *state = states.data() + e * 416;
        // Copies the four bytes out rather than casting the pointer, as the records are a plain
        // byte array.
        auto word = [&](uint32_t offset) {
            uint32_t value;
            memcpy(&value, state + offset, 4);
            return value;
        };
        const uint32_t base = 1000 * (e + 1);
        // Source byte offset / 4 gives the emitter's word number.
        const struct {
            // The first pair reads: the emitter's word 9, at its byte 36, lands at byte 8 of the
            // record, so the second emitter's record holds 2009 there.
            uint32_t offset, expected;
        } placed[] = {{8, base + 9},  {12, base + 3}, {44, base + 11}, {48, base + 12}, {52, base + 13},
                      {56, base + 14}, {60, base + 15}, {76, base + 1},  {80, base + 16}};
        for (const auto &p : placed) EXPECT_EQ(word(p.offset), p.expected) << e << " @" << p.offset;
        // Byte 68 holds a float 1.0 that comes from no emitter word, so it is read back as a
        // float.
        float one;
        memcpy(&one, state + 68, 4);
        EXPECT_EQ(one, 1.0f);
        uint32_t nonzero = 0;
        // Counts the words that are not zero, from the end of the placed fields to the record's
        // end and then in the gaps between them. Bytes 20 to 39 are not part of this check.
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
    // Made by MakeManager and freed in TearDown, after the editor that uses it is gone.
    gmr_animation_mananger *manager = nullptr;

    void SetUp() override
    {
        // The animation fixture is set up first and torn down last; the device and all that is
        // built on it live in between.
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
        // CreateSpriteDataComputeResources returns nothing, so its success is read from the two
        // pipeline handles.
        ASSERT_NE(kiln_ResolveHandleIfSet(ed->sprite_data_bounds_compute), nullptr);
        ASSERT_NE(kiln_ResolveHandleIfSet(ed->ribbon_data_bounds_compute), nullptr);
        manager = MakeManager();
        ASSERT_NE(manager, nullptr);
    }

    void TearDown() override
    {
        // A failed assertion in SetUp still leads here, so the editor, the device and the manager
        // may each be missing.
        if (ed) {
            // The GPU must have finished with the editor's buffers before they are released.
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
        // x grows by 1.5 with each sprite, so a frame's first sprite sets its lowest x and its
        // last sprite the highest. Tests scatter after adding the baked data and before playback
        // is prepared or bounds are measured, so that the GPU sees these places.
        for (uint32_t i = 0; i < manager->sprites.current_size; ++i)
            manager->sprites.data[i].position = gmr_vec3{(float)i * 1.5f - 2.0f, std::sin((float)i) * 3.0f, (float)(i % 7) - 3.0f};
        // Segments lie at y = -6 and below while the sprites stay within 3 of zero, so any frame
        // with a segment takes its lowest y from the ribbons, and a skipped ribbon pass cannot go
        // unnoticed.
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
        // The table of ribbon frames may be shorter than that of the sprite frames; a frame past
        // its end has sprites only.
        if (e < info.ribbon_frames.current_size) {
            const gmr_ribbon_data_frame &ribbon = info.ribbon_frames.data[e];
            for (uint32_t s = 0; s < ribbon.segment_count; ++s) take(manager->ribbon_segments.data[ribbon.first_segment + s].position);
        }
        // Nothing was taken, so the box is still inside out; it becomes the zero box that
        // StoreFrameBounds gives such a frame.
        if (lo.x > hi.x) lo = hi = gmr_vec3{0, 0, 0};
        // Exact comparison holds because a minimum or maximum picks one of the positions and
        // computes no new value.
        EXPECT_EQ(frame.min_corner.x, lo.x) << e;
        EXPECT_EQ(frame.min_corner.y, lo.y) << e;
        EXPECT_EQ(frame.min_corner.z, lo.z) << e;
        EXPECT_EQ(frame.max_corner.x, hi.x) << e;
        EXPECT_EQ(frame.max_corner.y, hi.y) << e;
        EXPECT_EQ(frame.max_corner.z, hi.z) << e;
    }

    // Call it only once the effect's data is in the manager, as the lookup's result is
    // dereferenced unchecked. The reference is to the manager's own entry, so it shows the bounds
    // written there.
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
    // A null manager marks the job as closed, so another measuring can begin.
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
    // Frame 0 has 200 + 100 = 300 sprites, hence 300 / 256 + 1 = 2 groups; frame 1 has none, and
    // frame 2 has a single sprite.
    layout.layer_counts = {{200, 0, 100, 0}, {0, 0, 0, 0}, {1, 0, 0, 0}};
    layout.segments = {{}, {}, {}};
    Bake(layout);
    gmr_AddEffectSpriteDataToAnimationManager(manager, effect, nullptr, origin, &data);
    Scatter();
    ed->PrepareSpriteDataPlayback(manager);

    const uint32_t frames = Info().frames.current_size;
    ASSERT_TRUE(ed->BeginSpriteDataBounds(manager, effect, frames));
    EXPECT_FALSE(ed->BeginSpriteDataBounds(manager, effect, frames)) << "one measuring at a time";
    // Starts at 1 because the call that returns true ends the loop without being counted: three
    // frames give false, false, true, which is two increments and a total of 3.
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
    // Marks the effect for export; the slices measure marked effects of the current library.
    effect->effect_flags |= gmr_effect_include_in_sprite_data_export;
    ed->current_library = library;
    ed->export_animation_manager = manager;
    ed->request_hooks.compute_export_bounds = [](gmr_editor::Editor *editor) { editor->ComputeExportBoundsSlice(); };
    // Puts the editor in the state of a running export without starting the job itself.
    ed->file_job_pending = 1;
    ed->file_job_kind = gmr_editor::file_job_export_sprite_data;
    ed->request_code.store(gmr_editor::request_sprite_data_bounds);

    uint32_t displayed = 0;
    // The limit of 100 turns a request that is never cleared into a failed expectation below
    // instead of an endless loop.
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
    // The editor only borrowed these two; the fixture frees the manager itself, so the pointers
    // are cleared before the editor is torn down.
    ed->export_animation_manager = nullptr;
    ed->current_library = nullptr;
}

// What the pass callback needs, handed over through its untyped user pointer. The object must
// outlive the graph's execution, so the test keeps it on its own stack until after that.
struct PlaybackDispatch {
    kiln_compute *compute;
    gmr_editor::SpriteDataComputeBlock block;
};

void ExpandBillboards(kiln_command_list *list, void *user)
{
    auto *state = (PlaybackDispatch *)user;
    kiln_cmd_BindComputePipeline(list, state->compute);
    kiln_cmd_SendPushConstants(list, &state->block, sizeof(state->block));
    // One group per 128 billboards plus one: 300 billboards give 2 + 1 = 3 groups, and an exact
    // multiple such as 128 gets a spare one.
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
    // A scale other than 1 and a position away from the origin make a swapped or skipped transform
    // visible in instance b.
    manager->instances.data[b].scale = 2.0f;
    // Builds the render instances, the offsets and the sprite total read below, so it must follow
    // the changes to the instances.
    gmr_UpdateAnimationManager(manager);
    const uint32_t total = manager->draw_info.sprite_total;
    ASSERT_EQ(manager->render_instances.current_size, 2u);
    // The total exceeds the first instance's count, so the second one has sprites to check too.
    ASSERT_GT(total, manager->render_instances.data[0].sprite_count);

    kiln_buffer_info info;
    // Upload memory lets the test fill the inputs and read the output directly through
    // kiln_BufferData, without staging copies.
    kiln_CreateBufferInfo(&info, KILN_BUFFER_TYPE_STORAGE, KILN_MEMORY_USAGE_UPLOAD);
    kiln_buffer *offsets = kiln_CreateBuffer(device_, gmr_GetAnimationOffsetsSizeInBytes(manager), &info);
    kiln_buffer *instances = kiln_CreateBuffer(device_, gmr_GetAnimationInstancesSizeInBytes(manager), &info);
    kiln_buffer *billboards = kiln_CreateBuffer(device_, total * sizeof(gmr_sprite_instance), &info);
    ASSERT_TRUE(offsets && instances && billboards);
    memcpy(kiln_BufferData(offsets), manager->sprite_offsets.data, gmr_GetAnimationOffsetsSizeInBytes(manager));
    memcpy(kiln_BufferData(instances), manager->render_instances.data, gmr_GetAnimationInstancesSizeInBytes(manager));
    // All bits set is a NaN as a float, which equals nothing, so a billboard the shader never
    // wrote fails the position checks.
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
    // Connecting the buffers tells the graph what the pass reads and writes.
    for (kiln_resource_node *node : inputs) kiln_ConnectInput(node);
    kiln_ConnectOutput(output);
    kiln_SetPassTask(ExpandBillboards, &state);
    kiln_EndPass();
    kiln_frame_graph *graph = kiln_EndFrameGraph();
    ASSERT_NE(graph, nullptr);
    EXPECT_EQ(kiln_ExecuteFrameGraph(graph), 0u);
    kiln_FreeExecutionTimeline(timeline);

    const auto *out = (const gmr_sprite_instance *)kiln_BufferData(billboards);
    // Runs on across both instances, since the second one's billboards follow directly after the
    // first one's.
    uint32_t item = 0;
    for (uint32_t k = 0; k < 2; ++k) {
        const gmr_animation_instance &instance = manager->render_instances.data[k];
        for (uint32_t i = 0; i < instance.sprite_count; ++i, ++item) {
            const gmr_sprite_instance &baked = manager->sprites.data[instance.first_sprite + i];
            // Also guards the next line, which uses captured_index as an array index for the first
            // instance.
            ASSERT_EQ(baked.captured_index == gmr_INVALID, k == 1) << item;
            // At the very start of a frame a linked sprite still stands at the position of the
            // sprite it links to, not at its own.
            const gmr_vec3 at = k == 0 ? manager->sprites.data[baked.captured_index].position : baked.position;
            // For instance b, a baked x of -2 gives 100 + (-2) * 2 = 96.
            EXPECT_FLOAT_EQ(out[item].position.x, instance.position.x + at.x * instance.scale) << item;
            EXPECT_FLOAT_EQ(out[item].position.y, instance.position.y + at.y * instance.scale) << item;
            EXPECT_FLOAT_EQ(out[item].position.z, instance.position.z + at.z * instance.scale) << item;
            // Compares the 36 bytes from stretch onwards as raw bytes, so the packed fields must
            // match bit for bit.
            EXPECT_EQ(memcmp(&out[item].stretch, &baked.stretch, 36), 0) << item;
        }
    }
    EXPECT_EQ(item, total);
    // The indices are given back while their buffers still exist, and the buffers are freed after
    // that.
    for (uint32_t index : {block.offsets_index, block.instances_index, block.billboards_index})
        kiln_ReleaseStorageBufferIndex(device_, index);
    for (kiln_buffer *buffer : {offsets, instances, billboards}) kiln_FreeBufferNow(buffer);
}

TEST_F(SpriteDataBoundsTest, AnEffectTheManagerDoesNotHoldMeasuresNothing)
{
    // The effect was never added to this manager, so there is no table to measure. Both refusals
    // must leave no job open, which the last check confirms.
    EXPECT_FALSE(ed->BeginSpriteDataBounds(manager, effect, 3));
    EXPECT_FALSE(ed->BeginSpriteDataBounds(nullptr, effect, 3));
    EXPECT_EQ(ed->sprite_data_bounds.manager, nullptr);
}

} // namespace

// The sprite-data playback passes: the sizes the seven graph buffers are given, the blocks of a
// ribbon entry, the playback clock, and hand-built baked frames played through the passes on the
// software driver into a target whose pixels are read back.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "animation_fixture.h"
#include "device_fixture.h"
#include "editor/editor.h"
#include "editor/entry_points.h"
#include "editor/resources.h"
#include "kiln_context_internal.h"
#include "render/main_frame_graph.h"
#include "render/particle_renderer.h"
#include "render/sprite_data_playback.h"

namespace {

using gmr_editor::ParticleRenderer;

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
// The passes on the device
//-----------------------------------------------------------------------------

class SpriteDataPassTest : public AnimationManagerTest, public kiln_test::DeviceFixture
{
protected:
    static constexpr uint32_t kSide = 64;
    std::unique_ptr<gmr_editor::Editor> ed;
    kiln_context *context = nullptr;
    gmr_animation_mananger *manager = nullptr;
    gmr_editor::ParticleUniforms uniforms{};

    void SetUp() override
    {
        AnimationManagerTest::SetUp();
        ASSERT_TRUE(Begin("gmr_sprite_data_pass"));
        ASSERT_NE(CreateDevice(KILN_DEVICE_VALIDATION), nullptr);
        kiln_context_info info = kiln_CreateContextInfo(nullptr);
        context = kiln_CreateWindowlessContext(device_, &info);
        ASSERT_NE(context, nullptr);
        gmr_editor::SetResourcesPackagePath(GMR_TEST_PROGRAM_FOLDER "resources.pkg");
        ed = std::make_unique<gmr_editor::Editor>();
        ed->render_device = device_;
        ed->render_context = context;
        ed->LoadShadersAndPipelines();
        ed->CreateSpriteDataComputeResources();
        ASSERT_NE(ed->compute_billboard_pipeline, nullptr);
        ASSERT_NE(kiln_ResolveHandleIfSet(ed->sprite_data_compute), nullptr);

        ParticleRenderer &renderer = ed->preview_render_set;
        gmr_editor::ParticleShaders shaders{};
        shaders.vertex = gmr_editor::LoadShaderFromResources(device_, "", "gmr_vertex.spv", 0);
        shaders.fragment = gmr_editor::LoadShaderFromResources(device_, "", "gmr_frag.spv", 1);
        shaders.ribbon_vertex = gmr_editor::LoadShaderFromResources(device_, "", "gmr_ribbon_vert.spv", 0);
        shaders.ribbon_fragment = gmr_editor::LoadShaderFromResources(device_, "", "gmr_ribbon_frag.spv", 1);
        shaders.ribbon_compute = gmr_editor::LoadShaderFromResources(device_, "", "gmr_ribbon_comp.spv", 2);
        gmr_editor::InitParticleRendererEntry(*ed, &renderer, shaders);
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

        manager = MakeManager();
        ASSERT_NE(manager, nullptr);
        ed->animation_manager = manager;
    }

    void TearDown() override
    {
        if (ed) {
            ed->ReleaseRenderObjects();
            ed->animation_manager = nullptr;
            ed.reset();
        }
        if (manager) gmr_FreeAnimationManager(manager);
        gmr_editor::CloseResourcesPackage();
        End();
        AnimationManagerTest::TearDown();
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

// Ribbon segment `s` made a live ribbon rising straight up from (x, y), 0.4 wide and 0.4 a step,
// drawn at full intensity and linked to nothing.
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
    words[12] = 256;        // intensity 1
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

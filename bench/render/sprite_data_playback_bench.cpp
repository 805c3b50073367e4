// Sprite-data playback against the live preview, both drawing the same 100,000 sprites into a
// 1280 x 720 target on the software driver, one frame per iteration, waited for:
//   Playback     the animation manager's update and staging of one instance of a baked frame of
//                100,000 sprites, then the playback passes: transfer, billboard compute, draw;
//   LivePreview  the same sprites appended to the preview's sprite layer, uploaded and drawn as the
//                preview pass draws them.
// Target: the playback frame at most 1.25 times the live one, measured in the same run; the third
// benchmark takes both in turn on one scene and gives their ratio.
#include <benchmark/benchmark.h>

#include "bench_targets.h"

#include <cstring>
#include <memory>
#include <vector>

#include "editor/shell/editor.h"
#include "editor/files/resources.h"
#include "editor/library_internals.h"
#include "render/main_frame_graph.h"
#include "render/particle_renderer.h"
#include "render/sprite_data_playback.h"
#include "live_preview_passes.h"
#include "playback_editor.h"
#include "software_device.h"

namespace {

constexpr uint32_t kSprites = 100000;
constexpr uint32_t kWidth = 1280, kHeight = 720;
constexpr uint64_t kBakedEffect = 0xB4CEDull; // the key the baked frame is held under

// Small sprites over a 400 x 250 grid filling the view, unlinked and fully weighted.
std::vector<gmr_sprite_instance> GridSprites()
{
    std::vector<gmr_sprite_instance> sprites(kSprites);
    for (uint32_t i = 0; i < kSprites; ++i) {
        gmr_sprite_instance &s = sprites[i];
        memset(&s, 0, sizeof(s));
        s.position = gmr_vec3{-4.0f + 8.0f * (float)(i % 400) / 399.0f, -2.5f + 5.0f * (float)(i / 400) / 249.0f, 0.0f};
        s.orientation_zw = 32767u << 16;
        s.size = 16u | (16u << 16); // 0.03 units
        s.intensity = 256u;
        s.color = 0xFF0000FFu;
        s.captured_index = gmr_INVALID;
    }
    return sprites;
}

// An editor on the software driver with the preview renderer, the playback objects and a
// camera 5 units away looking at the grid; one baked frame of the grid playing in its manager.
struct Scene {
    kiln_device *device = nullptr;
    kiln_context *context = nullptr;
    std::unique_ptr<gmr_editor::Editor> editor;
    gmr_animation_mananger *manager = nullptr;
    kiln_image_handle target{};
    std::vector<gmr_sprite_instance> sprites = GridSprites();

    bool Start()
    {
        gmr_Initialise(1, 512ull << 20);
        if (!bench_device::CreateDeviceAndContext(&device, &context)) return false;
        editor = bench_device::MakePlaybackEditor(device, context);
        gmr_editor::Editor &ed = *editor;
        gmr_editor::ParticleRenderer &renderer = ed.preview_render_set;
        renderer.camera.position = kiln_Vec3Set(0.0f, 0.0f, 5.0f);
        renderer.camera.front = kiln_Vec3Set(0.0f, 0.0f, -1.0f);
        ed.preview_camera = renderer.camera;
        gmr_editor::ParticleUniforms uniforms{};
        gmr_editor::FillParticleUniforms(renderer, (float)kWidth, (float)kHeight, &uniforms);
        auto *block = (kiln_uniform_buffer *)kiln_ResolveHandleIfSet(renderer.uniform_buffer);
        auto *layer = (kiln_layer *)kiln_ResolveHandleIfSet(renderer.layer);
        if (!block || !layer || !ed.compute_billboard_pipeline) return false;
        for (kiln_buffer *buffer : block->buffers) memcpy(kiln_BufferData(buffer), &uniforms, gmr_editor::kParticleUniformsSize);
        kiln_SetLayerViewport(layer, 0, 0, kWidth, kHeight, (float)kWidth, (float)kHeight);
        ed.sprite_data_pass = gmr_editor::SpriteDataPassParams{"Target", {0.0f, 0.0f, 0.0f, 0.0f}, renderer.layer, 0, 0};

        // One baked frame of the grid, played by one instance.
        manager = gmr_CreateAnimationManager(10, kSprites);
        if (!manager || !manager->sprites.resize(kSprites)) return false;
        memcpy(manager->sprites.data, sprites.data(), sprites.size() * sizeof(gmr_sprite_instance));
        manager->emitter_properties.push_back(gmr_animation_emitter_properties{});
        gmr_sprite_data_info info;
        memset((void *)&info, 0, sizeof(info));
        gmr_sprite_data_frame frame{};
        frame.layer_count[0] = frame.sprite_count = kSprites;
        info.frames.push_back(frame);
        info.frame_count = info.compressed_frame_count = info.real_frame_count = 1;
        info.animation_length = 1000.0f;
        info.sprite_count = kSprites;
        if (!manager->sprite_data.insert(kBakedEffect, info)) return false;
        if (gmr_AddAnimationInstance(manager, kBakedEffect, 0) == gmr_INVALID) return false;
        ed.animation_manager = manager;
        ed.PrepareSpriteDataPlayback(manager);

        kiln_image_info image;
        kiln_CreateImageInfo(&image, kWidth, kHeight);
        image.flags = KILN_IMAGE_DEVICE_LOCAL | KILN_IMAGE_COLOR_ATTACHMENT | KILN_IMAGE_TRANSFER_SRC;
        target = kiln_CreateImage(device, &image);
        return kiln_ResolveHandleIfSet(target) != nullptr;
    }

    void Stop()
    {
        if (device) kiln_WaitForIdleDevice(device);
        if (kiln_ResolveHandleIfSet(target)) kiln_FreeImage(target);
        if (editor) {
            editor->ReleaseRenderObjects();
            editor->animation_manager = nullptr;
            editor.reset();
        }
        if (manager) gmr_FreeAnimationManager(manager);
        gmr_editor::CloseResourcesPackage();
        if (context) kiln_DestroyContext(context);
        if (device) kiln_DestroyDevice(device);
        gmr_Shutdown();
    }

    kiln_resource_node *BeginFrame(const char *name)
    {
        if (kiln_BeginImmediateFrameGraph(context, name, nullptr) != 1) return nullptr;
        kiln_SignalTimeline(editor->preview_render_set.timeline); // the execution waits for the frame
        kiln_resource_node *node = kiln_ImportImageResource("Target", (kiln_image *)kiln_ResolveHandle(target), nullptr);
        kiln_SetResourceClearColor(node, 0.0f, 0.0f, 0.0f, 0.0f);
        return node;
    }

    bool EndFrame()
    {
        kiln_frame_graph *graph = kiln_EndFrameGraph();
        return graph && kiln_ExecuteFrameGraph(graph) == 0;
    }
};

void DrawLiveSprites(kiln_command_list *list, void *renderer)
{
    gmr_editor::DrawParticleLayer(list, (gmr_editor::ParticleRenderer *)renderer);
}

// One frame of each kind; false when its graph could not be built or run.
bool PlaybackFrame(Scene &scene, uint32_t frame)
{
    gmr_editor::Editor &ed = *scene.editor;
    gmr_UpdateAnimationManager(scene.manager);
    gmr_editor::CopySpriteDataStaging(ed, frame);
    kiln_resource_node *target = scene.BeginFrame("Playback");
    if (!target) return false;
    gmr_editor::AddSpriteDataPlaybackPasses(ed, target);
    return scene.EndFrame();
}

bool LivePreviewFrame(Scene &scene, uint32_t)
{
    gmr_editor::ParticleRenderer &renderer = scene.editor->preview_render_set;
    auto *layer = (kiln_layer *)kiln_ResolveHandleIfSet(renderer.layer);
    kiln_ResetLayer(layer);
    kiln_StartLayerInstruction(layer, renderer.particle_pipeline);
    kiln_AppendLayerInstances(layer, scene.sprites.data(), kSprites);
    kiln_resource_node *target = scene.BeginFrame("Live Preview");
    if (!target) return false;
    bench_editor::AddLivePreviewPasses(layer, target, DrawLiveSprites, &renderer);
    return scene.EndFrame();
}

// The first frames make the pipelines and the transient memory: they are left out.
constexpr uint32_t kWarmUpFrames = 2;

// False (the benchmark skipped, the scene stopped) when the scene cannot be had.
bool Started(benchmark::State &state, Scene &scene)
{
    if (scene.Start()) return true;
    state.SkipWithError("no software device or playback objects");
    scene.Stop();
    return false;
}

void RunFrames(benchmark::State &state, bool (*frame)(Scene &, uint32_t))
{
    Scene scene;
    if (!Started(state, scene)) return;
    uint32_t n = 0;
    for (uint32_t i = 0; i < kWarmUpFrames; ++i) frame(scene, ++n & 1);
    for (auto _ : state)
        if (!frame(scene, ++n & 1)) {
            state.SkipWithError("the frame's graph failed");
            break;
        }
    state.counters["sprites"] = kSprites;
    scene.Stop();
}

void BM_Playback(benchmark::State &state) { RunFrames(state, PlaybackFrame); }
void BM_LivePreview(benchmark::State &state) { RunFrames(state, LivePreviewFrame); }
BENCHMARK(BM_Playback)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);
BENCHMARK(BM_LivePreview)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

// Both kinds of frame in turn on one scene, so a machine shared with other work slows both
// alike: each iteration is one playback frame and one live frame; the counters give the mean of
// each in ms and their ratio (target: at most 1.25).
void BM_PlaybackAgainstLivePreview(benchmark::State &state)
{
    Scene scene;
    if (!Started(state, scene)) return;
    uint32_t n = 0;
    for (uint32_t i = 0; i < kWarmUpFrames; ++i) {
        PlaybackFrame(scene, ++n & 1);
        LivePreviewFrame(scene, n & 1);
    }
    double playback_us = 0.0, live_us = 0.0;
    uint32_t frames = 0;
    for (auto _ : state) {
        const int64_t start = kiln_Microseconds();
        const bool played = PlaybackFrame(scene, ++n & 1);
        const int64_t middle = kiln_Microseconds();
        const bool shown = LivePreviewFrame(scene, n & 1);
        const int64_t end = kiln_Microseconds();
        if (!played || !shown) {
            state.SkipWithError("a frame's graph failed");
            break;
        }
        playback_us += (double)(middle - start);
        live_us += (double)(end - middle);
        ++frames;
    }
    if (frames) {
        state.counters["playback_ms"] = playback_us / frames / 1000.0;
        state.counters["live_ms"] = live_us / frames / 1000.0;
        bench_targets::AtMost(state, "ratio", live_us > 0.0 ? playback_us / live_us : 0.0, 1.25);
    }
    scene.Stop();
}
BENCHMARK(BM_PlaybackAgainstLivePreview)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

} // namespace

BENCHMARK_MAIN();

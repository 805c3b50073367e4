// The main frame graph on the example library, with the editor started as the program starts it
// on a private X server and the software driver. Recorded: µs per BuildMainFrameGraph call that
// finds its graph in the cache (target under 20 µs), and ms per whole frame with a 640 x 360
// preview of 10,000 sprites, bloomed and tonemapped, and the same frame without bloom or sprites.
//
// Figures, one shared 8-core machine with other builds running (wall times are noisy; the
// process's CPU time per frame, all the driver's threads, less so):
//   Xvfb mapping a fresh buffer for each PutImage request of the 1920 x 1080 window image:
//     10,000 sprites + bloom 270-320 ms; no sprites, no bloom 170-185 ms.
//   Xvfb keeping those buffers on its heap (tests/support/virtual_display.cpp):
//     10,000 sprites + bloom  ~115 ms wall, ~170 ms CPU
//     10,000 sprites          ~103 ms wall, ~140 ms CPU
//     bloom, no sprites        34-44 ms wall, ~90 ms CPU
//     neither                  ~19 ms wall,  ~46 ms CPU
//   The sprites pulled from the layer's buffer in one plain draw, freed memory kept in the
//   process (load average 23, so the sprite-less figures are above the ones before):
//     10,000 sprites + bloom  ~123 ms wall, ~135 ms CPU
//     10,000 sprites           ~60 ms wall,  ~86 ms CPU
//     bloom, no sprites        ~75 ms wall,  ~91 ms CPU
//     neither                  ~30 ms wall,  ~45 ms CPU
// What is left: the driver's vertex stage and triangle set-up, on its single queue thread;
// bloom's texture taps on the compute threads; the interface pass over the whole window.
#include <benchmark/benchmark.h>

#include "bench_targets.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "editor/shell/editor.h"
#include "editor/shell/test_seams.h"
#include "editor/shell/main_loop.h"
#include "editor/files/startup.h"
#include "kiln_imgui.h"
#include "render/main_frame_graph.h"
#include "render/particle_renderer.h"

#include "started_editor.h"

namespace {

constexpr float kPreviewWidth = 640.0f, kPreviewHeight = 360.0f;
constexpr uint32_t kSprites = 10000;
constexpr int kWarmUpFrames = 20;
// Frames run after a variant switches bloom or the sprite count, before it is timed: the graph
// for the new key is built and its pipelines made.
constexpr int kSwitchFrames = 5;

int64_t stepped_clock = 1000000;
int64_t SteppedClock(void *) { return stepped_clock; }

std::vector<gmr_sprite_instance> sprites;
uint32_t drawn_sprites = kSprites;

// 10,000 sprites in a ball around the origin, a quarter unit wide, half of them bright enough
// for the bloom threshold.
void FillSprites()
{
    sprites.resize(kSprites);
    for (uint32_t i = 0; i < kSprites; ++i) {
        gmr_sprite_instance &s = sprites[i];
        memset(&s, 0, sizeof(s));
        const float a = (float)i * 2.399963f, r = std::sqrt((float)i / kSprites) * 3.0f;
        s.position = {std::cos(a) * r, 1.0f + std::sin(a * 0.7f) * r * 0.5f, std::sin(a) * r};
        s.orientation_zw = 32767u << 16; // no roll
        const uint32_t size = (uint32_t)(0.25f * 511.984375f);
        s.size = size | (size << 16);
        s.intensity = (i & 1) ? 512u : 256u; // 2.0 or 1.0
        s.color = 255u;                      // full curved alpha
    }
}

// The preview's hand-over with the benchmark's own sprites in place of the stage's.
void RenderBenchSprites(gmr_editor::Editor &editor)
{
    auto *layer = (kiln_layer *)kiln_ResolveHandleIfSet(editor.preview_render_set.layer);
    if (!layer) return;
    kiln_StartLayerInstruction(layer, editor.preview_render_set.particle_pipeline);
    if (drawn_sprites > 0) kiln_AppendLayerInstances(layer, sprites.data(), drawn_sprites);
}

// The Preview window's part the graph needs: its size, the layer's viewport, the camera's block
// and the tonemapped target shown through its callback.
void BenchPreviewWindow(gmr_editor::Editor &e)
{
    e.preview_view_visible = true;
    e.preview_render_size = ImVec2(kPreviewWidth, kPreviewHeight);
    gmr_editor::ParticleRenderer &renderer = e.preview_render_set;
    if (auto *layer = (kiln_layer *)kiln_ResolveHandleIfSet(renderer.layer))
        kiln_SetLayerViewport(layer, 0, 0, (uint32_t)kPreviewWidth, (uint32_t)kPreviewHeight, kPreviewWidth,
                              kPreviewHeight);
    gmr_editor::ParticleUniforms uniforms;
    gmr_editor::FillParticleUniforms(renderer, kPreviewWidth, kPreviewHeight, &uniforms);
    if (void *data = kiln_GetUniformBufferData(renderer.uniform_buffer))
        memcpy(data, &uniforms, gmr_editor::kParticleUniformsSize);
    ImGui::SetNextWindowPos(ImVec2(20.0f, 60.0f));
    ImGui::SetNextWindowSize(ImVec2(kPreviewWidth + 20.0f, kPreviewHeight + 20.0f));
    ImGui::Begin("Bench preview", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    kiln_ImGuiDrawImage(&e.preview_tab_image, kPreviewWidth, kPreviewHeight, gmr_editor::BindTonemappedTargetImage, &e);
    ImGui::Dummy(ImVec2(kPreviewWidth, kPreviewHeight));
    ImGui::End();
}

// The bench's sprites and windows in place of the editor's, set before the start.
void UseBenchEntries()
{
    FillSprites();
    gmr_editor::test_seams.draw_preview_window = BenchPreviewWindow;
    gmr_editor::test_seams.render_particles = RenderBenchSprites;
}

// The editor started once for all the benchmarks of this program.
struct EditorRun {
    bench_editor::StartedEditor editor_run{"gmr_main_graph_bench", nullptr, UseBenchEntries};
    bool started = editor_run.started;
    gmr_editor::MainLoopState loop;

    EditorRun()
    {
        if (!started) return;
        gmr_editor::Editor &editor = gmr_editor::editor;
        editor.bloom_enabled = true;
        kiln_camera &camera = editor.preview_render_set.camera;
        camera.position = kiln_vec3{0.0f, 2.0f, 9.0f};
        camera.front = kiln_vec3{0.0f, -0.1104f, -0.9939f};
        editor.preview_camera = camera;
        gmr_editor::BeginMainLoop(editor, loop, {SteppedClock, nullptr});
        Frames(kWarmUpFrames);
    }
    void Frames(int count)
    {
        for (int i = 0; i < count; ++i) {
            stepped_clock += 16667;
            gmr_editor::RunMainLoopIteration(gmr_editor::editor, loop);
        }
    }
};

EditorRun &Run()
{
    static EditorRun run;
    return run;
}

void BM_CachedMainFrameGraph(benchmark::State &state)
{
    if (!Run().started) {
        state.SkipWithError("the editor did not start");
        return;
    }
    gmr_editor::Editor &editor = gmr_editor::editor;
    // The flags the last interface frame left, as BuildMainFrameGraph sees them in a frame.
    editor.preview_view_visible = true;
    kiln_frame_graph *first = gmr_editor::BuildMainFrameGraph(editor);
    for (auto _ : state) benchmark::DoNotOptimize(gmr_editor::BuildMainFrameGraph(editor));
    if (gmr_editor::BuildMainFrameGraph(editor) != first) state.SkipWithError("the graph was not found in the cache");
    bench_targets::TimeAtMost(state, 20.0);
}
BENCHMARK(BM_CachedMainFrameGraph)->Unit(benchmark::kMicrosecond);

// CPU time of every thread of the process (the driver's queue, rasteriser and compute threads
// with the calling one): on a shared machine it moves less than the frame's wall time.
double ProcessCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (double)(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
           (double)(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

void TimeFrames(benchmark::State &state, uint32_t sprite_count, bool bloom)
{
    if (!Run().started) {
        state.SkipWithError("the editor did not start");
        return;
    }
    drawn_sprites = sprite_count;
    gmr_editor::editor.bloom_enabled = bloom;
    Run().Frames(kSwitchFrames);
    const double cpu_before = ProcessCpuMs();
    for (auto _ : state) Run().Frames(1);
    state.counters["process_cpu_ms"] = (ProcessCpuMs() - cpu_before) / (double)state.iterations();
}

void BM_FramePreview640x360Sprites10000Bloom(benchmark::State &state) { TimeFrames(state, kSprites, true); }
BENCHMARK(BM_FramePreview640x360Sprites10000Bloom)->Iterations(200)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same frame split: without bloom, and without sprites, to tell the passes' shares apart.
void BM_FramePreview640x360Sprites10000(benchmark::State &state) { TimeFrames(state, kSprites, false); }
BENCHMARK(BM_FramePreview640x360Sprites10000)->Iterations(100)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FramePreview640x360Bloom(benchmark::State &state) { TimeFrames(state, 0, true); }
BENCHMARK(BM_FramePreview640x360Bloom)->Iterations(100)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FramePreview640x360(benchmark::State &state) { TimeFrames(state, 0, false); }
BENCHMARK(BM_FramePreview640x360)->Iterations(100)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();

// The flip-book export on the software driver: 64 frames of 256 x 256 of a baked effect of 10,000
// sprites, as one sprite sheet (2048 x 2048) and as 64 separate images, stepped as the main loop
// steps it (one frame rendered per call) until the last file is written. Each run gives the
// seconds of the whole export, the bytes read back from the device and the longest step the main
// thread took (target: under 50 ms, a displayed frame the interface can still show), and that
// longest step by kind: the start (images made), a step that rendered a frame, a step that only
// waited (pipelines being built, files being read back or written) and the steps after the last
// frame (the sheet read back, the writer finishing). On a busy machine the main thread's own CPU
// time per step (longest_step_cpu_ms) tells its work apart from time it was not scheduled.
#include <benchmark/benchmark.h>

#include "bench_targets.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "editor/shell/editor.h"
#include "editor/shell/test_seams.h"
#include "editor/files/resources.h"
#include "render/animation_export.h"
#include "render/particle_renderer.h"
#include "render/preview_camera.h"
#include "playback_editor.h"
#include "software_device.h"

namespace {

constexpr uint32_t kSprites = 10000;
constexpr uint32_t kFrames = 64;
constexpr float kSide = 256.0f;

struct Scene {
    kiln_device *device = nullptr;
    kiln_context *context = nullptr;
    std::unique_ptr<gmr_editor::Editor> editor;
    gmr_effect_library *library = nullptr;
    gmr_effect_descriptor *effect = nullptr;
    gmr_animation_mananger *manager = nullptr;
    gmr_editor::TestSeams saved = gmr_editor::test_seams;
    std::filesystem::path folder;

    bool Start()
    {
        gmr_Initialise(1, 512ull << 20);
        if (!bench_device::CreateDeviceAndContext(&device, &context)) return false;
        editor = bench_device::MakePlaybackEditor(device, context);
        gmr_editor::Editor &ed = *editor;
        ed.CreateRenderLayers();
        if (!ed.export_context || !kiln_ResolveHandleIfSet(ed.image_processor_compute)) return false;
        gmr_editor::test_seams.has_valid_selected_effect = [](gmr_editor::Editor &) { return true; };

        library = gmr_CreateLibrary();
        effect = library ? gmr_CreateEffectDescriptor(gmr_descriptor_effect) : nullptr;
        if (!effect) return false;
        gmr_AddAnimationSettings(library, effect);
        gmr_AddEffectToLibrary(library, effect);
        gmr_animation_settings *settings = gmr_editor::AnimationSettingsOf(effect);
        if (!settings) return false;
        settings->frame_width = settings->frame_height = kSide;
        settings->export_frame_count = kFrames;
        settings->animation_view_mode = gmr_editor::view_mode_flat;
        settings->animation_flags |= 8u; // transparency
        ed.animation_camera.ortho_scale = 2.5f;

        // One baked frame of small sprites over a grid that fills the frame.
        manager = gmr_CreateAnimationManager(10, kSprites);
        if (!manager || !manager->sprites.resize(kSprites)) return false;
        for (uint32_t i = 0; i < kSprites; ++i) {
            gmr_sprite_instance &s = manager->sprites.data[i];
            memset(&s, 0, sizeof(s));
            s.position = gmr_vec3{-2.0f + 4.0f * (float)(i % 100) / 99.0f, -2.0f + 4.0f * (float)(i / 100) / 99.0f, 0.0f};
            s.orientation_zw = 32767u << 16;
            s.size = 16u | (16u << 16);
            s.intensity = 256u;
            s.color = 0xFF0000FFu;
            s.captured_index = gmr_INVALID;
        }
        manager->emitter_properties.push_back(gmr_animation_emitter_properties{});
        gmr_sprite_data_info info;
        memset((void *)&info, 0, sizeof(info));
        gmr_sprite_data_frame frame{};
        frame.layer_count[0] = frame.sprite_count = kSprites;
        info.frames.push_back(frame);
        info.frame_count = info.compressed_frame_count = info.real_frame_count = 1;
        info.animation_length = 1000.0f;
        info.sprite_count = kSprites;
        if (!manager->sprite_data.insert(effect->path_hash, info)) return false;
        if (gmr_AddAnimationInstance(manager, effect->path_hash, 0) == gmr_INVALID) return false;
        ed.animation_manager = manager;
        ed.PrepareSpriteDataPlayback(manager);
        ed.selected_effect = effect;

        char pattern[] = "/tmp/gmr_export_bench_XXXXXX";
        if (!mkdtemp(pattern)) return false;
        folder = pattern;
        return true;
    }

    void Stop()
    {
        if (device) kiln_WaitForIdleDevice(device);
        if (editor) {
            editor->FinishAnimationExport();
            editor->ReleaseRenderObjects();
            editor->animation_manager = nullptr;
            editor->selected_effect = nullptr;
            editor.reset();
        }
        if (manager) gmr_FreeAnimationManager(manager);
        if (library) gmr_FreeLibrary(library);
        gmr_editor::test_seams = saved;
        gmr_editor::CloseResourcesPackage();
        if (context) kiln_DestroyContext(context);
        if (device) kiln_DestroyDevice(device);
        if (!folder.empty()) std::filesystem::remove_all(folder);
        gmr_Shutdown();
    }
};

double ThreadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return (double)now.tv_sec * 1e3 + (double)now.tv_nsec * 1e-6;
}

void RunExport(benchmark::State &state, uint32_t export_option)
{
    Scene scene;
    if (!scene.Start()) {
        state.SkipWithError("no software device or export objects");
        scene.Stop();
        return;
    }
    gmr_editor::Editor &ed = *scene.editor;
    gmr_editor::AnimationSettingsOf(scene.effect)->export_option = export_option;
    enum { kStart, kFrame, kWait, kFinish, kKinds };
    static const char *const kKindNames[kKinds] = {"start", "frame_step", "wait_step", "finish_step"};
    double longest[kKinds] = {}, longest_cpu[kKinds] = {}, longest_ms = 0.0, longest_cpu_ms = 0.0, bytes = 0.0,
           steps = 0.0;
    uint32_t run = 0;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        const double begin_cpu = ThreadCpuMs();
        ed.ExportEffectAnimation((scene.folder / ("run" + std::to_string(run++) + ".png")).string());
        bool started = false;
        uint32_t step_count = 0;
        while (ed.AnimationExportRunning()) {
            const int32_t done_before = ed.export_frames_done;
            const auto start = started ? std::chrono::steady_clock::now() : begin;
            const double start_cpu = started ? ThreadCpuMs() : begin_cpu;
            ed.StepAnimationExport();
            const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
            const double cpu_ms = ThreadCpuMs() - start_cpu;
            const int kind = !started                                        ? kStart
                             : ed.export_frames_done != done_before          ? kFrame
                             : ed.export_frames_done < ed.export_frames_total ? kWait
                                                                              : kFinish;
            started = true;
            step_count += 1;
            longest[kind] = std::max(longest[kind], took.count());
            longest_cpu[kind] = std::max(longest_cpu[kind], cpu_ms);
            longest_ms = std::max(longest_ms, took.count());
            longest_cpu_ms = std::max(longest_cpu_ms, cpu_ms);
        }
        bytes = (double)ed.export_bytes_read_back;
        steps = (double)step_count;
    }
    state.counters["bytes_read_back"] = bytes;
    state.counters["longest_step_ms"] = longest_ms;
    bench_targets::AtMost(state, "longest_step_cpu_ms", longest_cpu_ms, 50.0);
    for (int kind = 0; kind < kKinds; ++kind) {
        state.counters[std::string(kKindNames[kind]) + "_ms"] = longest[kind];
        state.counters[std::string(kKindNames[kind]) + "_cpu_ms"] = longest_cpu[kind];
    }
    state.counters["steps"] = steps;
    scene.Stop();
}

void BM_ExportSheet(benchmark::State &state) { RunExport(state, gmr_editor::kExportSpriteSheet); }
void BM_ExportSeparateImages(benchmark::State &state) { RunExport(state, gmr_editor::kExportSeparateImages); }

BENCHMARK(BM_ExportSheet)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_ExportSeparateImages)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(2);

} // namespace

BENCHMARK_MAIN();

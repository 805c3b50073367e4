// Baking on the software driver: an effect of about 5,000 live particles (5,000 a second living
// one second) recorded for 240 frames at 60 frames a second, first by the library on the calling
// thread, then by the editor's bake (its thread, the request slot and the popup stepped as the
// interface steps them, a displayed frame about every millisecond), then its bounds measured on
// the GPU a slice per displayed frame. Reports the two recordings and their ratio (target: the
// editor within 1.2 times the library), the loading of the baked data with its copy to the GPU and
// its bounds in ms per baked frame, the frame of the tab that starts the loading, and the longest
// main-thread frame while the bake and the loading ran (target: under 50 ms).

#include <benchmark/benchmark.h>

#include "bench_targets.h"

#include <imgui.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "bench/glimmora/bench_scene.h"
#include "editor/shell/editor.h"
#include "editor/files/resources.h"
#include "editor/preview/sprite_data_bake.h"
#include "editor/library_internals.h"
#include "software_device.h"

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

constexpr uint32_t kFrames = 240;

void BM_BakeWithBounds(benchmark::State &state)
{
    scene::Session session((int32_t)gmr_GetDefaultThreadCount() + 1, 2048ull << 20);
    kiln_device *device = nullptr;
    kiln_context *context = nullptr;
    if (!bench_device::CreateDeviceAndContext(&device, &context)) {
        state.SkipWithError("no software device");
        if (device) kiln_DestroyDevice(device);
        return;
    }
    gmr_editor::SetResourcesPackagePath(GMR_BENCH_PROGRAM_FOLDER "resources.pkg");
    auto editor = std::make_unique<gmr_editor::Editor>();
    editor->render_device = device;
    editor->render_context = context;
    editor->ui_scale = 1.0f;
    editor->CreateSpriteDataComputeResources();
    ImGuiContext *imgui = ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1280, 720);
    io.DeltaTime = 1.0f / 60.0f;
    unsigned char *pixels = nullptr;
    int width = 0, height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);

    gmr_effect_library *library = session.library;
    gmr_effect_descriptor *effect = scene::MakeEffect(library, "bench");
    scene::AddSpriteEmitter(library, effect, 5000.0f, 1000.0f, 0);
    gmr_CompileEffectOvertimeGraphs(effect, 1);
    gmr_BuildLibraryPaths(library);
    gmr_stage *stage = session.stage = scene::MakeStage(16384, 16);
    editor->current_library = library;
    editor->preview_stage = stage;
    // Both recordings look from the same place: the bake takes the preview stage's camera.
    const gmr_vec3 camera{0.0f, 0.0f, 10.0f};
    stage->camera_position = camera;
    gmr_sprite_data_settings *settings = gmr_editor::SpriteDataSettingsOf(effect);

    double library_ms = 0.0, bake_record_ms = 0.0, bake_ms = 0.0, prepare_ms = 0.0, upload_ms = 0.0, bounds_ms = 0.0;
    double longest_bake_frame = 0.0, longest_bounds_frame = 0.0;
    uint32_t sprites = 0;
    // One displayed frame; `load` is the Sprite Data tab's frame after the bake, which loads the
    // baked data for playback as the tab does.
    auto frame = [&](double *longest, bool load = false) {
        const Clock::time_point start = Clock::now();
        editor->ProcessRequests();
        ImGui::NewFrame();
        if (load) {
            editor->PrepareSpriteDataPreview(effect, nullptr, kFrames);
            editor->sprite_data_setup_pending = false;
        }
        editor->DrawBakePopup();
        ImGui::EndFrame();
        const double ms = MsSince(start);
        *longest = std::max(*longest, ms);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return ms;
    };
    for (auto _ : state) {
        auto reset = [&] {
            settings->sprite_data_frames = kFrames;
            settings->sprite_data_seed = 9;
            settings->sprite_data_playback_speed = 1.0f;
            settings->sprite_data_recording_frame_rate = 60.0f;
            settings->sprite_data_frame_offset = 0;
        };
        // Three rounds of the library's recording and the editor's bake, the fastest of each
        // kept: the first recording touches every page the data needs, and the shared machine
        // makes any single figure noisy. The bake's recording ends when its last stage shows;
        // the bake ends when its thread has also loaded the recording for the preview.
        library_ms = bake_record_ms = bake_ms = 1e30;
        longest_bake_frame = longest_bounds_frame = 0.0;
        editor->selected_effect = effect;
        bool requested = true;
        for (int round = 0; round < 3 && requested; ++round) {
            reset();
            const Clock::time_point start = Clock::now();
            gmr__record_sprite_data(stage, effect, settings, nullptr, 60.0f, camera, nullptr);
            library_ms = std::min(library_ms, MsSince(start));

            reset();
            settings->sprite_data_flags |= gmr_editor::kSpriteDataOutOfDate;
            editor->sprite_data_setup_pending = false;
            const Clock::time_point bake_start = Clock::now();
            requested = editor->RequestSpriteDataBake();
            if (!requested) {
                state.SkipWithError("the bake was not requested");
                break;
            }
            // The recording's last stage is watched closer than the displayed frames go.
            std::atomic<bool> ended{false};
            double recorded = 0.0;
            std::thread watcher([&] {
                while (!ended.load() && editor->bake_stage.load() != gmr_sprite_data_progress_done)
                    std::this_thread::sleep_for(std::chrono::microseconds(100));
                recorded = MsSince(bake_start);
            });
            while (!editor->sprite_data_setup_pending) frame(&longest_bake_frame);
            ended = true;
            watcher.join();
            bake_ms = std::min(bake_ms, MsSince(bake_start));
            bake_record_ms = std::min(bake_record_ms, recorded);
        }

        if (!requested) break;
        const Clock::time_point load_start = Clock::now();
        prepare_ms = frame(&longest_bounds_frame, true);
        while (editor->preview_bounds_pending && editor->sprite_data_upload.manager) frame(&longest_bounds_frame);
        upload_ms = MsSince(load_start);
        const Clock::time_point bounds_start = Clock::now();
        while (editor->preview_bounds_pending) frame(&longest_bounds_frame);
        bounds_ms = MsSince(bounds_start);
        if (gmr_sprite_data *data = library->sprite_data.get_by_name(effect->path.c_str())) sprites = data->real_info.sprite_count;
    }
    state.counters["library_record_ms"] = library_ms;
    state.counters["editor_bake_recording_ms"] = bake_record_ms;
    state.counters["editor_bake_with_loading_ms"] = bake_ms;
    bench_targets::AtMost(state, "bake_over_library", library_ms > 0.0 ? bake_record_ms / library_ms : 0.0, 1.2);
    state.counters["load_frame_ms"] = prepare_ms;
    state.counters["load_and_copy_ms"] = upload_ms;
    state.counters["bounds_ms_per_frame"] = bounds_ms / kFrames;
    bench_targets::AtMost(state, "longest_frame_bake_ms", longest_bake_frame, 50.0);
    bench_targets::AtMost(state, "longest_frame_bounds_ms", longest_bounds_frame, 50.0);
    state.counters["sprites"] = sprites;

    kiln_WaitForIdleDevice(device);
    gmr_editor::ReleaseBakedColorRamps(*editor);
    editor->ReleaseSpriteDataResources();
    gmr_FreeAnimationManager(editor->animation_manager);
    editor->animation_manager = nullptr;
    editor.reset();
    ImGui::DestroyContext(imgui);
    gmr_editor::CloseResourcesPackage();
    kiln_DestroyContext(context);
    kiln_DestroyDevice(device);
}
BENCHMARK(BM_BakeWithBounds)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();

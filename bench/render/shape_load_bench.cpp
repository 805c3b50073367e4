// The two halves of loading a library's shapes, for a library of 50 shapes of about 256 KB each
// (256 x 256 RGBA8 noise stored as PNG):
//   - BM_DecodeShapes50: the loader callback over the 50 stored images, as the file-job thread
//     runs it (stb_image decode and the copy of the stored bytes);
//   - BM_AttachLibraryShapes50: the attach as a load's end runs it on the software driver: the
//     host half (regions, Shape records, default shape, atlas and colour-ramp packing) as the
//     job's thread runs it, then the GPU half one bounded step a frame on the main thread (atlas
//     rows through a reused staging buffer, mip chain, colour ramps, GPU lists). Target: no step
//     above 33 ms of the main thread; "frames" is the steps' whole time in 16 ms frames.
#include <benchmark/benchmark.h>

#include "bench_targets.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "editor/shell/editor.h"
#include "render/particle_renderer.h"
#include "render/shape_library.h"
#include "software_device.h"
#include "tests/editor/shape_library_package.h"

namespace {

constexpr int kShapes = 50;
constexpr int kShapeSide = 256;
constexpr double kFrameSeconds = 0.016;
constexpr double kTargetMs = 33.0; // no frame of the attach longer than this

// A device, a windowless context, the preview renderer, and the package of the 50-shape library.
struct Scene {
    std::unique_ptr<gmr_editor::Editor> editor;
    std::vector<shape_package::StoredShape> shapes;
    std::vector<uint8_t> package;
    bool ready = false;

    Scene()
    {
        if (!gmr_Initialise(1, 512ull << 20)) return;
        std::mt19937 random(7);
        std::vector<uint8_t> noise((size_t)kShapeSide * kShapeSide * 4);
        for (int i = 0; i < kShapes; ++i) {
            for (uint8_t &byte : noise) byte = (uint8_t)random();
            shapes.push_back({"shape_" + std::to_string(i) + ".png", shape_package::Png(noise, kShapeSide, kShapeSide), 1,
                              kShapeSide, kShapeSide, 0});
        }
        package = shape_package::PackageBytes(shapes);
        kiln_device *device = nullptr;
        kiln_context *context = nullptr;
        if (package.empty() || !bench_device::CreateDeviceAndContext(&device, &context)) return;
        editor = std::make_unique<gmr_editor::Editor>();
        editor->render_device = device;
        editor->render_context = context;
        editor->max_image_size = kiln_GetMaxImageSize(context);
        gmr_editor::InitEditorParticleRenderer(*editor, &editor->preview_render_set, gmr_editor::ParticleShaders{});
        ready = true;
    }

    ~Scene()
    {
        if (editor) {
            editor->ReleaseRenderObjects();
            kiln_DestroyDevice(editor->render_device);
            editor->Cleanup();
        }
        gmr_Shutdown();
    }

    // What the previous attach gave up, destroyed now: no frames run here to do it.
    void Flush() const
    {
        kiln_WaitForIdleDevice(editor->render_device);
        kiln_FlushDeferredDestruction(editor->render_device);
        kiln_FlushDeferredDestruction(editor->render_device);
    }
};

Scene &TheScene()
{
    static Scene scene;
    return scene;
}

void BM_DecodeShapes50(benchmark::State &state)
{
    Scene &scene = TheScene();
    if (!scene.ready) {
        state.SkipWithError("no device");
        return;
    }
    uint64_t bytes = 0;
    for (const shape_package::StoredShape &shape : scene.shapes) bytes += shape.bytes.size();
    for (auto _ : state) {
        for (const shape_package::StoredShape &shape : scene.shapes) {
            gmr_image_data image{};
            image.width = image.height = (float)kShapeSide;
            image.frame_count = 1.0f;
            image.image_hash = shape_package::HashOf(shape);
            gmr_editor::LoadLibraryShapeCallback(shape.name.c_str(), &image, shape.bytes.data(), (uint32_t)shape.bytes.size(),
                                                 scene.editor.get());
        }
        state.PauseTiming();
        scene.editor->DiscardDecodedShapes(gmr_editor::shape_target_library);
        state.ResumeTiming();
    }
    state.SetBytesProcessed((int64_t)(state.iterations() * bytes));
    state.counters["stored_MB"] = (double)bytes / 1e6;
}
BENCHMARK(BM_DecodeShapes50)->Unit(benchmark::kMillisecond);

double ThreadCpuMilliseconds()
{
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return (double)now.tv_sec * 1000.0 + (double)now.tv_nsec / 1.0e6;
}

double Since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The attach as a load's end runs it: the host half where the job's thread runs it (timed apart,
// "prepare_ms"), then one step a frame on the main thread. Recorded: the longest step in the main
// thread's CPU time and in wall time against one frame's 33 ms target (no frame of the attach may
// take longer), and the steps it took. The software driver's copies run on its own threads while
// the main thread waits: the CPU time is the main thread's own work.
void BM_AttachLibraryShapes50(benchmark::State &state)
{
    Scene &scene = TheScene();
    if (!scene.ready) {
        state.SkipWithError("no device");
        return;
    }
    gmr_editor::Editor &editor = *scene.editor;
    double seconds = 0.0, prepare_ms = 0.0, longest_cpu_ms = 0.0, longest_ms = 0.0;
    uint64_t steps = 0;
    for (auto _ : state) {
        gmr_effect_library *library = gmr_LoadEffectLibraryFromMemory(
            scene.package.data(), scene.package.size(), gmr_editor::LoadLibraryShapeCallback, nullptr, &editor);
        const auto start = std::chrono::steady_clock::now();
        gmr_editor::ShapeAttach *attach =
            gmr_editor::PrepareLibraryShapes(editor, gmr_editor::shape_target_library, library, editor.max_image_size);
        prepare_ms += Since(start);
        const auto steps_start = std::chrono::steady_clock::now();
        for (bool done = false; !done;) {
            const auto step_start = std::chrono::steady_clock::now();
            const double cpu_start = ThreadCpuMilliseconds();
            done = editor.StepShapeAttach(attach);
            longest_cpu_ms = std::max(longest_cpu_ms, ThreadCpuMilliseconds() - cpu_start);
            longest_ms = std::max(longest_ms, Since(step_start));
            ++steps;
        }
        const double elapsed = Since(steps_start) / 1000.0;
        state.SetIterationTime(elapsed);
        seconds += elapsed;
        const bool attached = gmr_editor::ShapeAttachSucceeded(attach);
        gmr_editor::FreeShapeAttach(attach);
        if (!attached || library->shapes.size() != kShapes + 1) state.SkipWithError("the library's shapes were not attached");
        gmr_FreeLibrary(library);
        scene.Flush();
    }
    const double runs = state.iterations() ? (double)state.iterations() : 1.0;
    state.counters["prepare_ms"] = prepare_ms / runs;
    state.counters["steps"] = (double)steps / runs;
    bench_targets::AtMost(state, "longest_step_cpu_ms", longest_cpu_ms, kTargetMs);
    state.counters["longest_step_ms"] = longest_ms;
    state.counters["frames"] = seconds / runs / kFrameSeconds;
    state.SetLabel(longest_cpu_ms <= kTargetMs ? "main-thread CPU per step within target" : "main-thread CPU per step OVER target");
}
BENCHMARK(BM_AttachLibraryShapes50)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);

} // namespace

BENCHMARK_MAIN();

// The two halves of loading a library's shapes, for a library of 50 shapes of about 256 KB each
// (256 x 256 RGBA8 noise stored as PNG):
//   - BM_DecodeShapes50: the loader callback over the 50 stored images, as the file-job thread
//     runs it (stb_image decode and the copy of the stored bytes);
//   - BM_AttachLibraryShapes50: AttachLibraryShapes on the main thread on the software driver
//     (regions, Shape records, default shape, atlas packing and upload, colour ramps, GPU lists).
//     It runs inside the frame that completes the load: the counter "frames" is its time in
//     16 ms frames (target: under 1).
//
// Measured on a shared 8-core VM under a load of about 20 (figures are noisy): the attach took
// 315-495 ms while the atlas's staging block and image memory came as fresh small pages of the
// software driver, and 103-223 ms with kiln's huge-page host blocks; of that, the atlas's mip
// blits are about 30 ms, its packing 2.5 ms, the regions 3 ms and the colour ramps 3 ms.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "editor/editor.h"
#include "editor/entry_points.h"
#include "render/particle_renderer.h"
#include "render/shape_library.h"
#include "software_device.h"
#include "tests/editor/shape_library_package.h"

namespace {

constexpr int kShapes = 50;
constexpr int kShapeSide = 256;
constexpr double kFrameSeconds = 0.016;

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
        gmr_editor::InitParticleRendererEntry(*editor, &editor->preview_render_set, gmr_editor::ParticleShaders{});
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

void BM_AttachLibraryShapes50(benchmark::State &state)
{
    Scene &scene = TheScene();
    if (!scene.ready) {
        state.SkipWithError("no device");
        return;
    }
    double seconds = 0.0;
    for (auto _ : state) {
        gmr_effect_library *library = gmr_LoadEffectLibraryFromMemory(
            scene.package.data(), scene.package.size(), gmr_editor::LoadLibraryShapeCallback, nullptr, scene.editor.get());
        const auto start = std::chrono::steady_clock::now();
        const bool attached = scene.editor->AttachLibraryShapes(gmr_editor::shape_target_library, library);
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(elapsed);
        seconds += elapsed;
        if (!attached || library->shapes.size() != kShapes + 1) state.SkipWithError("the library's shapes were not attached");
        gmr_FreeLibrary(library);
        scene.Flush();
    }
    state.counters["frames"] = state.iterations() ? seconds / (double)state.iterations() / kFrameSeconds : 0.0;
}
BENCHMARK(BM_AttachLibraryShapes50)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);

} // namespace

BENCHMARK_MAIN();

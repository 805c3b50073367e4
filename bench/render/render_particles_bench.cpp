// The per-frame hand-over of the preview's sprites: `RenderParticles` with 100,000 sprites in
// four layers into the preview renderer's device layer on the software driver, against a plain
// memcpy of the same 4.8 MB on one thread in the same run (target: at most 1.5 times the memcpy).
// The library runs the editor's workers, which share the copy; main_thread_cpu_us is the calling
// thread's own part. The layer is reset before each pass, as the main loop resets it.
#include <benchmark/benchmark.h>

#include <time.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "editor/shell/editor.h"
#include "editor/library_internals.h"
#include "render/particle_renderer.h"
#include "software_device.h"

namespace {

constexpr uint32_t kSprites = 100000;

// A device, a windowless context, the preview renderer and a preview stage running the example
// library's first effect whose sprite buffer is filled to 100,000 sprites over four layers.
struct Scene {
    std::unique_ptr<gmr_editor::Editor> editor;
    gmr_effect_library *library = nullptr;
    bool ready = false;

    Scene()
    {
        // The workers the editor starts with.
        if (!gmr_Initialise((int32_t)gmr_GetDefaultThreadCount(), 256ull << 20)) return;
        kiln_device *device = nullptr;
        kiln_context *context = nullptr;
        if (!bench_device::CreateDeviceAndContext(&device, &context)) return;
        library = gmr_LoadEffectLibrary(GMR_BENCH_PROGRAM_FOLDER "Effects.gmr", nullptr, nullptr, nullptr);
        if (!library) return;
        editor = std::make_unique<gmr_editor::Editor>();
        editor->render_device = device;
        editor->render_context = context;
        gmr_editor::InitEditorParticleRenderer(*editor, &editor->preview_render_set, gmr_editor::ParticleShaders{});
        gmr_stage_setup setup;
        gmr_InitStageSetup(&setup, 0);
        editor->preview_stage = gmr_CreateStage(&setup);
        editor->preview_library = library;
        gmr_AddEffectToStage(editor->preview_stage, library->effects.data[0]);
        gmr_UpdateStage(editor->preview_stage, 16.0);
        gmr_WaitForStage(editor->preview_stage);
        // The sprites the hand-over copies: any bytes do, the copy does not read them.
        gmr_stage *stage = editor->preview_stage;
        if (!stage->sprites.reserve(kSprites)) return;
        stage->sprites.current_size = kSprites;
        auto *sprites = (gmr_sprite_instance *)stage->sprites.data;
        for (uint32_t i = 0; i < kSprites; ++i) sprites[i].position = {(float)i, 0.0f, 0.0f};
        for (uint32_t layer = 0; layer < 4; ++layer) stage->layer_sprite_count[layer] = kSprites / 4;
        ready = true;
    }

    ~Scene()
    {
        if (editor) {
            editor->ReleaseRenderObjects();
            gmr_FreeStage(editor->preview_stage);
            editor->preview_stage = nullptr;
            kiln_DestroyDevice(editor->render_device);
            editor->Cleanup();
        }
        if (library) gmr_FreeLibrary(library);
        gmr_Shutdown();
    }
};

double ThreadCpuMicroseconds()
{
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return (double)now.tv_sec * 1.0e6 + (double)now.tv_nsec / 1.0e3;
}

Scene &TheScene()
{
    static Scene scene;
    return scene;
}

void BM_RenderParticles100k(benchmark::State &state)
{
    Scene &scene = TheScene();
    if (!scene.ready) {
        state.SkipWithError("no device or no example library");
        return;
    }
    kiln_layer *layer = (kiln_layer *)kiln_ResolveHandleIfSet(scene.editor->preview_render_set.layer);
    const double cpu_start = ThreadCpuMicroseconds();
    for (auto _ : state) {
        kiln_ResetLayer(layer);
        scene.editor->RenderParticles(layer);
        benchmark::ClobberMemory();
    }
    state.counters["main_thread_cpu_us"] = (ThreadCpuMicroseconds() - cpu_start) / (double)state.iterations();
    state.counters["workers"] = gmr_worker_count;
    state.SetBytesProcessed((int64_t)state.iterations() * kSprites * 48);
}
BENCHMARK(BM_RenderParticles100k)->Unit(benchmark::kMicrosecond);

void BM_Memcpy4800KB(benchmark::State &state)
{
    std::vector<uint8_t> source((size_t)kSprites * 48, 1), destination((size_t)kSprites * 48);
    for (auto _ : state) {
        memcpy(destination.data(), source.data(), source.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * kSprites * 48);
}
BENCHMARK(BM_Memcpy4800KB)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

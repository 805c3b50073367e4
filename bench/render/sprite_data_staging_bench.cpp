// Per-frame staging of sprite-data playback: the animation manager's update for ten playing
// instances of a baked effect and the copy of its three per-frame lists into the frame in
// flight's staging buffers (target: under 0.1 ms).

#include <benchmark/benchmark.h>

#include "bench_targets.h"

#include <memory>

#include "editor/shell/editor.h"
#include "editor/files/resources.h"
#include "render/sprite_data_playback.h"
#include "software_device.h"

namespace {

// Times one animation manager update plus one staging copy, with set-up and tear-down kept outside
// the measured loop. The stage, the manager and the library have to exist before the effect is
// recorded and its instances are added. This function owns the manager and lends it to the editor,
// so the editor's pointer is cleared before the manager is freed.
void BM_SpriteDataStagingTenInstances(benchmark::State &state)
{
    gmr_Initialise(1, 256ull << 20);
    kiln_device *device = nullptr;
    kiln_context *context = nullptr;
    if (!bench_device::CreateDeviceAndContext(&device, &context)) {
        state.SkipWithError("no software device");
        // A failure may leave a device behind without a context, hence the test before destroying
        // it.
        if (device) kiln_DestroyDevice(device);
        gmr_Shutdown();
        return;
    }
    gmr_editor::SetResourcesPackagePath(GMR_BENCH_PROGRAM_FOLDER "resources.pkg");
    auto editor = std::make_unique<gmr_editor::Editor>();
    editor->render_device = device;
    editor->render_context = context;
    editor->CreateSpriteDataComputeResources();

    gmr_effect_library *library = gmr_LoadEffectLibrary(GMR_BENCH_PROGRAM_FOLDER "Effects.gmr", nullptr, nullptr, nullptr);
    gmr_stage_setup setup;
    gmr_InitStageSetup(&setup, 0);
    gmr_stage *stage = gmr_CreateStage(&setup);
    gmr_animation_mananger *manager = gmr_CreateAnimationManager(10, 100000);
    gmr_effect_descriptor *effect = library ? library->effects.data[0] : nullptr;
    if (effect && stage && manager) {
        // The library records the effect on the stage, as a bake would.
        gmr_AddEffectSpriteDataToAnimationManager(manager, effect, stage, gmr_vec3{0, 0, 0}, nullptr);
        for (uint32_t i = 0; i < 10; ++i) {
            const uint32_t instance = gmr_AddAnimationInstance(manager, effect->path_hash, 0);
            if (instance != gmr_INVALID) manager->instances.data[instance].time = 37.0f * (float)i;
        }
    }
    editor->animation_manager = manager;
    // A skip set before the loop keeps its body from running, which is why the body can use the
    // manager without a null test.
    if (!manager || manager->instances.current_size != 10) state.SkipWithError("no ten instances of baked data");

    uint32_t frame = 0;
    float step = 0.0f;
    for (auto _ : state) {
        step += 16.0f;
        // Writes the times outright instead of adding to them, so neighbours stay 37 apart: in the
        // first pass step is 16 and instance 3 gets 16 + 111 = 127.
        for (uint32_t i = 0; i < manager->instances.current_size; ++i) manager->instances.data[i].time = step + 37.0f * (float)i;
        gmr_UpdateAnimationManager(manager);
        // The index flips between 1 and 0, starting at 1, so successive passes fill different
        // frames' buffers.
        gmr_editor::CopySpriteDataStaging(*editor, frame ^= 1);
        benchmark::DoNotOptimize(manager->draw_info.sprite_total);
    }
    if (manager) state.counters["sprites"] = manager->draw_info.sprite_total;

    editor->animation_manager = nullptr;
    // Work still running on the device may use the buffers, so it has to finish before they are
    // released.
    kiln_WaitForIdleDevice(device);
    editor->ReleaseSpriteDataResources();
    editor.reset();
    if (manager) gmr_FreeAnimationManager(manager);
    if (stage) gmr_FreeStage(stage);
    if (library) gmr_FreeLibrary(library);
    gmr_editor::CloseResourcesPackage();
    kiln_DestroyContext(context);
    kiln_DestroyDevice(device);
    gmr_Shutdown();
    bench_targets::TimeAtMost(state, 100.0);
}
BENCHMARK(BM_SpriteDataStagingTenInstances)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

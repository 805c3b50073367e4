// RestartPreviewEffect on an effect of 10,000 live particles (one emitter of the library benchmarks'
// moving, spinning, fading kind, 10,000 a second living one second), restarted at 10 s: the restart itself and the warm-up the stage then runs to carry
// the effect to that time, in ms. The warm-up grows with the start time; the restart at 0 is the
// floor.
#include <benchmark/benchmark.h>

#include <thread>

#include "editor/shell/editor.h"

#include "bench/glimmora/bench_scene.h"

namespace {

struct Setup {
    gmr_editor::Editor *editor = nullptr;
    gmr_effect_library *library = nullptr;

    Setup()
    {
        const unsigned processors = std::thread::hardware_concurrency();
        gmr_Initialise(processors > 1 ? (int32_t)processors - 1 : 1, 512ull << 20);
        editor = new gmr_editor::Editor();
        editor->SetUpdatesPerSecond(60.0f);
        gmr_stage_setup setup;
        gmr_InitStageSetup(&setup, 0);
        setup.max_particles = 20000;
        editor->preview_stage = gmr_CreateStage(&setup);

        library = editor->current_library = gmr_CreateLibrary();
        gmr_effect_descriptor *effect = scene::MakeEffect(library, "Bench");
        scene::AddSpriteEmitter(library, effect, 10000.0f, 1000.0f, 0);
        editor->EnsureItemStates(library);
        editor->SelectEffect(effect);
    }
};

Setup &Shared()
{
    static Setup setup;
    return setup;
}

void BM_RestartPreviewEffect(benchmark::State &state)
{
    Setup &setup = Shared();
    gmr_editor::Editor &editor = *setup.editor;
    const float start_ms = (float)state.range(0);
    for (auto _ : state) {
        editor.RestartPreviewEffect(start_ms);
        // The warm-up runs in the stage's next update.
        gmr_UpdateStage(editor.preview_stage, 0.0);
        gmr_WaitForStage(editor.preview_stage);
    }
    state.counters["particles"] = (double)gmr_GetParticleCount(editor.preview_stage);
    state.counters["effect_ms"] = editor.PreviewEffectTime();
}
BENCHMARK(BM_RestartPreviewEffect)->Arg(0)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();

// Spawning at scale: 200 emitters at 500 particles a second and 20 at 50,000 a second, 600 steps
// of 1/60 s, with no workers and with every worker. Reports ms per step, ns per spawned particle,
// and the speed-up of the workers over the inline run of the same process. Lifetimes are short
// enough that banks stop growing early; until the age pass lands nothing dies, so the banks are
// emptied between runs instead.

#include "bench_scene.h"
#include "gmr_spawn_internal.h"

#include <benchmark/benchmark.h>

namespace {

gmr_effect_descriptor* MakeEffect(gmr_effect_library* library, const char* name, uint32_t emitters, float rate)
{
    gmr_effect_descriptor* effect = scene::MakeEffect(library, name);
    const uint32_t shapes[] = {gmr_emission_point, gmr_emission_area, gmr_emission_ellipse, gmr_emission_cylinder};
    for (uint32_t i = 0; i < emitters; ++i) {
        gmr_effect_descriptor* emitter =
            scene::AddEmitter(effect, gmr_descriptor_particle_emitter, scene::Format("e%u", i).text);
        gmr_GetEmitterProperties(emitter)->emission_type = shapes[i % 4];
        gmr_GetEmitterMotionProperties(emitter)->spawn_impulse = 1.0f;
        scene::SetEmitterGraph(emitter, gmr_graph_base_amount, rate);
        scene::SetEmitterGraph(emitter, gmr_graph_base_life, 1000.0f);
        scene::SetEmitterGraph(emitter, gmr_graph_variation_life, 200.0f);
        scene::SetEmitterGraph(emitter, gmr_graph_property_emitter_width, 2.0f);
        scene::SetEmitterGraph(emitter, gmr_graph_property_emitter_height, 2.0f);
        scene::SetEmitterGraph(emitter, gmr_graph_property_emitter_depth, 2.0f);
        scene::SetEmitterGraph(emitter, gmr_graph_property_emission_range, 0.5f);
        scene::SetEmitterGraph(emitter, gmr_graph_base_width, 1.0f);
    }
    return effect;
}

struct SceneResult {
    double ms_per_step;
    double ns_per_particle;
};

// 600 steps; banks are emptied every 60 steps (nothing ages out yet): about the live count of a
// one-second lifetime.
SceneResult RunScene(int32_t threads)
{
    scene::Session session(threads, 256ull << 20);
    gmr_effect_library* library = session.library;
    gmr_effect_descriptor* slow = MakeEffect(library, "slow", 200, 500.0f);
    gmr_effect_descriptor* fast = MakeEffect(library, "fast", 20, 50000.0f);
    gmr_BuildLibraryPaths(library);
    gmr_stage* stage = session.stage = scene::MakeStage(200000, 512);
    uint64_t spawned = 0;
    double seconds = 0.0;
    // The first pass touches every page the scene needs; the second, timed one runs on warm
    // memory with the banks and sprite storage it left behind.
    for (int pass = 0; pass < 2; ++pass) {
        gmr_ClearStage(stage, 0);
        gmr_SetStageSeed(stage, 5);
        gmr_AddEffectToStage(stage, slow);
        gmr_AddEffectToStage(stage, fast);
        spawned = 0;
        seconds = 0.0;
        for (int step = 0; step < 600; ++step) {
            if (step % 60 == 0) {
                gmr_WaitForStage(stage);
                for (uint32_t b = 0; b < stage->particle_bank_buffers.current_size; ++b) {
                    spawned += stage->particle_bank_buffers.data[b].current_size;
                    stage->particle_bank_buffers.data[b].current_size = 0;
                }
            }
            seconds += scene::TimedStep(stage, 1000.0 / 60.0);
        }
    }
    for (uint32_t b = 0; b < stage->particle_bank_buffers.current_size; ++b) spawned += stage->particle_bank_buffers.data[b].current_size;
    return {seconds * 1000.0 / 600.0, seconds * 1e9 / (double)(spawned ? spawned : 1)};
}

void BM_SpawnScene(benchmark::State& state)
{
    const int32_t most = scene::ThreadsWithWorkers();
    SceneResult inline_run = {}, threaded = {};
    for (auto _ : state) {
        inline_run = RunScene(1);
        threaded = RunScene(most);
    }
    state.counters["inline_ms_per_step"] = inline_run.ms_per_step;
    state.counters["inline_ns_per_particle"] = inline_run.ns_per_particle;
    state.counters["workers"] = most - 1;
    state.counters["workers_ms_per_step"] = threaded.ms_per_step;
    state.counters["workers_ns_per_particle"] = threaded.ns_per_particle;
    state.counters["speedup"] = inline_run.ms_per_step / threaded.ms_per_step;
}
BENCHMARK(BM_SpawnScene)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

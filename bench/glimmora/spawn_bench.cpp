// Spawning at scale: 200 emitters at 500 particles a second and 20 at 50,000 a second, 600 steps
// of 1/60 s, with no workers and with every worker. Reports ms per step, ns per spawned particle,
// and the speed-up of the workers over the inline run of the same process. Lifetimes are short
// enough that banks stop growing early; until the age pass lands nothing dies, so the banks are
// emptied between runs instead.
//
// BM_RedrawnSpawn: one emitter of 120,000 particles a second (2,000 a step) whose passes draw
// again until a condition holds: splatter round a point, a filled cylinder, lifetimes of which one
// in four is drawn at 1 ms or less, or all three on the cylinder. Each runs inline and with W
// workers (1, 2 and P - 1); reports the spawn phase in microseconds a step (until its last entry
// ends), ns per spawned particle of it, the slices a step, and the spawn phase's speed-up over
// the inline run.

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

// The redraws BM_RedrawnSpawn puts on its emitter, by the benchmark's first argument.
enum Redraw : int64_t { redraw_splatter, redraw_filled_cylinder, redraw_lifetimes, redraw_all, redraw_count };

struct SpawnPhase {
    double spawn_us;  // a step
    double particles; // spawned a step
    double slices;    // a step
};

SpawnPhase RunRedrawnSpawn(int32_t threads, int64_t redraw)
{
    scene::Session session(threads, 256ull << 20);
    gmr_effect_library* library = session.library;
    gmr_effect_descriptor* effect = scene::MakeEffect(library, "redrawn");
    gmr_effect_descriptor* emitter = scene::AddEmitter(effect, gmr_descriptor_particle_emitter, "e");
    gmr_GetEmitterMotionProperties(emitter)->spawn_impulse = 1.0f;
    scene::SetEmitterGraph(emitter, gmr_graph_base_amount, 120000.0f);
    scene::SetEmitterGraph(emitter, gmr_graph_base_life, 200.0f);
    scene::SetEmitterGraph(emitter, gmr_graph_variation_life, 50.0f);
    scene::SetEmitterGraph(emitter, gmr_graph_property_emitter_width, 2.0f);
    scene::SetEmitterGraph(emitter, gmr_graph_property_emitter_height, 2.0f);
    scene::SetEmitterGraph(emitter, gmr_graph_property_emitter_depth, 2.0f);
    scene::SetEmitterGraph(emitter, gmr_graph_property_emission_range, 0.5f);
    scene::SetEmitterGraph(emitter, gmr_graph_base_width, 1.0f);
    if (redraw == redraw_splatter || redraw == redraw_all) scene::SetEmitterGraph(emitter, gmr_graph_property_splatter, 0.5f);
    if (redraw == redraw_filled_cylinder || redraw == redraw_all) {
        gmr_GetEmitterProperties(emitter)->emission_type = gmr_emission_cylinder;
        emitter->state_flags |= gmr_state_fill_area;
    }
    if (redraw == redraw_lifetimes || redraw == redraw_all) {
        // From 0.5 ms to 2.5 ms: a quarter of the first draws fall at 1 ms or below.
        scene::SetEmitterGraph(emitter, gmr_graph_base_life, 0.5f);
        scene::SetEmitterGraph(emitter, gmr_graph_variation_life, 2.0f);
    }
    gmr_UpdateEmitterStateFlags(emitter);
    gmr_UpdateEmitterMaxLife(emitter);
    gmr_BuildLibraryPaths(library);
    gmr_stage* stage = scene::WarmStage(&session, effect, 100000, 7, 30);
    const double step_ms = 1000.0 / 60.0;
    const int steps = 300;
    int64_t spawn_ns = 0;
    uint64_t particles = 0, slices = 0;
    const gmr_emitter_state* state = &stage->emitter_states.data[0];
    for (int step = 0; step < steps; ++step) {
        const uint32_t before = state->spawn_counter;
        scene::Step(stage, step_ms);
        spawn_ns += stage->phase_ns.spawn;
        particles += state->spawn_counter - before;
        slices += stage->spawn_slice_count;
    }
    return {spawn_ns * 1e-3 / steps, (double)particles / steps, (double)slices / steps};
}

void BM_RedrawnSpawn(benchmark::State& state)
{
    const int64_t redraw = state.range(0);
    const int32_t workers = (int32_t)state.range(1);
    SpawnPhase inline_run = {}, threaded = {};
    for (auto _ : state) {
        inline_run = RunRedrawnSpawn(1, redraw);
        threaded = RunRedrawnSpawn(workers + 1, redraw);
    }
    state.counters["particles_per_step"] = threaded.particles;
    state.counters["inline_spawn_us"] = inline_run.spawn_us;
    state.counters["inline_ns_per_particle"] = inline_run.spawn_us * 1e3 / inline_run.particles;
    state.counters["workers_spawn_us"] = threaded.spawn_us;
    state.counters["workers_ns_per_particle"] = threaded.spawn_us * 1e3 / threaded.particles;
    state.counters["slices_per_step"] = threaded.slices;
    state.counters["speedup"] = inline_run.spawn_us / threaded.spawn_us;
}

void RedrawsAndWorkers(benchmark::internal::Benchmark* benchmark)
{
    const int32_t most = (int32_t)scene::ProcessorCount() - 1;
    for (int64_t redraw = 0; redraw < redraw_count; ++redraw) {
        for (int32_t workers = 1; workers <= 2 && workers <= most; ++workers) benchmark->Args({redraw, workers});
        if (most > 2) benchmark->Args({redraw, most});
        if (most < 1) benchmark->Args({redraw, 1});
    }
    benchmark->ArgNames({"redraw", "workers"})->Iterations(1)->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_RedrawnSpawn)->Apply(RedrawsAndWorkers);

} // namespace

BENCHMARK_MAIN();

// Ribbons at scale: 200 static path ribbon emitters of 32 segments, one new ribbon a step each
// and half a second of life (about 6,000 live ribbons), in 25 buckets of 8 emitters, 600 steps of
// 1/60 s, with no workers and with every worker. Reports ms per step and the speed-up of the
// workers over the inline run of the same process.

#include "bench_scene.h"
#include "gmr_spawn_internal.h"

#include <benchmark/benchmark.h>

namespace {

constexpr uint32_t kEmitters = 200;
constexpr uint32_t kBuckets = 25;
constexpr uint32_t kSegments = 32;

gmr_effect_descriptor* MakeEffect(gmr_effect_library* library)
{
    gmr_effect_descriptor* effect = scene::MakeEffect(library, "ribbons");
    for (uint32_t i = 0; i < kEmitters; ++i) {
        gmr_effect_descriptor* ribbon =
            scene::AddEmitter(effect, gmr_descriptor_ribbon_emitter, scene::Format("r%u", i).text);
        if (i % 4 == 0) ribbon->state_flags |= gmr_state_relative_position;
        ribbon->ribbon_flags = gmr_ribbon_static_ribbon | (i % 4 == 0 ? (uint32_t)gmr_ribbon_lag : 0u);
        gmr_ribbon_emitter_properties* properties = gmr_GetRibbonEmitterProperties(ribbon);
        properties->ribbon_segment_count = properties->active_segment_count = kSegments;
        // The key's second word: emitters with the same normal share a bucket.
        properties->ribbon_fixed_angle_normal_x = (float)(i % kBuckets) * 0.01f;
        gmr_GetEmitterProperties(ribbon)->emission_type = gmr_emission_path;
        ribbon->path_index = gmr_AddEmitterPath(library);
        gmr_emitter_path* path = &library->paths[ribbon->path_index];
        path->path_rotation_range = 1.0f;
        gmr_BuildPath(path);
        scene::SetEmitterGraph(ribbon, gmr_graph_overtime_clip_size, 1.0f);
        scene::SetEmitterGraph(ribbon, gmr_graph_base_amount, 60.0f);
        scene::SetEmitterGraph(ribbon, gmr_graph_base_life, 400.0f);
        scene::SetEmitterGraph(ribbon, gmr_graph_variation_life, 200.0f);
        scene::SetEmitterGraph(ribbon, gmr_graph_base_width, 1.0f);
        scene::SetEmitterGraph(ribbon, gmr_graph_variation_width, 0.5f);
        scene::SetEmitterGraph(ribbon, gmr_graph_property_splatter, 0.5f);
        scene::SetEmitterGraph(ribbon, gmr_graph_property_emitter_width, 1.0f);
        scene::SetEmitterGraph(ribbon, gmr_graph_overtime_intensity, 1.0f, 0.0f);
        scene::SetEmitterGraph(ribbon, gmr_graph_overtime_gradient_mapper, 0.0f, 1.0f);
        scene::SetEmitterGraph(ribbon, gmr_graph_overtime_curved_alpha, 1.0f, 0.5f);
        scene::SetEmitterGraph(ribbon, gmr_graph_overtime_alpha_sharpness, 2.0f);
    }
    return effect;
}

struct SceneResult {
    double ms_per_step;
    double live_segments;
};

SceneResult RunScene(int32_t threads)
{
    scene::Session session(threads, 256ull << 20);
    gmr_effect_library* library = session.library;
    gmr_effect_descriptor* effect = MakeEffect(library);
    gmr_BuildLibraryPaths(library);
    gmr_stage_setup setup = scene::StageSetup(gmr_DEFAULT_MAX_PARTICLES, 512);
    setup.max_ribbons = 1000000; // far above the scene: the geometry budget never stops a spawn
    gmr_stage* stage = session.stage = gmr_CreateStage(&setup);
    double seconds = 0.0;
    uint64_t live = 0;
    // The first pass grows every segment store; the second, timed one runs on warm memory.
    for (int pass = 0; pass < 2; ++pass) {
        gmr_ClearStage(stage, 0);
        gmr_SetStageSeed(stage, 0x9E3779B97F4A7C15ull);
        const uint32_t index = gmr_AddEffectToStage(stage, effect);
        seconds = 0.0;
        live = 0;
        for (int step = 0; step < 600; ++step) {
            gmr_SetEffectPosition(stage, index, gmr_vec3{(float)step * 0.01f, 0.0f, 0.0f});
            seconds += scene::TimedStep(stage, 1000.0 / 60.0);
            live += gmr_GetRibbonCount(stage);
        }
    }
    return {seconds * 1000.0 / 600.0, (double)live / 600.0};
}

void BM_RibbonScene(benchmark::State& state)
{
    const int32_t most = scene::ThreadsWithWorkers();
    SceneResult inline_run = {}, threaded = {};
    for (auto _ : state) {
        inline_run = RunScene(1);
        threaded = RunScene(most);
    }
    state.counters["inline_ms_per_step"] = inline_run.ms_per_step;
    state.counters["workers"] = most - 1;
    state.counters["workers_ms_per_step"] = threaded.ms_per_step;
    state.counters["speedup"] = inline_run.ms_per_step / threaded.ms_per_step;
    state.counters["live_ribbons"] = threaded.live_segments;
}
BENCHMARK(BM_RibbonScene)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

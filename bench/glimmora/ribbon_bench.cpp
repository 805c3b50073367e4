// Ribbons at scale: 200 static path ribbon emitters of 32 segments, one new ribbon a step each
// and half a second of life (about 6,000 live ribbons), in 25 buckets of 8 emitters, 600 steps of
// 1/60 s, with no workers and with every worker. Reports ms per step and the speed-up of the
// workers over the inline run of the same process.

#include "gmr_spawn_internal.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

namespace {

constexpr uint32_t kEmitters = 200;
constexpr uint32_t kBuckets = 25;
constexpr uint32_t kSegments = 32;

void SetGraph(gmr_effect_library* library, uint32_t set, uint32_t slot, float value, float end = NAN)
{
    gmr_graph* graph = &gmr_GetGraphSet(library, set)->graphs.data[slot];
    gmr__clear_graph_nodes(graph);
    gmr_graph_node node = {};
    node.value = node.left_handle_value = node.right_handle_value = value;
    graph->nodes.push_back(node);
    if (end == end) {
        node.frame = 1.0f;
        node.index = 1;
        node.value = node.left_handle_value = node.right_handle_value = end;
        graph->nodes.push_back(node);
    }
    graph->easing_type = gmr_easing_linear;
}

gmr_effect_descriptor* MakeEffect(gmr_effect_library* library)
{
    gmr_effect_descriptor* effect = gmr_CreateEffectDescriptor(gmr_descriptor_effect);
    effect->name.set("ribbons");
    effect->transform_graph_set = gmr_AddTransformGraphSet(library);
    gmr_AddAnimationSettings(library, effect);
    gmr_AddSpriteDataSettings(library, effect);
    gmr_AddEffectPreviewCameraSettings(library, effect);
    gmr_AddEffectToLibrary(library, effect);
    gmr_AssignGlobalGraphs(library, effect);
    effect->state_flags |= gmr_state_enabled;
    for (uint32_t type = 0; type <= gmr_graph_global_emitter_depth; ++type) SetGraph(library, effect->property_graph_set, type, 1.0f);
    auto slot = [](uint32_t type) { return gmr__graph_slot(type, gmr_graph_set_ribbon); };
    for (uint32_t i = 0; i < kEmitters; ++i) {
        gmr_effect_descriptor* ribbon = gmr_CreateEffectDescriptor(gmr_descriptor_ribbon_emitter);
        char text[16];
        snprintf(text, sizeof(text), "r%u", i);
        ribbon->name.set(text);
        ribbon->library = library;
        ribbon->emitter_properties = gmr__add_emitter_properties(library);
        ribbon->motion_properties = gmr__add_ribbon_emitter_properties(library);
        ribbon->property_graph_set = gmr_AddGraphSet(library, gmr_graph_set_ribbon);
        ribbon->transform_graph_set = gmr_AddTransformGraphSet(library);
        gmr_AddEmitter(effect, ribbon, gmr_descriptor_ribbon_emitter);
        ribbon->state_flags = gmr_state_enabled | (i % 4 == 0 ? (uint32_t)gmr_state_relative_position : 0u);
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
        const uint32_t set = ribbon->property_graph_set;
        SetGraph(library, set, slot(gmr_graph_overtime_clip_size), 1.0f);
        SetGraph(library, set, slot(gmr_graph_base_amount), 60.0f);
        SetGraph(library, set, slot(gmr_graph_base_life), 400.0f);
        SetGraph(library, set, slot(gmr_graph_variation_life), 200.0f);
        SetGraph(library, set, slot(gmr_graph_base_width), 1.0f);
        SetGraph(library, set, slot(gmr_graph_variation_width), 0.5f);
        SetGraph(library, set, slot(gmr_graph_property_splatter), 0.5f);
        SetGraph(library, set, slot(gmr_graph_property_emitter_width), 1.0f);
        SetGraph(library, set, slot(gmr_graph_overtime_intensity), 1.0f, 0.0f);
        SetGraph(library, set, slot(gmr_graph_overtime_gradient_mapper), 0.0f, 1.0f);
        SetGraph(library, set, slot(gmr_graph_overtime_curved_alpha), 1.0f, 0.5f);
        SetGraph(library, set, slot(gmr_graph_overtime_alpha_sharpness), 2.0f);
    }
    return effect;
}

struct SceneResult {
    double ms_per_step;
    double live_segments;
};

SceneResult RunScene(int32_t threads)
{
    gmr_Initialise(threads, 256ull << 20);
    gmr_effect_library* library = gmr_CreateLibrary();
    gmr_effect_descriptor* effect = MakeEffect(library);
    gmr_BuildLibraryPaths(library);
    gmr_stage_setup setup;
    gmr_InitStageSetup(&setup, 0);
    setup.max_emitters = 512;
    setup.max_ribbons = 1000000; // far above the scene: the geometry budget never stops a spawn
    gmr_stage* stage = gmr_CreateStage(&setup);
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
            auto start = std::chrono::steady_clock::now();
            gmr_UpdateStage(stage, 1000.0 / 60.0);
            gmr_WaitForStage(stage);
            seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            live += gmr_GetRibbonCount(stage);
        }
    }
    gmr_FreeStage(stage);
    gmr_FreeLibrary(library);
    gmr_Shutdown();
    return {seconds * 1000.0 / 600.0, (double)live / 600.0};
}

void BM_RibbonScene(benchmark::State& state)
{
    const int32_t most = (int32_t)std::max(2u, std::thread::hardware_concurrency());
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

// Sprite-data recording at scale: an effect of about 20,000 live particles (four emitters of
// 5,000 a second living one second, in two layers) recorded for 150 and 300 frames at 60 frames a
// second, without compression and with compression to half the frames, on every worker. Reports
// the time of one recording on warm memory, the recorded sprites and the nanoseconds per recorded sprite; the
// 300-frame runs should take about twice the 150-frame ones (both passes and the linking grow
// with the frames, nothing with their square).

#include "gmr_recording_internal.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

namespace {

void SetGraph(gmr_effect_library* library, uint32_t set, uint32_t slot, float value)
{
    gmr_graph* graph = &gmr_GetGraphSet(library, set)->graphs.data[slot];
    gmr__clear_graph_nodes(graph);
    gmr_graph_node node = {};
    node.value = node.left_handle_value = node.right_handle_value = value;
    graph->nodes.push_back(node);
    graph->easing_type = gmr_easing_linear;
}

gmr_effect_descriptor* MakeEffect(gmr_effect_library* library)
{
    gmr_effect_descriptor* effect = gmr_CreateEffectDescriptor(gmr_descriptor_effect);
    effect->name.set("bench");
    effect->transform_graph_set = gmr_AddTransformGraphSet(library);
    gmr_AddAnimationSettings(library, effect);
    gmr_AddSpriteDataSettings(library, effect);
    gmr_AddEffectPreviewCameraSettings(library, effect);
    gmr_AddEffectToLibrary(library, effect);
    gmr_AssignGlobalGraphs(library, effect);
    effect->state_flags |= gmr_state_enabled;
    for (uint32_t type = 0; type <= gmr_graph_global_emitter_depth; ++type) SetGraph(library, effect->property_graph_set, type, 1.0f);
    const uint32_t shapes[] = {gmr_emission_point, gmr_emission_area, gmr_emission_ellipse, gmr_emission_cylinder};
    for (uint32_t i = 0; i < 4; ++i) {
        gmr_effect_descriptor* emitter = gmr_CreateEffectDescriptor(gmr_descriptor_particle_emitter);
        char text[16];
        snprintf(text, sizeof(text), "e%u", i);
        emitter->name.set(text);
        emitter->library = library;
        emitter->emitter_properties = gmr__add_emitter_properties(library);
        emitter->motion_properties = gmr_AddEmitterMotionProperties(library);
        emitter->sprite_properties = gmr__add_emitter_sprite_properties(library);
        emitter->property_graph_set = gmr_AddGraphSet(library, gmr_graph_set_emitter);
        emitter->transform_graph_set = gmr_AddTransformGraphSet(library);
        gmr_AddEmitter(effect, emitter, gmr_descriptor_particle_emitter);
        emitter->state_flags = gmr_state_enabled;
        gmr_GetEmitterProperties(emitter)->emission_type = shapes[i];
        gmr_GetEmitterProperties(emitter)->layer = i & 1;
        auto slot = [](uint32_t type) { return gmr__graph_slot(type, gmr_graph_set_emitter); };
        const struct {
            uint32_t type;
            float value;
        } graphs[] = {{gmr_graph_base_amount, 5000.0f},          {gmr_graph_base_life, 1000.0f},
                      {gmr_graph_base_velocity, 2.0f},           {gmr_graph_overtime_velocity, 1.0f},
                      {gmr_graph_property_emitter_width, 2.0f},  {gmr_graph_property_emitter_height, 2.0f},
                      {gmr_graph_property_emitter_depth, 2.0f},  {gmr_graph_property_emission_range, 0.5f},
                      {gmr_graph_base_width, 1.0f},              {gmr_graph_base_height, 1.0f},
                      {gmr_graph_overtime_stretch, 1.0f}};
        for (const auto& g : graphs) SetGraph(library, emitter->property_graph_set, slot(g.type), g.value);
        gmr_UpdateEmitterStateFlags(emitter);
        gmr_UpdateEmitterMaxLife(emitter);
    }
    gmr_CompileEffectOvertimeGraphs(effect, 1);
    return effect;
}

void BM_RecordSpriteData(benchmark::State& state)
{
    const uint32_t frames = (uint32_t)state.range(0);
    const bool compress = state.range(1) != 0;
    gmr_Initialise((int32_t)gmr_GetDefaultThreadCount() + 1, 1024ull << 20);
    gmr_effect_library* library = gmr_CreateLibrary();
    gmr_effect_descriptor* effect = MakeEffect(library);
    gmr_BuildLibraryPaths(library);
    gmr_stage_setup setup;
    gmr_InitStageSetup(&setup, 0);
    setup.max_particles = 16384; // per layer: two emitters of about 5,000 live each
    setup.max_emitters = 16;
    gmr_stage* stage = gmr_CreateStage(&setup);
    gmr_sprite_data_settings* settings = &library->sprite_data_settings.data[effect->sprite_data_settings];

    double seconds = 0.0;
    uint32_t sprites = 0, compressed_frames = 0;
    for (auto _ : state) {
        // The first recording touches every page the data needs; the timed second one reuses the
        // pools the first gave back, as a host that bakes again does.
        for (int pass = 0; pass < 2; ++pass) {
            settings->sprite_data_frames = frames;
            settings->sprite_data_seed = 9;
            settings->sprite_data_playback_speed = compress ? 0.5f : 1.0f;
            auto start = std::chrono::steady_clock::now();
            gmr_RecordSpriteData(effect, settings, nullptr, stage, 60.0f, gmr_vec3{0, 0, 10});
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        const gmr_sprite_data* data = library->sprite_data.get(effect->path_hash);
        sprites = data->real_info.sprite_count;
        compressed_frames = data->compressed_info.frame_count;
    }
    state.counters["s_per_recording"] = seconds;
    state.counters["sprites"] = sprites;
    state.counters["ns_per_sprite"] = seconds * 1e9 / (sprites ? sprites : 1);
    state.counters["compressed_frames"] = compressed_frames;
    state.counters["workers"] = gmr_worker_count;
    gmr_FreeStage(stage);
    gmr_FreeLibrary(library);
    gmr_Shutdown();
}
BENCHMARK(BM_RecordSpriteData)
    ->ArgNames({"frames", "compress"})
    ->Args({150, 0})
    ->Args({300, 0})
    ->Args({150, 1})
    ->Args({300, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

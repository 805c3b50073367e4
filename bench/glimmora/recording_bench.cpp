// Sprite-data recording at scale: an effect of about 20,000 live particles (four emitters of
// 5,000 a second living one second, in two layers) recorded for 150 and 300 frames at 60 frames a
// second, without compression and with compression to half the frames, on every worker. Reports
// the time of one recording on warm memory, the recorded sprites and the nanoseconds per recorded sprite; the
// 300-frame runs should take about twice the 150-frame ones (both passes and the linking grow
// with the frames, nothing with their square).

#include "bench_scene.h"
#include "gmr_recording_internal.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

gmr_effect_descriptor* MakeEffect(gmr_effect_library* library)
{
    gmr_effect_descriptor* effect = scene::MakeEffect(library, "bench");
    const uint32_t shapes[] = {gmr_emission_point, gmr_emission_area, gmr_emission_ellipse, gmr_emission_cylinder};
    for (uint32_t i = 0; i < 4; ++i) {
        gmr_effect_descriptor* emitter =
            scene::AddEmitter(effect, gmr_descriptor_particle_emitter, scene::Format("e%u", i).text);
        gmr_GetEmitterProperties(emitter)->emission_type = shapes[i];
        gmr_GetEmitterProperties(emitter)->layer = i & 1;
        const struct {
            uint32_t type;
            float value;
        } graphs[] = {{gmr_graph_base_amount, 5000.0f},          {gmr_graph_base_life, 1000.0f},
                      {gmr_graph_base_velocity, 2.0f},           {gmr_graph_overtime_velocity, 1.0f},
                      {gmr_graph_property_emitter_width, 2.0f},  {gmr_graph_property_emitter_height, 2.0f},
                      {gmr_graph_property_emitter_depth, 2.0f},  {gmr_graph_property_emission_range, 0.5f},
                      {gmr_graph_base_width, 1.0f},              {gmr_graph_base_height, 1.0f},
                      {gmr_graph_overtime_stretch, 1.0f}};
        for (const auto& g : graphs) scene::SetEmitterGraph(emitter, g.type, g.value);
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
    scene::Session session((int32_t)gmr_GetDefaultThreadCount() + 1, 1024ull << 20);
    gmr_effect_library* library = session.library;
    gmr_effect_descriptor* effect = MakeEffect(library);
    gmr_BuildLibraryPaths(library);
    // 16,384 particles a layer: two emitters of about 5,000 live each.
    gmr_stage* stage = session.stage = scene::MakeStage(16384, 16);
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

// The Insights text of one particle emitter with every section present (a path emitter with its
// rotation, extrusion and sampling, spawn options, an animated image, attributes over time,
// movement with drag, weight, noise, forces, spin and colour): the time of one WriteInsights call
// (target under 0.5 ms, so a regeneration never costs a frame) and the library allocations a call
// makes into a stream that already holds the previous text.
//
// Allocations are counted through library_allocations.h.

#include <benchmark/benchmark.h>

#include "bench_targets.h"

#include <memory>

#include "editor/shell/editor.h"
#include "editor/insights/insights.h"
#include "library_allocations.h"
#include "bench/glimmora/bench_scene.h"

namespace {

// A path emitter of the benchmark scene given something to say in every section.
gmr_effect_descriptor *AddFullEmitter(gmr_effect_library *library, gmr_effect_descriptor *effect, gmr_image_data *shape)
{
    gmr_effect_descriptor *emitter = scene::AddSpriteEmitter(library, effect, 40.0f, 1500.0f, 2);
    gmr_emitter_properties *properties = gmr_GetEmitterProperties(emitter);
    gmr_emitter_motion_properties *motion = gmr_GetEmitterMotionProperties(emitter);
    properties->emission_type = gmr_emission_path;
    properties->base_noise_step_x = 0.25f;
    properties->noise_offset_variation = 0.5f;
    emitter->path_index = gmr_AddEmitterPath(library);
    gmr_emitter_path *path = gmr_GetEmitterPath(emitter);
    path->path_node_count = 12;
    path->path_flags |= gmr_path_reverse_direction;
    path->path_rotation_range = 45.0f;
    path->maximum_active_paths = 3;
    path->path_rotation_lifetime = 2000.0f;
    path->path_rotation_stagger = 100.0f;
    emitter->loop_length = 3000.0f;
    emitter->delay_spawning = 100.0f;
    emitter->state_flags |= gmr_state_relative_position | gmr_state_image_animate | gmr_state_image_random_start_frame;
    emitter->property_flags |= gmr_property_alt_color_lifetime_sampling | gmr_property_alt_size_lifetime_sampling;
    scene::SetEmitterGraph(emitter, gmr_graph_property_arc_size, 0.0f, 90.0f);
    scene::SetEmitterGraph(emitter, gmr_graph_property_splatter, 0.5f);
    scene::SetEmitterGraph(emitter, gmr_graph_property_emission_pitch, 10.0f);
    scene::SetEmitterGraph(emitter, gmr_graph_overtime_stretch, 1.0f);
    scene::SetEmitterGraph(emitter, gmr_graph_overtime_weight, 1.0f, 0.5f);
    scene::SetEmitterGraph(emitter, gmr_graph_overtime_roll_spin, 1.0f, 0.0f);
    scene::SetEmitterGraph(emitter, gmr_graph_overtime_velocity_turbulance, 1.0f);
    scene::SetEmitterGraph(emitter, gmr_graph_variation_noise_resolution, 30.0f);
    scene::SetEmitterGraph(emitter, gmr_graph_overtime_noise_resolution, 1.0f, 2.0f);
    scene::SetNodes(gmr_GetTransformGraph(emitter, gmr_graph_transform_yaw - gmr_graph_transform_roll), 0.0f, 90.0f);
    scene::SetNodes(gmr_GetTransformGraph(emitter, gmr_graph_transform_translate_x - gmr_graph_transform_roll), 1.0f,
                    1.0f);
    motion->spawn_impulse = 2.0f;
    motion->drag_variation = 0.1f;
    motion->noise_speed_bias = -0.5f;
    gmr_emitter_force *wind = gmr_AddEmitterForce(emitter, gmr_force_wind);
    gmr_emitter_force *noise = gmr_AddEmitterForce(emitter, gmr_force_noise);
    wind->flags |= 1u;
    wind->strength = 2.0f;
    wind->direction = {1.0f, 0.0f, 0.0f};
    noise->flags |= 1u;
    noise->strength = 1.0f;
    noise->radius = 4.0f;
    noise->algorithm = 2;
    shape->frame_count = 16.0f;
    shape->image_hash = 0x1234;
    shape->name.set("flare");
    library->shapes.insert(shape->image_hash, *shape);
    properties->image_hash = shape->image_hash;
    properties->image_frame_rate = 24.0f;
    return emitter;
}

void BM_WriteEmitterInsights(benchmark::State &state)
{
    scene::StartLibrary(1, 64ull << 20);
    auto editor = std::make_unique<gmr_editor::Editor>();
    gmr_effect_library *library = gmr_CreateLibrary();
    gmr_effect_descriptor *effect = scene::MakeEffect(library, "Bench");
    gmr_image_data shape{};
    gmr_effect_descriptor *emitter = AddFullEmitter(library, effect, &shape);
    gmr_stream stream{};
    editor->WriteInsights(&stream, emitter); // the stream keeps its room from here on
    uint64_t calls = 0;
    const uint64_t before = library_allocations;
    for (auto _ : state) {
        editor->WriteInsights(&stream, emitter);
        benchmark::DoNotOptimize(stream.data);
        ++calls;
    }
    state.counters["library_allocations_per_call"] =
        calls ? (double)(library_allocations - before) / (double)calls : 0.0;
    state.counters["text_bytes"] = (double)stream.size;
    gmr__stream_free(&stream);
    gmr_FreeLibrary(library);
    bench_targets::TimeAtMost(state, 500.0);
}
BENCHMARK(BM_WriteEmitterInsights)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

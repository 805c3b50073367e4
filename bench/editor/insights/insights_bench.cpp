// One regeneration of the Insights text of a ribbon emitter and of an effect, each with every
// section present (target: under 0.5 ms a call, so that a stale text never costs a frame; the
// particle emitter's is measured by insights_emitter_bench). The text is written into the same
// stream each call, as the window does. Reported per call: the library allocations, counted by
// wrapping the library's two allocation entry points at link time (bench/CMakeLists.txt), and
// the bytes written.

#include <benchmark/benchmark.h>

#include "bench_targets.h"

#include <initializer_list>
#include <memory>

#include "bench/glimmora/bench_scene.h"
#include "editor/shell/editor.h"
#include "library_allocations.h"

namespace {

constexpr uint64_t kMemory = 64ull << 20;

struct InsightsScene {
    std::unique_ptr<gmr_editor::Editor> editor = std::make_unique<gmr_editor::Editor>();
    gmr_effect_library *library = nullptr;
    gmr_effect_descriptor *effect = nullptr;
    gmr_effect_descriptor *ribbon = nullptr;

    // Every graph of the item's sets given two different nodes, so each "varies" and "is used"
    // branch writes its sentence.
    static void VaryAll(gmr_effect_descriptor *item)
    {
        for (uint32_t set_index : {item->property_graph_set, item->transform_graph_set}) {
            gmr_graph_set *set = gmr_GetGraphSet(item->library, set_index);
            if (!set) continue;
            for (gmr_graph &graph : set->graphs) scene::SetNodes(&graph, 2.0f, 3.0f);
        }
    }

    InsightsScene()
    {
        scene::StartLibrary(1, kMemory);
        library = editor->current_library = gmr_CreateLibrary();
        effect = scene::MakeEffect(library, "Blaze");
        effect->effect_flags |= gmr_effect_draw_order_by_depth;
        effect->sort_passes = 3;
        effect->loop_length = 2000.0f;
        effect->noise_base_offset_range = 10.0f;
        ribbon = scene::AddEmitter(effect, gmr_descriptor_ribbon_emitter, "Trail");
        for (gmr_effect_descriptor *item : {effect, ribbon}) VaryAll(item);
        ribbon->state_flags |= gmr_state_single | gmr_state_relative_position | gmr_state_image_animate |
                               gmr_state_image_random_start_frame | gmr_state_exclude_from_global_hue;
        ribbon->delay_spawning = 250.0f;
        ribbon->loop_length = 1000.0f;
        gmr_emitter_properties *properties = gmr_GetEmitterProperties(ribbon);
        properties->emission_type = gmr_emission_path;
        properties->spawn_amount = 20;
        properties->spawn_amount_variation = 5;
        properties->single_shot_limit = 2;
        properties->image_frame_rate = 30.0f;
        gmr_image_data image{};
        image.name.set("flare.png");
        image.image_hash = 0xF1A2E;
        image.frame_count = 16.0f;
        library->shapes.insert(image.image_hash, image);
        properties->image_hash = image.image_hash;
        ribbon->path_index = gmr_AddEmitterPath(library);
        gmr_emitter_path *path = gmr_GetEmitterPath(ribbon);
        path->path_node_count = 6;
        path->path_rotation_range = 45.0f;
        path->path_flags |= gmr_path_reverse_direction | gmr_path_rotation_range_yaw_only;
        gmr_BuildLibraryPaths(library);
    }
    ~InsightsScene()
    {
        gmr_FreeLibrary(library);
        editor->current_library = nullptr;
        editor->Cleanup();
    }
};

void WriteInsightsOf(benchmark::State &state, int which)
{
    InsightsScene scene;
    gmr_effect_descriptor *items[] = {scene.ribbon, scene.effect};
    gmr_effect_descriptor *item = items[which];
    gmr_stream stream{};
    scene.editor->WriteInsights(&stream, item); // the stream keeps its storage from here on
    const uint64_t before = library_allocations;
    for (auto _ : state) {
        scene.editor->WriteInsights(&stream, item);
        benchmark::DoNotOptimize(stream.data);
    }
    const double calls = (double)state.iterations();
    state.counters["library_allocations_per_call"] = calls ? (double)(library_allocations - before) / calls : 0.0;
    state.counters["text_bytes"] = (double)stream.size;
    bench_targets::TimeAtMost(state, 500.0);
    gmr__stream_free(&stream);
}

void BM_WriteInsightsRibbon(benchmark::State &state) { WriteInsightsOf(state, 0); }
void BM_WriteInsightsEffect(benchmark::State &state) { WriteInsightsOf(state, 1); }
BENCHMARK(BM_WriteInsightsRibbon)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WriteInsightsEffect)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

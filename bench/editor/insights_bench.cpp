// One regeneration of the Insights text (target: under 0.5 ms a call, so that a stale text never
// costs a frame): a particle emitter with every section present, a ribbon with every section
// present and an effect with changed global and transform graphs. The text is written into the
// same stream each call, as the window does. Reported per call: the heap allocations (operator
// new) and the bytes written.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <new>

#include "../glimmora/bench_scene.h"
#include "editor/editor.h"

namespace {

std::atomic<uint64_t> heap_allocations{0};

} // namespace

void *operator new(size_t size)
{
    heap_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void *p = malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void *p) noexcept { free(p); }
void operator delete(void *p, size_t) noexcept { free(p); }

namespace {

constexpr uint64_t kMemory = 64ull << 20;

struct InsightsScene {
    std::unique_ptr<gmr_editor::Editor> editor = std::make_unique<gmr_editor::Editor>();
    gmr_effect_library *library = nullptr;
    gmr_effect_descriptor *effect = nullptr;
    gmr_effect_descriptor *emitter = nullptr;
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
        emitter = scene::AddEmitter(effect, gmr_descriptor_particle_emitter, "Sparks");
        ribbon = scene::AddEmitter(effect, gmr_descriptor_ribbon_emitter, "Trail");
        for (gmr_effect_descriptor *item : {effect, emitter, ribbon}) VaryAll(item);
        for (gmr_effect_descriptor *item : {emitter, ribbon}) {
            item->state_flags |= gmr_state_single | gmr_state_relative_position | gmr_state_image_animate |
                                 gmr_state_exclude_from_global_hue;
            item->delay_spawning = 250.0f;
            item->loop_length = 1000.0f;
            if (gmr_emitter_properties *properties = gmr_GetEmitterProperties(item)) {
                properties->emission_type = gmr_emission_path;
                properties->spawn_amount = 20;
                properties->spawn_amount_variation = 5;
                properties->single_shot_limit = 2;
                properties->layer = 1;
            }
            item->path_index = gmr_AddEmitterPath(library);
            if (gmr_emitter_path *path = gmr_GetEmitterPath(item)) {
                path->path_node_count = 6;
                path->path_rotation_range = 45.0f;
                path->maximum_active_paths = 3;
                path->path_rotation_stagger = 250.0f;
                path->path_flags |= gmr_path_reverse_direction | gmr_path_rotation_range_yaw_only;
            }
        }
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
    gmr_effect_descriptor *items[] = {scene.emitter, scene.ribbon, scene.effect};
    gmr_effect_descriptor *item = items[which];
    gmr_stream stream{};
    scene.editor->WriteInsights(&stream, item); // the stream keeps its storage from here on
    const uint64_t before = heap_allocations.load();
    for (auto _ : state) {
        scene.editor->WriteInsights(&stream, item);
        benchmark::DoNotOptimize(stream.data);
    }
    const double calls = (double)state.iterations();
    state.counters["heap_allocations_per_call"] = calls ? (double)(heap_allocations.load() - before) / calls : 0.0;
    state.counters["text_bytes"] = (double)stream.size;
    gmr__stream_free(&stream);
}

void BM_WriteInsightsEmitter(benchmark::State &state) { WriteInsightsOf(state, 0); }
void BM_WriteInsightsRibbon(benchmark::State &state) { WriteInsightsOf(state, 1); }
void BM_WriteInsightsEffect(benchmark::State &state) { WriteInsightsOf(state, 2); }
BENCHMARK(BM_WriteInsightsEmitter)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WriteInsightsRibbon)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WriteInsightsEffect)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

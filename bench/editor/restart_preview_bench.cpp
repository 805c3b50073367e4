// RestartPreviewEffect on an effect of 10,000 live particles (one emitter, 10,000 a second living
// one second), restarted at 10 s: the restart itself and the warm-up the stage then runs to carry
// the effect to that time, in ms. The warm-up grows with the start time; the restart at 0 is the
// floor.
#include <benchmark/benchmark.h>

#include <thread>

#include "gmr_graph_internal.h"
#include "gmr_model_internal.h"

#include "editor/editor.h"

namespace {

// Builds a small scene once and times restarting its effect at a given start time. SetGraph
// reduces a graph to a single node, and Setup uses it for the effect's graphs and for the
// emitter's life, amount and size. Shared hands the same Setup to both start times, so
// construction stays outside the timed loop. Each iteration asks for the restart, then updates the
// stage and waits for it, because the restart alone leaves the warm-up still to be done.
void SetGraph(gmr_graph *graph, uint32_t type, float value)
{
    gmr__clear_graph_nodes(graph);
    gmr_graph_node node = {};
    node.value = node.left_handle_value = node.right_handle_value = value;
    graph->nodes.push_back(node);
    graph->easing_type = gmr_easing_linear;
    graph->type = type;
}

struct Setup {
    gmr_editor::Editor *editor = nullptr;
    gmr_effect_library *library = nullptr;

    Setup()
    {
        const unsigned processors = std::thread::hardware_concurrency();
        // One processor is left for the calling thread: 8 gives 7 workers. hardware_concurrency
        // may return 0 when the count is unknown, and 0 or 1 both give 1.
        gmr_Initialise(processors > 1 ? (int32_t)processors - 1 : 1, 512ull << 20);
        editor = new gmr_editor::Editor();
        editor->SetUpdatesPerSecond(60.0f);
        gmr_stage_setup setup;
        gmr_InitStageSetup(&setup, 0);
        // Set after the setup has been initialised, and twice the 10,000 live particles, so the
        // limit does not cut the population short.
        setup.max_particles = 20000;
        editor->preview_stage = gmr_CreateStage(&setup);

        library = editor->current_library = gmr_CreateLibrary();
        gmr_effect_descriptor *effect = gmr_CreateEffectDescriptor(gmr_descriptor_effect);
        gmr__set_text(&effect->name, "Bench", 5);
        effect->transform_graph_set = gmr_AddTransformGraphSet(library);
        gmr_AddAnimationSettings(library, effect);
        gmr_AddSpriteDataSettings(library, effect);
        gmr_AddEffectPreviewCameraSettings(library, effect);
        gmr_AddEffectToLibrary(library, effect);
        gmr_AssignGlobalGraphs(library, effect);
        // The bound is inclusive, and the type itself serves as the index into the effect's
        // graphs. The emitter's graphs below need gmr__graph_slot to turn a type into an index.
        for (uint32_t type = 0; type <= gmr_graph_global_emitter_depth; ++type)
            SetGraph(&gmr_GetGraphSet(library, effect->property_graph_set)->graphs.data[type], type, 1.0f);

        gmr_effect_descriptor *emitter = gmr_CreateEffectDescriptor(gmr_descriptor_particle_emitter);
        gmr__set_text(&emitter->name, "Spray", 5);
        emitter->library = library;
        emitter->emitter_properties = gmr__add_emitter_properties(library);
        emitter->motion_properties = gmr_AddEmitterMotionProperties(library);
        emitter->sprite_properties = gmr__add_emitter_sprite_properties(library);
        emitter->property_graph_set = gmr_AddGraphSet(library, gmr_graph_set_emitter);
        emitter->transform_graph_set = gmr_AddTransformGraphSet(library);
        gmr_AddEmitter(effect, emitter, gmr_descriptor_particle_emitter);
        // The graph set is looked up again on each call, so no pointer into the library's storage
        // is held between calls.
        auto graph = [&](uint32_t type, float value) {
            SetGraph(&gmr_GetGraphSet(library, emitter->property_graph_set)->graphs.data[gmr__graph_slot(type, gmr_graph_set_emitter)],
                     type, value);
        };
        // Life is in milliseconds: 10,000 particles a second living 1000 ms each keep 10,000 alive
        // once the first second has passed.
        graph(gmr_graph_base_life, 1000.0f);
        graph(gmr_graph_base_amount, 10000.0f);
        graph(gmr_graph_base_width, 1.0f);
        graph(gmr_graph_base_height, 1.0f);
        // Comes after the life graph has its value, and the graphs are all final before the effect
        // is selected for preview.
        gmr_UpdateEmitterMaxLife(emitter);
        editor->EnsureItemStates(library);
        editor->SelectEffect(effect);
    }
};

Setup &Shared()
{
    // Constructed on the first call and kept for the rest of the program.
    static Setup setup;
    return setup;
}

void BM_RestartPreviewEffect(benchmark::State &state)
{
    Setup &setup = Shared();
    gmr_editor::Editor &editor = *setup.editor;
    const float start_ms = (float)state.range(0);
    for (auto _ : state) {
        // The update passes zero elapsed time, so the stage adds no time of its own beyond the
        // warm-up. Waiting inside the loop keeps work on the stage's threads within the
        // measurement.
        editor.RestartPreviewEffect(start_ms);
        // The warm-up runs in the stage's next update.
        gmr_UpdateStage(editor.preview_stage, 0.0);
        gmr_WaitForStage(editor.preview_stage);
    }
    state.counters["particles"] = (double)gmr_GetParticleCount(editor.preview_stage);
    state.counters["effect_ms"] = editor.PreviewEffectTime();
}
// Real time is reported because the main thread's CPU time would miss what the worker threads do
// while it waits.
BENCHMARK(BM_RestartPreviewEffect)->Arg(0)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();

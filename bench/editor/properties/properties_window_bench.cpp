// The Properties window on a 1280 x 720 Dear ImGui context without a renderer, over the editor's
// own tables, with an effect selected and every group and section open: DrawPropertiesWindow
// against a window holding as many plain DragFloat as rows were drawn, measured in the same frames
// (target within 2x); and a rerun of the search over every row of the effect and particle-emitter
// tables (target under 0.2 ms, no library allocation once warm); and the full particle-emitter
// panel against the effect panel, in time per drawn row (target within 1.5x).

#include <benchmark/benchmark.h>

#include "bench_targets.h"

#include <imgui.h>

#include <cstdio>
#include <memory>

#include "editor/shell/editor.h"
#include "editor/properties/properties_window.h"
#include "editor/ui/imgui_adapter.h"
#include "editor/library_internals.h"

#include "tests/editor/headless_imgui.h"
#include "bench/glimmora/bench_scene.h"
#include "properties_frames.h"

namespace {

struct PropertiesScene {
    std::unique_ptr<gmr_editor::Editor> editor = std::make_unique<gmr_editor::Editor>();
    ImGuiContext *context = nullptr;
    gmr_effect_library *library = nullptr;
    gmr_effect_descriptor *effect = nullptr;
    gmr_effect_descriptor *emitter = nullptr;

    PropertiesScene()
    {
        scene::StartLibrary(1, 256ull << 20);
        context = CreateHeadlessImGui(editor->layout);
        editor->layout.nodes.clear();
        editor->ui_scale = 1.0f;
        editor->update_timer = kiln_CreateTimer(60.0);
        library = editor->current_library = gmr_CreateLibrary();
        effect = scene::MakeEffect(library, "Bench");
        emitter = scene::AddSpriteEmitter(library, effect, 50.0f, 1000.0f, 0);
        editor->EnsureItemStates(library);
        editor->BuildGraphIndexTables();
        editor->BuildGraphCopyTable();
        editor->BuildGraphLabels(&editor->graph_slots);
        editor->BuildTooltipTable();
        editor->BuildPropertyTables();
        editor->BuildPropertyReasons();
        editor->selected_effect = effect;
    }
    ~PropertiesScene()
    {
        editor->Cleanup();
        gmr_FreeLibrary(library);
        ImGui::DestroyContext(context);
        editor.reset();
    }

    // The rows the window draws for the selection.
    uint32_t VisibleRows()
    {
        gmr_editor::Editor &e = *editor;
        gmr_effect_descriptor *item = e.selected_emitter;
        uint32_t count = 0;
        for (gmr_editor::PropertyGroup &group : e.property_groups) {
            if (group.visible && !group.visible(&e, effect, item, 0)) continue;
            for (gmr_editor::PropertySection &section : group.sections) {
                if (section.visible && !section.visible(&e, effect, item, 0)) continue;
                for (gmr_editor::PropertyRow &row : section.rows)
                    count += !row.visible || row.visible(&e, effect, item, 0);
            }
        }
        return count;
    }
};

void DrawPropertiesWindowAgainstPlainDrags(benchmark::State &state)
{
    PropertiesScene scene;
    gmr_editor::Editor &editor = *scene.editor;
    const uint32_t rows = scene.VisibleRows();
    properties_bench::FrameBesidePlainDrags(editor, rows);
    properties_bench::OpenEverything(editor);
    for (int i = 0; i < 30; ++i) properties_bench::FrameBesidePlainDrags(editor, rows);

    double properties_total = 0.0, plain_total = 0.0;
    for (auto _ : state) {
        const properties_bench::FrameTimes times = properties_bench::FrameBesidePlainDrags(editor, rows);
        properties_total += times.properties;
        plain_total += times.plain;
        state.SetIterationTime(times.properties);
    }
    state.counters["rows"] = (double)rows;
    state.counters["plain_window_us"] =
        benchmark::Counter(plain_total * 1e6, benchmark::Counter::kAvgIterations);
    state.counters["ratio_to_plain"] = plain_total > 0.0 ? properties_total / plain_total : 0.0;
    bench_targets::TargetAtMost(state, "ratio_to_plain", 2.0);
}
BENCHMARK(DrawPropertiesWindowAgainstPlainDrags)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Seconds per drawn row of the window, everything open, over `frames` frames after a warm-up.
double SecondsPerRow(PropertiesScene &scene, int frames)
{
    gmr_editor::Editor &editor = *scene.editor;
    const uint32_t rows = scene.VisibleRows();
    properties_bench::FrameBesidePlainDrags(editor, 0);
    properties_bench::OpenEverything(editor);
    for (int i = 0; i < 30; ++i) properties_bench::FrameBesidePlainDrags(editor, 0);
    double total = 0.0;
    for (int i = 0; i < frames; ++i) total += properties_bench::FrameBesidePlainDrags(editor, 0).properties;
    return rows ? total / frames / rows : 0.0;
}

// The particle emitter's whole panel (its nine groups and the effect's two) against the effect's
// panel alone, per row: the emitter rows' own widgets cost no more than the effect's graph rows.
void ParticlePanelAgainstEffectPanelPerRow(benchmark::State &state)
{
    PropertiesScene scene;
    gmr_editor::Editor &editor = *scene.editor;
    double particle_total = 0.0, effect_total = 0.0;
    uint32_t particle_rows = 0, effect_rows = 0;
    for (auto _ : state) {
        editor.selected_emitter = editor.tree_selection = scene.emitter;
        particle_rows = scene.VisibleRows();
        const double particle = SecondsPerRow(scene, 20);
        editor.selected_emitter = nullptr;
        editor.tree_selection = scene.effect;
        effect_rows = scene.VisibleRows();
        const double effect = SecondsPerRow(scene, 20);
        particle_total += particle;
        effect_total += effect;
        state.SetIterationTime(particle * particle_rows);
    }
    state.counters["particle_rows"] = (double)particle_rows;
    state.counters["effect_rows"] = (double)effect_rows;
    state.counters["particle_us_per_row"] = benchmark::Counter(particle_total * 1e6, benchmark::Counter::kAvgIterations);
    state.counters["effect_us_per_row"] = benchmark::Counter(effect_total * 1e6, benchmark::Counter::kAvgIterations);
    state.counters["ratio_per_row"] = effect_total > 0.0 ? particle_total / effect_total : 0.0;
    bench_targets::TargetAtMost(state, "ratio_per_row", 1.5);
}
BENCHMARK(ParticlePanelAgainstEffectPanelPerRow)->UseManualTime()->Iterations(5)->Unit(benchmark::kMicrosecond);

void RerunPropertySearch(benchmark::State &state)
{
    PropertiesScene scene;
    gmr_editor::Editor &editor = *scene.editor;
    snprintf(editor.property_filter, sizeof(editor.property_filter), "%s", "size");
    // Warm: the results' storage has grown to its largest.
    gmr_editor::ClearPropertySearch(editor);
    gmr_editor::RunPropertySearch(editor, scene.emitter);
    uint32_t rows = 0;
    for (gmr_editor::PropertyGroup &group : editor.property_groups)
        if (group.owner_kind != gmr_editor::property_owner_ribbon)
            for (gmr_editor::PropertySection &section : group.sections) rows += section.rows.size();

    gmr__flush_thread_cache();
    const uint64_t free_before = gmr_GetAllocator()->free_size;
    for (auto _ : state) {
        gmr_editor::ClearPropertySearch(editor);
        gmr_editor::RunPropertySearch(editor, scene.emitter);
        benchmark::DoNotOptimize(editor.property_search_results.data.data);
    }
    gmr__flush_thread_cache();
    state.counters["rows_searched"] = (double)rows;
    state.counters["found"] = (double)editor.property_search_results.size();
    bench_targets::AtMost(state, "library_bytes_kept", (double)(free_before - gmr_GetAllocator()->free_size), 0.0);
    bench_targets::TimeAtMost(state, 200.0);
}
BENCHMARK(RerunPropertySearch)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

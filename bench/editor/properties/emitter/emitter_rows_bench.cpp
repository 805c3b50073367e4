// All property rows of one particle emitter in a table of the benchmark's own, drawn by the
// Properties window on a Dear ImGui context without a renderer, every group and section open and
// the window tall enough for all of them, against a window holding as many plain DragFloat, in the
// same frames: the cost of a row against a plain drag (target within 3x), and no library
// allocation once warm. No rendering; the emitter is a sprite emitter of the benchmark scene, run
// as an area, a line and a path emitter so that the rows draw their different forms.

#include <benchmark/benchmark.h>

#include "bench_targets.h"

#include <imgui.h>

#include <memory>

#include "editor/shell/editor.h"
#include "editor/shell/init.h"
#include "editor/ui/imgui_adapter.h"
#include "editor/library_internals.h"

#include "tests/editor/emitter_row_table.h"
#include "tests/editor/headless_imgui.h"
#include "bench/glimmora/bench_scene.h"
#include "properties_frames.h"

namespace {

struct RowsScene {
    std::unique_ptr<gmr_editor::Editor> editor = std::make_unique<gmr_editor::Editor>();
    ImGuiContext *context = nullptr;
    gmr_effect_library *library = nullptr;
    gmr_effect_descriptor *effect = nullptr;
    gmr_effect_descriptor *emitter = nullptr;
    gmr_image_data shape{};

    explicit RowsScene(uint32_t emission_type)
    {
        scene::StartLibrary(1, 256ull << 20);
        context = CreateHeadlessImGui(editor->layout);
        editor->layout.nodes.clear();
        editor->ui_scale = 1.0f;
        editor->update_timer = kiln_CreateTimer(60.0);
        editor->SetUpdatesPerSecond(60.0f);
        library = editor->current_library = gmr_CreateLibrary();
        effect = scene::MakeEffect(library, "Bench");
        emitter = scene::AddSpriteEmitter(library, effect, 50.0f, 1000.0f, 0);
        gmr_GetEmitterProperties(emitter)->emission_type = emission_type;
        // An animated shape, so that the animation options show everything.
        shape.frame_count = 16.0f;
        emitter->shape = &shape;
        emitter->image_end_frame = 15.0f;
        gmr_GetEmitterProperties(emitter)->image_frame_rate = 30.0f;
        emitter->state_flags |= gmr_state_image_play_once;
        editor->EnsureItemStates(library);
        gmr_editor::FillNameTables(*editor);
        editor->BuildGraphIndexTables();
        editor->BuildGraphCopyTable();
        editor->BuildGraphLabels(&editor->graph_slots);
        editor->BuildTooltipTable();
        editor->BuildPropertyReasons();
        emitter_rows::AddEmitterRowTable(*editor);
        editor->selected_effect = effect;
        editor->selected_emitter = emitter;
        editor->tree_selection = emitter;
    }
    ~RowsScene()
    {
        emitter->shape = nullptr;
        editor->Cleanup();
        gmr_FreeLibrary(library);
        ImGui::DestroyContext(context);
        editor.reset();
    }

    // The rows of the particle emitter's group.
    uint32_t Rows()
    {
        uint32_t count = 0;
        for (gmr_editor::PropertyGroup &group : editor->property_groups)
            if (group.owner_kind == gmr_editor::property_owner_emitter)
                for (gmr_editor::PropertySection &section : group.sections) count += section.rows.size();
        return count;
    }
};

// arg: the emission type (1 area, 2 line, 6 path).
void EmitterRowsAgainstPlainDrags(benchmark::State &state)
{
    RowsScene scene((uint32_t)state.range(0));
    gmr_editor::Editor &editor = *scene.editor;
    const uint32_t rows = scene.Rows();
    // Tall enough that no row is clipped.
    const float height = 4000.0f;
    properties_bench::FrameBesidePlainDrags(editor, rows, height);
    properties_bench::OpenEverything(editor);
    for (int i = 0; i < 30; ++i) properties_bench::FrameBesidePlainDrags(editor, rows, height);

    // Rows allocate nothing: the library allocator's free bytes stay where the warm-up left them.
    gmr__flush_thread_cache();
    const uint64_t free_before = gmr_GetAllocator()->free_size;
    double rows_total = 0.0, plain_total = 0.0;
    for (auto _ : state) {
        const properties_bench::FrameTimes times = properties_bench::FrameBesidePlainDrags(editor, rows, height);
        rows_total += times.properties;
        plain_total += times.plain;
        state.SetIterationTime(times.properties);
    }
    gmr__flush_thread_cache();
    state.counters["rows"] = (double)rows;
    state.counters["row_us"] = benchmark::Counter(rows_total * 1e6 / rows, benchmark::Counter::kAvgIterations);
    state.counters["plain_drag_us"] = benchmark::Counter(plain_total * 1e6 / rows, benchmark::Counter::kAvgIterations);
    bench_targets::AtMost(state, "ratio_to_plain", plain_total > 0.0 ? rows_total / plain_total : 0.0, 3.0);
    bench_targets::AtMost(state, "library_bytes_taken", (double)free_before - (double)gmr_GetAllocator()->free_size, 0.0);
}
BENCHMARK(EmitterRowsAgainstPlainDrags)->Arg(1)->Arg(2)->Arg(6)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

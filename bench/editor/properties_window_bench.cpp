// The Properties window on a 1280 x 720 Dear ImGui context without a renderer, over the editor's
// own tables, with an effect selected and every group and section open: DrawPropertiesWindow
// against a window holding as many plain DragFloat as rows were drawn, measured in the same frames
// (target within 2x); and a rerun of the search over every row of the effect and particle-emitter
// tables (target under 0.2 ms, no library allocation once warm). The emitter and ribbon tables are
// filled with rows of the tables' sizes where their builders have not yet put theirs.

#include <benchmark/benchmark.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <memory>

#include "editor/editor.h"
#include "editor/properties_window.h"
#include "gmr_memory_internal.h"
#include "gmr_model_internal.h"

#include "../../tests/editor/headless_imgui.h"
#include "../glimmora/bench_scene.h"
#include "properties_frames.h"

namespace {

// Sets up a headless editor scene, then times two things over its property tables: drawing a whole
// window and rerunning a text search. Both benchmarks construct their own PropertiesScene, whose
// constructor builds the editor's tables and calls FillTable only for an owner kind that has no
// group yet. The filler rows use a draw function that submits nothing and returns an empty
// rectangle. The drawing benchmark counts the visible rows first and hands that count to the plain
// window, so both sides scale together. The search benchmark draws no frames and reads the
// allocator's free size around its loop.
gmr_editor::PropertyRect NoRow(gmr_editor::PropertyRow *, gmr_editor::Editor *, gmr_effect_descriptor *,
                               gmr_effect_descriptor *, gmr_editor::PropertyChangeList *, uint64_t)
{
    return {};
}

// The emitter argument is null when no emitter is selected; the null test comes first, so filler
// emitter groups are then hidden instead of reading through the pointer.
bool ParticleEmitterSelected(gmr_editor::Editor *, gmr_effect_descriptor *, gmr_effect_descriptor *emitter, uint64_t)
{
    return emitter && emitter->type == gmr_descriptor_particle_emitter;
}
bool RibbonSelected(gmr_editor::Editor *, gmr_effect_descriptor *, gmr_effect_descriptor *emitter, uint64_t)
{
    return emitter && emitter->type == gmr_descriptor_ribbon_emitter;
}

// Groups of an owner kind up to the given counts of groups, sections and rows, each row with
// search words of a typical length.
void FillTable(gmr_editor::Editor &editor, uint32_t owner_kind, uint32_t category, uint32_t groups, uint32_t sections,
               uint32_t rows)
{
    // Running totals across the whole table, not per group: each quota below is what remains
    // divided by the holders still to fill, so the last one takes the remainder and the requested
    // counts come out exactly.
    uint32_t made_sections = 0, made_rows = 0;
    for (uint32_t g = 0; g < groups; ++g) {
        gmr_editor::PropertyGroup group{};
        group.name.setf("Filler %u %u", owner_kind, g);
        group.owner_kind = owner_kind;
        group.visible = owner_kind == gmr_editor::property_owner_ribbon ? RibbonSelected : ParticleEmitterSelected;
        // The pointer leads into the vector's own storage, so it is used only until the next group
        // is appended; sections are added to the stored group, not to the local copy.
        gmr_editor::PropertyGroup *stored = editor.property_groups.push_back(group);
        // For 19 sections in 9 groups, the first eight groups get 2 each (19/9, 17/8, down to 5/2)
        // and the last gets 3/1 = 3. The divisor stays at least 1 because g is below groups.
        const uint32_t section_count = (sections - made_sections) / (groups - g);
        for (uint32_t s = 0; s < section_count; ++s, ++made_sections) {
            gmr_editor::PropertySection section{};
            // Dear ImGui hides the text from ## on but still hashes it into the ID.
            section.name.setf("Filler %u##treenode", s);
            gmr_editor::PropertySection *into = stored->sections.push_back(section);
            // With 110 rows over 19 sections, the first four sections get 5 rows (110/19, 105/18,
            // 100/17, 95/16) and the other fifteen get 6, which makes 20 + 90 = 110.
            const uint32_t row_count = (rows - made_rows) / (sections - made_sections);
            for (uint32_t r = 0; r < row_count; ++r, ++made_rows) {
                char key[64];
                // made_rows runs on across groups and sections, and owner_kind separates the two
                // filler tables, so no two filler rows share a key.
                snprintf(key, sizeof(key), "filler_%u_%u", owner_kind, made_rows);
                into->rows.push_back(gmr_editor::MakePropertyRow(key, category, gmr_editor::property_no_graph,
                                                                 "emitter property words size spawn rate movement",
                                                                 NoRow, gmr_editor::AlwaysVisible, 0, nullptr, 1));
            }
        }
    }
}

struct PropertiesScene {
    std::unique_ptr<gmr_editor::Editor> editor = std::make_unique<gmr_editor::Editor>();
    ImGuiContext *context = nullptr;
    gmr_effect_library *library = nullptr;
    gmr_effect_descriptor *effect = nullptr;
    gmr_effect_descriptor *emitter = nullptr;

    // The library is started before anything is created in it. The property tables are built
    // before their groups are counted, because the counts decide whether filler is needed.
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
        uint32_t emitter_groups = 0, ribbon_groups = 0;
        for (const gmr_editor::PropertyGroup &group : editor->property_groups) {
            // The comparison adds 1 or 0; only whether the total is zero matters afterwards.
            emitter_groups += group.owner_kind == gmr_editor::property_owner_emitter;
            ribbon_groups += group.owner_kind == gmr_editor::property_owner_ribbon;
        }
        if (!emitter_groups)
            FillTable(*editor, gmr_editor::property_owner_emitter, gmr_editor::property_category_emitter, 9, 19, 110);
        if (!ribbon_groups)
            FillTable(*editor, gmr_editor::property_owner_ribbon, gmr_editor::property_category_ribbon, 6, 14, 78);
        // Only the effect is selected here; the emitter is kept in the scene for the search
        // benchmark, which passes it explicitly.
        editor->selected_effect = effect;
    }
    // Cleanup runs while the library and the ImGui context still exist, and the Editor object
    // itself is destroyed last.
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
            // A null visibility function means visible, for groups, sections and rows alike. A
            // hidden group or section drops all the rows beneath it, whatever their own functions
            // would return.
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
    // This first frame creates the window. OpenEverything looks it up by title and returns without
    // opening anything if it is not found, so the order matters.
    properties_bench::FrameBesidePlainDrags(editor, rows);
    properties_bench::OpenEverything(editor);
    // Untimed frames let the newly opened headers and the layout settle before measuring.
    for (int i = 0; i < 30; ++i) properties_bench::FrameBesidePlainDrags(editor, rows);

    double properties_total = 0.0, plain_total = 0.0;
    for (auto _ : state) {
        const properties_bench::FrameTimes times = properties_bench::FrameBesidePlainDrags(editor, rows);
        properties_total += times.properties;
        plain_total += times.plain;
        // Manual time, in seconds: the benchmark's own figure covers the Properties window alone,
        // while the plain window goes only into the counters.
        state.SetIterationTime(times.properties);
    }
    state.counters["rows"] = (double)rows;
    state.counters["plain_window_us"] =
        benchmark::Counter(plain_total * 1e6, benchmark::Counter::kAvgIterations);
    // A ratio of totals rather than an average of per-frame ratios: 3 ms against 2 ms gives 1.5.
    // The test avoids dividing by zero.
    state.counters["ratio_to_plain"] = plain_total > 0.0 ? properties_total / plain_total : 0.0;
}
BENCHMARK(DrawPropertiesWindowAgainstPlainDrags)->UseManualTime()->Unit(benchmark::kMicrosecond);

void RerunPropertySearch(benchmark::State &state)
{
    PropertiesScene scene;
    gmr_editor::Editor &editor = *scene.editor;
    snprintf(editor.property_filter, sizeof(editor.property_filter), "%s", "size");
    // Warm: the results' storage has grown to its largest.
    gmr_editor::ClearPropertySearch(editor);
    // The search takes the emitter as an argument, so it does not depend on the window's
    // selection.
    gmr_editor::RunPropertySearch(editor, scene.emitter);
    uint32_t rows = 0;
    for (gmr_editor::PropertyGroup &group : editor.property_groups)
        if (group.owner_kind != gmr_editor::property_owner_ribbon)
            for (gmr_editor::PropertySection &section : group.sections) rows += section.rows.size();

    // Flushed before both readings of free_size, so that they are taken under the same conditions.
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
    // Net bytes over all iterations: 1000 free before and 936 after reports 64. Memory taken and
    // given back within the loop does not show.
    state.counters["library_bytes_kept"] = (double)(free_before - gmr_GetAllocator()->free_size);
}
BENCHMARK(RerunPropertySearch)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

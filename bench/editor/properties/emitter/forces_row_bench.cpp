// The Forces row of an emitter with eight forces of every type, every node open, on a 1280 x 720
// Dear ImGui context without a renderer: DrawForcesRow against a window of as many plain DragFloat
// as the row submits widgets (headers, buttons, drags, combos), measured in the same frames
// (target within 2x).

#include <benchmark/benchmark.h>

#include "bench_targets.h"

#include <imgui.h>

#include <chrono>
#include <memory>

#include "editor/shell/editor.h"
#include "editor/shell/init.h"
#include "editor/properties/property_tables.h"
#include "editor/ui/imgui_adapter.h"

#include "tests/editor/headless_imgui.h"
#include "bench/glimmora/bench_scene.h"

namespace {

// Takes a start point and returns the seconds elapsed. The steady clock cannot be set back, so a
// change of system time during a frame never gives a negative span.
double Since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Per force type, the widgets its open node submits (header and three buttons included); the Noise
// force is bounded and uses Simplex, its largest body.
constexpr uint32_t kWidgetsPerType[] = {8, 11, 14, 13, 21};
// Wind and noise appear once, attract, vortex and shockwave twice, which makes eight nodes. Each
// value also indexes kWidgetsPerType, so a type added here needs its widget count at that index.
constexpr uint32_t kForceTypes[] = {gmr_force_wind,   gmr_force_attract, gmr_force_vortex,   gmr_force_shockwave,
                                    gmr_force_noise,  gmr_force_attract, gmr_force_vortex,   gmr_force_shockwave};

void DrawForcesRowAgainstPlainDrags(benchmark::State &state)
{
    scene::StartLibrary(1, 256ull << 20);
    auto editor = std::make_unique<gmr_editor::Editor>();
    ImGuiContext *context = CreateHeadlessImGui(editor->layout);
    editor->layout.nodes.clear();
    editor->ui_scale = 1.0f;
    editor->update_timer = kiln_CreateTimer(60.0);
    gmr_effect_library *library = editor->current_library = gmr_CreateLibrary();
    gmr_effect_descriptor *effect = scene::MakeEffect(library, "Bench");
    gmr_effect_descriptor *emitter = scene::AddSpriteEmitter(library, effect, 50.0f, 1000.0f, 0);
    editor->EnsureItemStates(library);
    editor->BuildGraphIndexTables();
    editor->BuildGraphLabels(&editor->graph_slots);
    editor->BuildTooltipTable();
    editor->BuildForceKeyEntries();
    gmr_editor::FillNameTables(*editor);
    editor->selected_effect = effect;

    // The running total sets how many plain drags the comparison window draws. If DrawForcesRow
    // gains or loses a widget, the counts have to follow, or the ratio compares unequal windows.
    uint32_t widgets = 2; // add and paste
    for (uint32_t type : kForceTypes) {
        gmr_emitter_force *force = gmr_AddEmitterForce(emitter, type);
        if (!force) {
            state.SkipWithError("no force added");
            return;
        }
        // Puts the noise node into the form its count stands for. With a smaller body the plain
        // window would hold more drags than the row has widgets, and the ratio would come out too
        // low.
        if (type == gmr_force_noise) {
            force->radius = 5.0f;
            force->algorithm = 2;
        }
        widgets += kWidgetsPerType[type];
    }
    gmr_editor::PropertyRow row = gmr_editor::MakePropertyRow(
        "emitter_forces", gmr_editor::property_category_emitter, gmr_editor::property_no_graph, "forces",
        gmr_editor::Editor::DrawForcesRow, gmr_editor::AlwaysVisible, 0, nullptr, 1);
    gmr_editor::PropertyChangeList changes{};

    auto frame = [&](double *row_seconds, double *plain_seconds) {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
        ImGui::SetNextWindowSize(ImVec2(600.0f, 720.0f));
        ImGui::Begin("Forces");
        const gmr_emitter_motion_properties *motion = gmr_GetEmitterMotionProperties(emitter);
        // Dear ImGui keeps a node's open state in the window's storage under its ID, and 1 means
        // open. The ID hashes the pushed index and the whole label, including the part after ##,
        // so both must match what DrawForcesRow uses for its headers. This runs before the clock
        // starts and needs the window already begun, since the storage belongs to the current
        // window.
        for (uint32_t i = 0; i < motion->force_count; ++i) {
            ImGui::PushID((int)i);
            char label[64];
            snprintf(label, sizeof(label), "%s##forcerow", gmr_editor::ForceTypeName(motion->forces[i].type));
            ImGui::GetStateStorage()->SetInt(ImGui::GetID(label), 1);
            ImGui::PopID();
        }
        // The row's span lies between its window's Begin and End, while the plain span below takes
        // in both calls of its own window.
        auto start = std::chrono::steady_clock::now();
        gmr_editor::Editor::DrawForcesRow(&row, editor.get(), effect, emitter, &changes, 0);
        *row_seconds = Since(start);
        ImGui::End();

        static float values[256] = {};
        ImGui::SetNextWindowPos(ImVec2(640.0f, 0.0f));
        ImGui::SetNextWindowSize(ImVec2(600.0f, 720.0f));
        start = std::chrono::steady_clock::now();
        ImGui::Begin("Plain Drags");
        // The second bound keeps the index inside the 256 floats of values. The pushed index gives
        // each drag its own ID, as they all share one label.
        for (uint32_t i = 0; i < widgets && i < 256; ++i) {
            ImGui::PushID((int)i);
            ImGui::SetNextItemWidth(150.0f);
            ImGui::DragFloat("Plain Drag", &values[i]);
            ImGui::PopID();
        }
        ImGui::End();
        *plain_seconds = Since(start);
        ImGui::Render();
    };

    double row_time = 0.0, plain = 0.0;
    // Warm-up: these frames overwrite the two times and never reach the totals, so first-use
    // growth of buffers stays out of the figures.
    for (int i = 0; i < 30; ++i) frame(&row_time, &plain);
    double row_total = 0.0, plain_total = 0.0;
    for (auto _ : state) {
        frame(&row_time, &plain);
        row_total += row_time;
        plain_total += plain;
        // Only the row's time is the benchmark's time; the plain window shows up in the counters
        // alone.
        state.SetIterationTime(row_time);
    }
    state.counters["widgets"] = (double)widgets;
    state.counters["plain_window_us"] = benchmark::Counter(plain_total * 1e6, benchmark::Counter::kAvgIterations);
    // Divides the sums over all iterations rather than averaging a ratio per frame, so one odd
    // frame weighs little: 300 us of rows against 200 us of drags gives 1.5. A zero plain total
    // reports 0 instead of dividing by it.
    bench_targets::AtMost(state, "ratio_to_plain", plain_total > 0.0 ? row_total / plain_total : 0.0, 2.0);

    // The editor is cleaned up while the library and the context still exist; the Editor object
    // itself goes last, when its pointer leaves scope.
    changes.free();
    editor->Cleanup();
    gmr_FreeLibrary(library);
    ImGui::DestroyContext(context);
}
BENCHMARK(DrawForcesRowAgainstPlainDrags)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

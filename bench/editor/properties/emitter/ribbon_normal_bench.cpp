// The fixed-angle normal row of a ribbon dragged for 120 frames on an effect of 16 emitters (15
// moving, spinning, colour-changing particle emitters and the ribbon), on a
// 1280 x 720 Dear ImGui context without a renderer. The row records on every changed frame of the
// drag: each such frame hashes the whole effect's state and appends a history entry. Measured: the
// row's own time per changed frame, mean, 99th percentile and worst (target under 2 ms).

#include <benchmark/benchmark.h>

#include "bench_targets.h"

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "editor/shell/editor.h"
#include "editor/shell/init.h"
#include "editor/path/path_rows.h"

#include "tests/editor/headless_imgui.h"
#include "bench/glimmora/bench_scene.h"

namespace {

constexpr uint32_t kParticleEmitters = 15;
constexpr int kFrames = 120;

struct NormalScene {
    std::unique_ptr<gmr_editor::Editor> editor = std::make_unique<gmr_editor::Editor>();
    ImGuiContext *context = nullptr;
    gmr_effect_library *library = nullptr;
    gmr_effect_descriptor *effect = nullptr;
    gmr_effect_descriptor *ribbon = nullptr;
    gmr_editor::PropertyChangeList changes{};
    gmr_editor::PropertyRow row{};
    ImVec2 y_field{};
    gmr_editor::PropertyRect row_rect{};

    NormalScene()
    {
        scene::StartLibrary(1, 512ull << 20);
        context = CreateHeadlessImGui(editor->layout);
        editor->layout.nodes.clear();
        editor->ui_scale = 1.0f;
        library = editor->current_library = gmr_CreateLibrary();
        effect = scene::MakeEffect(library, "Normal");
        for (uint32_t e = 0; e < kParticleEmitters; ++e) scene::AddSpriteEmitter(library, effect, 50.0f + (float)e, 1000.0f, 0);
        ribbon = scene::AddEmitter(effect, gmr_descriptor_ribbon_emitter, "Ribbon");
        editor->BuildGraphIndexTables();
        editor->BuildTooltipTable();
        gmr_editor::FillNameTables(*editor);
        editor->EnsureItemStates(library);
        editor->selected_effect = editor->tree_selection = effect;
        editor->selected_ribbon = ribbon;
        editor->RecordInitialRevision(effect);
        row = gmr_editor::MakePropertyRow("r_overtime_fixed_angle_normal", gmr_editor::property_category_ribbon,
                                          gmr_editor::property_no_graph, "", gmr_editor::DrawRibbonFixedAngleNormalRow,
                                          gmr_editor::AlwaysVisible, 0, nullptr, 1);
        ImGui::GetIO().MousePos = ImVec2(-100.0f, -100.0f);
        Frame(false, nullptr);
        // The middle of the three fields, which share the drag's 150 pixels.
        y_field = ImVec2(row_rect.min.x + 75.0f, (row_rect.min.y + row_rect.max.y) * 0.5f);
    }
    ~NormalScene()
    {
        changes.free();
        editor->Cleanup();
        gmr_FreeLibrary(library);
        ImGui::DestroyContext(context);
        editor.reset();
    }

    // One interface frame drawing the row; `seconds` receives the row's own time.
    void Frame(bool mouse_down, double *seconds)
    {
        ImGui::GetIO().MouseDown[0] = mouse_down;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(700, 700));
        ImGui::Begin("rows", nullptr, ImGuiWindowFlags_NoSavedSettings);
        const auto start = std::chrono::steady_clock::now();
        row_rect = row.draw(&row, editor.get(), effect, ribbon, &changes, 0);
        if (seconds) *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ImGui::End();
        ImGui::Render();
    }
};

void BM_FixedAngleNormalDrag(benchmark::State &state)
{
    NormalScene scene;
    gmr_ribbon_emitter_properties *record = gmr_GetRibbonEmitterProperties(scene.ribbon);
    ImGuiIO &io = ImGui::GetIO();
    std::vector<double> times;
    double total = 0.0;
    uint64_t recorded_frames = 0;
    uint32_t entries_before = 0, entries_after = 0;
    for (auto _ : state) {
        // From straight down, one pixel (0.01) up a frame.
        record->ribbon_fixed_angle_normal_x = record->ribbon_fixed_angle_normal_z = 0.0f;
        record->ribbon_fixed_angle_normal_y = -1.0f;
        io.MousePos = scene.y_field;
        scene.Frame(false, nullptr);
        scene.Frame(true, nullptr);
        // Past the drag threshold before the timed frames.
        io.MousePos.x += 4.0f;
        scene.Frame(true, nullptr);
        const gmr_editor::ItemEditorState *history = scene.editor->FindItemState(gmr_GetUserData(scene.effect));
        entries_before = history ? history->entries.size() : 0;
        double iteration = 0.0;
        for (int f = 0; f < kFrames; ++f) {
            io.MousePos.x += 1.0f;
            double seconds = 0.0;
            scene.Frame(true, &seconds);
            times.push_back(seconds);
            iteration += seconds;
        }
        history = scene.editor->FindItemState(gmr_GetUserData(scene.effect));
        entries_after = history ? history->entries.size() : 0;
        recorded_frames += entries_after - entries_before;
        total += iteration;
        state.SetIterationTime(iteration);
        scene.Frame(false, nullptr);
    }
    // The 99th percentile beside the worst: on a shared machine one frame may lose its core.
    std::sort(times.begin(), times.end());
    state.counters["row_ms_mean"] = total / (double)times.size() * 1e3;
    state.counters["row_ms_p99"] = times[times.size() * 99 / 100] * 1e3;
    bench_targets::AtMost(state, "row_ms_worst", times.back() * 1e3, 2.0);
    state.counters["entries_per_drag"] = (double)recorded_frames / (double)state.iterations();
}
BENCHMARK(BM_FixedAngleNormalDrag)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

BENCHMARK_MAIN();

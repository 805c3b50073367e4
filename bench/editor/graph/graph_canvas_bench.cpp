// The graph canvas's cost per frame, in Dear ImGui frames without a renderer: an effect's three
// linked translation graphs of 200 nodes each, all curved, opened in the graph editor (about 60,000
// curve points a frame). DrawGraphCanvas, toolbar, plot, curves and node tools, against only
// sampling the same curves into the editor's point buffers, in the same iterations (target: the
// canvas within 2x of the sampling alone); once with every segment in view and once zoomed so that
// most lie off the plot and are skipped.

#include <benchmark/benchmark.h>

#include "bench_targets.h"

#include <imgui.h>

#include <cfloat>
#include <chrono>
#include <cmath>
#include <memory>

#include "editor/shell/editor.h"
#include "editor/graph/graph_canvas.h"
#include "editor/shell/init.h"
#include "editor/ui/imgui_adapter.h"
#include "editor/ui/plot_canvas.h"

#include "tests/editor/headless_imgui.h"
#include "bench/glimmora/bench_scene.h"

namespace {

namespace plot = gmr_editor::plot;

constexpr uint32_t kNodes = 200;
constexpr float kNodeSpacingMs = 20.0f;

struct CanvasScene {
    std::unique_ptr<gmr_editor::Editor> editor = std::make_unique<gmr_editor::Editor>();
    ImGuiContext *context = nullptr;
    plot::Context *plots = nullptr;
    gmr_effect_library *library = nullptr;
    gmr_effect_descriptor *effect = nullptr;

    CanvasScene()
    {
        scene::StartLibrary(1, 256ull << 20);
        context = CreateHeadlessImGui(editor->layout);
        // As the editor's renderer does: a frame's list may pass 65,536 vertices.
        ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
        plots = plot::CreateContext();
        editor->layout.nodes.clear();
        editor->ui_scale = 1.0f;
        library = editor->current_library = gmr_CreateLibrary();
        effect = scene::MakeEffect(library, "Bench");
        editor->EnsureItemStates(library);
        editor->BuildGraphIndexTables();
        editor->BuildGraphLabels(&editor->graph_slots);
        gmr_editor::FillNameTables(*editor);
        gmr_editor::BuildEasingCurves(*editor);
        editor->selected_effect = effect;
        editor->tree_selection = effect;
        editor->OpenGraph(gmr_graph_transform_translate_y, effect->transform_graph_set, 0, 0, 1);
        for (uint32_t k = 0; k < 3; ++k) {
            gmr_graph *graph = Graph(k);
            if (!graph) continue;
            gmr_ResetGraphNodes(graph, 0.0f, graph->preset, 0);
            for (uint32_t i = 0; i < kNodes; ++i) {
                const float frame = i * kNodeSpacingMs, value = std::sin(i * 0.3f + (float)k);
                gmr_AddGraphNodeValues(graph, frame, value, gmr_node_curve, frame, value, frame, value);
            }
            gmr_CompileOvertimeGraph(graph);
            gmr_ReindexGraphNodes(graph);
        }
    }
    ~CanvasScene()
    {
        editor->Cleanup();
        gmr_FreeLibrary(library);
        plot::DestroyContext(plots);
        ImGui::DestroyContext(context);
        editor.reset();
    }
    gmr_graph *Graph(uint32_t k)
    {
        gmr_editor::GraphEditorSlot *slot = editor->current_graph;
        return slot ? gmr_GetGraphById(library, &slot->graphs[k]) : nullptr;
    }

    template <typename Body> double Frame(Body &&body)
    {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("bench", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        const auto start = std::chrono::steady_clock::now();
        body();
        const auto end = std::chrono::steady_clock::now();
        ImGui::End();
        ImGui::Render();
        return std::chrono::duration<double>(end - start).count();
    }
};

void CanvasAgainstSamplingOnly(benchmark::State &state)
{
    CanvasScene scene;
    gmr_editor::Editor &editor = *scene.editor;
    if (!editor.current_graph || !scene.Graph(2)) {
        state.SkipWithError("the linked graphs did not open");
        return;
    }
    // The first frame fits the view to the nodes; zoomed, a tenth of the curves is in view.
    scene.Frame([&] { editor.DrawGraphCanvas(); });
    if (state.range(0)) {
        ImGui::GetIO().MousePos = ImVec2(200.0f, 300.0f);
        for (int i = 0; i < 3; ++i) {
            ImGui::GetIO().MouseWheel = 8.0f;
            scene.Frame([&] { editor.DrawGraphCanvas(); });
        }
        ImGui::GetIO().MouseWheel = 0.0f;
    }
    ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);

    uint64_t points = 0;
    const auto sampled = [&] {
        points = 0;
        for (uint32_t k = 0; k < 3; ++k) {
            const gmr_graph *graph = scene.Graph(k);
            gmr_vector<gmr_editor::EasingPoint> &curve = editor.graph_point_buffers[k];
            curve.current_size = editor.graph_point_buffers[k + 3].current_size = 0;
            for (uint32_t j = 1; j < graph->nodes.size(); ++j)
                gmr_editor::SampleGraphSegment(editor, graph, j, gmr_easing_linear, &curve, &editor.graph_point_buffers[k + 3]);
            points += curve.size();
        }
        benchmark::DoNotOptimize(editor.graph_point_buffers[0].data);
    };
    const auto drawn = [&] { editor.DrawGraphCanvas(); };
    for (int i = 0; i < 5; ++i) {
        scene.Frame(sampled);
        scene.Frame(drawn);
    }
    double sampled_seconds = 0, drawn_seconds = 0;
    for (auto _ : state) {
        sampled_seconds += scene.Frame(sampled);
        const double d = scene.Frame(drawn);
        drawn_seconds += d;
        state.SetIterationTime(d);
    }
    const double n = (double)state.iterations();
    const plot::PlotGeometry view = plot::GetLastPlotGeometry();
    state.counters["points"] = (double)points;
    state.counters["view_ms"] = view.view.x.Size();
    state.counters["sampled_us"] = sampled_seconds / n * 1e6;
    state.counters["canvas_us"] = drawn_seconds / n * 1e6;
    state.counters["ratio"] = sampled_seconds > 0 ? drawn_seconds / sampled_seconds : 0.0;
    bench_targets::TargetAtMost(state, "ratio", 2.0);
}
BENCHMARK(CanvasAgainstSamplingOnly)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

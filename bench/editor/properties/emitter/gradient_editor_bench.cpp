// The colour-gradient bar as the Properties window draws it every frame: an emitter's colour-ramp
// row read (256 half-float texels decoded) and drawn as 255 gradient rectangles, in Dear ImGui
// frames without a renderer (target: under 0.2 ms a bar).

#include <benchmark/benchmark.h>

#include "bench_targets.h"

#include <imgui.h>

#include <chrono>

#include "editor/shell/editor.h"

#include "tests/editor/headless_imgui.h"
#include "bench/glimmora/bench_scene.h"

namespace {

constexpr uint64_t kBenchMemory = 16ull << 20;

void BM_GradientBarFromRampRow(benchmark::State &state)
{
    if (!gmr_Initialise(1, kBenchMemory)) {
        state.SkipWithError("the library did not start");
        return;
    }
    gmr_effect_library *library = gmr_CreateLibrary();
    gmr_effect_descriptor *effect = scene::MakeEffect(library, "Fire");
    gmr_effect_descriptor *emitter = scene::AddEmitter(effect, gmr_descriptor_particle_emitter, "Flames");
    gmr_graph_set *set = gmr_GetGraphSet(library, emitter->property_graph_set);
    // A five-stop fire gradient at full intensity, baked into the library's ramp rows.
    const float stops[5][4] = {{0.0f, 1, 1, 0.95f}, {0.15f, 1, 0.9f, 0.3f}, {0.4f, 0.9f, 0.3f, 0.05f},
                               {0.7f, 0.3f, 0.05f, 0.02f}, {1.0f, 0.02f, 0.02f, 0.02f}};
    // One graph per colour channel, starting at index 31. The reset places the first stop's value
    // and the loop adds the other four at their times. For c = 1, graph 32 starts at 1, then takes
    // 0.9 at 0.15, 0.3 at 0.4, 0.05 at 0.7 and 0.02 at 1.0.
    for (uint32_t c = 0; c < 3; ++c) {
        gmr_graph *graph = &set->graphs.data[31 + c];
        gmr_ResetGraph(graph, stops[0][1 + c], 19, 1);
        for (uint32_t i = 1; i < 5; ++i) gmr_AddGraphNodeValues(graph, stops[i][0], stops[i][1 + c], 0, 0, 0, 0, 0);
    }
    scene::SetNodes(&set->graphs.data[39], 1.0f, 1.0f);
    // Has to follow the graph edits above, since the timed loop reads the baked row and not the
    // graphs.
    gmr_RebuildColorRamps(library);

    gmr_editor::PaneLayout layout;
    ImGuiContext *context = CreateHeadlessImGui(layout);
    ImVec4 texels[gmr_editor::kColorRampRowTexels];
    bool read = true;
    for (auto _ : state) {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(600, 120));
        ImGui::Begin("bench", nullptr, ImGuiWindowFlags_NoSavedSettings);
        ImDrawList *draw_list = ImGui::GetWindowDrawList();
        // The span covers decoding the texels and adding the rectangles to the draw list; the
        // window's own calls and Render stay outside it.
        const auto start = std::chrono::steady_clock::now();
        // The call stands before && read so that it runs on every frame. The other way round, one
        // failed read would skip all later ones and leave only the drawing timed. Once false, read
        // stays false, so a single failure is reported after the loop.
        read = gmr_editor::ReadColorRampRow(library, set->color_ramp_id, texels) && read;
        gmr_editor::DrawGradientBarTexels(draw_list, ImVec2(10, 40), 520.0f, 30.0f, texels);
        const auto end = std::chrono::steady_clock::now();
        ImGui::End();
        ImGui::Render();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    if (!read) state.SkipWithError("the emitter has no ramp row");
    // The limit is in microseconds, 200 being the 0.2 ms target.
    bench_targets::TimeAtMost(state, 200.0);
    ImGui::DestroyContext(context);
    gmr_FreeLibrary(library);
    // Shutdown comes last, after the library created under gmr_Initialise has been freed.
    gmr_Shutdown();
}
BENCHMARK(BM_GradientBarFromRampRow)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

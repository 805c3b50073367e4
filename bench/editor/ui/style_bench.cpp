// The editor's look: a Font Scale change (ApplyDpiFactor: the theme reset and scaled, the font
// scale set) in microseconds, on a headless Dear ImGui context with the editor's fonts loaded.

#include <benchmark/benchmark.h>

#include <imgui.h>

#include <cstdio>
#include <memory>

#include "editor/shell/editor.h"
#include "editor/files/resources.h"

namespace {

void ApplyDpiFactor(benchmark::State &state)
{
    gmr_Initialise(1, 32ull << 20);
    ImGuiContext *context = ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    auto editor = std::make_unique<gmr_editor::Editor>();
    editor->SetDefaultSettings();
    gmr_editor::SetResourcesPackagePath(GMR_BENCH_PROGRAM_FOLDER "resources.pkg");
    editor->LoadFonts();
    if (editor->font_files[0].size == 0) state.SkipWithError("resources.pkg has no fonts");
    float factor = 1.0f;
    for (auto _ : state) {
        // Alternating scales, as a user trying them out would.
        factor = factor == 1.0f ? 1.5f : 1.0f;
        gmr_SetDataEntryFloat(&editor->settings, "dpi_factor", factor);
        editor->ApplyDpiFactor();
        benchmark::DoNotOptimize(ImGui::GetStyle().WindowPadding.x);
    }
    ImGui::DestroyContext(context);
    gmr_editor::CloseResourcesPackage();
    editor->Cleanup();
    gmr_Shutdown();
}

} // namespace

BENCHMARK(ApplyDpiFactor)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();

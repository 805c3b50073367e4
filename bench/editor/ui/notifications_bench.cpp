// DrawNotifications with 50 listed notifications, settled and stacked, on a 1280 x 720 Dear ImGui
// context without a renderer: the time of the call per frame, and the allocations a frame makes
// once the windows exist (Dear ImGui's, counted through its allocator hooks, and the library's net
// bytes).

#include <benchmark/benchmark.h>

#include <imgui.h>

#include <chrono>
#include <cstdlib>
#include <memory>

#include "editor/shell/editor.h"
#include "editor/ui/notifications.h"
#include "editor/library_internals.h"

#include "tests/editor/headless_imgui.h"

namespace {

uint64_t imgui_allocations = 0;

void *CountedAlloc(size_t size, void *) { ++imgui_allocations; return malloc(size); }
void CountedFree(void *pointer, void *) { free(pointer); }

int64_t FixedClock(void *) { return 1000; }

void DrawFiftyNotifications(benchmark::State &state)
{
    gmr_Initialise(1, 32ull << 20);
    ImGui::SetAllocatorFunctions(CountedAlloc, CountedFree);
    auto editor = std::make_unique<gmr_editor::Editor>();
    ImGuiContext *context = CreateHeadlessImGui(editor->layout);
    editor->ui_scale = 1.0f;
    gmr_editor::notification_clock = {FixedClock, nullptr};
    for (int i = 0; i < 50; ++i)
        editor->AddTimedNotification(3600000, "\xEF\x81\x9A", "Effect library has been saved.",
                                     "Notification %d of the benchmark, with a body that wraps onto a second line "
                                     "in the window's 430 units of text width.", i);
    // Measured, risen and stacked: the steady state a frame of the editor sees.
    for (int i = 0; i < 120; ++i) {
        ImGui::NewFrame();
        editor->DrawNotifications();
        ImGui::Render();
    }

    gmr__flush_thread_cache();
    const uint64_t library_free_before = gmr_GetAllocator()->free_size;
    const uint64_t imgui_before = imgui_allocations;
    uint64_t frames = 0;
    for (auto _ : state) {
        ImGui::NewFrame();
        const auto start = std::chrono::steady_clock::now();
        editor->DrawNotifications();
        const auto end = std::chrono::steady_clock::now();
        ImGui::Render();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        ++frames;
    }
    gmr__flush_thread_cache();
    state.counters["imgui_allocations_per_frame"] = frames ? (double)(imgui_allocations - imgui_before) / (double)frames : 0.0;
    state.counters["library_bytes_kept"] = (double)(library_free_before - gmr_GetAllocator()->free_size);
    state.counters["listed"] = (double)editor->notifications.size();

    editor->Cleanup();
    gmr_editor::notification_clock = {};
    ImGui::DestroyContext(context);
    gmr_Shutdown();
}
BENCHMARK(DrawFiftyNotifications)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

// The editor's frame on the example library, started as the program starts it on a private X
// server with the software driver: 1,000 frames of one update step each (the loop on a stepped
// clock). Recorded: CPU µs per frame of "Update Editor" (the main thread's CPU time, so neither the
// GPU wait nor the preview stage's update counts; target under 3 ms), its wall time less the time
// in gmr_UpdateStage, µs per interface pass (target under 1 ms), and host allocations per frame
// after warm-up.
#include <benchmark/benchmark.h>

#include "bench_targets.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>

#include "editor/shell/editor.h"
#include "render/main_frame_graph.h"
#include "editor/shell/main_loop.h"
#include "editor/files/startup.h"

#include "started_editor.h"

namespace {

std::atomic<uint64_t> new_calls{0};
uint64_t imgui_allocations = 0;

void *CountedImGuiAlloc(size_t size, void *)
{
    ++imgui_allocations;
    return malloc(size);
}
void CountedImGuiFree(void *memory, void *) { free(memory); }

// CPU time of the main thread: the frame body also waits, for the X server (the window system's
// round trips queue behind the last present) and for the stage's running update, and neither wait
// is the editor's work.
int64_t ThreadCpuMicroseconds()
{
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return (int64_t)now.tv_sec * 1000000 + now.tv_nsec / 1000;
}

int64_t stepped_clock = 1000000;
int64_t SteppedClock(void *) { return stepped_clock; }

constexpr int64_t kFrameUs = 16667; // one update step a frame at the default 60 updates a second
constexpr int kWarmUpFrames = 30;

// ImGui's allocations are counted from before the start.
void CountImGuiAllocations() { ImGui::SetAllocatorFunctions(CountedImGuiAlloc, CountedImGuiFree, nullptr); }

// The editor started once for all the benchmarks of this program.
bench_editor::StartedEditor &Run()
{
    static bench_editor::StartedEditor run("gmr_frame_loop_bench", nullptr, CountImGuiAllocations);
    return run;
}

void BM_UpdateEditor(benchmark::State &state)
{
    if (!Run().started) {
        state.SkipWithError("the editor did not start");
        return;
    }
    gmr_editor::Editor &editor = gmr_editor::editor;
    gmr_editor::MainLoopState loop;
    gmr_editor::BeginMainLoop(editor, loop, {SteppedClock, nullptr});
    for (int i = 0; i < kWarmUpFrames; ++i) {
        stepped_clock += kFrameUs;
        gmr_editor::RunMainLoopIteration(editor, loop);
    }
    int64_t body_cpu_us = 0, body_wall_us = 0;
    uint64_t frames = 0, steps = 0;
    const uint64_t new_before = new_calls.load(), imgui_before = imgui_allocations;
    for (auto _ : state) {
        // One iteration as the loop runs it, with the frame body timed on its own.
        loop.frame = {};
        glfwPollEvents();
        stepped_clock += kFrameUs;
        const float frame_us = gmr_editor::AdvanceFrameClocks(editor, loop);
        kiln_FlushDeferredDestruction(editor.render_device);
        if (!kiln_BeginFrame(editor.render_context)) continue;
        const int64_t start = kiln_Microseconds(), start_cpu = ThreadCpuMicroseconds();
        gmr_editor::RunFrameBody(editor, loop, frame_us);
        body_cpu_us += ThreadCpuMicroseconds() - start_cpu;
        body_wall_us += kiln_Microseconds() - start - loop.frame.preview_advance_us;
        kiln_UpdateImGuiTextures(&editor.imgui_renderer);
        kiln_EndFrame(editor.render_context, gmr_editor::BuildMainFrameGraph(editor));
        ++frames;
        steps += loop.frame.update_steps;
    }
    if (!frames) return;
    state.counters["update_editor_cpu_us"] = (double)body_cpu_us / (double)frames;
    state.counters["update_editor_wall_us"] = (double)body_wall_us / (double)frames;
    state.counters["steps_per_frame"] = (double)steps / (double)frames;
    state.counters["new_per_frame"] = (double)(new_calls.load() - new_before) / (double)frames;
    state.counters["imgui_allocs_per_frame"] = (double)(imgui_allocations - imgui_before) / (double)frames;
    bench_targets::TargetAtMost(state, "update_editor_cpu_us", 3000.0);
}
BENCHMARK(BM_UpdateEditor)->Iterations(1000)->Unit(benchmark::kMicrosecond);

void BM_DrawUI(benchmark::State &state)
{
    if (!Run().started) {
        state.SkipWithError("the editor did not start");
        return;
    }
    gmr_editor::Editor &editor = gmr_editor::editor;
    for (int i = 0; i < kWarmUpFrames; ++i) editor.DrawUI();
    const uint64_t new_before = new_calls.load(), imgui_before = imgui_allocations;
    for (auto _ : state) editor.DrawUI();
    state.counters["new_per_pass"] = (double)(new_calls.load() - new_before) / (double)state.iterations();
    state.counters["imgui_allocs_per_pass"] = (double)(imgui_allocations - imgui_before) / (double)state.iterations();
    bench_targets::TimeAtMost(state, 1000.0);
}
BENCHMARK(BM_DrawUI)->Iterations(1000)->Unit(benchmark::kMicrosecond);

} // namespace

// Every C++ allocation of the process is counted; the editor's steady frames should make none.
// The replacements pair malloc with free themselves, which the compiler cannot see through.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void *operator new(size_t size)
{
    new_calls.fetch_add(1, std::memory_order_relaxed);
    if (void *memory = malloc(size ? size : 1)) return memory;
    throw std::bad_alloc();
}
void operator delete(void *memory) noexcept { free(memory); }
void operator delete(void *memory, size_t) noexcept { free(memory); }

BENCHMARK_MAIN();

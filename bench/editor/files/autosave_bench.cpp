// An autosave of the generated library (500 effects, 2,000 emitters, 50 shapes of 256 KiB; 46 MB
// of text) in its two shares: the main thread's, the snapshot PrepareAutosave takes between two
// frames (the fork of the writer process; target: within one 16 ms frame, printed as longest_ms
// beside longest_ms_target_max, and its CPU time beside the wall time, which a busy machine
// stretches), and the autosave thread's, AutosaveJob waiting while the writer serialises,
// packages, checks and writes the recovery file.

#include "editor/shell/editor.h"

#include "tests/support/generated_library.h"

#include <benchmark/benchmark.h>

#include "bench_targets.h"
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

namespace {

struct AutosaveScene {
    std::unique_ptr<gmr_editor::Editor> editor = std::make_unique<gmr_editor::Editor>();
    std::string folder;

    AutosaveScene()
    {
        scene::StartLibrary(1, generated_library::kMemory);
        char pattern[] = "/tmp/gmr_autosave_bench_XXXXXX";
        if (mkdtemp(pattern)) folder = pattern;
        generated_library::Build(editor.get());
        editor->recovery_file_path.set((folder + "/Effects.gmr_r").c_str());
    }
    ~AutosaveScene()
    {
        gmr_FreeLibrary(editor->current_library);
        editor->current_library = nullptr;
        editor->Cleanup();
        if (!folder.empty()) {
            unlink((folder + "/Effects.gmr_r").c_str());
            rmdir(folder.c_str());
        }
    }
};

void BM_PrepareAutosave(benchmark::State &state)
{
    AutosaveScene scene;
    double longest_ms = 0.0;
    for (auto _ : state) {
        scene.editor->current_library->modified = 1;
        gmr_editor::AutosaveSnapshot snapshot;
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(scene.editor->PrepareAutosave(&snapshot));
        longest_ms = std::max(longest_ms, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        state.PauseTiming();
        // Each copy writes: the fingerprint of the last would make the writer stop early.
        scene.editor->AutosaveJob(&snapshot);
        scene.editor->autosave_fingerprint = 0;
        state.ResumeTiming();
    }
    bench_targets::AtMost(state, "longest_ms", longest_ms, 16.0);
}
BENCHMARK(BM_PrepareAutosave)->Unit(benchmark::kMillisecond);

void BM_AutosaveJob(benchmark::State &state)
{
    AutosaveScene scene;
    int32_t result = -1;
    for (auto _ : state) {
        state.PauseTiming();
        scene.editor->current_library->modified = 1;
        scene.editor->autosave_fingerprint = 0;
        gmr_editor::AutosaveSnapshot snapshot;
        scene.editor->PrepareAutosave(&snapshot);
        state.ResumeTiming();
        result = scene.editor->AutosaveJob(&snapshot);
    }
    state.counters["result"] = (double)result;
    struct stat status;
    if (stat(scene.editor->recovery_file_path.c_str(), &status) == 0) state.counters["file_MB"] = (double)status.st_size / 1e6;
}
// Real time: the work is the writer process's, which the thread's CPU clock does not see.
BENCHMARK(BM_AutosaveJob)->Unit(benchmark::kMillisecond)->UseRealTime();

// A library unchanged since its last autosave: the writer serialises and compares, and leaves the
// recovery file as it is.
void BM_AutosaveUnchanged(benchmark::State &state)
{
    AutosaveScene scene;
    scene.editor->current_library->modified = 1;
    {
        gmr_editor::AutosaveSnapshot first;
        scene.editor->PrepareAutosave(&first);
        scene.editor->AutosaveJob(&first);
    }
    int32_t result = -1;
    for (auto _ : state) {
        gmr_editor::AutosaveSnapshot snapshot;
        scene.editor->PrepareAutosave(&snapshot);
        result = scene.editor->AutosaveJob(&snapshot);
    }
    state.counters["result"] = (double)result;
}
BENCHMARK(BM_AutosaveUnchanged)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();

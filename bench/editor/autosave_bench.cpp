// An autosave of the generated library (500 effects, 2,000 emitters, 50 shapes of 256 KiB) in its
// two shares: the main thread's, the snapshot PrepareAutosave takes between two frames (the
// library text and the list of shapes; target: within one 16 ms frame), and the autosave
// thread's, AutosaveJob copying the shapes, packaging, checking and writing the recovery file.

#include "editor/editor.h"

#include "../../tests/support/generated_library.h"

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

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
    uint64_t text = 0, shapes = 0;
    for (auto _ : state) {
        gmr_editor::AutosaveSnapshot snapshot;
        benchmark::DoNotOptimize(scene.editor->PrepareAutosave(&snapshot));
        text = snapshot.text.size();
        shapes = snapshot.shapes.size();
    }
    state.counters["text_MB"] = (double)text / 1e6;
    state.counters["shapes"] = (double)shapes;
}
BENCHMARK(BM_PrepareAutosave)->Unit(benchmark::kMillisecond);

void BM_AutosaveJob(benchmark::State &state)
{
    AutosaveScene scene;
    int32_t result = -1;
    for (auto _ : state) {
        state.PauseTiming();
        gmr_editor::AutosaveSnapshot snapshot;
        scene.editor->PrepareAutosave(&snapshot);
        state.ResumeTiming();
        result = scene.editor->AutosaveJob(&snapshot);
    }
    state.counters["result"] = (double)result;
    struct stat status;
    if (stat(scene.editor->recovery_file_path.c_str(), &status) == 0) state.counters["file_MB"] = (double)status.st_size / 1e6;
}
BENCHMARK(BM_AutosaveJob)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

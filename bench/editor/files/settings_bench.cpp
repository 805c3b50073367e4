// The editor's settings store with every key of "config.cfg": the start-up load (defaults, key
// types, then the file over them) and a save, each in microseconds.

#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "editor/shell/editor.h"

namespace {

struct SettingsFolder {
    std::string folder;
    std::string config;
    SettingsFolder()
    {
        char pattern[] = "/tmp/gmr_settings_bench_XXXXXX";
        folder = mkdtemp(pattern) ? pattern : "/tmp";
        config = folder + "/" + gmr_editor::kConfigFileName;
    }
    ~SettingsFolder()
    {
        unlink(config.c_str());
        rmdir(folder.c_str());
    }
};

std::unique_ptr<gmr_editor::Editor> EditorWithSettings(const SettingsFolder &files)
{
    auto editor = std::make_unique<gmr_editor::Editor>();
    editor->program_folder = "/opt/glimmora/";
    editor->user_folder = files.folder + "/";
    editor->config_path = files.config;
    editor->LoadSettings(8);
    editor->AddRecentFile("/home/j.doe/effects/fire and smoke.gmr");
    gmr_SaveSettingsFile(&editor->settings, files.config.c_str());
    return editor;
}

// Each iteration starts from an empty store and dictionary, as at start-up.
void LoadFullTable(benchmark::State &state)
{
    gmr_Initialise(1, 16ull << 20);
    SettingsFolder files;
    auto editor = EditorWithSettings(files);
    for (auto _ : state) {
        state.PauseTiming();
        editor->Cleanup();
        state.ResumeTiming();
        benchmark::DoNotOptimize(editor->LoadSettings(8));
    }
    editor->Cleanup();
    gmr_Shutdown();
}

void SaveFullTable(benchmark::State &state)
{
    gmr_Initialise(1, 16ull << 20);
    SettingsFolder files;
    auto editor = EditorWithSettings(files);
    for (auto _ : state) benchmark::DoNotOptimize(gmr_SaveSettingsFile(&editor->settings, files.config.c_str()));
    editor->Cleanup();
    gmr_Shutdown();
}

} // namespace

BENCHMARK(LoadFullTable)->Unit(benchmark::kMicrosecond);
BENCHMARK(SaveFullTable)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();

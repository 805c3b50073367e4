// Saving the generated library (500 effects, 2,000 emitters, 50 shapes of 256 KiB) through the
// editor's package writer and loading the file back, on two threads: the targets are under 1 s
// for the pair and a peak memory of at most three times the file's size.
//
// Memory is the peak resident set that the save and the reload each add: before each step the
// kernel's high-water mark is reset (/proc/self/clear_refs) and the resident size noted;
// afterwards the new VmHWM less that size is the step's peak. The library's memory pool keeps the
// pages it once touched, so the first pair shows the real figures and later ones reuse those
// pages (so the reload, which runs second, mostly shows none); the counters are the largest
// seen. The resident size the built library takes and the whole process's VmHWM are reported
// too.

#include "editor/shell/editor.h"

#include "tests/support/generated_library.h"

#include <benchmark/benchmark.h>

#include "bench_targets.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

namespace {

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void BM_SaveAndReloadGeneratedLibrary(benchmark::State &state)
{
    scene::StartLibrary(2, generated_library::kMemory);
    auto editor = std::make_unique<gmr_editor::Editor>();
    const uint64_t resident_unbuilt = scene::StatusKiB("VmRSS");
    generated_library::Build(editor.get());
    const uint64_t resident_built = scene::StatusKiB("VmRSS");
    char pattern[] = "/tmp/gmr_save_bench_XXXXXX";
    const char *folder = mkdtemp(pattern);
    if (!folder) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string path = std::string(folder) + "/generated.gmr";
    const bool peak_resettable = scene::ResetPeak();

    // The peak a step adds to the resident size it started from, in KiB; 0 where the high-water
    // mark cannot be reset.
    auto peak_of = [peak_resettable](auto &&step) {
        if (!peak_resettable) {
            step();
            return 0.0;
        }
        scene::ResetPeak();
        const double before = (double)scene::StatusKiB("VmRSS");
        step();
        return (double)scene::StatusKiB("VmHWM") - before;
    };

    double save_seconds = 0, load_seconds = 0, save_peak_kib = 0, load_peak_kib = 0;
    uint64_t pairs = 0, file_size = 0;
    for (auto _ : state) {
        int32_t saved = 1;
        const double save_peak = peak_of([&] {
            const auto start = std::chrono::steady_clock::now();
            saved = editor->SaveLibraryToFile(path.c_str(), &editor->current_library->effects, &editor->shapes);
            save_seconds += Seconds(start);
        });
        uint32_t load_error = 1;
        const double load_peak = peak_of([&] {
            const auto start = std::chrono::steady_clock::now();
            gmr_effect_library *loaded = gmr_LoadEffectLibrary(path.c_str(), generated_library::RawPixelLoader, nullptr, nullptr);
            load_seconds += Seconds(start);
            load_error = gmr_GetLibraryLoadError(loaded);
            gmr_FreeLibrary(loaded);
        });
        save_peak_kib = std::max(save_peak_kib, save_peak);
        load_peak_kib = std::max(load_peak_kib, load_peak);
        if (saved != 0 || load_error != 0) {
            state.SkipWithError("the save or the reload failed");
            break;
        }
        ++pairs;
    }
    file_size = std::filesystem::exists(path) ? (uint64_t)std::filesystem::file_size(path) : 0;
    const double mib = 1024.0 * 1024.0;
    if (pairs) {
        state.counters["save_ms"] = 1000.0 * save_seconds / (double)pairs;
        state.counters["reload_ms"] = 1000.0 * load_seconds / (double)pairs;
        bench_targets::AtMost(state, "save_and_reload_ms", 1000.0 * (save_seconds + load_seconds) / (double)pairs, 1000.0);
    }
    state.counters["file_MiB"] = (double)file_size / mib;
    if (peak_resettable && file_size) {
        state.counters["save_peak_MiB"] = save_peak_kib / 1024.0;
        state.counters["reload_peak_MiB"] = load_peak_kib / 1024.0;
        bench_targets::AtMost(state, "save_peak_per_file", save_peak_kib * 1024.0 / (double)file_size, 3.0);
        bench_targets::AtMost(state, "reload_peak_per_file", load_peak_kib * 1024.0 / (double)file_size, 3.0);
    }
    state.counters["built_library_MiB"] = (double)(resident_built - resident_unbuilt) / 1024.0;
    state.counters["process_VmHWM_MiB"] = (double)scene::StatusKiB("VmHWM") / 1024.0;

    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    gmr_FreeLibrary(editor->current_library);
    editor->current_library = nullptr;
    editor->Cleanup();
}
BENCHMARK(BM_SaveAndReloadGeneratedLibrary)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

BENCHMARK_MAIN();

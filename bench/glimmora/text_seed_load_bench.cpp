// Loading the fuzz seeds that use every graph and every key of each kind of item, each as the
// library text fuzz target loads it (inside a package with two shape images) and freed again:
// the library's share of one fuzzing run of the library text. Only these libraries are alive, as
// in the fuzz target, since a load rebuilds the GPU graphs of every library.
//
// Measured on a shared 8-core machine (load 15-18), median of five, per seed: 91 us when every
// emptied graph was compiled at its item's close and again for the library and each node bucket
// took two blocks; 80 us with one compile and one block.

#include <benchmark/benchmark.h>

#include "../../tests/glimmora/text_composer.h"

#include <string>
#include <vector>

namespace {

std::vector<std::vector<uint8_t>> Seeds() {
    std::vector<std::vector<uint8_t>> packages;
    for (const char *seed : {"every_graph_effect", "every_graph_emitter", "every_graph_ribbon", "every_key_effect",
                             "every_key_emitter", "every_key_ribbon", "library"}) {
        const std::string path = std::string(GMR_FUZZ_SOURCE_DIR) + "/corpus/library_text/" + seed + ".txt";
        FILE *file = fopen(path.c_str(), "rb");
        if (!file) return {};
        std::string text;
        char buffer[4096];
        for (size_t got; (got = fread(buffer, 1, sizeof(buffer), file)) > 0;) text.append(buffer, got);
        fclose(file);
        packages.push_back(text_composer::Package(text, {{"flare.png", "flare image bytes"}, {"smoke.png", "smoke"}}));
    }
    return packages;
}

void BM_LoadFuzzSeeds(benchmark::State &state) {
    static const bool started = gmr_Initialise(1, 256ull << 20) != 0;
    const std::vector<std::vector<uint8_t>> packages = Seeds();
    if (!started || packages.empty()) {
        state.SkipWithError("the library did not start or a seed is missing");
        return;
    }
    for (auto _ : state) {
        for (const std::vector<uint8_t> &package : packages) {
            gmr_effect_library *library =
                gmr_LoadEffectLibraryFromMemory(package.data(), package.size(), nullptr, nullptr, nullptr);
            benchmark::DoNotOptimize(library);
            gmr_FreeLibrary(library);
        }
    }
    state.counters["per_load"] = benchmark::Counter((double)packages.size(),
                                                    benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_LoadFuzzSeeds)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

// Reading a library text whose one graph holds 40,000 nodes, written in frame order as the
// writers put them down and shuffled as a hand-edited text might hold them (target: under 50 ms
// either way on one core). The graph is an emitter's base width, which no load-time estimate
// walks, so the figure is the cost of taking the nodes.

#include <benchmark/benchmark.h>

#include "bench_targets.h"

#include "../../tests/glimmora/text_composer.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kNodes = 40000;

std::string Number(float value) {
    char text[GMR__NUMBER_CAPACITY];
    gmr__format_float(text, value);
    return text;
}

std::vector<uint8_t> OneGraphPackage(bool shuffled) {
    std::vector<std::string> lines;
    lines.reserve(kNodes);
    for (uint32_t i = 0; i < kNodes; ++i) {
        const std::string frame = Number((float)i / (float)kNodes), value = Number((float)(i % 97) * 0.01f);
        lines.push_back("base_width," + frame + "," + value + ",0," + frame + "," + value + "," + frame + "," + value + "\n");
    }
    if (shuffled) std::shuffle(lines.begin(), lines.end(), std::mt19937(5));
    std::string text = "16776966\n16776967\n16776960\nname=Effect\n16776962\nname=Emitter\n16776964\n";
    for (const std::string &line : lines) text += line;
    text += "16776965\n16776963\n16776961\n16776972\n";
    return text_composer::Package(text);
}

void BM_ReadOneGraphOf40kNodes(benchmark::State &state) {
    static const bool started = gmr_Initialise(1, 1ull << 30) != 0;
    if (!started) state.SkipWithError("the library did not start");
    const std::vector<uint8_t> package = OneGraphPackage(state.range(0) != 0);
    for (auto _ : state) {
        gmr_effect_library *library =
            gmr_LoadEffectLibraryFromMemory(package.data(), package.size(), nullptr, nullptr, nullptr);
        state.PauseTiming();
        gmr_effect_descriptor *emitter = library->effects.data[0]->children.data[0];
        const gmr_graph *width = gmr_GetAttributeGraph(emitter, gmr__graph_slot(gmr_graph_base_width, gmr_graph_set_emitter));
        if (gmr_GetLibraryLoadError(library) != 0 || !width || width->nodes.current_size != kNodes)
            state.SkipWithError("the graph did not load whole");
        gmr_FreeLibrary(library);
        state.ResumeTiming();
    }
    state.SetLabel(state.range(0) ? "shuffled" : "in frame order");
    bench_targets::TimeAtMost(state, 50.0);
}

BENCHMARK(BM_ReadOneGraphOf40kNodes)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

// Building text with appendf_line: the cost per line stays the same from 10,000 to 1,000,000
// lines, because growth more than doubles the capacity.

#include <benchmark/benchmark.h>

#include "bench_scene.h"

namespace {

void AppendLines(benchmark::State &state)
{
    const int64_t lines = state.range(0);
    scene::StartLibrary(1, 256ull << 20);
    for (auto _ : state) {
        gmr_stream stream{};
        for (int64_t i = 0; i < lines; ++i) stream.appendf_line("key_%d=%d", (int)(i & 1023), (int)i);
        benchmark::DoNotOptimize(stream.data);
        gmr__stream_free(&stream);
    }
    state.SetItemsProcessed(state.iterations() * lines);
    state.counters["ns_per_line"] = benchmark::Counter(
        (double)(state.iterations() * lines), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(AppendLines)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

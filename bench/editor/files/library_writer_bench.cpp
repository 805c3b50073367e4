// The editor's item writers over a 200-effect library (each effect with a sprite emitter and a
// ribbon), reported per written line: the target is under 0.5 µs a line, as the library's own
// writers.

#include "editor/files/library_writer.h"

#include "bench/glimmora/bench_scene.h"

#include <benchmark/benchmark.h>

#include "bench_targets.h"

namespace {

constexpr uint32_t kEffects = 200;

void BM_StreamLibraryItems(benchmark::State &state)
{
    scene::Session session(1, 256ull << 20);
    gmr_effect_library *library = session.library;
    for (uint32_t i = 0; i < kEffects; ++i) {
        gmr_effect_descriptor *effect = scene::MakeEffect(library, scene::Format("effect %u", i).text);
        scene::AddSpriteEmitter(library, effect, 50.0f, 1000.0f, 0);
        gmr_effect_descriptor *ribbon = scene::AddEmitter(effect, gmr_descriptor_ribbon_emitter, "ribbon");
        gmr__reset_ribbon_emitter_graphs(ribbon, 1);
        ribbon->path_index = gmr_AddEmitterPath(library);
    }
    gmr_stream stream;
    memset((void *)&stream, 0, sizeof(stream));
    auto write_all = [&] {
        stream.size = 0;
        for (uint32_t i = 0; i < library->effects.current_size; ++i)
            gmr_editor::StreamLibraryItem(library->effects.data[i], &stream);
    };
    // One untimed pass grows the stream to the text's size, as a save that writes again finds it.
    write_all();
    uint64_t lines = 0;
    for (uint64_t at = 0; at < stream.size; ++at) lines += stream.data[at] == '\n';
    for (auto _ : state) {
        write_all();
        benchmark::DoNotOptimize(stream.data);
    }
    state.counters["lines"] = (double)lines;
    state.counters["per_line"] =
        benchmark::Counter((double)lines, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetBytesProcessed((int64_t)(stream.size * state.iterations()));
    gmr__stream_free(&stream);
    bench_targets::TargetAtMost(state, "per_line", 0.5e-6); // seconds
}
BENCHMARK(BM_StreamLibraryItems)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

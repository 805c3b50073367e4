// The particle-life estimate of an emitter whose base_life graph holds many nodes, as a library file
// can give it. The estimate takes up to 2^18 samples over the graph's length.
//
// Target: 40,000 nodes in well under 10 ms ("ms"); the estimate's samples walk the segments in
// order, so the time grows with samples + nodes. BM_PerSampleLookup runs the same samples with one
// segment search each, the way the estimate used to run, on the smaller graphs (it grows with
// samples x nodes: 40,000 nodes took seconds).

#include "bench_scene.h"
#include "gmr_graph_internal.h"

#include <benchmark/benchmark.h>

#include "bench_targets.h"

namespace {

struct LifeWorld {
    gmr_effect_library *library = nullptr;
    gmr_effect_descriptor *emitter = nullptr;
    gmr_graph *base = nullptr;

    explicit LifeWorld(uint32_t nodes) {
        gmr_Initialise(1, 256ull << 20);
        library = gmr_CreateLibrary();
        gmr_effect_descriptor *effect = scene::AddBareEffect(library, "Effect");
        gmr__reset_effect_global_graphs(effect, 1);
        emitter = scene::AddEmitter(effect, gmr_descriptor_particle_emitter, "Emitter");
        gmr__reset_emitter_graphs(emitter, 1);

        // Nodes 10 ms apart with curved handles: 40,000 of them span 400 s.
        base = gmr_GetAttributeGraph(emitter, 10);
        gmr_graph_node node = base->nodes[0];
        for (uint32_t i = 1; i < nodes; ++i) {
            node.frame = node.left_handle_frame = node.right_handle_frame = (float)i * 10.0f;
            node.value = 500.0f + (float)(i * 7919u % 1000u);
            node.left_handle_value = node.value - 20.0f;
            node.right_handle_value = node.value + 20.0f;
            node.index = node.id = i;
            base->nodes.push_back(node);
        }
    }
    ~LifeWorld() {
        gmr_FreeLibrary(library);
        gmr_Shutdown();
    }
};

void BM_MaxParticleLife(benchmark::State &state) {
    LifeWorld world((uint32_t)state.range(0));
    float life = 0.0f;
    for (auto _ : state) {
        life = gmr__calculate_max_particle_life(world.emitter);
        benchmark::DoNotOptimize(life);
    }
    state.counters["ms"] =
        benchmark::Counter((double)state.iterations() * 1e-3, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["life"] = life;
    if (state.range(0) == 40000) bench_targets::TargetAtMost(state, "ms", 10.0);
}
BENCHMARK(BM_MaxParticleLife)->Arg(400)->Arg(4000)->Arg(40000)->Unit(benchmark::kMillisecond);

// The same samples, each found by its own search from the first node.
void BM_PerSampleLookup(benchmark::State &state) {
    LifeWorld world((uint32_t)state.range(0));
    const float end = gmr__get_graph_last_frame(world.base, 60.0f);
    const float widest = end / (float)((1u << 18) - 1);
    const float step = widest > 1.0f ? widest : 1.0f;
    float largest = 0.0f;
    for (auto _ : state) {
        largest = 0.0f;
        uint32_t samples = 0;
        for (float frame = 0.0f; frame < end && samples < (1u << 18); frame += step, ++samples) {
            const float value = gmr_GetGraphValueBezier(world.base, frame);
            if (value > largest) largest = value;
        }
        benchmark::DoNotOptimize(largest);
    }
    state.counters["ms"] =
        benchmark::Counter((double)state.iterations() * 1e-3, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PerSampleLookup)->Arg(400)->Arg(4000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// Library refresh over 5,000 emitters (250 effects of 20): the GPU graph buffer rebuild and the
// state and control flags of every emitter. Reported in microseconds per emitter
// ("per_emitter").

#include "bench_scene.h"
#include "gmr_graph_internal.h"
#include "gmr_paths_internal.h"

#include <benchmark/benchmark.h>

namespace {

constexpr uint32_t kEffects = 250, kEmitters = 20;

struct World {
    World() {
        gmr_InitialiseMemory(512u << 20);
        gmr__init_graph_name_dictionary();
        library = gmr_CreateLibrary();
        for (uint32_t e = 0; e < kEffects; ++e) {
            gmr_effect_descriptor* effect = scene::AddBareEffect(library, scene::Format("Effect %u", e).text);
            for (uint32_t m = 0; m < kEmitters; ++m) {
                gmr_effect_descriptor* emitter =
                    scene::NewEmitter(library, gmr_descriptor_particle_emitter, scene::Format("Emitter %u", m).text);
                effect->children.push_back(emitter);
                gmr__reset_emitter_graphs(emitter, 1);
                gmr_AddEmitterForce(emitter, m % 5);
                gmr_GetEmitterProperties(emitter)->emission_type = m % 9;
                gmr_GetEmitterSpriteProperties(emitter)->sprite_flags = m & 3;
            }
            gmr_ReindexEffect(effect);
        }
        gmr_BuildLibraryPaths(library);
    }
    gmr_effect_library* library = nullptr;
};

World& world() {
    static World w;
    return w;
}

void PerEmitter(benchmark::State& state) {
    state.counters["per_emitter"] = benchmark::Counter((double)kEffects * kEmitters * (double)state.iterations(),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_RebuildGPUEmitterGraphs(benchmark::State& state) {
    world();
    gmr_RebuildGPUEmitterGraphs();
    for (auto _ : state) {
        gmr_RebuildGPUEmitterGraphs();
        benchmark::ClobberMemory();
    }
    PerEmitter(state);
}

void BM_UpdateLibraryEmitterStates(benchmark::State& state) {
    gmr_effect_library* library = world().library;
    gmr__update_library_emitter_states(library);
    for (auto _ : state) {
        gmr__update_library_emitter_states(library);
        benchmark::ClobberMemory();
    }
    PerEmitter(state);
}

BENCHMARK(BM_RebuildGPUEmitterGraphs);
BENCHMARK(BM_UpdateLibraryEmitterStates);

}  // namespace

BENCHMARK_MAIN();

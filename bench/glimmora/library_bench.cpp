// Path rebuilding of a large library against a plain sorted-vector insert of the same keys, and
// one deep copy of a 20-emitter effect.
//
// Targets: gmr_BuildLibraryPaths within 2x of the sorted std::vector baseline in the same run
// (compare the "per_descriptor" counters, seconds per descriptor); the clone is reported in microseconds.

#include "bench_scene.h"
#include "gmr_model_internal.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <stdio.h>
#include <vector>

namespace {

constexpr uint32_t kEffects = 200, kEmitters = 20;

struct World {
    World() {
        gmr_InitialiseMemory(256u << 20);
        library = gmr_CreateLibrary();
        for (uint32_t e = 0; e < kEffects; ++e) {
            gmr_effect_descriptor* effect = scene::AddBareEffect(library, scene::Format("Effect %u", e).text);
            gmr_AddEffectPreviewCameraSettings(library, effect);
            for (uint32_t m = 0; m < kEmitters; ++m) {
                gmr_effect_descriptor* emitter =
                    scene::NewEmitter(library, gmr_descriptor_particle_emitter, scene::Format("Emitter %u", m).text);
                effect->children.push_back(emitter);
                gmr_AddEmitterForce(emitter, m % 5);
            }
            gmr_ReindexEffect(effect);
        }
        gmr_BuildLibraryPaths(library);
        for (uint32_t i = 0; i < library->path_map.indexes.current_size; ++i)
            keys.push_back(library->path_map.data.data[library->path_map.indexes.data[i].index]->path_hash);
        // Insertion order as the rebuild meets them: tree order.
        keys.clear();
        for (uint32_t e = 0; e < kEffects; ++e) {
            gmr_effect_descriptor* effect = library->effects.data[e];
            keys.push_back(effect->path_hash);
            for (uint32_t m = 0; m < effect->children.current_size; ++m) keys.push_back(effect->children.data[m]->path_hash);
        }
    }
    gmr_effect_library* library = nullptr;
    std::vector<uint64_t> keys;
};

World& TheWorld() {
    static World world;
    return world;
}

void BM_BuildLibraryPaths(benchmark::State& state) {
    World& world = TheWorld();
    for (auto _ : state) {
        gmr_BuildLibraryPaths(world.library);
        benchmark::DoNotOptimize(world.library->path_map.indexes.data);
    }
    const double descriptors = (double)world.keys.size();
    state.counters["per_descriptor"] =
        benchmark::Counter(descriptors, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BuildLibraryPaths)->Unit(benchmark::kMicrosecond);

void BM_SortedVectorInsertBaseline(benchmark::State& state) {
    World& world = TheWorld();
    struct Pair {
        uint64_t key;
        uint32_t index;
    };
    std::vector<Pair> pairs;
    std::vector<void*> values;
    pairs.reserve(world.keys.size());
    values.reserve(world.keys.size());
    for (auto _ : state) {
        pairs.clear();
        values.clear();
        for (uint64_t key : world.keys) {
            auto at = std::lower_bound(pairs.begin(), pairs.end(), key, [](const Pair& p, uint64_t k) { return p.key < k; });
            pairs.insert(at, Pair{key, (uint32_t)values.size()});
            values.push_back(&key);
        }
        benchmark::DoNotOptimize(pairs.data());
    }
    const double descriptors = (double)world.keys.size();
    state.counters["per_descriptor"] =
        benchmark::Counter(descriptors, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SortedVectorInsertBaseline)->Unit(benchmark::kMicrosecond);

void BM_CloneTwentyEmitterEffect(benchmark::State& state) {
    World& world = TheWorld();
    gmr_effect_descriptor* source = world.library->effects.data[0];
    for (auto _ : state) {
        gmr_effect_descriptor* clone = gmr_CloneEffect(source, world.library, gmr_clone_copy_graph_sets | gmr_clone_copy_camera);
        benchmark::DoNotOptimize(clone);
        state.PauseTiming();
        gmr_FreeEffectDescriptor(clone);  // also drops the clone's registered paths
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CloneTwentyEmitterEffect)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

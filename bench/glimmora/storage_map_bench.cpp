// Lookups in a storage map of 100,000 keys against std::lower_bound over a sorted array of the
// same keys. Target: within 1.3 times the plain array.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "bench_scene.h"

namespace {

constexpr uint32_t kKeys = 100000;
constexpr uint32_t kLookups = 1000000;

struct keys_and_probes
{
    std::vector<uint64_t> sorted;
    std::vector<uint64_t> probes;
    keys_and_probes()
    {
        std::mt19937_64 random(42);
        sorted.resize(kKeys);
        for (uint64_t &key : sorted) key = random();
        probes.resize(kLookups);
        for (uint64_t &probe : probes) probe = sorted[random() % kKeys];
        std::sort(sorted.begin(), sorted.end());
    }
};

const keys_and_probes &data()
{
    static keys_and_probes instance;
    return instance;
}

void MapLookup(benchmark::State &state)
{
    scene::StartLibrary(1, 64ull << 20);
    gmr_storage_map<uint32_t> map{};
    map.indexes.reserve(kKeys);
    map.data.reserve(kKeys);
    // Keys go in ascending so each insert appends its pair.
    for (uint32_t i = 0; i < kKeys; ++i) map.insert(data().sorted[i], i);
    for (auto _ : state) {
        uint64_t sum = 0;
        for (uint64_t probe : data().probes) sum += map.get_index(probe);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kLookups);
    map.free();
}

void SortedArrayLookup(benchmark::State &state)
{
    const std::vector<uint64_t> &sorted = data().sorted;
    for (auto _ : state) {
        uint64_t sum = 0;
        for (uint64_t probe : data().probes)
            sum += (uint64_t)(std::lower_bound(sorted.begin(), sorted.end(), probe) - sorted.begin());
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kLookups);
}

BENCHMARK(MapLookup)->Unit(benchmark::kMillisecond);
BENCHMARK(SortedArrayLookup)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

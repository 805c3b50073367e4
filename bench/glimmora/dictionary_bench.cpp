// One million random lookups in the data-type dictionary: one XXH64 of the key and a binary search
// over 329 sorted hashes. Target: under 100 ns a lookup, and no allocation.

#include <benchmark/benchmark.h>

#include "bench_targets.h"

#include <random>
#include <vector>

#include "bench_scene.h"

namespace {

constexpr uint32_t kLookups = 1000000;

// Probes are drawn from keys of every type, short and long, and one key that is absent.
const char *const kSampleKeys[] = {
    "name", "blend_mode", "image_index", "spawn_amount", "seed", "image_handle_x", "delay_spawning",
    "camera_fov", "disable_billboard", "seamless", "image_hash", "min_corner", "handle", "global_life",
    "overtime_red", "overtime_velocity_turbulance", "ribbon_noise_frequency", "transform_yaw",
    "propery_emitter_roll", "keyframe_translate_z", "preview_camera_isometric_scale", "sprite_data_flags",
    "overlength_noise_envelope", "variation_path_trajectory_scale", "not_a_key", "animation_flags",
};

void DataTypeLookups(benchmark::State &state)
{
    scene::StartLibrary(1, 64ull << 20);
    gmr_data_type_dictionary dictionary{};
    gmr_InitialiseDataTypeDictionary(&dictionary);

    std::mt19937 random(7);
    std::vector<const char *> probes(kLookups);
    std::vector<uint64_t> lengths(kLookups);
    const uint32_t sample_count = (uint32_t)(sizeof(kSampleKeys) / sizeof(kSampleKeys[0]));
    for (uint32_t i = 0; i < kLookups; ++i) {
        probes[i] = kSampleKeys[random() % sample_count];
        lengths[i] = strlen(probes[i]);
    }

    gmr_allocator *allocator = gmr_GetAllocator();
    const uint64_t free_before = allocator->free_size;
    const uint32_t blocks_before = allocator->free_block_count;
    uint64_t found = 0;
    for (auto _ : state) {
        for (uint32_t i = 0; i < kLookups; ++i) found += dictionary.map.get_index_by_name(probes[i], lengths[i]) != gmr_INVALID;
        benchmark::DoNotOptimize(found);
    }
    state.counters["ns_per_lookup"] = benchmark::Counter((double)state.iterations() * kLookups,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    bench_targets::TargetAtMost(state, "ns_per_lookup", 100e-9); // the counter is in seconds
    bench_targets::AtMost(state, "bytes_allocated", (double)(free_before - allocator->free_size), 0.0);
    state.counters["blocks_changed"] = (double)((int64_t)allocator->free_block_count - (int64_t)blocks_before);
    dictionary.map.free();
}

BENCHMARK(DataTypeLookups)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

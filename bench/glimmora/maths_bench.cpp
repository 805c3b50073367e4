// Four-lane kernels against scalar loops over the same ten million lanes, and the icosphere table
// build. Each scalar loop runs just before its four-lane kernel, which gives its speed-up over it
// as the counter speed_up. Targets: cos4 at least 4x the throughput of std::cos; simplex and value
// noise at least 2.5x their scalar references; all six icosphere tables under 30 ms. sin4 and the
// Euler packing are measured against their scalar references without a target. The targets are
// counters beside their figures (bench_targets.h), so scripts/bench.sh's closing table lists them.
#include <benchmark/benchmark.h>
#include <math.h>

#include <chrono>
#include <map>
#include <string>

#include "bench_targets.h"
#include "gmr_maths_internal.h"

namespace {

const int kLanes = 10 * 1000 * 1000;
const int kInputCount = 4096;  // cycled through, so the kernels are measured rather than memory

struct Inputs {
    alignas(16) float x[kInputCount], y[kInputCount], z[kInputCount];
    Inputs() {
        gmr_random random;
        gmr_ReseedRandom(&random, 99);
        for (int i = 0; i < kInputCount; ++i) {
            x[i] = gmr_RandomRange(&random, 200.0f) - 100.0f;
            y[i] = gmr_RandomRange(&random, 200.0f) - 100.0f;
            z[i] = gmr_RandomRange(&random, 200.0f) - 100.0f;
        }
    }
};
const Inputs& GetInputs() {
    static const Inputs inputs;
    return inputs;
}

gmr_float4 Load(const float* p) { return gmr__f4_load(gmr_float4{}, p); }

void SetLaneCounters(benchmark::State& state) {
    state.SetItemsProcessed((int64_t)state.iterations() * kLanes);
    state.counters["time_per_lane"] =
        benchmark::Counter((double)kLanes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The wall time of one pass of `state`'s loop over `pass`, in seconds.
template <class Pass> double SecondsPerIteration(benchmark::State& state, Pass pass) {
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) pass();
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    return state.iterations() > 0 ? spent.count() / (double)state.iterations() : 0.0;
}

// Each scalar loop's time per iteration, by the name of the kernel it is the reference of. With
// --benchmark_repetitions the fastest repetition counts: on a shared machine the slower ones
// measure the neighbours.
std::map<std::string, double>& ScalarSeconds() {
    static std::map<std::string, double> seconds;
    return seconds;
}

// A four-lane kernel; `speed_up_target` is the least speed-up over the scalar loop of the same
// `name`, run before it, that meets its target (0 for none).
template <class Kernel> void RunWide(benchmark::State& state, const char* name, double speed_up_target, Kernel kernel) {
    const Inputs& in = GetInputs();
    const double seconds = SecondsPerIteration(state, [&] {
        gmr_float4 sum = gmr__f4_const<gmr_float4>(0.0f);
        for (int lane = 0; lane < kLanes; lane += 4) {
            const int i = lane & (kInputCount - 1);
            sum = gmr__f4_add(sum, kernel(Load(in.x + i), Load(in.y + i), Load(in.z + i)));
        }
        benchmark::DoNotOptimize(sum);
    });
    SetLaneCounters(state);
    const auto scalar = ScalarSeconds().find(name);
    if (scalar == ScalarSeconds().end() || seconds <= 0.0) return;
    const double speed_up = scalar->second / seconds;
    if (speed_up_target > 0.0)
        bench_targets::AtLeast(state, "speed_up", speed_up, speed_up_target);
    else
        state.counters["speed_up"] = speed_up;
}

template <class Kernel> void RunScalar(benchmark::State& state, const char* name, Kernel kernel) {
    const Inputs& in = GetInputs();
    const double seconds = SecondsPerIteration(state, [&] {
        float sum = 0.0f;
        for (int lane = 0; lane < kLanes; ++lane) {
            const int i = lane & (kInputCount - 1);
            sum += kernel(in.x[i], in.y[i], in.z[i]);
        }
        benchmark::DoNotOptimize(sum);
    });
    SetLaneCounters(state);
    auto found = ScalarSeconds().find(name);
    if (seconds > 0.0 && (found == ScalarSeconds().end() || seconds < found->second)) ScalarSeconds()[name] = seconds;
}

void BM_Cos4(benchmark::State& state) {
    RunWide(state, "cos", 4.0, [](gmr_float4 x, gmr_float4, gmr_float4) { return gmr__cos4(x); });
}
void BM_CosStd(benchmark::State& state) {
    RunScalar(state, "cos", [](float x, float, float) { return std::cos(x); });
}
void BM_Sin4(benchmark::State& state) {
    RunWide(state, "sin", 0.0, [](gmr_float4 x, gmr_float4, gmr_float4) { return gmr__sin4(x); });
}
void BM_SinScalar(benchmark::State& state) {
    RunScalar(state, "sin", [](float x, float, float) { return gmr__sin_reference(x); });
}
void BM_SimplexNoiseWide(benchmark::State& state) {
    RunWide(state, "simplex", 2.5, [](gmr_float4 x, gmr_float4 y, gmr_float4 z) { return gmr__simplex_noise_wide(x, y, z); });
}
void BM_SimplexNoiseScalar(benchmark::State& state) {
    RunScalar(state, "simplex", [](float x, float y, float z) { return gmr__simplex_noise_reference(x, y, z); });
}
void BM_ValueNoiseWide(benchmark::State& state) {
    RunWide(state, "value", 2.5, [](gmr_float4 x, gmr_float4 y, gmr_float4 z) {
        gmr_float4 ox, oy, oz;
        gmr__value_noise_wide(x, y, z, &ox, &oy, &oz);
        return gmr__f4_add(gmr__f4_add(ox, oy), oz);
    });
}
void BM_ValueNoiseScalar(benchmark::State& state) {
    RunScalar(state, "value", [](float x, float y, float z) {
        const gmr_vec3 v = gmr__value_noise_reference(x, y, z);
        return v.x + v.y + v.z;
    });
}
void BM_EulerWide(benchmark::State& state) {
    RunWide(state, "euler", 0.0, [](gmr_float4 x, gmr_float4 y, gmr_float4 z) {
        gmr_int4 a, b;
        gmr__euler_to_quaternion_wide(x, y, z, &a, &b);
        return gmr__i4_as_f4(gmr__i4_xor(a, b));
    });
}
void BM_EulerScalar(benchmark::State& state) {
    RunScalar(state, "euler", [](float x, float y, float z) {
        uint32_t a, b;
        gmr__euler_to_quaternion_reference(x, y, z, &a, &b);
        return (float)(a ^ b);
    });
}

void BM_IcosphereBuild(benchmark::State& state) {
    // The tables come from the library allocator; a second start-up call does nothing.
    if (!gmr_InitialiseMemory(64ull << 20)) {
        state.SkipWithError("the library memory could not be started");
        return;
    }
    for (auto _ : state) {
        gmr__free_icospheres();
        if (!gmr__make_icospheres()) state.SkipWithError("icosphere build failed");
    }
    gmr__free_icospheres();
    bench_targets::TimeAtMost(state, 30.0);
}

// Each scalar reference before its kernel, which is set against it.
BENCHMARK(BM_CosStd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cos4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SinScalar)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sin4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SimplexNoiseScalar)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SimplexNoiseWide)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ValueNoiseScalar)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ValueNoiseWide)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EulerScalar)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EulerWide)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IcosphereBuild)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

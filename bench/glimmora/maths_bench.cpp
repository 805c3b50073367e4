// Four-lane kernels against scalar loops over the same ten million lanes, and the icosphere table
// build. Targets: cos4 at least 4x the throughput of std::cos; simplex and value noise at least
// 2.5x their scalar references; all six icosphere tables under 30 ms. sin4 and the Euler packing
// are measured against their scalar references without a target.
// The summary after the table gives each kernel's speed-up over its scalar loop (the fastest
// repetition of each when run with --benchmark_repetitions).
#include <benchmark/benchmark.h>
#include <math.h>
#include <unistd.h>

#include <map>
#include <string>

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

template <class Kernel> void RunWide(benchmark::State& state, Kernel kernel) {
    const Inputs& in = GetInputs();
    for (auto _ : state) {
        gmr_float4 sum = gmr__f4_const<gmr_float4>(0.0f);
        for (int lane = 0; lane < kLanes; lane += 4) {
            const int i = lane & (kInputCount - 1);
            sum = gmr__f4_add(sum, kernel(Load(in.x + i), Load(in.y + i), Load(in.z + i)));
        }
        benchmark::DoNotOptimize(sum);
    }
    SetLaneCounters(state);
}

template <class Kernel> void RunScalar(benchmark::State& state, Kernel kernel) {
    const Inputs& in = GetInputs();
    for (auto _ : state) {
        float sum = 0.0f;
        for (int lane = 0; lane < kLanes; ++lane) {
            const int i = lane & (kInputCount - 1);
            sum += kernel(in.x[i], in.y[i], in.z[i]);
        }
        benchmark::DoNotOptimize(sum);
    }
    SetLaneCounters(state);
}

void BM_Cos4(benchmark::State& state) {
    RunWide(state, [](gmr_float4 x, gmr_float4, gmr_float4) { return gmr__cos4(x); });
}
void BM_CosStd(benchmark::State& state) {
    RunScalar(state, [](float x, float, float) { return std::cos(x); });
}
void BM_Sin4(benchmark::State& state) {
    RunWide(state, [](gmr_float4 x, gmr_float4, gmr_float4) { return gmr__sin4(x); });
}
void BM_SinScalar(benchmark::State& state) {
    RunScalar(state, [](float x, float, float) { return gmr__sin_reference(x); });
}
void BM_SimplexNoiseWide(benchmark::State& state) {
    RunWide(state, [](gmr_float4 x, gmr_float4 y, gmr_float4 z) { return gmr__simplex_noise_wide(x, y, z); });
}
void BM_SimplexNoiseScalar(benchmark::State& state) {
    RunScalar(state, [](float x, float y, float z) { return gmr__simplex_noise_reference(x, y, z); });
}
void BM_ValueNoiseWide(benchmark::State& state) {
    RunWide(state, [](gmr_float4 x, gmr_float4 y, gmr_float4 z) {
        gmr_float4 ox, oy, oz;
        gmr__value_noise_wide(x, y, z, &ox, &oy, &oz);
        return gmr__f4_add(gmr__f4_add(ox, oy), oz);
    });
}
void BM_ValueNoiseScalar(benchmark::State& state) {
    RunScalar(state, [](float x, float y, float z) {
        const gmr_vec3 v = gmr__value_noise_reference(x, y, z);
        return v.x + v.y + v.z;
    });
}
void BM_EulerWide(benchmark::State& state) {
    RunWide(state, [](gmr_float4 x, gmr_float4 y, gmr_float4 z) {
        gmr_int4 a, b;
        gmr__euler_to_quaternion_wide(x, y, z, &a, &b);
        return gmr__i4_as_f4(gmr__i4_xor(a, b));
    });
}
void BM_EulerScalar(benchmark::State& state) {
    RunScalar(state, [](float x, float y, float z) {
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
}

BENCHMARK(BM_Cos4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CosStd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sin4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SinScalar)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SimplexNoiseWide)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SimplexNoiseScalar)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ValueNoiseWide)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ValueNoiseScalar)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EulerWide)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EulerScalar)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IcosphereBuild)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's time per iteration so that the speed-ups can be printed beside their
// targets once the table is done.
class SummaryReporter : public benchmark::ConsoleReporter {
  public:
    // A reporter of one's own gets colour whatever the output is; only a terminal should.
    SummaryReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        // With --benchmark_repetitions the fastest repetition counts: on a shared machine the
        // slower ones measure the neighbours.
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.iterations <= 0 || run.error_occurred) continue;
            const double seconds = run.real_accumulated_time / (double)run.iterations;
            auto found = seconds_.find(run.run_name.function_name);
            if (found == seconds_.end() || seconds < found->second) seconds_[run.run_name.function_name] = seconds;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void PrintSummary() const {
        struct Pair {
            const char *wide, *scalar;
            double target;
        } pairs[] = {{"BM_Cos4", "BM_CosStd", 4.0},
                     {"BM_Sin4", "BM_SinScalar", 0.0},
                     {"BM_SimplexNoiseWide", "BM_SimplexNoiseScalar", 2.5},
                     {"BM_ValueNoiseWide", "BM_ValueNoiseScalar", 2.5},
                     {"BM_EulerWide", "BM_EulerScalar", 0.0}};
        printf("\nspeed-up over the scalar loop\n");
        for (const Pair& p : pairs) {
            auto wide = seconds_.find(p.wide), scalar = seconds_.find(p.scalar);
            if (wide == seconds_.end() || scalar == seconds_.end()) continue;
            const double ratio = scalar->second / wide->second;
            if (p.target > 0.0)
                printf("  %-22s %5.2fx  (target %.1fx) %s\n", p.wide, ratio, p.target, ratio >= p.target ? "met" : "MISSED");
            else
                printf("  %-22s %5.2fx\n", p.wide, ratio);
        }
        auto build = seconds_.find("BM_IcosphereBuild");
        if (build != seconds_.end())
            printf("  %-22s %5.2f ms (target 30 ms) %s\n", "icosphere build", build->second * 1e3, build->second < 0.030 ? "met" : "MISSED");
    }

  private:
    std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintSummary();
    benchmark::Shutdown();
    return 0;
}

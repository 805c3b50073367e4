// The path gizmo's per-frame work on a 2,048-node path: the weighted rotation of a drag from the
// press's copy (the range turns as one run, only the fading neighbours take angles of their own),
// the whole-path rotation, and the Chain translation. Target: the weighted rotation under 20 µs
// a call.
#include <benchmark/benchmark.h>

#include "bench_targets.h"

#include <cmath>
#include <vector>

#include "render/path_node_transform.h"

namespace {

constexpr int32_t kNodes = 2048;

struct BenchPath {
    std::vector<float> bx, by, bz, x, y, z, w;
    BenchPath() : bx(kNodes), by(kNodes), bz(kNodes), x(kNodes), y(kNodes), z(kNodes), w(kNodes)
    {
        for (int32_t i = 0; i < kNodes; ++i) {
            bx[i] = std::cos(0.01f * (float)i) * 5.0f;
            by[i] = 0.002f * (float)i;
            bz[i] = std::sin(0.01f * (float)i) * 5.0f;
        }
    }
    gmr_path_node_arrays base() { return {bx.data(), by.data(), bz.data(), w.data()}; }
    gmr_path_node_arrays nodes() { return {x.data(), y.data(), z.data(), w.data()}; }
};

void Rotate(benchmark::State &state, gmr_editor::PathWeighting weighting)
{
    BenchPath path;
    float angle = 0.1f;
    for (auto _ : state) {
        gmr_editor::RotatePathNodes(path.base(), path.nodes(), kNodes, 900, 1100, 16, weighting, {0, 1, 0},
                                    {0, 1, 0}, angle);
        angle += 0.001f;
        benchmark::DoNotOptimize(path.x.data());
        benchmark::ClobberMemory();
    }
}

void BM_WeightedRotationDrag(benchmark::State &state)
{
    Rotate(state, gmr_editor::path_weighting_drag);
    bench_targets::TimeAtMost(state, 20.0);
}
void BM_WholePathRotation(benchmark::State &state) { Rotate(state, gmr_editor::path_weighting_whole); }

void BM_ChainTranslation(benchmark::State &state)
{
    BenchPath path;
    float dx = 0.0f;
    for (auto _ : state) {
        gmr_editor::ChainTranslatePathNodes(path.bx.data(), path.by.data(), path.bz.data(), path.nodes(), 900, 1100,
                                            kNodes, dx, 0.5f, 0.0f);
        dx += 0.001f;
        benchmark::DoNotOptimize(path.x.data());
        benchmark::ClobberMemory();
    }
}

BENCHMARK(BM_WeightedRotationDrag)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WholePathRotation)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChainTranslation)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

// The worker pool with W = 0 to processors - 1 workers: (1) a million trivial entries posted from
// one thread, in entries per second; (2) 4,096 entries of about 10 microseconds each, whose
// speed-up over W = 0 should approach W + 1.

#include <benchmark/benchmark.h>

#include <time.h>

#include "bench_scene.h"

namespace {

int64_t now_ns()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

void trivial_entry(gmr_work_queue *, void *data) { __atomic_fetch_add((int64_t *)data, 1, __ATOMIC_RELAXED); }

void ten_microsecond_entry(gmr_work_queue *, void *data)
{
    int64_t until = now_ns() + 10000;
    while (now_ns() < until) {
    }
    __atomic_fetch_add((int64_t *)data, 1, __ATOMIC_RELAXED);
}

void run_entries(benchmark::State &state, int64_t entries, gmr_work_function function)
{
    scene::StartLibrary((int32_t)state.range(0) + 1, 64ull << 20);
    for (auto _ : state) {
        gmr_work_queue queue{};
        int64_t done = 0;
        for (int64_t i = 0; i < entries; ++i) gmr__add_work_queue_entry(&queue, &done, function);
        gmr__complete_all_work(&queue);
        if (done != entries) state.SkipWithError("an entry did not run");
    }
    state.SetItemsProcessed(state.iterations() * entries);
}

void TrivialEntries(benchmark::State &state) { run_entries(state, 1000000, trivial_entry); }
void TenMicrosecondEntries(benchmark::State &state) { run_entries(state, 4096, ten_microsecond_entry); }

void worker_counts(benchmark::internal::Benchmark *benchmark)
{
    const uint32_t processors = scene::ProcessorCount();
    for (uint32_t workers = 0; workers < processors; ++workers) benchmark->Arg(workers);
    benchmark->ArgName("workers")->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(TrivialEntries)->Apply(worker_counts);
BENCHMARK(TenMicrosecondEntries)->Apply(worker_counts);

} // namespace

BENCHMARK_MAIN();

// The worker pool with W = 0 to processors - 1 workers: (1) a million trivial entries posted from
// one thread, in entries per second; (2) the same entries, each bumping one counter that every
// thread shares, so that the entries themselves fight over a line; (3) 4,096 entries of about 10
// microseconds each, whose speed-up over W = 0 should approach W + 1.

#include <benchmark/benchmark.h>

#include <time.h>

#include <atomic>

#include "bench_scene.h"

namespace {

int64_t now_ns()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

// One counter per thread, each on its own line: a trivial entry touches nothing another thread
// touches, so what it costs is the pool's own hand-off.
struct alignas(64) thread_tally
{
    int64_t value;
};
constexpr int kTallies = GMR_MAX_WORKER_THREADS + 1;
thread_tally tallies[kTallies];
std::atomic<int> next_tally{0};
thread_local int own_tally = -1;

void trivial_entry(gmr_work_queue *, void *)
{
    if (own_tally < 0) own_tally = next_tally.fetch_add(1) % kTallies;
    __atomic_fetch_add(&tallies[own_tally].value, 1, __ATOMIC_RELAXED);
}

int64_t tallied()
{
    int64_t sum = 0;
    for (thread_tally &tally : tallies) sum += __atomic_exchange_n(&tally.value, 0, __ATOMIC_RELAXED);
    return sum;
}

void shared_counter_entry(gmr_work_queue *, void *data) { __atomic_fetch_add((int64_t *)data, 1, __ATOMIC_RELAXED); }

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
        // A whole line of its own: beside the poster's stack frame, every entry's increment would
        // pull the poster's own line away from it and the pool would be charged for it.
        thread_tally done{};
        for (int64_t i = 0; i < entries; ++i) gmr__add_work_queue_entry(&queue, &done.value, function);
        gmr__complete_all_work(&queue);
        if (done.value + tallied() != entries) state.SkipWithError("an entry did not run");
    }
    state.SetItemsProcessed(state.iterations() * entries);
}

void TrivialEntries(benchmark::State &state) { run_entries(state, 1000000, trivial_entry); }
void SharedCounterEntries(benchmark::State &state) { run_entries(state, 1000000, shared_counter_entry); }
void TenMicrosecondEntries(benchmark::State &state) { run_entries(state, 4096, ten_microsecond_entry); }

void worker_counts(benchmark::internal::Benchmark *benchmark)
{
    const uint32_t processors = scene::ProcessorCount();
    for (uint32_t workers = 0; workers < processors; ++workers) benchmark->Arg(workers);
    benchmark->ArgName("workers")->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(TrivialEntries)->Apply(worker_counts);
BENCHMARK(SharedCounterEntries)->Apply(worker_counts);
BENCHMARK(TenMicrosecondEntries)->Apply(worker_counts);

} // namespace

BENCHMARK_MAIN();

// The library's global allocator (with its per-thread caches) against glibc on recorded traces,
// and vector appends against std::vector.
//
// The trace: 10 million operations, sizes 16 B to 64 KiB log-uniform, about half of them frees,
// some reallocations, the live set held near 4,000 blocks so it fits one 128 MiB pool. Every
// block gets its first word written, as real callers do. Each trace is replayed once untimed.
// The four-thread run replays four such traces of 2.5 million operations at once; the small
// objects run replays one trace of sizes 16 B to 1 KiB. Targets: single-threaded, the library
// allocator at least 1.3x faster than glibc; four threads at least glibc's aggregate; small
// objects within 1.3x of glibc; vector appends within 1.5x of std::vector.

#include "gmr_memory_internal.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <malloc.h>
#include <random>
#include <stdlib.h>
#include <thread>
#include <vector>

namespace {

enum : uint32_t { op_allocate, op_free, op_reallocate };

struct Op {
    uint32_t kind;
    uint32_t slot;
    uint32_t size;
};

struct Trace {
    std::vector<Op> ops;
    uint32_t slots = 0;
};

constexpr uint64_t kOperations = 10'000'000;
constexpr uint32_t kLiveTarget = 4096;
constexpr uint64_t kPoolSize = 128ull << 20;

Trace MakeTrace(uint64_t operations, uint64_t seed, double largest_log2 = 16.0)
{
    Trace trace;
    trace.ops.reserve(operations + kLiveTarget);
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> log_size(4.0, largest_log2); // 16 B .. 2^largest_log2
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<uint32_t> live, free_slots;
    auto size = [&] { return (uint32_t)std::exp2(log_size(rng)); };
    while (trace.ops.size() < operations) {
        double r = unit(rng);
        bool must_free = live.size() >= kLiveTarget;
        if (!live.empty() && (must_free || r < 0.45)) {
            size_t i = rng() % live.size();
            trace.ops.push_back({op_free, live[i], 0});
            free_slots.push_back(live[i]);
            live[i] = live.back();
            live.pop_back();
        } else if (!live.empty() && r < 0.55) {
            trace.ops.push_back({op_reallocate, live[rng() % live.size()], size()});
        } else {
            uint32_t slot;
            if (free_slots.empty()) {
                slot = trace.slots++;
            } else {
                slot = free_slots.back();
                free_slots.pop_back();
            }
            trace.ops.push_back({op_allocate, slot, size()});
            live.push_back(slot);
        }
    }
    for (uint32_t slot : live) trace.ops.push_back({op_free, slot, 0});
    return trace;
}

const Trace &SingleTrace()
{
    static Trace trace = MakeTrace(kOperations, 1);
    return trace;
}

const Trace &SmallObjectTrace()
{
    static Trace trace = MakeTrace(kOperations, 2, 10.0);
    return trace;
}

const std::vector<Trace> &ThreadTraces()
{
    static std::vector<Trace> traces = [] {
        std::vector<Trace> t;
        for (uint64_t i = 0; i < 4; ++i) t.push_back(MakeTrace(kOperations / 4, 100 + i));
        return t;
    }();
    return traces;
}

// The memory layer as the library runs it: the global allocator, whose blocks pass through the
// threads' caches.
struct LibraryAllocator {
    gmr_allocator *allocator = nullptr;
    LibraryAllocator()
    {
        gmr__release_memory();
        gmr_InitialiseMemory(kPoolSize);
        allocator = gmr_GetAllocator();
        // The pool is a long-lived arena: fault it in once, as a running program would have.
        const uint64_t bytes = allocator->free_size - 64;
        void *whole = gmr_AllocatorAllocate(allocator, bytes);
        if (whole) memset(whole, 0, bytes);
        gmr_AllocatorFree(allocator, whole);
    }
    ~LibraryAllocator() { gmr__release_memory(); }
    void *allocate(uint64_t n) { return gmr_AllocatorAllocate(allocator, n); }
    void release(void *p) { gmr_AllocatorFree(allocator, p); }
    void *reallocate(void *p, uint64_t n) { return gmr_AllocatorReallocate(allocator, p, n); }
};

struct SystemAllocator {
    void *allocate(uint64_t n) { return malloc(n); }
    void release(void *p) { free(p); }
    void *reallocate(void *p, uint64_t n) { return realloc(p, n); }
};

template <typename A> uint64_t Replay(A &allocator, const Trace &trace, std::vector<void *> &slots)
{
    uint64_t failures = 0;
    for (const Op &op : trace.ops) {
        void *&slot = slots[op.slot];
        switch (op.kind) {
        case op_allocate:
            slot = allocator.allocate(op.size);
            if (slot) *(volatile uint64_t *)slot = op.size;
            else failures++;
            break;
        case op_free:
            allocator.release(slot);
            slot = nullptr;
            break;
        default: {
            void *moved = allocator.reallocate(slot, op.size);
            if (moved) {
                slot = moved;
                *(volatile uint64_t *)slot = op.size;
            } else {
                failures++;
            }
        }
        }
    }
    return failures;
}

template <typename A> void ReplayTrace(benchmark::State &state, const Trace &trace)
{
    A allocator;
    std::vector<void *> slots(trace.slots, nullptr);
    // One untimed pass first: both allocators then run on memory the system has already
    // mapped in, so page faults are not what is measured.
    uint64_t failures = Replay(allocator, trace, slots);
    for (auto _ : state) failures += Replay(allocator, trace, slots);
    state.SetItemsProcessed((int64_t)(state.iterations() * trace.ops.size()));
    state.counters["failures"] = (double)failures;
}

template <typename A> void BM_MixedTrace(benchmark::State &state) { ReplayTrace<A>(state, SingleTrace()); }
template <typename A> void BM_SmallObjects(benchmark::State &state) { ReplayTrace<A>(state, SmallObjectTrace()); }

template <typename A> void BM_MixedTraceFourThreads(benchmark::State &state)
{
    const std::vector<Trace> &traces = ThreadTraces();
    A allocator;
    std::vector<std::vector<void *>> slots;
    for (const Trace &t : traces) slots.emplace_back(t.slots, nullptr);
    uint64_t operations = 0;
    for (const Trace &t : traces) operations += t.ops.size();
    for (size_t i = 0; i < traces.size(); ++i) Replay(allocator, traces[i], slots[i]);
    for (auto _ : state) {
        std::vector<std::thread> threads;
        for (size_t i = 0; i < traces.size(); ++i)
            threads.emplace_back([&, i] { Replay(allocator, traces[i], slots[i]); });
        for (std::thread &t : threads) t.join();
    }
    state.SetItemsProcessed((int64_t)(state.iterations() * operations));
}

BENCHMARK(BM_MixedTrace<LibraryAllocator>)->Name("MixedTrace/library")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MixedTrace<SystemAllocator>)->Name("MixedTrace/glibc")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallObjects<LibraryAllocator>)->Name("SmallObjects/library")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallObjects<SystemAllocator>)->Name("SmallObjects/glibc")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MixedTraceFourThreads<LibraryAllocator>)->Name("MixedTrace4Threads/library")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MixedTraceFourThreads<SystemAllocator>)->Name("MixedTrace4Threads/glibc")->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr uint32_t kPushes = 10'000'000;

void PushBackLibrary()
{
    gmr_vector<uint32_t> v = {};
    for (uint32_t i = 0; i < kPushes; ++i) v.push_back(i);
    benchmark::DoNotOptimize(v.data);
    v.free();
}

void PushBackStd()
{
    std::vector<uint32_t> v;
    for (uint32_t i = 0; i < kPushes; ++i) v.push_back(i);
    benchmark::DoNotOptimize(v.data());
}

// As with the traces, one untimed round first so both measure appends, not first-touch faults.
void BM_PushBackLibrary(benchmark::State &state)
{
    if (!gmr_GetAllocator()) gmr_InitialiseMemory(512ull << 20);
    PushBackLibrary();
    for (auto _ : state) PushBackLibrary();
    state.SetItemsProcessed((int64_t)(state.iterations() * kPushes));
}

void BM_PushBackStd(benchmark::State &state)
{
    // Keep glibc from handing large blocks back to the system between rounds, as the library's
    // pools never do; otherwise every round would pay the faults again.
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    PushBackStd();
    for (auto _ : state) PushBackStd();
    state.SetItemsProcessed((int64_t)(state.iterations() * kPushes));
}

BENCHMARK(BM_PushBackLibrary)->Name("PushBack/gmr_vector")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PushBackStd)->Name("PushBack/std_vector")->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

// The standard simulation benchmark: one effect with one sprite emitter holding about 100,000
// live particles (life 1 s, 100,000 spawns a second, velocity, weight, size, spin and colour
// graphs over life, no ordering), stepped at 60 Hz for 300 steps after a one-second warm-up; each
// step is a whole gmr_UpdateStage + gmr_WaitForStage, sprite output included. Reports particle
// updates a second (live particles summed over the timed steps over their time) with no workers
// and with P - 1 workers, the speed-up, and the parallel efficiency.
// How processors are counted: P is the machine's processor count; the threaded run has P - 1
// workers plus the stage's own update thread (which works too), so P threads in all, and the
// efficiency is the speed-up over P. The calling thread only posts the step and waits.
// Per-phase times, in microseconds a step (mean over the timed steps), for both runs: spawn (until
// its last entry ends; control work that runs beside it goes on into the next phase), control (the
// rest of it, the ribbon update and depth ordering included; with workers the scene's emitter is
// aged by its control items, so its ageing is counted here), age (emitters aged on their own, which
// with workers leaves only the ribbon ages here), hand-offs (the step's wall time outside the
// update itself: waking the stage thread and waiting for it) and the whole step.
// Beside them, the control items' own run time summed over the threads (microseconds a step), their
// count and mean: with workers against inline, a longer mean is items slowed by running together
// (memory, caches), while the threads' time not spent in items or the spawn is time without work.
// And what the machine gave the run: the CPU time of each of the library's threads over the timed
// steps (the busiest and the least busy thread, microseconds a step, and all threads together,
// the calling thread's apart), and the one-minute load average before the run. On a shared
// machine a thread that gets less CPU time than the step's wall time was waiting for a
// processor, not for work. Workers search for work for a while before they sleep, so a thread's
// CPU time is its busy time and its search together.
// Targets: 50 million updates a second on one thread (20 ns a particle); with P - 1 workers on an
// idle 8-processor machine, 400 million updates a second and a speed-up of 6 (efficiency 75%).
// BM_SimulationByWorkers runs the same scene with W = 1, 3, ... workers against an inline run,
// for the scaling curve: efficiency there is the speed-up over W + 1.

#include "bench_scene.h"
#include "gmr_sprite_internal.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

struct Run {
    double updates_per_second;
    double live_average;
    // Microseconds a step.
    double spawn, control, age, hand_offs, step;
    // The control items' run time over all threads, microseconds a step, and items a step.
    double item_busy, items;
    // CPU time a step, microseconds: the busiest library thread, the least busy one, all threads,
    // the calling thread.
    double thread_cpu_most, thread_cpu_least, cpu_total, host_cpu;
    double load;
};

// Each thread of the process by id with its CPU time so far, in nanoseconds.
struct ThreadTimes {
    std::vector<std::pair<long, int64_t>> threads;

    static ThreadTimes Now()
    {
        ThreadTimes times;
        if (DIR* tasks = opendir("/proc/self/task")) {
            while (const dirent* entry = readdir(tasks)) {
                const long tid = strtol(entry->d_name, nullptr, 10);
                if (tid <= 0) continue;
                // The thread's scheduler clock: CPUCLOCK_SCHED of a thread, as the kernel encodes it.
                const clockid_t clock = (clockid_t)((~(unsigned long)tid << 3) | 6);
                timespec t;
                if (clock_gettime(clock, &t) == 0) times.threads.push_back({tid, (int64_t)t.tv_sec * 1000000000 + t.tv_nsec});
            }
            closedir(tasks);
        }
        return times;
    }

    // CPU time each thread spent since `before` (threads that started since count from zero).
    std::vector<int64_t> Since(const ThreadTimes& before) const
    {
        std::vector<int64_t> spent;
        for (const auto& [tid, ns] : threads) {
            int64_t start = 0;
            for (const auto& [old_tid, old_ns] : before.threads)
                if (old_tid == tid) start = old_ns;
            spent.push_back(ns - start);
        }
        return spent;
    }
};

double LoadAverage()
{
    double load = 0.0;
    if (FILE* file = fopen("/proc/loadavg", "r")) {
        if (fscanf(file, "%lf", &load) != 1) load = 0.0;
        fclose(file);
    }
    return load;
}

Run Simulate(int32_t threads)
{
    scene::Session session(threads, 512ull << 20);
    gmr_effect_library* library = session.library;
    gmr_effect_descriptor* effect = scene::MakeEffect(library, "standard");
    scene::AddSpriteEmitter(library, effect, 100000.0f, 1000.0f, 0);
    gmr_BuildLibraryPaths(library);
    gmr_CompileEffectOvertimeGraphs(effect, 1);
    gmr_stage* stage = scene::WarmStage(&session, effect, 160000, 3, 60);
    const double step_ms = 1000.0 / 60.0;
    const int steps = 300;
    uint64_t updates = 0;
    int64_t spawn = 0, control = 0, age = 0, update = 0, item_busy = 0, items = 0;
    const double load = LoadAverage();
    const ThreadTimes before = ThreadTimes::Now();
    const auto start = std::chrono::steady_clock::now();
    for (int step = 0; step < steps; ++step) {
        scene::Step(stage, step_ms);
        updates += gmr_GetParticleCount(stage);
        spawn += stage->phase_ns.spawn;
        control += stage->phase_ns.control;
        age += stage->phase_ns.age;
        update += stage->phase_ns.update;
        item_busy += stage->phase_ns.control_items;
        items += stage->control_item_count;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const ThreadTimes after = ThreadTimes::Now();
    const std::vector<int64_t> spent = after.Since(before);
    const double us = 1e-3 / steps;
    const double step_us = seconds * 1e6 / steps;
    const long host = (long)syscall(SYS_gettid);
    int64_t most = 0, least = INT64_MAX, total = 0, host_ns = 0;
    for (size_t i = 0; i < spent.size(); ++i) {
        const int64_t ns = spent[i];
        total += ns;
        if (after.threads[i].first == host) {
            host_ns = ns;
            continue;
        }
        // Threads that slept through the steps (the library's idle helpers) say nothing of the run.
        if (ns < 1000 * steps) continue;
        most = ns > most ? ns : most;
        least = ns < least ? ns : least;
    }
    if (least == INT64_MAX) least = 0;
    return {(double)updates / seconds, (double)updates / steps, spawn * us, control * us, age * us,
            step_us - update * us, step_us, item_busy * us, (double)items / steps, most * us, least * us, total * us,
            host_ns * us, load};
}

void PhaseCounters(benchmark::State& state, const char* prefix, const Run& run)
{
    const std::string p = prefix;
    state.counters[p + "_spawn_us"] = run.spawn;
    state.counters[p + "_control_us"] = run.control;
    state.counters[p + "_age_us"] = run.age;
    state.counters[p + "_handoff_us"] = run.hand_offs;
    state.counters[p + "_step_us"] = run.step;
    state.counters[p + "_item_busy_us"] = run.item_busy;
    state.counters[p + "_items"] = run.items;
    state.counters[p + "_item_mean_us"] = run.items > 0 ? run.item_busy / run.items : 0.0;
    state.counters[p + "_cpu_us"] = run.cpu_total;
    state.counters[p + "_host_cpu_us"] = run.host_cpu;
    state.counters[p + "_thread_cpu_most_us"] = run.thread_cpu_most;
    state.counters[p + "_thread_cpu_least_us"] = run.thread_cpu_least;
    state.counters[p + "_load"] = run.load;
}

void BM_StandardSimulation(benchmark::State& state)
{
    const int32_t processors = (int32_t)scene::ProcessorCount();
    Run inline_run = {}, threaded = {};
    for (auto _ : state) {
        inline_run = Simulate(1);
        threaded = Simulate(processors);
    }
    const double speedup = threaded.updates_per_second / inline_run.updates_per_second;
    state.counters["live_particles"] = inline_run.live_average;
    state.counters["inline_M_updates_per_s"] = inline_run.updates_per_second * 1e-6;
    state.counters["inline_ns_per_particle"] = 1e9 / inline_run.updates_per_second;
    state.counters["workers"] = processors - 1;
    state.counters["workers_M_updates_per_s"] = threaded.updates_per_second * 1e-6;
    state.counters["speedup"] = speedup;
    state.counters["efficiency"] = speedup / processors;
    PhaseCounters(state, "inline", inline_run);
    PhaseCounters(state, "workers", threaded);
}
BENCHMARK(BM_StandardSimulation)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_SimulationByWorkers(benchmark::State& state)
{
    const int32_t workers = (int32_t)state.range(0);
    Run inline_run = {}, threaded = {};
    for (auto _ : state) {
        inline_run = Simulate(1);
        threaded = Simulate(workers + 1);
    }
    const double speedup = threaded.updates_per_second / inline_run.updates_per_second;
    state.counters["inline_M_updates_per_s"] = inline_run.updates_per_second * 1e-6;
    state.counters["workers_M_updates_per_s"] = threaded.updates_per_second * 1e-6;
    state.counters["speedup"] = speedup;
    state.counters["efficiency"] = speedup / (workers + 1);
}

void WorkerCounts(benchmark::internal::Benchmark* benchmark)
{
    const int32_t most = (int32_t)scene::ProcessorCount() - 1;
    for (int32_t workers = 1; workers < most; workers = workers * 2 + 1) benchmark->Arg(workers);
    if (most >= 1) benchmark->Arg(most);
    benchmark->ArgName("workers")->Iterations(1)->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_SimulationByWorkers)->Apply(WorkerCounts);

} // namespace

BENCHMARK_MAIN();

// A figure beside its target, in the one form scripts/bench.sh reads back: two counters, the
// figure "<figure>" and its target "<figure>_target_max" (met at or under it) or
// "<figure>_target_min" (met at or over it). The script gathers every such pair of every program
// into its closing table. A target on the benchmark's own time per iteration, in the unit the
// benchmark reports, is the counter "time_target_max" alone.
#pragma once

#include <benchmark/benchmark.h>

#include <string>

namespace bench_targets {

inline void TargetAtMost(benchmark::State &state, const std::string &figure, double target)
{
    state.counters[figure + "_target_max"] = target;
}

inline void TargetAtLeast(benchmark::State &state, const std::string &figure, double target)
{
    state.counters[figure + "_target_min"] = target;
}

// The figure and its target together; the figure may be a counter with flags (a rate, a mean).
inline void AtMost(benchmark::State &state, const std::string &figure, benchmark::Counter value, double target)
{
    state.counters[figure] = value;
    TargetAtMost(state, figure, target);
}

inline void AtLeast(benchmark::State &state, const std::string &figure, benchmark::Counter value, double target)
{
    state.counters[figure] = value;
    TargetAtLeast(state, figure, target);
}

// The benchmark's own time per iteration (real time, in its reported unit) at most `target`.
inline void TimeAtMost(benchmark::State &state, double target) { state.counters["time_target_max"] = target; }

} // namespace bench_targets

// Holds the calling thread, and every thread it starts meanwhile, to the first `count` processors
// of its affinity mask, as taskset or a container's CPU set holds a process; the mask is restored
// at the end of the scope.
#pragma once

#include <sched.h>

#include "kiln_processors.h"

class PinnedProcessors {
public:
    explicit PinnedProcessors(int count) : count_(count)
    {
        CPU_ZERO(&saved_);
        if (sched_getaffinity(0, sizeof(saved_), &saved_) != 0) return;
        cpu_set_t pinned;
        CPU_ZERO(&pinned);
        int taken = 0;
        for (int cpu = 0; cpu < CPU_SETSIZE && taken < count; ++cpu)
            if (CPU_ISSET(cpu, &saved_)) {
                CPU_SET(cpu, &pinned);
                ++taken;
            }
        pinned_ = taken == count && sched_setaffinity(0, sizeof(pinned), &pinned) == 0;
    }
    ~PinnedProcessors()
    {
        if (pinned_) sched_setaffinity(0, sizeof(saved_), &saved_);
    }
    PinnedProcessors(const PinnedProcessors &) = delete;
    PinnedProcessors &operator=(const PinnedProcessors &) = delete;

    // False when the mask had fewer processors than asked or could not be set.
    bool pinned() const { return pinned_; }

    // The processors the process may use while pinned: the pinned count, or the cgroup's CPU
    // quota of the machine running the test where that is lower.
    long usable() const
    {
        const long quota = kiln__cpu_quota_processors(KILN_CGROUP_CPU_MAX_PATH);
        return quota > 0 && quota < count_ ? quota : count_;
    }

private:
    int count_;
    bool pinned_ = false;
    cpu_set_t saved_;
};

// kiln_processors.h - how many processors this process may use, for the renderer's thread count
// and the particle library's default worker count. Header-only and free of any other renderer
// type, so that the particle library can include it without depending on the renderer.
#pragma once

#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#define KILN_CGROUP_CPU_MAX_PATH "/sys/fs/cgroup/cpu.max"

// The processors a cgroup v2 "cpu.max" text allows: the quota over the period, rounded up, so
// that 1.5 processors' worth of time counts as 2. 0 means no limit: "max", or a text that is not
// "<quota> <period>" with both positive.
static inline long kiln__processors_from_cpu_max(const char *text)
{
    if (!text) return 0;
    char *end = nullptr;
    long long quota = strtoll(text, &end, 10);
    if (end == text || quota <= 0) return 0;
    const char *rest = end;
    long long period = strtoll(rest, &end, 10);
    if (end == rest || period <= 0) return 0;
    long long processors = (quota + period - 1) / period;
    return processors > 0x7fffffff ? 0x7fffffff : (long)processors;
}

// The processors the cgroup v2 quota in the file at `path` allows; 0 when there is none or the
// file cannot be read (no cgroup v2, or no cpu controller).
static inline long kiln__cpu_quota_processors(const char *path)
{
    FILE *file = fopen(path, "r");
    if (!file) return 0;
    char text[64];
    const bool read = fgets(text, sizeof(text), file) != nullptr;
    fclose(file);
    return read ? kiln__processors_from_cpu_max(text) : 0;
}

// The processors this process may run on: those of its affinity mask (a taskset or a container's
// CPU set), lowered to its cgroup's CPU quota where one is set; never below 1. The online count
// stands in only when the mask cannot be read.
static inline long kiln__usable_processors(void)
{
    long count = 0;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) count = CPU_COUNT(&set);
    if (count < 1) count = sysconf(_SC_NPROCESSORS_ONLN);
    const long quota = kiln__cpu_quota_processors(KILN_CGROUP_CPU_MAX_PATH);
    if (quota > 0 && quota < count) count = quota;
    return count < 1 ? 1 : count;
}

// What a save's fork costs the editor's main thread, for the benchmarks that start saves in the
// running editor: the fork itself, timed on a bare copy of the process as it stands that ends at
// once, and the minor page faults the frames after a save's fork take (each first write to a page
// still shared with the writer copies that page), counted for the main thread and for the whole
// process.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>

namespace bench_editor {

// Milliseconds the calling thread spends in fork() for a copy of the process that exits at once,
// the least of `forks` tries (a busy machine only ever adds to it); negative when no copy could be
// made.
inline double BareForkMilliseconds(int forks = 3)
{
    double least = -1.0;
    for (int i = 0; i < forks; ++i) {
        timespec before, after;
        clock_gettime(CLOCK_MONOTONIC, &before);
        const pid_t copy = fork();
        if (copy == 0) _exit(0);
        clock_gettime(CLOCK_MONOTONIC, &after);
        if (copy < 0) return -1.0;
        int status = 0;
        waitpid(copy, &status, 0);
        const double ms =
            (double)(after.tv_sec - before.tv_sec) * 1000.0 + (double)(after.tv_nsec - before.tv_nsec) / 1.0e6;
        if (least < 0.0 || ms < least) least = ms;
    }
    return least;
}

// A bare fork leaves every page of the process shared with its copy until it is written again, as a
// save's fork does: the frames after one take those faults. A save measured after a bare fork
// starts only once this many frames (more than the renderer keeps in flight) have run, so that its
// start frame counts its own fork's faults and not the bare one's.
inline constexpr int kFramesAfterBareFork = 4;

// Minor faults so far: of the calling thread, or of the whole process.
inline uint64_t MinorFaults(bool whole_process)
{
    rusage usage{};
    getrusage(whole_process ? RUSAGE_SELF : RUSAGE_THREAD, &usage);
    return (uint64_t)usage.ru_minflt;
}

} // namespace bench_editor

// The process's own memory figures for the benchmarks that measure what a step adds at its peak:
// a field of /proc/self/status, and resetting the kernel's high-water mark (VmHWM) to the resident
// size, so that the next reading of VmHWM is the peak since then.
#pragma once

#include <stdio.h>
#include <stdlib.h>

#include <cstdint>
#include <cstring>

namespace bench_editor {

// A field of /proc/self/status in KiB, or 0.
inline uint64_t StatusKiB(const char *field)
{
    FILE *file = fopen("/proc/self/status", "r");
    if (!file) return 0;
    char line[256];
    uint64_t value = 0;
    const size_t length = strlen(field);
    while (fgets(line, sizeof(line), file))
        if (strncmp(line, field, length) == 0 && line[length] == ':') {
            value = strtoull(line + length + 1, nullptr, 10);
            break;
        }
    fclose(file);
    return value;
}

// Sets VmHWM back to the current resident size; false where the kernel does not allow it.
inline bool ResetPeak()
{
    FILE *file = fopen("/proc/self/clear_refs", "w");
    if (!file) return false;
    const bool written = fputs("5", file) >= 0;
    return fclose(file) == 0 && written;
}

} // namespace bench_editor

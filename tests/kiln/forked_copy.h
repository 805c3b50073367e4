// Whether a forked copy of the test process can read a byte: memory left out of such copies faults
// there and nowhere else.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

namespace kiln_test {

// True when a copy forked now reads `byte` and finds `expected`; false when it faults or finds
// something else.
inline bool ForkedCopyReads(const volatile unsigned char *byte, unsigned char expected)
{
    const pid_t copy = fork();
    if (copy == 0) _exit(*byte == expected ? 0 : 1);
    if (copy < 0) return false;
    int status = 0;
    if (waitpid(copy, &status, 0) != copy) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace kiln_test

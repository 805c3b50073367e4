// The library's shut-down for the programs the build runs, which print nothing when all went well.
#pragma once

#include "glimmora.h"

#include <cstdio>
#include <string>
#include <unistd.h>

// Shuts the library down with its leak report, which it prints on standard output, caught: the
// report of a clean shut-down is dropped, any other (memory the tool left in use, a fault of the
// tool's) goes to standard error with the tool's name, where the build shows it.
inline void ShutdownQuietly(const char *tool)
{
    fflush(stdout);
    FILE *report = tmpfile();
    const int saved = report ? dup(STDOUT_FILENO) : -1;
    if (saved < 0 || dup2(fileno(report), STDOUT_FILENO) < 0) {
        // With nowhere to catch it, the report goes where it always does.
        if (saved >= 0) close(saved);
        if (report) fclose(report);
        gmr_Shutdown();
        return;
    }
    gmr_Shutdown();
    fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    std::string text;
    rewind(report);
    char buffer[512];
    size_t count;
    while ((count = fread(buffer, 1, sizeof(buffer), report)) > 0) text.append(buffer, count);
    fclose(report);
    if (text != GMR_SHUTDOWN_SUCCESS_MESSAGE) fprintf(stderr, "%s: at shut-down the library reported:\n%s", tool, text.c_str());
}

// The tests' private X server: it ends with the program that started it, even when that program
// ends without its clean-up.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "virtual_display.h"

namespace {

// Whether the process has ended: gone, or a zombie its new parent has not yet reaped.
bool Ended(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    const size_t name_end = line.rfind(')');
    return name_end != std::string::npos && name_end + 2 < line.size() && line[name_end + 2] == 'Z';
}

// Starts a server in a child process, which then ends as the case says without stopping it; the
// server's pid, or -1 when it could not start.
pid_t ServerOfAChildThatEnds(int how)
{
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        gmr_test::VirtualDisplay &display = *new gmr_test::VirtualDisplay; // never stopped
        const pid_t server = display.Start(320, 240) ? display.pid() : -1;
        if (write(fds[1], &server, sizeof server) != (ssize_t)sizeof server) _exit(1);
        if (how == SIGKILL) pause(); // killed by the parent below
        if (how != 0) raise(how);
        _exit(0);
    }
    close(fds[1]);
    pid_t server = -1;
    if (child < 0 || read(fds[0], &server, sizeof server) != (ssize_t)sizeof server) server = -1;
    close(fds[0]);
    if (child > 0) {
        if (how == SIGKILL) kill(child, SIGKILL);
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    return server;
}

TEST(VirtualDisplayTest, TheServerEndsWithAProgramThatSkipsItsCleanUp)
{
    const struct {
        const char *what;
        int how;
    } cases[] = {{"leaves through _exit", 0}, {"aborts", SIGABRT}, {"is killed", SIGKILL}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const pid_t server = ServerOfAChildThatEnds(c.how);
        ASSERT_GT(server, 0) << "the child could not start its server";
        bool ended = false;
        for (int tries = 0; tries < 1000 && !ended; ++tries) {
            ended = Ended(server);
            if (!ended) usleep(10 * 1000);
        }
        EXPECT_TRUE(ended) << "the server " << server << " outlived the program that started it";
        if (!ended) kill(server, SIGKILL);
    }
}

} // namespace

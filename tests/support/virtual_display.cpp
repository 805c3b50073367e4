#include "virtual_display.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <glob.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char **environ;

namespace gmr_test {

namespace {

// Without MIT-SHM through DRI3 (Xvfb has none) the software driver sends every presented window
// image to Xvfb as PutImage requests, and Xvfb reads each into a buffer it allocates and frees
// again. Above glibc's mmap threshold that is a fresh mapping per request: page faults and
// unmapping took most of a frame (a 1920 x 1080 window: ~150 ms of ~170 ms). Keeping such buffers
// on the heap makes them reusable.
std::vector<std::string> XvfbEnvironment()
{
    std::vector<std::string> variables;
    for (char **v = environ; *v; ++v) variables.emplace_back(*v);
    const char *tuning[] = {"MALLOC_MMAP_THRESHOLD_=33554432", "MALLOC_TRIM_THRESHOLD_=268435456"};
    for (const char *setting : tuning) {
        const size_t name = strchr(setting, '=') - setting + 1;
        bool present = false;
        for (const std::string &v : variables) present = present || v.compare(0, name, setting, name) == 0;
        if (!present) variables.emplace_back(setting);
    }
    return variables;
}

} // namespace

std::string UseSoftwareVulkanDriver()
{
    glob_t found{};
    std::string manifest;
    if (glob("/usr/share/vulkan/icd.d/lvp_icd*.json", 0, nullptr, &found) == 0 && found.gl_pathc > 0)
        manifest = found.gl_pathv[0];
    globfree(&found);
    if (!manifest.empty()) setenv("VK_DRIVER_FILES", manifest.c_str(), 1);
    return manifest;
}

bool VirtualDisplay::Start(int width, int height)
{
    if (pid_ > 0) return true;
    UseSoftwareVulkanDriver();

    // Xvfb picks a free display itself and writes its number to the pipe once it accepts
    // connections, so there is no race on the number and no sleep-and-hope.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        error_ = std::string("pipe: ") + strerror(errno);
        return false;
    }
    int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    // Without GLX: the windows present through Vulkan, and GLX's start (loading the GL driver)
    // was more than half of the server's CPU time, paid once by every test program that opens a
    // window.
    const char *argv[] = {"Xvfb", "-displayfd", "3", "-screen", "0", screen.c_str(),
                          "-nolisten", "tcp", "-noreset", "-extension", "GLX", nullptr};
    std::vector<std::string> variables = XvfbEnvironment();
    std::vector<char *> envp;
    for (std::string &v : variables) envp.push_back(v.data());
    envp.push_back(nullptr);

    // The server ends with the program that started it, however that program ends: a sanitizer's
    // report, a crash or a kill at the time limit skips every clean-up, and a server left behind
    // keeps its memory and its display for good. The signal follows the thread that started the
    // server, so it is asked for only when that is the program's main thread.
    const pid_t parent = getpid();
    const bool from_main_thread = gettid() == parent;
    int rc = 0;
    pid_ = fork();
    if (pid_ == 0) {
        if (from_main_thread && (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent)) _exit(127);
        if (fds[1] == 3)
            fcntl(3, F_SETFD, 0);
        else
            dup2(fds[1], 3);
        if (null_fd >= 0) {
            dup2(null_fd, 1);
            dup2(null_fd, 2);
        }
        execvpe("Xvfb", const_cast<char **>(argv), envp.data());
        _exit(127);
    }
    if (pid_ < 0) rc = errno;
    if (null_fd >= 0) close(null_fd);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        pid_ = -1;
        error_ = std::string("cannot start Xvfb: ") + strerror(rc);
        return false;
    }

    std::string number;
    pollfd pfd{fds[0], POLLIN, 0};
    for (;;) {
        if (poll(&pfd, 1, 15000) <= 0) break;
        char c;
        ssize_t n = read(fds[0], &c, 1);
        if (n <= 0 || c == '\n') break;
        number.push_back(c);
    }
    close(fds[0]);
    if (number.empty()) {
        error_ = "Xvfb did not report a display number";
        Stop();
        return false;
    }
    display_ = ":" + number;
    setenv("DISPLAY", display_.c_str(), 1);
    return true;
}

void VirtualDisplay::Stop()
{
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    // Xvfb leaves on SIGTERM from its dispatch loop; on a loaded machine it has been seen to stay,
    // which held the test program until its time ran out. Five seconds, then it is killed.
    int status = 0;
    for (int tries = 0; tries < 500; ++tries) {
        const pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_ || (done < 0 && errno != EINTR)) {
            pid_ = -1;
            return;
        }
        const timespec pause{0, 10 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    kill(pid_, SIGKILL);
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

} // namespace gmr_test

// The GmrEditor program started in a child process, as scripts/run.sh starts it, for the tests
// that need the real program: its exit status, its files and its window on the test display.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "device_fixture.h"
#include "virtual_display.h"

extern char **environ;

namespace editor_process {

inline constexpr const char *kTitle = "Glimmora Particle Editor Alpha 35";

// A started GmrEditor: standard output through a pipe the test reads, standard error to a file.
class EditorProcess
{
public:
    // `overrides`: NAME=value to set, or NAME alone to remove, over this process's environment.
    bool Start(const std::vector<std::string> &arguments, const std::vector<std::string> &overrides,
               const std::string &error_path)
    {
        gmr_test::EnsureDisplay();
        std::vector<std::string> variables;
        for (char **entry = environ; *entry; ++entry) {
            std::string text = *entry;
            std::string name = text.substr(0, text.find('='));
            bool replaced = false;
            for (const std::string &o : overrides) replaced |= o.substr(0, o.find('=')) == name;
            if (!replaced) variables.push_back(text);
        }
        for (const std::string &o : overrides)
            if (o.find('=') != std::string::npos) variables.push_back(o);
        std::vector<char *> envp;
        for (std::string &v : variables) envp.push_back(v.data());
        envp.push_back(nullptr);

        std::vector<std::string> args = {GMR_EDITOR_EXECUTABLE};
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<char *> argv;
        for (std::string &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);

        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) return false;
        if (hold_output_) FillPipe(out[1]);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, error_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int result = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        out_ = out[0];
        if (result != 0) pid_ = -1;
        return result == 0;
    }

    // Reads standard output until it holds `text` or ends; true when it was found.
    bool ReadUntil(const std::string &text)
    {
        char buffer[512];
        while (output_.find(text) == std::string::npos) {
            ssize_t count = read(out_, buffer, sizeof(buffer));
            if (count <= 0) return false;
            output_.append(buffer, (size_t)count);
        }
        return true;
    }

    // Reads the rest of the output and waits for the exit; the exit status, or -1 after a signal.
    int Wait()
    {
        char buffer[512];
        ssize_t count;
        while ((count = read(out_, buffer, sizeof(buffer))) > 0) output_.append(buffer, (size_t)count);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    ~EditorProcess()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) close(out_);
    }

    // Before Start: the program's standard output is a pipe filled to the brim, so its first
    // flush of it (the memory-budget line at the end of its start, before its first frame) waits
    // until the test reads. A start held so stays counted as one that has not shown a frame.
    void HoldAtFirstOutput() { hold_output_ = true; }

    const std::string &output() const { return output_; }
    pid_t pid() const { return pid_; }

    // The program's main window once it is mapped; 0 when none is shown within a minute.
    unsigned long WaitForWindow() const
    {
        const std::string found = kiln_test::RunCommand("timeout 60 xdotool search --sync --onlyvisible --all --pid " +
                                                        std::to_string(pid_) + " --name '" + kTitle + "'");
        return found.empty() ? 0 : std::stoul(found);
    }

private:
    static void FillPipe(int end)
    {
        fcntl(end, F_SETFL, O_NONBLOCK);
        const std::string block(4096, '.');
        while (write(end, block.data(), block.size()) > 0) {
        }
        // Writes of a whole block stop while there is still room for a line.
        while (write(end, ".", 1) > 0) {
        }
        fcntl(end, F_SETFL, 0);
    }

    bool hold_output_ = false;
    pid_t pid_ = -1;
    int out_ = -1;
    std::string output_;
};

// What a window manager sends when the user closes a window.
inline bool SendCloseMessage(unsigned long window)
{
    Display *display = XOpenDisplay(nullptr);
    if (!display) return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)XInternAtom(display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    Status sent = XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
    XCloseDisplay(display);
    return sent != 0;
}

} // namespace editor_process

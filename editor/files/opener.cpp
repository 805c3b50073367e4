// The opener: posix_spawn of xdg-open, reaped by a small waiting thread per start.

#include "editor/files/opener.h"

#include <errno.h>
#include <spawn.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>

extern char **environ;

namespace gmr_editor {

namespace {

constexpr const char *kDefaultOpener = "xdg-open";

std::mutex opener_mutex;
std::condition_variable openers_ended;
std::string opener_program = kDefaultOpener;
int running_openers = 0;

// Starts the opener with `target` as its only argument; a failure is one line on standard error.
bool StartOpener(const std::string &target)
{
    std::string program;
    {
        std::lock_guard<std::mutex> lock(opener_mutex);
        program = opener_program;
    }
    char *arguments[] = {program.data(), const_cast<char *>(target.c_str()), nullptr};
    pid_t child = 0;
    int error = posix_spawnp(&child, program.c_str(), nullptr, nullptr, arguments, environ);
    if (error) {
        if (error == ENOENT)
            fprintf(stderr, "GmrEditor: cannot open %s: %s is not installed (package xdg-utils)\n", target.c_str(),
                    program.c_str());
        else
            fprintf(stderr, "GmrEditor: cannot open %s: %s: %s\n", target.c_str(), program.c_str(), strerror(error));
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(opener_mutex);
        ++running_openers;
    }
    std::thread([child] {
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        std::lock_guard<std::mutex> lock(opener_mutex);
        --running_openers;
        openers_ended.notify_all();
    }).detach();
    return true;
}

bool StartsWithNoCase(const char *text, const char *prefix)
{
    for (; *prefix; ++text, ++prefix) {
        char c = *text;
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
        if (c != *prefix) return false;
    }
    return true;
}

} // namespace

void ShowFileInExplorer(const std::string &path)
{
    if (path.empty()) return;
    std::error_code error;
    // An absolute path never starts with '-', so the opener cannot take it for an option.
    std::filesystem::path target = std::filesystem::absolute(path, error);
    if (error) return;
    if (!std::filesystem::is_directory(target, error)) target = target.parent_path();
    if (!std::filesystem::is_directory(target, error)) return;
    StartOpener(target.string());
}

bool OpenLink(const char *url)
{
    if (!url) return false;
    size_t scheme = StartsWithNoCase(url, "http://") ? 7 : StartsWithNoCase(url, "https://") ? 8 : 0;
    if (!scheme || !url[scheme]) return false;
    for (const char *c = url; *c; ++c)
        if ((unsigned char)*c < 0x20 || *c == 0x7f) return false;
    return StartOpener(url);
}

void SetOpenerProgram(const char *program)
{
    std::lock_guard<std::mutex> lock(opener_mutex);
    opener_program = program && program[0] ? program : kDefaultOpener;
}

void WaitForOpeners()
{
    std::unique_lock<std::mutex> lock(opener_mutex);
    openers_ended.wait(lock, [] { return running_openers == 0; });
}

} // namespace gmr_editor

// Helpers of the file tests: a private folder per test, whole-file reads and writes, running a save
// in a child process whose file-size limit makes the disk look full, and a writer for FIFOs that a
// reader might wait on for good.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using Bytes = std::vector<uint8_t>;

class TempFolder
{
public:
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "gmr_files_XXXXXX").string();
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back(0);
        char *made = mkdtemp(buffer.data());
        EXPECT_NE(made, nullptr);
        path_ = made ? made : "";
    }
    ~TempFolder()
    {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    std::string file(const std::string &name) const { return path_ + "/" + name; }
    // Names of everything in the folder, sorted.
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const auto &item : std::filesystem::directory_iterator(path_)) out.push_back(item.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    std::string path_;
};

inline Bytes ReadBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string ReadText(const std::string &path)
{
    Bytes bytes = ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

inline void WriteBytes(const std::string &path, const void *data, size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write((const char *)data, (std::streamsize)size);
}

inline void WriteText(const std::string &path, const std::string &text) { WriteBytes(path, text.data(), text.size()); }

// Runs `save` in a forked child that may write at most `limit` bytes to any file, with SIGXFSZ
// ignored so an oversized write fails with an error instead of killing the child. Returns what
// `save` returned in the child; false when the child died some other way.
inline bool SaveUnderFileSizeLimit(rlim_t limit, const std::function<bool()> &save)
{
    fflush(stdout);
    pid_t child = fork();
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit fsize = {limit, limit};
        if (setrlimit(RLIMIT_FSIZE, &fsize) != 0) _exit(3);
        _exit(save() ? 1 : 0);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) return false;
    EXPECT_TRUE(WIFEXITED(status)) << "the saving child died";
    EXPECT_NE(WEXITSTATUS(status), 3) << "the file-size limit could not be set";
    return WIFEXITED(status) && WEXITSTATUS(status) == 1;
}

// Opens each FIFO for writing once `patience` has passed, so that a reader left waiting in its
// open sees the end of an empty file and its test fails instead of hanging; a read end held open
// lets a writer left waiting in its open go on, and keeps its writes from ending the test
// process. Code that never opens a FIFO never meets it. FoundWaiting tells whether a FIFO still
// stood under one of the names once the patience had passed.
class FifoUnblocker
{
public:
    FifoUnblocker(std::vector<std::string> fifos, std::chrono::seconds patience)
        : fifos_(std::move(fifos)), thread_([this, patience] { Run(patience); })
    {
    }
    ~FifoUnblocker()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        thread_.join();
        for (int end : held_) close(end);
    }
    bool FoundWaiting()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return found_;
    }

private:
    void Run(std::chrono::seconds patience)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (wake_.wait_for(lock, patience, [this] { return done_; })) return;
        while (!done_) {
            for (const std::string &fifo : fifos_) {
                struct stat status;
                if (lstat(fifo.c_str(), &status) != 0 || !S_ISFIFO(status.st_mode)) continue;
                found_ = true;
                if (held_.size() < fifos_.size() * 4) {
                    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                    if (reader >= 0) held_.push_back(reader);
                }
                const int end = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (end >= 0) close(end);
            }
            wake_.wait_for(lock, std::chrono::milliseconds(50), [this] { return done_; });
        }
    }

    std::vector<std::string> fifos_;
    std::vector<int> held_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    bool found_ = false;
    std::thread thread_;
};

// The editor's own files in the user folder: bounded reads that follow no link and wait on
// nothing, and whole-file writes through a temporary (see the header).

#include "editor/files/own_files.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "editor/shell/editor.h"

namespace gmr_editor {

namespace {

std::string KindOf(mode_t mode)
{
    if (S_ISLNK(mode)) return "a symbolic link";
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    return S_ISREG(mode) ? "" : "not a file";
}

// The words of a refusal for what stands there.
std::string NotAFileReason(mode_t mode)
{
    return S_ISLNK(mode) ? "it is a symbolic link, which the editor does not follow" : "it is not a file";
}

bool WriteWhole(int file, const char *bytes, size_t size)
{
    while (size > 0) {
        const ssize_t written = write(file, bytes, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes += written;
        size -= (size_t)written;
    }
    return true;
}

void SyncFolderOf(const std::string &path)
{
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return;
    fsync(descriptor);
    close(descriptor);
}

std::atomic<uint32_t> temporary_counter{0};

} // namespace

OwnFileRead ReadOwnFile(const std::string &path, size_t largest)
{
    OwnFileRead read;
    const int file = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (file < 0) {
        const int error = errno;
        struct stat status;
        if (error == ENOENT) return read;
        // A link refuses with ELOOP, a socket with ENXIO: what stands there says which.
        if (lstat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
            read.result = own_file_not_a_file;
            read.reason = NotAFileReason(status.st_mode);
        } else {
            read.result = own_file_unreadable;
            read.reason = strerror(error);
        }
        return read;
    }
    struct stat status;
    if (fstat(file, &status) != 0) {
        read.result = own_file_unreadable;
        read.reason = strerror(errno);
    } else if (!S_ISREG(status.st_mode)) {
        read.result = own_file_not_a_file;
        read.reason = NotAFileReason(status.st_mode);
    } else if ((uint64_t)status.st_size > (uint64_t)largest) {
        read.result = own_file_too_large;
    } else {
        // One byte past the bound tells a file that grew since its size was taken.
        read.text.resize(std::max<size_t>((size_t)status.st_size, 4096) + 1);
        size_t used = 0;
        read.result = own_file_read;
        for (;;) {
            if (used == read.text.size()) {
                if (used > largest) break;
                read.text.resize(std::min(read.text.size() * 2, largest + 1));
            }
            const ssize_t count = ::read(file, &read.text[used], read.text.size() - used);
            if (count < 0 && errno == EINTR) continue;
            if (count < 0) {
                read.result = own_file_unreadable;
                read.reason = strerror(errno);
                break;
            }
            if (count == 0) break;
            used += (size_t)count;
        }
        read.text.resize(used);
        if (read.result == own_file_read && used > largest) read.result = own_file_too_large;
    }
    close(file);
    if (read.result == own_file_too_large) {
        read.text.clear();
        read.text.shrink_to_fit();
        read.reason = "it is larger than " + std::to_string(largest >> 20) + " MiB";
    } else if (read.result != own_file_read) {
        read.text.clear();
    }
    return read;
}

std::string OddOwnFileKind(const std::string &path)
{
    struct stat status;
    if (path.empty() || lstat(path.c_str(), &status) != 0) return "";
    return KindOf(status.st_mode);
}

bool WriteOwnFile(const std::string &path, const std::string &bytes, bool durable, std::string *reason, mode_t mode)
{
    std::string ignored;
    if (!reason) reason = &ignored;
    struct stat status;
    const bool present = lstat(path.c_str(), &status) == 0;
    if (present && !S_ISREG(status.st_mode)) {
        *reason = "it is " + KindOf(status.st_mode) + ", which the editor does not write";
        return false;
    }
    std::string temporary;
    int file = -1;
    for (int attempt = 0; attempt < 64 && file < 0; ++attempt) {
        temporary = path + ".tmp-" + std::to_string((long)getpid()) + "-" + std::to_string(++temporary_counter);
        file = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, present ? 0600 : mode);
        if (file < 0 && errno != EEXIST) break;
    }
    if (file < 0) {
        *reason = strerror(errno);
        return false;
    }
    // The file it replaces keeps its permissions.
    if (present) fchmod(file, status.st_mode & 07777);
    bool written = WriteWhole(file, bytes.data(), bytes.size());
    int error = errno;
    if (written && durable && fsync(file) != 0) {
        written = false;
        error = errno;
    }
    if (close(file) != 0 && written) {
        written = false;
        error = errno;
    }
    if (written && rename(temporary.c_str(), path.c_str()) != 0) {
        written = false;
        error = errno;
    }
    if (!written) {
        unlink(temporary.c_str());
        *reason = strerror(error);
        return false;
    }
    if (durable) SyncFolderOf(path);
    return true;
}

void NoteOwnFileRefusal(Editor &editor, const std::string &sentence)
{
    fprintf(stderr, "GmrEditor: %s\n", sentence.c_str());
    if (!editor.own_files_notice.empty()) editor.own_files_notice += '\n';
    editor.own_files_notice += sentence;
}

int32_t ReadMarkerCount(const std::string &line, int32_t lowest, int32_t highest, int32_t fallback)
{
    size_t first = line.find_first_not_of(" \t\r");
    size_t end = line.find_last_not_of(" \t\r");
    if (first == std::string::npos) return fallback;
    const bool negative = line[first] == '-';
    if (line[first] == '-' || line[first] == '+') ++first;
    if (first > end) return fallback;
    // Digits past the bound only hold the count at it: no digit string overflows.
    int64_t value = 0;
    for (size_t i = first; i <= end; ++i) {
        if (line[i] < '0' || line[i] > '9') return fallback;
        if (value <= INT32_MAX) value = value * 10 + (line[i] - '0');
    }
    if (negative) value = -value;
    return (int32_t)std::min<int64_t>(std::max<int64_t>(value, lowest), highest);
}

std::string MarkerLine(const std::string &text, size_t index)
{
    size_t start = 0;
    for (size_t line = 0; line < index; ++line) {
        const size_t feed = text.find('\n', start);
        if (feed == std::string::npos) return "";
        start = feed + 1;
    }
    const size_t feed = text.find('\n', start);
    std::string line = text.substr(start, feed == std::string::npos ? std::string::npos : feed - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

} // namespace gmr_editor

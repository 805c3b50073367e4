// What may stand where the editor keeps a file of its own in the user folder: a FIFO, a folder,
// a symbolic link to a document of the user's, a link to /dev/zero.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "../../glimmora/files_test_support.h"

namespace odd_files {

enum class Kind { fifo, folder, link_to_document, link_to_zero };

inline const char *KindName(Kind kind)
{
    switch (kind) {
    case Kind::fifo: return "a FIFO";
    case Kind::folder: return "a folder";
    case Kind::link_to_document: return "a link to a document";
    default: return "a link to /dev/zero";
    }
}

// Makes `kind` at `path`; a link to a document points at `document`.
inline bool Make(Kind kind, const std::string &path, const std::string &document)
{
    switch (kind) {
    case Kind::fifo: return mkfifo(path.c_str(), 0600) == 0;
    case Kind::folder: return mkdir(path.c_str(), 0700) == 0;
    case Kind::link_to_document: return symlink(document.c_str(), path.c_str()) == 0;
    default: return symlink("/dev/zero", path.c_str()) == 0;
    }
}

// Whether `path` itself (a link not followed) is of `kind`.
inline bool Is(Kind kind, const std::string &path)
{
    struct stat status;
    if (lstat(path.c_str(), &status) != 0) return false;
    switch (kind) {
    case Kind::fifo: return S_ISFIFO(status.st_mode);
    case Kind::folder: return S_ISDIR(status.st_mode);
    default: return S_ISLNK(status.st_mode);
    }
}

// The watch over such FIFOs (see FifoUnblocker).
using FifoWatch = FifoUnblocker;

} // namespace odd_files

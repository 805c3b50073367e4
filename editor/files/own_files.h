// The files the editor keeps for itself in the user folder: the start and recovery markers, the
// folder's lock, the window layout, the settings, the renderer's logs, the recovery flags of
// editors that shared the folder and the crash files. Whatever stands under one of their names,
// the editor never follows a symbolic link there, never waits on a FIFO, and reads or writes
// nothing but a regular file; what it reads of one is bounded, so an endless or huge file costs
// no more than the bound.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace gmr_editor {

struct Editor;

// The most the editor reads of a file of its own. The largest layout or settings file it writes
// is a few KiB; a file beyond this is no file of the editor's and is set aside unread.
inline constexpr size_t kLargestOwnFile = size_t(4) << 20;

enum OwnFileResult : uint32_t {
    own_file_read,       // a regular file, read whole
    own_file_missing,    // nothing stands under the name
    own_file_not_a_file, // a link, folder, FIFO, device or socket: not read
    own_file_too_large,  // a regular file beyond the bound: not read
    own_file_unreadable, // the system refused the open or the read
};

struct OwnFileRead {
    OwnFileResult result = own_file_missing;
    std::string text;
    // Why it was not read, in words that follow "it could not be read (...)": "it is not a
    // file", "it is a symbolic link, which the editor does not follow", "it is larger than 4
    // MiB", or the system's reason.
    std::string reason;
};

// Reads the file at `path` when it is a regular file of at most `largest` bytes. The open never
// follows a link and never waits (O_NOFOLLOW | O_NONBLOCK); anything but a regular file is
// closed again unread.
OwnFileRead ReadOwnFile(const std::string &path, size_t largest = kLargestOwnFile);

// "" when `path` is a regular file or nothing stands there; else what stands there, in words
// ("a symbolic link", "a folder", "a FIFO", "a device", "a socket").
std::string OddOwnFileKind(const std::string &path);

// Writes `bytes` as the whole file at `path`: a fresh temporary beside it (O_CREAT | O_EXCL, so
// never through a link), then renamed over the name, so a link, or another name of the same
// file, is replaced and never written through. A regular file keeps its permissions; a new one
// gets `mode` less the umask. `durable` waits for the disk (the file and the folder's entry).
// Refuses, with `reason`, when anything but a regular file stands under the name.
bool WriteOwnFile(const std::string &path, const std::string &bytes, bool durable, std::string *reason = nullptr,
                  mode_t mode = 0644);

// The title of the start's notice that tells what the editor set aside or would not use of its
// own files (`Editor::own_files_notice`).
inline constexpr const char *kOwnFilesTitle = "Editor files set aside";
// A sentence of that notice, also written to standard error at once.
void NoteOwnFileRefusal(Editor &editor, const std::string &sentence);

// The whole number a marker line gives, read without overflow: `fallback` when the text is no
// such number (blanks around it aside), held within `lowest` and `highest` when it is one.
int32_t ReadMarkerCount(const std::string &line, int32_t lowest, int32_t highest, int32_t fallback);

// The line of `text` at `index` (from 0), without its line break; "" past the last.
std::string MarkerLine(const std::string &text, size_t index);

} // namespace gmr_editor

// Where the editor's files live, and file names taken apart. Paths may use '/' or '\\' as
// separators; folders the editor builds end with '/' (or are empty, meaning the current folder).
// None of these reports an error: a failure gives an empty or fallback value.
#pragma once

#include <cstdint>
#include <string>

#include "glimmora.h"

namespace gmr_editor {

// Longest path the folder helpers take from the system, terminator included.
inline constexpr uint32_t kMaxSystemPath = 260;

// Extensions hold at most 15 characters; a longer one counts as none.
typedef gmr_fixed_string<16> FileExtension;

// "GmrEditor/" inside the per-user data folder, created with its parents; "" on failure.
std::string GetUserFolder();
// The running executable's folder with its separator, or "./".
std::string GetProgramFolder();
// The folder part of an executable path of `length` characters, separator included; "./" when
// the length is 0 or reaches kMaxSystemPath, or when the path has no separator.
std::string ProgramFolderFromPath(const char *path, int64_t length);

// The folder that holds a path's last component, without trailing separators: "" for a bare
// name, "/" for a name in the root.
std::string ParentFolder(const char *path);

// The text after the last '.' of the file-name part; "" without one.
FileExtension GetFileExtension(const char *name);
// The text after the last separator, never taking the first character as one; a longer name
// keeps its first 255 characters.
gmr_str256 FileNameFromPath(const char *path);

// Whether a file can be created in the folder ("" is the current folder). Probes with a fresh,
// uniquely named file that it deletes again; leaves nothing behind.
bool IsFolderWritable(const std::string &folder);
// IsFolderWritable of the folder that holds the file (a bare name: the current folder).
bool IsFileFolderWritable(const char *path);

} // namespace gmr_editor

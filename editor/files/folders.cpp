// Folders and file names.

#include "editor/files/folders.h"

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "editor/files/settings.h"
#include "editor/shell/editor.h"

namespace gmr_editor {

// Works out where the editor keeps its files and where its dialogs open, and takes paths apart as
// plain text. The folder lookups try their candidates in order, from environment variables or from
// paths of known libraries, and end in a fallback value instead of an error. The two Editor
// methods probe library folders for writing before offering them, and return `user_folder` as it
// stands when nothing else fits.
static bool IsSeparator(char c) { return c == '/' || c == '\\'; }

static bool EndsWithSeparator(const std::string &path) { return !path.empty() && IsSeparator(path.back()); }

static std::string WithSeparator(std::string folder)
{
    // An empty folder stays empty: a '/' added to it would turn the current folder into the root.
    if (!folder.empty() && !EndsWithSeparator(folder)) folder += '/';
    return folder;
}

static const char *NonEmptyVariable(const char *name)
{
    const char *value = getenv(name);
    // A variable set to an empty string counts as unset, so the caller goes on to its next choice.
    return value && value[0] ? value : nullptr;
}

// The per-user data folder: $LOCALAPPDATA when set, else $XDG_DATA_HOME, else ~/.local/share.
static std::string UserDataFolder()
{
    if (const char *value = NonEmptyVariable("LOCALAPPDATA")) return value;
    if (const char *value = NonEmptyVariable("XDG_DATA_HOME")) return value;
    if (const char *home = NonEmptyVariable("HOME")) return WithSeparator(home) + ".local/share";
    return "";
}

std::string GetUserFolder()
{
    std::string base = UserDataFolder();
    if (base.empty() || base.size() >= kMaxSystemPath) return "";
    std::string folder = WithSeparator(base) + "GmrEditor";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    // Only the error code tells failure: create_directories also returns false when the folder
    // already exists.
    if (error) return "";
    return folder + '/';
}

std::string ProgramFolderFromPath(const char *path, int64_t length)
{
    // readlink gives -1 on failure and writes no terminator, so the length alone bounds the scan
    // below.
    if (!path || length <= 0 || length >= kMaxSystemPath) return "./";
    for (int64_t i = length - 1; i >= 0; --i)
        if (IsSeparator(path[i])) return std::string(path, (size_t)i + 1);
    return "./";
}

std::string GetProgramFolder()
{
    char path[kMaxSystemPath];
    // readlink cuts a longer target to the buffer silently: a full buffer is taken as too long.
    ssize_t length = readlink("/proc/self/exe", path, sizeof(path));
    return ProgramFolderFromPath(path, length);
}

std::string ParentFolder(const char *path)
{
    int64_t end = (int64_t)strlen(path);
    while (end > 0 && !IsSeparator(path[end - 1])) --end;
    if (end == 0) return "";
    while (end > 0 && IsSeparator(path[end - 1])) --end;
    // Reaching 0 here means only separators came before the name: "/a" gives "/", while "/a//b"
    // gives "/a".
    return end == 0 ? std::string("/") : std::string(path, (size_t)end);
}

std::string Editor::GetDialogFolder()
{
    const gmr_stream *library_path = current_library ? &current_library->file_path : nullptr;
    if (library_path && library_path->data && library_path->data[0]) {
        std::string folder = ParentFolder(library_path->data);
        // A bare file name has no folder part and is passed over, since IsFolderWritable would
        // take "" as the current folder.
        if (!folder.empty() && IsFolderWritable(folder)) return WithSeparator(folder);
    }
    std::string documents;
    if (const char *value = NonEmptyVariable("XDG_DOCUMENTS_DIR")) documents = value;
    else if (const char *home = NonEmptyVariable("HOME")) documents = WithSeparator(home) + "Documents";
    documents = WithSeparator(documents);
    if (!documents.empty() && IsFolderWritable(documents)) return documents;
    return user_folder;
}

std::string Editor::GetLastLibraryFolder()
{
    for (const char *key : kRecentKeys) {
        const char *path = gmr__get_setting_string(&settings, key);
        if (!path || !path[0]) continue;
        const std::string folder = ParentFolder(path);
        if (!folder.empty() && IsFolderWritable(folder)) return WithSeparator(folder);
    }
    // Home is returned without a write probe, unlike the folders above.
    if (const char *home = NonEmptyVariable("HOME")) return WithSeparator(home);
    return user_folder;
}

FileExtension GetFileExtension(const char *name)
{
    FileExtension extension("");
    if (!name) return extension;
    const char *file_name = name;
    // The last separator is found first, so a dot in a folder's name is not taken for an
    // extension: "a.b/c" has none.
    for (const char *c = name; *c; ++c)
        if (IsSeparator(*c)) file_name = c + 1;
    const char *dot = strrchr(file_name, '.');
    if (dot && strlen(dot + 1) <= FileExtension::max_length) extension.set(dot + 1);
    return extension;
}

gmr_str256 FileNameFromPath(const char *path)
{
    gmr_str256 name("");
    if (!path || !path[0]) return name;
    size_t length = strlen(path);
    // Stopping at 1 keeps the unsigned index from wrapping and leaves "/a" whole; "dir/" gives an
    // empty name.
    for (size_t i = length - 1; i >= 1; --i) {
        if (IsSeparator(path[i])) {
            name.set(path + i + 1);
            return name;
        }
    }
    name.set(path);
    return name;
}

} // namespace gmr_editor

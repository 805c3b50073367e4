// The editor's own file dialog: a Dear ImGui modal over the file system, for opening an existing
// file or naming one to save. Editor::OpenFileDialog, DrawFileDialog and FileDialogOpen (editor.h)
// drive it; what is here is its state and the steps the window takes, so that tests can reach
// them without drawing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "editor/shell/editor.h"

namespace gmr_editor {

// The lines the dialog shows; %s is a path or a name.
inline constexpr const char *kFileDialogUnreadableFolder = "This folder cannot be read: %s";
inline constexpr const char *kFileDialogNoSuchFile = "There is no file \"%s\".";
inline constexpr const char *kFileDialogNoSuchFolder = "The folder \"%s\" does not exist.";
inline constexpr const char *kFileDialogFolderNotWritable = "The folder \"%s\" cannot be written to.";
inline constexpr const char *kFileDialogChooseFile = "Choose a file or type its name.";
inline constexpr const char *kFileDialogReplaceQuestion = "\"%s\" already exists. Replace it?";
inline constexpr const char *kFileDialogAllFiles = "All Files (*)";

// Labels the dialog notes its buttons under in the item registry.
inline constexpr const char *kFileDialogOkItem = "file_dialog.ok";
inline constexpr const char *kFileDialogCancelItem = "file_dialog.cancel";
inline constexpr const char *kFileDialogReplaceItem = "file_dialog.replace";
inline constexpr const char *kFileDialogParentItem = "file_dialog.parent";
inline constexpr const char *kFileDialogRowItem = "file_dialog.row:"; // followed by the row's name
inline constexpr const char *kFileDialogFilterItem = "file_dialog.filter";
inline constexpr const char *kFileDialogFilterChoiceItem = "file_dialog.filter:"; // followed by its label

struct FileDialogEntry {
    std::string name;
    bool folder = false;
    uintmax_t size = 0; // files only
};

struct FileDialogState {
    FileDialogRequest request;
    FileDialogAnswer answer;
    // Requests made while this one was showing; each is shown once the one before it is answered.
    std::vector<std::pair<FileDialogRequest, FileDialogAnswer>> queued;
    bool hook_asked = false;

    std::filesystem::path folder;         // absolute, lexically normal
    bool listing_stale = true;            // the folder changed: read it before the next drawing
    std::vector<FileDialogEntry> entries; // folders, then the filter's files, each by name
    std::string listing_error;            // why the folder could not be read; "" when it could
    uint64_t folder_reads = 0;
    // An index into the request's filters (FileDialogFilters); their count: every file.
    int32_t filter = 0;
    int32_t selected = -1;

    std::string field;        // the path field: a name, a relative or absolute path, "~/..."
    std::string message;      // why the last OK did nothing
    std::string replace_path; // a save target that exists: the dialog asks before answering it
    bool focus_field = true;
    // Where the cursor goes when the dialog moves the focus into the field: an offered name is
    // selected, so that typing replaces it; text the user typed keeps it, at its end.
    enum FieldCursor : uint8_t { cursor_kept, cursor_at_end, cursor_select_all };
    FieldCursor field_cursor = cursor_select_all;
    float footer_height = 0.0f; // the rows under the list, measured as drawn
};

// The filters a request offers, in order: its first (patterns and description), then the rest;
// a filter without patterns is left out. "All Files" follows them in the chooser.
std::vector<FileDialogFilter> FileDialogFilters(const FileDialogRequest &request);
// "Glimmora Files (*.zip, *.gmr)"; a description that ends in ')' names its patterns itself.
std::string FileDialogFilterLabel(const FileDialogFilter &filter);

// Whether a file name matches a pattern of '*' (any run) and '?' (one character), ignoring case.
bool MatchesFilePattern(const std::string &name, const std::string &pattern);
// "~" and "~/..." with the home folder put in; other text unchanged.
std::string ExpandHomeFolder(const std::string &text);
// $HOME, else the password database's home, else "/".
std::filesystem::path HomeFolder();

// Where a request starts: its default path's folder (and its file name into the field), or the
// home folder when that folder does not exist.
void StartFileDialog(FileDialogState &state);
// Makes `folder` the current folder; the listing is read before the next drawing.
void ChangeFileDialogFolder(FileDialogState &state, const std::filesystem::path &folder);
// Reads the current folder: hidden (dot) names left out, folders then the files of the filter,
// each sorted by name. An unreadable folder leaves the list empty and says why.
void ReadFileDialogFolder(FileDialogState &state);
// What OK does with the field (or the selected row when the field is empty): a folder is entered;
// an acceptable file is returned as the answer; in a save dialog an existing file is asked about
// first (replace_path). Otherwise `message` says why nothing happened.
std::optional<std::string> SubmitFileDialog(FileDialogState &state);

} // namespace gmr_editor

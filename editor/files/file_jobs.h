// The texts of the background file jobs: the "File" popup's lines, the dialogs' titles and the
// messages of a finished job. Written once so that tests match them exactly.
#pragma once

#include <cstddef>
#include <cstdint>

#include "editor/shell/main_menu.h"

namespace gmr_editor {

struct Editor;

inline constexpr const char *kFilePopupName = "File";

// A job path this short names no file: the job asks with its dialog, or ends as cancelled.
inline constexpr size_t kShortestPath = 3;

// First line of the "File" popup of the jobs the menu does not name (editor/shell/main_menu.h holds the
// others, and the unsaved-changes question of Open).
inline constexpr const char *kRecoveringMessage = "Trying to recover last open file...";
inline constexpr const char *kSavingAsMessage = "Saving library as...";

// The dialogs a job without a path shows first.
inline constexpr const char *kLoadDialogTitle = "Load Effect Library";
inline constexpr const char *kSaveDialogTitle = "Save effect library";
inline constexpr const char *kDialogDescription = "Glimmora Files";
inline constexpr const char *kUntitledFileName = "Untitled.gmr";

// What a finished job reports.
inline constexpr const char *kSaveFailedText = "Could not save the file, make sure there's enough disk space and that the "
                                               "location your saving to is not readonly.";
inline constexpr const char *kSavedTitle = "Effect library has been saved.";
inline constexpr const char *kExportedTitle = "Sprite data has been exported.";
inline constexpr const char *kRecoveryFailedTitle = "Error recovering file";
inline constexpr const char *kRecoveryFailedText = "Failed to auto recover the last open file!";
inline constexpr const char *kCrashRecoveredTitle = "GmrEditor crashed - your work has been recovered";
// The crash report's file name, the support address, then the note for a report without its zip.
inline constexpr const char *kCrashRecoveredFormat =
    "The last open file has been reloaded from its most recent auto save point. Use Save As from the file menu to "
    "resave it - don't leave it as a gmr_r file, or you risk losing changes.\n\nA crash report (%s) was also saved. "
    "Please email it to %s with a note about what you were doing - it's the only way this can be tracked down.%s";
inline constexpr const char *kCrashReportTextNote = " Send the .txt file next to it as well.";
inline constexpr const char *kRecoveredTitle = "Recovery file has been loaded";
inline constexpr const char *kRecoveredText =
    "Due to problems with the program not closing properly the last open file has been reloaded at its most recent "
    "auto save point.\n\nUse Save As from the file menu to resave the file, don't leave it as a gmr_r file to ensure "
    "you don't lose any changes!";
inline constexpr const char *kOldVersionTitle = "Old File Version";
inline constexpr const char *kOldVersionText =
    "File loaded is an old version and may have issues. For example if it contained 2d effects, these are no longer "
    "supported, use a flat view under camera controls instead to render 3d effects as 2d.";

// The error popup's sentences for a library or recovery file that could not be used. Each names
// the file; the load's own lines for its error bits follow the plain words.
inline constexpr const char *kCouldNotOpenFormat = "Could not open \"%s\".";
inline constexpr const char *kFilePathFormat = "File: %s";
// What is wrong with the file, the first that applies, by its error bits.
inline constexpr const char *kUnreadableWords =
    "The file is missing, or it could not be read: check that it exists and that you may read it.";
inline constexpr const char *kWrongSizeWords =
    "The file is shorter or longer than its contents say: it was probably cut off while it was written or copied.";
inline constexpr const char *kNoInventoryWords =
    "The file's table of contents is missing or damaged, so nothing in it can be found: the file is damaged, or "
    "it is not an effect library.";
inline constexpr const char *kNotALibraryWords = "The file is not an effect library, or it is damaged.";
inline constexpr const char *kNoLibraryTextWords = "The file holds no effect library.";
inline constexpr const char *kShapesLostWords = "Some of the particle shapes in it could not be loaded.";
inline constexpr const char *kPartLostWords = "Some of it could not be read.";
// What was kept.
inline constexpr const char *kKeptOpenLibrary =
    "Nothing was changed: the library that was open is still open, with its selection and playback.";
inline constexpr const char *kKeptImportLibrary =
    "Nothing was changed: the Import Library window keeps the library it showed.";
inline constexpr const char *kKeptNewLibrary =
    "The library that was open had already been closed for the load: a new, empty library is open in its place.";
// A recovery file that could not be read: where it was set aside, and what is opened instead.
inline constexpr const char *kBadRecoverySuffix = ".bad";
inline constexpr const char *kRecoverySetAsideFormat = "The recovery file was kept as \"%s\" beside it.";
inline constexpr const char *kRecoveryNotSetAsideWords = "The recovery file was left where it is.";
inline constexpr const char *kRecoveryFallbackFormat =
    "The library you were working on, \"%s\", is being opened instead, as it was last saved.";
inline constexpr const char *kRecoveryNoFallbackWords = "No saved library to open instead.";
inline constexpr const char *kRecoveryKeptOpenWords = "The library that was open stays open.";

// A file opened with damaged lines: its name and the count, or its name when only other data was
// lost; then how to keep the file as it is.
inline constexpr const char *kDamagedLinesFormat =
    "\"%s\" was opened, but %u of its lines could not be read and were left out.";
inline constexpr const char *kDamagedLineFormat = "\"%s\" was opened, but 1 of its lines could not be read and was left out.";
inline constexpr const char *kPartLostFormat = "\"%s\" was opened, but part of it could not be read and was left out.";
inline constexpr const char *kKeepOriginalWords =
    "Saving it writes the library without what was left out: use Save As to keep the original file as it is.";
inline constexpr const char *kImportLeftOutWords = "What was left out cannot be imported.";

// Extra lifetimes of those messages, in milliseconds.
inline constexpr int32_t kSavedMessageMs = 2000;
inline constexpr int32_t kRecoveryFailedMs = 2000;
inline constexpr int32_t kCrashRecoveredMs = 3600000;
inline constexpr int32_t kRecoveredMs = 5000;
inline constexpr int32_t kOldVersionMs = 5000;

// The load-error bit that only marks an old file version, and the one bit a load may carry and
// still be used.
inline constexpr uint32_t kOldVersionBit = 0x800;
inline constexpr uint32_t kAcceptedLoadBit = 0x10;

// A job's fraction while it cannot say how far it has come, and how long a job runs before the
// "File" popup shows its progress.
inline constexpr uint32_t kUnknownJobFraction = 0xFFFFFFFFu;
inline constexpr uint64_t kShowJobProgressAfterMs = 1000;

// The job's thread: how far the job has come (0 to 1).
inline void SetJobFraction(uint32_t *word, double fraction)
{
    const double clamped = fraction < 0.0 ? 0.0 : fraction > 1.0 ? 1.0 : fraction;
    __atomic_store_n(word, (uint32_t)(clamped * 65536.0), __ATOMIC_RELAXED);
}

// True when a load's error bits (old-version bit removed) leave a library to use.
inline bool IsAcceptedLoad(uint32_t bits) { return bits == 0 || bits == kAcceptedLoadBit; }

} // namespace gmr_editor

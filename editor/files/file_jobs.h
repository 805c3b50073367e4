// The background file job (opening, saving, importing and exporting on a thread of its own): its
// record, its codes, and its texts: the "File" popup's lines, the dialogs' titles and the messages
// of a finished job, written once so that tests match them exactly.
//
// Index
//   [SECTION] The job's record
//   [SECTION] Texts
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include "editor/shell/main_menu.h"
#include "glimmora.h"

namespace gmr_editor {

struct Editor;
struct ItemEditorState;
struct ShapeAttach; // render/shape_library.h: a loaded library's shapes on their way to a render set

//-----------------------------------------------------------------------------
// [SECTION] The job's record
//-----------------------------------------------------------------------------

enum FileJobKind : int32_t {
    file_job_none = 0,
    file_job_load_library = 1,
    file_job_save_library = 2,
    file_job_save_library_as = 3,
    file_job_load_recovery = 4,
    file_job_load_import_library = 5,
    file_job_export_sprite_data = 6,
};

enum FileJobResult : int32_t {
    file_job_result_done = 0,
    file_job_result_failed = 1,
    file_job_result_no_disk_space = 2, // the autosave's own result
    file_job_result_cancelled = 3,
    file_job_result_unchanged = 4, // the autosave's: the recovery file already holds the library as it is
    file_job_result_read_only = 5, // the file's write bits refuse the save; nothing was written
};

// Where the file job is. A request posts it; the main thread starts its thread once nothing else
// holds the library and its dialog, if it has one, has answered. The body's last act is to end
// the job, after which the main thread joins the thread and puts the outcome in place; an accepted
// load then takes two more steps over the next frames, a bounded one each, before the job is idle.
enum FileJobState : uint8_t {
    file_job_idle = 0,
    file_job_posted,           // asked for: waiting for its turn, or for its dialog's answer
    file_job_running,          // the body runs on the job's thread
    file_job_ended,            // the body is done with the record; the main thread joins the thread
    file_job_attaching_shapes, // an accepted load's shapes get their GPU half, a bounded step a frame
    file_job_placing_library,  // the loaded library takes the open library's place
};

// A copy of the editor process taken between two frames that writes one file: the system shares
// the pages of the two until either side writes one, so the copy costs the main thread the fork
// alone, the writer reads a library that no later edit reaches, and the editor goes on editing
// meanwhile. The writer's result is its exit status; it sends its progress and one 64-bit value
// back on a pipe. Dropped
// while its writer still runs, the writer is ended.
struct WriterProcess {
    int32_t id = -1; // -1: none running
    int report = -1; // read end of the pipe the writer sends its value on
    int held_file = -1; // the file the writer replaces, held open until the writer has ended
    WriterProcess() = default;
    WriterProcess(const WriterProcess &) = delete;
    WriterProcess &operator=(const WriterProcess &) = delete;
    ~WriterProcess();
};

// A start whose library changed on disk after its recovery file was written (a save that finished
// after the editor was killed) opens the library instead and keeps the recovery file; once the
// library is open, a popup names both files with their times and offers the recovery file instead.
struct NewerLibraryNotice {
    std::string library, recovery; // the two files' paths
    std::string text;              // the popup's
    bool loading = false;          // the library's load is posted and not yet completed
    bool pending = false;          // the popup is wanted
};

// A Save of a recovered library (a recovery file, or one set aside, opened as its library) whose
// file changed on disk after the recovery file was written: the save waits, posted, while a popup
// names the library and offers to replace it, to save the work under another name, or to cancel.
struct ReplaceNewerLibraryQuestion {
    std::string library; // the library file's path
    std::string text;    // the popup's
    bool pending = false;
};

enum ReplaceNewerLibraryAnswer : int32_t {
    replace_newer_library_replace = 0,
    replace_newer_library_save_as = 1,
    replace_newer_library_cancel = 2,
};

// Author notes read from a library package: each "notes_<path hash>.md" entry's text, byte for
// byte, by the path hash its name carries.
using AuthorNotesByPath = std::unordered_map<uint64_t, std::string>;

// A job's fraction while it cannot say how far it has come.
inline constexpr uint32_t kUnknownJobFraction = 0xFFFFFFFFu;

// A word a background job shares with the library, which reports into a plain word (a load's
// fraction, a bake's stage) with its own atomic stores: the editor keeps the word as a std::atomic
// and hands the library the value inside it.
template <typename T> T *LibraryReportWord(std::atomic<T> &word)
{
    static_assert(sizeof(std::atomic<T>) == sizeof(T) && std::atomic<T>::is_always_lock_free);
    return reinterpret_cast<T *>(&word);
}

// The file job: one at a time, held by the editor. The main thread owns every member while the
// job is not running; while it runs, the job's thread writes the body's members (the outcome, the
// load's hand-over) and ends the job by storing `state` last, so that the main thread, which reads
// `state` before it joins, sees all of them. The members the main thread reads while the job
// runs are atomic, std::atomic alone: `state`, `fraction` and `library_loading`; the progress
// line has its lock.
struct FileJob {
    std::atomic<FileJobState> state{file_job_idle};

    // ---- the request, filled on the main thread before the job starts ----
    int32_t kind = file_job_none;
    std::string path;
    std::string message;
    // Posted by the editor's start (the last library, a recovery file or its fallback): the library
    // a refused file leaves open is the empty one the editor started with, not one the user had.
    bool at_start = false;

    // ---- the running job ----
    std::thread thread;
    // The body's outcome: a FileJobResult, or a load's error bits.
    int32_t result = file_job_result_done;
    // How far the job has come, in 65536ths (kUnknownJobFraction while it cannot say), stored
    // relaxed by the job's thread; and when its thread started (gmr_Milliseconds), for the popup
    // that shows the fraction once a job takes a while.
    std::atomic<uint32_t> fraction{kUnknownJobFraction};
    uint64_t started_ms = 0;
    // The job's thread writes the progress line while the "File" popup reads it.
    std::mutex progress_lock;
    gmr_str256 progress{};
    uint8_t old_version_notice = 0;
    // From a load's start to its end the main thread makes no library call (the load rewrites
    // every registered library's GPU-graph indexes): the frame reads this.
    std::atomic<uint8_t> library_loading{0};

    // ---- the last completed job, kept after the record is reset ----
    // A caller that posted a job waits for `completed` to change, then reads these.
    uint32_t completed = 0;
    int32_t last_kind = file_job_none;
    int32_t last_result = file_job_result_done;

    // ---- a load's hand-over to the steps that put its library in place ----
    // The library, made on the job's thread, and its author notes, read there from the same file.
    gmr_effect_library *loaded_library = nullptr;
    AuthorNotesByPath loaded_author_notes;
    // The open library while a load replaces it: out of the interface's hands from the job's start,
    // freed by the job's thread once the file is sure to be read, put back when it is not.
    gmr_effect_library *retiring_library = nullptr;
    // The host half of the library's shapes, made on the job's thread; the main thread uploads it.
    ShapeAttach *loaded_shapes = nullptr;
    // The loaded library's item states, made on the job's thread in one pass under ids from a
    // block the main thread set aside when the job started (no id the interface hands out
    // meanwhile can meet them); they take the place of `edit_states` with the library.
    gmr_storage_map<ItemEditorState> loaded_item_states{};
    uint64_t loaded_item_state_id = 0;

    // ---- a save ----
    // The running save's writer, and whether the library was modified when it started.
    WriterProcess save_writer;
    uint8_t save_was_modified = 0;

    // A job is posted and not yet over (its thread may not have started, or may be done).
    bool Pending() const { return state.load() != file_job_idle; }
    // An accepted load's end, after its thread: the steps that put its library in place.
    bool Finishing() const
    {
        const FileJobState now = state.load();
        return now == file_job_attaching_shapes || now == file_job_placing_library;
    }
};

//-----------------------------------------------------------------------------
// [SECTION] Texts
//-----------------------------------------------------------------------------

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
    "The last open file has been reloaded from its most recent auto save point. Save it from the file menu to "
    "write the recovered work into the library, or you risk losing changes.\n\nA crash report (%s) was also saved. "
    "Please email it to %s with a note about what you were doing - it's the only way this can be tracked down.%s";
inline constexpr const char *kCrashReportTextNote = " Send the .txt file next to it as well.";
inline constexpr const char *kRecoveredTitle = "Recovery file has been loaded";
inline constexpr const char *kRecoveredText =
    "Due to problems with the program not closing properly the last open file has been reloaded at its most recent "
    "auto save point.\n\nSave it from the file menu to write the recovered work into the library and ensure you "
    "don't lose any changes!";
inline constexpr const char *kOldVersionTitle = "Old File Version";
inline constexpr const char *kOldVersionText =
    "File loaded is an old version and may have issues. For example if it contained 2d effects, these are no longer "
    "supported, use a flat view under camera controls instead to render 3d effects as 2d.";

// The popup of a start that opened a library saved after its recovery file: the library's name
// and time, the recovery file's name and time, then the two paths.
inline constexpr const char *kNewerLibraryPopupName = "Saved library is newer than its recovery file";
inline constexpr const char *kNewerLibraryFormat =
    "\"%s\" was saved at %s, after its recovery file \"%s\" was written at %s, so the library has been opened as "
    "it was last saved.\n\nThe recovery file was kept as it is. Open it instead only if it holds work the saved "
    "library does not: saving the recovery file over the library would replace the newer work with the older.\n\n"
    "Library: %s\nRecovery file: %s";
// The question before a Save replaces a library that changed after its recovery file was written:
// the library's name, then its path.
inline constexpr const char *kReplaceNewerLibraryPopupName = "Replace the newer library?";
inline constexpr const char *kReplaceNewerLibraryFormat =
    "\"%s\" was saved after the recovered work you are saving was copied. Saving now replaces the library's newer "
    "work with this older copy.\n\nReplace the library with the recovered work, save the recovered work under "
    "another name with Save As, or cancel and keep the library as it is.\n\nLibrary: %s";
inline constexpr const char *kReplaceNewerLibraryButton = "Replace It##replacenewerlibrary";
inline constexpr const char *kSaveRecoveredAsButton = "Save As...##replacenewersaveas";
inline constexpr const char *kKeepNewerLibraryButton = "Cancel##replacenewercancel";
inline constexpr const char *kOpenRecoveryButton = "Open Recovery File##newerlibraryrecovery";
inline constexpr const char *kKeepLibraryButton = "Keep Saved Library##newerlibrarykeep";
// How the two times read: local time to the second.
inline constexpr const char *kFileTimeFormat = "%Y-%m-%d %H:%M:%S";

// The error popup's sentences for a library or recovery file that could not be used. Each names
// the file and says in plain words what is wrong with it and what was kept.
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
// A text of more effects and emitters than one load builds (GMR_LOAD_ITEM_FLOOR): the count it
// holds and the bound, when the load's library is at hand.
inline constexpr const char *kTooManyItemsFormat = "It holds %u effects and emitters, more than the %u one load builds.";
inline constexpr const char *kTooManyItemsWords = "It holds more effects and emitters than one load builds.";
inline constexpr const char *kShapesLostWords = "Some of the particle shapes in it could not be loaded.";
inline constexpr const char *kPartLostWords = "Some of it could not be read.";
inline constexpr const char *kUnknownFailureWords = "The file could not be read as an effect library.";
// What was kept.
inline constexpr const char *kKeptOpenLibrary =
    "Nothing was changed: the library that was open is still open, with its selection and playback.";
inline constexpr const char *kKeptImportLibrary =
    "Nothing was changed: the Import Library window keeps the library it showed.";
inline constexpr const char *kKeptStartLibrary = "The editor started with a new, empty library instead.";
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
// lost; then how to keep the file as it is. Shown under its own title: the file was opened.
inline constexpr const char *kPartlyOpenedTitle = "Opened with parts left out";
inline constexpr const char *kDamagedLinesFormat =
    "\"%s\" was opened, but %u of its lines could not be read and were left out.";
inline constexpr const char *kDamagedLineFormat = "\"%s\" was opened, but 1 of its lines could not be read and was left out.";
inline constexpr const char *kPartLostFormat = "\"%s\" was opened, but part of it could not be read and was left out.";
// Items nested past the tree's depth bound are no damage: they are said as such, then any other
// lines that could not be read.
inline constexpr const char *kTooDeepFormat = "\"%s\" was opened, but items nested deeper than 64 levels were left out.";
inline constexpr const char *kOtherDamagedLinesFormat = "%u of its other lines could not be read and were left out.";
inline constexpr const char *kOtherDamagedLineWords = "1 of its other lines could not be read and was left out.";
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

// How long a job runs before the "File" popup shows its progress.
inline constexpr uint64_t kShowJobProgressAfterMs = 1000;

// The job's thread: how far the job has come (0 to 1).
inline void SetJobFraction(std::atomic<uint32_t> &word, double fraction)
{
    const double clamped = fraction < 0.0 ? 0.0 : fraction > 1.0 ? 1.0 : fraction;
    word.store((uint32_t)(clamped * 65536.0), std::memory_order_relaxed);
}

// Posts a load of the editor's start (kind 1 or 4): the job is marked as the start's, so that a file
// refused leaves the empty library the editor started with.
void PostStartLoad(Editor &editor, int32_t kind, const std::string &path, const char *message);

// At start-up, with a recovery wished for: when its library changed on disk after the recovery
// file was written, posts the library's load with the notice that offers the recovery file, and returns true.
bool PostNewerLibraryLoad(Editor &editor, const std::string &recovery_path);

// The answer to the question of `Editor::replace_newer_library`: the save it holds goes on, goes on
// as a Save As with its dialog, or ends as a cancelled save. Nothing without a question pending.
void AnswerReplaceNewerLibrary(Editor &editor, ReplaceNewerLibraryAnswer answer);

// True when a load's error bits (old-version bit removed) leave a library to use.
inline bool IsAcceptedLoad(uint32_t bits) { return bits == 0 || bits == kAcceptedLoadBit; }

} // namespace gmr_editor

// Background file jobs: opening, saving and importing libraries while the interface keeps drawing.
//
// One job at a time, in one record (Editor::file_job). A request fills the record on the main
// thread and posts the job; UpdateFileJobs starts it (after its dialog, when it has no path), and
// once the body has ended the job, joins its thread and puts its outcome in place on the main
// thread. The job's thread only reads, parses, decodes and
// writes files, and makes what a loaded library needs in host memory (its shapes' regions and
// packed atlas layers): every renderer call, every change of the open library and of the editor's
// per-library state runs at completion. An accepted load completes over several frames, a bounded
// step each (the atlas uploaded a few rows at a time), so
// that no frame holds the interface. From the start of a load to its completion the main thread
// makes no library call (the library's load rewrites every registered library's GPU-graph
// indexes), which `file_job.library_loading` tells the frame.
//
// Index
//   [SECTION] Load errors
//   [SECTION] Requests
//   [SECTION] Job bodies
//   [SECTION] Start step
//   [SECTION] Completion step
//   [SECTION] The "File" popup

#include "editor/files/file_jobs.h"

#include <imgui.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <future>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "editor/files/autosave.h"
#include "editor/files/crash_report.h"
#include "editor/shell/editor.h"
#include "editor/shell/test_seams.h"
#include "editor/files/folders.h"
#include "editor/files/library_save.h"
#include "editor/files/library_writer.h"
#include "editor/files/recovery.h"
#include "editor/ui/notifications.h"
#include "editor/shell/popups.h"
#include "editor/files/settings.h"
#include "editor/preview/sprite_data_export.h"
#include "editor/shell/stage_guard.h"
#include "editor/ui/style.h"
#include "editor/ui/support.h"
#include "editor/library/library_edits.h"
#include "render/shape_library.h"
#include "editor_icons.h"
#include "editor/library_internals.h"

namespace gmr_editor {

namespace {

// The order the error popup lists the bits in.
constexpr uint32_t kLoadErrorOrder[] = {0x4, 0x1, 0x2, 0x8, 0x10, 0x20, 0x40, 0x80, 0x100, 0x200, 0x400, 0x1000};

// The body's last act on the record; the main thread reads the state before it joins.
void MarkJobDone(Editor &editor) { editor.file_job.state.store(file_job_ended); }
bool JobDone(const Editor &editor) { return editor.file_job.state.load() == file_job_ended; }

bool IsLoadKind(int32_t kind)
{
    return kind == file_job_load_library || kind == file_job_load_recovery || kind == file_job_load_import_library;
}

// The library's path, its file name and its flags after a load or a save as.
void SetLibraryFile(gmr_effect_library *library, const std::string &path)
{
    library->file_path.assign(path.c_str(), path.size() + 1);
    library->file_name = FileNameFromPath(path.c_str());
    library->has_file = 1;
    library->modified = 0;
}

std::string LibraryPath(const gmr_effect_library *library)
{
    if (!library || !library->file_path.data || library->file_path.size == 0) return {};
    return std::string(library->file_path.data, strnlen(library->file_path.data, library->file_path.size));
}

// The autosave writes beside the library: its path with the recovery extension.
void ShowError(Editor &editor, const std::string &text)
{
    editor.error_message = text;
    editor.error_pending = true;
    SetErrorPopupTitle(nullptr);
}

} // namespace

//-----------------------------------------------------------------------------
// [SECTION] Load errors
//-----------------------------------------------------------------------------

std::string LibraryLoadErrorText(uint32_t bits)
{
    std::string text;
    for (uint32_t bit : kLoadErrorOrder)
        if (bits & bit) text += gmr_GetErrorFlagText(bit);
    return text;
}

namespace {

// The plain words for a file's error bits: the first row whose bits it carries.
struct PlainWords {
    uint32_t bits;
    const char *words;
};
constexpr PlainWords kPlainWords[] = {
    {gmr_error_flag_unable_to_open_file | gmr_error_flag_unable_to_read_file, kUnreadableWords},
    {gmr_error_flag_wrong_file_size, kWrongSizeWords},
    {gmr_error_flag_no_inventory | gmr_error_flag_invalid_inventory, kNoInventoryWords},
    {gmr_error_flag_invalid_format | gmr_error_flag_incorrect_package_format, kNotALibraryWords},
    {gmr_error_flag_too_many_items, kTooManyItemsWords},
    {gmr_error_flag_data_not_loaded, kNoLibraryTextWords},
    {gmr_error_flag_could_not_add_shape | gmr_error_flag_error_loading_shapes, kShapesLostWords},
    {gmr_error_flag_some_data_not_loaded, kPartLostWords},
};

// The text with its "%s" replaced by `name` and its "%u" by `count`; no other directive is used.
std::string Fill(const char *format, const std::string &name, uint32_t count = 0)
{
    std::string text = format;
    const size_t s = text.find("%s");
    if (s != std::string::npos) text.replace(s, 2, name);
    const size_t u = text.find("%u", s == std::string::npos ? 0 : s + name.size());
    if (u != std::string::npos) text.replace(u, 2, std::to_string(count));
    return text;
}

std::string NameOfFile(const std::string &path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

std::string LoadFailureText(const std::string &path, uint32_t bits, const std::string &kept,
                            const gmr_effect_library *library)
{
    std::string text = Fill(kCouldNotOpenFormat, NameOfFile(path)) + "\n";
    std::string words = kUnknownFailureWords;
    for (const PlainWords &row : kPlainWords) {
        if (bits & row.bits) {
            words = row.words;
            break;
        }
    }
    if (words == kTooManyItemsWords && library) {
        char counted[256];
        snprintf(counted, sizeof(counted), kTooManyItemsFormat, gmr_GetLibraryLoadItemCount(library),
                 gmr_GetLibraryLoadItemBound(library));
        words = counted;
    }
    text += words + "\n";
    text += kept;
    // Two appends: "\n" + Fill(...) makes GCC 12 warn of an overflow that cannot be.
    text.append("\n").append(Fill(kFilePathFormat, path));
    return text;
}

std::string LoadFailureText(const std::string &path, uint32_t bits, LoadKept kept, const gmr_effect_library *library)
{
    return LoadFailureText(path, bits,
                           kept == load_kept_new_library      ? kKeptNewLibrary
                           : kept == load_kept_import_library ? kKeptImportLibrary
                           : kept == load_kept_start_library  ? kKeptStartLibrary
                                                              : kKeptOpenLibrary,
                           library);
}

std::string DamagedLoadText(const std::string &path, uint32_t damaged_lines, bool import_window, uint32_t deep_lines)
{
    const std::string name = NameOfFile(path);
    std::string text;
    if (deep_lines > 0 && deep_lines <= damaged_lines) {
        const uint32_t other = damaged_lines - deep_lines;
        text = Fill(kTooDeepFormat, name);
        if (other > 0) text += ' ';
        if (other == 1) text += kOtherDamagedLineWords;
        if (other > 1) text += Fill(kOtherDamagedLinesFormat, "", other);
    } else {
        text = damaged_lines == 0   ? Fill(kPartLostFormat, name)
               : damaged_lines == 1 ? Fill(kDamagedLineFormat, name)
                                    : Fill(kDamagedLinesFormat, name, damaged_lines);
    }
    text += "\n";
    text += import_window ? kImportLeftOutWords : kKeepOriginalWords;
    text.append("\n").append(Fill(kFilePathFormat, path)); // two appends, for GCC 12 as above
    return text;
}

//-----------------------------------------------------------------------------
// [SECTION] Requests
//-----------------------------------------------------------------------------

bool Editor::PostFileJob(int32_t kind, const char *path, const char *message)
{
    const bool free = !action_latch && !file_job.Pending();
    action_latch = true;
    if (!free) return false;
    file_job.state = file_job_posted;
    file_job.kind = kind;
    file_job.path = path ? path : "";
    file_job.message = message ? message : "";
    return true;
}

bool Editor::CanReplaceLibrary() const { return !job_busy.load() && !bake_thread.joinable(); }

void Editor::RequestOpenLibrary()
{
    if (!action_latch && !file_job.Pending()) {
        if (current_library && current_library->modified) {
            confirm_pending = true;
            pending_action = pending_action_open_dialog;
            confirm_message = kConfirmOpen;
        } else {
            PostFileJob(file_job_load_library, "", kLoadingLibraryMessage);
        }
    }
    action_latch = true;
}

void Editor::RequestSaveLibrary()
{
    if (!action_latch && !file_job.Pending()) {
        const std::string path = LibraryPath(current_library);
        const bool own_file = current_library && current_library->has_file && !path.empty() &&
                              strcmp(GetFileExtension(path.c_str()).c_str(), kRecoveryExtension) != 0 &&
                              IsFileFolderWritable(path.c_str());
        if (own_file)
            PostFileJob(file_job_save_library, path.c_str(), kSavingLibraryMessage);
        else
            PostFileJob(file_job_save_library_as, path.c_str(), kSavingAsMessage);
        // An unsaved library has no path: an empty one would push a real entry out of the list.
        if (!path.empty()) AddRecentFile(path.c_str());
    }
    action_latch = true;
}

//-----------------------------------------------------------------------------
// [SECTION] Job bodies
//-----------------------------------------------------------------------------

namespace {

// A load on the job's thread, into `file_job.loaded_library`, with its error bits in `file_job.result`.
// Before reading, the main thread releases what the old library's images hold between frames:
// the open library's shapes (after which the job frees that library), or for the Import Library
// window two frames in which no recorded frame still draws the import set's images.
void LoadOnJobThread(Editor &editor, const char *path, bool replaces_open_library)
{
    if (!path || strlen(path) < kShortestPath) {
        editor.file_job.result = file_job_result_cancelled;
        MarkJobDone(editor);
        return;
    }
    uint32_t code = CheckLibraryFile(path);
    if (code != 0) {
        editor.file_job.result = (int32_t)code;
        MarkJobDone(editor);
        return;
    }
    // Saves of processes now gone may have left their temporaries beside the file.
    RemoveRecoveryLeftovers(path);
    if (replaces_open_library) editor.PostFreeShapesRequest();
    else editor.PostBarrierRequest();
    editor.WaitForRequestSlot();
    // Freed here rather than at completion: a large library takes longer to free than a frame.
    if (editor.file_job.retiring_library) {
        gmr_FreeLibrary(editor.file_job.retiring_library);
        editor.file_job.retiring_library = nullptr;
    }
    gmr__report_load_progress(LibraryReportWord(editor.file_job.fraction));
    gmr_effect_library *library = gmr_LoadEffectLibrary(
        path, replaces_open_library ? LoadLibraryShapeCallback : LoadImportShapeCallback, nullptr, &editor);
    gmr__report_load_progress(nullptr);
    code = library ? gmr_GetLibraryLoadError(library) : (uint32_t)gmr_error_flag_unable_to_read_file;
    if (code & kOldVersionBit) {
        editor.file_job.old_version_notice = 1;
        code &= ~kOldVersionBit;
    }
    if (library && IsAcceptedLoad(code)) {
        gmr_ReindexLibrary(library);
        ReadAuthorNotes(path, library, &editor.file_job.loaded_author_notes);
        // The host half of the shapes here: the frames that put the library in place only upload.
        editor.file_job.loaded_shapes = PrepareLibraryShapes(
            editor, replaces_open_library ? shape_target_library : shape_target_import, library, editor.max_image_size, path);
        // The states of its items in one pass here, not in a frame of the interface's.
        if (replaces_open_library) editor.PrepareLoadedItemStates(library);
    }
    // The package entries and notes read for the load are freed by now: pools they grew go back.
    gmr__release_free_pools();
    editor.file_job.loaded_library = library;
    editor.file_job.result = (int32_t)code;
    MarkJobDone(editor);
}

} // namespace

void Editor::RetireOpenLibraryForLoad()
{
    ClearSelectionAndPreview();
    test_seams.close_graph(*this);
    file_job.library_loading.store(1);
    // The job frees the open library: nothing of the interface may reach it from here on.
    file_job.retiring_library = current_library;
    current_library = nullptr;
    if (preview_library == file_job.retiring_library) preview_library = nullptr;
}

// Kinds 1 and 4.
bool Editor::LoadLibraryJob(const char *path, uint8_t)
{
    LoadOnJobThread(*this, path, true);
    return true;
}

// Kind 5: into the Import Library window's library; the open library and its shapes stay.
bool Editor::LoadImportLibraryJob(const char *path, uint8_t)
{
    LoadOnJobThread(*this, path, false);
    return true;
}

// Kinds 2 and 3 on the job's thread: waits for the writer the main thread started (none for a
// save as whose dialog was cancelled). The library takes its new path at completion.
int32_t Editor::SaveLibraryJob(bool started)
{
    file_job.result = started ? WaitForSaveWriter() : file_job_result_cancelled;
    MarkJobDone(*this);
    return file_job.result;
}

//-----------------------------------------------------------------------------
// [SECTION] Start step
//-----------------------------------------------------------------------------

namespace {

// Ids set aside for the item states a load makes: more than a library can hold items.
constexpr uint64_t kLoadedItemStateIds = 1ull << 32;

// The job runs from here: its body ends it on the thread started now.
template <typename Body> void Launch(Editor &editor, Body body)
{
    editor.file_job.state.store(file_job_running);
    editor.file_job.thread = std::thread(std::move(body));
}

// Starts the body of the pending job on the job's thread. A thread that cannot be made throws:
// the program's fault path reports it.
void StartJobThread(Editor &editor)
{
    Editor *self = &editor;
    editor.file_job.fraction = kUnknownJobFraction;
    editor.file_job.started_ms = gmr_Milliseconds();
    switch (editor.file_job.kind) {
    case file_job_load_library:
    case file_job_load_recovery:
        // A recovery file that crashes the load is not tried again by the next start.
        if (editor.file_job.kind == file_job_load_recovery) MarkRecoveryAttempt(editor, editor.file_job.path);
        // The ids of the loaded library's item states: a block of their own.
        editor.file_job.loaded_item_state_id = editor.next_item_state_id;
        editor.next_item_state_id += kLoadedItemStateIds;
        Launch(editor, [self, path = editor.file_job.path] { self->LoadLibraryJob(path.c_str(), 1); });
        break;
    case file_job_load_import_library:
        Launch(editor, [self, path = editor.file_job.path] { self->LoadImportLibraryJob(path.c_str(), 1); });
        break;
    case file_job_save_library:
    case file_job_save_library_as: {
        // The writer starts here, on the main thread, on the library as it is now.
        const std::string path =
            editor.file_job.kind == file_job_save_library ? LibraryPath(editor.current_library) : editor.file_job.path;
        const bool started = editor.file_job.kind == file_job_save_library || path.size() >= kShortestPath;
        editor.file_job.save_was_modified = 0;
        // The job's thread is made first and waits for the writer: making a thread writes its
        // stack and its records, which after the fork would each copy a page on this thread.
        std::promise<void> writer_started;
        Launch(editor, [self, started, writer = writer_started.get_future()] {
            writer.wait();
            self->SaveLibraryJob(started);
        });
        if (started) editor.StartSaveWriter(path.c_str());
        writer_started.set_value();
        break;
    }
    case file_job_export_sprite_data:
        // The export empties and records on the preview stage until it completes.
        editor.BeginPreviewStageRecording();
        Launch(editor, [self] { self->ExportSpriteDataJob(); });
        break;
    default:
        break;
    }
}

// What a load lets go of once it has its file: the Import Library window's preview effect. A
// load into the open library lets go of nothing yet: its job first checks the file, and only a
// file that passed asks the main thread, between frames, to retire the open library
// (RetireOpenLibraryForLoad), so an unreadable file leaves the selection and playback as they were.
void PrepareLoad(Editor &editor)
{
    if (editor.file_job.kind == file_job_load_import_library) {
        editor.import_preview_effect = nullptr;
        // The import load rewrites the open library's GPU-graph indexes too.
        editor.file_job.library_loading.store(1);
    }
}

// A job without a file asks first; its thread starts with the answer ("" runs the body's
// no-file branch, so a cancel completes like any other job). A load lets go of nothing before a
// file is chosen: a cancel leaves the selection, the playing preview and the open library as they were.
void AskThenStart(Editor &editor, FileDialogRequest request)
{
    editor.OpenFileDialog(request, [](Editor &answered, const std::string &path) {
        answered.file_job.path = path;
        if (IsLoadKind(answered.file_job.kind) && path.size() >= kShortestPath) PrepareLoad(answered);
        StartJobThread(answered);
    });
}

FileDialogRequest SpriteDataDialog()
{
    FileDialogRequest request;
    request.save = true;
    request.title = kSpriteDataDialogTitle;
    request.patterns = {kSpriteDataDialogPattern};
    request.description = kDialogDescription;
    return request;
}

FileDialogRequest LoadDialog()
{
    FileDialogRequest request;
    request.title = kLoadDialogTitle;
    request.patterns = {"*.zip", "*.gmr"};
    request.description = kDialogDescription;
    request.more_filters = {{kRecoveryFilesDescription, {std::begin(kRecoveryFilePatterns), std::end(kRecoveryFilePatterns)}}};
    return request;
}

FileDialogRequest SaveDialog(Editor &editor)
{
    FileDialogRequest request;
    request.save = true;
    request.title = kSaveDialogTitle;
    const gmr_effect_library *library = editor.current_library;
    const bool named = library && library->file_name.size > 1;
    // A recovered library never saved is the user's work, not the editor's: not the user folder its
    // recovery file lies in.
    const bool recovered_unnamed = editor.library_recovered_unnamed && LibraryPath(library).empty();
    const std::string folder = recovered_unnamed ? editor.GetLastLibraryFolder() : editor.GetDialogFolder();
    request.default_path = folder + (named ? library->file_name.c_str() : kUntitledFileName);
    request.patterns = {"*.gmr"};
    request.description = kDialogDescription;
    return request;
}

// A Save of a recovered library whose file changed after the recovery file was written waits for
// the question's answer (AnswerReplaceNewerLibrary). False when the save may go ahead.
bool AskBeforeReplacingNewerLibrary(Editor &editor)
{
    const std::string library = LibraryPath(editor.current_library);
    if (editor.recovered_library.empty() || library != editor.recovered_library ||
        !LibraryChangedSinceCopy(library, editor.recovered_library_identity))
        return false;
    const std::string name = NameOfFile(library);
    std::vector<char> text(strlen(kReplaceNewerLibraryFormat) + name.size() + library.size() + 1);
    snprintf(text.data(), text.size(), kReplaceNewerLibraryFormat, name.c_str(), library.c_str());
    editor.replace_newer_library = ReplaceNewerLibraryQuestion{library, text.data(), true};
    return true;
}

bool CanStartJob(Editor &editor)
{
    return editor.file_job.Pending() && !editor.job_busy.load() && !ImGui::IsPopupOpen(kFilePopupName) &&
           !editor.FileDialogOpen() && !editor.file_job.thread.joinable() && !editor.autosave_thread.joinable() &&
           !editor.bake_thread.joinable();
}

void StartPendingJob(Editor &editor)
{
    editor.ui_thread_id = CurrentThreadId();
    editor.job_busy.store(1);
    const int32_t kind = editor.file_job.kind;
    const bool has_path = editor.file_job.path.size() >= kShortestPath;
    switch (kind) {
    case file_job_load_library:
    case file_job_load_recovery:
    case file_job_load_import_library:
        if (has_path) {
            PrepareLoad(editor);
            StartJobThread(editor);
        } else {
            AskThenStart(editor, LoadDialog());
        }
        break;
    case file_job_save_library:
        if (!AskBeforeReplacingNewerLibrary(editor)) StartJobThread(editor);
        break;
    case file_job_save_library_as:
        AskThenStart(editor, SaveDialog(editor));
        break;
    case file_job_export_sprite_data:
        editor.preview_paused = true;
        AskThenStart(editor, SpriteDataDialog());
        break;
    default:
        // A kind no body serves would keep every later request waiting.
        editor.file_job.state = file_job_idle;
        editor.file_job.kind = file_job_none;
        editor.job_busy.store(0);
        break;
    }
}

} // namespace

void AnswerReplaceNewerLibrary(Editor &editor, ReplaceNewerLibraryAnswer answer)
{
    if (!editor.replace_newer_library.pending) return;
    editor.replace_newer_library.pending = false;
    // The save the question holds, posted and not started.
    if (editor.file_job.state.load() != file_job_posted || editor.file_job.kind != file_job_save_library ||
        editor.file_job.thread.joinable())
        return;
    if (answer == replace_newer_library_replace) {
        StartJobThread(editor);
        return;
    }
    editor.file_job.kind = file_job_save_library_as;
    editor.file_job.message = kSavingAsMessage;
    if (answer == replace_newer_library_save_as) {
        AskThenStart(editor, SaveDialog(editor));
        return;
    }
    // Ended as a Save As whose dialog was cancelled ends: nothing written, the library still unsaved.
    editor.file_job.path.clear();
    StartJobThread(editor);
}

//-----------------------------------------------------------------------------
// [SECTION] Completion step
//-----------------------------------------------------------------------------

namespace {

// A library the user chose took the place of the open one: the work of the library it replaced was
// thrown away with it, and a later start does not bring it back. A start's own loads (the last
// library, or a library saved after its recovery file, which still offers it) keep the wish.
void ForgetReplacedLibraryRecovery(Editor &editor)
{
    if (!editor.file_job.at_start && editor.file_job.kind == file_job_load_library) ClearRecoveryWish(editor);
}

// The open library's place, once its shapes are in the preview's render set.
void PutLoadedLibraryInPlace(Editor &editor, gmr_effect_library *library, const std::string &path)
{
    // The job freed the old library before the load, which rebuilt the shared GPU-graph records.
    ReplaceOpenLibrary(editor, library);
    // A recovery file set aside and opened by hand is a recovery of its library too; its copies
    // go where that library's go, not over the file set aside.
    const bool set_aside = editor.file_job.kind == file_job_load_library && IsSetAsideRecoveryFile(path);
    std::string copies_beside = path;
    editor.open_library_copy.clear();
    editor.recovered_library.clear();
    editor.recovered_library_identity.clear();
    if (editor.file_job.kind == file_job_load_recovery || set_aside) {
        // A recovered library is the library it recovers (the record says which): Save writes that
        // file, and one never saved asks for a name. Its copies still go to the recovery file it
        // came from until it is saved.
        const std::string recovered = set_aside ? SetAsideCopyLibrary(editor, path) : RecoveredLibraryPath(editor, path);
        SetLibraryFile(library, recovered);
        library->has_file = recovered.empty() ? 0 : 1;
        if (set_aside) copies_beside = recovered.empty() ? editor.user_folder + kUnsavedRecoveryName : recovered;
        else editor.open_library_copy = path;
        editor.library_recovered_unnamed = recovered.empty();
        // What the library was when the copy was taken: a Save asks before it replaces newer work.
        if (!recovered.empty()) {
            editor.recovered_library = recovered;
            editor.recovered_library_identity = LibraryIdentityAtCopy(editor, path, recovered);
        }
    } else {
        SetLibraryFile(library, path);
    }
    if (editor.preset_stage) gmr_ClearStage(editor.preset_stage, false);
    editor.TakeLoadedItemStates();
    editor.EnsureItemStates(library);
    editor.ApplyAuthorNotes(library, editor.file_job.loaded_author_notes);
    editor.SetRecoveryFilePath(copies_beside.c_str());
    editor.preview_library = library;
    editor.preview_camera_index = 0;
}

// The new library gets its default shape from the new-library operation itself.
void PutNewEmptyLibraryInPlace(Editor &editor)
{
    ForgetReplacedLibraryRecovery(editor);
    editor.NewLibrary();
    // The refused library's graphs leave the shared GPU-graph records.
    gmr_RebuildGPUEmitterGraphs();
}

void PutImportLibraryInPlace(Editor &editor, gmr_effect_library *library, const std::string &path)
{
    if (gmr_IsObjectKind(editor.import_library, gmr_object_kind_effect_library)) {
        if (editor.preview_library == editor.import_library) editor.preview_library = nullptr;
        gmr_FreeLibrary(editor.import_library);
        gmr_RebuildGPUEmitterGraphs();
    }
    editor.import_library = library;
    editor.import_author_notes = std::move(editor.file_job.loaded_author_notes);
    SetLibraryFile(library, path);
    if (editor.preset_stage) gmr_ClearStage(editor.preset_stage, false);
}

// A load's outcome when nothing is put in place (no file chosen, or the file was refused); false.
bool CompleteLoad(Editor &editor, int32_t kind)
{
    gmr_effect_library *library = editor.file_job.loaded_library;
    editor.file_job.loaded_library = nullptr;
    editor.DiscardLoadedItemStates();
    // Whatever happens to the library, its notes are used once.
    struct ForgetNotes {
        AuthorNotesByPath &notes;
        ~ForgetNotes() { notes.clear(); }
    } forget{editor.file_job.loaded_author_notes};
    const uint32_t code = (uint32_t)editor.file_job.result;
    const ShapeTarget target = kind == file_job_load_import_library ? shape_target_import : shape_target_library;
    const std::string &path = editor.file_job.path;
    // A recovery that fails is told about by its fallback, which knows what it kept.
    const bool tell = kind != file_job_load_recovery;
    // At the editor's start the open library is the empty one it started with, named after the
    // file while that loads: a refused file leaves it unnamed, so that nothing is saved over it.
    const bool at_start = editor.file_job.at_start && target == shape_target_library;
    if (!library) {
        // No file chosen, or one that did not pass validation: what was open is open again.
        if (editor.file_job.retiring_library) {
            editor.current_library = editor.file_job.retiring_library;
            editor.file_job.retiring_library = nullptr;
            if (!editor.preview_library) editor.preview_library = editor.current_library;
        }
        if (at_start && editor.current_library) editor.current_library->file_path.assign("", 1);
        if (tell && code != 0 && code != (uint32_t)file_job_result_cancelled)
            ShowError(editor, LoadFailureText(path, code,
                                              at_start                        ? load_kept_start_library
                                              : target == shape_target_import ? load_kept_import_library
                                                                              : load_kept_open_library));
        return false;
    }
    if (!IsAcceptedLoad(code)) {
        if (tell)
            ShowError(editor, LoadFailureText(path, code,
                                              at_start                        ? load_kept_start_library
                                              : target == shape_target_import ? load_kept_import_library
                                                                              : load_kept_new_library,
                                              library));
        editor.DiscardDecodedShapes(target);
        gmr_FreeLibrary(library);
        // The open library's shapes went before the load: an empty library takes its place. The
        // import side keeps the library it had.
        if (target == shape_target_library) PutNewEmptyLibraryInPlace(editor);
        return false;
    }
    // An accepted library is put in place by the steps of its load's end; here only when its
    // shapes could not be prepared, which leaves it as a refused one does.
    editor.DiscardDecodedShapes(target);
    gmr_FreeLibrary(library);
    if (target == shape_target_library) PutNewEmptyLibraryInPlace(editor);
    return false;
}

// An accepted load begins its end: the library and its prepared shapes stay in the job's record
// until the steps put them in place. False for any other outcome.
bool BeginLoadFinish(Editor &editor, int32_t kind)
{
    gmr_effect_library *library = editor.file_job.loaded_library;
    const uint32_t code = (uint32_t)editor.file_job.result;
    if (!library || !IsAcceptedLoad(code) || !editor.file_job.loaded_shapes) return false;
    // An error still up spoke of the library this one replaces (a start left with a new, empty
    // library): it says nothing true of what is open now.
    if (kind != file_job_load_import_library) DismissErrorPopup(editor);
    // Lines the load could not read were left out: the user is told how many before working on.
    if (code & kAcceptedLoadBit) {
        ShowError(editor, DamagedLoadText(editor.file_job.path, gmr_GetLibraryDamagedLineCount(library),
                                          kind == file_job_load_import_library, gmr_GetLibraryDeepLineCount(library)));
        SetErrorPopupTitle(kPartlyOpenedTitle);
    }
    editor.file_job.state.store(file_job_attaching_shapes);
    return true;
}

// The loaded recovery is of a library never saved: it has no file to write the work into.
bool RecoveredUnnamed(const Editor &editor)
{
    return editor.library_recovered_unnamed && LibraryPath(editor.current_library).empty();
}

void PostCompletionMessages(Editor &editor, int32_t kind, int32_t result, bool loaded)
{
    const bool save_kind = kind == file_job_save_library || kind == file_job_save_library_as;
    if (save_kind && result == file_job_result_read_only) {
        ShowReadOnlyError(editor, kind == file_job_save_library ? LibraryPath(editor.current_library) : editor.file_job.path);
        editor.file_job.result = file_job_result_done;
    } else if ((save_kind || kind == file_job_export_sprite_data) && result != file_job_result_done &&
        result != file_job_result_cancelled) {
        ShowError(editor, kSaveFailedText);
        editor.file_job.result = file_job_result_done;
    } else if (save_kind && result == file_job_result_done) {
        editor.AddTimedNotification(kSavedMessageMs, kIconInfo, kSavedTitle, "%s", "");
    } else if (kind == file_job_export_sprite_data && result == file_job_result_done) {
        editor.AddTimedNotification(kSavedMessageMs, kIconInfo, kExportedTitle, "%s", "");
    } else if (kind == file_job_load_recovery && !loaded) {
        editor.AddTimedNotification(kRecoveryFailedMs, kIconInfo, kRecoveryFailedTitle, "%s", kRecoveryFailedText);
    } else if (kind == file_job_load_recovery && editor.crash_notice_pending && !CrashReportPacking()) {
        editor.crash_notice_pending = 0;
        Notification *notice = editor.AddTimedNotification(
            kCrashRecoveredMs, kIconBug, kCrashRecoveredTitle,
            RecoveredUnnamed(editor) ? kCrashRecoveredUnnamedFormat : kCrashRecoveredFormat,
            editor.crash_report_name.c_str(), kSupportAddress, editor.crash_zip_written ? "" : kCrashReportTextNote);
        if (notice) notice->show_crash_folder = true;
    } else if (kind == file_job_load_recovery) {
        // A crash report still being packed is announced on its own once it is done.
        editor.AddTimedNotification(kRecoveredMs, kIconInfo, kRecoveredTitle, "%s",
                                    RecoveredUnnamed(editor) ? kRecoveredUnnamedText : kRecoveredText);
    }
    if (editor.file_job.old_version_notice) {
        editor.AddTimedNotification(kOldVersionMs, kIconInfo, kOldVersionTitle, "%s", kOldVersionText);
        editor.file_job.old_version_notice = 0;
    }
}

// The library whose work a recovery file held, or whatever a start opens anyway. "" when there is
// none to open.
std::string RecoveryFallbackPath(Editor &editor, const std::string &recovery_path)
{
    const std::string own = RecoveredLibraryPath(editor, recovery_path);
    std::error_code error;
    if (!own.empty() && std::filesystem::is_regular_file(own, error)) return own;
    const std::string last = LastLibraryFile(editor, recovery_path);
    const gmr_data_entry *open_last = editor.settings.get_by_name("load_last_file");
    return open_last && open_last->bool_value ? last : "";
}

// A recovery file that could not be read leaves the user no less than a start without it: the
// file is set aside beside itself (a later start does not try it again, and nothing overwrites
// it), the library it belonged to is opened as it was last saved, and the error says both.
void FallBackFromRecovery(Editor &editor, std::string recovery_path, uint32_t bits, bool open_library_kept)
{
    std::string kept;
    bool moved = true;
    std::error_code error;
    if (std::filesystem::exists(recovery_path, error)) {
        const std::string aside = SetFileAside(recovery_path);
        moved = !aside.empty();
        kept = moved ? Fill(kRecoverySetAsideFormat, NameOfFile(aside)) : kRecoveryNotSetAsideWords;
    }
    // Before the record goes: it names the library to open instead.
    const std::string fallback = RecoveryFallbackPath(editor, recovery_path);
    if (moved) {
        // Nothing to recover any more: the settings stop asking for it.
        gmr_SetDataEntryBool(&editor.settings, "try_autorecover", false);
        StoreRecoveryRecord(editor, {});
    }
    if (!kept.empty()) kept += "\n";
    if (fallback.empty()) {
        kept += kRecoveryNoFallbackWords;
        kept += '\n';
        kept += editor.file_job.at_start ? kKeptStartLibrary
                : open_library_kept        ? kRecoveryKeptOpenWords
                                           : kKeptNewLibrary;
    } else {
        kept += Fill(kRecoveryFallbackFormat, NameOfFile(fallback));
    }
    ShowError(editor, LoadFailureText(recovery_path, bits, kept));
    if (fallback.empty()) return;
    // Posted as a start posts its load (and a start's fallback is still one): the completed job
    // left the request fields free.
    if (editor.current_library) editor.current_library->file_path.assign(fallback.c_str(), fallback.size() + 1);
    editor.file_job.state = file_job_posted;
    editor.file_job.kind = file_job_load_library;
    editor.file_job.path = fallback;
    editor.file_job.message = kLoadingLibraryMessage;
}

// The newer library's load ended: once it is open the popup offers the recovery file; a library
// that could not be opened leaves the recovery file to be opened as the start would have.
void EndNewerLibraryLoad(Editor &editor, bool loaded)
{
    NewerLibraryNotice &notice = editor.newer_library;
    notice.loading = false;
    if (loaded) {
        notice.pending = true;
        return;
    }
    if (editor.file_job.Pending()) return;
    editor.file_job.state = file_job_posted;
    editor.file_job.kind = file_job_load_recovery;
    editor.file_job.path = notice.recovery;
    editor.file_job.message = kRecoveringMessage;
}

// A save wrote the open library's work into its file: from now on its copies go beside that file.
// The copy that held the work until now (the one it was recovered from, or the last this editor
// wrote beside the file it had before a Save As) is removed, and the record that named it goes, so
// that no later start or open takes it for a copy of the library its name points at. Only a save
// that is done gets here: until then the copy stays, and the work with it.
void MoveCopiesBesideSavedLibrary(Editor &editor)
{
    const std::string before = editor.recovery_file_path.c_str();
    editor.SetRecoveryFilePath(LibraryPath(editor.current_library).c_str());
    const std::string copy = std::move(editor.open_library_copy);
    editor.open_library_copy.clear();
    // A copy of some other library's (one whose work was set aside, or a new library's) stays.
    if (copy.empty() || copy != before || copy == editor.recovery_file_path.c_str()) return;
    std::error_code error;
    if (!std::filesystem::remove(copy, error) && error) {
        fprintf(stderr, "GmrEditor: the library was saved but its old recovery file \"%s\" could not be removed: %s\n",
                copy.c_str(), error.message().c_str());
        return;
    }
    if (editor.user_folder_shared || RecordedRecovery(editor).file != copy) return;
    StoreRecoveryRecord(editor, {});
    if (!editor.config_path.empty()) gmr_SaveSettingsFile(&editor.settings, editor.config_path.c_str());
}

// A save's outcome on the library. The writer started with the library marked unmodified: an edit
// made while it wrote has marked it again, and a failed save gives back the mark it had.
void CompleteSave(Editor &editor, int32_t kind, bool done)
{
    gmr_effect_library *library = editor.current_library;
    if (!done) {
        if (editor.file_job.save_was_modified) library->modified = 1;
        return;
    }
    {
        StageEditGuard guard(editor.preview_stage);
        FillLibraryAnimationDefaults(library);
    }
    library->has_file = 1;
    if (kind == file_job_save_library_as) {
        const std::string &path = editor.file_job.path;
        library->file_path.assign(path.c_str(), path.size() + 1);
        library->file_name = FileNameFromPath(path.c_str());
    }
    // The saved file is newer than any recovery file: a crash from here on needs none, and the
    // next change is copied whatever the last autosave held.
    editor.autosave_fingerprint = 0;
    ClearRecoveryWish(editor);
    editor.recovered_library.clear();
    editor.recovered_library_identity.clear();
    MoveCopiesBesideSavedLibrary(editor);
}

// The job's record back at rest: the interface may reach the library again and a new job may start.
void ReleaseJob(Editor &editor)
{
    editor.file_job.library_loading.store(0);
    editor.file_job.state = file_job_idle;
    editor.job_busy.store(0);
    editor.autosave_timer = (uint32_t)gmr_Milliseconds();
}

// What follows every job's outcome: the job's effects on the interface, the recent files and the
// messages, and the job fields emptied.
void ReportJob(Editor &editor, bool loaded, bool open_library_kept)
{
    const int32_t kind = editor.file_job.kind;
    const int32_t result = editor.file_job.result;
    const bool done = IsLoadKind(kind) ? loaded : result == file_job_result_done;
    const bool save_kind = kind == file_job_save_library || kind == file_job_save_library_as;
    if (kind == file_job_export_sprite_data) {
        editor.preview_paused = false;
        editor.EndPreviewStageRecording();
        if (editor.export_nothing_marked) {
            editor.export_nothing_marked = false;
            editor.AddNotification(kIconInfo, kExportErrorTitle, "%s", kNothingToExportText);
        }
    }
    if (kind == file_job_load_import_library) editor.focus_import_window = true;
    editor.gpu_graph_upload_flags[0] = editor.gpu_graph_upload_flags[1] = 1;
    if (save_kind && editor.current_library) CompleteSave(editor, kind, done);
    // A recovered library holds work no library file has: it counts as unsaved until it is saved,
    // or until the user answers No to saving it.
    const bool recovered = kind == file_job_load_recovery ||
                           (kind == file_job_load_library && IsSetAsideRecoveryFile(editor.file_job.path));
    if (recovered && loaded && editor.current_library) editor.current_library->modified = 1;
    if (kind >= file_job_load_library && kind <= file_job_load_recovery) editor.UpdateLibraryTabTitle();
    if (done && kind != file_job_save_library && kind != file_job_load_import_library && kind != file_job_export_sprite_data &&
        !LibraryPath(editor.current_library).empty())
        editor.AddRecentFile(LibraryPath(editor.current_library).c_str());
    // After the recent files: the settings written with the dropped wish name the new library.
    if (loaded) ForgetReplacedLibraryRecovery(editor);

    editor.file_job.last_kind = kind;
    editor.file_job.last_result = result;
    editor.file_job.completed += 1;
    PostCompletionMessages(editor, kind, result, loaded);
    // The recovery load has ended, whatever its outcome: a start finds no unfinished attempt.
    if (kind == file_job_load_recovery) EndRecoveryAttempt(editor);
    editor.file_job.result = file_job_result_done;
    editor.file_job.kind = file_job_none;
    if (kind == file_job_load_recovery && !loaded && result != file_job_result_cancelled)
        FallBackFromRecovery(editor, editor.file_job.path, (uint32_t)result, open_library_kept);
    if (kind == file_job_load_library && editor.newer_library.loading) EndNewerLibraryLoad(editor, loaded);
    // A start's mark ends with its job, unless the job posted its fallback, which is still the start's.
    if (!editor.file_job.Pending()) editor.file_job.at_start = false;
}

void CompleteJob(Editor &editor)
{
    editor.file_job.thread.join();
    // An accepted load goes on over the next frames (StepLoadFinish).
    if (IsLoadKind(editor.file_job.kind) && BeginLoadFinish(editor, editor.file_job.kind)) return;
    ReleaseJob(editor);
    // A file refused by its check never took the open library's place.
    const bool open_library_kept = editor.current_library != nullptr;
    const bool loaded = IsLoadKind(editor.file_job.kind) && CompleteLoad(editor, editor.file_job.kind);
    ReportJob(editor, loaded, open_library_kept);
}

// One step of an accepted load's end. Each is bounded so that no frame holds the interface for
// long: the shapes upload a staging buffer's worth of rows a frame. Until the last step the job's
// record (with `library_loading`) and the "File" popup stay as the job left them, so nothing of
// the interface reaches the library, requests wait, and the render sets draw what they drew before.
void StepLoadFinish(Editor &editor)
{
    gmr_effect_library *library = editor.file_job.loaded_library ? editor.file_job.loaded_library : editor.current_library;
    const bool import = editor.file_job.kind == file_job_load_import_library;
    switch (editor.file_job.state.load()) {
    case file_job_attaching_shapes:
        if (!editor.StepShapeAttach(editor.file_job.loaded_shapes)) return;
        FreeShapeAttach(editor.file_job.loaded_shapes);
        editor.file_job.loaded_shapes = nullptr;
        if (import) {
            // The old import library's records pointed into the collection just replaced.
            PutImportLibraryInPlace(editor, library, editor.file_job.path);
            break;
        }
        // The old library's item states go in a frame of their own: a long history takes a while.
        editor.ClearAllItemStates();
        editor.file_job.state.store(file_job_placing_library);
        return;
    case file_job_placing_library:
        // The open library from here on: no longer the job's to free (below).
        PutLoadedLibraryInPlace(editor, library, editor.file_job.path);
        break;
    default:
        return;
    }
    editor.file_job.loaded_library = nullptr;
    editor.file_job.loaded_author_notes.clear();
    ReleaseJob(editor);
    ReportJob(editor, true, true);
}

} // namespace

namespace {

// The file's last modification, or false when it cannot be looked at.
bool ModifiedAt(const std::string &path, timespec *when)
{
    struct stat status;
    if (stat(path.c_str(), &status) != 0) return false;
    *when = status.st_mtim;
    return true;
}

std::string FileTimeText(const timespec &when)
{
    struct tm local;
    char text[64];
    const time_t seconds = when.tv_sec;
    if (!localtime_r(&seconds, &local) || strftime(text, sizeof(text), kFileTimeFormat, &local) == 0) return "?";
    return text;
}

} // namespace

bool PostNewerLibraryLoad(Editor &editor, const std::string &recovery_path)
{
    // Written after: a save that finished once the last autosave had been taken. What happened to
    // the file decides, not its time, which a coarse file system or a clock set back can tie or turn.
    std::string library;
    if (!LibraryChangedSinceAutosave(editor, recovery_path, &library)) return false;
    timespec library_time{}, recovery_time{};
    if (!ModifiedAt(library, &library_time) || !ModifiedAt(recovery_path, &recovery_time)) return false;
    const std::string library_name = NameOfFile(library), recovery_name = NameOfFile(recovery_path);
    const std::string library_when = FileTimeText(library_time), recovery_when = FileTimeText(recovery_time);
    std::vector<char> text(strlen(kNewerLibraryFormat) + 2 * (library.size() + recovery_path.size()) + 128);
    snprintf(text.data(), text.size(), kNewerLibraryFormat, library_name.c_str(), library_when.c_str(),
             recovery_name.c_str(), recovery_when.c_str(), library.c_str(), recovery_path.c_str());
    editor.newer_library = NewerLibraryNotice{library, recovery_path, text.data(), true, false};
    if (editor.current_library) editor.current_library->file_path.assign(library.c_str(), library.size() + 1);
    PostStartLoad(editor, file_job_load_library, library, kLoadingLibraryMessage);
    return true;
}

void PostStartLoad(Editor &editor, int32_t kind, const std::string &path, const char *message)
{
    editor.file_job.state = file_job_posted;
    editor.file_job.kind = kind;
    editor.file_job.path = path;
    editor.file_job.message = message;
    editor.file_job.at_start = true;
}

//-----------------------------------------------------------------------------
// [SECTION] The "File" popup
//-----------------------------------------------------------------------------

namespace {

// Once a job has run for a second: a bar with how far it has come, or while it cannot say, how
// long it has run.
void DrawJobProgress(Editor &editor)
{
    // A load's end goes on showing where its job's thread left the bar.
    if (!editor.file_job.thread.joinable() && !editor.file_job.Finishing()) return;
    const uint64_t elapsed = gmr_Milliseconds() - editor.file_job.started_ms;
    if (elapsed < kShowJobProgressAfterMs) return;
    const uint32_t fraction = editor.file_job.fraction.load(std::memory_order_relaxed);
    if (fraction == kUnknownJobFraction) {
        ImGui::Text("%.0f s", (double)elapsed / 1000.0);
        return;
    }
    char overlay[32];
    snprintf(overlay, sizeof(overlay), "%u%%", (unsigned)((uint64_t)fraction * 100u / 65536u));
    ImGui::ProgressBar((float)fraction / 65536.0f, ImVec2(ImGui::GetFontSize() * 16.0f, 0.0f), overlay);
}

} // namespace

void Editor::UpdateFileJobs()
{
    bool started_now = false;
    if (CanStartJob(*this)) {
        StartPendingJob(*this);
        started_now = file_job.thread.joinable();
    }
    if (file_job.thread.joinable() && JobDone(*this)) CompleteJob(*this);
    else if (file_job.Finishing()) StepLoadFinish(*this);

    // The popup opens once the job's thread runs, so that a job's dialog comes first, and not in
    // the frame the thread started: Dear ImGui 1.86 fails an assertion on a window that first
    // appears after an open modal in the same frame (the windows of a start-up's first frame).
    if (file_job.Pending() && file_job.thread.joinable() && !started_now && !ImGui::IsPopupOpen(kFilePopupName)) {
        ImGui::OpenPopup(kFilePopupName);
        const ImVec2 display = ImGui::GetIO().DisplaySize;
        ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    }
    if (ImGui::BeginPopupModal(kFilePopupName, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        ImGui::TextUnformatted(file_job.message.c_str());
        gmr_str256 progress;
        {
            std::lock_guard<std::mutex> guard(file_job.progress_lock);
            if (!file_job.Pending()) file_job.progress = gmr_str256{};
            progress = file_job.progress;
        }
        if (progress.size > 1) ImGui::TextUnformatted(progress.c_str());
        DrawJobProgress(*this);
        if (!file_job.Pending()) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
}

} // namespace gmr_editor

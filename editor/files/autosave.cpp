// Autosave and recovery: the recovery file's path, the per-frame autosave step, the clean close
// that clears the recovery wish, and the start-up sweep of temporaries a killed autosave left.
//
// Index
//   [SECTION] Recovery file path
//   [SECTION] Per-frame autosave step
//   [SECTION] Clean close and leftovers

#include "editor/files/autosave.h"

#include <dirent.h>
#include <errno.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>

#include "editor/shell/editor.h"
#include "editor/files/folders.h"
#include "editor/files/recovery.h"
#include "editor/files/user_folder_lock.h"
#include "editor_icons.h"

namespace gmr_editor {

AutosaveStages autosave_stages = {
    [](Editor &editor, AutosaveSnapshot *snapshot) { return editor.PrepareAutosave(snapshot); },
    [](Editor &editor, AutosaveSnapshot *snapshot) { return editor.AutosaveJob(snapshot); },
};

//-----------------------------------------------------------------------------
// [SECTION] Recovery file path
//-----------------------------------------------------------------------------

// Room to build the recovery path of any path the system gives before judging whether it fits
// `recovery_file_path`; a longer one is too long whatever its extension.
using WidePath = gmr_fixed_string<4096>;
static constexpr size_t kLongestJudgedPath = 4000;

void Editor::SetRecoveryFilePath(const char *path)
{
    const char *given = path ? path : "";
    const size_t length = strlen(given);
    recovery_path_too_long = 0;
    WidePath candidate;
    bool named = false;
    if (length <= kLongestJudgedPath) {
        candidate.set(given);
        named = candidate.set_extension(RecoveryExtensionOf(*this).c_str());
    }
    if (length > kLongestJudgedPath || (named && candidate.length() > gmr_str256::max_length)) {
        // Cutting the path would write the copy somewhere else than beside the library; such a
        // library is not autosaved, and the user is told once when its first copy falls due.
        recovery_file_path.set("");
        recovery_path_too_long = 1;
        recovery_folder_writable = IsFileFolderWritable(given) ? 1 : 0;
        return;
    }
    if (!named) {
        // No file name to give the extension: nothing sensible to write to.
        recovery_file_path.set("");
        recovery_folder_writable = 0;
        return;
    }
    recovery_file_path.set(candidate.c_str());
    recovery_folder_writable = IsFileFolderWritable(recovery_file_path.c_str()) ? 1 : 0;
}

//-----------------------------------------------------------------------------
// [SECTION] Per-frame autosave step
//-----------------------------------------------------------------------------

namespace {

// Where the running autosave writes, with the library it copies and that library file's identity
// when it started: recorded as the recovery to offer when it succeeds, even if the recovery path
// changed meanwhile.
RecoveryRecord autosave_record;

bool HasTopLevelEntries(const Editor &editor) { return editor.current_library && editor.current_library->effects.size() > 0; }

bool WorkingFromRecoveryFile(const Editor &editor)
{
    const gmr_stream &path = editor.current_library->file_path;
    if (!path.data || path.size == 0) return false;
    return strcmp(GetFileExtension(path.data).c_str(), kRecoveryExtension) == 0;
}

void ReportAutosave(Editor &editor, int32_t result)
{
    // The recovery file already holds the library as it is: nothing new to record.
    if (result == file_job_result_unchanged) return;
    // The copy now holds the open library's work.
    if (result == file_job_result_done) editor.open_library_copy = autosave_record.file;
    if (result == file_job_result_no_disk_space) {
        editor.AddTimedNotification(kAutosaveMessageExtraMs, kIconWarning, kAutosaveWarningTitle, "%s",
                                    kRecoveryNoDiskSpaceText);
    } else if (result != file_job_result_done) {
        editor.AddTimedNotification(kAutosaveMessageExtraMs, kIconWarning, kAutosaveWarningTitle, "%s",
                                    kRecoveryNotSavedText);
    } else if (editor.user_folder_shared) {
        // The folder's owner keeps "config.cfg"; this editor's flag is a file of its own.
        if (!WriteSharedRecoveryFlag(editor, autosave_record))
            fprintf(stderr, "GmrEditor: the recovery file was saved but \"%s\" could not be written\n",
                    SharedRecoveryFlagPath(editor).c_str());
    } else {
        gmr_SetDataEntryBool(&editor.settings, "try_autorecover", true);
        StoreRecoveryRecord(editor, autosave_record);
        if (!gmr_SaveSettingsFile(&editor.settings, editor.config_path.c_str()))
            fprintf(stderr, "GmrEditor: the recovery file was saved but \"%s\" could not be written\n",
                    editor.config_path.c_str());
    }
}

// The snapshot (the writer process started on a copy of the library) is taken here on the main
// thread and handed to the thread, which waits for the writer and owns the snapshot from then on.
void StartAutosave(Editor &editor)
{
    auto snapshot = std::make_unique<AutosaveSnapshot>();
    if (!autosave_stages.prepare(editor, snapshot.get())) return;
    autosave_record = RecordForAutosave(editor, snapshot->path);
    editor.autosave_result = file_job_result_done;
    editor.autosave_done.store(0);
    editor.autosave_running = 1;
    int32_t (*write)(Editor &, AutosaveSnapshot *) = autosave_stages.write;
    try {
        editor.autosave_thread = std::thread([&editor, write, taken = std::move(snapshot)]() mutable {
            const int32_t result = write(editor, taken.get());
            taken.reset();
            editor.autosave_result = result;
            editor.autosave_done.store(1);
        });
    } catch (const std::system_error &) {
        editor.autosave_running = 0;
        ReportAutosave(editor, file_job_result_failed);
    }
}

} // namespace

void UpdateAutosaveAt(Editor &editor, uint32_t now_ms)
{
    if (editor.job_busy.load()) return;
    if (editor.file_job.thread.joinable() || editor.bake_thread.joinable()) {
        editor.autosave_timer = now_ms;
        return;
    }
    if (editor.recovery_folder_writable && (uint32_t)(now_ms - editor.autosave_timer) > kAutosaveIntervalMs &&
        !editor.autosave_running) {
        if (HasTopLevelEntries(editor)) {
            if (editor.recovery_path_too_long) {
                if (editor.recovery_path_too_long == 1)
                    editor.AddNotification(kIconWarning, kAutosaveWarningTitle, "%s", kRecoveryPathTooLongText);
                editor.recovery_path_too_long = 2;
            } else {
                if (WorkingFromRecoveryFile(editor))
                    editor.AddNotification(kIconWarning, kAutosaveWarningTitle, "%s", kWorkingFromRecoveryFileText);
                StartAutosave(editor);
            }
        }
        editor.autosave_timer = now_ms;
    }
    if (editor.autosave_done.load() && editor.autosave_thread.joinable()) {
        editor.autosave_thread.join();
        editor.autosave_done.store(0);
        editor.autosave_running = 0;
        ReportAutosave(editor, editor.autosave_result);
        editor.autosave_result = file_job_result_done;
    }
}

void Editor::UpdateAutosave() { UpdateAutosaveAt(*this, (uint32_t)gmr_Milliseconds()); }

//-----------------------------------------------------------------------------
// [SECTION] Clean close and leftovers
//-----------------------------------------------------------------------------

void ClearRecoveryWish(Editor &editor)
{
    if (editor.user_folder_shared) {
        unlink(SharedRecoveryFlagPath(editor).c_str());
        return;
    }
    const gmr_data_entry *wish = editor.settings.get_by_name("try_autorecover");
    if (!wish || !wish->bool_value) return;
    gmr_SetDataEntryBool(&editor.settings, "try_autorecover", false);
    if (!editor.config_path.empty()) gmr_SaveSettingsFile(&editor.settings, editor.config_path.c_str());
}

// The process id of "<pid>-<n>", or 0 when the text has another form.
static pid_t TemporaryOwner(const char *text)
{
    const char *dash = strchr(text, '-');
    if (!dash || dash == text || !dash[1]) return 0;
    for (const char *c = text; *c; ++c)
        if (c != dash && (*c < '0' || *c > '9')) return 0;
    const long pid = strtol(text, nullptr, 10);
    return pid > 0 && pid <= 0x7FFFFFFF ? (pid_t)pid : 0;
}

bool ProcessIsGone(pid_t pid)
{
    if (pid == getpid()) return false;
    // EPERM: it exists, under another user.
    return kill(pid, 0) != 0 && errno == ESRCH;
}

uint32_t RemoveRecoveryLeftovers(const std::string &target)
{
    if (target.empty()) return 0;
    const std::string parent = ParentFolder(target.c_str());
    const std::string folder = parent.empty() ? std::string(".") : parent;
    const std::string prefix = std::string(FileNameFromPath(target.c_str()).c_str()) + ".tmp-";
    DIR *dir = opendir(folder.c_str());
    if (!dir) return 0;
    uint32_t removed = 0;
    while (const dirent *entry = readdir(dir)) {
        if (strncmp(entry->d_name, prefix.c_str(), prefix.size()) != 0) continue;
        const pid_t owner = TemporaryOwner(entry->d_name + prefix.size());
        if (owner == 0 || !ProcessIsGone(owner)) continue;
        const std::string path = folder + (folder.back() == '/' ? "" : "/") + entry->d_name;
        struct stat status;
        if (lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
        if (unlink(path.c_str()) == 0) ++removed;
    }
    closedir(dir);
    return removed;
}

void RemoveStartupRecoveryLeftovers(Editor &editor)
{
    const gmr_data_entry *recorded = editor.settings.get_by_name("autorecovery_file");
    if (recorded && recorded->type == gmr_data_type_string) RemoveRecoveryLeftovers(recorded->string_value.c_str());
    RemoveRecoveryLeftovers(editor.user_folder + kUnsavedRecoveryName + "." + kRecoveryExtension);
}

} // namespace gmr_editor

// The user folder's lock and what an editor that shares the folder keeps apart (see the header).
//
// Index
//   [SECTION] The lock
//   [SECTION] Settings and recovery flags

#include "editor/files/user_folder_lock.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "editor/files/autosave.h"
#include "editor/files/own_files.h"
#include "editor/files/recovery.h"
#include "editor/shell/editor.h"

namespace gmr_editor {

//-----------------------------------------------------------------------------
// [SECTION] The lock
//-----------------------------------------------------------------------------

namespace {

// The lock file, opened without following a link or waiting on a FIFO; -1 when what stands there
// is not a file of the editor's own (a link, a FIFO, a folder, a device, or a file with other
// names, such as a hard link to a library), or when none can be made.
int OpenLockFile(const std::string &path, bool *odd)
{
    *odd = false;
    const int file = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    if (file < 0) {
        *odd = !OddOwnFileKind(path).empty();
        return -1;
    }
    struct stat status;
    if (fstat(file, &status) == 0 && S_ISREG(status.st_mode) && status.st_nlink == 1) return file;
    close(file);
    *odd = true;
    return -1;
}

} // namespace

bool LockUserFolder(Editor &editor)
{
    editor.user_folder_shared = false;
    const std::string path = editor.user_folder + kUserFolderLockName;
    bool odd = false;
    int file = OpenLockFile(path, &odd);
    if (odd) {
        // Whatever stands there is kept as it was, beside itself; the lock is a file of its own.
        std::string kind = OddOwnFileKind(path);
        if (kind.empty()) kind = "a file with other names";
        const std::string aside = SetFileAside(path);
        if (!aside.empty()) file = OpenLockFile(path, &odd);
        NoteOwnFileRefusal(editor, "\"" + path + "\" was " + kind + ", not the editor's own lock file, so " +
                                       (aside.empty() ? std::string("it could not be kept aside and was not used.")
                                                      : "it was kept as \"" + aside + "\" and not written."));
    }
    // A folder that cannot hold the lock file cannot hold another editor's recovery state either.
    if (file < 0) return true;
    if (flock(file, LOCK_EX | LOCK_NB) != 0) {
        editor.user_folder_shared = errno == EWOULDBLOCK;
        close(file);
        return !editor.user_folder_shared;
    }
    // The holder's process number, for a person who looks; the lock is what counts.
    if (ftruncate(file, 0) == 0) dprintf(file, "%ld\n", (long)getpid());
    editor.user_folder_lock = file;
    return true;
}

void UnlockUserFolder(Editor &editor)
{
    if (editor.user_folder_lock >= 0) close(editor.user_folder_lock);
    editor.user_folder_lock = -1;
}

//-----------------------------------------------------------------------------
// [SECTION] Settings and recovery flags
//-----------------------------------------------------------------------------

std::string RecoveryExtensionOf(const Editor &editor)
{
    if (!editor.user_folder_shared) return kRecoveryExtension;
    return std::to_string((long)getpid()) + "." + kRecoveryExtension;
}

std::string SharedRecoveryFlagPath(const Editor &editor)
{
    return editor.user_folder + kSharedRecoveryFlagPrefix + std::to_string((long)getpid()) + kSharedRecoveryFlagSuffix;
}

bool WriteSharedRecoveryFlag(const Editor &editor, const RecoveryRecord &record)
{
    const std::string line = std::string("autorecovery_file=") + record.file + "\n" + kRecoveryLibraryKey + "=" +
                             record.library + "\n" + kRecoveryIdentityKey + "=" + record.identity + "\n";
    return WriteOwnFile(SharedRecoveryFlagPath(editor), line, true);
}

namespace {

// The process number of "recovery-<pid>.cfg", or 0 for any other name.
pid_t FlagOwner(const char *name)
{
    const size_t prefix = strlen(kSharedRecoveryFlagPrefix), suffix = strlen(kSharedRecoveryFlagSuffix);
    const size_t length = strlen(name);
    if (length <= prefix + suffix || strncmp(name, kSharedRecoveryFlagPrefix, prefix) != 0 ||
        strcmp(name + length - suffix, kSharedRecoveryFlagSuffix) != 0)
        return 0;
    long pid = 0;
    for (size_t i = prefix; i < length - suffix; ++i) {
        if (name[i] < '0' || name[i] > '9' || pid > 0x7FFFFFF) return 0;
        pid = pid * 10 + (name[i] - '0');
    }
    return (pid_t)pid;
}

// A flag names three paths and an identity: anything larger is no flag of an editor's.
constexpr size_t kLargestRecoveryFlag = 16384;

// The value of the line "<key>=..." in a flag's text; "" when it has none.
std::string FlagLine(const std::string &text, const std::string &key)
{
    const std::string start = key + "=";
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find_first_of("\r\n", at);
        const size_t stop = end == std::string::npos ? text.size() : end;
        if (text.compare(at, start.size(), start) == 0) return text.substr(at + start.size(), stop - at - start.size());
        at = stop + 1;
    }
    return {};
}

// The recovery a flag names (its file "" when it names none). The first line is the file; the
// library and its identity follow when the editor recorded them.
RecoveryRecord FlaggedRecovery(const std::string &path)
{
    // Only a regular file is read, and only as much as a flag holds.
    const std::string text = ReadOwnFile(path, kLargestRecoveryFlag).text;
    if (text.rfind("autorecovery_file=", 0) != 0) return {};
    return {FlagLine(text, "autorecovery_file"), FlagLine(text, kRecoveryLibraryKey), FlagLine(text, kRecoveryIdentityKey)};
}

// One flag of an editor that has gone becomes this editor's own: "config.cfg" records it at the
// next settings write, and the start-up recovery loads it. The others wait for later starts.
void AdoptRecoveryOfGoneEditor(Editor &editor)
{
    const gmr_data_entry *wish = editor.settings.get_by_name("try_autorecover");
    if (wish && wish->bool_value) return;
    DIR *folder = opendir(editor.user_folder.c_str());
    if (!folder) return;
    while (const dirent *entry = readdir(folder)) {
        const pid_t owner = FlagOwner(entry->d_name);
        if (owner == 0 || !ProcessIsGone(owner)) continue;
        const std::string path = editor.user_folder + entry->d_name;
        const RecoveryRecord recovery = FlaggedRecovery(path);
        if (!recovery.file.empty() && !gmr_SetDataEntryString(&editor.settings, "autorecovery_file", recovery.file.c_str()))
            continue;
        unlink(path.c_str());
        if (recovery.file.empty()) continue;
        StoreRecoveryRecord(editor, recovery);
        gmr_SetDataEntryBool(&editor.settings, "try_autorecover", true);
        // Its recovery files carry its process number: the one that tells them from others.
        editor.recovery_owner_pid = owner;
        break;
    }
    closedir(folder);
}

} // namespace

void SettleUserFolderSettings(Editor &editor)
{
    if (!editor.user_folder_shared) {
        AdoptRecoveryOfGoneEditor(editor);
        return;
    }
    // The owner's recovery state is the owner's: this editor neither recovers nor clears it.
    gmr_SetDataEntryBool(&editor.settings, "try_autorecover", false);
    StoreRecoveryRecord(editor, {});
    editor.config_path.clear();
}

} // namespace gmr_editor

// Which library a recovery file recovers, the start's choice between them, and the marker of a
// recovery load (see the header).
//
// Index
//   [SECTION] Identities and names
//   [SECTION] The record of an autosave
//   [SECTION] A recovery load that never ended

#include "editor/files/recovery.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "editor/files/autosave.h"
#include "editor/files/file_jobs.h"
#include "editor/files/own_files.h"
#include "editor/files/settings.h"
#include "editor/shell/editor.h"
#include "editor/shell/main_menu.h"
#include "editor/shell/test_seams.h"
#include "editor/ui/notifications.h"
#include "editor_icons.h"

namespace gmr_editor {

//-----------------------------------------------------------------------------
// [SECTION] Identities and names
//-----------------------------------------------------------------------------

std::string FileIdentity(const std::string &path)
{
    struct stat status;
    if (path.empty() || stat(path.c_str(), &status) != 0) return "";
    char text[128];
    snprintf(text, sizeof(text), "%" PRIu64 ":%" PRIu64 ":%" PRId64 ":%" PRId64 ".%09ld", (uint64_t)status.st_dev,
             (uint64_t)status.st_ino, (int64_t)status.st_size, (int64_t)status.st_mtim.tv_sec, status.st_mtim.tv_nsec);
    return text;
}

namespace {

// Kinds of file system the system's header does not name.
constexpr unsigned long kJfsMagic = 0x3153464Aul;
constexpr unsigned long kZfsMagic = 0x2FC12FC1ul;
constexpr unsigned long kBcachefsMagic = 0xCA451A4Eul;

// The device, the inode and the rest ("<size>:<time>") of an identity; false for another form.
bool SplitIdentity(const std::string &identity, std::string *device, std::string *inode, std::string *rest)
{
    const size_t first = identity.find(':');
    const size_t second = first == std::string::npos ? first : identity.find(':', first + 1);
    if (second == std::string::npos) return false;
    *device = identity.substr(0, first);
    *inode = identity.substr(first + 1, second - first - 1);
    *rest = identity.substr(second + 1);
    return true;
}

} // namespace

long FileSystemType(const char *path)
{
    struct statfs status;
    return path && statfs(path, &status) == 0 ? (long)status.f_type : 0;
}

bool KeepsInodeNumbers(long file_system_type)
{
    // The file systems that store a file's inode number on the disk with the file. FAT and exFAT
    // number files afresh at each mount; FUSE file systems (NTFS through ntfs-3g, sshfs), NFS and
    // SMB give whatever the driver or the server makes up; any other kind is not trusted either.
    switch ((unsigned long)file_system_type) {
    case EXT4_SUPER_MAGIC: // ext2 and ext3 too
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
    case NILFS_SUPER_MAGIC:
    case REISERFS_SUPER_MAGIC:
    case kJfsMagic:
    case kZfsMagic:
    case kBcachefsMagic:
    case OVERLAYFS_SUPER_MAGIC: // the numbers of the layers' own files
    case TMPFS_MAGIC:           // gone at a reboot, but lasting while it is mounted
        return true;
    default: return false;
    }
}

bool SameFileIdentity(const std::string &recorded, const std::string &now, bool lasting_inodes)
{
    std::string recorded_device, recorded_inode, recorded_rest, device, inode, rest;
    if (!SplitIdentity(recorded, &recorded_device, &recorded_inode, &recorded_rest) ||
        !SplitIdentity(now, &device, &inode, &rest))
        return recorded == now;
    // NFS, sshfs and btrfs subvolumes get their device numbers at mount, and a file system without
    // lasting inode numbers numbers its files anew at each mount: across the reboot a recovery
    // follows, the inode is worth comparing only on the same device of a file system that keeps it.
    // Size and time are the file's own wherever it is mounted.
    if (recorded_device != device || !lasting_inodes) return recorded_rest == rest;
    return recorded_inode == inode && recorded_rest == rest;
}

bool IsRecoveryFileOf(const std::string &library, const std::string &recovery_path, pid_t recorded_pid)
{
    gmr_fixed_string<4096> beside;
    beside.set(library.c_str());
    if (library.empty() || !beside.set_extension(kRecoveryExtension)) return false;
    const std::string own = beside.c_str();
    if (recovery_path == own) return true;
    if (recorded_pid <= 0) return false;
    // "<name>.<pid>.gmr_r": the copy that editor wrote while it shared the user folder.
    const std::string stem = own.substr(0, own.size() - strlen(kRecoveryExtension));
    return recovery_path == stem + std::to_string((long)recorded_pid) + "." + kRecoveryExtension;
}

namespace {

std::string NameOfFile(const std::string &path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string SettingText(Editor &editor, const char *key)
{
    const gmr_data_entry *entry = editor.settings.get_by_name(key);
    return entry && entry->type == gmr_data_type_string ? entry->string_value.c_str() : "";
}

bool IsRecoveryPath(const std::string &path) { return strcmp(GetFileExtension(path.c_str()).c_str(), kRecoveryExtension) == 0; }

std::string OpenLibraryPath(const Editor &editor)
{
    const gmr_effect_library *library = editor.current_library;
    if (!library || !library->has_file || !library->file_path.data || library->file_path.size == 0) return "";
    return std::string(library->file_path.data, strnlen(library->file_path.data, library->file_path.size));
}

bool IsFile(const std::string &path)
{
    std::error_code error;
    return !path.empty() && std::filesystem::is_regular_file(path, error);
}

// Whether the file `library` was last modified after the file `copy`; false when either cannot be
// looked at.
bool ModifiedAfter(const std::string &library, const std::string &copy)
{
    struct stat library_status, copy_status;
    if (stat(library.c_str(), &library_status) != 0 || stat(copy.c_str(), &copy_status) != 0) return false;
    const timespec &saved = library_status.st_mtim, &copied = copy_status.st_mtim;
    return saved.tv_sec > copied.tv_sec || (saved.tv_sec == copied.tv_sec && saved.tv_nsec > copied.tv_nsec);
}

} // namespace

std::string LastLibraryFile(Editor &editor, const std::string &recovery_path)
{
    const std::string last = SettingText(editor, "load_last_file_path");
    if (last.size() < kShortestPath || IsRecoveryPath(last) || last == recovery_path) return "";
    return IsFile(last) ? last : "";
}

std::string SetFileAside(const std::string &path)
{
    for (int attempt = 1; attempt < 1000; ++attempt) {
        // '.', not ".": "." + std::to_string(...) makes GCC 12 warn of an overflow that cannot be.
        const std::string aside = path + kBadRecoverySuffix + (attempt == 1 ? "" : '.' + std::to_string(attempt));
        if (renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) return aside;
        if (errno == EEXIST) continue;
        if (errno != EINVAL && errno != ENOSYS) return "";
        // A file system that cannot refuse to replace: the name is looked at first.
        struct stat status;
        if (lstat(aside.c_str(), &status) == 0) continue;
        return rename(path.c_str(), aside.c_str()) == 0 ? aside : "";
    }
    return "";
}

bool IsSetAsideRecoveryFile(const std::string &path)
{
    const std::string name = NameOfFile(path);
    const std::string marked = std::string(".") + kRecoveryExtension + kBadRecoverySuffix;
    const size_t at = name.rfind(marked);
    if (at == std::string::npos || at == 0) return false;
    const std::string after = name.substr(at + marked.size());
    if (after.empty()) return true;
    // ".<n>": a later copy set aside under the same name.
    return after.size() > 1 && after[0] == '.' && after.find_first_not_of("0123456789", 1) == std::string::npos;
}

std::string SetAsideRecoveryLibrary(const std::string &path)
{
    if (!IsSetAsideRecoveryFile(path)) return "";
    const size_t at = path.rfind(std::string(".") + kRecoveryExtension + kBadRecoverySuffix);
    const std::string library = path.substr(0, at) + "." + kLibraryExtension;
    return IsFile(library) ? library : "";
}

std::string SetAsideCopyLibrary(Editor &editor, const std::string &path)
{
    const RecoveryRecord record = RecordedRecovery(editor);
    // A copy's name is only its library's when the copy was written beside it: a copy of a library
    // saved as another file kept the name of the library it was first made for.
    if (!path.empty() && record.file == path) return record.library;
    return SetAsideRecoveryLibrary(path);
}

// Whether the file at `path`, whose identity is `now`, is the one `recorded` as it was then; its
// inode number counts only where its file system keeps inode numbers.
static bool IsFileAsRecorded(const std::string &path, const std::string &recorded, const std::string &now)
{
    return SameFileIdentity(recorded, now, KeepsInodeNumbers(test_seams.file_system_type(path.c_str())));
}

std::string LibraryIdentityAtCopy(Editor &editor, const std::string &copy, const std::string &library)
{
    const RecoveryRecord record = RecordedRecovery(editor);
    if (!copy.empty() && record.file == copy && record.library == library) return record.identity;
    if (!IsFile(copy) || ModifiedAfter(library, copy)) return "";
    return FileIdentity(library);
}

bool LibraryChangedSinceCopy(const std::string &library, const std::string &identity_at_copy)
{
    const std::string now = FileIdentity(library);
    // A library gone since has no newer work to lose.
    return !now.empty() && !IsFileAsRecorded(library, identity_at_copy, now);
}

//-----------------------------------------------------------------------------
// [SECTION] The record of an autosave
//-----------------------------------------------------------------------------

RecoveryRecord RecordForAutosave(const Editor &editor, const std::string &recovery_file)
{
    RecoveryRecord record;
    record.file = recovery_file;
    const std::string library = OpenLibraryPath(editor);
    // Working from a recovery file opened by hand: no library of its own to compare it with.
    if (library.empty() || IsRecoveryPath(library) || library == recovery_file) return record;
    record.library = library;
    record.identity = FileIdentity(library);
    return record;
}

RecoveryRecord RecordedRecovery(Editor &editor)
{
    return {SettingText(editor, "autorecovery_file"), SettingText(editor, kRecoveryLibraryKey),
            SettingText(editor, kRecoveryIdentityKey)};
}

void StoreRecoveryRecord(Editor &editor, const RecoveryRecord &record)
{
    gmr_SetDataEntryString(&editor.settings, "autorecovery_file", record.file.c_str());
    gmr_SetDataEntryString(&editor.settings, kRecoveryLibraryKey, record.library.c_str());
    gmr_SetDataEntryString(&editor.settings, kRecoveryIdentityKey, record.identity.c_str());
}

std::string RecoveredLibraryPath(Editor &editor, const std::string &recovery_path)
{
    const RecoveryRecord record = RecordedRecovery(editor);
    if (record.file == recovery_path && !record.library.empty()) return record.library;
    // A record without its library (written before libraries were recorded): the last library
    // opened, when this is the recovery file beside it.
    const std::string last = LastLibraryFile(editor, recovery_path);
    return IsRecoveryFileOf(last, recovery_path, editor.recovery_owner_pid) ? last : "";
}

bool LibraryChangedSinceAutosave(Editor &editor, const std::string &recovery_path, std::string *library)
{
    const RecoveryRecord record = RecordedRecovery(editor);
    if (record.file == recovery_path && !record.library.empty()) {
        // The record tells what the library was when the copy was taken.
        const std::string now = FileIdentity(record.library);
        // A library gone since is no newer than its copy.
        if (now.empty() || IsFileAsRecorded(record.library, record.identity, now)) return false;
        *library = record.library;
        return true;
    }
    // Settings written before libraries were recorded: the clocks are all there is, and a copy
    // older than its library is not offered over it.
    const std::string own = RecoveredLibraryPath(editor, recovery_path);
    if (!IsFile(own) || !ModifiedAfter(own, recovery_path)) return false;
    *library = own;
    return true;
}

//-----------------------------------------------------------------------------
// [SECTION] A recovery load that never ended
//-----------------------------------------------------------------------------

namespace {

std::string AttemptMarkerPath(const Editor &editor) { return editor.user_folder + kRecoveryAttemptName; }

std::string Filled(const char *format, const std::string &first, const std::string &second = "")
{
    std::string text = format;
    const size_t at = text.find("%s");
    if (at == std::string::npos) return text;
    text.replace(at, 2, first);
    const size_t next = text.find("%s", at + first.size());
    if (next != std::string::npos) text.replace(next, 2, second);
    return text;
}

// A marker names a path and a count: anything larger is no marker of the editor's.
constexpr size_t kLargestAttemptMarker = 8192;
// The most loads in a row a marker counts; a larger count (a marker written by hand) is held at it.
constexpr int32_t kMostAttemptsCounted = 1000;

// The marker's recovery file and its count of loads in a row that never ended (1 for a marker
// that names no count); false when there is no marker. Only a regular file is read: the place
// is never followed as a link nor waited on as a FIFO.
bool ReadAttemptMarker(const Editor &editor, std::string *attempted, int32_t *attempts)
{
    const OwnFileRead read = ReadOwnFile(AttemptMarkerPath(editor), kLargestAttemptMarker);
    if (read.result == own_file_missing || read.result == own_file_not_a_file) return false;
    *attempted = MarkerLine(read.text, 0);
    *attempts = ReadMarkerCount(MarkerLine(read.text, 1), 1, kMostAttemptsCounted, 1);
    return true;
}

// Whether `path` is the recovery file the last autosave recorded, as a file of its own: never the
// library, another file, or a link to either.
bool IsRecordedRecoveryFile(Editor &editor, const std::string &path)
{
    struct stat status;
    return !path.empty() && path == RecordedRecovery(editor).file && IsRecoveryPath(path) &&
           lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

} // namespace

void MarkRecoveryAttempt(Editor &editor, const std::string &recovery_path)
{
    if (editor.user_folder.empty()) return;
    const int32_t attempt =
        std::min((recovery_path == editor.unfinished_recovery ? editor.unfinished_recovery_attempts : 0) + 1,
                 kMostAttemptsCounted);
    // In place before the load begins: the process may not live to end it. Never written
    // through a link or into anything but a file of its own.
    const std::string path = AttemptMarkerPath(editor), line = recovery_path + "\n" + std::to_string(attempt) + "\n";
    std::string reason;
    if (!WriteOwnFile(path, line, false, &reason, 0600))
        fprintf(stderr, "GmrEditor: \"%s\" could not be written (%s)\n", path.c_str(), reason.c_str());
}

void EndRecoveryAttempt(Editor &editor)
{
    if (!editor.user_folder.empty()) unlink(AttemptMarkerPath(editor).c_str());
}

bool SetAsideUnfinishedRecovery(Editor &editor)
{
    editor.unfinished_recovery.clear();
    editor.unfinished_recovery_attempts = 0;
    if (editor.user_folder.empty() || editor.user_folder_shared) return false;
    std::string attempted;
    int32_t attempts = 0;
    if (!ReadAttemptMarker(editor, &attempted, &attempts)) return false;
    EndRecoveryAttempt(editor);
    if (!IsRecordedRecoveryFile(editor, attempted)) return false;
    // A power cut, a kill, a log-out or the system's memory killer end a load as a crash does, and
    // say nothing against the file: without a crash report of that run it is loaded again, once.
    if (!editor.crash_report_found && attempts < kUnfinishedRecoveryAttempts) {
        editor.unfinished_recovery = attempted;
        editor.unfinished_recovery_attempts = attempts;
        return false;
    }

    const std::string library = RecoveredLibraryPath(editor, attempted);
    const std::string aside = SetFileAside(attempted);
    std::string text = aside.empty() ? Filled(kCouldNotOpenFormat, NameOfFile(attempted)) + "\n" + kRecoveryNotSetAsideWords
                                     : Filled(editor.crash_report_found ? kCrashedRecoveryFormat : kUnfinishedRecoveryFormat,
                                              NameOfFile(attempted), NameOfFile(aside));
    // Without a library of its own the start goes on as it would without a recovery.
    const bool opens = IsFile(library);
    // Two appends: "\n" + Filled(...) makes GCC 12 warn of an overflow that cannot be.
    if (opens) text.append("\n").append(Filled(kRecoveryFallbackFormat, NameOfFile(library)));
    if (!aside.empty()) {
        text += '\n';
        text += kOpenSetAsideWords;
    }
    // The file as it is now named, with its folder.
    text.append("\n").append(Filled(kFilePathFormat, aside.empty() ? attempted : aside)); // for GCC 12, as above
    Notification *notice =
        editor.AddTimedNotification(kRecoverySetAsideMs, kIconWarning, kRecoverySetAsideTitle, "%s", text.c_str());
    if (notice && !aside.empty()) {
        notice->show_open_set_aside = true;
        editor.set_aside_recovery = aside;
    }

    // The file is no longer where the wish points: a later start does not look for it. The record
    // follows it to its new name, so that opened it still recovers the library it copies.
    RecoveryRecord record = RecordedRecovery(editor);
    if (record.file == attempted) {
        gmr_SetDataEntryBool(&editor.settings, "try_autorecover", false);
        record.file = aside;
        StoreRecoveryRecord(editor, aside.empty() ? RecoveryRecord{} : record);
        if (!editor.config_path.empty()) gmr_SaveSettingsFile(&editor.settings, editor.config_path.c_str());
    }
    if (!opens) return false;
    if (editor.current_library) editor.current_library->file_path.assign(library.c_str(), library.size() + 1);
    PostStartLoad(editor, file_job_load_library, library, kLoadingLibraryMessage);
    return true;
}

} // namespace gmr_editor

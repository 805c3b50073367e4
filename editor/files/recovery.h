// Which library a recovery file recovers, and the start's choice between a library and its
// recovery file.
//
// Each good autosave records, beside the recovery file, the library it copies (empty for a library
// never saved) and that library file's identity as it was on disk then: device, inode, size and
// modification time. At the next start after an unclean end the library is the newer of the two
// when its identity is no longer the recorded one (a save finished after the copy, whatever the
// clocks said), else the recovery file is; without a record of the library, the library is the
// newer when its time is later. A recovered library takes the path of the library it recovers, so
// that Save writes that library; which library that is, the record says, and a recovery file's
// name only where no record names it (a copy of a library saved as another file may carry the name
// of the library it was first made for). Save asks before it replaces a library file that changed
// after the copy was written, and once it has written the library the copies go beside that file.
//
// A recovery load leaves a marker in the user folder from its start to its end, naming the file
// and how many loads of it in a row never ended. A start that finds the marker knows the last
// recovery never finished: when that run left a crash report, or the file's load never ended
// twice (it may crash the editor every time), the recovery file is set aside beside itself and
// the library is opened as it was last saved; otherwise it is loaded again. A marker that names
// anything but the recorded recovery file is dropped. The record follows a recovery file set aside
// to its new name, so that the file opened later still recovers the library it copies.
#pragma once

#include <sys/types.h>

#include <string>

namespace gmr_editor {

struct Editor;

inline constexpr const char *kRecoveryLibraryKey = "autorecovery_library";
inline constexpr const char *kRecoveryIdentityKey = "autorecovery_library_id";
inline constexpr const char *kRecoveryAttemptName = "recovery_attempt.txt";
// The extension of the library files the Open and Save dialogs show first.
inline constexpr const char *kLibraryExtension = "gmr";
// The unfinished loads in a row after which a recovery file is set aside when no crash report
// says that its load crashed.
inline constexpr int32_t kUnfinishedRecoveryAttempts = 2;

inline constexpr const char *kRecoverySetAsideTitle = "Recovery file set aside";
// The recovery file's name, then the name it was kept under; what is opened instead follows. The
// first for a load that stopped twice (it was loaded again once in between), the second for one
// whose run left a crash report.
inline constexpr const char *kUnfinishedRecoveryFormat =
    "The editor stopped twice while it was loading the recovery file \"%s\": it was loaded again once after the "
    "first stop, so it was not loaded again this time. It was kept as \"%s\" beside it.";
inline constexpr const char *kCrashedRecoveryFormat =
    "The editor crashed while it was loading the recovery file \"%s\" and saved a crash report, so it was not "
    "loaded again this time: it was kept as \"%s\" beside it.";
// How the work in the file set aside is got back; under it the notice names the file as it now is.
inline constexpr const char *kOpenSetAsideWords =
    "To get its work back, press \"Open the Set-Aside File\" below, or choose it in File > Open under \"Recovery "
    "Files\". It opens as a recovery of its library, which is written only when you save.";
inline constexpr const char *kOpenSetAsideButton = "Open the Set-Aside File";
// What a recovery load of a library never saved says in place of the plain and the crash notice
// (file_jobs.h): there is no library to write the work into, so it is saved under a name. The
// crash form takes the crash report's file name, the support address, then the note for a report
// without its zip.
inline constexpr const char *kRecoveredUnnamedText =
    "Due to problems with the program not closing properly the work of a library that was never saved has been "
    "reloaded at its most recent auto save point.\n\nIt has no file yet: save it under a name from the file menu to "
    "keep the recovered work and ensure you don't lose any changes!";
inline constexpr const char *kCrashRecoveredUnnamedFormat =
    "The work of a library that was never saved has been reloaded from its most recent auto save point. It has no "
    "file yet: save it under a name from the file menu, or you risk losing changes.\n\nA crash report (%s) was also "
    "saved. Please email it to %s with a note about what you were doing - it's the only way this can be tracked "
    "down.%s";
inline constexpr int32_t kRecoverySetAsideMs = 60000; // on top of the time its length gives
// The Open dialog's second filter: recovery files, and those set aside beside themselves.
inline constexpr const char *kRecoveryFilesDescription = "Recovery Files";
inline constexpr const char *kRecoveryFilePatterns[3] = {"*.gmr_r", "*.gmr_r.bad", "*.gmr_r.bad.*"};

// What one autosave recorded: the recovery file, the library it copies ("" for one never saved)
// and that library file's identity then ("" when there was no such file).
struct RecoveryRecord {
    std::string file, library, identity;
};

// "<device>:<inode>:<size>:<seconds>.<nanoseconds>" of the file at `path`; "" when there is none.
std::string FileIdentity(const std::string &path);
// The kind of file system `path` lies on (statfs's f_type); 0 when it cannot be told.
long FileSystemType(const char *path);
// Whether a file system of that kind keeps a file's inode number from one mount to the next.
bool KeepsInodeNumbers(long file_system_type);
// Whether two identities are of the same file as it was: size and time always, the inode only
// when the device is the same and the file system keeps inode numbers (`lasting_inodes`): a
// remount may give either number anew.
bool SameFileIdentity(const std::string &recorded, const std::string &now, bool lasting_inodes);

// Whether `recovery_path` is the recovery file beside `library`: its own name with the recovery
// extension, or, for the copy of an editor that shared the user folder, with that editor's
// process number `recorded_pid` before it (0: no such editor).
bool IsRecoveryFileOf(const std::string &library, const std::string &recovery_path, pid_t recorded_pid);

// The last library opened, when it is a library file on disk other than `recovery_path`; else "".
std::string LastLibraryFile(Editor &editor, const std::string &recovery_path);

// The record of the open library's autosave going to `recovery_file`: a library whose path is
// itself a recovery file records none.
RecoveryRecord RecordForAutosave(const Editor &editor, const std::string &recovery_file);
// The record the settings keep.
RecoveryRecord RecordedRecovery(Editor &editor);
// Stores the record in the settings (not in the file).
void StoreRecoveryRecord(Editor &editor, const RecoveryRecord &record);

// The library a recovery file recovers: the recorded one when the record is of this file, else
// the last library opened when this is its recovery file; "" for none (a library never saved).
std::string RecoveredLibraryPath(Editor &editor, const std::string &recovery_path);

// True when the recorded library changed on disk after its recovery file was written.
bool LibraryChangedSinceAutosave(Editor &editor, const std::string &recovery_path, std::string *library);

// Renames `path` beside itself to `<path>.bad` (or `.bad.2`, `.bad.3`... when taken: nothing is
// ever replaced); the new path, or "" when it could not be moved.
std::string SetFileAside(const std::string &path);

// Whether `path` names a recovery file set aside beside itself ("<name>.gmr_r.bad", or with ".2",
// ".3"... after it). Opened, such a file is a recovery of its library, never a library of its own.
bool IsSetAsideRecoveryFile(const std::string &path);
// The library a set-aside recovery file recovers: the library file beside it with the recovery
// file's name and the library extension; "" when there is no such file (Save then asks for a name).
std::string SetAsideRecoveryLibrary(const std::string &path);
// The library a set-aside recovery file recovers as the record tells: the recorded library when the
// record names the file ("" for a library never saved), else the one its name gives.
std::string SetAsideCopyLibrary(Editor &editor, const std::string &path);

// The identity `library` had when the recovery file `copy` was written: the recorded one when the
// record names both; without such a record, its identity now when it is no newer than the copy,
// else "" (it changed since, as far as the clocks tell).
std::string LibraryIdentityAtCopy(Editor &editor, const std::string &copy, const std::string &library);
// True when the file `library` is there and is no longer the file `identity_at_copy` describes.
bool LibraryChangedSinceCopy(const std::string &library, const std::string &identity_at_copy);

// The marker of a recovery load: written when the load starts, removed when it has ended.
void MarkRecoveryAttempt(Editor &editor, const std::string &recovery_path);
void EndRecoveryAttempt(Editor &editor);

// At the start, before the start's load is chosen and after the crash-report check: when the last
// recovery load never ended and crashed (or never ended twice), sets its file aside, forgets the
// wish for it (the record follows the file to its new name), says so in a notice and posts the
// library it recovered (true). False when there was nothing to set aside or no library to open.
bool SetAsideUnfinishedRecovery(Editor &editor);

} // namespace gmr_editor

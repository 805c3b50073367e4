// One user folder, one editor's recovery state. The first editor started on a user folder holds an
// advisory lock on "editor.lock" in it for as long as it runs (the system lets go of it when the
// process ends, however it ends). That editor owns "config.cfg" and the recovery flag in it.
//
// An editor started while another holds the lock says so and shares nothing it could undo: it
// reads the settings but never writes them (a whole-file write from its own memory would undo the
// other's changes, and a merge would still lose whichever write came second), it does not act on
// the other's recovery flag, its recovery files carry its process id ("<name>.<pid>.gmr_r"), and
// its recovery flag is a file of its own, "recovery-<pid>.cfg", which its clean close deletes.
// A later start that owns the folder takes over the flag of such an editor that has gone.
#pragma once

#include <string>

namespace gmr_editor {

struct Editor;
struct RecoveryRecord;

inline constexpr const char *kUserFolderLockName = "editor.lock";
inline constexpr const char *kSharedRecoveryFlagPrefix = "recovery-";
inline constexpr const char *kSharedRecoveryFlagSuffix = ".cfg";
inline constexpr const char *kSharedUserFolderTitle = "Another editor is running";
// The user folder's path goes in.
inline constexpr const char *kSharedUserFolderFormat =
    "Another GmrEditor is using the user folder \"%s\". So that neither undoes the other's work, this one keeps its "
    "recovery files apart (named with its process number) and does not store its settings.";

// Takes the lock on `editor.user_folder` (true), or marks the editor as sharing the folder with
// the editor that holds it (false). A folder where no lock file can be made is taken as owned.
bool LockUserFolder(Editor &editor);
// Lets go of the lock (a no-op without one).
void UnlockUserFolder(Editor &editor);

// After the settings are read: a sharing editor forgets the owner's recovery flag and stops
// writing settings (Init posts kSharedUserFolderFormat); an owner without a recovery flag of its
// own takes over the flag of one sharing editor that has gone.
void SettleUserFolderSettings(Editor &editor);

// The extension of this editor's recovery files: "gmr_r", or "<pid>.gmr_r" while it shares.
std::string RecoveryExtensionOf(const Editor &editor);

// A sharing editor's recovery flag file, "recovery-<pid>.cfg" in the user folder.
std::string SharedRecoveryFlagPath(const Editor &editor);
// Records, for a sharing editor, that the record's recovery file holds its work (with the library
// it copies); false when it could not.
bool WriteSharedRecoveryFlag(const Editor &editor, const RecoveryRecord &record);

} // namespace gmr_editor

// Autosave and recovery: every two minutes the open library is copied on a background thread into
// its recovery file (the library's path with the extension "gmr_r", or "UnsavedEffects.gmr_r" in
// the user folder for a library never saved). After each good copy the settings remember the file
// and that recovery is wanted; a clean close clears the wish, so the next start after a crash or a
// killed process loads the recovery file (unless its library was saved after it). A recovered
// library counts as unsaved until it is saved or the close question is answered No.
//
// The main thread takes the snapshot (PrepareAutosave) between frames; the autosave thread only
// packages, checks and writes it, so it never reads what the interface may change meanwhile.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "editor/files/settings.h" // kRecoveryExtension
#include "editor_icons.h"

namespace gmr_editor {

struct Editor;
struct AutosaveSnapshot;

inline constexpr uint32_t kAutosaveIntervalMs = 120000;
inline constexpr int32_t kAutosaveMessageExtraMs = 2000;
inline constexpr const char *kUnsavedRecoveryName = "UnsavedEffects";
inline constexpr const char *kAutosaveWarningTitle = "WARNING";
inline constexpr const char *kWorkingFromRecoveryFileText =
    "You're still working from a recovery file. It's recommended that you save this file as a normal gmr file, or just "
    "load a new effects file if you don't need any of these recoverd changes";
inline constexpr const char *kRecoveryNoDiskSpaceText = " Not enough disk space to save recovery file!";
inline constexpr const char *kRecoveryNotSavedText = "Unable to save the recovery file!";
inline constexpr const char *kRecoveryPathTooLongText =
    "The recovery file's path is longer than 255 characters, so this library is not autosaved. Save it in a folder "
    "with a shorter path to have it autosaved again.";

// The two halves of an autosave: the main thread's snapshot (false: nothing to write) and the
// autosave thread's wait for the writer (0 saved, 1 failed, 2 not enough disk space, 4 nothing
// new to write). By default the editor's
// PrepareAutosave and AutosaveJob; tests stand in a slowed or failing writer here.
struct AutosaveStages {
    bool (*prepare)(Editor &editor, AutosaveSnapshot *snapshot);
    int32_t (*write)(Editor &editor, AutosaveSnapshot *snapshot);
};
extern AutosaveStages autosave_stages;

// Editor::UpdateAutosave with the clock value given (milliseconds, compared as an unsigned 32-bit
// difference).
void UpdateAutosaveAt(Editor &editor, uint32_t now_ms);

// A clean close: "try_autorecover" off and "config.cfg" written when it was on; for an editor that
// shares its user folder, its own recovery flag file deleted.
void ClearRecoveryWish(Editor &editor);

// True when no process has the number any more (one of another user still counts as running).
bool ProcessIsGone(pid_t pid);

// Deletes the temporaries `<target>.tmp-<pid>-<n>` beside `target` (a library or a recovery file)
// that a write of a process now gone left behind (a save or an autosave killed half way leaves one
// as large as the library). Loads and saves of a library call it for the library's path.
// Files of a running process, and every other name, stay. Returns how many were deleted.
uint32_t RemoveRecoveryLeftovers(const std::string &target);
// At start-up: the leftovers of the recorded recovery file and of the user folder's
// "UnsavedEffects.gmr_r".
void RemoveStartupRecoveryLeftovers(Editor &editor);

} // namespace gmr_editor

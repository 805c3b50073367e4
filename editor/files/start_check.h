// A start that never reached its first whole frame does not lock the user out. From the moment
// the user folder is known until the first whole frame, a marker in the user folder counts the
// starts in a row that ended before it (a crash, a kill, whatever the fault). The next start sets
// the window layout aside ("imgui.ini" kept beside itself as "imgui.ini.bad"); when the start
// after that also ends early, the one after it starts from the default settings as well, with the
// settings file kept beside itself. An orderly end (StopEditor, also after a start that failed and
// said why) is no such start: it drops the marker.
#pragma once

#include <string>

namespace gmr_editor {

struct Editor;

inline constexpr const char *kStartAttemptName = "start_attempt.txt";
// Starts in a row that ended before their first frame after which the settings go aside too.
inline constexpr int kStartsBeforeDefaultSettings = 2;

inline constexpr const char *kUnfinishedStartTitle = "The last start did not finish";
// The layout file's path, then the path it was kept under.
inline constexpr const char *kLayoutSetAsideFormat =
    "The editor ended before it showed its window, so this start uses the default window layout. The layout "
    "\"%s\" was kept as \"%s\".";
// The settings file's path, then the path it was kept under.
inline constexpr const char *kSettingsSetAsideFormat =
    "The start before ended early as well, so this one also starts from the default settings. The settings "
    "\"%s\" were kept as \"%s\".";

// Before the settings are read (`imgui_ini_path` and `config_path` set): acts on the marker the
// last starts left and counts this start in it. What was set aside is kept in `start_notice`.
void BeginStartCheck(Editor &editor);
// Once the first whole frame has been shown, or at an orderly end: drops the marker. Does nothing
// after the first call.
void EndStartCheck(Editor &editor);

} // namespace gmr_editor

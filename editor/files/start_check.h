// A start that never reached its first whole frame does not lock the user out, and a start that
// was only killed loses none of the user's work. From the moment the user folder is known until
// the first whole frame, a marker in the user folder counts the starts in a row that ended before
// it (a crash, a kill, a log-out, whatever the fault), how many of those runs left a crash report,
// and the newest crash report when this start began (a newer one at the next start is this run's).
//
// After one such start the next sets the window layout aside ("imgui.ini" kept beside itself as
// "imgui.ini.bad"): that costs nothing of the user's work. The settings go aside as well only
// after two early ends whose runs left a crash report, or three early ends in a row of any kind: a
// kill, a log-out or the memory killer says nothing against the settings. Settings set aside
// carry the recovery record, the wish to recover it, the last library and the recent list into
// the new settings file, so the start still offers the user's work. An orderly end (StopEditor,
// also after a start that failed and said why) is no early end: it drops the marker.
//
// The markers' places are checked too: anything but a regular file under the start or recovery
// marker's name (a folder, a FIFO, a link) is set aside once, with a notice that names it.
#pragma once

#include <cstdint>
#include <string>

namespace gmr_editor {

struct Editor;

inline constexpr const char *kStartAttemptName = "start_attempt.txt";
// Early ends in a row whose runs left a crash report after which the settings go aside too.
inline constexpr int32_t kReportedStartsBeforeDefaultSettings = 2;
// Early ends in a row of any kind after which the settings go aside too.
inline constexpr int32_t kStartsBeforeDefaultSettings = 3;
// The most starts a marker counts; a larger count (a marker written by hand) is held at it.
inline constexpr int32_t kMostStartsCounted = 1000;
// The largest marker read; a marker holds two counts and a file name.
inline constexpr size_t kLargestStartMarker = 4096;

inline constexpr const char *kUnfinishedStartTitle = "The last start did not finish";
// The layout file's path, then the path it was kept under.
inline constexpr const char *kLayoutSetAsideFormat =
    "The editor ended before it showed its window, so this start uses the default window layout. The layout "
    "\"%s\" was kept as \"%s\".";
// The settings file's path, then the path it was kept under.
inline constexpr const char *kSettingsSetAsideFormat =
    "The starts before ended early as well, so this one also starts from the default settings. The settings "
    "\"%s\" were kept as \"%s\"; the recovery record, the last library and the recent files were carried over "
    "into the new settings.";
inline constexpr const char *kNoWorkSetAsideWords =
    "None of your work is in the files set aside: libraries and recovery files are never among them.";
// The renames that put the files back: "\"imgui.ini.bad\" back to \"imgui.ini\"", joined by " and ".
inline constexpr const char *kPutBackFormat = "To put them back as they were, close the editor and rename %s.";
// The name of the marker's place, what stands there, then the path it was kept under.
inline constexpr const char *kOddMarkerFormat =
    "\"%s\" was %s, not the editor's own marker file, so it was kept as \"%s\" and not used.";

// The settings that go with the user's work: carried from settings set aside into the new ones.
inline constexpr const char *kCarriedSettingKeys[] = {
    "autorecovery_file", "autorecovery_library", "autorecovery_library_id", "try_autorecover",
    "load_last_file_path", "recent1", "recent2", "recent3", "recent4", "last_crash_report_seen",
};

// Before the settings are read (`imgui_ini_path` and `config_path` set): acts on the marker the
// last starts left and counts this start in it. What was set aside is kept in `start_notice`.
void BeginStartCheck(Editor &editor);
// Once the first whole frame has been shown, or at an orderly end: drops the marker. Does nothing
// after the first call.
void EndStartCheck(Editor &editor);

// The lines of `settings_text` that give a carried key (the last of each), as a settings file's
// text; "" when it gives none.
std::string CarriedSettingsText(const std::string &settings_text);

} // namespace gmr_editor

// The marker of a start that has not yet shown its first frame (see the header).
//
// The marker's lines: the starts in a row that ended before their first frame, this one counted;
// how many of the runs before this one left a crash report; the newest crash dump's name when
// this start began (an empty line for none).

#include "editor/files/start_check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "editor/files/crash_report.h"
#include "editor/files/folders.h"
#include "editor/files/own_files.h"
#include "editor/files/recovery.h"
#include "editor/shell/editor.h"

namespace gmr_editor {

namespace {

std::string MarkerPath(const Editor &editor) { return editor.user_folder + kStartAttemptName; }

// What the last starts left in the marker.
struct StartMarker {
    int32_t ended_early = 0; // starts in a row that ended before their first frame
    int32_t reported = 0;    // of those before the last, the runs that left a crash report
    bool names_report = false;
    std::string newest_report; // the newest crash dump when the last of them began
};

StartMarker ReadStartMarker(const std::string &path)
{
    StartMarker marker;
    const OwnFileRead read = ReadOwnFile(path, kLargestStartMarker);
    if (read.result == own_file_missing || read.result == own_file_not_a_file) return marker;
    // A marker that names no count (or cannot be read) still says that a start ended early.
    marker.ended_early = ReadMarkerCount(MarkerLine(read.text, 0), 1, kMostStartsCounted, 1);
    marker.reported = ReadMarkerCount(MarkerLine(read.text, 1), 0, marker.ended_early - 1, 0);
    size_t feeds = 0;
    for (char c : read.text) feeds += c == '\n';
    marker.names_report = feeds >= 2;
    marker.newest_report = MarkerLine(read.text, 2);
    return marker;
}

// The newest crash dump's name in the user folder's crash folder; "" when there is none.
std::string NewestCrashDump(const Editor &editor)
{
    std::string name;
    return FindNewCrashDump(editor.user_folder, "", nullptr, &name) ? name : "";
}

// A marker's place that holds anything but a regular file is set aside, once, and named.
void SetOddMarkerAside(Editor &editor, const char *name)
{
    const std::string path = editor.user_folder + name;
    const std::string kind = OddOwnFileKind(path);
    if (kind.empty()) return;
    const std::string aside = SetFileAside(path);
    std::vector<char> text(strlen(kOddMarkerFormat) + path.size() + kind.size() + aside.size() + 1);
    snprintf(text.data(), text.size(), kOddMarkerFormat, path.c_str(), kind.c_str(), aside.c_str());
    if (aside.empty())
        NoteOwnFileRefusal(editor, "\"" + path + "\" is " + kind + ", not the editor's own marker file; it could not "
                                   "be kept aside and is not used.");
    else
        NoteOwnFileRefusal(editor, text.data());
}

// `path` kept beside itself; the sentence that says so ("" when there was no such file) and the
// path it was kept under.
std::pair<std::string, std::string> SetAsideWithWords(const char *format, const std::string &path)
{
    struct stat status;
    if (path.empty() || lstat(path.c_str(), &status) != 0) return {};
    const std::string aside = SetFileAside(path);
    if (aside.empty()) {
        fprintf(stderr, "GmrEditor: \"%s\" could not be kept aside\n", path.c_str());
        return {};
    }
    std::vector<char> text(strlen(format) + path.size() + aside.size() + 1);
    snprintf(text.data(), text.size(), format, path.c_str(), aside.c_str());
    return {text.data(), aside};
}

// Whether a settings line gives `key`: "<key>=".
bool GivesKey(const std::string &line, const char *key)
{
    const size_t length = strlen(key);
    return line.size() > length && line.compare(0, length, key) == 0 && line[length] == '=';
}

// The new settings file holds what the set-aside one gave of the user's work, read with the same
// care as any settings file. Written before the settings are read, it is what they are read from.
void CarrySettingsOver(const std::string &aside, const std::string &config)
{
    const OwnFileRead read = ReadOwnFile(aside);
    if (read.result != own_file_read) return;
    const std::string carried = CarriedSettingsText(read.text);
    std::string reason;
    if (!carried.empty() && !WriteOwnFile(config, carried, true, &reason, 0644))
        fprintf(stderr, "GmrEditor: \"%s\" could not be written (%s)\n", config.c_str(), reason.c_str());
}

} // namespace

std::string CarriedSettingsText(const std::string &settings_text)
{
    std::string text;
    for (const char *key : kCarriedSettingKeys) {
        std::string given;
        for (size_t at = 0; at < settings_text.size();) {
            size_t feed = settings_text.find('\n', at);
            if (feed == std::string::npos) feed = settings_text.size();
            std::string line = settings_text.substr(at, feed - at);
            at = feed + 1;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (GivesKey(line, key)) given = line;
        }
        if (!given.empty()) text += given + "\n";
    }
    return text;
}

void BeginStartCheck(Editor &editor)
{
    editor.start_notice.clear();
    // The folder's owner keeps its layout and settings; a sharing editor's start is its own.
    if (editor.user_folder.empty() || editor.user_folder_shared) return;
    SetOddMarkerAside(editor, kStartAttemptName);
    SetOddMarkerAside(editor, kRecoveryAttemptName);

    const std::string marker_path = MarkerPath(editor);
    const StartMarker marker = ReadStartMarker(marker_path);
    const std::string newest_report = NewestCrashDump(editor);
    // The last counted run left a crash report when a dump newer than the one it began with is
    // there now. A marker that does not name one says nothing of it.
    int32_t reported = marker.reported;
    if (marker.ended_early >= 1 && marker.names_report && !newest_report.empty() &&
        newest_report != marker.newest_report)
        ++reported;

    std::vector<std::string> sentences;
    std::string put_back;
    // Each file set aside: its sentence, and its rename back for the notice's last sentence.
    auto set_aside = [&](const char *format, const std::string &path) {
        const std::pair<std::string, std::string> words = SetAsideWithWords(format, path);
        if (words.first.empty()) return std::string();
        sentences.push_back(words.first);
        if (!put_back.empty()) put_back += " and ";
        put_back += "\"" + std::string(FileNameFromPath(words.second.c_str()).c_str()) + "\" back to \"" +
                    FileNameFromPath(path.c_str()).c_str() + "\"";
        return words.second;
    };
    if (marker.ended_early >= 1) set_aside(kLayoutSetAsideFormat, editor.imgui_ini_path);
    if (reported >= kReportedStartsBeforeDefaultSettings || marker.ended_early >= kStartsBeforeDefaultSettings) {
        const std::string aside = set_aside(kSettingsSetAsideFormat, editor.config_path);
        if (!aside.empty()) CarrySettingsOver(aside, editor.config_path);
    }
    if (!sentences.empty()) {
        sentences.push_back(kNoWorkSetAsideWords);
        std::vector<char> text(strlen(kPutBackFormat) + put_back.size() + 1);
        snprintf(text.data(), text.size(), kPutBackFormat, put_back.c_str());
        sentences.push_back(text.data());
    }
    for (const std::string &sentence : sentences)
        editor.start_notice += (editor.start_notice.empty() ? "" : "\n") + sentence;
    if (!editor.start_notice.empty()) fprintf(stderr, "GmrEditor: %s\n", editor.start_notice.c_str());

    // Counted until the first frame; the count never passes what a marker holds.
    const int32_t counted = std::min(marker.ended_early + 1, kMostStartsCounted);
    const std::string text = std::to_string(counted) + "\n" + std::to_string(std::min(reported, counted - 1)) + "\n" +
                             newest_report + "\n";
    std::string reason;
    if (!WriteOwnFile(marker_path, text, false, &reason, 0600)) {
        fprintf(stderr, "GmrEditor: \"%s\" could not be written (%s)\n", marker_path.c_str(), reason.c_str());
        return;
    }
    editor.start_marked = true;
}

void EndStartCheck(Editor &editor)
{
    if (!editor.start_marked) return;
    editor.start_marked = false;
    unlink(MarkerPath(editor).c_str());
}

} // namespace gmr_editor

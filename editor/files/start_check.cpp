// The marker of a start that has not yet shown its first frame (see the header).

#include "editor/files/start_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "editor/files/recovery.h"
#include "editor/shell/editor.h"

namespace gmr_editor {

namespace {

std::string MarkerPath(const Editor &editor) { return editor.user_folder + kStartAttemptName; }

// The starts in a row the marker counts; 0 without a marker, 1 for one that names no count.
int StartsCounted(const std::string &path)
{
    FILE *file = fopen(path.c_str(), "rb");
    if (!file) return 0;
    int count = 0;
    if (fscanf(file, "%d", &count) != 1 || count < 1) count = 1;
    fclose(file);
    return count;
}

// `path` kept beside itself; the sentence that says so, or "" when there was no such file.
std::string SetAsideWithWords(const char *format, const std::string &path)
{
    struct stat status;
    if (path.empty() || lstat(path.c_str(), &status) != 0) return "";
    const std::string aside = SetFileAside(path);
    if (aside.empty()) {
        fprintf(stderr, "GmrEditor: \"%s\" could not be kept aside\n", path.c_str());
        return "";
    }
    std::vector<char> text(strlen(format) + path.size() + aside.size() + 1);
    snprintf(text.data(), text.size(), format, path.c_str(), aside.c_str());
    return text.data();
}

} // namespace

void BeginStartCheck(Editor &editor)
{
    editor.start_notice.clear();
    // The folder's owner keeps its layout and settings; a sharing editor's start is its own.
    if (editor.user_folder.empty() || editor.user_folder_shared) return;
    const std::string marker = MarkerPath(editor);
    const int ended_early = StartsCounted(marker);
    if (ended_early >= 1) editor.start_notice = SetAsideWithWords(kLayoutSetAsideFormat, editor.imgui_ini_path);
    if (ended_early >= kStartsBeforeDefaultSettings) {
        const std::string words = SetAsideWithWords(kSettingsSetAsideFormat, editor.config_path);
        if (!words.empty()) editor.start_notice += (editor.start_notice.empty() ? "" : "\n") + words;
    }
    if (!editor.start_notice.empty()) fprintf(stderr, "GmrEditor: %s\n", editor.start_notice.c_str());

    // Written through to the disk's cache at once: the process may not live to close it.
    const int file = open(marker.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (file < 0) return;
    const std::string count = std::to_string(ended_early + 1) + "\n";
    if (write(file, count.data(), count.size()) != (ssize_t)count.size())
        fprintf(stderr, "GmrEditor: \"%s\" could not be written\n", marker.c_str());
    close(file);
    editor.start_marked = true;
}

void EndStartCheck(Editor &editor)
{
    if (!editor.start_marked) return;
    editor.start_marked = false;
    unlink(MarkerPath(editor).c_str());
}

} // namespace gmr_editor

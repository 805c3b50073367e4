// Hands local folders and web links to the desktop's opener (xdg-open). The opener runs as its
// own process, started directly with the target as its one argument: no shell ever sees it.
#pragma once

#include <string>

namespace gmr_editor {

// Opens the folder that holds `path` (or `path` itself when it is a folder) in the file manager.
// Nothing happens for an empty path or one whose folder does not exist.
void ShowFileInExplorer(const std::string &path);
// Opens an "http://" or "https://" link in the browser; any other target is refused. True when
// the opener was started.
bool OpenLink(const char *url);

// The program started for both, looked up on PATH unless it holds a '/'; tests put a stub here.
// Null puts "xdg-open" back.
void SetOpenerProgram(const char *program);
// Waits until every opener started so far has ended (they are reaped in the background).
void WaitForOpeners();

} // namespace gmr_editor

// The editor's own file dialog: a Dear ImGui modal over the file system.
#pragma once

#include "editor/editor.h"

namespace gmr_editor {

struct FileDialogState {
    FileDialogRequest request;
    FileDialogAnswer answer;
};

} // namespace gmr_editor

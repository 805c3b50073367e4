// The path toolbar over the preview canvas, the "Edit Path" window and the node context menu.

#include <imgui.h>

#include "editor/editor.h"
#include "editor/path_tools.h"

namespace gmr_editor {

void Editor::DrawPathToolbar() {}

void Editor::DrawPathToolsWindow(gmr_emitter_path *, ImVec2) {}

void Editor::PathNodeContextMenu() {}

} // namespace gmr_editor

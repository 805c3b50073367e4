// Drawing a path with the mouse on a plane through the effect.

#include "editor/editor.h"
#include "editor/path_tools.h"

namespace gmr_editor {

bool Editor::UpdatePathFreeDraw(gmr_emitter_path *) { return false; }

void Editor::FinishFreeDrawStroke(gmr_emitter_path *) {}

} // namespace gmr_editor

// The toolbar: the icon strip under the main menu bar.

#include "editor/editor.h"

namespace gmr_editor {

void Editor::DrawToolbar() {}

} // namespace gmr_editor

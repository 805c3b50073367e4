// The ribbon emitter's property groups.

#include "editor/editor.h"

namespace gmr_editor {

void Editor::BuildRibbonPropertyGroups() {}

} // namespace gmr_editor

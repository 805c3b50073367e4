// The particle and ribbon emitters' property groups.

#include "editor/editor.h"

namespace gmr_editor {

void Editor::BuildEmitterPropertyGroups() {}
void Editor::BuildRibbonPropertyGroups() {}

} // namespace gmr_editor

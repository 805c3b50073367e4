// The particle and ribbon emitters' property groups, and the force parameters' key entries.

#include "editor/editor.h"

namespace gmr_editor {

void Editor::BuildEmitterPropertyGroups() {}
void Editor::BuildRibbonPropertyGroups() {}
void Editor::BuildForceKeyEntries() {}

} // namespace gmr_editor

// The effect's property groups and their rows.

#include "editor/editor.h"

namespace gmr_editor {

void Editor::BuildEffectPropertyGroups() {}

} // namespace gmr_editor

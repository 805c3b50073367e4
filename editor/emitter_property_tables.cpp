// The particle emitter's property groups.

#include "editor/editor.h"

namespace gmr_editor {

void Editor::BuildEmitterPropertyGroups() {}

} // namespace gmr_editor

// The path and ribbon property rows, their predicates, and the path rebuild they share.

#include "editor/editor.h"

namespace gmr_editor {

void Editor::RebuildPathAndPreview(gmr_emitter_path *) {}
void Editor::AfterColorNodeEdit(gmr_effect_descriptor *, gmr_graph *) {}

} // namespace gmr_editor

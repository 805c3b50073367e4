// The bodies of the "Edit Path" window's sections.

#include "editor/editor.h"
#include "editor/path_generators.h"

namespace gmr_editor {

// Draws nothing and leaves the path as it is: the bodies are empty, and those with a result return
// 0 whatever pointer comes in, null included, since no argument is read.
void Editor::DrawPathLengthTool(gmr_emitter_path *) {}
void Editor::DrawPathLoopingTool(gmr_emitter_path *) {}
void Editor::DrawRelaxNodesTool(gmr_emitter_path *) {}
void Editor::DrawTransformTool(gmr_emitter_path *) {}
uint8_t Editor::DrawSpiralTool(gmr_emitter_path *) { return 0; }
uint8_t Editor::DrawBendTool(gmr_emitter_path *) { return 0; }
uint8_t Editor::DrawWaveTool(gmr_emitter_path *) { return 0; }
uint8_t Editor::DrawFreeDrawTool(gmr_emitter_path *) { return 0; }
uint8_t Editor::EasingCombo(int32_t *) { return 0; }

} // namespace gmr_editor

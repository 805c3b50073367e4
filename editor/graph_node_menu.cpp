// The graph canvas's popups: the oscillator, the preset shapes and the right-click node menu.

#include "editor/editor.h"

namespace gmr_editor {

void Editor::DrawOscillatorPopup() {}
void Editor::DrawGraphPresetList(GraphEditorSlot *) {}
void Editor::ApplyGraphPreset(gmr_graph *, uint32_t) {}
void Editor::DrawGraphNodeMenu(GraphEditorSlot *, double (&)[2]) {}
void Editor::MoveMenuNode(const double (&)[2], GraphEditorSlot *) {}
void Editor::DrawEasingTooltip(uint32_t) {}

} // namespace gmr_editor

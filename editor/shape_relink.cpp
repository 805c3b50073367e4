// Shapes brought over from the Import Library window with the items that draw with them.

#include "editor/tree_drag_drop.h"

namespace gmr_editor {

bool Editor::ImportShape(const Shape &) { return false; }

bool Editor::ImportEmitterShape(gmr_effect_descriptor *, uint8_t) { return false; }

bool Editor::ImportSubtreeShapes(gmr_effect_descriptor *) { return false; }

void Editor::RefreshLibraryShapes(uint8_t) {}

void Editor::RebuildShapeAtlas() {}

} // namespace gmr_editor

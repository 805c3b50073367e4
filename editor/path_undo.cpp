// The path undo stacks of the item states.

#include "editor/editor.h"
#include "editor/path_undo.h"

namespace gmr_editor {

// Keeps no path history: the stack lookup gives a value-initialised PathUndoStack, a push stores
// nothing and reports false through ok when it is given, and record, undo and redo return 0.
PathUndoStack PathUndoStackOf(ItemEditorState *, uint32_t) { return {}; }
uint32_t PushPathSnapshot(PathUndoStack, const gmr_vec3 *, uint32_t, bool *ok)
{
    if (ok) *ok = false;
    return 0;
}
void FreePathUndoStacks(ItemEditorState *) {}

uint32_t Editor::RecordPathUndo(gmr_emitter_path *) { return 0; }
uint8_t Editor::UndoPathChange(gmr_emitter_path *) { return 0; }
uint8_t Editor::RedoPathChange(gmr_emitter_path *) { return 0; }

} // namespace gmr_editor

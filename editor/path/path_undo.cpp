// The path undo stacks of the item states: one per path of an item, apart from its change history
// (which receives one entry when path editing ends).

#include "editor/shell/editor.h"
#include "editor/path/path_undo.h"

namespace gmr_editor {

PathUndoStack PathUndoStackOf(ItemEditorState *state, uint32_t slot)
{
    if (!state || slot > 1) return {};
    return {&state->path_undo_snapshots[slot], &state->path_undo_position[slot], &state->path_undo_recorded[slot]};
}

uint32_t PushPathSnapshot(PathUndoStack stack, const gmr_vec3 *points, uint32_t count, bool *ok)
{
    if (ok) *ok = false;
    if (!stack.snapshots) return 0;
    gmr_vector<PathSnapshot> &snapshots = *stack.snapshots;
    // The copy is made first, so running out of memory leaves the stack as it was.
    PathSnapshot copy{};
    if (count && (!copy.resize(count) || !points)) {
        copy.free();
        return *stack.position;
    }
    if (count) memcpy((void *)copy.data, (const void *)points, (size_t)count * sizeof(gmr_vec3));
    // The recorded state lies in the part about to be cut: the history no longer matches any snapshot.
    if ((int32_t)*stack.position < *stack.recorded) *stack.recorded = -1;
    if (snapshots.data && snapshots.current_size) {
        for (uint32_t i = *stack.position + 1; i < snapshots.current_size; ++i) snapshots[i].free();
        if (*stack.position + 1 < snapshots.current_size) snapshots.current_size = *stack.position + 1;
    }
    if (!snapshots.push_back(copy)) {
        copy.free();
        return *stack.position;
    }
    *stack.position = snapshots.current_size - 1;
    if (ok) *ok = true;
    return *stack.position;
}

void FreePathUndoStacks(ItemEditorState *state)
{
    if (!state) return;
    for (uint32_t slot = 0; slot < 2; ++slot) {
        for (PathSnapshot &snapshot : state->path_undo_snapshots[slot]) snapshot.free();
        state->path_undo_snapshots[slot].free();
        state->path_undo_position[slot] = 0;
        state->path_undo_recorded[slot] = -1;
    }
}

gmr_effect_descriptor *SelectedPathItem(Editor &editor)
{
    if (editor.HasValidSelectedEmitter()) return editor.GetSelectedEmitter();
    if (editor.HasValidSelectedRibbon()) return editor.GetSelectedRibbon();
    return nullptr;
}

PathUndoStack SelectedPathUndoStack(Editor &editor, const gmr_emitter_path *path)
{
    gmr_effect_descriptor *item = SelectedPathItem(editor);
    if (!item || !path) return {};
    ItemEditorState *state = editor.FindItemState(gmr_GetUserData(item));
    return PathUndoStackOf(state, editor.GetPathUndoSlot(item, path));
}

uint32_t Editor::RecordPathUndo(gmr_emitter_path *path)
{
    const PathUndoStack stack = SelectedPathUndoStack(*this, path);
    if (!stack.snapshots) return 0;
    return PushPathSnapshot(stack, path->points.data, path->points.current_size);
}

// Puts snapshot `position` back as the path's control points; the settings and offset stay.
static uint8_t RestorePathSnapshot(Editor &editor, gmr_emitter_path *path, PathUndoStack stack, uint32_t position)
{
    const PathSnapshot &snapshot = (*stack.snapshots)[position];
    if (!path->points.assign(snapshot)) return 0;
    *stack.position = position;
    path->path_node_count = path->points.current_size;
    path->path_second_count = path->points.current_size;
    editor.RebuildPathAndPreview(path);
    editor.RefreshPathSelection(path);
    // The nodes are saved with the library.
    editor.MarkLibraryModified();
    return 1;
}

uint8_t Editor::UndoPathChange(gmr_emitter_path *path)
{
    const PathUndoStack stack = SelectedPathUndoStack(*this, path);
    if (!stack.snapshots || *stack.position < 1 || *stack.position >= stack.snapshots->current_size) return 0;
    return RestorePathSnapshot(*this, path, stack, *stack.position - 1);
}

uint8_t Editor::RedoPathChange(gmr_emitter_path *path)
{
    const PathUndoStack stack = SelectedPathUndoStack(*this, path);
    if (!stack.snapshots || *stack.position + 1 >= stack.snapshots->current_size) return 0;
    return RestorePathSnapshot(*this, path, stack, *stack.position + 1);
}

} // namespace gmr_editor

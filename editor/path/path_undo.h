// Path undo stacks and the text forms of a path's nodes: the six export formats and the flat JSON
// array the import reads. The Editor members that push, step and restore the stacks, and that draw
// the export and import popups, are declared in editor.h.
#pragma once

#include <cstdint>
#include <string>

#include "glimmora.h"

namespace gmr_editor {

struct Editor;
struct ItemEditorState;

using PathSnapshot = gmr_vector<gmr_vec3>;

// One path's undo stack, over the three arrays of its item state (the snapshot vectors, the
// positions, the recorded marks, one each per path). The state owns the storage.
struct PathUndoStack {
    gmr_vector<PathSnapshot> *snapshots = nullptr;
    uint32_t *position = nullptr; // the snapshot that matches the path's nodes
    int32_t *recorded = nullptr;  // the position at the last history record of path changes; -1 none
};

// Stack `slot` (0 the item's path, 1 its second path) of `state`; all null for a null state.
PathUndoStack PathUndoStackOf(ItemEditorState *state, uint32_t slot);
// Pushes a copy of `count` points after the position, dropping the redo part first (and the
// recorded mark when it pointed into that part). Returns the new position; `ok` false when memory
// ran out (nothing changed then).
uint32_t PushPathSnapshot(PathUndoStack stack, const gmr_vec3 *points, uint32_t count, bool *ok = nullptr);
// The item whose paths are edited: the selected particle emitter when valid, else the selected
// ribbon emitter; null without either.
gmr_effect_descriptor *SelectedPathItem(Editor &editor);
// The stack of `path` in the selected item's state; all null without a selected item.
PathUndoStack SelectedPathUndoStack(Editor &editor, const gmr_emitter_path *path);
// Frees every snapshot of both stacks of `state` and empties them.
void FreePathUndoStacks(ItemEditorState *state);

enum PathExportFormat : int32_t {
    path_export_c = 0,
    path_export_cpp = 1,
    path_export_csharp = 2,
    path_export_rust = 3,
    path_export_python = 4,
    path_export_json = 5,
};
inline constexpr int32_t kPathExportFormatCount = 6;
extern const char *const kPathExportFormatNames[kPathExportFormatCount];

// The export text of `count` points in `format` (an unknown format writes C); empty for no points.
void FormatPathExport(std::string *out, int32_t format, const gmr_vec3 *points, uint32_t count);

// Reads a flat JSON array of x, y, z triplets. `nodes` and `message` are emptied first; on failure
// `message` says why and false is returned.
bool ParsePathJson(const char *text, gmr_vector<gmr_vec3> *nodes, std::string *message);

// What "Copy AI Prompt to Clipboard" puts on the clipboard.
extern const char kPathImportPrompt[];

} // namespace gmr_editor

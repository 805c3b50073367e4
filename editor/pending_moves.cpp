// Requests the library panel queues while it walks the tree, served at the start of the next
// frame's interface pass before any window draws, so no list moves under a walk.

#include "editor/editor.h"

namespace gmr_editor {

void Editor::ProcessPendingMoves()
{
    if (pending_moves.empty()) return;
    CloseGraph();
    for (uint32_t i = 0; i < pending_moves.size(); ++i) {
        const PendingMove move = pending_moves[i];
        if (move.kind != pending_move_paste && move.kind != pending_move_clone) continue;
        // A selection gone stale since the request was queued is cleared, never used.
        if (!HasValidTreeSelection()) continue;
        if (move.kind == pending_move_paste)
            PasteItem();
        else
            CloneSelection();
    }
    gmr_RebuildGPUEmitterGraphs();
    gpu_graph_upload_flags[0] = gpu_graph_upload_flags[1] = 1;
    RestartPreviewEffect(0.0f);
    pending_moves.current_size = 0;
}

} // namespace gmr_editor

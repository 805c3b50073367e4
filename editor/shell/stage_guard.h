// The one guard every edit of what the preview stage simulates goes through.
//
// The stage runs its update on its own thread, started by the main loop; an edit of the running
// states, or of memory the update reads (graphs, nodes, paths, forces, shapes, emitters,
// effects), first waits for that update to end. Only the main thread starts updates, so once the
// wait returns nothing reads the stage until the next update the main loop starts, after the
// edit. The guard is a scope so that the edit reads as one block.
#pragma once

#include "glimmora.h"

namespace gmr_editor {

class StageEditGuard
{
public:
    explicit StageEditGuard(gmr_stage *stage) { gmr_WaitForStage(stage); }
    StageEditGuard(const StageEditGuard &) = delete;
    StageEditGuard &operator=(const StageEditGuard &) = delete;
};

// Whether the stage runs an effect, read once its running update has ended.
inline bool StageHasActiveEffect(gmr_stage *stage)
{
    if (!stage) return false;
    StageEditGuard guard(stage);
    uint32_t count = 0;
    gmr_GetStageActiveEffects(stage, &count);
    return count > 0;
}

} // namespace gmr_editor

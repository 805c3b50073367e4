// The live preview's passes as the editor's main frame graph adds them, for the benchmarks that
// draw the preview's sprites in a graph of their own: the sprite layer uploaded, then drawn into
// the target by the given task.
#pragma once

#include "kiln.h"

namespace bench_editor {

inline void AddLivePreviewPasses(kiln_layer *layer, kiln_resource_node *target, kiln_pass_task draw, void *user_data)
{
    kiln_resource_node *write = kiln_AddInstanceLayerResource("Write particle buffer", layer, 0);
    kiln_resource_node *read = kiln_AddInstanceLayerResource("Read particle buffer", layer, 1);
    kiln_BeginTransferPass("Upload GMR Pass");
    kiln_ConnectOutput(write);
    kiln_ConnectOutput(read);
    kiln_SetPassTask(kiln_UploadInstanceLayerData, layer);
    kiln_EndPass();
    kiln_BeginRenderPass("Preview Pass");
    kiln_ConnectInput(write);
    kiln_ConnectInput(read);
    kiln_ConnectOutput(target);
    kiln_SetPassTask(draw, user_data);
    kiln_EndPass();
}

} // namespace bench_editor

// The node menu's edits of a graph the playing preview reads: each is clicked while the stage's
// update runs on its own thread, and must wait for it before the node list grows or shrinks. Run
// under ThreadSanitizer as well, where an edit that does not wait shows as a race.

#include "graph_popups_fixture.h"

namespace {

using namespace graph_popups;

class GraphNodeMenuPlaying : public GraphPopupsTest
{
protected:
    // Workers, so that the preview's update runs on the stage's own thread.
    GraphNodeMenuPlaying() { library_threads = 2; }

    // Clicks the open menu's item `label`, letting go while the preview's update runs.
    void ClickWhileUpdating(const char *label)
    {
        ImVec2 at;
        ASSERT_TRUE(FindItem(label, &at)) << label;
        mouse = at;
        Frame();
        left = true;
        Frame();
        left = false;
        gmr_UpdateStage(editor->preview_stage, editor->ms_per_update);
        Frame();
    }
};

TEST_F(GraphNodeMenuPlaying, NodesAddedAndDeletedWhileThePreviewUpdates)
{
    GraphEditorSlot *slot = Open(gmr_graph_base_amount);
    gmr_graph *graph = Shown(9);
    SetNodes(graph, {{0, 100}, {5000, 100}});
    editor->SelectEffectItem(emitter, effect);
    Simulate(100.0f);

    // More nodes than one bucket holds, so that the list's bucket table grows under the update.
    for (int i = 1; i <= 10; ++i) {
        slot->selected_node = -1;
        OpenMenu(ImVec2(100, 100), 400.0 * i, 50.0 + i);
        ClickWhileUpdating("Add Node");
    }
    ASSERT_EQ(graph->nodes.current_size, 12u);
    for (int i = 0; i < 4; ++i) {
        slot->selected_node = (int32_t)graph->nodes[1].id;
        OpenMenu(ImVec2(100, 100), graph->nodes[1].frame, graph->nodes[1].value);
        ClickWhileUpdating("Delete Node");
    }
    OpenMenu(ImVec2(100, 100), 100, 100);
    ClickWhileUpdating("Clear Graph");
    gmr_WaitForStage(editor->preview_stage);
    EXPECT_EQ(graph->nodes.current_size, 1u);
    EXPECT_NE(RunningState(emitter), nullptr) << "the preview went on playing";
}

} // namespace

// The graph editor window in the real editor under the test display, on the example library: an
// emitter's area height opened for the selected emitter, read back from the window's capture.

#include <gtest/gtest.h>

#include <imgui.h>

#include <string>

#include "device_fixture.h"
#include "editor/shell/editor.h"
#include "editor/ui/imgui_adapter.h"

namespace {

using gmr_editor::editor;

constexpr const char *kWindowTitle = "Glimmora Particle Editor Alpha 35";

class GraphWindowRunTest : public ::testing::Test, public kiln_test::DeviceFixture
{
protected:
    void SetUp() override { ASSERT_TRUE(Begin("gmr_graph_window_run")); }
    void TearDown() override
    {
        StopEditor();
        End();
    }

    // A signature of the capture's pixels inside the rectangle (interface units).
    std::string RegionSignature(const std::string &capture, const gmr_editor::LayoutRect &rect)
    {
        const float scale = ImGui::GetIO().DisplayFramebufferScale.x;
        char geometry[96];
        snprintf(geometry, sizeof(geometry), "%dx%d+%d+%d", (int)(rect.Width() * scale), (int)(rect.Height() * scale),
                 (int)(rect.min.x * scale), (int)(rect.min.y * scale));
        return kiln_test::RunCommand("convert xwd:" + capture + " -crop " + geometry + " +repage -format '%#' info:");
    }
    std::string ShownTitle()
    {
        const ImGuiID id = ImHashStr(gmr_editor::kGraphWindowId);
        for (const auto &[label_id, label] : editor.layout.labels)
            if (label_id == id) return label;
        return "";
    }
};

gmr_effect_descriptor *FirstParticleEmitter(gmr_effect_descriptor *item)
{
    if (item->type == gmr_descriptor_particle_emitter) return item;
    for (gmr_effect_descriptor *child : item->children)
        if (gmr_effect_descriptor *found = FirstParticleEmitter(child)) return found;
    return nullptr;
}

TEST_F(GraphWindowRunTest, AnAreaHeightShowsItsThreeLinkedGraphsUnderTheOwnersName)
{
    ASSERT_TRUE(StartEditor());
    ASSERT_TRUE(EditorFramesUntilFileJobsDone()); // the start-up load
    EditorFrames(4);
    gmr_effect_descriptor *emitter = nullptr;
    for (gmr_effect_descriptor *item : editor.current_library->effects)
        if ((emitter = FirstParticleEmitter(item))) break;
    ASSERT_NE(emitter, nullptr) << "the example library has a particle emitter";
    ASSERT_NE(emitter->parent, nullptr);
    editor.SelectEffectItem(emitter, emitter->parent);
    editor.tree_selection = emitter;
    // At this display size the graph pane below the preview is a strip: give it the larger share.
    const int32_t pane_index = gmr_editor::FindPaneOfWindow(editor.layout, gmr_editor::kGraphWindowId);
    ASSERT_GE(pane_index, 0);
    for (gmr_editor::PaneNode &node : editor.layout.nodes)
        if (node.second == pane_index) node.ratio = 0.4f;
    EditorFrames(2);
    EXPECT_EQ(ShownTitle(), "Graphs") << "nothing is open before";

    const gmr_editor::LayoutRect pane = editor.layout.nodes[(size_t)pane_index].rect;
    gmr_editor::LayoutRect tabs = pane, body = pane;
    tabs.max.y = body.min.y = pane.min.y + editor.layout.tab_strip_height;
    ASSERT_GT(body.Height(), 60.0f);
    const std::string before = folder_ + "/closed.xwd";
    kiln_test::CaptureWindow(kWindowTitle, before);

    editor.OpenGraph(gmr_graph_property_emitter_height, emitter->property_graph_set, 0, 1, 0);
    EditorFrames(3);
    gmr_editor::GraphEditorSlot *slot = editor.current_graph;
    ASSERT_EQ(slot, &editor.graph_slots[gmr_graph_property_emitter_height]);
    EXPECT_EQ(slot->owner, emitter);
    EXPECT_EQ(slot->graph_count, 3u);
    EXPECT_EQ(slot->highlighted, 1u) << "height is the graph the canvas edits";
    for (uint32_t k = 0; k < 3; ++k) {
        EXPECT_EQ(slot->graphs[k].type, gmr_graph_property_emitter_width + k);
        EXPECT_NE(gmr_GetGraphById(editor.current_library, &slot->graphs[k]), nullptr) << k;
    }
    EXPECT_EQ(ShownTitle(), std::string("Emitter Height (") + emitter->name.c_str() + ")");

    // The pane's tab now reads the graph and its owner.
    const std::string after = folder_ + "/open.xwd";
    kiln_test::CaptureWindow(kWindowTitle, after);
    EXPECT_NE(RegionSignature(after, tabs), RegionSignature(before, tabs));
    // The hint is gone; the canvas that replaces it is not drawn yet.
    EXPECT_NE(RegionSignature(after, body), RegionSignature(before, body));

    // Closed again, the pane keeps the window and its hint.
    editor.CloseGraph();
    EditorFrames(3);
    EXPECT_EQ(ShownTitle(), "Graphs");
    // The display can show a presented frame a frame or two late, and the tab takes its shorter
    // width a frame after its label: frames go on until the capture shows the pane as it was, at
    // most ten.
    const std::string closed = folder_ + "/closed_again.xwd";
    const std::string before_tabs = RegionSignature(before, tabs), before_body = RegionSignature(before, body);
    std::string closed_tabs, closed_body;
    for (int frame = 0; frame < 10; ++frame) {
        kiln_test::CaptureWindow(kWindowTitle, closed);
        closed_tabs = RegionSignature(closed, tabs);
        closed_body = RegionSignature(closed, body);
        if (closed_tabs == before_tabs && closed_body == before_body) break;
        EditorFrames(1);
    }
    EXPECT_EQ(closed_tabs, before_tabs);
    EXPECT_EQ(closed_body, before_body) << "the hint is back";
}

} // namespace

// The graph canvas in the real editor under the test display, on the example library: an emitter's
// Base Life graph opened, a node dragged over frames with the mouse (it follows, and one history
// entry appears on release), a right click on the plot opening the node menu, and the window's
// capture showing the curve in the first graph colour along its path.

#include <gtest/gtest.h>

#include <imgui.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "device_fixture.h"
#include "editor/shell/editor.h"
#include "editor/graph/graph_canvas.h"
#include "editor/ui/imgui_adapter.h"
#include "editor/ui/item_registry.h"
#include "editor/ui/plot_canvas.h"

namespace {

using gmr_editor::editor;
namespace plot = gmr_editor::plot;

constexpr const char *kWindowTitle = "Glimmora Particle Editor Alpha 35";

class GraphCanvasRunTest : public ::testing::Test, public kiln_test::DeviceFixture
{
protected:
    void SetUp() override { ASSERT_TRUE(Begin("gmr_graph_canvas_run")); }
    void TearDown() override
    {
        StopEditor();
        End();
    }
    void MouseTo(ImVec2 at)
    {
        input_.mouse_x = at.x;
        input_.mouse_y = at.y;
    }
    uint32_t Entries(gmr_effect_descriptor *effect)
    {
        gmr_editor::ItemEditorState *state = editor.FindItemState(gmr_GetUserData(effect));
        return state ? state->entries.size() : 0;
    }
};

gmr_effect_descriptor *FirstParticleEmitter(gmr_effect_descriptor *item)
{
    if (item->type == gmr_descriptor_particle_emitter) return item;
    for (gmr_effect_descriptor *child : item->children)
        if (gmr_effect_descriptor *found = FirstParticleEmitter(child)) return found;
    return nullptr;
}

int Channel(const std::string &rgb, int index)
{
    int c[3] = {};
    if (sscanf(rgb.c_str(), "%d,%d,%d", &c[0], &c[1], &c[2]) != 3) return -1;
    return c[index];
}

TEST_F(GraphCanvasRunTest, ABaseLifeNodeFollowsTheMouseTheMenuOpensAndTheCurveIsDrawnInGraphColourZero)
{
    ASSERT_TRUE(StartEditor());
    ASSERT_TRUE(EditorFramesUntilFileJobsDone());
    EditorFrames(4);
    gmr_editor::EnableItemRegistry(true);
    gmr_effect_descriptor *emitter = nullptr;
    for (gmr_effect_descriptor *item : editor.current_library->effects)
        if ((emitter = FirstParticleEmitter(item))) break;
    ASSERT_NE(emitter, nullptr) << "the example library has a particle emitter";
    gmr_effect_descriptor *effect = emitter->parent;
    ASSERT_NE(effect, nullptr);
    editor.SelectEffectItem(emitter, effect);
    editor.tree_selection = emitter;
    // The test display shows the window's upper 720 rows: the graph pane takes most of the height
    // so that its plot is on screen.
    const int32_t pane_index = gmr_editor::FindPaneOfWindow(editor.layout, gmr_editor::kGraphWindowId);
    ASSERT_GE(pane_index, 0);
    for (gmr_editor::PaneNode &node : editor.layout.nodes)
        if (node.second == pane_index) node.ratio = 0.12f;
    EditorFrames(2);

    editor.OpenGraph(gmr_graph_base_life, emitter->property_graph_set, 0, 1, 0);
    ASSERT_NE(editor.current_graph, nullptr);
    gmr_graph *life = gmr_GetGraphById(editor.current_library, &editor.current_graph->graphs[0]);
    ASSERT_NE(life, nullptr);
    ASSERT_TRUE(life->flags & gmr_graph_multi_node);
    // A second node a second in, a little above the first, so the curve rises between them.
    const float first_value = gmr_GetGraphFirstValue(life);
    gmr_graph_point max;
    gmr_GetGraphPresetMax(&max, life->preset);
    {
        gmr_WaitForStage(editor.preview_stage);
        while (life->nodes.size() > 1) gmr_RemoveGraphNode(life, &life->nodes[life->nodes.size() - 1]);
        const float second = std::fmin(first_value * 1.5f + 1.0f, max.value * 0.9f);
        gmr_AddGraphNodeValues(life, 1000.0f, second, 0, 1000.0f, second, 1000.0f, second);
        gmr_ReindexGraphNodes(life);
    }
    const uint32_t moved_id = life->nodes[1].id;
    EditorFrames(4);
    ImVec2 plot_min, plot_max;
    ASSERT_TRUE(gmr_editor::FindItemRect(gmr_editor::kGraphPlotItem, &plot_min, &plot_max)) << "the canvas drew its plot";
    plot::PlotGeometry view = plot::GetLastPlotGeometry();
    ASSERT_GT(view.size.x, 100.0f);
    ASSERT_GT(view.size.y, 40.0f);

    // The curve: pixels between the nodes, in graph colour 0 laid over the plot's background.
    const std::string capture = CaptureEditorWindow("curve.xwd");
    const float scale = ImGui::GetIO().DisplayFramebufferScale.x;
    const ImU32 colour = editor.graph_colours[gmr_editor::graph_colour_graph];
    const float alpha = ((colour >> 24) & 0xFF) / 255.0f;
    // The canvas's own samples of the segment say where the curve runs.
    gmr_vector<gmr_editor::EasingPoint> curve{}, plain{};
    ASSERT_TRUE(gmr_editor::SampleGraphSegment(editor, life, 1, gmr_easing_linear, &curve, &plain));
    int matched = 0, sampled = 0;
    int width = 0, height = 0;
    ASSERT_EQ(sscanf(kiln_test::RunCommand("convert xwd:" + capture + " -format '%w %h' info:").c_str(), "%d %d", &width, &height), 2);
    for (uint32_t s = 10; s <= 90; s += 10) {
        const ImVec2 at = view.ToPixels(curve[s].x, curve[s].y);
        if ((at.y + 16.0f) * scale >= height || at.x * scale >= width) continue; // off the captured screen
        ++sampled;
        // The plot's background beside the curve, above or below it (a guide line may lie on one).
        bool found = false;
        for (float side : {14.0f, -14.0f}) {
            const std::string background = kiln_test::CapturedPixel(capture, (int)(at.x * scale), (int)((at.y + side) * scale));
            for (int dy = -2; dy <= 2 && !found; ++dy) {
                const std::string pixel = kiln_test::CapturedPixel(capture, (int)(at.x * scale), (int)((at.y + dy) * scale));
                found = true;
                for (int c = 0; c < 3; ++c) {
                    const float want = ((colour >> (8 * c)) & 0xFF) * alpha + Channel(background, c) * (1.0f - alpha);
                    if (std::fabs(Channel(pixel, c) - want) > 14.0f) found = false;
                }
            }
        }
        matched += found;
    }
    curve.free();
    plain.free();
    EXPECT_GE(sampled, 4) << "points of the curve on screen";
    EXPECT_GE(matched, sampled - 1) << "of " << sampled << " points along the curve";

    // The drag: press on the second node, move over several frames; it follows, one entry on release.
    const uint32_t before = Entries(effect);
    const ImVec2 start = view.ToPixels(life->nodes[1].frame, life->nodes[1].value);
    MouseTo(start);
    EditorFrames(2);
    input_.mouse_down[0] = true;
    EditorFrames(1);
    for (int step = 1; step <= 4; ++step) {
        const ImVec2 at(start.x + 12.0f * step, start.y - 6.0f * step);
        MouseTo(at);
        EditorFrames(1);
        const gmr_graph_node *node = gmr_editor::FindGraphNodeById(life, moved_id);
        ASSERT_NE(node, nullptr);
        const plot::PlotGeometry now = plot::GetLastPlotGeometry();
        const ImVec2 shown = now.ToPixels(node->frame, node->value);
        // Frames move in steps of 5 ms: within a step's width of the mouse.
        const float step_pixels = 5.0f / (float)now.view.x.Size() * now.size.x;
        EXPECT_NEAR(shown.x, at.x, step_pixels + 1.0f) << "step " << step;
        EXPECT_NEAR(shown.y, at.y, 1.0f) << "step " << step;
        EXPECT_EQ(Entries(effect), before) << "nothing is recorded while the button is held";
    }
    input_.mouse_down[0] = false;
    EditorFrames(3);
    EXPECT_EQ(Entries(effect), before + 1) << "one history entry on release";

    // A right click on empty plot space opens the node menu on the plot.
    view = plot::GetLastPlotGeometry();
    MouseTo(view.ToPixels(view.view.x.min + view.view.x.Size() * 0.8, view.view.y.min + view.view.y.Size() * 0.8));
    EditorFrames(2);
    input_.mouse_down[1] = true;
    EditorFrames(1);
    input_.mouse_down[1] = false;
    EditorFrames(2);
    EXPECT_TRUE(ImGui::GetCurrentContext()->OpenPopupStack.Size > 0) << "a popup opened on the plot";
    EXPECT_EQ(editor.node_menu_open, 1);
}

} // namespace

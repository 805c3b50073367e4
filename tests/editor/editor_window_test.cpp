// The real editor under the test display: started as the program starts it, stepped frame by
// frame on the fixture's clock, driven through Dear ImGui's input state. Each test fails on any
// validation report and checks the editor's shut-down.

#include <gtest/gtest.h>

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <string>
#include <vector>

#include "device_fixture.h"
#include "editor/editor.h"
#include "editor/interface_frame.h"
#include "editor/layout.h"

namespace {

using gmr_editor::editor;
using gmr_editor::LayoutRect;

class EditorWindowTest : public ::testing::Test, public kiln_test::DeviceFixture
{
protected:
    void SetUp() override { ASSERT_TRUE(Begin("gmr_editor_window")); }
    void TearDown() override
    {
        StopEditor();
        End();
    }

    LayoutRect WindowRect(const char *name)
    {
        ImGuiWindow *window = ImGui::FindWindowByName(name);
        if (!window) return {};
        return {window->Pos, ImVec2(window->Pos.x + window->Size.x, window->Pos.y + window->Size.y)};
    }

    // Moves the pressed mouse from `from` to `to` over several frames, as a hand would.
    void Drag(ImVec2 from, ImVec2 to)
    {
        input_.mouse_x = from.x;
        input_.mouse_y = from.y;
        EditorFrames(2);
        input_.mouse_down[0] = true;
        EditorFrames(2);
        for (int i = 1; i <= 8; ++i) {
            input_.mouse_x = from.x + (to.x - from.x) * i / 8.0f;
            input_.mouse_y = from.y + (to.y - from.y) * i / 8.0f;
            EditorFrames(1);
        }
        input_.mouse_down[0] = false;
        EditorFrames(2);
    }
};

float Area(const LayoutRect &r) { return std::max(0.0f, r.Width()) * std::max(0.0f, r.Height()); }

bool Overlap(const LayoutRect &a, const LayoutRect &b)
{
    return a.min.x < b.max.x && b.min.x < a.max.x && a.min.y < b.max.y && b.min.y < a.max.y;
}

// The panes and splitters cover the host window between the toolbar's room and the status bar
// exactly, without overlapping; each pane's shown window fills its pane under the tab strip; the
// status bar sits at the bottom, 37 high, and the example plays from the first frame on.
TEST_F(EditorWindowTest, LayoutTilesTheHostAreaAndTheStatusBarShowsThePlayingEffect)
{
    ASSERT_TRUE(StartEditor());
    ASSERT_TRUE(EditorFramesUntilFileJobsDone()); // the start-up load
    EditorFrames(4);

    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const LayoutRect host = WindowRect(gmr_editor::kHostWindowName);
    EXPECT_EQ(host.min.y, editor.menu_bar_height + gmr_editor::kToolbarRoom * editor.ui_scale);
    EXPECT_NEAR(host.max.y, display.y - 38.0f * editor.ui_scale, 0.5f);
    EXPECT_EQ(host.Width(), display.x);

    std::vector<LayoutRect> tiles;
    const gmr_editor::PaneLayout &layout = editor.layout;
    for (const gmr_editor::PaneNode &node : layout.nodes) {
        if (node.IsPane()) {
            tiles.push_back(node.rect);
            const std::string &shown = node.windows[(size_t)node.active];
            ImGuiWindow *window = ImGui::FindWindowByName(shown.c_str());
            ASSERT_NE(window, nullptr) << shown;
            EXPECT_TRUE(window->Active) << shown << " is its pane's tab and must be drawn";
            EXPECT_EQ(window->Pos.x, node.rect.min.x) << shown;
            EXPECT_EQ(window->Pos.y, node.rect.min.y + layout.tab_strip_height) << shown;
            EXPECT_EQ(window->Size.x, node.rect.Width()) << shown;
            EXPECT_EQ(window->Pos.y + window->Size.y, node.rect.max.y) << shown;
        } else {
            tiles.push_back(gmr_editor::SplitterRect(layout, node));
        }
    }
    float covered = 0;
    for (size_t i = 0; i < tiles.size(); ++i) {
        covered += Area(tiles[i]);
        EXPECT_GE(tiles[i].min.x, host.min.x);
        EXPECT_GE(tiles[i].min.y, host.min.y);
        EXPECT_LE(tiles[i].max.x, host.max.x);
        EXPECT_LE(tiles[i].max.y, host.max.y);
        for (size_t j = i + 1; j < tiles.size(); ++j) EXPECT_FALSE(Overlap(tiles[i], tiles[j])) << i << " and " << j;
    }
    EXPECT_NEAR(covered, Area(host), 1.0f);

    const LayoutRect status = WindowRect(gmr_editor::kStatusWindowName);
    EXPECT_EQ(status.Height(), gmr_editor::kStatusBarHeight * editor.ui_scale);
    EXPECT_EQ(status.max.y, display.y);
    EXPECT_FALSE(Overlap(status, host));

    // The example library's first effect plays: its name, and a particle count that grows.
    gmr_editor::StatusFields fields;
    gmr_editor::ComposeStatusFields(editor, fields);
    ASSERT_GE(fields.count, 5u);
    EXPECT_EQ(std::string(fields.text[0]).rfind("Autoplay Effect: ", 0), 0u);
    EXPECT_EQ(std::string(fields.text[1]), std::string("Now Playing: ") + editor.now_playing_name.c_str());
    EXPECT_GT(editor.now_playing_name.size, 1u);
    EXPECT_STREQ(fields.text[3], "Ribbons: 0");
    EXPECT_EQ(std::string(fields.text[4]).rfind("FPS: ", 0), 0u);
    const int particles_before = std::atoi(fields.text[2] + strlen("Particles: "));
    EditorFrames(30);
    gmr_editor::ComposeStatusFields(editor, fields);
    EXPECT_GT(std::atoi(fields.text[2] + strlen("Particles: ")), particles_before);

    // Paused, the time of the playing effect and the step button follow.
    editor.preview_paused = true;
    EditorFrames(1);
    gmr_editor::ComposeStatusFields(editor, fields);
    EXPECT_EQ(std::string(fields.text[4]).rfind("PAUSED - ", 0), 0u) << fields.text[4];
    EXPECT_EQ(fields.next_frame_after, 4);
    float button[4];
    ASSERT_TRUE(ItemRect(gmr_editor::kNextFrameButton, button));
    input_.mouse_x = (button[0] + button[2]) * 0.5f;
    input_.mouse_y = (button[1] + button[3]) * 0.5f;
    EditorFrames(1);
    input_.mouse_down[0] = true;
    EditorFrames(1);
    input_.mouse_down[0] = false;
    EditorFrames(1);
    EXPECT_TRUE(editor.step_frame) << "the button asks for one stepped frame";

    // The whole window on the test screen, for a look at it.
    glfwSetWindowSize(kiln_GetContextWindow(editor.render_context), 1240, 680);
    EditorFrames(6);
    kiln_test::CaptureWindow("Glimmora Particle Editor Alpha 35", folder_ + "/editor.xwd");
    kiln_test::RunCommand("convert xwd:" + folder_ + "/editor.xwd /tmp/gmr_editor_window.png");
}

// A splitter dragged with the mouse keeps its new ratio through "imgui.ini" into the next run.
TEST_F(EditorWindowTest, DraggedSplitterKeepsItsRatioAfterARestart)
{
    ASSERT_TRUE(StartEditor());
    ASSERT_TRUE(EditorFramesUntilFileJobsDone()); // the start-up load
    EditorFrames(3);
    float splitter[4];
    ASSERT_TRUE(ItemRect("##layout_splitter_0", splitter));
    const float ratio_before = editor.layout.nodes[0].ratio;
    const ImVec2 grip((splitter[0] + splitter[2]) * 0.5f, (splitter[1] + splitter[3]) * 0.5f);
    Drag(grip, ImVec2(grip.x + 120.0f, grip.y));
    const float ratio_after = editor.layout.nodes[0].ratio;
    const float room = editor.layout.nodes[0].rect.Width() - editor.layout.splitter_thickness;
    EXPECT_NEAR((ratio_after - ratio_before) * room, 120.0f, 2.0f);

    StopEditor();
    input_ = {};
    ASSERT_TRUE(StartEditor());
    ASSERT_TRUE(EditorFramesUntilFileJobsDone()); // the start-up load
    EditorFrames(2);
    EXPECT_NEAR(editor.layout.nodes[0].ratio, ratio_after, 1e-6f);
    ASSERT_TRUE(ItemRect("##layout_splitter_0", splitter));
    EXPECT_NEAR(splitter[0], grip.x + 120.0f - (splitter[2] - splitter[0]) * 0.5f, 1.5f);
}

} // namespace

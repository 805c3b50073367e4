// The main menu bar and the toolbar in the real editor under the test display: menus opened and
// items clicked with the mouse where they were drawn, the swapchain rebuilt by Sync Refresh Rate,
// and the toolbar's band drawn in the theme's colours.

#include <gtest/gtest.h>

#include <GLFW/glfw3.h>
#include <imgui.h>

#include <string>

#include "device_fixture.h"
#include "editor/shell/editor.h"
#include "editor/shell/main_menu.h"
#include "editor_icons.h"

namespace {

using gmr_editor::editor;

constexpr const char *kWindowTitle = "Glimmora Particle Editor Alpha 35";

class MainMenuRunTest : public ::testing::Test, public kiln_test::DeviceFixture
{
protected:
    void SetUp() override { ASSERT_TRUE(Begin("gmr_main_menu_run")); }
    void TearDown() override
    {
        StopEditor();
        End();
    }

    void MoveTo(const char *label)
    {
        float rect[4];
        ASSERT_TRUE(ItemRect(label, rect)) << label;
        input_.mouse_x = (rect[0] + rect[2]) * 0.5f;
        input_.mouse_y = (rect[1] + rect[3]) * 0.5f;
        EditorFrames(2);
    }
    void Click(const char *label) { ASSERT_TRUE(ClickItem(label, 2)) << label; }
    bool SyncSetting() { return editor.settings.get_by_name("sync_refresh_rate")->bool_value; }
    bool ContextVsync() { return (editor.render_context->flags & KILN_CONTEXT_VSYNC) != 0; }
};

// Each click flips the setting and rebuilds the swapchain once, so the context's vsync follows
// the setting whichever way it goes.
TEST_F(MainMenuRunTest, SyncRefreshRateRebuildsTheSwapchainToTheSetting)
{
    ASSERT_TRUE(StartEditor());
    ASSERT_TRUE(EditorFramesUntilFileJobsDone()); // the start-up load
    EditorFrames(3);
    const bool initial = SyncSetting();
    EXPECT_EQ(ContextVsync(), initial);
    for (int i = 1; i <= 2; ++i) {
        SCOPED_TRACE(i);
        Click("Settings");
        Click("Sync Refresh Rate");
        EditorFrames(2);
        EXPECT_EQ(SyncSetting(), (i % 2) ? !initial : initial);
        EXPECT_EQ(ContextVsync(), SyncSetting());
    }
}

// The toolbar's band under the menu bar is the window colour of the theme, not the clear colour
// of an undrawn area, and its first button is where the mouse finds it.
TEST_F(MainMenuRunTest, ToolbarBandIsDrawnUnderTheMenuBar)
{
    ASSERT_TRUE(StartEditor());
    ASSERT_TRUE(EditorFramesUntilFileJobsDone()); // the start-up load
    EditorFrames(4);
    float button[4];
    ASSERT_TRUE(ItemRect(GMR_ICON_NEW "##toolbar_new", button));
    EXPECT_NEAR(button[2] - button[0], 30.0f * editor.ui_scale, 0.5f);
    EXPECT_GE(button[1], editor.menu_bar_height - 3.0f);

    const std::string xwd = folder_ + "/toolbar.xwd";
    kiln_test::CaptureWindow(kWindowTitle, xwd);
    kiln_test::RunCommand("convert xwd:" + xwd + " " + folder_ + "/toolbar.png");
    const float scale = kiln_GetDpiScale(editor.render_context);
    const int band_y = (int)((editor.menu_bar_height + 30.0f * editor.ui_scale) * scale);
    const int band_x = (int)(ImGui::GetIO().DisplaySize.x * 0.75f * scale);
    EXPECT_NE(kiln_test::CapturedPixel(xwd, band_x, band_y), "0,0,0");

    // The File menu open over it, for a look at both.
    Click("File");
    MoveTo("Import Library");
    kiln_test::CaptureWindow(kWindowTitle, folder_ + "/menu.xwd");
    kiln_test::RunCommand("convert xwd:" + folder_ + "/menu.xwd " + folder_ + "/main_menu.png");
}

} // namespace

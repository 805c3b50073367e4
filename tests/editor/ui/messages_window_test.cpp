// Notifications and window layouts in the real editor under the test display, stepped frame by
// frame on the fixture's clock: a notification rises, stacks under a newer one and slides out,
// and shows on screen; the first start applies "Modern", and picking layouts moves the panes and
// rewrites "imgui.ini".

#include <gtest/gtest.h>

#include <GLFW/glfw3.h>
#include <imgui.h>

#include <cstdio>
#include <string>

#include "device_fixture.h"
#include "editor/shell/editor.h"
#include "editor/shell/layout.h"
#include "editor/ui/imgui_adapter.h"
#include "editor/ui/notifications.h"
#include "editor/shell/window_layouts.h"

namespace {

using gmr_editor::editor;
using gmr_editor::LayoutRect;
using gmr_editor::Notification;

class MessagesWindowTest : public ::testing::Test, public kiln_test::DeviceFixture
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Begin("gmr_messages_window"));
        // Notifications expire by the fixture's clock, like the frames.
        gmr_editor::notification_clock = {[](void *user) { return ((DeviceFixture *)user)->clock_us_ / 1000; },
                                          (DeviceFixture *)this};
    }
    void TearDown() override
    {
        StopEditor();
        gmr_editor::notification_clock = {};
        End();
    }

    static ImGuiWindow *WindowOf(uint32_t id)
    {
        return ImGui::FindWindowByName((std::string(gmr_editor::kNotificationWindowPrefix) + std::to_string(id)).c_str());
    }

    static Notification *Listed(uint32_t id)
    {
        for (Notification &n : editor.notifications)
            if (n.id == id) return &n;
        return nullptr;
    }

    static LayoutRect PaneOf(const char *window)
    {
        const int32_t pane = gmr_editor::FindPaneOfWindow(editor.layout, window);
        return pane < 0 ? LayoutRect{} : editor.layout.nodes[(size_t)pane].rect;
    }
};

TEST_F(MessagesWindowTest, NotificationRisesStacksUnderANewerOneAndSlidesOut)
{
    ASSERT_TRUE(StartEditor());
    glfwSetWindowSize(kiln_GetContextWindow(editor.render_context), 1240, 680);
    EditorFrames(6);
    const std::string before = CaptureEditorWindow("before.xwd");

    const uint32_t first = editor.AddTimedNotification(60000, "\xEF\x81\x9A", "Effect library has been saved.", "%s",
                                                       "Saved to Effects.gmr in the program's folder.")->id;
    EditorFrames(1);
    ImGuiWindow *window = WindowOf(first);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->Active);
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    EXPECT_GE(window->Pos.y, display.y) << "posted below the bottom edge";
    float last_y = window->Pos.y;
    for (int i = 0; i < 12; ++i) {
        EditorFrames(1);
        EXPECT_LE(window->Pos.y, last_y) << "frame " << i;
        last_y = window->Pos.y;
    }
    EXPECT_LT(last_y, display.y) << "it has risen into view";
    EditorFrames(80);
    const float scale = editor.ui_scale;
    EXPECT_NEAR(window->Pos.y + window->Size.y, display.y - 75.0f * scale, 1.0f);
    EXPECT_EQ(window->Pos.x, display.x - 500.0f * scale);

    // On screen its pixels are not those of the frame below it.
    const std::string after = CaptureEditorWindow("after.xwd");
    EXPECT_EQ(ImGuiWindowAppeared(window->Name, before, after), "");

    // A newer one takes the bottom slot and the first sits directly on it.
    const uint32_t second = editor.AddTimedNotification(60000, "\xEF\x81\x9A", "Sprite data has been exported.", "%s", "")->id;
    EditorFrames(80);
    ImGuiWindow *newer = WindowOf(second);
    ASSERT_NE(newer, nullptr);
    EXPECT_NEAR(newer->Pos.y + newer->Size.y, display.y - 75.0f * scale, 1.0f);
    EXPECT_NEAR(window->Pos.y + window->Size.y, newer->Pos.y, 1.0f);

    // Both leave to the right, faster each frame, and are removed.
    for (Notification &n : editor.notifications) n.expire_time = gmr_editor::notification_clock.Read();
    float last_x = window->Pos.x;
    int frames = 0;
    while (Listed(first) && frames < 120) {
        EditorFrames(1);
        ++frames;
        if (Listed(first)) {
            EXPECT_GE(Listed(first)->x, last_x);
            last_x = Listed(first)->x;
        }
    }
    EXPECT_LT(frames, 120);
    EXPECT_EQ(Listed(second), nullptr);
    EditorFrames(2);
    EXPECT_FALSE(window->Active);
    EXPECT_FALSE(newer->Active);
}

// The first start applies "Modern" and writes "imgui.ini" at once; picking another layout moves
// the panes, picking "Modern" moves them back, and each pick rewrites the file. A later start
// applies nothing by itself.
TEST_F(MessagesWindowTest, FirstStartAppliesModernAndPickingLayoutsMovesThePanes)
{
    ASSERT_TRUE(StartEditor());
    ASSERT_GE(editor.window_layouts.size(), 2u);
    EXPECT_STREQ(editor.window_layouts.data[0].name.c_str(), "Modern");
    EXPECT_STREQ(editor.pending_layout.c_str(), "Modern");
    const std::string ini = editor.imgui_ini_path;
    EditorFrames(1);
    EXPECT_EQ(editor.pending_layout.size, 0u);
    const gmr_editor::WindowLayout &modern = editor.window_layouts.data[0];
    const std::string modern_text(modern.ini_text.data, modern.ini_text.size);
    EXPECT_NE(kiln_test::ReadText(ini).find(modern_text), std::string::npos) << "written at once";
    EditorFrames(2);
    const LayoutRect modern_preview = PaneOf("Preview");

    const gmr_editor::WindowLayout &wide = *editor.window_layouts.get_by_name("Wide Preview");
    const std::string wide_text(wide.ini_text.data, wide.ini_text.size);
    gmr_editor::ChooseWindowLayout(editor, "Wide Preview");
    EditorFrames(2);
    const LayoutRect wide_preview = PaneOf("Preview");
    EXPECT_GT(wide_preview.Width(), modern_preview.Width() + 50.0f);
    EXPECT_NE(kiln_test::ReadText(ini).find(wide_text), std::string::npos);

    remove(ini.c_str());
    gmr_editor::ChooseWindowLayout(editor, "Modern");
    EditorFrames(2);
    EXPECT_EQ(PaneOf("Preview").min.x, modern_preview.min.x);
    EXPECT_EQ(PaneOf("Preview").Width(), modern_preview.Width());
    EXPECT_NE(kiln_test::ReadText(ini).find(modern_text), std::string::npos) << "rewritten";

    StopEditor();
    ASSERT_TRUE(StartEditor());
    EXPECT_EQ(editor.pending_layout.size, 0u) << "a later start applies nothing by itself";
    EditorFrames(2);
    EXPECT_EQ(PaneOf("Preview").Width(), modern_preview.Width());
}

} // namespace

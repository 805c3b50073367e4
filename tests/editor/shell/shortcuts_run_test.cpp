// Shortcuts, the unsaved-changes question and a postponed close in the real editor under the test
// display, frame by frame: keys through Dear ImGui's key state, the menu clicked at the
// rectangles it was drawn at, the question checked in a capture of the window.

#include <gtest/gtest.h>

#include <GLFW/glfw3.h>
#include <imgui.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>

#include "device_fixture.h"
#include "editor/shell/editor.h"
#include "editor/shell/test_seams.h"
#include "editor/ui/imgui_adapter.h"
#include "editor/ui/item_registry.h"
#include "editor/shell/main_menu.h"
#include "editor/shell/popups.h"
#include "editor/shell/window_callbacks.h"

namespace {

using gmr_editor::editor;

constexpr const char *kWindowTitle = "Glimmora Particle Editor Alpha 35";

int undo_calls = 0;
void CountedUndo(gmr_editor::Editor &) { ++undo_calls; }

class ShortcutsRunTest : public ::testing::Test, public kiln_test::DeviceFixture
{
protected:
    gmr_editor::TestSeams saved = gmr_editor::test_seams;

    void SetUp() override { ASSERT_TRUE(Begin("gmr_shortcuts_run")); }
    void TearDown() override
    {
        gmr_editor::file_dialog_test_hook = nullptr;
        StopEditor();
        gmr_editor::test_seams = saved;
        End();
    }

    void Keys(std::vector<int> keys, int frames)
    {
        input_.keys_down = std::move(keys);
        EditorFrames(frames);
    }
    void Click(const char *label)
    {
        EditorFrames(1); // a popup that just appeared has its place from this frame on
        ASSERT_TRUE(ClickItem(label, 1)) << label;
    }
    void FileNew()
    {
        Click("File");
        Click("New");
        EditorFrames(2);
    }
};

TEST_F(ShortcutsRunTest, KeysQuestionAndPostponedClose)
{
    ASSERT_TRUE(StartEditor());
    gmr_editor::EnableItemRegistry(true);
    ASSERT_TRUE(EditorFramesUntilFileJobsDone()); // the start-up load
    EditorFrames(4);
    GLFWwindow *window = kiln_GetContextWindow(editor.render_context);
    ASSERT_NE(window, nullptr);
    ASSERT_NE(editor.tree_selection, nullptr) << "the example library's first row is selected";
    ASSERT_GE(editor.current_library->effects.size(), 3u);

    // The About window goes with Escape.
    using namespace gmr_editor;
    editor.show_about = true;
    EditorFrames(2);
    ImGuiWindow *about = ImGui::FindWindowByName(kAboutPopupName);
    ASSERT_TRUE(about && about->Active);
    Keys({Key_Escape}, 1);
    Keys({}, 2);
    EXPECT_FALSE(about->Active);

    // Left Ctrl + D held for five frames deletes one item; the next only after a release.
    Keys({Key_LeftCtrl, Key_D}, 5);
    EXPECT_EQ(editor.deleted_items.size(), 1u);
    Keys({Key_LeftCtrl}, 1);
    EXPECT_EQ(editor.deleted_items.size(), 1u);
    ASSERT_NE(editor.tree_selection, nullptr) << "the next row is selected after a delete";
    Keys({Key_LeftCtrl, Key_D}, 5);
    EXPECT_EQ(editor.deleted_items.size(), 2u);
    Keys({}, 1);
    EXPECT_TRUE(editor.current_library->modified);

    // Only the left Ctrl counts.
    undo_calls = 0;
    test_seams.undo = CountedUndo;
    input_.ctrl = true;
    Keys({Key_RightCtrl, Key_Z}, 3);
    EXPECT_EQ(undo_calls, 0);
    Keys({Key_LeftCtrl, Key_Z}, 3);
    EXPECT_EQ(undo_calls, 1);
    input_.ctrl = false;
    Keys({}, 1);

    // File > New on the modified library asks first; the question sits in the middle of the window.
    const std::string before = folder_ + "/before.xwd", asked = folder_ + "/asked.xwd";
    kiln_test::CaptureWindow(kWindowTitle, before);
    FileNew();
    ASSERT_TRUE(editor.confirm_pending);
    ImGuiWindow *question = ImGui::FindWindowByName(kConfirmPopupName);
    ASSERT_NE(question, nullptr);
    ASSERT_TRUE(question->Active);
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const ImVec2 centre(question->Pos.x + question->Size.x * 0.5f, question->Pos.y + question->Size.y * 0.5f);
    EXPECT_NEAR(centre.x, display.x * 0.5f, 1.0f);
    EXPECT_NEAR(centre.y, display.y * 0.5f, 1.0f);
    kiln_test::CaptureWindow(kWindowTitle, asked);
    const float scale = kiln_GetDpiScale(editor.render_context);
    const int qx = (int)((question->Pos.x + 8.0f) * scale), qy = (int)(centre.y * scale);
    EXPECT_NE(kiln_test::CapturedPixel(asked, qx, qy), kiln_test::CapturedPixel(before, qx, qy)) << "the question is drawn there";

    // "No": the new library is made two frames later.
    // The slot serves code 1 through its hook; the editor does not set one yet.
    static int new_libraries;
    new_libraries = 0;
    editor.request_hooks.new_library = [](Editor *e) {
        ++new_libraries;
        e->NewLibrary();
    };
    Click(kConfirmNoButton);
    EXPECT_FALSE(editor.confirm_pending);
    EXPECT_EQ(editor.ReadRequestSlot().code, request_new_library);
    EditorFrames(2);
    EXPECT_EQ(editor.ReadRequestSlot().code, request_none);
    EXPECT_EQ(new_libraries, 1);
    EXPECT_EQ(editor.current_library->effects.size(), 0u);
    EXPECT_FALSE(editor.current_library->modified);

    // A close while a job runs waits; it is carried out on the first frame after the job ended,
    // still with the unsaved-changes question.
    editor.current_library->modified = 1;
    std::atomic<bool> finish{false};
    editor.file_job.thread = std::thread([&finish] {
        while (!finish.load()) std::this_thread::yield();
    });
    WindowCloseCallback(window);
    EditorFrames(3);
    EXPECT_TRUE(editor.close_requested.load());
    EXPECT_FALSE(editor.confirm_pending);
    EXPECT_FALSE(glfwWindowShouldClose(window));
    finish = true;
    editor.file_job.thread.join();
    EditorFrames(1);
    EXPECT_FALSE(editor.close_requested.load());
    EXPECT_TRUE(editor.confirm_pending);
    EXPECT_EQ(editor.pending_action, pending_action_quit);
    EXPECT_FALSE(glfwWindowShouldClose(window));
    Click(kConfirmCancelButton);
    EXPECT_FALSE(editor.confirm_pending);

    // "Yes" on a library without a path saves through Save As; its dialog cancelled leaves the
    // question open without an error.
    int dialogs = 0;
    file_dialog_test_hook = [&dialogs](const FileDialogRequest &) -> std::optional<std::string> {
        ++dialogs;
        return std::string();
    };
    FileNew();
    ASSERT_TRUE(editor.confirm_pending);
    Click(kConfirmYesButton);
    EditorFrames(6);
    EXPECT_EQ(dialogs, 1);
    EXPECT_TRUE(editor.confirm_pending);
    EXPECT_FALSE(editor.error_pending);
    EXPECT_TRUE(editor.current_library->modified);
    question = ImGui::FindWindowByName(kConfirmPopupName);
    ASSERT_NE(question, nullptr);
    EXPECT_TRUE(question->Active) << "the question is open again";
}

} // namespace

// The preview's mouse in the real editor under the test display: the cursor moved through GLFW,
// the buttons through Dear ImGui's input state. Until the Preview window reports the mouse over its
// canvas, the test marks it so itself.

#include <gtest/gtest.h>

#include <GLFW/glfw3.h>
#include <imgui.h>

#include "device_fixture.h"
#include "editor/editor.h"

namespace {

using gmr_editor::editor;

constexpr float kDegree = 0.017453292f;

class PreviewMouseRunTest : public ::testing::Test, public kiln_test::DeviceFixture
{
protected:
    void SetUp() override { ASSERT_TRUE(Begin("gmr_preview_mouse")); }
    void TearDown() override
    {
        StopEditor();
        End();
    }
};

// Holding the right button captures the cursor; moving it 40 pixels right and 20 up turns the
// camera by 40 x sensitivity degrees of yaw and 20 x sensitivity of pitch; releasing the button
// gives the cursor back and the camera stays where it was turned. A left-button drag then moves
// the playing effect.
TEST_F(PreviewMouseRunTest, RightDragTurnsTheCameraAndLeftDragMovesTheEffect)
{
    ASSERT_TRUE(StartEditor());
    EditorFrames(4);
    GLFWwindow *window = kiln_GetContextWindow(editor.render_context);
    ASSERT_NE(window, nullptr);
    ASSERT_NE(editor.selected_effect, nullptr) << "the example library's first effect plays";
    editor.camera_mouse_sensitivity = 0.1f;
    editor.mouse_over_preview = true;
    input_.mouse_x = 400.0f;
    input_.mouse_y = 300.0f;
    glfwSetCursorPos(window, 400.0, 300.0);
    EditorFrames(2);

    input_.mouse_down[ImGuiMouseButton_Right] = true;
    EditorFrames(2);
    EXPECT_EQ(editor.captured_window, window);
    EXPECT_EQ(glfwGetInputMode(window, GLFW_CURSOR), GLFW_CURSOR_DISABLED);
    const float yaw = editor.preview_camera.yaw, pitch = editor.preview_camera.pitch;
    glfwSetCursorPos(window, 440.0, 280.0);
    EditorFrames(1);
    EXPECT_NEAR(editor.preview_camera.yaw, yaw + 40.0f * 0.1f * kDegree, 1e-5f);
    EXPECT_NEAR(editor.preview_camera.pitch, pitch + 20.0f * 0.1f * kDegree, 1e-5f);

    input_.mouse_down[ImGuiMouseButton_Right] = false;
    EditorFrames(2);
    EXPECT_EQ(editor.captured_window, nullptr);
    EXPECT_EQ(glfwGetInputMode(window, GLFW_CURSOR), GLFW_CURSOR_NORMAL);
    EXPECT_NEAR(editor.preview_camera.yaw, yaw + 40.0f * 0.1f * kDegree, 1e-5f);

    // The canvas the Preview window will report.
    editor.preview_canvas_pos = ImVec2(0.0f, 0.0f);
    editor.preview_canvas_size = ImVec2(800.0f, 600.0f);
    editor.preview_render_size = editor.preview_canvas_size;
    EditorFrames(1);
    input_.mouse_down[ImGuiMouseButton_Left] = true;
    input_.mouse_x = 200.0f;
    EditorFrames(2);
    const gmr_vec3 first = editor.effect_position;
    EXPECT_TRUE(editor.effect_drag_restarted);
    EXPECT_EQ(editor.trail_mode_timeout, 4);
    input_.mouse_x = 600.0f;
    EditorFrames(2);
    EXPECT_NE(editor.effect_position.x, first.x);
    input_.mouse_down[ImGuiMouseButton_Left] = false;
    EditorFrames(1);
}

} // namespace

// The Preview window in the real editor under the test display, driven by the mouse: the cursor
// moved through GLFW, the buttons through Dear ImGui's input state. A bookmark marker is clicked,
// the timeline scrubbed, the effect dragged with the left button and the camera turned with the
// right; the window's own report of the mouse over its canvas is checked after each step. Mouse-look
// also follows absolute motion, as a pen tablet, a touch screen or a remote desktop sends it.

#include <gtest/gtest.h>

#include <GLFW/glfw3.h>
#include <imgui.h>

#include <cmath>
#include <vector>

#include "absolute_pointer.h"
#include "device_fixture.h"
#include "editor/shell/editor.h"
#include "editor/shell/test_seams.h"
#include "editor/ui/item_registry.h"
#include "editor/preview/preview_window.h"

namespace {

using gmr_editor::editor;

constexpr float kDegree = 0.017453292f;

// Every restart of the preview with its start time, passed on to the real one.
std::vector<float> restarts;
void CountedRestart(gmr_editor::Editor &e, float start_ms)
{
    restarts.push_back(start_ms);
    e.RestartPreviewEffect(start_ms);
}

class PreviewMouseRunTest : public ::testing::Test, public kiln_test::DeviceFixture
{
protected:
    gmr_editor::TestSeams saved = gmr_editor::test_seams;

    void SetUp() override { ASSERT_TRUE(Begin("gmr_preview_mouse")); }
    void TearDown() override
    {
        StopEditor();
        gmr_editor::EnableItemRegistry(false);
        gmr_editor::test_seams = saved;
        restarts.clear();
        End();
    }

    void MouseTo(float x, float y, int frames = 1)
    {
        input_.mouse_x = x;
        input_.mouse_y = y;
        EditorFrames(frames);
    }
    void Button(int button, bool down, int frames = 1)
    {
        input_.mouse_down[button] = down;
        EditorFrames(frames);
    }
    // The slider's span as the window maps it, from its noted rectangle.
    gmr_editor::TimelineSpan Span(float slider[4])
    {
        EXPECT_TRUE(ItemRect("Time (ms)", slider));
        return gmr_editor::TimelineSpanOf(slider[0], 500.0f, ImGui::GetStyle().GrabMinSize);
    }
};

TEST_F(PreviewMouseRunTest, BookmarkScrubEffectDragAndMouseLookThroughTheWindow)
{
    ASSERT_TRUE(StartEditor()); // bloom stays on, as the editor starts
    ASSERT_TRUE(EditorFramesUntilFileJobsDone()); // the start-up load
    gmr_editor::EnableItemRegistry(true);
    gmr_editor::test_seams.restart_preview_effect = CountedRestart;
    EditorFrames(4);
    GLFWwindow *window = kiln_GetContextWindow(editor.render_context);
    ASSERT_NE(window, nullptr);
    ASSERT_NE(editor.selected_effect, nullptr) << "the example library's first effect plays";
    gmr_editor::ItemEditorState *state = editor.FindItemState(gmr_GetUserData(editor.selected_effect));
    ASSERT_NE(state, nullptr);

    // The playback bar and its timeline show while "Resimulate on edit" is on.
    editor.resimulate_on_edit = true;
    gmr_editor::InsertBookmark(*state, 1000.0f);
    EditorFrames(3);
    float canvas[4], slider[4];
    ASSERT_TRUE(ItemRect("preview_canvas", canvas));
    EXPECT_EQ(editor.preview_canvas_pos.x, canvas[0]);
    EXPECT_EQ(editor.preview_canvas_size.x, canvas[2] - canvas[0]);
    const gmr_editor::TimelineSpan span = Span(slider);
    const float end = gmr_editor::TimelineEnd(editor.effect_duration, editor.autoplay_seconds);
    ASSERT_GT(end, 2500.0f);

    // Clicking the marker without moving jumps to its time with one restart.
    restarts.clear();
    MouseTo(gmr_editor::TimelineXAt(span, 1000.0f, end), slider[3] + 6.0f, 2);
    EXPECT_FALSE(editor.mouse_over_preview);
    Button(ImGuiMouseButton_Left, true);
    EXPECT_EQ(editor.bookmark_drag_index, 0);
    Button(ImGuiMouseButton_Left, false);
    ASSERT_EQ(restarts.size(), 1u);
    EXPECT_EQ(restarts[0], 1000.0f);
    EXPECT_EQ(editor.bookmark_drag_index, -1);
    EXPECT_EQ(state->bookmarks.data[0].time, 1000.0f) << "a click does not move the marker";
    EXPECT_FALSE(editor.mouse_over_preview);

    // Scrubbing forward simulates on without a restart; letting go after scrubbing back restarts once.
    restarts.clear();
    const float y = (slider[1] + slider[3]) * 0.5f;
    MouseTo(gmr_editor::TimelineXAt(span, 2500.0f, end), y);
    Button(ImGuiMouseButton_Left, true);
    EXPECT_TRUE(editor.preview_paused);
    EXPECT_TRUE(editor.scrubbed_ahead);
    EditorFrames(2); // the stage simulates ahead in its next update, then steps once
    EXPECT_NEAR(editor.PreviewEffectTime() - editor.selected_effect->warmup_time, editor.preview_time,
                2.0f * editor.ms_per_update + 1.0f);
    EXPECT_TRUE(restarts.empty());
    MouseTo(gmr_editor::TimelineXAt(span, 1500.0f, end), y);
    EXPECT_FALSE(editor.scrubbed_ahead);
    EXPECT_TRUE(restarts.empty()) << "no restart while the slider is held";
    Button(ImGuiMouseButton_Left, false);
    ASSERT_EQ(restarts.size(), 1u);
    EXPECT_NEAR(restarts[0], 1500.0f, end / 400.0f);
    EXPECT_FALSE(editor.mouse_over_preview);

    // A left-button drag over the canvas moves the effect and restarts it once.
    restarts.clear();
    const float cx = (canvas[0] + canvas[2]) * 0.5f, cy = (canvas[1] + canvas[3]) * 0.5f;
    MouseTo(cx - 60.0f, cy);
    EXPECT_TRUE(editor.mouse_over_preview);
    Button(ImGuiMouseButton_Left, true, 2);
    const gmr_vec3 first = editor.effect_position;
    EXPECT_TRUE(editor.effect_drag_restarted);
    EXPECT_EQ(editor.trail_mode_timeout, 4);
    MouseTo(cx + 60.0f, cy, 2);
    EXPECT_TRUE(editor.mouse_over_preview);
    EXPECT_GT(editor.effect_position.x, first.x) << "the effect follows the cursor to the right";
    EXPECT_EQ(restarts.size(), 1u);
    Button(ImGuiMouseButton_Left, false);
    EXPECT_FALSE(editor.effect_drag_restarted);

    // Holding the right button captures (hides) the cursor; moving it 40 pixels right and 20 up
    // turns the camera by 40 x sensitivity degrees of yaw and 20 x sensitivity of pitch; releasing
    // it shows the cursor again and the camera stays where it was turned.
    editor.camera_mouse_sensitivity = 0.1f;
    const gmr_vec3 placed = editor.effect_position;
    int width = 0, height = 0;
    glfwGetWindowSize(window, &width, &height);
    const double wx = width / 2, wy = height / 2;
    ASSERT_TRUE(wx > canvas[0] && wx < canvas[2] && wy > canvas[1] && wy < canvas[3]) << "the centre is on the canvas";
    glfwSetCursorPos(window, wx, wy);
    MouseTo((float)wx, (float)wy, 2);
    Button(ImGuiMouseButton_Right, true, 2);
    EXPECT_TRUE(editor.mouse_over_preview);
    EXPECT_EQ(editor.captured_window, window);
    EXPECT_EQ(glfwGetInputMode(window, GLFW_CURSOR), GLFW_CURSOR_HIDDEN);
    const float yaw = editor.preview_camera.yaw, pitch = editor.preview_camera.pitch;
    glfwSetCursorPos(window, wx + 40.0, wy - 20.0);
    EditorFrames(1);
    EXPECT_TRUE(editor.mouse_over_preview);
    EXPECT_NEAR(editor.preview_camera.yaw, yaw + 40.0f * 0.1f * kDegree, 1e-5f);
    EXPECT_NEAR(editor.preview_camera.pitch, pitch + 20.0f * 0.1f * kDegree, 1e-5f);
    EXPECT_EQ(editor.effect_position.x, placed.x) << "turning the camera leaves the effect where it is";
    Button(ImGuiMouseButton_Right, false, 2);
    EXPECT_EQ(editor.captured_window, nullptr);
    EXPECT_EQ(glfwGetInputMode(window, GLFW_CURSOR), GLFW_CURSOR_NORMAL);
    EXPECT_NEAR(editor.preview_camera.yaw, yaw + 40.0f * 0.1f * kDegree, 1e-5f);
    EXPECT_EQ(restarts.size(), 1u);
}

// The right button held over the canvas away from the window's centre, the pointer put at absolute
// places through the window system: each move turns the camera by what the pointer moved, to the
// right and up, then to the left and down.
TEST_F(PreviewMouseRunTest, MouseLookWithAbsoluteMotionTurnsByWhatThePointerMoved)
{
    ASSERT_TRUE(StartEditor());
    ASSERT_TRUE(EditorFramesUntilFileJobsDone()); // the start-up load
    gmr_editor::EnableItemRegistry(true);
    EditorFrames(4);
    GLFWwindow *window = kiln_GetContextWindow(editor.render_context);
    ASSERT_NE(window, nullptr);
    float canvas[4];
    ASSERT_TRUE(ItemRect("preview_canvas", canvas));
    editor.camera_mouse_sensitivity = 0.1f;
    float x = canvas[0] + (canvas[2] - canvas[0]) * 0.3f, y = canvas[1] + (canvas[3] - canvas[1]) * 0.7f;
    ASSERT_TRUE(kiln_test::AbsolutePointerTo(window, x, y)) << "XTest on the test display";
    MouseTo(x, y, 2);
    Button(ImGuiMouseButton_Right, true, 2);
    ASSERT_EQ(editor.captured_window, window);
    const struct {
        float right, down;
    } moves[] = {{40.0f, -20.0f}, {-70.0f, 30.0f}, {-15.0f, 0.0f}};
    for (const auto &move : moves) {
        SCOPED_TRACE(testing::Message() << move.right << " right, " << move.down << " down");
        const float yaw = editor.preview_camera.yaw, pitch = editor.preview_camera.pitch;
        x += move.right;
        y += move.down;
        ASSERT_TRUE(kiln_test::AbsolutePointerTo(window, x, y));
        EditorFrames(1);
        EXPECT_TRUE(editor.mouse_over_preview);
        EXPECT_NEAR(editor.preview_camera.yaw, yaw + move.right * 0.1f * kDegree, 1e-5f);
        EXPECT_NEAR(editor.preview_camera.pitch, pitch - move.down * 0.1f * kDegree, 1e-5f);
    }
    Button(ImGuiMouseButton_Right, false, 2);
    EXPECT_EQ(editor.captured_window, nullptr);
}

} // namespace

// The window's keys, characters and clicks in the real editor under the test display, sent through
// the window's own callbacks as the window system delivers them: a whole sequence inside one poll,
// then frames at the frame rate of a software-rendered window with large effects. Each sequence
// must arrive whole and in order: the text typed, the shortcuts run (and only those whose Ctrl was
// held as their key went down), a double-click that opens a number field for typing.

#include <gtest/gtest.h>

#include <GLFW/glfw3.h>
#include <imgui.h>

#include <cctype>
#include <string>
#include <vector>

#include "device_fixture.h"
#include "editor/library/library_panel.h"
#include "editor/shell/editor.h"
#include "editor/ui/imgui_adapter.h"
#include "editor/ui/item_registry.h"

namespace {

using gmr_editor::editor;

// Seconds between two frames: an editor at one and a half frames a second.
constexpr double kSlowFrameSeconds = 0.67;

class WindowInputRunTest : public ::testing::Test, public kiln_test::DeviceFixture
{
protected:
    GLFWwindow *window_ = nullptr;
    GLFWkeyfun key_ = nullptr;
    GLFWcharfun character_ = nullptr;
    GLFWmousebuttonfun button_ = nullptr;
    bool ctrl_held_ = false;

    void SetUp() override { ASSERT_TRUE(Begin("gmr_window_input_run")); }
    void TearDown() override
    {
        StopEditor();
        End();
    }

    // The editor started on the example library, saving to a copy in the test's folder, with its
    // input from here on only through the window's callbacks.
    void Start()
    {
        ASSERT_TRUE(StartEditor());
        ASSERT_TRUE(EditorFramesUntilFileJobsDone()); // the start-up load
        EditorFrames(4);
        window_ = kiln_GetContextWindow(editor.render_context);
        ASSERT_NE(window_, nullptr);
        key_ = glfwSetKeyCallback(window_, nullptr);
        glfwSetKeyCallback(window_, key_);
        character_ = glfwSetCharCallback(window_, nullptr);
        glfwSetCharCallback(window_, character_);
        button_ = glfwSetMouseButtonCallback(window_, nullptr);
        glfwSetMouseButtonCallback(window_, button_);
        ASSERT_TRUE(key_ && character_ && button_);
        ASSERT_NE(editor.current_library, nullptr);
        editor.current_library->file_path.set_string((folder_ + "/Effects.gmr").c_str());
        input_.through_window = true;
    }

    // Frames at the slow frame rate, on Dear ImGui's clock (the window system's) and the loop's.
    void SlowFrames(int count)
    {
        for (int i = 0; i < count; ++i) {
            glfwSetTime(glfwGetTime() + kSlowFrameSeconds);
            EditorFrames(1, (int64_t)(kSlowFrameSeconds * 1e6));
        }
    }

    static int KeyNamed(const std::string &name)
    {
        if (name == "ctrl") return GLFW_KEY_LEFT_CONTROL;
        if (name == "bs") return GLFW_KEY_BACKSPACE;
        if (name == "esc") return GLFW_KEY_ESCAPE;
        if (name == "enter") return GLFW_KEY_ENTER;
        return name.size() == 1 && std::islower((unsigned char)name[0]) ? GLFW_KEY_A + (name[0] - 'a') : -1;
    }

    void Key(int key, bool down)
    {
        key_(window_, key, 0, down ? GLFW_PRESS : GLFW_RELEASE, ctrl_held_ ? GLFW_MOD_CONTROL : 0);
        if (key == GLFW_KEY_LEFT_CONTROL) ctrl_held_ = down;
        // A letter gives its character right after its press, unless Ctrl is held.
        if (down && key >= GLFW_KEY_A && key <= GLFW_KEY_Z && !ctrl_held_) character_(window_, 'a' + (key - GLFW_KEY_A));
    }

    // One poll's worth of window events, in order: "+ctrl" presses a key, "-ctrl" releases it, a
    // key's name alone taps it, a longer word of letters types it, "click" clicks the left button.
    void Poll(const std::vector<std::string> &events)
    {
        for (const std::string &event : events) {
            if (event == "click") {
                button_(window_, GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0);
                button_(window_, GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 0);
            } else if (event[0] == '+' || event[0] == '-') {
                const int key = KeyNamed(event.substr(1));
                ASSERT_GE(key, 0) << event;
                Key(key, event[0] == '+');
            } else if (KeyNamed(event) >= 0) {
                Key(KeyNamed(event), true);
                Key(KeyNamed(event), false);
            } else {
                for (char letter : event) Poll({std::string(1, letter)});
            }
        }
    }

    void MouseOver(const char *label) { ASSERT_TRUE(MoveOverItem(label)) << label; }

    static size_t OpenPopups() { return (size_t)ImGui::GetCurrentContext()->OpenPopupStack.Size; }
};

// Each row's events come inside one poll, then the editor runs at the slow frame rate.
TEST_F(WindowInputRunTest, EventsInsideOnePollArriveWholeAndInOrderAtALowFrameRate)
{
    Start();
    const uint32_t effects = editor.current_library->effects.size();
    ASSERT_GT(effects, 0u);
    struct Row {
        const char *name;
        bool in_filter;                  // typed into the library panel's "Filter Effects" box
        std::vector<std::string> events; // one poll's worth
        const char *filter;              // the box's text afterwards (rows in the box)
        uint32_t saves;
    };
    const Row rows[] = {
        {"Ctrl tapped, then s",                       false, {"ctrl", "s"},                              nullptr,  0},
        {"Ctrl+A, Ctrl let go, then s",               false, {"+ctrl", "a", "-ctrl", "s"},              nullptr,  0},
        {"Ctrl tapped, then n",                       false, {"ctrl", "n"},                              nullptr,  0},
        {"a quick Ctrl+S saves once",                 false, {"+ctrl", "s", "-ctrl"},                    nullptr,  1},
        {"Ctrl+A, then sparks in the box",            true,  {"+ctrl", "a", "-ctrl", "sparks"},          "sparks", 0},
        {"Ctrl+A, then nozzle in the box",            true,  {"+ctrl", "a", "-ctrl", "nozzle"},          "nozzle", 0},
        {"global and two Backspaces in the box",      true,  {"+ctrl", "a", "-ctrl", "global", "bs", "bs"}, "glob", 0},
        {"a Backspace between letters in the box",    true,  {"+ctrl", "a", "-ctrl", "gl", "bs", "obal"}, "gobal", 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        if (row.in_filter) {
            MouseOver(gmr_editor::kFilterId);
            Poll({"click"});
            SlowFrames(3);
            ASSERT_TRUE(ImGui::GetIO().WantTextInput) << "the box takes the typing";
        }
        const uint32_t completed = editor.file_job.completed;
        Poll(row.events);
        SlowFrames(40);
        ASSERT_TRUE(EditorFramesUntilFileJobsDone());
        EXPECT_EQ(editor.file_job.completed - completed, row.saves);
        if (row.saves > 0) {
            EXPECT_EQ(editor.file_job.last_kind, gmr_editor::file_job_save_library);
        }
        if (row.filter) {
            EXPECT_STREQ(editor.library_filter, row.filter);
        }
        EXPECT_EQ(editor.current_library->effects.size(), effects) << "no new library replaced it";
        EXPECT_EQ(std::string(editor.current_library->file_path.data), folder_ + "/Effects.gmr");
        if (row.in_filter) {
            Poll({"enter"}); // ends the typing
            SlowFrames(3);
            ASSERT_FALSE(ImGui::GetIO().WantTextInput);
        }
    }
}

// The preview's camera settings: a double-click inside one poll opens a number field for typing;
// Escape then cancels that edit and leaves the popup open, and a second Escape closes it.
TEST_F(WindowInputRunTest, ADoubleClickInOnePollOpensANumberFieldAndEscapeClosesTheCameraSettings)
{
    Start();
    MouseOver("camera_controls");
    Poll({"click"});
    SlowFrames(3);
    ASSERT_EQ(OpenPopups(), 1u) << "the camera settings";

    MouseOver("Camera Speed");
    Poll({"click", "click"});
    SlowFrames(5);
    EXPECT_TRUE(ImGui::GetIO().WantTextInput) << "the field takes typing";
    Poll({"esc"});
    SlowFrames(3);
    EXPECT_FALSE(ImGui::GetIO().WantTextInput) << "Escape ended the edit";
    EXPECT_EQ(OpenPopups(), 1u) << "and left the popup open";

    Poll({"esc"});
    SlowFrames(3);
    EXPECT_EQ(OpenPopups(), 0u) << "a second Escape closed it";
}

} // namespace

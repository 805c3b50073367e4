// The window's keys, characters, clicks, pointer moves and close request in the real editor under
// the test display, sent through the window's own callbacks as the window system delivers them (or
// clicks through the window system itself, with the times they happened): a sequence inside one
// poll, then interface frames at the frame rate of a software-rendered window with large effects.
// Each sequence must arrive whole and in order: the text typed (and into the field that had the
// keyboard), the shortcuts run (and only those whose Ctrl was held as their key went down), clicks
// where the pointer was, double-clicks that open a number field for typing however their clicks
// fall into polls, drags that end where the pointer ended, a dragged number that adds what the
// pointer moved (its moves in one poll or one a frame, from a mouse or from absolute motion),
// Escape that closes the library's menus, and a close that sees the edits typed before it.

#include <gtest/gtest.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <X11/Xlib.h>
#include <imgui.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "absolute_pointer.h"
#include "device_fixture.h"
#include "editor/files/file_jobs.h"
#include "editor/library/library_panel.h"
#include "editor/properties/properties_window.h"
#include "editor/shell/button_times.h"
#include "editor/shell/editor.h"
#include "editor/shell/layout.h"
#include "editor/ui/imgui_adapter.h"
#include "editor/ui/item_registry.h"
#include "editor_icons.h"

extern "C" Display *glfwGetX11Display(void);
extern "C" Window glfwGetX11Window(GLFWwindow *window);

namespace {

using gmr_editor::editor;

// Seconds between two interface frames on Dear ImGui's clock (the window system's): an editor at
// one and a half frames a second.
constexpr double kSlowFrameSeconds = 0.67;

// A row of the tables below: events inside one poll, or a few polls with a frame between them;
// the editor runs the frames the row needs, and the checks read what happened. After each row its
// clean-up leaves no popup open and no field with the keyboard.
struct Row {
    const char *name;
    std::vector<std::string> events; // the polls, "|" between them
    int frames;                      // interface frames after the last poll, before the checks
    const char *filter;              // the library's filter box afterwards, when given
    uint32_t saves;
    int popups;                      // popups open afterwards, or -1
    int typing;                      // a field has the keyboard afterwards (1) or not (0), or -1
    std::function<void()> check;     // what else happened
    std::vector<std::string> clean_up;
};

class WindowInputRunTest : public ::testing::Test, public kiln_test::DeviceFixture
{
protected:
    GLFWwindow *window_ = nullptr;
    GLFWkeyfun key_ = nullptr;
    GLFWcharfun character_ = nullptr;
    GLFWmousebuttonfun button_ = nullptr;
    GLFWcursorposfun pointer_ = nullptr;
    GLFWwindowclosefun close_ = nullptr;
    bool ctrl_held_ = false, shift_held_ = false;
    double frame_seconds_ = kSlowFrameSeconds;
    uint32_t stamp_base_ = 0; // the server's clock 5 s before a row's first stamped click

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
        pointer_ = glfwSetCursorPosCallback(window_, nullptr);
        glfwSetCursorPosCallback(window_, pointer_);
        close_ = glfwSetWindowCloseCallback(window_, nullptr);
        glfwSetWindowCloseCallback(window_, close_);
        ASSERT_TRUE(key_ && character_ && button_ && close_);
        EXPECT_NE(pointer_, nullptr) << "the pointer's moves come through the window's callback";
        ASSERT_NE(editor.current_library, nullptr);
        editor.current_library->file_path.set_string((folder_ + "/Effects.gmr").c_str());
        input_.through_window = true;
    }

    // Interface frames at the slow frame rate: each one update step on the loop's clock (so one
    // interface frame), 0.67 s on Dear ImGui's unless the test sets another.
    void SlowFrames(int count)
    {
        const int64_t step_us = (int64_t)std::ceil(editor.update_timer.update_tick_time);
        for (int i = 0; i < count; ++i) {
            glfwSetTime(glfwGetTime() + frame_seconds_);
            EditorFrames(1, step_us);
        }
    }

    static int KeyNamed(const std::string &name)
    {
        if (name == "ctrl") return GLFW_KEY_LEFT_CONTROL;
        if (name == "shift") return GLFW_KEY_LEFT_SHIFT;
        if (name == "space") return GLFW_KEY_SPACE;
        if (name == "bs") return GLFW_KEY_BACKSPACE;
        if (name == "esc") return GLFW_KEY_ESCAPE;
        if (name == "enter") return GLFW_KEY_ENTER;
        return name.size() == 1 && std::islower((unsigned char)name[0]) ? GLFW_KEY_A + (name[0] - 'a') : -1;
    }

    void Key(int key, bool down)
    {
        key_(window_, key, 0, down ? GLFW_PRESS : GLFW_RELEASE, ctrl_held_ ? GLFW_MOD_CONTROL : 0);
        if (key == GLFW_KEY_LEFT_CONTROL) ctrl_held_ = down;
        if (key == GLFW_KEY_LEFT_SHIFT) shift_held_ = down;
        // A letter (a capital with Shift held) or Space gives its character right after its press,
        // unless Ctrl is held.
        if (down && key >= GLFW_KEY_A && key <= GLFW_KEY_Z && !ctrl_held_)
            character_(window_, (shift_held_ ? 'A' : 'a') + (key - GLFW_KEY_A));
        if (down && key == GLFW_KEY_SPACE && !ctrl_held_) character_(window_, ' ');
    }

    // The window system moves the pointer at once (what the window reads of it now) and reports
    // the move in the poll.
    void PointerTo(float x, float y)
    {
        glfwSetCursorPos(window_, x, y);
        if (pointer_) pointer_(window_, x, y);
    }

    // The left button pressed or released through the window system, stamped `ms` after the row's
    // base: the event waits on the connection for the next poll, as a real click does.
    void StampedButton(bool press, uint32_t ms)
    {
        Display *display = glfwGetX11Display();
        ASSERT_NE(display, nullptr);
        if (stamp_base_ == 0) {
            ASSERT_TRUE(gmr_editor::WindowSystemTime(window_, &stamp_base_));
            stamp_base_ -= 5000; // in the past: no click is stamped later than it is delivered
        }
        double x = 0.0, y = 0.0;
        glfwGetCursorPos(window_, &x, &y);
        XEvent event{};
        event.xbutton.type = press ? ButtonPress : ButtonRelease;
        event.xbutton.display = display;
        event.xbutton.window = glfwGetX11Window(window_);
        event.xbutton.root = DefaultRootWindow(display);
        event.xbutton.time = stamp_base_ + ms;
        event.xbutton.x = (int)x;
        event.xbutton.y = (int)y;
        event.xbutton.state = press ? 0 : Button1Mask;
        event.xbutton.button = Button1;
        event.xbutton.same_screen = True;
        const long mask = press ? ButtonPressMask : ButtonReleaseMask;
        ASSERT_NE(XSendEvent(display, event.xbutton.window, False, mask, &event), 0);
        XSync(display, False);
    }

    // The first effect, or folder, at the top of the library.
    static gmr_effect_descriptor *FirstAtTop(uint32_t type)
    {
        for (gmr_effect_descriptor *item : editor.current_library->effects)
            if (item->type == type) return item;
        ADD_FAILURE() << "none of type " << type << " at the top of the library";
        return nullptr;
    }

    // The labels of their rows.
    static std::string FirstEffectRow()
    {
        const gmr_effect_descriptor *item = FirstAtTop(gmr_descriptor_effect);
        return item ? std::string(item->name.c_str()) + "###effect" + std::to_string(item->uid) : "";
    }
    static std::string FirstFolderRow()
    {
        const gmr_effect_descriptor *item = FirstAtTop(gmr_descriptor_folder);
        if (!item) return "";
        return std::string(gmr_editor::kIconFolder) + "  " + item->name.c_str() + "###folder" + std::to_string(item->uid);
    }

    // The middle of the item noted under `label` ("@row" the first effect's row, "@folder" the
    // first folder's, "@edit" the author notes' edit button).
    bool ItemMiddle(std::string label, float *x, float *y)
    {
        if (label == "@row") label = FirstEffectRow();
        if (label == "@folder") label = FirstFolderRow();
        if (label == "@edit") label = GMR_ICON_EDIT "###edit_author_notes";
        float rect[4];
        if (!ItemRect(label.c_str(), rect)) return false;
        *x = (rect[0] + rect[2]) * 0.5f;
        *y = (rect[1] + rect[3]) * 0.5f;
        return true;
    }

    // Window events, in order; "|" ends a poll and runs one interface frame.
    //   "+ctrl" presses a key, "-ctrl" releases it, a key's name alone taps it, a longer word of
    //   letters types it (a capital with Shift, a space with the space bar); "^a" is A pressed with Ctrl held from a poll before, Ctrl let go before A
    //   comes up (in the poll of A), then a frame;
    //   "click" / "rclick" click the left / right button, "press" and "release" the left one;
    //   "xpress:<ms>" and "xrelease:<ms>" press and release it through the window system, stamped
    //   that many milliseconds after the row's base, "xclick:<ms>" both (40 ms apart);
    //   "move:<label>" moves the pointer to the middle of the item noted under the label (see
    //   ItemMiddle), "drag:<label>" there in ten steps, "right:<pixels>" to the right in ten steps,
    //   "steps:<pixels>" to the right (left when negative) in ten steps of a mouse's relative motion
    //   through the window system, a frame after each; "xtest:<pixels>" as "steps:" by absolute
    //   motion; "xtest:press" and "xtest:release" the left button there;
    //   "into:<window>" to the middle of a window, "empty" to the empty space under the library's
    //   rows, "away" onto the status bar;
    //   "box" clicks into the library's filter box and waits for it to take the keyboard;
    //   "notes" gives the selection author notes and brings their pane forward (no input);
    //   "close" is the window's close request.
    void Send(const std::vector<std::string> &events)
    {
        for (const std::string &event : events) {
            if (event == "|") {
                SlowFrames(1);
            } else if (event == "click" || event == "rclick") {
                const int button = event == "click" ? GLFW_MOUSE_BUTTON_LEFT : GLFW_MOUSE_BUTTON_RIGHT;
                button_(window_, button, GLFW_PRESS, 0);
                button_(window_, button, GLFW_RELEASE, 0);
            } else if (event.rfind("xpress:", 0) == 0 || event.rfind("xrelease:", 0) == 0) {
                StampedButton(event[1] == 'p', (uint32_t)std::stoul(event.substr(event.find(':') + 1)));
            } else if (event == "xtest:press" || event == "xtest:release") {
                ASSERT_TRUE(kiln_test::AbsoluteLeftButton(event == "xtest:press")) << "XTest on the test display";
            } else if (event.rfind("steps:", 0) == 0 || event.rfind("xtest:", 0) == 0) {
                const bool absolute = event[0] == 'x';
                const float pixels = std::stof(event.substr(6));
                double from_x = 0.0, from_y = 0.0;
                glfwGetCursorPos(window_, &from_x, &from_y);
                for (int step = 1; step <= 10; ++step) {
                    const float x = (float)from_x + pixels * (float)step / 10.0f;
                        if (absolute) {
                        ASSERT_TRUE(kiln_test::AbsolutePointerTo(window_, x, from_y)) << "XTest on the test display";
                    } else {
                        ASSERT_TRUE(kiln_test::RelativePointerBy((int)std::lround(pixels / 10.0f), 0)) << "XTest";
                    }
                    SlowFrames(1);
                }
            } else if (event.rfind("xclick:", 0) == 0) {
                const uint32_t ms = (uint32_t)std::stoul(event.substr(7));
                StampedButton(true, ms);
                StampedButton(false, ms + 40);
            } else if (event == "press" || event == "release") {
                button_(window_, GLFW_MOUSE_BUTTON_LEFT, event == "press" ? GLFW_PRESS : GLFW_RELEASE, 0);
            } else if (event.rfind("move:", 0) == 0) {
                float x = 0.0f, y = 0.0f;
                ASSERT_TRUE(ItemMiddle(event.substr(5), &x, &y)) << event;
                PointerTo(x, y);
            } else if (event.rfind("drag:", 0) == 0 || event.rfind("right:", 0) == 0) {
                double from_x = 0.0, from_y = 0.0;
                glfwGetCursorPos(window_, &from_x, &from_y);
                float x = (float)from_x + (event[0] == 'r' ? std::stof(event.substr(6)) : 0.0f), y = (float)from_y;
                if (event[0] == 'd') {
                    ASSERT_TRUE(ItemMiddle(event.substr(5), &x, &y)) << event;
                }
                for (int step = 1; step <= 10; ++step)
                    PointerTo((float)from_x + (x - (float)from_x) * (float)step / 10.0f,
                              (float)from_y + (y - (float)from_y) * (float)step / 10.0f);
            } else if (event == "empty") {
                ImGuiWindow *rows = nullptr;
                for (ImGuiWindow *window : ImGui::GetCurrentContext()->Windows)
                    if (strstr(window->Name, gmr_editor::kLibraryRowsId)) rows = window;
                ASSERT_NE(rows, nullptr);
                float last[4];
                ASSERT_TRUE(ItemRect(FirstFolderRow().c_str(), last));
                ASSERT_LT(last[3] + 40.0f, rows->Pos.y + rows->Size.y) << "room under the rows";
                PointerTo(rows->Pos.x + rows->Size.x * 0.5f, rows->Pos.y + rows->Size.y - 20.0f);
            } else if (event.rfind("into:", 0) == 0) {
                ImGuiWindow *window = ImGui::FindWindowByName(event.substr(5).c_str());
                ASSERT_NE(window, nullptr) << event;
                PointerTo(window->Pos.x + window->Size.x * 0.5f, window->Pos.y + window->Size.y * 0.5f);
            } else if (event == "away") {
                PointerTo(4.0f, ImGui::GetIO().DisplaySize.y - 4.0f);
            } else if (event == "box") {
                Send({"move:" + std::string(gmr_editor::kFilterId), "click", "|", "|", "|"});
                ASSERT_TRUE(ImGui::GetIO().WantTextInput) << "the box takes the typing";
            } else if (event == "notes") {
                editor.CreateAuthorNotes(editor.tree_selection);
                ASSERT_TRUE(gmr_editor::FocusLayoutWindow(editor.layout, "Author Notes"));
            } else if (event == "close") {
                close_(window_);
            } else if (event.size() == 2 && event[0] == '^') {
                Send({"+ctrl", "|", "+" + event.substr(1), "-ctrl", "-" + event.substr(1), "|"});
            } else if (event[0] == '+' || event[0] == '-') {
                const int key = KeyNamed(event.substr(1));
                ASSERT_GE(key, 0) << event;
                Key(key, event[0] == '+');
            } else if (KeyNamed(event) >= 0) {
                Key(KeyNamed(event), true);
                Key(KeyNamed(event), false);
            } else {
                for (char letter : event) {
                    if (letter == ' ')
                        Send({"space"});
                    else if (std::isupper((unsigned char)letter))
                        Send({"+shift", std::string(1, (char)std::tolower((unsigned char)letter)), "-shift"});
                    else
                        Send({std::string(1, letter)});
                }
            }
        }
    }

    static size_t OpenPopups() { return (size_t)ImGui::GetCurrentContext()->OpenPopupStack.Size; }

    void RunRows(const std::vector<Row> &rows)
    {
        const uint32_t effects = editor.current_library->effects.size();
        ASSERT_GT(effects, 0u);
        for (const Row &row : rows) {
            SCOPED_TRACE(row.name);
            editor.current_library->modified = 0; // as a save leaves it
            const uint32_t completed = editor.file_job.completed;
            stamp_base_ = 0;
            Send(row.events);
            SlowFrames(row.frames);
            EXPECT_TRUE(editor.input_queue.Empty()) << "all handed in the frames given";
            ASSERT_TRUE(EditorFramesUntilFileJobsDone());
            EXPECT_EQ(editor.file_job.completed - completed, row.saves);
            if (row.saves > 0) {
                EXPECT_EQ(editor.file_job.last_kind, gmr_editor::file_job_save_library);
            }
            if (row.filter) {
                EXPECT_STREQ(editor.library_filter, row.filter);
            }
            if (row.popups >= 0) {
                EXPECT_EQ(OpenPopups(), (size_t)row.popups);
            }
            if (row.typing >= 0) {
                EXPECT_EQ(ImGui::GetIO().WantTextInput, row.typing == 1);
            }
            if (row.check) row.check();
            EXPECT_EQ(editor.current_library->effects.size(), effects) << "no new library replaced it";
            EXPECT_EQ(std::string(editor.current_library->file_path.data), folder_ + "/Effects.gmr");
            Send(row.clean_up);
            SlowFrames(3);
            ASSERT_EQ(OpenPopups(), 0u) << "cleaned up";
            ASSERT_FALSE(ImGui::GetIO().WantTextInput) << "cleaned up";
        }
    }
};

// Keys and typing, each row inside one poll or a few: shortcuts and their Ctrl, the filter box's text.
TEST_F(WindowInputRunTest, EventsInsideOnePollArriveWholeAndInOrderAtALowFrameRate)
{
    Start();
    const std::vector<Row> rows = {
        {"Ctrl tapped, then s", {"ctrl", "s"}, 4, nullptr, 0, 0, 0, nullptr, {}},
        {"Ctrl+A, Ctrl let go, then s", {"+ctrl", "a", "-ctrl", "s"}, 5, nullptr, 0, 0, 0, nullptr, {}},
        {"Ctrl tapped, then n", {"ctrl", "n"}, 5, nullptr, 0, 0, 0, nullptr, {}},
        {"a quick Ctrl+S saves once", {"+ctrl", "s", "-ctrl"}, 3, nullptr, 1, 0, 0, nullptr, {}},
        {"Ctrl held, then S down, Ctrl up, S up in one poll saves", {"+ctrl", "|", "+s", "-ctrl", "-s"}, 3,
         nullptr, 1, 0, 0, nullptr, {}},
        {"Ctrl+A, then sparks in the box", {"box", "+ctrl", "a", "-ctrl", "sparks"}, 3, "sparks", 0, 0, 1, nullptr, {"enter"}},
        {"Ctrl+A, then nozzle in the box", {"box", "+ctrl", "a", "-ctrl", "nozzle"}, 3, "nozzle", 0, 0, 1, nullptr, {"enter"}},
        {"global and two Backspaces in the box", {"box", "+ctrl", "a", "-ctrl", "global", "bs", "bs"}, 6, "glob", 0, 0, 1,
         nullptr, {"enter"}},
        {"a Backspace between letters in the box", {"box", "+ctrl", "a", "-ctrl", "gl", "bs", "obal"}, 4, "gobal", 0, 0, 1,
         nullptr, {"enter"}},
        {"Ctrl let go in the poll of A still selects all in the box", {"box", "sparks", "|", "^a", "nozzle"}, 2,
         "nozzle", 0, 0, 1, nullptr, {"enter"}},
        {"Ctrl+X and Ctrl+V with Ctrl let go in their polls", {"box", "^a", "sparks", "|", "^a", "^x", "^v", "^v"}, 1,
         "sparkssparks", 0, 0, 1, nullptr, {"enter"}},
        {"Ctrl+C and Ctrl+Z with Ctrl let go in their polls", {"box", "^a", "sparks", "|", "^a", "^c", "x", "|", "^v", "^z"},
         1, "x", 0, 0, 1, nullptr, {"enter"}},
    };
    RunRows(rows);
}

// The pointer, clicks, text fields and the close, each row inside one poll or a few.
TEST_F(WindowInputRunTest, ClicksTextFieldsAndTheCloseKeepTheirPlaceAndOrderAtALowFrameRate)
{
    Start();
    auto notes = []() -> std::string {
        gmr_editor::ItemEditorState *state = editor.FindItemState(gmr_GetUserData(editor.tree_selection));
        return state && state->author_notes.data ? std::string(state->author_notes.data) : "";
    };
    const std::vector<Row> rows = {
        {"a click happens where the pointer was when the button went down",
         {"box", "^a", "sparks", "move:camera_controls", "click", "|", "away"}, 4, "sparks", 0, 1, 0, nullptr, {"esc"}},
        {"a double-click right after the pointer reaches a number field, inside one poll",
         {"move:camera_controls", "click", "|", "|", "|", "move:Camera Speed", "click", "click"}, 5, nullptr, 0, 1, 1,
         nullptr, {"esc", "|", "|", "esc"}},
        {"Ctrl held, a click with Ctrl let go in its poll types into the number field",
         {"move:camera_controls", "click", "|", "|", "|", "move:Camera Speed", "|", "+ctrl", "|", "press", "-ctrl", "release"},
         3, nullptr, 0, 1, 1, nullptr, {"esc", "|", "|", "esc"}},
        {"a character goes to the field that had the keyboard when it was typed",
         {"box", "^a", "bs", "|", "enter", "|", "move:" + std::string(gmr_editor::kPropertySearchHeader), "click", "|",
          "|", "|", "move:" + std::string(gmr_editor::kFilterId), "|", "+e", "click", "-e"},
         4, "", 0, 0, 1, [] { EXPECT_STREQ(editor.property_filter, "e") << "the field that had the keyboard"; },
         {"enter"}},
        {"twenty letters inside one poll are in the field within two frames",
         {"box", "^a", "bs", "|", "enter", "|", "move:@row", "rclick", "|", "|", "|", "|", "pencilsketchesofbolt"}, 2,
         "", 0, 1, 1,
         [] {
             const std::string name = editor.effect_rename.text.data;
             EXPECT_EQ(name.substr(name.size() >= 20 ? name.size() - 20 : 0), "pencilsketchesofbolt") << name;
         },
         {"esc", "|", "|", "esc", "|", "|"}},
        {"the notes' edit button gives the notes box the keyboard at the notes' end, and P types a p",
         {"move:@row", "click", "|", "|", "|", "notes", "|", "|", "into:Author Notes", "|", "|", "move:@edit", "click", "|", "|", "|", "|", "|", "|",
          "pen"},
         3, nullptr, 0, 0, 1,
         [&] {
             // Typed after the template, not into its first line.
             const std::string text = notes();
             EXPECT_EQ(text.substr(text.size() >= 3 ? text.size() - 3 : 0), "pen") << text;
             EXPECT_FALSE(editor.preview_paused);
         },
         {"esc"}},
        {"a close waits for the edit typed before it, and asks",
         {"move:@row", "rclick", "|", "|", "|", "|", "blaze", "enter", "close"}, 4, nullptr, 0, 1, 0,
         [&] {
             EXPECT_TRUE(editor.current_library->modified) << "the rename reached the library first";
             EXPECT_TRUE(editor.confirm_pending && editor.pending_action == gmr_editor::pending_action_quit);
             EXPECT_FALSE(glfwWindowShouldClose(window_));
         },
         {"esc"}},
    };
    RunRows(rows);
}

// The notes' pencil, clicked, and typing right after it in the next poll (or in the same one) at
// twelve and at two frames a second: every letter, capitals and spaces, lands in the box in order,
// after the notes, on a line of its own under the template's list; Space selects nothing and P
// pauses nothing on the way.
TEST_F(WindowInputRunTest, EverythingTypedAfterTheNotesPencilLandsInTheBoxInOrder)
{
    Start();
    Send({"move:@row", "click", "|", "|", "|"});
    SlowFrames(2);
    gmr_effect_descriptor *item = editor.tree_selection;
    ASSERT_NE(item, nullptr);
    ASSERT_GT(item->children.size(), 0u) << "a template that ends in a list";
    gmr_editor::ItemEditorState *state = editor.FindItemState(gmr_GetUserData(item));
    ASSERT_NE(state, nullptr);
    gmr_stream written{};
    editor.WriteAuthorNotesTemplate(&written, item);
    const std::string template_text = written.data ? std::string(written.data, strnlen(written.data, written.size)) : "";
    gmr__stream_free(&written);
    ASSERT_EQ(template_text.back(), '\n');

    struct Case {
        const char *name;
        double frame_seconds;
        std::vector<std::string> events; // from the pointer over the pencil
        const char *typed;
    };
    const Case cases[] = {
        {"the next poll at 12 fps", 1.0 / 12.0, {"click", "|", "Abc def ghi"}, "Abc def ghi"},
        {"the next poll at 2 fps", 0.5, {"click", "|", "Abc def ghi"}, "Abc def ghi"},
        {"the click's own poll at 2 fps", 0.5, {"click", "Abc def ghi"}, "Abc def ghi"},
        {"a pause letter and spaces first at 12 fps", 1.0 / 12.0, {"click", "|", " pen pals"}, " pen pals"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        frame_seconds_ = c.frame_seconds;
        gmr__stream_free(&state->author_notes);
        state->markdown_raw_view = false;
        editor.CreateAuthorNotes(item);
        ASSERT_TRUE(gmr_editor::FocusLayoutWindow(editor.layout, "Author Notes"));
        Send({"|", "|", "into:Author Notes", "|", "|", "move:@edit", "|", "|"});
        const bool paused = editor.preview_paused;
        Send(c.events);
        SlowFrames(30);
        EXPECT_TRUE(editor.input_queue.Empty()) << "all handed in the frames given";
        EXPECT_TRUE(ImGui::GetIO().WantTextInput) << "the box has the keyboard";
        EXPECT_EQ(editor.tree_selection, item) << "Space typed, not a deselection";
        EXPECT_EQ(editor.preview_paused, paused) << "P typed, not a pause";
        const std::string text = state->author_notes.data ? state->author_notes.data : "";
        EXPECT_EQ(text, template_text + "\n" + c.typed) << "after a blank line that ends the list";

        Send({"esc"});
        SlowFrames(3);
        state->markdown_raw_view = false;
        SlowFrames(2);
        ASSERT_EQ(OpenPopups(), 0u);
        ASSERT_FALSE(ImGui::GetIO().WantTextInput);
    }
}

// The error popup of a file that could not be opened: Enter and Escape close it as its OK does,
// and so does another library opened while it is up; what it said is of the library before.
TEST_F(WindowInputRunTest, TheErrorPopupClosesOnEnterOrEscapeAndWhenAnotherLibraryOpens)
{
    Start();
    const std::string library = folder_ + "/Effects.gmr", broken = folder_ + "/Broken.gmr";
    editor.current_library->modified = 1;
    editor.action_latch = false;
    editor.RequestSaveLibrary();
    ASSERT_TRUE(EditorFramesUntilFileJobsDone());
    std::ofstream(broken) << "no library in here";
    auto open = [&](const std::string &path) {
        editor.action_latch = false;
        ASSERT_TRUE(editor.PostFileJob(gmr_editor::file_job_load_library, path.c_str(), gmr_editor::kLoadingLibraryMessage));
        ASSERT_TRUE(EditorFramesUntilFileJobsDone());
        SlowFrames(3);
    };
    auto fail_to_open = [&] {
        open(broken);
        ASSERT_TRUE(editor.error_pending);
        ASSERT_NE(editor.error_message.find("Could not open \"Broken.gmr\"."), std::string::npos) << editor.error_message;
        ASSERT_EQ(OpenPopups(), 1u) << "the error popup";
    };

    const std::vector<std::vector<std::string>> closes = {{"enter"}, {"esc"}};
    for (const std::vector<std::string> &keys : closes) {
        SCOPED_TRACE(keys[0]);
        fail_to_open();
        Send(keys);
        SlowFrames(3);
        EXPECT_FALSE(editor.error_pending);
        EXPECT_EQ(OpenPopups(), 0u);
    }

    fail_to_open();
    open(library);
    EXPECT_EQ(editor.file_job.last_result, gmr_editor::file_job_result_done);
    EXPECT_STREQ(editor.library_tab_title.c_str(), "Effects.gmr###effect_library_tab");
    EXPECT_FALSE(editor.error_pending) << editor.error_message;
    EXPECT_EQ(OpenPopups(), 0u) << "closed by the library opened after it";
}

// The preview's camera settings: a double-click inside one poll, with the pointer still, opens a
// number field for typing; Escape then cancels that edit and leaves the popup open, and a second
// Escape closes it.
TEST_F(WindowInputRunTest, ADoubleClickInOnePollOpensANumberFieldAndEscapeClosesTheCameraSettings)
{
    Start();
    Send({"move:camera_controls", "|", "|", "click"});
    SlowFrames(3);
    ASSERT_EQ(OpenPopups(), 1u) << "the camera settings";

    Send({"move:Camera Speed", "|", "|", "click", "click"});
    SlowFrames(5);
    EXPECT_TRUE(ImGui::GetIO().WantTextInput) << "the field takes typing";
    Send({"esc"});
    SlowFrames(3);
    EXPECT_FALSE(ImGui::GetIO().WantTextInput) << "Escape ended the edit";
    EXPECT_EQ(OpenPopups(), 1u) << "and left the popup open";

    Send({"esc"});
    SlowFrames(3);
    EXPECT_EQ(OpenPopups(), 0u) << "a second Escape closed it";
}

// Double-clicks at two frames a second, their clicks sent through the window system with the times
// they happened: a double-click opens the number field however its events fall into polls, and two
// clicks a second apart are two clicks even when one poll brings both.
TEST_F(WindowInputRunTest, ADoubleClickIsMeasuredByWhenItsClicksHappenedAtTwoFramesASecond)
{
    Start();
    frame_seconds_ = 0.5;
    // Every click of a row through the window system: the double-click's two 3 s after the one
    // that opens the camera settings.
    const std::vector<std::string> to_field = {"move:camera_controls", "xclick:0", "|", "|", "|",
                                               "move:Camera Speed",    "|",        "|"};
    auto with = [&](std::vector<std::string> clicks) {
        std::vector<std::string> events = to_field;
        events.insert(events.end(), clicks.begin(), clicks.end());
        return events;
    };
    const std::vector<std::string> close = {"esc", "|", "|", "esc"};
    const std::vector<Row> rows = {
        {"150 ms apart, in one poll", with({"xclick:3000", "xclick:3150"}), 5, nullptr, 0, 1, 1, nullptr, close},
        {"150 ms apart, a poll between the clicks", with({"xclick:3000", "|", "xclick:3150"}), 5, nullptr, 0, 1, 1,
         nullptr, close},
        {"100 ms apart, a poll between the first press and release",
         with({"xpress:3000", "|", "xrelease:3040", "xclick:3100"}), 5, nullptr, 0, 1, 1, nullptr, close},
        {"250 ms apart, a poll between the second press and release",
         with({"xclick:3000", "xpress:3250", "|", "xrelease:3290"}), 5, nullptr, 0, 1, 1, nullptr, close},
        {"250 ms apart, two polls between the clicks", with({"xclick:3000", "|", "|", "xclick:3250"}), 5, nullptr, 0, 1,
         1, nullptr, close},
        {"a second apart, in one poll", with({"xclick:3000", "xclick:4000"}), 5, nullptr, 0, 1, 0, nullptr, {"esc"}},
        {"a second apart, a poll between", with({"xclick:3000", "|", "xclick:4000"}), 5, nullptr, 0, 1, 0, nullptr,
         {"esc"}},
    };
    RunRows(rows);
}

// A drag inside one poll (a press, ten moves, a release) ends where the pointer ended: a dragged
// number takes the whole way, and a library row dropped onto a folder moves into it.
TEST_F(WindowInputRunTest, ADragInsideOnePollEndsWhereThePointerEndedAtALowFrameRate)
{
    Start();
    editor.action_latch = false;
    editor.AddFolder();
    SlowFrames(3);
    gmr_effect_descriptor *folder = FirstAtTop(gmr_descriptor_folder);
    gmr_effect_descriptor *effect = FirstAtTop(gmr_descriptor_effect);
    ASSERT_TRUE(folder && effect);
    const float sensitivity = editor.camera_mouse_sensitivity;
    const std::vector<Row> rows = {
        {"a dragged number takes the whole drag",
         {"move:camera_controls", "click", "|", "|", "|", "move:Mouse Sensitivity", "|", "|", "press", "right:100",
          "release"},
         4, nullptr, 0, 1, 0,
         [&] { EXPECT_NEAR(editor.camera_mouse_sensitivity, sensitivity + 0.1f, 0.02f) << "100 px at 0.001 a pixel"; },
         {"esc"}},
    };
    RunRows(rows);

    Send({"move:@row", "|", "|", "press", "drag:@folder", "release"});
    SlowFrames(4);
    EXPECT_TRUE(editor.input_queue.Empty());
    ASSERT_TRUE(EditorFramesUntilFileJobsDone());
    EditorFrames(2);
    EXPECT_EQ(effect->parent, folder) << "the row dropped onto the folder moved into it";
}

// A dragged number adds what the pointer moved: the same whether the drag's moves come in one poll
// or one a frame (a field captures the pointer once the drag passes its threshold, a frame into
// the drag), and whether a mouse moves the pointer or a pen tablet, a touch screen or a remote
// desktop puts it at absolute places.
TEST_F(WindowInputRunTest, ADraggedNumberAddsWhatThePointerMovedHoweverItsMovesCome)
{
    Start();
    struct Case {
        const char *name;
        std::vector<std::string> drag;
        float added; // 0.001 a pixel
    };
    const Case cases[] = {
        {"ten moves in one poll", {"press", "right:100", "release"}, 0.1f},
        {"ten moves one a frame", {"xtest:press", "steps:100", "xtest:release"}, 0.1f},
        {"ten moves to the left one a frame", {"xtest:press", "steps:-100", "xtest:release"}, -0.1f},
        {"absolute motion to the left", {"xtest:press", "xtest:-100", "xtest:release"}, -0.1f},
        {"absolute motion to the right", {"xtest:press", "xtest:100", "xtest:release"}, 0.1f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Send({"move:camera_controls", "click", "|", "|", "|", "move:Mouse Sensitivity", "|", "|"});
        ASSERT_EQ(OpenPopups(), 1u) << "the camera settings";
        editor.camera_mouse_sensitivity = 0.5f;
        Send(c.drag);
        SlowFrames(4);
        EXPECT_TRUE(editor.input_queue.Empty());
        EXPECT_NEAR(editor.camera_mouse_sensitivity, 0.5f + c.added, 0.0015f);
        Send({"esc"});
        SlowFrames(3);
        ASSERT_EQ(OpenPopups(), 0u) << "cleaned up";
    }
}

// Escape closes each of the library's menus, a row's menu whose rename field has the keyboard as
// well, and what is typed after it goes into no field: an Enter renames nothing.
TEST_F(WindowInputRunTest, EscapeClosesTheLibrarysMenusWithOrWithoutTheirFieldActive)
{
    Start();
    editor.action_latch = false;
    editor.AddFolder();
    SlowFrames(3);
    const gmr_effect_descriptor *folder = FirstAtTop(gmr_descriptor_folder);
    const gmr_effect_descriptor *effect = FirstAtTop(gmr_descriptor_effect);
    ASSERT_TRUE(folder && effect);
    const std::string folder_name = folder->name.c_str(), effect_name = effect->name.c_str();
    const auto unchanged = [&] {
        EXPECT_EQ(std::string(folder->name.c_str()), folder_name);
        EXPECT_EQ(std::string(effect->name.c_str()), effect_name);
        EXPECT_FALSE(editor.current_library->modified) << "nothing renamed";
    };
    const std::vector<Row> rows = {
        {"an effect row's menu gives its rename field the keyboard",
         {"move:@row", "rclick", "|", "|", "|", "|"}, 1, nullptr, 0, 1, 1, nullptr, {"esc"}},
        {"Escape in an effect row's rename field closes its menu",
         {"move:@row", "rclick", "|", "|", "|", "|", "esc", "|", "zz", "enter"}, 8, nullptr, 0, 0, 0, unchanged, {}},
        {"Escape in one poll with typing before and after it",
         {"move:@row", "rclick", "|", "|", "|", "|", "zz", "esc", "zz", "enter"}, 8, nullptr, 0, 0, 0, unchanged, {}},
        {"Escape in a folder row's rename field closes its menu",
         {"move:@folder", "rclick", "|", "|", "|", "|", "esc", "|", "zz", "enter"}, 8, nullptr, 0, 0, 0, unchanged, {}},
        {"Escape closes the menu of the rows' empty space",
         {"empty", "rclick", "|", "|", "|", "esc"}, 3, nullptr, 0, 0, 0, unchanged, {}},
        {"Escape closes that menu opened while the filter box had the keyboard",
         {"box", "empty", "rclick", "|", "|", "|", "esc"}, 3, nullptr, 0, 0, 0, unchanged, {}},
    };
    RunRows(rows);
}

} // namespace

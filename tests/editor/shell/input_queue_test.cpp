// The window's input queue on its own: which events each frame takes (a table of sequences, as
// they come inside one poll, against the key state, characters, buttons, pointer and close of each
// frame), which modifiers a key went down with, and double-clicks measured by when the clicks
// arrived.

#include <gtest/gtest.h>

#include <GLFW/glfw3.h>
#include <imgui.h>

#include <cstdio>
#include <string>
#include <vector>

#include "editor/shell/input_queue.h"
#include "headless_imgui.h"

namespace {

using gmr_editor::InputEvent;
using gmr_editor::InputQueue;

struct Named {
    const char *name;
    int key;
};
constexpr Named kKeys[] = {
    {"ctrl", GLFW_KEY_LEFT_CONTROL}, {"shift", GLFW_KEY_LEFT_SHIFT}, {"bs", GLFW_KEY_BACKSPACE},
    {"a", GLFW_KEY_A}, {"b", GLFW_KEY_B}, {"g", GLFW_KEY_G}, {"l", GLFW_KEY_L}, {"o", GLFW_KEY_O},
    {"s", GLFW_KEY_S}, {"x", GLFW_KEY_X},
};

// "+s" presses S, "-s" releases it, "'s" is the character s, "+m0" / "-m0" the left button,
// "@10,20" the pointer moved there, "~-2" the wheel turned two steps down, "close" the window's
// close request.
InputEvent Event(const std::string &text)
{
    if (text[0] == '~') return {InputEvent::wheel, false, 0, 0.0, 0.0f, std::stof(text.substr(1))};
    if (text[0] == '\'') return {InputEvent::character, false, (uint32_t)(unsigned char)text[1], 0.0};
    if (text == "close") return {InputEvent::window_close, false, 0, 0.0};
    if (text[0] == '@') {
        float x = 0.0f, y = 0.0f;
        EXPECT_EQ(sscanf(text.c_str(), "@%f,%f", &x, &y), 2) << text;
        return {InputEvent::pointer, false, 0, 0.0, x, y};
    }
    const bool down = text[0] == '+';
    const std::string name = text.substr(1);
    if (name[0] == 'm') return {InputEvent::mouse_button, down, (uint32_t)(name[1] - '0'), 0.0};
    for (const Named &k : kKeys)
        if (name == k.name) return {InputEvent::key, down, (uint32_t)k.key, 0.0};
    ADD_FAILURE() << "no key " << name;
    return {};
}

// A frame as the table writes it: "close" when the frame's share is the close request, the keys
// down in the table's order, then the frame's characters in quotes, the buttons down, where the
// pointer is, and the wheel's turn.
std::string Describe(ImGuiIO &io, bool close)
{
    std::string text;
    auto add = [&text](const std::string &word) { text += (text.empty() ? "" : " ") + word; };
    if (close) add("close");
    for (const Named &k : kKeys)
        if (io.KeysDown[k.key]) add(k.name);
    if (!io.InputQueueCharacters.empty()) {
        std::string typed;
        for (ImWchar c : io.InputQueueCharacters) typed += (char)c;
        add("'" + typed + "'");
    }
    // A char before each std::to_string below: a one-letter string there makes GCC 12 warn falsely.
    for (int b = 0; b < InputQueue::kButtonCount; ++b)
        if (io.MouseDown[b]) add('m' + std::to_string(b));
    if (io.MousePos.x != InputQueue::kPointerAway)
        add('@' + std::to_string((int)io.MousePos.x) + "," + std::to_string((int)io.MousePos.y));
    if (io.MouseWheel != 0.0f) add('~' + std::to_string((int)io.MouseWheel));
    return text;
}

TEST(InputQueue, EachFrameTakesEventsInOrderUntilOneMustWait)
{
    struct Case {
        const char *name;
        std::vector<std::string> events; // all inside one poll
        std::vector<std::string> frames; // then frame by frame until the queue is empty
        bool typing = false;             // a text field has the keyboard
    };
    const Case cases[] = {
        {"Ctrl tapped, then s",
         {"+ctrl", "-ctrl", "+s", "'s", "-s"},
         {"ctrl", "s 's'", ""}},
        {"a quick Ctrl+S",
         {"+ctrl", "+s", "-s", "-ctrl"},
         {"ctrl s", ""}},
        {"Ctrl+A, then typing",
         {"+ctrl", "+a", "-a", "-ctrl", "+s", "'s", "-s", "+a", "'a", "-a"},
         {"ctrl a", "s 's'", "a 'a'", ""}},
        {"Backspace between letters keeps its place",
         {"+g", "'g", "-g", "+bs", "-bs", "+l", "'l", "-l"},
         {"g 'g'", "bs", "l 'l'", ""}},
        {"a character after Backspace in one frame waits for the next",
         {"+bs", "+x", "'x", "-bs", "-x"},
         {"bs x", "'x'"}},
        {"Shift keeps a letter's character with it",
         {"+shift", "+a", "'A", "-a", "-shift"},
         {"shift a 'A'", ""}},
        {"characters without keys come together",
         {"'a", "'b", "'c"},
         {"'abc'"}},
        {"a double-click",
         {"+m0", "-m0", "+m0", "-m0"},
         {"m0", "", "m0", ""}},
        {"two buttons at once",
         {"+m0", "+m1", "-m1", "-m0"},
         {"m0 m1", ""}},
        {"a release of a key that is up changes nothing",
         {"-s", "+s", "'s"},
         {"s 's'"}},
        {"while a field has the keyboard, letters share a frame",
         {"+a", "'a", "-a", "+b", "'b", "-b", "+a", "'a", "-a"},
         {"'aba'"}, true},
        {"while a field has the keyboard, Backspace still waits for a frame of its own",
         {"+g", "'g", "-g", "+bs", "-bs", "+l", "'l", "-l"},
         {"bs 'g'", "'l'"}, true},
        {"a modifier after a typed letter waits: with Ctrl down a field drops the frame's letters",
         {"+a", "'a", "-a", "+ctrl", "+b", "-b", "-ctrl"},
         {"'a'", "ctrl b", ""}, true},
        {"Ctrl let go after a letter's press waits: the letter is seen with it",
         {"+ctrl", "+x", "-x", "+s", "-ctrl", "-s"},
         {"ctrl x", "ctrl s", ""}},
        {"a modifier pressed after a click waits",
         {"+m0", "+ctrl", "-m0", "-ctrl"},
         {"m0", "ctrl", ""}},
        {"a click after a character waits",
         {"+s", "'s", "+m0", "-m0", "-s"},
         {"s 's'", "s m0", ""}},
        {"a press after a move waits, and a move after a button change",
         {"@10,20", "+m0", "-m0", "@30,40"},
         {"@10,20", "m0 @10,20", "@10,20", "@30,40"}},
        {"a release after a move waits, as a press does",
         {"@10,20", "+m0", "@20,20", "@30,20", "-m0", "@40,20"},
         {"@10,20", "m0 @10,20", "m0 @30,20", "@30,20", "@40,20"}},
        {"the wheel after a click and a move turns in the frame of the move",
         {"@10,20", "+m0", "-m0", "@30,40", "~-1", "~-2"},
         {"@10,20", "m0 @10,20", "@10,20", "@30,40 ~-3"}},
        {"a move after a turn of the wheel waits, and a turn after a button change",
         {"@10,20", "~1", "@30,40", "~2", "+m0", "~1", "-m0"},
         {"@10,20 ~1", "@30,40 ~2", "m0 @30,40", "@30,40 ~1"}},
        {"moves in a row are one move",
         {"@1,1", "@2,2", "@3,3"},
         {"@3,3"}},
        {"the close waits for a frame of its own",
         {"+s", "'s", "-s", "close", "+a", "'a"},
         {"s 's'", "", "close", "a 'a'"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ImGuiIO io;
        InputQueue queue;
        for (const std::string &e : c.events) queue.Push(Event(e));
        for (const std::string &expected : c.frames) {
            ASSERT_FALSE(queue.Empty());
            io.InputQueueCharacters.resize(0);
            io.MouseWheel = 0.0f; // as a frame's end leaves it
            const bool close = queue.HandFrame(io, c.typing);
            EXPECT_EQ(Describe(io, close), expected);
        }
        EXPECT_TRUE(queue.Empty()) << "nothing left after the frames listed";
    }
}

TEST(InputQueue, KeysAndButtonsOutsideDearImGuisArraysAreDropped)
{
    ImGuiIO io;
    InputQueue queue;
    queue.Push({InputEvent::key, true, (uint32_t)InputQueue::kKeyCount, 0.0});
    queue.Push({InputEvent::mouse_button, true, (uint32_t)InputQueue::kButtonCount, 0.0});
    EXPECT_TRUE(queue.Empty());
}

TEST(InputQueue, AKeyCountsWithTheModifiersHeldAsItWentDown)
{
    ImGuiIO io;
    InputQueue queue;
    for (const char *e : {"+s", "'s", "+ctrl", "+bs", "+shift"}) queue.Push(Event(e));
    while (!queue.Empty()) queue.HandFrame(io);
    ASSERT_EQ(Describe(io, false), "ctrl shift bs s 's'");
    EXPECT_FALSE(queue.PressedWith(GLFW_KEY_S, GLFW_KEY_LEFT_CONTROL)) << "Ctrl came after S";
    EXPECT_TRUE(queue.PressedWith(GLFW_KEY_BACKSPACE, GLFW_KEY_LEFT_CONTROL));
    EXPECT_FALSE(queue.PressedWith(GLFW_KEY_BACKSPACE, GLFW_KEY_LEFT_SHIFT)) << "Shift came after Backspace";
    EXPECT_FALSE(queue.PressedWith(GLFW_KEY_BACKSPACE, GLFW_KEY_RIGHT_CONTROL));
    // A key set on Dear ImGui's state directly counts by what is held.
    io.KeysDown[GLFW_KEY_X] = true;
    EXPECT_TRUE(queue.PressedWith(GLFW_KEY_X, GLFW_KEY_LEFT_CONTROL));
    // Released and pressed again with Ctrl still held, S now counts with it.
    for (const char *e : {"-s", "+s"}) queue.Push(Event(e));
    queue.HandFrame(io);
    queue.HandFrame(io);
    EXPECT_TRUE(queue.PressedWith(GLFW_KEY_S, GLFW_KEY_LEFT_CONTROL));
}

// Real Dear ImGui frames at a low frame rate: clicks that arrived quickly make a double-click
// however many frames apart they show, clicks that arrived far apart do not, a third quick click is
// no second double-click, and a press timed before the click it follows (times from two clocks) is
// no second click of it.
TEST(InputQueue, ADoubleClickIsMeasuredByWhenItsClicksArrived)
{
    struct Case {
        const char *name;
        float frame_seconds;
        std::vector<double> presses; // arrival of each click's press; its release follows at once
        std::vector<int> doubles;    // the clicks Dear ImGui reports as double-clicks
    };
    const Case cases[] = {
        {"two quick clicks at 1.5 frames a second", 0.67f, {10.0, 10.1}, {2}},
        {"two quick clicks at 8 frames a second", 0.125f, {10.0, 10.1}, {2}},
        {"two slow clicks at 60 frames a second", 1.0f / 60.0f, {10.0, 10.5}, {}},
        {"three quick clicks", 0.67f, {10.0, 10.1, 10.2}, {2}},
        {"two quick clicks stamped before the clock's start", 0.67f, {-3.0, -2.9}, {2}},
        {"a press timed before the click it follows", 0.125f, {10.0, 9.9}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ImGuiContext *context = CreateHeadlessImGuiWithFonts();
        ImGuiIO &io = ImGui::GetIO();
        io.DeltaTime = c.frame_seconds;
        InputQueue queue;
        queue.Push({InputEvent::pointer, false, 0, 0.0, 100.0f, 100.0f});
        for (double t : c.presses) {
            queue.Push({InputEvent::mouse_button, true, 0, t});
            queue.Push({InputEvent::mouse_button, false, 0, t + 0.02});
        }
        std::vector<int> doubles;
        int clicks = 0;
        for (int frame = 0; frame < 20; ++frame) {
            queue.HandFrame(io);
            queue.KeepClickGaps(io, ImGui::GetTime() + io.DeltaTime);
            ImGui::NewFrame();
            if (io.MouseClicked[0]) ++clicks;
            if (io.MouseDoubleClicked[0]) doubles.push_back(clicks);
            ImGui::EndFrame();
        }
        EXPECT_EQ(clicks, (int)c.presses.size());
        EXPECT_EQ(doubles, c.doubles);
        ImGui::DestroyContext(context);
    }
}

// Real Dear ImGui frames fed a whole drag inside one poll (a press, ten moves of 10 px, a
// release): a dragged number takes the whole way, and a drag from a source onto a target drops
// there, whether the target is drawn before the source or after it.
TEST(InputQueue, ADragInsideOnePollEndsWhereThePointerEnded)
{
    struct Case {
        const char *name;
        bool target_first; // the drop target is drawn before the drag's source
        bool drag_number;  // the drag is on the number, not from the source
    };
    const Case cases[] = {
        {"a dragged number", false, true},
        {"a drop onto a target drawn after its source", false, false},
        {"a drop onto a target drawn before its source", true, false},
    };
    const ImVec2 source(70.0f, 35.0f), target(70.0f, 135.0f), number(250.0f, 35.0f);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ImGuiContext *context = CreateHeadlessImGuiWithFonts();
        ImGuiIO &io = ImGui::GetIO();
        io.DeltaTime = 0.5f;
        float value = 0.0f;
        int dropped = 0;
        auto draw_source = [] {
            ImGui::SetCursorPos(ImVec2(20.0f, 20.0f));
            ImGui::Button("source", ImVec2(100.0f, 30.0f));
            if (ImGui::BeginDragDropSource()) {
                const int row = 7;
                ImGui::SetDragDropPayload("row", &row, sizeof(row));
                ImGui::EndDragDropSource();
            }
        };
        auto draw_target = [&dropped] {
            ImGui::SetCursorPos(ImVec2(20.0f, 120.0f));
            ImGui::Button("target", ImVec2(100.0f, 30.0f));
            if (ImGui::BeginDragDropTarget()) {
                if (const ImGuiPayload *payload = ImGui::AcceptDragDropPayload("row")) dropped = *(const int *)payload->Data;
                ImGui::EndDragDropTarget();
            }
        };
        InputQueue queue;
        const ImVec2 from = c.drag_number ? number : source;
        const ImVec2 step = c.drag_number ? ImVec2(10.0f, 0.0f) : ImVec2(0.0f, 10.0f);
        queue.Push({InputEvent::pointer, false, 0, 0.0, from.x, from.y});
        queue.Push({InputEvent::mouse_button, true, 0, 0.0});
        for (int i = 1; i <= 10; ++i)
            queue.Push({InputEvent::pointer, false, 0, 0.0, from.x + step.x * (float)i, from.y + step.y * (float)i});
        queue.Push({InputEvent::mouse_button, false, 0, 0.0});
        for (int frame = 0; frame < 10; ++frame) {
            queue.HandFrame(io);
            ImGui::NewFrame();
            ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
            ImGui::SetNextWindowSize(ImVec2(400.0f, 300.0f));
            ImGui::Begin("drags", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
            if (c.target_first) draw_target();
            draw_source();
            if (!c.target_first) draw_target();
            ImGui::SetCursorPos(ImVec2(200.0f, 20.0f));
            ImGui::SetNextItemWidth(100.0f);
            ImGui::DragFloat("##number", &value, 1.0f);
            ImGui::End();
            ImGui::EndFrame();
        }
        EXPECT_TRUE(queue.Empty());
        EXPECT_FALSE(io.MouseDown[0]);
        if (c.drag_number) {
            EXPECT_NEAR(value, 100.0f, 1.0f) << "the number followed the pointer to its end";
        } else {
            EXPECT_EQ(dropped, 7) << "the drop was delivered";
            EXPECT_NEAR(value, 0.0f, 0.001f);
        }
        ImGui::DestroyContext(context);
    }
}

// Real Dear ImGui frames fed, inside one poll, a click in one list, a move over another and a turn
// of the wheel: the list the pointer went to scrolls, the one clicked does not.
TEST(InputQueue, TheWheelScrollsTheListThePointerItFollowedIsOver)
{
    ImGuiContext *context = CreateHeadlessImGuiWithFonts();
    ImGuiIO &io = ImGui::GetIO();
    io.DeltaTime = 0.5f;
    InputQueue queue;
    queue.Push({InputEvent::pointer, false, 0, 0.0, 100.0f, 100.0f});
    queue.Push({InputEvent::mouse_button, true, 0, 0.0});
    queue.Push({InputEvent::mouse_button, false, 0, 0.0});
    queue.Push({InputEvent::pointer, false, 0, 0.0, 300.0f, 100.0f});
    queue.Push({InputEvent::wheel, false, 0, 0.0, 0.0f, -1.0f});
    queue.Push({InputEvent::wheel, false, 0, 0.0, 0.0f, -1.0f});
    float scroll[2] = {};
    for (int frame = 0; frame < 8; ++frame) {
        queue.HandFrame(io);
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
        ImGui::SetNextWindowSize(ImVec2(400.0f, 200.0f));
        ImGui::Begin("lists", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
        for (int list = 0; list < 2; ++list) {
            if (list > 0) ImGui::SameLine();
            ImGui::BeginChild(list == 0 ? "first" : "second", ImVec2(200.0f, 0.0f));
            for (int row = 0; row < 100; ++row) ImGui::Selectable(("row " + std::to_string(row)).c_str());
            scroll[list] = ImGui::GetScrollY();
            ImGui::EndChild();
        }
        ImGui::End();
        ImGui::EndFrame();
    }
    EXPECT_TRUE(queue.Empty());
    EXPECT_EQ(scroll[0], 0.0f) << "the list clicked stays";
    EXPECT_GT(scroll[1], 0.0f) << "the list the pointer went to scrolls";
    ImGui::DestroyContext(context);
}

} // namespace

// The window's input queue on its own: which events each frame takes (a table of sequences, as
// they come inside one poll, against the key state, characters and buttons of each frame), which
// modifiers a key went down with, and double-clicks measured by when the clicks arrived.

#include <gtest/gtest.h>

#include <GLFW/glfw3.h>
#include <imgui.h>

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

// "+s" presses S, "-s" releases it, "'s" is the character s, "+m0" / "-m0" the left button.
InputEvent Event(const std::string &text)
{
    if (text[0] == '\'') return {InputEvent::character, false, (uint32_t)(unsigned char)text[1], 0.0};
    const bool down = text[0] == '+';
    const std::string name = text.substr(1);
    if (name[0] == 'm') return {InputEvent::mouse_button, down, (uint32_t)(name[1] - '0'), 0.0};
    for (const Named &k : kKeys)
        if (name == k.name) return {InputEvent::key, down, (uint32_t)k.key, 0.0};
    ADD_FAILURE() << "no key " << name;
    return {};
}

// A frame as the table writes it: the keys down in the table's order, then the frame's characters
// in quotes, then the buttons down.
std::string Describe(ImGuiIO &io)
{
    std::string text;
    auto add = [&text](const std::string &word) { text += (text.empty() ? "" : " ") + word; };
    for (const Named &k : kKeys)
        if (io.KeysDown[k.key]) add(k.name);
    if (!io.InputQueueCharacters.empty()) {
        std::string typed;
        for (ImWchar c : io.InputQueueCharacters) typed += (char)c;
        add("'" + typed + "'");
    }
    for (int b = 0; b < InputQueue::kButtonCount; ++b)
        if (io.MouseDown[b]) add("m" + std::to_string(b));
    return text;
}

TEST(InputQueue, EachFrameTakesEventsInOrderUntilOneMustWait)
{
    struct Case {
        const char *name;
        std::vector<std::string> events; // all inside one poll
        std::vector<std::string> frames; // then frame by frame until the queue is empty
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
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ImGuiIO io;
        InputQueue queue;
        for (const std::string &e : c.events) queue.Push(Event(e));
        for (const std::string &expected : c.frames) {
            ASSERT_FALSE(queue.Empty());
            io.InputQueueCharacters.resize(0);
            queue.HandFrame(io);
            EXPECT_EQ(Describe(io), expected);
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
    queue.HandFrame(io);
    ASSERT_EQ(Describe(io), "ctrl shift bs s 's'");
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
// however many frames apart they show, clicks that arrived far apart do not, and a third quick
// click is no second double-click.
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
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ImGuiContext *context = CreateHeadlessImGuiWithFonts();
        ImGuiIO &io = ImGui::GetIO();
        io.DeltaTime = c.frame_seconds;
        InputQueue queue;
        for (double t : c.presses) {
            queue.Push({InputEvent::mouse_button, true, 0, t});
            queue.Push({InputEvent::mouse_button, false, 0, t + 0.02});
        }
        std::vector<int> doubles;
        int clicks = 0;
        io.MousePos = ImVec2(100.0f, 100.0f);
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

} // namespace

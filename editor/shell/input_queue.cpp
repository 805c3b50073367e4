// The window's input queue: see input_queue.h for the rules of a frame's share.

#include "editor/shell/input_queue.h"

#include <GLFW/glfw3.h>
#include <imgui.h>

#include <bitset>

namespace gmr_editor {

static_assert(InputQueue::kKeyCount == IM_ARRAYSIZE(ImGuiIO::KeysDown));
static_assert(InputQueue::kButtonCount == IM_ARRAYSIZE(ImGuiIO::MouseDown));

namespace {

// GLFW numbers the eight modifier keys in one run: left Shift, Ctrl, Alt, Super, then the right.
constexpr int kFirstModifier = GLFW_KEY_LEFT_SHIFT, kLastModifier = GLFW_KEY_RIGHT_SUPER;
static_assert(kLastModifier - kFirstModifier == 7);

bool IsModifier(int key) { return key >= kFirstModifier && key <= kLastModifier; }

int16_t HeldModifiers(const ImGuiIO &io)
{
    int16_t bits = 0;
    for (int key = kFirstModifier; key <= kLastModifier; ++key)
        if (io.KeysDown[key]) bits |= (int16_t)(1 << (key - kFirstModifier));
    return bits;
}

} // namespace

InputQueue::InputQueue()
{
    for (int16_t &bits : press_modifiers_) bits = kUnknown;
    for (int b = 0; b < kButtonCount; ++b) press_arrival_[b] = click_arrival_[b] = click_frame_time_[b] = -1.0;
}

void InputQueue::Push(const InputEvent &event)
{
    if (event.kind == InputEvent::key && event.code >= (uint32_t)kKeyCount) return;
    if (event.kind == InputEvent::mouse_button && event.code >= (uint32_t)kButtonCount) return;
    events_.push_back(event);
}

void InputQueue::HandFrame(ImGuiIO &io)
{
    std::bitset<kKeyCount> keys_changed;
    uint32_t buttons_changed = 0;
    bool press_without_character = false;
    size_t next = head_;
    for (; next < events_.size(); ++next) {
        const InputEvent &event = events_[next];
        const uint32_t code = event.code;
        if (event.kind == InputEvent::character) {
            if (press_without_character) break;
            io.AddInputCharacter(code);
        } else if (event.kind == InputEvent::key) {
            if (io.KeysDown[code] == event.down) continue;
            if (keys_changed[code]) break;
            keys_changed[code] = true;
            io.KeysDown[code] = event.down;
            press_modifiers_[code] = event.down ? HeldModifiers(io) : kUnknown;
            // The window system sends a key's character right after its press.
            const bool gave_character = next + 1 < events_.size() && events_[next + 1].kind == InputEvent::character;
            if (event.down && !gave_character && !IsModifier((int)code)) press_without_character = true;
        } else {
            if (buttons_down_[code] == event.down) continue;
            if (buttons_changed & (1u << code)) break;
            buttons_changed |= 1u << code;
            buttons_down_[code] = event.down;
            if (event.down) press_arrival_[code] = event.time;
        }
    }
    head_ = next;
    if (Empty()) {
        events_.clear();
        head_ = 0;
    }

    for (int b = 0; b < kButtonCount; ++b) io.MouseDown[b] = buttons_down_[b];
    io.KeyCtrl = io.KeysDown[GLFW_KEY_LEFT_CONTROL] || io.KeysDown[GLFW_KEY_RIGHT_CONTROL];
    io.KeyShift = io.KeysDown[GLFW_KEY_LEFT_SHIFT] || io.KeysDown[GLFW_KEY_RIGHT_SHIFT];
    io.KeyAlt = io.KeysDown[GLFW_KEY_LEFT_ALT] || io.KeysDown[GLFW_KEY_RIGHT_ALT];
    io.KeySuper = io.KeysDown[GLFW_KEY_LEFT_SUPER] || io.KeysDown[GLFW_KEY_RIGHT_SUPER];
}

bool InputQueue::PressedWith(int key, int modifier) const
{
    if (key < 0 || key >= kKeyCount || !IsModifier(modifier)) return false;
    const int16_t bits = press_modifiers_[key];
    return bits == kUnknown || (bits & (1 << (modifier - kFirstModifier))) != 0;
}

void InputQueue::KeepClickGaps(ImGuiIO &io, double frame_time)
{
    for (int b = 0; b < kButtonCount; ++b) {
        // Dear ImGui's own test for a click in the coming frame.
        if (!io.MouseDown[b] || io.MouseDownDuration[b] >= 0.0f) continue;
        const double arrival = press_arrival_[b];
        press_arrival_[b] = -1.0;
        // Only when the last click Dear ImGui counted is the queue's last one, at the time it had.
        if (arrival >= 0.0 && click_arrival_[b] >= 0.0 && io.MouseClickedTime[b] == click_frame_time_[b])
            io.MouseClickedTime[b] = frame_time - (arrival - click_arrival_[b]);
        click_arrival_[b] = arrival;
        click_frame_time_[b] = frame_time;
    }
}

} // namespace gmr_editor

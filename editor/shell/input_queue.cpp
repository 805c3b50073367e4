// The window's input queue: see input_queue.h for the rules of a frame's share.

#include "editor/shell/input_queue.h"

#include <GLFW/glfw3.h>
#include <imgui.h>

#include <bitset>
#include <cfloat>

namespace gmr_editor {

static_assert(InputQueue::kKeyCount == IM_ARRAYSIZE(ImGuiIO::KeysDown));
static_assert(InputQueue::kButtonCount == IM_ARRAYSIZE(ImGuiIO::MouseDown));

const float InputQueue::kPointerAway = -FLT_MAX;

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

InputQueue::InputQueue() : pointer_x_(kPointerAway), pointer_y_(kPointerAway)
{
    for (int16_t &bits : press_modifiers_) bits = kUnknown;
    for (int b = 0; b < kButtonCount; ++b) press_arrival_[b] = click_arrival_[b] = click_frame_time_[b] = kNoTime;
}

void InputQueue::Push(const InputEvent &event)
{
    if (event.kind == InputEvent::key && event.code >= (uint32_t)kKeyCount) return;
    if (event.kind == InputEvent::mouse_button && event.code >= (uint32_t)kButtonCount) return;
    if (event.kind == InputEvent::pointer && !Empty() && events_.back().kind == InputEvent::pointer) {
        events_.back() = event;
        return;
    }
    if (event.kind == InputEvent::wheel && !Empty() && events_.back().kind == InputEvent::wheel) {
        events_.back().x += event.x;
        events_.back().y += event.y;
        return;
    }
    events_.push_back(event);
}

bool InputQueue::HandFrame(ImGuiIO &io, bool text_field_has_keyboard)
{
    // What this frame's share holds so far.
    std::bitset<kKeyCount> keys_changed, keys_typed;
    uint32_t buttons_changed = 0;
    bool pressed = false;                 // a key (not a modifier, not a typed letter) or a button went down
    bool press_without_character = false; // a key went down that gave no character
    bool character = false, moved = false, wheeled = false;

    // Hands the event at `index` to `io` (or finds it changes nothing); false when it must wait.
    auto take = [&](size_t index) {
        const InputEvent &event = events_[index];
        const uint32_t code = event.code;
        switch (event.kind) {
        case InputEvent::window_close:
            return false;
        case InputEvent::character:
            if (press_without_character) return false;
            io.AddInputCharacter(code);
            character = true;
            return true;
        case InputEvent::pointer:
            if (event.x == pointer_x_ && event.y == pointer_y_) return true;
            if (buttons_changed || wheeled) return false;
            pointer_x_ = event.x;
            pointer_y_ = event.y;
            moved = true;
            return true;
        case InputEvent::wheel:
            if (buttons_changed) return false;
            io.MouseWheelH += event.x;
            io.MouseWheel += event.y;
            wheeled = true;
            return true;
        case InputEvent::key: {
            if (io.KeysDown[code] == event.down) return true;
            // The window system sends a key's character right after its press.
            const bool gives_character =
                event.down && index + 1 < events_.size() && events_[index + 1].kind == InputEvent::character;
            const bool typed = text_field_has_keyboard && (gives_character || (!event.down && keys_typed[code]));
            if (keys_changed[code] || (!typed && keys_typed[code])) return false;
            // Dear ImGui's fields also drop a frame's characters while Ctrl is down at its end.
            if (IsModifier((int)code) && (pressed || character)) return false;
            (typed ? keys_typed : keys_changed)[code] = true;
            io.KeysDown[code] = event.down;
            press_modifiers_[code] = event.down ? HeldModifiers(io) : kUnknown;
            if (event.down && !typed && !IsModifier((int)code)) {
                pressed = true;
                if (!gives_character) press_without_character = true;
            }
            return true;
        }
        case InputEvent::mouse_button:
            if (buttons_down_[code] == event.down) return true;
            if ((buttons_changed & (1u << code)) || character || moved) return false;
            buttons_changed |= 1u << code;
            buttons_down_[code] = event.down;
            if (event.down) {
                press_arrival_[code] = event.time;
                pressed = true;
            }
            return true;
        }
        return true;
    };

    // A close at the front is this frame's whole share; anywhere else it waits for a frame of its own.
    const bool close_due = !Empty() && events_[head_].kind == InputEvent::window_close;
    if (close_due)
        head_ += 1;
    else
        while (!Empty() && take(head_)) head_ += 1;
    if (Empty()) {
        events_.clear();
        head_ = 0;
    }

    for (int b = 0; b < kButtonCount; ++b) io.MouseDown[b] = buttons_down_[b];
    io.MousePos = ImVec2(pointer_x_, pointer_y_);
    io.KeyCtrl = io.KeysDown[GLFW_KEY_LEFT_CONTROL] || io.KeysDown[GLFW_KEY_RIGHT_CONTROL];
    io.KeyShift = io.KeysDown[GLFW_KEY_LEFT_SHIFT] || io.KeysDown[GLFW_KEY_RIGHT_SHIFT];
    io.KeyAlt = io.KeysDown[GLFW_KEY_LEFT_ALT] || io.KeysDown[GLFW_KEY_RIGHT_ALT];
    io.KeySuper = io.KeysDown[GLFW_KEY_LEFT_SUPER] || io.KeysDown[GLFW_KEY_RIGHT_SUPER];
    return close_due;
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
        press_arrival_[b] = kNoTime;
        // Only when the last click Dear ImGui counted is the queue's last one, at the time it had.
        // A press timed before the last click (their times came from different clocks) is no
        // second click of it.
        if (arrival != kNoTime && click_arrival_[b] != kNoTime && io.MouseClickedTime[b] == click_frame_time_[b]) {
            const double gap = arrival - click_arrival_[b];
            io.MouseClickedTime[b] = frame_time - (gap >= 0.0 ? gap : (double)FLT_MAX);
        }
        click_arrival_[b] = arrival;
        click_frame_time_[b] = frame_time;
    }
}

} // namespace gmr_editor

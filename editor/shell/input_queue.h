// The window's input in the order it arrived, handed to Dear ImGui a frame at a time.
//
// Dear ImGui 1.86 reads key and button state once a frame. At the few frames a second of a
// software-rendered window, a key pressed and released inside one poll of the window system never
// shows, two taps merge into one, and a Ctrl let go before a letter still looks held with it. The
// window's key, character and mouse-button callbacks queue their events here instead, and each
// frame takes events from the front, in order, until one of them
//   - changes a key or button that already changed in this frame, or
//   - is a character after a key press in this frame that gave none (Backspace, an arrow, a
//     shortcut): Dear ImGui's text fields read a frame's characters before its keys.
// That event and all after it wait for the next frame. So every tap, character and click arrives
// in order whatever the frame rate, and each frame's keys are a state the keyboard was really in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct ImGuiIO;

namespace gmr_editor {

struct InputEvent {
    enum Kind : uint8_t { key, character, mouse_button };
    Kind kind = key;
    bool down = false;  // keys and buttons: pressed, or released
    uint32_t code = 0;  // a GLFW key code, a mouse button number or a Unicode character
    double time = 0.0;  // when it arrived, in seconds of the window system's clock
};

class InputQueue
{
public:
    static constexpr int kKeyCount = 512; // Dear ImGui's key array
    static constexpr int kButtonCount = 5;

    InputQueue();

    // Keys and buttons outside the arrays Dear ImGui reads are dropped.
    void Push(const InputEvent &event);
    bool Empty() const { return head_ == events_.size(); }

    // Hands the next frame's share of the queue to `io`: the keys it changes, its characters, the
    // modifier flags, and the mouse buttons, which are always written (the platform backend writes
    // them from the window's present state every frame). Called after the backend's new frame.
    void HandFrame(ImGuiIO &io);

    // Whether `modifier` was held when `key` went down. A key whose press did not come through the
    // queue (its state set on `io` directly) counts by what is held now.
    bool PressedWith(int key, int modifier) const;

    // Dear ImGui counts two clicks as a double-click by the frames that show them; at a few frames a
    // second two quick clicks are frames apart. Before a frame that shows a queued click, the time
    // Dear ImGui keeps of the button's last click is moved so that the gap it measures is the gap
    // between the clicks' arrivals. `frame_time` is the time the frame is about to get (Dear
    // ImGui's time plus the frame's delta). Called right before ImGui::NewFrame.
    void KeepClickGaps(ImGuiIO &io, double frame_time);

private:
    std::vector<InputEvent> events_;
    size_t head_ = 0;
    // Per key: the modifier keys held when it went down, one bit per modifier key, or kUnknown.
    static constexpr int16_t kUnknown = -1;
    int16_t press_modifiers_[kKeyCount];
    bool buttons_down_[kButtonCount] = {};
    // Per button: when the last press handed arrived (below 0: none since a frame showed it), and
    // when the last click a frame showed arrived, with the time of that frame.
    double press_arrival_[kButtonCount];
    double click_arrival_[kButtonCount];
    double click_frame_time_[kButtonCount];
};

} // namespace gmr_editor

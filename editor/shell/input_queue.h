// The window's input in the order it arrived, handed to Dear ImGui a frame at a time.
//
// Dear ImGui 1.86 reads key, button, pointer and wheel state once a frame. At the few frames a
// second of a software-rendered window, a key pressed and released inside one poll of the window
// system never shows, two taps merge into one, a Ctrl let go before a letter still looks held with
// it, a click lands wherever the pointer is by the time its frame comes, and the wheel scrolls
// whatever the pointer is over by then. The window's key, character, mouse-button, pointer, wheel
// and close callbacks queue their events here instead, and each frame takes events from the front,
// in order, until one of them must wait:
//   - a key or button that already changed in this frame changes again; except that while a text
//     field has the keyboard, a key that gives a character (its press is followed by it) may go
//     down and up any number of times in one frame: fields read characters, not letter keys;
//   - a character follows a key press in this frame that gave none (Backspace, an arrow, a
//     shortcut): Dear ImGui's text fields read a frame's characters before its keys;
//   - a modifier (Shift, Ctrl, Alt, Super) changes after a key or button went down, or after a
//     character, in this frame: a press is seen with the modifiers it came with, and a character
//     with those it was typed with (a field drops a frame's characters while Ctrl is down);
//   - a button changes after a character in this frame: the character goes to the field that had
//     the keyboard when it was typed, not to the one the click gives it to;
//   - a button goes down or comes up after the pointer moved in this frame: widgets see the
//     pointer over them a frame before they see the press (a tab takes a press only when it was
//     hovered before), and a drag's last moves a frame before its release (a dragged value takes
//     them, a drop lands where the pointer ended);
//   - the pointer moves after a button changed or the wheel turned in this frame: a click happens
//     where the pointer was when the button went down or came up, and a turn of the wheel scrolls
//     what the pointer was over;
//   - the wheel turns after a button changed in this frame: what a click hits is laid out as it
//     was before the turn;
//   - the window's close request comes after anything handed in this frame: the close is due in
//     a frame of its own, once the frames before it have seen all the input that came before it.
// That event and all after it wait for the next frame. So every tap, character, click, move and
// turn of the wheel arrives in order whatever the frame rate, and each frame's state is one the
// keyboard, buttons and pointer were really in.
#pragma once

#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <vector>

struct ImGuiIO;

namespace gmr_editor {

struct InputEvent {
    enum Kind : uint8_t { key, character, mouse_button, pointer, wheel, window_close };
    Kind kind = key;
    bool down = false;  // keys and buttons: pressed, or released
    uint32_t code = 0;  // a GLFW key code, a mouse button number or a Unicode character
    // When it happened, in seconds of glfwGetTime's clock: for a mouse button the window system's
    // own stamp (button_times.h), for the rest when the poll delivered it.
    double time = 0.0;
    // The pointer: where it is in the window, kPointerAway when it left; the wheel: its horizontal
    // and vertical turn.
    float x = 0.0f, y = 0.0f;
};

class InputQueue
{
public:
    static constexpr int kKeyCount = 512; // Dear ImGui's key array
    static constexpr int kButtonCount = 5;
    // A pointer position that stands for "not over the window" (Dear ImGui's own value for it).
    static const float kPointerAway;

    InputQueue();

    // Keys and buttons outside the arrays Dear ImGui reads are dropped. A pointer move right after
    // another that nothing handed yet replaces it, and a turn of the wheel right after another is
    // added to it: nothing came between them.
    void Push(const InputEvent &event);
    // Nothing waits to be handed.
    bool Empty() const { return head_ == events_.size(); }

    // Hands the next frame's share of the queue to `io`: the keys it changes, its characters, the
    // wheel's turn, the modifier flags, and the mouse buttons and pointer position, which are
    // always written (the platform backend writes them from the window's present state every
    // frame). Called after the backend's new frame. `text_field_has_keyboard`: a text field is
    // being edited (as the frame before left it). True when this frame's share is the window's close
    // request: every event before it has been handed to earlier frames, and the close is to be
    // handled in this one.
    bool HandFrame(ImGuiIO &io, bool text_field_has_keyboard = false);

    // Whether `modifier` was held when `key` went down. A key whose press did not come through the
    // queue (its state set on `io` directly) counts by what is held now.
    bool PressedWith(int key, int modifier) const;

    // Dear ImGui counts two clicks as a double-click by the frames that show them; at a few frames a
    // second two quick clicks are frames apart. Before a frame that shows a queued click, the time
    // Dear ImGui keeps of the button's last click is moved so that the gap it measures is the gap
    // between the clicks' presses, by their times. `frame_time` is the time the frame is about to
    // get (Dear ImGui's time plus the frame's delta). Called right before ImGui::NewFrame.
    void KeepClickGaps(ImGuiIO &io, double frame_time);

private:
    std::vector<InputEvent> events_;
    size_t head_ = 0;
    // Per key: the modifier keys held when it went down, one bit per modifier key, or kUnknown.
    static constexpr int16_t kUnknown = -1;
    int16_t press_modifiers_[kKeyCount];
    bool buttons_down_[kButtonCount] = {};
    float pointer_x_, pointer_y_;
    // Per button: when the last press handed happened (kNoTime: none since a frame showed it), and
    // when the last click a frame showed happened, with the time of that frame. A time on
    // glfwGetTime's clock may be below 0: a stamp from before the clock's start.
    static constexpr double kNoTime = -DBL_MAX;
    double press_arrival_[kButtonCount];
    double click_arrival_[kButtonCount];
    double click_frame_time_[kButtonCount];
};

} // namespace gmr_editor

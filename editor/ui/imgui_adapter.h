// The one place that maps the Dear ImGui names the editor is written against onto the 1.86
// release it builds with. In 1.86 keyboard input is state-based: the GLFW platform backend writes
// io.KeysDown indexed by GLFW key codes, and io.KeyCtrl / io.KeyShift / io.KeyAlt / io.KeySuper
// hold the modifiers. Named keys here are those codes, so the left and right modifier keys stay
// apart. Window flags are always written by name, never as numbers.
//
// It is also the editor's only way into Dear ImGui's internals (imgui_internal.h): a file that
// needs them includes this header, so the wrappers below stay the one place to look when the
// release changes.
#pragma once

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>

namespace gmr_editor {

enum Key : int {
    Key_Space = GLFW_KEY_SPACE,
    Key_Apostrophe = GLFW_KEY_APOSTROPHE,
    Key_Comma = GLFW_KEY_COMMA,
    Key_Minus = GLFW_KEY_MINUS,
    Key_Period = GLFW_KEY_PERIOD,
    Key_Slash = GLFW_KEY_SLASH,
    Key_0 = GLFW_KEY_0, Key_1 = GLFW_KEY_1, Key_2 = GLFW_KEY_2, Key_3 = GLFW_KEY_3, Key_4 = GLFW_KEY_4,
    Key_5 = GLFW_KEY_5, Key_6 = GLFW_KEY_6, Key_7 = GLFW_KEY_7, Key_8 = GLFW_KEY_8, Key_9 = GLFW_KEY_9,
    Key_Semicolon = GLFW_KEY_SEMICOLON,
    Key_Equal = GLFW_KEY_EQUAL,
    Key_A = GLFW_KEY_A, Key_B = GLFW_KEY_B, Key_C = GLFW_KEY_C, Key_D = GLFW_KEY_D, Key_E = GLFW_KEY_E,
    Key_F = GLFW_KEY_F, Key_G = GLFW_KEY_G, Key_H = GLFW_KEY_H, Key_I = GLFW_KEY_I, Key_J = GLFW_KEY_J,
    Key_K = GLFW_KEY_K, Key_L = GLFW_KEY_L, Key_M = GLFW_KEY_M, Key_N = GLFW_KEY_N, Key_O = GLFW_KEY_O,
    Key_P = GLFW_KEY_P, Key_Q = GLFW_KEY_Q, Key_R = GLFW_KEY_R, Key_S = GLFW_KEY_S, Key_T = GLFW_KEY_T,
    Key_U = GLFW_KEY_U, Key_V = GLFW_KEY_V, Key_W = GLFW_KEY_W, Key_X = GLFW_KEY_X, Key_Y = GLFW_KEY_Y,
    Key_Z = GLFW_KEY_Z,
    Key_LeftBracket = GLFW_KEY_LEFT_BRACKET,
    Key_Backslash = GLFW_KEY_BACKSLASH,
    Key_RightBracket = GLFW_KEY_RIGHT_BRACKET,
    Key_GraveAccent = GLFW_KEY_GRAVE_ACCENT,
    Key_Escape = GLFW_KEY_ESCAPE,
    Key_Enter = GLFW_KEY_ENTER,
    Key_KeypadEnter = GLFW_KEY_KP_ENTER,
    Key_Tab = GLFW_KEY_TAB,
    Key_Backspace = GLFW_KEY_BACKSPACE,
    Key_Insert = GLFW_KEY_INSERT,
    Key_Delete = GLFW_KEY_DELETE,
    Key_RightArrow = GLFW_KEY_RIGHT,
    Key_LeftArrow = GLFW_KEY_LEFT,
    Key_DownArrow = GLFW_KEY_DOWN,
    Key_UpArrow = GLFW_KEY_UP,
    Key_PageUp = GLFW_KEY_PAGE_UP,
    Key_PageDown = GLFW_KEY_PAGE_DOWN,
    Key_Home = GLFW_KEY_HOME,
    Key_End = GLFW_KEY_END,
    Key_F1 = GLFW_KEY_F1, Key_F2 = GLFW_KEY_F2, Key_F3 = GLFW_KEY_F3, Key_F4 = GLFW_KEY_F4,
    Key_F5 = GLFW_KEY_F5, Key_F6 = GLFW_KEY_F6, Key_F7 = GLFW_KEY_F7, Key_F8 = GLFW_KEY_F8,
    Key_F9 = GLFW_KEY_F9, Key_F10 = GLFW_KEY_F10, Key_F11 = GLFW_KEY_F11, Key_F12 = GLFW_KEY_F12,
    Key_KeypadAdd = GLFW_KEY_KP_ADD,
    Key_KeypadSubtract = GLFW_KEY_KP_SUBTRACT,
    Key_LeftShift = GLFW_KEY_LEFT_SHIFT,
    Key_LeftCtrl = GLFW_KEY_LEFT_CONTROL,
    Key_LeftAlt = GLFW_KEY_LEFT_ALT,
    Key_LeftSuper = GLFW_KEY_LEFT_SUPER,
    Key_RightShift = GLFW_KEY_RIGHT_SHIFT,
    Key_RightCtrl = GLFW_KEY_RIGHT_CONTROL,
    Key_RightAlt = GLFW_KEY_RIGHT_ALT,
    Key_RightSuper = GLFW_KEY_RIGHT_SUPER,
};

// The highest key code above must fit the backend's key array.
static_assert(GLFW_KEY_LAST < (int)(sizeof(ImGuiIO::KeysDown) / sizeof(ImGuiIO::KeysDown[0])));

inline bool IsKeyDown(Key key) { return ImGui::GetIO().KeysDown[key]; }
inline bool IsKeyPressed(Key key, bool repeat = true) { return ImGui::IsKeyPressed(key, repeat); }
inline bool IsKeyReleased(Key key) { return ImGui::IsKeyReleased(key); }

// A text field (a text box, or a number field in its typed-entry mode) is being edited: it has the
// keyboard, as the last frame left it.
inline bool TextFieldHasKeyboard()
{
    const ImGuiContext *g = ImGui::GetCurrentContext();
    return g && g->ActiveId != 0 && g->ActiveId == g->InputTextState.ID;
}

// Tab and navigation colours under the names the editor's theme uses.
constexpr ImGuiCol Col_TabSelected = ImGuiCol_TabActive;
constexpr ImGuiCol Col_TabDimmed = ImGuiCol_TabUnfocused;
constexpr ImGuiCol Col_TabDimmedSelected = ImGuiCol_TabUnfocusedActive;
constexpr ImGuiCol Col_NavCursor = ImGuiCol_NavHighlight;

// Begins a top-level window that may appear while a modal is open. Dear ImGui 1.86 stops on an
// assertion (kept in the release the editor links) when a window appears meaning to take focus
// outside an open modal and no modal is drawn in front of it, as when the window is new. Under a
// modal such a window appears without taking focus, which the modal would refuse it anyway, and
// goes just behind the modal, where later releases put it.
inline bool BeginWindowBesideModal(const char *name, bool *open = nullptr, ImGuiWindowFlags flags = 0)
{
    ImGuiWindow *modal = ImGui::GetTopMostPopupModal();
    if (modal) flags |= ImGuiWindowFlags_NoFocusOnAppearing;
    const bool visible = ImGui::Begin(name, open, flags);
    ImGuiWindow *window = ImGui::GetCurrentWindow();
    if (modal && window != modal && window->Appearing) ImGui::BringWindowToDisplayBehind(window, modal);
    return visible;
}

// Puts the top-level window `name` in front of every other window, an open modal and its dimming
// included, until another window comes to the front.
inline void BringWindowToFront(const char *name)
{
    if (ImGuiWindow *window = ImGui::FindWindowByName(name)) ImGui::BringWindowToDisplayFront(window);
}

// Scrolling, which 1.86 keeps among its internals: the next window's scroll position, and the
// current window scrolled so a rectangle sits in the middle of its height.
inline void SetNextWindowScroll(const ImVec2 &scroll) { ImGui::SetNextWindowScroll(scroll); }
inline void ScrollToRectCentredY(const ImVec2 &min, const ImVec2 &max)
{
    ImGui::ScrollToRect(ImGui::GetCurrentWindow(), ImRect(min, max), ImGuiScrollFlags_AlwaysCenterY);
}
inline void ScrollToLastItem() { ImGui::ScrollToItem(0); }

} // namespace gmr_editor

// Headless Dear ImGui frames for tests that draw property rows: one window "rows" at (0, 0),
// 700 x 700, with the mouse, Ctrl, Enter and typed text as the test sets them before each frame,
// and the gestures a row is edited by (drag, click, Ctrl-click and type); the tooltip each frame
// showed, and the entries of an open combo where it lays them out.
#pragma once

#include <imgui.h>

#include <cmath>
#include <functional>
#include <string>

#include "editor/ui/imgui_adapter.h"

class RowFrames
{
protected:
    static constexpr int kEnterKey = 13;

    ImVec2 mouse{-100.0f, -100.0f};
    bool mouse_down = false;
    bool ctrl = false;
    bool enter = false;
    std::string typed;
    std::string logged; // the text the last logged frame drew
    bool tooltip_shown = false;
    ImVec2 tooltip_size; // the last frame's tooltip's content size

    // Each case presses where the last one did: two presses are never a double click here.
    static void PrepareRowInput()
    {
        ImGuiIO &io = ImGui::GetIO();
        io.MouseDoubleClickTime = 0.0f;
        io.KeyMap[ImGuiKey_Enter] = kEnterKey;
    }

    // One frame with `body` in the window; `log_text` keeps what it drew in `logged`.
    void Frame(const std::function<void()> &body, bool log_text = false)
    {
        ImGuiIO &io = ImGui::GetIO();
        io.MousePos = mouse;
        io.MouseDown[0] = mouse_down;
        io.KeyCtrl = ctrl;
        io.KeysDown[kEnterKey] = enter;
        if (!typed.empty()) io.AddInputCharactersUTF8(typed.c_str());
        typed.clear();
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(700, 700));
        ImGui::Begin("rows", nullptr, ImGuiWindowFlags_NoSavedSettings);
        if (log_text) ImGui::LogToBuffer();
        body();
        if (log_text) {
            logged = GImGui->LogBuffer.c_str();
            ImGui::LogFinish();
        }
        tooltip_shown = false;
        for (ImGuiWindow *window : GImGui->Windows)
            if ((window->Flags & ImGuiWindowFlags_Tooltip) && window->Active) {
                tooltip_shown = true;
                tooltip_size = window->ContentSize;
            }
        ImGui::End();
        ImGui::Render();
    }

    // Presses at `at` and drags by `steps` x `step` pixels across, one step a frame, then lets go;
    // `held` runs after each frame with the button down.
    void Drag(ImVec2 at, int steps, const std::function<void()> &body, const std::function<void()> &held = {},
              float step = 10.0f)
    {
        mouse = at;
        Frame(body);
        mouse_down = true;
        Frame(body);
        if (held) held();
        for (int i = 0; i < steps; ++i) {
            mouse.x += step;
            Frame(body);
            if (held) held();
        }
        mouse_down = false;
        Frame(body);
    }

    // Presses at `at` and lets go a frame later; the item active while the button was down.
    ImGuiID Click(ImVec2 at, const std::function<void()> &body)
    {
        mouse = at;
        Frame(body);
        mouse_down = true;
        Frame(body);
        const ImGuiID active = ImGui::GetActiveID();
        mouse_down = false;
        Frame(body);
        return active;
    }

    // Ctrl-clicks a drag into a text field, types `text` over what it held and presses Enter.
    void TypeInto(ImVec2 at, const char *text, const std::function<void()> &body)
    {
        ctrl = true;
        Click(at, body);
        ctrl = false;
        typed = text;
        Frame(body);
        enter = true;
        Frame(body);
        enter = false;
        Frame(body);
    }

    // The combo popup drawn in the last frame, or null.
    static ImGuiWindow *OpenCombo()
    {
        ImGuiWindow *popup = ImGui::FindWindowByName("##Combo_00");
        return popup && popup->Active ? popup : nullptr;
    }
    // The middle of the open combo's entry number `position` (counting the entries drawn), or
    // nowhere when no combo is open. A combo shows eight entries: the list is first scrolled, a
    // frame of `body`, so that the entry is in view.
    ImVec2 ComboEntry(int position, const std::function<void()> &body)
    {
        ImGuiWindow *popup = OpenCombo();
        if (!popup) return ImVec2(-100.0f, -100.0f);
        const float line = ImGui::GetTextLineHeight();
        const float pitch = line + GImGui->Style.ItemSpacing.y;
        const float top = popup->DC.CursorStartPos.y + position * pitch;
        if (top < popup->InnerRect.Min.y || top + line > popup->InnerRect.Max.y) {
            ImGui::SetScrollY(popup, position * pitch);
            Frame(body);
        }
        return ImVec2(popup->DC.CursorStartPos.x + 10.0f, popup->DC.CursorStartPos.y + position * pitch + line * 0.5f);
    }
    // How many entries the open combo lists.
    static int ComboEntries()
    {
        ImGuiWindow *popup = OpenCombo();
        if (!popup) return 0;
        const float spacing = GImGui->Style.ItemSpacing.y;
        return (int)std::lround((popup->ContentSize.y + spacing) / (ImGui::GetTextLineHeight() + spacing));
    }
};

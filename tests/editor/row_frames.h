// Headless frames for the property-row tests: the row's body drawn in a window of its own at
// (0, 0), the mouse driven through the input state one frame at a time; combo entries found where
// the open combo lays them out, and the tooltip of the last frame.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <functional>
#include <string>

struct RowFrames {
    ImVec2 mouse{-100.0f, -100.0f};
    bool mouse_down = false;
    std::string logged; // the text the last frame's body drew, when asked for
    bool tooltip_shown = false;
    ImVec2 tooltip_size; // the last frame's tooltip's content size

    // One frame with `body` in a window of its own at (0, 0).
    void Frame(const std::function<void()> &body, bool log_text = false)
    {
        ImGuiIO &io = ImGui::GetIO();
        io.MousePos = mouse;
        io.MouseDown[0] = mouse_down;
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
        ImGuiContext &g = *GImGui;
        tooltip_shown = false;
        for (ImGuiWindow *window : g.Windows)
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

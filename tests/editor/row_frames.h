// Headless Dear ImGui frames for tests that draw property rows: one window "rows" at (0, 0),
// 700 x 700, with the mouse, Ctrl, Enter and typed text as the test sets them before each frame,
// and the gestures a row is edited by (drag, click, Ctrl-click and type).
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <string>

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
};

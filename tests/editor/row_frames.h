// Headless frames for the property-row tests: the row's body drawn in a window of its own at
// (0, 0), the mouse driven through the input state one frame at a time.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <string>

struct RowFrames {
    ImVec2 mouse{-100.0f, -100.0f};
    bool mouse_down = false;
    std::string logged; // the text the last frame's body drew, when asked for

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
};

// What the benchmarks of the Properties window share: one frame of the window beside a window of
// plain DragFloat, both timed, and every header and node of the window opened.
#pragma once

#include <imgui.h>

#include <chrono>

#include "editor/shell/editor.h"
#include "editor/properties/properties_window.h"
#include "editor/ui/imgui_adapter.h"

namespace properties_bench {

struct FrameTimes {
    double properties = 0.0; // seconds in DrawPropertiesWindow
    double plain = 0.0;      // seconds in the window of plain drags
};

inline double Since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One frame: the Properties window at the left, then a window of `drags` plain DragFloat of the
// rows' width at the right (at most 512), both `height` tall.
inline FrameTimes FrameBesidePlainDrags(gmr_editor::Editor &editor, uint32_t drags, float height = 720.0f)
{
    FrameTimes times;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(ImVec2(600.0f, height));
    auto start = std::chrono::steady_clock::now();
    editor.DrawPropertiesWindow();
    times.properties = Since(start);
    static float values[512] = {};
    ImGui::SetNextWindowPos(ImVec2(640.0f, 0.0f));
    ImGui::SetNextWindowSize(ImVec2(600.0f, height));
    start = std::chrono::steady_clock::now();
    ImGui::Begin("Plain Drags");
    for (uint32_t i = 0; i < drags && i < 512; ++i) {
        ImGui::PushID((int)i);
        ImGui::SetNextItemWidth(150.0f);
        ImGui::DragFloat("Plain Drag", &values[i]);
        ImGui::PopID();
    }
    ImGui::End();
    times.plain = Since(start);
    ImGui::Render();
    return times;
}

// Every header and node of the window open, from the next frame on.
inline void OpenEverything(gmr_editor::Editor &editor)
{
    ImGuiWindow *window = ImGui::FindWindowByName(gmr_editor::kPropertiesWindowTitle);
    if (!window) return;
    for (gmr_editor::PropertyGroup &group : editor.property_groups) {
        window->StateStorage.SetInt(ImHashStr(group.name.c_str(), 0, window->ID), 1);
        for (gmr_editor::PropertySection &section : group.sections)
            window->StateStorage.SetInt(ImHashStr(section.name.c_str(), 0, window->ID), 1);
    }
}

} // namespace properties_bench

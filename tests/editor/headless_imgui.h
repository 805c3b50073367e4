// A Dear ImGui context without a renderer, 1280 x 720 at 60 frames a second, its font atlas built
// and the fixed layout's settings handler on it, for tests that draw the interface headless.
#pragma once

#include <imgui.h>

#include "editor/layout.h"

inline ImGuiContext *CreateHeadlessImGui(gmr_editor::PaneLayout &layout)
{
    ImGuiContext *context = ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1280, 720);
    io.DeltaTime = 1.0f / 60.0f;
    unsigned char *pixels = nullptr;
    int width = 0, height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    gmr_editor::AddLayoutSettingsHandler(layout, context);
    return context;
}

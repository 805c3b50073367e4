// A Dear ImGui context without a renderer, 1280 x 720 at 60 frames a second, its font atlas built
// and the fixed layout's settings handler on it, for tests that draw the interface headless. Its
// backend flags are the editor renderer's: a window's draw list may pass 65,536 vertices.
#pragma once

#include <imgui.h>

#include "editor/shell/layout.h"

// Without a layout; the atlas holds Dear ImGui's default font once per size given, into `fonts` in
// that order (none given: the default font alone).
inline ImGuiContext *CreateHeadlessImGuiWithFonts(const float *sizes = nullptr, int count = 0, ImFont **fonts = nullptr)
{
    ImGuiContext *context = ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1280, 720);
    io.DeltaTime = 1.0f / 60.0f;
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    for (int i = 0; i < count; ++i) {
        ImFontConfig config;
        config.SizePixels = sizes[i];
        fonts[i] = io.Fonts->AddFontDefault(&config);
    }
    unsigned char *pixels = nullptr;
    int width = 0, height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    return context;
}

inline ImGuiContext *CreateHeadlessImGui(gmr_editor::PaneLayout &layout)
{
    ImGuiContext *context = CreateHeadlessImGuiWithFonts();
    gmr_editor::AddLayoutSettingsHandler(layout, context);
    return context;
}

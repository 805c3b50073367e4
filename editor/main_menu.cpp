// The main menu bar: File, Edit, Settings and Help.

#include <imgui.h>

#include "editor/editor.h"
#include "editor/main_menu.h"

namespace gmr_editor {

float FontScaleValue(int index)
{
    float v = 1.0f;
    for (int i = 0; i < index; ++i) v += 0.1f;
    return v;
}

void Editor::DrawMainMenuBar()
{
    UpdateEditAvailability();
    if (ImGui::BeginMainMenuBar()) {
        menu_bar_height = ImGui::GetWindowHeight();
        ImGui::EndMainMenuBar();
    }
}

} // namespace gmr_editor

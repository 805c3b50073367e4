// What the real-run tests of the Properties window share: the editor started in the fixture's
// folder and stopped after each test, an item shown in the window, the mouse moved off the
// window, the history entries of an effect, and the window scrolled to a noted row.
#pragma once

#include <gtest/gtest.h>

#include <imgui.h>

#include "device_fixture.h"
#include "editor/shell/editor.h"
#include "editor/properties/properties_window.h"
#include "editor/ui/imgui_adapter.h"

class PanelRunFixture : public ::testing::Test, public kiln_test::DeviceFixture
{
protected:
    explicit PanelRunFixture(const char *folder_prefix) : folder_prefix_(folder_prefix) {}
    void SetUp() override { ASSERT_TRUE(Begin(folder_prefix_)); }
    void TearDown() override
    {
        StopEditor();
        End();
    }

    static uint32_t Entries(gmr_effect_descriptor *effect)
    {
        return gmr_editor::editor.FindItemState(gmr_GetUserData(effect))->entries.current_size;
    }
    void MoveAway()
    {
        input_.mouse_x = input_.mouse_y = -3.0e38f;
        EditorFrames(2);
    }
    // Shows the item in the Properties window, its effect playing.
    void Show(gmr_effect_descriptor *effect, gmr_effect_descriptor *item)
    {
        gmr_editor::Editor &editor = gmr_editor::editor;
        if (editor.selected_effect != effect) {
            ASSERT_TRUE(editor.SelectEffect(effect));
        }
        editor.tree_selection = item;
        editor.selected_emitter = item->type == gmr_descriptor_particle_emitter ? item : nullptr;
        editor.selected_ribbon = item->type == gmr_descriptor_ribbon_emitter ? item : nullptr;
        EditorFrames(3);
    }
    // Scrolls the Properties window until the middle of the noted item, where clicks land, lies in
    // its view.
    bool ScrollToRow(const char *label, float rect[4])
    {
        ImGuiWindow *window = ImGui::FindWindowByName(gmr_editor::kPropertiesWindowTitle);
        if (!window || !ItemRect(label, rect)) return false;
        if (rect[1] < window->InnerRect.Min.y || rect[3] > window->InnerRect.Max.y) {
            ImGui::SetScrollY(window, window->Scroll.y + rect[1] - window->InnerRect.Min.y - 40.0f);
            EditorFrames(3);
        }
        if (!ItemRect(label, rect)) return false;
        const float middle = (rect[1] + rect[3]) * 0.5f;
        return middle > window->InnerRect.Min.y && middle < window->InnerRect.Max.y;
    }

private:
    const char *folder_prefix_;
};

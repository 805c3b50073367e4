// The graph popups' fixture: the selection fixture's library with its graphs typed, the "Sparks"
// effect selected with "Spray", headless frames of a window whose first item stands in for the
// graph canvas's plot, the node menu's clock in the test's hands, and ways to find, click and type
// into the items of the open popup.
#pragma once

#include <gtest/gtest.h>

#include <imgui.h>

#include <cfloat>
#include <functional>
#include <string>

#include "editor/graph/graph_popups.h"
#include "editor/ui/imgui_adapter.h"
#include "editor/ui/plot_canvas.h"
#include "selection_fixture.h"

namespace graph_popups {

using namespace gmr_editor;

inline constexpr int kEnterKey = 257;
inline constexpr float kTurn = 6.2831855f;

inline int64_t ReadTestClock(void *user) { return *(const int64_t *)user; }

class GraphPopupsTest : public SelectionTest
{
protected:
    ImVec2 mouse{-FLT_MAX, -FLT_MAX};
    bool left = false, right = false, enter = false;
    std::string typed;
    double position[2] = {};
    int64_t now = 1000000;
    NodeMenuClock saved_clock;
    plot::Context *plots = nullptr;
    std::function<void()> body; // drawn after the stand-in plot, in place of the node menu

    void SetUp() override
    {
        SelectionTest::SetUp();
        for (uint32_t type = 0; type < gmr_graph_transform_roll; ++type)
            if (gmr_graph *graph = gmr_GetAttributeGraph(emitter, gmr__graph_slot(type, gmr_graph_set_emitter)))
                graph->type = type;
        editor->BuildGraphIndexTables();
        editor->BuildGraphLabels(&editor->graph_slots);
        editor->tree_selection = effect;
        ASSERT_TRUE(editor->SelectEffect(effect));
        editor->selected_emitter = emitter;
        editor->tree_selection = emitter;
        saved_clock = node_menu_clock;
        node_menu_clock = {ReadTestClock, &now};
        plots = plot::CreateContext();
        ImGui::GetIO().KeyMap[ImGuiKey_Enter] = kEnterKey;
    }
    void TearDown() override
    {
        plot::DestroyContext(plots);
        node_menu_clock = saved_clock;
        SelectionTest::TearDown();
    }

    GraphEditorSlot *Open(uint32_t type)
    {
        editor->OpenGraph(type, gmr_GetGraphSetIndexForType(emitter, type), 0, 0, 0);
        return editor->current_graph;
    }
    gmr_graph *Shown() { return SlotHighlightedGraph(*editor, *editor->current_graph); }
    // The shown graph as a multi-node graph of `preset`.
    gmr_graph *Shown(uint32_t preset)
    {
        gmr_graph *graph = Shown();
        graph->preset = preset;
        graph->flags |= gmr_graph_multi_node;
        return graph;
    }
    // Closes the open popup as a click beside it does.
    void ClickAway()
    {
        Click(ImVec2(850, 650));
        Frame();
    }
    // The graph's nodes replaced by (frame, value) pairs, in order.
    static void SetNodes(gmr_graph *graph, std::initializer_list<gmr_graph_point> nodes)
    {
        gmr_ResetGraphNodes(graph, 0.0f, graph->preset, 0);
        for (const gmr_graph_point &node : nodes) gmr_AddGraphNodeValues(graph, node.frame, node.value, 0, 0, 0, 0, 0);
    }

    // One frame of the window "canvas" at (0, 0): a 400 x 300 item stands in for the plot, then
    // the node menu (or `body`) is drawn as the canvas draws it.
    void Frame()
    {
        ImGuiIO &io = ImGui::GetIO();
        io.MousePos = mouse;
        io.MouseDown[0] = left;
        io.MouseDown[1] = right;
        io.KeysDown[kEnterKey] = enter;
        if (!typed.empty()) io.AddInputCharactersUTF8(typed.c_str());
        typed.clear();
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(900, 700));
        ImGui::Begin("canvas", nullptr, ImGuiWindowFlags_NoSavedSettings);
        ImGui::InvisibleButton("plot", ImVec2(400, 300));
        if (body)
            body();
        else
            editor->DrawGraphNodeMenu(editor->current_graph, position);
        ImGui::End();
        ImGui::Render();
    }
    void Click(ImVec2 at)
    {
        mouse = at;
        Frame();
        left = true;
        Frame();
        left = false;
        Frame();
    }
    // A right click on the stand-in plot at `at`, with the plot position of the mouse `where`.
    void OpenMenu(ImVec2 at, double frame, double value)
    {
        position[0] = frame;
        position[1] = value;
        mouse = at;
        Frame();
        right = true;
        Frame();
        right = false;
        Frame();
        Frame();
        // The canvas passes the mouse every frame; the menu keeps where it opened.
        position[0] = position[1] = -777.0;
    }
    static bool PopupOpen() { return GImGui->OpenPopupStack.Size > 0; }
    static ImGuiWindow *Popup() { return PopupOpen() ? GImGui->OpenPopupStack.back().Window : nullptr; }
    // Where the item `label` of the open popup takes the mouse, found by moving the mouse down the
    // popup, and whether it is disabled; false when no item of that label is there. Leaves the
    // mouse beside the popup.
    bool FindItem(const char *label, ImVec2 *at, bool *disabled = nullptr)
    {
        Frame(); // a popup takes its size on its second frame
        ImGuiWindow *popup = Popup();
        if (!popup) return false;
        const ImGuiID id = ImHashStr(label, 0, popup->ID);
        const ImVec2 origin = popup->Pos, size = popup->Size;
        bool found = false;
        for (float y = origin.y + 2.0f; y < origin.y + size.y && !found; y += 2.0f) {
            mouse = ImVec2(origin.x + 30.0f, y);
            Frame();
            if (GImGui->HoveredId == id) {
                *at = mouse;
                if (disabled) *disabled = GImGui->HoveredIdDisabled;
                found = true;
            }
        }
        mouse = ImVec2(850, 650);
        Frame();
        return found;
    }
    bool Enabled(const char *label)
    {
        ImVec2 at;
        bool disabled = true;
        return FindItem(label, &at, &disabled) && !disabled;
    }
    bool ClickItem(const char *label)
    {
        ImVec2 at;
        if (!FindItem(label, &at)) return false;
        Click(at);
        return true;
    }
    std::string LastHistoryText()
    {
        ItemEditorState *state = StateOf(effect);
        if (!state || state->entries.current_size == 0) return "";
        return state->entries.data[state->entries.current_size - 1].description.c_str();
    }
};

} // namespace graph_popups

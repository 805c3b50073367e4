// The Properties window in the real editor under the test display, on the example library, in one
// start-up: "glo" typed into the search lists the global rows under the effect's heading; a drag
// of Global Amount in the groups records one history entry in the frame it is let go; and
// "global_life" opened by key with its group closed opens the group after its pulse, then pulses
// the row in orange around its rectangle, read back from the window's capture.

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <imgui.h>

#include <cmath>
#include <string>
#include <vector>

#include "device_fixture.h"
#include "editor/shell/editor.h"
#include "editor/shell/test_seams.h"
#include "editor/library/history_snapshots.h"
#include "editor/ui/imgui_adapter.h"
#include "editor/ui/item_registry.h"
#include "editor/properties/properties_window.h"
#include "editor_icons.h"

namespace {

using gmr_editor::editor;

class PropertiesRunTest : public ::testing::Test, public kiln_test::DeviceFixture
{
protected:
    void SetUp() override { ASSERT_TRUE(Begin("gmr_properties_run")); }
    void TearDown() override
    {
        StopEditor();
        End();
    }

    bool HeaderOpen(const char *label)
    {
        ImGuiWindow *window = ImGui::FindWindowByName(gmr_editor::kPropertiesWindowTitle);
        return window && window->StateStorage.GetInt(ImHashStr(label, 0, window->ID), 0) != 0;
    }
    uint32_t Entries(gmr_effect_descriptor *effect)
    {
        return editor.FindItemState(gmr_GetUserData(effect))->entries.current_size;
    }
    // The pixel of the capture at interface coordinates, as "r,g,b".
    std::vector<int> Pixel(const std::string &capture, float x, float y)
    {
        const float scale = ImGui::GetIO().DisplayFramebufferScale.x;
        const std::string text = kiln_test::CapturedPixel(capture, (int)std::floor(x * scale), (int)std::floor(y * scale));
        std::vector<int> rgb(3, -1);
        sscanf(text.c_str(), "%d,%d,%d", &rgb[0], &rgb[1], &rgb[2]);
        return rgb;
    }
    static bool IsPulseOrange(const std::vector<int> &rgb)
    {
        return rgb[0] >= 200 && rgb[1] >= 60 && rgb[1] <= 140 && rgb[2] <= 70;
    }
};

TEST_F(PropertiesRunTest, SearchDragAndOpenByKeyOnTheExampleLibrary)
{
    ASSERT_TRUE(StartEditor());
    glfwSetWindowSize(kiln_GetContextWindow(editor.render_context), 1240, 680); // all on the test display
    ASSERT_TRUE(EditorFramesUntilFileJobsDone()); // the start-up load
    EditorFrames(3);
    gmr_effect_descriptor *effect = nullptr;
    for (uint32_t i = 0; !effect && i < editor.current_library->effects.size(); ++i)
        if (editor.current_library->effects.data[i]->type == gmr_descriptor_effect)
            effect = editor.current_library->effects.data[i];
    ASSERT_NE(effect, nullptr) << "the example library holds an effect";
    if (editor.selected_effect != effect) {
        ASSERT_TRUE(editor.SelectEffect(effect));
    }
    editor.tree_selection = effect;
    editor.selected_emitter = editor.selected_ribbon = nullptr;
    EditorFrames(3);

    // "glo" typed into the box the open header hands the keyboard: the effect's global rows, each
    // below the heading named after the effect.
    ASSERT_TRUE(ClickItem(gmr_editor::kPropertySearchHeader, 2));
    input_.mouse_x = input_.mouse_y = -3.0e38f;
    input_.typed = "glo";
    EditorFrames(3);
    ASSERT_STREQ(editor.property_filter, "glo");
    std::vector<std::string> found;
    for (const gmr_editor::PropertyRow &row : editor.property_search_results.data) {
        found.push_back(row.key.c_str());
        EXPECT_EQ(row.category, (uint32_t)gmr_editor::property_category_effect) << row.key.c_str();
    }
    for (const char *key : {"global_life", "global_amount", "global_velocity", "global_noise", "global_particle_size",
                            "global_weight", "global_spin", "global_stretch", "global_intensity", "global_splatter",
                            "global_emitter_width", "global_emitter_height", "global_emitter_depth"})
        EXPECT_NE(std::find(found.begin(), found.end(), key), found.end()) << key;
    float heading[4], life[4], depth[4];
    ASSERT_TRUE(ItemRect(gmr_editor::kEffectResultsHeading, heading));
    ASSERT_TRUE(ItemRect("global_life##search", life));
    ASSERT_TRUE(ItemRect("global_emitter_depth##search", depth));
    EXPECT_LT(heading[3], life[1]);
    EXPECT_LT(life[3], depth[1]);
    CaptureEditorWindow("search.xwd");

    // The filter cleared, the group and its multipliers opened: a drag of Global Amount's value
    // over frames records nothing while held and one entry in the frame it is let go.
    ASSERT_TRUE(ClickItem(gmr_editor::kIconClear, 2));
    EXPECT_EQ(editor.property_search_results.size(), 0u);
    ASSERT_TRUE(ClickItem(gmr_editor::kPropertySearchHeader, 2));
    ASSERT_TRUE(ClickItem("Effect Attributes Overtime", 2));
    ASSERT_TRUE(ClickItem("Effect Global Multipliers##treenode", 2));
    float amount[4];
    ASSERT_TRUE(ItemRect("global_amount", amount));
    const uint32_t entries = Entries(effect);
    gmr_graph *amount_graph = gmr_editor::ItemGraphOfType(effect, gmr_graph_global_amount);
    ASSERT_NE(amount_graph, nullptr);
    const float amount_before = amount_graph->nodes[0].value;
    // The value's drag lies right of the graph button: found by hovering along the row.
    ImGuiWindow *window = ImGui::FindWindowByName(gmr_editor::kPropertiesWindowTitle);
    // A label cut to the pane ("Glob...###Global Amount##global") keeps the identifier of its whole text.
    const ImGuiID section = ImHashStr("Effect Global Multipliers##treenode", 0, window->ID);
    const ImGuiID whole_id = ImHashStr("Global Amount##global", 0, section);
    const ImGuiID cut_id = ImHashStr("###Global Amount##global", 0, section);
    input_.mouse_y = (amount[1] + amount[3]) * 0.5f;
    ImGuiID drag_id = 0;
    for (input_.mouse_x = amount[0]; input_.mouse_x < amount[2]; input_.mouse_x += 8.0f) {
        EditorFrames(1);
        const ImGuiID hovered = GImGui->HoveredIdPreviousFrame;
        if (hovered == whole_id || hovered == cut_id) {
            drag_id = hovered;
            break;
        }
    }
    ASSERT_NE(drag_id, 0u) << "the drag of Global Amount##global";
    input_.mouse_down[0] = true;
    EditorFrames(1);
    for (float step : {10.0f, 10.0f, 10.0f}) {
        input_.mouse_x += step;
        EditorFrames(1);
    }
    EXPECT_EQ(Entries(effect), entries) << "nothing while the drag is held";
    EXPECT_NE(amount_graph->nodes[0].value, amount_before) << "the drag moves the first node";
    input_.mouse_down[0] = false;
    EditorFrames(1);
    ASSERT_EQ(Entries(effect), entries + 1) << "one entry, in the frame of the release";
    EXPECT_NE(std::string(editor.FindItemState(gmr_GetUserData(effect))->entries.back().description.data).find("Global Amount graph node changed to"),
              std::string::npos);
    input_.mouse_x = input_.mouse_y = -3.0e38f;
    EditorFrames(3);
    EXPECT_EQ(Entries(effect), entries + 1);

    // The group closed again, "global_life" opened by key: the header pulses for a second of
    // update time and opens, the row then pulses in orange around its rectangle.
    ASSERT_TRUE(ClickItem("Effect Attributes Overtime", 2));
    input_.mouse_x = input_.mouse_y = -3.0e38f;
    EditorFrames(1);
    ASSERT_FALSE(HeaderOpen("Effect Attributes Overtime"));
    gmr_editor::test_seams.open_property_by_key(editor, "global_life", nullptr, -1, nullptr);
    const gmr_editor::PropertyKeyEntry &highlight = editor.highlighted_property;
    ASSERT_NE(highlight.key_hash, 0u);
    int frames = 0;
    while (!HeaderOpen("Effect Attributes Overtime") && frames < 600) {
        EditorFrames(1);
        ++frames;
    }
    ASSERT_TRUE(HeaderOpen("Effect Attributes Overtime"));
    EXPECT_GT(highlight.group_pulse_time, gmr_editor::kPropertyOpenAfterPulseUs) << "opened after its pulse";
    // On to a bright beat of the row's pulse.
    double alpha = 0.0;
    for (frames = 0; frames < 600 && highlight.key_hash; ++frames) {
        EditorFrames(1);
        alpha = (std::sin(highlight.row_pulse_time * 0.00001) + 1.0) * 0.5;
        if (highlight.row_pulse_time > 0.0 && alpha > 0.95) break;
    }
    ASSERT_GT(alpha, 0.95);
    ASSERT_NE(highlight.key_hash, 0u) << "the row still pulses";
    float row[4];
    ASSERT_TRUE(ItemRect("global_life", row));
    const std::string capture = CaptureEditorWindow("pulse.xwd");
    const float scale = editor.ui_scale;
    const float left = row[0] - 10.0f * scale, right = row[2] + 10.0f * scale;
    const float top = row[1] - 4.0f * scale, bottom = row[3] + 4.0f * scale;
    const float middle_x = (left + right) * 0.5f, middle_y = (top + bottom) * 0.5f;
    EXPECT_TRUE(IsPulseOrange(Pixel(capture, left, middle_y))) << "left edge";
    EXPECT_TRUE(IsPulseOrange(Pixel(capture, right - 1.0f, middle_y))) << "right edge";
    EXPECT_TRUE(IsPulseOrange(Pixel(capture, middle_x, top))) << "top edge";
    EXPECT_TRUE(IsPulseOrange(Pixel(capture, middle_x, bottom - 1.0f))) << "bottom edge";
    EXPECT_FALSE(IsPulseOrange(Pixel(capture, left + 4.0f * scale, middle_y))) << "inside the frame";
}

} // namespace

// Path editing in the real editor under the test display: a path emitter added to the example
// library and edited from the toolbar over the preview canvas. A preset replaces the nodes and the
// toolbar's undo brings them back; a free-draw stroke held over the canvas adds nodes as one undo
// step; the JSON export read back by the import gives the same nodes; the active edit button
// shows in the highlight colour.

#include <gtest/gtest.h>

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/glimmora/bench_scene.h"
#include "device_fixture.h"
#include "path_run_emitter.h"
#include "editor/shell/editor.h"
#include "editor/shell/test_seams.h"
#include "editor/ui/imgui_adapter.h"
#include "editor/ui/item_registry.h"
#include "editor/path/path_tools.h"
#include "editor/path/path_undo.h"
#include "editor/shell/stage_guard.h"

namespace {

using gmr_editor::editor;

std::vector<gmr_vec3> Points(const gmr_emitter_path *path)
{
    return std::vector<gmr_vec3>(path->points.data, path->points.data + path->points.size());
}

bool SamePoints(const std::vector<gmr_vec3> &a, const gmr_emitter_path *path, float tolerance)
{
    if (a.size() != path->points.size()) return false;
    for (uint32_t i = 0; i < a.size(); ++i) {
        const gmr_vec3 b = path->points[i];
        if (std::fabs(a[i].x - b.x) > tolerance || std::fabs(a[i].y - b.y) > tolerance || std::fabs(a[i].z - b.z) > tolerance)
            return false;
    }
    return true;
}

bool Rgb(const std::string &pixel, int rgb[3]) { return sscanf(pixel.c_str(), "%d,%d,%d", &rgb[0], &rgb[1], &rgb[2]) == 3; }

class PathEditingRunTest : public ::testing::Test, public kiln_test::DeviceFixture
{
protected:
    gmr_editor::TestSeams saved = gmr_editor::test_seams;

    void SetUp() override { ASSERT_TRUE(Begin("gmr_path_editing_run")); }
    void TearDown() override
    {
        StopEditor();
        gmr_editor::EnableItemRegistry(false);
        gmr_editor::test_seams = saved;
        End();
    }
    uint32_t Snapshots() { return gmr_editor::PathUndoStackOf(editor.selected_edit_state, 0).snapshots->size(); }
    uint32_t Position() { return *gmr_editor::PathUndoStackOf(editor.selected_edit_state, 0).position; }
    std::string PixelAt(const std::string &capture, float x, float y)
    {
        const float scale = ImGui::GetIO().DisplayFramebufferScale.x;
        return kiln_test::CapturedPixel(capture, (int)std::lround(x * scale), (int)std::lround(y * scale));
    }
};

TEST_F(PathEditingRunTest, PresetUndoFreeDrawAndJsonRoundTripFromTheToolbar)
{
    ASSERT_TRUE(StartEditor());
    ASSERT_TRUE(EditorFramesUntilFileJobsDone());
    gmr_editor::EnableItemRegistry(true);
    EditorFrames(4);

    gmr_effect_library *library = editor.current_library;
    ASSERT_NE(library, nullptr);
    gmr_effect_descriptor *effect = nullptr, *emitter = nullptr;
    gmr_emitter_path *path = AddPathRunEffect(editor, &effect, &emitter);
    ASSERT_NE(path, nullptr);
    editor.SelectEffectItem(emitter, effect);
    input_.mouse_x = input_.mouse_y = -3.0e38f;
    EditorFrames(4);
    ASSERT_EQ(editor.GetEditedPath(), path);
    const std::vector<gmr_vec3> original = Points(path);

    // The edit button enters mode 1; its stack starts with the path as it was.
    ASSERT_TRUE(ClickItem("##edit_path_node_0", 3));
    ASSERT_EQ(editor.edit_mode, 1);
    EXPECT_EQ(Snapshots(), 1u);

    // A preset replaces the nodes; undo from the toolbar brings them back.
    ASSERT_TRUE(ClickItem("##path_initialisation", 3));
    ASSERT_TRUE(ClickItem("##path_preset_2", 3)); // "Ring"
    EXPECT_EQ(path->points.size(), 34u);
    EXPECT_EQ(Snapshots(), 2u);
    ASSERT_TRUE(ClickItem("##undo_path_change", 3));
    EXPECT_TRUE(SamePoints(original, path, 0.0f));
    EXPECT_EQ(path->path_node_count, (uint32_t)original.size());

    // "Free Draw", and the left button held over the canvas while the mouse moves.
    ASSERT_TRUE(ClickItem("##enable_path_editing", 3));
    ASSERT_TRUE(editor.selected_edit_state->path_tools_open);
    ASSERT_TRUE(ClickItem("Free Draw", 3));
    ASSERT_EQ(editor.active_path_tool, gmr_editor::path_tool_free_draw);
    ASSERT_TRUE(editor.free_draw_active);
    const uint32_t position = Position(); // after the undo: the preset's snapshot is the redo tail
    // Right of the tools window, near the canvas's foot; a short spacing, as the stroke is short.
    editor.path_tools.free_draw_distance = 0.02f;
    const ImGuiWindow *tools = ImGui::FindWindowByName("Edit Path##morph_path_selection");
    ASSERT_NE(tools, nullptr);
    const ImVec2 canvas = editor.preview_canvas_pos, size = editor.preview_canvas_size;
    const float left = std::max(canvas.x + size.x * 0.4f, tools->Pos.x + tools->Size.x + 10.0f);
    const float right = canvas.x + size.x - 10.0f;
    ASSERT_GT(right - left, 40.0f) << "room on the canvas beside the tools window";
    input_.mouse_x = left;
    input_.mouse_y = canvas.y + size.y * 0.85f;
    EditorFrames(2);
    input_.mouse_down[0] = true;
    for (int step = 0; step <= 8; ++step) {
        input_.mouse_x = left + (right - left) * (float)step / 8.0f;
        EditorFrames(1);
    }
    input_.mouse_down[0] = false;
    EditorFrames(3);
    EXPECT_FALSE(editor.free_draw_stroke);
    EXPECT_GT(path->points.size(), original.size()) << "nodes drawn onto the end";
    EXPECT_EQ(Position(), position + 1) << "one snapshot per stroke";
    EXPECT_EQ(Snapshots(), position + 2) << "the stroke's snapshot replaced the redo tail";
    EXPECT_EQ(path->path_node_count, path->points.size());
    const std::vector<gmr_vec3> drawn = Points(path);

    // JSON out through the export popup, then in again.
    editor.path_tools.path_export_format = 5;
    ASSERT_TRUE(ClickItem("##export_path", 3));
    ASSERT_FALSE(editor.path_export_text.empty());
    EXPECT_EQ(editor.path_export_text[0], '[');
    editor.path_import_text = editor.path_export_text;
    // A click on the tools window's title bar closes the popup.
    input_.mouse_x = tools->Pos.x + tools->Size.x * 0.5f;
    input_.mouse_y = tools->Pos.y + 5.0f;
    EditorFrames(2);
    input_.mouse_down[0] = true;
    EditorFrames(1);
    input_.mouse_down[0] = false;
    EditorFrames(2);
    EXPECT_EQ(ImGui::GetCurrentContext()->OpenPopupStack.Size, 0);
    {
        // Other nodes first, so that the import has something to put back.
        gmr_editor::StageEditGuard guard(editor.preview_stage);
        path->points[0].x += 3.0f;
    }
    editor.ImportPathFromText(path);
    EXPECT_TRUE(editor.path_import_error.empty()) << editor.path_import_error;
    EXPECT_TRUE(SamePoints(drawn, path, 1e-5f));

    // The active edit button is drawn in the highlight colour (0.86, 0.31, 0.02) at alpha 0.53 over
    // the toolbar: compared with the same corner once editing is off.
    input_.mouse_x = input_.mouse_y = -3.0e38f;
    EditorFrames(3);
    float rect[4] = {};
    ASSERT_TRUE(ItemRect("##edit_path_node_0", rect));
    const float x = rect[0] + 2.0f, y = rect[1] + 2.0f;
    const std::string active = CaptureEditorWindow("active.xwd");
    const uint32_t entries = editor.FindItemState(gmr_GetUserData(effect))->entries.size();
    ASSERT_TRUE(ClickItem("##edit_path_node_0", 3)); // the active button leaves editing
    EXPECT_EQ(editor.edit_mode, 0);
    EXPECT_EQ(editor.FindItemState(gmr_GetUserData(effect))->entries.size(), entries + 1)
        << "the path changes recorded once";
    input_.mouse_x = input_.mouse_y = -3.0e38f;
    EditorFrames(3);
    const std::string idle = CaptureEditorWindow("idle.xwd");
    int on[3] = {}, off[3] = {};
    ASSERT_TRUE(Rgb(PixelAt(active, x, y), on)) << PixelAt(active, x, y);
    ASSERT_TRUE(Rgb(PixelAt(idle, x, y), off)) << PixelAt(idle, x, y);
    const float colour[3] = {0.86f, 0.31f, 0.02f};
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(on[c], 0.53f * colour[c] * 255.0f + 0.47f * (float)off[c], 10.0f)
            << "channel " << c << ": " << PixelAt(active, x, y) << " over " << PixelAt(idle, x, y);
}

} // namespace

// The emitter rows in the real editor under the test display, in one start-up: a table of the
// tests' own holding the real rows, drawn by the Properties window for emitters made with the
// benchmark scene's helpers. "Path" picked in "Emission Type" by clicks gives the emitter a path
// that becomes the edited path; a ribbon's "Segment Count" dragged and let go stores a snapped
// count in one entry; "Single" switched off with Wrap Sprite on makes two entries; the open combo
// of a spawn source, read back from the window's capture, draws "Other Emitter" fainter than the
// entries around it.

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "device_fixture.h"
#include "editor/shell/editor.h"
#include "editor/path/path_rows.h"
#include "editor/properties/properties_window.h"
#include "editor/shell/stage_guard.h"
#include "editor/ui/imgui_adapter.h"
#include "emitter_row_table.h"
#include "panel_run_fixture.h"

#include "bench/glimmora/bench_scene.h"

namespace {

using gmr_editor::editor;

class EmitterRowsRunTest : public PanelRunFixture
{
protected:
    EmitterRowsRunTest() : PanelRunFixture("gmr_emitter_rows_run") {}

    // The open combo's entry at `position`, its text `name`: the rectangle the name is drawn in.
    // The combo shows eight entries; it is scrolled to its top or bottom when the entry is out of
    // view.
    bool ComboEntryRect(int position, const char *name, float rect[4])
    {
        ImGuiWindow *popup = ImGui::FindWindowByName("##Combo_00");
        if (!popup || !popup->WasActive) return false;
        const float line = ImGui::GetTextLineHeight();
        const float pitch = line + GImGui->Style.ItemSpacing.y;
        const auto place = [&] {
            rect[0] = popup->DC.CursorStartPos.x;
            rect[1] = popup->DC.CursorStartPos.y + position * pitch;
            rect[2] = rect[0] + ImGui::CalcTextSize(name).x;
            rect[3] = rect[1] + line;
        };
        place();
        if (rect[1] < popup->InnerRect.Min.y || rect[3] > popup->InnerRect.Max.y) {
            ImGui::SetScrollY(popup, rect[1] < popup->InnerRect.Min.y ? 0.0f : popup->ScrollMax.y);
            EditorFrames(2);
            place();
        }
        return rect[1] >= popup->InnerRect.Min.y && rect[3] <= popup->InnerRect.Max.y;
    }
    // Opens the row's combo: a click on the row, then frames for the popup to be placed.
    bool OpenCombo(const char *key)
    {
        if (!ClickItem(key, 3)) return false;
        ImGuiWindow *popup = ImGui::FindWindowByName("##Combo_00");
        return popup && popup->WasActive;
    }
    void ClickAt(float x, float y)
    {
        input_.mouse_x = x;
        input_.mouse_y = y;
        EditorFrames(2);
        input_.mouse_down[0] = true;
        EditorFrames(1);
        input_.mouse_down[0] = false;
        EditorFrames(2);
    }
    // The brightest channel of any pixel of a rectangle of the capture, in interface coordinates.
    static int Brightest(const std::string &capture, const float rect[4])
    {
        const float scale = ImGui::GetIO().DisplayFramebufferScale.x;
        const int x = (int)std::floor(rect[0] * scale), y = (int)std::floor(rect[1] * scale);
        const int w = std::max(1, (int)((rect[2] - rect[0]) * scale)), h = std::max(1, (int)((rect[3] - rect[1]) * scale));
        int brightest = -1;
        for (const std::string &pixel : kiln_test::CapturedPixels(capture, x, y, w, h)) {
            int r = 0, g = 0, b = 0;
            if (sscanf(pixel.c_str(), "%d,%d,%d", &r, &g, &b) == 3) brightest = std::max({brightest, r, g, b});
        }
        return brightest;
    }
};

TEST_F(EmitterRowsRunTest, EmitterRowsInThePropertiesWindow)
{
    ASSERT_TRUE(StartEditor());
    glfwSetWindowSize(kiln_GetContextWindow(editor.render_context), 1240, 680); // all on the test display
    ASSERT_TRUE(EditorFramesUntilFileJobsDone()); // the start-up load
    EditorFrames(3);

    // An effect of the benchmark scene beside the example library's: a source that another
    // emitter spawns from, a plain sprite emitter and a ribbon.
    gmr_effect_library *library = editor.current_library;
    ASSERT_NE(library, nullptr);
    gmr_effect_descriptor *effect, *source, *spray, *drip, *once, *trail;
    {
        gmr_editor::StageEditGuard guard(editor.preview_stage);
        effect = scene::MakeEffect(library, "Emitter Rows");
        source = scene::AddSpriteEmitter(library, effect, 50.0f, 1000.0f, 0);
        spray = scene::AddSpriteEmitter(library, effect, 50.0f, 1000.0f, 0);
        drip = scene::AddSpriteEmitter(library, effect, 20.0f, 500.0f, 0);
        // A burst with its sprite wrapped, and a ribbon along a path of its own.
        once = scene::AddSpriteEmitter(library, effect, 20.0f, 500.0f, 0);
        once->state_flags |= gmr_state_single;
        once->property_flags |= gmr_property_wrap_single_sprite;
        trail = scene::AddEmitter(effect, gmr_descriptor_ribbon_emitter, "Trail");
        scene::SetEmitterGraph(trail, gmr_graph_base_life, 1000.0f);
        trail->path_index = gmr_AddEmitterPath(library);
        gmr_BuildPath(gmr_editor::LibraryPath(library, trail->path_index));
        gmr_GetEmitterProperties(trail)->emission_type = gmr_emission_path;
        gmr_BuildLibraryPaths(library);
        gmr_emitter_properties *spawns = gmr_GetEmitterProperties(drip);
        spawns->emission_type = gmr_emission_other_emitter;
        spawns->paired_emitter_hash = source->path_hash;
        gmr_UpdateSpawnSourceFlags(effect);
    }
    ASSERT_NE(source->state_flags & gmr_state_spawn_location_source, 0u);
    editor.EnsureItemStates(library);
    emitter_rows::AddEmitterRowTable(editor);

    // The group opened with the sprite emitter shown.
    Show(effect, spray);
    ASSERT_TRUE(ClickItem(emitter_rows::kGroupName, 3));
    MoveAway();
    float row[4];
    ASSERT_TRUE(ItemRect("emission_type", row)) << "the emission type row is drawn";

    // "Path" picked by clicks: the emitter has a path, built, and it is the edited path.
    ASSERT_EQ(gmr_editor::LibraryPath(library, spray->path_index), nullptr);
    const uint32_t entries = Entries(effect);
    ASSERT_TRUE(OpenCombo("emission_type"));
    float entry[4];
    ASSERT_TRUE(ComboEntryRect(gmr_emission_path, "Path", entry));
    ClickAt(entry[0] + 4.0f, (entry[1] + entry[3]) * 0.5f);
    MoveAway();
    EXPECT_EQ(gmr_GetEmitterProperties(spray)->emission_type, (uint32_t)gmr_emission_path);
    gmr_emitter_path *path = gmr_editor::LibraryPath(library, spray->path_index);
    ASSERT_NE(path, nullptr) << "a path was added";
    EXPECT_EQ(path->path_extrusion_type, 1u);
    EXPECT_GT(path->path_length, 0.0f) << "and built";
    EXPECT_EQ(editor.edited_path_index, (int32_t)spray->path_index);
    EXPECT_EQ(editor.GetEditedPath(), path);
    EXPECT_EQ(Entries(effect), entries + 1);

    // "Single" switched off while Wrap Sprite is on: both flags go, one entry each.
    Show(effect, once);
    ASSERT_TRUE(ScrollToRow("single", row));
    const uint32_t before_single = Entries(effect);
    ASSERT_TRUE(ClickItem("single", 3));
    MoveAway();
    EXPECT_EQ(once->state_flags & gmr_state_single, 0u);
    EXPECT_EQ(once->property_flags & gmr_property_wrap_single_sprite, 0u);
    EXPECT_EQ(Entries(effect), before_single + 2);

    // A ribbon's "Segment Count" dragged and let go: the stored count is a whole step of 32, and
    // the history gains one entry.
    Show(effect, trail);
    ASSERT_TRUE(ClickItem(emitter_rows::kRibbonGroupName, 3));
    MoveAway();
    gmr_ribbon_emitter_properties *ribbon = gmr_GetRibbonEmitterProperties(trail);
    ASSERT_NE(ribbon, nullptr);
    const uint32_t count_before = ribbon->ribbon_segment_count;
    const uint32_t before_count = Entries(effect);
    ASSERT_TRUE(DragItem("ribbon_segment_count", {3.0f, 6.0f, 9.0f}, 3));
    MoveAway();
    const uint32_t count = ribbon->ribbon_segment_count;
    EXPECT_NE(count, count_before);
    EXPECT_EQ(count, gmr_editor::SnapRibbonSegmentCount(count));
    EXPECT_EQ(Entries(effect), before_count + 1);

    // The source's combo: "Other Emitter" is drawn at a third of the alpha, fainter than "Path"
    // above it and "Spawn on Ribbon" below it.
    Show(effect, source);
    ASSERT_TRUE(ScrollToRow("emission_type", row));
    ASSERT_TRUE(OpenCombo("emission_type"));
    MoveAway();
    float path_entry[4], other_entry[4], ribbon_entry[4];
    ASSERT_TRUE(ComboEntryRect(gmr_emission_spawn_on_ribbon, "Spawn on Ribbon", ribbon_entry));
    ASSERT_TRUE(ComboEntryRect(gmr_emission_path, "Path", path_entry));
    ASSERT_TRUE(ComboEntryRect(gmr_emission_other_emitter, "Other Emitter", other_entry));
    const std::string capture = CaptureEditorWindow("source_combo.xwd");
    const int path_text = Brightest(capture, path_entry), other_text = Brightest(capture, other_entry),
              ribbon_text = Brightest(capture, ribbon_entry);
    EXPECT_GT(path_text, 150) << "the entries' text is light on the dark popup";
    EXPECT_LT(other_text * 3, path_text * 2) << other_text << " against " << path_text;
    EXPECT_LT(other_text * 3, ribbon_text * 2) << other_text << " against " << ribbon_text;
    // A click on it changes nothing.
    ClickAt(other_entry[0] + 4.0f, (other_entry[1] + other_entry[3]) * 0.5f);
    EXPECT_EQ(gmr_GetEmitterProperties(source)->emission_type, (uint32_t)gmr_emission_point);
    MoveAway();
}

} // namespace

// A recording drag widget in the real editor under the test display: pressed, dragged and released
// through the mouse over frames it records one history entry, a drag back to where it started
// records none, undo gives the value back, and the window's pixels show each value.

#include <gtest/gtest.h>

#include <imgui.h>

#include <string>

#include "device_fixture.h"
#include "editor/shell/editor.h"
#include "editor/shell/layout.h"
#include "editor/shell/test_seams.h"
#include "editor/ui/item_registry.h"

namespace {

using gmr_editor::editor;

constexpr const char *kDragLabel = "Loop Length##history_run";
gmr_effect_descriptor *dragged_effect = nullptr;

// The Properties window as the editor draws it now, and beside it one recording drag on the
// effect's loop length in a small window of its own, placed where the test display shows it (the
// editor's window is larger than the display).
void DrawDragWindow(gmr_editor::Editor &e)
{
    gmr_editor::BeginPaneWindow(e.layout, "Properties");
    gmr_editor::EndPaneWindow(e.layout);
    ImGui::SetNextWindowPos(ImVec2(300.0f, 300.0f));
    ImGui::SetNextWindowSize(ImVec2(360.0f, 60.0f));
    if (ImGui::Begin("History Run", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings) &&
        dragged_effect) {
        e.PropertyDragFloat(dragged_effect, "loop_length", kDragLabel, &dragged_effect->loop_length, 1.0f, 0.0f, 1.0e6f,
                            "%.3f", 4, "loop length");
        gmr_editor::NoteLastItem(kDragLabel);
    }
    ImGui::End();
}

class HistoryRunTest : public ::testing::Test, public kiln_test::DeviceFixture
{
protected:
    gmr_editor::TestSeams saved = gmr_editor::test_seams;

    void SetUp() override { ASSERT_TRUE(Begin("gmr_history_run")); }
    void TearDown() override
    {
        StopEditor();
        gmr_editor::test_seams = saved;
        dragged_effect = nullptr;
        End();
    }

    uint32_t Entries() { return editor.FindItemState(gmr_GetUserData(dragged_effect))->entries.current_size; }
    // The drag's pixels with the mouse away from it, so no hover colour shows.
    std::string DragPixels(const char *name)
    {
        input_.mouse_x = input_.mouse_y = -3.0e38f;
        EditorFrames(2);
        float rect[4];
        EXPECT_TRUE(ItemRect(kDragLabel, rect));
        const float scale = ImGui::GetIO().DisplayFramebufferScale.x;
        const std::string capture = CaptureEditorWindow(name);
        return kiln_test::CapturedRegionDigest(capture, (int)(rect[0] * scale), (int)(rect[1] * scale),
                                               (int)((rect[2] - rect[0]) * scale), (int)((rect[3] - rect[1]) * scale));
    }
};

TEST_F(HistoryRunTest, ADragRecordsOneEntryOnReleaseAndADragBackNone)
{
    ASSERT_TRUE(StartEditor());
    ASSERT_TRUE(EditorFramesUntilFileJobsDone()); // the start-up load
    EditorFrames(3);
    gmr_effect_descriptor *effect = editor.selected_effect;
    for (uint32_t i = 0; !effect && i < editor.current_library->effects.size(); ++i)
        if (editor.current_library->effects.data[i]->type == gmr_descriptor_effect)
            effect = editor.current_library->effects.data[i];
    ASSERT_NE(effect, nullptr) << "the example library holds an effect";
    if (editor.selected_effect != effect) {
        ASSERT_TRUE(editor.SelectEffect(effect));
    }
    editor.tree_selection = effect;
    dragged_effect = effect;
    gmr_editor::test_seams.draw_properties_window = DrawDragWindow;
    EditorFrames(3);
    const uint32_t entries = Entries();
    ASSERT_GE(entries, 1u) << "selecting the effect took its initial revision";
    const float start = effect->loop_length;
    editor.current_library->modified = 0;
    const std::string before = DragPixels("before.xwd");

    // 40 pixels to the right at one unit a pixel, over four frames: one entry, on release only.
    ASSERT_TRUE(DragItem(kDragLabel, {10.0f, 20.0f, 30.0f, 40.0f}, 0));
    EXPECT_EQ(Entries(), entries) << "nothing while the button is held";
    EditorFrames(1); // the release
    ASSERT_EQ(Entries(), entries + 1);
    EditorFrames(2);
    ASSERT_EQ(Entries(), entries + 1);
    EXPECT_GE(effect->loop_length, start + 30.0f);
    EXPECT_LE(effect->loop_length, start + 40.0f);
    gmr_str256 value;
    gmr_GetPropertyAsText(&value, effect, "loop_length");
    const gmr_editor::HistoryEntry &entry = editor.FindItemState(gmr_GetUserData(effect))->entries.back();
    // The value as the drag prints it.
    char shown[64];
    snprintf(shown, sizeof(shown), "%.3f", (double)effect->loop_length);
    EXPECT_EQ(std::string(entry.description.data),
              std::string(effect->name.data) + " (effect): loop length changed to " + shown + ".###");
    EXPECT_EQ(std::string(entry.changes.data), std::string("loop_length=") + value.data + "\n");
    EXPECT_TRUE(editor.current_library->modified);
    const std::string dragged = DragPixels("dragged.xwd");
    EXPECT_NE(dragged, before) << "the drag shows its new value";

    // Out and back to the starting value before the release: nothing to record. Where the mouse
    // must come back to is read from the value while the button is held (the drag's first frame
    // may move nothing), so the release lands on the starting value itself.
    const float dragged_value = effect->loop_length;
    editor.current_library->modified = 0;
    float x;
    ASSERT_TRUE(PressItem(kDragLabel, &x));
    for (float offset : {10.0f, 20.0f, 30.0f}) {
        input_.mouse_x = x + offset;
        EditorFrames(1);
    }
    const float moved = effect->loop_length - dragged_value;
    EXPECT_GT(moved, 0.0f);
    input_.mouse_x = x + 30.0f - moved;
    EditorFrames(1);
    EXPECT_FLOAT_EQ(effect->loop_length, dragged_value);
    input_.mouse_down[0] = false;
    EditorFrames(2);
    EXPECT_EQ(Entries(), entries + 1);
    EXPECT_TRUE(editor.current_library->modified);
    EXPECT_EQ(DragPixels("dragged_back.xwd"), dragged);

    // Undo puts the first value back, on the effect and on screen.
    editor.current_library->modified = 0;
    gmr_editor::test_seams.undo(editor);
    EXPECT_TRUE(editor.current_library->modified) << "the undone value is not on disk: a close must ask";
    EXPECT_FLOAT_EQ(effect->loop_length, start);
    EXPECT_EQ(editor.FindItemState(gmr_GetUserData(effect))->revision_index, entries - 1);
    EXPECT_EQ(DragPixels("undone.xwd"), before);
}

} // namespace

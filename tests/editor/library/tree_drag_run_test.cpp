// Drag and drop in the real editor under the test display, on a library of three effects: the
// second effect dragged onto the line above the first is first once the next frame served the
// request, and a global graph dragged from the graph editor's copy button onto another effect's
// row lands in that effect's history.

#include <gtest/gtest.h>
#include <imgui.h>

#include <string>
#include <vector>

#include "device_fixture.h"
#include "editor/shell/editor.h"
#include "editor/graph/graph_row.h"
#include "editor/library/tree_drag_drop.h"
#include "editor/library/library_edits.h"

#include "bench/glimmora/bench_scene.h"

namespace {

using gmr_editor::editor;

class TreeDragRunTest : public ::testing::Test, public kiln_test::DeviceFixture
{
protected:
    void SetUp() override { ASSERT_TRUE(Begin("gmr_tree_drag_run")); }
    void TearDown() override
    {
        StopEditor();
        End();
    }

    static std::string EffectLabel(const gmr_effect_descriptor *item)
    {
        return std::string(item->name.data) + "###effect" + std::to_string(item->uid);
    }
    static std::vector<std::string> TopLevel()
    {
        std::vector<std::string> names;
        for (gmr_effect_descriptor *item : editor.current_library->effects) names.push_back(item->name.data);
        return names;
    }
    // Presses on the noted item, moves past the drag threshold, then to (x, y) over a few frames,
    // releases there and runs two frames more.
    void DragTo(const std::string &label, float x, float y)
    {
        float start_x = 0.0f;
        ASSERT_TRUE(PressItem(label.c_str(), &start_x)) << label;
        const float start_y = input_.mouse_y;
        for (int step = 1; step <= 4; ++step) {
            input_.mouse_x = start_x + (x - start_x) * (float)step / 4.0f;
            input_.mouse_y = start_y + (y - start_y) * (float)step / 4.0f;
            EditorFrames(1);
        }
        EditorFrames(2);
        input_.mouse_down[0] = false;
        EditorFrames(2);
    }
};

TEST_F(TreeDragRunTest, ReorderByLineAndGraphDropOntoAnotherEffect)
{
    ASSERT_TRUE(StartEditor());
    ASSERT_TRUE(EditorFramesUntilFileJobsDone());
    EditorFrames(3);

    gmr_effect_library *library = gmr_CreateLibrary();
    gmr_effect_descriptor *fire = scene::MakeEffect(library, "Fire");
    scene::AddSpriteEmitter(library, fire, 20.0f, 1000.0f, 0);
    gmr_effect_descriptor *smoke = scene::MakeEffect(library, "Smoke");
    scene::AddSpriteEmitter(library, smoke, 20.0f, 1000.0f, 0);
    gmr_effect_descriptor *mist = scene::MakeEffect(library, "Mist");
    scene::AddSpriteEmitter(library, mist, 20.0f, 1000.0f, 0);
    gmr_BuildLibraryPaths(library);
    gmr_editor::ReplaceOpenLibrary(editor, library);
    editor.AttachLibraryShapes(gmr_editor::shape_target_library, library);
    editor.UpdateLibraryTabTitle();
    EditorFrames(3);
    ASSERT_EQ(TopLevel(), (std::vector<std::string>{"Fire", "Smoke", "Mist"}));

    // Smoke onto the line above Fire: a request this frame, served at the start of the next.
    float fire_row[4];
    ASSERT_TRUE(ItemRect(EffectLabel(fire).c_str(), fire_row));
    DragTo(EffectLabel(smoke), (fire_row[0] + fire_row[2]) * 0.5f, fire_row[1] - 2.0f);
    EXPECT_TRUE(editor.pending_moves.empty()) << "served by the frame after the drop";
    EXPECT_EQ(TopLevel(), (std::vector<std::string>{"Smoke", "Fire", "Mist"}));

    // A global graph of Fire, open in the graph editor, dragged by its copy button onto Mist.
    constexpr uint32_t kType = 3;
    editor.SelectEffect(fire);
    editor.tree_selection = fire;
    gmr_graph *source = gmr_editor::ItemTableGraph(editor, fire, kType);
    gmr_graph *target = gmr_editor::ItemTableGraph(editor, mist, kType);
    ASSERT_NE(source, nullptr);
    ASSERT_NE(target, nullptr);
    scene::SetNodes(source, 4.0f, 6.0f);
    editor.OpenGraph(kType, fire->property_graph_set, 0, 1, 1);
    EditorFrames(3);
    ASSERT_NE(editor.current_graph, nullptr);
    float mist_row[4];
    ASSERT_TRUE(ItemRect(EffectLabel(mist).c_str(), mist_row));
    DragTo("##drag_graph_copy", (mist_row[0] + mist_row[2]) * 0.5f, (mist_row[1] + mist_row[3]) * 0.5f);

    EXPECT_EQ(*gmr_GetGraphFirstValuePtr(target), 4.0f);
    gmr_editor::ItemEditorState *state = editor.FindItemState(gmr_GetUserData(mist));
    ASSERT_NE(state, nullptr);
    ASSERT_GT(state->entries.size(), 1u);
    const std::string last = state->entries.back().description.c_str();
    EXPECT_NE(last.find("graph copied from Fire"), std::string::npos) << last;
}

} // namespace

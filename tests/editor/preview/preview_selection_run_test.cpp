// The real editor on the example library: the start-up load gives every item its edit state and
// the library's first effect is selected, placed on the preview stage and plays.

#include <gtest/gtest.h>

#include <string>

#include "device_fixture.h"
#include "editor/shell/editor.h"

namespace {

using gmr_editor::editor;

// Starts the editor, steps it until its file jobs are done and compares the global editor's state
// with the library that was loaded. The expected values come from walking that library: a
// recursive count gives the number of edit states, and a scan gives the effect that should be
// selected. The stage is read only after more frames have run, since the effect needs time to
// spawn particles.
class PreviewSelectionRunTest : public ::testing::Test, public kiln_test::DeviceFixture
{
protected:
    void SetUp() override { ASSERT_TRUE(Begin("gmr_preview_selection")); }
    void TearDown() override
    {
        StopEditor();
        End();
    }
};

// Counts the item itself plus its whole subtree, so a leaf gives 1 and an item with two leaf
// children gives 3.
uint32_t CountItems(const gmr_effect_descriptor *item)
{
    uint32_t count = 1;
    for (uint32_t c = 0; c < item->children.current_size; ++c) count += CountItems(item->children.data[c]);
    return count;
}

TEST_F(PreviewSelectionRunTest, FirstEffectOfTheExampleIsSelectedAndPlays)
{
    ASSERT_TRUE(StartEditor());
    ASSERT_TRUE(EditorFramesUntilFileJobsDone()); // the start-up load
    EditorFrames(4);

    gmr_effect_library *library = editor.current_library;
    ASSERT_NE(library, nullptr);
    ASSERT_GT(library->effects.current_size, 0u);
    uint32_t items = 0;
    for (const gmr_effect_descriptor *item : library->effects) items += CountItems(item);
    EXPECT_EQ(editor.edit_states.size(), items) << "every item has its state";

    gmr_effect_descriptor *first = nullptr;
    // The first entry of type effect is wanted, which need not be the first entry of the list.
    for (gmr_effect_descriptor *item : library->effects)
        if (item->type == gmr_descriptor_effect) {
            first = item;
            break;
        }
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(editor.selected_effect, first);
    EXPECT_EQ(editor.tree_selection, first);
    EXPECT_STREQ(editor.now_playing_name.c_str(), first->name.c_str());
    const gmr_editor::ItemEditorState *state = editor.FindItemState(gmr_GetUserData(first));
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->root_item, first);
    for (gmr_effect_descriptor *child : first->children) {
        const gmr_editor::ItemEditorState *child_state = editor.FindItemState(gmr_GetUserData(child));
        ASSERT_NE(child_state, nullptr);
        EXPECT_EQ(child_state->root_item, first);
        EXPECT_EQ(child_state->parent_item, first);
    }

    EditorFrames(30);
    // The stage is waited for before its effect list and particle count are read.
    gmr_WaitForStage(editor.preview_stage);
    uint32_t playing = 0;
    const gmr_effect_list_entry *effects = gmr_GetStageActiveEffects(editor.preview_stage, &playing);
    ASSERT_EQ(playing, 1u);
    EXPECT_EQ(effects[0].index, editor.playing_effect_index);
    EXPECT_GT(editor.PreviewEffectTime(), 0.0f);
    EXPECT_GT(gmr_GetParticleCount(editor.preview_stage), 0u);
}

} // namespace

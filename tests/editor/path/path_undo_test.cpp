// The path undo stack: pushes after the position cut the redo part, the recorded mark is dropped
// when it pointed into that part and kept otherwise; undo and redo on the selected item's stack
// put back only the control points and stop at the ends.

#include <gtest/gtest.h>

#include "editor/path/path_undo.h"
#include "path_tools_fixture.h"

namespace {

using namespace gmr_editor;

// Drives the path undo stacks at two levels. PathUndoStackTest works on a bare ItemEditorState:
// Push adds snapshots through PathUndoStackOf and PushPathSnapshot, and the tests read the state's
// snapshots, positions and marks directly. PathUndoTest goes through the editor's RecordPathUndo,
// UndoPathChange and RedoPathChange on a built path, which need a selected item, and checks both
// what comes back and whether the library is marked modified.
class PathUndoStackTest : public EditorTest
{
protected:
    ItemEditorState state{};

    void TearDown() override
    {
        FreePathUndoStacks(&state);
        EditorTest::TearDown();
    }

    // Pushes a one-node snapshot whose x names it.
    uint32_t Push(uint32_t slot, float name)
    {
        const gmr_vec3 point{name, 0.0f, 0.0f};
        bool ok = false;
        const uint32_t position = PushPathSnapshot(PathUndoStackOf(&state, slot), &point, 1, &ok);
        EXPECT_TRUE(ok);
        return position;
    }
    float Name(uint32_t slot, uint32_t index) { return state.path_undo_snapshots[slot][index][0].x; }
};

TEST_F(PathUndoStackTest, PushCutsTheRedoPartAndTheMarkThatPointedIntoIt)
{
    struct Case {
        int32_t mark;         // recorded mark before the push, with the position at 1 of 4 snapshots
        int32_t mark_after;
    };
    // With the position at 1, snapshots 0 and 1 stay and 2 and 3 are cut. Marks 3 and 2 therefore
    // become -1, while 1 and 0 still name kept snapshots; -1 stands for no mark and stays.
    const Case cases[] = {{3, -1}, {2, -1}, {1, 1}, {0, 0}, {-1, -1}};
    for (const Case &c : cases) {
        // Each case starts from empty stacks, or the pushes below would not count from 0.
        FreePathUndoStacks(&state);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(Push(0, (float)i), (uint32_t)i);
        state.path_undo_position[0] = 1; // two undos
        state.path_undo_recorded[0] = c.mark;
        EXPECT_EQ(Push(0, 9.0f), 2u);
        EXPECT_EQ(state.path_undo_snapshots[0].size(), 3u);
        EXPECT_EQ(Name(0, 0), 0.0f);
        EXPECT_EQ(Name(0, 1), 1.0f);
        EXPECT_EQ(Name(0, 2), 9.0f);
        EXPECT_EQ(state.path_undo_recorded[0], c.mark_after) << "mark " << c.mark;
    }
}

TEST_F(PathUndoStackTest, StacksOfThePathsAreApart)
{
    Push(0, 1.0f);
    Push(0, 2.0f);
    EXPECT_EQ(Push(1, 5.0f), 0u);
    EXPECT_EQ(state.path_undo_position[0], 1u);
    EXPECT_EQ(state.path_undo_snapshots[1].size(), 1u);
    // Slot 2 is past the last stack and a null state has none; both give a result without
    // snapshots.
    EXPECT_EQ(PathUndoStackOf(&state, 2).snapshots, nullptr);
    EXPECT_EQ(PathUndoStackOf(nullptr, 0).snapshots, nullptr);
}

class PathUndoTest : public PathToolsTest
{
protected:
    void SetNodes(float x, uint32_t count)
    {
        path->points.resize(count);
        for (uint32_t i = 0; i < count; ++i) path->points[i] = gmr_vec3{x, (float)i, 0.0f};
        gmr_BuildPath(path);
    }
};

TEST_F(PathUndoTest, UndoAndRedoPutBackTheControlPointsOnly)
{
    SetNodes(1.0f, 4);
    EXPECT_EQ(editor->RecordPathUndo(path), 0u);
    SetNodes(2.0f, 6);
    // Set after the first snapshot was taken, so an undo that also restored the offset would bring
    // back the older value instead of 3.
    path->path_handle_x = 3.0f;
    EXPECT_EQ(editor->RecordPathUndo(path), 1u);

    gmr_effect_library *library = editor->current_library;
    ASSERT_NE(library, nullptr);
    library->modified = 0;
    EXPECT_EQ(editor->RedoPathChange(path), 0) << "at the last snapshot";
    EXPECT_EQ(library->modified, 0) << "nothing changed";
    EXPECT_EQ(editor->UndoPathChange(path), 1);
    EXPECT_EQ(library->modified, 1) << "the nodes a save writes changed";
    library->modified = 0;
    EXPECT_EQ(path->points.size(), 4u);
    EXPECT_EQ(path->path_node_count, 4u);
    EXPECT_EQ(path->points[0].x, 1.0f);
    EXPECT_EQ(path->path_handle_x, 3.0f) << "the offset is not part of a snapshot";
    EXPECT_EQ(editor->UndoPathChange(path), 0) << "at the first snapshot";
    EXPECT_EQ(library->modified, 0);
    EXPECT_EQ(editor->RedoPathChange(path), 1);
    EXPECT_EQ(library->modified, 1);
    EXPECT_EQ(path->points.size(), 6u);
    EXPECT_EQ(path->points[5].y, 5.0f);
}

TEST_F(PathUndoTest, NothingWithoutASelectedItem)
{
    editor->selected_emitter = nullptr;
    EXPECT_EQ(editor->RecordPathUndo(path), 0u);
    EXPECT_EQ(editor->UndoPathChange(path), 0);
    EXPECT_EQ(editor->RedoPathChange(path), 0);
    // RecordPathUndo also returns 0 for a successful first push, so the stack's size is what shows
    // that nothing was stored.
    EXPECT_EQ(editor->FindItemState(gmr_GetUserData(emitter))->path_undo_snapshots[0].size(), 0u);
    editor->selected_emitter = emitter;
    EXPECT_EQ(editor->RecordPathUndo(nullptr), 0u);
}

} // namespace

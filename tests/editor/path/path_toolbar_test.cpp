// The path editing state, the path toolbar, the "Edit Path" window's accordion and the node
// context menu, over headless Dear ImGui frames on a path emitter of the selection fixture.

#include <gtest/gtest.h>

#include <imgui.h>

#include <cmath>
#include <cstring>

#include "editor/path/path_tools.h"
#include "editor/path/path_undo.h"
#include "editor/shell/stage_guard.h"
#include "selection_fixture.h"

namespace {

using gmr_editor::PathUndoStack;
using gmr_editor::PathUndoStackOf;

// Drives path editing by setting the editor's state directly, then calling one of its methods or
// drawing a toolbar frame, and checks the selection, undo snapshots and history entries left
// behind. SetUp selects an emitter with a ten-node path, so selected_edit_state, which Stack()
// reads, belongs to that emitter. Snapshots() counts one path's undo steps, while Entries() counts
// the whole effect's history; an edit may add to the first without the second. Cases that count
// snapshots after an edit first draw a frame in edit mode, because that frame pushes the starting
// snapshot.
class PathToolbarTest : public SelectionTest
{
protected:
    gmr_emitter_path *path = nullptr;

    void SetUp() override
    {
        SelectionTest::SetUp();
        gmr_GetEmitterProperties(emitter)->emission_type = gmr_emission_path;
        emitter->path_index = gmr_AddEmitterPath(library);
        path = gmr_editor::LibraryPath(library, emitter->path_index);
        // Node i lies at (i, 0.1 * i * i, 0), so node 5 is (5, 2.5, 0). The x names the node, and
        // the bend separates a point on the curve from one on a straight chord.
        SetPoints(10, [](uint32_t i) { return gmr_vec3{(float)i, 0.1f * (float)(i * i), 0.0f}; });
        editor->SelectEffectItem(emitter, effect);
        editor->effect_position = {0, 0, 0};
    }

    // `point` maps a node index to its position. The selection is left as it was, which lets a
    // case shrink the path beneath an existing range.
    template <class Point>
    void SetPoints(uint32_t count, Point point)
    {
        // The guard lives until the function returns, so it covers the resize, the writes and the
        // rebuild together.
        gmr_editor::StageEditGuard guard(editor->preview_stage);
        path->points.resize(count);
        for (uint32_t i = 0; i < count; ++i) path->points[i] = point(i);
        gmr_BuildPath(path);
    }

    // The result is a temporary, but `snapshots` and `recorded` are reached through pointers. Slot
    // 0 is the item's first path and slot 1 its second.
    PathUndoStack Stack(uint32_t slot = 0) { return PathUndoStackOf(editor->selected_edit_state, slot); }
    uint32_t Snapshots(uint32_t slot = 0) { return Stack(slot).snapshots->size(); }
    uint32_t Entries() { return StateOf(effect)->entries.size(); }

    // One interface frame of the toolbar with the tools window and the node menu.
    void DrawFrame()
    {
        // The case reads editor state only, so EndFrame is enough and no draw data is rendered.
        // The node menu runs before the toolbar, both inside the same window.
        ImGui::NewFrame();
        ImGui::Begin("Preview");
        editor->PathNodeContextMenu();
        editor->DrawPathToolbar();
        ImGui::End();
        ImGui::EndFrame();
    }
};

//-----------------------------------------------------------------------------
// Edit modes, the undo slot and the selection
//-----------------------------------------------------------------------------

TEST_F(PathToolbarTest, LeavingAnEditModeRecordsMovedPathChangesOnce)
{
    ASSERT_EQ(editor->GetEditedPath(), path);
    editor->path_selection.first = 4;
    editor->path_selection.last = 12; // past the end: entering a mode clears the range
    editor->SetPathEditMode(1);
    EXPECT_EQ(editor->edit_mode, 1);
    EXPECT_EQ(editor->path_selection.first, -1);
    EXPECT_EQ(editor->path_selection.last, -1);
    EXPECT_FALSE(editor->IsEditingPathNodeSet1());

    DrawFrame(); // the first frame in the mode pushes the starting snapshot and marks it recorded
    ASSERT_EQ(Snapshots(), 1u);
    // `recorded` is the index of the snapshot that the history already knows. Here it is the
    // starting one, 0, so leaving the mode has nothing to add.
    EXPECT_EQ(*Stack().recorded, 0);

    const uint32_t entries = Entries();
    editor->SetPathEditMode(0); // nothing moved: no entry
    EXPECT_EQ(Entries(), entries);

    editor->SetPathEditMode(1);
    // Writing the point alone leaves no undo step; RecordPathUndo adds snapshot 1 while `recorded`
    // is still 0. Leaving the mode then writes one entry and moves `recorded` to 1.
    path->points[3].y += 1.0f;
    editor->RecordPathUndo(path);
    editor->SetPathEditMode(0);
    EXPECT_EQ(Entries(), entries + 1);
    EXPECT_EQ(*Stack().recorded, 1);
    editor->SetPathEditMode(1);
    editor->SetPathEditMode(0); // recorded already
    EXPECT_EQ(Entries(), entries + 1);
}

TEST_F(PathToolbarTest, UndoSlotNamesTheSecondPathOnly)
{
    ribbon->path_index = gmr_AddEmitterPath(library);
    ribbon->second_path_index = gmr_AddEmitterPath(library);
    // Both pointers are looked up only after both paths have been added, so neither is held while
    // the library's path list grows.
    gmr_emitter_path *first = gmr_editor::LibraryPath(library, ribbon->path_index);
    gmr_emitter_path *second_path = gmr_editor::LibraryPath(library, ribbon->second_path_index);
    EXPECT_EQ(editor->GetPathUndoSlot(ribbon, first), 0u);
    EXPECT_EQ(editor->GetPathUndoSlot(ribbon, second_path), 1u);
    EXPECT_EQ(editor->GetPathUndoSlot(ribbon, nullptr), 0u);
    EXPECT_EQ(editor->GetPathUndoSlot(nullptr, second_path), 0u);
    // The path does belong to the ribbon, but the slot is decided by the item passed in. Without a
    // match on that item's own second path the answer is 0.
    EXPECT_EQ(editor->GetPathUndoSlot(emitter, second_path), 0u); // an item without a second path
}

TEST_F(PathToolbarTest, PivotSitsOnTheNodeOrOnTheCurveInTheRangesMiddle)
{
    // `first` and `last` are inclusive node indices. A `node` of -1 means that no single node is
    // given and the pivot comes from the range.
    struct Case {
        int32_t first, last, node;
        bool reversed;
        gmr_vec3 expected;
    };
    auto point = [](float i) { return gmr_vec3{i, 0.1f * i * i, 0.0f}; };
    // Between nodes 4 and 5 at t = 0.5 of the uniform spline through nodes 3 to 6.
    const gmr_vec3 mid45 = gmr__catmull_rom_point(point(3), point(4), point(5), point(6), 0.5f);
    // For 3..6 the ends add up to 9, so the middle is 4.5, between nodes 4 and 5. The spline gives
    // y = 0.1 * (-9 + 9 * 16 + 9 * 25 - 36) / 16 = 2.025, whereas the straight chord would give
    // 2.05; the 1e-5 tolerance tells them apart.
    const Case cases[] = {
        {2, 6, 5, false, point(5)},
        {2, 6, -1, false, point(4)}, // an even span: its middle node
        {3, 6, -1, false, mid45},    // an odd span: half-way along the middle segment
        {2, 6, 5, true, point(5)},   // control index 5 of a reversed path
    };
    for (const Case &c : cases) {
        {
            // The inner block ends the guard before the pivot is asked for. The rebuild is needed
            // because the direction flag affects the built nodes, not the control points.
            gmr_editor::StageEditGuard guard(editor->preview_stage);
            path->path_flags = c.reversed ? (uint32_t)gmr_path_reverse_direction : 0u;
            gmr_BuildPath(path);
        }
        // Each axis gets a different offset, so swapped axes would show. With the pivot at (5,
        // 2.5, 0) the gizmo must have x = 6 and z = 3.
        editor->effect_position = {1.0f, 2.0f, 3.0f};
        editor->path_selection.first = c.first;
        editor->path_selection.last = c.last;
        ASSERT_TRUE(editor->UpdatePathGizmoPivot(path, c.node));
        const gmr_vec3 p = editor->path_transform.pivot, w = editor->path_transform.gizmo_position;
        EXPECT_NEAR(p.x, c.expected.x, 1e-5f) << c.first << ".." << c.last << " node " << c.node;
        EXPECT_NEAR(p.y, c.expected.y, 1e-5f) << c.first << ".." << c.last << " node " << c.node;
        EXPECT_NEAR(w.x, p.x + 1.0f, 1e-5f);
        EXPECT_NEAR(w.z, p.z + 3.0f, 1e-5f);
        // The node is kept as passed, so -1 is stored too when the pivot came from the range.
        EXPECT_EQ(editor->path_selection.gizmo, c.node);
    }
    EXPECT_FALSE(editor->UpdatePathGizmoPivot(nullptr, 2));
}

TEST_F(PathToolbarTest, RefreshDropsARangePastTheEndAndZeroesTheTransform)
{
    editor->path_selection.first = 2;
    // The range is inclusive and the path has ten nodes, so 9 is the highest index that is still
    // accepted.
    editor->path_selection.last = 9;
    editor->path_selection.gizmo = 9;
    editor->path_transform.values[0] = 3.0f;
    editor->path_transform.previous_values[1] = 2.0f;
    EXPECT_TRUE(editor->RefreshPathSelection(path));
    EXPECT_EQ(editor->path_selection.gizmo, 9);
    // Six nodes end at index 5, so the old end of 9 is now outside. The whole range is dropped
    // rather than shortened to 2..5, and the transform amounts entered for it go as well.
    SetPoints(6, [](uint32_t i) { return gmr_vec3{(float)i, 0.0f, 0.0f}; });
    EXPECT_FALSE(editor->RefreshPathSelection(path));
    EXPECT_EQ(editor->path_selection.first, -1);
    EXPECT_EQ(editor->path_selection.last, -1);
    EXPECT_EQ(editor->path_selection.gizmo, -1);
    EXPECT_EQ(editor->path_transform.values[0], 0.0f);
    EXPECT_EQ(editor->path_transform.previous_values[1], 0.0f);
    EXPECT_FALSE(editor->RefreshPathSelection(nullptr));
}

//-----------------------------------------------------------------------------
// Toolbar
//-----------------------------------------------------------------------------

TEST_F(PathToolbarTest, ToolbarKeepsTheRangeInsideThePathAndClosesTheToolsOutsideEditing)
{
    gmr_editor::ItemEditorState *state = editor->selected_edit_state;
    state->path_tools_open = true;
    editor->path_selection.first = 3;
    // One past the last index, 9. The two ends are checked separately: this one becomes -1 while
    // the valid 3 stays.
    editor->path_selection.last = 10;
    DrawFrame(); // mode 0: only the edit button
    EXPECT_FALSE(state->path_tools_open);
    EXPECT_EQ(editor->path_selection.first, 3);
    EXPECT_EQ(editor->path_selection.last, -1);
    EXPECT_EQ(Snapshots(), 0u); // a stack starts only when its path is edited

    // The mode is set directly because SetPathEditMode would clear the range before the frame
    // could check it.
    editor->edit_mode = 1;
    state->path_tools_open = true;
    editor->path_selection.first = 12;
    DrawFrame();
    EXPECT_TRUE(state->path_tools_open);
    EXPECT_EQ(editor->path_selection.first, -1);
    EXPECT_EQ(Snapshots(), 1u);
    // A second frame in the mode must not push another starting snapshot, or idle drawing would
    // fill the undo stack.
    DrawFrame();
    EXPECT_EQ(Snapshots(), 1u);
}

TEST_F(PathToolbarTest, PasteReplacesTheNodesClearsTheRangeAndRecords)
{
    editor->edit_mode = 1;
    DrawFrame();
    editor->CopyPathNodes(path);
    ASSERT_EQ(editor->path_node_clipboard.size(), 10u);
    // These points have x = 0 and there are only five, so ten nodes with x = 9 on the last can
    // come only from the clipboard. It also shows that the clipboard holds its own copy of the
    // nodes.
    SetPoints(5, [](uint32_t i) { return gmr_vec3{0.0f, (float)i, 0.0f}; });
    editor->path_selection.first = 1;
    editor->path_selection.last = 2;
    editor->PastePathNodes(path);
    ASSERT_EQ(path->points.size(), 10u);
    EXPECT_EQ(path->path_node_count, 10u);
    EXPECT_EQ(path->path_second_count, 10u);
    EXPECT_EQ(path->points[9].x, 9.0f);
    EXPECT_EQ(editor->path_selection.first, -1);
    // One starting snapshot from the drawn frame plus one for the paste.
    EXPECT_EQ(Snapshots(), 2u);
}

TEST_F(PathToolbarTest, PulseRunsForTwoSecondsOfStepsAfterTheLink)
{
    ImGui::NewFrame();
    // The time counts up from 0 while the pulse runs, so a huge value means it is over and the
    // call leaves it alone.
    editor->path_toolbar_flash_time = 2147483648.0; // the start-up value
    editor->PulseHighlight(ImVec2(0, 0), ImVec2(10, 10));
    EXPECT_EQ(editor->path_toolbar_flash_time, 2147483648.0); // nothing pulses from start-up
    editor->path_toolbar_flash_time = 0.0;
    editor->PulseHighlight(ImVec2(0, 0), ImVec2(10, 10));
    // One call advances the time by one update step of the timer, not by the interface's frame
    // time.
    const double step = kiln_TimerUpdateTime(&editor->update_timer);
    EXPECT_GT(step, 0.0);
    EXPECT_DOUBLE_EQ(editor->path_toolbar_flash_time, step);
    ImGui::EndFrame();
}

//-----------------------------------------------------------------------------
// Tools window
//-----------------------------------------------------------------------------

TEST_F(PathToolbarTest, SectionsNeedTheirRange)
{
    struct Case {
        int32_t first, last;
        bool transform, generators;
    };
    // The number of selected nodes is last - first + 1: 2..2 is one node, enough for Transform,
    // while the generators need three, as in 2..4. The pair -1, -1 is no selection.
    const Case cases[] = {{-1, -1, false, false}, {2, 2, true, false}, {2, 3, true, false}, {2, 4, true, true}};
    for (const Case &c : cases) {
        for (int32_t tool : {gmr_editor::path_tool_length, gmr_editor::path_tool_looping, gmr_editor::path_tool_relax,
                             gmr_editor::path_tool_free_draw})
            EXPECT_TRUE(gmr_editor::PathToolAvailable(tool, c.first, c.last));
        EXPECT_EQ(gmr_editor::PathToolAvailable(gmr_editor::path_tool_transform, c.first, c.last), c.transform);
        for (int32_t tool : {gmr_editor::path_tool_spiral, gmr_editor::path_tool_bend, gmr_editor::path_tool_wave})
            EXPECT_EQ(gmr_editor::PathToolAvailable(tool, c.first, c.last), c.generators) << c.first << ".." << c.last;
    }
    // The range 0..9 has enough nodes for each section above, so the refusal comes from the id
    // itself.
    EXPECT_FALSE(gmr_editor::PathToolAvailable(8, 0, 9));
}

TEST_F(PathToolbarTest, AnUnavailableOpenSectionClosesAndItsStateGoes)
{
    gmr_editor::ItemEditorState *state = editor->selected_edit_state;
    // Outside edit mode the toolbar closes the tools window, so the mode must be on for the
    // section to be drawn.
    editor->edit_mode = 1;
    state->path_tools_open = true;
    editor->path_selection.first = 2;
    editor->path_selection.last = 6;
    editor->active_path_tool = gmr_editor::path_tool_transform;
    DrawFrame();
    EXPECT_EQ(editor->active_path_tool, gmr_editor::path_tool_transform);
    EXPECT_TRUE(state->path_transform_open);

    editor->path_selection.first = editor->path_selection.last = -1; // Transform needs a range
    DrawFrame();
    EXPECT_EQ(editor->active_path_tool, gmr_editor::path_tool_none);
    EXPECT_FALSE(state->path_transform_open);

    editor->path_selection.first = 2;
    editor->path_selection.last = 3;
    editor->active_path_tool = gmr_editor::path_tool_spiral; // two selected nodes: dimmed
    // Set by hand, so finding it false after the frame shows that closing the section also ends
    // its preview.
    state->path_preview_active = true;
    DrawFrame();
    EXPECT_EQ(editor->active_path_tool, gmr_editor::path_tool_none);
    EXPECT_FALSE(state->path_preview_active);

    editor->active_path_tool = gmr_editor::path_tool_free_draw;
    // Free draw is held in two places, the editor and the item's state. Both must be cleared, or
    // the two would disagree about whether drawing is on.
    editor->free_draw_active = state->free_draw = true;
    state->path_tools_open = false; // the window closed: free draw ends with it
    DrawFrame();
    EXPECT_FALSE(editor->free_draw_active);
    EXPECT_FALSE(state->free_draw);
}

//-----------------------------------------------------------------------------
// Node context menu
//-----------------------------------------------------------------------------

TEST_F(PathToolbarTest, NodeMenuEnableRules)
{
    using namespace gmr_editor;
    // `n` is the node count, `c` the node the menu was opened on, and `s` and `e` the inclusive
    // selected range, -1 for none.
    struct Case {
        int32_t item, n, c, s, e;
        bool enabled;
    };
    // Trimming must leave at least four nodes: cutting after node 3 keeps 0..3, and cutting before
    // node 6 of ten keeps 6..9. It is also refused where nothing would be cut, at the last node
    // for the end and at node 0 for the start. Straighten, curve fit and decimate need three
    // selected nodes, subdivide two.
    const Case cases[] = {
        {node_menu_select_all, 10, 0, -1, -1, true},
        {node_menu_set_offset, 10, 9, -1, -1, true},
        {node_menu_trim_end, 10, 2, -1, -1, false},
        {node_menu_trim_end, 10, 3, -1, -1, true},
        {node_menu_trim_end, 10, 8, -1, -1, true},
        {node_menu_trim_end, 10, 9, -1, -1, false}, // the last node
        {node_menu_trim_start, 10, 0, -1, -1, false},
        {node_menu_trim_start, 10, 1, -1, -1, true},
        {node_menu_trim_start, 10, 6, -1, -1, true},
        {node_menu_trim_start, 10, 7, -1, -1, false}, // the last three nodes
        {node_menu_straighten, 10, 0, 2, 3, false},
        {node_menu_straighten, 10, 0, 2, 4, true},
        {node_menu_curve_fit, 10, 0, -1, -1, false},
        {node_menu_curve_fit, 10, 0, 0, 2, true},
        {node_menu_subdivide, 10, 0, 2, 2, false},
        {node_menu_subdivide, 10, 0, 2, 3, true},
        {node_menu_decimate, 10, 0, 2, 3, false},
        {node_menu_decimate, 10, 0, 2, 4, true},
        {node_menu_space_evenly, 10, 0, -1, -1, true},
        {node_menu_item_count, 10, 0, 0, 9, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PathNodeMenuItemEnabled(c.item, c.n, c.c, c.s, c.e), c.enabled)
            << "item " << c.item << " node " << c.c << " range " << c.s << ".." << c.e;
}

TEST_F(PathToolbarTest, NodeEditsOfTheMenuRecordASnapshotAndSelectAllDoesNot)
{
    editor->edit_mode = 1;
    DrawFrame();
    ASSERT_EQ(Snapshots(), 1u);
    // Select All ignores the menu's node and takes 0..9. It changes no points, so it adds no undo
    // step.
    editor->path_selection.context_menu = 5;
    editor->RunPathNodeMenuItem(path, gmr_editor::node_menu_select_all);
    EXPECT_EQ(editor->path_selection.first, 0);
    EXPECT_EQ(editor->path_selection.last, 9);
    EXPECT_EQ(Snapshots(), 1u);

    editor->RunPathNodeMenuItem(path, gmr_editor::node_menu_space_evenly);
    EXPECT_EQ(Snapshots(), 2u);

    // Running the item checks the enable rule again: node 1 would leave only two nodes, so the
    // call changes nothing and adds no snapshot.
    editor->path_selection.context_menu = 1; // trimming the end needs node 3 or later
    editor->RunPathNodeMenuItem(path, gmr_editor::node_menu_trim_end);
    EXPECT_EQ(Snapshots(), 2u);
    EXPECT_EQ(path->points.size(), 10u);
}

TEST_F(PathToolbarTest, TheMenuNodeIsForgottenOnceNoMenuIsOpenOrPending)
{
    editor->path_selection.context_menu = 4;
    // The menu is not open yet while the button is held, so this flag alone keeps the node through
    // the frame. Once it is cleared with no menu open, the next frame resets the node to -1.
    editor->node_menu_gesture = true; // the right button is still down
    DrawFrame();
    EXPECT_EQ(editor->path_selection.context_menu, 4);
    editor->node_menu_gesture = false;
    DrawFrame();
    EXPECT_EQ(editor->path_selection.context_menu, -1);
}

} // namespace

// Item edit states and the selection: ids and links, the validity checks, selecting effects,
// items and rows, the clearing operations, the path lookups and the row labels.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "selection_fixture.h"
#include "editor_icons.h"

namespace {

using gmr_editor::test_seams;
using gmr_editor::ItemEditorState;

// Ids count from 1 in library order, depth first; each state names the effect whose history
// covers it and its parent (null at the top and directly under a folder).
TEST_F(SelectionTest, ItemStatesAreNumberedAndLinkedToTheirRootAndParent)
{
    struct Row {
        gmr_effect_descriptor *item;
        uint64_t id;
        gmr_effect_descriptor *root;
        gmr_effect_descriptor *parent;
    };
    // The fixture keeps no member for these two, so they are reached through their parents: Puff
    // is the first child of the second effect, Glow that of the effect inside the folder.
    gmr_effect_descriptor *puff = second->children.data[0];
    gmr_effect_descriptor *glow = inner->children.data[0];
    // A folder passes nothing down: Inner is its own root and has no parent although it sits in
    // Folder, and Glow names Inner as its root. An effect that is not in a folder follows the same
    // pattern with its own children.
    const Row rows[] = {
        {effect, 1, effect, nullptr}, {emitter, 2, effect, effect}, {ribbon, 3, effect, effect},
        {second, 4, second, nullptr}, {puff, 5, second, second},     {folder, 6, folder, nullptr},
        {inner, 7, inner, nullptr},   {glow, 8, inner, inner},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.item->name.c_str());
        // The id is kept in the item's user data, which is the link from a library item to its
        // state.
        EXPECT_EQ(gmr_GetUserData(row.item), row.id);
        const ItemEditorState *state = StateOf(row.item);
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(state->root_item, row.root);
        EXPECT_EQ(state->parent_item, row.parent);
    }
    // Eight items took ids 1 to 8, so the next one handed out is 9.
    EXPECT_EQ(editor->next_item_state_id, 9u);

    // A second pass keeps every id and makes no state.
    editor->EnsureItemStates(library);
    EXPECT_EQ(editor->edit_states.size(), 8u);
    EXPECT_EQ(gmr_GetUserData(inner), 7u);

    // Neither 0, which marks an item without a state, nor an id that was never handed out finds
    // anything.
    EXPECT_EQ(editor->FindItemState(0), nullptr);
    EXPECT_EQ(editor->FindItemState(99), nullptr);

    // An item added later gets the next id; deeper items name their own parent and the effect.
    gmr_effect_descriptor *sub = MakeEffect("Sub");
    // Builds the chain effect, emitter, Sub, Deep. Sub is an effect too, but one below an emitter
    // does not become a root: Deep still names the outermost effect, while its parent is the item
    // directly above it.
    ASSERT_NE(gmr_AddChildEffect(emitter, sub), nullptr);
    gmr_effect_descriptor *deep = AddEmitter(sub, "Deep");
    editor->EnsureItemStates(library);
    EXPECT_EQ(gmr_GetUserData(sub), 9u);
    EXPECT_EQ(gmr_GetUserData(deep), 10u);
    ASSERT_NE(StateOf(deep), nullptr);
    EXPECT_EQ(StateOf(sub)->parent_item, emitter);
    EXPECT_EQ(StateOf(deep)->parent_item, sub);
    EXPECT_EQ(StateOf(deep)->root_item, effect);
}

TEST_F(SelectionTest, NewStatesStartFromTheirInitialValues)
{
    const ItemEditorState *state = StateOf(emitter);
    ASSERT_NE(state, nullptr);
    // The largest 32-bit value stands for no revision yet, in keeping with the entry count of 0
    // below.
    EXPECT_EQ(state->revision_index, 0xFFFFFFFFu);
    EXPECT_EQ(state->entry_count, 0u);
    // A state still holding this value has no graph to reopen; the ReopenLastGraph test relies on
    // it for its first call, which closes the graph editor.
    EXPECT_EQ(state->last_graph_type, 101u);
    EXPECT_TRUE(state->tree_force_closed);
    EXPECT_FALSE(state->tree_force_open);
    EXPECT_TRUE(state->insights_stale);
    EXPECT_EQ(state->path_undo_recorded[0], -1);
    EXPECT_EQ(state->hue_scale, 1.0f);
    EXPECT_EQ(state->loop_start_time, 0.0f);
    EXPECT_EQ(state->loop_end_time, 0.0f);
    // The two post-process records do not start alike: the preview has 7 bloom levels and the
    // animation 4, so one cannot be initialised by copying the other.
    EXPECT_EQ(state->preview_post_process.bloom_mip_levels, 7);
    EXPECT_EQ(state->animation_post_process.bloom_mip_levels, 4);
    EXPECT_EQ(state->preview_post_process.vignette_radius, 0.65f);

    // Set first so that the clearing can be seen to reset it. The pointer refers to one of the
    // states being removed and would dangle if it were kept.
    editor->selected_edit_state = StateOf(effect);
    editor->ClearAllItemStates();
    EXPECT_EQ(editor->edit_states.size(), 0u);
    EXPECT_EQ(editor->selected_edit_state, nullptr);
    EXPECT_EQ(editor->FindItemState(1), nullptr);
}

// Each check clears only what it finds stale; a stale emitter takes the edit state with it.
TEST_F(SelectionTest, ValidityChecksClearWhatIsStale)
{
    StaleItem stale;
    ItemEditorState *state = StateOf(effect);
    // Each row pairs a check with the field it guards, both as pointers to members, so one loop
    // body can run the four checks. The effect_set column says whether an effect stays selected,
    // and it also predicts whether the stale field is cleared.
    struct Case {
        const char *name;
        bool (gmr_editor::Editor::*check)();
        gmr_effect_descriptor *gmr_editor::Editor::*field;
        bool effect_set;
        bool valid;
        bool edit_state_kept;
    };
    const Case cases[] = {
        {"stale effect", &gmr_editor::Editor::HasValidSelectedEffect, &gmr_editor::Editor::selected_effect, true, false, true},
        {"stale emitter", &gmr_editor::Editor::HasValidSelectedEmitter, &gmr_editor::Editor::selected_emitter, true, false, false},
        {"stale ribbon", &gmr_editor::Editor::HasValidSelectedRibbon, &gmr_editor::Editor::selected_ribbon, true, false, true},
        {"stale tree row", &gmr_editor::Editor::HasValidTreeSelection, &gmr_editor::Editor::tree_selection, true, false, true},
        // Without an effect the emitter and ribbon are not looked at, and stay.
        {"emitter without effect", &gmr_editor::Editor::HasValidSelectedEmitter, &gmr_editor::Editor::selected_emitter, false, false, true},
        {"ribbon without effect", &gmr_editor::Editor::HasValidSelectedRibbon, &gmr_editor::Editor::selected_ribbon, false, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Everything is selected again in each round, because the round before has cleared or
        // replaced some of these fields.
        editor->selected_effect = effect;
        editor->selected_emitter = emitter;
        editor->selected_ribbon = ribbon;
        editor->tree_selection = effect;
        editor->selected_edit_state = state;
        (editor.get()->*c.field) = stale.get();
        // The second condition keeps a row that tests the effect field from having its stale
        // pointer overwritten with null.
        if (!c.effect_set && c.field != &gmr_editor::Editor::selected_effect) editor->selected_effect = nullptr;
        EXPECT_EQ((editor.get()->*c.check)(), c.valid);
        const bool cleared = (editor.get()->*c.field) == nullptr;
        // With an effect selected the stale pointer is found and set to null. Without one the
        // check answers false before it reaches the field, so the stale pointer is still there.
        EXPECT_EQ(cleared, c.effect_set);
        EXPECT_EQ(editor->selected_edit_state != nullptr, c.edit_state_kept);
        // Nothing else moved.
        if (c.field != &gmr_editor::Editor::selected_emitter) {
            // The field under test is left out, since it was made stale on purpose; the other
            // selections must come through the check unchanged.
            EXPECT_EQ(editor->selected_emitter, emitter);
        }
        if (c.field != &gmr_editor::Editor::selected_ribbon) {
            EXPECT_EQ(editor->selected_ribbon, ribbon);
        }
    }
    // The last row left no effect selected, so both fields are set again for the case where the
    // checks succeed.
    editor->selected_effect = effect;
    editor->selected_emitter = emitter;
    EXPECT_TRUE(editor->HasValidSelectedEffect());
    EXPECT_TRUE(editor->HasValidSelectedEmitter());
}

TEST_F(SelectionTest, SelectingAnEffectPutsItOnTheStage)
{
    // These start away from their resting values so that the resets below can be observed. Without
    // this the expectations could pass on a selection that never touched them.
    editor->edit_mode = 2;
    editor->edited_path_index = 3;
    editor->autoplay_elapsed = 4;
    editor->free_draw_active = true;
    ASSERT_TRUE(editor->SelectEffect(effect));
    EXPECT_EQ(editor->selected_effect, effect);
    EXPECT_EQ(editor->selected_emitter, nullptr);
    EXPECT_EQ(editor->preview_library, library);
    EXPECT_EQ(editor->edit_mode, 0);
    EXPECT_EQ(editor->edited_path_index, -1);
    EXPECT_EQ(editor->edited_path_partner, -1);
    EXPECT_EQ(editor->autoplay_elapsed, 0);
    EXPECT_FALSE(editor->free_draw_active);
    EXPECT_STREQ(editor->now_playing_name.c_str(), "Sparks");
    // The expected numbers come from the same library functions and the same update step, so the
    // test checks that the selection stored them, whatever the fixture's effect contains.
    EXPECT_EQ(editor->effect_tree_count, gmr_CountEffectTree(effect, 0));
    EXPECT_EQ(editor->effect_duration, gmr_GetEffectDuration(effect, editor->ms_per_update));
    EXPECT_EQ(ActiveEffects(), 1u);
    ASSERT_NE(PlayingState(), nullptr);
    EXPECT_EQ(PlayingState()->descriptor, effect);

    Simulate(200.0f);
    // Shows that the effect really runs on the stage and emits, beyond being listed as active.
    EXPECT_GT(gmr_GetParticleCount(editor->preview_stage), 0u);
}

// Item id 0 changes only the preview library and the import preview; an effect without a state
// leaves nothing selected and an empty stage.
TEST_F(SelectionTest, SelectingAnEffectWithoutIdOrStateSelectsNothing)
{
    ASSERT_TRUE(editor->SelectEffect(effect));
    // Added after the states were made, so it still has item id 0.
    gmr_effect_descriptor *fresh = AddNamedEffect("Fresh");
    // Just its address is used, as a value that is not null; the descriptor is never played.
    gmr_effect_descriptor marker{};
    editor->import_preview_effect = &marker;
    editor->preview_library = nullptr;
    EXPECT_FALSE(editor->SelectEffect(fresh));
    EXPECT_EQ(editor->import_preview_effect, nullptr);
    EXPECT_EQ(editor->preview_library, library);
    // The refusal comes before the current selection is touched: the earlier effect stays selected
    // and keeps playing.
    EXPECT_EQ(editor->selected_effect, effect);
    EXPECT_EQ(ActiveEffects(), 1u);

    // An id that no state has. The effect now passes the test for id 0 and fails at the lookup
    // instead, which is the path that clears the selection and empties the stage.
    gmr_SetUserData(fresh, 1234);
    editor->tree_selection = fresh;
    EXPECT_FALSE(editor->SelectEffect(fresh));
    EXPECT_EQ(editor->selected_effect, nullptr);
    EXPECT_EQ(editor->selected_edit_state, nullptr);
    EXPECT_EQ(editor->tree_selection, nullptr);
    EXPECT_EQ(ActiveEffects(), 0u);
    // Takes the made-up id back, so the effect no longer points to a state that does not exist.
    gmr_SetUserData(fresh, 0);
}

// Re-selecting the shown effect keeps where it stands; another effect is placed again.
TEST_F(SelectionTest, ReselectingTheShownEffectKeepsItsPlace)
{
    // Static, so that the lambda can count without capturing. It is set to 0 by hand because a
    // static keeps its value when the test is repeated in one process.
    static int placements;
    placements = 0;
    test_seams.place_effect_in_view = [](gmr_editor::Editor &e) {
        placements += 1;
        // The x coordinate is the number of the placement, so a position read later tells which
        // placement it came from.
        e.effect_position = {1.0f * (float)placements, 2.0f, 3.0f};
    };
    static int revisions;
    revisions = 0;
    test_seams.record_initial_revision = [](gmr_editor::Editor &, gmr_effect_descriptor *) { revisions += 1; };
    ASSERT_TRUE(editor->SelectEffect(effect));
    EXPECT_EQ(placements, 1);
    EXPECT_EQ(revisions, 1);
    ASSERT_TRUE(editor->SelectEffect(effect));
    EXPECT_EQ(placements, 1);
    EXPECT_EQ(editor->effect_position.x, 1.0f);
    // Selecting again restarts the effect on the stage, so the kept position must reach the new
    // stage state as well as the editor's own field.
    EXPECT_EQ(PlayingState()->position.x, 1.0f);
    ASSERT_TRUE(editor->SelectEffect(second));
    EXPECT_EQ(placements, 2);
    // An x of 2 comes from the second placement; 1 would mean the new effect had inherited the
    // place of the one shown before.
    EXPECT_EQ(PlayingState()->position.x, 2.0f);
    EXPECT_EQ(PlayingState()->world_position.y, 2.0f);
}

TEST_F(SelectionTest, SelectingAnItemSelectsItsEffectAndRestartsIt)
{
    gmr_emitter_path *path = nullptr;
    // A Path emitter with both paths: their indexes become the edited path and its partner.
    ribbon->path_index = gmr_AddEmitterPath(library);
    ribbon->second_path_index = gmr_AddEmitterPath(library);
    gmr_GetEmitterProperties(ribbon)->emission_type = gmr_emission_path;
    path = gmr_GetEmitterPath(ribbon);
    ASSERT_NE(path, nullptr);

    struct Case {
        gmr_effect_descriptor *item;
        // Isolation and the edit mode vary separately. Mode 2 falls back to 0 in both rows that
        // start from it, with or without paths, while mode 1 is kept in the other two.
        bool isolate;
        int32_t edit_mode_before, edit_mode_after;
        int32_t path_index, partner;
    };
    const Case cases[] = {
        {emitter, false, 2, 0, -1, -1},
        {emitter, true, 1, 1, -1, -1},
        // Selecting ends morph-path editing even where the item has both paths.
        {ribbon, true, 2, 0, (int32_t)ribbon->path_index, (int32_t)ribbon->second_path_index},
        {ribbon, false, 1, 1, (int32_t)ribbon->path_index, (int32_t)ribbon->second_path_index},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.item->name.c_str());
        editor->isolate_selected = c.isolate;
        editor->edit_mode = c.edit_mode_before;
        editor->SelectEffectItem(c.item, effect);
        EXPECT_EQ(editor->selected_effect, effect);
        EXPECT_EQ(editor->tree_selection, c.item);
        EXPECT_EQ(editor->selected_edit_state, StateOf(c.item));
        // An item fills the field of its own kind, and the next check requires the other field to
        // be null. The third row moves from the emitter to the ribbon, so it shows that the old
        // emitter is let go.
        EXPECT_EQ(c.item == emitter ? editor->selected_emitter : editor->selected_ribbon, c.item);
        EXPECT_EQ(c.item == emitter ? editor->selected_ribbon : editor->selected_emitter, nullptr);
        EXPECT_STREQ(editor->selected_item_name.c_str(), c.item->name.c_str());
        EXPECT_EQ(editor->edited_path_index, c.path_index);
        EXPECT_EQ(editor->edited_path_partner, c.partner);
        EXPECT_EQ(editor->edit_mode, c.edit_mode_after);
        EXPECT_EQ(ActiveEffects(), 1u);
        const gmr_effect_descriptor *other = c.item == emitter ? ribbon : emitter;
        // The last row follows one that isolated the ribbon, so it also checks that the mark is
        // taken off the emitter again when isolation is switched off.
        EXPECT_EQ((other->state_flags & gmr_state_isolated_out) != 0, c.isolate);
        EXPECT_TRUE(library->animation_settings.data[effect->animation_settings].animation_flags & 4);
    }
}

// The cursor is clamped to the rows; an effect row plays its effect, an emitter row selects it
// under its effect, a folder row is only highlighted.
TEST_F(SelectionTest, SelectingTheRowAtTheCursor)
{
    editor->SelectItemAtCursor(); // no rows: nothing
    EXPECT_EQ(editor->tree_selection, nullptr);
    struct Case {
        std::vector<gmr_effect_descriptor *> rows;
        int32_t cursor;
        gmr_effect_descriptor *tree, *effect_after, *emitter_after;
    };
    // The rows build on one another. In the third, cursor 9 is clamped to index 1, the folder, and
    // the expected effect and emitter are those left by the second row. In the last, -4 is clamped
    // to 0, and selecting an effect row drops the emitter.
    const Case cases[] = {
        {{effect, emitter, folder}, 0, effect, effect, nullptr},
        {{effect, emitter, folder}, 1, emitter, effect, emitter},
        {{second, folder}, 9, folder, effect, emitter}, // clamped to the folder: the preview stays
        {{inner}, -4, inner, inner, nullptr},
    };
    for (const Case &c : cases) {
        editor->library_rows.resize(0);
        for (gmr_effect_descriptor *row : c.rows) editor->library_rows.push_back(row);
        editor->tree_cursor = c.cursor;
        editor->SelectItemAtCursor();
        SCOPED_TRACE(c.tree->name.c_str());
        EXPECT_GE(editor->tree_cursor, 0);
        EXPECT_LT(editor->tree_cursor, (int32_t)c.rows.size());
        EXPECT_EQ(editor->tree_selection, c.tree);
        EXPECT_EQ(editor->selected_effect, c.effect_after);
        EXPECT_EQ(editor->selected_emitter, c.emitter_after);
    }
}

TEST_F(SelectionTest, ClearingOperations)
{
    // The three operations differ in how far they reach. ClearSelection leaves the effect playing
    // and keeps the edit state; ClearSelectionAndPreview also drops those two; DeselectAll goes on
    // to reset the edited paths and the mode.
    struct Case {
        const char *name;
        void (gmr_editor::Editor::*clear)();
        bool stage_emptied, edit_state_cleared, paths_cleared;
    };
    const Case cases[] = {
        {"ClearSelectionAndPreview", &gmr_editor::Editor::ClearSelectionAndPreview, true, true, false},
        {"DeselectAll", &gmr_editor::Editor::DeselectAll, true, true, true},
        {"ClearSelection", &gmr_editor::Editor::ClearSelection, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        editor->SelectEffectItem(emitter, effect);
        // Written after the selection, which sets the paths and the mode itself and would replace
        // these values.
        editor->edited_path_index = 2;
        editor->edited_path_partner = 3;
        editor->edit_mode = 2;
        ASSERT_NE(editor->selected_edit_state, nullptr);
        (editor.get()->*c.clear)();
        EXPECT_EQ(editor->selected_effect, nullptr);
        EXPECT_EQ(editor->selected_emitter, nullptr);
        EXPECT_EQ(editor->selected_ribbon, nullptr);
        EXPECT_EQ(editor->tree_selection, nullptr);
        // Comparing two truth values tests both directions: an operation that clears more than its
        // row says fails as surely as one that clears less.
        EXPECT_EQ(editor->selected_edit_state == nullptr, c.edit_state_cleared);
        EXPECT_EQ(ActiveEffects() == 0, c.stage_emptied);
        EXPECT_EQ(editor->edited_path_index == -1, c.paths_cleared);
        EXPECT_EQ(editor->edit_mode == 0, c.paths_cleared);
    }
}

TEST_F(SelectionTest, SetEditedPathKeepsThePairConsistent)
{
    struct Case {
        int32_t index, partner, mode_before;
        int32_t index_after, partner_after, mode_after;
    };
    // Mode 2 needs both paths: it survives (4, 5) and drops to 0 for (4, -1). A partner without a
    // path is discarded, so (-1, 5) is stored as (-1, -1). Mode 1 is kept even then, and a full
    // pair does not by itself turn mode 0 into 2.
    const Case cases[] = {
        {4, 5, 2, 4, 5, 2}, {4, -1, 2, 4, -1, 0}, {-1, 5, 2, -1, -1, 0}, {-1, 5, 1, -1, -1, 1}, {7, 8, 0, 7, 8, 0},
    };
    for (const Case &c : cases) {
        editor->edit_mode = c.mode_before;
        editor->SetEditedPath(c.index, c.partner);
        EXPECT_EQ(editor->edited_path_index, c.index_after);
        EXPECT_EQ(editor->edited_path_partner, c.partner_after);
        EXPECT_EQ(editor->edit_mode, c.mode_after);
    }
}

// The edited path follows the mode: the item's path in modes 0 and 1, its morph path in mode 2
// (none without one), nothing in another mode or without a playing effect.
TEST_F(SelectionTest, EditedPathFollowsTheMode)
{
    // The path has to exist before the item is selected, since selecting is what copies its index
    // into the edited path.
    emitter->path_index = gmr_AddEmitterPath(library);
    gmr_GetEmitterProperties(emitter)->emission_type = gmr_emission_path;
    editor->SelectEffectItem(emitter, effect);
    gmr_emitter_path *first = gmr_GetEmitterPath(emitter);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(editor->edited_path_index, (int32_t)emitter->path_index);

    struct Case {
        int32_t mode;
        bool with_morph;
        int expected; // 0 none, 1 the path, 2 the morph path
    };
    // The rows without a morph path come first, because the path added for the fifth row stays on
    // the emitter for the rest of the loop.
    const Case cases[] = {{0, false, 1}, {1, false, 1}, {2, false, 0}, {3, false, 0}, {2, true, 2}, {1, true, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        if (c.with_morph && emitter->second_path_index == gmr_INVALID) emitter->second_path_index = gmr_AddEmitterPath(library);
        first = gmr_GetEmitterPath(emitter); // the path store may have moved
        // Taken after the path is added, for the same reason as the line above: an earlier pointer
        // could refer to the old storage.
        gmr_emitter_path *morph = c.with_morph ? &library->paths[emitter->second_path_index] : nullptr;
        editor->edit_mode = c.mode;
        gmr_emitter_path *expected = c.expected == 1 ? first : c.expected == 2 ? morph : nullptr;
        EXPECT_EQ(editor->GetEditedPath(), expected);
        if (c.with_morph) {
            // The partner lookup works from either path to the other and does not depend on the
            // mode: it gives the same answers in mode 2 and in mode 1.
            EXPECT_EQ(editor->GetPartnerPath(first), morph);
            EXPECT_EQ(editor->GetPartnerPath(morph), first);
        } else {
            EXPECT_EQ(editor->GetPartnerPath(first), nullptr);
        }
    }
    // Mode 1 would give the item's path, so the null answer below is due to the cleared selection
    // and not to the mode.
    editor->edit_mode = 1;
    editor->ClearSelectionAndPreview();
    EXPECT_EQ(editor->GetEditedPath(), nullptr);
}

TEST_F(SelectionTest, RootEffectStateAndCameraOfTheSelection)
{
    EXPECT_EQ(editor->GetRootEffectState(emitter), StateOf(effect));
    // Inner lies in a folder, yet the root state is that of Inner: a folder is not the root of the
    // effects it holds.
    EXPECT_EQ(editor->GetRootEffectState(inner->children.data[0]), StateOf(inner));
    StaleItem stale;
    EXPECT_EQ(editor->GetRootEffectState(stale.get()), nullptr);

    ASSERT_TRUE(editor->SelectEffect(second));
    EXPECT_EQ(editor->GetPreviewCameraSettings(), &library->preview_camera_settings.data[second->preview_camera_settings]);
    // A stale selection falls back to the record of the running effect's library.
    StaleItem stale_effect;
    // The second effect is still on the stage, so the fallback is expected to reach the same
    // record as before. The getter also has a side effect, checked below: it clears the stale
    // selection.
    editor->selected_effect = stale_effect.get();
    EXPECT_EQ(editor->GetPreviewCameraSettings(), &library->preview_camera_settings.data[second->preview_camera_settings]);
    EXPECT_EQ(editor->selected_effect, nullptr);
}

TEST_F(SelectionTest, ReopenLastGraphOpensOrClosesTheGraphEditor)
{
    struct Call {
        std::string what;
        uint32_t type = 0, set = 0;
        bool linked = false;
    };
    // Static, so that the two lambdas can record into it without a capture, and emptied because it
    // outlives a single run of the test.
    static std::vector<Call> calls;
    calls.clear();
    test_seams.open_graph = [](gmr_editor::Editor &, uint32_t type, uint32_t set, bool linked) {
        calls.push_back({"open", type, set, linked});
    };
    test_seams.close_graph = [](gmr_editor::Editor &) { calls.push_back({"close"}); };

    // With no current graph and the emitter's state still at its initial graph type, there is
    // nothing to open, so the call must end in a close.
    editor->current_graph = nullptr;
    editor->ReopenLastGraph(emitter); // nothing remembered and no graph open: close
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].what, "close");

    StateOf(emitter)->last_graph_type = 60;
    // This flag is what makes the uniform-size graph open as linked. It is set on the emitter,
    // which is also where the graph set is taken from in this call.
    emitter->property_flags |= gmr_property_lifetime_uniform_size;
    editor->ReopenLastGraph(emitter);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].what, "open");
    EXPECT_EQ(calls[1].type, 60u);
    EXPECT_TRUE(calls[1].linked);
    EXPECT_EQ(calls[1].set, gmr_GetGraphSetIndexForType(emitter, 60));

    // A global graph of a particle emitter is its effect's.
    StateOf(emitter)->last_graph_type = 4;
    // Here the two sources part: the graph set is looked up on the effect, but the flag just set
    // there does not make the graph linked.
    effect->effect_flags |= gmr_effect_global_uniform_size;
    editor->ReopenLastGraph(emitter);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[2].set, gmr_GetGraphSetIndexForType(effect, 4));
    EXPECT_FALSE(calls[2].linked) << "the flag is read from the item itself";
}

TEST(RowLabels, NumbersFollowTheText)
{
    gmr_str64 out;
    // The label is both written to the buffer and returned, and the two must agree. ImGui does not
    // display what follows "##" but uses it in the item's id, so rows with equal names stay
    // distinct.
    const gmr_str64 label = gmr_editor::IndentedNumberedLabel(&out, "Spray", 12, "##");
    EXPECT_STREQ(label.c_str(), GMR_ICON_FOLDER "  Spray##12");
    EXPECT_STREQ(out.c_str(), label.c_str());
    // With an empty separator the number follows the text directly; the dash in "Folder-3" is the
    // sign of -3.
    EXPECT_STREQ(gmr_editor::IndentedNumberedLabel(&out, "Folder", -3, "").c_str(), GMR_ICON_FOLDER "  Folder-3");
    EXPECT_EQ(gmr_editor::LabelWithNumber("row", 7), "row7");
    EXPECT_EQ(gmr_editor::LabelWithTextAndNumber("graph", "##", 30), "graph##30");
}

} // namespace

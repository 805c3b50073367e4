// The edit actions the menu, the toolbar and the keys share: Clone, Delete, Move Up and Down,
// Copy, Restore Deleted Effects, and the availability flags that enable them, on the selection
// fixture's library (Sparks: Spray, Trail; Smoke: Puff; Folder: Inner: Glow).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "edit_actions_fixture.h"

namespace {

using namespace edit_actions;

//-----------------------------------------------------------------------------
// Clone
//-----------------------------------------------------------------------------

TEST_F(EditActionsTest, CloneCopiesTheSelectionBesideItAndRecordsChildCopies)
{
    struct Case {
        const char *name;
        // Held by name because each row rebuilds the fixture; an item pointer stored in this table
        // before the loop would refer to the tree that TearDown takes down.
        const char *source; // by name
        std::vector<std::string> effect_children; // Sparks's children after, or empty to skip
        std::vector<std::string> top_level;
        const char *selected;   // the tree selection after
        // Only the two emitter rows expect a record. Copies of top-level items must leave the
        // history empty, though they still mark the library as modified.
        bool recorded;          // a history entry with the kind word
        const char *kind;
    };
    const Case cases[] = {
        {"a top-level effect goes right after its source", "Sparks", {}, {"Sparks", "Sparks.1", "Smoke", "Folder"}, "Sparks.1", false, ""},
        {"a particle emitter joins its effect", "Spray", {"Spray", "Trail", "Spray.1"}, {"Sparks", "Smoke", "Folder"}, "Spray.1", true, "emitter"},
        {"a ribbon emitter joins its effect", "Trail", {"Spray", "Trail", "Trail.1"}, {"Sparks", "Smoke", "Folder"}, "Trail.1", true, "ribbon"},
        {"a folder goes to the end of the top level", "Folder", {}, {"Sparks", "Smoke", "Folder", "Folder.1"}, "Folder.1", false, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // GoogleTest has already run SetUp once for this test and will run TearDown once more
        // after it, so calling them in this order keeps the pairs balanced. Each row starts from
        // the original names; otherwise a second Sparks row would find Sparks.1 already there.
        TearDown();
        SetUp();
        // The source is looked up after SetUp so that it points into the fresh tree. A name other
        // than the first three falls through to the folder, so a new row needs its own branch
        // here.
        gmr_effect_descriptor *source = std::string(c.source) == "Sparks" ? effect
                                        : std::string(c.source) == "Spray" ? emitter
                                        : std::string(c.source) == "Trail" ? ribbon
                                                                           : folder;
        Select(source);
        editor->CloneSelection();
        EXPECT_TRUE(editor->action_latch);
        EXPECT_EQ(Names(library->effects), c.top_level);
        if (!c.effect_children.empty()) {
            EXPECT_EQ(Names(effect->children), c.effect_children);
        }
        // An assert, because the lines below dereference the selection; a dead or null pointer
        // must end the test here.
        ASSERT_TRUE(gmr_editor::IsLiveItem(editor->tree_selection));
        EXPECT_EQ(NameOf(editor->tree_selection), c.selected);
        // The copy may not be the source itself, yet it must keep the source's type, so a cloned
        // ribbon stays a ribbon.
        EXPECT_NE(editor->tree_selection, source);
        EXPECT_EQ(editor->tree_selection->type, source->type);
        EXPECT_TRUE(library->modified);
        if (c.recorded) {
            ASSERT_EQ(records.size(), 1u);
            // The record is filed under the owning effect while the item is the new copy. It uses
            // the same "hidden" key as a delete record, and the label tells the two apart.
            EXPECT_EQ(records[0].effect, "Sparks");
            EXPECT_EQ(records[0].item, c.selected);
            EXPECT_EQ(records[0].key, "hidden");
            EXPECT_EQ(records[0].label, "cloned");
            EXPECT_EQ(records[0].suffix, c.kind);
            EXPECT_EQ(NameOf(editor->selected_effect), "Sparks");
        } else {
            EXPECT_TRUE(records.empty());
        }
    }
}

// A top-level copy, and each effect of a copied folder, owns its camera, animation and
// sprite-data records: marking the copy's recording out of date leaves the source's alone.
TEST_F(EditActionsTest, ClonedEffectsOwnTheirSettingsRecords)
{
    // Sparks and Glow get different zooms, 3 and 5, so a copy that picked up the wrong effect's
    // record would fail the equality checks below.
    Animation(effect).zoom = 3.0f;
    SpriteData(effect).sprite_data_frames = 17;
    library->preview_camera_settings[effect->preview_camera_settings].preview_camera_fov = 33.0f;
    Animation(inner).zoom = 5.0f;
    for (gmr_effect_descriptor *source : {effect, folder}) {
        SCOPED_TRACE(NameOf(source));
        Select(source);
        editor->CloneSelection();
        gmr_effect_descriptor *copy = editor->tree_selection;
        ASSERT_NE(copy, source);
        // A folder is compared through its first child: for Folder the pair is Glow and the copy's
        // Glow, for Sparks it is the two effects themselves.
        const gmr_effect_descriptor *original = source == folder ? inner : effect;
        const gmr_effect_descriptor *copied = source == folder ? copy->children[0] : copy;
        // These fields are indices into the library's settings lists, so different values mean
        // different records. The checks after them show that the new records still start with the
        // source's contents.
        EXPECT_NE(copied->animation_settings, original->animation_settings);
        EXPECT_NE(copied->sprite_data_settings, original->sprite_data_settings);
        EXPECT_NE(copied->preview_camera_settings, original->preview_camera_settings);
        EXPECT_EQ(Animation(copied).zoom, Animation(original).zoom);
        EXPECT_EQ(SpriteData(copied).sprite_data_frames, SpriteData(original).sprite_data_frames);
        EXPECT_EQ(library->preview_camera_settings[copied->preview_camera_settings].preview_camera_fov,
                  library->preview_camera_settings[original->preview_camera_settings].preview_camera_fov);
        // The source's flags are cleared before the copy's bit is set. With a shared record the
        // source would then read 4 instead of 0; in the reverse order the clearing would hide the
        // sharing.
        SpriteData(original).sprite_data_flags = 0;
        SpriteData(copied).sprite_data_flags |= 4;
        EXPECT_EQ(SpriteData(original).sprite_data_flags, 0u);
    }
}

TEST_F(EditActionsTest, CloneNamesSkipTakenAndCountRemovedNamesFree)
{
    // Both clones start from Spray, so the second has to step past the taken Spray.1. The children
    // are then Spray, Trail, Spray.1, Spray.2, which puts Spray.1 at index 2 for the removal
    // below. The second clone also depends on the latch being off again after Select, since a
    // latched clone does nothing.
    Select(emitter);
    editor->CloneSelection(); // Spray.1
    Select(emitter);
    editor->CloneSelection(); // Spray.2
    gmr_effect_descriptor *second_copy = editor->tree_selection;
    EXPECT_EQ(NameOf(second_copy), "Spray.2");
    // A copy of Spray.2 with Spray.1 removed takes the freed name.
    gmr_MarkRemoved(effect->children[2]);
    // The number is replaced, not extended: copying Spray.2 looks for the first free name built on
    // Spray, which gives Spray.1 and not Spray.2.1 or Spray.3.
    Select(second_copy);
    editor->CloneSelection();
    EXPECT_EQ(NameOf(editor->tree_selection), "Spray.1");
}

TEST_F(EditActionsTest, RefusedClonesOnlyTakeTheLatch)
{
    // Latched: nothing happens and the latch stays.
    Select(effect);
    editor->action_latch = true;
    editor->CloneSelection();
    EXPECT_EQ(Names(library->effects).size(), 3u);
    EXPECT_TRUE(editor->action_latch);
    // An emitter without a valid selected effect has nowhere to go.
    Select(emitter);
    // Cleared after Select, so that the tree selection is still a live emitter and only the effect
    // to put the copy in is missing.
    editor->selected_effect = nullptr;
    editor->CloneSelection();
    EXPECT_EQ(Names(effect->children).size(), 2u);
    EXPECT_TRUE(editor->action_latch);
    // A stale selection is cleared, not followed.
    StaleItem stale;
    // The refused clone above left the latch set. Without this release the call would stop at the
    // latch and never reach the stale selection.
    editor->action_latch = false;
    editor->tree_selection = stale.get();
    editor->CloneSelection();
    EXPECT_EQ(editor->tree_selection, nullptr);
    EXPECT_TRUE(editor->action_latch);
    // Checked once at the end, so it covers all three refused calls.
    EXPECT_FALSE(library->modified);
}

//-----------------------------------------------------------------------------
// Delete
//-----------------------------------------------------------------------------

TEST_F(EditActionsTest, DeletingAnEmitterSelectsItsNearestSiblingElseTheEffect)
{
    struct Case {
        const char *name;
        bool spray; // delete Spray, else Trail
        bool both;  // delete the other one first
        const char *selected;
        // Empty unless a particle emitter ends up selected: landing on the ribbon Trail leaves it
        // empty, landing on Spray fills it.
        const char *selected_emitter;
    };
    const Case cases[] = {
        {"the sibling after it first", true, false, "Trail", ""},
        {"else the sibling before it", false, false, "Spray", "Spray"},
        {"the last emitter selects the effect", true, true, "Sparks", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        gmr_effect_descriptor *target = c.spray ? emitter : ribbon;
        // Removing the other emitter first leaves the target with no live sibling, which forces
        // the fallback to the effect. The records are cleared so that the count of one below
        // belongs to the second delete alone.
        if (c.both) {
            Select(c.spray ? ribbon : emitter);
            editor->DeleteSelection();
            records.clear();
        }
        Select(target);
        // Cleared after any first delete, so bit 4 can only come from the delete under test. Smoke
        // is the control: its flags must stay untouched when an emitter of Sparks goes.
        Animation(effect).animation_flags = 0;
        SpriteData(effect).sprite_data_flags = 0;
        SpriteData(second).sprite_data_flags = 0;
        editor->DeleteSelection();
        // Deleting only marks the item. It stays in memory, which is why its name can still be
        // read for the record check below.
        EXPECT_TRUE(gmr_IsMarkedRemoved(target));
        EXPECT_EQ(NameOf(editor->tree_selection), c.selected);
        EXPECT_EQ(NameOf(editor->selected_effect), "Sparks");
        EXPECT_EQ(NameOf(editor->selected_emitter), c.selected_emitter);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].item, NameOf(target));
        EXPECT_EQ(records[0].key, "hidden");
        EXPECT_EQ(records[0].label, "deleted");
        EXPECT_EQ(records[0].suffix, "from effect");
        // The effect's baked sprite data and animation no longer match it.
        EXPECT_EQ(Animation(effect).animation_flags & 4, 4u);
        EXPECT_EQ(SpriteData(effect).sprite_data_flags & 4, 4u);
        EXPECT_EQ(SpriteData(second).sprite_data_flags & 4, 0u);
        EXPECT_TRUE(library->modified);
        // An emitter's delete is undone through its history record, so it neither joins the
        // deleted list nor raises the flag.
        EXPECT_TRUE(editor->deleted_items.empty());
        EXPECT_FALSE(editor->deleted_selection);
    }
}

TEST_F(EditActionsTest, DeletedEffectsAndFoldersWaitOnTheDeletedListSubEffectsOnlyHide)
{
    // Being the child of an emitter is what makes this a sub-effect. The item states are ensured
    // after it has joined the tree, so that the call can take it in.
    gmr_effect_descriptor *sub = MakeEffect("Sub");
    gmr_AddChildEffect(emitter, sub);
    editor->EnsureItemStates(library);
    struct Case {
        const char *name;
        gmr_effect_descriptor *item;
        bool kept; // on the deleted list, with the deleted-selection flag
    };
    // Pointers are fine here because the fixture is not rebuilt between rows. In return, each row
    // has to reset the shared state by hand.
    const Case cases[] = {
        {"a top-level effect", second, true},
        {"an effect in a folder", inner, true},
        {"a folder", folder, true},
        {"a sub-effect", sub, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        records.clear();
        editor->deleted_items.resize(0);
        editor->deleted_selection = false;
        // Set beforehand so that the check below proves the delete clears it.
        editor->reselect_latch = true;
        Select(c.item);
        editor->DeleteSelection();
        EXPECT_TRUE(gmr_IsMarkedRemoved(c.item));
        // Unlike an emitter's delete, no neighbour takes over: both selections end up empty.
        EXPECT_EQ(editor->tree_selection, nullptr);
        EXPECT_EQ(editor->selected_effect, nullptr);
        EXPECT_FALSE(editor->reselect_latch);
        EXPECT_EQ(editor->deleted_selection, c.kept);
        EXPECT_EQ(editor->deleted_items.size(), c.kept ? 1u : 0u);
        // The two ways of undoing exclude each other: an item on the deleted list leaves no
        // history record, and a sub-effect leaves a record but no list entry.
        if (c.kept) {
            EXPECT_TRUE(records.empty());
        } else {
            ASSERT_EQ(records.size(), 1u);
            EXPECT_EQ(records[0].label, "deleted");
            EXPECT_EQ(records[0].suffix, "from emitter");
        }
        // Puts the item back so that later rows see a whole tree; Folder, for one, is deleted
        // after its own child Inner's contents were.
        gmr_UnmarkRemoved(c.item);
    }
}

TEST_F(EditActionsTest, RestoreBringsADeletedEffectBackSelected)
{
    Select(second);
    editor->DeleteSelection();
    Select(folder);
    editor->DeleteSelection();
    ASSERT_EQ(editor->deleted_items.size(), 2u);
    // The deletes set this flag, so it is cleared to show that the restore sets it again.
    library->modified = 0;

    // Smoke was deleted first and is restored first, so a restore may take any listed item, not
    // just the latest.
    editor->RestoreDeletedItem(second);
    EXPECT_FALSE(gmr_IsMarkedRemoved(second));
    EXPECT_EQ(editor->selected_effect, second);
    EXPECT_EQ(editor->tree_selection, second);
    // The flag drops even though Folder is still waiting on the list.
    EXPECT_FALSE(editor->deleted_selection);
    ASSERT_EQ(editor->deleted_items.size(), 1u);
    EXPECT_EQ(editor->deleted_items[0], folder);
    EXPECT_TRUE(library->modified);

    // A folder comes back as the tree selection; nothing plays it.
    editor->RestoreDeletedItem(folder);
    EXPECT_FALSE(gmr_IsMarkedRemoved(folder));
    EXPECT_EQ(editor->tree_selection, folder);
    EXPECT_EQ(editor->selected_effect, second);
    EXPECT_TRUE(editor->deleted_items.empty());
    // An item not on the list changes nothing.
    editor->RestoreDeletedItem(effect);
    EXPECT_EQ(editor->tree_selection, folder);
}

//-----------------------------------------------------------------------------
// Move
//-----------------------------------------------------------------------------

TEST_F(EditActionsTest, MovesFollowTheAvailabilityFlags)
{
    struct Case {
        const char *name;
        const char *item; // by name; "" for no selection
        // Flags follow the position among siblings: Sparks, first of three, can only go down;
        // Smoke can go both ways; Folder, last, only up.
        bool up, down;    // the flags
        bool move_down;   // the action tried
        std::vector<std::string> top_level;
        std::vector<std::string> children; // Sparks's
        bool modified;
        bool recorded; // a move record for a particle emitter
    };
    const std::vector<std::string> top = {"Sparks", "Smoke", "Folder"};
    const std::vector<std::string> kids = {"Spray", "Trail"};
    const Case cases[] = {
        {"nothing selected", "", false, false, true, top, kids, false, false},
        {"the first top-level effect moves down", "Sparks", false, true, true, {"Smoke", "Sparks", "Folder"}, kids, true, false},
        {"a middle effect moves up", "Smoke", true, true, false, {"Smoke", "Sparks", "Folder"}, kids, true, false},
        {"the last top-level item cannot move down", "Folder", true, false, true, top, kids, false, false},
        {"a particle emitter moves among its siblings", "Spray", false, true, true, top, {"Trail", "Spray"}, true, true},
        {"a ribbon emitter never moves", "Trail", false, false, false, top, kids, false, false},
        {"an only child in a folder stays", "Inner", false, false, true, top, kids, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        // A std::string makes the comparisons below compare text; comparing the raw pointers would
        // not.
        const std::string name = c.item;
        gmr_effect_descriptor *item = name == "Sparks" ? effect
                                      : name == "Smoke" ? second
                                      : name == "Folder" ? folder
                                      : name == "Spray" ? emitter
                                      : name == "Trail" ? ribbon
                                      : name == "Inner" ? inner
                                                        : nullptr;
        Select(item);
        // The flags must be refreshed for the new selection before a move, because the moves act
        // on them.
        editor->UpdateEditAvailability();
        EXPECT_EQ(editor->can_move_up, c.up);
        EXPECT_EQ(editor->can_move_down, c.down);
        if (c.move_down)
            editor->MoveSelectionDown();
        else
            editor->MoveSelectionUp();
        // A refused move takes the latch too, including the one with nothing selected.
        EXPECT_TRUE(editor->action_latch);
        EXPECT_EQ(Names(library->effects), c.top_level);
        EXPECT_EQ(Names(effect->children), c.children);
        EXPECT_EQ(library->modified != 0, c.modified);
        EXPECT_EQ(moves.size(), c.recorded ? 1u : 0u);
        if (item) {
            EXPECT_EQ(editor->tree_selection, item);
        }
    }
}

//-----------------------------------------------------------------------------
// Availability and copy
//-----------------------------------------------------------------------------

TEST_F(EditActionsTest, PasteUndoAndRedoFlagsFollowClipboardAndHistory)
{
    StaleItem stale;
    struct Case {
        const char *name;
        gmr_effect_descriptor *selection;
        gmr_effect_descriptor *clipboard;
        // An index into the entries, so with 3 entries the valid values are 0 to 2. Undo needs an
        // index above 0 and redo one below 2, which is why index 1 allows both.
        uint32_t revision, entries;
        bool deleted, redo_delete;
        bool paste, undo, redo;
    };
    const uint32_t none = gmr_editor::kNoRevision;
    const Case cases[] = {
        {"an emitter needs a selection to paste into", nullptr, emitter, none, 0, false, false, false, false, false},
        {"an effect pastes at the top level", nullptr, second, none, 0, false, false, true, false, false},
        {"a freed clipboard item pastes nothing", effect, stale.get(), none, 0, false, false, false, false, false},
        {"no history yet", effect, emitter, none, 0, false, false, true, false, false},
        {"at the first revision", effect, nullptr, 0, 3, false, false, false, false, true},
        {"in the middle of the history", effect, nullptr, 1, 3, false, false, false, true, true},
        {"at the last revision", effect, nullptr, 2, 3, false, false, false, true, false},
        {"a delete waiting to be undone", effect, nullptr, none, 0, true, false, false, true, false},
        {"an undone delete waiting to be redone", effect, nullptr, none, 0, false, true, false, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Select(c.selection);
        editor->clipboard_item = c.clipboard;
        // Stays true for the freed item as well, so that row shows the flag alone is not enough to
        // allow a paste.
        editor->clipboard_has_item = c.clipboard != nullptr;
        // The history is written to Sparks in each row, since the rows select either Sparks or
        // nothing.
        gmr_editor::ItemEditorState *state = StateOf(effect);
        state->revision_index = c.revision;
        state->entry_count = c.entries;
        // The two delete flags work without any history: with no revision and no entries, the
        // first still enables undo and the second redo.
        editor->deleted_selection = c.deleted;
        editor->undo_delete_redo = c.redo_delete;
        editor->UpdateEditAvailability();
        EXPECT_EQ(editor->can_paste, c.paste);
        EXPECT_EQ(editor->can_undo, c.undo);
        EXPECT_EQ(editor->can_redo, c.redo);
        EXPECT_EQ(editor->can_edit_selection, c.selection != nullptr);
        EXPECT_EQ(editor->can_add_emitter, c.selection != nullptr);
    }
}

TEST_F(EditActionsTest, CopyTakesTheValidSelectionOncePerLatch)
{
    Select(emitter);
    editor->CopySelection();
    // The clipboard holds the selected item itself, not a duplicate.
    EXPECT_EQ(editor->clipboard_item, emitter);
    EXPECT_TRUE(editor->clipboard_has_item);
    EXPECT_TRUE(editor->action_latch);
    // Assigned directly and not through Select, so that nothing but the selection changes between
    // the two copies.
    editor->tree_selection = second; // still latched: the clipboard keeps Spray
    editor->CopySelection();
    EXPECT_EQ(editor->clipboard_item, emitter);
}

} // namespace

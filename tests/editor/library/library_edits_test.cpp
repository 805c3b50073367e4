// The library edits beside Clone, Delete and the moves: where new items are placed, Cut and
// Paste, Undo and Redo of deleted effects, Copy Into Library, Add Folder, property copy and paste,
// New Library, emitter links and missing shapes; and what none of them does on a stale selection
// or while a recording holds the preview.

#include "edit_actions_fixture.h"
#include "editor/library/library_edit_support.h"

#include <cstring>
#include <functional>

namespace {

using namespace edit_actions;

// Runs the editor's library operations one at a time on a small tree and compares what is left,
// mostly as the text Tree() gives. A test selects an item, calls an operation and then checks the
// tree, the selection, the action latch, the modified flag or the history records. Many
// table-driven tests call TearDown and SetUp for each case, so a case starts from a new tree and
// item pointers taken earlier no longer hold. Their tables therefore refer to items by name,
// resolved by Named(), or by lambdas that read the fixture's members late.
class LibraryEditsTest : public EditActionsTest
{
protected:
    gmr_effect_descriptor *sub = nullptr; // "Sub", a sub-effect under Spray

    void SetUp() override
    {
        // The base setup comes first because it makes the emitter and the library used below. Sub
        // joins the tree after that, so the paths and the editor's item states are brought up to
        // date once more to cover it.
        EditActionsTest::SetUp();
        sub = MakeEffect("Sub");
        gmr_AddChildEffect(emitter, sub);
        gmr_BuildLibraryPaths(library);
        editor->EnsureItemStates(library);
    }
    void TearDown() override
    {
        // A lock left set would reach the base teardown with the stage still held for a recording.
        // The null check covers a fixture that has no preview stage at this point.
        if (editor->preview_stage) editor->preview_stage->flags &= ~(uint32_t)gmr_stage_recording_lock;
        EditActionsTest::TearDown();
    }

    // Looks only at the fixture's own pointers, so a copy such as "Sparks.1" is not found, while a
    // cut or deleted item still is. An empty or unknown name gives null, which is how the tables
    // express "nothing selected". The result holds until the next TearDown.
    gmr_effect_descriptor *Named(const std::string &name)
    {
        for (gmr_effect_descriptor *item : {effect, emitter, ribbon, second, folder, inner, sub})
            if (NameOf(item) == name) return item;
        return name == "Puff" ? second->children[0] : nullptr;
    }
    // The tree as text: every shown item, children in brackets.
    std::string Tree(const gmr_vector<gmr_effect_descriptor *> &list)
    {
        std::string text;
        for (uint32_t i = 0; i < list.size(); ++i) {
            // Removed items stay in their list and are only marked, so they are skipped here. The
            // bracket test below counts them all the same: a parent whose children are all removed
            // prints as "Name()", not as "Name".
            if (gmr_IsMarkedRemoved(list[i])) continue;
            if (!text.empty()) text += " ";
            text += list[i]->name.c_str();
            // '(', not "(": "(" + Tree(...) makes GCC 12 warn of an overflow that cannot be.
            if (list[i]->children.size()) text += '(' + Tree(list[i]->children) + ")";
        }
        return text;
    }
    std::string Tree() { return Tree(library->effects); }
    // After a cut the item is still in its parent's child list, marked removed, and the clipboard
    // points at that same item, not at a copy. The paste tests build on this.
    void Cut(gmr_effect_descriptor *item)
    {
        Select(item);
        gmr_editor::CutSelectionAction(*editor);
    }
    void Paste(gmr_effect_descriptor *selection)
    {
        Select(selection);
        editor->PasteItem();
    }
};

// Three items at the top level, so index 3 there means "appended at the end". Tests that expect no
// change compare against this text, and a change to the fixture's tree has to be repeated here.
const char *const kStartTree = "Sparks(Spray(Sub) Trail) Smoke(Puff) Folder(Inner(Glow))";

//-----------------------------------------------------------------------------
// Placing new items
//-----------------------------------------------------------------------------

TEST_F(LibraryEditsTest, NewItemsArePlacedByTheSelectionAndTheirKind)
{
    struct Case {
        const char *selection; // by name; "" for none
        uint32_t kind;
        const char *place;     // the new item's parent, "top" for the top level, "" when not placed
        uint32_t index;        // its index there (when placed)
    };
    const uint32_t effect_kind = gmr_descriptor_effect, folder_kind = gmr_descriptor_folder;
    const uint32_t particle = gmr_descriptor_particle_emitter, ribbon_kind = gmr_descriptor_ribbon_emitter;
    // The indices follow from the start tree. Sparks holds Spray at 0 and Trail at 1, so a new
    // emitter lands at 2, even with Spray selected: it goes to the end of the list, not right
    // after its sibling. An effect with Sparks selected does go right behind it, at 1.
    const Case cases[] = {
        // An effect: the top level beside a top-level effect, else into the folder or emitter.
        {"", effect_kind, "top", 3},
        {"Sparks", effect_kind, "top", 1}, // right after the selected effect
        {"Inner", effect_kind, "Folder", 1},
        {"Folder", effect_kind, "Folder", 1},
        {"Spray", effect_kind, "Spray", 1},
        {"Sub", effect_kind, "Spray", 1},
        {"Trail", effect_kind, "", 0},
        // A folder always goes to the end of the top level.
        {"", folder_kind, "top", 3},
        {"Spray", folder_kind, "top", 3},
        {"Inner", folder_kind, "top", 3},
        // A particle emitter: beside one of its kind, else into the selected effect.
        {"", particle, "", 0},
        {"Spray", particle, "Sparks", 2},
        {"Sparks", particle, "Sparks", 2},
        {"Sub", particle, "Sub", 0},
        {"Inner", particle, "Inner", 1},
        {"Folder", particle, "", 0},
        {"Trail", particle, "", 0},
        // A ribbon emitter likewise.
        {"Trail", ribbon_kind, "Sparks", 2},
        {"Smoke", ribbon_kind, "Smoke", 1},
        {"Spray", ribbon_kind, "", 0},
        {"Folder", ribbon_kind, "", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.selection) + " selected, kind " + std::to_string(c.kind));
        // The previous case may have changed the tree, so it is replaced. The order keeps the
        // calls paired with the framework's own: the first TearDown here ends the framework's
        // SetUp, and the framework's final TearDown ends the last SetUp made here.
        TearDown();
        SetUp();
        // The new item is a clone of an existing item of the wanted kind, so it arrives with a
        // name already in use. A clone of Smoke put at the top level, for example, must be
        // renamed, which the loop at the end of the case checks.
        gmr_effect_descriptor *source = c.kind == effect_kind   ? second
                                        : c.kind == folder_kind ? folder
                                        : c.kind == particle    ? emitter
                                                                : ribbon;
        gmr_effect_descriptor *item = gmr_IsEmitter(source)
                                          ? gmr_CloneEffectWithoutPath(source, library, gmr_editor::kCloneOptions)
                                          : gmr_CloneEffect(source, library, gmr_editor::kCloneOptions);
        ASSERT_NE(item, nullptr);
        Select(Named(c.selection));
        gmr_effect_descriptor *selection = editor->tree_selection;
        // Cleared so that the value checked later can only come from the insertion.
        editor->library_scroll_to_end = 0;
        // Starts at 1 so that a cleared flag can be seen: the insertion is expected to set it to 0
        // when the item lands outside any effect, and to leave 1 when it lands in an effect or
        // under an emitter.
        uint8_t child_flag = 1;
        // The insertion is given the selected effect as the item to follow, which need not be the
        // tree selection, or null when no valid effect is selected.
        gmr_effect_descriptor *after = editor->HasValidSelectedEffect() ? editor->selected_effect : nullptr;
        gmr_effect_descriptor *placed = editor->InsertLibraryItem(item, &child_flag, after);
        if (!*c.place) {
            EXPECT_EQ(placed, nullptr);
            EXPECT_EQ(Tree(), kStartTree);
            EXPECT_EQ(editor->tree_selection, selection);
            // A refused item was not taken over by the library, so it still belongs to this test
            // and has to be freed here. A placed one must not be freed, as it is part of the tree
            // by then.
            gmr_FreeEffectDescriptor(item);
            continue;
        }
        ASSERT_EQ(placed, item);
        const std::string parent = item->parent ? NameOf(item->parent) : "top";
        EXPECT_EQ(parent, c.place);
        const gmr_vector<gmr_effect_descriptor *> &list = item->parent ? item->parent->children : library->effects;
        // Stops the case before the next line would read past the end of the list.
        ASSERT_LT(c.index, list.size());
        EXPECT_EQ(list[c.index], item);
        EXPECT_EQ(item->type, c.kind) << "a folder stays a folder at the top level";
        const bool outside_effects = parent == "top" || parent == "Folder";
        EXPECT_EQ(child_flag, outside_effects ? 0 : 1);
        // Scrolling to the end is expected for an item put in Folder or appended at the top level.
        // With Sparks selected an effect lands at top-level index 1, so the flag stays 0; with
        // nothing selected it lands at 3 and the flag becomes 1.
        EXPECT_EQ(editor->library_scroll_to_end, parent == "Folder" || (parent == "top" && c.index == 3) ? 1 : 0);
        // The name is free among its new siblings.
        for (uint32_t i = 0; i < list.size(); ++i)
            if (list[i] != item) {
                EXPECT_STRNE(list[i]->name.c_str(), item->name.c_str());
            }
    }
}

//-----------------------------------------------------------------------------
// Cut and Paste
//-----------------------------------------------------------------------------

TEST_F(LibraryEditsTest, ACutEmitterPastedWithItsEffectComesBackInPlace)
{
    struct Case {
        const char *cut;
        const char *selection; // what is selected for the paste
        const char *suffix;
    };
    const Case cases[] = {
        {"Spray", "Sparks", "previously removed emitter"},
        {"Spray", "Spray", "previously removed emitter"}, // the cut item is still selected
        {"Trail", "Spray", "previously removed ribbon"},   // a sibling names the same effect
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.cut) + " pasted on " + c.selection);
        TearDown();
        SetUp();
        // The pointer is kept across the cut and the paste, because the test has to show that this
        // very item returns. Named() could not tell it from a copy.
        gmr_effect_descriptor *item = Named(c.cut);
        Cut(item);
        EXPECT_TRUE(gmr_IsMarkedRemoved(item));
        EXPECT_EQ(editor->clipboard_item, item);
        EXPECT_TRUE(editor->clipboard_has_item);
        EXPECT_TRUE(library->modified);
        Paste(Named(c.selection));
        EXPECT_FALSE(gmr_IsMarkedRemoved(item));
        EXPECT_EQ(Tree(), kStartTree) << "the same item at its old place, no copy";
        // Tree() leaves out removed items, so the plain count is needed as well: a third entry,
        // hidden by its mark, would go unnoticed in the text.
        EXPECT_EQ(effect->children.size(), 2u);
        // One record for the cut and one for the paste, in that order. The suffix of the second is
        // what tells a return to the old place from a pasted copy.
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[0].item, c.cut);
        EXPECT_EQ(records[0].label, "removed");
        EXPECT_EQ(records[0].suffix, "from effect");
        EXPECT_EQ(records[1].effect, "Sparks");
        EXPECT_EQ(records[1].item, c.cut);
        EXPECT_EQ(records[1].key, "hidden");
        EXPECT_EQ(records[1].label, "pasted");
        EXPECT_EQ(records[1].suffix, c.suffix);
    }
}

TEST_F(LibraryEditsTest, PasteElsewherePlacesAVisibleCopyOrNothing)
{
    struct Case {
        const char *name;
        const char *clipboard;
        bool cut;
        const char *selection;
        const char *tree;     // after the paste
        const char *selected; // the tree selection after
        const char *record;   // "<effect>: <item> <suffix>", or "" for no record
    };
    // Names only have to be free among the new siblings. Sparks pasted beside itself becomes
    // Sparks.1, but Inner pasted at the top level keeps its name, as the other Inner is inside
    // Folder. The cut Spray likewise stays Spray in Smoke, and the tree shows it once because the
    // original under Sparks is marked removed.
    const Case cases[] = {
        {"a cut emitter into another effect", "Spray", true, "Smoke",
         "Sparks(Trail) Smoke(Puff Spray(Sub)) Folder(Inner(Glow))", "Spray", "Smoke: Spray emitter"},
        {"an effect right after itself", "Sparks", false, "Sparks",
         "Sparks(Spray(Sub) Trail) Sparks.1(Spray(Sub) Trail) Smoke(Puff) Folder(Inner(Glow))", "Sparks.1", ""},
        {"an effect with nothing selected goes to the end", "Inner", false, "",
         "Sparks(Spray(Sub) Trail) Smoke(Puff) Folder(Inner(Glow)) Inner(Glow)", "Inner", ""},
        {"a ribbon into its own effect keeps the selection", "Trail", false, "Sparks",
         "Sparks(Spray(Sub) Trail Trail.1) Smoke(Puff) Folder(Inner(Glow))", "Sparks", "Sparks: Trail.1 ribbon"},
        {"an emitter on a folder has no place", "Puff", false, "Folder", kStartTree, "Folder", ""},
        {"a particle emitter on a ribbon has no place", "Puff", false, "Trail", kStartTree, "Trail", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        gmr_effect_descriptor *source = Named(c.clipboard);
        if (c.cut) {
            Cut(source);
        } else {
            Select(source);
            editor->CopySelection();
        }
        // The cut above has already written a record and set the modified flag. Both are cleared
        // so that the checks see the paste alone; the flag is then expected exactly where the
        // case's tree differs from the start tree.
        records.clear();
        library->modified = 0;
        Paste(Named(c.selection));
        EXPECT_TRUE(editor->action_latch);
        EXPECT_EQ(Tree(), c.tree);
        EXPECT_EQ(NameOf(editor->tree_selection), c.selected);
        EXPECT_EQ(gmr_IsMarkedRemoved(source), c.cut) << "the cut item itself stays removed";
        // A copy that found no place is freed: the fixture's leak report shows one left behind.
        EXPECT_EQ(library->modified != 0, std::string(c.tree) != kStartTree);
        // The expected text joins effect, item and suffix, as in "Smoke: Spray emitter". Effects
        // pasted at the top level and refused pastes leave no record, which the empty string
        // stands for.
        if (*c.record) {
            ASSERT_EQ(records.size(), 1u);
            EXPECT_EQ(records[0].effect + ": " + records[0].item + " " + records[0].suffix, c.record);
            EXPECT_EQ(records[0].label, "pasted");
        } else {
            EXPECT_TRUE(records.empty());
        }
    }
}

TEST_F(LibraryEditsTest, APastedTopLevelEffectOwnsItsSettingsRecords)
{
    // A value to recognise: the copy must show the same zoom of 3 while referring to a settings
    // record of its own. Sharing the record would let a change to one effect show up in the other.
    Animation(effect).zoom = 3.0f;
    emitter->gpu_graph_index = 12345; // what a clone carries over until the records are rebuilt
    Select(effect);
    editor->CopySelection();
    Paste(effect);
    gmr_effect_descriptor *copy = editor->tree_selection;
    ASSERT_NE(copy, effect);
    // Sparks is at index 0 and the copy goes right behind it. The index is stored in the item
    // itself, so the insertion has to keep it in step with the list.
    EXPECT_EQ(copy->sibling_index, 1u);
    EXPECT_EQ(editor->selected_effect, copy);
    EXPECT_NE(copy->animation_settings, effect->animation_settings);
    EXPECT_NE(copy->preview_camera_settings, effect->preview_camera_settings);
    EXPECT_EQ(Animation(copy).zoom, 3.0f);
    EXPECT_NE(copy->children[0]->gpu_graph_index, 12345u) << "its own GPU graph records";
    // The sum covers both upload flags in one check: with a raised flag counting 1, a total of 2
    // needs both of them up.
    EXPECT_EQ(editor->gpu_graph_upload_flags[0] + editor->gpu_graph_upload_flags[1], 2);
}

//-----------------------------------------------------------------------------
// Undo and Redo of deleted effects
//-----------------------------------------------------------------------------

TEST_F(LibraryEditsTest, UndoBringsADeletedEffectBackAndRedoDeletesItAgain)
{
    for (gmr_effect_descriptor *item : {second, inner}) {
        SCOPED_TRACE(NameOf(item));
        TearDown();
        SetUp();
        item = NameOf(item) == "Smoke" ? second : inner;
        Select(item);
        editor->DeleteSelection();
        ASSERT_TRUE(gmr_IsMarkedRemoved(item));
        // The second round starts from what Redo left behind, not from a fresh delete. It would
        // fail if the first round had lost the entry in deleted_items or left one of the two flags
        // wrong.
        for (int round = 0; round < 2; ++round) {
            // Each step takes the latch, so it is released before the next one, as if a new key
            // press had begun.
            editor->action_latch = false;
            editor->Undo();
            EXPECT_TRUE(editor->action_latch);
            EXPECT_FALSE(gmr_IsMarkedRemoved(item));
            EXPECT_EQ(editor->selected_effect, item);
            EXPECT_EQ(editor->tree_selection, item);
            EXPECT_TRUE(editor->deleted_items.empty());
            // These two flags change places with each step. After Undo there is a delete to redo
            // and none to undo; after Redo it is the other way round, and the item is back in
            // deleted_items.
            EXPECT_FALSE(editor->deleted_selection);
            EXPECT_TRUE(editor->undo_delete_redo);
            EXPECT_EQ(gmr_GetEffectByPathHash(library, item->path_hash), item) << "its path is back";
            EXPECT_EQ(Tree(), kStartTree);

            editor->action_latch = false;
            editor->Redo();
            EXPECT_TRUE(editor->action_latch);
            EXPECT_TRUE(gmr_IsMarkedRemoved(item));
            ASSERT_EQ(editor->deleted_items.size(), 1u);
            EXPECT_EQ(editor->deleted_items[0], item);
            EXPECT_EQ(editor->tree_selection, nullptr);
            EXPECT_FALSE(editor->undo_delete_redo);
            EXPECT_TRUE(editor->deleted_selection);
            // Only the item itself goes: for Inner, not the top-level item at its index.
            EXPECT_FALSE(gmr_IsMarkedRemoved(effect));
        }
    }
}

TEST_F(LibraryEditsTest, UndoAndRedoAtTheEndsOfAHistoryChangeNothing)
{
    Select(effect);
    // Leaves a history with a single revision at index 0, which is its first and its last entry at
    // once. Undo has nothing before it and Redo nothing after it.
    editor->RecordInitialRevision(effect);
    gmr_editor::ItemEditorState *state = StateOf(effect);
    ASSERT_EQ(state->revision_index, 0u);
    const float loop = effect->loop_length;
    for (void (gmr_editor::Editor::*step)() : {&gmr_editor::Editor::Undo, &gmr_editor::Editor::Redo}) {
        editor->action_latch = false;
        (editor.get()->*step)();
        // The latch is taken even though nothing was restored, so a press that is held down counts
        // as used up.
        EXPECT_TRUE(editor->action_latch);
        EXPECT_EQ(state->revision_index, 0u);
        EXPECT_EQ(effect->loop_length, loop);
        EXPECT_EQ(editor->selected_effect, effect);
    }
}

//-----------------------------------------------------------------------------
// Copy Into Library and Add Folder
//-----------------------------------------------------------------------------

TEST_F(LibraryEditsTest, CopyIntoLibraryPutsAnOwnCopyOfAFolderEffectAtTheTopLevel)
{
    Animation(inner).zoom = 5.0f;
    inner->children[0]->gpu_graph_index = 12345; // what a clone carries over until the records are rebuilt
    Select(inner);
    editor->CopyIntoLibrary();
    // The source stays in Folder and the copy is added behind the three top-level items. It keeps
    // the plain name because no sibling there is called Inner yet.
    EXPECT_EQ(Tree(), std::string(kStartTree) + " Inner(Glow)");
    gmr_effect_descriptor *copy = editor->tree_selection;
    ASSERT_NE(copy, inner);
    EXPECT_EQ(copy->parent, nullptr);
    EXPECT_EQ(editor->selected_effect, copy);
    EXPECT_EQ(editor->library_scroll_to_end, 1);
    EXPECT_TRUE(library->modified);
    EXPECT_NE(copy->animation_settings, inner->animation_settings);
    EXPECT_EQ(Animation(copy).zoom, 5.0f);
    EXPECT_NE(copy->children[0]->gpu_graph_index, 12345u) << "the copy's edits must not land on the source's GPU graphs";
    EXPECT_EQ(editor->gpu_graph_upload_flags[0] + editor->gpu_graph_upload_flags[1], 2);
    // Unlike the paste of an emitter into an effect, this operation is expected to write no
    // history record.
    EXPECT_TRUE(records.empty()) << "nothing is recorded in a history";

    // A second copy takes the next free name; an emitter is not copied out.
    Select(inner);
    editor->CopyIntoLibrary();
    EXPECT_EQ(NameOf(editor->tree_selection), "Inner.1");
    // With Spray selected the call adds nothing, so the count stays at the three starting items
    // plus the two copies, 5 in all. The latch is taken all the same.
    Select(emitter);
    editor->CopyIntoLibrary();
    EXPECT_EQ(library->effects.size(), 5u);
    EXPECT_TRUE(editor->action_latch);
}

TEST_F(LibraryEditsTest, AddFolderAppendsUniquelyNamedFoldersOncePerPress)
{
    editor->action_latch = false;
    editor->AddFolder();
    // The first call has taken the latch and nothing has released it, so this one is refused.
    // Without that, one press that lasts several frames would add several folders.
    editor->AddFolder(); // the same press
    EXPECT_EQ(Tree(), std::string(kStartTree) + " New Folder");
    editor->action_latch = false;
    editor->AddFolder();
    EXPECT_EQ(Tree(), std::string(kStartTree) + " New Folder New Folder.1");
    EXPECT_EQ(library->effects.back()->type, (uint32_t)gmr_descriptor_folder);
    // The new folder must have its editor state at once, without a separate call to
    // EnsureItemStates().
    EXPECT_NE(StateOf(library->effects.back()), nullptr);
}

//-----------------------------------------------------------------------------
// The modified flag
//-----------------------------------------------------------------------------

// Every operation of the tree, the toolbar and the Edit menu that changes what a save writes
// marks the library modified, so that a close asks first; one that changes nothing leaves the
// flag clear. The flag is cleared before each operation, as a save leaves it.
TEST_F(LibraryEditsTest, EveryChangeACloseWouldLoseMarksTheLibraryModified)
{
    using Editor = gmr_editor::Editor;
    using Step = std::function<void()>;
    using Item = std::function<gmr_effect_descriptor *()>;
    // The fixture's items are made again for each case: they are named when a step runs.
    const Item the_effect = [this] { return effect; }, the_emitter = [this] { return emitter; };
    const Item the_second = [this] { return second; }, the_folder = [this] { return folder; };
    const Item the_inner = [this] { return inner; }, puff = [this] { return second->children[0]; };
    // A row click on the item, then the operation; a press of a key or menu item alone.
    const auto on = [this](Item item, void (Editor::*operation)()) -> Step {
        // The item getter and the operation are captured by value, because the returned step
        // outlives the arguments of this call. Only the fixture is reached through its pointer, so
        // item() yields the tree that exists when the step runs.
        return [this, item, operation] {
            Select(item());
            (editor.get()->*operation)();
        };
    };
    // Works on whatever is selected at the time, so it suits Undo, Redo and Add Folder. It
    // releases the latch itself because a step before it, such as the delete before an Undo, may
    // have taken it.
    const auto press = [this](void (Editor::*operation)()) -> Step {
        return [this, operation] {
            editor->action_latch = false;
            (editor.get()->*operation)();
        };
    };
    const auto then = [](Step first, Step second_step) -> Step {
        return [first, second_step] {
            first();
            second_step();
        };
    };
    const Step rename = [this] {
        gmr_editor::RenameField field;
        field.text.set("Mist");
        editor->RenameLibraryItem(second, &field);
    };
    // The revision is recorded before the rename so that Undo has an earlier state to return to.
    // With the rename alone there would be no recorded state of the old name to restore.
    const Step recorded_rename = [this, rename] {
        Select(second);
        editor->RecordInitialRevision(second);
        rename();
    };
    // A callable that does nothing, not an empty std::function: the loop calls each case's
    // "before" without a check, and calling an empty one throws.
    const Step nothing = [] {};
    struct Case {
        const char *operation;
        Step before; // what the user did first, not measured
        Step step;
        bool modified;
    };
    // The table is built once, before the loop replaces the tree for each case, so its entries may
    // not hold item pointers. A new case should use the getters above or read the fixture's
    // members inside its lambda.
    const Case cases[] = {
        {"Add Folder", nothing, press(&Editor::AddFolder), true},
        {"Cut", nothing, [this] { Cut(emitter); }, true},
        {"Copy", nothing, on(the_emitter, &Editor::CopySelection), false},
        {"Paste", on(the_emitter, &Editor::CopySelection), [this] { Paste(effect); }, true},
        {"Clone", nothing, on(the_second, &Editor::CloneSelection), true},
        {"Delete an emitter", nothing, on(the_emitter, &Editor::DeleteSelection), true},
        {"Delete a folder", nothing, on(the_folder, &Editor::DeleteSelection), true},
        {"Copy Into Library", nothing, on(the_inner, &Editor::CopyIntoLibrary), true},
        {"Move Down", nothing, on(the_effect, &Editor::MoveSelectionDown), true},
        {"Move Up at the top", nothing, on(the_effect, &Editor::MoveSelectionUp), false},
        {"Copy Properties", nothing, on(the_emitter, &Editor::CopySelectionProperties), false},
        {"Paste Properties", on(the_emitter, &Editor::CopySelectionProperties),
         on(puff, &Editor::PasteSelectionProperties), true},
        {"Rename", nothing, rename, true},
        {"Create Author Notes", nothing, [this] { editor->CreateAuthorNotes(emitter); }, true},
        {"Undo of a delete", on(the_second, &Editor::DeleteSelection), press(&Editor::Undo), true},
        {"Redo of a delete", then(on(the_second, &Editor::DeleteSelection), press(&Editor::Undo)),
         press(&Editor::Redo), true},
        {"Restore Deleted Effects", on(the_second, &Editor::DeleteSelection),
         [this] { editor->RestoreDeletedItem(second); }, true},
        {"Undo of a recorded change", recorded_rename, press(&Editor::Undo), true},
        {"Redo of a recorded change", then(recorded_rename, press(&Editor::Undo)), press(&Editor::Redo), true},
        {"a click on an entry of the History window", recorded_rename,
         [this] { editor->RestoreHistoryEntry(second, &StateOf(second)->entries.data[0]); }, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.operation);
        TearDown();
        SetUp();
        c.before();
        // Must come after the preparation, which often modifies the library itself: the delete
        // before "Undo of a delete" sets the flag and would make that case pass whatever Undo did.
        library->modified = 0;
        editor->action_latch = false;
        c.step();
        EXPECT_EQ(library->modified != 0, c.modified);
    }
}

//-----------------------------------------------------------------------------
// Refusals
//-----------------------------------------------------------------------------

TEST_F(LibraryEditsTest, AStaleSelectionOnlyTakesTheLatch)
{
    struct Case {
        const char *name;
        void (gmr_editor::Editor::*operation)();
        bool latches;
    };
    const Case cases[] = {
        {"Cut", &gmr_editor::Editor::RemoveEmitterFromEffect, true},
        {"Paste", &gmr_editor::Editor::PasteItem, true},
        {"Copy Into Library", &gmr_editor::Editor::CopyIntoLibrary, true},
        {"Copy", &gmr_editor::Editor::CopySelection, true},
        {"Copy Properties", &gmr_editor::Editor::CopySelectionProperties, false},
        {"Paste Properties", &gmr_editor::Editor::PasteSelectionProperties, false},
    };
    // One bad selection serves all cases, and the tree is not rebuilt between them, since each
    // operation is expected to leave it as it was.
    StaleItem stale;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Select(effect);
        // The clipboard and the paste source are filled with a valid emitter, so a paste has
        // something to work with. Its refusal then comes from the stale selection and not from an
        // empty clipboard.
        editor->clipboard_item = emitter;
        editor->clipboard_has_item = true;
        editor->properties_copied = c.operation == &gmr_editor::Editor::PasteSelectionProperties;
        editor->paste_source_item = emitter;
        // Set directly, after the ordinary selection of Sparks, so that only the tree selection is
        // stale. The operation is expected to reset it to null and leave the clipboard item alone.
        editor->tree_selection = stale.get();
        library->modified = 0;
        (editor.get()->*c.operation)();
        EXPECT_EQ(editor->action_latch, c.latches);
        EXPECT_EQ(editor->tree_selection, nullptr);
        EXPECT_EQ(editor->clipboard_item, emitter);
        EXPECT_EQ(Tree(), kStartTree);
        EXPECT_FALSE(library->modified);
        EXPECT_TRUE(records.empty());
    }
}

TEST_F(LibraryEditsTest, WhileARecordingHoldsThePreviewOnlyTheLatchIsTaken)
{
    struct Case {
        const char *name;
        const char *selection;
        void (gmr_editor::Editor::*operation)();
        bool latches;
    };
    const Case cases[] = {
        {"Paste", "Smoke", &gmr_editor::Editor::PasteItem, true},
        {"Clone", "Sparks", &gmr_editor::Editor::CloneSelection, true},
        {"Delete", "Spray", &gmr_editor::Editor::DeleteSelection, true},
        {"Copy Into Library", "Inner", &gmr_editor::Editor::CopyIntoLibrary, true},
        {"Move Down", "Sparks", &gmr_editor::Editor::MoveSelectionDown, true},
        {"Undo", "Sparks", &gmr_editor::Editor::Undo, true},
        {"Redo", "Sparks", &gmr_editor::Editor::Redo, true},
        {"Paste Properties", "Puff", &gmr_editor::Editor::PasteSelectionProperties, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        // A marker value on Spray, the source of the property paste. Should Paste Properties go
        // through in spite of the lock, Puff would take over the 3, which the last check of the
        // case looks for.
        gmr_GetEmitterProperties(emitter)->emission_type = 3;
        // A delete waiting to be undone, and one waiting to be redone.
        Select(folder);
        editor->DeleteSelection();
        // Set by hand beside the real delete of Folder, so that Undo and Redo both have work
        // waiting. An Undo that went through would bring Folder back into the tree, and a Redo
        // would take Smoke out of it.
        editor->undo_delete_redo = true;
        editor->restored_effect = second;
        editor->clipboard_item = emitter;
        editor->clipboard_has_item = true;
        editor->paste_source_item = emitter;
        editor->properties_copied = true;
        Select(Named(c.selection));
        gmr_effect_descriptor *selection = editor->tree_selection;
        library->modified = 0;
        records.clear();
        // The lock is set only now because the delete above needs the preview free, and it is
        // lifted directly after the operation so that the checks and the next teardown do not run
        // with the stage held.
        editor->preview_stage->flags |= gmr_stage_recording_lock;
        (editor.get()->*c.operation)(); // clearing the held stage would wait for ever
        editor->preview_stage->flags &= ~(uint32_t)gmr_stage_recording_lock;
        EXPECT_EQ(editor->action_latch, c.latches);
        // Folder is missing because the preparation deleted it, not because of the operation under
        // test. All cases share this one expected tree.
        EXPECT_EQ(Tree(), "Sparks(Spray(Sub) Trail) Smoke(Puff)");
        EXPECT_EQ(editor->tree_selection, selection);
        EXPECT_EQ(editor->deleted_items.size(), 1u);
        EXPECT_FALSE(library->modified);
        EXPECT_TRUE(records.empty());
        EXPECT_NE(gmr_GetEmitterProperties(second->children[0])->emission_type, 3u);
    }
}

//-----------------------------------------------------------------------------
// Property copy and paste
//-----------------------------------------------------------------------------

TEST_F(LibraryEditsTest, PropertyCopyRespectsTheLatchWithoutTakingItAndPasteIgnoresIt)
{
    gmr_effect_descriptor *puff = Named("Puff");
    gmr_GetEmitterProperties(emitter)->emission_type = 3;
    Select(emitter);
    // With the latch held the copy must do nothing. After its release the same call copies and
    // leaves the latch free, so another action can follow in the same press.
    editor->action_latch = true;
    editor->CopySelectionProperties();
    EXPECT_FALSE(editor->properties_copied);
    editor->action_latch = false;
    editor->CopySelectionProperties();
    EXPECT_TRUE(editor->properties_copied);
    EXPECT_EQ(editor->paste_source_item, emitter);
    EXPECT_FALSE(editor->action_latch);

    Select(puff);
    // Held on purpose: the paste has to work in spite of it and must not release it either.
    editor->action_latch = true;
    editor->PasteSelectionProperties();
    EXPECT_EQ(gmr_GetEmitterProperties(puff)->emission_type, 3u);
    EXPECT_TRUE(library->modified);
    EXPECT_TRUE(editor->action_latch);
}

//-----------------------------------------------------------------------------
// New library
//-----------------------------------------------------------------------------

TEST_F(LibraryEditsTest, NewLibraryStartsEmptyWithItsCameraAndDefaultShape)
{
    editor->user_folder = testing::TempDir();
    // Fills what can point into the old library: the clipboard, the copied properties, the deleted
    // items and the scratch effect. Each must be empty after NewLibrary(), or it would refer to
    // items of a library that is no longer current.
    Select(second);
    editor->CopySelection();
    // CopySelection() has taken the latch, and the property copy is refused while it is held.
    editor->action_latch = false;
    editor->CopySelectionProperties();
    editor->DeleteSelection();
    ASSERT_TRUE(editor->clipboard_has_item && editor->properties_copied && !editor->deleted_items.empty());
    editor->scratch_effect = gmr_CloneEffect(effect, library, gmr_editor::kCloneOptions);
    gmr_effect_library *old = library;

    editor->NewLibrary();
    // The fixture's own pointer moves to the new library too, because Tree() and other helpers
    // read through it. From here on the old pointer serves only to compare addresses.
    gmr_effect_library *fresh = library = editor->current_library;
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, old);
    EXPECT_EQ(fresh->effects.size(), 0u);
    EXPECT_EQ(editor->preview_library, fresh);
    EXPECT_FALSE(fresh->modified);
    EXPECT_FALSE(fresh->has_file);
    ASSERT_EQ(fresh->preview_camera_settings.size(), 1u);
    EXPECT_EQ(editor->preview_camera_index, 0u);
    EXPECT_TRUE(gmr_HasShape(fresh, editor->default_shape_hash));
    EXPECT_EQ(editor->scratch_effect, nullptr);
    EXPECT_FALSE(editor->clipboard_has_item);
    EXPECT_EQ(editor->clipboard_item, nullptr);
    EXPECT_FALSE(editor->properties_copied);
    EXPECT_EQ(editor->paste_source_item, nullptr);
    EXPECT_TRUE(editor->deleted_items.empty());
    EXPECT_EQ(editor->tree_selection, nullptr);
    EXPECT_EQ(editor->selected_effect, nullptr);
    // The temporary folder's path already ends in a separator, so the file name is joined to it
    // directly.
    EXPECT_EQ(std::string(editor->recovery_file_path.c_str()), testing::TempDir() + "UnsavedEffects.gmr_r");
}

TEST_F(LibraryEditsTest, CheckLibraryValidFreesTheScratchEffectAndTheGivenLibrary)
{
    gmr_effect_library *other = gmr_CreateLibrary();
    editor->scratch_effect = gmr_CloneEffect(effect, library, gmr_editor::kCloneOptions);
    testing::internal::CaptureStdout();
    // Takes over the library it is given and frees it, so "other" must not be used or freed after
    // this call.
    editor->CheckLibraryValid(other);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Scratch effect is valid\nScratch effect library is valid\n");
    EXPECT_EQ(editor->scratch_effect, nullptr); // both freed: the leak report shows either left
    // The framework allows one capture of the output at a time, so the first has to be read, which
    // ends it, before this one starts.
    testing::internal::CaptureStdout();
    editor->CheckLibraryValid(nullptr); // nothing left to free or report
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

//-----------------------------------------------------------------------------
// Emitter links and missing shapes
//-----------------------------------------------------------------------------

TEST_F(LibraryEditsTest, LinksAreCollectedForEmittersWhosePartnerIsInTheLibrary)
{
    gmr_effect_descriptor *puff = Named("Puff");
    struct Setup {
        gmr_effect_descriptor *item;
        uint32_t emission;
        uint64_t paired;
    };
    // Partners are named by path hash, which SetUp has computed. Four situations are covered: a
    // partner in the same effect, a hash that matches no item, a partner in another effect, and a
    // valid hash on an emitter whose emission type does not link.
    const Setup setups[] = {
        {emitter, gmr_emission_spawn_on_ribbon, ribbon->path_hash},
        {ribbon, gmr_emission_other_emitter, 12345}, // names nothing
        {puff, gmr_emission_other_emitter, emitter->path_hash},
        {inner->children[0], 0, emitter->path_hash}, // not a linking emission
    };
    for (const Setup &s : setups) {
        ASSERT_NE(gmr_GetEmitterProperties(s.item), nullptr);
        gmr_GetEmitterProperties(s.item)->emission_type = s.emission;
        gmr_GetEmitterProperties(s.item)->paired_emitter_hash = s.paired;
    }
    struct Case {
        gmr_effect_descriptor *item;
        std::vector<std::string> links; // "emitter>paired"
    };
    // Sparks gives only Spray's link, since Trail's hash 12345 finds nothing. Smoke and Puff give
    // the same link, so an emitter passed in is examined itself as well as the emitters below an
    // effect. Folder gives none: Glow names Spray but has emission type 0.
    const Case cases[] = {
        {effect, {"Spray>Trail"}},
        {second, {"Puff>Spray"}},
        {puff, {"Puff>Spray"}},
        {folder, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(NameOf(c.item));
        gmr_vector<gmr_editor::EmitterLink> links{};
        gmr_editor::CollectEmitterLinks(*editor, c.item, &links);
        std::vector<std::string> found;
        for (uint32_t i = 0; i < links.size(); ++i) found.push_back(NameOf(links[i].emitter) + ">" + NameOf(links[i].paired));
        EXPECT_EQ(found, c.links);
        // The list's memory is released by hand, once the names have been copied into "found".
        links.free();
    }
}

TEST_F(LibraryEditsTest, EmittersWhoseShapeLeftTheLibraryDrawTheDefaultShapeFromFrameZero)
{
    // Shape 77 has four frames and the fallback 55 has one. Start frame 2 and end frame 3 suit the
    // first but lie beyond the single frame of the second, which is why a switch to the fallback
    // must also reset both frames to 0.
    gmr_image_data shape{};
    shape.image_hash = 77;
    shape.frame_count = 4.0f;
    gmr_image_data fallback{};
    fallback.image_hash = 55;
    fallback.frame_count = 1.0f;
    library->shapes.insert(77, shape);
    library->shapes.insert(55, fallback);
    editor->default_shape_hash = 55;
    gmr_effect_descriptor *glow = inner->children[0];
    struct Setup {
        gmr_effect_descriptor *item;
        uint64_t hash;
    };
    // Neither 999 nor 998 is in the library. Spray and Glow both lack their shape, but only Spray
    // is below Sparks, the item passed to the reset, so Glow shows that the reset keeps to that
    // subtree.
    for (const Setup &s : {Setup{emitter, 999}, Setup{ribbon, 77}, Setup{glow, 998}}) {
        gmr_GetEmitterProperties(s.item)->image_hash = s.hash;
        gmr_GetEmitterProperties(s.item)->image_start_frame = 2.0f;
        s.item->image_end_frame = 3.0f;
    }
    editor->ResetMissingShapes(effect);
    struct Case {
        gmr_effect_descriptor *item;
        uint64_t hash;
        float start, end;
    };
    const Case cases[] = {
        {emitter, 55, 0.0f, 0.0f},
        {ribbon, 77, 2.0f, 3.0f}, // its shape is still there
        {glow, 998, 2.0f, 3.0f},  // not under the item
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(NameOf(c.item));
        EXPECT_EQ(gmr_GetEmitterProperties(c.item)->image_hash, c.hash);
        EXPECT_EQ(gmr_GetEmitterProperties(c.item)->image_start_frame, c.start);
        EXPECT_EQ(c.item->image_end_frame, c.end);
    }
    // The emitter keeps a pointer to its shape beside the hash, and both have to change together.
    // Otherwise the hash would name the default shape while the pointer still led elsewhere.
    EXPECT_EQ(emitter->shape, library->shapes.get(55));
}

} // namespace

// The row menus queue Paste and Clone; the next frame serves them before any window draws, and a
// selection gone stale meanwhile is dropped, never used.
TEST_F(LibraryEditsTest, QueuedPasteAndCloneAreServedOnceAtTheNextFrame)
{
    gmr_effect_descriptor *spray = Named("Spray");
    Cut(spray);
    Select(Named("Sparks"));
    // The request is queued as a row menu would do it, and ProcessPendingMoves() is called
    // directly in place of the next frame. Spray was cut from Sparks, so it returns to its old
    // place and the tree reads as at the start.
    editor->pending_moves.push_back({Named("Sparks")->path_hash, 0, 0, gmr_editor::pending_move_paste});
    editor->ProcessPendingMoves();
    EXPECT_FALSE(gmr_IsMarkedRemoved(spray));
    EXPECT_EQ(Tree(), kStartTree);
    // The queue must be empty after serving, or the same paste would be made again in the
    // following frame.
    EXPECT_TRUE(editor->pending_moves.empty());

    Select(Named("Smoke"));
    editor->pending_moves.push_back({Named("Smoke")->path_hash, 0, 0, gmr_editor::pending_move_clone});
    editor->ProcessPendingMoves();
    EXPECT_EQ(Tree(), "Sparks(Spray(Sub) Trail) Smoke(Puff) Smoke.1(Puff) Folder(Inner(Glow))");

    const std::string before = Tree();
    // The selection no longer reads as an item (freed and reused) when its request is served.
    editor->action_latch = false;
    // The library's address stands in for the reused memory: it can be read, but holds no item.
    // The clone must notice this, drop the selection and still remove the request from the queue.
    editor->tree_selection = reinterpret_cast<gmr_effect_descriptor *>(library);
    editor->pending_moves.push_back({0, 0, 0, gmr_editor::pending_move_clone});
    editor->ProcessPendingMoves();
    EXPECT_EQ(Tree(), before);
    EXPECT_EQ(editor->tree_selection, nullptr);
    EXPECT_TRUE(editor->pending_moves.empty());
}

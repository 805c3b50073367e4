// Effect histories: adding entries, the redo tail, snapshots, restoring revisions by replay, hue
// shifts, and a long seeded run of edits undone and redone against the library's saved text.

#include <atomic>
#include <cctype>
#include <cmath>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "editor/shell/test_seams.h"
#include "editor/library/history_snapshots.h"
#include "editor/files/library_writer.h"
#include "selection_fixture.h"

using gmr_editor::HistoryEntry;
using gmr_editor::ItemEditorState;

namespace {

// Drives the effect history of the editor through one effect with a particle emitter and a ribbon
// below it, plus a second effect for edits that must stay outside. A test changes data, records
// the change, walks the entries with Restore and compares the texts Saved gives. The helpers work
// on the history of `effect`: entry 0 is its initial revision, so after n recorded changes there
// are n + 1 entries and Restore(n) goes to the last. Entry 0 must hold the starting state, so a
// test that alters the effect without recording calls RestartHistory first.
class HistoryTest : public SelectionTest
{
protected:
    void SetUp() override
    {
        SelectionTest::SetUp();
        // The colour graphs carry their types from the start, as a new emitter's do.
        for (uint32_t c = 0; c < 3; ++c) {
            // Called for what it writes, not for what it returns: ColourGraph sets the type on the
            // graph it finds. SetGraphByLines later reads that type to name the graph in its node
            // lines.
            ColourGraph(emitter, c);
            ColourGraph(ribbon, c);
        }
        // Compiled as the editor keeps them, so that a restore, which compiles, changes nothing.
        gmr_CompileEffectOvertimeGraphs(effect, 1);
        editor->tree_selection = effect;
        // Selecting comes last because it takes the initial revision. Types set or graphs compiled
        // after it would be missing from entry 0, and a restore to 0 would no longer match a text
        // saved at the start of a test.
        ASSERT_TRUE(editor->SelectEffect(effect));
    }

    // Sets the property as its text form writes it, as a property row's edit does.
    static void SetProperty(gmr_effect_descriptor *item, const char *key, const std::string &value)
    {
        // The key and the value go in as two ready pieces and the line is not split, so a value
        // holding commas or equals signs, such as the name "Fire, big", arrives whole. The vector
        // is freed by hand once the line is applied.
        gmr_vector<gmr_str256> pieces{};
        pieces.push_back(gmr_str256(key));
        pieces.push_back(gmr_str256(value.c_str()));
        gmr_ApplyPropertyLine(item, &pieces);
        pieces.free();
    }
    // Changes first and records second, since the recorder reads the new state from the item. The
    // empty label and suffix leave the wording to the key. The result points into the history's
    // own entries array, and it is the current entry when nothing changed.
    HistoryEntry *Edit(gmr_effect_descriptor *item, const char *key, const std::string &value)
    {
        SetProperty(item, key, value);
        return editor->RecordPropertyChange(item, key, "", "", -1);
    }
    ItemEditorState *History() { return StateOf(effect); }
    uint32_t Entries() { return History()->entries.current_size; }
    // Writes one item with the library writer and hands back the text, which is what most restores
    // here are judged by. A stream without data gives an empty string, and the stream is freed
    // only after its text has been copied.
    std::string Saved(gmr_effect_descriptor *item)
    {
        gmr_stream stream{};
        gmr_editor::StreamLibraryItem(item, &stream);
        std::string text = stream.data ? std::string(stream.data) : std::string();
        gmr__stream_free(&stream);
        return text;
    }
    // Sets the graph's two nodes through node lines, as a replay does (handles worked out by the
    // reader), and compiles the effect as the editor does after a graph edit.
    void SetGraphByLines(gmr_effect_descriptor *item, gmr_graph *graph, float first, float last)
    {
        // The old nodes must go first, because the lines below only add: without this the graph
        // would keep its former nodes beside the two new ones.
        gmr_FreeGraphNodes(graph);
        gmr_str64 key;
        // The key comes from the graph's own type, so the type has to be right before this helper
        // is called. A wrong type would send the lines to another graph of the item.
        gmr_GetGraphTypeName(&key, graph->type);
        const float values[2] = {first, last};
        for (int n = 0; n < 2; ++n) {
            char line[256];
            // One line is the key, the time, the value and five zeros. For a base life graph set
            // to 5 and 7 the two lines are "base_life,0,5.000000,0,0,0,0,0" and
            // "base_life,1,7.000000,0,0,0,0,0". The values pass through six decimals here, as they
            // would in text.
            snprintf(line, sizeof(line), "%s,%d,%f,0,0,0,0,0", key.data, n, values[n]);
            gmr_vector<gmr_str256> pieces{};
            gmr_SplitString(line, strlen(line), &pieces, ',');
            gmr_ApplyGraphNodeLine(item, &pieces);
            pieces.free();
        }
        // Compiles the whole effect, not just the item that owns the graph, so that a restore,
        // which compiles too, finds nothing left to change.
        gmr_CompileEffectOvertimeGraphs(effect, 1);
    }
    // Colour graph `c` (red, green, blue) of an emitter or ribbon, with its graph type set.
    static gmr_graph *ColourGraph(gmr_effect_descriptor *on, uint32_t c)
    {
        const bool is_ribbon = on->type == gmr_descriptor_ribbon_emitter;
        // The three colours sit side by side in each set, from 13 in a ribbon's and from 31 in an
        // emitter's. Blue (c = 2) is therefore slot 15 on a ribbon and 33 on an emitter.
        const uint32_t slot = (is_ribbon ? 13u : 31u) + c;
        gmr_graph *graph = gmr_GetAttributeGraph(on, slot);
        // Works backwards from slot to type: each type up to the last is asked for its slot in
        // this set, and a match is written to the graph. When no graph was found the loop does not
        // run and the null goes back to the caller.
        for (uint32_t type = 0; graph && type <= gmr_graph_force_wave; ++type)
            if (gmr__graph_slot(type, is_ribbon ? gmr_graph_set_ribbon : gmr_graph_set_emitter) == slot) graph->type = type;
        return graph;
    }
    // The first differing line says more than two whole library texts.
    void ExpectText(const std::string &got, const std::string &want)
    {
        if (got == want) return;
        size_t line = 1, at = 0;
        while (at < got.size() && at < want.size() && got[at] == want[at]) line += got[at++] == '\n';
        const size_t start = got.rfind('\n', at ? at - 1 : 0);
        // The start is looked up in `got` but serves both texts, since they are equal up to the
        // difference.
        const size_t from = start == std::string::npos ? 0 : start + 1;
        ADD_FAILURE() << "the saved text differs at line " << line << ": \"" << got.substr(from, got.find('\n', from) - from)
                      << "\" instead of \"" << want.substr(from, want.find('\n', from) - from) << "\"";
    }
    // Equal texts where the numbers in them may differ by float rounding (angles turned into
    // degrees): the text between numbers must match, the numbers within 1e-3.
    static void ExpectTextAndNumbers(const char *got, const char *want)
    {
        const char *g = got, *w = want;
        // A minus counts as part of a number only when a digit follows, so a hyphen in ordinary
        // text is compared as a character.
        auto starts_number = [](const char *p) { return isdigit((unsigned char)*p) || (*p == '-' && isdigit((unsigned char)p[1])); };
        while (*g && *w) {
            // Numbers are compared only where both texts have one at the same place. Each pointer
            // then moves past its own number, so "90.0" and "90.000" match although their lengths
            // differ.
            if (starts_number(g) && starts_number(w)) {
                char *g_end, *w_end;
                const double a = strtod(g, &g_end), b = strtod(w, &w_end);
                // Leaving the loop here keeps both pointers on their numbers, so the check after
                // it fails. 12.00 against 12.01 is off by 0.01 and stops, 180.0 against 180.0005
                // goes on.
                if (fabs(a - b) > 1e-3) break;
                g = g_end;
                w = w_end;
            } else if (*g == *w) {
                ++g;
                ++w;
            } else {
                break;
            }
        }
        // Both texts must be used up. One that is only the beginning of the other ends the loop as
        // well, but leaves the longer one with characters over.
        EXPECT_TRUE(!*g && !*w) << "\"" << got << "\" is not \"" << want << "\"";
    }
    // The revision is an index into the entries, and the address of that very entry is passed on,
    // because RestoreRevision ignores an entry that does not lie in the effect's own history.
    void Restore(uint32_t revision) { editor->RestoreRevision(effect, &History()->entries.data[revision]); }
    // An emitter added to the effect and removed again, each step recorded: three entries in all.
    gmr_effect_descriptor *AddedThenRemovedEmitter()
    {
        gmr_effect_descriptor *added = AddEmitter(effect, "Late");
        editor->EnsureItemStates(library);
        // The item's editor state has to exist and the item has to be in the snapshot before an
        // entry can name it. The call fails when the parent is not in the snapshot, and the null
        // then stops the calling test.
        if (!editor->AddItemToStateSnapshot(added, effect)) return nullptr;
        editor->RecordItemPropertyChange(effect, added, "hidden", "added", "");
        // Marking leaves the item in the effect's child list, so the entries can still bring it
        // back. The returned pointer holds only as long as the history keeps an entry that names
        // the item.
        gmr_MarkRemoved(added);
        editor->RecordItemPropertyChange(effect, added, "hidden", "removed", "from effect");
        return added;
    }
    // The effect's history starts again from its state now, as if editing began here.
    void RestartHistory()
    {
        ItemEditorState *state = History();
        // Each entry gives up what it owns before the count goes to zero. Setting the count alone
        // would lose that memory, as the array does not look at entries beyond it.
        for (HistoryEntry &entry : state->entries) editor->FreeHistoryEntry(&entry);
        state->entries.current_size = 0;
        state->revision_index = gmr_editor::kNoRevision;
        // The old snapshot is freed and then replaced by an empty node, so that no freed pointer
        // stays in it when the initial revision is taken from the effect as it stands now.
        gmr_editor::FreeSnapshotTree(&state->snapshot);
        state->snapshot = gmr_editor::ItemSnapshotNode{};
        editor->RecordInitialRevision(effect);
    }
    uint32_t SpriteDataFlags(gmr_effect_descriptor *of)
    {
        return library->sprite_data_settings.data[of->sprite_data_settings].sprite_data_flags;
    }
};

TEST_F(HistoryTest, FirstChangeRecordsTheInitialRevisionThenItself)
{
    ItemEditorState *state = History();
    ASSERT_EQ(Entries(), 1u) << "selecting the effect took its initial revision";
    EXPECT_STREQ(state->entries.data[0].description.data, "Sparks: Initial revision.###");
    // The initial revision carries the hash 0, while a recorded change gets one that is not 0, as
    // the last check of this test shows.
    EXPECT_EQ(state->entries.data[0].state_hash, 0u);

    // The description needs no drawn row: the key "delay_spawning" becomes the words "Delay
    // Spawning", and the value, 250.000000 in text form, loses its trailing zeros.
    HistoryEntry *entry = Edit(emitter, "delay_spawning", "250");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(Entries(), 2u);
    EXPECT_EQ(entry->revision, 1u);
    // The new entry becomes the current one and the mark leaves entry 0: the index in the state
    // and the is_current flags have to move together.
    EXPECT_EQ(History()->revision_index, 1u);
    EXPECT_STREQ(entry->description.data, "Spray (particle emitter): Delay Spawning changed to 250.###");
    EXPECT_TRUE(entry->is_current);
    EXPECT_FALSE(History()->entries.data[0].is_current);
    EXPECT_NE(entry->state_hash, 0u);
}

TEST_F(HistoryTest, AnUnchangedStateAddsNoEntry)
{
    Edit(emitter, "delay_spawning", "250");
    // The same value is written again, so the state hashes to the same number as the current entry
    // and the recorder returns that entry instead of adding one. The result is not null, which is
    // why callers that want to know whether something was added compare the counts.
    HistoryEntry *again = Edit(emitter, "delay_spawning", "250");
    EXPECT_EQ(Entries(), 2u);
    EXPECT_EQ(again, &History()->entries.data[1]) << "the current entry comes back";
    // A change and its reverse before recording: the state hash is that of the current entry.
    SetProperty(emitter, "delay_spawning", "10");
    Edit(emitter, "delay_spawning", "250");
    EXPECT_EQ(Entries(), 2u);
}

// The hash covers what the graph's text holds (and so what a restore puts back), to the bit, and
// nothing the text leaves out.
TEST_F(HistoryTest, TheStateHashSeesAGraphsTextFieldsAndNothingElse)
{
    gmr_graph *amount = EmitterGraph(emitter, gmr_graph_base_amount);
    ASSERT_NE(amount, nullptr);
    struct Case {
        const char *what;
        void (*change)(gmr_graph *graph);
        bool recorded;
    } cases[] = {
        {"a value one float step away", [](gmr_graph *g) { g->nodes[0].value = nextafterf(g->nodes[0].value, INFINITY); }, true},
        {"the curve flag", [](gmr_graph *g) { g->nodes[0].flags ^= gmr_node_curve; }, true},
        {"a right handle", [](gmr_graph *g) { g->nodes[0].right_handle_value += 0.25f; }, true},
        {"a node more", [](gmr_graph *g) { gmr_AddGraphNodeValues(g, 40.0f, 2.0f, 0, 0, 0, 0, 0); }, true},
        {"the oscillator type", [](gmr_graph *g) { g->oscillator_type += 1; }, true},
        {"node ids and places", [](gmr_graph *g) { g->nodes[0].id += 7; g->nodes[0].index += 3; g->next_node_id += 5; }, false},
        {"the manual-handles flag", [](gmr_graph *g) { g->nodes[0].flags ^= gmr_node_manual_handles; }, false},
    };
    // The changes pile up on one graph and are not taken back, so each is judged against the state
    // left by the one before it. The last two leave the hash as it was, and no entry follows.
    for (const Case &c : cases) {
        const uint32_t before = Entries();
        c.change(amount);
        gmr_editor::PropertyChange change{};
        change.graph_type = gmr_graph_base_amount;
        change.kind = gmr_editor::property_change_first_node;
        // The node is copied after the change, as a row would hand it over. The recorder answers
        // with an entry either way, so only the difference in the count tells whether the state
        // was seen as new.
        change.node = amount->nodes[0];
        ASSERT_NE(editor->RecordGraphEdit(emitter, &change), nullptr) << c.what;
        EXPECT_EQ(Entries() - before, c.recorded ? 1u : 0u) << c.what;
    }
}

// The property is named by the label its row shows (noted as the row draws, its "##" part left
// out), else by its key as words, and a float value is printed in the row's format, else without
// the text form's trailing zeros: no entry shows a key or six decimals.
TEST_F(HistoryTest, DescriptionsFollowTheKeysDataType)
{
    // The label and suffix are what the caller passes, the shown label and format what a row would
    // have noted. With a suffix of "two" the text says "changed to two" instead of the value.
    struct Case {
        gmr_effect_descriptor *item;
        const char *key, *value, *label, *suffix;
        const char *shown_label, *shown_format; // what a drawn row noted, or null
        const char *expected;
    } cases[] = {
        // Each case changes its property: an entry that changes nothing is not added.
        {emitter, "image_animate", "1", "", "", nullptr, nullptr, "Spray (particle emitter): Image Animate toggled on.###"},
        {emitter, "image_animate", "0", "", "", "Animate", nullptr, "Spray (particle emitter): Animate toggled off.###"},
        {emitter, "image_animate", "1", "animate", "", nullptr, nullptr, "Spray (particle emitter): animate toggled on.###"},
        {emitter, "hidden", "1", "removed", "from effect", nullptr, nullptr, "Spray (particle emitter): removed from effect###"},
        {emitter, "hidden", "0", "removed", "from effect", nullptr, nullptr, "Spray (particle emitter): removed from effect.###"},
        {ribbon, "loop_length", "3", "loop", "", nullptr, nullptr, "Trail (ribbon emitter): loop changed to 3.###"},
        {effect, "loop_length", "2", "", "two", nullptr, nullptr, "Sparks (effect): Loop Length changed to two.###"},
        {emitter, "delay_spawning", "250.5", "", "", nullptr, nullptr, "Spray (particle emitter): Delay Spawning changed to 250.5.###"},
        {emitter, "delay_spawning", "300.25", "", "", "Delay Spawning (millisecs)##base", "%.0f",
         "Spray (particle emitter): Delay Spawning (millisecs) changed to 300.###"},
        {emitter, "image_frame_rate", "12.26", "", "", "Frames Per Second", "%.1f",
         "Spray (particle emitter): Frames Per Second changed to 12.3.###"},
        {ribbon, "ribbon_lag_time", "40", "", "", "Lag Time", "%.0fms", "Trail (ribbon emitter): Lag Time changed to 40ms.###"},
        {emitter, "layer", "2", "", "", nullptr, nullptr, "Spray (particle emitter): Layer changed to 2.###"},
        {emitter, "spawn_amount_variation", "3", "", "", nullptr, nullptr,
         "Spray (particle emitter): Spawn Amount Variation changed to 3.###"},
    };
    for (const Case &c : cases) {
        gmr_effect_descriptor *item = c.item;
        // Several cases use the same key, so what one case noted must be gone before the next: the
        // case after "Animate" would otherwise find a noted label where it is meant to have none.
        editor->shown_properties.free();
        // With a noted format the value is printed through it: 300.25 with "%.0f" reads 300 and
        // 12.26 with "%.1f" reads 12.3. Without one the text form is trimmed, so 250.5 stays
        // 250.5.
        if (c.shown_label) editor->NoteShownProperty(item, c.key, gmr_editor::kNoGraphType, c.shown_label, c.shown_format);
        SetProperty(item, c.key, c.value);
        HistoryEntry *entry = editor->RecordPropertyChange(item, c.key, c.label, c.suffix, -1);
        ASSERT_NE(entry, nullptr) << c.expected;
        EXPECT_STREQ(entry->description.data, c.expected);
    }
}

TEST_F(HistoryTest, ANewChangeAfterUndosDropsTheRedoTail)
{
    // Entries 1 to 4 hold 100 to 400, after the initial revision at 0. Going back to entry 2 and
    // making a new change drops entries 3 and 4 and puts the new one at index 3, so four are left
    // of five.
    for (int i = 1; i <= 4; ++i) Edit(emitter, "delay_spawning", std::to_string(i * 100));
    ASSERT_EQ(Entries(), 5u);
    Restore(2);
    EXPECT_EQ(History()->revision_index, 2u);
    // Set by hand so that the check below can show that recording a change clears it.
    editor->deleted_selection = true;
    HistoryEntry *entry = Edit(emitter, "delay_spawning", "777");
    EXPECT_EQ(Entries(), 4u);
    EXPECT_EQ(entry->revision, 3u);
    EXPECT_FALSE(editor->deleted_selection);
    // Redo at the end does nothing.
    editor->Redo();
    EXPECT_EQ(History()->revision_index, 3u);

    // Entry 0 stays even when no entry is marked current.
    for (HistoryEntry &e : History()->entries) e.is_current = 0;
    Edit(emitter, "delay_spawning", "5");
    EXPECT_EQ(Entries(), 2u);
    EXPECT_STREQ(History()->entries.data[0].description.data, "Sparks: Initial revision.###");
}

TEST_F(HistoryTest, UndoAndRedoStepOneRevisionAndStopAtTheEnds)
{
    const std::string before = Saved(effect);
    Edit(emitter, "delay_spawning", "100");
    Edit(ribbon, "loop_length", "4");
    const std::string after = Saved(effect);
    // The tree points at the emitter, yet Undo has to step the history of the effect that holds
    // it, including the ribbon's change.
    editor->tree_selection = emitter;
    // Both flags start at zero, so only the restore made by Undo can have set them.
    editor->gpu_graph_upload_flags[0] = editor->gpu_graph_upload_flags[1] = 0;
    editor->Undo();
    EXPECT_TRUE(editor->gpu_graph_upload_flags[0] && editor->gpu_graph_upload_flags[1]) << "restored graphs are uploaded again";
    editor->Undo();
    EXPECT_EQ(History()->revision_index, 0u);
    ExpectText(Saved(effect), before);
    // A restore changes what a save writes: a close must ask. A step past an end changes nothing.
    EXPECT_EQ(library->modified, 1);
    // Cleared after every step that should set it, so that the next check sees only what the
    // following call did. The Undo at revision 0 and the third Redo at revision 2 must leave it at
    // 0.
    library->modified = 0;
    editor->Undo();
    EXPECT_EQ(History()->revision_index, 0u);
    EXPECT_EQ(library->modified, 0);
    editor->Redo();
    editor->Redo();
    EXPECT_EQ(library->modified, 1);
    library->modified = 0;
    editor->Redo();
    EXPECT_EQ(History()->revision_index, 2u);
    ExpectText(Saved(effect), after);
    EXPECT_EQ(library->modified, 0);
}

TEST_F(HistoryTest, TheEffectThatReceivesTheEntryHasItsBakedDataMarkedStale)
{
    // The second effect was never selected here, so its first revision is taken by hand. The edit
    // then becomes its second entry, which the count of 2 checks.
    editor->RecordInitialRevision(second);
    // All the flags of the selected effect are kept, not just the one bit, so the comparison below
    // would notice any change made to the wrong effect.
    const uint32_t before = SpriteDataFlags(effect);
    gmr_effect_descriptor *puff = second->children.data[0];
    SetProperty(puff, "delay_spawning", "60");
    ASSERT_NE(editor->RecordItemPropertyChange(second, puff, "delay_spawning", "", ""), nullptr);
    EXPECT_EQ(StateOf(second)->entries.current_size, 2u);
    EXPECT_TRUE(SpriteDataFlags(second) & 4);
    EXPECT_EQ(SpriteDataFlags(effect), before) << "the selected effect was not changed";
    EXPECT_TRUE(library->animation_settings.data[second->animation_settings].animation_flags & 4);
}

TEST_F(HistoryTest, DeleteHistoryKeepsOnlyTheInitialRevision)
{
    // With a single entry the call has nothing to drop and must leave the initial revision in
    // place.
    editor->DeleteHistory(effect);
    EXPECT_EQ(Entries(), 1u) << "one entry: nothing to delete";
    Edit(emitter, "delay_spawning", "1");
    Edit(emitter, "delay_spawning", "2");
    editor->DeleteHistory(effect);
    ASSERT_EQ(Entries(), 1u);
    EXPECT_EQ(History()->revision_index, 0u);
    EXPECT_TRUE(History()->entries.data[0].is_current);

    // The entry left stands for the effect as it is: undoing the next change keeps the work the
    // deleted entries held, and going back to the entry changes nothing.
    const std::string kept = Saved(effect);
    // The value went 1, then 2, then the history was deleted and 3 recorded. Undo has to give 2
    // back, not the value from before the first edit, because the entry that was kept now stands
    // for the state at the deletion.
    Edit(emitter, "delay_spawning", "3");
    ASSERT_EQ(Entries(), 2u);
    editor->Undo();
    EXPECT_EQ(Saved(effect), kept);
    Restore(0);
    EXPECT_EQ(Saved(effect), kept);
    editor->Redo();
    EXPECT_NE(Saved(effect).find("delay_spawning=3"), std::string::npos);
}

TEST_F(HistoryTest, DeleteHistoryFreesItemsOnlyItsEntriesCouldBringBack)
{
    gmr_effect_descriptor *added = AddedThenRemovedEmitter();
    ASSERT_NE(added, nullptr);
    // Three children: the emitter, the ribbon and the removed item, which is only marked so far.
    // Deleting the history frees it and the count falls to 2, so `added` must not be read after
    // that.
    ASSERT_EQ(effect->children.current_size, 3u);
    editor->DeleteHistory(effect);
    EXPECT_EQ(effect->children.current_size, 2u) << "no entry can bring the removed item back";
    const std::string kept = Saved(effect);
    Restore(0);
    EXPECT_EQ(Saved(effect), kept);
}

TEST_F(HistoryTest, AnItemAddedLaterIsHiddenAtTheInitialRevisionAndShownByItsEntry)
{
    // The first child of the other effect is refused: a snapshot takes an item only below a parent
    // it already knows.
    EXPECT_FALSE(editor->AddItemToStateSnapshot(second->children.data[0], effect)) << "its parent is not in the snapshot";

    gmr_effect_descriptor *added = AddEmitter(effect, "Late");
    editor->EnsureItemStates(library);
    // The item joins the snapshot before its first entry is recorded. Going back to revision 0
    // then marks it removed instead of deleting it, so the same pointer is good for both checks
    // below.
    ASSERT_TRUE(editor->AddItemToStateSnapshot(added, effect));
    HistoryEntry *entry = editor->RecordItemPropertyChange(effect, added, "hidden", "added", "to effect");
    ASSERT_NE(entry, nullptr);
    Restore(0);
    EXPECT_TRUE(gmr_IsMarkedRemoved(added));
    Restore(1);
    EXPECT_FALSE(gmr_IsMarkedRemoved(added));
}

TEST_F(HistoryTest, ARemovedItemIsFreedOnlyWhenNoRemainingEntryNamesIt)
{
    gmr_effect_descriptor *added = AddedThenRemovedEmitter();
    ASSERT_NE(added, nullptr);
    ASSERT_EQ(Entries(), 3u);
    // Back to before the removal, then another change: the removal entry goes, but entry 1
    // still names the item, so it stays.
    Restore(1);
    // The entries are the initial one, "added" and "removed". From entry 1 a new change drops
    // "removed" and takes its place, and "added" keeps the item alive, so there are still three
    // children.
    Edit(emitter, "delay_spawning", "9");
    ASSERT_EQ(effect->children.current_size, 3u);
    // Back to before the item was added: it is marked removed and the entry naming it goes.
    Restore(0);
    ASSERT_TRUE(gmr_IsMarkedRemoved(added));
    // From entry 0 the new change drops everything after it, "added" included. No entry names the
    // item any more, so it is freed and its pointer is dead from here on.
    Edit(emitter, "delay_spawning", "8");
    EXPECT_EQ(effect->children.current_size, 2u) << "the item was freed with its last entry";
}

TEST_F(HistoryTest, RenamesHoldingCommasAndEqualsComeBackWhole)
{
    // Commas and equals signs are also what separates the parts of a change line, so these names
    // would come back cut if a replay split the value.
    const char *names[] = {"Fire, big", "a=b", "x,y=z,=", "plain"};
    for (const char *name : names) {
        Edit(emitter, "name", name);
        Restore(0);
        EXPECT_STREQ(emitter->name.data, "Spray");
        // Going to the last entry before the next round matters: from revision 0 the next name
        // would drop this one instead of following it.
        Restore(Entries() - 1);
        EXPECT_STREQ(emitter->name.data, name);
    }
}

TEST_F(HistoryTest, ReplaySkipsEmptyLinesAndUnknownGraphKeysClearNothing)
{
    gmr_graph *amount = EmitterGraph(emitter, gmr_graph_base_amount);
    const uint32_t nodes = amount->nodes.current_size;
    // A graph without nodes would still have none after being cleared, and the final count would
    // prove nothing.
    ASSERT_GT(nodes, 0u);
    HistoryEntry entry;
    editor->BeginGraphHistoryEntry(&entry, emitter);
    // The entry is filled by hand with lines no recorder writes: an empty line on either side of a
    // key that names no graph. The replay has to pass over all three without clearing the base
    // amount graph.
    entry.changes.appendf_line("%s", "");
    entry.changes.appendf_line("no_such_graph,0,1,0,0,0,0,0");
    entry.changes.appendf_line("%s", "");
    SetProperty(emitter, "delay_spawning", "3"); // so the entry is not dropped as unchanged
    ASSERT_NE(editor->AddHistoryEntry(effect, &entry, false), nullptr);
    Restore(1);
    EXPECT_EQ(amount->nodes.current_size, nodes);
}

TEST_F(HistoryTest, AGraphEditWithoutIndexRestoresExactlyTheRecordedNodes)
{
    gmr_graph *amount = EmitterGraph(emitter, gmr_graph_base_amount);
    const std::string before = Saved(effect);
    SetGraphByLines(emitter, amount, 5.0f, 7.0f);
    HistoryEntry entry;
    editor->BeginGraphHistoryEntry(&entry, emitter);
    // Only the node lines go into this entry, and no graph index is set. The replay has to tell
    // from the lines which graph to empty, then add the two nodes; nodes left over from revision 0
    // would show in the text.
    gmr_editor::LogGraphToEntry(&entry, amount);
    editor->AddHistoryEntry(effect, &entry, false);
    const std::string after = Saved(effect);
    Restore(0);
    ExpectText(Saved(effect), before);
    Restore(1);
    ExpectText(Saved(effect), after);
}

TEST_F(HistoryTest, GraphSettingsComeBackWithTheirRevision)
{
    gmr_graph *life = EmitterGraph(emitter, gmr_graph_base_life);
    // An ordinary edit comes first, so that revision 1 is a recorded entry that says nothing about
    // the amplitude. Going back to it must undo the setting all the same.
    Edit(emitter, "delay_spawning", "5");
    const float start = life->oscillator_amplitude;
    life->oscillator_amplitude = 2.5f;
    HistoryEntry *entry = editor->RecordGraphSettingsChange(emitter, life, "oscillator_amplitude", "amplitude", "");
    ASSERT_NE(entry, nullptr);
    // A setting is written as the graph's key, a comma, then name and value, unlike a node line,
    // which has only numbers after the key.
    EXPECT_STREQ(entry->changes.data, "base_life,oscillator_amplitude=2.500000\n");
    EXPECT_STREQ(entry->description.data, "Spray (particle emitter): Base Life: amplitude changed to 2.5.###");
    Restore(1);
    EXPECT_EQ(life->oscillator_amplitude, start);
    Restore(2);
    EXPECT_EQ(life->oscillator_amplitude, 2.5f);
}

TEST_F(HistoryTest, MovedItemsKeepTheirOrderAndUnlistedChildrenFollow)
{
    gmr_effect_descriptor *third = AddEmitter(effect, "Third");
    gmr_CompileEffectOvertimeGraphs(effect, 1);
    editor->EnsureItemStates(library);
    // The ribbon is left out on purpose. The listed children come first in the order given and the
    // unlisted one follows, which gives third, emitter, ribbon.
    gmr_effect_descriptor *list[] = {third, emitter};
    editor->ReorderChildren(effect, list, 2);
    ASSERT_EQ(effect->children.current_size, 3u);
    EXPECT_EQ(effect->children.data[0], third);
    EXPECT_EQ(effect->children.data[1], emitter);
    EXPECT_EQ(effect->children.data[2], ribbon);

    gmr_MoveEffectDown(third);
    HistoryEntry *moved = editor->RecordItemMoved(third);
    ASSERT_NE(moved, nullptr);
    // The entry holds the whole order of the children, not just the one that moved, so the replay
    // can put the list back without knowing where each child stood before.
    EXPECT_EQ(moved->child_order.current_size, 3u);
    const std::string after = Saved(effect);
    Restore(0);
    Restore(1);
    ExpectText(Saved(effect), after);
}

TEST_F(HistoryTest, HueShiftsTurnTheBaseColoursAndSkipExcludedItems)
{
    gmr_graph *red = ColourGraph(emitter, 0), *green = ColourGraph(emitter, 1), *blue = ColourGraph(emitter, 2);
    ASSERT_TRUE(red && green && blue);
    // Magenta (hue 300) turned by 90 is orange (hue 30); a channel above 1 counts as 1.
    scene::SetNodes(red, 2.0f, 2.0f);
    scene::SetNodes(green, 0.0f, 0.0f);
    scene::SetNodes(blue, 1.0f, 1.0f);
    gmr_graph *ribbon_red = ColourGraph(ribbon, 0);
    ASSERT_NE(ribbon_red, nullptr);
    scene::SetNodes(ribbon_red, 0.25f, 0.25f);
    // Set before the base colours are stored and the shift applied, so the ribbon's red must still
    // be 0.25 when the emitter's colours have turned.
    ribbon->state_flags |= gmr_state_exclude_from_global_hue;
    // The shifts are worked out from these stored colours and not from the graph's present ones.
    // That is why a later shift of 0 gives back the start instead of adding to the 90 before it.
    editor->StoreBaseColorGraphs(effect);

    editor->ApplyHueShift(effect, 90.0f, 1.0f);
    const gmr_vec4 rgb = {red->nodes[0].value, green->nodes[0].value, blue->nodes[0].value, 0.0f};
    const gmr_vec4 hsv = gmr_RGBToHSV(rgb);
    // 300 + 90 is 390, which wraps round to 30.
    EXPECT_NEAR(hsv.x, 30.0f, 0.01f);
    EXPECT_FLOAT_EQ(ribbon_red->nodes[0].value, 0.25f) << "excluded from the hue";
    EXPECT_FLOAT_EQ(StateOf(emitter)->hue_shift, 90.0f);

    // Hue 0, scale 1 gives back the base.
    editor->ApplyHueShift(effect, 0.0f, 1.0f);
    // Red comes back as 1 and not as the 2 it was set to, because a channel above 1 counts as 1 in
    // the shift.
    EXPECT_NEAR(red->nodes[0].value, 1.0f, 1e-5f);
    EXPECT_NEAR(green->nodes[0].value, 0.0f, 1e-5f);
    EXPECT_NEAR(blue->nodes[0].value, 1.0f, 1e-5f);
}

TEST_F(HistoryTest, UndoingAHueAdjustmentGivesBackTheColours)
{
    SetGraphByLines(emitter, ColourGraph(emitter, 0), 0.8f, 0.8f);
    SetGraphByLines(emitter, ColourGraph(emitter, 1), 0.2f, 0.4f);
    SetGraphByLines(emitter, ColourGraph(emitter, 2), 0.1f, 0.1f);
    // The colours become entry 1, so the revision before the hue entry holds them. They are stored
    // as the base only afterwards, and the shift starts from exactly what that entry records.
    ASSERT_NE(editor->RecordColorGraphsChange(emitter, "colours set", true), nullptr);
    editor->StoreBaseColorGraphs(effect);
    const std::string before = Saved(effect);
    editor->ApplyHueShift(effect, 120.0f, 1.0f);
    // The effect's own state gets the new hue here, apart from the graphs. The restores have to
    // handle both: at revision 1 the hue is 0 and the scale 1 again, along with the colours.
    History()->hue_shift = 120.0f;
    HistoryEntry *hue = editor->RecordHueAdjustment(effect, 120.0f, 1.0f);
    ASSERT_NE(hue, nullptr);
    EXPECT_STREQ(hue->description.data, "Sparks (effect): hue adjusted to 120.0.###");
    const std::string shifted = Saved(effect);
    EXPECT_NE(shifted, before);
    Restore(1);
    ExpectText(Saved(effect), before);
    EXPECT_FLOAT_EQ(History()->hue_shift, 0.0f);
    EXPECT_FLOAT_EQ(History()->hue_scale, 1.0f);
    Restore(2);
    ExpectText(Saved(effect), shifted);
}

TEST_F(HistoryTest, ARestoreOutsideTheEffectsHistoryDoesNothing)
{
    Edit(emitter, "delay_spawning", "42");
    // The stray entry has a valid revision number but does not lie in the effect's entries, so
    // going by the number alone would wrongly take the effect back to revision 0. The second call
    // passes a real entry with the wrong effect. After both, the value is still 42 at revision 1.
    HistoryEntry stray{};
    stray.revision = 0;
    editor->RestoreRevision(effect, &stray);
    editor->RestoreRevision(second, &History()->entries.data[0]);
    EXPECT_EQ(History()->revision_index, 1u);
    gmr_str256 value;
    EXPECT_STREQ(gmr_GetPropertyAsText(&value, emitter, "delay_spawning")->data, "42.000000");
}

// A graph row's change record: the graph's node lines go in as stored (radians), the description
// names the kind's change with angles in degrees, and a kind without a message keeps the lines.
TEST_F(HistoryTest, GraphEditsRecordTheGraphsLinesAndDescribeTheirKind)
{
    const float pi = 3.14159265f;
    // The first value goes into the graph itself, while the handle and the node flags go only into
    // the change record. The values differ from case to case on the same graph, so each case has
    // something new to record.
    struct Case {
        uint32_t graph_type, kind;
        float first_value; // the graph's first node value at recording
        float left_handle_value;
        uint32_t node_flags;
        uint8_t angle;
        const char *expected;
    } cases[] = {
        {gmr_graph_base_amount, 74, 12.0f, 0.0f, 0, 0,
         "Spray (particle emitter): Base Spawn Rate graph node changed to 0 ms, 12.00.###"},
        {gmr_graph_base_roll_spin, 74, pi, 0.0f, 0, 1,
         "Spray (particle emitter): Base Spin graph node changed to 0 ms, 180.0.###"},
        {gmr_graph_base_amount, 76, 13.0f, 0.0f, 0, 0,
         "Spray (particle emitter): Added node to Base Spawn Rate graph at 0 ms, 13.00.###"},
        {gmr_graph_base_roll_spin, 78, 1.0f, pi / 2.0f, 0, 1,
         "Spray (particle emitter): Base Spin graph left curve changed to 0 ms, 90.0.###"},
        {gmr_graph_base_amount, 101, 14.0f, 0.0f, gmr_node_curve, 0,
         "Spray (particle emitter): Base Spawn Rate graph node curve was toggled on.###"},
        {gmr_graph_base_amount, 101, 15.0f, 0.0f, 0, 0,
         "Spray (particle emitter): Base Spawn Rate graph node curve was toggled off.###"},
        {gmr_graph_base_amount, 103, 16.0f, 0.0f, 0, 0, "Spray (particle emitter): Base Spawn Rate graph was reset###"},
        {gmr_graph_base_amount, 122, 17.0f, 0.0f, 0, 0, "Spray (particle emitter): pasted nodes on Base Spawn Rate graph.###"},
        // A graph no row has shown goes by its key as words; a life graph's time is a share of the life.
        {gmr_graph_variation_amount, 74, 5.0f, 0.0f, 0, 0, "Spray (particle emitter): Variation Amount graph node changed to 0 ms, 5.###"},
        {gmr_graph_overtime_intensity, 74, 0.5f, 0.0f, 0, 0,
         "Spray (particle emitter): Intensity Overtime graph node changed to 0%, 0.50.###"},
        // A uniform-size toggle away from types 4, 30 and 60, and an unknown kind: lines, no message.
        {gmr_graph_base_amount, 104, 18.0f, 0.0f, 0, 0, "Spray (particle emitter): ###"},
        {gmr_graph_base_amount, 55, 19.0f, 0.0f, 0, 0, "Spray (particle emitter): ###"},
    };
    // What the rows note as they draw (the spin row shows its roll graph in degrees).
    editor->NoteShownProperty(emitter, nullptr, gmr_graph_base_amount, "Base Spawn Rate##base", "%.2f");
    editor->NoteShownProperty(emitter, nullptr, gmr_graph_base_roll_spin, "Base Spin##base", "%.1f");
    editor->NoteShownProperty(emitter, nullptr, gmr_graph_overtime_intensity, "Intensity Overtime##overtime", "%.2f");
    for (const Case &c : cases) {
        gmr_graph *graph = EmitterGraph(emitter, c.graph_type);
        ASSERT_NE(graph, nullptr) << c.expected;
        // SetGraphByLines names the graph by its type, so the type has to be written before the
        // call.
        graph->type = c.graph_type;
        SetGraphByLines(emitter, graph, c.first_value, 1.0f);
        gmr_editor::PropertyChange change{};
        change.graph_type = c.graph_type;
        change.kind = c.kind;
        change.node = graph->nodes[0];
        // Only the copy of the node in the change is altered. The wording follows this copy, the
        // recorded lines follow the graph, so a handle of pi / 2 reads as 90.0 in the description
        // without being in the graph.
        change.node.left_handle_value = c.left_handle_value;
        change.node.flags = c.node_flags;
        change.flag = c.angle;
        HistoryEntry *entry = editor->RecordGraphEdit(emitter, &change);
        ASSERT_NE(entry, nullptr) << c.expected;
        ExpectTextAndNumbers(entry->description.data, c.expected);
        EXPECT_EQ(entry->category, (uint32_t)gmr_editor::kHistoryGraph);
        EXPECT_EQ(entry->graph_type, c.graph_type);
        EXPECT_EQ(entry->item, emitter);
        EXPECT_EQ(gmr_GetAttributeGraph(emitter, (uint32_t)entry->graph_index), graph) << "the graph's place in its set";
        gmr_str64 key;
        gmr_GetGraphTypeName(&key, c.graph_type);
        char first_line[128];
        // The beginning expected of the first line: key, time 0 and the stored value. For the spin
        // graph that is 3.141593, although the description of the same entry says 180.0.
        snprintf(first_line, sizeof(first_line), "%s,0.000000,%f,", key.data, (double)c.first_value);
        EXPECT_EQ(std::string(entry->changes.data).rfind(first_line, 0), 0u) << "stored values, not degrees: " << entry->changes.data;
    }
    // Twelve cases and the initial revision make 13. The two cases without a message count too,
    // since their node lines are recorded all the same.
    EXPECT_EQ(Entries(), 1u + sizeof(cases) / sizeof(cases[0]));
}

TEST_F(HistoryTest, AUniformSizeToggleRecordsItsPropertyNotTheGraph)
{
    struct Case {
        gmr_effect_descriptor *item;
        uint32_t graph_type;
        const char *key;
    } cases[] = {
        {effect, 4, "global_uniform_size"},
        {emitter, 30, "base_uniform_size"},
        {emitter, 60, "lifetime_uniform_size"},
    };
    for (const Case &c : cases) {
        gmr_str256 value;
        gmr_GetPropertyAsText(&value, c.item, c.key);
        // Flips whatever the item holds now: a text that reads as 0 becomes "1", anything else
        // "0". The state thus changes in each case and an entry must follow.
        SetProperty(c.item, c.key, strtod(value.data, nullptr) != 0.0 ? "0" : "1");
        gmr_editor::PropertyChange change{};
        change.graph_type = c.graph_type;
        change.kind = gmr_editor::property_change_uniform_size;
        HistoryEntry *entry = editor->RecordGraphEdit(c.item, &change);
        ASSERT_NE(entry, nullptr) << c.key;
        EXPECT_EQ(entry->category, (uint32_t)gmr_editor::kHistoryProperty) << c.key;
        // The index -1 stands for no graph: the entry replays a property line, although the change
        // came in with a graph type.
        EXPECT_EQ(entry->graph_index, -1) << c.key;
        gmr_GetPropertyAsText(&value, c.item, c.key);
        EXPECT_EQ(std::string(entry->changes.data), std::string(c.key) + "=" + value.data + "\n");
        // The text is cut after "toggled o" so that it fits both "on" and "off", as the direction
        // depends on the value the item started with.
        EXPECT_NE(strstr(entry->description.data, "uniform size toggled o"), nullptr) << entry->description.data;
    }
}

TEST_F(HistoryTest, AGraphEditWithAnIndexRestoresThatGraphAlone)
{
    gmr_graph *amount = EmitterGraph(emitter, gmr_graph_base_amount);
    gmr_graph *transform = gmr_GetTransformGraph(effect, 0);
    ASSERT_TRUE(amount && transform);
    // The transform graphs carry their types from the start, as a new effect's do.
    for (uint32_t t = 0; t < 6; ++t) gmr_GetTransformGraph(effect, t)->type = gmr_graph_transform_roll + t;
    // The types were just written to the effect without being recorded, so the history starts
    // again to have them in entry 0.
    RestartHistory();
    const std::string before = Saved(effect);
    struct Case {
        gmr_effect_descriptor *item;
        gmr_graph *graph;
        uint32_t graph_type;
    } cases[] = {{emitter, amount, gmr_graph_base_amount}, {effect, transform, gmr_graph_transform_roll}};
    std::vector<std::string> after;
    for (const Case &c : cases) {
        // Three nodes where the initial revision had fewer: a replay must not keep any of them.
        gmr_FreeGraphNodes(c.graph);
        // The nodes lie at 0, 10 and 20 with the values 0.5, 1.5 and 2.5.
        for (int n = 0; n < 3; ++n) gmr_AddGraphNodeValues(c.graph, (float)n * 10.0f, (float)n + 0.5f, 0, 0, 0, 0, 0);
        gmr_CompileEffectOvertimeGraphs(effect, 1);
        gmr_editor::PropertyChange change{};
        change.graph_type = c.graph_type;
        change.kind = 76;
        HistoryEntry *entry = editor->RecordGraphEdit(c.item, &change);
        ASSERT_NE(entry, nullptr);
        // An index from 0 up tells the replay which graph the lines belong to, so it can empty
        // that one and leave the others alone.
        EXPECT_GE(entry->graph_index, 0);
        after.push_back(Saved(effect));
    }
    Restore(0);
    ExpectText(Saved(effect), before);
    // after[0] is the text at revision 1, hence r - 1. At revision 2 the text has to hold both the
    // emitter's graph and the effect's.
    for (uint32_t r = 1; r <= after.size(); ++r) {
        Restore(r);
        ExpectText(Saved(effect), after[r - 1]);
    }
    // A graph type the item has no graph of records nothing.
    gmr_editor::PropertyChange change{};
    change.graph_type = gmr_graph_transform_roll;
    change.kind = 74;
    // The ribbon has no transform graph, so the answer is null, and the count below stays at the
    // initial revision and the two edits.
    EXPECT_EQ(editor->RecordGraphEdit(ribbon, &change), nullptr);
    EXPECT_EQ(Entries(), 3u);
}

// Several keys in one entry, described by a value the caller formats: the rows' three-component
// drags, the gizmos' handles and the path handles.
TEST_F(HistoryTest, ValueChangeEntriesHoldTheirKeysAndDescribeTheFormattedValue)
{
    emitter->path_index = gmr_AddEmitterPath(library);
    emitter->second_path_index = gmr_AddEmitterPath(library);
    RestartHistory(); // the first revision holds both paths
    const std::string before = Saved(effect);
    gmr_emitter_path *paths[2] = {&library->paths[emitter->path_index], &library->paths[emitter->second_path_index]};
    struct Case {
        uint32_t path; // which of the emitter's paths gets the handle
        float x, y, z;
        const char *expected;
    } cases[] = {
        {0, 1.0f, 2.0f, 3.0f, "Spray (particle emitter): path handle changed to 1.00, 2.00, 3.00.###"},
        {1, 4.0f, -5.0f, 0.5f, "Spray (particle emitter): morph path handle changed to 4.00, -5.00, 0.50.###"},
    };
    std::vector<std::string> after;
    for (const Case &c : cases) {
        gmr_emitter_path *path = paths[c.path];
        path->path_handle_x = c.x;
        path->path_handle_y = c.y;
        path->path_handle_z = c.z;
        HistoryEntry *entry = editor->RecordPathHandleChange(emitter, path);
        ASSERT_NE(entry, nullptr) << c.expected;
        EXPECT_STREQ(entry->description.data, c.expected);
        // Both paths write the same three keys, so the lines cannot tell them apart. The selector,
        // 0 for the path and 1 for the morph path, is what sends a replay to the right one.
        EXPECT_EQ(entry->path_selector, c.path);
        EXPECT_EQ(entry->category, (uint32_t)gmr_editor::kHistoryProperty);
        char lines[160];
        snprintf(lines, sizeof(lines), "path_handle_x=%f\npath_handle_y=%f\npath_handle_z=%f\n", (double)c.x, (double)c.y,
                 (double)c.z);
        EXPECT_STREQ(entry->changes.data, lines) << "the lines read the handle's own path";
        after.push_back(Saved(effect));
    }
    // Replayed, each handle goes back to its own path.
    Restore(1);
    EXPECT_FLOAT_EQ(paths[0]->path_handle_y, 2.0f);
    EXPECT_FLOAT_EQ(paths[1]->path_handle_y, 0.0f);
    Restore(2);
    EXPECT_FLOAT_EQ(paths[1]->path_handle_y, -5.0f);
    EXPECT_FLOAT_EQ(paths[0]->path_handle_y, 2.0f);
    Restore(0);
    ExpectText(Saved(effect), before);

    // A path that is not the item's records nothing.
    gmr_emitter_path *stray = &library->paths[gmr_AddEmitterPath(library)];
    // This path lies in the library, but the emitter uses it neither as its first nor as its
    // second path, so there is no selector for it and no entry is made.
    EXPECT_EQ(editor->RecordPathHandleChange(emitter, stray), nullptr);
    EXPECT_EQ(Entries(), 3u);

    // The gizmos' recorder: the keys' lines, the caller's value text, at most 255 characters of it.
    emitter->emitter_handle_x = 0.25f;
    emitter->emitter_handle_z = -1.0f;
    static const char *const keys[] = {"emitter_handle_x", "emitter_handle_y", "emitter_handle_z"};
    // 300 digits are more than the value text can hold, so the description has to end after 255 of
    // them and still close with its full stop and "###".
    const std::string long_value(300, '7');
    gmr_editor::test_seams.record_value_change_entry(*editor, emitter, keys, 3, "emitter offset", long_value.c_str());
    ASSERT_EQ(Entries(), 2u) << "after entry 0, the new entry drops the redo tail";
    const HistoryEntry &gizmo = History()->entries.data[1];
    // All three keys are written, including the y that was not touched, so a replay sets the whole
    // offset.
    EXPECT_STREQ(gizmo.changes.data, "emitter_handle_x=0.250000\nemitter_handle_y=0.000000\nemitter_handle_z=-1.000000\n");
    EXPECT_EQ(std::string(gizmo.description.data),
              "Spray (particle emitter): emitter offset changed to " + long_value.substr(0, 255) + ".###");
}

// Leaving path editing records the path's nodes once for each stretch of path undo steps.
TEST_F(HistoryTest, PendingPathEditsAreRecordedOncePerUndoPosition)
{
    emitter->path_index = gmr_AddEmitterPath(library);
    RestartHistory();
    gmr_emitter_path *path = &library->paths[emitter->path_index];
    path->points.push_back(gmr_vec3{1.0f, 2.0f, 3.0f});
    path->points.push_back(gmr_vec3{4.0f, 5.0f, 6.0f});
    gmr_BuildPath(path);
    ASSERT_TRUE(editor->SelectEffect(effect));
    editor->SelectEffectItem(emitter, effect);
    // The recorder looks at the selected emitter's state, so the effect, the item and the edit
    // state are all pointed at it first.
    editor->selected_edit_state = StateOf(emitter);
    // On path 0 the position last recorded starts at -1. Position 0 differs from it and is
    // recorded, the same position again is not, and position 2 is recorded once more.
    struct Case {
        int32_t path;
        uint32_t position;
        uint32_t added;
    } cases[] = {
        {1, 3, 0}, // the emitter has no second path
        {0, 0, 1}, // position 0 was never recorded (-1)
        {0, 0, 0}, // nothing since
        {0, 2, 1},
        {2, 5, 0}, // not a path number
    };
    for (const Case &c : cases) {
        const uint32_t before = Entries();
        // The positions are kept for paths 0 and 1 only. The last case passes 2, which must not be
        // used as an index here, and only the recorder gets to see it.
        if (c.path == 0 || c.path == 1) editor->selected_edit_state->path_undo_position[c.path] = c.position;
        editor->RecordPendingPathEdits(c.path);
        ASSERT_EQ(Entries() - before, c.added) << "path " << c.path << " at " << c.position;
        if (!c.added) continue;
        const HistoryEntry &entry = History()->entries.data[Entries() - 1];
        EXPECT_EQ(entry.category, (uint32_t)gmr_editor::kHistoryPath);
        EXPECT_STREQ(entry.description.data, "Spray (particle emitter): Recorded all path changes.##");
        EXPECT_EQ(entry.path_nodes.current_size, path->points.current_size) << "the control points as they are";
        EXPECT_EQ(StateOf(emitter)->path_undo_recorded[0], (int32_t)c.position);
        path->points.data[0].x += 1.0f; // the next recording has a change to record
    }
}

// A bake records on the preview stage from its own thread, reading the effect as it goes: a change
// recorded meanwhile waits for the recording's end before it snapshots, hashes or frees anything.
TEST_F(HistoryTest, AChangeRecordedDuringABakeWaitsForTheRecording)
{
    gmr_stage *stage = editor->preview_stage;
    ASSERT_NE(stage, nullptr);
    gmr_sprite_data_settings *settings = &library->sprite_data_settings.data[effect->sprite_data_settings];
    // A long recording gives this thread time to make its change while the other still holds the
    // stage.
    settings->sprite_data_frames = 240;
    std::atomic<bool> done{false};
    // The thread works on this test's locals by reference, so it has to be joined before they go
    // out of scope, also on the way to the skip below.
    std::thread bake([&] {
        gmr_RecordSpriteData(effect, settings, nullptr, stage, 60.0f, gmr_vec3{0, 0, 5});
        done = true;
    });
    while (!gmr_IsStageHeld(stage) && !done.load()) std::this_thread::yield();
    // Read before the change is made. If the recording had ended by now, the change had nothing to
    // wait for, and the test is skipped rather than counted as passed.
    const bool seen_held = !done.load();
    editor->RecordPropertyChange(emitter, "delay_spawning", "", "", -1);
    // Asked before the join: afterwards the recording is over in any case and the answer would say
    // nothing about the wait.
    const bool held_after = gmr_IsStageHeld(stage);
    bake.join();
    if (!seen_held) GTEST_SKIP() << "the recording ended before the change was made";
    EXPECT_FALSE(held_after) << "the change went ahead while the recording held the stage";
}

TEST_F(HistoryTest, CopyRecordingAddsOneEntryOrNone)
{
    editor->BeginCopyRecording(emitter);
    // Nothing was logged between the beginning and the commit, so the commit has no state to
    // record and the history keeps its one entry.
    editor->CommitCopyRecording(emitter, "properties copied from %s", "Nothing");
    EXPECT_EQ(Entries(), 1u) << "an empty copy adds no entry";

    editor->BeginCopyRecording(emitter);
    SetProperty(emitter, "delay_spawning", "12");
    editor->LogCopiedProperty(emitter, "delay_spawning");
    // The graph is logged as it is, without a change. A property and a graph together still make
    // one entry, added by the commit, which also ends the recording.
    editor->LogCopiedGraph(emitter, EmitterGraph(emitter, gmr_graph_base_amount));
    editor->CommitCopyRecording(emitter, "properties copied from %s", "Smoke");
    ASSERT_EQ(Entries(), 2u);
    const HistoryEntry &entry = History()->entries.data[1];
    EXPECT_EQ(entry.category, (uint32_t)gmr_editor::kHistoryCopied);
    EXPECT_STREQ(entry.description.data, "Spray (particle emitter): properties copied from Smoke.###");
    EXPECT_FALSE(editor->copy_recording);
}

TEST_F(HistoryTest, PasteNeedsTwoValidItemsAndRecordsWhatChanged)
{
    // Without a source the paste has to stop before it touches anything or records an entry.
    editor->paste_source_item = nullptr;
    editor->PasteEmitterProperties();
    EXPECT_EQ(Entries(), 1u);

    gmr_effect_descriptor *other = AddEmitter(effect, "Other");
    editor->EnsureItemStates(library);
    SetProperty(other, "layer", "3");
    editor->paste_source_item = other;
    editor->tree_selection = emitter;
    editor->PasteEmitterProperties();
    ASSERT_EQ(Entries(), 2u);
    const HistoryEntry &entry = History()->entries.data[1];
    // Unlike other descriptions this one does not begin with the target's name and type.
    EXPECT_STREQ(entry.description.data, "properties pasted from Other.###");
    EXPECT_NE(std::string(entry.changes.data).find("layer=3"), std::string::npos);
    EXPECT_TRUE(entry.relink_shape);
}

// The paste copies whole records, so the entry must give back everything it changed, named key
// or not: the target's text at the paste's revision is what the paste made, at the one before
// what it had. Restoring the paste twice must not add its forces twice.
TEST_F(HistoryTest, UndoAndRedoOfAPasteGiveBackExactlyBothStates)
{
    // All the sources belong to the other effect, so setting them up leaves the saved text of the
    // tested effect alone.
    gmr_effect_descriptor *puff = second->children.data[0];
    gmr_effect_descriptor *bare = AddEmitter(second, "Bare");
    gmr_effect_descriptor *band = AddEmitter(second, "Band", gmr_descriptor_ribbon_emitter);
    editor->EnsureItemStates(library);
    // The target's own forces, which a paste from an emitter with other forces or none replaces.
    gmr_AddEmitterForce(emitter, gmr_force_wind)->strength = 3.0f;
    gmr_emitter_force *attract = gmr_AddEmitterForce(puff, gmr_force_attract);
    attract->strength = 7.5f;
    attract->radius = 2.0f;
    gmr_AddEmitterForce(puff, gmr_force_noise)->algorithm = 2;
    // Gives the force's first graph a value of its own, so that the paste has to carry the graph
    // along and not only the force's fields. The guards pass over a force without graphs or nodes.
    if (gmr_graph_set *set = gmr_GetGraphSet(library, attract->graph_set))
        if (set->graphs.current_size && set->graphs.data[0].nodes.current_size) set->graphs.data[0].nodes[0].value = 0.25f;
    struct Setting {
        const char *key, *value;
    };
    const std::vector<Setting> particle = {{"layer", "2"},          {"base_noise_step_x", "0.5"},
                                           {"base_noise_step_z", "4"}, {"noise_offset_variation", "1.5"},
                                           {"noise_algorithm", "1"},   {"drag_half_life", "9"},
                                           {"spawn_impulse", "6"},     {"noise_speed_bias", "0.75"},
                                           {"loop_length", "1200"},    {"paired_emitter_hash", "77"}};
    const std::vector<Setting> ribbons = {{"ribbon_fixed_angle_normal_y", "1"}, {"ribbon_noise_frequency", "3"},
                                          {"ribbon_lag_time", "40"},           {"ribbon_noise_octaves", "3"},
                                          {"base_noise_step_y", "2"},          {"paired_emitter_hash", "91"}};
    struct Case {
        const char *what;
        gmr_effect_descriptor *target, *source;
        const std::vector<Setting> *settings;
    } cases[] = {
        {"named keys, unnamed keys and other forces", emitter, puff, &particle},
        {"a source without forces", emitter, bare, nullptr},
        {"ribbon noise and lag", ribbon, band, &ribbons},
    };
    for (const Case &c : cases) {
        // A case without settings leaves its source as it was created, which is the point of the
        // emitter that has no forces.
        if (c.settings)
            for (const Setting &setting : *c.settings) SetProperty(c.source, setting.key, setting.value);
        // Each case gets a fresh history, so its start is revision 0 and its paste revision 1. The
        // emitter still has the forces from the first case when the second begins, so pasting from
        // a source without any has something to remove.
        RestartHistory();
        const std::string before = Saved(effect);
        editor->paste_source_item = c.source;
        editor->tree_selection = c.target;
        editor->PasteEmitterProperties();
        editor->tree_selection = effect;
        ASSERT_EQ(Entries(), 2u) << c.what;
        const std::string pasted = Saved(effect);
        // If the paste changed nothing, the rounds below would compare equal texts and pass for
        // the wrong reason.
        ASSERT_NE(pasted, before) << c.what;
        // Each round goes to 0, to 1 and to 1 again. The repeated step would show forces added
        // twice, and the second round would show anything the first way back left behind.
        for (int round = 0; round < 2; ++round) {
            Restore(0);
            ExpectText(Saved(effect), before);
            Restore(1);
            ExpectText(Saved(effect), pasted);
            Restore(1);
            ExpectText(Saved(effect), pasted);
        }
        Restore(1);
    }
}

TEST_F(HistoryTest, UniqueNamesSkipRemovedSiblingsAndKeepFreeNamesWhole)
{
    gmr_effect_descriptor *flame = AddEmitter(effect, "Flame");
    AddEmitter(effect, "Flame.1");
    // A name of 60 characters is free and just as long as it may be seen to fit, so it has to come
    // back uncut instead of being shortened for a number it does not need.
    const std::string long_free(60, 'q');
    struct Case {
        const char *source, *expected;
    } cases[] = {{"Flame", "Flame.2"}, {"Flame.7", "Flame.2"}, {"Spray", "Spray.1"}, {"Fresh", "Fresh"},
                 {long_free.c_str(), long_free.c_str()}};
    // "Flame.7" loses its number first, then Flame and Flame.1 are found taken, which gives
    // Flame.2. "Spray" is taken once and becomes Spray.1, and a free name is returned unchanged.
    for (const Case &c : cases) {
        gmr_str64 source(c.source), out;
        EXPECT_STREQ(gmr_editor::MakeUniqueItemName(&out, &effect->children, &source)->data, c.expected) << c.source;
    }
    // Only the plain name becomes free, as its holder no longer counts. Flame.1 is still there but
    // does not matter, since no number is needed.
    gmr_MarkRemoved(flame);
    gmr_str64 source("Flame"), out;
    EXPECT_STREQ(gmr_editor::MakeUniqueItemName(&out, &effect->children, &source)->data, "Flame");
}

TEST_F(HistoryTest, SoloPlayMarksAncestorsAndTheWholeSubtree)
{
    gmr_effect_descriptor *sub = AddEmitter(emitter, "Sub");
    editor->EnsureItemStates(library);
    // The flag is taken from all three levels first, so that each check shows what the marking
    // itself set.
    effect->state_flags &= ~gmr_state_enabled;
    emitter->state_flags &= ~gmr_state_enabled;
    sub->state_flags &= ~gmr_state_enabled;
    editor->MarkAncestorsForSoloPlay(sub);
    EXPECT_TRUE(effect->state_flags & gmr_state_enabled);
    EXPECT_TRUE(emitter->state_flags & gmr_state_enabled);
    EXPECT_FALSE(sub->state_flags & gmr_state_enabled) << "not the item itself";
    // Starting at the emitter, the marking goes downwards and reaches the child that the marking
    // of the ancestors left out.
    gmr_editor::MarkSubtreeForSoloPlay(editor.get(), emitter);
    EXPECT_TRUE(sub->state_flags & gmr_state_enabled);
}

// A seeded run of edits of every kind, recorded as the rows and operations record them; undone
// one revision at a time the effect's saved text returns to its start byte for byte, and redone
// it returns to its end.
TEST_F(HistoryTest, ALongRandomRunUndoesAndRedoesToTheSameText)
{
    // Recording a change sets this bit in both sets of flags. Setting it beforehand keeps it equal
    // at the first and the last revision, as undoing is not expected to clear it.
    library->sprite_data_settings.data[effect->sprite_data_settings].sprite_data_flags |= 4;
    library->animation_settings.data[effect->animation_settings].animation_flags |= 4;
    gmr_AddEmitterForce(emitter, 0);
    emitter->path_index = gmr_AddEmitterPath(library);
    gmr_emitter_path *path = &library->paths[emitter->path_index];
    RestartHistory(); // so that the first revision holds the force and the path
    gmr_effect_descriptor *paste_source = second->children.data[0];
    const std::string before = Saved(effect);
    // The seed is fixed and the generator's sequence is laid down by the standard. The numbers are
    // cut down with a remainder and not with the library's distributions, whose results may differ
    // between implementations.
    std::mt19937 random(4321);
    // Gives 0 to n - 1, so it can be used directly as an index into the arrays below. The numbers
    // of the next helper run from 1 to 900.
    auto pick = [&random](uint32_t n) { return (uint32_t)(random() % n); };
    auto number = [&random]() { return std::to_string((int)(random() % 900) + 1); };
    gmr_effect_descriptor *emitters[] = {emitter, ribbon};
    const char *float_keys[] = {"delay_spawning", "loop_length", "emitter_handle_x", "angle_offset", "image_frame_rate"};
    const char *bool_keys[] = {"image_animate", "image_play_once", "fill_area"};
    const char *names[] = {"Fire, big", "a=b", "Spark", "x,y=z", "Glow"};
    uint32_t recorded = 0;
    // Goes on until 520 steps have added an entry. Some steps change nothing, such as a flag set
    // to the value it has, so the limit of 5000 ends the loop if too few are recorded.
    for (int step = 0; recorded < 520 && step < 5000; ++step) {
        const uint32_t before_count = Entries();
        gmr_effect_descriptor *item = emitters[pick(2)];
        switch (pick(13)) {
        case 0: Edit(item, float_keys[pick(5)], number()); break;
        case 1: Edit(item, bool_keys[pick(3)], pick(2) ? "1" : "0"); break;
        // Two times out of three the item is renamed, otherwise the effect itself.
        case 2: Edit(pick(3) ? item : effect, "name", names[pick(5)]); break;
        case 3: {
            gmr_graph *graph = EmitterGraph(item, gmr_graph_base_width);
            SetGraphByLines(item, graph, (float)pick(50), (float)pick(50));
            HistoryEntry entry;
            editor->BeginGraphHistoryEntry(&entry, item);
            gmr_editor::LogGraphToEntry(&entry, graph);
            editor->AddHistoryEntry(effect, &entry, false);
            break;
        }
        case 4: {
            gmr_graph *graph = EmitterGraph(item, gmr_graph_base_life);
            graph->oscillator_amplitude = (float)pick(8);
            editor->RecordGraphSettingsChange(item, graph, "oscillator_amplitude", "", "");
            break;
        }
        case 5:
            if (pick(2)) gmr_MoveEffectDown(emitter); else gmr_MoveEffectUp(emitter);
            editor->RecordItemMoved(emitter);
            break;
        case 6: {
            // The hue is a whole number from 0 to 359. The graphs, the effect's state and the
            // entry all get the same one, so a replay ends with the three in agreement.
            const float hue = (float)pick(360);
            editor->ApplyHueShift(effect, hue, 1.0f);
            History()->hue_shift = hue;
            editor->RecordHueAdjustment(effect, hue, 1.0f);
            break;
        }
        case 7: {
            gmr_emitter_motion_properties *motion = gmr_GetEmitterMotionProperties(emitter);
            motion->forces[0].strength = (float)pick(100);
            editor->RecordForcesChange(emitter, "force strength changed.", false);
            break;
        }
        case 8: // the path's nodes, as leaving path editing records them
            path->points.current_size = 0;
            // The number of points, 2 to 5, is drawn once at the start of the loop. Drawing it in
            // the condition would give a new limit on every pass.
            for (uint32_t n = 0, count = 2 + pick(4); n < count; ++n)
                path->points.push_back(gmr_vec3{(float)pick(20), (float)pick(20), (float)pick(20)});
            // The path is built from its points, so it has to be built again after they change and
            // before it is recorded.
            gmr_BuildPath(path);
            editor->RecordPathNodesChange(emitter, path);
            break;
        case 9: // the path's handle, as the path gizmo records it
            path->path_handle_x = (float)pick(30);
            editor->RecordPathHandleChange(emitter, path);
            break;
        case 10: { // a graph row's first node
            gmr_graph *graph = EmitterGraph(emitter, gmr_graph_base_height);
            SetGraphByLines(emitter, graph, (float)pick(40), (float)pick(40));
            gmr_editor::PropertyChange change{};
            change.graph_type = gmr_graph_base_height;
            change.kind = gmr_editor::property_change_first_node;
            change.node = graph->nodes[0];
            editor->RecordGraphEdit(emitter, &change);
            break;
        }
        case 11: { // a property and a graph dropped onto the emitter
            editor->BeginCopyRecording(emitter);
            SetProperty(emitter, "image_frame_rate", number());
            editor->LogCopiedProperty(emitter, "image_frame_rate");
            gmr_graph *graph = EmitterGraph(emitter, gmr_graph_base_velocity);
            SetGraphByLines(emitter, graph, (float)pick(9), (float)pick(9));
            editor->LogCopiedGraph(emitter, graph);
            editor->CommitCopyRecording(emitter, "properties copied from %s", "Elsewhere");
            break;
        }
        case 12: // Paste Properties from another effect's emitter that differs in a named key, a
                 // key the paste does not name and its forces
            gmr_CopyEmitterProperties(library, gmr_GetEmitterMotionProperties(emitter),
                                      gmr_GetEmitterMotionProperties(paste_source));
            *gmr_GetEmitterProperties(paste_source) = *gmr_GetEmitterProperties(emitter);
            // The length lies in the item itself and not in the two records copied above, so it is
            // brought over separately. The source then differs from the target only by what the
            // next lines change.
            paste_source->loop_length = emitter->loop_length;
            SetProperty(paste_source, "layer", std::to_string(pick(4)));
            SetProperty(paste_source, "base_noise_step_x", number());
            if (pick(2))
                gmr_RemoveEmitterForce(paste_source, 0);
            else
                gmr_AddEmitterForce(paste_source, gmr_force_vortex);
            editor->paste_source_item = paste_source;
            editor->tree_selection = emitter;
            editor->PasteEmitterProperties();
            // The paste takes its target from the tree selection; the effect is selected again so
            // that the next step starts as the others do.
            editor->tree_selection = effect;
            break;
        }
        recorded += Entries() > before_count ? 1 : 0;
    }
    ASSERT_GE(Entries(), 500u);
    bool category_seen[8] = {};
    // A category outside the eight is counted as 0, which keeps the write inside the array.
    for (const HistoryEntry &entry : History()->entries) category_seen[entry.category < 8 ? entry.category : 0] = true;
    // Every category has to turn up in the run, otherwise the walk back and forth would leave a
    // kind of replay untried.
    for (uint32_t category = 0; category < 8; ++category) EXPECT_TRUE(category_seen[category]) << "category " << category;
    const std::string after = Saved(effect);
    const uint32_t last = Entries() - 1;
    // The last revision is already the current one, so the walk starts one below it. The count is
    // tested before it is lowered, so the loop handles revision 0 and ends without an unsigned
    // value wrapping inside it.
    for (uint32_t r = last; r-- > 0;) Restore(r);
    ExpectText(Saved(effect), before);
    for (uint32_t r = 1; r <= last; ++r) Restore(r);
    ExpectText(Saved(effect), after);
}

} // namespace

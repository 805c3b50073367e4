// The library panel drawn headless over a small library: the name filter's rules, the rows as
// drawn against the list the shell rebuilds, forced closes, clicks, renames and the thumbnail's
// frame; and the History window's buttons over an effect with a few revisions.

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "editor/ui/imgui_adapter.h"
#include "editor/ui/item_registry.h"
#include "editor/library/library_panel.h"
#include "selection_fixture.h"
#include "editor_icons.h"

using gmr_editor::HistoryEntry;
using gmr_editor::ItemEditorState;
using gmr_editor::RenameField;

namespace {

class LibraryPanelTest : public SelectionTest
{
protected:
    void SetUp() override
    {
        SelectionTest::SetUp();
        gmr_editor::EnableItemRegistry(true);
        editor->UpdateLibraryTabTitle();
        // Without panes each window is a plain one, placed by Frame.
        editor->layout.nodes.clear();
    }
    void TearDown() override
    {
        gmr_editor::EnableItemRegistry(false);
        if (gmr_editor::IsLiveItem(editor->scratch_effect)) gmr_FreeEffectDescriptor(editor->scratch_effect);
        editor->scratch_effect = nullptr;
        SelectionTest::TearDown();
    }

    void Frame(void (*draw)(gmr_editor::Editor &), ImVec2 mouse = ImVec2(-FLT_MAX, -FLT_MAX), bool down = false)
    {
        ImGuiIO &io = ImGui::GetIO();
        io.MousePos = mouse;
        io.MouseDown[0] = down;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
        ImGui::SetNextWindowSize(ImVec2(640.0f, 700.0f));
        draw(*editor);
        ImGui::EndFrame();
    }
    static void Panel(gmr_editor::Editor &e) { e.DrawLibraryPanel(); }
    static void History(gmr_editor::Editor &e) { e.DrawHistoryWindow(); }
    void PanelFrames(int count)
    {
        for (int i = 0; i < count; ++i) Frame(Panel);
    }
    // Moves onto the noted item, presses and releases the left button over three frames.
    bool Click(void (*draw)(gmr_editor::Editor &), const std::string &label)
    {
        ImVec2 min, max;
        if (!gmr_editor::FindItemRect(label.c_str(), &min, &max)) return false;
        const ImVec2 at((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f);
        Frame(draw, at);
        Frame(draw, at, true);
        Frame(draw, at);
        return true;
    }
    static std::string EffectLabel(const gmr_effect_descriptor *item)
    {
        return std::string(item->name.data) + "###effect" + std::to_string(item->uid);
    }
    static std::string EmitterLabel(const gmr_effect_descriptor *item)
    {
        char label[128];
        snprintf(label, sizeof(label), "         %s##%u", item->name.data, item->uid);
        return label;
    }
    gmr_effect_descriptor *Named(const char *name)
    {
        for (gmr_effect_descriptor *item : {effect, emitter, ribbon, second, folder, inner})
            if (strcmp(item->name.data, name) == 0) return item;
        for (gmr_effect_descriptor *top : {second, inner})
            for (gmr_effect_descriptor *child : top->children)
                if (strcmp(child->name.data, name) == 0) return child;
        return nullptr;
    }
    bool Listed(const gmr_effect_descriptor *item)
    {
        for (gmr_effect_descriptor *row : editor->library_rows)
            if (row == item) return true;
        return false;
    }
    std::vector<std::string> RowNames()
    {
        std::vector<std::string> names;
        for (gmr_effect_descriptor *item : editor->library_rows) names.push_back(item->name.data);
        return names;
    }
    // Opens exactly the named nodes (the others close) on the next frame drawn.
    void OpenOnly(std::initializer_list<const char *> open)
    {
        for (const char *name : {"Sparks", "Smoke", "Folder", "Inner"}) {
            ItemEditorState *state = StateOf(Named(name));
            state->tree_force_open = false;
            state->tree_force_closed = true;
            state->tree_quiet_close = true;
            for (const char *wanted : open)
                if (strcmp(wanted, name) == 0) {
                    state->tree_force_closed = false;
                    state->tree_force_open = true;
                }
        }
    }
    void Filter(const char *text)
    {
        snprintf(editor->library_filter, sizeof(editor->library_filter), "%s", text);
        editor->ApplyLibraryFilter();
        PanelFrames(1);
    }
    // A loop-length change recorded in the selected effect's history.
    void EditLoopLength(float value)
    {
        effect->loop_length = value;
        editor->RecordPropertyChange(effect, "loop_length", "", "", -1);
    }
    uint32_t Revision() { return StateOf(effect)->revision_index; }
    HistoryEntry &Entry(uint32_t index) { return StateOf(effect)->entries.data[index]; }
};

TEST(FindInNameNoCase, GivesTheFirstPlaceOfTheFilterWhateverTheCase)
{
    struct Case {
        const char *name, *filter;
        int32_t want;
    } cases[] = {
        {"Fireball", "fir", 0},  {"Big Fire", "FIRE", 4}, {"Fireball", "", 0},      {"abc", "abcd", -1},
        {"Smoke", "fir", -1},    {"aaab", "aab", 1},      {"", "a", -1},            {"SPARKS", "arks", 2},
        {"x", nullptr, 0},
    };
    for (const Case &c : cases) {
        gmr_str64 name(c.name);
        EXPECT_EQ(gmr_editor::FindInNameNoCase(name, c.filter), c.want) << c.name << " / " << (c.filter ? c.filter : "null");
    }
}

TEST(ThumbnailFrame, FollowsTheImagesAnimationFlags)
{
    const uint32_t animate = gmr_state_image_animate, reverse = gmr_state_image_reverse_animation,
                   random = gmr_state_image_random_start_frame;
    struct Case {
        uint32_t flags;
        float rate, start;
        uint32_t frames, ticks, want;
    } cases[] = {
        {animate, 60.0f, 0.0f, 16, 35, 35 % 16},            // one frame a tick at 60 frames a second
        {animate | reverse, 60.0f, 0.0f, 16, 35, 15 - 35 % 16},
        {animate, 30.0f, 0.0f, 16, 35, 17 % 16},             // half speed: 17.5 frames in
        {animate, -5.0f, 0.0f, 16, 35, 0},                   // a negative rate stands still
        {random, 60.0f, 0.0f, 8, 95, 9 % 8},                 // a new frame every ten ticks
        {0, 60.0f, 3.0f, 8, 95, 3},                          // the start frame
        {0, 60.0f, 40.0f, 8, 95, 7},                         // past the image: its last frame
        {0, 60.0f, -2.0f, 8, 95, 0},
        {animate | reverse, 60.0f, 5.0f, 1, 35, 0},          // one frame only
        {random, 60.0f, 5.0f, 1, 95, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(gmr_editor::ThumbnailFrame(c.flags, c.rate, c.start, c.frames, c.ticks), c.want)
            << "flags " << c.flags << " rate " << c.rate << " start " << c.start << " frames " << c.frames;
}

TEST_F(LibraryPanelTest, NewRowsShowClosedAndSelectNothingThenALoudCloseSelects)
{
    PanelFrames(2);
    EXPECT_EQ(RowNames(), (std::vector<std::string>{"Sparks", "Smoke", "Folder"}));
    EXPECT_EQ(editor->tree_selection, nullptr) << "the close every new state starts with is quiet";
    StateOf(second)->tree_force_closed = true; // as the left arrow asks
    PanelFrames(1);
    EXPECT_EQ(editor->tree_selection, second);
    EXPECT_EQ(editor->selected_effect, second);
    EXPECT_EQ(editor->tree_cursor, 1);
}

TEST_F(LibraryPanelTest, TheShellsRowListIsTheDrawnOneForEveryOpenState)
{
    PanelFrames(1);
    struct Case {
        std::initializer_list<const char *> open;
        std::vector<std::string> rows;
    } cases[] = {
        {{}, {"Sparks", "Smoke", "Folder"}},
        {{"Sparks"}, {"Sparks", "Spray", "Trail", "Smoke", "Folder"}},
        {{"Folder"}, {"Sparks", "Smoke", "Folder", "Inner"}},
        {{"Inner"}, {"Sparks", "Smoke", "Folder"}}, // under a closed folder
        {{"Folder", "Inner", "Smoke"}, {"Sparks", "Smoke", "Puff", "Folder", "Inner", "Glow"}},
    };
    for (const Case &c : cases) {
        OpenOnly(c.open);
        PanelFrames(1);
        EXPECT_EQ(RowNames(), c.rows) << "drawn, case " << (&c - cases);
        editor->library_rows.resize(0);
        editor->BuildVisibleTreeList();
        EXPECT_EQ(RowNames(), c.rows) << "rebuilt, case " << (&c - cases);
    }
    // A removed item is neither drawn nor listed.
    gmr_MarkRemoved(ribbon);
    OpenOnly({"Sparks"});
    PanelFrames(1);
    EXPECT_EQ(RowNames(), (std::vector<std::string>{"Sparks", "Spray", "Smoke", "Folder"}));
    editor->BuildVisibleTreeList();
    EXPECT_EQ(RowNames(), (std::vector<std::string>{"Sparks", "Spray", "Smoke", "Folder"}));
}

TEST_F(LibraryPanelTest, TheFilterHidesEffectsByNameOpensMatchingFoldersAndNeverHidesEmitters)
{
    PanelFrames(1);
    OpenOnly({"Sparks", "Smoke", "Inner"}); // the folder stays closed: a match opens it
    PanelFrames(1);
    const std::vector<std::string> all{"Sparks", "Spray", "Trail", "Smoke", "Puff", "Folder"};
    struct Case {
        const char *text;
        std::vector<std::string> rows;
    } cases[] = {
        {"sp", all},                                      // two characters filter nothing
        {"spa", {"Sparks", "Spray", "Trail"}},            // emitters of a shown effect stay
        {"SMO", {"Smoke", "Puff"}},
        {"inn", {"Folder", "Inner", "Glow"}},             // the folder opens for its match
        {"spray", {}},                                    // emitter names are not matched
        {"zz", {"Sparks", "Spray", "Trail", "Smoke", "Puff", "Folder", "Inner", "Glow"}},
    };
    for (const Case &c : cases) {
        Filter(c.text);
        EXPECT_EQ(RowNames(), c.rows) << "filter \"" << c.text << "\"";
    }
    // The clear button empties the text and shows everything.
    Filter("smo");
    ASSERT_TRUE(Click(Panel, gmr_editor::kIconClear));
    EXPECT_STREQ(editor->library_filter, "");
    EXPECT_EQ(RowNames().size(), 8u);
}

TEST_F(LibraryPanelTest, ClicksSelectTheirRowsKindAndFillItsRenameField)
{
    PanelFrames(1);
    OpenOnly({"Sparks", "Folder"});
    PanelFrames(2);
    ASSERT_TRUE(Click(Panel, EmitterLabel(emitter)));
    EXPECT_EQ(editor->tree_selection, emitter);
    EXPECT_EQ(editor->selected_effect, effect);
    EXPECT_EQ(editor->selected_emitter, emitter);
    EXPECT_EQ(editor->tree_cursor, 1);
    EXPECT_STREQ(editor->emitter_rename.text.data, "Spray");
    EXPECT_EQ(editor->emitter_rename.text.size, 6u);

    // The effect of the selected emitter: the whole effect again.
    ASSERT_TRUE(Click(Panel, EffectLabel(effect)));
    EXPECT_EQ(editor->tree_selection, effect);
    EXPECT_EQ(editor->selected_emitter, nullptr);
    EXPECT_EQ(editor->selected_effect, effect);
    EXPECT_STREQ(editor->effect_rename.text.data, "Sparks");

    ASSERT_TRUE(Click(Panel, EffectLabel(inner)));
    EXPECT_EQ(editor->tree_selection, inner);
    EXPECT_EQ(editor->selected_effect, inner);
    EXPECT_EQ(inner->parent, folder);
}

TEST_F(LibraryPanelTest, ARefusedRenameChangesNothingAndItsMessageLastsOnlyWithTheMenu)
{
    editor->tree_selection = effect;
    ASSERT_TRUE(editor->SelectEffect(effect));
    const uint32_t entries = StateOf(effect)->entries.current_size;
    struct Case {
        gmr_effect_descriptor *item;
        const char *name;
        RenameField *field;
    } cases[] = {
        {effect, "Smoke", &editor->effect_rename},    // a top-level sibling's name
        {effect, "", &editor->effect_rename},         // no name
        {folder, "Sparks", &editor->folder_rename},   // top-level names are one list
        {emitter, "Trail", &editor->emitter_rename},  // a sibling emitter's
        {inner, "", &editor->effect_rename},
    };
    library->modified = 0;
    for (const Case &c : cases) {
        const std::string before = c.item->name.data;
        c.field->text.set(c.name);
        c.field->name_exists = 0;
        EXPECT_FALSE(editor->RenameLibraryItem(c.item, c.field)) << before << " to \"" << c.name << "\"";
        EXPECT_EQ(c.field->name_exists, 1);
        EXPECT_EQ(std::string(c.item->name.data), before);
    }
    EXPECT_EQ(StateOf(effect)->entries.current_size, entries);
    EXPECT_FALSE(library->modified);
    // No menu open this frame: every message goes.
    PanelFrames(1);
    EXPECT_EQ(editor->effect_rename.name_exists, 0);
    EXPECT_EQ(editor->emitter_rename.name_exists, 0);
    EXPECT_EQ(editor->folder_rename.name_exists, 0);
}

TEST_F(LibraryPanelTest, ARenameIsRecordedForEverythingButFolders)
{
    struct Case {
        gmr_effect_descriptor *item;
        const char *name;
        RenameField *field;
        gmr_effect_descriptor *history; // whose history gets "name=", null for none
    } cases[] = {
        {effect, "Embers", &editor->effect_rename, effect},
        {effect, "Embers", &editor->effect_rename, effect}, // its own name again
        {emitter, "Jet", &editor->emitter_rename, effect},
        {inner, "Core", &editor->effect_rename, inner},
        {folder, "Bin", &editor->folder_rename, nullptr},
    };
    for (const Case &c : cases) {
        editor->SelectEffect(c.item == inner ? inner : effect);
        library->modified = 0;
        const uint32_t counts[2] = {StateOf(effect)->entries.current_size, StateOf(inner)->entries.current_size};
        c.field->text.set(c.name);
        c.field->name_exists = 1;
        ASSERT_TRUE(editor->RenameLibraryItem(c.item, c.field)) << c.name;
        EXPECT_STREQ(c.item->name.data, c.name);
        EXPECT_EQ(c.field->name_exists, 0);
        EXPECT_TRUE(library->modified);
        EXPECT_EQ(editor->tree_selection, c.item);
        EXPECT_NE(gmr_GetEffectByPathHash(library, c.item->path_hash), nullptr) << "the paths were rebuilt";
        if (!c.history) {
            EXPECT_EQ(StateOf(effect)->entries.current_size, counts[0]);
            EXPECT_EQ(StateOf(inner)->entries.current_size, counts[1]);
            continue;
        }
        ItemEditorState *state = StateOf(c.history);
        const uint32_t before = counts[c.history == inner ? 1 : 0];
        if ((&c - cases) == 1) {
            EXPECT_EQ(state->entries.current_size, before) << "an unchanged name adds nothing";
            continue;
        }
        ASSERT_GT(state->entries.current_size, before);
        EXPECT_EQ(std::string(state->entries.back().changes.data), std::string("name=") + c.name + "\n");
    }
}

TEST_F(LibraryPanelTest, HistoryButtonsRestorePreviewCopyAndSelect)
{
    editor->tree_selection = effect;
    ASSERT_TRUE(editor->SelectEffect(effect));
    const float initial = effect->loop_length;
    EditLoopLength(1100.0f);
    EditLoopLength(1200.0f);
    ASSERT_EQ(StateOf(effect)->entries.current_size, 3u);
    ASSERT_EQ(Revision(), 2u);
    Frame(History);
    Frame(History);

    // A click on the middle revision's text goes back to it.
    std::string label = std::string(Entry(1).description.data) + "snapshot1";
    ASSERT_TRUE(Click(History, label));
    EXPECT_EQ(Revision(), 1u);
    EXPECT_FLOAT_EQ(effect->loop_length, 1100.0f);
    // The later revision is drawn faded and a click on it redoes up to it.
    label = std::string(Entry(2).description.data) + "snapshot2";
    ASSERT_TRUE(Click(History, label));
    EXPECT_EQ(Revision(), 2u);
    EXPECT_FLOAT_EQ(effect->loop_length, 1200.0f);

    // Preview plays a clone at revision 1; the effect and its history stay where they are.
    const uint32_t emitters_before = effect->children.current_size;
    ASSERT_TRUE(Click(History, std::string(gmr_editor::kIconPreviewRevision) + "##1"));
    EXPECT_EQ(Revision(), 2u);
    EXPECT_FLOAT_EQ(effect->loop_length, 1200.0f);
    ASSERT_TRUE(gmr_editor::IsLiveItem(editor->scratch_effect));
    EXPECT_FLOAT_EQ(editor->scratch_effect->loop_length, 1100.0f);
    EXPECT_EQ(editor->scratch_effect->children.current_size, emitters_before);
    EXPECT_EQ(PlayingState()->descriptor, editor->scratch_effect);
    EXPECT_EQ(editor->selected_effect, effect) << "the restore back to the current revision selects it again";
    EXPECT_EQ(std::string(editor->now_playing_name.data) + "###", std::string(Entry(1).description.data));
    for (uint32_t i = 0; i < library->effects.current_size; ++i)
        EXPECT_NE(library->effects.data[i], editor->scratch_effect) << "the clone is not listed";

    // A second preview replaces the first clone.
    ASSERT_TRUE(editor->SelectEffect(effect));
    editor->PreviewHistoryEntry(effect, &Entry(0));
    ASSERT_TRUE(gmr_editor::IsLiveItem(editor->scratch_effect));
    EXPECT_FLOAT_EQ(editor->scratch_effect->loop_length, initial);

    // A new effect from revision 0: listed at the end under a free name, with a history of its own.
    ASSERT_TRUE(editor->SelectEffect(effect));
    const uint32_t top_level = library->effects.current_size;
    gmr_effect_descriptor *made = editor->NewEffectFromHistoryEntry(effect, &Entry(0));
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(library->effects.current_size, top_level + 1);
    EXPECT_EQ(library->effects.data[top_level], made);
    EXPECT_STRNE(made->name.data, "Sparks");
    EXPECT_EQ(std::string(made->name.data).rfind("Sparks", 0), 0u);
    EXPECT_FLOAT_EQ(made->loop_length, initial);
    EXPECT_FLOAT_EQ(effect->loop_length, 1200.0f);
    EXPECT_EQ(Revision(), 2u);
    EXPECT_EQ(editor->selected_effect, made);
    EXPECT_EQ(editor->tree_selection, made);
    EXPECT_EQ(editor->library_scroll_to_end, 1);
    EXPECT_NE(gmr_GetUserData(made), gmr_GetUserData(effect));
    EXPECT_NE(made->animation_settings, effect->animation_settings) << "records of its own";
    EXPECT_NE(made->sprite_data_settings, effect->sprite_data_settings);
    EXPECT_NE(made->preview_camera_settings, effect->preview_camera_settings);
    ASSERT_NE(StateOf(made), nullptr);
    EXPECT_GE(StateOf(made)->entries.current_size, 1u);
    EXPECT_TRUE(library->modified);
}

TEST_F(LibraryPanelTest, TheSelectButtonPicksTheChangedItemUnlessItIsGone)
{
    editor->tree_selection = effect;
    ASSERT_TRUE(editor->SelectEffect(effect));
    EditLoopLength(1100.0f);
    emitter->loop_length = 900.0f;
    editor->RecordPropertyChange(emitter, "loop_length", "", "", -1);
    ASSERT_EQ(Entry(2).item, emitter);
    editor->SelectHistoryEntryItem(&Entry(2));
    EXPECT_EQ(editor->selected_emitter, emitter);
    EXPECT_EQ(editor->tree_selection, emitter);
    editor->SelectHistoryEntryItem(&Entry(1));
    EXPECT_EQ(editor->tree_selection, effect);
    EXPECT_EQ(editor->selected_emitter, nullptr);
    EXPECT_EQ(Revision(), 2u) << "selecting moves no revision";

    gmr_MarkRemoved(emitter);
    editor->SelectHistoryEntryItem(&Entry(2));
    EXPECT_EQ(editor->tree_selection, effect);
}

TEST_F(LibraryPanelTest, DeleteHistoryKeepsTheInitialRevision)
{
    editor->tree_selection = effect;
    ASSERT_TRUE(editor->SelectEffect(effect));
    EditLoopLength(1100.0f);
    EditLoopLength(1200.0f);
    Frame(History);
    ASSERT_TRUE(Click(History, gmr_editor::kDeleteHistoryLabel));
    EXPECT_EQ(StateOf(effect)->entries.current_size, 1u);
    EXPECT_EQ(Revision(), 0u);
}

TEST_F(LibraryPanelTest, ARenameKeepsTheEmittersThatSpawnFromARenamedItemLinked)
{
    // "Child" spawns from "Spray": it names Spray by path hash.
    gmr_effect_descriptor *child = AddEmitter(effect, "Child");
    editor->EnsureItemStates(library);
    gmr_BuildLibraryPaths(library);
    gmr_GetEmitterProperties(child)->emission_type = gmr_emission_other_emitter;
    gmr_GetEmitterProperties(child)->paired_emitter_hash = emitter->path_hash;
    struct Case {
        gmr_effect_descriptor *item;
        const char *name;
        RenameField *field;
        bool renamed;
    } cases[] = {
        {emitter, "Jet", &editor->emitter_rename, true},  // the emitter spawned from
        {effect, "Embers", &editor->effect_rename, true}, // the effect holding both
        {emitter, "Trail", &editor->emitter_rename, false},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(editor->SelectEffect(effect));
        const uint64_t old_hash = emitter->path_hash;
        c.field->text.set(c.name);
        EXPECT_EQ(editor->RenameLibraryItem(c.item, c.field), c.renamed) << c.name;
        EXPECT_EQ(emitter->path_hash != old_hash, c.renamed) << c.name;
        EXPECT_EQ(gmr_GetEmitterProperties(child)->paired_emitter_hash, emitter->path_hash) << c.name;
        EXPECT_EQ(gmr_GetEffectByPathHash(library, gmr_GetEmitterProperties(child)->paired_emitter_hash), emitter);
    }
}

TEST_F(LibraryPanelTest, ALinkedRowOpensItsParentsAndPulsesUntilItsFirstFaintPointAfterTwoSeconds)
{
    PanelFrames(1);
    editor->update_timer = kiln_CreateTimer(60.0f);
    const double step = kiln_TimerUpdateTime(&editor->update_timer);
    ASSERT_GT(step, 0.0);
    editor->FlashLibraryItem(emitter);
    EXPECT_TRUE(StateOf(effect)->tree_force_open);
    int frames = 0;
    double last = 0.0;
    while (editor->linked_tree_highlight.active && frames < 1000) {
        last = editor->linked_tree_highlight.elapsed_us;
        PanelFrames(1);
        ++frames;
    }
    EXPECT_TRUE(Listed(emitter)) << "the effect above it opened";
    const double elapsed = editor->linked_tree_highlight.elapsed_us;
    ASSERT_FALSE(editor->linked_tree_highlight.active);
    // Past two seconds the first angle with a sine below -0.8 lies in (20 + 2.91844) x 100,000 us.
    EXPECT_GE(elapsed, 2291844.0);
    EXPECT_LT(last, 2291844.0);
    EXPECT_NEAR(elapsed - last, step, 1e-6);
    EXPECT_LT((std::sin(elapsed * 0.00001) + 1.0) * 0.5, 0.1);
}

// A long library: only the rows in view are drawn, yet every row keeps its place in the row list,
// in the window's scroll range and on screen once it comes into view, where it can be clicked.
TEST_F(LibraryPanelTest, ALongLibraryDrawsOnlyTheRowsInViewAndKeepsEveryRowInItsPlace)
{
    std::vector<gmr_effect_descriptor *> added;
    for (int i = 0; i < 200; ++i) {
        char name[16];
        snprintf(name, sizeof(name), "E%03d", i);
        added.push_back(AddNamedEffect(name));
    }
    editor->EnsureItemStates(library);
    // The first frame draws every new row once (its node starts closed); then the list goes back
    // to its top as the keyboard takes it there.
    PanelFrames(1);
    editor->tree_cursor = 3;
    editor->tree_scroll_request = 1;
    PanelFrames(2);
    gmr_editor::EnableItemRegistry(true);
    PanelFrames(1);
    std::vector<std::string> expected = {"Sparks", "Smoke", "Folder"};
    for (gmr_effect_descriptor *item : added) expected.push_back(item->name.data);
    EXPECT_EQ(RowNames(), expected) << "rows out of view are listed";
    const float step = ImGui::GetFrameHeightWithSpacing();
    // The rows scroll in a region of their own, under the filter box.
    const ImGuiWindow *panel = ImGui::FindWindowByName(editor->library_tab_title.c_str());
    ASSERT_NE(panel, nullptr);
    const ImGuiWindow *window = nullptr;
    for (ImGuiWindow *child : panel->DC.ChildWindows)
        if (strstr(child->Name, gmr_editor::kLibraryRowsId)) window = child;
    ASSERT_NE(window, nullptr);
    EXPECT_GE(window->ContentSize.y, step * 202.0f) << "the scroll range covers every row";
    ImVec2 min, max;
    EXPECT_TRUE(gmr_editor::FindItemRect(EffectLabel(added[0]).c_str(), &min, &max));
    EXPECT_FALSE(gmr_editor::FindItemRect(EffectLabel(added[150]).c_str(), &min, &max)) << "far below the view";

    // The keyboard steps to a row far below: it is drawn, scrolled into view, one step below the
    // row above it, and a click selects it.
    editor->tree_cursor = 3 + 150;
    editor->tree_scroll_request = 1;
    PanelFrames(3);
    ImVec2 above_min, above_max;
    ASSERT_TRUE(gmr_editor::FindItemRect(EffectLabel(added[150]).c_str(), &min, &max));
    ASSERT_TRUE(gmr_editor::FindItemRect(EffectLabel(added[149]).c_str(), &above_min, &above_max));
    EXPECT_FLOAT_EQ(min.y - above_min.y, step);
    EXPECT_GE(min.y, window->Pos.y);
    EXPECT_LE(max.y, window->Pos.y + window->Size.y);
    ASSERT_TRUE(Click(Panel, EffectLabel(added[150])));
    EXPECT_EQ(editor->tree_selection, added[150]);
    EXPECT_EQ(RowNames(), expected);
}

} // namespace

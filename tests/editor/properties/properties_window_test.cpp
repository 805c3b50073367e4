// The Properties window over a small table of the tests' own: the search and its rules, the groups
// with their sections and drag sources, the change records turned into history entries in the
// frame they were made, the scroll kept per item, and the pulse of a row opened by key.

#include <algorithm>
#include <cmath>

#include "editor/ui/imgui_adapter.h"
#include "property_table_fixture.h"
#include "editor_icons.h"

using property_fixture::drawn_rows;
using property_fixture::Hash;
using property_fixture::PropertyWindowTest;
using property_fixture::push_from_row;
using Keys = std::vector<std::string>;

namespace {

enum Selected { effect_only, particle, ribbon_emitter };

} // namespace

// Which rows a filter finds: from three characters, ignoring case, the effect tables always and
// only the selected emitter's kind's tables, the Forces row through its parameters' words.
TEST_F(PropertyWindowTest, TheSearchFindsRowsByTheirWordsUnderItsRules)
{
    struct Case {
        const char *filter;
        Selected selected;
        Keys expected;
    } cases[] = {
        {"gl", effect_only, {}},
        {"glo", effect_only, {"effect_alpha", "effect_gamma", "hidden_row"}},
        {"GLO", effect_only, {"effect_alpha", "effect_gamma", "hidden_row"}},
        {"gLoW", effect_only, {}},
        {"glo", particle, {"effect_alpha", "effect_gamma", "hidden_row", "emitter_glow"}},
        {"glo", ribbon_emitter, {"effect_alpha", "effect_gamma", "hidden_row", "ribbon_glow"}},
        {"strength", particle, {"emitter_forces"}},
        {"strength", effect_only, {}},
        {"size", particle, {"base_size"}},
        {"a global alpha", effect_only, {}},
        {"global alpha", effect_only, {"effect_alpha"}},
    };
    Frame();
    OpenSearchUntouched();
    for (const Case &c : cases) {
        Select(c.selected == particle ? emitter : c.selected == ribbon_emitter ? ribbon : nullptr);
        Search(c.filter);
        EXPECT_EQ(ResultKeys(), c.expected) << c.filter;
        EXPECT_EQ(editor->property_search_dirty, 0) << c.filter;
        // Every visited row knows whether it matched; rows of tables not searched keep their byte.
        const gmr_editor::PropertyRow &alpha = editor->property_groups[0].sections[0].rows[0];
        const bool alpha_expected = std::find(c.expected.begin(), c.expected.end(), "effect_alpha") != c.expected.end();
        EXPECT_EQ(alpha.matched != 0, alpha_expected) << c.filter;
    }
}

// Typing goes to the box once the header is open; the search runs again only when the filter or
// the selection changes, or the library tree asks; the box holds 15 characters.
TEST_F(PropertyWindowTest, TheSearchRerunsOnlyWhenTheFilterOrTheSelectionChanges)
{
    Frame();
    SetOpen(gmr_editor::kPropertySearchHeader, true);
    Frame(2); // the first open frame hands the box the keyboard
    Type("glo");
    EXPECT_STREQ(editor->property_filter, "glo");
    ASSERT_EQ(ResultKeys(), (Keys{"effect_alpha", "effect_gamma", "hidden_row"}));

    // Rows that would match now are not found while nothing changes.
    gmr_editor::PropertyRow &beta = editor->property_groups[0].sections[0].rows[2];
    beta.search_words.set("global beta");
    Frame(3);
    EXPECT_EQ(ResultKeys(), (Keys{"effect_alpha", "effect_gamma", "hidden_row"}));
    editor->property_search_dirty = 1;
    Frame();
    EXPECT_EQ(ResultKeys(), (Keys{"effect_alpha", "effect_beta", "effect_gamma", "hidden_row"}));
    Select(emitter);
    Frame();
    EXPECT_EQ(ResultKeys(), (Keys{"effect_alpha", "effect_beta", "effect_gamma", "hidden_row", "emitter_glow"}));
    Select(ribbon);
    Frame();
    EXPECT_EQ(ResultKeys(), (Keys{"effect_alpha", "effect_beta", "effect_gamma", "hidden_row", "ribbon_glow"}));
    Type("w");
    EXPECT_EQ(ResultKeys(), (Keys{"ribbon_glow"}));

    // Back below three characters: nothing, however it matched before.
    ImGuiIO &io = ImGui::GetIO();
    io.KeyMap[ImGuiKey_Backspace] = gmr_editor::Key_Backspace;
    auto backspace = [&] {
        io.KeysDown[gmr_editor::Key_Backspace] = true;
        Frame();
        io.KeysDown[gmr_editor::Key_Backspace] = false;
        Frame();
    };
    backspace();
    EXPECT_STREQ(editor->property_filter, "glo");
    EXPECT_EQ(ResultKeys(), (Keys{"effect_alpha", "effect_beta", "effect_gamma", "hidden_row", "ribbon_glow"}));
    backspace();
    backspace();
    EXPECT_STREQ(editor->property_filter, "g");
    EXPECT_TRUE(ResultKeys().empty());

    Type("abcdefghijklmnopqrstuvwxyz");
    EXPECT_STREQ(editor->property_filter, "gabcdefghijklmn") << "15 characters and the terminator";
}

TEST_F(PropertyWindowTest, TheClearButtonEmptiesTheFilterAndTheResults)
{
    Frame();
    OpenSearchUntouched();
    Search("glo");
    ASSERT_FALSE(ResultKeys().empty());
    ImVec2 min, max;
    ASSERT_TRUE(gmr_editor::FindItemRect(gmr_editor::kIconClear, &min, &max));
    ImGuiIO &io = ImGui::GetIO();
    io.MousePos = ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f);
    Frame();
    io.MouseDown[0] = true;
    Frame();
    io.MouseDown[0] = false;
    Frame();
    for (char c : editor->property_filter) EXPECT_EQ(c, 0);
    EXPECT_TRUE(ResultKeys().empty());
}

// The results draw each found row once more, marked as in the results, under the heading of its
// kind; a found row whose predicate hides it is kept but not drawn, and emitter rows wait for an
// emitter.
TEST_F(PropertyWindowTest, ResultsDrawTheirRowsMarkedAndHeadedByKind)
{
    Select(emitter);
    Frame();
    OpenSearchUntouched();
    Search("glo");
    drawn_rows.clear();
    Frame();
    EXPECT_EQ(Drawn(true), (Keys{"effect_alpha", "effect_gamma", "emitter_glow"}));
    EXPECT_EQ(ResultKeys(), (Keys{"effect_alpha", "effect_gamma", "hidden_row", "emitter_glow"}));
    for (const gmr_editor::PropertyRow &row : editor->property_search_results.data) EXPECT_EQ(row.in_search_results, 0);
    ImVec2 effect_min, effect_max, emitter_min, emitter_max, alpha_min, alpha_max, glow_min, glow_max;
    ASSERT_TRUE(gmr_editor::FindItemRect(gmr_editor::kEffectResultsHeading, &effect_min, &effect_max));
    ASSERT_TRUE(gmr_editor::FindItemRect(gmr_editor::kEmitterResultsHeading, &emitter_min, &emitter_max));
    ASSERT_TRUE(gmr_editor::FindItemRect("effect_alpha##search", &alpha_min, &alpha_max));
    ASSERT_TRUE(gmr_editor::FindItemRect("emitter_glow##search", &glow_min, &glow_max));
    EXPECT_LT(effect_max.y, alpha_min.y);
    EXPECT_LT(alpha_max.y, emitter_min.y);
    EXPECT_LT(emitter_max.y, glow_min.y);
}

// Only a group of two sections or more draws them as tree nodes; a lone section's rows sit in
// the group itself.
TEST_F(PropertyWindowTest, SectionsAreTreeNodesOnlyInGroupsOfTwoOrMore)
{
    Frame();
    SetOpen("Effect Group", true);
    SetOpen("Effect Closing", true);
    drawn_rows.clear();
    Frame();
    EXPECT_EQ(Drawn(false), (Keys{"effect_delta"})) << "the nodes start closed; the lone section has none";
    SetOpen("Second##treenode", true);
    drawn_rows.clear();
    Frame();
    EXPECT_EQ(Drawn(false), (Keys{"effect_gamma", "effect_delta"})) << "the hidden rows stay hidden";
}

TEST_F(PropertyWindowTest, TheDragTitleIsTheNameUpToItsIdentifierAndGraphs)
{
    struct Case {
        const char *name, *expected;
    } cases[] = {
        {"Effect Rotation##treenode", "Effect Rotation Graphs"},
        {"Effect Attributes Overtime", "Effect Attributes Overtime Graphs"},
        {"##treenode", " Graphs"},
    };
    for (const Case &c : cases) {
        gmr_str128 title;
        gmr_editor::FormatPropertyDragTitle(&title, c.name);
        EXPECT_STREQ(title.c_str(), c.expected);
    }
}

// A dragged section node carries copies of its visible rows that copy, named by the section and
// of the group's item kind; a dragged group header carries all its sections' such rows.
TEST_F(PropertyWindowTest, DraggedHeadersAndNodesCarryTheirCopiedRows)
{
    struct Case {
        const char *label;
        gmr_effect_descriptor *selected;
        Keys rows;
        uint32_t item_kind;
    } cases[] = {
        {"Second##treenode", nullptr, {"effect_gamma"}, 0},
        {"Effect Group", nullptr, {"effect_alpha", "effect_beta", "effect_gamma"}, 0},
        {"Emitter Group", emitter, {"emitter_glow", "base_size"}, 1},
        {"Ribbon Group", ribbon, {"ribbon_glow"}, 2},
    };
    for (const Case &c : cases) {
        Select(c.selected);
        Frame();
        OpenEverything();
        Frame();
        ImVec2 min, max;
        ASSERT_TRUE(gmr_editor::FindItemRect(c.label, &min, &max)) << c.label;
        ImGuiIO &io = ImGui::GetIO();
        io.MousePos = ImVec2(min.x + 40.0f, (min.y + max.y) * 0.5f);
        Frame();
        io.MouseDown[0] = true;
        Frame();
        for (int step = 1; step <= 3; ++step) {
            io.MousePos.x += 15.0f;
            Frame();
        }
        const ImGuiPayload *payload = ImGui::GetDragDropPayload();
        ASSERT_NE(payload, nullptr) << c.label;
        EXPECT_TRUE(payload->IsDataType(gmr_editor::kPropertyGroupPayloadType));
        const auto *carried = (const gmr_editor::PropertyGroupPayload *)payload->Data;
        EXPECT_STREQ(carried->name.c_str(), c.label);
        EXPECT_EQ(carried->item_kind, c.item_kind) << c.label;
        Keys rows;
        for (uint32_t i = 0; i < carried->rows.size(); ++i) rows.push_back(carried->rows.data[i].key.c_str());
        EXPECT_EQ(rows, c.rows) << c.label;
        io.MouseDown[0] = false;
        Frame(2);
    }
}

// A record pushed in the groups becomes one history entry in the frame it was pushed, applied by
// the closing group of its run; in the results right after its row, to the item of its category.
TEST_F(PropertyWindowTest, ChangeRecordsBecomeOneEntryInTheirFrameForTheirItem)
{
    struct Case {
        const char *key;
        gmr_effect_descriptor *selected;
        bool in_results;
        gmr_effect_descriptor *item;
    } cases[] = {
        {"effect_alpha", nullptr, false, effect}, // applied by the next group that closes a run
        {"effect_delta", nullptr, false, effect},
        {"emitter_glow", emitter, false, emitter},
        {"ribbon_glow", ribbon, false, ribbon},
        {"effect_gamma", emitter, true, effect},
        {"emitter_glow", emitter, true, emitter},
        {"ribbon_glow", ribbon, true, ribbon},
    };
    for (const Case &c : cases) {
        Select(c.selected);
        Frame();
        OpenEverything();
        OpenSearchUntouched();
        Search(c.in_results ? "glo" : "");
        // Inside the groups, the results' drawing of the same row must not push first.
        if (!c.in_results) {
            SetOpen(gmr_editor::kPropertySearchHeader, false);
            Frame();
        }
        const uint32_t before = Entries();
        push_from_row = Hash(c.key);
        Frame();
        EXPECT_EQ(push_from_row, 0u) << c.key << ": the row was drawn";
        ASSERT_EQ(Entries(), before + 1) << c.key;
        EXPECT_EQ(LastEntry().item, c.item) << c.key;
        Frame(2);
        EXPECT_EQ(Entries(), before + 1) << c.key << ": each record once";
    }
}

// The group draw functions apply each record to their item and leave the list empty.
TEST_F(PropertyWindowTest, GroupDrawFunctionsApplyTheirRecordsOnceAndEmptyTheList)
{
    struct Case {
        gmr_editor::PropertyRowDrawFn apply;
        gmr_effect_descriptor *item;
        uint32_t graph_type;
    } cases[] = {
        {gmr_editor::ApplyEffectGroupChanges, effect, gmr_graph_global_amount},
        {gmr_editor::ApplyItemGroupChanges, emitter, gmr_graph_base_amount},
        {gmr_editor::ApplyPathGroupChanges, ribbon, gmr_graph_base_width},
    };
    for (const Case &c : cases) {
        gmr_editor::PropertyChangeList changes{};
        gmr_graph *graph = gmr_editor::ItemGraphOfType(c.item, c.graph_type);
        ASSERT_NE(graph, nullptr);
        for (int i = 0; i < 2; ++i) {
            graph->nodes[0].value += 1.0f;
            gmr_editor::PushPropertyChange(&changes, gmr_editor::property_change_first_node, c.graph_type,
                                           &graph->nodes[0], true, 0);
        }
        // Without the force, nothing was let go: no record.
        gmr_editor::PushPropertyChange(&changes, gmr_editor::property_change_first_node, c.graph_type, &graph->nodes[0],
                                       false, 0);
        ASSERT_EQ(changes.size(), 2u);
        const uint32_t before = Entries();
        const gmr_editor::PropertyRect rect = c.apply(nullptr, editor.get(), effect, c.item, &changes, 0);
        EXPECT_EQ(changes.size(), 0u);
        EXPECT_EQ(rect.max.x - rect.min.x, 0.0f);
        // Both records name the same graph state: the second changes nothing and adds nothing.
        EXPECT_EQ(Entries(), before + 1);
        EXPECT_EQ(LastEntry().item, c.item);
        c.apply(nullptr, editor.get(), effect, c.item, &changes, 0);
        EXPECT_EQ(Entries(), before + 1);
        changes.free();
    }
}

// Selecting another item with the restore request brings back that item's scroll position, and
// the window keeps each item's own.
TEST_F(PropertyWindowTest, EachItemKeepsItsOwnScrollPosition)
{
    const ImVec2 small(600.0f, 160.0f);
    Select(emitter);
    Frame(1, small);
    OpenEverything();
    Frame(2, small);
    ASSERT_GT(Properties()->ScrollMax.y, 60.0f) << "the table must be taller than the window";
    StateOf(emitter)->properties_scroll[1] = 60.0f;
    StateOf(effect)->properties_scroll[1] = 0.0f;
    editor->restore_property_scroll = 1;
    Frame(1, small);
    EXPECT_EQ(editor->restore_property_scroll, 0);
    EXPECT_FLOAT_EQ(Properties()->Scroll.y, 60.0f);
    Frame(1, small);
    EXPECT_FLOAT_EQ(StateOf(emitter)->properties_scroll[1], 60.0f);

    Select(nullptr);
    editor->restore_property_scroll = 1;
    Frame(2, small);
    EXPECT_FLOAT_EQ(Properties()->Scroll.y, 0.0f);
    EXPECT_FLOAT_EQ(StateOf(emitter)->properties_scroll[1], 60.0f) << "the emitter's position stays its own";
    Select(emitter);
    editor->restore_property_scroll = 1;
    Frame(2, small);
    EXPECT_FLOAT_EQ(Properties()->Scroll.y, 60.0f);
}

namespace {

// Whether the last frame drew anything in the pulse's orange.
bool DrewPulse()
{
    ImDrawData *data = ImGui::GetDrawData();
    for (int l = 0; data && l < data->CmdListsCount; ++l)
        for (const ImDrawVert &vertex : data->CmdLists[l]->VtxBuffer)
            if ((vertex.col & 0xFFFFFFu) == gmr_editor::kPropertyPulseColor && (vertex.col >> 24) > 0) return true;
    return false;
}

} // namespace

// A row opened by key in a closed group and a closed node: the header pulses for a second of
// update time and opens, then the node, then the row pulses at least two seconds and the
// highlight ends on a dim beat.
TEST_F(PropertyWindowTest, ARowOpenedByKeyOpensItsGroupThenItsNodeThenPulses)
{
    Frame();
    editor->OpenPropertyByKey("effect_gamma", -1, nullptr);
    ASSERT_EQ(editor->highlighted_property.key_hash, Hash("effect_gamma"));
    const double step = kiln_TimerUpdateTime(&editor->update_timer);
    ASSERT_GT(step, 0.0);
    int frame = 0, group_opened = -1, node_opened = -1, ended = -1;
    bool pulsed_before_open = false, row_pulsed = false;
    for (; frame < 2000 && ended < 0; ++frame) {
        Frame();
        if (group_opened < 0 && IsOpen("Effect Group")) group_opened = frame;
        if (group_opened < 0) pulsed_before_open |= DrewPulse();
        if (node_opened < 0 && Properties()->StateStorage.GetInt(ImHashStr("Second##treenode", 0, Properties()->ID), 0))
            node_opened = frame;
        if (node_opened >= 0 && editor->highlighted_property.key_hash) row_pulsed |= DrewPulse();
        if (!editor->highlighted_property.key_hash) ended = frame;
    }
    EXPECT_TRUE(pulsed_before_open);
    // The header opens on the frame that finds more than a second of pulse behind it.
    int pulses = 0;
    for (double t = 0.0; !(t > 1000000.0); t += step) ++pulses;
    EXPECT_EQ(group_opened, pulses);
    EXPECT_GT(node_opened, group_opened);
    EXPECT_TRUE(row_pulsed);
    ASSERT_GT(ended, node_opened);
    const gmr_editor::PropertyKeyEntry &highlight = editor->highlighted_property;
    EXPECT_GT(highlight.row_pulse_time, 2000000.0);
    EXPECT_LT((std::sin(highlight.row_pulse_time * 0.00001) + 1.0) * 0.5, 0.1);
    EXPECT_EQ(highlight.row_scrolled, 1);
    EXPECT_EQ(highlight.group_index, 0xFFFFFFFFu);
    EXPECT_EQ(highlight.section_code, 0xFFFFFFFFu);
    Frame();
    EXPECT_FALSE(DrewPulse());
}

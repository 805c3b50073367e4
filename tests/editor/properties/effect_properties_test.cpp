// The effect's property tables as built (groups, sections, rows, key map), their copy function,
// and the effect rows and the generic graph row drawn in headless Dear ImGui frames driven through
// the input state: one change record per release, the open-graph icon and identifiers, the
// uniform-size toggle, the draw-order row, the offset and hue rows and the global life.

#include <gtest/gtest.h>

#include <imgui.h>
#include <xxhash.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "editor/properties/effect_properties.h"
#include "editor/graph/graph_row.h"
#include "editor/ui/imgui_adapter.h"
#include "row_frames.h"
#include "selection_fixture.h"
#include "editor_icons.h"

namespace {

using namespace gmr_editor;

// Steps from a row's measured corner to a point inside one of its widgets, where the mouse can
// press it.
ImVec2 Offset(ImVec2 at, float dx, float dy) { return ImVec2(at.x + dx, at.y + dy); }

//-----------------------------------------------------------------------------
// Tables
//-----------------------------------------------------------------------------

class EffectTablesTest : public SelectionTest
{
protected:
    // The base fixture runs first because the editor and the two effects used below come from it.
    // The property tables are built once here, and tests that look at a second build call the
    // builder again themselves.
    void SetUp() override
    {
        SelectionTest::SetUp();
        editor->BuildGraphIndexTables();
        editor->BuildGraphLabels(&editor->graph_slots);
        editor->BuildTooltipTable();
        editor->BuildPropertyTables();
        // A loaded effect's transform graphs hold a node each, as the text form writes them.
        for (gmr_effect_descriptor *item : {effect, second})
            for (uint32_t type = gmr_graph_transform_roll; type <= gmr_graph_transform_translate_z; ++type) {
                // The inclusive loop relies on the six transform types having consecutive values,
                // 94 to 99 in the row table further down. A missing graph stops the set-up before
                // it is written through.
                gmr_graph *graph = ItemTableGraph(*editor, item, type);
                ASSERT_NE(graph, nullptr);
                graph->type = type;
                SetGraph(graph, 0.0f);
            }
        editor->tree_selection = effect;
        // The effect groups show only while an effect is selected, so a failed selection has to
        // end the test here and not surface later as a hidden group.
        ASSERT_TRUE(editor->SelectEffect(effect));
    }

    // Finds a row through the key map. The section code packs the group into the upper 16 bits and
    // the section into the lower 16, so the mask turns (1 << 16) + 2 into section 2. An unknown
    // key gives null. The pointer leads into the section's own row storage, so it should not be
    // kept across a rebuild of the tables.
    PropertyRow *Row(const char *key)
    {
        const PropertyKeyEntry *entry = editor->property_key_map.get_by_name(key);
        if (!entry) return nullptr;
        PropertySection &section = editor->property_groups[entry->group_index].sections[entry->section_code & 0xFFFF];
        return &section.rows[entry->row_index];
    }
};

TEST_F(EffectTablesTest, GroupsAndSections)
{
    // The effect's groups come first; the emitter and ribbon groups follow them.
    ASSERT_GE(editor->property_groups.size(), 2u);
    uint32_t effect_groups = 0;
    // Counting by owner over the whole table shows that no third effect group sits among those
    // that follow; the loop further down then pins the two to positions 0 and 1, which the tests
    // here use as fixed indices.
    for (uint32_t g = 0; g < editor->property_groups.size(); ++g)
        effect_groups += editor->property_groups[g].owner_kind == property_owner_effect ? 1u : 0u;
    EXPECT_EQ(effect_groups, 2u);
    struct GroupCase {
        const char *name, *icon;
        PropertyRowDrawFn draw;
    };
    // Only the second group has a draw function of its own; the first leaves it null.
    const GroupCase groups[] = {
        {"Effect Properties", kIconEffectGroup, nullptr},
        {"Effect Attributes Overtime", kIconOvertime, ApplyEffectGroupChanges},
    };
    for (uint32_t g = 0; g < 2; ++g) {
        const PropertyGroup &group = editor->property_groups[g];
        EXPECT_STREQ(group.name.c_str(), groups[g].name);
        EXPECT_STREQ(group.icon, groups[g].icon);
        EXPECT_EQ(group.icon_size, 4u);
        EXPECT_EQ(group.visible, EffectGroupVisible);
        EXPECT_EQ(group.reason, 1u);
        EXPECT_EQ(group.draw, groups[g].draw);
        EXPECT_EQ(group.copy, CollectGroupRows);
        EXPECT_EQ(group.owner_kind, (uint32_t)property_owner_effect);
    }

    struct SectionCase {
        uint32_t group, section;
        const char *name;
        PropertyVisibilityFn visible;
        uint32_t reason, rows;
    };
    // Dear ImGui takes the part of a name after ## for the identifier and does not show it. The
    // row counts 6, 3, 3 and 14 add up to the 26 keys the next test lists one by one.
    const SectionCase sections[] = {
        {0, 0, "3D Effect##treenode", AlwaysVisible, 0, 6},
        {1, 0, "Effect Rotation##treenode", EffectGroupVisible, 1, 3},
        {1, 1, "Effect Translation##treenode", AlwaysVisible, 0, 3},
        {1, 2, "Effect Global Multipliers##treenode", AlwaysVisible, 0, 14},
    };
    EXPECT_EQ(editor->property_groups[0].sections.size(), 1u);
    EXPECT_EQ(editor->property_groups[1].sections.size(), 3u);
    for (const SectionCase &c : sections) {
        const PropertySection &section = editor->property_groups[c.group].sections[c.section];
        EXPECT_STREQ(section.name.c_str(), c.name);
        EXPECT_EQ(section.visible, c.visible) << c.name;
        EXPECT_EQ(section.reason, c.reason) << c.name;
        EXPECT_EQ(section.copy, CollectSectionRows) << c.name;
        // The section carries its group's position, which has to match where it really sits in the
        // table.
        EXPECT_EQ(section.group_index, c.group) << c.name;
        EXPECT_EQ(section.tree_node, 1u) << c.name;
        EXPECT_EQ(section.rows.size(), c.rows) << c.name;
    }
}

// Every row where the key map says it is, with its fields; the map entry's hash is the row's, and
// both are XXH64 of the key's characters.
TEST_F(EffectTablesTest, RowsAndTheKeyMap)
{
    struct RowCase {
        const char *key;
        uint32_t group, section, row, graph_type;
        const char *words;
        PropertyRowDrawFn draw;
    };
    // Graph type 101 marks the rows without a graph, which are also the ones without a copy
    // function. The other types follow table order but need not be consecutive: 5, 8 and 9 have no
    // row here.
    const RowCase rows[] = {
        {"effect_offset", 0, 0, 0, 101, "offset handle", DrawEffectOffsetRow},
        {"effect_loop_length", 0, 0, 1, 101, "loop length repeat", DrawEffectLoopLengthRow},
        {"effect_warmup_time", 0, 0, 2, 101, "warmup time", DrawEffectWarmupTimeRow},
        {"noise_base_offset_range", 0, 0, 3, 101, "base noise random movement", DrawNoiseBaseOffsetRangeRow},
        {"draw_order", 0, 0, 4, 101, "draw ordering", DrawDrawOrderRow},
        {"effect_hue", 0, 0, 5, 101, "global hue", DrawEffectHueRow},
        {"effect_transform_roll", 1, 0, 0, 94, "transform effect angle effect roll", DrawEffectRollRow},
        {"effect_transform_pitch", 1, 0, 1, 95, "transform effect angle effect pitch", DrawEffectPitchRow},
        {"effect_transform_yaw", 1, 0, 2, 96, "transform effect angle effect yaw", DrawEffectYawRow},
        {"effect_transform_translate_x", 1, 1, 0, 97, "transform effect translation x", DrawEffectTranslateXRow},
        {"effect_transform_translate_y", 1, 1, 1, 98, "transform effect translation y", DrawEffectTranslateYRow},
        {"effect_transform_translate_z", 1, 1, 2, 99, "transform effect translation z", DrawEffectTranslateZRow},
        {"global_life", 1, 2, 0, 0, "global life", DrawGlobalLifeRow},
        {"global_amount", 1, 2, 1, 1, "global amount global spawn rate", DrawGlobalAmountRow},
        {"global_velocity", 1, 2, 2, 2, "global velocity global speed movement", DrawGlobalVelocityRow},
        {"global_noise", 1, 2, 3, 3, "global noise", DrawGlobalNoiseRow},
        {"global_particle_size", 1, 2, 4, 4, "global particle size width height", DrawGlobalSizeRow},
        {"global_weight", 1, 2, 5, 6, "global weight force gravity", DrawGlobalWeightRow},
        {"global_spin", 1, 2, 6, 7, "global spin rotation", DrawGlobalSpinRow},
        {"global_stretch", 1, 2, 7, 10, "global stretch motion blur", DrawGlobalStretchRow},
        {"global_overall_scale", 1, 2, 8, 11, "overall scale", DrawOverallScaleRow},
        {"global_intensity", 1, 2, 9, 12, "global intensity alpha", DrawGlobalIntensityRow},
        {"global_splatter", 1, 2, 10, 13, "global splatter scatter distribution", DrawGlobalSplatterRow},
        {"global_emitter_width", 1, 2, 11, 14, "global emitter width emitter size area", DrawGlobalEmitterWidthRow},
        {"global_emitter_height", 1, 2, 12, 15, "global emitter height emitter size area", DrawGlobalEmitterHeightRow},
        {"global_emitter_depth", 1, 2, 13, 16, "global emitter depth emitter size area", DrawGlobalEmitterDepthRow},
    };
    // The effect's rows are the key map's entries in its two groups.
    uint32_t effect_keys = 0;
    // The map also holds the keys of the later groups, so only entries in groups 0 and 1 are
    // counted. A row added to the effect's tables but not to the list above fails here.
    for (uint32_t i = 0; i < editor->property_key_map.size(); ++i)
        effect_keys += editor->property_key_map.data[i].group_index < 2 ? 1u : 0u;
    EXPECT_EQ(effect_keys, sizeof(rows) / sizeof(rows[0]));
    for (const RowCase &c : rows) {
        // The seed is 0 and the length leaves out the terminator. A hash taken over the stored
        // size would include it and would not match.
        const uint64_t hash = XXH64(c.key, strlen(c.key), 0);
        const PropertyKeyEntry *entry = editor->property_key_map.get_by_name(c.key);
        ASSERT_NE(entry, nullptr) << c.key;
        EXPECT_EQ(entry->group_index, c.group) << c.key;
        // For the multipliers this is (1 << 16) + 2 = 65538, the form the fixture's lookup takes
        // apart again.
        EXPECT_EQ(entry->section_code, (c.group << 16) + c.section) << c.key;
        EXPECT_EQ(entry->row_index, c.row) << c.key;
        EXPECT_EQ(entry->force_index, 0u) << c.key;
        EXPECT_EQ(entry->key_hash, hash) << c.key;
        EXPECT_EQ(entry->force_key_hash, 0u) << c.key;
        EXPECT_EQ(entry->row_pulse_time, 0.0) << c.key;

        // The row is reached by the expected indices and not through the map entry, so the table
        // and the map are checked against each other.
        const PropertyRow &row = editor->property_groups[c.group].sections[c.section].rows[c.row];
        EXPECT_STREQ(row.key.c_str(), c.key);
        // The stored size counts the terminator: "draw_order" has 10 characters and a size of 11.
        EXPECT_EQ(row.key.size, strlen(c.key) + 1) << c.key;
        EXPECT_EQ(row.key_hash, hash) << c.key;
        // A row made from the key with everything else empty gives the same hash, so the hash
        // depends on the key alone.
        EXPECT_EQ(MakePropertyRow(c.key, 0, 0, "", nullptr, nullptr, 0, nullptr, 0).key_hash, hash) << c.key;
        EXPECT_STREQ(row.search_words.c_str(), c.words) << c.key;
        EXPECT_EQ(row.graph_type, c.graph_type) << c.key;
        EXPECT_EQ(row.category, (uint32_t)property_category_effect) << c.key;
        EXPECT_EQ(row.draw, c.draw) << c.key;
        EXPECT_EQ(row.visible, AlwaysVisible) << c.key;
        EXPECT_EQ(row.reason, 0u) << c.key;
        // The graph rows copy their graph with a dragged group; the others are not copied.
        EXPECT_EQ(row.copy, c.graph_type == 101 ? nullptr : CopyEffectGraph) << c.key;
        EXPECT_EQ(row.section_index, c.section) << c.key;
        EXPECT_EQ(row.registered, 1u) << c.key;
        EXPECT_EQ(row.matched, 0u) << c.key;
        EXPECT_EQ(row.in_search_results, 0u) << c.key;
    }
    EXPECT_EQ(editor->property_key_map.get_by_name("global_height"), nullptr) << "no row of its own";
}

TEST(MakePropertyRowTest, KeepsSixtyThreeCharactersAndHashesTheWholeKey)
{
    const std::string long_key(70, 'k');
    struct Case {
        std::string key;
        const char *words;
        uint32_t kept;
        const char *kept_words;
    };
    // The key's storage holds 63 characters and a terminator. A key of exactly 63 fits whole, one
    // of 70 loses its last 7, and null search words become an empty text.
    const Case cases[] = {
        {"global_amount", "global amount", 13, "global amount"},
        {std::string(63, 'a'), "", 63, ""},
        {long_key, nullptr, 63, ""},
    };
    for (const Case &c : cases) {
        // The arguments differ from what an empty row would hold, such as 30 for the graph type
        // and 7 for the reason, so one that is dropped or lands in the wrong field shows up below.
        const PropertyRow row = MakePropertyRow(c.key.c_str(), property_category_emitter, 30, c.words, DrawGlobalLifeRow,
                                                AlwaysVisible, 7, CopyEffectGraph, 1);
        EXPECT_EQ(strlen(row.key.c_str()), c.kept);
        EXPECT_EQ(row.key.size, c.kept + 1);
        // Since the hash takes in all 70 characters, two long keys that are cut to the same 63 can
        // still be told apart by it.
        EXPECT_EQ(row.key_hash, XXH64(c.key.data(), c.key.size(), 0)) << "the hash covers the key past the cut";
        EXPECT_STREQ(row.search_words.c_str(), c.kept_words);
        EXPECT_EQ(row.category, (uint32_t)property_category_emitter);
        EXPECT_EQ(row.graph_type, 30u);
        EXPECT_EQ(row.draw, DrawGlobalLifeRow);
        EXPECT_EQ(row.visible, AlwaysVisible);
        EXPECT_EQ(row.reason, 7u);
        EXPECT_EQ(row.copy, CopyEffectGraph);
        EXPECT_EQ(row.registered, 1u);
        // One sum checks three fields: none of them is an argument, and a new row starts with each
        // at zero.
        EXPECT_EQ(row.section_index + row.matched + row.in_search_results, 0u);
    }
}

// A link to a hidden property says why it is hidden: every reason a group, section or row of the
// effect, emitter and ribbon tables gives has a text, or the notice would end in "because" and nothing.
TEST_F(EffectTablesTest, EveryReasonTheTablesGiveHasAText)
{
    // The fixture does not build the reason texts, so this test has to do it before looking them
    // up.
    editor->BuildPropertyReasons();
    auto expect_text = [&](uint32_t reason, const char *where) {
        if (reason == gmr_editor::property_reason_none) return;
        // The assertion leaves only the lambda. It keeps the next line from indexing past the
        // reasons, and the walk goes on to report the remaining places.
        ASSERT_LT(reason, editor->property_reasons.size()) << where;
        EXPECT_GT(editor->property_reasons[reason].reason.length(), 0u) << where << " gives reason " << reason;
    };
    // Without this count, empty tables would pass the walk unnoticed. The effect has 26 rows, so
    // passing 100 also proves that the emitter and ribbon rows were visited.
    size_t rows_seen = 0;
    for (gmr_editor::PropertyGroup &group : editor->property_groups) {
        expect_text(group.reason, group.name.c_str());
        for (gmr_editor::PropertySection &section : group.sections) {
            expect_text(section.reason, section.name.c_str());
            for (const gmr_editor::PropertyRow &row : section.rows) {
                expect_text(row.reason, row.key.c_str());
                ++rows_seen;
            }
        }
    }
    EXPECT_GT(rows_seen, 100u);
}

// A key entered twice keeps the later row: a second build puts the same keys in the second copy
// of the effect groups, which starts where the first build ended.
TEST_F(EffectTablesTest, LaterRowWithTheSameKeyWins)
{
    // Both sizes are taken before the second build, as the builder appends its groups to the ones
    // already there.
    const uint32_t first_build = editor->property_groups.size();
    const uint32_t keys = editor->property_key_map.size();
    editor->BuildPropertyTables();
    ASSERT_EQ(editor->property_groups.size(), 2 * first_build);
    // The group count doubles while the number of keys stays put: an existing key has its entry
    // overwritten and no second one is added.
    EXPECT_EQ(editor->property_key_map.size(), keys);
    const PropertyKeyEntry *offset = editor->property_key_map.get_by_name("effect_offset");
    const PropertyKeyEntry *depth = editor->property_key_map.get_by_name("global_emitter_depth");
    ASSERT_TRUE(offset && depth);
    EXPECT_EQ(offset->group_index, first_build);
    // The offset row is in section 0, so the code is just the shifted group index; the depth row
    // below sits in section 2 of the following group and adds 2.
    EXPECT_EQ(offset->section_code, first_build << 16);
    EXPECT_EQ(depth->group_index, first_build + 1);
    EXPECT_EQ(depth->section_code, ((first_build + 1) << 16) + 2);
    EXPECT_EQ(depth->row_index, 13u);
    // The section's own group index has to move with the second copy as well, and not stay at the
    // 1 it has in the first build.
    EXPECT_EQ(editor->property_groups[first_build + 1].sections[2].group_index, first_build + 1);
}

// The groups answer to the selected effect; collecting a group copies its rows that have a copy
// function, in table order.
TEST_F(EffectTablesTest, VisibilityAndCollectedRows)
{
    struct Case {
        const char *what;
        gmr_effect_descriptor *selected;
        bool visible;
    };
    // Declared outside the loop so that it lasts through the case that uses its pointer. That
    // pointer stands for an effect already freed, and the visibility check has to answer false for
    // it.
    StaleItem stale;
    const Case cases[] = {
        {"selected", effect, true},
        {"none", nullptr, false},
        {"freed", stale.get(), false},
    };
    for (const Case &c : cases) {
        // Written straight into the field, which lets the null and freed pointers be put there
        // without going through the selection function.
        editor->selected_effect = c.selected;
        EXPECT_EQ(EffectGroupVisible(editor.get(), c.selected, nullptr, 0), c.visible) << c.what;
    }
    // The last case left the freed pointer selected, so a live effect goes back before the groups
    // are collected.
    editor->selected_effect = effect;
    PropertyGroup &group0 = editor->property_groups[0];
    group0.copy(&group0, editor.get(), effect, nullptr);
    EXPECT_EQ(editor->property_drag_payload.rows.size(), 0u) << "the scalar rows stay";
    PropertyGroup &group1 = editor->property_groups[1];
    group1.copy(&group1, editor.get(), effect, nullptr);
    // The 20 rows are 3 rotations, 3 translations and 14 multipliers, collected across all three
    // sections of the group.
    ASSERT_EQ(editor->property_drag_payload.rows.size(), 20u);
    EXPECT_STREQ(editor->property_drag_payload.rows[0].key.c_str(), "effect_transform_roll");
    EXPECT_STREQ(editor->property_drag_payload.rows.back().key.c_str(), "global_emitter_depth");
    for (const PropertyRow &row : editor->property_drag_payload.rows) EXPECT_EQ(row.copy, CopyEffectGraph);
}

// The row's graph goes from one effect to the other and its label onto the copy log as text; an
// effect onto itself changes nothing.
TEST_F(EffectTablesTest, CopyEffectGraph)
{
    // One global multiplier and one transform graph, so that graphs of both kinds go through the
    // same copy function.
    PropertyRow *rows[] = {Row("global_amount"), Row("effect_transform_translate_y")};
    for (PropertyRow *row : rows) {
        ASSERT_NE(row, nullptr);
        // The two effects start with different values, 2.5 and 0.5, so the later comparison can
        // only hold if the copy took place and went in the right direction.
        SetGraph(ItemTableGraph(*editor, effect, row->graph_type), 2.5f);
        SetGraph(ItemTableGraph(*editor, second, row->graph_type), 0.5f);
    }
    // The percent sign and the s are there on purpose: a label used as a format string would try
    // to read an argument that was never passed, whereas the log must hold it unchanged.
    editor->graph_slots[gmr_graph_global_amount].title = "Amount 100%s";

    gmr_stream log{};
    // Recording opens on the destination before the rows are copied, which is what lets the copies
    // gather in the pending entry checked below. The commit at the end of the test closes it.
    editor->BeginCopyRecording(second);
    for (PropertyRow *row : rows) row->copy(row, &log, editor.get(), effect, nullptr, second, nullptr);
    for (PropertyRow *row : rows)
        EXPECT_EQ(gmr_GetGraphFirstValue(ItemTableGraph(*editor, second, row->graph_type)), 2.5f) << row->key.c_str();
    ASSERT_NE(log.data, nullptr);
    // One line for each row, in the order the copies were called. The first label is the one set
    // above, the second comes from the label table the fixture built.
    EXPECT_EQ(std::string(log.data), "Amount 100%s\nTranslation Y amount\n");
    EXPECT_NE(editor->pending_copy_entry.changes.data, nullptr) << "the copied graphs are logged for the history";

    gmr_graph *own = ItemTableGraph(*editor, effect, gmr_graph_global_amount);
    SetGraph(own, 4.0f);
    // Source and destination are the same effect in the next call, so neither the log's size nor
    // the graph's value may change.
    const uint64_t logged = log.size;
    rows[0]->copy(rows[0], &log, editor.get(), effect, nullptr, effect, nullptr);
    EXPECT_EQ(log.size, logged);
    EXPECT_EQ(gmr_GetGraphFirstValue(own), 4.0f);
    // The log belongs to this test: it started empty, grew with the copies and has to be released
    // here.
    gmr__stream_free(&log);
    editor->CommitCopyRecording(second, "copied");
}

//-----------------------------------------------------------------------------
// Rows in frames
//-----------------------------------------------------------------------------

class EffectRowsTest : public EffectTablesTest, protected RowFrames
{
protected:
    using RowFrames::Frame; // the interface frames, not the main loop's
    // The rows append their change records here. Tests empty the list by setting its size to zero,
    // and the storage is released in the tear-down.
    PropertyChangeList changes{};

    void SetUp() override
    {
        EffectTablesTest::SetUp();
        PrepareRowInput();
    }

    void TearDown() override
    {
        // Released before the base tear-down takes the editor and its effects away.
        changes.free();
        EffectTablesTest::TearDown();
    }

    // Draws the row as the window does, in the groups or in the search results; `last` receives
    // the last widget's rectangle.
    PropertyRect Draw(const char *key, bool in_search = false, ImRect *last = nullptr)
    {
        PropertyRow *row = Row(key);
        // A missing row is recorded as a failure and an empty rectangle returned, because the
        // fatal assertions cannot be used in a function that returns a value.
        if (!row) {
            ADD_FAILURE() << key;
            return {};
        }
        // The flag is raised for this one draw and cleared straight after, so a later draw of the
        // same row is not taken for a search result.
        row->in_search_results = in_search ? 1 : 0;
        const PropertyRect rect = row->draw(row, editor.get(), effect, nullptr, &changes, 0);
        row->in_search_results = 0;
        // Dear ImGui keeps the rectangle of the item submitted last. In a row with several widgets
        // the caller therefore gets the final one, for a graph row its value field and not the
        // button before it.
        if (last) *last = GImGui->LastItemData.Rect;
        return rect;
    }

    uint32_t HistoryEntries() { return StateOf(effect)->entries.size(); }
};

// A drag of the first node's value gives no record while held and exactly one on release, of
// kind 74 with the node as it ended; angle graphs say so in the flag.
TEST_F(EffectRowsTest, GraphRowRecordsOnceOnRelease)
{
    struct Case {
        const char *key;
        uint32_t graph_type;
        uint8_t angle;
    };
    const Case cases[] = {
        {"global_amount", 1, 0},
        {"effect_transform_roll", 94, 1},
        {"global_intensity", 12, 0},
    };
    for (const Case &c : cases) {
        gmr_graph *graph = ItemTableGraph(*editor, effect, c.graph_type);
        ASSERT_NE(gmr_GetGraphFirstValuePtr(graph), nullptr) << c.key;
        const float before = gmr_GetGraphFirstValue(graph);
        ImRect drag;
        const auto body = [&] { Draw(c.key, false, &drag); };
        // This frame only measures: the drag needs the field's rectangle, which is known once the
        // row has been drawn.
        Frame(body);
        // Empties the list but keeps its storage, so the count after the drag covers the drag
        // alone.
        changes.current_size = 0;
        Drag(drag.GetCenter(), 4, body, [&] { EXPECT_EQ(changes.size(), 0u) << c.key << ": nothing while held"; });
        ASSERT_EQ(changes.size(), 1u) << c.key;
        EXPECT_EQ(changes[0].kind, (uint32_t)property_change_first_node) << c.key;
        EXPECT_EQ(changes[0].graph_type, c.graph_type) << c.key;
        // Of the three rows only the roll is an angle, and its record has the flag at 1.
        EXPECT_EQ(changes[0].flag, c.angle) << c.key;
        EXPECT_NE(gmr_GetGraphFirstValue(graph), before) << c.key;
        // The comparison is exact because the record has to carry the very value the graph ended
        // with, not one from earlier in the drag.
        EXPECT_EQ(changes[0].node.value, gmr_GetGraphFirstValue(graph)) << c.key;
        Frame(body);
        EXPECT_EQ(changes.size(), 1u) << c.key << ": a frame after the release adds nothing";
    }
}

// The button opens the row's graph, and from then on shows the open icon; the row drawn in the
// search results has identifiers of its own for both widgets.
TEST_F(EffectRowsTest, OpenGraphButtonIconAndSearchIdentifiers)
{
    const std::string uid = std::to_string(effect->uid);
    struct Case {
        bool in_search;
        const char *button_id, *drag_label;
    };
    const Case cases[] = {
        {false, "##globalamount", "Global Amount##global"},
        {true, "##globalamountsearch", "Global Amount##global##search"},
    };
    for (const Case &c : cases) {
        // Each case has to start with no graph open, as the previous one leaves the global
        // amount's graph open and the first click would then meet the open icon.
        editor->CloseGraph();
        PropertyRect rect{};
        ImRect drag;
        ImGuiID closed_id = 0, open_id = 0, drag_id = 0;
        const auto body = [&] { rect = Draw("global_amount", c.in_search, &drag); };
        Frame([&] {
            body();
            // Dear ImGui hashes a label together with the identifiers of the window around it, so
            // these are computed inside the frame, right after the row is drawn. The icon is part
            // of the label, which gives the closed and the open button different identifiers.
            closed_id = ImGui::GetID((kIconOpenGraph + std::string(c.button_id) + uid).c_str());
            open_id = ImGui::GetID((kIconEdit + std::string(c.button_id) + uid).c_str());
            drag_id = ImGui::GetID(c.drag_label);
        });

        // Held down, the active item is the button under its closed-icon label.
        const ImVec2 button = Offset(rect.min, 3.0f, 3.0f);
        EXPECT_EQ(Click(button, body), closed_id) << c.button_id;
        ASSERT_NE(editor->current_graph, nullptr) << c.button_id;
        // What is open is the editor's own slot for that graph type; its owner says which effect
        // it is showing.
        EXPECT_EQ(editor->current_graph, &editor->graph_slots[gmr_graph_global_amount]);
        EXPECT_EQ(editor->current_graph->owner, effect);

        // The first click opened the graph, so the same spot now carries the button under its
        // open-icon label.
        EXPECT_EQ(Click(button, body), open_id) << c.button_id;
        EXPECT_EQ(Click(drag.GetCenter(), body), drag_id) << c.drag_label;
    }
    // Another graph type open: the global amount's button is closed again.
    editor->OpenGraph(gmr_graph_global_noise, effect->property_graph_set, 0, 0, 1);
    PropertyRect rect{};
    ImGuiID closed_id = 0;
    const auto body = [&] { rect = Draw("global_amount"); };
    Frame([&] {
        body();
        closed_id = ImGui::GetID((kIconOpenGraph + std::string("##globalamount") + uid).c_str());
    });
    EXPECT_EQ(Click(Offset(rect.min, 3.0f, 3.0f), body), closed_id);
}

// A click always records the toggle (kind 104, forced), relabels the open size graph and commits;
// the Global Size row shows its height line only while width and height are apart.
TEST_F(EffectRowsTest, UniformSizeToggle)
{
    // Starting from separate width and height makes the expected states below come out as on, then
    // off.
    effect->effect_flags &= ~(uint32_t)gmr_effect_global_uniform_size;
    // The width graph has to be open for the toggle to have a title to change.
    editor->OpenGraph(gmr_graph_global_width, effect->property_graph_set, 0, 0, 1);
    ASSERT_NE(editor->current_graph, nullptr);
    EXPECT_STREQ(editor->current_graph->title, "Global Width");

    PropertyRow *row = Row("global_particle_size");
    gmr_graph *width = ItemTableGraph(*editor, effect, gmr_graph_global_width);
    ImRect toggle;
    const auto body = [&] {
        // The toggle is drawn by itself, which makes it the last item and lets its rectangle be
        // read directly. Inside the full row other widgets would follow it.
        editor->DrawUniformSizeToggle(row, &changes, &effect->effect_flags, gmr_effect_global_uniform_size,
                                      gmr_graph_global_width, width, "global", "Toggle global uniform scaling", 4,
                                      effect);
        toggle = GImGui->LastItemData.Rect;
    };
    Frame(body);
    EXPECT_GT(toggle.GetWidth(), 0.0f);
    const bool expected_states[] = {true, false};
    for (bool uniform : expected_states) {
        // Both the record list and the library's modified mark are reset before each click, so
        // that the second click has to set them again by itself.
        changes.current_size = 0;
        library->modified = 0;
        Click(toggle.GetCenter(), body);
        EXPECT_EQ((effect->effect_flags & gmr_effect_global_uniform_size) != 0, uniform);
        ASSERT_EQ(changes.size(), 1u);
        EXPECT_EQ(changes[0].kind, (uint32_t)property_change_uniform_size);
        EXPECT_EQ(changes[0].graph_type, (uint32_t)gmr_graph_global_width);
        // The toggle leaves the value alone: the record carries the width graph's first value as
        // it stands.
        EXPECT_EQ(changes[0].node.value, gmr_GetGraphFirstValue(width));
        EXPECT_STREQ(editor->current_graph->title, uniform ? "Global Size" : "Global Width");
        EXPECT_EQ(library->modified, 1u) << "committed whatever the drag did";
        Frame(body); // the toggle moves with the state: measure it again
    }

    struct Case {
        bool uniform;
        const char *shown, *hidden;
    };
    const Case cases[] = {
        {true, "Global Size", "Global Height"},
        {false, "Global Height", "Global Size"},
    };
    for (const Case &c : cases) {
        // The flag is set directly here, since only what the row shows for each state is under
        // test.
        if (c.uniform) effect->effect_flags |= gmr_effect_global_uniform_size;
        else effect->effect_flags &= ~(uint32_t)gmr_effect_global_uniform_size;
        PropertyRect rect{};
        // Passing true makes the frame collect the text it draws, which the searches below rely
        // on.
        Frame([&] { rect = Draw("global_particle_size"); }, true);
        EXPECT_NE(logged.find(c.shown), std::string::npos) << logged;
        EXPECT_EQ(logged.find(c.hidden), std::string::npos) << logged;
        EXPECT_GT(rect.max.y - rect.min.y, 0.0f);
        const float line = ImGui::GetFrameHeight();
        // One and a half lines lies between the two layouts, so small differences in spacing or
        // padding do not decide the result.
        EXPECT_EQ(rect.max.y - rect.min.y > 1.5f * line, !c.uniform) << "one line, or two";
    }
}

// The three spin lines are one row, from the first line's corner to the last's.
TEST_F(EffectRowsTest, GlobalSpinIsThreeLines)
{
    PropertyRect rect{};
    Frame([&] { rect = Draw("global_spin"); }, true);
    for (const char *label : {"Global Roll Spin", "Global Pitch Spin", "Global Yaw Spin"})
        EXPECT_NE(logged.find(label), std::string::npos) << label;
    // Three lines are at least three frame heights tall, so the limit of 2.5 proves that the
    // returned rectangle reaches past the second line.
    EXPECT_GT(rect.max.y - rect.min.y, 2.5f * ImGui::GetFrameHeight());
}

// A committed global life recomputes every child's longest particle life; a drag still held does not.
TEST_F(EffectRowsTest, GlobalLifeUpdatesTheChildrensMaxLife)
{
    // Gives both children a base life without refreshing their longest life, so the values read
    // next are out of date and any recomputation shows.
    Graph(emitter, gmr_graph_base_life, 3000.0f);
    Graph(ribbon, gmr_graph_base_life, 2500.0f);
    const float stale_emitter = emitter->max_life, stale_ribbon = ribbon->max_life;
    ImRect drag;
    const auto body = [&] { Draw("global_life", false, &drag); };
    Frame(body);
    // While the button is held both children must keep the old values; the recomputation belongs
    // to the release.
    Drag(drag.GetCenter(), 3, body, [&] {
        EXPECT_EQ(emitter->max_life, stale_emitter);
        EXPECT_EQ(ribbon->max_life, stale_ribbon);
    });
    const float now_emitter = emitter->max_life, now_ribbon = ribbon->max_life;
    EXPECT_NE(now_emitter, stale_emitter);
    EXPECT_NE(now_ribbon, stale_ribbon);
    // Running the computation directly must change nothing, which shows that the release left the
    // right values and not merely different ones. The ribbon goes through the same function as the
    // emitter.
    gmr_UpdateEmitterMaxLife(emitter);
    gmr_UpdateEmitterMaxLife(ribbon);
    EXPECT_EQ(emitter->max_life, now_emitter);
    EXPECT_EQ(ribbon->max_life, now_ribbon);
}

// Age and depth order exclude each other; the guarantee shows with depth order, the extra passes
// with depth order and no guarantee, in the frame the flag changes.
TEST_F(EffectRowsTest, DrawOrderRow)
{
    struct Case {
        const char *click;
        uint32_t flags_before, flags_after;
        bool guarantee_shown, passes_shown;
    };
    const uint32_t age = gmr_effect_draw_order_by_age, depth = gmr_effect_draw_order_by_depth,
                   guaranteed = gmr_effect_guaranteed_draw_order;
    // In the fourth case the box clicked is already ticked, so the click clears it: no order is
    // left and both dependent lines go. In the last one the guarantee joins the depth flag and
    // only the extra passes disappear.
    const Case cases[] = {
        {"Draw in Age Order", depth, age, false, false},
        {"Draw in Depth Order", age, depth, true, true},
        {"Draw in Age Order", 0, age, false, false},
        {"Draw in Depth Order", depth, 0, false, false},
        {"Guarantee Order Each Frame", depth, depth | guaranteed, true, false},
    };
    for (const Case &c : cases) {
        // Only the three ordering bits are replaced; the effect's other flags stay as they were.
        effect->effect_flags = (effect->effect_flags & ~(age | depth | guaranteed)) | c.flags_before;
        // The checkboxes stand one under the other from the row's top-left corner.
        const auto body = [&] { Draw("draw_order"); };
        PropertyRect rect{};
        Frame([&] { rect = Draw("draw_order"); });
        const float line = ImGui::GetFrameHeightWithSpacing();
        const int index = strcmp(c.click, "Draw in Age Order") == 0 ? 0 : strcmp(c.click, "Draw in Depth Order") == 0 ? 1 : 2;
        // Box n starts n line heights, spacing included, below the row's corner. The rectangle
        // from 2 to 8 pixels has its centre 5 pixels in, which is inside the box. Index 2 is
        // present only while depth order is on.
        const ImRect box(Offset(rect.min, 2.0f, line * index + 2.0f), Offset(rect.min, 8.0f, line * index + 8.0f));
        Click(box.GetCenter(), body);
        // A further frame after the click collects the text, so the lines shown are those for the
        // new flags.
        Frame(body, true);
        EXPECT_EQ(effect->effect_flags & (age | depth | guaranteed), c.flags_after) << c.click;
        EXPECT_EQ(logged.find("Guarantee Order Each Frame") != std::string::npos, c.guarantee_shown) << c.click;
        EXPECT_EQ(logged.find("Extra Sort Passes") != std::string::npos, c.passes_shown) << c.click;
    }
}

// The extra passes stay within 0 to 5 however far they are dragged.
TEST_F(EffectRowsTest, ExtraSortPassesStayWithinFive)
{
    // Depth order without the guarantee is the combination that shows the passes, and it makes
    // them the row's last widget, the one whose rectangle is handed back.
    effect->effect_flags = (effect->effect_flags & ~(uint32_t)gmr_effect_guaranteed_draw_order) |
                           gmr_effect_draw_order_by_depth;
    // Starting at 2 leaves room both ways, so reaching 5 and then 0 takes real movement and not a
    // value that was already there.
    effect->sort_passes = 2;
    ImRect passes;
    const auto body = [&] { Draw("draw_order", false, &passes); };
    Frame(body);
    Drag(passes.GetCenter(), 20, body);
    EXPECT_EQ(effect->sort_passes, 5u);
    Frame(body);
    // The empty callback means nothing is checked while held, and the negative step drags to the
    // left.
    Drag(passes.GetCenter(), 20, body, {}, -10.0f);
    EXPECT_EQ(effect->sort_passes, 0u);
}

// One drag across the handle's components is one history entry naming all three.
TEST_F(EffectRowsTest, EffectOffsetIsOneEntryPerDrag)
{
    ImRect drag;
    // The rectangle handed back covers all three fields, which is why the drag starts near its
    // left edge and not at its centre.
    const auto body = [&] { Draw("effect_offset", false, &drag); };
    Frame(body);
    // Counted after the first frame, so that drawing the row without touching it is not mistaken
    // for an edit.
    const uint32_t before = HistoryEntries();
    const float y = effect->emitter_handle_y;
    // The first of the three fields.
    Drag(ImVec2(drag.Min.x + 10.0f, drag.GetCenter().y), 3, body, [&] {
        EXPECT_TRUE(editor->effect_offset_active);
        EXPECT_EQ(HistoryEntries(), before);
    });
    EXPECT_FALSE(editor->effect_offset_active);
    EXPECT_NE(effect->emitter_handle_x, 0.0f);
    // Only the first field was dragged, so the second component has to be exactly what it was,
    // even though the history entry names all three.
    EXPECT_EQ(effect->emitter_handle_y, y);
    ASSERT_EQ(HistoryEntries(), before + 1);
    const std::string description = StateOf(effect)->entries.back().description.c_str();
    char expected[128];
    // Built from the values the effect ended with, to two decimals, so an entry written with
    // values from earlier in the drag would not match.
    snprintf(expected, sizeof(expected), "effect handle changed to %.2f, %.2f, %.2f.", (double)effect->emitter_handle_x,
             (double)effect->emitter_handle_y, (double)effect->emitter_handle_z);
    EXPECT_NE(description.find(expected), std::string::npos) << description;
}

// The hue recolours while dragged (every changed frame) and is recorded once, on release.
TEST_F(EffectRowsTest, HueRecoloursWhileDraggedAndRecordsOnRelease)
{
    // Static so that the lambda below can count without capturing anything. It is set to zero
    // separately, because a static keeps its value when the test is repeated in one process.
    static int recolours;
    recolours = 0;
    // The first hook counts the recolourings and the second does nothing, so the drag runs without
    // touching any graphics resource.
    test_seams.rebuild_color_ramp_texture = [](Editor &) { ++recolours; };
    test_seams.upload_emitter_gpu_properties = [](Editor &) {};
    ImRect slider;
    const auto body = [&] { Draw("effect_hue", false, &slider); };
    Frame(body);
    const uint32_t before = HistoryEntries();
    // The press lands 20 pixels in from the left end of the slider, and moving right from there
    // gives the hue above zero expected below.
    Drag(ImVec2(slider.Min.x + 20.0f, slider.GetCenter().y), 3, body,
         [&] { EXPECT_EQ(HistoryEntries(), before) << "nothing recorded while held"; });
    EXPECT_GT(recolours, 0);
    EXPECT_GT(StateOf(effect)->hue_shift, 0.0f);
    ASSERT_EQ(HistoryEntries(), before + 1);
    EXPECT_EQ(StateOf(effect)->entries.back().category, (uint32_t)kHistoryHue);
    EXPECT_EQ(library->modified, 1u);
}

// The area drag writes each axis into its graph as it moves, marks the axes that moved, and answers
// true once, on release.
TEST_F(EffectRowsTest, AreaSizeVectorMarksTheAxesThatMoved)
{
    // The axis is added to the width's type, which relies on width, height and depth having
    // consecutive values.
    gmr_graph *graphs[3];
    for (uint32_t k = 0; k < 3; ++k) {
        graphs[k] = ItemTableGraph(*editor, emitter, gmr_graph_property_emitter_width + k);
        ASSERT_NE(graphs[k], nullptr);
        graphs[k]->type = gmr_graph_property_emitter_width + k;
        // The graphs get 1, 2 and 3, the same as the vector below, so at the start no axis differs
        // from its graph.
        SetGraph(graphs[k], 1.0f + (float)k);
    }
    float vector[3] = {1.0f, 2.0f, 3.0f};
    bool committed = false;
    uint32_t commits = 0;
    ImRect drag;
    const auto body = [&] {
        committed = editor->DrawAreaSizeVector(nullptr, emitter, "Area Size", vector);
        // The answer is added up over every frame drawn, as a single look at the end could not
        // tell one commit from several.
        commits += committed ? 1 : 0;
        drag = GImGui->LastItemData.Rect;
    };
    Frame(body);
    Drag(ImVec2(drag.Min.x + 10.0f, drag.GetCenter().y), 3, body, [&] {
        EXPECT_FALSE(committed);
        EXPECT_EQ(gmr_GetGraphFirstValue(graphs[0]), vector[0]) << "written while dragged";
    });
    // This still holds the answer of the last frame the drag drew, the one with the release.
    EXPECT_TRUE(committed);
    EXPECT_EQ(commits, 1u);
    EXPECT_GT(vector[0], 1.0f);
    EXPECT_EQ(gmr_GetGraphFirstValue(graphs[0]), vector[0]);
    // The untouched axes keep their values and their marks stay at 0, so a drag along one axis
    // does not count as a change to the other two.
    EXPECT_EQ(gmr_GetGraphFirstValue(graphs[1]), 2.0f);
    EXPECT_EQ(gmr_GetGraphFirstValue(graphs[2]), 3.0f);
    EXPECT_EQ(editor->area_axes_changed[0], 1u);
    EXPECT_EQ(editor->area_axes_changed[1], 0u);
    EXPECT_EQ(editor->area_axes_changed[2], 0u);
}

//-----------------------------------------------------------------------------
// Unit vectors and path clones
//-----------------------------------------------------------------------------

TEST(SetUnitVectorComponentTest, KeepsUnitLength)
{
    // With one component fixed at 0.6 the other two share 1 - 0.36 = 0.64. Split evenly that is
    // 0.32 each, and the root is about 0.566.
    const float s = std::sqrt(0.32f);
    struct Case {
        float in[3];
        uint32_t axis;
        float out[3];
    };
    // The chosen component is kept, limited to -1 to 1, and the other two are scaled to fill up
    // the length. In the third case they are 0.3 and 0.4 with length 0.5, and need 0.8, so both
    // grow by 1.6 to 0.48 and 0.64. If both are zero they share the remainder evenly; if the
    // chosen one is at a limit nothing is left for them.
    const Case cases[] = {
        {{1.0f, 0.3f, 0.4f}, 0, {1.0f, 0.0f, 0.0f}},
        {{0.6f, 0.0f, 0.0f}, 0, {0.6f, s, s}},
        {{0.3f, 0.6f, 0.4f}, 1, {0.3f * 0.8f / 0.5f, 0.6f, 0.4f * 0.8f / 0.5f}},
        {{0.0f, 0.0f, 2.0f}, 2, {0.0f, 0.0f, 1.0f}},
        {{-1.0f, 0.5f, 0.5f}, 0, {-1.0f, 0.0f, 0.0f}},
        {{-3.0f, 0.2f, 0.1f}, 0, {-1.0f, 0.0f, 0.0f}}, // typed below -1: brought back, no NaN
        {{0.0f, -7.0f, 0.0f}, 1, {0.0f, -1.0f, 0.0f}},
    };
    for (const Case &c : cases) {
        float v[3] = {c.in[0], c.in[1], c.in[2]};
        // The function works in place and returns the pointer it was given.
        EXPECT_EQ(SetUnitVectorComponent(v, c.axis), v);
        for (int k = 0; k < 3; ++k) {
            // With a component of -3 the remainder 1 - 9 is negative and its square root would be
            // NaN, hence the limit before the root is taken.
            EXPECT_FALSE(std::isnan(v[k])) << c.in[0] << "," << c.in[1] << "," << c.in[2];
            EXPECT_NEAR(v[k], c.out[k], 1e-5f) << c.in[0] << "," << c.in[1] << "," << c.in[2] << " axis " << c.axis;
        }
        EXPECT_NEAR(v[0] * v[0] + v[1] * v[1] + v[2] * v[2], 1.0f, 1e-5f);
    }
}

TEST_F(EffectTablesTest, ClonePath)
{
    // No path has been assigned to the emitter yet. Like a null item, that gives -1, a value no
    // valid index can have.
    EXPECT_EQ(editor->ClonePath(emitter), -1) << "no path";
    EXPECT_EQ(editor->ClonePath(nullptr), -1);
    const uint32_t index = gmr_AddEmitterPath(library);
    ASSERT_NE(index, gmr_INVALID);
    emitter->path_index = index;
    gmr_emitter_path *source = LibraryPath(library, index);
    // The source is changed in its points and its handle so that the clone can be told from a
    // newly added path.
    for (gmr_vec3 &point : source->points) point.y += 3.0f;
    source->path_handle_x = 2.0f;
    // Built again after the points have moved, so that the length compared below belongs to the
    // changed shape.
    gmr_BuildPath(source);

    const int32_t clone = editor->ClonePath(emitter);
    ASSERT_GE(clone, 0);
    EXPECT_NE((uint32_t)clone, index);
    // Looked up again, because a pointer taken before the clone may no longer hold once the
    // library has taken in another path.
    source = LibraryPath(library, index);
    const gmr_emitter_path *copy = LibraryPath(library, (uint32_t)clone);
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->points.size(), source->points.size());
    for (uint32_t i = 0; i < copy->points.size(); ++i) EXPECT_EQ(copy->points[i].y, source->points[i].y);
    EXPECT_EQ(copy->path_handle_x, 2.0f);
    // Equal lengths show that the clone is ready for use, without the caller having to build it
    // first.
    EXPECT_EQ(copy->path_length, source->path_length) << "built";
    EXPECT_EQ(emitter->path_index, index) << "the item keeps its own path";
}

} // namespace

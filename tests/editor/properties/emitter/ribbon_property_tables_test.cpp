// The ribbon emitter's property tables as built: its groups and sections in order after the other
// kinds' groups, the rows the tables single out, and the invariants every kind's table keeps
// (unique keys, every registered row in the key map, graph types the kind indexes, reasons whose
// fixing key opens a row).

#include <gtest/gtest.h>

#include <xxhash.h>

#include <cstring>
#include <set>
#include <string>

#include "editor/properties/emitter/appearance_rows.h"
#include "editor/properties/emitter/emission_rows.h"
#include "editor/properties/emitter/emitter_rows.h"
#include "editor/path/path_rows.h"
#include "editor/properties/emitter/emitter_property_tables.h"
#include "editor/properties/row_copies.h"
#include "editor/properties/row_predicates.h"
#include "selection_fixture.h"

namespace {

using namespace gmr_editor;

// A code point's UTF-8 form, written apart from the table's byte strings.
std::string Utf8(uint32_t code_point)
{
    std::string text;
    text += (char)(0xE0 | (code_point >> 12));
    text += (char)(0x80 | ((code_point >> 6) & 0x3F));
    text += (char)(0x80 | (code_point & 0x3F));
    return text;
}

class RibbonTablesTest : public SelectionTest
{
protected:
    uint32_t first_ribbon_group = 0;

    void SetUp() override
    {
        SelectionTest::SetUp();
        editor->BuildGraphIndexTables();
        editor->BuildPropertyReasons();
        editor->BuildPropertyTables();
        const uint32_t count = editor->property_groups.size();
        ASSERT_GE(count, 6u);
        first_ribbon_group = count - 6;
    }

    const PropertyRow *Row(const char *key)
    {
        const PropertyKeyEntry *entry = editor->property_key_map.get_by_name(key);
        if (!entry) return nullptr;
        return &editor->property_groups[entry->group_index].sections[entry->section_code & 0xFFFF].rows[entry->row_index];
    }

    // Every row of the ribbon groups, with its group, section and row indexes.
    template <typename Fn> void ForEachRibbonRow(Fn fn)
    {
        for (uint32_t g = first_ribbon_group; g < editor->property_groups.size(); ++g) {
            PropertyGroup &group = editor->property_groups[g];
            for (uint32_t s = 0; s < group.sections.size(); ++s)
                for (uint32_t r = 0; r < group.sections[s].rows.size(); ++r) fn(group, g, s, r, group.sections[s].rows[r]);
        }
    }
};

// The ribbon groups are the last six, after every effect and particle-emitter group, and carry
// their names, icons, visibility, reasons, draw functions and sections in order.
TEST_F(RibbonTablesTest, GroupsAndSections)
{
    for (uint32_t g = 0; g < editor->property_groups.size(); ++g)
        EXPECT_EQ(editor->property_groups[g].owner_kind == property_owner_ribbon, g >= first_ribbon_group) << g;

    struct GroupCase {
        const char *name;
        uint32_t icon;
        PropertyVisibilityFn visible;
        uint32_t reason;
        PropertyRowDrawFn draw;
        uint32_t sections;
    };
    const GroupCase groups[] = {
        {"Path Settings", 0xF45E, IsRibbonWithPathEmission, 5, ApplyPathGroupChanges, 1},
        {"Ribbon Options", 0xF5D6, IsRibbonSelected, 4, nullptr, 1},
        {"Spawn Options", 0xF60B, IsRibbonSelected, 4, nullptr, 1},
        {"Ribbon Image", 0xF039, IsRibbonSelected, 4, nullptr, 1},
        {"Ribbon Attributes Overtime", 0xF036, IsRibbonSelected, 4, nullptr, 3},
        {"Ribbon Behaviour", 0xF036, IsRibbonSelected, 4, ApplyItemGroupChanges, 7},
    };
    for (uint32_t i = 0; i < 6; ++i) {
        const GroupCase &c = groups[i];
        const PropertyGroup &group = editor->property_groups[first_ribbon_group + i];
        EXPECT_STREQ(group.name.c_str(), c.name);
        EXPECT_EQ(std::string(group.icon), Utf8(c.icon)) << c.name;
        EXPECT_EQ(group.icon_size, 4u) << c.name;
        EXPECT_EQ(group.visible, c.visible) << c.name;
        EXPECT_EQ(group.reason, c.reason) << c.name;
        EXPECT_EQ(group.draw, c.draw) << c.name;
        EXPECT_EQ(group.copy, CollectGroupRows) << c.name;
        EXPECT_EQ(group.sections.size(), c.sections) << c.name;
    }

    struct SectionCase {
        uint32_t group, section; // group within the ribbon table
        const char *name;
        PropertyVisibilityFn visible;
        uint32_t reason;
        uint8_t tree_node;
        uint32_t rows;
    };
    const SectionCase sections[] = {
        {0, 0, "Path Settings##treenode", AlwaysVisible, 0, 0, 10},
        {1, 0, "Ribbon Options##treenode", IsRibbonSelected, 4, 1, 8},
        {2, 0, "Spawn Options##treenode", IsRibbonSelected, 4, 1, 5},
        {3, 0, "Ribbon Image##treenode", IsRibbonSelected, 4, 1, 2},
        {4, 0, "Ribbon Area Size Overtime##treenode", AlwaysVisible, 0, 1, 4},
        {4, 1, "Ribbon Emitter Rotation##treenode", AlwaysVisible, 0, 1, 3},
        {4, 2, "Ribbon Emitter Translation##treenode", AlwaysVisible, 0, 1, 3},
        {5, 0, "Spawn Rate##treenode", AlwaysVisible, 0, 1, 2},
        {5, 1, "Ribbon Lifetime##treenode", AlwaysVisible, 0, 1, 2},
        {5, 2, "Ribbon Size##treenode", AlwaysVisible, 0, 1, 5},
        {5, 3, "Ribbon Noise##treenode", IsRibbonSelected, 4, 1, 10},
        {5, 4, "Ribbon Lag##treenode", IsRelativeRibbon, 39, 1, 4},
        {5, 5, "Color, Blending and UV##treenode", AlwaysVisible, 0, 1, 13},
        {5, 6, "Changes Over Length##treenode", AlwaysVisible, 0, 1, 7},
    };
    uint32_t rows = 0;
    for (const SectionCase &c : sections) {
        const PropertySection &section = editor->property_groups[first_ribbon_group + c.group].sections[c.section];
        EXPECT_STREQ(section.name.c_str(), c.name);
        EXPECT_EQ(section.visible, c.visible) << c.name;
        EXPECT_EQ(section.reason, c.reason) << c.name;
        EXPECT_EQ(section.tree_node, c.tree_node) << c.name;
        EXPECT_EQ(section.copy, CollectSectionRows) << c.name;
        EXPECT_EQ(section.group_index, first_ribbon_group + c.group) << c.name;
        EXPECT_EQ(section.rows.size(), c.rows) << c.name;
        rows += section.rows.size();
    }
    EXPECT_EQ(rows, 78u);
}

// The rows the ribbon table treats apart: the path graph brackets are neither registered nor
// searched and edit nothing; the area size opens by key but search never finds it; the two
// fixed-angle rows give the generation type as their reason; shared properties draw with the
// particle emitter's functions.
TEST_F(RibbonTablesTest, RowsTreatedApart)
{
    const PropertySection &path = editor->property_groups[first_ribbon_group].sections[0];
    struct BracketCase {
        uint32_t row;
        const char *key;
        PropertyRowDrawFn draw;
        PropertyVisibilityFn visible;
    };
    const BracketCase brackets[] = {
        {0, "r_open_path_graphs", DrawPathGraphsOpenRow, AlwaysVisible},
        {4, "r_close_path_graphs", DrawPathGraphsCloseRow, HasPath},
        {5, "r_open_path_rotation", DrawPathGraphsOpenRow, HasPath},
        {9, "r_close_path_rotation", DrawPathGraphsCloseRow, HasPath},
    };
    for (const BracketCase &c : brackets) {
        const PropertyRow &row = path.rows[c.row];
        EXPECT_STREQ(row.key.c_str(), c.key);
        EXPECT_EQ(row.registered, 0u) << c.key;
        EXPECT_EQ(editor->property_key_map.get_by_name(c.key), nullptr) << c.key;
        EXPECT_STREQ(row.search_words.c_str(), "") << c.key;
        EXPECT_EQ(row.category, (uint32_t)property_category_none) << c.key;
        EXPECT_EQ(row.draw, c.draw) << c.key;
        EXPECT_EQ(row.visible, c.visible) << c.key;
        EXPECT_EQ(row.reason, 22u) << c.key;
        EXPECT_EQ(row.copy, nullptr) << c.key;
    }
    for (uint32_t r : {1u, 2u, 3u, 6u, 7u, 8u})
        EXPECT_EQ(path.rows[r].category, (uint32_t)property_category_path) << path.rows[r].key.c_str();

    struct RowCase {
        const char *key;
        uint32_t graph_type;
        const char *words;
        PropertyRowDrawFn draw;
        PropertyVisibilityFn visible;
        uint32_t reason;
        PropertyRowCopyFn copy;
    };
    const RowCase rows[] = {
        {"r_area_size", 14, "", DrawAreaSizeRow, HasEmissionArea, 15, nullptr},
        {"r_overtime_fixed_angle", 86, "ribbon fixed angle overlength", DrawRibbonFixedAngleRow,
         HasFixedAngleGeneration, 29, nullptr},
        {"r_overtime_fixed_angle_normal", 101, "ribbon fixed angle normal", DrawRibbonFixedAngleNormalRow,
         HasFixedAngleGeneration, 29, nullptr},
        {"r_spawn_amount", 101, "single spawn amount", DrawSpawnAmountRow, IsSingleShot, 21, nullptr},
        {"r_property_emitter_width", 21, "emitter width area width ribbon size area size", DrawEmitterWidthRow,
         HasPath, 22, CopyEmitterGraph},
        {"r_overtime_color", 48, "particle color overtime color ramp ", DrawColorOvertimeRow, AlwaysVisible, 0,
         CopyRibbonColorGraphs},
        {"r_lag_time", 101, "ribbon lag time reach milliseconds", DrawRibbonLagTimeRow, IsRibbonLagEnabled, 38,
         nullptr},
        {"r_overlength_morph_bias", 87, "ribbon morph bias", DrawRibbonMorphBiasRow, IsRibbonPathMorphEnabled, 36,
         CopyEmitterGraph},
    };
    for (const RowCase &c : rows) {
        const PropertyRow *row = Row(c.key);
        ASSERT_NE(row, nullptr) << c.key;
        EXPECT_EQ(row->graph_type, c.graph_type) << c.key;
        EXPECT_STREQ(row->search_words.c_str(), c.words) << c.key;
        EXPECT_EQ(row->category, (uint32_t)property_category_ribbon) << c.key;
        EXPECT_EQ(row->draw, c.draw) << c.key;
        EXPECT_EQ(row->visible, c.visible) << c.key;
        EXPECT_EQ(row->reason, c.reason) << c.key;
        EXPECT_EQ(row->copy, c.copy) << c.key;
    }
}

// Keys are unique within the ribbon table, and every registered ribbon row is where the key map
// says (no other kind's row took its key), under the XXH64 of its key; no ribbon row is left
// unregistered but the four path brackets.
TEST_F(RibbonTablesTest, KeysUniqueAndRegistered)
{
    std::set<std::string> keys;
    uint32_t unregistered = 0;
    ForEachRibbonRow([&](PropertyGroup &, uint32_t g, uint32_t s, uint32_t r, PropertyRow &row) {
        EXPECT_TRUE(keys.insert(row.key.c_str()).second) << row.key.c_str() << " twice";
        if (!row.registered) {
            ++unregistered;
            return;
        }
        EXPECT_EQ(row.key_hash, XXH64(row.key.c_str(), strlen(row.key.c_str()), 0)) << row.key.c_str();
        const PropertyKeyEntry *entry = editor->property_key_map.get_by_name(row.key.c_str());
        ASSERT_NE(entry, nullptr) << row.key.c_str();
        EXPECT_EQ(entry->group_index, g) << row.key.c_str();
        EXPECT_EQ(entry->section_code, (g << 16) + s) << row.key.c_str();
        EXPECT_EQ(entry->row_index, r) << row.key.c_str();
        EXPECT_EQ(row.section_index, s) << row.key.c_str();
    });
    EXPECT_EQ(keys.size(), 78u);
    EXPECT_EQ(unregistered, 4u);
}

// Every ribbon graph row names a graph a ribbon indexes. The area size row is the one exception:
// its graph type is the effect's global emitter width, which the effect indexes.
TEST_F(RibbonTablesTest, GraphTypesIndexedForRibbons)
{
    uint32_t graph_rows = 0;
    ForEachRibbonRow([&](PropertyGroup &, uint32_t, uint32_t, uint32_t, PropertyRow &row) {
        if (row.graph_type == property_no_graph) return;
        ++graph_rows;
        ASSERT_LT(row.graph_type, 100u) << row.key.c_str();
        const uint32_t kind = strcmp(row.key.c_str(), "r_area_size") ? (uint32_t)gmr_descriptor_ribbon_emitter
                                                                      : (uint32_t)gmr_descriptor_effect;
        const gmr_vector<uint32_t> &table = editor->graph_index_tables[kind];
        ASSERT_LT(row.graph_type, table.size()) << row.key.c_str();
        EXPECT_NE(table[row.graph_type], gmr_INVALID) << row.key.c_str() << " graph " << row.graph_type;
    });
    EXPECT_EQ(graph_rows, 43u);
}

// A hidden ribbon row, section or group names its reason; the reason has a text (but for the four
// ribbon reasons that have none), and a fixing key, when it has one, opens a registered row. The
// particle emitter keys ("emission_type", "single") are asked for once that table is built.
TEST_F(RibbonTablesTest, ReasonsInUseAndTheirFixingKeys)
{
    bool particle_table = false;
    for (const PropertyGroup &group : editor->property_groups)
        particle_table |= group.owner_kind == property_owner_emitter;
    std::set<uint32_t> reasons;
    for (uint32_t g = first_ribbon_group; g < editor->property_groups.size(); ++g) {
        PropertyGroup &group = editor->property_groups[g];
        reasons.insert(group.reason);
        for (PropertySection &section : group.sections) {
            if (section.visible != AlwaysVisible) reasons.insert(section.reason);
            for (PropertyRow &row : section.rows)
                if (row.visible != AlwaysVisible) reasons.insert(row.reason);
        }
    }
    EXPECT_EQ(reasons, (std::set<uint32_t>{0, 4, 5, 15, 21, 22, 25, 29, 36, 37, 38, 39}))
        << "0 only for the rows that are always shown once their section is";
    for (uint32_t index : reasons) {
        if (index == 0) continue;
        ASSERT_LT(index, editor->property_reasons.size());
        const PropertyReason &reason = editor->property_reasons[index];
        // The ribbon morph, noise and lag reasons (36 to 39) have no text of their own.
        if (index < 36) {
            EXPECT_STRNE(reason.reason.c_str(), "") << index;
        }
        const char *fixing = reason.fixing_key.c_str();
        if (!*fixing || (!particle_table && strncmp(fixing, "r_", 2))) continue;
        EXPECT_NE(editor->property_key_map.get_by_name(fixing), nullptr) << index << ": " << fixing;
    }
    EXPECT_STREQ(editor->property_reasons[29].fixing_key.c_str(), "r_ribbon_generation_type");
}

// A dragged "Ribbon Behaviour" header carries the visible rows with a copy function, in order.
TEST_F(RibbonTablesTest, CollectedRowsOfTheBehaviourGroup)
{
    PropertyGroup &behaviour = editor->property_groups[first_ribbon_group + 5];
    editor->property_drag_payload.rows.resize(0);
    behaviour.copy(&behaviour, editor.get(), effect, ribbon);
    std::set<std::string> collected;
    for (PropertyRow &row : editor->property_drag_payload.rows) {
        EXPECT_NE(row.copy, nullptr) << row.key.c_str();
        collected.insert(row.key.c_str());
    }
    ASSERT_FALSE(editor->property_drag_payload.rows.empty());
    EXPECT_STREQ(editor->property_drag_payload.rows[0].key.c_str(), "r_base_amount");
    EXPECT_TRUE(collected.count("r_overtime_color"));
    EXPECT_FALSE(collected.count("r_emitter_hue")) << "no copy function";
}

} // namespace

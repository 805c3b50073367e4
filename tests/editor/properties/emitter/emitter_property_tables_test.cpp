// The particle emitter's property tables as built: groups, sections and row counts in drawing
// order, the rows that differ from their section (unregistered, uncategorised, shared graph
// types), the key map, the graph index and reason tables they lean on, and the Single and drag
// visibility tests.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "editor/properties/effect_properties.h"
#include "editor/properties/emitter/emission_rows.h"
#include "editor/properties/emitter/emitter_property_tables.h"
#include "editor/properties/emitter/emitter_rows.h"
#include "editor/graph/graph_row.h"
#include "editor/path/path_rows.h"
#include "editor/properties/properties_window.h"
#include "editor/properties/row_copies.h"
#include "editor/properties/row_predicates.h"
#include "selection_fixture.h"
#include "editor_icons.h"

namespace {

using namespace gmr_editor;

// The tests take the emitter groups to sit side by side in the editor's group list, at indices 2
// to 10, so group g of a case table is found at kFirstGroup + g. A group put in ahead of them
// shifts every position checked below.
constexpr uint32_t kFirstGroup = 2; // after the two effect groups
// Sizes both the expected group list and the section counters. A new group needs this raised along
// with a new entry, as an entry left out would be zero-filled and compare as a null name.
constexpr uint32_t kGroupCount = 9;

// Builds the tables anew before each test on the editor of the selection fixture, which also
// supplies the effect and emitter the tests pass on. The tests then only read the tables, apart
// from the last, which changes the emitter.
class EmitterTablesTest : public SelectionTest
{
protected:
    void SetUp() override
    {
        // The base set-up comes first because the three builds below go through the fixture's
        // editor.
        SelectionTest::SetUp();
        // The graph index tables are read by the graph type test, the reasons by the reason test,
        // and the property tables by every test that walks groups, sections or rows.
        editor->BuildGraphIndexTables();
        editor->BuildPropertyReasons();
        editor->BuildPropertyTables();
    }

    // Picks groups by owner kind rather than by position, in the order the editor holds them. The
    // pointers go straight into the editor's own group list, so they hold only until that list is
    // rebuilt or grows.
    std::vector<PropertyGroup *> EmitterGroups()
    {
        std::vector<PropertyGroup *> groups;
        for (uint32_t g = 0; g < editor->property_groups.size(); ++g)
            if (editor->property_groups[g].owner_kind == property_owner_emitter)
                groups.push_back(&editor->property_groups[g]);
        return groups;
    }
};

// Compares the built tables with two written-out lists, by position. Moving a group or section
// therefore fails here even if its contents are unchanged, and the lists have to be edited in the
// same order.
TEST_F(EmitterTablesTest, GroupsSectionsAndRowCounts)
{
    struct GroupCase {
        const char *name, *icon;
        PropertyVisibilityFn visible;
        // An index into the editor's reason list, as the reason test below uses it. Eight of the
        // nine groups share reason 2.
        uint32_t reason;
        // Null for a group without a draw function of its own; just the path group and the
        // behaviour overtime group have one.
        PropertyRowDrawFn draw;
    };
    const GroupCase groups[kGroupCount] = {
        {"Emitter Emission Type", kIconEmissionGroup, EmissionTypeRowVisible, 2, nullptr},
        {"Path Settings", kIconPathGroup, IsEmitterWithPath, 3, ApplyPathGroupChanges},
        {"Particle Rotation and Alignment", kIconRotationGroup, EmissionTypeRowVisible, 2, nullptr},
        {"Emitter Options", kIconOptions, EmissionTypeRowVisible, 2, nullptr},
        {"Spawn Options", kIconSpawnGroup, EmissionTypeRowVisible, 2, nullptr},
        {"Particle Image", kIconImageGroup, EmissionTypeRowVisible, 2, nullptr},
        {"Emitter Attributes Overtime", kIconOvertime, EmissionTypeRowVisible, 2, nullptr},
        {"Forces", kIconForcesGroup, EmissionTypeRowVisible, 2, nullptr},
        {"Particle Behaviour Overtime", kIconOvertime, EmissionTypeRowVisible, 2, ApplyItemGroupChanges},
    };
    // Counts the groups by owner, wherever they lie; the next check makes sure the list reaches
    // index 10. Both stop the test, since the loop indexes without further checks.
    ASSERT_EQ(EmitterGroups().size(), kGroupCount);
    ASSERT_GE(editor->property_groups.size(), kFirstGroup + kGroupCount);
    for (uint32_t g = 0; g < kGroupCount; ++g) {
        const PropertyGroup &group = editor->property_groups[kFirstGroup + g];
        EXPECT_STREQ(group.name.c_str(), groups[g].name);
        EXPECT_STREQ(group.icon, groups[g].icon) << groups[g].name;
        EXPECT_EQ(group.icon_size, 4u) << groups[g].name;
        EXPECT_EQ(group.visible, groups[g].visible) << groups[g].name;
        EXPECT_EQ(group.reason, groups[g].reason) << groups[g].name;
        EXPECT_EQ(group.draw, groups[g].draw) << groups[g].name;
        EXPECT_EQ(group.copy, CollectGroupRows) << groups[g].name;
        // Together with the owner count above, this proves the nine groups fill indices 2 to 10
        // with no other group between them and no emitter group elsewhere.
        EXPECT_EQ(group.owner_kind, (uint32_t)property_owner_emitter) << groups[g].name;
    }

    struct SectionCase {
        uint32_t group; // index within the emitter groups
        const char *name;
        PropertyVisibilityFn visible;
        uint32_t reason, tree_node, rows;
    };
    // Cases of one group must stand in drawing order, as their place among that group's cases is
    // the section index they are checked against. The row counts add up to the 110 expected at the
    // end.
    const SectionCase sections[] = {
        {0, "Emission Type##treenode", IsEmitterOrRibbonSelected, 2, 1, 16},
        {0, "Emitter Offset##treenode", EmissionTypeRowVisible, 2, 1, 2},
        // Its rows sit straight under the group header.
        {1, "Path Settings##treenode", AlwaysVisible, 0, 0, 22},
        {2, "Particle Rotation##treenode", EmissionTypeRowVisible, 2, 1, 4},
        {3, "Emitter Options##treenode", EmissionTypeRowVisible, 2, 1, 3},
        {4, "Spawn Options##treenode", EmissionTypeRowVisible, 2, 1, 7},
        {5, "Particle Image##treenode", EmissionTypeRowVisible, 2, 1, 3},
        {6, "Emitter Area Size Overtime##treenode", AlwaysVisible, 0, 1, 7},
        {6, "Emission Direction##treenode", AlwaysVisible, 0, 1, 3},
        {6, "Emitter Rotation##treenode", AlwaysVisible, 0, 1, 3},
        {6, "Emitter Translation##treenode", AlwaysVisible, 0, 1, 3},
        {7, "Forces##treenode", AlwaysVisible, 0, 1, 1},
        {8, "Spawn Rate##treenode", EmissionTypeRowVisible, 2, 1, 2},
        {8, "Particle Lifetime##treenode", AlwaysVisible, 0, 1, 3},
        {8, "Particle Size##treenode", EmissionTypeRowVisible, 2, 1, 5},
        {8, "Particle Movement##treenode", EmissionTypeRowVisible, 2, 1, 8},
        {8, "Particle Weight##treenode", EmissionTypeRowVisible, 2, 1, 3},
        {8, "Particle Spin##treenode", EmissionTypeRowVisible, 2, 1, 3},
        {8, "Color and Blending##treenode", AlwaysVisible, 0, 1, 12},
    };
    // One running section index for each group, starting at zero. The two cases of group 0 get
    // sections 0 and 1, and the four of group 6 get 0 to 3, so the cases need no section number of
    // their own.
    uint32_t next_section[kGroupCount] = {};
    uint32_t section_total = 0, row_total = 0;
    for (const SectionCase &c : sections) {
        const uint32_t group_index = kFirstGroup + c.group;
        const PropertyGroup &group = editor->property_groups[group_index];
        const uint32_t s = next_section[c.group]++;
        // Stops before the lookup when the group has fewer sections than the list expects.
        ASSERT_LT(s, group.sections.size()) << c.name;
        const PropertySection &section = group.sections[s];
        EXPECT_STREQ(section.name.c_str(), c.name);
        EXPECT_EQ(section.visible, c.visible) << c.name;
        EXPECT_EQ(section.reason, c.reason) << c.name;
        EXPECT_EQ(section.tree_node, c.tree_node) << c.name;
        EXPECT_EQ(section.copy, CollectSectionRows) << c.name;
        // A section stores its group's index in the whole list, not among the emitter groups: a
        // section of group 8 here must hold 10.
        EXPECT_EQ(section.group_index, group_index) << c.name;
        EXPECT_EQ(section.rows.size(), c.rows) << c.name;
    }
    for (uint32_t g = 0; g < kGroupCount; ++g) {
        // By now each counter holds the number of cases its group had. The loop above finds
        // sections that are missing or altered; this finds an extra one that no case names.
        EXPECT_EQ(editor->property_groups[kFirstGroup + g].sections.size(), next_section[g]) << groups[g].name;
        for (PropertySection &section : editor->property_groups[kFirstGroup + g].sections) {
            ++section_total;
            row_total += section.rows.size();
        }
    }
    EXPECT_EQ(section_total, 19u);
    EXPECT_EQ(row_total, 110u);
}

// The rows whose fields tell most about the wiring: first and last rows of their sections,
// unregistered and uncategorised rows, graph types two rows share, the member-function draw.
TEST_F(EmitterTablesTest, RowsAtTheirPlaces)
{
    struct RowCase {
        // All three count from zero, with the group counted among the emitter groups: {8, 6, 11}
        // is the twelfth and last row of "Color and Blending", in the editor's group 10.
        uint32_t group, section, row;
        const char *key;
        uint32_t category, graph_type;
        const char *words;
        PropertyRowDrawFn draw;
        PropertyVisibilityFn visible;
        uint32_t reason;
        PropertyRowCopyFn copy;
        uint8_t registered;
    };
    // Keys are compared with their case, so the capital in "close_path_Extrusion" matters. Adding
    // a row in the middle of a section moves the later ones, and their row numbers here must
    // follow.
    const RowCase rows[] = {
        {0, 0, 0, "emission_type", 2, 101, "emission type emitter type emitter shape", DrawEmissionTypeRow,
         EmissionTypeRowVisible, 0, CopyEmissionSettings, 1},
        {0, 0, 3, "area_size", 2, 14, "emitter size area size", DrawAreaSizeRow, HasEmissionArea, 15, nullptr, 1},
        {0, 0, 15, "path_scale_variation", 2, 42, "path scale variation", DrawPathScaleVariationRow,
         IsUsingPathAsTrajectory, 32, nullptr, 1},
        {0, 1, 1, "path_separator", 0, 101, "", DrawPathSeparatorRow, HasPath, 22, nullptr, 1},
        {1, 0, 0, "open_path_graphs", 0, 101, "", DrawPathGraphsOpenRow, AlwaysVisible, 22, nullptr, 0},
        {1, 0, 1, "path_reverse_direction", 8, 101, "path reverse direction", DrawReversePathRow, HasPath, 22,
         CopyEmitterPath, 1},
        {1, 0, 3, "close_path_graphs", 8, 101, "", DrawPathGraphsCloseRow, HasPath, 22, nullptr, 0},
        {1, 0, 5, "path_extrusion_type", 8, 101, "path extrusion type", DrawPathExtrusionTypeRow, HasPath, 0, nullptr,
         1},
        {1, 0, 9, "close_path_Extrusion", 8, 101, "", DrawPathGraphsCloseRow, HasPath, 22, nullptr, 0},
        {1, 0, 16, "path_rotation_cycle_length", 8, 101, "path rotation cycle length", DrawPathRotationLifetimeRow,
         UsesPathRotationCycle, 26, nullptr, 1},
        {1, 0, 21, "close_path_position", 8, 101, "", DrawPathGraphsCloseRow, HasPath, 22, nullptr, 0},
        {4, 0, 6, "wrap_single_sprite", 2, 101, "single spawn wrap animation spritesheet", DrawWrapSpriteRow,
         IsSingleShot, 21, nullptr, 1},
        {6, 0, 5, "property_emitter_line_length", 2, 22, "emitter line length size area", DrawLineLengthRow,
         IsLineEmitter, 13, CopyEmitterGraph, 1},
        {7, 0, 0, "emitter_forces", 2, 101, "forces", Editor::DrawForcesRow, AlwaysVisible, 0, nullptr, 1},
        {8, 2, 0, "base_size", 2, 30, "base size base particle size particle width particle height", DrawBaseSizeRow,
         AlwaysVisible, 0, CopyBaseSizeGraphs, 1},
        {8, 3, 0, "drag_half_life", 2, 101, "drag velocity speed movement", DrawDragRow, ShowsDragProperties, 33,
         CopyDragHalfLife, 1},
        {8, 3, 5, "overtime_path_position", 2, 59, "path position overtime velocity overtime speed",
         DrawPathPositionOvertimeRow, IsUsingPathAsTrajectory, 32, CopyEmitterGraph, 1},
        {8, 3, 6, "overtime_velocity_adjuster", 2, 53, "particle velocity global adjust speed multiplier",
         DrawVelocityAdjusterRow, IsNotUsingPathAsTrajectory, 0, CopyEmitterGraph, 1},
        {8, 6, 11, "overtime_curved_alpha", 2, 57, "curved alpha overtime", DrawCurvedAlphaRow, AlwaysVisible, 0,
         CopyEmitterGraph, 1},
    };
    for (const RowCase &c : rows) {
        // The indices are used unchecked, so each case must name a section and row that exist; the
        // counts in the test above give the limits.
        const PropertyRow &row = editor->property_groups[kFirstGroup + c.group].sections[c.section].rows[c.row];
        EXPECT_STREQ(row.key.c_str(), c.key);
        EXPECT_EQ(row.category, c.category) << c.key;
        EXPECT_EQ(row.graph_type, c.graph_type) << c.key;
        EXPECT_STREQ(row.search_words.c_str(), c.words) << c.key;
        EXPECT_EQ(row.draw, c.draw) << c.key;
        EXPECT_EQ(row.visible, c.visible) << c.key;
        EXPECT_EQ(row.reason, c.reason) << c.key;
        EXPECT_EQ(row.copy, c.copy) << c.key;
        EXPECT_EQ(row.registered, c.registered) << c.key;
    }
}

// Keys are unique among the particle-emitter rows; every registered one is in the key map at a
// row that carries it, and no unregistered one is.
TEST_F(EmitterTablesTest, KeysUniqueAndRegistered)
{
    std::set<std::string> keys;
    uint32_t registered = 0;
    for (PropertyGroup *group : EmitterGroups())
        for (PropertySection &section : group->sections)
            for (const PropertyRow &row : section.rows) {
                // The insert reports false for a key already in the set, so a repeat is caught at
                // its second row, across sections and groups alike.
                EXPECT_TRUE(keys.insert(row.key.c_str()).second) << "repeated key " << row.key.c_str();
                EXPECT_FALSE(row.visible == nullptr) << row.key.c_str();
                EXPECT_FALSE(row.draw == nullptr) << row.key.c_str();
                // Looked up before the registered flag is tested, because both outcomes matter: an
                // unregistered row must find nothing, a registered one must find an entry.
                const PropertyKeyEntry *entry = editor->property_key_map.get_by_name(row.key.c_str());
                if (!row.registered) {
                    EXPECT_EQ(entry, nullptr) << row.key.c_str();
                    continue;
                }
                ++registered;
                ASSERT_NE(entry, nullptr) << row.key.c_str();
                const PropertyGroup &mapped_group = editor->property_groups[entry->group_index];
                // The section code packs two indices: the group in the high 16 bits and the
                // section within it in the low 16. Section 6 of group 10 is 10 * 65536 + 6 =
                // 655366, which shifts back to 10 and masks to 6. The group is also stored by
                // itself, and the two must agree.
                ASSERT_EQ(entry->section_code >> 16, entry->group_index) << row.key.c_str();
                const PropertySection &mapped = mapped_group.sections[entry->section_code & 0xFFFF];
                ASSERT_LT(entry->row_index, mapped.rows.size()) << row.key.c_str();
                // As keys are unique among these rows, a matching key means the entry leads to
                // this row and not to a neighbour.
                EXPECT_STREQ(mapped.rows[entry->row_index].key.c_str(), row.key.c_str());
            }
    EXPECT_EQ(keys.size(), 110u);
    EXPECT_EQ(registered, 102u); // the eight path panel open and close rows are not
}

// A graph row's type has a graph in a particle emitter's sets. The area size row alone names the
// effect's global emitter width: it draws its own three area graphs and copies none by type.
TEST_F(EmitterTablesTest, GraphTypesIndexedForEmitters)
{
    // The table for particle emitters is indexed by graph type, and gmr_INVALID marks a type
    // without a graph there.
    const gmr_vector<uint32_t> &table = editor->graph_index_tables[gmr_descriptor_particle_emitter];
    uint32_t graph_rows = 0;
    for (PropertyGroup *group : EmitterGroups())
        for (PropertySection &section : group->sections)
            for (const PropertyRow &row : section.rows) {
                if (row.graph_type == property_no_graph || std::string(row.key.c_str()) == "area_size") continue;
                ++graph_rows;
                // Must stop the test, since the next line uses the type as an index.
                ASSERT_LT(row.graph_type, table.size()) << row.key.c_str();
                EXPECT_NE(table[row.graph_type], (uint32_t)gmr_INVALID) << row.key.c_str();
                // Goes one step past the table: the type must also yield a graph for the fixture's
                // actual emitter.
                EXPECT_NE(ItemTableGraph(*editor, emitter, row.graph_type), nullptr) << row.key.c_str();
            }
    // Pins how many rows were really checked, so the test cannot pass by skipping rows that lost
    // their graph type.
    EXPECT_EQ(graph_rows, 48u);
}

// Every reason a particle-emitter group, section or row is hidden for exists, and its fixing key,
// when it has one, opens a row.
TEST_F(EmitterTablesTest, ReasonsFixedByRows)
{
    // A set, as many rows share a reason and each needs checking once. Reason 0, carried by the
    // always visible sections, is gathered too, so it also needs an entry with text.
    std::set<uint32_t> reasons;
    for (PropertyGroup *group : EmitterGroups()) {
        reasons.insert(group->reason);
        for (PropertySection &section : group->sections) {
            reasons.insert(section.reason);
            for (const PropertyRow &row : section.rows) reasons.insert(row.reason);
        }
    }
    ASSERT_EQ(editor->property_reasons.size(), kPropertyReasonCount);
    for (uint32_t index : reasons) {
        ASSERT_LT(index, kPropertyReasonCount);
        const PropertyReason &reason = editor->property_reasons[index];
        EXPECT_GT(reason.reason.length(), 0u) << index;
        // An empty fixing key is allowed and means there is no row to send the user to.
        if (!reason.fixing_key.length()) continue;
        // The key must be in the key map, so naming one of the unregistered path panel rows would
        // fail here.
        EXPECT_NE(editor->property_key_map.get_by_name(reason.fixing_key.c_str()), nullptr)
            << index << " " << reason.fixing_key.c_str();
    }
}

TEST_F(EmitterTablesTest, SingleShotAndDragVisibility)
{
    // The first three fields are set on the emitter, the last two are the answers expected from
    // the visibility tests.
    struct Case {
        uint32_t emission_type;
        bool single, trajectory;
        bool single_shot, shows_drag;
    };
    // Single shot follows the single flag in all six cases, whatever the emission type. Drag is
    // hidden only where the trajectory flag meets a line or path emitter: a path without the flag
    // still shows it.
    const Case cases[] = {
        {gmr_emission_point, false, false, false, true},
        {gmr_emission_point, true, false, true, true},
        // The trajectory option means nothing for an emitter that spawns from a point.
        {gmr_emission_point, false, true, false, true},
        {gmr_emission_line, false, true, false, false},
        {gmr_emission_path, true, true, true, false},
        {gmr_emission_path, false, false, false, true},
    };
    gmr_emitter_properties *properties = gmr_GetEmitterProperties(emitter);
    ASSERT_NE(properties, nullptr);
    for (const Case &c : cases) {
        properties->emission_type = c.emission_type;
        // Each flag is set or cleared outright, since the same emitter serves all cases and would
        // otherwise keep the flag of the one before. The other bits are left as they are.
        emitter->state_flags = c.single ? (emitter->state_flags | gmr_state_single)
                                        : (emitter->state_flags & ~(uint32_t)gmr_state_single);
        emitter->property_flags = c.trajectory
                                      ? (emitter->property_flags | gmr_property_use_path_as_trajectory)
                                      : (emitter->property_flags & ~(uint32_t)gmr_property_use_path_as_trajectory);
        // Called after the type and both flags are written, so that what it works out belongs to
        // this case and not to the previous one.
        gmr_UpdateEmitterStateFlags(emitter);
        EXPECT_EQ(IsSingleShot(editor.get(), effect, emitter, 0), c.single_shot) << c.emission_type;
        EXPECT_EQ(ShowsDragProperties(editor.get(), effect, emitter, 0), c.shows_drag) << c.emission_type;
    }
    // Nothing selected: neither shows its rows.
    EXPECT_FALSE(IsSingleShot(editor.get(), effect, nullptr, 0));
    // The last case left the emitter with its drag rows showing, so the false here comes from the
    // null emitter alone.
    EXPECT_FALSE(ShowsDragProperties(editor.get(), effect, nullptr, 0));
}

} // namespace

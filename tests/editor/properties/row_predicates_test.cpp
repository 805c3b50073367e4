// The emitter and ribbon rows' visibility predicates: one table of emitters (kind, emission type,
// flags, billboard option, generation type, path) against every predicate's answer; the path
// predicates with no emitter; the selection predicate; and rows opened by key through the
// Properties window while nothing the rows read is selected.

#include <gtest/gtest.h>

#include <iterator>
#include <set>
#include <string>

#include "editor/properties/row_predicates.h"
#include "property_table_fixture.h"

namespace {

using namespace gmr_editor;

// Ties a predicate to its spelling, so that an answer can be looked up by name in the list of
// expected names each case carries.
struct NamedPredicate {
    const char *name;
    PropertyVisibilityFn fn;
    // The sprite record is filled in for particle emitters only, so asking these predicates about
    // a ribbon would test a value no case has set; the loop below skips that pairing.
    bool billboard; // reads the sprite record, which only particle emitters are given here
};

// #fn turns the argument into text, so a name in a case's list has to match the function's
// identifier exactly. A misspelt name matches no predicate, and the predicate it was meant for
// then fails as an unexpected true.
#define GMR_NAMED(fn, billboard) {#fn, fn, billboard}
// Only predicates listed here are checked against the cases, so a new one needs an entry as well
// as its name in every case where it answers true. IsEmitterOrRibbonSelected is left out because
// it answers from the editor's selection, not from the emitter passed in; it has its own test.
const NamedPredicate kPredicates[] = {
    GMR_NAMED(IsEmitterWithPath, false),   GMR_NAMED(IsRibbonWithPathEmission, false),
    GMR_NAMED(HasPath, false),             GMR_NAMED(HasEmissionArea, false),
    GMR_NAMED(HasEmitterSize, false),      GMR_NAMED(IsFillableEmissionType, false),
    GMR_NAMED(IsOpenEndedArea, false),     GMR_NAMED(CanSpawnOnGrid, false),
    GMR_NAMED(IsSpawningOnGrid, false),    GMR_NAMED(IsIcosphere, false),
    GMR_NAMED(IsEllipseOrCylinder, false), GMR_NAMED(IsLineEmitter, false),
    GMR_NAMED(IsLineOrPathEmitter, false), GMR_NAMED(HasEmissionDirection, false),
    GMR_NAMED(UsesSpawnRatio, false),      GMR_NAMED(IsOtherEmitterType, false),
    GMR_NAMED(IsSpawnOnRibbonType, false), GMR_NAMED(IsSpawnedFromEmitter, false),
    GMR_NAMED(IsCameraAligned, true),      GMR_NAMED(IsFreeAligned, true),
    GMR_NAMED(IsNotFreeAlign, true),       GMR_NAMED(HasFixedAngleGeneration, false),
};
#undef GMR_NAMED

// Adds one path for the particle emitter and one for the ribbon to the base fixture, so a case can
// give either kind a valid path index or take it away.
class RowPredicatesTest : public SelectionTest
{
protected:
    uint32_t emitter_path = gmr_INVALID, ribbon_path = gmr_INVALID;

    void SetUp() override
    {
        // The base has to run first, since the paths are added to a library this class does not
        // create itself.
        SelectionTest::SetUp();
        emitter_path = gmr_AddEmitterPath(library);
        ribbon_path = gmr_AddEmitterPath(library);
        // A fatal failure in SetUp keeps the test body from running. Otherwise a failed add would
        // leave gmr_INVALID here, and every case that claims a path would quietly be tested
        // without one.
        ASSERT_NE(emitter_path, gmr_INVALID);
        ASSERT_NE(ribbon_path, gmr_INVALID);
    }
};

} // namespace

// Every predicate against one emitter per case; a predicate not named in a case's list answers
// false for it.
TEST_F(RowPredicatesTest, EachPredicateAnswersForItsEmissionTypesAndFlags)
{
    // The second enumerator cannot be plain ribbon: that would hide the ribbon descriptor which
    // the loop below picks from.
    enum Kind { particle, ribbon_kind };
    struct Case {
        const char *what;
        Kind kind;
        uint32_t emission;
        // state_flags is combined with gmr_state_enabled before use; the other two words are
        // written to the descriptor exactly as given.
        uint32_t state_flags, property_flags, emitter_state_flags;
        uint32_t billboard, shader_type;
        bool has_path;
        // Has to be complete, because a predicate that answers true without being listed fails the
        // case. For ribbons the billboard predicates are skipped, so their absence from a ribbon's
        // list asserts nothing.
        std::set<std::string> true_for;
    };
    const uint32_t fill = gmr_state_fill_area, grid = gmr_state_spawn_on_grid;
    // Used together with its property flag in the trajectory case. That case otherwise equals
    // "path with its path", grid flag included, yet loses CanSpawnOnGrid and IsSpawningOnGrid.
    const uint32_t trajectory = gmr_emitter_state_path_trajectory;
    // Neighbouring cases differ in few inputs, so compare them to see a rule. The grid flag alone
    // is not enough: a hollow cylinder spawns on the grid, a filled cylinder or an ellipse does
    // not. A path index alone gives a particle area emitter no path rows, while a ribbon area
    // emitter with one has HasPath. IsNotFreeAlign is not the opposite of IsFreeAligned:
    // billboard_align_to_vector makes both true, billboard_free_align only the second.
    const Case cases[] = {
        {"point", particle, gmr_emission_point, 0, 0, 0, 0, 0, false, {"IsCameraAligned", "IsNotFreeAlign"}},
        {"area with a path", particle, gmr_emission_area, 0, 0, 0, 0, 0, true,
         {"HasEmissionArea", "HasEmitterSize", "IsFillableEmissionType", "IsOpenEndedArea", "CanSpawnOnGrid",
          "HasEmissionDirection", "UsesSpawnRatio", "IsCameraAligned", "IsNotFreeAlign"}},
        {"filled area on a grid", particle, gmr_emission_area, fill | grid, 0, 0, 0, 0, false,
         {"HasEmissionArea", "HasEmitterSize", "IsFillableEmissionType", "CanSpawnOnGrid", "IsSpawningOnGrid",
          "HasEmissionDirection", "UsesSpawnRatio", "IsCameraAligned", "IsNotFreeAlign"}},
        {"line on a grid, free align", particle, gmr_emission_line, grid, 0, 0, billboard_free_align, 0, false,
         {"HasEmissionArea", "IsLineEmitter", "IsLineOrPathEmitter", "CanSpawnOnGrid", "IsSpawningOnGrid",
          "HasEmissionDirection", "UsesSpawnRatio", "IsFreeAligned"}},
        {"ellipse on a grid, camera and vector", particle, gmr_emission_ellipse, grid, 0, 0,
         billboard_align_to_camera_and_vector, 0, false,
         {"HasEmissionArea", "HasEmitterSize", "IsFillableEmissionType", "IsEllipseOrCylinder", "HasEmissionDirection",
          "UsesSpawnRatio", "IsCameraAligned", "IsNotFreeAlign"}},
        {"filled cylinder on a grid, align to vector", particle, gmr_emission_cylinder, fill | grid, 0, 0,
         billboard_align_to_vector, 0, false,
         {"HasEmissionArea", "HasEmitterSize", "IsFillableEmissionType", "IsEllipseOrCylinder", "HasEmissionDirection",
          "UsesSpawnRatio", "IsFreeAligned", "IsNotFreeAlign"}},
        {"hollow cylinder on a grid", particle, gmr_emission_cylinder, grid, 0, 0, 0, 0, false,
         {"HasEmissionArea", "HasEmitterSize", "IsFillableEmissionType", "IsEllipseOrCylinder", "CanSpawnOnGrid",
          "IsSpawningOnGrid", "HasEmissionDirection", "UsesSpawnRatio", "IsCameraAligned", "IsNotFreeAlign"}},
        {"icosphere", particle, gmr_emission_icosphere, 0, 0, 0, 0, 0, false,
         {"HasEmissionArea", "HasEmitterSize", "IsIcosphere", "HasEmissionDirection", "UsesSpawnRatio",
          "IsCameraAligned", "IsNotFreeAlign"}},
        {"path with its path", particle, gmr_emission_path, grid, 0, 0, 0, 0, true,
         {"IsEmitterWithPath", "HasPath", "HasEmissionArea", "HasEmitterSize", "CanSpawnOnGrid", "IsSpawningOnGrid",
          "IsLineOrPathEmitter", "HasEmissionDirection", "IsCameraAligned", "IsNotFreeAlign"}},
        {"path as trajectory", particle, gmr_emission_path, grid, gmr_property_use_path_as_trajectory, trajectory, 0,
         0, true,
         {"IsEmitterWithPath", "HasPath", "HasEmissionArea", "HasEmitterSize", "IsLineOrPathEmitter",
          "HasEmissionDirection", "IsCameraAligned", "IsNotFreeAlign"}},
        {"path without a path", particle, gmr_emission_path, 0, 0, 0, 0, 0, false,
         {"HasEmissionArea", "HasEmitterSize", "CanSpawnOnGrid", "IsLineOrPathEmitter", "HasEmissionDirection",
          "IsCameraAligned", "IsNotFreeAlign"}},
        {"other emitter", particle, gmr_emission_other_emitter, 0, 0, 0, 0, 0, false,
         {"IsOtherEmitterType", "IsSpawnedFromEmitter", "HasEmissionDirection", "UsesSpawnRatio", "IsCameraAligned",
          "IsNotFreeAlign"}},
        {"spawn on ribbon", particle, gmr_emission_spawn_on_ribbon, 0, 0, 0, 0, 0, false,
         {"HasEmitterSize", "IsSpawnOnRibbonType", "IsSpawnedFromEmitter", "HasEmissionDirection", "UsesSpawnRatio",
          "IsCameraAligned", "IsNotFreeAlign"}},
        // A ribbon shows its path rows whatever it emits from, and never the particle-only rows.
        {"ribbon area with a path, fixed angle", ribbon_kind, gmr_emission_area, grid, 0, 0, 0,
         kRibbonFixedAngleGeneration, true,
         {"HasPath", "HasEmissionArea", "HasEmitterSize", "IsFillableEmissionType", "IsOpenEndedArea",
          "HasFixedAngleGeneration"}},
        {"ribbon along its path", ribbon_kind, gmr_emission_path, 0, 0, 0, 0, 2, true,
         {"IsRibbonWithPathEmission", "HasPath", "HasEmissionArea", "HasEmitterSize"}},
        {"ribbon line", ribbon_kind, gmr_emission_line, 0, 0, 0, 0, 0, false, {"HasEmissionArea", "IsLineEmitter"}},
        {"ribbon point", ribbon_kind, gmr_emission_point, 0, 0, 0, 0, 0, false, {}},
    };
    // The same two descriptors are reused for every case, so each input has to be written again
    // each time, zeros included, or a flag from an earlier case would leak into a later one.
    for (const Case &c : cases) {
        gmr_effect_descriptor *item = c.kind == particle ? emitter : ribbon;
        gmr_GetEmitterProperties(item)->emission_type = c.emission;
        item->state_flags = gmr_state_enabled | c.state_flags;
        item->property_flags = c.property_flags;
        item->emitter_state_flags = c.emitter_state_flags;
        // gmr_INVALID stands for having no path. "path without a path" relies on it: the emission
        // type is path, but HasPath and IsEmitterWithPath are still expected to be false.
        item->path_index = c.has_path ? (c.kind == particle ? emitter_path : ribbon_path) : gmr_INVALID;
        // Replaces only the low two bits and keeps the rest: flags of binary 1110 with a billboard
        // value of 1 become 1101. The value is not masked, so one above 3 would spill into the
        // other flags.
        if (gmr_emitter_sprite_properties *sprite = gmr_GetEmitterSpriteProperties(item); sprite && c.kind == particle)
            sprite->sprite_flags = (sprite->sprite_flags & ~3u) | c.billboard;
        // The lookup gives null for a particle emitter, so shader_type has no effect in particle
        // cases.
        if (gmr_ribbon_emitter_properties *record = gmr_GetRibbonEmitterProperties(item))
            record->ribbon_shader_type = c.shader_type;
        for (const NamedPredicate &predicate : kPredicates) {
            if (predicate.billboard && c.kind != particle) continue;
            // count on a set is 0 or 1, so the comparison gives the expected bool. EXPECT rather
            // than ASSERT lets one run report every mismatch, each with its case and predicate.
            EXPECT_EQ(predicate.fn(editor.get(), effect, item, 0), c.true_for.count(predicate.name) == 1)
                << c.what << ": " << predicate.name;
        }
    }
}

// The path predicates are the ones asked without an emitter (a group's, before anything else).
TEST_F(RowPredicatesTest, PathPredicatesAnswerFalseWithoutAnEmitter)
{
    // These three have to test the emitter for null before reading its emission type or path
    // index.
    for (PropertyVisibilityFn fn : {IsEmitterWithPath, IsRibbonWithPathEmission, HasPath})
        EXPECT_FALSE(fn(editor.get(), effect, nullptr, 0));
    EXPECT_FALSE(HasFixedAngleGeneration(editor.get(), effect, emitter, 0)) << "a particle emitter has no ribbon record";
}

// The emitter argument is null throughout, so the answer can come only from the editor's
// selection.
TEST_F(RowPredicatesTest, EmitterOrRibbonSelected)
{
    // Declared before the table because a case stores its pointer, and it stays in scope until the
    // loop has finished.
    StaleItem stale;
    struct Case {
        const char *what;
        gmr_effect_descriptor *selected_effect, *selected_emitter, *selected_ribbon;
        bool expected;
    } cases[] = {
        {"nothing", effect, nullptr, nullptr, false},
        {"a particle emitter", effect, emitter, nullptr, true},
        {"a ribbon", effect, nullptr, ribbon, true},
        {"a freed emitter", effect, stale.get(), nullptr, false},
        {"an emitter without its effect", nullptr, emitter, nullptr, false},
    };
    for (const Case &c : cases) {
        // All three pointers are written for every case, nulls included, so no selection carries
        // over. The last case clears this one while effect is still passed as an argument, and
        // false is expected: the selected effect is what counts.
        editor->selected_effect = c.selected_effect;
        editor->selected_emitter = c.selected_emitter;
        editor->selected_ribbon = c.selected_ribbon;
        EXPECT_EQ(IsEmitterOrRibbonSelected(editor.get(), effect, nullptr, 0), c.expected) << c.what;
    }
}

//-----------------------------------------------------------------------------
// Rows opened by key
//-----------------------------------------------------------------------------

namespace {

// The fixture's table with emitter and ribbon groups whose rows carry the real predicates: the
// particle group accepts only a selected particle emitter (reason 2), the path group asks its
// own path predicate (reason 3), the ribbon group a selected ribbon (reason 4).
class RowsByKeyTest : public property_fixture::PropertyWindowTest
{
protected:
    // reason is an index into editor->property_reasons, naming the text to show when visible
    // answers false.
    struct KeyedRow {
        const char *key;
        PropertyVisibilityFn visible;
        uint32_t reason;
    };
    static constexpr KeyedRow kEmitterRows[] = {
        {"area_size", HasEmissionArea, 15},          {"fill_area", IsFillableEmissionType, 8},
        {"spawn_on_grid", CanSpawnOnGrid, 9},         {"grid_points", IsSpawningOnGrid, 10},
        {"icosphere_sub_divisions", IsIcosphere, 11}, {"area_open_ends", IsOpenEndedArea, 7},
        {"emission_direction", HasEmissionDirection, 15}, {"edge_traversal", IsLineOrPathEmitter, 14},
        {"use_spawn_ratio", UsesSpawnRatio, 0},       {"paired_emitter", IsOtherEmitterType, 27},
        {"paired_ribbon_emitter", IsSpawnOnRibbonType, 28}, {"factor_life", IsSpawnedFromEmitter, 27},
        {"property_arc_size", IsEllipseOrCylinder, 12}, {"property_emitter_line_length", IsLineEmitter, 13},
        {"property_emitter_width", HasEmitterSize, 6}, {"camera_aligned_shape_angle", IsCameraAligned, 18},
        {"free_aligned_shape_angle", IsFreeAligned, 19}, {"vector_alignment", IsNotFreeAlign, 20},
    };
    static constexpr KeyedRow kPathRows[] = {{"path_reverse_direction", HasPath, 22}, {"path_offset", HasPath, 22}};
    // r_area_size shares its predicate and reason with area_size but has its own key, so a lookup
    // can tell the ribbon's row from the emitter's.
    static constexpr KeyedRow kRibbonRows[] = {
        {"r_area_size", HasEmissionArea, 15},
        {"r_path_morph", HasPath, 22},
        {"r_overtime_fixed_angle_normal", HasFixedAngleGeneration, 0},
    };

    void SetUp() override
    {
        PropertyWindowTest::SetUp();
        using property_fixture::ParticleSelected;
        using property_fixture::RibbonSelected;
        // A row here sits behind three checks: the group's predicate, the section's and its own.
        // Each has its own reason, so the notification text tells which one refused.
        AddRows(AddGroup("Emitter Emission Type", property_owner_emitter, ParticleSelected, 2, nullptr),
                "Emission Type##treenode", IsEmitterOrRibbonSelected, property_category_emitter, kEmitterRows);
        AddRows(AddGroup("Path Settings", property_owner_emitter, IsEmitterWithPath, 3, nullptr),
                "Path Settings##treenode", AlwaysVisible, property_category_path, kPathRows);
        AddRows(AddGroup("Ribbon Options", property_owner_ribbon, RibbonSelected, 4, nullptr),
                "Ribbon Options##treenode", AlwaysVisible, property_category_ribbon, kRibbonRows);
        // Comes after all the AddRows calls, so that the rows are in place when their keys are
        // indexed.
        IndexPropertyKeys(*editor);
        Frame();
    }

    template <size_t N>
    void AddRows(PropertyGroup *group, const char *section_name, PropertyVisibilityFn visible, uint32_t category,
                 const KeyedRow (&rows)[N])
    {
        PropertySection section{};
        section.name.set(section_name);
        section.visible = visible;
        section.reason = 2;
        section.copy = CollectSectionRows;
        section.tree_node = 1;
        // Rows go into the stored copy that push_back returns; the local section is a separate
        // object that ends with this call.
        PropertySection *stored = group->sections.push_back(section);
        for (const KeyedRow &row : rows)
            stored->rows.push_back(MakePropertyRow(row.key, category, property_no_graph, row.key,
                                                   property_fixture::GraphRow, row.visible, row.reason, nullptr, 1));
    }

    // Opens `key` with a fresh notification list; the one notification's body, or "" for none.
    std::string Open(const char *key)
    {
        // Bodies are freed before the count is reset, because setting the size to zero releases
        // nothing and would leak them.
        for (Notification &n : editor->notifications) gmr__stream_free(&n.body);
        editor->notifications.current_size = 0;
        // Cleared so that a key_hash of 0 afterwards means this call highlighted no row, rather
        // than showing an earlier result.
        editor->highlighted_property = PropertyKeyEntry{};
        editor->OpenPropertyByKey(key, -1, nullptr);
        // Only the first notification is returned, so a second one would go unnoticed without this
        // check.
        EXPECT_LE(editor->notifications.size(), 1u) << key;
        return editor->notifications.size() ? std::string(editor->notifications.data[0].body.data) : std::string();
    }
    // Builds the expected text from the same format and reason table the editor holds, so the
    // tests check which reason was chosen and not its wording.
    std::string GroupHidden(uint32_t reason)
    {
        char text[512];
        snprintf(text, sizeof(text), kHiddenGroupFormat, editor->property_reasons[reason].reason.c_str());
        return text;
    }
};

} // namespace

// With no emitter or ribbon selected (an effect, or nothing at all) every emitter and ribbon row
// is explained by its group's reason; the row predicates, which read the emitter, are never asked.
TEST_F(RowsByKeyTest, WithoutAnEmitterEveryRowGetsItsGroupsNotification)
{
    // The reasons repeat those given to AddGroup in SetUp and have to change with them.
    struct Group {
        const KeyedRow *rows;
        size_t count;
        uint32_t reason;
    } groups[] = {
        {kEmitterRows, std::size(kEmitterRows), 2},
        {kPathRows, std::size(kPathRows), 3},
        {kRibbonRows, std::size(kRibbonRows), 4},
    };
    // The cast gives both list elements one type; a bare nullptr would stop the list's type from
    // being deduced.
    for (gmr_effect_descriptor *selected_effect : {effect, (gmr_effect_descriptor *)nullptr}) {
        editor->selected_effect = selected_effect;
        Select(nullptr);
        for (const Group &group : groups)
            for (size_t r = 0; r < group.count; ++r) {
                // Tells the group's refusal from the row's: path_offset must give reason 3, not
                // its own 22, and r_area_size must give 4, not 15.
                EXPECT_EQ(Open(group.rows[r].key), GroupHidden(group.reason)) << group.rows[r].key;
                EXPECT_EQ(editor->highlighted_property.key_hash, 0u) << group.rows[r].key;
            }
    }

    // Drawn with their headers and sections open, the groups show none of their rows either.
    editor->selected_effect = effect;
    // Everything is opened first, since rows under a closed header or section would be missing
    // whatever the predicates said.
    for (const char *header : {"Emitter Emission Type", "Path Settings", "Ribbon Options"}) SetOpen(header, true);
    for (const char *node : {"Emission Type##treenode", "Path Settings##treenode", "Ribbon Options##treenode"})
        SetOpen(node, true);
    // Forgets rows recorded by earlier frames, so that only the frames drawn next are judged.
    property_fixture::drawn_rows.clear();
    Frame(2);
    for (const std::string &key : Drawn(false))
        for (const Group &group : groups)
            for (size_t r = 0; r < group.count; ++r) EXPECT_NE(key, group.rows[r].key);
}

// Once the group accepts the selected emitter, the row's own predicate decides: a Point emitter
// opens its emission direction row's reason, an Area emitter the row itself.
TEST_F(RowsByKeyTest, WithAnEmitterTheRowPredicateDecides)
{
    editor->selected_effect = effect;
    Select(emitter);
    // HasEmissionDirection is false for a point, so the group lets the key through and the row
    // refuses it. The message therefore uses the row format with the row's reason, 15.
    gmr_GetEmitterProperties(emitter)->emission_type = gmr_emission_point;
    char expected[512];
    snprintf(expected, sizeof(expected), kHiddenRowFormat, editor->property_reasons[15].reason.c_str());
    EXPECT_EQ(Open("emission_direction"), expected);
    EXPECT_EQ(editor->highlighted_property.key_hash, 0u);

    // Only the emission type changes, and the same key now opens: no notification, and the row's
    // hash is highlighted.
    gmr_GetEmitterProperties(emitter)->emission_type = gmr_emission_area;
    EXPECT_EQ(Open("emission_direction"), "");
    EXPECT_EQ(editor->highlighted_property.key_hash, property_fixture::Hash("emission_direction"));
    // The group's IsEmitterWithPath refuses before the row's HasPath is consulted, which gives
    // reason 3 instead of 22.
    EXPECT_EQ(Open("path_offset"), GroupHidden(3)) << "an Area emitter has no path group";
}

// The emitter's property rows drawn in headless Dear ImGui frames from a test table made with
// MakePropertyRow, driven through the input state: every graph row by key (label drawn, graph
// edited, one change record on release), the lines that depend on the emitter's flags and
// emission type, and the rows with widgets of their own with what they record.

#include <gtest/gtest.h>

#include <imgui.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "editor/properties/emitter/emitter_rows.h"
#include "editor/graph/graph_row.h"
#include "editor/ui/imgui_adapter.h"
#include "row_frames.h"
#include "selection_fixture.h"
#include "editor_icons.h"

namespace {

using namespace gmr_editor;

struct RowEntry {
    const char *key;
    PropertyRowDrawFn draw;
    uint32_t graph_type;
};

// The rows in the order a particle emitter's table would hold them, with their own graph types.
const RowEntry kRows[] = {
    {"property_emitter_width", DrawEmitterWidthRow, 21},
    {"property_emitter_height", DrawEmitterHeightRow, 22},
    {"property_emitter_line_length", DrawLineLengthRow, 22},
    {"property_splatter", DrawSplatterRow, 20},
    {"emitter_transform_roll", DrawEmitterRollRow, 94},
    {"emitter_transform_pitch", DrawEmitterPitchRow, 95},
    {"emitter_transform_yaw", DrawEmitterYawRow, 96},
    {"emitter_transform_translate_x", DrawEmitterTranslateXRow, 97},
    {"emitter_transform_translate_y", DrawEmitterTranslateYRow, 98},
    {"emitter_transform_translate_z", DrawEmitterTranslateZRow, 99},
    {"variation_amount", DrawVariationAmountRow, 37},
    {"base_lifetime", DrawBaseLifeRow, 27},
    {"variation_life", DrawLifeVariationRow, 36},
    {"factor_life", DrawLifeFactorRow, 90},
    {"factor_size", DrawSizeFactorRow, 91},
    {"factor_velocity", DrawVelocityFactorRow, 92},
    {"factor_intensity", DrawIntensityFactorRow, 93},
    {"base_weight", DrawBaseWeightRow, 32},
    {"variation_weight", DrawWeightVariationRow, 41},
    {"overtime_weight", DrawWeightOvertimeRow, 63},
    {"overtime_velocity", DrawAccelerationRow, 59},
    {"overtime_path_position", DrawPathPositionOvertimeRow, 59},
    {"overtime_velocity_adjuster", DrawVelocityAdjusterRow, 53},
    {"overtime_stretch", DrawStretchRow, 67},
    {"overtime_intensity", DrawIntensityOvertimeRow, 55},
    {"overtime_blendfactor", DrawBlendFactorRow, 51},
    {"overtime_heat_response", DrawHeatResponseRow, 52},
    {"overtime_gradient_mapper", DrawGradientMapperRow, 58},
    {"overtime_alpha_sharpness", DrawAlphaSharpnessRow, 56},
    {"overtime_curved_alpha", DrawCurvedAlphaRow, 57},
    {"base_amount", DrawBaseAmountRow, 28},
    {"base_size", DrawBaseSizeRow, 30},
    {"variation_size", DrawSizeVariationRow, 39},
    {"overtime_size", DrawSizeOvertimeRow, 60},
    {"base_spin", DrawBaseSpinRow, 35},
    {"variation_spin", DrawSpinVariationRow, 45},
    {"overtime_spin", DrawSpinOvertimeRow, 66},
    {"spawn_on_grid", DrawSpawnOnGridRow, 101},
    {"grid_points", DrawGridPointsRow, 101},
    {"grid_spawn_clockwise", DrawGridSpawnDirectionRow, 101},
    {"grid_spawn_random", DrawIcosphereSpawnRandomlyRow, 101},
    {"icosphere_sub_divisions", DrawIcosphereSubDivisionsRow, 101},
    {"area_open_ends", DrawOpenEndedAreaRow, 101},
    {"relative_position", DrawRelativePositionRow, 101},
    {"emitter_loop_length", DrawLoopLengthRow, 101},
    {"layer", DrawLayerRow, 101},
    {"single", DrawSingleRow, 101},
    {"spawn_amount", DrawSpawnAmountRow, 101},
    {"spawn_amount_variation", DrawSpawnAmountVariationRow, 101},
    {"single_shot_limit", DrawSingleShotLimitRow, 101},
    {"wrap_single_sprite", DrawWrapSpriteRow, 101},
    {"use_path_as_trajectory", DrawPathIsTrajectoryRow, 101},
    {"drag_half_life", DrawDragRow, 101},
    {"drag_variation", DrawDragVariationRow, 101},
    {"spawn_impulse", DrawSpawnImpulseRow, 101},
    {"spawn_impulse_variation", DrawSpawnImpulseVariationRow, 101},
};

class EmitterRowsTest : public SelectionTest, protected RowFrames
{
protected:
    using RowFrames::Frame; // the interface frames, not the main loop's
    std::vector<PropertyRow> rows;
    PropertyChangeList changes{};

    void SetUp() override
    {
        SelectionTest::SetUp();
        editor->BuildGraphIndexTables();
        editor->BuildGraphLabels(&editor->graph_slots);
        editor->BuildTooltipTable();
        for (const RowEntry &entry : kRows)
            rows.push_back(MakePropertyRow(entry.key, property_category_emitter, entry.graph_type, "", entry.draw,
                                           AlwaysVisible, 0, nullptr, 1));
        // Every graph a row shows holds a node, typed as a loaded library's would be.
        for (uint32_t type = 0; type <= gmr_graph_transform_translate_z; ++type) {
            gmr_graph *graph = ItemTableGraph(*editor, emitter, type);
            if (!graph) continue;
            graph->type = type;
            SetGraph(graph, 0.5f);
        }
        editor->tree_selection = effect;
        ASSERT_TRUE(editor->SelectEffect(effect));
        editor->selected_emitter = emitter;
        PrepareRowInput();
    }

    void TearDown() override
    {
        changes.free();
        SelectionTest::TearDown();
    }

    PropertyRow *Row(const char *key)
    {
        for (PropertyRow &row : rows)
            if (strcmp(row.key.c_str(), key) == 0) return &row;
        ADD_FAILURE() << "no row " << key;
        return nullptr;
    }
    gmr_emitter_properties *Properties() { return gmr_GetEmitterProperties(emitter); }
    gmr_graph *GraphOf(uint32_t type) { return ItemTableGraph(*editor, emitter, type); }
    uint32_t Entries() { return StateOf(effect)->entries.size(); }
    std::string LastDescription() { return StateOf(effect)->entries.back().description.c_str(); }

    // The row drawn as the window draws it; `last` receives its last widget's rectangle.
    PropertyRect Draw(const char *key, bool in_search = false, ImRect *last = nullptr)
    {
        PropertyRow *row = Row(key);
        if (!row) return {};
        row->in_search_results = in_search ? 1 : 0;
        const PropertyRect rect = row->draw(row, editor.get(), effect, emitter, &changes, 0);
        row->in_search_results = 0;
        if (last) *last = GImGui->LastItemData.Rect;
        return rect;
    }
    std::function<void()> Body(const char *key, ImRect *last = nullptr, PropertyRect *rect = nullptr)
    {
        return [this, key, last, rect] {
            const PropertyRect drawn = Draw(key, false, last);
            if (rect) *rect = drawn;
        };
    }
    std::string Logged(const char *key)
    {
        Frame([&] { Draw(key); }, true);
        return logged;
    }

    // A point inside a widget's frame: its rectangle runs on over the label, which takes no clicks.
    static ImVec2 Field(const ImRect &widget) { return ImVec2(widget.Min.x + 20.0f, widget.GetCenter().y); }
    // Changes the emitter without recording it, so that the state a case ends in differs from
    // the last revision's: the history drops an entry that changes nothing.
    void Unrecorded() { Properties()->noise_offset_variation += 1.0f; }
    // The checkbox at the start of a row whose first widget is one.
    ImVec2 FirstBox(const PropertyRect &rect)
    {
        const float half = ImGui::GetFrameHeight() * 0.5f;
        return ImVec2(rect.min.x + half, rect.min.y + half);
    }
};

//-----------------------------------------------------------------------------
// Graph rows
//-----------------------------------------------------------------------------

// Each graph row by key: the label it draws, the graph its last line edits, and one change record
// of kind 74 for that graph once the drag is let go, none while it is held.
TEST_F(EmitterRowsTest, GraphRowsEditTheirGraphAndRecordOnRelease)
{
    struct Case {
        const char *key, *label;
        uint32_t edited_type; // the last line's graph
    };
    const Case cases[] = {
        {"property_emitter_width", "Emitter Width", 21},
        {"property_emitter_height", "Emitter Height", 22},
        {"property_emitter_line_length", "Line Length", 22},
        {"property_splatter", "Splatter", 20},
        {"emitter_transform_roll", "Emitter Angle Roll", 94},
        {"emitter_transform_pitch", "Emitter Angle Pitch", 95},
        {"emitter_transform_yaw", "Emitter Angle Yaw", 96},
        {"emitter_transform_translate_x", "Translate X", 97},
        {"emitter_transform_translate_y", "Translate Y", 98},
        {"emitter_transform_translate_z", "Translate Z", 99},
        {"variation_amount", "Spawn Rate Variation", 37},
        {"base_lifetime", "Base Life", 27},
        {"variation_life", "Life Variation", 36},
        {"factor_life", "Life Factor", 90},
        {"factor_size", "Size Factor", 91},
        {"factor_velocity", "Velocity Factor", 92},
        {"factor_intensity", "Intensity Factor", 93},
        {"base_weight", "Base Weight", 32},
        {"variation_weight", "Weight Variation", 41},
        {"overtime_weight", "Weight Overtime", 63},
        {"overtime_velocity", "Acceleration", 59},
        {"overtime_path_position", "Line Position Overtime", 59},
        {"overtime_velocity_adjuster", "Velocity Adjuster", 53},
        {"overtime_stretch", "Stretch", 67},
        {"overtime_intensity", "Intensity Overtime", 55},
        {"overtime_blendfactor", "Blendfactor Overtime", 51},
        {"overtime_heat_response", "Heat Response", 52},
        {"overtime_gradient_mapper", "Gradient Mapper", 58},
        {"overtime_alpha_sharpness", "Alpha Sharpness", 56},
        {"overtime_curved_alpha", "Curved Alpha", 57},
        {"base_amount", "Base Spawn Rate", 28},
        // Width and height apart, and sprites that face the camera: the last line is height, or roll.
        {"base_size", "Base Height", 31},
        {"variation_size", "Height Variation", 40},
        {"overtime_size", "Height Overtime", 61},
        {"base_spin", "Base Roll Spin", 35},
        {"variation_spin", "Spin Variation", 45},
        {"overtime_spin", "Spin Overtime", 66},
    };
    emitter->property_flags &= ~(uint32_t)(gmr_property_base_uniform_size | gmr_property_lifetime_uniform_size);
    emitter->state_flags &= ~(uint32_t)gmr_state_single;
    for (const Case &c : cases) {
        EXPECT_NE(Logged(c.key).find(c.label), std::string::npos) << c.key << ": " << logged;
        gmr_graph *graph = GraphOf(c.edited_type);
        ASSERT_NE(gmr_GetGraphFirstValuePtr(graph), nullptr) << c.key;
        const float before = gmr_GetGraphFirstValue(graph);
        ImRect last;
        const auto body = Body(c.key, &last);
        Frame(body);
        changes.current_size = 0;
        Drag(Field(last), 4, body, [&] { EXPECT_EQ(changes.size(), 0u) << c.key << ": nothing while held"; });
        ASSERT_EQ(changes.size(), 1u) << c.key;
        EXPECT_EQ(changes[0].kind, (uint32_t)property_change_first_node) << c.key;
        EXPECT_EQ(changes[0].graph_type, c.edited_type) << c.key;
        EXPECT_NE(gmr_GetGraphFirstValue(graph), before) << c.key;
        EXPECT_EQ(changes[0].node.value, gmr_GetGraphFirstValue(graph)) << c.key;
    }
}

// Lines that depend on the emitter: the uniform-size flags, a Single emitter's amount, sprites
// that turn about all three axes, and the path or line the position graph runs along.
TEST_F(EmitterRowsTest, LinesFollowTheEmittersFlags)
{
    struct Case {
        const char *what, *key;
        uint32_t state_flags, property_flags, billboard, emission;
        std::vector<const char *> shown, hidden;
    };
    const uint32_t base_uniform = gmr_property_base_uniform_size, life_uniform = gmr_property_lifetime_uniform_size;
    const Case cases[] = {
        {"base uniform", "base_size", 0, base_uniform, 0, 0, {"Base Size"}, {"Base Width", "Base Height"}},
        {"base apart", "base_size", 0, 0, 0, 0, {"Base Width", "Base Height"}, {"Base Size"}},
        {"variation shares the base flag", "variation_size", 0, base_uniform, 0, 0, {"Size Variation"}, {"Height Variation"}},
        {"over time keeps its own flag", "overtime_size", 0, base_uniform, 0, 0, {"Width Overtime", "Height Overtime"}, {"Size Overtime"}},
        {"over time uniform", "overtime_size", 0, life_uniform, 0, 0, {"Size Overtime"}, {"Height Overtime"}},
        {"single", "base_amount", gmr_state_single, 0, 0, 0, {"Single Spawn Amount"}, {"Base Spawn Rate"}},
        {"facing the camera", "base_spin", 0, 0, 0, 0, {"Base Roll Spin"}, {"Base Pitch Spin", "Base Yaw Spin"}},
        {"free aligned", "base_spin", 0, 0, 1, 0, {"Base Roll Spin", "Base Pitch Spin", "Base Yaw Spin"}, {}},
        {"aligned to a vector", "variation_spin", 0, 0, 3, 0, {"Roll Spin Variation", "Pitch Spin Variation", "Yaw Spin Variation"}, {}},
        {"camera and vector", "variation_spin", 0, 0, 2, 0, {"Spin Variation"}, {"Roll Spin Variation", "Pitch Spin"}},
        {"over time, free", "overtime_spin", 0, 0, 1, 0, {"Roll Spin Overtime", "Pitch Spin Overtime", "Yaw Spin Overtime"}, {}},
        {"over time, facing", "overtime_spin", 0, 0, 0, 0, {"Spin Overtime"}, {"Roll Spin Overtime", "Yaw Spin"}},
        {"along a path", "overtime_path_position", 0, 0, 0, gmr_emission_path, {"Path Position Overtime"}, {"Line Position"}},
        {"along a line", "overtime_path_position", 0, 0, 0, gmr_emission_line, {"Line Position Overtime"}, {"Path Position"}},
    };
    gmr_emitter_sprite_properties *sprite = gmr_GetEmitterSpriteProperties(emitter);
    ASSERT_NE(sprite, nullptr);
    for (const Case &c : cases) {
        emitter->state_flags = (emitter->state_flags & ~(uint32_t)gmr_state_single) | c.state_flags;
        emitter->property_flags = (emitter->property_flags & ~(base_uniform | life_uniform)) | c.property_flags;
        sprite->sprite_flags = (sprite->sprite_flags & ~3u) | c.billboard;
        Properties()->emission_type = c.emission;
        const std::string text = Logged(c.key);
        for (const char *label : c.shown) EXPECT_NE(text.find(label), std::string::npos) << c.what << ": " << text;
        for (const char *label : c.hidden) EXPECT_EQ(text.find(label), std::string::npos) << c.what << ": " << text;
    }
}

// The spin dials turn from the emitter's own accumulators, which only they advance.
TEST_F(EmitterRowsTest, SpinDialsAdvanceTheEditStatesAccumulators)
{
    gmr_GetEmitterSpriteProperties(emitter)->sprite_flags |= 1; // free aligned: three dials
    for (uint32_t type : {gmr_graph_base_roll_spin, gmr_graph_base_pitch_spin, gmr_graph_base_yaw_spin,
                          gmr_graph_variation_roll_spin, gmr_graph_variation_pitch_spin, gmr_graph_variation_yaw_spin})
        SetGraph(GraphOf(type), 2.0f);
    ItemEditorState *state = StateOf(emitter);
    ASSERT_NE(state, nullptr);
    for (float &value : state->spin_accumulators) value = 0.0f;
    Frame([&] { Draw("base_spin"); });
    Frame([&] { Draw("base_spin"); });
    for (int i = 0; i < 3; ++i) EXPECT_NE(state->spin_accumulators[i], 0.0f) << i;
    for (int i = 3; i < 6; ++i) EXPECT_EQ(state->spin_accumulators[i], 0.0f) << i;
    Frame([&] { Draw("variation_spin"); });
    Frame([&] { Draw("variation_spin"); });
    for (int i = 3; i < 6; ++i) EXPECT_NE(state->spin_accumulators[i], 0.0f) << i;
}

// A committed life factor moves the preview's time line to the effect's new length.
TEST_F(EmitterRowsTest, LifeFactorUpdatesTheEffectDuration)
{
    editor->effect_duration = -1.0f;
    ImRect last;
    const auto body = Body("factor_life", &last);
    Frame(body);
    Drag(Field(last), 3, body, [&] { EXPECT_EQ(editor->effect_duration, -1.0f) << "not while held"; });
    EXPECT_EQ(editor->effect_duration, gmr_GetEffectDuration(effect, editor->ms_per_update));
}

//-----------------------------------------------------------------------------
// Grid and shape rows
//-----------------------------------------------------------------------------

// What the grid rows draw by emission type: nothing where the grid is fixed or impossible.
TEST_F(EmitterRowsTest, GridRowsByEmissionType)
{
    struct Case {
        const char *what, *key;
        uint32_t emission, state_flags;
        const char *shown; // null: the row draws nothing
    };
    const Case cases[] = {
        {"point", "spawn_on_grid", gmr_emission_point, 0, "Grid Emission"},
        {"area", "spawn_on_grid", gmr_emission_area, 0, "Grid Emission"},
        {"path", "spawn_on_grid", gmr_emission_path, 0, "Grid Emission"},
        {"cylinder", "spawn_on_grid", gmr_emission_cylinder, 0, "Grid Emission"},
        {"filled cylinder", "spawn_on_grid", gmr_emission_cylinder, gmr_state_fill_area, nullptr},
        {"ellipse", "spawn_on_grid", gmr_emission_ellipse, 0, nullptr},
        {"icosphere", "spawn_on_grid", gmr_emission_icosphere, 0, nullptr},
        {"area", "grid_points", gmr_emission_area, 0, "Grid Dimensions"},
        {"cylinder", "grid_points", gmr_emission_cylinder, 0, "Points"},
        {"line", "grid_points", gmr_emission_line, 0, "Points"},
        {"ellipse", "grid_points", gmr_emission_ellipse, 0, "Points"},
        {"path", "grid_points", gmr_emission_path, 0, "Points"},
        {"ribbon", "grid_points", gmr_emission_spawn_on_ribbon, 0, "Points"},
        {"point", "grid_points", gmr_emission_point, 0, nullptr},
        {"icosphere", "grid_points", gmr_emission_icosphere, 0, nullptr},
        {"other emitter", "grid_points", gmr_emission_other_emitter, 0, nullptr},
    };
    for (const Case &c : cases) {
        Properties()->emission_type = c.emission;
        emitter->state_flags = (emitter->state_flags & ~(uint32_t)gmr_state_fill_area) | c.state_flags;
        PropertyRect rect{};
        Frame([&] { rect = Draw(c.key); }, true);
        if (c.shown) {
            EXPECT_NE(logged.find(c.shown), std::string::npos) << c.key << ", " << c.what << ": " << logged;
            EXPECT_GT(rect.max.x, rect.min.x) << c.key << ", " << c.what;
        } else {
            EXPECT_EQ(logged, "") << c.key << ", " << c.what;
            EXPECT_EQ(rect.max.x, 0.0f) << c.key << ", " << c.what;
        }
    }
}

// The area's three counts and the cylinder's two are one drag and one entry naming them all; a
// line's "Points" edits its columns, an ellipse's its rows.
TEST_F(EmitterRowsTest, GridPointsRecordWhatTheyEdit)
{
    struct Case {
        const char *what;
        uint32_t emission;
        float gmr_emitter_properties::*edited;
        const char *description;
    };
    const Case cases[] = {
        {"area", gmr_emission_area, &gmr_emitter_properties::grid_rows, "grid points changed to "},
        {"cylinder", gmr_emission_cylinder, &gmr_emitter_properties::grid_rows, "grid points changed to "},
        {"line", gmr_emission_line, &gmr_emitter_properties::grid_columns, "grid points changed to "},
        {"ellipse", gmr_emission_ellipse, &gmr_emitter_properties::grid_rows, "grid points changed to "},
    };
    for (const Case &c : cases) {
        gmr_emitter_properties *properties = Properties();
        properties->emission_type = c.emission;
        properties->grid_rows = properties->grid_columns = properties->grid_depth = 3.0f;
        ImRect last;
        const auto body = Body("grid_points", &last);
        Frame(body);
        const uint32_t before = Entries();
        // The first field of the drag.
        Drag(ImVec2(last.Min.x + 8.0f, last.GetCenter().y), 3, body, [&] { EXPECT_EQ(Entries(), before) << c.what; });
        EXPECT_GT(properties->*c.edited, 3.0f) << c.what;
        ASSERT_EQ(Entries(), before + 1) << c.what;
        EXPECT_NE(LastDescription().find(c.description), std::string::npos) << c.what << ": " << LastDescription();
        const std::string lines = StateOf(effect)->entries.back().changes.data;
        if (c.emission == gmr_emission_area || c.emission == gmr_emission_cylinder) {
            EXPECT_NE(lines.find("grid_rows="), std::string::npos) << lines;
            EXPECT_NE(lines.find("grid_columns="), std::string::npos) << lines;
            EXPECT_EQ(lines.find("grid_depth=") != std::string::npos, c.emission == gmr_emission_area) << lines;
        }
    }
}

// The direction cannot be reversed while the points are random.
TEST_F(EmitterRowsTest, ReverseSpawnDirectionIsDisabledWhileRandom)
{
    for (bool random : {true, false}) {
        emitter->state_flags &= ~(uint32_t)(gmr_state_grid_spawn_clockwise | gmr_state_grid_spawn_random);
        if (random) emitter->state_flags |= gmr_state_grid_spawn_random;
        PropertyRect rect{};
        const auto body = Body("grid_spawn_clockwise", nullptr, &rect);
        Frame(body);
        const uint32_t before = Entries();
        Click(FirstBox(rect), body);
        EXPECT_EQ((emitter->state_flags & gmr_state_grid_spawn_clockwise) != 0, !random) << random;
        EXPECT_EQ(Entries(), before + (random ? 0 : 1)) << random;
        EXPECT_EQ((emitter->state_flags & gmr_state_grid_spawn_random) != 0, random) << "the other box untouched";
    }
}

// A typed value is held to its row's bounds (or zeroed) before anything sees it: the stored
// value, the history entry's line and the entry's text all carry the value as committed, so that
// undoing to the entry or redoing it restores what the row showed.
TEST_F(EmitterRowsTest, TypedValuesAreRecordedAsCommitted)
{
    gmr_emitter_motion_properties *motion = gmr_GetEmitterMotionProperties(emitter);
    ASSERT_NE(motion, nullptr);
    struct Case {
        const char *key;    // the row's key
        const char *logged; // the property the entry records
        float *value;
        uint32_t emission;  // the emission type the row is drawn for
        const char *typed;
        float stored;
    };
    const Case cases[] = {
        {"icosphere_sub_divisions", "grid_rows", &Properties()->grid_rows, gmr_emission_icosphere, "6", 5.0f},
        {"icosphere_sub_divisions", "grid_rows", &Properties()->grid_rows, gmr_emission_icosphere, "9", 5.0f},
        {"icosphere_sub_divisions", "grid_rows", &Properties()->grid_rows, gmr_emission_icosphere, "0", 1.0f},
        {"icosphere_sub_divisions", "grid_rows", &Properties()->grid_rows, gmr_emission_icosphere, "3", 3.0f},
        {"drag_half_life", "drag_half_life", &motion->drag_half_life, gmr_emission_area, "0.0005", 0.0f},
        {"drag_variation", "drag_variation", &motion->drag_variation, gmr_emission_area, "0.0009", 0.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.key) + " typed " + c.typed);
        Unrecorded();
        Properties()->emission_type = c.emission;
        *c.value = 2.0f;
        ImRect last;
        const auto body = Body(c.key, &last);
        Frame(body);
        const uint32_t before = Entries();
        TypeInto(Field(last), c.typed, body);
        EXPECT_EQ(*c.value, c.stored);
        ASSERT_EQ(Entries(), before + 1);
        gmr_str256 stored;
        gmr_GetPropertyAsText(&stored, emitter, c.logged);
        const std::string lines = StateOf(effect)->entries.back().changes.data;
        EXPECT_NE(lines.find(std::string(c.logged) + "=" + stored.data + "\n"), std::string::npos) << lines;
    }
}

// An edit typed into a row is described by the row's own label and printed in the row's own
// format: the History window reads as the Properties window does.
TEST_F(EmitterRowsTest, HistoryEntriesNameTheRowsLabelAndPrintItsFormat)
{
    struct Case {
        const char *key;
        const char *typed;
        uint32_t graph_type; // a graph row hands its change to the window, which records it
        const char *expected; // the description with the stored value in the row's format for %s
        const char *format;
    };
    const Case cases[] = {
        {"base_amount", "220", gmr_graph_base_amount, "Spray (particle emitter): Base Spawn Rate graph node changed to 0 ms, %s.###", "%.2f"},
        {"base_lifetime", "1500", gmr_graph_base_life, "Spray (particle emitter): Base Life graph node changed to 0 ms, %s.###", "%.0f"},
        {"overtime_intensity", "0.75", gmr_graph_overtime_intensity,
         "Spray (particle emitter): Intensity Overtime graph node changed to 0%%, %s.###", "%.2f"},
        {"emitter_loop_length", "1500", property_no_graph, "Spray (particle emitter): Loop Length (millisecs) changed to %s.###", "%.0f"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        Unrecorded();
        changes.resize(0);
        ImRect last;
        const auto body = Body(c.key, &last);
        Frame(body);
        const uint32_t before = Entries();
        TypeInto(Field(last), c.typed, body);
        const bool graph = c.graph_type != property_no_graph;
        if (graph) {
            ASSERT_GT(changes.size(), 0u);
            ASSERT_NE(editor->RecordGraphEdit(emitter, &changes.data[changes.size() - 1]), nullptr);
        }
        ASSERT_EQ(Entries(), before + 1);
        const float stored = graph ? GraphOf(c.graph_type)->nodes[0].value : emitter->loop_length;
        EXPECT_NE(stored, 0.5f) << "the typed value was stored";
        char value[64], expected[256];
        snprintf(value, sizeof(value), c.format, (double)stored);
        snprintf(expected, sizeof(expected), c.expected, value);
        EXPECT_EQ(LastDescription(), expected);
    }
}

// Lines and paths that their particles traverse or follow are relative anyway: the box is dimmed
// and cannot be changed.
TEST_F(EmitterRowsTest, RelativePositionIsFixedForTraversedLinesAndPaths)
{
    struct Case {
        const char *what;
        uint32_t emission, property_flags;
        bool fixed;
    };
    const Case cases[] = {
        {"traversed line", gmr_emission_line, gmr_property_edge_traversal, true},
        {"path trajectory", gmr_emission_path, gmr_property_use_path_as_trajectory, true},
        {"line trajectory", gmr_emission_line, gmr_property_use_path_as_trajectory, true},
        {"plain line", gmr_emission_line, 0, false},
        {"traversed area", gmr_emission_area, gmr_property_edge_traversal, false},
    };
    for (const Case &c : cases) {
        Properties()->emission_type = c.emission;
        emitter->property_flags = (emitter->property_flags & ~(uint32_t)(gmr_property_edge_traversal |
                                                                         gmr_property_use_path_as_trajectory)) |
                                  c.property_flags;
        emitter->state_flags &= ~(uint32_t)gmr_state_relative_position;
        PropertyRect rect{};
        const auto body = Body("relative_position", nullptr, &rect);
        Frame(body);
        Click(FirstBox(rect), body);
        EXPECT_EQ((emitter->state_flags & gmr_state_relative_position) != 0, !c.fixed) << c.what;
    }
}

//-----------------------------------------------------------------------------
// Emitter options
//-----------------------------------------------------------------------------

// Only layers 0 to 3 are stored; stepping or typing past them leaves the layer and records nothing.
TEST_F(EmitterRowsTest, LayerKeepsToItsFourLayers)
{
    struct Case {
        const char *what;
        uint32_t from;
        int step;            // +1 or -1 by the buttons, 0 to type
        const char *typed;
        uint32_t stored;
    };
    const Case cases[] = {
        {"step up", 2, 1, nullptr, 3},
        {"step past the last", 3, 1, nullptr, 3},
        {"step below the first", 0, -1, nullptr, 0},
        {"type 7", 1, 0, "7", 1},
        {"type 4", 1, 0, "4", 1},
        {"type 2", 1, 0, "2", 2},
    };
    for (const Case &c : cases) {
        Unrecorded();
        Properties()->layer = c.from;
        PropertyRect rect{};
        const auto body = Body("layer", nullptr, &rect);
        Frame(body);
        const float frame = ImGui::GetFrameHeight(); // the font is known once a frame has run
        const float inner = ImGui::GetStyle().ItemInnerSpacing.x;
        const uint32_t before = Entries();
        // The field and its two buttons share the row's 150 pixels.
        const float plus_x = rect.min.x + 150.0f - frame * 0.5f;
        const float y = rect.min.y + frame * 0.5f;
        if (c.step > 0) {
            Click(ImVec2(plus_x, y), body);
        } else if (c.step < 0) {
            Click(ImVec2(plus_x - frame - inner, y), body);
        } else {
            Click(ImVec2(rect.min.x + 20.0f, y), body);
            // Select what the field holds and type over it.
            ctrl = true;
            ImGui::GetIO().KeyMap[ImGuiKey_A] = 'A';
            ImGui::GetIO().KeysDown['A'] = true;
            Frame(body);
            ImGui::GetIO().KeysDown['A'] = false;
            ctrl = false;
            typed = c.typed;
            Frame(body);
            enter = true;
            Frame(body);
            enter = false;
            Frame(body);
        }
        EXPECT_EQ(Properties()->layer, c.stored) << c.what;
        EXPECT_EQ(Entries(), before + (c.stored != c.from ? 1 : 0)) << c.what;
    }
}

// Motion drags: Drag and Drag Variation let go at 0.001 or less store 0; the impulses keep
// theirs. The values are typed: a drag rounds to the shown decimals first.
TEST_F(EmitterRowsTest, NegligibleDragBecomesZeroOnRelease)
{
    struct Case {
        const char *key;
        float gmr_emitter_motion_properties::*field;
        const char *typed;
        float stored;
    };
    const Case cases[] = {
        {"drag_half_life", &gmr_emitter_motion_properties::drag_half_life, "0.0005", 0.0f},
        {"drag_half_life", &gmr_emitter_motion_properties::drag_half_life, "0.001", 0.0f},
        {"drag_half_life", &gmr_emitter_motion_properties::drag_half_life, "0.002", 0.002f},
        {"drag_variation", &gmr_emitter_motion_properties::drag_variation, "0.0009", 0.0f},
        {"spawn_impulse", &gmr_emitter_motion_properties::spawn_impulse, "0.0005", 0.0005f},
        {"spawn_impulse_variation", &gmr_emitter_motion_properties::spawn_impulse_variation, "0.0005", 0.0005f},
    };
    gmr_emitter_motion_properties *motion = gmr_GetEmitterMotionProperties(emitter);
    ASSERT_NE(motion, nullptr);
    for (const Case &c : cases) {
        Unrecorded();
        motion->*c.field = 0.5f;
        ImRect last;
        const auto body = Body(c.key, &last);
        Frame(body);
        const uint32_t before = Entries();
        TypeInto(Field(last), c.typed, body);
        EXPECT_EQ(motion->*c.field, c.stored) << c.key << " " << c.typed;
        ASSERT_EQ(Entries(), before + 1) << c.key;
        const std::string lines = StateOf(effect)->entries.back().changes.data;
        EXPECT_NE(lines.find(std::string(c.key) + "="), std::string::npos) << lines;
    }
}

//-----------------------------------------------------------------------------
// Spawn rows
//-----------------------------------------------------------------------------

// Switching Single off takes Wrap Sprite with it and records both; on, or without the wrap, one.
TEST_F(EmitterRowsTest, SingleOffClearsWrapSprite)
{
    struct Case {
        const char *what;
        bool single, wrap;
        uint32_t entries;
        bool wrap_after;
    };
    const Case cases[] = {
        {"off with wrap", true, true, 2, false},
        {"off without wrap", true, false, 1, false},
        {"on with wrap", false, true, 1, true},
    };
    for (const Case &c : cases) {
        Unrecorded();
        emitter->state_flags = c.single ? emitter->state_flags | gmr_state_single
                                        : emitter->state_flags & ~(uint32_t)gmr_state_single;
        emitter->property_flags = c.wrap ? emitter->property_flags | gmr_property_wrap_single_sprite
                                         : emitter->property_flags & ~(uint32_t)gmr_property_wrap_single_sprite;
        PropertyRect rect{};
        const auto body = Body("single", nullptr, &rect);
        Frame(body);
        const uint32_t before = Entries();
        Click(FirstBox(rect), body);
        EXPECT_EQ((emitter->state_flags & gmr_state_single) != 0, !c.single) << c.what;
        EXPECT_EQ((emitter->property_flags & gmr_property_wrap_single_sprite) != 0, c.wrap_after) << c.what;
        ASSERT_EQ(Entries(), before + c.entries) << c.what;
        auto &entries = StateOf(effect)->entries;
        EXPECT_NE(std::string(entries[before].changes.data).find("single="), std::string::npos) << c.what;
        if (c.entries == 2) {
            const std::string wrap = entries.back().changes.data;
            EXPECT_NE(wrap.find("wrap_single_sprite=0"), std::string::npos) << wrap;
        }
    }
}

// A Single emitter's rate row edits the amount spawned at once, past the dimmed graph button.
TEST_F(EmitterRowsTest, SingleSpawnAmountEditsTheAmount)
{
    emitter->state_flags |= gmr_state_single;
    Properties()->spawn_amount = 10;
    const float rate = gmr_GetGraphFirstValue(GraphOf(gmr_graph_base_amount));
    ImRect last;
    PropertyRect rect{};
    const auto body = Body("base_amount", &last, &rect);
    Frame(body);
    // The button is inert: a click opens no graph.
    editor->CloseGraph();
    Click(ImVec2(rect.min.x + 4.0f, rect.min.y + 4.0f), body);
    EXPECT_EQ(editor->current_graph, nullptr);
    const uint32_t before = Entries();
    changes.current_size = 0;
    Drag(Field(last), 3, body);
    EXPECT_EQ(Properties()->spawn_amount, 40u);
    EXPECT_EQ(gmr_GetGraphFirstValue(GraphOf(gmr_graph_base_amount)), rate) << "the rate graph is left alone";
    EXPECT_EQ(changes.size(), 0u);
    ASSERT_EQ(Entries(), before + 1);
    EXPECT_NE(std::string(StateOf(effect)->entries.back().changes.data).find("spawn_amount=40"), std::string::npos);
}

// Matched to its grid, the amount shown is what the spawner spawns, dimmed, while spawn_amount
// keeps its own value; a line counts its columns.
TEST_F(EmitterRowsTest, SpawnAmountShowsTheMatchedGridCount)
{
    struct Case {
        const char *what;
        uint32_t emission, state_flags, property_flags;
        float rows, columns, depth;
        uint32_t shown;
    };
    const uint32_t fill = gmr_state_fill_area, open = gmr_property_area_open_ends;
    const Case cases[] = {
        {"filled area", gmr_emission_area, fill, 0, 3, 3, 3, 27},
        {"open-ended area", gmr_emission_area, 0, open, 3, 3, 3, 24},
        {"closed area", gmr_emission_area, 0, 0, 3, 3, 3, 26},
        {"line", gmr_emission_line, 0, 0, 3, 7, 1, 7},
        {"ellipse", gmr_emission_ellipse, 0, 0, 5, 2, 1, 5},
        // The spawner multiplies the counts as stored; the row shows its product truncated.
        {"cylinder", gmr_emission_cylinder, 0, 0, 4, 2.7f, 1, 10},
        {"icosphere", gmr_emission_icosphere, 0, 0, 2, 1, 1, 642},
    };
    for (const Case &c : cases) {
        gmr_emitter_properties *properties = Properties();
        properties->emission_type = c.emission;
        properties->grid_rows = c.rows, properties->grid_columns = c.columns, properties->grid_depth = c.depth;
        properties->spawn_amount = 11;
        emitter->state_flags = (emitter->state_flags & ~(uint32_t)gmr_state_fill_area) | gmr_state_spawn_on_grid | c.state_flags;
        emitter->property_flags = (emitter->property_flags & ~open) | gmr_property_match_amount_to_grid_points |
                                  c.property_flags;
        const double count = gmr__grid_point_count(c.emission, emitter->state_flags, emitter->property_flags, properties);
        EXPECT_EQ((uint32_t)count, c.shown) << c.what << ": the spawner's own count";
        EXPECT_EQ(MatchedSpawnAmount(emitter), c.shown) << c.what;

        const std::string text = Logged("spawn_amount");
        EXPECT_NE(text.find("Match Amount to Grid Points"), std::string::npos) << c.what;
        EXPECT_NE(text.find(std::to_string(c.shown)), std::string::npos) << c.what << ": " << text;
        // The dimmed drag cannot change anything.
        ImRect last;
        const auto body = Body("spawn_amount", &last);
        Frame(body);
        const uint32_t before = Entries();
        Drag(Field(last), 3, body);
        EXPECT_EQ(properties->spawn_amount, 11u) << c.what;
        EXPECT_EQ(Entries(), before) << c.what;
    }

    // Without the match the stored amount is shown and edited; off the grid, no match box at all.
    Properties()->emission_type = gmr_emission_area;
    emitter->property_flags &= ~(uint32_t)gmr_property_match_amount_to_grid_points;
    EXPECT_NE(Logged("spawn_amount").find("11"), std::string::npos) << logged;
    emitter->state_flags &= ~(uint32_t)gmr_state_spawn_on_grid;
    EXPECT_EQ(Logged("spawn_amount").find("Match Amount"), std::string::npos) << logged;
    ImRect last;
    const auto body = Body("spawn_amount", &last);
    Frame(body);
    const uint32_t before = Entries();
    Drag(Field(last), 3, body);
    EXPECT_EQ(Properties()->spawn_amount, 41u);
    ASSERT_EQ(Entries(), before + 1);
}

// A Global Amount other than 1 puts a note beside the amount, shown on hover even with tool tips
// off (they are off here: the setting is not registered).
TEST_F(EmitterRowsTest, SpawnAmountNotesTheGlobalAmount)
{
    gmr_graph *global = ItemTableGraph(*editor, effect, gmr_graph_global_amount);
    ASSERT_NE(global, nullptr);
    for (float value : {2.0f, 1.0f}) {
        SetGraph(global, value);
        PropertyRect rect{};
        ImRect last;
        const auto body = [&] {
            rect = Draw("spawn_amount");
            last = GImGui->LastItemData.Rect;
        };
        Frame(body, true);
        const bool noted = logged.find(kIconWarning) != std::string::npos;
        EXPECT_EQ(noted, value != 1.0f) << logged;
        if (!noted) continue;
        mouse = last.GetCenter();
        Frame(body);
        Frame(body);
        ImGuiWindow *tooltip = ImGui::FindWindowByName("##Tooltip_00");
        ASSERT_NE(tooltip, nullptr);
        EXPECT_TRUE(tooltip->Active);
        mouse = ImVec2(-100.0f, -100.0f);
    }
}

// Dimmed widgets explain themselves on hover: the Single amount's graph button always, the fixed
// Relative Position box only while tool tips are on.
TEST_F(EmitterRowsTest, DimmedWidgetsShowTheirTooltips)
{
    struct Case {
        const char *what, *key;
        bool tool_tips, shown;
    };
    const Case cases[] = {
        {"single amount button, tips off", "base_amount", false, true},
        {"single amount button, tips on", "base_amount", true, true},
        {"fixed relative position, tips off", "relative_position", false, false},
        {"fixed relative position, tips on", "relative_position", true, true},
    };
    emitter->state_flags |= gmr_state_single;
    Properties()->emission_type = gmr_emission_line;
    emitter->property_flags |= gmr_property_edge_traversal;
    for (const Case &c : cases) {
        gmr_SetDataEntryBool(&editor->settings, "show_tool_tips", c.tool_tips);
        PropertyRect rect{};
        const auto body = Body(c.key, nullptr, &rect);
        mouse = ImVec2(-100.0f, -100.0f);
        Frame(body);
        mouse = FirstBox(rect);
        Frame(body);
        Frame(body);
        ImGuiWindow *tooltip = ImGui::FindWindowByName("##Tooltip_00");
        EXPECT_EQ(tooltip && tooltip->Active, c.shown) << c.what;
    }
}

// The trajectory switch clears edge traversal and turns the velocity graph into the place along
// the path (clamped into 0 to 1), or back; each switch is one "trajectory path line" entry.
TEST_F(EmitterRowsTest, PathIsTrajectorySwitchesThePreset)
{
    gmr_graph *velocity = GraphOf(gmr_graph_overtime_velocity);
    ASSERT_NE(velocity, nullptr);
    SetGraph(velocity, 5.0f);
    Properties()->emission_type = gmr_emission_path;
    struct Case {
        bool on;
        uint32_t preset;
        const char *value;
    };
    const Case cases[] = {{true, kPresetPathPosition, "on"}, {false, kPresetVelocityOvertime, "off"}};
    for (const Case &c : cases) {
        emitter->property_flags |= gmr_property_edge_traversal;
        PropertyRect rect{};
        const auto body = Body("use_path_as_trajectory", nullptr, &rect);
        Frame(body);
        const uint32_t before = Entries();
        Click(FirstBox(rect), body);
        EXPECT_EQ((emitter->property_flags & gmr_property_use_path_as_trajectory) != 0, c.on);
        EXPECT_EQ(emitter->property_flags & gmr_property_edge_traversal, 0u) << c.value;
        EXPECT_EQ(velocity->preset, c.preset) << c.value;
        EXPECT_LE(gmr_GetGraphFirstValue(velocity), 1.0f) << "clamped into the preset's range";
        ASSERT_EQ(Entries(), before + 1) << c.value;
        const std::string description = LastDescription();
        EXPECT_NE(description.find(std::string("trajectory path line changed to ") + c.value + "."), std::string::npos)
            << description;
        const std::string lines = StateOf(effect)->entries.back().changes.data;
        EXPECT_NE(lines.find("use_path_as_trajectory="), std::string::npos) << lines;
        EXPECT_NE(lines.find("edge_traversal=0"), std::string::npos) << lines;
    }
}

// Drawn again in the search results, a row's widgets take identifiers of their own.
TEST_F(EmitterRowsTest, SearchResultsUseTheirOwnIdentifiers)
{
    struct Case {
        const char *key, *group_label, *search_label;
    };
    const Case cases[] = {
        {"drag_half_life", "Drag##base", "Drag##basesearch"},
        {"use_path_as_trajectory", "Path is Trajectory", "Path is Trajectory##search"},
        {"layer", "Layer", "Layer##search"},
        {"spawn_amount_variation", "Spawn Amount Variation", "Spawn Amount Variation##search"},
    };
    for (const Case &c : cases) {
        for (bool in_search : {false, true}) {
            ImRect last;
            const auto body = [&] { Draw(c.key, in_search, &last); };
            const bool layer = c.key == std::string("layer");
            ImGuiID expected = 0;
            Frame([&] {
                body();
                // The layer's text field sits inside its group under the label's identifier.
                if (layer) ImGui::PushID(in_search ? c.search_label : c.group_label);
                expected = layer ? ImGui::GetID("") : ImGui::GetID(in_search ? c.search_label : c.group_label);
                if (layer) ImGui::PopID();
            });
            mouse = Field(last);
            Frame(body);
            mouse_down = true;
            Frame(body);
            EXPECT_EQ(ImGui::GetActiveID(), expected) << c.key << (in_search ? " in search" : "");
            mouse_down = false;
            Frame(body);
            mouse = ImVec2(-100.0f, -100.0f);
            Frame(body);
        }
    }
}

} // namespace

// The emission and image rows drawn in headless Dear ImGui frames driven through the input state:
// what each emission type adds or clears, the dimmed "Other Emitter" of a spawn source, the area
// size by type and its one entry per moved axis, the arc limits, edge traversal and its radios,
// the direction combo's rules, alignment, shape angle, the spawn-ratio labels, delay spawning and
// the animation options with a frame rate of 0.

#include <gtest/gtest.h>

#include <imgui.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "editor/properties/emitter/emission_rows.h"
#include "editor/graph/graph_row.h"
#include "editor/shell/init.h"
#include "editor/ui/imgui_adapter.h"
#include "editor/ui/style.h"
#include "row_frames.h"
#include "selection_fixture.h"
#include "editor_icons.h"

namespace {

using namespace gmr_editor;

constexpr float kDegrees = 57.29577951308232f;

class EmissionRowsTest : public SelectionTest, protected RowFrames
{
protected:
    using RowFrames::Frame;
    PropertyChangeList changes{};
    gmr_image_data shape{};

    void SetUp() override
    {
        SelectionTest::SetUp();
        PrepareRowInput();
        FillNameTables(*editor);
        editor->BuildGraphIndexTables();
        editor->BuildGraphLabels(&editor->graph_slots);
        editor->BuildTooltipTable();
        SetTooltips(false);
        // The graphs these rows read carry their types and one node, as a loaded library's do.
        for (gmr_effect_descriptor *item : {emitter, ribbon})
            for (uint32_t type : {17u, 18u, 19u, 21u, 22u, 23u, 25u, 26u, 27u, 36u, 59u}) TypedGraph(item, type, 1.0f);
        for (gmr_effect_descriptor *item : {effect, emitter, ribbon}) TypedGraph(item, gmr_graph_transform_roll, 0.0f);
        gmr_BuildLibraryPaths(library);
        editor->tree_selection = emitter;
        ASSERT_TRUE(editor->SelectEffect(effect));
        editor->selected_emitter = emitter;
        // The animation rows need a shape with frames.
        shape.frame_count = 8.0f;
    }

    void TearDown() override
    {
        changes.free();
        SelectionTest::TearDown();
    }

    void TypedGraph(gmr_effect_descriptor *item, uint32_t type, float value)
    {
        if (gmr_graph *graph = ItemTableGraph(*editor, item, type)) {
            graph->type = type;
            SetGraph(graph, value);
        }
    }
    void SetTooltips(bool on) { gmr_SetDataEntryBool(&editor->settings, "show_tool_tips", on); }
    static void SetType(gmr_effect_descriptor *item, uint32_t type) { gmr_GetEmitterProperties(item)->emission_type = type; }
    static uint32_t TypeOf(gmr_effect_descriptor *item) { return gmr_GetEmitterProperties(item)->emission_type; }
    float First(gmr_effect_descriptor *item, uint32_t type) { return gmr_GetGraphFirstValue(ItemTableGraph(*editor, item, type)); }

    // Draws `draw` as the window would, for `item`; `last` receives the last widget's rectangle.
    PropertyRect Draw(PropertyRowDrawFn draw, gmr_effect_descriptor *item = nullptr, bool in_search = false,
                      ImRect *last = nullptr)
    {
        PropertyRow row = MakePropertyRow("row", property_category_emitter, property_no_graph, "", draw, AlwaysVisible,
                                          0, nullptr, 1);
        row.in_search_results = in_search ? 1 : 0;
        const PropertyRect rect = draw(&row, editor.get(), effect, item ? item : emitter, &changes, 0);
        if (last) *last = GImGui->LastItemData.Rect;
        return rect;
    }
    std::function<void()> Body(PropertyRowDrawFn draw, gmr_effect_descriptor *item = nullptr, PropertyRect *rect = nullptr)
    {
        return [=, this] {
            const PropertyRect drawn = Draw(draw, item);
            if (rect) *rect = drawn;
        };
    }
    // Opens the row's combo (at the row's start) and clicks the entry drawn at `position`.
    void PickFromCombo(PropertyRowDrawFn draw, gmr_effect_descriptor *item, int position)
    {
        PropertyRect rect{};
        const auto body = Body(draw, item, &rect);
        OpenRowCombo(body, &rect);
        Click(ComboEntry(position, body), body);
        CloseCombo(body);
    }
    // A click on the row's combo, from shut, and a frame for the popup to be measured in.
    void OpenRowCombo(const std::function<void()> &body, const PropertyRect *rect)
    {
        CloseCombo(body);
        Click(ImVec2(rect->min.x + 5.0f, rect->min.y + 5.0f), body);
        Frame(body);
    }
    // A click outside shuts a combo a click on a dimmed entry left open.
    void CloseCombo(const std::function<void()> &body)
    {
        Frame(body);
        if (OpenCombo()) Click(ImVec2(650.0f, 650.0f), body);
    }
    // With the row's combo open and the mouse over entry `hover`: how many entries it lists, and
    // the number of the tooltip shown (0 none). Every tooltip text from 200 on is a run of "x" as
    // long as its number less 200, so the tooltip's width tells its number.
    struct OpenComboState {
        int entries;
        uint32_t tooltip;
    };
    OpenComboState HoverComboEntry(PropertyRowDrawFn draw, gmr_effect_descriptor *item, int hover)
    {
        PropertyRect rect{};
        const auto body = Body(draw, item, &rect);
        OpenRowCombo(body, &rect);
        mouse = ComboEntry(hover, body);
        Frame(body);
        Frame(body);
        const OpenComboState state{ComboEntries(), ShownTooltip()};
        CloseCombo(body);
        return state;
    }
    void NumberTooltips()
    {
        tooltip_texts.clear();
        for (uint32_t id = 200; id < 270; ++id) tooltip_texts.push_back(std::string(id - 200, 'x'));
        for (uint32_t id = 200; id < 270; ++id) editor->tooltips[id] = tooltip_texts[id - 200].c_str();
        SetTooltips(true);
    }
    uint32_t ShownTooltip() const
    {
        if (!tooltip_shown) return 0;
        const float prefix = ImGui::CalcTextSize((std::string(kIconInfo) + "  ").c_str()).x;
        return 200 + (uint32_t)std::lround((tooltip_size.x - prefix) / ImGui::CalcTextSize("x").x);
    }
    std::vector<std::string> tooltip_texts;

    std::string Text(PropertyRowDrawFn draw, gmr_effect_descriptor *item = nullptr, bool in_search = false)
    {
        Frame([&] { Draw(draw, item, in_search); }, true);
        return logged;
    }
    static bool Has(const std::string &text, const char *part) { return text.find(part) != std::string::npos; }
    // A checkbox or radio with its label.
    static float ToggleWidth(const char *label)
    {
        return ImGui::GetFrameHeight() + GImGui->Style.ItemInnerSpacing.x + ImGui::CalcTextSize(label).x;
    }

    uint32_t Entries() { return StateOf(effect)->entries.size(); }
    const HistoryEntry &Last() { return StateOf(effect)->entries.back(); }
    std::string LastChanges() { return Last().changes.data ? std::string(Last().changes.data) : std::string(); }
    std::string LastDescription() { return Last().description.c_str(); }
};

//-----------------------------------------------------------------------------
// Emission type
//-----------------------------------------------------------------------------

// Each choice records one entry; Path makes a path once (straight extrusion, built) and edits it,
// every type but Other Emitter ends the path editing, and choosing the current type does nothing.
TEST_F(EmissionRowsTest, EmissionTypeChoicesAddAndClearThePath)
{
    SetType(emitter, gmr_emission_point);
    ASSERT_EQ(LibraryPath(library, emitter->path_index), nullptr);
    const uint32_t paths_before = library->paths.size();
    struct Step {
        uint32_t pick;
        int32_t edited; // 1: the emitter's path; -1: none; 0: as it was
        uint32_t paths; // paths added so far
        bool recorded;
    };
    const Step steps[] = {
        {gmr_emission_path, 1, 1, true},
        {gmr_emission_area, -1, 1, true},
        {gmr_emission_path, 1, 1, true}, // the path is reused
        {gmr_emission_other_emitter, 0, 1, true},
        {gmr_emission_other_emitter, 0, 1, false}, // the current type: nothing
        {gmr_emission_line, -1, 1, true},
    };
    for (const Step &step : steps) {
        const int32_t edited_before = editor->edited_path_index;
        const uint32_t entries = Entries();
        PickFromCombo(DrawEmissionTypeRow, emitter, (int)step.pick);
        EXPECT_EQ(TypeOf(emitter), step.pick);
        EXPECT_EQ(library->paths.size(), paths_before + step.paths) << step.pick;
        gmr_emitter_path *path = LibraryPath(library, emitter->path_index);
        ASSERT_NE(path, nullptr) << step.pick;
        EXPECT_EQ(path->path_extrusion_type, 1u);
        const int32_t edited = step.edited == 1 ? (int32_t)emitter->path_index : step.edited == -1 ? -1 : edited_before;
        EXPECT_EQ(editor->edited_path_index, edited) << step.pick;
        ASSERT_EQ(Entries(), entries + (step.recorded ? 1 : 0)) << step.pick;
        if (step.recorded) {
            EXPECT_EQ(LastChanges(), "emission_type=" + std::to_string(step.pick) + "\n") << step.pick;
        }
    }
    EXPECT_GT(LibraryPath(library, emitter->path_index)->path_length, 0.0f) << "built";
}

// An emitter that another spawns from shows "Other Emitter" dimmed: a click does nothing, hovering
// explains why, and the entry after it keeps its own tooltip. The source flags follow the choices.
TEST_F(EmissionRowsTest, SpawnSourceCannotChooseOtherEmitter)
{
    gmr_effect_descriptor *drip = AddEmitter(effect, "Drip");
    gmr_BuildLibraryPaths(library);
    editor->EnsureItemStates(library);
    gmr_GetEmitterProperties(drip)->paired_emitter_hash = emitter->path_hash;
    PickFromCombo(DrawEmissionTypeRow, drip, gmr_emission_other_emitter);
    ASSERT_EQ(TypeOf(drip), (uint32_t)gmr_emission_other_emitter);
    ASSERT_NE(emitter->state_flags & gmr_state_spawn_location_source, 0u) << "refreshed on the choice";

    SetType(emitter, gmr_emission_area);
    const uint32_t entries = Entries();
    PickFromCombo(DrawEmissionTypeRow, emitter, gmr_emission_other_emitter);
    EXPECT_EQ(TypeOf(emitter), (uint32_t)gmr_emission_area);
    EXPECT_EQ(Entries(), entries);

    NumberTooltips();
    struct Case {
        int hover;
        uint32_t tooltip;
    };
    for (const Case &c : {Case{7, 234}, Case{8, 229}, Case{6, 227}}) {
        const OpenComboState open = HoverComboEntry(DrawEmissionTypeRow, emitter, c.hover);
        EXPECT_EQ(open.entries, 9);
        EXPECT_EQ(open.tooltip, c.tooltip) << c.hover;
    }

    PickFromCombo(DrawEmissionTypeRow, drip, gmr_emission_point);
    EXPECT_EQ(TypeOf(drip), (uint32_t)gmr_emission_point);
    EXPECT_EQ(emitter->state_flags & gmr_state_spawn_location_source, 0u);
}

TEST_F(EmissionRowsTest, EmissionTypeRowVisibleOnlyForALiveEmitter)
{
    EXPECT_TRUE(EmissionTypeRowVisible(editor.get(), effect, emitter, 0));
    StaleItem stale;
    editor->selected_emitter = stale.get();
    EXPECT_FALSE(EmissionTypeRowVisible(editor.get(), effect, emitter, 0));
    editor->selected_emitter = nullptr;
    EXPECT_FALSE(EmissionTypeRowVisible(editor.get(), effect, nullptr, 0));
}

//-----------------------------------------------------------------------------
// Area size
//-----------------------------------------------------------------------------

TEST_F(EmissionRowsTest, AreaSizeLabelByType)
{
    struct Case {
        gmr_effect_descriptor *item;
        uint32_t type;
        const char *label; // null: nothing but the button
        bool drawn;
    };
    const Case cases[] = {
        {emitter, gmr_emission_point, nullptr, false},
        {emitter, gmr_emission_area, "Area Size", true},
        {emitter, gmr_emission_ellipse, "Ellipse Size", true},
        {emitter, gmr_emission_cylinder, "Cylinder Size", true},
        {emitter, gmr_emission_icosphere, "Icosphere Size", true},
        {emitter, gmr_emission_path, "Path Scale", true},
        {ribbon, gmr_emission_path, "Ribbon Spawn Area", true},
        {emitter, gmr_emission_line, "Line Length", true},
        {emitter, gmr_emission_other_emitter, nullptr, true},
        {emitter, gmr_emission_spawn_on_ribbon, nullptr, true},
    };
    for (const Case &c : cases) {
        SetType(c.item, c.type);
        PropertyRect rect{};
        Frame([&] { rect = Draw(DrawAreaSizeRow, c.item); }, true);
        EXPECT_EQ(rect.max.x > rect.min.x, c.drawn) << c.type;
        for (const char *label : {"Area Size", "Ellipse Size", "Cylinder Size", "Icosphere Size", "Path Scale",
                                  "Ribbon Spawn Area", "Line Length"})
            EXPECT_EQ(Has(logged, label), c.label && !strcmp(label, c.label)) << c.type << " " << label;
    }
}

// The button opens the height graph with its linked width and depth, preset for a path's scale or
// an area's size.
TEST_F(EmissionRowsTest, AreaButtonOpensTheGraphsWithTheirPreset)
{
    for (const auto &[type, preset] : {std::pair{gmr_emission_area, 6u}, std::pair{gmr_emission_path, 0u}}) {
        editor->CloseGraph();
        SetType(emitter, type);
        PropertyRect rect{};
        const auto body = Body(DrawAreaSizeRow, emitter, &rect);
        Frame(body);
        Click(ImVec2(rect.min.x + 3.0f, rect.min.y + 3.0f), body);
        ASSERT_NE(editor->current_graph, nullptr);
        EXPECT_EQ(editor->current_graph, &editor->graph_slots[gmr_graph_property_emitter_height]);
        for (uint32_t graph_type : {21u, 22u, 23u}) EXPECT_EQ(ItemTableGraph(*editor, emitter, graph_type)->preset, preset);
    }
}

// A line's length drags the height graph's first node: nothing while held, one entry for graph
// type 22 on release; the area drag records each axis that moved.
TEST_F(EmissionRowsTest, AreaSizeRecordsOneEntryPerMovedAxis)
{
    struct Case {
        uint32_t type;
        uint32_t moved_type;
    };
    for (const Case &c : {Case{gmr_emission_line, 22}, Case{gmr_emission_area, 21}}) {
        SetType(emitter, c.type);
        const float before = First(emitter, c.moved_type);
        ImRect drag;
        const auto body = [&] { Draw(DrawAreaSizeRow, emitter, false, &drag); };
        Frame(body);
        const uint32_t entries = Entries();
        Drag(ImVec2(drag.Min.x + 10.0f, drag.GetCenter().y), 4, body,
             [&] { EXPECT_EQ(Entries(), entries) << c.type << ": nothing while held"; });
        EXPECT_GT(First(emitter, c.moved_type), before) << c.type;
        ASSERT_EQ(Entries(), entries + 1) << c.type;
        EXPECT_EQ(Last().graph_type, c.moved_type);
        for (uint8_t changed : editor->area_axes_changed) EXPECT_EQ(changed, 0u);
        EXPECT_EQ(library->modified, 1u);
        Frame(body);
        EXPECT_EQ(Entries(), entries + 1) << "a frame after the release adds nothing";
    }
}

// A typed size changes and is let go in the same frame: it is recorded then, once.
TEST_F(EmissionRowsTest, TypedAreaSizeIsRecordedAtOnce)
{
    struct Case {
        uint32_t type;
        uint32_t graph_type;
    };
    for (const Case &c : {Case{gmr_emission_line, 22}, Case{gmr_emission_area, 21}}) {
        SetType(emitter, c.type);
        ImRect drag;
        const auto body = [&] { Draw(DrawAreaSizeRow, emitter, false, &drag); };
        Frame(body);
        const uint32_t entries = Entries();
        TypeInto(ImVec2(drag.Min.x + 10.0f, drag.GetCenter().y), "3.5", body);
        EXPECT_EQ(First(emitter, c.graph_type), 3.5f) << c.type;
        ASSERT_EQ(Entries(), entries + 1) << c.type;
        EXPECT_EQ(Last().graph_type, c.graph_type);
        for (uint8_t changed : editor->area_axes_changed) EXPECT_EQ(changed, 0u);
    }
}

//-----------------------------------------------------------------------------
// Graph rows
//-----------------------------------------------------------------------------

// Arc size and offset stop at 180 degrees on an ellipse and at 359 on the other shapes; the
// emission graphs record one change on release.
TEST_F(EmissionRowsTest, ArcLimitsPerType)
{
    struct Case {
        PropertyRowDrawFn draw;
        uint32_t graph_type, emission_type;
        float start, limit; // degrees
    };
    const Case cases[] = {
        {DrawArcSizeRow, 25, gmr_emission_ellipse, 179.0f, 180.0f},
        {DrawArcOffsetRow, 26, gmr_emission_ellipse, 179.0f, 180.0f},
        {DrawArcSizeRow, 25, gmr_emission_area, 179.0f, 359.0f},
        {DrawArcSizeRow, 25, gmr_emission_cylinder, 358.0f, 359.0f},
        {DrawArcOffsetRow, 26, gmr_emission_point, 358.0f, 359.0f},
    };
    for (const Case &c : cases) {
        SetType(emitter, c.emission_type);
        SetGraph(ItemTableGraph(*editor, emitter, c.graph_type), c.start / kDegrees);
        ImRect drag;
        const auto body = [&] { Draw(c.draw, emitter, false, &drag); };
        Frame(body);
        changes.current_size = 0;
        Drag(drag.GetCenter(), 4, body, {}, 10.0f);
        const float end = First(emitter, c.graph_type) * kDegrees;
        // Four steps of ten pixels at 0.1 a pixel: up to the limit, or a few degrees on.
        if (c.limit - c.start < 4.0f)
            EXPECT_NEAR(end, c.limit, 0.01f) << c.graph_type << " on " << c.emission_type;
        else
            EXPECT_GT(end, 180.5f) << c.graph_type << " on " << c.emission_type;
        ASSERT_EQ(changes.size(), 1u);
        EXPECT_EQ(changes[0].graph_type, c.graph_type);
        EXPECT_EQ(changes[0].flag, 1u) << "an angle graph";
    }
}

//-----------------------------------------------------------------------------
// Edge traversal and direction
//-----------------------------------------------------------------------------

TEST_F(EmissionRowsTest, EdgeTraversalClearsTheTrajectoryAndRecordsOneEntry)
{
    SetType(emitter, gmr_emission_line);
    emitter->property_flags = (emitter->property_flags & ~(uint32_t)gmr_property_edge_traversal) |
                              gmr_property_use_path_as_trajectory;
    PropertyRect rect{};
    const auto body = Body(DrawEdgeTraversalRow, emitter, &rect);
    Frame(body);
    const uint32_t entries = Entries();
    Click(ImVec2(rect.min.x + 5.0f, rect.min.y + 8.0f), body);
    EXPECT_NE(emitter->property_flags & gmr_property_edge_traversal, 0u);
    EXPECT_EQ(emitter->property_flags & gmr_property_use_path_as_trajectory, 0u);
    EXPECT_EQ(ItemTableGraph(*editor, emitter, gmr_graph_overtime_velocity)->preset, 33u);
    ASSERT_EQ(Entries(), entries + 1);
    EXPECT_EQ(LastChanges(), "edge_traversal=8\nuse_path_as_trajectory=0\n") << "the two flags' values";
    EXPECT_TRUE(Has(LastDescription(), "line traversal edge changed to on.")) << LastDescription();
}

// The radios answer only while edge traversal is on; a path never offers "Let Free".
TEST_F(EmissionRowsTest, EndBehaviourRadios)
{
    struct Case {
        uint32_t type;
        bool traversal;
        const char *radio;
        uint32_t expected; // end behaviour after the click
        bool recorded;
    };
    const Case cases[] = {
        {gmr_emission_line, false, "Kill", 0, false},
        {gmr_emission_line, true, "Kill", 1, true},
        {gmr_emission_line, true, "Let Free", 2, true},
        {gmr_emission_path, true, "Kill", 1, true},
    };
    for (const Case &c : cases) {
        SetType(emitter, c.type);
        gmr_GetEmitterMotionProperties(emitter)->end_behaviour = 0;
        emitter->property_flags &= ~(uint32_t)gmr_property_edge_traversal;
        if (c.traversal) emitter->property_flags |= gmr_property_edge_traversal;
        const bool path = c.type == gmr_emission_path;
        const std::string text = Text(DrawEdgeTraversalRow, emitter);
        EXPECT_EQ(Has(text, "Let Free"), !path) << c.type;
        EXPECT_TRUE(Has(text, path ? "Traverse Path" : "Traverse Line"));

        // The radios follow the checkbox on its line: Loop Around, Let Free, Kill.
        PropertyRect rect{};
        const auto body = Body(DrawEdgeTraversalRow, emitter, &rect);
        Frame(body);
        float x = rect.min.x;
        for (const char *item : {path ? "Traverse Path" : "Traverse Line", "Loop Around", path ? "" : "Let Free", "Kill"}) {
            if (!*item) continue;
            if (!strcmp(item, c.radio)) break;
            x += ToggleWidth(item) + GImGui->Style.ItemSpacing.x;
        }
        const uint32_t entries = Entries();
        Click(ImVec2(x + 6.0f, rect.min.y + ImGui::GetFrameHeight() * 0.5f), body);
        EXPECT_EQ(gmr_GetEmitterMotionProperties(emitter)->end_behaviour, c.expected) << c.radio;
        ASSERT_EQ(Entries(), entries + (c.recorded ? 1 : 0)) << c.radio;
        if (c.recorded) {
            EXPECT_EQ(LastChanges(), "end_behaviour=" + std::to_string(c.expected) + "\n");
        }
    }
}

// Surface only for the solid shapes, no Path Gradient for Other Emitter, and each listed entry
// keeps the tooltip of its place in the full list. A stored direction without a name shows
// "Unknown".
TEST_F(EmissionRowsTest, DirectionListingRulesAndUnknownValues)
{
    NumberTooltips();
    struct Case {
        uint32_t type;
        int entries;
        uint32_t last_tooltip; // of the last entry listed
    };
    const Case cases[] = {
        {gmr_emission_area, 5, 260},        // no Surface
        {gmr_emission_ellipse, 6, 260},     // all six
        {gmr_emission_cylinder, 6, 260},
        {gmr_emission_icosphere, 6, 260},
        {gmr_emission_other_emitter, 4, 258}, // neither Surface nor Path Gradient
    };
    for (const Case &c : cases) {
        SetType(emitter, c.type);
        gmr_GetEmitterMotionProperties(emitter)->emission_direction = 0;
        const OpenComboState open = HoverComboEntry(DrawEmissionDirectionRow, emitter, c.entries - 1);
        EXPECT_EQ(open.entries, c.entries) << c.type;
        EXPECT_EQ(open.tooltip, c.last_tooltip) << c.type;
    }
    SetType(emitter, gmr_emission_area);
    for (uint32_t stored : {6u, 8u, 1000u}) {
        gmr_GetEmitterMotionProperties(emitter)->emission_direction = stored;
        EXPECT_TRUE(Has(Text(DrawEmissionDirectionRow), "Unknown")) << stored;
    }
    gmr_GetEmitterMotionProperties(emitter)->emission_direction = 1;
    EXPECT_TRUE(Has(Text(DrawEmissionDirectionRow), "Outwards"));

    // Choosing records the name.
    const uint32_t entries = Entries();
    PickFromCombo(DrawEmissionDirectionRow, emitter, 2);
    EXPECT_EQ(gmr_GetEmitterMotionProperties(emitter)->emission_direction, 2u);
    ASSERT_EQ(Entries(), entries + 1);
    EXPECT_TRUE(Has(LastDescription(), "emission direction changed to Both Ways.")) << LastDescription();
}

// A line or path emitter that traverses its edge or follows its path has no direction to choose:
// the combo is greyed out, stays shut, and says why even with tooltips off.
TEST_F(EmissionRowsTest, DirectionDisabledWhileTraversing)
{
    struct Case {
        uint32_t type, flags;
        bool disabled;
    };
    const Case cases[] = {
        {gmr_emission_line, gmr_property_edge_traversal, true},
        {gmr_emission_path, gmr_property_use_path_as_trajectory, true},
        {gmr_emission_area, gmr_property_edge_traversal, false},
        {gmr_emission_line, 0, false},
    };
    NumberTooltips();
    SetTooltips(false);
    for (const Case &c : cases) {
        SetType(emitter, c.type);
        emitter->property_flags &= ~(uint32_t)(gmr_property_edge_traversal | gmr_property_use_path_as_trajectory);
        emitter->property_flags |= c.flags;
        PropertyRect rect{};
        const auto body = Body(DrawEmissionDirectionRow, emitter, &rect);
        Frame(body);
        OpenRowCombo(body, &rect);
        EXPECT_EQ(OpenCombo() != nullptr, !c.disabled) << c.type;
        CloseCombo(body);
        mouse = ImVec2(rect.min.x + 5.0f, rect.min.y + 5.0f);
        Frame(body);
        Frame(body);
        EXPECT_EQ(ShownTooltip(), c.disabled ? 254u : 0u) << c.type;
    }
}

//-----------------------------------------------------------------------------
// Alignment, shape angle, spawning
//-----------------------------------------------------------------------------

TEST_F(EmissionRowsTest, BillboardingReplacesTheTwoBitsAndUploads)
{
    static int uploads;
    uploads = 0;
    test_seams.upload_emitter_gpu_properties = [](Editor &) { ++uploads; };
    gmr_emitter_sprite_properties *sprite = gmr_GetEmitterSpriteProperties(emitter);
    sprite->sprite_flags = 0xF0u;
    const uint32_t entries = Entries();
    // In ascending value order: Align to Camera, Free Align, Align to Camera and Vector, Align to Vector.
    PickFromCombo(DrawBillboardingRow, emitter, 3);
    EXPECT_EQ(sprite->sprite_flags, 0xF3u);
    EXPECT_EQ(uploads, 1);
    ASSERT_EQ(Entries(), entries + 1);
    EXPECT_TRUE(Has(LastDescription(), "billboard option changed to Align to Vector.")) << LastDescription();
}

TEST_F(EmissionRowsTest, ShapeAngleRadiosAndDial)
{
    gmr_emitter_motion_properties *motion = gmr_GetEmitterMotionProperties(emitter);
    motion->angle_setting = 2u | 8u;
    EXPECT_TRUE(Has(Text(DrawShapeAngleRow), "Angle Range"));
    PropertyRect rect{};
    const auto body = Body(DrawShapeAngleRow, emitter, &rect);
    Frame(body);
    const float specify_x = rect.min.x + ToggleWidth("Random") + GImGui->Style.ItemSpacing.x + 6.0f;
    const uint32_t entries = Entries();
    Click(ImVec2(specify_x, rect.min.y + 8.0f), body);
    EXPECT_EQ(motion->angle_setting, 4u | 8u);
    ASSERT_EQ(Entries(), entries + 1);
    EXPECT_TRUE(Has(LastDescription(), "angle setting changed to specify roll.")) << LastDescription();
    EXPECT_TRUE(Has(Text(DrawShapeAngleRow), "Angle Offset"));
}

TEST_F(EmissionRowsTest, SpawnRatioLabelByType)
{
    struct Case {
        uint32_t type;
        bool single;
        const char *label; // null: nothing drawn
    };
    const Case cases[] = {
        {gmr_emission_area, false, "Base spawn amount on area size"},
        {gmr_emission_area, true, "Base spawn amount on area size"},
        {gmr_emission_other_emitter, false, "Multiply spawn rate by particles in source emitter"},
        {gmr_emission_spawn_on_ribbon, false, "Multiply spawn rate by number of ribbons in source ribbon emitter"},
        {gmr_emission_other_emitter, true, nullptr},
        {gmr_emission_spawn_on_ribbon, true, nullptr},
    };
    for (const Case &c : cases) {
        SetType(emitter, c.type);
        emitter->state_flags = c.single ? emitter->state_flags | gmr_state_single
                                        : emitter->state_flags & ~(uint32_t)gmr_state_single;
        PropertyRect rect{};
        Frame([&] { rect = Draw(DrawUseSpawnRatioRow); }, true);
        EXPECT_EQ(rect.max.x > rect.min.x, c.label != nullptr) << c.type;
        if (c.label) {
            EXPECT_TRUE(Has(logged, c.label)) << c.type;
        } else {
            EXPECT_EQ(logged.find("spawn"), std::string::npos) << logged;
        }
    }
}

TEST_F(EmissionRowsTest, DelaySpawningLengthensTheEffect)
{
    emitter->delay_spawning = 0.0f;
    editor->effect_duration = -1.0f;
    ImRect drag;
    const auto body = [&] { Draw(DrawDelaySpawningRow, emitter, false, &drag); };
    Frame(body);
    const uint32_t entries = Entries();
    Drag(ImVec2(drag.Min.x + 10.0f, drag.GetCenter().y), 5, body, {}, 40.0f);
    EXPECT_GT(emitter->delay_spawning, 0.0f);
    EXPECT_EQ(editor->effect_duration, gmr_GetEffectDuration(effect, editor->ms_per_update));
    EXPECT_EQ(Entries(), entries + 1);
}

//-----------------------------------------------------------------------------
// Animation options
//-----------------------------------------------------------------------------

TEST_F(EmissionRowsTest, AnimationLengthNeedsAFrameRateAboveZero)
{
    struct Case {
        float start, end, rate;
        bool shown;
        float length;
    };
    const Case cases[] = {
        {0.0f, 7.0f, 10.0f, true, 800.0f},
        {2.0f, 7.0f, 20.0f, true, 300.0f},
        {0.0f, 7.0f, 0.0f, false, 0.0f},
        {0.0f, 7.0f, -4.0f, false, 0.0f},
        {0.0f, 7.0f, 1e-30f, false, 0.0f}, // longer than any whole number of milliseconds
    };
    for (const Case &c : cases) {
        gmr_emitter_properties *properties = gmr_GetEmitterProperties(emitter);
        properties->image_start_frame = c.start;
        properties->image_frame_rate = c.rate;
        emitter->image_end_frame = c.end;
        float length = -1.0f;
        EXPECT_EQ(AnimationLengthMs(emitter, &length), c.shown) << c.rate;
        EXPECT_EQ(length, c.shown ? c.length : -1.0f) << c.rate;
    }
}

TEST_F(EmissionRowsTest, AnimationOptionsShowTheLengthOnlyWhenItIsFinite)
{
    struct Case {
        float frames, rate;
        bool play_once;
        bool row, length_shown;
    };
    const Case cases[] = {
        {1.0f, 10.0f, true, false, false}, // one frame: no row at all
        {8.0f, 10.0f, true, true, true},
        {8.0f, 10.0f, false, true, false},
        {8.0f, 0.0f, true, true, false},
    };
    for (const Case &c : cases) {
        shape.frame_count = c.frames;
        emitter->shape = &shape;
        emitter->image_end_frame = c.frames - 1.0f;
        gmr_GetEmitterProperties(emitter)->image_frame_rate = c.rate;
        gmr_GetEmitterProperties(emitter)->image_start_frame = 0.0f;
        emitter->state_flags = c.play_once ? emitter->state_flags | gmr_state_image_play_once
                                           : emitter->state_flags & ~(uint32_t)gmr_state_image_play_once;
        PropertyRect rect{};
        Frame([&] { rect = Draw(DrawAnimationOptionsRow); }, true);
        EXPECT_EQ(rect.max.y > rect.min.y, c.row) << c.frames << " " << c.rate;
        EXPECT_EQ(Has(logged, "Start Frame"), c.row);
        EXPECT_EQ(Has(logged, "Animation Length: 800.0 (millisecs)"), c.length_shown) << logged;
        EXPECT_EQ(Has(logged, "Set Lifetime to Animation Length"), c.length_shown) << logged;
    }
}

// The button sets the base life to the length and the variation to 0, says so in a notification
// that links the base life row, records the base-life graph once, and is gone afterwards.
TEST_F(EmissionRowsTest, SetLifetimeToAnimationLength)
{
    emitter->shape = &shape;
    emitter->image_end_frame = 7.0f;
    gmr_GetEmitterProperties(emitter)->image_frame_rate = 10.0f;
    emitter->state_flags |= gmr_state_image_play_once;
    TypedGraph(emitter, gmr_graph_variation_life, 250.0f);
    PropertyRect rect{};
    ImRect button;
    const auto body = [&] { rect = Draw(DrawAnimationOptionsRow, emitter, false, &button); };
    Frame(body);
    const uint32_t entries = Entries();
    const uint32_t notifications = editor->notifications.size();
    Click(button.GetCenter(), body);
    EXPECT_EQ(First(emitter, gmr_graph_base_life), 800.0f);
    EXPECT_EQ(First(emitter, gmr_graph_variation_life), 0.0f);
    ASSERT_EQ(editor->notifications.size(), notifications + 1);
    const Notification &notice = editor->notifications.back();
    EXPECT_STREQ(notice.title.c_str(), "Lifetime graph changes");
    EXPECT_STREQ(notice.body.data, "Life time of particles spawned by emitter was changed to 800.");
    ASSERT_EQ(Entries(), entries + 1);
    EXPECT_EQ(Last().graph_type, (uint32_t)gmr_graph_base_life);
    EXPECT_FALSE(Has(Text(DrawAnimationOptionsRow), "Set Lifetime to Animation Length"));
}

// The start frame stays within the shape's frames, and is recorded on release.
TEST_F(EmissionRowsTest, StartFrameStaysWithinTheFrames)
{
    emitter->shape = &shape;
    emitter->image_end_frame = 7.0f;
    gmr_GetEmitterProperties(emitter)->image_start_frame = 5.0f;
    PropertyRect rect{};
    const auto body = Body(DrawAnimationOptionsRow, emitter, &rect);
    Frame(body);
    const uint32_t entries = Entries();
    Drag(ImVec2(rect.min.x + 10.0f, rect.min.y + 8.0f), 6, body, {}, 20.0f);
    EXPECT_EQ(gmr_GetEmitterProperties(emitter)->image_start_frame, 7.0f);
    ASSERT_EQ(Entries(), entries + 1);
    EXPECT_EQ(LastChanges().rfind("image_start_frame=7", 0), 0u) << LastChanges();
    // A value stored below the first frame is brought back as the row draws.
    gmr_GetEmitterProperties(emitter)->image_start_frame = -3.0f;
    Frame(body);
    EXPECT_EQ(gmr_GetEmitterProperties(emitter)->image_start_frame, 0.0f);
}

//-----------------------------------------------------------------------------
// Ribbons
//-----------------------------------------------------------------------------

// The ribbon table reuses four of these rows: each draws for a ribbon and edits the ribbon's own
// values and graphs.
TEST_F(EmissionRowsTest, RibbonsReuseFourRows)
{
    SetType(ribbon, gmr_emission_path);
    ribbon->shape = &shape;
    ribbon->image_end_frame = 7.0f;
    struct Case {
        PropertyRowDrawFn draw;
        const char *label;
    };
    const Case cases[] = {
        {DrawAreaSizeRow, "Ribbon Spawn Area"},
        {DrawDelaySpawningRow, "Delay Spawning (millisecs)"},
        {DrawAnimationOptionsRow, "Frames Per Second"},
        {DrawEmitterDepthRow, "Emitter Depth"},
    };
    for (const Case &c : cases) {
        PropertyRect rect{};
        Frame([&] { rect = Draw(c.draw, ribbon); }, true);
        EXPECT_GT(rect.max.x, rect.min.x) << c.label;
        EXPECT_TRUE(Has(logged, c.label)) << c.label << ": " << logged;
    }
    // The depth drag moves the ribbon's own graph and reports it on release.
    const float before = First(ribbon, gmr_graph_property_emitter_depth);
    ImRect drag;
    const auto body = [&] { Draw(DrawEmitterDepthRow, ribbon, false, &drag); };
    Frame(body);
    changes.current_size = 0;
    Drag(drag.GetCenter(), 3, body);
    EXPECT_GT(First(ribbon, gmr_graph_property_emitter_depth), before);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].graph_type, (uint32_t)gmr_graph_property_emitter_depth);
    ribbon->shape = nullptr;
}

} // namespace

// The path and ribbon rows drawn in headless Dear ImGui frames driven through the input state, each
// row function called as the Properties window calls it: the segment count's snapping, the combos
// that record only a change, the morph target made once, the reverse flag mirrored onto the morph
// target, the path counts' bounds, the centre button, the fixed-angle normal recorded per changed
// frame, the unbounded clip offset, the recording rows; the predicates; the colour-node rebake.

#include <gtest/gtest.h>

#include <imgui.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "editor/graph/graph_row.h"
#include "editor/shell/init.h"
#include "editor/path/path_rows.h"
#include "editor/ui/imgui_adapter.h"
#include "row_frames.h"
#include "selection_fixture.h"

namespace {

using namespace gmr_editor;

class PathRowsTest : public SelectionTest, protected RowFrames
{
protected:
    PropertyChangeList changes{};
    using RowFrames::Frame;

    void SetUp() override
    {
        SelectionTest::SetUp();
        editor->BuildGraphIndexTables();
        editor->BuildGraphLabels(&editor->graph_slots);
        editor->BuildTooltipTable();
        FillNameTables(*editor);
        // Each case presses where the last one did: two presses are never a double click here.
        ImGui::GetIO().MouseDoubleClickTime = 0.0f;
        emitter->path_index = gmr_AddEmitterPath(library);
        ribbon->path_index = gmr_AddEmitterPath(library);
        gmr_BuildPath(Path(emitter));
        gmr_BuildPath(Path(ribbon));
        gmr_GetRibbonEmitterProperties(ribbon)->ribbon_segment_count = 64;
        editor->tree_selection = effect;
        ASSERT_TRUE(editor->SelectEffect(effect));
        Select(ribbon);
    }

    void TearDown() override
    {
        changes.free();
        SelectionTest::TearDown();
    }

    gmr_emitter_path *Path(const gmr_effect_descriptor *item) { return LibraryPath(library, item->path_index); }
    gmr_ribbon_emitter_properties *Ribbon() { return gmr_GetRibbonEmitterProperties(ribbon); }
    void Select(gmr_effect_descriptor *item)
    {
        editor->selected_emitter = item->type == gmr_descriptor_particle_emitter ? item : nullptr;
        editor->selected_ribbon = item->type == gmr_descriptor_ribbon_emitter ? item : nullptr;
    }

    // Calls the row function as the Properties window does, in the groups or in the search
    // results; `last` receives the last widget's rectangle.
    PropertyRect Draw(PropertyRowDrawFn draw, gmr_effect_descriptor *item, ImRect *last = nullptr,
                      uint32_t graph_type = property_no_graph, bool in_search = false)
    {
        PropertyRow row = MakePropertyRow("row", property_category_path, graph_type, "", draw, AlwaysVisible, 0, nullptr, 1);
        row.in_search_results = in_search ? 1 : 0;
        const PropertyRect rect = draw(&row, editor.get(), effect, item, &changes, 0);
        if (last) *last = GImGui->LastItemData.Rect;
        return rect;
    }

    // Opens the combo the body draws at `frame` and clicks its entry `index` (0 the first).
    void ChooseComboEntry(ImVec2 frame, int index, const std::function<void()> &body)
    {
        Click(frame, body);
        Frame(body); // the list is placed on its second frame
        ASSERT_FALSE(GImGui->OpenPopupStack.empty()) << "the list opened";
        const ImGuiWindow *list = GImGui->OpenPopupStack.back().Window;
        ASSERT_NE(list, nullptr);
        const float line = GImGui->FontSize + GImGui->Style.ItemSpacing.y;
        Click(ImVec2(list->Pos.x + 20.0f, list->DC.CursorStartPos.y + line * (float)index + GImGui->FontSize * 0.5f), body);
        Frame(body);
    }

    uint32_t HistoryEntries() { return StateOf(effect)->entries.size(); }
    const HistoryEntry &LastEntry() { return StateOf(effect)->entries.back(); }
    std::string LastDescription() { return LastEntry().description.c_str(); }
    std::string LastChanges()
    {
        const gmr_stream &lines = LastEntry().changes;
        return lines.data ? std::string((const char *)lines.data, lines.size) : std::string();
    }
};

ImVec2 LeftPart(const ImRect &rect, float dx = 10.0f) { return ImVec2(rect.Min.x + dx, rect.GetCenter().y); }

//-----------------------------------------------------------------------------
// Segment count
//-----------------------------------------------------------------------------

TEST(RibbonSegmentCountTest, SnapsToStepsOf32Within32To1024)
{
    struct Case {
        uint32_t value, expected;
    };
    const Case cases[] = {{0, 32},   {31, 32},    {32, 32},     {63, 32},      {70, 64},
                          {96, 96},  {1023, 992}, {1024, 1024}, {1030, 1024},  {5000, 1024},
                          {0xFFFFFFFFu, 1024}};
    for (const Case &c : cases) EXPECT_EQ(SnapRibbonSegmentCount(c.value), c.expected) << c.value;
}

// While dragged the count is snapped and applied every changed frame; the release records one
// entry. The drag's own bounds keep it within 32 and 1024.
TEST_F(PathRowsTest, SegmentCountDragSnapsAppliesAndRecordsOnce)
{
    struct Case {
        uint32_t start;
        int steps;
        float step;
        uint32_t expected;
    };
    const Case cases[] = {
        {38, 3, 1.0f, 64},     // one pixel past the drag threshold: 38 + 32 = 70
        {64, 40, -10.0f, 32},  // far below the minimum
        {512, 40, 10.0f, 1024}, // far above the maximum
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.start);
        Ribbon()->ribbon_segment_count = c.start;
        gmr_ApplyRibbonSegmentCount(ribbon);
        ImRect drag;
        const auto body = [&] { Draw(DrawRibbonSegmentCountRow, ribbon, &drag); };
        Frame(body);
        const uint32_t before = HistoryEntries();
        Drag(
            LeftPart(drag), c.steps, body,
            [&] {
                if (Ribbon()->ribbon_segment_count != c.start) {
                    EXPECT_EQ(Ribbon()->ribbon_segment_count % 32, 0u) << "snapped while held";
                    EXPECT_EQ(Ribbon()->active_segment_count, Ribbon()->ribbon_segment_count) << "applied while held";
                }
                EXPECT_EQ(HistoryEntries(), before);
            },
            c.step);
        EXPECT_EQ(Ribbon()->ribbon_segment_count, c.expected);
        EXPECT_EQ(Ribbon()->active_segment_count, c.expected);
        ASSERT_EQ(HistoryEntries(), before + 1);
        EXPECT_NE(LastChanges().find("ribbon_segment_count="), std::string::npos) << LastChanges();
    }
}

//-----------------------------------------------------------------------------
// Combos
//-----------------------------------------------------------------------------

// Choosing the shader type already shown records nothing; another is stored, named in the entry
// and re-applies the segment count. A stored type the table lacks shows "Unknown".
TEST_F(PathRowsTest, ShaderTypeComboRecordsOnlyAChange)
{
    ImRect combo;
    const auto body = [&] { Draw(DrawRibbonShaderTypeRow, ribbon, &combo); };
    Ribbon()->ribbon_shader_type = 1;
    Frame(body);
    const uint32_t before = HistoryEntries();
    ChooseComboEntry(LeftPart(combo), 1, body);
    EXPECT_EQ(Ribbon()->ribbon_shader_type, 1u);
    EXPECT_EQ(HistoryEntries(), before) << "the current entry";

    Ribbon()->ribbon_segment_count = 256;
    ChooseComboEntry(LeftPart(combo), 2, body);
    EXPECT_EQ(Ribbon()->ribbon_shader_type, 2u);
    EXPECT_EQ(Ribbon()->active_segment_count, 256u) << "the segment count applied again";
    ASSERT_EQ(HistoryEntries(), before + 1);
    EXPECT_NE(LastDescription().find("ribbon shader type changed to Frenet Serret Frame."), std::string::npos)
        << LastDescription();

    Ribbon()->ribbon_shader_type = 9;
    Frame(body, true);
    EXPECT_NE(logged.find("Unknown"), std::string::npos) << logged;
}

// The noise combo offers Simplex and Value only; a stored Curl is shown by name with neither chosen.
TEST_F(PathRowsTest, NoiseAlgorithmComboOffersSimplexAndValue)
{
    ImRect combo;
    const auto body = [&] { Draw(DrawRibbonNoiseAlgorithmRow, ribbon, &combo); };
    Ribbon()->ribbon_noise_algorithm = 3;
    Frame(body, true);
    EXPECT_NE(logged.find("Curl"), std::string::npos) << logged;
    Click(LeftPart(combo), body);
    Frame(body);
    ASSERT_FALSE(GImGui->OpenPopupStack.empty());
    const ImGuiWindow *list = GImGui->OpenPopupStack.back().Window;
    EXPECT_FLOAT_EQ(list->ContentSize.y, 2.0f * GImGui->FontSize + GImGui->Style.ItemSpacing.y) << "two entries";
    Click(ImVec2(600.0f, 600.0f), body); // closes the list

    struct Case {
        int entry;
        uint32_t expected;
    };
    const Case cases[] = {{1, 4}, {0, 2}, {0, 2}};
    for (const Case &c : cases) {
        const uint32_t before = HistoryEntries();
        const bool change = Ribbon()->ribbon_noise_algorithm != c.expected;
        ChooseComboEntry(LeftPart(combo), c.entry, body);
        EXPECT_EQ(Ribbon()->ribbon_noise_algorithm, c.expected) << c.entry;
        EXPECT_EQ(HistoryEntries(), before + (change ? 1u : 0u)) << c.entry;
    }
}

// A ribbon emission type missing from the table shows "Unknown"; choosing "Path" stores it, gives a
// ribbon without a path a Linear one, makes it the edited path and records one entry.
TEST_F(PathRowsTest, RibbonEmissionTypePathAddsALinearPath)
{
    ribbon->path_index = gmr_INVALID;
    gmr_GetEmitterProperties(ribbon)->emission_type = gmr_emission_point;
    ImRect combo;
    const auto body = [&] { Draw(DrawRibbonEmissionTypeRow, ribbon, &combo); };
    Frame(body, true);
    EXPECT_NE(logged.find("Unknown"), std::string::npos) << logged;
    const uint32_t paths = library->paths.current_size;
    const uint32_t before = HistoryEntries();
    ChooseComboEntry(LeftPart(combo), 0, body);
    EXPECT_EQ(gmr_GetEmitterProperties(ribbon)->emission_type, (uint32_t)gmr_emission_path);
    ASSERT_EQ(library->paths.current_size, paths + 1);
    ASSERT_NE(Path(ribbon), nullptr);
    EXPECT_EQ(Path(ribbon)->path_extrusion_type, 1u);
    EXPECT_GE(Path(ribbon)->path_node_count, 4u) << "built";
    EXPECT_EQ(editor->GetEditedPath(), Path(ribbon));
    EXPECT_EQ(HistoryEntries(), before + 1);

    ChooseComboEntry(LeftPart(combo), 0, body);
    EXPECT_EQ(library->paths.current_size, paths + 1) << "already Path: nothing more";
    EXPECT_EQ(HistoryEntries(), before + 1);
}

//-----------------------------------------------------------------------------
// Path rows
//-----------------------------------------------------------------------------

// The morph target is a copy of the path made on the first switch-on; off keeps it, on again
// reuses it.
TEST_F(PathRowsTest, MorphMakesTheSecondPathOnce)
{
    gmr_emitter_path *first = Path(ribbon);
    first->points[2].x = 3.5f;
    gmr_BuildPath(first);
    ribbon->second_path_index = gmr_INVALID;
    ImRect box;
    const auto body = [&] { Draw(DrawPathMorphRow, ribbon, &box); };
    Frame(body);
    const uint32_t paths = library->paths.current_size;
    const uint32_t before = HistoryEntries();
    for (int i = 0; i < 3; ++i) Click(box.GetCenter(), body); // on, off, on
    EXPECT_TRUE(ribbon->ribbon_flags & gmr_ribbon_path_morph);
    EXPECT_EQ(library->paths.current_size, paths + 1);
    const gmr_emitter_path *second = LibraryPath(library, ribbon->second_path_index);
    ASSERT_NE(second, nullptr);
    first = Path(ribbon);
    ASSERT_EQ(second->points.size(), first->points.size());
    EXPECT_EQ(second->points[2].x, 3.5f);
    EXPECT_EQ(second->path_node_count, first->path_node_count) << "built";
    EXPECT_EQ(HistoryEntries(), before + 3);
}

// The reverse flag goes onto the morph target too, one entry with path selector 2; without a
// target the selector is 0.
TEST_F(PathRowsTest, ReverseIsMirroredOntoTheMorphTarget)
{
    ribbon->second_path_index = (uint32_t)editor->ClonePath(ribbon);
    emitter->second_path_index = gmr_INVALID;
    struct Case {
        gmr_effect_descriptor *item;
        bool has_partner;
        uint32_t selector;
    };
    const Case cases[] = {{ribbon, true, 2}, {emitter, false, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.item->name.c_str());
        Select(c.item);
        gmr_emitter_path *path = Path(c.item);
        const float first_x = path->points[0].x;
        ImRect box;
        const auto body = [&] { Draw(DrawReversePathRow, c.item, &box); };
        Frame(body);
        const uint32_t before = HistoryEntries();
        Click(box.GetCenter(), body);
        EXPECT_TRUE(path->path_flags & gmr_path_reverse_direction);
        EXPECT_EQ(path->nodes.x[path->path_node_count - 1], first_x + path->path_handle_x) << "rebuilt reversed";
        if (c.has_partner) {
            const gmr_emitter_path *partner = LibraryPath(library, c.item->second_path_index);
            EXPECT_TRUE(partner->path_flags & gmr_path_reverse_direction);
            EXPECT_EQ(partner->nodes.x[partner->path_node_count - 1], partner->points[0].x + partner->path_handle_x);
        }
        ASSERT_EQ(HistoryEntries(), before + 1);
        EXPECT_EQ(LastEntry().path_selector, c.selector);
    }
}

// Maximum Active Paths stays within 1 to 100, Maximum Paths goes down to 0; each drag is one entry.
TEST_F(PathRowsTest, PathCountsKeepTheirBounds)
{
    struct Case {
        PropertyRowDrawFn draw;
        uint32_t gmr_emitter_path::*field;
        float step;
        uint32_t expected;
    };
    const Case cases[] = {
        {DrawMaximumActivePathsRow, &gmr_emitter_path::maximum_active_paths, -10.0f, 1},
        {DrawMaximumActivePathsRow, &gmr_emitter_path::maximum_active_paths, 10.0f, 100},
        {DrawMaximumPathsRow, &gmr_emitter_path::maximum_path_cycles, -10.0f, 0},
    };
    Select(emitter);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        gmr_emitter_path *path = Path(emitter);
        path->*c.field = 5;
        ImRect drag;
        const auto body = [&] { Draw(c.draw, emitter, &drag); };
        Frame(body);
        const uint32_t before = HistoryEntries();
        Drag(LeftPart(drag, 40.0f), 30, body, {}, c.step);
        EXPECT_EQ(path->*c.field, c.expected);
        EXPECT_EQ(HistoryEntries(), before + 1);
    }
}

// The centre button shows from 4 nodes on and moves the handle by the middle of the built nodes'
// bounds; the offset drag rebuilds while held and records one "path handle" entry.
TEST_F(PathRowsTest, OffsetRowAndCentreButton)
{
    Select(emitter);
    gmr_emitter_path *path = Path(emitter);
    const auto set_points = [&](std::initializer_list<float> xs) {
        path->points.current_size = 0;
        for (float x : xs) path->points.push_back(gmr_vec3{x, 1.0f, 0.0f});
        gmr_BuildPath(path);
    };
    ImRect last;
    PropertyRect rect{};
    const auto body = [&] { rect = Draw(DrawPathOffsetRow, emitter, &last); };

    set_points({2.0f, 3.0f, 6.0f});
    Frame(body);
    const float without_button = rect.max.x;
    set_points({2.0f, 3.0f, 5.0f, 6.0f});
    Frame(body);
    EXPECT_GT(rect.max.x, without_button) << "the button follows the drag from 4 nodes on";
    const float without_button_3 = without_button;

    const uint32_t before = HistoryEntries();
    Click(last.GetCenter(), body);
    EXPECT_FLOAT_EQ(path->path_handle_x, -4.0f);
    EXPECT_FLOAT_EQ(path->path_handle_y, -1.0f);
    EXPECT_FLOAT_EQ(path->nodes.x[0], -2.0f) << "rebuilt";
    ASSERT_EQ(HistoryEntries(), before + 1);
    EXPECT_NE(LastDescription().find("path handle changed to"), std::string::npos) << LastDescription();

    // With 3 nodes the place of the button is empty: a click there changes nothing.
    path->path_handle_x = path->path_handle_y = 0.0f;
    set_points({2.0f, 3.0f, 6.0f});
    Frame(body);
    EXPECT_EQ(rect.max.x, without_button_3);
    Click(last.GetCenter(), body);
    Click(ImVec2(without_button_3 + 12.0f, last.GetCenter().y), body);
    EXPECT_EQ(path->path_handle_x, 0.0f);

    // The drag of the handle's x.
    ImRect drag;
    const auto drag_body = [&] { Draw(DrawPathOffsetRow, emitter, &drag); };
    Frame(drag_body);
    const uint32_t entries = HistoryEntries();
    const float node_before = path->nodes.x[0];
    Drag(ImVec2(rect.min.x + 10.0f, drag.GetCenter().y), 3, drag_body, [&] {
        EXPECT_EQ(path->nodes.x[0], path->points[0].x + path->path_handle_x) << "rebuilt while held";
    });
    EXPECT_NE(path->nodes.x[0], node_before);
    ASSERT_EQ(HistoryEntries(), entries + 1);
}

// Clicking "Linear Extrusion" stores type 1 and names it in the entry.
TEST_F(PathRowsTest, ExtrusionTypeRadios)
{
    Select(emitter);
    Path(emitter)->path_extrusion_type = 0;
    ImRect linear;
    const auto body = [&] { Draw(DrawPathExtrusionTypeRow, emitter, &linear); };
    Frame(body);
    const uint32_t before = HistoryEntries();
    Click(ImVec2(linear.Min.x + 6.0f, linear.GetCenter().y), body);
    EXPECT_EQ(Path(emitter)->path_extrusion_type, 1u);
    ASSERT_EQ(HistoryEntries(), before + 1);
    EXPECT_NE(LastDescription().find("path extrusion type changed to Linear Extrusion."), std::string::npos)
        << LastDescription();
}

//-----------------------------------------------------------------------------
// Ribbon rows
//-----------------------------------------------------------------------------

// Dragging y keeps the normal of unit length and records every changed frame; dragging y at 1
// further up changes nothing and records nothing.
TEST_F(PathRowsTest, FixedAngleNormalRecordsEachChangedFrame)
{
    float *normal = &Ribbon()->ribbon_fixed_angle_normal_x;
    normal[0] = 1.0f;
    normal[1] = normal[2] = 0.0f;
    ImRect drag;
    const auto body = [&] { Draw(DrawRibbonFixedAngleNormalRow, ribbon, &drag); };
    Frame(body);
    // The middle of the three fields, which share the drag's 150 pixels.
    const ImVec2 y_field(drag.Min.x + 75.0f, drag.GetCenter().y);
    uint32_t changed_frames = 0;
    float last_y = normal[1];
    const uint32_t before = HistoryEntries();
    Drag(y_field, 12, body, [&] {
        EXPECT_NEAR(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2], 1.0f, 1e-4f);
        if (normal[1] != last_y) ++changed_frames;
        last_y = normal[1];
        EXPECT_EQ(HistoryEntries(), before + changed_frames) << "one entry per changed frame";
    });
    EXPECT_GT(changed_frames, 1u);
    EXPECT_EQ(normal[0], 0.0f);
    EXPECT_EQ(normal[1], 1.0f);
    EXPECT_EQ(normal[2], 0.0f);
    EXPECT_NE(LastDescription().find("fixed angle normal changed to"), std::string::npos) << LastDescription();

    const uint32_t after = HistoryEntries();
    Drag(y_field, 3, body);
    EXPECT_EQ(HistoryEntries(), after);
}

// The clip offset's bounds are equal: the drag is not pinned to them, only the graph's own range
// holds the value.
TEST_F(PathRowsTest, ClipOffsetDragIsUnbounded)
{
    gmr_graph *graph = ItemTableGraph(*editor, ribbon, gmr_graph_overtime_clip_offset);
    ASSERT_NE(graph, nullptr);
    graph->type = gmr_graph_overtime_clip_offset;
    SetGraph(graph, 0.0f);
    ImRect drag;
    const auto body = [&] { Draw(DrawRibbonClipOffsetRow, ribbon, &drag, gmr_graph_overtime_clip_offset); };
    Frame(body);
    Drag(LeftPart(drag), 2, body);
    EXPECT_GT(gmr_GetGraphFirstValue(graph), 0.05f);
    ASSERT_EQ(changes.size(), 1u) << "one record on release";
    EXPECT_EQ(changes[0].graph_type, (uint32_t)gmr_graph_overtime_clip_offset);
}

// Every recording row writes its value and records its data key once per edit.
TEST_F(PathRowsTest, RecordingRows)
{
    gmr_emitter_path *ribbon_path = Path(ribbon);
    gmr_emitter_path *emitter_path = Path(emitter);
    struct Case {
        PropertyRowDrawFn draw;
        gmr_effect_descriptor *item;
        const char *key;
        bool checkbox;
        std::function<float()> read;
    };
    gmr_effect_descriptor *sprite = emitter;
    const Case cases[] = {
        {DrawRibbonLagTimeRow, ribbon, "ribbon_lag_time", false, [&] { return Ribbon()->ribbon_lag_time; }},
        {DrawRibbonNoiseFrequencyRow, ribbon, "ribbon_noise_frequency", false, [&] { return Ribbon()->ribbon_noise_frequency; }},
        {DrawRibbonNoiseSpeedRow, ribbon, "ribbon_noise_speed", false, [&] { return Ribbon()->ribbon_noise_speed; }},
        {DrawRibbonNoisePhaseRangeRow, ribbon, "ribbon_noise_phase_range", false, [&] { return Ribbon()->ribbon_noise_phase_range; }},
        {DrawRibbonNoiseLockRateRow, ribbon, "ribbon_noise_lock_rate", false, [&] { return Ribbon()->ribbon_noise_lock_rate; }},
        {DrawRibbonNoiseOctavesRow, ribbon, "ribbon_noise_octaves", false, [&] { return (float)Ribbon()->ribbon_noise_octaves; }},
        {DrawPathRotationLifetimeRow, sprite, "path_rotation_lifetime", false, [&] { return emitter_path->path_rotation_lifetime; }},
        {DrawPathRotationStaggerRow, sprite, "path_rotation_stagger", false, [&] { return emitter_path->path_rotation_stagger; }},
        {DrawRibbonLagEnableRow, ribbon, "ribbon_lag", true, [&] { return (float)(ribbon->ribbon_flags & gmr_ribbon_lag); }},
        {DrawRibbonNoiseEnableRow, ribbon, "ribbon_noise", true, [&] { return (float)(ribbon->ribbon_flags & gmr_ribbon_noise); }},
        {DrawRibbonRelativePositionRow, ribbon, "relative_position", true,
         [&] { return (float)(ribbon->state_flags & gmr_state_relative_position); }},
        {DrawPathRotationYawOnlyRow, ribbon, "path_rotation_range_yaw_only", true,
         [&] { return (float)(ribbon_path->path_flags & gmr_path_rotation_range_yaw_only); }},
        {DrawSpawnOnRibbonRow, sprite, "spawn_on_grid", true, [&] { return (float)(emitter->state_flags & gmr_state_spawn_on_grid); }},
    };
    Ribbon()->ribbon_noise_octaves = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        Select(c.item);
        ImRect widget;
        const auto body = [&] { Draw(c.draw, c.item, &widget); };
        Frame(body);
        const float value = c.read();
        const uint32_t before = HistoryEntries();
        if (c.checkbox)
            Click(ImVec2(widget.Min.x + 8.0f, widget.GetCenter().y), body);
        else
            Drag(LeftPart(widget), 4, body, [&] { EXPECT_EQ(HistoryEntries(), before) << "nothing while held"; }, 20.0f);
        EXPECT_NE(c.read(), value);
        ASSERT_EQ(HistoryEntries(), before + 1);
        EXPECT_NE(LastChanges().find(std::string(c.key) + "="), std::string::npos) << LastChanges();
    }
}

// The same row drawn in the search results gives its widgets identifiers of their own.
TEST_F(PathRowsTest, SearchResultsDrawWithOtherIdentifiers)
{
    // Rows whose last widget is a single item (a three-float drag is a group without one).
    const PropertyRowDrawFn rows[] = {DrawRibbonLagTimeRow, DrawReversePathRow,         DrawPathOffsetRow,
                                      DrawRibbonNoiseAlgorithmRow, DrawRibbonSegmentCountRow, DrawRibbonShaderTypeRow};
    for (PropertyRowDrawFn draw : rows) {
        ImGuiID ids[2] = {};
        Frame([&] {
            for (int search = 0; search < 2; ++search) {
                ImRect last;
                Draw(draw, ribbon, &last, property_no_graph, search == 1);
                ids[search] = GImGui->LastItemData.ID;
            }
        });
        EXPECT_NE(ids[0], ids[1]);
    }
}

//-----------------------------------------------------------------------------
// Predicates
//-----------------------------------------------------------------------------

TEST_F(PathRowsTest, Predicates)
{
    gmr_emitter_path *path = Path(emitter);
    gmr_emitter_path other_path = *path; // a copy that only the reserved argument names
    other_path.path_extrusion_type = 1;
    const uint64_t other = (uint64_t)(uintptr_t)&other_path;
    struct Case {
        const char *name;
        std::function<void()> setup;
        PropertyVisibilityFn predicate;
        gmr_effect_descriptor *item;
        uint64_t reserved;
        bool expected;
    };
    gmr_effect_descriptor *none = nullptr;
    auto arc = [&] { path->path_extrusion_type = 0; };
    auto rotation = [&](float range, uint32_t active, uint32_t flags) {
        return [&, range, active, flags] {
            path->path_rotation_range = range;
            path->maximum_active_paths = active;
            Path(ribbon)->path_rotation_range = range;
            Path(ribbon)->maximum_active_paths = active;
            emitter->state_flags = (emitter->state_flags & ~0x1008u) | flags;
            ribbon->state_flags = (ribbon->state_flags & ~0x1008u) | flags;
        };
    };
    auto emission = [&](uint32_t type, bool trajectory) {
        return [&, type, trajectory] {
            gmr_GetEmitterProperties(emitter)->emission_type = type;
            emitter->property_flags = trajectory ? emitter->property_flags | gmr_property_use_path_as_trajectory
                                                 : emitter->property_flags & ~(uint32_t)gmr_property_use_path_as_trajectory;
        };
    };
    auto ribbon_flags = [&](uint32_t flags) { return [&, flags] { ribbon->ribbon_flags = flags; }; };
    const Case cases[] = {
        {"arc path", arc, HasArcExtrudedPath, emitter, 0, true},
        {"arc path, linear asked", arc, HasLinearExtrudedPath, emitter, 0, false},
        {"the reserved path is linear", arc, HasLinearExtrudedPath, emitter, other, true},
        {"a ribbon's path", arc, HasArcExtrudedPath, ribbon, 0, false},
        {"no item", arc, HasArcExtrudedPath, none, 0, false},
        {"rotation range", rotation(0.5f, 1, 0), HasPathRotationRange, emitter, 0, true},
        {"no rotation range", rotation(0.0f, 1, 0), HasPathRotationRange, emitter, 0, false},
        {"no item, the reserved path", rotation(0.0f, 1, 0), HasPathRotationRange, none, other, false},
        {"cycle: one active path", rotation(0.5f, 1, 0), UsesPathRotationCycle, emitter, 0, false},
        {"cycle: particles off the grid", rotation(0.5f, 2, 0), UsesPathRotationCycle, emitter, 0, true},
        {"cycle: grid in order", rotation(0.5f, 2, 0x8), UsesPathRotationCycle, emitter, 0, false},
        {"cycle: random grid", rotation(0.5f, 2, 0x1008), UsesPathRotationCycle, emitter, 0, true},
        {"cycle: ribbon off the grid", rotation(0.5f, 2, 0), UsesPathRotationCycle, ribbon, 0, false},
        {"cycle: ribbon, random grid", rotation(0.5f, 2, 0x1008), UsesPathRotationCycle, ribbon, 0, true},
        {"trajectory on a path", emission(gmr_emission_path, true), IsUsingPathAsTrajectory, emitter, 0, true},
        {"trajectory on a line", emission(gmr_emission_line, true), IsNotUsingPathAsTrajectory, emitter, 0, false},
        {"trajectory flag on an area", emission(gmr_emission_area, true), IsUsingPathAsTrajectory, emitter, 0, false},
        {"no trajectory flag", emission(gmr_emission_path, false), IsNotUsingPathAsTrajectory, emitter, 0, true},
        {"lag", ribbon_flags(gmr_ribbon_lag), IsRibbonLagEnabled, ribbon, 0, true},
        {"noise off", ribbon_flags(gmr_ribbon_lag), IsRibbonNoiseEnabled, ribbon, 0, false},
        {"noise", ribbon_flags(gmr_ribbon_noise), IsRibbonNoiseEnabled, ribbon, 0, true},
        {"morph", ribbon_flags(gmr_ribbon_path_morph), IsRibbonPathMorphEnabled, ribbon, 0, true},
        {"ribbon flags of a particle emitter", ribbon_flags(0), IsRibbonLagEnabled, emitter, 0, false},
        {"ribbon predicate, no item", ribbon_flags(gmr_ribbon_lag), IsRibbonLagEnabled, none, 0, false},
    };
    for (const Case &c : cases) {
        c.setup();
        EXPECT_EQ(c.predicate(editor.get(), effect, c.item, c.reserved), c.expected) << c.name;
    }

    // The ribbon's selection and its relative positions.
    Select(ribbon);
    ribbon->state_flags |= gmr_state_relative_position;
    EXPECT_TRUE(IsRibbonSelected(editor.get(), effect, ribbon, 0));
    EXPECT_TRUE(IsRelativeRibbon(editor.get(), effect, ribbon, 0));
    ribbon->state_flags &= ~(uint32_t)gmr_state_relative_position;
    EXPECT_FALSE(IsRelativeRibbon(editor.get(), effect, ribbon, 0));
    Select(emitter);
    EXPECT_FALSE(IsRibbonSelected(editor.get(), effect, emitter, 0));
    EXPECT_FALSE(IsRelativeRibbon(editor.get(), effect, ribbon, 0)) << "the ribbon is not selected";
}

//-----------------------------------------------------------------------------
// Colour-node rebake
//-----------------------------------------------------------------------------

// The ramp texture and the emitter records are rebuilt for either kind; only a ribbon asks for
// its GPU graphs to go up again.
TEST_F(PathRowsTest, ColorNodeEditRebakesTheRamp)
{
    static int rebakes, uploads;
    test_seams.rebuild_color_ramp_texture = [](Editor &) { ++rebakes; };
    test_seams.upload_emitter_gpu_properties = [](Editor &) { ++uploads; };
    struct Case {
        gmr_effect_descriptor *item;
        uint8_t gpu_flags;
    };
    const Case cases[] = {{emitter, 0}, {ribbon, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.item->name.c_str());
        rebakes = uploads = 0;
        editor->gpu_graph_upload_flags[0] = editor->gpu_graph_upload_flags[1] = 0;
        gmr_graph *graph = EmitterGraph(c.item, gmr_graph_overtime_red);
        ASSERT_NE(graph, nullptr);
        graph->type = gmr_graph_overtime_red;
        SetGraph(graph, 0.5f);
        editor->AfterColorNodeEdit(c.item, graph);
        EXPECT_EQ(rebakes, 1);
        EXPECT_EQ(uploads, 1);
        EXPECT_EQ(editor->gpu_graph_upload_flags[0], c.gpu_flags);
        EXPECT_EQ(editor->gpu_graph_upload_flags[1], c.gpu_flags);
    }
    rebakes = 0;
    editor->AfterColorNodeEdit(emitter, nullptr);
    StaleItem stale;
    editor->AfterColorNodeEdit(stale.get(), EmitterGraph(emitter, gmr_graph_overtime_red));
    EXPECT_EQ(rebakes, 0) << "nothing for a missing graph or a stale item";
}

} // namespace

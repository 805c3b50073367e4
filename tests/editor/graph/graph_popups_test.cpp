// The graph canvas's popups: the preset shapes with their height and length rules, the node menu
// drawn headless over a stand-in for the plot (its items, how long it stays open, typed positions
// in degrees, adding a node where it opened), MoveMenuNode losing its node, and the oscillator
// popup.

#include <cmath>
#include <string>

#include "editor/shell/init.h"
#include "graph_popups_fixture.h"

namespace {

using namespace graph_popups;

//-----------------------------------------------------------------------------
// Preset shapes
//-----------------------------------------------------------------------------

TEST_F(GraphPopupsTest, ShapeHeightFollowsThePresetsLargestValue)
{
    const struct {
        float largest, height;
    } cases[] = {
        {20, 1},       {1, 1},        {-5, 1},    {100000, 1000}, {1080, kTurn}, {2000, kTurn}, {4320, kTurn},
        {360, kTurn},  {180, 180},    {4000, 0.25f}, {10000, 2.5f}, {2500, 2.5f}, {200, 30}, {5000, 250},
        {1000000, 1},  {255, 1},
    };
    for (const auto &c : cases) EXPECT_FLOAT_EQ(GraphShapeHeight(c.largest), c.height) << c.largest;
}

// Every shape on a graph timed in milliseconds (length 5000 without a looping selection, height
// 1): its node count, ends and middle, then the handles clamped as the canvas shows them.
TEST_F(GraphPopupsTest, EveryShapeGivesItsNodesWithClampedHandles)
{
    editor->selected_emitter = nullptr;
    effect->loop_length = 0.0f;
    gmr_graph graph;
    gmr_InitGraph(&graph, 8);
    graph.type = gmr_graph_base_width;
    graph.preset = 0; // 0 to 20000 ms, values 0 to 20
    graph.flags = gmr_graph_multi_node;
    const struct {
        uint32_t shape;
        uint32_t count;
        float first, middle, last; // values; the middle node lies at 2500 on three-node shapes
        uint32_t curves;           // bit i: node i is a curve with manual handles
    } cases[] = {
        {11, 2, 0, 0, 1, 0},     {12, 2, 1, 0, 0, 0},     {2, 2, 0, 0, 1, 2},      {1, 2, 1, 0, 0, 2},
        {4, 2, 1, 0, 0, 2},      {3, 2, 0, 0, 1, 2},      {5, 3, 0, 1, 0, 2},      {6, 3, 1, 0, 1, 2},
        {7, 3, 0, 1, 0, 7},      {8, 3, 1, 0, 1, 7},      {9, 3, 0, 0.5f, 1, 2},   {10, 3, 1, 0.5f, 0, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.shape);
        editor->ApplyGraphPreset(&graph, c.shape);
        ASSERT_EQ(graph.nodes.current_size, c.count);
        const gmr_graph_node &first = graph.nodes[0], &last = graph.nodes[c.count - 1];
        EXPECT_EQ(first.frame, 0.0f);
        EXPECT_EQ(first.value, c.first);
        EXPECT_EQ(last.frame, 5000.0f);
        EXPECT_EQ(last.value, c.last);
        if (c.count == 3) {
            EXPECT_EQ(graph.nodes[1].frame, 2500.0f);
            EXPECT_EQ(graph.nodes[1].value, c.middle);
        }
        for (uint32_t i = 0; i < c.count; ++i) {
            const gmr_graph_node &node = graph.nodes[i];
            EXPECT_EQ(node.index, i);
            const bool curve = (c.curves >> i) & 1;
            EXPECT_EQ((node.flags & gmr_node_curve) != 0, curve) << i;
            EXPECT_EQ((node.flags & gmr_node_manual_handles) != 0, curve) << i;
            // Handle frames a third of the way to each neighbour, whatever the shape gave.
            if (i > 0) {
                const float previous = graph.nodes[i - 1].frame;
                EXPECT_NEAR(node.left_handle_frame, previous + (node.frame - previous) * 2.0f / 3.0f, 1e-3f) << i;
            }
            if (i + 1 < c.count) {
                EXPECT_NEAR(node.right_handle_frame, node.frame + (graph.nodes[i + 1].frame - node.frame) / 3.0f, 1e-3f)
                    << i;
            }
            EXPECT_GE(node.left_handle_value, 0.0f);
            EXPECT_LE(node.right_handle_value, 20.0f);
        }
    }
    // The handle values of the shapes stay: the S curve's middle node is flat at half height, the
    // expo's last node keeps its right handle where the shape put it.
    editor->ApplyGraphPreset(&graph, 9);
    EXPECT_EQ(graph.nodes[1].left_handle_value, 0.5f);
    EXPECT_EQ(graph.nodes[1].right_handle_value, 0.5f);
    editor->ApplyGraphPreset(&graph, 3);
    EXPECT_EQ(graph.nodes[1].left_handle_value, 0.0f);
    EXPECT_EQ(graph.nodes[1].right_handle_frame, 5000.0f);
    EXPECT_EQ(graph.nodes[1].right_handle_value, 1.0f);
    const uint32_t before = graph.nodes.current_size;
    for (uint32_t shape : {0u, 13u}) {
        editor->ApplyGraphPreset(&graph, shape);
        EXPECT_EQ(graph.nodes.current_size, before) << "shape " << shape << " is no shape";
    }
    gmr_FreeGraphNodes(&graph);
}

// The length: 5000 ms, or the selected item's loop length; over-life graphs always span 0 to 1.
// The height of an angle preset is one turn.
TEST_F(GraphPopupsTest, ShapeLengthTakesTheSelectedLoopAndHeightTheAngleTurn)
{
    gmr_graph graph;
    gmr_InitGraph(&graph, 8);
    graph.type = gmr_graph_base_width;
    graph.flags = gmr_graph_multi_node;
    const struct {
        uint32_t preset;
        float emitter_loop, effect_loop;
        bool emitter_selected;
        float length, height;
    } cases[] = {
        {0, 0, 0, true, 5000, 1},   {0, 3000, 0, true, 3000, 1},   {0, 0, 8000, false, 8000, 1},
        {0, 0, 8000, true, 5000, 1}, {35, 3000, 0, true, 1, 1},     {3, 3000, 0, true, 3000, kTurn},
        {8, 0, 0, true, 5000, 1000}, {17, 3000, 3000, true, 1, 30},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.preset);
        graph.preset = c.preset;
        emitter->loop_length = c.emitter_loop;
        effect->loop_length = c.effect_loop;
        editor->selected_emitter = c.emitter_selected ? emitter : nullptr;
        editor->ApplyGraphPreset(&graph, 11);
        ASSERT_EQ(graph.nodes.current_size, 2u);
        EXPECT_EQ(graph.nodes[1].frame, c.length);
        EXPECT_FLOAT_EQ(graph.nodes[1].value, c.height);
    }
    gmr_FreeGraphNodes(&graph);
}

// The list records the shape's own kind and leaves the shape in the owner's graph.
TEST_F(GraphPopupsTest, ChoosingAShapeFromTheListRecordsItsKind)
{
    emitter->loop_length = 0.0f;
    GraphEditorSlot *slot = Open(gmr_graph_base_width);
    ASSERT_NE(slot, nullptr);
    Shown(0); // values 0 to 20: the shape's height is 1
    bool open = true;
    body = [&] {
        if (open) ImGui::OpenPopup(kGraphPresetListId);
        open = false;
        editor->DrawGraphPresetList(slot);
    };
    mouse = ImVec2(100, 100);
    Frame();
    ASSERT_TRUE(ClickItem("Expo Descend##graph_presets"));
    gmr_graph *graph = Shown();
    ASSERT_EQ(graph->nodes.current_size, 2u);
    EXPECT_EQ(graph->nodes[0].value, 1.0f);
    EXPECT_EQ(graph->nodes[1].value, 0.0f);
    EXPECT_NE(LastHistoryText().find("preset graph exponential descending was applied"), std::string::npos)
        << LastHistoryText();
    EXPECT_TRUE(PopupOpen()) << "the list stays open after a choice";
}

//-----------------------------------------------------------------------------
// Node menu
//-----------------------------------------------------------------------------

TEST_F(GraphPopupsTest, MenuOffersItemsByNodeGraphAndLoopLine)
{
    struct Graph {
        uint32_t type;
        bool multi_node;
    };
    const struct {
        Graph graph;
        int node; // the menu's node index, -1 none
        bool hovered, owner, loop_line;
        NodeMenuOffers want; // node items, delete, delete enabled, match, add, loop items, scale
    } cases[] = {
        {{gmr_graph_base_life, true}, -1, false, true, false, {false, false, false, false, true, false, false}},
        {{gmr_graph_base_life, true}, -1, true, true, false, {false, false, false, false, false, false, false}},
        {{gmr_graph_base_life, true}, 0, false, true, false, {true, true, false, false, false, false, false}},
        {{gmr_graph_base_life, true}, 1, false, true, false, {true, true, true, false, false, false, false}},
        {{gmr_graph_base_life, true}, 2, false, true, true, {true, true, true, true, false, true, true}},
        {{gmr_graph_base_life, true}, -1, false, false, true, {false, false, false, false, true, false, false}},
        {{gmr_graph_overtime_width, false}, 1, false, true, false, {true, false, false, true, false, false, false}},
        {{gmr_graph_overtime_width, false}, -1, false, true, false, {false, false, false, false, false, false, false}},
        {{gmr_graph_overtime_blendfactor, true}, 2, false, true, false, {true, true, true, true, false, false, false}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << c.graph.type << ", node " << c.node);
        gmr_graph graph;
        gmr_InitGraph(&graph, 8);
        graph.type = c.graph.type;
        graph.preset = 25;
        graph.flags = c.graph.multi_node ? gmr_graph_multi_node : 0;
        const uint32_t count = c.graph.multi_node ? 3 : 2;
        for (uint32_t i = 0; i < count; ++i) gmr_AddGraphNodeValues(&graph, i * 0.4f, 0.5f, 0, 0, 0, 0, 0);
        GraphEditorSlot slot{};
        slot.menu_node = c.node >= 0 ? &graph.nodes[c.node] : nullptr;
        slot.hovered_node = c.hovered ? &graph.nodes[0] : nullptr;
        slot.owner = c.owner ? emitter : nullptr;
        slot.loop_line_active = c.loop_line;
        const NodeMenuOffers got = GetNodeMenuOffers(slot, &graph);
        EXPECT_EQ(got.node_items, c.want.node_items);
        EXPECT_EQ(got.delete_node, c.want.delete_node);
        EXPECT_EQ(got.delete_enabled, c.want.delete_enabled);
        EXPECT_EQ(got.match_start, c.want.match_start);
        EXPECT_EQ(got.add_node, c.want.add_node);
        EXPECT_EQ(got.loop_items, c.want.loop_items);
        EXPECT_EQ(got.scale_nodes, c.want.scale_nodes);
        gmr_FreeGraphNodes(&graph);
    }
}

// The menu drawn: over the first node "Delete Node" is there but disabled; over the second it
// deletes that node and records it.
TEST_F(GraphPopupsTest, DeleteNodeIsDisabledOnTheFirstNodeAndDeletesOthers)
{
    Open(gmr_graph_base_life);
    gmr_graph *graph = Shown(8);
    SetNodes(graph, {{0, 1000}, {2000, 500}, {4000, 800}});
    GraphEditorSlot *slot = editor->current_graph;
    const uint32_t first = graph->nodes[0].id, second = graph->nodes[1].id;

    slot->selected_node = (int32_t)first;
    OpenMenu(ImVec2(100, 100), 0, 1000);
    ASSERT_TRUE(PopupOpen());
    ImVec2 at;
    bool disabled = false;
    EXPECT_TRUE(Enabled("Value Axis"));
    EXPECT_TRUE(FindItem("Delete Node", &at, &disabled));
    EXPECT_TRUE(disabled) << "the first node stays";
    EXPECT_TRUE(FindItem("Add Node", &at, &disabled));
    EXPECT_TRUE(disabled) << "over a node";
    EXPECT_TRUE(FindItem("Match to Start Node##match_end_start_nodes", &at, &disabled));
    EXPECT_TRUE(disabled) << "only on the last node";
    EXPECT_FALSE(FindItem("Scale nodes to Loop Length", &at)) << "opened away from the loop line";

    ClickAway();
    ASSERT_FALSE(PopupOpen());
    slot->selected_node = (int32_t)second;
    OpenMenu(ImVec2(100, 100), 2000, 500);
    ASSERT_TRUE(ClickItem("Delete Node"));
    ASSERT_EQ(graph->nodes.current_size, 2u);
    EXPECT_EQ(graph->nodes[1].frame, 4000.0f);
    EXPECT_NE(LastHistoryText().find("node on Base Life graph was deleted."), std::string::npos) << LastHistoryText();
    EXPECT_FALSE(PopupOpen());
}

TEST_F(GraphPopupsTest, MenuStaysOpenForASecondAndClosesOnceTheMouseEnteredAndLeft)
{
    Open(gmr_graph_base_life);
    OpenMenu(ImVec2(100, 100), 10, 10);
    ASSERT_TRUE(PopupOpen());
    EXPECT_EQ(editor->node_menu_open, 1);

    // Never entered: open however long it waits.
    mouse = ImVec2(850, 650);
    for (int64_t step : {500, 600, 5000}) {
        now += step;
        Frame();
        EXPECT_TRUE(PopupOpen()) << "after " << step;
    }
    ClickAway();
    EXPECT_FALSE(PopupOpen());
    EXPECT_EQ(editor->node_menu_open, 0) << "reset once closed";

    // Entered and left within the first second: open until the second has passed.
    OpenMenu(ImVec2(100, 100), 10, 10);
    const ImVec2 inside(Popup()->Pos.x + 10.0f, Popup()->Pos.y + 10.0f);
    mouse = inside;
    now += 200;
    Frame();
    EXPECT_EQ(editor->node_menu_hovered, 1);
    mouse = ImVec2(850, 650);
    now += 300;
    Frame();
    EXPECT_TRUE(PopupOpen());
    now += 501;
    Frame();
    Frame();
    EXPECT_FALSE(PopupOpen());
    EXPECT_EQ(editor->node_menu_open, 0);
}

// "Add Node" puts the node where the menu opened, clamped into the preset, selects it, records it
// and hands the opening position back to the canvas.
TEST_F(GraphPopupsTest, AddNodeInsertsWhereTheMenuOpened)
{
    GraphEditorSlot *slot = Open(gmr_graph_base_life);
    gmr_graph *graph = Shown(8); // 0 to 20000 ms, 0 to 100000
    SetNodes(graph, {{0, 1000}, {4000, 1000}});
    const struct {
        double frame, value;
        float want_frame, want_value;
    } cases[] = {{2500, 300, 2500, 300}, {30000, -5, 20000, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.frame);
        slot->selected_node = -1;
        OpenMenu(ImVec2(100, 100), c.frame, c.value);
        ASSERT_TRUE(ClickItem("Add Node"));
        EXPECT_EQ(position[0], c.frame);
        EXPECT_EQ(position[1], c.value);
        gmr_graph_node *added = gmr_FindGraphNode(graph, {c.want_frame, c.want_value});
        ASSERT_NE(added, nullptr);
        EXPECT_EQ(slot->selected_node, (int32_t)added->id);
        EXPECT_NE(LastHistoryText().find("Added node to Base Life graph"), std::string::npos) << LastHistoryText();
        for (uint32_t i = 1; i < graph->nodes.current_size; ++i) EXPECT_LT(graph->nodes[i - 1].frame, graph->nodes[i].frame);
    }
    EXPECT_EQ(graph->nodes.current_size, 4u);
}

// An angle slot shows and takes degrees; a typed value beyond the preset's range is held to it.
TEST_F(GraphPopupsTest, AngleSlotsTypeDegreesHeldToThePresetRange)
{
    GraphEditorSlot *slot = Open(gmr_graph_property_emission_range);
    gmr_graph *graph = Shown(5); // 0 to 360 degrees
    slot->is_angle = 1;
    SetNodes(graph, {{0, kTurn / 4.0f}, {3000, 0.5f}});
    slot->selected_node = (int32_t)graph->nodes[1].id;
    OpenMenu(ImVec2(100, 100), 3000, 0.5);
    EXPECT_NEAR(slot->menu_value, 0.5f * 180.0f / 3.14159265f, 1e-3f);
    EXPECT_EQ(slot->menu_frame, 3000.0f);

    const struct {
        const char *text;
        float radians;
    } cases[] = {{"400", kTurn}, {"90", kTurn / 4.0f}, {"-20", 0.0f}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        ImVec2 at;
        ASSERT_TRUE(FindItem("Value Axis", &at));
        Click(at);
        typed = c.text;
        Frame();
        enter = true;
        Frame();
        enter = false;
        Frame();
        ASSERT_EQ(graph->nodes.current_size, 2u);
        EXPECT_NEAR(graph->nodes[1].value, c.radians, 1e-5f);
        EXPECT_EQ(graph->nodes[1].frame, 3000.0f);
        EXPECT_EQ(slot->menu_node, &graph->nodes[1]);
    }
    EXPECT_NE(LastHistoryText().find("Emission Range graph node changed to 3000 ms, 0."), std::string::npos)
        << LastHistoryText();
}

// A typed time that passes a neighbour re-sorts the nodes: the menu follows its node, not the
// record it was in.
TEST_F(GraphPopupsTest, TypedTimePastANeighbourFollowsTheNode)
{
    GraphEditorSlot *slot = Open(gmr_graph_base_life);
    gmr_graph *graph = Shown(8);
    SetNodes(graph, {{0, 100}, {1000, 200}, {2000, 300}});
    const uint32_t id = graph->nodes[1].id;
    slot->selected_node = (int32_t)id;
    OpenMenu(ImVec2(100, 100), 1000, 200);
    ImVec2 at;
    ASSERT_TRUE(FindItem("Time Axis", &at));
    Click(at);
    typed = "3000";
    Frame();
    enter = true;
    Frame();
    enter = false;
    Frame();
    ASSERT_EQ(graph->nodes.current_size, 3u);
    EXPECT_EQ(graph->nodes[2].id, id);
    EXPECT_EQ(graph->nodes[2].frame, 3000.0f);
    EXPECT_EQ(graph->nodes[2].value, 200.0f);
    EXPECT_EQ(slot->menu_node, &graph->nodes[2]);
    EXPECT_NE(LastHistoryText().find("Base Life graph node changed to 3000 ms, 200."), std::string::npos) << LastHistoryText();
}

TEST_F(GraphPopupsTest, MoveMenuNodeFollowsTheNodeOrSaysItIsLost)
{
    GraphEditorSlot *slot = Open(gmr_graph_base_life);
    gmr_graph *graph = Shown(8);
    SetNodes(graph, {{0, 100}, {5000, 100}});

    slot->hovered_node = gmr_InsertGraphNode(graph, 6000, 50);
    const uint32_t id = slot->hovered_node->id;
    editor->MoveMenuNode({2500, 60}, slot);
    ASSERT_NE(slot->hovered_node, nullptr);
    EXPECT_EQ(slot->hovered_node->id, id);
    EXPECT_EQ(slot->hovered_node, &graph->nodes[1]);

    // A value no node can equal: the re-sorted node is not found again.
    slot->hovered_node = &graph->nodes[1];
    ::testing::internal::CaptureStdout();
    editor->MoveMenuNode({8000, std::nan("")}, slot);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), std::string(kNodeNotFoundMessage) + "\n");
    EXPECT_EQ(slot->hovered_node, nullptr);
}

// "Curve" on a middle node: flat manual handles a third of the way to each neighbour; off again,
// automatic handles.
TEST_F(GraphPopupsTest, CurveToggleGivesFlatManualHandlesAndBack)
{
    GraphEditorSlot *slot = Open(gmr_graph_base_life);
    gmr_graph *graph = Shown(8);
    SetNodes(graph, {{0, 100}, {900, 400}, {3000, 100}});
    slot->selected_node = (int32_t)graph->nodes[1].id;
    OpenMenu(ImVec2(100, 100), 900, 400);
    ASSERT_TRUE(ClickItem("Curve"));
    const gmr_graph_node &node = graph->nodes[1];
    EXPECT_EQ(node.flags & (gmr_node_curve | gmr_node_manual_handles), (uint32_t)(gmr_node_curve | gmr_node_manual_handles));
    EXPECT_NEAR(node.left_handle_frame, 600.0f, 1e-3f);
    EXPECT_NEAR(node.right_handle_frame, 1600.0f, 1e-3f);
    EXPECT_EQ(node.left_handle_value, 400.0f);
    EXPECT_EQ(node.right_handle_value, 400.0f);
    EXPECT_NE(LastHistoryText().find("curve was toggled on"), std::string::npos) << LastHistoryText();

    ASSERT_TRUE(ClickItem("Curve"));
    EXPECT_EQ(node.flags & (gmr_node_curve | gmr_node_manual_handles), 0u);
    EXPECT_NEAR(node.left_handle_value, 300.0f, 1e-3f) << "a third of the way to the first node";
    EXPECT_NEAR(node.right_handle_value, 300.0f, 1e-3f);
    EXPECT_NE(LastHistoryText().find("curve was toggled off"), std::string::npos) << LastHistoryText();
}

// Opened on the loop line, the menu scales the graph's frames so its last node meets the owner's
// loop length.
TEST_F(GraphPopupsTest, ScaleNodesToLoopLengthStretchesFramesAndHandles)
{
    GraphEditorSlot *slot = Open(gmr_graph_base_life);
    gmr_graph *graph = Shown(8);
    SetNodes(graph, {{0, 100}, {1000, 200}, {2000, 300}});
    emitter->loop_length = 3000.0f;
    slot->loop_line_active = 1;
    slot->selected_node = -1;
    OpenMenu(ImVec2(100, 100), 2000, 50);
    ASSERT_TRUE(ClickItem("Scale nodes to Loop Length"));
    ASSERT_EQ(graph->nodes.current_size, 3u);
    EXPECT_EQ(graph->nodes[1].frame, 1500.0f);
    EXPECT_EQ(graph->nodes[2].frame, 3000.0f);
    EXPECT_NEAR(graph->nodes[1].left_handle_frame, 1000.0f, 1e-2f);
    EXPECT_NEAR(graph->nodes[1].right_handle_frame, 2000.0f, 1e-2f);
    EXPECT_NE(LastHistoryText().find("node frames were scaled to loop length"), std::string::npos) << LastHistoryText();
}

//-----------------------------------------------------------------------------
// Oscillator popup
//-----------------------------------------------------------------------------

TEST_F(GraphPopupsTest, OscillatorPopupWritesTheBlockCachesItAndRecords)
{
    GraphEditorSlot *slot = Open(gmr_graph_base_life);
    ASSERT_NE(slot, nullptr);
    gmr_graph *graph = Shown();
    graph->flags &= ~(uint32_t)gmr_graph_enable_oscillator;
    bool open = true;
    body = [&] {
        if (open) ImGui::OpenPopup(kOscillatorPopupId);
        open = false;
        editor->DrawOscillatorPopup();
    };
    mouse = ImVec2(100, 100);
    Frame();
    ASSERT_TRUE(ClickItem("Enable Oscillator"));
    EXPECT_TRUE(graph->flags & gmr_graph_enable_oscillator);
    EXPECT_NE(LastHistoryText().find("Enable Oscillator toggled on"), std::string::npos) << LastHistoryText();

    graph->oscillator_frequency = 3.0f;
    graph->oscillator_amplitude = 0.25f;
    graph->oscillator_offset_x = 0.1f;
    graph->oscillator_offset_y = 2.0f;
    Frame();
    EXPECT_EQ(graph->cache[gmr_cache_oscillator_frequency][0], 3.0f);
    EXPECT_EQ(graph->cache[gmr_cache_oscillator_amplitude][3], 0.25f);
    EXPECT_EQ(graph->cache[gmr_cache_oscillator_offset_x][1], 0.1f);
    EXPECT_EQ(graph->cache[gmr_cache_oscillator_offset_y][2], 2.0f);
    EXPECT_EQ(editor->oscillator_preview_x[25], 0.25f);
    EXPECT_NEAR(editor->oscillator_preview_y[25], std::sin((0.25 + 0.1) * 3.0 * 6.28318) * 0.25 + 2.5, 1e-5);
}

//-----------------------------------------------------------------------------
// Easing tooltip
//-----------------------------------------------------------------------------

// The curve is drawn for an easing that has one; the moving point always; its clock wraps at a
// second.
TEST_F(GraphPopupsTest, EasingTooltipDrawsTheCurveItHasAndAWrappingPoint)
{
    BuildEasingCurves(*editor);
    editor->ms_per_update = 400.0f;
    editor->easing_tooltip_timer = 0.0f;
    const ImU32 curve_colour = ImGui::ColorConvertFloat4ToU32(ImVec4(1, 1, 1, 0.5f));
    const ImU32 point_colour = IM_COL32_WHITE;
    const struct {
        uint32_t easing;
        bool curve;
    } cases[] = {{gmr_easing_smooth_step, true}, {gmr_easing_constant, true}, {99, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.easing);
        body = [&] {
            ImGui::BeginTooltip();
            editor->DrawEasingTooltip(c.easing);
            ImGui::EndTooltip();
        };
        Frame();
        ImGuiWindow *tooltip = ImGui::FindWindowByName("##Tooltip_00");
        ASSERT_NE(tooltip, nullptr);
        bool curve = false, point = false;
        for (const ImDrawVert &v : tooltip->DrawList->VtxBuffer) {
            curve |= v.col == curve_colour;
            point |= v.col == point_colour;
        }
        EXPECT_EQ(curve, c.curve);
        EXPECT_TRUE(point);
    }
    EXPECT_EQ(editor->easing_tooltip_timer, 200.0f) << "three steps of 400 ms, less one second";
}

} // namespace

// The graph canvas headless: an emitter's graphs opened in the graph editor and drawn in a fixed
// window, the mouse driven through Dear ImGui's input state frame by frame. Node and handle drags
// and their history entries, the loop-length line with and without Ctrl, the clipboard's
// compatibility and the dimmed paste, legacy easing types, snapping, the first fit, and a slot
// that names no graph.

#include <gtest/gtest.h>

#include <imgui.h>

#include <cmath>
#include <string>

#include "editor/graph/graph_canvas.h"
#include "editor/ui/imgui_adapter.h"
#include "editor/shell/init.h"
#include "editor/ui/item_registry.h"
#include "editor/ui/plot_canvas.h"
#include "selection_fixture.h"

namespace {

namespace plot = gmr_editor::plot;
using gmr_editor::GraphEditorSlot;

// Gives each test an open graph canvas that it can drive with pixel positions. A test opens a
// graph, sets its nodes and draws frames. It then turns graph positions into pixels through
// `view`, feeds those to Drag, Click or Mouse, and compares the graph and the effect's history
// afterwards. Input helpers only write Dear ImGui's input state, so nothing reacts until the next
// Frame. The plot geometry is refreshed by every Frame, so pixel positions have to be computed
// after drawing and not before.
class GraphCanvasTest : public SelectionTest
{
protected:
    plot::Context *plots = nullptr;
    // Geometry of the plot drawn last. It holds nothing useful until the first Frame, which is why
    // the tests draw two frames before they call ToPixels.
    plot::PlotGeometry view{};

    void SetUp() override
    {
        // The base goes first, since the editor, effect and emitter used below come from it.
        SelectionTest::SetUp();
        // Every graph carries its type, as a loaded library's graphs do.
        for (gmr_effect_descriptor *item : {effect, emitter}) {
            // An effect holds its graphs in the global set and the emitter in the emitter set, and
            // the same type maps to a different slot in each.
            const uint32_t kind = item->type == gmr_descriptor_effect ? gmr_graph_set_global : gmr_graph_set_emitter;
            // Stops before the transform graphs. Types that the item's kind has no graph for give
            // null and are skipped.
            for (uint32_t type = 0; type < gmr_graph_transform_roll; ++type)
                if (gmr_graph *graph = gmr_GetAttributeGraph(item, gmr__graph_slot(type, kind))) graph->type = type;
        }
        editor->BuildGraphIndexTables();
        editor->BuildGraphLabels(&editor->graph_slots);
        gmr_editor::FillNameTables(*editor);
        gmr_editor::BuildEasingCurves(*editor);
        plots = plot::CreateContext();
        // Center finds widgets by label through this registry, so it has to be on before the first
        // frame is drawn.
        gmr_editor::EnableItemRegistry(true);
        editor->selected_effect = effect;
        editor->selected_emitter = emitter;
        // OpenGraph acts on the tree selection, so without this line Open would have no item to
        // open a graph for.
        editor->tree_selection = emitter;
        editor->RecordInitialRevision(effect);
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse: the registry and the plot context go before the base takes down
        // what they were set up on.
        gmr_editor::EnableItemRegistry(false);
        plot::DestroyContext(plots);
        SelectionTest::TearDown();
    }

    // Opens a graph of the emitter's own property set and returns it, or null when the slot
    // resolves to nothing. Global graphs belong to the effect and are not looked up through this
    // set.
    gmr_graph *Open(uint32_t type)
    {
        editor->OpenGraph(type, emitter->property_graph_set, 0, 0, 0);
        return Shown();
    }
    // Resolves the highlighted record again on each call, so the result follows whatever slot is
    // open at that moment.
    gmr_graph *Shown()
    {
        GraphEditorSlot *slot = editor->current_graph;
        return slot ? gmr_GetGraphById(library, &slot->graphs[slot->highlighted]) : nullptr;
    }
    // A multi-node millisecond graph with nodes at the given (frame, value) pairs.
    static void SetMultiNodes(gmr_graph *graph, std::initializer_list<gmr_graph_point> points, uint32_t preset = 0)
    {
        // The reset leaves the graph without nodes, so the node count afterwards equals the number
        // of points passed in.
        gmr_ResetGraphNodes(graph, 0.0f, preset, 0);
        // Frame and value are passed again for the last two pairs: the point {500, 7} becomes 500,
        // 7, 0, 500, 7, 500, 7.
        for (const gmr_graph_point &p : points) gmr_AddGraphNodeValues(graph, p.frame, p.value, 0, p.frame, p.value, p.frame, p.value);
        gmr_CompileOvertimeGraph(graph);
        graph->flags |= gmr_graph_multi_node;
        // After this the ids count from 0 in the order of the points, which the tests rely on when
        // they ask for node 1 as the second point.
        gmr_ReindexGraphNodes(graph);
    }

    // One interface frame: the canvas in a fixed window, with the mouse where the test put it.
    void Frame()
    {
        // NewFrame picks up the mouse and key state written before it, so input has to be set
        // before Frame is called.
        ImGui::NewFrame();
        // Position and size are forced on each frame, so a pixel position worked out from one
        // frame still points at the same spot in the next.
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(900, 500));
        // NoMove keeps a drag on the canvas from moving the window itself, and NoSavedSettings
        // keeps its layout out of the settings file.
        ImGui::Begin("canvas", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
        EXPECT_TRUE(editor->DrawGraphCanvas());
        ImGui::End();
        ImGui::Render();
        view = plot::GetLastPlotGeometry();
    }
    void Frames(int count)
    {
        for (int i = 0; i < count; ++i) Frame();
    }
    // Only stores the state of the pointer and the left button; the canvas sees it at the next
    // Frame.
    static void Mouse(ImVec2 at, bool down)
    {
        ImGui::GetIO().MousePos = at;
        ImGui::GetIO().MouseDown[0] = down;
    }
    // Dear ImGui keeps the key's own state and the Ctrl modifier in separate fields, so both are
    // set together.
    static void Ctrl(bool down)
    {
        ImGui::GetIO().KeysDown[gmr_editor::Key_LeftCtrl] = down;
        ImGui::GetIO().KeyCtrl = down;
    }
    // Presses at `from`, moves through `path` (pixel offsets from `from`) one frame each, releases.
    void Drag(ImVec2 from, std::initializer_list<ImVec2> path)
    {
        // The pointer rests over the target for two frames before the press, so that hovering is
        // settled when the button goes down.
        Mouse(from, false);
        Frames(2);
        Mouse(from, true);
        Frame();
        for (const ImVec2 &step : path) {
            // Offsets count from the press and not from the previous step, so a path ending in {0,
            // 0} returns to where it began.
            Mouse(ImVec2(from.x + step.x, from.y + step.y), true);
            Frame();
        }
        // The position is left alone, so the release happens at the last point of the path. The
        // frames that follow process it and refresh `view`.
        ImGui::GetIO().MouseDown[0] = false;
        Frames(2);
    }
    // The label must have been drawn while the registry was on. A missing label fails the test but
    // does not stop it.
    ImVec2 Center(const char *label)
    {
        ImVec2 min, max;
        EXPECT_TRUE(gmr_editor::FindItemRect(label, &min, &max)) << label;
        return ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f);
    }
    // Press and release fall in different frames at the same point, as a Dear ImGui button needs
    // to report a click.
    void Click(const char *label)
    {
        const ImVec2 at = Center(label);
        Mouse(at, false);
        Frames(2);
        Mouse(at, true);
        Frame();
        Mouse(at, false);
        Frames(2);
    }
    // Counts the effect's entries, since edits to its emitter's graphs are recorded in the
    // effect's history.
    uint32_t Entries() { return StateOf(effect)->entries.size(); }
    // Needs at least one entry, because the unsigned index would wrap at zero. It returns a copy
    // of the text, which stays valid when the list grows.
    std::string LastDescription() { return StateOf(effect)->entries.data[Entries() - 1].description.c_str(); }
};

//-----------------------------------------------------------------------------
// Node drags
//-----------------------------------------------------------------------------

TEST_F(GraphCanvasTest, ANodeDragFollowsTheMouseAndRecordsOneEntryOnReleaseNoneWhenItEndsWhereItBegan)
{
    gmr_graph *life = Open(gmr_graph_base_life);
    ASSERT_NE(life, nullptr);
    SetMultiNodes(life, {{0, 2}, {1000, 3}, {2000, 1}});
    Frames(2);
    const ImVec2 at = view.ToPixels(1000, 3);
    const uint32_t before = Entries();

    // Over several frames the node follows; nothing is recorded until the button is let go.
    Mouse(at, false);
    Frames(2);
    Mouse(at, true);
    Frame();
    for (int step = 1; step <= 4; ++step) {
        // Screen y grows downwards, so subtracting raises the value. By the fourth step the
        // pointer is 60 pixels right of the press and 40 above it.
        Mouse(ImVec2(at.x + 15.0f * step, at.y - 10.0f * step), true);
        Frame();
        EXPECT_EQ(Entries(), before) << "step " << step;
    }
    // Looked up by id after the drag, because nodes can change places in the list while one of
    // them is moved.
    const gmr_graph_node *moved = gmr_editor::FindGraphNodeById(life, 1);
    ASSERT_NE(moved, nullptr);
    EXPECT_GT(moved->frame, 1000.0f);
    EXPECT_EQ(std::fmod(moved->frame, 5.0f), 0.0f) << "millisecond graphs move in steps of 5 ms";
    EXPECT_GT(moved->value, 3.0f);
    ImGui::GetIO().MouseDown[0] = false;
    Frames(2);
    EXPECT_EQ(Entries(), before + 1);
    EXPECT_NE(LastDescription().find("graph node changed to"), std::string::npos) << LastDescription();
    // The release must clear the mark that a node was moved, or the next release could count as a
    // change too.
    EXPECT_EQ(editor->current_graph->node_moved, 0);

    // Away and back to the press: the graph is as it was and no entry is added.
    const gmr_graph_node kept = *gmr_editor::FindGraphNodeById(life, 1);
    // Computed from the node's snapped position and the current view, so the second press lands on
    // the node and not on the old mouse position.
    const ImVec2 now = view.ToPixels(kept.frame, kept.value);
    Drag(now, {{40, 0}, {60, 25}, {0, 0}});
    // Compared exactly: coming back to the press must restore the stored numbers, not merely
    // numbers close to them.
    EXPECT_EQ(gmr_editor::FindGraphNodeById(life, 1)->frame, kept.frame);
    EXPECT_EQ(gmr_editor::FindGraphNodeById(life, 1)->value, kept.value);
    EXPECT_EQ(Entries(), before + 1);
}

TEST_F(GraphCanvasTest, ANodeDraggedPastItsNeighbourIsFoundAgainByIdAndStaysSelected)
{
    gmr_graph *life = Open(gmr_graph_base_life);
    SetMultiNodes(life, {{0, 2}, {1000, 3}, {2000, 1}});
    Frames(2);
    // Node 1 crosses node 2: the nodes re-sort under the drag.
    const ImVec2 from = view.ToPixels(1000, 3), to = view.ToPixels(2500, 4);
    // The first step reaches frame 1750, still short of the neighbour at 2000, and the second
    // jumps to 2500. The order of the nodes therefore changes while the button is held.
    Drag(from, {{(to.x - from.x) * 0.5f, 0}, {to.x - from.x, to.y - from.y}});
    const gmr_graph_node *dragged = gmr_editor::FindGraphNodeById(life, 1);
    ASSERT_NE(dragged, nullptr);
    EXPECT_EQ(dragged->index, 2u) << "it is the last node now";
    // The tolerance covers whole-pixel mouse positions and the 5 ms steps.
    EXPECT_NEAR(dragged->frame, 2500.0f, 30.0f);
    EXPECT_EQ(gmr_editor::FindGraphNodeById(life, 2)->frame, 2000.0f) << "the neighbour did not move";
    EXPECT_NE(LastDescription().find("graph node changed to"), std::string::npos);
}

TEST_F(GraphCanvasTest, WithLeftCtrlANodeMovesFreelyAndTheFirstNodeKeepsFrameZero)
{
    gmr_graph *life = Open(gmr_graph_base_life);
    SetMultiNodes(life, {{0, 2}, {1000, 3}});
    Frames(2);
    // Held from before the press until after the release, so every step of this drag is free of
    // the 5 ms grid.
    Ctrl(true);
    const ImVec2 from = view.ToPixels(1000, 3);
    Drag(from, {{7, 0}, {13, 0}});
    Ctrl(false);
    const float frame = gmr_editor::FindGraphNodeById(life, 1)->frame;
    EXPECT_GT(frame, 1000.0f);
    EXPECT_NE(std::fmod(frame, 5.0f), 0.0f) << frame;

    // Pulls the first node 50 pixels right and 10 up: the sideways part must be dropped while the
    // upward part still changes the value.
    Drag(view.ToPixels(0, 2), {{50, -10}});
    EXPECT_EQ(gmr_editor::FindGraphNodeById(life, 0)->frame, 0.0f);
    EXPECT_GT(gmr_editor::FindGraphNodeById(life, 0)->value, 2.0f);
}

//-----------------------------------------------------------------------------
// Handles
//-----------------------------------------------------------------------------

TEST_F(GraphCanvasTest, HandleDragsRecordTheirSide)
{
    // `left` says which side the history message must name, and `two_node` which kind of graph is
    // set up. The handle field that moves depends on both.
    struct Case {
        const char *name;
        bool two_node;
        bool left;
        const char *message;
    };
    const Case cases[] = {
        {"multi-node left", false, true, "left curve changed to"},
        {"multi-node right", false, false, "right curve changed to"},
        {"two-node first", true, true, "left curve changed to"},
        {"two-node second", true, false, "right curve changed to"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        gmr_graph *graph = nullptr;
        gmr_graph_node *node = nullptr;
        double hx = 0, hy = 0;
        if (c.two_node) {
            graph = Open(gmr_graph_overtime_width);
            ASSERT_NE(graph, nullptr);
            scene::SetNodes(graph, 0.2f, 0.8f);
            graph->preset = 26;
            graph->easing_type = gmr_easing_linear;
            // Assigned and not or-ed in, so the multi-node flag is off and the graph is treated as
            // a two-node curve.
            graph->flags = gmr_graph_use_bezier_sampling;
            gmr_CompileOvertimeGraph(graph);
            // Between two nodes the left curve handle is the first node's right handle, and the
            // right curve handle is the second node's left handle.
            node = &graph->nodes[c.left ? 0 : 1];
            // One minus the eased value: linear easing of 2/3 puts the first handle at x = 1/3,
            // and easing of 1/3 puts the second at 2/3.
            hx = 1.0 - gmr_editor::EaseValue(*editor, gmr_easing_linear, c.left ? 2.0 / 3.0 : 1.0 / 3.0);
            hy = c.left ? node->right_handle_value : node->left_handle_value;
        } else {
            graph = Open(gmr_graph_base_life);
            SetMultiNodes(graph, {{0, 2}, {1000, 3}, {2000, 1}});
            node = &graph->nodes[1];
            node->flags |= gmr_node_curve | gmr_node_manual_handles; // as the node menu's "Curve" leaves it
            hx = c.left ? node->left_handle_frame : node->right_handle_frame;
            hy = c.left ? node->left_handle_value : node->right_handle_value;
        }
        // The id outlives the drag, while the pointer may no longer refer to the same node once
        // the list has been re-sorted.
        const uint32_t id = node->id;
        Frames(2);
        const uint32_t before = Entries();
        Drag(view.ToPixels(hx, hy), {{0, -20}, {0, -40}});
        gmr_graph_node *after = gmr_editor::FindGraphNodeById(graph, id);
        // In a two-node graph the sides are swapped: with `left` true the condition is false and
        // the first node's right handle is read.
        const float value = (c.two_node ? !c.left : c.left) ? after->left_handle_value : after->right_handle_value;
        EXPECT_GT(value, hy) << "dragged up";
        EXPECT_EQ(Entries(), before + 1);
        EXPECT_NE(LastDescription().find(c.message), std::string::npos) << LastDescription();
    }
}

//-----------------------------------------------------------------------------
// Loop-length line
//-----------------------------------------------------------------------------

TEST_F(GraphCanvasTest, TheLoopLineSetsTheLoopLengthAndWithCtrlScalesTheNodesInOneEntry)
{
    gmr_graph *life = Open(gmr_graph_base_life);
    SetMultiNodes(life, {{0, 2}, {400, 3}, {800, 1}});
    // Beyond the last node at 800, so the line can be grabbed without touching a node.
    emitter->loop_length = 1000.0f;
    Frames(2);
    const uint32_t before = Entries();

    // Without Ctrl only the loop length changes.
    const ImVec2 line = view.ToPixels(1000, 2.5);
    const float to_1500 = view.ToPixels(1500, 2.5).x - line.x;
    // Moves the line to about 1250 and then to about 1500. Nodes must keep their frames, as Ctrl
    // is up all along.
    Drag(line, {{to_1500 * 0.5f, 0}, {to_1500, 0}});
    EXPECT_NEAR(emitter->loop_length, 1500.0f, 10.0f);
    EXPECT_EQ(std::fmod(emitter->loop_length, 5.0f), 0.0f);
    EXPECT_EQ(life->nodes[2].frame, 800.0f);
    EXPECT_EQ(Entries(), before + 1);

    // With Ctrl pressed at some moment of the drag, every node follows the new length.
    const float start = emitter->loop_length;
    // Taken from the length actually reached, since the 5 ms steps can leave it a little off 1500.
    const ImVec2 from = view.ToPixels(start, 2.5);
    const float to_double = view.ToPixels(start * 2.0, 2.5).x - from.x;
    // Written out instead of calling Drag, because Ctrl has to change between two steps of the
    // same drag.
    Mouse(from, false);
    Frames(2);
    Mouse(from, true);
    Frame();
    Mouse(ImVec2(from.x + to_double * 0.5f, from.y), true);
    Frame();
    // The first half of the move ran without Ctrl, yet the nodes must end up scaled for the whole
    // distance from `start`.
    Ctrl(true);
    Mouse(ImVec2(from.x + to_double, from.y), true);
    Frame();
    Ctrl(false);
    ImGui::GetIO().MouseDown[0] = false;
    Frames(2);
    // Measured from the result. If the length goes from 1500 to 3000 the factor is 2, and the
    // nodes at 400 and 800 move to 800 and 1600.
    const float factor = emitter->loop_length / start;
    EXPECT_NEAR(factor, 2.0f, 0.05f);
    EXPECT_FLOAT_EQ(life->nodes[1].frame, 400.0f * factor);
    EXPECT_FLOAT_EQ(life->nodes[2].frame, 800.0f * factor);
    EXPECT_EQ(life->nodes[0].frame, 0.0f);
    // One entry covers both the new length and the moved nodes, so a single undo step holds them
    // together.
    EXPECT_EQ(Entries(), before + 2);
    EXPECT_NE(LastDescription().find(gmr_editor::kLoopScaleMessage), std::string::npos) << LastDescription();
    EXPECT_EQ(editor->current_graph->loop_scale_nodes, 0);
}

// Runs without the fixture, so it starts the library and shuts it down by itself.
TEST(GraphLoopScaling, AGraphWhoseLastNodeIsAtFrameZeroStaysUnscaled)
{
    ASSERT_TRUE(gmr_Initialise(1, kEditorTestMemorySize));
    gmr_graph graph{}, backup{};
    gmr_InitGraph(&graph, 8);
    gmr_ResetGraphToValue(&graph, 3.0f);
    gmr_CopyGraph(&graph, &backup, 1);
    // The single node sits at frame 0, where a factor has no effect, so the function reports that
    // nothing was scaled.
    EXPECT_FALSE(gmr_editor::ScaleGraphFramesFrom(&graph, &backup, 2.5f));
    EXPECT_EQ(graph.nodes[0].frame, 0.0f);
    gmr_AddGraphNodeValues(&graph, 100.0f, 1.0f, 0, 100.0f, 1.0f, 100.0f, 1.0f);
    // The backup is copied again because scaled frames are computed from it: 100 * 2.5 = 250.
    gmr_CopyGraph(&graph, &backup, 1);
    EXPECT_TRUE(gmr_editor::ScaleGraphFramesFrom(&graph, &backup, 2.5f));
    EXPECT_EQ(graph.nodes[1].frame, 250.0f);
    // Both graphs own node storage, which goes back before the shutdown whose message is checked
    // below.
    gmr_FreeGraphNodes(&graph);
    gmr_FreeGraphNodes(&backup);
    ::testing::internal::CaptureStdout();
    gmr_Shutdown();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), GMR_SHUTDOWN_SUCCESS_MESSAGE);
}

//-----------------------------------------------------------------------------
// Clipboard
//-----------------------------------------------------------------------------

TEST_F(GraphCanvasTest, TheClipboardFitsOnlyGraphsOfItsFamily)
{
    struct Case {
        uint32_t copied, target;
        bool full, fits;
    };
    const Case cases[] = {
        {gmr_graph_global_width, gmr_graph_global_width, false, false}, // nothing copied
        {gmr_graph_global_width, 0, true, true},                         // both global
        {gmr_graph_property_emission_pitch, gmr_graph_property_emission_yaw, true, true},
        {gmr_graph_global_width, gmr_graph_property_emission_pitch, true, false}, // a percentage over an angle
        {gmr_graph_property_emission_pitch, gmr_graph_global_width, true, false},
        {gmr_graph_base_life, gmr_graph_base_width, true, true}, // both scalar property graphs
        {gmr_graph_base_life, gmr_graph_global_width, true, false},
        {gmr_graph_overtime_width, gmr_graph_overtime_height, true, true},
        {gmr_graph_overtime_width, gmr_graph_base_width, true, false},
        {70, 70, true, true},
        {53, 53, true, true},
        {53, gmr_graph_base_life, true, false},
    };
    for (const Case &c : cases) {
        // Writes the clipboard state directly, as the rule depends on these two fields and the
        // target type and needs no drawn canvas.
        editor->graph_clipboard_full = c.full;
        editor->graph_clipboard_type = c.copied;
        EXPECT_EQ(gmr_editor::GraphClipboardFits(*editor, c.target), c.fits) << c.copied << " over " << c.target;
    }
}

TEST_F(GraphCanvasTest, CopyThenPasteWritesTheGraphAndADimmedPasteIsInert)
{
    gmr_graph *life = Open(gmr_graph_base_life);
    SetMultiNodes(life, {{0, 2}, {500, 7}, {900, 4}});
    Frames(2);
    Click("##drag_graph_copy");
    ASSERT_TRUE(editor->graph_clipboard_full);
    EXPECT_EQ(editor->graph_clipboard_type, (uint32_t)gmr_graph_base_life);

    // Another scalar property graph takes it.
    gmr_graph *width = Open(gmr_graph_base_width);
    ASSERT_NE(width, nullptr);
    // Starts with a single node and keeps the graph's own preset, so three nodes after the paste
    // can only come from the copied graph.
    SetMultiNodes(width, {{0, 1}}, width->preset);
    Frames(2);
    const uint32_t before = Entries();
    Click("##paste_graph");
    EXPECT_EQ(width->nodes.size(), 3u);
    EXPECT_EQ(width->nodes[1].value, 7.0f);
    EXPECT_EQ(Entries(), before + 1);
    EXPECT_NE(LastDescription().find("pasted nodes on"), std::string::npos) << LastDescription();

    // An angle graph does not: the button is dimmed and a press changes nothing.
    gmr_graph *pitch = Open(gmr_graph_property_emission_pitch);
    ASSERT_NE(pitch, nullptr);
    // Node count and first value are kept to show that the press on the dimmed button leaves the
    // graph alone.
    const uint32_t nodes = pitch->nodes.size();
    const float value = gmr_GetGraphFirstValue(pitch);
    Frames(2);
    Click("##paste_graph");
    EXPECT_EQ(pitch->nodes.size(), nodes);
    EXPECT_EQ(gmr_GetGraphFirstValue(pitch), value);
    EXPECT_EQ(Entries(), before + 1);

    // With nothing copied the button is dimmed as well.
    editor->graph_clipboard_full = false;
    // A width graph would accept the copied type, so the empty clipboard is the one reason left
    // for the button to be dimmed.
    Open(gmr_graph_base_width);
    Frames(2);
    Click("##paste_graph");
    EXPECT_EQ(Entries(), before + 1);
}

//-----------------------------------------------------------------------------
// Easing, snapping and the first fit
//-----------------------------------------------------------------------------

TEST_F(GraphCanvasTest, LegacyEasingTypesAreConvertedWhenTheToolbarShowsThem)
{
    struct Case {
        uint32_t stored, shown;
    };
    // Types 1 and 13 both become 4, 2 and 14 become 5, and 3 and 15 become 6. The remaining rows
    // must come through unchanged.
    const Case cases[] = {{1, 4}, {13, 4}, {2, 5}, {14, 5}, {3, 6}, {15, 6}, {0, 0}, {4, 4}, {16, 16}, {17, 17}, {18, 18}};
    for (const Case &c : cases) EXPECT_EQ(gmr_editor::ConvertLegacyEasing(c.stored), c.shown) << c.stored;

    gmr_graph *graph = Open(gmr_graph_overtime_width);
    ASSERT_NE(graph, nullptr);
    scene::SetNodes(graph, 0.2f, 0.8f);
    graph->flags = 0;
    for (const Case &c : cases) {
        graph->easing_type = c.stored;
        // Drawing alone does the conversion: the stored type is rewritten in the graph itself
        // without any click.
        Frame();
        EXPECT_EQ(graph->easing_type, c.shown) << c.stored;
    }
}

TEST(GraphSnap, ValuesSnapToTheGridOfTheZoomAndAnglesToTwentyTwoAndAHalfDegrees)
{
    struct Case {
        double value;
        bool angle;
        // The value range that ten pixels cover. The grid is 10 to the rounded log10 of it: for
        // 20, log10 is about 1.3, which rounds to 1, so the grid is 10 and 1234 becomes 1230.
        // Angles ignore the span.
        double span;
        double snapped;
    };
    // Angles are stored in radians. 35 degrees is 1.56 steps of 22.5, which rounds to 2 steps and
    // gives 45.
    const double deg = 3.14159265358979 / 180.0;
    const Case cases[] = {
        {1.234, false, 0.08, 1.2},  // 10 pixels cover 0.08: a grid of 0.1
        {1.234, false, 0.008, 1.23},
        {1.234, false, 0.3, 1.2},   // log10(0.3) rounds to -1: a grid of 0.1
        {1.234, false, 4.0, 0.0},   // log10(4) rounds to 1: a grid of 10
        {1234.0, false, 40.0, 1200.0},
        {1234.0, false, 20.0, 1230.0},
        {-0.456, false, 0.02, -0.46},
        {1.234, false, 0.0, 1.234},     // a zero-height view gives no grid
        {1.234, false, 1e-17, 1.234},
        {1.234, false, std::nan(""), 1.234},
        {30.0 * deg, true, 0.0, 22.5 * deg},
        {35.0 * deg, true, 0.0, 45.0 * deg},
        {-100.0 * deg, true, 0.0, -90.0 * deg},
        {181.0 * deg, true, 0.0, 180.0 * deg},
    };
    for (const Case &c : cases) {
        const double got = gmr_editor::SnapGraphValue(c.value, c.angle, c.span);
        EXPECT_NEAR(got, c.snapped, c.angle ? 1e-5 : 1e-9) << c.value << " span " << c.span;
    }
}

TEST_F(GraphCanvasTest, WithSnappingOnADraggedNodeLandsOnTheGridOfTheView)
{
    gmr_graph *life = Open(gmr_graph_base_life);
    SetMultiNodes(life, {{0, 2}, {1000, 3}});
    Frames(2);
    // Switched on after the first fit, so the fit itself runs as in the other tests.
    editor->graph_snap_to_grid = 1;
    Drag(view.ToPixels(1000, 3), {{0, -13}, {0, -27}});
    const float value = gmr_editor::FindGraphNodeById(life, 1)->value;
    // The view spans about 5 over a few hundred pixels: 10 pixels cover some hundredths.
    const double ten_pixels = view.view.y.Size() / view.size.y * 10.0;
    // The same rule as in the GraphSnap table: 5 units over 400 pixels give 0.125 for ten pixels,
    // log10 is about -0.9, and the grid is 0.1.
    const double step = std::pow(10.0, std::round(std::log10(ten_pixels)));
    EXPECT_GT(value, 3.0f);
    // std::remainder gives the signed distance to the nearest multiple, so a value slightly below
    // a grid line passes as well as one slightly above.
    EXPECT_NEAR(std::remainder(value, step), 0.0, 1e-4) << value << " on a grid of " << step;
}

TEST_F(GraphCanvasTest, TheFirstFitOfABaseLifeGraphShowsAtLeastFourSecondsAndFiveUnits)
{
    gmr_graph *life = Open(gmr_graph_base_life);
    // The nodes reach only 300 ms and 1.5 units, far less than the minimum, so the minimum decides
    // the range.
    SetMultiNodes(life, {{0, 1}, {300, 1.5f}});
    // Opening does not fit the view; the first drawing does.
    EXPECT_EQ(editor->current_graph->view_fitted, 0);
    Frames(2);
    EXPECT_EQ(editor->current_graph->view_fitted, 1);
    EXPECT_LE(view.view.x.min, 0.0);
    EXPECT_GE(view.view.x.max, 4000.0);
    EXPECT_LE(view.view.y.min, 0.0);
    EXPECT_GE(view.view.y.max, 5.0);
}

//-----------------------------------------------------------------------------
// Bad input
//-----------------------------------------------------------------------------

TEST_F(GraphCanvasTest, ASlotNamingNoGraphDrawsNoContent)
{
    struct Case {
        const char *name;
        uint32_t type, graph_index;
    };
    const Case cases[] = {{"closed record", gmr_editor::kNoGraphType, 0}, {"index outside the set", gmr_graph_base_life, 100000}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Open(gmr_graph_base_life);
        GraphEditorSlot *slot = editor->current_graph;
        // The open record is changed behind the editor's back. The first case has no type, and the
        // second keeps a valid type with an index that matches no graph.
        slot->graphs[0].type = c.type;
        slot->graphs[0].graph_index = c.graph_index;
        gmr_editor::EnableItemRegistry(true); // forget what earlier frames noted
        Frame();
        ImVec2 min, max;
        // With no rectangle noted for the plot or the reset button, neither was drawn in this
        // frame.
        EXPECT_FALSE(gmr_editor::FindItemRect(gmr_editor::kGraphPlotItem, &min, &max));
        EXPECT_FALSE(gmr_editor::FindItemRect("##reset_graph", &min, &max));
    }
    // Frame also expects DrawGraphCanvas to return true, so an editor without an open slot must
    // still draw its window content normally.
    editor->current_graph = nullptr;
    Frame();
}

} // namespace

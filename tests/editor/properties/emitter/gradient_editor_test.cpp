// The colour-gradient bar in headless Dear ImGui frames: stops dragged across all three colour
// graphs, the popup's codes, one-stop gradients, a loop of no length in the shape preview, and
// copy and paste between emitters.

#include <gtest/gtest.h>

#include <imgui.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "editor/ui/imgui_adapter.h"
#include "editor/ui/item_registry.h"
#include "selection_fixture.h"

namespace {

using namespace gmr_editor;

// Feeds mouse state into the colour-gradient bar one ImGui frame at a time, then checks the code
// the bar returns, the stops left in the three colour graphs and the vertices it drew. Use picks
// the item and its graphs, SetStops fills them, and Draw runs a frame and stores the bar's
// rectangle. Positions on the bar come from that rectangle, so at least one Draw must come before
// a click or a drag. Click and DragStop are built on Draw and Frames, and popup buttons are found
// by label in the item registry.
struct Stop {
    float frame, r, g, b;
};

class GradientEditorTest : public SelectionTest
{
protected:
    // Red, green and blue graphs belonging to `drawn`, not copies, so whatever the bar edits shows
    // up directly in Stops.
    gmr_graph *channels[3] = {};
    // Written by each Draw. Until the first one it is all zeros, which would make Width() -4 and
    // put every click in the wrong place.
    PropertyRect bar{};
    // Starts outside the window so that the first frames hover nothing.
    ImVec2 mouse{-100.0f, -100.0f};
    bool mouse_down = false;
    gmr_effect_descriptor *drawn = nullptr; // the item whose gradient the frames draw

    void SetUp() override
    {
        SelectionTest::SetUp();
        EnableItemRegistry(true);
        // Has to come before SetStops, which writes through the `channels` pointers set here.
        Use(emitter);
        SetStops({{0.0f, 1, 0, 0}, {0.5f, 0, 1, 0}, {1.0f, 0, 0, 1}});
    }
    void TearDown() override
    {
        EnableItemRegistry(false);
        SelectionTest::TearDown();
    }

    void Use(gmr_effect_descriptor *item)
    {
        drawn = item;
        // The graphs change together with the item. A test that switches items must go through
        // here, or Draw would pass one item's graphs along with another item.
        for (uint32_t c = 0; c < 3; ++c) channels[c] = ColorGraphs(item, c);
    }
    static gmr_graph *ColorGraphs(gmr_effect_descriptor *item, uint32_t c)
    {
        // The red graph's attribute index depends on the item type, 31 for a particle emitter and
        // 13 otherwise. Green and blue follow it directly, so channel c is at red + c.
        const uint32_t red = item->type == gmr_descriptor_particle_emitter ? 31 : 13;
        gmr_graph *graph = gmr_GetAttributeGraph(item, red + c);
        graph->type = gmr_graph_overtime_red + c;
        return graph;
    }
    void SetStops(const std::vector<Stop> &stops)
    {
        for (uint32_t c = 0; c < 3; ++c) {
            gmr_graph *graph = channels[c];
            // Leaves the graph without a node of its own: a list of one stop must give exactly one
            // node, as the one-stop tests count on.
            gmr_ResetGraph(graph, 0.0f, 19, 0);
            for (const Stop &stop : stops) {
                const float value = c == 0 ? stop.r : c == 1 ? stop.g : stop.b;
                gmr_AppendGraphNode(graph, stop.frame, value, 0, 0, 0, 0, 0);
            }
            gmr_ReindexGraphNodes(graph);
        }
    }
    // Frames are read from the red graph alone and the other two graphs are matched by index. A
    // graph that fell out of step would not show here, which is why tests also call
    // ExpectChannelsInStep.
    std::vector<Stop> Stops()
    {
        std::vector<Stop> stops;
        for (uint32_t i = 0; i < channels[0]->nodes.current_size; ++i)
            stops.push_back({channels[0]->nodes[i].frame, channels[0]->nodes[i].value,
                             gmr_GetGraphNodeValue(channels[1], i), gmr_GetGraphNodeValue(channels[2], i)});
        return stops;
    }
    // Every channel holds the red graph's frames, in order.
    void ExpectChannelsInStep()
    {
        const uint32_t count = channels[0]->nodes.current_size;
        for (uint32_t c = 1; c < 3; ++c) {
            // A failed ASSERT leaves only this helper, not the test that called it. It keeps the
            // loop below from reading past the end of a shorter graph.
            ASSERT_EQ(channels[c]->nodes.current_size, count) << "channel " << c;
            for (uint32_t i = 0; i < count; ++i) EXPECT_EQ(channels[c]->nodes[i].frame, channels[0]->nodes[i].frame) << i;
        }
        // Two stops may share a frame; only a step backwards is an error.
        for (uint32_t i = 1; i < count; ++i) EXPECT_LE(channels[0]->nodes[i - 1].frame, channels[0]->nodes[i].frame);
    }

    // One frame drawing the bar in a window at (0, 0), 600 wide; the code it returned.
    int32_t Draw()
    {
        ImGuiIO &io = ImGui::GetIO();
        // The input must be in place before NewFrame, which works out hovering, presses and
        // releases from it.
        io.MousePos = mouse;
        io.MouseDown[0] = mouse_down;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(600, 400));
        ImGui::Begin("gradient", nullptr, ImGuiWindowFlags_NoSavedSettings);
        ImGui::Dummy(ImVec2(10, 10));
        const int32_t code = editor->DrawColorGradientEditor("##gradient_bar", drawn, channels[0], channels[1],
                                                              channels[2], &bar);
        ImGui::End();
        ImGui::Render();
        return code;
    }
    // Frames until something answers a code; 0 when none did.
    int32_t Frames(int count)
    {
        // All `count` frames run even after a code has come back, and a later non-zero code
        // replaces an earlier one.
        int32_t code = 0;
        for (int i = 0; i < count; ++i)
            if (const int32_t got = Draw()) code = got;
        return code;
    }
    // The rectangle is 4 pixels wider than the span the stops use. If it is 404 wide, frames 0 to
    // 1 cover 400 pixels and a stop at 0.25 is 100 pixels from the left edge.
    float Width() const { return bar.max.x - bar.min.x - 4.0f; }
    ImVec2 OnBar(float position) const { return ImVec2(bar.min.x + Width() * position, bar.min.y + 15.0f); }
    // Hover, press and release at `at`; the code of those frames and one more.
    int32_t Click(ImVec2 at)
    {
        mouse = at;
        // The mouse rests on the spot before the button goes down, so the press meets an item that
        // is already hovered.
        int32_t code = Frames(2);
        mouse_down = true;
        if (const int32_t got = Draw()) code = got;
        mouse_down = false;
        // The first of these frames sees the release, on which an ImGui button answers by default.
        // The second lets a popup that was opened or closed settle before the test looks at it.
        if (const int32_t got = Frames(2)) code = got;
        return code;
    }
    ImVec2 ItemCentre(const char *label)
    {
        ImVec2 min, max;
        // EXPECT rather than ASSERT, because gtest's fatal assertions cannot be used in a function
        // that returns a value. The test goes on after a missing label, with a position that means
        // nothing.
        EXPECT_TRUE(FindItemRect(label, &min, &max)) << label;
        return ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f);
    }
    // Nested popups are on this stack too, so false means that the popup and whatever it opened
    // are all closed.
    bool PopupOpen() { return ImGui::GetCurrentContext()->OpenPopupStack.Size > 0; }
    // Presses on the stop at `from` and drags it through the bar positions, one frame each,
    // then lets go; the code of the release.
    int32_t DragStop(float from, const std::vector<float> &through)
    {
        mouse = OnBar(from);
        Frames(2);
        mouse_down = true;
        Draw();
        for (float position : through) {
            // Only x changes, so the mouse stays at the bar's height. Positions outside 0 to 1 are
            // allowed and put the mouse beyond the bar's ends.
            mouse.x = bar.min.x + Width() * position;
            Draw();
        }
        mouse_down = false;
        // Codes returned during the press and the drag itself are dropped; only what the release
        // answers is reported.
        return Frames(2);
    }
    // Looked up again on each call, so it follows the item last given to Use.
    GradientEditState &State() { return StateOf(drawn)->gradient_edit[0]; }
};

//-----------------------------------------------------------------------------
// Drags
//-----------------------------------------------------------------------------

TEST_F(GradientEditorTest, ADraggedStopMovesInAllThreeGraphsClampedAndReorderedUnderTheMouse)
{
    struct Case {
        const char *what;
        float from;
        std::vector<float> through;
        float frame;      // where the dragged stop ends
        uint32_t index;   // and its place among the stops
    };
    // The pressed stop is index 1 of stops at 0, 0.3, 0.6 and 0.9. Taken to 0.75 it passes only
    // 0.6 and ends at index 2; taken to 0.95 it also passes 0.9 and ends at index 3. On the left
    // it is held at 0.001, so the stop at 0 stays first.
    const Case cases[] = {
        {"within its neighbours", 0.3f, {0.35f, 0.4f}, 0.4f, 1},
        {"past the bar's right end", 0.3f, {0.5f, 1.4f}, 1.0f, 3},
        {"past the left end stops short of the first stop", 0.3f, {0.1f, -0.5f}, 0.001f, 1},
        {"past two neighbours in one frame", 0.3f, {0.95f}, 0.95f, 3},
        {"past one neighbour, then on", 0.3f, {0.7f, 0.75f}, 0.75f, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SetStops({{0.0f, 1, 0, 0}, {0.3f, 0.2f, 0.4f, 0.6f}, {0.6f, 0, 1, 0}, {0.9f, 0, 0, 1}});
        // Refreshes `bar` before DragStop turns positions into pixels.
        Draw();
        // Reordering changes a stop's index, so its id is what shows that the same stop was
        // followed through the swaps.
        const uint32_t id = channels[0]->nodes[1].id;
        EXPECT_EQ(DragStop(c.from, c.through), 5) << "a finished drag is recorded as a move";
        ExpectChannelsInStep();
        const std::vector<Stop> stops = Stops();
        ASSERT_EQ(stops.size(), 4u);
        // The tolerance allows for whole-pixel mouse positions: on a bar 500 pixels wide, 0.002 is
        // one pixel.
        EXPECT_NEAR(stops[c.index].frame, c.frame, 0.002f);
        EXPECT_EQ(channels[0]->nodes[c.index].id, id) << "the stop under the mouse is the one pressed";
        // Its colour travelled with it.
        EXPECT_FLOAT_EQ(stops[c.index].r, 0.2f);
        EXPECT_FLOAT_EQ(stops[c.index].g, 0.4f);
        EXPECT_FLOAT_EQ(stops[c.index].b, 0.6f);
        EXPECT_EQ(stops[0].frame, 0.0f);
        // The next case rebuilds the stops, so no pointer to an old one may outlast the release.
        EXPECT_EQ(State().dragged_stop, nullptr);
        EXPECT_FALSE(PopupOpen()) << "a drag's release opens no popup";
    }
}

// The press lands on the stop at frame 0 and the drag goes well to the right, yet the frames must
// stay exactly equal. The release then answers 0, not the 5 that a completed move gives.
TEST_F(GradientEditorTest, TheFirstStopNeverMoves)
{
    const std::vector<Stop> before = Stops();
    Draw();
    EXPECT_EQ(DragStop(0.0f, {0.2f, 0.4f}), 0) << "nothing moved, nothing to record";
    const std::vector<Stop> after = Stops();
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i].frame, before[i].frame) << i;
}

//-----------------------------------------------------------------------------
// The popup
//-----------------------------------------------------------------------------

TEST_F(GradientEditorTest, ThePopupsButtonsAnswerTheirCodes)
{
    // The palette's colours are noted by their values; the darkest grey of row 5.
    const std::string palette_grey = "##" + std::to_string(kSwatchColors[39]);
    // The swatch is a grey, so its red value serves for all three channels: 8 / 255, about 0.031.
    const float grey = ImGui::ColorConvertU32ToFloat4(kSwatchColors[39]).x;
    struct Case {
        std::string button;
        float click;    // where on the bar the popup was opened
        // What the bar returns for each edit: 2 a colour picked, 3 a stop added, 4 a stop deleted,
        // 7 flipped, 8 reset. Opening the popup gives 0.
        int32_t code;
        uint32_t count; // stops afterwards
        uint32_t probe_index;
        Stop probe;     // that stop afterwards
        bool stays_open;
    };
    // Each case starts from red, green and blue at 0, 0.5 and 1. Flipping puts blue at stop 0,
    // deleting the middle stop moves blue down to index 1, and resetting leaves one white stop at
    // 0. Reset closes the popup in adding mode but leaves it open in editing mode, so it is listed
    // twice.
    const Case cases[] = {
        // Adding mode: between stops.
        {"##overtime", 0.25f, 3, 4, 1, {0.25f, 1, 1, 1}, false},
        {"##flipcolor", 0.25f, 7, 3, 0, {0.0f, 0, 0, 1}, false},
        {"##ResetColorOvertime", 0.25f, 8, 1, 0, {0.0f, 1, 1, 1}, false},
        // Editing mode: on the middle stop.
        {"##DeleteColorOvertime", 0.5f, 4, 2, 1, {1.0f, 0, 0, 1}, false},
        {"##ResetColorOvertime", 0.5f, 8, 1, 0, {0.0f, 1, 1, 1}, true},
        {palette_grey, 0.5f, 2, 3, 1, {0.5f, grey, grey, grey}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.button + " at " + std::to_string(c.click));
        SetStops({{0.0f, 1, 0, 0}, {0.5f, 0, 1, 0}, {1.0f, 0, 0, 1}});
        Draw();
        EXPECT_EQ(Click(OnBar(c.click)), 0) << "opening the popup records nothing";
        ASSERT_TRUE(PopupOpen());
        EXPECT_EQ(Click(ItemCentre(c.button.c_str())), c.code);
        // Checked fatally because probe_index is used next, and after a reset only index 0 exists.
        ASSERT_EQ(Stops().size(), c.count);
        const Stop got = Stops()[c.probe_index];
        EXPECT_NEAR(got.frame, c.probe.frame, 0.002f);
        EXPECT_FLOAT_EQ(got.r, c.probe.r);
        EXPECT_FLOAT_EQ(got.g, c.probe.g);
        EXPECT_FLOAT_EQ(got.b, c.probe.b);
        ExpectChannelsInStep();
        EXPECT_EQ(PopupOpen(), c.stays_open);
        Click(ImVec2(590, 390)); // a click away closes what is still open
        // A popup left open would take the next case's click on the bar, and that case would then
        // test the wrong popup.
        ASSERT_FALSE(PopupOpen());
    }
}

TEST_F(GradientEditorTest, TheFirstStopHasNoDeleteButton)
{
    Draw();
    Click(OnBar(0.0f));
    ASSERT_TRUE(PopupOpen());
    ImVec2 min, max;
    // FindItemRect is called directly because ItemCentre would report a missing label as a
    // failure, and here the label has to be missing.
    EXPECT_FALSE(FindItemRect("##DeleteColorOvertime", &min, &max));
    EXPECT_TRUE(FindItemRect("##ResetColorOvertime", &min, &max)) << "the editing mode is shown";
}

//-----------------------------------------------------------------------------
// One stop
//-----------------------------------------------------------------------------

// The bar's quads whose four corners share one colour and which span [x0, x1] at the bar's height.
int FlatQuadsSpanning(float x0, float x1, float y0, ImU32 colour)
{
    int found = 0;
    ImDrawData *data = ImGui::GetDrawData();
    for (int l = 0; l < data->CmdListsCount; ++l) {
        const ImDrawList *list = data->CmdLists[l];
        // Any vertex may start a quad, since text and lines share the buffer, so the scan moves on
        // by one vertex each time. The bound keeps q[3] inside the buffer.
        for (int v = 0; v + 3 < list->VtxBuffer.Size; ++v) {
            const ImDrawVert *q = &list->VtxBuffer[v];
            // Corner 0 is the top left and corner 2 the bottom right, the order in which ImGui
            // writes a rectangle. The bottom edge is not compared, so the bar's height does not
            // matter.
            if (std::fabs(q[0].pos.x - x0) > 0.01f || std::fabs(q[0].pos.y - y0) > 0.01f) continue;
            if (std::fabs(q[2].pos.x - x1) > 0.01f) continue;
            if (q[0].col == colour && q[1].col == colour && q[2].col == colour && q[3].col == colour) ++found;
        }
    }
    return found;
}

TEST_F(GradientEditorTest, OneStopDrawsOneFlatBarAndCannotBeFlipped)
{
    SetStops({{0.0f, 0.2f, 0.6f, 1.0f}});
    Draw();
    const ImU32 colour = ImGui::ColorConvertFloat4ToU32(ImVec4(0.2f, 0.6f, 1.0f, 1.0f));
    // Exactly one quad has to cover the whole width; a bar made of many narrow quads of the same
    // colour would count as 0.
    EXPECT_EQ(FlatQuadsSpanning(bar.min.x, bar.min.x + Width(), bar.min.y, colour), 1);

    Click(OnBar(0.5f)); // adding mode: away from the stop
    ASSERT_TRUE(PopupOpen());
    // With three stops the same button answers 7 and closes the popup. With one it answers 0,
    // leaves the popup open and changes no stop.
    EXPECT_EQ(Click(ItemCentre("##flipcolor")), 0) << "the dimmed flip is inert";
    EXPECT_TRUE(PopupOpen());
    ASSERT_EQ(Stops().size(), 1u);
    EXPECT_FLOAT_EQ(Stops()[0].r, 0.2f);
    EXPECT_FLOAT_EQ(Stops()[0].b, 1.0f);
}

TEST_F(GradientEditorTest, StopMarkersAreBlackOnLightStopsAndWhiteOnOthers)
{
    SetStops({{0.0f, 1, 1, 0.95f}, {0.5f, 0.9f, 0.9f, 0.9f}, {1.0f, 0.2f, 0.2f, 0.2f}});
    Draw();
    // Markers are the unfilled rectangles around each stop; their colours by stop.
    struct Case {
        float position;
        ImU32 colour;
    };
    const Case cases[] = {
        {0.0f, IM_COL32(0, 0, 0, 200)},         // brightness 0.983
        {0.5f, IM_COL32(255, 255, 255, 200)},   // exactly 0.9 is not above it
        {1.0f, IM_COL32(255, 255, 255, 200)},
    };
    ImDrawData *data = ImGui::GetDrawData();
    for (const Case &c : cases) {
        const float x = bar.min.x + Width() * c.position;
        bool seen = false;
        // The left edge of a marker is about 3 pixels left of its stop. The colour is compared
        // with its alpha of 200, so opaque black or white vertices of the bar do not match.
        for (int l = 0; l < data->CmdListsCount; ++l)
            for (const ImDrawVert &v : data->CmdLists[l]->VtxBuffer)
                if (std::fabs(v.pos.x - (x - 3.0f)) <= 2.0f && v.col == c.colour) seen = true;
        EXPECT_TRUE(seen) << c.position;
    }
}

//-----------------------------------------------------------------------------
// Shape preview
//-----------------------------------------------------------------------------

TEST_F(GradientEditorTest, ALoopOfNoLengthShowsItsStartAndNeverResets)
{
    editor->BuildGraphIndexTables();
    struct Case {
        float loop;
        bool resets;
    };
    // A length of zero or less must neither wrap the time nor reach a division, which would put
    // infinities or NaNs into the preview's parameters.
    const Case cases[] = {{0.0f, false}, {-5.0f, false}, {100.0f, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.loop);
        drawn->loop_length = c.loop;
        // The time is kept in the editor between frames, so each case has to start it again.
        editor->gradient_preview_time = 0.0f;
        float highest = 0.0f;
        for (int i = 0; i < 10; ++i) {
            Draw();
            // The peak is tracked separately, because after a reset the last value no longer shows
            // how far the time went.
            highest = std::max(highest, editor->gradient_preview_time);
            const gmr_editor::ShapePreviewParams &params = editor->shape_preview_params;
            for (float value : {params.curved_alpha, params.alpha_sharpness, params.intensity, params.gradient_position})
                EXPECT_TRUE(std::isfinite(value));
        }
        if (c.resets) {
            // The time may pass the loop's end by up to one update before it is set back.
            EXPECT_LE(highest, c.loop + editor->ms_per_update);
            // Ten frames without a reset would add up to exactly ten updates, so a smaller value
            // proves that one happened. The ten updates must therefore last longer than the 100 of
            // this case.
            EXPECT_LT(editor->gradient_preview_time, 10.0f * editor->ms_per_update);
        } else {
            EXPECT_NEAR(editor->gradient_preview_time, 10.0f * editor->ms_per_update, 0.01f);
        }
    }
}

TEST(GradientPreviewShapeFrame, FramesFollowTheAnimationFlags)
{
    constexpr uint32_t animate = gmr_state_image_animate, reverse = gmr_state_image_reverse_animation,
                       random = gmr_state_image_random_start_frame;
    struct Case {
        uint32_t flags;
        float rate, start;
        uint32_t frames;
        float time;
        int32_t random_frame;
        uint32_t expected;
    };
    // Time is in milliseconds and rate in frames per second: 450 at 10 gives 4.5, so 4 whole
    // frames. A NaN rate leaves the start frame, and a random start takes 13 mod 8 = 5, ignoring
    // start and time. Without flags, a start of 11 wraps to 3, but -4 becomes 0, where wrapping
    // would have given 4.
    const Case cases[] = {
        {animate, 10.0f, 0.0f, 0, 500.0f, 0, 0},          // no frames
        {animate, 10.0f, 3.0f, 1, 500.0f, 0, 0},          // one frame
        {animate, 10.0f, 2.0f, 8, 450.0f, 0, 6},          // 2 + 4
        {animate, 10.0f, 2.0f, 8, 1000.0f, 0, 4},         // (2 + 10) mod 8
        {animate | reverse, 10.0f, 2.0f, 8, 450.0f, 0, 6}, // 8 + 2 - 4
        {animate, NAN, 2.0f, 8, 450.0f, 0, 2},
        {random, 10.0f, 2.0f, 8, 450.0f, 13, 5},
        {0, 10.0f, 11.0f, 8, 450.0f, 0, 3},
        {0, 10.0f, -4.0f, 8, 450.0f, 0, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(GradientPreviewShapeFrame(c.flags, c.rate, c.start, c.frames, c.time, c.random_frame), c.expected)
            << c.flags << " " << c.start << " " << c.time;
}

//-----------------------------------------------------------------------------
// Copy and paste
//-----------------------------------------------------------------------------

TEST_F(GradientEditorTest, PasteIsInertUntilCopiedThenPastesAnywhereWithCodeNine)
{
    gmr_effect_descriptor *puff = second->children[0];
    Use(puff);
    // One stop, unlike the three of the first emitter, so the counts below show whether a paste
    // took place.
    SetStops({{0.0f, 0.5f, 0.5f, 0.5f}});
    Draw();
    Click(OnBar(0.5f));
    ASSERT_TRUE(PopupOpen());
    // The button can be clicked but does nothing: no code, the stop still there and the popup
    // still open.
    EXPECT_EQ(Click(ItemCentre("##pastegradient")), 0) << "nothing was copied";
    EXPECT_EQ(Stops().size(), 1u);
    EXPECT_TRUE(PopupOpen());
    Click(ImVec2(590, 390));

    // Copy from the first emitter.
    Use(emitter);
    // Shows the new item for a frame, so that `bar` belongs to it before the click.
    Draw();
    Click(OnBar(0.25f));
    // Copying changes no graph, so there is no edit to record and the code is 0.
    EXPECT_EQ(Click(ItemCentre("##copygradient")), 0);
    EXPECT_FALSE(PopupOpen()) << "copying closes the popup";
    // The copy is held by the editor, not by the emitter's own state, so it is still there after
    // Use switches to another item.
    EXPECT_EQ(editor->gradient_clipboard_full, 1);

    // Into the other emitter, then into the one copied from.
    for (gmr_effect_descriptor *target : {puff, emitter}) {
        Use(target);
        Draw();
        Click(OnBar(0.25f));
        // The second target already holds the same three stops, and pasting over them still
        // answers 9.
        EXPECT_EQ(Click(ItemCentre("##pastegradient")), 9);
        const std::vector<Stop> stops = Stops();
        ASSERT_EQ(stops.size(), 3u);
        EXPECT_FLOAT_EQ(stops[1].frame, 0.5f);
        EXPECT_FLOAT_EQ(stops[1].g, 1.0f);
        EXPECT_FLOAT_EQ(stops[2].b, 1.0f);
        ExpectChannelsInStep();
        EXPECT_TRUE(library->modified);
    }
}

//-----------------------------------------------------------------------------
// Ramp rows and presets
//-----------------------------------------------------------------------------

TEST_F(GradientEditorTest, TheBarShowsTheSetsRampRowWhenItHasOne)
{
    gmr_graph_set *set = gmr_GetGraphSet(library, drawn->property_graph_set);
    // The row holds the colours times the heat graph's intensity.
    SetGraph(&set->graphs.data[39], 1.0f);
    // SetStops and SetGraph write to the graphs directly, so the rows have to be rebuilt before
    // they can be read.
    gmr_RebuildColorRamps(library);
    ImVec4 texels[kColorRampRowTexels];
    ASSERT_TRUE(ReadColorRampRow(library, set->color_ramp_id, texels));
    // The ends of a red-green-blue gradient.
    EXPECT_NEAR(texels[0].x, 1.0f, 0.01f);
    EXPECT_NEAR(texels[255].z, 1.0f, 0.01f);
    EXPECT_EQ(texels[128].w, 1.0f);
    struct Case {
        int32_t id;
    };
    // Ids that name no row have to be refused: a negative one, one with a very large upper half,
    // and the set's own id with its lower 16 bits all set.
    for (const Case c : {Case{-1}, Case{(int32_t)0x7FFF0000}, Case{(int32_t)(set->color_ramp_id | 0xFFFF)}})
        EXPECT_FALSE(ReadColorRampRow(library, c.id, texels)) << std::hex << c.id;
}

TEST_F(GradientEditorTest, APresetAdjustedByHalfATurnTakesTheComplementaryHues)
{
    editor->BuildGradientPresets();
    struct Case {
        float hue, brightness, saturation, contrast;
        float in[3], out[3];
    };
    // Orange (1, 0.5, 0) has hue 30, so half a turn gives 210, which is (0, 0.5, 1). Brightness 2
    // doubles 0.4 to 0.8. Saturation 0 raises all channels to the largest one, and contrast 0
    // pulls that largest value to 0.5 while the hue stays.
    const Case cases[] = {
        {0.0f, 1.0f, 1.0f, 1.0f, {1.0f, 0.5f, 0.0f}, {1.0f, 0.5f, 0.0f}},
        {180.0f, 1.0f, 1.0f, 1.0f, {1.0f, 0.5f, 0.0f}, {0.0f, 0.5f, 1.0f}},
        {0.0f, 2.0f, 1.0f, 1.0f, {0.4f, 0.2f, 0.2f}, {0.8f, 0.4f, 0.4f}},
        {0.0f, 1.0f, 0.0f, 1.0f, {1.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}},
        {0.0f, 1.0f, 1.0f, 0.0f, {1.0f, 0.0f, 0.0f}, {0.5f, 0.0f, 0.0f}},
    };
    for (const Case &c : cases) {
        editor->gradient_preset_hue = c.hue;
        editor->gradient_preset_brightness = c.brightness;
        editor->gradient_preset_saturation = c.saturation;
        editor->gradient_preset_contrast = c.contrast;
        // AdjustPresetColor writes its result over its input, so it is given a copy.
        float rgb[3] = {c.in[0], c.in[1], c.in[2]};
        editor->AdjustPresetColor(rgb);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(rgb[k], c.out[k], 1e-4f) << c.hue << " channel " << k;
    }

    // Applied from the popup at half a turn: every stop of preset 13 turned around the wheel.
    editor->gradient_preset_hue = 180.0f;
    // The last case left contrast at 0, which would flatten the preset, so the other three
    // settings go back to neutral.
    editor->gradient_preset_brightness = editor->gradient_preset_saturation = editor->gradient_preset_contrast = 1.0f;
    Draw();
    Click(OnBar(0.25f));
    // This only opens the list of gradients, so nothing is recorded until one is chosen.
    EXPECT_EQ(Click(ItemCentre("##opengradientspopup")), 0);
    EXPECT_EQ(Click(ItemCentre("preset_gradient##13")), 6);
    const GradientPreset &preset = editor->gradient_presets[13];
    const std::vector<Stop> stops = Stops();
    ASSERT_EQ(stops.size(), preset.red.nodes.current_size);
    for (uint32_t i = 0; i < stops.size(); ++i) {
        float rgb[3] = {preset.red.nodes[i].value, preset.green.nodes[i].value, preset.blue.nodes[i].value};
        // The preset itself keeps its original colours. Expected values come from the same
        // function the cases above check with fixed numbers, so this loop tests that choosing a
        // preset applies it to each stop.
        editor->AdjustPresetColor(rgb);
        EXPECT_FLOAT_EQ(stops[i].r, rgb[0]) << i;
        EXPECT_FLOAT_EQ(stops[i].g, rgb[1]) << i;
        EXPECT_FLOAT_EQ(stops[i].b, rgb[2]) << i;
    }
    ExpectChannelsInStep();
    EXPECT_FALSE(PopupOpen());
}

} // namespace

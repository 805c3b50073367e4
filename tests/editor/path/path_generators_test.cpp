// The path tools' shapes and reshaping: presets by their rules and by their node counts, end nodes
// and boxes; the bounds of Path Length, closing, subdividing; relax, decimate, flatten; the
// Spiral, Bend and Wave previews at the cases that show their rules.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "editor/path/path_generators.h"
#include "path_tools_fixture.h"

namespace {

using namespace gmr_editor;

// Checks the path tools that replace, extend, reshape or preview the nodes of one emitter path.
// Outside the preset tests, a case lays a line of nodes, sets the selected range and the tool
// settings on the editor, runs a tool, then reads the stored points or, for spiral, bend and wave,
// the scratch arrays the preview was computed into. Path, range and settings carry over from one
// step of a test to the next, so the order of steps matters: laying a new line resets neither the
// range nor the path's handle offset.
constexpr float kPi = std::numbers::pi_v<float>;

class PathGeneratorsTest : public PathToolsTest
{
protected:
    void SetUp() override
    {
        // The base fixture has to run first: Line writes through path, which is not a member of
        // this class.
        PathToolsTest::SetUp();
        Line(8, {0, 1, 0});
    }

    // `count` nodes from the origin in steps of `step`, built.
    void Line(uint32_t count, gmr_vec3 step)
    {
        path->points.resize(count);
        for (uint32_t i = 0; i < count; ++i) path->points[i] = gmr_vec3{step.x * i, step.y * i, step.z * i};
        // Resizing the points does not touch these two counts, so both are brought into step with
        // them before the build.
        path->path_node_count = path->path_second_count = count;
        gmr_BuildPath(path);
    }
    // Both ends are node indices and both are included: Range(3, 5) selects three nodes. Range(-1,
    // -1) clears the selection, which relax takes as the whole path.
    void Range(int32_t first, int32_t last)
    {
        editor->path_selection.first = first;
        editor->path_selection.last = last;
    }
    gmr_vec3 P(uint32_t i) const { return path->points[i]; }
    // Reads what the last preview computation left in the first scratch set. Those positions
    // include the path's handle offset and the stored points read by P do not: the bend test
    // expects x 2 here and x 0 there for the same node.
    gmr_vec3 Preview(int32_t i) const
    {
        const gmr_path_node_arrays &a = editor->path_scratch_arrays[0];
        return gmr_vec3{a.x[i], a.y[i], a.z[i]};
    }
    // Compared before and after a tool call, the size shows how many undo steps the call pushed.
    uint32_t Snapshots() { return editor->selected_edit_state->path_undo_snapshots[0].size(); }
};

// Compares axis by axis, not by distance. A tolerance of 0 asks for equal values and is used where
// a tool must leave a node alone or copy it.
void ExpectNear(gmr_vec3 a, gmr_vec3 b, float tolerance, const char *what)
{
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

TEST_F(PathGeneratorsTest, RuledPresetsFollowTheirRules)
{
    // Any offset other than 0 would do: it has to survive all the presets applied in the loop.
    path->path_handle_x = 1.5f;
    struct Case {
        int32_t index;
        uint32_t count;
        gmr_vec3 (*rule)(uint32_t i);
    };
    const Case cases[] = {
        {0, 32, [](uint32_t i) { return gmr_vec3{0, 0.25f * i, 0}; }},
        {1, 32, [](uint32_t i) { return gmr_vec3{0.25f * i, 0, 0}; }},
        {2, 34,
         [](uint32_t i) {
             // A circumference of 15.5 over 31 steps gives 0.5 of arc a step and a radius of about
             // 2.467. The i % 31 puts nodes 31, 32 and 33 back on nodes 0, 1 and 2, so 34 nodes
             // close the ring with an overlap of three.
             const double r = 15.5 / (2 * std::numbers::pi), a = 2 * std::numbers::pi * (i % 31) / 31.0;
             return gmr_vec3{0, (float)(r * std::sin(a)), (float)(r * (1 - std::cos(a)))};
         }},
        {4, 32,
         [](uint32_t i) {
             // Two full turns at radius 2 while y climbs to 8: node 0 is at (2, 0, 0) and node 31
             // at (2, 8, 0).
             const double a = 4 * std::numbers::pi * i / 31.0;
             return gmr_vec3{(float)(2 * std::cos(a)), (float)(8.0 * i / 31.0), (float)(2 * std::sin(a))};
         }},
        {5, 64,
         [](uint32_t i) {
             // Six turns whose radius follows half a sine wave: 0 at nodes 0 and 63, almost 4 at
             // nodes 31 and 32.
             const double r = 4 * std::sin(std::numbers::pi * i / 63.0), a = 12 * std::numbers::pi * i / 63.0;
             return gmr_vec3{(float)(r * std::cos(a)), (float)(8.0 * i / 63.0), (float)(r * std::sin(a))};
         }},
    };
    for (const Case &c : cases) {
        ApplyPathPreset(path, 32, c.index);
        // Fatal on purpose: the loop below indexes the points up to this count.
        ASSERT_EQ(path->points.size(), c.count) << "preset " << c.index;
        EXPECT_EQ(path->path_node_count, c.count);
        EXPECT_EQ(path->path_second_count, 32u) << "the node-count word is the one handed in";
        for (uint32_t i = 0; i < c.count; ++i) ExpectNear(P(i), c.rule(i), 1e-4f, kPathPresetNames[c.index]);
        EXPECT_EQ(path->path_handle_x, 1.5f) << "presets keep the offset";
    }
}

TEST_F(PathGeneratorsTest, AuthoredPresetsKeepTheirCountsEndsAndBoxes)
{
    struct Case {
        int32_t index;
        uint32_t count;
        gmr_vec3 first, last, low, high;
    };
    // Stands for no limit. Preset 8 uses it for both x limits and the lower y limit, which leaves
    // only its upper y and its flat z tested.
    const float big = 1e9f;
    const Case cases[] = {
        {3, 34, {0, 0, 0}, {0, 0, 0}, {-2.464f, 0.497f, 0.050f}, {2.464f, 0.573f, 4.971f}},
        {6, 48, {0.4f, 0, 0}, {10.981f, 8, 0}, {-6.15f, 0, -8.30f}, {10.98f, 8, 4.73f}},
        {7, 51, {2, -0.032f, 2.150f}, {2, 0, 1.5f}, {2, -0.03f, -2.00f}, {2, 3.46f, 2.15f}},
        {8, 64, {0, 0, 0}, {7.992f, 0.009f, 0}, {-big, -big, 0}, {big, 2.46f, 0}},
        {9, 96, {-17.305f, 1.474f, 0}, {10.081f, 0.118f, 0}, {-17.30f, -0.67f, 0}, {10.08f, 5.21f, 0}},
        {10, 98, {-7.529f, 1.682f, 0}, {14.330f, 0.690f, 0}, {-7.53f, -2.03f, 0}, {14.33f, 4.31f, 0}},
        {11, 68, {0, 0.973f, 0.200f}, {0, 0.973f, 0.200f}, {0, -1.68f, -4.88f}, {0, 3.40f, 5.13f}},
        {12, 66, {0, 0.144f, -0.369f}, {0, 0.964f, 0.304f}, {0, -1.14f, -6.94f}, {0, 2.90f, 7.01f}},
        {13, 92, {-13.454f, -0.115f, 0.811f}, {-10.099f, 0, 0}, {-18.47f, -1.96f, -6.98f}, {9.17f, 1.31f, 10.41f}},
        {14, 33, {-1.131f, 0.886f, -0.573f}, {8.850f, 5.275f, 8.811f}, {-1.13f, 0.89f, -0.57f}, {8.85f, 5.27f, 8.81f}},
    };
    for (const Case &c : cases) {
        ApplyPathPreset(path, 32, c.index);
        const char *name = kPathPresetNames[c.index];
        ASSERT_EQ(path->points.size(), c.count) << name;
        // The first and last columns of row 3 are not read.
        if (c.index == 3) {
            // Closed like the ring: the last three nodes repeat the first three.
            for (uint32_t i = 0; i < 3; ++i) ExpectNear(P(31 + i), P(i), 1e-6f, name);
        } else {
            ExpectNear(P(0), c.first, 1e-3f, name);
            ExpectNear(P(c.count - 1), c.last, 1e-3f, name);
        }
        // The boxes are given to two decimals: the end nodes may stand just outside them.
        for (uint32_t i = 0; i < c.count; ++i) {
            const gmr_vec3 p = P(i);
            // Rounding to two decimals can be off by 0.005, hence the slack of 0.006: preset 9
            // starts at x -17.305 against a low of -17.30, and the widened limit of -17.306 lets
            // it pass.
            EXPECT_TRUE(p.x >= c.low.x - 0.006f && p.x <= c.high.x + 0.006f) << name << " node " << i << " x " << p.x;
            EXPECT_TRUE(p.y >= c.low.y - 0.006f && p.y <= c.high.y + 0.006f) << name << " node " << i << " y " << p.y;
            EXPECT_TRUE(p.z >= c.low.z - 0.006f && p.z <= c.high.z + 0.006f) << name << " node " << i << " z " << p.z;
        }
    }
    // The count handed in is 5 rather than the 32 used above, so a fixed size of 32 would show.
    ApplyPathPreset(path, 5, 99);
    ASSERT_EQ(path->points.size(), 5u) << "an unknown preset is the word's count of points at the origin";
    ExpectNear(P(4), {0, 0, 0}, 0.0f, "unknown preset");
}

TEST_F(PathGeneratorsTest, PathLengthContinuesTheEndSegmentUpToTheBound)
{
    // New nodes repeat the step of the end they grow from: 16 steps of 0.5 past x 3.5 reach 11.5,
    // and 16 before x 0 reach -8. The path stops at 1024 nodes, so 1020 takes 4 of the 16 asked
    // for and 1024 takes none.
    struct Case {
        uint32_t count;
        gmr_vec3 step;
        bool at_end;
        uint32_t reverse;
        uint32_t added;
        gmr_vec3 new_node; // the outermost new node
        int32_t first, last;
    };
    const Case cases[] = {
        {8, {0, 0, 0}, true, 0, 16, {0, 4.0f, 0}, 7, 23},      // coinciding end: upwards in steps of 0.25
        {8, {0, 0, 0}, false, 0, 16, {0, -4.0f, 0}, 0, 16},    // prepending falls back downwards
        {8, {0.5f, 0, 0}, true, 0, 16, {11.5f, 0, 0}, 7, 23},
        {8, {0.5f, 0, 0}, false, 0, 16, {-8.0f, 0, 0}, 0, 16},
        {8, {0.5f, 0, 0}, true, gmr_path_reverse_direction, 16, {-8.0f, 0, 0}, 7, 23}, // the end of a reversed path is its first node
        {1020, {0, 0.1f, 0}, true, 0, 4, {0, 102.3f, 0}, 1019, 1023},
        {1024, {0, 0.1f, 0}, true, 0, 0, {0, 102.3f, 0}, -1, -1},
    };
    for (const Case &c : cases) {
        Line(c.count, c.step);
        path->path_flags = c.reverse;
        // Cleared so that the full path, which gains no node, can be seen to leave the range at
        // -1.
        Range(-1, -1);
        editor->path_tools.path_extend_count = 16;
        EXPECT_EQ(editor->ExtendPath(path, c.at_end), c.added) << c.count;
        ASSERT_EQ(path->points.size(), c.count + c.added);
        EXPECT_EQ(path->path_node_count, c.count + c.added);
        // The reverse flag swaps the sides. With at_end and the flag both set the nodes go in at
        // the front, so the outermost one is P(0).
        const bool appended = c.at_end != (c.reverse != 0);
        ExpectNear(appended ? P(c.count + c.added - 1) : P(0), c.new_node, 1e-4f, "new node");
        EXPECT_EQ(editor->path_selection.first, c.first);
        EXPECT_EQ(editor->path_selection.last, c.last);
    }
    path->path_flags = 0;
}

TEST_F(PathGeneratorsTest, ClosingWithExtraNodesLeavesPathsItCannotCloseUnchanged)
{
    struct Case {
        const char *what;
        uint32_t count;
        gmr_vec3 step;
        bool closes;
    };
    const Case cases[] = {
        {"every point at one place", 8, {0, 0, 0}, false},
        {"too few nodes", 3, {1, 0, 0}, false},
        {"a straight line", 8, {1, 0, 0}, true},
        {"a gap that would pass the bound", 1000, {0.001f, 0, 0}, false},
    };
    for (const Case &c : cases) {
        Line(c.count, c.step);
        // The gap is measured from the last node to node 1: 7 - 1 = 6 for the straight line, about
        // 50 here, with room for only 24 more nodes under 1024. The point is changed after the
        // build and not built again.
        if (c.count == 1000) path->points[999] = gmr_vec3{0, 0, 50.0f}; // one far node: a wide gap
        const uint32_t before = path->points.size();
        const gmr_vec3 last = P(before - 1);
        editor->ClosePathWithExtraNodes(path);
        if (!c.closes) {
            EXPECT_EQ(path->points.size(), before) << c.what;
            ExpectNear(P(before - 1), last, 0.0f, c.what);
            continue;
        }
        // The gap 6 over spacing 1: ceil(8.4) = 9 nodes, the curve passing node 1 again.
        ASSERT_EQ(path->points.size(), before + 9) << c.what;
        EXPECT_EQ(path->path_second_count, before + 9);
        // With 8 nodes before, nodes 14, 15 and 16 must lie on nodes 0, 1 and 2, the same overlap
        // of three as in the ring preset. Nodes 8 to 13 bridge the way back from x 7.
        ExpectNear(P(before + 7), gmr_vec3{1, 0, 0}, 1e-6f, c.what);
        ExpectNear(P(before + 8), gmr_vec3{2, 0, 0}, 1e-6f, c.what);
        ExpectNear(P(0), P(before + 6), 0.0f, c.what);
    }
    // A gap already closed (the last node on node 1) asks for fewer than two nodes.
    Line(8, {1, 0, 0});
    path->points[7] = gmr_vec3{1, 0, 0};
    editor->ClosePathWithExtraNodes(path);
    EXPECT_EQ(path->points.size(), 8u);
    ExpectNear(P(6), gmr_vec3{6, 0, 0}, 0.0f, "closed gap");
}

TEST_F(PathGeneratorsTest, SubdivideAndDecimateSetTheRange)
{
    Line(10, {1, 0, 0});
    Range(3, 5);
    // Nodes 3 to 5 span two segments, so two midpoints go in: 10 nodes become 12, the range end
    // moves from 5 to 7 and the old node 9 lands at index 11.
    editor->SubdivideSelection(path);
    ASSERT_EQ(path->points.size(), 12u);
    EXPECT_EQ(editor->path_selection.first, 3);
    EXPECT_EQ(editor->path_selection.last, 7);
    ExpectNear(P(4), gmr_vec3{3.5f, 0, 0}, 1e-5f, "midpoint");
    ExpectNear(P(6), gmr_vec3{4.5f, 0, 0}, 1e-5f, "midpoint");
    ExpectNear(P(11), gmr_vec3{9, 0, 0}, 0.0f, "tail");

    Line(1020, {0.01f, 0, 0});
    Range(0, 10);
    // Ten segments would make 1030 nodes. Unlike Path Length, which adds as many as fit,
    // subdividing then changes nothing.
    editor->SubdivideSelection(path);
    EXPECT_EQ(path->points.size(), 1020u) << "the result would pass 1024 nodes";

    Line(10, {1, 0, 0});
    Range(2, 7);
    // Inside 2 to 7 every second node goes, here 3 and 5. Node 7 stays because it ends the range,
    // although it follows the kept node 6.
    editor->DecimateSelection(path);
    ASSERT_EQ(path->points.size(), 8u);
    const float kept[8] = {0, 1, 2, 4, 6, 7, 8, 9};
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(P(i).x, kept[i]);
    EXPECT_EQ(editor->path_selection.last, 5) << "node 7 now sits at 5";
}

TEST_F(PathGeneratorsTest, RelaxSmoothsTheRangeOrTheWholePath)
{
    // Lays the path afresh before each case, since relaxing changes the stored points in place.
    auto zigzag = [this] {
        Line(8, {1, 0, 0});
        for (uint32_t i = 0; i < 8; ++i) path->points[i].y = (i % 2) ? 1.0f : -1.0f;
    };
    editor->path_tools.smoothing_iterations = 4;
    editor->path_tools.smoothing_strength = 0.5f;

    zigzag();
    Range(2, 3); // two selected nodes: nothing in between
    editor->RelaxPathNodes(path);
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(P(i).y, (i % 2) ? 1.0f : -1.0f);

    zigzag();
    Range(-1, -1);
    const uint32_t before = Snapshots();
    editor->RelaxPathNodes(path);
    EXPECT_EQ(P(0).y, -1.0f);
    EXPECT_EQ(P(7).y, 1.0f);
    // Nodes 1 and 6 are left out of this check: they sit beside the fixed ends, which keep pulling
    // them off zero.
    for (uint32_t i = 2; i < 6; ++i) EXPECT_LT(std::fabs(P(i).y), 0.2f) << i;
    EXPECT_EQ(Snapshots(), before + 1);

    zigzag();
    // The ends of the range stay fixed just as the path's ends do, and node 1 outside it is not
    // touched, so only nodes 3 and 4 can move.
    Range(2, 5);
    editor->RelaxPathNodes(path);
    EXPECT_EQ(P(1).y, 1.0f);
    EXPECT_EQ(P(2).y, -1.0f);
    EXPECT_EQ(P(5).y, 1.0f);
    EXPECT_LT(std::fabs(P(3).y), 1.0f);
}

TEST_F(PathGeneratorsTest, FlattenMovesEveryNodeUnlessWeighted)
{
    Line(10, {1, 1, 0});
    editor->path_transform.pivot = gmr_vec3{0, 3.0f, 0};
    // The pivot is in offset space and the points are stored without the offset, so a pivot y of 3
    // gives a stored y of 3 - 1 = 2.
    path->path_handle_y = 1.0f;
    Range(4, 5);
    editor->path_transform.scale_type = 0;
    editor->FlattenPathAxis(path, 4);
    for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(P(i).y, 2.0f) << "node " << i;

    Line(10, {1, 1, 0});
    // With scale type 0 the range 4 to 5 made no difference. With type 1 the same range, still set
    // from above, moves fully and its neighbours only by weight.
    editor->path_transform.scale_type = 1;
    editor->path_transform.influence_count = 2;
    editor->FlattenPathAxis(path, 4);
    EXPECT_EQ(P(4).y, 2.0f);
    EXPECT_EQ(P(5).y, 2.0f);
    // One node out of a weight of 2: f 0.5 moves it half way (3 - 1) x 0.25.
    EXPECT_FLOAT_EQ(P(3).y, 3.0f + (2.0f - 3.0f) * 0.5f);
    // The blend starts from the node's own y and heads for the stored target 2: node 3 ends at 2.5
    // and node 6 at 6 - 4 x 0.5 = 4.
    EXPECT_FLOAT_EQ(P(6).y, 6.0f + (2.0f - 6.0f) * 0.5f);
    EXPECT_EQ(P(7).y, 7.0f) << "two nodes out, f 0: left alone";
    EXPECT_EQ(P(0).y, 0.0f);
    EXPECT_EQ(P(9).y, 9.0f);
    editor->path_transform.scale_type = 0;
}

TEST_F(PathGeneratorsTest, GeneratorsNeedThreeNodesInTheRange)
{
    Line(8, {0, 1, 0});
    // Both ends count, so this is two nodes, one short of what the generators accept.
    Range(2, 3);
    EXPECT_FALSE(editor->ComputeSpiralPreview(path));
    EXPECT_FALSE(editor->ComputeBendPreview(path));
    EXPECT_FALSE(editor->ComputeWavePreview(path));
}

TEST_F(PathGeneratorsTest, BendWithoutAnglesPreviewsAndAppliesTheSamePath)
{
    Line(8, {0, 1, 0});
    path->path_handle_x = 2.0f;
    Range(2, 5);
    editor->path_tools.bend_normal = editor->path_tools.bend_binormal = 0.0f;
    ASSERT_TRUE(editor->ComputeBendPreview(path));
    for (int32_t i = 0; i < 8; ++i) ExpectNear(Preview(i), gmr_vec3{2.0f, (float)i, 0}, 1e-6f, "preview");
    const uint32_t before = Snapshots();
    // Applying takes the handle offset out again. If it did not, x would be stored as 2 and the
    // offset would count twice at the next build.
    editor->ApplyPathPreview(path);
    for (uint32_t i = 0; i < 8; ++i) ExpectNear(P(i), gmr_vec3{0, (float)i, 0}, 1e-6f, "applied");
    EXPECT_EQ(Snapshots(), before + 1);

    // A quarter turn towards the normal (z for a path running up y): the arc keeps the chord's
    // length and the nodes after it turn with its end.
    editor->path_tools.bend_normal = kPi / 2;
    ASSERT_TRUE(editor->ComputeBendPreview(path));
    // The chord from node 2 to node 5 is 3 long and becomes the length of a quarter circle, so R
    // is about 1.91 and the arc ends near y 3.91, z 1.91.
    const float R = 3.0f / (kPi / 2);
    ExpectNear(Preview(5), gmr_vec3{2.0f, 2.0f + R, R}, 1e-3f, "arc end");
    // Node 7 was 2 past the end of the range along y. After the quarter turn those 2 units run
    // along z instead.
    ExpectNear(Preview(7), gmr_vec3{2.0f, 2.0f + R, R + 2.0f}, 2e-2f, "continued after the arc");
    ExpectNear(Preview(1), gmr_vec3{2.0f, 1.0f, 0}, 0.0f, "before the arc");
}

TEST_F(PathGeneratorsTest, WaveZigzagGivesStraightSegmentsBetweenPeaks)
{
    Line(17, {0, 1, 0});
    Range(0, 16);
    PathToolSettings &t = editor->path_tools;
    // Only start values are set for frequency and amplitude. The expected peaks rely on both
    // holding over the whole range with the easings at 0.
    t.wave_start_frequency = 2.0f;
    t.wave_frequency_easing = t.wave_amplitude_easing = 0;
    t.wave_start_amplitude = 1.0f;
    t.wave_zigzag = 1.0f;
    ASSERT_TRUE(editor->ComputeWavePreview(path));
    // Across a path running up y is z. Peaks at u = 1/8 and 3/8 (nodes 2 and 6): the nodes between
    // lie on a line.
    const float across[5] = {Preview(2).z, Preview(3).z, Preview(4).z, Preview(5).z, Preview(6).z};
    EXPECT_NEAR(std::fabs(across[0]), 1.0f, 1e-5f);
    // Equal steps are what tells a zigzag from a sine: a sine falling from 1 at node 2 would be at
    // 0.707 at node 3 and 0 at node 4, two unequal steps.
    for (int k = 1; k < 4; ++k) EXPECT_NEAR(across[k + 1] - across[k], across[1] - across[0], 1e-4f) << k;
    for (int32_t i = 0; i <= 16; ++i) EXPECT_NEAR(Preview(i).y, (float)i, 1e-5f) << "evenly along the chord";
}

TEST_F(PathGeneratorsTest, SphericalSpiralStartsAndEndsOnItsAxis)
{
    Line(12, {0, 1, 0});
    Range(3, 9);
    PathToolSettings &t = editor->path_tools;
    t.spiral_spherical = 1;
    t.spiral_easing = 0;
    t.spiral_start_radius = 2.0f;
    // The height equals the chord from y 3 to y 9, so the end of the range stays where it was and
    // the nodes after it shift by nothing. Another height would change the expected positions of
    // nodes 9 and 11.
    t.spiral_height = 6.0f;
    t.spiral_orientate = 0;
    ASSERT_TRUE(editor->ComputeSpiralPreview(path));
    ExpectNear(Preview(3), gmr_vec3{0, 3, 0}, 1e-5f, "start on the axis");
    ExpectNear(Preview(9), gmr_vec3{0, 9, 0}, 1e-5f, "end on the axis");
    EXPECT_GT(std::hypot(Preview(6).x, Preview(6).z), 1.9f) << "widest half way";
    // Nodes after the range move with its end.
    ExpectNear(Preview(11), gmr_vec3{0, 11, 0}, 1e-5f, "after");
    t.spiral_spherical = 0;
}

TEST_F(PathGeneratorsTest, NodeOperationsRespectTheirRanges)
{
    Line(10, {1, 0, 0});
    // The calls below build on each other: each trim works on the nodes and the range the one
    // before it left.
    Range(2, 8);
    editor->StraightenSelection(path);
    ExpectNear(P(5), gmr_vec3{5, 0, 0}, 1e-6f, "straight");
    // Keeps nodes 0 to 6 and pulls the range end back from 8 to the new last node.
    editor->TrimPathEnd(path, 6);
    EXPECT_EQ(path->points.size(), 7u);
    EXPECT_EQ(editor->path_selection.last, 6);
    editor->TrimPathEnd(path, 2); // needs a node past 2
    EXPECT_EQ(path->points.size(), 7u);
    // Drops nodes 0 to 2, so the old node 3 becomes node 0. Four nodes remain, the fewest a trim
    // may leave.
    editor->TrimPathStart(path, 3);
    ASSERT_EQ(path->points.size(), 4u);
    EXPECT_EQ(P(0).x, 3.0f);
    EXPECT_EQ(editor->path_selection.first, -1) << "the range start was trimmed away";
    editor->TrimPathStart(path, 1); // would leave fewer than four nodes
    EXPECT_EQ(path->points.size(), 4u);
}

} // namespace

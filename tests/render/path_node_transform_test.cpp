// The path-node transforms on small node arrays: influence weights, the weighted and Chain
// translations, the rotations per type, the scaling and the frame of a selected range.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "editor/shell/editor.h"
#include "render/gizmo_geometry.h"
#include "render/path_node_transform.h"

namespace {

using namespace gmr_editor;

// Node arrays of their own: `base` and the written `nodes`, the latter first filled with NaN so
// that a node a transform must not write shows it.
struct Path {
    // The arrays keep their size once built, so the pointers handed out by base() and nodes() stay
    // valid as long as the Path lives. bw and w start at zero and take no part in the
    // expectations.
    std::vector<float> bx, by, bz, bw, x, y, z, w;
    explicit Path(int32_t n) : bx(n), by(n), bz(n), bw(n), x(n, kUnwritten), y(n, kUnwritten), z(n, kUnwritten), w(n)
    {
        // Spacing is one unit along x, while y and z vary so the nodes are not on one line. Node 5
        // is (5, 0.4, 1.0), as 25 % 7 is 4 and 5 % 3 is 2.
        for (int32_t i = 0; i < n; ++i) {
            bx[i] = (float)i;
            by[i] = 0.1f * (float)(i * i % 7);
            bz[i] = 0.5f * (float)(i % 3);
        }
    }
    gmr_path_node_arrays base() { return {bx.data(), by.data(), bz.data(), bw.data()}; }
    gmr_path_node_arrays nodes() { return {x.data(), y.data(), z.data(), w.data()}; }
    gmr_vec3 Base(int32_t i) const { return {bx[i], by[i], bz[i]}; }
    gmr_vec3 Node(int32_t i) const { return {x[i], y[i], z[i]}; }
    // Reads x alone, which is enough as long as a transform writes a node's x, y and z together.
    bool Written(int32_t i) const { return !std::isnan(x[i]); }
    static constexpr float kUnwritten = std::numeric_limits<float>::quiet_NaN();
};

float Distance(gmr_vec3 a, gmr_vec3 b) { return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z)); }

// Compares axis by axis. A NaN fails EXPECT_NEAR, so a node that was left unwritten cannot pass
// here.
void ExpectNear(gmr_vec3 actual, gmr_vec3 expected, float tolerance = 1e-4f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// Rotation about the y axis through the pivot, by angle a.
gmr_vec3 TurnedAboutY(gmr_vec3 p, gmr_vec3 pivot, float a)
{
    // A positive angle carries an offset along z toward x: with a = pi/2, the offset (0, 0, 1)
    // becomes (1, 0, 0). The rotation tests rely on this sign matching an axis of (0, 1, 0).
    const float vx = p.x - pivot.x, vz = p.z - pivot.z;
    return {pivot.x + vx * std::cos(a) + vz * std::sin(a), p.y, pivot.z - vx * std::sin(a) + vz * std::cos(a)};
}

TEST(PathNodeTransform, InfluenceWeights)
{
    // Smoothstep is 3t² - 2t³: for t = 0.75 that is 1.6875 - 0.84375 = 0.84375.
    const float s = PathInfluenceSmoothstep(0.75f);
    EXPECT_FLOAT_EQ(s, 0.84375f);
    // Inside the range the weight is 1; outside it falls with the distance to the nearer end. Node
    // 3 is one step from 4, so influence 4 gives t = 1 - 1/4 = 0.75, and node 2 gives 0.5. At
    // distance 4 the weight has reached 0, as it has at distance 1 with influence 1. Influence 0
    // must also give 0 outside the range.
    struct Case {
        int32_t index, first, last, influence;
        float weight;
    } cases[] = {
        {5, 4, 6, 1, 1.0f}, {3, 4, 6, 1, 0.0f}, {7, 4, 6, 1, 0.0f}, {3, 4, 6, 4, s},  {7, 4, 6, 4, s},
        {0, 4, 6, 4, 0.0f}, {10, 4, 6, 4, 0.0f}, {2, 4, 6, 4, PathInfluenceSmoothstep(0.5f)}, {3, 4, 6, 0, 0.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_FLOAT_EQ(PathInfluenceWeight(c.index, c.first, c.last, c.influence), c.weight);
    }
}

TEST(PathNodeTransform, WeightedTranslationWritesOnlyTheInfluence)
{
    const gmr_vec3 delta{1, 2, -3};
    for (int32_t influence : {1, 4}) {
        SCOPED_TRACE(influence);
        Path path(16);
        WeightedTranslatePathNodes(path.base(), path.nodes(), 16, 6, 8, influence, delta);
        for (int32_t i = 0; i < 16; ++i) {
            const float w = PathInfluenceWeight(i, 6, 8, influence);
            // A weight of 0 means the node is skipped, not copied from the base, so its NaN must
            // survive.
            if (w <= 0.0f) {
                EXPECT_FALSE(path.Written(i)) << i;
                continue;
            }
            const gmr_vec3 b = path.Base(i);
            ExpectNear(path.Node(i), {b.x + w * delta.x, b.y + w * delta.y, b.z + w * delta.z});
        }
        // Node 5 is one step before the range: influence 1 gives it weight 0, influence 4 gives it
        // 0.84375. This pins the reach without going through the weight function the loop uses.
        EXPECT_EQ(path.Written(5), influence == 4);
    }
    Path edge(4);
    WeightedTranslatePathNodes(edge.base(), edge.nodes(), 4, 0, 3, 8, delta); // the influence past both ends
    // Node 3 is the last in the array and inside the range, so it takes the whole delta: (3, 0.2,
    // 0) becomes (4, 2.2, -3).
    ExpectNear(edge.Node(3), {3 + 1, edge.by[3] + 2, edge.bz[3] - 3});
}

TEST(PathNodeTransform, ChainTranslationKeepsSegmentLengthsOutsideTheRange)
{
    Path path(12);
    // Two coincident base nodes after the range and two before.
    path.bx[9] = path.bx[8], path.by[9] = path.by[8], path.bz[9] = path.bz[8];
    path.bx[1] = path.bx[2], path.by[1] = path.by[2], path.bz[1] = path.bz[2];
    // The range 4 to 6 moves rigidly by (0.5, 3, -1); the other nodes follow along the chain, so
    // unlike the weighted translation this one writes the whole array.
    ChainTranslatePathNodes(path.bx.data(), path.by.data(), path.bz.data(), path.nodes(), 4, 6, 12, 0.5f, 3, -1);
    for (int32_t i = 4; i <= 6; ++i) ExpectNear(path.Node(i), {path.bx[i] + 0.5f, path.by[i] + 3, path.bz[i] - 1});
    // ASSERT ends the test at the first unwritten node and names it, before NaN spreads into the
    // distances below.
    for (int32_t i = 0; i < 12; ++i) ASSERT_TRUE(path.Written(i)) << i;
    // Each i stands for the segment from i - 1 to i, hence the start at 1. At i = 7 it is the
    // segment that ties the moved node 6 to its first follower.
    for (int32_t i = 1; i < 12; ++i) {
        if (i >= 4 && i <= 6) continue;
        SCOPED_TRACE(i);
        EXPECT_NEAR(Distance(path.Node(i), path.Node(i - 1)), Distance(path.Base(i), path.Base(i - 1)), 1e-4f);
    }
    // A segment of length zero has no direction to normalise. The pair must still land on one
    // point, and a division by that length would show up here as NaN.
    ExpectNear(path.Node(9), path.Node(8));
    ExpectNear(path.Node(1), path.Node(2));
    // Nothing moved: nothing changes.
    Path still(6);
    ChainTranslatePathNodes(still.bx.data(), still.by.data(), still.bz.data(), still.nodes(), 2, 3, 6, 0, 0, 0);
    for (int32_t i = 0; i < 6; ++i) ExpectNear(still.Node(i), still.Base(i), 1e-6f);
}

TEST(PathNodeTransform, RotationPerType)
{
    const gmr_vec3 pivot{5, 0, 0}, axis{0, 1, 0};
    const float angle = 0.7f, s = PathInfluenceSmoothstep(0.75f);
    // Node 3 has t = 0.75, so typed values turn it by 0.84375 of the angle. Dragging applies the
    // smoothstep a second time, which gives about 0.934: of 0.7 radians, roughly 0.591 typed
    // against 0.654 dragged.
    struct Case {
        const char *name;
        PathWeighting weighting;
        float neighbour;  // the fraction of the angle node 3 turns by
        bool far_written; // node 0, beyond the influence
    } cases[] = {
        {"whole path", path_weighting_whole, 1.0f, true},
        {"weighted while dragging", path_weighting_drag, PathInfluenceSmoothstep(s), true},
        {"weighted from typed values", path_weighting_typed, s, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Path path(12);
        RotatePathNodes(path.base(), path.nodes(), 12, 4, 6, 4, c.weighting, pivot, axis, angle);
        for (int32_t i = 4; i <= 6; ++i) ExpectNear(path.Node(i), TurnedAboutY(path.Base(i), pivot, angle));
        ExpectNear(path.Node(3), TurnedAboutY(path.Base(3), pivot, angle * c.neighbour));
        ASSERT_EQ(path.Written(0), c.far_written);
        // Nodes 0 and 11 are 4 and 5 steps from the range, so their weight is 0. Dragging still
        // writes them, at their base places; typed values leave them alone.
        const float far_angle = c.weighting == path_weighting_whole ? angle : 0.0f;
        if (c.far_written) ExpectNear(path.Node(0), TurnedAboutY(path.Base(0), pivot, far_angle));
        if (c.far_written) ExpectNear(path.Node(11), TurnedAboutY(path.Base(11), pivot, far_angle));
    }
    // Typed values turn the nodes themselves: base and nodes are one array.
    Path in_place(8);
    const gmr_path_node_arrays own = in_place.base();
    // Copied first, because the rotation overwrites the array it reads. Node 5 is offset from the
    // pivot by z = 1, so it must end near x = 5.644, z = 0.765. Using the new x to compute z would
    // give about 0.350.
    const gmr_vec3 before = in_place.Base(5);
    RotatePathNodes(own, own, 8, 5, 5, 1, path_weighting_typed, pivot, axis, angle);
    ExpectNear(in_place.Base(5), TurnedAboutY(before, pivot, angle));
}

TEST(PathNodeTransform, SplitRotationKeepsTheFirstNode)
{
    // The tangent serves as the rotation axis; pointing it along y lets TurnedAboutY supply the
    // expected places.
    const gmr_vec3 pivot{4, 0, 0}, tangent{0, 1, 0};
    struct Case {
        const char *name;
        int32_t side;
        float start, end;
    } cases[] = {
        {"typed, both sides", gizmo_axis_none, 0.3f, -0.6f},
        {"dragging the start side", gizmo_axis_x, 0.3f, -0.6f},
        {"dragging the end side", gizmo_axis_y, 0.3f, -0.6f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Path path(9);
        SplitRotatePathNodes(path.base(), path.nodes(), 9, 4, pivot, tangent, c.start, c.end, c.side);
        // Dragging one side takes the other side's angle as 0. Those nodes must still be written,
        // at their base places, since NaN would fail the loops below.
        const float start = c.side == gizmo_axis_y ? 0.0f : c.start, end = c.side == gizmo_axis_x ? 0.0f : c.end;
        for (int32_t i = 0; i < 4; ++i) ExpectNear(path.Node(i), TurnedAboutY(path.Base(i), pivot, start));
        for (int32_t i = 5; i < 9; ++i) ExpectNear(path.Node(i), TurnedAboutY(path.Base(i), pivot, end));
        // The split node may be skipped or written unchanged. It must not turn with either side:
        // it sits 0.5 off the pivot in z, so a turn by 0.3 would shift its x by about 0.148.
        if (path.Written(4)) ExpectNear(path.Node(4), path.Base(4));
    }
}

TEST(PathNodeTransform, Scaling)
{
    const gmr_vec3 pivot{5, 1, 0};
    Path flat(10);
    // A factor of 0 is valid and flattens y onto the pivot's 1. Doubling x about 5 sends node 0 to
    // 5 + (0 - 5) * 2 = -5.
    ScalePathNodes(flat.base(), flat.nodes(), 10, 0, 9, 1, path_weighting_whole, pivot, {2, 0, 1});
    for (int32_t i = 0; i < 10; ++i) {
        EXPECT_FLOAT_EQ(flat.y[i], 1.0f); // onto the pivot's plane
        EXPECT_FLOAT_EQ(flat.x[i], 5 + (flat.bx[i] - 5) * 2);
    }
    const float s = PathInfluenceSmoothstep(0.75f);
    for (PathWeighting weighting : {path_weighting_drag, path_weighting_typed}) {
        SCOPED_TRACE(weighting);
        Path path(12);
        ScalePathNodes(path.base(), path.nodes(), 12, 4, 6, 4, weighting, pivot, {3, 1, 1});
        EXPECT_FLOAT_EQ(path.x[5], 5 + (path.bx[5] - 5) * 3);
        // The weight blends the factor between 1 and 3: 1 + 2 * 0.84375 = 2.6875, so node 3 goes
        // to 5 - 2 * 2.6875 = -0.375. Both weightings use the single smoothstep here, unlike the
        // rotation.
        EXPECT_NEAR(path.x[3], 5 + (path.bx[3] - 5) * (2 * s + 1), 1e-5f);
        EXPECT_EQ(path.Written(0), weighting == path_weighting_drag);
        if (path.Written(0)) ExpectNear(path.Node(0), path.Base(0));
    }
}

TEST(PathNodeTransform, RangeFrame)
{
    // Nodes up the z axis, then a bend toward x.
    float x[] = {0, 0, 0, 0, 2, 4, 6}, y[7] = {}, z[] = {0, 1, 2, 3, 3, 3, 3}, w[7] = {};
    const gmr_path_node_arrays nodes{x, y, z, w};
    gmr_vec3 frame[3];
    PathRangeFrame(nodes, 7, 1, 1, frame); // one node: the tangent at it
    ExpectNear(frame[2], {0, 0, 1});
    // The operand order sets the sign: tangent z crossed with the reference y is -x, and swapping
    // them would flip this axis.
    ExpectNear(frame[0], {-1, 0, 0}); // z x y
    ExpectNear(frame[1], {0, 1, 0});
    PathRangeFrame(nodes, 7, 5, 5, frame);
    ExpectNear(frame[2], {1, 0, 0});
    // Two nodes: half-way between them, where the bend turns the curve.
    PathRangeFrame(nodes, 7, 3, 4, frame);
    gmr_vec3 d;
    // The direction is not assumed to be of unit length, so it is normalised before it is compared
    // with the frame's tangent.
    PathDirectionAtNode(&d, nodes, 7, 3, 0.5f);
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    ExpectNear(frame[2], {d.x / length, d.y / length, d.z / length});
    for (int a = 0; a < 3; ++a) {
        EXPECT_NEAR(Distance(frame[a], {0, 0, 0}), 1.0f, 1e-5f);
        // The modulo pairs the axes as 0-1, 1-2 and 2-0, which covers each right angle once.
        const gmr_vec3 b = frame[(a + 1) % 3];
        EXPECT_NEAR(frame[a].x * b.x + frame[a].y * b.y + frame[a].z * b.z, 0.0f, 1e-5f);
    }
    // A vertical curve takes x as its reference.
    float vy[] = {0, 1, 2, 3}, zero[4] = {};
    // The tangent is parallel to y here, so a cross product with y would have length zero; the
    // unit length checked below shows that another reference was used.
    PathRangeFrame({zero, vy, zero, zero}, 4, 1, 2, frame);
    ExpectNear(frame[2], {0, 1, 0});
    EXPECT_NEAR(Distance(frame[0], {0, 0, 0}), 1.0f, 1e-5f);
    // Coincident nodes have no direction: the identity.
    float same[4] = {2, 2, 2, 2};
    PathRangeFrame({same, same, same, zero}, 4, 1, 2, frame);
    ExpectNear(frame[0], {1, 0, 0});
    ExpectNear(frame[1], {0, 1, 0});
    ExpectNear(frame[2], {0, 0, 1});
}

} // namespace

// The overlay's geometry without a renderer: list capacities, the builders' vertex, triangle and
// line counts, the ray pickers against known rays, the path curve and the node picker.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "editor/shell/editor.h"
#include "editor_fixture.h"
#include "render/gizmo_geometry.h"

namespace {

using namespace gmr_editor;

constexpr float kPi = 3.14159265f;

// Lists over storage of their own, with the frame buffers' capacities unless told.
struct Lists {
    std::vector<GizmoLine> line_storage;
    std::vector<GizmoPoint> point_storage;
    std::vector<GizmoVertex> vertex_storage;
    std::vector<uint32_t> index_storage;
    // These three hold raw pointers into the vectors above, set once in the constructor, so the
    // vectors must not be resized afterwards and a Lists is handed to the builders by reference.
    GizmoLines lines;
    GizmoPoints points;
    GizmoMesh mesh;

    // The capacities come in the order lines, vertices, indices; points keep the full capacity
    // whatever is passed. Lists(5, 10, 9) thus has room for 5 lines, 10 vertices and 3 triangles.
    explicit Lists(uint32_t line_capacity = kGizmoLineCapacity, uint32_t vertex_capacity = kGizmoVertexCapacity,
                   uint32_t index_capacity = kGizmoIndexCapacity)
        : line_storage(line_capacity), point_storage(kGizmoPointCapacity), vertex_storage(vertex_capacity),
          index_storage(index_capacity)
    {
        lines = {line_storage.data(), 0, line_capacity};
        points = {point_storage.data(), 0, kGizmoPointCapacity};
        mesh = {vertex_storage.data(), 0, vertex_capacity, index_storage.data(), 0, index_capacity};
    }
    uint32_t Triangles() const { return mesh.index_count / 3; }
};

gmr_vec3 V(const float p[3]) { return {p[0], p[1], p[2]}; }

void ExpectNear(gmr_vec3 actual, gmr_vec3 expected, float tolerance = 1e-4f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// The real part comes first, so this is no rotation.
constexpr gmr_quaternion kIdentity{1, 0, 0, 0};

TEST(GizmoGeometry, BuildersAddTheirVertexTriangleAndLineCounts)
{
    // The expected counts follow from closed shapes that share vertices. A cone of k sides has k +
    // 2 vertices and 2k triangles, a cylinder 2k + 2 and 4k, and a sphere of 6 by 8 has 5 x 8 + 2
    // = 42 vertices and 2 x 8 + 2 x 4 x 8 = 80 triangles. A box outline is 12 edges plus 3 ticks
    // at 8 corners, 36 lines; a flat one is 4 edges plus 2 ticks at 4 corners, 12 lines.
    struct Case {
        const char *name;
        // A plain function pointer is enough because the lambdas capture nothing; whatever they
        // need arrives through the Lists argument.
        void (*build)(Lists &);
        uint32_t vertices, triangles, lines;
    } cases[] = {
        {"cone k=16", [](Lists &l) { l.mesh.AddCone({0, 0, 0}, {0, 1, 0}, 0.2f, 1, 16); }, 18, 32, 0},
        {"cylinder k=6", [](Lists &l) { l.mesh.AddCylinder({0, 0, 0}, {1, 0, 0}, 0.2f, 1, 6); }, 14, 24, 0},
        {"sphere 6x8", [](Lists &l) { l.mesh.AddSphere({0, 0, 0}, 1, 1, 6, 8); }, 42, 80, 0},
        {"translate gizmo", [](Lists &l) { l.mesh.AddTranslateGizmo({0, 0, 0}, 1, 6, 6); }, 3 * (34 + 18), 3 * (64 + 32), 0},
        {"circle k=48", [](Lists &l) { l.lines.AddCircle({0, 0, 0}, {0, 0, 1}, 1, 0.1f, 1, 48); }, 0, 0, 48},
        {"wire cube", [](Lists &l) { l.lines.AddWireCube({0, 0, 0}, {1, 1, 1}, 0.1f, 1); }, 0, 0, 12},
        {"bounds box", [](Lists &l) { l.lines.AddBoundsBox({-1, -1, -1}, {1, 1, 1}, 1, kGizmoColorShape); }, 0, 0, 36},
        {"emitter box", [](Lists &l) { l.lines.AddEmitterShape({1, 2, 3}, false, 1, {0, 0, 0}, kIdentity); }, 0, 0, 36},
        {"flat emitter", [](Lists &l) { l.lines.AddEmitterShape({1, 2, 3}, true, 1, {0, 0, 0}, kIdentity); }, 0, 0, 12},
        {"zero emitter: edges, no ticks", [](Lists &l) { l.lines.AddEmitterShape({0, 0, 0}, false, 1, {0, 0, 0}, kIdentity); }, 0, 0, 12},
        {"handle", [](Lists &l) { l.lines.AddHandle(l.mesh, {0, 0, 0}, {1, 1, 1}, 1, 0.1f); }, 42, 80, 4},
        {"rotate gizmo", [](Lists &l) {
             const gmr_vec3 frame[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
             l.lines.AddRotateGizmo({0, 0, 0}, 1, 6, 6, frame);
         }, 0, 0, 144},
        {"scale gizmo", [](Lists &l) { l.lines.AddScaleGizmo(l.mesh, {0, 0, 0}, 1, 6, 6); }, 3 * 14, 3 * 24, 36},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Lists lists;
        c.build(lists);
        EXPECT_EQ(lists.mesh.vertex_count, c.vertices);
        EXPECT_EQ(lists.Triangles(), c.triangles);
        EXPECT_EQ(lists.lines.count, c.lines);
        // The counts can be right while the triangles are wrong, so the indices are checked as
        // well: one at or past vertex_count would make the renderer read a vertex that was not
        // added.
        for (uint32_t i = 0; i < lists.mesh.index_count; ++i) ASSERT_LT(lists.mesh.indices[i], lists.mesh.vertex_count);
    }
}

TEST(GizmoGeometry, FullListsDropFurtherElementsWithoutWritingPastThem)
{
    // The cone below wants 18 vertices and 96 indices, so it runs into both limits of the mesh, 10
    // and 9, part of the way through.
    Lists lists(5, 10, 9);
    for (int i = 0; i < 7; ++i) lists.lines.Add({0, 0, 0}, {1, 0, 0}, 1, 1);
    EXPECT_EQ(lists.lines.count, 5u);

    // A cone of 16 segments meets the full lists: what was appended stays consistent.
    lists.mesh.AddCone({0, 0, 0}, {0, 1, 0}, 1, 1, 16);
    EXPECT_EQ(lists.mesh.vertex_count, 10u);
    EXPECT_EQ(lists.mesh.index_count, 9u);
    for (uint32_t i = 0; i < lists.mesh.index_count; ++i) EXPECT_LT(lists.mesh.indices[i], 10u);

    // Two free index slots take no triangle.
    Lists tight(1, 3, 5);
    tight.mesh.AddVertex({0, 0, 0}, 1);
    tight.mesh.AddVertex({1, 0, 0}, 1);
    tight.mesh.AddVertex({0, 1, 0}, 1);
    tight.mesh.AddTriangle(0, 1, 2);
    // The first triangle took 3 of the 5 index slots. The second has to be dropped whole, since
    // writing the 2 indices that fit would leave index_count no longer a multiple of 3.
    tight.mesh.AddTriangle(0, 1, 2);
    EXPECT_EQ(tight.mesh.index_count, 3u);

    Lists full;
    for (uint32_t i = 0; i < kGizmoPointCapacity + 3; ++i) full.points.Add({0, 0, 0}, 1, 1);
    EXPECT_EQ(full.points.count, kGizmoPointCapacity);
    // One circle more than the capacity divided by 48 asks for more lines than fit, whatever the
    // capacity is. The count must end exactly at the capacity, so a circle may be cut short and is
    // not refused as a whole.
    for (uint32_t i = 0; i < kGizmoLineCapacity / 48 + 1; ++i) full.lines.AddCircle({0, 0, 0}, {0, 1, 0}, 1, 1, 1, 48);
    EXPECT_EQ(full.lines.count, kGizmoLineCapacity);
}

TEST(GizmoGeometry, CornerTicksFadeOnSmallShapes)
{
    Lists big, tiny;
    big.lines.AddEmitterShape({1, 1, 1}, false, 1, {0, 0, 0}, kIdentity);
    tiny.lines.AddEmitterShape({0.01f, 0.01f, 0.01f}, false, 1, {0, 0, 0}, kIdentity);
    ASSERT_EQ(big.lines.count, 36u);
    ASSERT_EQ(tiny.lines.count, 36u);
    EXPECT_EQ(big.lines.lines[0].color, kGizmoColorShape);
    // Colours carry alpha in the top byte. A large shape has its ticks at their full alpha of 200,
    // while the fade changes just that byte and leaves the white below it alone.
    EXPECT_EQ(big.lines.lines[12].color >> 24, 200u);
    EXPECT_NEAR(tiny.lines.lines[12].color >> 24, 40u, 1u); // 200 x 0.01 / 0.05, truncated
    EXPECT_EQ(tiny.lines.lines[12].color & 0xFFFFFFu, 0xFFFFFFu);
    // The tick shortens with the fade: 0.045 x 0.2.
    const GizmoLine &tick = tiny.lines.lines[12];
    EXPECT_NEAR(std::fabs(tick.end[0] - tick.start[0]), 0.009f, 1e-6f);
    // and reaches no further than the half extent on its axis.
    Lists thin;
    thin.lines.AddEmitterShape({1, 1, 0.01f}, false, 1, {0, 0, 0}, kIdentity);
    const GizmoLine &z_tick = thin.lines.lines[14];
    // The tick is cut to 0.01 by the half extent on z. Had this thin axis also set the fade, as in
    // the tiny box, the length would have been 0.009, so the tight tolerance tells the two rules
    // apart.
    EXPECT_NEAR(std::fabs(z_tick.end[2] - z_tick.start[2]), 0.01f, 1e-6f);

    // The bounds box's ticks take the box colour's alpha, faded.
    Lists bounds;
    // The corners 0 and 0.02 give half extents of 0.01, hence the same fade of 0.2 as above. The
    // colour's alpha 0x64 is 100, and 100 x 0.2 = 20.
    bounds.lines.AddBoundsBox({0, 0, 0}, {0.02f, 0.02f, 0.02f}, 1, 0x64FFFFFF);
    ASSERT_EQ(bounds.lines.count, 36u);
    EXPECT_NEAR(bounds.lines.lines[12].color >> 24, 20u, 1u);
    EXPECT_FLOAT_EQ(bounds.lines.lines[12].thickness, 0.012f);
    EXPECT_FLOAT_EQ(bounds.lines.lines[0].thickness, 0.005f);
}

TEST(GizmoGeometry, FlatEmitterShapeIsARotatedRectangleAtItsCentre)
{
    Lists lists;
    // Sine and cosine of 45 degrees are equal, and a quaternion holds half the angle, so {s, 0, 0,
    // s} turns by 90 degrees about z.
    const float s = std::sqrt(0.5f);
    lists.lines.AddEmitterShape({2, 1, 5}, true, 1, {10, 0, 0}, gmr_quaternion{s, 0, 0, s});
    ASSERT_EQ(lists.lines.count, 12u);
    for (uint32_t i = 0; i < 4; ++i) {
        const GizmoLine &edge = lists.lines.lines[i];
        // The half extent of 5 on z must have no effect on a flat shape.
        EXPECT_NEAR(edge.start[2], 0.0f, 1e-5f);
        // Turned a quarter about z, the rectangle's corners are 1 from the centre on x and 2 on y.
        EXPECT_NEAR(std::fabs(edge.start[0] - 10.0f), 1.0f, 1e-5f);
        EXPECT_NEAR(std::fabs(edge.start[1]), 2.0f, 1e-5f);
        // The four edges form a closed loop: each one ends where the next starts, and the modulo
        // leads the last back to the first.
        ExpectNear(V(edge.end), V(lists.lines.lines[(i + 1) % 4].start));
    }
}

TEST(GizmoGeometry, HandleColoursFollowActiveThenHovered)
{
    Lists lists;
    // The last two arguments are the hovered and then the active axis. An axis takes 34 + 18 = 52
    // vertices for its shaft and cone, so y starts at vertex 52 and z at vertex 104.
    lists.mesh.AddTranslateGizmo({0, 0, 0}, 1, gizmo_axis_y, gizmo_axis_z);
    EXPECT_EQ(lists.mesh.vertices[0].color, kGizmoColorX);
    EXPECT_EQ(lists.mesh.vertices[52].color, kGizmoColorHovered);
    EXPECT_EQ(lists.mesh.vertices[104].color, kGizmoColorActive);
    // With x both hovered and active, the active colour must win.
    EXPECT_EQ(GizmoHandleColor(gizmo_axis_x, gizmo_axis_x, gizmo_axis_x, kGizmoColorX), kGizmoColorActive);

    Lists rings;
    const gmr_vec3 frame[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    rings.lines.AddRotateGizmo({0, 0, 0}, 2, gizmo_axis_x, gizmo_axis_y, frame);
    EXPECT_FLOAT_EQ(rings.lines.lines[0].thickness, 1.5f * 0.04f);
    EXPECT_FLOAT_EQ(rings.lines.lines[48].thickness, 2.0f * 0.04f);
    EXPECT_FLOAT_EQ(rings.lines.lines[96].thickness, 0.04f);
    EXPECT_EQ(rings.lines.lines[96].color, kGizmoColorZ);
}

TEST(GizmoGeometry, PickGizmoAxisEdgeCases)
{
    // With L = 2 the threshold T is 0.16. The point 6 % beyond the tip is just 0.12 past the end
    // of the shaft, less than T, so it is the limit along the axis that rejects it and not the
    // distance. The point beside the shaft is 0.18 away and fails on distance.
    const float L = 2.0f, T = 0.08f * L;
    const gmr_vec3 down{0, 0, -1};
    struct Case {
        const char *name;
        gmr_vec3 origin, direction;
        int32_t expected;
    } cases[] = {
        {"across the x shaft", {1.0f, 0, 5}, down, gizmo_axis_x},
        {"4% beyond the x tip", {1.04f * L, 0, 5}, down, gizmo_axis_x},
        {"6% beyond the x tip", {1.06f * L, 0, 5}, down, gizmo_axis_none},
        {"beside the x shaft, past the threshold", {1.0f, 0.09f * L, 5}, down, gizmo_axis_none},
        {"across the y shaft", {0, 1.5f, 5}, down, gizmo_axis_y},
        {"across the z shaft", {0, 5, 1.0f}, {0, -1, 0}, gizmo_axis_z},
        {"nowhere near", {5, 5, 5}, down, gizmo_axis_none},
        {"nearer the y shaft than the x", {0.03f, 1.0f, 5}, down, gizmo_axis_y},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PickGizmoAxis(c.origin, c.direction, {0, 0, 0}, L, T), c.expected);
    }
    // A ray exactly along an axis is degenerate for that axis and never picks it.
    EXPECT_NE(PickGizmoAxis({-5, 0, 0}, {1, 0, 0}, {0, 0, 0}, L, T), gizmo_axis_x);
    // Both of these rays pass through the origin, where the other two axes start, so the checks
    // rule out one axis and do not name a winner.
    EXPECT_NE(PickGizmoAxis({0, -5, 0}, {0, 1, 0}, {0, 0, 0}, L, T), gizmo_axis_y);
}

TEST(GizmoGeometry, PickRotationRingAndSideRing)
{
    // The rays run along a ring's normal and so lie parallel to the planes of the other two rings,
    // which keeps the expected answer down to one ring. A hit counts when the point where the ray
    // meets the plane is within 0.1 of the radius 2: (2, 0, 0) is on the ring, (1, 0, 0) is a
    // whole unit inside it.
    const gmr_vec3 nx{1, 0, 0}, ny{0, 1, 0}, nz{0, 0, 1};
    struct Case {
        const char *name;
        gmr_vec3 origin, direction;
        int32_t expected;
    } cases[] = {
        {"onto the z ring", {2, 0, 5}, {0, 0, -1}, gizmo_axis_z},
        {"onto the x ring", {5, 0, 2}, {-1, 0, 0}, gizmo_axis_x},
        {"onto the y ring from below", {0, -5, -2}, {0, 1, 0}, gizmo_axis_y},
        {"ring behind the ray", {2, 0, -5}, {0, 0, -1}, gizmo_axis_none},
        {"inside the ring", {1, 0, 5}, {0, 0, -1}, gizmo_axis_none},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PickRotationRing(c.origin, c.direction, {0, 0, 0}, 2, 0.1f, nx, ny, nz), c.expected);
    }
    // Side rings keep the nearer of two hits.
    SideRingPick pick{{0, 0, -1}, {0, 0, 1}, {2.05f, 0, 5}, 1, 0.1f, gizmo_axis_none};
    PickSideRing(pick, {1, 0, 0}, gizmo_axis_x);
    PickSideRing(pick, {1.08f, 0, 0}, gizmo_axis_y);
    EXPECT_EQ(pick.code, gizmo_axis_y);
    EXPECT_NEAR(pick.best_distance, 0.03f, 1e-5f);
    PickSideRing(pick, {0, 0, 10}, gizmo_axis_z); // behind the ray
    EXPECT_EQ(pick.code, gizmo_axis_y);
}

TEST(GizmoGeometry, RayParametersAndRingAnglesMatchTheDrawnGeometry)
{
    EXPECT_NEAR(RayAxisParameter({2, 5, 0}, {0, -1, 0}, {0, 0, 0}, {1, 0, 0}), 2.0f, 1e-5f);
    EXPECT_NEAR(RayAxisParameter({2, 5, 0}, {0, 1, 0}, {0, 0, 0}, {1, 0, 0}), 2.0f, 1e-5f); // a line, not a ray
    // A ray parallel to the axis has no single nearest point on it, and the result is then 0 by
    // convention. RayRingAngle does the same for a ray parallel to the ring's plane.
    EXPECT_EQ(RayAxisParameter({2, 5, 0}, {1, 0, 0}, {0, 0, 0}, {1, 0, 0}), 0.0f);
    EXPECT_EQ(RayRingAngle({0, 5, 0}, {1, 0, 0}, {0, 0, 0}, {0, 1, 0}), 0.0f);

    // A ray through the point a drawn ring has at angle θ reads θ back, for every kind of normal.
    const gmr_vec3 normals[] = {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}, {0.3f, -0.4f, 0.8f}, {0, 0, 0}};
    const float angles[] = {0.0f, 0.5f, 2.0f, -1.0f, -3.0f};
    for (const gmr_vec3 n : normals) {
        Lists lists;
        lists.lines.AddCircle({1, 2, 3}, n, 2, 0.1f, 1, 360);
        // AddCircle falls back to the y axis when the normal is zero, so the ray has to be built
        // about that axis. The slanted normal in the list is not of unit length, so neither
        // function may rely on that.
        const gmr_vec3 normal = n.x == 0 && n.y == 0 && n.z == 0 ? gmr_vec3{0, 1, 0} : n;
        for (float angle : angles) {
            SCOPED_TRACE(angle);
            // The angle is rounded to one of the 360 drawn points after negative angles are
            // brought into one positive turn: 0.5 becomes step 29, and -1.0 becomes 5.283 and then
            // step 303.
            const int step = (int)std::lround((angle < 0 ? angle + 2 * kPi : angle) / (2 * kPi) * 360.0f) % 360;
            const gmr_vec3 point = V(lists.lines.lines[(step + 359) % 360].end);
            const gmr_vec3 origin{point.x + normal.x * 4, point.y + normal.y * 4, point.z + normal.z * 4};
            const float read = RayRingAngle(origin, {-normal.x, -normal.y, -normal.z}, {1, 2, 3}, normal);
            // The comparison is with the rounded step's angle, not the one asked for. The
            // remainder takes out whole turns, so a reading near -pi matches an expected angle
            // near +pi.
            EXPECT_NEAR(std::remainder(read - (float)step * 2 * kPi / 360.0f, 2 * kPi), 0.0f, 1e-3f);
        }
    }
}

TEST(GizmoGeometry, PathCurveRunsFromTheSecondToTheLastButOneNode)
{
    const float x[] = {0, 1, 2, 3, 4, 5}, y[] = {0, 1, 0, 1, 0, 1}, z[] = {0, 0, 0, 0, 0, 0};
    gmr_vec3 p;
    // The index names the first of four consecutive nodes and t runs between the middle two, so
    // index 1 goes from node 2 at t = 0 to node 3 at t = 1.
    PathCurvePoint(&p, x, y, z, 1, 0.0f);
    ExpectNear(p, {2, 0, 0});
    PathCurvePoint(&p, x, y, z, 1, 1.0f);
    ExpectNear(p, {3, 1, 0});

    // A span takes 8 lines, and n nodes have n - 3 spans, so six nodes give 24 lines. A last node
    // of -1 means up to the end of the curve; a last node past the end is cut back, so 3 to 5 of
    // six draws just the span from 3 to 4.
    struct Case {
        const char *name;
        int32_t count, first, last;
        uint32_t lines;
        int32_t start_node, end_node;
    } cases[] = {
        {"three nodes draw nothing", 3, 0, -1, 0, 0, 0},
        {"four nodes: one span", 4, 0, -1, 8, 1, 2},
        {"six nodes: three spans", 6, 0, -1, 24, 1, 4},
        {"nodes 2 to 3 of six", 6, 2, 3, 8, 2, 3},
        {"last past the curve", 6, 3, 5, 8, 3, 4},
    };
    const gmr_vec3 offset{10, 0, 0};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Lists lists;
        lists.lines.AddPathCurve(x, y, z, c.count, offset, 0.1f, 7, 8, c.first, c.last);
        ASSERT_EQ(lists.lines.count, c.lines);
        // This must come before the checks on the last line, because c.lines - 1 is unsigned and
        // would wrap round to 4294967295.
        if (c.lines == 0) continue;
        ExpectNear(V(lists.lines.lines[0].start), {x[c.start_node] + 10, y[c.start_node], 0});
        ExpectNear(V(lists.lines.lines[c.lines - 1].end), {x[c.end_node] + 10, y[c.end_node], 0});
        for (uint32_t i = 1; i < c.lines; ++i) ExpectNear(V(lists.lines.lines[i].start), V(lists.lines.lines[i - 1].end));
    }
}

TEST(GizmoGeometry, ExtrusionGuides)
{
    const float x[] = {1, 1, 1, 1, 1}, y[] = {0, 1, 2, 3, 4}, z[] = {0, 0, 0, 0, 0};
    const PathGuideTransform plain{{1, 1, 1}, {0, 0, 0}, kIdentity, kIdentity, false, {0, 0, 0}};
    Lists arcs;
    arcs.lines.AddArcExtrusion(x, y, z, 5, kPi, 0.0f, plain, 0.1f, 0x3CFFC864, 32, 8);
    EXPECT_EQ(arcs.lines.count, 9u * 32u);
    // Each arc keeps the radius of its curve point about the y axis and ends half a turn round.
    EXPECT_NEAR(arcs.lines.lines[0].start[0], 1.0f, 1e-5f);
    EXPECT_NEAR(arcs.lines.lines[31].end[0], -1.0f, 1e-4f);
    Lists none;
    // These three must add nothing: an angle too small to see, a path of three nodes, which has no
    // curve, and an extrusion of length zero.
    none.lines.AddArcExtrusion(x, y, z, 5, 0.0005f, 0.0f, plain, 0.1f, 1, 32, 8);
    none.lines.AddArcExtrusion(x, y, z, 3, kPi, 0.0f, plain, 0.1f, 1, 32, 8);
    none.lines.AddLinearExtrusion(x, y, z, 5, 0.0f, plain, 0.1f, 1, 10);
    EXPECT_EQ(none.lines.count, 0u);

    Lists linear;
    const PathGuideTransform moved{{2, 1, 1}, {0, 0, 0}, kIdentity, kIdentity, true, {0, 0, 5}};
    linear.lines.AddLinearExtrusion(x, y, z, 5, 1.0f, moved, 0.1f, 1, 10);
    // Five nodes have 2 spans of 10 lines, drawn twice: the length of 1 is split into copies
    // shifted by +0.5 and -0.5 along x. The shift happens before the scale, and the offset of 5 on
    // z is added to both copies.
    ASSERT_EQ(linear.lines.count, 2u * 20u);
    EXPECT_NEAR(linear.lines.lines[0].start[0], 3.0f, 1e-5f);  // (1 + 0.5) scaled by 2
    EXPECT_NEAR(linear.lines.lines[20].start[0], 1.0f, 1e-5f); // (1 - 0.5) scaled by 2
    EXPECT_NEAR(linear.lines.lines[19].end[1], 3.0f, 1e-5f);
    EXPECT_NEAR(linear.lines.lines[19].end[2], 5.0f, 1e-5f);
}

TEST(GizmoGeometry, PathDirectionAtNode)
{
    // The direction is half the difference between the neighbouring nodes and is not normalised:
    // node 1 gives (2 - 0) / 2 = 1, and node 0, standing in for its own missing neighbour, (1 - 0)
    // / 2 = 0.5. An index outside the path gives straight up.
    float x[] = {0, 1, 2, 3}, y[] = {0, 0, 0, 0}, z[] = {0, 0, 0, 0}, w[4] = {};
    const gmr_path_node_arrays nodes{x, y, z, w};
    struct Case {
        int32_t index;
        float t;
        gmr_vec3 expected;
    } cases[] = {
        {-1, 0.0f, {0, 1, 0}}, {4, 0.0f, {0, 1, 0}}, {1, 0.0f, {1, 0, 0}}, {1, 0.5f, {1, 0, 0}},
        {0, 0.0f, {0.5f, 0, 0}}, // the first node repeats itself before it
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.index);
        gmr_vec3 d;
        PathDirectionAtNode(&d, nodes, 4, c.index, c.t);
        ExpectNear(d, c.expected);
    }
}

using PickPathNodeTest = EditorTest;

TEST_F(PickPathNodeTest, NearestNodeWinsWithTiesToTheLowerIndex)
{
    // The offset of 1 on y is added to the nodes when picking, so the rays run at y = 1 although
    // the nodes are stored at y = 0. The table passes a count of 4, which leaves node 4 out.
    float x[] = {-1, 1, 0, 0.05f, 0}, y[] = {0, 0, 0, 0, 0}, z[] = {0, 0, 0, 0, 9}, w[5] = {};
    editor->path_scratch_arrays[1] = gmr_path_node_arrays{x, y, z, w};
    const gmr_vec3 offset{0, 1, 0};
    struct Case {
        const char *name;
        gmr_vec3 origin;
        float threshold;
        int32_t excluded, expected;
    } cases[] = {
        {"node 2 under the ray", {0, 1, 5}, 0.5f, -1, 2},
        {"excluding it gives the next nearest", {0, 1, 5}, 0.5f, 2, 3},
        {"nothing within the threshold", {0, 1, 5}, 0.01f, 2, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(editor->PickPathNode(c.origin, {0, 0, -1}, 4, offset, c.threshold, c.excluded), c.expected);
    }
    // Nodes 0 and 1 are equally far from the ray: the lower wins, excluding it gives the other.
    EXPECT_EQ(editor->PickPathNode({0, 1, 5}, {0, 0, -1}, 2, offset, 1.5f, -1), 0);
    EXPECT_EQ(editor->PickPathNode({0, 1, 5}, {0, 0, -1}, 2, offset, 1.5f, 0), 1);
    // Node 4 stands behind a ray that starts between it and the others.
    EXPECT_EQ(editor->PickPathNode({0, 1, 8}, {0, 0, 1}, 5, offset, 0.5f, -1), 4);
    // From z = 10 looking along +z, all five nodes are behind the ray, and even a threshold of 100
    // must not bring one back.
    EXPECT_EQ(editor->PickPathNode({0, 1, 10}, {0, 0, 1}, 5, offset, 100.0f, -1), -1);
    // The editor outlives these local arrays, so its pointers to them are cleared before the test
    // returns.
    editor->path_scratch_arrays[1] = {};
}

} // namespace

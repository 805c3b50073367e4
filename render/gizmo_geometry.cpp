/*
 * Builds the editor's viewport guides and handles as triangles, lines and points, and works out
 * which of them a ray meets. Shapes go into caller-supplied lists of set capacity; an element that
 * no longer fits is dropped, so a full list gives an incomplete drawing rather than a write past
 * its end. Rings are drawn and their angles read through the same perpendicular frame, which ties
 * a drag to the ring on screen. Path guides sample the library's Catmull-Rom curve and may then
 * pass through the path's transform. The picking functions keep the candidate nearest the ray
 * within a threshold, and path nodes are picked from the editor's own arrays.
 */
#include "render/gizmo_geometry.h"

#include <algorithm>
#include <cmath>

#include "editor/shell/editor.h"

namespace gmr_editor {

namespace {

constexpr float kTwoPi = 6.2831853f;
constexpr float kPi = 3.14159265f;

gmr_vec3 Add3(gmr_vec3 a, gmr_vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
gmr_vec3 Sub3(gmr_vec3 a, gmr_vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
gmr_vec3 Scale3(gmr_vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
gmr_vec3 Mul3(gmr_vec3 a, gmr_vec3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
float Dot3(gmr_vec3 a, gmr_vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
gmr_vec3 Cross3(gmr_vec3 a, gmr_vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float Length3(gmr_vec3 a) { return std::sqrt(Dot3(a, a)); }

constexpr gmr_vec3 kAxes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
constexpr uint32_t kAxisColors[3] = {kGizmoColorX, kGizmoColorY, kGizmoColorZ};

// Angle 0 lies on the tangent and a quarter turn on the bitangent. RayRingAngle measures in the
// same sense, so the two must change together.
gmr_vec3 RingPoint(gmr_vec3 centre, const PerpendicularFrame &frame, float radius, float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    return Add3(centre, Scale3(Add3(Scale3(frame.tangent, c), Scale3(frame.bitangent, s)), radius));
}

// k vertices round `centre` in `frame`; the index of the first.
uint32_t AddRing(GizmoMesh &mesh, gmr_vec3 centre, const PerpendicularFrame &frame, float radius, uint32_t color,
                 uint32_t segments)
{
    // Ring vertices are addressed as first + i. In a full list those indexes reach vertex_count or
    // more, and AddTriangle then refuses them.
    const uint32_t first = mesh.vertex_count;
    for (uint32_t i = 0; i < segments; ++i)
        mesh.AddVertex(RingPoint(centre, frame, radius, kTwoPi * (float)i / (float)segments), color);
    return first;
}

gmr_vec3 Node(const float *x, const float *y, const float *z, int32_t i) { return {x[i], y[i], z[i]}; }

// The tick length and alpha of an outline whose largest half extent is `h`; false when no tick shows.
bool CornerTickLook(float h, float size, float full_alpha, float *length, uint32_t *alpha)
{
    // Written as a negated comparison so that a NaN extent is refused along with zero and negative
    // ones.
    if (!(h > 0.0f)) return false;
    // Outlines smaller than a twentieth of the gizmo size fade in both alpha and length. With size
    // 2, h 0.05 and full alpha 200 the fade is 0.05 / 0.1 = 0.5, giving alpha 100 and a tick of
    // 0.09 * 0.5 = 0.045.
    const float fade = std::min(1.0f, h / (0.05f * size));
    *alpha = (uint32_t)(full_alpha * fade);
    // The cast cuts off fractions, so a very small outline reaches alpha 0 and would only add
    // invisible lines.
    if (*alpha == 0) return false;
    *length = std::max(0.03f * size, 0.9f * 0.05f * size) * fade;
    return *length > 1e-5f;
}

} // namespace

// Takes a point from path space to where it is drawn; without an enabled transform only the origin
// is added.
gmr_vec3 PathGuidePoint(gmr_vec3 point, const PathGuideTransform &transform)
{
    if (transform.enabled) {
        // The order matters: scale, path rotation, emitter position, emitter rotation, origin. The
        // emitter rotation therefore also swings the emitter position. With scale 2, no rotations,
        // emitter position (1, 0, 0) and origin (0, 5, 0), the point (3, 0, 0) becomes (6, 0, 0),
        // then (7, 0, 0), then (7, 5, 0).
        const gmr_vec3 in_path = gmr_QuaternionRotateVec3(transform.path_rotation, Mul3(point, transform.scale));
        point = gmr_QuaternionRotateVec3(transform.emitter_rotation, Add3(in_path, transform.emitter_position));
    }
    return Add3(point, transform.origin);
}

// Gives two unit vectors at right angles to `direction` and to each other. The result depends on
// the direction alone, so separate calls for one normal agree on where angle 0 lies.
PerpendicularFrame PerpendicularFrameOf(gmr_vec3 direction)
{
    const float length = Length3(direction);
    // A direction of almost no length counts as +Y, which avoids a division by zero and still
    // yields a usable frame.
    const gmr_vec3 n = length < 1e-8f ? gmr_vec3{0, 1, 0} : Scale3(direction, 1.0f / length);
    // The cross product with Y shrinks to nothing as the direction nears Y, so X takes over there.
    // Direction X gives tangent (0, 0, 1) and bitangent (0, -1, 0); direction Y gives (0, 0, -1)
    // and (-1, 0, 0).
    const gmr_vec3 reference = std::fabs(n.y) > 0.99f ? gmr_vec3{1, 0, 0} : gmr_vec3{0, 1, 0};
    gmr_vec3 t = Cross3(n, reference);
    const float t_length = Length3(t);
    t = t_length < 1e-8f ? gmr_vec3{0, 1, 0} : Scale3(t, 1.0f / t_length);
    return {t, Cross3(n, t)};
}

// The active handle is tested first, so it keeps its colour while the pointer also hovers over it.
uint32_t GizmoHandleColor(int32_t code, int32_t hovered, int32_t active, uint32_t axis_color)
{
    if (code == active) return kGizmoColorActive;
    if (code == hovered) return kGizmoColorHovered;
    return axis_color;
}

//-----------------------------------------------------------------------------
// Mesh
//-----------------------------------------------------------------------------

uint32_t GizmoMesh::AddVertex(gmr_vec3 position, uint32_t color)
{
    // A full list still returns vertex_count, an index no stored vertex has. Callers need no check
    // of their own, because AddTriangle leaves out whatever refers to it.
    const uint32_t index = vertex_count;
    if (vertex_count < vertex_capacity) {
        vertices[vertex_count++] = GizmoVertex{{position.x, position.y, position.z}, color};
    }
    return index;
}

// Adds all three indexes or none, so a full index list cannot end in part of a triangle.
void GizmoMesh::AddTriangle(uint32_t a, uint32_t b, uint32_t c)
{
    // A vertex the full list dropped would send the draw past the written vertices.
    if (index_capacity - index_count < 3 || a >= vertex_count || b >= vertex_count || c >= vertex_count) return;
    indices[index_count++] = a;
    indices[index_count++] = b;
    indices[index_count++] = c;
}

// One ring serves both the side and the base cap, so a cone takes segments + 2 vertices and 2 *
// segments triangles: 18 and 32 for 16 segments.
void GizmoMesh::AddCone(gmr_vec3 base, gmr_vec3 apex, float radius, uint32_t color, uint32_t segments)
{
    const PerpendicularFrame frame = PerpendicularFrameOf(Sub3(apex, base));
    const uint32_t apex_index = AddVertex(apex, color);
    const uint32_t base_index = AddVertex(base, color);
    const uint32_t ring = AddRing(*this, base, frame, radius, color, segments);
    for (uint32_t i = 0; i < segments; ++i) {
        // The remainder joins the last ring vertex back to the first.
        const uint32_t j = (i + 1) % segments;
        AddTriangle(apex_index, ring + i, ring + j);
        // The base takes the ring in the opposite direction to the side, so that both turn the
        // same way seen from outside.
        AddTriangle(base_index, ring + j, ring + i);
    }
}

// The two rings share one frame, so vertex i of one lies straight across from vertex i of the
// other and the side is not twisted. It takes 2 * segments + 2 vertices and 4 * segments
// triangles: 34 and 64 for 16 segments.
void GizmoMesh::AddCylinder(gmr_vec3 start, gmr_vec3 end, float radius, uint32_t color, uint32_t segments)
{
    const PerpendicularFrame frame = PerpendicularFrameOf(Sub3(end, start));
    const uint32_t start_centre = AddVertex(start, color);
    const uint32_t end_centre = AddVertex(end, color);
    const uint32_t start_ring = AddRing(*this, start, frame, radius, color, segments);
    const uint32_t end_ring = AddRing(*this, end, frame, radius, color, segments);
    for (uint32_t i = 0; i < segments; ++i) {
        const uint32_t j = (i + 1) % segments;
        AddTriangle(start_ring + i, end_ring + i, end_ring + j);
        AddTriangle(start_ring + i, end_ring + j, start_ring + j);
        AddTriangle(start_centre, start_ring + j, start_ring + i);
        AddTriangle(end_centre, end_ring + i, end_ring + j);
    }
}

// Each pole is a single vertex with stacks - 1 rings between them. For 6 stacks and 8 slices that
// is 2 + 5 * 8 = 42 vertices and 80 triangles.
void GizmoMesh::AddSphere(gmr_vec3 centre, float radius, uint32_t color, uint32_t stacks, uint32_t slices)
{
    // With fewer than two stacks there is no ring between the poles, and stacks - 2 below would
    // wrap round.
    if (stacks < 2 || slices == 0) return;
    const uint32_t top = AddVertex(Add3(centre, gmr_vec3{0, radius, 0}), color);
    const uint32_t first_ring = vertex_count;
    for (uint32_t i = 1; i < stacks; ++i) {
        // The angle runs down from the top pole. The loop leaves out both ends, where a ring would
        // shrink to a point.
        const float phi = kPi * (float)i / (float)stacks;
        const float ring_radius = radius * std::sin(phi), height = radius * std::cos(phi);
        for (uint32_t j = 0; j < slices; ++j) {
            const float theta = kTwoPi * (float)j / (float)slices;
            AddVertex(Add3(centre, gmr_vec3{std::cos(theta) * ring_radius, height, std::sin(theta) * ring_radius}), color);
        }
    }
    const uint32_t bottom = AddVertex(Sub3(centre, gmr_vec3{0, radius, 0}), color);
    // With 6 stacks and 8 slices the fifth and last ring starts 32 vertices after the first.
    const uint32_t last_ring = first_ring + (stacks - 2) * slices;
    for (uint32_t j = 0; j < slices; ++j) {
        const uint32_t k = (j + 1) % slices;
        AddTriangle(top, first_ring + k, first_ring + j);
    }
    // Each pass joins a ring to the one below it with two triangles a slice; with two stacks there
    // is one ring and no band.
    for (uint32_t i = 0; i + 2 < stacks; ++i) {
        const uint32_t upper = first_ring + i * slices, lower = upper + slices;
        for (uint32_t j = 0; j < slices; ++j) {
            const uint32_t k = (j + 1) % slices;
            AddTriangle(upper + j, upper + k, lower + j);
            AddTriangle(upper + k, lower + k, lower + j);
        }
    }
    for (uint32_t j = 0; j < slices; ++j) {
        const uint32_t k = (j + 1) % slices;
        AddTriangle(bottom, last_ring + j, last_ring + k);
    }
}

void GizmoMesh::AddTranslateGizmo(gmr_vec3 centre, float size, int32_t hovered, int32_t active)
{
    for (int32_t axis = 0; axis < 3; ++axis) {
        const gmr_vec3 tip = Add3(centre, Scale3(kAxes[axis], size));
        // Measured after the tip is added to the centre, so a size lost to rounding beside a large
        // centre is skipped, as is NaN.
        const float length = Length3(Sub3(tip, centre));
        if (!(length >= 1e-6f)) continue;
        // Relies on the codes of x, y and z following one another; the picking functions build
        // their results in the same way.
        const uint32_t color = GizmoHandleColor(gizmo_axis_x + axis, hovered, active, kAxisColors[axis]);
        // The cone takes the last 0.15 of the size: with size 2 the shaft is 1.7 long and the cone
        // 0.3.
        const float shaft = std::max(0.0f, length - 0.15f * size);
        const gmr_vec3 shaft_end = Add3(centre, Scale3(kAxes[axis], shaft));
        if (shaft > 0.0f) AddCylinder(centre, shaft_end, 0.02f * size, color, 16);
        AddCone(shaft_end, tip, 0.06f * size, color, 16);
    }
}

void GizmoPoints::Add(gmr_vec3 position, float size, uint32_t color)
{
    // Points beyond the capacity are dropped without notice, as in the line list.
    if (count >= capacity) return;
    points[count++] = GizmoPoint{{position.x, position.y, position.z}, color, {size, size, size}};
}

//-----------------------------------------------------------------------------
// Lines
//-----------------------------------------------------------------------------

void GizmoLines::Add(gmr_vec3 start, gmr_vec3 end, uint32_t color, float thickness)
{
    // Every line of the guides below comes through here, so this one test keeps all of them inside
    // the array.
    if (count >= capacity) return;
    lines[count++] = GizmoLine{{start.x, start.y, start.z}, {end.x, end.y, end.z}, color, thickness};
}

void GizmoLines::AddCircle(gmr_vec3 centre, gmr_vec3 normal, float radius, float thickness, uint32_t color,
                           uint32_t segments)
{
    const PerpendicularFrame frame = PerpendicularFrameOf(normal);
    gmr_vec3 previous = RingPoint(centre, frame, radius, 0.0f);
    // Runs up to and including `segments`, so the last line comes back to angle 0 and closes the
    // circle. Zero segments add nothing.
    for (uint32_t i = 1; i <= segments; ++i) {
        const gmr_vec3 point = RingPoint(centre, frame, radius, kTwoPi * (float)i / (float)segments);
        Add(previous, point, color, thickness);
        previous = point;
    }
}

namespace {

// Corner i of a box has sign bit 0 for x, 1 for y, 2 for z; the two faces run in the same order.
constexpr int kFaceOrder[4] = {0, 1, 3, 2};

// The signs come from the bits alone: bits 5 gives (+x, -y, +z). The same function also gives the
// ticks their direction.
gmr_vec3 BoxCorner(gmr_vec3 h, int bits) { return {(bits & 1) ? h.x : -h.x, (bits & 2) ? h.y : -h.y, (bits & 4) ? h.z : -h.z}; }

} // namespace

void GizmoLines::AddWireCube(gmr_vec3 centre, gmr_vec3 half_extents, float thickness, uint32_t color)
{
    for (int face = 0; face < 2; ++face) {
        for (int i = 0; i < 4; ++i) {
            // Neighbours in the face order differ in one bit, so each line is an edge and not a
            // diagonal; face * 4 sets the z bit. For face 1 and i = 1 the line joins corners 5 and
            // 7, along y.
            const int a = kFaceOrder[i] | face * 4, b = kFaceOrder[(i + 1) % 4] | face * 4;
            Add(Add3(centre, BoxCorner(half_extents, a)), Add3(centre, BoxCorner(half_extents, b)), color, thickness);
        }
    }
    // The four remaining edges join each corner of the -z face to its partner at +z, making twelve
    // in all.
    for (int i = 0; i < 4; ++i) {
        Add(Add3(centre, BoxCorner(half_extents, i)), Add3(centre, BoxCorner(half_extents, i | 4)), color, thickness);
    }
}

void GizmoLines::AddBoundsBox(gmr_vec3 min_corner, gmr_vec3 max_corner, float size, uint32_t color)
{
    const gmr_vec3 centre = Scale3(Add3(min_corner, max_corner), 0.5f);
    const gmr_vec3 half = Scale3(Sub3(max_corner, min_corner), 0.5f);
    AddWireCube(centre, half, 0.005f * size, color);
    float tick = 0.0f;
    uint32_t alpha = 0;
    // The ticks fade from the colour's own alpha in the top byte, while the box itself keeps its
    // full alpha however small it is.
    if (!CornerTickLook(std::max({half.x, half.y, half.z}), size, (float)(color >> 24), &tick, &alpha)) return;
    const uint32_t tick_color = (color & 0x00FFFFFFu) | (alpha << 24);
    // A tick stops at half the side, so ticks from opposite corners meet in the middle at most.
    const gmr_vec3 reach{std::min(tick, half.x), std::min(tick, half.y), std::min(tick, half.z)};
    for (int bits = 0; bits < 8; ++bits) {
        const gmr_vec3 corner = Add3(centre, BoxCorner(half, bits));
        // The reach takes the corner's signs and is then negated, so each tick points back into
        // the box. A reach of 0.1 at corner (+, -, -) gives (-0.1, 0.1, 0.1).
        const gmr_vec3 inward = Scale3(BoxCorner(reach, bits), -1.0f);
        Add(corner, Add3(corner, gmr_vec3{inward.x, 0, 0}), tick_color, 0.012f * size);
        Add(corner, Add3(corner, gmr_vec3{0, inward.y, 0}), tick_color, 0.012f * size);
        Add(corner, Add3(corner, gmr_vec3{0, 0, inward.z}), tick_color, 0.012f * size);
    }
}

void GizmoLines::AddEmitterShape(gmr_vec3 half_extents, bool flat, float size, gmr_vec3 centre, gmr_quaternion rotation)
{
    const float thickness = 0.005f * size;
    // Rotation comes before the move, so the shape turns about its own centre.
    auto place = [&](gmr_vec3 p) { return Add3(gmr_QuaternionRotateVec3(rotation, p), centre); };
    // A flat shape is a rectangle in its own xy plane: four edges instead of twelve, with its
    // depth also kept out of the tick size.
    const gmr_vec3 h{half_extents.x, half_extents.y, flat ? 0.0f : half_extents.z};
    if (flat) {
        for (int i = 0; i < 4; ++i) {
            Add(place(BoxCorner(h, kFaceOrder[i])), place(BoxCorner(h, kFaceOrder[(i + 1) % 4])), kGizmoColorShape, thickness);
        }
    } else {
        for (int face = 0; face < 2; ++face) {
            for (int i = 0; i < 4; ++i) {
                const int a = kFaceOrder[i] | face * 4, b = kFaceOrder[(i + 1) % 4] | face * 4;
                Add(place(BoxCorner(h, a)), place(BoxCorner(h, b)), kGizmoColorShape, thickness);
            }
        }
        for (int i = 0; i < 4; ++i) Add(place(BoxCorner(h, i)), place(BoxCorner(h, i | 4)), kGizmoColorShape, thickness);
    }
    float tick = 0.0f;
    uint32_t alpha = 0;
    // Ticks are white with alpha 200 at most, less for a small shape. Those of a flat shape have
    // two lines a corner, not three.
    if (!CornerTickLook(std::max({h.x, h.y, h.z}), size, 200.0f, &tick, &alpha)) return;
    AddCornerTicks(h, tick, 0.012f * size, 0x00FFFFFFu | (alpha << 24), flat, centre, rotation);
}

void GizmoLines::AddCornerTicks(gmr_vec3 half_extents, float tick_length, float thickness, uint32_t color, bool flat,
                                gmr_vec3 centre, gmr_quaternion rotation)
{
    auto place = [&](gmr_vec3 p) { return Add3(gmr_QuaternionRotateVec3(rotation, p), centre); };
    const gmr_vec3 h = half_extents;
    const gmr_vec3 reach{std::min(tick_length, h.x), std::min(tick_length, h.y), std::min(tick_length, h.z)};
    const int corners = flat ? 4 : 8;
    for (int bits = 0; bits < corners; ++bits) {
        // Corners 0 to 3 have the z bit clear and would lie at -h.z; the flat case puts them at
        // h.z instead.
        const gmr_vec3 corner = flat ? gmr_vec3{BoxCorner(h, bits).x, BoxCorner(h, bits).y, h.z} : BoxCorner(h, bits);
        const gmr_vec3 inward = Scale3(BoxCorner(reach, bits), -1.0f);
        const gmr_vec3 start = place(corner);
        Add(start, place(Add3(corner, gmr_vec3{inward.x, 0, 0})), color, thickness);
        Add(start, place(Add3(corner, gmr_vec3{0, inward.y, 0})), color, thickness);
        if (!flat) Add(start, place(Add3(corner, gmr_vec3{0, 0, inward.z})), color, thickness);
    }
}

// The axis lines follow the world axes and ignore the handle's direction. The ball's radius
// follows `length`, not the distance to the handle.
void GizmoLines::AddHandle(GizmoMesh &mesh, gmr_vec3 origin, gmr_vec3 handle, float length, float thickness)
{
    for (int axis = 0; axis < 3; ++axis) Add(origin, Add3(origin, Scale3(kAxes[axis], length)), kAxisColors[axis], thickness);
    Add(origin, handle, kGizmoColorHandle, thickness);
    mesh.AddSphere(handle, 0.08f * length, kGizmoColorHandle, 6, 8);
}

void GizmoLines::AddPathCurve(const float *x, const float *y, const float *z, int32_t count, gmr_vec3 offset,
                              float thickness, uint32_t color, uint32_t segments_per_span, int32_t first, int32_t last)
{
    // A span needs four nodes: the curve runs between the middle two while the outer two only bend
    // it. The first and last nodes of a path are therefore never reached.
    if (count < 4 || segments_per_span == 0) return;
    // A negative `last` stands for the end of the path.
    if (last < 0) last = count - 1;
    // Span s runs from node s + 1 to node s + 2, hence the shifts by one and two. With 8 nodes,
    // first 2 and last 5 give spans 1 to 3, which draw nodes 2 to 5; the whole path gives spans 0
    // to 4, nodes 1 to 6.
    const int32_t span_first = std::max(first - 1, 0), span_last = std::min(last - 2, count - 4);
    const float step = 1.0f / (float)segments_per_span;
    bool started = false;
    gmr_vec3 previous{};
    for (int32_t span = span_first; span <= span_last; ++span) {
        if (this->count >= capacity) return; // full: the rest would be dropped anyway
        // t = 1 is left out because the next span starts on that same point.
        for (uint32_t s = 0; s < segments_per_span; ++s) {
            gmr_vec3 point;
            PathCurvePoint(&point, x, y, z, span, (float)s * step);
            point = Add3(point, offset);
            if (started) Add(previous, point, color, thickness);
            previous = point;
            started = true;
        }
    }
    // The last span stopped short of its end, so one more line goes to the end node itself. A
    // range without a span has no previous point and draws nothing.
    if (started) {
        const int32_t end = std::min(last, count - 2);
        Add(previous, Add3(Node(x, y, z, end), offset), color, thickness);
    }
}

void GizmoLines::AddArcExtrusion(const float *x, const float *y, const float *z, int32_t count, float arc_size,
                                 float arc_offset, const PathGuideTransform &transform, float thickness,
                                 uint32_t color, uint32_t segments_per_arc, uint32_t samples)
{
    // The negated comparison refuses a NaN arc along with one too small to see.
    if (count < 4 || !(arc_size >= 0.001f) || samples == 0 || segments_per_arc == 0) return;
    // A path of `count` nodes has count - 3 spans, over which the samples are spread evenly. With
    // 6 nodes and 12 samples the step is 0.25, so sample 5 at 1.25 is span 1, t 0.25.
    const float step = (float)(count - 3) / (float)samples;
    for (uint32_t i = 0; i <= samples && this->count < capacity; ++i) {
        const float position = (float)i * step;
        int32_t span = (int32_t)std::floor(position);
        float t = position - (float)span;
        // The last sample lands on the end of the path, where no span starts. In the example above
        // position 3 becomes span 2 with t = 1.
        if (span >= count - 3) {
            span = count - 4;
            t = 1.0f;
        }
        gmr_vec3 p;
        PathCurvePoint(&p, x, y, z, span, t);
        const float r = std::sqrt(p.x * p.x + p.z * p.z);
        // A point on the Y axis has no angle, and its arc would be a single dot.
        if (r < 1e-6f) continue;
        const float start = std::atan2(p.z, p.x) + arc_offset;
        gmr_vec3 previous{};
        for (uint32_t j = 0; j <= segments_per_arc; ++j) {
            const float theta = start + (float)j * (arc_size / (float)segments_per_arc);
            // The arc sweeps round the path's own Y axis at the point's height. It is transformed
            // afterwards, so scale and rotation act on the arc as a whole.
            const gmr_vec3 point = PathGuidePoint(gmr_vec3{r * std::cos(theta), p.y, r * std::sin(theta)}, transform);
            if (j > 0) Add(previous, point, color, thickness);
            previous = point;
        }
    }
}

void GizmoLines::AddLinearExtrusion(const float *x, const float *y, const float *z, int32_t count, float extrusion,
                                    const PathGuideTransform &transform, float thickness, uint32_t color,
                                    uint32_t segments_per_span)
{
    if (count < 4 || !(extrusion >= 1e-6f) || segments_per_span == 0) return;
    const float step = 1.0f / (float)segments_per_span;
    // Draws the curve twice, half the extrusion to each side along x: an extrusion of 4 gives
    // copies at +2 and -2. The shift comes before the transform and is scaled and rotated with the
    // path.
    for (float side : {0.5f * extrusion, -0.5f * extrusion}) {
        // Starting afresh for each side keeps a line from joining the two copies.
        bool started = false;
        gmr_vec3 previous{};
        for (int32_t span = 0; span <= count - 4; ++span) {
            if (this->count >= capacity) return;
            for (uint32_t s = 0; s < segments_per_span; ++s) {
                gmr_vec3 p;
                PathCurvePoint(&p, x, y, z, span, (float)s * step);
                p.x += side;
                const gmr_vec3 point = PathGuidePoint(p, transform);
                if (started) Add(previous, point, color, thickness);
                previous = point;
                started = true;
            }
        }
        // Closes the last span at its end node, as AddPathCurve does.
        gmr_vec3 end = Node(x, y, z, count - 2);
        end.x += side;
        Add(previous, PathGuidePoint(end, transform), color, thickness);
    }
}

// `frame` holds the three ring normals in x, y, z order. Picking must be given the same normals,
// centre and size as radius, or it answers for rings other than those drawn.
void GizmoLines::AddRotateGizmo(gmr_vec3 centre, float size, int32_t hovered, int32_t active, const gmr_vec3 frame[3])
{
    const float width = 0.02f * size;
    for (int32_t axis = 0; axis < 3; ++axis) {
        const int32_t code = gizmo_axis_x + axis;
        const float thickness = code == active ? 2.0f * width : code == hovered ? 1.5f * width : width;
        AddCircle(centre, frame[axis], size, thickness, GizmoHandleColor(code, hovered, active, kAxisColors[axis]), 48);
    }
}

void GizmoLines::AddScaleGizmo(GizmoMesh &mesh, gmr_vec3 centre, float size, int32_t hovered, int32_t active)
{
    for (int32_t axis = 0; axis < 3; ++axis) {
        const uint32_t color = GizmoHandleColor(gizmo_axis_x + axis, hovered, active, kAxisColors[axis]);
        // The tip lies a full `size` from the centre and the cube is centred on it, so the handle
        // reaches 0.04 * size further.
        const gmr_vec3 tip = Add3(centre, Scale3(kAxes[axis], size));
        mesh.AddCylinder(centre, tip, 0.02f * size, color, 6);
        const float half = 0.04f * size;
        AddWireCube(tip, gmr_vec3{half, half, half}, 0.015f * size, color);
    }
}

//-----------------------------------------------------------------------------
// Curves and rays
//-----------------------------------------------------------------------------

void PathCurvePoint(gmr_vec3 *out, const float *x, const float *y, const float *z, int32_t span, float t)
{
    *out = gmr__catmull_rom_point_soa(x, y, z, (uint32_t)span, t);
}

// Finds, for each axis, the closest points of the ray's line and the axis line, and keeps the axis
// with the smallest gap below the threshold. On a tie the earlier axis stays.
int32_t PickGizmoAxis(gmr_vec3 origin, gmr_vec3 direction, gmr_vec3 centre, float length, float threshold)
{
    int32_t result = gizmo_axis_none;
    float best = threshold;
    const gmr_vec3 w = Sub3(origin, centre);
    for (int32_t axis = 0; axis < 3; ++axis) {
        const gmr_vec3 e = kAxes[axis];
        const float a = Dot3(direction, direction), b = Dot3(direction, e);
        const float d = Dot3(direction, w), ee = Dot3(e, w);
        // The axes have unit length, so this is zero only when ray and axis are parallel. Such an
        // axis keeps the huge distance and loses.
        const float den = a - b * b;
        float distance = 1e10f, v = 0.0f;
        if (std::fabs(den) >= 1e-10f) {
            // u is the place along the ray and v the place along the axis. A ray from (0.5, 0.01,
            // 5) along -Z with the centre at zero gives u = 5 and v = 0.5 on the x axis, a gap of
            // 0.01.
            const float u = (b * ee - d) / den;
            v = (a * ee - b * d) / den;
            distance = Length3(Sub3(Add3(origin, Scale3(direction, u)), Add3(centre, Scale3(e, v))));
        }
        // v is a true distance along the axis, so the handle can be caught up to 5% of its length
        // beyond either end.
        if (v >= -0.05f * length && v <= 1.05f * length && distance < best) {
            best = distance;
            result = gizmo_axis_x + axis;
        }
    }
    return result;
}

// Meets the ray with the ring's plane and compares the hit's distance from the centre with the
// radius: a hit 2.1 away from a ring of radius 2 is off by 0.1. The record carries the best result
// from call to call, so rings can be tried one after another.
void PickSideRing(SideRingPick &pick, gmr_vec3 centre, int32_t code)
{
    const float den = Dot3(pick.normal, pick.direction);
    // A ring seen edge-on has no single hit with the ray and is passed over.
    if (std::fabs(den) < 1e-8f) return;
    const float t = Dot3(Sub3(centre, pick.origin), pick.normal) / den;
    if (t < 0.0f) return;
    const gmr_vec3 hit = Add3(pick.origin, Scale3(pick.direction, t));
    const float distance = std::fabs(Length3(Sub3(hit, centre)) - pick.radius);
    if (distance < pick.best_distance) {
        pick.best_distance = distance;
        pick.code = code;
    }
}

int32_t PickRotationRing(gmr_vec3 origin, gmr_vec3 direction, gmr_vec3 centre, float radius, float threshold,
                         gmr_vec3 normal_x, gmr_vec3 normal_y, gmr_vec3 normal_z)
{
    // The threshold is the first distance to beat, so the code stays at none unless a ring comes
    // nearer. The normal given here is replaced before each test.
    SideRingPick pick{direction, normal_x, origin, radius, threshold, gizmo_axis_none};
    const gmr_vec3 normals[3] = {normal_x, normal_y, normal_z};
    for (int32_t ring = 0; ring < 3; ++ring) {
        pick.normal = normals[ring];
        PickSideRing(pick, centre, gizmo_axis_x + ring);
    }
    return pick.code;
}

// The result counts in lengths of `axis_direction`, not in units. A ray from (3, 0, 5) along -Z
// against the axis (2, 0, 0) through zero gives 6 / 4 = 1.5. Parallel lines give 0.
float RayAxisParameter(gmr_vec3 origin, gmr_vec3 direction, gmr_vec3 axis_origin, gmr_vec3 axis_direction)
{
    const gmr_vec3 w = Sub3(origin, axis_origin);
    const float d1d1 = Dot3(direction, direction), d2d2 = Dot3(axis_direction, axis_direction);
    const float d1d2 = Dot3(direction, axis_direction);
    const float den = d1d1 * d2d2 - d1d2 * d1d2;
    if (std::fabs(den) < 1e-10f) return 0.0f;
    return (Dot3(w, axis_direction) * d1d1 - Dot3(w, direction) * d1d2) / den;
}

// The angle lies between -pi and pi, so it jumps by a full turn where the two ends meet. For
// normal X a hit towards +Z reads 0 and one towards -Y reads pi / 2. A ray parallel to the plane
// gives 0.
float RayRingAngle(gmr_vec3 origin, gmr_vec3 direction, gmr_vec3 centre, gmr_vec3 normal)
{
    const float den = Dot3(normal, direction);
    if (std::fabs(den) < 1e-8f) return 0.0f;
    const float t = Dot3(normal, Sub3(centre, origin)) / den;
    const gmr_vec3 h = Sub3(Add3(origin, Scale3(direction, t)), centre);
    // The ring's own frame, so that the angle read matches the drawn ring even for a normal that
    // is not of unit length.
    const PerpendicularFrame frame = PerpendicularFrameOf(normal);
    return std::atan2(Dot3(frame.bitangent, h), Dot3(frame.tangent, h));
}

void PathDirectionAtNode(gmr_vec3 *out, const gmr_path_node_arrays &nodes, int32_t count, int32_t index, float t)
{
    // An index outside the path answers with straight up instead of reading past the arrays.
    if (index < 0 || index >= count) {
        *out = gmr_vec3{0, 1, 0};
        return;
    }
    // At the ends the missing neighbours are replaced by the end node itself: for index 4 of 5 the
    // four nodes are 3, 4, 4 and 4.
    const int32_t i0 = std::max(index - 1, 0), i2 = std::min(index + 1, count - 1), i3 = std::min(index + 2, count - 1);
    *out = gmr__catmull_rom_tangent(Node(nodes.x, nodes.y, nodes.z, i0), Node(nodes.x, nodes.y, nodes.z, index),
                                    Node(nodes.x, nodes.y, nodes.z, i2), Node(nodes.x, nodes.y, nodes.z, i3), t);
}

// Returns the node nearest the ray, not the one nearest its origin, or -1 when none comes within
// the threshold. On a tie the lower index stays.
int32_t Editor::PickPathNode(gmr_vec3 origin, gmr_vec3 direction, int32_t count, gmr_vec3 offset, float threshold,
                             int32_t excluded)
{
    const gmr_path_node_arrays &display = path_scratch_arrays[1];
    const gmr_path_node_arrays &scratch = path_scratch_arrays[0];
    if (!display.x || count <= 0) return -1;
    const ItemEditorState *state = selected_emitter ? FindItemState(gmr_GetUserData(selected_emitter)) : nullptr;
    // While a path preview is active the selected nodes are read from the scratch arrays and the
    // rest from the display arrays. Both are indexed by the same node number.
    const bool preview = state && state->path_preview_active && path_selection.first >= 0 && scratch.x;
    int32_t result = -1;
    float best = threshold;
    for (int32_t i = 0; i < count; ++i) {
        if (i == excluded) continue;
        const bool from_scratch = preview && i >= path_selection.first && i <= path_selection.last;
        const gmr_path_node_arrays &nodes = from_scratch ? scratch : display;
        const gmr_vec3 p = Add3(Node(nodes.x, nodes.y, nodes.z, i), offset);
        // This is the distance along the ray only when `direction` has unit length, so callers
        // must pass it normalised.
        const float t = Dot3(Sub3(p, origin), direction);
        // Nodes behind the ray's origin cannot be picked.
        if (t < 0.0f) continue;
        const float distance = Length3(Sub3(Add3(origin, Scale3(direction, t)), p));
        if (distance < best) {
            best = distance;
            result = i;
        }
    }
    return result;
}

} // namespace gmr_editor

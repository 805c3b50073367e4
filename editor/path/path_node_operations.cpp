// The node operations of the path node menu and of the looping section. Each works on the control
// points, leaves the path alone when its range or node count does not fit, and rebuilds; the
// caller records the undo snapshot.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "editor/shell/editor.h"
#include "editor/path/path_generators.h"
#include "editor/path/path_undo.h"
#include "editor/path/path_vectors.h"
#include "editor/library_internals.h"

namespace gmr_editor {

using namespace path_vectors;

namespace {

int32_t NodeCount(const gmr_emitter_path *path) { return (int32_t)path->points.current_size; }

// Control point `i` as the build placed it (offset added), read in the path's travel order.
gmr_vec3 BuiltPosition(const gmr_emitter_path *path, int32_t i)
{
    const int32_t n = (int32_t)path->path_node_count;
    // Without usable built nodes the position comes from the control point, with the offset added
    // by hand so both branches return the same kind of position.
    if (gmr__path_usable_nodes(path) == 0 || i < 0 || i >= n)
        return Add(path->points[(uint32_t)i], gmr_vec3{path->path_handle_x, path->path_handle_y, path->path_handle_z});
    const int32_t k = (path->path_flags & gmr_path_reverse_direction) ? n - 1 - i : i;
    return gmr_vec3{path->nodes.x[k], path->nodes.y[k], path->nodes.z[k]};
}

void MoveOffset(gmr_emitter_path *path, gmr_vec3 by)
{
    path->path_handle_x += by.x;
    path->path_handle_y += by.y;
    path->path_handle_z += by.z;
}

// Operations that change the number of points call this before the rebuild, so that both counts
// agree with the array.
void SetNodeCount(gmr_emitter_path *path)
{
    path->path_node_count = path->points.current_size;
    path->path_second_count = path->points.current_size;
}

// The cubic Hermite curve from a with tangent ta to b with tangent tb.
gmr_vec3 Hermite(gmr_vec3 a, gmr_vec3 ta, gmr_vec3 b, gmr_vec3 tb, float t)
{
    const float t2 = t * t, t3 = t2 * t;
    // At t = 0 only h00 is 1 and at t = 1 only h01, so the curve meets a and b exactly. At t = 0.5
    // the weights are 0.5, 0.125, 0.5 and -0.125.
    const float h00 = 2 * t3 - 3 * t2 + 1, h10 = t3 - 2 * t2 + t, h01 = 3 * t2 - 2 * t3, h11 = t3 - t2;
    return Add(Add(Scale(a, h00), Scale(ta, h10)), Add(Scale(b, h01), Scale(tb, h11)));
}

float AverageSpacing(const gmr_vector<gmr_vec3> &p)
{
    const uint32_t n = p.current_size;
    // Fewer than two points have no segment, and n - 1 would be no valid divisor.
    if (n < 2) return 0.0f;
    double sum = 0.0;
    for (uint32_t i = 0; i + 1 < n; ++i) sum += Distance(p[i + 1], p[i]);
    return (float)(sum / (n - 1));
}

} // namespace

void Editor::SetPathOffsetToNode(gmr_emitter_path *path, int32_t node)
{
    if (!path || node < 0 || node >= NodeCount(path)) return;
    // Read before the offset changes, since the rebuild below replaces the built nodes. A node at
    // 3 with offset 1 gives offset -2, which puts the node at 0.
    const gmr_vec3 b = BuiltPosition(path, node);
    gmr_effect_descriptor *item = SelectedPathItem(*this);
    MoveOffset(path, Scale(b, -1.0f));
    RebuildPathAndPreview(path);
    RecordPathHandleChange(item, path);
    // The other path keeps its place against this one.
    if (gmr_emitter_path *partner = GetPartnerPath(path)) {
        MoveOffset(partner, Scale(b, -1.0f));
        RebuildPathAndPreview(partner);
        RecordPathHandleChange(item, partner);
    }
    generator_dirty = true;
}

void Editor::AlignPartnerPathToNode(gmr_emitter_path *path, int32_t node)
{
    if (!path || node < 0 || node >= NodeCount(path)) return;
    gmr_emitter_path *partner = GetPartnerPath(path);
    if (!partner || partner->points.current_size == 0) return;
    // A shorter partner is aligned by its last node. The empty partner was turned away above, so
    // the index is never negative.
    const int32_t j = std::min(node, NodeCount(partner) - 1);
    MoveOffset(partner, Sub(BuiltPosition(path, node), BuiltPosition(partner, j)));
    RebuildPathAndPreview(partner);
    RecordPathHandleChange(SelectedPathItem(*this), partner);
    generator_dirty = true;
}

void Editor::TrimPathEnd(gmr_emitter_path *path, int32_t node)
{
    // Nodes 0..node stay, so at least four remain, and the last two nodes are refused. With 10
    // nodes and node 6, seven are left.
    if (!path || node <= 2 || node >= NodeCount(path) - 1) return;
    path->points.current_size = (uint32_t)node + 1;
    SetNodeCount(path);
    RebuildPathAndPreview(path);
    PathSelection &range = path_selection;
    // A selection wholly behind the cut is cleared; one that reaches across it is shortened to the
    // new last node.
    if (node < range.first) range.first = range.last = -1;
    else if (node < range.last) range.last = node;
}

void Editor::TrimPathStart(gmr_emitter_path *path, int32_t node)
{
    const int32_t n = path ? NodeCount(path) : 0;
    // Leaves at least four nodes: with 10 nodes the highest accepted node is 6.
    if (!path || node <= 0 || node >= n - 3) return;
    memmove((void *)path->points.data, (const void *)(path->points.data + node), (size_t)(n - node) * sizeof(gmr_vec3));
    path->points.current_size = (uint32_t)(n - node);
    SetNodeCount(path);
    RebuildPathAndPreview(path);
    PathSelection &range = path_selection;
    // Indexes move down by the nodes removed. After trimming at 3, a selection 5..8 becomes 2..5,
    // while 2..8 has lost its first node and is cleared as a whole.
    range.first = range.first - node < 0 ? -1 : range.first - node;
    range.last = range.last - node < 0 ? -1 : range.last - node;
    if (range.first < 0 || range.last < 0) range.first = range.last = -1;
    if (range.last > n - node - 1) range.last = n - node - 1;
}

void Editor::StraightenSelection(gmr_emitter_path *path)
{
    if (!path) return;
    const int32_t s = path_selection.first, e = path_selection.last;
    if (s < 0 || e >= NodeCount(path) || e - s < 2) return;
    gmr_vec3 *p = path->points.data;
    // Spaces the inner nodes evenly between the two ends, which the loop does not write and so can
    // read each time.
    for (int32_t i = s + 1; i < e; ++i) p[i] = Lerp(p[s], p[e], (float)(i - s) / (float)(e - s));
    RebuildPathAndPreview(path);
}

void Editor::CurveFitSelection(gmr_emitter_path *path)
{
    if (!path) return;
    const int32_t n = NodeCount(path), s = path_selection.first, e = path_selection.last;
    if (s < 0 || e >= n || e - s < 2) return;
    gmr_vec3 *p = path->points.data;
    // The tangents take in the neighbours outside the selection so the curve joins them smoothly;
    // at a path end only one side exists. Both are read before the loop overwrites p[s + 1] and
    // p[e - 1].
    const gmr_vec3 m0 = s == 0 ? Sub(p[s + 1], p[s]) : Scale(Sub(p[s + 1], p[s - 1]), 0.5f);
    const gmr_vec3 m1 = e < n - 1 ? Scale(Sub(p[e + 1], p[e - 1]), 0.5f) : Sub(p[e], p[e - 1]);
    // The tangents are per node step, but Hermite runs over the whole selection in 0..1, so they
    // are scaled by the number of steps.
    const float L = (float)(e - s);
    const gmr_vec3 a = p[s], b = p[e];
    for (int32_t i = s + 1; i < e; ++i) p[i] = Hermite(a, Scale(m0, L), b, Scale(m1, L), (float)(i - s) / L);
    RebuildPathAndPreview(path);
}

void Editor::SubdivideSelection(gmr_emitter_path *path)
{
    if (!path) return;
    const int32_t n = NodeCount(path), s = path_selection.first, e = path_selection.last;
    // Each selected segment gains a midpoint; the tools stop at their node bound.
    if (s < 0 || s >= e || e >= n || (uint32_t)(n + (e - s)) > kMaxPathToolNodes) return;
    gmr_vector<gmr_vec3> out{};
    if (!out.resize((uint32_t)(n + (e - s)))) return;
    const gmr_vec3 *p = path->points.data;
    uint32_t w = 0;
    for (int32_t k = 0; k < s; ++k) out[w++] = p[k];
    for (int32_t k = s; k < e; ++k) {
        out[w++] = p[k];
        // The midpoint lies on the curve through the segment's neighbours, not on the straight
        // line. At the path's ends the missing neighbour is replaced by the end node itself.
        out[w++] = gmr__catmull_rom_point(p[std::max(k - 1, 0)], p[k], p[k + 1], p[std::min(k + 2, n - 1)], 0.5f);
    }
    for (int32_t k = e; k < n; ++k) out[w++] = p[k];
    path->points.free();
    path->points = out;
    SetNodeCount(path);
    // Covers the same stretch with its new midpoints: 2..4 becomes 2..6.
    path_selection.last = s + 2 * (e - s);
    RebuildPathAndPreview(path);
}

void Editor::DecimateSelection(gmr_emitter_path *path)
{
    if (!path) return;
    const int32_t n = NodeCount(path), s = path_selection.first, e = path_selection.last;
    if (s < 0 || e >= n || e - s < 2) return;
    gmr_vec3 *p = path->points.data;
    // In place: the write index never passes the read index.
    int32_t w = s;
    for (int32_t k = s; k <= e; k += 2) p[w++] = p[k];
    // With an odd number of segments the step of two misses the last node, so it is added here:
    // 2..7 keeps 2, 4, 6 and 7.
    if ((e - s) % 2 == 1) p[w++] = p[e];
    const int32_t last_kept = w - 1;
    for (int32_t k = e + 1; k < n; ++k) p[w++] = p[k];
    path->points.current_size = (uint32_t)w;
    SetNodeCount(path);
    path_selection.last = last_kept;
    RebuildPathAndPreview(path);
}

void Editor::ClosePathWithExtraNodes(gmr_emitter_path *path)
{
    if (!path || path->points.current_size < 4) return;
    gmr_vector<gmr_vec3> &P = path->points;
    const int32_t n = (int32_t)P.current_size;
    const float avg = AverageSpacing(P);
    if (!(avg > 0.0f)) return; // every point at one place: no spacing to close the gap with
    // Measured to P[1], not P[0], because P[0] is rewritten below as part of the blend.
    const float g = Distance(P[1], P[(uint32_t)n - 1]);
    // A gap of 5 with average spacing 2 gives ceil(3.5) = 4 new nodes. The value stays a double
    // until the bounds are checked, so a huge ratio never reaches the int conversion.
    const double wanted = std::ceil((double)g * 1.4 / avg);
    // Fewer than two new nodes would overwrite the path's own last nodes, and the tools never
    // grow a path past their bound.
    if (wanted < 2.0 || (double)n + wanted > (double)kMaxPathToolNodes) return;
    const int32_t b = (int32_t)wanted, q = b - 1;
    // Both ends and their tangents are copied before the resize and before P[0] changes.
    const gmr_vec3 A = P[(uint32_t)n - 1], TA = Scale(Sub(P[(uint32_t)n - 1], P[(uint32_t)n - 2]), (float)q);
    const gmr_vec3 B = P[1], TB = Scale(Scale(Sub(P[2], P[0]), 0.5f), (float)q);
    if (!P.resize((uint32_t)(n + b))) return;
    for (int32_t j = 1; j <= b - 1; ++j) P[(uint32_t)(n - 1 + j)] = Hermite(A, TA, B, TB, (float)j / (float)q);
    P[(uint32_t)(n + b - 2)] = P[1];
    P[(uint32_t)(n + b - 1)] = P[2];
    // The last three points now equal the first three. With n = 10 and b = 4, points 11, 12 and 13
    // match 0, 1 and 2.
    P[0] = P[(uint32_t)(n + b - 3)];
    SetNodeCount(path);
    RebuildPathAndPreview(path);
}

void Editor::ClosePathWithExistingNodes(gmr_emitter_path *path, int32_t wanted)
{
    if (!path || path->points.current_size < 8) return;
    gmr_vector<gmr_vec3> &P = path->points;
    const int32_t n = (int32_t)P.current_size;
    const float avg = AverageSpacing(P);
    const float g = Distance(P[1], P[(uint32_t)n - 1]);
    // Caps the request at what the gap needs plus two: gap 5 and spacing 2 allow at most 6. With
    // zero spacing the request stands.
    if (avg > 0.0f) wanted = std::min(wanted, std::max(3, (int32_t)std::ceil((double)g * 1.4 / avg) + 2));
    // At least 8 points make n - 4 at least 4, so both limits can hold.
    const int32_t r = std::min(std::max(3, wanted), n - 4);
    // Node f stays and starts the blend. With n = 12 and r = 5, f is 7 and q is 3: nodes 8 to 10
    // are blended, 10 and 11 become copies of 1 and 2, and 0 takes node 9.
    const int32_t f = n - r, q = r - 2;
    const gmr_vec3 A = P[(uint32_t)f], TA = Scale(Scale(Sub(P[(uint32_t)f + 1], P[(uint32_t)f - 1]), 0.5f), (float)q);
    const gmr_vec3 B = P[1], TB = Scale(Scale(Sub(P[2], P[0]), 0.5f), (float)q);
    for (int32_t j = 1; j <= q; ++j) P[(uint32_t)(f + j)] = Hermite(A, TA, B, TB, (float)j / (float)q);
    P[(uint32_t)n - 2] = P[1];
    P[(uint32_t)n - 1] = P[2];
    P[0] = P[(uint32_t)n - 3];
    // The number of points is the same as before, so the counts need no update.
    RebuildPathAndPreview(path);
}

} // namespace gmr_editor

/*
 * Moves, rotates and scales runs of path nodes, reading positions from `base` and writing results
 * to `nodes`. Since results derive from `base` and not from an earlier result, repeating a call
 * with a larger delta or angle does not accumulate while the two are separate arrays.
 * PathInfluenceWeight gives the falloff around the inclusive range first..last that the weighted
 * translation, the rotation and the scaling share; the chain translation instead keeps segment
 * lengths. Nodes a function skips keep what `nodes` already held, except where the drag weighting
 * or a split rotation copies them back from `base`. PathRangeFrame only reads nodes and derives
 * three axes for a range.
 */
#include "render/path_node_transform.h"

#include <algorithm>
#include <cmath>

#include "editor/shell/editor.h"
#include "render/gizmo_geometry.h"

namespace gmr_editor {

namespace {

// The range is half-open, so callers can pass begin == end for an empty side and nothing is
// written.
void RestoreNodes(const gmr_path_node_arrays &base, const gmr_path_node_arrays &nodes, int32_t begin, int32_t end)
{
    for (int32_t i = begin; i < end; ++i) {
        nodes.x[i] = base.x[i];
        nodes.y[i] = base.y[i];
        nodes.z[i] = base.z[i];
    }
}

// Rodrigues over a run of nodes that share one angle: a plain loop over the three arrays, so it vectorises.
void RotateRun(const gmr_path_node_arrays &base, const gmr_path_node_arrays &nodes, int32_t begin, int32_t end,
               gmr_vec3 pivot, gmr_vec3 k, float angle)
{
    const float c = std::cos(angle), s = std::sin(angle), one_minus_c = 1.0f - c;
    const float *bx = base.x, *by = base.y, *bz = base.z;
    float *x = nodes.x, *y = nodes.y, *z = nodes.z;
    for (int32_t i = begin; i < end; ++i) {
        // The whole offset is read before any coordinate is written, so `base` and `nodes` may be
        // the same arrays here. The formula needs `k` at unit length; another length would distort
        // the run as well as turn it.
        const float vx = bx[i] - pivot.x, vy = by[i] - pivot.y, vz = bz[i] - pivot.z;
        const float along = (k.x * vx + k.y * vy + k.z * vz) * one_minus_c;
        const float cx = k.y * vz - k.z * vy, cy = k.z * vx - k.x * vz, cz = k.x * vy - k.y * vx;
        x[i] = pivot.x + vx * c + cx * s + k.x * along;
        y[i] = pivot.y + vy * c + cy * s + k.y * along;
        z[i] = pivot.z + vz * c + cz * s + k.z * along;
    }
}

// A factor of 1 keeps the coordinate, 0 flattens it onto the pivot and a negative one mirrors it.
void ScaleNode(const gmr_path_node_arrays &base, const gmr_path_node_arrays &nodes, int32_t i, gmr_vec3 pivot, gmr_vec3 s)
{
    nodes.x[i] = pivot.x + (base.x[i] - pivot.x) * s.x;
    nodes.y[i] = pivot.y + (base.y[i] - pivot.y) * s.y;
    nodes.z[i] = pivot.z + (base.z[i] - pivot.z) * s.z;
}

// The followers of a Chain translation: node i keeps its base distance from the already moved
// node `previous`, pulled toward its old place.
void FollowNeighbour(const float *bx, const float *by, const float *bz, const gmr_path_node_arrays &nodes, int32_t i,
                     int32_t previous)
{
    // With base x of 0 and 10 and the neighbour moved to 4, the segment is 10 and the reach 6, so
    // k is 10/6 and the node lands at 4 + 10 = 14.
    const float qx = nodes.x[previous], qy = nodes.y[previous], qz = nodes.z[previous];
    const float sx = bx[i] - bx[previous], sy = by[i] - by[previous], sz = bz[i] - bz[previous];
    const float segment = std::sqrt(sx * sx + sy * sy + sz * sz);
    const float vx = bx[i] - qx, vy = by[i] - qy, vz = bz[i] - qz;
    const float reach = std::sqrt(vx * vx + vy * vy + vz * vz);
    if (reach > 1e-8f) {
        const float k = segment / reach;
        nodes.x[i] = qx + vx * k;
        nodes.y[i] = qy + vy * k;
        nodes.z[i] = qz + vz * k;
    } else {
        // The node's old place coincides with the neighbour's new one, so there is no direction to
        // pull along; the base offset still keeps the segment length.
        nodes.x[i] = qx + sx;
        nodes.y[i] = qy + sy;
        nodes.z[i] = qz + sz;
    }
}

} // namespace

float PathInfluenceWeight(int32_t index, int32_t first, int32_t last, int32_t influence)
{
    const int32_t distance = index < first ? first - index : index > last ? index - last : 0;
    if (distance == 0) return 1.0f;
    // Without influence the range has a hard edge, and the division below never sees zero.
    if (influence <= 0) return 0.0f;
    // Falls linearly before smoothing: with influence 4, distances 1, 2 and 4 give 0.75, 0.5 and
    // 0, so a node exactly `influence` away does not move.
    const float f = 1.0f - (float)distance / (float)influence;
    return f <= 0.0f ? 0.0f : PathInfluenceSmoothstep(f);
}

void WeightedTranslatePathNodes(const gmr_path_node_arrays &base, const gmr_path_node_arrays &nodes, int32_t count,
                                int32_t first, int32_t last, int32_t influence, gmr_vec3 delta)
{
    // Both ends are inclusive and clamped to the path, so a range near an end simply has fewer
    // fading neighbours.
    const int32_t begin = std::max(0, first - std::max(influence, 0));
    const int32_t end = std::min(last + std::max(influence, 0), count - 1);
    for (int32_t i = begin; i <= end; ++i) {
        const float w = PathInfluenceWeight(i, first, last, influence);
        if (w <= 0.0f) continue;
        nodes.x[i] = base.x[i] + w * delta.x;
        nodes.y[i] = base.y[i] + w * delta.y;
        nodes.z[i] = base.z[i] + w * delta.z;
    }
}

void ChainTranslatePathNodes(const float *base_x, const float *base_y, const float *base_z,
                             const gmr_path_node_arrays &nodes, int32_t first, int32_t last, int32_t count, float dx,
                             float dy, float dz)
{
    // An invalid range writes nothing at all, not even a copy of `base`.
    if (count <= 0 || first < 0 || last >= count || first > last) return;
    for (int32_t i = first; i <= last; ++i) {
        nodes.x[i] = base_x[i] + dx;
        nodes.y[i] = base_y[i] + dy;
        nodes.z[i] = base_z[i] + dz;
    }
    // Each follower needs its neighbour's final place, so both loops walk outward from the range.
    // `base` must not alias `nodes`: the segment would then be measured from the moved neighbour,
    // equal the reach, and leave the followers where they were.
    for (int32_t i = last + 1; i < count; ++i) FollowNeighbour(base_x, base_y, base_z, nodes, i, i - 1);
    for (int32_t i = first - 1; i >= 0; --i) FollowNeighbour(base_x, base_y, base_z, nodes, i, i + 1);
}

void RotatePathNodes(const gmr_path_node_arrays &base, const gmr_path_node_arrays &nodes, int32_t count,
                     int32_t first, int32_t last, int32_t influence, PathWeighting weighting, gmr_vec3 pivot,
                     gmr_vec3 axis, float angle)
{
    if (count <= 0) return;
    if (weighting == path_weighting_whole) {
        RotateRun(base, nodes, 0, count, pivot, axis, angle);
        return;
    }
    const int32_t reach = std::max(influence, 0);
    // `end` is exclusive here: first 4, last 6 and influence 3 on a 20-node path give 1 to 10.
    const int32_t begin = std::max(0, first - reach), end = std::min(last + reach, count - 1) + 1;
    const int32_t range_begin = std::clamp(first, 0, count), range_end = std::clamp(last + 1, range_begin, count);
    // Only the fading neighbours need an angle of their own: the range shares one.
    for (int32_t i = begin; i < end; ++i) {
        if (i == range_begin) {
            RotateRun(base, nodes, range_begin, range_end, pivot, axis, angle);
            // Resumes after the run once the loop increments, so the range is not rotated twice.
            i = range_end - 1;
            continue;
        }
        float w = PathInfluenceWeight(i, first, last, influence);
        if (w <= 0.0f) {
            if (weighting == path_weighting_drag) RestoreNodes(base, nodes, i, i + 1);
            continue;
        }
        // A drag eases the weight a second time, which steepens the falloff compared with the
        // other weighted modes.
        if (weighting == path_weighting_drag) w = PathInfluenceSmoothstep(w);
        RotateRun(base, nodes, i, i + 1, pivot, axis, angle * w);
    }
    // A drag leaves the nodes beyond the influence at their base positions, whatever an earlier
    // call with a wider influence wrote there.
    if (weighting == path_weighting_drag) {
        RestoreNodes(base, nodes, 0, begin);
        RestoreNodes(base, nodes, end, count);
    }
}

void SplitRotatePathNodes(const gmr_path_node_arrays &base, const gmr_path_node_arrays &nodes, int32_t count,
                          int32_t first, gmr_vec3 pivot, gmr_vec3 tangent, float start_angle, float end_angle,
                          int32_t side)
{
    if (count <= 0 || first < 0 || first >= count) return;
    // gizmo_axis_x turns only the nodes before `first`, gizmo_axis_y only those after it, and any
    // other value turns both sides, each by its own angle.
    const bool start_side = side != gizmo_axis_y, end_side = side != gizmo_axis_x;
    if (start_side) RotateRun(base, nodes, 0, first, pivot, tangent, start_angle);
    else RestoreNodes(base, nodes, 0, first);
    if (end_side) RotateRun(base, nodes, first + 1, count, pivot, tangent, end_angle);
    else RestoreNodes(base, nodes, first + 1, count);
    // Node `first` belongs to neither run; it is reset for a one-sided turn and left unwritten
    // when both sides turn.
    if (side == gizmo_axis_x || side == gizmo_axis_y) RestoreNodes(base, nodes, first, first + 1);
}

void ScalePathNodes(const gmr_path_node_arrays &base, const gmr_path_node_arrays &nodes, int32_t count, int32_t first,
                    int32_t last, int32_t influence, PathWeighting weighting, gmr_vec3 pivot, gmr_vec3 factors)
{
    for (int32_t i = 0; i < count; ++i) {
        if (weighting == path_weighting_whole) {
            ScaleNode(base, nodes, i, pivot, factors);
            continue;
        }
        const float w = PathInfluenceWeight(i, first, last, influence);
        if (w <= 0.0f) {
            if (weighting == path_weighting_drag) RestoreNodes(base, nodes, i, i + 1);
            continue;
        }
        // The weight blends each factor toward 1, not toward 0: factor 3 at weight 0.5 scales by
        // 2, and a fading neighbour approaches its base position.
        const gmr_vec3 s{(factors.x - 1.0f) * w + 1.0f, (factors.y - 1.0f) * w + 1.0f, (factors.z - 1.0f) * w + 1.0f};
        ScaleNode(base, nodes, i, pivot, s);
    }
}

void PathRangeFrame(const gmr_path_node_arrays &nodes, int32_t count, int32_t first, int32_t last, gmr_vec3 frame[3])
{
    gmr_vec3 d;
    // An odd span has its middle between two nodes: first 2 and last 5 pass node 3 with 0.5, while
    // 2 and 4 pass node 3 with 0.
    PathDirectionAtNode(&d, nodes, count, (first + last) / 2, (float)((last - first) % 2) * 0.5f);
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // Written as a negated comparison so that a NaN length also takes the world axes.
    if (!(length >= 1e-6f)) {
        frame[0] = {1, 0, 0};
        frame[1] = {0, 1, 0};
        frame[2] = {0, 0, 1};
        return;
    }
    const gmr_vec3 t{d.x / length, d.y / length, d.z / length};
    // The helper axis switches to x when the tangent is nearly vertical, since its cross product
    // with y would be close to zero.
    const gmr_vec3 u = std::fabs(t.y) > 0.99f ? gmr_vec3{1, 0, 0} : gmr_vec3{0, 1, 0};
    gmr_vec3 b{t.y * u.z - t.z * u.y, t.z * u.x - t.x * u.z, t.x * u.y - t.y * u.x};
    const float b_length = std::sqrt(b.x * b.x + b.y * b.y + b.z * b.z);
    if (b_length > 1e-6f) b = {b.x / b_length, b.y / b_length, b.z / b_length};
    frame[0] = b;
    // Already unit length, because b and t are perpendicular unit vectors. A tangent of (0, 0, 1)
    // yields (-1, 0, 0), (0, 1, 0) and (0, 0, 1).
    frame[1] = {b.y * t.z - b.z * t.y, b.z * t.x - b.x * t.z, b.x * t.y - b.y * t.x};
    frame[2] = t;
}

} // namespace gmr_editor

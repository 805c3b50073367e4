// The generators of the path tools (Path Length, Relax, Flatten, Spiral, Bend, Wave) and their
// easing.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "editor/shell/editor.h"
#include "editor/path/path_generators.h"
#include "editor/path/path_vectors.h"
#include "render/gizmo_geometry.h"
#include "editor/library_internals.h"

namespace gmr_editor {

using namespace path_vectors;

// Paired by index with kPathEasingNames, so both tables must keep the same order. The numbers are
// the case labels of PathEase, except 0, which has no case there and ends in its default.
const int32_t kPathEasingTypes[kPathEasingCount] = {0, 4, 5, 6, 16, 17, 18};
const char *const kPathEasingNames[kPathEasingCount] = {"Constant", "In Cubic",    "Out Cubic",   "In Out Cubic",
                                                        "Linear",   "Smooth Step", "Out In Cubic"};

const char *PathEasingName(int32_t type)
{
    for (int32_t i = 0; i < kPathEasingCount; ++i)
        if (kPathEasingTypes[i] == type) return kPathEasingNames[i];
    // Index 0 has to stay the "Constant" entry, because an unknown type eases like it too.
    return kPathEasingNames[0];
}

// At u = 0.5, type 4 gives 0.125, type 5 gives 0.875 and type 17 gives 0.25 * 2 = 0.5. A generator
// multiplies the result by (end - start), so the default's 0 holds the start value along the whole
// range.
float PathEase(int32_t type, float u)
{
    const double t = u;
    switch (type) {
    case 4: return (float)(t * t * t);
    case 5: return (float)(1.0 - (1.0 - t) * (1.0 - t) * (1.0 - t));
    case 6: return (float)EaseInOutCubic(t);
    case 16: return (float)t;
    case 17: return (float)(t * t * (3.0 - 2.0 * t));
    case 18: return (float)EaseOutInCubic(t);
    default: return 0.0f;
    }
}

gmr_vec3 RotateBetweenDirections(gmr_vec3 v, gmr_vec3 from, gmr_vec3 to)
{
    const gmr_vec3 axis = Cross(from, to);
    const float sine = Length(axis);
    // Opposite directions have a zero cross product as well and leave no axis to turn about, so v
    // also comes back unturned for them. ComputeSpiralPreview handles straight down itself for
    // this reason.
    if (sine <= 1e-8f) return v;
    const gmr_vec3 k = Scale(axis, 1.0f / sine);
    // The cross product's length and the dot product are the sine and cosine only for unit inputs,
    // which is why callers normalise first. Turning (0, 1, 0) onto (1, 0, 0) gives k = (0, 0, -1),
    // sine 1 and cosine 0, and carries v = (0, 2, 0) to (2, 0, 0).
    const float cosine = Dot(from, to);
    return Add(Add(Scale(v, cosine), Scale(Cross(k, v), sine)), Scale(k, Dot(k, v) * (1.0f - cosine)));
}

namespace {

// Control points are stored without this offset, while the preview arrays hold positions with it.
// Code moving a node from one to the other has to add or subtract it exactly once.
gmr_vec3 Offset(const gmr_emitter_path *path) { return gmr_vec3{path->path_handle_x, path->path_handle_y, path->path_handle_z}; }

// v over its length through the library's fast reciprocal square root; `fallback` when it is
// (nearly) zero.
gmr_vec3 FastNormalize(gmr_vec3 v, gmr_vec3 fallback)
{
    const float squared = Dot(v, v);
    // Compares the squared length, so 1e-16 is the same limit as the 1e-8 of Normalize.
    if (squared <= 1e-16f) return fallback;
    return Scale(v, gmr__fast_inverse_sqrt(squared));
}

gmr_vec3 Normalize(gmr_vec3 v, gmr_vec3 fallback)
{
    const float length = Length(v);
    return length > 1e-8f ? Scale(v, 1.0f / length) : fallback;
}

gmr_vec3 ArrayNode(const gmr_path_node_arrays &a, int32_t i) { return gmr_vec3{a.x[i], a.y[i], a.z[i]}; }
void SetArrayNode(const gmr_path_node_arrays &a, int32_t i, gmr_vec3 v)
{
    a.x[i] = v.x;
    a.y[i] = v.y;
    a.z[i] = v.z;
}

// The built curve's direction at control point `i`, unnormalised; (0, 1, 0) without built nodes.
gmr_vec3 PathDirection(const gmr_emitter_path *path, int32_t i)
{
    const int32_t n = (int32_t)path->path_node_count;
    // Asks for usable built nodes before reading them; an index outside the built count gets the
    // same upward default.
    if (gmr__path_usable_nodes(path) == 0 || i < 0 || i >= n) return gmr_vec3{0, 1, 0};
    gmr_vec3 d{};
    if (path->path_flags & gmr_path_reverse_direction) {
        // A reversed path is built back to front: with n = 5, control point 1 sits at built node
        // 3. The direction found there runs against the control point order, hence the -1.
        PathDirectionAtNode(&d, path->nodes, n, n - 1 - i, 0.0f);
        return Scale(d, -1.0f);
    }
    PathDirectionAtNode(&d, path->nodes, n, i, 0.0f);
    return d;
}

// The nodes after `e` keep their shape: turned with the end of the range from `d0` to `d1`.
void RigidContinuation(const gmr_emitter_path *path, const gmr_path_node_arrays &preview, int32_t e, gmr_vec3 d0,
                       gmr_vec3 d1)
{
    const int32_t n = (int32_t)path->points.current_size;
    const gmr_vec3 *P = path->points.data;
    // Reads node e from the preview, so the generator must have written it already. Since that
    // position includes the path offset, the turned differences P[j] - P[e] need no offset of
    // their own.
    const gmr_vec3 end = ArrayNode(preview, e);
    for (int32_t j = e + 1; j < n; ++j)
        SetArrayNode(preview, j, Add(end, RotateBetweenDirections(Sub(P[j], P[e]), d0, d1)));
}

// The nodes outside s..e where a generator leaves them: moved with the range's end they follow.
void TranslateOutside(const gmr_emitter_path *path, const gmr_path_node_arrays &preview, int32_t from, int32_t to,
                      int32_t anchor)
{
    const gmr_vec3 *P = path->points.data;
    const gmr_vec3 offset = Offset(path);
    // How far the generator moved the anchor node, which must already be in the preview. If it
    // went from 2 to 5 on an axis, the nodes from..to-1 move by 3 as well and the path stays
    // joined there.
    const gmr_vec3 shift = Sub(ArrayNode(preview, anchor), Add(P[anchor], offset));
    for (int32_t j = from; j < to; ++j) SetArrayNode(preview, j, Add(Add(P[j], offset), shift));
}

// For nodes a generator leaves in place: only the offset is added. `to` is exclusive, as in
// TranslateOutside.
void CopyOutside(const gmr_emitter_path *path, const gmr_path_node_arrays &preview, int32_t from, int32_t to)
{
    const gmr_vec3 offset = Offset(path);
    for (int32_t j = from; j < to; ++j) SetArrayNode(preview, j, Add(path->points[(uint32_t)j], offset));
}

gmr_vec3 PreviewDirection(const gmr_path_node_arrays &preview, int32_t count, int32_t i)
{
    gmr_vec3 d{};
    PathDirectionAtNode(&d, preview, count, i, 0.0f);
    return d;
}

} // namespace

uint32_t Editor::ExtendPath(gmr_emitter_path *path, bool at_path_end)
{
    if (!path || path->points.current_size == 0) return 0;
    gmr_vector<gmr_vec3> &P = path->points;
    const uint32_t n = P.current_size;
    const uint32_t k = (uint32_t)std::max(path_tools.path_extend_count, 0);
    // Clips the growth to the node bound: with a bound of 1024, n = 1020 and k = 10 give m = 4.
    // The first test is needed because the subtraction is unsigned and would wrap for a path
    // already longer than the bound.
    const uint32_t m = n >= kMaxPathToolNodes ? 0 : std::min(n + k, kMaxPathToolNodes) - n;
    if (m == 0) return 0;
    const bool reversed = (path->path_flags & gmr_path_reverse_direction) != 0;
    // The end is meant in travel order. On a reversed path travel ends at control point 0, so
    // extending the end there inserts at the front of the array, and extending the start appends.
    const bool append = at_path_end != reversed;
    const gmr_vec3 from = append ? P[n - 1] : P[0];
    // With a single point this is the same point as `from`, so the length is 0 and the fallback
    // step of 0.25 straight up or down applies.
    const gmr_vec3 before = append ? P[n < 2 ? 0 : n - 2] : P[n < 2 ? 0 : 1];
    const gmr_vec3 d = Sub(from, before);
    const float length = Length(d);
    const float step = length > 0.0f ? length : 0.25f;
    const gmr_vec3 u = length > 0.0f ? Scale(d, 1.0f / length) : gmr_vec3{0, append ? 1.0f : -1.0f, 0};
    // `from` and `u` are values computed beforehand, so they stay valid if the resize moves the
    // storage. A failed resize returns before the counts or the selection change.
    if (!P.resize(n + m)) return 0;
    if (append) {
        for (uint32_t j = 0; j < m; ++j) P[n + j] = Add(from, Scale(u, (float)(j + 1) * step));
    } else {
        // Old and new places overlap when m < n, so this has to be memmove.
        memmove((void *)(P.data + m), (const void *)P.data, (size_t)n * sizeof(gmr_vec3));
        // The farthest node comes first: for m = 3 the new nodes lie 3, 2 and 1 steps from the old
        // first point.
        for (uint32_t j = 0; j < m; ++j) P[j] = Add(from, Scale(u, (float)(m - j) * step));
    }
    path->path_node_count = path->path_second_count = n + m;
    if (at_path_end) {
        path_selection.first = (int32_t)n - 1;
        path_selection.last = (int32_t)(n + m - 1);
    } else {
        path_selection.first = 0;
        path_selection.last = (int32_t)m;
    }
    RebuildPathAndPreview(path);
    RecordPathUndo(path);
    return m;
}

void Editor::RelaxPathNodes(gmr_emitter_path *path)
{
    if (!path) return;
    const int32_t n = (int32_t)path->points.current_size, s = path_selection.first, e = path_selection.last;
    // Without a valid selection of at least two nodes the whole path is relaxed. The nodes at lo
    // and hi are never moved, so there must be at least one node between them.
    const bool range = s >= 0 && s < e && e < n;
    const int32_t lo = range ? s : 0, hi = range ? e : n - 1;
    if (hi - lo <= 1 || n <= 3) return;
    gmr_vector<gmr_vec3> scratch{};
    if (!scratch.resize((uint32_t)n)) return;
    gmr_vec3 *P = path->points.data;
    const float strength = path_tools.smoothing_strength;
    for (int32_t it = 0; it < path_tools.smoothing_iterations; ++it) {
        // Each pass reads the previous pass from the copy. Reading P directly would mix in
        // neighbours already moved and make the result depend on the loop's direction.
        memcpy((void *)scratch.data, (const void *)P, (size_t)n * sizeof(gmr_vec3));
        const gmr_vec3 *Q = scratch.data;
        for (int32_t k = lo + 1; k < hi; ++k)
            P[k] = Add(Q[k], Scale(Sub(Scale(Add(Q[k - 1], Q[k + 1]), 0.5f), Q[k]), strength));
    }
    scratch.free();
    RebuildPathAndPreview(path);
    RecordPathUndo(path);
}

void Editor::FlattenPathAxis(gmr_emitter_path *path, int32_t axis)
{
    // Axis values 3, 4 and 5 select x, y and z.
    if (!path || axis < 3 || axis > 5 || path->points.current_size == 0) return;
    const int32_t c = axis - 3, n = (int32_t)path->points.current_size;
    const float pivot[3] = {path_transform.pivot.x, path_transform.pivot.y, path_transform.pivot.z};
    const float offset[3] = {path->path_handle_x, path->path_handle_y, path->path_handle_z};
    // The pivot includes the path offset and the control points do not: pivot 5 with offset 2
    // flattens the stored coordinate to 3.
    const float v = pivot[c] - offset[c];
    auto coordinate = [c](gmr_vec3 &p) -> float & { return c == 0 ? p.x : c == 1 ? p.y : p.z; };
    const int32_t s = path_selection.first, e = std::max(path_selection.first, path_selection.last);
    // In this mode only the selection and its surroundings are flattened; otherwise, or without a
    // valid first node, the whole path is. `e` is at least `s`, so a lone first node counts as a
    // range of one.
    if (path_transform.scale_type == 1 && s >= 0 && s < n) {
        const int32_t w = std::max(path_transform.influence_count, 1);
        for (int32_t i = std::max(s - w, 0); i <= std::min(e + w, n - 1); ++i) {
            float &x = coordinate(path->points[(uint32_t)i]);
            if (i >= s && i <= e) {
                x = v;
                continue;
            }
            const int32_t d = i < s ? s - i : i - e;
            // Smooth falloff outside the selection. With w = 4, a node one step away has f = 0.75
            // and moves 0.84 of the way, two steps away half of the way, and at four steps f is 0
            // and it stays.
            const float f = 1.0f - (float)d / (float)w;
            if (f <= 0.0f) continue;
            x += (v - x) * (3.0f - 2.0f * f) * f * f;
        }
    } else {
        for (gmr_vec3 &p : path->points) coordinate(p) = v;
    }
    // Only rebuilds; no undo step is recorded here, unlike in ExtendPath and RelaxPathNodes.
    RebuildPathAndPreview(path);
}

// The generators' previews: into the scratch node arrays at control indexes, for every node.
static bool BeginPreview(Editor &editor, const gmr_emitter_path *path, int32_t *s, int32_t *e)
{
    const int32_t n = (int32_t)path->points.current_size;
    *s = editor.path_selection.first;
    *e = editor.path_selection.last;
    // Requires a node strictly between the ends, so the generators can divide by e - s. An unset
    // selection fails here too.
    if (*s < 0 || *e >= n || *e - *s <= 1 || (uint32_t)n > kPathScratchNodes) return false;
    if (!editor.ReservePathArrays(0, (uint32_t)n) || editor.path_scratch_nodes.capacity < (uint32_t)n) return false;
    editor.path_scratch_nodes.current_size = (uint32_t)n;
    return true;
}

// Places the range first, then the nodes before and after it, which are positioned from preview
// nodes s and e. The path itself stays unchanged until ApplyPathPreview.
bool Editor::ComputeSpiralPreview(gmr_emitter_path *path)
{
    int32_t s = 0, e = 0;
    if (!path || !BeginPreview(*this, path, &s, &e)) return false;
    const PathToolSettings &t = path_tools;
    const gmr_path_node_arrays &preview = path_scratch_arrays[0];
    const int32_t n = (int32_t)path->points.current_size, m = e - s;
    const gmr_vec3 *P = path->points.data;
    const gmr_vec3 origin = Add(P[s], Offset(path));
    gmr_vec3 a{0, 1, 0};
    if (s >= 1) a = Normalize(Sub(P[s], P[s - 1]), a);
    // The rotation taking the spiral's local up (0, 1, 0) onto the path's direction before it.
    const float spread = std::sqrt(a.x * a.x + a.z * a.z);
    const gmr_vec3 up{0, 1, 0};
    auto orient = [&](gmr_vec3 v) {
        if (spread > 1e-6f) return RotateBetweenDirections(v, up, a);
        // For a vertical axis RotateBetweenDirections finds nothing to turn about. Up needs no
        // turn, and down is a half turn about x, which flips y and z.
        return a.y < 0.0f ? gmr_vec3{v.x, -v.y, -v.z} : v;
    };
    const float end_radius = t.spiral_easing == 0 ? t.spiral_start_radius : t.spiral_end_radius;
    for (int32_t i = s; i <= e; ++i) {
        const float u = (float)(i - s) / (float)m;
        float w = t.spiral_start_radius + (end_radius - t.spiral_start_radius) * PathEase(t.spiral_easing, u);
        // Scales the radius by 0 at both ends of the range and by 1 in the middle, giving a
        // ball-like outline.
        if (t.spiral_spherical) w *= std::sin(u * std::numbers::pi_v<float>);
        // The setting is used directly as the total angle in radians, so about 6.28 makes one full
        // turn over the range.
        const float angle = (float)(i - s) * t.spiral_revolutions / (float)m;
        // The radius offset is added to the unit circle before scaling by w, so it grows with the
        // radius. Node s itself lands off its old place unless w is 0 or the offset cancels it,
        // which is why the nodes before it must follow.
        const gmr_vec3 local{(std::cos(angle) + t.spiral_radius_offset[0]) * w, (float)(i - s) * t.spiral_height / (float)m,
                             (std::sin(angle) + t.spiral_radius_offset[1]) * w};
        SetArrayNode(preview, i, Add(origin, orient(local)));
    }
    const bool orientate = t.spiral_orientate && m > 1;
    if (orientate && s > 0) {
        const gmr_vec3 d0 = FastNormalize(PathDirection(path, s), up);
        const gmr_vec3 d1 = FastNormalize(PreviewDirection(preview, n, s), up);
        const gmr_vec3 start = ArrayNode(preview, s);
        // The nodes before the range turn about node s as one rigid piece, from the path's old
        // direction there to the spiral's.
        for (int32_t j = 0; j < s; ++j)
            SetArrayNode(preview, j, Add(start, RotateBetweenDirections(Sub(P[j], P[s]), d0, d1)));
    } else {
        TranslateOutside(path, preview, 0, s, s);
    }
    if (orientate && e < n - 1) {
        RigidContinuation(path, preview, e, FastNormalize(PathDirection(path, e), up),
                          FastNormalize(PreviewDirection(preview, n, e), up));
    } else {
        TranslateOutside(path, preview, e + 1, n, e);
    }
    return true;
}

bool Editor::ComputeBendPreview(gmr_emitter_path *path)
{
    int32_t s = 0, e = 0;
    if (!path || !BeginPreview(*this, path, &s, &e)) return false;
    const gmr_path_node_arrays &preview = path_scratch_arrays[0];
    const int32_t n = (int32_t)path->points.current_size;
    const gmr_vec3 *P = path->points.data;
    const gmr_vec3 up{0, 1, 0};
    const gmr_vec3 T = Normalize(PathDirection(path, s), up);
    const float chord = Distance(P[e], P[s]);
    const float normal = path_tools.bend_normal, binormal = path_tools.bend_binormal;
    // The total turn in radians, combined from both settings; their ratio only decides which way
    // the arc bends.
    const float v = std::sqrt(normal * normal + binormal * binormal);
    CopyOutside(path, preview, 0, s);
    // No distance to span or no turn to make: the path is copied as it is, and the divisions by v
    // below are avoided.
    if (chord <= 1e-6f || v <= 1e-6f) {
        CopyOutside(path, preview, s, n);
        return true;
    }
    // A horizontal vector at right angles to T. It shrinks to nothing when T is nearly vertical,
    // so that case takes a perpendicular in the yz plane instead.
    const gmr_vec3 N = std::fabs(T.y) < 0.99f ? Normalize(gmr_vec3{T.z, 0, -T.x}, up) : Normalize(gmr_vec3{0, -T.z, T.y}, up);
    const gmr_vec3 B = Cross(T, N);
    const gmr_vec3 K = Scale(Add(Scale(N, normal), Scale(B, binormal)), 1.0f / v);
    // Arc length is radius times angle, so chord 10 and turn 2 give radius 5. Node s has theta 0
    // and stays in place.
    const float R = chord / v;
    const gmr_vec3 origin = Add(P[s], Offset(path));
    // An arc as long as the chord, turning by v from the tangent towards K.
    for (int32_t i = s; i <= e; ++i) {
        const float theta = (float)(i - s) / (float)(e - s) * v;
        SetArrayNode(preview, i, Add(origin, Add(Scale(K, R * (1.0f - std::cos(theta))), Scale(T, R * std::sin(theta)))));
    }
    // The arc's tangent at its far end: a quarter turn leaves along K. The nodes after e are
    // turned to continue in this direction.
    const gmr_vec3 d1 = Normalize(Add(Scale(K, std::sin(v)), Scale(T, std::cos(v))), T);
    RigidContinuation(path, preview, e, FastNormalize(PathDirection(path, e), up), d1);
    return true;
}

bool Editor::ComputeWavePreview(gmr_emitter_path *path)
{
    int32_t s = 0, e = 0;
    if (!path || !BeginPreview(*this, path, &s, &e)) return false;
    const PathToolSettings &t = path_tools;
    const gmr_path_node_arrays &preview = path_scratch_arrays[0];
    const int32_t n = (int32_t)path->points.current_size;
    const gmr_vec3 *P = path->points.data;
    const gmr_vec3 up{0, 1, 0};
    const gmr_vec3 A = P[s], B = P[e], offset = Offset(path);
    const gmr_vec3 c = Normalize(Sub(B, A), up);
    // A nearly vertical chord has almost no cross product with up, so x serves as the helper axis
    // there.
    const gmr_vec3 h = std::fabs(c.y) > 0.999f ? gmr_vec3{1, 0, 0} : up;
    const gmr_vec3 cross = Cross(c, h);
    const gmr_vec3 p = Length(cross) > 1e-8f ? Scale(cross, 1.0f / Length(cross)) : cross;
    const float end_frequency = t.wave_frequency_easing == 0 ? t.wave_start_frequency : t.wave_end_frequency;
    const float end_amplitude = t.wave_amplitude_easing == 0 ? t.wave_start_amplitude : t.wave_end_amplitude;
    constexpr float kPi = std::numbers::pi_v<float>;
    for (int32_t i = s; i <= e; ++i) {
        const float u = (float)(i - s) / (float)(e - s);
        const float f = t.wave_start_frequency + (end_frequency - t.wave_start_frequency) * PathEase(t.wave_frequency_easing, u);
        const float amplitude =
            t.wave_start_amplitude + (end_amplitude - t.wave_start_amplitude) * PathEase(t.wave_amplitude_easing, u);
        // f counts full waves over the range. Where u * f is not a multiple of one half at the
        // end, node e leaves the chord, and the nodes after it are attached to its new place.
        float y = std::sin(u * f * 2.0f * kPi);
        // Zigzag bends the sine towards a triangle wave of the same peaks.
        if (t.wave_zigzag > 0.0f) y += ((2.0f / kPi) * std::asin(std::clamp(y, -1.0f, 1.0f)) - y) * t.wave_zigzag;
        // Range nodes are spread evenly along the straight line from A to B before the sideways
        // shift, so their former shape is dropped.
        SetArrayNode(preview, i, Add(Add(Add(A, Scale(Sub(B, A), u)), Scale(p, amplitude * y)), offset));
    }
    // The sine is 0 at u = 0, so node s keeps its place and the nodes before it need no shift.
    CopyOutside(path, preview, 0, s);
    RigidContinuation(path, preview, e, FastNormalize(PathDirection(path, e), up),
                      FastNormalize(PreviewDirection(preview, n, e), up));
    return true;
}

void Editor::ApplyPathPreview(gmr_emitter_path *path)
{
    const int32_t n = path ? (int32_t)path->points.current_size : 0;
    // Checks only that the arrays are large enough. One of the preview functions must have filled
    // them for this path beforehand, with the node count unchanged since.
    if (!path || n == 0 || path_scratch_nodes.capacity < (uint32_t)n || !path_scratch_arrays[0].x) return;
    const gmr_vec3 offset = Offset(path);
    // Takes the offset out again, because the preview positions include it and control points must
    // not.
    for (int32_t i = 0; i < n; ++i) path->points[(uint32_t)i] = Sub(ArrayNode(path_scratch_arrays[0], i), offset);
    RebuildPathAndPreview(path);
    RecordPathUndo(path);
}

} // namespace gmr_editor

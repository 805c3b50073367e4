// The 15 preset shapes of "new_path_popup". Lines, the ring and the two spirals follow their
// rules; the others are sketched from their end points and kept inside their bounding boxes, so
// every preset is the same fixed list of nodes on every run.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "editor/path/path_generators.h"

namespace gmr_editor {

const char *const kPathPresetNames[kPathPresetCount] = {
    "Vertical Line", "Horizontal Line", "Ring",        "Flat Ring",       "Spiral",
    "Spiral Sphere", "Whirlpool",       "Triangle",    "Loop",            "Whispy Loop",
    "Whispy Loops",  "Infinity Loop 1", "Infinity Loop 2", "Fly Path",    "Meander",
};

namespace {

constexpr double kPi = std::numbers::pi;

struct Vec {
    double x, y, z;
};

gmr_vec3 ToNode(Vec v) { return gmr_vec3{(float)v.x, (float)v.y, (float)v.z}; }

// A sketched preset: from `first` to `last` along a straight line, with loops added across it
// that fade in and out towards the ends, each coordinate then held inside the box.
struct SketchedPreset {
    uint32_t nodes;
    Vec first, last;
    Vec low, high;
    Vec swing;     // amplitude of the loops along x, y and z
    double turns;  // loops over the path
    Vec phase;     // 0: sine, 1: one minus cosine, per coordinate
};

// Indexes 6 to 14 but for the four with shapes of their own (ring-like and figure eights).
const SketchedPreset kWhispyLoop = {96, {-17.305, 1.474, 0}, {10.081, 0.118, 0}, {-17.30, -0.67, 0}, {10.08, 5.21, 0},
                                    {4.5, 2.2, 0}, 2.0, {0, 1, 0}};
const SketchedPreset kWhispyLoops = {98, {-7.529, 1.682, 0}, {14.330, 0.690, 0}, {-7.53, -2.03, 0}, {14.33, 4.31, 0},
                                     {3.0, 2.4, 0}, 3.0, {0, 1, 0}};
const SketchedPreset kFlyPath = {92, {-13.454, -0.115, 0.811}, {-10.099, 0, 0}, {-18.47, -1.96, -6.98},
                                 {9.17, 1.31, 10.41}, {14.0, 1.4, 8.0}, 1.5, {0, 0, 1}};
const SketchedPreset kMeander = {33, {-1.131, 0.886, -0.573}, {8.850, 5.275, 8.811}, {-1.13, 0.89, -0.57},
                                 {8.85, 5.27, 8.81}, {2.5, 0.4, -2.5}, 3.0, {0, 1, 0}};

double Wave(double phase_kind, double angle) { return phase_kind > 0.5 ? 1.0 - std::cos(angle) : std::sin(angle); }

void Sketch(const SketchedPreset &s, gmr_vector<gmr_vec3> *out)
{
    const uint32_t n = s.nodes;
    out->resize(n);
    for (uint32_t i = 0; i < n; ++i) {
        const double u = (double)i / (n - 1);
        const double fade = std::sin(kPi * u);
        const double angle = 2.0 * kPi * s.turns * u;
        Vec p{s.first.x + (s.last.x - s.first.x) * u + s.swing.x * fade * Wave(s.phase.x, angle),
              s.first.y + (s.last.y - s.first.y) * u + s.swing.y * fade * Wave(s.phase.y, angle),
              s.first.z + (s.last.z - s.first.z) * u + s.swing.z * fade * Wave(s.phase.z, angle)};
        if (i > 0 && i + 1 < n) {
            p.x = std::clamp(p.x, s.low.x, s.high.x);
            p.y = std::clamp(p.y, s.low.y, s.high.y);
            p.z = std::clamp(p.z, s.low.z, s.high.z);
        }
        (*out)[i] = ToNode(p);
    }
    (*out)[0] = ToNode(s.first);
    (*out)[n - 1] = ToNode(s.last);
}

// A closed loop of 31 nodes whose nodes 31 to 33 repeat the first three, so the curve runs
// through its start again with both hidden end controls on the loop.
template <class Point> void ClosedLoop(gmr_vector<gmr_vec3> *out, Point point)
{
    out->resize(34);
    for (uint32_t i = 0; i < 34; ++i) (*out)[i] = ToNode(point(2.0 * kPi * (double)(i % 31) / 31.0));
}

void Fill(int32_t index, gmr_vector<gmr_vec3> *out)
{
    switch (index) {
    case 0:
    case 1:
        out->resize(32);
        for (uint32_t i = 0; i < 32; ++i) (*out)[i] = index == 0 ? gmr_vec3{0, 0.25f * i, 0} : gmr_vec3{0.25f * i, 0, 0};
        return;
    case 2: {
        const double r = 15.5 / (2.0 * kPi);
        ClosedLoop(out, [r](double a) { return Vec{0, r * std::sin(a), r * (1.0 - std::cos(a))}; });
        return;
    }
    case 3:
        // The ring turned to lie almost flat, tipped a little so its far side rises.
        ClosedLoop(out, [](double a) {
            return Vec{-2.464 * std::sin(a), 0.535 + 0.0375 * std::cos(a), 0.05 + 2.4605 * (1.0 - std::cos(a))};
        });
        return;
    case 4:
        out->resize(32);
        for (uint32_t i = 0; i < 32; ++i) {
            const double a = 4.0 * kPi * i / 31.0;
            (*out)[i] = ToNode(Vec{2.0 * std::cos(a), 8.0 * i / 31.0, 2.0 * std::sin(a)});
        }
        return;
    case 5:
        out->resize(64);
        for (uint32_t i = 0; i < 64; ++i) {
            const double r = 4.0 * std::sin(kPi * i / 63.0), a = 12.0 * kPi * i / 63.0;
            (*out)[i] = ToNode(Vec{r * std::cos(a), 8.0 * i / 63.0, r * std::sin(a)});
        }
        return;
    case 6:
        // Two turns widening from 0.4 to 10.981 while rising 8.
        out->resize(48);
        for (uint32_t i = 0; i < 48; ++i) {
            const double u = i / 47.0, r = 0.4 + 10.581 * u * u * u, a = 4.0 * kPi * u;
            (*out)[i] = ToNode(Vec{r * std::cos(a), 8.0 * u, i == 47 ? 0.0 : r * std::sin(a)});
        }
        (*out)[47].x = 10.981f;
        return;
    case 7: {
        // Round the triangle (0, 2), (3.46, 0), (0, -2) in the plane x = 2 from its first corner,
        // stopping on the base at z = 1.5; the first node is a hidden control beside the corner.
        out->resize(51);
        const Vec corners[4] = {{2, 0, 2}, {2, 3.46, 0}, {2, 0, -2}, {2, 0, 1.5}};
        double lengths[3], total = 0.0;
        for (int k = 0; k < 3; ++k) {
            lengths[k] = std::hypot(corners[k + 1].y - corners[k].y, corners[k + 1].z - corners[k].z);
            total += lengths[k];
        }
        (*out)[0] = gmr_vec3{2.0f, -0.032f, 2.150f};
        for (uint32_t i = 1; i < 51; ++i) {
            double along = total * (i - 1) / 49.0;
            int k = 0;
            while (k < 2 && along > lengths[k]) along -= lengths[k++];
            const double f = std::min(1.0, along / lengths[k]);
            (*out)[i] = ToNode(Vec{2, corners[k].y + (corners[k + 1].y - corners[k].y) * f,
                                   corners[k].z + (corners[k + 1].z - corners[k].z) * f});
        }
        return;
    }
    case 8:
        // One loop over the top on the way from the origin to (7.992, 0.009).
        out->resize(64);
        for (uint32_t i = 0; i < 64; ++i) {
            const double u = i / 63.0, a = 2.0 * kPi * u;
            (*out)[i] = ToNode(Vec{7.992 * u - 2.0 * std::sin(a), 1.2275 * (1.0 - std::cos(a)) + 0.009 * u, 0});
        }
        return;
    case 9: Sketch(kWhispyLoop, out); return;
    case 10: Sketch(kWhispyLoops, out); return;
    case 11:
        // A figure eight that closes on its first node.
        out->resize(68);
        for (uint32_t i = 0; i < 68; ++i) {
            const double a = 2.0 * kPi * i / 67.0;
            (*out)[i] = ToNode(Vec{0, 0.973 + 2.4 * std::sin(2.0 * a), 0.2 + 4.9 * std::sin(a)});
        }
        (*out)[67] = (*out)[0];
        return;
    case 12:
        // A figure eight drifting from its first node to its last.
        out->resize(66);
        for (uint32_t i = 0; i < 66; ++i) {
            const double u = i / 65.0, a = 2.0 * kPi * u;
            (*out)[i] = ToNode(Vec{0, 0.144 + 0.82 * u + 1.2 * std::sin(2.0 * a), -0.369 + 0.673 * u + 6.5 * std::sin(a)});
        }
        return;
    case 13: Sketch(kFlyPath, out); return;
    case 14: Sketch(kMeander, out); return;
    default: return;
    }
}

} // namespace

void ApplyPathPreset(gmr_emitter_path *path, uint32_t node_count_word, int32_t index)
{
    if (!path) return;
    path->points.free();
    gmr_FreeSoABuffer(&path->node_buffer);
    path->nodes = gmr_path_node_arrays{};
    path->distances.resize(0);
    path->path_length = 0.0f;
    path->path_second_count = node_count_word;
    if (index >= 0 && index < kPathPresetCount) {
        Fill(index, &path->points);
    } else {
        path->points.resize(node_count_word);
        for (gmr_vec3 &p : path->points) p = gmr_vec3{0, 0, 0};
    }
    path->path_node_count = path->points.current_size;
}

} // namespace gmr_editor

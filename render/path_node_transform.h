// Moving, turning and scaling a selected range of path nodes, with the change fading out over
// neighbouring nodes or dragging the rest of the path along. Every function reads "base" node
// arrays (the copy taken when a drag began, or the nodes themselves for typed values) and writes
// the path's node arrays; none allocates.
#pragma once

#include <cstdint>

#include "glimmora.h"

namespace gmr_editor {

// The types of the Transform section.
enum PathTranslationType : int32_t { path_translation_weighted = 0, path_translation_chain = 1 };
enum PathRotationType : int32_t { path_rotation_whole = 0, path_rotation_weighted = 1, path_rotation_split = 2 };
enum PathScaleType : int32_t { path_scale_whole = 0, path_scale_weighted = 1 };

// The smoothstep (3 - 2f)f² the influence fades by.
inline float PathInfluenceSmoothstep(float f) { return (3.0f - 2.0f * f) * f * f; }
// The weight node `index` follows the range [first, last] with: 1 inside, the smoothstep of
// 1 - distance / influence outside, 0 beyond the influence.
float PathInfluenceWeight(int32_t index, int32_t first, int32_t last, int32_t influence);

// Weighted translation: nodes within `influence` of the range become base + weight·delta; nodes
// beyond it are not written.
void WeightedTranslatePathNodes(const gmr_path_node_arrays &base, const gmr_path_node_arrays &nodes, int32_t count,
                                int32_t first, int32_t last, int32_t influence, gmr_vec3 delta);
// Chain translation: the range moves by (dx, dy, dz) and every other node follows its moved
// neighbour at its old distance from it. Writes every node.
void ChainTranslatePathNodes(const float *base_x, const float *base_y, const float *base_z,
                             const gmr_path_node_arrays &nodes, int32_t first, int32_t last, int32_t count, float dx,
                             float dy, float dz);

// How the rotation and the scaling treat nodes outside the range.
enum PathWeighting : int32_t {
    path_weighting_whole = 0,   // every node takes the full change
    path_weighting_drag = 1,    // weighted while dragging: beyond the influence back to base
    path_weighting_typed = 2,   // weighted from typed values: beyond the influence left alone
};

// Rodrigues rotation about `pivot` and the unit `axis`. While dragging, the rotation fades by the
// smoothstep applied twice; typed values fade by it once.
void RotatePathNodes(const gmr_path_node_arrays &base, const gmr_path_node_arrays &nodes, int32_t count,
                     int32_t first, int32_t last, int32_t influence, PathWeighting weighting, gmr_vec3 pivot,
                     gmr_vec3 axis, float angle);
// Split rotation about the tangent: nodes before `first` turn by `start_angle`, nodes after it by
// `end_angle`, node `first` stays. `side` (3 start, 4 end, else both) limits the drag to one side;
// the other side and node `first` return to base.
void SplitRotatePathNodes(const gmr_path_node_arrays &base, const gmr_path_node_arrays &nodes, int32_t count,
                          int32_t first, gmr_vec3 pivot, gmr_vec3 tangent, float start_angle, float end_angle,
                          int32_t side);
// Scaling about `pivot`; a zero factor flattens the nodes onto the pivot's plane.
void ScalePathNodes(const gmr_path_node_arrays &base, const gmr_path_node_arrays &nodes, int32_t count, int32_t first,
                    int32_t last, int32_t influence, PathWeighting weighting, gmr_vec3 pivot, gmr_vec3 factors);

// Binormal, normal and tangent of the range from the curve's direction at its middle; the
// identity when the curve has no direction there.
void PathRangeFrame(const gmr_path_node_arrays &nodes, int32_t count, int32_t first, int32_t last, gmr_vec3 frame[3]);

} // namespace gmr_editor

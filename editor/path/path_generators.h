// The shapes and reshaping of path nodes behind the path toolbar's presets, the "Edit Path"
// sections and the node context menu. The Editor members that draw the sections and act on the
// edited path are declared in editor.h; this header holds what needs no editor: the presets, the
// easing of the generators and the fixed bounds of the tools.
#pragma once

#include <cstdint>

#include "glimmora.h"

namespace gmr_editor {

// The tools never grow a path past this many nodes; the preview arrays hold twice as many, so a
// generator's preview always fits.
inline constexpr uint32_t kMaxPathToolNodes = 1024;

inline constexpr int32_t kPathPresetCount = 15;
// The names of "new_path_popup", in preset order.
extern const char *const kPathPresetNames[kPathPresetCount];

// Replaces the control points by preset `index` (any other index: `node_count_word` points at the
// origin), frees the built node arrays and the length table and sets the node-count word to
// `node_count_word`. The offset and the path settings stay. The caller records and rebuilds.
void ApplyPathPreset(gmr_emitter_path *path, uint32_t node_count_word, int32_t index);

// The easings the generators offer, in the order of their combo, and their names.
inline constexpr int32_t kPathEasingCount = 7;
extern const int32_t kPathEasingTypes[kPathEasingCount];
extern const char *const kPathEasingNames[kPathEasingCount];
// The name shown for `type`; types the generators do not know count as "Constant".
const char *PathEasingName(int32_t type);
// The eased value of u in 0..1, worked in doubles; "Constant" and unknown types give 0.
float PathEase(int32_t type, float u);

// The rotation that carries unit direction `from` onto unit direction `to`, applied to `v`
// (Rodrigues form); `v` unchanged when the two are parallel.
gmr_vec3 RotateBetweenDirections(gmr_vec3 v, gmr_vec3 from, gmr_vec3 to);

} // namespace gmr_editor

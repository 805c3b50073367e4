// The path tools' shared records: the settings every generator, transform, export and import reads,
// the sections of the "Edit Path" window.
#pragma once

#include <cstdint>

#include "glimmora.h"

struct ImFont;

namespace gmr_editor {

// The sections of the "Edit Path" window; `Editor::active_path_tool` holds the open one.
enum PathTool : int32_t {
    path_tool_none = -1,
    path_tool_length = 0,
    path_tool_looping = 1,
    path_tool_relax = 2,
    path_tool_transform = 3,
    path_tool_spiral = 4,
    path_tool_bend = 5,
    path_tool_wave = 6,
    path_tool_free_draw = 7,
    path_tool_count = 8,
};

// The generator, transform and export settings. The editor holds the record the tools use; each
// item state holds one more with the same start values. Item states are moved bytewise by their
// storage map, so the record holds no owning text: the export and import texts are the editor's
// (`path_export_text`, `path_import_text`, `path_import_error`). The Transform section's weighting
// types, node count, mode and values are the gizmos' `PathTransform`, and the free-draw plane is
// `Editor::free_draw_plane`, which the camera framing reads.
struct PathToolSettings {
    int32_t path_extend_count = 16;
    int32_t path_preset_node_count = 32; // handed to the presets as the node-count word
    float spiral_revolutions = 12.566371f; // radians: two turns
    float spiral_start_radius = 2.0f;
    float spiral_end_radius = 2.0f;
    float spiral_radius_offset[2] = {0.0f, 0.0f};
    float spiral_height = 8.0f;
    int32_t spiral_easing = 0;
    uint8_t spiral_orientate = 0;
    uint8_t spiral_spherical = 0;
    float bend_normal = 0.0f;   // radians
    float bend_binormal = 0.0f; // radians
    float wave_start_frequency = 2.0f;
    float wave_end_frequency = 2.0f;
    int32_t wave_frequency_easing = 0;
    float wave_start_amplitude = 0.5f;
    float wave_end_amplitude = 0.5f;
    int32_t wave_amplitude_easing = 0;
    float wave_zigzag = 0.0f;
    int32_t smoothing_iterations = 4;
    float smoothing_strength = 0.5f;
    float free_draw_distance = 0.4f;
    int32_t path_export_format = 0; // 0 C, 1 C++, 2 C#, 3 Rust, 4 Python, 5 JSON
    uint8_t path_import_ok = 0;
    uint32_t path_export_position = 0; // the undo position the export text was made at
};

// The items of the node context menu "##path_node_context_menu", in menu order.
enum PathNodeMenuItem : int32_t {
    node_menu_select_all = 0,
    node_menu_set_offset,
    node_menu_align_partner, // shown only for an item with a second path
    node_menu_trim_end,
    node_menu_trim_start,
    node_menu_straighten,
    node_menu_curve_fit,
    node_menu_subdivide,
    node_menu_decimate,
    node_menu_space_evenly,
    node_menu_item_count,
};

// Whether a menu item can be chosen on a path of `n` nodes, opened on node `c`, with the range
// `s` to `e` selected (-1 none).
bool PathNodeMenuItemEnabled(int32_t item, int32_t n, int32_t c, int32_t s, int32_t e);

// Whether the "Edit Path" section `tool` can be opened with the range `first` to `last`.
bool PathToolAvailable(int32_t tool, int32_t first, int32_t last);

// Where the mouse ray (origin, unit direction) meets the free-draw plane `plane` (0 XZ, 1 XY,
// 2 YZ) through `plane_point`, relative to that point with the component along the plane's normal
// dropped. False for a ray parallel to the plane, for a plane behind the ray and for a plane
// number out of range. Rays from either side of the plane hit it.
bool FreeDrawPlaneHit(gmr_vec3 origin, gmr_vec3 direction, int32_t plane, gmr_vec3 plane_point, gmr_vec3 *hit);

// A letter badge on the bottom-right corner of the last item, drawn in `font` (null: the current one).
void DrawItemBadge(ImFont *font, const char *text);

} // namespace gmr_editor

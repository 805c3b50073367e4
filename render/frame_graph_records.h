// The records of the main frame graph: its mode key, the pass data its tasks read and every
// push-constant block the editor's graph shaders read. The layouts are shared with the GLSL
// under shaders/, so each one is pinned by static_asserts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "glimmora.h"
#include "kiln.h"

namespace gmr_editor {

struct ParticleRenderer;
struct RibbonStagingSet;

// The switches a main graph is cached under; the renderer adds the swapchain's size and format.
struct MainGraphKey {
    uint32_t mode_bits;
    uint32_t bloom_mip_levels;
};
static_assert(sizeof(MainGraphKey) == 8);

// MainGraphKey::mode_bits
enum : uint32_t {
    kGraphPreviewVisible = 1u << 0,
    kGraphPreviewGpuWork = 1u << 1,
    kGraphSpriteDataReady = 1u << 2,
    kGraphAnimationVisible = 1u << 3,
    kGraphShapePreview = 1u << 4,
    kGraphPresetPreview = 1u << 5,
    kGraphAlwaysSet = 1u << 6,
    kGraphBloom = 1u << 7,
    kGraphMagentaMask = 1u << 8,
    kGraphPresetGpuWork = 1u << 10,
    kGraphImGuiDrawData = 1u << 12,
};

// What the sprite-data pass draws into and how; reset by every BuildMainFrameGraph.
struct SpriteDataPassParams {
    const char *target_name;
    float clear_color[4];
    kiln_layer_handle layer; // the pass uses its viewport
    uint8_t draw_grid;
    uint8_t tile;
};

// The preset thumbnail's ribbon passes find their stage, staging copies and buffers here. A
// cached graph keeps pointing at the editor's one record.
struct RibbonPassData {
    gmr_stage *stage;
    RibbonStagingSet *staging;
    ParticleRenderer *renderer;
    uint32_t *gpu_graph_indexes; // one per frame in flight
    kiln_resource_node *segments;
    kiln_resource_node *instances;
    kiln_resource_node *emitters;
    kiln_resource_node *vertices;
    kiln_resource_node *indexes;
};

//-----------------------------------------------------------------------------
// Push-constant blocks
//-----------------------------------------------------------------------------

// Background pass: the ground grid (shaders/ground_grid.vert, ground_grid.frag).
struct GroundGridConstants {
    float grid_scale;
    float fade_start;
    float fade_end;
    float line_weight; // 1.0
    float background[4];
    float background_half[4];
    float camera_position[3];
    float one;         // 1.0
    float floor_height;
    float extent;      // half the floor quad's side: "Grid Fade End"
    uint32_t checker_index;
    uint32_t sampler_index;
    uint32_t uniform_index;
};
static_assert(sizeof(GroundGridConstants) == 84);
static_assert(offsetof(GroundGridConstants, grid_scale) == 0);
static_assert(offsetof(GroundGridConstants, fade_start) == 4);
static_assert(offsetof(GroundGridConstants, fade_end) == 8);
static_assert(offsetof(GroundGridConstants, line_weight) == 12);
static_assert(offsetof(GroundGridConstants, background) == 16);
static_assert(offsetof(GroundGridConstants, background_half) == 32);
static_assert(offsetof(GroundGridConstants, camera_position) == 48);
static_assert(offsetof(GroundGridConstants, one) == 60);
static_assert(offsetof(GroundGridConstants, floor_height) == 64);
static_assert(offsetof(GroundGridConstants, extent) == 68);
static_assert(offsetof(GroundGridConstants, checker_index) == 72);
static_assert(offsetof(GroundGridConstants, sampler_index) == 76);
static_assert(offsetof(GroundGridConstants, uniform_index) == 80);

// The ribbon block: the first 104 bytes of a ribbon bucket's constant record. The library fills
// the draw ranges (bytes 0 to 43); the editor writes the rest before each push.
struct RibbonBlockConstants {
    uint8_t library_words[44];
    uint32_t uniform_index;
    uint32_t emitter_buffer_index;
    uint32_t gpu_graph_index;
    uint32_t instance_buffer_index;
    uint32_t segment_buffer_index;
    uint32_t vertex_buffer_index;
    uint32_t index_buffer_index;
    uint32_t gpu_shape_index;   // draw only
    uint32_t sampler_index;     // draw only
    uint32_t shape_atlas_index; // draw only
    uint32_t color_ramp_index;  // draw only
    float interpolation;        // compute only
    float update_time_ms;       // preset compute only
    float tile_offset[2];       // draw only: 0, the sprite-data playback's tiled copies move
};
static_assert(sizeof(RibbonBlockConstants) == 104);
// Groups of the live ribbon compute: one invocation per step of each ribbon in range, 64 to a group.
constexpr uint32_t RibbonComputeGroups(uint32_t segment_total) { return (uint32_t)(((uint64_t)segment_total + 63) / 64); }
static_assert(offsetof(RibbonBlockConstants, uniform_index) == 44);
static_assert(offsetof(RibbonBlockConstants, emitter_buffer_index) == 48);
static_assert(offsetof(RibbonBlockConstants, gpu_graph_index) == 52);
static_assert(offsetof(RibbonBlockConstants, instance_buffer_index) == 56);
static_assert(offsetof(RibbonBlockConstants, segment_buffer_index) == 60);
static_assert(offsetof(RibbonBlockConstants, vertex_buffer_index) == 64);
static_assert(offsetof(RibbonBlockConstants, index_buffer_index) == 68);
static_assert(offsetof(RibbonBlockConstants, gpu_shape_index) == 72);
static_assert(offsetof(RibbonBlockConstants, sampler_index) == 76);
static_assert(offsetof(RibbonBlockConstants, shape_atlas_index) == 80);
static_assert(offsetof(RibbonBlockConstants, color_ramp_index) == 84);
static_assert(offsetof(RibbonBlockConstants, interpolation) == 88);
static_assert(offsetof(RibbonBlockConstants, update_time_ms) == 92);

// One step down the bloom chain (shaders/downsample.comp).
struct DownsampleConstants {
    uint32_t destination_index; // storage, binding 6
    uint32_t source_index;      // sampled, binding 1
    uint32_t zero;
    uint32_t sampler_index;
    float threshold;            // 0 after the first step
    float knee;
};
static_assert(sizeof(DownsampleConstants) == 24);
static_assert(offsetof(DownsampleConstants, destination_index) == 0);
static_assert(offsetof(DownsampleConstants, source_index) == 4);
static_assert(offsetof(DownsampleConstants, zero) == 8);
static_assert(offsetof(DownsampleConstants, sampler_index) == 12);
static_assert(offsetof(DownsampleConstants, threshold) == 16);
static_assert(offsetof(DownsampleConstants, knee) == 20);

// One step up the bloom chain (shaders/upsample.comp).
struct UpsampleConstants {
    uint32_t destination_index;     // Upsampler mip i, storage
    uint32_t coarser_index;         // Upsampler mip i + 1, sampled
    uint32_t downsampled_index;     // Downsampler mip i + 1, sampled
    uint32_t sampler_index;
    uint32_t zero[2];
};
static_assert(sizeof(UpsampleConstants) == 24);
static_assert(offsetof(UpsampleConstants, destination_index) == 0);
static_assert(offsetof(UpsampleConstants, coarser_index) == 4);
static_assert(offsetof(UpsampleConstants, downsampled_index) == 8);
static_assert(offsetof(UpsampleConstants, sampler_index) == 12);
static_assert(offsetof(UpsampleConstants, zero) == 16);

// The bloom composite (shaders/fullscreen.vert, composite_bloom.frag), which also climbs the
// chain's last step: without both level-1 indexes it adds no glow.
struct FinalRenderConstants {
    uint32_t scene_index;
    uint32_t coarser_index;     // Upsampler mip 1, sampled
    uint32_t downsampled_index; // Downsampler mip 1, sampled
    uint32_t sampler_index;
    float bloom_alpha;
    uint32_t zero;
};
static_assert(sizeof(FinalRenderConstants) == 24);
static_assert(offsetof(FinalRenderConstants, scene_index) == 0);
static_assert(offsetof(FinalRenderConstants, coarser_index) == 4);
static_assert(offsetof(FinalRenderConstants, downsampled_index) == 8);
static_assert(offsetof(FinalRenderConstants, sampler_index) == 12);
static_assert(offsetof(FinalRenderConstants, bloom_alpha) == 16);
static_assert(offsetof(FinalRenderConstants, zero) == 20);

// Post-processing (shaders/fullscreen.vert, tonemap.frag).
struct TonemapConstants {
    uint32_t scene_index;      // binding 3
    uint32_t background_index; // binding 3
    uint32_t sampler_index;
    float exposure;
    float white_point;
    float contrast;
    float saturation;
    float vignette_strength;
    float vignette_radius;
    float chromatic_aberration;
    float lift[3];
    float gamma[3];
    float gain[3];
    float radial_blur;
    float blur_centre[2];
    float blur_falloff;
    float blur_radius;
    float blur_radius_falloff;
    float sharpen;
    float inverse_width;
    float inverse_height;
    uint32_t magenta_mask;
    uint32_t has_background;
};
static_assert(sizeof(TonemapConstants) == 120);
static_assert(offsetof(TonemapConstants, scene_index) == 0);
static_assert(offsetof(TonemapConstants, background_index) == 4);
static_assert(offsetof(TonemapConstants, sampler_index) == 8);
static_assert(offsetof(TonemapConstants, exposure) == 12);
static_assert(offsetof(TonemapConstants, white_point) == 16);
static_assert(offsetof(TonemapConstants, contrast) == 20);
static_assert(offsetof(TonemapConstants, saturation) == 24);
static_assert(offsetof(TonemapConstants, vignette_strength) == 28);
static_assert(offsetof(TonemapConstants, vignette_radius) == 32);
static_assert(offsetof(TonemapConstants, chromatic_aberration) == 36);
static_assert(offsetof(TonemapConstants, lift) == 40);
static_assert(offsetof(TonemapConstants, gamma) == 52);
static_assert(offsetof(TonemapConstants, gain) == 64);
static_assert(offsetof(TonemapConstants, radial_blur) == 76);
static_assert(offsetof(TonemapConstants, blur_centre) == 80);
static_assert(offsetof(TonemapConstants, blur_falloff) == 88);
static_assert(offsetof(TonemapConstants, blur_radius) == 92);
static_assert(offsetof(TonemapConstants, blur_radius_falloff) == 96);
static_assert(offsetof(TonemapConstants, sharpen) == 100);
static_assert(offsetof(TonemapConstants, inverse_width) == 104);
static_assert(offsetof(TonemapConstants, inverse_height) == 108);
static_assert(offsetof(TonemapConstants, magenta_mask) == 112);
static_assert(offsetof(TonemapConstants, has_background) == 116);

// The shape preview's parameters (shaders/imgui.frag), filled by the colour gradient editor: the
// shape frame (its atlas image, uv rectangle and atlas layer), the preview renderer's sampler and
// colour-ramp texture, the emitter's ramp row and bitmap, and its over-life values at the time
// shown.
struct ShapePreviewParams {
    uint32_t shape_atlas_index;
    float u_min, v_min, u_max, v_max;
    uint32_t sampler_index;
    uint32_t color_ramp_index;
    uint32_t ramp_row;
    uint32_t ramp_bitmap;
    float curved_alpha;
    float alpha_sharpness;
    float intensity;
    float gradient_position;
    uint32_t atlas_layer;
};
static_assert(sizeof(ShapePreviewParams) == 56);
static_assert(offsetof(ShapePreviewParams, sampler_index) == 20);
static_assert(offsetof(ShapePreviewParams, curved_alpha) == 36);
static_assert(offsetof(ShapePreviewParams, atlas_layer) == 52);

} // namespace gmr_editor

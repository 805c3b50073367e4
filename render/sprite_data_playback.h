// Playback of baked sprite data on the GPU: the push blocks of its six tasks, the bounding-box
// record the bounds shaders write, and the host side of the per-frame bounds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "glimmora.h"
#include "kiln.h"

namespace gmr_editor {

struct Editor;

// Compute Sprite Data, billboards ("Sprite data compute 3d").
struct SpriteDataComputeBlock {
    uint32_t instance_count;
    uint32_t billboard_total;
    uint32_t animated_shapes;
    uint32_t offsets_index;
    uint32_t instances_index;
    uint32_t billboards_index;
    uint32_t source_index;
    uint32_t gpu_shapes_index;
    uint32_t emitter_properties_index;
    uint32_t after_sprite_total; // the draw info's word after its billboard total, passed on
};
static_assert(sizeof(SpriteDataComputeBlock) == 40 && offsetof(SpriteDataComputeBlock, after_sprite_total) == 36);

// Compute Sprite Data, ribbons ("Ribbon data compute 3d").
struct RibbonDataComputeBlock {
    uint32_t instance_count;
    uint32_t segment_total;
    uint32_t ribbon_offsets_index;
    uint32_t instances_index;
    uint32_t segments_index;
    uint32_t ribbons_index;
    uint32_t ribbon_emitters_index;
};
static_assert(sizeof(RibbonDataComputeBlock) == 28);

// Compute Ribbon Geometry, one per ribbon entry.
struct RibbonGeometryBlock {
    float camera[3];
    uint32_t zero0;
    uint32_t point_count;
    uint32_t segment_count;
    uint32_t index_offset;
    uint32_t vertex_offset;
    uint32_t ribbon_count;
    uint32_t ribbon_offset;
    uint32_t zero1;
    uint32_t uniform_index;
    uint32_t emitter_states_index;
    uint32_t gpu_graph_index;
    uint32_t ribbons_index;
    uint32_t ribbon_instances_index;
    uint32_t vertex_buffer_index;
    uint32_t index_buffer_index;
    uint32_t zero2[4];
    float interpolation;
    uint32_t zero3[3];
};
static_assert(sizeof(RibbonGeometryBlock) == 104 && offsetof(RibbonGeometryBlock, uniform_index) == 44 &&
              offsetof(RibbonGeometryBlock, index_buffer_index) == 68 && offsetof(RibbonGeometryBlock, interpolation) == 88);

// Sprite Data Pass, billboards. The draw pulls the billboards from "Billboard Instances" by the
// index in its first word.
struct SpriteDataDrawBlock {
    uint32_t billboards_index;
    uint32_t zero0[3];
    uint32_t shape_atlas_index;
    uint32_t color_ramp_index;
    uint32_t gpu_shapes_index;
    uint32_t emitter_properties_index;
    uint32_t sampler_index;
    uint32_t zero1[2];
    uint32_t uniform_index;
    float tile_offset[2];
};
static_assert(sizeof(SpriteDataDrawBlock) == 56 && offsetof(SpriteDataDrawBlock, shape_atlas_index) == 16 &&
              offsetof(SpriteDataDrawBlock, uniform_index) == 44 && offsetof(SpriteDataDrawBlock, tile_offset) == 48);

// Sprite Data Pass, ribbons: one per ribbon entry and tile.
struct RibbonDataDrawBlock {
    uint32_t zero0[11];
    uint32_t uniform_index;
    uint32_t emitter_states_index;
    uint32_t gpu_graph_index;
    uint32_t ribbons_index;
    uint32_t ribbon_instances_index;
    uint32_t zero1[2];
    uint32_t gpu_shapes_index;
    uint32_t sampler_index;
    uint32_t shape_atlas_index;
    uint32_t color_ramp_index;
    uint32_t zero2[2];
    float tile_offset[2];
};
static_assert(sizeof(RibbonDataDrawBlock) == 104 && offsetof(RibbonDataDrawBlock, uniform_index) == 44 &&
              offsetof(RibbonDataDrawBlock, gpu_shapes_index) == 72 && offsetof(RibbonDataDrawBlock, tile_offset) == 96);

// Compute Bounding Boxes ("Sprite data bb 3d compute").
struct SpriteBoundsBlock {
    uint32_t instance_count;
    uint32_t billboard_total;
    uint32_t animated_shapes;
    uint32_t offsets_index;
    uint32_t instances_index;
    uint32_t zero;
    uint32_t source_index;
    uint32_t gpu_shapes_index;
    uint32_t emitter_properties_index;
    uint32_t bounds_index;
};
static_assert(sizeof(SpriteBoundsBlock) == 40 && offsetof(SpriteBoundsBlock, source_index) == 24 &&
              offsetof(SpriteBoundsBlock, bounds_index) == 36);

// Compute Ribbon Bounding Boxes ("Ribbon data bb 3d compute").
struct RibbonBoundsBlock {
    uint32_t segment_total;
    uint32_t instances_index;
    uint32_t segments_index;
    uint32_t ribbon_instances_index;
    uint32_t ribbon_emitters_index;
    uint32_t bounds_index;
    uint32_t gpu_graph_index;
};
static_assert(sizeof(RibbonBoundsBlock) == 28);

// One group's box as the bounds shaders write it. A group with no point holds (+max, -max).
struct BoundsRecord {
    gmr_vec3 min;
    float pad0;
    gmr_vec3 max;
    float pad1;
};
static_assert(sizeof(BoundsRecord) == 32);

// Groups of 256 the bounds shaders run for `count` points: 0 for none, else (count >> 8) + 1, so
// 255 points take one group and 256 take two; the spare group of a multiple of 256 writes the
// empty box, which the fold passes over.
inline constexpr uint32_t kBoundsGroupSize = 256;
inline uint32_t BoundsGroupCount(uint32_t count) { return count ? (count >> 8) + 1 : 0; }

// Folds the records into the frame's box, centre and radius; no record (or only empty ones)
// gives the zero box and radius 0.
void StoreFrameBounds(gmr_sprite_data_frame *frame, const BoundsRecord *sprite_records, uint32_t sprite_count,
                      const BoundsRecord *ribbon_records, uint32_t ribbon_count);

// The manager's emitter records as the sprite shaders read them: the manager keeps a colour ramp
// as (bitmap << 16) | row, the shaders as bitmap x 256 + row, as the live sprite properties do.
std::vector<gmr_animation_emitter_properties> DrawnEmitterProperties(const gmr_animation_emitter_properties *records,
                                                                     uint32_t count);

// The 416-byte ribbon-emitter state records playback starts each ribbon emitter from.
std::vector<uint8_t> BuildRibbonEmitterStates(const gmr_animation_ribbon_emitter *emitters, uint32_t count);

// The current frame in flight's offset, ribbon-offset and instance staging from the animation
// manager's per-frame lists, each cut to its buffer.
void CopySpriteDataStaging(Editor &editor, uint32_t frame_in_flight);

// The Sprite Data tab's playback for this displayed frame. The selected effect's sprite-data
// settings while it has baked data in its library and no bake is running, else null.
gmr_sprite_data_settings *PlayingSpriteDataSettings(Editor &editor);
// While playing, the playback clock moves on by the frame time and wraps to 0 past the end.
void AdvanceSpriteDataTime(Editor &editor, float frame_ms);
// The time the instances play: the clock itself with interpolation (mode 1), else the clock
// snapped down to the start of its compressed frame.
float SpriteDataPlaybackTime(const gmr_sprite_data_settings &settings, int32_t interpolation);
// Places every active instance at the effect's position and time, then (unless the data is out
// of date or the manager holds none) updates the manager, the preview camera and the staging.
void StageSpriteDataInstances(Editor &editor, uint32_t frame_in_flight);

// Sizes of the playback graph's buffers from the manager's last update; a null manager has none.
// "Billboard Instances": one sprite at least. The ribbon meshes hold every entry's largest frame,
// or this frame's ribbons when more instances play: (2 x planes + 2) vertices a point and
// 12 x planes indexes a point span; one vertex or index at least.
uint64_t BillboardInstancesBytes(const gmr_animation_mananger *manager);
uint64_t PlaybackRibbonsBytes(const gmr_animation_mananger *manager);
uint64_t PlaybackRibbonVertexBytes(const gmr_animation_mananger *manager);
uint64_t PlaybackRibbonIndexBytes(const gmr_animation_mananger *manager);

// Size providers of the seven playback buffers: the editor rides in the node's user data; each
// sets the node's size from the editor's animation manager and answers null.
void *ProvideBufferOffsetsSize(kiln_context *context, kiln_resource_node *node);
void *ProvideAnimationInstancesSize(kiln_context *context, kiln_resource_node *node);
void *ProvideBillboardInstancesSize(kiln_context *context, kiln_resource_node *node);
void *ProvideRibbonsSize(kiln_context *context, kiln_resource_node *node);
void *ProvideRibbonBufferOffsetsSize(kiln_context *context, kiln_resource_node *node);
void *ProvidePlaybackRibbonVertexSize(kiln_context *context, kiln_resource_node *node);
void *ProvidePlaybackRibbonIndexSize(kiln_context *context, kiln_resource_node *node);

// One ribbon entry's geometry block without its buffer indexes, and the indexes its draw takes.
RibbonGeometryBlock MakeRibbonGeometryBlock(const gmr_animation_ribbon_bucket &entry, const kiln_vec3 &camera,
                                            float interpolation);
uint32_t PlaybackRibbonIndexCount(const gmr_animation_ribbon_bucket &entry);

// Pass tasks; each takes the editor.
void TransferAnimationDataTask(kiln_command_list *list, void *editor);
void ComputeSpriteDataTask(kiln_command_list *list, void *editor);
void ComputeRibbonGeometryTask(kiln_command_list *list, void *editor);
void SpriteDataPassTask(kiln_command_list *list, void *editor);
void ComputeBoundingBoxesTask(kiln_command_list *list, void *editor);
void ComputeRibbonBoundingBoxesTask(kiln_command_list *list, void *editor);

} // namespace gmr_editor

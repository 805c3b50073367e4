// The particle renderers: the records the sprite and ribbon shaders read, the objects each
// renderer holds, and the uploads of a library's GPU shape list and sprite properties.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "glimmora.h"
#include "kiln.h"

namespace gmr_editor {

struct Editor;
struct ParticleRenderer;

// The five shaders Init loads from "resources.pkg"; a missing entry is the zero handle.
struct ParticleShaders {
    kiln_shader_handle fragment;
    kiln_shader_handle vertex;
    kiln_shader_handle ribbon_fragment;
    kiln_shader_handle ribbon_vertex;
    kiln_shader_handle ribbon_compute;
};

//-----------------------------------------------------------------------------
// Records shared with the shaders (shaders/common.glsl declares the same layouts)
//-----------------------------------------------------------------------------

// The per-frame uniform block "gmr uniform", one per frame in flight.
struct ParticleUniforms {
    kiln_matrix4 view;       // column-major
    kiln_matrix4 projection; // element [1][1] negated: Vulkan's y points down
    float screen_width;
    float screen_height;
    uint32_t time_ms;        // set for each exported frame, else 0
    float interpolation;     // blend of the last two fixed updates
    float update_seconds;    // seconds per fixed update
};
static_assert(offsetof(ParticleUniforms, view) == 0);
static_assert(offsetof(ParticleUniforms, projection) == 64);
static_assert(offsetof(ParticleUniforms, screen_width) == 128);
static_assert(offsetof(ParticleUniforms, screen_height) == 132);
static_assert(offsetof(ParticleUniforms, time_ms) == 136);
static_assert(offsetof(ParticleUniforms, interpolation) == 140);
static_assert(offsetof(ParticleUniforms, update_seconds) == 144);
inline constexpr uint64_t kParticleUniformsSize = 148; // the block without the matrices' padding
static_assert(sizeof(ParticleUniforms) >= kParticleUniformsSize);

// The push-constant block of one particle draw instruction, written into the instruction record
// and pushed from there.
struct ParticleDrawConstants {
    uint32_t shape_atlas_index;
    uint32_t color_ramp_index;
    uint32_t gpu_shape_buffer_index;
    uint32_t emitter_properties_index;
    uint32_t sampler_index;
    uint32_t previous_instances_index; // the layer's device buffer of the previous frame
    uint32_t instruction_word;         // left as the instruction holds it
    uint32_t uniform_buffer_index;     // current frame
    uint32_t instances_index;          // the layer's device buffer of this frame, read by the sprite shader
    uint32_t previous_sprite_count;    // sprites of the stage step before, 0 when the previous buffer holds none
    float motion_stretch_scale;        // times the distance a sprite moved since the step before
};
static_assert(sizeof(ParticleDrawConstants) == 44);
static_assert(offsetof(ParticleDrawConstants, shape_atlas_index) == 0);
static_assert(offsetof(ParticleDrawConstants, color_ramp_index) == 4);
static_assert(offsetof(ParticleDrawConstants, gpu_shape_buffer_index) == 8);
static_assert(offsetof(ParticleDrawConstants, emitter_properties_index) == 12);
static_assert(offsetof(ParticleDrawConstants, sampler_index) == 16);
static_assert(offsetof(ParticleDrawConstants, previous_instances_index) == 20);
static_assert(offsetof(ParticleDrawConstants, instruction_word) == 24);
static_assert(offsetof(ParticleDrawConstants, uniform_buffer_index) == 28);
static_assert(offsetof(ParticleDrawConstants, instances_index) == 32);
static_assert(offsetof(ParticleDrawConstants, previous_sprite_count) == 36);
static_assert(offsetof(ParticleDrawConstants, motion_stretch_scale) == 40);

// One attribute of a vertex input: where it sits and its Vulkan format.
struct VertexAttributeLayout {
    uint32_t location;
    uint32_t offset;
    uint32_t format;
};

// Vulkan formats of the vertex inputs.
enum : uint32_t {
    kFormatR8G8B8Unorm = 23,
    kFormatR8G8B8Snorm = 24,
    kFormatR8G8B8A8Unorm = 37,
    kFormatR16G16Sscaled = 80,
    kFormatR16G16B16A16Unorm = 91,
    kFormatR16G16B16A16Snorm = 92,
    kFormatR16G16B16A16Sfloat = 97,
    kFormatR32Uint = 98,
    kFormatR32Sfloat = 100,
    kFormatR32G32Sfloat = 103,
    kFormatR32G32B32Sfloat = 106,
    kFormatR32G32B32A32Sfloat = 109,
};

// The library's 48-byte sprite, read per instance by "gmr pipeline". "Glimmora pipeline" has no
// vertex input: its shader reads the same record from the layer's storage buffer.
inline constexpr uint32_t kParticleInstanceStride = 48;
inline constexpr VertexAttributeLayout kParticleInstanceAttributes[8] = {
    {0, offsetof(gmr_sprite_instance, position), kFormatR32G32B32A32Sfloat}, // position, stretch
    {1, offsetof(gmr_sprite_instance, orientation_xy), kFormatR16G16B16A16Snorm},
    {2, offsetof(gmr_sprite_instance, size), kFormatR16G16Sscaled},
    {3, offsetof(gmr_sprite_instance, alignment), kFormatR8G8B8Snorm},
    {4, offsetof(gmr_sprite_instance, intensity), kFormatR16G16Sscaled},
    {5, offsetof(gmr_sprite_instance, color), kFormatR8G8B8Unorm},
    {6, offsetof(gmr_sprite_instance, image_frame), kFormatR32Uint},
    {7, offsetof(gmr_sprite_instance, captured_index), kFormatR32Uint},
};
static_assert(sizeof(gmr_sprite_instance) == kParticleInstanceStride);
static_assert(offsetof(gmr_sprite_instance, orientation_xy) == 16);
static_assert(offsetof(gmr_sprite_instance, size) == 24);
static_assert(offsetof(gmr_sprite_instance, alignment) == 28);
static_assert(offsetof(gmr_sprite_instance, intensity) == 32);
static_assert(offsetof(gmr_sprite_instance, color) == 36);
static_assert(offsetof(gmr_sprite_instance, image_frame) == 40);
static_assert(offsetof(gmr_sprite_instance, captured_index) == 44);

// One vertex the ribbon compute writes and "ribbon render pipeline" reads.
struct RibbonVertex {
    float position[3];
    uint32_t color;       // curved alpha (bits 0-15), alpha sharpness (16-31), each x 255.9921875
    float uv[2];
    uint32_t shape;       // GPU shape entry (bits 0-14), colour-ramp bitmap (16-23) and row (24-31)
    uint32_t intensity;   // intensity (bits 0-15), colour-ramp position (16-31), each x 255.9921875
};
static_assert(sizeof(RibbonVertex) == 32);
static_assert(offsetof(RibbonVertex, color) == 12);
static_assert(offsetof(RibbonVertex, uv) == 16);
static_assert(offsetof(RibbonVertex, shape) == 24);
static_assert(offsetof(RibbonVertex, intensity) == 28);
inline constexpr uint32_t kRibbonVertexStride = 32;
inline constexpr VertexAttributeLayout kRibbonVertexAttributes[5] = {
    {0, offsetof(RibbonVertex, position), kFormatR32G32B32Sfloat},
    {1, offsetof(RibbonVertex, color), kFormatR32Uint},
    {2, offsetof(RibbonVertex, uv), kFormatR32G32Sfloat},
    {3, offsetof(RibbonVertex, shape), kFormatR32Uint},
    {4, offsetof(RibbonVertex, intensity), kFormatR32Uint},
};

//-----------------------------------------------------------------------------
// Sizes
//-----------------------------------------------------------------------------

inline constexpr uint32_t kParticleLayerCapacity = 50000;
inline constexpr uint64_t kGpuShapeEntrySize = 48;
inline constexpr uint64_t kGpuShapeBufferSize = 48000;
inline constexpr uint64_t kEmitterPropertiesSize = 32;
inline constexpr uint64_t kEmitterPropertiesBufferSize = 32000;
inline constexpr uint64_t kGpuGraphBufferSize = 48000;
inline constexpr uint32_t kAnimBillboardCapacity = 100000;
inline constexpr uint64_t kExportContextMemory = 0x400000;
inline constexpr uint64_t kWidgetBufferSize = 262144;
inline constexpr uint64_t kMeshInstanceBufferSize = 114688;
inline constexpr uint64_t kLineInstanceBufferSize = 262144;
inline constexpr uint32_t kMeshInstanceSize = 28;
inline constexpr uint32_t kPresetThumbnailSize = 256;
inline constexpr uint32_t kColorRampSize = 256;
// One-time command buffers on the transfer queue.
inline constexpr uint32_t kTransferQueue = 4;

//-----------------------------------------------------------------------------
// Functions
//-----------------------------------------------------------------------------

// Makes every object of one renderer; a zero shader handle still gives its templates.
void InitParticleRenderer(kiln_context *context, ParticleRenderer *renderer, kiln_shader_handle vertex_shader,
                          kiln_shader_handle fragment_shader, kiln_shader_handle ribbon_vertex_shader,
                          kiln_shader_handle ribbon_fragment_shader, kiln_shader_handle ribbon_compute_shader);
// One of the editor's renderers with the shaders Init loaded; nothing before the render context is up.
void InitEditorParticleRenderer(Editor &editor, ParticleRenderer *renderer, const ParticleShaders &shaders);
// The five shaders every particle renderer is made with, from "resources.pkg"; zero handles for
// those that could not be read.
ParticleShaders LoadParticleShaders(kiln_device *device);
// Frees what InitParticleRenderer and the shape textures made; the renderer is zeroed.
void ReleaseParticleRenderer(ParticleRenderer *renderer);

// How many sprites of the previous frame of `layer`, which `renderer` hands its stage's sprites
// over into, the current frame's sprites may be linked to: those of the previous frame when it
// holds the stage step just before the current frame's, else 0.
uint32_t LinkedSpriteCount(ParticleRenderer &renderer, kiln_layer *layer);

// A live sprite's stretch grows with the distance it moved since the step before, measured over a
// step of this length whatever the step the preview took: the streaks are those a game drawing 60
// frames a second shows, at any frame rate of the preview.
inline constexpr double kStretchReferenceStepMs = 1000.0 / 60.0;

// What the distance a sprite of the current frame of `layer` moved since the step before is scaled
// by in its stretch: the reference step over the length of the step the frame's sprites were
// handed over from (1 when that length is not known).
float MotionStretchScale(ParticleRenderer &renderer, kiln_layer *layer);

// Fills one uniform block from the renderer's camera for a screen of the given size.
void FillParticleUniforms(const ParticleRenderer &renderer, float screen_width, float screen_height,
                          ParticleUniforms *uniforms);

// The copies of a library's data into the renderer's storage buffers. Each grows its target to
// the data's size (the bindless index is replaced then) and waits for the copy. False when the
// copy could not be made; nothing is copied for empty data.
bool UploadGpuShapes(kiln_context *context, ParticleRenderer *renderer, gmr_effect_library *library);
bool UploadEmitterGpuProperties(kiln_context *context, ParticleRenderer *renderer, gmr_effect_library *library);
// The preview renderer's colour-ramp texture and emitter properties after an edit; nothing before
// the renderer is up.
void RebuildPreviewColorRamps(Editor &editor);
void UploadPreviewEmitterProperties(Editor &editor);

// The library's frame callback for GPU shape entries; `regions` is the image's first atlas region.
void FillGpuShapeEntry(void *regions, gmr_gpu_image_data *entry, uint32_t frame);
// An RGBA8 image collection for `count` images.
kiln_image_collection MakeRgba8CollectionInfo(uint32_t count);
void CreateGpuGraphBuffers(Editor &editor);

// The shape atlas of a collection: layers of max(1024, widest + 256) x max(1024, tallest + 256).
// False (and nothing made) when a layer would be above the device's largest image or the atlas
// cannot be made.
bool CreateShapeAtlas(kiln_context *context, kiln_image_handle *image, gmr_effect_library *library, kiln_image_collection *collection,
                      uint32_t *bindless_index);
// The colour-ramp texture of a library: its ramp bitmaps, or one blank 256 x 256 image when it
// has none, so the index is always valid.
bool CreateColorRampTexture(kiln_context *context, kiln_image_handle *image, gmr_effect_library *library, kiln_image_collection *collection,
                            uint32_t *bindless_index);
// The ramps packed into a texture of 256 x 256 layers through `collection` (emptied first); a null
// handle when there are none or they could not be packed.
kiln_image_handle PackColorRamps(kiln_context *context, const std::vector<const gmr_color_ramp_bitmap *> &ramps,
                                 kiln_image_collection *collection);
// The texture's index in the atlas binding, written into every region of the collection.
uint32_t PublishColorRamps(kiln_context *context, kiln_image_handle texture, kiln_image_collection *collection);
// Frees a renderer's colour-ramp texture and makes the one of `library` in its place.
void RebuildRenderSetColorRamps(kiln_context *context, ParticleRenderer *renderer, gmr_effect_library *library);
// The layer side CreateShapeAtlas uses for a largest bitmap side of `largest` pixels.
uint32_t ShapeAtlasLayerSize(uint32_t largest);
// The layers CreateShapeAtlas packs a collection into on a device whose largest image side is
// `largest_image`; false when the collection is empty or a bitmap is above that side.
bool ShapeAtlasLayers(const kiln_image_collection *collection, uint32_t largest_image, uint32_t *width, uint32_t *height);
// The atlas's index in the atlas binding, written into every region of the collection.
uint32_t PublishShapeAtlas(kiln_context *context, kiln_image_handle atlas, kiln_image_collection *collection);
// The halves of PackColorRamps: the ramps into `collection` (emptied first; false when there are
// none), which touches host memory only, and the ramps of a library.
bool CollectColorRamps(const std::vector<const gmr_color_ramp_bitmap *> &ramps, kiln_image_collection *collection);
std::vector<const gmr_color_ramp_bitmap *> LibraryColorRamps(gmr_effect_library *library);
// The colour-ramp texture of a library without ramps: one blank 256 x 256 layer shaders may read.
kiln_image_handle BlankColorRampTexture(kiln_device *device);
// A colour-ramp texture is sampled and filled by transfer.
inline constexpr uint32_t kColorRampImageFlags = KILN_IMAGE_DEVICE_LOCAL | KILN_IMAGE_SAMPLED | KILN_IMAGE_TRANSFER_DST;

// The live preview's sprites handed to its layer for this frame.
void RenderPreviewParticles(Editor &editor);
// The live preview's ribbons into this frame's staging set, when the stage has GPU work.
void CopyRibbonStaging(Editor &editor, uint32_t frame_in_flight);

// Grows a storage buffer to hold `size` bytes (in steps of `unit`, or exactly `size` for unit
// 0); a buffer that moved gets a fresh bindless index in place of the old one. False when it
// still cannot hold `size` bytes.
bool GrowIndexedStorageBuffer(kiln_device *device, kiln_buffer **buffer, uint32_t *index, uint64_t unit, uint64_t size);
// Copies `size` bytes into a device buffer through a staging buffer of their own and waits.
bool CopyToDeviceBuffer(kiln_device *device, kiln_buffer *destination, const void *data, uint64_t size);

} // namespace gmr_editor

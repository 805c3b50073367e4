// The textures every particle draw samples: the shape atlas (all shapes of a library, one
// region per animation frame) and the colour-ramp texture, plus the built-in default shape.

#include <algorithm>
#include <cstring>
#include <vector>

#include "editor/shell/editor.h"
#include "render/particle_renderer.h"
#include "render/shape_library.h"

namespace gmr_editor {

namespace {

// An atlas layer never asks for less than this on a side, so small shapes share one roomy layer
// instead of each forcing a tight one.
constexpr uint32_t kAtlasMinimumLayer = 1024;
constexpr uint32_t kAtlasMargin = 256;
constexpr uint32_t kFormatColorRamp = kFormatR16G16B16A16Sfloat;
// The blank ramp texture also asks for an array view of its one layer.
constexpr uint32_t kBlankColorRampFlags = kColorRampImageFlags | KILN_IMAGE_ARRAY_VIEW;
constexpr uint32_t kAtlasBinding = 3;

// The opaque columns of each row of the default shape, a rounded diamond.
constexpr uint8_t kDefaultShapeRows[kDefaultShapeSide][2] = {{3, 4}, {2, 5}, {1, 6}, {0, 7},
                                                             {0, 7}, {1, 6}, {2, 5}, {3, 4}};

// The index of a new texture into the texture and every region of its collection; the regions'
// second value is the sampler the windows draw them with.
uint32_t PublishTexture(kiln_device *device, kiln_image_handle image, kiln_image_collection *collection)
{
    // The returned index names the texture as a whole. The collection gets its own index below,
    // and only when it has regions to write it into.
    const uint32_t index = kiln_AcquireImageIndex(device, image, kAtlasBinding);
    if (collection->regions) kiln_SetImageCollectionBindlessIndex(collection, editor.preview_render_set.sampler_index, image, kAtlasBinding);
    return index;
}

void ReplaceImage(kiln_image_handle *image, kiln_image_handle fresh)
{
    // A handle that no longer resolves is skipped, so the first build and repeated rebuilds take
    // the same path. The slot owns its image: storing over it without this free would leak the old
    // one.
    if (kiln_ResolveHandleIfSet(*image)) kiln_FreeImage(*image);
    *image = fresh;
}

} // namespace

// The larger of the minimum and the largest side plus the margin: a 512 pixel shape gives
// max(1024, 768) = 1024, a 1000 pixel one gives 1256.
uint32_t ShapeAtlasLayerSize(uint32_t largest) { return std::max(kAtlasMinimumLayer, largest + kAtlasMargin); }

// Width and height are sized independently from the widest and the tallest bitmap, which need not
// be the same one. The outputs are written only on success. With a device limit of 4096, a widest
// bitmap of 4000 asks for 4256 and is cut to 4096.
bool ShapeAtlasLayers(const kiln_image_collection *collection, uint32_t largest_image, uint32_t *width, uint32_t *height)
{
    if (!collection || collection->count == 0 || !collection->bitmaps) return false;
    uint32_t widest = 0, tallest = 0;
    for (uint32_t i = 0; i < collection->count; ++i) {
        widest = std::max(widest, collection->bitmaps[i].width);
        tallest = std::max(tallest, collection->bitmaps[i].height);
    }
    // A bitmap the device cannot hold in one image is refused rather than packed into layers no
    // image can have; the margin is given up before that.
    if (largest_image == 0 || widest > largest_image || tallest > largest_image) return false;
    *width = std::min(ShapeAtlasLayerSize(widest), largest_image);
    *height = std::min(ShapeAtlasLayerSize(tallest), largest_image);
    return true;
}

uint32_t PublishShapeAtlas(kiln_context *context, kiln_image_handle atlas, kiln_image_collection *collection)
{
    kiln_device *device = kiln_GetContextDevice(context);
    // KILN_NO_INDEX tells the caller that nothing was published; the collection's regions are then
    // untouched.
    if (!device || !kiln_ResolveHandleIfSet(atlas)) return KILN_NO_INDEX;
    return PublishTexture(device, atlas, collection);
}

// The new atlas is built completely before the old one is released, so a failure leaves the
// caller's image and index as they were.
bool CreateShapeAtlas(kiln_context *context, kiln_image_handle *image, gmr_effect_library *, kiln_image_collection *collection,
                      uint32_t *bindless_index)
{
    uint32_t width = 0, height = 0;
    if (!kiln_GetContextDevice(context) || !ShapeAtlasLayers(collection, kiln_GetMaxImageSize(context), &width, &height))
        return false;
    kiln_image_handle atlas = kiln_CreateImageAtlas(context, collection, width, height, 0);
    if (!kiln_ResolveHandleIfSet(atlas)) return false;
    ReplaceImage(image, atlas);
    *bindless_index = PublishShapeAtlas(context, atlas, collection);
    return true;
}

bool CollectColorRamps(const std::vector<const gmr_color_ramp_bitmap *> &ramps, kiln_image_collection *collection)
{
    // Emptied first, so the ramps of an earlier library cannot stay in the collection, even when
    // the next line returns false.
    kiln_FreeImageCollection(collection);
    if (ramps.empty() || !kiln_CreateImageCollection(collection, kFormatColorRamp, (uint32_t)ramps.size())) return false;
    // Null ramps are skipped, so the collection can end up with fewer bitmaps than the size it was
    // created for.
    for (const gmr_color_ramp_bitmap *ramp : ramps)
        if (ramp)
            kiln_AddImageCollectionPixels(collection, ramp->pixels, ramp->byte_size, ramp->width, ramp->height,
                                          kFormatColorRamp);
    return true;
}

std::vector<const gmr_color_ramp_bitmap *> LibraryColorRamps(gmr_effect_library *library)
{
    // A null library counts as one without ramps and gives an empty list, which later leads to the
    // blank texture.
    const uint32_t count = library ? gmr_GetColorRampBitmapCount(library) : 0;
    std::vector<const gmr_color_ramp_bitmap *> ramps;
    for (uint32_t i = 0; i < count; ++i) ramps.push_back(gmr_GetColorRampBitmap(library, i));
    return ramps;
}

kiln_image_handle PackColorRamps(kiln_context *context, const std::vector<const gmr_color_ramp_bitmap *> &ramps,
                                 kiln_image_collection *collection)
{
    // The empty handle returned here does not resolve, which is how CreateColorRampTexture knows
    // to fall back.
    if (!CollectColorRamps(ramps, collection)) return {};
    return kiln_CreateImageAtlas(context, collection, kColorRampSize, kColorRampSize, kColorRampImageFlags);
}

uint32_t PublishColorRamps(kiln_context *context, kiln_image_handle texture, kiln_image_collection *collection)
{
    kiln_device *device = kiln_GetContextDevice(context);
    if (!device || !kiln_ResolveHandleIfSet(texture)) return KILN_NO_INDEX;
    return PublishTexture(device, texture, collection);
}

kiln_image_handle BlankColorRampTexture(kiln_device *device)
{
    kiln_image_info info;
    kiln_CreateImageInfo(&info, kColorRampSize, kColorRampSize);
    info.format = kFormatColorRamp;
    info.flags = kBlankColorRampFlags;
    kiln_image_handle texture = kiln_CreateImage(device, &info);
    kiln_image *blank = (kiln_image *)kiln_ResolveHandleIfSet(texture);
    if (!blank) return {};
    // The new image holds no uploaded pixels, but shaders sample it, so it must be moved to the
    // shader-read layout. If no queue is given, the texture is returned without that transition.
    kiln_queue *queue = kiln_BeginOneTimeCommands(device, 1);
    if (queue) {
        kiln_TransitionImageOneTime(queue, blank, KILN_LAYOUT_SHADER_READ, 0, 1, 0, 1);
        kiln_EndOneTimeCommands(queue);
    }
    return texture;
}

// Tries the library's ramps, then the blank texture. The caller's image and index change only once
// one of them exists.
bool CreateColorRampTexture(kiln_context *context, kiln_image_handle *image, gmr_effect_library *library,
                            kiln_image_collection *collection, uint32_t *bindless_index)
{
    kiln_device *device = kiln_GetContextDevice(context);
    if (!device || !collection) return false;
    kiln_image_handle texture = PackColorRamps(context, LibraryColorRamps(library), collection);
    // No ramps (or none that could be packed): a blank texture keeps the index valid.
    if (!kiln_ResolveHandleIfSet(texture)) texture = BlankColorRampTexture(device);
    if (!kiln_ResolveHandleIfSet(texture)) return false;
    ReplaceImage(image, texture);
    *bindless_index = PublishTexture(device, texture, collection);
    return true;
}

void RebuildRenderSetColorRamps(kiln_context *context, ParticleRenderer *renderer, gmr_effect_library *library)
{
    ShapeImages &images = renderer->images;
    // The old texture is released up front, so unlike a direct call to CreateColorRampTexture, a
    // failed rebuild leaves the slot empty.
    ReplaceImage(&images.color_ramp_image, {});
    CreateColorRampTexture(context, &images.color_ramp_image, library, &images.color_ramp_collection,
                           &renderer->color_ramp_index);
    images.color_ramp_count = images.color_ramp_collection.count;
}

void Editor::RebuildColorRampTexture() { RebuildRenderSetColorRamps(render_context, &preview_render_set, current_library); }

void DefaultShapePixels(uint8_t pixels[kDefaultShapeBytes])
{
    memset(pixels, 0, kDefaultShapeBytes);
    // Both column bounds are inclusive: row 1 fills columns 2 to 5. Each pixel is four bytes, all
    // 255, over the zeroed background, so pixel (2, 1) starts at byte (side + 2) * 4.
    for (uint32_t y = 0; y < kDefaultShapeSide; ++y)
        for (uint32_t x = kDefaultShapeRows[y][0]; x <= kDefaultShapeRows[y][1]; ++x)
            memset(pixels + (y * kDefaultShapeSide + x) * 4, 255, 4);
}

// Must hash the same bytes with the same seed as AddDefaultShapeTo, or a lookup by this value
// would miss the stored shape.
uint64_t DefaultShapeHash()
{
    uint8_t pixels[kDefaultShapeBytes];
    DefaultShapePixels(pixels);
    return kiln_Hash(pixels, sizeof(pixels), 0);
}

uint64_t Editor::AddDefaultShape(kiln_atlas_region *region) { return AddDefaultShapeTo(&shapes, region); }

uint64_t AddDefaultShapeTo(gmr_storage_map<Shape> *shapes, kiln_atlas_region *region)
{
    uint8_t pixels[kDefaultShapeBytes];
    DefaultShapePixels(pixels);
    const uint64_t hash = kiln_Hash(pixels, sizeof(pixels), 0);
    // The hash of the pixels is the key, so a second call finds the first shape and adds nothing;
    // the region passed in is then not used.
    if (shapes->get_index(hash) != UINT32_MAX) return hash;
    Shape shape{};
    shape.name.set("default_shape");
    shape.id_name = shape.name;
    shape.image = region;
    shape.frame_count = 1;
    shape.width = shape.height = (float)kDefaultShapeSide;
    shape.image_bytes.resize(sizeof(pixels));
    if (shape.image_bytes.data) memcpy(shape.image_bytes.data, pixels, sizeof(pixels));
    shape.hash = hash;
    // After a successful insert the map's copy holds the pixel bytes. When the insert fails nobody
    // else does, so they are freed here. The hash is returned either way.
    if (!shapes->insert(hash, shape)) gmr__stream_free(&shape.image_bytes);
    return hash;
}

} // namespace gmr_editor

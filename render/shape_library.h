// The shapes library's loading path: shape images decoded by a library load's callbacks on the
// loading thread, and the Shape records and atlas regions made from them on the main thread.
#pragma once

#include <cstdint>
#include <memory>

#include "editor/editor.h"

namespace gmr_editor {

// RGBA8 pixels owned by a decoded shape, freed by whoever allocated them (stb_image or malloc).
struct PixelsDeleter {
    void (*release)(void *pixels) = nullptr;
    void operator()(uint8_t *pixels) const
    {
        if (pixels && release) release(pixels);
    }
};
using DecodedPixels = std::unique_ptr<uint8_t, PixelsDeleter>;

// One shape image as a load's callback left it: its pixels ready to be cut into regions, and the
// package entry's own bytes, which the Shape keeps (they are what a save writes back).
struct DecodedShape {
    uint64_t hash = 0;        // the library record's image hash
    gmr_str256 name{};        // the record's file name
    DecodedPixels pixels;     // RGBA8, width x height, rows top to bottom
    uint32_t width = 0;       // of the whole decoded image (a sheet of frames for animations)
    uint32_t height = 0;
    std::unique_ptr<uint8_t[]> bytes; // the package entry's bytes
    uint32_t byte_count = 0;
    uint32_t import_filter = 0;
    uint32_t frame_count = 1;  // frames cut from the image; 1 for a plain image
    float frame_value = 0.0f;  // every creation path starts it at 0
    uint32_t frame_width = 0;  // one frame
    uint32_t frame_height = 0;
};

// The built-in default shape: 8 x 8 RGBA8, a white rounded diamond on transparent black.
inline constexpr uint32_t kDefaultShapeSide = 8;
inline constexpr uint32_t kDefaultShapeBytes = kDefaultShapeSide * kDefaultShapeSide * 4;
void DefaultShapePixels(uint8_t pixels[kDefaultShapeBytes]);
uint64_t DefaultShapeHash();
// The default shape listed in `list` with `region` as its image; nothing changes when it is listed.
uint64_t AddDefaultShapeTo(gmr_storage_map<Shape> *list, kiln_atlas_region *region);

// The images of a library shape list that its callbacks may decode: a side is at least 1 and at
// most the device's largest image side, or 4096 (what every Vulkan device holds) before a device
// is known.
uint32_t ShapeSideLimit(const Editor &editor);
// Decodes one stored image for `target` (the three loader callbacks differ only in it). Decoding
// only: the result is queued in `editor.decoded_shapes[target]` and `image->image` is left at a
// non-zero placeholder so that the reader keeps the record, or at 0 when the bytes give no usable
// image (the reader then drops the shape and its emitters fall back to the default shape).
void DecodeLibraryShape(Editor &editor, ShapeTarget target, const char *name, gmr_image_data *image, const void *bytes,
                        uint32_t byte_count);

// A one-frame shape at `region`: 0 and nothing changed when a Shape of the list already has that
// region. A hash not listed yet gets a Shape with a 16-aligned copy of the bytes; the listed
// Shape then takes the region, the file name of `path`, the size, the filter and the hash.
uint64_t AddSingleFrameShape(gmr_storage_map<Shape> *list, kiln_atlas_region *region, const char *path,
                             const void *bytes, uint64_t byte_count, ImVec2 size, uint32_t import_filter, uint64_t hash);
// The same for a shape of `frame_count` frames whose regions follow `region`, without the region
// check; `region` is also its animated image.
uint64_t AddAnimatedShape(gmr_storage_map<Shape> *list, kiln_atlas_region *region, const char *path,
                          const void *bytes, uint64_t byte_count, ImVec2 size, uint32_t import_filter,
                          uint32_t frame_count, float frame_value, uint64_t hash);
// A loaded image into `collection` (cut into the record's frames when it has more than one) and
// into the list under the record's hash; the record's image becomes the first region. 0, with the
// record's image null, when the collection cannot take the image.
uint64_t AddLoadedShape(const char *name, gmr_storage_map<Shape> *list, kiln_image_collection *collection,
                        gmr_image_data *image, const kiln_bitmap *bitmap, const void *bytes, uint64_t byte_count);

} // namespace gmr_editor

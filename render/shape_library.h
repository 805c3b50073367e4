// The shapes library's loading path: shape images decoded by a library load's callbacks on the
// loading thread, and the Shape records and atlas regions made from them on the main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "editor/shell/editor.h"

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

// Why a stored shape image gave no shape; the user is told which shapes were not loaded.
enum ShapeRefusal : uint32_t {
    shape_decoded = 0,
    shape_too_large,   // the image's header claims a side past the device's largest image
    shape_past_its_bytes,   // the header claims more pixels than the file's bytes can encode
    shape_progressive_too_large, // a progressive JPEG whose decode would hold more than its bytes allow
    shape_past_load_budget, // the load's shapes would decode to more pixels than one load may hold
    shape_frames_too_small, // the record cuts it into frames of fewer than kMinFramePixels pixels
    shape_past_load_frames, // the load's shapes would make more frames than one load may hold
    shape_unreadable,  // neither an image nor raw pixels of its record's size, or fewer frames than named
    shape_missing,     // the library file holds no bytes for it
};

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
    // Not shape_decoded: the shape was refused and only its name (and for a refused size, the
    // header's width and height) is set; it makes no region.
    ShapeRefusal refusal = shape_decoded;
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
// What an image's header says before anything is decoded: a PNG or JPEG whose sides fit the
// limit, one whose sides do not (`width`, `height` are the header's), one that claims more pixels
// than its bytes can encode (a PNG's rows against its compressed data, at deflate's densest; a
// JPEG's blocks against the file, at a bit or two a block), a progressive JPEG whose decode would
// hold more beside its pixels than its bytes allow (a block's coefficients and plane past 256 MiB
// need a byte of the file each), one whose PNG chunks claim more bytes than there are or whose
// JPEG markers are cut, or bytes that are neither (raw pixels, or another format: shapes are PNG
// or JPEG, and no other decoder of stb_image sees them).
enum ShapeImageCheck : uint32_t {
    shape_image_fits,
    shape_image_too_large,
    shape_image_past_its_bytes,
    shape_image_progressive_too_large,
    shape_image_damaged,
    shape_image_unknown,
};
ShapeImageCheck CheckShapeImage(const void *bytes, uint64_t size, uint32_t limit, uint32_t *width, uint32_t *height);

// The RGBA8 pixels of a PNG or JPEG whose header CheckShapeImage found fitting at `width` x
// `height`, in one block of the system allocator; null when it does not decode to that size, or
// for a damaged PNG (a chunk's CRC or the compressed stream's Adler-32 that fails). A PNG's rows,
// interlaced or not, decode a row at a time into that block, so the decode holds the pixels once.
DecodedPixels DecodeShapePixels(const void *bytes, uint64_t size, uint32_t width, uint32_t height);

// One load's shape images decode to at most this many pixels in all (512 MiB of RGBA8, eight
// sheets of 4096 x 4096 frames): each image's bytes bound its own pixels, and this bounds a library
// of many images, or of one that compresses as well as its format allows.
inline constexpr uint64_t kShapeLoadPixels = 128ull << 20;
// A frame of a shape is at least this many pixels of its sheet, and one load's shapes make at
// most this many frames in all (each is an atlas region and a GPU shape entry), so a small file
// cannot claim regions by the hundred thousand.
inline constexpr uint32_t kMinFramePixels = 4;
inline constexpr uint64_t kShapeLoadFrames = 65536;

// Decodes one stored image for `target` (the three loader callbacks differ only in it). Decoding
// only: the result is queued in `editor.decoded_shapes[target]` and `image->image` is left at a
// non-zero placeholder so that the reader keeps the record, or at 0 when the bytes give no usable
// image (the reader then drops the shape and its emitters fall back to another shape). The image's
// size is read from its header first: a side past the limit is refused before anything is
// allocated for its pixels, and so is an image claiming more pixels than its bytes can encode or
// than are left of one load's budget. A refused or missing image is queued as a refusal, by name.
void DecodeLibraryShape(Editor &editor, ShapeTarget target, const char *name, gmr_image_data *image, const void *bytes,
                        uint32_t byte_count);
// What the user is told about the refusals of one load's queue: one line a kind, naming each
// shape, then what became of the emitters that drew them; empty when every shape was decoded.
std::string RefusedShapesText(const std::vector<DecodedShape> &queue, uint32_t side_limit);
inline constexpr char kRefusedShapesTitle[] = "Shapes not loaded";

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
// into the list under the record's hash; the record's image becomes the first region. Pixels the
// bitmap owns (not borrowed, RGBA8) move into the collection, which leaves the bitmap without
// data; borrowed ones are copied. 0, with the record's image null, when the collection cannot
// take the image (the bitmap then keeps its pixels).
uint64_t AddLoadedShape(const char *name, gmr_storage_map<Shape> *list, kiln_image_collection *collection,
                        gmr_image_data *image, kiln_bitmap *bitmap, const void *bytes, uint64_t byte_count);

// The host half of attaching a loaded library's shapes to the render set of `target`: takes the
// queue the load's callbacks decoded, makes the regions and Shape records, adds the default shape,
// links the emitters and packs the atlas (for a device whose largest image side is
// `largest_image`; 0 packs none) and colour-ramp layers. Touches only the library and host memory,
// so the thread that holds a library no other thread reaches may run it. Null for a bad target or
// library; the result goes to Editor::StepShapeAttach, then FreeShapeAttach. The notice of refused
// shapes names `file`, the library's file, when it is given.
ShapeAttach *PrepareLibraryShapes(Editor &editor, ShapeTarget target, gmr_effect_library *library, uint32_t largest_image,
                                  const std::string &file = {});
// Frees what an attach still holds, finished or not (an unfinished upload is given up).
void FreeShapeAttach(ShapeAttach *attach);
bool ShapeAttachDone(const ShapeAttach *attach);
// The regions, default shape and atlas were all made.
bool ShapeAttachSucceeded(const ShapeAttach *attach);

} // namespace gmr_editor

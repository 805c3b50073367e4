// The shapes library's loading path. A library load runs on the file-job thread and may not touch
// the renderer, so it happens in two halves:
//   - the loader callbacks (loading thread) decode each stored image into a queue of the load's
//     target and leave a placeholder in the record, so that the library reader keeps it;
//   - PrepareLibraryShapes (the thread that holds the loaded library: the job's, once the load is
//     accepted) turns the queue into atlas regions and Shape records, adds the default shape and
//     packs the atlas and colour-ramp layers, all in host memory;
//   - StepShapeAttach (main thread, bounded steps while a frame has time for them) uploads those
//     layers and at its last step puts textures, regions, Shape records and GPU lists in the
//     render set's place at once.
//     AttachLibraryShapes does both halves in one call. DiscardDecodedShapes drops the queue of a
//     rejected load.
//
// Index
//   [SECTION] Frame layouts
//   [SECTION] Loader callbacks
//   [SECTION] Shape records
//   [SECTION] Attaching a loaded library

#include "render/shape_library.h"

#include <algorithm>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include <png.h>
#include <stb_image.h>
#include <sys/mman.h>
#include <zlib.h>

#include "render/particle_renderer.h"
#include "editor_icons.h"

namespace gmr_editor {

namespace {

// Every Vulkan device holds 2D images of this side; the limit until the device is known.
constexpr uint32_t kGuaranteedImageSide = 4096;
// The library lists at most this many frames of one image.
constexpr uint32_t kMaxShapeFrames = 65536;
// The collection a load starts with: imports later add to it without a new one.
constexpr uint32_t kShapeCollectionImages = 1024;


// The notice of refused shapes stays long enough to read its names.
constexpr int32_t kRefusedShapesMs = 8000;

// The reader keeps a record only while its image handle is non-zero; until the main thread makes
// its regions the record points here, never at anything that could be read as a region.
const uint8_t kDecodedPlaceholder = 0;

// A record's pixel extent as a whole side within 1 ... limit (values are truncated).
bool SideFromRecord(float value, uint32_t limit, uint32_t *side)
{
    if (!(value >= 1.0f) || !(value < (float)limit + 1.0f)) return false;
    *side = (uint32_t)value;
    return *side >= 1 && *side <= limit;
}

// How a record's image is cut: one frame of the whole image, or frame_count frames of the
// record's width x height, laid left to right and top to bottom in the sheet.
struct FrameLayout {
    uint32_t frames;
    uint32_t width, height; // one frame
};

// shape_decoded when the image gives the record's frames within the device's image size; a
// frame of fewer than kMinFramePixels pixels is named as such, anything else is unreadable.
ShapeRefusal LayoutOf(const gmr_image_data *image, uint32_t sheet_width, uint32_t sheet_height, uint32_t limit,
                      FrameLayout *layout)
{
    if (!(image->frame_count > 1.0f)) {
        if (sheet_width < 1 || sheet_height < 1 || sheet_width > limit || sheet_height > limit) return shape_unreadable;
        *layout = {1, sheet_width, sheet_height};
        return shape_decoded;
    }
    if (!(image->frame_count < (float)kMaxShapeFrames + 1.0f)) return shape_unreadable;
    FrameLayout cut{(uint32_t)image->frame_count, 0, 0};
    if (!SideFromRecord(image->width, limit, &cut.width) || !SideFromRecord(image->height, limit, &cut.height))
        return shape_unreadable;
    *layout = cut;
    // Each frame is a region of the atlas and an entry of the GPU shape list: frames of a pixel or
    // two would let a sheet of a hundred bytes cost tens of thousands of them.
    if ((uint64_t)cut.width * cut.height < kMinFramePixels) return shape_frames_too_small;
    // A sheet with room for fewer frames than the record names would leave the GPU list pointing
    // past the shape's regions.
    if ((uint64_t)(sheet_width / cut.width) * (sheet_height / cut.height) < cut.frames) return shape_unreadable;
    return shape_decoded;
}

kiln_bitmap DescribeRgba8(uint8_t *pixels, uint32_t width, uint32_t height)
{
    kiln_bitmap bitmap{};
    bitmap.width = width;
    bitmap.height = height;
    bitmap.channels = 4;
    bitmap.bytes_per_pixel = 4;
    bitmap.stride = width * 4;
    bitmap.size = (uint64_t)width * height * 4;
    bitmap.format = kFormatR8G8B8A8Unorm;
    bitmap.data = pixels;
    bitmap.borrowed = 1;
    return bitmap;
}

// The default shape's pixels as a region of the collection, listed in `list`; null when the
// collection is full.
kiln_atlas_region *AddDefaultRegion(kiln_image_collection *collection, gmr_storage_map<Shape> *list)
{
    uint8_t pixels[kDefaultShapeBytes];
    DefaultShapePixels(pixels);
    kiln_atlas_region *region = kiln_AddImageCollectionPixels(collection, pixels, sizeof(pixels), kDefaultShapeSide,
                                                              kDefaultShapeSide, kFormatR8G8B8A8Unorm);
    if (region) AddDefaultShapeTo(list, region);
    return region;
}

template <typename Handle> bool SameHandle(Handle a, Handle b) { return a.value == b.value && a.store == b.store; }

void FreeWithSystem(void *pixels) { free(pixels); }

std::vector<DecodedShape> *TakeQueue(Editor &editor, ShapeTarget target)
{
    if (target < 0 || target >= shape_target_count) return nullptr;
    std::vector<DecodedShape> *queue = editor.decoded_shapes[target];
    editor.decoded_shapes[target] = nullptr;
    return queue;
}

} // namespace

//-----------------------------------------------------------------------------
// [SECTION] Loader callbacks
//-----------------------------------------------------------------------------

uint32_t ShapeSideLimit(const Editor &editor) { return editor.max_image_size ? editor.max_image_size : kGuaranteedImageSide; }

namespace {

// Shapes are PNG or JPEG images (or raw pixels, which have no header). Only libpng's PNG decoder
// and stb_image's JPEG decoder ever see a shape's bytes: stb_image's others (PIC, PSD,
// HDR, TGA among them) allocate the whole image a header claims before they read a pixel, and
// TGA, which has no signature, would take raw pixels whose first bytes happen to look like its
// header.
enum ShapeFormat : uint32_t { shape_format_other, shape_format_png, shape_format_jpeg };

ShapeFormat FormatOf(const uint8_t *bytes, uint64_t size)
{
    static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    static const uint8_t kJpeg[3] = {0xFF, 0xD8, 0xFF};
    if (size >= sizeof(kPng) && memcmp(bytes, kPng, sizeof(kPng)) == 0) return shape_format_png;
    if (size >= sizeof(kJpeg) && memcmp(bytes, kJpeg, sizeof(kJpeg)) == 0) return shape_format_jpeg;
    return shape_format_other;
}

uint32_t BigEndian32(const uint8_t *at) { return (uint32_t)at[0] << 24 | (uint32_t)at[1] << 16 | (uint32_t)at[2] << 8 | at[3]; }
uint32_t BigEndian16(const uint8_t *at) { return (uint32_t)at[0] << 8 | at[1]; }

// Adam7: where each pass starts and how far apart its pixels lie, across then down.
constexpr uint8_t kPassStart[7][2] = {{0, 0}, {4, 0}, {0, 4}, {2, 0}, {0, 2}, {1, 0}, {0, 1}};
constexpr uint8_t kPassStep[7][2] = {{8, 8}, {8, 8}, {4, 8}, {4, 4}, {2, 4}, {2, 2}, {1, 2}};

// Bytes of a PNG's filtered rows (a filter byte a row) at `bits_per_pixel`, over the seven passes
// of an interlaced one: what its compressed stream must inflate to.
uint64_t PngFilteredBytes(uint64_t width, uint64_t height, uint64_t bits_per_pixel, bool interlaced)
{
    auto rows = [&](uint64_t w, uint64_t h) { return w && h ? h * (1 + (w * bits_per_pixel + 7) / 8) : 0; };
    if (!interlaced) return rows(width, height);
    uint64_t total = 0;
    for (int pass = 0; pass < 7; ++pass) {
        const uint64_t x = kPassStart[pass][0], y = kPassStart[pass][1], dx = kPassStep[pass][0], dy = kPassStep[pass][1];
        total += rows(width > x ? (width - x + dx - 1) / dx : 0, height > y ? (height - y + dy - 1) / dy : 0);
    }
    return total;
}

// Deflate gives at most 258 bytes for two bits (a one-bit length code and a one-bit distance
// code), 1032 bytes a byte of compressed data.
constexpr uint64_t kDeflateMostBytesPerByte = 1032;

// A PNG's chunks: each within the bytes, and its compressed rows enough to inflate to the rows
// its header claims.
ShapeImageCheck CheckPngBytes(const uint8_t *bytes, uint64_t size)
{
    uint64_t compressed = 0, rows = 0;
    bool header = false;
    for (uint64_t at = 8; at + 8 <= size;) {
        const uint64_t length = BigEndian32(bytes + at);
        if (length > size - at - 8 || size - at - 8 - length < 4) return shape_image_damaged; // data and CRC
        const uint8_t *type = bytes + at + 4, *data = bytes + at + 8;
        if (memcmp(type, "IHDR", 4) == 0 && length >= 13 && !header) {
            static const uint8_t kChannels[7] = {1, 0, 3, 1, 2, 0, 4}; // by colour type
            const uint8_t depth = data[8], colour = data[9];
            if (colour > 6 || !kChannels[colour] || depth == 0 || depth > 16) return shape_image_damaged;
            rows = PngFilteredBytes(BigEndian32(data), BigEndian32(data + 4), (uint64_t)kChannels[colour] * depth, data[12] != 0);
            header = true;
        } else if (memcmp(type, "IDAT", 4) == 0) {
            compressed += length;
        } else if (memcmp(type, "IEND", 4) == 0) {
            break;
        }
        at += 12 + length;
    }
    if (!header) return shape_image_damaged;
    return rows > compressed * kDeflateMostBytesPerByte ? shape_image_past_its_bytes : shape_image_fits;
}

// What stb_image holds for a progressive JPEG beside the pixels it gives: every component's
// plane (a byte a sample) and its coefficients (two bytes each) at once, each padded to whole
// MCUs, from the frame header to the end of the decode. 192 bytes an 8 x 8 block, however few
// bytes the file gives it: past this budget, a file must give its blocks a byte each.
constexpr uint64_t kProgressiveHeldBudget = 256ull << 20;
constexpr uint64_t kProgressiveBytesPerBlock = 64 * 3;

// A JPEG's frame header against the file's bytes. stb_image allocates every component's plane
// (and a progressive image's coefficients) when it reads the frame header, and decodes whatever
// the bytes lack as zero bits, so a header alone could cost the whole image. A baseline scan codes
// each 8 x 8 block of its component with a DC code and an end-of-block code of a bit each at
// least, and one scan of one component is all such a file needs: the component of fewest blocks
// bounds what the bytes can make. A progressive file codes the DC of every block of every
// component in a scan of its own kind, a bit a block at least, and its decode holds every block's
// coefficients: all the blocks count, and those past kProgressiveHeldBudget need a byte each.
ShapeImageCheck CheckJpegBytes(const uint8_t *bytes, uint64_t size)
{
    for (uint64_t at = 2; at + 4 <= size;) {
        if (bytes[at] != 0xFF) return shape_image_damaged;
        const uint8_t marker = bytes[at + 1];
        if (marker == 0xFF) { // fill bytes before a marker
            ++at;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) return shape_image_damaged; // no frame before the image data
        const uint64_t length = BigEndian16(bytes + at + 2);
        if (length < 2 || length > size - at - 2) return shape_image_damaged;
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (!frame) {
            at += 2 + length;
            continue;
        }
        // stb_image decodes baseline, extended and progressive Huffman frames only.
        if (marker > 0xC2) return shape_image_damaged;
        const bool progressive = marker == 0xC2;
        const uint8_t *data = bytes + at + 4;
        if (length < 8) return shape_image_damaged;
        const uint64_t height = BigEndian16(data + 1), width = BigEndian16(data + 3), components = data[5];
        if (components == 0 || length < 8 + 3 * components) return shape_image_damaged;
        auto across = [&](uint64_t c) { return std::max<uint64_t>(data[6 + 3 * c + 1] >> 4, 1); };
        auto down = [&](uint64_t c) { return std::max<uint64_t>(data[6 + 3 * c + 1] & 15, 1); };
        uint64_t most_h = 1, most_v = 1;
        for (uint64_t c = 0; c < components; ++c) {
            most_h = std::max(most_h, across(c));
            most_v = std::max(most_v, down(c));
        }
        // The blocks a scan of one component codes, and those the decoder holds: its share of
        // every MCU of the frame, the MCUs covering the image.
        const uint64_t mcu_columns = (width + 8 * most_h - 1) / (8 * most_h), mcu_rows = (height + 8 * most_v - 1) / (8 * most_v);
        uint64_t fewest = UINT64_MAX, coded = 0, held = 0;
        for (uint64_t c = 0; c < components; ++c) {
            const uint64_t columns = ((width * across(c) + most_h - 1) / most_h + 7) / 8;
            const uint64_t block_rows = ((height * down(c) + most_v - 1) / most_v + 7) / 8;
            fewest = std::min(fewest, columns * block_rows);
            coded += columns * block_rows;
            held += mcu_columns * across(c) * mcu_rows * down(c);
        }
        if (!progressive) return fewest * 2 > size * 8 ? shape_image_past_its_bytes : shape_image_fits;
        if (coded > size * 8) return shape_image_past_its_bytes;
        const uint64_t budget_blocks = kProgressiveHeldBudget / kProgressiveBytesPerBlock;
        return held > budget_blocks && held - budget_blocks > size ? shape_image_progressive_too_large : shape_image_fits;
    }
    return shape_image_damaged;
}

} // namespace

ShapeImageCheck CheckShapeImage(const void *bytes, uint64_t size, uint32_t limit, uint32_t *width, uint32_t *height)
{
    *width = *height = 0;
    const uint8_t *data = (const uint8_t *)bytes;
    const ShapeFormat format = data && size <= (uint64_t)INT32_MAX ? FormatOf(data, size) : shape_format_other;
    int w = 0, h = 0, channels = 0;
    if (format == shape_format_other || !stbi_info_from_memory(data, (int)size, &w, &h, &channels))
        return shape_image_unknown;
    *width = (uint32_t)std::max(w, 0);
    *height = (uint32_t)std::max(h, 0);
    if (w < 1 || h < 1 || (uint32_t)w > limit || (uint32_t)h > limit) return shape_image_too_large;
    return format == shape_format_png ? CheckPngBytes(data, size) : CheckJpegBytes(data, size);
}

namespace {

std::vector<DecodedShape> *QueueOf(Editor &editor, ShapeTarget target)
{
    std::vector<DecodedShape> *&queue = editor.decoded_shapes[target];
    if (!queue) {
        queue = new (std::nothrow) std::vector<DecodedShape>();
        editor.decoded_shape_pixels[target] = 0;
        editor.decoded_shape_frames[target] = 0;
    }
    return queue;
}

// Takes an image's pixels from the load's budget; false, with nothing taken, when the images
// decoded so far leave too few. Every decode counts, kept or not: its cost is paid either way.
bool TakeFromLoadBudget(Editor &editor, ShapeTarget target, uint32_t width, uint32_t height)
{
    if (!QueueOf(editor, target)) return false;
    uint64_t &spent = editor.decoded_shape_pixels[target];
    const uint64_t pixels = (uint64_t)width * height;
    if (pixels > kShapeLoadPixels - spent) return false;
    spent += pixels;
    return true;
}

// The frames the load's kept shapes have queued so far.
uint64_t QueuedFrames(Editor &editor, ShapeTarget target)
{
    return QueueOf(editor, target) ? editor.decoded_shape_frames[target] : kShapeLoadFrames;
}

// A refused shape is queued by name only, so that the user can be told of it; a refused size
// keeps the header's sides, refused frames their count and size.
void QueueRefusal(Editor &editor, ShapeTarget target, const char *name, ShapeRefusal refusal, uint32_t width = 0,
                  uint32_t height = 0, const FrameLayout *frames = nullptr)
{
    std::vector<DecodedShape> *queue = QueueOf(editor, target);
    if (!queue) return;
    DecodedShape shape;
    shape.name.set(name ? name : "");
    shape.refusal = refusal;
    shape.width = width;
    shape.height = height;
    if (frames) {
        shape.frame_count = frames->frames;
        shape.frame_width = frames->width;
        shape.frame_height = frames->height;
    }
    queue->push_back(std::move(shape));
}

} // namespace

namespace {

// A block of a large image's size: asks the system to back it with huge pages where it can. The
// first write to each page of a fresh block costs a fault, and for half a gigabyte of 4 KB pages
// the faults take longer than the decode.
uint8_t *AllocatePixels(uint64_t size)
{
    uint8_t *block = (uint8_t *)malloc(size);
#ifdef MADV_HUGEPAGE
    const uintptr_t huge = 2u << 20;
    if (block && size >= 2 * huge) {
        const uintptr_t begin = ((uintptr_t)block + huge - 1) & ~(huge - 1), end = ((uintptr_t)block + size) & ~(huge - 1);
        if (end > begin) madvise((void *)begin, end - begin, MADV_HUGEPAGE);
    }
#endif
    return block;
}

// What libpng may allocate for one chunk it keeps: the decoder reads no ancillary chunk but the
// colour key, so this bounds a palette and a key with room to spare, and no chunk of a file, of
// whatever size, is inflated or held on its length's word.
constexpr size_t kPngChunkBudget = 1u << 20;

bool PngCritical(const uint8_t *type) { return (type[0] & 0x20) == 0; }

// Every chunk up to the end chunk, its CRC against zlib's over the file's bytes: a damaged image
// chunk is refused before anything is decoded for it, where the decode would find it only after
// the rows before it. A damaged ancillary chunk is passed over (libpng never reads them), except
// the colour key, which changes pixels.
bool PngChunksHold(const uint8_t *bytes, uint64_t size)
{
    const uLong empty = crc32(0, nullptr, 0);
    for (uint64_t at = 8; size - at >= 12;) {
        const uint64_t length = BigEndian32(bytes + at);
        if (length > 0x7FFFFFFFu || length > size - at - 12) return false;
        const uint8_t *type = bytes + at + 4;
        const bool key = memcmp(type, "tRNS", 4) == 0;
        if ((PngCritical(type) || key) && crc32(empty, type, (uInt)(4 + length)) != BigEndian32(type + 4 + length)) return false;
        if (memcmp(type, "IEND", 4) == 0) return true;
        at += 12 + length;
    }
    return false;
}

// The file's bytes, as libpng reads them from memory.
struct PngSource {
    const uint8_t *bytes;
    uint64_t size, at;
};

void ReadPngBytes(png_structp png, png_bytep out, size_t count)
{
    PngSource *source = (PngSource *)png_get_io_ptr(png);
    if (count > source->size - source->at) png_error(png, "the file ends inside a chunk");
    memcpy(out, source->bytes + source->at, count);
    source->at += count;
}

void PngFailed(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngWarned(png_structp, png_const_charp) {}

// Samples of at most eight bits widen to RGBA8 by table, from the end of each row back to its
// start, in the row itself: a pixel's RGBA8 lies at or past its packed sample, so no sample is
// written over before it is read. One-sample pixels (grey, palette index) look their colour up
// among 256; samples narrower than a byte look up a whole byte's pixels at once.
struct PngWidening {
    uint32_t depth = 8, channels = 1;
    uint32_t colours[256] = {};      // RGBA8 of a one-sample pixel's value, in memory order
    uint32_t packed[256][8] = {};    // a byte's 8 / depth pixels, when depth < 8
    bool keyed = false;              // RGB8 pixels equal to `key` are clear
    uint8_t key[3] = {};
};

uint32_t Rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
    const uint8_t bytes[4] = {(uint8_t)r, (uint8_t)g, (uint8_t)b, (uint8_t)a};
    uint32_t value;
    memcpy(&value, bytes, 4);
    return value;
}

void WidenPngRow(const PngWidening &widening, uint8_t *row, uint32_t width)
{
    uint32_t *out = (uint32_t *)(void *)row;
    if (widening.channels == 1 && widening.depth < 8) {
        const uint32_t per_byte = 8 / widening.depth, whole = width / per_byte, rest = width % per_byte;
        if (rest) {
            const uint8_t byte = row[whole];
            memcpy(out + (size_t)whole * per_byte, widening.packed[byte], rest * 4);
        }
        for (uint32_t i = whole; i-- > 0;) {
            const uint8_t byte = row[i];
            memcpy(out + (size_t)i * per_byte, widening.packed[byte], per_byte * 4);
        }
        return;
    }
    switch (widening.channels) {
    case 1:
        for (uint32_t x = width; x-- > 0;) out[x] = widening.colours[row[x]];
        break;
    case 2:
        for (uint32_t x = width; x-- > 0;) {
            const uint8_t grey = row[2 * x], alpha = row[2 * x + 1];
            out[x] = Rgba(grey, grey, grey, alpha);
        }
        break;
    case 3:
        for (uint32_t x = width; x-- > 0;) {
            const uint8_t *rgb = row + 3 * (size_t)x;
            const uint8_t r = rgb[0], g = rgb[1], b = rgb[2];
            const bool clear = widening.keyed && r == widening.key[0] && g == widening.key[1] && b == widening.key[2];
            out[x] = Rgba(r, g, b, clear ? 0 : 255);
        }
        break;
    default: // RGBA8 is what the rows hold already
        break;
    }
}

// A PNG of `width` x `height` (its header's sides, already checked against the editor's side limit)
// as RGBA8, decoded a row at a time straight into the block the pixels end in: libpng holds a row
// or two of its own and inflates the data chunks as the rows need them, so the decode costs the
// image's pixels and little more, whatever its format, interlace or chunks. An interlaced image's
// pass rows land in their places of the image's rows. Rows of eight bits a sample or fewer come as
// the file stores them and are widened here by table (libpng's own widening takes a pixel at a
// time); 16-bit rows take libpng's transforms, which keep their high bytes and match the colour
// key at full depth. A damaged PNG gives nothing rather than wrong pixels: the CRCs of the chunks
// that make its pixels are checked before the decode starts, the compressed stream's Adler-32
// after its last row, and the image must end in its end chunk. Ancillary chunks other than the
// colour key are never read, so text, profiles and their bombs cost a skip over their bytes, and
// one whose CRC fails is dropped as libpng drops it. A colour key on an image with alpha is passed
// over.
uint8_t *DecodePng(const uint8_t *bytes, uint64_t size, uint32_t width, uint32_t height)
{
    if (!PngChunksHold(bytes, size)) return nullptr;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFailed, PngWarned);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    PngWidening *widening = info ? new (std::nothrow) PngWidening() : nullptr;
    if (!widening) {
        png_destroy_read_struct(&png, &info, nullptr);
        return nullptr;
    }
    PngSource source{bytes, size, 0};
    uint8_t *volatile pixels = nullptr;
    if (setjmp(png_jmpbuf(png))) {
        free(pixels);
        delete widening;
        png_destroy_read_struct(&png, &info, nullptr);
        return nullptr;
    }
    png_set_read_fn(png, &source, ReadPngBytes);
    png_set_user_limits(png, width, height);
    png_set_chunk_malloc_max(png, kPngChunkBudget);
    png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE); // checked above, once
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    static const png_byte kKey[5] = {'t', 'R', 'N', 'S', 0};
    if (size > 25 && (bytes[25] & PNG_COLOR_MASK_ALPHA)) png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kKey, 1);
    // An index past the palette reads as opaque black, as it always has.
    png_set_check_for_invalid_index(png, 0);
    png_read_info(png, info);
    png_uint_32 header_width = 0, header_height = 0;
    int depth = 0, colour = 0;
    png_get_IHDR(png, info, &header_width, &header_height, &depth, &colour, nullptr, nullptr, nullptr);
    if (header_width != width || header_height != height) png_error(png, "other sides than checked");
    const int passes = png_set_interlace_handling(png);
    png_bytep alphas = nullptr;
    int alpha_count = 0;
    png_color_16p key = nullptr;
    const bool keyed = png_get_tRNS(png, info, &alphas, &alpha_count, &key) != 0;
    bool widen = depth <= 8;
    if (!widen) {
        if (keyed) png_set_tRNS_to_alpha(png);
        png_set_strip_16(png);
        if (!(colour & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(png);
        png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    } else if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_PALETTE) {
        const uint32_t most = (1u << depth) - 1;
        png_colorp palette = nullptr;
        int entries = 0;
        if (colour == PNG_COLOR_TYPE_PALETTE) png_get_PLTE(png, info, &palette, &entries);
        for (uint32_t value = 0; value <= most; ++value) {
            if (palette) { // an index past the palette is opaque black, as libpng gives it
                const png_color entry = (int)value < entries ? palette[value] : png_color{0, 0, 0};
                widening->colours[value] = Rgba(entry.red, entry.green, entry.blue, (int)value < alpha_count ? alphas[value] : 255);
            } else { // the key's low byte, as other readers match it
                const uint32_t grey = value * (255 / most);
                widening->colours[value] = Rgba(grey, grey, grey, keyed && (key->gray & 0xFF) == value ? 0 : 255);
            }
        }
        for (uint32_t byte = 0; byte < 256 && depth < 8; ++byte)
            for (uint32_t i = 0; i < 8u / depth; ++i)
                widening->packed[byte][i] = widening->colours[(byte >> (8 - depth * (i + 1))) & most];
    } else if (colour == PNG_COLOR_TYPE_RGB && keyed) {
        widening->keyed = true;
        widening->key[0] = (uint8_t)key->red, widening->key[1] = (uint8_t)key->green, widening->key[2] = (uint8_t)key->blue;
    }
    widening->depth = (uint32_t)depth;
    widening->channels = png_get_channels(png, info);
    png_read_update_info(png, info);
    const uint64_t row_bytes = (uint64_t)width * 4;
    if (png_get_rowbytes(png, info) > row_bytes || (!widen && png_get_rowbytes(png, info) != row_bytes))
        png_error(png, "rows of another size");
    pixels = AllocatePixels(row_bytes * height);
    if (!pixels) png_error(png, "no memory for the pixels");
    // An interlaced image's rows are whole only after the last pass, and widen after it.
    for (int pass = 0; pass < passes; ++pass)
        for (uint32_t y = 0; y < height; ++y) {
            png_read_row(png, pixels + y * row_bytes, nullptr);
            if (widen && passes == 1) WidenPngRow(*widening, pixels + y * row_bytes, width);
        }
    if (widen && passes > 1)
        for (uint32_t y = 0; y < height; ++y) WidenPngRow(*widening, pixels + y * row_bytes, width);
    png_read_end(png, nullptr);
    uint8_t *decoded = pixels;
    delete widening;
    png_destroy_read_struct(&png, &info, nullptr);
    return decoded;
}

} // namespace

DecodedPixels DecodeShapePixels(const void *bytes, uint64_t size, uint32_t width, uint32_t height)
{
    if (!bytes || size == 0 || size > (uint64_t)INT32_MAX) return {};
    const ShapeFormat format = FormatOf((const uint8_t *)bytes, size);
    if (format == shape_format_other) return {};
    // A PNG's rows decode into the block its pixels end in (stb_image would hold the inflated rows
    // beside the image: twice the pixels of an 8-bit RGBA one).
    if (format == shape_format_png)
        return DecodedPixels(DecodePng((const uint8_t *)bytes, size, width, height), PixelsDeleter{FreeWithSystem});
    // The JPEG decoder writes four channels as it goes.
    int w = 0, h = 0, channels = 0;
    stbi_uc *decoded = stbi_load_from_memory((const stbi_uc *)bytes, (int)size, &w, &h, &channels, 4);
    if (!decoded) return {};
    // The decoder answers the header's size; anything else is not the image that was checked.
    // The system's stb_image allocates with malloc (its default), so its block is freed with free.
    if ((uint32_t)w != width || (uint32_t)h != height) {
        stbi_image_free(decoded);
        return {};
    }
    return DecodedPixels(decoded, PixelsDeleter{FreeWithSystem});
}

void DecodeLibraryShape(Editor &editor, ShapeTarget target, const char *name, gmr_image_data *image, const void *bytes,
                        uint32_t byte_count)
{
    if (!image) return;
    image->image = nullptr;
    if (target < 0 || target >= shape_target_count) return;
    if (!name) name = image->name.data;
    if (!bytes || byte_count == 0) {
        QueueRefusal(editor, target, name, shape_missing);
        return;
    }
    const uint32_t limit = ShapeSideLimit(editor);

    // The header says how large the pixels would be: a side past the limit, or more pixels than
    // the bytes can encode, is refused before anything is allocated for it (a few bytes can claim
    // gigabytes).
    uint32_t width = 0, height = 0;
    const ShapeImageCheck checked = CheckShapeImage(bytes, byte_count, limit, &width, &height);
    if (checked == shape_image_too_large || checked == shape_image_past_its_bytes ||
        checked == shape_image_progressive_too_large) {
        const ShapeRefusal refusal = checked == shape_image_too_large       ? shape_too_large
                                     : checked == shape_image_past_its_bytes ? shape_past_its_bytes
                                                                             : shape_progressive_too_large;
        QueueRefusal(editor, target, name, refusal, width, height);
        return;
    }
    if (checked == shape_image_damaged) {
        QueueRefusal(editor, target, name, shape_unreadable);
        return;
    }
    // The frames, from the sheet's size, before its pixels: a refused layout costs no decode.
    FrameLayout layout{};
    auto frames_refused = [&](uint32_t sheet_width, uint32_t sheet_height) {
        const ShapeRefusal refusal = LayoutOf(image, sheet_width, sheet_height, limit, &layout);
        if (refusal == shape_decoded && layout.frames > kShapeLoadFrames - QueuedFrames(editor, target)) {
            QueueRefusal(editor, target, name, shape_past_load_frames, 0, 0, &layout);
            return true;
        }
        if (refusal != shape_decoded) QueueRefusal(editor, target, name, refusal, 0, 0, &layout);
        return refusal != shape_decoded;
    };

    DecodedShape shape;
    if (checked == shape_image_fits) {
        if (frames_refused(width, height)) return;
        if (!TakeFromLoadBudget(editor, target, width, height)) {
            QueueRefusal(editor, target, name, shape_past_load_budget, width, height);
            return;
        }
        shape.pixels = DecodeShapePixels(bytes, byte_count, width, height);
    }
    if (shape.pixels) {
        shape.width = width;
        shape.height = height;
    } else {
        // Not a PNG or JPEG stb_image decodes: raw RGBA8 of the record's size, and only when the
        // bytes are exactly that many, so a crafted record cannot make the copy read past them.
        uint32_t raw_width = 0, raw_height = 0;
        if (!SideFromRecord(image->width, limit, &raw_width) || !SideFromRecord(image->height, limit, &raw_height) ||
            (uint64_t)raw_width * raw_height * 4 != byte_count) {
            QueueRefusal(editor, target, name, shape_unreadable);
            return;
        }
        if (frames_refused(raw_width, raw_height)) return;
        if (!TakeFromLoadBudget(editor, target, raw_width, raw_height)) {
            QueueRefusal(editor, target, name, shape_past_load_budget, raw_width, raw_height);
            return;
        }
        auto *copy = (uint8_t *)malloc(byte_count);
        if (!copy) return;
        memcpy(copy, bytes, byte_count);
        shape.pixels = DecodedPixels(copy, PixelsDeleter{FreeWithSystem});
        shape.width = raw_width;
        shape.height = raw_height;
    }

    if (image->import_filter) {
        kiln_bitmap bitmap = DescribeRgba8(shape.pixels.get(), shape.width, shape.height);
        kiln_ConvertBitmapToAlpha(&bitmap);
    }
    shape.bytes.reset(new (std::nothrow) uint8_t[byte_count]);
    if (!shape.bytes) return;
    memcpy(shape.bytes.get(), bytes, byte_count);
    shape.byte_count = byte_count;
    shape.hash = image->image_hash;
    shape.name.set(name);
    shape.import_filter = image->import_filter;
    shape.frame_count = layout.frames;
    shape.frame_value = 0.0f;
    shape.frame_width = layout.width;
    shape.frame_height = layout.height;

    std::vector<DecodedShape> *queue = QueueOf(editor, target);
    if (!queue) return;
    queue->push_back(std::move(shape));
    editor.decoded_shape_frames[target] += layout.frames;
    image->image = (void *)&kDecodedPlaceholder;
}

std::string RefusedShapesText(const std::vector<DecodedShape> &queue, uint32_t side_limit)
{
    const struct {
        ShapeRefusal refusal;
        std::string line; // before the names
    } kinds[] = {
        {shape_too_large, "Larger than this graphics device's " + std::to_string(side_limit) + " pixels a side: "},
        {shape_past_its_bytes, "More pixels than their files' bytes can hold: "},
        {shape_progressive_too_large, "Progressive JPEGs too large to decode from their files' bytes: "},
        {shape_past_load_budget,
         "Beyond the " + std::to_string(kShapeLoadPixels / 1000000) + " million pixels one library's shapes may hold: "},
        {shape_frames_too_small, "Frames of fewer than " + std::to_string(kMinFramePixels) + " pixels: "},
        {shape_past_load_frames,
         "Beyond the " + std::to_string(kShapeLoadFrames) + " frames one library's shapes may hold: "},
        {shape_unreadable, "Not a readable image: "},
        {shape_missing, "Missing from the library file: "},
    };
    std::string text;
    for (const auto &kind : kinds) {
        std::string names;
        for (const DecodedShape &shape : queue) {
            if (shape.refusal != kind.refusal) continue;
            if (!names.empty()) names += ", ";
            names += shape.name.data[0] ? shape.name.data : "(no name)";
            if (kind.refusal == shape_too_large || kind.refusal == shape_past_its_bytes ||
                kind.refusal == shape_progressive_too_large || kind.refusal == shape_past_load_budget)
                names += " (" + std::to_string(shape.width) + " x " + std::to_string(shape.height) + ")";
            if (kind.refusal == shape_frames_too_small || kind.refusal == shape_past_load_frames)
                names += " (" + std::to_string(shape.frame_count) + (shape.frame_count == 1 ? " frame of " : " frames of ") +
                         std::to_string(shape.frame_width) + " x " + std::to_string(shape.frame_height) + ")";
        }
        if (!names.empty()) text += kind.line + names + "\n";
    }
    if (!text.empty()) text += "Emitters that drew these shapes draw another shape in their place.";
    return text;
}

void LoadLibraryShapeCallback(const char *name, gmr_image_data *image, const void *bytes, uint32_t byte_count, void *user_data)
{
    if (user_data) DecodeLibraryShape(*(Editor *)user_data, shape_target_library, name, image, bytes, byte_count);
}

void LoadPresetShapeCallback(const char *name, gmr_image_data *image, const void *bytes, uint32_t byte_count, void *user_data)
{
    if (user_data) DecodeLibraryShape(*(Editor *)user_data, shape_target_preset, name, image, bytes, byte_count);
}

void LoadImportShapeCallback(const char *name, gmr_image_data *image, const void *bytes, uint32_t byte_count, void *user_data)
{
    if (user_data) DecodeLibraryShape(*(Editor *)user_data, shape_target_import, name, image, bytes, byte_count);
}

//-----------------------------------------------------------------------------
// [SECTION] Shape records
//-----------------------------------------------------------------------------

namespace {

// The listed Shape of `hash`, made with a copy of the bytes when the hash is new.
Shape *ListedShape(gmr_storage_map<Shape> *list, const void *bytes, uint64_t byte_count, uint64_t hash)
{
    if (Shape *listed = list->get_index(hash) != gmr_INVALID ? list->get(hash) : nullptr) return listed;
    Shape shape{};
    if (bytes && byte_count) {
        shape.image_bytes.resize(byte_count);
        if (shape.image_bytes.size != byte_count) {
            gmr__stream_free(&shape.image_bytes);
            return nullptr;
        }
        memcpy(shape.image_bytes.data, bytes, byte_count);
    }
    Shape *inserted = list->insert(hash, shape);
    if (!inserted) gmr__stream_free(&shape.image_bytes);
    return inserted;
}

void SetShapeFields(Shape *shape, kiln_atlas_region *region, const char *path, ImVec2 size, uint32_t import_filter, uint64_t hash)
{
    shape->image = region;
    shape->name = FileNameFromPath(path ? path : "");
    shape->id_name = shape->name;
    shape->import_filter = import_filter;
    shape->width = size.x;
    shape->height = size.y;
    shape->hash = hash;
}

} // namespace

uint64_t AddSingleFrameShape(gmr_storage_map<Shape> *list, kiln_atlas_region *region, const char *path,
                             const void *bytes, uint64_t byte_count, ImVec2 size, uint32_t import_filter, uint64_t hash)
{
    if (!list) return 0;
    for (const Shape &shape : list->data)
        if (shape.image == region) return 0;
    Shape *shape = ListedShape(list, bytes, byte_count, hash);
    if (!shape) return 0;
    SetShapeFields(shape, region, path, size, import_filter, hash);
    shape->animated_image = nullptr;
    shape->frame_count = 1;
    return hash;
}

uint64_t AddAnimatedShape(gmr_storage_map<Shape> *list, kiln_atlas_region *region, const char *path,
                          const void *bytes, uint64_t byte_count, ImVec2 size, uint32_t import_filter,
                          uint32_t frame_count, float frame_value, uint64_t hash)
{
    if (!list) return 0;
    Shape *shape = ListedShape(list, bytes, byte_count, hash);
    if (!shape) return 0;
    SetShapeFields(shape, region, path, size, import_filter, hash);
    shape->animated_image = region;
    shape->frame_count = frame_count;
    shape->frame_value = frame_value;
    return hash;
}

uint64_t AddLoadedShape(const char *name, gmr_storage_map<Shape> *list, kiln_image_collection *collection,
                        gmr_image_data *image, kiln_bitmap *bitmap, const void *bytes, uint64_t byte_count)
{
    if (!image) return 0;
    image->image = nullptr;
    if (!list || !collection || !bitmap || !bitmap->data) return 0;
    FrameLayout layout{};
    if (LayoutOf(image, bitmap->width, bitmap->height, UINT32_MAX, &layout) != shape_decoded) return 0;
    const ImVec2 size((float)layout.width, (float)layout.height);
    // Pixels the bitmap owns move into the collection; only borrowed ones are copied.
    const bool owned = !bitmap->borrowed && bitmap->format == collection->format;
    kiln_atlas_region *region = nullptr;
    uint64_t hash = 0;
    if (layout.frames > 1) {
        region = owned ? kiln_TakeImageCollectionSheet(collection, bitmap, layout.width, layout.height, layout.frames)
                       : kiln_AddImageCollectionAnimation(collection, bitmap->data, bitmap->size, bitmap->width,
                                                          bitmap->height, layout.width, layout.height, layout.frames,
                                                          kFormatR8G8B8A8Unorm);
        if (region)
            hash = AddAnimatedShape(list, region, name, bytes, byte_count, size, image->import_filter, layout.frames, 0.0f,
                                    image->image_hash);
    } else {
        if (owned) {
            region = kiln_AddImageCollectionBitmap(collection, bitmap);
            if (region) bitmap->data = nullptr;
        } else {
            region = kiln_AddImageCollectionPixels(collection, bitmap->data, bitmap->size, bitmap->width, bitmap->height,
                                                   kFormatR8G8B8A8Unorm);
        }
        if (region)
            hash = AddSingleFrameShape(list, region, name, bytes, byte_count, size, image->import_filter, image->image_hash);
    }
    image->image = region;
    return hash;
}

const Shape *ItemShape(const gmr_storage_map<Shape> &shapes, const gmr_effect_descriptor *item)
{
    if (!item || !item->shape) return nullptr;
    const uint32_t index = shapes.get_index(item->shape->image_hash);
    return index == gmr_INVALID ? nullptr : &shapes.data[index];
}

void ClearShapeMap(gmr_storage_map<Shape> *list)
{
    if (!list) return;
    for (Shape &shape : list->data) gmr__stream_free(&shape.image_bytes);
    list->free();
}

//-----------------------------------------------------------------------------
// [SECTION] Attaching a loaded library
//-----------------------------------------------------------------------------

void Editor::DiscardDecodedShapes(ShapeTarget target) { delete TakeQueue(*this, target); }

namespace {

// Rows uploaded in one step of a sliced attach: a step's copy stays well inside a frame.
constexpr uint64_t kAttachStepBytes = 2ull << 20;
// What one frame spends on an attach's steps before it leaves the rest to the next, in
// microseconds: a step that starts within it finishes.
constexpr int64_t kAttachFrameBudgetUs = 8000;

ParticleRenderer &SetOf(Editor &editor, ShapeTarget target)
{
    ParticleRenderer *const sets[shape_target_count] = {&editor.preview_render_set, &editor.preset_render_set,
                                                        &editor.import_render_set};
    return *sets[target];
}

// The region list, default record and emitter links of a library, made from the decoded queue;
// what the record of a hash without a decoded image points at is cleared.
bool AddQueuedRegions(std::vector<DecodedShape> *queue, gmr_effect_library *library, kiln_image_collection *collection,
                      gmr_storage_map<Shape> *list)
{
    // The last decoded image of a hash wins, as the last record of a hash wins in the reader.
    std::unordered_map<uint64_t, DecodedShape *> decoded;
    uint64_t frames = 1; // the default shape
    if (queue)
        for (DecodedShape &shape : *queue) {
            if (shape.refusal != shape_decoded) continue;
            auto [entry, added] = decoded.try_emplace(shape.hash, &shape);
            if (!added) {
                frames -= entry->second->frame_count;
                entry->second = &shape;
            }
            frames += shape.frame_count;
        }
    const uint32_t capacity =
        frames > kShapeCollectionImages ? (uint32_t)std::min<uint64_t>(frames, UINT32_MAX) : kShapeCollectionImages;
    bool attached = kiln_CreateImageCollection(collection, kFormatR8G8B8A8Unorm, capacity) != nullptr;

    // Regions in the order of the library's records, so the collection and the GPU shape list
    // follow the same order.
    const uint64_t default_hash = DefaultShapeHash();
    bool default_listed = false;
    for (gmr_image_data &image : library->shapes.data) {
        auto found = decoded.find(image.image_hash);
        if (found != decoded.end() && attached) {
            DecodedShape &shape = *found->second;
            // The decoded pixels move into the collection: a shape's pixels are held once.
            kiln_bitmap bitmap = DescribeRgba8(shape.pixels.get(), shape.width, shape.height);
            bitmap.borrowed = shape.pixels.get_deleter().release == FreeWithSystem ? 0 : 1;
            AddLoadedShape(shape.name.data, list, collection, &image, &bitmap, shape.bytes.get(), shape.byte_count);
            if (!bitmap.borrowed && !bitmap.data) (void)shape.pixels.release();
        } else if (image.image_hash == default_hash && attached) {
            image.image = AddDefaultRegion(collection, list);
        } else {
            // A record this load decoded nothing for (or kept from an earlier attach) has no region.
            image.image = nullptr;
        }
        if (image.image_hash == default_hash && image.image) default_listed = true;
    }
    if (!default_listed && attached) {
        if (kiln_atlas_region *region = AddDefaultRegion(collection, list)) {
            if (!gmr_HasShape(library, default_hash)) {
                gmr_image_data record;
                memset((void *)&record, 0, sizeof(record));
                record.image = region;
                record.name.set("default_shape");
                record.image_hash = default_hash;
                record.width = record.height = (float)kDefaultShapeSide;
                record.frame_count = 1.0f;
                attached = library->shapes.insert(default_hash, record) != nullptr;
            } else if (gmr_image_data *record = library->shapes.get(default_hash)) {
                record->image = region;
            }
        } else {
            attached = false;
        }
    }
    // Inserting the default record may have moved the records the emitters point at.
    gmr_LinkEmitterShapes(library, default_hash);
    library->gpu_shape_callback = FillGpuShapeEntry;
    return attached;
}

template <typename Handle> void FreeImageIfSet(Handle *image)
{
    if (kiln_ResolveHandleIfSet(*image)) kiln_FreeImage(*image);
    *image = {};
}

} // namespace

// A loaded library's shapes on their way to its render set: the host half made by the thread
// that holds the library, then the GPU half a bounded step at a time on the main thread. The
// render set keeps what it drew until the last step puts everything in place at once.
struct ShapeAttach {
    ShapeTarget target = shape_target_library;
    gmr_effect_library *library = nullptr;
    kiln_image_collection collection{}; // every shape's regions, packed into atlas layers
    gmr_storage_map<Shape> list{};
    bool attached = false;              // the collection and the default shape are whole
    bool atlas_packed = false;
    kiln_image_collection ramps{};
    bool ramps_packed = false;
    std::string refused;                // what the user is told of shapes not loaded

    enum Step : uint32_t { atlas_begin, atlas_rows, ramps_begin, ramps_rows, publish, done };
    uint32_t step = atlas_begin;
    kiln_atlas_upload upload{};
    kiln_image_handle atlas{};
    kiln_image_handle ramp_texture{};
};

ShapeAttach *PrepareLibraryShapes(Editor &editor, ShapeTarget target, gmr_effect_library *library, uint32_t largest_image,
                                  const std::string &file)
{
    std::unique_ptr<std::vector<DecodedShape>> queue(TakeQueue(editor, target));
    if (target < 0 || target >= shape_target_count || !gmr_IsObjectKind(library, gmr_object_kind_effect_library))
        return nullptr;
    auto *attach = new (std::nothrow) ShapeAttach();
    if (!attach) return nullptr;
    attach->target = target;
    attach->library = library;
    attach->attached = AddQueuedRegions(queue.get(), library, &attach->collection, &attach->list);
    // The open library's and the import library's refused shapes are named to the user; the
    // preset library is the editor's own.
    if (queue && target != shape_target_preset) attach->refused = RefusedShapesText(*queue, ShapeSideLimit(editor));
    // A library read from a file names it, so the user knows which file's shapes these were.
    if (!attach->refused.empty() && !file.empty()) attach->refused = "In " + file + ":\n" + attach->refused;
    queue.reset();
    uint32_t width = 0, height = 0;
    // Placed, not packed: the upload copies each step's rows from the shapes' own pixels, which
    // are then the only copy on the host.
    attach->atlas_packed = attach->attached && ShapeAtlasLayers(&attach->collection, largest_image, &width, &height) &&
                           kiln_PlaceImageCollection(&attach->collection, width, height) && attach->collection.layer_count;
    attach->ramps_packed = CollectColorRamps(LibraryColorRamps(library), &attach->ramps) &&
                           kiln_PackImageCollection(&attach->ramps, kColorRampSize, kColorRampSize) &&
                           attach->ramps.layer_count;
    return attach;
}

void FreeShapeAttach(ShapeAttach *attach)
{
    if (!attach) return;
    kiln_AbandonImageAtlasUpload(&attach->upload);
    FreeImageIfSet(&attach->atlas);
    FreeImageIfSet(&attach->ramp_texture);
    kiln_FreeImageCollection(&attach->collection);
    kiln_FreeImageCollection(&attach->ramps);
    ClearShapeMap(&attach->list);
    delete attach;
}

bool ShapeAttachDone(const ShapeAttach *attach) { return !attach || attach->step == ShapeAttach::done; }
bool ShapeAttachSucceeded(const ShapeAttach *attach) { return attach && attach->attached; }

namespace {

// One upload's next step into `image`: begun, or a staging buffer's worth of rows. True while
// rows remain; a failure leaves `image` empty.
bool UploadStep(kiln_context *context, ShapeAttach &attach, const kiln_image_collection *collection, uint32_t flags,
                bool begin, kiln_image_handle *image)
{
    if (begin) return kiln_BeginImageAtlasUpload(context, collection, flags, kAttachStepBytes, &attach.upload) == 1;
    const int copied = kiln_ContinueImageAtlasUpload(&attach.upload);
    if (copied == 0) return true;
    if (copied == 1) *image = kiln_FinishImageAtlasUpload(&attach.upload);
    return false;
}

} // namespace

bool Editor::StepShapeAttach(ShapeAttach *attach)
{
    // Steps follow one another within the frame while it has time left: a frame on a fast
    // device need not wait for the next to copy the next rows.
    const int64_t start = kiln_Microseconds();
    while (!AdvanceShapeAttach(attach))
        if (kiln_Microseconds() - start >= kAttachFrameBudgetUs) return false;
    return true;
}

bool Editor::AdvanceShapeAttach(ShapeAttach *attach)
{
    if (ShapeAttachDone(attach)) return true;
    ShapeAttach &a = *attach;
    ParticleRenderer &set = SetOf(*this, a.target);
    if (!render_context && a.step < ShapeAttach::publish) a.step = ShapeAttach::publish;
    switch (a.step) {
    case ShapeAttach::atlas_begin:
        a.step = a.atlas_packed && UploadStep(render_context, a, &a.collection, 0, true, &a.atlas) ? ShapeAttach::atlas_rows
                                                                                                   : ShapeAttach::ramps_begin;
        if (a.step == ShapeAttach::ramps_begin) a.attached = false;
        return false;
    case ShapeAttach::atlas_rows:
        if (!UploadStep(render_context, a, &a.collection, 0, false, &a.atlas)) {
            a.step = ShapeAttach::ramps_begin;
            if (!kiln_ResolveHandleIfSet(a.atlas)) a.attached = false;
        }
        return false;
    case ShapeAttach::ramps_begin:
        if (a.ramps_packed && UploadStep(render_context, a, &a.ramps, kColorRampImageFlags, true, &a.ramp_texture)) {
            a.step = ShapeAttach::ramps_rows;
        } else {
            a.ramp_texture = BlankColorRampTexture(render_device);
            kiln_FreeImageCollection(&a.ramps);
            a.step = ShapeAttach::publish;
        }
        return false;
    case ShapeAttach::ramps_rows:
        if (!UploadStep(render_context, a, &a.ramps, kColorRampImageFlags, false, &a.ramp_texture)) {
            // Ramps that could not be uploaded leave the blank texture in their place.
            if (!kiln_ResolveHandleIfSet(a.ramp_texture)) {
                a.ramp_texture = BlankColorRampTexture(render_device);
                kiln_FreeImageCollection(&a.ramps);
            }
            a.step = ShapeAttach::publish;
        }
        return false;
    default:
        break;
    }

    // Everything at once: what the set drew with goes, the new textures, regions and lists come.
    ShapeImages &images = set.images;
    gmr_storage_map<Shape> *list = a.target == shape_target_import    ? &import_shapes
                                   : a.target == shape_target_library ? &shapes
                                                                      : nullptr;
    if (list) {
        ClearShapeMap(list);
        *list = a.list;
        a.list = {};
    }
    if (a.target == shape_target_library) {
        shape_rename_target = nullptr;
        pending_shape_deletions.current_size = 0;
    }
    FreeImageIfSet(&images.shape_atlas);
    FreeImageIfSet(&images.color_ramp_image);
    set.shape_atlas_index = set.color_ramp_index = KILN_NO_INDEX;
    kiln_FreeImageCollection(&images.shape_collection);
    kiln_FreeImageCollection(&images.color_ramp_collection);
    images.shape_collection = a.collection;
    images.color_ramp_collection = a.ramps;
    a.collection = {};
    a.ramps = {};
    images.color_ramp_count = images.color_ramp_collection.count;
    const uint64_t default_hash = DefaultShapeHash();
    if (a.target == shape_target_import) import_default_shape_hash = default_hash;
    else default_shape_hash = default_hash;
    if (!a.refused.empty()) AddTimedNotification(kRefusedShapesMs, kIconWarning, kRefusedShapesTitle, "%s", a.refused.c_str());
    a.step = ShapeAttach::done;

    gmr_effect_library *library = a.library;
    if (!render_context) {
        gmr_BuildLibraryGPUShapes(library);
        return true;
    }
    images.shape_atlas = a.atlas;
    images.color_ramp_image = a.ramp_texture;
    a.atlas = a.ramp_texture = {};
    if (kiln_ResolveHandleIfSet(images.shape_atlas))
        set.shape_atlas_index = PublishShapeAtlas(render_context, images.shape_atlas, &images.shape_collection);
    if (kiln_ResolveHandleIfSet(images.color_ramp_image))
        set.color_ramp_index = PublishColorRamps(render_context, images.color_ramp_image, &images.color_ramp_collection);
    BuildGpuShapeList(&set, library);
    UploadEmitterGpuProperties(render_context, &set, library);
    if (a.target == shape_target_import) {
        // The import renderer draws into the preview's layer with the preview's camera; its own
        // pair was never drawn with and goes.
        if (!SameHandle(set.layer, preview_render_set.layer) && kiln_ResolveHandleIfSet(set.layer)) kiln_FreeHandleNow(set.layer);
        if (!SameHandle(set.uniform_buffer, preview_render_set.uniform_buffer) && kiln_ResolveHandleIfSet(set.uniform_buffer))
            kiln_FreeHandleNow(set.uniform_buffer);
        set.layer = preview_render_set.layer;
        set.uniform_buffer = preview_render_set.uniform_buffer;
    }
    return true;
}

bool Editor::AttachLibraryShapes(ShapeTarget target, gmr_effect_library *library)
{
    ShapeAttach *attach =
        PrepareLibraryShapes(*this, target, library, render_context ? kiln_GetMaxImageSize(render_context) : 0);
    if (!attach) return false;
    while (!StepShapeAttach(attach)) {
    }
    const bool attached = ShapeAttachSucceeded(attach);
    FreeShapeAttach(attach);
    return attached;
}

} // namespace gmr_editor

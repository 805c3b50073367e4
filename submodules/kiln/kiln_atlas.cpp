// kiln_atlas.cpp - bitmaps, image collections and layered atlases.
//
// Index:
//   [SECTION] Bitmaps
//   [SECTION] Regions
//   [SECTION] Collections
//   [SECTION] Packing
//   [SECTION] Atlas images
//   [SECTION] Atlas images a part at a time
//
// Bitmap pixels and collection arrays live on the system heap: collections are made before any
// device exists (shape loading) and outlive contexts.

#include "kiln_overlay_internal.h"
#include "kiln_internal.h"
#include "kiln_vulkan.h"

#include <stb_rect_pack.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
#endif

//-----------------------------------------------------------------------------
// [SECTION] Bitmaps
//-----------------------------------------------------------------------------

static uint32_t bytes_per_pixel_of(uint32_t format, uint32_t *channels)
{
    // Both counts start at zero, so a format that kiln__format_info does not fill in comes out as
    // zero bytes per pixel. The callers below take zero to mean an unsupported format.
    uint32_t c = 0, bpp = 0;
    kiln__format_info(format, &c, &bpp, nullptr, nullptr, nullptr);
    if (channels) *channels = c;
    return bpp;
}

// Bytes of a width x height block of bpp-byte pixels; false when a row or the whole would not
// fit the bitmap's 32-bit stride or 64-bit size.
static bool block_bytes(uint32_t width, uint32_t height, uint32_t bpp, uint64_t *size)
{
    // The product of two 32-bit numbers cannot overflow 64 bits, so only the multiplication by
    // height needs the checked builtin. For 2048 x 2048 at 4 bytes a row is 8192 bytes and the
    // block 16777216. A size of zero still answers true; callers must test for it themselves.
    uint64_t row = (uint64_t)width * bpp;
    return row <= UINT32_MAX && !__builtin_mul_overflow(row, (uint64_t)height, size);
}

// Nothing in the bitmap is written until the memory is there, so after a failure the struct still
// holds what it held before. A buffer it already owns is replaced without being freed, so callers
// pass a bitmap that holds none. The pixels come back zeroed.
int kiln_AllocateBitmapMemory(kiln_bitmap *bitmap, uint32_t width, uint32_t height, uint32_t format)
{
    if (!bitmap) return 0;
    uint32_t channels = 0;
    uint32_t bpp = bytes_per_pixel_of(format, &channels);
    uint64_t size = 0;
    if (!block_bytes(width, height, bpp, &size)) return 0;
    // Zero bytes means a zero width, a zero height or a format with no pixel size. All three print
    // the same message and fail.
    if (size == 0) {
        fputs(KILN_MSG_BITMAP_FORMAT, stdout);
        return 0;
    }
    auto *data = (uint8_t *)calloc(1, size);
    if (!data) return 0;
    bitmap->data = data;
    bitmap->borrowed = 0;
    bitmap->width = width;
    bitmap->height = height;
    bitmap->channels = channels;
    bitmap->bytes_per_pixel = bpp;
    // This cannot wrap, because block_bytes has already refused rows longer than 32 bits can
    // count.
    bitmap->stride = width * bpp;
    bitmap->size = size;
    bitmap->format = format;
    return 1;
}

int kiln_CreateBitmap(kiln_bitmap *bitmap, uint32_t width, uint32_t height, uint32_t format)
{
    if (!bitmap) return 0;
    // The struct is treated as uninitialised memory: whatever pointer it held is forgotten, not
    // freed. If the allocation then fails, the bitmap is left all zero, which kiln_FreeBitmap
    // accepts.
    memset(bitmap, 0, sizeof(*bitmap));
    return kiln_AllocateBitmapMemory(bitmap, width, height, format);
}

void kiln_FreeBitmap(kiln_bitmap *bitmap)
{
    if (!bitmap) return;
    // A borrowed bitmap points into pixels that another bitmap owns, as the later frames of a
    // taken sheet do, so only the pointer is dropped. Clearing the pointer makes a second call
    // harmless. The dimensions, format and size stay as they were.
    if (!bitmap->borrowed) free(bitmap->data);
    bitmap->data = nullptr;
}

void kiln_CopyBitmap(const kiln_bitmap *source, kiln_bitmap *destination)
{
    if (!source || !destination || source == destination) return;
    // The destination's old pixels are released before its fields are overwritten, so it must be
    // an initialised bitmap, zeroed at the least.
    kiln_FreeBitmap(destination);
    *destination = *source;
    // The struct copy brought the source's pointer and borrowed flag along. Both are reset before
    // allocating, so the copy owns its pixels even when the source borrows, and a failed
    // allocation leaves a null pointer with size 0 instead of a second owner of the source's
    // memory.
    destination->borrowed = 0;
    destination->data = nullptr;
    if (source->data && source->size) {
        destination->data = (uint8_t *)malloc(source->size);
        if (destination->data) memcpy(destination->data, source->data, source->size);
        else destination->size = 0;
    }
}

// 8 bits per channel, one to four channels: the only layouts conversion reads and writes.
static bool is_byte_format(uint32_t format, uint32_t *channels)
{
    // One byte per channel is recognised by the pixel size equalling the channel count: four
    // channels in 4 bytes pass, four channels in 8 bytes do not. The channels pointer must not be
    // null, since it is read back here.
    uint32_t bpp = bytes_per_pixel_of(format, channels);
    return bpp && bpp == *channels && bpp <= 4;
}

// Red, green, blue and alpha are read as (grey, grey, grey, fill) from one channel, (grey,
// grey, grey, second) from two, (first, second, third, fill) from three, all four from four;
// one channel writes red, two red and alpha, three red, green and blue. The channel counts are
// constants here, so each pair compiles to its own straight loop.
template <uint32_t From, uint32_t To>
static void convert_pixels_scalar(const uint8_t *__restrict in, uint8_t *__restrict out, uint64_t pixels,
                                  uint8_t fill)
{
    for (uint64_t p = 0; p < pixels; ++p, in += From, out += To) {
        // For example, the two-channel pixel (10, 200) widened to four becomes (10, 10, 10, 200),
        // while the three-channel pixel (10, 20, 30) narrowed to two becomes (10, fill), its green
        // and blue dropped.
        uint8_t r = in[0], g = From >= 3 ? in[1] : in[0], b = From >= 3 ? in[2] : in[0];
        uint8_t a = From == 2 ? in[1] : From == 4 ? in[3] : fill;
        out[0] = r;
        if (To == 2) out[1] = a;
        if (To >= 3) out[1] = g, out[2] = b;
        if (To == 4) out[3] = a;
    }
}

#if defined(__x86_64__) || defined(__i386__)
// Widening to four channels, four pixels a step: one byte shuffle (pshufb, which GCC and clang
// both spell this way) picks each output byte from the 16 bytes read, and formats without alpha
// have the fill blended into every fourth byte. Answers the pixels done; the last few, whose
// 16-byte read would pass the end, are left.
template <uint32_t From>
__attribute__((target("ssse3"))) static uint64_t widen_to_rgba_ssse3(const uint8_t *__restrict in,
                                                                    uint8_t *__restrict out, uint64_t pixels,
                                                                    uint8_t fill)
{
    // These three tables describe four output pixels. For three channels, pick is 0 1 2 0, 3 4 5
    // 3, 6 7 8 6, 9 10 11 9; keep clears each fourth byte and alpha puts the fill there. For two
    // channels, pick is 0 0 0 1, 2 2 2 3 and so on, keep is all ones and alpha all zero, so the
    // pixel's own second byte survives.
    uint8_t pick_bytes[16], keep_bytes[16], alpha_bytes[16];
    for (int k = 0; k < 4; ++k) {
        for (int c = 0; c < 4; ++c) {
            int source = From == 1 ? k : From == 2 ? 2 * k + (c == 3) : (int)From * k + (c < (int)From ? c : 0);
            bool own_alpha = c < 3 || From == 2 || From == 4;
            pick_bytes[4 * k + c] = (uint8_t)source;
            keep_bytes[4 * k + c] = own_alpha ? 0xFF : 0;
            alpha_bytes[4 * k + c] = own_alpha ? 0 : fill;
        }
    }
    const __m128i pick = _mm_loadu_si128((const __m128i *)pick_bytes);
    const __m128i keep = _mm_loadu_si128((const __m128i *)keep_bytes);
    const __m128i alpha = _mm_loadu_si128((const __m128i *)alpha_bytes);
    uint64_t p = 0;
    // Each step reads 16 bytes but uses only the first 4 * From, hence the test on bytes and not
    // on pixels. Ten three-channel pixels are 30 bytes: steps at pixel 0 and 4 end at bytes 16 and
    // 28, a step at pixel 8 would end at 40, so 8 is answered and two pixels remain. The 16 bytes
    // written are exactly four output pixels and never pass the end of out.
    for (; From * p + 16 <= From * pixels; p += 4) {
        const __m128i v = _mm_loadu_si128((const __m128i *)(in + From * p));
        _mm_storeu_si128((__m128i *)(out + 4 * p), _mm_or_si128(_mm_and_si128(_mm_shuffle_epi8(v, pick), keep), alpha));
    }
    return p;
}

static bool has_ssse3()
{
    // The processor is asked once and the answer kept. The widening functions are compiled for
    // SSSE3 whatever the rest of the build targets, so they may only be called after this has
    // answered true.
    static const bool supported = __builtin_cpu_supports("ssse3");
    return supported;
}
#endif

void kiln__convert_pixels(const uint8_t *in, uint32_t from, uint8_t *out, uint32_t to, uint64_t pixels,
                          uint8_t fill_alpha)
{
    // Channel counts outside 1 to 4 would index past the loop table below, so they return with the
    // output untouched. The input and output must not overlap, as both memcpy and the
    // restrict-qualified loops assume.
    if (from < 1 || from > 4 || to < 1 || to > 4 || !pixels) return;
    if (from == to) {
        memcpy(out, in, pixels * from);
        return;
    }
    uint64_t done = 0;
#if defined(__x86_64__) || defined(__i386__)
    // Equal counts have already returned, so from is 1, 2 or 3 here and the default case can only
    // mean three.
    if (to == 4 && has_ssse3()) {
        switch (from) {
        case 1: done = widen_to_rgba_ssse3<1>(in, out, pixels, fill_alpha); break;
        case 2: done = widen_to_rgba_ssse3<2>(in, out, pixels, fill_alpha); break;
        default: done = widen_to_rgba_ssse3<3>(in, out, pixels, fill_alpha); break;
        }
    }
#endif
    using loop = void (*)(const uint8_t *, uint8_t *, uint64_t, uint8_t);
// Expands to one row of the table: the four loops that read f channels, ordered by the number of
// channels they write.
#define KILN_CONVERT_FROM(f)                                                                                          \
    {convert_pixels_scalar<f, 1>, convert_pixels_scalar<f, 2>, convert_pixels_scalar<f, 3>, convert_pixels_scalar<f, 4>}
    static const loop loops[4][4] = {KILN_CONVERT_FROM(1), KILN_CONVERT_FROM(2), KILN_CONVERT_FROM(3),
                                     KILN_CONVERT_FROM(4)};
#undef KILN_CONVERT_FROM
    // The scalar loop takes over where the vector code stopped: all pixels when that did not run,
    // the last few when it did, none when it got through everything.
    loops[from - 1][to - 1](in + done * from, out + done * to, pixels - done, fill_alpha);
}

// The answer is the bitmap's size in bytes after the call, whether or not anything was converted.
// With an unsupported format on either side or no memory, the bitmap keeps its old format and
// pixels, so a caller that must know has to look at the format field. Rows are read as one
// continuous run, without regard to the stride.
uint64_t kiln_ConvertBitmap(kiln_bitmap *bitmap, uint32_t format, uint8_t fill_alpha)
{
    if (!bitmap) return 0;
    if (bitmap->format == format) return bitmap->size;
    uint32_t from = 0, to = 0;
    if (!is_byte_format(bitmap->format, &from) || !is_byte_format(format, &to)) return bitmap->size;
    uint64_t pixels = (uint64_t)bitmap->width * bitmap->height;
    uint64_t size = pixels * to;
    uint8_t *out = size ? (uint8_t *)malloc(size) : nullptr;
    if (size && !out) return bitmap->size;
    // A bitmap with no pixels, or fewer than its dimensions call for, becomes a zeroed one of the
    // new format, so it is never read past its end. With zero pixels, out is null and
    // kiln__convert_pixels returns at once.
    if (bitmap->data && bitmap->size >= pixels * from)
        kiln__convert_pixels(bitmap->data, from, out, to, pixels, fill_alpha);
    else if (out)
        memset(out, 0, size);
    // The old pixels go only after they have been read. If they were borrowed, their owner keeps
    // them and this bitmap becomes the owner of the new block.
    kiln_FreeBitmap(bitmap);
    bitmap->data = out;
    bitmap->borrowed = 0;
    bitmap->channels = to;
    bitmap->bytes_per_pixel = to;
    bitmap->stride = bitmap->width * to;
    bitmap->format = format;
    bitmap->size = size;
    return size;
}

// Works in place and leaves the format and channel count alone. One-channel bitmaps, and those
// with more than one byte per channel, are left unchanged.
void kiln_ConvertBitmapToAlpha(kiln_bitmap *bitmap)
{
    if (!bitmap || !bitmap->data) return;
    uint32_t c = bitmap->channels;
    if (c < 2 || c > 4 || bitmap->bytes_per_pixel != c) return;
    uint64_t pixels = (uint64_t)bitmap->width * bitmap->height;
    uint8_t *p = bitmap->data;
    for (uint64_t i = 0; i < pixels; ++i, p += c) {
        // The second of two channels already is the alpha, so only the grey is turned white.
        if (c == 2) {
            p[0] = 255;
            continue;
        }
        // The weights add up to one, so the brightness stays within 0 to 255. The colour (100,
        // 200, 50) gives 30 + 118 + 5.5 = 153.5, cut to 153. With four channels the pixel becomes
        // white with the smaller of that and its own alpha, so transparent parts stay transparent;
        // with three the brightness goes into all of them.
        float l = 0.3f * p[0] + 0.59f * p[1] + 0.11f * p[2];
        if (c == 4) {
            float a = (float)p[3];
            p[0] = p[1] = p[2] = 255;
            p[3] = (uint8_t)(a < l ? a : l);
        } else {
            p[0] = p[1] = p[2] = (uint8_t)l;
        }
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Regions
//-----------------------------------------------------------------------------

kiln_atlas_region kiln_NewAtlasRegion(void)
{
    kiln_atlas_region region{};
    // An unpacked region covers its whole texture, from 0 to 1 both ways, and counts as a still
    // image of one frame. Everything else is zero.
    region.u_max = region.v_max = 1.0f;
    region.frames = 1;
    return region;
}

uint64_t kiln_GetRegionSize(const kiln_atlas_region *region)
{
    // Height sits in the upper 32 bits and width in the lower: 64 wide and 32 high gives 32 * 2^32
    // + 64. A null region answers 0, the same as an empty one.
    return region ? ((uint64_t)region->height << 32) | region->width : 0;
}

uint32_t kiln_GetRegionLayer(const kiln_atlas_region *region)
{
    return region ? region->layer : 0;
}

kiln_vec4 kiln_GetRegionUV(const kiln_atlas_region *region)
{
    if (!region) return {0.0f, 0.0f, 1.0f, 1.0f};
    return {region->u_min, region->v_min, region->u_max, region->v_max};
}

void kiln_SetAtlasRegionBindlessIndex(kiln_atlas_region *region, uint32_t extra_index, kiln_image_handle image,
                                      uint32_t binding)
{
    if (!region) return;
    // A handle that does not resolve, or a binding past the end of the image's index array, stores
    // KILN_NO_INDEX. The extra index is stored in either case.
    auto *resolved = (kiln_image *)kiln_ResolveHandle(image);
    region->bindless_index = resolved && binding < KILN_BINDLESS_BINDING_COUNT ? resolved->bindless_indexes[binding]
                                                                               : KILN_NO_INDEX;
    region->extra_index = extra_index;
}

//-----------------------------------------------------------------------------
// [SECTION] Collections
//-----------------------------------------------------------------------------

kiln_image_collection *kiln_CreateImageCollection(kiln_image_collection *collection, uint32_t format,
                                                  uint32_t capacity)
{
    if (!collection) return nullptr;
    // Earlier contents are forgotten, not freed. The arrays are allocated once at the given
    // capacity and no function here grows them, so a region pointer handed out by an add stays in
    // place until the collection is freed. With capacity 0 there are no arrays and every add is
    // refused.
    memset(collection, 0, sizeof(*collection));
    collection->format = format;
    if (capacity) {
        collection->bitmaps = (kiln_bitmap *)calloc(capacity, sizeof(kiln_bitmap));
        collection->regions = (kiln_atlas_region *)calloc(capacity, sizeof(kiln_atlas_region));
        if (!collection->bitmaps || !collection->regions) {
            // The count is still zero and the packing pointers are null, so this releases just
            // whichever of the two arrays was obtained.
            kiln_FreeImageCollection(collection);
            return nullptr;
        }
    }
    collection->capacity = capacity;
    return collection;
}

static kiln_atlas_region *append(kiln_image_collection *collection, const kiln_bitmap &bitmap, uint32_t width,
                                 uint32_t height)
{
    // Callers must have checked that there is room. The struct is copied, not the pixels, so the
    // collection takes over the bitmap's data pointer. The width and height passed in only feed
    // the largest sizes; for animation frames they are the sheet's, while the region records the
    // frame's own.
    uint32_t k = collection->count++;
    collection->bitmaps[k] = bitmap;
    kiln_atlas_region *region = &collection->regions[k];
    *region = kiln_atlas_region{};
    region->width = bitmap.width;
    region->height = bitmap.height;
    region->index = k;
    if (width > collection->largest_width) collection->largest_width = width;
    if (height > collection->largest_height) collection->largest_height = height;
    return region;
}

kiln_atlas_region *kiln_AddImageCollectionBitmap(kiln_image_collection *collection, kiln_bitmap *bitmap)
{
    if (!collection || !bitmap || collection->count >= collection->capacity) return nullptr;
    // Channels without a source alpha are made opaque. The conversion may fail and leave the
    // format as it was; the bitmap is added all the same, and packing copies its pixels only if
    // their byte size matches the layer's.
    if (bitmap->format != collection->format) kiln_ConvertBitmap(bitmap, collection->format, 255);
    // From here the collection owns the pixels and frees them. The caller's struct still points at
    // them and must not free them as well.
    return append(collection, *bitmap, bitmap->width, bitmap->height);
}

kiln_atlas_region *kiln_AddImageCollectionPixels(kiln_image_collection *collection, const void *pixels,
                                                 uint64_t size, uint32_t width, uint32_t height, uint32_t format)
{
    if (!collection || collection->count >= collection->capacity) return nullptr;
    uint64_t needed = 0;
    if (!block_bytes(width, height, bytes_per_pixel_of(format, nullptr), &needed)) return nullptr;
    // The byte count needed is zero for an empty image or an unsupported format, and only then may
    // pixels be null. Extra bytes after the image are ignored.
    if (size < needed || (needed && !pixels)) return nullptr;
    kiln_bitmap bitmap{};
    // Set before allocating because a failed allocation writes nothing to the bitmap, and the
    // empty region still has to report the requested size.
    bitmap.width = width, bitmap.height = height, bitmap.format = format;
    // An unsupported format still gets its (empty) region; pixels that cannot be held do not.
    if (kiln_AllocateBitmapMemory(&bitmap, width, height, format)) memcpy(bitmap.data, pixels, needed);
    else if (needed) return nullptr;
    if (format != collection->format) kiln_ConvertBitmap(&bitmap, collection->format, 255);
    return append(collection, bitmap, width, height);
}

kiln_atlas_region *kiln_AddImageCollectionAnimation(kiln_image_collection *collection, const void *pixels,
                                                    uint64_t size, uint32_t sheet_width, uint32_t sheet_height,
                                                    uint32_t frame_width, uint32_t frame_height,
                                                    uint32_t frame_count, uint32_t format)
{
    if (!collection || !frame_width || !frame_height || !frame_count) return nullptr;
    uint32_t bpp = bytes_per_pixel_of(format, nullptr);
    uint64_t sheet_stride = (uint64_t)sheet_width * bpp, sheet_size = 0;
    if (!block_bytes(sheet_width, sheet_height, bpp, &sheet_size) || size < sheet_size || (bpp && !pixels))
        return nullptr;
    // Whole division drops partial frames at the right and bottom edges. A 100 x 64 sheet cut into
    // 32 x 32 frames has 3 columns and 2 rows, so asking for 10 frames yields 6. A frame larger
    // than the sheet leaves zero frames and is refused below, which also keeps columns from being
    // a zero divisor in the loop.
    uint32_t rows = sheet_height / frame_height, columns = sheet_width / frame_width;
    uint64_t available = (uint64_t)rows * columns;
    uint32_t frames = frame_count < available ? frame_count : (uint32_t)available;
    // All frames or none: a half-cut sheet would leave regions the caller cannot find.
    if (!frames || frames > collection->capacity - collection->count) return nullptr;

    kiln_atlas_region *first = nullptr;
    const auto *sheet = (const uint8_t *)pixels;
    // Kept so that a failure partway through can put the collection back as it was, including the
    // largest sizes that append raises.
    const uint32_t start = collection->count, largest[2] = {collection->largest_width, collection->largest_height};
    for (uint32_t f = 0; f < frames; ++f) {
        // Frames run left to right, then down: with three columns, frame 4 is row 1, column 1,
        // which for 32 x 32 frames starts at pixel (32, 32).
        uint32_t i = f / columns, j = f % columns;
        kiln_bitmap bitmap{};
        bitmap.width = frame_width, bitmap.height = frame_height, bitmap.format = format;
        bool allocated = kiln_AllocateBitmapMemory(&bitmap, frame_width, frame_height, format);
        // A zero pixel size also fails to allocate, but that case adds regions without pixels.
        // Only a supported format that could not get memory undoes the frames added so far.
        if (!allocated && bpp) {
            while (collection->count > start) kiln_FreeBitmap(&collection->bitmaps[--collection->count]);
            collection->largest_width = largest[0], collection->largest_height = largest[1];
            return nullptr;
        }
        if (allocated) {
            uint32_t x = frame_width * j, y = frame_height * i;
            uint32_t copy_columns = sheet_width - x < frame_width ? sheet_width - x : frame_width;
            uint32_t copy_rows = sheet_height - y < frame_height ? sheet_height - y : frame_height;
            for (uint32_t row = 0; row < copy_rows; ++row)
                memcpy(bitmap.data + (uint64_t)row * bitmap.stride, sheet + (uint64_t)(y + row) * sheet_stride + (uint64_t)x * bpp,
                       (size_t)copy_columns * bpp);
        }
        kiln_atlas_region *region = append(collection, bitmap, sheet_width, sheet_height);
        region->frames = frame_count;
        if (!first) first = region;
    }
    return first;
}

kiln_atlas_region *kiln_TakeImageCollectionSheet(kiln_image_collection *collection, kiln_bitmap *sheet,
                                                uint32_t frame_width, uint32_t frame_height, uint32_t frame_count)
{
    // Frames share the sheet's pixels in place of copying them, so the sheet must own its memory
    // and already have the collection's format, as a conversion would have to replace the block.
    // Every refusal happens before anything is changed, and the sheet then still belongs to the
    // caller.
    if (!collection || !sheet || !sheet->data || sheet->borrowed || sheet->format != collection->format || !frame_width ||
        !frame_height || !frame_count)
        return nullptr;
    const uint32_t bpp = bytes_per_pixel_of(sheet->format, nullptr);
    uint64_t sheet_size = 0;
    if (!bpp || sheet->stride != sheet->width * bpp || !block_bytes(sheet->width, sheet->height, bpp, &sheet_size) ||
        sheet->size < sheet_size)
        return nullptr;
    const uint32_t columns = sheet->width / frame_width, rows = sheet->height / frame_height;
    const uint64_t available = (uint64_t)rows * columns;
    const uint32_t frames = frame_count < available ? frame_count : (uint32_t)available;
    if (!frames || frames > collection->capacity - collection->count) return nullptr;

    kiln_atlas_region *first = nullptr;
    for (uint32_t f = 0; f < frames; ++f) {
        const uint32_t x = frame_width * (f % columns), y = frame_height * (f / columns);
        kiln_bitmap frame = *sheet;
        frame.width = frame_width;
        frame.height = frame_height;
        // The frame keeps the sheet's stride, so its size runs from its first byte to the end of
        // its last row and takes in the neighbouring pixels between. In a 96 x 64 sheet at 4
        // bytes, a 32 x 32 frame spans 31 * 384 + 128 = 12032 bytes. Frame 5 starts at 32 * 384 +
        // 64 * 4 = 12544 and so ends at 24576, exactly the sheet's end.
        frame.size = (uint64_t)(frame_height - 1) * sheet->stride + (uint64_t)frame_width * bpp;
        frame.data = sheet->data + (uint64_t)y * sheet->stride + (uint64_t)x * bpp;
        // The first frame starts where the sheet does and frees it; the others only point into it.
        frame.borrowed = f == 0 ? 0 : 1;
        kiln_atlas_region *region = append(collection, frame, sheet->width, sheet->height);
        region->frames = frame_count;
        if (!first) first = region;
    }
    // Ownership has moved to the first frame. With the pointer cleared, a later kiln_FreeBitmap on
    // the sheet frees nothing.
    sheet->data = nullptr;
    sheet->size = 0;
    return first;
}

void kiln_RemoveImageCollectionBitmap(kiln_image_collection *collection, uint32_t index)
{
    if (!collection || index >= collection->count) return;
    // Released first, since the move below overwrites this slot and its pointer.
    kiln_FreeBitmap(&collection->bitmaps[index]);
    uint32_t moved = collection->count - index - 1;
    memmove(&collection->bitmaps[index], &collection->bitmaps[index + 1], moved * sizeof(kiln_bitmap));
    memmove(&collection->regions[index], &collection->regions[index + 1], moved * sizeof(kiln_atlas_region));
    --collection->count;
    // A region's index must equal its place in the array. Removing entry 1 of 5 moves three
    // entries down, and those are renumbered 1 to 3. Region pointers obtained earlier for the
    // moved entries now show their successors.
    for (uint32_t k = index; k < collection->count; ++k) collection->regions[k].index = k;
}

uint32_t kiln_SetImageCollectionBindlessIndex(kiln_image_collection *collection, uint32_t extra_index,
                                              kiln_image_handle image, uint32_t binding)
{
    if (!collection) return 0;
    for (uint32_t k = 0; k < collection->count; ++k)
        kiln_SetAtlasRegionBindlessIndex(&collection->regions[k], extra_index, image, binding);
    return collection->count;
}

// Zeroed memory for the layers. Layers are large (16 MiB for 2048 x 2048 RGBA) and written
// once, sparsely, row by row, so first-touch faults on small pages cost more than the copies; a
// huge page's alignment lets them be had on huge pages.
static uint8_t *allocate_layer_pixels(uint64_t size) { return (uint8_t *)kiln__allocate_unshared(size, 2u << 20); }

static void free_packing(kiln_image_collection *collection)
{
    // The block is released with the size it was allocated with, so this has to come before
    // packed_size is cleared. A collection that was only placed has no block.
    kiln__free_unshared(collection->packed_pixels, collection->packed_size);
    free(collection->layers);
    free(collection->copy_regions);
    free(collection->placed_layers);
    collection->packed_pixels = nullptr;
    collection->layers = nullptr;
    collection->copy_regions = nullptr;
    collection->placed_layers = nullptr;
    collection->layer_count = 0;
    collection->packed_size = 0;
}

void kiln_FreeImageCollection(kiln_image_collection *collection)
{
    if (!collection) return;
    // The array can be null when creation failed halfway. Freeing walks the bitmaps before the
    // array that holds them goes.
    if (collection->bitmaps)
        for (uint32_t k = 0; k < collection->count; ++k) kiln_FreeBitmap(&collection->bitmaps[k]);
    free(collection->bitmaps);
    free(collection->regions);
    free_packing(collection);
    // All zero means no capacity: later adds are refused and a second free finds nothing to
    // release.
    memset(collection, 0, sizeof(*collection));
}

//-----------------------------------------------------------------------------
// [SECTION] Packing
//-----------------------------------------------------------------------------

// One packer round per layer: the rectangles it places are that layer's, the rest wait for the
// next. Positions are kept from the counting rounds so filling does not pack again.
int kiln__pack_image_collection(kiln_image_collection *collection, uint32_t layer_width, uint32_t layer_height, bool fill)
{
    // The packer takes its dimensions as signed ints, hence the upper limit.
    if (!collection || !layer_width || !layer_height || layer_width > 0x7FFFFFFF || layer_height > 0x7FFFFFFF)
        return 0;
    uint32_t n = collection->count;
    uint32_t spacing = collection->spacing;
    // One element more than needed, so that an empty collection does not ask malloc for zero
    // bytes, whose null answer would look like a failure. An empty collection packs successfully
    // into zero layers.
    auto *rects = (stbrp_rect *)malloc(((size_t)n + 1) * sizeof(stbrp_rect));
    auto *placed_layer = (uint32_t *)malloc(((size_t)n + 1) * sizeof(uint32_t));
    auto *nodes = (stbrp_node *)malloc((size_t)layer_width * sizeof(stbrp_node));
    auto *pending = (stbrp_rect *)malloc(((size_t)n + 1) * sizeof(stbrp_rect));
    bool ok = rects && placed_layer && nodes && pending;

    uint32_t pending_count = 0;
    for (uint32_t k = 0; ok && k < n; ++k) {
        const kiln_bitmap &b = collection->bitmaps[k];
        // Spacing is added on both sides and in 64 bits, so a huge value cannot wrap into
        // something that seems to fit. A 30-pixel bitmap with spacing 1 takes 32, and its pixels
        // later start one in from the rectangle's corner.
        uint64_t w = (uint64_t)b.width + 2ull * spacing, h = (uint64_t)b.height + 2ull * spacing;
        placed_layer[k] = KILN_NO_INDEX;
        rects[k] = stbrp_rect{};
        // What no layer can hold never enters the packer: it would otherwise keep asking for layers.
        if (w > layer_width || h > layer_height) continue;
        stbrp_rect r{};
        // The id carries the bitmap's index, because the pending list is compacted after each
        // round and a rectangle's position in it no longer tells which bitmap it is.
        r.id = (int)k;
        r.w = (stbrp_coord)w;
        r.h = (stbrp_coord)h;
        pending[pending_count++] = r;
    }

    uint32_t layer_count = 0;
    stbrp_context packer;
    // What is still pending after 255 layers stays unplaced, marked KILN_NO_INDEX like an
    // oversized bitmap, and the packing still answers success.
    while (ok && pending_count && layer_count < 255) {
        // Each round starts with an empty layer. Having as many nodes as the layer has columns
        // lets the packer work at single-pixel precision without running out of them.
        stbrp_init_target(&packer, (int)layer_width, (int)layer_height, nodes, (int)layer_width);
        stbrp_pack_rects(&packer, pending, (int)pending_count);
        uint32_t kept = 0;
        for (uint32_t i = 0; i < pending_count; ++i) {
            if (pending[i].was_packed) {
                rects[pending[i].id] = pending[i];
                placed_layer[pending[i].id] = layer_count;
            } else {
                // Compacts in place: kept never exceeds i, so no rectangle is overwritten before
                // it has been looked at.
                pending[kept++] = pending[i];
            }
        }
        if (kept == pending_count) break; // nothing fitted: no further layer would differ
        pending_count = kept;
        ++layer_count;
    }

    uint32_t bpp = 0, channels = 0;
    if (ok) bpp = bytes_per_pixel_of(collection->format, &channels);
    uint64_t layer_size = (uint64_t)layer_width * bpp * layer_height;
    kiln_atlas_layer *layers = nullptr;
    VkBufferImageCopy *copies = nullptr;
    uint8_t *pixels = nullptr;
    // Zero both when only positions are wanted and when the format has no pixel size. Neither case
    // needs a block, so a null one is then no failure.
    uint64_t packed_size = fill ? layer_size * layer_count : 0;
    // Packing again to the same size (the usual case) refills the block it already has.
    bool reuse = packed_size && packed_size == collection->packed_size && collection->packed_pixels;
    if (ok && layer_count) {
        layers = (kiln_atlas_layer *)calloc(layer_count, sizeof(kiln_atlas_layer));
        copies = (VkBufferImageCopy *)calloc(layer_count, sizeof(VkBufferImageCopy));
        pixels = reuse ? collection->packed_pixels : packed_size ? allocate_layer_pixels(packed_size) : nullptr;
        ok = layers && copies && (pixels || !packed_size);
    }
    // The collection has not been touched yet, so its former packing survives a failure. A block
    // that was to be reused still belongs to it and must not be freed here.
    if (!ok) {
        free(rects), free(placed_layer), free(nodes), free(pending);
        free(layers), free(copies);
        if (!reuse) kiln__free_unshared(pixels, packed_size);
        return 0;
    }

    if (reuse) {
        // Detached first, or free_packing would release the block about to be refilled. It is
        // cleared because only the bitmaps' rows are written below, and the spacing and free room
        // must not show the previous packing.
        collection->packed_pixels = nullptr;
        memset(pixels, 0, packed_size);
    }
    // Nothing past this point can fail, so the old packing can go and the new arrays be handed
    // over.
    free_packing(collection);
    for (uint32_t i = 0; i < layer_count; ++i) {
        kiln_atlas_layer &layer = layers[i];
        layer.width = layer_width;
        layer.height = layer_height;
        layer.channels = channels;
        layer.bytes_per_pixel = bpp;
        layer.stride = layer_width * bpp;
        layer.size = layer_size;
        // Layers follow each other without gaps: at 2048 x 2048 and 4 bytes, layer 2 starts at
        // byte 33554432. The copy region uses the same offset, and its buffer row length stays
        // zero, which in Vulkan means tightly packed rows.
        layer.offset = layer_size * i;
        layer.format = collection->format;
        VkBufferImageCopy &copy = copies[i];
        copy.bufferOffset = layer.offset;
        copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, i, 1};
        copy.imageExtent = {layer_width, layer_height, 1};
    }
    collection->layer_count = layer_count;
    collection->layers = layers;
    collection->copy_regions = copies;
    collection->packed_pixels = pixels;
    collection->packed_size = packed_size;
    // The collection owns this array from now on, which is why it is missing from the frees at the
    // end.
    collection->placed_layers = placed_layer;

    if (layer_count && !layer_size) fputs(KILN_MSG_BITMAP_FORMAT, stdout);
    const float inverse_w = 1.0f / (float)layer_width, inverse_h = 1.0f / (float)layer_height;
    for (uint32_t k = 0; k < n; ++k) {
        if (placed_layer[k] == KILN_NO_INDEX) continue;
        kiln_atlas_region &region = collection->regions[k];
        const kiln_bitmap &bitmap = collection->bitmaps[k];
        uint32_t x = (uint32_t)rects[k].x + spacing, y = (uint32_t)rects[k].y + spacing;
        region.left = (int32_t)x;
        region.top = (int32_t)y;
        region.layer = placed_layer[k];
        // Texture coordinates run from the centre of the first pixel to the centre of the last, so
        // linear filtering does not blend in the neighbours. A 30-pixel-wide region at x = 1 in a
        // 256-pixel layer gets 1.5 / 256 and 30.5 / 256. Scaled by 32767 and cut to whole numbers,
        // these are packed as 191 and 3903.
        region.u_min = ((float)x + 0.5f) * inverse_w;
        region.u_max = ((float)x - 0.5f + (float)region.width) * inverse_w;
        region.v_min = ((float)y + 0.5f) * inverse_h;
        region.v_max = ((float)y - 0.5f + (float)region.height) * inverse_h;
        const float uv[4] = {region.u_min, region.v_min, region.u_max, region.v_max};
        for (uint32_t c = 0; c < 4; ++c) region.packed_uv[c] = (uint16_t)(int32_t)(uv[c] * 32767.0f);

        // Placing without filling ends here for each bitmap, with its position, layer and
        // coordinates already set.
        if (!pixels || !layer_size || !bitmap.data) continue;
        uint32_t columns = bitmap.width < region.width ? bitmap.width : region.width;
        uint32_t rows = bitmap.height < region.height ? bitmap.height : region.height;
        if (x + columns > layer_width) x = layer_width - columns;
        if (y + rows > layer_height) y = layer_height - rows;
        uint32_t row_bytes = columns * bitmap.bytes_per_pixel;
        // A bitmap of another pixel size than the layer's would be read past its rows.
        if (bitmap.bytes_per_pixel != bpp) continue;
        // All layers share one stride, so the first one's serves for whichever layer the region is
        // on.
        uint8_t *destination = pixels + layers[region.layer].offset + (uint64_t)y * layers[0].stride + (uint64_t)x * bpp;
        const uint8_t *source = bitmap.data;
        for (uint32_t row = 0; row < rows; ++row)
            memcpy(destination + (uint64_t)row * layers[0].stride, source + (uint64_t)row * bitmap.stride, row_bytes);
    }

    free(rects), free(nodes), free(pending);
    return 1;
}

//-----------------------------------------------------------------------------
// [SECTION] Atlas images
//-----------------------------------------------------------------------------

// The layered image of a packed collection, not yet live.
static kiln_image *create_atlas_image(kiln_device *device, const kiln_image_collection *collection, uint32_t layer_width,
                                      uint32_t layer_height, uint32_t flags)
{
    kiln_image_info info{};
    info.width = layer_width;
    info.height = layer_height;
    info.depth = 1;
    info.mip_levels = 1;
    info.layer_count = collection->layer_count;
    info.format = collection->format;
    info.samples = 1;
    // Caller flags always gain the array view; zero selects the default set instead.
    info.flags = flags ? flags | KILN_IMAGE_ARRAY_VIEW : KILN_ATLAS_DEFAULT_IMAGE_FLAGS;
    return kiln__create_image(device, &info);
}

kiln_image_handle kiln_CreateImageAtlas(kiln_context *context, kiln_image_collection *collection,
                                        uint32_t layer_width, uint32_t layer_height, uint32_t flags)
{
    if (!kiln_IsObjectOfType(context, KILN_OBJECT_CONTEXT) || !collection) return {};
    kiln_device *device = context->device;
    // Packing comes first because the image's layer count and the upload's copy regions are its
    // results. The packing remains in the collection afterwards, also when a later step fails.
    if (!kiln__pack_image_collection(collection, layer_width, layer_height)) return {};

    kiln_image *image = create_atlas_image(device, collection, layer_width, layer_height, flags);
    if (!image) return {};

    kiln_buffer *staging = nullptr;
    if (collection->packed_size) {
        staging = kiln_CreateDedicatedStagingBuffer(device, collection->packed_size, collection->packed_pixels);
        if (!staging) {
            kiln__destroy_image(image);
            return {};
        }
    }
    kiln_ops *ops = device->ops;
    kiln_queue *queue = kiln_BeginOneTimeCommands(device, KILN_QUEUE_GRAPHICS);
    bool ok = queue != nullptr;
    if (queue) {
        uint32_t mips = image->info.mip_levels, layers = image->info.layer_count;
        // Vulkan wants the image in a transfer destination layout before the copy, and every layer
        // is moved at once.
        ok = ops->immediate_transition_image(queue, image, KILN_LAYOUT_TRANSFER_DST, 0, mips, 0, layers) == 1;
        if (ok && staging && collection->layer_count)
            ok = ops->copy_buffer_regions_to_image(queue, collection->copy_regions, collection->layer_count, staging,
                                                   staging->memory_offset, image) == 1;
        // A format the GPU cannot filter keeps its smaller mips unfilled rather than losing the atlas.
        if (ok && mips >= 2) ops->immediate_generate_mipmaps(queue, image);
        ops->immediate_transition_image(queue, image, KILN_LAYOUT_SHADER_READ, 0, mips, 0, layers);
        // The end call stands left of the && so that it runs even after a failed step; the queue
        // begun above must be ended either way.
        ok = kiln_EndOneTimeCommands(queue) == 1 && ok;
    }
    // Freeing the staging buffer here depends on the copy being finished by the time
    // kiln_EndOneTimeCommands returns.
    if (staging) kiln_FreeBufferNow(staging);
    if (!ok) {
        kiln__destroy_image(image);
        return {};
    }
    // The slot goes live only once the image is filled and readable by shaders. Every failure
    // before this destroys the image without a handle having been given out.
    kiln__mark_store_slot_live(image->store, (uint32_t)image->handle_value);
    return kiln_image_handle{image->handle_value, image->store};
}

//-----------------------------------------------------------------------------
// [SECTION] Atlas images a part at a time
//-----------------------------------------------------------------------------

int kiln_PackImageCollection(kiln_image_collection *collection, uint32_t layer_width, uint32_t layer_height)
{
    return kiln__pack_image_collection(collection, layer_width, layer_height);
}

int kiln_PlaceImageCollection(kiln_image_collection *collection, uint32_t layer_width, uint32_t layer_height)
{
    // Computes positions and layers but allocates no pixel block. An upload then builds its rows
    // from the bitmaps themselves, so these must be kept until the last part has been sent.
    return kiln__pack_image_collection(collection, layer_width, layer_height, false);
}

// Rows first_row ... first_row + rows - 1 of a placed collection's layer, made from the bitmaps
// placed on it: the rows the packed pixels would hold (spacing and free room zero).
static void fill_rows_from_bitmaps(const kiln_image_collection *collection, uint32_t layer, uint32_t first_row,
                                   uint32_t rows, uint8_t *out)
{
    const kiln_atlas_layer &target = collection->layers[layer];
    const uint32_t bpp = target.bytes_per_pixel;
    // Cleared first because the staging memory still holds the previous part, and bitmaps cover
    // only some of the rows.
    memset(out, 0, (size_t)rows * target.stride);
    for (uint32_t k = 0; k < collection->count; ++k) {
        const kiln_bitmap &bitmap = collection->bitmaps[k];
        const kiln_atlas_region &region = collection->regions[k];
        if (collection->placed_layers[k] != layer || !bitmap.data || bitmap.bytes_per_pixel != bpp) continue;
        // Where the packing would have copied it.
        const uint32_t columns = bitmap.width < region.width ? bitmap.width : region.width;
        const uint32_t height = bitmap.height < region.height ? bitmap.height : region.height;
        uint32_t x = (uint32_t)region.left, y = (uint32_t)region.top;
        if (x + columns > target.width) x = target.width - columns;
        if (y + height > target.height) y = target.height - height;
        // The overlap of the bitmap's rows with the requested ones. A bitmap 50 high at y = 100,
        // asked for 64 rows from 120, gives rows 120 to 149: they land at the start of out and are
        // read from the bitmap's row 20 on. Without overlap, from is not below to and nothing is
        // copied.
        const uint32_t from = y > first_row ? y : first_row;
        const uint32_t to = y + height < first_row + rows ? y + height : first_row + rows;
        for (uint32_t row = from; row < to; ++row)
            memcpy(out + (uint64_t)(row - first_row) * target.stride + (uint64_t)x * bpp,
                   bitmap.data + (uint64_t)(row - y) * bitmap.stride, (size_t)columns * bpp);
    }
}

// Bytes of one row of the collection's layers; 0 when it has none.
static uint64_t layer_row_bytes(const kiln_image_collection *collection)
{
    return collection->layer_count && collection->layers ? collection->layers[0].stride : 0;
}

int kiln_BeginImageAtlasUpload(kiln_context *context, const kiln_image_collection *collection, uint32_t flags,
                               uint64_t staging_bytes, kiln_atlas_upload *upload)
{
    // Cleared before anything is checked, so after a failed begin kiln_ContinueImageAtlasUpload
    // answers -1 and abandoning does nothing.
    if (!upload) return 0;
    *upload = kiln_atlas_upload{};
    if (!kiln_IsObjectOfType(context, KILN_OBJECT_CONTEXT) || !collection || !collection->layer_count ||
        !collection->layers || (!collection->packed_pixels && !collection->placed_layers))
        return 0;
    kiln_device *device = context->device;
    const kiln_atlas_layer &first = collection->layers[0];
    kiln_image *image = create_atlas_image(device, collection, first.width, first.height, flags);
    if (!image) return 0;
    // Whole rows, never more than the layers hold.
    const uint64_t row = layer_row_bytes(collection);
    // A budget of 1 MiB with rows of 8192 bytes gives 128 rows per part. A budget below one row,
    // even zero, is raised to one row, or the upload would never advance.
    uint64_t rows = row ? staging_bytes / row : 0;
    if (rows < 1) rows = 1;
    if (rows > first.height) rows = first.height;
    kiln_buffer *staging = row ? kiln_CreateDedicatedStagingBuffer(device, rows * row, nullptr) : nullptr;
    kiln_queue *queue = staging && kiln_BufferData(staging) ? kiln_BeginOneTimeCommands(device, KILN_QUEUE_GRAPHICS) : nullptr;
    bool ok = queue != nullptr;
    if (queue) {
        // All layers enter the transfer layout once and stay in it between parts, so continuing
        // needs no transitions. kiln_FinishImageAtlasUpload moves them on for the shaders.
        ok = device->ops->immediate_transition_image(queue, image, KILN_LAYOUT_TRANSFER_DST, 0, image->info.mip_levels, 0,
                                                     image->info.layer_count) == 1;
        ok = kiln_EndOneTimeCommands(queue) == 1 && ok;
    }
    if (!ok) {
        if (staging) kiln_FreeBufferNow(staging);
        kiln__destroy_image(image);
        return 0;
    }
    // The upload is filled in only on success. It keeps a pointer to the collection, which must be
    // neither freed nor packed again until the upload is finished or abandoned.
    upload->device = device;
    upload->image = image;
    upload->staging = staging;
    upload->collection = collection;
    return 1;
}

// Uploads one part and answers 0 while rows remain, 1 when all layers are done and -1 on failure.
// Calling again after 1 sends nothing and answers 1 again.
int kiln_ContinueImageAtlasUpload(kiln_atlas_upload *upload)
{
    if (!upload || !upload->image) return -1;
    const kiln_image_collection *collection = upload->collection;
    if (upload->layer >= collection->layer_count) return 1;
    const kiln_atlas_layer &layer = collection->layers[upload->layer];
    const uint64_t row = layer.stride;
    // As many rows as the staging buffer holds (its size may be rounded up from the one asked).
    uint32_t rows = (uint32_t)(kiln_BufferSize(upload->staging) / row);
    // A part never runs over into the next layer. With a buffer of 300 rows, a layer of 2048 goes
    // up in six full parts and one of 248.
    if (rows > layer.height - upload->row) rows = layer.height - upload->row;
    // Both branches write tightly packed rows of the layer, so the copy below is the same for
    // packed and merely placed collections.
    if (collection->packed_pixels)
        memcpy(kiln_BufferData(upload->staging), collection->packed_pixels + layer.offset + (uint64_t)upload->row * row,
               (size_t)(rows * row));
    else
        fill_rows_from_bitmaps(collection, upload->layer, upload->row, rows, (uint8_t *)kiln_BufferData(upload->staging));
    // The buffer offset stays zero: every part is written to the start of the same staging buffer.
    // That requires the previous part's copy to be over before this one's rows are written.
    VkBufferImageCopy copy{};
    copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, upload->layer, 1};
    copy.imageOffset = {0, (int32_t)upload->row, 0};
    copy.imageExtent = {layer.width, rows, 1};
    kiln_queue *queue = kiln_BeginOneTimeCommands(upload->device, KILN_QUEUE_GRAPHICS);
    bool ok = queue != nullptr;
    if (queue) {
        ok = upload->device->ops->copy_buffer_regions_to_image(queue, &copy, 1, upload->staging,
                                                               upload->staging->memory_offset, upload->image) == 1;
        ok = kiln_EndOneTimeCommands(queue) == 1 && ok;
    }
    if (!ok) {
        // One failed part gives up the whole upload. The image and staging buffer are released and
        // the struct cleared, so further calls answer -1.
        kiln_AbandonImageAtlasUpload(upload);
        return -1;
    }
    upload->row += rows;
    if (upload->row >= layer.height) {
        upload->row = 0;
        upload->layer += 1;
    }
    return upload->layer >= collection->layer_count ? 1 : 0;
}

kiln_image_handle kiln_FinishImageAtlasUpload(kiln_atlas_upload *upload)
{
    if (!upload || !upload->image) return {};
    kiln_image *image = upload->image;
    // Without all layers sent no commands are begun, and the missing queue leads to the failure
    // path below. Finishing too early therefore discards the upload instead of pausing it.
    kiln_queue *queue = upload->layer >= upload->collection->layer_count
                            ? kiln_BeginOneTimeCommands(upload->device, KILN_QUEUE_GRAPHICS)
                            : nullptr;
    bool ok = queue != nullptr;
    if (queue) {
        const uint32_t mips = image->info.mip_levels, layers = image->info.layer_count;
        // A format the GPU cannot filter keeps its smaller mips unfilled rather than losing the atlas.
        if (mips >= 2) upload->device->ops->immediate_generate_mipmaps(queue, image);
        upload->device->ops->immediate_transition_image(queue, image, KILN_LAYOUT_SHADER_READ, 0, mips, 0, layers);
        ok = kiln_EndOneTimeCommands(queue) == 1;
    }
    if (!ok) {
        kiln_AbandonImageAtlasUpload(upload);
        return {};
    }
    // Past this point the image belongs to its store and the returned handle. The upload is
    // cleared without destroying it, so abandoning it afterwards has no effect.
    kiln_FreeBufferNow(upload->staging);
    kiln__mark_store_slot_live(image->store, (uint32_t)image->handle_value);
    const kiln_image_handle handle{image->handle_value, image->store};
    *upload = kiln_atlas_upload{};
    return handle;
}

void kiln_AbandonImageAtlasUpload(kiln_atlas_upload *upload)
{
    // Also serves a cleared upload, where both pointers are null. The image has not gone live
    // while an upload still holds it, so no handle to it has been given out.
    if (!upload) return;
    if (upload->staging) kiln_FreeBufferNow(upload->staging);
    if (upload->image) kiln__destroy_image(upload->image);
    *upload = kiln_atlas_upload{};
}

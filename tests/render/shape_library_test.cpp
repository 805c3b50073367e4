// The shapes library's loading path: what the loader callbacks keep of each stored image, the
// Shape records, AttachLibraryShapes's regions, default shape and GPU shape list, and on the
// software driver the preview drawing a loaded library's own shape pixels.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <stb_image.h>
#include <stb_image_write.h>

#include "device_fixture.h"
#include "editor_fixture.h"
#include "files_test_support.h"
#include "editor/shell/editor.h"
#include "editor/shell/test_seams.h"
#include "render/particle_renderer.h"
#include "render/shape_library.h"
#include "tests/editor/hostile_files.h"
#include "tests/editor/shape_library_package.h"

namespace {

using gmr_editor::DecodedShape;
using gmr_editor::Shape;
using shape_package::StoredShape;
using Pixels = std::vector<uint8_t>;

// w x h RGBA8 pixels whose every byte differs from its neighbours, so a wrong copy shows.
Pixels Pattern(int width, int height, uint8_t alpha = 255)
{
    Pixels pixels((size_t)width * height * 4);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = (i % 4 == 3) ? alpha : (uint8_t)(i * 37 + 11);
    return pixels;
}

// Pixels as the alpha filter leaves them: white, alpha the lesser of the alpha and the luminance.
Pixels AlphaMap(Pixels pixels)
{
    for (size_t i = 0; i < pixels.size(); i += 4) {
        const float l = 0.3f * pixels[i] + 0.59f * pixels[i + 1] + 0.11f * pixels[i + 2];
        const float a = pixels[i + 3];
        pixels[i] = pixels[i + 1] = pixels[i + 2] = 255;
        pixels[i + 3] = (uint8_t)(a < l ? a : l);
    }
    return pixels;
}

// The first `channels` bytes of each RGBA8 pixel.
Pixels Channels(const Pixels &rgba, int channels)
{
    Pixels out;
    for (size_t i = 0; i < rgba.size(); i += 4) out.insert(out.end(), rgba.begin() + (long)i, rgba.begin() + (long)i + channels);
    return out;
}

// RGBA8 as a decoder gives pixels of that many channels: grey to grey with full alpha, grey and
// alpha keep their alpha, RGB gains full alpha.
Pixels Widened(const Pixels &rgba, int channels)
{
    Pixels out(rgba.size());
    for (size_t i = 0; i < rgba.size(); i += 4) {
        out[i] = rgba[i];
        out[i + 1] = channels == 3 ? rgba[i + 1] : rgba[i];
        out[i + 2] = channels == 3 ? rgba[i + 2] : rgba[i];
        out[i + 3] = channels == 2 ? rgba[i + 1] : 255;
    }
    return out;
}

std::vector<uint8_t> EncodedPng(const Pixels &pixels, int width, int height, int channels)
{
    std::vector<uint8_t> png;
    stbi_write_png_to_func(
        [](void *context, void *data, int size) {
            auto *out = (std::vector<uint8_t> *)context;
            out->insert(out->end(), (const uint8_t *)data, (const uint8_t *)data + size);
        },
        &png, width, height, channels, pixels.data(), width * channels);
    return png;
}

// 4 x 4 raw RGBA8 pixels whose first 18 bytes read as a TGA header claiming 2 x 2.
Pixels TgaLookingPixels()
{
    // The header copied into the pixels: growing the header's vector makes GCC 12 warn falsely.
    Pixels pixels(4 * 4 * 4, 0x5A);
    const Pixels header = hostile_files::TgaHeader(2, 2);
    std::copy(header.begin(), header.end(), pixels.begin());
    return pixels;
}

gmr_image_data Record(float width, float height, float frames = 1.0f, uint32_t filter = 0)
{
    gmr_image_data image;
    memset((void *)&image, 0, sizeof(image));
    image.width = width;
    image.height = height;
    image.frame_count = frames;
    image.import_filter = filter;
    image.image_hash = 77;
    return image;
}

class ShapeLoadingTest : public EditorTest {
protected:
    std::vector<DecodedShape> &Queue(gmr_editor::ShapeTarget target = gmr_editor::shape_target_library)
    {
        static std::vector<DecodedShape> none;
        return editor->decoded_shapes[target] ? *editor->decoded_shapes[target] : none;
    }

    // A package's bytes loaded through `loader`; null when the load failed.
    gmr_effect_library *Load(const std::vector<uint8_t> &package, gmr_shape_loader loader)
    {
        gmr_effect_library *library =
            gmr_LoadEffectLibraryFromMemory(package.data(), package.size(), loader, nullptr, editor.get());
        EXPECT_NE(library, nullptr);
        if (library) {
            EXPECT_EQ(gmr_GetLibraryLoadError(library), 0u);
        }
        return library;
    }
};

//-----------------------------------------------------------------------------
// Loader callbacks
//-----------------------------------------------------------------------------

TEST_F(ShapeLoadingTest, TheCallbackKeepsOnlyImagesItCanHoldAndDecodesThemToRgba8)
{
    editor->max_image_size = 16; // the device's largest side, small so the limit is cheap to reach
    const Pixels pattern = Pattern(4, 2);
    const Pixels sheet = Pattern(4, 4);
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
        gmr_image_data record;
        bool kept;
        Pixels pixels;            // expected decoded pixels when kept
        uint32_t width, height;   // of the decoded image
        uint32_t frames, frame_width, frame_height;
    };
    const Case cases[] = {
        {"a PNG", shape_package::Png(pattern, 4, 2), Record(0, 0), true, pattern, 4, 2, 1, 4, 2},
        {"a grey PNG, widened", EncodedPng(Channels(pattern, 1), 4, 2, 1), Record(0, 0), true, Widened(pattern, 1), 4, 2, 1, 4, 2},
        {"a grey and alpha PNG, widened", EncodedPng(Channels(pattern, 2), 4, 2, 2), Record(0, 0), true, Widened(pattern, 2), 4, 2,
         1, 4, 2},
        {"an RGB PNG, widened", EncodedPng(Channels(pattern, 3), 4, 2, 3), Record(0, 0), true, Widened(pattern, 3), 4, 2, 1, 4, 2},
        {"a grey sheet of frames", EncodedPng(Channels(sheet, 1), 4, 4, 1), Record(2, 2, 4), true, Widened(sheet, 1), 4, 4, 4, 2,
         2},
        // A TGA has no signature: raw pixels that begin like a TGA header are still raw pixels.
        {"raw pixels that begin like a TGA header", TgaLookingPixels(), Record(4, 4), true, TgaLookingPixels(), 4, 4, 1, 4, 4},
        {"a PNG converted to an alpha map", shape_package::Png(pattern, 4, 2), Record(4, 2, 1, 1), true, AlphaMap(pattern),
         4, 2, 1, 4, 2},
        {"raw RGBA8 of exactly the record's size", pattern, Record(4, 2), true, pattern, 4, 2, 1, 4, 2},
        {"raw sizes are truncated", pattern, Record(4.9f, 2.5f), true, pattern, 4, 2, 1, 4, 2},
        {"raw pixels converted to an alpha map", pattern, Record(4, 2, 1, 1), true, AlphaMap(pattern), 4, 2, 1, 4, 2},
        {"raw bytes one short", Pixels(pattern.begin(), pattern.end() - 1), Record(4, 2), false},
        {"raw bytes one over", [&] { Pixels p = pattern; p.push_back(0); return p; }(), Record(4, 2), false},
        {"a raw side of 0", pattern, Record(0, 8), false},
        {"a negative raw side", pattern, Record(-4, -2), false},
        {"a raw side that is not a number", pattern, Record(NAN, 2), false},
        {"a raw side at the device's limit", Pattern(16, 1), Record(16, 1), true, Pattern(16, 1), 16, 1, 1, 16, 1},
        {"a raw side past the device's limit", Pattern(17, 1), Record(17, 1), false},
        {"a PNG wider than the device's limit", shape_package::Png(Pattern(17, 1), 17, 1), Record(17, 1), false},
        {"four frames cut from a sheet", shape_package::Png(sheet, 4, 4), Record(2, 2, 4), true, sheet, 4, 4, 4, 2, 2},
        {"a frame count is truncated", shape_package::Png(sheet, 4, 4), Record(2, 2, 3.7f), true, sheet, 4, 4, 3, 2, 2},
        {"more frames than the sheet holds", shape_package::Png(sheet, 4, 4), Record(2, 2, 5), false},
        {"frames larger than the sheet", shape_package::Png(sheet, 4, 4), Record(8, 8, 2), false},
        {"frames of no size", shape_package::Png(sheet, 4, 4), Record(0, 2, 2), false},
        {"frames of fewer pixels than a frame may have", shape_package::Png(sheet, 4, 4), Record(1, 2, 8), false},
        {"a frame count past what the library lists", shape_package::Png(Pattern(280, 250), 280, 250), Record(1, 1, 70000),
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        gmr_image_data image = c.record;
        const size_t before = Queue().size();
        gmr_editor::LoadLibraryShapeCallback("shape.png", &image, c.bytes.data(), (uint32_t)c.bytes.size(), editor.get());
        EXPECT_EQ(image.image != nullptr, c.kept);
        ASSERT_EQ(Queue().size(), before + 1) << "a refused image is queued by name, for the notice";
        const DecodedShape &shape = Queue().back();
        EXPECT_EQ(shape.refusal == gmr_editor::shape_decoded, c.kept);
        if (!c.kept) continue;
        EXPECT_EQ(shape.hash, image.image_hash);
        EXPECT_STREQ(shape.name.data, "shape.png");
        ASSERT_EQ(shape.width, c.width);
        ASSERT_EQ(shape.height, c.height);
        EXPECT_TRUE(std::equal(c.pixels.begin(), c.pixels.end(), shape.pixels.get()));
        EXPECT_EQ(shape.frame_count, c.frames);
        EXPECT_EQ(shape.frame_width, c.frame_width);
        EXPECT_EQ(shape.frame_height, c.frame_height);
        ASSERT_EQ(shape.byte_count, c.bytes.size()) << "the stored bytes, not the pixels, are kept";
        EXPECT_EQ(memcmp(shape.bytes.get(), c.bytes.data(), c.bytes.size()), 0);
        EXPECT_EQ(shape.import_filter, c.record.import_filter);
    }
    // Each target has a queue of its own.
    gmr_image_data image = Record(4, 2);
    gmr_editor::LoadImportShapeCallback("import.png", &image, pattern.data(), (uint32_t)pattern.size(), editor.get());
    gmr_editor::LoadPresetShapeCallback("preset.png", &image, pattern.data(), (uint32_t)pattern.size(), editor.get());
    EXPECT_EQ(Queue(gmr_editor::shape_target_import).size(), 1u);
    EXPECT_EQ(Queue(gmr_editor::shape_target_preset).size(), 1u);
    editor->DiscardDecodedShapes(gmr_editor::shape_target_library);
    EXPECT_EQ(editor->decoded_shapes[gmr_editor::shape_target_library], nullptr);
}

// Images a few bytes long whose headers claim w x h pixels: decoding the GIF's claim of 23170 x
// 23170 took 4.7 GB and seconds before anything looked at its size.
std::vector<uint8_t> GifHeader(uint16_t width, uint16_t height)
{
    std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a'};
    for (uint16_t side : {width, height}) {
        gif.push_back((uint8_t)(side & 0xFF));
        gif.push_back((uint8_t)(side >> 8));
    }
    gif.insert(gif.end(), {0, 0, 0, 0x3B}); // no palette, background 0, no aspect, the trailer
    return gif;
}

std::vector<uint8_t> PnmHeader(int width, int height)
{
    const std::string text = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    return std::vector<uint8_t>(text.begin(), text.end());
}

TEST_F(ShapeLoadingTest, ImagesWhoseHeadersClaimTooMuchAreRefusedUndecodedAndNamed)
{
    editor->max_image_size = 16;
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        gmr_editor::ShapeRefusal refusal;
        uint32_t width, height; // the header's, for a refused size
    };
    const Case cases[] = {
        {"huge.jpg", hostile_files::JpegHeader(23170, 23170), gmr_editor::shape_too_large, 23170, 23170},
        {"wide.png", hostile_files::PngClaim(17, 1, 64), gmr_editor::shape_too_large, 17, 1},
        {"tall.jpg", hostile_files::JpegHeader(1, 9000), gmr_editor::shape_too_large, 1, 9000},
        {"sheet.png", shape_package::Png(Pattern(4, 17), 4, 17), gmr_editor::shape_too_large, 4, 17},
        {"cut.png", hostile_files::PngClaim(4, 4, 64), gmr_editor::shape_unreadable, 0, 0}, // no compressed stream
        {"noise", Pixels(13, 9), gmr_editor::shape_unreadable, 0, 0},
        // A PNG whose data chunk claims 2 GB: stb_image would grow its buffer to that before reading.
        {"claims.png",
         [] {
             std::vector<uint8_t> png = shape_package::Png(Pattern(4, 4), 4, 4);
             const uint8_t length[4] = {0x7F, 0xFF, 0xFF, 0xF0};
             memcpy(png.data() + 33, length, 4); // after the signature and the header chunk
             return png;
         }(),
         gmr_editor::shape_unreadable, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        gmr_image_data image = Record(2, 2, c.name == std::string("sheet.png") ? 4.0f : 1.0f);
        const size_t before = Queue().size();
        gmr_editor::LoadLibraryShapeCallback(c.name, &image, c.bytes.data(), (uint32_t)c.bytes.size(), editor.get());
        EXPECT_EQ(image.image, nullptr) << "the reader drops the shape";
        ASSERT_EQ(Queue().size(), before + 1);
        const DecodedShape &refused = Queue().back();
        EXPECT_EQ(refused.refusal, c.refusal);
        EXPECT_STREQ(refused.name.data, c.name);
        EXPECT_EQ(refused.pixels, nullptr);
        if (c.refusal == gmr_editor::shape_too_large) {
            EXPECT_EQ(refused.width, c.width);
            EXPECT_EQ(refused.height, c.height);
        }
    }
    // The library reader names a shape without bytes with none.
    gmr_image_data image = Record(2, 2);
    gmr_editor::LoadLibraryShapeCallback("gone.png", &image, nullptr, 0, editor.get());
    EXPECT_EQ(image.image, nullptr);
    EXPECT_EQ(Queue().back().refusal, gmr_editor::shape_missing);
    EXPECT_EQ(gmr_editor::RefusedShapesText(Queue(), 16),
              "Larger than this graphics device's 16 pixels a side: huge.jpg (23170 x 23170), wide.png (17 x 1), "
              "tall.jpg (1 x 9000), sheet.png (4 x 17)\n"
              "Not a readable image: cut.png, noise, claims.png\n"
              "Missing from the library file: gone.png\n"
              "Emitters that drew these shapes draw another shape in their place.");
    EXPECT_EQ(gmr_editor::RefusedShapesText({}, 16), "") << "nothing to say when every shape loaded";
}

// A JPEG frame header (SOF0 baseline, SOF2 progressive) claiming width x height with the
// components' sampling factors (high nibble across), then `padding` zero bytes: 11 + 3 a
// component + padding.
std::vector<uint8_t> JpegFrame(uint8_t marker, uint16_t width, uint16_t height, std::vector<uint8_t> sampling,
                               size_t padding)
{
    std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, marker, 0, (uint8_t)(8 + 3 * sampling.size()), 8,
                                 (uint8_t)(height >> 8), (uint8_t)(height & 0xFF), (uint8_t)(width >> 8),
                                 (uint8_t)(width & 0xFF), (uint8_t)sampling.size()};
    for (size_t c = 0; c < sampling.size(); ++c) jpeg.insert(jpeg.end(), {(uint8_t)(c + 1), sampling[c], 0});
    jpeg.resize(jpeg.size() + padding);
    return jpeg;
}

// A PNG of `depth`-bit samples of colour type `colour` whose compressed data is `shortfall` bytes
// short of (or, negative, beyond) the least that inflates to its rows: the data is no stream, so
// one that passes is found unreadable when decoded.
std::vector<uint8_t> PngAtTheBound(uint32_t side, uint8_t depth, uint8_t colour, uint8_t interlace, int64_t shortfall)
{
    static const uint32_t kChannels[7] = {1, 0, 3, 1, 2, 0, 4};
    uint64_t rows = hostile_files::PngRowBytes(side, side, kChannels[colour] * depth);
    if (interlace) {
        rows = 0;
        const uint32_t start[7][2] = {{0, 0}, {4, 0}, {0, 4}, {2, 0}, {0, 2}, {1, 0}, {0, 1}};
        const uint32_t step[7][2] = {{8, 8}, {8, 8}, {4, 8}, {4, 4}, {2, 4}, {2, 2}, {1, 2}};
        for (int pass = 0; pass < 7; ++pass)
            rows += hostile_files::PngRowBytes((side - start[pass][0] + step[pass][0] - 1) / step[pass][0],
                                               (side - start[pass][1] + step[pass][1] - 1) / step[pass][1],
                                               kChannels[colour] * depth);
    }
    const uint64_t least = (rows + 1031) / 1032;
    return hostile_files::PngOf(side, side, depth, colour, std::vector<uint8_t>((size_t)((int64_t)least - shortfall), 0xFF),
                                interlace);
}

// An image's bytes and what the check of its header finds, at the side it claims.
struct HeaderCase {
    const char *name;
    std::vector<uint8_t> bytes;
    gmr_editor::ShapeImageCheck check;
    uint32_t side;

    void ExpectChecked() const
    {
        uint32_t width = 0, height = 0;
        EXPECT_EQ(gmr_editor::CheckShapeImage(bytes.data(), bytes.size(), hostile_files::kDeviceSide, &width, &height), check);
        EXPECT_EQ(width, side);
        EXPECT_EQ(height, side);
    }
};

// Each format's header against what its bytes can encode, at the software driver's side limit:
// a PNG's rows against its compressed data at deflate's densest (1032 bytes a byte), a JPEG's
// 8 x 8 blocks of its smallest component against the file at two bits a block (one in a
// progressive DC scan). An image claiming more is refused by its header, before any decoder
// allocates for it, and named with the size it claims; one byte more and it reaches the decoder.
TEST_F(ShapeLoadingTest, HeadersClaimingMoreThanTheirBytesCanEncodeAreRefusedBeforeDecoding)
{
    using namespace hostile_files;
    editor->max_image_size = kDeviceSide;
    const HeaderCase cases[] = {
        {"header.png", PngClaim(kDeviceSide, kDeviceSide, 64), gmr_editor::shape_image_past_its_bytes, kDeviceSide},
        {"one-bit.png", PngAtTheBound(11585, 1, 0, 0, 1), gmr_editor::shape_image_past_its_bytes, 11585},
        {"one-bit-whole.png", PngAtTheBound(11585, 1, 0, 0, 0), gmr_editor::shape_image_fits, 11585},
        {"paletted.png", PngAtTheBound(8192, 2, 3, 0, 1), gmr_editor::shape_image_past_its_bytes, 8192},
        {"paletted-whole.png", PngAtTheBound(8192, 2, 3, 0, 0), gmr_editor::shape_image_fits, 8192},
        {"rgba.png", PngAtTheBound(4096, 8, 6, 0, 1), gmr_editor::shape_image_past_its_bytes, 4096},
        {"interlaced.png", PngAtTheBound(4096, 8, 6, 1, 1), gmr_editor::shape_image_past_its_bytes, 4096},
        {"interlaced-whole.png", PngAtTheBound(4096, 8, 6, 1, 0), gmr_editor::shape_image_fits, 4096},
        {"sixteen-bit.png", PngAtTheBound(2048, 16, 6, 0, 1), gmr_editor::shape_image_past_its_bytes, 2048},
        {"header.jpg", JpegHeader(kDeviceSide, kDeviceSide), gmr_editor::shape_image_past_its_bytes, kDeviceSide},
        // 16384 x 16384 is 4 M blocks: 1 MB at two bits a block, 512 KB at one.
        {"baseline.jpg", JpegFrame(0xC0, kDeviceSide, kDeviceSide, {0x11}, (1 << 20) - 1000),
         gmr_editor::shape_image_past_its_bytes, kDeviceSide},
        {"baseline-whole.jpg", JpegFrame(0xC0, 4096, 4096, {0x11}, 65536), gmr_editor::shape_image_fits, 4096},
        {"progressive.jpg", JpegFrame(0xC2, kDeviceSide, kDeviceSide, {0x11}, (1 << 19) - 1000),
         gmr_editor::shape_image_past_its_bytes, kDeviceSide},
        {"progressive-whole.jpg", JpegFrame(0xC2, 4096, 4096, {0x11}, 32768), gmr_editor::shape_image_fits, 4096},
        // Luma at twice the chroma's sampling: a chroma plane is a quarter of the blocks.
        {"subsampled.jpg", JpegFrame(0xC0, 8192, 8192, {0x22, 0x11, 0x11}, 65536 - 1000),
         gmr_editor::shape_image_past_its_bytes, 8192},
    };
    for (const HeaderCase &c : cases) {
        SCOPED_TRACE(c.name);
        c.ExpectChecked();
        gmr_image_data image = Record(0, 0);
        gmr_editor::LoadLibraryShapeCallback(c.name, &image, c.bytes.data(), (uint32_t)c.bytes.size(), editor.get());
        EXPECT_EQ(image.image, nullptr) << "no image is kept: those that pass hold no pixels";
        const DecodedShape &refused = Queue().back();
        EXPECT_EQ(refused.pixels, nullptr);
        if (c.check == gmr_editor::shape_image_past_its_bytes) {
            EXPECT_EQ(refused.refusal, gmr_editor::shape_past_its_bytes);
            EXPECT_EQ(refused.width, c.side);
            EXPECT_EQ(refused.height, c.side);
        } else {
            EXPECT_EQ(refused.refusal, gmr_editor::shape_unreadable);
        }
        editor->DiscardDecodedShapes(gmr_editor::shape_target_library); // each case has the whole budget
    }
    gmr_image_data image = Record(0, 0);
    const std::vector<uint8_t> claim = PngClaim(kDeviceSide, kDeviceSide, 64);
    gmr_editor::LoadLibraryShapeCallback("header.png", &image, claim.data(), (uint32_t)claim.size(), editor.get());
    EXPECT_EQ(gmr_editor::RefusedShapesText(Queue(), kDeviceSide),
              "More pixels than their files' bytes can hold: header.png (16384 x 16384)\n"
              "Emitters that drew these shapes draw another shape in their place.");

    // A real PNG as densely packed as deflate allows decodes.
    editor->DiscardDecodedShapes(gmr_editor::shape_target_library);
    const std::vector<uint8_t> black = BlackOneBitPng(1000, 999);
    gmr_editor::LoadLibraryShapeCallback("black.png", &image, black.data(), (uint32_t)black.size(), editor.get());
    EXPECT_NE(image.image, nullptr);
    ASSERT_EQ(Queue().back().refusal, gmr_editor::shape_decoded);
    EXPECT_EQ(Queue().back().width, 1000u);
    EXPECT_EQ(Queue().back().pixels.get()[4 * 1000 * 999 - 1], 255) << "opaque black";
}

// A progressive JPEG's decode holds every component's plane and coefficients beside the pixels,
// 192 bytes a block, from its frame header on. Each block of each component has a DC code of a
// bit at least, so all of them count against the file's bytes (not the component of fewest
// blocks), and those held past 256 MiB need a byte of the file each. A file claiming more is
// refused before it is decoded, by the library load and the import alike, named with its size;
// ordinary progressive JPEGs decode, and 8192 x 8192 photos of a byte a block pass.
TEST_F(ShapeLoadingTest, ProgressiveJpegsHoldNoMoreThanTheirBytesAllow)
{
    using namespace hostile_files;
    editor->max_image_size = kDeviceSide;
    const uint64_t budget_blocks = (256ull << 20) / 192;
    // A progressive frame header and zero bytes to `size` in all.
    auto frame = [](uint16_t side, std::vector<uint8_t> sampling, uint64_t size) {
        std::vector<uint8_t> jpeg = JpegFrame(0xC2, side, side, std::move(sampling), 0);
        jpeg.resize(size);
        return jpeg;
    };
    const HeaderCase cases[] = {
        // 725 x 725 MCUs: 2,099,601 luma blocks and 525,625 of each chroma, 394 KB at a bit a block.
        {"subsampled.jpg", ProgressiveJpeg(11585, 11585, {0x22, 0x11, 0x11}, nullptr, 66 << 10),
         gmr_editor::shape_image_past_its_bytes, 11585},
        // 1449 x 1449 blocks, a bit each in 263 KB, but 384 MiB held: 701,500 blocks past 256 MiB.
        {"grey.jpg", ProgressiveJpeg(11585, 11585, {0x11}, nullptr, 263 << 10),
         gmr_editor::shape_image_progressive_too_large, 11585},
        {"chroma-short.jpg", frame(8192, {0x22, 0x11, 0x11}, (1024 * 1024 + 2 * 512 * 512) / 8 - 1),
         gmr_editor::shape_image_past_its_bytes, 8192},
        {"photo.jpg", frame(8192, {0x22, 0x11, 0x11}, 1 << 20), gmr_editor::shape_image_fits, 8192},
        {"full-chroma.jpg", frame(8192, {0x11, 0x11, 0x11}, 3 * 1024 * 1024 - budget_blocks - 1),
         gmr_editor::shape_image_progressive_too_large, 8192},
        {"full-chroma-photo.jpg", frame(8192, {0x11, 0x11, 0x11}, 3 * 1024 * 1024 - budget_blocks),
         gmr_editor::shape_image_fits, 8192},
        {"within-budget.jpg", frame(4096, {0x11, 0x11, 0x11}, 3 * 512 * 512 / 8), gmr_editor::shape_image_fits, 4096},
    };
    for (const HeaderCase &c : cases) {
        SCOPED_TRACE(c.name);
        c.ExpectChecked();
    }
    for (const HeaderCase &c : {cases[0], cases[1]}) {
        SCOPED_TRACE(c.name);
        gmr_image_data image = Record(0, 0);
        gmr_editor::LoadLibraryShapeCallback(c.name, &image, c.bytes.data(), (uint32_t)c.bytes.size(), editor.get());
        EXPECT_EQ(image.image, nullptr);
        EXPECT_EQ(Queue().back().pixels, nullptr);
    }
    EXPECT_EQ(gmr_editor::RefusedShapesText(Queue(), kDeviceSide),
              "More pixels than their files' bytes can hold: subsampled.jpg (11585 x 11585)\n"
              "Progressive JPEGs too large to decode from their files' bytes: grey.jpg (11585 x 11585)\n"
              "Emitters that drew these shapes draw another shape in their place.");
    TempFolder folder;
    const std::string path = folder.file("grey.jpg");
    WriteBytes(path, cases[1].bytes.data(), cases[1].bytes.size());
    EXPECT_FALSE(editor->OpenImportImage(path, false));
    EXPECT_NE(editor->error_message.find("\"grey.jpg\""), std::string::npos) << editor->error_message;
    EXPECT_NE(editor->error_message.find("is a progressive JPEG too large to decode"), std::string::npos)
        << editor->error_message;
    EXPECT_EQ(editor->import_bitmap.data, nullptr);

    // Ordinary progressive JPEGs, subsampled and grey, decode to their blocks' levels.
    editor->DiscardDecodedShapes(gmr_editor::shape_target_library);
    const struct {
        const char *name;
        uint16_t width, height;
        std::vector<uint8_t> sampling;
    } ordinary[] = {{"steps.jpg", 64, 48, {0x22, 0x11, 0x11}}, {"grey-steps.jpg", 40, 24, {0x11}}};
    for (const auto &o : ordinary) {
        SCOPED_TRACE(o.name);
        const std::vector<uint8_t> jpeg = ProgressiveJpeg(o.width, o.height, o.sampling, LumaSteps);
        gmr_image_data image = Record(0, 0);
        gmr_editor::LoadLibraryShapeCallback(o.name, &image, jpeg.data(), (uint32_t)jpeg.size(), editor.get());
        EXPECT_NE(image.image, nullptr);
        const DecodedShape &shape = Queue().back();
        ASSERT_EQ(shape.refusal, gmr_editor::shape_decoded);
        ASSERT_EQ(shape.width, o.width);
        ASSERT_EQ(shape.height, o.height);
        int off = 0;
        for (uint32_t y = 0; y < o.height; ++y)
            for (uint32_t x = 0; x < o.width; ++x) {
                const uint8_t *pixel = shape.pixels.get() + 4 * (y * o.width + x);
                const int level = LumaSteps(0, x / 8, y / 8) / 8 + 128;
                for (int channel = 0; channel < 3; ++channel) off += std::abs(pixel[channel] - level) > 1;
                off += pixel[3] != 255;
            }
        EXPECT_EQ(off, 0) << "channels off their block's level";
    }
}

// A BMP header (24 bits, uncompressed) claiming width x height, nothing after it.
std::vector<uint8_t> BmpHeader(uint32_t width, uint32_t height)
{
    std::vector<uint8_t> bmp = {'B', 'M'};
    bmp.resize(54);
    auto put32 = [&](size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i) bmp[at + i] = (uint8_t)(value >> (8 * i));
    };
    put32(10, 54);
    put32(14, 40);
    put32(18, width);
    put32(22, height);
    bmp[26] = 1;
    bmp[28] = 24;
    return bmp;
}

std::vector<uint8_t> PsdHeader(uint32_t width, uint32_t height)
{
    std::vector<uint8_t> psd = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0, 0, 3};
    hostile_files::PushBigEndian32(&psd, height);
    hostile_files::PushBigEndian32(&psd, width);
    psd.insert(psd.end(), {0, 8, 0, 3});
    return psd;
}

std::vector<uint8_t> HdrHeader(uint32_t width, uint32_t height)
{
    const std::string text = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " + std::to_string(height) + " +X " +
                             std::to_string(width) + "\n";
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Shapes are PNG or JPEG. Every other format stb_image reads is no shape image, however few
// pixels it claims: its bytes never reach a decoder (PIC, PSD and HDR allocate the whole image
// before reading a pixel, and a 6 KB PIC header claiming 11585 x 11585 cost half a gigabyte), and
// unless they are raw pixels of the record's size they are refused as unreadable.
TEST_F(ShapeLoadingTest, ImagesOfOtherFormatsThanPngAndJpegReachNoDecoder)
{
    using namespace hostile_files;
    editor->max_image_size = kDeviceSide;
    const struct {
        const char *name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"claim.pic", PicHeader(11585, 11585, 6000)},
        {"small.pic", PicHeader(4, 4, 64)},
        {"claim.psd", PsdHeader(11585, 11585)},
        {"claim.hdr", HdrHeader(11585, 11585)},
        {"claim.tga", TgaHeader(kDeviceSide, kDeviceSide)},
        {"runs.tga", TgaHeader(kDeviceSide, kDeviceSide, 10)},
        {"claim.bmp", BmpHeader(11585, 11585)},
        {"claim.gif", GifHeader(kDeviceSide, kDeviceSide)},
        {"claim.ppm", PnmHeader(kDeviceSide, kDeviceSide)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        int w = 0, h = 0, channels = 0;
        ASSERT_TRUE(stbi_info_from_memory(c.bytes.data(), (int)c.bytes.size(), &w, &h, &channels))
            << "the fixture is an image stb_image knows";
        uint32_t width = 0, height = 0;
        EXPECT_EQ(gmr_editor::CheckShapeImage(c.bytes.data(), c.bytes.size(), kDeviceSide, &width, &height),
                  gmr_editor::shape_image_unknown);
        EXPECT_EQ(gmr_editor::DecodeShapePixels(c.bytes.data(), c.bytes.size(), (uint32_t)w, (uint32_t)h), nullptr);
        gmr_image_data image = Record(4, 4);
        gmr_editor::LoadLibraryShapeCallback(c.name, &image, c.bytes.data(), (uint32_t)c.bytes.size(), editor.get());
        EXPECT_EQ(image.image, nullptr);
        EXPECT_EQ(Queue().back().refusal, gmr_editor::shape_unreadable);
    }
    EXPECT_EQ(editor->decoded_shape_pixels[gmr_editor::shape_target_library], 0u) << "nothing was decoded";
}

// Each image's bytes bound its own pixels; one load's images together decode at most
// kShapeLoadPixels, kept or not, and the rest are refused and named. The next load starts afresh.
TEST_F(ShapeLoadingTest, OneLoadDecodesNoMorePixelsThanItsBudget)
{
    using namespace hostile_files;
    editor->max_image_size = kDeviceSide;
    constexpr uint32_t kSide = 8192; // two claims of this size spend the budget
    static_assert(2ull * kSide * kSide == gmr_editor::kShapeLoadPixels);
    const std::vector<uint8_t> claim = PngClaim(kSide, kSide, 65100); // enough bytes to hold the claim
    const Pixels pattern = Pattern(4, 4);
    const std::vector<uint8_t> small = shape_package::Png(pattern, 4, 4);
    for (int i = 0; i < 2; ++i) {
        gmr_image_data image = Record(0, 0);
        const std::string name = "claim" + std::to_string(i) + ".png";
        gmr_editor::LoadLibraryShapeCallback(name.c_str(), &image, claim.data(), (uint32_t)claim.size(), editor.get());
        EXPECT_EQ(Queue().back().refusal, gmr_editor::shape_unreadable) << "decoded, and found to be no image";
    }
    for (const char *name : {"late.png", "small.png"}) {
        gmr_image_data image = Record(0, 0);
        const std::vector<uint8_t> &bytes = name[0] == 'l' ? claim : small;
        gmr_editor::LoadLibraryShapeCallback(name, &image, bytes.data(), (uint32_t)bytes.size(), editor.get());
        EXPECT_EQ(image.image, nullptr) << name;
        EXPECT_EQ(Queue().back().refusal, gmr_editor::shape_past_load_budget) << name;
    }
    const std::string text = gmr_editor::RefusedShapesText(Queue(), kDeviceSide);
    EXPECT_NE(text.find("Beyond the 134 million pixels one library's shapes may hold: late.png (8192 x 8192), "
                        "small.png (4 x 4)\n"),
              std::string::npos)
        << text;

    editor->DiscardDecodedShapes(gmr_editor::shape_target_library);
    gmr_image_data image = Record(0, 0);
    gmr_editor::LoadLibraryShapeCallback("small.png", &image, small.data(), (uint32_t)small.size(), editor.get());
    EXPECT_EQ(Queue().back().refusal, gmr_editor::shape_decoded) << "a new load has the whole budget";
    EXPECT_NE(image.image, nullptr);
}

// A library naming one header on many lines is read once: one call reaches the decoder, one
// refusal is named, nothing of the claim is decoded.
TEST_F(ShapeLoadingTest, AShapeNamedOnManyLinesReachesTheDecoderOnce)
{
    editor->max_image_size = hostile_files::kDeviceSide;
    const std::vector<uint8_t> package = hostile_files::TwentyLinesOfOneHeader();
    gmr_effect_library *library = gmr_LoadEffectLibraryFromMemory(package.data(), package.size(),
                                                                  gmr_editor::LoadLibraryShapeCallback, nullptr, editor.get());
    ASSERT_NE(library, nullptr);
    ASSERT_EQ(Queue().size(), 1u);
    EXPECT_EQ(Queue()[0].refusal, gmr_editor::shape_unreadable) << "a TGA is no shape image";
    EXPECT_EQ(library->shapes.size(), 0u);
    gmr_FreeLibrary(library);
}

// A loaded library names what it could not show: a shape too large and one whose image the file
// lacks, beside one that loads. The notice names the shapes; the loaded one is attached as ever.
TEST_F(ShapeLoadingTest, AnAttachedLibrarySaysWhichShapesItRefused)
{
    editor->max_image_size = 16;
    const std::vector<StoredShape> stored = {{"plain.png", shape_package::Png(Pattern(4, 4), 4, 4), 1, 4, 4, 0},
                                             {"huge.jpg", hostile_files::JpegHeader(23170, 23170), 1, 23170, 23170, 0},
                                             {"gone.png", {}, 1, 4, 4, 0}};
    const std::vector<uint8_t> package = shape_package::PackageBytes(stored);
    gmr_effect_library *library = gmr_LoadEffectLibraryFromMemory(package.data(), package.size(),
                                                                  gmr_editor::LoadLibraryShapeCallback, nullptr, editor.get());
    ASSERT_NE(library, nullptr);
    ASSERT_EQ(library->shapes.size(), 1u);
    const uint32_t notices = editor->notifications.current_size;
    ASSERT_TRUE(editor->AttachLibraryShapes(gmr_editor::shape_target_library, library));
    EXPECT_EQ(editor->shapes.size(), 2u) << "the loaded shape and the default shape";
    ASSERT_EQ(editor->notifications.current_size, notices + 1);
    const gmr_editor::Notification &notice = editor->notifications.data[notices];
    EXPECT_STREQ(notice.title.data, gmr_editor::kRefusedShapesTitle);
    EXPECT_STREQ(notice.body.data,
                 "Larger than this graphics device's 16 pixels a side: huge.jpg (23170 x 23170)\n"
                 "Missing from the library file: gone.png\n"
                 "Emitters that drew these shapes draw another shape in their place.");

    // A library whose shapes all load says nothing.
    gmr_effect_library *sound = Load(shape_package::PackageBytes({stored[0]}), gmr_editor::LoadLibraryShapeCallback);
    ASSERT_NE(sound, nullptr);
    ASSERT_TRUE(editor->AttachLibraryShapes(gmr_editor::shape_target_library, sound));
    EXPECT_EQ(editor->notifications.current_size, notices + 1);
    gmr_FreeLibrary(sound);
    gmr_FreeLibrary(library);
}

// A flipped bit in a shape's PNG is found by its chunk's CRC or, where the CRC was written after
// the damage, by the compressed stream's Adler-32: the shape is refused and the notice names it
// and the library's file, where it would load with wrong pixels.
TEST_F(ShapeLoadingTest, APngWithAFlippedBitIsRefusedAndNamedWithItsFile)
{
    const Pixels pattern = Pattern(4, 4);
    std::vector<uint8_t> rows;
    for (int y = 0; y < 4; ++y) {
        rows.push_back(0);
        rows.insert(rows.end(), pattern.begin() + y * 16, pattern.begin() + (y + 1) * 16);
    }
    const std::vector<uint8_t> rows_zlib = hostile_files::StoredZlib(rows);
    const std::vector<uint8_t> png = hostile_files::PngOf(4, 4, 8, 6, rows_zlib);
    // The signature and the header chunk, then the data chunk's length and type.
    const size_t data_at = 8 + 25 + 8, crc_at = data_at + rows_zlib.size();
    ASSERT_EQ(memcmp(png.data() + data_at - 4, "IDAT", 4), 0);
    std::vector<uint8_t> flipped = png;
    flipped[data_at + 2 + 5 + 1 + 5] ^= 0x08; // a pixel's green, inside the stored block
    std::vector<uint8_t> rechecked = flipped;
    const uint32_t crc = hostile_files::ChunkCrc("IDAT", std::vector<uint8_t>(flipped.begin() + data_at, flipped.begin() + crc_at));
    for (int i = 0; i < 4; ++i) rechecked[crc_at + i] = (uint8_t)(crc >> (24 - 8 * i));

    TempFolder folder;
    const std::string path = folder.file("damaged.gmr");
    gmr_package *package = shape_package::BuildPackage(
        path.c_str(), {{"sound.png", png, 1, 4, 4, 0}, {"flipped.png", flipped, 1, 4, 4, 0}, {"rechecked.png", rechecked, 1, 4, 4, 0}});
    ASSERT_NE(package, nullptr);
    ASSERT_TRUE(gmr_SavePackage(package));
    gmr_FreePackage(package);
    gmr_effect_library *library = gmr_LoadEffectLibrary(path.c_str(), gmr_editor::LoadLibraryShapeCallback, nullptr, editor.get());
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(library->shapes.size(), 1u) << "the sound image alone";
    ASSERT_EQ(Queue().size(), 3u);
    EXPECT_EQ(std::vector<uint8_t>(Queue()[0].pixels.get(), Queue()[0].pixels.get() + 64), pattern);
    const uint32_t notices = editor->notifications.current_size;
    gmr_editor::ShapeAttach *attach = gmr_editor::PrepareLibraryShapes(*editor, gmr_editor::shape_target_library, library, 0, path);
    ASSERT_NE(attach, nullptr);
    while (!editor->StepShapeAttach(attach)) {
    }
    EXPECT_TRUE(gmr_editor::ShapeAttachSucceeded(attach));
    gmr_editor::FreeShapeAttach(attach);
    ASSERT_EQ(editor->notifications.current_size, notices + 1);
    EXPECT_EQ(std::string(editor->notifications.data[notices].body.data),
              "In " + path + ":\nNot a readable image: flipped.png, rechecked.png\n" +
                  "Emitters that drew these shapes draw another shape in their place.");
    gmr_FreeLibrary(library);
}

// Each shape line claims its frames: frames of a pixel or two would let a sheet of a hundred
// bytes cost tens of thousands of atlas regions, and many such sheets hundreds of thousands. A
// frame is at least kMinFramePixels pixels and one load's shapes make at most kShapeLoadFrames
// frames; the notice names the library's file, each refused shape and its frames.
TEST_F(ShapeLoadingTest, FrameCountsAreBoundedByTheirFramesPixelsAndByTheLoad)
{
    static_assert(gmr_editor::kMinFramePixels == 4 && gmr_editor::kShapeLoadFrames == 4 * 16384);
    std::vector<StoredShape> stored;
    // Ten sheets (of distinct bytes) that claim 65,536 frames of one pixel.
    for (uint32_t i = 0; i < 10; ++i)
        stored.push_back({"dots" + std::to_string(i) + ".png", hostile_files::BlackOneBitPng(256, 256 + i), 65536, 1, 1, 0});
    // Five that claim 16,384 frames of 2 x 2: four fill the load's frames, and the fifth, like a
    // plain image after them, is refused.
    for (uint32_t i = 0; i < 5; ++i)
        stored.push_back({"tiles" + std::to_string(i) + ".png", hostile_files::BlackOneBitPng(256, 300 + i), 16384, 2, 2, 0});
    stored.push_back({"plain.png", shape_package::Png(Pattern(4, 4), 4, 4), 1, 4, 4, 0});
    TempFolder folder;
    const std::string path = folder.file("frames.gmr");
    gmr_package *package = shape_package::BuildPackage(path.c_str(), stored);
    ASSERT_NE(package, nullptr);
    ASSERT_TRUE(gmr_SavePackage(package));
    gmr_FreePackage(package);

    gmr_effect_library *library =
        gmr_LoadEffectLibrary(path.c_str(), gmr_editor::LoadLibraryShapeCallback, nullptr, editor.get());
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(library->shapes.size(), 4u) << "four tile sheets";
    const uint32_t notices = editor->notifications.current_size;
    // As the load job does: the shapes prepared on its thread, then put in place a step at a time.
    gmr_editor::ShapeAttach *attach =
        gmr_editor::PrepareLibraryShapes(*editor, gmr_editor::shape_target_library, library, 0, path);
    ASSERT_NE(attach, nullptr);
    while (!editor->StepShapeAttach(attach)) {
    }
    EXPECT_TRUE(gmr_editor::ShapeAttachSucceeded(attach));
    gmr_editor::FreeShapeAttach(attach);
    const kiln_image_collection &collection = editor->preview_render_set.images.shape_collection;
    EXPECT_EQ(collection.count, gmr_editor::kShapeLoadFrames + 1) << "the tiles and the default shape";
    ASSERT_EQ(editor->notifications.current_size, notices + 1);
    std::string dots, tiles = "tiles4.png (16384 frames of 2 x 2), plain.png (1 frame of 4 x 4)";
    for (uint32_t i = 0; i < 10; ++i) dots += (i ? ", dots" : "dots") + std::to_string(i) + ".png (65536 frames of 1 x 1)";
    EXPECT_EQ(std::string(editor->notifications.data[notices].body.data),
              "In " + path + ":\nFrames of fewer than 4 pixels: " + dots + "\n" +
                  "Beyond the 65536 frames one library's shapes may hold: " + tiles + "\n" +
                  "Emitters that drew these shapes draw another shape in their place.");
    gmr_FreeLibrary(library);
}

// A shape's pixels are held once: the decoded block itself becomes the collection's bitmap (for
// a sheet, the frames read their rows from it), where an attach once copied it whole, and the
// packed atlas layers show each frame's own pixels.
TEST_F(ShapeLoadingTest, DecodedPixelsMoveIntoTheCollectionUncopied)
{
    const Pixels plain = Pattern(6, 5), sheet = Pattern(4, 4, 90);
    const std::vector<StoredShape> stored = {{"plain.png", EncodedPng(Channels(plain, 1), 6, 5, 1), 1, 6, 5, 0},
                                             {"sheet.png", shape_package::Png(sheet, 4, 4), 4, 2, 2, 0}};
    gmr_effect_library *library = Load(shape_package::PackageBytes(stored), gmr_editor::LoadLibraryShapeCallback);
    ASSERT_NE(library, nullptr);
    ASSERT_EQ(Queue().size(), 2u);
    const uint8_t *decoded[2] = {Queue()[0].pixels.get(), Queue()[1].pixels.get()};
    ASSERT_TRUE(editor->AttachLibraryShapes(gmr_editor::shape_target_library, library));
    kiln_image_collection &collection = editor->preview_render_set.images.shape_collection;
    ASSERT_EQ(collection.count, 1u + 4u + 1u);
    EXPECT_EQ(collection.bitmaps[0].data, decoded[0]);
    EXPECT_EQ(collection.bitmaps[1].data, decoded[1]);
    EXPECT_EQ(collection.bitmaps[1].borrowed, 0u) << "the first frame owns the sheet";
    for (uint32_t frame = 1; frame < 4; ++frame) {
        const kiln_bitmap &bitmap = collection.bitmaps[1 + frame];
        EXPECT_EQ(bitmap.data, decoded[1] + (frame / 2) * 2 * 16 + (frame % 2) * 2 * 4) << frame;
        EXPECT_EQ(bitmap.stride, 16u);
        EXPECT_EQ(bitmap.borrowed, 1u);
    }
    ASSERT_TRUE(kiln_PackImageCollection(&collection, 64, 64));
    const Pixels widened = Widened(plain, 1);
    auto expect_region = [&](uint32_t index, const Pixels &source, uint32_t source_width, uint32_t x0, uint32_t y0) {
        const kiln_atlas_region &region = collection.regions[index];
        const kiln_atlas_layer &layer = collection.layers[region.layer];
        for (uint32_t y = 0; y < region.height; ++y)
            EXPECT_EQ(memcmp(collection.packed_pixels + layer.offset + (uint64_t)(region.top + y) * layer.stride +
                                 (uint64_t)region.left * 4,
                             source.data() + ((uint64_t)(y0 + y) * source_width + x0) * 4, region.width * 4),
                      0)
                << "region " << index << " row " << y;
    };
    expect_region(0, widened, 6, 0, 0);
    for (uint32_t frame = 0; frame < 4; ++frame) expect_region(1 + frame, sheet, 4, (frame % 2) * 2, (frame / 2) * 2);
    gmr_FreeLibrary(library);
}

//-----------------------------------------------------------------------------
// Shape records
//-----------------------------------------------------------------------------

TEST_F(ShapeLoadingTest, AnImageListedTwiceIsOneShapeThatTakesTheLaterRegionNameAndSize)
{
    kiln_atlas_region regions[3] = {};
    const uint8_t first_bytes[] = {1, 2, 3}, later_bytes[] = {9, 9};
    gmr_storage_map<Shape> list{};
    EXPECT_EQ(gmr_editor::AddSingleFrameShape(&list, &regions[0], "folder/first.png", first_bytes, 3, ImVec2(4, 5), 0, 42), 42u);
    // The same region again is not a second shape, whatever its hash.
    EXPECT_EQ(gmr_editor::AddSingleFrameShape(&list, &regions[0], "other.png", later_bytes, 2, ImVec2(1, 1), 0, 43), 0u);
    EXPECT_EQ(gmr_editor::AddSingleFrameShape(&list, &regions[1], "C:\\images\\later.png", later_bytes, 2, ImVec2(6, 7), 1, 42),
              42u);
    ASSERT_EQ(list.size(), 1u);
    Shape &shape = list.data[0];
    EXPECT_EQ(shape.image, &regions[1]);
    EXPECT_STREQ(shape.name.data, "later.png");
    EXPECT_STREQ(shape.id_name.data, "later.png");
    EXPECT_EQ(shape.width, 6.0f);
    EXPECT_EQ(shape.height, 7.0f);
    EXPECT_EQ(shape.import_filter, 1u);
    EXPECT_EQ(shape.frame_count, 1u);
    EXPECT_EQ(shape.animated_image, nullptr);
    ASSERT_EQ(shape.image_bytes.size, 3u) << "the bytes of the first add stay: the hash says they are the same";
    EXPECT_EQ(memcmp(shape.image_bytes.data, first_bytes, 3), 0);
    EXPECT_EQ((uintptr_t)shape.image_bytes.data % 16, 0u);

    // An animated add of the same hash makes the shape animated, without the region check.
    EXPECT_EQ(gmr_editor::AddAnimatedShape(&list, &regions[1], "sheet.png", later_bytes, 2, ImVec2(2, 2), 0, 4, 0.0f, 42), 42u);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list.data[0].animated_image, &regions[1]);
    EXPECT_EQ(list.data[0].frame_count, 4u);
    EXPECT_EQ(gmr_editor::AddAnimatedShape(&list, &regions[2], "new.png", later_bytes, 2, ImVec2(2, 2), 0, 2, 0.0f, 44), 44u);
    EXPECT_EQ(list.size(), 2u);
    gmr_editor::ClearShapeMap(&list);
    EXPECT_EQ(list.size(), 0u);
}

//-----------------------------------------------------------------------------
// Attaching a loaded library (no device: the collection, records, lists and GPU shape list)
//-----------------------------------------------------------------------------

// A PNG, a four-frame sheet, raw pixels, and raw bytes of the wrong size that no load keeps.
std::vector<StoredShape> MixedShapes()
{
    return {{"plain.png", shape_package::Png(Pattern(4, 4), 4, 4), 1, 4, 4, 0},
            {"sheet.png", shape_package::Png(Pattern(4, 4, 200), 4, 4), 4, 2, 2, 0},
            {"raw", Pattern(2, 2, 100), 1, 2, 2, 1},
            {"broken", Pixels(15, 7), 1, 2, 2, 0}};
}

TEST_F(ShapeLoadingTest, AnAttachedLibraryPointsItsRecordsAtItsRegionsInOrderAndGainsTheDefaultShape)
{
    const std::vector<StoredShape> stored = MixedShapes();
    gmr_effect_library *library = Load(shape_package::PackageBytes(stored), gmr_editor::LoadLibraryShapeCallback);
    ASSERT_NE(library, nullptr);
    ASSERT_EQ(library->shapes.size(), 3u) << "the broken image is dropped by the reader";
    ASSERT_TRUE(editor->AttachLibraryShapes(gmr_editor::shape_target_library, library));
    EXPECT_EQ(editor->decoded_shapes[gmr_editor::shape_target_library], nullptr) << "the queue is used up";

    const kiln_image_collection &collection = editor->preview_render_set.images.shape_collection;
    const uint64_t default_hash = gmr_editor::DefaultShapeHash();
    EXPECT_EQ(editor->default_shape_hash, default_hash);
    // Regions: plain at 0, the sheet's four frames at 1-4, raw at 5, the default shape at 6.
    ASSERT_EQ(collection.count, 7u);
    ASSERT_EQ(library->shapes.size(), 4u);
    const uint32_t first_region[] = {0, 1, 5, 6};
    const uint32_t first_gpu_shape[] = {0, 1, 5, 6};
    const uint64_t hashes[] = {shape_package::HashOf(stored[0]), shape_package::HashOf(stored[1]),
                               shape_package::HashOf(stored[2]), default_hash};
    for (uint32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const gmr_image_data &record = library->shapes.data[i];
        EXPECT_EQ(record.image_hash, hashes[i]);
        EXPECT_EQ(record.image, &collection.regions[first_region[i]]);
        EXPECT_EQ(record.first_gpu_shape, first_gpu_shape[i]);
        const Shape *shape = editor->shapes.get_index(hashes[i]) != gmr_INVALID ? editor->shapes.get(hashes[i]) : nullptr;
        ASSERT_NE(shape, nullptr);
        EXPECT_EQ(shape->image, record.image);
    }
    EXPECT_EQ(collection.regions[1].width, 2u) << "the sheet is cut into its frames";
    EXPECT_EQ(collection.regions[4].height, 2u);
    EXPECT_EQ(collection.regions[6].width, gmr_editor::kDefaultShapeSide);
    EXPECT_EQ(gmr_GetGPUShapeCount(gmr_GetLibraryGPUShapes(library)), 7u) << "one GPU entry per frame";
    EXPECT_EQ(library->gpu_shape_callback, &gmr_editor::FillGpuShapeEntry);

    // The Shapes keep the package's bytes and the record's frames and filter.
    const Shape &sheet = *editor->shapes.get(hashes[1]);
    EXPECT_EQ(sheet.frame_count, 4u);
    EXPECT_EQ(sheet.animated_image, sheet.image);
    EXPECT_EQ(sheet.width, 2.0f);
    ASSERT_EQ(sheet.image_bytes.size, stored[1].bytes.size());
    EXPECT_EQ(memcmp(sheet.image_bytes.data, stored[1].bytes.data(), stored[1].bytes.size()), 0);
    const Shape &raw = *editor->shapes.get(hashes[2]);
    EXPECT_EQ(raw.import_filter, 1u);
    EXPECT_STREQ(raw.name.data, "raw");
    // The raw image went through the alpha filter before it became a region.
    const Pixels filtered = AlphaMap(Pattern(2, 2, 100));
    EXPECT_TRUE(std::equal(filtered.begin(), filtered.end(), collection.bitmaps[5].data));

    // Every emitter draws its own record; the reader gave the broken image's emitter the
    // library's first shape in its place.
    for (uint32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        gmr_effect_descriptor *emitter = library->effects.data[i]->children.data[0];
        const uint64_t expected = i < 3 ? hashes[i] : hashes[0];
        EXPECT_EQ(gmr_GetEmitterProperties(emitter)->image_hash, expected);
        ASSERT_NE(emitter->shape, nullptr);
        EXPECT_EQ(emitter->shape->image_hash, expected);
    }
    gmr_FreeLibrary(library);
}

TEST_F(ShapeLoadingTest, EachTargetFillsItsOwnListCollectionAndDefaultHash)
{
    using gmr_editor::Editor;
    using gmr_editor::ParticleRenderer;
    struct Case {
        gmr_editor::ShapeTarget target;
        gmr_shape_loader loader;
        gmr_storage_map<Shape> Editor::*list; // null: no list keeps the shapes
        ParticleRenderer Editor::*set;
        uint64_t Editor::*default_hash;
    };
    const Case cases[] = {
        {gmr_editor::shape_target_library, gmr_editor::LoadLibraryShapeCallback, &Editor::shapes, &Editor::preview_render_set,
         &Editor::default_shape_hash},
        {gmr_editor::shape_target_preset, gmr_editor::LoadPresetShapeCallback, nullptr, &Editor::preset_render_set,
         &Editor::default_shape_hash},
        {gmr_editor::shape_target_import, gmr_editor::LoadImportShapeCallback, &Editor::import_shapes,
         &Editor::import_render_set, &Editor::import_default_shape_hash},
    };
    const std::vector<uint8_t> package = shape_package::PackageBytes({MixedShapes()[0]});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.target);
        // What the open library lists before must survive a preset load.
        uint8_t kept_bytes[1] = {5};
        kiln_atlas_region kept_region{};
        gmr_editor::AddSingleFrameShape(&editor->shapes, &kept_region, "kept.png", kept_bytes, 1, ImVec2(1, 1), 0, 1234);
        gmr_effect_library *library = Load(package, c.loader);
        ASSERT_NE(library, nullptr);
        ASSERT_TRUE(editor->AttachLibraryShapes(c.target, library));
        const kiln_image_collection &collection = ((*editor).*c.set).images.shape_collection;
        ASSERT_EQ(collection.count, 2u);
        EXPECT_EQ(library->shapes.data[0].image, &collection.regions[0]);
        EXPECT_EQ((*editor).*c.default_hash, gmr_editor::DefaultShapeHash());
        if (c.list) {
            const gmr_storage_map<Shape> &list = (*editor).*c.list;
            EXPECT_EQ(list.size(), 2u) << "the loaded shape and the default shape, nothing before them";
            EXPECT_EQ(list.data[0].image, &collection.regions[0]);
        } else {
            EXPECT_EQ(editor->shapes.size(), 1u);
            EXPECT_EQ(editor->shapes.data[0].hash, 1234u) << "a preset load leaves the open library's shapes alone";
        }
        for (int32_t target = 0; target < gmr_editor::shape_target_count; ++target)
            EXPECT_EQ(editor->decoded_shapes[target], nullptr);
        gmr_FreeLibrary(library);
        gmr_editor::ClearShapeMap(&editor->shapes);
    }
}

TEST_F(ShapeLoadingTest, ARejectedLoadLeavesNothingForTheNextAttach)
{
    const std::vector<StoredShape> stored = MixedShapes();
    gmr_effect_library *rejected = Load(shape_package::PackageBytes(stored), gmr_editor::LoadLibraryShapeCallback);
    ASSERT_NE(rejected, nullptr);
    ASSERT_NE(editor->decoded_shapes[gmr_editor::shape_target_library], nullptr);
    editor->DiscardDecodedShapes(gmr_editor::shape_target_library);
    gmr_FreeLibrary(rejected);
    EXPECT_EQ(editor->decoded_shapes[gmr_editor::shape_target_library], nullptr);

    // The next library attached holds only what it decoded itself: here the default shape.
    gmr_effect_library *library = gmr_CreateLibrary();
    ASSERT_NE(library, nullptr);
    ASSERT_TRUE(editor->AttachLibraryShapes(gmr_editor::shape_target_library, library));
    EXPECT_EQ(editor->shapes.size(), 1u);
    EXPECT_EQ(editor->preview_render_set.images.shape_collection.count, 1u);
    gmr_FreeLibrary(library);
}

TEST_F(ShapeLoadingTest, ANewLibraryHoldsTheDefaultShape)
{
    editor->NewLibrary();
    gmr_effect_library *library = editor->current_library;
    ASSERT_NE(library, nullptr);
    const uint64_t hash = gmr_editor::DefaultShapeHash();
    ASSERT_TRUE(gmr_HasShape(library, hash));
    const gmr_image_data *record = library->shapes.get(hash);
    EXPECT_STREQ(record->name.data, "default_shape");
    EXPECT_EQ(record->frame_count, 1.0f);
    EXPECT_EQ(record->width, 8.0f);
    EXPECT_EQ(record->image, &editor->preview_render_set.images.shape_collection.regions[0]);
    ASSERT_EQ(editor->shapes.size(), 1u);
    EXPECT_EQ(editor->shapes.data[0].hash, hash);
    EXPECT_EQ(editor->shapes.data[0].image_bytes.size, gmr_editor::kDefaultShapeBytes);
    EXPECT_EQ(editor->default_shape_hash, hash);
    // A second new library replaces the first's shapes rather than adding to them.
    editor->NewLibrary();
    EXPECT_EQ(editor->shapes.size(), 1u);
    EXPECT_EQ(editor->preview_render_set.images.shape_collection.count, 1u);
    gmr_FreeLibrary(editor->current_library);
    editor->current_library = nullptr;
}

//-----------------------------------------------------------------------------
// On the software driver
//-----------------------------------------------------------------------------

using gmr_editor::editor;

constexpr const char *kWindowTitle = "Glimmora Particle Editor Alpha 35";

class ShapeLibraryRunTest : public ::testing::Test, public kiln_test::DeviceFixture {
protected:
    gmr_editor::TestSeams saved = gmr_editor::test_seams;

    void SetUp() override { ASSERT_TRUE(Begin("gmr_shape_library")); }
    void TearDown() override
    {
        StopEditor();
        gmr_editor::test_seams = saved;
        End();
    }

    // Runs a library load job for `path` and steps frames until it has completed.
    void LoadLibrary(const std::string &path)
    {
        editor.file_job.path = path;
        editor.file_job.kind = gmr_editor::file_job_load_library;
        editor.file_job.message = "Loading library.";
        editor.file_job.state = gmr_editor::file_job_posted;
        for (int frame = 0; frame < 600 && editor.file_job.Pending(); ++frame) EditorFrames(1);
        ASSERT_FALSE(editor.file_job.Pending()) << "the load completes";
        ASSERT_NE(editor.current_library, nullptr);
        ASSERT_EQ(gmr_GetLibraryLoadError(editor.current_library), 0u);
        // A load selects nothing: the library's first effect is played as a click on it plays it.
        for (gmr_effect_descriptor *item : editor.current_library->effects)
            if (item && item->type == gmr_descriptor_effect) {
                editor.tree_selection = item;
                editor.SelectEffect(item);
                break;
            }
    }

    // Every record of the open library points at its region of the preview collection, and its GPU
    // shape entries carry those regions' places in the atlas.
    void ExpectGpuShapesMatchRegions()
    {
        gmr_effect_library *library = editor.current_library;
        const kiln_image_collection &collection = editor.preview_render_set.images.shape_collection;
        const gmr_gpu_image_data *entries = gmr_GetGPUShapesData(gmr_GetLibraryGPUShapes(library));
        ASSERT_NE(entries, nullptr);
        EXPECT_NE(editor.preview_render_set.shape_atlas_index, KILN_NO_INDEX);
        EXPECT_NE(editor.preview_render_set.color_ramp_index, KILN_NO_INDEX);
        for (const gmr_image_data &record : library->shapes.data) {
            SCOPED_TRACE(record.name.data);
            const auto *region = (const kiln_atlas_region *)record.image;
            ASSERT_GE(region, collection.regions);
            ASSERT_LT(region, collection.regions + collection.count);
            for (uint32_t frame = 0; frame < (uint32_t)record.frame_count; ++frame) {
                const gmr_gpu_image_data &entry = entries[record.first_gpu_shape + frame];
                EXPECT_EQ(memcmp(entry.host_data, &region[frame].u_min, 4 * sizeof(float)), 0);
                EXPECT_EQ(memcmp(&entry.host_data[4], region[frame].packed_uv, 8), 0);
                EXPECT_EQ(entry.host_word, region[frame].layer);
                EXPECT_EQ(region[frame].bindless_index, editor.preview_render_set.shape_atlas_index);
            }
        }
    }

    // The preview canvas's pixels (RGB) from a capture of the window; width and height out.
    std::vector<uint8_t> CaptureCanvas(int *width, int *height)
    {
        float canvas[4];
        if (!ItemRect("preview_canvas", canvas)) return {};
        const std::string xwd = folder_ + "/preview.xwd", raw = folder_ + "/preview.rgb";
        kiln_test::CaptureWindow(kWindowTitle, xwd);
        kiln_test::RunCommand("convert xwd:" + xwd + " " + folder_ + "/preview.png");
        char crop[96];
        snprintf(crop, sizeof(crop), "%dx%d+%d+%d", (int)(canvas[2] - canvas[0]), (int)(canvas[3] - canvas[1]),
                 (int)canvas[0], (int)canvas[1]);
        std::istringstream shown(
            kiln_test::RunCommand("convert xwd:" + xwd + " -crop " + crop + " +repage -format \"%w %h\" info:"));
        shown >> *width >> *height;
        kiln_test::RunCommand("convert xwd:" + xwd + " -crop " + crop + " +repage -depth 8 rgb:" + raw);
        const std::string bytes = kiln_test::ReadText(raw);
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    }
};

TEST_F(ShapeLibraryRunTest, TheExampleLibraryDrawsItsShapesFromTheAtlas)
{
    ASSERT_TRUE(StartEditor());
    ASSERT_TRUE(EditorFramesUntilFileJobsDone()); // the start-up load
    EditorFrames(3);
    ASSERT_NE(editor.current_library, nullptr);
    // The library's images in its order, then the editor's own default shape.
    const char *names[] = {"soft_particle.png", "spark.png", "ribbon_band.png", "default_shape"};
    ASSERT_EQ(editor.shapes.size(), std::size(names));
    for (uint32_t i = 0; i < std::size(names); ++i) {
        EXPECT_STREQ(editor.shapes.data[i].name.data, names[i]);
        EXPECT_EQ(editor.shapes.data[i].image, &editor.preview_render_set.images.shape_collection.regions[i]) << names[i];
    }
    ExpectGpuShapesMatchRegions();
}

// One shape of a loaded library fills only the left half of its square: drawn from its own atlas
// region the lit sprite is half as wide as tall (or half as tall, whichever way the atlas turns
// it); a sprite drawn without its shape, or from another shape's region, is a full square.
TEST_F(ShapeLibraryRunTest, ALoadedShapeIsDrawnWithItsOwnPixels)
{
    constexpr int kSide = 32;
    Pixels half(kSide * kSide * 4, 0);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide / 2; ++x) memset(&half[(y * kSide + x) * 4], 255, 4);
    const std::vector<StoredShape> stored = {
        {"full.png", shape_package::Png(Pixels(kSide * kSide * 4, 255), kSide, kSide), 1, kSide, kSide, 0},
        {"half.png", shape_package::Png(half, kSide, kSide), 1, kSide, kSide, 0}};
    // The first effect, the one the load selects, draws the second shape as one still sprite.
    auto still_sprite = [&](gmr_effect_library *, gmr_effect_descriptor *emitter, size_t shape) {
        gmr_GetEmitterProperties(emitter)->image_hash = shape_package::HashOf(stored[shape == 0 ? 1 : 0]);
        for (uint32_t type : {gmr_graph_base_velocity, gmr_graph_variation_velocity, gmr_graph_base_weight,
                              gmr_graph_base_roll_spin, gmr_graph_variation_roll_spin, gmr_graph_property_emission_range})
            scene::SetEmitterGraph(emitter, type, 0.0f);
        for (uint32_t type : {gmr_graph_overtime_width, gmr_graph_overtime_height, gmr_graph_overtime_intensity,
                              gmr_graph_overtime_curved_alpha, gmr_graph_overtime_velocity})
            scene::SetEmitterGraph(emitter, type, 1.0f);
        scene::SetEmitterGraph(emitter, gmr_graph_base_width, 2.0f);
        scene::SetEmitterGraph(emitter, gmr_graph_base_height, 2.0f);
        scene::SetEmitterGraph(emitter, gmr_graph_base_life, 100000.0f);
        gmr_GetEmitterMotionProperties(emitter)->drag_half_life = 0.0f;
        // Upright: the roll is the given offset of 0, not a random one.
        gmr_GetEmitterMotionProperties(emitter)->angle_setting = 0x4;
        emitter->angle_offset = 0.0f;
    };
    ASSERT_TRUE(StartEditor());
    ASSERT_TRUE(EditorFramesUntilFileJobsDone()); // the start-up load
    EditorFrames(3);
    const std::string path = folder_ + "/shapes.gmr";
    gmr_package *package = shape_package::BuildPackage(path.c_str(), stored, still_sprite);
    ASSERT_NE(package, nullptr);
    ASSERT_TRUE(gmr_SavePackage(package));
    gmr_FreePackage(package);
    LoadLibrary(path);
    ASSERT_EQ(editor.shapes.size(), 3u) << "two loaded shapes and the default shape";
    ExpectGpuShapesMatchRegions();

    editor.bloom_enabled = false; // a glow would blur the sprite's edges
    editor.preview_library = editor.current_library;
    // Straight at the effect, so the sprite faces the camera square on.
    const kiln_vec3 target{editor.effect_position.x, editor.effect_position.y, editor.effect_position.z};
    for (kiln_camera *camera : {&editor.preview_render_set.camera, &editor.preview_camera}) {
        camera->position = kiln_vec3{target.x, target.y, target.z + 12.0f};
        camera->front = kiln_vec3{0.0f, 0.0f, -1.0f};
    }
    EditorFrames(30);
    int width = 0, height = 0;
    const std::vector<uint8_t> rgb = CaptureCanvas(&width, &height);
    ASSERT_GT(width, 100);
    ASSERT_EQ(rgb.size(), (size_t)width * height * 3);
    // Lit: brighter than anything the background and the floor give.
    int left = width, right = -1, top = height, bottom = -1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint8_t *p = &rgb[((size_t)y * width + x) * 3];
            if (std::min({p[0], p[1], p[2]}) < 200) continue;
            left = std::min(left, x), right = std::max(right, x);
            top = std::min(top, y), bottom = std::max(bottom, y);
        }
    ASSERT_GE(right, left) << "the sprite shows";
    const float lit_width = (float)(right - left + 1), lit_height = (float)(bottom - top + 1);
    EXPECT_GT(std::max(lit_width, lit_height), 10.0f) << "large enough to measure";
    const float ratio = std::min(lit_width, lit_height) / std::max(lit_width, lit_height);
    EXPECT_GT(ratio, 0.35f) << lit_width << " x " << lit_height;
    EXPECT_LT(ratio, 0.65f) << lit_width << " x " << lit_height << ": the sprite is drawn without its shape's pixels";
}

} // namespace

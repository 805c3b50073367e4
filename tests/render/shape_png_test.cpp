// A shape's PNG, decoded as the editor decodes it, against stb_image's pixels: every colour type and
// bit depth PNG defines, interlaced or not, with and without a colour key, from stored, fixed-code
// and dynamic-code streams (codes of up to 15 bits among them), in one data chunk or in many,
// decodes to the same RGBA8; damaged streams and chunks, a single flipped bit among them, give no
// pixels.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <stb_image.h>
#include <stb_image_write.h>
#include <zlib.h>

#include "render/shape_library.h"
#include "tests/editor/hostile_files.h"
#include "tests/render/libpng_reference.h"

namespace {

using Bytes = std::vector<uint8_t>;

uint32_t ChannelsOf(uint8_t colour) { return colour == 2 ? 3 : colour == 4 ? 2 : colour == 6 ? 4 : 1; }

// The filtered rows' bytes of an image (of each non-empty pass, one after the other, when interlaced).
uint64_t FilteredBytes(uint32_t width, uint32_t height, uint32_t bits, bool interlaced)
{
    return interlaced ? hostile_files::InterlacedPngRowBytes(width, height, bits) : hostile_files::PngRowBytes(width, height, bits);
}

// Rows of random bytes, each behind one of the five filters: any such bytes are a valid image.
// `alphabet`, when given, is the only bytes the rows hold (filters 0 to 4 among them).
Bytes RandomRows(uint32_t width, uint32_t height, uint32_t bits, bool interlaced, uint32_t seed, const Bytes &alphabet = {})
{
    std::mt19937 random(seed);
    Bytes rows;
    auto add_pass = [&](uint32_t w, uint32_t h) {
        const uint64_t row = (uint64_t)(w * (uint64_t)bits + 7) / 8;
        for (uint32_t y = 0; y < h; ++y) {
            rows.push_back((uint8_t)(random() % 5));
            for (uint64_t i = 0; i < row; ++i) {
                // Runs of one byte now and then, so that a compressed stream copies as well.
                const uint8_t byte = alphabet.empty() ? (uint8_t)random() : alphabet[random() % alphabet.size()];
                rows.push_back(i > 0 && random() % 3 == 0 ? rows.back() : byte);
            }
        }
    };
    if (!interlaced) {
        add_pass(width, height);
        return rows;
    }
    for (int pass = 0; pass < 7; ++pass) {
        uint32_t w = 0, h = 0;
        hostile_files::PngPassSides(pass, width, height, &w, &h);
        if (w && h) add_pass(w, h);
    }
    return rows;
}

// The literal bytes of DynamicZlib: the five filter bytes and a few more.
const Bytes kDynamicAlphabet = {0, 1, 2, 3, 4, 0x80, 0xFF, 0x7F, 0x55, 0xAA, 0x10, 0xF0, 0x33, 0xCC};

// `data` (bytes of kDynamicAlphabet only) as one block of dynamic codes whose literal code has
// lengths 1 to 15: the alphabet's bytes take 1 to 14 bits, the block's end and a copy of three
// bytes 15 each; the one distance (1) takes a bit. Three bytes equal to the one before are a copy.
Bytes DynamicZlib(const Bytes &data)
{
    Bytes zlib = {0x78, 0xDA};
    uint32_t bits = 0, used = 0;
    auto put = [&](uint32_t value, uint32_t length) {
        for (uint32_t i = 0; i < length; ++i) {
            bits |= ((value >> i) & 1u) << used;
            if (++used == 8) {
                zlib.push_back((uint8_t)bits);
                bits = used = 0;
            }
        }
    };
    auto code = [&](uint32_t value, uint32_t length) {
        for (uint32_t i = length; i-- > 0;) put((value >> i) & 1u, 1);
    };
    uint8_t lengths[258] = {};
    for (size_t i = 0; i < kDynamicAlphabet.size(); ++i) lengths[kDynamicAlphabet[i]] = (uint8_t)(i + 1);
    lengths[256] = lengths[257] = 15;
    // Canonical codes of those lengths.
    uint32_t codes[258] = {}, next = 0;
    for (uint32_t length = 1; length <= 15; ++length) {
        for (uint32_t symbol = 0; symbol < 258; ++symbol)
            if (lengths[symbol] == length) codes[symbol] = next++;
        next <<= 1;
    }
    put(1, 1), put(2, 2);
    put(258 - 257, 5); // 258 literal and length codes
    put(0, 5);         // one distance code
    put(19 - 4, 4);    // all 19 code-length lengths
    static const uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    for (uint8_t symbol : kOrder) put(symbol < 16 ? 4 : 0, 3); // lengths 0 to 15 each a 4-bit code
    for (uint32_t symbol = 0; symbol < 258; ++symbol) code(lengths[symbol], 4);
    code(1, 4); // the distance code's length: 1
    for (size_t i = 0; i < data.size();) {
        if (i > 0 && i + 3 <= data.size() && data[i] == data[i - 1] && data[i + 1] == data[i - 1] && data[i + 2] == data[i - 1]) {
            code(codes[257], 15);
            code(0, 1);
            i += 3;
            continue;
        }
        code(codes[data[i]], lengths[data[i]]);
        ++i;
    }
    code(codes[256], 15);
    if (used) zlib.push_back((uint8_t)bits);
    hostile_files::PushBigEndian32(&zlib, hostile_files::Adler32(data));
    return zlib;
}

// An ancillary chunk a PNG carries beside its image: a profile, text, metadata.
struct Chunk {
    const char *type;
    Bytes data;
};

// A PNG of the given header, a palette of every colour its indices reach for a paletted one (and
// a tRNS of the alphas of all but its last entry, at most 100, when `key`), a colour key of grey 1 or RGB (1, 2, 3) when `key` for the others, and `zlib`
// split over `data_chunks` data chunks (the last takes what the others leave); `extra` chunks
// follow the header.
Bytes Png(uint32_t width, uint32_t height, uint8_t depth, uint8_t colour, bool interlaced, bool key, const Bytes &zlib,
          uint32_t data_chunks = 2, const std::vector<Chunk> &extra = {})
{
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    auto chunk = [&](const char *type, const Bytes &data) {
        hostile_files::PushBigEndian32(&png, (uint32_t)data.size());
        png.insert(png.end(), type, type + 4);
        png.insert(png.end(), data.begin(), data.end());
        // zlib's CRC: images of tens of megabytes are made here too.
        const uLong crc = crc32(0, png.data() + png.size() - data.size() - 4, (uInt)data.size() + 4);
        hostile_files::PushBigEndian32(&png, (uint32_t)crc);
    };
    Bytes header;
    hostile_files::PushBigEndian32(&header, width);
    hostile_files::PushBigEndian32(&header, height);
    header.insert(header.end(), {depth, colour, 0, 0, (uint8_t)(interlaced ? 1 : 0)});
    chunk("IHDR", header);
    chunk("tEXt", {'a', 0, 'b'}); // an ancillary chunk is passed over
    for (const Chunk &c : extra) chunk(c.type, c.data);
    if (colour == 3) { // as many entries as the depth's indices reach
        Bytes palette, alphas;
        for (uint32_t i = 0; i < (depth < 8 ? 1u << depth : 256u); ++i) {
            palette.insert(palette.end(), {(uint8_t)(i * 7), (uint8_t)(255 - i), (uint8_t)(i * 31 + 5)});
            alphas.push_back((uint8_t)(i * 13));
        }
        chunk("PLTE", palette);
        if (key) chunk("tRNS", Bytes(alphas.begin(), alphas.begin() + (long)std::min<size_t>(alphas.size() - 1, 100)));
    } else if (key && colour == 0) {
        chunk("tRNS", {0, 1});
    } else if (key && colour == 2) {
        chunk("tRNS", depth == 16 ? Bytes{1, 2, 3, 4, 5, 6} : Bytes{0, 1, 0, 2, 0, 3});
    }
    const size_t piece = zlib.size() / data_chunks;
    for (uint32_t i = 0; i < data_chunks; ++i) {
        const size_t begin = i * piece, end = i + 1 == data_chunks ? zlib.size() : begin + piece;
        chunk("IDAT", Bytes(zlib.begin() + (long)begin, zlib.begin() + (long)end));
    }
    chunk("IEND", {});
    return png;
}

// stb_image's RGBA8 of a PNG, or nothing.
Bytes StbPixels(const Bytes &png)
{
    int w = 0, h = 0, channels = 0;
    stbi_uc *pixels = stbi_load_from_memory(png.data(), (int)png.size(), &w, &h, &channels, 4);
    if (!pixels) return {};
    Bytes copy(pixels, pixels + (size_t)w * h * 4);
    stbi_image_free(pixels);
    return copy;
}

// The editor's RGBA8 of a shape's PNG, or nothing.
Bytes OurPixels(const Bytes &png, uint32_t width, uint32_t height)
{
    const gmr_editor::DecodedPixels pixels = gmr_editor::DecodeShapePixels(png.data(), png.size(), width, height);
    if (!pixels) return {};
    return Bytes(pixels.get(), pixels.get() + (size_t)width * height * 4);
}

struct Format {
    uint8_t colour, depth;
};

TEST(ShapePng, EveryFormatDecodesAsStbImageDecodesIt)
{
    const Format formats[] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16}, {3, 1}, {3, 2},
                              {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};
    // Sides that leave partial bytes, empty interlace passes and a single pixel.
    const uint32_t sides[][2] = {{1, 1}, {3, 2}, {13, 7}, {37, 21}, {83, 45}};
    enum Stream { stored, dynamic };
    uint32_t seed = 1;
    for (const Format &format : formats)
        for (const auto &side : sides)
            for (bool interlaced : {false, true})
                for (bool key : {false, true})
                    for (Stream stream : {stored, dynamic})
                        for (uint32_t data_chunks : {1u, 9u}) {
                            if (key && (format.colour == 4 || format.colour == 6)) continue; // their alpha is their own
                            const uint32_t bits = format.depth * ChannelsOf(format.colour);
                            const Bytes rows = RandomRows(side[0], side[1], bits, interlaced, seed++,
                                                          stream == dynamic ? kDynamicAlphabet : Bytes{});
                            ASSERT_EQ(rows.size(), FilteredBytes(side[0], side[1], bits, interlaced));
                            const Bytes zlib = stream == stored ? hostile_files::StoredZlib(rows) : DynamicZlib(rows);
                            const Bytes png = Png(side[0], side[1], format.depth, format.colour, interlaced, key, zlib, data_chunks);
                            SCOPED_TRACE(testing::Message()
                                         << "colour " << (int)format.colour << ", depth " << (int)format.depth << ", " << side[0]
                                         << " x " << side[1] << (interlaced ? ", interlaced" : "") << (key ? ", keyed" : "")
                                         << (stream == stored ? ", stored" : ", dynamic") << ", " << data_chunks << " data chunks");
                            const Bytes expected = StbPixels(png);
                            ASSERT_FALSE(expected.empty()) << stbi_failure_reason();
                            EXPECT_EQ(OurPixels(png, side[0], side[1]), expected);
                        }
}

// What an encoder writes: fixed codes, copies from many distances and the filters it picks.
TEST(ShapePng, WhatStbImageWriteWritesDecodesAsStbImageDecodesIt)
{
    std::mt19937 random(7);
    for (int channels = 1; channels <= 4; ++channels) {
        const int width = 301, height = 67;
        Bytes image((size_t)width * height * channels);
        for (size_t i = 0; i < image.size(); ++i) // gradients with noise, so rows repeat in part
            image[i] = (uint8_t)((i / channels) % width + (i / channels) / width * 3 + random() % 4);
        Bytes png;
        stbi_write_png_to_func([](void *context, void *data, int size) {
            auto *out = (Bytes *)context;
            out->insert(out->end(), (uint8_t *)data, (uint8_t *)data + size);
        }, &png, width, height, channels, image.data(), width * channels);
        SCOPED_TRACE(testing::Message() << channels << " channels");
        const Bytes expected = StbPixels(png);
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(OurPixels(png, width, height), expected);
    }
}

// Images large enough for long copies and many rows, interlaced or not, in one data chunk and in
// many, come out whole.
TEST(ShapePng, LargeImagesComeOutWhole)
{
    for (const Format format : {Format{6, 16}, Format{0, 8}, Format{6, 8}, Format{3, 4}})
        for (bool interlaced : {false, true}) {
            const uint32_t width = 640, height = 480, bits = format.depth * ChannelsOf(format.colour);
            const Bytes zlib = hostile_files::ZerosZlib(FilteredBytes(width, height, bits, interlaced));
            const Bytes png = Png(width, height, format.depth, format.colour, interlaced, false, zlib, interlaced ? 1 : 5);
            SCOPED_TRACE(testing::Message() << "colour " << (int)format.colour << ", depth " << (int)format.depth
                                            << (interlaced ? ", interlaced" : ""));
            const Bytes pixels = OurPixels(png, width, height);
            ASSERT_EQ(pixels.size(), (size_t)width * height * 4);
            EXPECT_EQ(pixels, StbPixels(png));
        }
}

// A stream of many empty blocks before the rows' one decodes as any other.
TEST(ShapePng, EmptyBlocksBeforeTheRowsAreReadThrough)
{
    const Bytes rows = {1, 10, 20, 30, 255, 7, 7, 200, 9}; // Sub: the second pixel adds the first
    const Bytes png = Png(2, 1, 8, 6, false, false, hostile_files::EmptyBlocksZlib(rows, 50000), 3);
    const Bytes expected = StbPixels(png);
    ASSERT_EQ(expected, (Bytes{10, 20, 30, 255, 17, 27, 230, 8}));
    EXPECT_EQ(OurPixels(png, 2, 1), expected);
}

// `png` with every chunk's CRC made anew: a change the CRCs would show becomes one only the
// decoder's other checks can find.
Bytes WithCrcsRedone(Bytes png)
{
    for (size_t at = 8; at + 12 <= png.size();) {
        const uint32_t length = (uint32_t)png[at] << 24 | (uint32_t)png[at + 1] << 16 | (uint32_t)png[at + 2] << 8 | png[at + 3];
        const char *type = (const char *)png.data() + at + 4;
        const Bytes data(png.begin() + (long)at + 8, png.begin() + (long)(at + 8 + length));
        const uint32_t crc = hostile_files::ChunkCrc(type, data);
        for (int i = 0; i < 4; ++i) png[at + 8 + length + i] = (uint8_t)(crc >> (24 - 8 * i));
        at += 12 + length;
    }
    return png;
}

// Where the first data chunk's data begins in a PNG made by Png.
size_t FirstDataAt(const Bytes &png)
{
    for (size_t at = 8; at + 12 <= png.size();) {
        const uint32_t length = (uint32_t)png[at] << 24 | (uint32_t)png[at + 1] << 16 | (uint32_t)png[at + 2] << 8 | png[at + 3];
        if (memcmp(png.data() + at + 4, "IDAT", 4) == 0) return at + 8;
        at += 12 + length;
    }
    return 0;
}

TEST(ShapePng, DamagedImagesGiveNoPixels)
{
    const uint32_t width = 13, height = 7, bits = 24;
    const Bytes rows = RandomRows(width, height, bits, false, 99);
    const Bytes good_zlib = hostile_files::StoredZlib(rows);
    auto with_rows = [&](Bytes changed) { return Png(width, height, 8, 2, false, false, hostile_files::StoredZlib(changed)); };
    Bytes short_rows(rows.begin(), rows.end() - 1), long_rows = rows, bad_filter = rows;
    long_rows.push_back(0);
    bad_filter[1 + (width * 3)] = 5;
    Bytes cut_stream(good_zlib.begin(), good_zlib.end() - 30);
    Bytes bad_header = good_zlib;
    bad_header[1] ^= 1; // the header's check fails
    Bytes far_copy = {0x78, 0x01};
    // A fixed-code block whose first symbol copies from a distance before the stream's start.
    far_copy.insert(far_copy.end(), {0x03, 0x02, 0x00});
    const Bytes good = Png(width, height, 8, 2, false, false, good_zlib, 1);
    Bytes no_end(good.begin(), good.end() - 12);
    Bytes unknown_critical = good;
    std::memcpy(unknown_critical.data() + 8 + 25 + 4, "XXXX", 4); // the ancillary chunk made critical
    unknown_critical = WithCrcsRedone(unknown_critical);
    const size_t colour_at = 8 + 8 + 9; // the header's colour type
    Bytes palette_without_plte = Png(width, height, 8, 0, false, false, hostile_files::StoredZlib(RandomRows(width, height, 8, false, 5)));
    palette_without_plte[colour_at] = 3;
    palette_without_plte = WithCrcsRedone(palette_without_plte);
    const Bytes alpha_zlib = hostile_files::StoredZlib(RandomRows(width, height, 32, false, 6));
    Bytes keyed_alpha = Png(width, height, 8, 2, false, true, alpha_zlib), unkeyed_alpha = Png(width, height, 8, 2, false, false, alpha_zlib);
    keyed_alpha[colour_at] = unkeyed_alpha[colour_at] = 6;
    keyed_alpha = WithCrcsRedone(keyed_alpha);
    unkeyed_alpha = WithCrcsRedone(unkeyed_alpha);
    // One bit of a pixel flipped in the stored rows: every code still decodes, to another image.
    const size_t pixel_bit_at = FirstDataAt(good) + 2 + 5 + 1 + 3 * width / 2;
    Bytes flipped = good;
    flipped[pixel_bit_at] ^= 0x10;
    const Bytes flipped_recrc = WithCrcsRedone(flipped); // the chunk's CRC agrees; the Adler-32 does not
    Bytes flipped_adler = good;
    flipped_adler[good.size() - 12 - 4 - 2] ^= 1; // in the Adler-32, its chunk's CRC made anew
    flipped_adler = WithCrcsRedone(flipped_adler);
    Bytes flipped_text = good;
    flipped_text[8 + 25 + 8] ^= 0x02; // in the ancillary chunk's data
    const Bytes keyed = Png(width, height, 8, 2, false, true, good_zlib);
    Bytes flipped_key = keyed;
    flipped_key[8 + 25 + 15 + 8 + 1] ^= 1; // the colour key's red: the CRC says so, or pixels would lose their alpha
    ASSERT_EQ(memcmp(flipped_key.data() + 8 + 25 + 15 + 4, "tRNS", 4), 0);

    const struct {
        const char *what;
        Bytes png;
        uint32_t width, height;
        bool decodes;
        const Bytes *same_as = nullptr; // stb_image's pixels of this image are the ones expected, when given
    } cases[] = {
        {"the image as it is", good, width, height, true},
        {"the image keyed as it is", keyed, width, height, true},
        {"one byte of rows short", with_rows(short_rows), width, height, false},
        // Bytes past the image's rows are left unread, as other decoders leave them.
        {"one byte of rows too many", with_rows(long_rows), width, height, true},
        {"a filter past Paeth", with_rows(bad_filter), width, height, false},
        {"a stream cut short", Png(width, height, 8, 2, false, false, cut_stream), width, height, false},
        {"a zlib header that fails its check", Png(width, height, 8, 2, false, false, bad_header), width, height, false},
        {"a copy from before the start", Png(width, height, 8, 2, false, false, far_copy), width, height, false},
        {"no end chunk", no_end, width, height, false},
        {"an unknown critical chunk", unknown_critical, width, height, false},
        {"a paletted image without its palette", palette_without_plte, width, height, false},
        {"other sides than the caller checked", good, width + 1, height, false},
        // A colour key where the image has alpha of its own is passed over (stb_image refuses it).
        {"a colour key on an image with alpha", keyed_alpha, width, height, true, &unkeyed_alpha},
        {"one data bit flipped", flipped, width, height, false},
        {"one data bit flipped, its chunk's CRC made anew", flipped_recrc, width, height, false},
        {"one bit of the Adler-32 flipped", flipped_adler, width, height, false},
        // An ancillary chunk whose CRC fails is dropped, as libpng drops it.
        {"one bit of an ancillary chunk flipped", flipped_text, width, height, true, &good},
        {"one bit of the colour key flipped", flipped_key, width, height, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes pixels = OurPixels(c.png, c.width, c.height);
        EXPECT_EQ(!pixels.empty(), c.decodes);
        if (c.decodes) {
            EXPECT_EQ(pixels, StbPixels(c.same_as ? *c.same_as : c.png));
        }
    }
    // stb_image reads the flipped images, to pixels other than the image's own.
    EXPECT_NE(StbPixels(flipped_recrc), StbPixels(good));
    EXPECT_FALSE(StbPixels(flipped_recrc).empty());
}

// `data` as a zlib stream at `level` (0 stores it).
Bytes Zlib(const Bytes &data, int level = 9)
{
    uLongf size = compressBound((uLong)data.size());
    Bytes zlib(size);
    EXPECT_EQ(compress2(zlib.data(), &size, data.data(), (uLong)data.size(), level), Z_OK);
    zlib.resize(size);
    return zlib;
}

// The chunks paint programs and calibrated displays embed: a colour profile, compressed text and
// international text (compressed), each of `bytes` once inflated; `noise` keeps them that large
// in the file too.
std::vector<Chunk> Metadata(const char *type, size_t bytes, bool noise)
{
    const Bytes inflated = noise ? hostile_files::Noise(bytes, (uint32_t)bytes) : Bytes(bytes, 'x');
    Bytes data;
    const std::string name = strcmp(type, "iCCP") == 0 ? "Display" : strcmp(type, "iTXt") == 0 ? "XML:com.adobe.xmp" : "Comment";
    data.insert(data.end(), name.begin(), name.end());
    data.push_back(0);
    if (strcmp(type, "iTXt") == 0) data.insert(data.end(), {1, 0, 0, 0}); // compressed; no language or translated key
    else data.push_back(0);                                                 // deflate
    const Bytes zlib = Zlib(inflated);
    data.insert(data.end(), zlib.begin(), zlib.end());
    return {{type, data}};
}

// Every PNG form, each with a 60 KB colour profile or text beside it, decodes to libpng's pixels.
TEST(ShapePng, EveryFormatWithItsMetadataDecodesAsLibpngDecodesIt)
{
    const Format formats[] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16}, {3, 1}, {3, 2},
                              {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};
    const char *metadata[] = {"iCCP", "zTXt", "iTXt"};
    const uint32_t sides[][2] = {{1, 1}, {13, 7}, {83, 45}, {301, 67}};
    uint32_t seed = 1000;
    for (const Format &format : formats)
        for (const auto &side : sides)
            for (bool interlaced : {false, true})
                for (bool key : {false, true}) {
                    if (key && (format.colour == 4 || format.colour == 6)) continue;
                    const uint32_t bits = format.depth * ChannelsOf(format.colour);
                    const Bytes rows = RandomRows(side[0], side[1], bits, interlaced, seed);
                    const char *type = metadata[seed++ % 3];
                    const Bytes png = Png(side[0], side[1], format.depth, format.colour, interlaced, key, Zlib(rows), 2,
                                          Metadata(type, 60000, false));
                    SCOPED_TRACE(testing::Message() << "colour " << (int)format.colour << ", depth " << (int)format.depth << ", "
                                                    << side[0] << " x " << side[1] << (interlaced ? ", interlaced" : "")
                                                    << (key ? ", keyed" : "") << ", " << type << ", " << png.size() << " bytes");
                    const Bytes expected = libpng_reference::Pixels(png);
                    ASSERT_EQ(expected.size(), (size_t)side[0] * side[1] * 4);
                    EXPECT_EQ(OurPixels(png, side[0], side[1]), expected);
                }
}

// Images every other reader opens: files past 16 MiB, profiles and text larger than the file
// holding them, a text chunk whose CRC fails (dropped) and a text bomb of 900 MiB (never
// inflated); a CRC-damaged data chunk is still refused, before its half a gigabyte is decoded.
TEST(ShapePng, WhatOtherReadersOpenOpens)
{
    // Sprites of 20 x 20 (1.7 KB with their rows stored), and as large as `bytes` with a private
    // chunk of noise beside the rows.
    const uint32_t small = 20;
    const Bytes small_rows = Zlib(RandomRows(small, small, 32, false, 5), 0);
    auto sprite = [&](std::vector<Chunk> extra, size_t bytes = 0) {
        const size_t unpadded = Png(small, small, 8, 6, false, false, small_rows, 1, extra).size();
        if (unpadded + 12 < bytes) extra.push_back({"prVt", hostile_files::Noise(bytes - unpadded - 12, 3)});
        return Png(small, small, 8, 6, false, false, small_rows, 1, extra);
    };
    Bytes bad_text = sprite({{"tEXt", {'T', 'i', 't', 'l', 'e', 0, 's', 'u', 'n'}}});
    bad_text[8 + 25 + 15 + 8 + 7] ^= 0x04; // in the second text chunk's data; its CRC fails
    ASSERT_EQ(memcmp(bad_text.data() + 8 + 25 + 15 + 4, "tEXt", 4), 0);
    Bytes bomb = {'B', 'o', 'm', 'b', 0, 0}; // 900 MiB of zeros in under a megabyte
    const Bytes zeros = hostile_files::ZerosZlib(900ull << 20);
    bomb.insert(bomb.end(), zeros.begin(), zeros.end());

    const uint32_t large = 2100, deep = 1500;
    const Bytes large_png = Png(large, large, 8, 6, false, false, Zlib(hostile_files::NoiseRows(large, large, 32, false, 7), 0), 3);
    const Bytes deep_png = Png(deep, deep, 16, 6, true, false, Zlib(hostile_files::NoiseRows(deep, deep, 64, true, 8), 0), 4);
    Bytes damaged = hostile_files::BlackOneBitPng(11585, 11585);
    damaged[FirstDataAt(damaged) + 100] ^= 0x08; // the data chunk's CRC no longer holds

    const struct {
        const char *what;
        Bytes png;
        uint32_t side;
        bool decodes;
    } cases[] = {
        {"an RGBA8 image of 17.6 MB", large_png, large, true},
        {"an interlaced 16-bit RGBA image of 18 MB", deep_png, deep, true},
        {"a 9 KB profile in a 1.7 KB sprite", sprite(Metadata("iCCP", 9000, false)), small, true},
        {"9 KB of compressed text in a 16 KB sprite", sprite(Metadata("zTXt", 9000, true), 16000), small, true},
        {"9 KB of international text in a 16 KB sprite", sprite(Metadata("iTXt", 9000, true), 16000), small, true},
        {"a 9 KB profile in a 16 KB sprite", sprite(Metadata("iCCP", 9000, true), 16000), small, true},
        {"a 60 KB profile in a 1.7 KB sprite", sprite(Metadata("iCCP", 60000, false)), small, true},
        {"a 60 KB profile in a 17 KB sprite", sprite(Metadata("iCCP", 60000, false), 17000), small, true},
        {"60 KB of international text in a 17 KB sprite", sprite(Metadata("iTXt", 60000, false), 17000), small, true},
        {"a text chunk whose CRC fails", bad_text, small, true},
        {"a compressed text of 900 MiB", sprite({{"zTXt", bomb}}), small, true},
        {"a one-bit 11585 x 11585 image whose data chunk's CRC fails", damaged, 11585, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.what << ", " << c.png.size() << " bytes");
        const Bytes pixels = OurPixels(c.png, c.side, c.side);
        EXPECT_EQ(!pixels.empty(), c.decodes);
        if (c.decodes) {
            const Bytes expected = libpng_reference::Pixels(c.png);
            ASSERT_EQ(expected.size(), (size_t)c.side * c.side * 4);
            EXPECT_TRUE(pixels == expected);
        }
    }
}

} // namespace

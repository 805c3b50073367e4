// Inputs of a few bytes that claim gigabytes or minutes, as a library from someone else may hold
// them: image headers without their pixels, one shape named on many lines, author notes of "]("
// over and over, a window layout of many thousand sections or tables, thousands of package entries
// over the same bytes. Shared by the tests that check each is refused, read once or cut, and by the
// benchmarks that bound its time and memory.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/glimmora/text_composer.h"

namespace hostile_files {

// The side the software driver gives as its largest image's.
inline constexpr uint16_t kDeviceSide = 16384;

// A 32-bit TGA header (type 2 uncompressed, 10 run-length) claiming width x height pixels, and
// nothing after it: 18 bytes.
inline std::vector<uint8_t> TgaHeader(uint16_t width, uint16_t height, uint8_t type = 2)
{
    return {0, 0, type, 0, 0, 0, 0, 0, 0, 0, 0, 0,
            (uint8_t)(width & 0xFF), (uint8_t)(width >> 8), (uint8_t)(height & 0xFF), (uint8_t)(height >> 8), 32, 8};
}

// A JPEG's start and frame header (one 8-bit component) claiming width x height: 15 bytes.
inline std::vector<uint8_t> JpegHeader(uint16_t width, uint16_t height)
{
    return {0xFF, 0xD8, 0xFF, 0xC0, 0, 11, 8, (uint8_t)(height >> 8), (uint8_t)(height & 0xFF),
            (uint8_t)(width >> 8), (uint8_t)(width & 0xFF), 1, 1, 0x11, 0};
}

// Levels of flat 8 x 8 luma blocks that differ from their neighbours' (16 to 232), as the DC
// coefficients ProgressiveJpeg takes; the chroma stays neutral, so every pixel is grey at its
// block's level.
inline int LumaSteps(int c, uint32_t x, uint32_t y) { return c == 0 ? ((int)((x * 5 + y * 3) % 28) * 8 + 16 - 128) * 8 : 0; }

// A progressive JPEG of width x height whose components have the sampling factors of `sampling`
// (high nibble across), made of one DC scan of them all, so that every 8 x 8 block is flat: the
// block (x, y) of component c, counted in its own blocks, has the DC coefficient dc(c, x, y),
// eight times its level less 128 (levels quantized by 1). The DC codes are four bits each, or
// with no `dc` one bit each (every block mid-grey) and the scan is `scan_bytes` zero bytes,
// whatever the blocks need: a file of the size that is asked, claiming as many blocks as it likes.
inline std::vector<uint8_t> ProgressiveJpeg(uint16_t width, uint16_t height, const std::vector<uint8_t> &sampling,
                                            int (*dc)(int c, uint32_t x, uint32_t y), size_t scan_bytes = 0)
{
    std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xDB, 0, 67, 0};
    jpeg.insert(jpeg.end(), 64, 1);
    const size_t components = sampling.size();
    jpeg.insert(jpeg.end(), {0xFF, 0xC2, 0, (uint8_t)(8 + 3 * components), 8, (uint8_t)(height >> 8),
                             (uint8_t)(height & 0xFF), (uint8_t)(width >> 8), (uint8_t)(width & 0xFF),
                             (uint8_t)components});
    for (size_t c = 0; c < components; ++c) jpeg.insert(jpeg.end(), {(uint8_t)(c + 1), sampling[c], 0});
    // The DC table: the twelve sizes of a difference at four bits each, or "no change" at one.
    const uint8_t codes = dc ? 12 : 1, code_bits = dc ? 4 : 1;
    jpeg.insert(jpeg.end(), {0xFF, 0xC4, 0, (uint8_t)(19 + codes), 0x00});
    for (uint8_t length = 1; length <= 16; ++length) jpeg.push_back(length == code_bits ? codes : 0);
    for (uint8_t size = 0; size < codes; ++size) jpeg.push_back(size);
    jpeg.insert(jpeg.end(), {0xFF, 0xDA, 0, (uint8_t)(6 + 2 * components), (uint8_t)components});
    for (size_t c = 0; c < components; ++c) jpeg.insert(jpeg.end(), {(uint8_t)(c + 1), 0x00});
    jpeg.insert(jpeg.end(), {0, 0, 0}); // the DC band, first pass, no point dropped
    if (!dc) {
        jpeg.insert(jpeg.end(), scan_bytes, 0);
    } else {
        uint32_t most_h = 1, most_v = 1;
        for (uint8_t s : sampling) {
            most_h = std::max<uint32_t>(most_h, s >> 4);
            most_v = std::max<uint32_t>(most_v, s & 15);
        }
        uint32_t bits = 0, held = 0;
        auto put = [&](uint32_t value, uint32_t count) {
            for (uint32_t i = count; i-- > 0;) {
                bits = bits << 1 | (value >> i & 1);
                if (++held < 8) continue;
                jpeg.push_back((uint8_t)bits);
                if ((uint8_t)bits == 0xFF) jpeg.push_back(0); // a coded 0xFF is no marker
                bits = held = 0;
            }
        };
        // One scan of several components takes their blocks MCU by MCU; one of a single component
        // takes its own blocks row by row.
        const uint32_t mcu_columns = (width + 8 * most_h - 1) / (8 * most_h);
        const uint32_t mcu_rows = (height + 8 * most_v - 1) / (8 * most_v);
        std::vector<int> predicted(components, 0);
        auto block = [&](size_t c, uint32_t x, uint32_t y) {
            const int value = dc((int)c, x, y), difference = value - predicted[c];
            predicted[c] = value;
            uint32_t size = 0;
            while ((std::abs(difference) >> size) != 0) ++size;
            put(size, 4);
            put((uint32_t)(difference < 0 ? difference + (1 << size) - 1 : difference), size);
        };
        if (components == 1) {
            for (uint32_t y = 0; y < (height + 7u) / 8; ++y)
                for (uint32_t x = 0; x < (width + 7u) / 8; ++x) block(0, x, y);
        } else {
            for (uint32_t my = 0; my < mcu_rows; ++my)
                for (uint32_t mx = 0; mx < mcu_columns; ++mx)
                    for (size_t c = 0; c < components; ++c)
                        for (uint32_t v = 0; v < (sampling[c] & 15u); ++v)
                            for (uint32_t h = 0; h < (sampling[c] >> 4u); ++h)
                                block(c, mx * (sampling[c] >> 4) + h, my * (sampling[c] & 15) + v);
        }
        if (held) put(0x7F, 8 - held); // the last byte filled with ones
    }
    jpeg.insert(jpeg.end(), {0xFF, 0xD9});
    return jpeg;
}

// The CRC-32 of a PNG chunk's type and data, as its chunk ends with it.
inline uint32_t ChunkCrc(const char *type, const std::vector<uint8_t> &data)
{
    uint32_t crc = 0xFFFFFFFFu;
    auto add = [&](uint8_t byte) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) crc = crc >> 1 ^ (0xEDB88320u & (0u - (crc & 1u)));
    };
    for (int i = 0; i < 4; ++i) add((uint8_t)type[i]);
    for (uint8_t byte : data) add(byte);
    return ~crc;
}

// An 8-bit grey PNG whose header claims width x height, with a data chunk of `data_bytes` bytes
// that are no compressed stream (the decoder gives up at its first byte), then the end chunk.
inline std::vector<uint8_t> PngClaim(uint32_t width, uint32_t height, uint32_t data_bytes)
{
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    auto be32 = [&](uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8) png.push_back((uint8_t)(value >> shift));
    };
    auto chunk = [&](const char *type, const std::vector<uint8_t> &data) {
        be32((uint32_t)data.size());
        png.insert(png.end(), type, type + 4);
        png.insert(png.end(), data.begin(), data.end());
        be32(ChunkCrc(type, data));
    };
    std::vector<uint8_t> header;
    for (uint32_t value : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8) header.push_back((uint8_t)(value >> shift));
    header.insert(header.end(), {8, 0, 0, 0, 0}); // depth 8, grey, deflate, no filter, no interlace
    chunk("IHDR", header);
    chunk("IDAT", std::vector<uint8_t>(data_bytes, 0xFF));
    chunk("IEND", {});
    return png;
}

// Big-endian 32-bit words, as PNG writes them.
inline void PushBigEndian32(std::vector<uint8_t> *bytes, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8) bytes->push_back((uint8_t)(value >> shift));
}

// A PNG of width x height whose header says `depth` bits a sample, colour type `colour` and
// `interlace`, and whose one data chunk holds `zlib`.
inline std::vector<uint8_t> PngOf(uint32_t width, uint32_t height, uint8_t depth, uint8_t colour,
                                  const std::vector<uint8_t> &zlib, uint8_t interlace = 0)
{
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    auto chunk = [&](const char *type, const std::vector<uint8_t> &data) {
        PushBigEndian32(&png, (uint32_t)data.size());
        png.insert(png.end(), type, type + 4);
        png.insert(png.end(), data.begin(), data.end());
        PushBigEndian32(&png, ChunkCrc(type, data));
    };
    std::vector<uint8_t> header;
    PushBigEndian32(&header, width);
    PushBigEndian32(&header, height);
    header.insert(header.end(), {depth, colour, 0, 0, interlace});
    chunk("IHDR", header);
    if (colour == 3) chunk("PLTE", {0, 0, 0, 255, 255, 255});
    chunk("IDAT", zlib);
    chunk("IEND", {});
    return png;
}

// Adler-32 of `bytes`, the zlib stream's check.
inline uint32_t Adler32(const std::vector<uint8_t> &bytes)
{
    uint32_t a = 1, b = 0;
    for (uint8_t byte : bytes) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    return b << 16 | a;
}

// `data` as a zlib stream of stored (uncompressed) blocks.
inline std::vector<uint8_t> StoredZlib(const std::vector<uint8_t> &data)
{
    std::vector<uint8_t> zlib = {0x78, 0x01};
    size_t at = 0;
    do {
        const size_t length = std::min<size_t>(data.size() - at, 65535);
        zlib.push_back(at + length == data.size() ? 1 : 0);
        const uint16_t values[2] = {(uint16_t)length, (uint16_t)~length};
        for (uint16_t value : values) zlib.insert(zlib.end(), {(uint8_t)(value & 0xFF), (uint8_t)(value >> 8)});
        zlib.insert(zlib.end(), data.begin() + (long)at, data.begin() + (long)(at + length));
        at += length;
    } while (at < data.size());
    PushBigEndian32(&zlib, Adler32(data));
    return zlib;
}

// `count` zero bytes as a zlib stream at deflate's densest: one block of dynamic codes giving a
// zero literal (2 bits), the block's end (2 bits), and a copy of 258 bytes (1 bit) from a
// distance of 1 (1 bit), so two bits stand for 258 bytes, as a good encoder packs empty rows.
inline std::vector<uint8_t> ZerosZlib(uint64_t count)
{
    std::vector<uint8_t> zlib = {0x78, 0xDA};
    uint32_t bits = 0, used = 0;
    auto put = [&](uint32_t value, uint32_t length) { // the value's bits, lowest first
        for (uint32_t i = 0; i < length; ++i) {
            bits |= ((value >> i) & 1u) << used;
            if (++used == 8) {
                zlib.push_back((uint8_t)bits);
                bits = used = 0;
            }
        }
    };
    auto code = [&](uint32_t value, uint32_t length) { // a Huffman code, highest bit first
        for (uint32_t i = length; i-- > 0;) put((value >> i) & 1u, 1);
    };
    put(1, 1);   // the last block
    put(2, 2);   // dynamic codes
    put(29, 5);  // 286 literal and length codes
    put(0, 5);   // one distance code
    put(14, 4);  // 18 code-length lengths, in their order 16 17 18 0 8 7 9 6 10 5 11 4 12 3 13 2 14 1
    const uint32_t code_length_lengths[18] = {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2};
    for (uint32_t length : code_length_lengths) put(length, 3);
    // Code-length codes: 18 is 0, 1 is 10, 2 is 11. Literal 0 gets 2 bits, 1 to 255 none, 256
    // gets 2, 257 to 284 none, 285 gets 1; the one distance code gets 1.
    code(3, 2);
    code(0, 1), put(138 - 11, 7);
    code(0, 1), put(117 - 11, 7);
    code(3, 2);
    code(0, 1), put(28 - 11, 7);
    code(2, 2);
    code(2, 2);
    // Literal 0 is 10, the end 11, length 258 is 0; distance 1 is 0.
    if (count > 0) code(2, 2);
    const uint64_t rest = count > 0 ? count - 1 : 0;
    for (uint64_t i = 0; i < rest / 258; ++i) code(0, 2);
    for (uint64_t i = 0; i < rest % 258; ++i) code(2, 2);
    code(3, 2);
    if (used) zlib.push_back((uint8_t)bits);
    PushBigEndian32(&zlib, (uint32_t)(count % 65521) << 16 | 1);
    return zlib;
}

// Bytes of a PNG's rows of `bits` bits a pixel (each row starts with its filter byte).
inline uint64_t PngRowBytes(uint32_t width, uint32_t height, uint32_t bits)
{
    return (uint64_t)height * (1 + ((uint64_t)width * bits + 7) / 8);
}

// The sides of Adam7 pass `pass` (0 to 6) of an image of width x height: 0 when it is empty.
inline void PngPassSides(int pass, uint32_t width, uint32_t height, uint32_t *pass_width, uint32_t *pass_height)
{
    static const uint8_t kStart[7][2] = {{0, 0}, {4, 0}, {0, 4}, {2, 0}, {0, 2}, {1, 0}, {0, 1}};
    static const uint8_t kStep[7][2] = {{8, 8}, {8, 8}, {4, 8}, {4, 4}, {2, 4}, {2, 2}, {1, 2}};
    *pass_width = width > kStart[pass][0] ? (width - kStart[pass][0] + kStep[pass][0] - 1) / kStep[pass][0] : 0;
    *pass_height = height > kStart[pass][1] ? (height - kStart[pass][1] + kStep[pass][1] - 1) / kStep[pass][1] : 0;
}

// Bytes of an interlaced PNG's rows: those of each non-empty pass, one after the other.
inline uint64_t InterlacedPngRowBytes(uint32_t width, uint32_t height, uint32_t bits)
{
    uint64_t total = 0;
    for (int pass = 0; pass < 7; ++pass) {
        uint32_t w = 0, h = 0;
        PngPassSides(pass, width, height, &w, &h);
        if (w && h) total += PngRowBytes(w, h, bits);
    }
    return total;
}

// `count` bytes that do not compress, made quickly (images of tens of megabytes are made of them).
inline std::vector<uint8_t> Noise(size_t count, uint32_t seed)
{
    std::vector<uint8_t> bytes(count);
    uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
    for (uint8_t &byte : bytes) {
        state ^= state << 13, state ^= state >> 7, state ^= state << 17;
        byte = (uint8_t)(state >> 24);
    }
    return bytes;
}

// A PNG's filtered rows of noise, each behind one of the five filters (of each non-empty pass,
// one after the other, when interlaced): any such bytes are a valid image.
inline std::vector<uint8_t> NoiseRows(uint32_t width, uint32_t height, uint32_t bits, bool interlaced, uint32_t seed)
{
    std::vector<uint8_t> rows = Noise(interlaced ? InterlacedPngRowBytes(width, height, bits) : PngRowBytes(width, height, bits), seed);
    size_t at = 0;
    for (int pass = 0; pass < (interlaced ? 7 : 1); ++pass) {
        uint32_t w = width, h = height;
        if (interlaced) PngPassSides(pass, width, height, &w, &h);
        const size_t row = w && h ? 1 + ((size_t)w * bits + 7) / 8 : 0;
        for (uint32_t y = 0; y < h && row; ++y, at += row) rows[at] %= 5;
    }
    return rows;
}

// `data` as a zlib stream of `empty_blocks` empty blocks of fixed codes (ten bits each: the block
// header and its end code), then one fixed-code block of `data`'s literals.
inline std::vector<uint8_t> EmptyBlocksZlib(const std::vector<uint8_t> &data, uint32_t empty_blocks)
{
    std::vector<uint8_t> zlib = {0x78, 0x01};
    uint32_t bits = 0, used = 0;
    auto put = [&](uint32_t value, uint32_t length) { // lowest bit first
        for (uint32_t i = 0; i < length; ++i) {
            bits |= ((value >> i) & 1u) << used;
            if (++used == 8) {
                zlib.push_back((uint8_t)bits);
                bits = used = 0;
            }
        }
    };
    auto code = [&](uint32_t value, uint32_t length) { // highest bit first
        for (uint32_t i = length; i-- > 0;) put((value >> i) & 1u, 1);
    };
    for (uint32_t i = 0; i < empty_blocks; ++i) put(0, 1), put(1, 2), code(0, 7);
    put(1, 1), put(1, 2);
    for (uint8_t byte : data) byte < 144 ? code(0x30 + byte, 8) : code(0x190 + byte - 144, 9);
    code(0, 7);
    if (used) zlib.push_back((uint8_t)bits);
    PushBigEndian32(&zlib, Adler32(data));
    return zlib;
}

// A real 1-bit grey PNG of width x height, all black, as a good encoder writes it: 11585 x 11585
// (half a gigabyte of RGBA8) in 16 KB.
inline std::vector<uint8_t> BlackOneBitPng(uint32_t width, uint32_t height)
{
    return PngOf(width, height, 1, 0, ZerosZlib(PngRowBytes(width, height, 1)));
}

// A Softimage PIC header claiming width x height pixels of mixed run-length RGBA, followed by
// `padding` zero bytes.
inline std::vector<uint8_t> PicHeader(uint16_t width, uint16_t height, size_t padding = 0)
{
    std::vector<uint8_t> pic = {0x53, 0x80, 0xF6, 0x34};
    pic.resize(88);
    pic.insert(pic.end(), {'P', 'I', 'C', 'T'});
    pic.insert(pic.end(), {(uint8_t)(width >> 8), (uint8_t)(width & 0xFF), (uint8_t)(height >> 8), (uint8_t)(height & 0xFF)});
    pic.resize(pic.size() + 8);
    pic.insert(pic.end(), {0, 8, 2, 0xF0}); // one packet: 8 bits, mixed runs, RGBA
    pic.resize(pic.size() + padding);
    return pic;
}

// A library package whose shapes section names the entry "claim.tga" on `lines` lines, the entry
// holding `image`, and no items.
inline std::vector<uint8_t> ShapeLinesLibrary(const std::vector<uint8_t> &image, int lines)
{
    std::string text = "16776966\n";
    for (int i = 0; i < lines; ++i) text += "claim.tga,0,1,16384,16384,0\n";
    text += "16776967\n16776972\n";
    return text_composer::Package(text, {{"claim.tga", std::string(image.begin(), image.end())}});
}

// One shape of a library made by ShapesLibrary: its entry's bytes and its shape line's frames.
struct ShapeEntry {
    std::string name;
    std::vector<uint8_t> bytes;
    uint32_t frames = 1;
    uint32_t width = 0; // of a frame; 0 takes the image's
    uint32_t height = 0;
};

// A library package of `shapes`, one shape line and one entry each, and no items.
inline std::vector<uint8_t> ShapesLibrary(const std::vector<ShapeEntry> &shapes)
{
    std::string text = "16776966\n";
    std::vector<std::pair<std::string, std::string>> entries;
    for (size_t i = 0; i < shapes.size(); ++i) {
        const ShapeEntry &shape = shapes[i];
        text += shape.name + "," + std::to_string(i) + "," + std::to_string(shape.frames) + "," +
                std::to_string(shape.width) + "," + std::to_string(shape.height) + ",0\n";
        entries.push_back({shape.name, std::string(shape.bytes.begin(), shape.bytes.end())});
    }
    text += "16776967\n16776972\n";
    return text_composer::Package(text, entries);
}

// `png` with `tag` after its end chunk: another entry's bytes (and hash), the same image.
inline std::vector<uint8_t> Tagged(std::vector<uint8_t> png, uint8_t tag)
{
    png.push_back(tag);
    return png;
}

// One 18-byte header claiming the device's largest image, named on 20 lines: a library of a few
// hundred bytes that once cost over a gigabyte and seconds to open.
inline std::vector<uint8_t> TwentyLinesOfOneHeader() { return ShapeLinesLibrary(TgaHeader(kDeviceSide, kDeviceSide), 20); }

// Author notes of `bytes` bytes of "](" over and over, as a damaged or crafted library may hold.
inline std::string LinkRun(size_t bytes)
{
    std::string text;
    text.reserve(bytes);
    while (text.size() + 2 <= bytes) text += "](";
    return text;
}

// A window-layout text of `count` window sections, each as Dear ImGui writes one.
inline std::string LayoutSections(size_t count)
{
    std::string text;
    for (size_t i = 0; i < count; ++i)
        text += "[Window][Window " + std::to_string(i) + "]\nPos=60,60\nSize=400,300\nCollapsed=0\n\n";
    return text;
}

// A package of the smallest library text and `count` further entries of no bytes, each with its
// own name: an inventory of 28 bytes an entry, written as the package writer lays one out.
inline std::vector<uint8_t> ManyEntriesPackage(uint32_t count)
{
    const std::string text = text_composer::NamedEffectsText(0, {""});
    std::vector<uint8_t> bytes(GMR_PACKAGE_HEADER_SIZE);
    auto put = [&](const void *data, size_t size) {
        bytes.insert(bytes.end(), (const uint8_t *)data, (const uint8_t *)data + size);
    };
    put(text.data(), text.size());
    gmr_package_header header = {};
    header.magic = GMR_PACKAGE_MAGIC;
    header.version = GMR_PACKAGE_VERSION;
    header.inventory_offset = bytes.size();
    memcpy(bytes.data(), &header, sizeof(header));
    const uint32_t magic = GMR_PACKAGE_INVENTORY_MAGIC, entries = count + 1;
    put(&magic, 4);
    put(&entries, 4);
    auto entry = [&](const std::string &name, uint64_t size, uint64_t offset) {
        const uint32_t length = (uint32_t)name.size() + 1;
        put(&length, 4);
        put(name.c_str(), length);
        put(&size, 8);
        put(&offset, 8);
    };
    entry(GMR_LIBRARY_TEXT_ENTRY, text.size(), GMR_PACKAGE_HEADER_SIZE);
    char name[16];
    for (uint32_t i = 0; i < count; ++i) {
        snprintf(name, sizeof(name), "n%07u", i);
        entry(name, 0, GMR_PACKAGE_HEADER_SIZE);
    }
    return bytes;
}

// A window-layout text of `count` table sections of `columns` columns each, as Dear ImGui writes one.
inline std::string LayoutTables(size_t count, int columns)
{
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        char head[48];
        snprintf(head, sizeof(head), "[Table][0x%08X,%d]\n", (unsigned)(0x1000 + i), columns);
        text += head;
        text += "RefScale=13\n";
        for (int c = 0; c < columns; ++c) text += "Column " + std::to_string(c) + "  Weight=1.0000 Sort=0v\n";
        text += "\n";
    }
    return text;
}

// A library package of `text` whose inventory lists the text and then every name of `names` over
// one region of `region_bytes` bytes: the inventory says only where an entry lies, so nothing but
// the reader's check keeps them from sharing it. Written as the package writer lays a package out,
// less that.
inline std::vector<uint8_t> SharedBytesPackage(const std::string &text, const std::vector<std::string> &names,
                                               size_t region_bytes)
{
    std::vector<uint8_t> image(64, 0), inventory;
    auto append = [&](const void *bytes, size_t n) {
        inventory.insert(inventory.end(), (const uint8_t *)bytes, (const uint8_t *)bytes + n);
    };
    auto record = [&](const std::string &name, uint64_t size, uint64_t offset) {
        const uint32_t length = (uint32_t)name.size() + 1;
        append(&length, 4);
        append(name.c_str(), length);
        append(&size, 8);
        append(&offset, 8);
    };
    const uint32_t version = GMR_PACKAGE_VERSION, count = (uint32_t)names.size() + 1;
    memcpy(image.data(), "GMR!", 4);
    memcpy(image.data() + 4, &version, 4);
    append("INV!", 4);
    append(&count, 4);
    record(GMR_LIBRARY_TEXT_ENTRY, text.size(), image.size());
    image.insert(image.end(), text.begin(), text.end());
    const uint64_t region = image.size();
    // A PNG signature first, so that a shape entry reaches its decoder.
    image.insert(image.end(), {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'});
    image.resize(region + region_bytes, '#');
    for (const std::string &name : names) record(name, region_bytes, region);
    const uint64_t inventory_offset = image.size();
    memcpy(image.data() + 16, &inventory_offset, 8);
    image.insert(image.end(), inventory.begin(), inventory.end());
    return image;
}

// One effect, and `count` author-notes entries ("notes_<n>.md") over one region of `region_bytes`:
// 14,563 over 512 KB make a file of a megabyte that once took seconds and gigabytes to open.
inline std::vector<uint8_t> SharedNotesLibrary(size_t count, size_t region_bytes)
{
    std::vector<std::string> names;
    for (size_t i = 0; i < count; ++i) names.push_back("notes_" + std::to_string(i) + ".md");
    return SharedBytesPackage("16776966\n16776967\n16776960\nname=Effect\n16776961\n16776972\n", names, region_bytes);
}

// `count` shape lines, each naming its own entry, every entry over one region of `region_bytes`.
inline std::vector<uint8_t> SharedShapesLibrary(size_t count, size_t region_bytes)
{
    std::vector<std::string> names;
    std::string text = "16776966\n";
    for (size_t i = 0; i < count; ++i) {
        names.push_back("shape" + std::to_string(i) + ".png");
        text += names.back() + ",0,1,16,16,0\n";
    }
    text += "16776967\n16776960\nname=Effect\n16776961\n16776972\n";
    return SharedBytesPackage(text, names, region_bytes);
}

} // namespace hostile_files

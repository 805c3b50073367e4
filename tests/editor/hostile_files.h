// Inputs of a few bytes that claim gigabytes or minutes, as a library from someone else may hold
// them: image headers without their pixels, one shape named on many lines, author notes of "]("
// over and over, a window layout of many thousand sections. Shared by the tests that check each is
// refused, read once or cut, and by the benchmarks that bound its time and memory.
#pragma once

#include <cstdint>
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
        be32(0); // the decoder does not check the CRC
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

// A library package whose shapes section names the entry "claim.tga" on `lines` lines, the entry
// holding `image`, and no items.
inline std::vector<uint8_t> ShapeLinesLibrary(const std::vector<uint8_t> &image, int lines)
{
    std::string text = "16776966\n";
    for (int i = 0; i < lines; ++i) text += "claim.tga,0,1,16384,16384,0\n";
    text += "16776967\n16776972\n";
    return text_composer::Package(text, {{"claim.tga", std::string(image.begin(), image.end())}});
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

} // namespace hostile_files

// Inputs of a few bytes that claim gigabytes or minutes, as a library from someone else may hold
// them: image headers without their pixels, one shape named on many lines, author notes of "]("
// over and over, a window layout of many thousand sections or tables, thousands of package entries
// over the same bytes. Shared by the tests that check each is refused, read once or cut, and by the
// benchmarks that bound its time and memory.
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

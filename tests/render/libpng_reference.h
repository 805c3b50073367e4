// libpng's own decode of a PNG to RGBA8, the reference the shape decoder is held to: its
// transforms widen every format (16-bit samples keep their high byte, a colour key becomes alpha),
// rows go into one block, and its warnings pass (a damaged ancillary chunk is dropped).
#pragma once

#include <png.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace libpng_reference {

// The RGBA8 pixels (freed with free) and sides of a PNG, or null.
inline uint8_t *Decode(const uint8_t *bytes, size_t size, uint32_t *width, uint32_t *height)
{
    struct Source {
        const uint8_t *bytes;
        size_t size, at;
    } source{bytes, size, 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, [](png_structp p, png_const_charp) { png_longjmp(p, 1); },
                                             [](png_structp, png_const_charp) {});
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return nullptr;
    }
    uint8_t *volatile pixels = nullptr;
    png_bytep *volatile rows = nullptr;
    if (setjmp(png_jmpbuf(png))) {
        free(pixels);
        free(rows);
        png_destroy_read_struct(&png, &info, nullptr);
        return nullptr;
    }
    png_set_read_fn(png, &source, [](png_structp p, png_bytep out, size_t count) {
        Source *from = (Source *)png_get_io_ptr(p);
        if (count > from->size - from->at) png_error(p, "the file ends inside a chunk");
        memcpy(out, from->bytes + from->at, count);
        from->at += count;
    });
    png_set_user_limits(png, 1u << 16, 1u << 16);
    png_read_info(png, info);
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const size_t w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    pixels = (uint8_t *)malloc(w * h * 4);
    rows = (png_bytep *)malloc(h * sizeof(png_bytep));
    if (!pixels || !rows) png_error(png, "no memory");
    for (size_t y = 0; y < h; ++y) rows[y] = pixels + y * w * 4;
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    free(rows);
    png_destroy_read_struct(&png, &info, nullptr);
    *width = (uint32_t)w;
    *height = (uint32_t)h;
    return pixels;
}

inline std::vector<uint8_t> Pixels(const std::vector<uint8_t> &png)
{
    uint32_t width = 0, height = 0;
    uint8_t *pixels = Decode(png.data(), png.size(), &width, &height);
    if (!pixels) return {};
    std::vector<uint8_t> copy(pixels, pixels + (size_t)width * height * 4);
    free(pixels);
    return copy;
}

} // namespace libpng_reference

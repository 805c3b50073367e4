// Bitmaps, image collections and atlas packing, on the host only.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "kiln_overlay_internal.h"

namespace {

constexpr uint32_t kR8 = 9, kRGB8 = 23, kRGBA8 = 37, kRGBA16F = 97, kBC1 = 131;

struct Collection {
    kiln_image_collection c{};
    explicit Collection(uint32_t format = kRGBA8, uint32_t capacity = 16) { kiln_CreateImageCollection(&c, format, capacity); }
    ~Collection() { kiln_FreeImageCollection(&c); }
    kiln_atlas_region *AddSolid(uint32_t w, uint32_t h, uint8_t value = 0x7F)
    {
        std::vector<uint8_t> pixels((size_t)w * h * 4, value);
        return kiln_AddImageCollectionPixels(&c, pixels.data(), pixels.size(), w, h, kRGBA8);
    }
};

TEST(Bitmap, ConvertsBetweenByteFormats)
{
    kiln_bitmap rgb;
    ASSERT_EQ(kiln_CreateBitmap(&rgb, 2, 2, kRGB8), 1);
    for (uint32_t i = 0; i < 12; ++i) rgb.data[i] = (uint8_t)(i * 10);
    EXPECT_EQ(kiln_ConvertBitmap(&rgb, kRGBA8, 255), 16u);
    EXPECT_EQ(rgb.channels, 4u);
    EXPECT_EQ(rgb.stride, 8u);
    for (uint32_t p = 0; p < 4; ++p) {
        EXPECT_EQ(rgb.data[p * 4 + 3], 255);
        EXPECT_EQ(rgb.data[p * 4 + 1], (uint8_t)((p * 3 + 1) * 10));
    }
    kiln_FreeBitmap(&rgb);
    EXPECT_EQ(rgb.data, nullptr);

    kiln_bitmap grey;
    ASSERT_EQ(kiln_CreateBitmap(&grey, 1, 1, kR8), 1);
    grey.data[0] = 77;
    kiln_ConvertBitmap(&grey, kRGBA8, 9);
    EXPECT_EQ(memcmp(grey.data, "\x4D\x4D\x4D\x09", 4), 0);
    // And back down: red only.
    grey.data[0] = 12;
    EXPECT_EQ(kiln_ConvertBitmap(&grey, kR8, 0), 1u);
    EXPECT_EQ(grey.data[0], 12);
    kiln_FreeBitmap(&grey);
}

// Every pair of channel counts and lengths around the four-pixel steps, against the rules
// written out pixel by pixel.
TEST(Bitmap, PixelConversionMatchesTheRulesForEveryChannelPair)
{
    std::vector<uint8_t> in(4 * 64);
    for (size_t i = 0; i < in.size(); ++i) in[i] = (uint8_t)(i * 37 + 11);
    for (uint32_t from = 1; from <= 4; ++from) {
        for (uint32_t to = 1; to <= 4; ++to) {
            for (uint64_t pixels : {1u, 3u, 4u, 5u, 6u, 7u, 8u, 17u, 64u}) {
                std::vector<uint8_t> out(pixels * to + 16, 0xEE), expected(pixels * to + 16, 0xEE);
                for (uint64_t p = 0; p < pixels; ++p) {
                    const uint8_t *s = &in[p * from];
                    uint8_t rgba[4] = {s[0], s[0], s[0], 200};
                    if (from == 2) rgba[3] = s[1];
                    if (from >= 3) rgba[1] = s[1], rgba[2] = s[2];
                    if (from == 4) rgba[3] = s[3];
                    uint8_t *o = &expected[p * to];
                    o[0] = rgba[0];
                    if (to == 2) o[1] = rgba[3];
                    if (to >= 3) o[1] = rgba[1], o[2] = rgba[2];
                    if (to == 4) o[3] = rgba[3];
                }
                kiln__convert_pixels(in.data(), from, out.data(), to, pixels, 200);
                EXPECT_EQ(out, expected) << from << " to " << to << " channels, " << pixels << " pixels";
            }
        }
    }
}

TEST(Bitmap, WideChannelsAndUnknownFormatsAreRefused)
{
    kiln_bitmap wide;
    ASSERT_EQ(kiln_CreateBitmap(&wide, 2, 2, kRGBA16F), 1);
    uint8_t *before = wide.data;
    EXPECT_EQ(kiln_ConvertBitmap(&wide, kRGBA8, 255), 32u);
    EXPECT_EQ(wide.data, before);
    EXPECT_EQ(wide.format, kRGBA16F);
    kiln_FreeBitmap(&wide);

    kiln_bitmap compressed;
    testing::internal::CaptureStdout();
    EXPECT_EQ(kiln_CreateBitmap(&compressed, 4, 4, kBC1), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), KILN_MSG_BITMAP_FORMAT);
    EXPECT_EQ(compressed.data, nullptr);
}

TEST(Bitmap, BrightnessBecomesAlpha)
{
    kiln_bitmap b;
    ASSERT_EQ(kiln_CreateBitmap(&b, 2, 1, kRGBA8), 1);
    const uint8_t in[8] = {255, 255, 255, 128, 10, 10, 10, 255};
    memcpy(b.data, in, 8);
    kiln_ConvertBitmapToAlpha(&b);
    const uint8_t out[8] = {255, 255, 255, 128, 255, 255, 255, 10};
    EXPECT_EQ(memcmp(b.data, out, 8), 0);
    kiln_FreeBitmap(&b);
}

TEST(Bitmap, CopyOwnsItsPixels)
{
    kiln_bitmap a, b{};
    ASSERT_EQ(kiln_CreateBitmap(&a, 3, 3, kRGBA8), 1);
    a.data[5] = 42;
    kiln_CopyBitmap(&a, &b);
    EXPECT_NE(a.data, b.data);
    EXPECT_EQ(b.data[5], 42);
    EXPECT_EQ(b.borrowed, 0u);
    kiln_FreeBitmap(&a);
    kiln_FreeBitmap(&b);
}

TEST(Region, AccessorsAndDefaults)
{
    kiln_atlas_region r = kiln_NewAtlasRegion();
    EXPECT_EQ(r.frames, 1u);
    EXPECT_EQ(r.u_max, 1.0f);
    r.width = 200, r.height = 100, r.layer = 3, r.u_min = 0.25f;
    EXPECT_EQ(kiln_GetRegionSize(&r), (100ull << 32) | 200);
    EXPECT_EQ(kiln_GetRegionLayer(&r), 3u);
    kiln_vec4 uv = kiln_GetRegionUV(&r);
    EXPECT_EQ(uv.x, 0.25f);
    EXPECT_EQ(uv.w, 1.0f);
    EXPECT_EQ(kiln_GetRegionSize(nullptr), 0u);
}

TEST(Collection, AddsBitmapsPixelsAndRefusesBadInput)
{
    Collection col(kRGBA8, 3);
    kiln_bitmap rgb;
    ASSERT_EQ(kiln_CreateBitmap(&rgb, 5, 7, kRGB8), 1);
    kiln_atlas_region *r = kiln_AddImageCollectionBitmap(&col.c, &rgb);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(rgb.format, kRGBA8); // converted in place, pixels now the collection's
    EXPECT_EQ(col.c.bitmaps[0].data, rgb.data);
    EXPECT_EQ(r->width, 5u);
    EXPECT_EQ(col.c.largest_height, 7u);

    EXPECT_EQ(kiln_AddImageCollectionBitmap(&col.c, nullptr), nullptr);
    uint8_t small[12] = {};
    EXPECT_EQ(kiln_AddImageCollectionPixels(&col.c, small, sizeof small, 2, 2, kRGBA8), nullptr); // 16 needed
    EXPECT_EQ(kiln_AddImageCollectionPixels(&col.c, small, sizeof small, 2, 2, kRGB8)->index, 1u);
    EXPECT_EQ(col.c.bitmaps[1].format, kRGBA8);
    EXPECT_NE(col.AddSolid(1, 1), nullptr);
    EXPECT_EQ(col.AddSolid(1, 1), nullptr); // full
    EXPECT_EQ(col.c.count, 3u);

    kiln_RemoveImageCollectionBitmap(&col.c, 3); // past the count: nothing
    EXPECT_EQ(col.c.count, 3u);
    kiln_RemoveImageCollectionBitmap(&col.c, 0);
    ASSERT_EQ(col.c.count, 2u);
    EXPECT_EQ(col.c.regions[0].index, 0u);
    EXPECT_EQ(col.c.regions[1].index, 1u);
    EXPECT_EQ(col.c.regions[0].width, 2u);
}

// Sizes past what a bitmap's stride or a sheet's byte count can hold are refused, never read.
TEST(Collection, RefusesInputItCannotHold)
{
    Collection col(kRGBA8, 4);
    uint8_t tiny[64] = {};
    const uint64_t any = UINT64_MAX;
    EXPECT_EQ(kiln_AddImageCollectionPixels(&col.c, tiny, any, 0xFFFFFFFFu, 0xFFFFFFFFu, kRGBA8), nullptr);
    EXPECT_EQ(kiln_AddImageCollectionPixels(&col.c, tiny, any, 0x40000000u, 1, kRGBA8), nullptr);
    EXPECT_EQ(kiln_AddImageCollectionPixels(&col.c, nullptr, any, 2, 2, kRGBA8), nullptr);
    EXPECT_EQ(kiln_AddImageCollectionAnimation(&col.c, tiny, any, 0x20000000u, 2, 1, 1, 1, kRGBA16F), nullptr);
    EXPECT_EQ(kiln_AddImageCollectionAnimation(&col.c, tiny, sizeof tiny, 4, 4, 8, 8, 1, kRGBA8), nullptr);
    EXPECT_EQ(kiln_AddImageCollectionAnimation(&col.c, nullptr, any, 4, 4, 2, 2, 1, kRGBA8), nullptr);
    EXPECT_EQ(col.c.count, 0u);
    EXPECT_EQ(col.c.largest_width, 0u);
    kiln_bitmap huge;
    EXPECT_EQ(kiln_CreateBitmap(&huge, 0xFFFFFFFFu, 2, kRGBA8), 0);
    EXPECT_EQ(huge.data, nullptr);
}

TEST(Collection, UnsupportedFormatStillGetsARegion)
{
    Collection col(kBC1, 2);
    testing::internal::CaptureStdout();
    kiln_atlas_region *r = kiln_AddImageCollectionPixels(&col.c, nullptr, 0, 8, 8, kBC1);
    testing::internal::GetCapturedStdout();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(col.c.bitmaps[0].data, nullptr);
    EXPECT_EQ(r->width, 8u);
}

TEST(Collection, CutsSpriteSheetsRowByRow)
{
    Collection col(kRGBA8, 16);
    std::vector<uint8_t> sheet(64 * 64 * 4);
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x) sheet[(y * 64 + x) * 4] = (uint8_t)((y / 16) * 4 + x / 16);

    EXPECT_EQ(kiln_AddImageCollectionAnimation(&col.c, sheet.data(), sheet.size() - 1, 64, 64, 16, 16, 10, kRGBA8),
              nullptr); // short sheet
    EXPECT_EQ(col.c.count, 0u);
    kiln_atlas_region *first =
        kiln_AddImageCollectionAnimation(&col.c, sheet.data(), sheet.size(), 64, 64, 16, 16, 10, kRGBA8);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(col.c.count, 10u);
    for (uint32_t f = 0; f < 10; ++f) {
        EXPECT_EQ(col.c.regions[f].frames, 10u);
        EXPECT_EQ(col.c.regions[f].index, f);
        EXPECT_EQ(col.c.bitmaps[f].data[0], f) << "frame " << f; // frame f holds tile f, row by row
        EXPECT_EQ(col.c.bitmaps[f].data[15 * 64 + 15 * 4], f);
    }
    EXPECT_EQ(col.c.largest_width, 64u);
    // Six slots are left; ten more frames do not fit, and nothing is added.
    EXPECT_EQ(kiln_AddImageCollectionAnimation(&col.c, sheet.data(), sheet.size(), 64, 64, 16, 16, 10, kRGBA8),
              nullptr);
    EXPECT_EQ(col.c.count, 10u);
    EXPECT_EQ(kiln_AddImageCollectionAnimation(&col.c, sheet.data(), sheet.size(), 64, 64, 0, 16, 1, kRGBA8), nullptr);
}

TEST(Packing, CountsLayersByWhatFits)
{
    struct Case {
        uint32_t bitmaps;
        uint32_t side, layer_side;
        uint32_t layers;
    } cases[] = {{0, 75, 256, 0}, {1, 75, 256, 1}, {8, 300, 1024, 1}, {9, 75, 256, 1}, {10, 300, 1024, 2}, {19, 75, 256, 3}};
    for (const Case &c : cases) {
        Collection col(kRGBA8, 32);
        for (uint32_t i = 0; i < c.bitmaps; ++i) col.AddSolid(c.side, c.side, (uint8_t)i);
        ASSERT_EQ(kiln__pack_image_collection(&col.c, c.layer_side, c.layer_side), 1);
        EXPECT_EQ(col.c.layer_count, c.layers) << c.bitmaps << " bitmaps";
        EXPECT_EQ(col.c.packed_size, (uint64_t)c.layer_side * c.layer_side * 4 * c.layers);
        for (uint32_t i = 0; i < c.bitmaps; ++i) {
            const kiln_atlas_region &r = col.c.regions[i];
            const kiln_atlas_layer &l = col.c.layers[r.layer];
            const uint8_t *p = col.c.packed_pixels + l.offset + (uint64_t)r.top * l.stride + (uint64_t)r.left * 4;
            EXPECT_EQ(p[0], (uint8_t)i);
            EXPECT_EQ(p[(r.height - 1) * l.stride + (r.width - 1) * 4 + 3], (uint8_t)i);
        }
    }
}

TEST(Packing, SpacingAndCoordinates)
{
    Collection col;
    col.c.spacing = 2;
    col.AddSolid(16, 16);
    ASSERT_EQ(kiln__pack_image_collection(&col.c, 64, 32), 1);
    const kiln_atlas_region &r = col.c.regions[0];
    EXPECT_EQ(r.left, 2);
    EXPECT_EQ(r.top, 2);
    EXPECT_FLOAT_EQ(r.u_min, 2.5f / 64);
    EXPECT_FLOAT_EQ(r.v_max, 17.5f / 32);
    EXPECT_EQ(r.packed_uv[0], (uint16_t)(2.5f / 64 * 32767));
    const kiln_atlas_layer &l = col.c.layers[0];
    EXPECT_EQ(col.c.packed_pixels[l.stride * 1 + 1 * 4], 0); // spacing stays empty
    EXPECT_EQ(col.c.packed_pixels[l.stride * 2 + 2 * 4], 0x7F);
}

TEST(Packing, OversizedBitmapsStayUnpacked)
{
    Collection col;
    col.AddSolid(8, 8);
    kiln_atlas_region *big = col.AddSolid(80, 8);
    big->left = 123;
    ASSERT_EQ(kiln__pack_image_collection(&col.c, 64, 64), 1);
    EXPECT_EQ(col.c.layer_count, 1u);
    EXPECT_EQ(big->left, 123);
    // Packing again replaces the layers.
    col.AddSolid(64, 64);
    ASSERT_EQ(kiln__pack_image_collection(&col.c, 64, 64), 1);
    EXPECT_EQ(col.c.layer_count, 2u);
    EXPECT_EQ(kiln__pack_image_collection(&col.c, 0, 64), 0);
    EXPECT_EQ(col.c.layer_count, 2u);
}

} // namespace

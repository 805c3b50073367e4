// Images cleared by the device and regions read back without waiting, on the software driver
// with validation on: the bytes that come back are the ones the GPU holds.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "device_fixture.h"
#include "kiln_vulkan.h"

namespace {

// Checks that images cleared or uploaded by the device can be read back, whole or by region, with
// the expected bytes. A read is started with kiln_StartImageRead, polled through its status and
// ended by kiln_FinishImageRead, which copies the bytes out and releases the read; Collect wraps
// the last two steps. PatternImage supplies known content, and the tests work out the expected
// rows from the same CPU array. Requests that cannot be met must yield a null read or a zero
// handle.
struct Region {
    uint32_t x, y, width, height;
};

class ImageReadDeviceTest : public testing::Test, protected kiln_test::DeviceFixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Begin("kiln_image_reads"));
        device = CreateDevice(KILN_DEVICE_VALIDATION);
        ASSERT_NE(device, nullptr);
    }
    void TearDown() override { End(); }

    kiln_image *Image(kiln_image_handle handle) { return (kiln_image *)kiln_ResolveHandle(handle); }

    // A 64 x 48 RGBA8 image whose byte i is (i * 7 + 3) mod 256.
    kiln_image_handle PatternImage(std::vector<uint8_t> *pixels)
    {
        // The array stays with the caller as the reference copy: 12288 bytes, with 256 to a row.
        // Within a row no byte value repeats, so a read shifted sideways does not match.
        pixels->resize(64 * 48 * 4);
        for (size_t i = 0; i < pixels->size(); ++i) (*pixels)[i] = (uint8_t)(i * 7 + 3);
        kiln_image_info info;
        kiln_CreateImageInfo(&info, 64, 48);
        info.flags = KILN_IMAGE_DEVICE_LOCAL | KILN_IMAGE_SAMPLED | KILN_IMAGE_TRANSFER_SRC | KILN_IMAGE_TRANSFER_DST;
        return kiln_CreateImageWithPixels(device, pixels->data(), pixels->size(), &info);
    }

    // Polls as a frame loop would, then collects; the bytes, or empty when the read failed.
    std::vector<uint8_t> Collect(kiln_image_read *read)
    {
        // Status 0 means still pending. The poll count is bounded so that a read that never
        // completes shows up as a failed check below and not as an endless loop.
        for (int poll = 0; poll < 100000 && kiln_ImageReadStatus(read) == 0; ++poll) {
        }
        EXPECT_EQ(kiln_ImageReadStatus(read), 1u);
        // The size has to be taken before finishing, because finishing releases the read.
        std::vector<uint8_t> bytes(kiln_ImageReadByteSize(read));
        // An empty result cannot equal the non-empty bytes a caller expects, so a failed read also
        // fails the caller's comparison.
        if (kiln_FinishImageRead(read, bytes.data()) != 1) bytes.clear();
        return bytes;
    }

    kiln_device *device = nullptr;
};

TEST_F(ImageReadDeviceTest, ClearedImagesReadBackTheirColourInEveryLayout)
{
    struct Case {
        uint32_t flags;
        float colour[4];
        uint8_t expected[4];
        uint32_t layout; // where the image is left
    };
    const uint32_t sampled = KILN_IMAGE_DEVICE_LOCAL | KILN_IMAGE_SAMPLED | KILN_IMAGE_TRANSFER_SRC | KILN_IMAGE_TRANSFER_DST;
    // Channels are only 0.0 or 1.0, which become exactly 0 and 255 with no rounding to allow for.
    // The first case has alpha 0, so a clear that forced opaque alpha would be caught. The storage
    // case is also sampled, yet must be left in the general layout.
    const Case cases[] = {
        {sampled, {1.0f, 0.0f, 0.0f, 0.0f}, {255, 0, 0, 0}, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL},
        {sampled | KILN_IMAGE_MIP_CHAIN, {0.0f, 0.0f, 0.0f, 1.0f}, {0, 0, 0, 255}, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL},
        {sampled | KILN_IMAGE_STORAGE, {0.0f, 1.0f, 0.0f, 1.0f}, {0, 255, 0, 255}, VK_IMAGE_LAYOUT_GENERAL},
    };
    for (const Case &c : cases) {
        kiln_image_info info;
        kiln_CreateImageInfo(&info, 40, 24);
        info.flags = c.flags;
        kiln_image_handle handle = kiln_CreateClearedImage(device, &info, c.colour);
        ASSERT_NE(handle.value, 0u) << c.flags;
        // Checked before the readback, so this is the layout the clear itself left behind.
        EXPECT_EQ(Image(handle)->current_layout, c.layout) << c.flags;
        std::vector<uint8_t> pixels(40 * 24 * 4);
        ASSERT_EQ(kiln_CopyImageToMemory(device, handle, pixels.data()), 1);
        // Steps one four-byte pixel at a time over 40 x 24 = 960 pixels, and stops at the first
        // mismatch.
        for (size_t p = 0; p < pixels.size(); p += 4)
            ASSERT_EQ(memcmp(&pixels[p], c.expected, 4), 0) << "flags " << c.flags << " pixel " << p / 4;
        kiln_FreeHandleNow(handle);
    }
    // Without transfer-destination use there is no clear, and so no image.
    kiln_image_info info;
    kiln_CreateImageInfo(&info, 8, 8);
    info.flags = KILN_IMAGE_DEVICE_LOCAL | KILN_IMAGE_SAMPLED;
    const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    EXPECT_EQ(kiln_CreateClearedImage(device, &info, black).value, 0u);
}

TEST_F(ImageReadDeviceTest, ARegionReadGivesTheRegionsRowsPacked)
{
    std::vector<uint8_t> pixels;
    kiln_image_handle handle = PatternImage(&pixels);
    ASSERT_NE(handle.value, 0u);
    // The whole image, an inner block, the last pixel alone and one full-width row.
    const Region regions[] = {{0, 0, 64, 48}, {5, 7, 10, 3}, {63, 47, 1, 1}, {0, 20, 64, 1}};
    for (const Region &r : regions) {
        kiln_image_read *read = kiln_StartImageRead(device, handle, r.x, r.y, r.width, r.height);
        ASSERT_NE(read, nullptr);
        ASSERT_EQ(kiln_ImageReadByteSize(read), (uint64_t)r.width * r.height * 4);
        std::vector<uint8_t> expected;
        // Cuts the region out of the 64-pixel-wide source row by row. For {5, 7, 10, 3} the first
        // row is bytes 1812 to 1851, and three rows of 40 bytes make the 120 the read must report.
        for (uint32_t row = r.y; row < r.y + r.height; ++row)
            expected.insert(expected.end(), &pixels[(row * 64 + r.x) * 4], &pixels[(row * 64 + r.x + r.width) * 4]);
        EXPECT_EQ(Collect(read), expected) << r.x << "," << r.y << " " << r.width << "x" << r.height;
    }
    // Several reads in flight at once, collected out of order; finishing without polling waits.
    kiln_image_read *first = kiln_StartImageRead(device, handle, 0, 0, 2, 1);
    kiln_image_read *second = kiln_StartImageRead(device, handle, 62, 47, 2, 1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Both reads use this buffer in turn. The second starts at byte 12280, whose value is 203, and
    // the first at byte 0, whose value is 3, so mixed-up results would show.
    uint8_t back[8];
    ASSERT_EQ(kiln_FinishImageRead(second, back), 1);
    EXPECT_EQ(memcmp(back, &pixels[(47 * 64 + 62) * 4], 8), 0);
    ASSERT_EQ(kiln_FinishImageRead(first, back), 1);
    EXPECT_EQ(memcmp(back, pixels.data(), 8), 0);
    // A read given up without a destination still frees everything.
    EXPECT_EQ(kiln_FinishImageRead(kiln_StartImageRead(device, handle, 1, 1, 4, 4), nullptr), 0);
    // No read is outstanding by now, so the image can go at once.
    kiln_FreeHandleNow(handle);
}

TEST_F(ImageReadDeviceTest, ARegionOfAClearedStorageImageReadsInItsGeneralLayout)
{
    kiln_image_info info;
    kiln_CreateImageInfo(&info, 32, 32);
    info.flags = KILN_IMAGE_DEVICE_LOCAL | KILN_IMAGE_STORAGE | KILN_IMAGE_TRANSFER_SRC | KILN_IMAGE_TRANSFER_DST;
    const float colour[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    kiln_image_handle handle = kiln_CreateClearedImage(device, &info, colour);
    ASSERT_NE(handle.value, 0u);
    // The region touches the right and bottom edges exactly: 16 + 16 = 32 and 8 + 24 = 32, which
    // must still be accepted.
    std::vector<uint8_t> bytes = Collect(kiln_StartImageRead(device, handle, 16, 8, 16, 24));
    ASSERT_EQ(bytes.size(), 16u * 24u * 4u);
    for (size_t p = 0; p < bytes.size(); p += 4) {
        const uint8_t blue[4] = {0, 0, 255, 255};
        ASSERT_EQ(memcmp(&bytes[p], blue, 4), 0) << p / 4;
    }
    // A read must leave the image in the layout it found it in, since later users rely on the
    // recorded one.
    EXPECT_EQ(Image(handle)->current_layout, (uint32_t)VK_IMAGE_LAYOUT_GENERAL);
    kiln_FreeHandleNow(handle);
}

TEST_F(ImageReadDeviceTest, ReadsThatCannotBeMadeAreRefused)
{
    std::vector<uint8_t> pixels;
    kiln_image_handle handle = PatternImage(&pixels);
    ASSERT_NE(handle.value, 0u);
    // Past the right or bottom edge, empty, and corners whose sums would wrap.
    const Region refused[] = {{60, 0, 5, 1}, {0, 40, 1, 9}, {0, 0, 0, 1}, {0, 0, 1, 0}, {64, 0, 1, 1},
                              {0xFFFFFFF0u, 0, 32, 1}, {0, 0xFFFFFFF0u, 1, 32}};
    // The first two miss by one: 60 + 5 = 65 against 64, and 40 + 9 = 49 against 48. For the last
    // two, 0xFFFFFFF0 + 32 wraps to 16 in 32 bits, which would look like a valid edge.
    for (const Region &r : refused)
        EXPECT_EQ(kiln_StartImageRead(device, handle, r.x, r.y, r.width, r.height), nullptr) << r.x << "," << r.y;
    // An image never written, and one without transfer-source use.
    kiln_image_info info;
    kiln_CreateImageInfo(&info, 8, 8);
    info.flags = KILN_IMAGE_DEVICE_LOCAL | KILN_IMAGE_COLOR_ATTACHMENT | KILN_IMAGE_TRANSFER_SRC;
    kiln_image_handle blank = kiln_CreateImage(device, &info);
    // The image has transfer-source use, so only its lack of content can be the reason for the
    // refusal.
    EXPECT_EQ(kiln_StartImageRead(device, blank, 0, 0, 8, 8), nullptr);
    info.flags = KILN_IMAGE_DEVICE_LOCAL | KILN_IMAGE_SAMPLED | KILN_IMAGE_TRANSFER_DST;
    const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    // Clearing gives the image content, which leaves the missing transfer-source use as the only
    // reason to refuse the read below.
    kiln_image_handle unreadable = kiln_CreateClearedImage(device, &info, black);
    ASSERT_NE(unreadable.value, 0u);
    EXPECT_EQ(kiln_StartImageRead(device, unreadable, 0, 0, 8, 8), nullptr);
    // A null read reports 2, distinct from pending (0) and ready (1), so a polling loop that waits
    // while the status is 0 ends at once when the start was refused.
    EXPECT_EQ(kiln_ImageReadStatus(nullptr), 2u);
    EXPECT_EQ(kiln_FinishImageRead(nullptr, pixels.data()), 0);
    for (kiln_image_handle h : {handle, blank, unreadable}) kiln_FreeHandleNow(h);
}

} // namespace

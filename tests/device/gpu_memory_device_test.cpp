// GPU memory, images, one-off commands and bindless descriptors on the software driver, with
// validation on: every test fails on a validation warning or error.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "device_fixture.h"
#include "kiln_vulkan.h"

namespace {

// Drives a software-driver device through image, buffer, one-off command, sampler and pipeline
// layout calls and checks what comes back. SetUp opens the fixture with Begin before it creates
// the device, and TearDown closes it with End, so each test starts on a fresh device. Data goes up
// from CPU arrays, through the GPU and back into CPU memory to be compared. Images and buffers
// given up with the deferred calls last until the second kiln_FlushDeferredDestruction, while
// kiln_FreeHandleNow ends a handle at once; the tests rely on that difference.
class GpuMemoryDeviceTest : public testing::Test, protected kiln_test::DeviceFixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Begin("kiln_gpu_memory"));
        device = CreateDevice(KILN_DEVICE_VALIDATION | KILN_DEVICE_MEMORY_BUDGET);
        // A fatal failure in SetUp keeps the test body from running, so the tests use device
        // without checking it for null.
        ASSERT_NE(device, nullptr);
    }
    void TearDown() override { End(); }

    // The cast is unchecked, so the handle must be an image's. The result is null once the image
    // has been destroyed, which the flush test uses as its sign of destruction.
    kiln_image *Image(kiln_image_handle handle) { return (kiln_image *)kiln_ResolveHandle(handle); }

    kiln_device *device = nullptr;
};

TEST_F(GpuMemoryDeviceTest, CreationLeavesDefaultsFontAndSamplerInPlace)
{
    kiln_device_resources *resources = device->resources;
    ASSERT_NE(resources, nullptr);
    // The buffer holds one four-byte texel, so the default image must stay 1 x 1 or this copy
    // would write past it.
    uint8_t pixel[4] = {};
    ASSERT_EQ(kiln_CopyImageToMemory(device, resources->default_image_handle, pixel), 1);
    EXPECT_EQ(pixel[0], 0xFF);
    EXPECT_EQ(pixel[1], 0x00);
    EXPECT_EQ(pixel[2], 0xFF);
    EXPECT_EQ(pixel[3], 0xFF);

    kiln_image *font = Image(resources->debug_font);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->info.width, 8u);
    EXPECT_EQ(font->info.height, 8u);
    EXPECT_EQ(font->info.layer_count, 96u);
    EXPECT_EQ(font->info.format, 9u);
    // One layer is 8 x 8 texels at one byte each, hence 64 bytes; the first 8 are the glyph's top
    // row.
    uint8_t glyph[64];
    ASSERT_EQ(kiln__copy_image_layer_to_memory(device, font, 33, glyph), 1);
    const uint8_t top_row[8] = {0, 0, 0, 0, 255, 255, 0, 0};
    EXPECT_EQ(memcmp(glyph, top_row, 8), 0);
    EXPECT_EQ(resources->debug_font_index, font->bindless_indexes[3]);
    EXPECT_NE(resources->debug_font_index, KILN_NO_INDEX);
    EXPECT_EQ(resources->default_sampler_index, 0u);
    // Holds in both directions: the view must exist when the feature is enabled and must be null
    // when it is not.
    EXPECT_EQ((resources->cube_array_view != nullptr), (device->enabled_features & KILN_FEATURE_CUBE_ARRAY) != 0);
    EXPECT_NE(resources->global_pipeline_layout, nullptr);
    EXPECT_GT(device->live_memory_allocations, 0u);
}

TEST_F(GpuMemoryDeviceTest, PixelsRoundTripAndImagesGoWithTheSecondFlush)
{
    std::vector<uint8_t> pixels(64 * 48 * 4);
    // The factor 7 is odd, so the values repeat only after 256 bytes: byte 0 is 3, byte 36 is 255
    // and byte 37 wraps to 6.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = (uint8_t)(i * 7 + 3);
    for (uint32_t flags : {0x189u, 0x1189u}) { // with and without a mip chain
        kiln_image_info info;
        kiln_CreateImageInfo(&info, 64, 48);
        info.flags = flags;
        kiln_image_handle handle = kiln_CreateImageWithPixels(device, pixels.data(), pixels.size(), &info);
        ASSERT_NE(handle.value, 0u);
        // The full chain halves the longer side down to one texel: 64, 32, 16, 8, 4, 2, 1 makes 7
        // levels.
        EXPECT_EQ(Image(handle)->info.mip_levels, flags & 0x1000 ? 7u : 1u);
        std::vector<uint8_t> back(pixels.size());
        ASSERT_EQ(kiln_CopyImageToMemory(device, handle, back.data()), 1);
        EXPECT_EQ(back, pixels);
        // One texel short of the 12288 bytes that 64 x 48 needs, so the upload must be refused.
        EXPECT_EQ(kiln_UploadImagePixels(device, pixels.data(), pixels.size() - 4, handle, 64, 48), 0);
        uint32_t index = kiln_AcquireImageIndex(device, handle, 1);
        EXPECT_NE(index, KILN_NO_INDEX);
        EXPECT_EQ(kiln_AcquireImageIndex(device, handle, 1), index); // the index it has
        // Freeing only queues the image. The first flush must leave the handle resolvable and the
        // second must destroy it, so work recorded shortly before the free can still use the
        // image.
        kiln_FreeImage(handle);
        kiln_FlushDeferredDestruction(device);
        EXPECT_NE(Image(handle), nullptr);
        kiln_FlushDeferredDestruction(device);
        EXPECT_EQ(Image(handle), nullptr);
    }
    // An image never written, or one without transfer-source use, is not read back.
    kiln_image_info info;
    kiln_CreateImageInfo(&info, 8, 8);
    info.flags = 0x189;
    kiln_image_handle blank = kiln_CreateImage(device, &info);
    uint8_t sink[256];
    EXPECT_EQ(kiln_CopyImageToMemory(device, blank, sink), 0);
    kiln_FreeHandleNow(blank);
    // The handle is stale by now; the read must report failure and not touch the destroyed image.
    EXPECT_EQ(kiln_CopyImageToMemory(device, blank, sink), 0);
}

TEST_F(GpuMemoryDeviceTest, DedicatedImagesOwnTheirMemory)
{
    // Creating the device already made allocations, so the checks compare with this baseline and
    // not with zero.
    uint32_t live = device->live_memory_allocations;
    kiln_image_info info;
    kiln_CreateImageInfo(&info, 1024, 1024); // 4 MiB: the dedicated-image limit
    info.flags = 0x109;
    kiln_image_handle handle = kiln_CreateImage(device, &info);
    ASSERT_NE(handle.value, 0u);
    EXPECT_TRUE(Image(handle)->info.flags & KILN_IMAGE_DEDICATED);
    EXPECT_EQ(device->live_memory_allocations, live + 1);
    kiln_FreeHandleNow(handle);
    // Back at the baseline with no flush in between: the immediate free also returns the image's
    // own allocation.
    EXPECT_EQ(device->live_memory_allocations, live);

    kiln_CreateImageInfo(&info, 32, 32);
    info.flags = 0x19; // storage: moved to the general layout at creation
    info.format = VK_FORMAT_R8G8B8A8_UNORM;
    kiln_image_handle storage = kiln_CreateImage(device, &info);
    ASSERT_NE(storage.value, 0u);
    EXPECT_FALSE(Image(storage)->info.flags & KILN_IMAGE_DEDICATED);
    EXPECT_EQ(Image(storage)->current_layout, (uint32_t)VK_IMAGE_LAYOUT_GENERAL);
    EXPECT_NE(kiln_AcquireStorageImageIndex(device, storage, 6), KILN_NO_INDEX);
    kiln_FreeHandleNow(storage);
}

TEST_F(GpuMemoryDeviceTest, BuffersCopyOnTheGpuAndOneOffWorkWaits)
{
    std::vector<uint32_t> words(4096);
    // The product is cut to 32 bits: word 1 is 2654435761 and word 2 wraps to 1013904226. The
    // factor is odd, so no two words are equal.
    for (size_t i = 0; i < words.size(); ++i) words[i] = (uint32_t)(i * 2654435761u);
    kiln_buffer *source = kiln_CreateStagingBuffer(device, words.size() * 4, words.data());
    kiln_buffer_info info;
    kiln_CreateBufferInfo(&info, 4, 0);
    kiln_buffer *device_local = kiln_CreateBuffer(device, words.size() * 4, &info);
    kiln_buffer *target = kiln_CreateStagingBuffer(device, words.size() * 4, nullptr);
    ASSERT_TRUE(source && device_local && target);
    for (uint32_t type : {KILN_QUEUE_TRANSFER, KILN_QUEUE_GRAPHICS, KILN_QUEUE_COMPUTE}) {
        // Clearing the target makes sure a match below comes from this pass's copy and not from
        // the previous queue type's.
        memset(kiln_BufferData(target), 0, words.size() * 4);
        kiln_queue *queue = kiln_BeginOneTimeCommands(device, type);
        ASSERT_NE(queue, nullptr) << type;
        EXPECT_EQ(kiln_CopyBufferOneTime(queue, source, device_local, words.size() * 4), 1);
        EXPECT_EQ(kiln_CopyBufferOneTime(queue, source, device_local, 1u << 30), 0); // larger than both
        // Must still succeed after the refused copy, so a refusal leaves the open recording
        // usable. It also waits for the GPU, which lets the next batch read device_local without
        // further synchronisation.
        EXPECT_EQ(kiln_EndOneTimeCommands(queue), 1);
        queue = kiln_BeginOneTimeCommands(device, type);
        ASSERT_NE(queue, nullptr);
        kiln_CopyBufferOneTime(queue, device_local, target, words.size() * 4);
        EXPECT_EQ(kiln_EndOneTimeCommands(queue), 1);
        // The CPU may read the target here only because ending the commands waited. This also
        // covers the copy above, whose result is not tested.
        EXPECT_EQ(memcmp(kiln_BufferData(target), words.data(), words.size() * 4), 0) << type;
    }
    EXPECT_EQ(kiln_BufferData(device_local), nullptr);
    uint32_t index = kiln_AcquireStorageBufferIndex(device, device_local);
    EXPECT_NE(index, KILN_NO_INDEX);
    kiln_ReleaseStorageBufferIndex(device, index);
    // Releasing the "no index" value must be harmless, so callers can release without testing
    // whether they ever got an index.
    kiln_ReleaseStorageBufferIndex(device, KILN_NO_INDEX);

    // A host-visible resize keeps the bytes and leaves the old range to the flushes.
    kiln_buffer *grown = source;
    // The call may replace the pointer it is given, so from here on the buffer is reached and
    // freed through grown, never through source.
    ASSERT_EQ(kiln_ResizeBuffer(&grown, 1u << 20), 1);
    EXPECT_EQ(memcmp(kiln_BufferData(grown), words.data(), words.size() * 4), 0);
    kiln_FreeBuffer(grown);
    kiln_FreeBuffer(device_local);
    kiln_FreeBuffer(target);
    kiln_FlushDeferredDestruction(device);
    // The second flush counts the three buffers freed above plus the old range left by the resize:
    // 3 + 1 = 4.
    EXPECT_EQ(kiln_FlushDeferredDestruction(device), 4u);
}

// A large upload goes through a small staging buffer a piece at a time: each piece lands at its
// own offset, and a range past either end is refused with nothing recorded.
TEST_F(GpuMemoryDeviceTest, RegionCopiesLandAtTheirOffsetsAndRangesPastAnEndAreRefused)
{
    constexpr uint64_t kWords = 1024, kPiece = 256;
    std::vector<uint32_t> words(kWords);
    for (size_t i = 0; i < words.size(); ++i) words[i] = (uint32_t)(i * 2246822519u + 7u);
    kiln_buffer *piece = kiln_CreateStagingBuffer(device, kPiece * 4, nullptr);
    kiln_buffer_info info;
    kiln_CreateBufferInfo(&info, 4, 0);
    kiln_buffer *device_local = kiln_CreateBuffer(device, kWords * 4, &info);
    kiln_buffer *target = kiln_CreateStagingBuffer(device, kWords * 4, nullptr);
    ASSERT_TRUE(piece && device_local && target);
    // Pieces in reverse order, so a copy that ignored its offset would leave the first piece last.
    for (uint64_t first = kWords; first > 0;) {
        // Stepping down at the top of the body gives 768, 512, 256, 0 and stops there without
        // unsigned wrap. This needs kWords to be a multiple of kPiece.
        first -= kPiece;
        // The same staging memory is refilled on each pass, which is sound only because the
        // previous pass waited for its copy to finish.
        memcpy(kiln_BufferData(piece), words.data() + first, kPiece * 4);
        kiln_queue *queue = kiln_BeginOneTimeCommands(device, KILN_QUEUE_TRANSFER);
        ASSERT_NE(queue, nullptr);
        EXPECT_EQ(kiln_CopyBufferRegionOneTime(queue, piece, 0, device_local, first * 4, kPiece * 4), 1) << first;
        EXPECT_EQ(kiln_EndOneTimeCommands(queue), 1);
    }
    memset(kiln_BufferData(target), 0, kWords * 4);
    kiln_queue *queue = kiln_BeginOneTimeCommands(device, KILN_QUEUE_TRANSFER);
    ASSERT_NE(queue, nullptr);
    EXPECT_EQ(kiln_CopyBufferRegionOneTime(queue, device_local, 0, target, 0, kWords * 4), 1);
    // The source is 1024 bytes and the target 4096. The first case ends at 4 + 1024 = 1028 and the
    // second at 4092 + 8 = 4100. In the last two, 2^64 - 4 plus 8 wraps to 4, which a plain check
    // of the sum would accept.
    const struct {
        uint64_t source_offset, destination_offset, size;
    } refused[] = {
        {4, 0, kPiece * 4},             // past the source's end
        {0, kWords * 4 - 4, 8},         // past the destination's end
        {kPiece * 4 + 4, 0, 0},         // an empty copy that starts past the source
        {~0ull - 3, 0, 8},              // an offset whose sum would wrap
        {0, ~0ull - 3, 8},
    };
    // These go into the recording that already holds the good copy, so a refused range that was
    // recorded after all could disturb the target compared below.
    for (const auto &c : refused)
        EXPECT_EQ(kiln_CopyBufferRegionOneTime(queue, piece, c.source_offset, target, c.destination_offset, c.size), 0)
            << c.source_offset << " " << c.destination_offset << " " << c.size;
    EXPECT_EQ(kiln_EndOneTimeCommands(queue), 1);
    EXPECT_EQ(memcmp(kiln_BufferData(target), words.data(), kWords * 4), 0);
    kiln_FreeBuffer(piece);
    kiln_FreeBuffer(device_local);
    kiln_FreeBuffer(target);
    kiln_FlushDeferredDestruction(device);
}

TEST_F(GpuMemoryDeviceTest, SamplersBudgetAndLayouts)
{
    kiln_sampler_info clamp, repeat;
    kiln_CreateSamplerInfo(&clamp);
    kiln_CreateSamplerInfoRepeat(&repeat);
    // Repeat is mode 0 in Vulkan, so a zero sum covers all three axes with one check.
    EXPECT_EQ(repeat.address_mode_u + repeat.address_mode_v + repeat.address_mode_w, 0u);
    repeat.address_mode_u = repeat.address_mode_v = repeat.address_mode_w = 2;
    // With the modes set to clamp-to-edge, the two presets must match byte for byte, so they may
    // differ in nothing but addressing.
    EXPECT_EQ(memcmp(&clamp, &repeat, sizeof(clamp)), 0);
    kiln_sampler_handle sampler = kiln_CreateSampler(device, &clamp);
    ASSERT_NE(sampler.value, 0u);
    // The default sampler already holds index 0, so the first one created here gets 1.
    EXPECT_EQ(kiln_AcquireSamplerIndex(device, sampler), 1u);
    kiln_FreeHandleNow(sampler);
    EXPECT_EQ(kiln_AcquireSamplerIndex(device, sampler), KILN_NO_INDEX);

    kiln_memory_budget budget = kiln_GetDeviceMemoryBudget(device);
    // Asking for the budget does not mean the driver offers it, so validity is compared with what
    // the backend found.
    EXPECT_EQ(budget.valid, device->backend->memory_budget);
    if (budget.valid) {
        EXPECT_GT(budget.heap_count, 0u);
    }

    kiln_pipeline_layout_builder builder;
    kiln_BeginPipelineLayoutBuilder(&builder, device);
    builder.push_constant_size = 0;
    kiln_pipeline_layout *layout = kiln_CreatePipelineLayout(&builder);
    ASSERT_NE(layout, nullptr);
    // Creating the layout must leave the builder without its set layout array.
    EXPECT_EQ(builder.set_layouts, nullptr);
    // Left for the device's teardown sweep, as a leaked layout would be.
    (void)layout;
}

TEST_F(GpuMemoryDeviceTest, BudgetStaysZeroWithoutTheFlag)
{
    // Made directly and not through the fixture's CreateDevice, so the test destroys it itself.
    // The fixture's own device, which did ask for the budget, is still alive, so the answer has to
    // be per device.
    kiln_device *plain = kiln_CreateDevice(Builder(KILN_DEVICE_VALIDATION));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(kiln_GetDeviceMemoryBudget(plain).valid, 0u);
    testing::internal::CaptureStdout();
    kiln_DestroyDevice(plain);
    // The text is dropped, but the call is needed to end the capture and give stdout back.
    testing::internal::GetCapturedStdout();
}

} // namespace

// Atlases packed on the host, uploaded as layered images on the software driver with validation
// on, and read back layer by layer.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <string.h>
#include <string>
#include <vector>

#include "device_fixture.h"
#include "kiln_overlay_internal.h"
#include "kiln_vulkan.h"

namespace {

class AtlasDevice : public testing::Test, protected kiln_test::DeviceFixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Begin());
        ASSERT_NE(CreateDevice(KILN_DEVICE_VALIDATION), nullptr);
        kiln_context_info info = kiln_CreateContextInfo(nullptr);
        context_ = kiln_CreateWindowlessContext(device_, &info);
        ASSERT_NE(context_, nullptr);
        kiln_CreateImageCollection(&collection_, 37, 16);
    }
    void TearDown() override
    {
        kiln_FreeImageCollection(&collection_);
        End();
    }

    void AddSolid(uint32_t w, uint32_t h, uint32_t rgba)
    {
        std::vector<uint32_t> pixels((size_t)w * h, rgba);
        ASSERT_NE(kiln_AddImageCollectionPixels(&collection_, pixels.data(), pixels.size() * 4, w, h, 37), nullptr);
    }

    kiln_context *context_ = nullptr;
    kiln_image_collection collection_{};
};

TEST_F(AtlasDevice, LayersReadBackAsPacked)
{
    const uint32_t colours[3] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u};
    for (uint32_t c : colours) AddSolid(48, 40, c);
    // Two bitmaps fit a 64 x 96 layer one above the other; the third goes to a second layer.
    kiln_image_handle atlas = kiln_CreateImageAtlas(context_, &collection_, 64, 96, 0x189);
    auto *image = (kiln_image *)kiln_ResolveHandle(atlas);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->info.flags, 0x20189u);
    EXPECT_EQ(image->info.mip_levels, 1u);
    ASSERT_EQ(image->info.layer_count, 2u);
    ASSERT_EQ(collection_.layer_count, 2u);

    std::vector<uint8_t> layer(64 * 96 * 4);
    for (uint32_t l = 0; l < 2; ++l) {
        ASSERT_EQ(kiln__copy_image_layer_to_memory(device_, image, l, layer.data()), 1);
        EXPECT_EQ(memcmp(layer.data(), collection_.packed_pixels + collection_.layers[l].offset, layer.size()), 0)
            << "layer " << l;
    }
    for (uint32_t k = 0; k < 3; ++k) {
        const kiln_atlas_region &r = collection_.regions[k];
        ASSERT_EQ(kiln__copy_image_layer_to_memory(device_, image, r.layer, layer.data()), 1);
        uint32_t pixel;
        memcpy(&pixel, &layer[((size_t)r.top * 64 + r.left) * 4], 4);
        EXPECT_EQ(pixel, colours[k]);
    }

    EXPECT_EQ(kiln_AcquireImageIndex(device_, atlas, 3) != KILN_NO_INDEX, true);
    EXPECT_EQ(kiln_SetImageCollectionBindlessIndex(&collection_, 7, atlas, 3), 3u);
    EXPECT_EQ(collection_.regions[2].bindless_index, image->bindless_indexes[3]);
    EXPECT_EQ(collection_.regions[2].extra_index, 7u);
    kiln_FreeImage(atlas);
}

// An atlas large enough for host-block memory (on a device that imports host blocks: its image
// and staging block then come from kiln's own huge-page blocks) uploads, mips and reads back as
// packed, with validation watching the imports.
TEST_F(AtlasDevice, ALargeAtlasReadsBackAsPacked)
{
    kiln_FreeImageCollection(&collection_);
    kiln_CreateImageCollection(&collection_, 37, 8);
    std::vector<uint32_t> pixels(512 * 512);
    for (uint32_t k = 0; k < 8; ++k) {
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = (uint32_t)(i * 2654435761u) ^ (k << 24);
        ASSERT_NE(kiln_AddImageCollectionPixels(&collection_, pixels.data(), pixels.size() * 4, 512, 512, 37), nullptr);
    }
    kiln_image_handle atlas = kiln_CreateImageAtlas(context_, &collection_, 1024, 1024, 0);
    auto *image = (kiln_image *)kiln_ResolveHandle(atlas);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(collection_.layer_count, 2u);
    EXPECT_GT(image->info.mip_levels, 1u);
    if (device_->backend->host_pointer_properties) {
        ASSERT_TRUE(image->info.flags & KILN_IMAGE_DEDICATED);
        EXPECT_NE(((kiln_dedicated_memory *)image->memory)->host_block, nullptr);
    }
    std::vector<uint8_t> layer(1024 * 1024 * 4);
    for (uint32_t l = 0; l < 2; ++l) {
        ASSERT_EQ(kiln__copy_image_layer_to_memory(device_, image, l, layer.data()), 1);
        EXPECT_EQ(memcmp(layer.data(), collection_.packed_pixels + collection_.layers[l].offset, layer.size()), 0)
            << "layer " << l;
    }
    kiln_FreeImage(atlas);
}

// A large linear image is mapped as the driver gives it: only optimal images take host blocks,
// and one declared for import without getting it would be a validation error.
TEST_F(AtlasDevice, ALargeHostVisibleImageKeepsTheDriversMemory)
{
    kiln_image_info info;
    kiln_CreateImageInfo(&info, 1024, 1024);
    info.flags = KILN_IMAGE_HOST_VISIBLE | KILN_IMAGE_HOST_COHERENT | KILN_IMAGE_SAMPLED | KILN_IMAGE_TRANSFER_DST;
    kiln_image_handle handle = kiln_CreateImage(device_, &info);
    auto *image = (kiln_image *)kiln_ResolveHandle(handle);
    ASSERT_NE(image, nullptr);
    ASSERT_TRUE(image->info.flags & KILN_IMAGE_DEDICATED);
    EXPECT_EQ(((kiln_dedicated_memory *)image->memory)->host_block, nullptr);
    kiln_FreeImage(handle);
}

TEST_F(AtlasDevice, FlagsChooseTheMipChain)
{
    AddSolid(16, 16, 0xFF336699u);
    struct Case {
        uint32_t flags, expected, mips;
    } cases[] = {{0, 0x21189u, 7}, {0x109, 0x20109u, 1}};
    for (const Case &c : cases) {
        kiln_image_handle atlas = kiln_CreateImageAtlas(context_, &collection_, 64, 64, c.flags);
        auto *image = (kiln_image *)kiln_ResolveHandle(atlas);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->info.flags, c.expected);
        EXPECT_EQ(image->info.mip_levels, c.mips);
        kiln_FreeImage(atlas);
    }
    EXPECT_FALSE(kiln_ResolveHandleIfSet(kiln_CreateImageAtlas(context_, &collection_, 0, 64, 0)));
    EXPECT_FALSE(kiln_ResolveHandleIfSet(kiln_CreateImageAtlas(nullptr, &collection_, 64, 64, 0)));
}


uint32_t g_images_made = 0, g_pools_refused = 0;
uint32_t (*g_create_image)(kiln_device *, kiln_context *, kiln_image *, uint32_t, uint32_t, uint32_t) = nullptr;
uint32_t RefuseImage(kiln_device *, kiln_context *, kiln_image *, uint32_t, uint32_t, uint32_t) { return 0; }
uint32_t CountImage(kiln_device *d, kiln_context *c, kiln_image *i, uint32_t l, uint32_t s, uint32_t f)
{
    uint32_t made = g_create_image(d, c, i, l, s, f);
    g_images_made += made;
    return made;
}
uint32_t RefusePool(kiln_device *, kiln_context *, uint64_t, kiln_buffer_allocator *, kiln_device_memory_pool *)
{
    ++g_pools_refused;
    return 0;
}

uint32_t LiveImages(kiln_device *device)
{
    const kiln_resource_store &store = device->stores[KILN_STORE_IMAGES];
    uint32_t live = 0;
    for (uint32_t w = 0; w < kiln__vector_count(store.live_bits); ++w) live += __builtin_popcountll(store.live_bits[w]);
    return live;
}

TEST_F(AtlasDevice, AFailedImageOrStagingBufferLeavesNothingBehind)
{
    AddSolid(16, 16, 0xFF336699u);
    // A first atlas makes the memory pools an image of this kind lives in.
    kiln_image_handle warm = kiln_CreateImageAtlas(context_, &collection_, 64, 64, 0x109);
    ASSERT_TRUE(kiln_ResolveHandleIfSet(warm));
    kiln_ops *ops = device_->ops;
    struct Case {
        const char *name;
        bool image;
    } cases[] = {{"image refused", true}, {"staging buffer refused", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t images = LiveImages(device_), allocations = device_->live_memory_allocations;
        auto create_image = ops->create_image;
        auto create_pool = ops->create_buffer_memory_pool;
        g_create_image = create_image;
        g_images_made = g_pools_refused = 0;
        ops->create_image = c.image ? RefuseImage : CountImage;
        if (!c.image) ops->create_buffer_memory_pool = RefusePool;
        kiln_image_handle atlas = kiln_CreateImageAtlas(context_, &collection_, 64, 64, 0x109);
        ops->create_image = create_image;
        ops->create_buffer_memory_pool = create_pool;
        EXPECT_EQ(atlas.value, 0u);
        EXPECT_EQ(atlas.store, nullptr);
        if (!c.image) {
            EXPECT_EQ(g_images_made, 1u); // the image was made, then its staging buffer refused
            EXPECT_GE(g_pools_refused, 1u);
        }
        EXPECT_EQ(LiveImages(device_), images);
        EXPECT_EQ(device_->live_memory_allocations, allocations);
    }
    kiln_FreeImage(warm);
}

// An atlas filled a few rows a step, as a host that keeps drawing frames fills it: with staging
// buffers of a few rows (rounded up from the bytes asked to the buffer's own size, not a divisor
// of the 96-row layers) every layer reads back as packed, a step copies what the staging buffer
// holds, and the mip chain follows the flags. An upload given up half way leaves no image and no
// memory behind.
TEST_F(AtlasDevice, AnAtlasUploadedAFewRowsAStepReadsBackAsPacked)
{
    const uint32_t colours[3] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u};
    for (uint32_t c : colours) AddSolid(48, 40, c);
    ASSERT_EQ(kiln_PackImageCollection(&collection_, 64, 96), 1);
    ASSERT_EQ(collection_.layer_count, 2u);
    const uint64_t row = 64 * 4;
    struct Case {
        uint32_t flags, mips;
        uint64_t staging_bytes;
    } cases[] = {{0x189, 1, 7 * row}, {0, 7, 7 * row + 5}, {0x189, 1, 1}, {0x189, 1, 1000 * row}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags << ", staging " << c.staging_bytes);
        const uint32_t images = LiveImages(device_);
        kiln_atlas_upload upload;
        ASSERT_EQ(kiln_BeginImageAtlasUpload(context_, &collection_, c.flags, c.staging_bytes, &upload), 1);
        const uint64_t rows = kiln_BufferSize(upload.staging) / row;
        EXPECT_GE(rows, std::min<uint64_t>(96, std::max<uint64_t>(1, c.staging_bytes / row)));
        const uint32_t layer_steps = (uint32_t)((96 + rows - 1) / rows);
        EXPECT_GT(layer_steps, c.staging_bytes < 1000 * row ? 1u : 0u) << "the small buffers take several steps";
        uint32_t steps = 0;
        int copied = 0;
        while ((copied = kiln_ContinueImageAtlasUpload(&upload)) == 0) ASSERT_LT(++steps, 1000u);
        ASSERT_EQ(copied, 1);
        EXPECT_EQ(steps + 1, 2 * layer_steps);
        kiln_image_handle atlas = kiln_FinishImageAtlasUpload(&upload);
        auto *image = (kiln_image *)kiln_ResolveHandle(atlas);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(upload.image, nullptr) << "the upload is over";
        EXPECT_EQ(image->info.mip_levels, c.mips);
        EXPECT_EQ(LiveImages(device_), images + 1);
        std::vector<uint8_t> layer(64 * 96 * 4);
        for (uint32_t l = 0; l < 2; ++l) {
            ASSERT_EQ(kiln__copy_image_layer_to_memory(device_, image, l, layer.data()), 1);
            EXPECT_EQ(memcmp(layer.data(), collection_.packed_pixels + collection_.layers[l].offset, layer.size()), 0)
                << "layer " << l;
        }
        kiln_FreeImage(atlas);
    }

    const uint32_t images = LiveImages(device_), allocations = device_->live_memory_allocations;
    kiln_atlas_upload upload;
    ASSERT_EQ(kiln_BeginImageAtlasUpload(context_, &collection_, 0x189, 7 * row, &upload), 1);
    ASSERT_EQ(kiln_ContinueImageAtlasUpload(&upload), 0);
    kiln_AbandonImageAtlasUpload(&upload);
    EXPECT_EQ(upload.image, nullptr);
    EXPECT_EQ(LiveImages(device_), images);
    EXPECT_EQ(device_->live_memory_allocations, allocations);
    EXPECT_EQ(kiln_FinishImageAtlasUpload(&upload).value, 0u);
    EXPECT_EQ(kiln_ContinueImageAtlasUpload(&upload), -1);
    kiln_image_collection unpacked{};
    EXPECT_EQ(kiln_BeginImageAtlasUpload(context_, &unpacked, 0x189, row, &upload), 0) << "nothing packed";
}

// A collection placed without packing its pixels uploads, a few rows a step, the same layers a
// packed one holds: each step's rows come from the bitmaps themselves, among them the frames of a
// sheet the collection took over, which read their rows at the sheet's stride.
TEST_F(AtlasDevice, APlacedCollectionUploadsTheLayersAPackedOneHolds)
{
    AddSolid(48, 40, 0xFF0000FFu);
    AddSolid(20, 30, 0xFF00FF00u);
    kiln_bitmap sheet{};
    ASSERT_EQ(kiln_CreateBitmap(&sheet, 30, 20, 37), 1);
    for (uint64_t i = 0; i < sheet.size; ++i) sheet.data[i] = (uint8_t)(i * 7 + 3);
    ASSERT_NE(kiln_TakeImageCollectionSheet(&collection_, &sheet, 10, 10, 5), nullptr);
    EXPECT_EQ(sheet.data, nullptr) << "the collection took the sheet's block";
    ASSERT_EQ(collection_.count, 2u + 5u);

    ASSERT_EQ(kiln_PackImageCollection(&collection_, 64, 96), 1);
    ASSERT_GE(collection_.layer_count, 1u);
    const uint32_t layers = collection_.layer_count;
    const std::vector<uint8_t> packed(collection_.packed_pixels, collection_.packed_pixels + collection_.packed_size);
    ASSERT_EQ(kiln_PlaceImageCollection(&collection_, 64, 96), 1);
    EXPECT_EQ(collection_.packed_pixels, nullptr);
    ASSERT_EQ(collection_.layer_count, layers);

    kiln_atlas_upload upload;
    ASSERT_EQ(kiln_BeginImageAtlasUpload(context_, &collection_, 0x189, 7 * 64 * 4, &upload), 1);
    uint32_t steps = 0;
    int copied = 0;
    while ((copied = kiln_ContinueImageAtlasUpload(&upload)) == 0) ASSERT_LT(++steps, 1000u);
    ASSERT_EQ(copied, 1);
    kiln_image_handle atlas = kiln_FinishImageAtlasUpload(&upload);
    auto *image = (kiln_image *)kiln_ResolveHandle(atlas);
    ASSERT_NE(image, nullptr);
    std::vector<uint8_t> layer(64 * 96 * 4);
    for (uint32_t l = 0; l < layers; ++l) {
        ASSERT_EQ(kiln__copy_image_layer_to_memory(device_, image, l, layer.data()), 1);
        EXPECT_EQ(memcmp(layer.data(), packed.data() + collection_.layers[l].offset, layer.size()), 0) << "layer " << l;
    }
    kiln_FreeImage(atlas);
}

} // namespace

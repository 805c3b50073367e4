// Buffer allocators, buffers, deferred release, bindless index pools, the clamping of binding
// sizes and image creation logic, against the recording operations table (no GPU).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "device_fixture.h"
#include "recording_ops.h"

namespace {

using kiln_test::CpuDevice;
using kiln_test::RecordingOps;

constexpr uint64_t KiB = 1024, MiB = 1024 * 1024;

// Fixture that runs the memory code with a recorder in place of the driver. SetUp fixes the
// alignment and size limits, so the byte counts in the tests below follow from these numbers and
// not from a real GPU. Tests look up recorded calls by operation number (20 creates a buffer pool,
// 21 an image pool, 93 destroys a pool) and make an operation fail with SetResult.
class GpuMemoryTest : public testing::Test {
protected:
    void SetUp() override
    {
        device = cpu.device;
        // The recorder must be installed before kiln__init_device_resources runs, so that calls
        // made during initialisation reach it too.
        device->ops = &ops.ops;
        device->buffer_alignment = 256;
        // The limit is inclusive: a request of 65536 bytes still goes to the small pools and one
        // of 65537 does not, as RequestsLandInTheirKindsPool checks.
        device->builder.small_buffer_limit = 65536;
        device->builder.dedicated_image_limit = 4 * MiB;
        ASSERT_TRUE(kiln__init_device_resources(device));
        // Dropping the calls recorded during initialisation lets tests assert absolute counts.
        ops.Clear();
    }
    void TearDown() override
    {
        // Deferred buffers wait in one of two lists, chosen by the low bit of deferral_counter.
        // Both are emptied, since a test may end with buffers queued in either.
        for (uint32_t parity = 0; parity < 2; ++parity) kiln__free_deferred_buffers(device, parity);
        // A global set's record came from the recording ops, which own it; the device's teardown
        // would hand it to the device allocator, which never gave it out.
        device->resources->global_set = nullptr;
        kiln__end_device_resources_teardown(device);
    }

    kiln_buffer_allocator *AllocatorOf(kiln_buffer *buffer) { return kiln__buffer_allocator_of(buffer); }

    kiln_buffer *Make(uint64_t size, uint32_t type, uint32_t usage)
    {
        kiln_buffer_info info;
        kiln_CreateBufferInfo(&info, type, usage);
        return kiln_CreateBuffer(device, size, &info);
    }

    CpuDevice cpu{16u << 20};
    RecordingOps ops;
    // Borrowed from cpu, which is why TearDown ends its resources but does not free the device
    // itself.
    kiln_device *device = nullptr;
};

TEST_F(GpuMemoryTest, BufferInfoMapsTypesAndUsages)
{
    struct Case {
        uint32_t type, usage, expected_usage, expected_properties;
    } cases[] = {{3, 1, 0x10, 6},  {9, 0, 0x3, 1},   {4, 5, 0x23, 0},  {1, 2, 0x83, 10},
                 {2, 0, 0x43, 1},  {5, 0, 0x123, 1}, {6, 0, 0xA3, 1},  {7, 0, 0x63, 1}};
    for (const Case &c : cases) {
        kiln_buffer_info info;
        // A nonzero fill exposes any field that kiln_CreateBufferInfo leaves unwritten; with
        // zeroed memory the check of the four remaining fields would pass by luck.
        memset(&info, 0xCD, sizeof(info));
        kiln_CreateBufferInfo(&info, c.type, c.usage);
        EXPECT_EQ(info.usage, c.expected_usage) << c.type;
        EXPECT_EQ(info.memory_properties, c.expected_properties) << c.usage;
        // OR-ing the fields gives zero only if each of them is zero, so one check covers all four.
        EXPECT_EQ(info.image_usage | info.alignment | info.memory_kind | info.memory_type_bits, 0u);
    }
}

TEST_F(GpuMemoryTest, RequestsLandInTheirKindsPool)
{
    // Each row gives a request and the pool it must land in. The range is the size rounded up to a
    // multiple of the minimum allocation: 100 becomes 1 KiB, and 65537 needs two units of 64 KiB,
    // so 128 KiB.
    struct Case {
        uint64_t size;
        uint32_t properties;
        const char *name;
        uint64_t pool_size, minimum, range;
    } cases[] = {
        {100, 1, "Small Device Buffers", 4 * MiB, 1 * KiB, 1 * KiB},
        {65536, 1, "Small Device Buffers", 4 * MiB, 1 * KiB, 64 * KiB},
        {65537, 1, "Device Buffers", 32 * MiB, 64 * KiB, 128 * KiB},
        {70000, 6, "Host buffers", 32 * MiB, 64 * KiB, 128 * KiB},
        {1 * MiB, 0, "Derived Pool", 4 * MiB, 32 * KiB, 1 * MiB},
        {40 * MiB, 10, "GPU Read Buffers (large)", 64 * MiB, 64 * KiB, 40 * MiB}, // first pool: next power of two
    };
    for (const Case &c : cases) {
        kiln_buffer_info info{};
        info.usage = 0x3;
        info.memory_properties = c.properties;
        kiln_buffer *buffer = kiln_CreateBuffer(device, c.size, &info);
        ASSERT_NE(buffer, nullptr) << c.size;
        kiln_buffer_allocator *allocator = AllocatorOf(buffer);
        EXPECT_STREQ(allocator->name, c.name) << c.size;
        EXPECT_EQ(allocator->minimum_allocation, c.minimum) << c.size;
        EXPECT_EQ(buffer->size, c.range) << c.size;
        EXPECT_EQ(buffer->pool->size, c.pool_size) << c.size;
        // A new buffer's flags equal the usage it was created with. KILN_BUFFER_QUEUED is added
        // later, when the buffer is queued for release.
        EXPECT_EQ(buffer->flags, 0x3u);
        EXPECT_EQ(buffer->memory_offset % 256, 0u);
        kiln_FreeBufferNow(buffer);
    }
    // A derived kind above 4 MiB takes its power of two.
    kiln_buffer_info info{};
    info.usage = 0x3;
    info.memory_properties = 0x40; // no pool-size entry, a kind of its own
    kiln_buffer *large = kiln_CreateBuffer(device, 5 * MiB, &info);
    ASSERT_NE(large, nullptr);
    // Without a pool-size entry the pool follows the request: 1 MiB got 4 MiB in the table above,
    // while 5 MiB rounds up to 8 MiB and also gets the coarser 64 KiB minimum.
    EXPECT_EQ(large->pool->size, 8 * MiB);
    EXPECT_EQ(AllocatorOf(large)->minimum_allocation, 64 * KiB);
    kiln_FreeBufferNow(large);
}

TEST_F(GpuMemoryTest, PoolsGrowByTheBaseSizeAndImageMemoryStartsSmall)
{
    // The first 20 MiB leaves 12 MiB free in a 32 MiB pool, too little for the second, which opens
    // a pool of 32 + min(32, 32) = 64 MiB. The third still fits there beside the second.
    kiln_buffer *first = Make(20 * MiB, 4, 0);
    kiln_buffer *second = Make(20 * MiB, 4, 0);
    kiln_buffer *third = Make(20 * MiB, 4, 0);
    // The two pools have 12 and 24 MiB left, so 30 MiB needs a third one: 32 + min(32, 64) = 64
    // MiB. Growth adds at most the base size, however large the newest pool is.
    kiln_buffer *fourth = Make(30 * MiB, 4, 0);
    // The third pool has 34 MiB left, so 60 MiB forces a fourth. The request exceeds the 32 MiB
    // base and is rounded up to 64 MiB before the growth is added.
    kiln_buffer *fifth = Make(60 * MiB, 4, 0);
    ASSERT_TRUE(first && second && third && fourth && fifth);
    kiln_buffer_allocator *allocator = AllocatorOf(first);
    ASSERT_EQ(kiln__vector_count(allocator->pools), 4u);
    EXPECT_EQ(allocator->pools[0]->size, 32 * MiB);
    EXPECT_EQ(allocator->pools[1]->size, 64 * MiB);
    EXPECT_EQ(allocator->pools[2]->size, 64 * MiB);
    EXPECT_EQ(allocator->pools[3]->size, 128 * MiB); // forced above the base: 64 MiB + min(64, newest)
    EXPECT_EQ(third->pool, second->pool);

    kiln_buffer_info image{};
    // A nonzero image_usage is what marks this request as image memory; alignment and
    // memory_type_bits stand in for the requirements an image would bring.
    image.image_usage = VK_IMAGE_USAGE_SAMPLED_BIT;
    image.memory_properties = 1;
    image.alignment = 4096;
    image.memory_type_bits = 1;
    kiln_buffer *a = kiln_CreateBuffer(device, 300 * KiB, &image);
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(AllocatorOf(a)->name, "Image Buffers");
    EXPECT_EQ(a->pool->size, 2 * MiB);
    EXPECT_EQ(ops.Last(21)->Int(2), 2 * MiB); // image memory pools, never buffer pools
    kiln_buffer *b = kiln_CreateBuffer(device, 3 * MiB, &image);
    ASSERT_NE(b, nullptr);
    // After 300 KiB the 2 MiB pool cannot hold 3 MiB. The new pool is 8 MiB plus the 2 MiB of the
    // newest one.
    EXPECT_EQ(b->pool->size, 10 * MiB);
    // Four is the number of buffer pools made above; the two image pools went through operation 21
    // and must not raise this count.
    EXPECT_EQ(ops.Count(20), 4u);
}

TEST_F(GpuMemoryTest, SmallBuffersShareOnePoolAndFreedNeighboursMerge)
{
    std::vector<kiln_buffer *> buffers;
    // 1000 requests of 100 bytes take 1 KiB each, about 1000 KiB in total, well inside one 4 MiB
    // pool.
    for (int i = 0; i < 1000; ++i) buffers.push_back(Make(100, 1, 0));
    EXPECT_EQ(ops.Count(20), 1u);
    for (kiln_buffer *b : buffers) ASSERT_NE(b, nullptr);
    // Free two neighbours: a request for both their bytes fits exactly where they were.
    uint64_t offset = buffers[10]->memory_offset;
    ASSERT_EQ(buffers[11]->memory_offset, offset + 1 * KiB);
    kiln_FreeBufferNow(buffers[10]);
    kiln_FreeBufferNow(buffers[11]);
    // More than 3 MiB is still free behind the thousand buffers, so getting the old offset back
    // shows both that the two 1 KiB holes became one range and that the hole is preferred to the
    // tail.
    kiln_buffer *merged = Make(2 * KiB, 1, 0);
    ASSERT_NE(merged, nullptr);
    EXPECT_EQ(merged->memory_offset, offset);
    EXPECT_EQ(merged->size, 2 * KiB);
    kiln_FreeBufferNow(buffers[10]); // already part of another range: a no-op
    EXPECT_EQ(merged->size, 2 * KiB);
    // Buffers 10 and 11 are skipped because their bytes now belong to merged, which is freed on
    // its own.
    for (size_t i = 0; i < buffers.size(); ++i)
        if (i != 10 && i != 11) kiln_FreeBufferNow(buffers[i]);
    kiln_FreeBufferNow(merged);
    // Everything back: the pool is one free range again.
    kiln_buffer *whole = Make(64 * KiB, 1, 0);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(ops.Count(20), 1u);
    kiln_FreeBufferNow(whole);
}

TEST_F(GpuMemoryTest, FailedPoolsAndRangesLeaveNothingBehind)
{
    // A zero result makes every following pool creation fail until ResetResult is called.
    ops.SetResult(20, 0);
    EXPECT_EQ(Make(100, 1, 0), nullptr);
    EXPECT_NE(cpu.Log().find("Unable to allocate memory for buffer memory pool. Tried to allocate 4194304."),
              std::string::npos);
    kiln_buffer_info info;
    kiln_CreateBufferInfo(&info, 1, 0);
    // The allocator for a kind is made on demand with its first pool. If that pool fails, the
    // allocator must go as well, or later lookups would find one without any memory.
    EXPECT_EQ(kiln__find_buffer_allocator(device, kiln__allocator_key(&info, KILN_SIZE_CLASS_SMALL)), nullptr);
    EXPECT_EQ(ops.Count(93), 1u); // the pool was destroyed

    ops.ResetResult(20);
    kiln_buffer *big = Make(20 * MiB, 1, 0);
    ASSERT_NE(big, nullptr);
    ops.SetResult(20, 0);
    // The 32 MiB pool has only 12 MiB left, so this request needs a second pool of 64 MiB, the
    // 67108864 in the log. The failure is logged twice: once for the pool and once for the
    // 20971520 bytes asked for.
    EXPECT_EQ(Make(20 * MiB, 1, 0), nullptr);
    std::string log = cpu.Log();
    EXPECT_NE(log.find("Tried to allocate 67108864."), std::string::npos) << log;
    EXPECT_NE(log.find("Unable to allocate 20971520 of memory."), std::string::npos) << log;
    // The failed pool must not stay in the allocator's list, while the pool that holds big is kept
    // along with its contents.
    EXPECT_EQ(kiln__vector_count(AllocatorOf(big)->pools), 1u);
    kiln_FreeBufferNow(big);

    kiln_image_info image;
    kiln_CreateImageInfo(&image, 16, 16);
    EXPECT_EQ(kiln_CreateImage(device, &image).value, 0u); // no stores on this device: refused
}

TEST_F(GpuMemoryTest, DeferredReleaseWaitsTwoFlushes)
{
    // Flushing with nothing queued returns 0. Two flushes also bring the low bit of the counter
    // back to where it was, so both lists have been visited once.
    EXPECT_EQ(kiln_FlushDeferredDestruction(device), 0u);
    EXPECT_EQ(kiln_FlushDeferredDestruction(device), 0u);
    kiln_buffer *buffer = Make(100, 1, 0);
    kiln_FreeBuffer(buffer);
    // The second call finds the buffer already queued. A second entry would release the same range
    // twice, perhaps after somebody else had been given it.
    kiln_FreeBuffer(buffer);
    EXPECT_EQ(kiln__vector_count(device->resources->deferred_buffers[device->deferral_counter & 1]), 1u);
    EXPECT_FALSE(kiln__buffer_is_free(buffer));
    // The first flush reaches the other list and releases nothing; the second comes back to the
    // list holding the buffer and reports one release. Frames still in flight get that time to
    // finish with it.
    EXPECT_EQ(kiln_FlushDeferredDestruction(device), 0u);
    EXPECT_FALSE(kiln__buffer_is_free(buffer));
    EXPECT_EQ(kiln_FlushDeferredDestruction(device), 1u);
    EXPECT_TRUE(kiln__buffer_is_free(buffer));
    // Both ways of freeing have to accept a buffer that is already free, and null, so callers need
    // not track either state.
    kiln_FreeBuffer(buffer);
    kiln_FreeBufferNow(buffer);
    kiln_FreeBuffer(nullptr);
    kiln_FreeBufferNow(nullptr);
    EXPECT_EQ(kiln_FlushDeferredDestruction(device), 0u);
    EXPECT_EQ(kiln_FlushDeferredDestruction(nullptr), 0u);
}

TEST_F(GpuMemoryTest, DedicatedBuffersOwnOnePool)
{
    kiln_buffer_info info;
    kiln_CreateBufferInfo(&info, 4, 0);
    kiln_buffer *buffer = kiln_CreateDedicatedBuffer(device, 10, &info);
    ASSERT_NE(buffer, nullptr);
    // Ten bytes are still rounded up to the 1 KiB minimum, but the pool is exactly as large as the
    // buffer, so nothing else can share it.
    EXPECT_EQ(buffer->size, 1 * KiB);
    EXPECT_EQ(buffer->pool->size, 1 * KiB);
    EXPECT_EQ(device->resources->dedicated_count, 1u);
    EXPECT_EQ(device->resources->dedicated_bytes, 1 * KiB);
    kiln_FreeBufferNow(buffer);
    EXPECT_EQ(device->resources->dedicated_count, 0u);
    EXPECT_EQ(device->resources->dedicated_bytes, 0u);
    // With its only buffer gone the dedicated pool is destroyed at once, whereas shared pools stay
    // for reuse.
    EXPECT_EQ(ops.Count(93), 1u);

    ops.SetResult(20, 0);
    EXPECT_EQ(kiln_CreateDedicatedBuffer(device, 10, &info), nullptr);
    // The counters may move only after the pool exists; otherwise a failed creation would leave
    // them too high for good.
    EXPECT_EQ(device->resources->dedicated_count, 0u);
}

TEST_F(GpuMemoryTest, ResizingAndGrowth)
{
    kiln_buffer *buffer = Make(1 * KiB, 1, 0);
    kiln_buffer *same = buffer;
    // 1000 bytes fit in the 1 KiB already held, so the pointer stays. Resize reports 1 because the
    // buffer has the wanted room, while the grow functions below report 0 when they had nothing to
    // do.
    EXPECT_EQ(kiln_ResizeBuffer(&buffer, 1000), 1);
    EXPECT_EQ(buffer, same);

    kiln_buffer *grown = Make(4800, 4, 0);
    kiln_buffer *before = grown;
    EXPECT_EQ(kiln_GrowBuffer(&grown, 48, 0), 0);
    EXPECT_EQ(kiln_GrowBuffer(&grown, 48, 4000), 0); // already holds it
    // The last argument is a byte count, not a number of 48-byte elements. 9600 rounds up to ten
    // units of 1 KiB, 10240 bytes, which lies between the two bounds checked next.
    EXPECT_EQ(kiln_GrowBuffer(&grown, 48, 9600), 1);
    EXPECT_GE(grown->size, 9600u);
    EXPECT_LT(grown->size, 9600u + 1024);
    EXPECT_NE(grown, before);
    EXPECT_TRUE(before->flags & KILN_BUFFER_QUEUED); // the old range waits for frames in flight
    // Comparing the whole value, not just the usage bits, also shows that the queued flag of the
    // old buffer was not carried over.
    EXPECT_EQ(grown->flags, 0x23u);

    // Host-visible memory moves the same way: new range, old one deferred.
    kiln_buffer *host = Make(1 * KiB, 4, 1);
    kiln_buffer *old_host = host;
    EXPECT_EQ(kiln_ResizeBuffer(&host, 200 * KiB), 1);
    EXPECT_NE(host, old_host);
    EXPECT_FALSE(kiln__buffer_is_free(old_host));
    EXPECT_TRUE(old_host->flags & KILN_BUFFER_QUEUED);
    EXPECT_EQ(kiln_GrowBufferToSize(&host, 100), 0);

    // A failed resize keeps the old buffer as it was.
    ops.SetResult(20, 0);
    // No existing pool can hold 500 MiB, so the resize has to create one and fails there. The new
    // range must be obtained before the old buffer is queued, or the caller would be left with a
    // buffer about to disappear.
    kiln_buffer *kept = host;
    EXPECT_EQ(kiln_ResizeBuffer(&host, 500 * MiB), 0);
    EXPECT_EQ(host, kept);
    EXPECT_FALSE(kiln__buffer_is_free(host));
    kiln_buffer *null_buffer = nullptr;
    EXPECT_EQ(kiln_ResizeBuffer(&null_buffer, 10), 0);
    EXPECT_EQ(kiln_ResizeBuffer(nullptr, 10), 0);
}

TEST_F(GpuMemoryTest, SettingAPoolSizeTwiceKeepsOneEntry)
{
    kiln_pool_key key{0x40, 0, 0};
    uint32_t entries = kiln__vector_count(device->resources->pool_sizes.entries);
    kiln_SetDevicePoolSize(device, "first", &key, 1 * KiB, 1 * MiB);
    // Entries are found by the hash of the key, so the second call overwrites name, pool size and
    // minimum in place instead of adding an entry that lookups might never reach.
    kiln_SetDevicePoolSize(device, "second", &key, 2 * KiB, 2 * MiB);
    EXPECT_EQ(kiln__vector_count(device->resources->pool_sizes.entries), entries + 1);
    kiln_pool_size size = kiln__find_pool_size(device, kiln__pool_key_hash(&key));
    EXPECT_STREQ(size.name, "second");
    EXPECT_EQ(size.pool_size, 2 * MiB);
    EXPECT_EQ(size.minimum_allocation, 2 * KiB);
    kiln_pool_key missing{0x80, 0, 0};
    // A lookup that finds nothing returns an entry with pool_size 0, so zero means that no size is
    // set for the kind.
    EXPECT_EQ(kiln__find_pool_size(device, kiln__pool_key_hash(&missing)).pool_size, 0u);
    EXPECT_NE(cpu.Log().find("Set device pool sizes"), std::string::npos);
}

TEST_F(GpuMemoryTest, BudgetNeedsTheDeviceFlag)
{
    EXPECT_EQ(kiln_GetDeviceMemoryBudget(device).valid, 0u);
    // Without the flag the budget is marked invalid and the driver is not even asked, so callers
    // must check valid before using the numbers.
    EXPECT_EQ(ops.Count(23), 0u);
    device->flags |= KILN_DEVICE_MEMORY_BUDGET;
    kiln_GetDeviceMemoryBudget(device);
    EXPECT_EQ(ops.Count(23), 1u);
}

//-----------------------------------------------------------------------------
// Bindless indexes
//-----------------------------------------------------------------------------

class BindlessTest : public GpuMemoryTest {
protected:
    void SetUp() override
    {
        GpuMemoryTest::SetUp();
        // Binding 0, the samplers, gets 64 slots and the other eight get 100. The counts must be
        // in place before the layout is created, because each index pool takes its capacity from
        // them.
        for (uint32_t b = 0; b < 9; ++b) device->resources->binding_counts[b] = b == 0 ? 64 : 100;
        ASSERT_TRUE(kiln__create_global_bindless_layout(device));
        set = device->resources->global_layout;
        ops.Clear();
    }
    // Points at the layout stored in the device's resources; tests borrow it and must not free it.
    kiln_bindless_set *set = nullptr;
};

TEST_F(BindlessTest, SamplerBindingHandsOutEveryIndexOnce)
{
    // Fresh indexes come out in ascending order from 0. Once all 64 are out, KILN_NO_INDEX is
    // returned, as it is for an unknown binding or a null set.
    for (uint32_t i = 0; i < 64; ++i) EXPECT_EQ(kiln__pop_bindless_index(set, 0), i);
    EXPECT_EQ(kiln__pop_bindless_index(set, 0), KILN_NO_INDEX);
    EXPECT_EQ(kiln__pop_bindless_index(set, 42), KILN_NO_INDEX);
    EXPECT_EQ(kiln__pop_bindless_index(nullptr, 0), KILN_NO_INDEX);

    for (uint32_t i = 0; i < 10; ++i) kiln__pop_bindless_index(set, 5);
    kiln__release_bindless_index(set, 5, 5);
    kiln__release_bindless_index(set, 5, 5);
    kiln__release_bindless_index(set, 5, KILN_NO_INDEX);
    kiln__release_bindless_index(set, 5, 77); // never handed out
    kiln__release_bindless_index(set, 99, 1);
    // Of the five releases only the first counts. Had the repeated 5 or the 77 been accepted, the
    // next pop would return one of them instead of 10, the first index never used.
    EXPECT_EQ(kiln__pop_bindless_index(set, 5), 5u);
    EXPECT_EQ(kiln__pop_bindless_index(set, 5), 10u);
    // One bit per slot in 64-bit words: 100 slots need two words.
    EXPECT_EQ(kiln__vector_count(set->index_pools[5].free_bits), 2u);
}

TEST_F(BindlessTest, ReleasedImageSlotsPointBackAtTheDefaults)
{
    // Plain zeroed records are enough here, since the test only compares the pointers that reach
    // the recorder.
    kiln_image flat{}, cube{};
    kiln_image_view flat_view{}, cube_view{}, array_view{};
    flat.default_view = &flat_view;
    cube.default_view = &cube_view;
    device->resources->default_image = &flat;
    device->resources->default_cube = &cube;
    device->resources->cube_array_view = &array_view;
    // Each sampled binding has a default of matching shape. Position 8 uses the cube image but
    // with the separate array view, so checking the image alone would not tell it from position 2.
    struct Case {
        uint32_t position;
        kiln_image *image;
        kiln_image_view *view;
    } cases[] = {{1, &flat, &flat_view}, {2, &cube, &cube_view}, {3, &flat, &flat_view},
                 {4, &flat, &flat_view}, {8, &cube, &array_view}};
    for (const Case &c : cases) {
        uint32_t index = kiln__pop_bindless_index(set, c.position);
        ops.Clear();
        kiln__release_bindless_index(set, c.position, index);
        const kiln_test::RecordedCall *write = ops.Last(53);
        ASSERT_NE(write, nullptr) << c.position;
        EXPECT_EQ(write->Int(1), c.position);
        EXPECT_EQ(write->Int(2), index);
        EXPECT_EQ(write->Int(3), (uint64_t)KILN_DESCRIPTOR_SAMPLED_IMAGE);
        EXPECT_EQ(write->Pointer<kiln_image>(4), c.image);
        EXPECT_EQ(write->Pointer<kiln_image_view>(5), c.view);
    }
    // Samplers and uniform buffers have no default to fall back on, so releasing their slots
    // records neither an image write nor a buffer write.
    for (uint32_t position : {0u, 7u}) {
        uint32_t index = kiln__pop_bindless_index(set, position);
        ops.Clear();
        kiln__release_bindless_index(set, position, index);
        EXPECT_EQ(ops.Count(53), 0u) << position;
        EXPECT_EQ(ops.Count(54), 0u) << position;
    }
    // Storage slots are emptied, not pointed at a default every dispatch would write.
    {
        uint32_t index = kiln__pop_bindless_index(set, 6);
        ops.Clear();
        kiln__release_bindless_index(set, 6, index);
        const kiln_test::RecordedCall *write = ops.Last(53);
        ASSERT_NE(write, nullptr);
        EXPECT_EQ(write->Int(2), index);
        EXPECT_EQ(write->Int(3), (uint64_t)KILN_DESCRIPTOR_STORAGE_IMAGE);
        EXPECT_EQ(write->Pointer<kiln_image_view>(5), nullptr);
        index = kiln__pop_bindless_index(set, 5);
        ops.Clear();
        kiln__release_bindless_index(set, 5, index);
        write = ops.Last(54);
        ASSERT_NE(write, nullptr);
        EXPECT_EQ(write->Int(2), index);
        EXPECT_EQ(write->Pointer<kiln_buffer>(3), nullptr);
    }
    // The defaults are locals of this test, and TearDown runs after they are gone, so the device
    // must not keep pointers to them.
    device->resources->default_image = nullptr;
    device->resources->default_cube = nullptr;
    device->resources->cube_array_view = nullptr;
}

TEST_F(BindlessTest, ConcurrentAcquireAndReleaseNeverShareAnIndex)
{
    // Each thread holds at most four indexes, 16 in all against a capacity of 100, so the pool can
    // never run dry and any miss is an error in the pool itself.
    constexpr uint32_t kThreads = 4, kPairs = 250000;
    uint32_t capacity = set->index_pools[5].capacity;
    // One flag per index, set while a thread holds it. The flags are kept apart from the pool, so
    // they can contradict it.
    std::vector<std::atomic<uint8_t>> owned(capacity);
    std::atomic<uint32_t> duplicates{0}, misses{0};
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            uint32_t held[4];
            for (uint32_t i = 0; i < kPairs; ++i) {
                // The four slots are reused in turn, so from the fifth round on each thread gives
                // back its oldest index before taking a new one.
                uint32_t slot = i & 3;
                if (i >= 4) {
                    // The flag must be cleared before the release. As soon as the index is back,
                    // another thread may pop it and set the flag, and a later clear would erase
                    // that thread's mark.
                    owned[held[slot]].store(0);
                    kiln__release_bindless_index(set, 5, held[slot]);
                }
                uint32_t index = kiln__pop_bindless_index(set, 5);
                if (index == KILN_NO_INDEX) {
                    misses++;
                    index = kiln__pop_bindless_index(set, 5);
                    if (index == KILN_NO_INDEX) return;
                }
                // The exchange returns the previous value in the same atomic step, so a 1 proves
                // that another holder had not yet let go of the index.
                if (owned[index].exchange(1)) duplicates++;
                held[slot] = index;
            }
            // Returning the last four indexes lets the checks after the join expect a full pool.
            for (uint32_t slot = 0; slot < 4; ++slot) {
                owned[held[slot]].store(0);
                kiln__release_bindless_index(set, 5, held[slot]);
            }
        });
    }
    for (std::thread &thread : threads) thread.join();
    EXPECT_EQ(duplicates.load(), 0u);
    EXPECT_EQ(misses.load(), 0u);
    // Every index handed out is back: popping drains the list, then the never-used ones.
    kiln_bindless_index_pool &pool = set->index_pools[5];
    // next counts the indexes ever taken from the unused part. If the free list has the same
    // length, none was lost, and the loop below shows that none is in it twice.
    EXPECT_EQ(kiln__vector_count(pool.free_list), pool.next);
    std::vector<bool> seen(capacity);
    for (uint32_t i = 0; i < capacity; ++i) {
        uint32_t index = kiln__pop_bindless_index(set, 5);
        ASSERT_NE(index, KILN_NO_INDEX);
        EXPECT_FALSE(seen[index]);
        seen[index] = true;
    }
    EXPECT_EQ(kiln__pop_bindless_index(set, 5), KILN_NO_INDEX);
}

TEST_F(GpuMemoryTest, BindingCountsAreClampedToTheDevice)
{
    // With a limit of 3000 and 3584 requested, 1024 * 3000 / 3584 rounds down to 857 and 256 to
    // 214, 2999 in total. With a limit of 4 the shares would be 1 and 0, and 0 is raised to 1, so
    // the five bindings exceed the limit and a message says so. A limit of 0 means unknown and
    // leaves the counts alone.
    struct Case {
        uint32_t sampled_limit, storage_buffer_limit;
        uint32_t expected[9];
        const char *message;
    } cases[] = {
        {3000, 5000, {64, 857, 857, 857, 214, 1024, 1024, 64, 214},
         "Bindless sampled image counts total 3584 but the device allows 3000, scaling them down proportionally."},
        {4, 5000, {64, 1, 1, 1, 1, 1024, 1024, 64, 1},
         "Device sampled image limit of 4 is below the five bindings the global layout declares."},
        {100000, 500, {64, 1024, 1024, 1024, 256, 500, 1024, 64, 256},
         "Bindless storage buffer count reduced from 1024 to the device limit of 500."},
        {0, 500, {64, 1024, 1024, 1024, 256, 1024, 1024, 64, 256}, nullptr},
    };
    device->builder.bindless_sampler_count = 64;
    // The five sampled counts belong to bindings 1, 2, 3, 4 and 8, in that order, which is why the
    // last 256 shows up at the end of the expected rows.
    const uint32_t sampled[5] = {1024, 1024, 1024, 256, 256};
    memcpy(device->builder.bindless_sampled_image_counts, sampled, sizeof(sampled));
    device->builder.bindless_storage_buffer_count = 1024;
    device->builder.bindless_storage_image_count = 1024;
    device->builder.bindless_uniform_buffer_count = 64;
    for (const Case &c : cases) {
        // Only the sampled image and storage buffer ceilings vary; the other three are high enough
        // to leave their counts untouched.
        uint32_t ceilings[5] = {1000, c.sampled_limit, c.storage_buffer_limit, 5000, 5000};
        memcpy(device->bindless_ceilings, ceilings, sizeof(ceilings));
        kiln__clamp_bindless_counts(device);
        for (uint32_t b = 0; b < 9; ++b) EXPECT_EQ(device->resources->binding_counts[b], c.expected[b]) << b;
        if (c.message) {
            EXPECT_NE(cpu.Log().find(c.message), std::string::npos) << c.message;
        }
    }
    // The pool of a 500-slot binding has eight free-bit words.
    ASSERT_TRUE(kiln__create_global_bindless_layout(device));
    // The counts left by the last row apply here, where the storage buffer limit was 0, so binding
    // 5 keeps all 1024 slots.
    EXPECT_EQ(device->resources->global_layout->index_pools[5].capacity, 1024u);
    kiln_set_layout_builder builder{device->allocator, nullptr};
    kiln__set_layout_builder_add_binding(&builder, {0, KILN_DESCRIPTOR_STORAGE_BUFFER, 500, 0x31});
    kiln_bindless_set *small = kiln__create_bindless_set(device, &builder, "small");
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(small->index_pools[0].capacity, 500u);
    // 500 / 64 is 7.8, rounded up to 8 words; rounding down would leave the last 52 slots without
    // a bit.
    EXPECT_EQ(kiln__vector_count(small->index_pools[0].free_bits), 8u);
    // This set was never stored in the device's resources, so the test has to free it itself.
    kiln__free_bindless_set(small);
}

TEST_F(GpuMemoryTest, PipelineLayoutFailureCleansUp)
{
    kiln_pipeline_layout_builder builder;
    kiln_BeginPipelineLayoutBuilder(&builder, device);
    EXPECT_EQ(builder.push_constant_size, 128u);
    EXPECT_EQ(builder.push_constant_stages, 0x31u);
    ops.SetResult(44, 0);
    // This error is printed to standard output and not to the device log, so it has to be captured
    // around the failing call.
    testing::internal::CaptureStdout();
    EXPECT_EQ(kiln_CreatePipelineLayout(&builder), nullptr);
    std::string console = testing::internal::GetCapturedStdout();
    EXPECT_NE(console.find("Error: Could not create a pipeline layout. Check for validation errors."), std::string::npos);
    EXPECT_EQ(ops.Count(102), 1u);
    // Creation consumes the builder even when it fails, so it must be begun again before the next
    // attempt.
    EXPECT_EQ(builder.set_layouts, nullptr);
    ops.ResetResult(44);
    kiln_BeginPipelineLayoutBuilder(&builder, device);
    kiln_pipeline_layout *layout = kiln_CreatePipelineLayout(&builder);
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->id, 0x324E57u);
    kiln__free_pipeline_layout_now(layout);
}

//-----------------------------------------------------------------------------
// Images without a GPU
//-----------------------------------------------------------------------------

class ImageLogicTest : public GpuMemoryTest {
protected:
    void SetUp() override
    {
        GpuMemoryTest::SetUp();
        stores = (kiln_resource_store *)kiln__device_allocate(device, KILN_DEVICE_STORE_COUNT * sizeof(kiln_resource_store));
        // Only two stores are initialised below; zeroing the whole array keeps the others from
        // holding garbage.
        memset((void *)stores, 0, KILN_DEVICE_STORE_COUNT * sizeof(kiln_resource_store));
        device->stores = stores;
        kiln__init_store(&stores[KILN_STORE_IMAGES], device->allocator, device, KILN_OBJECT_IMAGE << 16, sizeof(kiln_image));
        kiln__init_store(&stores[KILN_STORE_IMAGE_VIEWS], device->allocator, device, KILN_OBJECT_IMAGE_VIEW << 16, 8);
    }
    void TearDown() override
    {
        // The stores came from the device's allocator, so they are returned before the base class
        // ends the device's resources. Clearing device->stores keeps that teardown away from freed
        // memory.
        kiln__free_store(&stores[KILN_STORE_IMAGES]);
        kiln__free_store(&stores[KILN_STORE_IMAGE_VIEWS]);
        kiln__device_free(device, stores);
        device->stores = nullptr;
        GpuMemoryTest::TearDown();
    }
    kiln_resource_store *stores = nullptr;
};

TEST_F(ImageLogicTest, DerivesMipsAspectsAndViews)
{
    // Mips: a full chain for a longest side of 1024 has 11 levels, and only the first row asks for
    // one. Views: depth above 1 wins over the cube flag, six layers make a cube and twelve a cube
    // array, and flag 0x20000 gives an array view even with one layer.
    struct Case {
        uint32_t width, height, depth, layers, format, flags;
        uint32_t mips, aspect, view_type, view_layers;
    } cases[] = {
        {1024, 256, 1, 1, 37, 0x1008, 11, 1, VK_IMAGE_VIEW_TYPE_2D, 1},
        {64, 64, 1, 1, 129, 0x48, 1, 2, VK_IMAGE_VIEW_TYPE_2D, 1},
        {64, 64, 1, 1, 127, 0x48, 1, 4, VK_IMAGE_VIEW_TYPE_2D, 1},
        {32, 32, 1, 6, 37, 0x408, 1, 1, VK_IMAGE_VIEW_TYPE_CUBE, 6},
        {32, 32, 1, 12, 37, 0x408, 1, 1, VK_IMAGE_VIEW_TYPE_CUBE_ARRAY, 12},
        {32, 32, 1, 1, 37, 0x20008, 1, 1, VK_IMAGE_VIEW_TYPE_2D_ARRAY, 1},
        {32, 32, 4, 6, 37, 0x408, 1, 1, VK_IMAGE_VIEW_TYPE_3D, 1},
        {32, 32, 1, 3, 37, 0x8, 1, 1, VK_IMAGE_VIEW_TYPE_2D_ARRAY, 3},
    };
    for (const Case &c : cases) {
        kiln_image_info info;
        kiln_CreateImageInfo(&info, c.width, c.height);
        info.depth = c.depth, info.layer_count = c.layers, info.format = c.format, info.flags = c.flags;
        ops.Clear();
        kiln_image_handle handle = kiln_CreateImage(device, &info);
        auto *image = (kiln_image *)kiln_ResolveHandle(handle);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->info.mip_levels, c.mips);
        EXPECT_EQ(image->info.aspect, c.aspect);
        const kiln_test::RecordedCall *view = ops.Last(34);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->Int(2), c.view_type) << c.layers;
        EXPECT_EQ(view->Int(3), c.mips);
        EXPECT_EQ(view->Int(6), c.view_layers);
        // Unassigned positions hold KILN_NO_INDEX and not 0, because 0 is a real index that a pool
        // hands out first.
        for (uint32_t index : image->bindless_indexes) EXPECT_EQ(index, KILN_NO_INDEX);
        kiln_FreeImage(handle);
        kiln_FreeImage(handle); // queued once
        EXPECT_EQ(kiln_FlushDeferredDestruction(device), 0u);
        EXPECT_EQ(kiln_FlushDeferredDestruction(device), 1u);
        // After the second flush the handle must no longer resolve, so stale copies of it yield
        // null instead of a destroyed image.
        EXPECT_EQ(kiln_ResolveHandle(handle), nullptr);
    }
    // Faces that are not square, or layers that are not whole cubes, are refused.
    kiln_image_info cube;
    kiln_CreateImageInfo(&cube, 32, 16);
    cube.layer_count = 6, cube.flags = 0x408;
    EXPECT_EQ(kiln_CreateImage(device, &cube).value, 0u);
    cube.height = 32, cube.layer_count = 7;
    EXPECT_EQ(kiln_CreateImage(device, &cube).value, 0u);
    kiln_FreeImage(kiln_image_handle{});
}

TEST_F(ImageLogicTest, FailuresReleaseTheSlotAndShortUploadsReadNothing)
{
    kiln_image_info info;
    kiln_CreateImageInfo(&info, 64, 48);
    info.flags = 0x189;
    ops.SetResult(29, 0);
    EXPECT_EQ(kiln_CreateImage(device, &info).value, 0u);
    // When the failure comes after the image object exists, that object has to be destroyed as
    // well, exactly once.
    EXPECT_EQ(ops.Count(89), 1u);
    ops.ResetResult(29);
    ops.SetPointerResult(34, nullptr);
    EXPECT_EQ(kiln_CreateImageWithPixels(device, nullptr, 0, &info).value, 0u);
    ops.ResetResult(34);

    // The internal function returns the record itself and not a handle, so it is paired with
    // kiln__destroy_image below.
    kiln_image *image = kiln__create_image(device, &info);
    ASSERT_NE(image, nullptr);
    std::vector<uint8_t> pixels(64 * 48 * 4);
    ops.Clear();
    // The image needs 64 * 48 * 4 = 12288 bytes. One byte less is refused, and so is a width of
    // 65, which would need 12480 and read past the end of the vector.
    EXPECT_EQ(kiln__upload_image_pixels(device, pixels.data(), pixels.size() - 1, image, 64, 48), 0);
    EXPECT_EQ(kiln__upload_image_pixels(device, pixels.data(), pixels.size(), image, 65, 48), 0);
    EXPECT_EQ(kiln__upload_image_pixels(device, nullptr, pixels.size(), image, 64, 48), 0);
    EXPECT_TRUE(ops.calls.empty()); // no staging buffer, no commands
    kiln__destroy_image(image);

    // Plain formats multiply out, 30 * 30 * 4 = 3600. Block formats count whole blocks: 30 texels
    // round up to 8 blocks of 4 per side, and 8 * 8 blocks of 8 bytes make 512. An unknown format
    // gives 0, so callers must treat 0 as a failure.
    struct Case {
        uint32_t format, width, height;
        uint64_t bytes;
    } sizes[] = {{37, 30, 30, 3600}, {133, 30, 30, 512}, {9, 8, 8, 64}, {109, 2, 2, 64}, {12345, 8, 8, 0}, {183, 13, 13, 64}};
    for (const Case &c : sizes) {
        kiln_image_info sized;
        kiln_CreateImageInfo(&sized, c.width, c.height);
        sized.format = c.format;
        EXPECT_EQ(kiln_ImageByteSize(&sized), c.bytes) << c.format;
    }
}

TEST_F(ImageLogicTest, OneTimeTransitionsClampToTheImage)
{
    kiln_image_info info;
    kiln_CreateImageInfo(&info, 64, 64);
    info.flags = 0x1108;
    info.layer_count = 2;
    kiln_image *image = kiln__create_image(device, &info);
    ASSERT_NE(image, nullptr);
    kiln_queue queue{};
    queue.device = device;
    ops.Clear();
    // The arguments are first mip, mip count, first layer and layer count. Counts past the end are
    // cut to what remains, here 100 to 5 mips and 9 to 2 - 1 = 1 layer.
    kiln_TransitionImageOneTime(&queue, image, KILN_LAYOUT_TRANSFER_DST, 2, 100, 1, 9);
    const kiln_test::RecordedCall *call = ops.Last(37);
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->Int(3), 2u);
    EXPECT_EQ(call->Int(4), 5u); // 7 mips, from 2
    EXPECT_EQ(call->Int(5), 1u);
    EXPECT_EQ(call->Int(6), 1u);
    // With 7 mips the last is number 6, so starting at 7 leaves nothing to transition and no
    // command is recorded. A null queue is ignored likewise, and the count stays at 1.
    kiln_TransitionImageOneTime(&queue, image, KILN_LAYOUT_TRANSFER_DST, 7, 1, 0, 1);
    kiln_TransitionImageOneTime(nullptr, image, KILN_LAYOUT_TRANSFER_DST, 0, 1, 0, 1);
    EXPECT_EQ(ops.Count(37), 1u);
    kiln__destroy_image(image);
}

} // namespace

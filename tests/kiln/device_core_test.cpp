// The operations table, allocation tags, tagged driver blocks, queue families and claims, the
// builder and device creation failures that happen before any Vulkan call.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "device_fixture.h"
#include "recording_ops.h"

namespace {

using kiln_test::CpuDevice;

TEST(OpsTable, InitFillsEveryEntryButTheFallbackOne)
{
    kiln_ops ops;
    kiln__vk_ops_init(&ops);
    for (uint32_t n = 0; n < KILN_OPS_COUNT; ++n) {
        if (n == 148) EXPECT_EQ(kiln__ops_entry(&ops, n), nullptr);
        else EXPECT_NE(kiln__ops_entry(&ops, n), nullptr) << "entry " << n << " " << kiln__ops_entry_names[n];
    }
    EXPECT_EQ(kiln__ops_entry(&ops, 65), (void *)&kiln__vk_initialise_device);
    EXPECT_EQ(kiln__ops_entry(&ops, 76), (void *)&kiln__vk_new_device_backend);
    EXPECT_STREQ(kiln__ops_entry_names[49], "wait_for_timeline");
    EXPECT_EQ(kiln__ops_entry(&ops, KILN_OPS_COUNT), nullptr);
}

TEST(OpsTable, FallbackRepointsExactlyItsFourEntries)
{
    kiln_ops before, after;
    kiln__vk_ops_init(&before);
    after = before;
    kiln__vk_use_render_pass_fallback(&after);
    for (uint32_t n = 0; n < KILN_OPS_COUNT; ++n) {
        bool repointed = n == 8 || n == 9 || n == 43 || n == 148;
        EXPECT_EQ(kiln__ops_entry(&before, n) != kiln__ops_entry(&after, n), repointed) << "entry " << n;
    }
    EXPECT_NE(kiln__ops_entry(&after, 148), nullptr);
}

TEST(OpsTable, PendingEntriesFailCleanly)
{
    kiln_ops ops;
    kiln__vk_ops_init(&ops);
    EXPECT_EQ(ops.build_pipeline(nullptr, nullptr), 0u);
    EXPECT_EQ(ops.new_pipeline_backend(nullptr), nullptr);
    EXPECT_EQ(ops.get_query_results(nullptr, 0, 2), 0u);
}

TEST(AllocationTags, SerialSkipsTheObjectMagic)
{
    uint32_t counter = 0x4E56;
    EXPECT_EQ(kiln__next_allocation_serial(&counter), 0x4E56u);
    EXPECT_EQ(kiln__next_allocation_serial(&counter), 0x4E58u);
    EXPECT_EQ(counter, 0x4E59u);
    counter = 0x14E57;
    EXPECT_EQ(kiln__next_allocation_serial(&counter), 0x14E58u);
}

TEST(TaggedBlocks, HonourAlignmentKeepTheTagAndSurviveReallocation)
{
    CpuDevice cpu;
    kiln_allocator *allocator = cpu.device->allocator;
    kiln_allocation_tag tag{7, KILN_TAG_LOGICAL_DEVICE};
    std::vector<void *> blocks;
    for (size_t alignment : {1, 8, 16, 32, 64, 256, 4096}) {
        for (size_t size : {1, 24, 100, 4000}) {
            auto *p = (unsigned char *)kiln__vk_tagged_allocate(allocator, &tag, size, alignment);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ((uintptr_t)p % alignment, 0u) << size << " at " << alignment;
            memset(p, 0xAB, size);
            blocks.push_back(p);
        }
    }
    // The allocation report reads the tag at the start of the block's memory.
    uint32_t tagged = 0;
    for (kiln_block_header *b = kiln__allocator_first_block(allocator); b->size & ~7ull;
         b = (kiln_block_header *)((uint8_t *)kiln__block_memory(b) + (b->size & ~7ull))) {
        kiln_allocation_tag seen;
        memcpy(&seen, kiln__block_memory(b), sizeof(seen));
        if (!(b->size & KILN_BLOCK_FREE) && seen.kind == KILN_TAG_LOGICAL_DEVICE) ++tagged;
    }
    EXPECT_EQ(tagged, blocks.size());

    auto *grown = (unsigned char *)kiln__vk_tagged_reallocate(allocator, &tag, blocks[5], 9000, 64);
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ((uintptr_t)grown % 64, 0u);
    for (int i = 0; i < 24; ++i) EXPECT_EQ(grown[i], 0xAB);
    blocks[5] = grown;
    EXPECT_EQ(kiln__vk_tagged_reallocate(allocator, &tag, blocks[6], 0, 64), nullptr);
    blocks[6] = nullptr;
    for (void *p : blocks) kiln__vk_tagged_free(allocator, p);
    kiln__vk_tagged_free(allocator, nullptr);
    EXPECT_TRUE(kiln__allocator_check(allocator, cpu.device->pools, cpu.device->pool_count));
}

TEST(TaggedBlocks, NullWhenTheAllocatorCannotGrow)
{
    std::vector<unsigned char> memory(64 * 1024 + 4096);
    void *aligned = (void *)(((uintptr_t)memory.data() + 15) & ~(uintptr_t)15);
    kiln_allocator *allocator = kiln__allocator_init(aligned, 64 * 1024);
    ASSERT_NE(allocator, nullptr); // no owner: it cannot add a pool
    kiln_allocation_tag tag{1, KILN_TAG_INSTANCE};
    EXPECT_EQ(kiln__vk_tagged_allocate(allocator, &tag, 1 << 20, 16), nullptr);
    void *small = kiln__vk_tagged_allocate(allocator, &tag, 128, 16);
    EXPECT_NE(small, nullptr);
    EXPECT_EQ(kiln__vk_tagged_reallocate(allocator, &tag, small, 1 << 20, 16), nullptr);
    kiln__vk_tagged_free(allocator, small); // the original survived the failed move
}

// Families graphics+compute+transfer, transfer, compute+transfer, and a video-only one.
struct FakeFamilies {
    explicit FakeFamilies(CpuDevice &cpu, std::vector<uint32_t> masks, uint32_t queues_each = 1)
    {
        kiln_allocator *allocator = cpu.device->allocator;
        table = (kiln_queue_family_table *)kiln__allocator_allocate(allocator, sizeof(*table), 0);
        memset(table, 0, sizeof(*table));
        table->family_count = (uint32_t)masks.size();
        table->by_index = (kiln_queue_family **)kiln__allocator_allocate(allocator, masks.size() * sizeof(void *), 0);
        for (uint32_t f = 0; f < masks.size(); ++f) {
            table->by_index[f] = nullptr;
            if (!masks[f]) continue;
            auto *family = (kiln_queue_family *)kiln__allocator_allocate(allocator, sizeof(kiln_queue_family), 0);
            memset(family, 0, sizeof(*family));
            family->family_index = f;
            family->mask = masks[f];
            family->queue_count = queues_each;
            family->free_count = queues_each;
            family->queues = (kiln_queue *)kiln__allocator_allocate(allocator, queues_each * sizeof(kiln_queue), 0);
            memset(family->queues, 0, queues_each * sizeof(kiln_queue));
            for (uint32_t j = 0; j < queues_each; ++j) {
                family->queues[j].family = family;
                family->queues[j].index = j;
                family->queues[j].family_index = f;
            }
            table->by_index[f] = family;
        }
        EXPECT_TRUE(kiln__build_queue_family_table(allocator, table));
        cpu.device->queue_families = table;
    }
    std::vector<uint32_t> Word(uint32_t mask) const
    {
        std::vector<uint32_t> families;
        for (uint32_t i = 0; i < table->by_mask_count[mask]; ++i) families.push_back(table->by_mask[mask][i]->family_index);
        return families;
    }
    kiln_queue_family_table *table;
};

TEST(QueueFamilies, EachCapabilityWordListsOnlyFamiliesWithIt)
{
    CpuDevice cpu;
    FakeFamilies fake(cpu, {7, 4, 6, 0});
    EXPECT_EQ(fake.Word(KILN_QUEUE_GRAPHICS), (std::vector<uint32_t>{0}));
    EXPECT_EQ(fake.Word(KILN_QUEUE_COMPUTE), (std::vector<uint32_t>{2, 0}));
    EXPECT_EQ(fake.Word(KILN_QUEUE_TRANSFER), (std::vector<uint32_t>{1, 2, 0}));
    EXPECT_EQ(fake.Word(KILN_QUEUE_COMPUTE | KILN_QUEUE_TRANSFER), (std::vector<uint32_t>{2, 0}));
    EXPECT_EQ(fake.Word(7), (std::vector<uint32_t>{0}));
    EXPECT_EQ(fake.table->by_index[3], nullptr); // the video-only family has no record

    // Graphics work never lands on the transfer-only family, transfer work prefers it.
    kiln_queue *graphics = kiln__acquire_queue(cpu.device, KILN_QUEUE_GRAPHICS);
    ASSERT_NE(graphics, nullptr);
    EXPECT_EQ(graphics->family_index, 0u);
    EXPECT_EQ(kiln__acquire_queue(cpu.device, KILN_QUEUE_GRAPHICS), nullptr);
    kiln_queue *transfer = kiln__acquire_queue(cpu.device, KILN_QUEUE_TRANSFER);
    ASSERT_NE(transfer, nullptr);
    EXPECT_EQ(transfer->family_index, 1u);
    kiln__release_queue(graphics);
    kiln__release_queue(graphics); // a second give-back changes nothing
    EXPECT_EQ(fake.table->by_index[0]->free_count, 1u);
}

TEST(QueueClaims, OutOfOrderGiveBacksNeverHandOutABusyQueue)
{
    CpuDevice cpu;
    FakeFamilies fake(cpu, {7}, 3);
    kiln_queue_family *family = fake.table->by_index[0];
    kiln_queue *q[3];
    for (auto &queue : q) queue = kiln__acquire_family_queue(family);
    EXPECT_EQ(kiln__acquire_family_queue(family), nullptr);
    kiln__release_queue(q[0]);
    kiln__release_queue(q[1]);
    kiln_queue *a = kiln__acquire_family_queue(family);
    kiln_queue *b = kiln__acquire_family_queue(family);
    ASSERT_TRUE(a && b);
    EXPECT_EQ((std::set<kiln_queue *>{a, b}), (std::set<kiln_queue *>{q[0], q[1]}));
}

TEST(QueueClaims, FourThreadsOnThreeQueuesNeverShareOne)
{
    CpuDevice cpu;
    FakeFamilies fake(cpu, {7}, 3);
    kiln_queue_family *family = fake.table->by_index[0];
    std::atomic<int> holders[3] = {0, 0, 0};
    std::atomic<int> overlaps{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                kiln_queue *queue = kiln__acquire_family_queue(family);
                if (!queue) continue;
                if (holders[queue->index].fetch_add(1) != 0) overlaps.fetch_add(1);
                holders[queue->index].fetch_sub(1);
                kiln__release_queue(queue);
            }
        });
    }
    for (auto &thread : threads) thread.join();
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(family->free_count, 3u);
    for (uint32_t j = 0; j < 3; ++j) EXPECT_EQ(family->queues[j].in_use, 0u);
}

TEST(ValidationStore, KeepsEachIdOnceSortedAndIsThreadSafe)
{
    CpuDevice cpu;
    cpu.device->validation = new (kiln__device_allocate(cpu.device, sizeof(kiln_validation_store))) kiln_validation_store{};
    cpu.device->flags = KILN_DEVICE_COLLECT_VALIDATION;
    VkDebugUtilsMessengerCallbackDataEXT data{VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CALLBACK_DATA_EXT};
    data.messageIdNumber = 42;
    data.pMessage = "first";
    const auto warning = VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT;
    kiln__vk_debug_callback(warning, 0, &data, cpu.device);
    data.pMessage = "again";
    kiln__vk_debug_callback(warning, 0, &data, cpu.device);
    data.messageIdNumber = 0x675DC32E; // dropped at once
    kiln__vk_debug_callback(warning, 0, &data, cpu.device);
    kiln_validation_store *store = cpu.device->validation;
    ASSERT_EQ(kiln__vector_count(store->index), 1u);
    EXPECT_STREQ(store->messages[store->index[0].slot], "first");
    EXPECT_EQ(kiln_test::CountOf(cpu.Log(), "Validation Layer: "), 2u);

    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) kiln__vk_store_validation_message(cpu.device, (i * 7 + t) % 300 - 150, "m");
        });
    for (auto &thread : threads) thread.join();
    uint32_t count = kiln__vector_count(store->index);
    EXPECT_EQ(count, 300u); // ids -150 to 149, 42 among them
    for (uint32_t i = 1; i < count; ++i) EXPECT_LT(store->index[i - 1].id, store->index[i].id);
    kiln__vk_free_validation_store(cpu.device);
}

TEST(DeviceBuilder, DefaultsAndSetters)
{
    kiln_device_builder *builder = kiln_BeginVulkanDevice(KILN_DEVICE_FRAGMENT_STORES);
    ASSERT_NE(builder, nullptr);
    EXPECT_EQ(builder->id, 0x2E4E57u);
    EXPECT_EQ(builder->platform, 1u);
    EXPECT_EQ(builder->host_memory_size, 67108864u);
    EXPECT_EQ(builder->bindless_sampler_count, 64u);
    EXPECT_EQ(builder->bindless_sampled_image_counts[0], 1024u);
    EXPECT_EQ(builder->bindless_sampled_image_counts[3], 256u);
    EXPECT_EQ(builder->bindless_sampled_image_counts[4], 256u);
    EXPECT_EQ(builder->bindless_storage_buffer_count, 1024u);
    EXPECT_EQ(builder->bindless_storage_image_count, 1024u);
    EXPECT_EQ(builder->bindless_uniform_buffer_count, 64u);
    EXPECT_EQ(builder->requested_features, 0x800u);
    EXPECT_STREQ(builder->log_folder, "./");
    EXPECT_STREQ(builder->shader_cache_folder, "./spv/");
    EXPECT_GE(builder->thread_count, 1u);
    EXPECT_EQ(kiln__get_platform_setup(), &kiln__vk_ops_init);

    const char *names[] = {"VK_KHR_surface", "VK_KHR_surface"};
    kiln_AddInstanceExtensions(builder, names, 2);
    ASSERT_EQ(kiln__vector_count(builder->instance_extensions), 2u);
    EXPECT_STREQ(builder->instance_extensions[1], "VK_KHR_surface");
    EXPECT_NE(builder->instance_extensions[0], names[0]); // copies

    {
        std::string folder = "/tmp/some/folder";
        kiln_SetLogFolder(builder, folder.c_str());
    }
    EXPECT_STREQ(builder->log_folder, "/tmp/some/folder");
    kiln_SetLogFolder(builder, nullptr);
    EXPECT_EQ(builder->log_folder, nullptr);
    kiln__free_device_builder(builder);
}

TEST(DeviceBuilder, ThreadCountIsProcessorsMinusOneAtLeastOne)
{
    EXPECT_EQ(kiln__thread_count_for(1), 1u);
    EXPECT_EQ(kiln__thread_count_for(8), 7u);
    EXPECT_EQ(kiln__thread_count_for(0), 1u);
    EXPECT_EQ(kiln__thread_count_for(-1), 1u);
}

TEST(Timeouts, MicrosecondsSaturateInsteadOfWrapping)
{
    EXPECT_EQ(kiln__timeout_us_to_ns(1000000000ull), 1000000000000ull);
    EXPECT_EQ(kiln__timeout_us_to_ns(UINT64_MAX / 1000), (UINT64_MAX / 1000) * 1000);
    EXPECT_EQ(kiln__timeout_us_to_ns(UINT64_MAX / 1000 + 1), UINT64_MAX);
    EXPECT_EQ(kiln__timeout_us_to_ns(UINT64_MAX), UINT64_MAX);
}

TEST(DeviceCreation, FailsBeforeTouchingVulkan)
{
    kiln_device_builder *builder = kiln_BeginVulkanDevice(0);
    kiln_SetLogFolder(builder, nullptr);

    kiln__set_platform_setup(nullptr);
    testing::internal::CaptureStdout();
    EXPECT_EQ(kiln_CreateDevice(builder), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStdout().find(KILN_MSG_NO_PLATFORM_SETUP), std::string::npos);
    kiln__set_platform_setup(kiln__vk_ops_init);

    builder->platform = 2;
    EXPECT_EQ(kiln_CreateDevice(builder), nullptr);
    builder->platform = 1;

    kiln_SetHostMemoryPoolSize(builder, 256);
    testing::internal::CaptureStdout();
    EXPECT_EQ(kiln_CreateDevice(builder), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("is too small"), std::string::npos);
    kiln__free_device_builder(builder);
}

TEST(RecordingOps, RecordsEntriesArgumentsAndConfiguredResults)
{
    kiln_test::RecordingOps recording;
    kiln_ops &ops = recording.ops;
    int marker = 0;
    EXPECT_EQ(ops.begin_command_buffer((kiln_command_list *)&marker), 1u);
    recording.SetResult(0, 0);
    EXPECT_EQ(ops.begin_command_buffer(nullptr), 0u);
    ops.cmd_set_viewport_and_scissor(nullptr, 1.5f, 2, 3, 4, 0, 1);
    ops.cmd_draw_indexed(nullptr, 6, 1, 0, -3, 0);
    void *record = ops.new_batch_backend(nullptr);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(((uint64_t *)record)[31], 0u);
    EXPECT_EQ(ops.end_command_buffer(nullptr), (int32_t)VK_SUCCESS);

    EXPECT_EQ(recording.Sequence(), (std::vector<uint32_t>{0, 0, 129, 144, 5, 1}));
    EXPECT_EQ(recording.calls[0].Pointer<int>(0), &marker);
    EXPECT_DOUBLE_EQ(recording.Last(129)->Real(1), 1.5);
    EXPECT_EQ((int64_t)recording.Last(144)->Int(4), -3);
    EXPECT_EQ(recording.Count(0), 2u);
}

} // namespace

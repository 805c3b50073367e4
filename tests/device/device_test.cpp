// Device bring-up and teardown on the software driver, with validation on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "../kiln/forked_copy.h"
#include "device_fixture.h"
#include "kiln_vulkan.h"

namespace {

// Each test makes and destroys its own devices, checking the console as it needs.
class DeviceTest : public testing::Test, protected kiln_test::DeviceFixture {
protected:
    void SetUp() override { ASSERT_TRUE(Begin("kiln_device")); }
    void TearDown() override { End(); }

    // The size argument is 16u << 20, which is 16,777,216. HostMemoryIsMissingFromAForkedCopy
    // depends on it staying below that test's 96u << 20 request, so raise the two together.
    kiln_device_builder *Builder(uint32_t flags = KILN_DEVICE_VALIDATION | KILN_DEVICE_COLLECT_VALIDATION)
    {
        return DeviceFixture::Builder(flags, 16u << 20);
    }
};

TEST_F(DeviceTest, CreatesLogsInOrderAndShutsDownCleanly)
{
    kiln_device *device = kiln_CreateDevice(Builder());
    ASSERT_NE(device, nullptr);
    EXPECT_TRUE(device->flags & KILN_DEVICE_VALIDATION);
    EXPECT_STREQ(kiln_GetLogFilePath(device), (folder_ + "/kiln_log.txt").c_str());
    // Entry 148 is empty while dynamic rendering is in use;
    // NoDynamicRenderingFlagUsesTheFallbackEntries expects the same entry to be filled.
    EXPECT_EQ(kiln__ops_entry(device->ops, 148), nullptr);
    EXPECT_FALSE(device->flags & KILN_DEVICE_LEGACY_RENDER_PASSES);
    EXPECT_EQ(device->minimum_spec, 1u);
    EXPECT_NE(device->depth_format, 0u);

    std::string log = Log();
    const char *in_order[] = {"Start of Log\n",
                              "Found 1 devices\n",
                              "The one device found is suitable",
                              "=== Device Compatibility Report ===\n",
                              "Dynamic rendering supported: yes\n",
                              "Index: 0) GRAPHICS, COMPUTE, TRANSFER, SPARSE BINDING, Queue count: 1\n",
                              "Creating logical device\n",
                              "synchronization2 entry points resolved: ",
                              "Create standard pipelines\n"};
    size_t at = 0;
    for (const char *line : in_order) {
        // The search resumes at the previous hit, so a line that exists but was logged too early
        // counts as missing. After a miss, `at` stays where it was and the remaining lines are
        // still checked against the last good position.
        size_t found = log.find(line, at);
        EXPECT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << log;
        if (found != std::string::npos) at = found;
    }
    // With a start position of 0, rfind can match only at index 0, so this checks that nothing
    // precedes the heading.
    EXPECT_EQ(log.rfind("Start of Log", 0), 0u);
    EXPECT_EQ(log.find("MISSING"), std::string::npos);


    // Queues: one family record, each queue with backend, own pool and a timeline that every
    // one-off submission of device creation has reached.
    kiln_queue_family_table *table = device->queue_families;
    ASSERT_NE(table, nullptr);
    ASSERT_NE(table->by_index[0], nullptr);
    kiln_queue_family *family = table->by_index[0];
    for (uint32_t j = 0; j < family->queue_count; ++j) {
        kiln_queue &queue = family->queues[j];
        EXPECT_EQ(queue.id, 0x174E57u);
        ASSERT_NE(queue.backend, nullptr);
        EXPECT_NE(queue.backend->queue, VK_NULL_HANDLE);
        EXPECT_NE(queue.backend->command_pool, VK_NULL_HANDLE);
        EXPECT_NE(queue.timeline.backend, nullptr);
        // A wait returns 0 once the timeline's value is reached and 1 on timeout. A timeout of 0
        // leaves no time to catch up, so the work must already be finished.
        EXPECT_EQ(device->ops->wait_for_timeline(&queue.timeline, 0), 0u);
    }
    // VK_QUEUE_FAMILY_IGNORED is the largest uint32_t, so the name lookup has to handle it apart
    // from real family indexes.
    EXPECT_STREQ(kiln__queue_family_name(table, VK_QUEUE_FAMILY_IGNORED), "Ignored");

    // The allocation report can name the device's Vulkan blocks by their tags.
    uint32_t instance_blocks = 0, device_blocks = 0;
    // The low three bits of a block's size word are flags, so they are masked off before the size
    // is used: 0x43 means 64 bytes with two flag bits set. The next header starts right after this
    // block's memory, and a block of size zero ends the walk.
    for (kiln_block_header *b = kiln__allocator_first_block(device->allocator); b->size & ~7ull;
         b = (kiln_block_header *)((uint8_t *)kiln__block_memory(b) + (b->size & ~7ull))) {
        if (b->size & KILN_BLOCK_FREE) continue;
        kiln_allocation_tag tag;
        // The tag sits at the very start of a used block's memory. It is copied out rather than
        // read through a cast pointer, which avoids any aliasing or alignment assumption.
        memcpy(&tag, kiln__block_memory(b), sizeof(tag));
        instance_blocks += tag.kind == KILN_TAG_INSTANCE;
        device_blocks += tag.kind == KILN_TAG_LOGICAL_DEVICE;
        if ((tag.kind & 0xFFFF) == 0x4E57u) {
            EXPECT_NE(tag.serial & 0xFFFF, 0x4E57u);
        }
    }
    // Only presence is checked, because the number of blocks Vulkan asks for is up to the driver.
    EXPECT_GT(instance_blocks, 0u);
    EXPECT_GT(device_blocks, 0u);

    testing::internal::CaptureStdout();
    kiln_DestroyDevice(device);
    std::string console = testing::internal::GetCapturedStdout();
    EXPECT_NE(console.find("Successful shutdown of Kiln Device."), std::string::npos) << console;
    EXPECT_EQ(console.find("Kiln Vulkan"), std::string::npos) << console; // no error or warning report
}

// Every frame writes the device's host memory; a copy of the process forked to write a file never
// reads it, so it is left out of such copies, where a write to it would otherwise copy a page.
TEST_F(DeviceTest, HostMemoryIsMissingFromAForkedCopy)
{
    kiln_device *device = kiln_CreateDevice(Builder());
    ASSERT_NE(device, nullptr);
    const auto *record = (const unsigned char *)device;
    // The second argument is the byte this process holds at that address now, so a copy that could
    // read the page would find a match.
    EXPECT_FALSE(kiln_test::ForkedCopyReads(record, record[0])) << "the first block holds the device record";
    // This is 100,663,296 bytes, six times the size given to the builder.
    auto *late = (unsigned char *)kiln__device_allocate(device, 96u << 20);
    ASSERT_NE(late, nullptr);
    EXPECT_GT(device->pool_count, 1u) << "larger than the first block: a pool added on demand";
    // The write brings the page into existence with a known value; before it, the contents of the
    // allocation are not something to compare against.
    late[0] = 4;
    EXPECT_FALSE(kiln_test::ForkedCopyReads(late, 4));
    // The block must go back before the device is destroyed, or shutdown would report used memory
    // instead of success.
    kiln__device_free(device, late);
    testing::internal::CaptureStdout();
    kiln_DestroyDevice(device);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Successful shutdown of Kiln Device."), std::string::npos);
}

TEST_F(DeviceTest, QueuesAreClaimedOnceUntilTheIdleWaitGivesThemBack)
{
    kiln_device *device = kiln_CreateDevice(Builder());
    ASSERT_NE(device, nullptr);
    kiln_queue *first = kiln__acquire_queue(device, KILN_QUEUE_GRAPHICS);
    ASSERT_NE(first, nullptr);
    uint32_t queues = first->family->queue_count;
    // One queue is already claimed, so the loop takes the other queue_count - 1. With the single
    // queue the log test expects, it runs zero times.
    for (uint32_t i = 1; i < queues; ++i) EXPECT_NE(kiln__acquire_queue(device, KILN_QUEUE_GRAPHICS), nullptr);
    // The one family covers graphics, compute and transfer, so using it up for graphics leaves
    // nothing for a transfer request either.
    EXPECT_EQ(kiln__acquire_queue(device, KILN_QUEUE_TRANSFER), nullptr);
    kiln_WaitForIdleDevice(device);
    EXPECT_EQ(first->family->free_count, queues);
    EXPECT_NE(kiln__acquire_queue(device, KILN_QUEUE_COMPUTE), nullptr);
    kiln_WaitForIdleDevice(device);
    kiln_WaitForIdleDevice(device); // nothing in use: counts unchanged
    EXPECT_EQ(first->family->free_count, queues);

    // After the logical device is recreated, a queue is acquired afresh and `first` is no longer
    // touched.
    ASSERT_EQ(device->ops->recreate_device(device), 1u);
    kiln_queue *after = kiln__acquire_queue(device, KILN_QUEUE_GRAPHICS);
    ASSERT_NE(after, nullptr);
    EXPECT_NE(after->backend->command_pool, VK_NULL_HANDLE);
    EXPECT_EQ(device->ops->device_wait_idle(device), (int32_t)VK_SUCCESS);
    testing::internal::CaptureStdout();
    kiln_DestroyDevice(device);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Successful shutdown"), std::string::npos);
}

TEST_F(DeviceTest, TimelinesWaitAndLeaksAreCounted)
{
    struct Case {
        int leaked;
        // Null means that no leak report is expected. The one and two cases also pin the singular
        // and plural wording.
        const char *expected;
    } cases[] = {{0, nullptr},
                 {1, "1 execution timeline created with kiln_CreateExecutionTimeline was never freed"},
                 {2, "2 execution timelines created with kiln_CreateExecutionTimeline were never freed"}};
    // Each case gets its own device, so leaks from one cannot add to the count of the next.
    for (const Case &c : cases) {
        kiln_device *device = kiln_CreateDevice(Builder());
        ASSERT_NE(device, nullptr);
        kiln_execution_timeline *freed = kiln_CreateExecutionTimeline(device);
        ASSERT_NE(freed, nullptr);
        EXPECT_EQ(freed->value, 0u);
        EXPECT_EQ(device->ops->wait_for_timeline(freed, 1000), 0u); // value 0 is already reached
        // Raising the value by hand moves the target of the wait without submitting any work that
        // would reach it.
        freed->value = 1;
        EXPECT_EQ(device->ops->wait_for_timeline(freed, 10), 1u); // never signalled: times out
        kiln_FreeExecutionTimeline(freed);
        for (int i = 0; i < c.leaked; ++i) ASSERT_NE(kiln_CreateExecutionTimeline(device), nullptr);
        // One live timeline is counted beyond the leaked ones and must not be reported as a leak:
        // with nothing leaked the count is 1, yet the console stays silent.
        EXPECT_EQ(device->live_timelines, (uint32_t)c.leaked + 1);
        testing::internal::CaptureStdout();
        kiln_DestroyDevice(device);
        std::string console = testing::internal::GetCapturedStdout();
        if (c.expected) {
            // Leaks are reported, not repaired: the records stay and the block report follows.
            EXPECT_NE(console.find(c.expected), std::string::npos) << console;
            EXPECT_NE(console.find("There are still used memory blocks in a Kiln Device"), std::string::npos);
        } else {
            EXPECT_EQ(console.find("execution timeline"), std::string::npos) << console;
            EXPECT_NE(console.find("Successful shutdown of Kiln Device."), std::string::npos) << console;
        }
    }
}

TEST_F(DeviceTest, WithoutLogFolderThereIsNoLogFile)
{
    kiln_device_builder *builder = Builder();
    // This replaces the folder that the fixture's builder starts with, which is where the other
    // tests find their log.
    kiln_SetLogFolder(builder, nullptr);
    kiln_device *device = kiln_CreateDevice(builder);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(kiln_GetLogFilePath(device), nullptr);
    struct stat st;
    EXPECT_NE(stat((folder_ + "/kiln_log.txt").c_str(), &st), 0);
    testing::internal::CaptureStdout();
    kiln_DestroyDevice(device);
    // The text is not needed, but the call also ends the capture. Google Test allows one stdout
    // capture at a time, so leaving it open would break the next one.
    testing::internal::GetCapturedStdout();
}

TEST_F(DeviceTest, UncreatableLogStillMakesTheDevice)
{
    kiln_device_builder *builder = Builder();
    kiln_SetLogFolder(builder, "/nonexistent/folder/for/kiln");
    testing::internal::CaptureStdout();
    kiln_device *device = kiln_CreateDevice(builder);
    // The capture ends before the assertion, so a failure message reaches the console and no
    // capture is left open.
    std::string console = testing::internal::GetCapturedStdout();
    ASSERT_NE(device, nullptr);
    EXPECT_NE(console.find("Could Not Create Log file!"), std::string::npos);
    testing::internal::CaptureStdout();
    kiln_DestroyDevice(device);
    testing::internal::GetCapturedStdout();
}

TEST_F(DeviceTest, NoDynamicRenderingFlagUsesTheFallbackEntries)
{
    kiln_device *device =
        kiln_CreateDevice(Builder(KILN_DEVICE_VALIDATION | KILN_DEVICE_NO_DYNAMIC_RENDERING));
    ASSERT_NE(device, nullptr);
    EXPECT_TRUE(device->flags & KILN_DEVICE_LEGACY_RENDER_PASSES);
    EXPECT_NE(kiln__ops_entry(device->ops, 148), nullptr);
    // A freshly initialised table serves as the reference: entries 8, 9 and 43 of the device must
    // differ from it, which shows that the fallback replaced them.
    kiln_ops defaults;
    kiln__vk_ops_init(&defaults);
    for (uint32_t n : {8u, 9u, 43u}) EXPECT_NE(kiln__ops_entry(device->ops, n), kiln__ops_entry(&defaults, n));
    EXPECT_EQ(device->backend->dynamic_rendering, 0u);
    EXPECT_NE(Log().find("Dynamic rendering not available, using legacy VkRenderPass fallback"), std::string::npos);
    testing::internal::CaptureStdout();
    kiln_DestroyDevice(device);
    testing::internal::GetCapturedStdout();
}

TEST_F(DeviceTest, MissingValidationLayerIsDroppedWithItsExtension)
{
    // mkdtemp writes the final name over the X characters, so this has to be a writable array.
    char empty[] = "/tmp/kiln_no_layers_XXXXXX";
    ASSERT_NE(mkdtemp(empty), nullptr);
    // The Vulkan loader searches this folder for explicit layers instead of its usual places, and
    // an empty folder makes the validation layer unavailable. The variable is cleared before the
    // first assertion on the device, so a failure here does not affect later tests.
    setenv("VK_LAYER_PATH", empty, 1);
    kiln_device *device = kiln_CreateDevice(Builder());
    unsetenv("VK_LAYER_PATH");
    rmdir(empty);
    ASSERT_NE(device, nullptr);
    EXPECT_FALSE(device->flags & KILN_DEVICE_VALIDATION);
    // The debug extension was wanted for validation, so it must leave the list along with the
    // layer, and no messenger may exist.
    for (uint32_t i = 0; i < kiln__vector_count(device->instance_extensions); ++i)
        EXPECT_STRNE(device->instance_extensions[i], "VK_EXT_debug_utils");
    EXPECT_EQ(device->backend->messenger, VK_NULL_HANDLE);
    EXPECT_NE(Log().find("Validation layers not supported. Disabling."), std::string::npos);
    testing::internal::CaptureStdout();
    kiln_DestroyDevice(device);
    testing::internal::GetCapturedStdout();
}

} // namespace

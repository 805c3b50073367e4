// The renderer's log file and console lines, Vulkan result reports, the collected reports
// printout and the allocation report.
#include <gtest/gtest.h>

#include "kiln_test_owners.h"
#include "terminal_capture.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

struct LogFixture : ::testing::Test {
    TestDevice owner;
    std::filesystem::path folder;

    LogFixture()
    {
        char pattern[] = "/tmp/kiln_log_XXXXXX";
        folder = mkdtemp(pattern);
    }
    ~LogFixture() override { std::filesystem::remove_all(folder); }

    std::string log_file() const { return (folder / KILN_LOG_FILE_NAME).string(); }
    void use_log(const std::string &path) { kiln__set_text(owner.allocator(), &owner.device.log_path, path.c_str()); }
    static std::string read(const std::string &path)
    {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

// Captured output is a file, so the console lines come without the terminal's yellow.
TEST_F(LogFixture, VulkanResultsGoToTheConsoleAndToTheLog)
{
    use_log(log_file());
    struct Case { VkResult result; const char *console; const char *log; };
    const Case cases[] = {
        {VK_ERROR_OUT_OF_HOST_MEMORY, "Kiln Vulkan Error in backend.cpp at line 12\nERROR_OUT_OF_HOST_MEMORY\n",
         "Kiln Vulkan Error: ERROR_OUT_OF_HOST_MEMORY in backend.cpp at line 12\n"},
        {VK_SUBOPTIMAL_KHR, "Kiln Vulkan Warning: in backend.cpp at line 12\nSUBOPTIMAL_KHR\n",
         "Kiln Vulkan Warning: SUBOPTIMAL_KHR in backend.cpp at line 12\n"},
        {VK_SUCCESS, "", ""},
    };
    for (const Case &c : cases) {
        std::filesystem::remove(log_file());
        CaptureStdout();
        kiln__report_vulkan_result(&owner.device, c.result, "backend.cpp", 12);
        EXPECT_EQ(GetCapturedStdout(), c.console);
        EXPECT_EQ(read(log_file()), c.log);
    }
}

TEST_F(LogFixture, ConsoleWarningsAreYellowOnlyOnATerminal)
{
    const std::string on_terminal = CaptureStdoutOnTerminal([] { kiln__console_warning("Fence wait %s.", "timed out"); });
    EXPECT_EQ(on_terminal, "\033[1;33mFence wait timed out.\033[0m\n");
    CaptureStdout();
    kiln__console_warning("Fence wait %s.", "timed out");
    EXPECT_EQ(GetCapturedStdout(), "Fence wait timed out.\n");
}

TEST_F(LogFixture, WithoutALogPathOnlyTheConsolePrints)
{
    CaptureStdout();
    kiln__report_vulkan_result(&owner.device, VK_ERROR_DEVICE_LOST, "queue.cpp", 3);
    kiln__log(&owner.device, "Create swap chain");
    std::string console = GetCapturedStdout();
    EXPECT_NE(console.find("Kiln Vulkan Error in queue.cpp at line 3"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

TEST_F(LogFixture, EveryLineIsAppendedByItselfAndUnopenableFilesAreSkipped)
{
    use_log(log_file());
    kiln__log(&owner.device, "Start of Log");
    kiln__log(&owner.device, "Create %s", "standard pipelines");
    EXPECT_EQ(read(log_file()), "Start of Log\nCreate standard pipelines\n");

    // No handle is kept between lines: the next line lands in a fresh file.
    std::filesystem::rename(log_file(), folder / "old.txt");
    std::string long_line(2000, 'y');
    kiln__log(&owner.device, "%s", long_line.c_str());
    EXPECT_EQ(read(log_file()), long_line + "\n");

    use_log((folder / "missing" / KILN_LOG_FILE_NAME).string());
    kiln__log(&owner.device, "Finished kiln initialisation");
    CaptureStdout();
    kiln__report_vulkan_result(&owner.device, VK_ERROR_OUT_OF_DEVICE_MEMORY, "memory.cpp", 9);
    EXPECT_NE(GetCapturedStdout().find("ERROR_OUT_OF_DEVICE_MEMORY"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
}

TEST(VulkanResults, UnlistedResultsAreUnknownErrors)
{
    EXPECT_STREQ(kiln__vk_result_to_string((VkResult)-123456), "UNKNOWN_ERROR");
    EXPECT_STREQ(kiln__vk_result_to_string(VK_ERROR_OUT_OF_HOST_MEMORY), "ERROR_OUT_OF_HOST_MEMORY");
}

TEST(Reports, PrintNothingWithoutReportsThenEachReportWithItsCount)
{
    TestDevice owner;
    kiln_context context{};
    context.id = KILN_OBJECT_ID(KILN_OBJECT_CONTEXT);
    context.device = &owner.device;

    CaptureStdout();
    kiln_PrintReports(&context);
    kiln_PrintReports(nullptr);
    EXPECT_EQ(GetCapturedStdout(), "");

    ASSERT_TRUE(kiln__add_report(&owner.device, "late fence", "frame.cpp", "kiln_EndFrame", 40));
    ASSERT_TRUE(kiln__add_report(&owner.device, "pool full", "pool.cpp", "kiln__grow", 7));
    ASSERT_TRUE(kiln__add_report(&owner.device, "late fence", "other.cpp", "other", 1));
    CaptureStdout();
    kiln_PrintReports(&context);
    std::string rule(49, '-');
    EXPECT_EQ(GetCapturedStdout(),
              "--- Kiln Reports ---\n\n"
              "Count: 2. Message in file [frame.cpp] function [kiln_EndFrame] on line 40: late fence\n" +
                  rule + "\n" +
                  "Count: 1. Message in file [pool.cpp] function [kiln__grow] on line 7: pool full\n" + rule +
                  "\n\n");
    kiln__free_reports(&owner.device);
    EXPECT_TRUE(owner.check());
    EXPECT_EQ(owner.allocator()->used_blocks, 1u);
}

struct AllocationReport : ::testing::Test {
    TestDevice owner;

    std::string print(void *memory, uint32_t category, uint32_t command, uint32_t type)
    {
        CaptureStdout();
        kiln__print_allocation(owner.allocator(), memory, kiln__memory_block(memory), category, command, type);
        return GetCapturedStdout();
    }
    void *tagged(uint32_t serial, uint32_t category, uint32_t command)
    {
        kiln_allocation_tag *tag = (kiln_allocation_tag *)kiln__allocator_allocate(owner.allocator(), 64, 0);
        *tag = {serial, KILN_ALLOCATION_KIND(category, command)};
        return tag;
    }
    static std::string line_of(const char *format, ...) __attribute__((format(printf, 1, 2)))
    {
        char text[512];
        va_list args;
        va_start(args, format);
        vsnprintf(text, sizeof(text), format, args);
        va_end(args);
        return std::string(text) + "\n";
    }
};

TEST_F(AllocationReport, VectorLinesCarryTheirSerialAndOtherTypeFiltersHideThem)
{
    owner.device.allocation_serial = 41;
    kiln_vector<uint32_t> vector = nullptr;
    ASSERT_TRUE(kiln__vector_push(owner.allocator(), vector, 5u));
    void *block = kiln__vector_header(vector);
    ptrdiff_t offset = (uint8_t *)block - (uint8_t *)owner.allocator();
    size_t size = (size_t)kiln__get_block_size(kiln__memory_block(block));
    EXPECT_EQ(print(block, 0, 0, 0), line_of(KILN_MSG_ALLOCATION_VECTOR, block, 41, size, offset, "vector"));
    EXPECT_EQ(print(block, 0, 0, KILN_OBJECT_VECTOR << 16), print(block, 0, 0, 0));
    EXPECT_EQ(print(block, 0, 0, KILN_OBJECT_IMAGE << 16), "");

    uint32_t *image = (uint32_t *)kiln__allocator_allocate(owner.allocator(), 32, 0);
    *image = KILN_OBJECT_ID(KILN_OBJECT_IMAGE);
    offset = (uint8_t *)image - (uint8_t *)owner.allocator();
    EXPECT_EQ(print(image, 0, 0, 0), line_of(KILN_MSG_ALLOCATION_OBJECT, (void *)image, (size_t)32, offset, "image"));
}

TEST_F(AllocationReport, TagsNameTheirCategoryAndCommand)
{
    struct Case { uint32_t category, command; const char *category_name, *command_name; };
    for (Case c : {Case{2, 3, "Device", "Instance"}, Case{2, 2, "Device", "Instance"}, Case{1, 0, "Renderer", "UNKNOWN"},
                   Case{1, 27, "Renderer", "UNKNOWN"}, Case{7, 26, "UNKNOWN", "Compute Pipeline"},
                   Case{2, 10, "Device", "Allocate Memory Pool"}}) {
        void *block = tagged(99, c.category, c.command);
        EXPECT_EQ(print(block, 0, 0, 0), line_of(KILN_MSG_ALLOCATION_VULKAN, block, 99u, c.category_name, c.command_name));
        EXPECT_EQ(print(block, c.category, c.command, 0), print(block, 0, 0, 0));
        EXPECT_EQ(print(block, c.category, c.command + 1, 0), "");
        EXPECT_EQ(print(block, 0, 0, KILN_OBJECT_IMAGE << 16), "");
    }
    void *plain = kiln__allocator_allocate(owner.allocator(), 48, 0);
    memset(plain, 0, 48);
    ptrdiff_t offset = (uint8_t *)plain - (uint8_t *)owner.allocator();
    EXPECT_EQ(print(plain, 0, 0, 0), line_of(KILN_MSG_ALLOCATION_UNKNOWN, (size_t)48, plain, offset));
}

TEST_F(AllocationReport, PoolReportCountsBlocksAndTaggedAllocations)
{
    tagged(1, 2, 9);
    tagged(2, 2, 9);
    void *freed = tagged(3, 1, 9);
    tagged(4, 1, 21);
    void *plain = kiln__allocator_allocate(owner.allocator(), 16, 0);
    memset(plain, 0, 16);
    kiln__allocator_free(owner.allocator(), freed);

    CaptureStdout();
    kiln__print_memory_report(owner.allocator(), kiln__allocator_first_block(owner.allocator()), false, 2, 9, 0);
    EXPECT_EQ(GetCapturedStdout(), "Current used blocks in KILN memory\n"
                                   "Free blocks: 2, Used blocks: 4\n"
                                   "Device allocations: 2, Renderer Allocations: 1, Filter Allocations: 2\n");
    CaptureStdout();
    kiln__print_memory_report(owner.allocator(), kiln__allocator_first_block(owner.allocator()), true, 0, 0, 0);
    std::string all = GetCapturedStdout();
    EXPECT_NE(all.find("Command: Buffer"), std::string::npos);
    EXPECT_NE(all.find("Command: Image"), std::string::npos);
    EXPECT_NE(all.find("Unknown Block - size: 16"), std::string::npos);
}

} // namespace

// The processors a process may use: the cgroup v2 CPU quota's text, and the affinity mask of a
// process held to two processors.

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "kiln_processors.h"
#include "kiln_vulkan.h"
#include "pinned_processors.h"

namespace {

TEST(CpuQuota, ProcessorsFromCpuMaxText)
{
    struct { const char *text; long processors; } cases[] = {
        {"max 100000\n", 0},       // no limit
        {"200000 100000\n", 2},    {"100000 100000", 1},
        {"150000 100000\n", 2},    // a part of a processor counts as a whole one
        {"50000 100000\n", 1},     {"1 100000\n", 1},
        {"400000 50000\n", 8},     // another period
        {"", 0},                   {"\n", 0},
        {"garbage\n", 0},          {"200000\n", 0}, // no period
        {"0 100000\n", 0},         {"-100000 100000\n", 0},
        {"100000 0\n", 0},         {"100000 -5\n", 0},
        {"100000 max\n", 0},
    };
    for (auto c : cases) EXPECT_EQ(kiln__processors_from_cpu_max(c.text), c.processors) << '"' << c.text << '"';
    EXPECT_EQ(kiln__processors_from_cpu_max(nullptr), 0);
}

TEST(CpuQuota, ReadsTheQuotaFileAndTakesAMissingOneForNoLimit)
{
    char path[] = "/tmp/kiln_cpu_max_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const std::string text = "250000 100000\n";
    ASSERT_EQ(write(fd, text.data(), text.size()), (ssize_t)text.size());
    close(fd);
    EXPECT_EQ(kiln__cpu_quota_processors(path), 3);
    unlink(path);
    EXPECT_EQ(kiln__cpu_quota_processors(path), 0);
}

TEST(UsableProcessors, APinnedProcessCountsOnlyItsTwoProcessors)
{
    PinnedProcessors pinned(2);
    if (!pinned.pinned()) GTEST_SKIP() << "this machine lets the test have fewer than 2 processors";
    EXPECT_EQ(kiln__usable_processors(), pinned.usable());

    kiln_device_builder *builder = kiln_BeginVulkanDevice(0);
    ASSERT_NE(builder, nullptr);
    // One processor is left to the thread that records the frame.
    EXPECT_EQ(builder->thread_count, kiln__thread_count_for(pinned.usable()));
    EXPECT_EQ(builder->thread_count, 1u);
    kiln__free_device_builder(builder);
}

} // namespace

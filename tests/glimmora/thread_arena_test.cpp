// Threads that take their small blocks from arenas of their own: blocks still come and go in
// the global allocator's pools (inside chunks), the walk, the check, the sweep and the leak
// report see each of them, blocks freed by other threads or after their thread's exit go back
// to their arena, and once every block is freed the global allocator is as it was.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "allocator_balance.h"
#include "block_exchange.h"
#include "gmr_memory_internal.h"

namespace {

constexpr uint64_t MiB = 1024 * 1024;

// Runs `work` on a thread of its own that uses an arena, so the test's main thread keeps its
// plain cache for the tests that follow.
template <typename Work> void on_arena_thread(Work work)
{
    std::thread([&] {
        gmr__use_thread_arena();
        work();
    }).join();
}

struct walk_search
{
    const void *pointer;
    int found;
    gmr_bool used;
    uint64_t size;
};

void find_block(void *user, void *pointer, uint64_t size, gmr_bool used)
{
    walk_search *search = (walk_search *)user;
    if (pointer != search->pointer) return;
    search->found++;
    search->used = used;
    search->size = size;
}

walk_search search_pools(const void *pointer)
{
    walk_search search = {pointer, 0, 0, 0};
    for (uint32_t i = 0; i < gmr__global_state->pool_count; ++i)
        gmr__allocator_walk_pool(gmr__global_state->pools[i], find_block, &search);
    return search;
}

class ThreadArena : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Room for every thread's cache and its share of the blocks, so nothing fails for want of memory.
        ASSERT_EQ(gmr_InitialiseMemory(128 * MiB), 1);
        allocator_ = gmr_GetAllocator();
        balance_.take(allocator_);
    }
    void TearDown() override
    {
        balance_.expect_restored(allocator_);
        gmr__release_memory();
    }

    gmr_allocator *allocator_ = nullptr;
    allocator_balance balance_;
};

TEST_F(ThreadArena, SmallBlocksLieInAChunkThatTheWalkGoesInto)
{
    on_arena_thread([&] {
        const uint64_t free_at_start = allocator_->free_size;
        void *small = gmr_Allocate(100);
        void *large = gmr_Allocate(300 * 1024); // above the arenas' sizes: the global allocator's
        ASSERT_NE(small, nullptr);
        ASSERT_NE(large, nullptr);
        EXPECT_EQ(gmr__thread_arena_chunks(), 1u);
        // The chunk is one used block of the global allocator.
        EXPECT_GE(free_at_start - allocator_->free_size, 1 * MiB + 300 * 1024);

        for (void *block : {small, large}) {
            walk_search search = search_pools(block);
            EXPECT_EQ(search.found, 1) << "the walk must reach every block, inside chunks too";
            EXPECT_EQ(search.used, 1);
        }
        EXPECT_EQ(search_pools(small).size, 104u);
        EXPECT_EQ(gmr__check_memory(), 0u);

        // Freed and flushed, the chunk goes back at once.
        EXPECT_EQ(gmr_AllocatorFree(allocator_, small), 1);
        EXPECT_EQ(gmr_AllocatorFree(allocator_, large), 1);
        gmr__flush_thread_cache();
        EXPECT_EQ(gmr__thread_arena_chunks(), 0u);
        EXPECT_EQ(allocator_->free_size, free_at_start);
    });
}

TEST_F(ThreadArena, ASecondFreeOfAnArenaBlockIsRefused)
{
    on_arena_thread([&] {
        void *keep = gmr_Allocate(5000); // holds the chunk, so the freed block stays in it
        void *block = gmr_Allocate(5000);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(gmr_AllocatorFree(allocator_, block), 1);
        gmr__flush_thread_cache();
        EXPECT_EQ(gmr_AllocatorFree(allocator_, block), 0);
        EXPECT_EQ(gmr__check_memory(), 0u);
        gmr_AllocatorFree(allocator_, keep);
    });
}

TEST_F(ThreadArena, ReallocationAcrossTheArenaSizesKeepsTheContents)
{
    const uint64_t sizes[] = {24, 100, 104, 4000, 131000, 140000, 700000, 60};
    on_arena_thread([&] {
        uint8_t *block = (uint8_t *)gmr_Allocate(16);
        ASSERT_NE(block, nullptr);
        uint64_t filled = 16;
        for (uint64_t i = 0; i < filled; ++i) block[i] = (uint8_t)(i * 13);
        for (uint64_t size : sizes) {
            block = (uint8_t *)gmr_AllocatorReallocate(allocator_, block, size);
            ASSERT_NE(block, nullptr) << size;
            const uint64_t kept = filled < size ? filled : size;
            for (uint64_t i = 0; i < kept; ++i) ASSERT_EQ(block[i], (uint8_t)(i * 13)) << "at " << i << " of " << size;
            for (uint64_t i = kept; i < size; ++i) block[i] = (uint8_t)(i * 13);
            filled = size;
            EXPECT_EQ(gmr__check_memory(), 0u);
        }
        EXPECT_EQ(gmr_AllocatorReallocate(allocator_, block, 0), nullptr);
    });
}

// More threads than arenas, so arenas are shared. Each thread passes half of its blocks to
// the next one, which frees them; every thread exits still holding blocks, some of which the
// main thread frees after all of them have gone.
TEST_F(ThreadArena, BlocksFreedElsewhereOrAfterTheirThreadEndsGoBackToTheirArena)
{
    block_exchange run = {};
    run.threads = 20;
    run.rounds = 1500;
    run.largest_log2 = 17.5;
    run.kept = 40;
    run.drain_every = 8;
    run.reallocate_every = 5;
    run.reallocated_factor = 1.5;
    run.leave_half_at_exit = true;
    run.use_arenas = true;
    run_block_exchange(run);
    // TearDown: every chunk has gone back and the global allocator is as it was.
}

TEST(ThreadArenaMemory, RunningOutOnAnArenaThreadStillAddsPoolsWithTheirNotice)
{
    constexpr uint64_t kMemory = 8 * MiB;
    ASSERT_EQ(gmr_InitialiseMemory(kMemory), 1);
    gmr_allocator *allocator = gmr_GetAllocator();
    std::vector<void *> blocks;
    testing::internal::CaptureStdout();
    on_arena_thread([&] {
        for (int i = 0; i < 300; ++i) blocks.push_back(gmr_Allocate(60000));
    });
    const std::string printed = testing::internal::GetCapturedStdout();
    for (void *p : blocks) ASSERT_NE(p, nullptr);

    char notice[160];
    snprintf(notice, sizeof(notice), GMR_POOL_NOTICE_FORMAT, GMR_NOTICE_LABEL, (size_t)kMemory);
    const uint32_t added = gmr__global_state->pool_count - 1;
    EXPECT_GE(added, 2u);
    std::string expected;
    for (uint32_t i = 0; i < added; ++i) expected += notice;
    EXPECT_EQ(printed, expected);
    for (void *p : blocks) EXPECT_EQ(search_pools(p).found, 1);
    EXPECT_EQ(gmr__check_memory(), 0u);

    for (void *p : blocks) EXPECT_EQ(gmr_AllocatorFree(allocator, p), 1);
    gmr__flush_thread_cache();
    EXPECT_EQ(gmr__thread_arena_chunks(), 0u);
    EXPECT_EQ(gmr__check_memory(), 0u);
    gmr__release_memory();
}

// At shut-down the sweep frees a tagged object left in a chunk, and the leak report lists a
// plain block left in one, as it would anywhere else.
TEST(ThreadArenaShutdown, TheSweepAndTheLeakReportSeeBlocksInChunks)
{
    gmr_Initialise(0, 16 * MiB);
    void *plain = nullptr;
    on_arena_thread([&] {
        // The plain block first: a free block before it would show in its printed size word.
        plain = gmr_Allocate(200);
        gmr_CreateStream();
    });
    ASSERT_NE(plain, nullptr);
    ASSERT_EQ(gmr__thread_arena_chunks(), 1u);
    gmr_allocator *allocator = gmr_GetAllocator();

    testing::internal::CaptureStdout();
    gmr_Shutdown();
    const std::string report = testing::internal::GetCapturedStdout();
    char line[200];
    snprintf(line, sizeof(line), GMR_LEAK_ALLOCATION_FORMAT, plain, (size_t)200,
             (ptrdiff_t)((char *)plain - (char *)allocator), "UNKNOWN");
    EXPECT_NE(report.find(GMR_LEAK_WARNING_MESSAGE), std::string::npos) << report;
    EXPECT_NE(report.find(line), std::string::npos) << report;
    EXPECT_EQ(report.find("stream"), std::string::npos) << "the sweep should have freed the stream:\n" << report;
}

} // namespace

// The per-thread caches in front of the global allocator: a freed small block stays with its
// thread until that thread asks for one again, yet the allocator's lists, statistics, walk and
// leak report still account for every block, whichever thread frees it and whenever that
// thread ends.

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "allocator_balance.h"
#include "block_exchange.h"
#include "foundation_fixture.h"
#include "gmr_memory_internal.h"

namespace {

constexpr uint64_t MiB = 1024 * 1024;
constexpr uint64_t kMemory = 32 * MiB;

struct walk_search
{
    const void *pointer;
    int found;
    gmr_bool used;
};

void find_block(void *user, void *pointer, uint64_t, gmr_bool used)
{
    walk_search *search = (walk_search *)user;
    if (pointer != search->pointer) return;
    search->found++;
    search->used = used;
}

class ThreadCache : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(gmr_InitialiseMemory(kMemory), 1);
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

TEST_F(ThreadCache, AFreedSmallBlockStaysInUseUntilTheThreadTakesItBack)
{
    void *block = gmr_Allocate(100);
    ASSERT_NE(block, nullptr);
    const uint64_t free_with_block = allocator_->free_size;
    EXPECT_EQ(gmr_AllocatorFree(allocator_, block), 1);

    // Cached: the allocator still counts it as used, and its walk and check agree.
    EXPECT_EQ(allocator_->free_size, free_with_block);
    EXPECT_GE(gmr__thread_cache_bytes(), 100u);
    walk_search search = {block, 0, 0};
    gmr__allocator_walk_pool(gmr__global_state->pools[0], find_block, &search);
    EXPECT_EQ(search.found, 1);
    EXPECT_EQ(search.used, 1);
    EXPECT_EQ(gmr__check_memory(), 0u);

    // The next request of its class takes it back without touching the allocator.
    EXPECT_EQ(gmr_Allocate(100), block);
    EXPECT_EQ(gmr__thread_cache_bytes(), 0u);
    EXPECT_EQ(gmr_AllocatorFree(allocator_, block), 1);
}

TEST_F(ThreadCache, ASecondFreeOfACachedBlockIsRefused)
{
    void *block = gmr_Allocate(40);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(gmr_AllocatorFree(allocator_, block), 1);
    EXPECT_EQ(gmr_AllocatorFree(allocator_, block), 0);
    void *first = gmr_Allocate(40);
    void *second = gmr_Allocate(40);
    EXPECT_NE(first, second) << "a twice-freed block was handed out twice";
    gmr_AllocatorFree(allocator_, first);
    gmr_AllocatorFree(allocator_, second);
}

TEST_F(ThreadCache, AFullCacheHandsBlocksBackAndHoldsABoundedAmount)
{
    // Many frees of one class, then of every class up to 64 KiB: the cache keeps a bounded
    // part and the allocator gets the rest back, merged with its neighbours.
    std::vector<void *> blocks;
    for (int i = 0; i < 200; ++i) blocks.push_back(gmr_Allocate(64));
    for (uint64_t size = 16; size <= 64 * 1024; size += size / 4) blocks.push_back(gmr_Allocate(size));
    for (void *p : blocks) ASSERT_NE(p, nullptr);
    const uint64_t free_with_blocks = allocator_->free_size;
    for (void *p : blocks) EXPECT_EQ(gmr_AllocatorFree(allocator_, p), 1);
    EXPECT_GT(allocator_->free_size, free_with_blocks);
    EXPECT_GT(gmr__thread_cache_bytes(), 0u);
    EXPECT_LE(gmr__thread_cache_bytes(), 1 * MiB);
    EXPECT_EQ(gmr__check_memory(), 0u);
}

TEST_F(ThreadCache, ReallocationKeepsTheContents)
{
    enum Block { same, moved, either };
    struct Case {
        uint64_t from, to;
        Block block;
    } cases[] = {
        {100, 104, same},      // still fits the block
        {100, 72, same},       // shrinks by less than a split would free
        {100, 24, moved},      // shrinks to another class
        {100, 900, moved},     // grows inside the cached sizes
        {1000, 200000, either}, // grows past them
        {200000, 500, either},  // comes back into them
    };
    for (const Case &c : cases) {
        // Each case starts from blocks the allocator cut to size.
        gmr__flush_thread_cache();
        uint8_t *block = (uint8_t *)gmr_Allocate(c.from);
        ASSERT_NE(block, nullptr);
        for (uint64_t i = 0; i < c.from; ++i) block[i] = (uint8_t)(i * 7);
        uint8_t *result = (uint8_t *)gmr_AllocatorReallocate(allocator_, block, c.to);
        ASSERT_NE(result, nullptr) << c.from << " -> " << c.to;
        if (c.block != either) {
            EXPECT_EQ(result == block, c.block == same) << c.from << " -> " << c.to;
        }
        for (uint64_t i = 0; i < std::min(c.from, c.to); ++i) ASSERT_EQ(result[i], (uint8_t)(i * 7)) << c.from << " -> " << c.to;
        EXPECT_EQ(gmr__check_memory(), 0u);
        EXPECT_EQ(gmr_AllocatorReallocate(allocator_, result, 0), nullptr);
    }
}

TEST_F(ThreadCache, FailureWithAFullCacheStillAddsAPoolWithItsNotice)
{
    std::vector<void *> small;
    for (int i = 0; i < 64; ++i) small.push_back(gmr_Allocate(48));
    for (void *p : small) gmr_AllocatorFree(allocator_, p);
    ASSERT_GT(gmr__thread_cache_bytes(), 0u);

    testing::internal::CaptureStdout();
    void *big = gmr_Allocate(kMemory + 8 * MiB);
    std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_NE(big, nullptr);
    char notice[160];
    snprintf(notice, sizeof(notice), GMR_POOL_NOTICE_FORMAT, GMR_NOTICE_LABEL, (size_t)(2 * kMemory));
    EXPECT_EQ(printed, notice);
    EXPECT_EQ(gmr__global_state->pool_count, 2u);
    EXPECT_EQ(gmr_AllocatorFree(allocator_, big), 1);
    EXPECT_EQ(gmr__check_memory(), 0u);
}

// Threads hand blocks to each other: each frees half of what it made and passes the other
// half on, so blocks made by one thread are cached and reused by another. Every thread exits
// still holding cached blocks, which must come back.
TEST_F(ThreadCache, ThreadsFreeEachOthersBlocksAndReturnThemAtExit)
{
    block_exchange run = {};
    run.threads = 4;
    run.rounds = 3000;
    run.largest_log2 = 17.0;
    run.kept = 64;
    run.drain_every = 16;
    run.reallocate_every = 3;
    run.reallocated_factor = 0.5;
    run.at_thread_exit = [] { EXPECT_GT(gmr__thread_cache_bytes(), 0u) << "the thread should exit holding cached blocks"; };
    run_block_exchange(run);
    // TearDown: with this thread's cache flushed, every block is back.
}

// A thread that is still alive at shut-down, holding cached blocks: shut-down takes them back
// before its leak report, and the thread's own exit afterwards finds nothing left to return.
TEST(ThreadCacheShutdown, ShutdownTakesBackBlocksOfLiveThreads)
{
    gmr_Initialise(3, 8 * MiB);
    std::mutex lock;
    std::condition_variable changed;
    bool cached = false, library_gone = false;
    std::thread holder([&] {
        std::vector<void *> blocks;
        for (int i = 0; i < 50; ++i) blocks.push_back(gmr_Allocate(16 + 24 * i));
        for (void *p : blocks) gmr_AllocatorFree(gmr_GetAllocator(), p);
        EXPECT_GT(gmr__thread_cache_bytes(), 0u);
        std::unique_lock<std::mutex> guard(lock);
        cached = true;
        changed.notify_all();
        changed.wait(guard, [&] { return library_gone; });
    });
    {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait(guard, [&] { return cached; });
    }
    // Blocks freed on the pool's workers are cached there too, and return as the workers end.
    std::vector<void *> on_workers(64, nullptr);
    gmr_work_queue queue{};
    for (void *&slot : on_workers) {
        slot = gmr_Allocate(200);
        gmr__add_work_queue_entry(&queue, &slot, [](gmr_work_queue *, void *data) {
            gmr_AllocatorFree(gmr_GetAllocator(), *(void **)data);
        });
    }
    gmr__complete_all_work(&queue);

    testing::internal::CaptureStdout();
    gmr_Shutdown();
    std::string report = testing::internal::GetCapturedStdout();
    EXPECT_EQ(report, GMR_SHUTDOWN_SUCCESS_MESSAGE);
    {
        std::lock_guard<std::mutex> guard(lock);
        library_gone = true;
        changed.notify_all();
    }
    holder.join();
}

} // namespace

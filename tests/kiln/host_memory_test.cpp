// The renderer's host memory: the segregated-fit allocator in host and remote mode, pools added
// on demand, unshared pages, vectors, linear allocators, arena block arrays, text, hashing and file
// reading.
#include <gtest/gtest.h>

#include "forked_copy.h"
#include "kiln_test_owners.h"

#include <stdio.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

uint64_t size_of(void *memory) { return kiln__get_block_size(kiln__memory_block(memory)); }

bool is_free(kiln_block_header *block) { return block->size & KILN_BLOCK_FREE; }

kiln_block_header *next_block(kiln_block_header *block)
{
    return (kiln_block_header *)((uint8_t *)kiln__block_memory(block) + kiln__get_block_size(block));
}

// An allocator on one system block and no owner: it can never grow.
struct LoneAllocator {
    void *block;
    uint64_t size;
    kiln_allocator *allocator;
    explicit LoneAllocator(uint64_t bytes) : block(aligned_alloc(16, (bytes + 15) & ~15ull)), size(bytes)
    {
        allocator = kiln__allocator_init(block, bytes);
    }
    ~LoneAllocator() { free(block); }
    bool check()
    {
        kiln_memory_pool pool{block, size};
        return kiln__allocator_check(allocator, &pool, 1);
    }
};

//-----------------------------------------------------------------------------
// Allocator in host mode
//-----------------------------------------------------------------------------

TEST(HostAllocator, RoundsRequestsToEightWithSixteenMinimum)
{
    LoneAllocator lone(1 << 16);
    struct Case { uint64_t request, size; };
    for (Case c : {Case{1, 16}, Case{16, 16}, Case{17, 24}, Case{100, 104}, Case{4096, 4096}}) {
        void *p = kiln__allocator_allocate(lone.allocator, c.request, 0);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(size_of(p), c.size) << c.request;
        EXPECT_EQ((uintptr_t)p % 8, 0u);
    }
    EXPECT_TRUE(lone.check());
}

TEST(HostAllocator, FreeingNeighboursInEitherOrderLeavesOneMergedBlock)
{
    for (bool first_then_second : {true, false}) {
        LoneAllocator lone(1 << 16);
        void *a = kiln__allocator_allocate(lone.allocator, 64, 0);
        void *b = kiln__allocator_allocate(lone.allocator, 200, 0);
        void *guard = kiln__allocator_allocate(lone.allocator, 16, 0);
        ASSERT_TRUE(a && b && guard);
        uint32_t free_before = lone.allocator->free_blocks;
        kiln__allocator_free(lone.allocator, first_then_second ? a : b);
        kiln__allocator_free(lone.allocator, first_then_second ? b : a);
        kiln_block_header *merged = kiln__memory_block(a);
        EXPECT_TRUE(is_free(merged));
        EXPECT_EQ(kiln__get_block_size(merged), 64u + 200u + 24u);
        EXPECT_EQ(next_block(merged), kiln__memory_block(guard));
        EXPECT_EQ(lone.allocator->free_blocks, free_before + 1);
        EXPECT_TRUE(lone.check());
    }
}

// The shut-down leak count: every block in use counts once, freed and merged ones not at all.
TEST(HostAllocator, UsedBlocksCountWhatIsStillAllocated)
{
    LoneAllocator lone(1 << 16);
    EXPECT_EQ(kiln__allocator_used_blocks_in_first_pool(lone.allocator), 0u);
    void *blocks[4];
    for (void *&p : blocks) p = kiln__allocator_allocate(lone.allocator, 100, 0);
    EXPECT_EQ(kiln__allocator_used_blocks_in_first_pool(lone.allocator), 4u);
    kiln__allocator_free(lone.allocator, blocks[1]);
    kiln__allocator_free(lone.allocator, blocks[2]);
    EXPECT_EQ(kiln__allocator_used_blocks_in_first_pool(lone.allocator), 2u);
    kiln__allocator_free(lone.allocator, blocks[0]);
    kiln__allocator_free(lone.allocator, blocks[3]);
    EXPECT_EQ(kiln__allocator_used_blocks_in_first_pool(lone.allocator), 0u);
    EXPECT_TRUE(lone.check());
}

TEST(HostAllocator, SplitsALargerBlockOnlyWhenTheRestExceedsSixteenBytes)
{
    struct Case { uint64_t request, handed_out; };
    for (Case c : {Case{64, 64}, Case{40, 64}, Case{24, 64}, Case{16, 16}}) {
        LoneAllocator lone(1 << 16);
        void *hole = kiln__allocator_allocate(lone.allocator, 64, 0);
        void *guard = kiln__allocator_allocate(lone.allocator, 16, 0);
        ASSERT_TRUE(hole && guard);
        kiln__allocator_free(lone.allocator, hole);
        void *p = kiln__allocator_allocate(lone.allocator, c.request, 0);
        EXPECT_EQ(p, hole) << c.request;
        EXPECT_EQ(size_of(p), c.handed_out) << c.request;
        EXPECT_TRUE(lone.check());
    }
}

TEST(HostAllocator, RefusesSizesWithoutAClassAndNeverWrapsRounding)
{
    LoneAllocator lone(1 << 16);
    void *kept = kiln__allocator_allocate(lone.allocator, 32, 0);
    for (uint64_t huge : {(1ull << 32), (1ull << 32) + 1, ~0ull, ~0ull - 7, (1ull << 63)}) {
        EXPECT_EQ(kiln__allocator_allocate(lone.allocator, huge, 0), nullptr) << huge;
        EXPECT_EQ(kiln__allocator_allocate_aligned(lone.allocator, huge, 256), nullptr) << huge;
        EXPECT_EQ(kiln__allocator_reallocate(lone.allocator, kept, huge), nullptr) << huge;
        EXPECT_EQ(kiln__allocator_allocate_or_grow(lone.allocator, huge), nullptr) << huge;
    }
    EXPECT_EQ(size_of(kept), 32u);
    EXPECT_TRUE(lone.check());
}

TEST(HostAllocator, AlignedAllocationLeavesAFreeGapBeforeIt)
{
    for (uint64_t alignment : {16ull, 32ull, 256ull, 4096ull}) {
        LoneAllocator lone(1 << 20);
        // Knock the next free block off every alignment.
        ASSERT_NE(kiln__allocator_allocate(lone.allocator, 8, 0), nullptr);
        void *p = kiln__allocator_allocate_aligned(lone.allocator, 64, alignment);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ((uintptr_t)p % alignment, 0u);
        EXPECT_GE(size_of(p), 64u);
        kiln_block_header *gap = kiln__memory_block(p)->previous_physical;
        EXPECT_TRUE(is_free(gap)) << alignment;
        EXPECT_GE(kiln__get_block_size(gap), 16u);
        EXPECT_TRUE(lone.check());
        EXPECT_EQ(kiln__allocator_free(lone.allocator, p), 1);
        EXPECT_TRUE(lone.check());
    }
}

TEST(HostAllocator, ReallocationGrowsInPlaceShrinksInPlaceAndMovesWhenBlocked)
{
    LoneAllocator lone(1 << 16);
    uint8_t *a = (uint8_t *)kiln__allocator_allocate(lone.allocator, 64, 0);
    void *b = kiln__allocator_allocate(lone.allocator, 128, 0);
    void *guard = kiln__allocator_allocate(lone.allocator, 16, 0);
    ASSERT_TRUE(a && b && guard);
    for (int i = 0; i < 64; ++i) a[i] = (uint8_t)i;
    kiln__allocator_free(lone.allocator, b);

    EXPECT_EQ(kiln__allocator_reallocate(lone.allocator, a, 150), a);
    EXPECT_EQ(size_of(a), 152u);
    EXPECT_EQ(kiln__allocator_reallocate(lone.allocator, a, 40), a);
    EXPECT_EQ(size_of(a), 40u);
    EXPECT_TRUE(lone.check());

    // The neighbour is now too small: the block moves and keeps its bytes.
    uint8_t *moved = (uint8_t *)kiln__allocator_reallocate(lone.allocator, a, 1000);
    ASSERT_NE(moved, nullptr);
    EXPECT_NE(moved, a);
    for (int i = 0; i < 40; ++i) ASSERT_EQ(moved[i], (uint8_t)i);
    EXPECT_TRUE(lone.check());

    EXPECT_EQ(kiln__allocator_reallocate(lone.allocator, moved, 0), nullptr);
    EXPECT_TRUE(lone.check());
    void *fresh = kiln__allocator_reallocate(lone.allocator, nullptr, 24);
    EXPECT_NE(fresh, nullptr);
}

TEST(HostAllocator, BadInputGivesClearFailures)
{
    alignas(16) uint8_t small[256];
    EXPECT_EQ(kiln__allocator_init(nullptr, 1 << 20), nullptr);
    EXPECT_EQ(kiln__allocator_init(small, sizeof(small)), nullptr);
    EXPECT_EQ(kiln__allocator_init(small, kiln__allocator_min_memory() - 1), nullptr);

    LoneAllocator one(1 << 16), other(1 << 16);
    EXPECT_EQ(kiln__allocator_free(one.allocator, nullptr), 0);
    EXPECT_EQ(kiln__allocator_allocate(nullptr, 16, 0), nullptr);
    void *p = kiln__allocator_allocate(one.allocator, 48, 0);
    EXPECT_EQ(kiln__allocator_free(other.allocator, p), 0) << "a block of another allocator";
    EXPECT_EQ(kiln__allocator_free(one.allocator, p), 1);
    EXPECT_EQ(kiln__allocator_free(one.allocator, p), 0) << "freed twice";
    EXPECT_TRUE(one.check());
    EXPECT_TRUE(other.check());
}

TEST(HostAllocator, RandomWorkloadsKeepEveryInvariant)
{
    LoneAllocator lone(4 << 20);
    std::mt19937 random(1234);
    struct Live { uint8_t *memory; uint64_t size; uint8_t fill; };
    std::vector<Live> live;
    for (int step = 0; step < 20000; ++step) {
        uint32_t action = random() % 10;
        uint64_t size = 1ull << (random() % 13);
        size += random() % size;
        if (action < 4 || live.empty()) {
            uint8_t *p = action == 0 ? (uint8_t *)kiln__allocator_allocate_aligned(lone.allocator, size, 16u << (random() % 5))
                                     : (uint8_t *)kiln__allocator_allocate(lone.allocator, size, 0);
            if (!p) continue;
            uint8_t fill = (uint8_t)random();
            memset(p, fill, size);
            live.push_back({p, size, fill});
        } else {
            size_t index = random() % live.size();
            Live &entry = live[index];
            for (uint64_t i = 0; i < entry.size; i += 61) ASSERT_EQ(entry.memory[i], entry.fill) << step;
            if (action < 7) {
                ASSERT_EQ(kiln__allocator_free(lone.allocator, entry.memory), 1);
                entry = live.back();
                live.pop_back();
            } else {
                uint8_t *p = (uint8_t *)kiln__allocator_reallocate(lone.allocator, entry.memory, size);
                if (!p) continue;
                uint64_t kept = size < entry.size ? size : entry.size;
                for (uint64_t i = 0; i < kept; i += 61) ASSERT_EQ(p[i], entry.fill) << step;
                memset(p, entry.fill, size);
                entry.memory = p;
                entry.size = size;
            }
        }
        if (step % 500 == 0) {
            ASSERT_TRUE(lone.check()) << step;
        }
    }
    for (Live &entry : live) kiln__allocator_free(lone.allocator, entry.memory);
    ASSERT_TRUE(lone.check());
    EXPECT_EQ(lone.allocator->free_blocks, 1u);
    EXPECT_EQ(lone.allocator->free_bytes, lone.allocator->pool_bytes);
}

//-----------------------------------------------------------------------------
// Allocator in remote mode
//-----------------------------------------------------------------------------

// A buffer-allocator-like user: each block's record keeps its remote size (at 16, where the
// allocator reads it) and its remote offset (at 24); the callbacks divide, join and move ranges.
struct RemoteUser {
    static constexpr uint64_t extension = 32;
    static constexpr uint64_t unit = 256;
    std::vector<uint8_t> remote;
    uint32_t moves = 0;

    static uint64_t &offset(kiln_block_header *block) { return *(uint64_t *)((uint8_t *)kiln__block_memory(block) + 24); }
    static uint64_t size(kiln_block_header *block) { return kiln__remote_block_size(block); }

    static void split(void *user, kiln_block_header *block, kiln_block_header *rest, uint64_t remote_size)
    {
        (void)user;
        offset(rest) = offset(block) + remote_size;
        kiln__set_remote_block_size(rest, size(block) - remote_size);
        kiln__set_remote_block_size(block, remote_size);
    }
    static void merge_next(void *, kiln_block_header *block, kiln_block_header *next)
    {
        kiln__set_remote_block_size(block, size(block) + size(next));
    }
    static void merge_previous(void *, kiln_block_header *previous, kiln_block_header *block)
    {
        kiln__set_remote_block_size(previous, size(previous) + size(block));
    }
    static void moved(void *user, kiln_block_header *from, kiln_block_header *to)
    {
        RemoteUser *self = (RemoteUser *)user;
        uint64_t bytes = size(from) < size(to) ? size(from) : size(to);
        memmove(&self->remote[offset(to)], &self->remote[offset(from)], bytes);
        self->moves++;
    }
};

TEST(RemoteAllocator, RandomWorkloadsKeepHostAndRemoteRangesInStep)
{
    RemoteUser user;
    const uint64_t remote_total = 4 << 20;
    user.remote.resize(remote_total);
    alignas(16) static uint8_t record[sizeof(kiln_allocator)];
    kiln_allocator *allocator = kiln__allocator_init_remote(
        record, sizeof(record), RemoteUser::extension, RemoteUser::unit, &user, RemoteUser::merge_next,
        RemoteUser::merge_previous, RemoteUser::split, RemoteUser::moved);
    ASSERT_NE(allocator, nullptr);
    uint64_t host_bytes = kiln__remote_host_size(allocator, remote_total) + KILN_MIN_BLOCK_SPAN;
    void *host = aligned_alloc(16, host_bytes);
    RemoteUser::offset(kiln__pool_first_block(host)) = 0;
    kiln__allocator_add_remote_memory(allocator, host, host_bytes, remote_total);
    kiln_memory_pool pool{host, host_bytes};
    ASSERT_TRUE(kiln__allocator_check(allocator, &pool, 1));

    // Remote ranges must tile the remote space in the same order as their host blocks.
    auto ranges_tile = [&] {
        uint64_t expected = 0;
        for (kiln_block_header *b = kiln__pool_first_block(host); kiln__get_block_size(b); b = next_block(b)) {
            if (RemoteUser::offset(b) != expected) return false;
            expected += RemoteUser::size(b);
        }
        return expected == remote_total;
    };

    std::mt19937 random(99);
    struct Live { void *memory; uint8_t fill; };
    std::vector<Live> live;
    for (int step = 0; step < 6000; ++step) {
        uint32_t action = random() % 10;
        uint64_t size = (1ull + random() % 64) * RemoteUser::unit;
        if (action < 4 || live.empty()) {
            void *p = kiln__allocator_allocate_remote(allocator, size);
            if (!p) continue;
            kiln_block_header *b = kiln__memory_block(p);
            ASSERT_GE(RemoteUser::size(b), size);
            uint8_t fill = (uint8_t)random();
            memset(&user.remote[RemoteUser::offset(b)], fill, RemoteUser::size(b));
            live.push_back({p, fill});
        } else {
            size_t index = random() % live.size();
            kiln_block_header *b = kiln__memory_block(live[index].memory);
            ASSERT_EQ(user.remote[RemoteUser::offset(b)], live[index].fill) << step;
            if (action < 7) {
                ASSERT_EQ(kiln__allocator_free(allocator, live[index].memory), 1);
                live[index] = live.back();
                live.pop_back();
            } else {
                void *p = kiln__allocator_reallocate_remote(allocator, live[index].memory, size);
                if (!p) continue;
                kiln_block_header *nb = kiln__memory_block(p);
                ASSERT_EQ(user.remote[RemoteUser::offset(nb)], live[index].fill) << step;
                ASSERT_GE(RemoteUser::size(nb), size);
                memset(&user.remote[RemoteUser::offset(nb)], live[index].fill, RemoteUser::size(nb));
                live[index].memory = p;
            }
        }
        if (step % 250 == 0) {
            ASSERT_TRUE(kiln__allocator_check(allocator, &pool, 1)) << step;
            ASSERT_TRUE(ranges_tile()) << step;
        }
    }
    EXPECT_GT(user.moves, 0u);
    for (Live &entry : live) kiln__allocator_free(allocator, entry.memory);
    EXPECT_TRUE(kiln__allocator_check(allocator, &pool, 1));
    EXPECT_TRUE(ranges_tile());
    EXPECT_EQ(allocator->free_blocks, 1u);
    free(host);
}

//-----------------------------------------------------------------------------
// Pools on demand
//-----------------------------------------------------------------------------

TEST(HostPools, DeviceGrowsFromTheSystemByTwiceItsSetting)
{
    TestDevice owner(1 << 20, 64ull << 20);
    void *p = kiln__allocator_allocate_or_grow(owner.allocator(), 2 << 20);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(owner.device.pool_count, 2u);
    EXPECT_EQ(owner.device.pools[1].size, 128ull << 20);
    EXPECT_GE((uint8_t *)p, (uint8_t *)owner.device.pools[1].memory);
    EXPECT_TRUE(owner.check());
}

TEST(HostPools, PoolIsAboveTheRequestWhenTheRequestIsLarger)
{
    TestDevice owner(1 << 20, 1 << 20);
    ASSERT_NE(kiln__allocator_allocate_or_grow(owner.allocator(), 5 << 20), nullptr);
    ASSERT_EQ(owner.device.pool_count, 2u);
    EXPECT_EQ(owner.device.pools[1].size, 16ull << 20); // above 8 MiB, the power of two above 5 MiB
}

TEST(HostPools, ContextGrowsFromTheDeviceAllocator)
{
    TestDevice device(64 << 20, 64 << 20);
    TestContext context(device, 8 << 20);
    uint32_t device_used = device.allocator()->used_blocks;
    void *p = kiln__allocator_allocate_or_grow(context.allocator(), 9 << 20);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(context.context.pool_count, 2u);
    EXPECT_GE(context.context.pools[1].size, 16ull << 20);
    EXPECT_EQ(device.allocator()->used_blocks, device_used + 1);
    EXPECT_EQ(device.device.pool_count, 1u) << "the device had room of its own";
    EXPECT_TRUE(context.check());
    EXPECT_TRUE(device.check());
}

TEST(HostPools, DevicePoolsAreMissingFromAForkedCopyAndGoBackWhole)
{
    TestDevice owner(1 << 20, 4 << 20);
    auto *p = (uint8_t *)kiln__allocator_allocate_or_grow(owner.allocator(), 3 << 20);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(owner.device.pool_count, 2u);
    p[0] = 5;
    p[(3 << 20) - 1] = 6;
    EXPECT_FALSE(kiln_test::ForkedCopyReads(p, 5)) << "a writer forked from the editor never reads the device's pools";
    EXPECT_EQ(p[(3 << 20) - 1], 6);
    EXPECT_TRUE(owner.check());
    kiln__allocator_free(owner.allocator(), p);
    kiln__release_owner_pools(&owner.device);
    EXPECT_EQ(owner.device.pool_count, 1u);
    EXPECT_EQ(owner.device.pools[1].memory, nullptr);
}

TEST(HostPools, OtherOwnersAndFullPoolListsAddNothing)
{
    LoneAllocator lone(1 << 16);
    EXPECT_EQ(kiln__allocator_allocate_or_grow(lone.allocator, 1 << 20), nullptr);
    uint32_t foreign_id = KILN_OBJECT_ID(KILN_OBJECT_IMAGE);
    lone.allocator->owner = &foreign_id;
    EXPECT_FALSE(kiln__allocator_add_pool(lone.allocator, 1 << 20));
    EXPECT_EQ(kiln__allocator_allocate_or_grow(lone.allocator, 1 << 20), nullptr);
    EXPECT_TRUE(lone.check());

    TestDevice owner(1 << 20, 1 << 20);
    owner.device.pool_count = KILN_MAX_MEMORY_POOLS;
    EXPECT_FALSE(kiln__allocator_add_pool(owner.allocator(), 1 << 20));
    EXPECT_EQ(owner.device.pool_count, (uint32_t)KILN_MAX_MEMORY_POOLS);
    EXPECT_EQ(kiln__allocator_allocate_or_grow(owner.allocator(), 2 << 20), nullptr);
    owner.device.pool_count = 1;
}

//-----------------------------------------------------------------------------
// Unshared pages
//-----------------------------------------------------------------------------

TEST(UnsharedPages, AreAlignedZeroedAndWritableToTheirLastByte)
{
    struct Case { uint64_t size, alignment; };
    for (Case c : {Case{1, 0}, Case{4096, 4096}, Case{5000, 64}, Case{(6u << 20) + 3, 2u << 20}, Case{1u << 20, 8u << 20}}) {
        SCOPED_TRACE(testing::Message() << c.size << " bytes at " << c.alignment);
        auto *bytes = (uint8_t *)kiln__allocate_unshared(c.size, c.alignment);
        ASSERT_NE(bytes, nullptr);
        if (c.alignment) {
            EXPECT_EQ((uintptr_t)bytes % c.alignment, 0u);
        }
        EXPECT_EQ(bytes[0], 0);
        EXPECT_EQ(bytes[c.size - 1], 0);
        bytes[c.size - 1] = 2;
        EXPECT_EQ(bytes[c.size - 1], 2);
        kiln__free_unshared(bytes, c.size);
    }
    EXPECT_EQ(kiln__allocate_unshared(0, 0), nullptr);
    EXPECT_EQ(kiln__allocate_unshared(64, 48), nullptr) << "an alignment that is no power of two";
    kiln__free_unshared(nullptr, 64);
}

TEST(UnsharedPages, AreMissingFromAForkedCopyWhileTheHeapIsThere)
{
    auto *unshared = (uint8_t *)kiln__allocate_unshared(3u << 20, 2u << 20);
    auto *heap = (uint8_t *)malloc(64);
    ASSERT_NE(unshared, nullptr);
    ASSERT_NE(heap, nullptr);
    unshared[100] = 7;
    heap[10] = 9;
    EXPECT_FALSE(kiln_test::ForkedCopyReads(unshared + 100, 7));
    EXPECT_TRUE(kiln_test::ForkedCopyReads(heap + 10, 9));
    EXPECT_EQ(unshared[100], 7) << "this process keeps its own";
    free(heap);
    kiln__free_unshared(unshared, 3u << 20);
}

//-----------------------------------------------------------------------------
// Vectors
//-----------------------------------------------------------------------------

TEST(HostVector, GrowsByHalfFromEightAndTakesSerialsFromItsOwner)
{
    TestDevice owner;
    owner.device.allocation_serial = 7;
    kiln_vector<uint32_t> vector = nullptr;
    std::vector<uint32_t> capacities;
    for (uint32_t i = 0; i < 40; ++i) {
        ASSERT_TRUE(kiln__vector_push(owner.allocator(), vector, i));
        if (capacities.empty() || capacities.back() != kiln__vector_capacity(vector))
            capacities.push_back(kiln__vector_capacity(vector));
    }
    EXPECT_EQ(capacities, (std::vector<uint32_t>{8, 12, 18, 27, 40}));
    for (uint32_t i = 0; i < 40; ++i) ASSERT_EQ(vector[i], i);
    kiln_vector_header *header = kiln__vector_header(vector);
    EXPECT_EQ(header->id, 0x224E57u);
    EXPECT_EQ(header->serial, 11u) << "one fresh serial per growth";
    EXPECT_EQ(owner.device.allocation_serial, 12u);
    kiln__vector_release(owner.allocator(), vector);
    EXPECT_EQ(vector, nullptr);
    EXPECT_TRUE(owner.check());
}

TEST(HostVector, AVectorThatCannotGrowStaysAsItWas)
{
    LoneAllocator lone(kiln__allocator_min_memory() + 512);
    kiln_vector<uint64_t> vector = nullptr;
    uint32_t count = 0;
    while (kiln__vector_push(lone.allocator, vector, (uint64_t)count)) ++count;
    ASSERT_GT(count, 0u);
    EXPECT_EQ(kiln__vector_count(vector), count);
    EXPECT_EQ(kiln__vector_header(vector)->serial, 0u) << "no owner, no serial";
    for (uint32_t i = 0; i < count; ++i) ASSERT_EQ(vector[i], i);
    EXPECT_TRUE(lone.check());
}

//-----------------------------------------------------------------------------
// Linear allocators and arena block arrays
//-----------------------------------------------------------------------------

TEST(LinearAllocator, GrowsGeometricallyAndResetFoldsTheChain)
{
    TestDevice device(16 << 20, 16 << 20);
    TestContext context(device, 4 << 20);
    kiln_linear_allocator arena{};
    arena.owner = &context.context;
    arena.capacity = 256 << 10;
    arena.data = (uint8_t *)kiln__allocator_allocate_aligned(context.allocator(), arena.capacity, 16);
    ASSERT_NE(arena.data, nullptr);

    void *small = kiln__linear_allocate(&arena, 3);
    void *next = kiln__linear_allocate(&arena, 5);
    EXPECT_EQ((uintptr_t)small % 16, 0u);
    EXPECT_EQ((uint8_t *)next, (uint8_t *)small + 16);
    void *big = kiln__linear_allocate(&arena, 300 << 10);
    ASSERT_NE(big, nullptr);
    ASSERT_NE(arena.next, nullptr);
    EXPECT_EQ(arena.next->capacity, 512ull << 10);
    EXPECT_EQ(big, arena.next->data);

    kiln__reset_linear_allocator(&arena);
    EXPECT_EQ(arena.next, nullptr);
    EXPECT_EQ(arena.capacity, 768ull << 10);
    EXPECT_EQ(arena.used, 0u);
    EXPECT_TRUE(context.check());
    kiln__free_linear_allocator(&arena);
    EXPECT_TRUE(context.check());
}

TEST(LinearAllocator, AChainWithoutOwnerGivesNullWhenFull)
{
    alignas(16) uint8_t storage[256];
    kiln_linear_allocator arena{storage, sizeof(storage), 0, nullptr, nullptr};
    EXPECT_NE(kiln__linear_allocate(&arena, 200), nullptr);
    EXPECT_EQ(kiln__linear_allocate(&arena, 100), nullptr);
    EXPECT_NE(kiln__linear_allocate(&arena, 48), nullptr);
    EXPECT_EQ(kiln__linear_allocate(&arena, ~0ull), nullptr);
    EXPECT_EQ(kiln__linear_allocate(nullptr, 16), nullptr);
}

TEST(ArenaBlockArray, SlotsNeverMoveWhileTheBlockListGrows)
{
    TestDevice device(16 << 20, 16 << 20);
    TestContext context(device, 4 << 20);
    kiln_linear_allocator arena{};
    arena.owner = &context.context;
    kiln_block_array array{};
    array.slots_per_block = 4;
    array.slot_size = 24;
    std::vector<uint32_t *> slots;
    for (uint32_t i = 0; i < 100; ++i) {
        uint32_t *slot = (uint32_t *)kiln__arena_store_add_slot(&arena, &array);
        ASSERT_NE(slot, nullptr);
        *slot = i;
        slots.push_back(slot);
    }
    EXPECT_EQ(array.slot_count, 100u);
    EXPECT_EQ(kiln__vector_count(array.blocks), 25u);
    EXPECT_EQ(kiln__vector_capacity(array.blocks), 36u); // 16, 24, 36
    for (uint32_t i = 0; i < 100; ++i) {
        ASSERT_EQ(*slots[i], i);
        ASSERT_EQ((uint8_t *)array.blocks[i / 4] + (i % 4) * 24, (uint8_t *)slots[i]);
    }
    kiln__free_linear_allocator(&arena);
}

//-----------------------------------------------------------------------------
// Text, hashing and files
//-----------------------------------------------------------------------------

TEST(HostText, SetFormatAndAppend)
{
    TestDevice owner;
    kiln_allocator *allocator = owner.allocator();
    kiln_text text = nullptr;
    ASSERT_TRUE(kiln__set_text(allocator, &text, ""));
    EXPECT_EQ(kiln__vector_count(text), 1u);
    EXPECT_EQ(kiln__vector_capacity(text), 8u);

    ASSERT_TRUE(kiln__set_text(allocator, &text, "ab"));
    EXPECT_EQ(kiln__append_textf(allocator, &text, "%d", 42), 2);
    EXPECT_STREQ(text, "ab42");
    EXPECT_EQ(kiln__vector_count(text), 5u);
    EXPECT_EQ(kiln__append_textf(allocator, &text, "%s", ""), -1);
    EXPECT_EQ(kiln__vector_count(text), 5u);

    ASSERT_TRUE(kiln__set_textf(allocator, &text, "%s/%s", "logs", KILN_LOG_FILE_NAME));
    EXPECT_STREQ(text, "logs/kiln_log.txt");
    EXPECT_EQ(kiln__vector_count(text), 18u);
    std::string longer(300, 'x');
    ASSERT_TRUE(kiln__set_text(allocator, &text, longer.c_str()));
    EXPECT_EQ(kiln__vector_capacity(text), 301u);
    EXPECT_EQ(text, std::string(longer));

    kiln_text appended = nullptr;
    EXPECT_EQ(kiln__append_textf(allocator, &appended, "%s", "hi"), 2);
    EXPECT_STREQ(appended, "hi");
    kiln__vector_release(allocator, appended);

    ASSERT_TRUE(kiln__set_text(allocator, &text, nullptr));
    EXPECT_EQ(text, nullptr);
    EXPECT_TRUE(owner.check());
}

TEST(HostHasher, StreamingMatchesOneShotHashing)
{
    std::string data(1000, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = (char)(i * 7 + 3);
    for (size_t chunk : {1, 5, 31, 32, 33, 1000}) {
        kiln_hasher hasher;
        kiln__hash_begin(&hasher, KILN_HASH_SEED);
        for (size_t at = 0; at < data.size(); at += chunk)
            ASSERT_EQ(kiln__hash_update(&hasher, data.data() + at, std::min(chunk, data.size() - at)), 1);
        EXPECT_EQ(kiln__hash_digest(&hasher), XXH64(data.data(), data.size(), KILN_HASH_SEED)) << chunk;
    }
    kiln_hasher hasher;
    kiln__hash_begin(&hasher, 0);
    EXPECT_EQ(kiln__hash_update(&hasher, nullptr, 4), 0);
    EXPECT_EQ(kiln__hash_update(&hasher, "abc", 0), 0);
    EXPECT_EQ(kiln__hash_digest(&hasher), XXH64(nullptr, 0, 0));
    EXPECT_EQ(kiln__hash("abc", 3), XXH64("abc", 3, 0xABCDEF99));
}

struct TempFolder {
    std::filesystem::path path;
    TempFolder()
    {
        char pattern[] = "/tmp/kiln_memory_XXXXXX";
        path = mkdtemp(pattern);
    }
    ~TempFolder() { std::filesystem::remove_all(path); }
    std::string write(const char *name, const std::string &bytes)
    {
        std::string file = (path / name).string();
        FILE *f = fopen(file.c_str(), "wb");
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
        return file;
    }
};

TEST(HostFiles, ReadEntireFileAsTextOrBytes)
{
    TestDevice owner;
    TempFolder folder;
    std::string bytes("ab\0cd", 5);
    std::string path = folder.write("data.bin", bytes);
    std::string empty = folder.write("empty.txt", "");

    struct Case { const std::string *path; bool as_text; uint32_t count; };
    for (Case c : {Case{&path, false, 5}, Case{&path, true, 6}, Case{&empty, true, 1}, Case{&empty, false, 0}}) {
        uint8_t *data = kiln__read_entire_file(&owner.device, c.path->c_str(), c.as_text);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(kiln__vector_count(data), c.count);
        if (c.count >= 5) {
            EXPECT_EQ(memcmp(data, bytes.data(), 5), 0);
        }
        if (c.as_text) {
            EXPECT_EQ(data[c.count - 1], 0);
        }
        kiln__vector_free(owner.allocator(), data);
    }
    EXPECT_EQ(kiln__read_entire_file(&owner.device, (folder.path / "missing").c_str(), true), nullptr);
    EXPECT_EQ(kiln__read_entire_file(&owner.device, folder.path.c_str(), false), nullptr) << "a folder reads short";
    EXPECT_EQ(kiln__read_entire_file(&owner.device, nullptr, false), nullptr);
    EXPECT_EQ(kiln__open_file(nullptr, "rb"), nullptr);
    EXPECT_TRUE(owner.check());
    EXPECT_EQ(owner.allocator()->used_blocks, owner.device.pool_count) << "nothing left but end markers";
}

} // namespace

// The memory layer: start-up, pools added on exhaustion, the global state and object tags.

#include "gmr_memory_internal.h"
#include "terminal_capture.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <sys/mman.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr uint64_t KiB = 1024, MiB = 1024 * 1024;

// The notice as a log file or a pipe gets it: plain text.
std::string PoolNotice(uint64_t size)
{
    char text[160];
    snprintf(text, sizeof(text), GMR_POOL_NOTICE_FORMAT, GMR_NOTICE_LABEL, (size_t)size);
    return text;
}

class MemoryTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        if (gmr__global_allocator) {
            EXPECT_EQ(gmr__check_memory(), 0u);
        }
        gmr__release_memory();
        EXPECT_EQ(gmr_GetAllocator(), nullptr);
    }
};

TEST_F(MemoryTest, StartsOnceWithAnEmptyGlobalState)
{
    ASSERT_EQ(gmr_InitialiseMemory(4 * MiB), 1);
    gmr_allocator *allocator = gmr_GetAllocator();
    gmr_global_state *state = gmr__global_state;
    ASSERT_NE(allocator, nullptr);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ((uintptr_t)state % 16, 0u);
    EXPECT_EQ(state->pool_count, 1u);
    EXPECT_EQ(state->default_pool_size, 4 * MiB);
    EXPECT_EQ(state->pools[0], (char *)allocator + sizeof(gmr_allocator));
    EXPECT_EQ(state->pool_sizes[0], 0u);
    EXPECT_EQ(state->gpu_graphs.element_size, 48u);
    EXPECT_EQ(state->gpu_graphs.alignment, 16u);
    EXPECT_EQ(state->gpu_graphs.data, nullptr);
    ASSERT_NE(state->ribbon_totals, nullptr);
    EXPECT_EQ(state->ribbon_totals->segment_bytes, 0u);
    EXPECT_EQ(state->stages.data.current_size, 0u);
    EXPECT_EQ(state->worker_thread_count, 0);
    EXPECT_EQ(XXH64_digest(&state->hash_state), XXH64(nullptr, 0, 0));

    uint64_t free_size = allocator->free_size;
    EXPECT_EQ(gmr_InitialiseMemory(64 * MiB), 1);
    EXPECT_EQ(gmr_GetAllocator(), allocator);
    EXPECT_EQ(gmr__global_state, state);
    EXPECT_EQ(state->default_pool_size, 4 * MiB);
    EXPECT_EQ(allocator->free_size, free_size);
}

TEST_F(MemoryTest, StartsAgainAfterRelease)
{
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(gmr_InitialiseMemory(1 * MiB), 1);
        void *p = gmr_Allocate(1000);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(gmr_AllocatorFree(gmr_GetAllocator(), p), 1);
        EXPECT_EQ(gmr__check_memory(), 0u);
        gmr__release_memory();
        EXPECT_EQ(gmr__global_state, nullptr);
    }
}

TEST_F(MemoryTest, TooSmallABlockDoesNotStart)
{
    for (uint64_t size : {uint64_t(0), uint64_t(100), uint64_t(sizeof(gmr_allocator) + 7), uint64_t(sizeof(gmr_allocator) + 200)}) {
        EXPECT_EQ(gmr_InitialiseMemory(size), 0) << size;
        EXPECT_EQ(gmr_GetAllocator(), nullptr);
        EXPECT_EQ(gmr__global_state, nullptr);
    }
    EXPECT_EQ(gmr_Allocate(16), nullptr);
    EXPECT_EQ(gmr_AllocateAligned(16, 16), nullptr);
}

// The flags the system keeps for the mapping that holds `address` ("VmFlags" of /proc/self/smaps).
std::string MappingFlags(const void *address)
{
    std::ifstream maps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(maps, line)) {
        unsigned long begin = 0, end = 0;
        char permissions[8];
        if (sscanf(line.c_str(), "%lx-%lx %7s", &begin, &end, permissions) == 3)
            inside = (uintptr_t)address >= begin && (uintptr_t)address < end;
        else if (inside && line.rfind("VmFlags:", 0) == 0)
            return line;
    }
    return "";
}

bool Mapped(const void *address)
{
    unsigned char resident;
    return mincore((void *)((uintptr_t)address & ~(uintptr_t)4095), 4096, &resident) == 0 || errno != ENOMEM;
}

// A block of several huge pages is asked for in huge pages from a huge-page boundary, so that a
// copy of the process duplicates one table entry per 2 MiB of it; it is exactly as long as asked,
// with nothing of the longer mapping left around it, and goes back whole.
TEST(SystemBlocks, LargeBlocksStartOnAHugePageAndAskForHugePages)
{
    struct Case {
        uint64_t size;
        bool huge;
    } cases[] = {
        {4 * KiB, false},
        {2 * MiB, false},
        {4 * MiB, true},
        {4 * MiB + 4 * KiB, true},
        {128 * MiB, true},
    };
    for (const Case &c : cases) {
        char *block = (char *)gmr__system_allocate(c.size);
        ASSERT_NE(block, nullptr) << c.size;
        block[0] = 1;
        block[c.size - 1] = 2;
        if (c.huge) {
            EXPECT_EQ((uintptr_t)block % (2 * MiB), 0u) << c.size;
            EXPECT_NE(MappingFlags(block).find(" hg"), std::string::npos) << c.size << ": " << MappingFlags(block);
            EXPECT_FALSE(Mapped(block + c.size)) << c.size;
        }
        gmr__system_free(block, c.size);
        EXPECT_FALSE(Mapped(block)) << c.size;
        EXPECT_FALSE(Mapped(block + c.size - 1)) << c.size;
    }
}

TEST(MemoryPoolSize, DefaultOrTheNextPowerOfTwoAbove)
{
    struct Case {
        uint64_t request, pool;
    } cases[] = {
        {100 * MiB, 128 * MiB},
        {200 * MiB, 256 * MiB},
        {128 * MiB, 256 * MiB},
        {128 * MiB - 1, 128 * MiB},
        {1, 128 * MiB},
        {0xFFFFFFFFull, 0x100000000ull},
    };
    for (const Case &c : cases) EXPECT_EQ(gmr__memory_pool_size(c.request, 128 * MiB), c.pool) << c.request;
}

TEST_F(MemoryTest, ExhaustionAddsOnePoolAndPrintsTheNotice)
{
    ASSERT_EQ(gmr_InitialiseMemory(1 * MiB), 1);
    gmr_global_state *state = gmr__global_state;

    // Larger than the default: the next power of two above the block and its pool overhead.
    testing::internal::CaptureStdout();
    void *big = gmr_Allocate(2 * MiB);
    std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(printed, PoolNotice(4 * MiB));
    EXPECT_EQ(state->pool_count, 2u);
    EXPECT_EQ(state->pool_sizes[1], 4 * MiB);
    memset(big, 1, 2 * MiB);

    // Smaller than the default: a default-sized pool.
    void *first = gmr_Allocate(600 * KiB);
    ASSERT_NE(first, nullptr);
    testing::internal::CaptureStdout();
    void *rest = gmr_Allocate(2 * MiB - 1 * KiB); // the rest of the 4 MiB pool
    void *second = gmr_Allocate(900 * KiB);
    printed = testing::internal::GetCapturedStdout();
    ASSERT_NE(rest, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(printed, PoolNotice(1 * MiB));
    EXPECT_EQ(state->pool_count, 3u);
    EXPECT_EQ(state->pool_sizes[2], 1 * MiB);
    EXPECT_EQ(gmr__check_memory(), 0u);

    // Aligned requests get a pool that also holds the move to an aligned address.
    testing::internal::CaptureStdout();
    void *aligned = gmr_AllocateAligned(3 * MiB, 4096);
    printed = testing::internal::GetCapturedStdout();
    ASSERT_NE(aligned, nullptr);
    EXPECT_EQ((uintptr_t)aligned % 4096, 0u);
    EXPECT_EQ(printed, PoolNotice(4 * MiB));

    for (void *p : {big, first, rest, second, aligned}) EXPECT_EQ(gmr_AllocatorFree(gmr_GetAllocator(), p), 1);
}

TEST_F(MemoryTest, TheNoticeCarriesTerminalCodesOnlyOnATerminal)
{
    ASSERT_EQ(gmr_InitialiseMemory(1 * MiB), 1);
    void *big = nullptr;
    const std::string printed = CaptureStdoutOnTerminal([&] { big = gmr_Allocate(2 * MiB); });
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(printed, GMR_TERMINAL_RESET + PoolNotice(4 * MiB) + GMR_TERMINAL_RESET);

    testing::internal::CaptureStdout();
    void *bigger = gmr_Allocate(6 * MiB);
    const std::string logged = testing::internal::GetCapturedStdout();
    ASSERT_NE(bigger, nullptr);
    EXPECT_EQ(logged, PoolNotice(8 * MiB));
    EXPECT_EQ(logged.find('\x1b'), std::string::npos);
    for (void *p : {big, bigger}) EXPECT_EQ(gmr_AllocatorFree(gmr_GetAllocator(), p), 1);
}

TEST_F(MemoryTest, RequestsThatCanNeverFitAddNoPool)
{
    ASSERT_EQ(gmr_InitialiseMemory(1 * MiB), 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(gmr_Allocate(0x100000000ull), nullptr);
    EXPECT_EQ(gmr_Allocate(UINT64_MAX), nullptr);
    EXPECT_EQ(gmr_AllocateAligned(0xFFFFFFF0ull, 64), nullptr);
    EXPECT_EQ(gmr_AllocateAligned(64, 24), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(gmr__global_state->pool_count, 1u);
}

TEST_F(MemoryTest, PoolTableNeverOverflows)
{
    ASSERT_EQ(gmr_InitialiseMemory(64 * KiB), 1);
    gmr_global_state *state = gmr__global_state;
    std::vector<void *> blocks;
    testing::internal::CaptureStdout();
    for (int i = 0; i < 40; ++i) {
        void *p = gmr_Allocate(40 * KiB);
        if (!p) break;
        blocks.push_back(p);
    }
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(state->pool_count, (uint32_t)GMR_MAX_MEMORY_POOLS);
    EXPECT_EQ(blocks.size(), (size_t)GMR_MAX_MEMORY_POOLS);
    EXPECT_EQ(gmr_Allocate(40 * KiB), nullptr);
    EXPECT_EQ(gmr_AllocateAligned(40 * KiB, 64), nullptr);
    EXPECT_EQ(gmr__add_memory_pool(16), nullptr);
    EXPECT_EQ(state->pool_count, (uint32_t)GMR_MAX_MEMORY_POOLS);
    for (uint32_t i = 1; i < GMR_MAX_MEMORY_POOLS; ++i) EXPECT_NE(state->pools[i], nullptr);
    EXPECT_EQ(gmr__check_memory(), 0u);
    for (void *p : blocks) EXPECT_EQ(gmr_AllocatorFree(gmr_GetAllocator(), p), 1);
}

TEST_F(MemoryTest, ThreadsRunningOutTogetherNeverShareAPoolEntry)
{
    ASSERT_EQ(gmr_InitialiseMemory(256 * KiB), 1);
    testing::internal::CaptureStdout();
    std::vector<std::thread> threads;
    std::vector<std::vector<void *>> blocks(4);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&blocks, t] {
            for (int i = 0; i < 12; ++i) {
                void *p = gmr_Allocate(100 * KiB);
                if (p) blocks[t].push_back(p);
            }
        });
    }
    for (std::thread &t : threads) t.join();
    testing::internal::GetCapturedStdout();
    gmr_global_state *state = gmr__global_state;
    EXPECT_LE(state->pool_count, (uint32_t)GMR_MAX_MEMORY_POOLS);
    for (uint32_t i = 1; i < state->pool_count; ++i) {
        EXPECT_EQ(state->pool_sizes[i], 256 * KiB);
        for (uint32_t j = 0; j < i; ++j) EXPECT_NE(state->pools[i], state->pools[j]);
    }
    EXPECT_EQ(gmr__check_memory(), 0u);
    for (auto &list : blocks)
        for (void *p : list) EXPECT_EQ(gmr_AllocatorFree(gmr_GetAllocator(), p), 1);
}

TEST(ObjectTag, KindsAndTypeNames)
{
    const char *names[] = {"effect_library", "stage", "stream", "animation_mananger", "effect_descriptor", "gpu_shapes", "package", "effect_template"};
    for (uint32_t kind = 0; kind < 8; ++kind) {
        gmr_object_tag tag = gmr_MakeObjectTag(kind);
        EXPECT_EQ(tag, (kind << 16) | 0x71F8u);
        EXPECT_STREQ(gmr_GetObjectTypeName(tag), names[kind]);
        for (uint32_t other = 0; other < 9; ++other) EXPECT_EQ(gmr_ObjectTagIsKind(tag, other), other == kind ? 1 : 0);
    }
    EXPECT_EQ(gmr_MakeObjectTag(gmr_object_kind_package), 0x000671F8u);
    struct Case {
        uint32_t tag;
        const char *name;
    } unknown[] = {{0x000871F8u, "UNKNOWN"}, {0xFFFF71F8u, "UNKNOWN"}, {0x000071F9u, "UNKNOWN"}, {0x00010000u, "UNKNOWN"}, {0, "UNKNOWN"}};
    for (const Case &c : unknown) EXPECT_STREQ(gmr_GetObjectTypeName(c.tag), c.name) << std::hex << c.tag;
    EXPECT_EQ(gmr_ObjectTagIsKind(0x000871F8u, 8), 1); // a valid tag of a kind that has no name
    EXPECT_EQ(gmr_ObjectTagIsKind(0x000171F9u, 1), 0);
}

TEST(ObjectTag, ObjectsAreCheckedThroughTheirFirstWord)
{
    struct Object {
        gmr_object_tag tag;
        uint32_t payload;
    } object = {gmr_MakeObjectTag(gmr_object_kind_stage), 7};
    EXPECT_EQ(gmr_IsObjectKind(&object, gmr_object_kind_stage), 1);
    EXPECT_EQ(gmr_IsObjectKind(&object, gmr_object_kind_stream), 0);
    EXPECT_STREQ(gmr_GetObjectTypeNameOf(&object), "stage");
    gmr_ClearObjectTag(&object);
    EXPECT_EQ(gmr_IsObjectKind(&object, gmr_object_kind_stage), 0);
    EXPECT_EQ(object.payload, 7u);
    EXPECT_EQ(gmr_IsObjectKind(nullptr, 0), 0);
    EXPECT_STREQ(gmr_GetObjectTypeNameOf(nullptr), "UNKNOWN");
}

TEST_F(MemoryTest, EffectTemplateFreeReleasesItsVectorsAndClearsTheTag)
{
    ASSERT_EQ(gmr_InitialiseMemory(1 * MiB), 1);
    gmr_allocator *allocator = gmr_GetAllocator();
    uint64_t free_before = allocator->free_size;
    auto *object = (gmr_effect_template *)gmr_Allocate(sizeof(gmr_effect_template));
    ASSERT_NE(object, nullptr);
    memset((void *)object, 0, sizeof(*object));
    object->tag = gmr_MakeObjectTag(gmr_object_kind_effect_template);
    ASSERT_NE(object->first.push_back(1), nullptr);

    // Nothing happens while the second vector is empty.
    gmr__free_effect_template(object);
    EXPECT_NE(object->first.data, nullptr);
    EXPECT_EQ(gmr_IsObjectKind(object, gmr_object_kind_effect_template), 1);

    ASSERT_NE(object->second.push_back(2), nullptr);
    gmr__free_effect_template(object);
    EXPECT_EQ(object->first.data, nullptr);
    EXPECT_EQ(object->second.data, nullptr);
    EXPECT_EQ(object->second.capacity, 0u);
    EXPECT_EQ(gmr_IsObjectKind(object, gmr_object_kind_effect_template), 0);

    // Anything that is not a template is left alone.
    object->tag = gmr_MakeObjectTag(gmr_object_kind_stream);
    gmr__free_effect_template(object);
    gmr__free_effect_template(nullptr);

    EXPECT_EQ(gmr_AllocatorFree(allocator, object), 1);
    gmr__flush_thread_cache();
    EXPECT_EQ(allocator->free_size, free_before);
}

} // namespace

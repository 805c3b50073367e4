// Vectors: the growth rule, element operations, alignment and failed growth.

#include "gmr_memory_internal.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class VectorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(gmr_InitialiseMemory(4 << 20), 1);
        free_before_ = gmr_GetAllocator()->free_size;
    }
    void TearDown() override
    {
        // Every test frees what it made: the allocator is back where it started.
        gmr__flush_thread_cache();
        EXPECT_EQ(gmr_GetAllocator()->free_size, free_before_);
        EXPECT_EQ(gmr__check_memory(), 0u);
        gmr__release_memory();
    }
    uint64_t free_before_ = 0;
};

TEST_F(VectorTest, PushBackGrowsFromEightByHalf)
{
    gmr_vector<uint32_t> v = {};
    struct Step {
        uint32_t pushes, capacity;
    } steps[] = {{1, 8}, {8, 8}, {9, 12}, {12, 12}, {13, 18}, {19, 27}, {100, 135}};
    uint32_t pushed = 0;
    for (const Step &s : steps) {
        while (pushed < s.pushes) {
            uint32_t *slot = v.push_back(pushed * 3);
            ASSERT_NE(slot, nullptr);
            EXPECT_EQ(*slot, pushed * 3);
            pushed++;
        }
        EXPECT_EQ(v.capacity, s.capacity) << "after " << s.pushes << " pushes";
        EXPECT_EQ(v.current_size, s.pushes);
    }
    for (uint32_t i = 0; i < pushed; ++i) ASSERT_EQ(v[i], i * 3);
    v.free();
    EXPECT_EQ(v.data, nullptr);
    EXPECT_EQ(v.capacity, 0u);
    EXPECT_EQ(v.current_size, 0u);
    // A freed vector is usable again from empty.
    ASSERT_NE(v.push_back(5), nullptr);
    EXPECT_EQ(v.capacity, 8u);
    v.free();
}

TEST_F(VectorTest, ResizeAndReserveFollowTheirOwnRules)
{
    gmr_vector<uint64_t> v = {};
    ASSERT_TRUE(v.resize(3));
    EXPECT_EQ(v.capacity, 8u);
    EXPECT_EQ(v.current_size, 3u);
    ASSERT_TRUE(v.resize(20));
    EXPECT_EQ(v.capacity, 20u);
    EXPECT_EQ(v.current_size, 20u);
    ASSERT_TRUE(v.resize(2)); // never shrinks the storage
    EXPECT_EQ(v.capacity, 20u);
    EXPECT_EQ(v.current_size, 2u);
    ASSERT_TRUE(v.resize(21)); // just past capacity: grows by half
    EXPECT_EQ(v.capacity, 30u);
    v.free();

    gmr_vector<uint64_t> r = {};
    ASSERT_TRUE(r.reserve(5));
    EXPECT_EQ(r.capacity, 5u);
    EXPECT_EQ(r.current_size, 0u);
    r.push_back(1), r.push_back(2);
    ASSERT_TRUE(r.reserve(3)); // already large enough
    EXPECT_EQ(r.capacity, 5u);
    ASSERT_TRUE(r.reserve(6));
    EXPECT_EQ(r.capacity, 6u);
    EXPECT_EQ(r[0], 1u);
    EXPECT_EQ(r[1], 2u);
    r.free();
}

TEST_F(VectorTest, InsertAtMovesLaterElementsUp)
{
    gmr_vector<int> v = {};
    EXPECT_EQ(*v.insert_at(v.end(), 10), 10); // into an empty vector
    for (int i = 1; i < 8; ++i) v.push_back(i * 10 + 10);
    ASSERT_EQ(v.capacity, 8u);
    // At the end it behaves as push_back, here with growth.
    int *end = v.insert_at(v.end(), 90);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end, v.data + 8);
    EXPECT_EQ(v.capacity, 12u);
    // At the front every element moves up.
    EXPECT_EQ(v.insert_at(v.begin(), 0), v.data);
    int *middle = v.insert_at(v.data + 5, 45);
    EXPECT_EQ(middle, v.data + 5);
    std::vector<int> expected = {0, 10, 20, 30, 40, 45, 50, 60, 70, 80, 90};
    ASSERT_EQ(v.current_size, expected.size());
    for (uint32_t i = 0; i < v.current_size; ++i) EXPECT_EQ(v[i], expected[i]) << i;
    // Positions outside the vector are refused.
    EXPECT_EQ(v.insert_at(v.data + 12, 1), nullptr);
    EXPECT_EQ(v.insert_at(v.data - 1, 1), nullptr);
    EXPECT_EQ(v.insert_at((int *)((char *)v.data + 2), 1), nullptr);
    EXPECT_EQ(v.current_size, expected.size());
    v.free();
}

TEST_F(VectorTest, ElementsOfTheVectorItselfCanBeAddedBack)
{
    gmr_vector<uint64_t> v = {};
    for (uint64_t i = 0; i < 8; ++i) v.push_back(i);
    v.push_back(v[3]); // full: the storage moves during the push
    EXPECT_EQ(v[8], 3u);
    v.insert_at(v.data + 1, v[5]); // room left: the source moves up during the insert
    EXPECT_EQ(v[1], 5u);
    EXPECT_EQ(v[6], 5u);
    for (uint64_t i = 0; i < 2; ++i) v.push_back(0);
    ASSERT_EQ(v.current_size, v.capacity);
    v.insert_at(v.data, v[4]); // full and the source moves up
    EXPECT_EQ(v[0], 3u);
    v.free();
}

TEST_F(VectorTest, EraseValueRemovesTheFirstMatch)
{
    int a = 0, b = 0, c = 0;
    gmr_vector<int *> v = {};
    for (int *p : {&a, &b, &c, &b}) v.push_back(p);
    int absent = 0;
    EXPECT_FALSE(v.erase_value(&absent));
    EXPECT_EQ(v.current_size, 4u);
    EXPECT_TRUE(v.erase_value(&b));
    ASSERT_EQ(v.current_size, 3u);
    EXPECT_EQ(v[0], &a);
    EXPECT_EQ(v[1], &c);
    EXPECT_EQ(v[2], &b);
    EXPECT_TRUE(v.erase_value(&b));
    EXPECT_FALSE(v.erase_value(&b));
    EXPECT_EQ(v.current_size, 2u);
    v.free();
    gmr_vector<int *> empty = {};
    EXPECT_FALSE(empty.erase_value(&a));
}

TEST_F(VectorTest, AssignCopiesElementByElement)
{
    gmr_vector<uint32_t> source = {}, target = {};
    for (uint32_t i = 0; i < 10; ++i) source.push_back(i);
    target.push_back(99);
    ASSERT_TRUE(target.assign(source));
    EXPECT_EQ(target.current_size, 10u);
    EXPECT_EQ(target.capacity, 12u); // growth rule from capacity 8
    EXPECT_NE(target.data, source.data);
    for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(target[i], i);
    source.current_size = 3;
    ASSERT_TRUE(target.assign(source)); // smaller: same storage
    EXPECT_EQ(target.current_size, 3u);
    EXPECT_EQ(target.capacity, 12u);
    ASSERT_TRUE(target.assign(target));
    EXPECT_EQ(target.current_size, 3u);
    gmr_vector<uint32_t> empty = {};
    ASSERT_TRUE(target.assign(empty));
    EXPECT_EQ(target.current_size, 0u);
    source.free();
    target.free();
}

struct alignas(16) Lanes {
    float v[4];
};

TEST_F(VectorTest, StorageAlignment)
{
    struct Case {
        uint32_t alignment, expected;
    } cases[] = {{0, 8}, {8, 8}, {16, 16}, {64, 64}, {256, 256}};
    for (const Case &c : cases) {
        for (int round = 0; round < 4; ++round) {
            gmr_vector<uint8_t> v = {};
            v.alignment = c.alignment;
            // Leave an odd block in front so alignment is not a matter of luck.
            void *spacer = gmr_Allocate(8 + 8 * round);
            ASSERT_TRUE(v.reserve(40));
            EXPECT_EQ((uintptr_t)v.data % c.expected, 0u) << c.alignment;
            v.free();
            gmr_AllocatorFree(gmr_GetAllocator(), spacer);
        }
    }
    // Records that need 16 bytes get them even when the owner asked for nothing.
    gmr_vector<Lanes> lanes = {};
    void *spacer = gmr_Allocate(8);
    ASSERT_TRUE(lanes.resize(3));
    EXPECT_EQ((uintptr_t)lanes.data % 16, 0u);
    lanes.free();
    gmr_AllocatorFree(gmr_GetAllocator(), spacer);
}

struct Big {
    uint8_t bytes[30 * 1024];
};

// With the pool table full and the pools nearly used up, growth fails: every operation reports
// it and leaves the vector as it was.
TEST(VectorFailure, FailedGrowthLeavesTheVectorUnchanged)
{
    ASSERT_EQ(gmr_InitialiseMemory(64 * 1024), 1);
    std::vector<void *> filler;
    testing::internal::CaptureStdout();
    while (void *p = gmr_Allocate(40 * 1024)) filler.push_back(p);
    testing::internal::GetCapturedStdout();

    gmr_vector<Big> v = {};
    static Big element;
    EXPECT_EQ(v.push_back(element), nullptr);
    EXPECT_EQ(v.insert_at(v.end(), element), nullptr);
    EXPECT_FALSE(v.reserve(4));
    EXPECT_FALSE(v.resize(4));
    EXPECT_EQ(v.current_size, 0u);
    EXPECT_EQ(v.capacity, 0u);
    EXPECT_EQ(v.data, nullptr);

    gmr_vector<uint32_t> small = {};
    for (uint32_t i = 0; i < 8; ++i) ASSERT_NE(small.push_back(i), nullptr);
    uint32_t *data = small.data;
    EXPECT_FALSE(small.reserve(0xFFFFFFFFu)); // 16 GiB: never possible
    EXPECT_FALSE(small.resize(0xF0000000u));
    gmr_vector<uint32_t> huge = {};
    huge.current_size = 0xC0000000u;
    EXPECT_FALSE(small.assign(huge));
    EXPECT_EQ(small.data, data);
    EXPECT_EQ(small.current_size, 8u);
    EXPECT_EQ(small.capacity, 8u);
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(small[i], i);

    // A capacity that cannot grow any further within 32 bits.
    gmr_vector<uint8_t> full = {};
    full.current_size = full.capacity = 0xFFFFFFFFu;
    EXPECT_EQ(full.push_back(1), nullptr);
    EXPECT_EQ(full.capacity, 0xFFFFFFFFu);

    small.free();
    for (void *p : filler) gmr_AllocatorFree(gmr_GetAllocator(), p);
    EXPECT_EQ(gmr__check_memory(), 0u);
    gmr__release_memory();
}

TEST_F(VectorTest, GenericVectorReserveKeepsContents)
{
    struct Case {
        uint32_t element_size, alignment;
    } cases[] = {{48, 0}, {48, 16}, {12, 0}, {20, 64}};
    for (const Case &c : cases) {
        gmr_generic_vector v = {};
        v.element_size = c.element_size;
        v.alignment = c.alignment;
        ASSERT_TRUE(v.reserve(4));
        EXPECT_EQ(v.capacity, 4u);
        v.current_size = 4;
        for (uint32_t i = 0; i < 4 * c.element_size; ++i) ((uint8_t *)v.data)[i] = (uint8_t)i;
        ASSERT_TRUE(v.reserve(100));
        ASSERT_TRUE(v.reserve(50));
        EXPECT_EQ(v.capacity, 100u);
        if (c.alignment) {
            EXPECT_EQ((uintptr_t)v.data % c.alignment, 0u);
        }
        for (uint32_t i = 0; i < 4 * c.element_size; ++i) ASSERT_EQ(((uint8_t *)v.data)[i], (uint8_t)i);
        v.free();
        EXPECT_EQ(v.data, nullptr);
    }
    gmr_generic_vector none = {};
    EXPECT_FALSE(none.reserve(4)); // no element size set
}

} // namespace

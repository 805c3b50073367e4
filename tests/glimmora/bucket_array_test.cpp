// Bucket arrays: stable appends, insertion that spills into later buckets, erase and trim.

#include "gmr_memory_internal.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

class BucketArrayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(gmr_InitialiseMemory(4 << 20), 1);
        free_before_ = gmr_GetAllocator()->free_size;
        array_ = {};
        array_.bucket_size = 8;
    }
    void TearDown() override
    {
        array_.free();
        gmr__flush_thread_cache();
        EXPECT_EQ(gmr_GetAllocator()->free_size, free_before_);
        EXPECT_EQ(gmr__check_memory(), 0u);
        gmr__release_memory();
    }

    void Fill(uint32_t count)
    {
        for (uint32_t i = 0; i < count; ++i) ASSERT_NE(array_.push_back((int)i), nullptr);
    }

    std::vector<uint32_t> BucketSizes() const
    {
        std::vector<uint32_t> sizes;
        for (uint32_t j = 0; j < array_.buckets.current_size; ++j) sizes.push_back(array_.buckets.data[j]->elements.current_size);
        return sizes;
    }

    std::vector<int> Contents() const
    {
        std::vector<int> values;
        for (uint32_t i = 0; i < array_.current_size; ++i) values.push_back(array_[i]);
        return values;
    }

    // Every bucket before the last non-empty one is full, and the counts agree.
    void ExpectSound() const
    {
        uint32_t total = 0;
        std::vector<uint32_t> sizes = BucketSizes();
        for (size_t j = 0; j < sizes.size(); ++j) {
            total += sizes[j];
            if (j + 1 < sizes.size() && sizes[j + 1] > 0) {
                EXPECT_EQ(sizes[j], array_.bucket_size) << "bucket " << j;
            }
            EXPECT_EQ(array_.buckets.data[j]->elements.capacity, array_.bucket_size);
            EXPECT_EQ(array_.buckets.data[j]->next, nullptr);
        }
        EXPECT_EQ(total, array_.current_size);
        EXPECT_EQ(array_.capacity, array_.buckets.current_size * array_.bucket_size);
    }

    gmr_bucket_array<int> array_;
    uint64_t free_before_ = 0;
};

TEST_F(BucketArrayTest, AppendingNeverMovesAStoredElement)
{
    std::vector<int *> addresses;
    for (int i = 0; i < 8; ++i) addresses.push_back(array_.push_back(i));
    EXPECT_EQ(array_.buckets.current_size, 1u);
    int *ninth = array_.push_back(8);
    EXPECT_EQ(array_.buckets.current_size, 2u);
    EXPECT_EQ(array_.capacity, 16u);
    EXPECT_EQ(ninth, &array_[8]);
    for (int i = 9; i < 100; ++i) array_.push_back(i);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(addresses[i], &array_[i]);
        EXPECT_EQ(*addresses[i], i);
    }
    ExpectSound();
}

TEST_F(BucketArrayTest, InsertSpillsTheLastElementIntoTheNextBucket)
{
    struct Case {
        uint32_t filled, index;
        std::vector<uint32_t> sizes;
    } cases[] = {
        {5, 3, {6}},        // room in the bucket
        {9, 2, {8, 2}},     // full first bucket spills into the second
        {8, 0, {8, 1}},     // full only bucket: a new bucket takes the old last element
        {16, 5, {8, 8, 1}}, // the spill runs through every full bucket
        {8, 7, {8, 1}},     // just before the last element
    };
    for (const Case &c : cases) {
        array_.free();
        Fill(c.filled);
        std::vector<int> expected = Contents();
        expected.insert(expected.begin() + c.index, -1);
        int *stored = array_.insert(c.index, -1);
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(stored, &array_[c.index]);
        EXPECT_EQ(array_.current_size, c.filled + 1);
        EXPECT_EQ(BucketSizes(), c.sizes) << c.filled << " at " << c.index;
        EXPECT_EQ(Contents(), expected);
        ExpectSound();
    }
    // The old last element of a full first bucket sits at the front of the second.
    array_.free();
    Fill(9);
    array_.insert(0, -1);
    EXPECT_EQ(array_.buckets.data[1]->elements.data[0], 7);
}

TEST_F(BucketArrayTest, InsertAtTheEndAppendsAndPastItIsRefused)
{
    Fill(8);
    int *stored = array_.insert(8, 42); // the last bucket is full: behaves as push_back
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(*stored, 42);
    EXPECT_EQ(array_.current_size, 9u);
    EXPECT_EQ(BucketSizes(), (std::vector<uint32_t>{8, 1}));
    EXPECT_EQ(array_.insert(11, 1), nullptr);
    EXPECT_EQ(array_.insert(0xFFFFFFFFu, 1), nullptr);
    EXPECT_EQ(array_.current_size, 9u);
    ExpectSound();

    gmr_bucket_array<int> unset = {}; // no bucket size: nothing can be stored
    EXPECT_EQ(unset.push_back(1), nullptr);
    EXPECT_EQ(unset.insert(0, 1), nullptr);
}

TEST_F(BucketArrayTest, EraseMovesLaterElementsDownAndTrims)
{
    struct Case {
        uint32_t filled, index;
        std::vector<uint32_t> sizes;
    } cases[] = {
        {9, 8, {8, 0}},      // the only element of the last bucket: no trim
        {17, 0, {8, 8, 0}},  // 16 left: the third bucket stays, empty
        {17, 10, {8, 8, 0}},
        {20, 3, {8, 8, 3}},
        {24, 23, {8, 8, 7}},
        {1, 0, {0}},         // the last bucket: no trim, even when empty
    };
    for (const Case &c : cases) {
        array_.free();
        Fill(c.filled);
        std::vector<int> expected = Contents();
        expected.erase(expected.begin() + c.index);
        array_.erase(&array_[c.index]);
        EXPECT_EQ(array_.current_size, c.filled - 1);
        EXPECT_EQ(BucketSizes(), c.sizes) << c.filled << " at " << c.index;
        EXPECT_EQ(Contents(), expected);
        ExpectSound();
    }
}

TEST_F(BucketArrayTest, EraseOfAnAddressNotStoredDoesNothing)
{
    int outside = 0;
    array_.erase(&outside); // empty array
    array_.erase(nullptr);
    Fill(10);
    array_.erase(&outside);
    int *spare = &array_.buckets.data[1]->elements.data[5]; // inside a bucket, past its elements
    array_.erase(spare);
    EXPECT_EQ(array_.current_size, 10u);
    EXPECT_EQ(Contents(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST_F(BucketArrayTest, TrimKeepsOneEmptyBucketAfterExactlyFullOnes)
{
    Fill(20);
    array_.current_size = 16;
    array_.buckets.data[2]->elements.current_size = 0;
    array_.trim();
    EXPECT_EQ(array_.buckets.current_size, 3u);
    array_.buckets.data[2]->elements.current_size = 0;
    array_.buckets.data[1]->elements.current_size = 3;
    array_.current_size = 11;
    array_.trim();
    EXPECT_EQ(array_.buckets.current_size, 2u);
    EXPECT_EQ(array_.capacity, 16u);
    array_.buckets.data[1]->elements.current_size = 0;
    array_.buckets.data[0]->elements.current_size = 0;
    array_.current_size = 0;
    array_.trim();
    EXPECT_EQ(array_.buckets.current_size, 0u);
    EXPECT_EQ(array_.capacity, 0u);
    ASSERT_NE(array_.push_back(5), nullptr); // usable again
    EXPECT_EQ(array_[0], 5);
}

// The first bucket's block holds the bucket table until the table outgrows it; either way the table
// must survive the first bucket being trimmed away and the array filling again.
TEST_F(BucketArrayTest, TheBucketTableSurvivesOutgrowingTheFirstBucketAndEmptying)
{
    const uint32_t room = gmr_bucket_array<int>::embedded_table_size;
    for (uint32_t buckets : {1u, room, room + 3}) {
        SCOPED_TRACE(buckets);
        for (int round = 0; round < 2; ++round) {
            Fill(buckets * array_.bucket_size);
            ExpectSound();
            std::vector<int> expected(buckets * array_.bucket_size);
            for (size_t i = 0; i < expected.size(); ++i) expected[i] = (int)i;
            EXPECT_EQ(Contents(), expected);
            while (array_.current_size) array_.erase(&array_[array_.current_size - 1]);
            array_.trim();
            EXPECT_EQ(array_.buckets.current_size, 0u);
            EXPECT_EQ(gmr__check_memory(), 0u);
        }
        array_.free();
    }
}

TEST_F(BucketArrayTest, RandomEditsMatchAPlainArray)
{
    std::mt19937 rng(7);
    std::vector<int> model;
    array_.bucket_size = 5;
    for (int op = 0; op < 3000; ++op) {
        uint32_t kind = rng() % 3;
        if (kind == 0 || model.empty()) {
            ASSERT_NE(array_.push_back(op), nullptr);
            model.push_back(op);
        } else if (kind == 1) {
            uint32_t index = rng() % (model.size() + 1);
            ASSERT_NE(array_.insert(index, op), nullptr);
            model.insert(model.begin() + index, op);
        } else {
            uint32_t index = rng() % model.size();
            array_.erase(&array_[index]);
            model.erase(model.begin() + index);
        }
        if (op % 100 == 0) {
            ASSERT_EQ(Contents(), model) << "op " << op;
            ExpectSound();
        }
    }
    ASSERT_EQ(Contents(), model);
}

} // namespace

// A bucket's elements share its block: records that need more than the allocator's usual
// alignment still land on their boundary, and giving the array back returns every byte.
TEST_F(BucketArrayTest, OverAlignedRecordsKeepTheirAlignmentInsideTheBucketBlock)
{
    struct alignas(32) Wide {
        float lanes[8];
    };
    gmr_bucket_array<Wide> wide = {};
    wide.bucket_size = 3;
    for (uint32_t i = 0; i < 10; ++i) {
        Wide value = {};
        value.lanes[0] = (float)i;
        Wide *stored = wide.push_back(value);
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ((uintptr_t)stored % alignof(Wide), 0u) << "element " << i;
    }
    for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(wide[i].lanes[0], (float)i);
    wide.free();
}

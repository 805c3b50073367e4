// Storage maps: sorted key/index pairs beside dense values, and the XXH64 hash of names.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "foundation_fixture.h"
#include "gmr_storage_map_internal.h"

namespace {

// These tests check that a storage map's two arrays stay in step: values sit in the order they
// were first stored, and each sorted pair holds the position of its value. Inserting, replacing
// and removing are checked first by small hand-worked cases, then against a std::map under random
// work. Building by appends is compared with building by inserts, since both must end in the same
// layout. The fixture's map starts zeroed and is freed before the base TearDown, so a test need
// only free the maps it makes itself.
class StorageMap : public StartedLibrary
{
protected:
    gmr_storage_map<uint32_t> map{};
    void TearDown() override
    {
        map.free();
        StartedLibrary::TearDown();
    }

    void expect_pairs(std::vector<std::pair<uint64_t, uint32_t>> expected)
    {
        // The sizes are compared first so that the loop cannot run past the pairs. A failed ASSERT
        // returns from this helper only, and the calling test goes on.
        ASSERT_EQ(map.indexes.current_size, expected.size());
        for (uint32_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(map.indexes.data[i].key, expected[i].first) << "pair " << i;
            EXPECT_EQ(map.indexes.data[i].index, expected[i].second) << "pair " << i;
        }
    }
};

TEST_F(StorageMap, KeepsPairsSortedAndValuesInInsertionOrder)
{
    for (uint32_t key : {30u, 10u, 20u}) map.insert(key, key * 100);
    // Key 30 was stored first and holds position 0, 10 holds 1 and 20 holds 2. Sorting moves the
    // pairs and leaves the values where they are.
    expect_pairs({{10, 1}, {20, 2}, {30, 0}});
    ASSERT_EQ(map.size(), 3u);
    EXPECT_EQ(map.data.data[0], 3000u);
    EXPECT_EQ(map.data.data[1], 1000u);
    EXPECT_EQ(map.data.data[2], 2000u);
    EXPECT_EQ(map.last_index, 2u);
    EXPECT_EQ(map.get_index(20), 2u);
    EXPECT_EQ(*map.get(30), 3000u);
    // The lower bound is the first key not below the one asked for, so 15 finds 20.
    EXPECT_EQ(map.lower_bound(15)->key, 20u);
    // No key reaches 31, so the result points one past the last pair and must not be read.
    EXPECT_EQ(map.lower_bound(31), map.indexes.data + 3);
}

TEST_F(StorageMap, InsertingAnExistingKeyReplacesInPlace)
{
    for (uint32_t key : {30u, 10u, 20u}) map.insert(key, key);
    uint32_t *stored = map.insert(30, 77);
    EXPECT_EQ(map.size(), 3u);
    // The last index names the slot written last, which after a replacement is the old slot 0 and
    // not the end of the array.
    EXPECT_EQ(map.last_index, 0u);
    EXPECT_EQ(stored, map.data.data);
    EXPECT_EQ(*map.get(30), 77u);
}

TEST_F(StorageMap, RemoveRepointsTheLaterValues)
{
    for (uint32_t key : {30u, 10u, 20u}) map.insert(key, key);
    map.remove(30);
    // Removing slot 0 moves the later values down by one, so 10 goes from position 1 to 0 and 20
    // from 2 to 1. Pointers and indexes held from before a removal may therefore name another
    // value.
    expect_pairs({{10, 0}, {20, 1}});
    EXPECT_EQ(map.data.data[0], 10u);
    EXPECT_EQ(map.data.data[1], 20u);
    // Removing an absent key changes nothing.
    map.remove(99);
    EXPECT_EQ(map.size(), 2u);
}

TEST_F(StorageMap, AbsentKeys)
{
    EXPECT_EQ(map.get_index(0), gmr_INVALID);
    EXPECT_EQ(map.get_index_by_name("anything"), gmr_INVALID);
    // An empty map has no pairs, so its first position is also its end.
    EXPECT_EQ(map.lower_bound(5), map.indexes.data);
    map.insert(5, 1);
    // 4 sorts before the only key and 6 after it, so a miss is tried on both sides.
    EXPECT_EQ(map.get_index(4), gmr_INVALID);
    EXPECT_EQ(map.get_index(6), gmr_INVALID);
    // A non-null start value makes the later null check prove that get really returned null.
    [[maybe_unused]] uint32_t *absent = (uint32_t *)1;
    // In a debug build get must abort on an absent key. With NDEBUG the statement simply runs here
    // and assigns the result, which is why the check below is compiled only then.
    EXPECT_DEBUG_DEATH(absent = map.get(6), "");
#ifdef NDEBUG
    EXPECT_EQ(absent, nullptr);
#endif
}

TEST_F(StorageMap, NextWalksEveryValueOnce)
{
    for (uint32_t key : {3u, 1u, 2u}) map.insert(key, key);
    std::vector<uint32_t> seen;
    while (uint32_t *value = map.next()) seen.push_back(*value);
    EXPECT_EQ(seen, (std::vector<uint32_t>{3, 1, 2}));
    // The null that ends a walk also resets the cursor, so the next call starts over. The cursor
    // lives in the map, so two walks over one map cannot be nested.
    EXPECT_EQ(map.cursor, 0u);
    EXPECT_EQ(*map.next(), 3u);
}

TEST_F(StorageMap, NamesHashWithXXH64SeedZero)
{
    const char *name = "emitter_spawn_rate";
    uint64_t key = map.insert_by_name(name, 12);
    EXPECT_EQ(key, XXH64(name, strlen(name), 0));
    EXPECT_EQ(map.get_index_by_name(name), 0u);
    // The explicit length cuts the text to its first 18 characters, which are exactly the stored
    // name.
    EXPECT_EQ(map.get_index_by_name("emitter_spawn_rate_and_more", strlen(name)), 0u);
    EXPECT_EQ(map.get_index_by_name("emitter"), gmr_INVALID);

    XXH64_state_t state;
    // One state object is used for three hashes in a row, so nothing left from an earlier call may
    // affect a later one.
    EXPECT_EQ(gmr__xxh64_hash(&state, "abc", 3, 0), XXH64("abc", 3, 0));
    EXPECT_EQ(gmr__xxh64_hash(&state, "abc", 3, 7), XXH64("abc", 3, 7));
    EXPECT_EQ(gmr__xxh64_hash(&state, "", 0, 0), XXH64("", 0, 0));
}

TEST_F(StorageMap, MatchesAReferenceMapUnderRandomWork)
{
    // The fixed seed makes a failing run repeatable.
    std::mt19937_64 random(7);
    std::map<uint64_t, uint32_t> reference;
    for (int step = 0; step < 3000; ++step) {
        // With only 400 keys over 3000 steps, replacements and removals of present keys come up
        // often.
        uint64_t key = random() % 400;
        if (random() % 3 == 0) {
            map.remove(key);
            reference.erase(key);
        } else {
            uint32_t value = (uint32_t)random();
            map.insert(key, value);
            reference[key] = value;
        }
    }
    ASSERT_EQ(map.size(), reference.size());
    ASSERT_EQ(map.indexes.current_size, reference.size());
    // Every position must be in range and used once. With as many pairs as values, that leaves no
    // value without a key.
    std::vector<bool> index_seen(map.size(), false);
    uint32_t i = 0;
    // std::map walks its keys in ascending order, so the n-th entry must match the n-th pair.
    for (auto [key, value] : reference) {
        const gmr_hash_pair &pair = map.indexes.data[i++];
        ASSERT_EQ(pair.key, key);
        ASSERT_LT(pair.index, map.size());
        ASSERT_FALSE(index_seen[pair.index]);
        index_seen[pair.index] = true;
        ASSERT_EQ(map.data.data[pair.index], value);
    }
}

// A map built by appends and one finish is the map the same stores through insert give: the same
// pairs, values in the same places, the same last index, repeated keys included.
TEST_F(StorageMap, AppendsThenOneFinishGiveWhatInsertsGive)
{
    struct Case {
        const char *what;
        std::vector<uint64_t> keys;
    };
    std::mt19937_64 random(11);
    std::vector<uint64_t> many(5000), repeating(5000);
    for (uint64_t &key : many) key = random();
    // 5000 stores over 700 keys repeat each key about seven times.
    for (uint64_t &key : repeating) key = random() % 700;
    const Case cases[] = {
        {"nothing", {}},
        {"one key", {5}},
        {"distinct, unsorted", {30, 10, 20, 0, 99}},
        {"a key stored twice", {30, 10, 30}},
        {"the last store repeats the first key", {7, 3, 9, 7}},
        {"one key three times among others", {4, 4, 1, 4, 2}},
        {"many distinct", many},
        {"many repeats", repeating},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        gmr_storage_map<uint32_t> inserted{}, appended{};
        // The value is the number of the store, so it shows which store won. Keys 30, 10, 30 end
        // as values 2 and 1, pairs 10 to 1 and 30 to 0, and last index 0.
        for (uint32_t i = 0; i < c.keys.size(); ++i) {
            inserted.insert(c.keys[i], i);
            ASSERT_NE(gmr__map_append(&appended, c.keys[i], i), nullptr);
        }
        // Appended keys may be unsorted and repeated until this call, so it has to come before any
        // lookup.
        ASSERT_TRUE(gmr__map_finish_appends(&appended));
        ASSERT_EQ(appended.size(), inserted.size());
        ASSERT_EQ(appended.indexes.current_size, inserted.indexes.current_size);
        for (uint32_t i = 0; i < inserted.indexes.current_size; ++i) {
            ASSERT_EQ(appended.indexes.data[i].key, inserted.indexes.data[i].key) << "pair " << i;
            ASSERT_EQ(appended.indexes.data[i].index, inserted.indexes.data[i].index) << "pair " << i;
        }
        for (uint32_t i = 0; i < inserted.size(); ++i) ASSERT_EQ(appended.data.data[i], inserted.data.data[i]) << i;
        // With no stores there is no last slot to compare.
        if (!c.keys.empty()) {
            EXPECT_EQ(appended.last_index, inserted.last_index);
        }
        for (uint64_t key : c.keys) EXPECT_EQ(appended.get_index(key), inserted.get_index(key));
        // Finishing again changes nothing.
        ASSERT_TRUE(gmr__map_finish_appends(&appended));
        EXPECT_EQ(appended.size(), inserted.size());
        // The fixture frees only its own map, so these two are freed in every round.
        inserted.free();
        appended.free();
    }
}

TEST_F(StorageMap, FreeLeavesAnEmptyUsableMap)
{
    map.insert(1, 1);
    map.free();
    EXPECT_EQ(map.size(), 0u);
    EXPECT_EQ(map.indexes.data, nullptr);
    EXPECT_EQ(map.get_index(1), gmr_INVALID);
    map.insert(2, 2);
    // Positions start again from 0 after a free.
    EXPECT_EQ(map.get_index(2), 0u);
}

} // namespace

// allocator_balance.h - what the thread-cache and arena tests expect of the global allocator when
// a test ends: every block given back (also those in caches and arena chunks), the check clean,
// and each pool the memory layer had to add one free block again (threads that take their
// blocks from arenas hold more memory at their peak, so a test may make it add pools).
#pragma once

#include <gtest/gtest.h>

#include "gmr_memory_internal.h"

struct allocator_balance
{
    uint64_t used_before = 0;
    uint32_t blocks_before = 0;
    uint32_t pools_before = 0;

    void take(const gmr_allocator *allocator)
    {
        used_before = allocator->total_pool_size - allocator->free_size;
        blocks_before = allocator->free_block_count;
        pools_before = gmr__global_state->pool_count;
    }

    void expect_restored(const gmr_allocator *allocator) const
    {
        gmr__flush_thread_cache();
        EXPECT_EQ(gmr__thread_cache_bytes(), 0u);
        EXPECT_EQ(gmr__thread_arena_chunks(), 0u) << "a chunk outlived its blocks";
        EXPECT_EQ(allocator->total_pool_size - allocator->free_size, used_before) << "a block was lost";
        EXPECT_EQ(allocator->free_block_count, blocks_before + gmr__global_state->pool_count - pools_before);
        EXPECT_EQ(gmr__check_memory(), 0u);
    }
};

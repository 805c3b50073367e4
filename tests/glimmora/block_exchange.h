// block_exchange.h - threads that allocate blocks of random sizes, keep some and pass the rest
// to the next thread, which frees them: the workload the thread cache and arena tests share.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "gmr_memory_internal.h"

struct block_exchange
{
    int threads;
    int rounds;
    double largest_log2;       // sizes are log-uniform from 16 bytes up to 2 to this power
    size_t kept;               // a thread frees its oldest block once it keeps more than this
    int drain_every;           // rounds between frees of what other threads passed on
    int reallocate_every;      // rounds between reallocations of the new block
    double reallocated_factor; // the new size: the size times this, plus 16
    bool leave_half_at_exit;   // a thread passes every other block it still keeps on at its exit
    bool use_arenas;
    std::function<void()> at_thread_exit; // runs on each thread as its last step, when set
};

// Runs the exchange and frees whatever is left once every thread has ended, so that blocks
// made on threads that are gone are freed by this one. Every allocation must succeed; a failed
// reallocation (it adds no pool) keeps its block.
inline void run_block_exchange(const block_exchange &run)
{
    gmr_allocator *allocator = gmr_GetAllocator();
    std::mutex lock;
    std::vector<std::vector<void *>> passed(run.threads);
    std::vector<int> failures(run.threads, 0);
    auto pass_on = [&](int index, void *block) {
        std::lock_guard<std::mutex> guard(lock);
        passed[(index + 1) % run.threads].push_back(block);
    };
    auto work = [&](int index) {
        if (run.use_arenas) gmr__use_thread_arena();
        std::mt19937 rng(index + 1);
        std::uniform_real_distribution<double> log_size(4.0, run.largest_log2);
        std::vector<void *> mine;
        for (int round = 0; round < run.rounds; ++round) {
            const uint64_t size = (uint64_t)std::exp2(log_size(rng));
            uint8_t *block = (uint8_t *)gmr_Allocate(size);
            if (!block) {
                failures[index]++;
                continue;
            }
            block[0] = block[size - 1] = (uint8_t)index;
            if (round % run.reallocate_every == 0) {
                const uint64_t resized = (uint64_t)((double)size * run.reallocated_factor) + 16;
                if (uint8_t *moved = (uint8_t *)gmr_AllocatorReallocate(allocator, block, resized)) block = moved;
            }
            if (rng() & 1) mine.push_back(block);
            else pass_on(index, block);
            if (mine.size() > run.kept) {
                gmr_AllocatorFree(allocator, mine.front());
                mine.erase(mine.begin());
            }
            if (round % run.drain_every == 0) {
                std::vector<void *> taken;
                {
                    std::lock_guard<std::mutex> guard(lock);
                    taken.swap(passed[index]);
                }
                for (void *p : taken) gmr_AllocatorFree(allocator, p);
            }
        }
        for (size_t i = 0; i < mine.size(); ++i) {
            if (run.leave_half_at_exit && (i & 1)) pass_on(index, mine[i]);
            else gmr_AllocatorFree(allocator, mine[i]);
        }
        if (run.at_thread_exit) run.at_thread_exit();
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < run.threads; ++i) threads.emplace_back(work, i);
    for (std::thread &t : threads) t.join();
    EXPECT_EQ(gmr__check_memory(), 0u);
    for (auto &list : passed)
        for (void *p : list) EXPECT_EQ(gmr_AllocatorFree(allocator, p), 1);
    for (int i = 0; i < run.threads; ++i) EXPECT_EQ(failures[i], 0) << "thread " << i;
}

// A copy of the process taken while other threads allocate: the copy can allocate and free at
// once, because no lock of the memory layer was held by a thread the copy does not have.

#include <gtest/gtest.h>

#include <atomic>
#include <signal.h>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "gmr_memory_internal.h"

namespace {

constexpr uint64_t MiB = 1024 * 1024;

// The copy's status, or -1 when it had not ended after `seconds`; a copy still running is ended.
int WaitForCopy(pid_t copy, int seconds)
{
    for (int tick = 0; tick < seconds * 100; ++tick) {
        int status = 0;
        if (waitpid(copy, &status, WNOHANG) == copy) return status;
        const timespec pause = {0, 10 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    kill(copy, SIGKILL);
    waitpid(copy, nullptr, 0);
    return -1;
}

TEST(AllocatorFork, ACopyTakenWhileThreadsAllocateCanAllocateAtOnce)
{
    ASSERT_EQ(gmr_InitialiseMemory(64 * MiB), 1);
    std::atomic<bool> stop{false};
    // Threads on the global lock, on arenas and on their caches, always inside some lock.
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&stop, t] {
            if (t % 2) gmr__use_thread_arena();
            std::vector<void *> held;
            for (uint64_t i = 0; !stop.load(std::memory_order_relaxed); ++i) {
                held.push_back(gmr_Allocate(16 + (i * 40503u) % (t == 0 ? 300000u : 4000u)));
                if (held.size() > 64) {
                    for (void *block : held) gmr_AllocatorFree(gmr_GetAllocator(), block);
                    held.clear();
                }
            }
            for (void *block : held) gmr_AllocatorFree(gmr_GetAllocator(), block);
            gmr__flush_thread_cache();
        });

    for (int round = 0; round < 40; ++round) {
        const pid_t copy = fork();
        ASSERT_GE(copy, 0);
        if (copy == 0) {
            // Blocks of every path: cache-sized, arena-sized and past both.
            bool ok = true;
            for (uint64_t size : {(uint64_t)24, (uint64_t)3000, (uint64_t)200000, 2 * MiB}) {
                void *block = gmr_Allocate(size);
                ok = ok && block;
                gmr_AllocatorFree(gmr_GetAllocator(), block);
            }
            _exit(ok ? 0 : 1);
        }
        const int status = WaitForCopy(copy, 20);
        ASSERT_NE(status, -1) << "round " << round << ": the copy waits for a lock no thread of it holds";
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round;
    }
    stop = true;
    for (std::thread &thread : threads) thread.join();
    gmr__release_memory();
}

} // namespace

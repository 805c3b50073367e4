// The worker pool and work queues: every posted entry runs exactly once, in the work
// floating-point mode, with or without workers.

#include <gtest/gtest.h>

#include <stddef.h>
#include <xmmintrin.h>

#include <atomic>
#include <thread>
#include <vector>

#include "foundation_fixture.h"
#include "gmr_foundation_internal.h"

namespace {

constexpr uint32_t kDefaultMxcsr = 0x1F80; // all exceptions masked, round to nearest, no FTZ/DAZ

struct entry_record
{
    std::atomic<int> runs{0};
    std::atomic<uint32_t> mxcsr{0};
    std::atomic<bool> ran_on_poster{false};
    std::thread::id poster;
    int spin_microseconds = 0;
};

void record_entry(gmr_work_queue *, void *data)
{
    entry_record *record = (entry_record *)data;
    record->runs.fetch_add(1);
    record->mxcsr.store(_mm_getcsr());
    if (std::this_thread::get_id() == record->poster) record->ran_on_poster.store(true);
    if (record->spin_microseconds) {
        int64_t until = gmr__performance_counter() + record->spin_microseconds * 1000;
        while (gmr__performance_counter() < until) {
        }
    }
}

// Runs with the poster's own control word set to the default mode, and checks it comes back.
class PosterMode
{
public:
    PosterMode() : saved_(_mm_getcsr()) { _mm_setcsr(kDefaultMxcsr); }
    ~PosterMode() { _mm_setcsr(saved_); }

private:
    uint32_t saved_;
};

class WorkerPool : public StartedLibrary
{
protected:
    int32_t requested_threads() const override { return 2; }
    void SetUp() override
    {
        StartedLibrary::SetUp();
        if (gmr__global_state->worker_thread_count == 0) GTEST_SKIP() << "one processor: no worker to test";
    }
};

TEST_F(WorkerPool, EveryEntryRunsOnceWithASlowWorker)
{
    ASSERT_EQ(gmr__global_state->worker_thread_count, 1);
    PosterMode mode;
    gmr_work_queue queue{};
    std::vector<entry_record> records(200);
    for (entry_record &record : records) {
        record.poster = std::this_thread::get_id();
        record.spin_microseconds = 20;
        gmr__add_work_queue_entry(&queue, &record, record_entry);
        EXPECT_EQ(_mm_getcsr(), kDefaultMxcsr);
    }
    gmr__complete_all_work(&queue);
    EXPECT_EQ(_mm_getcsr(), kDefaultMxcsr);

    int on_poster = 0;
    for (entry_record &record : records) {
        ASSERT_EQ(record.runs.load(), 1);
        EXPECT_EQ(record.mxcsr.load() & GMR_MXCSR_WORK_BITS, GMR_MXCSR_WORK_BITS);
        on_poster += record.ran_on_poster.load();
    }
    EXPECT_GT(on_poster, 0) << "a full ring makes the poster help";
    EXPECT_EQ(queue.entries_added, 0);
    EXPECT_EQ(queue.entries_completed, 0);
    EXPECT_EQ(queue.read_index, (uint32_t)queue.write_index);
}

TEST_F(WorkerPool, QueuesCanBeReusedAfterCompletion)
{
    gmr_work_queue queue{};
    for (int round = 0; round < 5; ++round) {
        std::vector<entry_record> records(300);
        for (entry_record &record : records) gmr__add_work_queue_entry(&queue, &record, record_entry);
        gmr__complete_all_work(&queue);
        for (entry_record &record : records) ASSERT_EQ(record.runs.load(), 1) << "round " << round;
    }
    EXPECT_EQ(queue.read_index, (uint32_t)queue.write_index);
}

TEST_F(WorkerPool, SeveralPostersShareThePool)
{
    constexpr int kPosters = 4;
    constexpr int kEntries = 2000;
    std::vector<std::vector<entry_record>> records(kPosters);
    for (auto &list : records) list = std::vector<entry_record>(kEntries);
    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p) {
        posters.emplace_back([&, p] {
            gmr_work_queue queue{};
            for (entry_record &record : records[p]) gmr__add_work_queue_entry(&queue, &record, record_entry);
            gmr__complete_all_work(&queue);
        });
    }
    for (std::thread &poster : posters) poster.join();
    for (auto &list : records)
        for (entry_record &record : list) ASSERT_EQ(record.runs.load(), 1);
}

class WorkerPoolWithoutWorkers : public StartedLibrary
{
};

TEST_F(WorkerPoolWithoutWorkers, EntriesRunInsideThePost)
{
    ASSERT_EQ(gmr__global_state->worker_thread_count, 0);
    PosterMode mode;
    gmr_work_queue queue{};
    entry_record records[3];
    for (entry_record &record : records) {
        gmr__add_work_queue_entry(&queue, &record, record_entry);
        EXPECT_EQ(record.runs.load(), 1);
        EXPECT_EQ(record.mxcsr.load() & GMR_MXCSR_WORK_BITS, GMR_MXCSR_WORK_BITS);
        EXPECT_EQ(_mm_getcsr(), kDefaultMxcsr);
    }
    EXPECT_EQ(queue.entries_added, 0);
    EXPECT_EQ(queue.write_index, 0);
    gmr__complete_all_work(&queue);
    EXPECT_EQ(_mm_getcsr(), kDefaultMxcsr);
}

TEST_F(WorkerPoolWithoutWorkers, PosterAlreadyInWorkModeKeepsIt)
{
    uint32_t saved = _mm_getcsr();
    _mm_setcsr(kDefaultMxcsr | GMR_MXCSR_WORK_BITS);
    gmr_work_queue queue{};
    entry_record record;
    gmr__add_work_queue_entry(&queue, &record, record_entry);
    EXPECT_EQ(_mm_getcsr(), kDefaultMxcsr | GMR_MXCSR_WORK_BITS);
    _mm_setcsr(saved);
}

// Workers read the work mode for themselves.
struct mode_probe
{
    std::atomic<uint32_t> worker_mxcsr{0};
    std::atomic<bool> seen{false};
    std::thread::id poster;
};

void probe_mode(gmr_work_queue *, void *data)
{
    mode_probe *probe = (mode_probe *)data;
    if (std::this_thread::get_id() != probe->poster) {
        probe->worker_mxcsr.store(_mm_getcsr());
        probe->seen.store(true);
    }
}

TEST_F(WorkerPool, WorkersRunInTheWorkMode)
{
    mode_probe probe;
    probe.poster = std::this_thread::get_id();
    gmr_work_queue queue{};
    // Keep posting until a worker, not the poster, has taken one.
    int64_t give_up = gmr_Milliseconds() + 2000;
    while (!probe.seen.load() && gmr_Milliseconds() < give_up) {
        gmr__add_work_queue_entry(&queue, &probe, probe_mode);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        gmr__complete_all_work(&queue);
    }
    ASSERT_TRUE(probe.seen.load());
    EXPECT_EQ(probe.worker_mxcsr.load() & GMR_MXCSR_WORK_BITS, GMR_MXCSR_WORK_BITS);
}

// Who writes which part of a queue: its owner (whatever lies just before it), the poster, the
// takers, the poster's published index, the ring. Wherever the queue starts within a cache line,
// no two of them may share one, or a post and a take pull the same line back and forth.
TEST(WorkQueueLayout, WritersNeverShareACacheLine)
{
    struct part
    {
        const char *writer;
        size_t first, last; // byte offsets inside the queue, inclusive
    };
    const part parts[] = {
        {"owner", (size_t)-1, (size_t)-1},
        {"poster", offsetof(gmr_work_queue, entries_added), offsetof(gmr_work_queue, read_index_seen) + 3},
        {"takers", offsetof(gmr_work_queue, entries_completed), offsetof(gmr_work_queue, read_index) + 3},
        {"published index", offsetof(gmr_work_queue, write_index), offsetof(gmr_work_queue, write_index) + 3},
        {"ring", offsetof(gmr_work_queue, entries), sizeof(gmr_work_queue) - 1},
    };
    for (size_t start = 64; start < 128; start += alignof(gmr_work_queue)) {
        for (const part &a : parts)
            for (const part &b : parts) {
                if (&a >= &b) continue;
                // Lines of the bytes each writer touches, for a queue placed at `start`.
                const size_t a_last_line = (start + a.last) / 64, b_first_line = (start + b.first) / 64;
                EXPECT_LT(a_last_line, b_first_line)
                    << a.writer << " and " << b.writer << " share a line when the queue starts " << start % 64
                    << " bytes into one";
            }
    }
}

} // namespace

// Library start-up and shut-down: worker counts, fresh restarts, the sweep of left-over tagged
// objects and the leak report.

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "foundation_fixture.h"
#include "gmr_foundation_internal.h"
#include "pinned_processors.h"

namespace {

// These tests start and stop the library and check the process-wide state it keeps, such as the
// worker count, the pools and the allocator. The helper here runs gmr_Shutdown with stdout
// captured and returns what was printed, so a test can compare the whole report with the expected
// text. The global state is shared by the tests in the process, so a test that starts the library
// has to leave it stopped for the next one. The later tests leave blocks allocated on purpose and
// read from the report which ones shutdown freed and which it listed.
std::string shutdown_report()
{
    ::testing::internal::CaptureStdout();
    gmr_Shutdown();
    return ::testing::internal::GetCapturedStdout();
}

// std::getline drops the newline, and a final newline adds no empty last line: "a\nb\n" gives two
// entries. Tests that compare an entry with a message constant therefore add the "\n" back.
std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(Startup, APinnedProcessCountsOnlyItsTwoProcessors)
{
    // The pin has to be in place before anything counts processors or starts workers.
    PinnedProcessors pinned(2);
    if (!pinned.pinned()) GTEST_SKIP() << "this machine lets the test have fewer than 2 processors";
    const uint32_t usable = (uint32_t)pinned.usable();
    EXPECT_EQ(gmr__processor_count(), usable);
    // The default is one fewer than the usable processors but never below 1: with 2 usable it is
    // 1, and with 1 usable it is still 1.
    EXPECT_EQ(gmr_GetDefaultThreadCount(), usable > 1 ? usable - 1 : 1u);
    // However many threads are asked for, the workers are one fewer than the usable processors.
    ASSERT_TRUE(gmr_Initialise(16, kTestMemorySize));
    // With 2 usable processors the request for 16 threads ends as 1 worker.
    EXPECT_EQ(gmr_worker_count, (int32_t)usable - 1);
    EXPECT_EQ(shutdown_report(), GMR_SHUTDOWN_SUCCESS_MESSAGE);
}

TEST(Startup, WorkerCountFollowsTheRequestAndTheProcessors)
{
    const int32_t processors = (int32_t)gmr__processor_count();
    // Two limits apply, the processors less one and the fixed maximum, and the smaller wins.
    const int32_t most = std::min(processors - 1, (int32_t)GMR_MAX_WORKER_THREADS);
    // A request counts the calling thread, so n threads mean n - 1 workers, held between 0 and the
    // limit. With 4 processors, and a fixed maximum of at least 3, requests of 2, 4 and 12 give 1,
    // 3 and 3 workers.
    struct { int32_t requested, expected; } cases[] = {
        {-3, 0}, {0, 0}, {1, 0}, {2, std::min(1, most)}, {4, std::min(3, most)},
        {processors, most}, {processors + 8, most}, {1000, most},
    };
    for (auto c : cases) {
        ASSERT_TRUE(gmr_Initialise(c.requested, kTestMemorySize));
        EXPECT_EQ(gmr_worker_count, c.expected) << "requested " << c.requested;
        EXPECT_EQ(gmr__global_state->worker_thread_count, c.expected) << "requested " << c.requested;
        EXPECT_EQ(shutdown_report(), GMR_SHUTDOWN_SUCCESS_MESSAGE);
        // The count has to return to zero at shutdown, or a stale number would outlive the threads
        // it describes.
        EXPECT_EQ(gmr_worker_count, 0);
    }
    // The library is stopped at this point, so the default cannot depend on a running instance.
    EXPECT_EQ(gmr_GetDefaultThreadCount(), (uint32_t)std::max(processors - 1, 1));
}

TEST(Startup, ShutdownLeavesNothingAndARestartIsFresh)
{
    ASSERT_TRUE(gmr_Initialise(2, kTestMemorySize));
    // A second start while running changes nothing.
    int32_t workers = gmr__global_state->worker_thread_count;
    // The call still reports success, so callers cannot tell from the result that their thread
    // count was ignored.
    ASSERT_TRUE(gmr_Initialise(8, kTestMemorySize));
    EXPECT_EQ(gmr__global_state->worker_thread_count, workers);
    // Entries are left in three of the global maps, one of them a null stage. Shutdown has to
    // accept the null and release the storage of the maps itself, or the report would list leaks.
    gmr__global_state->stages.insert(1, nullptr);
    gmr__global_state->graph_name_dictionary.insert(2, 5);
    gmr__global_state->data_type_dictionary.map.insert(3, 1);
    EXPECT_EQ(shutdown_report(), GMR_SHUTDOWN_SUCCESS_MESSAGE);
    EXPECT_EQ(gmr__global_state, nullptr);
    EXPECT_EQ(gmr__global_allocator, nullptr);
    EXPECT_EQ(gmr_GetAllocator(), nullptr);
    gmr_Shutdown(); // nothing running: nothing happens

    ASSERT_TRUE(gmr_Initialise(2, kTestMemorySize));
    EXPECT_EQ(gmr__global_state->pool_count, 1u);
    // The stage entry put in before the shutdown must not show up in the new state.
    EXPECT_EQ(gmr__global_state->stages.size(), 0u);
    EXPECT_NE(gmr__global_state->ribbon_totals, nullptr);
    gmr_work_queue queue{};
    int runs = 0;
    // The callback is a plain function pointer and cannot capture, so the counter travels through
    // the data pointer.
    for (int i = 0; i < 50; ++i)
        gmr__add_work_queue_entry(&queue, &runs, [](gmr_work_queue *, void *data) {
            // The add is atomic because a worker and the thread completing the queue may run
            // entries at the same time.
            __atomic_fetch_add((int *)data, 1, __ATOMIC_RELAXED);
        });
    // The entries point at the local queue and counter, so all of them must finish before the
    // count is read or the locals go out of scope.
    gmr__complete_all_work(&queue);
    EXPECT_EQ(runs, 50);
    EXPECT_EQ(shutdown_report(), GMR_SHUTDOWN_SUCCESS_MESSAGE);
}

TEST(Startup, StartsOnMemoryStartedBeforehand)
{
    ASSERT_TRUE(gmr_InitialiseMemory(kTestMemorySize));
    gmr_allocator *allocator = gmr_GetAllocator();
    // A memory size of 1 is harmless here because the memory already exists: the allocator stays
    // the same and the pool size remains the one given first.
    ASSERT_TRUE(gmr_Initialise(1, 1));
    EXPECT_EQ(gmr_GetAllocator(), allocator);
    EXPECT_EQ(gmr__global_state->default_pool_size, kTestMemorySize);
    EXPECT_EQ(shutdown_report(), GMR_SHUTDOWN_SUCCESS_MESSAGE);
}

TEST(Startup, MemoryStartedAloneStillShutsDown)
{
    ASSERT_TRUE(gmr_InitialiseMemory(kTestMemorySize));
    // gmr_Initialise never ran, so shutdown has to work with an allocator alone.
    EXPECT_EQ(shutdown_report(), GMR_SHUTDOWN_SUCCESS_MESSAGE);
    EXPECT_EQ(gmr__global_allocator, nullptr);
}

TEST(Startup, TooLittleMemoryFailsCleanly)
{
    EXPECT_FALSE(gmr_Initialise(2, 64));
    EXPECT_EQ(gmr__global_state, nullptr);
    // Shutting down after a failed start must also be harmless.
    gmr_Shutdown();
}

class Sweep : public ::testing::Test
{
protected:
    // One thread means no workers, so the test thread is the only one allocating.
    void SetUp() override { ASSERT_TRUE(gmr_Initialise(1, kTestMemorySize)); }
    void TearDown() override
    {
        // Tests normally shut down themselves. This catches one that ended early on a failed
        // ASSERT, and the captured text is dropped.
        if (gmr__global_state) shutdown_report();
    }
};

TEST_F(Sweep, FreesLeftOverStreamsAndTemplates)
{
    gmr_stream *text = gmr_CreateStream();
    text->set_string("left behind");
    // The sweep has to free this stream even though its data pointer is null.
    gmr_CreateStream(); // without data

    gmr_effect_template *left = (gmr_effect_template *)gmr_Allocate(sizeof(gmr_effect_template));
    // gmr_Allocate runs no constructor, so the vectors must be zeroed before push_back can treat
    // them as empty.
    memset((void *)left, 0, sizeof(*left));
    left->tag = gmr_MakeObjectTag(gmr_object_kind_effect_template);
    // Both vectors now own storage of their own. Freeing only the template would leave that
    // storage in the report.
    left->first.push_back(1);
    left->second.push_back(2);

    // A stream that lives in a pool added later is found too.
    gmr_stream *far = (gmr_stream *)gmr_Allocate(kTestMemorySize + 64);
    ASSERT_NE(far, nullptr);
    // The request is larger than the whole first pool, so a second pool had to be added for it.
    ASSERT_EQ(gmr__global_state->pool_count, 2u);
    memset((void *)far, 0, sizeof(*far));
    far->tag = gmr_MakeObjectTag(gmr_object_kind_stream);

    ::testing::internal::CaptureStdout();
    gmr_Shutdown();
    std::string report = ::testing::internal::GetCapturedStdout();
    // Other output may surround the success message here, but no allocation line may appear.
    EXPECT_NE(report.find(GMR_SHUTDOWN_SUCCESS_MESSAGE), std::string::npos) << report;
    EXPECT_EQ(report.find("Allocation:"), std::string::npos) << report;
}

TEST_F(Sweep, UntaggedAndUnknownKindsAreReportedNotFreed)
{
    gmr_allocator *allocator = gmr_GetAllocator();
    void *untagged = gmr_Allocate(40);
    memset(untagged, 0xAB, 40);
    uint32_t *kind_eight = (uint32_t *)gmr_Allocate(24);
    // The kind sits in the upper 16 bits above the tag id. Kind 8 has a valid id but no name,
    // hence UNKNOWN.
    kind_eight[0] = (8u << 16) | GMR_OBJECT_TAG_ID;
    // This one is the contrast: the sweep frees it, so it is missing from the expected list and
    // from the used block count.
    gmr_stream *sweepable = gmr_CreateStream();
    sweepable->set_string("gone");
    // A stage left in no registry has no free of its own here: it stays and is named.
    uint32_t *stage = (uint32_t *)gmr_Allocate(32);
    stage[0] = gmr_MakeObjectTag(gmr_object_kind_stage);

    struct leak { void *pointer; uint64_t size; std::string type; };
    std::vector<leak> expected = {{untagged, 40, "UNKNOWN"}, {kind_eight, 24, "UNKNOWN"}, {stage, 32, "stage"}};
    // The report walks the pool in address order, which need not be the order of allocation:
    // a request may reuse a block freed earlier.
    std::sort(expected.begin(), expected.end(), [](const leak &a, const leak &b) { return a.pointer < b.pointer; });

    std::vector<std::string> report = lines_of(shutdown_report());
    // Two heading lines, three allocations and one line of totals make six.
    ASSERT_EQ(report.size(), 6u);
    EXPECT_EQ(report[0] + "\n", GMR_LEAK_WARNING_MESSAGE);
    EXPECT_EQ(report[1] + "\n", GMR_LEAK_HEADER_MESSAGE);
    for (size_t i = 0; i < expected.size(); ++i) {
        void *pointer = nullptr;
        size_t size = 0;
        ptrdiff_t offset = 0;
        char type[32] = {};
        // The size word is printed as stored, with its flag bits.
        ASSERT_EQ(sscanf(report[2 + i].c_str(), "Allocation: %p, size: %zu, offset: %zi, type: %31s", &pointer,
                         &size, &offset, type), 4) << report[2 + i];
        EXPECT_EQ(pointer, expected[i].pointer);
        // The two lowest bits are flags, so they are masked off before comparing: a stored 41
        // would read as 40.
        EXPECT_EQ(size & ~(size_t)3, expected[i].size);
        EXPECT_EQ(offset, (char *)expected[i].pointer - (char *)allocator);
        EXPECT_EQ(std::string(type), expected[i].type);
    }
    // Searching backwards from position 0 can match only there, which makes this a starts-with
    // test.
    EXPECT_EQ(report.back().rfind("Free blocks: ", 0), 0u) << report.back();
    EXPECT_NE(report.back().find(", Used blocks: 3"), std::string::npos) << report.back();
}

TEST_F(Sweep, DataThatOnlyLooksLikeAStreamIsLeftAlone)
{
    // A block whose bytes begin like a stream, pointing at memory that is no block of ours.
    gmr_stream *impostor = (gmr_stream *)gmr_Allocate(sizeof(gmr_stream));
    memset((void *)impostor, 0, sizeof(*impostor));
    impostor->tag = gmr_MakeObjectTag(gmr_object_kind_stream);
    static char outside[64];
    // The pointer starts 8 bytes in, so the bytes just before it are still zeros inside the array.
    impostor->data = outside + 8;
    impostor->size = 4;

    std::vector<std::string> report = lines_of(shutdown_report());
    ASSERT_GE(report.size(), 3u);
    EXPECT_EQ(report[0] + "\n", GMR_LEAK_WARNING_MESSAGE);
    // The tag gives the block its type name, but the block is still listed as a leak.
    EXPECT_NE(report[2].find("type: stream"), std::string::npos);
}

TEST_F(Sweep, FreeTaggedObjectLeavesOtherKinds)
{
    gmr_allocator *allocator = gmr_GetAllocator();
    // A kind with no objects of its own has no free either.
    const uint32_t unknown_kind = 15;
    uint32_t *unknown = (uint32_t *)gmr_Allocate(64);
    unknown[0] = gmr_MakeObjectTag(unknown_kind);
    gmr__free_tagged_object(allocator, unknown);
    // An intact tag shows that the call left the block alone.
    EXPECT_TRUE(gmr_IsObjectKind(unknown, unknown_kind));
    gmr_stream *stream = gmr_CreateStream();
    stream->appendf("%d", 5);
    gmr__free_tagged_object(allocator, stream);
    gmr__free_tagged_object(allocator, nullptr);
    unknown[0] = 0;
    // The block has to be freed by hand, or the shutdown below would report it.
    gmr__free_storage(unknown);
    EXPECT_EQ(shutdown_report(), GMR_SHUTDOWN_SUCCESS_MESSAGE);
}

} // namespace

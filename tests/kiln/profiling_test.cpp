// CPU zones, the statistics roll-over, the verdict and overlay geometry, on a bare context.
#include <gtest/gtest.h>

#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "frame_graph_fixture.h"
#include "kiln_execute_internal.h"
#include "kiln_internal.h"
#include "kiln_overlay_internal.h"
#include "kiln_vulkan.h"

namespace {

// Fixture for tests that need no device: a context with an allocator and a profiling block, both
// set by hand. Tests open and close zones or hand in finished ones, roll the frame over, then read
// the results from profiling_.
class Profiling : public testing::Test {
protected:
    void SetUp() override
    {
        memory_.resize(16u << 20); // room for a full overlay
        context_.id = KILN_OBJECT_ID(KILN_OBJECT_CONTEXT);
        // The allocator works inside memory_, so the vector must not be resized after this point.
        context_.allocator = kiln__allocator_init(memory_.data(), memory_.size());
        ASSERT_NE(context_.allocator, nullptr);
        profiling_ = new kiln_profiling{};
        profiling_->cpu.recording = 1;
        // With a factor of 0.1 a new sample moves a running mean a tenth of the way towards
        // itself; the numbers expected below depend on it.
        profiling_->cpu.smoothing = 0.1f;
        context_.profiling = profiling_;
        context_.flags = KILN_CONTEXT_CPU_PROFILING | KILN_CONTEXT_DEBUG_OVERLAY;
    }
    void TearDown() override
    {
        // The overlay arrays come from the context's allocator and their pointers sit in
        // profiling_, so they are released before the block is deleted.
        kiln__vector_release(context_.allocator, profiling_->overlay.vertices);
        kiln__vector_release(context_.allocator, profiling_->overlay.indices);
        delete profiling_;
    }
    const kiln_profile_stats &Stats() const { return profiling_->cpu.stats; }
    // Returning a std::string makes EXPECT_EQ compare the text and not the addresses.
    std::string Name(uint32_t i) const { return Stats().entries[i].name; }

    std::vector<uint8_t> memory_;
    kiln_context context_{};
    kiln_profiling *profiling_ = nullptr;
};

// Two zones share the name "Work", one at depth 2 and one at depth 3. They must end up as separate
// entries, in the order in which they were opened.
TEST_F(Profiling, OpenZonesCloseAtRollOverAndNamesKeepTheirDepth)
{
    kiln_BeginCpuProfileZone(&context_, "Frame %d", 1);
    kiln_BeginCpuProfileZone(&context_, "Work");
    kiln_EndCpuProfileZone(&context_);
    kiln_BeginCpuProfileZone(&context_, "Nested");
    kiln_BeginCpuProfileZone(&context_, "Work");
    // The innermost zone is already open here, so it must measure at least these 200 microseconds
    // once the roll-over closes it.
    usleep(200);
    // Frame, Nested and the inner Work are still open.
    kiln__update_cpu_profile(&context_);
    const kiln_cpu_profile &cpu = profiling_->cpu;
    ASSERT_EQ(cpu.last_frame_count, 4u);
    for (uint32_t z = 0; z < 4; ++z) EXPECT_GT(cpu.last_frame[z].elapsed, 0.0) << z;
    EXPECT_GE(cpu.last_frame[3].elapsed, 200.0);
    EXPECT_EQ(cpu.frame_total, cpu.last_frame[0].elapsed); // only the outermost zone counts
    ASSERT_EQ(Stats().count, 4u);
    EXPECT_EQ(Name(0), "Frame 1");
    EXPECT_EQ(Name(1), "Work");
    EXPECT_EQ(Stats().entries[1].depth, 2u);
    EXPECT_EQ(Name(3), "Work");
    EXPECT_EQ(Stats().entries[3].depth, 3u);
    // The roll-over moves the zones to last_frame and leaves the live list empty for the next
    // frame.
    EXPECT_EQ(cpu.zone_count, 0u);
    EXPECT_EQ(cpu.depth, 0u);
}

TEST_F(Profiling, StatisticsSmoothFollowTheFrameOrderAndDropMissingZones)
{
    // Feeds one made-up frame straight to the statistics, so the durations are exact and no clock
    // is involved.
    auto frame = [&](std::vector<std::pair<const char *, double>> zones) {
        std::vector<kiln_profile_zone> z(zones.size());
        for (size_t i = 0; i < zones.size(); ++i) {
            snprintf(z[i].name, sizeof z[i].name, "%s", zones[i].first);
            z[i].elapsed = zones[i].second;
            z[i].depth = 1;
        }
        kiln__update_profile_stats(&profiling_->cpu.stats, z.data(), (uint32_t)z.size(), 0.1f);
    };
    frame({{"A", 100}, {"B", 10}, {"B", 20}});
    ASSERT_EQ(Stats().count, 3u); // one name twice in a frame keeps two entries
    // The same zones in another order: entries have to be matched by name and then moved to the
    // new frame's order.
    frame({{"B", 10}, {"A", 200}, {"B", 20}});
    ASSERT_EQ(Stats().count, 3u);
    EXPECT_EQ(Name(0), "B");
    EXPECT_EQ(Name(1), "A");
    // A's first sample, 100, became its mean. The sample of 200 then gives 100 + 0.1 * (200 - 100)
    // = 110.
    EXPECT_NEAR(Stats().entries[1].mean, 110.0, 1e-4); // the factor is single precision
    // The deviation is taken from the new mean: 200 - 110 = 90. The earlier variance was zero,
    // which leaves 0.1 * 90 * 90 = 810.
    EXPECT_NEAR(Stats().entries[1].variance, 0.1 * 90.0 * 90.0, 1e-3);
    // Neither B is in this frame, so both of their entries must go at once.
    frame({{"A", 110}});
    ASSERT_EQ(Stats().count, 1u);
    EXPECT_EQ(Name(0), "A");
}

TEST_F(Profiling, ZoneOverflowIsSkipped)
{
    // More begins than the stack has room for, with no ends: the depth must stop at the limit.
    for (uint32_t i = 0; i < 20; ++i) kiln_BeginCpuProfileZone(&context_, "deep");
    EXPECT_EQ(profiling_->cpu.depth, KILN_PROFILE_STACK);
    // Rolling over closes the deep zones and empties the list, so the loop below starts from depth
    // zero and meets the capacity limit alone.
    kiln__update_cpu_profile(&context_);
    // Each zone is closed before the next begins, so nesting never refuses one; only the number of
    // zones recorded in a frame can.
    for (uint32_t i = 0; i < 300; ++i) {
        kiln_BeginCpuProfileZone(&context_, "z");
        kiln_EndCpuProfileZone(&context_);
    }
    EXPECT_EQ(profiling_->cpu.zone_count, KILN_PROFILE_CAPACITY);
    kiln_EndCpuProfileZone(&context_); // nothing open: nothing happens
    kiln__update_cpu_profile(&context_);
    EXPECT_LE(Stats().count, KILN_PROFILE_CAPACITY);
}

TEST(ProfilingVerdict, TwentyPercentEitherWayIsBalanced)
{
    // The limit is inclusive: 1200 against 1000 is still balanced, 1201 is not, and the verdict
    // then names the slower side. Two zero times must also give a verdict, so a plain ratio of the
    // two would not do.
    struct Case {
        double cpu, gpu;
        const char *verdict;
    } cases[] = {{1000, 1000, KILN_MSG_VERDICT_BALANCED}, {1000, 1200, KILN_MSG_VERDICT_BALANCED},
                 {1200, 1000, KILN_MSG_VERDICT_BALANCED}, {1000, 1201, KILN_MSG_VERDICT_GPU},
                 {1201, 1000, KILN_MSG_VERDICT_CPU},      {0, 0, KILN_MSG_VERDICT_BALANCED}};
    for (const Case &c : cases) EXPECT_STREQ(kiln__profile_verdict(c.cpu, c.gpu, nullptr), c.verdict);
}

TEST_F(Profiling, OverlayTextAndRectangles)
{
    const char text[] = "ab\nc\t";
    // The return value points at the terminator, five characters on. Four quads result, for a, b,
    // c and the tab; the newline only moves the position.
    EXPECT_EQ(kiln__overlay_text(&context_, text, 10, 20, 0xFFFFFFFFu), text + 5);
    // A reference to the overlay itself, so counts and array pointers are read afresh after each
    // call, even if an array has moved while growing.
    const kiln_debug_overlay &o = profiling_->overlay;
    ASSERT_EQ(o.vertex_count, 16u);
    ASSERT_EQ(o.index_count, 24u);
    // Glyphs are 8 units wide, so the second one starts at 10 + 8 = 18. The line step is 8 as
    // well, which puts "c" at y = 28.
    EXPECT_EQ(o.vertices[4].x, 18.0f);          // "b"
    EXPECT_EQ(o.vertices[8].x, 10.0f);          // "c" back at the start x
    EXPECT_EQ(o.vertices[8].y, 28.0f);
    // Glyph numbers start at the space, character 32. A character without a glyph, such as the
    // tab, is drawn as a question mark.
    EXPECT_EQ(o.vertices[12].glyph, (uint32_t)('?' - 32)); // the tab
    EXPECT_EQ(o.vertices[0].u, 1.0f);           // glyph quads are mirrored
    // Six indices and four vertices make a quad, so the second quad's indices start at 6 and refer
    // to vertex 4.
    EXPECT_EQ(o.indices[6], 4u);
    kiln__overlay_rect(&context_, 1, 2, 3, 4, 0x11223344u);
    // Vertex 18 is the third corner of the fifth quad, opposite its origin: 1 + 3 = 4 and 2 + 4 =
    // 6.
    EXPECT_EQ(o.vertices[18].x, 4.0f);
    EXPECT_EQ(o.vertices[18].y, 6.0f);
    EXPECT_EQ(o.vertices[18].glyph, KILN_OVERLAY_GLYPH_BLOCK);
    // Index 29 is the last one of the fifth quad; its second triangle closes on the quad's first
    // vertex, 16.
    EXPECT_EQ(o.indices[29], 16u);

    // With the flag off, the rectangle must add nothing: the count stays at the 16 text vertices
    // plus the 4 of the first rectangle.
    context_.flags &= ~KILN_CONTEXT_DEBUG_OVERLAY;
    kiln__overlay_rect(&context_, 1, 2, 3, 4, 0);
    EXPECT_EQ(o.vertex_count, 20u);
}

TEST_F(Profiling, CpuOverlayDrawsTitleRowsAndBars)
{
    kiln_BeginCpuProfileZone(&context_, "Outer");
    kiln_BeginCpuProfileZone(&context_, "Inner");
    // The overlay draws from the statistics, which this roll-over fills; it also closes the two
    // open zones.
    kiln__update_cpu_profile(&context_);
    kiln__draw_cpu_profile_overlay(&context_);
    const kiln_debug_overlay &o = profiling_->overlay;
    ASSERT_GT(o.vertex_count, 0u);
    EXPECT_EQ(o.vertices[0].x, 6.0f); // the background first
    EXPECT_EQ(o.vertices[0].y, 16.0f);
    EXPECT_EQ(o.vertices[0].colour, 0xCC000000u);
}


TEST_F(Profiling, RefusedCpuZonesCloseNothingOfTheirOwn)
{
    // The last two begins find the stack full. They are counted as skipped, so that their ends can
    // be told from those of real zones.
    for (uint32_t i = 0; i < KILN_PROFILE_STACK + 2; ++i) kiln_BeginCpuProfileZone(&context_, "z%u", i);
    const kiln_cpu_profile &cpu = profiling_->cpu;
    ASSERT_EQ(cpu.depth, KILN_PROFILE_STACK);
    // Ends arrive innermost first, so the refused zones' ends come before the others. They use up
    // the skipped count and leave the stack alone; the third end is the first to close a real
    // zone.
    kiln_EndCpuProfileZone(&context_); // the two refused ones
    kiln_EndCpuProfileZone(&context_);
    EXPECT_EQ(cpu.depth, KILN_PROFILE_STACK);
    kiln_EndCpuProfileZone(&context_);
    EXPECT_EQ(cpu.depth, KILN_PROFILE_STACK - 1);
    kiln__update_cpu_profile(&context_);
    EXPECT_EQ(cpu.skipped, 0u);
    // Refused zones leave no record, so the frame holds just the ones that fitted.
    EXPECT_EQ(cpu.last_frame_count, KILN_PROFILE_STACK);
}

TEST_F(Profiling, AFullStatisticsTableGivesItsLastEntryToNewcomers)
{
    // The capacity is 256, so these 300 zones are 44 too many.
    std::vector<kiln_profile_zone> zones(KILN_PROFILE_CAPACITY + 44);
    for (size_t i = 0; i < zones.size(); ++i) {
        snprintf(zones[i].name, sizeof zones[i].name, "zone %zu", i);
        // The duration equals the zone's number, so a mean shows which zone it came from.
        zones[i].elapsed = (double)i;
        zones[i].depth = 1;
    }
    kiln__update_profile_stats(&profiling_->cpu.stats, zones.data(), (uint32_t)zones.size(), 0.1f);
    ASSERT_EQ(Stats().count, KILN_PROFILE_CAPACITY);
    EXPECT_EQ(Name(0), "zone 0");
    EXPECT_EQ(Name(KILN_PROFILE_CAPACITY - 2), "zone 254");
    // Zones 0 to 254 keep their entries. From zone 255 on, each newcomer takes over the last
    // entry, so zone 299 holds it at the end.
    EXPECT_EQ(Name(KILN_PROFILE_CAPACITY - 1), "zone 299");
    // The newcomer starts from its own sample; it must not be smoothed with the mean of the zone
    // it replaced.
    EXPECT_EQ(Stats().entries[KILN_PROFILE_CAPACITY - 1].mean, 299.0);
}

TEST_F(Profiling, OverlayQuadsPastTheFrameBuffersAreDropped)
{
    const uint32_t quads = KILN_OVERLAY_MAX_VERTICES / 4;
    // Three quads more than the vertex limit allows. Each must be dropped whole, since indices
    // without their vertices would point past the end.
    for (uint32_t i = 0; i < quads + 3; ++i) kiln__overlay_rect(&context_, 0, 0, 1, 1, 0xFFFFFFFFu);
    const kiln_debug_overlay &o = profiling_->overlay;
    EXPECT_EQ(o.vertex_count, quads * 4);
    EXPECT_EQ(o.index_count, quads * 6);
    EXPECT_LE((uint64_t)o.vertex_count * sizeof(kiln_overlay_vertex), KILN_OVERLAY_VERTEX_BUFFER_SIZE);
    EXPECT_LE((uint64_t)o.index_count * 4, KILN_OVERLAY_INDEX_BUFFER_SIZE);
    // The array's own count must match too: a dropped quad may not grow the array and then merely
    // go uncounted.
    EXPECT_EQ(kiln__vector_count(o.vertices), o.vertex_count);
}

//-----------------------------------------------------------------------------
// GPU zones and the GPU roll-over against the recording table
//-----------------------------------------------------------------------------

class GpuProfiling : public testing::Test {
protected:
    void SetUp() override
    {
        profiling_ = new kiln_profiling{};
        kiln_gpu_profile &gpu = profiling_->gpu;
        gpu.query_capacity = KILN_GPU_QUERY_CAPACITY;
        gpu.smoothing = 0.1f;
        // The period is in nanoseconds per tick, so in these tests a difference in ticks is
        // directly a duration in microseconds.
        gpu.timestamp_period = 1000.0f; // one microsecond per tick
        gpu.enabled = 1;
        // The pool is just a non-null address here, as the calls go to the recorder and not to a
        // driver.
        gpu.query_pool = &pool_;
        // Each frame in flight has its own row of results, kept in the fixture so that a test can
        // write the ticks itself.
        for (uint32_t f = 0; f < KILN_FRAMES_IN_FLIGHT; ++f) gpu.results[f] = results_[f];
        context_ = env_.context();
        context_->profiling = profiling_;
        context_->flags |= KILN_CONTEXT_GPU_TIMESTAMPS;
        list_.context = context_;
        list_.device = env_.device();
        list_.gpu_timestamps = &gpu;
    }
    void TearDown() override
    {
        // The context belongs to env_, which is destroyed after TearDown, so it must not keep a
        // pointer to the deleted block.
        context_->profiling = nullptr;
        delete profiling_;
    }
    kiln_gpu_profile &Gpu() { return profiling_->gpu; }
    // The query index of each timestamp written, with its end flag.
    std::vector<std::pair<uint64_t, uint64_t>> Timestamps() const
    {
        std::vector<std::pair<uint64_t, uint64_t>> out;
        // Entry 110 is the timestamp write. Its recorded arguments 3 and 4 are the query index and
        // the flag that is 1 for a zone's end.
        for (const kiln_test::RecordedCall &call : env_.recorder.calls)
            if (call.entry == 110) out.push_back({call.Int(3), call.Int(4)});
        return out;
    }

    kiln_test::GraphContext env_{false};
    kiln_context *context_ = nullptr;
    kiln_profiling *profiling_ = nullptr;
    kiln_command_list list_{};
    uint64_t results_[KILN_FRAMES_IN_FLIGHT][KILN_GPU_QUERY_CAPACITY] = {};
    int pool_ = 0;
};

TEST_F(GpuProfiling, TheFirstRollOverWithoutQueriesGivesTotalZeroAndKeepsTheStatistics)
{
    // Statistics from before, which a roll-over without results must leave as they are; only the
    // stale total of 3 goes to zero.
    kiln_profile_stat &kept = Gpu().stats.entries[0];
    snprintf(kept.name, sizeof kept.name, "Earlier");
    kept.mean = 5.0;
    kept.seen = 1;
    Gpu().stats.count = 1;
    Gpu().smoothed_total = 7.0;
    Gpu().total = 3.0;
    context_->frame_in_flight = 1; // the first frame reads frame 0, which wrote nothing
    kiln__update_gpu_profile(context_);
    EXPECT_EQ(Gpu().total, 0.0);
    EXPECT_EQ(Gpu().resolved_count, 0u);
    ASSERT_EQ(Gpu().stats.count, 1u);
    EXPECT_STREQ(Gpu().stats.entries[0].name, "Earlier");
    EXPECT_EQ(Gpu().stats.entries[0].mean, 5.0);
    EXPECT_EQ(Gpu().smoothed_total, 7.0);
    // Entry 111 reads query results back; with no queries written it must not be called at all.
    EXPECT_EQ(env_.recorder.Count(111), 0u);
    ASSERT_EQ(env_.recorder.Count(109), 1u);
    EXPECT_EQ(env_.recorder.Last(109)->Int(1), 1u); // this frame's queries are reset
}

TEST_F(GpuProfiling, TheOtherFramesZonesResolveIntoDurationsAndStatistics)
{
    struct Case {
        const char *name;
        uint64_t read_result;
        uint32_t zones;
        double total;
    } cases[] = {{"results read", 1, 2, 200.0}, {"results unavailable", 0, 0, 0.0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Gpu().stats.count = 0;
        // The recorder returns this value from the read-back, so the second case stands for
        // results that are not ready: no zones and a zero total.
        env_.recorder.SetResult(111, c.read_result);
        // A zone's begin and end ticks lie side by side: Outer lasts 300 - 100 = 200 and Inner 250
        // - 150 = 100. The total is 200, not 300, because nested time is not added again.
        const uint64_t ticks[4] = {100, 300, 150, 250};
        memcpy(results_[0], ticks, sizeof ticks);
        Gpu().query_counts[0] = 4;
        snprintf(Gpu().labels[0][0].name, KILN_PROFILE_NAME_SIZE, "Outer");
        snprintf(Gpu().labels[0][1].name, KILN_PROFILE_NAME_SIZE, "Inner");
        Gpu().labels[0][1].depth = 1;
        Gpu().labels[0][1].queue_type = 2;
        context_->frame_in_flight = 1;
        kiln__update_gpu_profile(context_);
        EXPECT_EQ(Gpu().resolved_count, c.zones);
        EXPECT_EQ(Gpu().total, c.total);
        ASSERT_EQ(Gpu().stats.count, c.zones);
        if (!c.zones) continue;
        EXPECT_EQ(Gpu().resolved[0].elapsed, 200.0);
        EXPECT_EQ(Gpu().resolved[1].elapsed, 100.0);
        EXPECT_STREQ(Gpu().stats.entries[1].name, "Inner");
        EXPECT_EQ(Gpu().stats.entries[1].queue_type, 2u);
        // The first total is taken whole; smoothing it up from zero would give 20.
        EXPECT_EQ(Gpu().smoothed_total, 200.0);
    }
}

TEST_F(GpuProfiling, RefusedZonesWriteNothingAndTheirEndsPopNothing)
{
    // One begin more than the stack holds, hence the <= in the loop.
    for (uint32_t i = 0; i <= KILN_GPU_ZONE_STACK; ++i) kiln_BeginGpuProfileZone(&list_, "zone %u", i);
    EXPECT_EQ(Timestamps().size(), KILN_GPU_ZONE_STACK);
    // A begin reserves the query for its end as well, so eight zones take 16 queries although only
    // eight timestamps are written so far.
    EXPECT_EQ(Gpu().query_counts[0], 2 * KILN_GPU_ZONE_STACK);
    EXPECT_EQ(Gpu().labels[0][KILN_GPU_ZONE_STACK - 1].depth, KILN_GPU_ZONE_STACK);
    kiln_EndGpuProfileZone(&list_); // the ninth: nothing
    EXPECT_EQ(Timestamps().size(), KILN_GPU_ZONE_STACK);
    kiln_EndGpuProfileZone(&list_); // the eighth ends on its own query
    ASSERT_EQ(Timestamps().size(), KILN_GPU_ZONE_STACK + 1);
    // Zone i uses queries 2i and 2i + 1, so the eighth zone, i = 7, ends on query 15.
    EXPECT_EQ(Timestamps().back(), std::make_pair((uint64_t)(2 * KILN_GPU_ZONE_STACK - 1), (uint64_t)1));
    // Seven zones are still open and eleven ends follow; the four surplus ones must write nothing.
    for (uint32_t i = 0; i < KILN_GPU_ZONE_STACK + 3; ++i) kiln_EndGpuProfileZone(&list_);
    EXPECT_EQ(Timestamps().size(), 2 * KILN_GPU_ZONE_STACK);
    EXPECT_EQ(Gpu().stack_depth, 0u);

    // Two queries short of the capacity: one more zone fits, the next is refused whole.
    env_.recorder.Clear();
    Gpu().query_counts[0] = KILN_GPU_QUERY_CAPACITY - 2;
    kiln_BeginGpuProfileZone(&list_, "last");
    kiln_BeginGpuProfileZone(&list_, "refused");
    // A refused group zone reports KILN_NO_INDEX and is not counted as skipped. The two ends below
    // therefore belong to "refused" and "last", and the second one still writes its timestamp.
    EXPECT_EQ(kiln__begin_group_gpu_zone(&list_, "group", 1), KILN_NO_INDEX);
    kiln_EndGpuProfileZone(&list_);
    kiln_EndGpuProfileZone(&list_);
    EXPECT_EQ(Timestamps(), (std::vector<std::pair<uint64_t, uint64_t>>{{KILN_GPU_QUERY_CAPACITY - 2, 0},
                                                                        {KILN_GPU_QUERY_CAPACITY - 1, 1}}));
}

//-----------------------------------------------------------------------------
// The renderer's own zones
//-----------------------------------------------------------------------------

TEST(RendererZones, NameTheFrameLoopCompilationAndExecution)
{
    kiln_test::GraphContext env(false);
    kiln_context *context = env.context();
    auto *profiling = new kiln_profiling{};
    profiling->cpu.recording = 1;
    profiling->cpu.smoothing = 0.1f;
    context->profiling = profiling;
    context->flags |= KILN_CONTEXT_INITIALISED | KILN_CONTEXT_WINDOWLESS | KILN_CONTEXT_CPU_PROFILING;

    ASSERT_TRUE(kiln_BeginFrame(context));
    ASSERT_EQ(kiln_BeginFrameGraph(context, "Particles", nullptr), 1u);
    kiln_resource_node *out = kiln_AddTransientBufferResource("Out", kiln_test::BufferDesc(4096));
    kiln_MarkResourcePersistent(out);
    kiln_test::Pass(kiln_BeginComputePass, "Simulate", {}, {out});
    kiln_frame_graph *graph = kiln_EndFrameGraph();
    ASSERT_EQ(graph->error_flags, 0u);
    kiln_EndFrame(context, graph);
    // The second begin rolls the frame over, which makes the zones recorded since the first one
    // readable in last_frame.
    ASSERT_TRUE(kiln_BeginFrame(context));

    std::vector<std::pair<std::string, uint32_t>> zones;
    const kiln_cpu_profile &cpu = profiling->cpu;
    for (uint32_t z = 0; z < cpu.last_frame_count; ++z)
        zones.push_back({cpu.last_frame[z].name, cpu.last_frame[z].depth});
    // From the roll-over at the first begin to the one at the second: the graph compiled inside
    // the frame, the frame's end with the execution, and the second begin up to its roll-over.
    const std::vector<std::pair<std::string, uint32_t>> expected = {
        {"Compile Particles", 1},   {"End Frame", 1},      {"Run Particles", 2},   {"Update resources", 3},
        {"Place Transients", 3},    {"Wave Submission 0", 3}, {"Queue 0", 4},       {"Pass 0", 5},
        {"Simulate", 6},            {"Submit Batch", 5},   {"Reset Resources", 3}, {"Retire Transient Views", 3},
        {"Cleanup Frame Graph", 2}, {"Release Queues", 2}, {"Begin Frame", 1},     {"Semaphore Wait", 2},
        {"Frame Cleanup", 2}};
    // Names, depths and order are compared exactly, so adding, renaming or moving a zone in the
    // renderer means changing the list above.
    EXPECT_EQ(zones, expected);
    EXPECT_EQ(cpu.depth, 0u);
    context->profiling = nullptr;
    delete profiling;
}


//-----------------------------------------------------------------------------
// Zones around pass tasks and failed executions
//-----------------------------------------------------------------------------

void LeavesZonesOpen(kiln_command_list *list, void *)
{
    // Three begins without an end, one on the CPU and two on the GPU: whoever runs the task has to
    // close them after it returns.
    kiln_BeginCpuProfileZone(list->context, "Forgotten");
    kiln_BeginGpuProfileZone(list, "Forgotten");
    kiln_BeginGpuProfileZone(list, "Also forgotten");
}

class ExecutionProfiling : public GpuProfiling {
protected:
    void SetUp() override
    {
        // The base goes first, because it creates the profiling block that the next lines fill in.
        GpuProfiling::SetUp();
        profiling_->cpu.recording = 1;
        profiling_->cpu.smoothing = 0.1f;
        context_->flags |= KILN_CONTEXT_CPU_PROFILING;
        // These tests call the execution directly, without kiln_BeginFrame, so the fixture enters
        // the frame itself.
        env_.EnterFrame();
    }
    uint32_t Ends() const
    {
        uint32_t n = 0;
        for (const auto &t : Timestamps()) n += t.second == 1;
        return n;
    }
};

TEST_F(ExecutionProfiling, ZonesATaskLeavesOpenCloseWhenItReturns)
{
    ASSERT_EQ(kiln_BeginFrameGraph(context_, "Careless", nullptr), 1u);
    kiln_resource_node *out = kiln_AddTransientBufferResource("Out", kiln_test::BufferDesc(4096));
    kiln_MarkResourcePersistent(out);
    kiln_BeginComputePass("Careless");
    kiln_ConnectOutput(out);
    kiln_SetPassTask(LeavesZonesOpen, nullptr);
    kiln_EndPass();
    kiln_frame_graph *graph = kiln_EndFrameGraph();
    ASSERT_EQ(kiln__execute_frame_graph(context_, graph), 1u);
    // The group's zone and the task's two: every begin has its end, and the group's is last.
    EXPECT_EQ(Timestamps().size(), 6u);
    EXPECT_EQ(Ends(), 3u);
    // The group's zone was opened first and holds queries 0 and 1, so its end is on query 1, after
    // the ends of the task's zones on 2 to 5.
    EXPECT_EQ(Timestamps().back(), std::make_pair((uint64_t)1, (uint64_t)1));
    EXPECT_EQ(Gpu().stack_depth, 0u);
    // The task's CPU zone ends inside the group's, which ends inside "Pass 0".
    const kiln_cpu_profile &cpu = profiling_->cpu;
    EXPECT_EQ(cpu.depth, 0u);
    ASSERT_GE(cpu.zone_count, 3u);
    // Zones are stored in the order they were opened, so the one just before "Forgotten" is the
    // group's zone around the task.
    uint32_t z = 0;
    while (z < cpu.zone_count && strcmp(cpu.zones[z].name, "Forgotten") != 0) ++z;
    ASSERT_LT(z, cpu.zone_count);
    EXPECT_STREQ(cpu.zones[z - 1].name, "Careless");
    EXPECT_EQ(cpu.zones[z].depth, cpu.zones[z - 1].depth + 1);
    EXPECT_STREQ(cpu.zones[z + 1].name, "Submit Batch");
}

// Lives outside the test so that the plain callback can reach it; each case sets its starting
// value.
uint32_t g_submissions = 0;
uint32_t RefuseTheSecondSubmission(kiln_frame_graph *, void *, kiln_graph_batch *, void *)
{
    // Starting from 0, the first call gives 1 and is accepted, the second gives 2 and is refused.
    // Starting from 1, the very first call is refused.
    return ++g_submissions < 2;
}

TEST_F(ExecutionProfiling, AFailedExecutionLeavesNoQueryThatWillNeverBeWritten)
{
    // A graphics and a compute group in one wave: two batches, each with its group's zone.
    auto build = [&](const char *name) {
        // EXPECT and not ASSERT, because the lambda returns a value and a failed ASSERT returns
        // without one.
        EXPECT_EQ(kiln_BeginFrameGraph(context_, name, nullptr), 1u);
        kiln_resource_node *a = kiln_AddTransientBufferResource("A", kiln_test::BufferDesc(4096));
        kiln_resource_node *b = kiln_AddTransientBufferResource("B", kiln_test::BufferDesc(4096));
        kiln_MarkResourcePersistent(a);
        kiln_MarkResourcePersistent(b);
        kiln_test::Pass(kiln_BeginComputePass, "Simulate", {}, {a});
        kiln_test::Pass(kiln_BeginTransferPass, "Upload", {}, {b});
        return kiln_EndFrameGraph();
    };
    kiln_frame_graph *graph = build("Two queues");
    ASSERT_EQ(graph->error_flags, 0u);
    // Stands for six queries already in use in this frame, so a rollback to 6 can be told from a
    // full reset to 0.
    Gpu().query_counts[0] = 6; // an earlier graph of this frame
    struct Case {
        const char *name;
        bool refuse_first;
        uint32_t queries, resets, idle_waits;
    } cases[] = {
        // Nothing ran: the new queries are dropped, the earlier ones kept.
        {"first batch refused", true, 6, 0, 0},
        // One batch ran: once the device is idle the frame's queries are reset.
        {"second batch refused", false, 0, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        env_.recorder.Clear();
        g_submissions = c.refuse_first ? 1 : 0;
        env_.recorder.ops.submit_batch = RefuseTheSecondSubmission;
        // The same graph runs in both cases, so the failure marks of one run, here and in
        // error_flags below, are cleared before the next.
        context_->flags &= ~KILN_CONTEXT_FRAME_FAILED;
        EXPECT_EQ(kiln__execute_frame_graph(context_, graph), 0u);
        // The group zones were written to the command lists before the submission failed, so there
        // really were queries to take back.
        EXPECT_GE(Timestamps().size(), 2u);
        EXPECT_EQ(Gpu().query_counts[0], c.queries);
        // Entry 109 resets queries and entry 64 waits for the device to be idle. Both are expected
        // only when a batch was submitted, since its commands may still be writing to the queries.
        EXPECT_EQ(env_.recorder.Count(109), c.resets);
        EXPECT_EQ(env_.recorder.Count(64), c.idle_waits);
        EXPECT_EQ(Gpu().stack_depth, 0u);
        graph->error_flags = 0;
        Gpu().query_counts[0] = 6;
    }
}

} // namespace

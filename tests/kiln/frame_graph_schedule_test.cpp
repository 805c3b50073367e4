// Scheduling compiled frame graphs: waves, wave submissions and batches, the closing
// synchronisation group, swapchain semaphores, transient records and the compiled hash.
#include "frame_graph_fixture.h"

using namespace kiln_test;

namespace {

class FrameGraphSchedule : public ::testing::Test {
protected:
    GraphContext env;
    kiln_context *context = env.context();

    void Begin(const char *name = "Graph") { ASSERT_EQ(kiln_BeginFrameGraph(context, name, nullptr), 1u); }
    kiln_resource_node *Image(const char *name, uint32_t format = kColorFormat)
    {
        return kiln_AddTransientImageResource(name, ImageDesc(format));
    }
    kiln_resource_node *Buffer(const char *name) { return kiln_AddTransientBufferResource(name, BufferDesc()); }
    kiln_resource_node *Persistent(kiln_resource_node *node)
    {
        kiln_MarkResourcePersistent(node);
        return node;
    }
    static uint32_t Submissions(kiln_frame_graph *graph) { return kiln__array_count(graph->wave_submissions); }
    static uint32_t Waves(kiln_frame_graph *graph) { return kiln__array_count(graph->waves); }
};

TEST_F(FrameGraphSchedule, AComputeOnlyWaveRunsOnGraphics)
{
    Begin();
    kiln_resource_node *buffer = Persistent(Buffer("Buffer"));
    Pass(kiln_BeginComputePass, "Simulate", {}, {buffer});
    kiln_frame_graph *graph = kiln_EndFrameGraph();
    ASSERT_EQ(graph->error_flags, 0u);
    kiln_pass_group *group = GroupOf(graph, "Simulate");
    EXPECT_EQ(group->requested.type, 2u);
    EXPECT_EQ(group->effective.type, 1u);
    EXPECT_EQ(group->effective.family_index, 0u);
    EXPECT_EQ(group->effective.stage_mask, 0x800u);
    ASSERT_EQ(Submissions(graph), 1u);
    EXPECT_EQ(graph->wave_submissions[0].queue_mask, 1u);
    EXPECT_EQ(graph->wave_submissions[0].batches[0].id, KILN_GRAPH_BATCH_ID);
    EXPECT_EQ(graph->wave_submissions[0].batches[0].stage_mask, 0x800u);
    EXPECT_EQ(graph->wave_submissions[0].batches[1].id, 0u);
    EXPECT_TRUE(graph->state_flags & KILN_GRAPH_COMPILED);
}

TEST_F(FrameGraphSchedule, ConsecutiveGraphicsWavesMergeIntoOneSubmission)
{
    Begin();
    kiln_resource_node *a = Image("A");
    kiln_resource_node *b = Image("B");
    kiln_resource_node *c = Persistent(Image("C"));
    Pass(kiln_BeginRenderPass, "One", {}, {a});
    Pass(kiln_BeginRenderPass, "Two", {a}, {b});
    Pass(kiln_BeginRenderPass, "Three", {b}, {c});
    kiln_frame_graph *graph = kiln_EndFrameGraph();
    ASSERT_EQ(graph->error_flags, 0u);
    ASSERT_EQ(Waves(graph), 1u);
    EXPECT_EQ(kiln__array_count(graph->waves[0].groups), 3u);
    ASSERT_EQ(Submissions(graph), 1u);
    const kiln_graph_batch &batch = graph->wave_submissions[0].batches[0];
    ASSERT_EQ(kiln__array_count(batch.groups), 3u);
    EXPECT_EQ(batch.first_use_of_queue, 1u);
    EXPECT_EQ(env.recorder.Count(83), 1u);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(graph->execution_order[i]->position, i);
    EXPECT_STREQ(graph->execution_order[2]->passes[0]->name, "Three");
}

TEST_F(FrameGraphSchedule, AGraphicsAndComputeWaveIsASubmissionOfItsOwn)
{
    Begin();
    kiln_resource_node *first = Image("First");
    kiln_resource_node *particles = Buffer("Particles");
    kiln_resource_node *scene = Image("Scene");
    kiln_resource_node *out = Persistent(Image("Out"));
    Pass(kiln_BeginRenderPass, "Setup", {}, {first});
    Pass(kiln_BeginComputePass, "Simulate", {first}, {particles});
    Pass(kiln_BeginRenderPass, "Sky", {first}, {scene});
    Pass(kiln_BeginRenderPass, "Compose", {particles, scene}, {out});
    kiln_frame_graph *graph = kiln_EndFrameGraph();
    ASSERT_EQ(graph->error_flags, 0u);
    ASSERT_EQ(Submissions(graph), 3u);
    EXPECT_EQ(graph->wave_submissions[0].queue_mask, 1u);
    const kiln_wave_submission &middle = graph->wave_submissions[1];
    EXPECT_EQ(middle.queue_mask, 3u);
    EXPECT_EQ(middle.batches[0].id, KILN_GRAPH_BATCH_ID);
    EXPECT_EQ(middle.batches[1].id, KILN_GRAPH_BATCH_ID);
    EXPECT_EQ(middle.batches[1].family_index, 1u);
    EXPECT_EQ(middle.batches[1].first_use_of_queue, 1u);
    EXPECT_EQ(middle.batches[0].first_use_of_queue, 0u);
    EXPECT_EQ(graph->wave_submissions[2].queue_mask, 1u);
    kiln_pass_group *simulate = GroupOf(graph, "Simulate");
    EXPECT_EQ(simulate->effective.type, 2u);
    EXPECT_EQ(simulate->position, 1u << 24 | 1u << 16);
    // Compose reads the compute result across queues, so its batch waits at the reading stage.
    EXPECT_TRUE(graph->wave_submissions[2].batches[0].wait_stage_mask & 0x4);
    EXPECT_EQ(env.recorder.Count(83), 4u);
}

TEST_F(FrameGraphSchedule, AMultiQueueLastWaveGetsTheSyncPass)
{
    Begin();
    kiln_resource_node *particles = Persistent(Buffer("Particles"));
    kiln_resource_node *scene = Persistent(Image("Scene"));
    Pass(kiln_BeginComputePass, "Simulate", {}, {particles});
    Pass(kiln_BeginRenderPass, "Draw", {}, {scene});
    kiln_frame_graph *graph = kiln_EndFrameGraph();
    ASSERT_EQ(graph->error_flags, 0u);
    ASSERT_EQ(Submissions(graph), 2u);
    ASSERT_EQ(Waves(graph), 2u);
    EXPECT_EQ(graph->waves[1].queue_mask, 1u);
    EXPECT_EQ(graph->waves[1].level, graph->waves[0].level + 1);
    const kiln_graph_batch &sync = graph->wave_submissions[1].batches[0];
    ASSERT_EQ(kiln__array_count(sync.groups), 1u);
    kiln_pass_group *group = kiln__group_at(graph, sync.groups[0]);
    EXPECT_EQ(group->group_flags, KILN_PASS_SYNC);
    EXPECT_EQ(group->effective.stage_mask, 0x2000u);
    EXPECT_STREQ(group->passes[0]->name, "Sync Pass");
    EXPECT_EQ(group->passes[0]->queue_index, 4u);
    EXPECT_EQ(group->passes[0]->pass_flags, KILN_PASS_SYNC);
    EXPECT_EQ(sync.stage_mask, 0x2000u);
    EXPECT_NE(kiln__find_graph_key(graph->pass_groups.pairs, kiln__graph_name_hash("Sync Pass")), UINT32_MAX);
}

TEST_F(FrameGraphSchedule, ACycleBetweenGroupsIsReported)
{
    Begin();
    kiln_resource_node *a = Buffer("A");
    kiln_resource_node *b = Buffer("B");
    Pass(kiln_BeginComputePass, "Reads A Writes B", {a}, {b});
    Pass(kiln_BeginComputePass, "Reads B Writes A", {b}, {a});
    kiln_frame_graph *graph = kiln_EndFrameGraph();
    EXPECT_EQ(graph->error_flags, KILN_GRAPH_ERROR_CYCLE);
    EXPECT_FALSE(graph->state_flags & KILN_GRAPH_COMPILED);
}

TEST_F(FrameGraphSchedule, AnImportedSwapchainNobodyUsesIsInvalid)
{
    Begin();
    kiln_ImportSwapchainResource();
    Pass(kiln_BeginRenderPass, "Draw", {}, {Persistent(Image("Target"))});
    EXPECT_EQ(kiln_EndFrameGraph()->error_flags, KILN_GRAPH_ERROR_INVALID);
}

TEST_F(FrameGraphSchedule, SwapchainUsersWaitForTheImageAndThePresenterSignals)
{
    Begin();
    kiln_resource_node *swapchain = kiln_ImportSwapchainResource();
    kiln_resource_node *scene = Image("Scene");
    Pass(kiln_BeginRenderPass, "Scene", {}, {scene});
    kiln_BeginRenderPass("Present");
    kiln_ConnectInput(scene);
    kiln_ConnectSwapChainOutput();
    kiln_SetPassTask(NoTask, nullptr);
    kiln_EndPass();
    kiln_frame_graph *graph = kiln_EndFrameGraph();
    ASSERT_EQ(graph->error_flags, 0u);
    ASSERT_EQ(Submissions(graph), 1u);
    const kiln_graph_batch &batch = graph->wave_submissions[0].batches[0];
    ASSERT_EQ(kiln__array_count(batch.wait_semaphores), 1u);
    EXPECT_EQ(batch.wait_semaphores[0].kind, 1u);
    EXPECT_EQ(batch.wait_stages[0], 0x400u);
    ASSERT_EQ(kiln__array_count(batch.signal_semaphores), 1u);
    EXPECT_EQ(batch.signal_semaphores[0].kind, 2u);
    EXPECT_EQ(batch.signal_stages[0], 0x2000u);
    EXPECT_EQ(batch.presents, 1u);
    EXPECT_EQ(swapchain->current_stage, 0x400u);
    EXPECT_TRUE(graph->state_flags & KILN_GRAPH_PRESENTS);
    EXPECT_EQ(graph->signal_timeline, &context->frame_timelines[context->frame_in_flight]);
    EXPECT_TRUE(GroupOf(graph, "Present")->group_flags & KILN_PASS_PRESENTS);
}

TEST_F(FrameGraphSchedule, ASwapchainWaitAQueueCannotServeCoversTheTopOfThePipe)
{
    Begin();
    kiln_resource_node *swapchain = kiln_ImportSwapchainResource();
    kiln_resource_node *particles = Persistent(Buffer("Particles"));
    kiln_resource_node *scene = Persistent(Image("Scene"));
    // The compute pass reads the swapchain in a wave shared with graphics, so it runs on the
    // compute family, which cannot wait at the colour-output stage it was asked for.
    kiln_BeginComputePass("Read Back");
    kiln_ConnectInput(swapchain);
    kiln_ConnectOutput(particles);
    kiln_SetPassTask(NoTask, nullptr);
    InputOf(kiln__get_frame_graph_builder()->current_pass, "Swapchain")->stage = 0x400;
    kiln_EndPass();
    Pass(kiln_BeginRenderPass, "Draw", {}, {scene});
    kiln_frame_graph *graph = kiln_EndFrameGraph();
    ASSERT_EQ(graph->error_flags, 0u);
    EXPECT_EQ(swapchain->current_stage, 0x1u);
    const kiln_graph_batch &compute = graph->wave_submissions[0].batches[1];
    ASSERT_EQ(kiln__array_count(compute.wait_stages), 1u);
    EXPECT_EQ(compute.wait_stages[0], 0x1u);
}

TEST_F(FrameGraphSchedule, TheCompiledHashFollowsTheSubmissionLayout)
{
    auto build = [&](bool compute) {
        kiln__set_frame_graph_builder(nullptr);
        EXPECT_EQ(kiln_BeginImmediateFrameGraph(context, "Graph", nullptr), 1u);
        kiln_resource_node *particles = Persistent(Buffer("Particles"));
        kiln_resource_node *scene = Persistent(Image("Scene"));
        Pass(compute ? kiln_BeginComputePass : kiln_BeginRenderPass, "Simulate", {}, {particles});
        Pass(kiln_BeginRenderPass, "Draw", {}, {scene});
        kiln_frame_graph *graph = kiln_EndFrameGraph();
        EXPECT_EQ(graph->error_flags, 0u);
        return graph->compiled_hash;
    };
    uint64_t with_compute = build(true);
    EXPECT_EQ(build(true), with_compute);
    EXPECT_NE(build(false), with_compute);
    EXPECT_NE(with_compute, 0u);
}

// A frame's graph is built in memory the frame before left behind. Placement records are not
// cleared whole: what placement reads before writing must still start out empty.
TEST_F(FrameGraphSchedule, AGraphBuiltOverALeftOverArenaStartsItsPlacementsEmpty)
{
    env.EnterFrame();
    kiln_linear_allocator *arena = &context->frame_arenas[context->frame_in_flight];
    memset(arena->data, 0xA5, arena->capacity);
    Begin();
    kiln_resource_node *colour = Image("Colour");
    kiln_resource_node *staging = Buffer("Staging");
    kiln_resource_node *out = Persistent(Image("Out"));
    Pass(kiln_BeginComputePass, "Fill", {}, {staging});
    Pass(kiln_BeginRenderPass, "Draw", {staging}, {colour});
    Pass(kiln_BeginRenderPass, "Post", {colour}, {out});
    kiln_frame_graph *graph = kiln_EndFrameGraph();
    ASSERT_EQ(graph->error_flags, 0u);
    ASSERT_EQ(kiln__array_count(graph->transient_placements), 3u);
    for (kiln_resource_node *node : {colour, staging, out}) {
        const kiln_transient_placement &placement = graph->transient_placements[node->placement_index];
        EXPECT_EQ(placement.resource, node);
        EXPECT_EQ(placement.needs_placement, 0u);
        EXPECT_EQ(placement.new_image_backend, nullptr);
        EXPECT_EQ(placement.size, 0u);
        EXPECT_EQ(placement.offset, 0u);
        if (kiln__is_image_node(node)) {
            EXPECT_EQ(placement.image_cache[0].valid, 0u);
            EXPECT_EQ(placement.image_cache[1].valid, 0u);
        }
    }
    EXPECT_EQ(kiln__array_count(staging->uses), 2u);
    EXPECT_EQ(staging->mips, nullptr);
    EXPECT_EQ(kiln__usage_count(&GroupOf(graph, "Draw")->inputs), 1u);
}

TEST_F(FrameGraphSchedule, OnlyUsedTransientsGetPlacementRecords)
{
    Begin();
    kiln_resource_node *unconnected = Image("Unconnected");
    kiln_resource_node *staging = kiln_AddTransientBufferResource("Staging", BufferDesc(1000, 0x4));
    kiln_resource_node *colour = Image("Colour");
    kiln_resource_node *out = Persistent(Image("Out"));
    kiln_buffer imported = {64, 0, nullptr, 0};
    kiln_resource_node *provided = kiln_ImportBufferResource("Provided", &imported, kiln__layer_size_provider);
    Pass(kiln_BeginComputePass, "Fill", {provided}, {staging});
    Pass(kiln_BeginRenderPass, "Draw", {staging}, {colour});
    Pass(kiln_BeginRenderPass, "Post", {colour}, {out});
    kiln_frame_graph *graph = kiln_EndFrameGraph();
    ASSERT_EQ(graph->error_flags, 0u);
    EXPECT_EQ(unconnected->placement_index, UINT32_MAX);
    EXPECT_EQ(unconnected->first_use, UINT32_MAX);
    ASSERT_EQ(kiln__array_count(graph->transient_placements), 3u);
    const kiln_transient_placement &first = graph->transient_placements[staging->placement_index];
    EXPECT_EQ(first.resource, staging);
    EXPECT_EQ(first.category, 1u);
    EXPECT_EQ(first.alignment, 256u);
    EXPECT_EQ(first.first_use, 0u);
    EXPECT_EQ(first.last_use, 1u);
    const kiln_transient_placement &image = graph->transient_placements[colour->placement_index];
    EXPECT_EQ(image.category, 0xFFFFFFFFu);
    EXPECT_EQ(kiln__array_count(graph->execution_order[0]->created_transients), 1u);
    EXPECT_EQ(graph->execution_order[1]->released_transients[0], staging);
    ASSERT_EQ(kiln__array_count(graph->provided_resources), 1u);
    EXPECT_EQ(graph->provided_resources[0], provided);
}

// A chain of waves that each hold compute and graphics work: one wave submission per wave.
static kiln_frame_graph *BuildMultiQueueChain(kiln_context *context, int waves)
{
    EXPECT_EQ(kiln_BeginImmediateFrameGraph(context, "Long", nullptr), 1u);
    kiln_resource_node *previous = nullptr;
    static char names[600][16];
    for (int i = 0; i < waves; ++i) {
        snprintf(names[2 * i], 16, "B%d", i);
        snprintf(names[2 * i + 1], 16, "I%d", i);
        kiln_resource_node *buffer = kiln_AddTransientBufferResource(names[2 * i], BufferDesc());
        kiln_resource_node *image = kiln_AddTransientImageResource(names[2 * i + 1], ImageDesc(kColorFormat));
        kiln_MarkResourcePersistent(image);
        if (i == waves - 1) kiln_MarkResourcePersistent(buffer);
        kiln_BeginComputePass(names[2 * i]);
        if (previous) kiln_ConnectInput(previous);
        kiln_ConnectOutput(buffer);
        kiln_SetPassTask(NoTask, nullptr);
        kiln_BeginRenderPass(names[2 * i + 1]);
        if (previous) kiln_ConnectInput(previous);
        kiln_ConnectOutput(image);
        kiln_SetPassTask(NoTask, nullptr);
        kiln_EndPass();
        previous = buffer;
    }
    return kiln_EndFrameGraph();
}

TEST_F(FrameGraphSchedule, OversizedSchedulesAreInvalidRatherThanMisnumbered)
{
    // 255 waves and the closing synchronisation submission fit the 8-bit submission field.
    kiln_frame_graph *fits = BuildMultiQueueChain(context, 255);
    EXPECT_EQ(fits->error_flags, 0u);
    EXPECT_EQ(kiln__array_count(fits->wave_submissions), 256u);
    kiln_frame_graph *too_long = BuildMultiQueueChain(context, 256);
    EXPECT_EQ(too_long->error_flags, KILN_GRAPH_ERROR_INVALID);
}

} // namespace

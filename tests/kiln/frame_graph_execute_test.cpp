// Executing frame graphs against the recording operations table, and the backend entries that
// only need the device's fetched entry points (swapped for recorders here): barrier emission,
// batch submission and the kiln_cmd_ forwarders.
#include <vector>

#include "frame_graph_fixture.h"
#include "kiln_execute_internal.h"

using namespace kiln_test;

namespace {

//-----------------------------------------------------------------------------
// Recorders of the fetched entry points
//-----------------------------------------------------------------------------

struct BarrierCall {
    // The arrays are copied because the pointers in VkDependencyInfo need only be valid during the
    // call, while the tests look at them afterwards.
    std::vector<VkMemoryBarrier2> memory;
    std::vector<VkBufferMemoryBarrier2> buffers;
    std::vector<VkImageMemoryBarrier2> images;
};
// One element per recorded call, in call order. It is global because the Vulkan entry point has no
// parameter through which a test could pass its own storage.
std::vector<BarrierCall> g_barriers;

// The signature and calling convention must match the Vulkan entry point exactly, since SetUp
// stores this function in the device's table of fetched entries.
VKAPI_ATTR void VKAPI_CALL RecordBarrier(VkCommandBuffer, const VkDependencyInfo *info)
{
    BarrierCall call;
    // A count of zero gives an empty vector even when the pointer is null, so barrier kinds that
    // weren't used need no special case.
    call.memory.assign(info->pMemoryBarriers, info->pMemoryBarriers + info->memoryBarrierCount);
    call.buffers.assign(info->pBufferMemoryBarriers, info->pBufferMemoryBarriers + info->bufferMemoryBarrierCount);
    call.images.assign(info->pImageMemoryBarriers, info->pImageMemoryBarriers + info->imageMemoryBarrierCount);
    g_barriers.push_back(call);
}

struct SubmitCall {
    std::vector<VkSemaphoreSubmitInfo> waits;
    std::vector<VkSemaphoreSubmitInfo> signals;
};
std::vector<SubmitCall> g_submits;
// What RecordSubmit answers. A test sets it to an error to have the submission refused, and SetUp
// puts it back to success.
VkResult g_submit_result = VK_SUCCESS;

// Only the first VkSubmitInfo2 is looked at and the count is ignored, so a batch has to arrive as
// a single submit info to be recorded whole.
VKAPI_ATTR VkResult VKAPI_CALL RecordSubmit(VkQueue, uint32_t, const VkSubmitInfo2 *info, VkFence)
{
    SubmitCall call;
    call.waits.assign(info->pWaitSemaphoreInfos, info->pWaitSemaphoreInfos + info->waitSemaphoreInfoCount);
    call.signals.assign(info->pSignalSemaphoreInfos, info->pSignalSemaphoreInfos + info->signalSemaphoreInfoCount);
    // Recorded before the result is returned, so a refused submission shows up in the list too.
    g_submits.push_back(call);
    return g_submit_result;
}

// The handles are only stored and compared, so any distinct numbers will do. The number identifies
// the semaphore in the expectations.
VkSemaphore Fake(uintptr_t n) { return (VkSemaphore)n; }

// Runs the real backend functions on a device whose table has just the barrier and submit entries
// filled. A test here must stay on paths that call no other fetched entry.
class BackendEntries : public ::testing::Test {
protected:
    GraphContext env;
    kiln_context *context = env.context();
    kiln_device_backend backend{};
    kiln_linear_allocator arena{};

    // A command list of the fixture's device and context, as a pass task gets it.
    kiln_command_list List()
    {
        kiln_command_list list{};
        list.device = env.device();
        list.context = context;
        return list;
    }

    void SetUp() override
    {
        // The recordings are globals and outlive each test, so without this a test would also
        // count the calls of the one before.
        g_barriers.clear();
        g_submits.clear();
        g_submit_result = VK_SUCCESS;
        backend.cmd_pipeline_barrier2 = RecordBarrier;
        backend.queue_submit2 = RecordSubmit;
        env.device()->backend = &backend;
        // The owner is what lets an arena grow; CopiesGatherInTheBuildersArena clears it to
        // prevent exactly that.
        arena.owner = context;
        arena.capacity = 1u << 20;
        arena.data = (uint8_t *)kiln__allocator_allocate(env.allocator(), arena.capacity, 0);
    }
    // backend is a member declared after env, so it is destroyed first. Clearing the pointer keeps
    // the device from holding a dangling table while env is torn down.
    void TearDown() override { env.device()->backend = nullptr; }
};

//-----------------------------------------------------------------------------
// Barrier emission
//-----------------------------------------------------------------------------

TEST_F(BackendEntries, ABufferNodeWithoutABufferSplitsTheEmission)
{
    kiln_pass_group group{};
    group.barriers.backend = kiln__vk_new_graph_pass_backend(&arena);
    // The first two values are size and offset: 256 bytes at 0 and 512 bytes at 1024, as the
    // recorded barriers show further down.
    kiln_buffer buffers[2] = {{256, 0, nullptr, 0}, {512, 1024, nullptr, 0}};
    // nodes[1] keeps a null buffer on purpose. Its barrier can't be emitted and falls between two
    // that can.
    kiln_resource_node nodes[4]{};
    nodes[0].buffer = &buffers[0];
    nodes[2].buffer = &buffers[1];
    // Node 0 goes out in one call, node 1 is left out, and node 2 goes out in the next call
    // together with the image barrier added below.
    for (int i = 0; i < 3; ++i)
        kiln__vk_add_buffer_barrier(&nodes[i], &group.barriers, 1, 0x800, 0x1000, 0xFFFFFFFF, 0xFFFFFFFF, 0x20000,
                                    0x1000);
    nodes[3].image.info = {16, 16, 1, 3, 1, kColorFormat, 1, 1, 0};
    kiln__vk_add_image_barrier(&nodes[3], &group.barriers, 1, 0, 0x100, 0, 2, 0xFFFFFFFF, 0xFFFFFFFF, 0x1, 0x400);
    // The third argument chooses the side: 1 files a barrier before the pass, 0 after it. This one
    // must not show up until the flush after the pass.
    kiln__vk_add_buffer_barrier(&nodes[0], &group.barriers, 0, 0x1000, 0x800, 0, 1, 0x1000, 0x800);

    kiln_command_list list = List();
    // The flush is given the rendering member yet emits what the barriers member beside it holds,
    // so rendering has to sit inside a whole pass group.
    kiln__vk_flush_barriers_before_pass(&list, &group.rendering);
    ASSERT_EQ(g_barriers.size(), 3u);
    // First the memory barrier every group starts with: shaders may have written anything the
    // bindless arrays hold.
    ASSERT_EQ(g_barriers[0].memory.size(), 1u);
    EXPECT_TRUE(g_barriers[0].buffers.empty() && g_barriers[0].images.empty());
    EXPECT_EQ(g_barriers[0].memory[0].srcAccessMask, VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT);
    EXPECT_EQ(g_barriers[0].memory[0].dstStageMask, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT);
    // Dropping the memory barrier shifts the indices: from here on, 0 is node 0's call and 1 is
    // the call holding node 2 and the image.
    g_barriers.erase(g_barriers.begin());
    ASSERT_EQ(g_barriers[0].buffers.size(), 1u);
    EXPECT_EQ(g_barriers[0].images.size(), 0u);
    EXPECT_EQ(g_barriers[0].buffers[0].size, 256u);
    ASSERT_EQ(g_barriers[1].buffers.size(), 1u);
    EXPECT_EQ(g_barriers[1].buffers[0].offset, 1024u);
    EXPECT_EQ(g_barriers[1].buffers[0].size, 512u);
    ASSERT_EQ(g_barriers[1].images.size(), 1u);
    // The 3 is the mip count from the image info above, so the barrier covers every level and not
    // just the first.
    EXPECT_EQ(g_barriers[1].images[0].subresourceRange.levelCount, 3u);
    // A first use (top of pipe) waits for the shader stages instead, chaining on that barrier.
    EXPECT_EQ(g_barriers[1].images[0].srcStageMask, VK_PIPELINE_STAGE_2_VERTEX_SHADER_BIT |
                                                        VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT |
                                                        VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT);
    // Stage 0x20000 stands for index input.
    EXPECT_EQ(g_barriers[0].buffers[0].srcStageMask, VK_PIPELINE_STAGE_2_INDEX_INPUT_BIT);
    // The 0xFFFFFFFF passed for both queue families is the value of VK_QUEUE_FAMILY_IGNORED,
    // meaning no change of ownership.
    EXPECT_EQ(g_barriers[0].buffers[0].srcQueueFamilyIndex, VK_QUEUE_FAMILY_IGNORED);

    g_barriers.clear();
    kiln__vk_flush_barriers_after_pass(&list, &group.rendering);
    // The next group's barriers issued here follow this group's shaders too.
    ASSERT_EQ(g_barriers.size(), 2u);
    EXPECT_EQ(g_barriers[0].memory.size(), 1u);
    ASSERT_EQ(g_barriers[1].buffers.size(), 1u);
    // This barrier was added with families 0 and 1, a real ownership transfer, so the destination
    // family is passed on instead of ignored.
    EXPECT_EQ(g_barriers[1].buffers[0].dstQueueFamilyIndex, 1u);

    // A group with barriers only after it records only the memory barrier before it.
    kiln_pass_group quiet{};
    quiet.barriers.backend = kiln__vk_new_graph_pass_backend(&arena);
    kiln__vk_add_buffer_barrier(&nodes[0], &quiet.barriers, 0, 0, 0, 0, 0, 1, 1);
    g_barriers.clear();
    kiln__vk_flush_barriers_before_pass(&list, &quiet.rendering);
    ASSERT_EQ(g_barriers.size(), 1u);
    EXPECT_TRUE(g_barriers[0].buffers.empty() && g_barriers[0].images.empty());
}

TEST_F(BackendEntries, AVertexInputBarrierAlsoCoversTheShadersStorageReads)
{
    // A layer's instances are vertex input and, through binding 5, a storage buffer of the same
    // draws' shaders: the upload's barrier waits for both.
    kiln_pass_group group{};
    group.barriers.backend = kiln__vk_new_graph_pass_backend(&arena);
    kiln_buffer buffer = {256, 0, nullptr, 0};
    kiln_resource_node node{};
    node.buffer = &buffer;
    // The synchronization2 flag constants are 64 bits wide while the function takes 32. The stage
    // bits used here fit, so the casts lose nothing.
    kiln__vk_add_buffer_barrier(&node, &group.barriers, 1, VK_ACCESS_2_TRANSFER_WRITE_BIT,
                                VK_ACCESS_2_VERTEX_ATTRIBUTE_READ_BIT, 0xFFFFFFFF, 0xFFFFFFFF,
                                (uint32_t)VK_PIPELINE_STAGE_2_TRANSFER_BIT, (uint32_t)VK_PIPELINE_STAGE_2_VERTEX_INPUT_BIT);
    kiln_command_list list = List();
    kiln__vk_flush_barriers_before_pass(&list, &group.rendering);
    ASSERT_EQ(g_barriers.size(), 2u);
    ASSERT_EQ(g_barriers[1].buffers.size(), 1u);
    const VkBufferMemoryBarrier2 &b = g_barriers[1].buffers[0];
    // Stage and access have to be widened together: a storage read without the shader stages, or
    // the stages without the access, would leave those reads uncovered. Equality also rejects
    // anything wider than needed.
    EXPECT_EQ(b.dstStageMask, VK_PIPELINE_STAGE_2_VERTEX_INPUT_BIT | VK_PIPELINE_STAGE_2_VERTEX_SHADER_BIT |
                                  VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT);
    EXPECT_EQ(b.dstAccessMask, VK_ACCESS_2_VERTEX_ATTRIBUTE_READ_BIT | VK_ACCESS_2_SHADER_STORAGE_READ_BIT);
}

TEST_F(BackendEntries, AnImportedImageLearnsItsNewLayoutInAllThreePlaces)
{
    kiln_image_backend image_backend{};
    image_backend.image = (VkImage)0x1234;
    image_backend.layout = VK_IMAGE_LAYOUT_UNDEFINED;
    kiln_image image{};
    image.backend = &image_backend;
    image.info = {8, 8, 1, 1, 1, kColorFormat, 1, 1, 0};
    kiln_image_view view{};
    view.image = &image;
    kiln_resource_node node{};
    // This copies the structure, so the node's image and the local one have separate
    // current_layout fields from here on.
    node.image = image;
    node.image_view = &view;
    // Points at the local image's field, not at the node's copy. That is how an imported image's
    // owner gets to see the new layout.
    node.image_layout = &image.current_layout;
    kiln_pass_group group{};
    group.barriers.backend = kiln__vk_new_graph_pass_backend(&arena);
    kiln__vk_add_image_barrier(&node, &group.barriers, 1, 0, 0x100, 0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                               0xFFFFFFFF, 0xFFFFFFFF, 0x1, 0x400);
    kiln_command_list list = List();
    kiln__vk_flush_barriers_before_pass(&list, &group.rendering);
    ASSERT_EQ(g_barriers.size(), 2u); // the groups' memory barrier, then the image's
    // The handle comes from image_backend, which the node's copy of the image and the view's image
    // both point to.
    EXPECT_EQ(g_barriers[1].images[0].image, (VkImage)0x1234);
    // The three fields are the owner's image, its backend and the graph's node. One left behind
    // would give a later barrier the wrong old layout.
    EXPECT_EQ(image.current_layout, (uint32_t)VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    EXPECT_EQ(image_backend.layout, (uint32_t)VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    EXPECT_EQ(node.current_layout, (uint32_t)VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
}

//-----------------------------------------------------------------------------
// Submission
//-----------------------------------------------------------------------------

class Submission : public BackendEntries {
protected:
    kiln_frame_graph graph{};
    kiln_frame_graph_semaphores semaphores{};
    // Numbered so that a value tells its place: Fake(11) is entry 1, the one used for frame 0 on
    // the compute queue.
    VkSemaphore handles[6] = {Fake(10), Fake(11), Fake(12), Fake(13), Fake(14), Fake(15)};
    kiln_queue_backend queue_backend{};
    kiln_queue queue{};
    kiln_execution_timeline frames[2]{};
    // A separate range from the batch semaphores, so an expectation can't mistake a frame timeline
    // for one of them.
    VkSemaphore frame_handles[2] = {Fake(20), Fake(21)};

    void SetUp() override
    {
        // Overriding SetUp replaces the base version, so it has to be called explicitly; it
        // installs the recorders that the submissions below go through.
        BackendEntries::SetUp();
        semaphores.backend = handles;
        graph.semaphores = &semaphores;
        graph.command_list.context = context;
        graph.command_list.device = env.device();
        queue.backend = &queue_backend;
        // All three slots share one queue object, so tests tell batches apart by their semaphores
        // and not by the queue they went to.
        for (uint32_t slot = 0; slot < 3; ++slot) context->queues[slot]->queue = &queue;
        for (int f = 0; f < 2; ++f) frames[f].backend = &frame_handles[f];
    }
    void TearDown() override
    {
        // queue is a member of this fixture and is destroyed before env, so the context must not
        // keep pointers to it.
        for (uint32_t slot = 0; slot < 3; ++slot) context->queues[slot]->queue = nullptr;
        BackendEntries::TearDown();
    }
    // Call this before Batch, which indexes the array filled here. A later call may grow the array
    // and move it, leaving earlier batch pointers stale.
    void Waves(uint32_t count)
    {
        for (uint32_t w = 0; w < count; ++w) kiln__array_push(&arena, graph.wave_submissions, kiln_wave_submission{}, 4);
    }
    kiln_graph_batch *Batch(uint32_t wave, uint32_t type)
    {
        // A wave holds one batch per queue slot, so asking twice for the same wave and type gives
        // the same batch.
        kiln_graph_batch *batch = &graph.wave_submissions[wave].batches[kiln__queue_slot(type)];
        batch->id = KILN_GRAPH_BATCH_ID;
        batch->queue_type = type;
        batch->command_resources = context->queues[kiln__queue_slot(type)];
        return batch;
    }
    // carried holds the semaphores passed on from wave to wave. A test must hand the same one to
    // each wave of a frame, or the later wave won't know what to wait for.
    uint32_t Submit(void *carried, uint32_t wave, kiln_graph_batch *batch)
    {
        // The wave isn't a parameter of the submit function; it is taken from the graph's command
        // list, so it has to be set first.
        graph.command_list.wave_index = wave;
        kiln_used_queues used{};
        return kiln__vk_submit_batch(&graph, carried, batch, &used);
    }
};

TEST_F(Submission, AFrameEndingBatchWaitsForThePreviousFrameAndSignalsItsOwn)
{
    Waves(1);
    kiln_graph_batch *batch = Batch(0, 1);
    // This timeline's value is still zero, which means no earlier frame has signalled it. A wait
    // is left out in that case.
    graph.wait_timeline = &frames[1];
    graph.signal_timeline = &frames[0];
    void *carried = kiln__vk_new_batch_backend(&arena);

    // The first frame has nothing before it to wait for.
    ASSERT_EQ(Submit(carried, 0, batch), 1u);
    ASSERT_EQ(g_submits.size(), 1u);
    EXPECT_TRUE(g_submits[0].waits.empty());
    ASSERT_EQ(g_submits[0].signals.size(), 1u);
    EXPECT_EQ(g_submits[0].signals[0].semaphore, Fake(20));
    // The value signalled is the timeline's value plus one: 0 becomes 1 here, and the second
    // submission signals 2.
    EXPECT_EQ(g_submits[0].signals[0].value, 1u);
    EXPECT_EQ(context->pending_frame_work[0], &frames[0]);
    EXPECT_TRUE(context->flags & KILN_CONTEXT_SUBMITTED);

    // Stands for an earlier frame that has signalled 7. The wait uses the value as it is, while
    // the signal side adds one to its own.
    frames[1].value = 7;
    ASSERT_EQ(Submit(carried, 0, batch), 1u);
    ASSERT_EQ(g_submits[1].waits.size(), 1u);
    EXPECT_EQ(g_submits[1].waits[0].semaphore, Fake(21));
    EXPECT_EQ(g_submits[1].waits[0].value, 7u);
    EXPECT_EQ(g_submits[1].signals[0].value, 2u);
}

TEST_F(Submission, TheNextWaveWaitsOnExactlyWhatTheLastOneSignalled)
{
    Waves(2);
    kiln_graph_batch *compute = Batch(0, 2);
    kiln_graph_batch *graphics = Batch(1, 1);
    graphics->wait_stage_mask = 0x20000; // index input
    void *carried = kiln__vk_new_batch_backend(&arena);
    ASSERT_EQ(Submit(carried, 0, compute), 1u);
    // Turns what wave 0 signalled into what the next wave waits for. It has to come after the
    // submission of wave 0 and before that of wave 1.
    kiln__vk_add_frame_semaphores(&graph, (kiln_wave *)&graph.wave_submissions[0], carried);
    ASSERT_EQ(Submit(carried, 1, graphics), 1u);
    ASSERT_EQ(g_submits.size(), 2u);
    // A wave with another one after it signals a batch semaphore instead of a frame timeline.
    ASSERT_EQ(g_submits[0].signals.size(), 1u);
    EXPECT_EQ(g_submits[0].signals[0].semaphore, Fake(11)); // frame 0, compute
    EXPECT_EQ(g_submits[0].signals[0].value, 1u);
    ASSERT_EQ(g_submits[1].waits.size(), 1u);
    EXPECT_EQ(g_submits[1].waits[0].semaphore, Fake(11));
    EXPECT_EQ(g_submits[1].waits[0].value, 1u);
    EXPECT_EQ(g_submits[1].waits[0].stageMask, VK_PIPELINE_STAGE_2_INDEX_INPUT_BIT);
    // This is the last wave and the graph has no signal timeline, so there is nothing left to
    // signal.
    EXPECT_TRUE(g_submits[1].signals.empty());
}

TEST_F(Submission, ARefusedLastWaveLeavesTheFrameTimelineWhereItWas)
{
    Waves(1);
    kiln_graph_batch *batch = Batch(0, 1);
    graph.signal_timeline = &frames[0];
    // A starting value other than zero shows that the timeline is left alone and not reset. If it
    // moved to 6, a later frame would wait for a value that no submission signals.
    frames[0].value = 5;
    g_submit_result = VK_ERROR_DEVICE_LOST;
    // Takes whatever the failure prints out of the test log; the text itself isn't checked.
    testing::internal::CaptureStdout();
    EXPECT_EQ(Submit(kiln__vk_new_batch_backend(&arena), 0, batch), 0u);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(frames[0].value, 5u);
    EXPECT_EQ(context->pending_frame_work[0], nullptr);
    // The loss is kept on the context, so it can still be seen after the call has returned 0.
    EXPECT_TRUE(context->flags & KILN_CONTEXT_DEVICE_LOST);
}

//-----------------------------------------------------------------------------
// Execution
//-----------------------------------------------------------------------------

uint32_t g_task_calls = 0;
// The task stores its lookups here because they need the command list it is given; the test reads
// them after execution.
kiln_resource_node *g_input_lookup = nullptr;
kiln_resource_node *g_output_lookup = nullptr;

void CountingTask(kiln_command_list *list, void *)
{
    ++g_task_calls;
    // Both lookups use the same name, and "Out" is only ever connected as an output. One of the
    // two must therefore come back null.
    g_input_lookup = kiln_GetPassInputResource(list, "Out");
    g_output_lookup = kiln_GetPassOutputResource(list, "Out");
}

class Execution : public ::testing::Test {
protected:
    GraphContext env;
    kiln_context *context = env.context();

    void SetUp() override
    {
        // The counter is global and would otherwise carry over the calls of earlier tests.
        g_task_calls = 0;
        env.EnterFrame();
    }
    kiln_frame_graph *ComputeGraph(const char *name)
    {
        // EXPECT and not ASSERT, because GoogleTest's fatal assertions only work in functions that
        // return void.
        EXPECT_EQ(kiln_BeginFrameGraph(context, name, nullptr), 1u);
        kiln_resource_node *out = kiln_AddTransientBufferResource("Out", BufferDesc(4096));
        // Nothing reads "Out", so without this "Fill" would be culled and the task would never
        // run.
        kiln_MarkResourcePersistent(out);
        kiln_BeginComputePass("Fill");
        kiln_ConnectOutput(out);
        kiln_SetPassTask(CountingTask, nullptr);
        kiln_EndPass();
        return kiln_EndFrameGraph();
    }
};

TEST_F(Execution, OnlyAChangedSubmissionLayoutWaitsForTheDevice)
{
    kiln_frame_graph *graph = ComputeGraph("Compute");
    ASSERT_EQ(graph->error_flags, 0u);
    ASSERT_EQ(kiln__execute_frame_graph(context, graph), 1u);
    ASSERT_EQ(kiln__execute_frame_graph(context, graph), 1u);
    EXPECT_EQ(env.recorder.Count(64), 0u);
    // Flipping one bit is enough to look like a different layout. The third run then waits once,
    // and the fourth finds the same hash as the third and doesn't wait, which makes one wait over
    // four runs.
    graph->compiled_hash ^= 1;
    ASSERT_EQ(kiln__execute_frame_graph(context, graph), 1u);
    ASSERT_EQ(kiln__execute_frame_graph(context, graph), 1u);
    EXPECT_EQ(env.recorder.Count(64), 1u);
    EXPECT_EQ(g_task_calls, 4u);
    EXPECT_TRUE(graph->state_flags & KILN_GRAPH_EXECUTED);
    // A name among the outputs is not an input.
    EXPECT_EQ(g_input_lookup, nullptr);
    EXPECT_NE(g_output_lookup, nullptr);
    EXPECT_TRUE(kiln_IsBufferResourceReady(g_output_lookup));
}

TEST_F(Execution, AGraphicsPassWithoutARenderingScopeIsNotCalled)
{
    ASSERT_EQ(kiln_BeginFrameGraph(context, "Scopeless", nullptr), 1u);
    kiln_resource_node *out = kiln_AddTransientBufferResource("Out", BufferDesc(4096));
    kiln_MarkResourcePersistent(out);
    kiln_BeginRenderPass("Draw");
    // The only output is a buffer, so the pass has no attachment to render to. It isn't culled,
    // since it has a task and a persistent output; it is left out at execution, which still
    // succeeds.
    kiln_ConnectOutput(out);
    kiln_SetPassTask(CountingTask, nullptr);
    kiln_EndPass();
    kiln_frame_graph *graph = kiln_EndFrameGraph();
    ASSERT_EQ(graph->error_flags, 0u);
    ASSERT_EQ(kiln__execute_frame_graph(context, graph), 1u);
    EXPECT_EQ(env.recorder.Count(8), 0u);
    EXPECT_EQ(g_task_calls, 0u);
}

TEST_F(Execution, FailuresHandOverAndMarkTheFrame)
{
    kiln_frame_graph *graph = ComputeGraph("Failing");
    env.recorder.SetResult(7, 0); // the submission is refused
    testing::internal::CaptureStdout();
    EXPECT_EQ(kiln__execute_frame_graph(context, graph), 0u);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(graph->error_flags & KILN_GRAPH_ERROR_SUBMISSION);
    EXPECT_TRUE(context->flags & KILN_CONTEXT_FRAME_FAILED);
    EXPECT_EQ(env.recorder.Count(64), 0u); // nothing had been submitted

    // The submission must work again before the next failure is set up, so that the missing arena
    // is the only cause of the second one.
    env.recorder.ResetResult(7);
    env.recorder.SetPointerResult(32, nullptr); // no transient arena
    // Cleared by hand so that the second run doesn't start with the mark the first one left.
    context->flags &= ~KILN_CONTEXT_FRAME_FAILED;
    EXPECT_EQ(kiln__execute_frame_graph(context, graph), 0u);
    // Tested as a bit and not by equality, because the same graph was already marked with the
    // submission error.
    EXPECT_TRUE(graph->error_flags & KILN_GRAPH_ERROR_PLACEMENT);
}

TEST_F(Execution, ExecuteFrameGraphAnswersForEmptyAndInvalidGraphs)
{
    ASSERT_EQ(kiln_BeginImmediateFrameGraph(context, "Empty", nullptr), 1u);
    kiln_frame_graph *graph = kiln_EndFrameGraph();
    // The answers differ by cause: 0 for a graph with nothing to run, 2 for no graph at all, and
    // otherwise the result of the wait.
    EXPECT_EQ(kiln_ExecuteFrameGraph(graph), 0u);
    EXPECT_EQ(env.recorder.Count(7), 0u);
    // Executing an immediate graph releases its builder even when nothing ran, so the next one can
    // be begun below.
    EXPECT_EQ(kiln__get_frame_graph_builder(), nullptr);
    EXPECT_EQ(kiln_ExecuteFrameGraph(nullptr), 2u);

    // With a timeline the call waits without limit and answers the wait's result.
    kiln_execution_timeline timeline{};
    // The timeline is made on the stack and not by the library, so its object id has to be filled
    // in by hand.
    timeline.id = KILN_OBJECT_ID(KILN_OBJECT_EXECUTION_TIMELINE);
    ASSERT_EQ(kiln_BeginImmediateFrameGraph(context, "Waited", nullptr), 1u);
    kiln_SignalTimeline(&timeline);
    kiln_resource_node *out = kiln_AddTransientBufferResource("Out", BufferDesc(4096));
    kiln_MarkResourcePersistent(out);
    kiln_BeginComputePass("Fill");
    kiln_ConnectOutput(out);
    kiln_SetPassTask(CountingTask, nullptr);
    kiln_EndPass();
    graph = kiln_EndFrameGraph();
    ASSERT_EQ(graph->error_flags, 0u);
    env.recorder.SetResult(49, 1); // timed out
    // The 1 is the wait's own result passed through, so a timeout reaches the caller as it is.
    EXPECT_EQ(kiln_ExecuteFrameGraph(graph), 1u);
    ASSERT_NE(env.recorder.Last(49), nullptr);
    EXPECT_EQ(env.recorder.Last(49)->Pointer<kiln_execution_timeline>(0), &timeline);
    EXPECT_EQ(env.recorder.Last(49)->Int(1), UINT64_MAX);
    // The builder is released after a timed-out wait as well.
    EXPECT_EQ(kiln__get_frame_graph_builder(), nullptr);
}

//-----------------------------------------------------------------------------
// Forwarders
//-----------------------------------------------------------------------------

TEST(CommandForwarders, EachCallsItsEntryAndAnEmptyUploaderRecordsNothing)
{
    GraphContext env;
    kiln_command_list list{};
    list.device = env.device();
    list.context = env.context();
    kiln_buffer buffer{};
    kiln_layer layer{};
    layer.scissor_x = 3;
    layer.viewport[2] = 640.0f;
    // Lambdas without captures convert to plain function pointers. All share one signature, so
    // those that need no buffer or layer simply ignore it.
    struct Case {
        uint32_t entry;
        void (*call)(kiln_command_list *, kiln_buffer *, kiln_layer *);
    } cases[] = {
        {131, [](kiln_command_list *l, kiln_buffer *, kiln_layer *) { kiln_cmd_BindPipeline(l, nullptr); }},
        {135, [](kiln_command_list *l, kiln_buffer *b, kiln_layer *) { kiln_cmd_BindVertexBuffer(l, 0, 1, b); }},
        {136, [](kiln_command_list *l, kiln_buffer *b, kiln_layer *) { kiln_cmd_BindIndexBuffer(l, b); }},
        {133, [](kiln_command_list *l, kiln_buffer *b, kiln_layer *) { kiln_cmd_CopyBuffer(l, b, b, 16); }},
        {140, [](kiln_command_list *l, kiln_buffer *, kiln_layer *) { kiln_cmd_DispatchCompute(l, 1, 2, 3); }},
        {142, [](kiln_command_list *l, kiln_buffer *, kiln_layer *) { kiln_cmd_Draw(l, 3, 1, 0, 0); }},
        {144, [](kiln_command_list *l, kiln_buffer *, kiln_layer *) { kiln_cmd_DrawIndexed(l, 6, 1, 0, -2, 0); }},
        {129, [](kiln_command_list *l, kiln_buffer *, kiln_layer *) { kiln_cmd_ViewportScissor(l, 10.7f, 0, 5, 5, 0, 1); }},
        {126, [](kiln_command_list *l, kiln_buffer *, kiln_layer *) { kiln_cmd_ScreenViewport(l, 0, 1); }},
        {128, [](kiln_command_list *l, kiln_buffer *, kiln_layer *) { kiln_cmd_Viewport(l, kiln_viewport{}); }},
        {127, [](kiln_command_list *l, kiln_buffer *, kiln_layer *) { kiln_cmd_Scissor(l, kiln_scissor{1, 2, 3, 4}); }},
        {141, [](kiln_command_list *l, kiln_buffer *, kiln_layer *) { kiln_cmd_SendPushConstants(l, "data", 4); }},
    };
    for (const Case &c : cases) {
        // Cleared for every case, so that a count of one means this forwarder made exactly one
        // call.
        env.recorder.Clear();
        c.call(&list, &buffer, &layer);
        ASSERT_EQ(env.recorder.calls.size(), 1u) << c.entry;
        EXPECT_EQ(env.recorder.calls[0].entry, c.entry);
        EXPECT_EQ(env.recorder.calls[0].Pointer<kiln_command_list>(0), &list);
    }
    env.recorder.Clear();
    kiln_cmd_DrawIndexed(&list, 6, 1, 0, -2, 0);
    // The recorder holds integers in a wider type; casting back to 32 bits recovers the sign of
    // the vertex offset. Index 4 counts the command list as argument 0.
    EXPECT_EQ((int32_t)env.recorder.calls[0].Int(4), -2);

    env.recorder.Clear();
    kiln_cmd_LayerViewport(&list, &layer);
    // By the table above, this is the scissor first and then the viewport.
    EXPECT_EQ(env.recorder.Sequence(), (std::vector<uint32_t>{127, 128}));
    // Argument 1 follows the command list, so this is the layer's scissor_x of 3.
    EXPECT_EQ(env.recorder.calls[0].Int(1), 3u);

    env.recorder.Clear();
    kiln_uploader uploader{};
    EXPECT_EQ(kiln_cmd_UploadBuffer(&list, &uploader), 0u);
    EXPECT_TRUE(env.recorder.calls.empty());
}

TEST(CommandForwarders, CopiesGatherInTheBuildersArena)
{
    GraphContext env;
    // The regions are stored in the arena of the open graph's builder, so a graph must have been
    // begun before the first copy is added.
    ASSERT_EQ(kiln_BeginImmediateFrameGraph(env.context(), "Uploads", nullptr), 1u);
    // Size, then offset. The regions below take over each buffer's own offset: 4096 for the source
    // and 8192 for the destination.
    kiln_buffer source{1024, 4096, nullptr, 0}, destination{1024, 8192, nullptr, 0};
    kiln_uploader uploader{};
    // Twenty copies of different sizes, so a region lost or overwritten while the array grows
    // would show in its size.
    for (uint32_t i = 0; i < 20; ++i)
        ASSERT_EQ(kiln_AddCopyCommand(nullptr, &uploader, &source, &destination, 16 + i), 1u);
    ASSERT_EQ(kiln_GraphArrayCount(uploader.regions), 20u);
    EXPECT_EQ(uploader.flags & 1u, 1u);
    EXPECT_EQ(uploader.regions[19].source_offset, 4096u);
    EXPECT_EQ(uploader.regions[19].destination_offset, 8192u);
    // The last copy has i = 19, and 16 + 19 = 35.
    EXPECT_EQ(uploader.regions[19].size, 35u);

    // An arena that cannot grow keeps the regions already there and drops only the new copy.
    kiln_linear_allocator *arena = kiln__get_frame_graph_builder()->arena;
    kiln_context *owner = arena->owner;
    arena->owner = nullptr;
    // Starts at the twenty regions already stored, so it can be compared with the array's count
    // afterwards. The limit in the loop ends the test should a copy never be dropped.
    uint32_t added = 20;
    testing::internal::CaptureStdout();
    while (kiln_AddCopyCommand(nullptr, &uploader, &source, &destination, 1) && added < 100000) ++added;
    std::string out = testing::internal::GetCapturedStdout();
    // The owner is put back before env is torn down, since it was only removed to stop the arena
    // from growing.
    arena->owner = owner;
    // The refused copy isn't counted on either side: the loop stops before raising added, and the
    // array keeps its length.
    EXPECT_EQ(kiln_GraphArrayCount(uploader.regions), added);
    EXPECT_EQ(uploader.regions[19].size, 35u);
    EXPECT_NE(out.find("copy of 1 bytes was dropped"), std::string::npos);
}

} // namespace

// Compiling frame graphs: culling, grouping, versions with their implicit reads, and the
// failures that leave a graph unusable.
#include "frame_graph_fixture.h"

using namespace kiln_test;

namespace {

// Every test starts with a frame graph already open on the context, and the helpers below add to
// that open graph without naming it. A test body therefore declares resources and passes first and
// calls kiln_EndFrameGraph, which compiles, last.
class FrameGraphCompile : public ::testing::Test {
protected:
    GraphContext env;
    kiln_context *context = env.context();

    // A fatal failure here makes GoogleTest skip the test body, so no test goes on to add
    // resources without an open graph.
    void SetUp() override { ASSERT_EQ(kiln_BeginFrameGraph(context, "Graph", nullptr), 1u); }
    kiln_resource_node *Image(const char *name, uint32_t format = kColorFormat)
    {
        return kiln_AddTransientImageResource(name, ImageDesc(format));
    }
    kiln_resource_node *Buffer(const char *name) { return kiln_AddTransientBufferResource(name, BufferDesc()); }
    // A persistent resource counts as needed even when no pass reads it. The tests mark outputs
    // this way so that the passes writing them survive culling, and the node is returned so that
    // declaring and marking fit in one expression.
    kiln_resource_node *Persistent(kiln_resource_node *node)
    {
        kiln_MarkResourcePersistent(node);
        return node;
    }
};

TEST_F(FrameGraphCompile, AGraphWithoutPassesHasNothingToRun)
{
    kiln_frame_graph *graph = kiln_EndFrameGraph();
    EXPECT_EQ(graph->error_flags, KILN_GRAPH_ERROR_NOTHING_TO_RUN);
    EXPECT_FALSE(context->flags & KILN_FG_CONTEXT_BUILDING);
    // Ending the graph closes the pass state but leaves the builder in place, so it can still be
    // asked for here.
    EXPECT_EQ(kiln__get_frame_graph_builder()->current_pass, nullptr);
}

TEST_F(FrameGraphCompile, AGraphWhosePassesAreAllCulledHasNothingToRun)
{
    kiln_resource_node *target = Persistent(Image("Target"));
    // The two passes fall for different reasons. This one writes a persistent target but has no
    // task to run; the next has a task, but nothing reads its output and the output isn't
    // persistent.
    Pass(kiln_BeginRenderPass, "No Task", {}, {target}, false);
    Pass(kiln_BeginRenderPass, "Unread", {}, {Image("Unread")});
    kiln_frame_graph *graph = kiln_EndFrameGraph();
    EXPECT_EQ(graph->error_flags, KILN_GRAPH_ERROR_NOTHING_TO_RUN);
}

// Which passes survive culling, by name, for small graphs.
TEST_F(FrameGraphCompile, CullingKeepsOnlyPassesWhoseResultsAreNeeded)
{
    kiln_resource_node *unread = Image("Unread");
    kiln_resource_node *persistent = Persistent(Image("Persistent"));
    kiln_resource_node *swapchain = kiln_ImportSwapchainResource();
    kiln_resource_node *a = Buffer("A");
    kiln_resource_node *b = Buffer("B");
    kiln_resource_node *c = Buffer("C");
    // A persistent output doesn't save a pass without a task. "Persistent Writer" below writes the
    // same image with a task and stays, so the task alone makes the difference.
    kiln_pass_node *no_task = Pass(kiln_BeginRenderPass, "No Task", {}, {persistent}, false);
    kiln_pass_node *no_reader = Pass(kiln_BeginRenderPass, "No Reader", {}, {unread});
    kiln_pass_node *keeps = Pass(kiln_BeginRenderPass, "Persistent Writer", {}, {persistent});
    // Opened by hand because the swapchain is connected through its own call instead of a node in
    // the output list. The pass is kept although its output was never marked persistent.
    kiln_pass_node *presents = kiln_BeginRenderPass("Presents");
    kiln_ConnectSwapChainOutput();
    kiln_SetPassTask(NoTask, nullptr);
    kiln_EndPass();
    (void)swapchain;
    // A cascade: C's reader has no task, so C's writer, then B's, then A's go in later rounds.
    kiln_pass_node *write_a = Pass(kiln_BeginComputePass, "Write A", {}, {a});
    kiln_pass_node *a_to_b = Pass(kiln_BeginComputePass, "A to B", {a}, {b});
    kiln_pass_node *b_to_c = Pass(kiln_BeginComputePass, "B to C", {b}, {c});
    kiln_pass_node *reads_c = Pass(kiln_BeginComputePass, "Reads C", {c}, {Image("Dead End")}, false);
    kiln_frame_graph *graph = kiln_EndFrameGraph();
    EXPECT_EQ(graph->error_flags, 0u);
    struct Expectation {
        kiln_pass_node *pass;
        bool culled;
    } expectations[] = {{no_task, true}, {no_reader, true}, {keeps, false}, {presents, false},
                        {write_a, true},  {a_to_b, true},    {b_to_c, true}, {reads_c, true}};
    for (const Expectation &e : expectations) {
        SCOPED_TRACE(e.pass->name);
        EXPECT_EQ((e.pass->pass_flags & KILN_PASS_CULLED) != 0, e.culled);
    }
    // The two survivors write different targets, the persistent image and the swapchain, so each
    // forms a group of its own.
    EXPECT_EQ(GroupCount(graph), 2u);
    // A had one reader, "A to B". Culling that pass has to take the count back from one to zero,
    // or "Write A" would still look needed.
    EXPECT_EQ(a->reader_count, 0);
}

TEST_F(FrameGraphCompile, GraphicsPassesWritingTheSameTargetShareAGroup)
{
    kiln_resource_node *target = Persistent(Image("Target"));
    Pass(kiln_BeginRenderPass, "First", {}, {target});
    Pass(kiln_BeginRenderPass, "Second", {}, {target});
    kiln_frame_graph *graph = kiln_EndFrameGraph();
    ASSERT_EQ(graph->error_flags, 0u);
    // Neither pass declares an input and both have the same single output, so they merge and run
    // in the order they were added.
    ASSERT_EQ(GroupCount(graph), 1u);
    kiln_pass_group *group = graph->pass_groups.groups[0];
    ASSERT_EQ(kiln__array_count(group->passes), 2u);
    EXPECT_STREQ(group->passes[1]->name, "Second");
    EXPECT_EQ(GroupOutput(group, "Target")->load_op, 1u);
    EXPECT_NE(group->barriers.backend, nullptr);
    // Entry 71 is called once for the whole compile although two passes went in.
    EXPECT_EQ(env.recorder.Count(71), 1u);
    EXPECT_EQ(group->rendering.state.color_attachment_count, 1u);
}

// The same shape as the render pass test above, but compute passes never merge here: equal outputs
// give two groups, which then need an order between them.
TEST_F(FrameGraphCompile, ComputePassesWithIdenticalOutputsStaySeparate)
{
    kiln_resource_node *buffer = Persistent(Buffer("Buffer"));
    Pass(kiln_BeginComputePass, "First", {}, {buffer});
    Pass(kiln_BeginComputePass, "Second", {}, {buffer});
    kiln_frame_graph *graph = kiln_EndFrameGraph();
    ASSERT_EQ(graph->error_flags, 0u);
    ASSERT_EQ(GroupCount(graph), 2u);
    kiln_pass_group *first = GroupOf(graph, "First");
    kiln_pass_group *second = GroupOf(graph, "Second");
    // The second writes a new version and is ordered after the first.
    kiln_resource_node *version = GroupOutput(second, "Buffer")->resource;
    EXPECT_EQ(version->alias, buffer);
    EXPECT_EQ(version->version, 1);
    // The pass declared no inputs. This one is added during compilation so that the second write
    // waits for the first.
    ASSERT_NE(GroupInput(second, "Buffer"), nullptr);
    EXPECT_EQ(GroupInput(second, "Buffer")->resource, buffer);
    EXPECT_LT(OrderOf(graph, first), OrderOf(graph, second));
}

// A resource written by more groups than its version list first holds: every writer gets a
// version of its own and waits for the one before, and the resource's uses are all recorded.
TEST_F(FrameGraphCompile, EveryWriterOfALongChainWaitsForTheOneBefore)
{
    kiln_resource_node *buffer = Persistent(Buffer("Buffer"));
    const char *names[7] = {"W0", "W1", "W2", "W3", "W4", "W5", "W6"};
    // The passes differ in name alone, so the versions and the order can only come from the
    // sequence in which they were added.
    for (const char *name : names) Pass(kiln_BeginComputePass, name, {}, {buffer});
    kiln_frame_graph *graph = kiln_EndFrameGraph();
    ASSERT_EQ(graph->error_flags, 0u);
    kiln_resource_node *previous = buffer;
    for (int i = 0; i < 7; ++i) {
        kiln_pass_group *group = GroupOf(graph, names[i]);
        ASSERT_NE(group, nullptr) << names[i];
        kiln_resource_node *written = GroupOutput(group, "Buffer")->resource;
        // The original node is version 0 and each later writer adds one. W3, for example, writes
        // version 3 and reads the version 2 node that W2 wrote.
        EXPECT_EQ(written->version, i) << names[i];
        EXPECT_EQ(written->producer, (int32_t)group->index) << names[i];
        EXPECT_EQ(kiln__first_version(written), buffer) << names[i];
        if (i == 0) {
            // The first writer uses the declared node itself, without a new version, and with
            // nothing before it gets no implicit input.
            EXPECT_EQ(written, buffer);
            EXPECT_EQ(GroupInput(group, "Buffer"), nullptr);
        } else {
            EXPECT_EQ(GroupInput(group, "Buffer")->resource, previous) << names[i];
            EXPECT_LT(OrderOf(graph, GroupOf(graph, names[i - 1])), OrderOf(graph, group)) << names[i];
        }
        previous = written;
    }
    // One write each and one implicit read for every writer after the first, in execution order.
    ASSERT_EQ(kiln__array_count(buffer->uses), 13u);
    // Neighbouring uses may belong to the same group, because W1 both reads version 0 and writes
    // version 1. The order therefore has to be non-decreasing, not strictly rising.
    for (uint32_t u = 1; u < 13; ++u)
        EXPECT_LE(OrderOf(graph, graph->pass_groups.groups[buffer->uses[u - 1].group]),
                  OrderOf(graph, graph->pass_groups.groups[buffer->uses[u].group]));
    // use_count isn't the length of the uses array: it is zero here with thirteen uses recorded.
    EXPECT_EQ(buffer->use_count, 0);
}

TEST_F(FrameGraphCompile, ADifferentOutputSetFormsANewGroupThatReadsTheEarlierVersion)
{
    kiln_resource_node *target = Persistent(Image("Target"));
    kiln_resource_node *extra = Persistent(Image("Extra"));
    Pass(kiln_BeginRenderPass, "Base", {}, {target});
    // Sharing one target isn't enough to merge render passes. The added "Extra" makes the output
    // sets differ, so Overlay becomes a second group.
    Pass(kiln_BeginRenderPass, "Overlay", {}, {target, extra});
    kiln_frame_graph *graph = kiln_EndFrameGraph();
    ASSERT_EQ(graph->error_flags, 0u);
    ASSERT_EQ(GroupCount(graph), 2u);
    kiln_pass_group *base = GroupOf(graph, "Base");
    kiln_pass_group *overlay = GroupOf(graph, "Overlay");
    kiln_resource_node *version = GroupOutput(overlay, "Target")->resource;
    EXPECT_NE(version, target);
    // Comparing with the whole mask demands both bits; a plain non-zero test would pass with just
    // one of them set.
    EXPECT_EQ(version->resource_flags & 0x180u, 0x180u);
    EXPECT_EQ(version->first_id, target->first_id);
    // The new version gets an id after those already handed out, even that of "Extra", the last
    // one declared. first_id is what still ties it to the original target.
    EXPECT_GT(version->resource_id, extra->resource_id);
    EXPECT_EQ(version->producer, (int32_t)overlay->index);
    EXPECT_EQ(target->producer, (int32_t)base->index);
    kiln_pass_usage *read = GroupInput(overlay, "Target");
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->resource, target);
    EXPECT_EQ(read->access, 0x80u);
    EXPECT_EQ(read->layout, 2u);
    EXPECT_EQ(read->usage, 13u);
    // The implicit read counts as a reader of the earlier version, although no pass asked for it.
    EXPECT_EQ(target->reader_count, 1);
    EXPECT_LT(OrderOf(graph, base), OrderOf(graph, overlay));
}

TEST_F(FrameGraphCompile, AThirdWriterWaitsForTheSecond)
{
    kiln_resource_node *buffer = Persistent(Buffer("Buffer"));
    Pass(kiln_BeginComputePass, "One", {}, {buffer});
    Pass(kiln_BeginComputePass, "Two", {}, {buffer});
    Pass(kiln_BeginComputePass, "Three", {}, {buffer});
    kiln_frame_graph *graph = kiln_EndFrameGraph();
    ASSERT_EQ(graph->error_flags, 0u);
    kiln_pass_group *two = GroupOf(graph, "Two");
    kiln_pass_group *three = GroupOf(graph, "Three");
    // The third writer reads the second's version, not the original buffer. Waiting on the
    // original alone would leave Two and Three unordered.
    EXPECT_EQ(GroupInput(three, "Buffer")->resource, GroupOutput(two, "Buffer")->resource);
    EXPECT_EQ(GroupInput(three, "Buffer")->access & 0x60u, 0x60u);
    EXPECT_LT(OrderOf(graph, two), OrderOf(graph, three));
    // Three writes plus two implicit reads, all recorded on the first version.
    EXPECT_EQ(kiln__array_count(buffer->uses), 5u);
}

TEST_F(FrameGraphCompile, UnreadOutputsAreLeftOutOfTheirGroup)
{
    kiln_resource_node *colour = Persistent(Image("Colour"));
    kiln_resource_node *depth = Image("Depth", KILN_FORMAT_DEVICE_DEPTH);
    kiln_resource_node *kept_depth = Persistent(Image("Kept Depth", KILN_FORMAT_DEVICE_DEPTH));
    kiln_resource_node *colour2 = Persistent(Image("Colour 2"));
    Pass(kiln_BeginRenderPass, "Draw", {}, {colour, depth});
    Pass(kiln_BeginRenderPass, "Draw Kept", {}, {colour2, kept_depth});
    kiln_frame_graph *graph = kiln_EndFrameGraph();
    ASSERT_EQ(graph->error_flags, 0u);
    kiln_pass_group *draw = GroupOf(graph, "Draw");
    EXPECT_EQ(GroupOutput(draw, "Depth"), nullptr);
    EXPECT_EQ(draw->rendering.depth_view, nullptr);
    // No group uses the depth image, so it is given no place in memory; UINT32_MAX is the index of
    // a resource without one.
    EXPECT_EQ(depth->placement_index, UINT32_MAX);
    kiln_pass_group *kept = GroupOf(graph, "Draw Kept");
    EXPECT_NE(GroupOutput(kept, "Kept Depth"), nullptr);
    // This is the address of the node's view field, not of a view, so a view stored in the node
    // later is still found through it.
    EXPECT_EQ(kept->rendering.depth_view, &kept_depth->image_view);
}

TEST_F(FrameGraphCompile, TwoGroupsWritingTheSwapchainAreInvalid)
{
    kiln_ImportSwapchainResource();
    kiln_resource_node *extra = Persistent(Image("Extra"));
    kiln_BeginRenderPass("Scene");
    kiln_ConnectSwapChainOutput();
    kiln_SetPassTask(NoTask, nullptr);
    kiln_BeginRenderPass("Interface");
    kiln_ConnectSwapChainOutput();
    // The extra output keeps Interface from sharing Scene's group. Without it both would have the
    // same output set and could merge into one group writing the swapchain.
    kiln_ConnectOutput(extra);
    kiln_SetPassTask(NoTask, nullptr);
    kiln_EndPass();
    kiln_frame_graph *graph = kiln_EndFrameGraph();
    EXPECT_EQ(graph->error_flags, KILN_GRAPH_ERROR_INVALID);
    EXPECT_FALSE(graph->state_flags & KILN_GRAPH_COMPILED);
}

TEST_F(FrameGraphCompile, APassThatWouldJoinAGroupWithAnotherStageMaskIsInvalid)
{
    kiln_resource_node *target = Persistent(Image("Target"));
    Pass(kiln_BeginRenderPass, "First", {}, {target});
    kiln_pass_node *second = Pass(kiln_BeginRenderPass, "Second", {}, {target});
    // Set after the pass is added but before kiln_EndFrameGraph, which is where groups are formed.
    // The outputs match First's, so the mask is the only obstacle to joining.
    second->stage_mask = 0x80;
    EXPECT_EQ(kiln_EndFrameGraph()->error_flags, KILN_GRAPH_ERROR_INVALID);
}

TEST_F(FrameGraphCompile, AUsageWhoseResourceIsNotANodeIsInvalid)
{
    kiln_resource_node *target = Persistent(Image("Target"));
    kiln_resource_node *source = Image("Source");
    kiln_pass_node *pass = Pass(kiln_BeginRenderPass, "Draw", {source}, {target});
    // Gives "Source" a writer, so that the corrupted input record below is the only thing wrong
    // with the graph.
    Pass(kiln_BeginComputePass, "Fill", {}, {source});
    // Corrupt the input record after connecting: compilation must refuse, not follow it.
    static uint32_t not_a_node[64];
    InputOf(pass, "Source")->resource = (kiln_resource_node *)not_a_node;
    EXPECT_EQ(kiln_EndFrameGraph()->error_flags, KILN_GRAPH_ERROR_INVALID);
}

TEST_F(FrameGraphCompile, ConnectingSomethingThatIsNotANodeInvalidatesTheGraph)
{
    kiln_resource_node *target = Persistent(Image("Target"));
    kiln_BeginRenderPass("Draw");
    // Zeroed static storage of 256 bytes can be read while checking whether it is a node, but
    // doesn't identify itself as one.
    static uint32_t junk[64];
    kiln_ConnectInput((kiln_resource_node *)junk);
    // The rest of the pass is complete, with a persistent output and a task. The bad input is
    // remembered until the graph ends instead of being skipped.
    kiln_ConnectOutput(target);
    kiln_SetPassTask(NoTask, nullptr);
    EXPECT_EQ(kiln_EndFrameGraph()->error_flags, KILN_GRAPH_ERROR_INVALID);
}

TEST_F(FrameGraphCompile, ErroneousGraphsAreNeitherCompiledFurtherNorCached)
{
    uint64_t mode = 9;
    kiln_frame_graph_cache_key key;
    kiln_InitialiseCacheKey(&key, context, &mode, sizeof(mode));
    // Drops the graph SetUp opened, so that a keyed one can be begun on the same context.
    kiln__set_frame_graph_builder(nullptr);
    ASSERT_EQ(kiln_BeginFrameGraph(context, "Keyed", &key), 1u);
    kiln_AddTransientImageResource("Twice", ImageDesc(kColorFormat));
    // Reusing a name still returns a node that can be marked and connected; the error only shows
    // when the graph ends.
    kiln_resource_node *twice = kiln_AddTransientImageResource("Twice", ImageDesc(kColorFormat));
    kiln_MarkResourcePersistent(twice);
    Pass(kiln_BeginRenderPass, "Draw", {}, {twice});
    // Set by hand so that the test can see kiln_EndFrameGraph clear it even when the graph is in
    // error.
    context->flags |= KILN_FG_CONTEXT_SUBMITTED;
    kiln_frame_graph *graph = kiln_EndFrameGraph();
    EXPECT_EQ(graph->error_flags, KILN_GRAPH_ERROR_INVALID);
    // Compilation stops before grouping, although "Draw" has a task and a persistent output and
    // would otherwise form a group.
    EXPECT_EQ(GroupCount(graph), 0u);
    EXPECT_FALSE(context->flags & KILN_FG_CONTEXT_SUBMITTED);
    EXPECT_EQ(kiln_GetCachedFrameGraph(context, &key), nullptr);
}

} // namespace

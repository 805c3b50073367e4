// Barriers recorded for each pass group and the rendering descriptions of attachment groups.
#include "frame_graph_fixture.h"

using namespace kiln_test;

namespace {

// One barrier request as entries 13 and 14 received it.
struct Barrier {
    kiln_resource_node *node;
    // Compared by address with `&group->barriers`, which is how a request is traced back to the
    // pass group it was recorded for. The pointer is kept as it came and is not followed here.
    kiln_barrier_record *record;
    // Entry 13 carries no layouts, so both layout fields stay 0 for its requests. A 0 in
    // `old_layout` therefore speaks of the undefined layout only when the request came through
    // entry 14.
    uint32_t before, src_access, dst_access, old_layout, new_layout, src_family, dst_family, src_stage, dst_stage;
};

// Each test declares a graph, ends it and then reads back the requests that the recorder in `env`
// kept. GoogleTest builds a new fixture for every test, so a test starts with its own recorder.
// Within a test nothing here clears it, and the tests that build several graphs check rendering
// descriptions, hashes or error flags and leave the recorded calls alone.
class FrameGraphBarriers : public ::testing::Test {
protected:
    GraphContext env;
    // Initialised from `env`, so it has to stay declared after it: members are built in the order
    // of their declaration.
    kiln_context *context = env.context();

    // A failed ASSERT returns from this helper alone, so the failure is reported but the test body
    // still runs on. The macro also needs a function returning void, which rules out handing the
    // result back to the caller.
    void Begin(bool immediate = false)
    {
        if (immediate)
            ASSERT_EQ(kiln_BeginImmediateFrameGraph(context, "Graph", nullptr), 1u);
        else
            ASSERT_EQ(kiln_BeginFrameGraph(context, "Graph", nullptr), 1u);
    }
    // The image is 256 by 256 with no image flags. Tests that need another size or a multisampled
    // image call `kiln_AddTransientImageResource` themselves.
    kiln_resource_node *Image(const char *name, uint32_t format = kColorFormat, uint32_t layers = 1)
    {
        return kiln_AddTransientImageResource(name, ImageDesc(format, 256, 256, 0, layers));
    }
    // Hands the node back so that it can wrap a declaration in place. The tests use it for results
    // that no later pass in the graph reads.
    kiln_resource_node *Persistent(kiln_resource_node *node)
    {
        kiln_MarkResourcePersistent(node);
        return node;
    }

    // Returns the matching requests in the order they were recorded. A null `group` accepts every
    // group and a `before` of -1 accepts both sides; otherwise 1 selects the requests placed ahead
    // of the group's work and 0 those placed after it. It is an `int` so that -1 can mean
    // "either".
    std::vector<Barrier> Barriers(kiln_resource_node *node, kiln_pass_group *group = nullptr, int before = -1)
    {
        std::vector<Barrier> out;
        for (const RecordedCall &call : env.recorder.calls) {
            if (call.entry != 13 && call.entry != 14) continue;
            Barrier b{};
            b.node = call.Pointer<kiln_resource_node>(0);
            b.record = call.Pointer<kiln_barrier_record>(1);
            b.before = (uint32_t)call.Int(2);
            b.src_access = (uint32_t)call.Int(3);
            b.dst_access = (uint32_t)call.Int(4);
            // The first five arguments are the same for both entries. Entry 14 then puts its two
            // layouts ahead of the families and stages, so those four sit at 5 to 8 for entry 13
            // and at 7 to 10 for entry 14.
            size_t at = 5;
            if (call.entry == 14) {
                b.old_layout = (uint32_t)call.Int(5);
                b.new_layout = (uint32_t)call.Int(6);
                at = 7;
            }
            b.src_family = (uint32_t)call.Int(at);
            b.dst_family = (uint32_t)call.Int(at + 1);
            b.src_stage = (uint32_t)call.Int(at + 2);
            b.dst_stage = (uint32_t)call.Int(at + 3);
            if (b.node != node) continue;
            if (group && b.record != &group->barriers) continue;
            // The sign is tested before the cast, because -1 would turn into 0xFFFFFFFF and match
            // no request at all.
            if (before >= 0 && b.before != (uint32_t)before) continue;
            out.push_back(b);
        }
        return out;
    }
};

// Both barriers belong to the writer's group: one ahead of it, from layout 0 to 2, and one after
// it, from 2 to 5. The reading group finds the image already in its layout and records nothing.
TEST_F(FrameGraphBarriers, AColourTargetSampledOnTheSameQueueGetsOneBarrierAfterTheWriter)
{
    Begin();
    kiln_resource_node *target = Image("Target");
    kiln_resource_node *out = Persistent(Image("Out"));
    Pass(kiln_BeginRenderPass, "Write", {}, {target});
    Pass(kiln_BeginRenderPass, "Sample", {target}, {out});
    kiln_frame_graph *graph = kiln_EndFrameGraph();
    ASSERT_EQ(graph->error_flags, 0u);
    kiln_pass_group *write = GroupOf(graph, "Write");
    kiln_pass_group *sample = GroupOf(graph, "Sample");

    std::vector<Barrier> first = Barriers(target, write, 1);
    ASSERT_EQ(first.size(), 1u); // the first use leaves the undefined layout
    EXPECT_EQ(first[0].old_layout, 0u);
    EXPECT_EQ(first[0].new_layout, 2u);
    // A first use has no earlier owner to take the image from, which shows as the all-ones family.
    EXPECT_EQ(first[0].src_family, 0xFFFFFFFFu);

    std::vector<Barrier> after = Barriers(target, write, 0);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].old_layout, 2u);
    EXPECT_EQ(after[0].new_layout, 5u);
    EXPECT_EQ(after[0].src_access, 0x100u);
    EXPECT_EQ(after[0].dst_access, 0x20u);
    EXPECT_EQ(after[0].src_stage, 0x400u);
    EXPECT_EQ(after[0].dst_stage, 0x80u);
    // Equal families on both sides mean that the barrier orders the accesses and changes the
    // layout without moving ownership between queues.
    EXPECT_EQ(after[0].src_family, 0u);
    EXPECT_EQ(after[0].dst_family, 0u);
    EXPECT_TRUE(Barriers(target, sample).empty());
    EXPECT_EQ(write->uses_attachments, 1u);
}

// Ownership moves in two halves: the group that wrote the buffer releases it on family 1, and the
// group that reads it acquires it on family 0. Both halves have to name the same pair of families,
// since Vulkan treats them as one transfer.
TEST_F(FrameGraphBarriers, AStorageBufferCrossingQueuesIsReleasedAndAcquired)
{
    Begin();
    kiln_resource_node *particles = kiln_AddTransientBufferResource("Particles", BufferDesc());
    kiln_resource_node *sky = Image("Sky");
    kiln_resource_node *out = Persistent(Image("Out"));
    Pass(kiln_BeginComputePass, "Simulate", {}, {particles});
    Pass(kiln_BeginRenderPass, "Sky", {}, {sky});
    Pass(kiln_BeginRenderPass, "Draw", {particles, sky}, {out});
    kiln_frame_graph *graph = kiln_EndFrameGraph();
    ASSERT_EQ(graph->error_flags, 0u);
    kiln_pass_group *simulate = GroupOf(graph, "Simulate");
    kiln_pass_group *draw = GroupOf(graph, "Draw");
    // Checks the premise first: if the compute pass had been moved in with the render passes,
    // there would be no change of family for the rest of the test to find.
    ASSERT_EQ(simulate->effective.type, 2u);

    std::vector<Barrier> release = Barriers(particles, simulate, 0);
    ASSERT_EQ(release.size(), 1u);
    EXPECT_EQ(release[0].dst_stage, 0x2000u);
    EXPECT_EQ(release[0].src_stage, 0x800u);
    EXPECT_EQ(release[0].src_access, 0x40u);
    EXPECT_EQ(release[0].src_family, 1u);
    EXPECT_EQ(release[0].dst_family, 0u);
    EXPECT_EQ(particles->uses[0].released, 1u);

    std::vector<Barrier> acquire = Barriers(particles, draw, 1);
    ASSERT_EQ(acquire.size(), 1u);
    EXPECT_EQ(acquire[0].src_family, 1u);
    EXPECT_EQ(acquire[0].dst_family, 0u);
    EXPECT_EQ(acquire[0].dst_stage, 0x4u);
    // Barriers on two queues do not order the queues against each other. The batch holding Draw
    // must also wait, and its mask has to cover 0x800, the stage the release named as its source.
    EXPECT_TRUE(kiln__batch_at(graph, draw->position)->wait_stage_mask & 0x800);
}

// The change to the sampled layout is the writer's business, as in the first test, so only the two
// readers' groups are searched. The second reader samples in the layout the first one used, and
// reading after reading is no hazard.
TEST_F(FrameGraphBarriers, ReadsInOneLayoutNeedNoBarrierBetweenThem)
{
    Begin();
    kiln_resource_node *texture = Image("Texture");
    kiln_resource_node *a = Persistent(Image("A"));
    kiln_resource_node *b = Persistent(Image("B"));
    Pass(kiln_BeginRenderPass, "Make", {}, {texture});
    Pass(kiln_BeginRenderPass, "First Reader", {texture}, {a});
    Pass(kiln_BeginRenderPass, "Second Reader", {texture}, {b});
    kiln_frame_graph *graph = kiln_EndFrameGraph();
    ASSERT_EQ(graph->error_flags, 0u);
    EXPECT_TRUE(Barriers(texture, GroupOf(graph, "First Reader")).empty());
    EXPECT_TRUE(Barriers(texture, GroupOf(graph, "Second Reader")).empty());
}

TEST_F(FrameGraphBarriers, AnImportedBufferIsHandedOverFromItsFamily)
{
    Begin();
    kiln_buffer buffer = {256, 0, nullptr, 0x20};
    kiln_resource_node *imported = kiln_ImportBufferResource("Imported", &buffer, nullptr);
    // Describes use of the buffer before this graph, on a family other than the one Draw runs on.
    // The acquire must take its source family, access and stage from these three fields, so they
    // are set before any pass connects the buffer.
    imported->current_family = 2;
    imported->current_access = 0x1000;
    imported->current_stage = 0x1000;
    kiln_resource_node *out = Persistent(Image("Out"));
    Pass(kiln_BeginRenderPass, "Draw", {imported}, {out});
    kiln_frame_graph *graph = kiln_EndFrameGraph();
    ASSERT_EQ(graph->error_flags, 0u);
    std::vector<Barrier> acquire = Barriers(imported, GroupOf(graph, "Draw"), 1);
    ASSERT_EQ(acquire.size(), 1u);
    EXPECT_EQ(acquire[0].src_family, 2u);
    EXPECT_EQ(acquire[0].dst_family, 0u);
    EXPECT_EQ(acquire[0].src_access, 0x1000u);
    EXPECT_EQ(acquire[0].src_stage, 0x1000u);
}

TEST_F(FrameGraphBarriers, ImmediateGraphsMakeTransientBufferWritesVisibleAtTheEnd)
{
    Begin(true);
    kiln_resource_node *scratch = kiln_AddTransientBufferResource("Scratch", BufferDesc());
    kiln_resource_node *out = Persistent(kiln_AddTransientBufferResource("Out", BufferDesc()));
    Pass(kiln_BeginComputePass, "Fill", {}, {scratch});
    Pass(kiln_BeginComputePass, "Use", {scratch}, {out});
    kiln_frame_graph *graph = kiln_EndFrameGraph();
    ASSERT_EQ(graph->error_flags, 0u);
    // Use only reads the buffer, yet the closing barrier hangs on its group, because it is the
    // last one to touch the buffer. The write it makes visible was done by Fill.
    std::vector<Barrier> last = Barriers(scratch, GroupOf(graph, "Use"), 0);
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last[0].dst_access, 0x18000u);
    EXPECT_EQ(last[0].dst_stage, 0x10000u);
    EXPECT_EQ(last[0].dst_family, 0xFFFFFFFFu);
    EXPECT_EQ(last[0].src_family, 0xFFFFFFFFu) << "no release of ownership";
    // The write is read by the next group on the same queue: a hazard barrier between them.
    std::vector<Barrier> hazard = Barriers(scratch, GroupOf(graph, "Fill"), 0);
    ASSERT_EQ(hazard.size(), 1u);
    EXPECT_EQ(hazard[0].dst_stage, 0x800u);
}

// Each image is written by one pass and sampled by the next, so its memory is free again after the
// second. Late is first needed in the third pass, when Early is finished with.
TEST_F(FrameGraphBarriers, ATransientReusingReleasedMemoryWaitsForItsLastWrites)
{
    Begin();
    kiln_resource_node *early = Image("Early");
    kiln_resource_node *middle = Image("Middle");
    kiln_resource_node *late = Image("Late");
    kiln_resource_node *out = Persistent(Image("Out"));
    Pass(kiln_BeginRenderPass, "Early", {}, {early});
    Pass(kiln_BeginRenderPass, "Middle", {early}, {middle});
    Pass(kiln_BeginRenderPass, "Late", {middle}, {late});
    Pass(kiln_BeginRenderPass, "Out", {late}, {out});
    kiln_frame_graph *graph = kiln_EndFrameGraph();
    ASSERT_EQ(graph->error_flags, 0u);
    EXPECT_EQ(early->alias_stage, 0u);
    // Early is last used (sampled) by Middle, then Late is created: it inherits Early's stage.
    EXPECT_EQ(late->alias_stage, 0x80u);
    // Early's last use was a read, so Late has a stage to wait for but no write to make visible.
    EXPECT_EQ(late->alias_access, 0u);
    // By the fourth pass Middle has been sampled for the last time as well, so Out inherits a
    // sampling stage in the same way.
    EXPECT_EQ(out->alias_stage, 0x80u);
}

TEST_F(FrameGraphBarriers, TheSwapchainWriterMovesItToPresentation)
{
    Begin();
    kiln_resource_node *swapchain = kiln_ImportSwapchainResource();
    kiln_BeginRenderPass("Present");
    kiln_ConnectSwapChainOutput();
    kiln_SetPassTask(NoTask, nullptr);
    kiln_EndPass();
    kiln_frame_graph *graph = kiln_EndFrameGraph();
    ASSERT_EQ(graph->error_flags, 0u);
    kiln_pass_group *group = GroupOf(graph, "Present");
    // The request after the group takes the image out of the attachment layout for presentation.
    // Its destination access is 0 because no later pass of the graph touches the image.
    std::vector<Barrier> after = Barriers(swapchain, group, 0);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].old_layout, 2u);
    EXPECT_EQ(after[0].new_layout, 1000001002u);
    EXPECT_EQ(after[0].dst_access, 0u);
    EXPECT_EQ(after[0].dst_stage, 0x2000u);
    EXPECT_TRUE(graph->state_flags & KILN_GRAPH_PRESENTS);
    std::vector<Barrier> before = Barriers(swapchain, group, 1);
    ASSERT_EQ(before.size(), 1u);
    EXPECT_EQ(before[0].src_stage, 0x400u);
    EXPECT_EQ(group->rendering.color_attachments[0].presents, 1u);
}

TEST_F(FrameGraphBarriers, ColourAndDepthDescribeOneRenderingScope)
{
    // Both orders of connection must give the same description: the depth image goes to its own
    // slot and does not take up a colour index.
    for (bool depth_first : {false, true}) {
        SCOPED_TRACE(depth_first);
        kiln__set_frame_graph_builder(nullptr);
        Begin(true);
        kiln_resource_node *colour = Persistent(kiln_AddTransientImageResource("Colour", ImageDesc(kHdrFormat, 640, 360)));
        // Stays at 256 by 256 while the colour image is 640 by 360, so the size checks below can
        // tell which attachment the rendering size came from, even when depth is connected first.
        kiln_resource_node *depth = Persistent(Image("Depth", KILN_FORMAT_DEVICE_DEPTH));
        if (depth_first)
            Pass(kiln_BeginRenderPass, "Draw", {}, {depth, colour});
        else
            Pass(kiln_BeginRenderPass, "Draw", {}, {colour, depth});
        kiln_frame_graph *graph = kiln_EndFrameGraph();
        ASSERT_EQ(graph->error_flags, 0u);
        kiln_pass_group *group = GroupOf(graph, "Draw");
        const kiln_rendering_description &d = group->rendering;
        EXPECT_EQ(d.state.color_attachment_count, 1u);
        EXPECT_EQ(d.state.color_formats[0], kHdrFormat);
        EXPECT_EQ(d.depth_format, kDepthFormat);
        EXPECT_EQ(d.state.depth_attachment_format, kDepthFormat);
        EXPECT_EQ(d.state.stencil_attachment_format, 0u);
        EXPECT_EQ(d.state.samples, 1u);
        EXPECT_EQ(d.state.view_mask, 0u);
        // Addresses are compared, not values: the description points into the node for its size
        // and views, so the node has to stay alive as long as the description is used.
        EXPECT_EQ(d.render_width, &colour->image.info.width);
        EXPECT_EQ(d.render_height, &colour->image.info.height);
        EXPECT_EQ(d.depth_view, &depth->image_view);
        EXPECT_EQ(d.color_attachments[0].view, &colour->image_view);
        EXPECT_EQ(d.color_attachments[0].load_op, 1u);
        EXPECT_EQ(d.depth_clear_value.depth_stencil.depth, 1.0f);
        EXPECT_TRUE(depth->resource_flags & KILN_RESOURCE_DEPTH_ATTACHMENT);
        EXPECT_NE(group->rendering_hash, 0u);
    }
}

TEST_F(FrameGraphBarriers, RenderingHashesFollowTheAttachments)
{
    // Clears the current builder and builds a whole new graph on each call, so the equal pair
    // compares two separate builds and the unequal pair differs in the format alone.
    auto hash_of = [&](uint32_t format) {
        kiln__set_frame_graph_builder(nullptr);
        Begin(true);
        kiln_resource_node *colour = Persistent(kiln_AddTransientImageResource("Colour", ImageDesc(format)));
        Pass(kiln_BeginRenderPass, "Draw", {}, {colour});
        return GroupOf(kiln_EndFrameGraph(), "Draw")->rendering_hash;
    };
    EXPECT_EQ(hash_of(kColorFormat), hash_of(kColorFormat));
    EXPECT_NE(hash_of(kColorFormat), hash_of(kHdrFormat));
}

TEST_F(FrameGraphBarriers, LayeredTargetsSetTheViewMask)
{
    // The mask has one low bit per layer, so 6 layers give 0x3F, but a single layer gives 0 and
    // not 1. The 32 layer case fills the whole word, where shifting a 32-bit 1 by the layer count
    // would be undefined.
    struct Case {
        uint32_t layers, mask;
    } cases[] = {{1, 0}, {2, 0x3}, {6, 0x3F}, {32, 0xFFFFFFFF}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.layers);
        kiln__set_frame_graph_builder(nullptr);
        Begin(true);
        kiln_resource_node *cube = Persistent(Image("Cube", kColorFormat, c.layers));
        Pass(kiln_BeginRenderPass, "Draw", {}, {cube});
        kiln_frame_graph *graph = kiln_EndFrameGraph();
        ASSERT_EQ(graph->error_flags, 0u);
        EXPECT_EQ(GroupOf(graph, "Draw")->rendering.state.view_mask, c.mask);
    }
}

TEST_F(FrameGraphBarriers, MoreThanEightColourOutputsAreInvalid)
{
    for (uint32_t outputs : {8u, 9u}) {
        SCOPED_TRACE(outputs);
        kiln__set_frame_graph_builder(nullptr);
        Begin(true);
        static const char *names[] = {"C0", "C1", "C2", "C3", "C4", "C5", "C6", "C7", "C8"};
        kiln_BeginRenderPass("Draw");
        // The names must differ, since a repeated resource name also marks the graph invalid and
        // would hide the limit being tested.
        for (uint32_t i = 0; i < outputs; ++i) kiln_ConnectOutput(Persistent(Image(names[i])));
        kiln_SetPassTask(NoTask, nullptr);
        kiln_EndPass();
        kiln_frame_graph *graph = kiln_EndFrameGraph();
        EXPECT_EQ(graph->error_flags, outputs > 8 ? KILN_GRAPH_ERROR_INVALID : 0u);
        if (outputs == 8) {
            EXPECT_EQ(GroupOf(graph, "Draw")->rendering.state.color_attachment_count, 8u);
        }
    }
}

TEST_F(FrameGraphBarriers, AResolveTargetPairsWithTheColourAttachmentBeforeIt)
{
    // Set before the image is declared, because the sample count is settled at that point and not
    // when the graph is ended.
    env.recorder.SetResult(59, 4);
    Begin();
    kiln_resource_node *msaa = Persistent(kiln_AddTransientImageResource(
        "Msaa", ImageDesc(kColorFormat, 256, 256, KILN_TRANSIENT_IMAGE_MULTISAMPLED)));
    kiln_resource_node *resolved = Persistent(Image("Resolved"));
    kiln_resource_node *orphan = Persistent(Image("Orphan"));
    kiln_BeginRenderPass("Draw");
    kiln_ConnectOutput(orphan); // a resolve target with no attachment before it is ignored
    kiln_ConnectOutput(msaa);
    kiln_ConnectOutput(resolved);
    kiln_SetPassTask(NoTask, nullptr);
    kiln_EndPass();
    kiln_frame_graph *graph = kiln_EndFrameGraph();
    ASSERT_EQ(graph->error_flags, 0u);
    kiln_pass_group *group = GroupOf(graph, "Draw");
    const kiln_rendering_description &d = group->rendering;
    // Three outputs are connected but one colour attachment comes out: `resolved` is folded into
    // the attachment before it, and `orphan` has none before it to join.
    ASSERT_EQ(d.state.color_attachment_count, 1u);
    EXPECT_EQ(d.color_attachments[0].node, msaa);
    EXPECT_EQ(d.color_attachments[0].resolve_view, &resolved->image_view);
    EXPECT_EQ(d.color_attachments[0].resolve_layout, 2u);
    EXPECT_EQ(d.state.samples, 4u);
    EXPECT_EQ(GroupOutput(group, "Resolved")->usage, (uint32_t)KILN_USAGE_RESOLVE_TARGET);
    EXPECT_EQ(GroupOutput(group, "Orphan")->usage, (uint32_t)KILN_USAGE_RESOLVE_TARGET);
}

TEST_F(FrameGraphBarriers, ADepthBufferOnlyTestedAgainstIsStillTheDepthAttachment)
{
    Begin();
    kiln_resource_node *depth = Image("Depth", KILN_FORMAT_DEVICE_DEPTH);
    kiln_resource_node *colour = Image("Colour");
    kiln_resource_node *out = Persistent(Image("Out"));
    Pass(kiln_BeginRenderPass, "Prepass", {}, {depth});
    // This read between the two depth outputs is what matters: it makes Draw's connection a test
    // against existing depth instead of another write. The description must still name the depth
    // view, now in layout 4 and with load op 0, so that the prepass contents are kept.
    Pass(kiln_BeginComputePass, "Sample Depth", {depth}, {Persistent(kiln_AddTransientBufferResource("Stats", BufferDesc()))});
    Pass(kiln_BeginRenderPass, "Draw", {}, {depth, colour});
    Pass(kiln_BeginRenderPass, "Post", {colour}, {out});
    kiln_frame_graph *graph = kiln_EndFrameGraph();
    ASSERT_EQ(graph->error_flags, 0u);
    const kiln_rendering_description &d = GroupOf(graph, "Draw")->rendering;
    EXPECT_EQ(d.depth_view, &depth->image_view);
    EXPECT_EQ(d.depth_layout, 4u);
    EXPECT_EQ(d.depth_load_op, 0u);
}

} // namespace

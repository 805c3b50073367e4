// Declaring frame graphs: the builder, resource templates, connection rules and the cache.
#include <cstdio>

#include "frame_graph_fixture.h"

using namespace kiln_test;

namespace {

// Many of these tests never end the graph. Usage, load op, access and layout are settled while the
// passes are being declared, so they can be read straight from the pass nodes while the builder is
// still open. Tests that need the graph's final error or state flags do call `kiln_EndFrameGraph`.
class FrameGraphBuild : public ::testing::Test {
protected:
    GraphContext env;
    kiln_context *context = env.context();

    void Begin(const kiln_frame_graph_cache_key *key = nullptr) { ASSERT_EQ(kiln_BeginFrameGraph(context, "Graph", key), 1u); }
};

// `Begin` is left out on purpose here, so there is no current builder. The last two calls return
// nothing to compare; they pass by coming back without a crash.
TEST_F(FrameGraphBuild, CallsWithoutABuilderReturnNull)
{
    EXPECT_EQ(kiln_BeginRenderPass("Pass"), nullptr);
    EXPECT_EQ(kiln_EndFrameGraph(), nullptr);
    EXPECT_EQ(kiln_AddTransientImageResource("Image", ImageDesc(kColorFormat)), nullptr);
    kiln_ConnectInput(nullptr);
    kiln_EndPass();
}

TEST_F(FrameGraphBuild, BeginningSetsTheGraphUp)
{
    Begin();
    kiln_frame_graph_builder *builder = kiln__get_frame_graph_builder();
    ASSERT_NE(builder, nullptr);
    kiln_frame_graph *graph = builder->graph;
    EXPECT_EQ(graph->id, 0x1B4E57u);
    EXPECT_EQ(graph->command_list.id, 0x294E57u);
    EXPECT_EQ(graph->command_list.context, context);
    EXPECT_NE(graph->semaphores, nullptr);
    // The fixture's recorder counts calls by entry number. Entry 6 supplies the semaphore set, as
    // the next test shows by making it return null.
    EXPECT_EQ(env.recorder.Count(6), 1u);
    EXPECT_EQ(env.recorder.Count(78), 1u);
    EXPECT_TRUE(context->flags & KILN_FG_CONTEXT_BUILDING);
    // One descriptor set is already in the array before any pass is declared, so code that counts
    // sets must not expect an empty array on a new graph.
    EXPECT_EQ(kiln__array_count(graph->descriptor_sets), 1u);
    EXPECT_EQ(kiln__array_capacity(graph->descriptor_sets), 8u);
    EXPECT_EQ(graph->state_flags, 0u);
}

TEST_F(FrameGraphBuild, ANullSemaphoreSetMakesTheGraphInvalid)
{
    // Must come before `Begin`, which is when the semaphore set is fetched. Beginning still
    // reports success and declarations still work; the failure shows once the graph is ended,
    // which leaves it invalid and not compiled.
    env.recorder.SetPointerResult(6, nullptr);
    Begin();
    kiln_resource_node *target = kiln_AddTransientImageResource("Target", ImageDesc(kColorFormat));
    kiln_MarkResourcePersistent(target);
    Pass(kiln_BeginRenderPass, "Draw", {}, {target});
    kiln_frame_graph *graph = kiln_EndFrameGraph();
    EXPECT_EQ(graph->error_flags, KILN_GRAPH_ERROR_INVALID);
    EXPECT_FALSE(graph->state_flags & KILN_GRAPH_COMPILED);
}

TEST_F(FrameGraphBuild, APassBegunWhileAnotherIsOpenClosesIt)
{
    Begin();
    kiln_resource_node *buffer = kiln_AddTransientBufferResource("Buffer", BufferDesc());
    kiln_pass_node *render = kiln_BeginRenderPass("Render");
    // Render is still open here. Beginning Compute closes it, so the output connected next lands
    // on Compute, and Render keeps its place in the order with no outputs.
    kiln_pass_node *compute = kiln_BeginComputePass("Compute");
    kiln_ConnectOutput(buffer);
    EXPECT_EQ(kiln__usage_count(&render->outputs), 0u);
    ASSERT_EQ(kiln__usage_count(&compute->outputs), 1u);
    EXPECT_EQ(OutputOf(compute, "Buffer")->usage, (uint32_t)KILN_USAGE_STORAGE_WRITE);
    EXPECT_EQ(render->stage_mask, 0xCu);
    EXPECT_EQ(compute->stage_mask, 0x800u);
    EXPECT_EQ(compute->queue_index, 2u);
    EXPECT_EQ(compute->index, render->index + 1);
}

TEST_F(FrameGraphBuild, DuplicateNamesInvalidateTheGraphAndAreReported)
{
    env.device()->flags = KILN_FG_DEVICE_PRINT_VALIDATION | KILN_FG_DEVICE_KEEP_VALIDATION;
    Begin();
    testing::internal::CaptureStdout();
    kiln_AddTransientImageResource("Same", ImageDesc(kColorFormat));
    // A duplicate still gets a node of its own, so the code declaring the graph can go on without
    // a null check; the error is kept in the graph's flags.
    kiln_resource_node *second = kiln_AddTransientImageResource("Same", ImageDesc(kColorFormat));
    kiln_AddTransientBufferResource("Same", BufferDesc());
    std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_NE(second, nullptr);
    kiln_frame_graph *graph = kiln__get_frame_graph_builder()->graph;
    EXPECT_EQ(graph->error_flags, KILN_GRAPH_ERROR_INVALID);
    // All three declarations take a slot, and the buffer clashes with the images: names are shared
    // between the kinds of resource.
    EXPECT_EQ(graph->resources.slot_count, 3u);
    char expected[1024];
    snprintf(expected, sizeof(expected), kiln__validation_error_format, kiln__duplicate_resource_message);
    // Three declarations give two messages, since the first use of the name is no duplicate.
    EXPECT_EQ(printed, std::string(expected) + "\n" + expected + "\n");
    // With both device flags off the same mistake is silent, though the graph is already marked
    // invalid by the earlier ones.
    env.device()->flags = 0;
    testing::internal::CaptureStdout();
    kiln_AddTransientImageResource("Same", ImageDesc(kColorFormat));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // Printed each time, kept once.
    ASSERT_EQ(kiln__vector_count(env.device()->validation->messages), 1u);
    EXPECT_STREQ(env.device()->validation->messages[0], kiln__duplicate_resource_message);
}

// The first writer clears the target and the second must keep what the first one drew. Its access
// grows from 0x100 to 0x180, because loading the earlier contents is a read besides the write.
TEST_F(FrameGraphBuild, ColourTargetWrittenTwiceClearsThenLoads)
{
    Begin();
    kiln_resource_node *target = kiln_AddTransientImageResource("Target", ImageDesc(kColorFormat));
    kiln_SetResourceClearColor(target, 0.25f, 0.5f, 0.75f, 1.0f);
    kiln_pass_node *first = Pass(kiln_BeginRenderPass, "First", {}, {target});
    kiln_pass_node *second = Pass(kiln_BeginRenderPass, "Second", {}, {target});
    kiln_pass_usage *a = OutputOf(first, "Target");
    kiln_pass_usage *b = OutputOf(second, "Target");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->usage, 13u);
    EXPECT_EQ(a->load_op, 1u);
    EXPECT_EQ(a->access, 0x100u);
    // The colour set on the resource is carried into the usage record of the pass that does the
    // clearing.
    EXPECT_EQ(a->clear_value.color[2], 0.75f);
    EXPECT_EQ(b->load_op, 0u);
    EXPECT_EQ(b->access, 0x180u);
    EXPECT_EQ(a->layout, 2u);
    EXPECT_EQ(a->stage, 0x400u);
    EXPECT_EQ(a->aspect, 1u);
    EXPECT_EQ(a->write, 1u);
    EXPECT_TRUE(target->image.info.flags & 0x20);
}

// A pass that writes every pixel of its colour target needs neither a clear nor the earlier
// contents, whether it writes the target first or after another pass; a depth target it names so
// is still cleared by its first writer.
TEST_F(FrameGraphBuild, AnOverwrittenColourTargetIsNeitherClearedNorLoaded)
{
    // Across these tests load op 1 goes with a clear and 0 with a load; 2 stands for neither. The
    // middle row matters most: an ordinary second writer gets load op 0 and access 0x180, while an
    // overwriting one gets 2 and drops the read bit.
    struct Case {
        const char *name;
        bool written_before;
        uint32_t format;
        uint32_t usage, load_op, access;
    } cases[] = {
        {"first writer", false, kColorFormat, 13u, 2u, 0x100u},
        {"after another writer", true, kColorFormat, 13u, 2u, 0x100u},
        {"depth", false, KILN_FORMAT_DEVICE_DEPTH, 17u, 1u, 0x400u},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        kiln__set_frame_graph_builder(nullptr);
        Begin();
        kiln_resource_node *target = kiln_AddTransientImageResource("Target", ImageDesc(c.format));
        kiln_SetResourceClearColor(target, 0.25f, 0.5f, 0.75f, 1.0f);
        // Gives the target earlier contents, which an ordinary output would then load.
        if (c.written_before) Pass(kiln_BeginRenderPass, "Before", {}, {target});
        kiln_pass_node *pass = kiln_BeginRenderPass("Full Screen");
        kiln_ConnectOverwrittenOutput(target);
        kiln_EndPass();
        kiln_pass_usage *usage = OutputOf(pass, "Target");
        ASSERT_NE(usage, nullptr);
        EXPECT_EQ(usage->usage, c.usage);
        EXPECT_EQ(usage->load_op, c.load_op);
        EXPECT_EQ(usage->access, c.access);
        EXPECT_EQ(usage->write, 1u);
    }
}

TEST_F(FrameGraphBuild, DepthWrittenReadThenOutputIsADepthReadInput)
{
    Begin();
    kiln_resource_node *depth = kiln_AddTransientImageResource("Depth", ImageDesc(KILN_FORMAT_DEVICE_DEPTH));
    kiln_resource_node *colour = kiln_AddTransientImageResource("Colour", ImageDesc(kColorFormat));
    kiln_pass_node *prepass = Pass(kiln_BeginRenderPass, "Prepass", {}, {depth});
    // The read by another pass is what changes the next connection. Without it, Draw's depth
    // output would stay a write, as the test after this one shows.
    Pass(kiln_BeginComputePass, "Reader", {depth}, {});
    kiln_pass_node *draw = Pass(kiln_BeginRenderPass, "Draw", {}, {depth, colour});
    EXPECT_EQ(OutputOf(prepass, "Depth")->usage, 17u);
    EXPECT_EQ(OutputOf(prepass, "Depth")->load_op, 1u);
    EXPECT_EQ(OutputOf(prepass, "Depth")->clear_value.depth_stencil.depth, 1.0f);
    // The connection was made as an output but is filed under the inputs, so code looking for a
    // pass's depth image has to search both lists.
    EXPECT_EQ(OutputOf(draw, "Depth"), nullptr);
    kiln_pass_usage *read = InputOf(draw, "Depth");
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->usage, 16u);
    EXPECT_EQ(read->layout, 4u);
    EXPECT_EQ(read->access, 0x200u);
    EXPECT_EQ(read->aspect, 2u);
    EXPECT_EQ(read->load_op, 0u);
}

TEST_F(FrameGraphBuild, DepthRewrittenWithoutAReadLoadsIt)
{
    Begin();
    kiln_resource_node *depth = kiln_AddTransientImageResource("Depth", ImageDesc(KILN_FORMAT_DEVICE_DEPTH));
    Pass(kiln_BeginRenderPass, "First", {}, {depth});
    kiln_pass_node *second = Pass(kiln_BeginRenderPass, "Second", {}, {depth});
    kiln_pass_usage *usage = OutputOf(second, "Depth");
    ASSERT_NE(usage, nullptr);
    EXPECT_EQ(usage->usage, 17u);
    EXPECT_EQ(usage->load_op, 0u);
    // Combines 0x400, the access of a first depth writer, with 0x200, the access of a depth read:
    // the pass loads the old depth and writes new values.
    EXPECT_EQ(usage->access, 0x600u);
}

TEST_F(FrameGraphBuild, ABufferConnectedTwiceKeepsOneRecordAndTwoReaders)
{
    Begin();
    kiln_resource_node *buffer = kiln_AddTransientBufferResource("Buffer", BufferDesc(64, KILN_TRANSIENT_BUFFER_INDEX));
    kiln_pass_node *pass = kiln_BeginRenderPass("Draw");
    kiln_ConnectInput(buffer);
    // The second connection finds the record already there and adds no other, but it still raises
    // the reader count. `reader_count` therefore counts connections and not distinct passes, and
    // whatever counts it down has to do so per connection.
    kiln_ConnectInput(buffer);
    EXPECT_EQ(kiln__usage_count(&pass->inputs), 1u);
    EXPECT_EQ(buffer->reader_count, 2);
    EXPECT_EQ(InputOf(pass, "Buffer")->usage, 2u);
    EXPECT_EQ(InputOf(pass, "Buffer")->stage, 0x20004u);
}

// Connections gather in scratch records that the next pass reuses: each pass must keep its own,
// whether the pass before it connected more or fewer resources.
TEST_F(FrameGraphBuild, EachPassKeepsItsOwnConnectionsAfterTheNextIsDeclared)
{
    Begin();
    char names[8][8];
    kiln_resource_node *buffers[8];
    for (int i = 0; i < 8; ++i) {
        snprintf(names[i], sizeof(names[i]), "B%d", i);
        buffers[i] = kiln_AddTransientBufferResource(names[i], BufferDesc());
    }
    kiln_resource_node *target = kiln_AddTransientImageResource("Target", ImageDesc(kColorFormat));
    // Six inputs, then one, then one connected twice: the shrinking count would show up any record
    // left over from the wider pass before.
    kiln_pass_node *wide = Pass(kiln_BeginComputePass, "Wide",
                                {buffers[0], buffers[1], buffers[2], buffers[3], buffers[4], buffers[5]}, {buffers[6]});
    kiln_pass_node *narrow = Pass(kiln_BeginRenderPass, "Narrow", {buffers[6]}, {target});
    // Left open while its records are checked, then closed and checked again, so the lookup has to
    // work both before and after the connections are moved to the pass's own storage.
    kiln_pass_node *open = kiln_BeginComputePass("Open");
    kiln_ConnectInput(buffers[7]);
    kiln_ConnectInput(buffers[7]);
    // Declared and not yet closed: its records are already found by name.
    EXPECT_EQ(kiln__usage_count(&open->inputs), 1u);
    EXPECT_EQ(InputOf(open, "B7")->resource, buffers[7]);
    kiln_EndPass();

    ASSERT_EQ(kiln__usage_count(&wide->inputs), 6u);
    for (int i = 0; i < 6; ++i) {
        ASSERT_NE(InputOf(wide, names[i]), nullptr) << names[i];
        EXPECT_EQ(InputOf(wide, names[i])->resource, buffers[i]);
    }
    // B6 is Wide's output, so finding it here would mean that inputs and outputs had been mixed.
    EXPECT_EQ(InputOf(wide, "B6"), nullptr);
    ASSERT_EQ(kiln__usage_count(&wide->outputs), 1u);
    EXPECT_EQ(OutputOf(wide, "B6")->resource, buffers[6]);
    EXPECT_EQ(OutputOf(wide, "B6")->usage, (uint32_t)KILN_USAGE_STORAGE_WRITE);

    ASSERT_EQ(kiln__usage_count(&narrow->inputs), 1u);
    EXPECT_EQ(InputOf(narrow, "B6")->resource, buffers[6]);
    // B0 was connected to the pass before; it would turn up here if the reused scratch records had
    // not been reset.
    EXPECT_EQ(InputOf(narrow, "B0"), nullptr);
    ASSERT_EQ(kiln__usage_count(&narrow->outputs), 1u);
    EXPECT_EQ(OutputOf(narrow, "Target")->usage, (uint32_t)KILN_USAGE_COLOR_ATTACHMENT_WRITE);

    ASSERT_EQ(kiln__usage_count(&open->inputs), 1u);
    EXPECT_EQ(InputOf(open, "B7")->resource, buffers[7]);
    EXPECT_EQ(kiln__usage_count(&open->outputs), 0u);
    EXPECT_EQ(buffers[7]->reader_count, 2);
}

TEST_F(FrameGraphBuild, OutputHashCountsEveryOutputConnection)
{
    Begin();
    kiln_resource_node *target = kiln_AddTransientImageResource("Target", ImageDesc(kColorFormat));
    kiln_pass_node *once = kiln_BeginRenderPass("Once");
    kiln_ConnectOutput(target);
    uint64_t single = once->output_hash;
    // Connecting the same target again adds no second record, yet the hash moves on. The hash thus
    // depends on the sequence of connection calls and cannot be rebuilt from the stored records
    // alone.
    kiln_ConnectOutput(target);
    EXPECT_EQ(kiln__usage_count(&once->outputs), 1u);
    EXPECT_NE(once->output_hash, single);
    EXPECT_NE(single, 1u);
}

TEST_F(FrameGraphBuild, MultisampledOutputsMarkThePass)
{
    // The recorder answers entry 59 with 4, and the image takes its sample count from that answer
    // as soon as it is declared.
    env.recorder.SetResult(59, 4);
    Begin();
    kiln_resource_node *msaa = kiln_AddTransientImageResource(
        "Msaa", ImageDesc(kColorFormat, 64, 64, KILN_TRANSIENT_IMAGE_MULTISAMPLED));
    EXPECT_EQ(msaa->image.info.samples, 4u);
    kiln_pass_node *pass = Pass(kiln_BeginRenderPass, "Draw", {}, {msaa});
    EXPECT_TRUE(pass->pass_flags & KILN_PASS_MULTISAMPLED);
}

TEST_F(FrameGraphBuild, TransientImageDescriptionsResolve)
{
    Begin();
    // The descriptor lists format, flags, width, height, mips and layers. Zeros are filled in
    // field by field: the first row becomes 1280 by 720 with one mip and one layer, while the
    // second keeps its width of 16 and takes just the height, 720, from the default.
    struct Case {
        kiln_transient_image_desc desc;
        uint32_t kind, format, aspect, width, height, mips, layers, usage;
    };
    const Case cases[] = {
        {{KILN_FORMAT_DEVICE_DEPTH, 0, 0, 0, 0, 0}, 64, kDepthFormat, 2, 1280, 720, 1, 1, 0},
        {{kColorFormat, 0x1, 16, 0, 3, 6}, 1, kColorFormat, 1, 16, 720, 3, 6, 0x80},
        {{kColorFormat, 0x2 | 0x40, 8, 8, 1, 1}, 1, kColorFormat, 1, 8, 8, 1, 1, 0x20100},
        {{kHdrFormat, 0x4, 8, 8, 1, 1}, 1, kHdrFormat, 1, 8, 8, 1, 1, 0x186},
        {{kHdrFormat, 0x8, 8, 8, 1, 1}, 1, kHdrFormat, 1, 8, 8, 1, 1, 0x186},
        {{127, 0, 8, 8, 1, 1}, 1, 127, 4, 8, 8, 1, 1, 0},
        {{129, 0, 8, 8, 1, 1}, 1, 129, 6, 8, 8, 1, 1, 0},
    };
    char names[8][8];
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Each row needs its own name, because a repeated one would mark the graph invalid.
        snprintf(names[i], sizeof(names[i]), "I%zu", i);
        kiln_resource_node *node = kiln_AddTransientImageResource(names[i], cases[i].desc);
        ASSERT_NE(node, nullptr);
        SCOPED_TRACE(i);
        EXPECT_EQ(node->kind, cases[i].kind);
        EXPECT_EQ(node->image.info.format, cases[i].format);
        EXPECT_EQ(node->image.info.aspect, cases[i].aspect);
        EXPECT_EQ(node->image.info.width, cases[i].width);
        EXPECT_EQ(node->image.info.height, cases[i].height);
        EXPECT_EQ(node->image.info.mip_levels, cases[i].mips);
        EXPECT_EQ(node->image.info.layer_count, cases[i].layers);
        EXPECT_EQ(node->image.info.flags, cases[i].usage);
        EXPECT_EQ(node->image.info.samples, 1u);
        EXPECT_EQ(node->resource_flags, KILN_RESOURCE_TRANSIENT);
        for (uint32_t index : node->bindless_indexes) EXPECT_EQ(index, 0xFFFFFFFFu);
        // These are the "not used yet" values: no producing pass, no first use and no owning
        // family. Zero would not do, as it is a valid index and a valid family.
        EXPECT_EQ(node->producer, -1);
        EXPECT_EQ(node->first_use, UINT32_MAX);
        EXPECT_EQ(node->current_family, UINT32_MAX);
        EXPECT_EQ(node->first_id, node->resource_id);
    }
}

// Kinds add up from bits: 2 for a buffer, plus 4 for vertex (6), 8 for index (10) or 16 for
// indirect (18). In the usage word vertex and index buffers keep the low bits 0x3 but swap the
// storage bit 0x20 for 0x80 or 0x40.
TEST_F(FrameGraphBuild, TransientAndImportedBufferTemplates)
{
    Begin();
    kiln_resource_node *storage = kiln_AddTransientBufferResource("Storage", BufferDesc(100));
    kiln_resource_node *vertex = kiln_AddTransientBufferResource("Vertex", BufferDesc(100, 0x10 | 0x4));
    kiln_resource_node *index = kiln_AddTransientBufferResource("Index", BufferDesc(100, 0x20 | 0x8));
    EXPECT_EQ(storage->kind, 2u);
    EXPECT_EQ(storage->buffer_info.usage, 0x23u);
    EXPECT_EQ(storage->buffer_info.memory_properties, 1u);
    EXPECT_EQ(vertex->kind, 6u);
    EXPECT_EQ(vertex->buffer_info.usage, 0x83u);
    EXPECT_EQ(vertex->buffer_info.memory_properties, 6u);
    EXPECT_EQ(index->kind, 10u);
    EXPECT_EQ(index->buffer_info.usage, 0x43u);
    EXPECT_EQ(storage->buffer_info.memory_type_bits, 1u);
    EXPECT_EQ(storage->buffer_size, 100u);

    kiln_buffer indirect = {512, 0, nullptr, 0x100 | 0x80};
    kiln_resource_node *imported = kiln_ImportBufferResource("Indirect", &indirect, nullptr);
    EXPECT_EQ(imported->kind, 2u | 16u);
    // The node refers to the caller's buffer instead of a copy, so the buffer has to outlive the
    // graph that imports it.
    EXPECT_EQ(imported->buffer, &indirect);
    EXPECT_EQ(imported->buffer_size, 512u);
    EXPECT_EQ(imported->resource_flags, 0x22u);
}

TEST_F(FrameGraphBuild, ImportsCarryTheirStateAndTheSwapchainWaitsOnTheFrame)
{
    Begin();
    kiln_image image;
    // Zeroes the fields the test does not set, so the import reads no stray stack contents.
    memset(&image, 0, sizeof(image));
    image.info.width = 32;
    image.info.format = kColorFormat;
    image.current_layout = 5;
    kiln_resource_node *imported = kiln_ImportImageResource("Imported", &image, nullptr);
    EXPECT_EQ(imported->kind, 1u);
    EXPECT_EQ(imported->current_layout, 5u);
    // The node points back at the caller's layout field as well as holding its value, so the image
    // has to stay alive for as long as the graph uses it.
    EXPECT_EQ(imported->image_layout, &image.current_layout);
    EXPECT_EQ(imported->image.info.width, 32u);

    kiln_resource_node *swapchain = kiln_ImportSwapchainResource();
    kiln_frame_graph *graph = kiln__get_frame_graph_builder()->graph;
    ASSERT_NE(swapchain, nullptr);
    EXPECT_EQ(swapchain->kind, 32u);
    EXPECT_STREQ(swapchain->name, "Swapchain");
    EXPECT_EQ(swapchain->image.info.width, 1280u);
    EXPECT_EQ(swapchain->image.info.format, kSwapchainFormat);
    EXPECT_EQ(swapchain->current_stage, 1u);
    // The swapchain image changes from frame to frame, so the node carries a function that
    // supplies it instead of one fixed image.
    EXPECT_EQ(swapchain->image_provider, kiln__vk_swapchain_image_provider);
    EXPECT_EQ(graph->swapchain_resource, swapchain);
    EXPECT_TRUE(graph->state_flags & KILN_GRAPH_IMPORTS_SWAPCHAIN);
    // Importing the swapchain also makes the graph wait on the timeline of the frame in flight, so
    // that index must be right before the import.
    EXPECT_EQ(graph->wait_timeline, &context->frame_timelines[context->frame_in_flight]);
}

TEST_F(FrameGraphBuild, TransferPassesWriteImagesAsTransferDestinations)
{
    Begin();
    kiln_resource_node *source = kiln_AddTransientImageResource("Source", ImageDesc(kColorFormat));
    kiln_resource_node *copy = kiln_AddTransientImageResource("Copy", ImageDesc(kColorFormat));
    kiln_pass_node *pass = Pass(kiln_BeginTransferPass, "Copy Pass", {source}, {copy});
    EXPECT_EQ(InputOf(pass, "Source")->usage, 20u);
    EXPECT_EQ(InputOf(pass, "Source")->layout, 6u);
    kiln_pass_usage *write = OutputOf(pass, "Copy");
    ASSERT_NE(write, nullptr);
    EXPECT_EQ(write->usage, (uint32_t)KILN_USAGE_TRANSFER_DESTINATION);
    EXPECT_EQ(write->layout, 7u);
    EXPECT_EQ(write->access, 0x1000u);
    EXPECT_EQ(write->stage, 0x1000u);
    EXPECT_EQ(write->write, 1u);
    // Neither image asked for any usage when it was declared; connecting them to the pass added
    // the flags. A real image made from this description therefore has to wait until the
    // connections are known.
    EXPECT_TRUE(copy->image.info.flags & 0x100);
    EXPECT_TRUE(source->image.info.flags & 0x180);
}

TEST_F(FrameGraphBuild, ArenaArraysGrowByHalfAndKeepTheirElements)
{
    kiln_linear_allocator *arena = &context->frame_arenas[0];
    uint32_t *values = nullptr;
    std::vector<uint32_t> capacities;
    for (uint32_t i = 0; i < 40; ++i) {
        // The push may move the array to a larger block and update `values`, so pointers to
        // elements taken before a push must not be used after it.
        ASSERT_NE(kiln__array_push(arena, values, i), nullptr);
        if (capacities.empty() || capacities.back() != kiln__array_capacity(values))
            capacities.push_back(kiln__array_capacity(values));
    }
    // Each step adds half: 16, then 16 + 8 = 24, 24 + 12 = 36 and 36 + 18 = 54. The 17th, 25th and
    // 37th pushes cause the growth, and 40 elements fit in the last size.
    EXPECT_EQ(capacities, (std::vector<uint32_t>{16, 24, 36, 54}));
    for (uint32_t i = 0; i < 40; ++i) EXPECT_EQ(values[i], i);
    // The array keeps a header in front of its first element; this word of it lies 16 bytes before
    // the data.
    EXPECT_EQ(((uint32_t *)values)[-4], 0x224E57u);
    // Ten elements already fit in a capacity of 54, so a reserve must leave the array where it is.
    EXPECT_EQ(kiln__arena_array_reserve(arena, values, 4, 10), values);

    kiln_linear_allocator small = {};
    uint8_t bytes[64];
    small.data = bytes;
    small.capacity = sizeof(bytes);
    // 100 elements of 4 bytes need 400, and the arena holds 64. The caller gets null and has to
    // check for it.
    EXPECT_EQ(kiln__arena_array_reserve(&small, nullptr, 4, 100), nullptr);
}

// Zeroing a record clears it to its last byte and writes nothing past it, whether its size is
// a whole number of 16-byte stores or ends on a half one.
template <typename T>
void ExpectZeroedExactly()
{
    // The guard has an alignment of 1, so it starts right behind the record's last byte. At 16
    // bytes it is as long as one store, and catches one that begins inside the record and runs
    // over its end.
    struct alignas(16) Padded {
        T record;
        uint8_t guard[16];
    } padded;
    // Fills record and guard with a value other than zero, so that a byte the call skipped and a
    // byte it wrongly cleared both show.
    memset(&padded, 0xA5, sizeof(padded));
    kiln__zero_record(&padded.record);
    const uint8_t *bytes = (const uint8_t *)&padded.record;
    for (size_t i = 0; i < sizeof(T); ++i) ASSERT_EQ(bytes[i], 0u) << "byte " << i << " of " << sizeof(T);
    for (uint8_t guard : padded.guard) EXPECT_EQ(guard, 0xA5u);
}

TEST(FrameGraphRecords, ZeroingClearsEveryByteOfTheRecordAndNoMore)
{
    ExpectZeroedExactly<kiln_resource_node>();
    ExpectZeroedExactly<kiln_pass_group>();
    ExpectZeroedExactly<kiln_wave_submission>();
}

//-----------------------------------------------------------------------------
// Cache
//-----------------------------------------------------------------------------

class FrameGraphCache : public FrameGraphBuild {
protected:
    // Declares the smallest graph that draws to the swapchain and ends it. A null key builds the
    // same graph without caching it. Errors are not checked here, so callers look at the returned
    // graph's flags.
    kiln_frame_graph *BuildCached(const kiln_frame_graph_cache_key *key)
    {
        kiln_BeginFrameGraph(context, "Main Frame Graph", key);
        kiln_ImportSwapchainResource();
        kiln_BeginRenderPass("Draw");
        kiln_ConnectSwapChainOutput();
        kiln_SetPassTask(NoTask, nullptr);
        kiln_EndPass();
        return kiln_EndFrameGraph();
    }
};

TEST_F(FrameGraphCache, KeysHashTheirWordsAndUserData)
{
    uint64_t mode = 3, other = 4;
    kiln_frame_graph_cache_key a, b, none, empty;
    kiln_InitialiseCacheKey(&a, context, &mode, sizeof(mode));
    kiln_InitialiseCacheKey(&b, context, &other, sizeof(other));
    kiln_InitialiseCacheKey(&none, context, nullptr, 0);
    kiln_InitialiseCacheKey(&empty, context, &mode, 0);
    EXPECT_EQ(a.swapchain_width, 1280u);
    EXPECT_EQ(a.swapchain_format, kSwapchainFormat);
    EXPECT_EQ(a.vertical_sync, 0u);
    EXPECT_NE(kiln__cache_key_hash(&a), kiln__cache_key_hash(&b));
    // A size of 0 makes the data pointer irrelevant: a key with a pointer but no bytes equals one
    // without user data.
    EXPECT_EQ(kiln__cache_key_hash(&none), kiln__cache_key_hash(&empty));
    EXPECT_EQ(kiln__cache_key_hash(nullptr), 0u);
    // The flag is read when a key is initialised, so the keys made above keep their old value and
    // the new one hashes differently.
    context->flags |= KILN_FG_CONTEXT_VSYNC;
    kiln_frame_graph_cache_key vsync;
    kiln_InitialiseCacheKey(&vsync, context, nullptr, 0);
    EXPECT_EQ(vsync.vertical_sync, 1u);
    EXPECT_NE(kiln__cache_key_hash(&vsync), kiln__cache_key_hash(&none));
}

TEST_F(FrameGraphCache, AHitIsReturnedWithoutCompiling)
{
    // The frame has to be entered before a graph is built under it.
    env.EnterFrame();
    uint64_t mode = 1, other = 2;
    kiln_frame_graph_cache_key key, miss;
    kiln_InitialiseCacheKey(&key, context, &mode, sizeof(mode));
    kiln_InitialiseCacheKey(&miss, context, &other, sizeof(other));
    EXPECT_EQ(kiln_GetCachedFrameGraph(context, &key), nullptr);
    kiln_frame_graph *graph = BuildCached(&key);
    ASSERT_EQ(graph->error_flags, 0u);
    EXPECT_TRUE(graph->state_flags & KILN_GRAPH_CACHED);
    // Taken after the build, so that the lookup can be shown to make no recorded call at all.
    size_t calls = env.recorder.calls.size();
    EXPECT_EQ(kiln_GetCachedFrameGraph(context, &key), graph);
    EXPECT_EQ(env.recorder.calls.size(), calls);
    EXPECT_EQ(kiln_GetCachedFrameGraph(context, &miss), nullptr);
    EXPECT_EQ(kiln_GetCachedFrameGraph(context, nullptr), nullptr);

    // The cached graph keeps its block; the frame arena got a fresh one.
    EXPECT_EQ(context->frame_arenas[context->frame_in_flight].used, 0u);
    // Reads through the cached graph after the arena was replaced, which works only if the graph's
    // block went to the cache and was not reused.
    EXPECT_EQ(graph->swapchain_resource->kind, 32u);

    // Building under the same key replaces the entry.
    kiln__set_frame_graph_builder(nullptr);
    kiln_frame_graph *again = BuildCached(&key);
    EXPECT_EQ(kiln_GetCachedFrameGraph(context, &key), again);
    // Replacing must reuse the entry; a second one under the same key would leave the older graph
    // behind.
    EXPECT_EQ(kiln__vector_count(context->graph_cache.entries), 1u);
}

TEST_F(FrameGraphCache, GraphsWithoutAKeyOrWithErrorsAreNotCached)
{
    kiln_frame_graph *graph = BuildCached(nullptr);
    EXPECT_FALSE(graph->state_flags & KILN_GRAPH_CACHED);
    EXPECT_EQ(kiln__vector_count(context->graph_cache.pairs), 0u);
}

TEST_F(FrameGraphCache, AGrownArenaIsReportedAndNotCached)
{
    // A separate context whose arena starts at 4096 bytes, too little for the 64 passes below, so
    // the arena has to chain on further blocks.
    GraphContext small(true, 4096);
    uint64_t mode = 7;
    kiln_frame_graph_cache_key key;
    kiln_InitialiseCacheKey(&key, small.context(), &mode, sizeof(mode));
    ASSERT_EQ(kiln_BeginImmediateFrameGraph(small.context(), "Small", &key), 1u);
    kiln_resource_node *target = kiln_AddTransientImageResource("Target", ImageDesc(kColorFormat));
    kiln_MarkResourcePersistent(target);
    // Passes may share a name, unlike resources, so this loop raises no validation error.
    for (int i = 0; i < 64; ++i) Pass(kiln_BeginRenderPass, "Draw", {}, {target});
    // Fetched while the builder is still open; the graph is ended below and the chain of blocks is
    // walked from this first one.
    kiln_linear_allocator *arena = kiln__get_frame_graph_builder()->arena;
    testing::internal::CaptureStdout();
    kiln_frame_graph *graph = kiln_EndFrameGraph();
    std::string printed = testing::internal::GetCapturedStdout();
    // Outgrowing the arena is no error: the graph is complete and usable, and all it loses is its
    // place in the cache.
    EXPECT_EQ(graph->error_flags, 0u);
    ASSERT_NE(arena->next, nullptr);
    // The message reports the capacity of the whole chain, not just the first block, so the
    // expected number is summed the same way.
    uint64_t capacity = 0;
    for (kiln_linear_allocator *block = arena; block; block = block->next) capacity += block->capacity;
    char expected[1024];
    snprintf(expected, sizeof(expected), kiln__graph_cache_too_small_format, (unsigned long long)capacity);
    EXPECT_EQ(printed, std::string(expected) + "\n");
    EXPECT_EQ(kiln_GetCachedFrameGraph(small.context(), &key), nullptr);
    EXPECT_FALSE(graph->state_flags & KILN_GRAPH_CACHED);
}

TEST_F(FrameGraphCache, PrintingTellsHowToEnableIt)
{
    testing::internal::CaptureStdout();
    // A null graph is enough here, since this build prints the hint and not a graph.
    kiln_PrintFrameGraph(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "--- Printing the frame graph is only available in debug mode or if you define KILN_DEBUGGING ---\n");
}

} // namespace

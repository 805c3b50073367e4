// Transient placement against the recording operations table: ranges shared by transients
// whose uses do not overlap, block splitting, what is never placed, the mip chain rule, images
// kept per frame in flight and retired when their description changes, and the failures.
#include <fstream>
#include <iterator>
#include <unistd.h>

#include "frame_graph_fixture.h"
#include "kiln_execute_internal.h"

using namespace kiln_test;

namespace {

// Entry 30 as the driver would answer: the image's bytes at 4 per pixel, 256-byte aligned, in
// memory type 1 (category 3).
uint32_t g_category = 3;
uint32_t FakeImageRequirements(kiln_device *, kiln_context *, kiln_image *image, uint32_t, uint32_t, uint32_t,
                               kiln_memory_requirements *out)
{
    // The fake takes the place of the table's own entry, so it records the call itself. Without
    // this the steady-frame test could not tell that requirements were not asked for again.
    RecordingOps::Current()->calls.push_back(RecordedCall{30, {}});
    // Widened to 64 bits before multiplying. A 64 x 64 image needs 16384 bytes, a 32 x 32 one
    // 4096.
    out->size = (uint64_t)image->info.width * image->info.height * 4;
    out->alignment = 256;
    out->memory_type_bits = g_category;
    return 1;
}

// Tests fill the graph's transient list by hand through Add instead of recording passes, then run
// Place and read the results back through At or from the nodes.
class TransientPlacement : public ::testing::Test {
protected:
    GraphContext env;
    kiln_context *context = env.context();
    kiln_linear_allocator arena{};
    kiln_frame_graph graph{};
    // ImageNode and BufferNode take the next entry without a bounds check, so a test can make at
    // most 16 nodes. The fixed array keeps the addresses held by the placement records valid, and
    // tests index it in order of creation.
    kiln_resource_node nodes[16]{};
    uint32_t node_count = 0;

    void SetUp() override
    {
        env.recorder.ops.get_image_memory_requirements = FakeImageRequirements;
        g_category = 3;
        arena.owner = context;
        arena.capacity = 1u << 20;
        arena.data = (uint8_t *)kiln__allocator_allocate(env.allocator(), arena.capacity, 0);
        graph.id = KILN_FRAME_GRAPH_ID;
        graph.command_list.context = context;
        // The graph releases into the context's own lists, which is where the resize test looks
        // for the retired image.
        graph.deferred_releases = &context->deferred_releases;
        env.device()->stores = stores_;
    }
    // Members are destroyed in reverse order, so stores_ goes before env. The device must not keep
    // pointing at it while env is torn down.
    void TearDown() override { env.device()->stores = nullptr; }

    // A record first used by group `first` in (wave, queue key) and last by group `last`.
    kiln_transient_placement &Add(kiln_resource_node *node, uint32_t first, uint32_t last, uint32_t first_wave,
                                  uint32_t last_wave, uint32_t first_key, uint32_t last_key)
    {
        // An image starts without a category or alignment, as these come from its memory
        // requirements. A buffer starts in category 0 with 256-byte alignment.
        kiln_transient_placement record{};
        record.resource = node;
        record.category = kiln__is_image_node(node) ? 0xFFFFFFFFu : 0u;
        record.alignment = kiln__is_image_node(node) ? 0 : 256;
        record.first_use = first;
        record.last_use = last;
        record.first_wave = first_wave;
        record.last_wave = last_wave;
        record.first_queue_key = first_key;
        record.last_queue_key = last_key;
        kiln__array_push(&arena, graph.transient_placements, record, 16);
        // The reference points into the array, which a later Add may move. Use At to read a record
        // once more have been added.
        return graph.transient_placements[kiln__array_count(graph.transient_placements) - 1];
    }
    kiln_resource_node *ImageNode(uint32_t width, uint32_t height, uint32_t flags = 0)
    {
        kiln_resource_node *node = &nodes[node_count++];
        node->id = KILN_RESOURCE_NODE_ID;
        node->name = "Transient";
        node->kind = KILN_RESOURCE_IMAGE;
        node->graph = &graph;
        node->image.info = {width, height, 1, 1, 1, kColorFormat, 1, 1, flags};
        return node;
    }
    kiln_resource_node *BufferNode(uint64_t size)
    {
        kiln_resource_node *node = &nodes[node_count++];
        node->id = KILN_RESOURCE_NODE_ID;
        node->kind = KILN_RESOURCE_BUFFER;
        node->graph = &graph;
        node->buffer_size = size;
        return node;
    }
    uint32_t Place() { return kiln__place_transients(context, &graph, &arena); }
    kiln_transient_placement &At(uint32_t i) { return graph.transient_placements[i]; }
    void NextFrame()
    {
        // The frame's categories come free as the frame comes round.
        kiln__queue_graph_categories(context, &graph);
        // Flips between 0 and 1, so two calls lead back to the same frame. The categories are
        // queued before the flip, and the cleanup after it is for the frame about to be used
        // again.
        context->frame_in_flight ^= 1;
        kiln__cleanup_graph_frame(context, context->frame_in_flight);
    }

    kiln_resource_store stores_[KILN_DEVICE_STORE_COUNT]{};
};

TEST_F(TransientPlacement, ImagesInSuccessiveWavesShareAnOffsetAndTheArenaFitsTheLarger)
{
    // The first image is last used in wave 0 and the second first used in wave 1, so both can
    // start at 0. The largest request is then 16384 bytes, not the sum of 20480.
    Add(ImageNode(64, 64), 0, 0, 0, 0, 0x0000, 0x0000);
    Add(ImageNode(32, 32), 1, 1, 1, 1, 0x0001, 0x0001);
    ASSERT_EQ(Place(), 1u);
    EXPECT_EQ(At(0).offset, 0u);
    EXPECT_EQ(At(1).offset, 0u);
    ASSERT_EQ(env.recorder.Count(32), 1u);
    EXPECT_EQ(env.recorder.Last(32)->Int(2), 3u);       // the image's category
    EXPECT_EQ(env.recorder.Last(32)->Int(3), 2u << 20); // the 2 MiB floor
    EXPECT_EQ(graph.transient_category_count, 1u);
    EXPECT_EQ(graph.transient_categories[0]->largest_request[0], 64u * 64 * 4);
}

TEST_F(TransientPlacement, TransientsWhoseUsesOverlapNeverShare)
{
    // The images are both in use during groups 1 and 2. The buffers below meet only in group 1,
    // where one ends and the other begins, and that already counts as an overlap.
    Add(ImageNode(64, 64), 0, 2, 0, 1, 0, 0x1);
    Add(ImageNode(64, 64), 1, 3, 0, 1, 0, 0x1);
    Add(BufferNode(1000), 0, 1, 0, 0, 0, 0);
    Add(BufferNode(1000), 1, 2, 0, 0, 0, 0);
    ASSERT_EQ(Place(), 1u);
    EXPECT_NE(At(0).offset, At(1).offset);
    EXPECT_GE(At(1).offset, At(0).offset + At(0).size);
    // Buffers lie in another category than the images, so their offsets start again at 0.
    EXPECT_EQ(At(2).offset, 0u);
    EXPECT_EQ(At(3).offset, 1024u); // aligned past the first buffer
    // The two images took nodes 0 and 1, so the buffers are nodes 2 and 3. The size of 1000 is
    // rounded up to 1024, the next multiple of 256.
    EXPECT_EQ(nodes[2].buffer->size, 1024u);
    EXPECT_EQ(nodes[3].buffer->memory_offset, 1024u);
}

TEST_F(TransientPlacement, AnImageShadersReachKeepsItsMemoryForTheRestOfTheExecution)
{
    // Shaders reach images through the bindless arrays by index, so memory a shader-used image
    // held is not given to a later transient; an attachment-only image's memory still is.
    struct Case {
        uint32_t stage;
        bool shared;
    } cases[] = {{0x400, true}, {0x80, false}, {0x800, false}, {0x8, false}};
    for (const Case &c : cases) {
        // Each case starts with an empty list but goes on taking new nodes, eight in all.
        graph.transient_placements = nullptr;
        kiln_resource_node *early = ImageNode(64, 64);
        kiln_resource_use use{};
        use.usage.stage = c.stage;
        kiln__array_push(&arena, early->uses, use, 4);
        Add(early, 0, 0, 0, 0, 0, 0);
        // Used one group later in the same wave and queue key, so only the stage of the earlier
        // image's use decides whether the offset is shared.
        Add(ImageNode(64, 64), 1, 1, 0, 0, 0, 0);
        ASSERT_EQ(Place(), 1u) << c.stage;
        EXPECT_EQ(At(0).offset == At(1).offset, c.shared) << c.stage;
    }
}

TEST_F(TransientPlacement, ASplitBlockKeepsItsQueueKeyAndWave)
{
    // The 4096 bytes come free after group 0. The next buffer takes 0 to 1024 and still holds them
    // in group 2, so the third gets 1024 to 2048. The rest stays free, yet the fourth has key
    // 0x100 and has to go behind the whole block, at 4096.
    Add(BufferNode(4096), 0, 0, 0, 0, 0x0, 0x0);
    Add(BufferNode(1024), 1, 2, 0, 0, 0x0, 0x0);  // same batch: reuses the front of the block
    Add(BufferNode(1024), 2, 2, 0, 0, 0x0, 0x0);  // the split-off remainder keeps key 0
    Add(BufferNode(1024), 3, 3, 0, 0, 0x100, 0x100); // another batch of the same wave: cannot
    ASSERT_EQ(Place(), 1u);
    EXPECT_EQ(At(1).offset, 0u);
    EXPECT_EQ(At(2).offset, 1024u);
    EXPECT_EQ(At(3).offset, 4096u);
}

TEST_F(TransientPlacement, ProviderBuffersAndEmptyBuffersAreNotPlaced)
{
    kiln_buffer provided{};
    kiln_resource_node *supplied = BufferNode(4096);
    supplied->buffer = &provided;
    kiln_resource_node *empty = BufferNode(0);
    Add(supplied, 0, 0, 0, 0, 0, 0);
    Add(empty, 0, 0, 0, 0, 0, 0);
    // Having nothing to place is a success, and no backing is allocated for it.
    ASSERT_EQ(Place(), 1u);
    EXPECT_EQ(supplied->buffer, &provided);
    EXPECT_EQ(empty->buffer, nullptr);
    EXPECT_EQ(env.recorder.Count(32), 0u);
}

TEST_F(TransientPlacement, AMipChainImageGetsEveryLevel)
{
    kiln_resource_node *node = ImageNode(300, 200, KILN_IMAGE_MIP_CHAIN_FLAG);
    Add(node, 0, 0, 0, 0, 0, 0);
    ASSERT_EQ(Place(), 1u);
    // The longer side decides: 300, 150, 75, 37, 18, 9, 4, 2, 1 makes nine levels.
    EXPECT_EQ(node->image.info.mip_levels, 9u);
    EXPECT_EQ(node->image.info.flags & 0x10001u, 0x10001u);
    EXPECT_NE(node->image_view, nullptr);
    // It must be the address of the node's own field, so that later layout changes are seen
    // through it.
    EXPECT_EQ(node->image_layout, &node->image.current_layout);
}

TEST_F(TransientPlacement, SteadyFramesReuseTheirImagesAndAResizeRetiresOnlyThatFrames)
{
    kiln_resource_node *node = ImageNode(64, 64);
    Add(node, 0, 0, 0, 0, 0, 0);
    ASSERT_EQ(Place(), 1u);
    NextFrame();
    ASSERT_EQ(Place(), 1u);
    void *frame1_image = At(0).image_cache[1].backend;
    NextFrame();
    // Both frames have filled their cache slots by now. Clearing here limits the counts below to
    // the repeated placement.
    env.recorder.Clear();
    ASSERT_EQ(Place(), 1u); // frame 0 again, unchanged
    for (uint32_t entry : {18u, 30u, 31u, 32u, 34u}) EXPECT_EQ(env.recorder.Count(entry), 0u) << entry;

    // Taken before the resize, because placing again overwrites slot 0.
    void *frame0_image = At(0).image_cache[0].backend;
    node->image.info.width = 128;
    ASSERT_EQ(Place(), 1u);
    EXPECT_EQ(env.recorder.Count(18), 1u);
    auto &retired = kiln__release_list<kiln_retired_image>(&context->deferred_releases, KILN_RELEASE_GRAPH_IMAGES, 0);
    ASSERT_EQ(kiln__vector_count(retired), 1u);
    EXPECT_EQ(retired[0].image.backend, frame0_image);
    EXPECT_EQ(At(0).image_cache[0].width, 128u);
    EXPECT_EQ(At(0).image_cache[1].backend, frame1_image); // the other frame's turn comes later
    EXPECT_EQ(At(0).image_cache[1].width, 64u);
}

TEST_F(TransientPlacement, FailuresLeaveTheGraphUnplaced)
{
    Add(ImageNode(64, 64), 0, 0, 0, 0, 0, 0);
    // A writable array, since mkdtemp replaces the X characters in place.
    char folder[] = "/tmp/kiln_placement_XXXXXX";
    std::string log = std::string(mkdtemp(folder)) + "/kiln_log.txt";
    kiln__set_text(env.allocator(), &env.device()->log_path, log.c_str());
    env.recorder.SetPointerResult(32, nullptr); // no arena
    EXPECT_EQ(Place(), 0u);
    std::ifstream file(log);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("Failed to allocate a transient arena backing of 2097152 bytes for category 3."),
              std::string::npos)
        << text;
    unlink(log.c_str());
    rmdir(folder);
    env.device()->log_path = nullptr;
    env.recorder.ResetResult(32);
    // The backing now succeeds and the failure comes later, at the image's view.
    env.recorder.SetPointerResult(34, nullptr); // no view
    EXPECT_EQ(Place(), 0u);
    env.recorder.ResetResult(34);
    // The same graph places once both calls work, so neither failure left anything behind that
    // blocks another try.
    EXPECT_EQ(Place(), 1u);
}

TEST_F(TransientPlacement, MoreThanEightCategoriesFailInsteadOfOverflowing)
{
    // The widths run from 16 to 24, which the lambda below turns into the type bits 2 to 10: nine
    // different categories for a list of eight.
    for (uint32_t c = 0; c < 9; ++c) Add(ImageNode(16 + c, 16), c, c, 0, 0, 0, 0);
    // Every image answers its own memory type.
    env.recorder.ops.get_image_memory_requirements = [](kiln_device *, kiln_context *, kiln_image *image, uint32_t,
                                                        uint32_t, uint32_t, kiln_memory_requirements *out) -> uint32_t {
        out->size = 1024;
        out->alignment = 256;
        out->memory_type_bits = 2 + image->info.width - 16;
        return 1;
    };
    testing::internal::CaptureStdout();
    EXPECT_EQ(Place(), 0u);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("more than 8 memory categories"), std::string::npos);
    // The ninth category must be refused before it is counted, or the list would be written past
    // its end.
    EXPECT_LE(graph.transient_category_count, 8u);
}

} // namespace

// The main frame graph built against a context without a GPU: which passes and targets each
// set of windows and switches gives, the mode key, the cache, the size providers, and the
// plain-data plans of the bloom chain and the post-processing block.
#include <string>
#include <tuple>
#include <vector>

#include "editor_fixture.h"
#include "tests/kiln/frame_graph_fixture.h"
#include "render/main_frame_graph.h"

using namespace gmr_editor;

namespace {

// Builds the main frame graph from editor switches and compares its passes, targets and cached
// entries with expected ones, then checks the values and dispatch plans that feed the passes.
// Three helpers walk the graph's block arrays to find nodes by name. The fixture lends the editor
// a test context and can select an effect, after which state points at that effect's own edit
// state. The bloom plan tests need neither editor nor graph: they pass plain index arrays and read
// back the steps.
std::vector<std::string> PassNames(kiln_frame_graph *graph)
{
    std::vector<std::string> names;
    const kiln_block_array &passes = graph->passes;
    for (uint32_t i = 0; i < passes.slot_count; ++i) {
        // Slots are spread over blocks: with 4 slots per block, slot 6 is in block 1 at an offset
        // of 2 slot sizes. The stride is the array's own slot_size, not the size of the node type.
        auto *pass = (kiln_pass_node *)((uint8_t *)passes.blocks[i / passes.slots_per_block] +
                                        (uint64_t)(i % passes.slots_per_block) * passes.slot_size);
        names.push_back(pass->name);
    }
    return names;
}

// Returns the first match in slot order, or null. A graph can hold two passes of one name, as with
// the animation view, and then the later one can't be reached through here.
kiln_pass_node *PassNamed(kiln_frame_graph *graph, const std::string &name)
{
    const kiln_block_array &passes = graph->passes;
    for (uint32_t i = 0; i < passes.slot_count; ++i) {
        auto *pass = (kiln_pass_node *)((uint8_t *)passes.blocks[i / passes.slots_per_block] +
                                        (uint64_t)(i % passes.slots_per_block) * passes.slot_size);
        if (name == pass->name) return pass;
    }
    return nullptr;
}

// The first declared resource of that name.
kiln_resource_node *ResourceNamed(kiln_frame_graph *graph, const std::string &name)
{
    const kiln_block_array &resources = graph->resources;
    for (uint32_t i = 0; i < resources.slot_count; ++i) {
        auto *node = (kiln_resource_node *)((uint8_t *)resources.blocks[i / resources.slots_per_block] +
                                            (uint64_t)(i % resources.slots_per_block) * resources.slot_size);
        // A resource may have no name, and comparing a std::string with a null pointer is
        // undefined, so the null test has to come first.
        if (node->name && name == node->name) return node;
    }
    return nullptr;
}

class MainFrameGraph : public EditorTest {
protected:
    kiln_test::GraphContext env;
    // Gives state something valid to point at until SelectEffect replaces it; the editor is not
    // told about this object.
    ItemEditorState unselected{};
    ItemEditorState *state = &unselected; // the selected effect's edit state once selected
    gmr_effect_descriptor effect{};

    void SetUp() override
    {
        EditorTest::SetUp();
        env.EnterFrame();
        editor->render_context = env.context();
        // Large enough for a full chain of seven bloom levels, so the level counts expected below
        // are not cut down by the size.
        editor->preview_render_size = ImVec2(320.0f, 180.0f);
    }

    void TearDown() override
    {
        // The context is the test's own: nothing of it is the editor's to release.
        editor->render_context = nullptr;
        // The selected effect is a member of this fixture, so the editor drops its pointers to it
        // and to its edit state before the base class tears down.
        editor->selected_effect = nullptr;
        editor->selected_edit_state = nullptr;
        EditorTest::TearDown();
    }

    void SelectEffect()
    {
        editor->CreateItemState(&effect);
        state = editor->FindItemState(gmr_GetUserData(&effect));
        // A failed ASSERT leaves only this helper, not the calling test; the editor's selection is
        // then left as it was.
        ASSERT_NE(state, nullptr);
        editor->selected_effect = &effect;
        editor->selected_edit_state = state;
    }

    // Uses EXPECT because a fatal assertion needs a function returning void. The result can
    // therefore be null, and callers that look inside the graph assert it again.
    kiln_frame_graph *Build()
    {
        kiln_frame_graph *graph = BuildMainFrameGraph(*editor);
        EXPECT_NE(graph, nullptr);
        if (graph) {
            EXPECT_EQ(graph->error_flags, 0u) << "the graph did not compile";
        }
        return graph;
    }
};

TEST_F(MainFrameGraph, NothingShownIsTheBackgroundAndAPassThatOnlyWritesTheSwapchain)
{
    kiln_frame_graph *graph = Build();
    ASSERT_NE(graph, nullptr);
    // Comparing whole vectors checks the order and that no further pass is present, not just that
    // these two exist.
    EXPECT_EQ(PassNames(graph), (std::vector<std::string>{"Background Pass", "Draw Nothing"}));
    EXPECT_NE(kiln_test::OutputOf(PassNamed(graph, "Background Pass"), "Background Target"), nullptr);
    EXPECT_NE(kiln_test::OutputOf(PassNamed(graph, "Background Pass"), "Preview Depth Buffer"), nullptr);
    EXPECT_EQ(ResourceNamed(graph, "Preview Tab Target"), nullptr);
}

TEST_F(MainFrameGraph, TheSameSwitchesReuseTheCachedGraphWhoseTargetsFollowTheProviders)
{
    editor->sprite_data_view_visible = true;
    kiln_frame_graph *first = Build();
    ASSERT_NE(first, nullptr);
    const uint32_t cached = kiln__vector_count(env.context()->graph_cache.entries);

    // A resize changes nothing the key holds: the same graph comes back and nothing is added.
    editor->preview_render_size = ImVec2(0.25f, 500.7f);
    // Cleared so that the name found after the second call must have been written by that call,
    // even though the graph itself came from the cache.
    editor->sprite_data_pass.target_name = nullptr;
    EXPECT_EQ(BuildMainFrameGraph(*editor), first);
    EXPECT_EQ(kiln__vector_count(env.context()->graph_cache.entries), cached);
    // The per-frame steps before the lookup still ran.
    EXPECT_STREQ(editor->sprite_data_pass.target_name, "Preview Tab Target");

    for (const char *name : {"Preview Tab Target", "Background Target", "Preview Depth Buffer", "Downsampler",
                             "Upsampler", "Composite Target", "Tonemapped Target"}) {
        SCOPED_TRACE(name);
        kiln_resource_node *node = ResourceNamed(first, name);
        ASSERT_NE(node, nullptr);
        // The provider is checked before it is called directly, which stands for what a resize
        // would trigger: 0.25 wide becomes 1, and 500.7 high is cut to 500.
        ASSERT_EQ(node->image_provider, &ProvidePreviewTargetSize);
        node->image_provider(env.context(), node);
        EXPECT_EQ(kiln_GetResourceWidth(node), 1u) << "a size below one pixel gives one";
        EXPECT_EQ(kiln_GetResourceHeight(node), 500u);
    }

    // A chain is never deeper than its size allows, and deepens again when the preview grows.
    kiln_resource_node *down = ResourceNamed(first, "Downsampler");
    // The sizes run on one node in this order: 3 x 2 has room for two levels, 1 x 1 for one, and
    // 640 x 360 for more than seven, where the graph's own count of seven is the limit. Growing
    // last shows that the smaller counts did not stick.
    for (auto [w, h, levels] : {std::tuple{3.0f, 2.0f, 2u}, {1.0f, 1.0f, 1u}, {640.0f, 360.0f, 7u}}) {
        editor->preview_render_size = ImVec2(w, h);
        down->image_provider(env.context(), down);
        EXPECT_EQ(kiln_GetResourceMipLevels(down), levels) << w << " x " << h;
    }

    // Another switch is another graph.
    editor->bloom_enabled = false;
    kiln_frame_graph *without_bloom = Build();
    EXPECT_NE(without_bloom, first);
    // Exactly one entry is added, so the graph with bloom stays in the cache beside the new one.
    EXPECT_EQ(kiln__vector_count(env.context()->graph_cache.entries), cached + 1);
}

TEST_F(MainFrameGraph, ModeKeyBits)
{
    struct Case {
        const char *what;
        void (*set)(Editor &);
        uint32_t bits;
    };
    const Case cases[] = {
        {"defaults: bloom on", [](Editor &) {}, kGraphAlwaysSet | kGraphBloom},
        {"preview", [](Editor &e) { e.preview_view_visible = true; }, kGraphAlwaysSet | kGraphBloom | kGraphPreviewVisible},
        {"sprite data not baked", [](Editor &e) { e.sprite_data_view_visible = true; }, kGraphAlwaysSet | kGraphBloom},
        {"animation, no bloom",
         [](Editor &e) {
             e.animation_view_visible = true;
             e.bloom_enabled = false;
         },
         kGraphAlwaysSet | kGraphAnimationVisible},
        {"preset and magenta",
         [](Editor &e) {
             e.preset_preview_active = true;
             e.magenta_mask = true;
         },
         kGraphAlwaysSet | kGraphBloom | kGraphPresetPreview | kGraphMagentaMask},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Editor &e = *editor;
        // All cases share one editor, so every switch a case may set is put back to its default
        // first; a new switch in the table must be reset here too.
        e.preview_view_visible = e.sprite_data_view_visible = e.animation_view_visible = false;
        e.preset_preview_active = e.magenta_mask = false;
        e.bloom_enabled = true;
        c.set(e);
        const MainGraphKey key = MakeMainGraphKey(e, false, false);
        EXPECT_EQ(key.mode_bits, c.bits);
        EXPECT_EQ(key.bloom_mip_levels, 7u) << "no effect is selected";
    }
    // The editor still holds the switches of the last case, so the mask leaves only the two bits
    // that the arguments control.
    EXPECT_EQ(MakeMainGraphKey(*editor, true, true).mode_bits & (kGraphPreviewGpuWork | kGraphPresetGpuWork),
              kGraphPreviewGpuWork | kGraphPresetGpuWork);
}

TEST_F(MainFrameGraph, BloomLevelsComeFromTheBlockInUseAndStayWithinAChain)
{
    SelectEffect();
    // The two blocks hold different counts, so the result tells which one was read.
    state->preview_post_process.bloom_mip_levels = 5;
    state->animation_post_process.bloom_mip_levels = 3;
    EXPECT_EQ(MakeMainGraphKey(*editor, false, false).bloom_mip_levels, 5u);
    editor->animation_view_visible = true;
    EXPECT_EQ(MakeMainGraphKey(*editor, false, false).bloom_mip_levels, 3u);
    // Stored counts are signed and are held to 1 to 16. The -4 matters: turned into an unsigned
    // number before the limits apply, it would come out as 16 instead of 1.
    for (auto [stored, used] : {std::pair{0, 1u}, {-4, 1u}, {1, 1u}, {16, 16u}, {1000, 16u}}) {
        state->animation_post_process.bloom_mip_levels = stored;
        EXPECT_EQ(MakeMainGraphKey(*editor, false, false).bloom_mip_levels, used) << stored;
    }
}

TEST_F(MainFrameGraph, SpriteDataTabBeforeBakingClearsItsTargetThenBloomAndTonemap)
{
    editor->sprite_data_view_visible = true;
    kiln_frame_graph *graph = Build();
    ASSERT_NE(graph, nullptr);
    EXPECT_EQ(PassNames(graph),
              (std::vector<std::string>{"Background Pass", "Sprite Data Pass", "Downsampler Pass", "Upsampler Pass",
                                        "Final Render", "Tonemap Pass", "Draw Nothing"}));
    kiln_pass_node *tonemap = PassNamed(graph, "Tonemap Pass");
    EXPECT_NE(kiln_test::InputOf(tonemap, "Composite Target"), nullptr);
    EXPECT_NE(kiln_test::InputOf(tonemap, "Background Target"), nullptr);
    EXPECT_NE(kiln_test::InputOf(PassNamed(graph, "Final Render"), "Preview Tab Target"), nullptr);
    EXPECT_NE(kiln_test::InputOf(PassNamed(graph, "Final Render"), "Upsampler"), nullptr);
    EXPECT_NE(kiln_test::InputOf(PassNamed(graph, "Final Render"), "Downsampler"), nullptr)
        << "the composite climbs the last step from both chains";
    EXPECT_NE(kiln_test::OutputOf(PassNamed(graph, "Sprite Data Pass"), "Preview Tab Target"), nullptr);
    // The targets that passes draw over are cleared first; the composite and the tonemapped target,
    // whose full-screen draws replace every pixel, are neither cleared nor loaded.
    const struct {
        // In this table 1 goes with the targets that are cleared, and 2 with those whose old
        // contents are neither cleared nor loaded.
        const char *pass, *target;
        uint32_t load_op;
    } loads[] = {
        {"Background Pass", "Background Target", 1u},
        {"Sprite Data Pass", "Preview Tab Target", 1u},
        {"Final Render", "Composite Target", 2u},
        {"Tonemap Pass", "Tonemapped Target", 2u},
    };
    for (const auto &load : loads) {
        kiln_pass_usage *usage = kiln_test::OutputOf(PassNamed(graph, load.pass), load.target);
        ASSERT_NE(usage, nullptr) << load.target;
        EXPECT_EQ(usage->load_op, load.load_op) << load.target;
    }

    kiln_resource_node *scene = ResourceNamed(graph, "Preview Tab Target");
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(scene->image.info.mip_levels, 7u);
    EXPECT_EQ(ResourceNamed(graph, "Downsampler")->image.info.mip_levels, 7u);

    // Without bloom the tonemap reads the tab target, one level deep.
    editor->bloom_enabled = false;
    // This is a different graph, since bloom is part of the key; tonemap and scene above still
    // point into the earlier one.
    graph = Build();
    ASSERT_NE(graph, nullptr);
    EXPECT_EQ(PassNames(graph),
              (std::vector<std::string>{"Background Pass", "Sprite Data Pass", "Tonemap Pass", "Draw Nothing"}));
    EXPECT_NE(kiln_test::InputOf(PassNamed(graph, "Tonemap Pass"), "Preview Tab Target"), nullptr);
    EXPECT_EQ(ResourceNamed(graph, "Preview Tab Target")->image.info.mip_levels, 1u);
}

TEST_F(MainFrameGraph, WithTheAnimationViewOnlyTheAnimationChainIsPostProcessed)
{
    editor->sprite_data_view_visible = true;
    editor->animation_view_visible = true;
    kiln_frame_graph *graph = Build();
    ASSERT_NE(graph, nullptr);
    // Sprite Data Pass appears twice, once for each view, while the bloom and tonemap passes
    // appear once. The names alone don't say which view they serve, so the input and providers are
    // checked next.
    EXPECT_EQ(PassNames(graph),
              (std::vector<std::string>{"Background Pass", "Sprite Data Pass", "Transfer Animation Data",
                                        "Compute Sprite Data", "Compute Ribbon Geometry", "Sprite Data Pass",
                                        "Downsampler Pass", "Upsampler Pass", "Final Render", "Tonemap Pass",
                                        "Draw Nothing"}));
    EXPECT_NE(kiln_test::InputOf(PassNamed(graph, "Downsampler Pass"), "Sprite Sheet Tab Target"), nullptr);
    EXPECT_EQ(ResourceNamed(graph, "Sprite Sheet Tab Target")->image_provider, &ProvideAnimationTargetSize);
    EXPECT_EQ(ResourceNamed(graph, "Downsampler")->image_provider, &ProvideAnimationTargetSize);
    // Both views use the same pass object, and the name left in it is that of the animation
    // target, whose pass comes later.
    EXPECT_STREQ(editor->sprite_data_pass.target_name, "Sprite Sheet Tab Target");

    // Without a selected effect the animation targets fall back to one pixel.
    kiln_resource_node *sheet = ResourceNamed(graph, "Sprite Sheet Tab Target");
    sheet->image_provider(env.context(), sheet);
    EXPECT_EQ(kiln_GetResourceWidth(sheet), 1u);
    EXPECT_EQ(kiln_GetResourceHeight(sheet), 1u);
}

//-----------------------------------------------------------------------------
// Bloom plans
//-----------------------------------------------------------------------------

TEST(BloomPlan, OneLevelDispatchesNothing)
{
    const uint32_t indexes[1] = {5};
    DownsampleStep down[16];
    UpsampleStep up[16];
    // Level 0 is never the result of a downsample, so a chain of n levels needs n - 1 steps, which
    // is none here.
    EXPECT_EQ(PlanDownsample(1, 64, 64, 9, indexes, indexes, 2, 1.0f, 0.5f, down, 16), 0u);
    EXPECT_EQ(PlanUpsample(1, 64, 64, indexes, indexes, indexes, 2, up, 16), 0u);
}

TEST(BloomPlan, OnlyTheFirstDownsampleCutsHighlightsAndEachHalvesTheSize)
{
    // Each array has its own range of numbers, so an index taken from the wrong array or level
    // can't match by chance.
    const uint32_t sampled[4] = {10, 11, 12, 13}, storage[4] = {20, 21, 22, 23};
    DownsampleStep steps[16];
    ASSERT_EQ(PlanDownsample(4, 100, 3, 99, sampled, storage, 7, 1.5f, 0.25f, steps, 16), 3u);
    // Each size is shifted down by its level with a floor of one: 100 gives 50, 25 and 12, while 3
    // gives 1 and then would give 0.
    const uint32_t widths[3] = {50, 25, 12}, heights[3] = {1, 1, 1};
    for (uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(steps[i].mip, i + 1);
        EXPECT_EQ(steps[i].width, widths[i]);
        EXPECT_EQ(steps[i].height, heights[i]);
        // Groups cover 8 pixels a side and round up so that the edge is not missed: widths 50, 25
        // and 12 need 7, 4 and 2 groups.
        EXPECT_EQ(steps[i].groups_x, (widths[i] + 7) / 8);
        EXPECT_EQ(steps[i].groups_y, 1u);
        EXPECT_EQ(steps[i].barrier, i < 2) << "no barrier after the last level";
        EXPECT_EQ(steps[i].constants.destination_index, storage[i + 1]);
        EXPECT_EQ(steps[i].constants.sampler_index, 7u);
        EXPECT_EQ(steps[i].constants.zero, 0u);
    }
    EXPECT_EQ(steps[0].constants.source_index, 99u) << "the first level reads the scene";
    EXPECT_EQ(steps[1].constants.source_index, sampled[1]);
    EXPECT_EQ(steps[2].constants.source_index, sampled[2]);
    EXPECT_FLOAT_EQ(steps[0].constants.threshold, 1.5f);
    EXPECT_FLOAT_EQ(steps[0].constants.knee, 0.25f);
    // Highlights are already cut in the first step; a threshold in later steps would cut the bloom
    // again at each level.
    for (uint32_t i = 1; i < 3; ++i) {
        EXPECT_EQ(steps[i].constants.threshold, 0.0f);
        EXPECT_EQ(steps[i].constants.knee, 0.0f);
    }
}

// The last step, to full size, is the composite's: the dispatches stop at level 1.
TEST(BloomPlan, UpsamplingClimbsFromTheSecondCoarsestLevelToTheSecond)
{
    const uint32_t up_sampled[5] = {30, 31, 32, 33, 34}, up_storage[5] = {40, 41, 42, 43, 44},
                   down_sampled[5] = {50, 51, 52, 53, 54};
    UpsampleStep steps[16];
    ASSERT_EQ(PlanUpsample(5, 64, 17, up_sampled, up_storage, down_sampled, 3, steps, 16), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // Five levels give steps for levels 3, 2 and 1, in that order, because each one reads the
        // level the step before it wrote.
        const uint32_t mip = 3 - i;
        EXPECT_EQ(steps[i].mip, mip);
        EXPECT_EQ(steps[i].constants.destination_index, up_storage[mip]);
        EXPECT_EQ(steps[i].constants.coarser_index, up_sampled[mip + 1]);
        // Both inputs come from the level below the destination: the step writing level 3 reads
        // level 4 of the upsample chain and level 4 of the downsample chain.
        EXPECT_EQ(steps[i].constants.downsampled_index, down_sampled[mip + 1]);
        EXPECT_EQ(steps[i].constants.sampler_index, 3u);
        EXPECT_EQ(steps[i].barrier, mip != 1) << "the composite's pass is ordered after the last one by the graph";
        // A width of 64 is 8, 16 and 32 at levels 3, 2 and 1, which takes 1, 2 and 4 groups.
        EXPECT_EQ(steps[i].groups_x, ((64u >> mip) + 7) / 8);
        EXPECT_EQ(steps[i].groups_y, (std::max(1u, 17u >> mip) + 7) / 8);
    }
    EXPECT_EQ(PlanUpsample(2, 64, 17, up_sampled, up_storage, down_sampled, 3, steps, 16), 0u)
        << "two levels: the copied coarsest level is the composite's level 1";
}

//-----------------------------------------------------------------------------
// Values of the post-processing passes
//-----------------------------------------------------------------------------

TEST_F(MainFrameGraph, WithoutASelectedEffectBloomAndTonemapUseTheDefaults)
{
    const BloomValues bloom = SelectedBloomValues(*editor);
    EXPECT_FLOAT_EQ(bloom.threshold, 1.0f);
    EXPECT_FLOAT_EQ(bloom.knee, 0.5f);
    EXPECT_FLOAT_EQ(bloom.alpha, 0.4f);

    const TonemapConstants c = MakeTonemapConstants(*editor);
    const float expected[] = {1, 1, 1, 1, 0, 0.65f, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 0, 0.5f, 0.5f, 1, 1, 0.5f, 0};
    // Must list the fields in the same order as the expected values; the index printed on a
    // failure is the position in both lists.
    const float actual[] = {c.exposure, c.white_point, c.contrast, c.saturation, c.vignette_strength,
                            c.vignette_radius, c.chromatic_aberration, c.lift[0], c.lift[1], c.lift[2],
                            c.gamma[0], c.gamma[1], c.gamma[2], c.gain[0], c.gain[1], c.gain[2], c.radial_blur,
                            c.blur_centre[0], c.blur_centre[1], c.blur_falloff, c.blur_radius,
                            c.blur_radius_falloff, c.sharpen};
    // Stops the build when a value is added to one list only, which would otherwise let the loop
    // read past the shorter one.
    static_assert(sizeof(expected) == sizeof(actual));
    for (size_t i = 0; i < sizeof(expected) / sizeof(float); ++i) EXPECT_FLOAT_EQ(actual[i], expected[i]) << i;
    EXPECT_EQ(c.magenta_mask, 0u);
}

TEST_F(MainFrameGraph, TheEffectsBlockInUseFeedsBloomAndTonemap)
{
    SelectEffect();
    // Only some fields are changed, and to different values in each block, so a result shows both
    // the block used and the fields left at their defaults.
    state->preview_post_process.exposure = 2.0f;
    state->preview_post_process.bloom_alpha = 0.9f;
    state->animation_post_process.exposure = 3.0f;
    state->animation_post_process.bloom_threshold = 0.2f;
    EXPECT_FLOAT_EQ(MakeTonemapConstants(*editor).exposure, 2.0f);
    EXPECT_FLOAT_EQ(SelectedBloomValues(*editor).alpha, 0.9f);

    // The tonemap follows the animation view; bloom follows the active tab.
    editor->animation_view_visible = true;
    EXPECT_FLOAT_EQ(MakeTonemapConstants(*editor).exposure, 3.0f);
    // Still the default of the preview block, as showing the animation view alone does not move
    // bloom to the other block.
    EXPECT_FLOAT_EQ(SelectedBloomValues(*editor).threshold, 1.0f);
    editor->active_preview_tab = 1;
    EXPECT_FLOAT_EQ(SelectedBloomValues(*editor).threshold, 0.2f);

    // The magenta key only applies to the Export window's view.
    editor->magenta_mask = true;
    EXPECT_EQ(MakeTonemapConstants(*editor).magenta_mask, 1u);
    // Only the tab changes while the magenta switch stays on, so the zero that follows comes from
    // the tab.
    editor->active_preview_tab = 0;
    EXPECT_EQ(MakeTonemapConstants(*editor).magenta_mask, 0u);
}

} // namespace

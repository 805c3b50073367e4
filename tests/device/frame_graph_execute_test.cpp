// Frame graphs executed on the software driver with validation on, once with dynamic rendering
// and once with the render-pass fallback forced: a render pass clears an image and draws a
// triangle, read back pixel by pixel; the same through a transient image copied by a transfer
// pass; and a cached in-frame graph presenting to a window under the private X server.
#include <gtest/gtest.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <shaderc/shaderc.h>

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "device_fixture.h"
#include "kiln_context_internal.h"
#include "kiln_execute_internal.h"

namespace {

using kiln_test::CapturedPixel;
using kiln_test::CaptureWindow;

// The corners come from gl_VertexIndex, so no vertex buffer is needed. In Vulkan y = -1 is the
// top, so the triangle fills the top-left half of the viewport, with its long edge running from
// the top-right to the bottom-left corner.
const char kVertex[] = R"(#version 450
void main() {
    vec2 corners[3] = vec2[](vec2(-1.0, -1.0), vec2(1.0, -1.0), vec2(-1.0, 1.0));
    gl_Position = vec4(corners[gl_VertexIndex], 0.0, 1.0);
})";

const char kFragment[] = R"(#version 450
layout(location = 0) out vec4 colour;
void main() { colour = vec4(1.0, 0.0, 0.0, 1.0); })";

// Returns the SPIR-V words, or an empty vector when compilation fails. `size` is the sizeof of a
// string literal array and so includes the terminating zero, which is taken off before the source
// reaches the compiler.
std::vector<uint32_t> Compile(const char *source, size_t size, shaderc_shader_kind kind)
{
    shaderc_compiler_t compiler = shaderc_compiler_initialize();
    shaderc_compilation_result_t result =
        shaderc_compile_into_spv(compiler, source, size - 1, kind, "shader", "main", nullptr);
    std::vector<uint32_t> words;
    if (shaderc_result_get_compilation_status(result) == shaderc_compilation_status_success) {
        const uint32_t *code = (const uint32_t *)shaderc_result_get_bytes(result);
        // The result length is in bytes, hence the division by 4. The words are copied because the
        // bytes belong to the result object, which is released just below.
        words.assign(code, code + shaderc_result_get_length(result) / 4);
    }
    shaderc_result_release(result);
    shaderc_compiler_release(compiler);
    return words;
}

// The test's own minimal pipeline, built on first use for the rendering state of the pass (or
// the fallback's render pass of its rendering hash).
struct TrianglePipeline {
    // Set by the test fixture before any pass can call Build.
    kiln_device *device = nullptr;
    // Also serves as the "already built" mark for Build and Destroy.
    VkPipeline handle = VK_NULL_HANDLE;
    // What kiln_cmd_BindPipeline takes. Its backend points at `handle` in this same object, so the
    // object must stay at one address while the pipeline is in use.
    kiln_pipeline record{};
    // Counts draws actually recorded, so a test can tell a skipped or failed callback from one
    // that drew.
    uint32_t draws = 0;

    // Called from inside a pass, because the attachment format and rendering hash are known only
    // from the command list being recorded.
    bool Build(kiln_command_list *list)
    {
        // Later calls reuse the first pipeline without looking at the list, so one instance must
        // serve only passes with the same rendering state.
        if (handle) return true;
        VkDevice vk = device->backend->device;
        std::vector<uint32_t> vs = Compile(kVertex, sizeof(kVertex), shaderc_vertex_shader);
        std::vector<uint32_t> fs = Compile(kFragment, sizeof(kFragment), shaderc_fragment_shader);
        // Checked before any shader module exists, so there is nothing to release on this path.
        if (vs.empty() || fs.empty()) return false;
        VkShaderModule modules[2] = {};
        for (int i = 0; i < 2; ++i) {
            const std::vector<uint32_t> &code = i ? fs : vs;
            VkShaderModuleCreateInfo info{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
            // Vulkan wants the code size in bytes, while the vector counts 32-bit words.
            info.codeSize = code.size() * 4;
            info.pCode = code.data();
            vkCreateShaderModule(vk, &info, nullptr, &modules[i]);
        }
        VkPipelineShaderStageCreateInfo stages[2] = {{VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO},
                                                     {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO}};
        stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
        stages[0].module = modules[0];
        stages[0].pName = "main";
        stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
        stages[1].module = modules[1];
        stages[1].pName = "main";
        VkPipelineVertexInputStateCreateInfo input{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
        VkPipelineInputAssemblyStateCreateInfo assembly{VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
        assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
        // Only the counts are fixed here. The rectangles are dynamic state, so each draw callback
        // must set both viewport and scissor before drawing.
        VkPipelineViewportStateCreateInfo viewport{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
        viewport.viewportCount = 1;
        viewport.scissorCount = 1;
        VkPipelineRasterizationStateCreateInfo raster{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
        // With culling off, the winding order of the three corners does not matter.
        raster.cullMode = VK_CULL_MODE_NONE;
        raster.lineWidth = 1.0f;
        VkPipelineMultisampleStateCreateInfo multisample{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
        multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
        VkPipelineColorBlendAttachmentState blend{};
        // All four channels are written. The zeroed default would mask out every channel and leave
        // just the clear colour.
        blend.colorWriteMask = 0xF;
        VkPipelineColorBlendStateCreateInfo blending{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
        blending.attachmentCount = 1;
        blending.pAttachments = &blend;
        VkDynamicState dynamic_states[2] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
        VkPipelineDynamicStateCreateInfo dynamic{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
        dynamic.dynamicStateCount = 2;
        dynamic.pDynamicStates = dynamic_states;
        // Taken from the pass, since the same code draws into the 64 by 64 image and into a
        // swapchain whose format the test does not choose.
        VkFormat format = (VkFormat)list->rendering_state.color_formats[0];
        VkPipelineRenderingCreateInfo rendering{VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO};
        rendering.colorAttachmentCount = 1;
        rendering.pColorAttachmentFormats = &format;
        VkGraphicsPipelineCreateInfo info{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
        info.stageCount = 2;
        info.pStages = stages;
        info.pVertexInputState = &input;
        info.pInputAssemblyState = &assembly;
        info.pViewportState = &viewport;
        info.pRasterizationState = &raster;
        info.pMultisampleState = &multisample;
        info.pColorBlendState = &blending;
        info.pDynamicState = &dynamic;
        info.layout = *device->resources->global_pipeline_layout->backend;
        // A pipeline is tied either to a render pass object or, through pNext, to a list of
        // attachment formats. The fallback needs the former, so the pass group with the list's
        // rendering hash is looked up to obtain it.
        if (device->flags & KILN_DEVICE_LEGACY_RENDER_PASSES) {
            kiln_pass_group *group = nullptr;
            for (uint32_t g = 0; g < kiln_GraphArrayCount(list->graph->pass_groups.groups); ++g)
                if (list->graph->pass_groups.groups[g]->rendering_hash == list->rendering_hash)
                    group = list->graph->pass_groups.groups[g];
            if (!group) return false;
            // The render pass comes from the device's cache, so Destroy leaves it alone.
            info.renderPass = kiln__vk_get_render_pass(device, &group->rendering, group->rendering_hash);
        } else {
            info.pNext = &rendering;
        }
        VkResult result = vkCreateGraphicsPipelines(vk, VK_NULL_HANDLE, 1, &info, nullptr, &handle);
        // Vulkan lets shader modules go as soon as pipeline creation has returned, whether or not
        // it succeeded.
        vkDestroyShaderModule(vk, modules[0], nullptr);
        vkDestroyShaderModule(vk, modules[1], nullptr);
        record.id = KILN_OBJECT_ID(KILN_OBJECT_PIPELINE);
        record.backend = &handle;
        return result == VK_SUCCESS;
    }
    // May be called twice: the window test calls it and TearDown does so again. The pipeline must
    // no longer be in use by the GPU, and the device must still exist.
    void Destroy()
    {
        if (handle) vkDestroyPipeline(device->backend->device, handle, nullptr);
        handle = VK_NULL_HANDLE;
    }
};

void DrawTriangle(kiln_command_list *list, void *user)
{
    auto *pipeline = (TrianglePipeline *)user;
    // If the build fails, nothing is recorded and `draws` stays put, so the tests that check the
    // count or the pixels fail.
    if (!pipeline->Build(list)) return;
    kiln_cmd_BindPipeline(list, &pipeline->record);
    // Covers the whole 64 by 64 target, which CheckPixels assumes when it works out the diagonal.
    kiln_cmd_ViewportScissor(list, 0.0f, 0.0f, 64.0f, 64.0f, 0.0f, 1.0f);
    kiln_cmd_Draw(list, 3, 1, 0, 0);
    pipeline->draws++;
}

void CopyColour(kiln_command_list *list, void *)
{
    // Both names must match those given when the graph was built. Mip 0 is copied to mip 0.
    kiln_cmd_CopyImageMip(list, kiln_GetPassInputResource(list, "Colour"), kiln_GetPassOutputResource(list, "Target"),
                          0, 0);
}

// Inside: the triangle's red; outside: the clear colour; the diagonal edge is not checked.
void CheckPixels(const std::vector<uint8_t> &pixels)
{
    int wrong = 0;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            // Pixel centres lie at x + 0.5 and y + 0.5, so the long edge passes through those with
            // x + y = 63. Pixel (10,10) gives -43 and is inside; (60,60) gives 57 and is outside.
            int edge = x + y - 63;
            if (edge >= -1 && edge <= 1) continue;
            // Rows are tightly packed at four bytes a pixel: pixel (2,1) starts at (64 + 2) * 4 =
            // 264.
            const uint8_t *p = &pixels[(y * 64 + x) * 4];
            bool inside = edge < 0;
            uint8_t expected[4] = {255, 0, 0, 255};
            // The clear colour in 8 bits: 0.25 * 255 = 63.75 gives 64, 0.5 gives 128 from 127.5,
            // and 0.75 gives 191 from 191.25. Alpha stays 255.
            if (!inside) expected[0] = 64, expected[1] = 128, expected[2] = 191;
            // A difference of 1 is accepted, because rounding to 8 bits may go either way.
            for (int c = 0; c < 4; ++c)
                if (abs((int)p[c] - (int)expected[c]) > 1) {
                    // Only the first three bad pixels are described, to keep a wholly wrong image
                    // readable. The break then leaves the channel loop, so `wrong` counts pixels
                    // and not channels.
                    if (++wrong < 4)
                        ADD_FAILURE() << "pixel " << x << "," << y << " channel " << c << " is " << (int)p[c];
                    break;
                }
        }
    }
    EXPECT_EQ(wrong, 0);
}

class FrameGraphExecution : public testing::TestWithParam<uint32_t>, protected kiln_test::DeviceFixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Begin("kiln_execute"));
        // The test parameter is an extra device flag: 0 for dynamic rendering, or the flag that
        // forces the render-pass fallback.
        ASSERT_NE(CreateDevice(KILN_DEVICE_VALIDATION | GetParam()), nullptr);
        kiln_context_info info = kiln_CreateContextInfo(nullptr);
        context_ = kiln_CreateWindowlessContext(device_, &info);
        ASSERT_NE(context_, nullptr);
        pipeline_.device = device_;
        kiln_image_info image_info;
        kiln_CreateImageInfo(&image_info, 64, 64);
        // Drawing needs the attachment use, the copy pass needs the image as a transfer
        // destination, and reading it back needs it as a transfer source.
        image_info.flags = KILN_IMAGE_DEVICE_LOCAL | KILN_IMAGE_COLOR_ATTACHMENT | KILN_IMAGE_TRANSFER_SRC |
                           KILN_IMAGE_TRANSFER_DST;
        image_ = kiln_CreateImage(device_, &image_info);
        ASSERT_NE(kiln_ResolveHandle(image_), nullptr);
        timeline_ = kiln_CreateExecutionTimeline(device_);
        ASSERT_NE(timeline_, nullptr);
    }
    void TearDown() override
    {
        // Google Test runs TearDown even when SetUp stopped halfway, so each step copes with an
        // object that was never made. All of them go before End, while the device still exists.
        pipeline_.Destroy();
        if (timeline_) kiln_FreeExecutionTimeline(timeline_);
        if (kiln_ResolveHandleIfSet(image_)) kiln_FreeImage(image_);
        End();
    }

    kiln_image *Image() { return (kiln_image *)kiln_ResolveHandle(image_); }

    std::vector<uint8_t> ReadBack()
    {
        // 16,384 bytes, zeroed so that a failed copy cannot pass CheckPixels: an alpha of 0 is
        // never within 1 of the expected 255.
        std::vector<uint8_t> pixels(64 * 64 * 4, 0);
        // EXPECT and not ASSERT, since ASSERT needs a function returning void.
        EXPECT_EQ(kiln_CopyImageToMemory(device_, image_, pixels.data()), 1);
        return pixels;
    }

    kiln_context *context_ = nullptr;
    kiln_image_handle image_{};
    kiln_execution_timeline *timeline_ = nullptr;
    TrianglePipeline pipeline_;
};

TEST_P(FrameGraphExecution, ARenderPassClearsAndDrawsIntoAnImportedImage)
{
    ASSERT_EQ(kiln_BeginImmediateFrameGraph(context_, "Triangle", nullptr), 1u);
    // Asks this graph to signal the timeline when it executes, which is what raises its value by
    // one below.
    kiln_SignalTimeline(timeline_);
    kiln_resource_node *target = kiln_ImportImageResource("Target", Image(), nullptr);
    kiln_SetResourceClearColor(target, 0.25f, 0.5f, 0.75f, 1.0f);
    kiln_BeginRenderPass("Draw");
    kiln_ConnectOutput(target);
    // The callback runs when the graph is executed, not here, so pipeline_ must outlive
    // kiln_ExecuteFrameGraph.
    kiln_SetPassTask(DrawTriangle, &pipeline_);
    kiln_EndPass();
    kiln_frame_graph *graph = kiln_EndFrameGraph();
    ASSERT_NE(graph, nullptr);
    ASSERT_EQ(graph->error_flags, 0u);
    uint64_t before = timeline_->value;
    EXPECT_EQ(kiln_ExecuteFrameGraph(graph), 0u);
    EXPECT_EQ(timeline_->value, before + 1);
    EXPECT_EQ(pipeline_.draws, 1u);
    CheckPixels(ReadBack());
    if (GetParam()) {
        EXPECT_TRUE(device_->flags & KILN_DEVICE_LEGACY_RENDER_PASSES);
        // A cache size of 1 shows that this was the first render pass made on the device.
        EXPECT_NE(Log().find("Created legacy VkRenderPass (cache size: 1)"), std::string::npos);
    }
}

TEST_P(FrameGraphExecution, ATransientImageCopiedByATransferPassReadsBackTheSame)
{
    ASSERT_EQ(kiln_BeginImmediateFrameGraph(context_, "Copied", nullptr), 1u);
    kiln_SignalTimeline(timeline_);
    // The transfer-source flag is needed because the second pass copies out of this image.
    kiln_resource_node *colour = kiln_AddTransientImageResource(
        "Colour", kiln_transient_image_desc{VK_FORMAT_R8G8B8A8_UNORM, KILN_TRANSIENT_IMAGE_TRANSFER_SOURCE, 64, 64, 1, 1});
    kiln_SetResourceClearColor(colour, 0.25f, 0.5f, 0.75f, 1.0f);
    kiln_resource_node *target = kiln_ImportImageResource("Target", Image(), nullptr);
    kiln_BeginRenderPass("Draw");
    kiln_ConnectOutput(colour);
    kiln_SetPassTask(DrawTriangle, &pipeline_);
    kiln_EndPass();
    kiln_BeginTransferPass("Copy");
    // `colour` is the output of the first pass and the input of this one, which is the link
    // between the two. The triangle can reach the target only if drawing comes first.
    kiln_ConnectInput(colour);
    kiln_ConnectOutput(target);
    kiln_SetPassTask(CopyColour, nullptr);
    kiln_EndPass();
    kiln_frame_graph *graph = kiln_EndFrameGraph();
    ASSERT_NE(graph, nullptr);
    ASSERT_EQ(graph->error_flags, 0u);
    EXPECT_EQ(kiln_ExecuteFrameGraph(graph), 0u);
    CheckPixels(ReadBack());
}

TEST_P(FrameGraphExecution, AnEmptyGraphRunsNothingAndAnInvalidOneFails)
{
    ASSERT_EQ(kiln_BeginImmediateFrameGraph(context_, "Empty", nullptr), 1u);
    kiln_frame_graph *graph = kiln_EndFrameGraph();
    ASSERT_NE(graph, nullptr);
    // Having nothing to run sets an error flag, yet executing such a graph still returns 0.
    EXPECT_TRUE(graph->error_flags & KILN_GRAPH_ERROR_NOTHING_TO_RUN);
    EXPECT_EQ(kiln_ExecuteFrameGraph(graph), 0u);

    ASSERT_EQ(kiln_BeginImmediateFrameGraph(context_, "Broken", nullptr), 1u);
    kiln_resource_node *target = kiln_ImportImageResource("Target", Image(), nullptr);
    kiln_BeginRenderPass("Draw");
    kiln_ConnectOutput(target);
    kiln_SetPassTask(DrawTriangle, &pipeline_);
    kiln_EndPass();
    graph = kiln_EndFrameGraph();
    // The graph is otherwise built like the drawing one. The flag is set by hand to reach the
    // refusal, which must return 2 before any callback runs, hence no draws.
    graph->error_flags |= KILN_GRAPH_ERROR_INVALID;
    EXPECT_EQ(kiln_ExecuteFrameGraph(graph), 2u);
    EXPECT_EQ(pipeline_.draws, 0u);
}

void DrawCentredTriangle(kiln_command_list *list, void *user)
{
    auto *pipeline = (TrianglePipeline *)user;
    if (!pipeline->Build(list)) return;
    kiln_swapchain *swapchain = list->context->swapchain;
    float width = (float)swapchain->width, height = (float)swapchain->height;
    kiln_cmd_BindPipeline(list, &pipeline->record);
    // The triangle's long edge runs from (1.5 w, 0) to (0, 1.5 h): the centre is inside and
    // the far corner outside.
    kiln_cmd_Viewport(list, kiln_viewport{0.0f, 0.0f, 1.5f * width, 1.5f * height, 0.0f, 1.0f});
    // The viewport reaches past the window, so the scissor keeps drawing within the swapchain
    // image.
    kiln_cmd_Scissor(list, kiln_scissor{0, 0, swapchain->width, swapchain->height});
    kiln_cmd_Draw(list, 3, 1, 0, 0);
    pipeline->draws++;
}

TEST_P(FrameGraphExecution, ACachedGraphPresentsSixtyFramesToAWindow)
{
    kiln_window window;
    kiln_CreateWindow(&window, 0, 0, 320, 240, false, "Kiln Execute Window");
    ASSERT_NE(window.glfw_window, nullptr);
    kiln_context_info info = kiln_CreateContextInfo(nullptr);
    kiln_context *context = kiln_CreateContext(device_, &window, &info);
    ASSERT_NE(context, nullptr);
    ASSERT_NE(context->swapchain, nullptr);
    // Opaque blue, so the cleared area cannot be confused with the red triangle.
    context->swapchain->clear_color[0] = 0.0f;
    context->swapchain->clear_color[1] = 0.0f;
    context->swapchain->clear_color[2] = 1.0f;
    context->swapchain->clear_color[3] = 1.0f;
    kiln_frame_graph *first = nullptr;
    uint32_t presented = 0, built = 0;
    for (int frame = 0; frame < 60; ++frame) {
        glfwPollEvents();
        ASSERT_TRUE(kiln_BeginFrame(context));
        kiln_frame_graph_cache_key key;
        // No extra key data is given, so the key comes out the same on each frame and the graph
        // built on the first one is found again on the other 59.
        kiln_InitialiseCacheKey(&key, context, nullptr, 0);
        kiln_frame_graph *graph = kiln_GetCachedFrameGraph(context, &key);
        if (!graph) {
            ++built;
            // The graph is begun with the key used for the lookup, so that later frames can find
            // it.
            ASSERT_EQ(kiln_BeginFrameGraph(context, "Window", &key), 1u);
            kiln_ImportSwapchainResource();
            kiln_BeginRenderPass("Draw");
            kiln_ConnectSwapChainOutput();
            kiln_SetPassTask(DrawCentredTriangle, &pipeline_);
            kiln_EndPass();
            graph = kiln_EndFrameGraph();
            ASSERT_NE(graph, nullptr);
            ASSERT_EQ(graph->error_flags, 0u);
        }
        if (!first) first = graph;
        kiln_EndFrame(context, graph);
        presented += (graph->state_flags & KILN_GRAPH_PRESENTS) ? 1 : 0;
    }
    EXPECT_EQ(built, 1u);
    EXPECT_EQ(presented, 60u);
    EXPECT_EQ(pipeline_.draws, 60u);
    // Frames are spread over two timelines, so only their sum equals the number of frames.
    EXPECT_EQ(context->frame_timelines[0].value + context->frame_timelines[1].value, 60u);
    EXPECT_FALSE(context->flags & KILN_CONTEXT_FRAME_FAILED);
    // The GPU must be finished before the pipeline is destroyed, and before the window's contents
    // are captured.
    kiln_WaitForIdleDevice(device_);

    std::string capture = folder_ + "/window.xwd";
    CaptureWindow("Kiln Execute Window", capture);
    std::string centre = CapturedPixel(capture, 160, 120), corner = CapturedPixel(capture, 315, 235);
    unlink(capture.c_str());
    EXPECT_EQ(centre, "255,0,0");
    EXPECT_EQ(corner, "0,0,255");
    pipeline_.Destroy();
    // The context presents to the window, so it goes first and the window after it.
    kiln_DestroyContext(context);
    glfwDestroyWindow(window.glfw_window);
}

// An entry of the ops table is a plain function pointer and cannot carry state, so the counter and
// the saved original are globals.
uint32_t g_creations = 0;
kiln_image_view *(*g_create_view)(kiln_device *, kiln_image *, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                   kiln_linear_allocator *) = nullptr;
kiln_image_view *CountingCreateView(kiln_device *d, kiln_image *i, uint32_t t, uint32_t m, uint32_t b, uint32_t bl,
                                    uint32_t l, kiln_linear_allocator *a)
{
    ++g_creations;
    // Forwards to the saved entry, so the device behaves as usual while being counted.
    // g_create_view must be set before this function is installed.
    return g_create_view(d, i, t, m, b, bl, l, a);
}

void Nothing(kiln_command_list *, void *) {}

TEST_P(FrameGraphExecution, SteadyFramesOfACachedGraphMakeNoNewImages)
{
    // The original must be saved before the entry is replaced, or the wrapper would end up calling
    // itself.
    g_create_view = device_->ops->create_image_view;
    device_->ops->create_image_view = CountingCreateView;
    const char tag[] = "steady";
    for (int frame = 0; frame < 12; ++frame) {
        // Frames 0 to 3 may create views while the graph is built and its resources settle.
        // Counting restarts at frame 4, so the final zero covers frames 4 to 11.
        if (frame == 4) g_creations = 0;
        ASSERT_TRUE(kiln_BeginFrame(context_));
        kiln_frame_graph_cache_key key;
        // The tag bytes set this graph's key apart. They are the same on each frame, so only a
        // cache miss builds the graph.
        kiln_InitialiseCacheKey(&key, context_, tag, sizeof(tag));
        kiln_frame_graph *graph = kiln_GetCachedFrameGraph(context_, &key);
        if (!graph) {
            ASSERT_EQ(kiln_BeginFrameGraph(context_, "Steady", &key), 1u);
            kiln_resource_node *a = kiln_AddTransientImageResource(
                "A", kiln_transient_image_desc{VK_FORMAT_R8G8B8A8_UNORM, 0, 64, 64, 1, 1});
            kiln_resource_node *b = kiln_AddTransientImageResource(
                "B", kiln_transient_image_desc{VK_FORMAT_R8G8B8A8_UNORM, 0, 64, 64, 1, 1});
            kiln_MarkResourcePersistent(b);
            kiln_BeginRenderPass("First");
            kiln_ConnectOutput(a);
            kiln_SetPassTask(Nothing, nullptr);
            kiln_EndPass();
            kiln_BeginRenderPass("Second");
            // Reading A here links the two passes, so the graph has both an image passed between
            // passes and one it keeps.
            kiln_ConnectInput(a);
            kiln_ConnectOutput(b);
            kiln_SetPassTask(Nothing, nullptr);
            kiln_EndPass();
            graph = kiln_EndFrameGraph();
            ASSERT_EQ(graph->error_flags, 0u);
        }
        kiln_EndFrame(context_, graph);
        EXPECT_TRUE(graph->state_flags & KILN_GRAPH_EXECUTED);
    }
    EXPECT_EQ(g_creations, 0u);
    // The device outlives this test body, so its own entry is put back before teardown.
    device_->ops->create_image_view = g_create_view;
    if (GetParam()) {
        // Both groups draw into one format the same way: they share one cached render pass.
        const std::string text = Log();
        size_t count = 0;
        for (size_t at = text.find("Created legacy VkRenderPass"); at != std::string::npos;
             at = text.find("Created legacy VkRenderPass", at + 1))
            ++count;
        EXPECT_EQ(count, 1u) << text;
    }
}

std::vector<uint32_t> g_indexes;
void TakeIndexes(kiln_command_list *list, void *)
{
    kiln_resource_node *buffer = kiln_GetPassOutputResource(list, "Particles");
    // Asked twice on purpose: within one execution, the second request must return the index
    // already assigned.
    g_indexes.push_back(kiln_GetTransientBufferBindlessIndex(list, buffer));
    g_indexes.push_back(kiln_GetTransientBufferBindlessIndex(list, buffer));
}

TEST_P(FrameGraphExecution, BindlessIndexesLiveForOneExecution)
{
    // The suite runs once per parameter in the same process, so results of the earlier run must be
    // dropped.
    g_indexes.clear();
    const char tag[] = "bindless";
    for (int frame = 0; frame < 4; ++frame) {
        ASSERT_TRUE(kiln_BeginFrame(context_));
        kiln_frame_graph_cache_key key;
        kiln_InitialiseCacheKey(&key, context_, tag, sizeof(tag));
        kiln_frame_graph *graph = kiln_GetCachedFrameGraph(context_, &key);
        if (!graph) {
            ASSERT_EQ(kiln_BeginFrameGraph(context_, "Bindless", &key), 1u);
            kiln_resource_node *buffer = kiln_AddTransientBufferResource("Particles", kiln_transient_buffer_desc{0, 4096});
            kiln_MarkResourcePersistent(buffer);
            kiln_BeginComputePass("Fill");
            kiln_ConnectOutput(buffer);
            kiln_SetPassTask(TakeIndexes, nullptr);
            kiln_EndPass();
            graph = kiln_EndFrameGraph();
            ASSERT_EQ(graph->error_flags, 0u);
        }
        kiln_EndFrame(context_, graph);
    }
    // Four frames with two requests each. Fatal on mismatch, because the checks below index the
    // vector directly.
    ASSERT_EQ(g_indexes.size(), 8u);
    // Each step of two is one frame: entries 0 and 1 belong to the first, 2 and 3 to the second.
    for (size_t i = 0; i < 8; i += 2) {
        EXPECT_NE(g_indexes[i], KILN_NO_INDEX);
        EXPECT_EQ(g_indexes[i], g_indexes[i + 1]);
    }
    // The next execution, while the last one may still run, takes another index.
    EXPECT_NE(g_indexes[0], g_indexes[2]);
}

uint32_t g_attachment_views = 0;
void CountAttachmentViews(kiln_command_list *list, void *)
{
    kiln_graph_execution *execution = list->context->graph_execution;
    // Views are kept per frame in flight, and the low bit of the frame number picks one of the two
    // lists. It is read inside the pass, while the views made for it are still held.
    g_attachment_views = kiln__vector_count(execution->framebuffer_views[list->context->frame_in_flight & 1]);
}

TEST_P(FrameGraphExecution, AMipChainTargetIsAttachedThroughAMipZeroViewOnTheFallback)
{
    if (!GetParam()) GTEST_SKIP() << "dynamic rendering attaches views as they are";
    kiln_image_info info;
    kiln_CreateImageInfo(&info, 64, 64);
    // Four levels: 64, 32, 16 and 8 pixels wide. Vulkan requires a framebuffer attachment view to
    // cover a single mip level, so a view of the whole chain cannot be attached.
    info.mip_levels = 4;
    info.flags = KILN_IMAGE_DEVICE_LOCAL | KILN_IMAGE_COLOR_ATTACHMENT | KILN_IMAGE_SAMPLED;
    kiln_image_handle handle = kiln_CreateImage(device_, &info);
    auto *image = (kiln_image *)kiln_ResolveHandle(handle);
    ASSERT_NE(image, nullptr);
    // Reset first, so that a 1 afterwards also proves that the callback ran.
    g_attachment_views = 0;
    ASSERT_EQ(kiln_BeginImmediateFrameGraph(context_, "Mips", nullptr), 1u);
    kiln_SignalTimeline(timeline_);
    kiln_resource_node *target = kiln_ImportImageResource("Mipped", image, nullptr);
    kiln_BeginRenderPass("Draw");
    kiln_ConnectOutput(target);
    kiln_SetPassTask(CountAttachmentViews, nullptr);
    kiln_EndPass();
    kiln_frame_graph *graph = kiln_EndFrameGraph();
    ASSERT_EQ(graph->error_flags, 0u);
    EXPECT_EQ(kiln_ExecuteFrameGraph(graph), 0u);
    EXPECT_EQ(g_attachment_views, 1u);
    // The frame's clean-up after the wait destroyed it.
    EXPECT_EQ(kiln__vector_count(context_->graph_execution->framebuffer_views[context_->frame_in_flight & 1]), 0u);
    // This image belongs to the test body; TearDown frees only image_.
    kiln_FreeImage(handle);
}

INSTANTIATE_TEST_SUITE_P(Rendering, FrameGraphExecution, testing::Values(0u, (uint32_t)KILN_DEVICE_NO_DYNAMIC_RENDERING),
                         [](const testing::TestParamInfo<uint32_t> &info) {
                             // Google Test accepts only letters, digits and underscores here, and
                             // the names must be unique. They end up as the last part of each
                             // test's name, as in "/RenderPassFallback".
                             return info.param ? std::string("RenderPassFallback") : std::string("DynamicRendering");
                         });

} // namespace

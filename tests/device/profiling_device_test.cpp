// Profiling on the software driver with validation on: a windowless context made with the
// overlay, timestamp and CPU-zone info flags runs frames and rolls its profiles over; a
// windowed one times every pass group on the GPU and draws the overlay into the swapchain.
#include <gtest/gtest.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <algorithm>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "device_fixture.h"
#include "kiln_overlay_internal.h"
#include "kiln_context_internal.h"
#include "kiln_vulkan.h"

namespace {

using kiln_test::CapturedPixel;
using kiln_test::CaptureWindow;

// A device without a log folder, destroyed and checked when the test ends.
class ProfilingDevice : public testing::Test, protected kiln_test::DeviceFixture {
protected:
    void SetUp() override { ASSERT_TRUE(Begin()); }
    void TearDown() override { End(); }
};

TEST_F(ProfilingDevice, AProfiledContextRollsItsZonesOver)
{
    kiln_device *device = CreateDevice(KILN_DEVICE_VALIDATION);
    ASSERT_NE(device, nullptr);
    kiln_context_info info = kiln_CreateContextInfo(nullptr);
    info.flags = KILN_CONTEXT_INFO_DEBUG_OVERLAY | KILN_CONTEXT_INFO_GPU_TIMESTAMPS | KILN_CONTEXT_INFO_CPU_PROFILING;
    kiln_context *context = kiln_CreateWindowlessContext(device, &info);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->flags & 0x70000u, 0x70000u);
    ASSERT_NE(context->profiling, nullptr);
    EXPECT_NE(context->profiling->overlay.pipeline_template, nullptr);
    EXPECT_GT(context->profiling->gpu.timestamp_period, 0.0f);

    for (int frame = 0; frame < 3; ++frame) {
        ASSERT_TRUE(kiln_BeginFrame(context));
        kiln_BeginCpuProfileZone(context, "Frame %d", frame);
        kiln_EndFrame(context, nullptr);
    }
    ASSERT_TRUE(kiln_BeginFrame(context));
    const kiln_cpu_profile &cpu = context->profiling->cpu;
    std::vector<std::string> zones;
    for (uint32_t e = 0; e < cpu.stats.count; ++e) zones.push_back(cpu.stats.entries[e].name);
    // The frame's own zone beside the frame loop's; the earlier frames' zones are gone.
    EXPECT_NE(std::find(zones.begin(), zones.end(), "Frame 2"), zones.end());
    EXPECT_EQ(std::find(zones.begin(), zones.end(), "Frame 1"), zones.end());
    EXPECT_NE(std::find(zones.begin(), zones.end(), KILN_ZONE_END_FRAME), zones.end());
    EXPECT_EQ(context->profiling->gpu.total, 0.0); // no queries were written
    kiln_EndFrame(context, nullptr);
}


uint32_t g_indexed_draws = 0;
uint32_t g_last_index_count = 0;
void (*g_draw_indexed)(kiln_command_list *, uint32_t, uint32_t, uint32_t, int32_t, uint32_t) = nullptr;
void CountIndexedDraws(kiln_command_list *list, uint32_t index_count, uint32_t instances, uint32_t first,
                       int32_t vertex_offset, uint32_t first_instance)
{
    // Only the swapchain's group draws indexed in this graph.
    if (list->in_rendering_scope) ++g_indexed_draws, g_last_index_count = index_count;
    g_draw_indexed(list, index_count, instances, first, vertex_offset, first_instance);
}

// Once with dynamic rendering and once on the render-pass fallback.
class ProfilingWindow : public ProfilingDevice, public testing::WithParamInterface<uint32_t> {};

TEST_P(ProfilingWindow, EveryPassGroupIsTimedAndTheOverlayIsOneDrawIntoTheSwapchain)
{
    kiln_device *device = CreateDevice(KILN_DEVICE_VALIDATION | GetParam());
    ASSERT_NE(device, nullptr);
    kiln_window window;
    kiln_CreateWindow(&window, 0, 0, 640, 480, false, "Kiln Profiling Window");
    ASSERT_NE(window.glfw_window, nullptr);
    kiln_context_info info = kiln_CreateContextInfo(nullptr);
    info.flags = KILN_CONTEXT_INFO_DEBUG_OVERLAY | KILN_CONTEXT_INFO_GPU_TIMESTAMPS | KILN_CONTEXT_INFO_CPU_PROFILING;
    kiln_context *context = kiln_CreateContext(device, &window, &info);
    ASSERT_NE(context, nullptr);
    ASSERT_NE(context->swapchain, nullptr);
    const float blue[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    memcpy(context->swapchain->clear_color, blue, sizeof blue);
    g_indexed_draws = 0;
    g_draw_indexed = device->ops->cmd_draw_indexed;
    device->ops->cmd_draw_indexed = CountIndexedDraws;

    const int frames = 6;
    const kiln_gpu_profile &gpu = context->profiling->gpu;
    for (int frame = 0; frame < frames; ++frame) {
        glfwPollEvents();
        ASSERT_TRUE(kiln_BeginFrame(context));
        kiln_frame_graph_cache_key key;
        kiln_InitialiseCacheKey(&key, context, nullptr, 0);
        kiln_frame_graph *graph = kiln_GetCachedFrameGraph(context, &key);
        if (!graph) {
            ASSERT_EQ(kiln_BeginFrameGraph(context, "Profiled", &key), 1u);
            kiln_ImportSwapchainResource();
            kiln_resource_node *particles =
                kiln_AddTransientBufferResource("Particles", kiln_transient_buffer_desc{0, 4096});
            kiln_BeginComputePass("Simulate");
            kiln_ConnectOutput(particles);
            kiln_SetPassTask([](kiln_command_list *, void *) {}, nullptr);
            kiln_EndPass();
            kiln_BeginRenderPass("Draw");
            kiln_ConnectInput(particles);
            kiln_ConnectSwapChainOutput();
            kiln_SetPassTask([](kiln_command_list *, void *) {}, nullptr);
            kiln_EndPass();
            graph = kiln_EndFrameGraph();
            ASSERT_NE(graph, nullptr);
            ASSERT_EQ(graph->error_flags, 0u);
            ASSERT_EQ(kiln_GraphArrayCount(graph->pass_groups.groups), 2u);
        }
        if (frame >= 2) {
            // The frame before last is read back: one zone per pass group, in execution order.
            ASSERT_EQ(gpu.resolved_count, 2u) << "frame " << frame;
            EXPECT_STREQ(gpu.resolved[0].name, "Simulate");
            EXPECT_STREQ(gpu.resolved[1].name, "Draw");
            for (uint32_t z = 0; z < 2; ++z) {
                EXPECT_EQ(gpu.resolved[z].depth, 0u);
                EXPECT_GE(gpu.resolved[z].elapsed, 0.0);
            }
            EXPECT_EQ(gpu.stats.count, 2u);
        }
        uint32_t draws = g_indexed_draws;
        kiln_EndFrame(context, graph);
        // From the second frame on there are statistics to draw, and they are one draw.
        if (frame >= 1) {
            EXPECT_EQ(g_indexed_draws, draws + 1) << "frame " << frame;
        }
        EXPECT_EQ(context->profiling->overlay.vertex_count, 0u);
        EXPECT_FALSE(context->flags & KILN_CONTEXT_FRAME_FAILED);
    }
    EXPECT_GT(g_last_index_count, 0u);
    EXPECT_GT(gpu.smoothed_total, 0.0);
    kiln_WaitForIdleDevice(device);

    // The GPU table's background darkens the clear colour; the far corner keeps it.
    char folder[] = "/tmp/kiln_profiling_XXXXXX";
    std::string capture = std::string(mkdtemp(folder)) + "/window.xwd";
    CaptureWindow("Kiln Profiling Window", capture);
    std::string background = CapturedPixel(capture, 370, 20), corner = CapturedPixel(capture, 635, 475);
    unlink(capture.c_str());
    rmdir(folder);
    int r = -1, g = -1, b = -1;
    sscanf(background.c_str(), "%d,%d,%d", &r, &g, &b);
    EXPECT_EQ(r, 0) << background;
    EXPECT_EQ(g, 0) << background;
    EXPECT_NEAR(b, 51, 2) << background; // 20 % of the blue through 0xCC black
    EXPECT_EQ(corner, "0,0,255");

    device->ops->cmd_draw_indexed = g_draw_indexed;
    kiln_DestroyContext(context);
    glfwDestroyWindow(window.glfw_window);
}

INSTANTIATE_TEST_SUITE_P(Rendering, ProfilingWindow, testing::Values(0u, (uint32_t)KILN_DEVICE_NO_DYNAMIC_RENDERING),
                         [](const testing::TestParamInfo<uint32_t> &info) {
                             return info.param ? std::string("RenderPassFallback") : std::string("DynamicRendering");
                         });

} // namespace

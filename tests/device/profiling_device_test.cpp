// Profiling on the software driver with validation on: a windowless context made with the
// overlay, timestamp and CPU-zone info flags runs frames and rolls its profiles over; a
// windowed one times every pass group on the GPU and draws the overlay into the swapchain.
#include <gtest/gtest.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <algorithm>
#include <atomic>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "kiln_overlay_internal.h"
#include "kiln_context_internal.h"
#include "kiln_vulkan.h"

namespace {

std::atomic<int> g_reports{0};
std::string g_first_report;

void count_reports(int32_t id, VkDebugUtilsMessageSeverityFlagBitsEXT severity, const char *text)
{
    if (id == 0) return;
    if (severity & (VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT))
        if (g_reports.fetch_add(1) == 0) g_first_report = text;
}

TEST(ProfilingDevice, AProfiledContextRollsItsZonesOver)
{
    kiln__vk_validation_hook = count_reports;
    ASSERT_EQ(glfwInit(), GLFW_TRUE);
    kiln_device_builder *builder = kiln_BeginVulkanDevice(KILN_DEVICE_VALIDATION);
    uint32_t count = 0;
    const char **names = glfwGetRequiredInstanceExtensions(&count);
    kiln_AddInstanceExtensions(builder, names, count);
    kiln_SetHostMemoryPoolSize(builder, 32u << 20);
    kiln_device *device = kiln_CreateDevice(builder);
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

    testing::internal::CaptureStdout();
    kiln_DestroyDevice(device);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Successful shutdown of Kiln Device."), std::string::npos) << out;
    kiln__vk_validation_hook = nullptr;
    glfwTerminate();
    EXPECT_EQ(g_reports.load(), 0) << g_first_report;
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

std::string RunCommand(const std::string &command)
{
    std::string out;
    if (FILE *pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof(buffer), pipe)) out += buffer;
        pclose(pipe);
    }
    return out;
}

std::string PixelAt(const std::string &capture, int x, int y)
{
    char format[160];
    snprintf(format, sizeof format,
             "%%[fx:int(255*p{%d,%d}.r)],%%[fx:int(255*p{%d,%d}.g)],%%[fx:int(255*p{%d,%d}.b)]", x, y, x, y, x, y);
    return RunCommand("convert xwd:" + capture + " -format '" + format + "' info:");
}

// Once with dynamic rendering and once on the render-pass fallback.
class ProfilingWindow : public testing::TestWithParam<uint32_t> {};

TEST_P(ProfilingWindow, EveryPassGroupIsTimedAndTheOverlayIsOneDrawIntoTheSwapchain)
{
    g_reports = 0;
    g_first_report.clear();
    kiln__vk_validation_hook = count_reports;
    ASSERT_EQ(glfwInit(), GLFW_TRUE);
    kiln_device_builder *builder = kiln_BeginVulkanDevice(KILN_DEVICE_VALIDATION | GetParam());
    uint32_t count = 0;
    const char **names = glfwGetRequiredInstanceExtensions(&count);
    kiln_AddInstanceExtensions(builder, names, count);
    kiln_SetHostMemoryPoolSize(builder, 32u << 20);
    kiln_device *device = kiln_CreateDevice(builder);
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
    RunCommand("xwd -silent -name 'Kiln Profiling Window' -out " + capture);
    std::string background = PixelAt(capture, 370, 20), corner = PixelAt(capture, 635, 475);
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
    testing::internal::CaptureStdout();
    kiln_DestroyDevice(device);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Successful shutdown of Kiln Device."), std::string::npos) << out;
    kiln__vk_validation_hook = nullptr;
    glfwTerminate();
    EXPECT_EQ(g_reports.load(), 0) << g_first_report;
}

INSTANTIATE_TEST_SUITE_P(Rendering, ProfilingWindow, testing::Values(0u, (uint32_t)KILN_DEVICE_NO_DYNAMIC_RENDERING),
                         [](const testing::TestParamInfo<uint32_t> &info) {
                             return info.param ? std::string("RenderPassFallback") : std::string("DynamicRendering");
                         });

} // namespace

// The Dear ImGui backend with the ImGui demo window as its interface. Reported, in CPU
// microseconds per frame: ImGui building the demo's draw data (for scale; not the backend's
// work), the staging copy that widens its indexes, and the backend's two pass tasks on the
// software driver (upload and recording of the draw commands), timed inside the tasks so the
// GPU's rasterising is not counted.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "kiln_frame_graph_internal.h"
#include "kiln_imgui_internal.h"

// The software driver's manifest lookup of the display tests, compiled into this program.
#include "../../tests/support/virtual_display.cpp"

namespace {

constexpr float kWidth = 1280.0f, kHeight = 720.0f;

void DemoFrame()
{
    ImGui::NewFrame();
    ImGui::ShowDemoWindow(nullptr);
    ImGui::Render();
}

// A bare ImGui context with its font atlas built, for the CPU-only benchmarks.
struct BareImGui {
    ImGuiContext *context;
    kiln_atlas_region font = kiln_NewAtlasRegion();

    BareImGui()
    {
        context = ImGui::CreateContext();
        ImGuiIO &io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(kWidth, kHeight);
        io.DeltaTime = 1.0f / 60.0f;
        unsigned char *pixels;
        int w, h;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        io.Fonts->SetTexID((ImTextureID)&font);
        for (int warm = 0; warm < 8; ++warm) DemoFrame();
    }
    ~BareImGui() { ImGui::DestroyContext(context); }
};

void BM_ImGuiBuildDemoDrawData(benchmark::State &state)
{
    BareImGui imgui;
    for (auto _ : state) DemoFrame();
    state.counters["vertices"] = ImGui::GetDrawData()->TotalVtxCount;
    state.counters["indexes"] = ImGui::GetDrawData()->TotalIdxCount;
}
BENCHMARK(BM_ImGuiBuildDemoDrawData)->Unit(benchmark::kMicrosecond);

void BM_ImGuiCopyDemoDrawData(benchmark::State &state)
{
    BareImGui imgui;
    const ImDrawData *data = ImGui::GetDrawData();
    std::vector<ImDrawVert> vertices((size_t)data->TotalVtxCount);
    std::vector<uint32_t> indexes((size_t)data->TotalIdxCount);
    for (auto _ : state) {
        kiln__imgui_copy_draw_data(data, vertices.data(), indexes.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() *
                            (int64_t)(data->TotalVtxCount * sizeof(ImDrawVert) + data->TotalIdxCount * 4));
}
BENCHMARK(BM_ImGuiCopyDemoDrawData)->Unit(benchmark::kMicrosecond);

//-----------------------------------------------------------------------------
// The pass tasks on the software driver
//-----------------------------------------------------------------------------

double g_upload_seconds = 0.0, g_record_seconds = 0.0;

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void TimedUpload(kiln_command_list *list, void *viewport)
{
    auto start = std::chrono::steady_clock::now();
    kiln__imgui_upload_pass(list, viewport);
    g_upload_seconds += Seconds(start);
}

void TimedDraw(kiln_command_list *list, void *viewport)
{
    auto start = std::chrono::steady_clock::now();
    kiln__imgui_draw_pass(list, viewport);
    g_record_seconds += Seconds(start);
}

void BM_ImGuiUploadAndRecordDemo(benchmark::State &state)
{
    gmr_test::UseSoftwareVulkanDriver();
    kiln_device_builder *builder = kiln_BeginVulkanDevice(0);
    kiln_SetLogFolder(builder, nullptr);
    kiln_SetHostMemoryPoolSize(builder, 64u << 20);
    kiln_device *device = kiln_CreateDevice(builder);
    kiln_context_info info = kiln_CreateContextInfo(nullptr);
    kiln_context *context = device ? kiln_CreateWindowlessContext(device, &info) : nullptr;
    kiln_imgui imgui{};
    if (!context || !kiln_InitImGui(context, &imgui, nullptr)) {
        if (device) kiln_DestroyDevice(device);
        return state.SkipWithError("no Vulkan device or ImGui backend");
    }
    ImGuiIO &io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(kWidth, kHeight);
    io.DisplayFramebufferScale = ImVec2(1, 1);
    io.DeltaTime = 1.0f / 60.0f;
    kiln_image_info target_info;
    kiln_CreateImageInfo(&target_info, (uint32_t)kWidth, (uint32_t)kHeight);
    target_info.flags = KILN_IMAGE_DEVICE_LOCAL | KILN_IMAGE_COLOR_ATTACHMENT;
    kiln_image_handle target = kiln_CreateImage(device, &target_info);

    const char tag[] = "imgui bench";
    uint32_t errors = 0;
    auto frame = [&]() {
        kiln_BeginFrame(context);
        kiln_UpdateImGuiTextures(&imgui);
        DemoFrame();
        kiln_frame_graph_cache_key key;
        kiln_InitialiseCacheKey(&key, context, tag, sizeof(tag));
        kiln_frame_graph *graph = kiln_GetCachedFrameGraph(context, &key);
        if (!graph) {
            kiln_BeginFrameGraph(context, "ImGui Bench", &key);
            kiln_resource_node *node = kiln_ImportImageResource("Target", (kiln_image *)kiln_ResolveHandle(target), nullptr);
            kiln_pass_node *draw = kiln_AddImGuiToFrameGraph(&imgui, &imgui.main_viewport);
            kiln_frame_graph *building = kiln__get_frame_graph_builder()->graph;
            auto *upload = (kiln_pass_node *)building->passes.blocks[0];
            if (draw && upload->task == kiln__imgui_upload_pass) {
                upload->task = TimedUpload;
                kiln_SetPassTask(TimedDraw, &imgui.main_viewport);
                kiln_ConnectOutput(node);
                kiln_EndPass();
            } else {
                errors |= 1;
            }
            graph = kiln_EndFrameGraph();
        }
        errors |= graph ? graph->error_flags : 0xFFFF;
        kiln_EndFrame(context, graph);
    };
    for (int warm = 0; warm < 8; ++warm) frame();
    g_upload_seconds = g_record_seconds = 0.0;
    for (auto _ : state) {
        double before = g_upload_seconds + g_record_seconds;
        frame();
        state.SetIterationTime(g_upload_seconds + g_record_seconds - before);
    }
    double frames = (double)state.iterations();
    state.counters["upload_us"] = g_upload_seconds * 1e6 / frames;
    state.counters["record_us"] = g_record_seconds * 1e6 / frames;
    state.counters["vertices"] = ImGui::GetDrawData()->TotalVtxCount;
    state.counters["commands"] = [] {
        int count = 0;
        const ImDrawData *data = ImGui::GetDrawData();
        for (int n = 0; n < data->CmdListsCount; ++n) count += data->CmdLists[n]->CmdBuffer.Size;
        return count;
    }();
    state.counters["graph_errors"] = errors;
    kiln_WaitForIdleDevice(device);
    kiln_DestroyImGui(&imgui);
    kiln_FreeImage(target);
    kiln_DestroyDevice(device);
}
BENCHMARK(BM_ImGuiUploadAndRecordDemo)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(300);

} // namespace

BENCHMARK_MAIN();

// Layers, pipelines and shaders on the software driver: appending a frame of 100,000 32-byte
// instances against memcpy of the same bytes into the same kind of memory (target ratio <= 1.2),
// a pipeline-cache hit (target < 200 ns), and a shader-cache hit against compiling the source.
#include <benchmark/benchmark.h>

#include "bench_targets.h"

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "kiln_pipeline_internal.h"

// The software driver's manifest lookup of the display tests, compiled into this program.
#include "../../tests/support/virtual_display.cpp"

namespace {

constexpr uint32_t kInstances = 100000;
constexpr uint64_t kInstanceSize = 32;

const char kVertex[] = R"(#version 450
layout(location = 0) in vec2 offset;
layout(location = 1) in vec4 colour;
layout(location = 0) out vec4 out_colour;
void main() {
    vec2 corners[6] = vec2[](vec2(0, 0), vec2(1, 0), vec2(0, 1), vec2(0, 1), vec2(1, 0), vec2(1, 1));
    gl_Position = vec4(offset + corners[gl_VertexIndex] * 0.1, 0.0, 1.0);
    out_colour = colour;
})";

const char kFragment[] = R"(#version 450
layout(location = 0) in vec4 colour;
layout(location = 0) out vec4 result;
void main() { result = colour; })";

struct Gpu {
    kiln_device *device = nullptr;
    kiln_context *context = nullptr;
    std::string folder;

    explicit Gpu(uint32_t flags)
    {
        gmr_test::UseSoftwareVulkanDriver();
        char path[] = "/tmp/kiln_pipelines_bench_XXXXXX";
        folder = mkdtemp(path);
        kiln_device_builder *builder = kiln_BeginVulkanDevice(flags);
        kiln_SetLogFolder(builder, nullptr);
        kiln__set_text(builder->allocator, &builder->shader_cache_folder, (folder + "/").c_str());
        device = kiln_CreateDevice(builder);
        if (!device) return;
        kiln_context_info info = kiln_CreateContextInfo(nullptr);
        context = kiln_CreateWindowlessContext(device, &info);
    }
    ~Gpu()
    {
        if (device) kiln_DestroyDevice(device);
        std::string command = "rm -rf '" + folder + "'";
        if (system(command.c_str()) != 0) fprintf(stderr, "could not remove %s\n", folder.c_str());
    }
};

std::vector<uint8_t> Instances()
{
    std::vector<uint8_t> data(kInstances * kInstanceSize);
    for (size_t i = 0; i < data.size(); ++i) data[i] = (uint8_t)(i * 131);
    return data;
}

void BM_LayerAppendFrame(benchmark::State &state)
{
    Gpu gpu(0);
    if (!gpu.context) return state.SkipWithError("no device");
    auto *layer = (kiln_layer *)kiln_ResolveHandle(
        kiln_CreateDeviceInstanceLayer(gpu.context, "Bench", kInstanceSize, kInstances));
    std::vector<uint8_t> data = Instances();
    // Both frames once first, so neither side of the comparison pays for first-touch faults.
    for (int frame = 0; frame < 2; ++frame) {
        kiln_ResetLayer(layer);
        kiln_AppendLayerInstances(layer, data.data(), kInstances);
    }
    for (auto _ : state) {
        kiln_ResetLayer(layer);
        kiln_StartLayerInstruction(layer, nullptr);
        uint32_t result = kiln_AppendLayerInstances(layer, data.data(), kInstances);
        benchmark::DoNotOptimize(result);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)data.size());
}
BENCHMARK(BM_LayerAppendFrame)->Unit(benchmark::kMicrosecond);

void BM_MemcpySameBytes(benchmark::State &state)
{
    Gpu gpu(0);
    if (!gpu.context) return state.SkipWithError("no device");
    kiln_buffer_info info = {0, VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                             KILN_MEMORY_PROPERTY_HOST_VISIBLE | KILN_MEMORY_PROPERTY_HOST_COHERENT, 0, 0, 0};
    kiln_buffer *buffers[2] = {kiln_CreateBuffer(gpu.device, kInstances * kInstanceSize, &info),
                               kiln_CreateBuffer(gpu.device, kInstances * kInstanceSize, &info)};
    std::vector<uint8_t> data = Instances();
    for (kiln_buffer *buffer : buffers) memcpy(kiln_BufferData(buffer), data.data(), data.size());
    uint32_t frame = 0;
    for (auto _ : state) {
        // Two buffers, as a layer alternates its frames.
        memcpy(kiln_BufferData(buffers[frame ^= 1]), data.data(), data.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)data.size());
    kiln_FreeBufferNow(buffers[0]);
    kiln_FreeBufferNow(buffers[1]);
}
BENCHMARK(BM_MemcpySameBytes)->Unit(benchmark::kMicrosecond);

void BM_GetPipelineCacheHit(benchmark::State &state)
{
    Gpu gpu(0);
    if (!gpu.context) return state.SkipWithError("no device");
    kiln_pipeline_template *t = kiln_CreatePipelineTemplate(gpu.device, "Bench Quads");
    kiln_SetPipelineShaders(t, kiln_CreateShader(gpu.device, kVertex, 0, "bench_vert", nullptr, 1),
                            kiln_CreateShader(gpu.device, kFragment, 1, "bench_frag", nullptr, 1));
    kiln_AddVertexInputBindingDescription(nullptr, t, 0, 24, VK_VERTEX_INPUT_RATE_INSTANCE);
    kiln_AddVertexAttribute(t, 0, 0, VK_FORMAT_R32G32_SFLOAT, 0);
    kiln_AddVertexAttribute(t, 0, 1, VK_FORMAT_R32G32B32A32_SFLOAT, 8);
    kiln_command_list list{};
    list.id = KILN_COMMAND_LIST_ID;
    list.context = gpu.context;
    list.device = gpu.device;
    list.rendering_state.samples = 1;
    // A cache with other entries around the one looked up, as a scene with several targets has.
    const uint32_t formats[] = {VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_B8G8R8A8_UNORM, VK_FORMAT_R16G16B16A16_SFLOAT,
                                VK_FORMAT_R8G8B8A8_SRGB};
    for (uint32_t format : formats) {
        list.rendering_state.color_attachment_count = 1;
        list.rendering_state.color_formats[0] = format;
        if (!kiln_GetPipeline(t, &list)) return state.SkipWithError("build failed");
    }
    list.rendering_state.color_formats[0] = VK_FORMAT_B8G8R8A8_UNORM;
    for (auto _ : state) benchmark::DoNotOptimize(kiln_GetPipeline(t, &list));
    kiln_FreePipelineTemplate(t);
    bench_targets::TimeAtMost(state, 200.0);
}
BENCHMARK(BM_GetPipelineCacheHit);

void ShaderCreation(benchmark::State &state, uint32_t skip_cache)
{
    Gpu gpu(KILN_DEVICE_SHADER_CACHE);
    if (!gpu.device) return state.SkipWithError("no device");
    kiln_FreeShader(kiln_CreateShader(gpu.device, kFragment, 1, "bench_frag", nullptr, 0)); // warm and write the file
    for (auto _ : state) {
        kiln_shader_handle shader = kiln_CreateShader(gpu.device, kFragment, 1, "bench_frag", nullptr, skip_cache);
        if (!shader.value) return state.SkipWithError("shader failed");
        kiln_FreeShader(shader);
    }
}

void BM_ShaderCacheHit(benchmark::State &state) { ShaderCreation(state, 0); }
void BM_ShaderCompile(benchmark::State &state) { ShaderCreation(state, 1); }
BENCHMARK(BM_ShaderCacheHit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ShaderCompile)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

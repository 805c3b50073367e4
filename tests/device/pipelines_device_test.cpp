// Shaders, the SPIR-V cache, computes, pipelines built from templates, instance layers and mesh
// layers on the software driver with validation on: every test fails on a validation warning or
// error. Drawing tests run with dynamic rendering and with the render-pass fallback forced.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "device_fixture.h"
#include "kiln_context_internal.h"
#include "kiln_execute_internal.h"
#include "kiln_pipeline_internal.h"

namespace {

using kiln_test::ReadText;

// Compilations that reached the backend, counted around the device's own entry.
std::atomic<int> g_compiles{0};
// The device's own compile entry, saved by Start and null until then.
decltype(kiln_ops::compile_shader) g_compile = nullptr;

// Counts the call before passing it on unchanged, so a compilation that fails is counted too.
uint32_t counting_compile(kiln_shader *shader, const char *source, uint64_t length, uint32_t stage, const char *name,
                          const char *entry, kiln_shader_options *options)
{
    ++g_compiles;
    return g_compile(shader, source, length, stage, name, entry, options);
}

// The corners come from the vertex index, so no vertex buffer is needed. The triangle covers the
// upper left half of the target, where clip x + y is below 0.
const char kTriangleVertex[] = R"(#version 450
void main() {
    vec2 corners[3] = vec2[](vec2(-1.0, -1.0), vec2(1.0, -1.0), vec2(-1.0, 1.0));
    gl_Position = vec4(corners[gl_VertexIndex], 0.0, 1.0);
})";

const char kRedFragment[] = R"(#version 450
layout(location = 0) out vec4 colour;
void main() { colour = vec4(1.0, 0.0, 0.0, 1.0); })";

// One quad per instance: offset and size in clip space, and a colour.
const char kQuadVertex[] = R"(#version 450
layout(location = 0) in vec2 offset;
layout(location = 1) in vec2 size;
layout(location = 2) in vec4 instance_colour;
layout(location = 0) out vec4 colour;
void main() {
    vec2 corners[6] = vec2[](vec2(0, 0), vec2(1, 0), vec2(0, 1), vec2(0, 1), vec2(1, 0), vec2(1, 1));
    gl_Position = vec4(offset + corners[gl_VertexIndex] * size, 0.0, 1.0);
    colour = instance_colour;
})";

// All six vertices of a quad carry the same colour, so interpolation leaves it unchanged and
// pixels can be compared exactly.
const char kColourFragment[] = R"(#version 450
layout(location = 0) in vec4 colour;
layout(location = 0) out vec4 result;
void main() { result = colour; })";

// One group covers 64 elements. The pushed index picks the buffer from the bindless array, and
// element i becomes 3i + 1: 1, 4, 7 and so on. No result is 0, so an element left unwritten in a
// zeroed buffer shows.
const char kFillCompute[] = R"(#version 450
#extension GL_EXT_nonuniform_qualifier : require
layout(local_size_x = 64) in;
layout(set = 0, binding = 5) buffer Data { uint values[]; } buffers[];
layout(push_constant) uniform Push { uint index; } push;
void main() {
    uint i = gl_GlobalInvocationID.x;
    buffers[nonuniformEXT(push.index)].values[i] = i * 3u + 1u;
})";

// The record the quad shader reads per instance. Its fields lie at bytes 0, 8 and 16, which the
// vertex attributes of the layer test repeat as numbers.
struct Instance {
    float offset[2];
    float size[2];
    float colour[4];
};
static_assert(sizeof(Instance) == 32, "the layer's instance size");

// Searching goes on one character after each hit, so overlapping hits count as well.
size_t CountOf(const std::string &text, const std::string &needle)
{
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

// True for a folder as well as for a file; the tests use it for both.
bool Exists(const std::string &path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// The folder must end in a slash, as none is added. The key is written as 16 padded hex digits:
// key 0xab for "tri_vert" gives "tri_vert.00000000000000ab".
std::string CachePath(const std::string &folder, const char *name, uint64_t key)
{
    char text[64];
    snprintf(text, sizeof(text), ".%016llx", (unsigned long long)key);
    return folder + name + text;
}

// A device and a windowless context on the software driver, with the cache under a temporary
// folder. The compile entry is wrapped so tests can tell a cache hit from a compile.
class GpuFixture : public kiln_test::DeviceFixture {
public:
    void Start(uint32_t flags)
    {
        ASSERT_TRUE(Begin("kiln_pipelines"));
        // Only the path is set here. The folder itself is made when the first shader is written to
        // the cache, which lets tests check that nothing was written.
        cache_ = folder_ + "/spv/";
        // The counter is global and outlives a test, so each start sets it back.
        g_compiles = 0;
        kiln_device_builder *builder = Builder(KILN_DEVICE_VALIDATION | flags);
        kiln__set_text(builder->allocator, &builder->shader_cache_folder, cache_.c_str());
        device_ = kiln_CreateDevice(builder);
        ASSERT_NE(device_, nullptr);
        // Saved before the entry is replaced. The other way round, g_compile would hold
        // counting_compile, which would then call itself without end.
        g_compile = device_->ops->compile_shader;
        device_->ops->compile_shader = counting_compile;
        kiln_context_info info = kiln_CreateContextInfo(nullptr);
        context_ = kiln_CreateWindowlessContext(device_, &info);
        ASSERT_NE(context_, nullptr);
        timeline_ = kiln_CreateExecutionTimeline(device_);
        ASSERT_NE(timeline_, nullptr);
    }

    // The checks cover a Start that stopped at one of its assertions. End comes last, after the
    // objects made from device_ have been given back.
    void Stop()
    {
        for (kiln_pipeline_template *t : templates_) kiln_FreePipelineTemplate(t);
        if (timeline_) kiln_FreeExecutionTimeline(timeline_);
        if (kiln_ResolveHandleIfSet(image_)) kiln_FreeImage(image_);
        End();
    }

    // Null when the handle no longer resolves, for example after kiln_FreeShader.
    kiln_shader *Shader(kiln_shader_handle handle) { return (kiln_shader *)kiln_ResolveHandle(handle); }

    // Compiles both stages with the cache skipped, by the last argument 1, and names them after
    // the template, which is why messages show that name for shader and pipeline alike. A null
    // fragment source gives a zero handle and a vertex-only template. The template is freed by
    // Stop, not by the test.
    kiln_pipeline_template *Template(const char *name, const char *vertex, const char *fragment)
    {
        kiln_pipeline_template *t = kiln_CreatePipelineTemplate(device_, name);
        kiln_shader_handle vs = kiln_CreateShader(device_, vertex, KILN_SHADER_STAGE_VERTEX, name, nullptr, 1);
        kiln_shader_handle fs = fragment ? kiln_CreateShader(device_, fragment, KILN_SHADER_STAGE_FRAGMENT, name, nullptr, 1)
                                         : kiln_shader_handle{};
        kiln_SetPipelineShaders(t, vs, fs);
        templates_.push_back(t);
        return t;
    }

    // A command list as a pass task would see it, for building outside any graph.
    kiln_command_list List(std::initializer_list<uint32_t> formats, uint32_t samples = 1)
    {
        kiln_command_list list{};
        list.id = KILN_COMMAND_LIST_ID;
        list.context = context_;
        list.device = device_;
        // The count serves as the write position, so two formats fill entries 0 and 1 and leave a
        // count of 2. An empty list leaves no colour attachment.
        for (uint32_t format : formats) list.rendering_state.color_formats[list.rendering_state.color_attachment_count++] = format;
        list.rendering_state.samples = samples;
        return list;
    }

    // The 64 x 64 size is repeated in ReadBack and in the tests' pixel arithmetic, (y * 64 + x) *
    // 4.
    void MakeTarget()
    {
        kiln_image_info info;
        kiln_CreateImageInfo(&info, 64, 64);
        info.flags = KILN_IMAGE_DEVICE_LOCAL | KILN_IMAGE_COLOR_ATTACHMENT | KILN_IMAGE_TRANSFER_SRC |
                     KILN_IMAGE_TRANSFER_DST;
        image_ = kiln_CreateImage(device_, &info);
        ASSERT_NE(kiln_ResolveHandle(image_), nullptr);
    }

    std::vector<uint8_t> ReadBack()
    {
        std::vector<uint8_t> pixels(64 * 64 * 4, 0);
        EXPECT_EQ(kiln_CopyImageToMemory(device_, image_, pixels.data()), 1);
        return pixels;
    }

    std::string cache_;
    kiln_context *context_ = nullptr;
    kiln_execution_timeline *timeline_ = nullptr;
    kiln_image_handle image_{};
    // Owned here and freed by Stop. A template made without Template has to be added by hand.
    std::vector<kiln_pipeline_template *> templates_;
};

//-----------------------------------------------------------------------------
// Shaders and the cache
//-----------------------------------------------------------------------------

class ShaderDeviceTest : public testing::Test, public GpuFixture {
protected:
    // Turns the cache on for this suite; Start always sets the folder, but the other suites do not
    // pass this flag.
    void SetUp() override { Start(KILN_DEVICE_SHADER_CACHE); }
    void TearDown() override { Stop(); }
};

// The first creation compiles and writes the file. The second has the same source, stage and name,
// so it finds that file and the compile count stays at 1.
TEST_F(ShaderDeviceTest, ASecondCreationLoadsTheCacheFileAndCompilesNothing)
{
    kiln_shader_handle first = kiln_CreateShader(device_, kTriangleVertex, 0, "tri_vert", nullptr, 0);
    kiln_shader *shader = Shader(first);
    ASSERT_NE(shader, nullptr);
    EXPECT_EQ(g_compiles.load(), 1);
    std::string path = CachePath(cache_, "tri_vert", shader->cache_key);
    EXPECT_STREQ(shader->cache_path, path.c_str());
    std::string file = ReadText(path);
    // Asserted before the comparison, so that memcmp does not read past either buffer. Equal sizes
    // also show that the file holds the bare SPIR-V with nothing added.
    ASSERT_EQ(file.size(), shader->spirv_size);
    EXPECT_EQ(memcmp(file.data(), shader->spirv, file.size()), 0);
    EXPECT_NE(Log().find("Folder created successfully: " + cache_), std::string::npos);

    kiln_shader_handle second = kiln_CreateShader(device_, kTriangleVertex, 0, "tri_vert", nullptr, 0);
    ASSERT_NE(Shader(second), nullptr);
    EXPECT_EQ(g_compiles.load(), 1);
    EXPECT_NE(Log().find("Loaded shader tri_vert from cache (" + path + ")."), std::string::npos) << Log();
    EXPECT_EQ(Shader(second)->spirv_size, shader->spirv_size);

    // Another name: the same key, its own file.
    kiln_shader_handle renamed = kiln_CreateShader(device_, kTriangleVertex, 0, "other_vert", nullptr, 0);
    ASSERT_NE(Shader(renamed), nullptr);
    EXPECT_EQ(Shader(renamed)->cache_key, shader->cache_key);
    EXPECT_TRUE(Exists(CachePath(cache_, "other_vert", shader->cache_key)));
    // The name is part of the file's path, so the file written for tri_vert is not found and the
    // same source is compiled once more.
    EXPECT_EQ(g_compiles.load(), 2);
    kiln_FreeShader(second);
    EXPECT_EQ(kiln_ResolveHandle(second), nullptr);
}

TEST_F(ShaderDeviceTest, ADamagedCacheFileIsCompiledAndWrittenAnew)
{
    kiln_shader_handle first = kiln_CreateShader(device_, kRedFragment, 1, "red_frag", nullptr, 0);
    ASSERT_NE(Shader(first), nullptr);
    std::string path = Shader(first)->cache_path;
    // Magic, version 1.6, generator, bound 9, schema 0, and one capability instruction.
    const std::string sound("\x03\x02\x23\x07\x00\x06\x01\x00\x00\x00\x00\x00\x09\x00\x00\x00\x00\x00\x00\x00"
                            "\x11\x00\x02\x00\x01\x00\x00\x00",
                            28);
    // Replaces one 32-bit word of the sound module. Word 1 is the version, word 3 the bound and
    // word 4 the schema.
    auto with_word = [&](size_t word, uint32_t value) {
        std::string bytes = sound;
        memcpy(bytes.data() + 4 * word, &value, 4);
        return bytes;
    };
    // In order: cut inside the magic, cut inside the second word, a wrong magic, an empty file, a
    // header of two words instead of five, a length that is no multiple of 4, version 2.0, a bound
    // of 0 and a schema of 1.
    const std::string damaged[] = {std::string("\x03\x02\x23", 3), std::string("\x03\x02\x23\x07\x00\x00", 6),
                                   std::string("\x04\x02\x23\x07\x00\x00\x01\x00", 8), std::string(),
                                   sound.substr(0, 8), sound.substr(0, 27), with_word(1, 0x00020000u),
                                   with_word(3, 0), with_word(4, 1)};
    int compiles = g_compiles.load();
    for (const std::string &bytes : damaged) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        kiln_shader_handle again = kiln_CreateShader(device_, kRedFragment, 1, "red_frag", nullptr, 0);
        ASSERT_NE(Shader(again), nullptr);
        // Exactly one more compilation for each damaged file: a file taken as good would leave the
        // count behind, a repeated compile would put it ahead.
        EXPECT_EQ(g_compiles.load(), ++compiles) << bytes.size();
        std::string rewritten = ReadText(path);
        // The damaged bytes must have been replaced on disk, not just passed over in memory.
        EXPECT_TRUE(kiln__spirv_looks_valid((const uint8_t *)rewritten.data(), rewritten.size()));
        EXPECT_EQ(rewritten.size(), Shader(again)->spirv_size);
    }
}

TEST_F(ShaderDeviceTest, SkippingTheCacheOrClearingTheFlagTouchesNoFile)
{
    // The cache flag is on here and the last argument alone keeps the files away. The second
    // creation does it the other way round, with the flag cleared and the argument 0.
    ASSERT_NE(Shader(kiln_CreateShader(device_, kTriangleVertex, 0, "skipped", nullptr, 1)), nullptr);
    device_->flags &= ~KILN_DEVICE_SHADER_CACHE;
    ASSERT_NE(Shader(kiln_CreateShader(device_, kTriangleVertex, 0, "flag_clear", nullptr, 0)), nullptr);
    EXPECT_EQ(g_compiles.load(), 2);
    // The cache folder is made on the first write, so its absence shows that neither creation
    // tried to write.
    EXPECT_FALSE(Exists(cache_));
    EXPECT_EQ(Log().find("Loaded shader"), std::string::npos);
}

TEST_F(ShaderDeviceTest, AnUnwritableFolderIsLoggedAndTheShaderStays)
{
    // A path below a regular file can be neither created nor opened, so the write fails whatever
    // rights the test runs with.
    std::string blocker = folder_ + "/blocker";
    std::ofstream(blocker) << "a file where a folder should be";
    kiln__set_text(device_->allocator, &device_->shader_cache_folder, (blocker + "/").c_str());
    kiln_shader_handle handle = kiln_CreateShader(device_, kTriangleVertex, 0, "stays", nullptr, 0);
    kiln_shader *shader = Shader(handle);
    ASSERT_NE(shader, nullptr);
    // The compiled code is kept in the shader, so a failed cache write costs no more than the
    // file.
    EXPECT_GT(shader->spirv_size, 0u);
    EXPECT_NE(Log().find(std::string("Failed to open file for writing: ") + shader->cache_path), std::string::npos);
}

TEST_F(ShaderDeviceTest, ACompileErrorReturnsTheZeroHandleAndSaysWhy)
{
    // The message is expected twice, in the log and on the console, so standard output is captured
    // around the call.
    testing::internal::CaptureStdout();
    kiln_shader_handle broken =
        kiln_CreateShader(device_, "#version 450\nvoid main() { undefined_call(); }", 1, "broken_frag", nullptr, 0);
    std::string console = testing::internal::GetCapturedStdout();
    EXPECT_EQ(broken.value, 0u);
    EXPECT_EQ(broken.store, nullptr);
    EXPECT_NE(Log().find("Shader compilation failed: broken_frag, "), std::string::npos);
    EXPECT_NE(console.find("Shader compilation failed: broken_frag, "), std::string::npos) << console;
    // Caching was allowed for this shader, so a missing folder shows that a failed compilation is
    // not stored.
    EXPECT_FALSE(Exists(cache_));
    EXPECT_EQ(kiln_CreateShader(device_, nullptr, 0, "null", nullptr, 0).value, 0u);
    EXPECT_EQ(device_->ops->compile_glsl(device_, kRedFragment, 1, "check"), 1u);
}

TEST_F(ShaderDeviceTest, SpirvFromMemoryIsCopiedAndLogged)
{
    kiln_shader *compiled = Shader(kiln_CreateShader(device_, kTriangleVertex, 0, "source", nullptr, 1));
    ASSERT_NE(compiled, nullptr);
    std::string before = Log();
    // No bytes and no pointer are both refused before anything is logged, which the unchanged log
    // shows.
    EXPECT_EQ(kiln_AddShaderFromSPVMemory(device_, "empty", compiled->spirv, 0, 0).value, 0u);
    EXPECT_EQ(kiln_AddShaderFromSPVMemory(device_, "null", nullptr, 16, 0).value, 0u);
    EXPECT_EQ(Log(), before);
    kiln_shader *added = Shader(kiln_AddShaderFromSPVMemory(device_, "mem_vert", compiled->spirv, compiled->spirv_size, 0));
    ASSERT_NE(added, nullptr);
    // Another address with the same bytes: the shader has its own copy and does not depend on the
    // memory it was given.
    EXPECT_NE(added->spirv, compiled->spirv);
    EXPECT_EQ(memcmp(added->spirv, compiled->spirv, compiled->spirv_size), 0);
    // Nothing was compiled from source, so the key is 0 and the path is folder and name without
    // the hex suffix.
    EXPECT_STREQ(added->cache_path, (cache_ + "mem_vert").c_str());
    EXPECT_EQ(added->cache_key, 0u);
    EXPECT_NE(Log().find("Read shader mem_vert from memory and added to renderer shaders."), std::string::npos);
}

// Handed to the pass task by pointer. The task runs inside kiln_ExecuteFrameGraph, so the state
// has to live until that returns.
struct FillState {
    kiln_compute *compute;
    uint32_t index;
};

// The pipeline and its push constants are recorded before the dispatch that uses them. Four groups
// of 64 invocations cover the 256 elements of the buffer exactly.
void Fill(kiln_command_list *list, void *user)
{
    auto *state = (FillState *)user;
    kiln_cmd_BindComputePipeline(list, state->compute);
    kiln_cmd_SendPushConstants(list, &state->index, sizeof(state->index));
    kiln_cmd_DispatchCompute(list, 4, 1, 1);
}

TEST_F(ShaderDeviceTest, AComputeWritesAStorageBufferThroughItsBindlessIndex)
{
    kiln_shader_handle shader = kiln_CreateShader(device_, kFillCompute, 2, "fill", nullptr, 1);
    ASSERT_NE(Shader(shader), nullptr);
    kiln_compute_handle handle = kiln_CreateCompute(device_, "Fill", shader);
    auto *compute = (kiln_compute *)kiln_ResolveHandle(handle);
    ASSERT_NE(compute, nullptr);
    EXPECT_EQ(compute->flags, 0xEu);
    // The shader lists the computes built from it. The list must be empty again once the compute
    // is freed, as checked below.
    ASSERT_EQ(kiln__vector_count(Shader(shader)->compute_users), 1u);

    kiln_buffer_info info;
    kiln_CreateBufferInfo(&info, KILN_BUFFER_TYPE_STORAGE, KILN_MEMORY_USAGE_UPLOAD);
    kiln_buffer *buffer = kiln_CreateBuffer(device_, 256 * sizeof(uint32_t), &info);
    ASSERT_NE(buffer, nullptr);
    // Cleared first, since memory that happened to hold the expected values would hide a dispatch
    // that never ran.
    memset(kiln_BufferData(buffer), 0, 256 * sizeof(uint32_t));
    FillState state{compute, kiln_AcquireStorageBufferIndex(device_, buffer)};
    ASSERT_NE(state.index, KILN_NO_INDEX);

    ASSERT_EQ(kiln_BeginImmediateFrameGraph(context_, "Compute", nullptr), 1u);
    kiln_SignalTimeline(timeline_);
    kiln_resource_node *data = kiln_ImportBufferResource("Data", buffer, nullptr);
    kiln_BeginComputePass("Fill");
    kiln_ConnectOutput(data);
    kiln_SetPassTask(Fill, &state);
    kiln_EndPass();
    kiln_frame_graph *graph = kiln_EndFrameGraph();
    ASSERT_NE(graph, nullptr);
    EXPECT_EQ(kiln_ExecuteFrameGraph(graph), 0u);
    // Read straight through the buffer's pointer without a staging copy, because the buffer was
    // made for upload use and is visible to the CPU.
    const uint32_t *values = (const uint32_t *)kiln_BufferData(buffer);
    for (uint32_t i = 0; i < 256; ++i) ASSERT_EQ(values[i], i * 3 + 1) << i;

    kiln_FreeCompute(handle);
    EXPECT_EQ(kiln__vector_count(Shader(shader)->compute_users), 0u);
    kiln_FreeShader(shader);
    // A shader that no longer resolves has no code to build from.
    EXPECT_EQ(kiln_CreateCompute(device_, "Gone", shader).value, 0u);
    // The index is given back before its buffer is freed, so no acquired index is left referring
    // to a buffer that is gone.
    kiln_ReleaseStorageBufferIndex(device_, state.index);
    kiln_FreeBufferNow(buffer);
}

//-----------------------------------------------------------------------------
// Pipelines built outside a graph (dynamic rendering)
//-----------------------------------------------------------------------------

class PipelineDeviceTest : public testing::Test, public GpuFixture {
protected:
    void SetUp() override { Start(0); }
    void TearDown() override { Stop(); }
};

// The two command lists differ in colour format alone, and that is enough to need two pipelines.
// Asking again with the first format gives the same pointer and adds no build line to the log.
TEST_F(PipelineDeviceTest, OnePipelineIsBuiltPerRenderingStateAndThenFound)
{
    kiln_pipeline_template *t = Template("Quads", kTriangleVertex, kRedFragment);
    kiln_command_list rgba = List({VK_FORMAT_R8G8B8A8_UNORM});
    kiln_command_list bgra = List({VK_FORMAT_B8G8R8A8_UNORM});
    kiln_pipeline *first = kiln_GetPipeline(t, &rgba);
    kiln_pipeline *second = kiln_GetPipeline(t, &bgra);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(kiln_GetPipeline(t, &rgba), first);
    EXPECT_EQ(CountOf(Log(), "Built pipeline Quads"), 2u);
    EXPECT_EQ(first->pipeline_template, t);
    EXPECT_EQ(first->pipeline_layout, device_->resources->global_pipeline_layout);
    // A rebuilt swapchain drops every cached pipeline; the next request builds again.
    kiln__destroy_context_pipelines(context_);
    // Checked for not being null rather than against first: the old pipeline is gone and its
    // address may have been used again.
    EXPECT_NE(kiln_GetPipeline(t, &rgba), nullptr);
    EXPECT_EQ(CountOf(Log(), "Built pipeline Quads"), 3u);
}

TEST_F(PipelineDeviceTest, ATemplateWithoutAPipelineLayoutIsRefusedOnEveryCall)
{
    kiln_pipeline_template *t = Template("No Layout", kTriangleVertex, kRedFragment);
    // The address given is a live object of another kind, the template itself, so the layout has
    // to be recognised as wrong before it is used.
    kiln_SetPipelineLayout(t, (kiln_pipeline_layout *)t);
    kiln_command_list list = List({VK_FORMAT_R8G8B8A8_UNORM});
    testing::internal::CaptureStdout();
    EXPECT_EQ(kiln_GetPipeline(t, &list), nullptr);
    EXPECT_EQ(kiln_GetPipeline(t, &list), nullptr);
    std::string console = testing::internal::GetCapturedStdout();
    // Two calls give two messages. A failed build, by contrast, is reported once and then refused
    // quietly.
    EXPECT_EQ(CountOf(console, "ERROR: You're trying to build a pipeline (No Layout) that has no pipeline layout "
                               "configured."),
              2u)
        << console;
}

TEST_F(PipelineDeviceTest, AFailedBuildIsRefusedQuietlyUntilItsShadersChange)
{
    kiln_pipeline_template *t = Template("Broken", kTriangleVertex, kRedFragment);
    // Kept so that the same fragment shader can be set again with a new vertex shader; only the
    // vertex shader is freed.
    kiln_shader_handle fragment = t->fragment_shader;
    kiln_FreeShader(t->vertex_shader); // a fragment stage left without its vertex stage
    kiln_command_list list = List({VK_FORMAT_R8G8B8A8_UNORM});
    testing::internal::CaptureStdout();
    EXPECT_EQ(kiln_GetPipeline(t, &list), nullptr);
    std::string first = testing::internal::GetCapturedStdout();
    EXPECT_NE(first.find("ERROR: Unable to build and cache pipeline [Broken]."), std::string::npos) << first;
    EXPECT_TRUE(t->flags & KILN_TEMPLATE_BUILD_FAILED);
    EXPECT_EQ(device_->backend->last_result, VK_ERROR_UNKNOWN);
    testing::internal::CaptureStdout();
    EXPECT_EQ(kiln_GetPipeline(t, &list), nullptr);
    // The failed flag on the template stops the second attempt early, so a pass that asks in each
    // frame does not repeat the message.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    kiln_shader_handle vertex = kiln_CreateShader(device_, kTriangleVertex, 0, "again", nullptr, 1);
    // Setting shaders clears the failed flag, which is what lets the next request build.
    kiln_SetPipelineShaders(t, vertex, fragment);
    EXPECT_FALSE(t->flags & KILN_TEMPLATE_BUILD_FAILED);
    EXPECT_NE(kiln_GetPipeline(t, &list), nullptr);
    EXPECT_EQ(kiln__vector_count(Shader(vertex)->template_users), 1u);
}

TEST_F(PipelineDeviceTest, AShaderWithoutSpirvStopsTheBuildWithItsMessage)
{
    kiln_pipeline_template *t = Template("Empty Code", kTriangleVertex, kRedFragment);
    kiln_shader *fragment = Shader(t->fragment_shader);
    // The handle still resolves, so this reaches the check for missing code rather than the one
    // for a missing shader. Pointer and size are emptied together.
    kiln__vector_release(device_->allocator, fragment->spirv);
    fragment->spirv_size = 0;
    kiln_command_list list = List({VK_FORMAT_R8G8B8A8_UNORM});
    testing::internal::CaptureStdout();
    EXPECT_EQ(kiln_GetPipeline(t, &list), nullptr);
    // Ends the capture and drops its text; the message is looked for in the log instead.
    testing::internal::GetCapturedStdout();
    EXPECT_NE(Log().find("Fragment shader [Empty Code] in pipeline [Empty Code] did not have any spv data, make sure "
                         "it's compiled."),
              std::string::npos);
    EXPECT_EQ(device_->backend->last_result, VK_ERROR_UNKNOWN);
}

// A request made while background building is on returns null and leaves the work running.
// Switching it off has to wait for that work and keep its result, so the next request finds the
// pipeline and the log shows a single build.
TEST_F(PipelineDeviceTest, TurningBackgroundBuildsOffWaitsForThemAndKeepsTheirPipelines)
{
    kiln_pipeline_template *t = Template("Triangle", kTriangleVertex, kRedFragment);
    kiln_command_list list = List({VK_FORMAT_R8G8B8A8_UNORM});
    kiln_BuildPipelinesInBackground(context_, 1);
    EXPECT_EQ(kiln_GetPipeline(t, &list), nullptr);
    EXPECT_EQ(kiln_GetPipeline(t, &list), nullptr); // asked again while building: no second build
    // Misses are counted per request, not per build: two requests came back empty while one build
    // was running.
    EXPECT_EQ(kiln_TakeMissedPipelines(context_), 2u);
    kiln_BuildPipelinesInBackground(context_, 0);
    EXPECT_EQ(kiln_CollectPipelineBuilds(context_), 0u);
    kiln_pipeline *pipeline = kiln_GetPipeline(t, &list);
    ASSERT_NE(pipeline, nullptr);
    EXPECT_EQ(pipeline->pipeline_template, t);
    EXPECT_EQ(CountOf(Log(), "Built pipeline Triangle"), 1u) << Log();
    // A template whose build cannot start is marked as failed and never counted as waiting.
    kiln_pipeline_template *broken = Template("Broken", kTriangleVertex, kRedFragment);
    // Taking the code away makes the build fail within the request itself. It is reported at once
    // and counts neither as a miss nor as a build to collect.
    kiln_shader *fragment = Shader(broken->fragment_shader);
    kiln__vector_release(device_->allocator, fragment->spirv);
    fragment->spirv_size = 0;
    kiln_BuildPipelinesInBackground(context_, 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(kiln_GetPipeline(broken, &list), nullptr);
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_NE(console.find("Unable to build and cache pipeline [Broken]"), std::string::npos) << console;
    EXPECT_EQ(kiln_TakeMissedPipelines(context_), 0u);
    EXPECT_EQ(kiln_CollectPipelineBuilds(context_), 0u);
    kiln_BuildPipelinesInBackground(context_, 0);
}

TEST_F(PipelineDeviceTest, TheDescriptionFollowsTheTemplateAndTheRenderingState)
{
    kiln_pipeline_template *both = Template("Both", kTriangleVertex, kRedFragment);
    kiln_pipeline_template *vertex_only = Template("Vertex Only", kTriangleVertex, nullptr);
    kiln_pipeline_template *biased = kiln_CopyPipelineTemplate("Biased", both);
    // The copy was not made through Template, so it is added to the list that Stop frees.
    templates_.push_back(biased);
    biased->depth_bias_enable = 1;
    // One row gives a template and a rendering state, then what the description must hold. The
    // biased row expects a third dynamic state for its depth bias, and its sample count of 0 must
    // come out as 1.
    struct Case {
        kiln_pipeline_template *t;
        std::initializer_list<uint32_t> formats;
        uint32_t samples;
        uint32_t stages, attachments, dynamic_states, expected_samples;
    } cases[] = {
        {both, {VK_FORMAT_R8G8B8A8_UNORM}, 1, 2, 1, 2, 1},
        {both, {VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_R16G16B16A16_SFLOAT, VK_FORMAT_R8_UNORM}, 1, 2, 3, 2, 1},
        {vertex_only, {}, 1, 1, 0, 2, 1},
        {biased, {VK_FORMAT_R8G8B8A8_UNORM}, 0, 2, 1, 3, 1},
        {both, {VK_FORMAT_R8G8B8A8_UNORM}, 4, 2, 1, 2, 4},
    };
    for (const Case &c : cases) {
        kiln_command_list list = List(c.formats, c.samples);
        kiln_graphics_pipeline_desc desc;
        ASSERT_TRUE(kiln__vk_describe_graphics_pipeline(device_, c.t, &list.rendering_state, &desc));
        EXPECT_EQ(desc.info.stageCount, c.stages) << c.t->name;
        EXPECT_EQ(desc.blend.attachmentCount, c.attachments) << c.t->name;
        // The template has a single blend state, and each colour attachment must receive a copy of
        // it.
        for (uint32_t i = 0; i < c.attachments; ++i)
            EXPECT_EQ(memcmp(&desc.attachments[i], &c.t->blend, sizeof(c.t->blend)), 0);
        EXPECT_EQ(desc.dynamic.dynamicStateCount, c.dynamic_states) << c.t->name;
        EXPECT_EQ((uint32_t)desc.multisample.rasterizationSamples, c.expected_samples) << c.t->name;
        EXPECT_EQ(desc.rendering.colorAttachmentCount, (uint32_t)c.formats.size());
        // Describing a pipeline creates shader modules that the caller owns, so they are destroyed
        // in each round.
        kiln__vk_destroy_described_modules(device_, &desc);
        if (c.t == vertex_only) {
            EXPECT_NE(kiln_GetPipeline(c.t, &list), nullptr); // a depth-only style pass
        }
    }
}

TEST_F(PipelineDeviceTest, ALayoutWithoutPushConstantsHasNoRange)
{
    kiln_pipeline_layout_builder builder;
    kiln_BeginPipelineLayoutBuilder(&builder, device_);
    // Set after the builder has filled in its defaults. Vulkan does not allow a push constant
    // range of size 0, so the layout has to be made with no range at all.
    builder.push_constant_size = 0;
    kiln_pipeline_layout *layout = kiln_CreatePipelineLayout(&builder);
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->push_constant_size, 0u);
    kiln_pipeline_template *t = Template("Plain Layout", kTriangleVertex, kRedFragment);
    kiln_SetPipelineLayout(t, layout);
    kiln_command_list list = List({VK_FORMAT_R8G8B8A8_UNORM});
    kiln_pipeline *pipeline = kiln_GetPipeline(t, &list);
    ASSERT_NE(pipeline, nullptr);
    EXPECT_EQ(pipeline->pipeline_layout, layout);
    // The pipeline was built with this layout, so the pipelines are destroyed before the layout is
    // freed.
    kiln__destroy_context_pipelines(context_);
    kiln__free_object_now(layout);
}

//-----------------------------------------------------------------------------
// Drawing through templates, on both rendering paths
//-----------------------------------------------------------------------------

class DrawingDeviceTest : public testing::TestWithParam<uint32_t>, public GpuFixture {
protected:
    // The parameter is the device flag: 0 for dynamic rendering or the flag that turns it off. The
    // tests themselves are the same on both paths.
    void SetUp() override
    {
        Start(GetParam());
        MakeTarget();
    }
    void TearDown() override { Stop(); }

    kiln_image *Target() { return (kiln_image *)kiln_ResolveHandle(image_); }
    // The two paths log different text, so counting this line also shows which of them built the
    // pipeline.
    const char *BuiltLine() const { return GetParam() ? "Built legacy pipeline " : "Built pipeline "; }
};

// Runs while the graph executes, with the pass's rendering state in the list. Without a pipeline
// it returns before drawing, so the target keeps its clear colour; the background build test
// relies on that.
void DrawTriangle(kiln_command_list *list, void *user)
{
    kiln_pipeline *pipeline = kiln_GetPipeline((kiln_pipeline_template *)user, list);
    if (!pipeline) return;
    kiln_cmd_BindPipeline(list, pipeline);
    kiln_cmd_ViewportScissor(list, 0.0f, 0.0f, 64.0f, 64.0f, 0.0f, 1.0f);
    kiln_cmd_Draw(list, 3, 1, 0, 0);
}

// Runs the triangle graph once; the triangle's template is the task's.
void RunTriangleGraph(kiln_context *context, kiln_execution_timeline *timeline, kiln_image *target_image,
                      kiln_pipeline_template *t)
{
    ASSERT_EQ(kiln_BeginImmediateFrameGraph(context, "Triangle", nullptr), 1u);
    kiln_SignalTimeline(timeline);
    kiln_resource_node *target = kiln_ImportImageResource("Target", target_image, nullptr);
    // In 8 bits this is about 64, 128, 191 and 255; the tests look for 64 in red and 191 in blue
    // where nothing was drawn.
    kiln_SetResourceClearColor(target, 0.25f, 0.5f, 0.75f, 1.0f);
    kiln_BeginRenderPass("Draw");
    kiln_ConnectOutput(target);
    kiln_SetPassTask(DrawTriangle, t);
    kiln_EndPass();
    kiln_frame_graph *graph = kiln_EndFrameGraph();
    ASSERT_NE(graph, nullptr);
    EXPECT_EQ(kiln_ExecuteFrameGraph(graph), 0u);
}

TEST_P(DrawingDeviceTest, ATriangleDrawsThroughATemplate)
{
    kiln_pipeline_template *t = Template("Triangle", kTriangleVertex, kRedFragment);
    // The fragment's alpha is 1, so blending must leave pure red and nothing of the clear colour.
    kiln_SetPipelineBlend(t, kiln_AlphaBlendState());
    // The second run must find the pipeline of the first; the log line is counted after both.
    for (int run = 0; run < 2; ++run) RunTriangleGraph(context_, timeline_, Target(), t);
    EXPECT_EQ(CountOf(Log(), std::string(BuiltLine()) + "Triangle"), 1u) << Log();
    std::vector<uint8_t> pixels = ReadBack();
    // Pixel (8, 8) lies near clip (-0.73, -0.73), inside the triangle. Pixel (56, 56) lies near
    // (0.77, 0.77), past the diagonal, and keeps the clear colour.
    const uint8_t *inside = &pixels[(8 * 64 + 8) * 4];
    const uint8_t *outside = &pixels[(56 * 64 + 56) * 4];
    EXPECT_EQ(inside[0], 255);
    EXPECT_EQ(inside[1], 0);
    // 0.75 * 255 = 191.25, so one step of rounding either way is allowed.
    EXPECT_NEAR(outside[2], 191, 1);
}

TEST_P(DrawingDeviceTest, ABackgroundBuildLeavesOutTheDrawUntilItsPipelineIsCollected)
{
    kiln_pipeline_template *t = Template("Triangle", kTriangleVertex, kRedFragment);
    kiln_BuildPipelinesInBackground(context_, 1);
    // The first frame starts the build and is drawn without the triangle.
    RunTriangleGraph(context_, timeline_, Target(), t);
    EXPECT_EQ(kiln_TakeMissedPipelines(context_), 1u);
    // Taking the count also sets it back to 0, as the second call shows.
    EXPECT_EQ(kiln_TakeMissedPipelines(context_), 0u);
    std::vector<uint8_t> pixels = ReadBack();
    EXPECT_EQ(pixels[(8 * 64 + 8) * 4], 64); // the clear colour where the triangle will be
    // Collected between frames, the pipeline is found by the next frame, which draws it.
    for (int polls = 0; polls < 10000 && kiln_CollectPipelineBuilds(context_) > 0; ++polls)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Fails here if the polling above gave up, which takes 10000 waits of at least 1 ms, ten
    // seconds or more.
    EXPECT_EQ(kiln_CollectPipelineBuilds(context_), 0u);
    RunTriangleGraph(context_, timeline_, Target(), t);
    EXPECT_EQ(kiln_TakeMissedPipelines(context_), 0u);
    pixels = ReadBack();
    EXPECT_EQ(pixels[(8 * 64 + 8) * 4], 255);
    EXPECT_EQ(pixels[(8 * 64 + 8) * 4 + 1], 0);
    EXPECT_EQ(CountOf(Log(), std::string(BuiltLine()) + "Triangle"), 1u) << Log();
    kiln_BuildPipelinesInBackground(context_, 0);
}

// The task adds to draws while the graph executes, and the test reads it afterwards.
struct LayerDraw {
    kiln_layer *layer;
    uint32_t draws;
};

// Finds the instance buffer by the name "Instances", which has to match the name the test gives
// the layer's resource. It then walks the layer's instructions and issues one draw for each that
// has a pipeline.
void DrawLayer(kiln_command_list *list, void *user)
{
    auto *state = (LayerDraw *)user;
    kiln_resource_node *node = kiln_GetPassInputResource(list, "Instances");
    kiln_buffer *instances = node ? kiln__node_buffer(node) : nullptr;
    kiln_pipeline *bound = nullptr;
    while (kiln_layer_instruction *instruction = kiln_NextLayerInstruction(state->layer)) {
        kiln_cmd_LayerViewport(list, state->layer);
        kiln_pipeline *pipeline = kiln_GetPipeline(instruction->pipeline_template, list);
        // Goes on instead of leaving the loop, so the walk runs to its end and the next one starts
        // from the first instruction.
        if (!pipeline || !instances) continue;
        // Binds only when the pipeline differs from the last one bound. Two instructions with the
        // same template therefore share one bind.
        if (pipeline != bound) kiln_cmd_BindPipeline(list, bound = pipeline);
        kiln_cmd_BindVertexBuffer(list, 0, 1, instances);
        // Six vertices make the two triangles of one quad; the instruction supplies the instance
        // range.
        kiln_cmd_DrawLayerInstruction(list, 6, instruction);
        state->draws++;
    }
}

TEST_P(DrawingDeviceTest, EightLayerQuadsUploadedByATransferPassShowInTheirColours)
{
    kiln_pipeline_template *t = Template("Layer Quads", kQuadVertex, kColourFragment);
    // The binding advances once per instance, by the 32 bytes of Instance. The attributes below
    // must follow its layout: offset at 0, size at 8, colour at 16.
    kiln_AddVertexInputBindingDescription(nullptr, t, 0, sizeof(Instance), VK_VERTEX_INPUT_RATE_INSTANCE);
    kiln_AddVertexAttribute(t, 0, 0, VK_FORMAT_R32G32_SFLOAT, 0);
    kiln_AddVertexAttribute(t, 0, 1, VK_FORMAT_R32G32_SFLOAT, 8);
    kiln_AddVertexAttribute(t, 0, 2, VK_FORMAT_R32G32B32A32_SFLOAT, 16);
    kiln_layer *layer = (kiln_layer *)kiln_ResolveHandle(kiln_CreateInstanceLayer(context_, "Quads", 32, 16));
    ASSERT_NE(layer, nullptr);
    kiln_SetLayerViewport(layer, 0, 0, 64, 64, 64.0f, 64.0f);

    // A 4 x 2 grid of 16 x 32 pixel quads; quad q has the colour of its three bits.
    Instance quads[8];
    // Quad 5, for example, is in column 1 and row 1, so it starts at clip (-0.5, 0). Its bits 101
    // give red and blue. A width of 0.5 in clip space is 16 of the 64 pixels, a height of 1 is 32.
    for (int q = 0; q < 8; ++q)
        quads[q] = {{-1.0f + 0.5f * (q % 4), -1.0f + 1.0f * (q / 4)},
                    {0.5f, 1.0f},
                    {(float)(q & 1), (float)((q >> 1) & 1), (float)((q >> 2) & 1), 1.0f}};
    EXPECT_EQ(kiln_StartLayerInstruction(layer, t), 0u);
    EXPECT_EQ(kiln_AppendLayerInstances(layer, quads, 5), 0u);
    // The first instruction holds five instances, so this one gets index 1. The template is the
    // same, but the two stay separate draws.
    EXPECT_EQ(kiln_StartLayerInstruction(layer, t), 1u);
    EXPECT_EQ(kiln_AppendLayerInstances(layer, quads + 5, 3), 0u);

    LayerDraw state{layer, 0};
    ASSERT_EQ(kiln_BeginImmediateFrameGraph(context_, "Layer", nullptr), 1u);
    kiln_SignalTimeline(timeline_);
    kiln_resource_node *instances = kiln_AddInstanceLayerResource("Instances", layer, 0);
    ASSERT_NE(instances, nullptr);
    kiln_resource_node *target = kiln_ImportImageResource("Target", Target(), nullptr);
    kiln_SetResourceClearColor(target, 0.25f, 0.5f, 0.75f, 1.0f);
    // The upload pass writes the instance resource that the draw pass takes as input, and this
    // connection is what ties the draw to the finished upload.
    kiln_BeginTransferPass("Upload");
    kiln_ConnectOutput(instances);
    kiln_SetPassTask(kiln_UploadInstanceLayerData, layer);
    kiln_EndPass();
    kiln_BeginRenderPass("Draw");
    kiln_ConnectInput(instances);
    kiln_ConnectOutput(target);
    kiln_SetPassTask(DrawLayer, &state);
    kiln_EndPass();
    kiln_frame_graph *graph = kiln_EndFrameGraph();
    ASSERT_NE(graph, nullptr);
    ASSERT_EQ(graph->error_flags, 0u);
    EXPECT_EQ(kiln_ExecuteFrameGraph(graph), 0u);
    EXPECT_EQ(state.draws, 2u);

    // The second instruction must start at instance 5, right after the first one's five, because
    // both share one buffer.
    kiln_vector<kiln_layer_instruction> list = layer->instructions[layer->current_frame];
    ASSERT_EQ(kiln__vector_count(list), 2u);
    EXPECT_EQ(list[0].first_instance, 0u);
    EXPECT_EQ(list[0].instance_count, 5u);
    EXPECT_EQ(list[1].first_instance, 5u);
    EXPECT_EQ(list[1].instance_count, 3u);

    std::vector<uint8_t> pixels = ReadBack();
    for (int q = 0; q < 8; ++q) {
        // The centre of the quad: quad 5 is read at x = 1 * 16 + 8 = 24 and y = 1 * 32 + 16 = 48.
        int x = (q % 4) * 16 + 8, y = (q / 4) * 32 + 16;
        const uint8_t *p = &pixels[(y * 64 + x) * 4];
        EXPECT_EQ(p[0], (q & 1) ? 255 : 0) << q;
        EXPECT_EQ(p[1], ((q >> 1) & 1) ? 255 : 0) << q;
        EXPECT_EQ(p[2], ((q >> 2) & 1) ? 255 : 0) << q;
        EXPECT_EQ(p[3], 255) << q;
    }
}

INSTANTIATE_TEST_SUITE_P(Rendering, DrawingDeviceTest, testing::Values(0u, (uint32_t)KILN_DEVICE_NO_DYNAMIC_RENDERING),
                         [](const testing::TestParamInfo<uint32_t> &info) {
                             // Names the two variants by path, so a failure tells which rendering
                             // path it came from.
                             return info.param ? std::string("RenderPassFallback") : std::string("DynamicRendering");
                         });

//-----------------------------------------------------------------------------
// Layers and mesh layers
//-----------------------------------------------------------------------------

class LayerDeviceTest : public testing::Test, public GpuFixture {
protected:
    void SetUp() override { Start(0); }
    void TearDown() override { Stop(); }
    kiln_layer *Layer(kiln_layer_handle handle) { return (kiln_layer *)kiln_ResolveHandle(handle); }
};

TEST_F(LayerDeviceTest, AppendingPastTheCapacityGrowsAndKeepsWhatWasWritten)
{
    kiln_layer *layer = Layer(kiln_CreateInstanceLayer(context_, "Grow", 32, 4));
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->color, 0xFFFFFFFFu);
    EXPECT_EQ(layer->intensity, 1.0f);
    // The real capacity is taken from the buffer, since the allocation may be larger than the four
    // instances asked for.
    uint64_t size = kiln_BufferSize(layer->frames[0].host_buffer);
    uint32_t capacity = (uint32_t)(size / 32);
    std::vector<Instance> data(capacity * 3);
    // Each record carries its own number, so after the copies a lost, doubled or shifted record
    // shows.
    for (size_t i = 0; i < data.size(); ++i) data[i].offset[0] = (float)i;

    kiln_StartLayerInstruction(layer, nullptr);
    EXPECT_EQ(kiln_AppendLayerInstances(layer, data.data(), capacity - 1), 0u);
    // One place was left and two records come, so the buffer has to grow, which the result 1
    // reports. With room for 4, for example, 3 + 2 = 5 records are needed and half again gives 6.
    EXPECT_EQ(kiln_AppendLayerInstances(layer, data.data() + capacity - 1, 2), 1u);
    uint64_t grown = kiln_BufferSize(layer->frames[0].host_buffer);
    EXPECT_GE(grown, (uint64_t)32 * (capacity + capacity / 2)); // half again
    // Far past the half: exactly what is needed (rounded by the memory's alignment only).
    uint32_t have = capacity + 1;
    // Twice the capacity after the first growth, so growing by half again would not be enough.
    uint32_t more = (uint32_t)(grown / 32) * 2;
    std::vector<Instance> big(more);
    for (uint32_t i = 0; i < more; ++i) big[i].offset[0] = (float)(have + i);
    EXPECT_EQ(kiln_AppendLayerInstances(layer, big.data(), more), 1u);
    EXPECT_GE(kiln_BufferSize(layer->frames[0].host_buffer), (uint64_t)32 * (have + more));
    // Ranges come rounded to the allocator's block sizes, well short of another half.
    EXPECT_LT(kiln_BufferSize(layer->frames[0].host_buffer), (uint64_t)32 * (have + more) * 5 / 4);
    // Fetched after the last growth, because growing replaces the host buffer.
    const auto *written = (const Instance *)kiln_BufferData(layer->frames[0].host_buffer);
    for (uint32_t i = 0; i < have + more; ++i) ASSERT_EQ(written[i].offset[0], (float)i) << i;
    EXPECT_EQ(layer->frames[0].instance_count, have + more);
    EXPECT_EQ(kiln_AppendLayerInstances(layer, big.data(), 0), 0u);
}

// Reserved room is counted at once and filled later through the records read after the last
// reservation: one that grows the buffers moves the room an earlier one was given.
TEST_F(LayerDeviceTest, ReservedRoomIsCountedAndFilledAfterTheLastReservationMovedIt)
{
    kiln_layer *layer = Layer(kiln_CreateInstanceLayer(context_, "Reserve", 32, 4));
    ASSERT_NE(layer, nullptr);
    const uint32_t capacity = (uint32_t)(kiln_BufferSize(layer->frames[0].host_buffer) / 32);
    kiln_StartLayerInstruction(layer, nullptr);
    Instance one{};
    one.offset[0] = 7.0f;
    ASSERT_EQ(kiln_AppendLayerInstances(layer, &one, 1), 0u);
    // The result is the first reserved record: 1, after the one appended. Two records are taken,
    // so the next reservation starts at 3.
    ASSERT_EQ(kiln_ReserveLayerInstances(layer, 2), 1u);
    ASSERT_EQ(kiln_ReserveLayerInstances(layer, capacity * 2), 3u) << "past the capacity: the buffers grow";
    // Asking for nothing and passing no layer both give the same refusal, and the counts checked
    // below show that neither changed the layer.
    EXPECT_EQ(kiln_ReserveLayerInstances(layer, 0), KILN_NO_INDEX);
    EXPECT_EQ(kiln_ReserveLayerInstances(nullptr, 1), KILN_NO_INDEX);
    EXPECT_EQ(kiln_GetLayerInstances(nullptr), nullptr);
    EXPECT_EQ(layer->frames[0].instance_count, 3 + capacity * 2);
    EXPECT_EQ(layer->current_instruction.instance_count, 3 + capacity * 2);

    auto *records = (Instance *)kiln_GetLayerInstances(layer);
    ASSERT_NE(records, nullptr);
    EXPECT_GE(kiln_BufferSize(layer->frames[0].host_buffer), (uint64_t)32 * (3 + capacity * 2));
    EXPECT_EQ(records[0].offset[0], 7.0f) << "what was appended before the growth stays";
    // Starts at 1 to leave the appended record 0 alone.
    for (uint32_t i = 1; i < 3 + capacity * 2; ++i) records[i].offset[0] = (float)i;
    // Both 0 and 1 are accepted, since it depends on the rounded buffer size whether this append
    // has to grow the buffers.
    ASSERT_NE(kiln_AppendLayerInstances(layer, &one, 1), 2u);
    // Fetched again because the append may have moved the records.
    records = (Instance *)kiln_GetLayerInstances(layer);
    for (uint32_t i = 1; i < 3 + capacity * 2; ++i) ASSERT_EQ(records[i].offset[0], (float)i) << i;
    EXPECT_EQ(records[3 + capacity * 2].offset[0], 7.0f) << "an append lands after the reserved room";
}

TEST_F(LayerDeviceTest, InstructionsWalkDropEmptyOnesAndStartAgain)
{
    kiln_layer *layer = Layer(kiln_CreateInstanceLayer(context_, "Walk", 16, 8));
    ASSERT_NE(layer, nullptr);
    Instance one{};
    EXPECT_EQ(kiln_StartLayerInstruction(layer, nullptr), 0u);
    EXPECT_EQ(kiln_StartLayerInstruction(layer, nullptr), 0u); // the first had no instances
    kiln_AppendLayerInstances(layer, &one, 1);
    // The instruction before this one received an instance and is kept, so the new one has index
    // 1.
    EXPECT_EQ(kiln_StartLayerInstruction(layer, nullptr), 1u);
    layer->current_instruction.draw_mode = KILN_DRAW_MODE_KEEP_EMPTY;
    EXPECT_EQ(kiln_StartLayerInstruction(layer, nullptr), 2u); // kept although empty
    kiln_AppendLayerInstances(layer, &one, 1);
    layer->current_instruction.draw_mode = KILN_DRAW_MODE_KEEP_EMPTY;
    kiln__end_layer_instruction(layer);
    kiln__end_layer_instruction(layer); // each of the layer's resources closes it: listed once
    // Two instances of 16 bytes were appended; the empty instruction in between takes none.
    EXPECT_EQ(layer->frames[0].bytes_used, 32u);
    // A walk ends with null and the next call starts from the front, so both rounds see the same
    // three instructions, the kept empty one included.
    for (int walk = 0; walk < 2; ++walk) {
        int seen = 0;
        while (kiln_NextLayerInstruction(layer)) ++seen;
        EXPECT_EQ(seen, 3) << walk;
    }
    kiln_SetLayerColor(layer, 1.0f, 0.5f, 0.0f, 1.0f);
    // Packed with alpha in the top byte, then blue, green and red: FF, 00, 7F, FF. Green 0.5 * 255
    // = 127.5 is cut to 127, not rounded up.
    EXPECT_EQ(layer->color, 0xFF007FFFu);
    kiln_SetLayerViewport(layer, 4, 8, 100, 50, 200.0f, 150.0f);
    EXPECT_EQ(layer->scissor_x, 4);
    EXPECT_EQ(layer->scissor_height, 50u);
    EXPECT_EQ(layer->viewport[2], 200.0f);
    EXPECT_EQ(layer->viewport[3], 150.0f);
    EXPECT_EQ(layer->viewport[5], 1.0f);
    // An object of another type passed as the layer, as a pass task's untyped user pointer would
    // allow.
    int not_a_layer = 0;
    kiln_command_list list = List({});
    kiln_UploadInstanceLayerData(&list, &not_a_layer); // ignored
    kiln_UploadInstanceLayerData(&list, nullptr);
}

TEST_F(LayerDeviceTest, DeviceLayerIndexesFollowTheFramesAndSurviveGrowth)
{
    kiln_layer *layer = Layer(kiln_CreateDeviceInstanceLayer(context_, "Device", 16, 4));
    ASSERT_NE(layer, nullptr);
    EXPECT_TRUE(layer->flags & KILN_LAYER_DEVICE);
    EXPECT_EQ(kiln_GetLayerBufferIndex(layer, 0), KILN_NO_INDEX);
    // Gives both of the layer's frames an index; before this call the lookup above finds none.
    kiln_AcquireLayerBufferIndexes(device_, layer);
    EXPECT_TRUE(layer->flags & KILN_LAYER_INDEXES_ACQUIRED);
    uint32_t indexes[2] = {layer->frames[0].bindless_index, layer->frames[1].bindless_index};
    ASSERT_NE(indexes[0], KILN_NO_INDEX);
    ASSERT_NE(indexes[1], KILN_NO_INDEX);
    EXPECT_NE(indexes[0], indexes[1]);

    kiln_ResetLayer(layer);
    // The reset has moved the layer to its other frame, and this is the one being filled from here
    // on.
    uint32_t filled = layer->current_frame;
    EXPECT_TRUE(layer->upload_pending[filled]);
    kiln_ResetLayer(layer);
    // The second reset moved on again, so the frame filled before is now one step back. With two
    // frames, filled ^ 1 is the current one.
    EXPECT_EQ(kiln_GetLayerBufferIndex(layer, 1), indexes[filled]);
    EXPECT_EQ(kiln_GetLayerBufferIndex(layer, 0), indexes[filled ^ 1]);

    kiln_buffer *before = kiln_GetLayerDeviceBuffer(layer);
    // One instance more than the host buffer holds, so the append has to grow it.
    uint32_t past = (uint32_t)(kiln_BufferSize(layer->frames[layer->current_frame].host_buffer) / 16) + 1;
    std::vector<uint8_t> many(16 * past, 7);
    kiln_StartLayerInstruction(layer, nullptr);
    EXPECT_EQ(kiln_AppendLayerInstances(layer, many.data(), past), 1u);
    kiln_buffer *after = kiln_GetLayerDeviceBuffer(layer);
    EXPECT_NE(after, before);
    EXPECT_GE(kiln_BufferSize(after), kiln_BufferSize(layer->frames[layer->current_frame].host_buffer));
    // The device buffer was replaced, but its index has to stay, so that shaders given the index
    // before the growth still reach the layer's data.
    EXPECT_EQ(kiln_GetLayerBufferIndex(layer, 0), indexes[layer->current_frame]);
}

TEST_F(LayerDeviceTest, MeshesLandOneAfterAnotherInTheLayersBuffers)
{
    kiln_layer *layer = Layer(kiln_CreateMeshLayer(context_, "Widget Mesh Layer", 64, 64 * 1024, 16 * 1024));
    ASSERT_NE(layer, nullptr);
    kiln_mesh *first = kiln_CreateSphere(context_, 4, 6, 1.0f, 0xFF0000FFu);
    kiln_mesh *second = kiln_CreateSphere(context_, 3, 5, 2.0f, 0xFF00FF00u);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(kiln_AddMeshToLayer(layer, first, 11), 0u);
    EXPECT_EQ(kiln_AddMeshToLayer(layer, second, 22), 1u);
    ASSERT_EQ(kiln__vector_count(layer->mesh_draws), 2u);
    const kiln_mesh_draw &draw = layer->mesh_draws[1];
    // The second mesh starts where the first ends, counted in vertices and indexes rather than in
    // bytes.
    EXPECT_EQ(draw.first_vertex, first->vertex_count);
    EXPECT_EQ(draw.first_index, kiln_MeshIndexCount(first));
    EXPECT_EQ(draw.vertex_count, second->vertex_count);
    EXPECT_EQ(draw.index_count, kiln_MeshIndexCount(second));
    EXPECT_EQ(draw.user_value, 22u);
    EXPECT_EQ(layer->vertex_bytes_used, kiln_MeshVertexDataSize(first) + kiln_MeshVertexDataSize(second));

    // Read both buffers back through staging copies.
    auto read_back = [&](kiln_buffer *buffer, uint64_t bytes) {
        // As large as the whole source buffer, although only the used bytes are copied and
        // returned.
        kiln_buffer *staging = kiln_CreateStagingBuffer(device_, kiln_BufferSize(buffer), nullptr);
        kiln_queue *queue = kiln_BeginOneTimeCommands(device_, 4);
        EXPECT_NE(queue, nullptr);
        kiln_CopyBufferOneTime(queue, buffer, staging, bytes);
        EXPECT_EQ(kiln_EndOneTimeCommands(queue), 1);
        // Copied out only after the one-time commands have ended, and before the staging buffer is
        // freed.
        std::vector<uint8_t> out((uint8_t *)kiln_BufferData(staging), (uint8_t *)kiln_BufferData(staging) + bytes);
        kiln_FreeBufferNow(staging);
        return out;
    };
    std::vector<uint8_t> vertices = read_back(layer->vertex_buffer, layer->vertex_bytes_used);
    EXPECT_EQ(memcmp(vertices.data(), first->vertex_data, kiln_MeshVertexDataSize(first)), 0);
    EXPECT_EQ(memcmp(vertices.data() + kiln_MeshVertexDataSize(first), second->vertex_data,
                     kiln_MeshVertexDataSize(second)),
              0);
    std::vector<uint8_t> indexes = read_back(layer->index_buffer, layer->index_bytes_used);
    // The second mesh's indexes are stored unchanged, still counted from 0; the draw's
    // first_vertex supplies the shift.
    EXPECT_EQ(memcmp(indexes.data() + kiln_MeshIndexDataSize(first), second->indexes, kiln_MeshIndexDataSize(second)), 0);

    // A mesh too large for what is left is refused whole.
    kiln_mesh *huge = kiln_CreateSphere(context_, 64, 64, 1.0f, 0);
    // Noted before the attempt, so that a refusal after a partial write would show as a changed
    // byte count.
    uint64_t used = layer->vertex_bytes_used;
    EXPECT_EQ(kiln_AddMeshToLayer(layer, huge, 0), KILN_NO_MESH_DRAW);
    EXPECT_EQ(kiln__vector_count(layer->mesh_draws), 2u);
    EXPECT_EQ(layer->vertex_bytes_used, used);
    // The test frees the meshes itself: the layer holds copies of their data in its own buffers.
    kiln_FreeMesh(huge);
    kiln_FreeMesh(first);
    kiln_FreeMesh(second);
}

} // namespace

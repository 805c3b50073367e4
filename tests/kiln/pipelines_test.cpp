// Shader cache keys, cache-file checks, pipeline templates and their blend presets, layer colour
// packing and sphere meshes, without a GPU.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "device_fixture.h"
#include "kiln_pipeline_internal.h"

namespace {

using kiln_test::CpuDevice;

uint64_t StreamedKey(const std::string &tail, uint32_t stage)
{
    XXH64_state_t *state = XXH64_createState();
    XXH64_reset(state, KILN_HASH_SEED);
    const uint8_t version[4] = {1, 0, 0, 0};
    const uint8_t stage_bytes[4] = {(uint8_t)stage, 0, 0, 0};
    XXH64_update(state, version, 4);
    XXH64_update(state, stage_bytes, 4);
    XXH64_update(state, tail.data(), tail.size());
    uint64_t key = XXH64_digest(state);
    XXH64_freeState(state);
    return key;
}

TEST(ShaderCacheKey, StreamsVersionStageEntrySourceAndDefinesInOrder)
{
    CpuDevice cpu;
    kiln_shader_options *options = kiln__create_shader_options(cpu.device);
    ASSERT_NE(options, nullptr);
    ASSERT_TRUE(kiln__add_shader_define(options, "A", "1"));
    ASSERT_TRUE(kiln__add_shader_define(options, "B", nullptr));
    const char *source = "void main() {}";
    // The entry point, the source, then each define as "name=value;".
    EXPECT_EQ(kiln__shader_cache_key(source, 1, "main", options), StreamedKey("main" "void main() {}" "A=1;B=;", 1));
    EXPECT_EQ(kiln__shader_cache_key(source, 1, "main", nullptr), StreamedKey("main" "void main() {}", 1));
    EXPECT_NE(kiln__shader_cache_key(source, 0, "main", nullptr), kiln__shader_cache_key(source, 1, "main", nullptr));
    EXPECT_NE(kiln__shader_cache_key(source, 1, "main", options), kiln__shader_cache_key(source, 1, "main", nullptr));
    kiln__free_object_now(options); // by its type: every text, the list and the record
}

TEST(ShaderCacheKey, KilnHashIsSeededXxh64)
{
    const char bytes[] = "kiln";
    EXPECT_EQ(kiln_Hash(bytes, 4, KILN_HASH_SEED), XXH64(bytes, 4, KILN_HASH_SEED));
    EXPECT_EQ(kiln_Hash(nullptr, 0, 7), XXH64(nullptr, 0, 7));
}

// A SPIR-V module's bytes: the five header words, then the given instruction words.
std::vector<uint8_t> Spirv(uint32_t magic, uint32_t version, uint32_t bound, uint32_t schema,
                           std::vector<uint32_t> body = {0x00020011u, 1u})
{
    std::vector<uint32_t> words = {magic, version, 0x000D000Bu, bound, schema};
    words.insert(words.end(), body.begin(), body.end());
    std::vector<uint8_t> bytes(words.size() * 4);
    memcpy(bytes.data(), words.data(), bytes.size());
    return bytes;
}

TEST(ShaderCacheFile, OnlyASoundHeaderInWholeWordsCountsAsSpirv)
{
    const std::vector<uint8_t> good = Spirv(KILN_SPIRV_MAGIC, 0x00010600u, 40, 0);
    std::vector<uint8_t> ragged = good;
    ragged.push_back(0);
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
        bool valid;
    } cases[] = {
        {"a module of SPIR-V 1.6", good, true},
        {"SPIR-V 1.0, header only", Spirv(KILN_SPIRV_MAGIC, 0x00010000u, 1, 0, {}), true},
        {"the magic alone", {good.begin(), good.begin() + 4}, false},
        {"a header cut short", {good.begin(), good.begin() + 16}, false},
        {"a part word at the end", ragged, false},
        {"the magic in the other byte order", Spirv(0x03022307u, 0x00010600u, 40, 0), false},
        {"wrong magic", Spirv(0x08230203u, 0x00010600u, 40, 0), false},
        {"major version 2", Spirv(KILN_SPIRV_MAGIC, 0x00020000u, 40, 0), false},
        {"major version 0", Spirv(KILN_SPIRV_MAGIC, 0x00000600u, 40, 0), false},
        {"minor version past 1.6", Spirv(KILN_SPIRV_MAGIC, 0x00010700u, 40, 0), false},
        {"a low version byte set", Spirv(KILN_SPIRV_MAGIC, 0x00010601u, 40, 0), false},
        {"a high version byte set", Spirv(KILN_SPIRV_MAGIC, 0x01010600u, 40, 0), false},
        {"an id bound of 0", Spirv(KILN_SPIRV_MAGIC, 0x00010600u, 0, 0), false},
        {"schema 1", Spirv(KILN_SPIRV_MAGIC, 0x00010600u, 40, 1), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(kiln__spirv_looks_valid(c.bytes.data(), c.bytes.size()), c.valid) << c.what;
    EXPECT_FALSE(kiln__spirv_looks_valid(nullptr, good.size()));
    EXPECT_FALSE(kiln__spirv_looks_valid(good.data(), 0));
}

TEST(PipelineTemplate, DefaultsSettersAndCopies)
{
    CpuDevice cpu;
    kiln_pipeline_template *t = kiln_CreatePipelineTemplate(cpu.device, "Sprites");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->topology, 3u);
    EXPECT_EQ(t->front_face, 1u);
    EXPECT_EQ(t->line_width, 1.0f);
    EXPECT_EQ(t->depth_compare_op, 3u);
    EXPECT_STREQ(t->vertex_entry_point, "main");
    kiln_color_blend_attachment premultiplied = {1, 1, 7, 0, 1, 7, 0, 15};
    EXPECT_EQ(memcmp(&t->blend, &premultiplied, sizeof(premultiplied)), 0);

    t->depth_bounds_test_enable = t->stencil_test_enable = 1;
    kiln_SetPipelineDepthTest(t, 1, 1);
    EXPECT_EQ(t->depth_test_enable, 1u);
    EXPECT_EQ(t->depth_write_enable, 1u);
    EXPECT_EQ(t->depth_compare_op, 3u);
    EXPECT_EQ(t->depth_bounds_test_enable, 0u);
    EXPECT_EQ(t->stencil_test_enable, 0u);

    kiln_AddVertexAttribute(t, 0, 2, 103, 8);
    kiln_vertex_binding binding{};
    EXPECT_EQ(kiln_AddVertexInputBindingDescription(&binding, t, 0, 32, 1), &binding);
    EXPECT_EQ(binding.stride, 32u);
    t->flags = KILN_TEMPLATE_BUILD_FAILED;
    kiln_pipeline_template *copy = kiln_CopyPipelineTemplate("Copy", t);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->flags, 0u);
    EXPECT_STREQ(copy->name, "Copy");
    ASSERT_EQ(kiln__vector_count(copy->vertex_attributes), 1u);
    EXPECT_EQ(kiln__vector_capacity(copy->vertex_attributes), 8u);
    EXPECT_EQ(copy->vertex_attributes[0].location, 2u);
    EXPECT_EQ(copy->vertex_attributes[0].offset, 8u);
    EXPECT_NE(copy->vertex_attributes, t->vertex_attributes);
    EXPECT_EQ(kiln__vector_count(copy->vertex_bindings), 1u);

    // Setting a layout again lifts the refusal a failed build left.
    kiln_SetPipelineLayout(t, nullptr);
    EXPECT_EQ(t->flags & KILN_TEMPLATE_BUILD_FAILED, 0u);
    kiln_FreePipelineTemplate(copy);
    kiln__free_object_now(t);
}

TEST(PipelineTemplate, BlendPresetsMatchTheirTable)
{
    struct Case {
        kiln_color_blend_attachment preset;
        kiln_color_blend_attachment expected;
    } cases[] = {
        {kiln_AdditiveBlendState(), {1, 1, 1, 0, 1, 1, 0, 15}},
        {kiln_AlphaBlendState(), {1, 6, 7, 0, 7, 0, 0, 15}},
        {kiln_PremultipliedBlendState(), {1, 1, 7, 0, 1, 7, 0, 15}},
    };
    for (const Case &c : cases) EXPECT_EQ(memcmp(&c.preset, &c.expected, sizeof(c.expected)), 0);
}

// A context record good enough for host-side meshes: its device and nothing else.
struct FakeContext {
    explicit FakeContext(kiln_device *device)
    {
        memset((void *)&context, 0, sizeof(context));
        context.id = KILN_OBJECT_ID(KILN_OBJECT_CONTEXT);
        context.device = device;
    }
    kiln_context context;
};

kiln_mesh_vertex Vertex(kiln_mesh *mesh, uint32_t i)
{
    kiln_mesh_vertex v;
    memcpy(&v, mesh->vertex_data + (uint64_t)i * mesh->vertex_stride, sizeof(v));
    return v;
}

TEST(Sphere, CountsFollowRingsAndSectors)
{
    CpuDevice cpu;
    FakeContext fake(cpu.device);
    struct Case {
        uint32_t rings, sectors;
    } cases[] = {{1, 6}, {2, 3}, {8, 8}, {5, 12}};
    for (const Case &c : cases) {
        kiln_mesh *mesh = kiln_CreateSphere(&fake.context, c.rings, c.sectors, 2.0f, 0xFF00FF00u);
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(mesh->vertex_count, (c.rings + 1) * (c.sectors + 1));
        EXPECT_EQ(kiln_MeshIndexCount(mesh), 6 * c.sectors * (c.rings - 1));
        EXPECT_EQ(kiln_MeshVertexDataSize(mesh), (uint64_t)mesh->vertex_count * 56);
        EXPECT_EQ(kiln_MeshIndexDataSize(mesh), (uint64_t)kiln_MeshIndexCount(mesh) * 4);
        EXPECT_EQ(Vertex(mesh, 0).color, 0xFF00FF00u);
        kiln_FreeMesh(mesh);
    }
}

TEST(Sphere, UsedVerticesGetOutwardUnitNormalsAndUnusedOnesStayZero)
{
    CpuDevice cpu;
    FakeContext fake(cpu.device);
    kiln_mesh *mesh = kiln_CreateSphere(&fake.context, 8, 8, 3.0f, 0);
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->vertex_count, 81u);
    ASSERT_EQ(kiln_MeshIndexCount(mesh), 336u);
    std::vector<bool> used(81, false);
    for (uint32_t i = 0; i < kiln_MeshIndexCount(mesh); ++i) used[mesh->indexes[i]] = true;
    uint32_t used_count = 0;
    for (uint32_t i = 0; i < 81; ++i) {
        kiln_mesh_vertex v = Vertex(mesh, i);
        float length = std::sqrt(v.normal[0] * v.normal[0] + v.normal[1] * v.normal[1] + v.normal[2] * v.normal[2]);
        ASSERT_TRUE(std::isfinite(length)) << i;
        if (!used[i]) {
            EXPECT_EQ(length, 0.0f) << i;
            continue;
        }
        ++used_count;
        EXPECT_NEAR(length, 1.0f, 1e-4f) << i;
        float outward = v.normal[0] * v.position[0] + v.normal[1] * v.position[1] + v.normal[2] * v.position[2];
        EXPECT_GT(outward, 0.0f) << i;
    }
    EXPECT_EQ(used_count, 79u);
    EXPECT_FALSE(used[0]);
    EXPECT_FALSE(used[80]);
    kiln_FreeMesh(mesh);
}

TEST(Mesh, ReservingKeepsVerticesAndNeverShrinks)
{
    CpuDevice cpu;
    FakeContext fake(cpu.device);
    kiln_mesh *mesh = kiln_CreateSphere(&fake.context, 1, 3, 1.0f, 7);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(kiln_MeshIndexCount(mesh), 0u);
    uint8_t *before = mesh->vertex_data;
    uint32_t capacity = mesh->vertex_capacity;
    kiln_ReserveMeshVertices(mesh, capacity);
    EXPECT_EQ(mesh->vertex_data, before);
    kiln_mesh_vertex last = Vertex(mesh, mesh->vertex_count - 1);
    kiln_ReserveMeshVertices(mesh, capacity * 4);
    EXPECT_EQ(mesh->vertex_capacity, capacity * 4);
    EXPECT_EQ(memcmp(&last, mesh->vertex_data + (uint64_t)(mesh->vertex_count - 1) * 56, sizeof(last)), 0);
    for (uint32_t i = 0; i < 20; ++i) kiln_PushMeshIndex(mesh, i);
    EXPECT_EQ(kiln_MeshIndexCount(mesh), 20u);
    kiln_FreeMesh(mesh);
}

} // namespace

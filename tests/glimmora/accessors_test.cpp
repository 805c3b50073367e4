// The thin public accessors.

#include "gmr_paths_internal.h"
#include "model_fixture.h"

namespace {

using AccessorsTest = ModelTest;

TEST_F(AccessorsTest, LibraryRecordsAndSizes) {
    gmr_effect_library* library = gmr_CreateLibrary();
    gmr_effect_descriptor* effect = AddEffect(library, "Fx");
    gmr_effect_descriptor* emitters[3];
    // 'E', not "E": "E" + std::to_string(i) makes GCC 12 warn of an overflow that cannot be.
    for (int i = 0; i < 3; ++i) emitters[i] = AddEmitter(effect, ('E' + std::to_string(i)).c_str());
    AddEmitter(effect, "Ribbon", gmr_descriptor_ribbon_emitter);

    EXPECT_EQ(gmr_GetLibrarySpritePropertiesSizeInBytes(library), 96u);
    EXPECT_EQ(gmr_GetLibrarySpriteProperties(library), library->sprite_properties.data);
    EXPECT_EQ(gmr_GetLibraryGPUShapes(library), library->gpu_shapes);
    library->load_error = 0x5;
    EXPECT_EQ(gmr_GetLibraryLoadError(library), 0x5u);
    EXPECT_EQ(gmr_GetLibraryEffect(library, 0), effect);

    // Paths: null without one, the library's record with one.
    EXPECT_EQ(gmr_GetEmitterPath(emitters[0]), nullptr);
    const uint32_t index = gmr__get_or_add_emitter_path(emitters[1]);
    EXPECT_EQ(gmr_GetEmitterPath(emitters[1]), &library->paths[index]);
    emitters[2]->path_index = 40;  // out of range
    EXPECT_EQ(gmr_GetEmitterPath(emitters[2]), nullptr);

    // Colour-ramp bitmaps: checked indexes.
    EXPECT_EQ(gmr_GetColorRampBitmapCount(library), 0u);
    EXPECT_EQ(gmr_GetColorRampBitmap(library, 0), nullptr);
    gmr_RebuildColorRamps(library);
    ASSERT_EQ(gmr_GetColorRampBitmapCount(library), 1u);
    EXPECT_EQ(gmr_GetColorRampBitmap(library, 0), &library->color_ramp_bitmaps.data[0]);
    EXPECT_EQ(gmr_GetColorRampBitmap(library, gmr_INVALID), nullptr);
    EXPECT_EQ(gmr_GetPreviewCameraSettings(effect), &library->preview_camera_settings.data[effect->preview_camera_settings]);

    // Everything answers null or zero for a missing library.
    EXPECT_EQ(gmr_GetLibrarySpritePropertiesSizeInBytes(nullptr), 0u);
    EXPECT_EQ(gmr_GetLibrarySpriteProperties(nullptr), nullptr);
    EXPECT_EQ(gmr_GetLibraryGPUShapes(nullptr), nullptr);
    EXPECT_EQ(gmr_GetColorRampBitmapCount(nullptr), 0u);
    EXPECT_EQ(gmr_GetEmitterPath(nullptr), nullptr);

    gmr_RebuildGPUEmitterGraphs();
    EXPECT_EQ(gmr_GetGPUGraphDataSize(), (uint64_t)gmr__global_state->gpu_graphs.current_size * 48u);
    EXPECT_EQ(gmr_GetGPUGraphDataSize(), 4u * 38u * 48u);
    EXPECT_EQ((void*)gmr_GetGPUGraphData(), gmr__global_state->gpu_graphs.data);
    gmr__global_state->gpu_graphs.free();
}

TEST_F(AccessorsTest, RibbonMeshSizesAndNodeBits) {
    const struct {
        uint32_t n, vertices, triangles, indexes;
    } cases[] = {{0, 2, 0, 0}, {1, 4, 4, 12}, {16, 34, 64, 192}};
    for (const auto& c : cases) {
        const gmr_ribbon_mesh_sizes sizes = gmr_GetRibbonMeshSizes(c.n);
        EXPECT_EQ(sizes.vertex_count, c.vertices);
        EXPECT_EQ(sizes.triangle_count, c.triangles);
        EXPECT_EQ(sizes.index_count, c.indexes);
    }
    gmr_graph_node node = {};
    EXPECT_FALSE(gmr_NodeHasFlagBit3(&node));
    node.flags = gmr_node_manual_handles;
    EXPECT_TRUE(gmr_NodeHasFlagBit3(&node));
    node.flags = 0x7;
    EXPECT_FALSE(gmr_NodeHasFlagBit3(&node));
    EXPECT_FALSE(gmr_NodeHasFlagBit3(nullptr));

    gmr_effect_descriptor* d = gmr_CreateEffectDescriptor(gmr_descriptor_effect);
    gmr_SetUserData(d, 0x1234);
    EXPECT_EQ(gmr_GetUserData(d), 0x1234u);
    gmr_FreeEffectDescriptor(d);
}

}  // namespace

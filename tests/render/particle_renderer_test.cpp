// The particle renderers on the software driver: the objects each renderer and the editor make,
// the GPU shape and sprite-property uploads and their growth, the per-frame hand-over of sprite
// layers and GPU graph records, the shape textures, one sprite and one ribbon drawn through the
// shaders.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "device_fixture.h"
#include "tests/render/lit_shape.h"
#include "editor/shell/editor.h"
#include "editor/files/resources.h"
#include "editor/library_internals.h"
#include "render/main_frame_graph.h"
#include "render/particle_renderer.h"
#include "editor/shell/main_loop.h"
#include "../../bench/glimmora/bench_scene.h"

namespace {

using gmr_editor::Editor;
using gmr_editor::kColorRampSize;
using gmr_editor::ParticleRenderer;
using gmr_editor::ParticleUniforms;

class RendererTest : public ::testing::Test, public kiln_test::DeviceFixture
{
protected:
    std::unique_ptr<Editor> ed;
    kiln_context *context = nullptr;
    std::vector<gmr_effect_library *> libraries;

    void SetUp() override
    {
        ASSERT_EQ(gmr_Initialise(1, 64ull << 20), 1);
        ASSERT_TRUE(Begin("gmr_renderer"));
        ASSERT_NE(CreateDevice(KILN_DEVICE_VALIDATION), nullptr);
        kiln_context_info info = kiln_CreateContextInfo(nullptr);
        context = kiln_CreateWindowlessContext(device_, &info);
        ASSERT_NE(context, nullptr);
        gmr_editor::SetResourcesPackagePath(GMR_TEST_PROGRAM_FOLDER "resources.pkg");
        ed = std::make_unique<Editor>();
        ed->render_device = device_;
        ed->render_context = context;
    }

    void TearDown() override
    {
        ed->ReleaseRenderObjects();
        if (ed->preview_stage) gmr_FreeStage(ed->preview_stage);
        if (ed->preset_stage) gmr_FreeStage(ed->preset_stage);
        ed->Cleanup();
        ed.reset();
        for (gmr_effect_library *library : libraries) gmr_FreeLibrary(library);
        gmr_editor::CloseResourcesPackage();
        End();
        ::testing::internal::CaptureStdout();
        gmr_Shutdown();
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), GMR_SHUTDOWN_SUCCESS_MESSAGE);
    }

    gmr_editor::ParticleShaders Shaders() { return gmr_editor::LoadParticleShaders(device_); }

    void InitRenderer(ParticleRenderer *renderer)
    {
        gmr_editor::InitEditorParticleRenderer(*ed, renderer, Shaders());
    }

    gmr_effect_library *NewLibrary()
    {
        gmr_effect_library *library = gmr_CreateLibrary();
        libraries.push_back(library);
        return library;
    }

    // The example library with the preview stage playing its first effect for a few steps.
    gmr_effect_library *PlayExample()
    {
        gmr_effect_library *library = gmr_LoadEffectLibrary(GMR_TEST_PROGRAM_FOLDER "Effects.gmr", nullptr, nullptr, nullptr);
        EXPECT_NE(library, nullptr);
        if (!library) return nullptr;
        libraries.push_back(library);
        gmr_stage_setup setup;
        gmr_InitStageSetup(&setup, 0);
        ed->preview_stage = gmr_CreateStage(&setup);
        ed->EnsureItemStates(library);
        EXPECT_TRUE(ed->SelectEffect(library->effects.data[0]));
        for (int i = 0; i < 10; ++i) gmr_UpdateStage(ed->preview_stage, 16.0);
        gmr_WaitForStage(ed->preview_stage);
        return library;
    }

    // A device buffer's first `size` bytes, copied back through a host buffer.
    std::vector<uint8_t> ReadBuffer(kiln_buffer *buffer, uint64_t size)
    {
        std::vector<uint8_t> bytes(size);
        kiln_buffer *readback = kiln_CreateStagingBuffer(device_, size, nullptr);
        kiln_queue *queue = kiln_BeginOneTimeCommands(device_, gmr_editor::kTransferQueue);
        EXPECT_TRUE(queue && kiln_CopyBufferOneTime(queue, buffer, readback, size));
        EXPECT_TRUE(queue && kiln_EndOneTimeCommands(queue));
        memcpy(bytes.data(), kiln_BufferData(readback), size);
        kiln_FreeBufferNow(readback);
        return bytes;
    }

    // The instructions of this frame, the last one closed as the upload closes it.
    static uint32_t InstructionCount(kiln_layer *layer)
    {
        kiln__end_layer_instruction(layer);
        return (uint32_t)kiln__vector_count(layer->instructions[layer->current_frame]);
    }
};

kiln_layer *LayerOf(kiln_layer_handle handle) { return (kiln_layer *)kiln_ResolveHandleIfSet(handle); }

//-----------------------------------------------------------------------------
// Objects
//-----------------------------------------------------------------------------

TEST_F(RendererTest, ARendererHoldsItsLayerTemplatesBuffersAndAFilledUniformBlock)
{
    ParticleRenderer &renderer = ed->preview_render_set;
    InitRenderer(&renderer);

    kiln_layer *layer = LayerOf(renderer.layer);
    ASSERT_NE(layer, nullptr);
    EXPECT_STREQ(layer->name, "Glimmora Layer");
    EXPECT_EQ(layer->instance_size, 48u);
    EXPECT_NE(layer->flags & KILN_LAYER_DEVICE, 0u);
    EXPECT_GE(kiln_BufferSize(layer->frames[0].host_buffer), 48u * 50000u);
    EXPECT_NE(layer->frames[0].bindless_index, KILN_NO_INDEX);
    EXPECT_NE(layer->frames[1].bindless_index, KILN_NO_INDEX);

    // The sprite shader pulls its sprites from the layer's buffer: the sprite template has no
    // vertex input, the ribbon template one binding of ribbon vertices.
    struct Expected {
        kiln_pipeline_template *pipeline;
        const char *name;
        uint32_t bindings, stride, input_rate, attributes;
    };
    for (const Expected &e : {Expected{renderer.particle_pipeline, "Glimmora pipeline", 0, 0, 0, 0},
                              Expected{renderer.ribbon_pipeline, "ribbon render pipeline", 1, 32, 0, 5}}) {
        ASSERT_NE(e.pipeline, nullptr) << e.name;
        EXPECT_STREQ(e.pipeline->name, e.name);
        EXPECT_EQ(e.pipeline->depth_test_enable, 1u) << e.name;
        EXPECT_EQ(e.pipeline->depth_write_enable, 0u) << e.name;
        const kiln_color_blend_attachment premultiplied = kiln_PremultipliedBlendState();
        EXPECT_EQ(memcmp(&e.pipeline->blend, &premultiplied, sizeof(premultiplied)), 0) << e.name;
        EXPECT_EQ(e.pipeline->no_vertex_input, e.bindings == 0 ? 1u : 0u) << e.name;
        ASSERT_EQ(kiln__vector_count(e.pipeline->vertex_bindings), e.bindings) << e.name;
        if (e.bindings) {
            EXPECT_EQ(e.pipeline->vertex_bindings[0].stride, e.stride) << e.name;
            EXPECT_EQ(e.pipeline->vertex_bindings[0].input_rate, e.input_rate) << e.name;
        }
        EXPECT_EQ(kiln__vector_count(e.pipeline->vertex_attributes), e.attributes) << e.name;
        EXPECT_NE(kiln_ResolveHandleIfSet(e.pipeline->vertex_shader), nullptr) << e.name;
    }

    EXPECT_GE(kiln_BufferSize(renderer.gpu_shapes), 48000u);
    EXPECT_GE(kiln_BufferSize(renderer.emitter_properties), 32000u);
    EXPECT_NE(renderer.gpu_shape_buffer_index, KILN_NO_INDEX);
    EXPECT_NE(renderer.emitter_properties_index, KILN_NO_INDEX);
    EXPECT_NE(renderer.sampler_index, KILN_NO_INDEX);
    EXPECT_NE(kiln_ResolveHandleIfSet(renderer.ribbon_compute), nullptr);
    EXPECT_NE(renderer.timeline, nullptr);
    EXPECT_EQ(renderer.timer.update_frequency, 60.0);
    EXPECT_EQ(renderer.width, 1024u);
    EXPECT_EQ(renderer.height, 1024u);

    // Both frames' blocks hold the creation camera; the projection's y is flipped.
    auto *uniform = (kiln_uniform_buffer *)kiln_ResolveHandleIfSet(renderer.uniform_buffer);
    ASSERT_NE(uniform, nullptr);
    EXPECT_STREQ(uniform->name, "gmr uniform");
    ParticleUniforms expected;
    gmr_editor::FillParticleUniforms(renderer, kiln_ScreenWidthf(context), kiln_ScreenHeightf(context), &expected);
    EXPECT_LT(expected.projection.m[1][1], 0.0f);
    EXPECT_FLOAT_EQ(expected.update_seconds, 1.0f / 60.0f);
    for (kiln_buffer *buffer : uniform->buffers) {
        ASSERT_GE(kiln_BufferSize(buffer), gmr_editor::kParticleUniformsSize);
        EXPECT_EQ(memcmp(kiln_BufferData(buffer), &expected, gmr_editor::kParticleUniformsSize), 0);
    }
}

TEST_F(RendererTest, MissingShadersLeaveZeroHandlesButEveryTemplateIsMade)
{
    gmr_editor::SetResourcesPackagePath("/nonexistent/resources.pkg");
    gmr_editor::CloseResourcesPackage();
    ParticleRenderer &renderer = ed->preview_render_set;
    InitRenderer(&renderer);
    EXPECT_EQ(renderer.vertex_shader.value, 0u);
    EXPECT_NE(renderer.particle_pipeline, nullptr);
    EXPECT_NE(renderer.ribbon_pipeline, nullptr);
    EXPECT_EQ(kiln_ResolveHandleIfSet(renderer.ribbon_compute), nullptr);

    ed->LoadShadersAndPipelines();
    for (kiln_pipeline_template *pipeline :
         {ed->gmr_pipeline, ed->compute_billboard_pipeline, ed->ground_plane_pipeline, ed->widget_pipeline,
          ed->widget_mesh_pipeline, ed->widget_line_pipeline, ed->shape_preview_pipeline, ed->tonemap_pipeline,
          ed->pass_through_pipeline})
        EXPECT_NE(pipeline, nullptr);
    EXPECT_EQ(ed->static_sprite_frag_shader.value, 0u);
}

TEST_F(RendererTest, TheEditorsShadersTemplatesLayersAndBuffers)
{
    InitRenderer(&ed->preview_render_set);
    ed->LoadShadersAndPipelines();
    for (kiln_shader_handle shader : {ed->static_sprite_frag_shader, ed->solid_sprite_shader, ed->alpha_sprite_shader,
                                      ed->anim_billboard_vert_shader, ed->imgui_frag_shader, ed->widget_vert_shader,
                                      ed->widget_frag_shader, ed->widget_mesh_vert_shader, ed->widget_line_vert_shader,
                                      ed->widget_line_frag_shader})
        EXPECT_NE(kiln_ResolveHandleIfSet(shader), nullptr);
    ASSERT_NE(ed->gmr_pipeline, nullptr);
    EXPECT_STREQ(ed->gmr_pipeline->name, "gmr pipeline");
    // The recorded sprites keep the per-instance input of the 48-byte sprite.
    ASSERT_EQ(kiln__vector_count(ed->gmr_pipeline->vertex_bindings), 1u);
    EXPECT_EQ(ed->gmr_pipeline->vertex_bindings[0].stride, 48u);
    EXPECT_EQ(ed->gmr_pipeline->vertex_bindings[0].input_rate, 1u);
    ASSERT_EQ(kiln__vector_count(ed->gmr_pipeline->vertex_attributes), 8u);
    EXPECT_EQ(ed->gmr_pipeline->vertex_attributes[3].format, (uint32_t)VK_FORMAT_R8G8B8_SNORM);
    EXPECT_EQ(ed->gmr_pipeline->vertex_attributes[7].offset, 44u);
    ASSERT_NE(ed->compute_billboard_pipeline, nullptr);
    EXPECT_STREQ(ed->compute_billboard_pipeline->name, "compute billboard template");
    // The playback's billboards are pulled from their buffer by index: no vertex input.
    EXPECT_EQ(kiln__vector_count(ed->compute_billboard_pipeline->vertex_attributes), 0u);
    EXPECT_EQ(ed->ground_plane_pipeline->depth_write_enable, 1u);
    EXPECT_EQ(kiln__vector_count(ed->widget_mesh_pipeline->vertex_bindings), 2u);
    EXPECT_EQ(kiln__vector_count(ed->widget_mesh_pipeline->vertex_attributes), 9u);
    EXPECT_STREQ(ed->pass_through_pipeline->name, "pipeline_pass_through");
    // The bloom composite and the tonemap replace the pixels of targets that are not cleared first.
    for (kiln_pipeline_template *pipeline : {ed->pass_through_pipeline, ed->tonemap_pipeline})
        EXPECT_EQ(pipeline->blend.blend_enable, 0u) << pipeline->name;
    EXPECT_NE(ed->repeat_sampler_index, KILN_NO_INDEX);
    for (int frame = 0; frame < 2; ++frame) {
        EXPECT_GE(kiln_BufferSize(ed->gpu_graph_buffers[frame]), 48000u);
        EXPECT_NE(ed->gpu_graph_indexes[frame], KILN_NO_INDEX);
    }

    ed->CreateRibbonUploadBuffers();
    EXPECT_EQ(ed->preview_ribbon_staging.mesh_sizes.index_count, 12u);
    EXPECT_NE(ed->preset_ribbon_staging.emitters[1], nullptr);

    ed->CreateRenderLayers();
    auto *checker = (kiln_image *)kiln_ResolveHandleIfSet(ed->checker_image);
    ASSERT_NE(checker, nullptr);
    EXPECT_EQ(checker->info.width, 16u);
    EXPECT_NE(ed->checker_image_index, KILN_NO_INDEX);
    EXPECT_STREQ(ed->default_shape_name.c_str(), "default_shape");
    ASSERT_NE(LayerOf(ed->anim_billboard_layer), nullptr);
    EXPECT_STREQ(LayerOf(ed->anim_billboard_layer)->name, "Anim Billboard Layer");
    ASSERT_NE(ed->export_context, nullptr);
    EXPECT_EQ(ed->export_context->info.frame_arena_size, 0x400000u);
    EXPECT_STREQ(LayerOf(ed->export_billboard_layer)->name, "Export Billboard Layer");
    EXPECT_EQ(ed->preset_image.width, 256u);
    EXPECT_EQ(ed->preview_tab_image.extra_index, ed->preview_render_set.sampler_index);
    EXPECT_GT(ed->sphere_index_count, 0u);
    EXPECT_NE(ed->sphere_draw_index, KILN_NO_MESH_DRAW);
    EXPECT_EQ(ed->animation_length, 32);
    EXPECT_NE(ed->line_instance_buffers[1], nullptr);
    EXPECT_NE(kiln_ResolveHandleIfSet(ed->image_processor_compute), nullptr) << "\"compute.comp.spv\" in resources.pkg";
}

//-----------------------------------------------------------------------------
// GPU shapes and sprite properties
//-----------------------------------------------------------------------------

// An image record as a library loader leaves it: `regions` are its frames' atlas regions.
void AddImage(gmr_effect_library *library, uint64_t hash, float frames, kiln_atlas_region *regions)
{
    gmr_image_data image{};
    image.image = regions;
    image.image_hash = hash;
    image.width = 16.0f;
    image.height = 8.0f;
    image.frame_count = frames;
    library->shapes.insert(hash, image);
}

kiln_atlas_region Region(float u, uint32_t layer)
{
    kiln_atlas_region region = kiln_NewAtlasRegion();
    region.u_min = u;
    region.v_min = u + 0.125f;
    region.u_max = u + 0.25f;
    region.v_max = u + 0.375f;
    region.packed_uv[0] = 11;
    region.packed_uv[3] = 44;
    region.layer = layer;
    return region;
}

TEST_F(RendererTest, OneFrameImagesGiveOneEntryEachInImageOrder)
{
    InitRenderer(&ed->preview_render_set);
    gmr_effect_library *library = NewLibrary();
    kiln_atlas_region regions[3] = {Region(0.0f, 0), Region(0.5f, 2), Region(0.25f, 1)};
    for (uint32_t i = 0; i < 3; ++i) AddImage(library, 100 + i, 1.0f, &regions[i]);
    ed->BuildGpuShapeList(&ed->preview_render_set, library);

    ASSERT_EQ(gmr_GetGPUShapeCount(gmr_GetLibraryGPUShapes(library)), 3u);
    std::vector<uint8_t> bytes = ReadBuffer(ed->preview_render_set.gpu_shapes, 3 * 48);
    for (uint32_t i = 0; i < 3; ++i) {
        const gmr_image_data *image = &library->shapes.data.data[i];
        EXPECT_EQ(image->first_gpu_shape, i);
        gmr_gpu_image_data entry;
        memcpy(&entry, bytes.data() + 48 * i, 48);
        const kiln_atlas_region &region = *(const kiln_atlas_region *)image->image;
        EXPECT_EQ(memcmp(&entry.host_data[0], &region.u_min, 16), 0) << i;
        EXPECT_EQ(memcmp(&entry.host_data[4], region.packed_uv, 8), 0) << i;
        EXPECT_EQ(entry.host_word, region.layer) << i;
        EXPECT_EQ(entry.width, 16u);
        EXPECT_EQ(entry.height, 8u);
        EXPECT_EQ(entry.frame_count, 1.0f);
    }
}

TEST_F(RendererTest, ALibraryWithoutImagesLeavesTheBufferAsItWas)
{
    InitRenderer(&ed->preview_render_set);
    kiln_buffer *before = ed->preview_render_set.gpu_shapes;
    const uint32_t index = ed->preview_render_set.gpu_shape_buffer_index;
    ed->BuildGpuShapeList(&ed->preview_render_set, NewLibrary());
    EXPECT_EQ(ed->preview_render_set.gpu_shapes, before);
    EXPECT_EQ(ed->preview_render_set.gpu_shape_buffer_index, index);
}

// A frame count read from a file is taken as the library takes it: whole frames, none for
// counts below one or not finite, so no walk can run away.
TEST_F(RendererTest, FrameCountsFromAFileAreCheckedByTheLibrarysWalk)
{
    InitRenderer(&ed->preview_render_set);
    gmr_effect_library *library = NewLibrary();
    std::vector<kiln_atlas_region> regions(4, Region(0.0f, 0));
    const float counts[] = {2.5f, -1.0f, NAN, INFINITY, 1.0f};
    for (uint32_t i = 0; i < 5; ++i) AddImage(library, 10 + i, counts[i], regions.data());
    ed->BuildGpuShapeList(&ed->preview_render_set, library);
    EXPECT_EQ(gmr_GetGPUShapeCount(gmr_GetLibraryGPUShapes(library)), 3u) << "2 whole frames of 2.5, then the last image";
    EXPECT_EQ(library->shapes.data.data[4].first_gpu_shape, 2u);
}

// More than the 1,000 entries the buffer was made for: it grows, its index is replaced, and
// the last entry lands.
TEST_F(RendererTest, MoreThanAThousandFramesGrowTheBufferAndRefreshItsIndex)
{
    InitRenderer(&ed->preview_render_set);
    ParticleRenderer &renderer = ed->preview_render_set;
    gmr_effect_library *library = NewLibrary();
    std::vector<kiln_atlas_region> regions(1500);
    for (uint32_t i = 0; i < regions.size(); ++i) regions[i] = Region(i / 2048.0f, i % 7);
    AddImage(library, 7, 1500.0f, regions.data());
    kiln_buffer *before = renderer.gpu_shapes;
    const uint32_t index = renderer.gpu_shape_buffer_index;
    ed->BuildGpuShapeList(&renderer, library);
    EXPECT_NE(renderer.gpu_shapes, before);
    EXPECT_GE(kiln_BufferSize(renderer.gpu_shapes), 1500u * 48u);
    EXPECT_NE(renderer.gpu_shape_buffer_index, KILN_NO_INDEX);
    EXPECT_NE(renderer.gpu_shape_buffer_index, index);
    std::vector<uint8_t> bytes = ReadBuffer(renderer.gpu_shapes, 1500 * 48);
    gmr_gpu_image_data last;
    memcpy(&last, bytes.data() + 1499 * 48, 48);
    EXPECT_EQ(memcmp(&last.host_data[0], &regions[1499].u_min, 16), 0);
    EXPECT_EQ(last.host_word, regions[1499].layer);

    // Copying the library's list again goes into the grown buffer as it is.
    kiln_buffer *grown = renderer.gpu_shapes;
    EXPECT_TRUE(gmr_editor::UploadGpuShapes(context, &renderer, library));
    EXPECT_EQ(renderer.gpu_shapes, grown);
}

TEST_F(RendererTest, MoreThanAThousandSpritePropertiesGrowTheirBuffer)
{
    InitRenderer(&ed->preview_render_set);
    ParticleRenderer &renderer = ed->preview_render_set;
    gmr_effect_library *library = NewLibrary();
    EXPECT_FALSE(gmr_editor::UploadEmitterGpuProperties(context, &renderer, library)) << "nothing to copy";
    for (uint32_t i = 0; i < 1200; ++i) {
        gmr_emitter_sprite_properties properties{};
        properties.image_handle_x = (float)i;
        properties.color_ramp = i * 3;
        library->sprite_properties.push_back(properties);
    }
    const uint32_t index = renderer.emitter_properties_index;
    ASSERT_TRUE(gmr_editor::UploadEmitterGpuProperties(context, &renderer, library));
    EXPECT_GE(kiln_BufferSize(renderer.emitter_properties), 1200u * 32u);
    EXPECT_NE(renderer.emitter_properties_index, index);
    std::vector<uint8_t> bytes = ReadBuffer(renderer.emitter_properties, 1200 * 32);
    gmr_emitter_sprite_properties last;
    memcpy(&last, bytes.data() + 1199 * 32, 32);
    EXPECT_EQ(last.image_handle_x, 1199.0f);
    EXPECT_EQ(last.color_ramp, 1199u * 3u);
}

//-----------------------------------------------------------------------------
// Per-frame hand-over
//-----------------------------------------------------------------------------

TEST_F(RendererTest, RenderParticlesStartsFourInstructionsEmptyLayersIncluded)
{
    InitRenderer(&ed->preview_render_set);
    ASSERT_NE(PlayExample(), nullptr);
    kiln_layer *layer = LayerOf(ed->preview_render_set.layer);
    uint32_t sprites = 0;
    for (uint32_t l = 0; l < 4; ++l) sprites += gmr_GetLayerSpriteCount(ed->preview_stage, l);
    ASSERT_GT(sprites, 0u);
    ed->RenderParticles(layer);
    ASSERT_EQ(InstructionCount(layer), 4u);
    kiln_layer_instruction *instructions = layer->instructions[layer->current_frame];
    uint32_t first = 0;
    for (uint32_t l = 0; l < 4; ++l) {
        EXPECT_EQ(ed->preview_render_set.draw_instructions[l], l);
        EXPECT_EQ(instructions[l].first_instance, first);
        EXPECT_EQ(instructions[l].instance_count, gmr_GetLayerSpriteCount(ed->preview_stage, l));
        EXPECT_EQ(instructions[l].pipeline_template, ed->preview_render_set.particle_pipeline);
        first += instructions[l].instance_count;
    }
    EXPECT_EQ(layer->frames[layer->current_frame].instance_count, sprites);
    const auto *records = (const gmr_sprite_instance *)kiln_GetLayerInstances(layer);
    ASSERT_NE(records, nullptr);
    for (uint32_t l = 0; l < 4; ++l) {
        const uint32_t count = gmr_GetLayerSpriteCount(ed->preview_stage, l);
        if (count == 0) continue;
        EXPECT_EQ(memcmp(records + instructions[l].first_instance, gmr_GetLayerSprites(ed->preview_stage, l),
                         count * sizeof(gmr_sprite_instance)),
                  0)
            << "layer " << l << "'s sprites, byte for byte";
    }
}

TEST_F(RendererTest, RenderParticlesDrawsNothingWhenHeldWithABadLibraryOrNoEffect)
{
    InitRenderer(&ed->preview_render_set);
    gmr_effect_library *library = PlayExample();
    ASSERT_NE(library, nullptr);
    kiln_layer *layer = LayerOf(ed->preview_render_set.layer);
    gmr_stage *stage = ed->preview_stage;

    stage->flags |= gmr_stage_recording_lock;
    ed->RenderParticles(layer);
    EXPECT_EQ(InstructionCount(layer), 0u) << "a recording holds the stage";
    stage->flags &= ~(uint32_t)gmr_stage_recording_lock;

    ed->preview_library = (gmr_effect_library *)stage; // another kind of object
    ed->RenderParticles(layer);
    EXPECT_EQ(InstructionCount(layer), 0u) << "not an effect library";
    ed->preview_library = nullptr;
    ed->RenderParticles(layer);
    EXPECT_EQ(InstructionCount(layer), 0u) << "no library";

    ed->preview_library = library;
    gmr_ClearStage(stage, false);
    gmr_UpdateStage(stage, 16.0);
    gmr_WaitForStage(stage);
    ed->RenderParticles(layer);
    EXPECT_EQ(InstructionCount(layer), 0u) << "no effect runs";
}

// Each hand-over records the stage step its frame holds, and a draw follows the sprites' links
// into the previous frame only when that frame holds the step just before: not after a step that
// was never handed over, nor once the frame holding the step before has been emptied. The same
// step handed over again (as a pause does) keeps the frame of the step before as the previous one,
// and so does an edit while paused, which steps the stage by no time: each sprite is still linked
// to where it was a step before, so that it keeps pointing and stretching along its motion.
TEST_F(RendererTest, SpritesAreLinkedOnlyIntoTheFrameOfTheStepJustBefore)
{
    InitRenderer(&ed->preview_render_set);
    gmr_effect_library *library = PlayExample();
    ASSERT_NE(library, nullptr);
    ParticleRenderer &renderer = ed->preview_render_set;
    kiln_layer *layer = LayerOf(renderer.layer);
    auto step = [&] {
        gmr_UpdateStage(ed->preview_stage, 16.0);
        gmr_WaitForStage(ed->preview_stage);
        ed->preview_stage_steps += 1;
    };
    auto hand_over = [&] {
        kiln_ResetLayer(layer); // as every caller does first
        ed->RenderParticles(layer);
        uint32_t sprites = 0;
        for (uint32_t l = 0; l < 4; ++l) sprites += gmr_GetLayerSpriteCount(ed->preview_stage, l);
        return sprites;
    };

    step();
    const uint32_t first = hand_over();
    ASSERT_GT(first, 0u);
    EXPECT_EQ(gmr_editor::LinkedSpriteCount(renderer, layer), 0u) << "no step before the first hand-over";
    step();
    const uint32_t second = hand_over();
    EXPECT_EQ(gmr_editor::LinkedSpriteCount(renderer, layer), first) << "one step on: the sprites of the step before";
    const uint32_t current = kiln_GetLayerBufferIndex(layer, 0), previous = kiln_GetLayerBufferIndex(layer, 1);
    EXPECT_EQ(hand_over(), second);
    EXPECT_EQ(gmr_editor::LinkedSpriteCount(renderer, layer), first) << "the same step again: still the step before";
    EXPECT_EQ(kiln_GetLayerBufferIndex(layer, 0), current);
    EXPECT_EQ(kiln_GetLayerBufferIndex(layer, 1), previous);
    step();
    step();
    hand_over();
    EXPECT_EQ(gmr_editor::LinkedSpriteCount(renderer, layer), 0u) << "a step that was never handed over";
    step();
    hand_over();
    EXPECT_NE(gmr_editor::LinkedSpriteCount(renderer, layer), 0u);
    kiln_ResetLayer(layer); // emptied, as the stop button does
    step();
    hand_over();
    EXPECT_EQ(gmr_editor::LinkedSpriteCount(renderer, layer), 0u) << "the frame of the step before was emptied";

    // Each sprite of the current frame with the place its link leads to in the previous frame, as
    // the draw reads them; a sprite the draw finds unlinked has none.
    struct Motion {
        gmr_vec3 at, from;
        bool linked;
    };
    auto motions = [&] {
        const uint32_t linked = gmr_editor::LinkedSpriteCount(renderer, layer);
        const auto *sprites = (const gmr_sprite_instance *)kiln_BufferData(layer->frames[layer->current_frame].host_buffer);
        const auto *before = (const gmr_sprite_instance *)kiln_BufferData(layer->frames[layer->previous_frame].host_buffer);
        std::vector<Motion> out(layer->frames[layer->current_frame].instance_count);
        for (size_t i = 0; i < out.size(); ++i) {
            const uint32_t link = sprites[i].captured_index & gmr_SPRITE_INDEX_MASK;
            out[i] = {sprites[i].position, {}, (sprites[i].image_frame & gmr_SPRITE_LINKED) && link < linked};
            if (out[i].linked) out[i].from = before[link].position;
        }
        return out;
    };
    step();
    hand_over();
    const std::vector<Motion> playing = motions();
    size_t moved = 0;
    for (const Motion &m : playing)
        moved += m.linked && (m.at.x != m.from.x || m.at.y != m.from.y || m.at.z != m.from.z);
    ASSERT_GT(moved, playing.size() / 2) << "sprites that moved since the step before";
    ed->preview_paused = true;
    ed->RefreshPreviewEmitter(library->effects.data[0]->children[0], false);
    gmr_WaitForStage(ed->preview_stage);
    const std::vector<Motion> paused = motions();
    ASSERT_EQ(paused.size(), playing.size());
    size_t same = 0;
    for (size_t i = 0; i < paused.size(); ++i)
        same += paused[i].linked == playing[i].linked && memcmp(&paused[i].at, &playing[i].at, sizeof(gmr_vec3)) == 0 &&
                (!paused[i].linked || memcmp(&paused[i].from, &playing[i].from, sizeof(gmr_vec3)) == 0);
    EXPECT_EQ(same, paused.size()) << "after an edit while paused, each sprite still leads to where it was a step before";
}

TEST_F(RendererTest, PresetParticlesAreOneInstructionAtTheThumbnailSize)
{
    InitRenderer(&ed->preview_render_set);
    InitRenderer(&ed->preset_render_set);
    ASSERT_NE(PlayExample(), nullptr);
    std::swap(ed->preset_stage, ed->preview_stage);
    kiln_layer *layer = LayerOf(ed->preset_render_set.layer);
    ed->RenderPresetParticles();
    ASSERT_EQ(InstructionCount(layer), 1u);
    uint32_t sprites = 0;
    for (uint32_t l = 0; l < 4; ++l) sprites += gmr_GetLayerSpriteCount(ed->preset_stage, l);
    EXPECT_EQ(layer->instructions[layer->current_frame][0].instance_count, sprites);
    EXPECT_EQ(layer->instructions[layer->current_frame][0].pipeline_template, ed->preview_render_set.particle_pipeline);
    EXPECT_EQ(layer->scissor_width, 256u);
    EXPECT_EQ(layer->scissor_height, 256u);
    EXPECT_EQ(layer->viewport[2], 256.0f);
    EXPECT_EQ(layer->viewport[3], 256.0f);
}

TEST_F(RendererTest, GpuGraphsUploadOncePerFrameInFlightAndWaitForRequestsAndLoads)
{
    InitRenderer(&ed->preview_render_set);
    ed->LoadShadersAndPipelines();
    ed->gpu_graph_upload_flags[0] = ed->gpu_graph_upload_flags[1] = 1;
    if (gmr_GetGPUGraphDataSize() == 0) {
        ed->UploadGpuGraphs();
        EXPECT_EQ(ed->gpu_graph_upload_flags[0], 1) << "no records: nothing uploads";
        EXPECT_EQ(ed->gpu_graph_staging, nullptr);
    }
    ASSERT_NE(PlayExample(), nullptr);
    const uint64_t size = gmr_GetGPUGraphDataSize();
    ASSERT_GT(size, 0u);

    context->frame_in_flight = 0;
    ed->request_code = gmr_editor::request_barrier;
    ed->UploadGpuGraphs();
    EXPECT_EQ(ed->gpu_graph_upload_flags[0], 1) << "a request is pending";
    ed->request_code = gmr_editor::request_none;
    ed->file_job.library_loading = 1;
    ed->UploadGpuGraphs();
    EXPECT_EQ(ed->gpu_graph_upload_flags[0], 1) << "a load job runs";
    ed->file_job.library_loading = 0;

    ed->UploadGpuGraphs();
    EXPECT_EQ(ed->gpu_graph_upload_flags[0], 0);
    EXPECT_EQ(ed->gpu_graph_upload_flags[1], 1) << "the other frame uploads on its own frame";
    std::vector<uint8_t> bytes = ReadBuffer(ed->gpu_graph_buffers[0], size);
    EXPECT_EQ(memcmp(bytes.data(), gmr_GetGPUGraphData(), size), 0);

    // A clear flag uploads nothing: the other frame's buffer still holds zeros.
    memset(kiln_BufferData(ed->gpu_graph_staging), 0xAB, size);
    ed->UploadGpuGraphs();
    EXPECT_NE(ReadBuffer(ed->gpu_graph_buffers[0], size)[0], 0xAB);

    context->frame_in_flight = 1;
    ed->UploadGpuGraphs();
    EXPECT_EQ(ed->gpu_graph_upload_flags[1], 0);
    EXPECT_EQ(memcmp(ReadBuffer(ed->gpu_graph_buffers[1], size).data(), gmr_GetGPUGraphData(), size), 0);
    context->frame_in_flight = 0;
}

//-----------------------------------------------------------------------------
// Shapes and their textures
//-----------------------------------------------------------------------------

TEST_F(RendererTest, TheDefaultShapeIsAddedOnce)
{
    kiln_atlas_region region = kiln_NewAtlasRegion();
    const uint64_t hash = ed->AddDefaultShape(&region);
    EXPECT_EQ(ed->AddDefaultShape(nullptr), hash);
    ASSERT_EQ(ed->shapes.size(), 1u);
    const gmr_editor::Shape &shape = ed->shapes.data.data[0];
    EXPECT_STREQ(shape.name.c_str(), "default_shape");
    EXPECT_EQ(shape.name.size, 14u);
    EXPECT_STREQ(shape.id_name.c_str(), "default_shape");
    EXPECT_EQ(shape.image, &region);
    EXPECT_EQ(shape.animated_image, nullptr);
    EXPECT_EQ(shape.frame_count, 1u);
    EXPECT_EQ(shape.width, 8.0f);
    ASSERT_EQ(shape.image_bytes.size, 256u);
    EXPECT_EQ(kiln_Hash(shape.image_bytes.data, 256, 0), hash);
    // Row 0 is opaque in columns 3 and 4 only; row 3 across.
    const uint8_t *pixels = (const uint8_t *)shape.image_bytes.data;
    EXPECT_EQ(pixels[(0 * 8 + 2) * 4 + 3], 0);
    EXPECT_EQ(pixels[(0 * 8 + 3) * 4 + 3], 255);
    EXPECT_EQ(pixels[(3 * 8 + 0) * 4 + 0], 255);
    EXPECT_EQ(pixels[(7 * 8 + 5) * 4 + 3], 0);
}

TEST_F(RendererTest, ShapeAtlasLayersLeaveRoomAroundTheLargestImage)
{
    EXPECT_EQ(gmr_editor::ShapeAtlasLayerSize(0), 1024u);
    EXPECT_EQ(gmr_editor::ShapeAtlasLayerSize(768), 1024u);
    EXPECT_EQ(gmr_editor::ShapeAtlasLayerSize(769), 1025u);
    kiln_image_collection collection{};
    ASSERT_NE(kiln_CreateImageCollection(&collection, 37, 2), nullptr);
    std::vector<uint8_t> pixels(2000 * 300 * 4, 200);
    ASSERT_NE(kiln_AddImageCollectionPixels(&collection, pixels.data(), pixels.size(), 2000, 300, 37), nullptr);
    ASSERT_NE(kiln_AddImageCollectionPixels(&collection, pixels.data(), 64 * 64 * 4, 64, 64, 37), nullptr);
    kiln_image_handle atlas{};
    uint32_t index = KILN_NO_INDEX;
    ASSERT_TRUE(gmr_editor::CreateShapeAtlas(context, &atlas, nullptr, &collection, &index));
    auto *image = (kiln_image *)kiln_ResolveHandleIfSet(atlas);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->info.width, 2256u);
    EXPECT_EQ(image->info.height, 1024u);
    EXPECT_NE(index, KILN_NO_INDEX);
    EXPECT_EQ(collection.regions[0].bindless_index, index);
    EXPECT_EQ(collection.regions[1].bindless_index, index);
    kiln_FreeImage(atlas);
    kiln_FreeImageCollection(&collection);
}

TEST_F(RendererTest, AnImageAboveTheDevicesLargestIsRefusedNotPacked)
{
    const uint32_t largest = kiln_GetMaxImageSize(context);
    ASSERT_GT(largest, 0u);
    kiln_image_collection collection{};
    ASSERT_NE(kiln_CreateImageCollection(&collection, 37, 1), nullptr);
    std::vector<uint8_t> pixels((size_t)(largest + 1) * 4, 255);
    ASSERT_NE(kiln_AddImageCollectionPixels(&collection, pixels.data(), pixels.size(), largest + 1, 1, 37), nullptr);
    kiln_image_handle atlas{};
    uint32_t index = 77;
    EXPECT_FALSE(gmr_editor::CreateShapeAtlas(context, &atlas, nullptr, &collection, &index));
    EXPECT_EQ(atlas.value, 0u);
    EXPECT_EQ(index, 77u);
    EXPECT_EQ(collection.layer_count, 0u) << "nothing was packed";
    kiln_FreeImageCollection(&collection);
}

TEST_F(RendererTest, ALibraryWithoutRampsGetsABlankRampTextureWithAValidIndex)
{
    InitRenderer(&ed->preview_render_set);
    ed->current_library = NewLibrary();
    ed->RebuildColorRampTexture();
    auto *image = (kiln_image *)kiln_ResolveHandleIfSet(ed->preview_render_set.images.color_ramp_image);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->info.width, 256u);
    EXPECT_EQ(image->info.height, 256u);
    EXPECT_NE(ed->preview_render_set.color_ramp_index, KILN_NO_INDEX);

    // Rebuilt from a library with ramps: one layer per ramp bitmap, the old texture given up.
    gmr_effect_library *example = gmr_LoadEffectLibrary(GMR_TEST_PROGRAM_FOLDER "Effects.gmr", nullptr, nullptr, nullptr);
    ASSERT_NE(example, nullptr);
    libraries.push_back(example);
    const uint32_t ramps = gmr_GetColorRampBitmapCount(example);
    ed->current_library = example;
    ed->RebuildColorRampTexture();
    image = (kiln_image *)kiln_ResolveHandleIfSet(ed->preview_render_set.images.color_ramp_image);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->info.width, 256u);
    EXPECT_EQ(image->info.layer_count, ramps ? ramps : 1u);
    EXPECT_EQ(image->info.format, (uint32_t)VK_FORMAT_R16G16B16A16_SFLOAT);
}

//-----------------------------------------------------------------------------
// One sprite through the sprite shaders
//-----------------------------------------------------------------------------

// The preview's particle draw, as the main graph's pass runs it.
void DrawSprites(kiln_command_list *list, void *user)
{
    gmr_editor::DrawParticleLayer(list, (ParticleRenderer *)user);
}

// The preview renderer with the default shape's diamond in a real atlas, one emitter's sprite
// properties, and the camera 5 units away along z looking at the origin; the sprite layer is
// reset and drawn into a 64 x 64 target as the main graph's preview pass draws it.
class SpriteDrawTest : public RendererTest
{
protected:
    static constexpr uint32_t kSide = 64;
    ParticleUniforms uniforms{};

    void SetUp() override
    {
        RendererTest::SetUp();
        if (HasFatalFailure()) return;
        ParticleRenderer &renderer = ed->preview_render_set;
        InitRenderer(&renderer);
        ASSERT_NE(kiln_ResolveHandleIfSet(renderer.vertex_shader), nullptr);

        kiln_atlas_region region = kiln_NewAtlasRegion();
        ed->AddDefaultShape(&region);
        kiln_image_collection &collection = renderer.images.shape_collection;
        ASSERT_NE(kiln_CreateImageCollection(&collection, 37, 1), nullptr);
        const gmr_editor::Shape &shape = ed->shapes.data.data[0];
        ASSERT_NE(kiln_AddImageCollectionPixels(&collection, shape.image_bytes.data, 256, 8, 8, 37), nullptr);
        ASSERT_TRUE(gmr_editor::CreateShapeAtlas(context, &renderer.images.shape_atlas, nullptr, &collection,
                                                 &renderer.shape_atlas_index));
        gmr_effect_library *library = NewLibrary();
        AddImage(library, shape.hash, 1.0f, collection.regions);
        ed->BuildGpuShapeList(&renderer, library);
        library->sprite_properties.push_back(gmr_emitter_sprite_properties{});
        ASSERT_TRUE(gmr_editor::UploadEmitterGpuProperties(context, &renderer, library));

        AimCamera(kiln_Vec3Set(0.0f, 0.0f, 0.0f));

        kiln_layer *layer = Layer();
        kiln_ResetLayer(layer); // as the main loop does before the hand-over
        kiln_SetLayerViewport(layer, 0, 0, kSide, kSide, (float)kSide, (float)kSide);
    }

    kiln_layer *Layer() { return LayerOf(ed->preview_render_set.layer); }

    // The camera 5 units from `place` along z, looking at it, in both frames' uniform blocks.
    void AimCamera(kiln_vec3 place)
    {
        ParticleRenderer &renderer = ed->preview_render_set;
        renderer.camera.position = kiln_Vec3Set(place.x, place.y, place.z + 5.0f);
        renderer.camera.front = kiln_Vec3Set(0.0f, 0.0f, -1.0f);
        gmr_editor::FillParticleUniforms(renderer, (float)kSide, (float)kSide, &uniforms);
        for (kiln_buffer *buffer : ((kiln_uniform_buffer *)kiln_ResolveHandle(renderer.uniform_buffer))->buffers)
            memcpy(kiln_BufferData(buffer), &uniforms, gmr_editor::kParticleUniformsSize);
    }

    // A one-unit white sprite at `place`; a size of 0 leaves nothing to rasterise.
    static gmr_sprite_instance Sprite(kiln_vec3 place, uint32_t size = 512u)
    {
        gmr_sprite_instance sprite{};
        sprite.position = gmr_vec3{place.x, place.y, place.z};
        sprite.size = size | (size << 16);
        sprite.orientation_zw = 32767u << 16; // the identity
        sprite.intensity = 256u;              // 1.0
        sprite.color = 255u;                  // curved alpha 1, no sharpness, ramp start
        return sprite;
    }

    // `task` run in one render pass into a cleared kSide x kSide target named `target_name`, with
    // the inputs that `connect` adds once the graph has begun; the target's RGBA8 pixels.
    template <typename Connect>
    std::vector<uint8_t> RenderPass(const char *name, Connect connect, kiln_pass_task task, void *user,
                                    const char *target_name = "Target")
    {
        std::vector<uint8_t> pixels(kSide * kSide * 4);
        kiln_image_info info;
        kiln_CreateImageInfo(&info, kSide, kSide);
        info.flags = KILN_IMAGE_DEVICE_LOCAL | KILN_IMAGE_COLOR_ATTACHMENT | KILN_IMAGE_TRANSFER_SRC | KILN_IMAGE_TRANSFER_DST;
        kiln_image_handle target_image = kiln_CreateImage(device_, &info);
        EXPECT_NE(kiln_ResolveHandleIfSet(target_image), nullptr);
        if (!kiln_ResolveHandleIfSet(target_image)) return pixels;

        EXPECT_EQ(kiln_BeginImmediateFrameGraph(context, name, nullptr), 1u);
        kiln_SignalTimeline(ed->preview_render_set.timeline);
        std::vector<kiln_resource_node *> inputs = connect();
        kiln_resource_node *target = kiln_ImportImageResource(target_name, (kiln_image *)kiln_ResolveHandle(target_image), nullptr);
        kiln_SetResourceClearColor(target, 0.0f, 0.0f, 0.0f, 0.0f);
        kiln_BeginRenderPass("Preview Pass");
        for (kiln_resource_node *input : inputs) kiln_ConnectInput(input);
        kiln_ConnectOutput(target);
        kiln_SetPassTask(task, user);
        kiln_EndPass();
        kiln_frame_graph *graph = kiln_EndFrameGraph();
        EXPECT_NE(graph, nullptr);
        if (graph) {
            EXPECT_EQ(kiln_ExecuteFrameGraph(graph), 0u);
        }
        EXPECT_EQ(kiln_CopyImageToMemory(device_, target_image, pixels.data()), 1);
        kiln_FreeImage(target_image);
        return pixels;
    }

    // The layer's instructions drawn into a cleared target; its RGBA8 pixels.
    std::vector<uint8_t> DrawLayer()
    {
        // The instances reach the device before the graph: the validation layer counts every
        // storage buffer the sprite shaders could read as read.
        kiln_layer *layer = Layer();
        kiln__end_layer_instruction(layer);
        const kiln_layer_frame &frame = layer->frames[layer->current_frame];
        EXPECT_TRUE(gmr_editor::CopyToDeviceBuffer(device_, frame.device_buffer, kiln_BufferData(frame.host_buffer),
                                                   frame.bytes_used));
        layer->upload_pending[layer->current_frame] = 0;
        auto instances = [layer] {
            return std::vector<kiln_resource_node *>{kiln_AddInstanceLayerResource("Instances", layer, 0),
                                                     kiln_AddInstanceLayerResource("Previous", layer, 1)};
        };
        return RenderPass("Sprites", instances, DrawSprites, &ed->preview_render_set);
    }

    // The renderer's colour ramps: two bitmaps, the first all green, the second green but for row
    // 3, which runs from kRampFrom at its first texel to kRampTo at its last.
    static constexpr float kRampFrom[3] = {1.0f, 0.5f, 0.0f}, kRampTo[3] = {0.0f, 0.25f, 1.0f};
    static constexpr uint32_t kRampBitmap = 1, kRampRow = 3;
    void UseTwoColourRamp()
    {
        ParticleRenderer &renderer = ed->preview_render_set;
        std::vector<uint64_t> texels[2];
        gmr_color_ramp_bitmap bitmaps[2];
        for (uint32_t b = 0; b < 2; ++b) {
            texels[b].assign(kColorRampSize * kColorRampSize, gmr__float4_to_half4(gmr_vec4{0.0f, 1.0f, 0.0f, 1.0f}));
            bitmaps[b] = gmr_color_ramp_bitmap{kColorRampSize, kColorRampSize, 8, 1, kColorRampSize * 8,
                                               kColorRampSize * kColorRampSize * 8, texels[b].data(), kColorRampSize};
        }
        for (uint32_t k = 0; k < kColorRampSize; ++k) {
            const float t = (float)k / (kColorRampSize - 1);
            gmr_vec4 colour{1.0f, 1.0f, 1.0f, 1.0f};
            for (int c = 0; c < 3; ++c) (&colour.x)[c] = kRampFrom[c] + (kRampTo[c] - kRampFrom[c]) * t;
            texels[kRampBitmap][kRampRow * kColorRampSize + k] = gmr__float4_to_half4(colour);
        }
        kiln_image_handle ramps =
            gmr_editor::PackColorRamps(context, {&bitmaps[0], &bitmaps[1]}, &renderer.images.color_ramp_collection);
        ASSERT_NE(kiln_ResolveHandleIfSet(ramps), nullptr);
        renderer.images.color_ramp_image = ramps;
        renderer.color_ramp_index = gmr_editor::PublishColorRamps(context, ramps, &renderer.images.color_ramp_collection);
        ASSERT_NE(renderer.color_ramp_index, KILN_NO_INDEX);
    }

    // The ramp's colour at `t` (0 to 1) as 8-bit channels.
    static float RampChannel(int c, float t) { return 255.0f * (kRampFrom[c] + (kRampTo[c] - kRampFrom[c]) * t); }

    kiln_vec2 Projected(kiln_vec3 place) const
    {
        return kiln_WorldToScreen(place, (float)kSide, (float)kSide, uniforms.projection, uniforms.view);
    }

    static const uint8_t *Pixel(const std::vector<uint8_t> &pixels, uint32_t x, uint32_t y)
    {
        return &pixels[(y * kSide + x) * 4];
    }

    // The diamond of a one-unit sprite at `place`: a lit centre and a transparent quad corner
    // (the sprite spans about 11 pixels).
    void ExpectDiamondAt(const std::vector<uint8_t> &pixels, kiln_vec3 place, const char *what)
    {
        const kiln_vec2 centre = Projected(place);
        const uint32_t cx = (uint32_t)centre.x, cy = (uint32_t)centre.y;
        ASSERT_LT(cx + 5, kSide) << what;
        ASSERT_LT(cy + 5, kSide) << what;
        for (int c = 0; c < 4; ++c) EXPECT_GT(Pixel(pixels, cx, cy)[c], 200) << "channel " << c << " at the centre of " << what;
        EXPECT_LT(Pixel(pixels, cx + 5, cy + 5)[3], 40) << "the diamond's transparent corner of " << what;
    }
};

// Two sprites in the first and the third of three instructions, the second kept empty as the
// preview keeps an empty sprite layer: each draw reads its own sprites from the buffer.
TEST_F(SpriteDrawTest, EachInstructionsSpritesLightTheirProjectedCentres)
{
    const kiln_vec3 places[2] = {kiln_Vec3Set(0.0f, 0.0f, 0.0f), kiln_Vec3Set(1.5f, 0.0f, 0.0f)};
    const gmr_editor::ParticleRenderer &renderer = ed->preview_render_set;
    kiln_layer *layer = Layer();
    kiln_StartLayerInstruction(layer, renderer.particle_pipeline);
    const gmr_sprite_instance first = Sprite(places[0]), second = Sprite(places[1]);
    ASSERT_EQ(kiln_AppendLayerInstances(layer, &first, 1), 0u);
    kiln_StartLayerInstruction(layer, renderer.particle_pipeline);
    layer->current_instruction.draw_mode = KILN_DRAW_MODE_KEEP_EMPTY;
    kiln_StartLayerInstruction(layer, renderer.particle_pipeline);
    ASSERT_EQ(kiln_AppendLayerInstances(layer, &second, 1), 0u);
    EXPECT_EQ(InstructionCount(layer), 3u);

    const std::vector<uint8_t> pixels = DrawLayer();
    ExpectDiamondAt(pixels, places[0], "the first instruction's sprite");
    ExpectDiamondAt(pixels, places[1], "the third instruction's sprite");
    const kiln_vec2 a = Projected(places[0]), b = Projected(places[1]);
    EXPECT_EQ(Pixel(pixels, (uint32_t)((a.x + b.x) / 2), (uint32_t)a.y)[3], 0) << "between the two sprites";
    EXPECT_EQ(Pixel(pixels, 2, 2)[3], 0) << "the cleared background";
}

// A layer filled past its first capacity grows its buffers; the sprite after the growth is read
// from the grown buffer through the same index.
TEST_F(SpriteDrawTest, ASpritePastTheLayersFirstCapacityIsDrawnFromTheGrownBuffer)
{
    kiln_layer *layer = Layer();
    const uint32_t index_before = kiln_GetLayerBufferIndex(layer, 0);
    kiln_StartLayerInstruction(layer, ed->preview_render_set.particle_pipeline);
    const uint32_t capacity = (uint32_t)(kiln_BufferSize(layer->frames[layer->current_frame].host_buffer) / 48);
    ASSERT_GE(capacity, gmr_editor::kParticleLayerCapacity);
    const std::vector<gmr_sprite_instance> hidden(capacity, Sprite(kiln_Vec3Set(-1.5f, 0.0f, 0.0f), 0u));
    ASSERT_EQ(kiln_AppendLayerInstances(layer, hidden.data(), (uint32_t)hidden.size()), 0u);
    const gmr_sprite_instance last = Sprite(kiln_Vec3Set(0.0f, 0.0f, 0.0f));
    ASSERT_EQ(kiln_AppendLayerInstances(layer, &last, 1), 1u) << "the buffers grew";
    EXPECT_EQ(kiln_GetLayerBufferIndex(layer, 0), index_before);

    const std::vector<uint8_t> pixels = DrawLayer();
    ExpectDiamondAt(pixels, kiln_Vec3Set(0.0f, 0.0f, 0.0f), "the last sprite");
    const kiln_vec2 hidden_centre = Projected(kiln_Vec3Set(-1.5f, 0.0f, 0.0f));
    EXPECT_EQ(Pixel(pixels, (uint32_t)hidden_centre.x, (uint32_t)hidden_centre.y)[3], 0) << "the sprites of no size";
}

// A sprite that faces the camera and lines up with a vector, handed over in two stage steps: in
// the first at `from`, unlinked, in the second at the origin, linked to the first. For a sprite
// that follows its motion the library leaves the vector to the renderer (alignment 0), so the draw
// reads where the sprite was a step before and lays it along the way it moved on screen; one with
// its own vector keeps that. Either is 1 + stretch x distance moved as long as its size. Wherever
// there is no step before to read, it is not stretched, and one without a vector is drawn as
// turned by its roll.
class MotionSpriteTest : public SpriteDrawTest
{
protected:
    static constexpr float kSize = 0.8f, kStretch = 1.5f;
    static constexpr uint32_t kSizeWord = (uint32_t)(kSize * 511.984375f);

    void SetUp() override
    {
        SpriteDrawTest::SetUp();
        if (HasFatalFailure()) return;
        ParticleRenderer &renderer = ed->preview_render_set;
        renderer.shape_atlas_index = KILN_NO_INDEX; // full squares, whose extents are the quad's
        gmr_effect_library *library = NewLibrary();
        gmr_emitter_sprite_properties properties{};
        properties.sprite_flags = 2; // align to the camera and a vector
        library->sprite_properties.push_back(properties);
        ASSERT_TRUE(gmr_editor::UploadEmitterGpuProperties(context, &renderer, library));
    }

    // One sprite handed over as stage step `step`: the layer's frame drawn and recorded as the
    // hand-over records it.
    std::vector<uint8_t> HandOver(const gmr_sprite_instance &sprite, uint64_t step)
    {
        kiln_layer *layer = Layer();
        kiln_ResetLayer(layer);
        kiln_StartLayerInstruction(layer, ed->preview_render_set.particle_pipeline);
        EXPECT_EQ(kiln_AppendLayerInstances(layer, &sprite, 1), 0u);
        ed->preview_render_set.handed[layer->current_frame & 1] = {step, 1, true};
        return DrawLayer();
    }

    static gmr_sprite_instance MotionSprite(kiln_vec3 place, bool linked, uint32_t captured, uint32_t alignment = 0)
    {
        gmr_sprite_instance sprite = Sprite(place, kSizeWord);
        sprite.stretch = kStretch;
        sprite.alignment = alignment;
        sprite.image_frame = linked ? 0x8000u : 0u;
        sprite.captured_index = captured;
        return sprite;
    }

    // The sprite's extent on screen along `direction` (a world direction in the plane across the
    // view) when it is `units` long that way about `centre`, in pixels.
    float ScreenLength(kiln_vec3 direction, float units, kiln_vec3 centre = kiln_Vec3Set(0.0f, 0.0f, 0.0f)) const
    {
        const float h = 0.5f * units;
        const kiln_vec2 a = Projected(kiln_Vec3Set(centre.x - direction.x * h, centre.y - direction.y * h, centre.z));
        const kiln_vec2 b = Projected(kiln_Vec3Set(centre.x + direction.x * h, centre.y + direction.y * h, centre.z));
        return std::hypot(b.x - a.x, b.y - a.y);
    }
};

TEST_F(MotionSpriteTest, ASpriteFollowingItsMotionPointsAndStretchesTheWayItMovedSinceTheStepBefore)
{
    const kiln_vec3 here = kiln_Vec3Set(0.0f, 0.0f, 0.0f);
    const struct {
        const char *what;
        kiln_vec3 from;
        bool linked;
        uint32_t captured;        // of the second sprite
        uint64_t second_step;     // the first is step 1
        bool streak;
        uint32_t alignment = 0;   // the sprite's own vector, packed; 0 follows the motion
    } cases[] = {
        {"moved right and up", kiln_Vec3Set(-1.2f, -0.6f, 0.0f), true, 0u, 2, true},
        {"moved down, a little left", kiln_Vec3Set(0.2f, 0.9f, 0.0f), true, 0u | 0x40000000u, 2, true},
        {"in its first step", kiln_Vec3Set(-1.2f, -0.6f, 0.0f), false, 0u, 2, false},
        {"linked past the sprites of the step before", kiln_Vec3Set(-1.2f, -0.6f, 0.0f), true, 1u, 2, false},
        {"linked to a frame that is not the step before", kiln_Vec3Set(-1.2f, -0.6f, 0.0f), true, 0u, 3, false},
        {"with its own vector, straight up", kiln_Vec3Set(-1.2f, -0.6f, 0.0f), true, 0u, 2, true, 127u << 8},
    };
    for (const auto &c : cases) {
        HandOver(MotionSprite(c.from, false, 0u, c.alignment), 1);
        const render_test::LitShape shape =
            render_test::MeasureLit(HandOver(MotionSprite(here, c.linked, c.captured, c.alignment), c.second_step), kSide);
        ASSERT_GT(shape.pixels, 20u) << c.what;
        const float distance = std::hypot(c.from.x, c.from.y); // to the origin
        const kiln_vec3 direction = c.alignment ? kiln_Vec3Set(0.0f, 1.0f, 0.0f)
                                                : kiln_Vec3Set(-c.from.x / distance, -c.from.y / distance, 0.0f);
        const float side = ScreenLength(kiln_Vec3Set(1.0f, 0.0f, 0.0f), kSize);
        if (c.streak) {
            const kiln_vec2 a = Projected(kiln_Vec3Set(-direction.x, -direction.y, 0.0f)), b = Projected(here);
            EXPECT_LT(render_test::AxisDifference(shape.axis_degrees, render_test::ScreenAxis(a.x, a.y, b.x, b.y)), 3.0f)
                << c.what << ": the long axis lies along its vector on screen";
            EXPECT_NEAR(shape.length, ScreenLength(direction, kSize * (1.0f + kStretch * distance)), 1.5f) << c.what;
            EXPECT_NEAR(shape.width, side, 1.5f) << c.what << ": across, the sprite keeps its size";
        } else {
            // The identity roll leaves the square upright: as long as it is wide.
            EXPECT_NEAR(shape.length, side, 1.5f) << c.what << ": not stretched";
            EXPECT_NEAR(shape.width, side, 1.5f) << c.what;
        }
        EXPECT_NEAR(shape.centre_x, Projected(here).x, 1.0f) << c.what << ": the sprite stays centred where it is";
        EXPECT_NEAR(shape.centre_y, Projected(here).y, 1.0f) << c.what;
    }
}

// A particle's streak through the preview's own path: the stage stepped and its sprites handed
// over as the frame loop does, in steps of two lengths (a 60 frames a second preview and a slow
// one), each hand-over drawn as the preview pass draws it. A particle that moves at a steady speed
// is as long at either step: 1 + stretch x the distance it moves in a 60th of a second.
TEST_F(MotionSpriteTest, AStreakIsAsLongWhateverTheLengthOfThePreviewsStep)
{
    static constexpr float kSpeed = 1.8f, kSparkStretch = 60.0f; // units a second; x 1/60 s: 1.8 times longer
    gmr_effect_library *library = NewLibrary();
    gmr_effect_descriptor *effect = scene::MakeEffect(library, "Steady spark");
    gmr_effect_descriptor *spark = scene::AddEmitter(effect, gmr_descriptor_particle_emitter, "Spark");
    // One particle, thrown straight out at a steady speed: no weight, no drag, no spread.
    gmr_GetEmitterProperties(spark)->spawn_amount = 1;
    gmr_GetEmitterProperties(spark)->single_shot_limit = 1;
    spark->state_flags |= gmr_state_single;
    gmr_GetEmitterMotionProperties(spark)->spawn_impulse = kSpeed;
    const struct {
        uint32_t type;
        float value;
    } graphs[] = {
        {gmr_graph_base_amount, 1.0f},         {gmr_graph_base_life, 10000.0f},
        {gmr_graph_overtime_velocity_adjuster, 1.0f}, {gmr_graph_base_weight, 0.0f},
        {gmr_graph_overtime_weight, 0.0f},     {gmr_graph_property_emission_range, 0.0f},
        {gmr_graph_base_width, kSize},         {gmr_graph_base_height, kSize},
        {gmr_graph_overtime_width, 1.0f},      {gmr_graph_overtime_height, 1.0f},
        {gmr_graph_overtime_intensity, 1.0f},  {gmr_graph_overtime_curved_alpha, 1.0f},
        {gmr_graph_overtime_stretch, kSparkStretch},
    };
    for (const auto &g : graphs)
        scene::SetTypedGraph(library, spark->property_graph_set, g.type, gmr_graph_set_emitter, g.value, g.value);
    // Lined up with its motion, as the example library's sparks are.
    gmr_GetEmitterMotionProperties(spark)->angle_setting = 1;
    gmr_GetEmitterMotionProperties(spark)->vector_align_type = 0;
    gmr_GetEmitterSpriteProperties(spark)->sprite_flags = 2;
    gmr_UpdateEmitterStateFlags(spark);
    gmr_UpdateEmitterMaxLife(spark);
    gmr_CompileEffectOvertimeGraphs(effect, 1);
    ParticleRenderer &renderer = ed->preview_render_set;
    ASSERT_TRUE(gmr_editor::UploadEmitterGpuProperties(context, &renderer, library));

    gmr_stage_setup setup;
    gmr_InitStageSetup(&setup, 0);
    ed->preview_stage = gmr_CreateStage(&setup);
    ed->EnsureItemStates(library);
    ASSERT_TRUE(ed->SelectEffect(effect));
    ed->update_mode = 0; // the variable-step preview: a step as long as the frame
    ed->preview_paused = false;
    ed->active_preview_tab = 0;

    constexpr float kSixtieth = 1000.0f / 60.0f;
    const struct {
        const char *what;
        float step_ms;
    } steps[] = {{"60 frames a second", kSixtieth}, {"6 frames a second", 10.0f * kSixtieth}};
    float lengths[2] = {};
    for (size_t i = 0; i < 2; ++i) {
        ed->RestartPreviewEffect(0.0f);
        gmr_WaitForStage(ed->preview_stage);
        gmr_editor::MainLoopState loop;
        kiln_layer *layer = Layer();
        // A spark older than the longest step (a step moves a younger one only for its age), then
        // a step of the frame's length that it moves in, with the camera on where it is before that
        // step (the preview places the effect in front of its own camera).
        for (int warm = 0; warm < 12; ++warm) gmr_editor::HandParticlesOver(*ed, loop, kSixtieth);
        ASSERT_EQ(layer->frames[layer->current_frame].instance_count, 1u) << steps[i].what;
        const gmr_vec3 start = ((const gmr_sprite_instance *)kiln_BufferData(layer->frames[layer->current_frame].host_buffer))->position;
        AimCamera(kiln_Vec3Set(start.x, start.y, start.z));
        DrawLayer();
        gmr_editor::HandParticlesOver(*ed, loop, steps[i].step_ms);
        const std::vector<uint8_t> pixels = DrawLayer();
        ASSERT_EQ(layer->frames[layer->current_frame].instance_count, 1u) << steps[i].what;
        ASSERT_EQ(gmr_editor::LinkedSpriteCount(renderer, layer), 1u) << steps[i].what << ": linked to the step before";
        const auto *now = (const gmr_sprite_instance *)kiln_BufferData(layer->frames[layer->current_frame].host_buffer);
        const auto *before = (const gmr_sprite_instance *)kiln_BufferData(layer->frames[layer->previous_frame].host_buffer);
        const gmr_vec3 moved{now->position.x - before->position.x, now->position.y - before->position.y,
                             now->position.z - before->position.z};
        const float distance = std::sqrt(moved.x * moved.x + moved.y * moved.y + moved.z * moved.z);
        ASSERT_NEAR(distance, kSpeed * steps[i].step_ms / 1000.0f, 0.05f * distance) << steps[i].what << ": a steady speed";
        const render_test::LitShape shape = render_test::MeasureLit(pixels, kSide);
        ASSERT_GT(shape.pixels, 20u) << steps[i].what;
        const kiln_vec3 direction = kiln_Vec3Set(moved.x / distance, moved.y / distance, moved.z / distance);
        const kiln_vec3 centre = kiln_Vec3Set(now->position.x, now->position.y, now->position.z);
        const float per_sixtieth = kSpeed / 60.0f;
        EXPECT_NEAR(shape.length, ScreenLength(direction, kSize * (1.0f + kSparkStretch * per_sixtieth), centre), 1.5f)
            << steps[i].what << ": 1 + stretch x the distance moved in a 60th of a second";
        EXPECT_NEAR(shape.width, ScreenLength(kiln_Vec3Set(1.0f, 0.0f, 0.0f), kSize, centre), 1.5f) << steps[i].what;
        lengths[i] = shape.length;
    }
    EXPECT_NEAR(lengths[1], lengths[0], 1.5f) << "a step ten times as long draws the same streak";
}

//-----------------------------------------------------------------------------
// Ribbon geometry
//-----------------------------------------------------------------------------

// The ribbon block with the bucket's part filled as the library fills it.
struct RibbonBlock {
    float camera[3];
    uint32_t camera_pad;
    uint32_t segment_count, mesh_steps, first_index, first_vertex, segments_in_range, first_segment, path_point_shift;
    uint32_t uniform_index, emitter_index, gpu_graph_index, instance_index, segment_index, vertex_index, index_index;
    uint32_t gpu_shape_index, sampler_index, shape_atlas_index, color_ramp_index;
    float interpolation, elapsed_ms;
    uint32_t reserved[2];
};
static_assert(sizeof(RibbonBlock) == 104 && offsetof(RibbonBlock, uniform_index) == 44 &&
              offsetof(RibbonBlock, interpolation) == 88);

struct RibbonDispatch {
    kiln_compute *compute;
    RibbonBlock block;
};

void ComputeRibbons(kiln_command_list *list, void *user)
{
    auto *state = (RibbonDispatch *)user;
    kiln_cmd_BindComputePipeline(list, state->compute);
    kiln_cmd_SendPushConstants(list, &state->block, sizeof(state->block));
    kiln_cmd_DispatchCompute(list, gmr_editor::RibbonComputeGroups(state->block.segments_in_range * state->block.segment_count), 1, 1);
}

// The live compute runs 64 invocations a group, one a ribbon step: every step is covered, and a
// bucket of many long ribbons is not cut short.
TEST(RibbonComputeGroups, EveryStepOfEveryRibbonHasItsInvocation)
{
    const struct {
        uint32_t steps, groups;
    } cases[] = {{1, 1}, {64, 1}, {65, 2}, {1024, 16}, {1025, 17}, {200 * 32, 100}, {0xFFFFFFFFu, 67108864u}};
    for (const auto &c : cases) EXPECT_EQ(gmr_editor::RibbonComputeGroups(c.steps), c.groups) << c.steps;
}

// Three ribbons of three steps and one plane pair: a live one along its path points, offset by
// its origin, facing the camera; a dead one, kept at no width; and one spawned turned a quarter
// about z, whose path is turned with it.
TEST_F(RendererTest, TheRibbonComputeBuildsCameraFacingStripsFromTheSegmentsAndPathPoints)
{
    ParticleRenderer &renderer = ed->preview_render_set;
    InitRenderer(&renderer);
    auto *compute = (kiln_compute *)kiln_ResolveHandleIfSet(renderer.ribbon_compute);
    ASSERT_NE(compute, nullptr);

    kiln_buffer_info info;
    kiln_CreateBufferInfo(&info, KILN_BUFFER_TYPE_STORAGE, KILN_MEMORY_USAGE_UPLOAD);
    constexpr uint32_t kSteps = 3, kRibbons = 3, kVertices = kRibbons * kSteps * 4, kIndexes = kRibbons * (kSteps - 1) * 12;
    kiln_buffer *segments = kiln_CreateBuffer(device_, kRibbons * sizeof(gmr_ribbon_segment), &info);
    kiln_buffer *points = kiln_CreateBuffer(device_, 8 * sizeof(gmr_ribbon_path_point), &info);
    kiln_buffer *vertices = kiln_CreateBuffer(device_, kVertices * sizeof(gmr_editor::RibbonVertex), &info);
    kiln_buffer *indexes = kiln_CreateBuffer(device_, kIndexes * sizeof(uint32_t), &info);
    ASSERT_TRUE(segments && points && vertices && indexes);
    auto *segment = (gmr_ribbon_segment *)kiln_BufferData(segments);
    memset(segment, 0, kRibbons * sizeof(gmr_ribbon_segment));
    segment[0].position = {1.0f, 0.0f, 0.0f};
    segment[0].base_width = 0.5f;
    segment[0].first_path_point = 1; // after the shift of 1: points 2, 3, 4
    segment[0].flags = 1;
    segment[0].shape_word = 0x00050003u;
    segment[0].intensity_word = 256u;
    segment[1] = segment[0];
    segment[1].flags = 0;
    segment[2] = segment[0];
    // x, y, z and w of the quarter turn, in the library's packing.
    const int16_t quarter = (int16_t)(0.70710678f * 32767.0f);
    segment[2].orientation = (uint64_t)(uint16_t)quarter << 32 | (uint64_t)(uint16_t)quarter << 48;
    auto *point = (gmr_ribbon_path_point *)kiln_BufferData(points);
    for (uint32_t i = 0; i < 8; ++i) point[i] = {0.0f, (float)i - 2.0f, 0.0f, 0.0f};
    memset(kiln_BufferData(vertices), 0xFF, kVertices * sizeof(gmr_editor::RibbonVertex));
    memset(kiln_BufferData(indexes), 0xFF, kIndexes * sizeof(uint32_t));

    RibbonDispatch state{compute, {}};
    RibbonBlock &block = state.block;
    block.camera[2] = 10.0f;
    block.segment_count = kSteps;
    block.mesh_steps = 1;
    block.segments_in_range = kRibbons;
    block.path_point_shift = 1;
    block.instance_index = kiln_AcquireStorageBufferIndex(device_, points);
    block.segment_index = kiln_AcquireStorageBufferIndex(device_, segments);
    block.vertex_index = kiln_AcquireStorageBufferIndex(device_, vertices);
    block.index_index = kiln_AcquireStorageBufferIndex(device_, indexes);

    ASSERT_EQ(kiln_BeginImmediateFrameGraph(context, "Ribbons", nullptr), 1u);
    kiln_SignalTimeline(renderer.timeline);
    kiln_resource_node *inputs[2] = {kiln_ImportBufferResource("Ribbon Segment Buffer", segments, nullptr),
                                     kiln_ImportBufferResource("Ribbon Instance Buffer", points, nullptr)};
    kiln_resource_node *outputs[2] = {kiln_ImportBufferResource("Ribbon Vertex Buffer", vertices, nullptr),
                                      kiln_ImportBufferResource("Ribbon Index Buffer", indexes, nullptr)};
    kiln_BeginComputePass("Compute Ribbons");
    for (kiln_resource_node *node : inputs) kiln_ConnectInput(node);
    for (kiln_resource_node *node : outputs) kiln_ConnectOutput(node);
    kiln_SetPassTask(ComputeRibbons, &state);
    kiln_EndPass();
    kiln_frame_graph *graph = kiln_EndFrameGraph();
    ASSERT_NE(graph, nullptr);
    EXPECT_EQ(kiln_ExecuteFrameGraph(graph), 0u);

    const auto *vertex = (const gmr_editor::RibbonVertex *)kiln_BufferData(vertices);
    for (uint32_t k = 0; k < kSteps; ++k) {
        const gmr_editor::RibbonVertex &left = vertex[k * 4], &right = vertex[k * 4 + 1];
        // The first pair lies across the ribbon and towards the camera's side: mostly along x.
        EXPECT_NEAR(left.position[1], (float)k, 1e-4f) << k;
        EXPECT_NEAR(right.position[0] - left.position[0], 0.5f * 10.0f / std::sqrt(101.0f), 1e-3f) << k;
        EXPECT_NEAR((left.position[0] + right.position[0]) * 0.5f, 1.0f, 1e-4f) << k;
        EXPECT_FLOAT_EQ(left.uv[0], k * 0.5f);
        EXPECT_EQ(left.uv[1], 0.0f);
        EXPECT_EQ(right.uv[1], 1.0f);
        EXPECT_EQ(left.shape, 0x00050003u);
        EXPECT_EQ(left.intensity, 256u);
        // The second pair is turned a quarter around the ribbon: mostly along z.
        const gmr_editor::RibbonVertex &low = vertex[k * 4 + 2], &high = vertex[k * 4 + 3];
        EXPECT_NEAR(high.position[2] - low.position[2], 0.5f * 10.0f / std::sqrt(101.0f), 1e-3f) << k;
    }
    for (uint32_t v = kSteps * 4; v < 2 * kSteps * 4; v += 2)
        EXPECT_EQ(vertex[v].position[0], vertex[v + 1].position[0]) << "a dead ribbon has no width";
    for (uint32_t k = 0; k < kSteps; ++k) {
        const gmr_editor::RibbonVertex &left = vertex[(2 * kSteps + k) * 4], &right = vertex[(2 * kSteps + k) * 4 + 1];
        // The path up y is turned towards -x, from the same origin.
        EXPECT_NEAR((left.position[0] + right.position[0]) * 0.5f, 1.0f - (float)k, 1e-3f) << k;
        EXPECT_NEAR((left.position[1] + right.position[1]) * 0.5f, 0.0f, 1e-3f) << k;
    }

    const uint32_t *index = (const uint32_t *)kiln_BufferData(indexes);
    const uint32_t first_step[12] = {0, 1, 4, 4, 1, 5, 2, 3, 6, 6, 3, 7};
    for (uint32_t i = 0; i < 12; ++i) EXPECT_EQ(index[i], first_step[i]) << i;
    EXPECT_EQ(index[24], 12u) << "the second ribbon's strip starts at its own vertices";
    EXPECT_EQ(index[kIndexes - 1], kVertices - 1);

    for (uint32_t i : {block.instance_index, block.segment_index, block.vertex_index, block.index_index})
        kiln_ReleaseStorageBufferIndex(device_, i);
    for (kiln_buffer *buffer : {segments, points, vertices, indexes}) kiln_FreeBufferNow(buffer);
}

//-----------------------------------------------------------------------------
// Ribbon colours
//-----------------------------------------------------------------------------

// Two over-life values as the library packs a ribbon's: signed 16-bit fields of value x 255.9921875.
uint32_t OvertimePair(float low, float high)
{
    return (uint32_t)(uint16_t)(int16_t)(low * 255.9921875f) | (uint32_t)(uint16_t)(int16_t)(high * 255.9921875f) << 16;
}

struct RibbonStripDraw {
    ParticleRenderer *renderer;
    kiln_buffer *vertices, *indexes;
    uint32_t index_count;
    RibbonBlock block;
};

// The live preview's ribbon draw: the ribbon pipeline over a strip of ribbon vertices.
void DrawRibbonStrip(kiln_command_list *list, void *user)
{
    auto *draw = (RibbonStripDraw *)user;
    kiln_pipeline *pipeline = kiln_GetPipeline(draw->renderer->ribbon_pipeline, list);
    ASSERT_NE(pipeline, nullptr);
    kiln_cmd_BindPipeline(list, pipeline);
    kiln_cmd_ViewportScissor(list, 0.0f, 0.0f, 64.0f, 64.0f, 0.0f, 1.0f);
    kiln_cmd_BindVertexBuffer(list, 0, 1, draw->vertices);
    kiln_cmd_BindIndexBuffer(list, draw->indexes);
    kiln_cmd_SendPushConstants(list, &draw->block, sizeof(draw->block));
    kiln_cmd_DrawIndexed(list, draw->index_count, 1, 0, 0, 0);
}

// A ribbon is shaded as a sprite is: the texel tinted by the ramp texel at its ramp position, in
// the ramp row and bitmap its shape word names. The strip's steps run along the ramp from its
// first to its last texel, so the colours along it follow the ramp; a hidden ribbon (intensity 0)
// above it draws nothing.
TEST_F(SpriteDrawTest, RibbonsAreTintedByTheirColourRampAlongTheirLength)
{
    ParticleRenderer &renderer = ed->preview_render_set;
    UseTwoColourRamp();
    if (HasFatalFailure()) return;

    // Five steps from x -1.6 to 1.6, 0.8 high, ramp position k / 4 at step k; then the hidden
    // ribbon's two steps above it.
    constexpr uint32_t kSteps = 5;
    constexpr float kLeft = -1.6f, kRight = 1.6f, kHiddenY = 1.4f;
    std::vector<gmr_editor::RibbonVertex> strip;
    std::vector<uint32_t> quads;
    auto add_step = [&](float x, float y, float along, float ramp_position, float intensity) {
        for (uint32_t e = 0; e < 2; ++e) {
            gmr_editor::RibbonVertex v{};
            v.position[0] = x;
            v.position[1] = y + (e ? 0.4f : -0.4f);
            v.color = OvertimePair(1.0f, 0.0f); // curved alpha 1, no sharpness
            v.uv[0] = along;
            v.uv[1] = (float)e;
            v.shape = kRampBitmap << 16 | kRampRow << 24; // shape entry 0
            v.intensity = OvertimePair(intensity, ramp_position);
            strip.push_back(v);
        }
    };
    auto join = [&](uint32_t a) {
        for (uint32_t i : {a, a + 1, a + 2, a + 2, a + 1, a + 3}) quads.push_back(i);
    };
    for (uint32_t k = 0; k < kSteps; ++k) {
        const float f = (float)k / (kSteps - 1);
        add_step(kLeft + (kRight - kLeft) * f, 0.0f, f, f, 1.0f);
        if (k + 1 < kSteps) join(2 * k);
    }
    add_step(kLeft, kHiddenY, 0.0f, 0.0f, 0.0f);
    add_step(kRight, kHiddenY, 1.0f, 1.0f, 0.0f);
    join(2 * kSteps);

    kiln_buffer_info vertex_info, index_info;
    kiln_CreateBufferInfo(&vertex_info, KILN_BUFFER_TYPE_VERTEX, KILN_MEMORY_USAGE_UPLOAD);
    kiln_CreateBufferInfo(&index_info, KILN_BUFFER_TYPE_INDEX, KILN_MEMORY_USAGE_UPLOAD);
    RibbonStripDraw draw{&renderer, kiln_CreateBuffer(device_, strip.size() * sizeof(strip[0]), &vertex_info),
                         kiln_CreateBuffer(device_, quads.size() * sizeof(uint32_t), &index_info), (uint32_t)quads.size(), {}};
    ASSERT_TRUE(draw.vertices && draw.indexes);
    memcpy(kiln_BufferData(draw.vertices), strip.data(), strip.size() * sizeof(strip[0]));
    memcpy(kiln_BufferData(draw.indexes), quads.data(), quads.size() * sizeof(uint32_t));
    draw.block.uniform_index = kiln_GetUniformBufferDescriptorIndex(renderer.uniform_buffer);
    draw.block.gpu_shape_index = renderer.gpu_shape_buffer_index;
    draw.block.sampler_index = renderer.sampler_index;
    draw.block.shape_atlas_index = KILN_NO_INDEX; // an opaque white texel everywhere
    draw.block.color_ramp_index = renderer.color_ramp_index;

    auto none = [] { return std::vector<kiln_resource_node *>{}; };
    const std::vector<uint8_t> pixels = RenderPass("Ribbons", none, DrawRibbonStrip, &draw);
    kiln_FreeBufferNow(draw.vertices);
    kiln_FreeBufferNow(draw.indexes);

    // The ramp position and the values are packed to 16 bits: a ramp texel or two off.
    constexpr int kTolerance = 8;
    for (float f : {0.05f, 0.25f, 0.5f, 0.75f, 0.95f}) {
        const kiln_vec2 at = Projected(kiln_Vec3Set(kLeft + (kRight - kLeft) * f, 0.0f, 0.0f));
        const uint8_t *pixel = Pixel(pixels, (uint32_t)at.x, (uint32_t)at.y);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(pixel[c], RampChannel(c, f), kTolerance) << "channel " << c << " at " << f << " along the ribbon";
        EXPECT_GT(pixel[3], 245) << "opaque at " << f << " along the ribbon";
    }
    const kiln_vec2 hidden = Projected(kiln_Vec3Set(0.0f, kHiddenY, 0.0f));
    EXPECT_EQ(Pixel(pixels, (uint32_t)hidden.x, (uint32_t)hidden.y)[3], 0) << "a hidden ribbon";
    EXPECT_EQ(Pixel(pixels, 2, 2)[3], 0) << "the cleared background";
}

//-----------------------------------------------------------------------------
// The colour editor's shape preview
//-----------------------------------------------------------------------------

// The preview draws the emitter's shape frame over its whole target, tinted by the ramp texel at
// the gradient position in the emitter's ramp row: the default shape's diamond, lit in the ramp's
// colour at its middle and clear at its corners, whatever part of the ramp is shown.
TEST_F(SpriteDrawTest, TheShapePreviewDrawsTheShapeFrameTintedByTheRamp)
{
    UseTwoColourRamp();
    if (HasFatalFailure()) return;
    ed->LoadShadersAndPipelines();
    ASSERT_NE(ed->shape_preview_pipeline, nullptr);
    ParticleRenderer &renderer = ed->preview_render_set;
    gmr_image_data shape{};
    shape.image = renderer.images.shape_collection.regions;
    shape.width = shape.height = 8.0f;
    shape.frame_count = 1.0f;
    auto none = [] { return std::vector<kiln_resource_node *>{}; };
    for (float position : {0.0f, 0.5f, 1.0f}) {
        SCOPED_TRACE(position);
        const float overtime[4] = {1.0f, 0.0f, 1.0f, position}; // curved alpha, sharpness, intensity, position
        ed->shape_preview_params = gmr_editor::MakeShapePreviewParams(&shape, 0, renderer, kRampBitmap << 16 | kRampRow, overtime);
        const std::vector<uint8_t> pixels = RenderPass("Shape Preview", none, gmr_editor::ShapePreviewPassTask, ed.get(), "Shape Target");
        const uint8_t *middle = Pixel(pixels, kSide / 2, kSide / 2);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(middle[c], RampChannel(c, position), 4) << "channel " << c;
        EXPECT_EQ(middle[3], 255);
        EXPECT_EQ(Pixel(pixels, 2, 2)[3], 0) << "the diamond's clear corner";
    }
    // A frame the shape does not have shows the whole of the atlas's first layer, never another
    // shape's frame by chance.
    const float overtime[4] = {1.0f, 0.0f, 1.0f, 0.0f};
    const gmr_editor::ShapePreviewParams past = gmr_editor::MakeShapePreviewParams(&shape, 1, renderer, 0, overtime);
    EXPECT_EQ(past.u_min, 0.0f);
    EXPECT_EQ(past.u_max, 1.0f);
    EXPECT_EQ(past.atlas_layer, 0u);
}

} // namespace

//-----------------------------------------------------------------------------
// The real editor
//-----------------------------------------------------------------------------

namespace {

class RendererRunTest : public ::testing::Test, public kiln_test::DeviceFixture
{
protected:
    void SetUp() override { ASSERT_TRUE(Begin("gmr_renderer_run")); }
    void TearDown() override
    {
        StopEditor();
        End();
    }
};

// Started as the program starts: three renderers of their own, the editor's objects, and the
// example library's first effect handed over as four kept instructions each frame; the shut-down
// releases all of it (the fixture checks the device's and the library's reports).
TEST_F(RendererRunTest, TheEditorMakesItsRenderersAndHandsThePlayingEffectOver)
{
    using gmr_editor::editor;
    ASSERT_TRUE(StartEditor());
    ASSERT_TRUE(EditorFramesUntilFileJobsDone()); // the start-up load
    EditorFrames(6);
    const ParticleRenderer *renderers[3] = {&editor.preview_render_set, &editor.import_render_set, &editor.preset_render_set};
    for (const ParticleRenderer *renderer : renderers) {
        EXPECT_NE(LayerOf(renderer->layer), nullptr);
        EXPECT_NE(renderer->particle_pipeline, nullptr);
        EXPECT_NE(kiln_ResolveHandleIfSet(renderer->ribbon_compute), nullptr);
    }
    EXPECT_NE(editor.preview_render_set.layer.value, editor.import_render_set.layer.value);
    EXPECT_NE(editor.tonemap_pipeline, nullptr);
    EXPECT_NE(editor.export_context, nullptr);
    EXPECT_NE(editor.gpu_graph_buffers[1], nullptr);

    ASSERT_NE(editor.preview_library, nullptr);
    uint32_t running = 0;
    gmr_GetStageActiveEffects(editor.preview_stage, &running);
    ASSERT_GT(running, 0u) << "the start-up load plays the first effect";
    kiln_layer *layer = LayerOf(editor.preview_render_set.layer);
    kiln__end_layer_instruction(layer);
    EXPECT_EQ(kiln__vector_count(layer->instructions[layer->current_frame]), 4u);
}

} // namespace

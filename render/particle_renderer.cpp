// The particle renderers and the editor's renderer objects: what start-up makes once, what each
// frame hands over (sprite layers, GPU graph records, ribbon staging) and what shut-down frees.
//
// Index
//   [SECTION] Buffers and copies
//   [SECTION] Particle renderers
//   [SECTION] Shaders, templates and layers of the editor
//   [SECTION] Library data uploads
//   [SECTION] Per-frame hand-over
//   [SECTION] Shut-down

#include "render/particle_renderer.h"
#include "render/copy_over_workers.h"
#include "render/shape_import.h"

#include <cstring>

#include "editor/shell/editor.h"
#include "editor/preview/sprite_data_bake.h"
#include "editor/files/resources.h"
#include "editor/library_internals.h"
#include "kiln_imgui.h"

namespace gmr_editor {

//-----------------------------------------------------------------------------
// [SECTION] Buffers and copies
//-----------------------------------------------------------------------------

namespace {

constexpr uint32_t kInputRateVertex = 0;
constexpr uint32_t kInputRateInstance = 1;

kiln_buffer *CreateDeviceStorageBuffer(kiln_device *device, uint64_t size)
{
    kiln_buffer_info info;
    kiln_CreateBufferInfo(&info, KILN_BUFFER_TYPE_STORAGE, KILN_MEMORY_USAGE_GPU);
    return kiln_CreateBuffer(device, size, &info);
}

kiln_buffer *CreateHostBuffer(kiln_device *device, uint32_t type, uint64_t size)
{
    kiln_buffer_info info;
    kiln_CreateBufferInfo(&info, type, KILN_MEMORY_USAGE_UPLOAD);
    return kiln_CreateBuffer(device, size, &info);
}

// A storage buffer and its bindless index made together; the index is KILN_NO_INDEX without a buffer.
void CreateIndexedStorageBuffer(kiln_device *device, uint64_t size, kiln_buffer **buffer, uint32_t *index)
{
    *buffer = CreateDeviceStorageBuffer(device, size);
    *index = *buffer ? kiln_AcquireStorageBufferIndex(device, *buffer) : KILN_NO_INDEX;
}

} // namespace

bool GrowIndexedStorageBuffer(kiln_device *device, kiln_buffer **buffer, uint32_t *index, uint64_t unit, uint64_t size)
{
    if (!*buffer) return false;
    if (kiln_BufferSize(*buffer) >= size) return true;
    kiln_buffer *before = *buffer;
    if (unit) kiln_GrowBuffer(buffer, unit, size);
    else kiln_GrowBufferToSize(buffer, size);
    if (*buffer != before) {
        // The new index is taken before the old one is given back, so a frame in flight that still
        // reads the old buffer never has its descriptor rewritten under it.
        const uint32_t old_index = *index;
        *index = kiln_AcquireStorageBufferIndex(device, *buffer);
        if (old_index != KILN_NO_INDEX) kiln_ReleaseStorageBufferIndex(device, old_index);
    }
    return kiln_BufferSize(*buffer) >= size;
}

// The staging buffer is freed at once: these copies happen on loads and edits, not every frame.
bool CopyToDeviceBuffer(kiln_device *device, kiln_buffer *destination, const void *data, uint64_t size)
{
    if (!destination || !data || size == 0 || size > kiln_BufferSize(destination)) return false;
    kiln_buffer *staging = kiln_CreateStagingBuffer(device, size, data);
    if (!staging) return false;
    kiln_queue *queue = kiln_BeginOneTimeCommands(device, kTransferQueue);
    bool copied = queue && kiln_CopyBufferOneTime(queue, staging, destination, size);
    if (queue) copied = kiln_EndOneTimeCommands(queue) && copied;
    kiln_FreeBufferNow(staging);
    return copied;
}

//-----------------------------------------------------------------------------
// [SECTION] Particle renderers
//-----------------------------------------------------------------------------

void FillParticleUniforms(const ParticleRenderer &renderer, float screen_width, float screen_height,
                          ParticleUniforms *uniforms)
{
    const kiln_camera &camera = renderer.camera;
    uniforms->view = kiln_LookAt(camera.position, kiln_AddVec3(camera.position, camera.front), kiln_Vec3Set(0.0f, 1.0f, 0.0f));
    const float aspect = screen_height > 0.0f ? screen_width / screen_height : 1.0f;
    uniforms->projection = kiln_Perspective(camera.fov, aspect, 0.1f, 10000.0f);
    uniforms->projection.m[1][1] = -uniforms->projection.m[1][1];
    uniforms->screen_width = screen_width;
    uniforms->screen_height = screen_height;
    uniforms->time_ms = 0;
    uniforms->interpolation = (float)kiln_TimerLerp(&renderer.timer);
    uniforms->update_seconds = (float)kiln_TimerUpdateSeconds(&renderer.timer);
}

namespace {

// The premultiplied, depth-tested, depth-unwritten template every particle and ribbon draw uses;
// without attributes it has no vertex input.
kiln_pipeline_template *CreateParticleTemplate(kiln_device *device, const char *name, kiln_shader_handle vertex,
                                               kiln_shader_handle fragment, uint32_t stride, uint32_t input_rate,
                                               const VertexAttributeLayout *attributes, uint32_t attribute_count)
{
    kiln_pipeline_template *pipeline = kiln_CreatePipelineTemplate(device, name);
    if (!pipeline) return nullptr;
    if (attribute_count == 0) {
        kiln_SetPipelineNoVertexInput(pipeline);
    } else {
        kiln_vertex_binding binding;
        kiln_AddVertexInputBindingDescription(&binding, pipeline, 0, stride, input_rate);
        for (uint32_t i = 0; i < attribute_count; ++i)
            kiln_AddVertexAttribute(pipeline, 0, attributes[i].location, attributes[i].format, attributes[i].offset);
    }
    kiln_SetPipelineShaders(pipeline, vertex, fragment);
    kiln_SetPipelineDepthTest(pipeline, 1, 0);
    kiln_SetPipelineBlend(pipeline, kiln_PremultipliedBlendState());
    return pipeline;
}

} // namespace

void InitParticleRenderer(kiln_context *context, ParticleRenderer *renderer, kiln_shader_handle vertex_shader,
                          kiln_shader_handle fragment_shader, kiln_shader_handle ribbon_vertex_shader,
                          kiln_shader_handle ribbon_fragment_shader, kiln_shader_handle ribbon_compute_shader)
{
    kiln_device *device = kiln_GetContextDevice(context);
    if (!device) return;

    // 1. The uniform block of a fresh frame, in both frames' buffers.
    renderer->uniform_buffer = kiln_CreateUniformBuffer(context, "gmr uniform", kParticleUniformsSize);
    renderer->timer = kiln_CreateTimer(60.0);
    renderer->camera = kiln_CreateCamera();
    kiln_CameraSetFoV(&renderer->camera, 60.0f);
    kiln_CameraUpdateFront(&renderer->camera);
    ParticleUniforms uniforms;
    FillParticleUniforms(*renderer, kiln_ScreenWidthf(context), kiln_ScreenHeightf(context), &uniforms);
    if (auto *record = (kiln_uniform_buffer *)kiln_ResolveHandleIfSet(renderer->uniform_buffer))
        for (kiln_buffer *buffer : record->buffers)
            if (void *data = kiln_BufferData(buffer)) memcpy(data, &uniforms, kParticleUniformsSize);
    kiln_CalculateFrustumPlanes(uniforms.view, uniforms.projection, renderer->frustum);

    // 2. Shaders and the target size.
    renderer->vertex_shader = vertex_shader;
    renderer->fragment_shader = fragment_shader;
    renderer->ribbon_vertex_shader = ribbon_vertex_shader;
    renderer->ribbon_fragment_shader = ribbon_fragment_shader;
    renderer->ribbon_compute_shader = ribbon_compute_shader;
    if (renderer->width == 0 || renderer->height == 0) renderer->width = renderer->height = 1024;

    // 3. The sprite template. Its shader pulls each sprite from the layer's storage buffer, so one
    // plain draw covers a whole instruction.
    renderer->particle_pipeline = CreateParticleTemplate(device, "Glimmora pipeline", vertex_shader, fragment_shader,
                                                         0, kInputRateVertex, nullptr, 0);

    // 4. The instance layer, its device buffers reachable from the shaders.
    renderer->layer = kiln_CreateDeviceInstanceLayer(context, "Glimmora Layer", kParticleInstanceStride, kParticleLayerCapacity);
    if (kiln_layer *layer = (kiln_layer *)kiln_ResolveHandleIfSet(renderer->layer)) kiln_AcquireLayerBufferIndexes(device, layer);

    // 5. The sampler.
    kiln_sampler_info sampler_info;
    kiln_CreateSamplerInfo(&sampler_info);
    renderer->sampler = kiln_CreateSampler(device, &sampler_info);
    renderer->sampler_index = kiln_AcquireSamplerIndex(device, renderer->sampler);

    // 6. The GPU shape list and the sprite properties; the textures come with a library.
    CreateIndexedStorageBuffer(device, kGpuShapeBufferSize, &renderer->gpu_shapes, &renderer->gpu_shape_buffer_index);
    CreateIndexedStorageBuffer(device, kEmitterPropertiesBufferSize, &renderer->emitter_properties,
                               &renderer->emitter_properties_index);
    renderer->shape_atlas_index = KILN_NO_INDEX;
    renderer->color_ramp_index = KILN_NO_INDEX;

    // 7. The timeline and the ribbon compute.
    renderer->timeline = kiln_CreateExecutionTimeline(device);
    renderer->ribbon_compute = kiln_CreateCompute(device, "ribbon_emitters", ribbon_compute_shader);

    // 8. The ribbon template.
    renderer->ribbon_pipeline =
        CreateParticleTemplate(device, "ribbon render pipeline", ribbon_vertex_shader, ribbon_fragment_shader,
                               kRibbonVertexStride, kInputRateVertex, kRibbonVertexAttributes, 5);
}

void InitEditorParticleRenderer(Editor &editor, ParticleRenderer *renderer, const ParticleShaders &shaders)
{
    if (!editor.render_context) return;
    InitParticleRenderer(editor.render_context, renderer, shaders.vertex, shaders.fragment, shaders.ribbon_vertex,
                         shaders.ribbon_fragment, shaders.ribbon_compute);
}

ParticleShaders LoadParticleShaders(kiln_device *device)
{
    ParticleShaders shaders{};
    shaders.fragment = LoadShaderFromResources(device, "shaders/glimmora.frag", "gmr_frag.spv", 1);
    shaders.vertex = LoadShaderFromResources(device, "shaders/glimmora3d.vert", "gmr_vertex.spv", 0);
    shaders.ribbon_fragment = LoadShaderFromResources(device, "shaders/ribbon.frag", "gmr_ribbon_frag.spv", 1);
    shaders.ribbon_vertex = LoadShaderFromResources(device, "shaders/ribbon_3d.vert", "gmr_ribbon_vert.spv", 0);
    shaders.ribbon_compute = LoadShaderFromResources(device, "shaders/ribbons.comp", "gmr_ribbon_comp.spv", 2);
    return shaders;
}

//-----------------------------------------------------------------------------
// [SECTION] Shaders, templates and layers of the editor
//-----------------------------------------------------------------------------

namespace {

struct ShaderEntry {
    const char *entry;
    uint32_t stage;
    kiln_shader_handle Editor::*field;
};

constexpr ShaderEntry kEditorShaders[17] = {
    {"gmr_static_sprite_frag.spv", KILN_SHADER_STAGE_FRAGMENT, &Editor::static_sprite_frag_shader},
    {"gmr_solid_sprite.spv", KILN_SHADER_STAGE_FRAGMENT, &Editor::solid_sprite_shader},
    {"gmr_alpha_sprite.spv", KILN_SHADER_STAGE_FRAGMENT, &Editor::alpha_sprite_shader},
    {"gmr_anim_billboard_vert.spv", KILN_SHADER_STAGE_VERTEX, &Editor::anim_billboard_vert_shader},
    {"gmr_imgui_frag.spv", KILN_SHADER_STAGE_FRAGMENT, &Editor::imgui_frag_shader},
    {"ground_grid.spv", KILN_SHADER_STAGE_FRAGMENT, &Editor::ground_grid_frag_shader},
    {"ground_grid_vert.spv", KILN_SHADER_STAGE_VERTEX, &Editor::ground_grid_vert_shader},
    {"fullscreen.spv", KILN_SHADER_STAGE_VERTEX, &Editor::fullscreen_vert_shader},
    {"tonemap.spv", KILN_SHADER_STAGE_FRAGMENT, &Editor::tonemap_frag_shader},
    {"composite_bloom_frag.spv", KILN_SHADER_STAGE_FRAGMENT, &Editor::composite_bloom_frag_shader},
    {"composite_soft_particles_frag.spv", KILN_SHADER_STAGE_FRAGMENT, &Editor::composite_soft_particles_frag_shader},
    {"widget_vert.spv", KILN_SHADER_STAGE_VERTEX, &Editor::widget_vert_shader},
    {"widget_frag.spv", KILN_SHADER_STAGE_FRAGMENT, &Editor::widget_frag_shader},
    {"widget_mesh_vert.spv", KILN_SHADER_STAGE_VERTEX, &Editor::widget_mesh_vert_shader},
    {"widget_line_vert.spv", KILN_SHADER_STAGE_VERTEX, &Editor::widget_line_vert_shader},
    {"widget_line_frag.spv", KILN_SHADER_STAGE_FRAGMENT, &Editor::widget_line_frag_shader},
    {"sprite_data_billboard_vert.spv", KILN_SHADER_STAGE_VERTEX, &Editor::sprite_data_billboard_vert_shader},
};

// A template of the defaults with its shaders, depth test and blend.
kiln_pipeline_template *CreateTemplate(kiln_device *device, const char *name, kiln_shader_handle vertex,
                                       kiln_shader_handle fragment, uint32_t depth_test, uint32_t depth_write,
                                       const kiln_color_blend_attachment *blend)
{
    kiln_pipeline_template *pipeline = kiln_CreatePipelineTemplate(device, name);
    if (!pipeline) return nullptr;
    kiln_SetPipelineShaders(pipeline, vertex, fragment);
    kiln_SetPipelineDepthTest(pipeline, depth_test, depth_write);
    if (blend) kiln_SetPipelineBlend(pipeline, *blend);
    return pipeline;
}

void AddVertexInput(kiln_pipeline_template *pipeline, uint32_t binding, uint32_t stride, uint32_t input_rate,
                    const VertexAttributeLayout *attributes, uint32_t count)
{
    if (!pipeline) return;
    kiln_vertex_binding out;
    kiln_AddVertexInputBindingDescription(&out, pipeline, binding, stride, input_rate);
    for (uint32_t i = 0; i < count; ++i)
        kiln_AddVertexAttribute(pipeline, binding, attributes[i].location, attributes[i].format, attributes[i].offset);
}

// The overlay's vertex inputs.
constexpr VertexAttributeLayout kWidgetVertex[] = {{0, 0, kFormatR32G32B32Sfloat}, {1, 12, kFormatR8G8B8A8Unorm}};
constexpr VertexAttributeLayout kWidgetMeshVertex[] = {
    {0, 0, kFormatR32G32B32Sfloat}, {1, 12, kFormatR8G8B8A8Unorm}, {2, 16, kFormatR32G32B32Sfloat},
    {3, 28, kFormatR32G32Sfloat},   {4, 40, kFormatR16G16B16A16Unorm}, {5, 48, kFormatR32Uint}};
constexpr VertexAttributeLayout kWidgetMeshInstance[] = {
    {6, 0, kFormatR32G32B32Sfloat}, {7, 12, kFormatR8G8B8A8Unorm}, {8, 16, kFormatR32G32B32Sfloat}};
constexpr VertexAttributeLayout kWidgetLineInstance[] = {
    {0, 0, kFormatR32G32B32Sfloat}, {1, 12, kFormatR32G32B32Sfloat}, {2, 24, kFormatR8G8B8A8Unorm}, {3, 28, kFormatR32Sfloat}};

kiln_color_blend_attachment ReplaceBlendState()
{
    kiln_color_blend_attachment state = kiln_PremultipliedBlendState();
    state.blend_enable = 0;
    return state;
}

} // namespace

void CreateGpuGraphBuffers(Editor &editor)
{
    for (uint32_t i = 0; i < 2; ++i)
        CreateIndexedStorageBuffer(editor.render_device, kGpuGraphBufferSize, &editor.gpu_graph_buffers[i],
                                   &editor.gpu_graph_indexes[i]);
}

void Editor::LoadShadersAndPipelines()
{
    kiln_device *device = render_device;
    if (!device) return;
    for (const ShaderEntry &shader : kEditorShaders)
        this->*shader.field = LoadShaderFromResources(device, shader.entry, shader.entry, shader.stage);

    const kiln_color_blend_attachment premultiplied = kiln_PremultipliedBlendState();
    const kiln_color_blend_attachment additive = kiln_AdditiveBlendState();
    gmr_pipeline = CreateTemplate(device, "gmr pipeline", anim_billboard_vert_shader, static_sprite_frag_shader, 1, 0,
                                  &premultiplied);
    AddVertexInput(gmr_pipeline, 0, kParticleInstanceStride, kInputRateInstance, kParticleInstanceAttributes, 8);
    // The playback pulls its billboards from their buffer: the software driver draws a plain draw
    // of six vertices a billboard far faster than the same billboards as instances.
    compute_billboard_pipeline = CreateTemplate(device, "compute billboard template", sprite_data_billboard_vert_shader,
                                                static_sprite_frag_shader, 1, 0, &premultiplied);
    if (compute_billboard_pipeline) kiln_SetPipelineNoVertexInput(compute_billboard_pipeline);
    ground_plane_pipeline = CreateTemplate(device, "Ground Plane", ground_grid_vert_shader, ground_grid_frag_shader, 1, 1,
                                           &premultiplied);
    if (ground_plane_pipeline) kiln_SetPipelineNoVertexInput(ground_plane_pipeline);

    kiln_sampler_info repeat;
    kiln_CreateSamplerInfoRepeat(&repeat);
    repeat.anisotropy_enable = 0;
    repeat.max_anisotropy = 1.0f;
    repeat_sampler = kiln_CreateSampler(device, &repeat);
    repeat_sampler_index = kiln_AcquireSamplerIndex(device, repeat_sampler);

    widget_pipeline = CreateTemplate(device, "Widget Pipeline", widget_vert_shader, widget_frag_shader, 1, 1, &premultiplied);
    AddVertexInput(widget_pipeline, 0, 16, kInputRateVertex, kWidgetVertex, 2);
    widget_mesh_pipeline =
        CreateTemplate(device, "Widget Mesh Pipeline", widget_mesh_vert_shader, widget_frag_shader, 1, 1, &premultiplied);
    AddVertexInput(widget_mesh_pipeline, 0, KILN_MESH_VERTEX_STRIDE, kInputRateVertex, kWidgetMeshVertex, 6);
    AddVertexInput(widget_mesh_pipeline, 1, kMeshInstanceSize, kInputRateInstance, kWidgetMeshInstance, 3);
    widget_line_pipeline = CreateTemplate(device, "Widget Line Pipeline", widget_line_vert_shader, widget_line_frag_shader,
                                          1, 1, &premultiplied);
    AddVertexInput(widget_line_pipeline, 0, 32, kInputRateInstance, kWidgetLineInstance, 4);
    for (kiln_pipeline_template *pipeline : {widget_pipeline, widget_mesh_pipeline, widget_line_pipeline})
        if (pipeline) kiln_SetPipelineCullMode(pipeline, 0);

    shape_preview_pipeline = CreateTemplate(device, "Shape Preview", fullscreen_vert_shader, imgui_frag_shader, 0, 0, nullptr);
    // The tonemap and the bloom composite replace every pixel of targets that are not cleared first:
    // they write without blending.
    const kiln_color_blend_attachment replace = ReplaceBlendState();
    tonemap_pipeline = CreateTemplate(device, "Tonemap", fullscreen_vert_shader, tonemap_frag_shader, 0, 0, &replace);
    for (kiln_pipeline_template *pipeline : {shape_preview_pipeline, tonemap_pipeline})
        if (pipeline) kiln_SetPipelineNoVertexInput(pipeline);
    if (kiln_pipeline_template *imgui_pipeline = imgui_renderer.pipeline_template) {
        imgui_sprite_blend_pipeline = kiln_CopyPipelineTemplate("ImGui Sprite Blend", imgui_pipeline);
        if (imgui_sprite_blend_pipeline) kiln_SetPipelineBlend(imgui_sprite_blend_pipeline, additive);
    }
    pass_through_pipeline = CreateTemplate(device, "pipeline_pass_through", fullscreen_vert_shader,
                                           composite_bloom_frag_shader, 0, 0, &replace);
    if (pass_through_pipeline) kiln_SetPipelineNoVertexInput(pass_through_pipeline);

    CreateGpuGraphBuffers(*this);
}

void Editor::CreateRibbonUploadBuffers()
{
    if (!render_device) return;
    for (RibbonStagingSet *set : {&preview_ribbon_staging, &preset_ribbon_staging}) {
        set->mesh_sizes = gmr_GetRibbonMeshSizes(1);
        for (uint32_t frame = 0; frame < 2; ++frame) {
            set->instances[frame] = kiln_CreateStagingBuffer(render_device, gmr_GetTotalRibbonInstancesSize(), nullptr);
            set->segments[frame] = kiln_CreateStagingBuffer(render_device, gmr_GetTotalRibbonSegmentsSize(), nullptr);
            set->emitters[frame] = kiln_CreateStagingBuffer(render_device, gmr_GetTotalEmitterBufferSize(), nullptr);
        }
    }
}

namespace {

constexpr uint32_t kCheckerSize = 16;
constexpr uint32_t kImageSampled = KILN_IMAGE_DEVICE_LOCAL | KILN_IMAGE_SAMPLED | KILN_IMAGE_TRANSFER_DST;

// Four 8 x 8 quadrants: white top-left and bottom-right, grey 136 elsewhere.
void FillChecker(uint8_t *pixels)
{
    for (uint32_t y = 0; y < kCheckerSize; ++y)
        for (uint32_t x = 0; x < kCheckerSize; ++x) {
            const bool white = (x < 8) == (y < 8);
            uint8_t *pixel = pixels + (y * kCheckerSize + x) * 4;
            pixel[0] = pixel[1] = pixel[2] = white ? 255 : 136;
            pixel[3] = 255;
        }
}

kiln_compute_handle LoadCompute(kiln_device *device, const char *source, const char *entry, const char *name,
                                kiln_shader_handle *shader)
{
    *shader = LoadShaderFromResources(device, source, entry, KILN_SHADER_STAGE_COMPUTE);
    return kiln_CreateCompute(device, name, *shader);
}

} // namespace

void Editor::CreateRenderLayers()
{
    kiln_device *device = render_device;
    if (!device || !render_context) return;

    // 1. The checker the ground grid and the transparent previews show.
    uint8_t checker[kCheckerSize * kCheckerSize * 4];
    FillChecker(checker);
    kiln_image_info info;
    kiln_CreateImageInfo(&info, kCheckerSize, kCheckerSize);
    info.format = kFormatR8G8B8A8Unorm;
    info.flags = kImageSampled;
    checker_image = kiln_CreateImageWithPixels(device, checker, sizeof(checker), &info);
    checker_image_index = kiln_ResolveHandleIfSet(checker_image) ? kiln_AcquireImageIndex(device, checker_image, 1) : KILN_NO_INDEX;

    // 2, 3. The default shape's name and the Export window's camera and sizes.
    default_shape_name.set("default_shape");
    animation_camera = kiln_CreateCamera();
    animation_frame_size = ImVec2(256.0f, 256.0f);
    animation_length = 32;
    sprite_data_length = 32;

    // 4. The recorded animation's sprites.
    anim_billboard_layer = kiln_CreateInstanceLayer(render_context, "Anim Billboard Layer", kParticleInstanceStride,
                                                    kAnimBillboardCapacity);

    // 5. The regions the windows draw the previews through.
    for (kiln_atlas_region *region : {&preview_tab_image, &preset_image, &animation_tab_image, &gradient_preview_image}) {
        *region = kiln_NewAtlasRegion();
        region->extra_index = preview_render_set.sampler_index;
    }
    preset_image.width = preset_image.height = kPresetThumbnailSize;

    // 6. The export context and its layer.
    kiln_context_info export_info = kiln_CreateContextInfo(nullptr);
    export_info.frame_arena_size = kExportContextMemory;
    export_context = kiln_CreateWindowlessContext(device, &export_info);
    if (export_context)
        export_billboard_layer = kiln_CreateInstanceLayer(export_context, "Export Billboard Layer", kParticleInstanceStride,
                                                          kAnimBillboardCapacity);

    // 7-9. The overlay's buffers and the sphere of the handle gizmos.
    for (uint32_t frame = 0; frame < 2; ++frame) {
        widget_vertex_buffers[frame] = CreateHostBuffer(device, KILN_BUFFER_TYPE_VERTEX, kWidgetBufferSize);
        widget_index_buffers[frame] = CreateHostBuffer(device, KILN_BUFFER_TYPE_INDEX, kWidgetBufferSize);
        mesh_instance_buffers[frame] = CreateHostBuffer(device, KILN_BUFFER_TYPE_VERTEX, kMeshInstanceBufferSize);
        line_instance_buffers[frame] = CreateHostBuffer(device, KILN_BUFFER_TYPE_VERTEX, kLineInstanceBufferSize);
    }
    widget_index_count = mesh_instance_count = line_count = 0;
    if (kiln_mesh *sphere = kiln_CreateSphere(render_context, 8, 8, 1.0f, kiln_PackColor(255, 255, 255, 255))) {
        widget_mesh_layer = kiln_CreateMeshLayer(render_context, "Widget Mesh Layer", kMeshInstanceSize,
                                                 kiln_MeshVertexDataSize(sphere), kiln_MeshIndexDataSize(sphere));
        if (kiln_layer *layer = (kiln_layer *)kiln_ResolveHandleIfSet(widget_mesh_layer)) {
            sphere_draw_index = kiln_AddMeshToLayer(layer, sphere, 0);
            sphere_index_count = kiln_MeshIndexCount(sphere);
        }
        sphere_first_index = 0;
        sphere_vertex_offset = 0;
        kiln_FreeMesh(sphere);
    }

    // 10. The image processor and the bloom chain's computes.
    image_processor_compute =
        LoadCompute(device, "shaders/compute.comp", "compute.comp.spv", "Image Processor", &image_processor_shader);
    downsampler_compute =
        LoadCompute(device, "shaders/downsample.comp", "downsample_comp.spv", "Downsampler Compute", &downsampler_shader);
    upsampler_compute =
        LoadCompute(device, "shaders/upsample.comp", "upsample_comp.spv", "Upsampler Compute", &upsampler_shader);
}

//-----------------------------------------------------------------------------
// [SECTION] Library data uploads
//-----------------------------------------------------------------------------

void FillGpuShapeEntry(void *regions, gmr_gpu_image_data *entry, uint32_t frame)
{
    if (!entry) return;
    if (!regions) {
        // An image not loaded yet: the whole texture, so nothing of another frame shows.
        const float whole[4] = {0.0f, 0.0f, 1.0f, 1.0f};
        memcpy(entry->host_data, whole, sizeof(whole));
        entry->host_data[4] = entry->host_data[5] = 0;
        entry->host_word = 0;
        return;
    }
    const kiln_atlas_region &region = ((const kiln_atlas_region *)regions)[frame];
    memcpy(&entry->host_data[0], &region.u_min, 4 * sizeof(float));
    memcpy(&entry->host_data[4], region.packed_uv, 2 * sizeof(uint32_t));
    entry->host_word = region.layer;
}

kiln_image_collection MakeRgba8CollectionInfo(uint32_t count)
{
    kiln_image_collection collection{};
    collection.format = kFormatR8G8B8A8Unorm;
    collection.capacity = count;
    return collection;
}

bool UploadGpuShapes(kiln_context *context, ParticleRenderer *renderer, gmr_effect_library *library)
{
    kiln_device *device = kiln_GetContextDevice(context);
    gmr_gpu_shapes *shapes = library ? gmr_GetLibraryGPUShapes(library) : nullptr;
    const uint64_t size = gmr_GetGPUShapesSizeInBytes(shapes);
    if (!device || size == 0) return false;
    // A loaded library may hold more frames than the buffer was made for.
    if (!GrowIndexedStorageBuffer(device, &renderer->gpu_shapes, &renderer->gpu_shape_buffer_index, kGpuShapeEntrySize, size))
        return false;
    return CopyToDeviceBuffer(device, renderer->gpu_shapes, gmr_GetGPUShapesData(shapes), size);
}

bool UploadEmitterGpuProperties(kiln_context *context, ParticleRenderer *renderer, gmr_effect_library *library)
{
    kiln_device *device = kiln_GetContextDevice(context);
    const uint64_t size = library ? gmr_GetLibrarySpritePropertiesSizeInBytes(library) : 0;
    if (!device || size == 0) return false;
    if (!GrowIndexedStorageBuffer(device, &renderer->emitter_properties, &renderer->emitter_properties_index,
                                  kEmitterPropertiesSize, size))
        return false;
    return CopyToDeviceBuffer(device, renderer->emitter_properties, gmr_GetLibrarySpriteProperties(library), size);
}

void RebuildPreviewColorRamps(Editor &editor)
{
    if (editor.render_context) editor.RebuildColorRampTexture();
}

void UploadPreviewEmitterProperties(Editor &editor)
{
    if (editor.render_context)
        UploadEmitterGpuProperties(editor.render_context, &editor.preview_render_set, editor.current_library);
}

void Editor::BuildGpuShapeList(ParticleRenderer *renderer, gmr_effect_library *library)
{
    if (!library || !renderer) return;
    // The library walks its images with checked frame counts and sets each image's first index;
    // the callback fills the atlas part of every entry.
    library->gpu_shape_callback = FillGpuShapeEntry;
    gmr_BuildLibraryGPUShapes(library);
    UploadGpuShapes(render_context, renderer, library);
}

//-----------------------------------------------------------------------------
// [SECTION] Per-frame hand-over
//-----------------------------------------------------------------------------

namespace {

ParticleRenderer::HandedSprites &HandedOf(ParticleRenderer &renderer, const kiln_layer *layer, bool previous = false)
{
    return renderer.handed[(previous ? layer->previous_frame : layer->current_frame) & 1];
}

// The caller has just started a new frame of `layer` for the sprites of stage step `step`. When
// the frame before holds that same step already (the picture handed over again, as a pause does),
// the layer goes back to that frame, so that the one before it, the step before, stays the
// previous frame the sprites are linked into.
void BeginHandOver(ParticleRenderer &renderer, kiln_layer *layer, uint64_t step)
{
    const ParticleRenderer::HandedSprites &before = HandedOf(renderer, layer, true);
    if (before.held && before.step == step) kiln_ResetLayer(layer);
    HandedOf(renderer, layer) = {};
}

void EndHandOver(ParticleRenderer &renderer, kiln_layer *layer, uint64_t step, uint32_t count, double step_ms)
{
    HandedOf(renderer, layer) = {step, count, true, (float)step_ms};
}

} // namespace

uint32_t LinkedSpriteCount(ParticleRenderer &renderer, kiln_layer *layer)
{
    const ParticleRenderer::HandedSprites &current = HandedOf(renderer, layer), &previous = HandedOf(renderer, layer, true);
    if (!current.held || !previous.held || layer->current_frame == layer->previous_frame) return 0;
    return previous.step + 1 == current.step ? previous.count : 0;
}

float MotionStretchScale(ParticleRenderer &renderer, kiln_layer *layer)
{
    const float step_ms = HandedOf(renderer, layer).step_ms;
    return step_ms > 0.0f ? (float)kStretchReferenceStepMs / step_ms : 1.0f;
}

namespace {

bool PreviewHasSpritesToHandOver(Editor &editor)
{
    if (!editor.preview_stage) return false;
    // A recording owns the stage's output.
    if (editor.preview_stage_recording || gmr_IsStageHeld(editor.preview_stage)) return false;
    if (!editor.preview_library || !gmr_IsObjectKind(editor.preview_library, gmr_object_kind_effect_library)) return false;
    uint32_t running = 0;
    gmr_GetStageActiveEffects(editor.preview_stage, &running);
    return running != 0;
}

} // namespace

void Editor::RenderParticles(kiln_layer *layer)
{
    if (!layer) return;
    if (!PreviewHasSpritesToHandOver(*this)) {
        // The frame the caller started stays empty this time.
        HandedOf(preview_render_set, layer) = {};
        return;
    }
    kiln_cpu_zone_scope zone(render_context, "Render Particles");
    BeginHandOver(preview_render_set, layer, preview_stage_steps);
    uint32_t total = 0;
    bool whole = true;
    // Room for each layer's sprites first, then one copy of them all over the library's workers:
    // at a full preview this is megabytes a frame.
    CopyRange copies[4];
    uint32_t firsts[4];
    size_t copy_count = 0;
    for (uint32_t sprite_layer = 0; sprite_layer < 4; ++sprite_layer) {
        const gmr_sprite_instance *sprites = gmr_GetLayerSprites(preview_stage, sprite_layer);
        const uint32_t count = gmr_GetLayerSpriteCount(preview_stage, sprite_layer);
        preview_render_set.draw_instructions[sprite_layer] =
            kiln_StartLayerInstruction(layer, preview_render_set.particle_pipeline);
        // Kept without instances too, so the four stored indexes stay the four layers'.
        layer->current_instruction.draw_mode = KILN_DRAW_MODE_KEEP_EMPTY;
        if (!sprites || !count) continue;
        const uint32_t first = kiln_ReserveLayerInstances(layer, count);
        // A sprite's link names its place in the whole step: with a layer left out the places of
        // the rest are not theirs, and the next frame links into nothing.
        whole = whole && first == total;
        if (first == KILN_NO_INDEX) continue;
        firsts[copy_count] = first;
        copies[copy_count++] = CopyRange{nullptr, sprites, count * sizeof(gmr_sprite_instance)};
        total += count;
    }
    // Read after the last reservation, which may have moved the records.
    auto *records = (gmr_sprite_instance *)kiln_GetLayerInstances(layer);
    if (!records) return;
    for (size_t i = 0; i < copy_count; ++i) copies[i].destination = records + firsts[i];
    CopyOverWorkers(copies, copy_count);
    if (whole) EndHandOver(preview_render_set, layer, preview_stage_steps, total, preview_step_ms);
}

void Editor::RenderPresetParticles()
{
    kiln_layer *layer = (kiln_layer *)kiln_ResolveHandleIfSet(preset_render_set.layer);
    if (!layer || !preset_stage) return;
    // The thumbnail has one size, whatever the window that shows it.
    kiln_SetLayerViewport(layer, 0, 0, kPresetThumbnailSize, kPresetThumbnailSize, (float)kPresetThumbnailSize,
                          (float)kPresetThumbnailSize);
    BeginHandOver(preset_render_set, layer, preset_stage_steps);
    kiln_StartLayerInstruction(layer, preview_render_set.particle_pipeline);
    uint32_t total = 0;
    for (uint32_t sprite_layer = 0; sprite_layer < 4; ++sprite_layer) total += gmr_GetLayerSpriteCount(preset_stage, sprite_layer);
    const gmr_sprite_instance *sprites = gmr_GetStageSprites(preset_stage);
    if (sprites && total && kiln_AppendLayerInstances(layer, sprites, total) > 1) return;
    EndHandOver(preset_render_set, layer, preset_stage_steps, sprites ? total : 0, preset_step_ms);
}

// The graph records pass through a staging buffer of at most this many bytes, a part at a time:
// a large library's records need no second whole copy in memory beside the device's.
constexpr uint64_t kGraphStagingBytes = 4ull << 20;

void Editor::UploadGpuGraphs()
{
    if (!render_device || !render_context) return;
    const uint32_t frame = kiln_CurrentFIF(render_context) & 1;
    const uint64_t size = gmr_GetGPUGraphDataSize();
    // A request or a load may be replacing the records: the flags stay set until they are done.
    if (request_code.load() != request_none || file_job.library_loading.load()) return;
    if (!gpu_graph_upload_flags[frame] || size == 0) return;
    const uint64_t part_size = size < kGraphStagingBytes ? size : kGraphStagingBytes;
    if (!gpu_graph_staging) {
        gpu_graph_staging = kiln_CreateStagingBuffer(render_device, part_size, nullptr);
    } else if (kiln_BufferSize(gpu_graph_staging) < part_size) {
        kiln_GrowBufferToSize(&gpu_graph_staging, part_size);
    }
    if (!gpu_graph_staging || kiln_BufferSize(gpu_graph_staging) < part_size) return;
    if (!GrowIndexedStorageBuffer(render_device, &gpu_graph_buffers[frame], &gpu_graph_indexes[frame], 0, size)) return;
    const char *records = (const char *)gmr_GetGPUGraphData();
    for (uint64_t offset = 0; offset < size; offset += part_size) {
        const uint64_t part = size - offset < part_size ? size - offset : part_size;
        memcpy(kiln_BufferData(gpu_graph_staging), records + offset, part);
        kiln_queue *queue = kiln_BeginOneTimeCommands(render_device, kTransferQueue);
        if (!queue) return;
        const bool recorded = kiln_CopyBufferRegionOneTime(queue, gpu_graph_staging, 0, gpu_graph_buffers[frame], offset, part);
        // A copy that failed leaves the flag set: the next frame tries the whole upload again.
        if (!kiln_EndOneTimeCommands(queue) || !recorded) return;
    }
    // The other frame's buffer is brought up to date on the frame that uses it.
    gpu_graph_upload_flags[frame] = 0;
}

void CopyRibbonStaging(Editor &editor, uint32_t frame_in_flight)
{
    gmr_stage *stage = editor.preview_stage;
    // A recording holding the stage writes what these copies would read.
    if (!stage || editor.preview_stage_recording || !gmr_StageHasGPUWork(stage)) return;
    const kiln_camera &camera = editor.preview_camera;
    gmr_SetStageCamera(stage, {camera.front.x, camera.front.y, camera.front.z},
                       {camera.position.x, camera.position.y, camera.position.z});
    RibbonStagingSet &set = editor.preview_ribbon_staging;
    const uint32_t frame = frame_in_flight & 1;
    if (!set.instances[frame] || !set.segments[frame] || !set.emitters[frame]) return;
    gmr_CopyStageRibbonData(stage, (gmr_ribbon_path_point *)kiln_BufferData(set.instances[frame]),
                            (gmr_ribbon_segment *)kiln_BufferData(set.segments[frame]),
                            (gmr_gpu_emitter_state *)kiln_BufferData(set.emitters[frame]));
}

void RenderPreviewParticles(Editor &editor)
{
    editor.RenderParticles((kiln_layer *)kiln_ResolveHandleIfSet(editor.preview_render_set.layer));
}

//-----------------------------------------------------------------------------
// [SECTION] Shut-down
//-----------------------------------------------------------------------------

namespace {

template <typename Handle> void FreeHandle(Handle *handle)
{
    if (kiln_ResolveHandleIfSet(*handle)) kiln_FreeHandleNow(*handle);
    *handle = {};
}

void FreeTemplate(kiln_pipeline_template **pipeline)
{
    if (*pipeline) kiln_FreePipelineTemplate(*pipeline);
    *pipeline = nullptr;
}

void FreeBuffer(kiln_buffer **buffer)
{
    if (*buffer) kiln_FreeBufferNow(*buffer);
    *buffer = nullptr;
}

} // namespace

void ReleaseParticleRenderer(ParticleRenderer *renderer)
{
    // The import-library renderer may draw the preview renderer's layer and uniform buffer: a
    // handle freed already no longer resolves and is skipped.
    FreeHandle(&renderer->layer);
    FreeHandle(&renderer->uniform_buffer);
    FreeTemplate(&renderer->particle_pipeline);
    FreeTemplate(&renderer->ribbon_pipeline);
    FreeHandle(&renderer->ribbon_compute);
    FreeHandle(&renderer->sampler);
    FreeHandle(&renderer->images.shape_atlas);
    FreeHandle(&renderer->images.color_ramp_image);
    kiln_FreeImageCollection(&renderer->images.shape_collection);
    kiln_FreeImageCollection(&renderer->images.color_ramp_collection);
    FreeBuffer(&renderer->gpu_shapes);
    FreeBuffer(&renderer->emitter_properties);
    if (renderer->timeline) kiln_FreeExecutionTimeline(renderer->timeline);
    *renderer = ParticleRenderer{};
}

void Editor::ReleaseRenderObjects()
{
    if (!render_device) return;
    kiln_WaitForIdleDevice(render_device);
    ReleaseImportImages(*this);
    ReleaseHelpImages();
    ReleaseSpriteDataResources();
    ReleaseBakedColorRamps(*this);
    for (ParticleRenderer *renderer : {&preview_render_set, &import_render_set, &preset_render_set})
        ReleaseParticleRenderer(renderer);
    for (kiln_pipeline_template **pipeline :
         {&gmr_pipeline, &compute_billboard_pipeline, &ground_plane_pipeline, &widget_pipeline, &widget_mesh_pipeline,
          &widget_line_pipeline, &shape_preview_pipeline, &tonemap_pipeline, &imgui_sprite_blend_pipeline,
          &pass_through_pipeline})
        FreeTemplate(pipeline);
    for (RibbonStagingSet *set : {&preview_ribbon_staging, &preset_ribbon_staging})
        for (uint32_t frame = 0; frame < 2; ++frame) {
            FreeBuffer(&set->instances[frame]);
            FreeBuffer(&set->segments[frame]);
            FreeBuffer(&set->emitters[frame]);
        }
    for (uint32_t frame = 0; frame < 2; ++frame) {
        FreeBuffer(&widget_vertex_buffers[frame]);
        FreeBuffer(&widget_index_buffers[frame]);
        FreeBuffer(&mesh_instance_buffers[frame]);
        FreeBuffer(&line_instance_buffers[frame]);
        FreeBuffer(&gpu_graph_buffers[frame]);
        gpu_graph_indexes[frame] = KILN_NO_INDEX;
    }
    FreeBuffer(&gpu_graph_staging);
    FreeHandle(&anim_billboard_layer);
    FreeHandle(&widget_mesh_layer);
    FreeHandle(&export_billboard_layer);
    if (export_context) kiln_DestroyContext(export_context);
    export_context = nullptr;
    FreeHandle(&checker_image);
    FreeHandle(&repeat_sampler);
    for (kiln_compute_handle *compute : {&image_processor_compute, &downsampler_compute, &upsampler_compute})
        FreeHandle(compute);
}

} // namespace gmr_editor

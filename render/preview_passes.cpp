// The main graph's pass tasks: background and ground grid, the live preview's sprites and
// ribbons, the preset thumbnail, the shape preview, bloom and the post-processing pass, and the
// callbacks that show the graph's targets inside ImGui windows.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "editor/shell/editor.h"
#include "kiln_imgui.h"
#include "render/main_frame_graph.h"
#include "render/preview_camera.h"
#include "render/particle_renderer.h"

namespace gmr_editor {

namespace {

// Passed to kiln_cmd_CopyImageMip in UpsamplerPassTask, because the copied level is next read by a
// compute dispatch and not by a draw.
constexpr uint32_t kComputeStage = 0x800; // VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT
// The bloom passes and the composite fetch their images' indexes through this binding; the tonemap
// pass and the ImGui image callbacks use kArrayBinding, and compute writes use
// kStorageImageBinding. An index belongs to the binding it was asked for, so a shader that reads
// through another binding needs its lookup changed here too.
constexpr uint32_t kSampledBinding = 1;
constexpr uint32_t kArrayBinding = 3;
constexpr uint32_t kStorageImageBinding = 6;
// Size of the step arrays on the stack in both bloom passes. Both passes limit the mip count to it
// as well, so a deeper chain is cut short instead of overrunning the arrays.
constexpr uint32_t kMaxMips = 16;
constexpr uint32_t kSpriteVertices = 6; // two triangles a sprite

// The pointer is dereferenced unchecked, so a task using this has to be registered with the Editor
// as its user data. The preset ribbon tasks transfer, compute and draw from a RibbonPassData
// instead and must not go through here.
Editor &EditorOf(void *user_data) { return *(Editor *)user_data; }

// The result can be null, and every user in this file tests it, directly or in the function it
// hands the layer to, before recording anything with it.
kiln_layer *LayerOf(kiln_layer_handle handle) { return (kiln_layer *)kiln_ResolveHandleIfSet(handle); }
kiln_compute *ComputeOf(kiln_compute_handle handle) { return (kiln_compute *)kiln_ResolveHandleIfSet(handle); }

uint32_t UniformIndex(const ParticleRenderer &renderer)
{
    // A handle value of 0 means no buffer was created; the shaders then get KILN_NO_INDEX instead
    // of a lookup on an empty handle.
    return renderer.uniform_buffer.value ? kiln_GetUniformBufferDescriptorIndex(renderer.uniform_buffer) : KILN_NO_INDEX;
}

// The mask keeps the result at 0 or 1, which is how the per-frame buffers and graph indexes of
// this file are picked: frame 0 uses entry 0, frame 1 entry 1. More frames in flight would need
// both the mask and those arrays widened.
uint32_t FrameInFlight(kiln_command_list *list) { return kiln_CurrentFIF(kiln_GetCommandListContext(list)) & 1u; }

// The renderer whose shapes, ramps and sprite properties the preview draws with.
ParticleRenderer &DrawingRenderer(Editor &editor)
{
    // The null test comes first because a missing import library would otherwise compare equal to
    // a missing preview library and select the import set.
    const bool import = editor.import_library && editor.preview_library == editor.import_library;
    return import ? editor.import_render_set : editor.preview_render_set;
}

// Null both when no effect is selected and when the effect has no camera record, so callers have
// one test to make and supply their own fallback.
gmr_preview_camera_settings *CameraSettingsOf(gmr_effect_descriptor *effect)
{
    return effect ? gmr_GetPreviewCameraSettings(effect) : nullptr;
}

// False means nothing was bound and the caller has to skip its draw, or it would run with whatever
// pipeline was bound before. Where it stands in a longer condition it comes last, so a pipeline is
// bound only once the buffers for the draw are known to exist.
bool BindPipeline(kiln_command_list *list, kiln_pipeline_template *pipeline_template)
{
    if (!pipeline_template) return false;
    kiln_pipeline *pipeline = kiln_GetPipeline(pipeline_template, list);
    if (!pipeline) return false;
    kiln_cmd_BindPipeline(list, pipeline);
    return true;
}

void ViewportOf(kiln_command_list *list, kiln_resource_node *target)
{
    // Vulkan does not accept a viewport of zero width, so an empty target still gets one pixel a
    // side.
    const float width = (float)std::max(1u, kiln_GetResourceWidth(target));
    const float height = (float)std::max(1u, kiln_GetResourceHeight(target));
    kiln_cmd_ViewportScissor(list, 0.0f, 0.0f, width, height, 0.0f, 1.0f);
}

// A missing buffer becomes KILN_NO_INDEX, which lets ComputeRibbons fill its push constants
// without testing each of the five buffers.
uint32_t BufferIndex(kiln_command_list *list, kiln_resource_node *node)
{
    return node ? kiln_GetTransientBufferBindlessIndex(list, node) : KILN_NO_INDEX;
}

// A pass resource by name, input or output.
kiln_resource_node *PassResource(kiln_command_list *list, const char *name)
{
    // Inputs are tried first. ComputeRibbons looks up all five buffers this way, so it does not
    // depend on which side of the pass each one was declared.
    kiln_resource_node *node = kiln_GetPassInputResource(list, name);
    return node ? node : kiln_GetPassOutputResource(list, name);
}

// The names of one ribbon set's five buffers.
struct RibbonNames {
    // These strings are the keys of the by-name lookups in the transfer, compute and draw steps.
    // One set shared by the three steps is what makes them meet in the same buffers.
    const char *segments, *instances, *emitters, *vertices, *indexes;
};
constexpr RibbonNames kPreviewRibbons{"Ribbon Segment Buffer", "Ribbon Instance Buffer", "Emitter Buffer",
                                      "Ribbon Vertex Buffer", "Ribbon Index Buffer"};
// The spelling is part of the key: a name changed here has to change wherever the graph declares
// that buffer, or the lookup no longer finds it and TransferRibbons skips the copy.
constexpr RibbonNames kPresetRibbons{"Preset Ribbin Segment Buffer", "Preset Ribbon Instance Buffer",
                                     "Preset Emitter Buffer", "Preset Ribbon Vertex Buffer",
                                     "Preset Ribbon Index Buffer"};

// The smallest of the three sizes wins: with 4096 bytes wanted, a source of 8192 and a destination
// of 2048, 2048 bytes are copied. Data beyond that is left out of the frame.
uint64_t CopySize(uint64_t wanted, kiln_buffer *source, kiln_buffer *destination)
{
    // The staging copy and the graph buffer were sized by the same query, but the totals come
    // from this step: never read or write past either buffer.
    return std::min({wanted, kiln_BufferSize(source), kiln_BufferSize(destination)});
}

// First of three steps: the buffers filled here are read by ComputeRibbons, whose vertex and index
// buffers DrawRibbons then draws. Only this frame's staging entry is touched, so the other entry
// stays free for the other frame in flight.
void TransferRibbons(kiln_command_list *list, RibbonStagingSet &staging, const RibbonNames &names)
{
    gmr_ribbon_totals totals{};
    gmr_GetTotalRibbonCounts(&totals);
    const uint32_t frame = FrameInFlight(list);
    // Each staging buffer goes to the graph buffer sized by the same query: path points to the
    // instance buffer, segments to the segment buffer, GPU emitters to the emitter buffer.
    struct Copy {
        kiln_buffer *source;
        const char *target;
        uint64_t size;
    } copies[3] = {{staging.instances[frame], names.instances, totals.path_point_bytes},
                   {staging.segments[frame], names.segments, totals.segment_bytes},
                   {staging.emitters[frame], names.emitters, totals.gpu_emitter_bytes}};
    for (const Copy &copy : copies) {
        kiln_buffer *destination = kiln_GetPassOutputBuffer(list, copy.target);
        // A set can lack one of the buffers; the other copies still go ahead.
        if (!copy.source || !destination) continue;
        const uint64_t size = CopySize(copy.size, copy.source, destination);
        // Vulkan requires a copy region larger than zero, so an empty total records no command.
        if (size) kiln_cmd_CopyBuffer(list, copy.source, destination, size);
    }
}

// The compute block of every active bucket: its buffer indexes, then the dispatch.
void ComputeRibbons(kiln_command_list *list, gmr_stage *stage, ParticleRenderer &renderer, const RibbonNames &names,
                    uint32_t gpu_graph_index, float interpolation, float update_time_ms)
{
    // Without the compute pipeline or a stage nothing is recorded, and the vertex and index
    // buffers keep what they held.
    kiln_compute *compute = ComputeOf(renderer.ribbon_compute);
    if (!compute || !stage) return;
    kiln_cmd_BindComputePipeline(list, compute);
    const uint32_t uniform = UniformIndex(renderer);
    const uint32_t emitters = BufferIndex(list, PassResource(list, names.emitters));
    const uint32_t instances = BufferIndex(list, PassResource(list, names.instances));
    const uint32_t segments = BufferIndex(list, PassResource(list, names.segments));
    const uint32_t vertices = BufferIndex(list, PassResource(list, names.vertices));
    const uint32_t indexes = BufferIndex(list, PassResource(list, names.indexes));
    gmr_ribbon_bucket_info info{};
    while (gmr_GetNextRibbonBucketInfo(stage, &info)) {
        // The bucket's memory is written in place and sent as the push constant block, so its
        // layout has to match RibbonBlockConstants. Fields not assigned here, such as those the
        // library filled for this bucket, go out as they are.
        RibbonBlockConstants *block = (RibbonBlockConstants *)info.bucket;
        block->uniform_index = uniform;
        block->emitter_buffer_index = emitters;
        block->gpu_graph_index = gpu_graph_index;
        block->instance_buffer_index = instances;
        block->segment_buffer_index = segments;
        block->vertex_buffer_index = vertices;
        block->index_buffer_index = indexes;
        // Blend position between two simulation steps. The live preview passes its update lerp, or
        // 1 while paused; the preset pass takes it from its renderer's timer.
        block->interpolation = interpolation;
        block->update_time_ms = update_time_ms;
        kiln_cmd_SendPushConstants(list, block, sizeof(RibbonBlockConstants));
        // Every step of every ribbon in range gets its invocation, or the strips are left half built.
        if (info.segment_total) kiln_cmd_DispatchCompute(list, RibbonComputeGroups(info.segment_total), 1, 1);
    }
}

// The pipeline comes from `pipelines` while the shape, ramp and sampler indexes come from
// `indexes`. The two differ when the import library is previewed: its images are used, drawn by
// the preview's own pipeline and layer.
void DrawRibbons(kiln_command_list *list, gmr_stage *stage, ParticleRenderer &pipelines, ParticleRenderer &indexes,
                 kiln_layer *layer, const RibbonNames &names)
{
    kiln_buffer *vertices = kiln_GetPassInputBuffer(list, names.vertices);
    kiln_buffer *index_buffer = kiln_GetPassInputBuffer(list, names.indexes);
    // Everything is checked before the first bind, so an incomplete set leaves the command list's
    // state untouched.
    if (!stage || !vertices || !index_buffer || !layer) return;
    if (!BindPipeline(list, pipelines.ribbon_pipeline)) return;
    kiln_cmd_BindVertexBuffer(list, 0, 1, vertices);
    kiln_cmd_BindIndexBuffer(list, index_buffer);
    kiln_cmd_LayerViewport(list, layer);
    gmr_ribbon_bucket_info info{};
    while (gmr_GetNextRibbonBucketInfo(stage, &info)) {
        RibbonBlockConstants *block = (RibbonBlockConstants *)info.bucket;
        // Only the fields the drawing needs are set. The rest of the block, including the uniform
        // index that ComputeRibbons wrote into the same bucket type, is sent as the bucket holds
        // it, so the compute step has to come first.
        block->gpu_shape_index = indexes.gpu_shape_buffer_index;
        block->sampler_index = indexes.sampler_index;
        block->shape_atlas_index = indexes.shape_atlas_index;
        block->color_ramp_index = indexes.color_ramp_index;
        block->tile_offset[0] = block->tile_offset[1] = 0.0f; // the live ribbons are drawn once
        kiln_cmd_SendPushConstants(list, block, sizeof(RibbonBlockConstants));
        // All buckets share one vertex and one index buffer; first_index selects the bucket's own
        // range, and the vertex offset stays 0 because no per-bucket offset is applied here.
        kiln_cmd_DrawIndexed(list, info.index_count, 1, info.first_index, 0, 0);
    }
}

bool GridHidden(Editor &editor)
{
    gmr_effect_descriptor *effect = editor.selected_effect;
    // With nothing selected there is no setting to hide the grid, so it shows.
    if (!effect) return false;
    if (editor.animation_view_visible) {
        gmr_animation_settings *settings = AnimationSettingsOf(effect);
        if (!settings) return false;
        // In the Export view either the flag bit of value 2 or the hide-floor byte hides the grid:
        // flags of 3 hide it, flags of 1 leave the decision to the byte. The preview camera's own
        // setting is not consulted in this view.
        return (settings->animation_flags & 2u) || settings->camera_hide_floor;
    }
    gmr_preview_camera_settings *camera = CameraSettingsOf(effect);
    // An effect without a camera record counts as not hiding the floor.
    return camera && camera->preview_camera_hide_floor;
}

float FloorHeight(Editor &editor)
{
    gmr_preview_camera_settings *camera = CameraSettingsOf(editor.selected_effect);
    // Without a record the floor lies at height 0.
    return camera ? camera->preview_camera_floor_height : 0.0f;
}

// Lines, widget triangles and mesh instances are three independent groups: a group with no data or
// no pipeline is skipped and the others still draw. Their buffers are indexed by frame in flight,
// so the counts have to describe what was uploaded for this frame.
void OverlayDraws(kiln_command_list *list, Editor &editor)
{
    kiln_layer *layer = LayerOf(editor.preview_render_set.layer);
    if (!layer) return;
    const uint32_t uniform = UniformIndex(editor.preview_render_set);
    const uint32_t frame = FrameInFlight(list);
    if (editor.line_count > 0 && editor.line_instance_buffers[frame] && BindPipeline(list, editor.widget_line_pipeline)) {
        kiln_cmd_LayerViewport(list, layer);
        kiln_cmd_SendPushConstants(list, &uniform, sizeof(uniform));
        kiln_cmd_BindVertexBuffer(list, 0, 1, editor.line_instance_buffers[frame]);
        // Six vertices are drawn for each line, and the bound buffer supplies one entry per line
        // as instance data; 10 lines make 60 vertex invocations from 10 entries.
        kiln_cmd_Draw(list, 6, editor.line_count, 0, 0);
    }
    if (editor.widget_index_count > 0 && editor.widget_vertex_buffers[frame] && editor.widget_index_buffers[frame] &&
        BindPipeline(list, editor.widget_pipeline)) {
        kiln_cmd_LayerViewport(list, layer);
        kiln_cmd_SendPushConstants(list, &uniform, sizeof(uniform));
        kiln_cmd_BindVertexBuffer(list, 0, 1, editor.widget_vertex_buffers[frame]);
        kiln_cmd_BindIndexBuffer(list, editor.widget_index_buffers[frame]);
        kiln_cmd_DrawIndexed(list, editor.widget_index_count, 1, 0, 0, 0);
    }
    // This layer supplies only the mesh's vertex and index buffers. The viewport still comes from
    // the preview layer, so the meshes line up with the lines and widgets.
    kiln_layer *mesh_layer = LayerOf(editor.widget_mesh_layer);
    if (editor.mesh_instance_count > 0 && mesh_layer && editor.mesh_instance_buffers[frame] &&
        BindPipeline(list, editor.widget_mesh_pipeline)) {
        kiln_cmd_LayerViewport(list, layer);
        kiln_cmd_SendPushConstants(list, &uniform, sizeof(uniform));
        kiln_cmd_BindMeshVertexBuffer(list, mesh_layer);
        kiln_cmd_BindMeshIndexBuffer(list, mesh_layer);
        // The per-instance data goes to binding 1, beside the mesh's own vertex buffer. The sphere
        // is one range inside the shared mesh buffers, hence the first index and vertex offset in
        // the draw.
        kiln_cmd_BindVertexBuffer(list, 1, 1, editor.mesh_instance_buffers[frame]);
        kiln_cmd_DrawIndexed(list, editor.sphere_index_count, editor.mesh_instance_count, editor.sphere_first_index,
                             (int32_t)editor.sphere_vertex_offset, 0);
    }
}

// The image callbacks' common step: `name`'s index into `region` and the pipeline into the slot.
void BindTargetImage(const ImDrawCmd *command, kiln_atlas_region &region, const char *const *names, uint32_t count,
                     kiln_pipeline_template *pipeline_template)
{
    kiln_imgui_callback_data *data = command ? (kiln_imgui_callback_data *)command->UserCallbackData : nullptr;
    // The list is needed for the resource lookups and the user data for the editor; without
    // either, the region and the pipeline slot stay as they were.
    if (!data || !data->list || !data->user_data) return;
    Editor &editor = EditorOf(data->user_data);
    // Names are tried in order and the first one the pass has as an input ends the search, even
    // when its index is not available. In that case the region keeps its previous index.
    for (uint32_t i = 0; i < count; ++i) {
        kiln_resource_node *node = kiln_GetPassInputResource(data->list, names[i]);
        if (!node) continue;
        const uint32_t index = kiln_GetTransientImageBindlessIndex(data->list, node, kArrayBinding);
        if (index != KILN_NO_INDEX) {
            // ImGui refers to the region, not to the image, so changing the index during recording
            // makes the window show the image the graph allocated for this frame.
            region.bindless_index = index;
            region.extra_index = editor.imgui_renderer.sampler_index;
        }
        break;
    }
    kiln_pipeline *pipeline = pipeline_template ? kiln_GetPipeline(pipeline_template, data->list) : nullptr;
    // The slot is written even when no pipeline was found, so the code running the ImGui draw list
    // receives null and not a leftover pipeline from the command before.
    if (data->current_pipeline) *data->current_pipeline = pipeline;
}

Editor *CallbackEditor(const ImDrawCmd *command)
{
    // The public callbacks need the editor before they call BindTargetImage, since the region they
    // pass is a member of it; this makes the null tests for that early access.
    kiln_imgui_callback_data *data = command ? (kiln_imgui_callback_data *)command->UserCallbackData : nullptr;
    return data && data->user_data ? (Editor *)data->user_data : nullptr;
}

// Shaders reach every level of a chain through the bindless arrays, so each dispatch may read
// any of them: a barrier covers the whole chain, not only the level just written.
void BarrierAllLevels(kiln_command_list *list, kiln_resource_node *image, uint32_t mips)
{
    for (uint32_t mip = 0; mip < mips; ++mip) kiln_cmd_ComputeImageBarrier(list, image, mip);
}

// One dispatch a planned step, each in its own GPU zone ("Downsampler Mip 1", ...).
template <typename Step>
void RecordChainSteps(kiln_command_list *list, kiln_resource_node *image, uint32_t mips, const char *zone,
                      const Step *steps, uint32_t count)
{
    // This barrier precedes the first dispatch because that dispatch can already reach every
    // level. In the upsampler it also stands between the copy of the coarsest level and its first
    // reader.
    BarrierAllLevels(list, image, mips);
    for (uint32_t i = 0; i < count; ++i) {
        kiln_BeginGpuProfileZone(list, "%s Mip %u", zone, steps[i].mip);
        kiln_cmd_SendPushConstants(list, &steps[i].constants, sizeof(steps[i].constants));
        kiln_cmd_DispatchCompute(list, steps[i].groups_x, steps[i].groups_y, 1);
        // A step with its barrier flag off is the last of its plan: no later dispatch in this pass
        // reads what it wrote.
        if (steps[i].barrier) BarrierAllLevels(list, image, mips);
        kiln_EndGpuProfileZone(list);
    }
}

} // namespace

//-----------------------------------------------------------------------------
// Shared drawing steps
//-----------------------------------------------------------------------------

void DrawGroundGrid(kiln_command_list *list, Editor &editor, kiln_layer *layer, const float camera_position[3],
                    float floor_height)
{
    // Callers may pass a null layer; the grid is then left out and nothing is bound.
    if (!layer || !BindPipeline(list, editor.ground_plane_pipeline)) return;
    kiln_cmd_LayerViewport(list, layer);
    GroundGridConstants grid{};
    grid.grid_scale = editor.grid_scale;
    grid.fade_start = editor.grid_fade_start;
    grid.fade_end = editor.grid_fade_end;
    grid.line_weight = 1.0f;
    for (int i = 0; i < 4; ++i) {
        grid.background[i] = editor.background_color[i];
        // The shader gets the background colour at full and at half strength: a channel of 0.2 is
        // sent as 0.2 and 0.1. The fourth channel is halved as well.
        grid.background_half[i] = editor.background_color[i] * 0.5f;
    }
    for (int i = 0; i < 3; ++i) grid.camera_position[i] = camera_position[i];
    grid.one = 1.0f;
    grid.floor_height = floor_height;
    // The plane's extent is the distance at which the fade ends, so raising the fade end also
    // enlarges the plane.
    grid.extent = editor.grid_fade_end;
    grid.checker_index = editor.checker_image_index;
    grid.sampler_index = editor.repeat_sampler_index;
    grid.uniform_index = UniformIndex(editor.preview_render_set);
    kiln_cmd_SendPushConstants(list, &grid, sizeof(grid));
    kiln_cmd_Draw(list, 6, 1, 0, 0);
}

// `renderer` supplies the layer, the uniform buffer and the image and property indexes;
// `filled_by` supplies the state that decides whether links into the previous frame hold. They
// differ when the drawing set is not the one that built the sprites, and a null `filled_by` means
// the same renderer did both.
void DrawParticleLayer(kiln_command_list *list, ParticleRenderer *renderer, ParticleRenderer *filled_by)
{
    kiln_layer *layer = renderer ? LayerOf(renderer->layer) : nullptr;
    if (!layer) return;
    const uint32_t uniform = UniformIndex(*renderer);
    // 0 asks for the buffer of the current frame and 1 for the one before it, which the shader
    // uses to interpolate between the two.
    const uint32_t current = kiln_GetLayerBufferIndex(layer, 0);
    const uint32_t previous = kiln_GetLayerBufferIndex(layer, 1);
    // The sprites' links lead into the previous frame only when it holds the step before.
    ParticleRenderer &handed = filled_by ? *filled_by : *renderer;
    const uint32_t linked = LinkedSpriteCount(handed, layer);
    const float stretch_scale = MotionStretchScale(handed, layer);
    kiln_pipeline *bound = nullptr;
    while (kiln_layer_instruction *instruction = kiln_NextLayerInstruction(layer)) {
        // The shader pulls the sprites from the buffer: without its index there is nothing to read.
        if (current == KILN_NO_INDEX || instruction->instance_count == 0) continue;
        kiln_cmd_LayerViewport(list, layer);
        kiln_pipeline *pipeline =
            instruction->pipeline_template ? kiln_GetPipeline(instruction->pipeline_template, list) : nullptr;
        if (!pipeline) continue;
        // Neighbouring instructions often share a pipeline, so it is bound only on a change.
        // `bound` starts empty, which makes the first drawable instruction bind its own.
        if (pipeline != bound) {
            kiln_cmd_BindPipeline(list, pipeline);
            bound = pipeline;
        }
        ParticleDrawConstants constants;
        // The constants are copied out, patched and copied back, so the values stored when the
        // instruction was built survive and only the indexes known at draw time are replaced.
        memcpy(&constants, instruction->push_constants, sizeof(constants));
        constants.shape_atlas_index = renderer->shape_atlas_index;
        constants.color_ramp_index = renderer->color_ramp_index;
        constants.gpu_shape_buffer_index = renderer->gpu_shape_buffer_index;
        constants.emitter_properties_index = renderer->emitter_properties_index;
        constants.sampler_index = renderer->sampler_index;
        constants.previous_instances_index = previous;
        constants.uniform_buffer_index = uniform;
        constants.instances_index = current;
        constants.previous_sprite_count = linked;
        constants.motion_stretch_scale = stretch_scale;
        memcpy(instruction->push_constants, &constants, sizeof(constants));
        kiln_cmd_SendPushConstants(list, instruction->push_constants, sizeof(constants));
        // Six vertices a sprite, numbered from the instruction's first sprite.
        kiln_cmd_Draw(list, kSpriteVertices * instruction->instance_count, 1, kSpriteVertices * instruction->first_instance, 0);
    }
}

void DrawPreviewRibbons(kiln_command_list *list, Editor &editor)
{
    DrawRibbons(list, editor.preview_stage, editor.preview_render_set, DrawingRenderer(editor),
                LayerOf(editor.preview_render_set.layer), kPreviewRibbons);
}

//-----------------------------------------------------------------------------
// Tasks
//-----------------------------------------------------------------------------

kiln_resource_node *FindSceneTarget(kiln_command_list *list)
{
    // The bloom and tonemap passes serve the preview tab, the sprite sheet tab and single sheet
    // frames alike; the first of these targets the pass takes as input is the scene. Null when it
    // has none.
    for (const char *name : {"Preview Tab Target", "Sprite Sheet Tab Target", "Sprite Sheet Frame Target"})
        if (kiln_resource_node *node = kiln_GetPassInputResource(list, name)) return node;
    return nullptr;
}

void BackgroundPassTask(kiln_command_list *list, void *user_data)
{
    Editor &editor = EditorOf(user_data);
    const bool hidden = GridHidden(editor);
    // The clear colour is set before the hidden grid returns, so hiding the grid still leaves the
    // chosen background colour. Alpha is always 1, whatever the colour's fourth value.
    if (kiln_resource_node *background = kiln_GetPassOutputResource(list, "Background Target"))
        kiln_SetResourceClearColor(background, editor.background_color[0], editor.background_color[1],
                                   editor.background_color[2], 1.0f);
    // Only the viewport depends on this choice: the Export view has its own layer and with it its
    // own size.
    kiln_layer *layer =
        LayerOf(editor.animation_view_visible ? editor.anim_billboard_layer : editor.preview_render_set.layer);
    if (hidden) return;
    const kiln_vec3 &eye = editor.preview_camera.position;
    const float camera_position[3] = {eye.x, eye.y, eye.z};
    DrawGroundGrid(list, editor, layer, camera_position, FloorHeight(editor));
}

// The ribbon path of a frame is this task, then ComputeRibbonsTask, then the draw in
// PreviewPassTask; the three share the kPreviewRibbons names.
void TransferRibbonDataTask(kiln_command_list *list, void *user_data)
{
    TransferRibbons(list, EditorOf(user_data).preview_ribbon_staging, kPreviewRibbons);
}

void ComputeRibbonsTask(kiln_command_list *list, void *user_data)
{
    Editor &editor = EditorOf(user_data);
    const uint32_t frame = FrameInFlight(list);
    // While paused the blend is held at 1, so the ribbons stand still at the newest step and do
    // not follow an update_lerp that may still change.
    ComputeRibbons(list, editor.preview_stage, editor.preview_render_set, kPreviewRibbons,
                   editor.gpu_graph_indexes[frame], editor.preview_paused ? 1.0f : editor.update_lerp, 0.0f);
}

void PreviewPassTask(kiln_command_list *list, void *user_data)
{
    Editor &editor = EditorOf(user_data);
    if (kiln_resource_node *target = kiln_GetPassOutputResource(list, "Preview Tab Target"))
        kiln_SetResourceClearColor(target, 0.0f, 0.0f, 0.0f, 0.0f);
    // The sprites are read from the layer's buffer by index: there is no vertex buffer to bind.
    if (kiln_layer *layer = LayerOf(editor.preview_render_set.layer)) kiln_cmd_LayerViewport(list, layer);
    DrawParticleLayer(list, &DrawingRenderer(editor), &editor.preview_render_set);
    // Ribbons are drawn after the sprites and only when the stage has GPU work and is not being
    // recorded.
    if (editor.preview_stage && !editor.preview_stage_recording && gmr_StageHasGPUWork(editor.preview_stage))
        DrawPreviewRibbons(list, editor);
}

void PresetPreviewPassTask(kiln_command_list *list, void *user_data)
{
    DrawParticleLayer(list, &EditorOf(user_data).preset_render_set);
}

// The user data is a RibbonPassData, not the Editor. Its staging, renderer and graph indexes may
// each be null, which the preset tasks test before use.
void TransferPresetRibbonDataTask(kiln_command_list *list, void *user_data)
{
    RibbonPassData &pass = *(RibbonPassData *)user_data;
    if (pass.staging) TransferRibbons(list, *pass.staging, kPresetRibbons);
}

void ComputePresetRibbonsTask(kiln_command_list *list, void *user_data)
{
    RibbonPassData &pass = *(RibbonPassData *)user_data;
    if (!pass.renderer) return;
    // Without graph indexes the shader is told so by KILN_NO_INDEX; otherwise the entry has to
    // match the frame whose staging data was copied.
    const uint32_t graph_index = pass.gpu_graph_indexes ? pass.gpu_graph_indexes[FrameInFlight(list)] : KILN_NO_INDEX;
    // The preset renderer's timer is never advanced, so both values stay 0.
    const kiln_timer *timer = &pass.renderer->timer;
    ComputeRibbons(list, pass.stage, *pass.renderer, kPresetRibbons, graph_index, (float)kiln_TimerLerp(timer),
                   (float)timer->milliseconds_passed);
}

void DrawPresetRibbonsTask(kiln_command_list *list, void *user_data)
{
    RibbonPassData &pass = *(RibbonPassData *)user_data;
    if (!pass.renderer) return;
    DrawRibbons(list, pass.stage, *pass.renderer, *pass.renderer, LayerOf(pass.renderer->layer), kPresetRibbons);
}

// A pure function of its arguments, so it can be called without a command list;
// ShapePreviewPassTask later sends the result from editor.shape_preview_params.
ShapePreviewParams MakeShapePreviewParams(const gmr_image_data *shape, uint32_t frame, const ParticleRenderer &renderer,
                                          uint32_t ramp_id, const float overtime[4])
{
    ShapePreviewParams params{};
    params.shape_atlas_index = renderer.shape_atlas_index;
    // Until a valid frame is found the rectangle is 0 to 1 on layer 0, that is the whole layer.
    params.u_max = params.v_max = 1.0f;
    // The frame count is a float. Converting a NaN, an infinity or a value beyond the integer's
    // range is undefined in C++, so those are ruled out first and large counts stop at 65536. A
    // count of 4.0 allows frames 0 to 3.
    const uint32_t frames = shape && std::isfinite(shape->frame_count) && shape->frame_count >= 1.0f
                                ? (uint32_t)std::min(shape->frame_count, 65536.0f)
                                : 0u;
    if (shape && shape->image && frame < frames) {
        // The shape's image pointer refers to an array of regions, one per frame, so the frame
        // test above is what keeps this read inside it.
        const kiln_atlas_region &region = ((const kiln_atlas_region *)shape->image)[frame];
        params.u_min = region.u_min;
        params.v_min = region.v_min;
        params.u_max = region.u_max;
        params.v_max = region.v_max;
        params.atlas_layer = region.layer;
    }
    params.sampler_index = renderer.sampler_index;
    params.color_ramp_index = renderer.color_ramp_index;
    // The ramp id packs two numbers: the low 16 bits are the row, the next 15 the bitmap, and the
    // top bit is dropped. 0x00020005 gives row 5 of bitmap 2, and so does 0x80020005.
    params.ramp_row = ramp_id & 0xFFFFu;
    params.ramp_bitmap = (ramp_id >> 16) & 0x7FFFu;
    // The order of the four values is fixed by position: curved alpha, sharpness, intensity,
    // gradient position. The caller has to fill the array in that order.
    params.curved_alpha = overtime[0];
    params.alpha_sharpness = overtime[1];
    params.intensity = overtime[2];
    params.gradient_position = overtime[3];
    return params;
}

void ShapePreviewPassTask(kiln_command_list *list, void *user_data)
{
    Editor &editor = EditorOf(user_data);
    kiln_resource_node *target = kiln_GetPassOutputResource(list, "Shape Target");
    // The target is tested before the pipeline is bound, as ViewportOf reads its size.
    if (!target || !BindPipeline(list, editor.shape_preview_pipeline)) return;
    ViewportOf(list, target);
    kiln_cmd_SendPushConstants(list, &editor.shape_preview_params, sizeof(ShapePreviewParams));
    kiln_cmd_Draw(list, 3, 1, 0, 0);
}

//-----------------------------------------------------------------------------
// Bloom
//-----------------------------------------------------------------------------

BloomValues SelectedBloomValues(Editor &editor)
{
    const PostProcessSettings *block = SelectedPostProcess(editor, editor.active_preview_tab == 1);
    // Threshold 1, knee 0.5 and alpha 0.4 stand in when there is no post-processing record. The
    // downsampler uses the first two and the composite only the alpha.
    if (!block) return BloomValues{1.0f, 0.5f, 0.4f};
    return BloomValues{block->bloom_threshold, block->bloom_knee, block->bloom_alpha};
}

// Works out the steps without recording anything, one for each level from 1 up, so a chain of n
// levels gives n - 1 steps and level 0 is never written. `sampled` and `storage` need an entry for
// every level below `mips`.
uint32_t PlanDownsample(uint32_t mips, uint32_t width, uint32_t height, uint32_t scene_index, const uint32_t *sampled,
                        const uint32_t *storage, uint32_t sampler, float threshold, float knee, DownsampleStep *steps,
                        uint32_t capacity)
{
    uint32_t count = 0;
    uint32_t w = std::max(1u, width), h = std::max(1u, height);
    for (uint32_t mip = 1; mip < mips && count < capacity; ++mip) {
        // Sizes halve rounding down and stop at 1: a 100 by 60 chain gives 50 by 30, then 25 by
        // 15, then 12 by 7. This matches Vulkan's rule for mip sizes, so the step and the image
        // level agree.
        w = std::max(1u, w / 2);
        h = std::max(1u, h / 2);
        DownsampleStep &step = steps[count++];
        step.mip = mip;
        step.width = w;
        step.height = h;
        // Rounds up to groups of 8 pixels, so the right and bottom edges are covered: 50 by 30
        // needs 7 by 4 groups, where plain division would give 6 by 3 and leave edge pixels
        // unwritten.
        step.groups_x = (w + 7) / 8;
        step.groups_y = (h + 7) / 8;
        // Every level but the last is the source of the next step, so its write has to finish
        // first.
        step.barrier = mip + 1 < mips;
        // Only the first step reads the scene, so only it cuts the highlights out.
        step.constants = DownsampleConstants{storage[mip], mip == 1 ? scene_index : sampled[mip - 1], 0, sampler,
                                             mip == 1 ? threshold : 0.0f, mip == 1 ? knee : 0.0f};
    }
    return count;
}

// Climbs from the second coarsest level to level 1, giving mips - 2 steps: 4 levels make steps for
// levels 2 and 1, and 2 levels make none. Each step writes its level from the next coarser level
// of both chains.
uint32_t PlanUpsample(uint32_t mips, uint32_t width, uint32_t height, const uint32_t *up_sampled,
                      const uint32_t *up_storage, const uint32_t *down_sampled, uint32_t sampler, UpsampleStep *steps,
                      uint32_t capacity)
{
    uint32_t count = 0;
    // The last step, to level 0, is the composite's own: see FinalRenderPassTask.
    for (int32_t mip = (int32_t)mips - 2; mip >= 1 && count < capacity; --mip) {
        const uint32_t w = std::max(1u, width >> mip), h = std::max(1u, height >> mip);
        UpsampleStep &step = steps[count++];
        step.mip = (uint32_t)mip;
        step.groups_x = (w + 7) / 8;
        step.groups_y = (h + 7) / 8;
        step.barrier = mip != 1; // level 1 is read by the next pass, which the graph orders
        // Reading up_sampled[mip + 1] is why the order runs from coarse to fine: that level was
        // written by the step before, or by the copy in UpsamplerPassTask for the first step.
        step.constants = UpsampleConstants{up_storage[mip], up_sampled[mip + 1], down_sampled[mip + 1], sampler, {0, 0}};
    }
    return count;
}

void DownsamplerPassTask(kiln_command_list *list, void *user_data)
{
    Editor &editor = EditorOf(user_data);
    kiln_resource_node *scene = FindSceneTarget(list);
    kiln_resource_node *down = kiln_GetPassOutputResource(list, "Downsampler");
    kiln_compute *compute = ComputeOf(editor.downsampler_compute);
    if (!scene || !down || !compute) return;
    const uint32_t mips = std::min(kMaxMips, kiln_GetResourceMipLevels(down));
    // Steps begin at level 1, so a single level leaves nothing to write.
    if (mips < 2) return;
    const uint32_t scene_index = kiln_GetTransientImageBindlessIndex(list, scene, kSampledBinding);
    const uint32_t *sampled = kiln_GetMipBindlessIndexes(list, down, kSampledBinding);
    const uint32_t *storage = kiln_GetMipBindlessIndexes(list, down, kStorageImageBinding);
    // The per-level index tables can be missing, and they are tested before PlanDownsample indexes
    // them.
    if (!sampled || !storage || scene_index == KILN_NO_INDEX) return;
    kiln_cmd_BindComputePipeline(list, compute);
    const BloomValues bloom = SelectedBloomValues(editor);
    DownsampleStep steps[kMaxMips];
    const uint32_t count = PlanDownsample(mips, kiln_GetResourceWidth(down), kiln_GetResourceHeight(down), scene_index,
                                          sampled, storage, editor.preview_render_set.sampler_index, bloom.threshold,
                                          bloom.knee, steps, kMaxMips);
    RecordChainSteps(list, down, mips, "Downsampler", steps, count);
}

void UpsamplerPassTask(kiln_command_list *list, void *user_data)
{
    Editor &editor = EditorOf(user_data);
    kiln_resource_node *up = kiln_GetPassOutputResource(list, "Upsampler");
    kiln_resource_node *down = kiln_GetPassInputResource(list, "Downsampler");
    if (!up || !down) return;
    const uint32_t mips = std::clamp(kiln_GetResourceMipLevels(up), 1u, kMaxMips);
    // A chain of one level has nothing below the scene to climb from.
    if (mips < 2) return;
    // The coarsest level starts the climb as it is.
    kiln_cmd_CopyImageMip(list, down, up, mips - 1, kComputeStage);
    kiln_compute *compute = ComputeOf(editor.upsampler_compute);
    if (!compute) return;
    const uint32_t *up_sampled = kiln_GetMipBindlessIndexes(list, up, kSampledBinding);
    const uint32_t *up_storage = kiln_GetMipBindlessIndexes(list, up, kStorageImageBinding);
    const uint32_t *down_sampled = kiln_GetMipBindlessIndexes(list, down, kSampledBinding);
    if (!up_sampled || !up_storage || !down_sampled) return;
    kiln_cmd_BindComputePipeline(list, compute);
    UpsampleStep steps[kMaxMips];
    const uint32_t count = PlanUpsample(mips, kiln_GetResourceWidth(up), kiln_GetResourceHeight(up), up_sampled,
                                        up_storage, down_sampled, editor.preview_render_set.sampler_index, steps,
                                        kMaxMips);
    RecordChainSteps(list, up, mips, "Upsampler", steps, count);
}

// The composite climbs the chain's last step itself, from "Upsampler" and "Downsampler" level 1
// as a full-size dispatch would have, and adds the result without ever storing it: a full-size
// image write and read less every frame. A chain of one level adds no glow.
void FinalRenderPassTask(kiln_command_list *list, void *user_data)
{
    Editor &editor = EditorOf(user_data);
    kiln_resource_node *scene = FindSceneTarget(list);
    kiln_resource_node *up = kiln_GetPassInputResource(list, "Upsampler");
    kiln_resource_node *down = kiln_GetPassInputResource(list, "Downsampler");
    kiln_resource_node *composite = kiln_GetPassOutputResource(list, "Composite Target");
    if (!scene || !up || !down || !composite || !BindPipeline(list, editor.pass_through_pipeline)) return;
    // Both chain indexes start as KILN_NO_INDEX, which tells the shader to show the scene without
    // glow. They are only replaced together.
    FinalRenderConstants constants{kiln_GetTransientImageBindlessIndex(list, scene, kSampledBinding),
                                   KILN_NO_INDEX,
                                   KILN_NO_INDEX,
                                   editor.preview_render_set.sampler_index,
                                   SelectedBloomValues(editor).alpha,
                                   0};
    // Level 1 of both chains is read, so the shorter of the two decides.
    if (std::min(kiln_GetResourceMipLevels(up), kiln_GetResourceMipLevels(down)) >= 2) {
        const uint32_t *up_sampled = kiln_GetMipBindlessIndexes(list, up, kSampledBinding);
        const uint32_t *down_sampled = kiln_GetMipBindlessIndexes(list, down, kSampledBinding);
        if (up_sampled && down_sampled) {
            constants.coarser_index = up_sampled[1];
            constants.downsampled_index = down_sampled[1];
        }
    }
    ViewportOf(list, composite);
    kiln_cmd_SendPushConstants(list, &constants, sizeof(constants));
    kiln_cmd_Draw(list, 3, 1, 0, 0);
}

//-----------------------------------------------------------------------------
// Post-processing
//-----------------------------------------------------------------------------

TonemapConstants MakeTonemapConstants(Editor &editor)
{
    // Has to live as long as `p`, which refers to it when there is no record.
    PostProcessSettings defaults;
    const PostProcessSettings *block = SelectedPostProcess(editor, editor.animation_view_visible);
    const PostProcessSettings &p = block ? *block : defaults;
    TonemapConstants c{};
    c.scene_index = KILN_NO_INDEX;
    c.background_index = KILN_NO_INDEX;
    c.sampler_index = editor.preview_render_set.sampler_index;
    c.exposure = p.exposure;
    c.white_point = p.white_point;
    c.contrast = p.contrast;
    c.saturation = p.saturation;
    c.vignette_strength = p.vignette_strength;
    c.vignette_radius = p.vignette_radius;
    c.chromatic_aberration = p.chromatic_aberration;
    for (int i = 0; i < 3; ++i) {
        c.lift[i] = p.lift[i];
        c.gamma[i] = p.gamma[i];
        c.gain[i] = p.gain[i];
    }
    c.radial_blur = p.radial_blur;
    c.blur_centre[0] = p.blur_centre[0];
    c.blur_centre[1] = p.blur_centre[1];
    c.blur_falloff = p.blur_falloff;
    c.blur_radius = p.blur_radius;
    c.blur_radius_falloff = p.blur_radius_falloff;
    c.sharpen = p.sharpen;
    // Placeholders, since the output's size is not known here; TonemapPassTask replaces them when
    // it has an output target.
    c.inverse_width = 1.0f;
    c.inverse_height = 1.0f;
    // The mask applies only on tab 1, so leaving that tab turns it off without clearing the
    // editor's switch.
    c.magenta_mask = editor.magenta_mask && editor.active_preview_tab == 1 ? 1u : 0u;

    // The stored blur centre is kept unless the record asks to follow the effect and the radial
    // blur is above 0. With no record the defaults are used as they are.
    if (block && p.use_effect_position && p.radial_blur > 0.0f && editor.preview_render_set.uniform_buffer.value) {
        // The blur follows the effect on screen, through the preview renderer's current camera.
        const ParticleUniforms *uniforms =
            (const ParticleUniforms *)kiln_GetUniformBufferData(editor.preview_render_set.uniform_buffer);
        kiln_vec3 point{editor.effect_position.x, editor.effect_position.y, editor.effect_position.z};
        float width = editor.preview_render_size.x, height = editor.preview_render_size.y;
        if (editor.animation_view_visible) {
            // The Export view places the effect and sizes the frame by its own settings, so both
            // the point and the size are taken from there; mixing them with the preview's would
            // put the centre elsewhere.
            if (gmr_animation_settings *settings = AnimationSettingsOf(editor.selected_effect)) {
                point = kiln_vec3{settings->position_x, settings->position_y, settings->position_z};
                width = settings->frame_width;
                height = settings->frame_height;
            }
        }
        gmr_preview_camera_settings *camera = CameraSettingsOf(editor.selected_effect);
        // Sizes under one pixel are refused because they divide the result below. The stored
        // centre then stays.
        if (uniforms && width >= 1.0f && height >= 1.0f) {
            const kiln_vec2 screen =
                camera && camera->preview_camera_view_mode == 1
                    ? kiln_WorldToScreen(point, width, height, uniforms->projection, uniforms->view)
                    : kiln_WorldToScreenOrtho(point, width, height, uniforms->projection, uniforms->view);
            // From pixels to a fraction of the frame: x 480 in a frame 960 wide gives 0.5. The
            // point may lie off screen, so the centre can be below 0 or above 1.
            c.blur_centre[0] = screen.x / width;
            c.blur_centre[1] = screen.y / height;
        }
    }
    return c;
}

void TonemapPassTask(kiln_command_list *list, void *user_data)
{
    Editor &editor = EditorOf(user_data);
    // With bloom the composite already holds scene and glow, so it replaces the scene as the
    // source.
    kiln_resource_node *scene =
        editor.bloom_enabled ? kiln_GetPassInputResource(list, "Composite Target") : FindSceneTarget(list);
    // A graph built before bloom was switched reads what it has.
    if (!scene) scene = kiln_GetPassInputResource(list, "Composite Target");
    if (!scene) scene = FindSceneTarget(list);
    kiln_resource_node *background = kiln_GetPassInputResource(list, "Background Target");
    TonemapConstants constants = MakeTonemapConstants(editor);
    if (scene) constants.scene_index = kiln_GetTransientImageBindlessIndex(list, scene, kArrayBinding);
    if (background) constants.background_index = kiln_GetTransientImageBindlessIndex(list, background, kArrayBinding);
    constants.has_background = background ? 1u : 0u;
    kiln_resource_node *output = kiln_GetPassOutputResource(list, "Tonemapped Target");
    // The same pass writes either of two outputs depending on the graph it was built into, so the
    // second name is tried when the first is absent.
    if (!output) output = kiln_GetPassOutputResource(list, "Post Process Output");
    if (output) {
        // The size of one output pixel as a fraction of the image, with an empty side counted as 1
        // to avoid dividing by zero.
        constants.inverse_width = 1.0f / (float)std::max(1u, kiln_GetResourceWidth(output));
        constants.inverse_height = 1.0f / (float)std::max(1u, kiln_GetResourceHeight(output));
        ViewportOf(list, output);
    }
    if (scene && BindPipeline(list, editor.tonemap_pipeline)) {
        kiln_cmd_SendPushConstants(list, &constants, sizeof(constants));
        kiln_cmd_Draw(list, 3, 1, 0, 0);
    }
    // Drawn after the tonemap triangle in the same pass, so exposure, contrast and the other
    // adjustments do not touch the lines and widgets. It runs even when there was no scene to
    // tonemap.
    OverlayDraws(list, editor);
}

//-----------------------------------------------------------------------------
// Image callbacks
//-----------------------------------------------------------------------------

void BindPresetTargetImage(const ImDrawList *, const ImDrawCmd *command)
{
    Editor *editor = CallbackEditor(command);
    if (!editor) return;
    static const char *const names[] = {"Preset Target"};
    BindTargetImage(command, editor->preset_image, names, 1, editor->imgui_renderer.pipeline_template);
}

void BindTonemappedTargetImage(const ImDrawList *, const ImDrawCmd *command)
{
    Editor *editor = CallbackEditor(command);
    if (!editor) return;
    static const char *const names[] = {"Tonemapped Target"};
    BindTargetImage(command, editor->preview_tab_image, names, 1, editor->imgui_renderer.pipeline_template);
}

void BindShapeTargetImage(const ImDrawList *, const ImDrawCmd *command)
{
    Editor *editor = CallbackEditor(command);
    if (!editor) return;
    static const char *const names[] = {"Shape Target"};
    // The shape preview is the one image drawn with the sprite blend pipeline; the other callbacks
    // use ImGui's usual one.
    BindTargetImage(command, editor->gradient_preview_image, names, 1, editor->imgui_sprite_blend_pipeline);
}

void BindAnimationTargetImage(const ImDrawList *, const ImDrawCmd *command)
{
    Editor *editor = CallbackEditor(command);
    if (!editor) return;
    // Ordered from the most processed image to the least, since BindTargetImage takes the first
    // one present: the tonemapped image, else the one with bloom, else the plain sprite sheet.
    static const char *const names[] = {"Tonemapped Target", "Composite Target", "Sprite Sheet Tab Target"};
    BindTargetImage(command, editor->animation_tab_image, names, 3, editor->imgui_renderer.pipeline_template);
}

} // namespace gmr_editor

// The main frame graph: which targets and passes a frame needs, built once per key and cached
// by the renderer, plus the size providers that let a cached graph follow window resizes.
#include "render/main_frame_graph.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "editor/shell/editor.h"
#include "editor/shell/test_seams.h"
#include "render/particle_renderer.h"
#include "render/preview_camera.h"

namespace gmr_editor {

namespace {

// Formats of the targets.
constexpr uint32_t kHdrFormat = 97;   // R16G16B16A16_SFLOAT
// Used by the background and the preset thumbnail; the other colour targets in this graph are HDR,
// the tonemapped one included.
constexpr uint32_t kLdrFormat = 37;   // R8G8B8A8_UNORM
constexpr uint32_t kFlagsNone = 0;
constexpr uint32_t kFlagsCopy = KILN_TRANSIENT_IMAGE_TRANSFER_SOURCE | KILN_TRANSIENT_IMAGE_TRANSFER_DESTINATION;
constexpr uint32_t kFlagsShown = KILN_TRANSIENT_IMAGE_ARRAY_VIEW; // read through binding 3
// Used when no post-processing block is selected, and as the fixed level count of "Preview Tab
// Target" while bloom is on, whatever the block asks for.
constexpr uint32_t kDefaultBloomMips = 7;
// A full chain of the largest image the device may make; more levels could not exist.
constexpr uint32_t kMaxBloomMips = 16;
constexpr uint32_t kBufferStorage = 0;
constexpr uint32_t kBufferVertex = KILN_TRANSIENT_BUFFER_VERTEX;
constexpr uint32_t kBufferIndex = KILN_TRANSIENT_BUFFER_INDEX;

// Lets a pass exist in the graph, with its outputs connected, without recording any commands.
void NoTask(kiln_command_list *, void *) {}

// Turns a UI or settings size into a pixel count, dropping the fraction: 0.4 gives 1, 640.9 gives
// 640 and 100000 gives 65536. The result is never 0, which SetProvidedSize relies on.
uint32_t AtLeastOne(float value)
{
    // NaN and negatives give 1; the cap keeps the cast to an integer defined.
    if (!(value >= 1.0f)) return 1;
    if (value >= 65536.0f) return 65536;
    return (uint32_t)value;
}

kiln_transient_image_desc ImageDesc(uint32_t format, uint32_t flags, uint32_t width, uint32_t height, uint32_t mips)
{
    return kiln_transient_image_desc{format, flags, width, height, mips, 1};
}

// An emitter takes precedence over a ribbon: if the selected emitter has no usable shape, the
// answer is null even when a ribbon is selected too. BuildMainFrameGraph uses this to decide
// whether "Shape Target" exists, and ProvideShapeTargetSize asks again for the size at that
// moment.
gmr_image_data *SelectedShape(Editor &editor)
{
    gmr_effect_descriptor *emitter = editor.selected_emitter ? editor.selected_emitter : editor.selected_ribbon;
    if (!emitter || !emitter->shape || !emitter->shape->image) return nullptr;
    return emitter->shape;
}

// Creates an image node and, when a provider is given, attaches the provider together with the
// editor it needs. The providers read the editor back through NodeEditor, so setting one without
// the other would leave the node at its declared 1 x 1 size.
kiln_resource_node *AddTarget(const char *name, kiln_transient_image_desc desc, kiln_resource_provider provider,
                              Editor &editor)
{
    kiln_resource_node *node = kiln_AddTransientImageResource(name, desc);
    if (node && provider) {
        kiln_SetResourceUserData(node, &editor);
        kiln_SetResourceImageProvider(node, provider);
    }
    return node;
}

kiln_resource_node *AddBuffer(const char *name, uint32_t flags, uint64_t size)
{
    // A stage without ribbons answers 0; a buffer still needs a size to be placed.
    return kiln_AddTransientBufferResource(name, kiln_transient_buffer_desc{flags, std::max<uint64_t>(size, 16)});
}

// The cast is unchecked, so a node handed to a size provider must carry an Editor as its user
// data, as AddTarget arranges. Null comes back for a null node or one with no user data, and the
// providers then leave the size alone.
Editor *NodeEditor(kiln_resource_node *node) { return node ? (Editor *)kiln_GetResourceUserData(node) : nullptr; }

// This count goes into the cache key and is also read by the size providers through
// DeclaredMipLevels, so both must keep using this one function to agree on the length of the
// chain.
uint32_t BloomMipLevels(Editor &editor)
{
    const PostProcessSettings *block = SelectedPostProcess(editor, editor.animation_view_visible);
    if (!block) return kDefaultBloomMips;
    // The clamp is done on the signed value before the cast, so a setting of -3 gives 1 rather
    // than a huge unsigned number, and 40 gives 16.
    return (uint32_t)std::clamp<int32_t>(block->bloom_mip_levels, 1, (int32_t)kMaxBloomMips);
}

// The levels a target was declared with, found again from the switches that chose them: the
// node's own count may have been lowered for an earlier, smaller size.
uint32_t DeclaredMipLevels(Editor &editor, kiln_resource_node *node)
{
    // Targets are told apart by their exact names, so a renamed bloom or preview target would fall
    // through to a single level. The counts here must also match the descriptions made in
    // BuildMainFrameGraph.
    const char *name = node->name ? node->name : "";
    if (!strcmp(name, "Downsampler") || !strcmp(name, "Upsampler")) return BloomMipLevels(editor);
    if (!strcmp(name, "Preview Tab Target") && editor.bloom_enabled) return kDefaultBloomMips;
    return 1;
}

// Sizes below a pixel give one; a chain never has more levels than the size allows, so a
// small preview shortens its bloom chain instead of asking for an image that cannot exist.
void SetProvidedSize(Editor &editor, kiln_resource_node *node, float width, float height)
{
    // Both values are at least 1, which the level count below needs: __builtin_clz is undefined
    // for 0.
    const uint32_t w = AtLeastOne(width), h = AtLeastOne(height);
    kiln_SetResourceWidth(node, w);
    kiln_SetResourceHeight(node, h);
    // The bit width of the longer side is the length of a full chain down to one pixel. For 300 x
    // 200 that is 32 - 23 = 9 levels, for 40 x 20 it is 32 - 26 = 6.
    const uint32_t chain = 32u - (uint32_t)__builtin_clz(std::max(w, h));
    // With seven bloom levels declared, a 40 x 20 preview gets six. Starting again from the
    // declared count, not from the node's current one, lets the chain grow back when the window is
    // enlarged.
    node->image.info.mip_levels = std::min(DeclaredMipLevels(editor, node), chain);
}

// Runs each time a graph is requested, before the cache is searched, because a cached graph skips
// the building code while the visible tab, layer and tile setting may have changed since it was
// built.
void ResetSpriteDataPass(Editor &editor)
{
    SpriteDataPassParams &pass = editor.sprite_data_pass;
    // The name has to match the one BuildMainFrameGraph gives the target that the playback passes
    // draw into.
    pass.target_name = editor.animation_view_visible ? "Sprite Sheet Tab Target" : "Preview Tab Target";
    for (float &c : pass.clear_color) c = 0.0f;
    pass.layer = editor.animation_view_visible ? editor.anim_billboard_layer : editor.preview_render_set.layer;
    pass.draw_grid = 1;
    pass.tile = 0;
    // Tiling stays off unless the animation view is visible, an effect is selected and its
    // animation settings have bit 1 (value 2) set.
    if (editor.animation_view_visible && editor.selected_effect)
        if (gmr_animation_settings *settings = AnimationSettingsOf(editor.selected_effect))
            pass.tile = (settings->animation_flags & 2u) ? 1 : 0; // "Seamless"
}

void CopyPresetRibbonData(Editor &editor)
{
    // The low bit selects one of two staging sets, so consecutive frames write to different
    // buffers.
    const uint32_t frame = kiln_CurrentFIF(editor.render_context) & 1u;
    RibbonStagingSet &staging = editor.preset_ribbon_staging;
    // Instances and segments are both required, so nothing is copied until the two buffers exist
    // for this frame. The emitter buffer is optional and is passed as null when it is missing.
    if (!staging.instances[frame] || !staging.segments[frame]) return;
    gmr_CopyStageRibbonData(editor.preset_stage, (gmr_ribbon_path_point *)kiln_BufferData(staging.instances[frame]),
                            (gmr_ribbon_segment *)kiln_BufferData(staging.segments[frame]),
                            staging.emitters[frame] ? (gmr_gpu_emitter_state *)kiln_BufferData(staging.emitters[frame])
                                                    : nullptr);
}

// "Tonemap Pass" on `scene`, writing a new "Tonemapped Target". Its full-screen draw writes every
// pixel, so the target is not cleared first.
kiln_resource_node *AddTonemap(Editor &editor, kiln_resource_node *scene, kiln_resource_node *background,
                               kiln_transient_image_desc desc, kiln_resource_provider provider)
{
    kiln_resource_node *tonemapped = AddTarget("Tonemapped Target", desc, provider, editor);
    kiln_BeginRenderPass("Tonemap Pass");
    // The scene may be the raw target or the composite from AddBloomPasses; this pass treats them
    // alike. The background is connected as a second input, so "Background Pass" has to be in the
    // graph as well.
    kiln_ConnectInput(scene);
    kiln_ConnectInput(background);
    kiln_ConnectOverwrittenOutput(tonemapped);
    kiln_SetPassTask(TonemapPassTask, &editor);
    kiln_EndPass();
    return tonemapped;
}

// Ribbon buffers of one stage or of all stages, in the order the passes connect them.
struct RibbonBufferSizes {
    // Sizes in bytes. BuildMainFrameGraph fills this struct by position with instances first,
    // while the name arrays given to AddRibbonBuffers start with segments; swapping fields here
    // would silently exchange two buffer sizes.
    uint64_t instances, segments, emitters, vertices, indexes;
};

struct RibbonNodes {
    kiln_resource_node *segments, *instances, *emitters, *vertices, *indexes;
};

// The names must come in the order segments, instances, emitters, vertices, indexes. Only the last
// two buffers get vertex and index usage, since the draw passes read those and the first three
// only feed the compute pass.
RibbonNodes AddRibbonBuffers(const char *const names[5], const RibbonBufferSizes &sizes)
{
    RibbonNodes nodes;
    nodes.segments = AddBuffer(names[0], kBufferStorage, sizes.segments);
    nodes.instances = AddBuffer(names[1], kBufferStorage, sizes.instances);
    nodes.emitters = AddBuffer(names[2], kBufferStorage, sizes.emitters);
    nodes.vertices = AddBuffer(names[3], kBufferVertex, sizes.vertices);
    nodes.indexes = AddBuffer(names[4], kBufferIndex, sizes.indexes);
    return nodes;
}

// "Transfer Ribbon Data" and "Compute Ribbons" of one ribbon set.
void AddRibbonBuildPasses(const RibbonNodes &nodes, kiln_pass_task transfer, kiln_pass_task compute, void *user_data)
{
    // The three buffers written here are the inputs of the compute pass below, and that link is
    // what makes the graph run the transfer first. The user data goes to both tasks: the editor
    // for the live preview, a RibbonPassData for the preset thumbnail.
    kiln_BeginTransferPass("Transfer Ribbon Data");
    kiln_ConnectOutput(nodes.segments);
    kiln_ConnectOutput(nodes.instances);
    kiln_ConnectOutput(nodes.emitters);
    kiln_SetPassTask(transfer, user_data);
    kiln_EndPass();

    kiln_BeginComputePass("Compute Ribbons");
    kiln_ConnectInput(nodes.segments);
    kiln_ConnectInput(nodes.instances);
    kiln_ConnectInput(nodes.emitters);
    kiln_ConnectOutput(nodes.vertices);
    kiln_ConnectOutput(nodes.indexes);
    kiln_SetPassTask(compute, user_data);
    kiln_EndPass();
}

kiln_layer *LayerOf(kiln_layer_handle handle) { return (kiln_layer *)kiln_ResolveHandleIfSet(handle); }

} // namespace

// The blocks are the effect's: the selected item's own state is an emitter's while one is selected,
// and none is held while only the effect is.
const PostProcessSettings *SelectedPostProcess(Editor &editor, bool animation)
{
    // Null here or below means there is no block to read; BloomMipLevels then falls back to its
    // default count.
    if (!editor.selected_effect) return nullptr;
    ItemEditorState *state = editor.FindItemState(gmr_GetUserData(editor.selected_effect));
    if (!state) return nullptr;
    // The pointer refers into the item's state and is not a copy, so it should be read at once
    // rather than kept across changes to the items.
    return animation ? &state->animation_post_process : &state->preview_post_process;
}

// Packs the switches into bits and adds the bloom level count. A change in any of them gives a
// different key, so the cache cannot answer with a graph built for other values. A new condition
// that changes the passes or targets needs its own bit here, or a stale graph would be reused.
MainGraphKey MakeMainGraphKey(Editor &editor, bool preview_gpu_work, bool preset_gpu_work)
{
    uint32_t bits = kGraphAlwaysSet;
    if (editor.preview_view_visible) bits |= kGraphPreviewVisible;
    if (preview_gpu_work) bits |= kGraphPreviewGpuWork;
    // The order matters: playability is asked about only once the bake has finished.
    // BuildMainFrameGraph repeats the same test when it chooses between the playback passes and an
    // empty one.
    if (editor.sprite_data_view_visible && editor.bake_finished.load() && editor.SpriteDataPlayable())
        bits |= kGraphSpriteDataReady;
    if (editor.animation_view_visible) bits |= kGraphAnimationVisible;
    if (editor.selected_emitter || editor.selected_ribbon) bits |= kGraphShapePreview;
    if (editor.preset_preview_active) bits |= kGraphPresetPreview;
    if (editor.bloom_enabled) bits |= kGraphBloom;
    if (editor.magenta_mask) bits |= kGraphMagentaMask;
    if (preset_gpu_work) bits |= kGraphPresetGpuWork;
    if (kiln_ImGuiHasDrawData(&editor.imgui_renderer)) bits |= kGraphImGuiDrawData;
    return MainGraphKey{bits, BloomMipLevels(editor)};
}

// Also sizes the background, the depth buffer and the preview's bloom and tonemap targets, so they
// stay equal in size.
void *ProvidePreviewTargetSize(kiln_context *, kiln_resource_node *node)
{
    Editor *editor = NodeEditor(node);
    if (!editor) return nullptr;
    // While the animation view is visible these targets take the animation's frame size. The
    // background is then an input to the sprite sheet's tonemap and so matches it in size. Without
    // settings the preview window's size is used instead.
    if (editor->animation_view_visible && test_seams.has_valid_selected_effect(*editor)) {
        if (gmr_animation_settings *settings = AnimationSettingsOf(editor->selected_effect)) {
            SetProvidedSize(*editor, node, settings->frame_width, settings->frame_height);
            return nullptr;
        }
    }
    SetProvidedSize(*editor, node, editor->preview_render_size.x, editor->preview_render_size.y);
    return nullptr;
}

void *ProvideAnimationTargetSize(kiln_context *, kiln_resource_node *node)
{
    Editor *editor = NodeEditor(node);
    if (!editor) return nullptr;
    // Without settings the size passed on is 0 x 0, which SetProvidedSize turns into a single
    // pixel, so the target stays valid.
    gmr_animation_settings *settings = AnimationSettingsOf(editor->selected_effect);
    SetProvidedSize(*editor, node, settings ? settings->frame_width : 0.0f, settings ? settings->frame_height : 0.0f);
    return nullptr;
}

void *ProvideShapeTargetSize(kiln_context *, kiln_resource_node *node)
{
    Editor *editor = NodeEditor(node);
    if (!editor) return nullptr;
    // The shape is looked up afresh, so a cached graph follows a change of selection. If no shape
    // is left the target shrinks to one pixel.
    gmr_image_data *shape = SelectedShape(*editor);
    SetProvidedSize(*editor, node, shape ? shape->width : 0.0f, shape ? shape->height : 0.0f);
    return nullptr;
}

kiln_resource_node *AddBloomPasses(Editor &editor, kiln_resource_node *scene, kiln_transient_image_desc downsample,
                                   kiln_transient_image_desc composite, kiln_resource_provider provider)
{
    // The three targets share one provider so that they follow the same size as the scene. The
    // first two also share a description, because the upsampler works through the same chain of
    // levels as the downsampler; the composite has its own.
    kiln_resource_node *down = AddTarget("Downsampler", downsample, provider, editor);
    kiln_resource_node *up = AddTarget("Upsampler", downsample, provider, editor);
    kiln_resource_node *out = AddTarget("Composite Target", composite, provider, editor);

    kiln_BeginComputePass("Downsampler Pass");
    kiln_ConnectInput(scene);
    kiln_ConnectOutput(down);
    kiln_SetPassTask(DownsamplerPassTask, &editor);
    kiln_EndPass();

    kiln_BeginComputePass("Upsampler Pass");
    kiln_ConnectInput(down);
    kiln_ConnectOutput(up);
    kiln_SetPassTask(UpsamplerPassTask, &editor);
    kiln_EndPass();

    kiln_BeginRenderPass("Final Render");
    // The composite reads the untouched scene as well as both chains, so this pass depends on the
    // two compute passes above and must come after them.
    kiln_ConnectInput(scene);
    kiln_ConnectInput(down);
    kiln_ConnectInput(up);
    kiln_ConnectOverwrittenOutput(out);
    kiln_SetPassTask(FinalRenderPassTask, &editor);
    kiln_EndPass();
    return out;
}

// Work that has to happen each frame comes first: the preset ribbon copy, the key and the
// sprite-data settings. Only then is the cache searched, and a hit returns before anything is
// declared. On a miss the passes are declared in the order they depend on each other, ending with
// the one that writes the swapchain.
kiln_frame_graph *BuildMainFrameGraph(Editor &editor)
{
    // The null test comes before the stage is queried. A stage that is being recorded counts as
    // having no GPU work, so the live preview leaves out its ribbon passes for that time.
    const bool preview_gpu =
        editor.preview_stage && !editor.preview_stage_recording && gmr_StageHasGPUWork(editor.preview_stage);
    const bool preset_gpu = editor.preset_stage && gmr_StageHasGPUWork(editor.preset_stage);
    // The preset thumbnail's ribbons are copied every frame, cached graph or not.
    if (preset_gpu) CopyPresetRibbonData(editor);

    const MainGraphKey key = MakeMainGraphKey(editor, preview_gpu, preset_gpu);
    ResetSpriteDataPass(editor);

    kiln_frame_graph_cache_key cache_key;
    // The key is handed over as raw bytes with its size, so any padding inside MainGraphKey would
    // have to be set the same way each time for equal keys to match.
    kiln_InitialiseCacheKey(&cache_key, editor.render_context, &key, sizeof(key));
    if (kiln_frame_graph *cached = kiln_GetCachedFrameGraph(editor.render_context, &cache_key)) return cached;
    if (kiln_BeginFrameGraph(editor.render_context, "Main Frame Graph", &cache_key) != 1) return nullptr;

    const bool bloom = editor.bloom_enabled;
    const uint32_t mips = key.bloom_mip_levels;
    // Sizes of 0 stand for the swapchain's until the providers set them at each execution.
    const kiln_transient_image_desc preview_desc =
        ImageDesc(kHdrFormat, bloom ? kFlagsCopy : kFlagsShown, 1, 1, bloom ? kDefaultBloomMips : 1);
    // The targets that get a size provider are declared as 1 x 1 and take their real size from it,
    // which is why window sizes are not part of the cache key.
    const kiln_transient_image_desc background_desc = ImageDesc(kLdrFormat, kFlagsShown, 1, 1, 1);
    const kiln_transient_image_desc depth_desc =
        ImageDesc(KILN_FORMAT_DEVICE_DEPTH, bloom ? kFlagsCopy : kFlagsNone, 1, 1, 1);
    // Uses the level count held in the key, so a graph with another chain length is cached
    // separately.
    const kiln_transient_image_desc bloom_desc = ImageDesc(kHdrFormat, kFlagsCopy, 1, 1, mips);
    // The composite is shown through binding 3 (tonemap, Export window), which wants an array view.
    const kiln_transient_image_desc composite_desc = ImageDesc(kHdrFormat, kFlagsShown, 1, 1, 1);
    const kiln_transient_image_desc tonemapped_desc = ImageDesc(kHdrFormat, kFlagsShown, 1, 1, 1);
    const kiln_transient_image_desc frame_desc = ImageDesc(kHdrFormat, kFlagsShown, 1, 1, 1);

    gmr_stage *preview_stage = editor.preview_stage;
    const RibbonBufferSizes preview_sizes{
        gmr_GetStageRibbonInstancesSize(preview_stage), gmr_GetStageRibbonSegmentsSize(preview_stage),
        gmr_GetStageEmitterBufferSize(preview_stage), gmr_GetStageRibbonVertexBufferSize(preview_stage, 0),
        gmr_GetStageRibbonIndexBufferSize(preview_stage)};
    // These are totals over the stages rather than the sizes of the preset stage, so the buffers
    // do not depend on which preset is being shown.
    const RibbonBufferSizes preset_sizes{gmr_GetTotalRibbonInstancesSize(), gmr_GetTotalRibbonSegmentsSize(),
                                         gmr_GetTotalEmitterBufferSize(), gmr_GetTotalRibbonVertexBufferSize(0),
                                         gmr_GetTotalRibbonIndexBufferSize()};
    kiln_layer *preview_layer = LayerOf(editor.preview_render_set.layer);
    kiln_layer *preset_layer = LayerOf(editor.preset_render_set.layer);
    kiln_ImportSwapchainResource();

    // Stays null when neither the preview nor the sprite-data view is visible; the tonemap step
    // and the ImGui inputs further down test for that.
    kiln_resource_node *preview_target = nullptr;
    if (editor.preview_view_visible || editor.sprite_data_view_visible)
        preview_target = AddTarget("Preview Tab Target", preview_desc, ProvidePreviewTargetSize, editor);

    kiln_resource_node *background = AddTarget("Background Target", background_desc, ProvidePreviewTargetSize, editor);
    // The floor's one quad never fails its depth test, but without a depth buffer the software
    // driver draws it another way that rounds a few floor pixels differently: the buffer stays.
    kiln_resource_node *depth = AddTarget("Preview Depth Buffer", depth_desc, ProvidePreviewTargetSize, editor);
    kiln_MarkResourcePersistent(depth);
    kiln_BeginRenderPass("Background Pass");
    kiln_ConnectOutput(background);
    kiln_ConnectOutput(depth);
    kiln_SetPassTask(BackgroundPassTask, &editor);
    kiln_EndPass();

    // The live preview takes precedence when both views are visible, since they share one target.
    if (editor.preview_view_visible) {
        kiln_resource_node *write = kiln_AddInstanceLayerResource("Write particle buffer", preview_layer, 0);
        kiln_resource_node *read = kiln_AddInstanceLayerResource("Read particle buffer", preview_layer, 1);
        kiln_BeginTransferPass("Upload GMR Pass");
        kiln_ConnectOutput(write);
        kiln_ConnectOutput(read);
        // This task takes the layer itself as user data, unlike most of the others, which take the
        // editor.
        kiln_SetPassTask(kiln_UploadInstanceLayerData, preview_layer);
        kiln_EndPass();
        if (preview_gpu) {
            static const char *const names[5] = {"Ribbon Segment Buffer", "Ribbon Instance Buffer", "Emitter Buffer",
                                                 "Ribbon Vertex Buffer", "Ribbon Index Buffer"};
            const RibbonNodes ribbons = AddRibbonBuffers(names, preview_sizes);
            AddRibbonBuildPasses(ribbons, TransferRibbonDataTask, ComputeRibbonsTask, &editor);
            kiln_BeginRenderPass("Preview Pass");
            // Connecting the vertex and index buffers makes the preview wait for "Compute
            // Ribbons". The pass is begun separately in each branch because the ribbon passes must
            // be begun and ended before it.
            kiln_ConnectInput(write);
            kiln_ConnectInput(read);
            kiln_ConnectInput(ribbons.vertices);
            kiln_ConnectInput(ribbons.indexes);
        } else {
            kiln_BeginRenderPass("Preview Pass");
            kiln_ConnectInput(write);
            kiln_ConnectInput(read);
        }
        kiln_ConnectOutput(preview_target);
        kiln_SetPassTask(PreviewPassTask, &editor);
        kiln_EndPass();
    } else if (editor.sprite_data_view_visible) {
        if (editor.bake_finished.load() && editor.SpriteDataPlayable()) {
            AddSpriteDataPlaybackPasses(editor, preview_target);
        } else {
            // With nothing to play, an empty pass still writes the target, so the tonemap pass has
            // a produced image to read.
            kiln_BeginRenderPass("Sprite Data Pass");
            kiln_ConnectOutput(preview_target);
            kiln_SetPassTask(NoTask, nullptr);
            kiln_EndPass();
        }
    }

    kiln_resource_node *preview_final = preview_target;
    // This test and the one for the animation view below exclude each other, so the bloom targets
    // and "Tonemapped Target" are added at most once to a graph. While the animation view is
    // visible, the preview is shown without bloom or tonemapping.
    if (preview_target && !editor.animation_view_visible) {
        kiln_resource_node *scene = preview_target;
        if (bloom) scene = AddBloomPasses(editor, preview_target, bloom_desc, composite_desc, ProvidePreviewTargetSize);
        preview_final = AddTonemap(editor, scene, background, tonemapped_desc, ProvidePreviewTargetSize);
    }

    kiln_resource_node *animation_final = nullptr;
    if (editor.animation_view_visible) {
        kiln_resource_node *sheet = AddTarget("Sprite Sheet Tab Target", frame_desc, ProvideAnimationTargetSize, editor);
        // Playback has to fill the sheet before the bloom or tonemap passes take it as their
        // scene.
        AddSpriteDataPlaybackPasses(editor, sheet);
        kiln_resource_node *scene = sheet;
        if (bloom) scene = AddBloomPasses(editor, sheet, bloom_desc, composite_desc, ProvideAnimationTargetSize);
        animation_final = AddTonemap(editor, scene, background, frame_desc, ProvideAnimationTargetSize);
    }

    kiln_resource_node *shape_target = nullptr;
    if (SelectedShape(editor)) {
        shape_target = AddTarget("Shape Target", frame_desc, ProvideShapeTargetSize, editor);
        kiln_SetResourceClearColor(shape_target, 0.0f, 0.0f, 0.0f, 0.0f);
        kiln_BeginRenderPass("Draw Shape Preview");
        kiln_ConnectOutput(shape_target);
        kiln_SetPassTask(ShapePreviewPassTask, &editor);
        kiln_EndPass();
    }

    kiln_resource_node *preset_target = nullptr;
    if (editor.preset_preview_active) {
        kiln_resource_node *write = kiln_AddInstanceLayerResource("Preset Write particle buffer", preset_layer, 0);
        kiln_resource_node *read = kiln_AddInstanceLayerResource("Preset Read particle buffer", preset_layer, 1);
        // The thumbnail has a fixed size and no provider, so window resizes do not affect it.
        preset_target = kiln_AddTransientImageResource(
            "Preset Target", ImageDesc(kLdrFormat, kFlagsShown, kPresetThumbnailSize, kPresetThumbnailSize, 1));
        kiln_SetResourceClearColor(preset_target, 0.0f, 0.0f, 0.0f, 1.0f);
        kiln_BeginTransferPass("Upload Preset GMR Pass");
        kiln_ConnectOutput(write);
        kiln_ConnectOutput(read);
        kiln_SetPassTask(kiln_UploadInstanceLayerData, preset_layer);
        kiln_EndPass();
        kiln_BeginRenderPass("Preset Preview Pass");
        kiln_ConnectInput(write);
        kiln_ConnectInput(read);
        kiln_ConnectOutput(preset_target);
        kiln_SetPassTask(PresetPreviewPassTask, &editor);
        kiln_EndPass();
        if (preset_gpu) {
            static const char *const names[5] = {"Preset Ribbin Segment Buffer", "Preset Ribbon Instance Buffer",
                                                 "Preset Emitter Buffer", "Preset Ribbon Vertex Buffer",
                                                 "Preset Ribbon Index Buffer"};
            const RibbonNodes ribbons = AddRibbonBuffers(names, preset_sizes);
            // The pass data lives in the editor, not on the stack, because the tasks receive its
            // address and run after this function has returned.
            RibbonPassData &pass = editor.preset_ribbon_pass;
            pass.stage = editor.preset_stage;
            pass.staging = &editor.preset_ribbon_staging;
            pass.renderer = &editor.preset_render_set;
            pass.gpu_graph_indexes = editor.gpu_graph_indexes;
            pass.segments = ribbons.segments;
            pass.instances = ribbons.instances;
            pass.emitters = ribbons.emitters;
            pass.vertices = ribbons.vertices;
            pass.indexes = ribbons.indexes;
            AddRibbonBuildPasses(ribbons, TransferPresetRibbonDataTask, ComputePresetRibbonsTask, &pass);
            kiln_BeginRenderPass("Draw Ribbons Pass");
            kiln_ConnectInput(ribbons.vertices);
            kiln_ConnectInput(ribbons.indexes);
            // Writes the same target as "Preset Preview Pass", and is declared after it so that
            // the ribbons are drawn after the particles.
            kiln_ConnectOutput(preset_target);
            kiln_SetPassTask(DrawPresetRibbonsTask, &pass);
            kiln_EndPass();
        }
    }

    if (kiln_AddImGuiToFrameGraph(&editor.imgui_renderer, &editor.imgui_renderer.main_viewport)) {
        // Each image a window may show is connected as an input, so the passes that produce it
        // finish before ImGui samples it. Targets not made for this graph are null and are
        // skipped.
        for (kiln_resource_node *shown : {preview_final, animation_final, shape_target, preset_target})
            if (shown) kiln_ConnectInput(shown);
        kiln_ConnectSwapChainOutput();
        kiln_EndPass();
    } else {
        // Without an ImGui pass the swapchain image would have no pass writing it, so an empty one
        // takes its place.
        kiln_BeginRenderPass("Draw Nothing");
        kiln_ConnectSwapChainOutput();
        kiln_SetPassTask(NoTask, nullptr);
        kiln_EndPass();
    }
    return kiln_EndFrameGraph();
}

} // namespace gmr_editor

// The editor's frame graph: every off-screen image the windows show this frame (live preview,
// sprite-data playback, the Export window's animation, the shape preview, the preset thumbnail)
// and then the ImGui windows into the swapchain. Graphs are cached per MainGraphKey.
#pragma once

#include <cstdint>

#include <imgui.h>

#include "kiln.h"
#include "render/frame_graph_records.h"

namespace gmr_editor {

struct Editor;
struct ParticleRenderer;
struct PostProcessSettings;

//-----------------------------------------------------------------------------
// Building
//-----------------------------------------------------------------------------

// The graph to execute this frame, or null when the renderer refused to begin one. Main thread,
// between kiln_BeginFrame and kiln_EndFrame, after the stages were updated and the UI was drawn.
kiln_frame_graph *BuildMainFrameGraph(Editor &editor);
// The key of this frame's windows and switches; the GPU-work answers are the caller's.
MainGraphKey MakeMainGraphKey(Editor &editor, bool preview_gpu_work, bool preset_gpu_work);

// Size providers: the editor rides in the node's user data. Each sets the node's width and
// height (at least 1) and answers null.
void *ProvidePreviewTargetSize(kiln_context *context, kiln_resource_node *node);
void *ProvideAnimationTargetSize(kiln_context *context, kiln_resource_node *node);
void *ProvideShapeTargetSize(kiln_context *context, kiln_resource_node *node);

// The bloom chain on `scene`: "Downsampler", "Upsampler" and "Composite Target" with their three
// passes. Answers the composite node.
kiln_resource_node *AddBloomPasses(Editor &editor, kiln_resource_node *scene, kiln_transient_image_desc downsample,
                                   kiln_transient_image_desc composite, kiln_resource_provider provider);
// The baked playback into `target` (render/sprite_data_playback.cpp): the seven buffers the
// editor's animation manager sizes, "Transfer Animation Data", "Compute Sprite Data", "Compute
// Ribbon Geometry" and "Sprite Data Pass", which clears the target as `sprite_data_pass` says
// and draws the manager's playing instances into it.
void AddSpriteDataPlaybackPasses(Editor &editor, kiln_resource_node *target);

// The shape preview's block: frame `frame` of `shape` in `renderer`'s shape atlas, the ramp row of
// `ramp_id` ((bitmap << 16) | row) in its colour-ramp texture, and the over-life values curved
// alpha, alpha sharpness, intensity and gradient position, in that order. A frame the shape does
// not have shows the whole atlas layer 0.
ShapePreviewParams MakeShapePreviewParams(const gmr_image_data *shape, uint32_t frame, const ParticleRenderer &renderer,
                                          uint32_t ramp_id, const float overtime[4]);

//-----------------------------------------------------------------------------
// Pass tasks (command list, user data)
//-----------------------------------------------------------------------------

kiln_resource_node *FindSceneTarget(kiln_command_list *list);

void BackgroundPassTask(kiln_command_list *list, void *editor);
void TransferRibbonDataTask(kiln_command_list *list, void *editor);
void ComputeRibbonsTask(kiln_command_list *list, void *editor);
void PreviewPassTask(kiln_command_list *list, void *editor);
void DownsamplerPassTask(kiln_command_list *list, void *editor);
void UpsamplerPassTask(kiln_command_list *list, void *editor);
void FinalRenderPassTask(kiln_command_list *list, void *editor);
void TonemapPassTask(kiln_command_list *list, void *editor);
// Draws the selected emitter's shape frame, shaded by `shape_preview_params`, into "Shape Target".
void ShapePreviewPassTask(kiln_command_list *list, void *editor);
void PresetPreviewPassTask(kiln_command_list *list, void *editor);
void TransferPresetRibbonDataTask(kiln_command_list *list, void *pass_data);
void ComputePresetRibbonsTask(kiln_command_list *list, void *pass_data);
void DrawPresetRibbonsTask(kiln_command_list *list, void *pass_data);

// Drawing steps the tasks share.
// `filled_by` is the renderer whose hand-over filled the layer (the import-library renderer draws
// the preview renderer's layer); null for `renderer` itself.
void DrawParticleLayer(kiln_command_list *list, ParticleRenderer *renderer, ParticleRenderer *filled_by = nullptr);
void DrawPreviewRibbons(kiln_command_list *list, Editor &editor);
void DrawGroundGrid(kiln_command_list *list, Editor &editor, kiln_layer *layer, const float camera_position[3],
                    float floor_height);

//-----------------------------------------------------------------------------
// What the tasks record, as plain data
//-----------------------------------------------------------------------------

// The bloom values of the post-processing block in use, or the defaults without one.
struct BloomValues {
    float threshold;
    float knee;
    float alpha;
};
BloomValues SelectedBloomValues(Editor &editor);
// The selected effect's post-processing block (the animation block when `animation`), or null.
const PostProcessSettings *SelectedPostProcess(Editor &editor, bool animation);

// One dispatch of the downsampler: mip `mip` of "Downsampler" from the scene (mip 1) or the
// mip above it, with the threshold and knee only on the first.
struct DownsampleStep {
    uint32_t mip;
    uint32_t width, height;
    uint32_t groups_x, groups_y;
    bool barrier;
    DownsampleConstants constants;
};
// Steps for a chain of `mips` levels of `width` x `height`; none for a single level. The
// index arrays hold one entry a mip.
uint32_t PlanDownsample(uint32_t mips, uint32_t width, uint32_t height, uint32_t scene_index,
                        const uint32_t *sampled, const uint32_t *storage, uint32_t sampler, float threshold,
                        float knee, DownsampleStep *steps, uint32_t capacity);

struct UpsampleStep {
    uint32_t mip;
    uint32_t groups_x, groups_y;
    bool barrier;
    UpsampleConstants constants;
};
// The copy of the coarsest level comes first (mip `mips` - 1), then these steps from mips - 2
// down to 1; the composite climbs to level 0 as it draws.
uint32_t PlanUpsample(uint32_t mips, uint32_t width, uint32_t height, const uint32_t *up_sampled,
                      const uint32_t *up_storage, const uint32_t *down_sampled, uint32_t sampler,
                      UpsampleStep *steps, uint32_t capacity);

// The tonemap block before the image indexes and target size are known: the selected effect's
// values, or the defaults.
TonemapConstants MakeTonemapConstants(Editor &editor);

//-----------------------------------------------------------------------------
// Image callbacks (ImDrawCallback): the user data of the kiln_imgui_callback_data is the editor
//-----------------------------------------------------------------------------

void BindPresetTargetImage(const ImDrawList *draw_list, const ImDrawCmd *command);
void BindTonemappedTargetImage(const ImDrawList *draw_list, const ImDrawCmd *command);
void BindShapeTargetImage(const ImDrawList *draw_list, const ImDrawCmd *command);
void BindAnimationTargetImage(const ImDrawList *draw_list, const ImDrawCmd *command);

} // namespace gmr_editor

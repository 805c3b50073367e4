// kiln_imgui.h - the renderer's Dear ImGui backend: ImGui's draw data becomes two frame-graph
// passes (an upload and a draw), the font atlas becomes a bindless image, and three helpers show
// renderer images inside ImGui windows.
//
// Every ImTextureID handed to ImGui is a `const kiln_atlas_region *`: the region names the
// bindless image index (binding 3), the sampler index and the array layer the draw needs. A raw
// bindless index is never an ImTextureID.
//
// A frame, on the main thread:
//   kiln_UpdateImGuiTextures(&imgui);          // before ImGui::NewFrame()
//   ImGui::NewFrame(); ...; ImGui::Render();
//   kiln_pass_node *pass = kiln_AddImGuiToFrameGraph(&imgui, &imgui.main_viewport);
//   if (pass) { connect the images windows show as inputs; kiln_ConnectSwapChainOutput(); kiln_EndPass(); }
//   else      { a pass of the caller's own that writes the swapchain }
#pragma once

#include "kiln.h"

#include <imgui.h>

struct ImGuiContext;
struct ImGuiViewport;
struct kiln_imgui;

// The 28 bytes both ImGui shaders read.
struct kiln_imgui_push_constants {
    float transform[4];     // scale x, scale y, translate x, translate y: ImGui units to clip space
    uint32_t texture_index; // binding 3
    uint32_t sampler_index; // binding 0
    uint32_t image_layer;
};

// What draws one ImGui viewport; this ImGui has only the main one, kept in the kiln_imgui.
struct kiln_imgui_viewport {
    kiln_context *context;
    kiln_imgui *imgui;
    ImGuiViewport *viewport;
    kiln_imgui_push_constants push_constants;
    // Per frame in flight, refilled when the slot comes round again (its last frame is done by
    // then) and made anew only when too small or already filled during this frame.
    kiln_buffer *vertex_staging[KILN_FRAMES_IN_FLIGHT];
    kiln_buffer *index_staging[KILN_FRAMES_IN_FLIGHT];
    uint32_t staging_frames[KILN_FRAMES_IN_FLIGHT]; // the context's frame counter at the last fill
};

// A texture the backend made for ImGui. The region's address is the texture's ImTextureID and
// stays the same when the image behind it is made again.
struct kiln_imgui_texture {
    kiln_image_handle image;
    uint32_t image_index;   // binding 3
    kiln_atlas_region region;
};

// What a draw callback finds in ImDrawCmd::UserCallbackData while it runs. To draw the
// following application-image commands with another pipeline, store it in *current_pipeline;
// the backend binds it.
struct kiln_imgui_callback_data {
    void *user_data;        // given when the callback was added
    kiln_command_list *list;
    kiln_pipeline **current_pipeline;
};

// Called with the context of an extra ImGui window when it goes away (kiln_DestroyContextWindow).
typedef void (*kiln_imgui_destroy_window_fn)(kiln_context *context);

// The backend, embedded in the application; it must not move while it is in use (cached frame
// graphs and ImGui keep pointers into it).
struct kiln_imgui {
    uint32_t id;                               // KILN_OBJECT_ID(KILN_OBJECT_IMGUI)
    kiln_context *context;
    kiln_device *device;
    ImGuiContext *imgui_context;               // made and owned by the backend
    kiln_pipeline_template *pipeline_template; // "pipeline_imgui"
    kiln_pipeline_layout *pipeline_layout;
    kiln_shader_handle vertex_shader;          // "imgui_vert"
    kiln_shader_handle fragment_shader;        // "imgui_frag"
    uint32_t sampler_index;                    // binding 0
    kiln_sampler_handle sampler;
    kiln_imgui_viewport main_viewport;
    kiln_imgui_destroy_window_fn destroy_window;
    kiln_imgui_texture font_texture;           // the font atlas, ImGui's one texture
};

// Makes the ImGui context (current from then on), the sampler, shaders, pipeline and the font
// atlas image. False when the context is not a live context (nothing is made then) or when a
// renderer object could not be made: that failure is reported, the ImGui context still exists
// and the draws that need the missing object are skipped.
bool kiln_InitImGui(kiln_context *context, kiln_imgui *imgui, kiln_imgui_destroy_window_fn destroy_window);
// Gives the font image, staging buffers, pipeline, shaders and sampler up and destroys the ImGui
// context. Shut the ImGui platform backend down first.
void kiln_DestroyImGui(kiln_imgui *imgui);
// Uploads the font atlas again when it was changed since the last upload (fonts added, the
// atlas cleared or built anew); the old image is queued for destruction and the ImTextureID
// stays the same region. Makes the backend's ImGui context current.
void kiln_UpdateImGuiTextures(kiln_imgui *imgui);
// Adds "Viewport Vertex Buffer", "Viewport Index Buffer", the transfer pass "Upload ImGui
// Viewport" and the render pass "Dear ImGui Viewport Pass" to the graph being built and answers
// that render pass, still the current pass. Null (nothing added) when there is nothing to draw
// or no graph is being built. A cached graph that holds these passes sizes and fills its buffers
// from whatever draw data ImGui has when it is executed.
kiln_pass_node *kiln_AddImGuiToFrameGraph(kiln_imgui *imgui, kiln_imgui_viewport *viewport);
// True when ImGui's current draw data has at least one vertex and one index.
bool kiln_ImGuiHasDrawData(kiln_imgui *imgui);

// The region's uv rectangle as an ImGui image item of width x height. A null region only keeps
// the space.
void kiln_ImGuiImage(const kiln_atlas_region *region, float width, float height);
// A button showing the region fitted (aspect kept) and centred in width x height, with `padding`
// around it (negative: the style's frame padding). True when pressed.
bool kiln_ImGuiImageButton(const kiln_atlas_region *region, const char *id, float width, float height,
                           float padding);
// Draws the region fitted (aspect kept) and centred in the width x height box at the cursor,
// after adding `callback` (with `user_data`, not copied) to the window's draw list when one is
// given. The cursor does not move and no item is added.
void kiln_ImGuiDrawImage(const kiln_atlas_region *region, float width, float height, ImDrawCallback callback,
                         void *user_data);

// kiln_imgui.cpp - the Dear ImGui backend: ImGui's draw data drawn through the frame graph.
//
// Index:
//   [SECTION] Shaders
//   [SECTION] Memory
//   [SECTION] Set-up and shut-down
//   [SECTION] Font atlas
//   [SECTION] Frame graph
//   [SECTION] Upload
//   [SECTION] Recording
//   [SECTION] Image helpers
//
// Everything runs on the main thread: ImGui's state and graph building between frames, the pass
// tasks on the thread that executes the frame graph. A renderer object that cannot be had is
// reported on the device (kiln_PrintReports) and whatever needs it is skipped; nothing here
// dereferences a failed result.

// ImVec2 arithmetic for the item layout of the image button.
#define IMGUI_DEFINE_MATH_OPERATORS

#include "kiln_imgui_internal.h"
#include "kiln_frame_graph_internal.h"

#include <imgui_internal.h>

#include <stdlib.h>
#include <string.h>

static bool is_imgui(const kiln_imgui *imgui)
{
    return imgui && imgui->id == KILN_OBJECT_ID(KILN_OBJECT_IMGUI);
}

static void report(kiln_device *device, const char *message, const char *function, int line)
{
    if (kiln_IsObjectOfType(device, KILN_OBJECT_DEVICE)) kiln__add_report(device, message, __FILE__, function, (uint32_t)line);
}

#define KILN_IMGUI_REPORT(device, message) report((device), (message), __func__, __LINE__)

// ImGui's context is process-global state; every entry point that touches it on the backend's
// behalf selects the backend's own and puts the caller's back.
struct scoped_imgui_context {
    ImGuiContext *previous;
    explicit scoped_imgui_context(ImGuiContext *context) : previous(ImGui::GetCurrentContext())
    {
        if (context) ImGui::SetCurrentContext(context);
    }
    ~scoped_imgui_context() { ImGui::SetCurrentContext(previous); }
};

//-----------------------------------------------------------------------------
// [SECTION] Shaders
//-----------------------------------------------------------------------------

static const char kImGuiVertexSource[] = R"(#version 450 core
layout(push_constant) uniform imgui_push {
    vec4 transform;
    uint texture_index;
    uint sampler_index;
    uint image_layer;
} push;
layout(location = 0) in vec2 in_position;
layout(location = 1) in vec2 in_uv;
layout(location = 2) in vec4 in_color;
layout(location = 0) out vec4 out_color;
layout(location = 1) out vec3 out_uv;
void main() {
    out_color = in_color;
    out_uv = vec3(in_uv, float(push.image_layer));
    gl_Position = vec4(in_position * push.transform.xy + push.transform.zw, 0.0, 1.0);
}
)";

static const char kImGuiFragmentSource[] = R"(#version 450 core
#extension GL_EXT_nonuniform_qualifier : require
layout(set = 0, binding = 0) uniform sampler samplers[];
layout(set = 0, binding = 1) uniform texture2D textures[];
layout(set = 0, binding = 3) uniform texture2DArray texture_arrays[];
layout(push_constant) uniform imgui_push {
    vec4 transform;
    uint texture_index;
    uint sampler_index;
    uint image_layer;
} push;
layout(location = 0) in vec4 in_color;
layout(location = 1) in vec3 in_uv;
layout(location = 0) out vec4 out_color;
void main() {
    out_color = in_color * texture(sampler2DArray(texture_arrays[nonuniformEXT(push.texture_index)],
                                                  samplers[nonuniformEXT(push.sampler_index)]),
                                   in_uv);
}
)";

//-----------------------------------------------------------------------------
// [SECTION] Memory
//-----------------------------------------------------------------------------

// ImGui's memory is an arena of its own, left out of forked copies of the process. ImGui rewrites
// its draw lists every frame, and a copy forked to write a file between two frames never runs
// ImGui: on the heap, the frames after the fork would copy each of those pages away from the
// copy's, one slow fault at a time. What the arena cannot hold, and anything allocated before it
// was given to ImGui, comes from the heap; each block goes back where it came from.
namespace {

// Address space only: pages are taken as ImGui first touches them.
constexpr uint64_t kImGuiArenaBytes = 512ull << 20;

struct imgui_arena {
    uint8_t *begin = nullptr;
    kiln_allocator *allocator = nullptr;

    imgui_arena()
    {
        begin = (uint8_t *)kiln__allocate_unshared(kImGuiArenaBytes, 0);
        allocator = begin ? kiln__allocator_init(begin, kImGuiArenaBytes) : nullptr;
    }
    bool holds(const void *memory) const
    {
        return allocator && (const uint8_t *)memory >= begin && (const uint8_t *)memory < begin + kImGuiArenaBytes;
    }
};

imgui_arena &the_imgui_arena()
{
    static imgui_arena arena;
    return arena;
}

void *imgui_allocate(size_t size, void *)
{
    imgui_arena &arena = the_imgui_arena();
    void *memory = arena.allocator ? kiln__allocator_allocate_aligned(arena.allocator, size, 16) : nullptr;
    return memory ? memory : malloc(size);
}

void imgui_free(void *memory, void *)
{
    if (!memory) return;
    imgui_arena &arena = the_imgui_arena();
    if (arena.holds(memory)) kiln__allocator_free(arena.allocator, memory);
    else free(memory);
}

} // namespace

void kiln__give_imgui_its_arena(void) { ImGui::SetAllocatorFunctions(imgui_allocate, imgui_free, nullptr); }

//-----------------------------------------------------------------------------
// [SECTION] Set-up and shut-down
//-----------------------------------------------------------------------------

static bool upload_font_atlas(kiln_imgui *imgui);

static void make_sampler(kiln_imgui *imgui)
{
    kiln_device *device = imgui->device;
    kiln_sampler_info info;
    kiln_CreateSamplerInfo(&info);
    imgui->sampler = kiln_CreateSampler(device, &info);
    imgui->sampler_index = kiln_AcquireSamplerIndex(device, imgui->sampler);
    if (imgui->sampler_index == KILN_NO_INDEX) {
        // A bad sampler index in a push constant would read outside the bindless array: the
        // device's own default sampler stands in.
        KILN_IMGUI_REPORT(device, KILN_MSG_IMGUI_SAMPLER);
        imgui->sampler_index = device->resources ? device->resources->default_sampler_index : 0;
    }
}

static bool make_pipeline(kiln_imgui *imgui)
{
    kiln_device *device = imgui->device;
    imgui->vertex_shader = kiln_CreateShader(device, kImGuiVertexSource, KILN_SHADER_STAGE_VERTEX,
                                             KILN_IMGUI_VERTEX_SHADER_NAME, nullptr, 1);
    imgui->fragment_shader = kiln_CreateShader(device, kImGuiFragmentSource, KILN_SHADER_STAGE_FRAGMENT,
                                               KILN_IMGUI_FRAGMENT_SHADER_NAME, nullptr, 1);
    if (!kiln_ResolveHandleIfSet(imgui->vertex_shader) || !kiln_ResolveHandleIfSet(imgui->fragment_shader)) {
        KILN_IMGUI_REPORT(device, KILN_MSG_IMGUI_SHADERS);
        return false;
    }
    kiln_pipeline_layout_builder builder;
    imgui->pipeline_layout = kiln_CreatePipelineLayout(kiln_BeginPipelineLayoutBuilder(&builder, device));
    kiln_pipeline_template *t = imgui->pipeline_layout ? kiln_CreatePipelineTemplate(device, KILN_IMGUI_PIPELINE_NAME)
                                                       : nullptr;
    if (!t) {
        KILN_IMGUI_REPORT(device, KILN_MSG_IMGUI_TEMPLATE);
        return false;
    }
    kiln_vertex_binding binding;
    kiln_AddVertexInputBindingDescription(&binding, t, 0, KILN_IMGUI_VERTEX_SIZE, 0);
    kiln_AddVertexAttribute(t, 0, 0, 103, offsetof(ImDrawVert, pos)); // two 32-bit floats
    kiln_AddVertexAttribute(t, 0, 1, 103, offsetof(ImDrawVert, uv));
    kiln_AddVertexAttribute(t, 0, 2, 37, offsetof(ImDrawVert, col));  // four normalised bytes
    kiln_SetPipelineLayout(t, imgui->pipeline_layout);
    kiln_SetPipelineCullMode(t, 0);
    kiln_SetPipelineFrontFace(t, 0);
    kiln_SetPipelineTopology(t, 3);
    kiln_SetPipelineBlend(t, kiln_AlphaBlendState());
    kiln_SetPipelineDepthTest(t, 0, 0);
    kiln_SetPipelineShaders(t, imgui->vertex_shader, imgui->fragment_shader);
    imgui->pipeline_template = t;
    if (device->log_path) kiln__log(device, KILN_MSG_IMGUI_PIPELINE_LOG);
    return true;
}

bool kiln_InitImGui(kiln_context *context, kiln_imgui *imgui, kiln_imgui_destroy_window_fn destroy_window)
{
    if (!imgui) return false;
    memset((void *)imgui, 0, sizeof(*imgui));
    kiln_device *device = kiln_GetContextDevice(context);
    if (!kiln_IsObjectOfType(device, KILN_OBJECT_DEVICE)) return false;
    imgui->id = KILN_OBJECT_ID(KILN_OBJECT_IMGUI);
    imgui->context = context;
    imgui->device = device;
    imgui->destroy_window = destroy_window;

    kiln__give_imgui_its_arena();
    imgui->imgui_context = ImGui::CreateContext();
    ImGui::SetCurrentContext(imgui->imgui_context);
    ImGuiIO &io = ImGui::GetIO();
    io.BackendRendererUserData = imgui;
    io.BackendRendererName = KILN_IMGUI_RENDERER_NAME;
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    // ImGui units are window units: display size x framebuffer scale is the swapchain.
    float scale = kiln_GetDpiScale(context);
    if (!(scale > 0.0f)) scale = 1.0f;
    io.DisplaySize = ImVec2(kiln_ScreenWidthf(context) / scale, kiln_ScreenHeightf(context) / scale);
    io.DisplayFramebufferScale = ImVec2(scale, scale);

    make_sampler(imgui);
    bool ok = make_pipeline(imgui);

    kiln_imgui_viewport &main = imgui->main_viewport;
    main.context = context;
    main.imgui = imgui;
    main.viewport = ImGui::GetMainViewport();

    ok &= upload_font_atlas(imgui);
    return ok;
}

void kiln_DestroyImGui(kiln_imgui *imgui)
{
    if (!is_imgui(imgui)) return;
    kiln_device *device = imgui->device;
    kiln__imgui_destroy_texture(imgui, &imgui->font_texture);
    kiln_imgui_viewport &main = imgui->main_viewport;
    for (uint32_t f = 0; f < KILN_FRAMES_IN_FLIGHT; ++f) {
        kiln_FreeBuffer(main.vertex_staging[f]);
        kiln_FreeBuffer(main.index_staging[f]);
        main.vertex_staging[f] = main.index_staging[f] = nullptr;
    }
    // A cached graph may still hold the viewport data: with no viewport its tasks draw nothing.
    main.viewport = nullptr;
    main.imgui = nullptr;
    if (imgui->imgui_context) {
        if (ImGui::GetCurrentContext() == imgui->imgui_context) ImGui::SetCurrentContext(nullptr);
        ImGui::DestroyContext(imgui->imgui_context);
    }
    // Pipelines already built keep their own copies of what they need from the template and
    // shaders; the layout and sampler may still be used by a frame in flight.
    kiln_FreePipelineTemplate(imgui->pipeline_template);
    if (kiln_ResolveHandleIfSet(imgui->vertex_shader)) kiln_FreeShader(imgui->vertex_shader);
    if (kiln_ResolveHandleIfSet(imgui->fragment_shader)) kiln_FreeShader(imgui->fragment_shader);
    if (imgui->pipeline_layout) kiln__defer_object(device, imgui->pipeline_layout);
    if (void *sampler = kiln_ResolveHandleIfSet(imgui->sampler)) kiln__defer_object(device, sampler);
    memset((void *)imgui, 0, sizeof(*imgui));
}

//-----------------------------------------------------------------------------
// [SECTION] Font atlas
//-----------------------------------------------------------------------------

void kiln__imgui_destroy_texture(kiln_imgui *imgui, kiln_imgui_texture *texture)
{
    if (!texture) return;
    if (kiln_ResolveHandleIfSet(texture->image)) kiln_FreeImage(texture->image);
    memset((void *)texture, 0, sizeof(*texture));
    // ImGui keeps the region's address; with a zero region it would sample index 0.
    if (is_imgui(imgui) && texture == &imgui->font_texture && imgui->imgui_context) {
        scoped_imgui_context scope(imgui->imgui_context);
        ImGui::GetIO().Fonts->SetTexID(nullptr);
    }
}

// Makes the new image first and swaps it in only when everything worked, so a failure keeps the
// previous texture drawable.
static bool upload_font_atlas(kiln_imgui *imgui)
{
    kiln_device *device = imgui->device;
    ImFontAtlas *fonts = ImGui::GetIO().Fonts;
    unsigned char *pixels = nullptr;
    int width = 0, height = 0, bytes_per_pixel = 0;
    fonts->GetTexDataAsRGBA32(&pixels, &width, &height, &bytes_per_pixel);
    if (!pixels || width <= 0 || height <= 0) {
        KILN_IMGUI_REPORT(device, KILN_MSG_IMGUI_FONT_PIXELS);
        return false;
    }
    kiln_image_info info;
    kiln_CreateImageInfo(&info, (uint32_t)width, (uint32_t)height);
    info.flags = KILN_IMAGE_ARRAY_VIEW | KILN_IMAGE_TRANSFER_DST | KILN_IMAGE_SAMPLED | KILN_IMAGE_DEVICE_LOCAL;
    kiln_image_handle image = kiln_CreateImage(device, &info);
    bool ok = kiln_ResolveHandleIfSet(image) != nullptr;
    ok = ok && kiln_UploadImagePixels(device, pixels, (uint64_t)width * (uint64_t)bytes_per_pixel * (uint64_t)height,
                                      image, (uint32_t)width, (uint32_t)height);
    uint32_t index = ok ? kiln_AcquireImageIndex(device, image, 3) : KILN_NO_INDEX;
    if (index == KILN_NO_INDEX) {
        if (kiln_ResolveHandleIfSet(image)) kiln_FreeImage(image);
        KILN_IMGUI_REPORT(device, KILN_MSG_IMGUI_FONT_IMAGE);
        return false;
    }
    kiln_imgui_texture &texture = imgui->font_texture;
    if (kiln_ResolveHandleIfSet(texture.image)) kiln_FreeImage(texture.image);
    texture.image = image;
    texture.image_index = index;
    texture.region = kiln_NewAtlasRegion();
    texture.region.width = (uint32_t)width;
    texture.region.height = (uint32_t)height;
    kiln_SetAtlasRegionBindlessIndex(&texture.region, imgui->sampler_index, image, 3);
    fonts->SetTexID((ImTextureID)&texture.region);
    return true;
}

// The atlas changed since the last upload when it is not built (fonts were added or cleared),
// when it was built again without RGBA pixels (the application called Build itself), or when
// there is no image yet (an earlier upload failed). Clearing the CPU pixels after an upload, as
// applications do to save memory, does not count.
static bool font_atlas_changed(const ImFontAtlas *fonts, const kiln_imgui_texture &texture)
{
    if (!fonts->IsBuilt()) return true;
    if (!fonts->TexPixelsRGBA32 && fonts->TexPixelsAlpha8) return true;
    return !kiln_ResolveHandleIfSet(texture.image);
}

void kiln_UpdateImGuiTextures(kiln_imgui *imgui)
{
    if (!is_imgui(imgui) || !imgui->imgui_context) return;
    ImGui::SetCurrentContext(imgui->imgui_context);
    ImFontAtlas *fonts = ImGui::GetIO().Fonts;
    // Between NewFrame and Render the atlas is locked and building it would assert.
    if (fonts->Locked) return;
    if (font_atlas_changed(fonts, imgui->font_texture)) upload_font_atlas(imgui);
    else if (fonts->TexID != (ImTextureID)&imgui->font_texture.region)
        fonts->SetTexID((ImTextureID)&imgui->font_texture.region);
}

//-----------------------------------------------------------------------------
// [SECTION] Frame graph
//-----------------------------------------------------------------------------

ImDrawData *kiln__imgui_draw_data(const kiln_imgui_viewport *viewport)
{
    if (!viewport || !viewport->viewport) return nullptr;
    ImDrawData *draw_data = &((ImGuiViewportP *)viewport->viewport)->DrawDataP;
    if (!draw_data->Valid || draw_data->TotalVtxCount <= 0 || draw_data->TotalIdxCount <= 0) return nullptr;
    // The transform divides by the display size.
    if (!(draw_data->DisplaySize.x > 0.0f) || !(draw_data->DisplaySize.y > 0.0f)) return nullptr;
    return draw_data;
}

bool kiln_ImGuiHasDrawData(kiln_imgui *imgui)
{
    return is_imgui(imgui) && kiln__imgui_draw_data(&imgui->main_viewport) != nullptr;
}

void *kiln__imgui_viewport_buffer_size(kiln_context *context, kiln_resource_node *node)
{
    (void)context;
    if (!node) return nullptr;
    const ImDrawData *draw_data = kiln__imgui_draw_data((const kiln_imgui_viewport *)node->user_data);
    uint64_t size = 0;
    if (draw_data && (node->kind & KILN_RESOURCE_VERTEX_BUFFER))
        size = (uint64_t)draw_data->TotalVtxCount * KILN_IMGUI_VERTEX_SIZE;
    else if (draw_data && (node->kind & KILN_RESOURCE_INDEX_BUFFER))
        size = (uint64_t)draw_data->TotalIdxCount * KILN_IMGUI_INDEX_SIZE;
    kiln_SetResourceBufferSize(node, size);
    return nullptr;
}

kiln_pass_node *kiln_AddImGuiToFrameGraph(kiln_imgui *imgui, kiln_imgui_viewport *viewport)
{
    if (!is_imgui(imgui) || !viewport) return nullptr;
    kiln_UpdateImGuiTextures(imgui);
    const ImDrawData *draw_data = kiln__imgui_draw_data(viewport);
    kiln_frame_graph_builder *builder = kiln__get_frame_graph_builder();
    if (!draw_data || !builder || !builder->graph) return nullptr;

    kiln_transient_buffer_desc vertex_desc = {KILN_TRANSIENT_BUFFER_VERTEX,
                                              (uint64_t)draw_data->TotalVtxCount * KILN_IMGUI_VERTEX_SIZE};
    kiln_transient_buffer_desc index_desc = {KILN_TRANSIENT_BUFFER_INDEX,
                                             (uint64_t)draw_data->TotalIdxCount * KILN_IMGUI_INDEX_SIZE};
    kiln_resource_node *vertices = kiln_AddTransientBufferResource(KILN_IMGUI_VERTEX_BUFFER_NAME, vertex_desc);
    kiln_resource_node *indices = kiln_AddTransientBufferResource(KILN_IMGUI_INDEX_BUFFER_NAME, index_desc);
    if (!vertices || !indices) return nullptr;
    // The viewport data, not this frame's draw data, rides on the buffers: a cached graph runs
    // again with whatever ImGui rendered since.
    for (kiln_resource_node *node : {vertices, indices}) {
        kiln_SetResourceUserData(node, viewport);
        kiln_SetResourceBufferProvider(node, kiln__imgui_viewport_buffer_size);
    }

    kiln_BeginTransferPass(KILN_IMGUI_UPLOAD_PASS_NAME);
    kiln_ConnectOutput(vertices);
    kiln_ConnectOutput(indices);
    kiln_SetPassTask(kiln__imgui_upload_pass, viewport);
    kiln_EndPass();

    kiln_pass_node *pass = kiln_BeginRenderPass(KILN_IMGUI_DRAW_PASS_NAME);
    kiln_ConnectInput(vertices);
    kiln_ConnectInput(indices);
    kiln_SetPassTask(kiln__imgui_draw_pass, viewport);
    return pass;
}

//-----------------------------------------------------------------------------
// [SECTION] Upload
//-----------------------------------------------------------------------------

void kiln__imgui_copy_draw_data(const ImDrawData *draw_data, void *vertices, uint32_t *indices)
{
    auto *vertex_out = (uint8_t *)vertices;
    for (int n = 0; n < draw_data->CmdListsCount; ++n) {
        const ImDrawList *list = draw_data->CmdLists[n];
        size_t bytes = (size_t)list->VtxBuffer.Size * sizeof(ImDrawVert);
        memcpy(vertex_out, list->VtxBuffer.Data, bytes);
        vertex_out += bytes;
        const ImDrawIdx *source = list->IdxBuffer.Data;
        for (int i = 0; i < list->IdxBuffer.Size; ++i) indices[i] = source[i];
        indices += list->IdxBuffer.Size;
    }
}

// The slot's buffer when it can be filled again, else a new one with room to grow (the old one
// is given up once no frame in flight can read it).
static kiln_buffer *staging_buffer(kiln_device *device, kiln_buffer **slot, uint64_t bytes, bool reusable)
{
    if (*slot && reusable && kiln_BufferSize(*slot) >= bytes) return *slot;
    kiln_FreeBuffer(*slot);
    *slot = kiln_CreateStagingBuffer(device, bytes + bytes / 2, nullptr);
    return *slot;
}

void kiln__imgui_upload_pass(kiln_command_list *list, void *user_data)
{
    auto *viewport = (kiln_imgui_viewport *)user_data;
    kiln_context *context = kiln_GetCommandListContext(list);
    const ImDrawData *draw_data = kiln__imgui_draw_data(viewport);
    if (!viewport || !context || !draw_data) return;
    kiln_device *device = kiln_GetContextDevice(context);
    // The slot was last filled for the frame this one waited for, or for a graph that waited for
    // itself; a second fill in the same frame may still have a copy of the first one ahead of it.
    uint32_t f = kiln_CurrentFIF(context) % KILN_FRAMES_IN_FLIGHT;
    bool reusable = viewport->staging_frames[f] != context->frame_counter;
    uint64_t vertex_bytes = (uint64_t)draw_data->TotalVtxCount * KILN_IMGUI_VERTEX_SIZE;
    uint64_t index_bytes = (uint64_t)draw_data->TotalIdxCount * KILN_IMGUI_INDEX_SIZE;
    kiln_buffer *vertex_staging = staging_buffer(device, &viewport->vertex_staging[f], vertex_bytes, reusable);
    kiln_buffer *index_staging = staging_buffer(device, &viewport->index_staging[f], index_bytes, reusable);
    viewport->staging_frames[f] = context->frame_counter;
    void *vertex_memory = vertex_staging ? kiln_BufferData(vertex_staging) : nullptr;
    auto *index_memory = (uint32_t *)(index_staging ? kiln_BufferData(index_staging) : nullptr);
    kiln_buffer *index_buffer = kiln_GetPassOutputBuffer(list, KILN_IMGUI_INDEX_BUFFER_NAME);
    kiln_buffer *vertex_buffer = kiln_GetPassOutputBuffer(list, KILN_IMGUI_VERTEX_BUFFER_NAME);
    if (!vertex_memory || !index_memory) {
        KILN_IMGUI_REPORT(device, KILN_MSG_IMGUI_STAGING);
        return;
    }
    // A buffer smaller than this draw data would be written past its end; the draw pass skips
    // the frame too, as it finds the same sizes.
    if (!vertex_buffer || !index_buffer || vertex_buffer->size < vertex_bytes || index_buffer->size < index_bytes)
        return;

    float w = draw_data->DisplaySize.x, h = draw_data->DisplaySize.y;
    float x = draw_data->DisplayPos.x, y = draw_data->DisplayPos.y;
    float *transform = viewport->push_constants.transform;
    transform[0] = 2.0f / w;
    transform[1] = 2.0f / h;
    transform[2] = -1.0f - x * 2.0f / w;
    transform[3] = -1.0f - y * 2.0f / h;

    kiln__imgui_copy_draw_data(draw_data, vertex_memory, index_memory);
    kiln_uploader vertex_upload{}, index_upload{};
    kiln_AddCopyCommand(list, &vertex_upload, vertex_staging, vertex_buffer, vertex_bytes);
    kiln_AddCopyCommand(list, &index_upload, index_staging, index_buffer, index_bytes);
    kiln_cmd_UploadBuffer(list, &vertex_upload);
    kiln_cmd_UploadBuffer(list, &index_upload);
}

//-----------------------------------------------------------------------------
// [SECTION] Recording
//-----------------------------------------------------------------------------

void kiln__imgui_draw_pass(kiln_command_list *list, void *user_data)
{
    auto *viewport = (kiln_imgui_viewport *)user_data;
    const ImDrawData *draw_data = kiln__imgui_draw_data(viewport);
    if (!list || !draw_data) return;
    kiln_buffer *vertex_buffer = kiln_GetPassInputBuffer(list, KILN_IMGUI_VERTEX_BUFFER_NAME);
    kiln_buffer *index_buffer = kiln_GetPassInputBuffer(list, KILN_IMGUI_INDEX_BUFFER_NAME);
    // Buffers sized for other draw data (ImGui rendered again after the upload) are not drawn
    // from: their indexes could name vertices that were never uploaded.
    if (!vertex_buffer || !index_buffer ||
        vertex_buffer->size < (uint64_t)draw_data->TotalVtxCount * KILN_IMGUI_VERTEX_SIZE ||
        index_buffer->size < (uint64_t)draw_data->TotalIdxCount * KILN_IMGUI_INDEX_SIZE)
        return;
    kiln__imgui_record_draw_data(list, viewport, vertex_buffer, index_buffer);
}

// The pixel size of what the pass renders into: its colour attachment, else the swapchain, else
// the size ImGui says its framebuffer has.
static ImVec2 target_extent(const kiln_command_list *list, const ImDrawData *draw_data)
{
    if (const kiln_pass_node *pass = list->current_pass) {
        for (uint32_t u = 0; u < kiln__usage_count(&pass->outputs); ++u) {
            const kiln_pass_usage &usage = pass->outputs.usages[u];
            if (usage.usage != KILN_USAGE_COLOR_ATTACHMENT_WRITE || !usage.resource) continue;
            const kiln_image_info &info = kiln__first_version(usage.resource)->image.info;
            if (info.width && info.height) return ImVec2((float)info.width, (float)info.height);
        }
    }
    if (kiln_GetSwapchainWidth(list->context) && kiln_GetSwapchainHeight(list->context))
        return ImVec2(kiln_ScreenWidthf(list->context), kiln_ScreenHeightf(list->context));
    return ImVec2(draw_data->DisplaySize.x * draw_data->FramebufferScale.x,
                  draw_data->DisplaySize.y * draw_data->FramebufferScale.y);
}

// Everything the command loop carries from one command to the next.
struct imgui_recorder {
    kiln_command_list *list;
    kiln_imgui_viewport *viewport;
    kiln_imgui *imgui;
    kiln_buffer *vertex_buffer;
    kiln_buffer *index_buffer;
    ImVec2 extent;
    kiln_pipeline *imgui_pipeline;     // "pipeline_imgui" for this pass, looked up once
    bool imgui_pipeline_looked_up;
    kiln_pipeline *current;            // what the next command is drawn with
    kiln_pipeline *bound;              // what the command buffer has bound; null when unknown
    const kiln_atlas_region *pushed;   // whose indexes the push constants hold; null when unknown
};

static kiln_pipeline *imgui_pipeline(imgui_recorder &r)
{
    if (!r.imgui_pipeline_looked_up) {
        r.imgui_pipeline_looked_up = true;
        r.imgui_pipeline = kiln_GetPipeline(r.imgui->pipeline_template, r.list);
    }
    return r.imgui_pipeline;
}

static void set_render_state(imgui_recorder &r)
{
    kiln_cmd_BindVertexBuffer(r.list, 0, 1, r.vertex_buffer);
    kiln_cmd_BindIndexBuffer(r.list, r.index_buffer);
    kiln_cmd_Viewport(r.list, kiln_viewport{0.0f, 0.0f, r.extent.x, r.extent.y, 0.0f, 1.0f});
}

static void run_callback(imgui_recorder &r, const ImDrawList *draw_list, const ImDrawCmd *cmd)
{
    if (cmd->UserCallback == ImDrawCallback_ResetRenderState) {
        set_render_state(r);
        r.current = imgui_pipeline(r);
        if (r.current) kiln_cmd_BindPipeline(r.list, r.current);
        r.bound = r.current;
        r.pushed = nullptr;
        return;
    }
    // The callback sees the backend's data in place of its own for as long as it runs.
    auto *mutable_cmd = const_cast<ImDrawCmd *>(cmd);
    void *own = cmd->UserCallbackData;
    kiln_imgui_callback_data data = {own, r.list, &r.current};
    mutable_cmd->UserCallbackData = &data;
    cmd->UserCallback(draw_list, cmd);
    mutable_cmd->UserCallbackData = own;
    // It may have bound or pushed anything.
    r.bound = nullptr;
    r.pushed = nullptr;
}

static void draw_command(imgui_recorder &r, const ImDrawCmd *cmd, ImVec2 clip_offset, ImVec2 clip_scale,
                         uint32_t global_index, int32_t global_vertex)
{
    kiln_device *device = r.list->device;
    auto *region = (const kiln_atlas_region *)cmd->GetTexID();
    if (!region || region->bindless_index == KILN_NO_INDEX) {
        KILN_IMGUI_REPORT(device, KILN_MSG_IMGUI_NO_TEXTURE);
        return;
    }
    float x1 = (cmd->ClipRect.x - clip_offset.x) * clip_scale.x;
    float y1 = (cmd->ClipRect.y - clip_offset.y) * clip_scale.y;
    float x2 = (cmd->ClipRect.z - clip_offset.x) * clip_scale.x;
    float y2 = (cmd->ClipRect.w - clip_offset.y) * clip_scale.y;
    if (x2 > r.extent.x) x2 = r.extent.x;
    if (y2 > r.extent.y) y2 = r.extent.y;
    if (x1 < 0.0f) x1 = 0.0f;
    if (y1 < 0.0f) y1 = 0.0f;
    if (x1 >= x2 || y1 >= y2) return;

    // The font texture is ImGui's own and always uses the ImGui pipeline; an application image
    // uses whatever a callback chose, the ImGui pipeline until one did.
    if (region == &r.imgui->font_texture.region || !r.current) r.current = imgui_pipeline(r);
    if (!r.current) {
        KILN_IMGUI_REPORT(device, KILN_MSG_IMGUI_NO_PIPELINE);
        return;
    }
    if (r.current != r.bound) {
        kiln_cmd_BindPipeline(r.list, r.current);
        r.bound = r.current;
    }
    if (region != r.pushed) {
        kiln_imgui_push_constants &constants = r.viewport->push_constants;
        constants.texture_index = region->bindless_index;
        constants.sampler_index = region->extra_index;
        constants.image_layer = kiln_GetRegionLayer(region);
        kiln_cmd_SendPushConstants(r.list, &constants, sizeof(constants));
        r.pushed = region;
    }
    kiln_cmd_Scissor(r.list, kiln_scissor{(int32_t)x1, (int32_t)y1, (uint32_t)(x2 - x1), (uint32_t)(y2 - y1)});
    kiln_cmd_DrawIndexed(r.list, cmd->ElemCount, 1, global_index + cmd->IdxOffset,
                         global_vertex + (int32_t)cmd->VtxOffset, 0);
}

void kiln__imgui_record_draw_data(kiln_command_list *list, kiln_imgui_viewport *viewport, kiln_buffer *vertex_buffer,
                                  kiln_buffer *index_buffer)
{
    if (!list || !viewport || !is_imgui(viewport->imgui) || !vertex_buffer || !index_buffer) return;
    scoped_imgui_context scope(viewport->imgui->imgui_context);
    const ImDrawData *draw_data = kiln__imgui_draw_data(viewport);
    if (!draw_data || draw_data->CmdListsCount <= 0) return;

    imgui_recorder r{};
    r.list = list;
    r.viewport = viewport;
    r.imgui = viewport->imgui;
    r.vertex_buffer = vertex_buffer;
    r.index_buffer = index_buffer;
    r.extent = target_extent(list, draw_data);
    set_render_state(r);

    ImVec2 clip_offset = draw_data->DisplayPos;
    ImVec2 clip_scale = draw_data->FramebufferScale;
    uint32_t global_index = 0;
    int32_t global_vertex = 0;
    for (int n = 0; n < draw_data->CmdListsCount; ++n) {
        const ImDrawList *draw_list = draw_data->CmdLists[n];
        for (int c = 0; c < draw_list->CmdBuffer.Size; ++c) {
            const ImDrawCmd *cmd = &draw_list->CmdBuffer.Data[c];
            if (cmd->UserCallback) run_callback(r, draw_list, cmd);
            else draw_command(r, cmd, clip_offset, clip_scale, global_index, global_vertex);
        }
        global_index += (uint32_t)draw_list->IdxBuffer.Size;
        global_vertex += draw_list->VtxBuffer.Size;
    }
    kiln_cmd_Scissor(list, kiln_scissor{0, 0, (uint32_t)r.extent.x, (uint32_t)r.extent.y});
}

//-----------------------------------------------------------------------------
// [SECTION] Image helpers
//-----------------------------------------------------------------------------

// The region's size fitted into the box with its aspect kept; a region of exactly the box's
// size, or one without an area, fills the box.
static ImVec2 fitted_size(const kiln_atlas_region *region, float width, float height)
{
    uint64_t size = kiln_GetRegionSize(region);
    float rw = (float)(uint32_t)size, rh = (float)(uint32_t)(size >> 32);
    if ((rw == width && rh == height) || rw <= 0.0f || rh <= 0.0f || width <= 0.0f || height <= 0.0f)
        return ImVec2(width, height);
    float ratio = rw / rh;
    if (ratio > width / height) return ImVec2(width, width / ratio);
    return ImVec2(ratio * height, height);
}

static void region_uv(const kiln_atlas_region *region, ImVec2 *uv0, ImVec2 *uv1)
{
    kiln_vec4 uv = kiln_GetRegionUV(region);
    *uv0 = ImVec2(uv.x, uv.y);
    *uv1 = ImVec2(uv.z, uv.w);
}

void kiln_ImGuiImage(const kiln_atlas_region *region, float width, float height)
{
    if (!region) {
        ImGui::Dummy(ImVec2(width, height));
        return;
    }
    ImVec2 uv0, uv1;
    region_uv(region, &uv0, &uv1);
    ImGui::Image((ImTextureID)region, ImVec2(width, height), uv0, uv1, ImVec4(1, 1, 1, 1), ImVec4(0, 0, 0, 0));
}

bool kiln_ImGuiImageButton(const kiln_atlas_region *region, const char *id, float width, float height, float padding)
{
    ImGuiWindow *window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return false;
    const ImGuiStyle &style = ImGui::GetStyle();
    ImGui::PushID(id ? id : "");
    ImGuiID item = window->GetID("#image");
    ImGui::PopID();

    ImVec2 pad = padding < 0.0f ? style.FramePadding : ImVec2(padding, padding);
    ImVec2 box(width + 2.0f * pad.x, height + 2.0f * pad.y);
    ImRect bb(window->DC.CursorPos, window->DC.CursorPos + box);
    ImGui::ItemSize(bb);
    if (!ImGui::ItemAdd(bb, item)) return false;
    bool hovered = false, held = false;
    bool pressed = ImGui::ButtonBehavior(bb, item, &hovered, &held);

    ImGuiCol colour = held && hovered ? ImGuiCol_ButtonActive : hovered ? ImGuiCol_ButtonHovered : ImGuiCol_Button;
    ImGui::RenderNavHighlight(bb, item);
    ImGui::RenderFrame(bb.Min, bb.Max, ImGui::GetColorU32(colour), true,
                       ImClamp(ImMin(pad.x, pad.y), 0.0f, style.FrameRounding));
    if (region) {
        ImVec2 shown = fitted_size(region, width, height);
        ImVec2 min = bb.Min + (box - shown) * 0.5f;
        ImVec2 uv0, uv1;
        region_uv(region, &uv0, &uv1);
        window->DrawList->AddImage((ImTextureID)region, min, min + shown, uv0, uv1, IM_COL32_WHITE);
    }
    return pressed;
}

void kiln_ImGuiDrawImage(const kiln_atlas_region *region, float width, float height, ImDrawCallback callback,
                         void *user_data)
{
    ImGuiWindow *window = ImGui::GetCurrentWindow();
    ImDrawList *draw_list = window->DrawList;
    if (callback) draw_list->AddCallback(callback, user_data);
    if (!region) return;
    ImVec2 shown = fitted_size(region, width, height);
    ImVec2 min = window->DC.CursorPos + (ImVec2(width, height) - shown) * 0.5f;
    ImVec2 uv0, uv1;
    region_uv(region, &uv0, &uv1);
    draw_list->AddImage((ImTextureID)region, min, min + shown, uv0, uv1, IM_COL32_WHITE);
}

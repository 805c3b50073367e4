// kiln_imgui_internal.h - internals of the Dear ImGui backend, shared with its tests.
#pragma once

#include "kiln_imgui.h"

#define KILN_IMGUI_PIPELINE_NAME "pipeline_imgui"
#define KILN_IMGUI_VERTEX_SHADER_NAME "imgui_vert"
#define KILN_IMGUI_FRAGMENT_SHADER_NAME "imgui_frag"
#define KILN_IMGUI_VERTEX_BUFFER_NAME "Viewport Vertex Buffer"
#define KILN_IMGUI_INDEX_BUFFER_NAME "Viewport Index Buffer"
#define KILN_IMGUI_UPLOAD_PASS_NAME "Upload ImGui Viewport"
#define KILN_IMGUI_DRAW_PASS_NAME "Dear ImGui Viewport Pass"
#define KILN_IMGUI_RENDERER_NAME "kiln"

// ImDrawVert as the pipeline reads it, and indexes widened to 32 bits for the index buffer.
#define KILN_IMGUI_VERTEX_SIZE 20u
#define KILN_IMGUI_INDEX_SIZE 4u
static_assert(sizeof(ImDrawVert) == KILN_IMGUI_VERTEX_SIZE, "the pipeline reads 20-byte ImGui vertices");
static_assert(sizeof(kiln_imgui_push_constants) == 28, "both shaders read a 28-byte block");

// Log line and reports. Reports are counted per message on the device (kiln_PrintReports).
#define KILN_MSG_IMGUI_PIPELINE_LOG "ImGui pipeline"
#define KILN_MSG_IMGUI_SAMPLER "ImGui sampler could not be made; ImGui draws sample with none\n"
#define KILN_MSG_IMGUI_SHADERS "ImGui shaders could not be compiled; ImGui is not drawn\n"
#define KILN_MSG_IMGUI_TEMPLATE "ImGui pipeline template could not be made; ImGui is not drawn\n"
#define KILN_MSG_IMGUI_FONT_PIXELS "ImGui font atlas has no pixels; its texture was not made\n"
#define KILN_MSG_IMGUI_FONT_IMAGE "ImGui font atlas image could not be made; the previous one is kept\n"
#define KILN_MSG_IMGUI_STAGING "ImGui staging buffers could not be made; the interface is not drawn this frame\n"
#define KILN_MSG_IMGUI_NO_PIPELINE "ImGui pipeline could not be had; its draw commands are skipped\n"
#define KILN_MSG_IMGUI_NO_TEXTURE "ImGui draw command without a texture region skipped\n"

// Gives ImGui's allocations to the backend's own arena, which forked copies of the process do not
// have (see [SECTION] Memory in kiln_imgui.cpp); blocks ImGui allocated before go back to the
// heap. kiln_InitImGui does this before it makes its context.
void kiln__give_imgui_its_arena(void);

// The viewport's draw data when ImGui rendered it this frame and it holds something to draw on a
// display of some size; null otherwise.
ImDrawData *kiln__imgui_draw_data(const kiln_imgui_viewport *viewport);
// Buffer provider of both ImGui buffers (their user data is the viewport data): total vertices
// x 20 or total indexes x 4 bytes of the draw data at execution, 0 without any. Supplies no
// buffer of its own.
void *kiln__imgui_viewport_buffer_size(kiln_context *context, kiln_resource_node *node);
// Every list's vertices, then every list's indexes widened to 32 bits, back to back; the
// destinations hold the draw data's totals.
void kiln__imgui_copy_draw_data(const ImDrawData *draw_data, void *vertices, uint32_t *indices);
// Pass tasks; the user data is the kiln_imgui_viewport.
void kiln__imgui_upload_pass(kiln_command_list *list, void *viewport);
void kiln__imgui_draw_pass(kiln_command_list *list, void *viewport);
// Binds the buffers and records every draw command of the viewport's draw data.
void kiln__imgui_record_draw_data(kiln_command_list *list, kiln_imgui_viewport *viewport, kiln_buffer *vertex_buffer,
                                  kiln_buffer *index_buffer);
// Queues the texture's image and leaves the texture empty (its region too).
void kiln__imgui_destroy_texture(kiln_imgui *imgui, kiln_imgui_texture *texture);

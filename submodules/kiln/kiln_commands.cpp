// kiln_commands.cpp - the kiln_cmd_ functions pass tasks record with, and the uploader's copy
// list. Each forwarder hands its arguments unchanged to one entry of the device's operations
// table; the backend does the recording.
#include <stdio.h>

#include "kiln_execute_internal.h"

static inline kiln_ops *kiln__list_ops(kiln_command_list *list)
{
    return list->device->ops;
}

void kiln_cmd_BindPipeline(kiln_command_list *list, kiln_pipeline *pipeline)
{
    kiln__list_ops(list)->cmd_bind_pipeline(list, pipeline);
}

void kiln_cmd_BindComputePipeline(kiln_command_list *list, kiln_compute *compute)
{
    kiln__list_ops(list)->cmd_bind_compute_pipeline(list, compute);
}

void kiln_cmd_BindVertexBuffer(kiln_command_list *list, uint32_t first_binding, uint32_t binding_count,
                               kiln_buffer *buffer)
{
    kiln__list_ops(list)->cmd_bind_vertex_buffers(list, first_binding, binding_count, buffer);
}

void kiln_cmd_BindIndexBuffer(kiln_command_list *list, kiln_buffer *buffer)
{
    kiln__list_ops(list)->cmd_bind_index_buffer(list, buffer);
}

void kiln_cmd_BindMeshVertexBuffer(kiln_command_list *list, kiln_layer *layer)
{
    kiln__list_ops(list)->cmd_bind_mesh_vertex_buffer(list, layer);
}

void kiln_cmd_BindMeshIndexBuffer(kiln_command_list *list, kiln_layer *layer)
{
    kiln__list_ops(list)->cmd_bind_mesh_index_buffer(list, layer);
}

void kiln_cmd_CopyBuffer(kiln_command_list *list, kiln_buffer *source, kiln_buffer *destination, uint64_t size)
{
    kiln__list_ops(list)->cmd_copy_buffer(list, source, destination, size);
}

uint32_t kiln_cmd_UploadBuffer(kiln_command_list *list, kiln_uploader *uploader)
{
    if (!uploader || !kiln__array_count(uploader->regions)) return 0;
    return kiln__list_ops(list)->cmd_upload_buffer(list, uploader);
}

void kiln_cmd_CopyImageMip(kiln_command_list *list, kiln_resource_node *source, kiln_resource_node *destination,
                           uint32_t mip_level, uint32_t stage)
{
    kiln__list_ops(list)->cmd_copy_image(list, source, destination, mip_level, stage);
}

void kiln_cmd_ComputeImageBarrier(kiln_command_list *list, kiln_resource_node *resource, uint32_t mip_level)
{
    kiln__list_ops(list)->cmd_compute_image_barrier(list, resource, mip_level);
}

void kiln_cmd_DispatchCompute(kiln_command_list *list, uint32_t x, uint32_t y, uint32_t z)
{
    kiln__list_ops(list)->cmd_dispatch(list, x, y, z);
}

void kiln_cmd_Draw(kiln_command_list *list, uint32_t vertex_count, uint32_t instance_count, uint32_t first_vertex,
                   uint32_t first_instance)
{
    kiln__list_ops(list)->cmd_draw(list, vertex_count, instance_count, first_vertex, first_instance);
}

void kiln_cmd_DrawIndexed(kiln_command_list *list, uint32_t index_count, uint32_t instance_count,
                          uint32_t first_index, int32_t vertex_offset, uint32_t first_instance)
{
    kiln__list_ops(list)->cmd_draw_indexed(list, index_count, instance_count, first_index, vertex_offset,
                                           first_instance);
}

void kiln_cmd_DrawLayerInstruction(kiln_command_list *list, uint32_t vertex_count,
                                   kiln_layer_instruction *instruction)
{
    kiln__list_ops(list)->cmd_draw_layer_instruction(list, vertex_count, instruction);
}

void kiln_cmd_SendPushConstants(kiln_command_list *list, const void *data, uint32_t size)
{
    kiln_pipeline_layout *layout = nullptr;
    kiln__graph_bindless(list->device, nullptr, nullptr, &layout);
    kiln__list_ops(list)->cmd_push_constants(list, layout, data, size);
}

void kiln_cmd_Viewport(kiln_command_list *list, kiln_viewport viewport)
{
    kiln__list_ops(list)->cmd_set_viewport(list, &viewport);
}

void kiln_cmd_Scissor(kiln_command_list *list, kiln_scissor scissor)
{
    kiln__list_ops(list)->cmd_set_scissor(list, scissor.x, scissor.y, scissor.width, scissor.height);
}

void kiln_cmd_ViewportScissor(kiln_command_list *list, float x, float y, float width, float height,
                              float min_depth, float max_depth)
{
    kiln__list_ops(list)->cmd_set_viewport_and_scissor(list, x, y, width, height, min_depth, max_depth);
}

void kiln_cmd_ScreenViewport(kiln_command_list *list, float min_depth, float max_depth)
{
    kiln__list_ops(list)->cmd_set_screen_viewport(list, min_depth, max_depth);
}

void kiln_cmd_LayerViewport(kiln_command_list *list, kiln_layer *layer)
{
    kiln_ops *ops = kiln__list_ops(list);
    ops->cmd_set_scissor(list, layer->scissor_x, layer->scissor_y, layer->scissor_width, layer->scissor_height);
    kiln_viewport viewport = {layer->viewport[0], layer->viewport[1], layer->viewport[2],
                              layer->viewport[3], layer->viewport[4], layer->viewport[5]};
    ops->cmd_set_viewport(list, &viewport);
}

//-----------------------------------------------------------------------------
// Uploader copies
//-----------------------------------------------------------------------------

uint32_t kiln_AddCopyCommand(kiln_command_list *list, kiln_uploader *uploader, kiln_buffer *source,
                             kiln_buffer *destination, uint64_t size)
{
    (void)list;
    kiln_frame_graph_builder *builder = kiln__get_frame_graph_builder();
    if (!uploader || !source || !destination || !builder || !builder->arena) return 0;
    uploader->flags |= 1u;
    uploader->source = source;
    uploader->destination = destination;
    // A full list is copied into a larger one; when the arena has no room for it the old list
    // stays in place, so only this copy is lost.
    kiln_copy_region region = {source->memory_offset, destination->memory_offset, size};
    if (!kiln__array_push(builder->arena, uploader->regions, region, 16)) {
        kiln__console_warning(KILN_MSG_COPY_DROPPED, (unsigned long long)size);
        return 0;
    }
    return 1;
}

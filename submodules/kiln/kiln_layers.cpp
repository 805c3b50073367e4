// kiln_layers.cpp - instance layers: per-frame instance records in persistently mapped host
// buffers, split into draw instructions, handed to the frame graph by buffer providers and
// copied to the GPU by an upload task.
//
// Index
//   [SECTION] Creation and destruction
//   [SECTION] Frames and instructions
//   [SECTION] Appending and growth
//   [SECTION] Settings and getters
//   [SECTION] Bindless indexes
//   [SECTION] Frame-graph providers and upload
#include "kiln_pipeline_internal.h"

#include <string.h>

#include "kiln_execute_internal.h"

//-----------------------------------------------------------------------------
// [SECTION] Creation and destruction
//-----------------------------------------------------------------------------

namespace {

constexpr kiln_buffer_info kHostInfo = {0, VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                                        KILN_MEMORY_PROPERTY_HOST_VISIBLE | KILN_MEMORY_PROPERTY_HOST_COHERENT, 0, 0,
                                        0};
constexpr kiln_buffer_info kDeviceInfo = {0,
                                          VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT |
                                              VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                                          KILN_MEMORY_PROPERTY_DEVICE_LOCAL, 0, 0, 0};

bool is_layer(const kiln_layer *layer)
{
    return kiln_IsObjectOfType(layer, KILN_OBJECT_LAYER);
}

uint8_t *host_start(const kiln_layer_frame &frame)
{
    return (uint8_t *)kiln_BufferData(frame.host_buffer);
}

void clear_frame(kiln_layer *layer, uint32_t index)
{
    kiln_layer_frame &frame = layer->frames[index & 1];
    if (layer->instructions[index & 1]) kiln__vector_header(layer->instructions[index & 1])->count = 0;
    memset(&layer->current_instruction, 0, sizeof(layer->current_instruction));
    layer->instruction_open = 0;
    frame.instance_count = 0;
    frame.write_cursor = host_start(frame);
    frame.bytes_used = 0;
}

} // namespace

// A layer in a slot of the context's layer store that is not live yet; null (slot released)
// when a buffer cannot be made.
static kiln_layer *begin_layer(kiln_context *context, const char *name, uint64_t instance_size, uint32_t capacity,
                               bool device_layer)
{
    if (!kiln_IsObjectOfType(context, KILN_OBJECT_CONTEXT) || !context->stores || instance_size == 0) return nullptr;
    kiln_resource_store *store = &context->stores[KILN_CONTEXT_STORE_LAYERS];
    uint64_t value = kiln__acquire_store_slot(store);
    if (!value) return nullptr;
    auto *layer = (kiln_layer *)kiln__resolve_store_handle_unchecked(store, value);
    memset(layer, 0, sizeof(*layer));
    layer->id = KILN_OBJECT_ID(KILN_OBJECT_LAYER);
    layer->handle_value = value;
    layer->store = store;
    layer->context = context;
    layer->name = name;
    layer->instance_size = instance_size;
    layer->color = 0xFFFFFFFFu;
    layer->intensity = 1.0f;
    kiln_device *device = context->device;
    uint64_t bytes = instance_size * (capacity ? capacity : 1);
    bool ok = true;
    for (uint32_t f = 0; f < 2 && ok; ++f) {
        kiln_layer_frame &frame = layer->frames[f];
        frame.bindless_index = KILN_NO_INDEX;
        frame.host_buffer = kiln_CreateBuffer(device, bytes, &kHostInfo);
        frame.write_cursor = host_start(frame);
        ok = frame.write_cursor != nullptr;
    }
    if (context->swapchain) {
        layer->scissor_width = context->swapchain->width;
        layer->scissor_height = context->swapchain->height;
    } else {
        layer->scissor_width = layer->scissor_height = 1;
    }
    float viewport[6] = {0.0f, 0.0f, (float)layer->scissor_width, (float)layer->scissor_height, 0.0f, 1.0f};
    memcpy(layer->viewport, viewport, sizeof(viewport));
    if (ok && device_layer) {
        for (uint32_t f = 0; f < 2 && ok; ++f) {
            layer->frames[f].device_buffer = kiln_CreateBuffer(device, kiln_BufferSize(layer->frames[f].host_buffer),
                                                               &kDeviceInfo);
            ok = layer->frames[f].device_buffer != nullptr;
        }
        layer->flags |= KILN_LAYER_DEVICE;
    }
    if (!ok) {
        kiln__free_layer_now(layer);
        return nullptr;
    }
    return layer;
}

static kiln_layer_handle finish_layer(kiln_layer *layer)
{
    kiln__mark_store_slot_live(layer->store, (uint32_t)layer->handle_value);
    return {layer->handle_value, layer->store};
}

kiln_layer_handle kiln_CreateInstanceLayer(kiln_context *context, const char *name, uint64_t instance_size,
                                           uint32_t capacity)
{
    kiln_layer *layer = begin_layer(context, name, instance_size, capacity, false);
    return layer ? finish_layer(layer) : kiln_layer_handle{};
}

kiln_layer_handle kiln_CreateDeviceInstanceLayer(kiln_context *context, const char *name, uint64_t instance_size,
                                                 uint32_t capacity)
{
    kiln_layer *layer = begin_layer(context, name, instance_size, capacity, true);
    return layer ? finish_layer(layer) : kiln_layer_handle{};
}

kiln_layer_handle kiln_CreateMeshLayer(kiln_context *context, const char *name, uint64_t instance_size,
                                       uint64_t vertex_bytes, uint64_t index_bytes)
{
    kiln_layer *layer = begin_layer(context, name, instance_size, KILN_MESH_LAYER_CAPACITY, false);
    if (!layer) return {};
    kiln_buffer_info vertex_info = {0, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT |
                                           VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                                    KILN_MEMORY_PROPERTY_DEVICE_LOCAL, 0, 0, 0};
    kiln_buffer_info index_info = vertex_info;
    index_info.usage = VK_BUFFER_USAGE_INDEX_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT |
                       VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    kiln_device *device = context->device;
    layer->vertex_buffer = vertex_bytes ? kiln_CreateBuffer(device, vertex_bytes, &vertex_info) : nullptr;
    layer->index_buffer = index_bytes ? kiln_CreateBuffer(device, index_bytes, &index_info) : nullptr;
    if (!layer->vertex_buffer || !layer->index_buffer) {
        kiln__free_layer_now(layer);
        return {};
    }
    return finish_layer(layer);
}

void kiln__free_layer_now(kiln_layer *layer)
{
    if (!is_layer(layer) || !layer->context) return;
    kiln_context *context = layer->context;
    kiln_device *device = context->device;
    for (kiln_layer_frame &frame : layer->frames) {
        if (frame.bindless_index != KILN_NO_INDEX) kiln_ReleaseStorageBufferIndex(device, frame.bindless_index);
        if (frame.host_buffer) kiln_FreeBuffer(frame.host_buffer);
        if (frame.device_buffer) kiln_FreeBuffer(frame.device_buffer);
        frame = {};
    }
    if (layer->vertex_buffer) kiln_FreeBuffer(layer->vertex_buffer);
    if (layer->index_buffer) kiln_FreeBuffer(layer->index_buffer);
    layer->vertex_buffer = layer->index_buffer = nullptr;
    kiln__vector_release(device->allocator, layer->instructions[0]);
    kiln__vector_release(device->allocator, layer->instructions[1]);
    kiln__vector_release(context->allocator, layer->mesh_draws);
    layer->id = 0;
    kiln__release_store_slot(layer->store, (uint32_t)layer->handle_value);
}

void kiln__destroy_context_layers(kiln_context *context)
{
    if (!context || !context->stores) return;
    kiln_resource_store *store = &context->stores[KILN_CONTEXT_STORE_LAYERS];
    if (store->id != KILN_OBJECT_ID(KILN_OBJECT_RESOURCE_STORE)) return;
    for (uint32_t i = 0; i < store->slots.slot_count; ++i) {
        uint32_t words = kiln__vector_count(store->live_bits);
        if (i / 64 >= words || !(store->live_bits[i / 64] & (1ull << (i % 64)))) continue;
        auto *layer = (kiln_layer *)((char *)store->slots.blocks[i / KILN_STORE_SLOTS_PER_BLOCK] +
                                     (uint64_t)(i % KILN_STORE_SLOTS_PER_BLOCK) * store->slots.slot_size);
        kiln__free_layer_now(layer);
    }
    kiln__free_store(store);
}

//-----------------------------------------------------------------------------
// [SECTION] Frames and instructions
//-----------------------------------------------------------------------------

void kiln_ResetLayer(kiln_layer *layer)
{
    if (!is_layer(layer)) return;
    layer->previous_frame = layer->current_frame;
    layer->current_frame ^= 1;
    layer->upload_pending[layer->current_frame] = 1;
    clear_frame(layer, layer->current_frame);
}

void kiln__end_layer_instruction(kiln_layer *layer)
{
    // A plain layer follows the context's frame in flight by itself; starting on a frame clears
    // what that frame held two frames ago.
    uint32_t context_frame = layer->context->frame_in_flight & 1;
    if (!(layer->flags & KILN_LAYER_DEVICE) && layer->current_frame != context_frame) {
        clear_frame(layer, layer->current_frame);
        layer->current_frame = context_frame;
    }
    kiln_layer_frame &frame = layer->frames[layer->current_frame];
    kiln_layer_instruction &current = layer->current_instruction;
    kiln_allocator *allocator = layer->context->device->allocator;
    if (current.instance_count || current.draw_mode == KILN_DRAW_MODE_KEEP_EMPTY) {
        layer->instruction_open = 0;
        kiln__vector_push(allocator, layer->instructions[layer->current_frame], current);
        current.first_instance = 0;
        current.instance_count = 0;
        // Listed once: every provider of the layer's graph resources closes it again.
        current.draw_mode = KILN_DRAW_MODE_INSTANCES;
    }
    frame.bytes_used = (uint64_t)frame.instance_count * layer->instance_size;
}

uint32_t kiln_StartLayerInstruction(kiln_layer *layer, kiln_pipeline_template *pipeline_template)
{
    if (!is_layer(layer)) return 0;
    kiln__end_layer_instruction(layer);
    kiln_layer_instruction &current = layer->current_instruction;
    memset(&current, 0, sizeof(current));
    current.first_instance = layer->frames[layer->current_frame].instance_count;
    current.pipeline_template = pipeline_template;
    current.draw_mode = KILN_DRAW_MODE_INSTANCES;
    layer->instruction_open = 1;
    return kiln__vector_count(layer->instructions[layer->current_frame]);
}

kiln_layer_instruction *kiln_NextLayerInstruction(kiln_layer *layer)
{
    if (!is_layer(layer)) return nullptr;
    kiln_vector<kiln_layer_instruction> list = layer->instructions[layer->current_frame];
    if (layer->instruction_cursor < kiln__vector_count(list)) return &list[layer->instruction_cursor++];
    layer->instruction_cursor = 0;
    return nullptr;
}

//-----------------------------------------------------------------------------
// [SECTION] Appending and growth
//-----------------------------------------------------------------------------

int kiln__grow_layer_buffers(kiln_layer *layer, uint64_t required)
{
    uint64_t unit = layer->instance_size;
    kiln_layer_frame &frame = layer->frames[layer->current_frame];
    uint64_t size = kiln_BufferSize(frame.host_buffer);
    uint64_t units = size / unit;
    uint64_t target = units ? unit * (units + units / 2) : unit * 8;
    int result = 1;
    if (required) {
        if (size < required) result = kiln_ResizeBuffer(&frame.host_buffer, target > required ? target : required);
    } else {
        result = kiln_ResizeBuffer(&frame.host_buffer, target > size ? target : size + unit);
    }
    if (!result || !(layer->flags & KILN_LAYER_DEVICE)) return result;

    uint64_t host_size = kiln_BufferSize(frame.host_buffer);
    uint64_t device_size = kiln_BufferSize(frame.device_buffer);
    if (device_size >= host_size) return result;
    uint64_t device_units = device_size / unit;
    uint64_t device_target = device_units ? unit * (device_units + device_units / 2) : unit * 8;
    if (!kiln_ResizeBuffer(&frame.device_buffer, device_target > host_size ? device_target : host_size)) return 0;
    // The index keeps naming this frame's buffer: the descriptor follows the moved range.
    kiln_device *device = layer->context->device;
    if ((layer->flags & KILN_LAYER_INDEXES_ACQUIRED) && frame.bindless_index != KILN_NO_INDEX && layer->bindless_set) {
        auto *set = (kiln_bindless_set *)layer->bindless_set;
        int32_t position = kiln__find_binding_pool(set, 5, KILN_DESCRIPTOR_STORAGE_BUFFER);
        if (position >= 0)
            device->ops->write_storage_buffer_descriptor(device, (uint32_t)position, frame.bindless_index,
                                                         frame.device_buffer, device->resources->global_set);
    }
    return result;
}

// Room for `count` instances after the current frame's records, counted into the frame and the
// current instruction; null, with nothing counted, when the buffers cannot grow. `grew` says
// whether they had to.
static uint8_t *reserve_instances(kiln_layer *layer, uint32_t count, bool *grew)
{
    kiln_layer_frame *frame = &layer->frames[layer->current_frame];
    uint64_t bytes = (uint64_t)count * layer->instance_size;
    uint8_t *end = host_start(*frame) + kiln_BufferSize(frame->host_buffer);
    *grew = false;
    if ((uint64_t)(end - frame->write_cursor) < bytes) {
        uint64_t required = ((uint64_t)frame->instance_count + count) * layer->instance_size;
        if (!kiln__grow_layer_buffers(layer, required)) return nullptr;
        frame = &layer->frames[layer->current_frame];
        frame->write_cursor = host_start(*frame) + (uint64_t)frame->instance_count * layer->instance_size;
        *grew = true;
    }
    uint8_t *room = frame->write_cursor;
    frame->instance_count += count;
    layer->current_instruction.instance_count += count;
    frame->write_cursor += bytes;
    return room;
}

uint32_t kiln_AppendLayerInstances(kiln_layer *layer, const void *instances, uint32_t count)
{
    if (!is_layer(layer) || count == 0 || !instances) return 0;
    bool grew = false;
    uint8_t *room = reserve_instances(layer, count, &grew);
    if (!room) return 2;
    memcpy(room, instances, (uint64_t)count * layer->instance_size);
    return grew ? 1 : 0;
}

uint32_t kiln_ReserveLayerInstances(kiln_layer *layer, uint32_t count)
{
    if (!is_layer(layer) || count == 0) return KILN_NO_INDEX;
    const uint32_t first = layer->frames[layer->current_frame].instance_count;
    bool grew = false;
    return reserve_instances(layer, count, &grew) ? first : KILN_NO_INDEX;
}

void *kiln_GetLayerInstances(kiln_layer *layer)
{
    return is_layer(layer) ? host_start(layer->frames[layer->current_frame]) : nullptr;
}

//-----------------------------------------------------------------------------
// [SECTION] Settings and getters
//-----------------------------------------------------------------------------

static uint32_t channel(float value)
{
    return (uint32_t)(int64_t)(value * 255.0f) & 0xFFu;
}

void kiln_SetLayerColor(kiln_layer *layer, float r, float g, float b, float a)
{
    if (is_layer(layer)) layer->color = channel(r) | channel(g) << 8 | channel(b) << 16 | channel(a) << 24;
}

void kiln_SetLayerIntensity(kiln_layer *layer, float intensity)
{
    if (is_layer(layer)) layer->intensity = intensity;
}

void kiln_SetLayerViewport(kiln_layer *layer, int32_t x, int32_t y, uint32_t width, uint32_t height,
                           float viewport_width, float viewport_height)
{
    if (!is_layer(layer)) return;
    layer->scissor_x = x;
    layer->scissor_y = y;
    layer->scissor_width = width;
    layer->scissor_height = height;
    float viewport[6] = {(float)x, (float)y, viewport_width, viewport_height, 0.0f, 1.0f};
    memcpy(layer->viewport, viewport, sizeof(viewport));
}

kiln_buffer *kiln_GetLayerDeviceBuffer(kiln_layer *layer)
{
    return is_layer(layer) ? layer->frames[layer->current_frame].device_buffer : nullptr;
}

uint32_t kiln_GetLayerBufferIndex(kiln_layer *layer, uint32_t previous)
{
    if (!is_layer(layer)) return KILN_NO_INDEX;
    return layer->frames[(previous ? layer->previous_frame : layer->current_frame) & 1].bindless_index;
}

//-----------------------------------------------------------------------------
// [SECTION] Bindless indexes
//-----------------------------------------------------------------------------

void kiln_AcquireLayerBufferIndexes(kiln_device *device, kiln_layer *layer)
{
    if (!kiln_IsObjectOfType(device, KILN_OBJECT_DEVICE) || !device->resources || !is_layer(layer)) return;
    for (kiln_layer_frame &frame : layer->frames) {
        if (!frame.device_buffer || frame.bindless_index != KILN_NO_INDEX) continue;
        frame.bindless_index = kiln_AcquireStorageBufferIndex(device, frame.device_buffer);
    }
    layer->bindless_set = device->resources->global_layout;
    layer->flags |= KILN_LAYER_INDEXES_ACQUIRED;
}

//-----------------------------------------------------------------------------
// [SECTION] Frame-graph providers and upload
//-----------------------------------------------------------------------------

void kiln_SetResourceBufferSize(kiln_resource_node *resource, uint64_t size)
{
    if (kiln_IsObjectOfType(resource, KILN_OBJECT_RESOURCE_NODE)) resource->buffer_size = size;
}

static kiln_layer *node_layer(kiln_resource_node *node)
{
    auto *layer = node ? (kiln_layer *)node->user_data : nullptr;
    if (!is_layer(layer)) return nullptr;
    kiln__end_layer_instruction(layer);
    layer->resource_node = node;
    return layer;
}

void *kiln__layer_size_provider(kiln_context *context, kiln_resource_node *node)
{
    kiln_layer *layer = node_layer(node);
    if (!layer) return nullptr;
    uint64_t bytes = (uint64_t)layer->frames[layer->current_frame].instance_count * layer->instance_size;
    if (bytes) {
        layer->current_frame = context->frame_in_flight & 1;
        layer->upload_pending[layer->current_frame] = 1;
        kiln_SetResourceBufferSize(node, bytes);
    }
    return nullptr;
}

static void *frame_buffer(kiln_resource_node *node, bool previous)
{
    kiln_layer *layer = node_layer(node);
    if (!layer) return nullptr;
    const kiln_layer_frame &frame = layer->frames[(previous ? layer->previous_frame : layer->current_frame) & 1];
    node->bindless_indexes[0] = frame.bindless_index;
    return frame.device_buffer;
}

void *kiln__layer_current_buffer_provider(kiln_context *context, kiln_resource_node *node)
{
    (void)context;
    return frame_buffer(node, false);
}

void *kiln__layer_previous_buffer_provider(kiln_context *context, kiln_resource_node *node)
{
    (void)context;
    return frame_buffer(node, true);
}

void kiln_UploadInstanceLayerData(kiln_command_list *list, void *user_data)
{
    auto *layer = (kiln_layer *)user_data;
    if (!is_layer(layer) || !list || !layer->upload_pending[layer->current_frame]) return;
    kiln_layer_frame &frame = layer->frames[layer->current_frame];
    kiln_buffer *destination = nullptr;
    if (layer->flags & KILN_LAYER_DEVICE) destination = frame.device_buffer;
    else if (kiln_IsObjectOfType(layer->resource_node, KILN_OBJECT_RESOURCE_NODE))
        destination = kiln__node_buffer(layer->resource_node); // the transient the graph placed
    layer->upload_pending[layer->current_frame] = 0;
    if (!frame.bytes_used || !destination) return;
    kiln_uploader uploader{};
    kiln_AddCopyCommand(list, &uploader, frame.host_buffer, destination, frame.bytes_used);
    if (kiln_GraphArrayCount(uploader.regions)) list->device->ops->cmd_upload_buffer(list, &uploader);
}

// gmr_gpu_shapes.cpp - what the host uploads for GPU particles: the GPU shape list (one entry per
// animation frame of every image) and the global buffer of GPU graph records.
//
// Index
//   [SECTION] GPU shape list
//   [SECTION] GPU graph records

#include "gmr_paths_internal.h"

#include <math.h>

static_assert(sizeof(gmr_gpu_image_data) == 48, "GPU shape entries are 48 bytes");
static_assert(offsetof(gmr_gpu_image_data, width) == 24 && offsetof(gmr_gpu_image_data, frame_count) == 36,
              "the renderer reads GPU shape entries byte for byte");
static_assert(sizeof(gmr_gpu_graph) == GMR_GPU_GRAPH_SIZE, "GPU graph records are 48 bytes");
static_assert(offsetof(gmr_gpu_graph, oscillator_frequency) == 16 && offsetof(gmr_gpu_graph, easing_type) == 32,
              "GPU graph records are three 16-byte rows");

//-----------------------------------------------------------------------------
// [SECTION] GPU shape list
//-----------------------------------------------------------------------------

// More frames than any sprite sheet holds: a corrupt frame count cannot make the list eat memory.
#define GMR__MAX_GPU_SHAPE_FRAMES 65536u

static bool gmr__is_gpu_shapes(const gmr_gpu_shapes* shapes) { return gmr__has_tag(shapes, gmr__KIND_GPU_SHAPES); }

void gmr_AddGPUShape(gmr_gpu_shapes* shapes, const gmr_gpu_image_data* entry) {
    if (!gmr__is_gpu_shapes(shapes) || !entry) return;
    shapes->entries.push_back(*entry);
}

void gmr_ClearGPUShapes(gmr_gpu_shapes* shapes) {
    if (gmr__is_gpu_shapes(shapes)) shapes->entries.current_size = 0;
}

gmr_gpu_image_data* gmr_GetGPUShapesData(gmr_gpu_shapes* shapes) {
    return gmr__is_gpu_shapes(shapes) ? shapes->entries.data : nullptr;
}

uint32_t gmr_GetGPUShapeCount(const gmr_gpu_shapes* shapes) {
    return gmr__is_gpu_shapes(shapes) ? shapes->entries.current_size : 0;
}

uint32_t gmr_GetGPUShapesSizeInBytes(const gmr_gpu_shapes* shapes) {
    return gmr_GetGPUShapeCount(shapes) * (uint32_t)sizeof(gmr_gpu_image_data);
}

// Whole frames of an image: none for a count below one, negative or not a number.
static uint32_t gmr__image_frames(float frame_count) {
    if (!(frame_count >= 1.0f) || !isfinite(frame_count)) return 0;
    if (!(frame_count < (float)GMR__MAX_GPU_SHAPE_FRAMES)) return GMR__MAX_GPU_SHAPE_FRAMES;
    return (uint32_t)frame_count;
}

static uint32_t gmr__pixel_extent(float value) {
    if (!(value > 0.0f)) return 0;
    return value < 4294967040.0f ? (uint32_t)value : 0xFFFFFFFFu;
}

void gmr__build_gpu_shapes(gmr_vector<gmr_image_data>* images, gmr_gpu_shapes* shapes, gmr_gpu_shape_callback callback) {
    if (!gmr__is_gpu_shapes(shapes)) return;
    shapes->entries.current_size = 0;
    if (!images) return;
    // The whole list in one block: images can hold thousands of frames each, and growing entry by
    // entry copies the list over and over. When that block cannot be had the list grows as far
    // as memory allows.
    uint64_t total = 0;
    for (uint32_t i = 0; i < images->current_size; ++i) total += gmr__image_frames(images->data[i].frame_count);
    if (total <= 0xFFFFFFFFull) shapes->entries.reserve((uint32_t)total);
    uint32_t n = 0;
    // One entry serves every call: what the host's callback wrote stays unless it writes again.
    gmr_gpu_image_data entry;
    memset(&entry, 0, sizeof(entry));
    for (uint32_t i = 0; i < images->current_size; ++i) {
        gmr_image_data* image = &images->data[i];
        image->first_gpu_shape = n;
        const uint32_t frames = gmr__image_frames(image->frame_count);
        for (uint32_t f = 0; f < frames; ++f) {
            entry.width = gmr__pixel_extent(image->width);
            entry.height = gmr__pixel_extent(image->height);
            entry.frame_count = image->frame_count;
            if (callback) callback(image->image, &entry, f);
            if (!shapes->entries.push_back(entry)) return;  // out of memory: the list ends here
            ++n;
        }
    }
}

void gmr_BuildLibraryGPUShapes(gmr_effect_library* library) {
    if (!gmr__has_tag(library, gmr__KIND_LIBRARY) || !gmr__is_gpu_shapes(library->gpu_shapes)) return;
    library->gpu_shapes->entries.free();
    if (library->shapes.data.current_size)
        gmr__build_gpu_shapes(&library->shapes.data, library->gpu_shapes, library->gpu_shape_callback);
}

//-----------------------------------------------------------------------------
// [SECTION] GPU graph records
//-----------------------------------------------------------------------------

void gmr__fill_gpu_graph(const gmr_graph* graph, gmr_gpu_graph* record) {
    memset(record, 0, sizeof(*record));
    const uint32_t count = graph->nodes.current_size;
    if (count >= 1) {
        const gmr_graph_node& first = graph->nodes[0];
        record->p0 = first.value;
        record->p1 = first.right_handle_value;
    }
    if (count >= 2) {
        const gmr_graph_node& second = graph->nodes[1];
        record->p2 = second.left_handle_value;
        record->p3 = second.value;
    }
    record->oscillator_frequency = graph->oscillator_frequency;
    record->oscillator_amplitude = graph->oscillator_amplitude;
    record->oscillator_offset_x = graph->oscillator_offset_x;
    record->oscillator_offset_y = graph->oscillator_offset_y;
    record->easing_type = graph->easing_type;
    record->flags = graph->flags & (gmr_graph_use_bezier_sampling | gmr_graph_enable_oscillator);
}

static inline bool gmr__is_gpu_graph_type(uint32_t type) {
    return type >= gmr_graph_overtime_intensity && type <= gmr_graph_factor_intensity;
}

// Writes at most `room` records from `first`.
static uint32_t gmr__write_gpu_graphs(const gmr_effect_descriptor* emitter, uint32_t first, uint32_t room) {
    gmr_graph_set* set = gmr_GetGraphSet(emitter->library, emitter->property_graph_set);
    if (!set) return 0;
    gmr_gpu_graph* records = (gmr_gpu_graph*)gmr__global_state->gpu_graphs.data + first;
    uint32_t written = 0;
    for (uint32_t g = 0; g < set->graphs.current_size && written < room; ++g) {
        const gmr_graph* graph = &set->graphs.data[g];
        if (gmr__is_gpu_graph_type(graph->type)) gmr__fill_gpu_graph(graph, &records[written++]);
    }
    return written;
}

uint32_t gmr__write_emitter_gpu_graphs(const gmr_effect_descriptor* emitter, uint32_t first) {
    const gmr_generic_vector* buffer = &gmr__global_state->gpu_graphs;
    if (!emitter || first >= buffer->current_size) return 0;
    return gmr__write_gpu_graphs(emitter, first, buffer->current_size - first);
}

// Appends one emitter's zeroed block of records; false when memory runs out.
static bool gmr__grow_gpu_graphs(gmr_generic_vector* buffer) {
    const uint64_t wanted = (uint64_t)buffer->current_size + gmr_GPU_GRAPHS_PER_EMITTER;
    if (wanted > 0xFFFFFFFFull) return false;
    if (wanted > buffer->capacity) {
        uint64_t grown = (uint64_t)buffer->capacity + buffer->capacity / 2;
        if (grown < wanted) grown = wanted;
        if (grown < 8u * gmr_GPU_GRAPHS_PER_EMITTER) grown = 8u * gmr_GPU_GRAPHS_PER_EMITTER;
        if (grown > 0xFFFFFFFFull) grown = wanted;
        if (!buffer->reserve((uint32_t)grown)) return false;
    }
    memset((char*)buffer->data + (uint64_t)buffer->current_size * buffer->element_size, 0,
           (uint64_t)gmr_GPU_GRAPHS_PER_EMITTER * buffer->element_size);
    buffer->current_size = (uint32_t)wanted;
    return true;
}

void gmr_RebuildGPUEmitterGraphs(void) {
    GMR_PROFILE_ZONE("gmr_RebuildGPUEmitterGraphs");
    gmr_global_state* state = gmr__global_state;
    if (!state) return;
    gmr_generic_vector* buffer = &state->gpu_graphs;
    if (buffer->element_size == 0) buffer->element_size = GMR_GPU_GRAPH_SIZE;
    buffer->current_size = 0;
    uint32_t n = 0;

    gmr_vector<gmr_effect_descriptor*> stack = {};
    for (uint32_t l = 0; l < state->effect_libraries.data.current_size; ++l) {
        gmr_effect_library* library = state->effect_libraries.data.data[l];
        if (!gmr__has_tag(library, gmr__KIND_LIBRARY)) continue;
        for (uint32_t e = 0; e < library->effects.current_size; ++e) {
            gmr_effect_descriptor* item = library->effects.data[e];
            // Items marked by a clone for the host's own use stay off the GPU.
            if (!item || (item->effect_flags & gmr_effect_cloned)) continue;
            stack.current_size = 0;
            if (!stack.push_back(item)) break;
            while (stack.current_size) {
                gmr_effect_descriptor* d = stack.data[--stack.current_size];
                if (gmr_IsEmitter(d)) {
                    // The index is the running record count; the block reserves room for the
                    // largest set, and the count moves on by the records actually written.
                    if (gmr__grow_gpu_graphs(buffer)) {
                        d->gpu_graph_index = n;
                        n += gmr__write_gpu_graphs(d, n, buffer->current_size - n);
                    } else {
                        d->gpu_graph_index = gmr_INVALID;
                    }
                }
                for (uint32_t c = 0; c < d->children.current_size; ++c) stack.push_back(d->children.data[c]);
            }
        }
    }
    stack.free();
}

void gmr_UpdateEmitterGPUGraphs(gmr_effect_descriptor* descriptor) {
    if (!gmr__has_tag(descriptor, gmr__KIND_DESCRIPTOR) || !gmr_IsEmitter(descriptor) || !gmr__global_state) return;
    const gmr_generic_vector* buffer = &gmr__global_state->gpu_graphs;
    // Widened: an emitter never placed holds -1, which must not wrap round to a small index.
    if ((uint64_t)descriptor->gpu_graph_index + gmr_GPU_GRAPHS_PER_EMITTER >= buffer->current_size) {
        gmr_RebuildGPUEmitterGraphs();
        return;
    }
    gmr__write_emitter_gpu_graphs(descriptor, descriptor->gpu_graph_index);
}

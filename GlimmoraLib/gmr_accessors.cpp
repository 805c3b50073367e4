// gmr_accessors.cpp - the thin public accessors the host reads the library through, so that it
// never depends on the layout of the library's records.

#include "gmr_graph_internal.h"
#include "gmr_paths_internal.h"

// A null or foreign pointer that fails the tag check yields 0, the same answer as a library whose
// load_error is 0, so the result alone cannot tell the two apart.
uint32_t gmr_GetLibraryLoadError(const gmr_effect_library* library) {
    return gmr__has_tag(library, gmr__KIND_LIBRARY) ? library->load_error : 0;
}

uint32_t gmr_GetLibraryDamagedLineCount(const gmr_effect_library* library) {
    return gmr__has_tag(library, gmr__KIND_LIBRARY) ? library->load_damaged_lines : 0;
}

// The quotient is clamped at both ends. A quotient at or below the floor gives the floor, and one
// of 4294967295 or more gives 4294967294, so the narrowing cast never truncates.
uint32_t gmr_GetLoadItemBound(uint64_t text_bytes) {
    const uint64_t by_text = text_bytes / GMR_LOAD_TEXT_BYTES_PER_ITEM;
    if (by_text <= GMR_LOAD_ITEM_FLOOR) return GMR_LOAD_ITEM_FLOOR;
    return by_text < UINT32_MAX ? (uint32_t)by_text : UINT32_MAX - 1;
}

uint32_t gmr_GetLibraryLoadItemCount(const gmr_effect_library* library) {
    return gmr__has_tag(library, gmr__KIND_LIBRARY) ? library->load_item_count : 0;
}

uint32_t gmr_GetLibraryLoadItemBound(const gmr_effect_library* library) {
    return gmr__has_tag(library, gmr__KIND_LIBRARY) ? library->load_item_bound : 0;
}

uint32_t gmr_GetLibraryDeepLineCount(const gmr_effect_library* library) {
    return gmr__has_tag(library, gmr__KIND_LIBRARY) ? library->load_deep_lines : 0;
}

gmr_gpu_shapes* gmr_GetLibraryGPUShapes(gmr_effect_library* library) {
    return gmr__has_tag(library, gmr__KIND_LIBRARY) ? library->gpu_shapes : nullptr;
}

gmr_emitter_sprite_properties* gmr_GetLibrarySpriteProperties(gmr_effect_library* library) {
    return gmr__has_tag(library, gmr__KIND_LIBRARY) ? library->sprite_properties.data : nullptr;
}

// Covers the elements in use (current_size), and widens the count first so that the product is
// formed in 64 bits.
uint64_t gmr_GetLibrarySpritePropertiesSizeInBytes(const gmr_effect_library* library) {
    if (!gmr__has_tag(library, gmr__KIND_LIBRARY)) return 0;
    return (uint64_t)library->sprite_properties.current_size * sizeof(gmr_emitter_sprite_properties);
}

// Not a pure read: each successful call runs gmr__clear_color_ramp_rows over the bitmap before
// returning it. The tag is tested before the index because the bound is read from the library
// itself.
gmr_color_ramp_bitmap* gmr_GetColorRampBitmap(gmr_effect_library* library, uint32_t index) {
    if (!gmr__has_tag(library, gmr__KIND_LIBRARY) || index >= library->color_ramp_bitmaps.current_size) return nullptr;
    gmr_color_ramp_bitmap* bitmap = &library->color_ramp_bitmaps.data[index];
    gmr__clear_color_ramp_rows(bitmap, GMR_COLOR_RAMP_HEIGHT);
    return bitmap;
}

uint32_t gmr_GetColorRampBitmapCount(const gmr_effect_library* library) {
    return gmr__has_tag(library, gmr__KIND_LIBRARY) ? library->color_ramp_bitmaps.current_size : 0;
}

gmr_gpu_graph* gmr_GetGPUGraphData(void) {
    return gmr__global_state ? (gmr_gpu_graph*)gmr__global_state->gpu_graphs.data : nullptr;
}

// The array belongs to the global state, not to a library, so without that state the size is 0 and
// gmr_GetGPUGraphData returns null.
uint64_t gmr_GetGPUGraphDataSize(void) {
    if (!gmr__global_state) return 0;
    return (uint64_t)gmr__global_state->gpu_graphs.current_size * GMR_GPU_GRAPH_SIZE;
}

// The descriptor's tag must pass before its library pointer is read, and the library's tag before
// path_index is looked up in it.
gmr_emitter_path* gmr_GetEmitterPath(const gmr_effect_descriptor* descriptor) {
    if (!gmr__has_tag(descriptor, gmr__KIND_DESCRIPTOR) || !gmr__has_tag(descriptor->library, gmr__KIND_LIBRARY))
        return nullptr;
    return gmr__library_path(descriptor->library, descriptor->path_index);
}

// Three segments give 8 vertices, 12 triangles and 36 indices, three per triangle; zero segments
// still give 2 vertices. The index count fits 32 bits up to 357913941 segments.
gmr_ribbon_mesh_sizes gmr_GetRibbonMeshSizes(uint32_t segment_count) {
    gmr_ribbon_mesh_sizes sizes;
    sizes.vertex_count = 2 * segment_count + 2;
    sizes.triangle_count = 4 * segment_count;
    sizes.index_count = 12 * segment_count;
    return sizes;
}

gmr_bool gmr_NodeHasFlagBit3(const gmr_graph_node* node) {
    // The masked flag is reduced to exactly 1 or 0, and a null node gives 0.
    return node && (node->flags & gmr_node_manual_handles) ? 1 : 0;
}

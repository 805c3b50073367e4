// gmr_model_internal.h - internals of the effect library data model: the library, the
// descriptor tree, property records, forces and graph sets.
#pragma once

#include "glimmora.h"
#include "gmr_memory_internal.h"

#define gmr__KIND_LIBRARY gmr_object_kind_effect_library
#define gmr__KIND_DESCRIPTOR gmr_object_kind_effect_descriptor
#define gmr__KIND_GPU_SHAPES gmr_object_kind_gpu_shapes

// XXH64 (seed 0) of a text of `length` characters. One-shot and stateless, so path building and
// lookups never share scratch state with another thread.
inline uint64_t gmr__hash_text(const char* text, uint32_t length) { return XXH64(text, length, 0); }

// Library.
void gmr__init_effect_library(gmr_effect_library* library);
void gmr__register_effect_paths(gmr_effect_library* library, gmr_effect_descriptor* descriptor, const char* path);
void gmr__register_top_level_path(gmr_effect_descriptor* descriptor);
// The text before the last "." when the text holds more than one "."-separated piece; else the
// whole text. Returns the base's length.
uint32_t gmr__dotted_base_length(const char* text, uint32_t length);
// The dotted base, cut so that "." and any number still fit in `capacity` bytes.
uint32_t gmr__numbered_base_length(const char* text, uint32_t length, uint32_t capacity);
// Releases the entry list of a gpu_shapes object (not the object itself).
void gmr__release_gpu_shapes(gmr_gpu_shapes* shapes);

// Descriptors.
gmr_str64 gmr__get_name_from_path(const char* path);
void gmr__clone_effect_tree(gmr_effect_descriptor* source, gmr_effect_descriptor* clone,
                            gmr_effect_library* destination, uint32_t options);
void gmr__relink_cloned_pairs(gmr_effect_descriptor* source, gmr_effect_descriptor* clone);
// Appends (emitter, the descriptor it spawns from) for every child of an effect that spawns
// from another emitter and whose pairing resolves.
void gmr__collect_paired_emitters(gmr_effect_descriptor* effect, gmr_vector<gmr_effect_descriptor*>* pairs);
gmr_bool gmr__path_ends(const gmr_effect_descriptor* emitter);
void gmr__free_descriptor_records(gmr_effect_descriptor* descriptor);
void gmr__free_emitter_motion_properties(gmr_effect_library* library, uint32_t index);

// Property records.
uint32_t gmr__add_emitter_properties(gmr_effect_library* library);
uint32_t gmr__add_ribbon_emitter_properties(gmr_effect_library* library);
uint32_t gmr__add_emitter_sprite_properties(gmr_effect_library* library);

// Forces.
void gmr__make_empty_force(gmr_emitter_force* force);
gmr_emitter_force* gmr__get_or_add_emitter_force(gmr_effect_descriptor* emitter, gmr_emitter_motion_properties* motion,
                                                 uint32_t slot);
void gmr__copy_emitter_forces(gmr_effect_library* library, const gmr_emitter_motion_properties* source,
                              gmr_emitter_motion_properties* destination);
gmr_graph* gmr__get_force_graph_by_name(gmr_effect_descriptor* emitter, const gmr_str256* name);

// Graphs.
void gmr__init_graph_name_dictionary(void);
// Index of a graph type inside a set of the given kind (gmr_graph_set_global, _emitter, _ribbon;
// 3 for transform sets, gmr_graph_set_force), or gmr_INVALID when that kind holds no such graph.
uint32_t gmr__graph_slot(uint32_t type_id, uint32_t set_kind);
gmr_bool gmr__is_overtime_type(uint32_t type_id);
gmr_bool gmr__is_angle_type(uint32_t type_id);
// Value of a graph's last node, or 0 for a graph without nodes.
float gmr__last_node_value(const gmr_graph* graph);
gmr_graph_node* gmr__graph_node(gmr_graph* graph, uint32_t index);

//-----------------------------------------------------------------------------
// Small helpers shared by the model's files
//-----------------------------------------------------------------------------

inline bool gmr__has_tag(const void* object, uint32_t kind) { return gmr_IsObjectKind(object, kind) != 0; }

// Which line of the library text a name stands on: an item's name is the value of its key=value
// line, a shape's the first piece of its comma-separated line in the shapes section.
enum gmr__name_line : uint32_t { gmr__item_name_line = 0, gmr__shape_name_line = 1 };

// Whether a name or text value can stand on a line of the library text and be read back as it
// was: a line feed would end its line early and a carriage return would be dropped from its end,
// and a comma would cut a shape's name into two pieces of its line. These are refused wherever a
// name enters the library.
inline bool gmr__fits_a_line(const char* text, gmr__name_line line = gmr__item_name_line) {
    return text && !strpbrk(text, line == gmr__shape_name_line ? "\r\n," : "\r\n");
}

// Copies text into a fixed string, cut to its capacity; the size counts the terminator.
template <class S>
inline void gmr__set_text(S* string, const char* text, uint32_t length) {
    const uint32_t capacity = (uint32_t)sizeof(string->data) - 1;
    if (length > capacity) length = capacity;
    if (length) memmove(string->data, text, length);
    string->data[length] = 0;
    string->size = length + 1;
}

template <class S>
inline uint32_t gmr__text_length(const S* string) {
    return (uint32_t)strnlen(string->data, sizeof(string->data) - 1);
}

inline bool gmr__is_hidden(const gmr_effect_descriptor* d) { return (d->state_flags & gmr_state_hidden) != 0; }

// gmr_animation_internal.h - inside the animation manager: creation, the emitter-record walk and
// the shut-down step that frees every manager still registered.
#pragma once

#include "glimmora.h"
#include "gmr_memory_internal.h"

#define GMR_ANIMATION_MANAGER_TAG ((gmr_object_kind_animation_manager << 16) | GMR_OBJECT_TAG_ID)

static inline bool gmr__is_animation_manager(const void* object)
{
    return gmr_IsObjectKind(object, gmr_object_kind_animation_manager) != 0;
}

// Allocates, tags and registers a manager with room for `capacity` instances in each of its
// instance lists. Null when memory cannot be had; nothing is registered then.
gmr_animation_mananger* gmr__create_animation_manager(uint32_t capacity);

// Appends one emitter-properties record per particle emitter and one ribbon-emitter record per
// ribbon emitter below `item`, each with its colour ramp in the manager's store. The tables map a
// motion-properties index (particle emitters) or ribbon-properties index (ribbon emitters) of the
// library to the new record's index; entries outside a table are not written. `animated` becomes
// 1 when an emitter animates a shape of more than one frame.
void gmr__add_emitter_properties_to_animation_manager(gmr_animation_mananger* manager, gmr_effect_descriptor* item,
                                                     gmr_vector<uint32_t>* emitter_table,
                                                     gmr_vector<uint32_t>* ribbon_table, uint32_t* animated);

// The colour-ramp handle, (bitmap << 16) | row, of a graph set's colours in the manager's store:
// sets with identical ramps share one row. 0 when no row could be had.
uint32_t gmr__animation_color_ramp(gmr_animation_mananger* manager, const gmr_graph_set* set);

// Shut-down: frees every manager still in the global registry, then the registry's storage.
void gmr__free_animation_managers(void);

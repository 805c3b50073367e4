// gmr_tree_internal.h - how deep the effect tree may nest, and the checks that keep it so.
#pragma once

#include "glimmora.h"

// Items nest at most this deep; a top-level item is at depth 1, its emitter at 2, a sub-effect
// of that emitter at 3. A file's sections past it are not loaded (the load reports lost data),
// and an attach that would nest deeper is refused, so every walk of a tree has a known bound.
#define gmr_MAX_TREE_DEPTH 64u

// Levels from the top down to `descriptor` (1 at the top level), following parent links; at most
// gmr_MAX_TREE_DEPTH + 1.
uint32_t gmr__tree_depth(const gmr_effect_descriptor* descriptor);
// Levels of `descriptor` and its descendants (1 for an item without children); 0 when memory ran out.
uint32_t gmr__subtree_height(const gmr_effect_descriptor* descriptor);
// Whether `child` with its descendants may hang below `parent` (null: the top level) within
// gmr_MAX_TREE_DEPTH.
gmr_bool gmr__fits_below(const gmr_effect_descriptor* parent, const gmr_effect_descriptor* child);

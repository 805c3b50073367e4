// gmr_pending_sprites.cpp - sprite ordering and the guaranteed depth sort, which the frame driver
// calls in its fixed order and which are not written yet. Each does nothing; the sprite-output
// phase that lands removes this file.

#include "gmr_spawn_internal.h"

void gmr__order_effect_sprites(gmr_stage*, uint32_t, uint32_t) {}
void gmr__insertion_sort_depth(gmr_work_queue*, void*) {}

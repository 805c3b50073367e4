// gmr_pending_passes.cpp - path and other-emitter emission, which the spawn work calls in its
// fixed order and which are not written yet. Each does nothing; the emission phase that lands
// takes its functions out of this file.

#include "gmr_spawn_internal.h"

void gmr__spawn_particle_path(gmr_work_queue*, gmr_spawn_work_entry*) {}
void gmr__spawn_particle_path_start(gmr_work_queue*, gmr_spawn_work_entry*) {}
void gmr__spawn_particle_other_emitter(gmr_work_queue*, gmr_spawn_work_entry*) {}
void gmr__spawn_particle_other_emitter_single(gmr_work_queue*, gmr_spawn_work_entry*) {}

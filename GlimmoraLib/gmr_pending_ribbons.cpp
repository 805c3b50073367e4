// gmr_pending_ribbons.cpp - ribbon emitters, ribbon control and spawn-on-ribbon emission, which
// the frame driver and the spawn work call in their fixed order and which are not written yet.
// Each does nothing; the ribbon phase that lands removes this file.

#include "gmr_spawn_internal.h"

void gmr__spawn_particle_other_ribbon_emitter(gmr_work_queue*, gmr_spawn_work_entry*) {}
void gmr__reset_ribbon_buffer_requirements(gmr_stage*) {}
void gmr__update_ribbon_buffer_requirements(gmr_stage*) {}
void gmr__update_ribbon_bucket_emitters(gmr_work_queue*, void*) {}
void gmr__control_ribbons(gmr_work_queue*, void*) {}
void gmr__control_ribbons_ages(gmr_work_queue*, void*) {}

// gmr_stage_queries.cpp - the read-only entry points through which a host takes a stage's output
// after an update: the sprite buffer and its layers, counts, the sizes of the GPU buffers it must
// allocate, and the effect bounding boxes. The sprite queries wait for a running update, so a host
// that updates on the stage's thread always reads a finished frame.

#include "gmr_sprite_internal.h"

#define GMR_GPU_EMITTER_BYTES 416u
#define GMR_RIBBON_SEGMENT_BYTES 64u
static_assert(sizeof(gmr_gpu_emitter_state) == GMR_GPU_EMITTER_BYTES, "416-byte GPU emitter records");
static_assert(sizeof(gmr_ribbon_segment) == GMR_RIBBON_SEGMENT_BYTES, "64-byte ribbon segments");

gmr_sprite_instance* gmr_GetStageSprites(gmr_stage* stage)
{
    stage = gmr__stage_or_null(stage);
    if (!stage) return nullptr;
    gmr__wait_for_stage_update(stage);
    return (gmr_sprite_instance*)stage->sprites.data;
}

gmr_sprite_instance* gmr_GetLayerSprites(gmr_stage* stage, uint32_t layer)
{
    stage = gmr__stage_or_null(stage);
    if (!stage || layer > 3) return nullptr;
    gmr__wait_for_stage_update(stage);
    uint32_t before = 0;
    for (uint32_t l = 0; l < layer; ++l) before += stage->layer_sprite_count[l];
    gmr_sprite_instance* sprites = (gmr_sprite_instance*)stage->sprites.data;
    return sprites ? sprites + before : nullptr;
}

uint32_t gmr_GetLayerSpriteCount(gmr_stage* stage, uint32_t layer)
{
    stage = gmr__stage_or_null(stage);
    if (!stage || layer > 3) return 0;
    gmr__wait_for_stage_update(stage);
    return stage->layer_sprite_count[layer];
}

uint32_t gmr_GetParticleCount(gmr_stage* stage)
{
    stage = gmr__stage_or_null(stage);
    return stage ? stage->sprite_count : 0;
}

gmr_effect_list_entry* gmr_GetStageActiveEffects(gmr_stage* stage, uint32_t* count)
{
    stage = gmr__stage_or_null(stage);
    gmr_vector<gmr_effect_list_entry>* list = stage ? &stage->effect_lists[stage->current_effect_list & 1] : nullptr;
    if (count) *count = list ? list->current_size : 0;
    return list ? list->data : nullptr;
}

gmr_bool gmr_IsStageHeld(gmr_stage* stage)
{
    stage = gmr__stage_or_null(stage);
    if (!stage) return 0;
    // As gmr_UpdateStage reads them: the holder first, under thread_lock; the flags word only once
    // no update is running, as a running update (and a recording) writes it without this lock.
    std::lock_guard<std::recursive_mutex> guard(stage->thread_lock);
    if (stage->lock_owner != 0) return 1;
    if (__atomic_load_n(&stage->busy, __ATOMIC_ACQUIRE) || stage->inline_running) return 0;
    return (stage->flags & gmr_stage_recording_lock) != 0;
}

uint64_t gmr_GetStageEmitterBufferSize(gmr_stage* stage)
{
    stage = gmr__stage_or_null(stage);
    return stage ? (uint64_t)stage->setup.max_emitters * GMR_GPU_EMITTER_BYTES : 0;
}

uint64_t gmr_GetTotalEmitterBufferSize(void)
{
    gmr_global_state* state = gmr__global_state;
    if (!state) return 0;
    uint64_t total = 0;
    for (uint32_t i = 0; i < state->stages.data.current_size; ++i)
        total += (uint64_t)state->stages.data.data[i]->setup.max_emitters * GMR_GPU_EMITTER_BYTES;
    return total;
}

uint64_t gmr_GetStageRibbonSegmentsSize(gmr_stage* stage)
{
    stage = gmr__stage_or_null(stage);
    return stage ? (uint64_t)stage->setup.max_ribbon_segments * GMR_RIBBON_SEGMENT_BYTES : 0;
}

void gmr_SetStageEffectBounds(gmr_stage* stage, gmr_bool on)
{
    stage = gmr__stage_or_null(stage);
    if (!stage) return;
    // The driver reads the flag during an update; it changes only between updates.
    gmr__wait_for_stage_update(stage);
    std::lock_guard<std::recursive_mutex> guard(stage->update_lock);
    if (on) stage->flags |= gmr_stage_effect_bounds;
    else stage->flags &= ~(uint32_t)gmr_stage_effect_bounds;
}

gmr_bool gmr_GetEffectBounds(gmr_stage* stage, uint32_t effect, gmr_vec3* out_min, gmr_vec3* out_max)
{
    stage = gmr__stage_or_null(stage);
    if (!stage) return 0;
    gmr__wait_for_stage_update(stage);
    if (!(stage->flags & gmr_stage_effect_bounds) || effect >= stage->effect_states.current_size) return 0;
    const gmr_vector<gmr_effect_list_entry>* list = &stage->effect_lists[stage->current_effect_list & 1];
    bool running = false;
    for (uint32_t i = 0; i < list->current_size && !running; ++i) running = list->data[i].index == effect;
    const gmr_effect_state* state = &stage->effect_states.data[effect];
    if (!running || !(state->bounds_min.x <= state->bounds_max.x)) return 0;
    if (out_min) *out_min = state->bounds_min;
    if (out_max) *out_max = state->bounds_max;
    return 1;
}

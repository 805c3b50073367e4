// gmr_other_emitter_emission.cpp - particles born at the particles of another emitter of the same
// effect, read from that emitter's spawn-location bank: continuously, walking the source's
// locations with a cursor that persists across steps, or in single-shot bursts, one burst per
// source particle that is fresh in this step. Also the fresh marks themselves, which the source
// writes when it captures its locations.
//
// Index
//   [SECTION] Kernels
//   [SECTION] Source banks and empty spawns
//   [SECTION] Continuous pass
//   [SECTION] Single-shot pass
//
// Who writes what: the source's control phase writes its locations (positions, life fractions and
// fresh marks) for the next step; in the spawn phase the passes here only read them. Emitters that
// share a source therefore never race on its bank, and every seeker sees the same fresh sources
// whatever order the workers run them in.

#include "gmr_emission_internal.h"

#include <math.h>

//-----------------------------------------------------------------------------
// [SECTION] Kernels
//-----------------------------------------------------------------------------

template <class F4>
void gmr__blend_source_points4(const float* start_x, const float* start_y, const float* start_z, const float* end_x,
                               const float* end_y, const float* end_z, const float* t, gmr_vec3 offset, float* out_x,
                               float* out_y, float* out_z)
{
    const F4 zero{};
    const F4 to = gmr__f4_load(zero, t);
    const F4 from = gmr__f4_sub(gmr__f4_const<F4>(1.0f), to);
    auto blend = [&](const float* a, const float* b, float o) {
        F4 v = gmr__f4_add(gmr__f4_mul(from, gmr__f4_load(zero, a)), gmr__f4_mul(to, gmr__f4_load(zero, b)));
        return gmr__f4_add(v, gmr__f4_splat(zero, o));
    };
    gmr__f4_store(out_x, blend(start_x, end_x, offset.x));
    gmr__f4_store(out_y, blend(start_y, end_y, offset.y));
    gmr__f4_store(out_z, blend(start_z, end_z, offset.z));
}

template void gmr__blend_source_points4<gmr_float4>(const float*, const float*, const float*, const float*, const float*,
                                                    const float*, const float*, gmr_vec3, float*, float*, float*);
#if GMR_SIMD_SSE2
template void gmr__blend_source_points4<gmr_float4_scalar>(const float*, const float*, const float*, const float*,
                                                           const float*, const float*, const float*, gmr_vec3, float*,
                                                           float*, float*);
#endif

template <class F4, class I4>
void gmr__mark_fresh_sources4(const float* age, const uint32_t* flags, float frame, float* spawn_count)
{
    // Born in this step: the life started (0x100) with no restart counted and no removal, and the
    // age is still inside the step. A particle that wrapped round a looping path also carries
    // 0x100, but only after its first step, when its age is past the step.
    const I4 life_bits = gmr__i4_and(gmr__i4_load(I4{}, (const int32_t*)flags),
                                     gmr__i4_splat(I4{}, (int32_t)(gmr_particle_restart_count_mask | gmr_particle_life_started |
                                                                   gmr_particle_remove)));
    const I4 born = gmr__i4_cmpeq(life_bits, gmr__i4_splat(I4{}, (int32_t)gmr_particle_life_started));
    const F4 young = gmr__f4_cmplt(gmr__f4_load(F4{}, age), gmr__f4_splat(F4{}, frame));
    const F4 fresh = gmr__f4_and(young, gmr__i4_as_f4(born));
    gmr__f4_store(spawn_count, gmr__f4_andnot(fresh, gmr__f4_const<F4>(1.0f)));
}

template void gmr__mark_fresh_sources4<gmr_float4, gmr_int4>(const float*, const uint32_t*, float, float*);
#if GMR_SIMD_SSE2
template void gmr__mark_fresh_sources4<gmr_float4_scalar, gmr_int4_scalar>(const float*, const uint32_t*, float, float*);
#endif

//-----------------------------------------------------------------------------
// [SECTION] Source banks and empty spawns
//-----------------------------------------------------------------------------

// The spawn-location bank an Other Emitter emitter reads, as its ring of live locations.
struct gmr__source_bank {
    const gmr_spawn_location_soa* arrays;
    uint32_t start;
    uint32_t capacity;
    uint32_t size;

    // i < capacity: one subtraction wraps.
    uint32_t slot(uint32_t i) const { return start + i >= capacity ? start + i - capacity : start + i; }
};

// False when the emitter has no bank or the bank holds no location.
static bool gmr__source_bank_of(const gmr_spawn_work_entry* work, gmr__source_bank* out)
{
    const gmr_stage* stage = work->stage;
    const uint32_t bank = work->emitter->spawn_location_bank;
    if (bank == gmr_INVALID || bank >= stage->spawn_location_buffers.current_size) return false;
    const gmr_soa_buffer* buffer = &stage->spawn_location_buffers.data[bank];
    if (buffer->capacity == 0 || buffer->current_size == 0) return false;
    out->arrays = &const_cast<gmr_stage*>(stage)->spawn_location_banks[bank];
    out->start = buffer->start_index % buffer->capacity;
    out->capacity = buffer->capacity;
    out->size = buffer->current_size < buffer->capacity ? buffer->current_size : buffer->capacity;
    return true;
}

void gmr__spawn_nowhere(gmr_spawn_work_entry* work, uint32_t first)
{
    gmr_particle_soa* bank = work->particles;
    const gmr_emitter_state* emitter = work->emitter;
    const gmr_vec3 at = (emitter->state_flags & gmr_state_relative_position) ? gmr_vec3{0.0f, 0.0f, 0.0f}
                                                                               : emitter->world_position;
    for (uint32_t i = first; i < work->spawn_amount; ++i) {
        const uint32_t slot = gmr__bank_slot(work, i);
        bank->flags[slot] |= gmr_particle_remove;
        bank->position_x[slot] = at.x;
        bank->position_y[slot] = at.y;
        bank->position_z[slot] = at.z;
        bank->direction[slot] = GMR_PACKED_UP;
    }
}

// What a source position gains on its way to the new particle: the emitter's turned handle, unless
// the handle is centred away or the particles stay relative.
static gmr_vec3 gmr__source_offset(const gmr_emitter_state* emitter, bool relative_drops_handle)
{
    const uint32_t flags = emitter->state_flags;
    if ((flags & gmr_state_emitter_handle_auto_center) || (relative_drops_handle && (flags & gmr_state_relative_position)))
        return gmr_vec3{0.0f, 0.0f, 0.0f};
    return gmr_QuaternionRotateVec3(emitter->rotation, emitter->handle);
}

//-----------------------------------------------------------------------------
// [SECTION] Continuous pass
//-----------------------------------------------------------------------------

void gmr__spawn_particle_other_emitter(gmr_work_queue*, gmr_spawn_work_entry* work)
{
    GMR_PROFILE_ZONE("gmr__spawn_particle_other_emitter");
    gmr__source_bank source;
    if (!gmr__source_bank_of(work, &source)) {
        gmr__spawn_nowhere(work, 0);
        return;
    }
    gmr_emitter_state* emitter = work->emitter;
    gmr_particle_soa* bank = work->particles;
    const gmr_spawn_location_soa* s = source.arrays;
    // Every pass of the step walks the same locations from the cursor the age pass saved.
    float cursor = emitter->grid_cursor[0] = emitter->grid_cursor[1];
    const bool relative = (emitter->state_flags & gmr_state_relative_position) != 0;
    const gmr_vec3 offset = gmr__source_offset(emitter, false);
    const float frame = work->frame_length;

    alignas(16) float sx[4], sy[4], sz[4], ex[4], ey[4], ez[4], t[4], wx[4], wy[4], wz[4];
    uint32_t slots[4];
    uint32_t next_slot = gmr__bank_slot(work, 0);
    for (uint32_t first = 0; first < work->spawn_amount; first += 4) {
        const uint32_t lanes = work->spawn_amount - first < 4 ? work->spawn_amount - first : 4;
        for (uint32_t l = 0; l < 4; ++l) sx[l] = sy[l] = sz[l] = ex[l] = ey[l] = ez[l] = 0.0f, t[l] = 1.0f;
        for (uint32_t l = 0; l < lanes; ++l) {
            const uint32_t slot = slots[l] = next_slot;
            next_slot = next_slot + 1 == work->bank_capacity ? 0 : next_slot + 1;
            const uint32_t at = cursor >= 0.0f && cursor < (float)source.size ? (uint32_t)cursor : 0u;
            const uint32_t j = source.slot(at);
            cursor = (float)at + 1.0f;
            if (cursor >= (float)source.size) cursor = 0.0f;
            sx[l] = s->start_position_x[j], sy[l] = s->start_position_y[j], sz[l] = s->start_position_z[j];
            ex[l] = s->position_x[j], ey[l] = s->position_y[j], ez[l] = s->position_z[j];
            // A zero step has no width to spread over: everything is made at its end.
            if (frame > 0.0f) t[l] = 1.0f - bank->age[slot] / frame;
        }
        if (relative) {
            memcpy(wx, ex, sizeof(wx)), memcpy(wy, ey, sizeof(wy)), memcpy(wz, ez, sizeof(wz));
        } else {
            gmr__blend_source_points4<gmr_float4>(sx, sy, sz, ex, ey, ez, t, offset, wx, wy, wz);
        }
        for (uint32_t l = 0; l < lanes; ++l) {
            bank->position_x[slots[l]] = wx[l];
            bank->position_y[slots[l]] = wy[l];
            bank->position_z[slots[l]] = wz[l];
        }
    }
    emitter->grid_cursor[0] = cursor;
}

//-----------------------------------------------------------------------------
// [SECTION] Single-shot pass
//-----------------------------------------------------------------------------

void gmr__spawn_particle_other_emitter_single(gmr_work_queue*, gmr_spawn_work_entry* work)
{
    GMR_PROFILE_ZONE("gmr__spawn_particle_other_emitter_single");
    gmr__source_bank source;
    const uint32_t fresh = work->source_count;
    if (!gmr__source_bank_of(work, &source) || fresh == 0 || fresh == gmr_INVALID) {
        gmr__spawn_nowhere(work, 0);
        return;
    }
    gmr_particle_soa* bank = work->particles;
    const gmr_spawn_location_soa* s = source.arrays;
    const gmr_vec3 offset = gmr__source_offset(work->emitter, true);
    // N particles over F fresh sources: the first N mod F sources get one more.
    const uint32_t total = work->spawn_amount;
    const uint32_t share = total / fresh;
    uint32_t extra = total % fresh;
    uint32_t i = 0, next_slot = gmr__bank_slot(work, 0);
    for (uint32_t k = 0; k < source.size && i < total; ++k) {
        const uint32_t j = source.slot(k);
        if (s->spawn_count[j] != 0.0f) continue;
        uint32_t burst = share;
        if (extra) ++burst, --extra;
        const gmr_vec3 p = {s->position_x[j] + offset.x, s->position_y[j] + offset.y, s->position_z[j] + offset.z};
        for (uint32_t end = i + burst < total ? i + burst : total; i < end; ++i) {
            const uint32_t slot = next_slot;
            next_slot = next_slot + 1 == work->bank_capacity ? 0 : next_slot + 1;
            bank->position_x[slot] = p.x;
            bank->position_y[slot] = p.y;
            bank->position_z[slot] = p.z;
        }
    }
    // Fewer fresh sources than counted (the bank changed under the count): the rest stand nowhere.
    if (i < total) gmr__spawn_nowhere(work, i);
}

// The spawning fixture plus a hand-made spawn work entry, for the emission tests that run the spawn
// work of one emitter directly: to read what the spawn wrote before a control phase moves it, or
// to feed an Other Emitter from a source bank filled by hand.
#pragma once

#include "gmr_emission_internal.h"
#include "spawn_fixture.h"

class EmissionTest : public SpawnTest
{
protected:
    // An entry for `amount` new particles of emitter state `m`, as the scheduler would make it at
    // the start of a step, with the bank's live size grown over them.
    static gmr_spawn_work_entry Work(gmr_stage* stage, uint32_t m, uint32_t amount)
    {
        gmr_emitter_state* state = &stage->emitter_states.data[m];
        gmr_soa_buffer* buffer = &stage->particle_bank_buffers.data[state->particle_bank];
        EXPECT_LT(buffer->current_size + amount + 4, buffer->capacity);
        gmr_effect_library* library = state->library;
        gmr_spawn_work_entry work;
        memset((void*)&work, 0, sizeof(work));
        work.random = stage->ribbon_random;
        work.stage = stage;
        work.motion_properties = &library->motion_properties.data[state->motion_properties];
        work.emitter_properties = &library->emitter_properties.data[state->emitter_properties];
        work.effect_values = stage->effect_states.data[state->effect].global_values;
        work.emitter_index = m;
        work.effect_index = state->effect;
        work.emission_type = work.emitter_properties->emission_type;
        work.particles = &stage->particle_banks[state->particle_bank];
        work.spawn_interval = 1.0 / amount;
        work.allowed_amount = amount;
        work.spawn_amount = amount;
        work.start_index = buffer->current_size;
        work.overall_scale = 1.0f;
        work.emitter = state;
        work.bank_index = state->particle_bank;
        work.bank_capacity = buffer->capacity;
        work.ring_start = buffer->start_index;
        work.frame_length = (float)stage->frame_length;
        buffer->current_size += amount;
        return work;
    }

    // Slots of the new particles of an entry, in spawn order.
    static std::vector<uint32_t> NewSlots(const gmr_spawn_work_entry& work)
    {
        std::vector<uint32_t> slots;
        for (uint32_t i = 0; i < work.spawn_amount; ++i) slots.push_back(gmr__bank_slot(&work, i));
        return slots;
    }
};

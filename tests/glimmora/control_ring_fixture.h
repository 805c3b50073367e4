// A stage whose first emitter's particle ring the control tests lay out by hand, and one age pass
// run on it.
#pragma once

#include "spawn_fixture.h"
#include "gmr_control_internal.h"

class ControlRingTest : public SpawnTest
{
protected:
    // `n` live particles from ring slot `start`, each living 100 ms; every slot of the bank starts
    // at age `age`.
    gmr_stage* Ring(uint32_t n, uint32_t start, float age)
    {
        Graph(gmr_graph_base_amount, 600.0f);
        gmr_stage* stage = Start();
        Step(stage);
        state = FirstEmitter(stage);
        bank = Bank(stage, state);
        p = Arrays(stage, state);
        bank->start_index = start;
        bank->current_size = n;
        for (uint32_t i = 0; i < bank->capacity; ++i) {
            p->age[i] = age;
            p->inverse_max_age[i] = 0.01f;
            p->flags[i] = 0;
            p->uid[i] = 1000 + i;
        }
        return stage;
    }
    void Age(gmr_stage* stage)
    {
        gmr__simulate_emitter_age(stage, 0);
        gmr__complete_all_work(&stage->work_queue);
        stage->age_work.current_size = 0;
    }
    gmr_emitter_state* state = nullptr;
    gmr_soa_buffer* bank = nullptr;
    gmr_particle_soa* p = nullptr;
};

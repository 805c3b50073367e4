// Ageing and removal: expiry flags, the front trim, single-particle restarts with their loop
// count, compaction, and the identifier re-hash and line passes of a control item.

#include "control_ring_fixture.h"

#include <vector>

class ControlAge : public ControlRingTest
{
protected:
    // A stage whose first emitter has `n` particles at ring start `start` with the given ages,
    // each living 100 ms.
    gmr_stage* Ring(uint32_t n, uint32_t start, std::vector<float> ages)
    {
        gmr_stage* stage = ControlRingTest::Ring(n, start, 1.0f);
        EXPECT_GE(bank->capacity, start + n + 4);
        for (uint32_t i = 0; i < n; ++i) p->age[start + i] = ages[i];
        return stage;
    }
};

TEST_F(ControlAge, ExpiredParticleIsFlaggedAndLeavesAtTheFrontTrim)
{
    gmr_stage* stage = Ring(3, 0, {90.0f, 10.0f, 10.0f});
    state->max_life = 1000.0f;
    Age(stage);
    EXPECT_EQ(p->flags[0], gmr_particle_remove | gmr_particle_life_started | 1u);
    EXPECT_EQ(p->flags[1], 0u);
    EXPECT_EQ(bank->current_size, 3u); // still below max_life: stays in the ring
    EXPECT_NEAR(p->life_fraction[1], (10.0f + kStep) * 0.01f, 1e-5);

    state->max_life = 100.0f;
    Age(stage);
    EXPECT_EQ(bank->start_index, 1u);
    EXPECT_EQ(bank->current_size, 2u);
}

TEST_F(ControlAge, LanesBeforeTheFirstParticleCountForTheTrim)
{
    gmr_stage* stage = Ring(2, 2, {150.0f, 150.0f});
    state->max_life = 100.0f;
    Age(stage); // slots 0 and 1 hold young ages: nothing is trimmed
    EXPECT_EQ(bank->current_size, 2u);
    p->age[0] = p->age[1] = 500.0f;
    Age(stage);
    EXPECT_EQ(bank->current_size, 0u);
    EXPECT_EQ(bank->start_index, 4u);
}

TEST_F(ControlAge, SingleShotLimitRestartsThenRemoves)
{
    gmr_stage* stage = Ring(1, 0, {95.0f});
    state->state_flags |= gmr_state_single;
    Properties()->single_shot_limit = 3;
    for (uint32_t restart = 1; restart <= 3; ++restart) {
        p->age[0] = 95.0f;
        p->flags[0] &= ~(uint32_t)gmr_particle_life_started;
        Age(stage);
        if (restart < 3) {
            EXPECT_EQ(p->age[0], 0.0f);
            EXPECT_EQ(p->flags[0], gmr_particle_life_started | restart);
            EXPECT_EQ(bank->current_size, 1u);
        }
    }
    EXPECT_EQ(bank->current_size, 0u); // the third restart reached the limit
}

TEST_F(ControlAge, LoopCountSaturatesAndLimitZeroNeverRemoves)
{
    gmr_stage* stage = Ring(1, 0, {95.0f});
    state->state_flags |= gmr_state_single;
    Properties()->single_shot_limit = 0;
    for (uint32_t restart = 0; restart < 300; ++restart) {
        p->age[0] = 95.0f;
        Age(stage);
    }
    EXPECT_EQ(bank->current_size, 1u);
    EXPECT_EQ(p->flags[0] & gmr_particle_restart_count_mask, 255u);
    EXPECT_EQ(p->flags[0] & gmr_particle_remove, 0u);

    Properties()->single_shot_limit = 1000; // acts as 255: the saturated count has reached it
    p->age[0] = 95.0f;
    Age(stage);
    EXPECT_EQ(bank->current_size, 0u);
}

TEST_F(ControlAge, CompactionKeepsOrderAndClearsTheOldSlot)
{
    gmr_stage* stage = Ring(3, 4, {10.0f, 10.0f, 10.0f});
    state->state_flags |= gmr_state_single;
    const uint32_t a = p->uid[4], b = p->uid[6];
    p->flags[5] = gmr_particle_remove;
    p->spin_pitch[4] = 7.0f; // the emitter has no free rotation: this array is not copied
    Age(stage);
    EXPECT_EQ(bank->start_index, 5u);
    EXPECT_EQ(bank->current_size, 2u);
    EXPECT_EQ(p->uid[4], 0u);
    EXPECT_EQ(p->uid[5], a);
    EXPECT_EQ(p->uid[6], b);
    EXPECT_NE(p->spin_pitch[5], 7.0f);
}

TEST_F(ControlAge, EmptyEntryChangesNothing)
{
    gmr_stage* stage = Ring(0, 0, {});
    const float before = p->age[0];
    Age(stage);
    EXPECT_EQ(p->age[0], before);
    EXPECT_EQ(bank->current_size, 0u);
}

TEST(ControlIdentifiers, RestartRehashAndLoopCount)
{
    EXPECT_EQ(gmr__restart_uid(1, 1), 0u);
    EXPECT_EQ(gmr__next_loop_count(254), 255u);
    EXPECT_EQ(gmr__next_loop_count(255 | gmr_particle_remove), 255u);
}

TEST_F(ControlAge, LineKillAndLoop)
{
    gmr_stage* stage = Ring(4, 0, {10.0f, 10.0f, 10.0f, 10.0f});
    state->emitter_size.y = 5.0f;
    gmr_control_work_item item;
    memset((void*)&item, 0, sizeof(item));
    item.stage = stage;
    item.lane_end = 4;
    const float ys[4] = {-0.001f, 5.5f, 2.0f, 7.0f};
    for (int i = 0; i < 4; ++i) p->position_y[i] = ys[i];
    gmr__control_particle_line_behaviour_kill(nullptr, &item);
    EXPECT_EQ(p->flags[0], gmr_particle_remove);
    EXPECT_EQ(p->flags[1], gmr_particle_remove);
    EXPECT_EQ(p->flags[2], 0u);
    for (int i = 0; i < 4; ++i) p->flags[i] = 0;
    gmr__control_particle_line_behaviour_loop(nullptr, &item);
    EXPECT_EQ(p->position_y[3], 2.0f);
    EXPECT_EQ(p->flags[3], gmr_particle_life_started);
    EXPECT_EQ(p->position_y[0], -0.001f); // below 0 is left alone
    EXPECT_EQ(p->flags[0], 0u);
}

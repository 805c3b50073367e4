// Rules of the age pass and the motion set-up that decide by flags: which expired particles restart
// and which are removed (the stop-spawning bit 0x8, the stage's kill flag, endless emitters while
// recording, the remove-all bit, the restart limit), the depth records and optional arrays that
// compaction carries, and the degenerate forces the set-up skips without a word.

#include "control_ring_fixture.h"

class ControlRules : public ControlRingTest
{
protected:
    // One live particle per slot from `start`, each living 100 ms.
    gmr_stage* Ring(uint32_t n, uint32_t start) { return ControlRingTest::Ring(n, start, 10.0f); }
};

TEST_F(ControlRules, ExpiryRestartsOrRemoves)
{
    const uint32_t recording = gmr_stage_recording_lock | gmr_stage_uid_buffers;
    const uint32_t started = gmr_particle_life_started, remove = gmr_particle_remove;
    struct Case {
        const char* name;
        bool single;
        uint32_t control_flags, stage_flags, limit, loops;
        float age; // before the step; 95 expires, 10 does not
        bool restarts;
        uint32_t flags_after;
    } cases[] = {
        {"non-single expires", false, 0, 0, 0, 0, 95.0f, false, remove | started | 1},
        {"single restarts", true, gmr_control_single, 0, 0, 0, 95.0f, true, started | 1},
        {"stop-spawning bit 0x8 kills", true, gmr_emitter_run_stop_spawning, 0, 0, 0, 95.0f, false, remove | started | 1},
        {"stage kill flag", true, 0, gmr_stage_flag_bit1, 0, 4, 95.0f, false, remove | started | 5},
        {"endless restarts unflagged", true, gmr_control_wrap_single_sprite, 0, 0, 7, 95.0f, true, 8},
        {"endless while recording is killed", true, gmr_control_wrap_single_sprite, recording, 0, 7, 95.0f, false, remove | 8},
        {"limit reached", true, 0, 0, 2, 1, 95.0f, true, remove | started | 2},
        {"limit above the count", true, 0, 0, 3, 1, 95.0f, true, started | 2},
        {"remove-all bit, not expired", false, gmr_emitter_run_expiring, 0, 0, 0, 10.0f, false, remove},
        {"not expired", true, 0, 0, 1, 0, 10.0f, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gmr_stage* stage = Ring(1, 0);
        state->state_flags = c.single ? state->state_flags | gmr_state_single : state->state_flags & ~(uint32_t)gmr_state_single;
        state->control_flags = c.control_flags;
        stage->flags |= c.stage_flags;
        Properties()->single_shot_limit = c.limit;
        p->age[0] = c.age;
        p->flags[0] = c.loops;
        Age(stage);
        stage->flags &= ~c.stage_flags;
        EXPECT_EQ(p->flags[0], c.flags_after);
        if (c.restarts) {
            EXPECT_EQ(p->age[0], 0.0f);
        } else {
            EXPECT_NEAR(p->age[0], c.age + kStep, 1e-4f);
        }
        gmr_FreeStage(stage);
    }
}

// Compaction in an effect ordered by depth or by age: the removed particle's record becomes
// 0xFFFFFFFF, the moved one's names its new slot (and, by age, carries its age); records of
// particles that stay are left alone.
TEST_F(ControlRules, CompactionRewritesDepthRecords)
{
    for (uint32_t order : {(uint32_t)gmr_effect_draw_order_by_depth, (uint32_t)gmr_effect_draw_order_by_age}) {
        SCOPED_TRACE(order);
        gmr_stage* stage = Ring(4, 4); // slots 4 to 7: A, dead, B, C
        gmr_effect_state* effect = Effect(stage, state->effect);
        effect->draw_order_flags = order;
        gmr_vector<gmr_depth_index>* list = &effect->depth_lists[0][effect->depth_buffer_index[0] & 1];
        list->current_size = 0;
        const uint32_t bank_bits = state->particle_bank << 20;
        for (uint32_t i = 0; i < 4; ++i) {
            p->depth_index[4 + i] = i;
            list->push_back(gmr_depth_index{bank_bits | (4 + i), 1.0f});
        }
        p->flags[5] = gmr_particle_remove;
        p->age[4] = 33.0f;
        Age(stage);
        EXPECT_EQ(bank->start_index, 5u);
        EXPECT_EQ(bank->current_size, 3u);
        EXPECT_EQ(list->data[1].id, 0xFFFFFFFFu);
        EXPECT_EQ(list->data[0].id, bank_bits | 5u);
        EXPECT_EQ(p->depth_index[5], 0u);
        EXPECT_EQ(list->data[0].depth, order == gmr_effect_draw_order_by_age ? 33.0f + (float)kStep : 1.0f);
        EXPECT_EQ(list->data[2].id, bank_bits | 6u);
        EXPECT_EQ(list->data[3].id, bank_bits | 7u);
        gmr_FreeStage(stage);
    }
}

// Each optional array moves with a compacted particle exactly when the emitter's flags say it
// has it.
TEST_F(ControlRules, CompactionCopiesOnlyTheArraysInUse)
{
    struct Case {
        const char* name;
        uint32_t control_flags, state_flags;
        float* (*array)(gmr_particle_soa*);
    } cases[] = {
        {"free rotation", gmr_control_billboard_3d, 0, [](gmr_particle_soa* b) { return b->spin_pitch; }},
        {"curl noise", 0, gmr_emitter_state_curl_noise, [](gmr_particle_soa* b) { return b->noise_resolution; }},
        {"value noise", 0, gmr_emitter_state_value_noise, [](gmr_particle_soa* b) { return b->noise_offset_z; }},
        {"path emission", gmr_control_path_emission, 0, [](gmr_particle_soa* b) { return b->path_offset; }},
    };
    for (const Case& c : cases) {
        for (bool used : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (used ? " used" : " unused"));
            gmr_stage* stage = Ring(2, 4); // A, dead
            state->state_flags |= gmr_state_single;
            state->control_flags = used ? c.control_flags : 0u;
            state->emitter_state_flags = used ? c.state_flags : 0u;
            float* array = c.array(p);
            array[4] = 7.0f, array[5] = -1.0f;
            p->flags[5] = gmr_particle_remove;
            Age(stage);
            ASSERT_EQ(bank->start_index, 5u);
            EXPECT_EQ(p->uid[5], 1004u);
            EXPECT_EQ(array[5], used ? 7.0f : -1.0f);
            gmr_FreeStage(stage);
        }
    }
    // Orientation moves with any of its three users.
    for (uint32_t flag : {(uint32_t)gmr_emitter_state_path_rotation, (uint32_t)gmr_emitter_state_path_trajectory,
                          (uint32_t)gmr_emitter_state_line_velocity}) {
        gmr_stage* stage = Ring(2, 4);
        state->state_flags |= gmr_state_single;
        state->emitter_state_flags = flag;
        p->orientation[4] = 0x1234567890ull, p->orientation[5] = 0;
        p->flags[5] = gmr_particle_remove;
        Age(stage);
        EXPECT_EQ(p->orientation[5], 0x1234567890ull) << flag;
        gmr_FreeStage(stage);
    }
}

// Forces that cannot act make no entry, add no wind and raise no bounded-force flag; a noise force
// of radius 0 is not degenerate, it reaches everything.
TEST_F(ControlRules, DegenerateForcesAreSkipped)
{
    gmr_stage* stage = Ring(4, 0);
    state->emitter_state_flags |= gmr_emitter_state_forces;
    state->age = 100.0f;
    struct Case {
        const char* name;
        uint32_t type;
        void (*edit)(gmr_emitter_force*);
        uint32_t entries;
    } cases[] = {
        {"zero wind direction", gmr_force_wind, [](gmr_emitter_force* f) { f->direction = {0, 0, 0}; }, 0},
        {"zero radius", gmr_force_attract, [](gmr_emitter_force* f) { f->radius = 0.0f; }, 0},
        {"negative radius", gmr_force_vortex, [](gmr_emitter_force* f) { f->radius = -3.0f; }, 0},
        {"no profile", gmr_force_attract, [](gmr_emitter_force* f) { f->graph_set = gmr_INVALID; }, 0},
        {"zero vortex axis", gmr_force_vortex, [](gmr_emitter_force* f) { f->axis = {0, 0, 0}; }, 0},
        {"zero shockwave thickness", gmr_force_shockwave, [](gmr_emitter_force* f) { f->thickness = 0.0f; }, 0},
        {"dead shockwave", gmr_force_shockwave, [](gmr_emitter_force* f) { f->speed = 1e5f; }, 0},
        {"inside its delay", gmr_force_wind, [](gmr_emitter_force* f) { f->delay = 100.5f; }, 0},
        {"disabled", gmr_force_attract, [](gmr_emitter_force* f) { f->flags &= ~1u; }, 0},
        {"noise of radius 0", gmr_force_noise, [](gmr_emitter_force* f) { f->radius = 0.0f; }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gmr_ClearEmitterForces(emitter);
        gmr_emitter_force* force = gmr_AddEmitterForce(emitter, c.type);
        ASSERT_NE(force, nullptr);
        const uint32_t set = force->graph_set;
        c.edit(force);
        gmr_control_work_item item;
        memset((void*)&item, 0, sizeof(item));
        item.stage = stage;
        item.motion_properties = Motion();
        item.emitter_properties = Properties();
        item.effect_scale = 1.0f;
        item.effect_noise = 1.0f;
        gmr_control_block block;
        memset((void*)&block, 0, sizeof(block));
        gmr__setup_control_forces(&item, &block);
        force->graph_set = set; // given back by the clear of the next case
        EXPECT_EQ(item.force_entry_count, c.entries);
        EXPECT_EQ(block.flags & gmr_control_block_bounded_forces, 0u);
        EXPECT_EQ(block.wind[0][0], 0.0f);
        EXPECT_EQ(block.wind[2][3], 0.0f);
        if (c.entries) {
            EXPECT_EQ(item.forces[0].flags & gmr_force_entry_profile_present, 0u);
        }
    }
}

// A stage set up for many emitters starts with work lists large enough for a control record
// before any has been placed: the records must still sit on their 16-byte alignment, which the
// force entries' four-lane loads need.
TEST_F(ControlRules, ControlRecordsKeepTheirAlignmentInLargeStages)
{
    setup.max_emitters = 4000;
    gmr_emitter_force* attract = gmr_AddEmitterForce(emitter, gmr_force_attract);
    ASSERT_NE(attract, nullptr);
    attract->radius = 50.0f;
    gmr_UpdateEmitterStateFlags(emitter);
    Graph(gmr_graph_base_amount, 600.0f);
    gmr_stage* stage = Start();
    Step(stage, kStep, 3);
    EXPECT_EQ((uintptr_t)stage->control_work.data % alignof(gmr_control_work_item), 0u);
    EXPECT_GT(Bank(stage, FirstEmitter(stage))->current_size, 0u);
}

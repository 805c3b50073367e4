// Spawning through whole stage steps: the main road, the amount rule and the carried timer, single
// and grid amounts, GPU group limits, bank growth, and the effect and emitter updates around them.

#include "spawn_fixture.h"

#include <set>

// A spawn work entry for the first emitter, as the effect update leaves it.
static gmr_spawn_work_entry WorkFor(gmr_stage* stage, uint32_t allowed)
{
    gmr_spawn_work_entry work;
    memset((void*)&work, 0, sizeof(work));
    gmr_emitter_state* state = &stage->emitter_states.data[0];
    work.stage = stage;
    work.emitter = state;
    work.emitter_index = 0;
    work.emitter_properties = &state->library->emitter_properties.data[state->emitter_properties];
    work.motion_properties = &state->library->motion_properties.data[state->motion_properties];
    work.effect_values = stage->effect_states.data[state->effect].global_values;
    work.overall_scale = 1.0f;
    work.allowed_amount = allowed;
    return work;
}

TEST_F(SpawnTest, MainRoadKeepsCountsSpritesAndPlacesPointParticlesOnTheMotionSegment)
{
    emitter->state_flags |= gmr_state_emitter_handle_auto_center;
    emitter->emitter_handle_x = 5.0f; // ignored with auto centring
    Graph(gmr_graph_base_amount, 150.0f);
    gmr_stage* stage = Start();
    gmr_emitter_state* state = FirstEmitter(stage);
    uint32_t expected = 0;
    for (uint32_t step = 0; step < 12; ++step) {
        gmr_vec3 before = {(float)step, 0.0f, 0.0f};
        gmr_SetEffectPosition(stage, effect_index, gmr_vec3{(float)step + 1.0f, 2.0f, 0.0f});
        uint32_t size_before = Bank(stage, state)->current_size;
        double timer = state->spawn_timer;
        Step(stage);
        uint32_t spawned = Bank(stage, state)->current_size - size_before;
        if (step == 0) {
            // The interval moves from 0 to 0.4: spawns at 0.4 and 0.8, timer 0.2.
            EXPECT_EQ(spawned, 2u);
            EXPECT_NEAR(state->spawn_timer, 0.2, 1e-9);
        } else {
            double x = (1.0 - timer) / 0.4;
            uint32_t n = (uint32_t)ceil(x - 1e-9);
            EXPECT_EQ(spawned, n) << "step " << step;
        }
        expected += spawned;
        EXPECT_EQ(Bank(stage, state)->current_size, expected);
        EXPECT_EQ(stage->sprite_count, expected);
        uint32_t layers = 0;
        for (uint32_t l = 0; l < 4; ++l) layers += stage->layer_sprite_count[l];
        EXPECT_EQ(layers, stage->sprite_count);

        // New particles lie between the captured and the current world position.
        gmr_particle_soa* p = Arrays(stage, state);
        std::vector<uint32_t> slots = Slots(stage, state);
        gmr_vec3 from = step == 0 ? gmr_vec3{1.0f, 2.0f, 0.0f} : before;
        for (uint32_t i = size_before; i < slots.size(); ++i) {
            uint32_t s = slots[i];
            EXPECT_GE(p->position_x[s], from.x - 1e-5f);
            EXPECT_LE(p->position_x[s], (float)step + 1.0f + 1e-5f);
            EXPECT_NEAR(p->position_y[s], 2.0f, 1e-5f);
            // The sprite pass clears the start flag once the particle's first sprite is out.
            EXPECT_EQ(p->flags[s], 0u);
            EXPECT_FLOAT_EQ(1.0f / p->inverse_max_age[s], 1000.0f);
            EXPECT_FLOAT_EQ(p->life_fraction[s], p->age[s] / 1000.0f);
            EXPECT_FLOAT_EQ(p->base_size_x[s], 1.0f);
            EXPECT_FLOAT_EQ(p->base_velocity[s], 1.0f);
        }
    }
    // Ids are the hashes of consecutive counters from the emitter's seed.
    std::set<uint32_t> uids;
    for (uint32_t s : Slots(stage, state)) uids.insert(Arrays(stage, state)->uid[s]);
    EXPECT_EQ(uids.size(), expected);
    EXPECT_EQ(Arrays(stage, state)->uid[Slots(stage, state)[0]], gmr__hash_uid(0));
}

TEST_F(SpawnTest, CarriedTimerSpreadsSpawnsOverSteps)
{
    gmr_stage* stage = Start();
    Step(stage, kStep);
    gmr_emitter_state* state = FirstEmitter(stage);
    state->spawn_quantity = 2.5;
    state->spawn_interval = 0.4;
    state->spawn_timer = 0.3;
    gmr_spawn_work_entry work = WorkFor(stage, 10);
    gmr__spawn_particles(stage, &work);
    EXPECT_EQ(work.spawn_amount, 2u);
    EXPECT_DOUBLE_EQ(work.first_spawn_time, 0.3);
    EXPECT_NEAR(state->spawn_timer, 0.1, 1e-12);
    work = WorkFor(stage, 10);
    gmr__spawn_particles(stage, &work);
    EXPECT_EQ(work.spawn_amount, 3u);
    EXPECT_NEAR(work.first_spawn_time, 0.1, 1e-12);
    EXPECT_NEAR(state->spawn_timer, 0.3, 1e-12);

    // A whole count leaves the boundary spawn to the next step: q = 1 spawns every step.
    state->spawn_quantity = 1.0;
    state->spawn_interval = 1.0;
    state->spawn_timer = 0.0;
    for (int i = 0; i < 3; ++i) {
        work = WorkFor(stage, 10);
        gmr__spawn_particles(stage, &work);
        EXPECT_EQ(work.spawn_amount, 1u);
        EXPECT_EQ(state->spawn_timer, 0.0);
    }
}

TEST_F(SpawnTest, SlowEmitterArmsItsTimerThenSpawnsEverySecondStep)
{
    Graph(gmr_graph_base_amount, 30.0f);
    gmr_stage* stage = Start();
    gmr_emitter_state* state = FirstEmitter(stage);
    std::vector<uint32_t> counts;
    uint32_t last = 0;
    for (int i = 0; i < 7; ++i) {
        Step(stage);
        if (i == 0) {
            EXPECT_NEAR(state->spawn_interval, 2.0, 1e-6);
        }
        counts.push_back(Bank(stage, state)->current_size - last);
        last = Bank(stage, state)->current_size;
    }
    EXPECT_EQ(counts, (std::vector<uint32_t>{0, 1, 0, 1, 0, 1, 0}));
    // Each is made at the start of its step (age 0), then aged by whole steps.
    for (uint32_t s : Slots(stage, state)) {
        const double steps = Arrays(stage, state)->age[s] / kStep;
        EXPECT_NEAR(steps, round(steps), 1e-4);
    }
}

TEST_F(SpawnTest, SingleAndGridAmounts)
{
    struct Case {
        const char* name;
        uint32_t emission, state_flags, property_flags;
        float rows, columns, depth;
        uint32_t amount, expected;
    } cases[] = {
        {"single 20", gmr_emission_point, 0, 0, 0, 0, 0, 20, 20},
        {"closed 3x3x3 area surface", gmr_emission_area, gmr_state_spawn_on_grid, gmr_property_match_amount_to_grid_points, 3, 3, 3, 1, 26},
        {"filled 3x3x3 area", gmr_emission_area, gmr_state_spawn_on_grid | gmr_state_fill_area, gmr_property_match_amount_to_grid_points, 3, 3, 3, 1, 27},
        {"open-ended area", gmr_emission_area, gmr_state_spawn_on_grid, gmr_property_match_amount_to_grid_points | gmr_property_area_open_ends, 3, 3, 3, 1, 24},
        {"cylinder 4x2", gmr_emission_cylinder, gmr_state_spawn_on_grid, gmr_property_match_amount_to_grid_points, 4, 2, 0, 1, 8},
        {"icosphere rows 2.5", gmr_emission_icosphere, gmr_state_spawn_on_grid, gmr_property_match_amount_to_grid_points, 2.5f, 0, 0, 1, 642},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        emitter->state_flags = gmr_state_enabled | gmr_state_single | c.state_flags;
        emitter->property_flags = c.property_flags;
        gmr_emitter_properties* p = Properties();
        p->emission_type = c.emission;
        p->grid_rows = c.rows, p->grid_columns = c.columns, p->grid_depth = c.depth;
        p->spawn_amount = c.amount;
        gmr_stage* stage = Start();
        gmr_emitter_state* state = FirstEmitter(stage);
        Step(stage, kStep, 3);
        EXPECT_EQ(Bank(stage, state)->current_size, c.expected);
        EXPECT_TRUE(state->control_flags & gmr_emitter_run_single_done);
        gmr_FreeStage(stage);
    }
}

TEST_F(SpawnTest, FixedSpriteStorageNeverReservesPastItsCapacity)
{
    setup.option_bits = 0; // fixed storage
    setup.max_particles = 16;
    emitter->state_flags |= gmr_state_single;
    Properties()->spawn_amount = 100;
    gmr_stage* stage = Start();
    Step(stage);
    gmr_emitter_state* state = FirstEmitter(stage);
    EXPECT_LE(stage->sprites.current_size, stage->sprites.capacity);
    EXPECT_LE(Bank(stage, state)->current_size, stage->sprites.capacity);
    EXPECT_EQ(stage->sprite_count, Bank(stage, state)->current_size);
    // The existing particles alone fill the room: nothing more is reserved or spawned.
    state->control_flags &= ~(uint32_t)gmr_emitter_run_single_done;
    Step(stage);
    EXPECT_LE(stage->sprite_count, stage->sprites.capacity);
    EXPECT_EQ(Bank(stage, state)->current_size, stage->sprites.capacity);
}

TEST_F(SpawnTest, FullGpuGroupAndMissingSourcesSpawnNothing)
{
    emitter->property_flags |= gmr_property_run_on_gpu;
    Graph(gmr_graph_base_amount, 600.0f);
    gmr_stage* stage = Start();
    gmr_emitter_state* state = FirstEmitter(stage);
    ASSERT_NE(state->gpu_group, gmr_INVALID);
    gmr_gpu_group* group = &stage->gpu_groups.data.data[state->gpu_group];
    group->alive_count = group->capacity;
    Step(stage);
    EXPECT_EQ(Bank(stage, state)->current_size, 0u);
    group->alive_count = group->capacity - 3;
    Step(stage);
    EXPECT_EQ(Bank(stage, state)->current_size, 3u);
    gmr_FreeStage(stage);

    for (uint32_t type : {(uint32_t)gmr_emission_other_emitter, (uint32_t)gmr_emission_spawn_on_ribbon}) {
        emitter->property_flags = 0;
        Properties()->emission_type = type;
        stage = Start();
        Step(stage, kStep, 3);
        EXPECT_EQ(Bank(stage, FirstEmitter(stage))->current_size, 0u);
        gmr_FreeStage(stage);
    }
}

TEST_F(SpawnTest, BankGrowthFromARingRewritesDepthReferences)
{
    effect->effect_flags |= gmr_effect_draw_order_by_age;
    gmr_stage* stage = Start();
    Step(stage);
    gmr_emitter_state* state = FirstEmitter(stage);
    gmr_soa_buffer* bank = Bank(stage, state);
    gmr_effect_state* running = &stage->effect_states.data[effect_index];
    gmr_vector<gmr_depth_index>* depth = &running->depth_lists[0][running->depth_buffer_index[0]];
    // Five particles on a ring that starts at slot 98 of 104, each with its depth record.
    const uint32_t capacity = bank->capacity, start = capacity - 3, count = 5;
    bank->start_index = start;
    bank->current_size = count;
    depth->current_size = 0;
    ASSERT_TRUE(depth->reserve(64));
    gmr_particle_soa* p = Arrays(stage, state);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t slot = (start + i) % capacity;
        p->depth_index[slot] = count - 1 - i; // records in reverse order
        depth->data[count - 1 - i] = gmr_depth_index{state->particle_bank << 20 | slot, (float)i};
    }
    depth->current_size = count;
    state->spawn_quantity = 200.0;
    state->spawn_interval = 1.0 / 200.0;
    state->spawn_timer = 0.0;
    gmr_spawn_work_entry work = WorkFor(stage, 1000);
    work.depth_list = depth;
    work.effect_flags = running->draw_order_flags;
    gmr__spawn_particles(stage, &work);
    ASSERT_GT(bank->capacity, capacity);
    EXPECT_EQ(bank->start_index, 0u);
    for (uint32_t i = 0; i < count; ++i)
        EXPECT_EQ(depth->data[count - 1 - i].id, state->particle_bank << 20 | i) << "old particle " << i;
    EXPECT_EQ(work.depth_start, count);
    stage->spawn_work_list.current_size = 0;
}

TEST_F(SpawnTest, EffectTimelineLoopsDelaysAndExpires)
{
    effect->loop_length = 500.0f;
    gmr_stage* stage = Start();
    gmr_effect_state* running = &stage->effect_states.data[effect_index];
    running->current_time = 495.0f;
    Step(stage, 16.667);
    EXPECT_NEAR(running->current_time, 11.667f, 1e-3f);
    gmr_FreeStage(stage);

    // An emitter held by its delay keeps the effect alive and spawns nothing.
    effect->loop_length = 0.0f;
    emitter->delay_spawning = 1000.0f;
    Graph(gmr_graph_base_amount, 600.0f);
    stage = Start();
    running = &stage->effect_states.data[effect_index];
    gmr_emitter_state* state = FirstEmitter(stage);
    while (running->current_time < 1000.0f - 1e-3f) {
        Step(stage, 50.0);
        if (running->current_time < 1000.0f) {
            EXPECT_EQ(Bank(stage, state)->current_size, 0u);
        }
        EXPECT_FALSE(running->run_flags & gmr_effect_run_expiring);
    }
    Step(stage, 50.0);
    EXPECT_GT(Bank(stage, state)->current_size, 0u);
    gmr_FreeStage(stage);

    // With nothing to spawn the effect idles, expires after a little over 1000 ms, and is freed
    // one step later.
    emitter->delay_spawning = 0.0f;
    Graph(gmr_graph_base_amount, 0.0f);
    stage = Start();
    running = &stage->effect_states.data[effect_index];
    double elapsed = 0.0;
    while (!(running->run_flags & gmr_effect_run_expiring) && elapsed < 3000.0) Step(stage, kStep), elapsed += kStep;
    EXPECT_GT(elapsed, 1000.0);
    EXPECT_LT(elapsed, 1000.0 + 3 * kStep);
    EXPECT_EQ(stage->effect_lists[stage->current_effect_list].current_size, 1u);
    EXPECT_EQ(stage->free_emitter_slots.current_size, 1u);
    Step(stage);
    EXPECT_EQ(stage->effect_lists[stage->current_effect_list].current_size, 0u);
    EXPECT_EQ(stage->free_effect_slots.current_size, 1u);
}

TEST_F(SpawnTest, FirstStepCapturesTheWorldPositionAndEmitterSizesFollowTheShape)
{
    Graph(gmr_graph_property_emitter_width, 3.0f);
    Graph(gmr_graph_property_emitter_height, 4.0f);
    Graph(gmr_graph_property_emitter_depth, 5.0f);
    Global(gmr_graph_global_emitter_width, 2.0f);
    gmr_stage* stage = Start();
    gmr_SetEffectPosition(stage, effect_index, gmr_vec3{10.0f, 20.0f, 30.0f});
    Step(stage);
    gmr_effect_state* running = &stage->effect_states.data[effect_index];
    gmr_emitter_state* state = FirstEmitter(stage);
    EXPECT_EQ(running->captured_position.x, 10.0f);
    EXPECT_EQ(state->captured_position.z, 30.0f);
    EXPECT_EQ(state->world_position.y, 20.0f);
    // A point has no width or height; its depth graph still counts.
    EXPECT_EQ(state->emitter_size.x, 0.0f);
    EXPECT_EQ(state->emitter_size.y, 0.0f);
    EXPECT_EQ(state->emitter_size.z, 5.0f);
    gmr_FreeStage(stage);

    struct Case {
        uint32_t type;
        gmr_vec3 size;
    } cases[] = {{gmr_emission_line, {0.0f, 4.0f, 5.0f}}, {gmr_emission_area, {6.0f, 4.0f, 5.0f}},
                 {99, {0.0f, 0.0f, 5.0f}}}; // unknown types act as points
    for (const Case& c : cases) {
        Properties()->emission_type = c.type;
        stage = Start();
        Step(stage);
        state = FirstEmitter(stage);
        EXPECT_EQ(state->emitter_size.x, c.size.x) << c.type;
        EXPECT_EQ(state->emitter_size.y, c.size.y) << c.type;
        gmr_FreeStage(stage);
    }
}

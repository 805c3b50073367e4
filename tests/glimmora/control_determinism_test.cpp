// The standing determinism cases of the simulation: one seed gives the same particles and the same
// four sprite layers byte for byte whatever the worker count, through the spawn, control, sprite,
// age and depth-ordering phases.

#include "determinism_fixture.h"
#include "gmr_control_internal.h"

namespace {

void AddForces(gmr_effect_descriptor* emitter)
{
    const uint32_t types[] = {gmr_force_wind, gmr_force_attract, gmr_force_vortex, gmr_force_noise};
    for (uint32_t type : types) {
        gmr_emitter_force* force = gmr_AddEmitterForce(emitter, type);
        if (!force) continue;
        force->flags |= 1;
        force->direction = {1, 0, 0};
        force->axis = {0, 1, 0};
        force->strength = 2.0f;
        force->radius = 50.0f;
        if (type == gmr_force_noise) force->algorithm = 3;
    }
}

} // namespace

class DeterminismControl : public DeterminismTest
{
protected:
    // An overtime graph the four-lane passes read from the compiled cache.
    void Overtime(uint32_t type, float value, gmr_effect_descriptor* on)
    {
        gmr_GetGraphSet(library, on->property_graph_set)->graphs.data[gmr__graph_slot(type, gmr_graph_set_emitter)].type = type;
        Graph(type, value, on);
    }
    void Moving(gmr_effect_descriptor* on, float amount)
    {
        Graph(gmr_graph_base_amount, amount, on);
        Graph(gmr_graph_base_life, 300.0f, on);
        Graph(gmr_graph_variation_life, 400.0f, on);
        Graph(gmr_graph_base_velocity, 2.0f, on);
        Graph(gmr_graph_base_width, 1.0f, on);
        Graph(gmr_graph_base_height, 1.0f, on);
        Overtime(gmr_graph_overtime_velocity, 1.0f, on);
        Overtime(gmr_graph_overtime_width, 1.5f, on);
        Overtime(gmr_graph_overtime_height, 0.5f, on);
        Overtime(gmr_graph_overtime_intensity, 1.0f, on);
        Overtime(gmr_graph_overtime_roll_spin, 1.0f, on);
        Motion(on)->drag_half_life = 0.5f;
        AddForces(on);
        gmr_UpdateEmitterStateFlags(on);
        gmr_UpdateEmitterMaxLife(on);
    }
};

TEST_F(DeterminismControl, SameParticlesWhateverTheWorkerCount)
{
    ExpectSameBytes([this] {
        Graph(gmr_graph_base_amount, 6000.0f);
        Overtime(gmr_graph_overtime_velocity, 1.0f, emitter);
        Graph(gmr_graph_base_velocity, 2.0f);
        Motion()->drag_half_life = 0.5f;
        AddForces(emitter);
        gmr_UpdateEmitterStateFlags(emitter);
        gmr_UpdateEmitterMaxLife(emitter);
        gmr_CompileEffectOvertimeGraphs(effect, 1);
        setup.control_batch_size = 64;
        gmr_stage* stage = Start(21);
        Step(stage, kStep, 40);
        std::vector<uint8_t> bytes;
        AppendParticles(&bytes, stage, FirstEmitter(stage));
        EXPECT_GT(bytes.size(), 64u * 3u * 32u);
        return bytes;
    });
}

// Three emitters over layers 0, 1 and 3 of an effect whose depth order is guaranteed (one sort job
// per layer, on the workers), beside an unordered effect: every step's four sprite layers.
TEST_F(DeterminismControl, SameSpriteLayersWhateverTheWorkerCount)
{
    ExpectSameBytes([this] {
        effect->effect_flags |= gmr_effect_draw_order_by_depth | gmr_effect_guaranteed_draw_order;
        Moving(emitter, 1500.0f);
        gmr_effect_descriptor* second = AddEmitter(effect, "second");
        gmr_effect_descriptor* third = AddEmitter(effect, "third");
        Moving(second, 1000.0f);
        Moving(third, 1200.0f);
        Properties(second)->layer = 1;
        Properties(third)->layer = 3;
        gmr_effect_descriptor* plain = AddEffect("plain");
        for (uint32_t type = 0; type <= gmr_graph_global_emitter_depth; ++type)
            SpawnTest::SetGraph(&gmr_GetGraphSet(library, plain->property_graph_set)->graphs.data[type], 1.0f);
        gmr_effect_descriptor* loose = AddEmitter(plain, "loose");
        Moving(loose, 2000.0f);
        Properties(loose)->layer = 1;
        Paths();
        gmr_CompileEffectOvertimeGraphs(effect, 1);
        gmr_CompileEffectOvertimeGraphs(plain, 1);
        setup.control_batch_size = 64;
        setup.max_particles = 20000;
        gmr_stage* stage = StartThreaded(33);
        const uint32_t ordered = gmr_AddEffectToStage(stage, effect);
        EXPECT_NE(ordered, gmr_INVALID);
        EXPECT_NE(gmr_AddEffectToStage(stage, plain), gmr_INVALID);
        gmr_SetStageEffectBounds(stage, 1);
        std::vector<uint8_t> bytes;
        for (uint32_t step = 0; step < 24; ++step) {
            gmr_SetStageCamera(stage, gmr_vec3{0, 0, 1}, gmr_vec3{(float)step * 0.3f, 2.0f, -4.0f});
            gmr_UpdateStage(stage, kStep);
            AppendSpriteLayers(&bytes, stage);
            gmr_vec3 low, high;
            if (gmr_GetEffectBounds(stage, ordered, &low, &high)) {
                Append(&bytes, low);
                Append(&bytes, high);
            }
        }
        EXPECT_GT(gmr_GetParticleCount(stage), 1000u);
        return bytes;
    });
}

// Banks large enough to be aged in several slices on the workers: an unordered effect, trimmed
// from its old end, and one ordered by age, compacted. A long step kills more particles at once
// than one slice holds, so the leading dead run of the trimmed bank crosses a slice boundary. The
// banks split into one slice a thread, so every thread count slices them differently.
TEST_F(DeterminismControl, LargeBanksAgeAlikeWhateverTheWorkerCount)
{
    ExpectSameBytesAtEveryThreadCount([this] {
        Graph(gmr_graph_base_amount, 80000.0f);
        Graph(gmr_graph_base_life, 250.0f);
        gmr_UpdateEmitterMaxLife(emitter);
        gmr_effect_descriptor* ordered = AddEffect("ordered");
        for (uint32_t type = 0; type <= gmr_graph_global_emitter_depth; ++type)
            SpawnTest::SetGraph(&gmr_GetGraphSet(library, ordered->property_graph_set)->graphs.data[type], 1.0f);
        ordered->effect_flags |= gmr_effect_draw_order_by_age;
        gmr_effect_descriptor* aged = AddEmitter(ordered, "aged");
        Graph(gmr_graph_base_amount, 80000.0f, aged);
        Graph(gmr_graph_base_life, 220.0f, aged);
        Graph(gmr_graph_variation_life, 60.0f, aged);
        Graph(gmr_graph_base_width, 1.0f, aged);
        Graph(gmr_graph_base_height, 1.0f, aged);
        gmr_UpdateEmitterMaxLife(aged);
        Paths();
        setup.max_particles = 50000;
        gmr_stage* stage = StartThreaded(5);
        EXPECT_NE(gmr_AddEffectToStage(stage, effect), gmr_INVALID);
        EXPECT_NE(gmr_AddEffectToStage(stage, ordered), gmr_INVALID);
        std::vector<uint8_t> bytes;
        auto record = [&] {
            for (uint32_t e = 0; e < stage->emitter_states.current_size; ++e)
                if (stage->emitter_states.data[e].particle_bank < stage->particle_bank_buffers.current_size)
                    AppendParticles(&bytes, stage, &stage->emitter_states.data[e]);
        };
        for (int step = 0; step < 6; ++step) Step(stage, 45.0);
        EXPECT_GT(Bank(stage, FirstEmitter(stage))->current_size, GMR_AGE_SLICE_LANES);
        EXPECT_GT(Bank(stage, &stage->emitter_states.data[1])->current_size, GMR_AGE_SLICE_LANES);
        Step(stage, 230.0);
        record();
        for (int step = 0; step < 3; ++step) Step(stage);
        record();
        return bytes;
    });
}

// The control work of particles alive before a step starts while that step's spawn still runs:
// point, area-grid and ellipse emitters (the ellipse emitting both ways, which flips its emitter's
// toggle per particle as the control items read the emitter beside it) go early, a path emitter's
// items wait for the spawn. Small slices put the first new particles inside a slice, and uneven
// steps move the ring start, so held and early items meet at every offset within a lane group.
// The same bytes come out at 1, 2 and P threads, and with workers some items did run early and
// some were shared out by home (each thread moving the same part of a bank from step to step).
TEST_F(DeterminismControl, ControlBesideSpawnGivesTheSameBytes)
{
    auto scene = [this] {
        Moving(emitter, 5000.0f);
        gmr_effect_descriptor* area = AddEmitter(effect, "area");
        Moving(area, 3000.0f);
        Properties(area)->emission_type = gmr_emission_area;
        Properties(area)->grid_rows = 5.0f;
        Properties(area)->grid_columns = 4.0f;
        area->state_flags |= gmr_state_spawn_on_grid;
        Graph(gmr_graph_property_emitter_width, 3.0f, area);
        Graph(gmr_graph_property_emitter_height, 2.0f, area);
        gmr_effect_descriptor* ellipse = AddEmitter(effect, "ellipse");
        Moving(ellipse, 2500.0f);
        Properties(ellipse)->emission_type = gmr_emission_ellipse;
        Motion(ellipse)->emission_direction = 2;
        Graph(gmr_graph_property_emitter_width, 2.0f, ellipse);
        Graph(gmr_graph_property_emitter_height, 2.0f, ellipse);
        Graph(gmr_graph_property_emission_range, 0.5f, ellipse);
        gmr_effect_descriptor* path = AddEmitter(effect, "path");
        Moving(path, 2000.0f);
        Properties(path)->emission_type = gmr_emission_path;
        path->path_index = gmr_AddEmitterPath(library);
        gmr_BuildPath(&library->paths[path->path_index]);
        Paths();
        for (uint32_t i = 0; i < effect->children.current_size; ++i) gmr_UpdateEmitterStateFlags(effect->children.data[i]);
        gmr_CompileEffectOvertimeGraphs(effect, 1);
        setup.control_batch_size = 64;
        setup.max_particles = 20000;
        gmr_stage* stage = StartThreaded(17);
        EXPECT_NE(gmr_AddEffectToStage(stage, effect), gmr_INVALID);
        gmr_SetStageEffectBounds(stage, 1);
        std::vector<uint8_t> bytes;
        uint32_t early = 0, shared = 0;
        for (uint32_t step = 0; step < 30; ++step) {
            Step(stage, step % 7 == 3 ? 41.0 : kStep);
            early += stage->control_beside_spawn;
            shared += stage->control_shared_count;
            AppendSpriteLayers(&bytes, stage);
            for (uint32_t e = 0; e < stage->emitter_states.current_size; ++e) {
                const gmr_emitter_state* state = &stage->emitter_states.data[e];
                if (state->particle_bank >= stage->particle_bank_buffers.current_size) continue;
                AppendParticles(&bytes, stage, state);
                Append(&bytes, state->bounds_min);
                Append(&bytes, state->bounds_max);
            }
        }
        EXPECT_GT(gmr_GetParticleCount(stage), 2000u);
        ExpectOnlyWithWorkers(early);
        ExpectOnlyWithWorkers(shared);
        return bytes;
    };
    ExpectSameBytesAtEveryThreadCount(scene);
}

// With workers, the control items of unordered emitters age their own lanes as they go, and the
// last item of each emitter trims or compacts the bank. Small items and varied lives put dead
// lanes at every depth of the ring: a long step kills most of a continuous emitter's particles, so
// the run of dead lanes the trim takes ends deep inside some later item; a single-shot emitter
// restarts its particles and then removes them, compacting across items. The particles and the
// sprite layers come out as the inline run's separate age phase leaves them, at every thread count.
TEST_F(DeterminismControl, ControlItemsAgeTheirOwnLanesWithTheSameBytes)
{
    auto scene = [this] {
        Moving(emitter, 60000.0f);
        Graph(gmr_graph_base_life, 200.0f);
        Graph(gmr_graph_variation_life, 150.0f);
        gmr_effect_descriptor* area = AddEmitter(effect, "area");
        Moving(area, 20000.0f);
        Properties(area)->emission_type = gmr_emission_area;
        Graph(gmr_graph_property_emitter_width, 3.0f, area);
        gmr_effect_descriptor* single = AddEmitter(effect, "single");
        Moving(single, 0.0f);
        single->state_flags |= gmr_state_single;
        Properties(single)->spawn_amount = 3000;
        Properties(single)->single_shot_limit = 2;
        Graph(gmr_graph_base_life, 90.0f, single);
        Graph(gmr_graph_variation_life, 60.0f, single);
        Paths();
        for (uint32_t i = 0; i < effect->children.current_size; ++i) {
            gmr_UpdateEmitterStateFlags(effect->children.data[i]);
            gmr_UpdateEmitterMaxLife(effect->children.data[i]);
        }
        gmr_CompileEffectOvertimeGraphs(effect, 1);
        setup.control_batch_size = 256;
        setup.max_particles = 40000;
        gmr_stage* stage = StartThreaded(41);
        EXPECT_NE(gmr_AddEffectToStage(stage, effect), gmr_INVALID);
        std::vector<uint8_t> bytes;
        uint32_t aged_by_control = 0, shared = 0;
        auto record = [&] {
            AppendSpriteLayers(&bytes, stage);
            for (uint32_t e = 0; e < stage->emitter_states.current_size; ++e)
                if (stage->emitter_states.data[e].particle_bank < stage->particle_bank_buffers.current_size)
                    AppendParticles(&bytes, stage, &stage->emitter_states.data[e]);
        };
        const double steps[] = {kStep, kStep, kStep, kStep, kStep, 23.0, kStep, kStep, 230.0, kStep, 41.0, kStep, kStep};
        for (double ms : steps) {
            Step(stage, ms);
            aged_by_control += stage->aged_by_control_count;
            shared += stage->control_shared_count;
            record();
        }
        EXPECT_GT(gmr_GetParticleCount(stage), 1000u);
        ExpectOnlyWithWorkers(aged_by_control);
        ExpectOnlyWithWorkers(shared);
        return bytes;
    };
    ExpectSameBytesAtEveryThreadCount(scene);
}

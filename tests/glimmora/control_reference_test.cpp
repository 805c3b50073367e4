// The standard and path-sampled forms of the position update against the particle-at-a-time
// reference the control benchmark times them by: every force type from the emitter's own force
// records through the motion set-up, curl noise with its radius and speed bias, drag variation and
// the spawn impulse, over a ring that wraps.

#include "spawn_fixture.h"
#include "control_scalar_reference.h"

#include <vector>

// Each test sets up forces and graphs, starts a stage, steps it once so that the emitter has a
// state and a bank, then calls Scatter and Compare. Scatter must run before Prepare or Compare,
// because it fills in the state, bank and particle pointers that both of them use.
class ControlReference : public SpawnTest
{
protected:
    void SetUp() override
    {
        SpawnTest::SetUp();
        // The reset comes before the Graph calls so that the values set there survive it.
        gmr__reset_emitter_graphs(emitter, 1);
        Graph(gmr_graph_base_life, 1000.0f);
        Graph(gmr_graph_base_amount, 60.0f * 40);
    }
    gmr_emitter_force* Force(uint32_t type)
    {
        gmr_emitter_force* force = gmr_AddEmitterForce(emitter, type);
        EXPECT_NE(force, nullptr);
        return force;
    }
    // A wrapped ring of particles spread over the forces' reach, with varied ages and speeds.
    void Scatter(gmr_stage* stage)
    {
        state = FirstEmitter(stage);
        bank = Bank(stage, state);
        p = Arrays(stage, state);
        // The live range starts six slots before the end, so particles 0 to 5 take the last six
        // slots and particles 6 to 29 continue from slot 0. The bank needs room for at least 30.
        bank->start_index = bank->capacity - 6;
        bank->current_size = 30;
        gmr_random random;
        // A fixed seed gives the same particles on every run, so a mismatch can be reproduced.
        gmr_ReseedRandom(&random, 17);
        // Slots outside the live range are filled too, so a group of four lanes that reaches over
        // either end of the range still reads defined values.
        for (uint32_t i = 0; i < bank->capacity; ++i) {
            // Every seventh slot has age zero, which puts the just-spawned case among the random
            // ages.
            p->age[i] = i % 7 == 0 ? 0.0f : gmr_RandomRange(&random, 40.0f);
            p->life_fraction[i] = gmr_RandomRange(&random, 1.0f);
            // The range matches the four path segments that Prepare sets.
            p->path_position[i] = gmr_RandomRange(&random, 4.0f);
            p->position_x[i] = gmr_RandomRange(&random, 12.0f) - 6.0f;
            p->position_y[i] = gmr_RandomRange(&random, 12.0f) - 6.0f;
            p->position_z[i] = gmr_RandomRange(&random, 12.0f) - 6.0f;
            p->velocity_x[i] = gmr_RandomRange(&random, 2.0f) - 1.0f;
            p->velocity_y[i] = i % 5 == 0 ? 0.0f : gmr_RandomRange(&random, 2.0f) - 1.0f;
            p->velocity_z[i] = 0.25f;
            p->uid[i] = (uint32_t)gmr__random_step(&random);
            p->direction[i] = gmr__pack_direction(gmr_vec3{0.6f, 0.0f, 0.8f});
            p->base_velocity[i] = 1.0f + 0.1f * (float)(i % 3);
            p->base_weight[i] = 0.5f;
            p->noise_resolution[i] = 2.0f;
            p->noise_offset_x[i] = 0.1f * (float)(i % 4);
        }
    }
    // The item and block `gmr__control_particles` prepares for the standard forms.
    void Prepare(gmr_stage* stage, gmr_control_work_item* item, gmr_control_block* block)
    {
        gmr_control_work_item items[2];
        // Thirty particles are far below the 4096 limit, so the wrapped ring has to come back as
        // one item. With a second item, items[0] would no longer cover all the live particles that
        // Compare checks.
        ASSERT_EQ(gmr__slice_control_range(bank->current_size, bank->start_index, bank->capacity, 4096, items, 2), 1u);
        *item = items[0];
        item->stage = stage;
        item->motion_properties = Motion();
        item->emitter_properties = Properties();
        item->effect_scale = 1.5f;
        item->effect_noise = 1.0f;
        // The block is cleared before the three set-up calls, since they fill in only what the
        // emitter uses and the tests read its flags afterwards.
        memset((void*)block, 0, sizeof(*block));
        gmr__setup_control_velocity(item, block);
        gmr__setup_control_weight(item, block);
        gmr__setup_control_forces(item, block);
        gmr__splat4(block->path_segments, 4.0f);
    }
    // Runs the four-lane form and the reference from the same particles and compares every live one.
    void Compare(gmr_stage* stage, bool path_sampled)
    {
        gmr_control_work_item item;
        gmr_control_block block;
        Prepare(stage, &item, &block);
        const uint32_t n = bank->capacity;
        // Copies the six arrays end to end, so the value of array a in a slot sits at a * n +
        // slot. An array that either form starts to write must be added here, in the same order in
        // put, and to the counts of 6.
        auto take = [&] {
            std::vector<float> v;
            for (const float* a : {p->position_x, p->position_y, p->position_z, p->velocity_x, p->velocity_y, p->velocity_z})
                v.insert(v.end(), a, a + n);
            return v;
        };
        auto put = [&](const std::vector<float>& v) {
            float* arrays[] = {p->position_x, p->position_y, p->position_z, p->velocity_x, p->velocity_y, p->velocity_z};
            for (uint32_t a = 0; a < 6; ++a) memcpy(arrays[a], v.data() + a * n, n * sizeof(float));
        };
        const std::vector<float> before = take();
        const uint32_t mode = gmr__enter_work_float_mode();
        // The four-lane form works on its own copy, so nothing it writes to the block can reach
        // the reference.
        gmr_control_block wide_block = block;
        gmr__update_particles_position(&item, &wide_block, path_sampled ? gmr_motion_path_sampled : gmr_motion_standard);
        const std::vector<float> wide = take();
        // Without this the reference would start from particles that have already moved.
        put(before);
        control_reference::StandardForm(&item, block, path_sampled);
        gmr__leave_work_float_mode(mode);
        const std::vector<float> scalar = take();
        uint32_t moved = 0;
        for (uint32_t i = 0; i < bank->current_size; ++i) {
            const uint32_t slot = (bank->start_index + i) % n;
            for (uint32_t a = 0; a < 6; ++a) {
                const float w = wide[a * n + slot], s = scalar[a * n + slot];
                // The tolerance is 2e-4 near zero and grows with the value: at 6 it is 1.4e-3.
                EXPECT_NEAR(w, s, 2e-4f * (1.0f + fabsf(s))) << "particle " << i << " array " << a;
            }
            // Counts changes in position x only. More than 15 of the 30 must move, so two forms
            // that both do nothing cannot pass.
            moved += wide[slot] != before[slot];
        }
        EXPECT_GT(moved, bank->current_size / 2);
    }

    gmr_emitter_state* state = nullptr;
    gmr_soa_buffer* bank = nullptr;
    gmr_particle_soa* p = nullptr;
};

TEST_F(ControlReference, EveryBoundedForceWindAndDrag)
{
    gmr_emitter_force* wind = Force(gmr_force_wind);
    wind->direction = {0.0f, 0.0f, 2.0f};
    wind->space = gmr_force_space_world;
    gmr_emitter_force* attract = Force(gmr_force_attract);
    attract->radius = 8.0f, attract->origin = {1.0f, 0.0f, 0.0f};
    gmr_emitter_force* vortex = Force(gmr_force_vortex);
    vortex->radius = 7.0f, vortex->axis = {0.0f, 1.0f, 0.3f}, vortex->radial_ratio = 0.4f, vortex->axial_ratio = -0.2f;
    gmr_emitter_force* wave = Force(gmr_force_shockwave);
    wave->radius = 20.0f, wave->thickness = 3.0f, wave->speed = 10.0f;
    Graph(gmr_graph_overtime_velocity, 2.0f);
    Graph(gmr_graph_overtime_weight, 3.0f);
    Motion()->drag_half_life = 1.5f;
    Motion()->drag_variation = 0.5f;
    Motion()->spawn_impulse = 4.0f;
    Motion()->spawn_impulse_variation = 1.0f;
    emitter->state_flags |= gmr_state_single; // the impulse applies to single-particle emitters
    // The flags and compiled graphs are derived from the settings above, so these calls follow the
    // last edit and precede Start.
    gmr_UpdateEmitterStateFlags(emitter);
    gmr_UpdateEmitterControlFlags(emitter);
    gmr_CompileEffectOvertimeGraphs(effect, 1);
    gmr_stage* stage = Start();
    Step(stage);
    // Ten units a second over 500 ms gives the 5 units. The age is set before Prepare, which
    // builds the shockwave's entry from the state.
    FirstEmitter(stage)->age = 500.0f; // the shockwave's front at 5 units
    Scatter(stage);
    gmr_control_work_item item;
    gmr_control_block block;
    Prepare(stage, &item, &block);
    // Attract, vortex and shockwave make three entries; the wind adds none. These checks matter
    // because a force or flag lost in the set-up would be missing from both forms, and they would
    // still agree.
    ASSERT_EQ(item.force_entry_count, 3u);
    ASSERT_NE(block.flags & gmr_control_block_spawn_impulse, 0u);
    ASSERT_NE(block.flags & gmr_control_block_drag_variation, 0u);
    Compare(stage, false);
    // Starts from where the reference left the particles in the first comparison; both forms still
    // share one snapshot.
    Compare(stage, true);
}

TEST_F(ControlReference, CurlNoiseWithRadiusAndSpeedBias)
{
    gmr_emitter_force* noise = Force(gmr_force_noise);
    noise->algorithm = 3;
    noise->strength = 2.0f;
    noise->radius = 9.0f;
    Force(gmr_force_attract)->radius = 5.0f;
    Motion()->noise_speed_bias = 0.6f;
    gmr_UpdateEmitterStateFlags(emitter);
    gmr_CompileEffectOvertimeGraphs(effect, 1);
    gmr_stage* stage = Start();
    Step(stage);
    Scatter(stage);
    gmr_control_work_item item;
    gmr_control_block block;
    Prepare(stage, &item, &block);
    // Confirms that the noise entry, its profile and the speed bias are active before comparing.
    ASSERT_EQ(item.force_type_count[gmr_force_noise], 1u);
    ASSERT_NE(item.forces[item.force_type_first[gmr_force_noise]].flags & gmr_force_entry_profile_present, 0u);
    ASSERT_NE(block.flags & gmr_control_block_noise_bias, 0u);
    Compare(stage, false);
}

// The curl pass is the nine-sample forward difference of three simplex potentials times 8.16:
// checked lane by lane against the reference's own differences.
TEST_F(ControlReference, CurlIsTheForwardDifferenceCurl)
{
    alignas(16) uint32_t uid[4] = {1, 2, 3, 4};
    alignas(16) float zero4[4] = {}, resolution[4] = {1.0f, 2.0f, 0.5f, 1.0f}, offset[4] = {0.0f, 0.3f, -2.0f, 7.0f};
    gmr_particle_soa soa = {};
    soa.uid = uid, soa.age = zero4, soa.noise_resolution = resolution;
    // One zero array stands in for age, velocity and the y offset, which works only while the
    // noise pass just reads them.
    soa.velocity_x = soa.velocity_y = soa.velocity_z = zero4;
    soa.noise_offset_x = offset, soa.noise_offset_y = zero4, soa.noise_offset_z = offset;
    gmr_graph flat = {};
    flat.easing_type = gmr_easing_linear;
    // Equal start and end values make the graph 1 at every input, so each lane keeps its own
    // resolution.
    for (int l = 0; l < 4; ++l) flat.cache[gmr_cache_start_value][l] = flat.cache[gmr_cache_end_value][l] = 1.0f;
    gmr_control_block block = {};
    block.turbulence_graph = block.noise_resolution_graph = &flat;
    gmr__splat4(block.effect_scale, 1.25f);
    const float xs[4] = {0.3f, -1.7f, 12.9f, 5.0f}, ys[4] = {0.0f, 4.5f, -3.25f, 0.01f};
    for (int l = 0; l < 4; ++l) block.position[0][l] = xs[l], block.position[1][l] = ys[l], block.position[2][l] = 0.5f * l;
    gmr__splat4(block.graph_input, 0.4f);
    gmr_control_force_entry force = {};
    gmr__splat4(force.strength, 1.0f);
    // The block's force starts at zero, so afterwards it holds this pass's contribution alone.
    gmr__particle_noise4<gmr_float4, gmr_int4>(3, &force, &soa, 0, &block);
    gmr_control_work_item item;
    memset((void*)&item, 0, sizeof(item));
    const control_reference::Curve curve = control_reference::MakeCurve(&flat);
    for (uint32_t l = 0; l < 4; ++l) {
        // The same flat curve serves for turbulence and resolution, and 0.4 repeats the graph
        // input set in the block.
        const gmr_vec3 e = control_reference::Curl(force, block, curve, curve, soa, l, gmr_vec3{xs[l], ys[l], 0.5f * l}, 0.4f);
        EXPECT_NEAR(block.force[0][l], e.x, 1e-5f) << l;
        EXPECT_NEAR(block.force[1][l], e.y, 1e-5f) << l;
        EXPECT_NEAR(block.force[2][l], e.z, 1e-5f) << l;
    }
}

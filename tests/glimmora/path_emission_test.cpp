// Path emission, read from the particles stage steps made: random and grid positions along a
// path, extrusion, the rotated path copies (cycled, started by the stagger, retired at the end of
// a walk), the start-of-path spawn, path gradients, and paths or settings that leave nothing to
// spawn on.

#include "emission_fixture.h"

#include <bit>
#include <set>

class PathEmissionTest : public EmissionTest
{
protected:
    void SetUp() override
    {
        EmissionTest::SetUp();
        Properties()->emission_type = gmr_emission_path;
        Graph(gmr_graph_property_emitter_width, 1.0f);
        Graph(gmr_graph_property_emitter_height, 1.0f);
        Graph(gmr_graph_property_emitter_depth, 1.0f);
        // Four nodes, one segment: a curve from (0, 0, 0) to (1, 0, 0).
        SetPath({{-1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {2.0f, 0.0f, 0.0f}});
    }

    gmr_emitter_path* Path() { return &library->paths[emitter->path_index]; }

    void SetPath(std::initializer_list<gmr_vec3> points)
    {
        if (emitter->path_index == gmr_INVALID) emitter->path_index = gmr_AddEmitterPath(library);
        gmr_emitter_path* path = Path();
        path->points.current_size = 0;
        for (gmr_vec3 p : points) path->points.push_back(p);
        gmr_BuildPath(path);
    }

    // Control flags follow the emission type and the path's rotation range.
    gmr_stage* Begin(uint64_t seed = 7)
    {
        gmr_UpdateEmitterControlFlags(emitter);
        return Start(seed);
    }

    // A stage whose emitter has run one step without spawning, and an entry for `amount` new
    // particles of it, for the passes whose particles the control phase moves along the path.
    gmr_stage* Joined(gmr_spawn_work_entry* work, uint32_t amount, uint32_t flags = 0)
    {
        emitter->state_flags |= gmr_state_single | flags;
        Properties()->spawn_amount = 0;
        gmr_stage* stage = Begin();
        Step(stage);
        *work = Work(stage, 0, amount);
        return stage;
    }

    gmr_stage* SpawnOnce(uint32_t amount, uint32_t flags = 0)
    {
        emitter->state_flags |= gmr_state_single | flags;
        Properties()->spawn_amount = amount;
        gmr_stage* stage = Begin();
        Step(stage);
        return stage;
    }

    std::vector<float> PathPositions(gmr_stage* stage)
    {
        std::vector<float> out;
        for (uint32_t s : Slots(stage, FirstEmitter(stage))) out.push_back(Arrays(stage, FirstEmitter(stage))->path_position[s]);
        return out;
    }

    static gmr_vec3 Position(gmr_stage* stage, uint32_t slot)
    {
        const gmr_particle_soa* p = Arrays(stage, FirstEmitter(stage));
        return gmr_vec3{p->position_x[slot], p->position_y[slot], p->position_z[slot]};
    }

    gmr_vec3 CurveAt(float position)
    {
        const gmr_emitter_path* path = Path();
        uint32_t u = (uint32_t)position;
        return gmr__catmull_rom_point_soa(path->nodes.x, path->nodes.y, path->nodes.z, u, position - (float)u);
    }

    void Rotated(uint32_t active, uint32_t cycles, float stagger = 0.0f)
    {
        gmr_emitter_path* path = Path();
        path->path_rotation_range = GMR_PI;
        path->maximum_active_paths = active;
        path->maximum_path_cycles = cycles;
        path->path_rotation_stagger = stagger;
    }
};

TEST_F(PathEmissionTest, RandomPositionsLieOnTheSingleSegment)
{
    gmr_stage* stage = SpawnOnce(200);
    ASSERT_EQ(Bank(stage, FirstEmitter(stage))->current_size, 200u);
    const gmr_particle_soa* p = Arrays(stage, FirstEmitter(stage));
    std::set<float> distinct;
    for (uint32_t s : Slots(stage, FirstEmitter(stage))) {
        const float at = p->path_position[s];
        EXPECT_GE(at, 0.0f);
        EXPECT_LT(at, 1.0f);
        distinct.insert(at);
        // Arc size and offset 0 leave the curve as it is; the emitter sits at the origin.
        const gmr_vec3 expected = CurveAt(at), got = Position(stage, s);
        EXPECT_NEAR(got.x, expected.x, 1e-5f);
        EXPECT_NEAR(got.y, expected.y, 1e-5f);
        EXPECT_NEAR(got.z, expected.z, 1e-5f);
        EXPECT_EQ(p->path_offset[s], 0.0f);
        EXPECT_EQ(p->flags[s] & gmr_particle_remove, 0u);
    }
    EXPECT_GT(distinct.size(), 150u);
}

TEST_F(PathEmissionTest, GridWalksStepAlongThePathAndWrap)
{
    struct Case {
        uint32_t flags;
        float expected[8];
    } cases[] = {
        {gmr_state_grid_spawn_clockwise, {0.25f, 0.5f, 0.75f, 0.0f, 0.25f, 0.5f, 0.75f, 0.0f}},
        // Backwards from the start: below 0 at once, so the walk restarts at the far end.
        {0, {0.75f, 0.5f, 0.25f, 0.0f, 0.75f, 0.5f, 0.25f, 0.0f}},
    };
    Properties()->grid_rows = 4.0f;
    // 240 a second is four a step: the second step goes on where the first stopped.
    Graph(gmr_graph_base_amount, 240.0f);
    for (const Case& c : cases) {
        emitter->state_flags = gmr_state_enabled | gmr_state_spawn_on_grid | c.flags;
        gmr_stage* stage = Begin();
        Step(stage, kStep, 3);
        std::vector<float> got = PathPositions(stage);
        ASSERT_GE(got.size(), 8u);
        for (uint32_t i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(got[i], c.expected[i]) << i;
        gmr_FreeStage(stage);
    }
}

TEST_F(PathEmissionTest, ParticlesCycleOverTheRotatedCopies)
{
    Rotated(3, 0);
    gmr_stage* stage = SpawnOnce(9);
    const gmr_emitter_state* state = FirstEmitter(stage);
    EXPECT_EQ(state->active_paths, 3u);
    const gmr_particle_soa* p = Arrays(stage, state);
    std::vector<uint32_t> slots = Slots(stage, state);
    ASSERT_EQ(slots.size(), 9u);
    std::set<uint64_t> copies;
    for (uint32_t i = 0; i < 9; ++i) {
        const uint32_t s = slots[i];
        copies.insert(p->orientation[s]);
        EXPECT_EQ(p->orientation[s], p->orientation[slots[i % 3]]) << i;
        // The point turned by its copy's rotation.
        const gmr_vec3 expected = gmr_QuaternionRotateVec3(gmr__unpack_orientation(p->orientation[s]), CurveAt(p->path_position[s]));
        const gmr_vec3 got = Position(stage, s);
        EXPECT_NEAR(got.x, expected.x, 1e-5f);
        EXPECT_NEAR(got.y, expected.y, 1e-5f);
        EXPECT_NEAR(got.z, expected.z, 1e-5f);
    }
    EXPECT_EQ(copies.size(), 3u);
}

TEST_F(PathEmissionTest, AWalkThatEndsWithNoCyclesLeftRetiresItsCopy)
{
    // One copy, one cycle, which joining the stage spends: the fourth step of the walk leaves the
    // path, so its particle and every later one of the step is born removed.
    Rotated(1, 1);
    Properties()->grid_rows = 4.0f;
    gmr_spawn_work_entry work;
    gmr_stage* stage = Joined(&work, 6, gmr_state_spawn_on_grid | gmr_state_grid_spawn_clockwise);
    gmr__spawn_particle_path(nullptr, &work);
    std::vector<uint32_t> slots = NewSlots(work);
    for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ((work.particles->flags[slots[i]] & gmr_particle_remove) != 0, i >= 3) << i;
    const gmr_emitter_state* state = FirstEmitter(stage);
    EXPECT_EQ(state->active_paths, 0u);
    EXPECT_EQ(state->path_cursor, 0u);
    gmr_FreeStage(stage);

    // Through a whole step the age phase takes the removed particles out at once (single
    // particles are compacted), and with no copy left the emitter spawns no more.
    emitter->state_flags = gmr_state_enabled;
    stage = SpawnOnce(6, gmr_state_spawn_on_grid | gmr_state_grid_spawn_clockwise);
    std::vector<float> kept = PathPositions(stage);
    EXPECT_EQ(kept, (std::vector<float>{0.25f, 0.5f, 0.75f}));
    gmr_FreeStage(stage);

    // With cycles left the copy takes a new rotation instead, and nothing is removed.
    Rotated(1, 0);
    emitter->state_flags = gmr_state_enabled;
    stage = SpawnOnce(6, gmr_state_spawn_on_grid | gmr_state_grid_spawn_clockwise);
    const gmr_particle_soa* p = Arrays(stage, FirstEmitter(stage));
    slots = Slots(stage, FirstEmitter(stage));
    for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(p->flags[slots[i]] & gmr_particle_remove, 0u) << i;
    EXPECT_NE(p->orientation[slots[0]], p->orientation[slots[5]]);
    EXPECT_EQ(p->orientation[slots[0]], p->orientation[slots[2]]);
}

TEST_F(PathEmissionTest, StaggeredCopiesStartOneByOneWhileCyclesLast)
{
    struct Case {
        uint32_t cycles;
        uint32_t active;
    } cases[] = {{0, 3}, {2, 2}};
    Graph(gmr_graph_base_amount, 600.0f);
    for (const Case& c : cases) {
        Rotated(3, c.cycles, 50.0f);
        gmr_stage* stage = Begin();
        EXPECT_EQ(FirstEmitter(stage)->active_paths, 1u);
        Step(stage, kStep, 20);
        EXPECT_EQ(FirstEmitter(stage)->active_paths, c.active) << c.cycles;
        std::set<uint64_t> copies;
        const gmr_particle_soa* p = Arrays(stage, FirstEmitter(stage));
        for (uint32_t s : Slots(stage, FirstEmitter(stage))) copies.insert(p->orientation[s]);
        EXPECT_EQ(copies.size(), c.active);
        gmr_FreeStage(stage);
    }
}

TEST_F(PathEmissionTest, PathStartParticlesSitAtTheStartOfTheCurve)
{
    // A path up the y axis starts on it: an arc turns the start about that axis and leaves it there.
    SetPath({{0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 2.0f, 0.0f}, {0.0f, 3.0f, 0.0f}});
    Graph(gmr_graph_property_arc_size, GMR_TWO_PI);
    Graph(gmr_graph_property_arc_offset, 1.0f);
    Graph(gmr_graph_variation_path_trajectory_scale, 0.5f);
    Graph(gmr_graph_property_emitter_height, 2.0f);
    emitter->property_flags |= gmr_property_use_path_as_trajectory;
    gmr_spawn_work_entry work;
    gmr_stage* stage = Joined(&work, 50);
    // No placement: the start stays in emitter space wherever the emitter is.
    FirstEmitter(stage)->world_position = gmr_vec3{5.0f, 0.0f, 0.0f};
    gmr__spawn_particle_path_start(nullptr, &work);
    const gmr_particle_soa* p = work.particles;
    for (uint32_t s : NewSlots(work)) {
        EXPECT_EQ(p->position_x[s], 0.0f);
        EXPECT_EQ(p->position_z[s], 0.0f);
        EXPECT_EQ(p->path_position[s], 0.0f);
        EXPECT_GE(p->path_offset[s], 1.0f);
        EXPECT_LE(p->path_offset[s], 1.0f + GMR_TWO_PI);
        EXPECT_GE(p->base_velocity[s], 1.0f);
        EXPECT_LE(p->base_velocity[s], 1.5f);
        EXPECT_EQ(p->orientation[s], 0x7FFF000000000000ull);
    }
    gmr_FreeStage(stage);

    // Linear extrusion moves the start along x by up to half the extrusion either way.
    Path()->path_extrusion_type = 1;
    Graph(gmr_graph_property_extrusion, 4.0f);
    emitter->state_flags = gmr_state_enabled;
    stage = Joined(&work, 50);
    gmr__spawn_particle_path_start(nullptr, &work);
    p = work.particles;
    for (uint32_t s : NewSlots(work)) {
        EXPECT_EQ(p->position_x[s], p->path_offset[s]);
        EXPECT_LE(fabsf(p->position_x[s]), 2.0f);
        EXPECT_FLOAT_EQ(p->position_y[s], 2.0f);
    }
}

TEST_F(PathEmissionTest, PathGradientPointsAlongTheCurve)
{
    Motion()->emission_direction = 5;
    Motion()->spawn_impulse = 1.0f;
    SetPath({{-1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {2.0f, 0.0f, 0.0f}});
    gmr_stage* stage = SpawnOnce(40);
    const gmr_particle_soa* p = Arrays(stage, FirstEmitter(stage));
    for (uint32_t s : Slots(stage, FirstEmitter(stage))) {
        const gmr_vec3 d = gmr__unpack_spawn_direction(p->direction[s]);
        EXPECT_NEAR(d.x, 1.0f, 2e-3f);
        EXPECT_NEAR(d.y, 0.0f, 2e-3f);
        EXPECT_NEAR(d.z, 0.0f, 2e-3f);
    }
    gmr_FreeStage(stage);

    // Particles that start at the path's start get a direction of their own, not what an older
    // particle left in the slot.
    emitter->property_flags |= gmr_property_use_path_as_trajectory;
    emitter->state_flags = gmr_state_enabled;
    gmr_spawn_work_entry work;
    stage = Joined(&work, 8);
    for (uint32_t s : NewSlots(work)) work.particles->direction[s] = 0;
    gmr__do_spawn_work(nullptr, &work);
    for (uint32_t s : NewSlots(work)) {
        const gmr_vec3 d = gmr__unpack_spawn_direction(work.particles->direction[s]);
        EXPECT_NEAR(d.x * d.x + d.y * d.y + d.z * d.z, 1.0f, 1e-2f);
    }
}

TEST_F(PathEmissionTest, NothingToWalkOnOrOddSettingsSpawnSafely)
{
    // Fewer than four nodes: no segment, so no particle, whichever pass would run.
    SetPath({{0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {2.0f, 0.0f, 0.0f}});
    for (uint32_t trajectory : {0u, (uint32_t)gmr_property_use_path_as_trajectory}) {
        emitter->property_flags = trajectory;
        emitter->state_flags = gmr_state_enabled;
        gmr_stage* stage = SpawnOnce(10);
        EXPECT_EQ(Bank(stage, FirstEmitter(stage))->current_size, 0u);
        gmr_FreeStage(stage);
    }
    emitter->property_flags = 0;
    SetPath({{-1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {2.0f, 0.0f, 0.0f}});

    // A maximum of 0 active copies counts as one; rows below 1 (or not a number) count as one.
    struct Case {
        uint32_t maximum;
        float rows;
        uint32_t flags;
    } cases[] = {
        {0, 4.0f, 0},
        {1, 0.0f, gmr_state_spawn_on_grid | gmr_state_grid_spawn_clockwise},
        {1, -3.0f, gmr_state_spawn_on_grid},
        {1, NAN, gmr_state_spawn_on_grid | gmr_state_grid_spawn_random},
        {1, 0.5f, gmr_state_spawn_on_grid | gmr_state_grid_spawn_random},
    };
    for (const Case& c : cases) {
        Rotated(c.maximum, 0);
        Properties()->grid_rows = c.rows;
        emitter->state_flags = gmr_state_enabled;
        gmr_stage* stage = SpawnOnce(12, c.flags);
        const gmr_emitter_state* state = FirstEmitter(stage);
        EXPECT_EQ(state->path_state_count, 1u);
        EXPECT_EQ(state->active_paths, 1u);
        ASSERT_EQ(Bank(stage, state)->current_size, 12u);
        const gmr_particle_soa* p = Arrays(stage, state);
        for (uint32_t s : Slots(stage, state)) {
            EXPECT_GE(p->path_position[s], 0.0f);
            EXPECT_LT(p->path_position[s], 1.0f);
            EXPECT_TRUE(isfinite(p->position_x[s]));
            if (c.flags & gmr_state_spawn_on_grid) {
                EXPECT_EQ(p->path_position[s], 0.0f);
            }
        }
        gmr_FreeStage(stage);
    }

    // A maximum raised after the emitter joined is capped at the table it was given.
    Rotated(2, 0);
    emitter->state_flags = gmr_state_enabled;
    Properties()->spawn_amount = 10;
    emitter->state_flags |= gmr_state_single;
    gmr_UpdateEmitterControlFlags(emitter);
    gmr_stage* stage = Start();
    Path()->maximum_active_paths = 64;
    Step(stage);
    EXPECT_EQ(FirstEmitter(stage)->active_paths, 2u);
    EXPECT_EQ(Bank(stage, FirstEmitter(stage))->current_size, 10u);
}

TEST_F(PathEmissionTest, ExtrusionTurnsAboutTheYAxisOrShiftsAlongX)
{
    gmr_emitter_path* path = Path();
    gmr_emitter_state state = {};
    state.emitter_size = {2.0f, 3.0f, 4.0f};
    // Without graphs e, s and o are 0.
    gmr_path_extrusion arc = gmr__path_extrusion_of(&state, path);
    arc.s = GMR_PI;
    float c, s;
    const float a = gmr__path_extrusion_offset(&arc, 0.5f, &c, &s);
    EXPECT_FLOAT_EQ(a, GMR_HALF_PI);
    gmr_vec3 p = gmr__extrude_path_point(&arc, gmr_vec3{1.0f, 1.0f, 0.0f}, a, c, s, false);
    EXPECT_NEAR(p.x, 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(p.y, 3.0f);
    EXPECT_NEAR(p.z, 4.0f, 1e-6f);

    gmr_path_extrusion linear = arc;
    linear.linear = true;
    linear.e = 2.0f;
    const float x0 = gmr__path_extrusion_offset(&linear, 0.25f, &c, &s);
    EXPECT_FLOAT_EQ(x0, 0.5f);
    p = gmr__extrude_path_point(&linear, gmr_vec3{1.0f, 1.0f, 1.0f}, x0, c, s, false);
    EXPECT_FLOAT_EQ(p.x, 3.0f);
    // Tangents are scaled, never shifted.
    p = gmr__extrude_path_point(&linear, gmr_vec3{1.0f, 0.0f, 0.0f}, x0, c, s, true);
    EXPECT_FLOAT_EQ(p.x, 2.0f);

    // The four-lane form: extrusion as above, then each lane's turn, bit for bit in both lane forms.
    const gmr_quaternion q = {cosf(0.3f), 0.0f, sinf(0.3f), 0.0f};
    alignas(16) float x[2][4] = {{1, 1, -2, 0.5f}, {1, 1, -2, 0.5f}}, y[2][4] = {{1, 1, 3, -1}, {1, 1, 3, -1}};
    alignas(16) float z[2][4] = {{0, 1, 0.25f, 7}, {0, 1, 0.25f, 7}};
    alignas(16) float shift[4] = {0, 0.5f, 0, -1}, cosines[4] = {cosf(a), 1, 0.6f, 1}, sines[4] = {sinf(a), 0, 0.8f, 0};
    alignas(16) float qw[4] = {1, 1, q.w, q.w}, qx[4] = {}, qy[4] = {0, 0, q.y, q.y}, qz[4] = {};
    gmr__extrude_turn_points4<gmr_float4>(state.emitter_size, x[0], y[0], z[0], shift, cosines, sines, qw, qx, qy, qz);
    gmr__extrude_turn_points4<gmr_float4_scalar>(state.emitter_size, x[1], y[1], z[1], shift, cosines, sines, qw, qx, qy,
                                                 qz);
    for (uint32_t l = 0; l < 4; ++l) {
        EXPECT_EQ(std::bit_cast<uint32_t>(x[0][l]), std::bit_cast<uint32_t>(x[1][l])) << l;
        EXPECT_EQ(std::bit_cast<uint32_t>(z[0][l]), std::bit_cast<uint32_t>(z[1][l])) << l;
    }
    EXPECT_NEAR(x[0][0], 0.0f, 1e-6f);
    EXPECT_NEAR(z[0][0], 4.0f, 1e-6f);
    EXPECT_FLOAT_EQ(x[0][1], 3.0f);
    const gmr_vec3 turned = gmr_QuaternionRotateVec3(q, gmr_vec3{(-0.5f - 0.0f) * 2.0f, -3.0f, 7.0f * 4.0f});
    EXPECT_NEAR(x[0][3], turned.x, 1e-5f);
    EXPECT_NEAR(z[0][3], turned.z, 1e-5f);
}

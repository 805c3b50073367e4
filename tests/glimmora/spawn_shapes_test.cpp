// Emission shapes and the spawn attribute passes, read from the particles a stage step made, and
// the four-lane kernels against their scalar forms.

#include "spawn_fixture.h"

#include <set>
#include <tuple>

// Each test edits the descriptor through the fixture, lets SpawnOnce start a stage and run one
// step, then reads the particle arrays by slot. The descriptor outlives the stage, so a test that
// spawns more than once has to reset whatever the earlier spawn set.
class SpawnShapeTest : public SpawnTest
{
protected:
    // A single emitter that spawns `amount` particles in the first step.
    gmr_stage* SpawnOnce(uint32_t amount, uint32_t type, uint32_t flags = 0, uint32_t property_flags = 0)
    {
        // Flags are only ever added here. A caller reusing the emitter assigns state_flags afresh
        // first, otherwise a grid or relative flag from the previous case would still be on.
        emitter->state_flags |= gmr_state_single | flags;
        emitter->property_flags |= property_flags;
        Properties()->spawn_amount = amount;
        Properties()->emission_type = type;
        gmr_stage* stage = Start();
        Step(stage);
        // The slot loops of the tests would pass on an empty bank, so the full count is checked
        // here before any of them runs.
        EXPECT_EQ(Bank(stage, FirstEmitter(stage))->current_size, amount);
        return stage;
    }
    void Size(float w, float h, float d)
    {
        Graph(gmr_graph_property_emitter_width, w);
        Graph(gmr_graph_property_emitter_height, h);
        Graph(gmr_graph_property_emitter_depth, d);
    }
    static gmr_vec3 Position(gmr_stage* stage, uint32_t slot)
    {
        gmr_particle_soa* p = Arrays(stage, FirstEmitter(stage));
        return gmr_vec3{p->position_x[slot], p->position_y[slot], p->position_z[slot]};
    }
};

TEST_F(SpawnShapeTest, AreaSurfaceParticlesSitOnFacesWithTheirNormals)
{
    for (bool open_ends : {false, true}) {
        SCOPED_TRACE(open_ends ? "open ends" : "closed");
        Size(2.0f, 2.0f, 2.0f);
        Motion()->emission_direction = 4; // surface: the shape's normal stays
        emitter->state_flags = gmr_state_enabled;
        emitter->property_flags = 0;
        gmr_stage* stage = SpawnOnce(300, gmr_emission_area, 0, open_ends ? gmr_property_area_open_ends : 0);
        gmr_particle_soa* p = Arrays(stage, FirstEmitter(stage));
        std::set<uint32_t> faces;
        for (uint32_t s : Slots(stage, FirstEmitter(stage))) {
            // The box spans -1 to 1 on each axis, so a point on a face dotted with that face's
            // outward normal gives 1: (1, 0.3, -0.6) with (1, 0, 0). An inward normal would give
            // -1.
            gmr_vec3 at = Position(stage, s), n = gmr__unpack_spawn_direction(p->direction[s]);
            float along = at.x * n.x + at.y * n.y + at.z * n.z;
            EXPECT_NEAR(along, 1.0f, 1e-5f);
            // A unit normal passes this only when it lies along an axis; (0.6, 0.8, 0) would sum
            // to 1.4.
            EXPECT_NEAR(fabsf(n.x) + fabsf(n.y) + fabsf(n.z), 1.0f, 1e-6f);
            if (open_ends) {
                EXPECT_EQ(n.z, 0.0f);
            }
            // The packed normal serves as the face's identity. The set ends with six values for
            // the closed box and four once the two z faces are left out, which also shows that no
            // remaining face was missed.
            faces.insert(p->direction[s]);
        }
        EXPECT_EQ(faces.size(), open_ends ? 4u : 6u);
        gmr_FreeStage(stage);
    }
}

TEST_F(SpawnShapeTest, AreaSurfaceGridWalkVisits26CellsBeforeRepeating)
{
    Size(2.0f, 2.0f, 2.0f);
    gmr_emitter_properties* p = Properties();
    // Three cells each way make 27, and leaving out the centre one gives a lap of 26.
    p->grid_rows = p->grid_columns = p->grid_depth = 3.0f;
    for (uint32_t clockwise : {0u, (uint32_t)gmr_state_grid_spawn_clockwise}) {
        emitter->state_flags = gmr_state_enabled;
        // 52 particles are two whole laps, so particle i and particle i + 26 must share a cell.
        // The comparison is exact and relies on the slots being listed in spawn order.
        gmr_stage* stage = SpawnOnce(52, gmr_emission_area, gmr_state_spawn_on_grid | clockwise);
        std::vector<uint32_t> slots = Slots(stage, FirstEmitter(stage));
        std::set<std::tuple<float, float, float>> cells;
        for (uint32_t i = 0; i < 26; ++i) {
            gmr_vec3 a = Position(stage, slots[i]), b = Position(stage, slots[i + 26]);
            cells.insert({a.x, a.y, a.z});
            EXPECT_EQ(a.x, b.x);
            EXPECT_EQ(a.y, b.y);
            EXPECT_EQ(a.z, b.z);
            EXPECT_FALSE(a.x == 0.0f && a.y == 0.0f && a.z == 0.0f) << "the centre cell is inside";
        }
        // Matching laps alone would not show a cell visited twice within a lap; 26 distinct
        // positions do.
        EXPECT_EQ(cells.size(), 26u);
        gmr_FreeStage(stage);
    }
}

TEST_F(SpawnShapeTest, CylinderGridAnglesEllipseBandAndIcosphereLevels)
{
    Size(2.0f, 1.0f, 2.0f);
    Graph(gmr_graph_property_arc_size, GMR_TWO_PI);
    Graph(gmr_graph_property_arc_offset, 0.25f);
    Properties()->grid_rows = 4.0f;
    Properties()->grid_columns = 1.0f;
    emitter->state_flags = gmr_state_enabled; // counter-clockwise: placed, then the cursor moves up
    gmr_stage* stage = SpawnOnce(4, gmr_emission_cylinder, gmr_state_spawn_on_grid);
    std::vector<uint32_t> slots = Slots(stage, FirstEmitter(stage));
    for (uint32_t i = 0; i < 4; ++i) {
        // Four rows divide the full turn into quarter steps, with the arc offset added to each.
        // For i = 1 theta is about 1.82, so x is about -0.25 and z about -0.97; width and depth of
        // 2 give the radius of 1.
        float theta = (float)i * GMR_HALF_PI + 0.25f;
        gmr_vec3 at = Position(stage, slots[i]);
        EXPECT_NEAR(at.x, cosf(theta), 1e-4f) << i;
        EXPECT_NEAR(at.z, -sinf(theta), 1e-4f) << i;
    }
    gmr_FreeStage(stage);

    Graph(gmr_graph_property_arc_size, GMR_HALF_PI);
    Graph(gmr_graph_property_arc_offset, 0.0f);
    // Assigning the flags drops the cylinder's grid flag, so the ellipse is not walked over a
    // grid. Its arc is now the first quarter turn, where y cannot be negative.
    emitter->state_flags = gmr_state_enabled;
    stage = SpawnOnce(200, gmr_emission_ellipse);
    for (uint32_t s : Slots(stage, FirstEmitter(stage))) EXPECT_GE(Position(stage, s).y, 0.0f);
    gmr_FreeStage(stage);

    // The row count is cut to a whole number and held within 0 to 5: 2.9 gives 2, 7 gives 5 and -3
    // gives 0. NAN needs its own case because converting it to an integer is undefined in C++.
    struct {
        float rows;
        uint32_t level;
    } levels[] = {{7.0f, 5}, {0.5f, 0}, {2.9f, 2}, {-3.0f, 0}, {NAN, 0}, {5.0f, 5}};
    for (auto c : levels) EXPECT_EQ(gmr__icosphere_level(c.rows), c.level) << c.rows;
}

TEST_F(SpawnShapeTest, RelativeShapesStayInEmitterSpace)
{
    Size(2.0f, 2.0f, 2.0f);
    // If the handle were added to a relative particle's stored position, x would lie between 9 and
    // 11 and fail the bounds below.
    emitter->emitter_handle_x = 10.0f;
    gmr_stage* stage = SpawnOnce(50, gmr_emission_area, gmr_state_relative_position | gmr_state_fill_area);
    for (uint32_t s : Slots(stage, FirstEmitter(stage))) {
        gmr_vec3 at = Position(stage, s);
        EXPECT_LE(fabsf(at.x), 1.0f);
        EXPECT_LE(fabsf(at.y), 1.0f);
    }
}

TEST_F(SpawnShapeTest, LifeWeightAndSizeDraws)
{
    // Variation only lengthens a life, so 800 with 400 gives 800 up to but not including 1200. A
    // base of 0.5 without variation must come out as exactly 1, the shortest life.
    struct Case {
        float base_life, variation_life, low, high;
    } lives[] = {{0.5f, 0.0f, 1.0f, 1.0f}, {800.0f, 400.0f, 800.0f, 1200.0f}};
    for (const Case& c : lives) {
        Graph(gmr_graph_base_life, c.base_life);
        Graph(gmr_graph_variation_life, c.variation_life);
        Graph(gmr_graph_base_weight, 10.0f);
        Graph(gmr_graph_variation_weight, 2.0f);
        emitter->property_flags = gmr_property_base_uniform_size;
        Graph(gmr_graph_base_width, 3.0f);
        Graph(gmr_graph_variation_width, 1.0f);
        emitter->state_flags = gmr_state_enabled;
        gmr_stage* stage = SpawnOnce(200, gmr_emission_point);
        gmr_particle_soa* p = Arrays(stage, FirstEmitter(stage));
        for (uint32_t s : Slots(stage, FirstEmitter(stage))) {
            // Only the reciprocal of the life is stored, so the lower bound allows for the
            // rounding of two divisions. A life of 1 survives them exactly.
            float life = 1.0f / p->inverse_max_age[s];
            EXPECT_GE(life, c.low * 0.9999f);
            if (c.low == c.high) EXPECT_EQ(life, 1.0f);
            else EXPECT_LT(life, c.high);
            // Unlike life, weight varies both ways around its base: 10 less or plus 2, with the
            // low end excluded and the high end allowed.
            EXPECT_GT(p->base_weight[s], 8.0f);
            EXPECT_LE(p->base_weight[s], 12.0f);
            // One draw for both sides: both grow by the same amount.
            EXPECT_EQ(p->base_size_x[s] - 3.0f, p->base_size_y[s] - 3.0f);
        }
        gmr_FreeStage(stage);
    }
    // The variation of 2 is still set from the loop, yet with a base of zero the weight must be
    // exactly zero.
    Graph(gmr_graph_base_weight, 0.0f);
    gmr_stage* stage = SpawnOnce(20, gmr_emission_point);
    for (uint32_t s : Slots(stage, FirstEmitter(stage))) EXPECT_EQ(Arrays(stage, FirstEmitter(stage))->base_weight[s], 0.0f);
}

TEST_F(SpawnShapeTest, AgesSpreadOverTheStepAndDepthRecordsFollowAge)
{
    effect->effect_flags |= gmr_effect_draw_order_by_age;
    emitter->state_flags |= gmr_state_single;
    Properties()->spawn_amount = 5;
    gmr_stage* stage = Start();
    Step(stage, 16.0);
    gmr_emitter_state* state = FirstEmitter(stage);
    gmr_particle_soa* p = Arrays(stage, state);
    gmr_effect_state* running = &stage->effect_states.data[effect_index];
    // The list is kept in more than one buffer, and depth_buffer_index tells which one is current,
    // so a fixed index could read the wrong one.
    const gmr_vector<gmr_depth_index>& depth = running->depth_lists[0][running->depth_buffer_index[0]];
    ASSERT_EQ(depth.current_size, 5u);
    // Five particles share the 16 ms step, so their spawn ages lie 16 / 5 = 3.2 ms apart, with the
    // last slot the oldest.
    const float ages[] = {0.0f, 3.2f, 6.4f, 9.6f, 12.8f};
    std::vector<uint32_t> slots = Slots(stage, state);
    for (uint32_t i = 0; i < 5; ++i) {
        // The age phase of the same step has aged them by the step. The spawn ages ordered the
        // records, oldest first; the sprite pass then refreshed them to the camera distance.
        EXPECT_NEAR(p->age[slots[i]], ages[i] + 16.0f, 1e-4f);
        // Oldest first puts slot position 4, aged 28.8 ms, in record 0 and position 0 in record 4.
        // The particle's index and the record's id must point at each other.
        EXPECT_EQ(p->depth_index[slots[i]], 4 - i);
        const gmr_depth_index& record = depth.data[p->depth_index[slots[i]]];
        // The bank sits above bit 20 and the slot below it, so slot 3 of bank 1 has the id
        // 0x100003.
        EXPECT_EQ(record.id, state->particle_bank << 20 | slots[i]);
        EXPECT_EQ(record.depth, 0.0f);
    }
}

TEST_F(SpawnShapeTest, SplatterStaysInsideItsBall)
{
    struct Case {
        uint32_t flags;
        // The overall scale of 2 widens the ball of 10 to 20 for particles in world space, while
        // relative particles keep the unscaled 10.
        float bound;
    } cases[] = {{0, 20.0f}, {gmr_state_relative_position, 10.0f}};
    for (const Case& c : cases) {
        Graph(gmr_graph_property_splatter, 10.0f);
        Global(gmr_graph_global_overall_scale, 2.0f);
        emitter->state_flags = gmr_state_enabled | c.flags;
        gmr_stage* stage = SpawnOnce(200, gmr_emission_point);
        float largest = 0.0f;
        for (uint32_t s : Slots(stage, FirstEmitter(stage))) {
            gmr_vec3 at = Position(stage, s);
            float distance = sqrtf(at.x * at.x + at.y * at.y + at.z * at.z);
            EXPECT_LE(distance, c.bound * 1.0001f);
            largest = fmaxf(largest, distance);
        }
        // The upper bound alone would also hold if nothing were scattered, so at least one
        // particle has to land in the outer half.
        EXPECT_GT(largest, c.bound * 0.5f);
        gmr_FreeStage(stage);
    }
}

TEST_F(SpawnShapeTest, LaunchVelocityFromImpulseAndDirection)
{
    emitter->emitter_state_flags |= gmr_emitter_state_edge_traversal;
    emitter->property_flags |= gmr_property_edge_traversal;
    Size(0.0f, 4.0f, 0.0f);
    Motion()->spawn_impulse = 5.0f;
    gmr_stage* stage = SpawnOnce(8, gmr_emission_line);
    gmr_particle_soa* p = Arrays(stage, FirstEmitter(stage));
    for (uint32_t s : Slots(stage, FirstEmitter(stage))) {
        // Traversing the line fixes the direction to straight up, so an impulse of 5 must give
        // exactly (0, 5, 0).
        EXPECT_EQ(p->direction[s], GMR_PACKED_UP);
        EXPECT_EQ(p->velocity_x[s], 0.0f);
        EXPECT_EQ(p->velocity_y[s], 5.0f);
        EXPECT_EQ(p->velocity_z[s], 0.0f);
    }
    gmr_FreeStage(stage);

    emitter->emitter_state_flags = 0;
    emitter->property_flags = 0;
    emitter->state_flags = gmr_state_enabled;
    // An impulse of 1 varied by 1 spreads the speeds from 0 to 2. Directions differ here, so the
    // length of the velocity is checked, with a little room for rounding.
    Motion()->spawn_impulse = 1.0f;
    Motion()->spawn_impulse_variation = 1.0f;
    stage = SpawnOnce(300, gmr_emission_point);
    p = Arrays(stage, FirstEmitter(stage));
    float lowest = 2.0f, highest = 0.0f;
    for (uint32_t s : Slots(stage, FirstEmitter(stage))) {
        float speed = sqrtf(p->velocity_x[s] * p->velocity_x[s] + p->velocity_y[s] * p->velocity_y[s] +
                            p->velocity_z[s] * p->velocity_z[s]);
        lowest = fminf(lowest, speed), highest = fmaxf(highest, speed);
        EXPECT_LT(speed, 2.0f * 1.001f);
    }
    // Both ends of the range have to be reached. If speeds are spread evenly, the chance that 300
    // of them all miss the lowest tenth is 0.9 to the power 300.
    EXPECT_LT(lowest, 0.2f);
    EXPECT_GT(highest, 1.8f);
}

TEST_F(SpawnShapeTest, FreeRotationPacksFixedAndDrawnAngles)
{
    emitter->control_flags |= gmr_control_billboard_3d;
    emitter->angle_offset = GMR_PI;
    emitter->angle_offset_pitch = GMR_PI;
    emitter->angle_offset_yaw = 1.0f;
    // With this setting two angles stay fixed at half a turn, while the yaw is drawn between zero
    // and its offset.
    Motion()->angle_setting = 0x44;
    gmr_stage* stage = SpawnOnce(20, gmr_emission_point);
    gmr_particle_soa* p = Arrays(stage, FirstEmitter(stage));
    for (uint32_t s : Slots(stage, FirstEmitter(stage))) {
        // Each angle takes ten bits, with zero at 511. Half a turn adds 255, so a radian is about
        // 81 units, and a yaw below one radian stays under 511 + 82.
        EXPECT_EQ((p->rotations[s] >> 20) & 0x3FF, 766u);
        EXPECT_EQ(p->rotations[s] & 0x3FF, 766u);
        uint32_t yaw = (p->rotations[s] >> 10) & 0x3FF;
        EXPECT_GE(yaw, 511u); // r x 1 radian lies in [0, 1)
        EXPECT_LE(yaw, 511u + 82u);
    }
}

TEST(SpawnKernels, FourLaneKernelsMatchTheirScalarForms)
{
    gmr_random random;
    // The fixed seed makes every run test the same 200 rounds, so a failure can be repeated.
    gmr_ReseedRandom(&random, 99);
    // Draws are centred on zero: r(6) lies within 3 of it on either side. The placement scale can
    // therefore be negative too, and tau is shifted by 0.5 to cover 0 to 1.
    auto r = [&](float scale) { return (gmr__random_unit(&random) - 0.5f) * scale; };
    for (int round = 0; round < 200; ++round) {
        gmr_spawn_placement placement = {gmr_QuaternionFromEuler(r(6), r(6), r(6)), {r(4), r(4), r(4)},
                                         {r(100), r(100), r(100)}, {r(100), r(100), r(100)}, r(3)};
        alignas(16) float px[4], py[4], pz[4], tau[4], a[3][4], b[3][4];
        for (int l = 0; l < 4; ++l) px[l] = r(10), py[l] = r(10), pz[l] = r(10), tau[l] = r(1) + 0.5f;
        gmr__place_spawn_points4<gmr_float4>(&placement, px, py, pz, tau, a[0], a[1], a[2]);
#if GMR_SIMD_SSE2
        gmr__place_spawn_points4<gmr_float4_scalar>(&placement, px, py, pz, tau, b[0], b[1], b[2]);
        // Comparing bytes is stricter than comparing floats, since it also tells 0 from -0. It
        // covers all twelve results, three axes of four lanes.
        EXPECT_EQ(memcmp(a, b, sizeof(a)), 0);
#endif
        // The kernel's turn is gmr_QuaternionRotateVec3's.
        gmr_vec3 turned = gmr_QuaternionRotateVec3(
            placement.rotation, gmr_vec3{px[0] + placement.handle.x, py[0] + placement.handle.y, pz[0] + placement.handle.z});
        // The handle is added before the turn, then the scale applies, then the origin is blended
        // from captured to world: tau 0.25 takes three quarters of captured. The equality is
        // exact, so reordering the arithmetic here or in the kernel can break it.
        float expected = turned.x * placement.scale + (1.0f - tau[0]) * placement.captured.x + tau[0] * placement.world.x;
        EXPECT_EQ(a[0][0], expected);

        alignas(16) uint32_t uids[4];
        alignas(16) float speed_a[4], speed_b[4], age[4], life[4], inv_a[4], frac_a[4], inv_b[4], frac_b[4];
        // Life stays at 10 or more, which keeps its reciprocal finite, while age runs from 0 to 20
        // and so can exceed the life.
        for (int l = 0; l < 4; ++l) uids[l] = (uint32_t)gmr__random_step(&random), age[l] = r(20) + 10, life[l] = r(100) + 60;
        gmr__launch_speed4<gmr_int4, gmr_float4>(uids, 1.0f, 1.0f, speed_a);
        gmr__spawn_life4<gmr_float4>(age, life, inv_a, frac_a);
#if GMR_SIMD_SSE2
        gmr__launch_speed4<gmr_int4_scalar, gmr_float4_scalar>(uids, 1.0f, 1.0f, speed_b);
        gmr__spawn_life4<gmr_float4_scalar>(age, life, inv_b, frac_b);
        EXPECT_EQ(memcmp(speed_a, speed_b, sizeof(speed_a)), 0);
        EXPECT_EQ(memcmp(inv_a, inv_b, sizeof(inv_a)), 0);
        EXPECT_EQ(memcmp(frac_a, frac_b, sizeof(frac_a)), 0);
#endif
        for (int l = 0; l < 4; ++l) {
            // Speed depends on the uid alone and takes nothing from a random stream. Read as
            // signed and scaled by 2 to the power -32, the hash lies within half of zero: a hash
            // of 2 to the power 30 gives 0.25, hence a speed of 1.5, and the most negative one
            // gives 0.
            int32_t h = (int32_t)gmr__hash_uid(uids[l] ^ 0x2545F491u);
            EXPECT_EQ(speed_a[l], 1.0f + 2.0f * ((float)h * 0x1p-32f) * 1.0f);
            EXPECT_GE(speed_a[l], 0.0f);
            EXPECT_LT(speed_a[l], 2.0f);
        }
    }
}

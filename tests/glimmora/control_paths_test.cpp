// The path and line forms of the position update against a particle-at-a-time reference: kill at
// either end, looping both ways, the trajectory's path position, the clamp of the placement to the
// path, the turn about y by the path offset, too-short paths that are never read, and the line as
// a trajectory. Last, the form selection through whole stage steps.

#include "spawn_fixture.h"
#include "gmr_control_internal.h"

#include <algorithm>
#include <math.h>
#include <vector>

namespace {

gmr_quaternion AxisAngle(gmr_vec3 axis, float angle)
{
    const float s = sinf(0.5f * angle);
    return gmr_quaternion{cosf(0.5f * angle), axis.x * s, axis.y * s, axis.z * s};
}

struct PathCase {
    float value;  // velocity overtime value (through life_fraction and a graph y = x)
    float s;      // path position before the step
    float offset; // path offset
    uint32_t flags_after;
};

// One particle by the rules of the path forms, exact functions in place of the fast ones.
struct Expected {
    float s;
    uint32_t flags;
    gmr_vec3 position;
};

Expected ReferencePathStep(gmr_motion_form form, const gmr_emitter_path* path, float segments, float seconds, float value,
                           float base, float s, float offset, gmr_vec3 handle, gmr_vec3 size, const uint64_t* orientation)
{
    Expected out = {s, 0u, {}};
    if (form == gmr_motion_path_trajectory) {
        out.s = value * segments;
    } else {
        out.s = s + value * base * seconds;
        if (form == gmr_motion_path_kill) {
            if (out.s >= segments || out.s < 0.0f) out.flags |= gmr_particle_remove;
            out.s = std::max(out.s, 0.0f);
        } else if (out.s >= segments) {
            out.s -= segments;
            out.flags |= gmr_particle_life_started;
        } else if (out.s < 0.0f) {
            out.s += segments;
            out.flags |= gmr_particle_life_started;
        }
    }
    const float at = std::min(std::max(out.s, 0.0f), segments);
    const uint32_t index = std::min((uint32_t)at, (uint32_t)segments - 1);
    gmr_vec3 q = gmr__catmull_rom_point_soa(path->nodes.x, path->nodes.y, path->nodes.z, index, at - (float)index);
    if (path->path_extrusion_type != 0) {
        q.x += offset;
    } else {
        const float rho = sqrtf(q.x * q.x + q.z * q.z);
        const float theta = rho > 0.0f ? atan2f(q.z, q.x) : 0.0f;
        q.x = rho * cosf(theta + offset);
        q.z = rho * sinf(theta + offset);
    }
    q = gmr_vec3{q.x + handle.x, q.y + handle.y, q.z + handle.z};
    if (orientation) q = gmr_QuaternionRotateVec3(gmr__unpack_orientation(*orientation), q);
    const float scale = form == gmr_motion_path_trajectory ? base : 1.0f;
    out.position = gmr_vec3{q.x * size.x * scale, q.y * size.y * scale, q.z * size.z * scale};
    return out;
}

} // namespace

class PathForms : public SpawnTest
{
protected:
    void SetUp() override
    {
        SpawnTest::SetUp();
        Graph(gmr_graph_base_amount, 60.0f * 8);
        stage = Start();
        Step(stage);
        state = FirstEmitter(stage);
        bank = Bank(stage, state);
        p = Arrays(stage, state);
        ASSERT_GE(bank->capacity, 16u);
        bank->start_index = 0;
        // y = x: the velocity value of a particle is its life fraction.
        memset((void*)&velocity, 0, sizeof(velocity));
        velocity.easing_type = gmr_easing_linear;
        for (int l = 0; l < 4; ++l) velocity.cache[gmr_cache_end_value][l] = 1.0f;
        path = &library->paths[gmr_AddEmitterPath(library)];
    }
    // A wavy path in x, y and z with `points` nodes.
    void BuildPath(uint32_t points)
    {
        path->points.current_size = 0;
        for (uint32_t i = 0; i < points; ++i) {
            const float t = (float)i;
            path->points.push_back(gmr_vec3{2.0f * t - 5.0f, sinf(t), 3.0f * cosf(0.9f * t)});
        }
        gmr_BuildPath(path);
    }
    // The item and block `gmr__control_particles` prepares for the path forms.
    void Prepare(uint32_t lanes)
    {
        memset((void*)&item, 0, sizeof(item));
        item.stage = stage;
        item.motion_properties = Motion();
        item.emitter_properties = Properties();
        item.effect_scale = 1.0f;
        item.lane_end = lanes;
        memset((void*)&block, 0, sizeof(block));
        block.velocity_graph = &velocity;
        block.velocity_easing = gmr__get_easing_function_wide(gmr_easing_linear);
        block.emitter_state = state;
        block.path = path;
        segments = (float)gmr__path_usable_nodes(path) - 3.0f;
        gmr__splat4(block.path_segments, segments);
        for (int c = 0; c < 3; ++c) {
            gmr__splat4(block.emitter_size[c], size[c]);
            gmr__splat4(block.handle_offset[c], handle[c]);
        }
    }
    // Runs `form` on one particle per case and checks each against the reference.
    void Check(gmr_motion_form form, const std::vector<PathCase>& cases, bool rotated = false)
    {
        const uint32_t lanes = (uint32_t)(cases.size() + 3) / 4 * 4;
        Prepare(lanes);
        for (uint32_t i = 0; i < lanes; ++i) {
            const PathCase c = i < cases.size() ? cases[i] : PathCase{0.5f, 0.5f, 0.0f, 0u};
            p->life_fraction[i] = c.value;
            p->path_position[i] = c.s;
            p->path_offset[i] = c.offset;
            p->base_velocity[i] = 1.5f;
            p->flags[i] = 0;
            p->orientation[i] = gmr__pack_orientation(AxisAngle(gmr_vec3{0.0f, 0.6f, 0.8f}, 0.3f * (float)i));
        }
        if (rotated) state->control_flags |= gmr_control_path_rotation;
        gmr__update_particles_position(&item, &block, form);
        state->control_flags &= ~(uint32_t)gmr_control_path_rotation;
        const float seconds = stage->frame_length_seconds_wide[0];
        for (uint32_t i = 0; i < cases.size(); ++i) {
            const PathCase& c = cases[i];
            const Expected e = ReferencePathStep(form, path, segments, seconds, c.value, 1.5f, c.s, c.offset,
                                                 gmr_vec3{handle[0], handle[1], handle[2]}, gmr_vec3{size[0], size[1], size[2]},
                                                 rotated ? &p->orientation[i] : nullptr);
            SCOPED_TRACE(testing::Message() << "form " << form << " case " << i);
            EXPECT_EQ(p->flags[i], c.flags_after);
            EXPECT_EQ(p->flags[i], e.flags);
            EXPECT_NEAR(p->path_position[i], e.s, 1e-5f);
            const float tolerance = 3e-3f * (1.0f + fabsf(e.position.x) + fabsf(e.position.y) + fabsf(e.position.z));
            EXPECT_NEAR(p->position_x[i], e.position.x, tolerance);
            EXPECT_NEAR(p->position_y[i], e.position.y, tolerance);
            EXPECT_NEAR(p->position_z[i], e.position.z, tolerance);
            EXPECT_TRUE(std::isfinite(p->position_x[i]) && std::isfinite(p->position_z[i]));
        }
    }

    gmr_stage* stage = nullptr;
    gmr_emitter_state* state = nullptr;
    gmr_soa_buffer* bank = nullptr;
    gmr_particle_soa* p = nullptr;
    gmr_emitter_path* path = nullptr;
    gmr_graph velocity;
    gmr_control_work_item item;
    gmr_control_block block;
    float segments = 0.0f;
    float size[3] = {1.0f, 2.0f, 0.5f};
    float handle[3] = {0.25f, -1.0f, 0.5f};
};

// Seven nodes: four segments. One step at 60 Hz moves a particle by value x 1.5 / 60 segments.
TEST_F(PathForms, KillFlagsBothEndsAndStopsAtTheStart)
{
    BuildPath(7);
    Check(gmr_motion_path_kill, {
                                    {-3.0f, 0.01f, 0.0f, gmr_particle_remove}, // backwards past the start: stays at 0
                                    {4.0f, 3.95f, 0.0f, gmr_particle_remove},  // past the end of the last segment
                                    {4.0f, 2.0f, 0.7f, 0u},
                                    {-1.0f, 1.0f, -2.0f, 0u},
                                    {0.0f, 4.0f, 0.0f, gmr_particle_remove}, // standing on the end already
                                    {2.0f, 0.0f, 3.0f, 0u},
                                });
    EXPECT_EQ(p->path_position[0], 0.0f);
}

TEST_F(PathForms, LoopWrapsEitherWayWithTheRestartFlag)
{
    BuildPath(7);
    Check(gmr_motion_path_loop, {
                                    {4.0f, 3.95f, 0.0f, gmr_particle_life_started}, // past the end: from the start
                                    {-3.0f, 0.01f, 0.0f, gmr_particle_life_started}, // before the start: from the end
                                    {1.0f, 1.5f, 1.0f, 0u},
                                    {0.0f, 0.0f, -1.0f, 0u},
                                    {3.0f, 3.99f, 2.5f, gmr_particle_life_started},
                                });
    EXPECT_NEAR(p->path_position[0], 3.95f + 0.1f - 4.0f, 1e-5f);
    EXPECT_NEAR(p->path_position[1], 0.01f - 0.075f + 4.0f, 1e-5f);
}

// Trajectory values beyond [0, 1], negative ones included, place the particle at the path's ends.
TEST_F(PathForms, TrajectoryPositionIsClampedToThePath)
{
    BuildPath(7);
    Check(gmr_motion_path_trajectory, {
                                          {0.0f, 2.0f, 0.0f, 0u},
                                          {0.9999f, 0.0f, 0.0f, 0u},
                                          {1.0f, 0.0f, 0.0f, 0u},
                                          {1.5f, 0.0f, 0.0f, 0u},
                                          {-2.0f, 0.0f, 0.0f, 0u},
                                          {0.4f, 0.0f, -0.5f, 0u},
                                          {0.6f, 0.0f, 2.9f, 0u},
                                      });
    // Value 0 is the start of the first segment: node 1 of the path (x within the fast square
    // root of the turn about y).
    EXPECT_NEAR(p->position_x[0], (path->nodes.x[1] + handle[0]) * size[0] * 1.5f, 1e-2f);
    EXPECT_NEAR(p->position_y[0], (path->nodes.y[1] + handle[1]) * size[1] * 1.5f, 1e-4f);
    // At and past the end: the end of the last segment, node n - 2.
    for (uint32_t i : {2u, 3u}) EXPECT_NEAR(p->position_y[i], (path->nodes.y[5] + handle[1]) * size[1] * 1.5f, 1e-4f) << i;
    EXPECT_NEAR(p->position_y[4], p->position_y[0], 1e-5f);
    EXPECT_EQ(p->path_position[4], -8.0f);
}

TEST_F(PathForms, ExtrusionOffsetAndPathRotation)
{
    BuildPath(9);
    path->path_extrusion_type = 1; // the offset slides the point along x
    Check(gmr_motion_path_loop, {{1.0f, 0.5f, 0.75f, 0u}, {1.0f, 5.2f, -2.0f, 0u}, {-1.0f, 3.0f, 0.0f, 0u}});
    path->path_extrusion_type = 0;
    Check(gmr_motion_path_kill, {{1.0f, 0.5f, 0.75f, 0u}, {1.0f, 5.2f, -2.0f, 0u}, {-1.0f, 3.0f, 1.0f, 0u}}, true);
}

// A path of fewer than four nodes has no segment: every path form leaves its particles alone.
TEST_F(PathForms, TooShortPathsAreNeverRead)
{
    for (uint32_t points : {0u, 2u, 3u}) {
        BuildPath(7);
        path->path_node_count = points; // fewer nodes than the arrays hold
        for (gmr_motion_form form : {gmr_motion_path_kill, gmr_motion_path_loop, gmr_motion_path_trajectory}) {
            Prepare(8);
            for (uint32_t i = 0; i < 8; ++i) {
                p->position_x[i] = 7.0f, p->path_position[i] = 3.0f, p->life_fraction[i] = 0.5f, p->flags[i] = 0;
            }
            gmr__update_particles_position(&item, &block, form);
            for (uint32_t i = 0; i < 8; ++i) {
                EXPECT_EQ(p->position_x[i], 7.0f) << points << " nodes, form " << form;
                EXPECT_EQ(p->path_position[i], 3.0f);
                EXPECT_EQ(p->flags[i], 0u);
            }
        }
    }
}

// The line as a trajectory: (0, base x scale x height x value, 0) turned by the orientation,
// unturned when the line's velocity graph is all zeros; the velocities stay as they were.
TEST_F(PathForms, LineTrajectory)
{
    for (bool still : {false, true}) {
        Prepare(4);
        gmr__splat4(block.emitter_size[1], 3.0f);
        item.effect_scale = 2.0f;
        if (still) state->emitter_state_flags |= gmr_emitter_state_line_still;
        const gmr_quaternion q = AxisAngle(gmr_vec3{1.0f, 0.0f, 0.0f}, 1.5707963f);
        for (uint32_t i = 0; i < 4; ++i) {
            p->life_fraction[i] = 0.25f * (float)i;
            p->base_velocity[i] = 0.5f;
            p->orientation[i] = gmr__pack_orientation(q);
            p->velocity_x[i] = 9.0f;
        }
        gmr__update_particles_position(&item, &block, gmr_motion_line_trajectory);
        state->emitter_state_flags &= ~(uint32_t)gmr_emitter_state_line_still;
        for (uint32_t i = 0; i < 4; ++i) {
            const float distance = 0.5f * 2.0f * 3.0f * 0.25f * (float)i;
            const gmr_vec3 e = still ? gmr_vec3{0.0f, distance, 0.0f} : gmr_QuaternionRotateVec3(q, gmr_vec3{0.0f, distance, 0.0f});
            EXPECT_NEAR(p->position_x[i], e.x, 1e-3f) << i;
            EXPECT_NEAR(p->position_y[i], e.y, 1e-3f) << i;
            EXPECT_NEAR(p->position_z[i], e.z, 1e-3f) << i;
            EXPECT_EQ(p->velocity_x[i], 9.0f);
        }
        if (!still) {
            EXPECT_NEAR(fabsf(p->position_z[3]), 2.25f, 1e-3f); // y turned onto z
        }
    }
}

// Through whole steps: a path emitter with edge traversal flags the particles that run off the
// end, loops them round with the loop behaviour, and leaves them alone on a path of three points.
class PathFormSelection : public SpawnTest
{
protected:
    gmr_stage* Run(uint32_t end_behaviour, uint32_t points, uint32_t steps, float velocity = 40.0f)
    {
        gmr__reset_emitter_graphs(emitter, 1); // typed graphs, so that the overtime ones compile
        Graph(gmr_graph_base_life, 1000.0f);
        Properties()->emission_type = gmr_emission_path;
        Motion()->end_behaviour = end_behaviour;
        emitter->property_flags |= gmr_property_edge_traversal;
        Graph(gmr_graph_base_amount, 600.0f);
        Graph(gmr_graph_overtime_velocity, velocity);
        gmr__get_or_add_emitter_path(emitter);
        gmr_emitter_path* path = gmr_GetEmitterPath(emitter);
        if (!path) return nullptr;
        path->points.current_size = 0;
        for (uint32_t i = 0; i < points; ++i) path->points.push_back(gmr_vec3{(float)i, 0.0f, 0.0f});
        gmr_BuildPath(path);
        gmr_UpdateEmitterStateFlags(emitter);
        gmr_UpdateEmitterControlFlags(emitter);
        gmr_CompileEffectOvertimeGraphs(effect, 1);
        gmr_stage* stage = Start();
        Step(stage, kStep, steps);
        return stage;
    }
};

TEST_F(PathFormSelection, KillFlagsParticlesPastTheEnd)
{
    // 40 segments a second over four segments: every particle passes the end within 7 steps.
    gmr_stage* stage = Run(1, 7, 12);
    ASSERT_NE(stage, nullptr);
    const gmr_emitter_state* state = FirstEmitter(stage);
    const gmr_particle_soa* p = Arrays(stage, state);
    uint32_t flagged = 0;
    for (uint32_t slot : Slots(stage, state)) flagged += (p->flags[slot] & gmr_particle_remove) != 0;
    EXPECT_GT(flagged, 0u);
    // Flagged exactly when past the end; flagged particles wait for the age pass to remove them.
    for (uint32_t slot : Slots(stage, state))
        EXPECT_EQ((p->flags[slot] & gmr_particle_remove) != 0, p->path_position[slot] >= 4.0f) << p->path_position[slot];
}

TEST_F(PathFormSelection, LoopKeepsParticlesOnThePath)
{
    gmr_stage* stage = Run(0, 7, 12);
    ASSERT_NE(stage, nullptr);
    const gmr_emitter_state* state = FirstEmitter(stage);
    const gmr_particle_soa* p = Arrays(stage, state);
    ASSERT_FALSE(Slots(stage, state).empty());
    for (uint32_t slot : Slots(stage, state)) {
        EXPECT_EQ(p->flags[slot] & gmr_particle_remove, 0u);
        EXPECT_GE(p->path_position[slot], 0.0f);
        EXPECT_LT(p->path_position[slot], 4.0f);
    }
}

TEST_F(PathFormSelection, ThreePointPathMovesNothing)
{
    // A path without a whole segment gives the emitter nothing to stand on: it spawns nothing, so
    // no control pass has a particle that could read the short node arrays.
    gmr_stage* stage = Run(0, 3, 4);
    ASSERT_NE(stage, nullptr);
    const gmr_emitter_state* state = FirstEmitter(stage);
    EXPECT_TRUE(Slots(stage, state).empty());
}

// A path or line used as a trajectory places every particle by its velocity value alone.
TEST_F(PathFormSelection, TrajectoriesFollowTheVelocityValue)
{
    emitter->property_flags |= gmr_property_use_path_as_trajectory;
    gmr_stage* stage = Run(1, 7, 3, 0.5f); // edge traversal too: the trajectory wins
    ASSERT_NE(stage, nullptr);
    const gmr_emitter_state* state = FirstEmitter(stage);
    const gmr_particle_soa* p = Arrays(stage, state);
    ASSERT_FALSE(Slots(stage, state).empty());
    for (uint32_t slot : Slots(stage, state)) {
        EXPECT_EQ(p->path_position[slot], 2.0f); // half of four segments
        EXPECT_EQ(p->flags[slot] & gmr_particle_remove, 0u);
    }
}

TEST_F(PathFormSelection, LineTrajectoryLiesOnTheLine)
{
    gmr__reset_emitter_graphs(emitter, 1);
    Graph(gmr_graph_base_life, 1000.0f);
    Graph(gmr_graph_base_amount, 600.0f);
    Graph(gmr_graph_overtime_velocity, 0.5f);
    Graph(gmr_graph_property_emitter_height, 4.0f);
    Properties()->emission_type = gmr_emission_line;
    emitter->property_flags |= gmr_property_use_path_as_trajectory;
    gmr_UpdateEmitterStateFlags(emitter);
    gmr_UpdateEmitterControlFlags(emitter);
    gmr_CompileEffectOvertimeGraphs(effect, 1);
    gmr_stage* stage = Start();
    Step(stage, kStep, 3);
    const gmr_emitter_state* state = FirstEmitter(stage);
    const gmr_particle_soa* p = Arrays(stage, state);
    ASSERT_FALSE(Slots(stage, state).empty());
    for (uint32_t slot : Slots(stage, state)) {
        const float length = sqrtf(p->position_x[slot] * p->position_x[slot] + p->position_y[slot] * p->position_y[slot] +
                                   p->position_z[slot] * p->position_z[slot]);
        EXPECT_NEAR(length, 0.5f * 4.0f * p->base_velocity[slot], 1e-3f); // base x scale 1 x height x value
    }
}

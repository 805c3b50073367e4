// A shape emitter's large spawn split over the workers: every slice starts its passes' random
// streams, its running age and its grid cursor where the whole spawn would be at its first
// particle, so the particles and the sprites come out byte for byte as the inline run makes them,
// whatever the thread count. The point emitters cover each stream a pass draws from (and the
// settings that change how often it draws, the draws taken again until a condition holds among
// them); the shape table covers each shape's placements, its random cells and its grid walks, and
// the redrawn lifetimes, cylinder points and splatter on shapes; only paths whose copies turn or
// change within the step are never split.

#include "determinism_fixture.h"
#include "gmr_paths_internal.h"

#include <functional>

class DeterminismOfSpawnSlices;

namespace {

// One emitter's settings beside the point emitter of the fixture's defaults.
struct SliceCase {
    const char* name;
    bool sliced; // whether its spawn may be split
    std::function<void(DeterminismOfSpawnSlices*, gmr_effect_descriptor*)> apply;
};

} // namespace

class DeterminismOfSpawnSlices : public DeterminismTest
{
public:
    void Set(gmr_effect_descriptor* on, uint32_t type, float value) { Graph(type, value, on); }
    gmr_emitter_motion_properties* MotionOf(gmr_effect_descriptor* on) { return Motion(on); }
    gmr_emitter_properties* PropertiesOf(gmr_effect_descriptor* on) { return Properties(on); }

    static void AddNoise(gmr_effect_descriptor* on)
    {
        gmr_emitter_force* force = gmr_AddEmitterForce(on, gmr_force_noise);
        ASSERT_NE(force, nullptr);
        force->flags |= 1;
        force->algorithm = 2;
        force->strength = 1.0f;
    }

protected:
    // An emitter spawning about a thousand particles a step, moving and spinning, with `apply`'s
    // settings on top.
    gmr_effect_descriptor* Emitter(const SliceCase& c)
    {
        gmr_effect_descriptor* e = AddEmitter(effect, c.name);
        Graph(gmr_graph_base_amount, 60000.0f, e);
        Graph(gmr_graph_base_life, 120.0f, e);
        Graph(gmr_graph_base_velocity, 2.0f, e);
        Graph(gmr_graph_variation_velocity, 1.0f, e);
        Graph(gmr_graph_base_width, 1.0f, e);
        Graph(gmr_graph_variation_width, 0.5f, e);
        Graph(gmr_graph_base_height, 1.0f, e);
        Graph(gmr_graph_variation_height, 0.25f, e);
        Graph(gmr_graph_base_roll_spin, 1.0f, e);
        Graph(gmr_graph_variation_roll_spin, 2.0f, e);
        Graph(gmr_graph_property_emission_range, 0.8f, e);
        Graph(gmr_graph_property_emission_pitch, 0.3f, e);
        Motion(e)->spawn_impulse = 1.0f;
        Motion(e)->spawn_impulse_variation = 0.5f;
        c.apply(this, e);
        gmr_UpdateEmitterStateFlags(e);
        gmr_UpdateEmitterControlFlags(e);
        gmr_UpdateEmitterMaxLife(e);
        return e;
    }

    // Every attribute a spawn pass writes, of every emitter's live particles in ring order.
    static void AppendSpawned(std::vector<uint8_t>* bytes, gmr_stage* stage)
    {
        for (uint32_t e = 0; e < stage->emitter_states.current_size; ++e) {
            const gmr_emitter_state* state = &stage->emitter_states.data[e];
            if (state->particle_bank >= stage->particle_bank_buffers.current_size) continue;
            AppendParticles(bytes, stage, state);
            const gmr_soa_buffer* bank = &stage->particle_bank_buffers.data[state->particle_bank];
            const gmr_particle_soa* p = &stage->particle_banks[state->particle_bank];
            for (uint32_t i = 0; i < bank->current_size; ++i) {
                const uint32_t s = (bank->start_index + i) % bank->capacity;
                const float values[] = {p->velocity_z[s],     p->inverse_max_age[s], p->life_fraction[s], p->base_velocity[s],
                                        p->base_weight[s],    p->base_size_x[s],     p->base_size_y[s],   p->spin_roll[s],
                                        p->spin_pitch[s],     p->spin_yaw[s],        p->random_color[s],  p->intensity_factor[s],
                                        p->noise_offset_x[s], p->noise_offset_y[s],  p->noise_offset_z[s],
                                        p->noise_resolution[s], p->image_frame[s]};
                Append(bytes, values, sizeof(values) / sizeof(values[0]));
                Append(bytes, p->rotations[s]);
                Append(bytes, p->direction[s]);
                Append(bytes, p->orientation[s]);
            }
        }
    }

    // The effect of `cases`' emitters, moving, stepped unevenly on a threaded stage: the bytes of three
    // moments (spawned attributes and sprite layers), and how many slices the steps handed out (the
    // first step's apart in `first_step_slices`).
    std::vector<uint8_t> Run(const std::vector<SliceCase>& cases, uint32_t* slices)
    {
        Graph(gmr_graph_base_amount, 0.0f); // the fixture's own emitter stays empty
        for (const SliceCase& c : cases) Emitter(c);
        Paths();
        gmr_CompileEffectOvertimeGraphs(effect, 1);
        setup.max_particles = 8000 * (uint32_t)cases.size();
        gmr_stage* stage = StartThreaded(29);
        const uint32_t index = gmr_AddEffectToStage(stage, effect);
        EXPECT_NE(index, gmr_INVALID);
        std::vector<uint8_t> bytes;
        *slices = 0;
        for (uint32_t step = 0; step < 12; ++step) {
            // The effect moves every step, so that where a particle starts depends on its spawn
            // time within the step.
            const float t = (float)step;
            gmr_SetEffectPosition(stage, index, gmr_vec3{0.4f * t, -0.3f * t, 0.05f * t * t});
            Step(stage, step % 5 == 2 ? 23.0 : kStep);
            *slices += stage->spawn_slice_count;
            if (step == 0) first_step_slices = stage->spawn_slice_count;
            if (step % 4 == 3) {
                AppendSpawned(&bytes, stage);
                AppendSpriteLayers(&bytes, stage);
            }
        }
        EXPECT_GT(gmr_GetParticleCount(stage), 500u * cases.size());
        return bytes;
    }

    uint32_t first_step_slices = 0;

    static std::vector<SliceCase> Cases()
    {
        using T = DeterminismOfSpawnSlices;
        return {
            {"plain", true, [](T*, gmr_effect_descriptor*) {}},
            {"random colour, varied life and weight, uniform size", true,
             [](T* t, gmr_effect_descriptor* e) {
                 e->state_flags |= gmr_state_random_color;
                 e->property_flags |= gmr_property_base_uniform_size;
                 t->Set(e, gmr_graph_variation_life, 90.0f);
                 t->Set(e, gmr_graph_base_weight, 1.5f);
                 t->Set(e, gmr_graph_variation_weight, 0.5f);
             }},
            {"free rotation with one angle fixed, noise", true,
             [](T* t, gmr_effect_descriptor* e) {
                 gmr_GetEmitterSpriteProperties(e)->sprite_flags = (gmr_GetEmitterSpriteProperties(e)->sprite_flags & ~3u) | 1u;
                 t->MotionOf(e)->angle_setting = 0x40;
                 e->angle_offset = 1.0f;
                 AddNoise(e);
                 t->PropertiesOf(e)->noise_offset_variation = 2.0f;
             }},
            {"relative, no emission range, loose weight, roll angle fixed", true,
             [](T* t, gmr_effect_descriptor* e) {
                 e->state_flags |= gmr_state_relative_position;
                 t->MotionOf(e)->angle_setting = 0x4;
                 e->angle_offset = 0.5f;
                 t->Set(e, gmr_graph_property_emission_range, 0.0f);
                 t->Set(e, gmr_graph_base_weight, 0.0f);
                 t->Set(e, gmr_graph_variation_weight, 1.0f);
             }},
            {"splatter", true, [](T* t, gmr_effect_descriptor* e) { t->Set(e, gmr_graph_property_splatter, 0.5f); }},
            {"point turning in and out", true, [](T* t, gmr_effect_descriptor* e) { t->MotionOf(e)->emission_direction = 2; }},
            // Lifetimes from 0.5 ms up: the few first draws of 1 ms or less are kept without a second.
            {"some lives under a millisecond", true,
             [](T* t, gmr_effect_descriptor* e) {
                 t->Set(e, gmr_graph_base_life, 0.5f);
                 t->Set(e, gmr_graph_variation_life, 200.0f);
             }},
            // Every redraw at once beside the draws that follow them on the same streams: the
            // directions after the splatter, the colour after each lifetime.
            {"splatter turning in and out, random colour, one life in four under a millisecond", true,
             [](T* t, gmr_effect_descriptor* e) {
                 t->Set(e, gmr_graph_property_splatter, 0.25f);
                 t->MotionOf(e)->emission_direction = 2;
                 e->state_flags |= gmr_state_random_color;
                 t->Set(e, gmr_graph_base_life, 0.9f);
                 t->Set(e, gmr_graph_variation_life, 0.4f);
             }},
        };
    }

    // A shape emitter of 500 particles a step living 60 ms: `type` with a box of 2 x 1 x 1.5, an arc
    // of about a half turn, a grid of 5 x 5 x 3 cells (an icosphere of level 2), trajectory speeds
    // varied by half, `flags` on its state, `properties` on its properties, started in direction
    // mode `mode`. Five columns keep a slice's whole groups of four from walking a line's cursor
    // round to where it started.
    static SliceCase Shape(const char* name, bool sliced, uint32_t type, uint32_t flags, uint32_t properties = 0,
                           uint32_t mode = 3)
    {
        return {name, sliced, [=](DeterminismOfSpawnSlices* t, gmr_effect_descriptor* e) {
                    t->PropertiesOf(e)->emission_type = type;
                    t->PropertiesOf(e)->grid_rows = type == gmr_emission_icosphere ? 2.0f : 5.0f;
                    t->PropertiesOf(e)->grid_columns = 5.0f;
                    t->PropertiesOf(e)->grid_depth = 3.0f;
                    t->MotionOf(e)->emission_direction = mode;
                    t->Set(e, gmr_graph_property_emitter_width, 2.0f);
                    t->Set(e, gmr_graph_property_emitter_height, 1.0f);
                    t->Set(e, gmr_graph_property_emitter_depth, 1.5f);
                    t->Set(e, gmr_graph_property_arc_size, 3.0f);
                    t->Set(e, gmr_graph_property_arc_offset, 0.2f);
                    t->Set(e, gmr_graph_base_amount, 30000.0f);
                    t->Set(e, gmr_graph_base_life, 60.0f);
                    t->Set(e, gmr_graph_variation_path_trajectory_scale, 0.5f);
                    e->state_flags |= flags;
                    e->property_flags |= properties;
                }};
    }

    // A path emitter (see Shape) along a path of eight points that rises, turns and comes back, its
    // copies rotated by up to `rotation` radians (five at once: slices of whole groups of four start on
    // another copy than the first) and renewed every `renewal` ms.
    static SliceCase PathShape(const char* name, bool sliced, uint32_t flags, uint32_t properties = 0, uint32_t mode = 3,
                               float rotation = 0.0f, float renewal = 0.0f)
    {
        SliceCase c = Shape(name, sliced, gmr_emission_path, flags, properties, mode);
        c.apply = [=, shape = c.apply](DeterminismOfSpawnSlices* t, gmr_effect_descriptor* e) {
            shape(t, e);
            gmr__get_or_add_emitter_path(e);
            gmr_emitter_path* path = gmr_GetEmitterPath(e);
            ASSERT_NE(path, nullptr);
            path->points.current_size = 0;
            for (uint32_t i = 0; i < 8; ++i)
                path->points.push_back(gmr_vec3{0.5f * (float)i, 0.25f * (float)(i % 3), 0.1f * (float)(i * (7 - i))});
            path->path_rotation_range = rotation;
            path->path_rotation_lifetime = renewal;
            path->maximum_active_paths = 5;
            path->maximum_path_cycles = 0; // no end: every copy runs
            gmr_BuildPath(path);
        };
        return c;
    }

    // A case with the draws taken again until a condition holds added on top: splatter offsets
    // redrawn until inside their ball, and lifetimes from 0.5 ms up, kept at 1 ms without a second
    // draw when the first is at most that.
    static SliceCase Redrawn(SliceCase c)
    {
        c.apply = [shape = c.apply](DeterminismOfSpawnSlices* t, gmr_effect_descriptor* e) {
            shape(t, e);
            t->Set(e, gmr_graph_property_splatter, 0.3f);
            t->Set(e, gmr_graph_base_life, 0.5f);
            t->Set(e, gmr_graph_variation_life, 120.0f);
        };
        return c;
    }

    // Every shape's placements: drawn, on random cells and walked over the grid both ways, with the
    // directions that read the particle's place, and the redraws on top of them; only paths whose
    // copies turn or change within the step stay whole.
    static std::vector<SliceCase> ShapeCases()
    {
        const uint32_t grid = gmr_state_spawn_on_grid, random = grid | gmr_state_grid_spawn_random;
        const uint32_t clockwise = grid | gmr_state_grid_spawn_clockwise, fill = gmr_state_fill_area;
        return {
            Shape("area faces, directions from the faces", true, gmr_emission_area, 0, 0, 4),
            Shape("area filled, outwards", true, gmr_emission_area, fill, 0, 1),
            Shape("area cells at random", true, gmr_emission_area, random),
            Shape("area filled, cells at random", true, gmr_emission_area, random | fill),
            Shape("area surface walked", true, gmr_emission_area, grid, 0, 4),
            Shape("area surface walked clockwise, open ends", true, gmr_emission_area, clockwise, gmr_property_area_open_ends),
            Shape("area filled, walked", true, gmr_emission_area, grid | fill, 0, 0),
            Shape("area filled, walked clockwise", true, gmr_emission_area, clockwise | fill),
            Shape("area turning in and out", true, gmr_emission_area, 0, 0, 2),
            Shape("line", true, gmr_emission_line, 0),
            Shape("line cells at random", true, gmr_emission_line, random),
            Shape("line walked", true, gmr_emission_line, grid, 0, 1),
            Shape("line walked clockwise, traversed", true, gmr_emission_line, clockwise, gmr_property_edge_traversal),
            Shape("line as a trajectory, started in a cone", true, gmr_emission_line, 0, gmr_property_use_path_as_trajectory),
            Shape("line walked as a trajectory, turning in and out", true, gmr_emission_line, grid,
                  gmr_property_use_path_as_trajectory, 2),
            Shape("ellipse, normals", true, gmr_emission_ellipse, 0, 0, 4),
            Shape("ellipse filled, inwards", true, gmr_emission_ellipse, fill, 0, 0),
            Shape("ellipse turning in and out", true, gmr_emission_ellipse, 0, 0, 2),
            Shape("line walked, traversed, both ways", true, gmr_emission_line, grid, gmr_property_edge_traversal, 2),
            Shape("cylinder cells at random, turning in and out", true, gmr_emission_cylinder, random, 0, 2),
            Shape("cylinder", true, gmr_emission_cylinder, 0, 0, 4),
            Shape("cylinder cells at random", true, gmr_emission_cylinder, random),
            Shape("cylinder walked", true, gmr_emission_cylinder, grid, 0, 1),
            Shape("cylinder walked clockwise", true, gmr_emission_cylinder, clockwise),
            Shape("cylinder filled", true, gmr_emission_cylinder, fill),
            Redrawn(Shape("cylinder filled, splattered, some lives under a millisecond", true, gmr_emission_cylinder, fill)),
            Redrawn(Shape("area splattered, some lives under a millisecond, directions from the faces", true,
                          gmr_emission_area, 0, 0, 4)),
            Redrawn(Shape("ellipse filled, splattered, some lives under a millisecond, turning in and out", true,
                          gmr_emission_ellipse, fill, 0, 2)),
            Redrawn(Shape("line walked, splattered, some lives under a millisecond", true, gmr_emission_line, grid)),
            Redrawn(Shape("icosphere points at random, splattered, some lives under a millisecond", true,
                          gmr_emission_icosphere, random)),
            Shape("icosphere walked", true, gmr_emission_icosphere, grid, 0, 4),
            Shape("icosphere points at random", true, gmr_emission_icosphere, random, 0, 1),
            PathShape("path", true, 0),
            PathShape("path cells at random, outwards", true, random, 0, 1),
            PathShape("path, directions along it in a cone", true, 0, 0, 5),
            PathShape("path turning in and out", true, 0, 0, 2),
            PathShape("path walked", true, grid),
            PathShape("path walked clockwise, directions along it in a cone", true, clockwise, 0, 5),
            PathShape("path walked on rotated copies", false, grid, 0, 3, 0.6f),
            PathShape("path on rotated copies", false, 0, 0, 3, 0.6f),
            PathShape("path, its copies renewed", false, 0, 0, 3, 0.0f, 20.0f),
            PathShape("path as a trajectory, directions along it", true, 0, gmr_property_use_path_as_trajectory, 5),
            PathShape("path as a trajectory on rotated copies", true, 0, gmr_property_use_path_as_trajectory, 3, 0.6f),
            Redrawn(PathShape("path walked, splattered, some lives under a millisecond, directions along it in a cone",
                              true, grid, 0, 5)),
            Redrawn(PathShape("path as a trajectory, splattered, some lives under a millisecond", true, 0,
                              gmr_property_use_path_as_trajectory)),
        };
    }
};

TEST_F(DeterminismOfSpawnSlices, SameParticlesAtEveryThreadCount)
{
    uint32_t slices = 0;
    ExpectSameBytesAtEveryThreadCount([&] {
        const std::vector<uint8_t> bytes = Run(Cases(), &slices);
        if (HasWorkers())
            EXPECT_GE(slices, 4u * 2u * 8u) << "the splittable emitters' spawns were split at " << threads << " threads";
        else
            EXPECT_EQ(slices, 0u);
        return bytes;
    });
}

// Each emitter alone, with workers: its spawn of about a thousand particles splits into a slice a
// thread every step, the redrawn ones included.
TEST_F(DeterminismOfSpawnSlices, EachSpawnSplitsIntoSeveralSlices)
{
    const std::vector<SliceCase> cases = Cases();
    for (size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(cases[k].name);
        TearDown();
        threads = 4;
        SetUp();
        if (!HasWorkers()) GTEST_SKIP() << "one processor: no workers to split the spawns over";
        uint32_t slices = 0;
        Run({cases[k]}, &slices);
        EXPECT_EQ(slices > 0, cases[k].sliced);
        // Two slices a step at least, the stage's first step included: its empty slice list
        // grows for the first large spawn.
        if (cases[k].sliced) {
            EXPECT_GE(slices, 2u * 12u);
            EXPECT_GE(first_step_slices, 2u);
        }
    }
}

// Every shape's spawn, each alone: split with workers into a slice a thread (500 particles a step
// make up to three), from the stage's first step on, unless a path's copies turn or change within
// the step, and the same particles and sprites at every thread count (the first step's particles
// are still alive at the first moment compared).
TEST_F(DeterminismOfSpawnSlices, EveryShapeSplitsWithTheSameBytes)
{
    for (const SliceCase& c : ShapeCases()) {
        SCOPED_TRACE(c.name);
        ExpectSameBytesAtEveryThreadCount([&] {
            uint32_t slices = 0;
            const std::vector<uint8_t> bytes = Run({c}, &slices);
            if (HasWorkers()) {
                EXPECT_EQ(slices > 0, c.sliced) << "at " << threads << " threads";
                if (c.sliced) {
                    EXPECT_GE(slices, 2u * 12u) << "at " << threads << " threads";
                    EXPECT_GE(first_step_slices, 2u) << "at " << threads << " threads";
                }
            }
            return bytes;
        });
        TearDown();
        threads = 1;
        SetUp();
    }
}

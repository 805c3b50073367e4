// Spawn on Ribbon emission: particles start on the live segments of a ribbon emitter of the same
// effect, turned with the segment and spread by the ribbon's width; grid walks follow the
// segment's age, and the width factor scales the splatter.

#include "ribbon_fixture.h"
#include "gmr_paths_internal.h"

#include <math.h>

class SpawnOnRibbon : public RibbonTest
{
protected:
    void SetUp() override
    {
        RibbonTest::SetUp();
        ribbon->state_flags |= gmr_state_spawn_location_source;
        library->paths[ribbon->path_index].path_rotation_range = 3.0f; // segments turned every way
        RibbonGraph(gmr_graph_overlength_width, 2.0f);
        Properties()->emission_type = gmr_emission_spawn_on_ribbon;
        Properties()->paired_emitter_hash = ribbon->path_hash;
        Graph(gmr_graph_base_amount, 600.0f); // six a 10 ms step
        Graph(gmr_graph_base_velocity, 0.0f);
        Graph(gmr_graph_base_weight, 0.0f);
        Graph(gmr_graph_property_splatter, 0.0f);
    }

    void Run(gmr_stage* stage, uint32_t steps = 1) { Step(stage, kRibbonStep, steps); }

    // Where a particle at `path_position` on segment `segment` lies, for a width factor w.
    gmr_vec3 OnSegment(const gmr_ribbon_segment* segment, float path_position, float w)
    {
        const gmr_emitter_path* path = &library->paths[ribbon->path_index];
        const uint32_t span = (uint32_t)path_position;
        const gmr_vec3 p = gmr__catmull_rom_point_soa(path->nodes.x, path->nodes.y, path->nodes.z, span, path_position - (float)span);
        const gmr_vec3 turned = gmr_QuaternionRotateVec3(gmr__unpack_orientation(segment->orientation), gmr_vec3{p.x * w, p.y * w, p.z * w});
        return gmr_vec3{turned.x + segment->position.x, turned.y + segment->position.y, turned.z + segment->position.z};
    }

    // The live segment whose orientation a particle took; null when none has it.
    const gmr_ribbon_segment* SourceOf(gmr_stage* stage, uint64_t orientation)
    {
        for (uint32_t slot : Live(stage))
            if (Segment(stage, slot)->orientation == orientation) return Segment(stage, slot);
        return nullptr;
    }

    static float Distance(gmr_vec3 a, gmr_vec3 b)
    {
        return sqrtf((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
    }
};

TEST_F(SpawnOnRibbon, ParticlesStartOnLiveSegmentsSpreadByTheWidth)
{
    struct Case {
        bool relative_ribbon;
    } cases[] = {{false}, {true}};
    for (const Case& c : cases) {
        ribbon->state_flags = (ribbon->state_flags & ~(uint32_t)gmr_state_relative_position) |
                              (c.relative_ribbon ? (uint32_t)gmr_state_relative_position : 0u);
        gmr_stage* stage = Start();
        gmr_SetEffectPosition(stage, effect_index, gmr_vec3{3.0f, 0.0f, 1.0f});
        Run(stage, 4);
        const gmr_emitter_state* state = FirstEmitter(stage);
        ASSERT_EQ(state->ribbon_source, 0u);
        const gmr_particle_soa* p = Arrays(stage, state);
        const std::vector<uint32_t> slots = Slots(stage, state);
        ASSERT_GE(slots.size(), 12u);
        uint32_t distinct = 0;
        uint64_t seen = 0;
        for (uint32_t slot : slots) {
            const gmr_ribbon_segment* segment = SourceOf(stage, p->orientation[slot]);
            ASSERT_NE(segment, nullptr) << "the particle took a live segment's orientation";
            if (p->orientation[slot] != seen) ++distinct, seen = p->orientation[slot];
            EXPECT_GE(p->path_position[slot], 0.0f);
            EXPECT_LE(p->path_position[slot], 29.0f);
            gmr_vec3 expected = OnSegment(segment, p->path_position[slot], 2.0f);
            // A relative ribbon's segments are offsets from the emitter, here the effect's place.
            if (c.relative_ribbon) expected = gmr_vec3{expected.x + 3.0f, expected.y, expected.z + 1.0f};
            EXPECT_LT(Distance(gmr_vec3{p->position_x[slot], p->position_y[slot], p->position_z[slot]}, expected), 1e-3f);
        }
        EXPECT_GT(distinct, 1u) << "the cursor moves over the live segments";
        gmr_FreeStage(stage);
    }
}

TEST_F(SpawnOnRibbon, WidthFactorScalesTheSplatter)
{
    Graph(gmr_graph_property_splatter, 5.0f);
    struct Case {
        float width;
        float most; // farthest a particle may land from its place on the ribbon
    } cases[] = {{0.0f, 0.0f}, {1.0f, 5.0f}};
    for (const Case& c : cases) {
        RibbonGraph(gmr_graph_overlength_width, c.width);
        gmr_stage* stage = Start();
        Run(stage, 3);
        const gmr_emitter_state* state = FirstEmitter(stage);
        const gmr_particle_soa* p = Arrays(stage, state);
        float farthest = 0.0f;
        for (uint32_t slot : Slots(stage, state)) {
            const gmr_ribbon_segment* segment = SourceOf(stage, p->orientation[slot]);
            ASSERT_NE(segment, nullptr);
            const gmr_vec3 at = {p->position_x[slot], p->position_y[slot], p->position_z[slot]};
            const float d = Distance(at, OnSegment(segment, p->path_position[slot], c.width));
            EXPECT_LE(d, c.most * 1.0001f + 1e-4f);
            farthest = fmaxf(farthest, d);
            // With no width every particle sits on the segment's spawn point.
            if (c.width == 0.0f) {
                EXPECT_EQ(Distance(at, segment->position), 0.0f);
            }
        }
        EXPECT_EQ(farthest > 0.0f, c.most > 0.0f);
        gmr_FreeStage(stage);
    }
}

TEST_F(SpawnOnRibbon, GridPlacesFollowTheSegmentsAge)
{
    struct Case {
        bool clockwise;
        float place; // one segment, seen at age 10 of 1000 ms
    } cases[] = {{true, 29.0f * 0.01f}, {false, 29.0f - 29.0f * 0.01f}};
    for (const Case& c : cases) {
        emitter->state_flags |= gmr_state_spawn_on_grid;
        emitter->state_flags = (emitter->state_flags & ~(uint32_t)gmr_state_grid_spawn_clockwise) |
                               (c.clockwise ? (uint32_t)gmr_state_grid_spawn_clockwise : 0u);
        gmr_stage* stage = Start();
        Run(stage, 2);
        const gmr_emitter_state* state = FirstEmitter(stage);
        const std::vector<uint32_t> slots = Slots(stage, state);
        ASSERT_FALSE(slots.empty());
        for (uint32_t slot : slots) EXPECT_NEAR(Arrays(stage, state)->path_position[slot], c.place, 1e-4f);
        const std::vector<uint32_t> live = Live(stage);
        ASSERT_FALSE(live.empty());
        EXPECT_NEAR(BucketOf(stage, Ribbon(stage))->segment_arrays.grid_path_position[live[0]], c.place, 1e-4f);
        gmr_FreeStage(stage);
    }
}

TEST_F(SpawnOnRibbon, NoSourceOrAnEmptySourceSpawnsNothing)
{
    struct Case {
        bool paired;
        float ribbon_amount;
    } cases[] = {{false, 100.0f}, {true, 0.0f}};
    for (const Case& c : cases) {
        Properties()->paired_emitter_hash = c.paired ? ribbon->path_hash : 0;
        RibbonGraph(gmr_graph_base_amount, c.ribbon_amount);
        gmr_stage* stage = Start();
        Run(stage, 4);
        EXPECT_EQ(Bank(stage, FirstEmitter(stage))->current_size, 0u);
        gmr_FreeStage(stage);
    }
}

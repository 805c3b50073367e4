// Other Emitter emission: the continuous walk over a source's locations (order, persistence across
// steps, blending over the step, the handle), the source factors that follow the same walk, the
// single-shot bursts on fresh sources, the fresh marks a source writes, and sources that give
// nothing. Source banks are filled by hand before each step.

#include "emission_fixture.h"

#include <bit>

class OtherEmitterTest : public EmissionTest
{
protected:
    void SetUp() override
    {
        EmissionTest::SetUp();
        source = emitter;
        seeker = AddEmitter(effect, "seeker");
        Graph(gmr_graph_base_life, 1000.0f, seeker);
        Graph(gmr_graph_base_width, 1.0f, seeker);
        Graph(gmr_graph_base_height, 1.0f, seeker);
        Properties(seeker)->emission_type = gmr_emission_other_emitter;
        Paths();
        Properties(seeker)->paired_emitter_hash = source->path_hash;
        gmr_UpdateSpawnSourceFlags(effect);
        ASSERT_TRUE(source->state_flags & gmr_state_spawn_location_source);
    }

    static constexpr uint32_t kSource = 0, kSeeker = 1;

    // Live locations from ring position `start`: location k at `at[k]`, with its start-of-step
    // position one unit lower, and its life fraction and fresh mark when given.
    static void FillSource(gmr_stage* stage, uint32_t start, const std::vector<gmr_vec3>& at,
                           const std::vector<float>& life = {}, const std::vector<float>& marks = {})
    {
        const uint32_t bank = Emitter(stage, kSource)->spawn_location_bank;
        ASSERT_EQ(Emitter(stage, kSeeker)->spawn_location_bank, bank);
        gmr_soa_buffer* buffer = &stage->spawn_location_buffers.data[bank];
        gmr_spawn_location_soa* s = &stage->spawn_location_banks[bank];
        buffer->start_index = start;
        buffer->current_size = (uint32_t)at.size();
        for (uint32_t k = 0; k < at.size(); ++k) {
            const uint32_t j = (start + k) % buffer->capacity;
            s->position_x[j] = at[k].x, s->position_y[j] = at[k].y, s->position_z[j] = at[k].z;
            s->start_position_x[j] = at[k].x, s->start_position_y[j] = at[k].y - 1.0f, s->start_position_z[j] = at[k].z;
            s->life_fraction[j] = k < life.size() ? life[k] : 0.5f;
            s->spawn_count[j] = k < marks.size() ? marks[k] : 1.0f;
        }
    }

    static std::vector<gmr_vec3> Row(uint32_t n)
    {
        std::vector<gmr_vec3> at;
        for (uint32_t k = 0; k < n; ++k) at.push_back(gmr_vec3{10.0f * (float)k, 0.0f, 0.0f});
        return at;
    }

    // The seeker has run one step (spawning nothing: its source was empty).
    gmr_stage* Joined()
    {
        gmr_stage* stage = Start();
        Step(stage);
        EXPECT_EQ(Bank(stage, Emitter(stage, kSeeker))->current_size, 0u);
        return stage;
    }

    static float X(const gmr_spawn_work_entry& work, uint32_t slot) { return work.particles->position_x[slot]; }

    gmr_effect_descriptor* source = nullptr;
    gmr_effect_descriptor* seeker = nullptr;
};

TEST_F(OtherEmitterTest, FiveLocationsFeedTwelveSpawnsInOrderAcrossSteps)
{
    Graph(gmr_graph_base_amount, 720.0f, seeker); // twelve a step
    gmr_stage* stage = Start();
    std::vector<uint32_t> per_step;
    for (uint32_t step = 0; step < 3; ++step) {
        // Ring start 102 of 104: the locations wrap round the end of the bank.
        FillSource(stage, 102, Row(5));
        Step(stage);
        per_step.push_back(Bank(stage, Emitter(stage, kSeeker))->current_size);
    }
    EXPECT_GE(per_step[0], 11u);
    EXPECT_EQ(per_step[1] - per_step[0], 12u);
    const gmr_particle_soa* p = Arrays(stage, Emitter(stage, kSeeker));
    std::vector<uint32_t> slots = Slots(stage, Emitter(stage, kSeeker));
    for (uint32_t k = 0; k < slots.size(); ++k)
        ASSERT_NEAR(p->position_x[slots[k]], 10.0f * (float)(k % 5), 1e-4f) << "particle " << k;
}

TEST_F(OtherEmitterTest, PositionsBlendOverTheStepWithTheTurnedHandle)
{
    struct Case {
        uint32_t flags;
        bool handle, blend;
    } cases[] = {{0, true, true}, {gmr_state_emitter_handle_auto_center, false, true}, {gmr_state_relative_position, false, false}};
    for (const Case& c : cases) {
        seeker->state_flags = gmr_state_enabled | c.flags;
        gmr_stage* stage = Joined();
        gmr_emitter_state* state = Emitter(stage, kSeeker);
        state->handle = gmr_vec3{0.0f, 0.0f, 2.0f};
        state->rotation = gmr_quaternion{cosf(GMR_PI / 4.0f), 0.0f, sinf(GMR_PI / 4.0f), 0.0f}; // a quarter turn about y
        const gmr_vec3 turned = gmr_QuaternionRotateVec3(state->rotation, state->handle);
        FillSource(stage, 0, Row(3));
        gmr_spawn_work_entry work = Work(stage, kSeeker, 6);
        gmr__spawn_particle_age(nullptr, &work);
        gmr__spawn_particle_other_emitter(nullptr, &work);
        std::vector<uint32_t> slots = NewSlots(work);
        for (uint32_t i = 0; i < 6; ++i) {
            const uint32_t s = slots[i];
            const float t = c.blend ? 1.0f - work.particles->age[s] / work.frame_length : 1.0f;
            const gmr_vec3 h = c.handle ? turned : gmr_vec3{0.0f, 0.0f, 0.0f};
            EXPECT_NEAR(work.particles->position_x[s], 10.0f * (float)(i % 3) + h.x, 1e-4f) << i;
            EXPECT_NEAR(work.particles->position_y[s], -(1.0f - t) + h.y, 1e-4f) << i;
            EXPECT_NEAR(work.particles->position_z[s], h.z, 1e-4f) << i;
        }
        gmr_FreeStage(stage);
    }
}

TEST_F(OtherEmitterTest, FactorsAndPositionsComeFromTheSameSources)
{
    // The intensity factor reads the source's life fraction straight through.
    gmr_graph* factor = &gmr_GetGraphSet(library, seeker->property_graph_set)
                             ->graphs.data[gmr__graph_slot(gmr_graph_factor_intensity, gmr_graph_set_emitter)];
    gmr__clear_graph_nodes(factor);
    gmr_graph_node node = {};
    factor->nodes.push_back(node);
    node.frame = node.value = node.left_handle_value = node.right_handle_value = 1.0f;
    factor->nodes.push_back(node);
    factor->easing_type = gmr_easing_linear;

    gmr_stage* stage = Joined();
    FillSource(stage, 50, Row(3), {0.1f, 0.5f, 0.9f});
    gmr_spawn_work_entry work = Work(stage, kSeeker, 5);
    gmr__do_spawn_work(nullptr, &work);
    const uint32_t sources[] = {0, 1, 2, 0, 1};
    const float life[] = {0.1f, 0.5f, 0.9f};
    std::vector<uint32_t> slots = NewSlots(work);
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_NEAR(work.particles->intensity_factor[slots[i]], life[sources[i]], 1e-5f) << i;
        EXPECT_NEAR(X(work, slots[i]), 10.0f * (float)sources[i], 1e-4f) << i;
    }
    // The next step goes on from source 2.
    EXPECT_EQ(Emitter(stage, kSeeker)->grid_cursor[0], 2.0f);
}

TEST_F(OtherEmitterTest, SingleShotBurstsOnceOnEachFreshSource)
{
    // A source that makes three long-lived particles in its first step, and a seeker of seven a
    // burst: the step after the source's particles are born, seven start at each of them, once.
    source->state_flags |= gmr_state_single;
    Properties(source)->spawn_amount = 3;
    Graph(gmr_graph_base_life, 5000.0f, source);
    seeker->state_flags |= gmr_state_single;
    Properties(seeker)->spawn_amount = 7;
    gmr_stage* stage = Start();
    Step(stage);
    ASSERT_EQ(Bank(stage, Emitter(stage, kSource))->current_size, 3u);
    EXPECT_EQ(Bank(stage, Emitter(stage, kSeeker))->current_size, 0u);

    const uint32_t bank = Emitter(stage, kSource)->spawn_location_bank;
    const gmr_soa_buffer* buffer = &stage->spawn_location_buffers.data[bank];
    gmr_spawn_location_soa* s = &stage->spawn_location_banks[bank];
    ASSERT_EQ(buffer->current_size, 3u);
    for (uint32_t k = 0; k < 3; ++k) {
        const uint32_t j = (buffer->start_index + k) % buffer->capacity;
        EXPECT_EQ(s->spawn_count[j], 0.0f) << "born in the step: fresh";
        s->position_x[j] = (float)(k + 1);
    }
    Step(stage);
    const gmr_emitter_state* state = Emitter(stage, kSeeker);
    ASSERT_EQ(Bank(stage, state)->current_size, 21u);
    std::vector<uint32_t> slots = Slots(stage, state);
    for (uint32_t i = 0; i < 21; ++i) EXPECT_EQ(Arrays(stage, state)->position_x[slots[i]], (float)(i / 7 + 1)) << i;
    for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(s->spawn_count[(buffer->start_index + k) % buffer->capacity], 1.0f);

    Step(stage, kStep, 3);
    EXPECT_EQ(Bank(stage, state)->current_size, 21u);
}

TEST_F(OtherEmitterTest, BurstsSplitOverFreshSourcesAndEmptySourcesGiveNothing)
{
    seeker->state_flags |= gmr_state_single;
    gmr_stage* stage = Joined();
    // Four locations, the second already spent: five particles over three fresh sources.
    FillSource(stage, 0, Row(4), {}, {0.0f, 1.0f, 0.0f, 0.0f});
    gmr_spawn_work_entry work = Work(stage, kSeeker, 5);
    work.source_count = 3;
    gmr__spawn_particle_other_emitter_single(nullptr, &work);
    const float expected[] = {0.0f, 0.0f, 20.0f, 20.0f, 30.0f};
    std::vector<uint32_t> slots = NewSlots(work);
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(X(work, slots[i]), expected[i]) << i;
        EXPECT_EQ(work.particles->flags[slots[i]] & gmr_particle_remove, 0u);
    }

    // Nothing to stand on: the particles are born removed, at the emitter.
    struct Case {
        uint32_t locations, fresh;
        bool single;
    } cases[] = {{4, 0, true}, {0, 3, true}, {0, 0, false}};
    Emitter(stage, kSeeker)->world_position = gmr_vec3{7.0f, 8.0f, 9.0f};
    for (const Case& c : cases) {
        FillSource(stage, 0, Row(c.locations));
        work = Work(stage, kSeeker, 4);
        work.source_count = c.fresh;
        (c.single ? gmr__spawn_particle_other_emitter_single : gmr__spawn_particle_other_emitter)(nullptr, &work);
        for (uint32_t slot : NewSlots(work)) {
            EXPECT_NE(work.particles->flags[slot] & gmr_particle_remove, 0u);
            EXPECT_EQ(X(work, slot), 7.0f);
            EXPECT_EQ(work.particles->direction[slot], GMR_PACKED_UP);
        }
    }
    gmr_FreeStage(stage);

    // Through whole steps, a seeker without a source or with an empty one spawns nothing.
    for (uint32_t single : {0u, (uint32_t)gmr_state_single}) {
        seeker->state_flags = gmr_state_enabled | single;
        Properties(seeker)->spawn_amount = 5;
        Graph(gmr_graph_base_amount, 600.0f, seeker);
        for (bool paired : {true, false}) {
            Properties(seeker)->paired_emitter_hash = paired ? source->path_hash : 0;
            stage = Start();
            Step(stage, kStep, 3);
            EXPECT_EQ(Bank(stage, Emitter(stage, kSeeker))->current_size, 0u) << single << paired;
            gmr_FreeStage(stage);
        }
    }
}

TEST_F(OtherEmitterTest, KernelsMatchTheirScalarForms)
{
    struct Case {
        float age;
        uint32_t flags;
        float mark;
    } cases[] = {
        {0.0f, 0x100, 0.0f},  {16.0f, 0x100, 0.0f}, // born in the step
        {16.7f, 0x100, 1.0f},                       // wrapped round a path after its first step
        {0.0f, 0x101, 1.0f},                        // a restarted life
        {0.0f, 0x300, 1.0f},                        // born removed
        {3.0f, 0x000, 1.0f},                        // an older particle
    };
    const float frame = 1000.0f / 60.0f;
    for (uint32_t first = 0; first < 6; first += 2) {
        alignas(16) float age[4] = {}, wide[4], narrow[4];
        alignas(16) uint32_t flags[4] = {};
        for (uint32_t l = 0; l < 2; ++l) age[l] = cases[first + l].age, flags[l] = cases[first + l].flags;
        gmr__mark_fresh_sources4<gmr_float4, gmr_int4>(age, flags, frame, wide);
        gmr__mark_fresh_sources4<gmr_float4_scalar, gmr_int4_scalar>(age, flags, frame, narrow);
        for (uint32_t l = 0; l < 2; ++l) {
            EXPECT_EQ(wide[l], cases[first + l].mark) << first + l;
            EXPECT_EQ(narrow[l], wide[l]);
        }
    }

    alignas(16) float sx[4] = {1, 2, 3, 4}, sy[4] = {-1, 0.5f, 7, 1e6f}, sz[4] = {0, 0, 0, 1};
    alignas(16) float ex[4] = {2, 2, -3, 4}, ey[4] = {1, 0.25f, 7, -1e6f}, ez[4] = {5, 6, 7, 8};
    alignas(16) float t[4] = {0.0f, 0.3f, 1.0f, 0.7f};
    alignas(16) float a[3][4], b[3][4];
    const gmr_vec3 offset = {0.5f, -2.0f, 1e-3f};
    gmr__blend_source_points4<gmr_float4>(sx, sy, sz, ex, ey, ez, t, offset, a[0], a[1], a[2]);
    gmr__blend_source_points4<gmr_float4_scalar>(sx, sy, sz, ex, ey, ez, t, offset, b[0], b[1], b[2]);
    for (uint32_t k = 0; k < 3; ++k)
        for (uint32_t l = 0; l < 4; ++l) EXPECT_EQ(std::bit_cast<uint32_t>(a[k][l]), std::bit_cast<uint32_t>(b[k][l]));
    EXPECT_FLOAT_EQ(a[0][0], 1.5f);
    EXPECT_FLOAT_EQ(a[0][2], -2.5f);
}

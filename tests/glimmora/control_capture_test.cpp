// What a control item writes besides the motion: the spawn locations of a spawn source by the
// local, other-emitter and path rules, the identifier pass with its records, the warm-up variants,
// the spawn-location bank sized before the slices run, and the header a slice completes (the
// layer above 3 used as 3).

#include "spawn_fixture.h"
#include "gmr_control_internal.h"

#include <algorithm>
#include <vector>

namespace {

gmr_quaternion AxisAngle(gmr_vec3 axis, float angle)
{
    const float s = sinf(0.5f * angle);
    return gmr_quaternion{cosf(0.5f * angle), axis.x * s, axis.y * s, axis.z * s};
}

gmr_vec3 Rigid(gmr_quaternion q, gmr_vec3 p, float scale, gmr_vec3 at)
{
    const gmr_vec3 r = gmr_QuaternionRotateVec3(q, p);
    return gmr_vec3{r.x * scale + at.x, r.y * scale + at.y, r.z * scale + at.z};
}

enum Rule { kLocal, kScaled, kTurned, kAsIs };

} // namespace

class ControlCapture : public SpawnTest
{
protected:
    void SetUp() override
    {
        SpawnTest::SetUp();
        emitter->state_flags |= gmr_state_spawn_location_source;
        Graph(gmr_graph_base_amount, 60.0f * 8);
    }
    gmr_stage* Begin()
    {
        gmr_stage* stage = Start();
        Step(stage);
        state = FirstEmitter(stage);
        bank = Bank(stage, state);
        p = Arrays(stage, state);
        EXPECT_NE(state->spawn_location_bank, gmr_INVALID);
        locations = &stage->spawn_location_buffers.data[state->spawn_location_bank];
        l = &stage->spawn_location_banks[state->spawn_location_bank];
        bank->start_index = 0;
        bank->current_size = 8;
        for (uint32_t i = 0; i < 8; ++i) {
            p->position_x[i] = 0.5f * (float)i, p->position_y[i] = 1.0f - (float)i, p->position_z[i] = 0.25f;
            p->life_fraction[i] = 0.3f * (float)i;
        }
        state->captured_rotation = AxisAngle(gmr_vec3{0, 1, 0}, 1.5707963f);
        state->rotation = AxisAngle(gmr_vec3{0, 0, 1}, 0.7f);
        state->captured_position = {10.0f, 0.0f, 0.0f};
        state->world_position = {0.0f, 20.0f, 0.0f};
        state->handle = {1.0f, 2.0f, 3.0f};
        memset((void*)&item, 0, sizeof(item));
        item.stage = stage;
        item.motion_properties = Motion();
        item.emitter_properties = Properties();
        item.effect_scale = 2.0f;
        item.lane_end = 8;
        return stage;
    }
    gmr_vec3 Position(uint32_t i) const { return {p->position_x[i], p->position_y[i], p->position_z[i]}; }
    gmr_vec3 Expected(Rule rule, uint32_t i, bool warmup) const
    {
        const gmr_vec3 v = Position(i);
        const gmr_vec3 at = warmup ? state->world_position : state->captured_position;
        switch (rule) {
        case kLocal:
            return Rigid(warmup ? state->rotation : state->captured_rotation,
                         gmr_vec3{v.x + state->handle.x, v.y + state->handle.y, v.z + state->handle.z}, 2.0f, at);
        case kScaled: return gmr_vec3{v.x * 2.0f, v.y * 2.0f, v.z * 2.0f};
        case kTurned: return Rigid(state->rotation, v, 2.0f, at);
        case kAsIs: return v;
        }
        return v;
    }

    gmr_emitter_state* state = nullptr;
    gmr_soa_buffer* bank = nullptr;
    gmr_particle_soa* p = nullptr;
    gmr_soa_buffer* locations = nullptr;
    gmr_spawn_location_soa* l = nullptr;
    gmr_control_work_item item;
};

// Relative emitters capture world positions by the rule of their emission type; the ribbon flag
// makes any emitter local; everything else is captured as it is.
TEST_F(ControlCapture, SpawnLocationsByRule)
{
    Begin();
    struct Case {
        bool relative;
        uint32_t type;
        bool relative_ribbon;
        Rule rule;
    } cases[] = {
        {true, gmr_emission_point, false, kLocal},          {true, gmr_emission_area, false, kLocal},
        {true, gmr_emission_other_emitter, false, kScaled}, {true, gmr_emission_path, false, kTurned},
        {true, gmr_emission_spawn_on_ribbon, false, kAsIs}, {false, gmr_emission_point, false, kAsIs},
        {false, gmr_emission_path, false, kAsIs},           {false, gmr_emission_other_emitter, false, kAsIs},
        {false, gmr_emission_spawn_on_ribbon, true, kLocal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " relative " << c.relative << " ribbon " << c.relative_ribbon);
        state->state_flags = (state->state_flags & ~(uint32_t)gmr_state_relative_position) | (c.relative ? (uint32_t)gmr_state_relative_position : 0u);
        state->control_flags = (state->control_flags & ~(uint32_t)gmr_emitter_run_relative_source) |
                               (c.relative_ribbon ? (uint32_t)gmr_emitter_run_relative_source : 0u);
        Properties()->emission_type = c.type;
        for (uint32_t i = 0; i < 8; ++i) l->start_position_x[i] = l->start_position_y[i] = l->start_position_z[i] = -99.0f;
        gmr__control_particle_capture_spawn_locations(nullptr, &item);
        for (uint32_t i = 0; i < 8; ++i) {
            const gmr_vec3 e = Expected(c.rule, i, false);
            EXPECT_NEAR(l->start_position_x[i], e.x, 1e-4f) << i;
            EXPECT_NEAR(l->start_position_y[i], e.y, 1e-4f) << i;
            EXPECT_NEAR(l->start_position_z[i], e.z, 1e-4f) << i;
        }
    }
}

// The transform warm-up writes the end-of-step positions (the emitter's own rotation and world
// position) and the life fraction capped at 1; the image-frame warm-up advances frames and clears
// the restart flag alone.
TEST_F(ControlCapture, WarmupVariants)
{
    gmr_stage* stage = Begin();
    struct Case {
        uint32_t type;
        Rule rule;
    } cases[] = {{gmr_emission_point, kLocal}, {gmr_emission_path, kTurned}, {gmr_emission_other_emitter, kScaled}};
    state->state_flags |= gmr_state_relative_position;
    for (const Case& c : cases) {
        Properties()->emission_type = c.type;
        gmr__control_particle_transform_warmup(nullptr, &item);
        for (uint32_t i = 0; i < 8; ++i) {
            const gmr_vec3 e = Expected(c.rule, i, true);
            EXPECT_NEAR(l->position_x[i], e.x, 1e-4f) << c.type << " " << i;
            EXPECT_NEAR(l->position_y[i], e.y, 1e-4f) << c.type << " " << i;
            EXPECT_NEAR(l->position_z[i], e.z, 1e-4f) << c.type << " " << i;
            EXPECT_FLOAT_EQ(l->life_fraction[i], std::min(0.3f * (float)i, 1.0f));
        }
    }

    state->image_frame_rate = 12.0f;
    for (uint32_t i = 0; i < 8; ++i) {
        p->image_frame[i] = (float)i;
        p->flags[i] = gmr_particle_life_started | (i % 2 ? gmr_particle_remove : 0u) | i;
    }
    gmr__control_particle_image_frame_warmup(nullptr, &item);
    for (uint32_t i = 0; i < 8; ++i) {
        EXPECT_NEAR(p->image_frame[i], (float)i + 12.0f * stage->frame_length_seconds_wide[0], 1e-5f);
        EXPECT_EQ(p->flags[i], (i % 2 ? gmr_particle_remove : 0u) | i);
    }
}

// The identifier pass re-hashes the uid of a particle restarting in this step (age 0, loop count
// not 0, emitter not endless) and records {uid, whole steps of age, motion-properties index} at the
// running sprite index from the first particle of the slice, or at the depth record's index when
// the effect is ordered. The warm-up variant re-hashes without recording.
TEST_F(ControlCapture, IdentifiersAndTheirRecords)
{
    gmr_stage* stage = Begin();
    const float step = (float)stage->frame_length;
    bank->start_index = 2;
    bank->current_size = 5;
    struct Case {
        uint32_t uid;
        float age;
        uint32_t loops;
        uint32_t uid_after;
        uint32_t steps;
    } cases[] = {
        {1, 0.0f, 1, 0u, 0},                                  // hash(1 ^ 1) = hash(0) = 0
        {5, 0.0f, 0, 5u, 0},                                  // a first life keeps its uid
        {7, 2.0f * step, 2, 7u, 2},                           // not restarting in this step
        {9, 0.0f, 3, gmr__hash_uid(9u ^ 3u), 0},
        {11, step - 0.05f, 0, 11u, 1},                        // (age + 0.1) / step rounds down to 1
    };
    for (uint32_t i = 0; i < 5; ++i) {
        const uint32_t slot = 2 + i;
        p->uid[slot] = cases[i].uid, p->age[slot] = cases[i].age, p->flags[slot] = cases[i].loops;
        p->depth_index[slot] = 20 + i;
    }
    gmr_vector<gmr_sprite_capture>* records = &stage->sprite_uid_buffers[stage->sprite_buffer_index & 1][1];
    records->current_size = 0;
    for (uint32_t i = 0; i < 40; ++i) records->push_back(gmr_sprite_capture{0xAAAAAAAAu, 0, 0});
    gmr_control_work_item items[1];
    ASSERT_EQ(gmr__slice_control_range(5, 2, bank->capacity, 4096, items, 1), 1u);
    item.start = items[0].start, item.end = items[0].end;
    item.first_lane_offset = items[0].first_lane_offset, item.lane_end = items[0].lane_end;
    item.layer = 1;
    item.sprite_start = 10, item.sprite_end = 15;

    gmr__control_particle_uid(&item);
    for (uint32_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(p->uid[2 + i], cases[i].uid_after);
        const gmr_sprite_capture r = records->data[10 + i];
        EXPECT_EQ(r.uid, cases[i].uid_after);
        EXPECT_EQ(r.age_steps, cases[i].steps);
        EXPECT_EQ(r.emitter, state->motion_properties);
    }
    EXPECT_EQ(records->data[9].uid, 0xAAAAAAAAu);
    EXPECT_EQ(records->data[15].uid, 0xAAAAAAAAu);

    // Ordered by depth: at depth index + effect sprite offset + layer start.
    Effect(stage, state->effect)->draw_order_flags |= gmr_effect_draw_order_by_depth;
    item.effect_sprite_offset = 3, item.layer_start = 4;
    gmr__control_particle_uid(&item);
    for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(records->data[27 + i].uid, p->uid[2 + i]) << i;

    // Warm-up: the same re-hash, no records. An endless emitter never re-hashes.
    for (uint32_t i = 0; i < 40; ++i) records->data[i] = gmr_sprite_capture{0xAAAAAAAAu, 0, 0};
    p->uid[2] = 1;
    gmr__control_particle_uid_warmup(&item);
    EXPECT_EQ(p->uid[2], 0u);
    for (uint32_t i = 0; i < 40; ++i) EXPECT_EQ(records->data[i].uid, 0xAAAAAAAAu) << i;
    p->uid[2] = 1;
    state->control_flags |= gmr_control_wrap_single_sprite;
    gmr__control_particle_uid(&item);
    EXPECT_EQ(p->uid[2], 1u);
}

// A spawn source whose particles outgrew its location bank: the bank grows to the particles'
// capacity and mirrors their ring before any slice runs, so the capture writes stay inside it.
TEST_F(ControlCapture, LocationBankGrowsBeforeTheSlicesRun)
{
    gmr_stage* stage = Begin();
    const uint32_t old_capacity = locations->capacity;
    ASSERT_TRUE(bank->grow(bank->capacity, 4 * old_capacity, true, false));
    bank->start_index = bank->capacity - 6; // wraps
    bank->current_size = 3 * old_capacity;
    state->particle_count = 0; // the slices complete their headers and stop
    gmr__simulate_emitter_control(stage, 0, 0);
    EXPECT_GE(locations->capacity, bank->capacity);
    EXPECT_EQ(locations->current_size, bank->current_size);
    EXPECT_EQ(locations->start_index, bank->start_index);

    // The slices ran inline; capturing each writes every particle's own slot.
    state->state_flags &= ~(uint32_t)gmr_state_relative_position;
    const uint32_t last = (bank->start_index + bank->current_size - 1) % bank->capacity;
    p->position_y[last] = 42.0f;
    const uint32_t count = stage->control_work.current_size / sizeof(gmr_control_work_item);
    ASSERT_GE(count, 1u);
    for (uint32_t i = 0; i < count; ++i)
        gmr__control_particle_capture_spawn_locations(nullptr, (gmr_control_work_item*)stage->control_work.data + i);
    EXPECT_EQ(l->start_position_y[last], 42.0f);
    stage->control_work.current_size = 0;
}

// With no workers the slices run inline, in slice order, during the scheduling call; each
// completes its header, using layer 3 for any layer above it.
class ControlHeaders : public SpawnTest
{
};

TEST_F(ControlHeaders, InlineSlicesCompleteTheirHeaders)
{
    Graph(gmr_graph_base_amount, 60.0f * 30);
    Properties()->layer = 9;
    setup.control_batch_size = 8;
    gmr_stage* stage = Start();
    Step(stage);
    gmr_emitter_state* state = FirstEmitter(stage);
    gmr_soa_buffer* bank = Bank(stage, state);
    ASSERT_GE(bank->current_size, 20u);
    bank->start_index = 0; // no slice starts inside a group
    gmr_effect_state* effect = Effect(stage, state->effect);
    effect->layer_start[3] = 7;
    effect->instance_offset = 5;
    state->sprite_offset = 2;
    state->particle_count = 0; // headers only
    for (gmr_bool recording : {0, 1}) {
        stage->control_work.current_size = 0;
        gmr__simulate_emitter_control(stage, 0, recording);
        const gmr_control_work_item* items = (const gmr_control_work_item*)stage->control_work.data;
        const uint32_t count = stage->control_work.current_size / sizeof(gmr_control_work_item);
        ASSERT_GE(count, 3u);
        uint32_t sprites = 0;
        for (uint32_t i = 0; i < count; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(items[i].layer, 3u);
            EXPECT_NE(items[i].graph_set, nullptr); // completed by the time the call returned
            EXPECT_EQ(items[i].sprites_before, sprites);
            EXPECT_EQ(items[i].sprite_start, 5u + 2u + sprites + 7u);
            EXPECT_EQ(items[i].sprite_end, items[i].sprite_start + items[i].end - items[i].start);
            EXPECT_EQ(items[i].depth_list, &effect->depth_lists[3][effect->depth_buffer_index[3] & 1]);
            EXPECT_EQ(items[i].sprite_buffer,
                      recording ? &stage->layer_sprites[stage->sprite_buffer_index & 1][3] : &stage->sprites);
            sprites += items[i].end - items[i].start;
        }
        EXPECT_EQ(sprites, bank->current_size);
    }
    stage->control_work.current_size = 0;
}

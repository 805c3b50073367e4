// The sprite pass: one particle packed word by word, the position modes and alignment, frames,
// links across steps, spawn-location capture, the fields that saturate, and writes that stay in
// the buffer whatever the counts say.

#include "sprite_fixture.h"

#include <float.h>
#include <map>

namespace {

// A quaternion's packed words from a scalar computation, for comparison with the pass.
void PackedQuaternion(float x, float y, float z, float w, uint32_t* xy, uint32_t* zw)
{
    // The conversion truncates toward zero and the mask keeps the low 16 bits in two's complement,
    // so -0.5 gives -16383 and is stored as 0xC001. Without the mask the sign bits of a negative x
    // would fill the half that belongs to y.
    auto field = [](float c) { return (uint32_t)(int32_t)(c * 32767.0f) & 0xFFFFu; };
    *xy = field(x) | field(y) << 16;
    *zw = field(z) | field(w) << 16;
}

// Narrowing to int16_t brings back the sign of one packed half, low with shift 0 and high with
// shift 16. The tests that allow a tolerance need this: as unsigned fields, -1 (0xFFFF) and 0
// would look 65535 apart.
int32_t Signed16(uint32_t word, int shift) { return (int16_t)(word >> shift); }

} // namespace

// Builds small stages whose particles sit in known lanes. The helpers compile the overtime graphs
// and then start the stage, so graphs and properties a test wants from the first step must be set
// before the helper is called. Values written to the particle arrays afterwards go straight into a
// pass run by hand with Item and RunPass, with no spawning or ageing in between.
class SpriteOutput : public SpriteTest
{
protected:
    // One particle of a single emitter, spawned and put through one step.
    gmr_stage* OneParticle()
    {
        emitter->state_flags |= gmr_state_single;
        Properties()->spawn_amount = 1;
        // Compiled here and not by the caller, so the graphs a test set before calling OneParticle
        // are the ones the stage starts with.
        Compile();
        gmr_stage* stage = Start();
        Step(stage);
        EXPECT_EQ(Bank(stage, FirstEmitter(stage))->current_size, 1u);
        slot = Slots(stage, FirstEmitter(stage))[0];
        return stage;
    }
    // Four particles of a single emitter in one group, set to plain values.
    gmr_stage* FourParticles()
    {
        emitter->state_flags |= gmr_state_single;
        Properties()->spawn_amount = 4;
        // Width and height factors of 1 leave the size word to the base sizes alone, and zero
        // alpha curves leave only the life byte in the colour word. Tests can then expect fixed
        // words such as 511 for a size of 1.
        Overtime(gmr_graph_overtime_width, 1.0f);
        Overtime(gmr_graph_overtime_height, 1.0f);
        Overtime(gmr_graph_overtime_curved_alpha, 0.0f);
        Overtime(gmr_graph_overtime_alpha_sharpness, 0.0f);
        Compile();
        gmr_stage* stage = Start();
        Step(stage);
        EXPECT_EQ(Bank(stage, FirstEmitter(stage))->current_size, 4u);
        gmr_particle_soa* p = Arrays(stage, FirstEmitter(stage));
        for (uint32_t s : Slots(stage, FirstEmitter(stage))) {
            // Overwrites what the spawn chose, so that all four lanes pack alike: size 1 x
            // 511.984375 is cut to 511 and life 0.5 x 255 to 127. Cleared flags mean neither a
            // removal nor a fresh start, so each lane is drawn and linked to the sprite it got in
            // the step above.
            p->base_size_x[s] = p->base_size_y[s] = 1.0f;
            p->life_fraction[s] = 0.5f;
            p->flags[s] = 0;
        }
        return stage;
    }

    // Many particles of a long life moving on, started.
    gmr_stage* MovingParticles()
    {
        Graph(gmr_graph_base_amount, 600.0f);
        Graph(gmr_graph_base_life, 100.0f);
        Graph(gmr_graph_base_velocity, 3.0f);
        Overtime(gmr_graph_overtime_velocity, 1.0f);
        Overtime(gmr_graph_overtime_width, 1.0f);
        // Run after the life graph has its new value and before the stage starts, so that the
        // maximum life belongs to the life of 100 set above.
        gmr_UpdateEmitterMaxLife(emitter);
        Compile();
        return Start();
    }

    // Row of the particle in its bank's arrays, filled in by OneParticle. It stays 0 in tests that
    // use the other helpers, which look their rows up through Slots.
    uint32_t slot = 0;
};

TEST_F(SpriteOutput, OneParticleHandComputedWordByWord)
{
    Overtime(gmr_graph_overtime_stretch, 0.25f);
    Overtime(gmr_graph_overtime_width, 1.0f);
    Overtime(gmr_graph_overtime_height, 1.0f);
    Overtime(gmr_graph_overtime_intensity, 2.0f);
    Overtime(gmr_graph_overtime_curved_alpha, 0.5f);
    Overtime(gmr_graph_overtime_alpha_sharpness, 1.0f);
    Overtime(gmr_graph_overtime_gradient_mapper, 0.25f);
    gmr_stage* stage = OneParticle();
    gmr_emitter_state* state = FirstEmitter(stage);
    gmr_particle_soa* p = Arrays(stage, state);
    // Set after the step, because the step spawns the particle and writes these arrays itself. The
    // pass below is then the only code that reads or advances them before the comparison.
    p->position_x[slot] = 1.0f, p->position_y[slot] = 2.0f, p->position_z[slot] = 3.0f;
    p->life_fraction[slot] = 0.5f;
    p->base_size_x[slot] = 2.0f, p->base_size_y[slot] = 3.0f;
    p->intensity_factor[slot] = 1.0f;
    p->rotations[slot] = Bits(0.0f);
    p->image_frame[slot] = 2.0f;
    p->flags[slot] = 0;
    // The low 28 bits are the sprite's index and the top four its layer, here index 5 in layer 2.
    // The pass must keep the 5 for the link, drop the layer tag and put the buffer number in bit
    // 30 instead.
    p->sprite_index[slot] = 5u | 2u << 28;
    state->image_end_frame = 3.0f;
    // A rate of 0 keeps the frame at the 2 set above, so the frame field can be compared with a
    // plain number.
    state->image_frame_rate = 0.0f;
    // With both uniform-size flags cleared, width and height come from their own base sizes, which
    // is why the halves of the size word differ (1023 and 1535).
    state->property_flags &= ~(uint32_t)(gmr_property_lifetime_uniform_size | gmr_property_base_uniform_size);
    gmr_control_work_item item = Item(stage, 0);
    item.effect_stretch = 2.0f;
    RunPass(&item);

    uint32_t orientation_xy, orientation_zw;
    gmr__euler_to_quaternion_reference(0.0f, 0.0f, 0.0f, &orientation_xy, &orientation_zw);
    // Fields are truncated, not rounded: 0.5 x 255 = 127.5 gives 127. The scales 511.984375 and
    // 255.9921875 let a 16-bit field reach 128 and 256, since both products are 65534. In the
    // colour word the bytes are curved alpha, sharpness and life fraction from the low end. Bit 15
    // of the frame word marks a linked sprite and the upper half holds the emitter's sprite
    // properties.
    const uint32_t expected[12] = {
        Bits(1.0f), Bits(2.0f), Bits(3.0f),
        Bits(0.5f),                                 // 0.25 x 2
        orientation_xy, orientation_zw,
        1023u | 1535u << 16,                        // trunc(2 x 511.984375), trunc(3 x 511.984375)
        0u,                                         // no alignment
        511u | 63u << 16,                           // trunc(2 x 255.9921875), trunc(0.25 x 255.9921875)
        127u | 255u << 8 | 127u << 16,              // trunc(0.5 x 255), 255, trunc(0.5 x 255)
        2u | 0x8000u | (state->sprite_properties & 0xFFFFu) << 16,
        5u | (stage->sprite_buffer_index ^ 1u) << 30, // last frame's sprite, in the other buffer
    };
    for (uint32_t w = 0; w < 12; ++w) EXPECT_EQ(Word(Sprites(stage)[0], w), expected[w]) << "word " << w;
    // Zero angles carry the small tilt of the sine taken beside the cosine.
    EXPECT_EQ(orientation_zw >> 16, 32766u);
    EXPECT_NEAR(Signed16(orientation_xy, 0), 120, 1);
    EXPECT_EQ(p->sprite_index[slot], 0u) << "its own index in layer 0";
}

// Runs the pass over the same four local positions once for each combination of flags, emission
// type and alignment type. All lanes hold equal values, so a difference between the four sprites
// of a case points to a lane and not to the mode.
TEST_F(SpriteOutput, PositionModesAndAlignment)
{
    gmr_stage* stage = FourParticles();
    gmr_emitter_state* state = FirstEmitter(stage);
    gmr_particle_soa* p = Arrays(stage, state);
    // Of unit length (0.64 + 0.36 = 1), so the rotation changes directions but no distances.
    const gmr_quaternion q = {0.8f, 0.0f, 0.0f, 0.6f};
    state->rotation = q;
    state->world_position = gmr_vec3{10.0f, 20.0f, 30.0f};
    state->handle = gmr_vec3{1.0f, 0.0f, 0.0f};
    std::vector<uint32_t> slots = Slots(stage, state);
    const gmr_vec3 local = {0.5f, -2.0f, 4.0f};
    for (uint32_t s : slots) {
        p->position_x[s] = local.x, p->position_y[s] = local.y, p->position_z[s] = local.z;
        p->direction[s] = GMR_PACKED_UP;
    }
    // The handle is added before the rotation, so local x 0.5 is turned as 1.5. The result is then
    // scaled by the effect scale of 2 and moved by the emitter's position. On a path the handle is
    // left out, which makes the two expected positions differ.
    const gmr_vec3 turned = gmr_QuaternionRotateVec3(q, gmr_vec3{local.x + 1.0f, local.y, local.z});
    const gmr_vec3 turned_path = gmr_QuaternionRotateVec3(q, local);
    const gmr_vec3 relative = {turned.x * 2.0f + 10.0f, turned.y * 2.0f + 20.0f, turned.z * 2.0f + 30.0f};
    const gmr_vec3 on_path = {turned_path.x * 2.0f + 10.0f, turned_path.y * 2.0f + 20.0f, turned_path.z * 2.0f + 30.0f};
    const gmr_vec3 up = gmr_QuaternionRotateVec3(q, gmr_vec3{0.0f, 1.0f, 0.0f});
    // Signed 8-bit fields, cut toward zero and masked for the same reason as the 16-bit ones.
    // Straight up is 127 in the y byte, hence 127 << 8 for a direction that was not turned.
    auto pack8 = [](float c) { return (uint32_t)(int32_t)(c * 127.0f) & 0xFFu; };
    const uint32_t turned_up = pack8(up.x) | pack8(up.y) << 8 | pack8(up.z) << 16;
    const uint32_t plain_up = 127u << 8;

    // The flags are added to the emitter's own and the other columns replace its properties.
    // Alignment types 1 and 2 expect a packed direction, 0 and 3 a zero word. The source on
    // another emitter is scaled but neither turned nor moved, giving (1, -4, 8). A ribbon source
    // without the rotation flag keeps its raw position even with the scale of 2, although its
    // alignment is still turned.
    struct Case {
        const char* name;
        uint32_t state_flags, emission_type, control_flags, align_type;
        gmr_vec3 position;
        uint32_t alignment;
    } cases[] = {
        {"relative with handle", gmr_state_relative_position, gmr_emission_point, 0, 1, relative, turned_up},
        {"follows a ribbon's rotation", 0, gmr_emission_spawn_on_ribbon, 0x80000000u, 0, relative, 0},
        {"relative on a path", gmr_state_relative_position, gmr_emission_path, 0, 2, on_path, turned_up},
        {"relative to another emitter", gmr_state_relative_position, gmr_emission_other_emitter, 0, 3,
         {local.x * 2.0f, local.y * 2.0f, local.z * 2.0f}, 0},
        {"world", 0, gmr_emission_point, 0, 1, local, plain_up},
        {"ribbon source without rotation", gmr_state_relative_position, gmr_emission_spawn_on_ribbon, 0, 2, local, turned_up},
    };
    // Each case starts again from these saved flags. If they were added up instead, the relative
    // flag of the first case would still be set in the world case, which expects the untouched
    // local position.
    const uint32_t state_flags = state->state_flags, control_flags = state->control_flags;
    for (const Case& c : cases) {
        state->state_flags = state_flags | c.state_flags;
        state->control_flags = control_flags | c.control_flags;
        Properties()->emission_type = c.emission_type;
        Motion()->vector_align_type = c.align_type;
        gmr_control_work_item item = Item(stage, 0);
        // Item sets the scale to 1, which would hide whether a mode applies it. It is part of the
        // item and not of the emitter, so it has to be set again for each new item.
        item.effect_scale = 2.0f;
        RunPass(&item);
        for (uint32_t i = 0; i < 4; ++i) {
            const gmr_sprite_instance& sprite = Sprites(stage)[i];
            EXPECT_FLOAT_EQ(sprite.position.x, c.position.x) << c.name;
            EXPECT_FLOAT_EQ(sprite.position.y, c.position.y) << c.name;
            EXPECT_FLOAT_EQ(sprite.position.z, c.position.z) << c.name;
            EXPECT_EQ(sprite.alignment, c.alignment) << c.name;
        }
    }
}

TEST_F(SpriteOutput, DisplayedFramesLoopStopOrRunBackwards)
{
    // A pass setup filled by hand with what the frame calculation needs. It hides the fixture's
    // member of the same name, which holds the options a stage is started with.
    gmr_instance_setup setup;
    memset((void*)&setup, 0, sizeof(setup));
    setup.k = &gmr__instance_constants;
    gmr__splat4(setup.last_frame, 3.0f);
    // The count is one more than the last frame, since frames run from 0 to 3. Looping takes the
    // remainder by the count, so 9.25 shows 1.25, while playing once stops at the last frame, 3.
    // Running backwards subtracts the looped or stopped frame from 3: 9.25 gives 3 - 1.25 = 1.75,
    // and 3.5 gives -0.5, which this step leaves negative.
    gmr__splat4(setup.frame_count, 4.0f);
    struct Case {
        uint32_t flags;
        float frames[4];
        float shown[4];
    } cases[] = {
        {0, {1.0f, 3.5f, 4.0f, 9.25f}, {1.0f, 3.5f, 0.0f, 1.25f}},
        {gmr_instance_play_once, {1.0f, 3.5f, 4.0f, 9.25f}, {1.0f, 3.0f, 3.0f, 3.0f}},
        {gmr_instance_reverse, {1.0f, 3.5f, 4.0f, 9.25f}, {2.0f, -0.5f, 3.0f, 1.75f}},
        {gmr_instance_reverse | gmr_instance_play_once, {1.0f, 3.5f, 4.0f, 9.25f}, {2.0f, 0.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        setup.flags = c.flags;
        alignas(16) float shown[4];
        gmr__f4_store(shown, gmr__displayed_frame4(&setup, gmr__f4_load(gmr_float4{}, c.frames)));
        for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(shown[i], c.shown[i]) << "flags " << c.flags << " frame " << c.frames[i];
    }
}

TEST_F(SpriteOutput, FrameWordAddsTheShapeFramesAndHoldsFifteenBits)
{
    gmr_stage* stage = FourParticles();
    gmr_emitter_state* state = FirstEmitter(stage);
    gmr_particle_soa* p = Arrays(stage, state);
    // The shape lives on this test's stack while the emitter state belongs to the stage, which is
    // not released here. The pointer is therefore set to null again before the test ends.
    gmr_image_data shape = {};
    shape.first_gpu_shape = 10;
    state->shape = &shape;
    state->image_end_frame = 7.0f;
    state->image_frame_rate = 30.0f;
    // The pass reads the step length from four lanes, so each one is set. At 30 frames a second,
    // 0.1 seconds advance the animation by 3 frames.
    stage->frame_length_seconds_wide[0] = stage->frame_length_seconds_wide[1] = 0.1f;
    stage->frame_length_seconds_wide[2] = stage->frame_length_seconds_wide[3] = 0.1f;
    const float starts[4] = {0.0f, 5.5f, 1e12f, -1e12f};
    std::vector<uint32_t> slots = Slots(stage, state);
    for (uint32_t i = 0; i < 4; ++i) p->image_frame[slots[i]] = starts[i];
    gmr_control_work_item item = Item(stage, 0);
    RunPass(&item);
    // 0 + 3 = frame 3; 8.5 wraps to 0.5; a frame beyond the 32-bit range and one far below 0
    // pack inside the field instead of spilling into the link bit.
    EXPECT_FLOAT_EQ(p->image_frame[slots[1]], 8.5f) << "the frame advances and is kept";
    // The last frame is 7, so the animation has 8 frames and 8.5 wraps to 0.5. Each shown frame is
    // cut to a whole number and added to the first shape frame of 10: 10 + 3 = 13 and 10 + 0 = 10.
    // The link bit is set in all four because their flags are clear and the step gave each a
    // sprite.
    const uint32_t expected[4] = {13u, 10u, 0x7FFFu, 10u};
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(Sprites(stage)[i].image_frame & 0xFFFFu, expected[i] | 0x8000u) << i;

    // Recording with identifier capture keeps frames relative to the shape.
    stage->flags |= gmr_stage_recording_lock | gmr_stage_uid_buffers;
    // The second pass goes on from the frame the first one stored, so lane 0 moves from 3 to 6.
    // The comparison masks off bit 15, which is the link and not part of the frame.
    item = Item(stage, 0);
    RunPass(&item);
    EXPECT_EQ(Sprites(stage)[0].image_frame & 0x7FFFu, 6u) << "3 + 3, no first shape frame";
    stage->flags &= ~(uint32_t)(gmr_stage_recording_lock | gmr_stage_uid_buffers);
    state->shape = nullptr;
}

TEST_F(SpriteOutput, UnsignedFieldsSaturateAndNaNPacksAsZero)
{
    struct Case {
        float value;
        uint32_t u16, u8;
    } cases[] = {
        {0.5f, 127u, 127u},        {-0.25f, 0u, 0u},    {1e30f, 65535u, 255u}, {INFINITY, 65535u, 255u},
        {-INFINITY, 0u, 0u},       {NAN, 0u, 0u},       {300.0f, 65535u, 255u}, {1.0f, 255u, 255u},
    };
    // The two calls are the two field kinds of the sprite, 16 bits at 255.9921875 and 8 bits at
    // 255. For 300 the first product is about 76797, above 65535, so the field holds at its end
    // instead of wrapping to a small number. All lanes are equal, so reading lane 0 is enough.
    for (const Case& c : cases) {
        const gmr_float4 v = gmr__f4_splat(gmr_float4{}, c.value);
        EXPECT_EQ((uint32_t)gmr__i4_lane(gmr__pack_unsigned4(v, 255.9921875f, 65535.0f), 0), c.u16) << c.value;
        EXPECT_EQ((uint32_t)gmr__i4_lane(gmr__pack_unsigned4(v, 255.0f, 255.0f), 0), c.u8) << c.value;
    }

    // Through the pass: a wide particle and a negative graph value hold at the ends of their fields.
    gmr_stage* stage = FourParticles();
    // The stage is already running with the graphs FourParticles compiled, so the new values need
    // another compile before the pass can read them.
    Overtime(gmr_graph_overtime_intensity, -3.0f);
    Overtime(gmr_graph_overtime_curved_alpha, 7.0f);
    Compile();
    gmr_particle_soa* p = Arrays(stage, FirstEmitter(stage));
    std::vector<uint32_t> slots = Slots(stage, FirstEmitter(stage));
    p->base_size_x[slots[0]] = 1000.0f; // 511,984 in a 16-bit field
    p->base_size_y[slots[0]] = -2.0f;
    p->base_size_x[slots[1]] = NAN;
    gmr_control_work_item item = Item(stage, 0);
    RunPass(&item);
    // Width is in the low half and held at 65535, while the height of -2 is held at 0. Unclamped,
    // 511984 needs 19 bits and would run into the height. In the next sprite the NaN width packs
    // as 0 and leaves the height of 511 alone.
    EXPECT_EQ(Sprites(stage)[0].size, 65535u);
    EXPECT_EQ(Sprites(stage)[1].size, 511u << 16);
    EXPECT_EQ(Sprites(stage)[0].intensity & 0xFFFFu, 0u);
    EXPECT_EQ(Sprites(stage)[0].color & 0xFFu, 255u);
}

// A removed particle keeps its place in the buffer and only its size becomes zero. The sprites
// after it therefore stay where they were, and lane i still lands in sprite i.
TEST_F(SpriteOutput, RemovedParticlesAndIsolatedEmittersDrawNothing)
{
    gmr_stage* stage = FourParticles();
    gmr_emitter_state* state = FirstEmitter(stage);
    gmr_particle_soa* p = Arrays(stage, state);
    std::vector<uint32_t> slots = Slots(stage, state);
    p->flags[slots[2]] = gmr_particle_remove;
    gmr_control_work_item item = Item(stage, 0);
    RunPass(&item);
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(Sprites(stage)[i].size, i == 2 ? 0u : 511u | 511u << 16) << i;
        EXPECT_EQ(Sprites(stage)[i].color, 127u << 16) << "the rest of the sprite is written";
    }
    // Isolating the emitter out has to zero the size of each sprite, including those of the three
    // particles that are still alive.
    state->state_flags |= gmr_state_isolated_out;
    item = Item(stage, 0);
    RunPass(&item);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(Sprites(stage)[i].size, 0u);
    state->state_flags &= ~(uint32_t)gmr_state_isolated_out;
}

TEST_F(SpriteOutput, LinksFollowEachParticleAcrossDoubleBufferedSteps)
{
    // Both settings have to be in place before MovingParticles, because it starts the stage. The
    // layer shows up later as the tag 2 in the top four bits of each stored sprite index.
    setup.double_buffer_sprites = 1;
    Properties()->layer = 2;
    gmr_stage* stage = MovingParticles();
    // Particles are matched by uid, since neither their row nor their sprite index has to stay the
    // same from one step to the next.
    std::map<uint32_t, uint32_t> last_index; // uid -> sprite index of the previous step
    for (uint32_t step = 0; step < 12; ++step) {
        Step(stage);
        gmr_emitter_state* state = FirstEmitter(stage);
        gmr_particle_soa* p = Arrays(stage, state);
        // Bit 30 of a captured index is the number of the buffer it points into, and the exclusive
        // or flips it. Sprite 7 of buffer 0 is written as 7, and a link to it from the next step's
        // buffer 0x40000000 is still 7, with that bit clear.
        const uint32_t buffer = stage->sprite_buffer_index << 30, other = buffer ^ 0x40000000u;
        std::map<uint32_t, uint32_t> now;
        uint32_t linked = 0;
        // Sprites of the particles the age phase trimmed after the control phase stay counted.
        ASSERT_GE(stage->sprite_count, Bank(stage, state)->current_size);
        for (uint32_t s : Slots(stage, state)) {
            const uint32_t index = p->sprite_index[s] & 0x0FFFFFFFu;
            EXPECT_EQ(p->sprite_index[s] >> 28, 2u) << "layer tag";
            // Expired particles waiting for the front trim carry a fresh start flag.
            if (!(p->flags[s] & gmr_particle_remove)) {
                EXPECT_EQ(p->flags[s] & gmr_particle_life_started, 0u);
            }
            // Stops the test before the index is used to read the sprite buffer.
            ASSERT_LT(index, stage->sprite_count);
            const gmr_sprite_instance& sprite = Sprites(stage)[index];
            EXPECT_EQ(sprite.position.x, p->position_x[s]);
            auto before = last_index.find(p->uid[s]);
            if (before == last_index.end()) {
                EXPECT_EQ(sprite.image_frame & 0x8000u, 0u) << "a new particle's first sprite is not linked";
                EXPECT_EQ(sprite.captured_index, index | buffer) << "it captures its own index";
            } else {
                EXPECT_EQ(sprite.image_frame & 0x8000u, 0x8000u);
                EXPECT_EQ(sprite.captured_index, before->second | other) << "last step's sprite, other buffer";
                ++linked;
            }
            now[p->uid[s]] = index;
        }
        if (step > 0) {
            EXPECT_GT(linked, 0u);
        }
        // The map is replaced, not merged, so each link is checked against the step just before
        // and particles that have gone drop out.
        last_index = now;
    }
}

// A step of no time (an edit shown while paused) draws each particle where it was: its sprite
// keeps the link its last sprite had, into the step before, not one to that last sprite, which
// stands where it does. Again after a second such step; the next timed step links to the sprites
// of the last one.
TEST_F(SpriteOutput, AStepOfNoTimeKeepsEachParticlesLinkIntoTheStepBefore)
{
    gmr_stage* stage = MovingParticles();
    // More than one step is needed, because a particle's first sprite has no link and the test is
    // about links that already exist.
    Step(stage, kStep, 3);
    struct Link {
        // The last member holds the masked flag bit itself, not 0 or 1, which is why it is later
        // compared with gmr_SPRITE_LINKED and counted with a test against 0.
        uint32_t index, captured, linked;
    };
    // uid -> its sprite's place and link
    auto links = [&] {
        std::map<uint32_t, Link> now;
        gmr_emitter_state* state = FirstEmitter(stage);
        gmr_particle_soa* p = Arrays(stage, state);
        for (uint32_t s : Slots(stage, state)) {
            const uint32_t index = p->sprite_index[s] & gmr_SPRITE_INDEX_MASK;
            EXPECT_LT(index, stage->sprite_count);
            // The expectation above records a failure but does not stop. A fatal assertion cannot
            // be used here, because it returns without a value and this lambda returns a map, so
            // the row is skipped by hand before the sprite is read.
            if (index >= stage->sprite_count) continue;
            const gmr_sprite_instance& sprite = Sprites(stage)[index];
            now[p->uid[s]] = {index, sprite.captured_index, sprite.image_frame & gmr_SPRITE_LINKED};
        }
        return now;
    };
    const std::map<uint32_t, Link> timed = links();
    uint32_t linked = 0;
    for (const auto& [uid, link] : timed) linked += link.linked != 0;
    ASSERT_GT(linked, 10u) << "particles linked into the step before";

    // Both rounds are compared with the links of the last timed step and not with each other. A
    // link that slipped by one sprite with each step of no time would otherwise only show as a
    // difference from the round before.
    for (uint32_t again = 0; again < 2; ++again) {
        Step(stage, 0.0);
        const std::map<uint32_t, Link> held = links();
        EXPECT_EQ(held.size(), timed.size()) << "no time, no particles come or go";
        for (const auto& [uid, link] : held) {
            auto before = timed.find(uid);
            ASSERT_NE(before, timed.end()) << uid;
            EXPECT_EQ(link.linked, before->second.linked) << uid;
            if (link.linked) EXPECT_EQ(link.captured, before->second.captured) << uid << ": the link into the step before";
            else EXPECT_EQ(link.captured & gmr_SPRITE_INDEX_MASK, link.index) << uid << ": unlinked, it names itself";
        }
    }

    // Taken after the last step of no time, because that step's sprite places are what the next
    // timed step has to link to.
    const std::map<uint32_t, Link> held = links();
    Step(stage);
    linked = 0;
    for (const auto& [uid, link] : links()) {
        auto before = held.find(uid);
        // Particles born in the timed step have no sprite in the held one and are passed over. The
        // count at the end makes sure that the loop still compared a fair number of links.
        if (before == held.end()) continue;
        EXPECT_EQ(link.linked, gmr_SPRITE_LINKED) << uid;
        EXPECT_EQ(link.captured & gmr_SPRITE_INDEX_MASK, before->second.index) << uid << ": the last step's sprite";
        ++linked;
    }
    EXPECT_GT(linked, 10u);
}

TEST_F(SpriteOutput, RestartsLinkOnlyInOrderedLayersAndTheSeamComesFromTheEmitter)
{
    gmr_stage* stage = FourParticles();
    gmr_emitter_state* state = FirstEmitter(stage);
    gmr_particle_soa* p = Arrays(stage, state);
    std::vector<uint32_t> slots = Slots(stage, state);
    // Lane 0 wrapped round a looping path (start flag, no restart), lane 1 restarted its life,
    // lane 2 lives on, lane 3 never had a sprite.
    const uint32_t flags[4] = {gmr_particle_life_started, gmr_particle_life_started | 3u, 0u, 0u};
    const uint32_t previous[4] = {40u, 41u, 42u, 0xFFFFFFFFu};
    // The pass clears the start flags and stores new sprite indexes, so both inputs must be put
    // back before the second pass. Otherwise all four lanes would look like particles living on.
    auto reset = [&] {
        for (uint32_t i = 0; i < 4; ++i) p->flags[slots[i]] = flags[i], p->sprite_index[slots[i]] = previous[i];
    };
    reset();
    gmr_control_work_item item = Item(stage, 0);
    RunPass(&item);
    const uint32_t own = stage->sprite_buffer_index << 30, other = own ^ 0x40000000u;
    const uint32_t unordered[4] = {0u | own, 1u | own, 42u | other, 3u | own};
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(Sprites(stage)[i].captured_index, unordered[i]) << i;
        EXPECT_EQ(Sprites(stage)[i].image_frame & 0x8000u, i == 2 ? 0x8000u : 0u) << i;
        EXPECT_EQ(p->flags[slots[i]] & gmr_particle_life_started, 0u);
    }

    // Ordered by age: the restarted particle keeps naming its last sprite, unlinked.
    gmr_effect_state* running = Effect(stage, effect_index);
    running->draw_order_flags |= gmr_effect_draw_order_by_age;
    // The same list that Item hands to the pass, since both pick it by the layer and its current
    // buffer. It is filled by hand because no step runs between setting the draw order and the
    // pass.
    gmr_vector<gmr_depth_index>* list = &running->depth_lists[0][running->depth_buffer_index[0]];
    list->current_size = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        // The entry holds the bank above bit 20 and the particle's row below it. The particle's
        // depth index names its entry in return, and the two must agree for the pass to write
        // sprite and depth to the same place. The depth starts at 0 so that the value checked
        // later must come from the pass.
        list->push_back(gmr_depth_index{state->particle_bank << 20 | slots[i], 0.0f});
        p->depth_index[slots[i]] = i;
    }
    running->layer_sprite_count[0] = 4;
    reset();
    state->control_flags |= gmr_control_wrap_single_sprite;
    item = Item(stage, 0);
    RunPass(&item);
    // Only lane 1 differs from the unordered result: it names sprite 41 in the other buffer but
    // still has no link bit. The wrapped lane 0 and lane 3, which had no sprite, keep naming
    // themselves. The emitter's wrap flag adds the seam bit 0x80000000 to all four.
    const uint32_t ordered[4] = {0u | own, 41u | other, 42u | other, 3u | own};
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(Sprites(stage)[i].captured_index, ordered[i] | 0x80000000u) << i;
        EXPECT_EQ(Sprites(stage)[i].image_frame & 0x8000u, i == 2 ? 0x8000u : 0u) << i;
        const gmr_vec3 at = Sprites(stage)[i].position; // the camera is at the origin
        EXPECT_EQ(list->data[i].depth, at.x * at.x + at.y * at.y + at.z * at.z) << "each entry gets the squared camera distance";
    }
    state->control_flags &= ~(uint32_t)gmr_control_wrap_single_sprite;
    running->draw_order_flags &= ~(uint32_t)gmr_effect_draw_order_by_age;
}

TEST_F(SpriteOutput, WritesStayInsideTheReservedRangeAndTheBuffer)
{
    gmr_stage* stage = FourParticles();
    gmr_emitter_state* state = FirstEmitter(stage);
    gmr_particle_soa* p = Arrays(stage, state);
    // There must be room behind the four sprites, or a write past the end of the range would have
    // no filled sprite to show up in.
    ASSERT_GE(stage->sprites.capacity, 8u);
    gmr_sprite_instance* sprites = Sprites(stage);
    const uint32_t sentinel = 0xA5A5A5A5u;
    // Fills the whole capacity and not only the part in use, so that overruns show as well. The
    // byte 0xA5 repeated gives the sentinel word, and checking words 0 and 11 covers both ends of
    // a 48-byte sprite.
    auto fill = [&] { memset(sprites, 0xA5, sizeof(gmr_sprite_instance) * stage->sprites.capacity); };
    auto untouched = [&](uint32_t i) { return Word(sprites[i], 11) == sentinel && Word(sprites[i], 0) == sentinel; };

    // Counts that claim more than the emitter reserved, and a buffer shorter than the claim.
    fill();
    // The emitter has reserved two sprites, while the bank still holds four particles and the
    // item's end is pushed out by 100 more. The reservation must win, so only sprites 0 and 1 may
    // be written.
    state->particle_count = 2;
    gmr_control_work_item item = Item(stage, 0);
    item.sprite_end += 100;
    RunPass(&item);
    EXPECT_FALSE(untouched(0));
    EXPECT_FALSE(untouched(1));
    for (uint32_t i = 2; i < stage->sprites.capacity; ++i) EXPECT_TRUE(untouched(i)) << i;
    EXPECT_EQ(p->sprite_index[Slots(stage, state)[3]], 0xFFFFFFFFu) << "a sprite not placed leaves no link";

    fill();
    // Now the reservation is far larger than needed and the buffer's current size of 3 is the
    // limit. The fourth particle has a place within the capacity but beyond that size, so its
    // sprite must stay as filled.
    state->particle_count = 1000;
    stage->sprites.current_size = 3;
    item = Item(stage, 0);
    RunPass(&item);
    for (uint32_t i = 3; i < stage->sprites.capacity; ++i) EXPECT_TRUE(untouched(i)) << i;

    // Ordered: depth slots far outside the list write nothing.
    fill();
    stage->sprites.current_size = 4;
    gmr_effect_state* running = Effect(stage, effect_index);
    running->draw_order_flags |= gmr_effect_draw_order_by_depth;
    running->layer_sprite_count[0] = 4;
    gmr_vector<gmr_depth_index>* list = &running->depth_lists[0][running->depth_buffer_index[0]];
    list->current_size = 0;
    for (uint32_t i = 0; i < 4; ++i) list->push_back(gmr_depth_index{0, 0.0f});
    // The reservation is still 1000 and the buffer has room for all four again, so only the check
    // against the depth list can stop these writes. Even sprite 0 has to stay untouched.
    for (uint32_t s : Slots(stage, state)) p->depth_index[s] = 0x7FFFFFF0u;
    item = Item(stage, 0);
    RunPass(&item);
    for (uint32_t i = 0; i < stage->sprites.capacity; ++i) EXPECT_TRUE(untouched(i)) << i;
    running->draw_order_flags &= ~(uint32_t)gmr_effect_draw_order_by_depth;
}

TEST_F(SpriteOutput, SpawnSourcesShareTheirSpritePositions)
{
    emitter->state_flags |= gmr_state_spawn_location_source | gmr_state_relative_position;
    Graph(gmr_graph_base_amount, 300.0f);
    Graph(gmr_graph_base_life, 200.0f);
    Graph(gmr_graph_base_velocity, 2.0f);
    Overtime(gmr_graph_overtime_velocity, 1.0f);
    gmr_UpdateEmitterMaxLife(emitter);
    Compile();
    gmr_stage* stage = Start();
    // Moves the effect away from the origin. The emitter is relative, so a sprite's position then
    // differs from the particle's local one, and the comparison shows that the shared location is
    // the sprite's.
    gmr_SetEffectPosition(stage, effect_index, gmr_vec3{3.0f, -1.0f, 2.0f});
    for (uint32_t step = 0; step < 20; ++step) {
        Step(stage);
        gmr_emitter_state* state = FirstEmitter(stage);
        ASSERT_NE(state->spawn_location_bank, gmr_INVALID);
        gmr_spawn_location_soa* locations = &stage->spawn_location_banks[state->spawn_location_bank];
        gmr_particle_soa* p = Arrays(stage, state);
        if (step > 2) {
            EXPECT_GT(Bank(stage, state)->current_size, 10u);
        }
        for (uint32_t s : Slots(stage, state)) {
            const gmr_sprite_instance& sprite = Sprites(stage)[p->sprite_index[s] & 0x0FFFFFFFu];
            // Spawn locations use the same rows as the particle bank, so row s is the same
            // particle in both. The values must be equal exactly, as they are copies of one
            // result.
            EXPECT_EQ(locations->position_x[s], sprite.position.x);
            EXPECT_EQ(locations->position_y[s], sprite.position.y);
            EXPECT_EQ(locations->position_z[s], sprite.position.z);
            // Captured before the age phase moved the life on.
            EXPECT_LE(locations->life_fraction[s], 1.0f);
            // The particle's life has since moved on by one step, kStep / 200 for a life of 200,
            // so that share is taken off again before comparing. The small tolerance covers the
            // rounding of adding and subtracting it.
            EXPECT_NEAR(locations->life_fraction[s], fminf(p->life_fraction[s] - (float)(kStep / 200.0), 1.0f), 1e-4f);
        }
    }
}

TEST_F(SpriteOutput, OrientationAddsSpinAndTheEmitterAngle)
{
    gmr_stage* stage = FourParticles();
    gmr_emitter_state* state = FirstEmitter(stage);
    gmr_particle_soa* p = Arrays(stage, state);
    std::vector<uint32_t> slots = Slots(stage, state);

    // 2D: the emitter's roll joins the particle's own angle.
    const float rolls[4] = {0.0f, 0.7f, -2.5f, 3.9f};
    // The angle of 0.3 is first added here and later by the pass from the emitter's roll. Both are
    // the same float addition, so the two results can be compared bit for bit.
    for (uint32_t i = 0; i < 4; ++i) p->rotations[slots[i]] = Bits(rolls[i] + 0.3f);
    gmr_control_work_item item = Item(stage, 0);
    RunPass(&item);
    // Copied out, because the second pass writes over the same sprites.
    uint32_t plain[4][2];
    for (uint32_t i = 0; i < 4; ++i) plain[i][0] = Sprites(stage)[i].orientation_xy, plain[i][1] = Sprites(stage)[i].orientation_zw;
    for (uint32_t i = 0; i < 4; ++i) p->rotations[slots[i]] = Bits(rolls[i]);
    state->world_rotation.z = 0.3f;
    state->property_flags |= gmr_property_relative_angle;
    item = Item(stage, 0);
    RunPass(&item);
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(Sprites(stage)[i].orientation_xy, plain[i][0]) << i;
        EXPECT_EQ(Sprites(stage)[i].orientation_zw, plain[i][1]) << i;
    }

    // 3D: three packed angles, then conj(E) x P against a scalar computation.
    state->control_flags |= gmr_control_billboard_3d;
    const gmr_quaternion e = {0.8f, 0.36f, 0.0f, 0.48f};
    // The relative-angle flag and the roll of 0.3 are still set from the 2D part. The expected
    // value below uses only this rotation, so the roll must not be added a second time for 3D
    // billboards.
    state->rotation = e;
    const float angles[4][3] = {{0.1f, 0.2f, 0.3f}, {-1.0f, 2.0f, 0.5f}, {3.0f, -3.0f, 1.5f}, {0.0f, 0.0f, 0.0f}};
    for (uint32_t i = 0; i < 4; ++i) p->rotations[slots[i]] = gmr__pack_rotations(angles[i][0], angles[i][1], angles[i][2]);
    item = Item(stage, 0);
    RunPass(&item);
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t packed = p->rotations[slots[i]];
        float half_sin[3], half_cos[3];
        for (uint32_t k = 0; k < 3; ++k) {
            // The angles are read back from the packed word, because ten bits hold them only in
            // steps of 2 pi / 511, about 0.012. The first angle is in bits 20 to 29. A field of
            // 511 means 0 and a field of 0 means -2 pi, and the final factor of 0.5 gives the half
            // angle a quaternion needs.
            const uint32_t n = packed >> (20 - 10 * k) & 0x3FF;
            gmr__sincos_reference(((float)n / 511.0f - 1.0f) * GMR_TWO_PI * 0.5f, &half_sin[k], &half_cos[k]);
        }
        // The quaternion of the three turns combined. With only the first angle set it reduces to
        // x = sa and w = ca, with only the second to y = sb, and with only the third to z = sc.
        const float sa = half_sin[0], ca = half_cos[0], sb = half_sin[1], cb = half_cos[1], sc = half_sin[2], cc = half_cos[2];
        const float x = cc * cb * sa + ca * sb * sc, y = cc * ca * sb - cb * sa * sc;
        const float z = cb * ca * sc - cc * sb * sa, w = cc * cb * ca + sb * sa * sc;
        uint32_t xy, zw;
        PackedQuaternion(e.w * x - e.x * w - e.y * z + e.z * y, e.w * y + e.x * z - e.y * w - e.z * x,
                         e.w * z - e.x * y + e.y * x - e.z * w, e.w * w + e.x * x + e.y * y + e.z * z, &xy, &zw);
        const uint32_t got[2] = {Sprites(stage)[i].orientation_xy, Sprites(stage)[i].orientation_zw};
        const uint32_t want[2] = {xy, zw};
        // One count of tolerance per half, since a tiny difference between the scalar and the
        // four-lane result can put the truncated values on either side of a whole number.
        for (uint32_t k = 0; k < 2; ++k) {
            EXPECT_NEAR(Signed16(got[k], 0), Signed16(want[k], 0), 1) << i;
            EXPECT_NEAR(Signed16(got[k], 16), Signed16(want[k], 16), 1) << i;
        }
    }
    state->control_flags &= ~(uint32_t)gmr_control_billboard_3d;
    state->property_flags &= ~(uint32_t)gmr_property_relative_angle;
}

// Flat sprites only turn about one axis, so the pass must give the same words as the general
// kernel does with the first two angles at zero.
TEST_F(SpriteOutput, FlatSpritesMatchThePackedEulerKernelBitForBit)
{
    gmr_stage* stage = FourParticles();
    gmr_emitter_state* state = FirstEmitter(stage);
    gmr_particle_soa* p = Arrays(stage, state);
    std::vector<uint32_t> slots = Slots(stage, state);
    uint32_t seed = 12345;
    for (int round = 0; round < 64; ++round) {
        alignas(16) float rolls[4];
        for (uint32_t i = 0; i < 4; ++i) {
            // A fixed seed and a multiplication that wraps at 32 bits give the same angles in each
            // run, so a failure can be repeated.
            seed = seed * 1664525u + 1013904223u;
            // The top 24 bits convert to float exactly and give a fraction from 0 up to but not
            // including 1. The first 32 rounds cover about -6 to 6, roughly one turn each way, and
            // the rest about -2000 to 2000, where many whole turns have to be taken off first.
            rolls[i] = ((float)(seed >> 8) / 16777216.0f - 0.5f) * (round < 32 ? 12.0f : 4000.0f);
            p->rotations[slots[i]] = Bits(rolls[i]);
        }
        gmr_control_work_item item = Item(stage, 0);
        RunPass(&item);
        const gmr_float4 zero = gmr__f4_splat(gmr_float4{}, 0.0f);
        gmr_int4 a, b;
        gmr__euler_to_quaternion_wide(zero, zero, gmr__f4_load(gmr_float4{}, rolls), &a, &b);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(Sprites(stage)[i].orientation_xy, (uint32_t)gmr__i4_lane(a, i)) << rolls[i];
            EXPECT_EQ(Sprites(stage)[i].orientation_zw, (uint32_t)gmr__i4_lane(b, i)) << rolls[i];
        }
    }
}

TEST_F(SpriteOutput, GraphsReadAsTheSharedEvaluationAtAnyLife)
{
    // A flat graph (constant easing), a straight one and an eased one, at lives inside and outside
    // their range: the stretch word is the shared four-lane evaluation times the effect's stretch,
    // bit for bit. The flat graph keeps its value where the life is NaN or infinite.
    gmr_stage* stage = FourParticles();
    gmr_emitter_state* state = FirstEmitter(stage);
    gmr_particle_soa* p = Arrays(stage, state);
    std::vector<uint32_t> slots = Slots(stage, state);
    gmr_graph* graph = &gmr_GetGraphSet(library, emitter->property_graph_set)
                            ->graphs.data[gmr__graph_slot(gmr_graph_overtime_stretch, gmr_graph_set_emitter)];
    alignas(16) const float lives[4] = {0.25f, NAN, INFINITY, -2.0f};
    const uint32_t easings[] = {gmr_easing_constant, gmr_easing_linear, gmr_easing_ease_in_quad};
    for (uint32_t easing : easings) {
        // Each easing starts again from a flat graph at 0.5, so nothing from the round before
        // remains in the nodes.
        Overtime(gmr_graph_overtime_stretch, 0.5f);
        Compile(); // one node: a flat graph
        if (easing != gmr_easing_constant) {
            ASSERT_EQ(graph->nodes.current_size, 2u);
            // Raising the second node and both its handles to 3 turns the flat graph into one that
            // runs from 0.5 to 3. It has to be compiled again before the pass can see the change.
            gmr_graph_node* end = &graph->nodes[1];
            end->value = end->left_handle_value = end->right_handle_value = 3.0f;
            graph->easing_type = easing;
            Compile();
        }
        // For the flat graph the test does not set the easing itself, so this checks that the
        // graph really is in the constant case before its results are compared.
        ASSERT_EQ(graph->easing_type, easing);
        for (uint32_t i = 0; i < 4; ++i) p->life_fraction[slots[i]] = lives[i];
        gmr_control_work_item item = Item(stage, 0);
        item.effect_stretch = 1.5f;
        RunPass(&item);
        // Linear graphs are evaluated without an easing function, which a null pointer stands for.
        const gmr__easing_function_wide curve = easing == gmr_easing_linear ? nullptr : gmr__get_easing_function_wide(easing);
        alignas(16) float want[4];
        gmr__f4_store(want, gmr__overtime_value4(graph, curve, gmr__f4_load(gmr_float4{}, lives)));
        // Compared as bits, because a NaN is not equal to itself as a float and such a lane would
        // fail even with matching results.
        for (uint32_t i = 0; i < 4; ++i)
            EXPECT_EQ(Bits(Sprites(stage)[i].stretch), Bits(want[i] * 1.5f)) << "easing " << easing << ", life " << lives[i];
        // The value is written out as 0.5 x 1.5 = 0.75, so that the flat case does not rest on the
        // shared evaluation alone, which could be wrong in the same way as the pass.
        if (easing == gmr_easing_constant) {
            for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(Sprites(stage)[i].stretch, 0.75f) << lives[i];
        }
    }
}

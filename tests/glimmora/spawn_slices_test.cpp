// A point emitter's large spawn split over the workers: every slice starts its passes' random
// streams and its running age where the whole spawn would be at its first particle, so the
// particles come out byte for byte as the inline run makes them, whatever the thread count. The
// emitters cover each stream a pass draws from (and the settings that change how often it draws);
// those whose draws vary by particle are never split.

#include "determinism_fixture.h"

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
            }
        }
    }

    // The effect of `cases`' emitters stepped unevenly on a threaded stage: the bytes of three
    // moments, and how many slices the steps handed out.
    std::vector<uint8_t> Run(const std::vector<SliceCase>& cases, uint32_t* slices)
    {
        Graph(gmr_graph_base_amount, 0.0f); // the fixture's own emitter stays empty
        for (const SliceCase& c : cases) Emitter(c);
        Paths();
        gmr_CompileEffectOvertimeGraphs(effect, 1);
        setup.max_particles = 60000;
        gmr_stage* stage = StartThreaded(29);
        EXPECT_NE(gmr_AddEffectToStage(stage, effect), gmr_INVALID);
        std::vector<uint8_t> bytes;
        *slices = 0;
        for (uint32_t step = 0; step < 12; ++step) {
            Step(stage, step % 5 == 2 ? 23.0 : kStep);
            *slices += stage->spawn_slice_count;
            if (step % 4 == 3) AppendSpawned(&bytes, stage);
        }
        EXPECT_GT(gmr_GetParticleCount(stage), 500u * cases.size());
        return bytes;
    }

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
            {"splatter", false, [](T* t, gmr_effect_descriptor* e) { t->Set(e, gmr_graph_property_splatter, 0.5f); }},
            // Lifetimes from 0.5 ms up: the few first draws of 1 ms or less are kept without a second.
            {"some lives under a millisecond", false,
             [](T* t, gmr_effect_descriptor* e) {
                 t->Set(e, gmr_graph_base_life, 0.5f);
                 t->Set(e, gmr_graph_variation_life, 200.0f);
             }},
        };
    }
};

TEST_F(DeterminismOfSpawnSlices, SameParticlesAtEveryThreadCount)
{
    uint32_t slices = 0;
    ExpectSameBytesAtEveryThreadCount([&] {
        const std::vector<uint8_t> bytes = Run(Cases(), &slices);
        if (threads > 1)
            EXPECT_GE(slices, 4u * 2u * 8u) << "the splittable emitters' spawns were split at " << threads << " threads";
        else
            EXPECT_EQ(slices, 0u);
        return bytes;
    });
}

// Which spawns split: each emitter alone, with workers.
TEST_F(DeterminismOfSpawnSlices, OnlySpawnsWithFixedDrawsSplit)
{
    const std::vector<SliceCase> cases = Cases();
    for (size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(cases[k].name);
        TearDown();
        threads = 4;
        SetUp();
        uint32_t slices = 0;
        Run({cases[k]}, &slices);
        EXPECT_EQ(slices > 0, cases[k].sliced);
    }
}

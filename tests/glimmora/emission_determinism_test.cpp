// One seed gives the same particles whatever the worker count, for the emission types that spawn
// on something other than a shape: paths with rotated copies (renewed by lifetime, started by the
// stagger, walked as a grid), paths used as trajectories, and two Other Emitter emitters, one
// continuous and one single-shot, reading the same source while it spawns.

#include "spawn_fixture.h"

#include <bit>
#include <vector>

class DeterminismOfEmission : public SpawnTest
{
protected:
    int32_t requested_threads() const override { return threads; }

    gmr_effect_descriptor* PathEmitter(const char* name, float rate, uint32_t state_flags, uint32_t property_flags)
    {
        gmr_effect_descriptor* e = AddEmitter(effect, name);
        Graph(gmr_graph_base_amount, rate, e);
        Graph(gmr_graph_base_life, 400.0f, e);
        Graph(gmr_graph_variation_life, 300.0f, e);
        Graph(gmr_graph_property_emitter_width, 2.0f, e);
        Graph(gmr_graph_property_emitter_height, 1.0f, e);
        Graph(gmr_graph_property_emitter_depth, 2.0f, e);
        Graph(gmr_graph_property_arc_size, 1.5f, e);
        Graph(gmr_graph_property_emission_range, 0.4f, e);
        Properties(e)->emission_type = gmr_emission_path;
        Properties(e)->grid_rows = 6.0f;
        Motion(e)->emission_direction = 5;
        Motion(e)->spawn_impulse = 1.0f;
        e->state_flags |= state_flags;
        e->property_flags |= property_flags;
        e->path_index = gmr_AddEmitterPath(library);
        gmr_emitter_path* path = &library->paths[e->path_index];
        path->path_rotation_range = 1.0f;
        path->maximum_active_paths = 3;
        path->maximum_path_cycles = 0;
        gmr_BuildPath(path);
        return e;
    }

    std::vector<uint32_t> Run()
    {
        Graph(gmr_graph_base_amount, 2000.0f);
        Graph(gmr_graph_base_life, 300.0f);
        Graph(gmr_graph_variation_life, 200.0f);

        gmr_effect_descriptor* renewed = PathEmitter("renewed", 3000.0f, 0, 0);
        library->paths[renewed->path_index].path_rotation_lifetime = 100.0f;
        gmr_effect_descriptor* walked =
            PathEmitter("walked", 2000.0f, gmr_state_spawn_on_grid | gmr_state_grid_spawn_clockwise, 0);
        library->paths[walked->path_index].path_rotation_stagger = 40.0f;
        PathEmitter("trajectory", 1000.0f, 0, gmr_property_use_path_as_trajectory);

        gmr_effect_descriptor* seekers[2];
        for (uint32_t k = 0; k < 2; ++k) {
            gmr_effect_descriptor* e = seekers[k] = AddEmitter(effect, k ? "bursts" : "stream");
            Properties(e)->emission_type = gmr_emission_other_emitter;
            Graph(gmr_graph_base_life, 200.0f, e);
            Graph(gmr_graph_variation_life, 100.0f, e);
            Graph(gmr_graph_base_width, 1.0f, e);
            Graph(gmr_graph_property_splatter, 0.5f, e);
        }
        Graph(gmr_graph_base_amount, 3000.0f, seekers[0]);
        seekers[1]->state_flags |= gmr_state_single;
        Properties(seekers[1])->spawn_amount = 2;
        Paths();
        for (gmr_effect_descriptor* e : seekers) Properties(e)->paired_emitter_hash = emitter->path_hash;
        gmr_UpdateSpawnSourceFlags(effect);
        for (uint32_t i = 0; i < effect->children.current_size; ++i) {
            gmr_effect_descriptor* e = effect->children.data[i];
            gmr_UpdateEmitterStateFlags(e);
            gmr_UpdateEmitterControlFlags(e);
            gmr_UpdateEmitterMaxLife(e);
        }
        gmr_CompileEffectOvertimeGraphs(effect, 1);
        setup.control_batch_size = 64;
        gmr_stage* stage = Start(33);
        Step(stage, kStep, 40);

        std::vector<uint32_t> bits;
        uint32_t live = 0;
        for (uint32_t m = 0; m < Emitters(stage, effect_index).current_size; ++m) {
            const gmr_emitter_state* state = Emitter(stage, Emitters(stage, effect_index).data[m]);
            const gmr_particle_soa* p = Arrays(stage, state);
            uint32_t n = 0;
            for (uint32_t slot : Slots(stage, state)) {
                const float values[] = {p->position_x[slot], p->position_y[slot], p->position_z[slot],
                                        p->velocity_x[slot], p->path_position[slot], p->path_offset[slot],
                                        p->intensity_factor[slot]};
                for (float v : values) bits.push_back(std::bit_cast<uint32_t>(v));
                bits.push_back(p->uid[slot]);
                bits.push_back(p->flags[slot]);
                bits.push_back(p->direction[slot]);
                bits.push_back((uint32_t)(p->orientation[slot] >> 32));
                ++n;
            }
            EXPECT_GT(n, 0u) << "emitter " << m;
            bits.push_back(state->active_paths);
            live += n;
        }
        EXPECT_GT(live, 500u);
        return bits;
    }

    int32_t threads = 1;
};

TEST_F(DeterminismOfEmission, SameParticlesWhateverTheWorkerCount)
{
    const std::vector<uint32_t> inline_run = Run();
    TearDown();
    threads = 4;
    SetUp();
    EXPECT_TRUE(Run() == inline_run) << "particles differ between inline and worker runs";
}

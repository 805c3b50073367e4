// One seed gives the same ribbons whatever the worker count: buckets updated in parallel, static
// ribbons with random sizes, splatter, widths and lives, lag, single-shot restarts, and particles
// spawned on the ribbons, while the geometry budget is not reached.

#include "ribbon_fixture.h"

#include <bit>
#include <vector>

class DeterminismRibbons : public RibbonTest
{
protected:
    int32_t requested_threads() const override { return threads; }

    template <class T> static void Append(std::vector<uint32_t>* out, const T* data, uint32_t count)
    {
        static_assert(sizeof(T) % 4 == 0, "whole words");
        const size_t start = out->size();
        out->resize(start + (size_t)count * sizeof(T) / 4);
        if (count) memcpy(out->data() + start, data, (size_t)count * sizeof(T));
    }

    std::vector<uint32_t> Run()
    {
        // Three buckets, one shared by two emitters; every random draw of the spawn is in play.
        gmr_effect_descriptor* twin = AddRibbon("twin");
        gmr_effect_descriptor* wide = AddRibbon("wide", 64);
        gmr_effect_descriptor* loose = AddRibbon("loose", 96);
        gmr_effect_descriptor* all[] = {ribbon, twin, wide, loose};
        for (gmr_effect_descriptor* each : all) {
            RibbonGraph(gmr_graph_base_amount, 300.0f, each);
            RibbonGraph(gmr_graph_base_life, 120.0f, each);
            RibbonGraph(gmr_graph_variation_life, 80.0f, each);
            RibbonGraph(gmr_graph_variation_width, 0.5f, each);
            RibbonGraph(gmr_graph_property_splatter, 0.25f, each);
            RibbonGraph(gmr_graph_property_emitter_width, 2.0f, each);
            RibbonGraph(gmr_graph_overlength_width, 1.5f, each);
            library->paths[each->path_index].path_rotation_range = 1.0f;
        }
        wide->state_flags |= gmr_state_relative_position;
        wide->ribbon_flags |= gmr_ribbon_lag;
        loose->state_flags |= gmr_state_single;
        gmr_GetEmitterProperties(loose)->spawn_amount = 6;
        gmr_GetEmitterProperties(loose)->spawn_amount_variation = 3;
        gmr_GetEmitterProperties(loose)->single_shot_limit = 2;
        twin->state_flags |= gmr_state_spawn_location_source;
        Properties()->emission_type = gmr_emission_spawn_on_ribbon;
        Properties()->paired_emitter_hash = twin->path_hash;
        Graph(gmr_graph_base_amount, 900.0f);
        Graph(gmr_graph_property_splatter, 0.5f);
        // Drawn in order, every spawn entry waits on the step's deferred list until all emitters are
        // updated: none runs while the update still writes its emitter's age.
        effect->effect_flags |= gmr_effect_draw_order_by_age;

        gmr_stage* stage = Start(33);
        std::vector<uint32_t> bits;
        for (uint32_t step = 0; step < 30; ++step) {
            gmr_SetEffectPosition(stage, effect_index, gmr_vec3{0.1f * (float)step, 0.0f, 0.0f});
            Step(stage, kRibbonStep);
            // Every bucket's range was counted once, whatever the order its item ran in.
            uint64_t vertices = 0;
            for (uint32_t b = 0; b < stage->ribbon_buckets.size(); ++b) {
                const gmr_ribbon_bucket* bucket = &stage->ribbon_buckets.data.data[b];
                if (bucket->first_live_segment <= bucket->last_segment)
                    vertices += (uint64_t)(bucket->last_segment - bucket->first_live_segment + 1) * bucket->segment_count * 4u;
            }
            EXPECT_EQ(stage->ribbon_counter, vertices) << "step " << step;
        }
        uint32_t segments = 0;
        for (uint32_t b = 0; b < stage->ribbon_buckets.size(); ++b) {
            const gmr_ribbon_bucket* bucket = &stage->ribbon_buckets.data.data[b];
            const uint32_t rows = bucket->segment_store.current_size;
            Append(&bits, bucket->segment_arrays.segments, rows);
            Append(&bits, bucket->segment_arrays.age, rows);
            Append(&bits, bucket->segment_arrays.lifetime, rows);
            Append(&bits, bucket->segment_arrays.image_frame, rows);
            Append(&bits, bucket->path_points.data, bucket->path_points.current_size);
            bits.push_back(bucket->live_segments);
            segments += bucket->live_segments;
        }
        Append(&bits, stage->gpu_emitters.data, stage->gpu_emitters.current_size);
        const gmr_emitter_state* state = FirstEmitter(stage);
        const gmr_particle_soa* p = Arrays(stage, state);
        uint32_t particles = 0;
        for (uint32_t slot : Slots(stage, state)) {
            const float values[] = {p->position_x[slot], p->position_y[slot], p->position_z[slot], p->path_position[slot]};
            for (float v : values) bits.push_back(std::bit_cast<uint32_t>(v));
            bits.push_back(p->uid[slot]);
            ++particles;
        }
        EXPECT_GT(segments, 20u);
        EXPECT_GT(particles, 50u);
        EXPECT_EQ(gmr_GetRibbonCount(stage), segments);
        return bits;
    }

    int32_t threads = 1;
};

TEST_F(DeterminismRibbons, SameRibbonsWhateverTheWorkerCount)
{
    const std::vector<uint32_t> inline_run = Run();
    TearDown();
    threads = 4;
    SetUp();
    EXPECT_TRUE(Run() == inline_run) << "ribbons differ between inline and worker runs";
}

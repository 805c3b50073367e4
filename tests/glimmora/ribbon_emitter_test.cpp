// Ribbon emitter update: spawn timing, single emitters, delays, the transform and the GPU emitter
// record, and the lag history with its 16 samples.

#include "ribbon_fixture.h"

#include <math.h>

class RibbonEmitter : public RibbonTest
{
protected:
    gmr_stage* Begin() { return Start(); }
    void Run(gmr_stage* stage, uint32_t steps = 1) { Step(stage, kRibbonStep, steps); }
    static uint32_t LiveCount(gmr_stage* stage) { return BucketOf(stage, Ribbon(stage))->live_segments; }
};

TEST_F(RibbonEmitter, SegmentsFollowTheRateWithTheCarriedAccumulator)
{
    struct Case {
        float per_second;
        uint32_t expected[6]; // live segments after each 10 ms step
    } cases[] = {
        {100.0f, {1, 2, 3, 4, 5, 6}},
        // Half a segment a step: the first step only arms the accumulator, then one every second step.
        {50.0f, {0, 1, 1, 2, 2, 3}},
        {300.0f, {3, 6, 9, 12, 15, 18}},
        {0.0f, {0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        RibbonGraph(gmr_graph_base_amount, c.per_second);
        gmr_stage* stage = Begin();
        for (uint32_t step = 0; step < 6; ++step) {
            Run(stage);
            EXPECT_EQ(LiveCount(stage), c.expected[step]) << c.per_second << " a second, step " << step;
        }
        EXPECT_EQ(Ribbon(stage)->live_segment_count, (int32_t)c.expected[5]);
        EXPECT_EQ(Live(stage).size(), c.expected[5]);
        gmr_FreeStage(stage);
    }
}

TEST_F(RibbonEmitter, SingleEmitterSpawnsItsAmountOnceWhenItStarts)
{
    ribbon->state_flags |= gmr_state_single;
    gmr_emitter_properties* properties = gmr_GetEmitterProperties(ribbon);
    properties->spawn_amount = 5;
    properties->spawn_amount_variation = 4;
    gmr_stage* stage = Begin();
    Run(stage);
    const uint32_t first = LiveCount(stage);
    EXPECT_GE(first, 5u);
    EXPECT_LE(first, 9u);
    EXPECT_TRUE(Ribbon(stage)->run_flags & gmr_ribbon_run_static_spawned);
    Run(stage, 10);
    EXPECT_EQ(LiveCount(stage), first);
    gmr_FreeStage(stage);

    // The share of the variation is random: some seed gives more than the bare amount. (Small
    // seeds start the generator on near-zero draws, so the seeds are spread over 64 bits.)
    bool varied = false;
    for (uint64_t k = 1; k < 12 && !varied; ++k) {
        gmr_stage* again = Start(k * 0x9E3779B97F4A7C15ull);
        Run(again);
        varied = LiveCount(again) > 5;
        gmr_FreeStage(again);
    }
    EXPECT_TRUE(varied);
}

TEST_F(RibbonEmitter, DelayedEmitterWaitsAndKeepsItsEffectAlive)
{
    ribbon->delay_spawning = 25.0f;
    gmr_stage* stage = Begin();
    Run(stage, 2);
    EXPECT_EQ(LiveCount(stage), 0u);
    EXPECT_EQ(Ribbon(stage)->age, 0.0f);
    EXPECT_EQ(Effect(stage, effect_index)->active_emitters, 1u) << "the waiting ribbon counts as active";
    Run(stage);
    EXPECT_EQ(LiveCount(stage), 1u);
    EXPECT_EQ(Ribbon(stage)->age, 10.0f);
    // Live segments keep the effect from idling towards expiry.
    Run(stage, 150);
    EXPECT_EQ(Effect(stage, effect_index)->idle_time, 0.0f);
    EXPECT_FALSE(Effect(stage, effect_index)->run_flags & gmr_effect_run_expiring);
    gmr_FreeStage(stage);
}

TEST_F(RibbonEmitter, TransformAndGpuRecord)
{
    gmr_ribbon_emitter_properties* properties = gmr_GetRibbonEmitterProperties(ribbon);
    properties->ribbon_shader_type = 3;
    properties->ribbon_noise_octaves = 2;
    properties->ribbon_noise_algorithm = 1;
    properties->ribbon_noise_lock_rate = 0.25f;
    ribbon->gpu_graph_index = 17;
    gmr_graph_set* transforms = gmr_GetGraphSet(library, ribbon->transform_graph_set);
    SetGraph(&transforms->graphs.data[gmr_graph_transform_translate_x - gmr_graph_transform_roll], 0.5f);

    struct Case {
        bool relative, noise;
    } cases[] = {{true, true}, {false, false}};
    for (const Case& c : cases) {
        ribbon->state_flags = (ribbon->state_flags & ~(uint32_t)gmr_state_relative_position) |
                              (c.relative ? (uint32_t)gmr_state_relative_position : 0u);
        ribbon->ribbon_flags = (ribbon->ribbon_flags & ~(uint32_t)gmr_ribbon_noise) | (c.noise ? (uint32_t)gmr_ribbon_noise : 0u);
        gmr_stage* stage = Begin();
        gmr_SetEffectPosition(stage, effect_index, gmr_vec3{1.0f, 2.0f, 3.0f});
        Run(stage);
        const gmr_ribbon_emitter_state* state = Ribbon(stage);
        const gmr_gpu_emitter_state* record = &stage->gpu_emitters.data[state->gpu_emitter];
        EXPECT_EQ(state->world_position.x, 1.5f);
        EXPECT_EQ(state->world_position.z, 3.0f);
        EXPECT_EQ(state->previous_world_position.x, 1.5f) << "the first step has nothing to move from";
        gmr_SetEffectPosition(stage, effect_index, gmr_vec3{2.0f, 2.0f, 3.0f});
        Run(stage);
        EXPECT_EQ(state->previous_world_position.x, 1.5f);
        EXPECT_EQ(state->world_position.x, 2.5f);

        EXPECT_EQ(record->graph_index, 17u);
        EXPECT_EQ(record->shader_type, 3u);
        EXPECT_EQ(record->position.x, c.relative ? 2.5f : 0.0f);
        EXPECT_EQ(record->previous_position.x, c.relative ? 1.5f : 0.0f);
        EXPECT_EQ(record->age, 20.0f);
        EXPECT_EQ(record->path_point_count, 32u);
        EXPECT_EQ(record->noise[3], 0.25f);
        EXPECT_EQ(record->noise_word, c.noise ? 0x21u : 0u);
        EXPECT_EQ(record->rotation, 0x7FFF000000000000ull);
        EXPECT_EQ(record->morph_path_point_start, gmr_INVALID);
        EXPECT_EQ(record->effect_word, (uint32_t)effect->user_data);
        EXPECT_EQ(record->lag_time, 0.0f) << "no lag without the lag flag";
        gmr_FreeStage(stage);
    }
}

TEST_F(RibbonEmitter, LagHistoryAndSamplesFollowTheEmitter)
{
    ribbon->state_flags |= gmr_state_relative_position;
    ribbon->ribbon_flags |= gmr_ribbon_lag;
    const float lag_time = gmr_GetRibbonEmitterProperties(ribbon)->ribbon_lag_time;
    ASSERT_EQ(lag_time, 150.0f);
    gmr_stage* stage = Begin();
    // One unit of x per 10 ms step: the position is the lag clock / 10.
    for (uint32_t step = 1; step <= 60; ++step) {
        gmr_SetEffectPosition(stage, effect_index, gmr_vec3{(float)step, 4.0f, 0.0f});
        Run(stage);
        EXPECT_LE(Ribbon(stage)->lag_count, 20u);
    }
    const gmr_ribbon_emitter_state* state = Ribbon(stage);
    const gmr_gpu_emitter_state* record = &stage->gpu_emitters.data[state->gpu_emitter];
    EXPECT_EQ(state->lag_count, 20u);
    EXPECT_EQ(state->lag_clock, 600.0f);
    EXPECT_EQ(state->lag_history[state->lag_newest].time, 600.0f);
    EXPECT_EQ(state->lag_span, 160.0f);
    EXPECT_EQ(record->lag_span, 160.0f);
    EXPECT_EQ(record->lag_time, lag_time);
    for (uint32_t i = 0; i < 16; ++i) {
        // Sample i lies i / 15 of the span back along the straight track.
        const float expected = 60.0f - (float)i / 15.0f * 16.0f;
        EXPECT_NEAR(state->lag_sample_x[i], expected, 1e-3f) << "sample " << i;
        EXPECT_EQ(state->lag_sample_y[i], 4.0f);
        EXPECT_EQ(record->lag_positions[i], state->lag_sample_x[i]);
        EXPECT_EQ(record->lag_positions[16 + i], 4.0f);
        EXPECT_EQ(record->lag_rotations[i], 0x7FFF000000000000ull);
    }

    // Lag switched off: the history is dropped and the record says so.
    Ribbon(stage)->ribbon_flags &= ~(uint8_t)gmr_ribbon_lag;
    Run(stage);
    EXPECT_EQ(state->lag_count, 0u);
    EXPECT_EQ(record->lag_time, 0.0f);
    EXPECT_EQ(record->lag_span, 0.0f);
    gmr_FreeStage(stage);
}

TEST_F(RibbonEmitter, LagProfileInterpolatesBetweenHistoryEntries)
{
    gmr_ribbon_emitter_state state;
    memset((void*)&state, 0, sizeof(state));
    // Three entries, newest first at times 100, 80, 40; the clock stands at 100 and the span is 60.
    const float times[] = {40.0f, 80.0f, 100.0f};
    for (uint32_t i = 0; i < 3; ++i) {
        state.lag_history[i].time = times[i];
        state.lag_history[i].position = gmr_vec3{times[i], 0.0f, 0.0f};
        state.lag_history[i].rotation = gmr_quaternion{1.0f, 0.0f, 0.0f, 0.0f};
    }
    // The middle entry holds the same turn with the opposite sign: blends towards it take the short
    // way round instead of passing through a zero quaternion.
    state.lag_history[1].rotation = gmr_quaternion{-1.0f, 0.0f, 0.0f, 0.0f};
    state.lag_newest = 2;
    state.lag_count = 3;
    state.lag_clock = 100.0f;
    state.lag_span = 75.0f;
    gmr__build_ribbon_lag_profile(&state);
    for (uint32_t i = 0; i < 16; ++i) {
        const float d = (float)i / 15.0f * 75.0f;
        // Times 100 - d while the history reaches back that far; past the oldest entry, its position.
        const float expected = 100.0f - d >= 40.0f ? 100.0f - d : 40.0f;
        EXPECT_NEAR(state.lag_sample_x[i], expected, 1e-3f) << "sample " << i;
        const bool from_middle = d >= 20.0f && d < 60.0f;
        EXPECT_EQ(state.lag_sample_rotations[i], from_middle ? 0x8001000000000000ull : 0x7FFF000000000000ull) << "sample " << i;
    }
}

TEST_F(RibbonEmitter, WarmUpTicksRunTheRibbons)
{
    setup.update_time = kRibbonStep;
    effect->warmup_time = 50.0f; // five warm-up ticks before the regular one
    gmr_stage* stage = Begin();
    Run(stage);
    const std::vector<uint32_t> live = Live(stage);
    ASSERT_EQ(live.size(), 6u);
    const gmr_ribbon_bucket* bucket = BucketOf(stage, Ribbon(stage));
    for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(bucket->segment_arrays.age[live[i]], 60.0f - 10.0f * (float)i);
    EXPECT_EQ(Ribbon(stage)->age, 60.0f);
    EXPECT_EQ(gmr_GetRibbonCount(stage), 6u);
    Run(stage);
    EXPECT_EQ(Live(stage).size(), 7u);
    gmr_FreeStage(stage);
}

// Reading a stage's output: sprite layers and counts, buffer sizes, waiting for a running update,
// and effect bounding boxes around every sprite of their effect.

#include "sprite_fixture.h"

#include <float.h>

// Checks what a caller reads back from a stage once it has been updated. Stages are built from the
// fixture's setup, stepped, and their query results compared with the stage's own fields or with
// values written into those fields by hand. The cases that need an update in flight use the
// worker-thread fixture further down, where a query has to wait for the update before its answer
// means anything. Null stages and out-of-range indexes are expected to give null, zero or false.
class StageQueries : public SpriteTest
{
};

TEST_F(StageQueries, LayersFollowTheCountsAndBadLayersGiveNothing)
{
    Graph(gmr_graph_base_amount, 600.0f);
    gmr_stage* stage = Start();
    EXPECT_EQ(gmr_GetParticleCount(stage), 0u) << "never updated";
    Step(stage, kStep, 4);
    ASSERT_GT(gmr_GetParticleCount(stage), 0u);
    EXPECT_EQ(gmr_GetParticleCount(stage), stage->sprites.current_size);
    EXPECT_EQ(gmr_GetLayerSprites(stage, 0), gmr_GetStageSprites(stage));
    EXPECT_EQ(gmr_GetLayerSpriteCount(stage, 0), gmr_GetParticleCount(stage));
    uint32_t count = 0;
    const gmr_effect_list_entry* effects = gmr_GetStageActiveEffects(stage, &count);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(effects[0].index, effect_index);

    const uint32_t layers[4] = {3, 0, 5, 2};
    // Only the counts are overwritten, not the sprites, so the checks below compare offsets and
    // must not read through the returned pointers.
    memcpy(stage->layer_sprite_count, layers, sizeof(layers));
    const uint8_t* base = (const uint8_t*)gmr_GetStageSprites(stage);
    // A layer starts after the sprites of the layers before it, at 48 bytes each: layer 3 begins
    // at (3 + 0 + 5) * 48 = 384 and layer 2 at (3 + 0) * 48 = 144.
    EXPECT_EQ((const uint8_t*)gmr_GetLayerSprites(stage, 3) - base, 384);
    EXPECT_EQ((const uint8_t*)gmr_GetLayerSprites(stage, 2) - base, 144);
    for (uint32_t l = 0; l < 4; ++l) EXPECT_EQ(gmr_GetLayerSpriteCount(stage, l), layers[l]);

    EXPECT_EQ(gmr_GetLayerSprites(stage, 4), nullptr);
    EXPECT_EQ(gmr_GetLayerSpriteCount(stage, 0xFFFFFFFFu), 0u);
    EXPECT_EQ(gmr_GetStageSprites(nullptr), nullptr);
    EXPECT_EQ(gmr_GetLayerSprites(nullptr, 0), nullptr);
    EXPECT_EQ(gmr_GetParticleCount(nullptr), 0u);
    // count still holds 1 from the call above, so the next check shows that a null stage resets
    // it.
    EXPECT_EQ(gmr_GetStageActiveEffects(nullptr, &count), nullptr);
    EXPECT_EQ(count, 0u);
}

TEST_F(StageQueries, BufferSizesFollowTheSetUp)
{
    EXPECT_EQ(gmr_GetTotalEmitterBufferSize(), 0u);
    setup.max_emitters = 1000;
    setup.max_ribbon_segments = 300;
    gmr_stage* first = MakeStage();
    // The first stage keeps the limits it was created with, so changing the shared setup here
    // affects the second stage only.
    setup.max_emitters = 250;
    gmr_stage* second = MakeStage();
    // One emitter takes 416 bytes: 1000 * 416 = 416000 and 250 * 416 = 104000. The total is the
    // sum over both stages.
    EXPECT_EQ(gmr_GetStageEmitterBufferSize(first), 416000u);
    EXPECT_EQ(gmr_GetStageEmitterBufferSize(second), 104000u);
    EXPECT_EQ(gmr_GetTotalEmitterBufferSize(), 520000u);
    EXPECT_EQ(gmr_GetStageRibbonSegmentsSize(first), 300u * 64u);
    EXPECT_EQ(gmr_GetStageEmitterBufferSize(nullptr), 0u);
    EXPECT_EQ(gmr_GetStageRibbonSegmentsSize(nullptr), 0u);
}

// A renderer asks before it reads: a recording's hold is the flag the recording sets and clears.
TEST_F(StageQueries, StageIsHeldWhileARecordingOwnsItOrItsFlagIsSet)
{
    gmr_stage* stage = MakeStage();
    EXPECT_FALSE(gmr_IsStageHeld(stage));
    stage->flags |= gmr_stage_recording_lock;
    EXPECT_TRUE(gmr_IsStageHeld(stage));
    stage->flags &= ~(uint32_t)gmr_stage_recording_lock;
    EXPECT_FALSE(gmr_IsStageHeld(stage));
    // A recording taking the stage holds it from the moment it names itself the owner, before
    // the flag is set once a running update has ended.
    stage->lock_owner = 7;
    EXPECT_TRUE(gmr_IsStageHeld(stage));
    stage->lock_owner = 0;
    EXPECT_FALSE(gmr_IsStageHeld(nullptr));
}

// With workers: the stage updates on its own thread and the control items run in parallel.
class StageTestSpriteQueries : public SpriteTest
{
protected:
    int32_t requested_threads() const override { return 4; }

    gmr_stage* Moving()
    {
        Graph(gmr_graph_base_amount, 3000.0f);
        Graph(gmr_graph_base_life, 400.0f);
        Graph(gmr_graph_base_velocity, 6.0f);
        Overtime(gmr_graph_overtime_velocity, 1.0f);
        gmr_UpdateEmitterMaxLife(emitter);
        Compile();
        // Small batches split one effect's particles over several control items, so its bounding
        // box has to cover the work of them all.
        setup.control_batch_size = 64;
        gmr_stage* stage = MakeStage();
        gmr_SetStageSeed(stage, 9);
        return stage;
    }
};

TEST_F(StageTestSpriteQueries, SpriteQueriesWaitForARunningUpdate)
{
    if (gmr_worker_count == 0) GTEST_SKIP() << "no worker threads on this machine";
    gmr_stage* stage = Moving();
    effect_index = gmr_AddEffectToStage(stage, effect);
    for (int i = 0; i < 8; ++i) {
        gmr_UpdateStage(stage, kStep);
        const uint32_t count = gmr_GetLayerSpriteCount(stage, 0);
        // There is no gmr_WaitForStage in this loop, so it is left to the query to wait for the
        // update.
        EXPECT_FALSE(stage->busy);
        EXPECT_EQ(count, stage->sprite_count) << "a finished update's count";
    }
    EXPECT_TRUE(stage->thread_running);
}

TEST_F(StageTestSpriteQueries, EffectBoxesHoldEverySpriteOfTheirEffect)
{
    gmr_stage* stage = Moving();
    const uint32_t near = gmr_AddEffectToStage(stage, effect);
    const uint32_t far = gmr_AddEffectToStage(stage, effect);
    // Far enough apart that a box mixing in the other effect's sprites would fail the exact
    // comparison below.
    gmr_SetEffectPosition(stage, far, gmr_vec3{100.0f, -50.0f, 20.0f});
    gmr_vec3 low, high;
    gmr_UpdateStage(stage, kStep);
    EXPECT_FALSE(gmr_GetEffectBounds(stage, near, &low, &high)) << "off until asked for";
    gmr_SetStageEffectBounds(stage, 1);
    for (int step = 0; step < 12; ++step) {
        gmr_UpdateStage(stage, kStep);
        const gmr_sprite_instance* sprites = gmr_GetStageSprites(stage);
        for (uint32_t e : {near, far}) {
            ASSERT_TRUE(gmr_GetEffectBounds(stage, e, &low, &high));
            const gmr_effect_state* running = Effect(stage, e);
            // Early steps may have too few particles. From step 5 on there must be more than 192,
            // which at 64 a batch takes at least four items.
            if (step >= 5) {
                ASSERT_GT(running->instance_count, 64u * 3u) << "several control items";
            }
            // Starts as an inverted box, so the first sprite sets both corners. An effect with no
            // sprites would have to report these same values to pass.
            gmr_vec3 seen_low = {FLT_MAX, FLT_MAX, FLT_MAX}, seen_high = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
            for (uint32_t i = running->instance_offset; i < running->instance_offset + running->instance_count; ++i) {
                const gmr_vec3 p = sprites[i].position;
                seen_low = {fminf(seen_low.x, p.x), fminf(seen_low.y, p.y), fminf(seen_low.z, p.z)};
                seen_high = {fmaxf(seen_high.x, p.x), fmaxf(seen_high.y, p.y), fmaxf(seen_high.z, p.z)};
            }
            // The box is exactly the hull of the effect's sprites.
            EXPECT_EQ(low.x, seen_low.x);
            EXPECT_EQ(low.y, seen_low.y);
            EXPECT_EQ(low.z, seen_low.z);
            EXPECT_EQ(high.x, seen_high.x);
            EXPECT_EQ(high.y, seen_high.y);
            EXPECT_EQ(high.z, seen_high.z);
        }
    }
    EXPECT_FALSE(gmr_GetEffectBounds(stage, 999, &low, &high));
    gmr_SetStageEffectBounds(stage, 0);
    // The boxes of the last step must be gone once an update has run with the bounds off.
    gmr_UpdateStage(stage, kStep);
    EXPECT_FALSE(gmr_GetEffectBounds(stage, near, &low, &high));
}

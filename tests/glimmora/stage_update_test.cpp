// The frame driver: step lengths, warm-up ticks, the recording lock, bad elapsed times, depth-list
// compaction and sort passes, the stage thread, and one seed giving the same particles whatever
// the worker count.

#include "spawn_fixture.h"
#include "gmr_sprite_internal.h"

#include <thread>
#include <xxhash.h>

namespace {
// Steps a stage frame by frame and looks at what the driver leaves behind: frame lengths, ages,
// bank sizes, depth lists and sprite counts. The SpawnTest cases run updates through Step, while
// the threaded case calls gmr_UpdateStage and must wait before it reads stage fields. g_ticks is
// filled by a callback attached to the effect and has to be cleared before each measured step. The
// determinism test uses no fixture: RunScene starts its own library, builds and runs a scene, and
// boils its particles down to one hash that must match across thread counts.
std::vector<std::pair<uint32_t, float>> g_ticks; // (effect, age) of every warm-up tick

// Reached through the address stored in the effect's user_value. The flag check keeps out ticks
// that are not part of the warm-up.
void RecordWarmupTick(gmr_stage* stage, uint32_t effect)
{
    if (stage->flags & gmr_stage_warmup) g_ticks.push_back({effect, stage->effect_states.data[effect].age});
}
} // namespace

TEST_F(SpawnTest, StepLengthsAndBadElapsedTimes)
{
    Graph(gmr_graph_base_amount, 600.0f);
    gmr_stage* stage = Start();
    Step(stage, 500.0);
    // The step is cut to 240 ms, the stage's max_frame_length, but frame_length_seconds keeps the
    // full 500 ms as 0.5.
    EXPECT_EQ(stage->frame_length, 240.0);
    EXPECT_EQ(stage->frame_length_seconds, 0.5);
    EXPECT_EQ(stage->frame_length_wide[3], 240.0f);
    // Negative, NaN, infinite and zero times must act as a step of length 0. A NaN let through
    // would spread into positions and ages and stay there.
    for (double bad : {-5.0, (double)NAN, (double)INFINITY, 0.0}) {
        Step(stage, bad);
        EXPECT_EQ(stage->frame_length, 0.0) << bad;
        gmr_particle_soa* p = Arrays(stage, FirstEmitter(stage));
        for (uint32_t s : Slots(stage, FirstEmitter(stage)))
            EXPECT_TRUE(isfinite(p->position_x[s]) && isfinite(p->age[s]) && isfinite(p->life_fraction[s]));
    }
}

TEST_F(SpawnTest, WarmupTicksRunUntilEachTargetAge)
{
    setup.update_time = 10.0;
    effect->user_value = (uint64_t)(uintptr_t)&RecordWarmupTick;
    gmr_stage* stage = Start();
    uint32_t second = gmr_AddEffectToStage(stage, effect);
    // At 10 ms a tick, 20 ms takes 2 ticks and 50 ms takes 5. The first effect must stop at its
    // own target while the second goes on.
    gmr_AdvanceEffect(stage, effect_index, 20.0f);
    gmr_AdvanceEffect(stage, second, 50.0f);
    g_ticks.clear();
    Step(stage, kStep);
    uint32_t first_ticks = 0, second_ticks = 0;
    for (auto& tick : g_ticks) (tick.first == effect_index ? first_ticks : second_ticks)++;
    EXPECT_EQ(first_ticks, 2u);
    EXPECT_EQ(second_ticks, 5u);
    // The same step also runs the regular update, which adds kStep on top of the warm-up age.
    EXPECT_NEAR(stage->effect_states.data[second].age, 50.0f + kStep, 1e-3);
    EXPECT_EQ(stage->warmup_lists[0].current_size, 0u);
    gmr_FreeStage(stage);

    // 25 ms ahead at 10 ms a tick: three ticks (age 30) before the regular one.
    stage = Start();
    gmr_AdvanceEffect(stage, effect_index, 25.0f);
    g_ticks.clear();
    Step(stage, kStep);
    EXPECT_EQ(g_ticks.size(), 3u);
    EXPECT_NEAR(stage->effect_states.data[effect_index].age, 30.0f + kStep, 1e-3);
    gmr_FreeStage(stage);

    // A zero tick would never reach the target: the effect leaves the warm-up instead.
    stage = Start();
    // Set on the stage itself, because gmr_CreateStage replaces a zero update_time with the
    // default.
    stage->update_time = 0.0;
    gmr_AdvanceEffect(stage, effect_index, 25.0f);
    Step(stage, kStep);
    EXPECT_EQ(stage->warmup_lists[0].current_size, 0u);
    effect->user_value = 0;
}

TEST_F(SpawnTest, RecordingLockMakesUpdatesNoOps)
{
    Graph(gmr_graph_base_amount, 600.0f);
    gmr_stage* stage = Start();
    Step(stage);
    uint32_t size = Bank(stage, FirstEmitter(stage))->current_size;
    float time = stage->time;
    // Nobody else clears this flag, so an update that waited for the lock would hang the test; it
    // has to return without doing anything.
    stage->flags |= gmr_stage_recording_lock;
    Step(stage, 100.0, 3);
    EXPECT_EQ(Bank(stage, FirstEmitter(stage))->current_size, size);
    EXPECT_EQ(stage->time, time);
    stage->flags &= ~(uint32_t)gmr_stage_recording_lock;
}

TEST_F(SpawnTest, DepthListsCompactAndBubbleFartherFirst)
{
    effect->effect_flags |= gmr_effect_draw_order_by_depth;
    effect->sort_passes = 1;
    emitter->state_flags |= gmr_state_single;
    // Single spawning with an amount of 3 gives the three live particles whose slots the hand-made
    // lists use.
    Properties()->spawn_amount = 3;
    gmr_stage* stage = Start();
    gmr_SetStageCamera(stage, gmr_vec3{0, 0, 1}, gmr_vec3{0, 0, 0});
    Step(stage);
    gmr_effect_state* running = &stage->effect_states.data[effect_index];
    gmr_emitter_state* state = FirstEmitter(stage);
    gmr_particle_soa* p = Arrays(stage, state);
    std::vector<uint32_t> slots = Slots(stage, state);
    // sorted is the order after one pass, not a full sort. From 2, 1, 3 the pass keeps 2 before 1,
    // then swaps 1 and 3, giving 2, 3, 1. From 1, 3, 2 it swaps twice and ends at 3, 2, 1. One
    // pass carries the nearest entry to the end.
    struct Case {
        float depths[3];
        float sorted[3];
    } cases[] = {{{2, 1, 3}, {2, 3, 1}}, {{1, 3, 2}, {3, 2, 1}}};
    for (const Case& c : cases) {
        gmr_vector<gmr_depth_index>* list = &running->depth_lists[0][running->depth_buffer_index[0]];
        list->current_size = 3;
        for (uint32_t i = 0; i < 3; ++i) {
            // An id holds the slot in its low 20 bits and the bank index above them: bank 2, slot
            // 5 would be 0x200005. The check below masks with 0xFFFFF to get the slot back.
            list->data[i] = {state->particle_bank << 20 | slots[i], c.depths[i]};
            // The particle's link to its entry must match the list beforehand, since the pass has
            // to keep the two in step when it swaps.
            p->depth_index[slots[i]] = i;
        }
        // A step's sprite pass would refresh the depths first: the pass runs on its own.
        gmr__bubble_depth_pass(stage, list);
        ASSERT_EQ(list->current_size, 3u);
        for (uint32_t i = 0; i < 3; ++i) {
            EXPECT_EQ(list->data[i].depth, c.sorted[i]);
            EXPECT_EQ(p->depth_index[list->data[i].id & 0xFFFFF], i) << "each particle knows its entry";
        }
    }
    // Removed entries go at the compaction.
    gmr_vector<gmr_depth_index>* list = &running->depth_lists[0][running->depth_buffer_index[0]];
    // All ones in id marks an entry as removed; a step of length 0 is enough to trigger the
    // compaction.
    for (uint32_t i = 0; i < list->current_size; ++i) list->data[i].id = 0xFFFFFFFFu;
    Step(stage, 0.0);
    // The buffer index is read again because the compaction may leave the list in the other
    // buffer.
    EXPECT_EQ(running->depth_lists[0][running->depth_buffer_index[0]].current_size, 0u);
}

class ThreadedSpawnTest : public SpawnTest
{
protected:
    int32_t requested_threads() const override { return 3; }
};

TEST_F(ThreadedSpawnTest, StageThreadRunsTheUpdateAndWaitBlocksUntilItEnds)
{
    if (gmr_worker_count == 0) GTEST_SKIP() << "no worker threads on this machine";
    Graph(gmr_graph_base_amount, 6000.0f);
    gmr_stage* stage = MakeStage();
    gmr_SetStageSeed(stage, 3);
    effect_index = gmr_AddEffectToStage(stage, effect);
    // Updates follow one another without a wait here, so each has to let the one before it finish.
    for (int i = 0; i < 5; ++i) gmr_UpdateStage(stage, kStep);
    gmr_WaitForStage(stage);
    EXPECT_TRUE(stage->thread_running);
    EXPECT_FALSE(stage->busy);
    EXPECT_EQ(stage->sprite_count, Bank(stage, FirstEmitter(stage))->current_size);
    // The expected 500 is 100 for each of the five updates, so one lost update would miss by far
    // more than the tolerance of 2.
    EXPECT_NEAR((double)Bank(stage, FirstEmitter(stage))->current_size, 500.0, 2.0);
}

// One scene of several shapes run with a given worker count; the hash of every live particle's
// bytes in ring order.
static uint64_t RunScene(int32_t threads)
{
    // Each run starts and shuts down the library itself, so that nothing carries over from one
    // thread count to the next.
    gmr_Initialise(threads, 16u << 20);
    gmr_effect_library* library = gmr_CreateLibrary();
    gmr_effect_descriptor* effect = gmr_CreateEffectDescriptor(gmr_descriptor_effect);
    effect->name.set("scene");
    effect->transform_graph_set = gmr_AddTransformGraphSet(library);
    gmr_AddAnimationSettings(library, effect);
    gmr_AddSpriteDataSettings(library, effect);
    gmr_AddEffectPreviewCameraSettings(library, effect);
    gmr_AddEffectToLibrary(library, effect);
    gmr_AssignGlobalGraphs(library, effect);
    effect->state_flags |= gmr_state_enabled;
    effect->effect_flags |= gmr_effect_draw_order_by_depth;
    auto set = [&](uint32_t set_index, uint32_t slot, float value) {
        // The graph set is looked up on each call, so no pointer into the library is held while
        // more sets are added.
        SpawnTest::SetGraph(&gmr_GetGraphSet(library, set_index)->graphs.data[slot], value);
    };
    for (uint32_t type = 0; type <= gmr_graph_global_emitter_depth; ++type) set(effect->property_graph_set, type, 1.0f);
    const uint32_t shapes[] = {gmr_emission_point, gmr_emission_area, gmr_emission_line, gmr_emission_ellipse,
                               gmr_emission_cylinder, gmr_emission_icosphere};
    for (uint32_t i = 0; i < 12; ++i) {
        gmr_effect_descriptor* emitter = gmr_CreateEffectDescriptor(gmr_descriptor_particle_emitter);
        char name[16];
        snprintf(name, sizeof(name), "e%u", i);
        emitter->name.set(name);
        emitter->library = library;
        emitter->emitter_properties = gmr__add_emitter_properties(library);
        emitter->motion_properties = gmr_AddEmitterMotionProperties(library);
        emitter->sprite_properties = gmr__add_emitter_sprite_properties(library);
        emitter->property_graph_set = gmr_AddGraphSet(library, gmr_graph_set_emitter);
        emitter->transform_graph_set = gmr_AddTransformGraphSet(library);
        gmr_AddEmitter(effect, emitter, gmr_descriptor_particle_emitter);
        // Twelve emitters go through the six shapes twice. Numbers 0, 3, 6 and 9 spawn on a grid,
        // which falls on the point and ellipse shapes. The plain assignment replaces any flags set
        // before.
        emitter->state_flags = gmr_state_enabled | (i % 3 == 0 ? (uint32_t)gmr_state_spawn_on_grid : 0u);
        gmr_emitter_properties* p = gmr_GetEmitterProperties(emitter);
        p->emission_type = shapes[i % 6];
        p->grid_rows = p->grid_columns = p->grid_depth = 3.0f;
        gmr_GetEmitterMotionProperties(emitter)->spawn_impulse = 2.0f;
        gmr_GetEmitterMotionProperties(emitter)->spawn_impulse_variation = 1.0f;
        auto slot = [](uint32_t type) { return gmr__graph_slot(type, gmr_graph_set_emitter); };
        set(emitter->property_graph_set, slot(gmr_graph_base_amount), 300.0f + 100.0f * i);
        set(emitter->property_graph_set, slot(gmr_graph_variation_amount), 20.0f);
        set(emitter->property_graph_set, slot(gmr_graph_base_life), 800.0f);
        set(emitter->property_graph_set, slot(gmr_graph_variation_life), 400.0f);
        set(emitter->property_graph_set, slot(gmr_graph_property_emitter_width), 2.0f);
        set(emitter->property_graph_set, slot(gmr_graph_property_emitter_height), 3.0f);
        set(emitter->property_graph_set, slot(gmr_graph_property_emitter_depth), 1.0f);
        set(emitter->property_graph_set, slot(gmr_graph_property_splatter), 0.5f);
        set(emitter->property_graph_set, slot(gmr_graph_property_emission_range), 0.7f);
        set(emitter->property_graph_set, slot(gmr_graph_base_width), 1.0f);
        set(emitter->property_graph_set, slot(gmr_graph_variation_width), 0.5f);
    }
    gmr_BuildLibraryPaths(library);
    gmr_stage_setup setup;
    gmr_InitStageSetup(&setup, 0);
    gmr_stage* stage = gmr_CreateStage(&setup);
    gmr_SetStageSeed(stage, 1234);
    uint32_t index = gmr_AddEffectToStage(stage, effect);
    for (int step = 0; step < 30; ++step) {
        gmr_WaitForStage(stage); // the position is the host's to change between updates only
        gmr_SetEffectPosition(stage, index, gmr_vec3{(float)step * 0.1f, 0.0f, 0.0f});
        gmr_UpdateStage(stage, 1000.0 / 60.0);
    }
    gmr_WaitForStage(stage);
    XXH64_state_t* hash = XXH64_createState();
    XXH64_reset(hash, 0);
    for (uint32_t e = 0; e < stage->emitter_states.current_size; ++e) {
        const gmr_emitter_state* state = &stage->emitter_states.data[e];
        const gmr_soa_buffer* bank = &stage->particle_bank_buffers.data[state->particle_bank];
        // Views the bank's struct as a plain array of pointers, so the indexes below follow the
        // order of its fields. Reordering or inserting fields changes which arrays are hashed.
        void* const* arrays = (void* const*)&stage->particle_banks[state->particle_bank];
        for (uint32_t i = 0; i < bank->current_size; ++i) {
            // Walks the ring from its start and wraps round: start 6, capacity 8 and i = 3 give
            // slot 1. Slots outside the live range stay out of the hash.
            uint32_t slot = (bank->start_index + i) % bank->capacity;
            // The arrays spawning writes for these emitters (the others wait for their passes).
            for (uint32_t a : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 17, 18, 19, 20, 21, 26, 29, 31})
                XXH64_update(hash, (const uint8_t*)arrays[a] + (size_t)slot * 4, 4);
        }
        // The count goes in as well, so the digest also depends on where one emitter's particles
        // end and the next one's begin.
        XXH64_update(hash, &bank->current_size, sizeof(bank->current_size));
    }
    uint64_t digest = XXH64_digest(hash);
    XXH64_freeState(hash);
    gmr_FreeStage(stage);
    gmr_FreeLibrary(library);
    ::testing::internal::CaptureStdout();
    // What the shut-down prints is captured and dropped, since this helper does not check it.
    gmr_Shutdown();
    ::testing::internal::GetCapturedStdout();
    return digest;
}

TEST(SpawnDeterminism, OneSeedGivesTheSameParticlesWhateverTheWorkerCount)
{
    int32_t most = (int32_t)std::thread::hardware_concurrency();
    // hardware_concurrency may return 0, and a one-core machine gives 1; both still get a run with
    // one worker.
    if (most < 2) most = 2;
    // One thread means no workers, so the work runs inline and its digest is the baseline for the
    // other two.
    uint64_t inline_run = RunScene(1);
    EXPECT_EQ(RunScene(2), inline_run) << "one worker";
    EXPECT_EQ(RunScene(most), inline_run) << most - 1 << " workers";
}

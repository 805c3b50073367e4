// The stage: set-up defaults, creation flags and capacities, seeding, setters, the registry,
// clearing, resetting, freeing, and the waits on the recording lock and on updates.

#include "stage_fixture.h"
#include "gmr_maths_internal.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

// Exercises a stage's whole life: setup defaults, creation, changes through setters, emptying and
// freeing. The checks look straight into the stage's fields and into the registry in
// gmr__global_state, which is keyed by the stage's address. Tests either free their stage or leave
// it to the fixture's teardown, which frees what is still registered. The last two tests add real
// threads, and there thread_lock guards the fields that one thread changes while another waits.
TEST(StageSetup, DefaultsOfBothVariants)
{
    for (uint32_t variant : {0u, 1u}) {
        gmr_stage_setup setup;
        // Filled with junk first, so a field that gmr_InitStageSetup leaves unset fails its check
        // instead of passing as a lucky zero.
        memset(&setup, 0xAB, sizeof(setup));
        ASSERT_EQ(gmr_InitStageSetup(&setup, variant), &setup);
        EXPECT_EQ(setup.update_time, 1000.0 / 60.0);
        EXPECT_EQ(setup.max_particles, 5000u);
        EXPECT_EQ(setup.max_emitters, 1000u);
        EXPECT_EQ(setup.max_ribbons, 32678u);
        EXPECT_EQ(setup.max_ribbon_segments, 1000u);
        EXPECT_EQ(setup.ribbon_segment_count, 1u);
        EXPECT_EQ(setup.control_batch_size, 4096u);
        EXPECT_EQ(setup.reserved_count, 3u);
        EXPECT_EQ(setup.double_buffer_sprites, 1);
        EXPECT_EQ(setup.option_bits, 1);
        // The variant shows up in these two fields; the other defaults checked here are the same
        // for 0 and 1.
        EXPECT_EQ(setup.reserved_option, variant);
        EXPECT_EQ(setup.sort_effects_by_depth, variant);
        EXPECT_EQ(setup.reserved_a, 0u);
        EXPECT_EQ(setup.reserved_b, 0u);
    }
    EXPECT_EQ(gmr_InitStageSetup(nullptr, 0), nullptr);
}

TEST_F(StageTest, CreationFlagsCapacitiesAndRegistration)
{
    // The first and last cases share double_buffer and option_bits and differ by 0x80000, the bit
    // that sort adds. Option bit 0x20 brings 0x1000, and with all three options at 0 no flag is
    // set. The sprite rooms fit the next multiple of 4 above max_particles, with 8 as the least:
    // 5000 gives 5004, 10 gives 12, 7 gives 8 and 1 gives 8.
    struct Case {
        uint8_t double_buffer, option_bits, sort;
        uint32_t max_particles;
        uint32_t flags, sprite_room;
    } cases[] = {
        {1, 1, 0, 5000, 0x2080, 5004},
        {0, 0x20, 1, 10, 0x1000 | 0x80000, 12},
        {0, 0, 0, 1, 0, 8},
        {1, 1, 1, 7, 0x2080 | 0x80000, 8},
    };
    for (const Case& c : cases) {
        setup.double_buffer_sprites = c.double_buffer;
        setup.option_bits = c.option_bits;
        setup.sort_effects_by_depth = c.sort;
        setup.max_particles = c.max_particles;
        gmr_stage* stage = MakeStage();
        ASSERT_NE(stage, nullptr);
        EXPECT_TRUE(gmr_IsObjectKind(stage, gmr_object_kind_stage));
        EXPECT_EQ(stage->flags, c.flags);
        EXPECT_EQ(stage->sprites.capacity, c.sprite_room);
        EXPECT_EQ(stage->sprites.element_size, 48u);
        EXPECT_EQ(stage->max_frame_length, 240.0f);
        EXPECT_EQ(stage->effect_states.capacity, setup.max_emitters);
        EXPECT_EQ(stage->emitter_states.capacity, setup.max_emitters);
        EXPECT_EQ(stage->ribbon_emitter_states.capacity, setup.max_emitters);
        EXPECT_EQ(stage->particle_banks.bucket_size, 32u);
        EXPECT_EQ(stage->spawn_location_banks.bucket_size, 8u);
        // Layers keep the exact max_particles, without the extra room that sprites.capacity gets.
        for (uint32_t layer = 0; layer < 4; ++layer) EXPECT_EQ(stage->layer_capacity[layer], c.max_particles);
        EXPECT_NE(gmr__global_state->stages.get_index((uint64_t)(uintptr_t)stage), gmr_INVALID);
        gmr_FreeStage(stage);
    }
    EXPECT_EQ(gmr__global_state->stages.size(), 0u);
}

TEST_F(StageTest, StageNumbersCountUp)
{
    gmr_stage* a = MakeStage();
    gmr_stage* b = MakeStage();
    gmr_stage* c = MakeStage();
    // Only the distance between numbers is checked, so the first stage may get any number.
    EXPECT_EQ(b->stage_number, a->stage_number + 1);
    EXPECT_EQ(c->stage_number, b->stage_number + 1);
    // Stages left registered are freed by the shut-down, which the fixture checks for leaks.
}

TEST_F(StageTest, BrokenUpdateTimeFallsBackToTheDefault)
{
    // NaN compares false with everything and infinity passes a plain test for above zero, so each
    // needs its own case here.
    for (double bad : {0.0, -5.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        setup.update_time = bad;
        gmr_stage* stage = MakeStage();
        EXPECT_EQ(stage->update_time, 1000.0 / 60.0);
        // The stage's own copy of the setup is corrected along with update_time, so the two agree.
        EXPECT_EQ(stage->setup.update_time, 1000.0 / 60.0);
        gmr_FreeStage(stage);
    }
    setup.update_time = 10.0;
    gmr_stage* stage = MakeStage();
    EXPECT_EQ(stage->update_time, 10.0);
    gmr_FreeStage(stage);
}

TEST_F(StageTest, CreationThatCannotReserveReturnsNullAndRegistersNothing)
{
    // No pool can ever hold this many sprites: the reservation fails and nothing stays behind.
    setup.max_particles = 0xFFFFFFF0u;
    // At 48 bytes a sprite this asks for about 206 GB. The registry check that follows shows that
    // the failed stage was not left listed.
    EXPECT_EQ(gmr_CreateStage(&setup), nullptr);
    EXPECT_EQ(gmr__global_state->stages.size(), 0u);
    EXPECT_EQ(gmr_CreateStage(nullptr), nullptr);
}

TEST_F(StageTest, SeedZeroSeedsBothGeneratorsAsAllOnes)
{
    gmr_stage* stage = MakeStage();
    gmr_SetStageSeed(stage, 0);
    gmr_random expected;
    gmr_ReseedRandom(&expected, 0xFFFFFFFFu);
    EXPECT_EQ(stage->random.state0, expected.state0);
    EXPECT_EQ(stage->random.state1, expected.state1);
    EXPECT_EQ(stage->ribbon_random.state0, expected.state0);
    EXPECT_EQ(stage->ribbon_random.state1, expected.state1);
    gmr_SetStageSeed(stage, 7);
    gmr_ReseedRandom(&expected, 7);
    EXPECT_EQ(stage->random.state0, expected.state0);
    gmr_FreeStage(stage);
}

TEST_F(StageTest, SettersAndTheirBounds)
{
    gmr_stage* stage = MakeStage();
    gmr_effect_descriptor* effect = AddEffect("Fire");
    Paths();
    uint32_t index = gmr_AddEffectToStage(stage, effect);
    ASSERT_EQ(index, 0u);

    gmr_SetEffectPosition(stage, index, gmr_vec3{1, 2, 3});
    EXPECT_EQ(Effect(stage, index)->position.y, 2.0f);
    // -1, and slots below the capacity but never initialised, are ignored.
    for (uint32_t bad : {gmr_INVALID, 1u, setup.max_emitters - 1, setup.max_emitters}) gmr_SetEffectPosition(stage, bad, gmr_vec3{9, 9, 9});
    // With max_emitters at 16 the loop tried gmr_INVALID, 1, 15 and 16. Neither the running
    // effect's position nor the number of states may have changed.
    EXPECT_EQ(Effect(stage, index)->position.x, 1.0f);
    EXPECT_EQ(stage->effect_states.size(), 1u);

    gmr_SetStageFlagBit1(stage, 1);
    EXPECT_EQ(stage->flags & 0x2u, 0x2u);
    gmr_SetStageFlagBit1(stage, 0);
    EXPECT_EQ(stage->flags & 0x2u, 0u);

    gmr_SetStageCamera(stage, gmr_vec3{0, 0, 1}, gmr_vec3{4, 5, 6});
    EXPECT_EQ(stage->camera_vector.z, 1.0f);
    EXPECT_EQ(stage->camera_position.x, 4.0f);

    // A null stage is ignored everywhere.
    gmr_SetEffectPosition(nullptr, 0, gmr_vec3{});
    gmr_SetStageFlagBit1(nullptr, 1);
    gmr_SetStageCamera(nullptr, gmr_vec3{}, gmr_vec3{});
    gmr_SetStageSeed(nullptr, 1);
    gmr_ClearStage(nullptr, 1);
    gmr_ResetStage(nullptr);
    gmr_FreeStage(nullptr);
    gmr_WaitForStage(nullptr);
    gmr_FreeStage(stage);
}

TEST_F(StageTest, FreeingLeavesTheRegistryInOrder)
{
    gmr_stage* stages[3] = {MakeStage(), MakeStage(), MakeStage()};
    gmr_storage_map<gmr_stage*>* registry = &gmr__global_state->stages;
    ASSERT_EQ(registry->size(), 3u);
    // Both indexes are taken before anything is freed, because removing an entry shifts those
    // behind it.
    uint32_t last = registry->get_index((uint64_t)(uintptr_t)stages[2]);
    uint32_t middle = registry->get_index((uint64_t)(uintptr_t)stages[1]);
    gmr_FreeStage(stages[1]);
    EXPECT_EQ(registry->size(), 2u);
    EXPECT_EQ(registry->get_index((uint64_t)(uintptr_t)stages[1]), gmr_INVALID);
    // Removal closes the gap: with middle at 1 and last at 2, the third stage moves to 1. If it
    // sat before the middle one, its index would stay. The freed stage's address is used as a
    // lookup key and not dereferenced.
    EXPECT_EQ(registry->get_index((uint64_t)(uintptr_t)stages[2]), last > middle ? last - 1 : last);
    gmr_FreeStage(stages[0]);
    gmr_FreeStage(stages[2]);
    EXPECT_EQ(registry->size(), 0u);
}

// Gives one stage several kinds of memory (a particle emitter flagged as a spawn location source,
// a ribbon emitter, UID buffers) and leaves it unfreed, so the shut-down has to release them all.
TEST_F(StageTest, ShutDownFreesStagesFullOfEffects)
{
    gmr_stage* stage = MakeStage();
    gmr_effect_descriptor* effect = AddEffect("Sparks");
    gmr_effect_descriptor* source = AddEmitter(effect, "Source");
    source->state_flags |= gmr_state_spawn_location_source;
    AddEmitter(effect, "Trail", gmr_descriptor_ribbon_emitter);
    Paths();
    ASSERT_NE(gmr_AddEffectToStage(stage, effect), gmr_INVALID);
    gmr__set_sprite_uid_buffers(stage, 1);
    // The fixture's teardown shuts down and expects the clean report.
}

TEST_F(StageTest, ClearAndResetEmptyEveryRunningList)
{
    gmr_stage* stage = MakeStage();
    gmr_effect_descriptor* effect = AddEffect("Smoke");
    AddEmitter(effect, "Puff");
    AddEmitter(effect, "Trail", gmr_descriptor_ribbon_emitter);
    effect->warmup_time = 100.0f;
    Paths();
    ASSERT_NE(gmr_AddEffectToStage(stage, effect), gmr_INVALID);
    // Written by hand because no update runs in this test; the clear then has a flag and counts to
    // reset.
    stage->flags |= gmr_stage_warmup;
    stage->sprite_count = 5;
    stage->layer_sprite_count[2] = 5;

    // The effect added before the loop and the one added in the first pass make two copies, and of
    // their emitters only Puff takes a particle bank. The first clear keeps memory and leaves 2
    // banks; the second, with free_memory set, leaves 0.
    for (gmr_bool free_memory : {0, 1}) {
        ASSERT_NE(gmr_AddEffectToStage(stage, effect), gmr_INVALID);
        gmr_ClearStage(stage, free_memory);
        EXPECT_EQ(stage->effect_lists[0].size() + stage->effect_lists[1].size(), 0u);
        EXPECT_EQ(stage->effect_states.size(), 0u);
        EXPECT_EQ(stage->emitter_states.size(), 0u);
        EXPECT_EQ(stage->ribbon_emitter_states.size(), 0u);
        EXPECT_EQ(stage->gpu_emitters.size(), 0u);
        EXPECT_EQ(stage->ribbon_buckets.size(), 0u);
        EXPECT_EQ(stage->warmup_lists[0].size(), 0u);
        EXPECT_EQ(stage->flags & gmr_stage_warmup, 0u);
        EXPECT_EQ(stage->sprite_count, 0u);
        EXPECT_EQ(stage->layer_sprite_count[2], 0u);
        // Two running copies of the effect held two banks of the same path.
        EXPECT_EQ(stage->particle_bank_buffers.size(), free_memory ? 0u : 2u);
    }
    ASSERT_NE(gmr_AddEffectToStage(stage, effect), gmr_INVALID);
    // The reset goes as far as a clear with free_memory: the banks and their free list are
    // emptied, while the sprite buffer keeps its 48-byte elements.
    gmr_ResetStage(stage);
    EXPECT_EQ(stage->particle_bank_buffers.size(), 0u);
    EXPECT_EQ(stage->free_particle_banks.size(), 0u);
    EXPECT_EQ(stage->sprites.element_size, 48u);
    EXPECT_EQ(stage->effect_states.size(), 0u);
    // The stage is usable again.
    EXPECT_EQ(gmr_AddEffectToStage(stage, effect), 0u);
    gmr_FreeStage(stage);
}

TEST_F(StageTest, UidBuffersFollowTheFlag)
{
    gmr_stage* stage = MakeStage();
    gmr__set_sprite_uid_buffers(stage, 1);
    EXPECT_EQ(stage->flags & gmr_stage_uid_buffers, gmr_stage_uid_buffers);
    // The fixture sets max_particles to 64, so each of the four layers needs at least that much
    // room in both buffers.
    for (uint32_t b = 0; b < 2; ++b)
        for (uint32_t layer = 0; layer < 4; ++layer) EXPECT_GE(stage->sprite_uid_buffers[b][layer].capacity, 64u);
    gmr__set_sprite_uid_buffers(stage, 0);
    EXPECT_EQ(stage->flags & gmr_stage_uid_buffers, 0u);
    EXPECT_EQ(stage->sprite_uid_buffers[1][3].data, nullptr);
    gmr_FreeStage(stage);
}

TEST_F(StageTest, WaitsReturnOnceTheHolderLetsGo)
{
    gmr_stage* stage = MakeStage();
    // Free lock, and a lock held by this very thread, pass at once.
    gmr__wait_for_stage_unlock(stage);
    stage->flags |= gmr_stage_recording_lock;
    stage->lock_owner = gmr__current_thread_id();
    gmr__wait_for_stage_unlock(stage);

    // Held by another thread: the wait polls until that thread lets go.
    stage->lock_owner = gmr__current_thread_id() + 1;
    std::atomic<bool> released{false};
    std::thread holder([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::lock_guard<std::recursive_mutex> guard(stage->thread_lock);
        // Set before the lock is let go, so a wait that returns too early is caught by released
        // still being false.
        released = true;
        stage->flags &= ~(uint32_t)gmr_stage_recording_lock;
        stage->lock_owner = 0;
    });
    gmr__wait_for_stage_unlock(stage);
    EXPECT_TRUE(released.load());
    holder.join();

    // A busy stage keeps readers waiting until the update reports done.
    stage->busy = 1;
    std::atomic<bool> finished{false};
    std::thread updater([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // busy changes under thread_lock, so the waiter cannot check it and then miss the
        // notification before it sleeps.
        std::lock_guard<std::recursive_mutex> guard(stage->thread_lock);
        finished = true;
        stage->busy = 0;
        stage->update_done.notify_all();
    });
    gmr_WaitForStage(stage);
    EXPECT_TRUE(finished.load());
    updater.join();
    gmr_FreeStage(stage);
}

TEST_F(StageTest, FreeingEndsARunningStageThread)
{
    gmr_stage* stage = MakeStage();
    // A stand-in for the stage thread: it idles on wake_thread until told to quit.
    std::atomic<bool> ended{false};
    {
        // Holding thread_lock here keeps the new thread from reading quit until its handle is
        // stored and thread_running is set.
        std::lock_guard<std::recursive_mutex> guard(stage->thread_lock);
        // The thread uses the stage's lock, quit flag and wake_thread, and gives up the lock only
        // after ended is set, so the stage must outlive it.
        stage->thread_handle = std::thread([stage, &ended] {
            std::unique_lock<std::recursive_mutex> lock(stage->thread_lock);
            while (!stage->quit) stage->wake_thread.wait(lock);
            ended = true;
        });
        stage->thread_running = 1;
    }
    // Has to set quit, wake the thread and join it before the stage's memory goes. A missed
    // wake-up would leave the join hanging here.
    gmr_FreeStage(stage);
    EXPECT_TRUE(ended.load());
}

// One seed, the same bytes, whatever the thread count. A case builds its scene on the spawning
// fixture's library, steps it and reports the bytes it cares about; ExpectSameBytes runs the case
// on the calling thread alone and again with workers, on a fresh library each time, and compares.
// Other phases add their own cases in their own files with the helpers below.
#pragma once

#include "spawn_fixture.h"

#include <bit>
#include <functional>
#include <vector>

class DeterminismTest : public SpawnTest
{
protected:
    int32_t requested_threads() const override { return threads; }

    // Runs `scene` with one thread and with `many`; the bytes must agree and must not be empty.
    void ExpectSameBytes(const std::function<std::vector<uint8_t>()>& scene, int32_t many = 4)
    {
        threads = 1;
        const std::vector<uint8_t> inline_run = scene();
        TearDown();
        threads = many;
        SetUp();
        const std::vector<uint8_t> worker_run = scene();
        EXPECT_FALSE(inline_run.empty());
        EXPECT_EQ(inline_run.size(), worker_run.size());
        EXPECT_TRUE(inline_run == worker_run) << "the run with " << many << " threads differs from the inline run";
    }

    // Runs `scene` inline, then with 1, 2 and P - 1 workers (2, 3 and one thread a processor, at
    // least 4): the work split that follows the thread count (spawn, control and age slices)
    // changes at each.
    void ExpectSameBytesAtEveryThreadCount(const std::function<std::vector<uint8_t>()>& scene)
    {
        threads = 1;
        const std::vector<uint8_t> inline_run = scene();
        EXPECT_FALSE(inline_run.empty());
        const int32_t processors = (int32_t)gmr__processor_count();
        for (int32_t many : {2, 3, processors > 4 ? processors : 4}) {
            TearDown();
            threads = many;
            SetUp();
            EXPECT_TRUE(scene() == inline_run) << "the run with " << many << " threads differs from the inline run";
        }
    }

    // A stage that updates on its own thread when the library has workers, so that every phase
    // posts its work to them (a synchronous stage keeps some of it on the calling thread).
    gmr_stage* StartThreaded(uint64_t seed)
    {
        gmr_stage* stage = MakeStage();
        gmr_SetStageSeed(stage, seed);
        return stage;
    }

    // Whether this run has workers: on a machine of one processor it has none, whatever it asked.
    static bool HasWorkers() { return gmr_worker_count > 0; }

    // A count of the work only a run with workers splits off (items run early, lanes aged by
    // control items): some with workers, none inline.
    void ExpectOnlyWithWorkers(uint32_t count) const
    {
        if (HasWorkers())
            EXPECT_GT(count, 0u) << "at " << threads << " threads";
        else
            EXPECT_EQ(count, 0u);
    }

    template <class T> static void Append(std::vector<uint8_t>* bytes, const T* data, size_t count)
    {
        const uint8_t* p = (const uint8_t*)data;
        bytes->insert(bytes->end(), p, p + sizeof(T) * count);
    }
    template <class T> static void Append(std::vector<uint8_t>* bytes, T value) { Append(bytes, &value, 1); }

    // The particles of one emitter in ring order: positions, velocities, age, uid and flags.
    static void AppendParticles(std::vector<uint8_t>* bytes, gmr_stage* stage, const gmr_emitter_state* state)
    {
        const gmr_soa_buffer* bank = &stage->particle_bank_buffers.data[state->particle_bank];
        const gmr_particle_soa* p = &stage->particle_banks[state->particle_bank];
        Append(bytes, bank->current_size);
        for (uint32_t i = 0; i < bank->current_size; ++i) {
            const uint32_t s = (bank->start_index + i) % bank->capacity;
            const float values[] = {p->position_x[s], p->position_y[s], p->position_z[s],
                                    p->velocity_x[s], p->velocity_y[s], p->age[s]};
            Append(bytes, values, 6);
            Append(bytes, p->uid[s]);
            Append(bytes, p->flags[s]);
        }
    }

    // The four sprite layers of the stage's last update, count and records byte for byte.
    static void AppendSpriteLayers(std::vector<uint8_t>* bytes, gmr_stage* stage)
    {
        for (uint32_t layer = 0; layer < 4; ++layer) {
            const uint32_t count = gmr_GetLayerSpriteCount(stage, layer);
            Append(bytes, count);
            if (count) Append(bytes, gmr_GetLayerSprites(stage, layer), count);
        }
    }

    int32_t threads = 1;
};

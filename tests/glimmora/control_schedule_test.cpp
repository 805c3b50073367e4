// Control scheduling: slicing a ring into whole groups, lane ends of age entries, and work lists
// that never move a record the workers still hold.

#include "spawn_fixture.h"
#include "gmr_control_internal.h"

#include <map>
#include <vector>

TEST(ControlSlices, WorkedExamples)
{
    gmr_control_work_item items[4];
    ASSERT_EQ(gmr__slice_control_range(10, 6, 64, 4096, items, 4), 1u);
    EXPECT_EQ(items[0].start, 0u);
    EXPECT_EQ(items[0].end, 10u);
    EXPECT_EQ(items[0].first_lane_offset, 2u);
    EXPECT_EQ(items[0].lane_end, 12u); // groups of slots 4 to 15

    ASSERT_EQ(gmr__slice_control_range(5000, 1, 8192, 4096, items, 4), 2u);
    EXPECT_EQ(items[0].end, 4096u);
    EXPECT_EQ(items[0].first_lane_offset, 1u);
    EXPECT_EQ(items[0].lane_end, 4096u);
    EXPECT_EQ(items[1].start, 4096u);
    EXPECT_EQ(items[1].end, 4096u + 905u);
    EXPECT_EQ(items[1].first_lane_offset, 0u);
    EXPECT_EQ(items[1].lane_end, 5004u);
    EXPECT_EQ(items[1].sprites_before, 4095u);

    EXPECT_EQ(gmr__slice_control_range(0, 3, 64, 4096, items, 4), 0u); // an empty bank gets no item
    EXPECT_EQ(gmr__age_lane_end(6, 3), 12u);
    EXPECT_EQ(gmr__age_lane_end(0, 0), 0u);
    EXPECT_EQ(gmr__age_lane_end(8, 0), 8u);
}

// Every live particle lies in exactly one item's groups, and no group is shared by two items.
TEST(ControlSlices, EveryParticleOnceAndNoSharedGroup)
{
    const uint32_t batch = 8, capacity = 64;
    for (uint32_t ring_start : {0u, 1u, 2u, 3u, 6u, 61u}) {
        for (uint32_t size : {1u, 3u, 4u, 5u, 7u, 8u, 9u, 12u, 15u, 16u, 17u, 23u, 24u, 25u, 40u, 57u}) {
            std::vector<gmr_control_work_item> items(32);
            uint32_t n = gmr__slice_control_range(size, ring_start, capacity, batch, items.data(), 32);
            std::map<uint32_t, uint32_t> group_owner;
            std::vector<uint32_t> covered(capacity, 0);
            for (uint32_t i = 0; i < n; ++i) {
                ASSERT_EQ(items[i].lane_end % 4, 0u);
                for (uint32_t lane = items[i].start; lane < items[i].lane_end; lane += 4) {
                    uint32_t group = ((ring_start & ~3u) + lane) % capacity;
                    ASSERT_EQ(group_owner.count(group), 0u) << "start " << ring_start << " size " << size;
                    group_owner[group] = i;
                    for (uint32_t l = 0; l < 4; ++l) covered[group + l]++;
                }
            }
            for (uint32_t p = 0; p < size; ++p)
                EXPECT_EQ(covered[(ring_start + p) % capacity], 1u) << "start " << ring_start << " size " << size << " particle " << p;
        }
    }
}

class ControlWorkers : public SpawnTest
{
protected:
    int32_t requested_threads() const override { return 4; }
};

// Many emitters of several slices each push the work lists far past their reserve while workers
// hold earlier records; under AddressSanitizer a moved record would be a use after free.
TEST_F(ControlWorkers, ManySlicesNeverMovePendingRecords)
{
    Graph(gmr_graph_base_amount, 3000.0f);
    for (int i = 0; i < 11; ++i) {
        gmr_effect_descriptor* more = AddEmitter(effect, ("more" + std::to_string(i)).c_str());
        Graph(gmr_graph_base_life, 1000.0f, more);
        Graph(gmr_graph_base_amount, 3000.0f, more);
        gmr_GetEmitterProperties(more)->layer = 0;
    }
    Paths();
    for (uint32_t c = 0; c < effect->children.current_size; ++c) gmr_UpdateEmitterMaxLife(effect->children.data[c]);
    setup.control_batch_size = 8;
    setup.max_emitters = 16;
    gmr_stage* stage = Start(3);
    Step(stage, kStep, 4);
    uint32_t live = 0;
    for (uint32_t e = 0; e < stage->emitter_states.current_size; ++e)
        if (stage->emitter_states.data[e].particle_bank != gmr_INVALID)
            live += stage->particle_bank_buffers.data[stage->emitter_states.data[e].particle_bank].current_size;
    EXPECT_GT(live, 12u * 16u);
    for (uint32_t e = 0; e < stage->emitter_states.current_size; ++e) {
        const gmr_emitter_state* state = &stage->emitter_states.data[e];
        if (state->particle_bank == gmr_INVALID) continue;
        const gmr_particle_soa* p = &stage->particle_banks[state->particle_bank];
        for (uint32_t slot : Slots(stage, state)) EXPECT_GT(p->age[slot], 0.0f); // every particle was aged
    }
}

// The item sizes the scheduler cuts a bank into for a number of threads: each a whole number of
// lane groups within a quarter batch and a batch (the last may hold what is left), never growing
// along the bank, and together the bank. With workers, the items a bank ends on are no larger
// than an even share a thread of what was left when they began, so that no thread takes a long
// item while the others run dry; inline, or for a bank within one batch, every item is a batch.
TEST(ControlSlices, ItemsShrinkTowardsTheBankEnd)
{
    struct Case {
        uint32_t size, batch, threads;
    };
    const Case cases[] = {
        {.size = 100000, .batch = 4096, .threads = 8}, {.size = 100000, .batch = 4096, .threads = 2},
        {.size = 100000, .batch = 4096, .threads = 1}, {.size = 4096, .batch = 4096, .threads = 8},
        {.size = 5000, .batch = 4096, .threads = 8},   {.size = 1000003, .batch = 4096, .threads = 64},
        {.size = 33, .batch = 8, .threads = 3},        {.size = 9, .batch = 8, .threads = 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << " batch " << c.batch << " threads " << c.threads);
        std::vector<uint32_t> sizes;
        int64_t remaining = c.size;
        while (remaining > 0) {
            const uint32_t particles = gmr__control_item_particles(c.size, remaining, c.batch, c.threads);
            ASSERT_EQ(particles % 4, 0u);
            ASSERT_LE(particles, c.batch);
            if (!sizes.empty()) {
                ASSERT_LE(particles, sizes.back());
            }
            if (c.threads > 1 && c.size > c.batch) {
                ASSERT_GE(particles, c.batch / 4);
                const int64_t share = (remaining + c.threads - 1) / c.threads;
                if (particles > c.batch / 4 + 3) {
                    ASSERT_LE(particles, share + 3);
                }
            } else {
                ASSERT_EQ(particles, c.batch);
            }
            sizes.push_back(particles);
            remaining -= particles;
        }
        // The items cover the bank, and the last one is needed.
        uint64_t covered = 0;
        for (uint32_t n : sizes) covered += n;
        EXPECT_GE(covered, c.size);
        EXPECT_LT(covered - sizes.back(), c.size);
        if (c.threads > 1 && c.size > c.batch * 2ull * c.threads) {
            // The last round of items is small beside the first.
            EXPECT_LE(sizes.back() * 2, sizes.front());
            EXPECT_GE(sizes.size(), 2u * c.threads);
        }
    }
}

// Depth lists: the merge of new particles, the insertion sort and the bubble pass on random
// lists, ordered effects stepped with real removals and a moving camera, and the motion stretch
// of recorded sprites.

#include "sprite_fixture.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <random>

// Checks that each layer's depth list and its particles' depth slots stay in step while the list
// is merged, sorted, bubbled and emptied. The tests either fill a list by hand and call one
// ordering function on it, or run whole steps and compare the lists with the live particles. A
// list entry holds a particle id and a depth, and the particle's depth_index holds the entry's
// position, so whatever moves an entry must write both. The last test needs no stage: it works on
// a plain array of sprites and a frame table.
class DepthOrder : public SpriteTest
{
protected:
    // A stage whose one emitter holds `count` particles and whose effect keeps no order of its
    // own, so that lists made by a test are touched only by the functions it calls.
    gmr_stage* Particles(uint32_t count)
    {
        // With the single flag set, one step spawns the whole amount at once, which the check on
        // the bank size confirms before a test uses the slots.
        emitter->state_flags |= gmr_state_single;
        Properties()->spawn_amount = count;
        gmr_stage* stage = Start();
        Step(stage);
        EXPECT_EQ(Bank(stage, FirstEmitter(stage))->current_size, count);
        return stage;
    }
    // The bank index sits above bit 20 and the slot in the low 20 bits: bank 2, slot 5 gives
    // 0x200005. ExpectSlotsAgree takes ids apart the same way.
    uint32_t Id(gmr_stage* stage, uint32_t slot) { return FirstEmitter(stage)->particle_bank << 20 | slot; }
    // Each layer has two buffers, and the low bit of depth_buffer_index picks the one in use. A
    // merge can flip that bit, so a pointer from here must be fetched again after
    // gmr__order_effect_sprites.
    gmr_vector<gmr_depth_index>* Current(gmr_stage* stage, uint32_t effect_state, uint32_t layer)
    {
        gmr_effect_state* running = Effect(stage, effect_state);
        return &running->depth_lists[layer][running->depth_buffer_index[layer] & 1];
    }
    // Every entry names a particle whose depth slot names the entry back.
    static void ExpectSlotsAgree(gmr_stage* stage, const gmr_vector<gmr_depth_index>* list, const char* when)
    {
        for (uint32_t i = 0; i < list->current_size; ++i) {
            const uint32_t id = list->data[i].id;
            // Both assertions come before the lookup below because the id indexes the banks there.
            // A failed one leaves only this helper, and the calling test goes on.
            ASSERT_NE(id, 0xFFFFFFFFu) << when;
            ASSERT_LT(id >> 20, stage->particle_bank_buffers.current_size) << when;
            EXPECT_EQ(stage->particle_banks[id >> 20].depth_index[id & 0xFFFFF], i) << when << ", entry " << i;
        }
    }
    // Replaces the list's content and points each particle back at its entry. The slots are
    // written in the first emitter's arrays whatever bank the id names, so entries must be that
    // emitter's particles.
    void Fill(gmr_stage* stage, gmr_vector<gmr_depth_index>* list, const std::vector<gmr_depth_index>& entries)
    {
        list->current_size = 0;
        for (const gmr_depth_index& e : entries) {
            list->push_back(e);
            Arrays(stage, FirstEmitter(stage))->depth_index[e.id & 0xFFFFF] = list->current_size - 1;
        }
    }
};

// The first three entries (5, 3, 1) are the old, sorted part and the last three (3, 6, 0.5) are
// new and unsorted. The merge must give 6, 5, 3 (old), 3 (new), 1, 0.5.
TEST_F(DepthOrder, MergePlacesNewEntriesAfterEqualOldOnes)
{
    gmr_stage* stage = Particles(6);
    std::vector<uint32_t> s = Slots(stage, FirstEmitter(stage));
    gmr_effect_state* running = Effect(stage, effect_index);
    const uint32_t before = running->depth_buffer_index[1];
    Fill(stage, Current(stage, effect_index, 1),
         {{Id(stage, s[0]), 5.0f}, {Id(stage, s[1]), 3.0f}, {Id(stage, s[2]), 1.0f},
          {Id(stage, s[3]), 3.0f}, {Id(stage, s[4]), 6.0f}, {Id(stage, s[5]), 0.5f}});
    // Kept because Current returns the other buffer once the merge has flipped the index, and the
    // emptied source has to be checked too.
    gmr_vector<gmr_depth_index>* old_list = Current(stage, effect_index, 1);
    // Entries below this count are taken as already ordered, and those from it to the end as new.
    running->layer_depth_count[1] = 3;
    gmr__order_effect_sprites(stage, effect_index, 1);
    EXPECT_EQ(running->depth_buffer_index[1], before ^ 1u);
    EXPECT_EQ(old_list->current_size, 0u);
    const gmr_vector<gmr_depth_index>* list = Current(stage, effect_index, 1);
    const uint32_t order[6] = {s[4], s[0], s[1], s[3], s[2], s[5]};
    ASSERT_EQ(list->current_size, 6u);
    for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(list->data[i].id, Id(stage, order[i])) << i;
    ExpectSlotsAgree(stage, list, "merge");

    // Nothing new: the list stays where it is.
    running->layer_depth_count[1] = 6;
    gmr__order_effect_sprites(stage, effect_index, 1);
    EXPECT_EQ(running->depth_buffer_index[1], before ^ 1u);
}

TEST_F(DepthOrder, RandomListsKeepSlotsThroughMergeSortAndPasses)
{
    gmr_stage* stage = Particles(240);
    std::vector<uint32_t> slots = Slots(stage, FirstEmitter(stage));
    gmr_effect_state* running = Effect(stage, effect_index);
    std::mt19937 random(11);
    auto value = [&] { return (float)(random() % 16) * 0.5f; }; // few values: many ties
    for (uint32_t trial = 0; trial < 150; ++trial) {
        std::shuffle(slots.begin(), slots.end(), random);
        // At most 159 + 79 = 238 entries, fewer than the 240 particles, so the shuffled slots
        // supply a different particle for each entry. Either count may be zero.
        const uint32_t old_count = random() % 160, new_count = random() % 80;
        std::vector<gmr_depth_index> entries;
        for (uint32_t i = 0; i < old_count + new_count; ++i) entries.push_back({Id(stage, slots[i]), value()});
        // Only the old part is sorted, since the merge relies on that; the new entries stay in
        // random order.
        std::sort(entries.begin(), entries.begin() + old_count,
                  [](const gmr_depth_index& a, const gmr_depth_index& b) { return a.depth > b.depth; });
        gmr_vector<gmr_depth_index>* list = Current(stage, effect_index, 2);
        Fill(stage, list, entries);
        running->layer_depth_count[2] = old_count;
        gmr__order_effect_sprites(stage, effect_index, 2);
        // Fetched again because the merge may have moved the list to the other buffer; with no new
        // entries it stays in place.
        list = Current(stage, effect_index, 2);
        ASSERT_EQ(list->current_size, old_count + new_count);
        for (uint32_t i = 1; i < list->current_size; ++i) ASSERT_GE(list->data[i - 1].depth, list->data[i].depth);
        ExpectSlotsAgree(stage, list, "merge");

        // Camera motion moves every value a little; the sort restores the order, stably.
        for (uint32_t i = 0; i < list->current_size; ++i) list->data[i].depth += (float)(random() % 5) - 2.0f;
        // Copied after the depths have moved but before the sort. The shifts are whole numbers and
        // the depths multiples of 0.5, so the sums are exact and ties stay true ties.
        std::vector<gmr_depth_index> expected(list->data, list->data + list->current_size);
        std::stable_sort(expected.begin(), expected.end(),
                         [](const gmr_depth_index& a, const gmr_depth_index& b) { return a.depth > b.depth; });
        // The sort is written as a work queue callback, so the test packs its arguments in a job
        // entry and calls it directly on this thread.
        gmr_depth_sort_work_entry job = {&stage->particle_banks, list, &stage->particle_bank_buffers};
        gmr__insertion_sort_depth(&stage->work_queue, &job);
        for (uint32_t i = 0; i < list->current_size; ++i) {
            // Ids are unique within the list, so comparing them also proves that entries of equal
            // depth kept their order.
            ASSERT_EQ(list->data[i].id, expected[i].id) << "trial " << trial << " entry " << i;
            ASSERT_EQ(list->data[i].depth, expected[i].depth);
        }
        ExpectSlotsAgree(stage, list, "insertion sort");

        // One bubble pass moves each larger depth one step towards the front.
        for (uint32_t i = 0; i < list->current_size; ++i) list->data[i].depth = value();
        std::vector<gmr_depth_index> passed(list->data, list->data + list->current_size);
        // The model of a single front-to-back pass that swaps on strictly greater only. Depths 1,
        // 2, 3 become 2, 1, 3 and then 2, 3, 1: the small value sinks to the end while the others
        // gain one place.
        for (size_t j = 1; j < passed.size(); ++j)
            if (passed[j].depth > passed[j - 1].depth) std::swap(passed[j], passed[j - 1]);
        gmr__bubble_depth_pass(stage, list);
        for (uint32_t i = 0; i < list->current_size; ++i) ASSERT_EQ(list->data[i].id, passed[i].id);
        ExpectSlotsAgree(stage, list, "bubble pass");
    }
}

// Ordered effects through whole steps: two emitters in two layers whose particles die at
// different ages, a camera that moves, and each order mode; afterwards the spawning stops and
// every list empties with the banks.
TEST_F(DepthOrder, OrderedEffectsStayConsistentWithRealRemovals)
{
    struct Mode {
        const char* name;
        uint32_t flags;
        uint32_t passes;
    } modes[] = {{"guaranteed depth", gmr_effect_draw_order_by_depth | gmr_effect_guaranteed_draw_order, 0},
                 {"depth with passes", gmr_effect_draw_order_by_depth, 2},
                 {"age", gmr_effect_draw_order_by_age, 0}};
    gmr_effect_descriptor* second = AddEmitter(effect, "second");
    Paths();
    for (gmr_effect_descriptor* e : {emitter, second}) {
        Graph(gmr_graph_base_amount, 900.0f, e);
        Graph(gmr_graph_base_life, 150.0f, e);
        Graph(gmr_graph_variation_life, 200.0f, e);
        Graph(gmr_graph_base_velocity, 4.0f, e);
        Graph(gmr_graph_base_width, 1.0f, e);
        Overtime(gmr_graph_overtime_velocity, 1.0f, e);
        Overtime(gmr_graph_overtime_width, 1.0f, e);
        gmr_UpdateEmitterMaxLife(e);
    }
    Properties(second)->layer = 3;
    Compile();
    for (const Mode& mode : modes) {
        // The effect is shared by all modes, so bits 1 to 3 are cleared before this mode's flags
        // go in; otherwise the flags of the mode before would remain.
        effect->effect_flags = (effect->effect_flags & ~0xEu) | mode.flags;
        effect->sort_passes = mode.passes;
        gmr_stage* stage = Start(5);
        uint32_t live_seen = 0;
        for (uint32_t step = 0; step < 60; ++step) {
            // Spawning stops halfway, which leaves 30 steps for the last particles to die before
            // the lists are checked for emptiness.
            if (step == 30) {
                Graph(gmr_graph_base_amount, 0.0f, emitter);
                Graph(gmr_graph_base_amount, 0.0f, second);
            }
            // The camera circles at radius 3, 0.2 radians a step, nearly two turns over the run,
            // so the depth order of the particles keeps changing.
            const float t = (float)step * 0.2f;
            gmr_SetStageCamera(stage, gmr_vec3{0, 0, 1}, gmr_vec3{3.0f * cosf(t), 1.0f, 3.0f * sinf(t)});
            Step(stage);
            // The particles of each layer, and each entry's agreement with its particle.
            for (uint32_t layer = 0; layer < 4; ++layer) {
                // Maps each live particle's id to whether a list entry has named it. Equal sizes,
                // no unknown id and no id met twice together make entries and particles match one
                // to one.
                std::map<uint32_t, bool> particles;
                for (uint32_t e = 0; e < Emitters(stage, effect_index).current_size; ++e) {
                    gmr_emitter_state* state = Emitter(stage, Emitters(stage, effect_index).data[e]);
                    const uint32_t emitter_layer = state->library->emitter_properties.data[state->emitter_properties].layer;
                    if (emitter_layer != layer) continue;
                    for (uint32_t s : Slots(stage, state)) particles[state->particle_bank << 20 | s] = false;
                }
                const gmr_vector<gmr_depth_index>* list = Current(stage, effect_index, layer);
                ASSERT_EQ(list->current_size, particles.size()) << mode.name << ", step " << step << ", layer " << layer;
                ExpectSlotsAgree(stage, list, mode.name);
                for (uint32_t i = 0; i < list->current_size; ++i) {
                    auto found = particles.find(list->data[i].id);
                    ASSERT_TRUE(found != particles.end() && !found->second) << "one entry per live particle";
                    found->second = true;
                    // Only the guaranteed mode has to be fully ordered after every step. A limited
                    // number of passes may leave entries out of place, and the age mode does not
                    // order by depth.
                    if (mode.flags & gmr_effect_guaranteed_draw_order) {
                        if (i > 0) {
                            EXPECT_GE(list->data[i - 1].depth, list->data[i].depth) << mode.name;
                        }
                    }
                }
                live_seen += list->current_size;
            }
        }
        // Guards against an empty pass: if nothing had spawned, all the list checks above would
        // hold trivially.
        EXPECT_GT(live_seen, 1000u) << mode.name;
        for (uint32_t layer = 0; layer < 4; ++layer)
            EXPECT_EQ(Current(stage, effect_index, layer)->current_size, 0u) << mode.name << ": all removed, list empty";
        gmr_FreeStage(stage);
        // Puts back the amounts zeroed at step 30, so that the next mode spawns again.
        Graph(gmr_graph_base_amount, 900.0f, emitter);
        Graph(gmr_graph_base_amount, 900.0f, second);
    }
}

TEST_F(DepthOrder, RecordedSpritesStretchTowardsTheirPreviousSprite)
{
    // Frame 0 holds sprites 0-1 (layer 0), frame 1 sprites 2-5 (layers 0 and 2).
    gmr_sprite_instance sprites[6];
    // Clears the fields that `at` does not set, so the byte comparison of sprite 5 works on known
    // content.
    memset(sprites, 0, sizeof(sprites));
    auto at = [&](uint32_t i, float x, float y, float z, float stretch, uint32_t captured, uint32_t alignment) {
        sprites[i].position = gmr_vec3{x, y, z};
        sprites[i].stretch = stretch;
        sprites[i].captured_index = captured;
        sprites[i].alignment = alignment;
    };
    at(0, 0, 0, 0, 2.0f, 0xFFFFFFFFu, 0);  // no previous sprite
    at(1, 1, 1, 1, 2.0f, 0xFFFFFFFFu, 0);
    at(2, 3, 4, 0, 2.0f, 0, 0);            // 5 away from sprite 0
    at(3, 1, 1, 1, 2.0f, 1, 0);            // on top of sprite 1: not moved
    at(4, 9, 9, 9, 2.0f, 0, 0x7F);         // already aligned, 9 x sqrt(3) away from sprite 0
    at(5, 9, 9, 9, 2.0f, 77, 0);           // names no sprite
    // The extra words make a frame larger than its layer table, so the function must step by the
    // stride it is given and not by the size of gmr_sprite_frame_layers.
    struct Frame {
        gmr_sprite_frame_layers layers;
        uint32_t rest[16];
    } frames[2] = {};
    frames[0].layers = {{0, 2, 2, 2}, {2, 0, 0, 0}};
    // Start offsets first, then counts: layer 0 covers sprites 2-3 and layer 2 covers sprites 4-5.
    // Captured indices count from the start of the whole array, not of a frame.
    frames[1].layers = {{2, 6, 4, 6}, {2, 0, 2, 0}};
    const gmr_sprite_instance untouched = sprites[5];
    ::testing::internal::CaptureStdout();
    gmr__update_sprite_data_stretch(sprites, 6, frames, 2, sizeof(Frame));
    // The whole output must equal one message, caused by sprite 5 and its index 77. The 0xFFFFFFFF
    // of sprites 0 and 1 means no previous sprite and prints nothing.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), GMR_STRETCH_INDEX_ERROR);

    EXPECT_EQ(sprites[0].stretch, 0.0f);
    EXPECT_EQ(sprites[1].stretch, 0.0f);
    EXPECT_NEAR(sprites[2].stretch, 10.0f, 1e-5f); // stretch x |delta|
    // The delta (3, 4, 0) over its length 5 is (0.6, 0.8, 0). Scaled by 127 and truncated that
    // gives 76 and 101, packed from the low byte up as 0x654C.
    EXPECT_EQ(sprites[2].alignment, (uint32_t)(int32_t)(0.6f * 127.0f) | (uint32_t)(int32_t)(0.8f * 127.0f) << 8);
    EXPECT_EQ(sprites[3].stretch, 0.0f) << "a sprite that has not moved is not stretched";
    EXPECT_EQ(sprites[3].alignment, 0u) << "nor given a vector: it is drawn as the live preview draws it";
    EXPECT_NEAR(sprites[4].stretch, 2.0f * 9.0f * std::sqrt(3.0f), 1e-4f) << "an aligned sprite stretches with its speed too";
    EXPECT_EQ(sprites[4].alignment, 0x7Fu) << "along its own vector";
    EXPECT_EQ(memcmp(&sprites[5], &untouched, sizeof(untouched)), 0);

    // A frame table that names sprites past the end is skipped whole.
    frames[0].layers = {{4, 0, 0, 0}, {5, 0, 0, 0}};
    sprites[4].alignment = 0;
    // Layer 0 now claims sprites 4 to 8 of 6. Sprite 4 is itself in range and away from sprite 0,
    // so handling even part of the layer would give it an alignment. One frame is passed because
    // frame 1 still lists sprite 4 validly.
    gmr__update_sprite_data_stretch(sprites, 6, frames, 1, sizeof(Frame));
    EXPECT_EQ(sprites[4].alignment, 0u);
}

// The animation manager: its lifetime and registry entry, the copy of baked sprite data into its
// flat lists, instances, the per-frame update and the read-only queries.

#include "animation_fixture.h"

#include <math.h>

//-----------------------------------------------------------------------------
// Lifetime
//-----------------------------------------------------------------------------

TEST_F(AnimationManagerTest, CreationGivesDefaultsAndRegistersTheManager) {
    // A fresh manager is checked before any effect is added, so these values come from creation
    // alone.
    gmr_animation_mananger* manager = MakeManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_TRUE(gmr_IsObjectKind(manager, gmr_object_kind_animation_manager));
    // Bit 1 is set from creation. Bit 0 stays clear until an update finds an active instance whose
    // info has animated_shape set, which turns 2 into 3.
    EXPECT_EQ(manager->flags, 2u);
    EXPECT_EQ(manager->update_frequency, 60.0f);
    // There are two active lists because an update reads one and fills the other; both start with
    // room for ten entries.
    EXPECT_EQ(manager->active_instances[0].capacity, 10u);
    EXPECT_EQ(manager->active_instances[1].capacity, 10u);
    EXPECT_GE(manager->sprites.capacity, 100000u);
    // The data pointer is checked as an integer: a remainder of 0 means the sprite list starts on
    // a 16-byte boundary.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(manager->sprites.data) % 16, 0u);
    // The registry is keyed by the manager's address widened to 64 bits, so a lookup must cast the
    // pointer in the same way to find it.
    EXPECT_NE(gmr__global_state->animation_managers.get_index((uint64_t)(uintptr_t)manager), gmr_INVALID);

    // Freeing also takes the manager out of the global registry; an entry left behind would hold a
    // dangling address.
    gmr_FreeAnimationManager(manager);
    EXPECT_EQ(gmr__global_state->animation_managers.size(), 0u);
}

// The free must look at the object's kind before it releases anything. Null, an object of another
// kind and plain memory are passed in turn, with one real manager alive throughout to show that
// the registry is not disturbed either.
TEST_F(AnimationManagerTest, FreeIgnoresNullAndForeignObjects) {
    gmr_animation_mananger* manager = MakeManager();
    gmr_FreeAnimationManager(nullptr);
    // A library is a tagged object of another kind; the free must leave it alone.
    gmr_FreeAnimationManager(reinterpret_cast<gmr_animation_mananger*>(library));
    EXPECT_TRUE(gmr_IsObjectKind(library, gmr_object_kind_effect_library));
    // Four words give the kind check some memory to read; the pattern in the first is compared
    // afterwards to show that nothing was written there.
    uint32_t untagged[4] = {0x12345678u, 0, 0, 0};
    gmr_FreeAnimationManager(reinterpret_cast<gmr_animation_mananger*>(untagged));
    EXPECT_EQ(untagged[0], 0x12345678u);
    // The count of 1 shows that none of the refused calls removed the real manager's entry.
    EXPECT_EQ(gmr__global_state->animation_managers.size(), 1u);
    gmr_FreeAnimationManager(manager);
}

// Three managers are filled and left registered without being freed one by one, so the shutdown
// step has to find them through the registry and release what they own.
TEST_F(AnimationManagerTest, ShutDownStepFreesEveryRegisteredManager) {
    Bake();
    for (int i = 0; i < 3; ++i) {
        gmr_animation_mananger* manager = MakeManager();
        // Shapes, sprites, an instance and an update are all needed here: each puts data into
        // different lists, and a list left empty would not show whether its storage is released.
        gmr__add_effect_shapes_to_animation_manager(manager, effect);
        gmr_AddEffectSpriteDataToAnimationManager(manager, effect, nullptr, origin, &data);
        AddInstance(manager, 5.0f);
        gmr_UpdateAnimationManager(manager);
    }
    gmr__free_animation_managers();
    EXPECT_EQ(gmr__global_state->animation_managers.size(), 0u);
    // A size of 0 alone could leave the index array allocated; the null pointer shows that the
    // registry's own storage went too.
    EXPECT_EQ(gmr__global_state->animation_managers.indexes.data, nullptr);
    // The fixture's tear-down checks that every byte came back.
}

//-----------------------------------------------------------------------------
// Adding an effect
//-----------------------------------------------------------------------------

TEST_F(AnimationManagerTest, AddingAnEffectCopiesSpritesAsTheRendererReadsThem) {
    // A sprite is 48 bytes, twelve 32-bit words. Words 0 to 8 are copied unchanged, while words 9
    // and 10 are completed with values kept apart from the baked sprite, and word 11 is an index
    // that must be shifted by the sprites already in the manager.
    Bake();
    gmr_animation_mananger* manager = MakeManager();
    gmr_AddEffectSpriteDataToAnimationManager(manager, effect, nullptr, origin, &data);

    ASSERT_EQ(manager->emitter_properties.size(), 1u);
    ASSERT_EQ(manager->sprites.size(), data.compressed_info.sprite_count);
    for (uint32_t i = 0; i < manager->sprites.size(); ++i) {
        const void* baked = gmr__sprite_words(data.compressed_sprite_arrays.sprites, i);
        const void* copy = &manager->sprites.data[i];
        // 36 bytes are words 0 to 8, the part that must match the baked sprite bit for bit.
        EXPECT_EQ(memcmp(baked, copy, 36), 0) << i;
        EXPECT_EQ(Word(copy, 9) & 0x00FFFFFFu, BAKED_ALPHA_WORD & 0x00FFFFFFu);
        // The weight becomes the top byte of word 9, cut down rather than rounded: a weight of 0.5
        // gives 127.5 and is stored as 127. The lower 24 bits keep the baked value, as the line
        // before checks.
        EXPECT_EQ(Word(copy, 9) >> 24, (uint32_t)(BakedWeight(i) * 255.0f)) << i;
        // The upper half of word 10 is the index of the emitter record and the lower half the
        // baked frame word. One emitter gives one record, so the upper half is 0 for this first
        // add.
        EXPECT_EQ(Word(copy, 10), (0u << 16) | BakedFrameWord(i)) << i;  // emitter-properties record 0
        EXPECT_EQ(Word(copy, 11), Word(baked, 11)) << "first effect: indexes start at 0";
    }
    // Infos are found by the effect's path hash, the same key that instances are later added with.
    const gmr_sprite_data_info* info = manager->sprite_data.get(effect->path_hash);
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(info->name.c_str(), "Sparks");
    EXPECT_EQ(info->sprite_offset, 0u);
    // The recording keeps three frames for six real ones; both counts are stored because the start
    // time of an instance is worked out from their ratio.
    EXPECT_EQ(info->compressed_frame_count, 3u);
    EXPECT_EQ(info->real_frame_count, 6u);
    EXPECT_EQ(info->sprite_bytes, data.compressed_info.sprite_count * 48);
    EXPECT_EQ(manager->draw_info.sprite_bytes, (uint64_t)info->sprite_bytes);
    // The info owns its tables: the sprite data may go once added.
    EXPECT_NE(info->frames.data, data.compressed_info.frames.data);
    // The baked data is freed before the info is read again, so a table that was shared instead of
    // copied would now be read after its release.
    FreeBaked(&data);
    EXPECT_EQ(info->frames.data[2].sprite_count, 4u);
}

// Settings are spread over the sprite emitter and the trail, then the effect is baked and added,
// and the resulting records are compared field by field. The wake is left at its defaults as the
// contrast for noise and morph path.
TEST_F(AnimationManagerTest, EmitterRecordsCarryTheEmittersSettings) {
    gmr_emitter_sprite_properties* sprite = gmr_GetEmitterSpriteProperties(emitter);
    sprite->image_handle_x = 0.25f;
    sprite->image_handle_y = 0.75f;
    sprite->sprite_flags = 0x3;
    // Reserved words 2 and 3 get distinct values because they must arrive, in that order, as
    // sprite_words 0 and 1 of the record.
    sprite->reserved[2] = 0xAAAA;
    sprite->reserved[3] = 0xBBBB;
    // The record has one flags field for two sources: these property flags are combined by OR with
    // the sprite flags 0x3 set above.
    emitter->property_flags = gmr_property_relative_angle;
    gmr_image_data shape = {};
    shape.image_hash = 0x5EED;
    shape.frame_count = 4.0f;
    // The emitter points at a local variable here, so the pointer has to be cleared before the
    // test ends; the last line does that.
    emitter->shape = &shape;
    emitter->state_flags |= gmr_state_image_animate;
    gmr_ribbon_emitter_properties* ribbon = gmr_GetRibbonEmitterProperties(trail);
    ribbon->ribbon_shader_type = 3;
    ribbon->ribbon_noise_frequency = 2.0f;
    ribbon->ribbon_noise_octaves = 5;
    ribbon->ribbon_noise_algorithm = 2;
    trail->ribbon_flags |= gmr_ribbon_noise;
    trail->gpu_graph_index = 77;
    Bake();

    gmr_animation_mananger* manager = MakeManager();
    // Shapes go in before the sprite data because the emitter record takes first_gpu_shape from
    // the manager's copy of the shape. If the number 12 were set after the add, the record would
    // already have been built without it.
    gmr__add_effect_shapes_to_animation_manager(manager, effect);
    ASSERT_EQ(manager->shapes.size(), 1u);
    manager->shapes.get(0x5EED)->first_gpu_shape = 12;  // as the host numbers it
    gmr_AddEffectSpriteDataToAnimationManager(manager, effect, nullptr, origin, &data);

    const gmr_animation_emitter_properties& record = manager->emitter_properties.data[0];
    EXPECT_EQ(record.image_handle_x, 0.25f);
    EXPECT_EQ(record.image_handle_y, 0.75f);
    EXPECT_EQ(record.flags, 0x3u | gmr_property_relative_angle);
    EXPECT_EQ(record.first_gpu_shape, 12u);
    EXPECT_EQ(record.frame_count, 4.0f);
    EXPECT_EQ(record.sprite_words[0], 0xAAAAu);
    EXPECT_EQ(record.sprite_words[1], 0xBBBBu);
    EXPECT_EQ(manager->sprite_data.get(effect->path_hash)->animated_shape, 1u);

    // Records follow the order of the effect's ribbon emitters: the trail is 0 and the wake is 1.
    ASSERT_EQ(manager->ribbon_emitters.size(), 2u);
    const gmr_animation_ribbon_emitter& t = manager->ribbon_emitters.data[0];
    const gmr_animation_ribbon_emitter& w = manager->ribbon_emitters.data[1];
    EXPECT_EQ(t.segment_count, 8u);
    // For this trail the sampled count equals the plain segment count; with path emission it is
    // multiplied by the graph step count.
    EXPECT_EQ(t.sampled_segment_count, 8u);
    EXPECT_EQ(t.one, 1u);
    EXPECT_EQ(t.shader_type, 3u);
    EXPECT_EQ(t.gpu_emitter, 77u);
    EXPECT_EQ(t.noise_frequency, 2.0f);
    // Octaves sit above the low four bits and the algorithm within them: 5 << 4 is 80, plus 2
    // gives 82.
    EXPECT_EQ(t.noise_word, (5u << 4) | 2u);
    EXPECT_EQ(w.noise_word, 0u) << "noise off";
    // The four path points form one list for the effect, and the trail's morph path begins at
    // point 2. An emitter without such a path, like the wake, holds gmr_INVALID, since 0 would be
    // a usable index.
    EXPECT_EQ(t.morph_path_start, 2u);
    EXPECT_EQ(w.morph_path_start, gmr_INVALID);
    // Buckets group ribbon emitters by segment count. The trail has 8 and the wake 16, so there
    // are two buckets, numbered in the order the emitters were added.
    ASSERT_EQ(manager->ribbon_buckets.size(), 2u);
    EXPECT_EQ(t.bucket, 0u);
    EXPECT_EQ(w.bucket, 1u);
    const gmr_animation_ribbon_bucket& eight = manager->ribbon_buckets.data[0];
    EXPECT_EQ(eight.segment_count, 8u);
    EXPECT_EQ(eight.mesh_segment_count, 8u);
    EXPECT_EQ(eight.mesh_steps, 1u);
    // The trail has 1, 1 and 2 segments in its frames, the wake 0, 1 and 1.
    EXPECT_EQ(eight.max_ribbon_segments, 2u);
    // The wake's bucket takes the largest count of a single frame, max(0, 1, 1) = 1, not the sum
    // over the recording.
    EXPECT_EQ(manager->ribbon_buckets.data[1].max_ribbon_segments, 1u);
    emitter->shape = nullptr;
}

TEST_F(AnimationManagerTest, PathRibbonsSampleTheirSegmentsPerStep) {
    // The emission type is changed before baking and adding, because the ribbon record is built
    // from the emitter's settings at the time of the add.
    gmr_GetEmitterProperties(trail)->emission_type = gmr_emission_path;
    Bake();
    gmr_animation_mananger* manager = MakeManager();
    gmr_AddEffectSpriteDataToAnimationManager(manager, effect, nullptr, origin, &data);
    const uint32_t steps = gmr__get_graph_step_count(gmr_GetGraphSet(library, trail->property_graph_set));
    // With path emission the ribbon takes 8 samples for every graph step, while segment_count
    // stays 8, so the bucket choice and mesh size do not depend on the steps.
    EXPECT_EQ(manager->ribbon_emitters.data[0].sampled_segment_count, 8u * steps);
    EXPECT_EQ(manager->ribbon_emitters.data[0].segment_count, 8u);
}

TEST_F(AnimationManagerTest, SetsWithTheSameColoursShareOneRampRow) {
    // Trail and wake have the same default colours; a node on the wake's red channel sets it apart
    // only when added to a third, otherwise identical ribbon.
    gmr_effect_descriptor* glow = AddEmitter(effect, "Glow", gmr_descriptor_ribbon_emitter);
    gmr_graph_set* set = gmr_GetGraphSet(library, glow->property_graph_set);
    // One extra node on this graph is enough to change the sampled colours of the third ribbon, so
    // it must get a ramp of its own.
    AddNode(&set->graphs.data[13], 0.5f, 0.25f);
    Bake();
    gmr_animation_mananger* manager = MakeManager();
    gmr_AddEffectSpriteDataToAnimationManager(manager, effect, nullptr, origin, &data);

    ASSERT_EQ(manager->ribbon_emitters.size(), 3u);
    const uint32_t trail_ramp = manager->ribbon_emitters.data[0].color_ramp;
    // Equal colours resolve to the same ramp value, so the trail and the wake share a row, while
    // the changed set below gets another.
    EXPECT_EQ(manager->ribbon_emitters.data[1].color_ramp, trail_ramp);
    EXPECT_NE(manager->ribbon_emitters.data[2].color_ramp, trail_ramp);
    // The distinct ramps are rows of the same bitmap; a new row does not mean a new bitmap.
    EXPECT_EQ(manager->color_ramp_bitmaps.size(), 1u);
    // The next free slot equals the number of entries in the map, as each distinct ramp takes
    // exactly one row and a repeated one takes none.
    EXPECT_EQ(manager->next_color_ramp_slot, manager->color_ramp_map.size());
    // Adding the effect again finds every ramp already stored.
    const uint32_t rows = manager->next_color_ramp_slot;
    gmr_AddEffectSpriteDataToAnimationManager(manager, effect, nullptr, origin, &data);
    // The row count must not move on a second add; otherwise repeated adds would use up rows with
    // copies of the same colours.
    EXPECT_EQ(manager->next_color_ramp_slot, rows);
}

TEST_F(AnimationManagerTest, SegmentsArePatchedIntoManagerIndexes) {
    Bake();
    gmr_animation_mananger* manager = MakeManager();
    gmr_AddEffectSpriteDataToAnimationManager(manager, effect, nullptr, origin, &data);
    // A second add shifts every index by what the first added.
    gmr_AddEffectSpriteDataToAnimationManager(manager, effect, nullptr, origin, &data);

    // The baked layout has six segments: four for the trail (1 + 1 + 2) and two for the wake (0 +
    // 1 + 1).
    const uint32_t n = data.compressed_info.segment_count;
    // Both adds append, giving 12 segments and 8 path points, so the second copy's indexes have to
    // be shifted while the first copy's stay as baked.
    ASSERT_EQ(manager->ribbon_segments.size(), 2 * n);
    ASSERT_EQ(manager->ribbon_path_points.size(), 8u);
    EXPECT_TRUE(gmr_AnimationManagerHasRibbons(manager));
    const uint32_t ramp = manager->ribbon_emitters.data[0].color_ramp;
    for (uint32_t copy = 0; copy < 2; ++copy) {
        for (uint32_t s = 0; s < n; ++s) {
            const void* baked = &data.compressed_ribbon_arrays.segments[s];
            const void* segment = &manager->ribbon_segments.data[copy * n + s];
            // The comparison yields 0 for the trail and 1 for the wake, which is the emitter's
            // place among the effect's ribbon emitters.
            const uint32_t emitter_index = data.compressed_ribbon_arrays.captures[s].emitter == wake->motion_properties;
            // Words 0 to 4 hold no indexes and are copied as they are.
            EXPECT_EQ(memcmp(baked, segment, 20), 0);
            // Word 5 points into the path points, four per add. gmr_INVALID must be passed through
            // untouched, because adding an offset to it would wrap to a small index that looks
            // valid.
            EXPECT_EQ(Word(segment, 5), Word(baked, 5) == gmr_INVALID ? gmr_INVALID : Word(baked, 5) + copy * 4);
            // Word 7 links to another segment and shifts by the six segments per add: a baked link
            // of 2 becomes 8 in the second copy.
            EXPECT_EQ(Word(segment, 7), Word(baked, 7) == gmr_INVALID ? gmr_INVALID : Word(baked, 7) + copy * n);
            EXPECT_EQ(Word(segment, 10), SegmentEffectWord(s));
            // The two parts of the ramp value change places on the way into the segment: bits 16
            // to 23 stay there, and the low byte moves to the top. A ramp of 0x00010002 gives
            // 0x02010000, with the low 16 bits taken from the baked shape word.
            EXPECT_EQ(Word(segment, 11), ((ramp >> 16) & 0xFF) << 16 | (ramp & 0xFF) << 24 | (BAKED_SHAPE_WORD & 0xFFFF));
            // The upper half is the index of the ribbon emitter record in the manager, so the wake
            // in the second copy is 1 * 2 + 1 = 3. The lower half is the weight scaled to 65535
            // and cut down: 0.5 gives 32767.
            EXPECT_EQ(Word(segment, 14), (copy * 2 + emitter_index) << 16 | (uint32_t)(SegmentWeight(s) * 65535.0f));
            // The identifier is the same in both copies; unlike the index words, it is not
            // shifted.
            EXPECT_EQ(Word(segment, 15), SegmentUid(s));
        }
    }
    // The second add replaced the info, so the offsets read here are those of the second copy:
    // what the first add had appended to each list.
    const gmr_sprite_data_info* info = manager->sprite_data.get(effect->path_hash);
    EXPECT_EQ(info->segment_offset, n);
    EXPECT_EQ(info->path_point_offset, 4u);
    EXPECT_EQ(info->ribbon_emitter_offset, 2u);
    EXPECT_EQ(info->ribbon_emitter_count, 2u);
    // The byte size covers the six segments of one add, 6 * 64 = 384, although the manager now
    // holds twelve.
    EXPECT_EQ(info->ribbon_bytes, n * 64);
    // Frame 0 has one trail segment and no wake segment, so frame 1 begins one segment after the
    // copy's start, at 6 + 1 = 7.
    EXPECT_EQ(info->ribbon_frames.data[1].first_segment, n + 1);
    // Record 2 is the trail of the second add. Its baked path start of 2 moves past the four
    // points already stored and becomes 6.
    EXPECT_EQ(manager->ribbon_emitters.data[2].morph_path_start, 6u);
    // frame-major: per frame the trail's count, then the wake's
    const std::vector<uint32_t> expected = {1, 0, 1, 1, 2, 1};
    ASSERT_EQ(info->emitter_segment_counts.size(), expected.size());
    for (uint32_t k = 0; k < expected.size(); ++k) EXPECT_EQ(info->emitter_segment_counts.data[k], expected[k]);
}

// The map holds one info per path hash, but the sprite and emitter lists only grow. After the
// second add the info describes the new copy, and the sprites of the first remain in the list
// until the manager is cleared.
TEST_F(AnimationManagerTest, AddingTheSameEffectTwiceReplacesItsInfoAndAppendsItsSprites) {
    Bake();
    gmr_animation_mananger* manager = MakeManager();
    gmr_AddEffectSpriteDataToAnimationManager(manager, effect, nullptr, origin, &data);
    const uint32_t count = manager->sprites.size();
    gmr_AddEffectSpriteDataToAnimationManager(manager, effect, nullptr, origin, &data);

    EXPECT_EQ(manager->sprite_data.size(), 1u);
    EXPECT_EQ(manager->sprites.size(), 2 * count);
    EXPECT_EQ(manager->emitter_properties.size(), 2u);
    // Total bytes add up across adds, as both copies are part of the buffer, while the info's
    // offset names just the newer one.
    EXPECT_EQ(manager->draw_info.sprite_bytes, 2ull * count * 48);
    const gmr_sprite_data_info* info = manager->sprite_data.get(effect->path_hash);
    EXPECT_EQ(info->sprite_offset, count);
    for (uint32_t f = 0; f < info->frames.size(); ++f) {
        // Frame starts are positions in the manager's sprite list, so each moves by the number of
        // sprites that were there before.
        EXPECT_EQ(info->frames.data[f].first_sprite, data.compressed_info.frames.data[f].first_sprite + count);
        // A frame holds a separate start for each of its four layers, and these need the same
        // shift as first_sprite; otherwise a layer would draw from the first copy.
        for (uint32_t layer = 0; layer < 4; ++layer)
            EXPECT_EQ(info->frames.data[f].layer_first[layer], data.compressed_info.frames.data[f].layer_first[layer] + count);
    }
    for (uint32_t i = 0; i < count; ++i) {
        const void* copy = &manager->sprites.data[count + i];
        // Word 11 links to another sprite. It is shifted like the frame starts, except that
        // gmr_INVALID keeps its meaning of no link.
        const uint32_t link = Word(gmr__sprite_words(data.compressed_sprite_arrays.sprites, i), 11);
        EXPECT_EQ(Word(copy, 11), link == gmr_INVALID ? gmr_INVALID : link + count);
        // The second add made emitter record 1 for the same emitter, so its sprites must refer to
        // that one and not to record 0.
        EXPECT_EQ(Word(copy, 10) >> 16, 1u) << "the second copy's emitter record";
    }
}

TEST_F(AnimationManagerTest, WithoutSpriteDataTheLibrarysRecordIsUsed) {
    // The data is baked straight into the library's own entry for the effect, which is where the
    // add looks when it gets null for the sprite data.
    Bake(library->sprite_data.insert(effect->path_hash, gmr_sprite_data{}), BakedLayout());
    gmr_sprite_data_settings& settings = library->sprite_data_settings.data[effect->sprite_data_settings];
    // In this path the frame counts, length and flags of the info come from the effect's sprite
    // data settings. Real frames are set to 9 so that they differ from the 6 seen when the data is
    // passed directly.
    settings.sprite_data_frames = 9;
    settings.sprite_data_compressed_frames = 3;
    settings.sprite_data_end_time = 150.0f;
    settings.sprite_data_flags = 0x11;
    gmr_animation_mananger* manager = MakeManager();
    // An effect the library holds no sprite data for, with no stage to record it on, adds nothing.
    gmr_effect_descriptor* other = AddEffect(library, "Smoke");
    gmr_AddEffectSpriteDataToAnimationManager(manager, other, nullptr, origin, nullptr);
    // An add that finds no data must return before it changes a list: neither an info nor an
    // emitter record may remain.
    EXPECT_EQ(manager->sprite_data.size(), 0u);
    EXPECT_EQ(manager->emitter_properties.size(), 0u);
    gmr_AddEffectSpriteDataToAnimationManager(manager, effect, nullptr, origin, nullptr);

    const gmr_sprite_data_info* info = manager->sprite_data.get(effect->path_hash);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->real_frame_count, 9u);
    EXPECT_EQ(info->compressed_frame_count, 3u);
    EXPECT_EQ(info->animation_length, 150.0f);
    EXPECT_EQ(info->flags, 0x11u);
    EXPECT_EQ(manager->sprites.size(), library->sprite_data.get(effect->path_hash)->compressed_info.sprite_count);
    // The arrays were baked into the library's entry by this test, so the test releases them
    // there.
    FreeBaked(library->sprite_data.get(effect->path_hash));
}

TEST_F(AnimationManagerTest, AnEffectWithoutRibbonsLeavesTheRibbonListsAlone) {
    BakedLayout layout;
    // The ribbon emitters stay in the effect; just the recorded segments are removed, so the data
    // to add has sprites but no ribbon part.
    layout.segments.clear();
    Bake(layout);
    gmr_animation_mananger* manager = MakeManager();
    gmr_AddEffectSpriteDataToAnimationManager(manager, effect, nullptr, origin, &data);
    EXPECT_FALSE(gmr_AnimationManagerHasRibbons(manager));
    EXPECT_EQ(manager->ribbon_path_points.size(), 0u);
    EXPECT_EQ(AddInstance(manager, 20.0f), 0u);
    gmr_UpdateAnimationManager(manager);
    // The instance is still drawn for its sprites; its segment range has to read as empty, not
    // hold leftover values.
    EXPECT_EQ(manager->render_instances.data[0].ribbon_segment_count, 0u);
    EXPECT_EQ(manager->render_instances.data[0].first_ribbon_segment, 0u);
    EXPECT_EQ(gmr_GetAnimationRibbonSegmentTotal(manager), 0u);
    // The loop also passes when the add made no buckets; if there are some, they must count
    // nothing for this frame.
    for (const gmr_animation_ribbon_bucket& bucket : manager->ribbon_buckets) EXPECT_EQ(bucket.frame_segment_count, 0u);
}

//-----------------------------------------------------------------------------
// Instances
//-----------------------------------------------------------------------------

TEST_F(AnimationManagerTest, InstancesStartFromTheirInfo) {
    Bake();
    gmr_animation_mananger* manager = MakeManager();
    gmr_AddEffectSpriteDataToAnimationManager(manager, effect, nullptr, origin, &data);
    // The start frame is 2, the last of the three compressed frames and the one with four sprites,
    // which sets it apart from frames 0 and 1 with three.
    const uint32_t index = gmr_AddAnimationInstance(manager, effect->path_hash, 2);
    ASSERT_EQ(index, 0u);
    // This reference points into the instance list. It stays valid as long as no instance is
    // added, since growth could move the list.
    const gmr_animation_instance& instance = manager->instances.data[index];
    EXPECT_EQ(instance.scale, 1.0f);
    // Six real frames over three compressed ones: start frame 2 is 2 x 2 real frames in.
    EXPECT_FLOAT_EQ(instance.time, 2.0f * (1000.0f / 60.0f) * 2.0f);
    // The length covers the three compressed frames: 3 * 16.67 ms = 50 ms.
    EXPECT_FLOAT_EQ(instance.length, 3.0f * 1000.0f / 60.0f);
    EXPECT_EQ(instance.frame_count, 3u);
    // The count is filled in from the start frame's record when the instance is added, without
    // waiting for an update.
    EXPECT_EQ(instance.sprite_count, 4u);
    EXPECT_EQ(instance.first_sprite, 0u);
    EXPECT_EQ(instance.info_index, 0u);
    // The new instance is entered in the list that current_buffer selects, the one the next update
    // reads.
    EXPECT_EQ(manager->active_instances[manager->current_buffer].size(), 1u);

    const gmr_vec3 where = {1.0f, 2.0f, 3.0f};
    gmr_SetAnimationInstancePosition(manager, index, where);
    EXPECT_EQ(instance.position.y, 2.0f);
    // Invalid indexes are ignored.
    gmr_SetAnimationInstancePosition(manager, gmr_INVALID, origin);
    // Index 1 is just past the only instance, the nearest value that must be refused.
    gmr_SetAnimationInstancePosition(manager, 1, origin);
    gmr_SetAnimationInstancePosition(nullptr, 0, origin);
    EXPECT_EQ(instance.position.z, 3.0f);
}

TEST_F(AnimationManagerTest, AddingAnInstanceFailsWhenFullOrForAnUnknownEffect) {
    Bake();
    // The first argument limits the instances to 3, low enough to fill the manager in a few calls.
    gmr_animation_mananger* manager = gmr_CreateAnimationManager(3, 16);
    EXPECT_EQ(gmr_AddAnimationInstance(manager, effect->path_hash, 0), gmr_INVALID) << "nothing added yet";
    gmr_AddEffectSpriteDataToAnimationManager(manager, effect, nullptr, origin, &data);
    // Flipping the lowest bit of the hash gives a key under which nothing was added.
    EXPECT_EQ(gmr_AddAnimationInstance(manager, effect->path_hash ^ 1, 0), gmr_INVALID);
    EXPECT_EQ(gmr_AddAnimationInstance(nullptr, effect->path_hash, 0), gmr_INVALID);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(gmr_AddAnimationInstance(manager, effect->path_hash, 0), i);
    // The fourth instance is refused and the list does not grow: indexes 0, 1 and 2 were handed
    // out and the size stays 3.
    EXPECT_EQ(gmr_AddAnimationInstance(manager, effect->path_hash, 0), gmr_INVALID);
    EXPECT_EQ(manager->instances.size(), 3u);
    // The update keeps every instance active, so the list stays full.
    gmr_UpdateAnimationManager(manager);
    EXPECT_EQ(gmr_AddAnimationInstance(manager, effect->path_hash, 0), gmr_INVALID);
    // A start frame past the table starts with no sprites rather than reading past it.
    gmr_ClearAnimationManager(manager);
    // Clearing removed the info as well, so the effect has to be added again before an instance
    // can find it.
    gmr_AddEffectSpriteDataToAnimationManager(manager, effect, nullptr, origin, &data);
    const uint32_t late = gmr_AddAnimationInstance(manager, effect->path_hash, 99);
    ASSERT_EQ(late, 0u);
    EXPECT_EQ(manager->instances.data[late].sprite_count, 0u);
}

// A slot on the free list is taken before the instance list grows, and it has to be set up afresh,
// as it still holds the values of its former user.
TEST_F(AnimationManagerTest, FreedInstanceSlotsAreReusedFirst) {
    Bake();
    gmr_animation_mananger* manager = MakeManager();
    gmr_AddEffectSpriteDataToAnimationManager(manager, effect, nullptr, origin, &data);
    AddInstance(manager, 0.0f);
    AddInstance(manager, 0.0f);
    // Slot 0 is put on the free list by hand, and the odd scale of 5 marks it as used, so a slot
    // handed out without being reset would show.
    manager->free_instances.push_back(0);
    manager->instances.data[0].scale = 5.0f;
    EXPECT_EQ(gmr_AddAnimationInstance(manager, effect->path_hash, 0), 0u);
    EXPECT_EQ(manager->instances.data[0].scale, 1.0f);
    // Still two: appending instead of reusing would have made it 3.
    EXPECT_EQ(manager->instances.size(), 2u);
}

//-----------------------------------------------------------------------------
// Per-frame update
//-----------------------------------------------------------------------------

TEST_F(AnimationManagerTest, TheFrameShownIsTheOneAfterTheTime) {
    // A frame lasts about 16.67 ms and the recording 50 ms. The frame shown is the whole number of
    // frames passed plus one, wrapping to 0 after the last: half a frame gives 0 + 1 = 1, 1.01
    // frames give 2, and 0.999 of the length is 2.997 frames, so 3 wraps to 0. Times at or past
    // the length, negative ones, NaN and infinities also show frame 0; 2.5 lengths are not folded
    // back into the recording.
    const float frame = 1000.0f / 60.0f, length = 3 * frame;
    struct Case {
        float time;
        uint32_t frame;
    } cases[] = {
        {0.0f, 1},        {frame * 0.5f, 1},   {frame * 1.01f, 2}, {length * 0.999f, 0}, {length, 0},
        {length * 2.5f, 0}, {-1.0f, 0},        {NAN, 0},           {INFINITY, 0},        {-INFINITY, 0},
    };
    Bake();
    gmr_animation_mananger* manager = MakeManager();
    gmr_AddEffectSpriteDataToAnimationManager(manager, effect, nullptr, origin, &data);
    const gmr_sprite_data_info* info = manager->sprite_data.get(effect->path_hash);
    for (const Case& c : cases) {
        // Each case starts from an empty manager, so that its instance is the first entry of
        // render_instances.
        gmr_ClearAnimationManager(manager);
        gmr_AddEffectSpriteDataToAnimationManager(manager, effect, nullptr, origin, &data);
        // The clear removed the old info, so the pointer has to be fetched again after the effect
        // is added.
        info = manager->sprite_data.get(effect->path_hash);
        AddInstance(manager, c.time);
        gmr_UpdateAnimationManager(manager);
        const gmr_animation_instance& shown = manager->render_instances.data[0];
        EXPECT_EQ(shown.first_sprite, info->frames.data[c.frame].first_sprite) << c.time;
        EXPECT_EQ(shown.sprite_count, info->frames.data[c.frame].sprite_count) << c.time;
        // Sprites and ribbons must come from the same frame; otherwise a trail would run out of
        // step with its particles.
        EXPECT_EQ(shown.first_ribbon_segment, info->ribbon_frames.data[c.frame].first_segment) << c.time;
        EXPECT_EQ(shown.ribbon_segment_count, info->ribbon_frames.data[c.frame].segment_count) << c.time;
    }
    // A recording of length 0 and one of a single frame always show frame 0.
    for (uint32_t frames : {1u, 3u}) {
        BakedLayout layout;
        // The default layout has three frames, so resizing to 1 keeps frame 0 and resizing to 3
        // leaves the layout as it is.
        layout.layer_counts.resize(frames);
        layout.segments.resize(frames);
        // With frames of no duration the length is 0, and dividing a time by it would give no
        // usable frame number.
        if (frames == 3) layout.frame_length = 0.0f;
        Bake(layout);
        gmr_ClearAnimationManager(manager);
        gmr_AddEffectSpriteDataToAnimationManager(manager, effect, nullptr, origin, &data);
        // At the normal frame length, 10 ms in a three-frame recording would show frame 1, so
        // frame 0 here is the result of the special case.
        AddInstance(manager, 10.0f);
        gmr_UpdateAnimationManager(manager);
        // Frames 0 and 1 both have three sprites, so it is first_sprite that tells them apart; the
        // count alone would not.
        EXPECT_EQ(manager->render_instances.data[0].first_sprite, 0u) << frames;
        EXPECT_EQ(manager->render_instances.data[0].sprite_count, 3u) << frames;
    }
}

// Compression at half speed turns 32 recorded frames into 16 and a table of 17 records whose last
// one is empty. Playback runs over the 16 frames: the empty record is never shown and a loop takes
// the recording's length.
TEST_F(AnimationManagerTest, ACompressedRecordingPlaysItsFramesNotItsRecords) {
    BakedLayout layout;
    layout.layer_counts.clear();
    layout.segments.clear();
    for (uint32_t f = 0; f < 16; ++f) {
        // With a different sprite count for each frame, the count alone reveals which frame was
        // chosen.
        layout.layer_counts.push_back({f + 1, 0, 0, 0});  // frame f shows f + 1 sprites
        layout.segments.push_back({0});
    }
    Bake(layout);
    gmr_sprite_data_frame empty;
    memset(&empty, 0, sizeof(empty));
    // The seventeenth record is appended to the table by hand and frame_count stays 16, so the
    // number of records and the number of frames disagree on purpose.
    data.compressed_info.frames.push_back(empty);
    // The ribbon table gets its empty record too, keeping both tables the same length.
    data.compressed_info.ribbon_frames.push_back({0, 0, 0});
    ASSERT_EQ(data.compressed_info.frame_count, 16u);
    ASSERT_EQ(data.compressed_info.frames.current_size, 17u);

    // 15/16 is a frame boundary, which float rounding puts on either side: the case sits a hair past it.
    const float length = data.compressed_info.animation_length;
    // With 16 frames, 0.5 gives 8 + 1 = 9, 0.9 gives 14.4 and so 15, and just past 15/16 the next
    // frame wraps to 0. Counting 17 records instead, 0.9 would give 15.3 and show record 16, the
    // empty one, and the last case would land there as well.
    const struct {
        float at;
        uint32_t frame;
    } cases[] = {{0.0f, 1}, {0.5f, 9}, {0.9f, 15}, {15.0f / 16.0f + 1e-5f, 0}};
    gmr_animation_mananger* manager = MakeManager();
    for (const auto& c : cases) {
        gmr_ClearAnimationManager(manager);
        gmr_AddEffectSpriteDataToAnimationManager(manager, effect, nullptr, origin, &data);
        AddInstance(manager, c.at * length);
        gmr_UpdateAnimationManager(manager);
        const gmr_animation_instance& shown = manager->render_instances.data[0];
        EXPECT_EQ(shown.sprite_count, c.frame + 1) << c.at;
        EXPECT_EQ(shown.first_sprite, manager->sprite_data.get(effect->path_hash)->frames.data[c.frame].first_sprite) << c.at;
        // Each real frame has one ribbon segment, so a 0 here would mean the empty record was
        // shown.
        EXPECT_EQ(shown.ribbon_segment_count, 1u) << c.at;
    }
}

TEST_F(AnimationManagerTest, UpdateBuildsRenderInstancesOffsetsAndBucketRanges) {
    Bake();
    gmr_animation_mananger* manager = MakeManager();
    gmr_AddEffectSpriteDataToAnimationManager(manager, effect, nullptr, origin, &data);
    const float frame = 1000.0f / 60.0f;
    // The three times are chosen to show three different frames, including the wrap to frame 0, so
    // that the sums below cannot come out right by mixing up instances.
    AddInstance(manager, 0.0f);            // shows frame 1: 3 sprites, trail 1 + wake 1
    AddInstance(manager, frame * 1.5f);    // frame 2: 4 sprites, trail 2 + wake 1
    AddInstance(manager, frame * 2.5f);    // frame 0: 3 sprites, trail 1
    gmr_SetAnimationInstancePosition(manager, 1, {4.0f, 5.0f, 6.0f});
    const uint32_t current = manager->current_buffer;
    gmr_UpdateAnimationManager(manager);

    // The update swaps the two active lists: it reads the current one, writes the instances that
    // stay active into the other and makes that one current.
    EXPECT_EQ(manager->current_buffer, current ^ 1);
    EXPECT_EQ(manager->active_instances[manager->current_buffer].size(), 3u);
    ASSERT_EQ(manager->render_instances.size(), 3u);
    // The render instance is a 64-byte copy of the stored instance, so the frame range chosen by
    // the update is written to both.
    EXPECT_EQ(memcmp(&manager->render_instances.data[1], &manager->instances.data[1], 64), 0);
    EXPECT_EQ(manager->render_instances.data[1].position.x, 4.0f);
    // Offsets are running ends, not starts: 3, 3 + 4 = 7, 7 + 3 = 10 for sprites and 2, 2 + 3 = 5,
    // 5 + 1 = 6 for segments. An instance starts where the one before it ends, and the last entry
    // is the total.
    const std::vector<uint32_t> sprite_ends = {3, 7, 10}, segment_ends = {2, 5, 6};
    ASSERT_EQ(manager->sprite_offsets.size(), 3u);
    ASSERT_EQ(manager->ribbon_offsets.size(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(manager->sprite_offsets.data[i], sprite_ends[i]);
        EXPECT_EQ(manager->ribbon_offsets.data[i], segment_ends[i]);
    }

    const gmr_animation_draw_info info = gmr_GetAnimationDrawInfo(manager);
    EXPECT_EQ(info.sprite_total, 10u);
    EXPECT_EQ(info.ribbon_segment_total, 6u);
    EXPECT_EQ(info.instance_count, 3u);
    // Three instances of 64 bytes make 192, and three 4-byte offsets make 12.
    EXPECT_EQ(info.instances_size_in_bytes, 192u);
    EXPECT_EQ(info.offset_count, 3u);
    EXPECT_EQ(info.offsets_size_in_bytes, 12u);
    EXPECT_EQ(info.ribbon_offset_count, 3u);
    EXPECT_EQ(info.ribbon_offsets_size_in_bytes, 12u);
    EXPECT_EQ(gmr_GetAnimationBillboardCount(manager), 10u);
    EXPECT_EQ(gmr_GetAnimationRibbonSegmentTotal(manager), 6u);

    // Trail (8 segments) this frame: 1 + 2 + 1 ribbons; wake (16): 1 + 1 + 0.
    const gmr_animation_ribbon_bucket& eight = manager->ribbon_buckets.data[0];
    const gmr_animation_ribbon_bucket& sixteen = manager->ribbon_buckets.data[1];
    // A bucket counts the ribbons of its size over the instances active in this update, taken from
    // the per-frame counts of each emitter.
    EXPECT_EQ(eight.frame_segment_count, 4u);
    EXPECT_EQ(sixteen.frame_segment_count, 2u);
    EXPECT_EQ(eight.first_segment, 0u);
    EXPECT_EQ(eight.first_index, 0u);
    EXPECT_EQ(eight.first_vertex, 0u);
    // Buckets lie one after another in the output, so the second starts after the four ribbons of
    // the first.
    EXPECT_EQ(sixteen.first_segment, 4u);
    // A ribbon of 8 segments takes 12 * 8 - 12 = 84 indexes, since the joins between segments are
    // one fewer than the segments. Four such ribbons put the next bucket at 336.
    EXPECT_EQ(sixteen.first_index, (12u * 8 - 12) * 4);
    // Each ribbon of the first bucket takes 4 * 8 = 32 vertices, so four of them put this start at
    // 128.
    EXPECT_EQ(sixteen.first_vertex, (2u + 2) * 8 * 4);

    // Animated shapes raise flag bit 0 only while such an instance is active.
    EXPECT_EQ(manager->flags, 2u);
    // The mark is set directly in the stored info, which the instances refer to by index, so the
    // next update sees it without a new add.
    manager->sprite_data.data.data[0].animated_shape = 1;
    gmr_UpdateAnimationManager(manager);
    EXPECT_EQ(manager->flags, 3u);
    // A second update with the same times builds the same lists from the other active list.
    EXPECT_EQ(manager->sprite_offsets.data[2], 10u);
    // Bucket counts start again with each update; if they carried over, this would be 8.
    EXPECT_EQ(eight.frame_segment_count, 4u);
}

TEST_F(AnimationManagerTest, AnEmptyManagerGivesEmptyListsAndZeroSizes) {
    gmr_animation_mananger* manager = MakeManager();
    // The update must also cope with no effects and no instances, where there is no last offset to
    // take a total from.
    gmr_UpdateAnimationManager(manager);
    const gmr_animation_draw_info info = gmr_GetAnimationDrawInfo(manager);
    const gmr_animation_draw_info zero = {};
    // Comparing the whole struct bytewise covers every field of the draw info at once.
    EXPECT_EQ(memcmp(&info, &zero, sizeof(info)), 0);
    EXPECT_EQ(manager->render_instances.size(), 0u);
    EXPECT_EQ(manager->sprite_offsets.size(), 0u);
    EXPECT_EQ(manager->ribbon_offsets.size(), 0u);
    EXPECT_FALSE(gmr_AnimationManagerHasRibbons(manager));
    // The size queries give the same zeros for null as for an empty manager, so a caller needs no
    // check of its own.
    for (gmr_animation_mananger* m : {manager, (gmr_animation_mananger*)nullptr}) {
        EXPECT_EQ(gmr_GetAnimationEmitterPropertiesCount(m), 0u);
        EXPECT_EQ(gmr_GetAnimationEmitterPropertiesSizeInBytes(m), 0u);
        EXPECT_EQ(gmr_GetAnimationInstancesSizeInBytes(m), 0u);
        EXPECT_EQ(gmr_GetAnimationOffsetsSizeInBytes(m), 0u);
        EXPECT_EQ(gmr_GetAnimationRibbonOffsetsSizeInBytes(m), 0u);
        EXPECT_EQ(gmr_GetAnimationRibbonSegmentsSizeInBytes(m), 0u);
        EXPECT_EQ(gmr_GetAnimationRibbonEmittersSizeInBytes(m), 0u);
        EXPECT_EQ(gmr_GetAnimationRibbonInstancesSizeInBytes(m), 0u);
        EXPECT_EQ(gmr_GetAnimationRibbonSegmentTotal(m), 0u);
        EXPECT_EQ(gmr_GetAnimationBillboardCount(m), 0u);
    }
    EXPECT_EQ(gmr_GetAnimationEmitterProperties(nullptr), nullptr);
    // There is no result to compare here: the two calls pass if they return without touching the
    // null manager.
    gmr_UpdateAnimationManager(nullptr);
    gmr_UpdateAnimationManagerBufferSizes(nullptr);
}

TEST_F(AnimationManagerTest, SizesFollowTheLastUpdate) {
    Bake();
    gmr_animation_mananger* manager = MakeManager();
    gmr_AddEffectSpriteDataToAnimationManager(manager, effect, nullptr, origin, &data);
    // The sizes of the effect data follow from the add alone; no update has run yet.
    EXPECT_EQ(gmr_GetAnimationEmitterPropertiesCount(manager), 1u);
    EXPECT_EQ(gmr_GetAnimationEmitterPropertiesSizeInBytes(manager), 32u);
    EXPECT_EQ(gmr_GetAnimationEmitterProperties(manager), manager->emitter_properties.data);
    EXPECT_EQ(gmr_GetAnimationRibbonSegmentsSizeInBytes(manager), 6u * 64);
    // The data queries return the manager's own arrays, not copies, so a later add that grows a
    // list can make such a pointer stale.
    EXPECT_EQ(gmr_GetAnimationRibbonSegments(manager), manager->ribbon_segments.data);
    EXPECT_EQ(gmr_GetAnimationRibbonEmittersSizeInBytes(manager), 2u * 68);
    EXPECT_EQ(gmr_GetAnimationRibbonEmitters(manager), manager->ribbon_emitters.data);
    // The ribbon instance queries report the path points: four of 16 bytes each.
    EXPECT_EQ(gmr_GetAnimationRibbonInstancesSizeInBytes(manager), 4u * 16);
    EXPECT_EQ(gmr_GetAnimationRibbonInstances(manager), manager->ribbon_path_points.data);

    AddInstance(manager, 0.0f);
    gmr_UpdateAnimationManager(manager);
    // This instance is added after the update on purpose. The per-frame sizes must still describe
    // the lists as last built, so that sizes and contents agree.
    AddInstance(manager, 0.0f);
    EXPECT_EQ(gmr_GetAnimationInstancesSizeInBytes(manager), 64u) << "the new instance waits for the next update";
    EXPECT_EQ(gmr_GetAnimationOffsetsSizeInBytes(manager), 4u);
    EXPECT_EQ(gmr_GetAnimationRibbonOffsetsSizeInBytes(manager), 4u);
    EXPECT_EQ(gmr_GetAnimationBillboardCount(manager), 3u);
    gmr_UpdateAnimationManager(manager);
    EXPECT_EQ(gmr_GetAnimationInstancesSizeInBytes(manager), 128u);
    EXPECT_EQ(gmr_GetAnimationOffsetsSizeInBytes(manager), 8u);
    EXPECT_EQ(gmr_GetAnimationRibbonOffsetsSizeInBytes(manager), 8u);
    // Both instances are at time 0 and show frame 1 with three sprites, giving 6.
    EXPECT_EQ(gmr_GetAnimationBillboardCount(manager), 6u);

    // Recomputing the sizes reads the lists as they are.
    manager->render_instances.current_size = 1;
    // This call works from the list sizes alone and does not rebuild the lists, so the shortened
    // list of one instance gives 64 bytes.
    gmr_UpdateAnimationManagerBufferSizes(manager);
    EXPECT_EQ(gmr_GetAnimationDrawInfo(manager).instances_size_in_bytes, 64u);
}

TEST_F(AnimationManagerTest, ClearingEmptiesEverythingAndKeepsTheManagerUsable) {
    Bake();
    gmr_animation_mananger* manager = MakeManager();
    // Shapes, sprites, ribbons, an instance and the per-frame lists are all filled first, so that
    // the clear has something to remove in each.
    gmr__add_effect_shapes_to_animation_manager(manager, effect);
    gmr_AddEffectSpriteDataToAnimationManager(manager, effect, nullptr, origin, &data);
    AddInstance(manager, 0.0f);
    gmr_UpdateAnimationManager(manager);
    gmr_ClearAnimationManager(manager);

    EXPECT_EQ(manager->sprites.size(), 0u);
    EXPECT_EQ(manager->sprite_data.size(), 0u);
    EXPECT_EQ(manager->instances.size(), 0u);
    EXPECT_EQ(manager->emitter_properties.size(), 0u);
    EXPECT_EQ(manager->ribbon_segments.size(), 0u);
    EXPECT_EQ(manager->ribbon_buckets.size(), 0u);
    EXPECT_EQ(manager->color_ramp_bitmaps.size(), 0u);
    // The slot counter has to go back to 0 together with the bitmaps, or the next ramp would be
    // given a row in a bitmap that is gone.
    EXPECT_EQ(manager->next_color_ramp_slot, 0u);
    EXPECT_EQ(gmr_GetAnimationDrawInfo(manager).sprite_bytes, 0u);
    // Clearing empties the active lists but keeps their storage, so the capacity is still that
    // from creation.
    EXPECT_EQ(manager->active_instances[0].capacity, 10u);

    gmr_AddEffectSpriteDataToAnimationManager(manager, effect, nullptr, origin, &data);
    // Index 0 shows that numbering starts again, with no leftover instances or free slots.
    EXPECT_EQ(AddInstance(manager, 0.0f), 0u);
    gmr_UpdateAnimationManager(manager);
    EXPECT_EQ(gmr_GetAnimationBillboardCount(manager), 3u);
}

TEST_F(AnimationManagerTest, GPUShapesAreBuiltOverTheManagersShapes) {
    gmr_image_data first = {}, second = {};
    first.image_hash = 1;
    first.frame_count = 2.0f;
    second.image_hash = 2;
    second.frame_count = 3.0f;
    emitter->shape = &first;
    trail->shape = &second;
    // The wake shares the sprite emitter's image, so three emitters bring in just two distinct
    // image hashes.
    wake->shape = &first;
    gmr_animation_mananger* manager = MakeManager();
    gmr__add_effect_shapes_to_animation_manager(manager, effect);
    EXPECT_EQ(manager->shapes.size(), 2u);

    gmr_gpu_shapes* shapes = gmr_CreateGPUShapes();
    gmr_gpu_image_data stale = {};
    // An entry is put in the list beforehand to show that the build replaces the contents. The
    // images have 2 + 3 = 5 frames; with the old entry kept, the count would be 6.
    gmr_AddGPUShape(shapes, &stale);
    gmr_BuildAnimationManagerGPUShapes(manager, shapes, nullptr);
    EXPECT_EQ(gmr_GetGPUShapeCount(shapes), 5u);
    // Each image takes one entry per frame, so the second image starts after the two frames of the
    // first.
    EXPECT_EQ(manager->shapes.get(2)->first_gpu_shape, 2u);
    // A null manager must leave the list as it is, not empty it before noticing.
    gmr_BuildAnimationManagerGPUShapes(nullptr, shapes, nullptr);
    EXPECT_EQ(gmr_GetGPUShapeCount(shapes), 5u);
    // The contents are released before the struct that points to them.
    gmr__release_gpu_shapes(shapes);
    gmr_AllocatorFree(gmr_GetAllocator(), shapes);
    // The images are locals of this test, so the emitters must not keep pointing at them once it
    // returns.
    emitter->shape = trail->shape = wake->shape = nullptr;
}

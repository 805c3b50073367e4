// Dropping an effect's baked sprite data: the record under its path hash is freed and leaves the
// library's map, for one effect or for every effect inside a folder tree. The fixture's teardown
// checks the leak report, so a record taken out of the map without its buffers shows there.

#include "spawn_fixture.h"

#include <algorithm>
#include <vector>

namespace {

class FreeSpriteData : public SpawnTest
{
protected:
    // A record that owns memory of its own, under the item's path hash.
    void GiveRecord(gmr_effect_descriptor *item)
    {
        gmr_sprite_data record{};
        gmr_ribbon_path_point point{};
        ASSERT_TRUE(record.path_points.push_back(point));
        ASSERT_NE(library->sprite_data.insert(item->path_hash, record), nullptr);
    }
    bool HasRecord(const gmr_effect_descriptor *item) { return library->sprite_data.get_index(item->path_hash) != gmr_INVALID; }
};

TEST_F(FreeSpriteData, ARecordedEffectLosesItsRecordAndTheOthersKeepTheirs)
{
    gmr_effect_descriptor *other = AddEffect("other");
    Paths();
    gmr_UpdateEmitterStateFlags(emitter);
    gmr_UpdateEmitterMaxLife(emitter);
    gmr_CompileEffectOvertimeGraphs(effect, 1);
    gmr_stage *stage = MakeStage();
    gmr_sprite_data_settings *settings = &library->sprite_data_settings.data[effect->sprite_data_settings];
    settings->sprite_data_frames = 4;
    gmr_RecordSpriteData(effect, settings, nullptr, stage, 60.0f, gmr_vec3{0, 0, 10});
    ASSERT_TRUE(HasRecord(effect));
    GiveRecord(other);

    gmr_FreeEffectSpriteData(stage, effect);
    EXPECT_FALSE(HasRecord(effect));
    EXPECT_TRUE(HasRecord(other));
    EXPECT_EQ(library->sprite_data.size(), 1u);

    // Gone already, or never baked: nothing changes.
    gmr_FreeEffectSpriteData(stage, effect);
    gmr_FreeEffectSpriteData(nullptr, emitter);
    EXPECT_TRUE(HasRecord(other));
    EXPECT_EQ(library->sprite_data.size(), 1u);
}

TEST_F(FreeSpriteData, TheTreeFormReachesEveryEffectThroughFoldersOnly)
{
    gmr_effect_descriptor *folder = gmr_AddFolder(library, "folder");
    gmr_effect_descriptor *inner = gmr_CreateEffectDescriptor(gmr_descriptor_folder);
    inner->name.set("inner");
    gmr_AddChildEffect(folder, inner);
    inner->type = gmr_descriptor_folder; // attaching makes it an effect, as a loaded file would not
    gmr_effect_descriptor *first = AddEffect("first", folder);
    gmr_effect_descriptor *deep = AddEffect("deep", inner);
    gmr_effect_descriptor *outside = AddEffect("outside");
    gmr_effect_descriptor *sub = AddEffect("sub", emitter); // a sub-effect is baked with its effect
    Paths();
    for (gmr_effect_descriptor *item : {first, deep, outside, sub, effect}) GiveRecord(item);

    struct Case {
        gmr_effect_descriptor *item;
        std::vector<gmr_effect_descriptor *> freed;
    };
    const Case cases[] = {
        {emitter, {}},         // an emitter holds no effects of its own to bake
        {folder, {first, deep}},
        {folder, {}},          // freeing again finds nothing
        {effect, {effect}},    // an effect: itself, not its sub-effects
    };
    for (const Case &c : cases) {
        std::vector<bool> before;
        for (gmr_effect_descriptor *item : {first, deep, outside, sub, effect}) before.push_back(HasRecord(item));
        gmr_FreeEffectTreeSpriteData(nullptr, c.item);
        uint32_t index = 0;
        for (gmr_effect_descriptor *item : {first, deep, outside, sub, effect}) {
            const bool freed = std::find(c.freed.begin(), c.freed.end(), item) != c.freed.end();
            EXPECT_EQ(HasRecord(item), before[index] && !freed) << c.item->name.c_str() << " then " << item->name.c_str();
            ++index;
        }
    }
    EXPECT_TRUE(HasRecord(outside));
    EXPECT_TRUE(HasRecord(sub));
}

TEST_F(FreeSpriteData, WhatIsNotALibraryItemIsLeftAlone)
{
    Paths();
    GiveRecord(effect);
    gmr_FreeEffectSpriteData(nullptr, nullptr);
    gmr_FreeEffectTreeSpriteData(nullptr, nullptr);
    gmr_effect_descriptor loose{}; // no tag: never a descriptor
    loose.path_hash = effect->path_hash;
    gmr_FreeEffectSpriteData(nullptr, &loose);
    gmr_FreeEffectTreeSpriteData(nullptr, &loose);
    EXPECT_TRUE(HasRecord(effect));
}

} // namespace

// Effect descriptors and the effect tree: defaults, names, tree edits, preview and isolation
// flags, queries, finiteness and freeing.

#include "model_fixture.h"

namespace {

using DescriptorTest = ModelTest;

// Gives the exact bit pattern, so a default can be compared without tolerance; memcpy avoids
// reading a float through an integer pointer.
static uint32_t Bits(float value) {
    uint32_t bits;
    memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// Walks the four valid types, which differ here only in their property and effect flags. Type 4 is
// the first one past the end and must give null.
TEST_F(DescriptorTest, DefaultsPerType) {
    struct Case {
        uint32_t type, property_flags, effect_flags;
    } cases[] = {{0, 0x30, 0x40}, {1, 0x30, 0}, {2, 0, 0}, {3, 0, 0}};
    for (const Case& c : cases) {
        gmr_effect_descriptor* d = gmr_CreateEffectDescriptor(c.type);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ((uintptr_t)d % 16, 0u);
        EXPECT_EQ(d->tag, 0x000471F8u);
        EXPECT_EQ(d->type, c.type);
        EXPECT_EQ(d->property_flags, c.property_flags) << c.type;
        EXPECT_EQ(d->effect_flags, c.effect_flags) << c.type;
        EXPECT_EQ(d->state_flags, 0x50u);
        EXPECT_EQ(d->sort_passes, 1u);
        EXPECT_EQ(Bits(d->angle_offset), 0x40C90FE4u);
        EXPECT_EQ(d->sibling_index, gmr_INVALID);
        EXPECT_EQ(d->uid, 0u);
        EXPECT_EQ(d->library, nullptr);
        // These indices start as gmr_INVALID, meaning that no record is attached yet.
        for (uint32_t index : {d->property_graph_set, d->transform_graph_set, d->path_index, d->second_path_index,
                               d->motion_properties, d->emitter_properties, d->reserved_gpu_group})
            EXPECT_EQ(index, gmr_INVALID);
        // These start at 0 instead, so comparing one of them with gmr_INVALID does not tell
        // whether it was ever assigned.
        for (uint32_t index : {d->animation_settings, d->sprite_data_settings, d->preview_camera_settings, d->sprite_properties})
            EXPECT_EQ(index, 0u);
        gmr_FreeEffectDescriptor(d);
    }
    EXPECT_EQ(gmr_CreateEffectDescriptor(4), nullptr);
}

// Two rules differ on purpose here: making a unique name ignores siblings marked as removed, while
// renaming and gmr_ChildNameExists still count them.
TEST_F(DescriptorTest, UniqueNamesSkipTakenAndIgnoreHiddenSiblings) {
    gmr_effect_library* library = gmr_CreateLibrary();
    gmr_effect_descriptor* effect = AddEffect(library, "Fx");
    AddEmitter(effect, "N");
    AddEmitter(effect, "N.1");
    gmr_effect_descriptor* hidden = AddEmitter(effect, "M");
    gmr_MarkRemoved(hidden);

    // A trailing number is replaced, not extended: "N.1" is taken, so the answer is "N.2" and not
    // "N.1.1". "M" is free because its only holder is hidden.
    struct Case {
        const char* name;
        const char* expected;
    } cases[] = {{"N", "N.2"}, {"N.1", "N.2"}, {"M", "M"}, {"Fresh", "Fresh"}};
    for (const Case& c : cases) {
        gmr_str64 name;
        gmr__set_text(&name, c.name, (uint32_t)strlen(c.name));
        gmr_str64 unique = gmr__make_unique_name(&effect->children, &name);
        EXPECT_STREQ(unique.data, c.expected) << c.name;
        // The stored size counts the terminator, so "N.2" has size 4.
        EXPECT_EQ(unique.size, strlen(c.expected) + 1);
    }
    // A name at the full length: the numbered candidates are made from a base cut short enough
    // for the number, at a character boundary ("\xE2\x82\xAC" is one three-byte character).
    std::string euros;
    // 21 characters of three bytes make 63 bytes, which with the terminator fill a gmr_str64
    // completely.
    for (int i = 0; i < 21; ++i) euros += "\xE2\x82\xAC";
    const std::string full[] = {std::string(63, 'n'), euros};
    for (const std::string& text : full) {
        AddEmitter(effect, text.c_str());
        gmr_str64 name;
        gmr__set_text(&name, text.c_str(), (uint32_t)text.size());
        gmr_str64 unique = gmr__make_unique_name(&effect->children, &name);
        const std::string got = unique.data;
        EXPECT_NE(got, text);
        EXPECT_FALSE(got.empty());
        // The result is a shorter prefix of the name with no number added: once cut, the base is
        // itself an unused name.
        EXPECT_EQ(text.compare(0, got.size(), got), 0) << "a prefix of the name";
        EXPECT_EQ(got.size() % (text == euros ? 3 : 1), 0u) << "no character is split";
        // Takes the shortened name as well, so the second call can return neither the full name
        // nor the bare base and has to go on to another candidate.
        AddEmitter(effect, got.c_str());
        gmr_str64 again = gmr__make_unique_name(&effect->children, &name);
        EXPECT_STRNE(again.data, got.c_str());
        EXPECT_STRNE(again.data, text.c_str());
    }
    // The hidden sibling still blocks a rename.
    gmr_effect_descriptor* other = effect->children.data[0];
    // Refused because the hidden "M" holds the name; the next two are refused for a visible
    // sibling's name and for an empty one. A refusal leaves the old name in place.
    EXPECT_FALSE(gmr_RenameEffect(other, "M"));
    EXPECT_FALSE(gmr_RenameEffect(other, "N.1"));
    EXPECT_FALSE(gmr_RenameEffect(other, ""));
    EXPECT_STREQ(other->name.data, "N");
    EXPECT_TRUE(gmr_RenameEffect(other, "Core"));
    // A rename must also update the library's path lookup, or the emitter could not be found under
    // its new name.
    EXPECT_EQ(gmr_GetEffectByPath(library, "Fx/Core"), other);
    // The second argument is the child to leave out of the search. Null leaves out nobody, while
    // passing `other` keeps its own name from counting as a clash.
    EXPECT_TRUE(gmr_ChildNameExists(effect, nullptr, "M"));
    EXPECT_FALSE(gmr_ChildNameExists(effect, other, "Core"));
}

// A trailing slash does not produce an empty last piece: "Fx/Em/" still gives "Em". An empty path
// gives an empty name whose size is 1, for the terminator.
TEST_F(DescriptorTest, NameFromPathIsTheLastPiece) {
    struct Case {
        const char* path;
        const char* name;
    } cases[] = {{"Fx/Emitter", "Emitter"}, {"Fx", "Fx"}, {"Fx/Sub/Em", "Em"}, {"Fx/Em/", "Em"}, {"", ""}};
    for (const Case& c : cases) {
        gmr_str64 name = gmr__get_name_from_path(c.path);
        EXPECT_STREQ(name.data, c.name) << c.path;
        EXPECT_EQ(name.size, strlen(c.name) + 1);
    }
}

TEST_F(DescriptorTest, ChildMovesReindexAndRefuseAtTheEnds) {
    gmr_effect_library* library = gmr_CreateLibrary();
    gmr_effect_descriptor* effect = AddEffect(library, "Fx");
    gmr_effect_descriptor* a = AddEmitter(effect, "A");
    gmr_effect_descriptor* b = AddEmitter(effect, "B", gmr_descriptor_ribbon_emitter);
    // Uids are handed out on adding, in order, and the effect was added first; a descriptor that
    // has only been created keeps uid 0.
    EXPECT_EQ(a->uid, 2u);
    EXPECT_EQ(b->uid, 3u);
    // Null reports that nothing moved, here because the emitter is already first; a successful
    // move returns the descriptor itself.
    EXPECT_EQ(gmr_MoveEffectUp(a), nullptr);
    EXPECT_EQ(gmr_MoveEffectDown(b), nullptr);
    EXPECT_EQ(gmr_MoveEffectDown(a), a);
    EXPECT_EQ(effect->children.data[0], b);
    // A move swaps two children, so both sibling indices have to be rewritten, not just that of
    // the one moved.
    EXPECT_EQ(a->sibling_index, 1u);
    EXPECT_EQ(b->sibling_index, 0u);
    EXPECT_EQ(gmr_MoveEffectUp(a), a);
    EXPECT_EQ(effect->children.data[0], a);
    EXPECT_EQ(gmr_MoveEffectDown(effect), nullptr);  // top-level entries move through the library
}

// A pair is stored as the path hash of the other emitter. Adding an emitter keeps that hash when
// it names a child of the same effect and zeroes it when the emitter lives in another effect.
TEST_F(DescriptorTest, AddEmitterKeepsSiblingPairsAndDropsForeignOnes) {
    gmr_effect_library* library = gmr_CreateLibrary();
    gmr_effect_descriptor* first = AddEffect(library, "First");
    gmr_effect_descriptor* source = AddEmitter(first, "Source");
    gmr_effect_descriptor* second = AddEffect(library, "Second");

    // Built by hand with its library and properties set before adding, because the pair must
    // already be in place when gmr_AddEmitter examines it.
    gmr_effect_descriptor* foreign = gmr_CreateEffectDescriptor(1);
    foreign->library = library;
    foreign->emitter_properties = gmr__add_emitter_properties(library);
    gmr_GetEmitterProperties(foreign)->emission_type = gmr_emission_other_emitter;
    gmr_GetEmitterProperties(foreign)->paired_emitter_hash = source->path_hash;
    gmr_AddEmitter(second, foreign, gmr_descriptor_particle_emitter);
    EXPECT_EQ(gmr_GetEmitterProperties(foreign)->paired_emitter_hash, 0u);

    gmr_effect_descriptor* sibling = gmr_CreateEffectDescriptor(1);
    sibling->library = library;
    sibling->emitter_properties = gmr__add_emitter_properties(library);
    gmr_GetEmitterProperties(sibling)->emission_type = gmr_emission_spawn_on_ribbon;
    gmr_GetEmitterProperties(sibling)->paired_emitter_hash = source->path_hash;
    gmr_AddEmitter(first, sibling, gmr_descriptor_particle_emitter);
    EXPECT_EQ(gmr_GetEmitterProperties(sibling)->paired_emitter_hash, source->path_hash);

    gmr_effect_descriptor* stray = gmr_CreateEffectDescriptor(1);
    EXPECT_EQ(gmr_AddEmitter(first, stray, 3), nullptr) << "not an emitter type";
    // A refused emitter is not attached to the tree, so the caller still owns it and frees it
    // below.
    EXPECT_EQ(stray->parent, nullptr);
    gmr_FreeEffectDescriptor(stray);
}

// Builds Folder > Fx > Sub > Em. The climb from the emitter passes Sub and stops at Fx, the
// highest effect under the folder.
TEST_F(DescriptorTest, RootEffectOfANestedEmitterStopsBelowTheFolder) {
    gmr_effect_library* library = gmr_CreateLibrary();
    gmr_effect_descriptor* folder = gmr_AddFolder(library, "Folder");
    gmr_effect_descriptor* effect = gmr_CreateEffectDescriptor(0);
    Name(effect, "Fx");
    gmr_AddChildEffect(folder, effect);
    gmr_effect_descriptor* sub = gmr_CreateEffectDescriptor(0);
    Name(sub, "Sub");
    gmr_AddChildEffect(effect, sub);
    gmr_effect_descriptor* emitter = AddEmitter(sub, "Em");

    EXPECT_EQ(gmr_GetRootEffect(emitter), effect);
    EXPECT_EQ(gmr_GetRootEffect(effect), effect);
    // A folder comes back as its own root although gmr_IsRootEffect is false for it, so the result
    // of gmr_GetRootEffect may be a folder.
    EXPECT_EQ(gmr_GetRootEffect(folder), folder);
    EXPECT_TRUE(gmr_IsRootEffect(effect));
    EXPECT_FALSE(gmr_IsRootEffect(sub));
    EXPECT_FALSE(gmr_IsRootEffect(folder));
    EXPECT_TRUE(gmr_IsEmitter(emitter));
    EXPECT_FALSE(gmr_IsEmitter(sub));
    // Counts the node itself and everything below it, added to the start value: four from the
    // folder, and 10 + 3 = 13 from Fx.
    EXPECT_EQ(gmr_CountEffectTree(folder, 0), 4u);
    EXPECT_EQ(gmr_CountEffectTree(effect, 10), 13u);

    // A sub-effect shares its root's global set; a root gets its own.
    gmr_AssignGlobalGraphs(library, effect);
    gmr_AssignGlobalGraphs(library, sub);
    EXPECT_NE(effect->property_graph_set, gmr_INVALID);
    EXPECT_EQ(sub->property_graph_set, effect->property_graph_set);

    // Freeing the sub-effect leaves the root's set alone.
    gmr_FreeEffectDescriptor(sub);
    EXPECT_EQ(effect->children.current_size, 0u);
    // If the shared set were released too, this would be 3, and a later allocation could take over
    // graphs the root still uses.
    EXPECT_EQ(library->free_graph_sets.current_size, 2u) << "the emitter's two sets only";
    EXPECT_EQ(gmr_GetEffectByPath(library, "Folder/Fx/Sub"), nullptr);
    EXPECT_EQ(gmr_GetGraphSet(library, effect->property_graph_set)->graphs.current_size, 17u);
}

// Pairs are followed by path hash in both parts: solo preview also enables the emitter that the
// chosen one spawns from, and the spawn source flags are worked out from the same link.
TEST_F(DescriptorTest, SoloPreviewEnablesTheSpawnSourceToo) {
    gmr_effect_library* library = gmr_CreateLibrary();
    gmr_effect_descriptor* effect = AddEffect(library, "Fx");
    gmr_effect_descriptor* source = AddEmitter(effect, "Source");
    gmr_effect_descriptor* follower = AddEmitter(effect, "Follower");
    gmr_effect_descriptor* other = AddEmitter(effect, "Other");
    gmr_GetEmitterProperties(follower)->emission_type = gmr_emission_other_emitter;
    gmr_GetEmitterProperties(follower)->paired_emitter_hash = source->path_hash;

    gmr_SetPreviewFlagRecursive(effect);
    // The recursive call enables the emitters below the effect but not the effect itself.
    EXPECT_FALSE(effect->state_flags & gmr_state_enabled);
    for (gmr_effect_descriptor* d : {source, follower, other}) EXPECT_TRUE(d->state_flags & gmr_state_enabled);

    gmr_SoloPreviewChild(effect, follower);
    EXPECT_TRUE(follower->state_flags & gmr_state_enabled);
    EXPECT_TRUE(source->state_flags & gmr_state_enabled);
    EXPECT_FALSE(other->state_flags & gmr_state_enabled);

    gmr_ClearPreviewFlagRecursive(effect);
    for (gmr_effect_descriptor* d : {source, follower, other}) EXPECT_FALSE(d->state_flags & gmr_state_enabled);

    gmr_UpdateSpawnSourceFlags(effect);
    EXPECT_TRUE(source->state_flags & gmr_state_spawn_location_source);
    EXPECT_FALSE(other->state_flags & gmr_state_spawn_location_source);
    gmr_GetEmitterProperties(follower)->paired_emitter_hash = 12345;  // resolves to nothing
    // The update starts afresh each time: with the hash matching no emitter, the flag set by the
    // call before must be cleared again.
    gmr_UpdateSpawnSourceFlags(effect);
    EXPECT_FALSE(source->state_flags & gmr_state_spawn_location_source);

    // Isolation works the other way round from solo preview: it flags the siblings to leave out,
    // not the child to show.
    gmr_IsolateChild(effect, other);
    EXPECT_FALSE(other->state_flags & gmr_state_isolated_out);
    EXPECT_TRUE(source->state_flags & gmr_state_isolated_out);
    gmr_ClearIsolation(effect);
    for (gmr_effect_descriptor* d : {source, follower, other}) EXPECT_FALSE(d->state_flags & gmr_state_isolated_out);
}

TEST_F(DescriptorTest, Finiteness) {
    gmr_effect_library* library = gmr_CreateLibrary();
    gmr_effect_descriptor* effect = AddEffect(library, "Fx");
    gmr_effect_descriptor* emitter = AddEmitter(effect, "Em");
    // For a particle emitter, attribute 11 is the base amount and 20 its variation. An emitter is
    // finite when the last values of the two add up to nothing.
    gmr_graph* base_amount = gmr_GetAttributeGraph(emitter, 11);
    gmr_graph* variation = gmr_GetAttributeGraph(emitter, 20);

    // No nodes: nothing is ever spawned.
    EXPECT_TRUE(gmr_IsFiniteEmitter(emitter));
    AddNode(base_amount, 0, 10);
    EXPECT_FALSE(gmr_IsFiniteEmitter(emitter));
    EXPECT_FALSE(gmr_IsFiniteEffect(effect));
    // The last values are now 10 and -10, which sum to 0, so spawning ends. The node added next
    // makes the last variation 0, and the sum is 10 again.
    AddNode(variation, 0, -10);
    EXPECT_TRUE(gmr_IsFiniteEmitter(emitter));
    AddNode(variation, 1000, 0);  // the last node counts
    EXPECT_FALSE(gmr_IsFiniteEmitter(emitter));

    // A single shot counts as finite only with a limit: without one the emitter counts as endless,
    // whatever its amount graphs say.
    emitter->state_flags |= gmr_state_single;
    EXPECT_FALSE(gmr_IsFiniteEmitter(emitter)) << "single shot without a limit";
    EXPECT_FALSE(gmr_IsFiniteEffect(effect));
    gmr_GetEmitterProperties(emitter)->single_shot_limit = 3;
    EXPECT_TRUE(gmr_IsFiniteEmitter(emitter));
    EXPECT_TRUE(gmr_IsFiniteEffect(effect));

    // The graphs alone would make the emitter infinite again (10 + 0), so the result below comes
    // from the emission type.
    emitter->state_flags &= ~(uint32_t)gmr_state_single;
    gmr_GetEmitterProperties(emitter)->emission_type = gmr_emission_other_emitter;
    EXPECT_TRUE(gmr_IsFiniteEffect(effect)) << "spawning from another emitter ends with it";

    gmr_effect_descriptor* ribbon = AddEmitter(effect, "Ribbon", gmr_descriptor_ribbon_emitter);
    // Attribute numbers depend on the emitter type: base amount is 8 here but 11 for a particle
    // emitter. One endless emitter is enough to make the whole effect endless.
    AddNode(gmr_GetAttributeGraph(ribbon, 8), 0, 1);  // a ribbon set's base amount
    EXPECT_FALSE(gmr_IsFiniteEffect(effect));
    gmr_MarkRemoved(ribbon);
    EXPECT_TRUE(gmr_IsFiniteEffect(effect)) << "hidden children are skipped";
}

TEST_F(DescriptorTest, FreeingReturnsRecordsForReuse) {
    gmr_effect_library* library = gmr_CreateLibrary();
    gmr_effect_descriptor* effect = AddEffect(library, "Fx");
    gmr_effect_descriptor* particles = AddEmitter(effect, "P");
    gmr_effect_descriptor* ribbon = AddEmitter(effect, "R", gmr_descriptor_ribbon_emitter);
    gmr_AddEmitterForce(particles, gmr_force_vortex);
    // Sets values that differ from the defaults, so the checks after reuse can tell a reset record
    // from a stale one.
    gmr_GetEmitterProperties(particles)->layer = 3;
    gmr_GetEmitterSpriteProperties(particles)->sprite_flags = 2;
    // The indices are read now because the descriptors are gone after the free below.
    const uint32_t emitter_index = particles->emitter_properties;
    const uint32_t motion_index = particles->motion_properties;
    const uint32_t sprite_index = particles->sprite_properties;
    // A ribbon emitter keeps its ribbon record's index in motion_properties, so freeing it must
    // return that index to the ribbon free list and not to the motion one.
    const uint32_t ribbon_index = ribbon->motion_properties;
    const uint32_t ribbon_emitter_index = ribbon->emitter_properties;

    gmr_FreeEffectDescriptor(effect);
    EXPECT_EQ(library->effects.current_size, 0u);
    EXPECT_EQ(library->path_map.data.current_size, 0u);
    EXPECT_EQ(library->free_motion_properties.current_size, 1u);
    EXPECT_EQ(library->free_sprite_properties.current_size, 1u);
    EXPECT_EQ(library->free_ribbon_properties.current_size, 1u);
    EXPECT_EQ(library->free_emitter_properties.current_size, 2u);
    // Global, transform, two emitter sets, two emitter transforms and the force's set.
    EXPECT_EQ(library->free_graph_sets.current_size, 7u);

    // Each add reuses the last freed index of its kind; children leave the freeing stack last
    // first, so the particle emitter's record was the last one freed.
    uint32_t reused = gmr__add_emitter_properties(library);
    EXPECT_EQ(reused, emitter_index);
    EXPECT_EQ(gmr__add_emitter_properties(library), ribbon_emitter_index);
    // The whole record is compared: everything zero except a spawn amount of 1. The layer 3
    // written above must therefore be gone.
    gmr_emitter_properties expected = {};
    expected.spawn_amount = 1;
    EXPECT_EQ(memcmp(&library->emitter_properties.data[reused], &expected, sizeof(expected)), 0);
    EXPECT_EQ(gmr_AddEmitterMotionProperties(library), motion_index);
    EXPECT_EQ(library->motion_properties.data[motion_index].force_count, 0u);
    // The vortex force's graph set went back to the free list, so a reused motion record must not
    // keep its index; that set may soon belong to something else.
    EXPECT_EQ(library->motion_properties.data[motion_index].forces[0].graph_set, gmr_INVALID);
    EXPECT_EQ(gmr__add_emitter_sprite_properties(library), sprite_index);
    EXPECT_EQ(library->sprite_properties.data[sprite_index].sprite_flags, 0u);
    EXPECT_EQ(gmr__add_ribbon_emitter_properties(library), ribbon_index);
}

TEST_F(DescriptorTest, RunningEmitterBlockIsContiguous) {
    // The 4 adds the size of state_flags itself, so the span runs from the start of loop_length to
    // the end of state_flags. Adding or resizing a field in between changes the 96.
    EXPECT_EQ(offsetof(gmr_effect_descriptor, state_flags) + 4 - offsetof(gmr_effect_descriptor, loop_length), 96u);
}

}  // namespace

// The effect library: creation, the registry, top-level entries, the path map and shapes.

#include "model_fixture.h"
#include "gmr_tree_internal.h"

#include <functional>
#include <random>
#include <set>

namespace {

using LibraryTest = ModelTest;

// The registry check at the end expects exactly one library, so it needs a start in which no
// library from elsewhere is still alive.
TEST_F(LibraryTest, NewLibraryIsEmptyAndRegistered) {
    gmr_effect_library* library = gmr_CreateLibrary();
    ASSERT_NE(library, nullptr);
    EXPECT_TRUE(gmr_IsObjectKind(library, gmr_object_kind_effect_library));
    EXPECT_EQ((uintptr_t)library % 16, 0u);
    EXPECT_EQ(library->effects.current_size, 0u);
    EXPECT_EQ(library->next_id, 0u);
    // The size counts the terminating zero, so an empty path has size 1, just as a name of 63
    // characters has size 64.
    EXPECT_EQ(library->file_path.size, 1u);
    EXPECT_STREQ(library->file_path.data, "");
    EXPECT_EQ(library->paths.bucket_size, 8u);
    EXPECT_EQ(library->graph_sets.alignment, 16u);
    ASSERT_NE(library->gpu_shapes, nullptr);
    EXPECT_TRUE(gmr_IsObjectKind(library->gpu_shapes, gmr_object_kind_gpu_shapes));
    EXPECT_EQ(library->gpu_shapes->entries.alignment, 16u);
    EXPECT_FALSE(gmr_HasPath(library, "anything"));
    EXPECT_FALSE(gmr_HasPath(library, ""));
    EXPECT_EQ(gmr_GetLibraryEffect(library, 0), nullptr);
    // gmr_INVALID is treated as any other index past the end and gives null, so a caller can pass
    // on a failed lookup's index without testing it first.
    EXPECT_EQ(gmr_GetLibraryEffect(library, gmr_INVALID), nullptr);
    ASSERT_EQ(gmr__global_state->effect_libraries.data.current_size, 1u);
    EXPECT_EQ(gmr__global_state->effect_libraries.data.data[0], library);
}

// The registry keeps the library pointers in one array and, beside it, pairs of key and index.
// Freeing the library at index 0 moves the other two from 1 and 2 to 0 and 1, so each remaining
// pair's index must drop by one or it would point at the wrong library or past the end.
TEST_F(LibraryTest, FreeingDropsLaterRegistryIndexes) {
    gmr_effect_library* libraries[3] = {gmr_CreateLibrary(), gmr_CreateLibrary(), gmr_CreateLibrary()};
    gmr_storage_map<gmr_effect_library*>* registry = &gmr__global_state->effect_libraries;
    gmr_FreeLibrary(libraries[0]);
    ASSERT_EQ(registry->data.current_size, 2u);
    EXPECT_EQ(registry->data.data[0], libraries[1]);
    EXPECT_EQ(registry->data.data[1], libraries[2]);
    // The keys are addresses, whose order differs from run to run, so each pair is checked against
    // the record it points at and no order of pairs is expected.
    for (uint32_t i = 0; i < registry->indexes.current_size; ++i) {
        const gmr_hash_pair& pair = registry->indexes.data[i];
        // This has to be an assertion that stops the test, since the next line reads the array at
        // this index.
        ASSERT_LT(pair.index, 2u);
        EXPECT_EQ(pair.key, (uint64_t)(uintptr_t)registry->data.data[pair.index]);
    }
}

TEST_F(LibraryTest, FreeIgnoresNullAndForeignObjects) {
    gmr_FreeLibrary(nullptr);
    gmr_effect_descriptor* descriptor = gmr_CreateEffectDescriptor(gmr_descriptor_effect);
    gmr_FreeLibrary((gmr_effect_library*)descriptor);  // wrong kind: ignored
    // The kind can still be read after the refused call, which shows that the descriptor was left
    // alive and that its own free function is still the one to release it.
    EXPECT_TRUE(gmr_IsObjectKind(descriptor, gmr_object_kind_effect_descriptor));
    gmr_FreeEffectDescriptor(descriptor);
    gmr_FreeEffectDescriptor(nullptr);
    // The array lives on the stack, so a free that went ahead on it would release memory that the
    // allocator never handed out.
    uint32_t not_an_object[4] = {0x12345678u, 0, 0, 0};
    gmr_FreeEffectDescriptor((gmr_effect_descriptor*)not_an_object);
}

TEST_F(LibraryTest, AddedEffectsGetUidsIndexesAndPaths) {
    gmr_effect_library* library = gmr_CreateLibrary();
    const char* names[] = {"Fire", "Smoke", "Sparks"};
    for (uint32_t i = 0; i < 3; ++i) {
        gmr_effect_descriptor* effect = AddEffect(library, names[i]);
        // Uids start at 1 while indexes start at 0: "Fire" has uid 1 and index 0. A uid follows
        // the order of adding and does not tell an item's position.
        EXPECT_EQ(effect->uid, i + 1);
        EXPECT_EQ(effect->type, (uint32_t)gmr_descriptor_effect);
        EXPECT_EQ(effect->library, library);
    }
    for (uint32_t i = 0; i < 3; ++i) {
        gmr_effect_descriptor* effect = gmr_GetLibraryEffect(library, i);
        EXPECT_EQ(effect->sibling_index, i);
        EXPECT_EQ(effect->parent, nullptr);
        EXPECT_EQ(Path(effect), names[i]);
        // The hash is XXH64 with seed 0 over the bytes of the path without its terminating zero.
        // Code that looks items up by hash must compute it in the same way.
        EXPECT_EQ(effect->path_hash, XXH64(names[i], strlen(names[i]), 0));
        EXPECT_EQ(gmr_GetEffectByPath(library, names[i]), effect);
        EXPECT_EQ(gmr_GetEffectByPathHash(library, effect->path_hash), effect);
    }
    EXPECT_EQ(gmr_GetLibraryEffect(library, 3), nullptr);
}

TEST_F(LibraryTest, ChildPathsJoinNamesWithSlashes) {
    gmr_effect_library* library = gmr_CreateLibrary();
    gmr_effect_descriptor* folder = gmr_AddFolder(library, "Weather");
    EXPECT_EQ(folder->type, (uint32_t)gmr_descriptor_folder);
    EXPECT_EQ(folder->uid, 1u);
    gmr_effect_descriptor* effect = gmr_CreateEffectDescriptor(gmr_descriptor_effect);
    Name(effect, "Rain");
    // The effect is named before it is attached, and no library is set on it by hand. The attach
    // alone must give it a path below the folder and enter it in the folder's library, or the
    // lookup further down would fail.
    gmr_AddChildEffect(folder, effect);
    gmr_effect_descriptor* emitter = AddEmitter(effect, "Drops");
    EXPECT_EQ(Path(effect), "Weather/Rain");
    EXPECT_EQ(Path(emitter), "Weather/Rain/Drops");
    EXPECT_EQ(gmr_GetEffectByPath(library, "Weather/Rain/Drops"), emitter);
    // 18 is the length of the whole joined path: 7 for "Weather", 4 for "Rain", 5 for "Drops" and
    // two slashes.
    EXPECT_EQ(emitter->path_hash, XXH64("Weather/Rain/Drops", 18, 0));
}

TEST_F(LibraryTest, DuplicateTopLevelNamesGetNumberedPaths) {
    gmr_effect_library* library = gmr_CreateLibrary();
    gmr_effect_descriptor* first = AddEffect(library, "N");
    gmr_effect_descriptor* second = AddEffect(library, "N");
    gmr_effect_descriptor* third = AddEffect(library, "N");
    EXPECT_EQ(Path(first), "N");
    // Only the path takes a number. The second item finds "N" taken and gets "N.1", the third
    // finds both taken and gets "N.2", while the name of each stays "N".
    EXPECT_EQ(Path(second), "N.1");
    EXPECT_EQ(Path(third), "N.2");
    EXPECT_STREQ(second->name.data, "N");
    EXPECT_EQ(gmr_GetEffectByPath(library, "N"), first);
    EXPECT_EQ(gmr_GetEffectByPath(library, "N.1"), second);
    EXPECT_EQ(gmr_GetEffectByPath(library, "N.2"), third);
}

TEST_F(LibraryTest, CollidingNumberedPathTriesBaseFirst) {
    gmr_effect_library* library = gmr_CreateLibrary();
    AddEffect(library, "B.1");
    gmr_effect_descriptor* copy = AddEffect(library, "B.1");
    // "B" is free, so it is the first candidate taken.
    EXPECT_EQ(Path(copy), "B");
    // Here "B.1" is taken, its base "B" now belongs to the copy, and "B.1" fails again as the
    // first numbered candidate, so the search ends at "B.2".
    gmr_effect_descriptor* third = AddEffect(library, "B.1");
    EXPECT_EQ(Path(third), "B.2");
}

TEST_F(LibraryTest, CollidingPathsAtTheFullLengthStillGetNumberedApart) {
    // Folders nested until the path is cut at its capacity: two same-named children then share
    // one cut path, and a number appended to it would be cut away again.
    gmr_effect_library* library = gmr_CreateLibrary();
    const std::string long_name(60, 'x');
    gmr_effect_descriptor* parent = gmr_AddFolder(library, long_name.c_str());
    // Each level adds 61 characters, a slash and a name of 60, to the 60 of the first folder.
    // Eight folders make 487, and the ninth would make 548, so it is cut to the 511 that fit
    // before the terminating zero.
    for (int depth = 0; depth < 9; ++depth) {
        gmr_effect_descriptor* folder = gmr_CreateEffectDescriptor(gmr_descriptor_folder);
        Name(folder, long_name.c_str());
        gmr_AddChildEffect(parent, folder);
        parent = folder;
    }
    gmr_effect_descriptor* effect = gmr_CreateEffectDescriptor(gmr_descriptor_effect);
    Name(effect, "Rain");
    gmr_AddChildEffect(parent, effect);
    gmr_effect_descriptor* first = AddEmitter(effect, long_name.c_str());
    gmr_effect_descriptor* second = AddEmitter(effect, long_name.c_str());
    ASSERT_EQ(Path(first).size(), sizeof(first->path.data) - 1) << "the path is cut at its capacity";
    // The base has to be shortened to make room for the number. Without that both emitters would
    // have one path, and the map could find only one of them.
    EXPECT_NE(Path(first), Path(second));
    EXPECT_LT(Path(second).size(), sizeof(second->path.data));
    EXPECT_EQ(gmr_GetEffectByPath(library, Path(first).c_str()), first);
    EXPECT_EQ(gmr_GetEffectByPath(library, Path(second).c_str()), second);
}

// The base ends before the last dot, whatever follows that dot: "a.b.c" gives "a.b" though "c" is
// no number. A dot at the very start or end does not count, so ".hidden" and "Name." are their own
// bases.
TEST_F(LibraryTest, DottedBases) {
    struct Case {
        const char* text;
        const char* base;
    } cases[] = {
        {"Name", "Name"},     {"N.1", "N"},        {"a.b.c", "a.b"},       {"a.b.c.7", "a.b.c"},
        {"Name.", "Name."},   {".hidden", ".hidden"}, {"v1.5", "v1"}, {"", ""},
    };
    for (const Case& c : cases) {
        uint32_t length = gmr__dotted_base_length(c.text, (uint32_t)strlen(c.text));
        EXPECT_EQ(std::string(c.text, length), c.base) << c.text;
    }
}

// The numbering of shared paths against a plain search from ".1" for every item: random trees of
// names that collide as given, as numbered names, as dotted bases, when cut at a name's 63 bytes
// and when cut at a path's 511.
TEST_F(LibraryTest, SharedPathsGetTheNumbersOfAPlainSearch) {
    // The two names differ only in their 64th byte. A name keeps 63, so both end up as the same 63
    // letters and collide although they were given as different names.
    std::string cut_a(64, 'x'), cut_b(64, 'x');
    cut_a.back() = 'a';
    cut_b.back() = 'b';
    // Twenty-one characters of three bytes each fill the 63 bytes of a name exactly. Deep in the
    // tree, the limit of a path can then fall inside a character.
    std::string euros;
    for (int i = 0; i < 21; ++i) euros += "\xE2\x82\xAC";
    const std::string long_folder(60, 'f');
    // "E" stands three times among the fifteen entries, so about one draw in five returns it and
    // plain collisions are frequent.
    const std::vector<std::string> pool = {"E", "E", "E", "E.1", "E.2", "E.10", "a.b.c", "a.b",
                                           ".E", "E.", "",  cut_a, cut_b, euros, "Q"};
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        // The seed is fixed and shown in the trace, so a failing tree can be built again in the
        // same build.
        std::mt19937 random(seed);
        auto pick = [&] { return pool[random() % pool.size()]; };
        gmr_effect_library* library = gmr_CreateLibrary();
        // The attach call depends on the type: effects and folders go in as child effects, other
        // types as emitters. The new item is returned, so calls can be nested to build a chain.
        auto child = [&](gmr_effect_descriptor* parent, uint32_t type, const std::string& name) {
            gmr_effect_descriptor* d = gmr_CreateEffectDescriptor(type);
            Name(d, name.c_str());
            d->library = library;
            return type == gmr_descriptor_effect || type == gmr_descriptor_folder ? gmr_AddChildEffect(parent, d)
                                                                                  : gmr_AddEmitter(parent, d, type);
        };
        auto fill_effect = [&](gmr_effect_descriptor* effect) {
            for (uint32_t e = random() % 4; e > 0; --e) {
                gmr_effect_descriptor* emitter = child(effect, gmr_descriptor_particle_emitter, pick());
                if (random() % 4 == 0) child(child(emitter, gmr_descriptor_effect, pick()), gmr_descriptor_particle_emitter, pick());
            }
        };
        for (uint32_t i = 0; i < 40; ++i) {
            if (random() % 3) {
                gmr_effect_descriptor* effect = gmr_CreateEffectDescriptor(gmr_descriptor_effect);
                Name(effect, pick().c_str());
                gmr_AddEffectToLibrary(library, effect);
                fill_effect(effect);
                continue;
            }
            // A folder, sometimes nested deep enough in long names that its items' paths are cut.
            gmr_effect_descriptor* folder = gmr_AddFolder(library, random() % 2 ? pick().c_str() : long_folder.c_str());
            // Nine levels add 549 bytes even below a folder with an empty name, which is past the
            // 511 a path can hold.
            for (uint32_t depth = random() % 2 ? 9 : 0; depth > 0; --depth) folder = child(folder, gmr_descriptor_folder, long_folder);
            for (uint32_t e = random() % 4; e > 0; --e) fill_effect(child(folder, gmr_descriptor_effect, pick()));
        }
        // The walk below gives out its numbers to each item before its children, and to siblings
        // in list order. The order matters, because whichever item comes first keeps the plain
        // path.
        gmr_BuildLibraryPaths(library);

        std::set<std::string> taken;
        uint32_t checked = 0;
        // The walk calls itself, which a lambda held in an auto variable cannot do by name, so it
        // is kept in a std::function and captured by reference.
        std::function<void(const gmr_effect_descriptor*, const std::string*)> expect =
            [&](const gmr_effect_descriptor* d, const std::string* parent) {
                std::string path = d->name.data;
                // A parent that already fills 511 bytes leaves no room for a slash or a name. The
                // child then starts out with its parent's own path, which is taken, and has to be
                // numbered.
                if (parent) path = (*parent + (parent->size() < 511 ? "/" : "") + path).substr(0, 511);
                if (taken.count(path)) {
                    // The base length comes from the library's own function, with a capacity of
                    // 512 that includes the terminating zero. What is checked independently here
                    // is the choice of the number, not the cutting of the base.
                    const std::string base = path.substr(0, gmr__numbered_base_length(path.data(), (uint32_t)path.size(), 512));
                    std::string candidate = base;
                    // The bare base is tried before any number. With "E" and "E.1" taken, another
                    // "E" tries "E", then "E.1", and settles on "E.2".
                    for (uint32_t n = 1; taken.count(candidate); ++n) candidate = base + "." + std::to_string(n);
                    path = candidate;
                }
                taken.insert(path);
                // A failed assertion returns only from this call of the lambda, so that item's
                // children are skipped while the walk goes on with the next sibling.
                ASSERT_EQ(Path(d), path);
                ASSERT_EQ(gmr_GetEffectByPath(library, path.c_str()), d);
                ++checked;
                for (uint32_t i = 0; i < d->children.current_size; ++i) expect(d->children.data[i], &path);
            };
        for (uint32_t i = 0; i < library->effects.current_size; ++i) expect(library->effects.data[i], nullptr);
        // Equal counts show that the map holds one entry per item and none left over from paths
        // that items had while the tree was being built.
        EXPECT_EQ(library->path_map.size(), checked);
        gmr_FreeLibrary(library);
    }
}

// Items nest at most gmr_MAX_TREE_DEPTH deep: an attach that would go deeper is refused and
// changes nothing, at the top of a detached tree as below a placed one.
TEST_F(LibraryTest, AttachesPastTheDepthLimitAreRefused) {
    gmr_effect_library* library = gmr_CreateLibrary();
    gmr_effect_descriptor* top = gmr_CreateEffectDescriptor(gmr_descriptor_effect);
    Name(top, "E");
    gmr_AddEffectToLibrary(library, top);
    std::vector<gmr_effect_descriptor*> chain = {top};
    // Effects and emitters alternate, since each is attached below the other. The top is at depth
    // 1, so the item at index i of the chain is at depth i + 1.
    while (chain.size() < gmr_MAX_TREE_DEPTH) {
        const bool emitter = chain.back()->type == gmr_descriptor_effect;
        gmr_effect_descriptor* d = gmr_CreateEffectDescriptor(emitter ? gmr_descriptor_particle_emitter : gmr_descriptor_effect);
        Name(d, emitter ? "P" : "E");
        d->library = library;
        ASSERT_NE(emitter ? gmr_AddEmitter(chain.back(), d, d->type) : gmr_AddChildEffect(chain.back(), d), nullptr)
            << "depth " << chain.size() + 1;
        chain.push_back(d);
    }
    EXPECT_EQ(gmr__tree_depth(chain.back()), gmr_MAX_TREE_DEPTH);
    EXPECT_EQ(gmr__subtree_height(top), gmr_MAX_TREE_DEPTH);
    EXPECT_EQ(gmr_GetEffectByPath(library, Path(chain.back()).c_str()), chain.back());

    // One more level, as a single item and as a detached tree whose top alone would fit.
    gmr_effect_descriptor* sub = gmr_CreateEffectDescriptor(gmr_descriptor_effect);
    sub->library = library;
    // The last item of the chain is an emitter, which may hold an effect, so only the depth can be
    // the reason for the refusal. The item stays detached and is used again below.
    EXPECT_EQ(gmr_AddChildEffect(chain.back(), sub), nullptr);
    EXPECT_EQ(sub->parent, nullptr);
    gmr_effect_descriptor* trio = gmr_CreateEffectDescriptor(gmr_descriptor_effect);
    trio->library = library;
    gmr_effect_descriptor* trio_emitter = gmr_CreateEffectDescriptor(gmr_descriptor_particle_emitter);
    ASSERT_NE(gmr_AddEmitter(trio, trio_emitter, gmr_descriptor_particle_emitter), nullptr);
    ASSERT_NE(gmr_AddChildEffect(trio_emitter, sub), nullptr);
    // The detached tree is three levels high. Below depth 62 its top would be at 63, but its
    // lowest item at 65, one past the limit of 64, so the attach has to count the height of the
    // whole tree.
    gmr_effect_descriptor* emitter_62 = chain[61];
    ASSERT_EQ(gmr__tree_depth(emitter_62), 62u);
    EXPECT_EQ(gmr_AddChildEffect(emitter_62, trio), nullptr);
    // The one child is the next item of the chain, so the refused tree left no trace in the list.
    EXPECT_EQ(emitter_62->children.current_size, 1u);
    EXPECT_EQ(trio->parent, nullptr);
    // Below depth 60 the three items take depths 61, 62 and 63, which leaves one level to spare.
    EXPECT_EQ(gmr_AddChildEffect(chain[59], trio), trio);
    EXPECT_EQ(gmr__tree_depth(sub), gmr_MAX_TREE_DEPTH - 1);
}

TEST_F(LibraryTest, HiddenEntriesHaveNoPathUntilShown) {
    gmr_effect_library* library = gmr_CreateLibrary();
    gmr_effect_descriptor* effect = AddEffect(library, "Glow");
    gmr_effect_descriptor* emitter = AddEmitter(effect, "Core");
    // Only the effect is marked, yet its emitter loses its path too, because a hidden item takes
    // everything below it out of the map.
    gmr_MarkRemoved(effect);
    EXPECT_TRUE(gmr_IsMarkedRemoved(effect));
    EXPECT_EQ(gmr_GetEffectByPath(library, "Glow"), nullptr);
    EXPECT_EQ(gmr_GetEffectByPath(library, "Glow/Core"), nullptr);
    EXPECT_EQ(library->path_map.data.current_size, 0u);
    gmr_UnmarkRemoved(effect);
    EXPECT_EQ(gmr_GetEffectByPath(library, "Glow"), effect);
    EXPECT_EQ(gmr_GetEffectByPath(library, "Glow/Core"), emitter);
}

TEST_F(LibraryTest, MovesSwapNeighboursAndRefuseAtTheEnds) {
    gmr_effect_library* library = gmr_CreateLibrary();
    gmr_effect_descriptor* a = AddEffect(library, "A");
    gmr_effect_descriptor* b = AddEffect(library, "B");
    // A null result means that nothing moved. A successful move returns the moved effect, so
    // callers can tell the two apart.
    EXPECT_EQ(gmr_MoveLibraryEffectUp(library, a), nullptr);
    EXPECT_EQ(gmr_MoveLibraryEffectDown(library, b), nullptr);
    EXPECT_EQ(gmr_GetLibraryEffect(library, 0), a);

    EXPECT_EQ(gmr_MoveLibraryEffectDown(library, a), a);
    EXPECT_EQ(gmr_GetLibraryEffect(library, 0), b);
    EXPECT_EQ(gmr_GetLibraryEffect(library, 1), a);
    // A swap has to update the stored index of both neighbours, or later moves would start from
    // the wrong place.
    EXPECT_EQ(a->sibling_index, 1u);
    EXPECT_EQ(b->sibling_index, 0u);
    EXPECT_EQ(gmr_MoveLibraryEffectUp(library, a), a);
    EXPECT_EQ(gmr_GetLibraryEffect(library, 0), a);

    gmr_effect_descriptor* stranger = gmr_CreateEffectDescriptor(gmr_descriptor_effect);
    EXPECT_EQ(gmr_MoveLibraryEffectDown(library, stranger), nullptr);
    // The stranger was never added to a library, so the test has to free it itself.
    gmr_FreeEffectDescriptor(stranger);
}

TEST_F(LibraryTest, InsertGoesInFrontOfItsNeighbour) {
    gmr_effect_library* library = gmr_CreateLibrary();
    gmr_effect_descriptor* a = AddEffect(library, "A");
    gmr_effect_descriptor* c = AddEffect(library, "C");
    gmr_effect_descriptor* b = gmr_CreateEffectDescriptor(gmr_descriptor_effect);
    Name(b, "B");
    EXPECT_EQ(gmr_InsertEffectIntoLibrary(library, b, c), b);
    EXPECT_EQ(gmr_GetLibraryEffect(library, 0), a);
    EXPECT_EQ(gmr_GetLibraryEffect(library, 1), b);
    EXPECT_EQ(gmr_GetLibraryEffect(library, 2), c);
    EXPECT_EQ(b->sibling_index, 1u);
    // The uid is 3 although the effect now stands second, since uids are given out in order of
    // adding.
    EXPECT_EQ(b->uid, 3u);
    gmr_effect_descriptor* d = gmr_CreateEffectDescriptor(gmr_descriptor_effect);
    Name(d, "D");
    gmr_InsertEffectIntoLibrary(library, d, nullptr);  // not an entry: at the end
    EXPECT_EQ(gmr_GetLibraryEffect(library, 3), d);
    EXPECT_EQ(gmr_GetEffectByPath(library, "D"), d);
}

TEST_F(LibraryTest, RenameRefusesTakenAndEmptyNames) {
    gmr_effect_library* library = gmr_CreateLibrary();
    gmr_effect_descriptor* a = AddEffect(library, "A");
    AddEffect(library, "B");
    EXPECT_TRUE(gmr_LibraryNameExists(library, a, "B"));
    // The effect's own name does not count as taken, so the check asks only about the other
    // entries.
    EXPECT_FALSE(gmr_LibraryNameExists(library, a, "A"));
    EXPECT_FALSE(gmr_RenameLibraryEffect(library, a, "B"));
    EXPECT_FALSE(gmr_RenameLibraryEffect(library, a, ""));
    EXPECT_FALSE(gmr_RenameLibraryEffect(library, a, nullptr));
    // After three refusals the old name is still in place: a name is checked before anything is
    // written.
    EXPECT_STREQ(a->name.data, "A");
    EXPECT_TRUE(gmr_RenameLibraryEffect(library, a, "Comet"));
    EXPECT_EQ(gmr_GetEffectByPath(library, "Comet"), a);
    // A rename also has to take the old path out of the map, or the effect could still be found as
    // "A".
    EXPECT_EQ(gmr_GetEffectByPath(library, "A"), nullptr);

    std::string long_name(100, 'x');
    // A name that is too long is not refused but cut to 63 characters, so the stored name can
    // differ from the one passed in.
    EXPECT_TRUE(gmr_RenameLibraryEffect(library, a, long_name.c_str()));
    EXPECT_EQ(strlen(a->name.data), 63u);
    EXPECT_EQ(a->name.size, 64u);
}

TEST_F(LibraryTest, RemovingAShapeKeepsPairsAndHashesInStep) {
    gmr_effect_library* library = gmr_CreateLibrary();
    const uint64_t keys[] = {300, 100, 200};
    for (uint64_t key : keys) {
        gmr_image_data image = {};
        image.image_hash = key;
        // The frame count repeats the key, so the last loop can tell whether each record moved as
        // a whole. Numbers this small are exact in a float.
        image.frame_count = (float)key;
        library->shapes.insert(key, image);
    }
    EXPECT_TRUE(gmr_HasShape(library, 100));
    EXPECT_FALSE(gmr_RemoveShape(library, 999));
    // Records stand in order of insertion, pairs in order of key: 300, 100 and 200 are at indexes
    // 0, 1 and 2. Removing 300 moves the records of 100 and 200 down to 0 and 1, and their pairs
    // must follow.
    EXPECT_TRUE(gmr_RemoveShape(library, 300));  // the record at index 0
    EXPECT_FALSE(gmr_HasShape(library, 300));
    ASSERT_EQ(library->shapes.data.current_size, 2u);
    ASSERT_EQ(library->shapes.indexes.current_size, 2u);
    EXPECT_EQ(library->shapes.indexes.data[0].key, 100u);
    EXPECT_EQ(library->shapes.indexes.data[0].index, 0u);
    EXPECT_EQ(library->shapes.indexes.data[1].key, 200u);
    EXPECT_EQ(library->shapes.indexes.data[1].index, 1u);
    for (uint32_t i = 0; i < 2; ++i) {
        const gmr_image_data& image = library->shapes.data.data[i];
        EXPECT_EQ(image.image_hash, (uint64_t)image.frame_count);
    }
}

}  // namespace

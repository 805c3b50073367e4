// The queued tree requests as the next frame serves them: reorders, folder moves, emitter copies,
// Paste and Clone, and imports of effects, folders, emitters and shapes from an import library
// with a shape of its own; requests that no longer resolve are skipped and the queue is emptied.

#include <xxhash.h>

#include <map>
#include <string>
#include <vector>

#include "edit_actions_fixture.h"
#include "editor/files/library_save.h"
#include "editor/library/tree_drag_drop.h"
#include "shape_library_package.h"

namespace {

using namespace edit_actions;
using gmr_editor::PendingMove;

// Drives the editor's move queue from end to end: a test turns items into path hashes, queues one
// or more requests, serves them in a single call and compares the resulting names, history
// records, selection or shapes. The base fixture supplies queueing, serving and lookup by name,
// and the import fixture further down extends it with a second library whose items are the
// sources. Table tests tear the fixture down and set it up again for each case, so item pointers
// must be read after that. Items created by a request have no pointer in the fixture and are found
// by name once the serve returns.
class PendingMovesTest : public EditActionsTest
{
protected:
    // The import library is freed while the editor that refers to it is still up, and the pointer
    // is cleared before the base teardown runs. Tests that use only this fixture never create one,
    // hence the null check.
    void TearDown() override
    {
        if (editor->import_library) gmr_FreeLibrary(editor->import_library);
        editor->import_library = nullptr;
        EditActionsTest::TearDown();
    }

    // Hashes are read at the moment of queueing, so a request names the path an item has now. A
    // null item becomes hash 0, which is how Paste, Clone on the selection and the imports without
    // a target are queued.
    void Queue(uint32_t kind, const gmr_effect_descriptor *source, const gmr_effect_descriptor *target, uint32_t after = 0)
    {
        gmr_editor::QueueMove(*editor, kind, source ? source->path_hash : 0, target ? target->path_hash : 0, after);
    }
    // Stands for one frame's serving. The latch is cleared first so that tests which serve several
    // times begin each round from the same latch state.
    void Serve()
    {
        editor->action_latch = false;
        editor->ProcessPendingMoves();
    }
    // Looks at direct children only and compares whole names, so "Spray" does not match "Spray.1".
    // The parent must not be null; the result is null when no child has the name.
    gmr_effect_descriptor *Child(gmr_effect_descriptor *parent, const char *name)
    {
        for (gmr_effect_descriptor *child : parent->children)
            if (strcmp(child->name.c_str(), name) == 0) return child;
        return nullptr;
    }
    // Searches the top level only: "Inner" is not found while it sits in Folder, and is found once
    // a move has brought it out.
    gmr_effect_descriptor *Top(const char *name)
    {
        for (gmr_effect_descriptor *item : library->effects)
            if (strcmp(item->name.c_str(), name) == 0) return item;
        return nullptr;
    }
    // Scans the whole notification list for an exact title. An earlier notification keeps the
    // answer true, so a test that expects a new one has to check for false beforehand.
    bool Notified(const char *title)
    {
        for (const gmr_editor::Notification &notification : editor->notifications)
            if (strcmp(notification.title.c_str(), title) == 0) return true;
        return false;
    }
};

using NameList = std::vector<std::string>;

// Each case queues its requests over the fixture's library (Sparks: Spray, Trail; Smoke: Puff;
// Folder: Inner: Glow) and reads the top level and the named lists after one serve.
TEST_F(PendingMovesTest, StructuralRequestsChangeTheTreeAsAsked)
{
    // As the cases use them, kind 0 places the source beside the target, above it with after 0 and
    // below it with after 1; kind 1 puts it into the target folder; kind 2 copies an emitter into
    // the target effect.
    struct Request {
        uint32_t kind;
        const char *source, *target;
        uint32_t after;
    };
    // The top level and the records are compared in every case, so an empty record list asserts
    // that nothing was recorded. Child lists are compared only for the parents named, so an empty
    // map leaves the children unchecked.
    struct Case {
        const char *what;
        std::vector<Request> requests;
        NameList top;
        std::map<std::string, NameList> children;
        std::vector<std::string> recorded; // "effect item label suffix" of each history record
    };
    // The two-request case depends on order: Smoke above Sparks gives Smoke, Sparks, Folder, then
    // Folder above Smoke gives Folder, Smoke, Sparks. Served the other way round, the result would
    // be Smoke, Sparks, Folder. From "source equal to target" onwards the requests are ones to
    // refuse, and the expected lists are simply the starting tree.
    const Case cases[] = {
        {"second effect onto the line above the first", {{0, "Smoke", "Sparks", 0}}, {"Smoke", "Sparks", "Folder"}, {}, {}},
        {"first effect below the last", {{0, "Sparks", "Folder", 1}}, {"Smoke", "Folder", "Sparks"}, {}, {}},
        {"folder below the first effect", {{0, "Folder", "Sparks", 1}}, {"Sparks", "Folder", "Smoke"}, {}, {}},
        {"two requests in the order queued",
         {{0, "Smoke", "Sparks", 0}, {0, "Folder", "Smoke", 0}},
         {"Folder", "Smoke", "Sparks"},
         {},
         {}},
        {"emitter reordered in its effect", {{0, "Trail", "Spray", 0}}, {"Sparks", "Smoke", "Folder"}, {{"Sparks", {"Trail", "Spray"}}}, {}},
        {"effect into a folder", {{1, "Smoke", "Folder", 0}}, {"Sparks", "Folder"}, {{"Folder", {"Inner", "Smoke"}}}, {}},
        {"last effect out of its folder leaves it empty",
         {{0, "Inner", "Sparks", 1}},
         {"Sparks", "Inner", "Smoke", "Folder"},
         {{"Folder", {}}},
         {}},
        {"particle emitter copied into another effect",
         {{2, "Spray", "Smoke", 0}},
         {"Sparks", "Smoke", "Folder"},
         {{"Smoke", {"Puff", "Spray"}}},
         {"Smoke Spray copied emitter"}},
        {"ribbon copied into another effect",
         {{2, "Trail", "Smoke", 0}},
         {"Sparks", "Smoke", "Folder"},
         {{"Smoke", {"Puff", "Trail"}}},
         {"Smoke Trail copied ribbon"}},
        {"particle emitter copied beside itself",
         {{2, "Spray", "Sparks", 0}},
         {"Sparks", "Smoke", "Folder"},
         {{"Sparks", {"Spray", "Trail", "Spray.1"}}},
         {"Sparks Spray.1 copied emitter"}},
        {"source equal to target", {{0, "Smoke", "Smoke", 0}}, {"Sparks", "Smoke", "Folder"}, {}, {}},
        {"folder onto a folder", {{1, "Folder", "Folder", 0}}, {"Sparks", "Smoke", "Folder"}, {}, {}},
        {"effect into an effect", {{1, "Smoke", "Sparks", 0}}, {"Sparks", "Smoke", "Folder"}, {{"Sparks", {"Spray", "Trail"}}}, {}},
        {"effect copied as an emitter", {{2, "Smoke", "Sparks", 0}}, {"Sparks", "Smoke", "Folder"}, {{"Sparks", {"Spray", "Trail"}}}, {}},
        {"emitter placed beside another effect's emitter", {{0, "Spray", "Puff", 0}}, {"Sparks", "Smoke", "Folder"}, {{"Smoke", {"Puff"}}}, {}},
        {"hash no item has", {{0, "", "Sparks", 0}}, {"Sparks", "Smoke", "Folder"}, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The framework has already run SetUp once before the body, so each round first takes down
        // the standing fixture. The framework's own teardown then matches the SetUp of the last
        // round.
        TearDown();
        SetUp();
        // Reorders of emitters are recorded against the selected effect.
        editor->SelectEffect(effect);
        // Built after SetUp, since the fixture's pointers are replaced with each round. A new case
        // may use any source name, but its target has to be one of these keys: the lookup of a
        // target is not checked before its hash is read.
        std::map<std::string, gmr_effect_descriptor *> items = {
            {"Sparks", effect}, {"Spray", emitter}, {"Trail", ribbon}, {"Smoke", second},
            {"Puff", second->children[0]}, {"Folder", folder}, {"Inner", inner}};
        for (const Request &r : c.requests) {
            // A source name outside the map is queued under a made-up hash, which exercises a
            // request that resolves to nothing.
            const uint64_t source = items.count(r.source) ? items[r.source]->path_hash : 0xDEADull;
            gmr_editor::QueueMove(*editor, r.kind, source, items[r.target]->path_hash, r.after);
        }
        Serve();
        EXPECT_TRUE(editor->pending_moves.empty());
        EXPECT_EQ(Names(library->effects), c.top);
        for (const auto &[name, children] : c.children) {
            // The map is asked first because its pointer follows an item wherever the request
            // moved it, while the search by name sees only the top level.
            gmr_effect_descriptor *parent = items.count(name) ? items[name] : Top(name.c_str());
            ASSERT_NE(parent, nullptr) << name;
            EXPECT_EQ(EditActionsTest::Names(parent->children), children) << name;
        }
        std::vector<std::string> recorded;
        // Joins the four fields into the form the table uses: effect "Smoke", item "Spray", label
        // "copied" and suffix "emitter" become "Smoke Spray copied emitter". Records under other
        // keys are passed over.
        for (const Record &r : records)
            if (r.key == "hidden") recorded.push_back(r.effect + " " + r.item + " " + r.label + " " + r.suffix);
        EXPECT_EQ(recorded, c.recorded);
        // Every path still names its own item.
        for (gmr_effect_descriptor *item : library->effects) EXPECT_EQ(gmr_GetEffectByPathHash(library, item->path_hash), item);
    }
}

// The same reorder appears in the table above, which expects no "hidden" record for it. Here the
// other half is checked: the moved emitter's name arrives in the separate list of moves, once.
TEST_F(PendingMovesTest, EmitterReorderIsRecordedAsAMove)
{
    editor->SelectEffect(effect);
    Queue(gmr_editor::pending_move_place, ribbon, emitter, 0);
    Serve();
    EXPECT_EQ(moves, (std::vector<std::string>{"Trail"}));
}

// The links of emitters that spawn from another follow the other's path through every move that
// changes it: into a folder from the top level or from another folder, and out of a folder.
TEST_F(PendingMovesTest, EmitterLinksFollowTheirPartnersThroughFolderMoves)
{
    // Two linked pairs are set up, each inside one effect: Glow spawns from Spark in Inner, and
    // Spray spawns on Trail in Sparks. Moving an effect changes the paths of both ends of its
    // pair, so the stored hash must be rewritten to match the partner's new one.
    gmr_effect_descriptor *glow = inner->children[0];
    gmr_effect_descriptor *spark = AddEmitter(inner, "Spark");
    gmr_emitter_properties *linked = gmr_GetEmitterProperties(glow);
    linked->emission_type = gmr_emission_other_emitter;
    linked->paired_emitter_hash = spark->path_hash;
    gmr_emitter_properties *on_ribbon = gmr_GetEmitterProperties(emitter);
    on_ribbon->emission_type = gmr_emission_spawn_on_ribbon;
    on_ribbon->paired_emitter_hash = ribbon->path_hash;
    gmr_effect_descriptor *other = gmr_AddFolder(library, "Other");
    editor->EnsureItemStates(library);

    // The steps share one tree, each starting where the last one ended. Sparks joins Inner in
    // Folder, Inner goes to Other, Inner comes out below Smoke, and Sparks goes from Folder to
    // Other. That leaves Smoke, Inner, Folder, Other at the top and Sparks alone in Other.
    struct Step {
        const char *what;
        uint32_t kind;
        gmr_effect_descriptor *source, *target;
        uint32_t after;
    } steps[] = {
        {"top-level effect into a folder", gmr_editor::pending_move_into_folder, effect, folder, 0},
        {"effect into another folder", gmr_editor::pending_move_into_folder, inner, other, 0},
        {"effect out of its folder", gmr_editor::pending_move_place, inner, second, 1},
        {"effect from a folder into another", gmr_editor::pending_move_into_folder, effect, other, 0},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        // Saved before serving, because the move rewrites the hashes in place.
        const uint64_t old_spark = spark->path_hash, old_ribbon = ribbon->path_hash;
        Queue(step.kind, step.source, step.target, step.after);
        Serve();
        // Fails only when both hashes are unchanged. Each step moves just one of the two effects,
        // so one pair is expected to stay as it was; without this check a move that did nothing
        // would pass the link comparisons below.
        EXPECT_NE(spark->path_hash == old_spark && ribbon->path_hash == old_ribbon, true) << "the move changed no path";
        EXPECT_EQ(linked->paired_emitter_hash, spark->path_hash);
        EXPECT_EQ(on_ribbon->paired_emitter_hash, ribbon->path_hash);
    }
    EXPECT_EQ(Names(library->effects), (NameList{"Smoke", "Inner", "Folder", "Other"}));
    EXPECT_EQ(Names(other->children), (NameList{"Sparks"}));
}

// An effect moved between folders takes a free name there, and the selection it may have held
// is dropped, as the preview stage is emptied.
TEST_F(PendingMovesTest, MoveBetweenFoldersTakesAFreeNameAndClearsTheSelection)
{
    // Other already holds an "Inner", so the arriving effect has to become "Inner.1" while the one
    // already there keeps its name.
    gmr_effect_descriptor *other = gmr_AddFolder(library, "Other");
    gmr_effect_descriptor *clash = MakeEffect("Inner");
    gmr_AddChildEffect(other, clash);
    editor->EnsureItemStates(library);
    // The selected emitter lies inside the effect being moved, so the tree selection, the selected
    // effect and the selected emitter all have something to lose.
    Select(inner->children[0]);
    Queue(gmr_editor::pending_move_into_folder, inner, other);
    Serve();
    EXPECT_EQ(Names(other->children), (NameList{"Inner", "Inner.1"}));
    // The source folder is left empty but is not removed.
    EXPECT_TRUE(folder->children.empty());
    EXPECT_EQ(editor->tree_selection, nullptr);
    EXPECT_EQ(editor->selected_effect, nullptr);
    EXPECT_EQ(editor->selected_emitter, nullptr);
}

// Clone is first served on a live selection and adds "Spray.1" after the existing children. The
// stale rounds then have to leave exactly that list behind.
TEST_F(PendingMovesTest, PasteAndCloneActOnAValidSelectionAndClearAStaleOne)
{
    Select(emitter);
    // Fills the clipboard, so that the later Paste has something to insert and an unchanged tree
    // shows that the stale selection stopped it.
    editor->CopySelection();
    Queue(gmr_editor::pending_move_clone, emitter, nullptr);
    Serve();
    EXPECT_EQ(Names(effect->children), (NameList{"Spray", "Trail", "Spray.1"}));

    StaleItem stale;
    for (uint32_t kind : {gmr_editor::pending_move_paste, gmr_editor::pending_move_clone}) {
        // Set again for each kind, since serving the previous one cleared the selection. The
        // requests carry no hashes: what they act on is the selection.
        editor->tree_selection = stale.get();
        Queue(kind, nullptr, nullptr);
        Serve();
        EXPECT_EQ(editor->tree_selection, nullptr);
    }
    EXPECT_EQ(Names(effect->children), (NameList{"Spray", "Trail", "Spray.1"}));
    EXPECT_EQ(Names(library->effects), (NameList{"Sparks", "Smoke", "Folder"}));
}

// A recording holds the stage: serving would clear it, so the requests wait, untouched.
TEST_F(PendingMovesTest, RequestsWaitWhileARecordingHoldsTheStage)
{
    // The request is queued once and served twice. The first serve must leave it in the queue with
    // the tree unchanged; the second, after the lock is lifted, must apply it without its being
    // queued again.
    Queue(gmr_editor::pending_move_place, second, effect, 0);
    editor->preview_stage->flags |= gmr_stage_recording_lock;
    Serve();
    EXPECT_EQ(editor->pending_moves.size(), 1u);
    EXPECT_EQ(Names(library->effects), (NameList{"Sparks", "Smoke", "Folder"}));
    // Clears the lock bit alone and keeps the stage's other flags.
    editor->preview_stage->flags &= ~(uint32_t)gmr_stage_recording_lock;
    Serve();
    EXPECT_TRUE(editor->pending_moves.empty());
    EXPECT_EQ(Names(library->effects), (NameList{"Smoke", "Sparks", "Folder"}));
}

//-----------------------------------------------------------------------------
// Imports
//-----------------------------------------------------------------------------

// An import library of "Sparks" (emitter "Bolt" drawing "bolt.png"), "Mist" (emitter "Haze"
// drawing a shape the import list lacks) and the folder "Pack" holding "Flare" (emitter "Beam"
// drawing "bolt.png"), beside the current library's own shapes.
class ImportMovesTest : public PendingMovesTest
{
public:
    // Public so the case tables can name them; they change with each SetUp.
    gmr_effect_descriptor *sparks = nullptr, *bolt = nullptr, *mist = nullptr, *pack = nullptr, *flare = nullptr;

protected:
    // The same library as the editor's import library, kept under a short name. The inherited
    // teardown frees it through the editor, so it must not be freed here as well.
    gmr_effect_library *from = nullptr;
    uint64_t bolt_hash = 0;

    // The base setup comes first because the shapes are attached to the editor and library it
    // makes. Shapes are added before the emitters that draw them, since the emitters need the
    // hash, and paths are built last, once every item is in its final place.
    void SetUp() override
    {
        PendingMovesTest::SetUp();
        ASSERT_TRUE(editor->AttachLibraryShapes(gmr_editor::shape_target_library, library));
        from = editor->import_library = gmr_CreateLibrary();
        // Four bytes for each of 16 by 16 pixels, 1024 in all, encoded as a real PNG so that the
        // import can decode it.
        std::vector<uint8_t> rgba(16 * 16 * 4, 200);
        bolt_hash = AddImportShape("bolt.png", shape_package::Png(rgba, 16, 16));
        sparks = scene::MakeEffect(from, "Sparks");
        bolt = Drawing(scene::AddEmitter(sparks, gmr_descriptor_particle_emitter, "Bolt"), bolt_hash);
        mist = scene::MakeEffect(from, "Mist");
        Drawing(scene::AddEmitter(mist, gmr_descriptor_particle_emitter, "Haze"), 0x5EA5ull);
        pack = gmr_AddFolder(from, "Pack");
        flare = scene::AddBareEffect(from, "Flare");
        gmr_AddChildEffect(pack, flare);
        // The new effect starts out in the top-level list. It is taken out after being added to
        // Pack, so that Flare exists once, as the folder's child, and importing everything does
        // not bring it twice.
        from->effects.erase_value(flare);
        Drawing(scene::AddEmitter(flare, gmr_descriptor_particle_emitter, "Beam"), bolt_hash);
        gmr_ReindexLibrary(from);
        // Requests are queued by path hash, so the paths have to be built after the whole tree
        // stands.
        gmr_BuildLibraryPaths(from);
    }

    // Fills in a shape by hand without decoding the bytes, which lets a test add an image that
    // cannot be decoded; the size is given as 16 by 16 whatever the bytes hold. The key is the
    // XXH64 of the bytes and not of the name, so two shapes with equal bytes would share one key.
    uint64_t AddImportShape(const char *name, const std::vector<uint8_t> &bytes)
    {
        gmr_editor::Shape shape{};
        shape.name.set(name);
        shape.id_name.set(name);
        shape.image_bytes.resize(bytes.size());
        memcpy(shape.image_bytes.data, bytes.data(), bytes.size());
        shape.frame_count = 1;
        shape.width = shape.height = 16.0f;
        shape.hash = XXH64(bytes.data(), bytes.size(), 0);
        editor->import_shapes.insert(shape.hash, shape);
        return shape.hash;
    }
    // Returns the emitter it was given, so that it can wrap the call that creates one.
    static gmr_effect_descriptor *Drawing(gmr_effect_descriptor *emitter, uint64_t hash)
    {
        gmr_GetEmitterProperties(emitter)->image_hash = hash;
        return emitter;
    }
    // The source is an item of the import library and the target one of the current library. Both
    // libraries have a "Sparks", so it is the request's kind that decides where the source hash is
    // looked up.
    void QueueImport(uint32_t kind, const gmr_effect_descriptor *source, const gmr_effect_descriptor *target = nullptr,
                     uint32_t after = 0)
    {
        gmr_editor::QueueMove(*editor, kind, source ? source->path_hash : 0, target ? target->path_hash : 0, after);
    }
    uint64_t ImageOf(gmr_effect_descriptor *item) { return gmr_GetEmitterProperties(item)->image_hash; }
};

TEST_F(ImportMovesTest, ImportsPlaceCopiesWithFreeNamesAndTheirShapes)
{
    struct Case {
        const char *what;
        uint32_t kind;
        // A pointer to the member and not the item's address: the table is built once, while each
        // case's SetUp builds the import library afresh. Targets are given by name for the same
        // reason.
        gmr_effect_descriptor *ImportMovesTest::*source;
        const char *target;
        uint32_t after;
        NameList top;
        const char *parent;
        NameList children;
    };
    // Names are made free within the destination only: "Sparks" becomes "Sparks.1" at the top
    // level, where one exists, but stays "Sparks" inside Folder. The last three cases pair a kind
    // with an item of the wrong type and expect no change.
    const Case cases[] = {
        {"effect whose name exists, at the end", gmr_editor::pending_move_import_effect, &ImportMovesTest::sparks, nullptr,
         0, {"Sparks", "Smoke", "Folder", "Sparks.1"}, "Sparks.1", {"Bolt"}},
        {"effect before a top-level item", gmr_editor::pending_move_import_effect_placed, &ImportMovesTest::sparks, "Smoke",
         0, {"Sparks", "Sparks.1", "Smoke", "Folder"}, nullptr, {}},
        {"effect after the last item", gmr_editor::pending_move_import_effect_placed, &ImportMovesTest::sparks, "Folder", 1,
         {"Sparks", "Smoke", "Folder", "Sparks.1"}, nullptr, {}},
        {"effect into a folder", gmr_editor::pending_move_import_into_folder, &ImportMovesTest::sparks, "Folder", 0,
         {"Sparks", "Smoke", "Folder"}, "Folder", {"Inner", "Sparks"}},
        {"folder at the end", gmr_editor::pending_move_import_folder, &ImportMovesTest::pack, nullptr, 0,
         {"Sparks", "Smoke", "Folder", "Pack"}, "Pack", {"Flare"}},
        {"emitter into an effect", gmr_editor::pending_move_import_emitter, &ImportMovesTest::bolt, "Smoke", 0,
         {"Sparks", "Smoke", "Folder"}, "Smoke", {"Puff", "Bolt"}},
        {"folder as an effect", gmr_editor::pending_move_import_effect, &ImportMovesTest::pack, nullptr, 0,
         {"Sparks", "Smoke", "Folder"}, nullptr, {}},
        {"effect as an emitter", gmr_editor::pending_move_import_emitter, &ImportMovesTest::sparks, "Smoke", 0,
         {"Sparks", "Smoke", "Folder"}, "Smoke", {"Puff"}},
        {"effect into an effect", gmr_editor::pending_move_import_into_folder, &ImportMovesTest::sparks, "Smoke", 0,
         {"Sparks", "Smoke", "Folder"}, "Smoke", {"Puff"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        // Building the fixture may have touched the flag; from zero, a 1 read afterwards comes
        // from the import.
        library->modified = 0;
        const uint32_t records_before = library->animation_settings.size();
        gmr_effect_descriptor *target = c.target ? Top(c.target) : nullptr;
        QueueImport(c.kind, this->*c.source, target, c.after);
        Serve();
        EXPECT_TRUE(editor->pending_moves.empty());
        EXPECT_EQ(Names(library->effects), c.top);
        if (c.parent) {
            gmr_effect_descriptor *parent = Top(c.parent) ? Top(c.parent) : Child(folder, c.parent);
            ASSERT_NE(parent, nullptr);
            EXPECT_EQ(EditActionsTest::Names(parent->children), c.children);
        }
        // Works out from the expected lists whether the case imports anything. Bolt into Smoke
        // leaves the top level as it was but lists two children, Puff and Bolt, so it counts; the
        // refused cases on Smoke list only Puff and do not. A new refused case must therefore not
        // list two children or name Folder as its parent.
        const bool imported = c.top != NameList{"Sparks", "Smoke", "Folder"} || c.children.size() > 1 ||
                              (c.parent && strcmp(c.parent, "Folder") == 0);
        // A refused request must leave no trace: the library is not marked modified and the shape
        // is not brought over ahead of the item.
        if (!imported) {
            EXPECT_EQ(library->modified, 0);
            EXPECT_EQ(editor->shapes.get_index(bolt_hash), gmr_INVALID);
            continue;
        }
        EXPECT_EQ(library->modified, 1);
        // The shape came over under its hash, with the record the imported emitter draws.
        ASSERT_NE(editor->shapes.get_index(bolt_hash), gmr_INVALID);
        EXPECT_STREQ(editor->shapes.get(bolt_hash)->name.c_str(), "bolt.png");
        ASSERT_TRUE(gmr_HasShape(library, bolt_hash));
        EXPECT_EQ(editor->shape_atlas_rebuilds, 1u);
        // Effects take fresh settings records of their own; an emitter takes none.
        EXPECT_EQ(library->animation_settings.size(), records_before + (c.kind == gmr_editor::pending_move_import_emitter ? 0u : 1u));
    }
}

// Both requests go through one serve, yet a single record results: the folder import adds none and
// the emitter import adds the one checked here. Unlike in the table of moves, records of every key
// are counted.
TEST_F(ImportMovesTest, ImportedFolderStaysAFolderAndEmitterIsRecordedImported)
{
    QueueImport(gmr_editor::pending_move_import_folder, pack);
    QueueImport(gmr_editor::pending_move_import_emitter, bolt, second);
    Serve();
    gmr_effect_descriptor *copy = Top("Pack");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->type, (uint32_t)gmr_descriptor_folder);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].effect + " " + records[0].item + " " + records[0].label + " " + records[0].suffix,
              "Smoke Bolt imported emitter");
    gmr_effect_descriptor *beam = Child(Child(copy, "Flare"), "Beam");
    ASSERT_NE(beam, nullptr);
    EXPECT_EQ(ImageOf(beam), bolt_hash);
    // Compares addresses, so the copied emitter must point at this library's own shape record and
    // not at the one in the import list.
    EXPECT_EQ(beam->shape, library->shapes.get(bolt_hash));
}

// Import all brings every top-level item in order, marks the library modified, keeps folders
// folders and builds the atlas once for the shapes they bring.
TEST_F(ImportMovesTest, ImportAllBringsEveryItemWithOneAtlasBuild)
{
    // The sources arrive in their own order, Sparks, Mist, Pack, after the three items already
    // there, and only Sparks needs a new name. Bolt and Beam draw the same shape, so one copy and
    // one atlas build serve both.
    library->modified = 0;
    QueueImport(gmr_editor::pending_move_import_all, nullptr);
    Serve();
    EXPECT_EQ(Names(library->effects), (NameList{"Sparks", "Smoke", "Folder", "Sparks.1", "Mist", "Pack"}));
    EXPECT_EQ(Top("Pack")->type, (uint32_t)gmr_descriptor_folder);
    EXPECT_EQ(library->modified, 1);
    EXPECT_EQ(editor->shape_atlas_rebuilds, 1u);
    // Mist's shape is in neither library: its emitter draws the default shape from frame 0.
    gmr_effect_descriptor *haze = Child(Top("Mist"), "Haze");
    EXPECT_EQ(ImageOf(haze), editor->default_shape_hash);
    EXPECT_EQ(gmr_GetEmitterProperties(haze)->image_start_frame, 0.0f);
}

// The import copies its source and leaves it in place, so the same pointer can be queued again.
// The first round takes "Sparks.1" and brings the shape; the second takes "Sparks.2", finds the
// hash already present and has no reason to rebuild the atlas.
TEST_F(ImportMovesTest, AnEffectImportedTwiceCopiesItsShapesOnce)
{
    const uint32_t shapes_before = editor->shapes.size();
    for (int round = 0; round < 2; ++round) {
        QueueImport(gmr_editor::pending_move_import_effect, sparks);
        Serve();
    }
    EXPECT_EQ(Names(library->effects), (NameList{"Sparks", "Smoke", "Folder", "Sparks.1", "Sparks.2"}));
    EXPECT_EQ(editor->shapes.size(), shapes_before + 1);
    EXPECT_EQ(editor->shape_atlas_rebuilds, 1u);
    EXPECT_EQ(ImageOf(Child(Top("Sparks.2"), "Bolt")), bolt_hash);
}

TEST_F(ImportMovesTest, ShapeImportsCopyOnceAndNotifyAClash)
{
    QueueImport(gmr_editor::pending_move_import_all_shapes, nullptr);
    Serve();
    ASSERT_NE(editor->shapes.get_index(bolt_hash), gmr_INVALID);
    EXPECT_EQ(editor->shape_atlas_rebuilds, 1u);
    // Checked before the second request, so that the notification found later can only come from
    // the clash.
    EXPECT_FALSE(Notified("Unable to import shape"));

    // Shape requests carry the shape's own hash in the place where the others carry a path hash.
    // This shape has just been imported, so the request meets its own hash and the atlas count
    // stays at 1.
    gmr_editor::QueueMove(*editor, gmr_editor::pending_move_import_shape, bolt_hash, 0, 0);
    Serve();
    EXPECT_EQ(editor->shape_atlas_rebuilds, 1u);
    EXPECT_TRUE(Notified("Unable to import shape"));
    // The request slot is another request's: the notification leaves it alone.
    EXPECT_EQ(editor->ReadRequestSlot().code, gmr_editor::request_none);
}

// The 64 equal bytes are no image, but the import list accepts them because nothing decodes them
// there. The refusal has to come before either the editor's list or the library has taken the
// shape, and without an atlas build.
TEST_F(ImportMovesTest, ShapeThatDoesNotDecodeIsRefusedWithANotificationNamingIt)
{
    const uint64_t broken = AddImportShape("broken.png", std::vector<uint8_t>(64, 7));
    gmr_editor::QueueMove(*editor, gmr_editor::pending_move_import_shape, broken, 0, 0);
    Serve();
    EXPECT_EQ(editor->shapes.get_index(broken), gmr_INVALID);
    EXPECT_FALSE(gmr_HasShape(library, broken));
    EXPECT_EQ(editor->shape_atlas_rebuilds, 0u);
    ASSERT_FALSE(editor->notifications.empty());
    const gmr_editor::Notification &last = editor->notifications.back();
    EXPECT_STREQ(last.title.c_str(), "Unable to import shape");
    // The body is built from its data and size, and only the file name is looked for, so the rest
    // of the wording can change.
    EXPECT_NE(std::string(last.body.data, last.body.size).find("broken.png"), std::string::npos);
}

// A shape of another library whose name the library text could not carry back stays out, and the
// notification names it and says why; a name that fits is copied.
TEST_F(ImportMovesTest, AShapeNameTheLibraryTextCannotCarryIsRefusedWithANotification)
{
    struct Case {
        const char *name;
        uint8_t grey; // a distinct image, so each case is its own shape
        bool copied;
    };
    // Comma, line feed and carriage return are refused, while an equals sign and a space are
    // accepted.
    const Case cases[] = {
        {"ember,1.png", 10, false}, {"ember\n.png", 20, false}, {"ember\r.png", 30, false}, {"ember=1 .png", 40, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const uint64_t hash = AddImportShape(c.name, shape_package::Png(std::vector<uint8_t>(16 * 16 * 4, c.grey), 16, 16));
        // All cases run on one fixture and notifications pile up, so each refusal is measured
        // against the count just before it.
        const uint32_t notified = editor->notifications.size();
        gmr_editor::QueueMove(*editor, gmr_editor::pending_move_import_shape, hash, 0, 0);
        Serve();
        EXPECT_EQ(editor->shapes.get_index(hash) != gmr_INVALID, c.copied);
        // The editor's list and the library must agree: a shape is in both or in neither.
        EXPECT_EQ(gmr_HasShape(library, hash) != 0, c.copied);
        if (c.copied) continue;
        ASSERT_EQ(editor->notifications.size(), notified + 1);
        const gmr_editor::Notification &last = editor->notifications.back();
        EXPECT_STREQ(last.title.c_str(), "Unable to import shape");
        const std::string body(last.body.data, last.body.size);
        EXPECT_NE(body.find(c.name), std::string::npos) << body;
        EXPECT_NE(body.find(gmr_editor::kShapeNameRefused), std::string::npos) << body;
    }
}

// Three requests that cannot be resolved: a placement beside Puff, which is not at the top level,
// and an effect and a shape under hashes nothing has. They are dropped silently, whereas a shape
// that is found but cannot be taken raises a notification.
TEST_F(ImportMovesTest, StaleImportRequestsAreSkipped)
{
    QueueImport(gmr_editor::pending_move_import_effect_placed, sparks, second->children[0]); // not top level
    gmr_editor::QueueMove(*editor, gmr_editor::pending_move_import_effect, 0xBADull, 0, 0);
    gmr_editor::QueueMove(*editor, gmr_editor::pending_move_import_shape, 0xBADull, 0, 0);
    Serve();
    EXPECT_TRUE(editor->pending_moves.empty());
    EXPECT_EQ(Names(library->effects), (NameList{"Sparks", "Smoke", "Folder"}));
    EXPECT_TRUE(editor->notifications.empty());
}

} // namespace

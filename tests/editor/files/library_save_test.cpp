// The library package writer and the autosave's two halves, on the library tests' text fixture:
// what the saved package holds and in which order, that it reads back into the same library, and
// how a save or an autosave fails without touching the file already on disk.

#include "editor/files/library_save.h"

#include "editor/shell/editor.h"
#include "files_test_support.h"
#include "generated_library.h"
#include "editor/library_internals.h"
#include "text_fixture.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>

namespace {

using gmr_editor::Editor;
using gmr_editor::Shape;

// A saved package's entries, name and bytes, in file order.
using Entries = std::vector<std::pair<std::string, std::string>>;

Entries ReadEntries(const std::string &path)
{
    Entries entries;
    gmr_package *package = gmr_CreatePackage("");
    if (gmr_LoadPackage(path.c_str(), package) == 0) {
        for (uint32_t i = 0; i < package->entries.data.current_size; ++i) {
            const std::string name = package->entries.data.data[i].name;
            gmr_package_entry *entry = gmr_GetPackageEntry(package, name.c_str());
            entries.emplace_back(name, entry && entry->data.data ? std::string(entry->data.data, entry->size) : "");
        }
    }
    gmr_FreePackage(package);
    return entries;
}

std::vector<std::string> Names(const Entries &entries)
{
    std::vector<std::string> names;
    for (const auto &entry : entries) names.push_back(entry.first);
    return names;
}

std::string EntryBytes(const Entries &entries, const std::string &name)
{
    for (const auto &entry : entries)
        if (entry.first == name) return entry.second;
    return "<absent>";
}

class LibrarySaveTest : public TextTest {
protected:
    std::unique_ptr<Editor> editor;
    TempFolder folder;

    std::string folder_path(const char *name) const { return folder.file(name); }

    virtual uint64_t Memory() const { return 64ull << 20; }

    void SetUp() override
    {
        ASSERT_EQ(gmr_Initialise(1, Memory()), 1);
        editor = std::make_unique<Editor>();
    }

    void TearDown() override
    {
        gmr_editor::free_space_query = gmr_editor::QueryFreeSpace;
        CloseLibrary();
        editor->Cleanup();
        editor.reset();
        TextTest::TearDown();
    }

    // Frees the open library and the states of its items, as a table's next case needs.
    void CloseLibrary()
    {
        if (editor->current_library) gmr_FreeLibrary(editor->current_library);
        editor->current_library = nullptr;
        editor->ClearAllItemStates();
    }

    // The fixture's shape records as the editor's shapes list, each with its bytes.
    void ListShapes(gmr_effect_library *library, const std::map<std::string, std::string> &bytes)
    {
        gmr_editor::ClearShapeMap(&editor->shapes);
        for (const gmr_image_data &record : library->shapes.data) {
            Shape shape;
            memset((void *)&shape, 0, sizeof(shape));
            shape.name = record.name;
            shape.frame_count = (uint32_t)record.frame_count;
            shape.width = record.width;
            shape.height = record.height;
            shape.import_filter = record.import_filter;
            shape.hash = record.image_hash;
            const std::string &image = bytes.at(record.name.data);
            shape.image_bytes.assign(image.data(), image.size());
            editor->shapes.insert(shape.hash, shape);
        }
    }

    // The shared fixture as the open library, with its shapes listed.
    gmr_effect_library *OpenFixture()
    {
        gmr_effect_library *library = BuildFixture();
        editor->current_library = library;
        editor->EnsureItemStates(library);
        ListShapes(library, FixtureShapeBytes());
        return library;
    }

    std::map<std::string, std::string> FixtureShapeBytes() const
    {
        std::map<std::string, std::string> bytes;
        for (const auto &[name, image] : ShapeEntries()) bytes[name] = image;
        return bytes;
    }

    void SetNotes(gmr_effect_descriptor *item, const char *notes)
    {
        gmr_editor::ItemEditorState *state = editor->FindItemState(gmr_GetUserData(item));
        ASSERT_NE(state, nullptr);
        state->author_notes.set_string(notes);
    }

    static std::string NotesName(const gmr_effect_descriptor *item)
    {
        return "notes_" + std::to_string(item->path_hash) + ".md";
    }

    int32_t Save(const std::string &path)
    {
        return editor->SaveLibraryToFile(path.c_str(), &editor->current_library->effects, &editor->shapes);
    }

    // An autosave of the library marked changed, as any edit marks it (an unchanged one is not
    // copied).
    int32_t Autosave(const std::string &path)
    {
        editor->recovery_file_path.set(path.c_str());
        editor->current_library->modified = 1;
        gmr_editor::AutosaveSnapshot snapshot;
        if (!editor->PrepareAutosave(&snapshot)) return -1;
        return editor->AutosaveJob(&snapshot);
    }

    static gmr_effect_descriptor *Child(gmr_effect_descriptor *item, uint32_t index) { return item->children.data[index]; }
};

// The space query's answers the failure tests give.
struct FakeSpace {
    static inline bool answers = true;
    static inline uint64_t available = 0;
    static bool Query(const char *, uint64_t *out)
    {
        *out = available;
        return answers;
    }
    static void Use(bool answer, uint64_t bytes)
    {
        answers = answer;
        available = bytes;
        gmr_editor::free_space_query = Query;
    }
};

class GeneratedLibraryTest : public LibrarySaveTest {
protected:
    uint64_t Memory() const override { return generated_library::kMemory; }
};

TEST_F(GeneratedLibraryTest, IsWrittenAndReadsBackWhole)
{
    const std::string path = folder.file("generated.gmr");
    ASSERT_EQ(generated_library::WriteFile(path.c_str()), 0);
    EXPECT_EQ(editor->current_library, nullptr) << "the caller's editor is left alone";
    const uint64_t size = std::filesystem::file_size(path);
    EXPECT_GT(size, (uint64_t)generated_library::kShapes * generated_library::kShapeByteCount);

    // No item has notes: the text, the statistics, then the shapes in list order, each holding
    // the shape's pixels.
    const Entries entries = ReadEntries(path);
    std::vector<std::string> expected_names = {"data.txt", "stats.struct"};
    for (uint32_t s = 0; s < generated_library::kShapes; ++s) expected_names.push_back(generated_library::ShapeName(s).text);
    EXPECT_EQ(Names(entries), expected_names);
    gmr_stream pixels;
    generated_library::FillShapePixels(generated_library::kShapes - 1, &pixels);
    const std::string last_pixels(pixels.data, pixels.size);
    gmr__stream_free(&pixels);
    EXPECT_TRUE(EntryBytes(entries, expected_names.back()) == last_pixels);

    gmr_effect_library *loaded = gmr_LoadEffectLibrary(path.c_str(), generated_library::RawPixelLoader, nullptr, nullptr);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(gmr_GetLibraryLoadError(loaded), 0u);
    const gmr_library_stats stats = gmr_GetLibraryStats(loaded);
    EXPECT_EQ(stats.top_level_count, generated_library::kEffects);
    EXPECT_EQ(stats.particle_emitter_count, generated_library::kEffects * (generated_library::kEmittersPerEffect - 1));
    EXPECT_EQ(stats.ribbon_emitter_count, generated_library::kEffects);
    EXPECT_EQ(stats.shape_count, generated_library::kShapes);
    // The shape lines agree with the bytes: every record keeps the line's size and is known by the
    // hash of its pixels.
    const gmr_image_data &record = loaded->shapes.data[generated_library::kShapes - 1];
    EXPECT_EQ(record.image_hash, XXH64(last_pixels.data(), last_pixels.size(), 0));
    EXPECT_EQ(record.width, (float)generated_library::kShapeSide);
    EXPECT_EQ(record.frame_count, 1.0f);
    gmr_FreeLibrary(loaded);
}

// What a save and an autosave write, byte for byte, for the fixture with notes on three items and
// for the generated library: the figures are those of the writer that built the whole package in
// memory and serialised it, so a writer that produces the file another way must give the same
// file. Each file is also exactly what the library's own package writer makes of its entries.
struct WrittenFile {
    const char *name;
    uint64_t size;
    uint64_t hash; // XXH64, seed 0
};

WrittenFile Written(const char *name, const std::string &path)
{
    const std::string bytes = ReadText(path);
    return {name, (uint64_t)bytes.size(), XXH64(bytes.data(), bytes.size(), 0)};
}

// The package the library's writer makes of the entries of the file at `path`, in their order.
std::string RewrittenByTheLibrary(const std::string &path)
{
    gmr_package *package = gmr_CreatePackage("");
    for (const auto &[name, bytes] : ReadEntries(path)) gmr_editor::AddEntryCopy(package, name.c_str(), bytes.data(), bytes.size());
    gmr_stream *image = gmr_SavePackageToMemory(package);
    std::string rewritten = image && image->data ? std::string(image->data, image->size) : std::string();
    if (image) gmr_FreeStream(image);
    gmr_FreePackage(package);
    return rewritten;
}

TEST_F(GeneratedLibraryTest, SavesAndAutosavesWriteTheSameBytesAsEver)
{
    std::vector<WrittenFile> written;
    gmr_effect_library *library = OpenFixture();
    SetNotes(library->effects.data[1], "# Fire\nTwo emitters.");
    SetNotes(Child(library->effects.data[1], 1), "ribbon notes");
    SetNotes(Child(library->effects.data[0], 0), "inner");
    ASSERT_EQ(Save(folder_path("fixture.gmr")), 0);
    ASSERT_EQ(Autosave(folder_path("fixture.gmr_r")), 0);
    written.push_back(Written("fixture saved", folder_path("fixture.gmr")));
    written.push_back(Written("fixture autosaved", folder_path("fixture.gmr_r")));
    CloseLibrary();
    gmr_editor::ClearShapeMap(&editor->shapes);

    generated_library::Build(editor.get());
    editor->EnsureItemStates(editor->current_library);
    ASSERT_EQ(Save(folder_path("generated.gmr")), 0);
    ASSERT_EQ(Autosave(folder_path("generated.gmr_r")), 0);
    written.push_back(Written("generated saved", folder_path("generated.gmr")));
    written.push_back(Written("generated autosaved", folder_path("generated.gmr_r")));

    const WrittenFile expected[] = {
        {"fixture saved", 108518, 2254134382975014109ull},
        {"fixture autosaved", 108413, 71788342517101293ull},
        {"generated saved", 59268687, 18396076198976571103ull},
        {"generated autosaved", 59268582, 5746552105075776337ull},
    };
    ASSERT_EQ(written.size(), std::size(expected));
    for (size_t i = 0; i < written.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(written[i].size, expected[i].size);
        EXPECT_EQ(written[i].hash, expected[i].hash) << std::hex << written[i].hash;
    }
    for (const char *name : {"fixture.gmr", "fixture.gmr_r", "generated.gmr", "generated.gmr_r"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(ReadText(folder_path(name)) == RewrittenByTheLibrary(folder_path(name)));
    }
}

TEST_F(LibrarySaveTest, ALibraryWithEveryItemKindReadsBackAsTheSameLibrary)
{
    gmr_effect_library *library = OpenFixture();
    gmr_effect_descriptor *folder = library->effects.data[0], *fire = library->effects.data[1];
    gmr_effect_descriptor *sparks = Child(fire, 0), *streak = Child(fire, 1);
    // Values away from their defaults in the three per-effect records and in a graph.
    gmr_GetAnimationSettingsFor(fire)->seed = 77;
    library->sprite_data_settings.data[fire->sprite_data_settings].sprite_data_frames = 48;
    gmr_GetPreviewCameraSettings(fire)->preview_camera_fov = 1.25f;
    scene::SetEmitterGraph(sparks, gmr_graph_base_amount, 3.0f);
    SetNotes(fire, "# Fire\nTwo emitters.");
    SetNotes(streak, "ribbon notes");
    SetNotes(Child(folder, 0), "inner");
    const std::string first_path = folder_path("first.gmr"), second_path = folder_path("second.gmr");
    ASSERT_EQ(Save(first_path), 0);
    const Entries first = ReadEntries(first_path);
    EXPECT_EQ(Names(first), (std::vector<std::string>{"data.txt", NotesName(Child(folder, 0)), NotesName(fire),
                                                       NotesName(streak), "stats.struct", "shape_a.png", "shape_b.png"}));

    gmr_effect_library *loaded = gmr_LoadEffectLibrary(first_path.c_str(), FakeShapeLoader, nullptr, nullptr);
    ASSERT_EQ(gmr_GetLibraryLoadError(loaded), 0u);
    // Each notes entry names an item of the loaded library by its path hash.
    for (gmr_effect_descriptor *item : {Child(folder, 0), fire, streak}) {
        gmr_effect_descriptor *found = gmr_GetEffectByPathHash(loaded, item->path_hash);
        ASSERT_NE(found, nullptr) << item->name.data;
        EXPECT_STREQ(found->name.data, item->name.data);
    }
    EXPECT_EQ(EntryBytes(first, NotesName(fire)), "# Fire\nTwo emitters.");

    // Opened as a load opens it (the library, then its notes given to the items' states) and
    // written again, every entry is the same, byte for byte, the notes included.
    gmr_FreeLibrary(library);
    editor->ClearAllItemStates();
    editor->current_library = loaded;
    editor->EnsureItemStates(loaded);
    gmr_editor::AuthorNotesByPath notes;
    ASSERT_TRUE(gmr_editor::ReadAuthorNotes(first_path.c_str(), loaded, &notes));
    editor->ApplyAuthorNotes(loaded, notes);
    ListShapes(loaded, FixtureShapeBytes());
    ASSERT_EQ(Save(second_path), 0);
    const Entries second = ReadEntries(second_path);
    EXPECT_EQ(Names(second), Names(first));
    for (const std::string &name : Names(first))
        EXPECT_TRUE(EntryBytes(first, name) == EntryBytes(second, name))
            << name << ": " << FirstDifference(EntryBytes(first, name), EntryBytes(second, name));
    for (const char *line : {"\nseed=77\n", "\nsprite_data_frames=48\n", "\npreview_camera_fov=1.250000\n",
                             "\nbase_amount,0.000000,3.000000,"})
        EXPECT_NE(EntryBytes(second, "data.txt").find(line), std::string::npos) << line;
}

// The writer runs in a copy of the editor: the library's flags and name are the main thread's,
// set when the job completes, and the job's record is the job thread's; the writer leaves them
// as they were.
TEST_F(LibrarySaveTest, TheWriterLeavesTheLibrarysFlagsAndPathAlone)
{
    gmr_effect_library *library = OpenFixture();
    library->modified = 1;
    library->has_file = 0;
    library->file_path.set_string("/elsewhere/old.gmr");
    library->file_name.set("old.gmr");
    editor->file_job.result = gmr_editor::file_job_result_cancelled;
    ASSERT_EQ(Save(folder_path("saved.gmr")), 0);
    EXPECT_EQ(library->modified, 1);
    EXPECT_EQ(library->has_file, 0);
    EXPECT_STREQ(library->file_name.data, "old.gmr");
    EXPECT_STREQ(library->file_path.data, "/elsewhere/old.gmr");
    EXPECT_EQ(editor->file_job.result, gmr_editor::file_job_result_cancelled);
    EXPECT_EQ(editor->file_job.state.load(), gmr_editor::file_job_idle);
}

// The built-in shape is stored only while an emitter draws with it: its line and its entry come
// and go together.
TEST_F(LibrarySaveTest, TheDefaultShapeIsWrittenOnlyWhileAnEmitterUsesIt)
{
    gmr_effect_library *library = OpenFixture();
    const std::string bytes = "IMG the default shape";
    AddShape(library, "default_shape", bytes, 1.0f, 16.0f, 0);
    editor->default_shape_hash = XXH64(bytes.data(), bytes.size(), 0);
    std::map<std::string, std::string> all = FixtureShapeBytes();
    all["default_shape"] = bytes;
    ListShapes(library, all);
    gmr_effect_descriptor *glow = Child(Child(library->effects.data[0], 0), 0);
    for (bool used : {false, true}) {
        if (used) {
            gmr_GetEmitterProperties(glow)->image_hash = editor->default_shape_hash;
            gmr_LinkEmitterShapes(library, editor->default_shape_hash);
        }
        const std::string path = folder_path(used ? "used.gmr" : "unused.gmr");
        ASSERT_EQ(Save(path), 0);
        const Entries entries = ReadEntries(path);
        const std::string text = EntryBytes(entries, "data.txt");
        const std::string line = "default_shape,0,1,16,16,0," + std::to_string(editor->default_shape_hash) + "\n";
        EXPECT_EQ(text.find(line) != std::string::npos, used) << text.substr(0, 200);
        EXPECT_EQ(EntryBytes(entries, "default_shape"), used ? bytes : "<absent>");
        EXPECT_EQ(text.find("16776966\nshape_a.png,0,4,64,64,1,"), 0u) << "the other shapes are written either way";
    }
}

TEST_F(LibrarySaveTest, StatisticsCountTopLevelItemsEmittersRibbonsAndShapes)
{
    gmr_effect_library *library = gmr_CreateLibrary();
    editor->current_library = library;
    gmr_effect_descriptor *one = AddEffect(library, "one"), *two = AddEffect(library, "two");
    AddEmitter(one, "a");
    AddEmitter(one, "b");
    AddEmitter(two, "c");
    AddEmitter(two, "ribbon", gmr_descriptor_ribbon_emitter);
    for (const char *name : {"s1", "s2", "s3", "s4"}) AddShape(library, name, std::string("IMG ") + name, 1.0f, 8.0f, 0);
    ASSERT_EQ(Save(folder_path("stats.gmr")), 0);
    const std::string stats = EntryBytes(ReadEntries(folder_path("stats.gmr")), "stats.struct");
    ASSERT_EQ(stats.size(), 72u);
    uint32_t words[18];
    memcpy(words, stats.data(), sizeof(words));
    const uint32_t expected[18] = {2, 3, 1, 0, 4};
    for (uint32_t i = 0; i < 18; ++i) EXPECT_EQ(words[i], expected[i]) << "word " << i;
}

// An item's path in the library tree, "Fire/Sparks, hot/Trail"; every path of a library, removed
// items left out.
void CollectPaths(gmr_effect_descriptor *item, const std::string &parent, std::vector<std::string> *paths)
{
    if (!item || gmr_IsMarkedRemoved(item)) return;
    const std::string path = parent.empty() ? item->name.data : parent + "/" + item->name.data;
    paths->push_back(path);
    for (gmr_effect_descriptor *child : item->children) CollectPaths(child, path, paths);
}

std::vector<std::string> LibraryPaths(gmr_effect_library *library)
{
    std::vector<std::string> paths;
    for (gmr_effect_descriptor *item : library->effects) CollectPaths(item, "", &paths);
    return paths;
}

gmr_effect_descriptor *ItemAt(gmr_effect_library *library, const std::string &path)
{
    gmr_vector<gmr_effect_descriptor *> *list = &library->effects;
    gmr_effect_descriptor *found = nullptr;
    size_t start = 0;
    while (start <= path.size()) {
        const size_t end = std::min(path.find('/', start), path.size());
        const std::string name = path.substr(start, end - start);
        found = nullptr;
        for (gmr_effect_descriptor *item : *list)
            if (item && !gmr_IsMarkedRemoved(item) && name == item->name.data) found = item;
        if (!found) return nullptr;
        list = &found->children;
        start = end + 1;
    }
    return found;
}

// A deleted item of any kind stays in the library, marked removed, only so that Undo can bring it
// back: neither a save nor an autosave writes it or its notes, so a reopened library or a
// recovered one does not have it.
TEST_F(LibrarySaveTest, ADeletedItemOfEveryKindStaysDeletedAfterASaveOrAnAutosaveAndAReopen)
{
    struct Case {
        const char *kind;
        const char *deleted; // the item's path in the fixture
    };
    const Case cases[] = {
        {"top-level effect", "Fire"},
        {"folder", "Folder"},
        {"effect in a folder", "Folder/Inner"},
        {"particle emitter", "Fire/Sparks, hot"},
        {"ribbon emitter", "Fire/Streak"},
        {"sub-effect", "Fire/Sparks, hot/Trail"},
        {"emitter of a sub-effect", "Fire/Sparks, hot/Trail/Smoke"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        gmr_effect_library *library = OpenFixture();
        gmr_BuildLibraryPaths(library);
        const std::vector<std::string> all = LibraryPaths(library);
        gmr_effect_descriptor *deleted = ItemAt(library, c.deleted);
        ASSERT_NE(deleted, nullptr);
        SetNotes(deleted, "notes of the deleted item");
        const std::string deleted_notes = NotesName(deleted);
        gmr_MarkRemoved(deleted);
        const std::vector<std::string> live = LibraryPaths(library);
        ASSERT_LT(live.size(), all.size());

        const std::string saved = folder_path("deleted.gmr"), recovery = folder_path("deleted.gmr_r");
        ASSERT_EQ(Save(saved), 0);
        ASSERT_EQ(Autosave(recovery), 0);
        for (const std::string &file : {saved, recovery}) {
            SCOPED_TRACE(file);
            gmr_effect_library *reopened = gmr_LoadEffectLibrary(file.c_str(), FakeShapeLoader, nullptr, nullptr);
            EXPECT_EQ(gmr_GetLibraryLoadError(reopened), 0u);
            EXPECT_EQ(LibraryPaths(reopened), live);
            gmr_FreeLibrary(reopened);
            EXPECT_EQ(EntryBytes(ReadEntries(file), deleted_notes), "<absent>");
        }
        CloseLibrary();
    }
}

// Notes come back exactly as they were written, through a save and through a recovery file, on
// every kind of item that can have them; notes that were created and then emptied come back
// empty and still shown, and an item without notes gets none.
TEST_F(LibrarySaveTest, AuthorNotesComeBackByteForByteFromASaveAndFromARecoveryFile)
{
    std::string long_notes;
    for (int line = 0; line < 6000; ++line) long_notes += "Line " + std::to_string(line) + " of a long note.\n";
    struct Case {
        const char *item; // its path in the fixture
        std::string notes;
        bool created; // false: the item never had notes
    };
    const Case cases[] = {
        {"Fire", "# Fire\n\n* [Sparks, hot](Fire/Sparks, hot)\n\n```\ncode = 1, 2\n```\n| a | b |\n|---|---|\n"
                 "**bold** _it_ \xC3\xA9\xE2\x9C\x93\r\nCRLF line\tand a tab\n16776961\n",
         true},
        {"Fire/Sparks, hot", "", true},
        {"Fire/Streak", long_notes, true},
        {"Fire/Sparks, hot/Trail", "no line break at the end", true},
        {"Fire/Sparks, hot/Trail/Smoke", "\n\n  leading and trailing space  \n\n", true},
        {"Folder/Inner", "", false},
        {"Folder/Inner/Glow", "name=Glow\n", true},
    };
    const std::string saved = folder_path("notes.gmr"), recovery = folder_path("notes.gmr_r");
    gmr_effect_library *library = OpenFixture();
    gmr_BuildLibraryPaths(library);
    for (const Case &c : cases) {
        if (!c.created) continue;
        gmr_editor::ItemEditorState *state = editor->FindItemState(gmr_GetUserData(ItemAt(library, c.item)));
        ASSERT_NE(state, nullptr) << c.item;
        state->author_notes.set_string(c.notes.c_str());
        state->author_notes_open = true;
    }
    ASSERT_EQ(Save(saved), 0);
    ASSERT_EQ(Autosave(recovery), 0);
    CloseLibrary();

    for (const std::string &file : {saved, recovery}) {
        SCOPED_TRACE(file);
        gmr_effect_library *reopened = gmr_LoadEffectLibrary(file.c_str(), FakeShapeLoader, nullptr, nullptr);
        ASSERT_EQ(gmr_GetLibraryLoadError(reopened), 0u);
        editor->current_library = reopened;
        editor->EnsureItemStates(reopened);
        gmr_editor::AuthorNotesByPath notes;
        ASSERT_TRUE(gmr_editor::ReadAuthorNotes(file.c_str(), reopened, &notes));
        editor->ApplyAuthorNotes(reopened, notes);
        for (const Case &c : cases) {
            SCOPED_TRACE(c.item);
            gmr_effect_descriptor *item = ItemAt(reopened, c.item);
            ASSERT_NE(item, nullptr);
            const gmr_editor::ItemEditorState *state = editor->FindItemState(gmr_GetUserData(item));
            ASSERT_NE(state, nullptr);
            EXPECT_EQ(state->author_notes_open, c.created);
            const gmr_stream &kept = state->author_notes;
            if (!c.created) {
                EXPECT_EQ(kept.size, 0u);
                continue;
            }
            // The text box's form: the bytes, then a terminator the size counts.
            ASSERT_GE(kept.size, 1u);
            EXPECT_EQ(kept.data[kept.size - 1], 0);
            EXPECT_TRUE(std::string(kept.data, kept.size - 1) == c.notes)
                << FirstDifference(std::string(kept.data, kept.size - 1), c.notes);
        }
        CloseLibrary();
    }
}

// An autosave reports to the autosave's fields only: the library's flags stay as they were.
TEST_F(LibrarySaveTest, AnAutosaveLeavesTheLibrarysFlagsAlone)
{
    gmr_effect_library *library = OpenFixture();
    library->modified = 1;
    library->has_file = 1;
    ASSERT_EQ(Autosave(folder_path("saved.gmr_r")), 0);
    EXPECT_EQ(Names(ReadEntries(folder_path("saved.gmr_r"))),
              (std::vector<std::string>{"data.txt", "shape_a.png", "shape_b.png"}));
    EXPECT_EQ(editor->autosave_result, 0);
    EXPECT_EQ(editor->autosave_done.load(), 1);
    EXPECT_EQ(library->modified, 1);
    EXPECT_EQ(library->has_file, 1);
}

// A failed save reports 1, leaves the library's flags as they were and the file on disk as it
// was: a missing folder gets no file, a shape whose entry would replace another entry (the
// library text, the statistics, an item's notes, another shape) never reaches the disk, and the
// free-space figure of a save is asked but never compared.
TEST_F(LibrarySaveTest, AFailedSaveKeepsTheOldFileAndTheLibraryFlags)
{
    struct Case {
        const char *label;
        const char *file;        // in the test folder
        const char *shape_name;  // given to shape_b.png, or null
        bool fake_space;         // else the folder's own figures
        bool space_answers;
        uint64_t space;
        int32_t result;
    };
    const Case cases[] = {
        {"missing folder", "missing/lib.gmr", nullptr, false, true, 0, 1},
        {"missing folder, the write itself fails", "missing/lib.gmr", nullptr, true, true, 1ull << 40, 1},
        {"space query fails", "lib.gmr", nullptr, true, false, 0, 1},
        {"no space is not compared", "lib.gmr", nullptr, true, true, 0, 0},
        {"named like the text", "lib.gmr", "data.txt", false, true, 0, 1},
        {"named like the statistics", "lib.gmr", "stats.struct", false, true, 0, 1},
        {"named like notes", "lib.gmr", "notes_12.md", false, true, 0, 1},
        {"named like another shape", "lib.gmr", "shape_a.png", false, true, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        gmr_effect_library *library = OpenFixture();
        const std::string path = folder_path(c.file);
        const bool had_folder = std::filesystem::exists(std::filesystem::path(path).parent_path());
        if (had_folder) {
            ASSERT_EQ(Save(path), 0);
        }
        const Bytes before = had_folder ? ReadBytes(path) : Bytes{};
        if (c.shape_name) editor->shapes.data[1].name.set(c.shape_name);
        library->modified = 1;
        library->has_file = 0;
        if (c.fake_space) FakeSpace::Use(c.space_answers, c.space);
        EXPECT_EQ(Save(path), c.result);
        gmr_editor::free_space_query = gmr_editor::QueryFreeSpace;
        EXPECT_FALSE(editor->file_job.Pending()) << "the job's thread ends the job, not the writer";
        EXPECT_EQ(library->modified, 1);
        EXPECT_EQ(library->has_file, 0);
        if (!had_folder) {
            EXPECT_FALSE(std::filesystem::exists(path));
            EXPECT_EQ(folder.names(), std::vector<std::string>{});
        } else if (c.result != 0) {
            EXPECT_EQ(ReadBytes(path), before);
        }
        CloseLibrary();
        std::filesystem::remove(path);
    }
}

// The file's write bits decide, for the superuser too: a file without the owner's write bit is
// not replaced and the library stays modified; a file that is replaced keeps its mode; and a save
// clears away the temporaries that saves of processes now gone left beside the file.
TEST_F(LibrarySaveTest, ASaveRespectsTheFilesModeAndClearsDeadTemporaries)
{
    gmr_effect_library *library = OpenFixture();
    const std::string path = folder_path("lib.gmr");
    ASSERT_EQ(Save(path), 0);
    const Bytes before = ReadBytes(path);

    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    library->modified = 1;
    testing::internal::CaptureStdout();
    EXPECT_EQ(Save(path), gmr_editor::file_job_result_read_only);
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(editor->file_job.Pending()) << "the job's thread ends the job, not the writer";
    EXPECT_EQ(library->modified, 1);
    EXPECT_TRUE(ReadBytes(path) == before);

    // A process id no process has: the largest the system gives out, plus one.
    const std::string dead = path + ".tmp-" + std::to_string(1 << 22) + "-7";
    const std::string alive = path + ".tmp-" + std::to_string(getpid()) + "-7";
    WriteText(dead, "half a package");
    WriteText(alive, "this process's own");
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    EXPECT_EQ(Save(path), 0);
    struct stat status;
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_FALSE(std::filesystem::exists(dead));
    EXPECT_TRUE(std::filesystem::exists(alive)) << "a running process's file stays";
}

// The files this process holds open whose name starts with `path`: the file itself, or its blocks
// kept alive after it was replaced (" (deleted)").
std::vector<std::string> OpenFilesUnder(const std::string &path)
{
    std::vector<std::string> held;
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        if (!error && target.rfind(path, 0) == 0) held.push_back(target);
    }
    return held;
}

// A save and an autosave run in a writer process. Whether the writer replaces the file or dies part
// way (here of a fault in its space query, which only the writer asks), the editor lets go of the
// old file once the writer has ended: a replaced file's blocks are freed and none stays open. A
// writer that died is a failed write that keeps the file as it was.
TEST_F(LibrarySaveTest, AWriterThatEndsOrDiesLeavesNoFileHeld)
{
    struct Case {
        const char *label;
        bool autosave;
        bool writer_dies;
        int32_t result;
    };
    const Case cases[] = {
        {"save", false, false, gmr_editor::file_job_result_done},
        {"save whose writer dies", false, true, gmr_editor::file_job_result_failed},
        {"autosave", true, false, gmr_editor::file_job_result_done},
        {"autosave whose writer dies", true, true, gmr_editor::file_job_result_failed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        gmr_effect_library *library = OpenFixture();
        const std::string path = folder_path(c.autosave ? "held.gmr_r" : "held.gmr");
        ASSERT_EQ(Save(path), 0);
        // What the writer writes differs from the file, so a kept file shows.
        library->effects.data[0]->name.set("renamed");
        const Bytes before = ReadBytes(path);
        if (c.writer_dies)
            gmr_editor::free_space_query = [](const char *, uint64_t *) -> bool {
                raise(SIGSEGV);
                return false;
            };
        int32_t result = -1;
        if (c.autosave) {
            // The previous case wrote this same library: a copy of it would be skipped unchanged.
            editor->autosave_fingerprint = 0;
            result = Autosave(path);
            EXPECT_EQ(editor->autosave_result, c.result);
        } else {
            editor->StartSaveWriter(path.c_str());
            result = editor->WaitForSaveWriter();
        }
        gmr_editor::free_space_query = gmr_editor::QueryFreeSpace;
        EXPECT_EQ(result, c.result);
        if (c.writer_dies) {
            EXPECT_EQ(ReadBytes(path), before);
        } else {
            EXPECT_NE(ReadBytes(path), before);
        }
        EXPECT_EQ(folder.names(), std::vector<std::string>{std::filesystem::path(path).filename().string()});
        gmr__wait_for_old_file_removal();
        EXPECT_EQ(OpenFilesUnder(path), std::vector<std::string>{});
        CloseLibrary();
        std::filesystem::remove(path);
    }
}

// A shape's name is the first piece of its comma-separated line: a name that holds a comma or a
// line break would come back cut, or not at all, so the save refuses it and keeps the old file;
// any other name comes back as it was saved.
TEST_F(LibrarySaveTest, AShapeNameIsSavedOnlyWhenItReadsBackAsItIs)
{
    struct Case {
        const char *name;
        bool fits;
    };
    const Case cases[] = {
        {"spark,2.png", false},    {",spark.png", false},        {"spark.png,", false},
        {"two\nlines.png", false}, {"return\r.png", false},      {"a=b c;d#e.png", true},
        {"étincelle.png", true},   {"  spaced out  .png", true}, {"back\\slash.png", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(gmr_editor::ShapeNameFitsText(c.name), c.fits);
        OpenFixture();
        const std::string path = folder_path("names.gmr");
        editor->shapes.data[1].name.set(c.name);
        ASSERT_EQ(Save(path), c.fits ? 0 : 1);
        if (c.fits) {
            gmr_effect_library *loaded = gmr_LoadEffectLibrary(path.c_str(), FakeShapeLoader, nullptr, nullptr);
            ASSERT_NE(loaded, nullptr);
            EXPECT_EQ(gmr_GetLibraryLoadError(loaded), 0u);
            std::vector<std::string> names;
            for (const gmr_image_data &record : loaded->shapes.data) names.push_back(record.name.data);
            EXPECT_NE(std::find(names.begin(), names.end(), c.name), names.end());
            gmr_FreeLibrary(loaded);
        }
        CloseLibrary();
        std::filesystem::remove(path);
    }
}

// The autosave compares the space available to the caller with the package's size: too little
// is its own result and keeps the previous recovery file, as does a failed query or a reserved
// shape name.
TEST_F(LibrarySaveTest, AnAutosaveThatCannotWriteKeepsThePreviousRecoveryFile)
{
    struct Case {
        const char *label;
        bool space_answers;
        uint64_t space;
        const char *shape_name;
        int32_t result;
    };
    const Case cases[] = {
        {"one byte free", true, 1, nullptr, gmr_editor::file_job_result_no_disk_space},
        {"space query fails", false, 1ull << 40, nullptr, 1},
        {"reserved shape name", true, 1ull << 40, "stats.struct", 1},
        {"room enough", true, 1ull << 40, nullptr, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        gmr_effect_library *library = OpenFixture();
        const std::string path = folder_path("lib.gmr_r");
        editor->autosave_fingerprint = 0; // each case's library as never copied, so its first copy writes
        ASSERT_EQ(Autosave(path), 0);
        const Bytes before = ReadBytes(path);
        gmr_effect_descriptor *fire = library->effects.data[1];
        fire->name.set("Renamed");
        if (c.shape_name) editor->shapes.data[1].name.set(c.shape_name);
        FakeSpace::Use(c.space_answers, c.space);
        editor->autosave_done.store(0);
        EXPECT_EQ(Autosave(path), c.result);
        gmr_editor::free_space_query = gmr_editor::QueryFreeSpace;
        EXPECT_EQ(editor->autosave_result, c.result);
        EXPECT_EQ(editor->autosave_done.load(), 1);
        const std::string text = EntryBytes(ReadEntries(path), "data.txt");
        EXPECT_EQ(text.find("name=Renamed\n") != std::string::npos, c.result == 0);
        if (c.result != 0) {
            EXPECT_EQ(ReadBytes(path), before);
        }
        CloseLibrary();
    }
}

// The autosave writes the library as it was when the main thread took the copy: edits made after
// it do not reach the file, and the shapes' bytes stay the editor's.
TEST_F(LibrarySaveTest, TheAutosaveWritesTheSnapshotNotTheLibraryAsEditedSince)
{
    gmr_effect_library *library = OpenFixture();
    editor->recovery_file_path.set(folder_path("lib.gmr_r").c_str());
    library->modified = 1;
    gmr_editor::AutosaveSnapshot snapshot;
    ASSERT_TRUE(editor->PrepareAutosave(&snapshot));
    EXPECT_EQ(snapshot.path, folder_path("lib.gmr_r"));
    library->effects.data[1]->name.set("Edited after the snapshot");
    ASSERT_EQ(editor->AutosaveJob(&snapshot), 0);
    const Entries entries = ReadEntries(folder_path("lib.gmr_r"));
    EXPECT_NE(EntryBytes(entries, "data.txt").find("name=Fire\n"), std::string::npos);
    EXPECT_EQ(EntryBytes(entries, "data.txt").find("Edited after the snapshot"), std::string::npos);
    EXPECT_EQ(EntryBytes(entries, "shape_b.png"), kShapeB);
    EXPECT_EQ(std::string(editor->shapes.data[1].image_bytes.data, editor->shapes.data[1].image_bytes.size), kShapeB);
}

TEST(LibrarySaveNames, ReservedEntryNames)
{
    const std::pair<const char *, bool> cases[] = {
        {"data.txt", true},     {"stats.struct", true},  {"notes_0.md", true},    {"notes_18446744073709551615.md", true},
        {"notes_.md", true},    {"Data.txt", false},     {"data.txt.png", false}, {"notes_1.md.png", false},
        {"my_notes_1.md", false}, {"notes.md", false},   {"spark.png", false},    {"", false},
    };
    for (const auto &[name, reserved] : cases) EXPECT_EQ(gmr_editor::IsReservedEntryName(name), reserved) << name;
}

} // namespace

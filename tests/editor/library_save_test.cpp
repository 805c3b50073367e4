// The library package writer and the autosave's two halves, on the library tests' text fixture:
// what the saved package holds and in which order, that it reads back into the same library, and
// how a save or an autosave fails without touching the file already on disk.

#include "editor/library_save.h"

#include "editor/editor.h"
#include "files_test_support.h"
#include "generated_library.h"
#include "text_fixture.h"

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

// The editor's decoder stand-in for raw pixels: the bytes are the pixels when their count is
// exactly width x height x 4.
void RawPixelLoader(const char *, gmr_image_data *image, const void *, uint32_t count, void *)
{
    static int decoded = 0;
    if (image->width >= 1 && image->height >= 1 && (uint64_t)count == (uint64_t)image->width * image->height * 4)
        image->image = &decoded;
}

class LibrarySaveTest : public TextTest {
protected:
    std::unique_ptr<Editor> editor;
    TempFolder folder;

    virtual uint64_t Memory() const { return 64ull << 20; }

    void SetUp() override
    {
        ASSERT_EQ(gmr_Initialise(1, Memory()), 1);
        editor = std::make_unique<Editor>();
    }

    void TearDown() override
    {
        gmr_editor::free_space_query = gmr_editor::QueryFreeSpace;
        if (editor->current_library) gmr_FreeLibrary(editor->current_library);
        editor->current_library = nullptr;
        editor->Cleanup();
        editor.reset();
        TextTest::TearDown();
    }
};

class GeneratedLibraryTest : public LibrarySaveTest {
protected:
    uint64_t Memory() const override { return generated_library::kMemory; }
};

TEST_F(GeneratedLibraryTest, IsWrittenAndReadsBackWhole)
{
    const std::string path = folder.file("generated.gmr");
    ASSERT_EQ(generated_library::Write(editor.get(), path.c_str()), 0);
    const uint64_t size = std::filesystem::file_size(path);
    EXPECT_GT(size, (uint64_t)generated_library::kShapes * generated_library::kShapeByteCount);

    // No item has notes: the text, the statistics, then the shapes in list order, each a copy of
    // the shape's bytes.
    const Entries entries = ReadEntries(path);
    std::vector<std::string> expected_names = {"data.txt", "stats.struct"};
    for (uint32_t s = 0; s < generated_library::kShapes; ++s) expected_names.push_back(generated_library::ShapeName(s).text);
    EXPECT_EQ(Names(entries), expected_names);
    const Shape &last = editor->shapes.data[generated_library::kShapes - 1];
    EXPECT_EQ(EntryBytes(entries, last.name.data), std::string(last.image_bytes.data, last.image_bytes.size));

    gmr_effect_library *loaded = gmr_LoadEffectLibrary(path.c_str(), RawPixelLoader, nullptr, nullptr);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(gmr_GetLibraryLoadError(loaded), 0u);
    const gmr_library_stats stats = gmr_GetLibraryStats(loaded);
    EXPECT_EQ(stats.top_level_count, generated_library::kEffects);
    EXPECT_EQ(stats.particle_emitter_count, generated_library::kEffects * (generated_library::kEmittersPerEffect - 1));
    EXPECT_EQ(stats.ribbon_emitter_count, generated_library::kEffects);
    EXPECT_EQ(stats.shape_count, generated_library::kShapes);
    // The records and the editor's list agree: every loaded shape is one of the list's.
    for (const gmr_image_data &record : loaded->shapes.data)
        EXPECT_NE(editor->shapes.get_index(record.image_hash), gmr_INVALID) << record.name.data;
    gmr_FreeLibrary(loaded);
}

} // namespace

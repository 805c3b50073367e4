// Library packages loaded from a path and from memory: an inventory that claims bytes the package
// does not hold costs no memory and is reported in the load's bits, a load from a path reads only
// the entries it uses, it leaves no file open, and the pools a load grew go back once it is done.

#include "files_test_support.h"
#include "gmr_memory_internal.h"
#include "text_fixture.h"

#include <sys/mman.h>
#include <unistd.h>

#include <filesystem>

namespace {

// Where the size field of `name`'s inventory record lies in a package image (the offset follows).
size_t InventorySizeField(const Bytes &image, const std::string &name) {
    uint64_t at = 0;
    uint32_t count = 0;
    memcpy(&at, image.data() + 16, 8);
    memcpy(&count, image.data() + at + 4, 4);
    size_t p = (size_t)at + 8;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t length = 0;
        memcpy(&length, image.data() + p, 4);
        const std::string entry_name((const char *)image.data() + p + 4);
        p += 4 + length;
        if (entry_name == name) return p;
        p += 16;
    }
    ADD_FAILURE() << "no entry " << name;
    return 0;
}

void SetEntrySize(Bytes &image, const std::string &name, uint64_t size) {
    memcpy(image.data() + InventorySizeField(image, name), &size, 8);
}

std::string Effect(const char *name) { return "16776960\nname=" + std::string(name) + "\n16776961\n"; }
std::string Text(const std::string &body) { return "16776966\n16776967\n" + body + "16776972\n"; }

class LibraryFileTest : public TextTest {
protected:
    TempFolder folder;

    static uint64_t Pools() { return gmr_GetAllocator()->total_pool_size; }
    // Counts the calls that bring bytes; a shape without them is only named to the host.
    static void CountingLoader(const char *, gmr_image_data *image, const void *bytes, uint32_t, void *calls) {
        if (bytes) ++*(int *)calls;
        image->image = (void *)&kDecoded;
    }
};

struct ClaimCase {
    const char *what;
    Bytes image;
    uint32_t bits;
    uint32_t effects;
};

std::vector<ClaimCase> ClaimCases() {
    std::vector<ClaimCase> cases;
    Bytes stats = text_composer::Package(Text(Effect("Kept")), {{gmr_LIBRARY_STATS_ENTRY, std::string(72, '\0')}});
    SetEntrySize(stats, gmr_LIBRARY_STATS_ENTRY, 520000000ull);
    cases.push_back({"stats claims 520 MB", stats, gmr_error_flag_some_data_not_loaded, 1});

    std::string lines = "16776966\n";
    std::vector<std::pair<std::string, std::string>> images;
    for (int i = 0; i < 8; ++i) {
        const std::string name = "shape" + std::to_string(i) + ".png";
        lines += name + ",0,1,16,16,0\n";
        images.push_back({name, "IMG" + std::to_string(i)});
    }
    Bytes shapes = text_composer::Package(lines + "16776967\n" + Effect("Kept") + "16776972\n", images);
    for (const auto &[name, bytes] : images) SetEntrySize(shapes, name, 3758096384ull);
    cases.push_back({"eight shapes claim 3.5 GiB each", shapes,
                     gmr_error_flag_some_data_not_loaded | gmr_error_flag_error_loading_shapes, 1});

    Bytes straddling = text_composer::Package(lines.substr(0, lines.find('\n', 9) + 1) + "16776967\n" + Effect("Kept") + "16776972\n",
                                              {images[0]});
    SetEntrySize(straddling, images[0].first, images[0].second.size() + 2000);
    cases.push_back({"a shape reaching past the end", straddling,
                     gmr_error_flag_some_data_not_loaded | gmr_error_flag_error_loading_shapes, 1});

    Bytes text = text_composer::Package(Text(Effect("Lost")));
    SetEntrySize(text, GMR_LIBRARY_TEXT_ENTRY, UINT64_MAX - 8);
    cases.push_back({"the text claims 16 EiB", text, gmr_error_flag_data_not_loaded, 0});
    return cases;
}

TEST_F(LibraryFileTest, ClaimsPastTheEndAllocateNothingAndAreReportedOnBothPaths) {
    for (const ClaimCase &c : ClaimCases()) {
        SCOPED_TRACE(c.what);
        const std::string path = folder.file("claims.gmr");
        WriteBytes(path, c.image.data(), c.image.size());
        for (const bool from_file : {false, true}) {
            SCOPED_TRACE(from_file ? "from a path" : "from memory");
            const uint64_t pools = Pools();
            int calls = 0;
            gmr_effect_library *library =
                from_file ? gmr_LoadEffectLibrary(path.c_str(), CountingLoader, nullptr, &calls)
                          : gmr_LoadEffectLibraryFromMemory(c.image.data(), c.image.size(), CountingLoader, nullptr, &calls);
            ASSERT_NE(library, nullptr);
            EXPECT_EQ(gmr_GetLibraryLoadError(library), c.bits);
            EXPECT_EQ(library->effects.current_size, c.effects);
            EXPECT_EQ(library->shapes.size(), 0u);
            EXPECT_EQ(calls, 0) << "no decoder call for bytes that are not there";
            EXPECT_EQ(Pools(), pools) << "the allocator grew for a claim";
            gmr_FreeLibrary(library);
        }
    }
}

// A path load reads the header, the inventory and the text: an unused entry far larger than memory
// (a sparse file, nothing on disk) neither fails the load nor is read.
TEST_F(LibraryFileTest, AnUnusedEntryTooLargeToHoldDoesNotStopAPathLoad) {
    const std::string text = Text(Effect("Kept"));
    const uint64_t hole = 5ull << 30;
    const uint64_t notes_offset = 64 + text.size();
    const uint64_t inventory_offset = notes_offset + hole;
    Bytes head(64, 0);
    const uint32_t version = GMR_PACKAGE_VERSION;
    memcpy(head.data(), "GMR!", 4);
    memcpy(head.data() + 4, &version, 4);
    memcpy(head.data() + 16, &inventory_offset, 8);
    head.insert(head.end(), text.begin(), text.end());

    Bytes inventory;
    auto append = [&](const void *bytes, size_t n) {
        inventory.insert(inventory.end(), (const uint8_t *)bytes, (const uint8_t *)bytes + n);
    };
    auto record = [&](const char *name, uint64_t size, uint64_t offset) {
        const uint32_t length = (uint32_t)strlen(name) + 1;
        append(&length, 4);
        append(name, length);
        append(&size, 8);
        append(&offset, 8);
    };
    const uint32_t count = 2;
    append("INV!", 4);
    append(&count, 4);
    const uint64_t text_offset = 64;
    record(GMR_LIBRARY_TEXT_ENTRY, text.size(), text_offset);
    record("notes_1.md", hole, notes_offset);

    const std::string path = folder.file("sparse.gmr");
    WriteBytes(path, head.data(), head.size());
    std::filesystem::resize_file(path, inventory_offset);
    {
        std::ofstream out(path, std::ios::binary | std::ios::app);
        out.write((const char *)inventory.data(), (std::streamsize)inventory.size());
    }
    ASSERT_EQ(std::filesystem::file_size(path), inventory_offset + inventory.size());

    EXPECT_EQ(gmr_ValidateEffectLibraryPackage(path.c_str()), 0u);
    gmr_effect_library *library = gmr_LoadEffectLibrary(path.c_str(), nullptr, nullptr, nullptr);
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(gmr_GetLibraryLoadError(library), 0u);
    ASSERT_EQ(library->effects.current_size, 1u);
    EXPECT_STREQ(library->effects.data[0]->name.c_str(), "Kept");
    gmr_FreeLibrary(library);
}

// Descriptors this process has open.
size_t OpenFiles() {
    size_t count = 0;
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

// What a shape loader saw: the bytes of each shape by name, and, when `nested` names a package
// file, the effects of a library loaded from it inside the first shape's call.
struct SeenShapes {
    std::vector<std::pair<std::string, std::string>> bytes;
    std::string nested;
    std::vector<std::string> nested_effects;
};

void RecordingLoader(const char *name, gmr_image_data *image, const void *bytes, uint32_t size, void *seen_) {
    SeenShapes *seen = (SeenShapes *)seen_;
    static int decoded;
    if (bytes) seen->bytes.push_back({name, std::string((const char *)bytes, size)});
    image->image = &decoded;
    if (seen->nested.empty() || seen->bytes.size() != 1) return;
    SeenShapes inner_shapes;
    gmr_effect_library *inner = gmr_LoadEffectLibrary(seen->nested.c_str(), RecordingLoader, nullptr, &inner_shapes);
    if (inner_shapes.bytes.size() != 2) seen->nested_effects.push_back("shapes not read");
    for (uint32_t i = 0; inner && i < inner->effects.current_size; ++i)
        seen->nested_effects.push_back(inner->effects.data[i]->name.c_str());
    gmr_FreeLibrary(inner);
}

// A load by path reads the text and every shape through one open of the file, which it closes
// however the package ends: whole, damaged, without a text, not a package at all, or loaded
// again from inside a shape loader. What it reads is what a load from memory reads.
TEST_F(LibraryFileTest, PathLoadsReadTheSameAsMemoryAndLeaveNoFileOpen) {
    const std::string shape_lines = "16776966\nflare.png,0,1,16,16,0\nsmoke.png,0,1,8,8,0\n16776967\n";
    const std::vector<std::pair<std::string, std::string>> images = {{"flare.png", "FLARE"}, {"smoke.png", "SMOKE!"}};
    struct Case {
        const char *what;
        Bytes image;
    };
    std::vector<Case> cases;
    cases.push_back({"two shapes and an effect", text_composer::Package(shape_lines + Effect("Kept") + "16776972\n", images)});
    cases.push_back({"no library text", text_composer::Package("", {{"notes_1.md", "notes"}})});
    Bytes not_package = text_composer::Package(Text(Effect("Kept")));
    not_package[0] = 'X';
    cases.push_back({"a wrong magic", not_package});
    Bytes short_text = text_composer::Package(shape_lines + Effect("Kept") + "16776972\n", images);
    short_text.resize(short_text.size() / 2);
    cases.push_back({"cut in half", short_text});
    for (ClaimCase &c : ClaimCases()) cases.push_back({c.what, c.image});

    const std::string nested_path = folder.file("nested.gmr");
    const Bytes nested = text_composer::Package(shape_lines + Effect("Inner") + "16776972\n", images);
    WriteBytes(nested_path, nested.data(), nested.size());

    const size_t files = OpenFiles();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = folder.file("library.gmr");
        WriteBytes(path, c.image.data(), c.image.size());
        for (const bool inside : {false, true}) {
            SCOPED_TRACE(inside ? "another library loaded by path inside the shape loader" : "one load");
            SeenShapes by_path, in_memory;
            if (inside) by_path.nested = nested_path;
            gmr_effect_library *file_library = gmr_LoadEffectLibrary(path.c_str(), RecordingLoader, nullptr, &by_path);
            gmr_effect_library *memory_library =
                gmr_LoadEffectLibraryFromMemory(c.image.data(), c.image.size(), RecordingLoader, nullptr, &in_memory);
            ASSERT_NE(file_library, nullptr);
            ASSERT_NE(memory_library, nullptr);
            EXPECT_EQ(gmr_GetLibraryLoadError(file_library), gmr_GetLibraryLoadError(memory_library));
            EXPECT_EQ(file_library->effects.current_size, memory_library->effects.current_size);
            EXPECT_EQ(by_path.bytes, in_memory.bytes);
            if (inside && !by_path.bytes.empty()) {
                EXPECT_EQ(by_path.nested_effects, std::vector<std::string>{"Inner"});
            }
            gmr_FreeLibrary(memory_library);
            gmr_FreeLibrary(file_library);
            EXPECT_EQ(OpenFiles(), files);
        }
        // A validation answers as the same package read from memory: its read bits, or whether
        // the text's bytes can be had.
        gmr_package *package = gmr_CreatePackage("");
        gmr_stream *bytes = gmr_CreateStream();
        bytes->assign(c.image.data(), c.image.size());
        uint32_t expected = gmr_LoadPackageFromMemory(bytes, package);
        if (expected == 0 && !gmr_GetPackageEntry(package, GMR_LIBRARY_TEXT_ENTRY)) expected = gmr_error_flag_data_not_loaded;
        gmr_FreeStream(bytes);
        gmr_FreePackage(package);
        EXPECT_EQ(gmr_ValidateEffectLibraryPackage(path.c_str()), expected);
        EXPECT_EQ(OpenFiles(), files);
    }
}

// A package image as the writers lay it out, built without the library: making it adds no pool.
Bytes PackageImage(const std::vector<std::pair<std::string, std::string>> &entries) {
    Bytes image(64, 0), inventory;
    const uint32_t version = GMR_PACKAGE_VERSION, count = (uint32_t)entries.size();
    memcpy(image.data(), "GMR!", 4);
    memcpy(image.data() + 4, &version, 4);
    auto append = [&](const void *bytes, size_t n) {
        inventory.insert(inventory.end(), (const uint8_t *)bytes, (const uint8_t *)bytes + n);
    };
    append("INV!", 4);
    append(&count, 4);
    for (const auto &[name, bytes] : entries) {
        const uint32_t length = (uint32_t)name.size() + 1;
        const uint64_t size = bytes.size(), offset = image.size();
        image.insert(image.end(), bytes.begin(), bytes.end());
        append(&length, 4);
        append(name.c_str(), length);
        append(&size, 8);
        append(&offset, 8);
    }
    const uint64_t inventory_offset = image.size();
    memcpy(image.data() + 16, &inventory_offset, 8);
    image.insert(image.end(), inventory.begin(), inventory.end());
    return image;
}

// A library with little memory of its own, so that a load of a few megabytes adds pools.
class LoadPoolsTest : public LibraryFileTest {
protected:
    void SetUp() override { ASSERT_EQ(gmr_Initialise(1, 16ull << 20), 1); }
};

// Bytes of the added pools that the system holds in memory.
uint64_t ResidentPoolBytes() {
    const long page = sysconf(_SC_PAGESIZE);
    uint64_t resident = 0;
    for (uint32_t i = 1; i < gmr__global_state->pool_count; ++i) {
        const uint64_t size = gmr__global_state->pool_sizes[i];
        std::vector<unsigned char> pages((size_t)((size + page - 1) / page));
        EXPECT_EQ(mincore(gmr__global_state->pools[i], (size_t)size, pages.data()), 0);
        for (unsigned char in_memory : pages) resident += (in_memory & 1) ? (uint64_t)page : 0;
    }
    return resident;
}

// A load that needs more than the library's memory (here a large shape read whole, and from memory
// the package's image as well) adds pools; once the load is done nothing of the file is held in
// them: pools left empty go back to the system, and the free pages of those the library it made
// still uses go back too. The library stays whole.
TEST_F(LoadPoolsTest, PoolsALoadAddedGoBackWhenItIsDone) {
    const std::string text = "16776966\nbig.png,0,1,16,16,0\n16776967\n" + Effect("Kept") + "16776972\n";
    const Bytes small = PackageImage({{GMR_LIBRARY_TEXT_ENTRY, text}, {"big.png", "IMG"}});
    const Bytes large = PackageImage({{GMR_LIBRARY_TEXT_ENTRY, text}, {"big.png", "IMG" + std::string(24u << 20, 'x')}});
    const std::string path = folder.file("large.gmr");
    WriteBytes(path, large.data(), large.size());
    // A first load makes the tables every later load shares: they stay, wherever they lie.
    int calls = 0;
    gmr_FreeLibrary(gmr_LoadEffectLibraryFromMemory(small.data(), small.size(), CountingLoader, nullptr, &calls));
    const uint32_t pools = gmr__global_state->pool_count;

    for (const bool from_file : {false, true}) {
        SCOPED_TRACE(from_file ? "from a path" : "from memory");
        testing::internal::CaptureStdout();
        gmr_effect_library *library = from_file
                                          ? gmr_LoadEffectLibrary(path.c_str(), CountingLoader, nullptr, &calls)
                                          : gmr_LoadEffectLibraryFromMemory(large.data(), large.size(), CountingLoader, nullptr, &calls);
        const std::string printed = testing::internal::GetCapturedStdout();
        // The second load may take the first one's pools again, their pages given back.
        if (!from_file) {
            EXPECT_NE(printed.find("creating a new pool"), std::string::npos) << "the load grew the allocator";
        }
        ASSERT_NE(library, nullptr);
        EXPECT_EQ(gmr_GetLibraryLoadError(library), 0u);
        EXPECT_EQ(library->shapes.size(), 1u);
        ASSERT_EQ(library->effects.current_size, 1u);
        EXPECT_STREQ(library->effects.data[0]->name.c_str(), "Kept");
        EXPECT_LT(ResidentPoolBytes(), 4ull << 20) << "of " << gmr__global_state->pool_count - pools << " pools more";
        EXPECT_EQ(gmr__check_memory(), 0u);
        gmr_FreeLibrary(library);
    }
}

} // namespace

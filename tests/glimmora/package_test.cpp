// Packages: the byte layout, both loaders and both savers, lazy entry loading, every parse
// failure on small corrupt images, safe replacement of the file, and the shut-down sweep.

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/stat.h>

#include <random>

#include "files_test_support.h"
#include "foundation_fixture.h"

namespace {

void Append(Bytes &out, const void *data, size_t size)
{
    const uint8_t *bytes = (const uint8_t *)data;
    out.insert(out.end(), bytes, bytes + size);
}
void AppendU32(Bytes &out, uint32_t value) { Append(out, &value, 4); }
void AppendU64(Bytes &out, uint64_t value) { Append(out, &value, 8); }
void AppendText(Bytes &out, const char *text) { Append(out, text, strlen(text)); }

Bytes Header(uint64_t inventory_offset, uint64_t creator = 0, const char *magic = "GMR!")
{
    Bytes out;
    AppendText(out, magic);
    AppendU32(out, 4);
    AppendU64(out, 0);
    AppendU64(out, inventory_offset);
    AppendU64(out, creator);
    out.resize(64, 0);
    return out;
}

// One inventory record as the writers lay it out: the name with its NUL.
void AppendInventoryEntry(Bytes &out, const char *name, uint64_t size, uint64_t offset)
{
    AppendU32(out, (uint32_t)strlen(name) + 1);
    Append(out, name, strlen(name) + 1);
    AppendU64(out, size);
    AppendU64(out, offset);
}

Bytes StreamBytes(const gmr_stream *stream) { return Bytes(stream->data, stream->data + stream->size); }
Bytes EntryBytes(const gmr_package_entry *entry) { return Bytes(entry->data.data, entry->data.data + entry->data.size); }
Bytes TextBytes(const std::string &text) { return Bytes(text.begin(), text.end()); }

class Package : public StartedLibrary
{
protected:
    TempFolder folder;
    std::vector<gmr_package *> packages;
    std::vector<gmr_stream *> streams;

    gmr_package *make(const std::string &path = "")
    {
        gmr_package *package = gmr_CreatePackage(path.c_str());
        packages.push_back(package);
        return package;
    }
    gmr_stream *keep(gmr_stream *stream)
    {
        streams.push_back(stream);
        return stream;
    }
    gmr_stream *image_stream(const Bytes &bytes)
    {
        gmr_stream *stream = keep(gmr_CreateStream());
        if (!bytes.empty()) stream->assign(bytes.data(), bytes.size());
        return stream;
    }
    void add(gmr_package *package, const char *name, const std::string &bytes)
    {
        gmr_package_entry entry;
        memset((void *)&entry, 0, sizeof(entry));
        strcpy(entry.name, name);
        entry.name_length = (uint32_t)strlen(name) + 1;
        if (!bytes.empty()) entry.data.assign(bytes.data(), bytes.size());
        ASSERT_NE(gmr_AddPackageEntry(package, &entry), nullptr);
    }
    std::vector<std::string> names(gmr_package *package)
    {
        std::vector<std::string> out;
        for (uint32_t i = 0; i < package->entries.size(); ++i) out.push_back(package->entries.data.data[i].name);
        return out;
    }
    void TearDown() override
    {
        for (gmr_package *package : packages) gmr_FreePackage(package);
        for (gmr_stream *stream : streams) gmr_FreeStream(stream);
        StartedLibrary::TearDown();
    }
};

//-----------------------------------------------------------------------------
// Layout and saving
//-----------------------------------------------------------------------------

TEST_F(Package, EmptyPackageIsHeaderAndEmptyInventory)
{
    gmr_stream *image = keep(gmr_SavePackageToMemory(make()));
    ASSERT_NE(image, nullptr);
    Bytes expected = Header(64);
    AppendText(expected, "INV!");
    AppendU32(expected, 0);
    EXPECT_EQ(StreamBytes(image), expected);
    EXPECT_EQ(image->size, 72u);
    EXPECT_EQ(image->read_position, image->size);
}

TEST_F(Package, SavedImageHasTheLayoutAndTheFileIsTheSameBytes)
{
    gmr_package *package = make(folder.file("out.gmr"));
    package->header.creator = GMR_PACKAGE_CREATOR_SPRITE_DATA;
    add(package, "data.txt", "hello");
    add(package, "empty", "");
    add(package, "shape.png", "\x01\x02\x03");

    Bytes expected = Header(64 + 8, 48);
    AppendText(expected, "hello\x01\x02\x03");
    AppendText(expected, "INV!");
    AppendU32(expected, 3);
    AppendInventoryEntry(expected, "data.txt", 5, 64);
    AppendInventoryEntry(expected, "empty", 0, 69);
    AppendInventoryEntry(expected, "shape.png", 3, 69);

    gmr_stream *image = keep(gmr_SavePackageToMemory(package));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(StreamBytes(image), expected);
    EXPECT_EQ(expected.size(), 64u + 8 + 8 + (20 + 9) + (20 + 6) + (20 + 10));
    ASSERT_TRUE(gmr_SavePackage(package));
    EXPECT_EQ(ReadBytes(folder.file("out.gmr")), expected);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"out.gmr"}) << "no temporary may stay behind";
}

TEST_F(Package, AddingANameTwiceKeepsTheFirstPlaceAndTheSecondData)
{
    gmr_package *package = make();
    add(package, "a", "first");
    add(package, "b", "bee");
    add(package, "a", "second!");
    EXPECT_EQ(names(package), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(package->entry_count, 2u);

    gmr_package *loaded = make();
    ASSERT_EQ(gmr_LoadPackageFromMemory(keep(gmr_SavePackageToMemory(package)), loaded), 0u);
    EXPECT_EQ(names(loaded), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(EntryBytes(gmr_GetPackageEntry(loaded, "a")), TextBytes("second!"));
}

TEST_F(Package, SaveRefusesAnEmptyPathAndWrongMagics)
{
    gmr_package *unnamed = make();
    add(unnamed, "x", "1");
    EXPECT_FALSE(gmr_SavePackage(unnamed));

    gmr_package *bad_header = make(folder.file("a.gmr"));
    bad_header->header.magic = 0x12345678;
    EXPECT_FALSE(gmr_SavePackage(bad_header));
    EXPECT_EQ(gmr_SavePackageToMemory(bad_header), nullptr);

    gmr_package *bad_inventory = make(folder.file("b.gmr"));
    bad_inventory->inventory_magic = 0;
    EXPECT_FALSE(gmr_SavePackage(bad_inventory));
    EXPECT_EQ(gmr_SavePackageToMemory(bad_inventory), nullptr);

    testing::internal::CaptureStdout();
    gmr_package *no_folder = make(folder.file("missing/c.gmr"));
    EXPECT_FALSE(gmr_SavePackage(no_folder));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "strerror_s says open failed: No such file or directory\n");
    EXPECT_TRUE(folder.names().empty());
}

TEST_F(Package, AFullDiskKeepsTheOldFile)
{
    std::string path = folder.file("library.gmr");
    gmr_package *small = make(path);
    add(small, "data.txt", "the good version");
    ASSERT_TRUE(gmr_SavePackage(small));
    Bytes good = ReadBytes(path);

    gmr_package *large = make(path);
    add(large, "data.txt", std::string(64 * 1024, 'x'));
    EXPECT_FALSE(SaveUnderFileSizeLimit(16 * 1024, [&] { return gmr_SavePackage(large) != 0; }));
    EXPECT_EQ(ReadBytes(path), good);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"library.gmr"}) << "the cut temporary must be removed";
    // The same save with room succeeds.
    EXPECT_TRUE(SaveUnderFileSizeLimit(1 << 20, [&] { return gmr_SavePackage(large) != 0; }));
    EXPECT_EQ(ReadBytes(path).size(), 64u + 64 * 1024 + 8 + 20 + 9);
}

struct ModeCase {
    mode_t mode;       // of the file before the save
    bool owned;        // the saving user owns it (else another user does: run only as the superuser)
    bool replaced;     // the save goes ahead, and the new file keeps mode and owner
};

// The file's write bits decide, whoever saves: the superuser, whom the system lets write anything,
// is refused a file without them as an ordinary owner is.
TEST_F(Package, ASaveKeepsTheFilesModeAndRefusesAFileItsWriteBitsForbid)
{
    const ModeCase cases[] = {
        // mode   owned  replaced
        {0640,    true,  true},
        {0600,    true,  true},
        {0664,    true,  true},
        {0444,    true,  false},
        {0400,    true,  false},
        {0000,    true,  false},
        {0466,    true,  false}, // others may write, the owner may not
        {0644,    false, true},
        {0444,    false, false},
    };
    const std::string path = folder.file("library.gmr");
    const uid_t other_user = 4321;
    for (const ModeCase &c : cases) {
        SCOPED_TRACE(testing::Message() << std::oct << c.mode << (c.owned ? " own" : " another user's"));
        std::filesystem::remove(path);
        WriteText(path, "the old file");
        ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
        if (!c.owned && (geteuid() != 0 || chown(path.c_str(), other_user, (gid_t)-1) != 0)) continue;
        EXPECT_EQ(gmr__may_replace_file(path.c_str()), c.replaced);

        gmr_package *package = make(path);
        add(package, "data.txt", "the new file");
        testing::internal::CaptureStdout();
        EXPECT_EQ(gmr_SavePackage(package) != 0, c.replaced);
        const std::string printed = testing::internal::GetCapturedStdout();
        struct stat status;
        ASSERT_EQ(stat(path.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, c.mode);
        EXPECT_EQ(status.st_uid, c.owned ? geteuid() : other_user);
        if (!c.replaced) {
            EXPECT_EQ(ReadText(path), "the old file");
            EXPECT_EQ(printed, "strerror_s says open failed: Permission denied\n");
        }
        EXPECT_EQ(folder.names(), std::vector<std::string>{"library.gmr"}) << "no temporary stays";
    }
    EXPECT_TRUE(gmr__may_replace_file(folder.file("no_file_yet.gmr").c_str()));
}

// A copy (a library's recovery file) is never more open than the file it copies, whatever the
// umask and whatever bits the old copy it replaces had; the temporary is not either, from the
// moment it exists. A copy of no file on disk is the owner's alone.
TEST_F(Package, ACopyTakesTheModeOfItsOriginalNotOfTheFileItReplaces)
{
    struct CopyCase {
        mode_t original;   // 0: there is no original file
        mode_t old_copy;   // 0: no copy yet
        mode_t copy;       // of the copy once written, and of its temporary
    };
    const CopyCase cases[] = {
        // original old_copy copy
        {0640,      0644,    0640},
        {0640,      0,       0640},
        {0600,      0666,    0600},
        {0444,      0644,    0444},
        {0444,      0444,    0444}, // an old copy without write bits is still replaced
        {0604,      0,       0604},
        {0200,      0,       0600}, // the writer may always read its copy back
        {0,         0644,    0600},
        {0,         0,       0600},
    };
    const std::string original = folder.file("library.gmr"), copy = folder.file("library.gmr_r");
    const mode_t umask_before = umask(0);
    for (const CopyCase &c : cases) {
        SCOPED_TRACE(testing::Message() << std::oct << c.original << " " << c.old_copy);
        std::filesystem::remove(original);
        std::filesystem::remove(copy);
        if (c.original) {
            WriteText(original, "the library");
            ASSERT_EQ(chmod(original.c_str(), c.original), 0);
        }
        if (c.old_copy) {
            WriteText(copy, "the old copy");
            ASSERT_EQ(chmod(copy.c_str(), c.old_copy), 0);
        }
        gmr_file_replacement replacement;
        ASSERT_TRUE(gmr__begin_copy_replacement(&replacement, copy.c_str(), original.c_str()));
        struct stat status;
        ASSERT_EQ(fstat(fileno(replacement.file), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, c.copy) << "the temporary";
        gmr__write_replacement(&replacement, "the new copy", 12);
        ASSERT_TRUE(gmr__finish_file_replacement(&replacement));
        ASSERT_EQ(stat(copy.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, c.copy);
        EXPECT_EQ(ReadText(copy), "the new copy");
    }
    umask(umask_before);
}

struct FileState {
    uint64_t inode = 0, size = 0, modified_ns = 0;
    bool operator==(const FileState &) const = default;
};

FileState StateOf(const std::string &path)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return {};
    return {(uint64_t)info.st_ino, (uint64_t)info.st_size, (uint64_t)info.st_mtim.tv_sec * 1'000'000'000ull + (uint64_t)info.st_mtim.tv_nsec};
}

// How far a save has come, whichever file it writes: the size of the largest file in the folder
// that is not the untouched original; -1 while nothing has changed.
int64_t SaveProgress(const TempFolder &folder, const FileState &original)
{
    int64_t progress = -1;
    for (const std::string &name : folder.names()) {
        FileState state = StateOf(folder.file(name));
        if (state.inode != 0 && !(state == original)) progress = std::max(progress, (int64_t)state.size);
    }
    return progress;
}

// A save killed at any point, from the temporary's creation to just after the rename, leaves the
// target whole: it holds the old package or the new one, never a mix. Each round kills a child
// that saves the new version once the save has reached the round's point.
TEST_F(Package, ASaveKilledAtAnyPointLeavesAWholeFile)
{
    std::string path = folder.file("library.gmr");
    gmr_package *first = make(path);
    gmr_package *second = make(path);
    for (int i = 0; i < 6; ++i) {
        std::string name = "shapes/" + std::to_string(i) + ".png";
        add(first, name.c_str(), std::string(1 << 20, (char)('a' + i)));
        add(second, name.c_str(), std::string(3 << 19, (char)('A' + i)));
    }
    ASSERT_TRUE(gmr_SavePackage(second));
    const Bytes second_bytes = ReadBytes(path);
    ASSERT_TRUE(gmr_SavePackage(first));
    const Bytes first_bytes = ReadBytes(path);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"library.gmr"}) << "a finished save leaves only its target";

    // Points by the bytes the save has written; -1 is "the target has been replaced".
    for (int64_t point : {int64_t(0), int64_t(64) << 10, int64_t(2) << 20, int64_t(8) << 20, int64_t(-1)}) {
        SCOPED_TRACE(point);
        ASSERT_TRUE(gmr_SavePackage(first));
        for (const std::string &name : folder.names())
            if (name != "library.gmr") std::filesystem::remove(folder.file(name));
        const FileState original = StateOf(path);
        fflush(stdout);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) _exit(gmr_SavePackage(second) ? 0 : 1);

        bool reached = false, exited = false;
        int status = 0;
        for (uint64_t spins = 0; !reached && !exited && spins < 50'000'000; ++spins) {
            reached = point < 0 ? StateOf(path).inode != original.inode : SaveProgress(folder, original) >= point;
            exited = waitpid(child, &status, WNOHANG) == child;
            sched_yield();
        }
        if (!exited) {
            kill(child, SIGKILL);
            ASSERT_EQ(waitpid(child, &status, 0), child);
        }
        Bytes now = ReadBytes(path);
        EXPECT_TRUE(now == first_bytes || now == second_bytes) << now.size() << " bytes";
        if (point < 0) {
            EXPECT_EQ(now, second_bytes) << "the rename is the moment the new version counts";
        }
    }
}

//-----------------------------------------------------------------------------
// Loading and entries
//-----------------------------------------------------------------------------

TEST_F(Package, FileRoundTripKeepsOrderBytesAndCreator)
{
    std::string path = folder.file("round.gmr");
    gmr_package *package = make(path);
    package->header.creator = 48;
    add(package, "zeta", "last name, first added");
    add(package, "alpha", std::string("\0binary\xff", 8));
    add(package, "notes_1.md", "# notes");
    ASSERT_TRUE(gmr_SavePackage(package));

    gmr_package *loaded = make();
    ASSERT_EQ(gmr_LoadPackage(path.c_str(), loaded), 0u);
    EXPECT_STREQ(loaded->path.data, path.c_str());
    EXPECT_EQ(loaded->header.creator, 48u);
    EXPECT_EQ(loaded->flags & GMR_PACKAGE_FLAG_IN_MEMORY, 0u);
    EXPECT_EQ(names(loaded), (std::vector<std::string>{"zeta", "alpha", "notes_1.md"}));
    EXPECT_TRUE(gmr_PackageHasEntry(loaded, "alpha"));
    EXPECT_FALSE(gmr_PackageHasEntry(loaded, "alph"));
    EXPECT_EQ(gmr_GetPackageEntry(loaded, "nothing"), nullptr);
    EXPECT_EQ(EntryBytes(gmr_GetPackageEntry(loaded, "alpha")), TextBytes(std::string("\0binary\xff", 8)));
    EXPECT_EQ(EntryBytes(gmr_GetPackageEntry(loaded, "zeta")), TextBytes("last name, first added"));
}

TEST_F(Package, FileEntriesLoadLazilyAndAShortReadIsRetried)
{
    std::string path = folder.file("lazy.gmr");
    gmr_package *package = make(path);
    add(package, "first", "0123456789");
    add(package, "empty", "");
    add(package, "second", "abcdef");
    ASSERT_TRUE(gmr_SavePackage(package));
    Bytes good = ReadBytes(path);

    gmr_package *loaded = make();
    ASSERT_EQ(gmr_LoadPackage(path.c_str(), loaded), 0u);
    EXPECT_EQ(EntryBytes(gmr_GetPackageEntry(loaded, "first")), TextBytes("0123456789"));

    // Entries are read from the file as it is when they are asked for: with the file cut short the
    // unread entry lies past its end, stays unloaded, and is read again once the file is back.
    WriteBytes(path, good.data(), 70);
    EXPECT_EQ(gmr_GetPackageEntry(loaded, "second"), nullptr);
    EXPECT_EQ(gmr_GetPackageEntry(loaded, "empty")->data.size, 0u) << "size 0 needs no file";
    EXPECT_EQ(EntryBytes(gmr_GetPackageEntry(loaded, "first")), TextBytes("0123456789")) << "already loaded";

    std::filesystem::remove(path);
    testing::internal::CaptureStdout();
    EXPECT_EQ(gmr_GetPackageEntry(loaded, "second"), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "strerror_s says open failed: No such file or directory\n");
    EXPECT_NE(gmr_GetPackageEntry(loaded, "empty"), nullptr);

    WriteBytes(path, good.data(), good.size());
    EXPECT_EQ(EntryBytes(gmr_GetPackageEntry(loaded, "second")), TextBytes("abcdef"));
}

TEST_F(Package, MemoryPackagesCopyFromTheirImageAndNest)
{
    gmr_package *inner = make();
    add(inner, "layout_a", "window a");
    add(inner, "layout_b", "window b");
    gmr_stream *inner_image = keep(gmr_SavePackageToMemory(inner));

    gmr_package *outer = make();
    add(outer, "readme", "text");
    add(outer, "window_layouts.dat", std::string(inner_image->data, inner_image->size));
    gmr_package *loaded = make();
    ASSERT_EQ(gmr_LoadPackageFromMemory(keep(gmr_SavePackageToMemory(outer)), loaded), 0u);
    EXPECT_NE(loaded->flags & GMR_PACKAGE_FLAG_IN_MEMORY, 0u);
    EXPECT_EQ(loaded->path.size, 1u) << "a memory load leaves the path empty";

    gmr_package_entry *entry = gmr_GetPackageEntry(loaded, "window_layouts.dat");
    ASSERT_NE(entry, nullptr);
    gmr_package *nested = make();
    ASSERT_EQ(gmr_LoadPackageFromMemory(&entry->data, nested), 0u);
    EXPECT_EQ(EntryBytes(gmr_GetPackageEntry(nested, "layout_b")), TextBytes("window b"));

    // Loading the package's own data stream parses it where it lies.
    gmr_package *again = make();
    gmr_stream *own = again->data;
    own->assign(entry->data.data, entry->data.size);
    ASSERT_EQ(gmr_LoadPackageFromMemory(own, again), 0u);
    EXPECT_EQ(again->data, own);
    EXPECT_EQ(names(again), (std::vector<std::string>{"layout_a", "layout_b"}));
}

// The inventory only claims where an entry's bytes lie. A claim past the end of the data gives
// null from memory and from a file alike, and no memory is taken for it: before the check a file
// entry's block was allocated first, and a claim of hundreds of megabytes grew the allocator.
TEST_F(Package, EntriesPastTheDataAreNullAndAllocateNothing)
{
    Bytes image = Header(64 + 4);
    AppendText(image, "abcd");
    AppendText(image, "INV!");
    AppendU32(image, 7);
    AppendInventoryEntry(image, "inside", 4, 64);
    AppendInventoryEntry(image, "beyond", 4, 1000);
    AppendInventoryEntry(image, "huge", UINT64_MAX, 64);
    AppendInventoryEntry(image, "wrapping", 4, UINT64_MAX - 1);
    AppendInventoryEntry(image, "520 MB", 520000000ull, 64);
    AppendInventoryEntry(image, "3.5 GiB", 3758096384ull, 64);
    const uint64_t straddling_offset = image.size() + (4 + 5 + 16) - 2;
    AppendInventoryEntry(image, "last", 4, straddling_offset); // its last two bytes lie past the end
    image[64 + 4 + 4] = 7;
    const std::string path = folder.file("claims.gmr");
    WriteBytes(path, image.data(), image.size());

    for (const bool from_file : {false, true}) {
        SCOPED_TRACE(from_file ? "from a file" : "from memory");
        gmr_package *package = make();
        ASSERT_EQ(from_file ? gmr_LoadPackage(path.c_str(), package) : gmr_LoadPackageFromMemory(image_stream(image), package), 0u);
        ASSERT_EQ(package->data_size, straddling_offset + 2);
        const uint64_t pools = gmr_GetAllocator()->total_pool_size;
        EXPECT_EQ(EntryBytes(gmr_GetPackageEntry(package, "inside")), TextBytes("abcd"));
        for (const char *name : {"beyond", "huge", "wrapping", "520 MB", "3.5 GiB", "last"}) {
            EXPECT_EQ(gmr_GetPackageEntry(package, name), nullptr) << name;
            EXPECT_TRUE(gmr_PackageHasEntry(package, name)) << name;
            const gmr_package_entry *entry = package->entries.get(XXH64(name, strlen(name), 0));
            ASSERT_NE(entry, nullptr) << name;
            EXPECT_EQ(entry->data.capacity, 0u) << name;
        }
        EXPECT_EQ(gmr_GetAllocator()->total_pool_size, pools);
    }
}

// The inventory alone says where each entry lies: entries naming the same bytes would each be read
// and held whole, so a file of a megabyte could cost gigabytes. No two entries the package could
// read may share a byte; empty entries, and entries placed past the end (never read), are no
// share of anything.
TEST_F(Package, EntriesThatShareBytesAreAnInvalidInventory)
{
    struct Span {
        std::string name;
        uint64_t size, offset;
    };
    struct Case {
        const char *what;
        std::vector<Span> spans;
        uint32_t expected;
    };
    // The entries' bytes: 16 from offset 64.
    std::vector<Span> many;
    for (int i = 0; i < 300; ++i) many.push_back({"notes_" + std::to_string(i) + ".md", 16, 64});
    const Case cases[] = {
        {"back to back", {{"a", 8, 64}, {"b", 8, 72}}, 0},
        {"back to back, listed out of file order", {{"b", 8, 72}, {"a", 8, 64}}, 0},
        {"empty entries inside another", {{"a", 16, 64}, {"e", 0, 70}, {"f", 0, 64}}, 0},
        {"a claim past the end over another", {{"a", 16, 64}, {"far", 4096, 70}}, 0},
        {"the same bytes twice", {{"a", 8, 64}, {"b", 8, 64}}, gmr_error_flag_invalid_inventory},
        {"one byte shared", {{"a", 8, 64}, {"b", 8, 71}}, gmr_error_flag_invalid_inventory},
        {"one inside another, listed first", {{"in", 2, 70}, {"a", 16, 64}}, gmr_error_flag_invalid_inventory},
        {"300 entries over one region", many, gmr_error_flag_invalid_inventory},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Bytes image = Header(64 + 16);
        AppendText(image, "0123456789abcdef");
        AppendText(image, "INV!");
        AppendU32(image, (uint32_t)c.spans.size());
        for (const Span &span : c.spans) AppendInventoryEntry(image, span.name.c_str(), span.size, span.offset);
        const std::string path = folder.file("shared.gmr");
        WriteBytes(path, image.data(), image.size());
        for (const bool from_file : {false, true}) {
            SCOPED_TRACE(from_file ? "from a file" : "from memory");
            gmr_package *package = make();
            EXPECT_EQ(from_file ? gmr_LoadPackage(path.c_str(), package) : gmr_LoadPackageFromMemory(image_stream(image), package),
                      c.expected);
        }
    }
}

TEST_F(Package, ASaveBringsInEntriesThatWereNeverAskedFor)
{
    std::string path = folder.file("resave.gmr");
    gmr_package *package = make(path);
    add(package, "kept", "old bytes");
    ASSERT_TRUE(gmr_SavePackage(package));

    gmr_package *loaded = make();
    ASSERT_EQ(gmr_LoadPackage(path.c_str(), loaded), 0u);
    add(loaded, "added", "new");
    ASSERT_TRUE(gmr_SavePackage(loaded)) << "saving over its own file";

    gmr_package *check = make();
    ASSERT_EQ(gmr_LoadPackage(path.c_str(), check), 0u);
    EXPECT_EQ(EntryBytes(gmr_GetPackageEntry(check, "kept")), TextBytes("old bytes"));
    EXPECT_EQ(EntryBytes(gmr_GetPackageEntry(check, "added")), TextBytes("new"));
}

//-----------------------------------------------------------------------------
// Bad input
//-----------------------------------------------------------------------------

struct ParseCase {
    const char *what;
    Bytes image;
    uint32_t expected;
};

std::vector<ParseCase> ParseCases()
{
    std::vector<ParseCase> cases;
    cases.push_back({"empty", {}, 64});
    cases.push_back({"ten bytes", Bytes(10, 'G'), 128});
    Bytes short_header = Header(64);
    short_header.pop_back();
    cases.push_back({"63 bytes", short_header, 128});
    cases.push_back({"wrong magic", Header(64, 0, "GMR?"), 256});
    cases.push_back({"inventory past the end", Header(65), 512});

    Bytes wrong_inventory = Header(64);
    AppendText(wrong_inventory, "INV?");
    AppendU32(wrong_inventory, 0);
    cases.push_back({"wrong inventory magic", wrong_inventory, 1024});

    cases.push_back({"inventory offset at the end", Header(64), 0});

    Bytes long_name = Header(64);
    AppendText(long_name, "INV!");
    AppendU32(long_name, 1);
    AppendU32(long_name, 600);
    long_name.resize(long_name.size() + 600 + 16, 'n');
    cases.push_back({"600-byte name", long_name, 1024});

    Bytes unterminated = Header(64);
    AppendText(unterminated, "INV!");
    AppendU32(unterminated, 1);
    AppendU32(unterminated, 512);
    unterminated.resize(unterminated.size() + 512 + 16, 'n');
    cases.push_back({"512 name bytes without a NUL", unterminated, 1024});

    Bytes huge_count = Header(64);
    AppendText(huge_count, "INV!");
    AppendU32(huge_count, 0xFFFFFFFFu);
    AppendInventoryEntry(huge_count, "a", 0, 64);
    cases.push_back({"entry count beyond the inventory", huge_count, 1024});

    Bytes count_too_big = Header(64);
    AppendText(count_too_big, "INV!");
    AppendU32(count_too_big, 2);
    AppendU32(count_too_big, 0);
    AppendU64(count_too_big, 0);
    AppendU64(count_too_big, 0);
    count_too_big.resize(count_too_big.size() + 19, 0);
    cases.push_back({"two entries in 39 bytes", count_too_big, 1024});
    return cases;
}

TEST_F(Package, EveryParseFailureGivesItsBitFromMemoryAndFromAFile)
{
    for (const ParseCase &c : ParseCases()) {
        SCOPED_TRACE(c.what);
        gmr_package *from_memory = make();
        EXPECT_EQ(gmr_LoadPackageFromMemory(image_stream(c.image), from_memory), c.expected);
        EXPECT_EQ(from_memory->entries.size(), 0u);

        std::string path = folder.file("case.gmr");
        WriteBytes(path, c.image.data(), c.image.size());
        gmr_package *from_file = make();
        EXPECT_EQ(gmr_LoadPackage(path.c_str(), from_file), c.expected);
        EXPECT_STREQ(from_file->path.data, c.expected == 0 ? path.c_str() : "") << "a failed load keeps the path";
    }
}

// Random damage to a valid image: every load either fails with one bit or gives entries whose
// reads stay inside the image (the sanitizer build checks the bounds).
TEST_F(Package, DamagedImagesNeverReadOutsideTheData)
{
    gmr_package *source = make();
    add(source, "data.txt", "name=Effect\nseed=3\n");
    add(source, "notes_1.md", std::string(200, 'n'));
    add(source, "shape.png", std::string(64, '\x7f'));
    gmr_stream *image = keep(gmr_SavePackageToMemory(source));
    const Bytes good = StreamBytes(image);
    const uint32_t bits = 64 | 128 | 256 | 512 | 1024;

    std::mt19937 random(1234);
    for (int round = 0; round < 400; ++round) {
        Bytes damaged = good;
        int changes = 1 + (int)(random() % 4);
        for (int c = 0; c < changes; ++c) damaged[random() % damaged.size()] = (uint8_t)random();
        if (round % 3 == 0) damaged.resize(random() % damaged.size());
        gmr_package *package = gmr_CreatePackage("");
        gmr_stream *stream = gmr_CreateStream();
        if (!damaged.empty()) stream->assign(damaged.data(), damaged.size());
        uint32_t result = gmr_LoadPackageFromMemory(stream, package);
        EXPECT_TRUE(result == 0 || ((result & bits) == result && (result & (result - 1)) == 0)) << result;
        for (uint32_t i = 0; result == 0 && i < package->entries.size(); ++i) {
            gmr_package_entry *entry = gmr_GetPackageEntry(package, package->entries.data.data[i].name);
            if (entry) {
                EXPECT_LE(entry->offset + entry->size, damaged.size());
            }
        }
        gmr_FreePackage(package);
        gmr_FreeStream(stream);
    }
}

TEST_F(Package, MissingFileIsUnreadable)
{
    testing::internal::CaptureStdout();
    EXPECT_EQ(gmr_LoadPackage(folder.file("absent.gmr").c_str(), make()), 64u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "strerror_s says open failed: No such file or directory\n");
    EXPECT_EQ(gmr_LoadPackageFromMemory(nullptr, make()), 64u);
}

// A package is read from a regular file only: a FIFO held the open until a writer came, for good,
// and a device or a folder has no length to read to. Each is refused at once as unreadable.
TEST_F(Package, AnythingButARegularFileIsRefusedAtOnce)
{
    const std::string fifo = folder.file("fifo.gmr"), directory = folder.file("folder.gmr");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(mkdir(directory.c_str(), 0700), 0);
    FifoUnblocker unblocker({fifo}, std::chrono::seconds(10));
    const struct {
        std::string path;
        const char *said;
    } cases[] = {
        {fifo, "strerror_s says open failed: Invalid argument\n"},
        {"/dev/zero", "strerror_s says open failed: Invalid argument\n"},
        {directory, "strerror_s says open failed: Is a directory\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        testing::internal::CaptureStdout();
        EXPECT_EQ(gmr_LoadPackage(c.path.c_str(), make()), 64u);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.said);
    }
}

TEST_F(Package, AFileLoadReadsOnlyTheHeaderAndTheInventory)
{
    // Sparse: 5 GiB on paper, nothing on disk, its inventory at the very end. Its length is taken
    // whole, not cut to 32 bits, and the load reads 64 + 8 + 2 x 29 bytes of it: an entry in the
    // hole is read when asked for, and one larger than memory (all the rest) is refused then, not
    // at the load.
    std::string path = folder.file("huge.gmr");
    const uint64_t inventory_offset = (5ull << 30) + 64;
    Bytes header = Header(inventory_offset);
    WriteBytes(path, header.data(), header.size());
    std::filesystem::resize_file(path, inventory_offset);
    Bytes inventory;
    AppendText(inventory, "INV!");
    AppendU32(inventory, 2);
    AppendInventoryEntry(inventory, "in_hole", 8, inventory_offset - 8);
    AppendInventoryEntry(inventory, "all_of", inventory_offset - 8 - 64, 64);
    {
        std::ofstream out(path, std::ios::binary | std::ios::app);
        out.write((const char *)inventory.data(), (std::streamsize)inventory.size());
    }

    gmr_package *package = make();
    ASSERT_EQ(gmr_LoadPackage(path.c_str(), package), 0u);
    EXPECT_EQ(package->data_size, inventory_offset + inventory.size());
    EXPECT_EQ(package->data->capacity, 0u) << "no image of the file is kept";
    EXPECT_EQ(EntryBytes(gmr_GetPackageEntry(package, "in_hole")), Bytes(8, 0));
    EXPECT_EQ(gmr_GetPackageEntry(package, "all_of"), nullptr);
}

TEST_F(Package, ATruncatedInventoryKeepsWhatItRead)
{
    // Two entries claimed; the data ends inside the second one's size, so its size and offset keep
    // their zeros. The 40 bytes after the count can hold two entries, so the count is believed.
    Bytes image = Header(64 + 3);
    AppendText(image, "abc");
    AppendText(image, "INV!");
    AppendU32(image, 2);
    AppendInventoryEntry(image, "whole", 3, 64);
    AppendU32(image, 4);
    Append(image, "cut", 4);
    image.resize(image.size() + 6, 0xEE);
    ASSERT_EQ(image.size(), 64u + 3 + 8 + 40);
    gmr_package *package = make();
    ASSERT_EQ(gmr_LoadPackageFromMemory(image_stream(image), package), 0u);
    ASSERT_EQ(package->entries.size(), 2u);
    EXPECT_EQ(EntryBytes(gmr_GetPackageEntry(package, "whole")), TextBytes("abc"));
    gmr_package_entry *cut = gmr_GetPackageEntry(package, "cut");
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(cut->size, 0u);
    EXPECT_EQ(cut->offset, 0u);
}

TEST_F(Package, ErrorBitsHaveTheirTexts)
{
    const std::pair<uint32_t, const char *> texts[] = {
        {1, "Incorrect package format\n"},  {2, "Data could not be loaded\n"},
        {4, "Could not add shape\n"},       {8, "Error loading shapes\n"},
        {16, "Some data not loaded\n"},     {32, "Unable to open file\n"},
        {64, "Unable to read file\n"},      {128, "Wrong file size\n"},
        {256, "Invalid format\n"},          {512, "No inventory for the package was found\n"},
        {1024, "Invalid inventory\n"},      {2048, ""},
        {0, ""},                            {3, ""},
        {4096, "Too many effects and emitters for one load\n"},
        {8192, ""},
    };
    for (const auto &[bit, text] : texts) EXPECT_STREQ(gmr_GetErrorFlagText(bit), text) << bit;
}

// The fixture's tear-down demands a clean leak report: the sweep must free these.
TEST_F(Package, ShutDownFreesPackagesLeftAlive)
{
    gmr_package *filled = gmr_CreatePackage("left.gmr");
    gmr_package_entry entry;
    memset((void *)&entry, 0, sizeof(entry));
    strcpy(entry.name, "blob");
    entry.name_length = 5;
    // Data that begins with a stream's tag looks like a left-over stream to the sweep.
    gmr_object_tag tag = gmr_MakeObjectTag(gmr_object_kind_stream);
    char blob[64] = {};
    memcpy(blob, &tag, sizeof(tag));
    entry.data.assign(blob, sizeof(blob));
    gmr_AddPackageEntry(filled, &entry);

    gmr_package *loaded = gmr_CreatePackage("");
    gmr_stream *image = gmr_SavePackageToMemory(filled);
    gmr_LoadPackageFromMemory(image, loaded);
    gmr_GetPackageEntry(loaded, "blob");
    (void)image; // left alive too
}

} // namespace

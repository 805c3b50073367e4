// The resources package: reading entries and shaders from it, opening and closing it, and the
// build-time packer that makes it from a manifest.

#include "editor/files/resources.h"

#include "device_fixture.h"
#include "files_test_support.h"
#include "editor/library_internals.h"
#include "text_composer.h"

#include <sys/wait.h>

namespace {

// A started library with the resources path pointed into a private folder; the package is
// closed and the library shut down after each test, which fails on any block left behind.
class ResourcesTest : public ::testing::Test {
protected:
    // The package isn't opened here: the first read or open call does that, so a test may write
    // the file at path_ after this setup. Derived fixtures call this first because they build
    // their files in folder_ and pack to path_.
    void SetUp() override
    {
        ASSERT_EQ(gmr_Initialise(1, 64ull << 20), 1);
        path_ = folder_.file("resources.pkg");
        gmr_editor::SetResourcesPackagePath(path_.c_str());
    }

    // The order matters: streams and the package are released while the library still runs, and
    // only then is it shut down. Output capture starts just before the shutdown, so that what the
    // test printed earlier can't upset the exact comparison with the success message. The path is
    // global to the editor, so it is put back for whatever runs next in the process.
    void TearDown() override
    {
        for (gmr_stream *stream : streams_) gmr_FreeStream(stream);
        gmr_editor::CloseResourcesPackage();
        gmr_editor::SetResourcesPackagePath("resources.pkg");
        ::testing::internal::CaptureStdout();
        gmr_Shutdown();
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), GMR_SHUTDOWN_SUCCESS_MESSAGE);
    }

    // Writes a package of the named entries at `path`.
    static void WritePackage(const std::string &path, const std::vector<std::pair<std::string, std::string>> &entries)
    {
        // The image is built in memory and written in one go. A failed assertion here returns only
        // from this helper, so the calling test runs on with no new file at the path.
        const std::vector<uint8_t> image = text_composer::Package("", entries);
        ASSERT_FALSE(image.empty());
        WriteBytes(path, image.data(), image.size());
    }

    // Takes the stream's size as it stands, with no terminator subtracted, so comparing with a
    // literal also checks that the size counts the content bytes and nothing more.
    static std::string Text(const gmr_stream &stream) { return std::string(stream.data, stream.size); }

    // A stream holding `text`, freed by the fixture.
    gmr_stream *Stream(const std::string &text)
    {
        // The fixture owns the stream and frees it in TearDown, so a test must not free it itself.
        gmr_stream *stream = gmr_CreateStream();
        stream->assign(text.data(), text.size());
        streams_.push_back(stream);
        return stream;
    }

    TempFolder folder_;
    std::string path_;
    std::vector<gmr_stream *> streams_;
};

TEST_F(ResourcesTest, WithoutAReadablePackageEveryReadFailsAndEachCallTriesTheFileAgain)
{
    // The stream starts with known text, so the check after the loop shows that failed reads left
    // it alone rather than clearing it.
    gmr_stream *stream = Stream("kept");
    // Missing, then a file that is not a package; neither is remembered as a failure.
    for (const char *contents : {(const char *)nullptr, "not a package, just some text of sixty-four bytes or more......"}) {
        // On the first pass contents is null and nothing is written, which leaves the path without
        // a file; the second pass puts plain text there.
        if (contents) WriteText(path_, contents);
        // Two rounds for each state, so that the second runs after a failure has already happened
        // and would show any difference it made.
        for (int call = 0; call < 2; ++call) {
            EXPECT_EQ(gmr_editor::OpenResourcesPackage(), nullptr);
            EXPECT_FALSE(gmr_editor::ReadResourceFile("docs/about.md", "docs/about.md", stream));
            EXPECT_EQ(gmr_editor::resources_package, nullptr);
        }
    }
    EXPECT_EQ(Text(*stream), "kept");
    // A valid package now replaces the text file, with no close or path change in between. The
    // read succeeds only because the earlier failures weren't cached.
    WritePackage(path_, {{"docs/about.md", "# About"}});
    EXPECT_TRUE(gmr_editor::ReadResourceFile("docs/about.md", "", stream));
    EXPECT_EQ(Text(*stream), "# About");
}

TEST_F(ResourcesTest, ReadsAreIndependentCopiesAndEmptyOrAbsentEntriesKeepTheStream)
{
    // One entry has content and one has zero bytes; the latter is present in the package yet must
    // read as a failure, just like an absent name.
    WritePackage(path_, {{"docs/about.md", "# About"}, {"empty", ""}});
    // The disk path is never read, even when a file lies there.
    const std::string decoy = folder_.file("about.md");
    WriteText(decoy, "on disk");
    gmr_stream *first = Stream("old"), *second = Stream("");
    ASSERT_TRUE(gmr_editor::ReadResourceFile("docs/about.md", decoy.c_str(), first));
    ASSERT_TRUE(gmr_editor::ReadResourceFile("docs/about.md", decoy.c_str(), second));
    EXPECT_EQ(Text(*first), "# About");
    // Writes into the first copy only. The second stream and the package's own entry must still
    // begin with '#', which they wouldn't if the three shared memory.
    first->data[0] = '!';
    EXPECT_EQ(Text(*second), "# About");
    const gmr_package_entry *entry = gmr_GetPackageEntry(gmr_editor::resources_package, "docs/about.md");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(std::string(entry->data.data, entry->size), "# About");

    // An entry without bytes, an unknown name, a mere prefix of a real name and an empty name: the
    // lookup must match whole names, and none of these may touch the stream, which still holds the
    // altered "! About".
    for (const char *name : {"empty", "absent", "docs/about", ""}) {
        EXPECT_FALSE(gmr_editor::ReadResourceFile(name, nullptr, first)) << name;
        EXPECT_EQ(Text(*first), "! About") << name;
    }
    // The package is open at this point, so these two calls fail because of the null name and the
    // null stream, not for want of a package.
    EXPECT_FALSE(gmr_editor::ReadResourceFile(nullptr, nullptr, first));
    EXPECT_FALSE(gmr_editor::ReadResourceFile("docs/about.md", nullptr, nullptr));
}

TEST_F(ResourcesTest, AReadAfterCloseOpensThePackageAgain)
{
    WritePackage(path_, {{"a", "first"}});
    gmr_stream *stream = Stream("");
    ASSERT_TRUE(gmr_editor::ReadResourceFile("a", nullptr, stream));
    // Kept to compare by address: opening again must return this same object, not load another
    // one.
    gmr_package *opened = gmr_editor::resources_package;
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(gmr_editor::OpenResourcesPackage(), opened) << "an open package is kept";

    gmr_editor::CloseResourcesPackage();
    EXPECT_EQ(gmr_editor::resources_package, nullptr);
    // A second close with nothing open must do no harm; the fixture's TearDown relies on this too,
    // as it closes whether or not a test opened anything.
    gmr_editor::CloseResourcesPackage();
    // The file is rewritten only after the close. Reading "second" then proves that the bytes come
    // from the file again and not from memory kept from the first opening.
    WritePackage(path_, {{"a", "second"}});
    ASSERT_TRUE(gmr_editor::ReadResourceFile("a", nullptr, stream));
    EXPECT_EQ(Text(*stream), "second");
    EXPECT_NE(gmr_editor::resources_package, nullptr);
}

TEST_F(ResourcesTest, TheBuildsPackageLiesBesideTheProgramAndOpens)
{
    // The folder macro is joined to the file name by literal concatenation, so it must be a string
    // literal that ends with its path separator. TearDown resets the path.
    gmr_editor::SetResourcesPackagePath(GMR_TEST_PROGRAM_FOLDER "resources.pkg");
    EXPECT_NE(gmr_editor::OpenResourcesPackage(), nullptr);
}

//-----------------------------------------------------------------------------
// The packer
//-----------------------------------------------------------------------------

struct PackRun {
    // The packer's exit code, or -1 when it couldn't be started or didn't exit by itself.
    int status;
    // Standard output and standard error together, in the order they arrived.
    std::string output;
};

// Runs the packer on the manifest, with the folder of the manifest as the source folder.
PackRun Pack(const std::string &manifest, const std::string &output, const std::string &dependencies = "")
{
    // Everything before the last slash: "/tmp/x/manifest.txt" gives "/tmp/x". Relative sources in
    // the manifest are looked up there, so tests put the manifest at the top of their source tree.
    const std::string root = manifest.substr(0, manifest.rfind('/'));
    // Each argument is single-quoted so that the shell keeps a path with spaces in one piece; the
    // paths themselves must hold no single quote.
    std::string command = std::string("'") + GMR_TEST_RESOURCES_PACKER + "' '" + manifest + "' '" + root + "' '" + output + "'";
    // The dependency file is an optional fourth argument, left out altogether when empty rather
    // than passed as an empty string.
    if (!dependencies.empty()) command += " '" + dependencies + "'";
    PackRun run{-1, ""};
    // popen reads standard output only, so standard error is redirected into it; otherwise the
    // packer's messages would be missing from the output. The pipe is read to its end before
    // pclose, so a long output can't leave the packer blocked on a full pipe.
    if (FILE *pipe = popen((command + " 2>&1").c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof(buffer), pipe)) run.output += buffer;
        const int status = pclose(pipe);
        // A packer killed by a signal gives -1, which keeps a crash apart from the exit code 1
        // that the tests expect for a reported error.
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return run;
}

// A source tree of one of each kind of entry.
class PackerTest : public ResourcesTest {
protected:
    // Builds the tree that kManifest names, below folder_. The base setup comes first since it
    // starts the library and sets path_. Nothing is packed yet: each test runs Pack itself, often
    // after changing the manifest.
    void SetUp() override
    {
        ResourcesTest::SetUp();
        std::filesystem::create_directories(folder_.file("docs"));
        std::filesystem::create_directories(folder_.file("shaders"));
        std::filesystem::create_directories(folder_.file("layouts"));
        WriteText(folder_.file("docs/about.md"), "# About\n");
        WriteText(folder_.file("shaders/tri.vert"), kVertex);
        // Written out of order: layouts are packed in file-name order whatever the folder says.
        WriteText(folder_.file("layouts/Wide.ini"), "[Window][Preview]\nPos=0,0\n");
        WriteText(folder_.file("layouts/Compact.ini"), "[Window][Library]\nPos=8,8\n");
        // Lies among the layouts without the .ini ending, so it must not become one: the packing
        // test expects exactly two layouts.
        WriteText(folder_.file("layouts/notes.txt"), "not a layout");
        manifest_ = folder_.file("manifest.txt");
        WriteText(manifest_, kManifest);
    }

    static constexpr const char *kVertex =
        "#version 450\nvoid main() { gl_Position = vec4(float(gl_VertexIndex), 0.0, 0.0, 1.0); }\n";
    static constexpr const char *kManifest =
        "# resources\n"
        "file docs/about.md docs/about.md\n"
        "\n"
        "vertex tri.spv shaders/tri.vert\n"
        "   layouts window_layouts.dat layouts\n";

    std::string manifest_;
};

TEST_F(PackerTest, PacksEveryKindTheSameBytesEachTimeAndNamesItsInputs)
{
    const std::string dependencies = folder_.file("resources.pkg.d");
    // The first run also writes the dependency file; the second goes to another output without
    // one. Equal bytes then show that neither the output path nor the dependency argument finds
    // its way into the package.
    const PackRun first = Pack(manifest_, path_, dependencies);
    ASSERT_EQ(first.status, 0) << first.output;
    const PackRun second = Pack(manifest_, folder_.file("again.pkg"));
    ASSERT_EQ(second.status, 0) << second.output;
    const Bytes bytes = ReadBytes(path_);
    EXPECT_EQ(bytes, ReadBytes(folder_.file("again.pkg")));

    gmr_package *package = gmr_editor::OpenResourcesPackage();
    ASSERT_NE(package, nullptr);
    std::vector<std::string> names;
    for (uint32_t i = 0; i < package->entries.data.current_size; ++i) names.push_back(package->entries.data.data[i].name);
    // Three entries from three manifest lines: the comment and the blank line add none, and the
    // layouts folder becomes a single entry.
    EXPECT_EQ(names, (std::vector<std::string>{"docs/about.md", "tri.spv", "window_layouts.dat"}));

    gmr_stream *stream = Stream("");
    ASSERT_TRUE(gmr_editor::ReadResourceFile("docs/about.md", nullptr, stream));
    EXPECT_EQ(Text(*stream), "# About\n");
    ASSERT_TRUE(gmr_editor::ReadResourceFile("tri.spv", nullptr, stream));
    // A SPIR-V module starts with a header of five 32-bit words, 20 bytes, and consists of whole
    // words, hence the check on the remainder.
    ASSERT_GE(stream->size, 20u);
    EXPECT_EQ(stream->size % 4, 0u);
    uint32_t magic = 0;
    // Copied out instead of read through a cast pointer, because the stream's data is a char
    // buffer with no promise of alignment to the type system.
    memcpy(&magic, stream->data, 4);
    EXPECT_EQ(magic, 0x07230203u) << "SPIR-V";

    // This entry is itself a package, holding one entry for each layout, so it is loaded from the
    // stream's memory into a second package. The test owns that one and frees it below, before
    // TearDown looks for blocks left behind.
    ASSERT_TRUE(gmr_editor::ReadResourceFile("window_layouts.dat", nullptr, stream));
    gmr_package *layouts = gmr_CreatePackage("");
    ASSERT_EQ(gmr_LoadPackageFromMemory(stream, layouts), 0u);
    ASSERT_EQ(layouts->entries.data.current_size, 2u);
    // Wide.ini was written first, yet Compact comes first, and the names have lost their .ini
    // ending.
    EXPECT_STREQ(layouts->entries.data.data[0].name, "Compact");
    EXPECT_STREQ(layouts->entries.data.data[1].name, "Wide");
    const gmr_package_entry *wide = gmr_GetPackageEntry(layouts, "Wide");
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(std::string(wide->data.data, wide->size), "[Window][Preview]\nPos=0,0\n");
    gmr_FreePackage(layouts);

    const std::string depends = ReadText(dependencies);
    // Searching backwards from position 0 can match only at the very start, so this tests that the
    // text begins with the output path and a colon, the target of a make rule.
    EXPECT_EQ(depends.rfind(path_ + ":", 0), 0u) << depends;
    for (const char *input : {"manifest.txt", "docs/about.md", "shaders/tri.vert", "layouts", "layouts/Wide.ini"})
        EXPECT_NE(depends.find(folder_.file(input)), std::string::npos) << input << " in\n" << depends;
}

// An installed file is read from its absolute path, a built one from beside the output package.
TEST_F(PackerTest, InstalledAndBuiltFilesComeFromTheirOwnPlaces)
{
    // The output goes to a subfolder of its own, so that the source root and the output's folder
    // differ. Icons.ttf exists only below out, so the built line can succeed only if it is
    // resolved beside the output package.
    std::filesystem::create_directories(folder_.file("out/fonts"));
    WriteText(folder_.file("out/fonts/Icons.ttf"), "icons");
    WriteText(manifest_, "installed fonts/Text.ttf " + folder_.file("docs/about.md") + "\nbuilt fonts/Icons.ttf fonts/Icons.ttf\n");
    const std::string output = folder_.file("out/resources.pkg");
    const PackRun run = Pack(manifest_, output);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, "") << "every build runs the packer: it says nothing when all went well";
    // The package was written to out and not to path_, so the editor has to be pointed at it
    // before the first read.
    gmr_editor::SetResourcesPackagePath(output.c_str());
    gmr_stream *stream = Stream("");
    ASSERT_TRUE(gmr_editor::ReadResourceFile("fonts/Text.ttf", nullptr, stream));
    EXPECT_EQ(Text(*stream), "# About\n");
    ASSERT_TRUE(gmr_editor::ReadResourceFile("fonts/Icons.ttf", nullptr, stream));
    EXPECT_EQ(Text(*stream), "icons");
}

TEST_F(PackerTest, AFaultyManifestFailsWithTheLineAndTheCauseAndWritesNothing)
{
    // A manifest line that must be refused and the start of the message expected for it. The
    // message begins with the manifest's file name because the check below puts the folder's path
    // in front of it.
    struct Case {
        const char *line;
        const char *message;
    };
    // Each line is faulty in one way only. The repeated entry clashes with the first entry of
    // kManifest, the fragment shader is given a markdown file as its source, and 'except' is
    // refused after a file because only folders take it.
    const Case cases[] = {
        {"file docs/missing.md docs/missing.md", "manifest.txt:6: missing file '"},
        {"layouts other.dat no_such_folder", "manifest.txt:6: missing folder '"},
        {"fragment broken.spv docs/about.md", "manifest.txt:6: '"},
        {"image about.png docs/about.md", "manifest.txt:6: unknown kind 'image'"},
        {"file docs/about.md docs/about.md", "manifest.txt:6: entry 'docs/about.md' is named twice"},
        {"file only_a_name", "manifest.txt:6: expected '<kind> <entry name> <source>'"},
        {"file docs/a.md docs/about.md except docs/b.md", "manifest.txt:6: expected '<kind> <entry name> <source>'"},
        {"folder pages docs except", "manifest.txt:6: expected the paths a folder leaves out after 'except'"},
        {"installed fonts/a.ttf /no/such/a.ttf",
         "manifest.txt:6: missing file '/no/such/a.ttf': run scripts/install-deps.sh (as root) to install it"},
        {"installed fonts/a.ttf docs/about.md", "manifest.txt:6: an installed file is named by its absolute path"},
        {"built fonts/b.ttf no_such_output.ttf", "manifest.txt:6: missing file '"},
    };
    for (const Case &c : cases) {
        // The whole manifest is written anew for each case, so one case's faulty line never
        // carries over into the next.
        WriteText(manifest_, std::string(kManifest) + c.line + "\n");
        const PackRun run = Pack(manifest_, path_);
        EXPECT_EQ(run.status, 1) << c.line;
        // For the first case the text sought is the tool's name, the full path of manifest.txt,
        // then ":6: missing file '". The message may go on after that, so only its beginning is
        // fixed.
        EXPECT_NE(run.output.find(std::string("gmr_pack_resources: ") + folder_.file(c.message)), std::string::npos)
            << c.line << ": " << run.output;
        // No run in this test succeeds, so a file at this path could only be output from a failed
        // one.
        EXPECT_FALSE(std::filesystem::exists(path_)) << c.line;
    }
    // The name without .ini has 33 characters, two over the limit. The plain manifest is restored
    // first, so the layout's name is the only fault left.
    WriteText(folder_.file("layouts/A name far longer than thirty-one.ini"), "");
    WriteText(manifest_, kManifest);
    const PackRun run = Pack(manifest_, path_);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("layout name 'A name far longer than thirty-one' must have 1 to 31 characters"),
              std::string::npos) << run.output;
}

// Help pages and pictures: every file below the folder, named by its path below it, in path order;
// each folder is an input, so a page added anywhere packs again.
TEST_F(PackerTest, AFolderPacksEveryFileBelowItByItsPath)
{
    std::filesystem::create_directories(folder_.file("pages/images"));
    // A hidden folder holding a file whose own name isn't hidden: it must be left out because of
    // the folder above it.
    std::filesystem::create_directories(folder_.file("pages/.cache"));
    WriteText(folder_.file("pages/spawn_rate.md"), "# Spawn rate\n");
    WriteText(folder_.file("pages/about.md"), "# About\n");
    WriteText(folder_.file("pages/images/shot.png"), "png bytes");
    WriteText(folder_.file("pages/.hidden.md"), "left out");
    WriteText(folder_.file("pages/.cache/old.md"), "left out");
    WriteText(folder_.file("pages/DEVELOPERS.md"), "left out by name");
    WriteText(folder_.file("pages/images/DEVELOPERS.md"), "kept: only the named path is left out");
    // The excluded path is relative to the packed folder, so it drops pages/DEVELOPERS.md but not
    // the file of that name in images. The second line names a folder that doesn't exist: unlike a
    // missing layouts folder, it adds no entries and the run still succeeds.
    WriteText(manifest_, "folder docs pages except DEVELOPERS.md\nfolder more no_such_folder\n");
    const std::string dependencies = folder_.file("resources.pkg.d");
    const PackRun run = Pack(manifest_, path_, dependencies);
    ASSERT_EQ(run.status, 0) << run.output;

    gmr_package *package = gmr_editor::OpenResourcesPackage();
    ASSERT_NE(package, nullptr);
    std::vector<std::string> names;
    for (uint32_t i = 0; i < package->entries.data.current_size; ++i) names.push_back(package->entries.data.data[i].name);
    // The order is by byte value, so within images the capital D of DEVELOPERS.md comes before the
    // small s of shot.png.
    EXPECT_EQ(names, (std::vector<std::string>{"docs/about.md", "docs/images/DEVELOPERS.md", "docs/images/shot.png",
                                               "docs/spawn_rate.md"}));
    gmr_stream *stream = Stream("");
    ASSERT_TRUE(gmr_editor::ReadResourceFile("docs/images/shot.png", nullptr, stream));
    EXPECT_EQ(Text(*stream), "png bytes");

    // The folders are inputs; for the missing one, the folder it would appear in.
    std::string depends = " " + ReadText(dependencies) + " ";
    // Line continuations and line ends become spaces, so that each path stands between two spaces
    // and is matched whole. Without this the root, which is the beginning of the other paths,
    // would be found even if it weren't listed by itself.
    for (char &c : depends)
        if (c == '\\' || c == '\n') c = ' ';
    const std::string root = std::filesystem::path(folder_.file("pages")).parent_path().string();
    for (const std::string &input : {folder_.file("pages"), folder_.file("pages/images"), folder_.file("pages/about.md"), root})
        EXPECT_NE(depends.find(" " + input + " "), std::string::npos) << input << " in\n" << depends;

    // A folder line whose source is a file is an error, whereas a missing folder is not. The
    // output has another name because the package at path_ is still open.
    WriteText(manifest_, "folder docs pages/about.md\n");
    const PackRun file = Pack(manifest_, folder_.file("other.pkg"));
    EXPECT_EQ(file.status, 1);
    EXPECT_NE(file.output.find("is not a folder"), std::string::npos) << file.output;
}

// Shaders share declarations through files beside them; each included file is an input of the
// package, and one that is not there fails the shader with its path.
TEST_F(PackerTest, ShadersIncludeFilesBesideThemAndNameThemAsInputs)
{
    WriteText(folder_.file("shaders/half.glsl"), "float Half(float x) { return x * 0.5; }\n");
    WriteText(folder_.file("shaders/included.vert"),
              "#version 450\n#include \"half.glsl\"\nvoid main() { gl_Position = vec4(Half(1.0)); }\n");
    // The manifest names only the shader that includes half.glsl, so the included file can reach
    // the dependency list only through the compilation.
    WriteText(manifest_, std::string(kManifest) + "vertex included.spv shaders/included.vert\n");
    const std::string dependencies = folder_.file("resources.pkg.d");
    const PackRun run = Pack(manifest_, path_, dependencies);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(ReadText(dependencies).find(folder_.file("shaders/half.glsl")), std::string::npos);

    // The first run succeeded and left a package here. It is removed so that the last check speaks
    // of the failing run alone.
    std::filesystem::remove(path_);
    std::filesystem::remove(folder_.file("shaders/half.glsl"));
    const PackRun missing = Pack(manifest_, path_);
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.output.find("does not compile"), std::string::npos) << missing.output;
    EXPECT_NE(missing.output.find(folder_.file("shaders/half.glsl")), std::string::npos) << missing.output;
    EXPECT_FALSE(std::filesystem::exists(path_));
}

//-----------------------------------------------------------------------------
// Shaders on the device
//-----------------------------------------------------------------------------

class ResourceShaderTest : public PackerTest, public kiln_test::DeviceFixture {
protected:
    // Both bases have state to prepare: the library and source tree first, then the device with
    // validation on. If an assertion fails here, GoogleTest skips the test body but still calls
    // TearDown.
    void SetUp() override
    {
        PackerTest::SetUp();
        ASSERT_TRUE(Begin("gmr_resources"));
        ASSERT_NE(CreateDevice(KILN_DEVICE_VALIDATION), nullptr);
    }
    // The reverse of SetUp: the device is ended while the library still runs, before the base
    // shuts it down and checks its closing message.
    void TearDown() override
    {
        End();
        PackerTest::TearDown();
    }
};

TEST_F(ResourceShaderTest, ASpirvEntryBecomesAShaderOfItsNameAndKind)
{
    // SetUp writes the sources but packs nothing, so there is no package to open and the handle
    // comes back empty.
    EXPECT_EQ(gmr_editor::LoadShaderFromResources(device_, "shaders/tri.vert", "tri.spv", 0).value, 0u)
        << "no package yet";
    const PackRun run = Pack(manifest_, path_);
    ASSERT_EQ(run.status, 0) << run.output;

    // The disk path names a file that doesn't exist, yet the shader is made: its code comes from
    // the package entry.
    kiln_shader_handle handle = gmr_editor::LoadShaderFromResources(device_, "shaders/no_such.vert", "tri.spv", 0);
    kiln_shader *shader = (kiln_shader *)kiln_ResolveHandleIfSet(handle);
    ASSERT_NE(shader, nullptr);
    EXPECT_STREQ(shader->name, "tri.spv");
    EXPECT_EQ(shader->stage, (uint32_t)KILN_SHADER_STAGE_VERTEX);
    const gmr_package_entry *entry = gmr_GetPackageEntry(gmr_editor::resources_package, "tri.spv");
    ASSERT_NE(entry, nullptr);
    // The sizes must agree before the bytes are compared, or memcmp could read past the shorter
    // buffer; hence an assertion that stops the test.
    ASSERT_EQ(shader->spirv_size, entry->size);
    EXPECT_EQ(memcmp(shader->spirv, entry->data.data, entry->size), 0);

    // Neither name is in the package. Both parts of the handle are checked, as a failed load must
    // return one that is wholly empty.
    for (const char *name : {"absent.spv", "docs/missing.md"}) {
        const kiln_shader_handle empty = gmr_editor::LoadShaderFromResources(device_, "", name, 1);
        EXPECT_EQ(empty.value, 0u) << name;
        EXPECT_EQ(empty.store, nullptr) << name;
    }
    // The entry exists and the package is open, so it is the null device alone that makes this
    // call return an empty handle.
    EXPECT_EQ(gmr_editor::LoadShaderFromResources(nullptr, "", "tri.spv", 0).value, 0u);
}

} // namespace

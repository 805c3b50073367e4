// Folders and file names: the pure helpers on a table of paths, the user folder under each of
// its environment sources, and the folder a save dialog starts in.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "editor_fixture.h"

namespace {

using namespace gmr_editor;

// Checks the path helpers first on literal strings, then GetUserFolder and GetDialogFolder against
// real folders under a TempFolder. The expected folders end in a separator, so callers can append
// a file name directly; GetUserFolder's empty string is the exception and reports failure. The
// folder tests steer their subject through environment variables, which are shared by the whole
// process, so each setting sits in a ScopedEnvironment limited to its own block. The DialogFolder
// tests add an editor with an open library, whose file_path decides whether the environment is
// consulted.
struct NameCase {
    const char *path;
    const char *extension;
    const char *file_name;
};

TEST(FileNames, ExtensionAndFileNameOfPaths)
{
    // The last separator of either kind ends the folder part, so the dot in "j.doe" gives "lib" no
    // extension. An extension of 15 characters is kept whole, while one of 16 comes back empty
    // instead of cut.
    const NameCase cases[] = {
        {"archive.tar.gz", "gz", "archive.tar.gz"},
        {"README", "", "README"},
        {"shape.PNG", "PNG", "shape.PNG"},
        {"name.", "", "name."},
        {".hidden", "hidden", ".hidden"},
        {"/home/j.doe/lib", "", "lib"},
        {"C:\\Users\\j.doe\\lib", "", "lib"},
        {"C:\\Tools\\Editor.exe", "exe", "Editor.exe"},
        {"/a/b/effects.gmr_r", "gmr_r", "effects.gmr_r"},
        {"/a/mixed\\sep/file.png", "png", "file.png"},
        {"folder/", "", ""},
        {"file.png", "png", "file.png"},
        {"/file.png", "png", "/file.png"}, // the first character is never a separator
        {"x", "", "x"},
        {"", "", ""},
        {"clip.fifteen_chars_x", "fifteen_chars_x", "clip.fifteen_chars_x"},
        {"clip.sixteen_chars_xy", "", "clip.sixteen_chars_xy"},
    };
    for (const NameCase &c : cases) {
        SCOPED_TRACE(c.path);
        FileExtension extension = GetFileExtension(c.path);
        EXPECT_STREQ(extension.c_str(), c.extension);
        // The size counts the terminator: "gz" has size 3 and an empty extension has size 1.
        EXPECT_EQ(extension.size, strlen(c.extension) + 1);
        gmr_str256 name = FileNameFromPath(c.path);
        EXPECT_STREQ(name.c_str(), c.file_name);
        EXPECT_EQ(name.size, strlen(c.file_name) + 1);
    }
}

TEST(FileNames, LongFileNameKeepsItsFirst255Characters)
{
    std::string long_name(300, 'n');
    std::string path = "/data/" + long_name;
    gmr_str256 name = FileNameFromPath(path.c_str());
    EXPECT_EQ(std::string(name.c_str()), long_name.substr(0, 255));
    // 255 characters plus the terminator; the other 45 of the 300 are dropped.
    EXPECT_EQ(name.size, 256u);
}

TEST(FileNames, ProgramFolderFromExecutablePath)
{
    // The folder keeps its final separator, and a path without one gives "./".
    const struct {
        const char *path;
        const char *folder;
    } cases[] = {
        {"C:\\Tools\\Editor.exe", "C:\\Tools\\"},
        {"/opt/glimmora/bin/GmrEditor", "/opt/glimmora/bin/"},
        {"/opt/a\\b/GmrEditor", "/opt/a\\b/"},
        {"GmrEditor", "./"},
        {"", "./"},
    };
    for (const auto &c : cases) EXPECT_EQ(ProgramFolderFromPath(c.path, (int64_t)strlen(c.path)), c.folder) << c.path;
    std::string too_long = "/" + std::string(kMaxSystemPath, 'p');
    // A length equal to kMaxSystemPath is already too long. The text starts with "/", so the
    // fallback comes from the length, not from a lack of separators.
    EXPECT_EQ(ProgramFolderFromPath(too_long.c_str(), kMaxSystemPath), "./");
    // A negative length also selects the fallback, although the text itself has a folder.
    EXPECT_EQ(ProgramFolderFromPath("/bin/x", -1), "./");

    std::string folder = GetProgramFolder();
    ASSERT_EQ(folder.back(), '/');
    EXPECT_TRUE(std::filesystem::is_directory(folder)) << folder;
}

TEST(UserFolder, FollowsTheEnvironmentAndCreatesItsFolder)
{
    TempFolder root;
    std::string local = root.file("local"), xdg = root.file("xdg"), home = root.file("home");
    {
        // All three sources are set, so the result shows that LOCALAPPDATA wins.
        ScopedEnvironment a("LOCALAPPDATA", local.c_str()), b("XDG_DATA_HOME", xdg.c_str()), c("HOME", home.c_str());
        EXPECT_EQ(GetUserFolder(), local + "/GmrEditor/");
        EXPECT_TRUE(std::filesystem::is_directory(local + "/GmrEditor"));
        // An existing folder is no failure.
        EXPECT_EQ(GetUserFolder(), local + "/GmrEditor/");
    }
    {
        // The trailing slash in the variable must not be doubled in the result.
        ScopedEnvironment a("LOCALAPPDATA", nullptr), b("XDG_DATA_HOME", (xdg + "/").c_str()), c("HOME", home.c_str());
        EXPECT_EQ(GetUserFolder(), xdg + "/GmrEditor/");
    }
    {
        // An empty variable counts as unset, and only the HOME source adds "/.local/share".
        ScopedEnvironment a("LOCALAPPDATA", ""), b("XDG_DATA_HOME", nullptr), c("HOME", home.c_str());
        EXPECT_EQ(GetUserFolder(), home + "/.local/share/GmrEditor/");
    }
}

TEST(UserFolder, EmptyOnFailure)
{
    TempFolder root;
    std::string blocked = root.file("blocked");
    // A regular file at the base path makes creating GmrEditor beneath it fail.
    WriteText(blocked + "", "a file where a folder must go");
    std::string too_long = root.file(std::string(kMaxSystemPath, 'l'));
    const char *failing[] = {blocked.c_str(), too_long.c_str()};
    for (const char *base : failing) {
        ScopedEnvironment a("LOCALAPPDATA", base);
        EXPECT_EQ(GetUserFolder(), "") << base;
    }
    ScopedEnvironment a("LOCALAPPDATA", nullptr), b("XDG_DATA_HOME", nullptr), c("HOME", nullptr);
    EXPECT_EQ(GetUserFolder(), "");
}

class DialogFolder : public EditorTest
{
protected:
    // Declared before the two paths because members initialise in declaration order and both
    // initialisers call root.file.
    TempFolder root;
    std::string documents = root.file("Documents");
    std::string library_folder = root.file("libraries");

    void SetUp() override
    {
        EditorTest::SetUp();
        std::filesystem::create_directories(documents);
        std::filesystem::create_directories(library_folder);
        // The slash is added by hand to match the form GetUserFolder returns.
        editor->user_folder = root.file("user") + "/";
        editor->current_library = gmr_CreateLibrary();
    }
    void TearDown() override
    {
        // SetUp created this library for the test, so it is freed here, while the editor that
        // points to it is still available.
        gmr_FreeLibrary(editor->current_library);
        EditorTest::TearDown();
    }
};

TEST_F(DialogFolder, SavedLibraryStartsInItsOwnFolder)
{
    // No fire.gmr is written: the existing folder is enough. Documents is also valid here, which
    // shows that the library's folder takes precedence.
    std::string path = library_folder + "/fire.gmr";
    editor->current_library->file_path.set_string(path.c_str());
    ScopedEnvironment d("XDG_DOCUMENTS_DIR", documents.c_str());
    EXPECT_EQ(editor->GetDialogFolder(), library_folder + "/");
}

TEST_F(DialogFolder, UnsavedLibraryStartsInDocumentsElseTheUserFolder)
{
    {
        ScopedEnvironment d("XDG_DOCUMENTS_DIR", documents.c_str());
        EXPECT_EQ(editor->GetDialogFolder(), documents + "/");
    }
    {
        // With no XDG_DOCUMENTS_DIR the folder is "Documents" under HOME, here the test's root.
        ScopedEnvironment d("XDG_DOCUMENTS_DIR", nullptr), h("HOME", root.file("").c_str());
        EXPECT_EQ(editor->GetDialogFolder(), documents + "/");
    }
    // A Documents folder that cannot take a file: here one that does not exist.
    ScopedEnvironment d("XDG_DOCUMENTS_DIR", root.file("no_documents").c_str());
    EXPECT_EQ(editor->GetDialogFolder(), editor->user_folder);
}

TEST_F(DialogFolder, LibraryInAMissingFolderFallsBackToDocuments)
{
    // The "gone" folder is not created, so the library's path cannot be used.
    std::string path = root.file("gone") + "/fire.gmr";
    editor->current_library->file_path.set_string(path.c_str());
    ScopedEnvironment d("XDG_DOCUMENTS_DIR", (documents + "/").c_str());
    EXPECT_EQ(editor->GetDialogFolder(), documents + "/");
}

} // namespace

// The editor's file dialog: the tests' hook answering on the next frame, the dialog itself driven
// headless with typed keys in a temporary folder tree (typed folders, filtered listing, Open,
// Cancel, Save with its extension, missing folders and the question before replacing), the
// paths it resolves, its place above a popup already open, and one look at it in the real editor.

#include <gtest/gtest.h>

#include <GLFW/glfw3.h>
#include <imgui.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "device_fixture.h"
#include "editor/shell/editor.h"
#include "editor/files/file_dialog.h"
#include "editor/ui/imgui_adapter.h"
#include "editor/ui/item_registry.h"
#include "editor_fixture.h"
#include "headless_imgui.h"

namespace {

namespace fs = std::filesystem;
using gmr_editor::FileDialogRequest;
using gmr_editor::FileDialogState;
using gmr_editor::Key;

// Every answer a dialog gave, in order.
struct Answers {
    std::vector<std::string> paths;
    gmr_editor::FileDialogAnswer Record()
    {
        return [this](gmr_editor::Editor &, const std::string &path) { paths.push_back(path); };
    }
};

FileDialogRequest LibraryRequest(bool save, const std::string &default_path)
{
    FileDialogRequest request;
    request.save = save;
    request.title = save ? "Save effect library" : "Load Effect Library";
    request.default_path = default_path;
    request.patterns = save ? std::vector<std::string>{"*.gmr"} : std::vector<std::string>{"*.zip", "*.gmr"};
    request.description = "Glimmora Files";
    return request;
}

// The dialog's window when it is drawn this frame, centred on the display and inside it.
ImGuiWindow *ShownCentred(const char *name)
{
    ImGuiWindow *window = ImGui::FindWindowByName(name);
    EXPECT_NE(window, nullptr) << name;
    if (!window) return nullptr;
    EXPECT_TRUE(window->Active);
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    EXPECT_NEAR(window->Pos.x + window->Size.x * 0.5f, display.x * 0.5f, 1.0f) << "centred";
    EXPECT_NEAR(window->Pos.y + window->Size.y * 0.5f, display.y * 0.5f, 1.0f);
    EXPECT_LE(window->Size.x, display.x);
    EXPECT_LE(window->Size.y, display.y);
    return window;
}

void Touch(const fs::path &path, size_t size = 1) { WriteText(path.string(), std::string(size, 'x')); }

// A tree to browse:
//   effects/  a.gmr  B.GMR  notes.txt  .hidden.gmr  sub/  .git/
//   other.zip  readme.md
class FileDialogTest : public EditorTest
{
protected:
    ImGuiContext *imgui = nullptr;
    TempFolder tree;
    fs::path root;
    Answers answers;

    void SetUp() override
    {
        EditorTest::SetUp();
        imgui = CreateHeadlessImGui(editor->layout);
        editor->ui_scale = 1.0f;
        ImGuiIO &io = ImGui::GetIO();
        // The platform backend maps these in the program.
        io.KeyMap[ImGuiKey_Enter] = gmr_editor::Key_Enter;
        io.KeyMap[ImGuiKey_Escape] = gmr_editor::Key_Escape;
        io.KeyMap[ImGuiKey_Backspace] = gmr_editor::Key_Backspace;
        io.KeyMap[ImGuiKey_Tab] = gmr_editor::Key_Tab;
        gmr_editor::EnableItemRegistry(true);
        root = fs::path(tree.file("")).lexically_normal().parent_path();
        fs::create_directories(root / "effects" / "sub");
        fs::create_directories(root / "effects" / ".git");
        Touch(root / "effects" / "a.gmr", 2048);
        Touch(root / "effects" / "B.GMR");
        Touch(root / "effects" / "notes.txt");
        Touch(root / "effects" / ".hidden.gmr");
        Touch(root / "other.zip");
        Touch(root / "readme.md");
    }

    void TearDown() override
    {
        gmr_editor::file_dialog_test_hook = nullptr;
        gmr_editor::EnableItemRegistry(false);
        editor->file_dialog.reset();
        ImGui::DestroyContext(imgui);
        EditorTest::TearDown();
    }

    // One interface frame: input, then the dialog as DrawUI draws it, then `after` (the frame's
    // later popups).
    void Frame(const std::function<void()> &after = {})
    {
        ImGui::NewFrame();
        editor->DrawFileDialog();
        if (after) after();
        ImGui::Render();
        ImGuiIO &io = ImGui::GetIO();
        for (bool &key : io.KeysDown) key = false;
        io.MouseDown[0] = false;
    }
    void Frames(int count)
    {
        for (int i = 0; i < count; ++i) Frame();
    }
    void Type(const char *text)
    {
        ImGui::GetIO().AddInputCharactersUTF8(text);
        Frame();
    }
    void Press(Key key)
    {
        ImGui::GetIO().KeysDown[key] = true;
        Frame();
        Frame();
    }
    // Types into the path field (emptied first) and presses Enter.
    void Enter(const char *text)
    {
        for (int i = 0; i < 64; ++i) {
            ImGui::GetIO().KeysDown[gmr_editor::Key_Backspace] = true;
            Frame();
        }
        Type(text);
        Press(gmr_editor::Key_Enter);
    }
    void Click(const std::string &item, int clicks = 1)
    {
        ImVec2 min, max;
        ASSERT_TRUE(gmr_editor::FindItemRect(item.c_str(), &min, &max)) << item;
        ImGuiIO &io = ImGui::GetIO();
        io.MousePos = ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f);
        // Long enough after any earlier click that this one starts afresh, not as its repeat.
        io.DeltaTime = 1.0f;
        Frame();
        io.DeltaTime = 1.0f / 60.0f;
        for (int i = 0; i < clicks; ++i) {
            io.MouseDown[0] = true;
            Frame();
            Frame(); // released: a button acts
        }
    }
    static std::string Row(const char *name) { return std::string(gmr_editor::kFileDialogRowItem) + name; }
    fs::path Under(const char *relative) const { return *relative ? root / relative : root; }
    // The windows of the open popups, bottom first.
    static std::vector<std::string> OpenPopups()
    {
        std::vector<std::string> names;
        for (const ImGuiPopupData &popup : ImGui::GetCurrentContext()->OpenPopupStack)
            names.push_back(popup.Window ? popup.Window->Name : "?");
        return names;
    }

    FileDialogState &State() { return *editor->file_dialog; }
    std::vector<std::string> Listed()
    {
        std::vector<std::string> names;
        for (const gmr_editor::FileDialogEntry &entry : State().entries) names.push_back(entry.name + (entry.folder ? "/" : ""));
        return names;
    }
};

TEST_F(FileDialogTest, HookAnswersOnTheNextFrameAndEmptyIsCancel)
{
    for (const char *reply : {"/somewhere/chosen.gmr", ""}) {
        std::vector<std::string> asked;
        gmr_editor::file_dialog_test_hook = [&](const FileDialogRequest &request) -> std::optional<std::string> {
            asked.push_back(request.title);
            return std::string(reply);
        };
        answers.paths.clear();
        editor->OpenFileDialog(LibraryRequest(false, ""), answers.Record());
        EXPECT_TRUE(editor->FileDialogOpen());
        EXPECT_TRUE(answers.paths.empty()) << "never inside OpenFileDialog";
        Frame();
        EXPECT_EQ(asked, std::vector<std::string>{"Load Effect Library"});
        EXPECT_EQ(answers.paths, std::vector<std::string>{reply});
        EXPECT_FALSE(editor->FileDialogOpen());
        EXPECT_TRUE(OpenPopups().empty()) << "the hook shows no window";
    }
}

// A request made while another shows is not lost: it shows after the first is answered, and an
// answer that opens a new dialog gets it on a later frame.
TEST_F(FileDialogTest, RequestsWaitForTheDialogBeforeThem)
{
    int asked = 0;
    gmr_editor::file_dialog_test_hook = [&](const FileDialogRequest &request) -> std::optional<std::string> {
        ++asked;
        return request.title;
    };
    FileDialogRequest first = LibraryRequest(false, ""), second = LibraryRequest(true, "");
    editor->OpenFileDialog(first, [&](gmr_editor::Editor &e, const std::string &path) {
        answers.paths.push_back(path);
        FileDialogRequest third;
        third.title = "third";
        e.OpenFileDialog(third, answers.Record());
    });
    editor->OpenFileDialog(second, answers.Record());
    Frame();
    EXPECT_EQ(answers.paths, std::vector<std::string>{"Load Effect Library"});
    Frame();
    Frame();
    EXPECT_EQ(answers.paths, (std::vector<std::string>{"Load Effect Library", "Save effect library", "third"}));
    EXPECT_EQ(asked, 3);
    EXPECT_FALSE(editor->FileDialogOpen());
}

TEST_F(FileDialogTest, OpenDialogDrivenByTypedInput)
{
    editor->OpenFileDialog(LibraryRequest(false, root.string() + "/"), answers.Record());
    Frames(3);
    ASSERT_TRUE(editor->FileDialogOpen());
    ImGuiWindow *window = ShownCentred("Load Effect Library###gmr_file_dialog");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(State().folder, root);
    EXPECT_EQ(Listed(), (std::vector<std::string>{"effects/", "other.zip"}));

    // The listing is read once per folder, not each frame.
    const uint64_t reads = State().folder_reads;
    Frames(5);
    EXPECT_EQ(State().folder_reads, reads);

    Enter("effects");
    EXPECT_TRUE(answers.paths.empty());
    EXPECT_EQ(State().folder, root / "effects");
    EXPECT_EQ(State().folder_reads, reads + 1);
    EXPECT_EQ(Listed(), (std::vector<std::string>{"sub/", "a.gmr", "B.GMR"})) << "folders first, by name, any case";
    EXPECT_TRUE(State().field.empty());

    // Every file shows under "All Files".
    State().filter = 1;
    State().listing_stale = true;
    Frame();
    EXPECT_EQ(Listed(), (std::vector<std::string>{"sub/", "a.gmr", "B.GMR", "notes.txt"}));

    Enter("missing.gmr");
    EXPECT_TRUE(answers.paths.empty());
    EXPECT_EQ(State().message, "There is no file \"missing.gmr\".");

    Enter("B.GMR");
    EXPECT_EQ(answers.paths, std::vector<std::string>{(root / "effects" / "B.GMR").string()});
    EXPECT_FALSE(editor->FileDialogOpen());
    Frame();
    EXPECT_FALSE(window->Active) << "the window closes with its answer";

    // Cancel, by its button and by Escape, answers "".
    for (int by_escape = 0; by_escape < 2; ++by_escape) {
        answers.paths.clear();
        editor->OpenFileDialog(LibraryRequest(false, root.string()), answers.Record());
        Frames(3);
        Type("other.zip");
        if (by_escape) Press(gmr_editor::Key_Escape);
        else Click(gmr_editor::kFileDialogCancelItem);
        EXPECT_EQ(answers.paths, std::vector<std::string>{""}) << by_escape;
        EXPECT_FALSE(editor->FileDialogOpen());
    }
}

// Sized by the interface scale, never past the screen.
TEST_F(FileDialogTest, SizedByTheInterfaceScaleWithinTheScreen)
{
    const struct {
        float scale;
        ImVec2 size;
    } cases[] = {{1.0f, {760, 520}}, {1.25f, {950, 648}}, {3.0f, {1152, 648}}};
    for (const auto &c : cases) {
        editor->ui_scale = c.scale;
        editor->OpenFileDialog(LibraryRequest(false, root.string()), answers.Record());
        Frames(2);
        ImGuiWindow *window = ImGui::FindWindowByName("Load Effect Library###gmr_file_dialog");
        ASSERT_NE(window, nullptr);
        EXPECT_NEAR(window->Size.x, c.size.x, 0.5f) << c.scale;
        EXPECT_NEAR(window->Size.y, c.size.y, 0.5f) << c.scale;
        Press(gmr_editor::Key_Escape);
        Frame();
    }
}

TEST_F(FileDialogTest, SaveDialogAppendsTheExtensionRefusesMissingFoldersAndAsksBeforeReplacing)
{
    editor->OpenFileDialog(LibraryRequest(true, (root / "effects" / "Untitled.gmr").string()), answers.Record());
    Frames(3);
    EXPECT_EQ(State().folder, root / "effects");
    EXPECT_EQ(State().field, "Untitled.gmr") << "the default name is offered";

    // Typing replaces the offered name.
    Type("missing/new");
    Press(gmr_editor::Key_Enter);
    EXPECT_TRUE(answers.paths.empty());
    EXPECT_EQ(State().message, "The folder \"missing\" does not exist.");

    // An existing file is asked about; Back keeps the dialog, Enter on the question replaces.
    Enter("a");
    EXPECT_TRUE(answers.paths.empty());
    EXPECT_EQ(State().replace_path, (root / "effects" / "a.gmr").string());
    Press(gmr_editor::Key_Escape);
    EXPECT_TRUE(editor->FileDialogOpen()) << "Escape leaves the question, not the dialog";
    EXPECT_TRUE(State().replace_path.empty());
    Press(gmr_editor::Key_Enter);
    EXPECT_EQ(State().replace_path, (root / "effects" / "a.gmr").string());
    Click(gmr_editor::kFileDialogReplaceItem);
    EXPECT_EQ(answers.paths, std::vector<std::string>{(root / "effects" / "a.gmr").string()});

    answers.paths.clear();
    editor->OpenFileDialog(LibraryRequest(true, (root / "effects").string()), answers.Record());
    Frames(3);
    Enter("fresh");
    EXPECT_EQ(answers.paths, std::vector<std::string>{(root / "effects" / "fresh.gmr").string()});
    EXPECT_FALSE(fs::exists(root / "effects" / "fresh.gmr")) << "the dialog only names the file";

    // Browsing with the mouse keeps the name to save under.
    answers.paths.clear();
    editor->OpenFileDialog(LibraryRequest(true, (root / "Untitled.gmr").string()), answers.Record());
    Frames(3);
    Click(Row("effects"), 2);
    Click(Row("sub"), 2);
    EXPECT_EQ(State().folder, root / "effects" / "sub");
    Click(gmr_editor::kFileDialogParentItem);
    EXPECT_EQ(State().folder, root / "effects");
    Click(gmr_editor::kFileDialogOkItem);
    EXPECT_EQ(answers.paths, std::vector<std::string>{(root / "effects" / "Untitled.gmr").string()});
}

// In an open dialog a click on a file names it, a double-click opens it, and a folder entered
// with the mouse forgets the name.
TEST_F(FileDialogTest, OpenDialogByMouse)
{
    editor->OpenFileDialog(LibraryRequest(false, (root / "effects").string()), answers.Record());
    Frames(3);
    Click(Row("B.GMR"));
    EXPECT_EQ(State().field, "B.GMR");
    Click(Row("sub"), 2);
    EXPECT_EQ(State().folder, root / "effects" / "sub");
    EXPECT_TRUE(State().field.empty());
    Click(gmr_editor::kFileDialogParentItem);
    Click(Row("a.gmr"), 2);
    EXPECT_EQ(answers.paths, std::vector<std::string>{(root / "effects" / "a.gmr").string()});
}

struct SubmitCase {
    bool save;
    const char *typed;
    const char *answer;  // relative to the tree; nullptr: no answer
    const char *folder;  // where the dialog is afterwards, relative to the tree
    const char *message; // a prefix of the line shown; "" for none
};

// What OK does with typed text, from the folder "effects", with $HOME at the tree's root.
TEST_F(FileDialogTest, TypedPathsResolve)
{
    ScopedEnvironment home("HOME", root.string().c_str());
    const SubmitCase cases[] = {
        {false, "a.gmr", "effects/a.gmr", "effects", ""},
        {false, "  a.gmr  ", "effects/a.gmr", "effects", ""},
        {false, "~/other.zip", "other.zip", "effects", ""},
        {false, "../readme.md", "readme.md", "effects", ""}, // filters only hide; a typed name opens
        {false, "~", nullptr, "", ""},
        {false, "sub/", nullptr, "effects/sub", ""},
        {false, "sub/../..", nullptr, "", ""},
        {false, "sub", nullptr, "effects/sub", ""},
        {false, "sub/nothing.gmr", nullptr, "effects", "There is no file"},
        {false, "", nullptr, "effects", "Choose a file"},
        {true, "new", "effects/new.gmr", "effects", ""},
        {true, "new.txt", "effects/new.txt", "effects", ""},
        {true, "~/top", "top.gmr", "effects", ""},
        {true, "sub/deeper", "effects/sub/deeper.gmr", "effects", ""},
        {true, "gone/new", nullptr, "effects", "The folder"},
        {true, "B.GMR", nullptr, "effects", ""}, // asks first
    };
    for (const SubmitCase &c : cases) {
        FileDialogState state;
        state.request = LibraryRequest(c.save, "");
        gmr_editor::ChangeFileDialogFolder(state, root / "effects");
        state.field = c.typed;
        const std::optional<std::string> answer = gmr_editor::SubmitFileDialog(state);
        SCOPED_TRACE(c.typed);
        if (c.answer) EXPECT_EQ(answer.value_or("(none)"), Under(c.answer).string());
        else EXPECT_FALSE(answer.has_value());
        EXPECT_EQ(state.folder, Under(c.folder));
        EXPECT_EQ(state.message.substr(0, strlen(c.message)), c.message) << state.message;
    }
}

TEST_F(FileDialogTest, StartFolderComesFromTheDefaultPathElseHome)
{
    ScopedEnvironment home("HOME", root.string().c_str());
    struct Case {
        std::string default_path;
        fs::path folder;
        std::string field;
    };
    const Case cases[] = {
        {(root / "effects" / "Untitled.gmr").string(), root / "effects", "Untitled.gmr"},
        {(root / "effects").string(), root / "effects", ""},
        {"~/effects/", root / "effects", ""},
        {(root / "gone" / "Untitled.gmr").string(), root, "Untitled.gmr"}, // the name is still offered
        {"", root, ""},
    };
    for (const Case &c : cases) {
        FileDialogState state;
        state.request = LibraryRequest(true, c.default_path);
        gmr_editor::StartFileDialog(state);
        EXPECT_EQ(state.folder, c.folder) << c.default_path;
        EXPECT_EQ(state.field, c.field) << c.default_path;
    }
}

// A folder that cannot be read is a line in the dialog; the dialog still works from there.
TEST_F(FileDialogTest, UnreadableFolderIsALineNotAFault)
{
    editor->OpenFileDialog(LibraryRequest(false, root.string()), answers.Record());
    Frames(3);
    // As when a folder is removed between choosing it and reading it.
    gmr_editor::ChangeFileDialogFolder(State(), root / "doomed");
    Frames(2);
    ASSERT_TRUE(editor->FileDialogOpen());
    EXPECT_EQ(State().folder, root / "doomed");
    EXPECT_TRUE(State().entries.empty());
    EXPECT_EQ(State().listing_error.rfind("This folder cannot be read: ", 0), 0u) << State().listing_error;
    Enter("..");
    EXPECT_EQ(State().folder, root);
    EXPECT_TRUE(State().listing_error.empty());
}

// A request with several filters offers each of them in its order and then "All Files", the first
// chosen; choosing one lists only its files.
TEST_F(FileDialogTest, SeveralFiltersAreOfferedInOrderTheFirstChosen)
{
    fs::create_directories(root / "images");
    for (const char *name : {"glow.png", "smoke.jpg", "FLAME.PNG", "sheet.gif"}) Touch(root / "images" / name);
    FileDialogRequest request;
    request.title = "Load Particle Shape";
    request.default_path = (root / "images").string() + "/";
    request.description = "Image Files (*.png; *.jpg)";
    request.patterns = {"*.png", "*.jpg"};
    request.more_filters = {{"PNG Files (*.png)", {"*.png"}}, {"JPEG Files (*.jpg)", {"*.jpg"}}};
    editor->OpenFileDialog(request, answers.Record());
    Frames(3);
    EXPECT_EQ(State().filter, 0);
    EXPECT_EQ(Listed(), (std::vector<std::string>{"FLAME.PNG", "glow.png", "smoke.jpg"}));

    const struct {
        const char *label;
        int32_t filter;
        std::vector<std::string> listed;
    } choices[] = {
        {"PNG Files (*.png)", 1, {"FLAME.PNG", "glow.png"}},
        {"JPEG Files (*.jpg)", 2, {"smoke.jpg"}},
        {"All Files (*)", 3, {"FLAME.PNG", "glow.png", "sheet.gif", "smoke.jpg"}},
        {"Image Files (*.png; *.jpg)", 0, {"FLAME.PNG", "glow.png", "smoke.jpg"}},
    };
    for (const auto &choice : choices) {
        SCOPED_TRACE(choice.label);
        Click(gmr_editor::kFileDialogFilterItem);
        Frames(2); // the list settles where it is drawn
        // Every choice is in the list, top to bottom in the request's order.
        float last_top = -1.0f;
        for (const char *label : {"Image Files (*.png; *.jpg)", "PNG Files (*.png)", "JPEG Files (*.jpg)", "All Files (*)"}) {
            ImVec2 min, max;
            ASSERT_TRUE(gmr_editor::FindItemRect((std::string(gmr_editor::kFileDialogFilterChoiceItem) + label).c_str(), &min, &max))
                << label;
            EXPECT_GT(min.y, last_top) << label;
            last_top = min.y;
        }
        Click(std::string(gmr_editor::kFileDialogFilterChoiceItem) + choice.label);
        Frame();
        EXPECT_EQ(State().filter, choice.filter);
        EXPECT_EQ(Listed(), choice.listed);
    }
    EXPECT_TRUE(answers.paths.empty());
}

TEST(FileDialogFilters, LabelsAndTheExtensionASaveTakes)
{
    const struct {
        gmr_editor::FileDialogFilter filter;
        const char *label;
    } labels[] = {
        {{"Glimmora Files", {"*.zip", "*.gmr"}}, "Glimmora Files (*.zip, *.gmr)"},
        {{"Image Files (*.png; *.jpg)", {"*.png", "*.jpg"}}, "Image Files (*.png; *.jpg)"}, // names its patterns
        {{"", {"*.gmr"}}, "*.gmr"},
    };
    for (const auto &c : labels) EXPECT_EQ(gmr_editor::FileDialogFilterLabel(c.filter), c.label);

    FileDialogRequest request;
    request.save = true;
    request.patterns = {"*.gmr"};
    request.description = "Glimmora Files";
    request.more_filters = {{"Without patterns", {}}, {"Text Files", {"*.txt"}}, {"Anything", {"*"}}};
    const std::vector<gmr_editor::FileDialogFilter> filters = gmr_editor::FileDialogFilters(request);
    ASSERT_EQ(filters.size(), 3u) << "a filter without patterns is left out";
    EXPECT_EQ(filters[0].description, "Glimmora Files");
    EXPECT_EQ(filters[1].description, "Text Files");

    // The chosen filter's extension; the first one's under "All Files"; none for a wildcard.
    TempFolder folder;
    const fs::path here = fs::path(folder.file("")).lexically_normal().parent_path();
    const struct {
        int32_t filter;
        const char *answer;
    } saves[] = {{0, "new.gmr"}, {1, "new.txt"}, {2, "new"}, {3, "new.gmr"}};
    for (const auto &c : saves) {
        FileDialogState state;
        state.request = request;
        gmr_editor::ChangeFileDialogFolder(state, here);
        state.filter = c.filter;
        state.field = "new";
        EXPECT_EQ(gmr_editor::SubmitFileDialog(state).value_or("(none)"), (here / c.answer).string()) << c.filter;
    }
}

TEST(FilePatterns, MatchIgnoringCase)
{
    struct Case {
        const char *name, *pattern;
        bool match;
    };
    const Case cases[] = {
        {"effects.gmr", "*.gmr", true},   {"EFFECTS.GMR", "*.gmr", true},   {"effects.gmr_r", "*.gmr", false},
        {"effects.gmr.bak", "*.gmr", false}, {".gmr", "*.gmr", true},       {"gmr", "*.gmr", false},
        {"a.png", "*.p?g", true},         {"a.pg", "*.p?g", false},         {"anything", "*", true},
        {"", "*", true},                  {"x.tar.gz", "*.tar.*", true},    {"abcabd", "*abd", true},
        {"name", "name", true},           {"name", "", false},
    };
    for (const Case &c : cases) EXPECT_EQ(gmr_editor::MatchesFilePattern(c.name, c.pattern), c.match) << c.name << " " << c.pattern;
}

// The dialog asked for by a question in a popup opens above it: both stay open, and Escape
// closes the dialog only, even with the close-popups request it raises later in that frame.
TEST_F(FileDialogTest, OpensAbovePopupAlreadyOpenAndLeavesItOpen)
{
    bool raise_request = false;
    auto question = [&] {
        // As the unsaved-changes popup draws after the dialog in the interface frame.
        if (!ImGui::IsPopupOpen("Are you sure?##confirm")) ImGui::OpenPopup("Are you sure?##confirm");
        if (ImGui::BeginPopupModal("Are you sure?##confirm", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
            ImGui::TextUnformatted("There are unsaved changes");
            if (editor->close_popups_request) {
                editor->close_popups_request = false;
                ImGui::CloseCurrentPopup();
            }
            ImGui::EndPopup();
        }
        if (raise_request) editor->close_popups_request = true; // what Escape does at the frame's end
    };
    Frame(question);
    Frame(question);
    editor->OpenFileDialog(LibraryRequest(true, root.string()), answers.Record());
    for (int i = 0; i < 4; ++i) Frame(question);
    EXPECT_EQ(OpenPopups(), (std::vector<std::string>{"Are you sure?##confirm", "Save effect library###gmr_file_dialog"}));
    EXPECT_EQ(ImGui::GetTopMostPopupModal(), ImGui::FindWindowByName("Save effect library###gmr_file_dialog"))
        << "the dialog takes the input";

    Type("kept");
    EXPECT_EQ(State().field, "kept") << "typing reaches the dialog's field";

    ImGui::GetIO().KeysDown[gmr_editor::Key_Escape] = true;
    raise_request = true;
    Frame(question);
    raise_request = false;
    Frame(question);
    Frame(question);
    EXPECT_EQ(answers.paths, std::vector<std::string>{""});
    EXPECT_EQ(OpenPopups(), std::vector<std::string>{"Are you sure?##confirm"}) << "the question under the dialog stays";
    EXPECT_FALSE(editor->close_popups_request);
}

//-----------------------------------------------------------------------------
// The real editor
//-----------------------------------------------------------------------------

constexpr const char *kWindowTitle = "Glimmora Particle Editor Alpha 35";

class FileDialogRunTest : public ::testing::Test, public kiln_test::DeviceFixture
{
protected:
    void SetUp() override { ASSERT_TRUE(Begin("gmr_file_dialog")); }
    void TearDown() override
    {
        StopEditor();
        End();
    }
};

// Shown in the running editor over a folder of libraries: centred, drawn, and answered by typing.
TEST_F(FileDialogRunTest, ShowsInTheEditorAndAnswersTypedName)
{
    ASSERT_TRUE(StartEditor());
    ASSERT_TRUE(EditorFramesUntilFileJobsDone()); // the start-up load
    glfwSetWindowSize(kiln_GetContextWindow(gmr_editor::editor.render_context), 1240, 680);
    EditorFrames(4);
    const fs::path libraries = fs::path(folder_) / "libraries";
    fs::create_directories(libraries / "archive");
    for (const char *name : {"Sparks.gmr", "Fire and smoke.gmr", "Magic.zip", "readme.txt"}) Touch(libraries / name, 200000);
    const std::string before = folder_ + "/before.xwd";
    kiln_test::CaptureWindow(kWindowTitle, before);

    std::vector<std::string> paths;
    gmr_editor::editor.OpenFileDialog(LibraryRequest(false, libraries.string()),
                                      [&](gmr_editor::Editor &, const std::string &path) { paths.push_back(path); });
    EditorFrames(6);
    ImGuiWindow *window = ShownCentred("Load Effect Library###gmr_file_dialog");
    ASSERT_NE(window, nullptr);
    const std::string shown = folder_ + "/dialog.xwd";
    kiln_test::CaptureWindow(kWindowTitle, shown);
    const float px = ImGui::GetIO().DisplayFramebufferScale.x;
    const int cx = (int)((window->Pos.x + window->Size.x * 0.5f) * px);
    const int cy = (int)((window->Pos.y + window->Size.y * 0.5f) * px);
    EXPECT_NE(kiln_test::CapturedPixel(before, cx, cy), kiln_test::CapturedPixel(shown, cx, cy));

    auto type_and_enter = [&](const char *text) {
        input_.typed = text;
        EditorFrames(2);
        input_.keys_down = {gmr_editor::Key_Enter};
        EditorFrames(1);
        input_.keys_down.clear();
        EditorFrames(2);
    };
    type_and_enter("Sparks");
    EXPECT_TRUE(paths.empty()) << "no file is named just \"Sparks\"";
    EXPECT_TRUE(gmr_editor::editor.FileDialogOpen());
    type_and_enter(".gmr"); // typed text stays, the cursor at its end
    EXPECT_EQ(paths, std::vector<std::string>{(libraries / "Sparks.gmr").string()});
    EXPECT_FALSE(gmr_editor::editor.FileDialogOpen());
}

} // namespace

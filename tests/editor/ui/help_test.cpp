// The help system without a window: the case-insensitive search, the history, the registry read
// from a small resources package of the test's own, the keyword search, and the markdown link,
// image and text callbacks; the author-notes template over a small library.

#include <gtest/gtest.h>
#include <xxhash.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "editor/shell/editor.h"
#include "editor/shell/test_seams.h"
#include "editor/ui/help.h"
#include "editor/ui/markdown_callbacks.h"
#include "editor/files/opener.h"
#include "editor/files/resources.h"
#include "files_test_support.h"
#include "selection_fixture.h"
#include "text_composer.h"

namespace {

using gmr_editor::Editor;
using gmr_editor::HelpTopic;

// Hashes the text without its terminator, seed 0. The tests compare these values with the keys the
// editor stores for topics, so another seed or length here would make correct lists look wrong.
uint64_t Key(const char *id) { return XXH64(id, strlen(id), 0); }

//-----------------------------------------------------------------------------
// Case-insensitive search
//-----------------------------------------------------------------------------

TEST(FindTextNoCaseTest, FirstPositionIgnoringCase)
{
    struct Case {
        const char *haystack;
        const char *needle;
        // A byte index into the haystack, or -1 for no match. "SETT" is found at 7 because "Camera
        // " takes positions 0 to 6.
        int32_t position;
    };
    const Case cases[] = {
        {"camera settings", "cam", 0},
        {"Camera Settings", "SETT", 7},
        {"path nodes selection", "Node", 5},
        {"abc", "", 0},     // an empty needle matches at the start
        {"", "", 0},
        {"abc", "abcd", -1}, // longer than the haystack
        {"abc", "abc", 0},
        {"abcabc", "CA", 2},
        {"forces wind", "vortex", -1},
    };
    for (const Case &c : cases) {
        // The search takes its haystack as a fixed-size string but its needle as a plain C string,
        // so just the haystack is converted.
        gmr_str256 haystack(c.haystack);
        EXPECT_EQ(gmr_editor::FindTextNoCase(haystack, c.needle), c.position) << c.haystack << " / " << c.needle;
    }
}

TEST(FindTextNoCaseTest, LowerCaseCopyKeepsSizeAndEveryByte)
{
    gmr_str256 source("MiXeD Case 42");
    // The text is 13 characters long, so position 200 lies far beyond it. A capital letter is used
    // because a copy that lowered the whole buffer would turn it into 'q'.
    source.data[200] = 'Q'; // past the text: copied as it is
    // The target starts with a longer text than the source, so bytes left over from it would show
    // in the comparisons below.
    gmr_str256 out("something else entirely");
    gmr_editor::LowerCaseCopy(source, out);
    EXPECT_EQ(out.size, source.size);
    EXPECT_STREQ(out.c_str(), "mixed case 42");
    EXPECT_EQ(out.data[200], 'Q');
}

//-----------------------------------------------------------------------------
// History, registry and search
//-----------------------------------------------------------------------------

// The editor over a resources package of a few help pages, written by the test.
class HelpTest : public EditorTest
{
protected:
    TempFolder folder;

    // The package and its path are held outside the editor object and would carry over into the
    // next test, so both are put back here, before the base fixture takes the editor down.
    void TearDown() override
    {
        gmr_editor::CloseResourcesPackage();
        gmr_editor::SetResourcesPackagePath("resources.pkg");
        EditorTest::TearDown();
    }

    // Writes the entries, pairs of name and contents, as a package in the temporary folder and
    // points the editor's resource reads at it. The assertion leaves just this helper when it
    // fails, not the test that called it. A package opened earlier is closed before the path
    // changes.
    void UsePages(const std::vector<std::pair<std::string, std::string>> &entries)
    {
        const std::string path = folder.file("resources.pkg");
        const std::vector<uint8_t> image = text_composer::Package("", entries);
        ASSERT_FALSE(image.empty());
        WriteBytes(path, image.data(), image.size());
        gmr_editor::CloseResourcesPackage();
        gmr_editor::SetResourcesPackagePath(path.c_str());
    }

    // Pages for the camera, the nine path topics, the forces and both spawn-rate topics.
    void RegisterSomePages()
    {
        // Four single pages with text, nine path pages added below and one empty page. The counts
        // of 13 topics and 9 path topics in later tests follow from this list, so a page added
        // here changes them.
        std::vector<std::pair<std::string, std::string>> pages = {
            {"docs/camera_settings_3d.md", "# Camera\n"},
            {"docs/forces.md", "# Forces\n"},
            {"docs/spawn_rate.md", "# Spawn rate\n"},
            {"docs/ribbon_spawn_rate.md", "# Ribbon spawn rate\n"},
            {"docs/preview_window.md", ""}, // empty: left out
        };
        for (const char *file : {"path_generation.md", "path_editing.md", "path_transform.md", "path_generators.md",
                                 "path_free_draw.md", "path_export.md", "path_extrusion.md", "path_rotation_range.md",
                                 "path_lifetime_sampling.md"})
            pages.push_back({std::string("docs/") + file, "# Path\n"});
        UsePages(pages);
        // Registration looks for the pages in the package, so it has to come after the path is
        // set.
        editor->RegisterHelpTopics();
    }

    // Gives nullptr for an id that was not registered, which is how a left-out page is recognised.
    HelpTopic *Topic(const char *id) { return editor->help_topics.get_by_name(id); }
    // Walks the categories in order and the topics inside them, so the result has a fixed order
    // whatever order the map keeps. It relies on each key in a category also being in the topic
    // map, since the looked-up pointer is used unchecked.
    std::vector<std::string> OpenTopics()
    {
        std::vector<std::string> open;
        for (gmr_editor::HelpCategory &category : editor->help_categories)
            for (uint64_t key : category.topics)
                if (editor->help_topics.get(key)->open) open.push_back(editor->help_topics.get(key)->title.c_str());
        return open;
    }
    // A title that matches no category fails the test on the spot. Returning false alone would let
    // a misspelt title pass an EXPECT_FALSE.
    bool CategoryOpen(const char *title)
    {
        for (const gmr_editor::HelpCategory &category : editor->help_categories)
            if (strcmp(category.title.c_str(), title) == 0) return category.open;
        ADD_FAILURE() << "no category " << title;
        return false;
    }
};

TEST_F(HelpTest, HistoryDropsForwardEntriesAndNeverRepeatsTheLast)
{
    // Each step: a key to push, or 'b' to go back one entry as the Back button does.
    struct Case {
        // A letter is pushed as its character code, while the digit '0' stands for key 0, the home
        // page.
        const char *steps;
        std::vector<uint64_t> history;
        uint32_t position;
    };
    // For "ABCbbD" the history is 0, A, B, C at position 3. Two steps back lead to position 1,
    // which is A. Pushing D then cuts everything after A and gives 0, A, D at position 2.
    const Case cases[] = {
        {"A", {0, 'A'}, 1},
        {"AA", {0, 'A'}, 1},          // the same topic twice in a row is one entry
        {"ABCbbD", {0, 'A', 'D'}, 2}, // going back twice and opening D drops B and C
        {"ABbB", {0, 'A', 'B'}, 2},
        {"AB0", {0, 'A', 'B', 0}, 3}, // home is an entry of its own
    };
    for (const Case &c : cases) {
        // Each case starts from an empty history. The expected lists still begin with 0, because
        // the first push onto an empty history puts the home page in front of the new entry.
        editor->help_history.free();
        editor->help_history_position = 0;
        for (const char *step = c.steps; *step; ++step) {
            // Going back just moves the position and leaves the entries in place, so the next push
            // is what drops them. Nothing stops the position at zero here, so a case must not hold
            // more steps back than entries to go back over.
            if (*step == 'b') --editor->help_history_position;
            else editor->PushHelpHistory(*step == '0' ? 0 : (uint64_t)*step);
        }
        EXPECT_EQ(std::vector<uint64_t>(editor->help_history.begin(), editor->help_history.end()), c.history) << c.steps;
        EXPECT_EQ(editor->help_history_position, c.position) << c.steps;
    }
}

TEST_F(HelpTest, WithoutAPackageEveryCategoryIsListedEmpty)
{
    // No file of this name is written to the folder, so registration runs with no package to read.
    gmr_editor::SetResourcesPackagePath(folder.file("none.pkg").c_str());
    editor->RegisterHelpTopics();
    // The categories come from a fixed table and not from the pages, so the whole list is there
    // with no topics in it. The first and last titles pin the order, which other tests rely on
    // when they use category numbers.
    ASSERT_EQ(editor->help_categories.size(), 13u);
    EXPECT_STREQ(editor->help_categories[0].title.c_str(), "Getting Started");
    EXPECT_STREQ(editor->help_categories[12].title.c_str(), "Baking Sprite Data");
    for (const gmr_editor::HelpCategory &category : editor->help_categories) EXPECT_EQ(category.topics.size(), 0u);
    EXPECT_EQ(editor->help_topics.size(), 0u);
}

TEST_F(HelpTest, OnlyTopicsWithAPageAreRegisteredInTheirCategory)
{
    RegisterSomePages();
    // The four single pages and the nine path pages make 13. That this equals the number of
    // categories is a coincidence.
    EXPECT_EQ(editor->help_topics.size(), 13u) << "the empty preview page is left out";
    EXPECT_EQ(Topic("help_preview_window"), nullptr);
    const HelpTopic *camera = Topic("help_3d_camera_settings");
    ASSERT_NE(camera, nullptr);
    EXPECT_STREQ(camera->title.c_str(), "Camera Settings");
    // The keywords hold the title in lower case here, the form that a search ignoring case can
    // compare with directly.
    EXPECT_STREQ(camera->keywords.c_str(), "camera settings");
    EXPECT_EQ(camera->category, 2u);
    // The page is compared by its stored size, so this also shows that no terminator or padding is
    // counted as part of it.
    EXPECT_EQ(std::string(camera->page->data, camera->page->size), "# Camera\n");
    gmr_editor::HelpCategory &preview = editor->help_categories[2];
    // A category holds hashed ids and not pointers to topics. The same hash finds the topic in the
    // editor's map.
    EXPECT_EQ(std::vector<uint64_t>(preview.topics.begin(), preview.topics.end()),
              std::vector<uint64_t>{Key("help_3d_camera_settings")});
    EXPECT_EQ(editor->help_categories[5].topics.size(), 9u);
}

// The package the build makes beside the program: a page for every topic, and every picture a
// page shows.
TEST_F(HelpTest, TheShippedPackageHasAPageForEveryTopicAndEveryPicture)
{
    // The two literals are joined by the compiler with nothing between them, so the folder macro
    // has to end in a separator.
    gmr_editor::SetResourcesPackagePath(GMR_TEST_PROGRAM_FOLDER "resources.pkg");
    editor->RegisterHelpTopics();
    uint32_t registered = 0;
    // The sum is taken from the built-in table. The number 57 below pins that table, so adding or
    // removing a topic means changing it, and the comparison after it fails when a topic has no
    // page or an empty one.
    for (uint32_t c = 0; c < gmr_editor::kHelpCategoryCount; ++c) registered += gmr_editor::kHelpCategories[c].topic_count;
    EXPECT_EQ(registered, 57u);
    EXPECT_EQ(editor->help_topics.size(), registered);
    // One stream takes all the pictures in turn and is freed once after the last read. Just the
    // success of each read matters, not the contents.
    gmr_stream *picture = gmr_CreateStream();
    for (const HelpTopic &topic : editor->help_topics.data) {
        const std::string page(topic.page->data, topic.page->size);
        // Steps through the picture links by searching for the end of a link's text followed by
        // the pictures folder. The next search starts one character further on, so the same link
        // is not found twice.
        for (size_t at = page.find("](docs/images/"); at != std::string::npos; at = page.find("](docs/images/", at + 1)) {
            // Skips the two characters "](" and stops before the closing bracket. For
            // "](docs/images/a.png)" with the match at 0, the bracket is at 19, so 17 characters
            // from position 2 are taken: "docs/images/a.png".
            const std::string target = page.substr(at + 2, page.find(')', at) - at - 2);
            EXPECT_TRUE(gmr_editor::ReadResourceFile(target.c_str(), nullptr, picture)) << topic.title.c_str() << ": " << target;
        }
    }
    EXPECT_TRUE(gmr_editor::ReadResourceFile("docs/about.md", nullptr, picture));
    gmr_FreeStream(picture);
}

TEST_F(HelpTest, SearchOpensMatchingTopicsAboveTwoCharactersAfterClosingEverything)
{
    RegisterSomePages();
    // A topic and a category are opened by hand first, so that the closing done by a search has
    // something to act on.
    Topic("help_forces")->open = true;
    editor->help_categories[6].open = true;

    // "ca" occurs in "camera settings", so an empty result shows that the length of the text
    // stopped the search and not the lack of a match.
    gmr_editor::SearchHelpTopics(*editor, "ca");
    EXPECT_TRUE(OpenTopics().empty());
    EXPECT_FALSE(CategoryOpen("Particle Behaviour Overtime")) << "everything closes, even for a short text";

    // Three characters is the shortest text that searches. Of the registered topics just the
    // camera page contains it, and its category opens with it so that the topic can be seen.
    gmr_editor::SearchHelpTopics(*editor, "cam");
    EXPECT_EQ(OpenTopics(), std::vector<std::string>{"Camera Settings"});
    EXPECT_TRUE(CategoryOpen("Preview and Camera Settings"));

    // Capitals match the lower-case keywords, and all nine path topics open. The camera category,
    // opened by the search before, is closed again, so results do not pile up from one search to
    // the next.
    gmr_editor::SearchHelpTopics(*editor, "PATH");
    EXPECT_EQ(OpenTopics().size(), 9u);
    EXPECT_TRUE(CategoryOpen("Path Settings"));
    EXPECT_FALSE(CategoryOpen("Preview and Camera Settings"));
}

//-----------------------------------------------------------------------------
// Link callback
//-----------------------------------------------------------------------------

// A library of effects and emitters (SelectionTest), help pages, and every action a link can take
// recorded.
class LinkCallbackTest : public SelectionTest
{
protected:
    TempFolder folder;
    std::vector<std::string> calls;
    // The functions put into the test seams below capture nothing, so they reach the running
    // fixture and its list of calls through this pointer.
    static LinkCallbackTest *current;

    void SetUp() override
    {
        // The base fixture comes first because the steps below already use its editor.
        SelectionTest::SetUp();
        current = this;
        const std::vector<std::pair<std::string, std::string>> pages = {{"docs/forces.md", "# Forces\n"},
                                                                         {"docs/spawn_rate.md", "# Spawn\n"}};
        const std::vector<uint8_t> image = text_composer::Package("", pages);
        WriteBytes(folder.file("resources.pkg"), image.data(), image.size());
        gmr_editor::SetResourcesPackagePath(folder.file("resources.pkg").c_str());
        editor->RegisterHelpTopics();
        // A property key that is also a help topic's id, and one that is not.
        editor->property_key_map.insert(Key("help_forces"), gmr_editor::PropertyKeyEntry{0, 0, 0, 1, {}, {}});
        editor->property_key_map.insert(Key("draw_order"), gmr_editor::PropertyKeyEntry{0, 0, 0, 2, {}, {}});
        // A link made of a bare property key must pass nothing but that key: no group, no index
        // and no extra text. The expectations run inside the seam, at the moment of the call.
        gmr_editor::test_seams.open_property_by_key = [](Editor &, const char *key, const char *group, int32_t index,
                                                           const char *extra) {
            EXPECT_EQ(group, nullptr);
            EXPECT_EQ(index, -1);
            EXPECT_EQ(extra, nullptr);
            current->calls.push_back(std::string("property ") + key);
        };
        gmr_editor::test_seams.open_force_link = [](Editor &, const char *link) {
            if (strncmp(link, "emitter_forces:", 15) != 0) return false;
            current->calls.push_back(std::string("force ") + link);
            return true;
        };
        gmr_editor::test_seams.open_parent_tree_nodes = [](Editor &, gmr_effect_descriptor *item) {
            current->calls.push_back(std::string("parents ") + item->name.c_str());
        };
        // The opener writes what it was given into a file.
        const std::string script = folder.file("opener.sh");
        // Appends its first argument as one line. The text goes through "%s", so percent signs and
        // backslashes in an address are written as they are and not read as a format.
        WriteText(script, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + folder.file("opened.txt") + "'\n");
        // The script is started as a program, so it needs the execute permission that a freshly
        // written file does not have.
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        gmr_editor::SetOpenerProgram(script.c_str());
    }

    void TearDown() override
    {
        // Openers still running use the script and write into the temporary folder, so they are
        // waited for before anything is put back.
        gmr_editor::WaitForOpeners();
        gmr_editor::SetOpenerProgram(nullptr);
        gmr_editor::CloseResourcesPackage();
        gmr_editor::SetResourcesPackagePath("resources.pkg");
        SelectionTest::TearDown();
    }

    // Calls the link callback directly, with no window or mouse. The target is passed as a pointer
    // and a length, the way a link inside a longer text arrives, so the callback cannot count on a
    // terminator at its end.
    void Click(const std::string &target, bool is_image = false)
    {
        gmr_editor::MarkdownLinkData data;
        data.link = target.data();
        data.link_length = (int32_t)target.size();
        data.user_data = editor.get();
        data.is_image = is_image;
        gmr_editor::MarkdownLinkCallback(data);
        // Openers run side by side: let each finish so that the file lists them in click order.
        gmr_editor::WaitForOpeners();
    }

    // The file comes into being with the first opener that runs, so a test in which nothing was
    // opened compares with an empty text.
    std::string Opened()
    {
        gmr_editor::WaitForOpeners();
        return ReadText(folder.file("opened.txt"));
    }
};
LinkCallbackTest *LinkCallbackTest::current = nullptr;

TEST_F(LinkCallbackTest, TheFirstMatchingKindOfTargetActs)
{
    // A help topic wins over a property key of the same text, opens its category and extends the history.
    Click("help_forces");
    const HelpTopic *forces = editor->help_topics.get_by_name("help_forces");
    EXPECT_TRUE(forces->open);
    // Besides opening the topic, the click asks for the view to scroll to it.
    EXPECT_TRUE(forces->scroll_to);
    EXPECT_TRUE(editor->help_categories[forces->category].open);
    // The history was empty before this click, so the home entry 0 is put in front of the topic.
    EXPECT_EQ(std::vector<uint64_t>(editor->help_history.begin(), editor->help_history.end()),
              (std::vector<uint64_t>{0, Key("help_forces")}));

    Click("draw_order");
    Click("emitter_forces:0:force_noise_speed_bias");
    // The path of the emitter is the link text used below, so the paths have to be built before it
    // is read.
    gmr_BuildLibraryPaths(library);
    const std::string spray_path = emitter->path.c_str();
    // Any value other than zero will do: the click on "path_tools" must set the time back to 0.0,
    // which would not show if it started there.
    editor->path_toolbar_flash_time = 5.0e6;
    Click(spray_path);
    Click("path_tools");
    // "help_forces" is missing from this list although it is a property key as well, which shows
    // that the topic was tried first and ended the search.
    EXPECT_EQ(calls, (std::vector<std::string>{"property draw_order", "force emitter_forces:0:force_noise_speed_bias",
                                               "parents Spray"}));
    EXPECT_EQ(editor->linked_tree_highlight.item, emitter);
    EXPECT_EQ(editor->linked_tree_highlight.active, 1);
    EXPECT_EQ(editor->path_toolbar_flash_time, 0.0);
    EXPECT_EQ(editor->tree_selection, nullptr) << "a path link does not select";
    EXPECT_EQ(Opened(), "") << "nothing above reached the opener";
}

TEST_F(LinkCallbackTest, OnlyWebAddressesWithoutAnEqualsSignGoToTheOpener)
{
    // Just the first two get through. The others have a different scheme, no scheme at all, or an
    // equals sign, which marks a link as a key and a value.
    for (const char *target : {"https://example.org/page", "http://example.org", "file:///etc/passwd", "/bin/sh",
                               "xterm", "https://example.org/?query=1", "no_such_topic"})
        Click(target);
    Click("https://example.org/picture", true); // an image's link goes nowhere
    // The order of the lines can be relied on because Click waits for each opener to finish before
    // the next one starts.
    EXPECT_EQ(Opened(), "https://example.org/page\nhttp://example.org\n");
}

TEST_F(LinkCallbackTest, KeyValueLinksApplyOnlyToASelectedEmitter)
{
    gmr_str256 before;
    gmr_GetPropertyAsText(&before, emitter, "emission_type");
    // If the property already had the value the link sets, the checks below could not tell a
    // change from no change.
    ASSERT_STRNE(before.c_str(), "3");

    Click("emission_type=3"); // nothing selected: nothing happens, and nothing is opened
    gmr_str256 value;
    EXPECT_STREQ(gmr_GetPropertyAsText(&value, emitter, "emission_type")->c_str(), before.c_str());

    // From here the same link has an emitter to act on, so the difference from the first click is
    // the selection alone.
    editor->selected_effect = effect;
    editor->selected_emitter = emitter;
    // An unknown key with a valid form and a selected emitter must leave the property alone and
    // must not fall through to the opener.
    Click("not_a_key=3");
    EXPECT_STREQ(gmr_GetPropertyAsText(&value, emitter, "emission_type")->c_str(), before.c_str());
    Click("emission_type=3");
    EXPECT_STREQ(gmr_GetPropertyAsText(&value, emitter, "emission_type")->c_str(), "3");
    EXPECT_EQ(Opened(), "");
}

//-----------------------------------------------------------------------------
// Image and text callbacks
//-----------------------------------------------------------------------------

TEST_F(HelpTest, CachedPicturesFitThePaneWidthKeepingTheirAspect)
{
    ImGuiContext *context = CreateHeadlessImGui(editor->layout);
    struct Case {
        uint32_t width, height;
        ImVec2 drawn;
    };
    // The first picture is scaled by 600 / 2000 = 0.3, so its height of 1000 becomes 300. The last
    // is exactly as wide as the pane and keeps its height of 50, which pins the edge between the
    // two rules.
    const Case cases[] = {
        {2000, 1000, ImVec2(600, 300)}, // wider than the pane: the pane's width
        {300, 120, ImVec2(300, 120)},   // narrower: its own size
        {600, 50, ImVec2(600, 50)},
    };
    for (const Case &c : cases) {
        const std::string target = "docs/images/picture" + std::to_string(c.width) + ".png";
        // Allocated with the library's own allocator and not freed here, since the editor's
        // picture map holds it from the insert below.
        gmr_editor::HelpImage *image = (gmr_editor::HelpImage *)gmr_Allocate(sizeof(gmr_editor::HelpImage));
        *image = gmr_editor::HelpImage{kiln_NewAtlasRegion(), {}};
        image->region.width = c.width;
        image->region.height = c.height;
        // The key is the hash of the link target, so the callback finds the picture as already
        // loaded. No package in this test holds such a file. The widths differ, so the three
        // targets have three keys.
        editor->help_images.insert(Key(target.c_str()), image);

        ImGui::NewFrame();
        ImGui::Begin("pane");
        // The callback runs inside this child, whose width of 600 is the one the expected sizes
        // are worked out from.
        ImGui::BeginChild("content", ImVec2(600, 400));
        gmr_editor::MarkdownLinkData data;
        data.link = target.data();
        data.link_length = (int32_t)target.size();
        data.user_data = editor.get();
        const gmr_editor::MarkdownImageData drawn = gmr_editor::MarkdownImageCallback(data);
        ImGui::EndChild();
        ImGui::End();
        ImGui::Render();
        EXPECT_TRUE(drawn.is_valid);
        EXPECT_EQ(drawn.texture, (ImTextureID)&image->region) << "the region's own address, kept";
        EXPECT_FLOAT_EQ(drawn.size.x, c.drawn.x) << c.width;
        EXPECT_FLOAT_EQ(drawn.size.y, c.drawn.y) << c.width;
    }
    // A picture that cannot be read is not valid and leaves nothing behind, to be tried again.
    const std::string missing = "docs/images/missing.png";
    gmr_editor::MarkdownLinkData data;
    data.link = missing.data();
    data.link_length = (int32_t)missing.size();
    data.user_data = editor.get();
    EXPECT_FALSE(gmr_editor::MarkdownImageCallback(data).is_valid);
    // The three pictures put in by the cases are still there, and the failed read has added no
    // entry.
    EXPECT_EQ(editor->help_images.size(), 3u);
    ImGui::DestroyContext(context);
}

TEST(MarkdownTextCallbackTest, TheStreamGrowsWithTheTextAndEndsRightAfterIt)
{
    // This test has no fixture, so it starts the library itself before using a stream and shuts it
    // down at the end.
    ASSERT_TRUE(gmr_Initialise(1, 4ull << 20));
    struct Case {
        const char *start;
        ImGuiInputTextFlags event;
        int length; // the text's new length
        // The capacity is checked as a lower bound, so the stream is free to reserve more.
        uint64_t size, min_capacity;
    };
    // "abcdefghi" has a size of 10 with its terminator. A new length of 11 needs 12 bytes, and
    // twice 10 is more, so the capacity must reach 20. "abc" has a size of 4, so for a length of
    // 39 the 40 bytes needed win over 8.
    const Case cases[] = {
        {"abcdefghi", ImGuiInputTextFlags_CallbackResize, 11, 12, 20}, // twice the size beats the request
        {"abc", ImGuiInputTextFlags_CallbackResize, 39, 40, 40},       // the request beats twice the size
        // After a deletion Dear ImGui still asks for the whole old buffer: the text's own size holds.
        {"abcdefghi", ImGuiInputTextFlags_CallbackResize, 4, 10, 10},
        {"abcdefghi", ImGuiInputTextFlags_CallbackEdit, 4, 5, 10}, // deleted text: length + 1
        {"abcdefghi", ImGuiInputTextFlags_CallbackEdit, 9, 10, 10},
        {"abcdefghi", ImGuiInputTextFlags_CallbackAlways, 2, 10, 10}, // other events: nothing
    };
    for (const Case &c : cases) {
        gmr_stream stream{};
        stream.set_string(c.start);
        ImGuiInputTextCallbackData data{};
        data.EventFlag = c.event;
        data.UserData = &stream;
        data.Buf = stream.data;
        // Imitates the size Dear ImGui asks for: the old buffer or the new text with its
        // terminator, whichever is larger. For a length of 4 in a stream of size 10 that is 10,
        // and for a length of 11 it is 12.
        data.BufSize = std::max((int)stream.size, c.length + 1);
        data.BufTextLen = c.length;
        EXPECT_EQ(gmr_editor::MarkdownTextCallback(&data), 0);
        EXPECT_EQ(stream.size, c.size) << c.start << " " << c.length;
        EXPECT_GE(stream.capacity, c.min_capacity) << c.start << " " << c.length;
        if (c.event == ImGuiInputTextFlags_CallbackResize) {
            // Growing can move the stream's memory, so the callback has to hand the new address
            // back. Dear ImGui would otherwise go on writing to the old one.
            EXPECT_EQ(data.Buf, stream.data);
            EXPECT_LE((uint64_t)data.BufSize, stream.capacity) << "Dear ImGui writes no further than the stream holds";
        }
        if (c.event == ImGuiInputTextFlags_CallbackEdit) {
            // Everything after the shortened text must be zero up to the capacity. With
            // "abcdefghi" cut to 4 characters, the remains of the old text from position 5 on have
            // to be cleared.
            for (uint64_t i = stream.size; i < stream.capacity; ++i) ASSERT_EQ(stream.data[i], 0) << i;
        }
        gmr__stream_free(&stream);
    }
    ::testing::internal::CaptureStdout();
    gmr_Shutdown();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), GMR_SHUTDOWN_SUCCESS_MESSAGE);
}

//-----------------------------------------------------------------------------
// Author notes template
//-----------------------------------------------------------------------------

using AuthorNotesTemplateTest = SelectionTest;

TEST_F(AuthorNotesTemplateTest, ChildrenAreLinkedByPathIndentedByDepth)
{
    // "Sparks": the emitter "Spray" with a sub effect "Sub" holding "Bits", and the ribbon "Trail".
    gmr_effect_descriptor *sub = MakeEffect("Sub");
    // The sub effect and its emitter are linked into the library before the paths are built,
    // because the expected links are made from those paths.
    gmr_AddChildEffect(emitter, sub);
    gmr_effect_descriptor *bits = AddEmitter(sub, "Bits");
    gmr_BuildLibraryPaths(library);
    // Builds one expected line. The top level has two spaces before its star and each deeper level
    // adds two more, so an indent of 4 gives six.
    auto line = [](const gmr_effect_descriptor *item, int indent) {
        return std::string(indent, ' ') + "  * [" + item->name.c_str() + "](" + item->path.c_str() + ")\n";
    };
    struct Case {
        gmr_effect_descriptor *item;
        std::string text;
    };
    // Children are listed depth first: "Sub" and "Bits" come directly below "Spray" and before its
    // sibling "Trail". The depth counts from the item the notes are for, so "Sub" has indent 2
    // under the effect but 0 under the emitter. "Bits" has no children and gets no line announcing
    // them.
    const Case cases[] = {
        {effect, "Add your effect author notes here.\nThis effect has the following emitters\n" + line(emitter, 0) +
                     line(sub, 2) + line(bits, 4) + line(ribbon, 0)},
        {emitter, "Add your emitter author notes here.\nThis emitter has the following sub effects: \n" + line(sub, 0) +
                      line(bits, 2)},
        {bits, "Add your emitter author notes here.\n"},
        {folder, ""},
    };
    for (const Case &c : cases) {
        gmr_stream stream{};
        editor->WriteAuthorNotesTemplate(&stream, c.item);
        // For a folder nothing is written and the stream stays empty, so its data is read just
        // when there is a size.
        EXPECT_EQ(stream.size ? std::string(stream.data) : std::string(), c.text) << c.item->name.c_str();
        gmr__stream_free(&stream);
    }
}

} // namespace

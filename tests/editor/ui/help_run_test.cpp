// The Help and Author Notes windows in the real editor under the test display: the help pages come
// from a small resources package of the test's own, the search box is typed into, a page's link
// is clicked, a picture appears on the frame after it was first asked for, and notes are typed
// and saved.

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <stb_image_write.h>
#include <xxhash.h>

#include <cstring>
#include <string>
#include <vector>

#include "device_fixture.h"
#include "editor/shell/editor.h"
#include "editor/shell/test_seams.h"
#include "editor/ui/imgui_adapter.h"
#include "editor/ui/item_registry.h"
#include "editor/shell/layout.h"
#include "editor/files/resources.h"
#include "files_test_support.h"
#include "text_composer.h"
#include "editor_icons.h"

namespace {

using gmr_editor::editor;

uint64_t Key(const char *id) { return XXH64(id, strlen(id), 0); }

constexpr const char *kPicture = "docs/images/shot.png";

// The rectangle of a help picture's item, named by its kind ("image ", "image not loaded ") and the
// picture's path. The name is appended in place: GCC 12 warns, wrongly, of a copy out of bounds
// when a temporary string is joined to a literal.
bool FindPictureItem(const char *kind, const char *picture, ImVec2 *min, ImVec2 *max)
{
    std::string name = kind;
    name += picture;
    return gmr_editor::FindItemRect(name.c_str(), min, max);
}

class HelpRunTest : public ::testing::Test, public kiln_test::DeviceFixture
{
protected:
    gmr_editor::TestSeams saved = gmr_editor::test_seams;

    void SetUp() override { ASSERT_TRUE(Begin("gmr_help_run")); }
    void TearDown() override
    {
        StopEditor();
        gmr_editor::test_seams = saved;
        End();
    }

    // The help topics again, from a package of a few pages and one magenta picture.
    void UseTestPages()
    {
        std::vector<uint8_t> magenta(64 * 48 * 4);
        for (size_t i = 0; i < magenta.size(); i += 4) {
            magenta[i] = 255;
            magenta[i + 1] = 0;
            magenta[i + 2] = 255;
            magenta[i + 3] = 255;
        }
        const std::string png = folder_ + "/shot.png";
        ASSERT_NE(stbi_write_png(png.c_str(), 64, 48, 4, magenta.data(), 64 * 4), 0);
        const Bytes picture = ReadBytes(png);
        const std::vector<std::pair<std::string, std::string>> pages = {
            {"docs/camera_settings_3d.md", "# Camera Settings\n\nThe camera turns around the effect.\n"},
            {"docs/forces.md", "# Forces\n\nForces push particles *after* they spawn. **Wind** blows them one way and "
                               "drag slows them down; see [Spawn Rate](help_spawn_rate) for how many there are.\n\n"
                               "## Kinds\n\n* Wind\n* Vortex\n  * Inner pull\n* Drag\n\n### Noise\n\nTurbulence.\n"},
            {"docs/spawn_rate.md", "Spawning is shaped by [the forces page](help_forces) too.\n"},
            {"docs/particle_image.md", "# Shapes\n\n![a shot](docs/images/shot.png)\n"},
            {kPicture, std::string(picture.begin(), picture.end())},
        };
        const std::vector<uint8_t> image = text_composer::Package("", pages);
        const std::string path = folder_ + "/resources.pkg";
        WriteBytes(path, image.data(), image.size());
        gmr_editor::CloseResourcesPackage();
        gmr_editor::SetResourcesPackagePath(path.c_str());
        editor.ReleaseHelpImages();
        editor.FreeHelp();
        editor.RegisterHelpTopics();
    }

    // The pane of the Help window takes most of its column, so a page shows more than a line.
    void GiveHelpRoom()
    {
        const int32_t pane = gmr_editor::FindPaneOfWindow(editor.layout, "Help");
        ASSERT_GE(pane, 0);
        for (gmr_editor::PaneNode &node : editor.layout.nodes) {
            if (node.IsPane()) continue;
            if (node.second == pane) node.ratio = 0.15f;
            if (node.first == pane) node.ratio = 0.85f;
        }
    }

    void ShowTab(const char *name)
    {
        ASSERT_TRUE(gmr_editor::FocusLayoutWindow(editor.layout, name)) << name;
        EditorFrames(3);
    }

    // One key pressed for a frame, then let go for a frame.
    void Press(int key)
    {
        input_.keys_down = {key};
        EditorFrames(1);
        input_.keys_down.clear();
        EditorFrames(1);
    }

    // Heights of the bands of rows with text in a rectangle of a capture: rows whose pixels are
    // not all the rectangle's most common colour. Bands under 4 rows (frame lines) are left out.
    static std::vector<int> InkBands(const std::string &capture, int x, int y, int width, int height)
    {
        const std::vector<std::string> pixels = kiln_test::CapturedPixels(capture, x, y, width, height);
        if (pixels.size() != (size_t)(width * height)) return {};
        std::vector<int> bands;
        const std::string background = pixels[0];
        int run = 0;
        for (int row = 0; row <= height; ++row) {
            bool ink = false;
            for (int column = 0; row < height && column < width && !ink; ++column)
                ink = pixels[(size_t)(row * width + column)] != background;
            if (ink) {
                ++run;
            } else {
                if (run >= 4) bands.push_back(run);
                run = 0;
            }
        }
        return bands;
    }
};

TEST_F(HelpRunTest, SearchLinksPicturesAndNotesInTheRealWindows)
{
    ASSERT_TRUE(StartEditor());
    glfwSetWindowSize(kiln_GetContextWindow(editor.render_context), 1240, 680); // all on the test display
    ASSERT_TRUE(EditorFramesUntilFileJobsDone());
    GiveHelpRoom();
    ShowTab("Help");

    // The shipped introduction with its picture, scaled to the pane from the frame after it is asked for.
    const char *main_window = "docs/images/main_window.png";
    ASSERT_TRUE(editor.OpenHelpTopic(Key("help_introduction")));
    gmr_editor::EnableItemRegistry(true);
    EditorFrames(4);
    ImVec2 min, max;
    ASSERT_TRUE(FindPictureItem("image ", main_window, &min, &max));
    const gmr_editor::HelpImage *shipped = editor.help_images.data[editor.help_images.get_index(Key(main_window))];
    EXPECT_GT(shipped->region.width, (uint32_t)(max.x - min.x)) << "wider than the pane: drawn at its width";
    EXPECT_NEAR((max.y - min.y) / (max.x - min.x), (float)shipped->region.height / (float)shipped->region.width, 0.02f);
    kiln_test::RunCommand("convert xwd:" + CaptureEditorWindow("introduction.xwd") + " " + folder_ + "/introduction.png");

    UseTestPages();
    EditorFrames(2);

    // Every category shows its header.
    for (const char *title : {"Getting Started", "Preview and Camera Settings", "Particle Behaviour Overtime",
                              "Baking Sprite Data"}) {
        float rect[4];
        EXPECT_TRUE(ItemRect(title, rect)) << title;
    }

    // Typed characters open the matching topics; two characters open nothing.
    ASSERT_TRUE(ClickItem("##Search Help", 1));
    input_.typed = "ca";
    EditorFrames(2);
    gmr_editor::HelpTopic *camera = editor.help_topics.get_by_name("help_3d_camera_settings");
    ASSERT_NE(camera, nullptr);
    EXPECT_FALSE(camera->open);
    input_.typed = "m";
    EditorFrames(3);
    EXPECT_TRUE(camera->open);
    EXPECT_STREQ(editor.help_search_text, "cam");
    EXPECT_TRUE(editor.help_categories[camera->category].open);

    // The page's heading is drawn in the title font: its glyphs stand far taller than the text's.
    camera->scroll_to = true; // the search opens, it does not scroll
    EditorFrames(3);
    float node[4];
    ASSERT_TRUE(ItemRect("Camera Settings", node));
    const std::string capture = CaptureEditorWindow("help.xwd");
    kiln_test::RunCommand("convert xwd:" + capture + " " + folder_ + "/help.png");
    const std::vector<int> bands = InkBands(capture, (int)node[0] + 40, (int)node[3] + 2, 200, 90);
    ASSERT_GE(bands.size(), 2u) << "a heading and a paragraph below the topic's node";
    EXPECT_GT(bands[0], bands[1] * 3 / 2) << bands[0] << " against " << bands[1];

    // A help link in a page opens its topic and extends the history.
    editor.CloseAllHelpTopics();
    ASSERT_TRUE(editor.OpenHelpTopic(Key("help_spawn_rate")));
    editor.PushHelpHistory(Key("help_spawn_rate"));
    EditorFrames(3);
    const uint32_t history = editor.help_history.size();
    ASSERT_TRUE(ClickItem("link help_forces", 2));
    EXPECT_TRUE(editor.help_topics.get_by_name("help_forces")->open);
    ASSERT_EQ(editor.help_history.size(), history + 1);
    EXPECT_EQ(editor.help_history[editor.help_history.size() - 1], Key("help_forces"));
    EditorFrames(2);
    kiln_test::RunCommand("convert xwd:" + CaptureEditorWindow("forces.xwd") + " " + folder_ + "/forces.png");

    // A picture shows its not-loaded text on its first frame and its pixels from the next.
    editor.CloseAllHelpTopics();
    ASSERT_TRUE(editor.OpenHelpTopic(Key("help_particle_image")));
    gmr_editor::EnableItemRegistry(true);
    EditorFrames(1);
    EXPECT_TRUE(FindPictureItem("image not loaded ", kPicture, &min, &max));
    EXPECT_FALSE(FindPictureItem("image ", kPicture, &min, &max));
    EXPECT_NE(editor.help_images.get_index(Key(kPicture)), gmr_INVALID) << "made while the first frame drew";
    EditorFrames(3);
    ASSERT_TRUE(FindPictureItem("image ", kPicture, &min, &max));
    EXPECT_FLOAT_EQ(max.x - min.x, 64.0f);
    EXPECT_FLOAT_EQ(max.y - min.y, 48.0f);
    const std::string shown = CaptureEditorWindow("picture.xwd");
    kiln_test::RunCommand("convert xwd:" + shown + " " + folder_ + "/picture.png");
    EXPECT_EQ(kiln_test::CapturedPixel(shown, (int)((min.x + max.x) / 2), (int)((min.y + max.y) / 2)), "255,0,255");

    // Author notes: edit, type, delete, save.
    ASSERT_NE(editor.tree_selection, nullptr);
    gmr_editor::ItemEditorState *state = editor.FindItemState(gmr_GetUserData(editor.tree_selection));
    ASSERT_NE(state, nullptr);
    editor.WriteAuthorNotesTemplate(&state->author_notes, editor.tree_selection);
    state->author_notes_open = true;
    editor.current_library->modified = 0;
    ShowTab("Author Notes");
    ImGuiWindow *notes_window = ImGui::FindWindowByName("Author Notes");
    ASSERT_NE(notes_window, nullptr);
    input_.mouse_x = notes_window->Pos.x + notes_window->Size.x * 0.5f;
    input_.mouse_y = notes_window->Pos.y + notes_window->Size.y * 0.5f;
    EditorFrames(2);
    ASSERT_TRUE(ClickItem(GMR_ICON_EDIT "###edit_author_notes", 2));
    EXPECT_TRUE(state->markdown_raw_view);
    ASSERT_TRUE(ClickItem("###MarkDownAuthorNotes", 1));
    Press(gmr_editor::Key_End);
    input_.typed = " Hello notes";
    EditorFrames(2);
    for (int i = 0; i < 6; ++i) Press(gmr_editor::Key_Backspace);
    const uint64_t length = strlen(state->author_notes.data);
    EXPECT_NE(std::string(state->author_notes.data).find(" Hello"), std::string::npos) << state->author_notes.data;
    EXPECT_EQ(std::string(state->author_notes.data).find("Hello notes"), std::string::npos) << "six characters deleted";
    EXPECT_EQ(state->author_notes.size, length + 1) << "the stream follows the deletion at once";
    ASSERT_TRUE(ClickItem(GMR_ICON_SAVE "###save_author_notes", 2));
    EXPECT_FALSE(state->markdown_raw_view);
    EXPECT_EQ(state->author_notes.size, length + 1);
    for (uint64_t i = state->author_notes.size; i < state->author_notes.capacity; ++i)
        ASSERT_EQ(state->author_notes.data[i], 0) << "no stale byte at " << i;
    EXPECT_EQ(editor.current_library->modified, 1);
}

} // namespace

// The pictures of the help pages, captured from the real editor under the test display. Each
// picture is cropped to the part of the window a page talks about and scaled down to at most 800
// pixels wide.
//
// Every test run captures them into its own temporary folder and checks each one against the
// picture of that name in docs/images/: there, about the same size, and not blank. A window that
// grew, shrank or stopped drawing fails here, so the help pages' pictures cannot go stale
// unnoticed. To make the pictures again (and look at every one before committing it), build
// editor_tests and run
//
//   GMR_HELP_PICTURES="$PWD/docs/images" build/tests/editor_tests --gtest_filter='HelpPictures.*'
//
// which writes them into the folder GMR_HELP_PICTURES names instead, and checks only that they
// are not blank.

#include <gtest/gtest.h>

#include <imgui.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <stb_image.h>
#include <stb_image_write.h>

#include "device_fixture.h"
#include "editor/shell/editor.h"
#include "editor/ui/imgui_adapter.h"

#ifndef GMR_TEST_SOURCE_FOLDER
#error "the picture capture needs the source folder"
#endif

namespace {

using gmr_editor::editor;

struct Rect {
    float x0, y0, x1, y1;
};

Rect Union(const Rect &a, const Rect &b)
{
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

class HelpPictures : public ::testing::Test, public kiln_test::DeviceFixture
{
protected:
    std::string out_folder_;
    bool replacing_ = false;  // writing the help pages' own pictures
    std::vector<std::string> saved_; // the pictures' names, in capture order
    std::string strip_png_; // inside the fixture's folder, removed with it

    void SetUp() override
    {
        ASSERT_TRUE(Begin("gmr_help_pictures"));
        const char *folder = getenv("GMR_HELP_PICTURES");
        replacing_ = folder && *folder;
        out_folder_ = replacing_ ? std::string(folder) : folder_ + "/pictures";
        ASSERT_EQ(system(("mkdir -p '" + out_folder_ + "'").c_str()), 0);
    }
    void TearDown() override
    {
        gmr_editor::file_dialog_test_hook = nullptr;
        StopEditor();
        End();
    }

    // A Dear ImGui window's rectangle from the last frame; the whole display when there is none.
    Rect WindowRect(const char *name)
    {
        if (ImGuiWindow *window = ImGui::FindWindowByName(name))
            return {window->Pos.x, window->Pos.y, window->Pos.x + window->Size.x, window->Pos.y + window->Size.y};
        ADD_FAILURE() << "no window " << name;
        return Display();
    }
    Rect Display()
    {
        const ImVec2 size = ImGui::GetIO().DisplaySize;
        return {0.0f, 0.0f, size.x, size.y};
    }
    // Every menu, popup and tooltip shown in the last frame, with `around` (what they opened from).
    Rect PopupsAnd(Rect around)
    {
        for (ImGuiWindow *window : ImGui::GetCurrentContext()->Windows) {
            if (!window->WasActive) continue;
            if (!(window->Flags & (ImGuiWindowFlags_Popup | ImGuiWindowFlags_ChildMenu | ImGuiWindowFlags_Modal |
                                   ImGuiWindowFlags_Tooltip)))
                continue;
            around = Union(around, {window->Pos.x, window->Pos.y, window->Pos.x + window->Size.x,
                                    window->Pos.y + window->Size.y});
        }
        return around;
    }
    void MoveTo(float x, float y)
    {
        input_.mouse_x = x;
        input_.mouse_y = y;
        EditorFrames(2);
    }
    // The mouse on an item, and frames enough for a submenu under it to open.
    void MoveToItem(const char *label)
    {
        float rect[4];
        ASSERT_TRUE(ItemRect(label, rect)) << label;
        MoveTo((rect[0] + rect[2]) * 0.5f, (rect[1] + rect[3]) * 0.5f);
        EditorFrames(6);
    }
    void ClickAt(float x, float y)
    {
        MoveTo(x, y);
        input_.mouse_down[0] = true;
        EditorFrames(1);
        input_.mouse_down[0] = false;
        EditorFrames(2);
    }
    void Click(const char *label) { ASSERT_TRUE(ClickItem(label, 2)) << label; }
    // The mouse away from everything, so no tooltip or hover colour shows in a picture.
    void Park() { MoveTo(-3.0e38f, -3.0e38f); }

    // Saves the window's pixels inside `area` (interface coordinates, grown by `margin`) as
    // docs/images/<name>.png, at most 800 pixels wide.
    void Save(const char *name, Rect area, float margin = 6.0f)
    {
        const std::string xwd = CaptureEditorWindow((std::string(name) + ".xwd").c_str());
        const float scale = ImGui::GetIO().DisplayFramebufferScale.x;
        const Rect display = Display();
        area = {std::max(area.x0 - margin, 0.0f), std::max(area.y0 - margin, 0.0f),
                std::min(area.x1 + margin, display.x1), std::min(area.y1 + margin, display.y1)};
        const int x = (int)(area.x0 * scale), y = (int)(area.y0 * scale);
        const int w = (int)((area.x1 - area.x0) * scale), h = (int)((area.y1 - area.y0) * scale);
        const std::string png = out_folder_ + "/" + name + ".png";
        const std::string command = "convert xwd:" + xwd + " -crop " + std::to_string(w) + "x" + std::to_string(h) + "+" +
                                    std::to_string(x) + "+" + std::to_string(y) +
                                    " +repage -resize '800x>' -strip -define png:compression-level=9 png:" + png;
        kiln_test::RunCommand(command);
        EXPECT_EQ(access(png.c_str(), R_OK), 0) << png;
        remove(xwd.c_str());
        saved_.push_back(name);
    }

    // Each captured picture holds a window's drawing: many colours, not one flat fill. Unless the
    // help pages' own pictures are being replaced, each is also about the size of the picture of its
    // name in docs/images: a few pixels either way for the cropping's rounding, no more.
    void CheckPictures()
    {
        const std::string committed = GMR_TEST_SOURCE_FOLDER "docs/images/";
        for (const std::string &name : saved_) {
            SCOPED_TRACE(name);
            const std::string png = out_folder_ + "/" + name + ".png";
            int width = 0, height = 0, channels = 0;
            stbi_uc *pixels = stbi_load(png.c_str(), &width, &height, &channels, 3);
            ASSERT_NE(pixels, nullptr) << png;
            std::vector<uint32_t> colours;
            for (int i = 0; i < width * height && colours.size() < 64; i += 7) {
                const uint32_t c = (uint32_t)pixels[i * 3] << 16 | (uint32_t)pixels[i * 3 + 1] << 8 | pixels[i * 3 + 2];
                if (std::find(colours.begin(), colours.end(), c) == colours.end()) colours.push_back(c);
            }
            stbi_image_free(pixels);
            EXPECT_GE(colours.size(), 16u) << "a blank picture: " << colours.size() << " colours";
            if (replacing_) continue;
            int want_width = 0, want_height = 0, want_channels = 0;
            ASSERT_TRUE(stbi_info((committed + name + ".png").c_str(), &want_width, &want_height, &want_channels))
                << "no picture " << name << ".png in docs/images";
            EXPECT_NEAR(width, want_width, 4) << "docs/images/" << name << ".png is " << want_width << " x "
                                              << want_height << ", the editor now gives " << width << " x " << height;
            EXPECT_NEAR(height, want_height, 4) << "docs/images/" << name << ".png is " << want_width << " x "
                                                << want_height << ", the editor now gives " << width << " x " << height;
        }
        if (replacing_) return;
        // And every picture the help pages hold is one the capture makes.
        for (const auto &entry : std::filesystem::directory_iterator(committed)) {
            if (entry.path().extension() != ".png") continue;
            const std::string name = entry.path().stem().string();
            EXPECT_NE(std::find(saved_.begin(), saved_.end(), name), saved_.end())
                << "docs/images/" << name << ".png is not captured any more";
        }
    }

    // A 512 x 128 strip of four soft round sprites, for the shape import dialog.
    void WriteStrip()
    {
        const int w = 512, h = 128, cell = 128;
        std::vector<uint8_t> pixels((size_t)w * h * 4);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int frame = x / cell;
                const float dx = (float)(x % cell) - 64.0f, dy = (float)y - 64.0f;
                const float radius = 20.0f + 10.0f * (float)frame;
                const float d = std::sqrt(dx * dx + dy * dy) / radius;
                const float a = std::clamp(1.0f - d, 0.0f, 1.0f);
                uint8_t *p = &pixels[((size_t)y * w + x) * 4];
                p[0] = 255;
                p[1] = (uint8_t)(160 + 90 * a);
                p[2] = (uint8_t)(60 + 180 * a);
                p[3] = (uint8_t)(255 * a);
            }
        // Its file name becomes the shape's name, which the Shapes picture shows.
        strip_png_ = folder_ + "/soft_glow_strip.png";
        ASSERT_NE(stbi_write_png(strip_png_.c_str(), w, h, 4, pixels.data(), w * 4), 0);
    }
};

TEST_F(HelpPictures, TheHelpPagesPicturesShowTodaysEditor)
{
    ASSERT_TRUE(StartEditor());
    ASSERT_TRUE(EditorFramesUntilFileJobsDone()); // the start-up load of the example library
    EditorFrames(90); // let the selected effect play for a while
    Park();

    // The whole editor, as it opens.
    Save("main_window", Display(), 0.0f);

    // The menus, each open over the window's top-left corner; the picture keeps the bar's left end.
    const Rect menu_bar = WindowRect("##MainMenuBar");
    const Rect bar_start = {menu_bar.x0, menu_bar.y0, menu_bar.x0 + 1.0f, menu_bar.y1};
    Click("File");
    Park();
    Save("file_menu", PopupsAnd(bar_start));
    Click("File"); // closes it again
    Click("Edit");
    Park();
    Save("edit_menu", PopupsAnd(bar_start));
    Click("Edit");
    Click("Settings");
    MoveToItem("Background Color");
    Save("settings_background_color", PopupsAnd(bar_start));
    MoveToItem("Font Scale");
    Save("settings_font_scale", PopupsAnd(bar_start));
    MoveToItem("Update Mode");
    Save("settings_update_mode", PopupsAnd(bar_start));
    Click("Settings");
    Park();

    // The Preview window's camera and post-processing popups, opened by its first two toolbar
    // buttons at the top-left of its content.
    ImGuiWindow *preview = ImGui::FindWindowByName("Preview");
    ASSERT_NE(preview, nullptr);
    const ImVec2 start = preview->DC.CursorStartPos;
    const float button = ImGui::GetFontSize() + ImGui::GetStyle().FramePadding.y * 2.0f;
    ClickAt(start.x + button * 0.5f, start.y + button * 0.5f);
    Park();
    const Rect preview_top = {preview->Pos.x, preview->Pos.y, preview->Pos.x + 420.0f, preview->Pos.y + 60.0f};
    // A click on the empty right end of the menu bar closes a popup without touching anything.
    const auto close_popup = [&] {
        ClickAt(Display().x1 - 40.0f, (menu_bar.y0 + menu_bar.y1) * 0.5f);
        Park();
    };
    Save("preview_camera", PopupsAnd(preview_top));
    close_popup();
    ClickAt(start.x + button * 1.5f, start.y + button * 0.5f);
    Park();
    Save("preview_post_processing", PopupsAnd(preview_top));
    close_popup();

    // The Shapes window, with a four-frame strip imported through the Import Shape modal.
    WriteStrip();
    gmr_editor::file_dialog_test_hook = [this](const gmr_editor::FileDialogRequest &) -> std::optional<std::string> {
        return strip_png_;
    };
    editor.LoadShapeImages(false);
    EditorFrames(3);
    ASSERT_TRUE(editor.import_shape_popup);
    Click("-##halfwidthsize");
    Click("-##halfwidthsize");
    Park();
    Save("import_shape", WindowRect("Import Shape"));
    Click("OK##importshape");
    EditorFrames(3);
    Click("Shapes");
    EditorFrames(3);
    // The new shape hovered, so its tooltip shows; the picture keeps the window's tab and top.
    const gmr_editor::Shape added = editor.shapes.data[editor.shapes.size() - 1];
    MoveToItem((std::string("shapes.thumbnail:") + added.name.data).c_str());
    const Rect shapes = WindowRect("Shapes");
    const float tab = ImGui::GetFontSize() + ImGui::GetStyle().FramePadding.y * 2.0f;
    Save("shapes_window", PopupsAnd({shapes.x0, shapes.y0 - tab, shapes.x1, shapes.y0 + 160.0f}));
    CheckPictures();
}

} // namespace

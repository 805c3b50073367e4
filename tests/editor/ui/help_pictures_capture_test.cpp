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
//   GMR_HELP_PICTURES="$PWD/docs/images" build/tests/editor_tests --gtest_filter='*Pictures.*'
//
// which writes them into the folder GMR_HELP_PICTURES names instead, and checks only that they
// are not blank.
//
// The pictures of the examples and presets are captured the same way, and each is also checked
// for what a picture of an effect can show: drawn inside the canvas, coloured, and spread as its
// name says.

#include <gtest/gtest.h>

#include <imgui.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <stb_image.h>
#include <stb_image_write.h>

#include "device_fixture.h"
#include "editor/preview/animation_window.h"
#include "editor/shell/editor.h"
#include "editor/ui/imgui_adapter.h"
#include "render/animation_export.h"
#include "render/preview_camera.h"
#include "tests/editor/pixel_patches.h"

#ifndef GMR_TEST_SOURCE_FOLDER
#error "the picture capture needs the source folder"
#endif

namespace {

using gmr_editor::editor;

struct Rect {
    float x0, y0, x1, y1;
};

// A picture of an effect reduced to where the effect is: its coloured or near white pixels, as
// the preview's background and floor grid are dim greys; in an exported frame, its covered pixels.
struct Drawn {
    int width = 0, height = 0;
    std::vector<uint8_t> mask;
    int coloured = 0; // of the effect's pixels, the clearly coloured
    bool At(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height && mask[(size_t)y * width + x]; }
};

Drawn DrawnOf(const std::string &png)
{
    Drawn drawn;
    int channels = 0;
    stbi_uc *pixels = stbi_load(png.c_str(), &drawn.width, &drawn.height, &channels, 3);
    if (!pixels) return drawn;
    drawn.mask.assign((size_t)drawn.width * drawn.height, 0);
    for (size_t i = 0; i < drawn.mask.size(); ++i) {
        const stbi_uc *p = &pixels[i * 3];
        const int high = std::max({p[0], p[1], p[2]}), low = std::min({p[0], p[1], p[2]});
        const bool coloured = high - low > 48 && high > 90;
        drawn.mask[i] = coloured || low >= 200;
        drawn.coloured += coloured;
    }
    stbi_image_free(pixels);
    return drawn;
}

// The pixels of an RGBA image's `width` x `height` cell at (x0, y0) whose alpha is above `least`.
Drawn CoveredIn(const stbi_uc *rgba, int image_width, int x0, int y0, int width, int height, int least)
{
    Drawn drawn;
    drawn.width = width;
    drawn.height = height;
    drawn.mask.assign((size_t)width * height, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            drawn.mask[(size_t)y * width + x] = rgba[((size_t)(y0 + y) * image_width + x0 + x) * 4 + 3] > least;
    return drawn;
}

// The value below which `share` of `values` lie; the values are sorted.
int Below(std::vector<int> &values, float share)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, (size_t)((float)values.size() * share))];
}

// What a picture of an effect shows.
struct Look {
    int width = 0, height = 0;
    int drawn = 0;          // the effect's pixels
    int coloured = 0;       // of them, the clearly coloured
    int on_edge = 0;        // of them, on the picture's outermost two pixels
    int margin = 0;         // the least distance of any of them from the picture's edge
    int left = 0, top = 0;  // the corner of the middle 98 percent of them, each way
    int across = 0, up = 0; // and its extent
    int spots = 0;          // separate groups of them
    int largest_spot = 0;
};

Look LookOf(const Drawn &drawn)
{
    Look look;
    look.width = drawn.width;
    look.height = drawn.height;
    look.coloured = drawn.coloured;
    look.margin = std::max(drawn.width, drawn.height);
    std::vector<int> xs, ys;
    for (int y = 0; y < drawn.height; ++y)
        for (int x = 0; x < drawn.width; ++x) {
            if (!drawn.At(x, y)) continue;
            ++look.drawn;
            const int margin = std::min({x, y, drawn.width - 1 - x, drawn.height - 1 - y});
            look.on_edge += margin < 2;
            look.margin = std::min(look.margin, margin);
            xs.push_back(x);
            ys.push_back(y);
        }
    if (xs.empty()) return look;
    look.left = Below(xs, 0.01f);
    look.top = Below(ys, 0.01f);
    look.across = Below(xs, 0.99f) - look.left;
    look.up = Below(ys, 0.99f) - look.top;
    // A pixel or two is edge noise, not a spot.
    std::vector<uint8_t> mask = drawn.mask;
    const pixel_patches::Patches spots = pixel_patches::Count(mask, drawn.width, drawn.height, 3);
    look.spots = spots.count;
    look.largest_spot = spots.largest;
    return look;
}

// The middles of the runs of the effect's pixels across a band three pixels wide: along the rows
// about `at` (a gap of a pixel closes no run), or down the columns about it.
std::vector<float> Crossings(const Drawn &drawn, bool along_row, int at)
{
    std::vector<float> middles;
    const int length = along_row ? drawn.width : drawn.height;
    const auto set = [&](int i) {
        for (int d = -1; d <= 1; ++d)
            if (along_row ? drawn.At(i, at + d) : drawn.At(at + d, i)) return true;
        return false;
    };
    int start = -1, gap = 0;
    for (int i = 0; i <= length; ++i) {
        if (i < length && set(i)) {
            if (start < 0) start = i;
            gap = 0;
        } else if (start >= 0 && (i == length || ++gap > 1)) {
            middles.push_back((float)(start + i - gap) * 0.5f);
            start = -1;
            gap = 0;
        }
    }
    return middles;
}

// A helix in view: the column through its middle crosses its turns again and again, and no part
// of it reaches the picture's edge.
void CheckHelix(const Drawn &drawn)
{
    const Look look = LookOf(drawn);
    EXPECT_GE(Crossings(drawn, false, look.left + look.across / 2).size(), 5u) << "turns crossing the middle";
    EXPECT_GE(look.margin, 3) << "the whole helix in the picture";
}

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
    // The mouse on an item, and frames enough for a submenu under it to open and a tooltip to show.
    void MoveToItem(const char *label, int frames = 6)
    {
        float rect[4];
        ASSERT_TRUE(ItemRect(label, rect)) << label;
        MoveTo((rect[0] + rect[2]) * 0.5f, (rect[1] + rect[3]) * 0.5f);
        EditorFrames(frames);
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
    // `frames` frames of play, of which only the last two are drawn: a picture needs the effect at
    // its age, and a frame before it that shows where its sprites were.
    void Play(int frames)
    {
        EditorUpdates(std::max(frames - 2, 0));
        EditorFrames(std::min(frames, 2));
    }
    // The mouse away from everything, so no tooltip or hover colour shows in a picture.
    void Park() { MoveTo(-3.0e38f, -3.0e38f); }

    // Saves the window's pixels inside `area` (interface coordinates, grown by `margin`) as
    // docs/images/<name>.png, at most 800 pixels wide; the file's path.
    std::string Save(const char *name, Rect area, float margin = 6.0f) { return SaveIn(out_folder_, name, area, margin); }
    std::string SaveIn(const std::string &folder, const char *name, Rect area, float margin)
    {
        const std::string xwd = CaptureEditorWindow((std::string(name) + ".xwd").c_str());
        const float scale = ImGui::GetIO().DisplayFramebufferScale.x;
        const Rect display = Display();
        area = {std::max(area.x0 - margin, 0.0f), std::max(area.y0 - margin, 0.0f),
                std::min(area.x1 + margin, display.x1), std::min(area.y1 + margin, display.y1)};
        const int x = (int)(area.x0 * scale), y = (int)(area.y0 * scale);
        const int w = (int)((area.x1 - area.x0) * scale), h = (int)((area.y1 - area.y0) * scale);
        const std::string png = folder + "/" + name + ".png";
        const std::string command = "convert xwd:" + xwd + " -crop " + std::to_string(w) + "x" + std::to_string(h) + "+" +
                                    std::to_string(x) + "+" + std::to_string(y) +
                                    " +repage -resize '800x>' -strip -define png:compression-level=9 png:" + png;
        kiln_test::RunCommand(command);
        EXPECT_EQ(access(png.c_str(), R_OK), 0) << png;
        remove(xwd.c_str());
        if (folder == out_folder_) saved_.push_back(name);
        return png;
    }

    // Each captured picture holds a window's drawing: many colours, not one flat fill. Unless the
    // help pages' own pictures are being replaced, each is also about the size of the picture of its
    // name in docs/images: a few pixels either way for the cropping's rounding, no more.
    void CheckPictures(bool (*owns)(const std::string &name))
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
            if (!owns(name)) continue;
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
    Play(90); // let the selected effect play for a while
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
    CheckPictures([](const std::string &name) { return name.rfind("example_", 0) != 0 && name.rfind("preset_", 0) != 0; });
}

// A picture's name from an effect's: lower case, words joined by underscores.
std::string Slug(const char *name)
{
    std::string slug;
    for (const char *c = name; *c; ++c) slug += *c == ' ' ? '_' : (char)std::tolower((unsigned char)*c);
    return slug;
}

// What every picture of an effect shows: drawn, coloured and inside the canvas, and what its kind
// adds. A ribbon is no thin upright beam, it spans a quarter of its height across at least; a
// sparkle is many small separate spots; a drift is scattered wide along its path; a trail stays
// whole inside its picture; a helix is in view.
enum class Kind { any, ribbon, sparkle, drift, trail, helix };

void CheckLook(const std::string &png, Kind kind)
{
    SCOPED_TRACE(png);
    const Drawn drawn = DrawnOf(png);
    const Look look = LookOf(drawn);
    ASSERT_GT(look.width, 0);
    const int area = look.width * look.height;
    EXPECT_GT(look.drawn, area / 2000) << "the effect is drawn";
    // Where sprites pile up, additive blending turns them white: the Fountain's dense core leaves
    // a coloured share of its pixels that varies from run to run, between about 0.23 and 0.39. A
    // picture drawn grey or white keeps next to none.
    EXPECT_GT(look.coloured, look.drawn / 6) << "coloured where the effect is coloured";
    EXPECT_LE(look.on_edge, look.drawn / 100 + 2) << "the effect stays inside the canvas";
    switch (kind) {
    case Kind::ribbon: EXPECT_GT(look.across * 4, look.up) << "a ribbon that is more than an upright beam"; break;
    case Kind::sparkle:
        EXPECT_GE(look.spots, 10) << "many separate points";
        EXPECT_LT(look.largest_spot * 4, look.drawn) << "no one blob";
        break;
    case Kind::drift: EXPECT_GT(look.across, look.width / 4) << "scattered along its path"; break;
    case Kind::trail: EXPECT_GE(look.margin, 3) << "the effect and its trail inside the picture"; break;
    case Kind::helix: CheckHelix(drawn); break;
    case Kind::any: break;
    }
}

Kind KindOf(const char *name)
{
    const struct {
        const char *name;
        Kind kind;
    } kinds[] = {
        {"Ribbon", Kind::ribbon}, {"Rising ribbons", Kind::ribbon}, {"Ripples", Kind::ribbon},
        {"Sparkle", Kind::sparkle}, {"Drift", Kind::drift},         {"Comet", Kind::trail},
        {"Spiral", Kind::helix},
    };
    for (const auto &entry : kinds)
        if (strcmp(name, entry.name) == 0) return entry.kind;
    return Kind::any;
}

// The preset library's presets, in menu order, with their categories.
std::vector<std::pair<gmr_effect_descriptor *, gmr_effect_descriptor *>> Presets()
{
    std::vector<std::pair<gmr_effect_descriptor *, gmr_effect_descriptor *>> presets;
    for (gmr_effect_descriptor *category : editor.preset_library->effects)
        for (gmr_effect_descriptor *preset : category->children) presets.push_back({category, preset});
    return presets;
}

// The Preview window's canvas.
Rect PreviewCanvas(kiln_test::DeviceFixture &fixture)
{
    float rect[4] = {};
    EXPECT_TRUE(fixture.ItemRect("preview_canvas", rect));
    return {rect[0], rect[1], rect[2], rect[3]};
}

// A burst's streaks point away from where it burst: over the separate streaks of the picture
// `png` of the Preview window's canvas (patches of the effect's pixels, clear of the crowded
// middle), the median angle between a streak's long axis and the line from the burst's centre
// through it is within 20 degrees. Sprites drawn at their random roll give about 45.
void ExpectStreaksAlongTheirFlight(const std::string &png, const Rect &canvas)
{
    SCOPED_TRACE(png);
    int width = 0, height = 0, channels = 0;
    stbi_uc *pixels = stbi_load(png.c_str(), &width, &height, &channels, 3);
    ASSERT_NE(pixels, nullptr);
    std::vector<uint8_t> mask((size_t)width * height, 0);
    for (size_t i = 0; i < mask.size(); ++i) {
        const stbi_uc *p = &pixels[i * 3];
        const int high = std::max({p[0], p[1], p[2]}), low = std::min({p[0], p[1], p[2]});
        mask[i] = (high - low > 48 && high > 90) || low >= 200;
    }
    stbi_image_free(pixels);
    // The burst's centre: the effect's place through the preview's camera, in the picture's pixels.
    const gmr_preview_camera_settings *camera = gmr_GetPreviewCameraSettings(editor.selected_effect);
    ASSERT_NE(camera, nullptr);
    const float canvas_width = canvas.x1 - canvas.x0, canvas_height = canvas.y1 - canvas.y0;
    bool visible = false;
    const kiln_vec2 centre = editor.PreviewWorldToScreen((int32_t)camera->preview_camera_view_mode, editor.effect_position,
                                                         canvas_width, canvas_height, editor.preview_camera_uniforms, &visible);
    ASSERT_TRUE(visible);
    const float scale = (float)width / canvas_width, cx = centre.x * scale, cy = centre.y * scale;
    const float clear_of = 0.04f * (float)std::min(width, height);
    std::vector<float> angles;
    pixel_patches::ForEach(mask, width, height, [&](const std::vector<int> &patch) {
        if (patch.size() < 8 || patch.size() > 400) return;
        double mx = 0.0, my = 0.0;
        for (int at : patch) {
            mx += at % width;
            my += at / width;
        }
        mx /= (double)patch.size();
        my /= (double)patch.size();
        if (std::hypot(mx - cx, my - cy) < clear_of) return;
        double xx = 0.0, yy = 0.0, xy = 0.0;
        for (int at : patch) {
            const double dx = at % width - mx, dy = at / width - my;
            xx += dx * dx;
            yy += dy * dy;
            xy += dx * dy;
        }
        const double axis = 0.5 * std::atan2(2.0 * xy, xx - yy), radial = std::atan2(my - cy, mx - cx);
        double apart = std::fmod(std::fabs(axis - radial), M_PI);
        if (apart > M_PI / 2.0) apart = M_PI - apart;
        angles.push_back((float)(apart * 180.0 / M_PI));
    });
    ASSERT_GE(angles.size(), 10u) << "separate streaks to measure";
    std::nth_element(angles.begin(), angles.begin() + angles.size() / 2, angles.end());
    const float median = angles[angles.size() / 2];
    EXPECT_LT(median, 20.0f) << "the median streak lies " << median << " degrees from the line out of the burst ("
                             << angles.size() << " streaks)";
}

class LookPictures : public HelpPictures
{
protected:
    void StartWithPresets()
    {
        ASSERT_TRUE(StartEditor());
        ASSERT_TRUE(EditorFramesUntilFileJobsDone());
        ASSERT_NE(editor.preset_library, nullptr);
        ASSERT_EQ(Presets().size(), 10u);
        EditorFrames(3);
    }
    // The mouse on `preset` in the library panel's background menu, "Add Effect", its category,
    // and `frames` frames of it playing in its thumbnail.
    void HoverPreset(gmr_effect_descriptor *category, gmr_effect_descriptor *preset, int frames)
    {
        // The background below the panel's last row, which each added preset moves down.
        gmr_effect_library *library = editor.current_library;
        gmr_effect_descriptor *last = library->effects[library->effects.size() - 1];
        const std::string last_row = std::string(last->name.c_str()) + "###effect" + std::to_string(last->uid);
        float rect[4];
        ASSERT_TRUE(ItemRect(last_row.c_str(), rect));
        MoveTo((rect[0] + rect[2]) * 0.5f, rect[3] + 40.0f);
        input_.mouse_down[1] = true;
        EditorFrames(1);
        input_.mouse_down[1] = false;
        EditorFrames(2);
        // A submenu opens the frame its item is hovered; the next frame draws it.
        MoveToItem("Add Effect", 1);
        MoveToItem(category->name.c_str(), 1);
        MoveToItem(preset->name.c_str(), 1);
        Play(frames);
        ASSERT_EQ(editor.hovered_preset, preset);
    }
    // Saves the picture of an effect inside `area` as `name` in `folder` and checks it for what an
    // effect of `kind` shows.
    void SaveAndCheck(const std::string &folder, const std::string &name, Rect area, Kind kind)
    {
        CheckLook(SaveIn(folder, name.c_str(), area, 0.0f), kind);
    }
};

bool IsExamplePicture(const std::string &name) { return name.rfind("example_", 0) == 0; }
bool IsPresetPicture(const std::string &name) { return name.rfind("preset_", 0) == 0; }

// Each example in the Preview window at the default camera, and the first exported with its
// stored animation settings: the help pages' pictures of them.
TEST_F(LookPictures, TheExamplesLookLikeTheirNamesAndExportWhole)
{
    StartWithPresets();
    std::vector<gmr_effect_descriptor *> examples;
    for (gmr_effect_descriptor *effect : editor.current_library->effects) examples.push_back(effect);
    ASSERT_EQ(examples.size(), 3u);
    for (gmr_effect_descriptor *example : examples) {
        ASSERT_TRUE(editor.SelectEffect(example));
        // A one-shot effect while it is at its fullest, a steady one once it has settled.
        const bool one_shot = example->children[0]->state_flags & gmr_state_single;
        Play(one_shot ? 24 : 100);
        Park();
        const std::string png = SaveIn(out_folder_, ("example_" + Slug(example->name.c_str())).c_str(), PreviewCanvas(*this), 0.0f);
        CheckLook(png, KindOf(example->name.c_str()));
        if (strcmp(example->name.c_str(), "Burst") == 0) ExpectStreaksAlongTheirFlight(png, PreviewCanvas(*this));
    }

    // The fountain exported as its stored settings say: every frame shows the effect, whole.
    gmr_effect_descriptor *fountain = examples[0];
    ASSERT_TRUE(editor.SelectEffect(fountain));
    EditorFrames(3);
    gmr_animation_settings *settings = gmr_editor::AnimationSettingsOf(fountain);
    ASSERT_NE(settings, nullptr);
    ASSERT_TRUE(ClickItem(gmr_editor::kAnimationWindowTitle, 1));
    for (int frame = 0; frame < 20000 && !(editor.export_manager_loaded && !editor.bake_requested &&
                                            !editor.bake_thread.joinable() && !editor.preview_bounds_pending);
         ++frame)
        EditorFrames(1);
    const std::string sheet = folder_ + "/fountain_sheet.png";
    gmr_editor::file_dialog_test_hook = [&](const gmr_editor::FileDialogRequest &) -> std::optional<std::string> { return sheet; };
    ASSERT_TRUE(ClickItem("##save_animation", 2));
    ASSERT_TRUE(ClickItem(gmr_editor::kExportAnimationButton, 1));
    for (int frame = 0; frame < 20000 && !(settings->animation_export_state == gmr_editor::kAnimationExportDone &&
                                            !editor.AnimationExportRunning());
         ++frame)
        EditorFrames(1);
    int width = 0, height = 0, channels = 0;
    const std::unique_ptr<stbi_uc, void (*)(void *)> rgba(stbi_load(sheet.c_str(), &width, &height, &channels, 4),
                                                          stbi_image_free);
    ASSERT_NE(rgba, nullptr) << sheet;
    const int frame_width = (int)settings->frame_width, frame_height = (int)settings->frame_height;
    const gmr_editor::ExportImageLayout layout =
        gmr_editor::ExportLayoutFor(frame_width, frame_height, (int)settings->frames, gmr_editor::kExportSpriteSheet);
    ASSERT_TRUE(layout.width == width && layout.height == height) << "a sheet of the stored frames";
    for (uint32_t frame = 0; frame < settings->frames; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        uint32_t x0 = 0, y0 = 0;
        gmr_editor::ExportFrameOrigin(layout, frame_width, frame_height, gmr_editor::kExportSpriteSheet, frame, &x0, &y0);
        const Drawn covered = CoveredIn(rgba.get(), width, (int)x0, (int)y0, frame_width, frame_height, 8);
        EXPECT_GT(std::count(covered.mask.begin(), covered.mask.end(), 1) * 10, frame_width * frame_height) << "covered";
    }
    kiln_test::RunCommand("convert '" + sheet + "' -background '#202020' -flatten -resize '800x>' -strip " +
                          "-define png:compression-level=9 png:'" + out_folder_ + "/example_fountain_sheet.png'");
    saved_.push_back("example_fountain_sheet");
    CheckPictures(IsExamplePicture);
}

// Each preset in its menu thumbnail: the help pages' pictures of them.
TEST_F(LookPictures, ThePresetThumbnailsLookLikeTheirNames)
{
    StartWithPresets();
    for (const auto &[category, preset] : Presets()) {
        HoverPreset(category, preset, 80);
        const ImGuiWindow *tooltip = nullptr;
        for (ImGuiWindow *window : ImGui::GetCurrentContext()->Windows)
            if ((window->Flags & ImGuiWindowFlags_Tooltip) && window->Active) tooltip = window;
        ASSERT_NE(tooltip, nullptr) << preset->name.c_str();
        const Rect thumbnail = {tooltip->Pos.x, tooltip->Pos.y, tooltip->Pos.x + tooltip->Size.x,
                                tooltip->Pos.y + tooltip->Size.y};
        SaveAndCheck(out_folder_, "preset_" + Slug(preset->name.c_str()), thumbnail, KindOf(preset->name.c_str()));
    }
    CheckPictures(IsPresetPicture);
}

// Each preset added as a new effect by a click in the menu, in the Preview window at the default
// camera, with the default shape it takes: checked, not kept.
TEST_F(LookPictures, APresetAddedPlaysLikeItsNameInThePreview)
{
    StartWithPresets();
    gmr_effect_library *library = editor.current_library;
    for (const auto &[category, preset] : Presets()) {
        HoverPreset(category, preset, 3);
        const uint32_t effects = library->effects.size();
        ASSERT_TRUE(ClickItem(preset->name.c_str(), 0));
        Play(60);
        ASSERT_EQ(library->effects.size(), effects + 1) << preset->name.c_str() << " added";
        Park();
        SaveAndCheck(folder_, "added_" + Slug(preset->name.c_str()), PreviewCanvas(*this), KindOf(preset->name.c_str()));
    }
}

} // namespace

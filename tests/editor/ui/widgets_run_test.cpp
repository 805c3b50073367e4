// The editor's own widgets in the real editor under the test display, drawn in a small window of the
// test's own beside the editor's: a header clicked, a dial dragged, a pick in the HSL triangle, and
// the group panel's outline and the picker's side preview read back from a capture of the window.

#include <gtest/gtest.h>

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "device_fixture.h"
#include "editor/shell/editor.h"
#include "editor/shell/test_seams.h"
#include "editor/ui/imgui_adapter.h"
#include "editor/ui/item_registry.h"
#include "editor/ui/style.h"
#include "editor/ui/widgets.h"
#include "editor_icons.h"

namespace {

using gmr_editor::editor;

constexpr float kTwoPi = 6.2831855f;
constexpr const char *kRunWindow = "Widget Run";

// What the test window draws and what its widgets left.
struct RunWidgets {
    bool header_open = false;
    float dial_radians = 0.5f;
    bool dial_changed = false;
    float spin_accumulator = 0.0f;
    float colour[4] = {0.2f, 0.4f, 0.9f, 1.0f};
    uint32_t colour_mode = 2; // HSL
    bool colour_changed = false;
    float oklch_colour[3] = {0.8f, 0.5f, 0.3f};
    uint32_t oklch_mode = 1;
    ImVec2 picker_at;
    float picker_width = 220.0f;
    float frame_height = 0.0f, inner_spacing = 0.0f, font_size = 0.0f;
    bool focus = true;
};
RunWidgets run;
void (*editor_author_notes)(gmr_editor::Editor &) = nullptr;

// Drawn after the editor's own windows every interface frame.
void DrawRunWindow(gmr_editor::Editor &e)
{
    editor_author_notes(e);
    using namespace gmr_editor;
    ImGui::SetNextWindowPos(ImVec2(40, 70));
    ImGui::SetNextWindowSize(ImVec2(720, 600));
    if (run.focus) ImGui::SetNextWindowFocus();
    run.focus = false;
    ImGui::Begin(kRunWindow, nullptr, ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoCollapse);
    run.frame_height = ImGui::GetFrameHeight();
    run.inner_spacing = ImGui::GetStyle().ItemInnerSpacing.x;
    run.font_size = ImGui::GetFontSize();

    static const std::string icon = std::string(kIconInfo) + "##run_icon"; // the part after "##" is not shown
    run.header_open = CollapsingHeaderWithIcon("Run Header", 0, icon.c_str());
    NoteLastItem("widget_run.header");
    if (run.header_open) ImGui::TextUnformatted("Header contents");

    const ImVec2 panel_size(420.0f, 0.0f);
    BeginGroupPanel(&panel_size, "Angles");
    run.dial_changed |= AngleDial("Dial", &run.dial_radians, 1.0f / 60.0f, 0.5f, -1000.0f, 1000.0f, "%.1f deg", 1,
                                  0.0f, nullptr);
    NoteLastItem("widget_run.dial");
    float range = 1.2f, spin = 3.0f;
    AngleDial("Range", &range, 0.0f, 1.0f, 0.0f, 360.0f, nullptr, 2, 0.8f, nullptr);
    AngleDial("Spin", &spin, 1.0f / 60.0f, 1.0f, -720.0f, 720.0f, nullptr, 3, 0.0f, &run.spin_accumulator);
    EndGroupPanel();
    NoteLastItem("widget_run.panel");

    const ImVec2 picker_panel(run.picker_width * 2.0f + 120.0f, 0.0f);
    BeginGroupPanelNoTitle(&picker_panel);
    run.picker_at = ImGui::GetCursorScreenPos();
    ImGui::SetNextItemWidth(run.picker_width);
    run.colour_changed |= ColorPickerHSL("##run_picker", run.colour, ImGuiColorEditFlags_PickerHueWheel,
                                         &run.colour_mode, nullptr);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(run.picker_width);
    ColorPickerHSL3("##run_oklch", run.oklch_colour,
                    ImGuiColorEditFlags_PickerHueWheel | ImGuiColorEditFlags_NoSidePreview |
                        ImGuiColorEditFlags_NoSmallPreview | ImGuiColorEditFlags_NoInputs,
                    &run.oklch_mode);
    EndGroupPanelNoTitle();
    ImGui::End();
}

// A capture as rows of RGB bytes, read once through one conversion.
struct Capture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;

    bool Load(const std::string &xwd)
    {
        const std::string ppm = xwd + ".ppm";
        const std::string said = kiln_test::RunCommand("convert xwd:" + xwd + " -depth 8 ppm:" + ppm + " 2>&1 && echo ok");
        if (said.find("ok") == std::string::npos) {
            ADD_FAILURE() << said;
            return false;
        }
        FILE *file = fopen(ppm.c_str(), "rb");
        if (!file) return false;
        int max = 0;
        const bool header = fgetc(file) == 'P' && fgetc(file) == '6' && ReadNumber(file, &width) &&
                            ReadNumber(file, &height) && ReadNumber(file, &max) && max == 255;
        if (header) rgb.resize((size_t)width * height * 3);
        const bool read = header && fread(rgb.data(), 1, rgb.size(), file) == rgb.size();
        fclose(file);
        return read;
    }
    // A header number after blanks and '#' comment lines, and the one blank that ends it.
    static bool ReadNumber(FILE *file, int *value)
    {
        int c = fgetc(file);
        while (c == '#' || c == ' ' || c == '\n' || c == '\r' || c == '\t') {
            if (c == '#')
                while (c != '\n' && c != EOF) c = fgetc(file);
            c = fgetc(file);
        }
        *value = 0;
        bool digits = false;
        for (; c >= '0' && c <= '9'; c = fgetc(file), digits = true) *value = *value * 10 + (c - '0');
        return digits;
    }
    // The brightest channel sum of the pixels from (x - 1, y) to (x + 1, y): a thin line's
    // anti-aliasing may share it between neighbours.
    int LineBrightness(int x, int y) const
    {
        int best = 0;
        for (int dx = -1; dx <= 1; ++dx) best = std::max(best, Sum(x + dx, y));
        return best;
    }
    int Sum(int x, int y) const
    {
        const unsigned char *p = Pixel(x, y);
        return p[0] + p[1] + p[2];
    }
    const unsigned char *Pixel(int x, int y) const { return &rgb[((size_t)y * width + x) * 3]; }
};

class WidgetsRunTest : public ::testing::Test, public kiln_test::DeviceFixture
{
protected:
    gmr_editor::TestSeams saved = gmr_editor::test_seams;

    void SetUp() override { ASSERT_TRUE(Begin("gmr_widgets_run")); }
    void TearDown() override
    {
        StopEditor();
        gmr_editor::test_seams = saved;
        End();
    }
};

TEST_F(WidgetsRunTest, HeaderDialTriangleAndTheirPixels)
{
    ASSERT_TRUE(StartEditor());
    ASSERT_TRUE(EditorFramesUntilFileJobsDone());
    run = RunWidgets{};
    editor_author_notes = gmr_editor::test_seams.draw_author_notes_window;
    gmr_editor::test_seams.draw_author_notes_window = DrawRunWindow;
    EditorFrames(4);
    ImGuiWindow *window = ImGui::FindWindowByName(kRunWindow);
    ASSERT_TRUE(window && window->Active);

    // A click anywhere on the header's frame opens it; another closes it.
    EXPECT_FALSE(run.header_open);
    ASSERT_TRUE(ClickItem("widget_run.header", 2));
    EXPECT_TRUE(run.header_open);
    ASSERT_TRUE(ClickItem("widget_run.header", 2));
    EXPECT_FALSE(run.header_open);

    // The dial dragged 40 pixels to the right moves 0.5 degrees a pixel.
    float dial[4];
    ASSERT_TRUE(ItemRect("widget_run.dial", dial));
    input_.mouse_x = dial[0] + 40.0f;
    input_.mouse_y = (dial[1] + dial[3]) * 0.5f;
    EditorFrames(2);
    input_.mouse_down[0] = true;
    EditorFrames(1);
    // Dear ImGui starts a drag past a few pixels of threshold; count from there.
    for (int step = 0; step < 2; ++step) {
        input_.mouse_x += 4.0f;
        EditorFrames(1);
    }
    const float start_degrees = run.dial_radians * 360.0f / kTwoPi;
    for (int step = 0; step < 10; ++step) {
        input_.mouse_x += 4.0f;
        EditorFrames(1);
    }
    input_.mouse_down[0] = false;
    EditorFrames(2);
    EXPECT_TRUE(run.dial_changed);
    EXPECT_NEAR(run.dial_radians * 360.0f / kTwoPi, start_degrees + 20.0f, 0.06f);

    // In HSL mode a click at the wheel's centre, the triangle's centroid, takes a third each of the
    // hue, white and black.
    float hue_rgb[3], h, s, v;
    ImGui::ColorConvertRGBtoHSV(run.colour[0], run.colour[1], run.colour[2], h, s, v);
    ImGui::ColorConvertHSVtoRGB(h, 1.0f, 1.0f, hue_rgb[0], hue_rgb[1], hue_rgb[2]);
    const float frame_height = run.frame_height;
    const float side = run.picker_width - frame_height - run.inner_spacing;
    input_.mouse_x = run.picker_at.x + (side + frame_height) * 0.5f;
    input_.mouse_y = run.picker_at.y + side * 0.5f;
    EditorFrames(2);
    input_.mouse_down[0] = true;
    EditorFrames(1);
    input_.mouse_down[0] = false;
    input_.mouse_x = input_.mouse_y = -3.0e38f; // out of the way of the capture
    EditorFrames(3);
    EXPECT_TRUE(run.colour_changed);
    EXPECT_EQ(run.colour_mode, 2u);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(run.colour[c], (hue_rgb[c] + 1.0f) / 3.0f, 0.02f) << c;

    // Read back: the panel's outline is lighter than the panel inside it along its left and bottom
    // edges, and the side preview shows the picked colour.
    Capture capture;
    ASSERT_TRUE(capture.Load(CaptureEditorWindow("widgets.xwd")));
    const float scale = ImGui::GetIO().DisplayFramebufferScale.x;
    float panel[4];
    ASSERT_TRUE(ItemRect("widget_run.panel", panel));
    const float r = run.font_size / 8.0f;
    const int left = (int)((panel[0] + r) * scale), bottom = (int)((panel[3] - 1.0f) * scale);
    for (float t : {0.5f, 0.8f}) {
        const int y = (int)((panel[1] + (panel[3] - panel[1]) * t) * scale);
        EXPECT_GT(capture.LineBrightness(left, y), capture.Sum(left + (int)(4 * scale), y) + 6) << "left edge at " << t;
    }
    for (float t : {0.2f, 0.5f, 0.9f}) {
        const int x = (int)((panel[0] + (panel[2] - panel[0]) * t) * scale);
        int line = 0;
        for (int dy = -1; dy <= 1; ++dy) line = std::max(line, capture.Sum(x, bottom + dy));
        EXPECT_GT(line, capture.Sum(x, bottom - (int)(4 * scale)) + 6) << "bottom edge at " << t;
    }

    // "##current" sits right of the wheel, three frame heights by two.
    const float preview_x = run.picker_at.x + run.picker_width + run.inner_spacing;
    const unsigned char *preview = capture.Pixel((int)((preview_x + frame_height * 1.5f) * scale),
                                                 (int)((run.picker_at.y + frame_height) * scale));
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(preview[c], run.colour[c] * 255.0f, 3.0f) << c;
}

} // namespace

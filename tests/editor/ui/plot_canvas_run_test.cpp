// The plotting canvas in the real editor under the test display: a plot in a window of the test's
// own, made in the context the editor's start-up created, with a line of known colour read back
// from a capture through the pixels the canvas says it passes, and cut at the plot's edge.

#define IMGUI_DEFINE_MATH_OPERATORS
#include <gtest/gtest.h>

#include <imgui.h>

#include <cstdio>
#include <string>

#include "device_fixture.h"
#include "editor/shell/editor.h"
#include "editor/shell/test_seams.h"
#include "editor/ui/imgui_adapter.h"
#include "editor/ui/plot_canvas.h"

namespace {

namespace plot = gmr_editor::plot;

constexpr const char *kRunWindow = "Plot Run";

// What the test window drew: the line's pixels at three times and the plot rectangle.
struct RunPlot {
    bool drawn = false;
    ImVec2 on_line[3];
    ImVec2 area_min, area_max;
};
RunPlot run;
void (*editor_author_notes)(gmr_editor::Editor &) = nullptr;

void DrawRunWindow(gmr_editor::Editor &e)
{
    editor_author_notes(e);
    ImGui::SetNextWindowPos(ImVec2(60, 80));
    ImGui::SetNextWindowSize(ImVec2(520, 360));
    ImGui::SetNextWindowFocus();
    ImGui::Begin(kRunWindow, nullptr, ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoCollapse);
    plot::PushStyleColor(plot::Col_PlotBg, ImVec4(0, 0, 0, 1));
    if (plot::BeginPlot("##run_plot", ImVec2(-1, -1), plot::PlotFlags_NoTitle | plot::PlotFlags_NoMouseText)) {
        plot::SetupAxes("Time", "Value");
        plot::SetupAxesLimits(0, 1, 0, 1, plot::Cond_Always);
        // Reaching past both edges of the view: what lies outside is cut at the plot.
        const double xs[] = {-0.5, 1.5}, ys[] = {0.5, 0.5};
        plot::SetNextLineStyle(ImVec4(1, 0, 0, 1), 3.0f);
        plot::PlotLine("##known", xs, ys, 2);
        const double ts[] = {0.1, 0.5, 0.9};
        for (int i = 0; i < 3; ++i) run.on_line[i] = plot::PlotToPixels(ts[i], 0.5);
        run.area_min = plot::GetPlotPos();
        run.area_max = run.area_min + plot::GetPlotSize();
        run.drawn = true;
        plot::EndPlot();
    }
    plot::PopStyleColor();
    ImGui::End();
}

class PlotCanvasRunTest : public ::testing::Test, public kiln_test::DeviceFixture
{
protected:
    gmr_editor::TestSeams saved = gmr_editor::test_seams;

    void SetUp() override { ASSERT_TRUE(Begin("gmr_plot_run")); }
    void TearDown() override
    {
        StopEditor();
        gmr_editor::test_seams = saved;
        End();
        // The shut-down ended the canvas's context with the editor.
        EXPECT_EQ(plot::GetCurrentContext(), nullptr);
    }
};

TEST_F(PlotCanvasRunTest, ALineOfKnownColourShowsThroughItsPixelsAndStopsAtThePlot)
{
    ASSERT_TRUE(StartEditor());
    ASSERT_TRUE(EditorFramesUntilFileJobsDone());
    ASSERT_NE(plot::GetCurrentContext(), nullptr);
    run = RunPlot{};
    editor_author_notes = gmr_editor::test_seams.draw_author_notes_window;
    gmr_editor::test_seams.draw_author_notes_window = DrawRunWindow;
    input_.mouse_x = input_.mouse_y = -3.0e38f;
    EditorFrames(4);
    ASSERT_TRUE(run.drawn);

    const std::string capture = CaptureEditorWindow("plot.xwd");
    const float scale = ImGui::GetIO().DisplayFramebufferScale.x;
    auto pixel = [&](ImVec2 at) { return kiln_test::CapturedPixel(capture, (int)(at.x * scale), (int)(at.y * scale)); };
    for (const ImVec2 &at : run.on_line) {
        EXPECT_EQ(pixel(at), "255,0,0") << at.x << "," << at.y;
        // Off the line, the plot's own black.
        EXPECT_EQ(pixel(at + ImVec2(0, 8)), "0,0,0") << at.x;
        EXPECT_EQ(pixel(at - ImVec2(0, 8)), "0,0,0") << at.x;
    }
    // Past the plot's left and right edges, on the line's row, no red.
    const float y = run.on_line[0].y;
    for (const float x : {run.area_min.x - 4.0f, run.area_max.x + 4.0f}) {
        const std::string seen = pixel(ImVec2(x, y));
        int r = 0, g = 0, b = 0;
        ASSERT_EQ(sscanf(seen.c_str(), "%d,%d,%d", &r, &g, &b), 3) << seen;
        EXPECT_FALSE(r > 200 && g < 60 && b < 60) << x << ": " << seen;
    }
}

} // namespace

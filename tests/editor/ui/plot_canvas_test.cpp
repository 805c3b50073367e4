// The plotting canvas headless, on a Dear ImGui context of the test's own driven frame by frame
// through its input state: conversions, the drag tools' hover, press and hold with their flags,
// fitting, constraints, pan and zoom kept per plot, the plot as an item for context popups, and
// lines culled and clipped to the plot.

#define IMGUI_DEFINE_MATH_OPERATORS
#include <gtest/gtest.h>

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <vector>

#include "editor/ui/imgui_adapter.h"
#include "editor/ui/plot_canvas.h"
#include "headless_imgui.h"

namespace {

namespace plot = gmr_editor::plot;

// Drives a plot library frame by frame with scripted mouse input and checks the values, views and
// vertices that come out. Most tests run a first frame that only turns plot positions into pixels,
// place the mouse there between frames, then draw the same plot again and read the results. This
// works because window and plot keep their place from frame to frame, while views, holds and
// popups live on in the contexts that the fixture makes anew for each test. Drags that are
// followed by more frames end with a released button, so that a later press is a new one.
const ImVec4 kWhite(1, 1, 1, 1);

// Owns both contexts for one test. Views kept by plot id and a held mouse button therefore never
// reach the next test, but they do last from one loop pass to the next inside a test.
class PlotCanvasTest : public ::testing::Test
{
protected:
    ImGuiContext *imgui_ = nullptr;
    plot::Context *plots_ = nullptr;

    void SetUp() override
    {
        // The interface context comes first and goes last, so the plot context never exists
        // without it.
        imgui_ = CreateHeadlessImGuiWithFonts();
        plots_ = plot::CreateContext();
        // Nothing here selects the new context, so creating it must have made it the current one.
        ASSERT_EQ(plot::GetCurrentContext(), plots_);
    }
    void TearDown() override
    {
        plot::DestroyContext(plots_);
        // Destroying the current context must also clear the current pointer, or the next test
        // would start with a dangling one.
        EXPECT_EQ(plot::GetCurrentContext(), nullptr);
        ImGui::DestroyContext(imgui_);
    }

    // One interface frame with a fixed window of `size` that holds what `draw` puts in it.
    void Frame(const std::function<void()> &draw, ImVec2 size = ImVec2(600, 400))
    {
        // Input is taken up here, so mouse and wheel must be set before Frame is called, not
        // inside `draw`.
        ImGui::NewFrame();
        // Place and size are forced every frame, which keeps pixels measured in one frame valid in
        // the next.
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(size);
        ImGui::Begin("canvas", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
        // A failing ASSERT inside `draw` returns from the lambda only, so the window is still
        // closed and the test goes on after Frame.
        draw();
        ImGui::End();
        // Also ends the frame and builds the draw data, which stays readable until the next
        // NewFrame.
        ImGui::Render();
        // A wheel step counts for one frame, so a test that zooms repeatedly sets it again before
        // each Frame.
        ImGui::GetIO().MouseWheel = 0.0f;
    }

    // Writes the input state that the next frame reads. A press is the change from up to down
    // between two frames, so `down` in consecutive calls means one press followed by a hold.
    static void Mouse(ImVec2 at, bool down)
    {
        ImGui::GetIO().MousePos = at;
        ImGui::GetIO().MouseDown[0] = down;
    }
};

// A plot of the whole window showing 0..10 on both axes every frame.
bool BeginFixedPlot(const char *id = "##fixed")
{
    // On false no plot was begun and EndPlot must not be called, which is why callers assert on
    // the result before going on.
    if (!plot::BeginPlot(id, ImVec2(-1, -1), plot::PlotFlags_NoTitle)) return false;
    plot::SetupAxes("x", "y");
    // Applied anew each frame, so a pan or zoom cannot add up here. Tests that watch the view
    // change use Cond_Once instead.
    plot::SetupAxesLimits(0, 10, 0, 10, plot::Cond_Always);
    return true;
}

//-----------------------------------------------------------------------------
// Conversions
//-----------------------------------------------------------------------------

TEST_F(PlotCanvasTest, PixelsAndPlotUnitsRoundTripAtSeveralSizesAndLimits)
{
    const ImVec2 sizes[] = {{600, 400}, {900, 160}, {140, 90}};
    // The last range is narrow and far from zero: f32 values near 1e6 are 0.0625 apart, over three
    // pixels when 10 units span 600, so the minimum has to be subtracted in double precision.
    const plot::PlotRect limits[] = {
        {{0, 1}, {0, 1}}, {{-5, 5}, {-100, 100}}, {{0, 4000}, {0, 5}}, {{1e6, 1e6 + 10}, {-1e-3, 1e-3}}};
    for (const ImVec2 &size : sizes) {
        for (const plot::PlotRect &l : limits) {
            Frame([&] {
                ASSERT_TRUE(plot::BeginPlot("##round_trip", size, plot::PlotFlags_NoTitle));
                plot::SetupAxes("time", "value");
                // All twelve combinations share one plot id, so the limits must replace those kept
                // from the pass before.
                plot::SetupAxesLimits(l.x.min, l.x.max, l.y.min, l.y.max, plot::Cond_Always);
                const ImVec2 pos = plot::GetPlotPos(), area = plot::GetPlotSize();
                EXPECT_GT(area.x, 0.0f);
                EXPECT_GT(area.y, 0.0f);
                const plot::PlotRect view = plot::GetPlotLimits();
                // Compared exactly, as limits that were set have to come back without rounding.
                EXPECT_EQ(view.x.min, l.x.min);
                EXPECT_EQ(view.y.max, l.y.max);
                // The view's corners are the plot rectangle's: y grows upwards.
                const ImVec2 low = plot::PlotToPixels(l.x.min, l.y.min), high = plot::PlotToPixels(l.x.max, l.y.max);
                EXPECT_NEAR(low.x, pos.x, 1e-3f);
                EXPECT_NEAR(low.y, pos.y + area.y, 1e-3f);
                EXPECT_NEAR(high.x, pos.x + area.x, 1e-3f);
                EXPECT_NEAR(high.y, pos.y, 1e-3f);
                for (double t : {0.0, 0.13, 0.5, 0.77, 1.0}) {
                    // x runs up from its minimum while y runs down from its maximum, so the
                    // samples go from the top left to the bottom right. For 0..4000 by 0..5, t =
                    // 0.13 gives 520 and 4.35.
                    const double x = l.x.min + l.x.Size() * t, y = l.y.max - l.y.Size() * t;
                    // The tolerances below are a hundredth of a pixel in plot units: 4000 units
                    // over 500 pixels are 8 units a pixel, so 0.08 is allowed.
                    const plot::PlotPoint back = plot::PixelsToPlot(plot::PlotToPixels(x, y));
                    // Pixels are f32: a round trip keeps a small fraction of a pixel.
                    EXPECT_NEAR(back.x, x, l.x.Size() / area.x * 0.01) << size.x << " t " << t;
                    EXPECT_NEAR(back.y, y, l.y.Size() / area.y * 0.01) << size.x << " t " << t;
                }
                // The other direction, from pixels to units and back. Three quarters down the plot
                // is a quarter up the y range, since pixel rows grow downwards.
                const ImVec2 middle(pos.x + area.x * 0.25f, pos.y + area.y * 0.75f);
                const ImVec2 again = plot::PlotToPixels(plot::PixelsToPlot(middle));
                EXPECT_NEAR(again.x, middle.x, 1e-3f);
                EXPECT_NEAR(again.y, middle.y, 1e-3f);
                plot::EndPlot();
            });
        }
    }
}

TEST_F(PlotCanvasTest, MousePositionIsReadInPlotUnits)
{
    ImVec2 at;
    // This frame only measures: the mouse can be placed between frames alone, so its pixel must be
    // known one frame ahead.
    Frame([&] {
        ASSERT_TRUE(BeginFixedPlot());
        at = plot::PlotToPixels(2.5, 7.5);
        plot::EndPlot();
    });
    Mouse(at, false);
    Frame([&] {
        ASSERT_TRUE(BeginFixedPlot());
        const plot::PlotPoint m = plot::GetPlotMousePos();
        // Dear ImGui keeps the mouse on whole pixels.
        const double pixel = 10.0 / plot::GetPlotSize().y;
        // The height is the shorter side in the 600 by 400 window, so one of its pixels covers
        // more units and the bound serves x as well.
        EXPECT_NEAR(m.x, 2.5, pixel);
        EXPECT_NEAR(m.y, 7.5, pixel);
        plot::EndPlot();
    });
}

//-----------------------------------------------------------------------------
// Drag tools
//-----------------------------------------------------------------------------

struct ToolCase {
    const char *name;
    // Values a tool does not use stay 0 with weights of 0, so the final check also shows that they
    // were left alone.
    double start[4];
    plot::PlotPoint grab;               // where the mouse takes the tool
    // Weights of 0 or 1 in the order of `start`, which is x1, y1, x2, y2 for a rectangle.
    int with_x[4], with_y[4];           // which values follow the mouse's x and y
    // One signature for all tools. The table's lambdas capture nothing, which lets them convert to
    // this plain function pointer.
    bool (*call)(double *v, plot::DragToolFlags flags, bool *clicked, bool *hovered, bool *held);
};

// The lines are grabbed away from the middle of their free axis, at 3, and must ignore movement
// along it. Inside the rectangle all four values follow the mouse, while the corner at 6, 6 moves
// only x2 and y2. Both rectangle rows can share id 4 because the button is up between tools.
const ToolCase kTools[] = {
    {"point", {5, 5}, {5, 5}, {1, 0}, {0, 1},
     [](double *v, plot::DragToolFlags f, bool *c, bool *h, bool *held) {
         return plot::DragPoint(1, &v[0], &v[1], kWhite, 5.0f, f, c, h, held);
     }},
    {"line x", {5}, {5, 3}, {1}, {0},
     [](double *v, plot::DragToolFlags f, bool *c, bool *h, bool *held) {
         return plot::DragLineX(2, &v[0], kWhite, 2.0f, f, c, h, held);
     }},
    {"line y", {5}, {3, 5}, {0}, {1},
     [](double *v, plot::DragToolFlags f, bool *c, bool *h, bool *held) {
         return plot::DragLineY(3, &v[0], kWhite, 2.0f, f, c, h, held);
     }},
    {"rect inside", {4, 4, 6, 6}, {5, 5}, {1, 0, 1, 0}, {0, 1, 0, 1},
     [](double *v, plot::DragToolFlags f, bool *c, bool *h, bool *held) {
         return plot::DragRect(4, &v[0], &v[1], &v[2], &v[3], kWhite, f, c, h, held);
     }},
    {"rect corner", {4, 4, 6, 6}, {6, 6}, {0, 0, 1, 0}, {0, 0, 0, 1},
     [](double *v, plot::DragToolFlags f, bool *c, bool *h, bool *held) {
         return plot::DragRect(4, &v[0], &v[1], &v[2], &v[3], kWhite, f, c, h, held);
     }},
};

TEST_F(PlotCanvasTest, EachDragToolIsHoveredPressedHeldAndReleasedByTheMouse)
{
    struct Step {
        ImVec2 offset; // from the grab point, pixels
        bool down;
        bool clicked, hovered, held, changed;
    };
    // The steps form one gesture and depend on their order: the mouse rests on the tool before the
    // press, and `changed` is true only in frames where the mouse moved while holding. Offsets are
    // in screen pixels, so -25 is upwards.
    const Step steps[] = {
        {{-150, 120}, false, false, false, false, false}, // elsewhere on the plot
        {{0, 0}, false, false, true, false, false},       // on the tool
        {{0, 0}, true, true, true, true, false},          // pressed: held, not moved yet
        {{30, -20}, true, false, true, true, true},
        {{40, -25}, true, false, true, true, true},
        {{40, -25}, true, false, true, true, false},      // held still
        {{40, -25}, false, false, true, false, false},    // released on the moved tool
    };
    for (const ToolCase &tool : kTools) {
        double v[4];
        // The steps edit a copy that lives through the whole gesture, and `tool.start` remains the
        // reference for the final check.
        std::copy(tool.start, tool.start + 4, v);
        ImVec2 grab, area;
        // Moves the mouse off the window with the button up, so that nothing is hovered or held
        // when the next tool is measured.
        Mouse(ImVec2(-1000, -1000), false);
        Frame([&] {
            ASSERT_TRUE(BeginFixedPlot());
            grab = plot::PlotToPixels(tool.grab.x, tool.grab.y);
            area = plot::GetPlotSize();
            plot::EndPlot();
        });
        for (const Step &step : steps) {
            Mouse(grab + step.offset, step.down);
            // Outputs begin with values that most steps contradict, and hovered with the opposite
            // of what is expected, so a tool that leaves one unwritten is caught.
            bool clicked = true, hovered = !step.hovered, held = true, changed = true;
            Frame([&] {
                ASSERT_TRUE(BeginFixedPlot());
                changed = tool.call(v, plot::DragToolFlags_None, &clicked, &hovered, &held);
                plot::EndPlot();
            });
            // The index comes from the address, which works only while `step` is a reference into
            // the array and not a copy.
            const int at = (int)(&step - steps);
            EXPECT_EQ(clicked, step.clicked) << tool.name << " step " << at;
            EXPECT_EQ(hovered, step.hovered) << tool.name << " step " << at;
            EXPECT_EQ(held, step.held) << tool.name << " step " << at;
            EXPECT_EQ(changed, step.changed) << tool.name << " step " << at;
        }
        // 40 pixels right and 25 up, in the units of a 0..10 view.
        for (int i = 0; i < 4; ++i) {
            // Pixels times 10 units over the plot's size gives units. On an area of 500 by 250
            // pixels the drag is worth 0.8 in x and 1.0 in y, so a point from 5, 5 ends at 5.8,
            // 6.0.
            const double expected = tool.start[i] + tool.with_x[i] * 40.0 * 10.0 / area.x + tool.with_y[i] * 25.0 * 10.0 / area.y;
            EXPECT_NEAR(v[i], expected, 1e-4) << tool.name << " value " << i;
        }
    }
}

TEST_F(PlotCanvasTest, ADragBackToItsStartEndsExactlyWhereItBegan)
{
    // Values that are unlikely to fall on a whole pixel, so reading them back from the mouse
    // position would change their last digits.
    double x = 3.3333, y = 1.2345;
    ImVec2 grab;
    Frame([&] {
        ASSERT_TRUE(BeginFixedPlot());
        grab = plot::PlotToPixels(x, y);
        plot::EndPlot();
    });
    // The last offset equals the first, so the total movement is zero although the point was moved
    // twice on the way.
    for (const ImVec2 offset : {ImVec2(0, 0), ImVec2(17, 9), ImVec2(-4, 3), ImVec2(0, 0)}) {
        Mouse(grab + offset, true);
        Frame([&] {
            ASSERT_TRUE(BeginFixedPlot());
            plot::DragPoint(1, &x, &y, kWhite);
            plot::EndPlot();
        });
    }
    // The comparison is exact: the value must come from the start of the drag plus the whole
    // movement, since adding up the movement of each frame could leave a rounding error.
    EXPECT_EQ(x, 3.3333);
    EXPECT_EQ(y, 1.2345);
    Mouse(grab, false);
    Frame([] {});
}

// The pixels a draw call added to the window's list: the centre of their bounds.
ImVec2 CentreOfNewVertices(const ImDrawList *list, int first)
{
    // The box starts inside out, so the first vertex sets both corners. With no new vertices the
    // extremes cancel and the centre is 0, 0.
    ImRect bounds(ImVec2(FLT_MAX, FLT_MAX), ImVec2(-FLT_MAX, -FLT_MAX));
    for (int i = first; i < list->VtxBuffer.Size; ++i) bounds.Add(list->VtxBuffer[i].pos);
    return bounds.GetCenter();
}

// Runs the same drag with and without the flag. With it the point has to be drawn at the value
// passed in, which the clamp of the frame before has already bounded. Without it the point shows
// where the mouse pulled it, before the clamp.
TEST_F(PlotCanvasTest, ADelayedPointIsDrawnWhereItsCallerConstrainedIt)
{
    // The caller keeps the point at or left of x = 6; the mouse pulls it to 8.
    for (const bool delayed : {false, true}) {
        double x = 5, y = 5;
        ImVec2 grab, limit;
        Frame([&] {
            ASSERT_TRUE(BeginFixedPlot());
            grab = plot::PlotToPixels(x, y);
            limit = plot::PlotToPixels(6, y);
            plot::EndPlot();
        });
        // The distance from 5 to 6 is one unit, so three times that pulls the point to 8. At 50
        // pixels a unit this is 150 pixels.
        const float pull = (limit.x - grab.x) * 3.0f;
        float furthest = -FLT_MAX;
        // Half the pull is already past the limit, at 6.5. The repeated last step gives the
        // delayed point a frame in which the clamped value is the one drawn.
        for (const float dx : {0.0f, pull * 0.5f, pull, pull}) {
            Mouse(grab + ImVec2(dx, 0), true);
            Frame([&] {
                ASSERT_TRUE(BeginFixedPlot());
                plot::GetPlotLimits(); // the frame's decorations are drawn before the point
                ImDrawList *list = ImGui::GetWindowDrawList();
                // Counted after the decorations, because their vertices would otherwise enter the
                // bounds and shift the centre.
                const int first = list->VtxBuffer.Size;
                plot::DragPoint(1, &x, &y, kWhite, 5.0f, delayed ? plot::DragToolFlags_Delayed : 0);
                furthest = std::max(furthest, CentreOfNewVertices(list, first).x);
                // The caller's clamp comes after the tool has run, so the value changes under a
                // tool that is still held, and the drag has to go on regardless.
                x = std::min(x, 6.0);
                plot::EndPlot();
            });
        }
        // Without the release the second pass would begin with the button still down, and its
        // first step would not be a press.
        Mouse(grab, false);
        Frame([] {});
        EXPECT_EQ(x, 6.0);
        if (delayed)
            EXPECT_NEAR(furthest, limit.x, 0.5f);
        else
            EXPECT_GT(furthest, limit.x + 10.0f); // the raw drag showed for a frame
    }
}

TEST_F(PlotCanvasTest, ToolsWithoutInputsAreDrawnButNeverTakeTheMouse)
{
    // An inert line lies over a point: the point under it takes the press.
    double line = 5, x = 5, y = 5;
    ImVec2 grab;
    Frame([&] {
        ASSERT_TRUE(BeginFixedPlot());
        grab = plot::PlotToPixels(x, y);
        plot::EndPlot();
    });
    struct Step {
        float dx;
        bool down;
    };
    for (const Step step : {Step{0, false}, Step{0, true}, Step{25, true}}) {
        Mouse(grab + ImVec2(step.dx, 0), step.down);
        // The line's outputs start true, so the tool must write false even when it takes no input.
        // The point's starts false, so only a real hold can set it.
        bool line_hovered = true, line_held = true, line_clicked = true, point_held = false;
        Frame([&] {
            ASSERT_TRUE(BeginFixedPlot());
            ImDrawList *list = ImGui::GetWindowDrawList();
            const int before = list->VtxBuffer.Size;
            // The line is submitted first and runs through the point, so it would win the press if
            // it took input.
            plot::DragLineX(9, &line, kWhite, 3.0f, plot::DragToolFlags_NoInputs, &line_clicked, &line_hovered, &line_held);
            EXPECT_GT(list->VtxBuffer.Size, before); // still drawn
            plot::DragPoint(1, &x, &y, kWhite, 5.0f, 0, nullptr, nullptr, &point_held);
            plot::EndPlot();
        });
        EXPECT_FALSE(line_hovered);
        EXPECT_FALSE(line_held);
        EXPECT_FALSE(line_clicked);
        // The point is held from the press on, but not in the first step, which only hovers.
        EXPECT_EQ(point_held, step.down);
    }
    EXPECT_EQ(line, 5.0);
    EXPECT_GT(x, 5.0);
    Mouse(grab, false);
    Frame([] {});
}

TEST_F(PlotCanvasTest, OneToolAtATimeTakesThePress)
{
    // Two points on the same spot: the first drawn is dragged, the other stays.
    double a[2] = {5, 5}, b[2] = {5, 5};
    ImVec2 grab;
    Frame([&] {
        ASSERT_TRUE(BeginFixedPlot());
        grab = plot::PlotToPixels(5, 5);
        plot::EndPlot();
    });
    struct Step {
        float dx;
        bool down;
    };
    // The hover step lets a tool claim the mouse before the button goes down.
    for (const Step step : {Step{0, false}, Step{0, true}, Step{30, true}}) {
        Mouse(grab + ImVec2(step.dx, 0), step.down);
        Frame([&] {
            ASSERT_TRUE(BeginFixedPlot());
            // The points differ in id only. Had both taken the press, `b` would have moved along
            // with `a`.
            plot::DragPoint(1, &a[0], &a[1], kWhite);
            plot::DragPoint(2, &b[0], &b[1], kWhite);
            plot::EndPlot();
        });
    }
    EXPECT_GT(a[0], 5.0);
    EXPECT_EQ(b[0], 5.0);
    Mouse(grab, false);
    Frame([] {});
}

//-----------------------------------------------------------------------------
// Fitting, constraints, pan and zoom
//-----------------------------------------------------------------------------

TEST_F(PlotCanvasTest, AFitTakesInLinesAndDragToolsButNotThoseLeftOut)
{
    struct Case {
        const char *name;
        bool with_rect;
        plot::PlotRange x, y; // what the view must cover
    };
    // The names double as plot ids, so each case fits a view of its own.
    const Case cases[] = {
        {"line alone", false, {0, 1}, {0, 1}},
        {"line and rectangle", true, {0, 4000}, {-2, 5}},
    };
    for (const Case &c : cases) {
        const double xs[] = {0, 1}, ys[] = {0, 1};
        auto draw = [&] {
            ASSERT_TRUE(plot::BeginPlot(c.name, ImVec2(-1, -1)));
            // The first view lies outside all the data, so only a fit can make it cover the
            // expected ranges. Cond_Once keeps later frames from setting it back.
            plot::SetupAxesLimits(100, 200, 100, 200, plot::Cond_Once);
            plot::PlotLine("##line", xs, ys, 2);
            double far_x = 1e6, far_y = -1e6;
            // Had this point counted, the view would be about a million units wide and the size
            // checks below would fail.
            plot::DragPoint(7, &far_x, &far_y, kWhite, 4.0f, plot::DragToolFlags_NoFit | plot::DragToolFlags_NoInputs);
            if (c.with_rect) {
                double x1 = 0, y1 = -2, x2 = 4000, y2 = 5;
                // Carries neither of the point's two flags, so it takes part in the fit and widens
                // it to 4000 units.
                plot::DragRect(-1, &x1, &y1, &x2, &y2, ImVec4(0, 0, 0, 1));
            }
            plot::EndPlot();
        };
        // Applies to the next plot that is begun, so it must stand directly before the frame that
        // should fit.
        plot::SetNextAxesToFit();
        Frame(draw);
        plot::PlotRect view{};
        // Sets no limits and draws no data, so it reads the view that the fitting frame left
        // behind.
        Frame([&] {
            ASSERT_TRUE(plot::BeginPlot(c.name, ImVec2(-1, -1)));
            view = plot::GetPlotLimits();
            plot::EndPlot();
        });
        EXPECT_LE(view.x.min, c.x.min) << c.name;
        EXPECT_GE(view.x.max, c.x.max) << c.name;
        EXPECT_LE(view.y.min, c.y.min) << c.name;
        EXPECT_GE(view.y.max, c.y.max) << c.name;
        // Fitted closely, and the point left out of the fit is far outside.
        EXPECT_LT(view.x.Size(), c.x.Size() * 1.5) << c.name;
        EXPECT_LT(view.y.Size(), c.y.Size() * 1.5) << c.name;
        // The request is one frame's: a later frame's data does not refit.
        Frame(draw);
        plot::PlotRect later{};
        Frame([&] {
            ASSERT_TRUE(plot::BeginPlot(c.name, ImVec2(-1, -1)));
            later = plot::GetPlotLimits();
            plot::EndPlot();
        });
        // Exact, since an untouched view must not drift at all.
        EXPECT_EQ(later.x.min, view.x.min) << c.name;
        EXPECT_EQ(later.y.max, view.y.max) << c.name;
    }
}

TEST_F(PlotCanvasTest, ConstraintsBoundEveryWayTheViewCanChange)
{
    // x never leaves 0..10, y never leaves -1.5..2.5.
    auto begin = [](const char *id, double x0, double x1, double y0, double y1, plot::Cond cond) {
        if (!plot::BeginPlot(id, ImVec2(-1, -1))) return false;
        // The limits asked for may break the constraints set right after them. The checks require
        // the constraints to win.
        plot::SetupAxesLimits(x0, x1, y0, y1, cond);
        plot::SetupAxisLimitsConstraints(plot::Axis_X, 0, 10);
        plot::SetupAxisLimitsConstraints(plot::Axis_Y, -1.5, 2.5);
        return true;
    };
    // Reads the kept view of a plot already shown: Cond_Once no longer applies its 0..1 by then.
    // An id never shown before would just report 0..1.
    auto view_of = [&](const char *id) {
        plot::PlotRect view{};
        Frame([&] {
            if (!begin(id, 0, 1, 0, 1, plot::Cond_Once)) return;
            view = plot::GetPlotLimits();
            plot::EndPlot();
        });
        return view;
    };
    struct Case {
        const char *name;
        plot::PlotRect expected;
    };
    // Limits wider than the constraint become the constraint; a view that fits is shifted in.
    Frame([&] {
        ASSERT_TRUE(begin("##wide", -5, 20, -10, 10, plot::Cond_Always));
        plot::EndPlot();
    });
    // Both ranges are narrower than their bounds, so they move without shrinking: 8..12 shifts by
    // 2 to 6..10, and 2..3 shifts by 0.5 to 1.5..2.5.
    Frame([&] {
        ASSERT_TRUE(begin("##shifted", 8, 12, 2, 3, plot::Cond_Always));
        plot::EndPlot();
    });
    // A fit to data far outside.
    plot::SetNextAxesToFit();
    Frame([&] {
        ASSERT_TRUE(begin("##fitted", 2, 3, 0, 1, plot::Cond_Once));
        // The data spans -50..50 and -7..9, wider than the bounds on both axes, so the fit has to
        // end at the bounds themselves.
        const double xs[] = {-50, 50}, ys[] = {-7, 9};
        plot::PlotLine("##far", xs, ys, 2);
        plot::EndPlot();
    });
    const Case cases[] = {
        {"##wide", {{0, 10}, {-1.5, 2.5}}},
        {"##shifted", {{6, 10}, {1.5, 2.5}}},
        {"##fitted", {{0, 10}, {-1.5, 2.5}}},
    };
    for (const Case &c : cases) {
        const plot::PlotRect view = view_of(c.name);
        EXPECT_NEAR(view.x.min, c.expected.x.min, 1e-9) << c.name;
        EXPECT_NEAR(view.x.max, c.expected.x.max, 1e-9) << c.name;
        EXPECT_NEAR(view.y.min, c.expected.y.min, 1e-9) << c.name;
        EXPECT_NEAR(view.y.max, c.expected.y.max, 1e-9) << c.name;
    }

    // Panning far to the right and zooming far out stop at the constraint.
    ImVec2 middle;
    Frame([&] {
        ASSERT_TRUE(begin("##moved", 0, 8, 0, 1, plot::Cond_Once));
        middle = plot::PlotToPixels(4, 0.5);
        plot::EndPlot();
    });
    // Dragging left moves the view to the right. 600 pixels is more than the plot's width and asks
    // for over 8 units, while only 2 are free beyond 8.
    for (const float dx : {0.0f, -300.0f, -600.0f}) {
        Mouse(middle + ImVec2(dx, 0), true);
        Frame([&] {
            if (!begin("##moved", 0, 8, 0, 1, plot::Cond_Once)) return;
            plot::EndPlot();
        });
    }
    // Releases the button but leaves the mouse over the plot, where the wheel steps below need it.
    Mouse(middle, false);
    Frame([] {});
    plot::PlotRect panned = view_of("##moved");
    EXPECT_NEAR(panned.x.max, 10.0, 1e-9);
    // The view must stop at 2..10 with its width kept, and not be squeezed against the bound.
    EXPECT_NEAR(panned.x.Size(), 8.0, 1e-9);
    // x can grow only from 8 to 10 but y from 1 to 4, so y has to go on zooming after x has
    // reached its bounds.
    for (int i = 0; i < 30; ++i) {
        ImGui::GetIO().MouseWheel = -1.0f;
        Frame([&] {
            if (!begin("##moved", 0, 8, 0, 1, plot::Cond_Once)) return;
            plot::EndPlot();
        });
    }
    const plot::PlotRect zoomed = view_of("##moved");
    EXPECT_NEAR(zoomed.x.min, 0.0, 1e-9);
    EXPECT_NEAR(zoomed.x.max, 10.0, 1e-9);
    EXPECT_NEAR(zoomed.y.min, -1.5, 1e-9);
    EXPECT_NEAR(zoomed.y.max, 2.5, 1e-9);
}

TEST_F(PlotCanvasTest, PanAndZoomAreKeptPerPlotId)
{
    // Two plots side by side, each first shown at 0..10.
    auto draw_both = [&](plot::PlotRect *a, plot::PlotRect *b, ImVec2 *a_middle, ImVec2 *b_middle) {
        Frame([&] {
            const char *ids[2] = {"##a", "##b"};
            plot::PlotRect *views[2] = {a, b};
            ImVec2 *middles[2] = {a_middle, b_middle};
            for (int i = 0; i < 2; ++i) {
                if (i == 1) ImGui::SameLine();
                ASSERT_TRUE(plot::BeginPlot(ids[i], ImVec2(280, 300)));
                plot::SetupAxesLimits(0, 10, 0, 10, plot::Cond_Once);
                // A null pointer means the caller does not need that value in this frame.
                if (views[i]) *views[i] = plot::GetPlotLimits();
                if (middles[i]) *middles[i] = plot::PlotToPixels(5, 5);
                plot::EndPlot();
            }
        });
    };
    ImVec2 a_middle, b_middle;
    draw_both(nullptr, nullptr, &a_middle, &b_middle);
    ImVec2 a_pixels_per_unit;
    {
        ImVec2 one;
        // Shows plot a alone. Plot b misses a frame here and must still keep its view.
        Frame([&] {
            ASSERT_TRUE(plot::BeginPlot("##a", ImVec2(280, 300)));
            one = plot::PlotToPixels(6, 6) - plot::PlotToPixels(5, 5);
            plot::EndPlot();
        });
        // The y difference is negative because a higher value lies on a smaller pixel row, so it
        // is negated to give a positive scale.
        a_pixels_per_unit = ImVec2(one.x, -one.y);
    }
    // Drag the empty middle of plot a 50 pixels left and 30 down; wheel up once over plot b.
    for (const ImVec2 offset : {ImVec2(0, 0), ImVec2(-20, 10), ImVec2(-50, 30)}) {
        Mouse(a_middle + offset, true);
        draw_both(nullptr, nullptr, nullptr, nullptr);
    }
    // The release is given a frame before the wheel moves, so that the drag on a has ended and b
    // is under the mouse.
    Mouse(b_middle, false);
    draw_both(nullptr, nullptr, nullptr, nullptr);
    ImGui::GetIO().MouseWheel = 1.0f;
    draw_both(nullptr, nullptr, nullptr, nullptr);
    Mouse(ImVec2(-1000, -1000), false);

    plot::PlotRect a{}, b{}, c{};
    draw_both(&a, &b, nullptr, nullptr);
    // Moving the content left and down moves the view right and up. At 25 pixels a unit, 50 and 30
    // pixels make the minimums 2.0 and 1.2.
    EXPECT_NEAR(a.x.min, 50.0 / a_pixels_per_unit.x, 1e-4);
    EXPECT_NEAR(a.x.Size(), 10.0, 1e-9);
    EXPECT_NEAR(a.y.min, 30.0 / a_pixels_per_unit.y, 1e-4);
    // Zoomed in about the point under the mouse, which stays at 5, 5.
    EXPECT_NEAR(b.x.Size(), 9.0, 1e-9);
    EXPECT_NEAR(b.y.Size(), 9.0, 1e-9);
    // One wheel step takes the width from 10 to 9, half on each side of 5. The bound is looser
    // than for the size because the fixed point comes from a pixel position.
    EXPECT_NEAR(b.x.min, 5.0 - 4.5, 1e-3);
    // A plot seen for the first time starts at its own limits, and the others keep theirs.
    Frame([&] {
        ASSERT_TRUE(plot::BeginPlot("##c", ImVec2(280, 300)));
        plot::SetupAxesLimits(0, 10, 0, 10, plot::Cond_Once);
        c = plot::GetPlotLimits();
        plot::EndPlot();
    });
    EXPECT_EQ(c.x.min, 0.0);
    EXPECT_EQ(c.y.max, 10.0);
    plot::PlotRect a_again{};
    draw_both(&a_again, nullptr, nullptr, nullptr);
    // Plot a must be unchanged although another plot has been created and shown in between.
    EXPECT_EQ(a_again.x.min, a.x.min);
}

TEST_F(PlotCanvasTest, PressingADragToolDoesNotPanThePlot)
{
    double x = 5, y = 5;
    ImVec2 grab;
    Frame([&] {
        ASSERT_TRUE(plot::BeginPlot("##tool_pan", ImVec2(-1, -1)));
        // Cond_Once matters here: limits forced every frame would undo a pan at once and hide it.
        plot::SetupAxesLimits(0, 10, 0, 10, plot::Cond_Once);
        grab = plot::PlotToPixels(x, y);
        plot::EndPlot();
    });
    plot::PlotRect view{};
    struct Step {
        float dx;
        bool down;
    };
    for (const Step step : {Step{0, false}, Step{0, true}, Step{40, true}, Step{80, true}}) {
        Mouse(grab + ImVec2(step.dx, 0), step.down);
        Frame([&] {
            ASSERT_TRUE(plot::BeginPlot("##tool_pan", ImVec2(-1, -1)));
            plot::SetupAxesLimits(0, 10, 0, 10, plot::Cond_Once);
            plot::DragPoint(1, &x, &y, kWhite);
            view = plot::GetPlotLimits();
            plot::EndPlot();
        });
    }
    EXPECT_GT(x, 5.0);
    // The drag covers 80 pixels of empty plot beside the point's start, so any pan would show in
    // these limits.
    EXPECT_EQ(view.x.min, 0.0);
    EXPECT_EQ(view.x.max, 10.0);
    Mouse(grab, false);
    Frame([] {});
}

//-----------------------------------------------------------------------------
// The plot as an item; drawing clipped to the plot
//-----------------------------------------------------------------------------

TEST_F(PlotCanvasTest, ARightClickOnThePlotOrOnAToolOpensTheContextPopupAfterIt)
{
    struct Case {
        const char *name;
        plot::PlotPoint at;
    };
    const Case cases[] = {{"empty space", {2, 8}}, {"on a point", {5, 5}}};
    for (const Case &c : cases) {
        ImVec2 at;
        bool open = false;
        auto draw = [&] {
            ASSERT_TRUE(BeginFixedPlot(c.name));
            at = plot::PlotToPixels(c.at.x, c.at.y);
            // Made anew each frame, so the point is back at 5, 5 whatever the mouse does.
            double x = 5, y = 5;
            plot::DragPoint(1, &x, &y, kWhite);
            plot::EndPlot();
            // Called without an id, it refers to the last item submitted, so EndPlot must leave
            // the plot as that item and nothing may be drawn in between.
            open = ImGui::BeginPopupContextItem();
            if (open) {
                ImGui::TextUnformatted("menu");
                ImGui::EndPopup();
            }
        };
        Mouse(ImVec2(-1000, -1000), false);
        Frame(draw);
        Mouse(at, false);
        Frame(draw);
        EXPECT_FALSE(open) << c.name;
        // The context popup opens when the right button is released, hence one frame with it down
        // and more with it up.
        ImGui::GetIO().MouseDown[1] = true;
        Frame(draw);
        ImGui::GetIO().MouseDown[1] = false;
        Frame(draw);
        Frame(draw);
        EXPECT_TRUE(open) << c.name;
        // Without this the second case would begin with the first one's popup still open.
        Mouse(ImVec2(590, 5), true); // a click elsewhere closes it
        Frame(draw);
        Mouse(ImVec2(590, 5), false);
        Frame(draw);
    }
}

TEST_F(PlotCanvasTest, LinesAreClippedToThePlotAndSegmentsOffItAreSkippedUnlessNoClip)
{
    struct Case {
        const char *name;
        double xs[3], ys[3];
        plot::LineFlags flags;
        bool draws;
    };
    // The crossing line has both ends far outside and only its middle point in view, so skipping
    // by end points alone would lose it. The last two rows differ only in the flag.
    const Case cases[] = {
        {"inside", {1, 5, 9}, {1, 9, 1}, 0, true},
        {"crossing the plot", {-50, 5, 60}, {5, 5, 5}, 0, true},
        {"wholly above", {1, 5, 9}, {20, 30, 20}, 0, false},
        {"wholly above, no clip", {1, 5, 9}, {20, 30, 20}, plot::LineFlags_NoClip, true},
    };
    for (const Case &c : cases) {
        Frame([&] {
            ASSERT_TRUE(BeginFixedPlot());
            ImDrawList *list = ImGui::GetWindowDrawList();
            const ImRect area(plot::GetPlotPos(), plot::GetPlotPos() + plot::GetPlotSize());
            // The position and size are read before counting because the decorations must already
            // be in the list, or the line wholly above would seem to draw something.
            const int before = list->VtxBuffer.Size;
            plot::SetNextLineStyle(ImVec4(1, 0, 0, 1), 2.0f);
            plot::PlotLine("##line", c.xs, c.ys, 3, c.flags);
            EXPECT_EQ(list->VtxBuffer.Size > before, c.draws) << c.name;
            // Whatever was drawn is clipped to the plot rectangle.
            const ImVec4 clip = list->_ClipRectStack.back();
            EXPECT_EQ(clip.x, area.Min.x) << c.name;
            EXPECT_EQ(clip.y, area.Min.y) << c.name;
            EXPECT_EQ(clip.z, area.Max.x) << c.name;
            EXPECT_EQ(clip.w, area.Max.y) << c.name;
            plot::EndPlot();
        });
    }
}

TEST_F(PlotCanvasTest, LinesReadPairsOfDoublesAndArraysOfFloats)
{
    // (x, y) pairs 16 bytes apart and separate f32 arrays of the same points draw the same line.
    struct Pair {
        double x, y;
    };
    const Pair pairs[] = {{1, 1}, {4, 8}, {9, 2}};
    // Small whole numbers are exact in f32, so the two inputs differ in layout and type only.
    const float fx[] = {1, 4, 9}, fy[] = {1, 8, 2};
    std::vector<ImVec2> drawn[2];
    Frame([&] {
        ASSERT_TRUE(BeginFixedPlot());
        plot::GetPlotLimits(); // the frame's decorations are drawn before the lines
        ImDrawList *list = ImGui::GetWindowDrawList();
        for (int k = 0; k < 2; ++k) {
            const int before = list->VtxBuffer.Size;
            // The style covers the next line only, so it is set again in each pass.
            plot::SetNextLineStyle(ImVec4(0, 1, 0, 1), 3.0f);
            if (k == 0)
                plot::PlotLine("##pairs", &pairs[0].x, &pairs[0].y, 3, 0, 0, sizeof(Pair));
            else
                plot::PlotLine("##floats", fx, fy, 3);
            // Copies the positions of this line alone, as both lines end up in one shared buffer.
            for (int i = before; i < list->VtxBuffer.Size; ++i) drawn[k].push_back(list->VtxBuffer[i].pos);
            ASSERT_FALSE(drawn[k].empty());
            EXPECT_EQ(list->VtxBuffer[before].col, ImGui::GetColorU32(ImVec4(0, 1, 0, 1)));
        }
        plot::EndPlot();
    });
    ASSERT_EQ(drawn[0].size(), drawn[1].size());
    for (size_t i = 0; i < drawn[0].size(); ++i) {
        EXPECT_NEAR(drawn[0][i].x, drawn[1][i].x, 1e-3f);
        EXPECT_NEAR(drawn[0][i].y, drawn[1][i].y, 1e-3f);
    }
}

TEST_F(PlotCanvasTest, ALongThickLineStaysWithinSixteenBitIndices)
{
    // 50,000 points zigzagging across a plot 30,000 pixels wide, about two to a pixel column and
    // so all kept: far more vertices than one 16-bit index range holds.
    ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    std::vector<double> xs(50000), ys(50000);
    for (size_t i = 0; i < xs.size(); ++i) {
        // Dividing by the count less one puts the last point exactly on 10, the right edge of the
        // view.
        xs[i] = 10.0 * i / (xs.size() - 1);
        ys[i] = i % 2 ? 2.0 : 8.0;
    }
    Frame(
        [&] {
            ASSERT_TRUE(plot::BeginPlot("##wide", ImVec2(30000, 300)));
            plot::SetupAxesLimits(0, 10, 0, 10, plot::Cond_Always);
            plot::SetNextLineStyle(kWhite, 3.0f);
            plot::PlotLine("##long", xs.data(), ys.data(), (int)xs.size());
            plot::EndPlot();
        },
        ImVec2(30100, 400));
    const ImDrawData *data = ImGui::GetDrawData();
    ASSERT_NE(data, nullptr);
    bool found = false;
    for (int l = 0; l < data->CmdListsCount; ++l) {
        const ImDrawList *list = data->CmdLists[l];
        // A smaller list cannot outgrow 16-bit indices, so only the large one is worth checking.
        if (list->VtxBuffer.Size < 65536) continue;
        found = true;
        // Each command reads its vertices from its offset on; none reaches past 16 bits of them.
        for (int c = 0; c < list->CmdBuffer.Size; ++c) {
            const ImDrawCmd &cmd = list->CmdBuffer[c];
            for (unsigned int e = 0; e < cmd.ElemCount; ++e) {
                // Indices count from the command's offset: offset 60,000 and index 100 mean vertex
                // 60,100. ASSERT stops at the first bad index instead of reporting thousands.
                const unsigned int vertex = cmd.VtxOffset + list->IdxBuffer[cmd.IdxOffset + e];
                ASSERT_LT(vertex, (unsigned int)list->VtxBuffer.Size);
            }
            // A command's vertices end where the next command's offset begins. Commands that share
            // an offset give an empty range and are skipped, so the last of them is measured for
            // all.
            const unsigned int end = c + 1 < list->CmdBuffer.Size ? list->CmdBuffer[c + 1].VtxOffset
                                                                  : (unsigned int)list->VtxBuffer.Size;
            if (end > cmd.VtxOffset) {
                EXPECT_LE(end - cmd.VtxOffset, 65536u) << "command " << c;
            }
        }
    }
    // Guards against passing without a check when no list grew large enough.
    EXPECT_TRUE(found);
}

TEST_F(PlotCanvasTest, PointsSharingAPixelColumnStillDrawTheColumnsWholeHeight)
{
    // 1,000 points inside one pixel column, a spike to 9 among them: the line's vertices reach
    // from the lowest to the highest and end at the last point, with far fewer vertices.
    std::vector<double> xs(1000), ys(1000);
    for (size_t i = 0; i < xs.size(); ++i) {
        // All points lie within 0.001 units, which is about a twentieth of a pixel at 50 pixels a
        // unit.
        xs[i] = 5.0 + 0.001 * i / xs.size();
        ys[i] = i == 400 ? 9.0 : i == 700 ? 1.0 : 5.0;
    }
    ys.back() = 6.0;
    Frame([&] {
        ASSERT_TRUE(BeginFixedPlot());
        plot::GetPlotLimits();
        const ImVec2 high = plot::PlotToPixels(5, 9), low = plot::PlotToPixels(5, 1);
        ImDrawList *list = ImGui::GetWindowDrawList();
        const int before = list->VtxBuffer.Size;
        plot::SetNextLineStyle(kWhite, 1.0f);
        plot::PlotLine("##column", xs.data(), ys.data(), (int)xs.size());
        ImRect bounds(ImVec2(FLT_MAX, FLT_MAX), ImVec2(-FLT_MAX, -FLT_MAX));
        for (int i = before; i < list->VtxBuffer.Size; ++i) bounds.Add(list->VtxBuffer[i].pos);
        // Pixel rows grow downwards, so the smallest row belongs to the value 9 and the largest to
        // 1.
        EXPECT_LT(bounds.Min.y, high.y + 1.0f);
        EXPECT_GT(bounds.Max.y, low.y - 1.0f);
        // With four vertices a segment, 999 separate segments would need nearly 4,000, so points
        // of one column must have been merged.
        EXPECT_LT(list->VtxBuffer.Size - before, 100);
        plot::EndPlot();
    });
}

} // namespace

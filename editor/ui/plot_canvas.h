// The graph editor's plotting canvas: a plot of two axes drawn on the window's ImDrawList, with
// polylines, draggable points, lines and rectangles, and the conversions between plot units and
// pixels. It holds only what the graph editor, the oscillator preview and the easing tooltip use.
//
// A plot is one Dear ImGui item. Per frame:
//   BeginPlot(id, size, flags)            false: nothing to draw, and no EndPlot
//   SetupAxes / SetupAxesLimits / SetupAxisLimitsConstraints   before anything is plotted
//   PlotLine, DragPoint, DragLineX, DragLineY, DragRect, the queries and conversions
//   EndPlot()                             pan, wheel zoom and fitting take effect; the plot is the
//                                         last item, so BeginPopupContextItem() opens on a right click
// The view (the axes' limits) is kept per plot id for the whole run. Lines and drag tools are
// clipped to the plot rectangle; the axes' ticks and labels lie around it.
//
// Drag tools report through their out-parameters: clicked (pressed this frame), hovered (the mouse
// is on the tool, or it is held) and held (being dragged); they return true on frames in which the
// drag changed their values. Their ids are per plot. One tool at a time takes the mouse.
#pragma once

#include <imgui.h>

#include <cstdint>

namespace gmr_editor::plot {

enum PlotFlags_ : int {
    PlotFlags_None = 0,
    PlotFlags_NoTitle = 1 << 0,     // the text before "##" of the id is not shown above the plot
    PlotFlags_NoMouseText = 1 << 1, // no mouse position in the plot's corner while hovered
    // The canvas draws no legend, has no context menus of its own and no box selection; these
    // flags say so at the call and change nothing.
    PlotFlags_NoLegend = 1 << 2,
    PlotFlags_NoMenus = 1 << 3,
    PlotFlags_NoBoxSelect = 1 << 4,
};
typedef int PlotFlags;

enum AxisFlags_ : int {
    AxisFlags_None = 0,
    AxisFlags_NoLabel = 1 << 0,
    AxisFlags_NoGridLines = 1 << 1,
    AxisFlags_NoTickMarks = 1 << 2,
    AxisFlags_NoTickLabels = 1 << 3,
    AxisFlags_NoDecorations = AxisFlags_NoLabel | AxisFlags_NoGridLines | AxisFlags_NoTickMarks | AxisFlags_NoTickLabels,
};
typedef int AxisFlags;

enum LineFlags_ : int {
    LineFlags_None = 0,
    // Every segment is drawn, even those wholly outside the plot that are otherwise skipped; the
    // pixels stay clipped to the plot rectangle.
    LineFlags_NoClip = 1 << 0,
};
typedef int LineFlags;

enum DragToolFlags_ : int {
    DragToolFlags_None = 0,
    DragToolFlags_NoFit = 1 << 0,    // left out of the fit of SetNextAxesToFit
    DragToolFlags_NoInputs = 1 << 1, // drawn only: never hovered, clicked or held
    // Drawn where the value stood when the tool was called, not where this frame's drag moved it:
    // a caller that constrains the moved value sees the constrained place drawn, never the raw one.
    DragToolFlags_Delayed = 1 << 2,
};
typedef int DragToolFlags;

enum Axis : int { Axis_X = 0, Axis_Y = 1 };
enum Cond : int { Cond_Always = 0, Cond_Once = 1 }; // once: the first frame a plot id is seen
enum StyleVar : int { StyleVar_PlotPadding = 0 };   // ImVec2: space between the frame and the axes
enum StyleCol : int { Col_PlotBg = 0 };             // the plot rectangle's fill

struct PlotPoint {
    double x, y;
};
struct PlotRange {
    double min, max;
    double Size() const { return max - min; }
    bool Contains(double v) const { return v >= min && v <= max; }
};
struct PlotRect {
    PlotRange x, y;
};

struct Context;

// The context the functions below work in; one at a time is current. CreateContext makes the new
// one current when none is; DestroyContext(null) ends the current one.
Context *CreateContext();
void DestroyContext(Context *context = nullptr);
Context *GetCurrentContext();
void SetCurrentContext(Context *context);

// A size of -1 on an axis fills the available content region on it, 0 takes a default of 400 by 300.
bool BeginPlot(const char *id, const ImVec2 &size = ImVec2(-1, 0), PlotFlags flags = PlotFlags_None);
void EndPlot();

// The next plot's view becomes, at its EndPlot, the extent of everything it plotted that frame
// (lines, and drag tools without DragToolFlags_NoFit), within the axes' constraints.
void SetNextAxesToFit();

void SetupAxes(const char *x_label, const char *y_label, AxisFlags x_flags = AxisFlags_None,
               AxisFlags y_flags = AxisFlags_None);
void SetupAxesLimits(double x_min, double x_max, double y_min, double y_max, Cond cond = Cond_Once);
// The view of the axis never leaves min..max, whatever pans, zooms, fits or limits ask.
void SetupAxisLimitsConstraints(Axis axis, double min, double max);

// Colour and weight of the next PlotLine only; a negative weight keeps the default of 1, a colour
// with negative alpha the style's PlotLines colour.
void SetNextLineStyle(const ImVec4 &color = ImVec4(0, 0, 0, -1), float weight = -1.0f);

// `count` points read from `xs` and `ys` `stride` bytes apart, starting at point `offset`.
// Non-finite points break the line. The label's text before "##" is not drawn (no legend).
void PlotLine(const char *label, const double *xs, const double *ys, int count, LineFlags flags = LineFlags_None,
              int offset = 0, int stride = sizeof(double));
void PlotLine(const char *label, const float *xs, const float *ys, int count, LineFlags flags = LineFlags_None,
              int offset = 0, int stride = sizeof(float));

bool DragPoint(int id, double *x, double *y, const ImVec4 &color, float radius = 4.0f,
               DragToolFlags flags = DragToolFlags_None, bool *clicked = nullptr, bool *hovered = nullptr,
               bool *held = nullptr);
bool DragLineX(int id, double *x, const ImVec4 &color, float thickness = 1.0f, DragToolFlags flags = DragToolFlags_None,
               bool *clicked = nullptr, bool *hovered = nullptr, bool *held = nullptr);
bool DragLineY(int id, double *y, const ImVec4 &color, float thickness = 1.0f, DragToolFlags flags = DragToolFlags_None,
               bool *clicked = nullptr, bool *hovered = nullptr, bool *held = nullptr);
// Moved whole from inside, resized from its corners.
bool DragRect(int id, double *x1, double *y1, double *x2, double *y2, const ImVec4 &color,
              DragToolFlags flags = DragToolFlags_None, bool *clicked = nullptr, bool *hovered = nullptr,
              bool *held = nullptr);

// Between BeginPlot and EndPlot: the mouse in plot units, the current view, and the conversions.
PlotPoint GetPlotMousePos();
PlotRect GetPlotLimits();
ImVec2 PlotToPixels(double x, double y);
ImVec2 PlotToPixels(const PlotPoint &point);
PlotPoint PixelsToPlot(const ImVec2 &pixels);
PlotPoint PixelsToPlot(float x, float y);
// The rectangle the data is drawn in, in screen pixels.
ImVec2 GetPlotPos();
ImVec2 GetPlotSize();

// The plot that ended last: its view as its next frame starts from it, and its data rectangle in
// screen pixels, so that code outside the plot (a test aiming the mouse at a point) can place it.
struct PlotGeometry {
    PlotRect view{};
    ImVec2 pos, size;
    ImVec2 ToPixels(double x, double y) const
    {
        return ImVec2((float)(pos.x + (x - view.x.min) / view.x.Size() * size.x),
                      (float)(pos.y + size.y - (y - view.y.min) / view.y.Size() * size.y));
    }
};
PlotGeometry GetLastPlotGeometry();

void PushStyleVar(StyleVar var, const ImVec2 &value);
void PopStyleVar(int count = 1);
void PushStyleColor(StyleCol col, const ImVec4 &value);
void PushStyleColor(StyleCol col, ImU32 value);
void PopStyleColor(int count = 1);

} // namespace gmr_editor::plot

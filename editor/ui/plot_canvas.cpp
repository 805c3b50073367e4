// The plotting canvas: see plot_canvas.h for the calling pattern.
//
// Index
//   [SECTION] Context and per-plot state
//   [SECTION] Limits, constraints and conversions
//   [SECTION] Layout, ticks and decorations
//   [SECTION] Begin and end
//   [SECTION] Lines
//   [SECTION] Drag tools
//   [SECTION] Queries and style

// Before the first Dear ImGui header, for ImVec2 arithmetic.
#define IMGUI_DEFINE_MATH_OPERATORS
#include "editor/ui/plot_canvas.h"

#include <cfloat>
#include <cmath>
#include <cstdio>

#include "editor/ui/imgui_adapter.h"

namespace gmr_editor::plot {

//-----------------------------------------------------------------------------
// [SECTION] Context and per-plot state
//-----------------------------------------------------------------------------

namespace {

// What a plot keeps from one frame to the next.
struct PlotState {
    // The hash that window->GetID makes from the caller's text. FindOrAddState finds the record by
    // it, so a plot whose id changes starts again with a fresh view.
    ImGuiID id = 0;
    // Outlives the frame: panning, zooming and fitting write it in EndPlot, after the frame's
    // lines are drawn, so their result shows on the next frame.
    PlotRect view{{0.0, 1.0}, {0.0, 1.0}};
    bool seen = false;    // limits given "once" were applied
    bool panning = false; // the left button went down on the plot, not on a drag tool
};

// Which part of a rectangle a drag holds.
enum RectPart : int { RectPart_Inside = 0, RectPart_Corner = 1 };

// The plot between BeginPlot and EndPlot.
struct CurrentPlot {
    // An index and not a pointer, because adding a state may move the whole vector. It is -1 until
    // BeginPlot sets it.
    int state = -1;
    ImGuiID id = 0;
    PlotFlags flags = 0;
    // `frame` is the whole item with title and labels. `area` is the data rectangle inside it and
    // holds nothing useful until Ready has made the layout.
    ImRect frame, area;
    // Dear ImGui's record of the plot as an item, taken right after ItemAdd. Items submitted
    // inside the plot overwrite the live one, so EndPlot puts this copy back.
    ImGuiLastItemData item;
    // The caller's pointer, not a copy, like the labels below: the text must stay valid until
    // Ready has drawn it.
    const char *id_text = nullptr;
    const char *labels[2] = {};
    AxisFlags axis_flags[2] = {};
    bool has_limits = false;
    Cond limits_cond = Cond_Once;
    PlotRect limits{};
    bool constrained[2] = {};
    PlotRange constraint[2] = {};
    bool ready = false;   // set-up is over: layout made, view settled, decorations drawn
    bool hovered = false; // the mouse is over the plot rectangle and may act on it
    // A drag tool has taken this frame's press. It keeps an overlapping tool from taking the same
    // press and EndPlot from starting a pan with it.
    bool press_taken = false;
    // While set, ExtendFit gathers the range of what is plotted, and EndPlot turns it into the
    // view.
    bool fit = false;
    // Per axis, whether a finite value has come in. An axis without one keeps its view.
    bool fit_has[2] = {};
    PlotRange fit_range[2] = {};
};

// Style for one line. A negative alpha or weight means "not set", and PlotLineOf then takes the
// theme's line colour or a width of 1.
struct NextLine {
    ImVec4 color{0, 0, 0, -1};
    float weight = -1.0f;
};

} // namespace

// State shared by all plots drawn with this context. Since there is a single `current`, plots run
// one after another and cannot nest.
struct Context {
    // One entry per plot id, kept until the context is destroyed and searched from the front.
    ImVector<PlotState> plots;
    CurrentPlot current;
    bool in_plot = false;
    // Set by SetNextAxesToFit and taken by the next BeginPlot, whether or not that plot is drawn.
    bool next_fit = false;
    NextLine next_line;

    // The drag tool holding the mouse: its plot, id, the mouse and the tool's values at the press.
    bool tool_active = false;
    // Compared together with the tool's id, so two plots may use the same tool ids without one
    // moving the other's tool.
    ImGuiID tool_plot = 0;
    int tool_id = 0;
    ImVec2 grab_mouse;
    // Room for the largest tool, the rectangle, stored as x1, y1, x2, y2. A point uses two slots
    // and a line one.
    double grab_values[4] = {};
    int grab_part = RectPart_Inside;
    // Bit 0 chooses x2 over x1 and bit 1 chooses y2 over y1. It is -1 after a press inside the
    // rectangle, so read it only when grab_part is RectPart_Corner.
    int grab_corner = 0;

    ImVec2 padding{10.0f, 10.0f};
    ImVector<ImVec2> padding_stack;
    ImVec4 plot_bg{0.0f, 0.0f, 0.0f, 0.35f};
    ImVector<ImVec4> plot_bg_stack;
    ImVector<ImVec2> points; // one line's pixels, reused
    // Written by EndPlot, so it can be read once the plot is over, when the other queries would
    // assert.
    PlotGeometry last;       // of the plot that ended last
};

namespace {

Context *g_context = nullptr;

Context &Ctx()
{
    IM_ASSERT(g_context && "no plotting context");
    return *g_context;
}

// Needs a plot begun by BeginPlot. Don't hold the reference across FindOrAddState, which may move
// the vector's storage.
PlotState &State() { return Ctx().plots[Ctx().current.state]; }

// The index of the plot's kept state, made on its first frame.
int FindOrAddState(ImGuiID id)
{
    Context &c = Ctx();
    for (int i = 0; i < c.plots.Size; ++i)
        if (c.plots[i].id == id) return i;
    // A new entry shows 0 to 1 on both axes and has `seen` false, which lets limits given "once"
    // take effect on the first set-up.
    c.plots.push_back(PlotState{});
    c.plots.back().id = id;
    return c.plots.Size - 1;
}

} // namespace

// The first context becomes the current one; a later one must be chosen with SetCurrentContext.
Context *CreateContext()
{
    Context *context = IM_NEW(Context)();
    if (!g_context) g_context = context;
    return context;
}

// Null means the current context. The current pointer is cleared before the delete if it named
// this context, so Ctx() asserts afterwards instead of reading freed memory.
void DestroyContext(Context *context)
{
    if (!context) context = g_context;
    if (!context) return;
    if (g_context == context) g_context = nullptr;
    IM_DELETE(context);
}

Context *GetCurrentContext() { return g_context; }
void SetCurrentContext(Context *context) { g_context = context; }

//-----------------------------------------------------------------------------
// [SECTION] Limits, constraints and conversions
//-----------------------------------------------------------------------------

namespace {

// A range that can be drawn: finite, ordered and of non-zero size.
PlotRange Sanitized(PlotRange r)
{
    // One bad end discards both, since no width can be derived from the other end alone.
    if (!std::isfinite(r.min) || !std::isfinite(r.max)) return {0.0, 1.0};
    if (r.min > r.max) std::swap(r.min, r.max);
    // The width is judged relative to the size of the ends, because a tiny step at large values is
    // lost to rounding. The comparison includes equality so that {0, 0}, where both sides are 0,
    // is widened too.
    if (r.max - r.min <= 1e-12 * (std::fabs(r.min) + std::fabs(r.max))) {
        // {5, 5} becomes {2.5, 7.5}. Zero has no size to take half of, so {0, 0} becomes {-0.5,
        // 0.5}.
        const double half = r.min == 0.0 ? 0.5 : std::fabs(r.min) * 0.5;
        r.min -= half;
        r.max += half;
    }
    return r;
}

// Within the constraint: shifted in when it fits, the whole constraint when it is wider.
PlotRange Constrained(PlotRange r, const PlotRange &c)
{
    // Returning early here also means that at most one of the two shifts below applies: a narrower
    // range moved to one end cannot stick out at the other.
    if (r.Size() >= c.Size()) return c;
    // With a constraint of {0, 10}, {-2, 3} becomes {0, 5}: the width of 5 is kept and the range
    // is moved, not cut.
    if (r.min < c.min) {
        r.max += c.min - r.min;
        r.min = c.min;
    }
    if (r.max > c.max) {
        r.min -= r.max - c.max;
        r.max = c.max;
    }
    return r;
}

// Makes the kept view drawable and brings it within this frame's constraints. Ready calls it
// before the layout and EndPlot after input and fitting, so the conversions can divide by the
// view's size.
void SettleView()
{
    CurrentPlot &p = Ctx().current;
    PlotRect &view = State().view;
    PlotRange *axes[2] = {&view.x, &view.y};
    for (int a = 0; a < 2; ++a) {
        *axes[a] = Sanitized(*axes[a]);
        // The second Sanitized is needed because a very narrow range near zero can fail the
        // relative width test once it has been shifted to large values.
        if (p.constrained[a]) *axes[a] = Sanitized(Constrained(*axes[a], p.constraint[a]));
    }
}

// Does nothing unless this plot is being fitted. The first finite value sets both ends, so no
// artificial starting range gets into the result.
void ExtendFit(int axis, double v)
{
    CurrentPlot &p = Ctx().current;
    if (!p.fit || !std::isfinite(v)) return;
    if (!p.fit_has[axis]) {
        p.fit_range[axis] = {v, v};
        p.fit_has[axis] = true;
    } else {
        p.fit_range[axis].min = ImMin(p.fit_range[axis].min, v);
        p.fit_range[axis].max = ImMax(p.fit_range[axis].max, v);
    }
}

// Declared ahead because the conversions below call Ready, and Ready itself uses them to place the
// ticks.
void Ready();

} // namespace

// Calling this ends the set-up phase, so the SetupAxes family must come first.
ImVec2 PlotToPixels(double x, double y)
{
    Ready();
    const CurrentPlot &p = Ctx().current;
    const PlotRect &v = State().view;
    // Pixel y grows downwards, so y is measured up from the area's bottom edge. With a view of 0
    // to 10 on an area from y 50 to 150, 2.5 lands at 150 - 25 = 125. The sum stays in double
    // until the final cast, which keeps precision for large plot values.
    return ImVec2((float)(p.area.Min.x + (x - v.x.min) / v.x.Size() * p.area.GetWidth()),
                  (float)(p.area.Max.y - (y - v.y.min) / v.y.Size() * p.area.GetHeight()));
}

ImVec2 PlotToPixels(const PlotPoint &point) { return PlotToPixels(point.x, point.y); }

// The inverse of PlotToPixels, with the same flip of y. It reads the kept view as it is now, so in
// EndPlot it already includes that frame's pan.
PlotPoint PixelsToPlot(float x, float y)
{
    Ready();
    const CurrentPlot &p = Ctx().current;
    const PlotRect &v = State().view;
    return {v.x.min + (x - (double)p.area.Min.x) / p.area.GetWidth() * v.x.Size(),
            v.y.min + ((double)p.area.Max.y - y) / p.area.GetHeight() * v.y.Size()};
}

PlotPoint PixelsToPlot(const ImVec2 &pixels) { return PixelsToPlot(pixels.x, pixels.y); }

//-----------------------------------------------------------------------------
// [SECTION] Layout, ticks and decorations
//-----------------------------------------------------------------------------

namespace {

constexpr float kLabelGap = 4.0f;
constexpr float kTickLength = 5.0f;
// The size of the arrays in Ticks and the stop for the loop in MakeTicks; labels and values are
// cut off there together.
constexpr int kMaxTicks = 64;

struct Ticks {
    double values[kMaxTicks];
    char labels[kMaxTicks][32];
    int count = 0;
    // The widest label in pixels. Ready reserves this much room left of the data area for the y
    // axis.
    float widest = 0.0f;
};

// Ticks at a round step (1, 2 or 5 times a power of ten) about `spacing` pixels apart.
void MakeTicks(const PlotRange &range, float pixels, float spacing, Ticks *ticks)
{
    ticks->count = 0;
    ticks->widest = 0.0f;
    // At least one interval is asked for, however small the plot, so the division below cannot
    // blow the step up.
    const double wanted = ImMax(1.0, (double)pixels / spacing);
    const double raw = range.Size() / wanted;
    // Written as a negation so that a NaN is refused as well. The axis then simply has no ticks.
    if (!(raw > 0.0) || !std::isfinite(raw)) return;
    // The power of ten at or below the raw step, which leaves `f` between 1 and 10.
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    const double f = raw / power;
    // For a range of 0 to 23 on 400 pixels at a spacing of 40, ten intervals are wanted: raw is
    // 2.3, power 1, and the step becomes 2, giving ticks 0, 2, ... 22.
    const double step = (f < 1.5 ? 1.0 : f < 3.0 ? 2.0 : f < 7.0 ? 5.0 : 10.0) * power;
    // Just enough decimals to tell neighbours apart: a step of 0.05 gives -log10 of about 1.3 and
    // so 2 decimals. The small subtraction keeps a step of 0.1 at 1 decimal when rounding puts its
    // logarithm slightly above 1.
    const int decimals = step >= 1.0 ? 0 : (int)ImMin(12.0, std::ceil(-std::log10(step) - 1e-9));
    // Starts at the first multiple of the step at or above the minimum: 0.3 with a step of 0.2
    // gives k = 2, a tick at 0.4. Multiplying k each time avoids the error that repeated adding
    // would build up.
    for (double k = std::ceil(range.min / step); ticks->count < kMaxTicks; k += 1.0) {
        double v = k * step;
        // The tolerance keeps a tick that belongs exactly on the maximum when rounding has put it
        // a hair beyond.
        if (v > range.max + step * 1e-9) break;
        if (std::fabs(v) < step * 1e-9) v = 0.0; // no "-0"
        ticks->values[ticks->count] = v;
        snprintf(ticks->labels[ticks->count], sizeof(ticks->labels[0]), "%.*f", decimals, v);
        ticks->widest = ImMax(ticks->widest, ImGui::CalcTextSize(ticks->labels[ticks->count]).x);
        ++ticks->count;
    }
}

bool ShowsLabel(const CurrentPlot &p, int axis)
{
    // The rendered text ends at "##", so a label such as "##x" counts as empty and takes no room
    // in the layout.
    const char *label = p.labels[axis];
    return label && label != ImGui::FindRenderedTextEnd(label) && !(p.axis_flags[axis] & AxisFlags_NoLabel);
}

// Text read from bottom to top, its first character's baseline side at `pos` (the bottom left).
void AddVerticalText(ImDrawList *list, ImVec2 pos, ImU32 color, const char *text, const char *end)
{
    ImFont *font = ImGui::GetFont();
    // Glyph boxes and advances are stored at the font's own size, so they are scaled to the size
    // in use.
    const float scale = ImGui::GetFontSize() / font->FontSize;
    // The quads below read the font atlas, which must be the bound texture while they are added;
    // the pop at the end puts the former one back.
    list->PushTextureID(font->ContainerAtlas->TexID);
    for (const char *s = text; s < end;) {
        unsigned int c = 0;
        const int bytes = ImTextCharFromUtf8(&c, s, end);
        // Moves at least one byte on, so a decode that reports no bytes cannot leave the loop
        // standing still.
        s += bytes > 0 ? bytes : 1;
        const ImFontGlyph *glyph = font->FindGlyph((ImWchar)c);
        if (!glyph) continue;
        if (glyph->Visible) {
            // Along the text is up the screen, below the baseline is right of it.
            auto at = [&](float u, float v) { return ImVec2(pos.x + v * scale, pos.y - u * scale); };
            // Six indices and four vertices are one quad. The reservation must match the single
            // PrimQuadUV that follows.
            list->PrimReserve(6, 4);
            list->PrimQuadUV(at(glyph->X0, glyph->Y0), at(glyph->X1, glyph->Y0), at(glyph->X1, glyph->Y1),
                             at(glyph->X0, glyph->Y1), ImVec2(glyph->U0, glyph->V0), ImVec2(glyph->U1, glyph->V0),
                             ImVec2(glyph->U1, glyph->V1), ImVec2(glyph->U0, glyph->V1), color);
        }
        // Done for invisible glyphs too, so a space still leaves its gap.
        pos.y -= glyph->AdvanceX * scale;
    }
    list->PopTextureID();
}

// Finishes the set-up on the first call that needs the view: limits applied, the layout made, the
// frame decorated and the data's clip rectangle pushed.
void Ready()
{
    Context &c = Ctx();
    CurrentPlot &p = c.current;
    IM_ASSERT(c.in_plot && "outside BeginPlot/EndPlot");
    if (p.ready) return;
    // Set before the work is done, because placing the ticks calls PlotToPixels, which calls Ready
    // again. Set at the end, it would recurse without stopping.
    p.ready = true;
    PlotState &state = State();
    // With Cond_Always the limits replace the kept view on each frame, so panning and zooming do
    // not last. Otherwise they count only on the plot's first set-up.
    if (p.has_limits && (p.limits_cond == Cond_Always || !state.seen)) state.view = p.limits;
    // Set even when no limits were given, so "once" limits that first appear on a later frame are
    // not applied.
    state.seen = true;
    SettleView();

    const float line = ImGui::GetTextLineHeight();
    const bool title = !(p.flags & PlotFlags_NoTitle) && p.id_text != ImGui::FindRenderedTextEnd(p.id_text);
    const bool x_ticks = !(p.axis_flags[Axis_X] & AxisFlags_NoTickLabels);
    const bool y_ticks = !(p.axis_flags[Axis_Y] & AxisFlags_NoTickLabels);
    // From here the area shrinks side by side. Each strip taken off must match the place where the
    // text is drawn further down.
    ImRect area(p.frame.Min + c.padding, p.frame.Max - c.padding);
    if (title) area.Min.y += line + kLabelGap;
    if (x_ticks) area.Max.y -= line + kLabelGap;
    if (ShowsLabel(p, Axis_X)) area.Max.y -= line + kLabelGap;
    // At least one pixel stays in a frame too small for its labels, since the conversions divide
    // by the area's height and width.
    area.Max.y = ImMax(area.Max.y, area.Min.y + 1.0f);
    Ticks ticks[2];
    // The y ticks come first: they need only the height, which is settled by now, and their widest
    // label decides the left margin. The x ticks need the width that results from it.
    MakeTicks(state.view.y, area.GetHeight(), 40.0f, &ticks[Axis_Y]);
    if (ShowsLabel(p, Axis_Y)) area.Min.x += line + kLabelGap;
    if (y_ticks) area.Min.x += ticks[Axis_Y].widest + kLabelGap;
    area.Min.x = ImMin(area.Min.x, area.Max.x - 1.0f);
    // Must be stored before the tick loop, where PlotToPixels reads it.
    p.area = area;
    MakeTicks(state.view.x, area.GetWidth(), 80.0f, &ticks[Axis_X]);

    ImDrawList *list = ImGui::GetWindowDrawList();
    const ImU32 text = ImGui::GetColorU32(ImGuiCol_Text);
    const ImU32 grid = ImGui::GetColorU32(ImGuiCol_Text, 0.12f);
    list->AddRectFilled(area.Min, area.Max, ImGui::GetColorU32(c.plot_bg));
    for (int a = 0; a < 2; ++a) {
        const AxisFlags flags = p.axis_flags[a];
        for (int i = 0; i < ticks[a].count; ++i) {
            const ImVec2 at = a == Axis_X ? PlotToPixels(ticks[a].values[i], state.view.y.min)
                                          : PlotToPixels(state.view.x.min, ticks[a].values[i]);
            // Rounded to whole pixels, so that grid lines and tick marks are not smeared over two.
            const float px = IM_ROUND(at.x), py = IM_ROUND(at.y);
            const char *label = ticks[a].labels[i];
            if (a == Axis_X) {
                if (!(flags & AxisFlags_NoGridLines)) list->AddLine(ImVec2(px, area.Min.y), ImVec2(px, area.Max.y), grid);
                if (!(flags & AxisFlags_NoTickMarks)) list->AddLine(ImVec2(px, area.Max.y - kTickLength), ImVec2(px, area.Max.y), text);
                if (x_ticks) {
                    const float w = ImGui::CalcTextSize(label).x;
                    // Centred under its tick, but moved inwards where the first or last label
                    // would leave the plot's frame.
                    list->AddText(ImVec2(ImClamp(px - w * 0.5f, p.frame.Min.x, p.frame.Max.x - w), area.Max.y + kLabelGap), text, label);
                }
            } else {
                if (!(flags & AxisFlags_NoGridLines)) list->AddLine(ImVec2(area.Min.x, py), ImVec2(area.Max.x, py), grid);
                if (!(flags & AxisFlags_NoTickMarks)) list->AddLine(ImVec2(area.Min.x, py), ImVec2(area.Min.x + kTickLength, py), text);
                if (y_ticks) {
                    const ImVec2 size = ImGui::CalcTextSize(label);
                    list->AddText(ImVec2(area.Min.x - kLabelGap - size.x, py - size.y * 0.5f), text, label);
                }
            }
        }
    }
    list->AddRect(area.Min, area.Max, ImGui::GetColorU32(ImGuiCol_Border));
    if (title) {
        const char *end = ImGui::FindRenderedTextEnd(p.id_text);
        const float w = ImGui::CalcTextSize(p.id_text, end).x;
        // Centred over the data area and not the frame, so it follows the area when the y labels
        // widen the left margin.
        list->AddText(ImVec2(area.GetCenter().x - w * 0.5f, p.frame.Min.y + c.padding.y), text, p.id_text, end);
    }
    if (ShowsLabel(p, Axis_X)) {
        const char *label = p.labels[Axis_X], *end = ImGui::FindRenderedTextEnd(label);
        const float w = ImGui::CalcTextSize(label, end).x;
        list->AddText(ImVec2(area.GetCenter().x - w * 0.5f, p.frame.Max.y - c.padding.y - line), text, label, end);
    }
    if (ShowsLabel(p, Axis_Y)) {
        const char *label = p.labels[Axis_Y], *end = ImGui::FindRenderedTextEnd(label);
        const float w = ImGui::CalcTextSize(label, end).x;
        // The text runs upwards from its start, so starting half its length below the centre puts
        // its middle on the centre.
        AddVerticalText(list, ImVec2(p.frame.Min.x + c.padding.x, area.GetCenter().y + w * 0.5f), text, label, end);
    }

    ImGuiContext &g = *GImGui;
    // During a drag the plot's own button is the active item, which would normally block hovering,
    // hence the flag. The ActiveId test then still refuses the mouse while another item holds it.
    p.hovered = ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) &&
                area.Contains(ImGui::GetIO().MousePos) && (g.ActiveId == 0 || g.ActiveId == p.id);
    // Pushed last, because the labels above lie outside the data area and would be cut. EndPlot
    // pops it.
    list->PushClipRect(area.Min, area.Max, true);
}

} // namespace

//-----------------------------------------------------------------------------
// [SECTION] Begin and end
//-----------------------------------------------------------------------------

bool BeginPlot(const char *id, const ImVec2 &size, PlotFlags flags)
{
    Context &c = Ctx();
    IM_ASSERT(!c.in_plot && "plots do not nest");
    ImGuiWindow *window = ImGui::GetCurrentWindow();
    // Taken and cleared before the early returns, so a fit meant for a plot that is skipped does
    // not pass to a later one.
    const bool fit = c.next_fit;
    c.next_fit = false;
    // When this returns false no plot has begun, and the caller must not call EndPlot or the
    // plotting functions.
    if (window->SkipItems) return false;
    const ImGuiID plot_id = window->GetID(id);
    // A size of 0 takes the default of 400 by 300, and a negative one is measured back from the
    // edge of the available region.
    const ImVec2 frame_size = ImGui::CalcItemSize(size, 400.0f, 300.0f);
    const ImRect frame(window->DC.CursorPos, window->DC.CursorPos + ImMax(frame_size, ImVec2(1, 1)));
    // Before ItemAdd, so a plot scrolled out of sight still takes its room and the layout below it
    // does not jump.
    ImGui::ItemSize(frame);
    if (!ImGui::ItemAdd(frame, plot_id)) return false;

    CurrentPlot &p = c.current;
    // Labels, limits and constraints are wiped here, so the caller sets them up again on each
    // frame. Only PlotState carries over.
    p = CurrentPlot{};
    p.state = FindOrAddState(plot_id);
    p.id = plot_id;
    p.flags = flags;
    p.frame = frame;
    p.item = GImGui->LastItemData;
    p.id_text = id;
    p.fit = fit;
    c.in_plot = true;
    // A tool released while its plot was not drawn lets go here.
    if (c.tool_active && !ImGui::GetIO().MouseDown[0]) c.tool_active = false;
    return true;
}

void EndPlot()
{
    Context &c = Ctx();
    // A plot in which nothing was drawn gets its layout and decorations here, and the clip
    // rectangle popped below has been pushed.
    Ready();
    CurrentPlot &p = c.current;
    PlotState &state = State();
    ImGuiIO &io = ImGui::GetIO();
    ImDrawList *list = ImGui::GetWindowDrawList();

    if (p.hovered && !(p.flags & PlotFlags_NoMouseText)) {
        const PlotPoint m = PixelsToPlot(io.MousePos);
        char text[64];
        snprintf(text, sizeof(text), "%.4g, %.4g", m.x, m.y);
        const ImVec2 size = ImGui::CalcTextSize(text);
        list->AddText(p.area.Max - size - ImVec2(kLabelGap, kLabelGap), ImGui::GetColorU32(ImGuiCol_Text), text);
    }
    // Popped before the input handling. The mouse text above is still clipped to the data area.
    list->PopClipRect();

    // The plot is the last item again, for its own input and for the caller's context popup.
    ImGuiContext &g = *GImGui;
    g.LastItemData = p.item;
    bool hovered = false, held = false;
    // The button covers the whole frame and also goes active when the press fell on a drag tool,
    // since tools claim the mouse through the context and not through Dear ImGui's active id.
    ImGui::ButtonBehavior(p.frame, p.id, &hovered, &held, ImGuiButtonFlags_MouseButtonLeft);
    // Decided on the frame of the press alone. The tools have run by now, so a press that one of
    // them took starts no pan, even if the tool is let go later.
    if (held && io.MouseClicked[0]) state.panning = !p.press_taken && !c.tool_active;
    if (!held) state.panning = false;
    // Covers a tool that was not submitted on the frame of the release and so could not let go in
    // TakeInput.
    if (c.tool_active && !io.MouseDown[0]) c.tool_active = false;

    const double units_x = state.view.x.Size() / p.area.GetWidth();
    const double units_y = state.view.y.Size() / p.area.GetHeight();
    if (state.panning && (io.MouseDelta.x != 0.0f || io.MouseDelta.y != 0.0f)) {
        // With a view of 0 to 10 across 200 pixels, a move of 20 pixels to the right is 1 unit and
        // the view becomes -1 to 9, so the data follows the mouse.
        const double dx = io.MouseDelta.x * units_x, dy = io.MouseDelta.y * units_y;
        state.view.x.min -= dx;
        state.view.x.max -= dx;
        // The sign is opposite to x because pixel y grows downwards.
        state.view.y.min += dy;
        state.view.y.max += dy;
    }
    if (p.hovered) {
        // Claims the wheel for the plot, so that the window does not scroll while the plot zooms.
        ImGui::SetItemUsingMouseWheel();
        if (io.MouseWheel != 0.0f && !c.tool_active) {
            // About the point under the mouse, which stays under it.
            const PlotPoint m = PixelsToPlot(io.MousePos);
            // One notch up scales the view by 0.9. With 0 to 10 and the mouse at 4 it becomes 0.4
            // to 9.4. A notch down divides by 0.9, so the two cancel out.
            const double s = std::pow(0.9, (double)io.MouseWheel);
            state.view.x = {m.x - (m.x - state.view.x.min) * s, m.x + (state.view.x.max - m.x) * s};
            state.view.y = {m.y - (m.y - state.view.y.min) * s, m.y + (state.view.y.max - m.y) * s};
        }
    }
    // Comes after pan and zoom and replaces their result on each axis that has data.
    if (p.fit) {
        PlotRange *axes[2] = {&state.view.x, &state.view.y};
        for (int a = 0; a < 2; ++a) {
            if (!p.fit_has[a]) continue;
            PlotRange r = Sanitized(p.fit_range[a]);
            // Five percent of room at each end: data from 0 to 10 gives a view of -0.5 to 10.5. A
            // single value of 4 is first widened to 2 to 6 and then shown as 1.8 to 6.2.
            const double margin = r.Size() * 0.05;
            *axes[a] = {r.min - margin, r.max + margin};
        }
    }
    // Last of the view's changes, so a pan, zoom or fit cannot carry the kept view past the
    // constraints.
    SettleView();
    // This is the view after input, the one the next frame starts from, whereas the position and
    // size are those just drawn.
    c.last.view = state.view;
    c.last.pos = p.area.Min;
    c.last.size = p.area.GetSize();

    g.LastItemData = p.item;
    c.in_plot = false;
}

PlotGeometry GetLastPlotGeometry() { return Ctx().last; }

// The plot still draws with its old view, and the fitted one appears a frame later, because the
// data's range is known only in EndPlot.
void SetNextAxesToFit() { Ctx().next_fit = true; }

// The label pointers are kept and read when the set-up ends, so temporary strings must live until
// the first plotting call or EndPlot.
void SetupAxes(const char *x_label, const char *y_label, AxisFlags x_flags, AxisFlags y_flags)
{
    CurrentPlot &p = Ctx().current;
    IM_ASSERT(Ctx().in_plot && !p.ready && "set-up comes before plotting");
    p.labels[Axis_X] = x_label;
    p.labels[Axis_Y] = y_label;
    p.axis_flags[Axis_X] = x_flags;
    p.axis_flags[Axis_Y] = y_flags;
}

// Only notes the limits; Ready applies them, and a second call before that replaces the first.
void SetupAxesLimits(double x_min, double x_max, double y_min, double y_max, Cond cond)
{
    CurrentPlot &p = Ctx().current;
    IM_ASSERT(Ctx().in_plot && !p.ready && "set-up comes before plotting");
    p.has_limits = true;
    p.limits = {{x_min, x_max}, {y_min, y_max}};
    p.limits_cond = cond;
}

void SetupAxisLimitsConstraints(Axis axis, double min, double max)
{
    CurrentPlot &p = Ctx().current;
    IM_ASSERT(Ctx().in_plot && !p.ready && "set-up comes before plotting");
    p.constrained[axis] = true;
    // A reversed pair is put in order. An infinite end does not mean "open": the whole constraint
    // then becomes 0 to 1.
    p.constraint[axis] = Sanitized({min, max});
}

//-----------------------------------------------------------------------------
// [SECTION] Lines
//-----------------------------------------------------------------------------

void SetNextLineStyle(const ImVec4 &color, float weight)
{
    // Holds for one PlotLine call and is used up even if that call has no points.
    Ctx().next_line.color = color;
    Ctx().next_line.weight = weight;
}

namespace {

// Outcodes of a pixel against the plot rectangle: a segment whose two ends share a bit lies wholly
// on one outer side and draws nothing.
int Outcode(const ImVec2 &v, const ImRect &r)
{
    // A point left of and above the rectangle gives 5, one right of and above it gives 6. They
    // share bit 4, so the segment lies wholly above. Left (1) against right (2) shares nothing and
    // is drawn, as it may cross. A point on the edge counts as inside.
    return (v.x < r.Min.x ? 1 : 0) | (v.x > r.Max.x ? 2 : 0) | (v.y < r.Min.y ? 4 : 0) | (v.y > r.Max.y ? 8 : 0);
}

// Tested after a column has been added, which brings at most four points, so a piece never exceeds
// 4099.
constexpr int kMaxPolylinePoints = 4096;

// Builds one line's polylines. Points that fall in the same pixel column add vertices but nothing
// to see: of each column's points only the first, the lowest, the highest and the last are kept,
// in the order they came, so the column's whole vertical extent is still drawn.
struct PolylineBuilder {
    // Borrowed from the context. resize(0) keeps its memory, so later lines need not allocate
    // again.
    ImVector<ImVec2> *points;
    ImDrawList *list;
    ImU32 color;
    float weight;
    struct {
        bool open = false;
        float x = 0.0f;
        ImVec2 first, last, low, high;
        // The positions are counted within the column, from 0, and decide the order of output.
        // "Low" and "high" compare pixel y, so the low point is the one nearest the top of the
        // screen.
        int count = 0, low_at = 0, high_at = 0;
    } column;

    void CloseColumn()
    {
        if (!column.open) return;
        column.open = false;
        // The position of the last point. A column whose y values were 5, 2, 9, 7 gives all four
        // back in that order; 5, 6, 7 gives just 5 and 7, because the extremes are the first and
        // last points.
        const int last = column.count - 1;
        points->push_back(column.first);
        const bool low_first = column.low_at <= column.high_at;
        const ImVec2 a = low_first ? column.low : column.high, b = low_first ? column.high : column.low;
        const int a_at = low_first ? column.low_at : column.high_at, b_at = low_first ? column.high_at : column.low_at;
        // An extreme that is also the first or the last point is left out here, or it would appear
        // twice.
        if (a_at != 0 && a_at != last) points->push_back(a);
        if (b_at != 0 && b_at != last && b_at != a_at) points->push_back(b);
        if (last > 0) points->push_back(column.last);
        // One polyline's vertices must stay within 16-bit indices: a long run goes in pieces that
        // share their end points.
        if (points->Size >= kMaxPolylinePoints) {
            // Copied before Draw empties the vector, then used to start the next piece, so no gap
            // shows between the two.
            const ImVec2 tail = points->back();
            Draw();
            points->push_back(tail);
        }
    }
    // Without SSE4.1 std::floor is a library call, and this runs once a point; pixels far off
    // the plot (beyond what an int holds) take the slow way.
    static float Column(float x)
    {
        // The negated test also sends a NaN this way. Converting a float beyond the int range
        // would be undefined.
        if (!(x > -1.0e9f && x < 1.0e9f)) return std::floor(x);
        const float truncated = (float)(int)x;
        // The cast rounds towards zero, which is wrong for negatives: -2.5 becomes -2, which is
        // greater than x, and is corrected to -3.
        return truncated > x ? truncated - 1.0f : truncated;
    }
    void Add(const ImVec2 &v)
    {
        const float x = Column(v.x);
        // A change of column in either direction closes it. A line that doubles back opens a new
        // column at the same x, so the drawing order is kept.
        if (column.open && x != column.x) CloseColumn();
        if (!column.open) {
            column.open = true;
            column.x = x;
            column.first = column.last = column.low = column.high = v;
            column.count = 1;
            column.low_at = column.high_at = 0;
            return;
        }
        // Strict, so among equal values the earliest position is kept. `count` is still the
        // position of `v` here, as it is raised only at the end.
        if (v.y < column.low.y) {
            column.low = v;
            column.low_at = column.count;
        }
        if (v.y > column.high.y) {
            column.high = v;
            column.high_at = column.count;
        }
        column.last = v;
        ++column.count;
    }
    bool Empty() const { return !column.open && points->Size == 0; }
    void Draw()
    {
        // A lone point makes no segment and is dropped.
        if (points->Size >= 2) list->AddPolyline(points->Data, points->Size, color, ImDrawFlags_None, weight);
        points->resize(0);
    }
    // Ends the run: the next point starts a new one.
    void Flush()
    {
        CloseColumn();
        Draw();
    }
};

template <typename T>
void PlotLineOf(const T *xs, const T *ys, int count, LineFlags flags, int offset, int stride)
{
    Context &c = Ctx();
    Ready();
    const NextLine style = c.next_line;
    // Cleared before the test for an empty series, so a style set for an empty line does not
    // colour the next one.
    c.next_line = NextLine{};
    if (count <= 0) return;
    const ImU32 color = style.color.w < 0.0f ? ImGui::GetColorU32(ImGuiCol_PlotLines) : ImGui::GetColorU32(style.color);
    const float weight = style.weight < 0.0f ? 1.0f : style.weight;
    const CurrentPlot &p = c.current;
    const PlotRect &view = State().view;
    // Segments far outside still get culled against a rectangle grown by the line's weight, so a
    // thick line grazing an edge keeps its pixels.
    const ImRect cull(p.area.Min - ImVec2(weight, weight), p.area.Max + ImVec2(weight, weight));
    // The flag turns off only the skipping of segments. The clip rectangle pushed in Ready still
    // cuts what is drawn.
    const bool cull_segments = !(flags & LineFlags_NoClip);
    // The same mapping as PlotToPixels with its divisions done once, outside the loop.
    const double sx = p.area.GetWidth() / view.x.Size(), sy = p.area.GetHeight() / view.y.Size();
    // Brings offsets beyond either end into the array, for ring buffers: with 5 points, -2 starts
    // at index 3 and 7 at index 2.
    const int first = ((offset % count) + count) % count;
    auto read = [&](const T *base, int i) {
        int index = first + i;
        // One subtraction is enough, as `first` and `i` are both below `count`.
        if (index >= count) index -= count;
        // `stride` counts bytes, so the values may be members of larger structures.
        return (double)*(const T *)((const char *)base + (size_t)index * stride);
    };
    c.points.resize(0);
    PolylineBuilder line{&c.points, ImGui::GetWindowDrawList(), color, weight, {}};
    bool have_previous = false;
    ImVec2 previous;
    int previous_code = 0;
    for (int i = 0; i < count; ++i) {
        const double x = read(xs, i), y = read(ys, i);
        if (!std::isfinite(x) || !std::isfinite(y)) {
            // A value that is not finite breaks the line: what came before is drawn, and the next
            // finite point is not joined to it.
            line.Flush();
            have_previous = false;
            continue;
        }
        // Before the culling, so points outside the present view still count towards the fit.
        if (p.fit) {
            ExtendFit(Axis_X, x);
            ExtendFit(Axis_Y, y);
        }
        const ImVec2 v((float)(p.area.Min.x + (x - view.x.min) * sx), (float)(p.area.Max.y - (y - view.y.min) * sy));
        const int code = Outcode(v, cull);
        if (have_previous && cull_segments && (code & previous_code)) {
            line.Flush(); // this segment is off the plot; the next may come back
        } else if (have_previous) {
            // A run's first point is added only when a segment from it is to be drawn. After
            // skipped segments this is the last point off the plot, so the segment that re-enters
            // is drawn from its true start.
            if (line.Empty()) line.Add(previous);
            line.Add(v);
        }
        previous = v;
        previous_code = code;
        have_previous = true;
    }
    line.Flush();
}

} // namespace

// The label is not used. Both overloads share the template, which reads each value as a double.
void PlotLine(const char *, const double *xs, const double *ys, int count, LineFlags flags, int offset, int stride)
{
    PlotLineOf(xs, ys, count, flags, offset, stride);
}

void PlotLine(const char *, const float *xs, const float *ys, int count, LineFlags flags, int offset, int stride)
{
    PlotLineOf(xs, ys, count, flags, offset, stride);
}

//-----------------------------------------------------------------------------
// [SECTION] Drag tools
//-----------------------------------------------------------------------------

namespace {

constexpr float kLineGrab = 4.0f;  // pixels either side of a drag line that take the mouse
constexpr float kPointGrab = 3.0f; // pixels beyond a drag point's radius
constexpr float kCornerGrab = 6.0f;

// `clicked` is true on the frame of the press alone, `held` from that frame until the release.
// `hovered` stays true while held, even when the mouse has left the shape.
struct ToolInput {
    bool held = false, clicked = false, hovered = false;
    ImVec2 delta; // the mouse since the press, in pixels
};

// The shared hover, press and hold logic. `over`: the mouse is on the tool's shape. `values` are
// remembered at the press so that a drag moves them by the mouse's travel alone.
ToolInput TakeInput(int id, bool over, DragToolFlags flags, const double *values, int value_count)
{
    Context &c = Ctx();
    CurrentPlot &p = c.current;
    ToolInput in;
    // The tool is still drawn, but reports neither hover nor press, and the press stays free for
    // panning.
    if (flags & DragToolFlags_NoInputs) return in;
    const ImGuiIO &io = ImGui::GetIO();
    bool active = c.tool_active && c.tool_plot == p.id && c.tool_id == id;
    if (active && !io.MouseDown[0]) {
        c.tool_active = false;
        active = false;
    }
    // While one tool holds the mouse the others do not light up as it passes over them.
    in.hovered = active || (over && p.hovered && !c.tool_active);
    // Of overlapping tools the one submitted first gets the press. Since hovering needs the mouse
    // over the data area, a press on the labels grabs nothing.
    if (!active && in.hovered && io.MouseClicked[0] && !p.press_taken) {
        c.tool_active = true;
        c.tool_plot = p.id;
        c.tool_id = id;
        c.grab_mouse = io.MousePos;
        // `value_count` must not exceed the four slots of grab_values.
        for (int i = 0; i < value_count; ++i) c.grab_values[i] = values[i];
        p.press_taken = true;
        active = true;
        in.clicked = true;
    }
    in.held = active;
    // Measured from the press and not from the last frame, so rounding does not add up, and a
    // value the caller clamps meets the mouse again when it comes back.
    if (active) in.delta = io.MousePos - c.grab_mouse;
    return in;
}

void Report(const ToolInput &in, bool *clicked, bool *hovered, bool *held)
{
    if (clicked) *clicked = in.clicked;
    if (hovered) *hovered = in.hovered;
    if (held) *held = in.held;
}

double UnitsPerPixel(int axis)
{
    const CurrentPlot &p = Ctx().current;
    const PlotRect &v = State().view;
    // Negative for y, so pixel travel can be multiplied straight in: with 10 units over 100
    // pixels, dragging 20 pixels down gives -2.
    return axis == Axis_X ? v.x.Size() / p.area.GetWidth() : -v.y.Size() / p.area.GetHeight();
}

} // namespace

bool DragPoint(int id, double *x, double *y, const ImVec4 &color, float radius, DragToolFlags flags, bool *clicked,
               bool *hovered, bool *held)
{
    Ready();
    if (!(flags & DragToolFlags_NoFit)) {
        ExtendFit(Axis_X, *x);
        ExtendFit(Axis_Y, *y);
    }
    const ImVec2 at = PlotToPixels(*x, *y);
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    const float reach = radius + kPointGrab;
    // Compares squared lengths, which spares the square root.
    const bool over = ImLengthSqr(mouse - at) <= reach * reach;
    const double before[2] = {*x, *y};
    const ToolInput in = TakeInput(id, over, flags, before, 2);
    bool changed = false;
    if (in.held) {
        const Context &c = Ctx();
        // Built from the value at the press, so it overrides whatever the caller wrote to the
        // variable during the drag.
        const double nx = c.grab_values[0] + in.delta.x * UnitsPerPixel(Axis_X);
        const double ny = c.grab_values[1] + in.delta.y * UnitsPerPixel(Axis_Y);
        // Compared with the value passed in, so holding the point still does not report a change.
        changed = nx != *x || ny != *y;
        *x = nx;
        *y = ny;
    }
    // With the flag the point is drawn at the value it had on entry, one step behind the drag;
    // without it, at the new value.
    const ImVec2 drawn = (flags & DragToolFlags_Delayed) ? at : PlotToPixels(*x, *y);
    ImGui::GetWindowDrawList()->AddCircleFilled(drawn, radius, ImGui::GetColorU32(color));
    Report(in, clicked, hovered, held);
    return changed;
}

namespace {

bool DragLine(int axis, int id, double *value, const ImVec4 &color, float thickness, DragToolFlags flags,
              bool *clicked, bool *hovered, bool *held)
{
    Ready();
    if (!(flags & DragToolFlags_NoFit)) ExtendFit(axis, *value);
    const CurrentPlot &p = Ctx().current;
    // The 0.0 for the other axis is a filler whose result is thrown away.
    auto pixel = [&](double v) { return axis == Axis_X ? PlotToPixels(v, 0.0).x : PlotToPixels(0.0, v).y; };
    const float at = pixel(*value);
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    const float reach = thickness * 0.5f + kLineGrab;
    // Tests the distance across the line only. Along it, TakeInput's hover test keeps the grab
    // inside the data area.
    const bool over = std::fabs((axis == Axis_X ? mouse.x : mouse.y) - at) <= reach;
    const ToolInput in = TakeInput(id, over, flags, value, 1);
    bool changed = false;
    if (in.held) {
        const double v = Ctx().grab_values[0] + (axis == Axis_X ? in.delta.x : in.delta.y) * UnitsPerPixel(axis);
        changed = v != *value;
        *value = v;
    }
    const float drawn = (flags & DragToolFlags_Delayed) ? at : pixel(*value);
    ImDrawList *list = ImGui::GetWindowDrawList();
    if (axis == Axis_X)
        list->AddLine(ImVec2(drawn, p.area.Min.y), ImVec2(drawn, p.area.Max.y), ImGui::GetColorU32(color), thickness);
    else
        list->AddLine(ImVec2(p.area.Min.x, drawn), ImVec2(p.area.Max.x, drawn), ImGui::GetColorU32(color), thickness);
    Report(in, clicked, hovered, held);
    return changed;
}

} // namespace

bool DragLineX(int id, double *x, const ImVec4 &color, float thickness, DragToolFlags flags, bool *clicked,
               bool *hovered, bool *held)
{
    return DragLine(Axis_X, id, x, color, thickness, flags, clicked, hovered, held);
}

bool DragLineY(int id, double *y, const ImVec4 &color, float thickness, DragToolFlags flags, bool *clicked,
               bool *hovered, bool *held)
{
    return DragLine(Axis_Y, id, y, color, thickness, flags, clicked, hovered, held);
}

bool DragRect(int id, double *x1, double *y1, double *x2, double *y2, const ImVec4 &color, DragToolFlags flags,
              bool *clicked, bool *hovered, bool *held)
{
    Ready();
    if (!(flags & DragToolFlags_NoFit)) {
        ExtendFit(Axis_X, *x1);
        ExtendFit(Axis_X, *x2);
        ExtendFit(Axis_Y, *y1);
        ExtendFit(Axis_Y, *y2);
    }
    double *xs[2] = {x1, x2}, *ys[2] = {y1, y2};
    ImVec2 corners[4]; // (x1, y1), (x2, y1), (x1, y2), (x2, y2)
    // Bit 0 of the index picks the x and bit 1 the y, the same coding that grab_corner keeps:
    // index 2 is (x1, y2).
    for (int i = 0; i < 4; ++i) corners[i] = PlotToPixels(*xs[i & 1], *ys[i >> 1]);
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    int corner = -1;
    // The last match wins, so on a rectangle shrunk to a point the corner (x2, y2) is taken and
    // can be pulled open again.
    for (int i = 0; i < 4; ++i)
        if (ImLengthSqr(mouse - corners[i]) <= kCornerGrab * kCornerGrab) corner = i;
    ImRect rect(corners[0], corners[0]);
    // Grown from all the corners, because x1 may lie right of x2 and y is flipped on screen.
    for (const ImVec2 &v : corners) rect.Add(v);
    const double before[4] = {*x1, *y1, *x2, *y2};
    // A corner's reach extends past the rectangle, so it is tested on its own beside the inside.
    const ToolInput in = TakeInput(id, corner >= 0 || rect.Contains(mouse), flags, before, 4);
    Context &c = Ctx();
    // Settled at the press and kept for the whole drag, so the held corner does not change when it
    // crosses the opposite one.
    if (in.clicked) {
        c.grab_part = corner >= 0 ? RectPart_Corner : RectPart_Inside;
        c.grab_corner = corner;
    }
    bool changed = false;
    if (in.held) {
        const double dx = in.delta.x * UnitsPerPixel(Axis_X), dy = in.delta.y * UnitsPerPixel(Axis_Y);
        double moved[4] = {c.grab_values[0], c.grab_values[1], c.grab_values[2], c.grab_values[3]};
        const bool inside = c.grab_part == RectPart_Inside;
        // Corner 1 is (x2, y1): bit 0 is set, so moved[2] shifts, and 1 >> 1 is 0, so moved[1]
        // shifts. A press inside shifts all four values and keeps the size. The pairs are not put
        // in order, so x1 may end up above x2.
        if (inside || (c.grab_corner & 1) == 0) moved[0] += dx;
        if (inside || (c.grab_corner & 1) == 1) moved[2] += dx;
        if (inside || (c.grab_corner >> 1) == 0) moved[1] += dy;
        if (inside || (c.grab_corner >> 1) == 1) moved[3] += dy;
        for (int i = 0; i < 4; ++i) changed |= moved[i] != before[i];
        *x1 = moved[0];
        *y1 = moved[1];
        *x2 = moved[2];
        *y2 = moved[3];
    }
    ImVec2 a = PlotToPixels(*x1, *y1), b = PlotToPixels(*x2, *y2);
    if (flags & DragToolFlags_Delayed) {
        a = corners[0];
        b = corners[3];
    }
    // The minimum and maximum are taken because a larger plot y is a smaller pixel y, which puts
    // (x1, y1) at the bottom for an ordered rectangle.
    ImGui::GetWindowDrawList()->AddRect(ImMin(a, b), ImMax(a, b), ImGui::GetColorU32(color));
    Report(in, clicked, hovered, held);
    return changed;
}

//-----------------------------------------------------------------------------
// [SECTION] Queries and style
//-----------------------------------------------------------------------------

PlotPoint GetPlotMousePos() { return PixelsToPlot(ImGui::GetIO().MousePos); }

// Ends the set-up, so limits and constraints must be given before asking. The answer is the view
// this frame is drawn with.
PlotRect GetPlotLimits()
{
    Ready();
    return State().view;
}

ImVec2 GetPlotPos()
{
    Ready();
    return Ctx().current.area.Min;
}

ImVec2 GetPlotSize()
{
    Ready();
    return Ctx().current.area.GetSize();
}

// The variable's name is ignored, as the padding is the one style variable. It takes effect when a
// plot's set-up ends, so push it before the first plotting call.
void PushStyleVar(StyleVar, const ImVec2 &value)
{
    Context &c = Ctx();
    c.padding_stack.push_back(c.padding);
    c.padding = value;
}

void PopStyleVar(int count)
{
    Context &c = Ctx();
    // Popping more than was pushed stops at the empty stack and leaves the original padding in
    // place.
    for (; count > 0 && !c.padding_stack.empty(); --count) {
        c.padding = c.padding_stack.back();
        c.padding_stack.pop_back();
    }
}

// As with the padding, there is one colour, the plot background, and the first argument is
// ignored. Ready reads it when it fills the data area.
void PushStyleColor(StyleCol, const ImVec4 &value)
{
    Context &c = Ctx();
    c.plot_bg_stack.push_back(c.plot_bg);
    c.plot_bg = value;
}

void PushStyleColor(StyleCol col, ImU32 value) { PushStyleColor(col, ImGui::ColorConvertU32ToFloat4(value)); }

void PopStyleColor(int count)
{
    Context &c = Ctx();
    for (; count > 0 && !c.plot_bg_stack.empty(); --count) {
        c.plot_bg = c.plot_bg_stack.back();
        c.plot_bg_stack.pop_back();
    }
}

} // namespace gmr_editor::plot

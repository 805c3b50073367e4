// The graph window's canvas: the plot of the current slot's linked graphs, its set-up and first fit,
// the curves of each kind of graph and the lines that carry the last value on to the plot's edge.
// The toolbar is in graph_canvas_toolbar.cpp, node, handle and loop-line drags in
// graph_canvas_drags.cpp.
//
// Index
//   [SECTION] Shared rules
//   [SECTION] Canvas and plot set-up
//   [SECTION] Curves
//   [SECTION] Extension lines

#include <cmath>

#include <imgui.h>

#include "editor/shell/editor.h"
#include "editor/graph/graph_canvas.h"
#include "editor/ui/item_registry.h"
#include "editor/ui/plot_canvas.h"

namespace gmr_editor {

namespace {

// Guide and curve lines are 2 pixels wide.
constexpr float kLineWeight = 2.0f;

// The area the first fit of a graph takes in besides its nodes: frames 0 to `width`, values
// `low` to `high`, by the graph's preset, so a new graph opens on a useful view.
struct FitArea {
    double width, low, high;
};

FitArea FirstFitArea(uint32_t preset)
{
    switch (preset) {
    case 0: case 10: return {4000, 0, 5};
    case 1: return {4000, 0, 1};
    case 2: case 7: return {4000, -5, 5};
    case 3: case 4: case 5: return {4000, 0, 7};
    case 6: return {4000, 0, 3};
    case 8: return {4000, 0, 3000};
    case 9: return {4000, 0, 2500};
    case 11: case 12: case 14: return {4000, -10, 10};
    case 13: case 15: return {4000, 0, 10};
    case 16: case 20: case 26: case 27: case 28: case 36: return {1, 0, 5};
    case 17: return {1, 0, 200};
    case 18: return {1, 0, 100};
    case 21: case 22: return {1, -2.5, 5};
    case 23: case 29: return {1, -76, 76};
    case 30: return {1, -10, 10};
    case 33: return {1, -100, 100};
    case 34: return {1, -1, 1};
    case 35: return {1, 0, 1.4};
    case 37: return {1, -20, 20};
    case 40: return {1, -1, 1.5};
    default: return {1, 0, 1};
    }
}

// An overtime velocity graph of an emitter that follows its path is a position along it, 0 to 1.
bool ShowsPathTrajectory(Editor &editor, const gmr_graph *graph)
{
    if (graph->preset != 33 || !editor.HasValidSelectedEmitter()) return false;
    const gmr_effect_descriptor *emitter = editor.selected_emitter;
    const gmr_emitter_properties *properties = gmr_GetEmitterProperties(emitter);
    return properties && properties->emission_type == gmr_emission_path &&
           (emitter->property_flags & gmr_property_use_path_as_trajectory);
}

// Room for `more` points past the end, growing by half again so that appending segment after
// segment copies the buffer only a few times.
bool ReserveMore(gmr_vector<EasingPoint> *points, uint32_t more)
{
    const uint32_t needed = points->size() + more;
    if (points->capacity >= needed) return true;
    return points->reserve(needed + needed / 2);
}

// The last segment's samples beyond one a pixel column add nothing a line two pixels wide can
// show: keeps the first, the last and every step-th between them when the segment is narrower
// than its samples.
void ThinSegment(gmr_vector<EasingPoint> *points, uint32_t start, double pixel_width)
{
    const uint32_t count = points->size() - start;
    const double wanted = pixel_width;
    if (count < 3 || !(wanted < count)) return;
    const uint32_t step = (uint32_t)(count / (wanted > 1.0 ? wanted : 1.0));
    if (step < 2) return;
    uint32_t write = start + 1;
    for (uint32_t i = start + step; i < start + count - 1; i += step) points->data[write++] = points->data[i];
    points->data[write++] = points->data[start + count - 1];
    points->current_size = write;
}

// A straight line between two points of the plot.
void PlotSegment(const char *label, double x0, double y0, double x1, double y1, uint32_t colour,
                 plot::LineFlags flags = plot::LineFlags_None)
{
    const double xs[2] = {x0, x1}, ys[2] = {y0, y1};
    plot::SetNextLineStyle(PlotColour(colour), kLineWeight);
    plot::PlotLine(label, xs, ys, 2, flags);
}

void PlotPoints(const char *label, const gmr_vector<EasingPoint> &points, uint32_t colour)
{
    if (points.size() == 0) return;
    plot::SetNextLineStyle(PlotColour(colour), kLineWeight);
    plot::PlotLine(label, &points.data[0].x, &points.data[0].y, (int)points.size(), plot::LineFlags_None, 0,
                   (int)sizeof(EasingPoint));
}

// Colours of linked graph k: its own bright one when it is the graph being edited, else its dim
// one; the faint guide lines belong to the edited graph alone.
uint32_t CurveColour(const Editor &editor, const GraphEditorSlot &slot, uint32_t k)
{
    return editor.graph_colours[(k == slot.highlighted ? graph_colour_graph : graph_colour_dim_graph) + k];
}

} // namespace

//-----------------------------------------------------------------------------
// [SECTION] Shared rules
//-----------------------------------------------------------------------------

gmr_graph *SlotGraph(Editor &editor, const GraphEditorSlot &slot, uint32_t k)
{
    if (k >= slot.graph_count || k >= kGraphSlotGraphs || slot.graphs[k].type >= kNoGraphType) return nullptr;
    if (!editor.current_library) return nullptr;
    return gmr_GetGraphById(editor.current_library, &slot.graphs[k]);
}

void RecordCanvasEdit(Editor &editor, const GraphEditorSlot &slot, uint32_t kind, const gmr_graph_node *node)
{
    if (!IsLiveItem(slot.owner)) return;
    PropertyChange change{};
    change.graph_type = slot.graph_type;
    change.kind = kind;
    if (node) change.node = *node;
    change.flag = slot.is_angle;
    editor.RecordGraphEdit(slot.owner, &change);
}

bool GraphOscillatorOn(const gmr_graph *graph)
{
    return (graph->flags & gmr_graph_enable_oscillator) && graph->oscillator_amplitude != 0.0f &&
           graph->oscillator_frequency != 0.0f;
}

double GraphOscillatorFactor(const gmr_graph *graph, double u)
{
    if (!GraphOscillatorOn(graph)) return 1.0;
    return std::sin((u + graph->oscillator_offset_x) * graph->oscillator_frequency * kOscillatorTurn) *
               graph->oscillator_amplitude +
           0.5 + graph->oscillator_offset_y;
}

gmr_graph_node *FindGraphNodeById(gmr_graph *graph, uint32_t id)
{
    if (!graph) return nullptr;
    for (uint32_t i = 0; i < graph->nodes.size(); ++i)
        if (graph->nodes[i].id == id) return &graph->nodes[i];
    return nullptr;
}

bool ScaleGraphFramesFrom(gmr_graph *graph, const gmr_graph *backup, float factor)
{
    const uint32_t count = graph->nodes.size() < backup->nodes.size() ? graph->nodes.size() : backup->nodes.size();
    bool changed = false;
    for (uint32_t i = 0; i < count; ++i) {
        gmr_graph_node &node = graph->nodes[i];
        const gmr_graph_node &from = backup->nodes[i];
        const float frame = from.frame * factor;
        if (frame != node.frame) changed = true;
        node.frame = frame;
        node.left_handle_frame = from.left_handle_frame * factor;
        node.right_handle_frame = from.right_handle_frame * factor;
    }
    return changed;
}

double SnapGraphValue(double value, bool angle, double ten_pixel_span)
{
    if (angle) {
        const double degrees = gmr_RadiansToDegrees((float)value);
        return gmr_DegreesToRadians((float)(std::round(degrees / 22.5) * 22.5));
    }
    // Below the spacing of doubles near 1 no grid step can be told apart.
    if (!(ten_pixel_span >= 2.220446e-16)) return value;
    const double step = std::pow(10.0, std::round(std::log10(ten_pixel_span)));
    return std::round(value / step) * step;
}

uint32_t ConvertLegacyEasing(uint32_t easing_type)
{
    switch (easing_type) {
    case 1: case 13: return gmr_easing_ease_in_quad;
    case 2: case 14: return gmr_easing_ease_out_quad;
    case 3: case 15: return gmr_easing_ease_in_out_cubic;
    default: return easing_type;
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Canvas and plot set-up
//-----------------------------------------------------------------------------

bool Editor::DrawGraphCanvas()
{
    if (!current_graph) return true;
    gmr_graph *graph = SlotGraph(*this, *current_graph, current_graph->highlighted);
    if (!graph) return true;
    DrawGraphToolbar(*this, *current_graph, graph);
    // The X, Y and Z buttons make a sibling's slot current.
    GraphEditorSlot *slot = current_graph;
    if (!slot || !(graph = SlotGraph(*this, *slot, slot->highlighted))) return true;

    gmr_graph_point range_min, range_max, view_min, view_max;
    gmr_GetGraphPresetMin(&range_min, graph->preset);
    gmr_GetGraphPresetMax(&range_max, graph->preset);
    gmr_GetGraphPresetViewMin(&view_min, graph->preset);
    gmr_GetGraphPresetViewMax(&view_max, graph->preset);
    const char *y_label = slot->y_label ? slot->y_label : "";
    if (ShowsPathTrajectory(*this, graph)) {
        range_min = view_min = gmr_graph_point{0.0f, 0.0f};
        range_max = view_max = gmr_graph_point{1.0f, 1.0f};
        y_label = slot->alt_y_label ? slot->alt_y_label : "";
    }

    if (!slot->view_fitted) plot::SetNextAxesToFit();
    if (graph_plot_font) ImGui::PushFont(graph_plot_font);
    if (!plot::BeginPlot(slot->plot_id ? slot->plot_id : "##graph", ImVec2(-1, -1),
                         plot::PlotFlags_NoTitle | plot::PlotFlags_NoBoxSelect)) {
        if (graph_plot_font) ImGui::PopFont();
        return true;
    }
    plot::SetupAxes(slot->x_label ? slot->x_label : "", y_label);
    plot::SetupAxesLimits(range_min.frame, range_max.frame, range_min.value, range_max.value, plot::Cond_Once);
    plot::SetupAxisLimitsConstraints(plot::Axis_X, range_min.frame, range_max.frame);
    plot::SetupAxisLimitsConstraints(plot::Axis_Y, view_min.value, view_max.value);

    if (slot->ms_time_axis) DrawLoopLengthLine();
    if (gmr__graph_preset_view_differs(graph->preset)) {
        double limit = range_max.value;
        plot::DragLineY(kLimitLineId, &limit, PlotColour(graph_colours[graph_colour_limit_line]), 2.0f,
                        plot::DragToolFlags_NoFit | plot::DragToolFlags_NoInputs);
    }

    if (graph->flags & gmr_graph_multi_node) {
        DrawGraphStraightSegments();
        DrawGraphCurves(gmr_easing_linear);
        DrawGraphNodeHandles();
    } else if (graph->easing_type == gmr_easing_linear) {
        const bool bezier = (graph->flags & gmr_graph_use_bezier_sampling) != 0;
        if (bezier || GraphOscillatorOn(graph)) {
            DrawGraphConnectingLines();
            DrawGraphCurves(gmr_easing_linear);
            if (bezier) DrawEasedGraphHandles();
        } else {
            DrawGraphLinearLine();
        }
    } else if (graph->easing_type != gmr_easing_constant) {
        DrawGraphConnectingLines();
        DrawGraphCurves(graph->easing_type);
        if (graph->flags & gmr_graph_use_bezier_sampling) DrawEasedGraphHandles();
    }
    DrawGraphExtensionLines(*this, *slot);
    DrawGraphNodes();

    if (!slot->view_fitted) {
        // Never seen, but taken into this frame's fit.
        const FitArea area = FirstFitArea(graph->preset);
        double x0 = 0.0, y0 = area.low, x1 = area.width, y1 = area.high;
        plot::DragRect(kFirstFitRectId, &x0, &y0, &x1, &y1, ImVec4(0, 0, 0, 1));
        slot->view_fitted = 1;
    }
    const plot::PlotPoint mouse = plot::GetPlotMousePos();
    plot::EndPlot();
    NoteLastItem(kGraphPlotItem);
    if (graph_plot_font) ImGui::PopFont();
    double position[2] = {mouse.x, mouse.y};
    DrawGraphNodeMenu(slot, position);
    return true;
}

//-----------------------------------------------------------------------------
// [SECTION] Curves
//-----------------------------------------------------------------------------

void Editor::DrawGraphConnectingLines()
{
    const GraphEditorSlot &slot = *current_graph;
    for (uint32_t k = 0; k < slot.graph_count; ++k) {
        gmr_graph *graph = SlotGraph(*this, slot, k);
        if (!graph || graph->nodes.size() < 2 || k != slot.highlighted) continue;
        const gmr_graph_node &a = graph->nodes[0], &b = graph->nodes[1];
        PlotSegment("##connecting_line", a.frame, a.value, b.frame, b.value, graph_colours[graph_colour_faint_line]);
    }
}

void Editor::DrawGraphStraightSegments()
{
    const GraphEditorSlot &slot = *current_graph;
    gmr_graph *graph = SlotGraph(*this, slot, slot.highlighted);
    if (!graph) return;
    for (uint32_t j = 1; j < graph->nodes.size(); ++j) {
        const gmr_graph_node &a = graph->nodes[j - 1], &b = graph->nodes[j];
        if ((a.flags | b.flags) & gmr_node_curve) continue;
        PlotSegment("##connecting_line", a.frame, a.value, b.frame, b.value, graph_colours[graph_colour_faint_line]);
    }
}

void Editor::DrawGraphLinearLine()
{
    const GraphEditorSlot &slot = *current_graph;
    for (uint32_t k = 0; k < slot.graph_count; ++k) {
        gmr_graph *graph = SlotGraph(*this, slot, k);
        if (!graph || graph->nodes.size() < 2) continue;
        const gmr_graph_node &a = graph->nodes[0], &b = graph->nodes[1];
        PlotSegment("##linear_line", a.frame, a.value, b.frame, b.value, CurveColour(*this, slot, k));
    }
}

bool SampleGraphSegment(const Editor &editor, const gmr_graph *graph, uint32_t j, uint32_t easing_type,
                        gmr_vector<EasingPoint> *curve, gmr_vector<EasingPoint> *plain)
{
    if (j == 0 || j >= graph->nodes.size()) return false;
    if (!ReserveMore(curve, kCurveSamples) || !ReserveMore(plain, kCurveSamples)) return false;
    const gmr_graph_node &from = graph->nodes[j - 1], &to = graph->nodes[j];
    const double f0 = from.frame, f1 = to.frame;
    const double F = from.value, R = from.right_handle_value, L = to.left_handle_value, W = to.value;
    const bool oscillator = GraphOscillatorOn(graph);
    const bool multi_node = (graph->flags & gmr_graph_multi_node) != 0;
    const bool cubic = (graph->flags & (gmr_graph_use_bezier_sampling | gmr_graph_multi_node)) != 0;
    const bool constant = easing_type == gmr_easing_constant;
    for (uint32_t s = 0; s < kCurveSamples; ++s) {
        const double t = s / (double)(kCurveSamples - 1);
        const double x = f0 + (f1 - f0) * t;
        const double h = EaseValue(editor, easing_type, t);
        // Multi-node graphs oscillate over time in seconds, two-node graphs over their easing.
        const double g = oscillator ? GraphOscillatorFactor(graph, multi_node ? x / 1000.0 : h) : 1.0;
        if (constant) {
            curve->push_back({x, F * g});
        } else if (cubic) {
            const double a = 1.0 - h;
            const double y = a * a * a * F + 3.0 * a * a * h * R + 3.0 * a * h * h * L + h * h * h * W;
            curve->push_back({x, y * g});
            if (oscillator) plain->push_back({x, y});
        } else {
            curve->push_back({x, (F + (W - F) * h) * g});
        }
    }
    return true;
}

void Editor::DrawGraphCurves(uint32_t easing_type)
{
    const GraphEditorSlot &slot = *current_graph;
    const plot::PlotRange visible = plot::GetPlotLimits().x;
    const double pixels_per_frame = visible.Size() > 0.0 ? plot::GetPlotSize().x / visible.Size() : 0.0;
    const double gap = std::nan("");
    for (uint32_t k = 0; k < slot.graph_count && k < 3; ++k) {
        gmr_graph *graph = SlotGraph(*this, slot, k);
        if (!graph) continue;
        // Segments follow each other in frame order, so the ones in view join into one line;
        // their curves without the oscillator are shown only beside curved nodes, the runs apart.
        gmr_vector<EasingPoint> &curve = graph_point_buffers[k];
        gmr_vector<EasingPoint> &plain = graph_point_buffers[k + 3];
        curve.current_size = 0;
        plain.current_size = 0;
        bool last_curved = false;
        const bool oscillator = GraphOscillatorOn(graph);
        for (uint32_t j = 1; j < graph->nodes.size(); ++j) {
            const gmr_graph_node &from = graph->nodes[j - 1], &to = graph->nodes[j];
            // A segment wholly beside the view draws nothing; with hundreds of nodes most are.
            if (to.frame < visible.min || from.frame > visible.max) continue;
            const bool curved = ((from.flags | to.flags) & gmr_node_curve) && k == slot.highlighted;
            if (curved && !last_curved && plain.size() > 0 && !plain.push_back({gap, gap})) break;
            const uint32_t start = curve.size(), plain_start = plain.size();
            if (!SampleGraphSegment(*this, graph, j, easing_type, &curve, &plain)) break;
            if (!curved) plain.current_size = plain_start;
            // Thinned only without an oscillator, whose waves a stride could alias.
            if (!oscillator) ThinSegment(&curve, start, (to.frame - from.frame) * pixels_per_frame);
            last_curved = curved;
        }
        PlotPoints("##bez", curve, CurveColour(*this, slot, k));
        PlotPoints("##bez2", plain, graph_colours[graph_colour_faint_line]);
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Extension lines
//-----------------------------------------------------------------------------

void DrawGraphExtensionLines(Editor &editor, const GraphEditorSlot &slot)
{
    // The plot's right edge is only known once the view has been fitted.
    if (!slot.view_fitted) return;
    const double right = plot::GetPlotLimits().x.max;
    for (uint32_t k = 0; k < slot.graph_count && k < 3; ++k) {
        gmr_graph *graph = SlotGraph(editor, slot, k);
        const gmr_graph_node *last = graph ? gmr_GetGraphLastNode(graph) : nullptr;
        if (!last) continue;
        gmr_graph_point max;
        gmr_GetGraphPresetMax(&max, graph->preset);
        if (!(max.frame > last->frame)) continue;
        const double frame = last->frame, value = last->value;
        if (!GraphOscillatorOn(graph)) {
            PlotSegment("##last_line", frame, value, right, value, CurveColour(editor, slot, k), plot::LineFlags_NoClip);
            continue;
        }
        if (!(right > frame)) continue;
        gmr_vector<EasingPoint> &points = editor.graph_point_buffers[k];
        points.current_size = 0;
        const double step = (right - frame) / 100.0;
        for (double x = frame; x < right; x += step)
            if (!points.push_back({x, GraphOscillatorFactor(graph, x / 1000.0) * value})) break;
        PlotPoints("##bez", points, CurveColour(editor, slot, k));
        if (k == slot.highlighted)
            PlotSegment("##connecting_line", frame, value, right, value, editor.graph_colours[graph_colour_faint_line]);
    }
}

} // namespace gmr_editor

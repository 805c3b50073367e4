// The graph canvas's two previews: the oscillator popup, which sets the sine that modulates a
// graph and plots it, and the easing tooltip, whose point runs along an easing's curve once a
// second.

#include <cmath>

#include <imgui.h>

#include "editor/graph/graph_popups.h"
#include "editor/ui/plot_canvas.h"

namespace gmr_editor {

namespace {

// The turn constant the graph evaluation uses, so that the preview shows what the preview plays.
constexpr double kOscillatorTurn = 6.28318;

struct OscillatorField {
    const char *label;
    float gmr_graph::*field;
    float min, max; // both 0: unbounded
    const char *key;
};

constexpr OscillatorField kOscillatorFields[] = {
    {"Frequency", &gmr_graph::oscillator_frequency, 0.0f, 0.0f, "oscillator_frequency"},
    {"Amplitude", &gmr_graph::oscillator_amplitude, -0.5f, 0.5f, "oscillator_amplitude"},
    {"Offset X", &gmr_graph::oscillator_offset_x, 0.0f, 0.0f, "oscillator_offset_x"},
    {"Offset Y", &gmr_graph::oscillator_offset_y, 0.0f, 99999.0f, "oscillator_offset_y"},
};

constexpr plot::PlotFlags kPreviewPlotFlags = plot::PlotFlags_NoTitle | plot::PlotFlags_NoLegend |
                                              plot::PlotFlags_NoMouseText | plot::PlotFlags_NoMenus |
                                              plot::PlotFlags_NoBoxSelect;

} // namespace

void Editor::DrawOscillatorPopup()
{
    GraphEditorSlot *slot = current_graph;
    if (!slot || !ImGui::BeginPopup(kOscillatorPopupId)) return;
    gmr_graph *graph = SlotHighlightedGraph(*this, *slot);
    if (!graph) {
        ImGui::EndPopup();
        return;
    }

    ImGui::CheckboxFlags("Enable Oscillator", &graph->flags, gmr_graph_enable_oscillator);
    if (OnPropertyEdited(4, 1, graph)) RecordGraphSettingsChange(slot->owner, graph, "enable_oscillator", "", "");
    ShowTooltip(465, false);

    ImGui::BeginDisabled(!(graph->flags & gmr_graph_enable_oscillator));
    for (const OscillatorField &field : kOscillatorFields) {
        ImGui::SetNextItemWidth(150.0f);
        // A typed value is held to the range as well as a dragged one.
        const ImGuiSliderFlags flags = field.min != field.max ? ImGuiSliderFlags_AlwaysClamp : ImGuiSliderFlags_None;
        ImGui::DragFloat(field.label, &(graph->*field.field), 0.001f, field.min, field.max, "%.3f", flags);
        if (OnPropertyEdited(4, 1, graph)) RecordGraphSettingsChange(slot->owner, graph, field.key, "", "");
    }

    for (int i = 0; i < 100; ++i) {
        const double t = i / 100.0;
        oscillator_preview_x[i] = (float)t;
        oscillator_preview_y[i] = (float)(std::sin((t + graph->oscillator_offset_x) * graph->oscillator_frequency *
                                                   kOscillatorTurn) *
                                              graph->oscillator_amplitude +
                                          0.5 + graph->oscillator_offset_y);
    }
    if (graph_plot_font) ImGui::PushFont(graph_plot_font);
    if (plot::BeginPlot("##Oscillator", ImVec2(300, 150), kPreviewPlotFlags)) {
        plot::SetupAxes("Frequency", "Amplitude", plot::AxisFlags_NoLabel | plot::AxisFlags_NoTickLabels,
                        plot::AxisFlags_NoLabel);
        plot::SetupAxisLimitsConstraints(plot::Axis_X, 0.0, 1.0);
        plot::PlotLine("##oscillator_line", oscillator_preview_x, oscillator_preview_y, 100);
        plot::EndPlot();
    }
    // The compiled header holds the oscillator the preview evaluates: kept current while the popup
    // is open, whichever field changed.
    gmr__cache_graph_oscillator(graph);
    if (graph_plot_font) ImGui::PopFont();
    ImGui::EndDisabled();
    ImGui::EndPopup();
}

void Editor::DrawEasingTooltip(uint32_t easing_type)
{
    easing_tooltip_timer += ms_per_update;
    if (easing_tooltip_timer > 1000.0f) easing_tooltip_timer -= 1000.0f;
    const double t = easing_tooltip_timer / 1000.0;
    double x = easing_type == gmr_easing_constant ? t : EaseValue(*this, easing_type, t);
    double y = 0.5;

    plot::PushStyleVar(plot::StyleVar_PlotPadding, ImVec2(0, 0));
    plot::PushStyleColor(plot::Col_PlotBg, ImGui::GetStyleColorVec4(ImGuiCol_FrameBg));
    if (plot::BeginPlot("##easing_tooltip", ImVec2(200, 100), kPreviewPlotFlags)) {
        plot::SetupAxes("Time", "Value", plot::AxisFlags_NoDecorations, plot::AxisFlags_NoDecorations);
        plot::SetupAxesLimits(0, 1, 0, 1, plot::Cond_Once);
        // An easing without a curve of its own shows the moving point alone.
        if (const gmr_vector<EasingPoint> *curve = easing_curves.get(easing_type); curve && curve->size() > 0) {
            plot::SetNextLineStyle(ImVec4(1, 1, 1, 0.5f), 3.0f);
            plot::PlotLine("##oscillator_line", &curve->data[0].x, &curve->data[0].y, (int)curve->size(),
                           plot::LineFlags_None, 0, (int)sizeof(EasingPoint));
        }
        plot::DragPoint(65535, &x, &y, ImVec4(1, 1, 1, 1), 5.0f, plot::DragToolFlags_NoFit | plot::DragToolFlags_NoInputs);
        plot::EndPlot();
    }
    plot::PopStyleColor();
    plot::PopStyleVar();
}

} // namespace gmr_editor

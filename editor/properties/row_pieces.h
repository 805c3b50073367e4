// The small pieces every property row function uses: its labels, which take their own
// identifiers in the search results, and the rectangle it returns for pulsing.
#pragma once

#include <imgui.h>

#include <cstring>

#include "editor/properties/property_tables.h"
#include "editor/ui/imgui_adapter.h"
#include "editor/ui/widgets.h"

namespace gmr_editor {

inline bool InSearchResults(const PropertyRow *row) { return row && row->in_search_results; }

// `label`, followed by `suffix` while the row is drawn in the search results, so the two drawings
// never share an identifier. The label is fitted to the room its widget leaves before the panel's
// edge (FitLabel): the widget is taken to be as wide as the next item when a width was set for it,
// else a checkbox.
inline const char *RowLabel(gmr_str128 *out, const PropertyRow *row, const char *label,
                            const char *suffix = "##search")
{
    out->setf("%s%s", label, InSearchResults(row) ? suffix : "");
    const ImGuiContext *g = ImGui::GetCurrentContext();
    const bool sized = g && (g->NextItemData.Flags & ImGuiNextItemDataFlags_HasWidth);
    FitLabel(out->data, sizeof(out->data), out->data, !sized);
    out->size = (uint32_t)strlen(out->data) + 1;
    return out->c_str();
}

// Keeps the next checkbox or radio button, labelled `label`, on the line of the item before it
// when it fits there before the panel's edge; else it starts the next line, its label whole.
inline void SameLineIfRoom(const char *label)
{
    const ImGuiWindow *window = ImGui::GetCurrentWindow();
    const ImGuiStyle &style = ImGui::GetStyle();
    const float width = ImGui::GetFrameHeight() + style.ItemInnerSpacing.x + ImGui::CalcTextSize(label, nullptr, true).x;
    const float right = ImMin(window->WorkRect.Max.x, window->InnerClipRect.Max.x);
    if (window->DC.CursorPosPrevLine.x + style.ItemSpacing.x + width <= right) ImGui::SameLine();
}

// Grows `rect` to the last item; the first widget of a row also gives its top-left corner.
inline void ExtendToLastItem(PropertyRect *rect, bool first)
{
    if (first) rect->min = ImGui::GetItemRectMin();
    rect->max = ImGui::GetItemRectMax();
}

// The emitter's emission type; Point for an item without the record.
inline uint32_t EmissionType(const gmr_effect_descriptor *emitter)
{
    const gmr_emitter_properties *properties = gmr_GetEmitterProperties(emitter);
    return properties ? properties->emission_type : (uint32_t)gmr_emission_point;
}

} // namespace gmr_editor

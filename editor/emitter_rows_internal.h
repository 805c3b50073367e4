// What the emitter row sources share: labels that differ in the search results, the row
// rectangle's growth, and the emitter records a row reads. Rows allocate nothing: labels go into
// fixed strings on the stack.
#pragma once

#include <imgui.h>

#include "editor/property_tables.h"
#include "glimmora.h"

namespace gmr_editor::emitter_rows {

// The widget width most rows use.
inline constexpr float kWidgetWidth = 150.0f;

inline bool InSearch(const PropertyRow *row) { return row && row->in_search_results; }

// `label`, followed by `suffix` while the row is drawn in the search results.
inline const char *Label(gmr_str128 *out, const PropertyRow *row, const char *label, const char *suffix = "##search")
{
    out->setf("%s%s", label, InSearch(row) ? suffix : "");
    return out->c_str();
}

// Grows `rect` to the last item; the first widget of a row also gives its top-left corner.
inline void Extend(PropertyRect *rect, bool first)
{
    if (first) rect->min = ImGui::GetItemRectMin();
    rect->max = ImGui::GetItemRectMax();
}

inline uint32_t EmissionType(const gmr_effect_descriptor *emitter)
{
    const gmr_emitter_properties *properties = gmr_GetEmitterProperties(emitter);
    return properties ? properties->emission_type : (uint32_t)gmr_emission_point;
}

} // namespace gmr_editor::emitter_rows

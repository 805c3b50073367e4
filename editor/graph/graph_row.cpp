// The generic graph row and the pieces the size, area and direction rows share.
//
// Index
//   [SECTION] Graph lookup
//   [SECTION] Graph row
//   [SECTION] Area size and uniform size
//   [SECTION] Unit vectors and path clones

#include <cmath>

#include <imgui.h>

#include "editor/shell/editor.h"
#include "editor/graph/graph_row.h"
#include "editor/shell/stage_guard.h"
#include "editor/ui/style.h"
#include "editor/ui/widgets.h"
#include "editor_icons.h"

namespace gmr_editor {

namespace {

// The value widgets' width; the toggle's offsets grow with the interface scale.
constexpr float kValueWidth = 150.0f;
constexpr float kToggleIndent = 10.0f;
constexpr float kToggleDrop = 15.0f;

// The rows drawn a second time in the search results keep identifiers of their own.
const char *SearchSuffix(const PropertyRow *row, const char *suffix) { return row && row->in_search_results ? suffix : ""; }

} // namespace

//-----------------------------------------------------------------------------
// [SECTION] Graph lookup
//-----------------------------------------------------------------------------

gmr_graph *ItemTableGraph(const Editor &editor, const gmr_effect_descriptor *item, uint32_t graph_type)
{
    if (!item || item->type > gmr_descriptor_ribbon_emitter) return nullptr;
    const gmr_vector<uint32_t> &table = editor.graph_index_tables[item->type];
    if (graph_type >= table.size() || table[graph_type] == gmr_INVALID) return nullptr;
    return gmr_IsTransformGraph(graph_type) ? gmr_GetTransformGraph(item, table[graph_type])
                                            : gmr_GetAttributeGraph(item, table[graph_type]);
}

//-----------------------------------------------------------------------------
// [SECTION] Graph row
//-----------------------------------------------------------------------------

PropertyRect Editor::DrawGraphRow(PropertyRow *row, gmr_effect_descriptor *item, PropertyChangeList *changes,
                                  const GraphRowDesc &desc, bool *committed)
{
    PropertyRect rect{};
    if (committed) *committed = false;
    const uint32_t type = desc.graph_type == kGraphRowOwnType && row ? row->graph_type : desc.graph_type;
    gmr_graph *graph = ItemTableGraph(*this, item, type);
    float *value = gmr_GetGraphFirstValuePtr(graph);
    if (!value) return rect;

    const bool transform = gmr_IsTransformGraph(type);
    const uint32_t kind = item->type;
    const uint32_t set_index = transform ? item->transform_graph_set : item->property_graph_set;
    const bool angle = gmr_IsAngleGraph(graph);
    const bool open = current_graph && type < graph_slots.size() && current_graph == &graph_slots[type] &&
                      (!transform || current_graph->graphs[0].set_index == set_index);

    // The item's uid keeps the buttons of two items of the same kind apart.
    gmr_str128 id, text;
    id.setf("##%s%s", desc.id, SearchSuffix(row, "search"));
    text.setf("%s%s%u", open ? kIconEdit : kIconOpenGraph, id.c_str(), item->uid);
    if (ImGui::Button(text.c_str())) {
        const uint8_t from_effect = kind == gmr_descriptor_effect ? 1 : 0;
        if (transform)
            OpenPropertyGraph(type, set_index, kind, from_effect);
        else
            OpenGraph(type, set_index, desc.label_flag, 1, from_effect);
    }
    rect.min = ImGui::GetItemRectMin();
    ShowTooltip(desc.tooltip, false);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(kValueWidth);

    text.setf("%s%s", desc.label, SearchSuffix(row, "##search"));
    // The dial's label sits past its dial; a drag's is fitted to the panel.
    if (!angle) FitLabel(text.data, sizeof(text.data), text.data);
    if (angle)
        AngleDial(text.c_str(), value, seconds_per_update, desc.speed, desc.minimum, desc.maximum, desc.format,
                  (int)desc.dial_mode, desc.dial_offset, desc.dial_accumulator);
    else
        ImGui::DragFloat(text.c_str(), value, desc.speed, desc.minimum, desc.maximum, desc.format, 0);

    NoteShownProperty(item, nullptr, type, desc.label, desc.format);
    const bool done = OnPropertyEdited((int32_t)desc.preview_mode, (int32_t)desc.commit_mode, graph);
    if (committed) *committed = done;
    rect.max = ImGui::GetItemRectMax();
    // The preview may have been refreshed above; the graph's storage stays where it is.
    PushPropertyChange(changes, property_change_first_node, type, gmr_GetGraphFirstNode(graph), false, angle ? 1 : 0);
    ShowTooltip(desc.tooltip, false);
    return rect;
}

//-----------------------------------------------------------------------------
// [SECTION] Area size and uniform size
//-----------------------------------------------------------------------------

bool Editor::DrawAreaSizeVector(PropertyRow *row, gmr_effect_descriptor *item, const char *label, float vector[3])
{
    gmr_str128 text;
    text.setf("%s%s", label, SearchSuffix(row, "##search"));
    ImGui::SetNextItemWidth(kValueWidth);
    ImGui::DragFloat3(text.c_str(), vector, 0.01f, 0.0f, 99999.0f, "%.2f", 0);
    if (ImGui::IsItemEdited()) {
        // Width, height and depth: the axes a finished edit records are those that moved.
        for (uint32_t k = 0; k < 3; ++k) {
            gmr_graph *graph = ItemTableGraph(*this, item, gmr_graph_property_emitter_width + k);
            float *first = gmr_GetGraphFirstValuePtr(graph);
            if (!first) continue;
            if (vector[k] != *first) area_axes_changed[k] = 1;
            *first = vector[k];
        }
    }
    // Only a let-go commits: while dragged this is false. A typed value changes and is let go in
    // the same frame, and is committed with it.
    return OnPropertyEdited(graph_preview_restart_if_stale, graph_commit_on_release, nullptr);
}

void Editor::DrawUniformSizeToggle(PropertyRow *row, PropertyChangeList *changes, uint32_t *flags, uint32_t flag,
                                   uint32_t graph_type, gmr_graph *graph, const char *id, const char *tooltip,
                                   int32_t preview_mode, gmr_effect_descriptor *)
{
    const bool uniform = (*flags & flag) != 0;
    const float scale = UiScale(*this);
    ImGui::SameLine();
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + kToggleIndent * scale);
    // Apart, the button sits between the width and the height line.
    if (!uniform) ImGui::SetCursorPosY(ImGui::GetCursorPosY() + kToggleDrop * scale);

    gmr_str128 label;
    label.setf("%s##%s%s", uniform ? kIconUniform : kIconSeparate, id, SearchSuffix(row, "search"));
    if (ImGui::Button(label.c_str())) {
        *flags ^= flag;
        const gmr_graph_node *node = gmr_GetGraphFirstNode(graph);
        if (node) PushPropertyChange(changes, property_change_uniform_size, graph_type, node, true, 0);
        if (current_graph) {
            const GraphEditorSlot &slot = *current_graph;
            const gmr_graph *shown = gmr_GetGraphById(current_library, &slot.graphs[slot.highlighted]);
            SetGraphAxisLabels(shown, (*flags & flag) ? 1 : 0);
        }
        // The preview refresh takes the graph the toggle is about, never the item.
        OnPropertyEdited(preview_mode, graph_commit_always, graph);
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tooltip);
    if (!uniform) ImGui::SetCursorPosY(ImGui::GetCursorPosY() - kToggleDrop * scale);
}

//-----------------------------------------------------------------------------
// [SECTION] Unit vectors and path clones
//-----------------------------------------------------------------------------

float *SetUnitVectorComponent(float v[3], uint32_t axis)
{
    axis %= 3;
    // A typed component past -1 would leave a negative rest and no real length for the others.
    const float a = std::fmin(std::fmax(v[axis], -1.0f), 1.0f);
    v[axis] = a;
    float &p = v[(axis + 2) % 3];
    float &q = v[(axis + 1) % 3];
    if (a == 1.0f) {
        p = 0.0f;
        q = 0.0f;
        return v;
    }
    const float rest = 1.0f - a * a;
    const float length = std::sqrt(p * p + q * q);
    if (length < 0.0001f) {
        p = q = std::sqrt(rest * 0.5f);
    } else {
        const float factor = std::sqrt(rest) / length;
        p *= factor;
        q *= factor;
    }
    return v;
}

int32_t Editor::ClonePath(gmr_effect_descriptor *item)
{
    if (!IsLiveItem(item) || !item->library || item->path_index == gmr_INVALID) return -1;
    gmr_effect_library *library = item->library;
    if (!LibraryPath(library, item->path_index)) return -1;
    // Appending may move the path store's bucket list, which a running stage update reads.
    StageEditGuard guard(preview_stage);
    const uint32_t index = gmr_AddEmitterPath(library);
    if (index == gmr_INVALID) return -1;
    gmr_emitter_path *clone = LibraryPath(library, index);
    gmr_CopyPath(LibraryPath(library, item->path_index), clone);
    gmr_BuildPath(clone);
    return (int32_t)index;
}

} // namespace gmr_editor

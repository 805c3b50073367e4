// The graph editor window and its slots: opening a graph type for the selected item, the linked
// groups shown together, the size graphs' uniform labels, switching between linked siblings,
// closing, and which graph a newly selected emitter shows in place of the open one.
//
// Index
//   [SECTION] Slot targets and labels
//   [SECTION] Opening, switching and closing
//   [SECTION] Graph type for a newly selected emitter
//   [SECTION] Window

#include <imgui.h>

#include "editor/shell/editor.h"
#include "editor/shell/layout.h"
#include "editor/ui/style.h"
#include "editor/ui/widgets.h"
#include "editor_icons.h"

namespace gmr_editor {

namespace {

// The group of linked graphs that `type` belongs to: its first type and its size (1: alone).
struct LinkedGroup {
    uint32_t first, count;
};

bool IsTransformType(uint32_t type) { return type >= gmr_graph_transform_roll && type <= gmr_graph_transform_translate_z; }

// Spin graphs turn about three axes only when the sprite is free to face any way; aligned to the
// camera a sprite has the roll axis alone.
bool SpinsOnThreeAxes(const gmr_effect_descriptor *item)
{
    const gmr_emitter_sprite_properties *sprite = gmr_GetEmitterSpriteProperties(item);
    if (!sprite) return false;
    const uint32_t billboard = sprite->sprite_flags & 3u;
    return billboard == 1 || billboard == 3; // Free Align, Align to Vector
}

LinkedGroup LinkedGroupOf(uint32_t type, const gmr_effect_descriptor *item)
{
    switch (type) {
    case 17: case 18: return {17, 2};
    case 21: case 22: case 23: return {21, 3};
    case 94: case 95: case 96: return {94, 3};
    case 97: case 98: case 99: return {97, 3};
    case 33: case 34: case 35: return SpinsOnThreeAxes(item) ? LinkedGroup{33, 3} : LinkedGroup{type, 1};
    case 43: case 44: case 45: return SpinsOnThreeAxes(item) ? LinkedGroup{43, 3} : LinkedGroup{type, 1};
    case 64: case 65: case 66: return SpinsOnThreeAxes(item) ? LinkedGroup{64, 3} : LinkedGroup{type, 1};
    default: return {type, 1};
    }
}

// The graph's place in the item's set for its kind; gmr_INVALID for a kind without that graph.
uint32_t GraphIndexForItem(const Editor &editor, const gmr_effect_descriptor *item, uint32_t type)
{
    if (item->type > gmr_descriptor_ribbon_emitter) return gmr_INVALID;
    const gmr_vector<uint32_t> &table = editor.graph_index_tables[item->type];
    return type < table.size() ? table[type] : gmr_INVALID;
}

gmr_graph *FirstGraph(Editor &editor, const GraphEditorSlot &slot)
{
    if (slot.graphs[0].type >= kNoGraphType) return nullptr;
    return gmr_GetGraphById(editor.current_library, &slot.graphs[0]);
}

// Graphs whose preset reaches past frame 1 are laid out over milliseconds, the others over 0 to 1.
uint8_t UsesMillisecondAxis(const gmr_graph *graph)
{
    if (!graph) return 0;
    gmr_graph_point max;
    gmr_GetGraphPresetMax(&max, graph->preset);
    return max.frame > 1.0f ? 1 : 0;
}

} // namespace

//-----------------------------------------------------------------------------
// [SECTION] Slot targets and labels
//-----------------------------------------------------------------------------

void Editor::SetGraphSlotTarget(uint32_t graph_type, gmr_effect_descriptor *item)
{
    GraphEditorSlot *slot = current_graph;
    if (!slot || !IsLiveItem(item)) return;
    if (graph_type == gmr_graph_force_wave) {
        // The force's own set, given by the caller, stays in the record.
        slot->graphs[0].type = graph_type;
        slot->graphs[0].graph_index = GraphIndexForItem(*this, item, graph_type);
        slot->graph_count = 1;
        slot->highlighted = 0;
    } else {
        const LinkedGroup group = LinkedGroupOf(graph_type, item);
        for (uint32_t k = 0; k < group.count; ++k) {
            const uint32_t member = group.first + k;
            gmr_graph_id &id = slot->graphs[k];
            id.editor_word = 0;
            id.type = member;
            id.graph_index = GraphIndexForItem(*this, item, member);
            id.set_index = IsTransformType(member) ? item->transform_graph_set : item->property_graph_set;
        }
        slot->graph_count = group.count;
        slot->highlighted = graph_type - group.first;
    }
    for (uint32_t k = slot->graph_count; k < kGraphSlotGraphs; ++k) slot->graphs[k].type = kNoGraphType;
}

void Editor::SetGraphAxisLabels(const gmr_graph *graph, uint8_t uniform_labels)
{
    // The size graphs: their width labels, then the labels they take while width and height are one.
    struct SizeLabels {
        uint32_t type;
        const char *title, *y_label, *size_title, *size_y_label;
    };
    static const SizeLabels kSizeLabels[] = {
        {gmr_graph_global_width, "Global Width", "Width Multiplier %", "Global Size", "Size Multiplier %"},
        {gmr_graph_base_width, "Base Width", "Width (pixels)", "Base Size", "Size (pixels)"},
        {gmr_graph_variation_width, "Width Variation", "Width Variation (pixels)", "Size Variation", "Size Variation (pixels)"},
        {gmr_graph_overtime_width, "Width Overtime", "Width Multiplier", "Size Overtime", "Size Multiplier"},
    };
    if (!current_graph || !graph) return;
    for (const SizeLabels &labels : kSizeLabels) {
        if (labels.type != graph->type) continue;
        current_graph->title = uniform_labels ? labels.size_title : labels.title;
        current_graph->y_label = uniform_labels ? labels.size_y_label : labels.y_label;
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Opening, switching and closing
//-----------------------------------------------------------------------------

void Editor::OpenGraph(uint32_t graph_type, uint32_t set_index, uint8_t uniform_labels, uint8_t focus, uint8_t from_effect)
{
    // A type past the slots (101 included) has no slot to show.
    if (!HasValidTreeSelection() || graph_type >= graph_slots.size()) return;
    GraphEditorSlot &slot = graph_slots[graph_type];
    current_graph = &slot;
    slot.path = nullptr;
    slot.uniform_labels = uniform_labels;
    slot.graphs[0] = gmr_graph_id{0, graph_type, gmr_INVALID, set_index};
    slot.selected_node = -1;
    slot.graph_count = 1;
    slot.highlighted = 0;

    gmr_effect_descriptor *owner = tree_selection;
    if (gmr_IsGlobalGraph(graph_type) || from_effect) owner = HasValidSelectedEffect() ? selected_effect : nullptr;
    slot.owner = owner;
    SetGraphSlotTarget(graph_type, owner);

    gmr_graph *graph = FirstGraph(*this, slot);
    if (graph_type == gmr_graph_overtime_velocity && HasValidSelectedEmitter()) {
        // A trajectory along the path is a position from 0 to 1; otherwise a free acceleration.
        gmr_graph *velocity = gmr_GetAttributeGraph(selected_emitter, GraphIndexForItem(*this, selected_emitter, graph_type));
        if (velocity) velocity->preset = (selected_emitter->property_flags & gmr_property_use_path_as_trajectory) ? 32 : 33;
    }
    slot.ms_time_axis = UsesMillisecondAxis(graph);
    slot.is_angle = graph && gmr_IsAngleGraph(graph) ? 1 : 0;
    const uint32_t shown_type = graph ? graph->type : kNoGraphType;
    graph_blend_or_heat_open = shown_type == gmr_graph_overtime_blendfactor || shown_type == gmr_graph_overtime_heat_response;
    graph_gradient_mapper_open = shown_type == gmr_graph_overtime_gradient_mapper;
    SetGraphAxisLabels(graph, uniform_labels);
    if (focus) FocusLayoutWindow(layout, kGraphWindowId);
    if (IsLiveItem(owner))
        if (ItemEditorState *state = FindItemState(gmr_GetUserData(owner))) state->last_graph_type = slot.graph_type;
}

void Editor::OpenPropertyGraph(uint32_t graph_type, uint32_t set_index, uint32_t, uint8_t from_effect)
{
    OpenGraph(graph_type, set_index, 0, 1, from_effect);
}

void Editor::SwitchGraphType(uint32_t graph_type)
{
    if (!HasValidTreeSelection() || !current_graph || graph_type >= graph_slots.size()) return;
    GraphEditorSlot *old = current_graph;
    GraphEditorSlot *slot = &graph_slots[graph_type];
    current_graph = slot;
    slot->uniform_labels = old->uniform_labels;
    SetGraphSlotTarget(graph_type, tree_selection);
    const gmr_graph *graph = FirstGraph(*this, *slot);
    // The new slot keeps its own view, so each type keeps its own zoom and pan.
    slot->is_angle = old->is_angle;
    slot->owner = old->owner;
    slot->selected_node = -1;
    slot->ms_time_axis = UsesMillisecondAxis(graph);
    SetGraphAxisLabels(graph, old->uniform_labels);
}

GraphEditorSlot *Editor::CloseGraph()
{
    GraphEditorSlot *slot = current_graph;
    if (!slot) return nullptr;
    slot->graphs[0].type = kNoGraphType;
    current_graph = nullptr;
    return slot;
}

//-----------------------------------------------------------------------------
// [SECTION] Graph type for a newly selected emitter
//-----------------------------------------------------------------------------

uint32_t ResolveGraphTypeForEmitter(uint32_t graph_type, const gmr_effect_descriptor *item)
{
    if (!IsLiveItem(item)) return kNoGraphType;
    switch (graph_type) {
    case 21: case 22: case 23: {
        const gmr_emitter_properties *properties = gmr_GetEmitterProperties(item);
        if (!properties) return graph_type;
        if (properties->emission_type == gmr_emission_point) return kNoGraphType;
        if (properties->emission_type == gmr_emission_line) return 22;
        return graph_type;
    }
    case 17: case 18: case 94: case 95: case 96: case 97: case 98: case 99: return graph_type;
    case 30: case 31: return (item->property_flags & gmr_property_base_uniform_size) ? 30 : graph_type;
    case 39: case 40: return (item->property_flags & gmr_property_base_uniform_size) ? 39 : graph_type;
    case 60: case 61: return (item->property_flags & gmr_property_lifetime_uniform_size) ? 60 : graph_type;
    default: return kNoGraphType;
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Window
//-----------------------------------------------------------------------------

// The window's identifier stays "###graphs1" whatever its title says, so it keeps its pane.
bool Editor::DrawGraphWindow()
{
    if (current_graph && HasValidSelectedEffect()) {
        const GraphEditorSlot &slot = *current_graph;
        gmr_str256 title;
        if (IsLiveItem(slot.owner))
            title.setf("%s (%s)%s", slot.title, slot.owner->name.c_str(), kGraphWindowId);
        else
            title.setf("%s%s", slot.title, kGraphWindowId);
        if (!BeginPaneWindow(layout, title.c_str())) {
            EndPaneWindow(layout);
            return false;
        }
        const bool result = DrawGraphCanvas();
        EndPaneWindow(layout);
        return result;
    }
    if (!BeginPaneWindow(layout, kGraphWindowEmptyTitle)) {
        EndPaneWindow(layout);
        return false;
    }
    const ImVec2 size(ImGui::GetContentRegionAvail().x, 0.0f);
    BeginGroupPanel(&size, "%s", kIconInfo);
    ImGui::Dummy(ImVec2(1.0f, 1.0f));
    ImGui::TextWrapped("%s", kGraphWindowHint);
    ImGui::Dummy(ImVec2(1.0f, 1.0f));
    EndGroupPanel();
    EndPaneWindow(layout);
    return true;
}

} // namespace gmr_editor

// What the graph canvas lets the user drag: the edited graph's nodes, the bezier handles of
// multi-node and of two-node graphs, and the owner's loop length. A drag edits the graph on every
// frame it moves and records one history entry when it is let go.
//
// Index
//   [SECTION] Nodes
//   [SECTION] Handles
//   [SECTION] Loop-length line

#include <cmath>

#include <imgui.h>

#include "editor/shell/editor.h"
#include "editor/graph/graph_canvas.h"
#include "editor/ui/imgui_adapter.h"
#include "editor/ui/plot_canvas.h"

namespace gmr_editor {

namespace {

// Plot ids: a node's tool is its id offset by the linked graph's place, and its handles sit below.
constexpr int kNodeIdStride = 10000;
constexpr int kLeftHandleOffset = 10000;
constexpr int kRightHandleOffset = 20000;

// The loop line gives way to a last node within this many ms of it when the mouse is this close to
// the node, so that the node stays draggable.
constexpr float kLoopNodeReachMs = 15.0f;
constexpr float kLoopNodeReachPixels = 10.0f;

void ValueTooltip(bool angle, float value, const char *angle_format)
{
    ImGui::BeginTooltip();
    if (angle)
        ImGui::Text(angle_format, value, gmr_RadiansToDegrees(value));
    else
        ImGui::Text("Value: %.2f", value);
}

// A handle tool's frame: hovered, held, and where the drag put it.
struct HandleDrag {
    gmr_graph_node *node;
    bool left;               // the node's left handle (else its right one)
    double x, y;             // the dragged position
    bool hovered, held;
    int32_t *selection;      // the slot's field naming the node whose handle is under the mouse
    uint32_t kind;           // the record written on release
    bool eased;              // a two-node graph's handle
};

void DragHandle(Editor &editor, GraphEditorSlot &slot, gmr_graph *graph, const HandleDrag &drag)
{
    gmr_graph_node *node = drag.node;
    const int32_t id = (int32_t)node->id;
    const float stored_frame = drag.left ? node->left_handle_frame : node->right_handle_frame;
    const float stored_value = drag.left ? node->left_handle_value : node->right_handle_value;
    if (drag.hovered || drag.held) {
        *drag.selection = id;
        ValueTooltip(slot.is_angle, stored_value, "Value: %.2f (%.0f degrees)");
        ImGui::EndTooltip();
    }
    if (drag.held) {
        // Either coordinate counts: a handle dragged straight up keeps its frame.
        if ((float)drag.x != stored_frame || (float)drag.y != stored_value) slot.node_moved = 1;
        float frame = (float)drag.x, value = (float)drag.y;
        gmr_SetGraphNodeHandle(graph, node, drag.left, &frame, &value);
        if (drag.eased)
            gmr_CompileOvertimeGraph(graph);
        else
            gmr_UpdateGraphNodeNeighbours(graph, node);
        *drag.selection = id;
        editor.RebuildGraphLookups(graph);
        editor.AfterPathEdit(&slot, slot.path, true);
        editor.OnPropertyEdited(MotionAwarePreviewMode(graph), 2, graph);
        return;
    }
    if (slot.node_moved && *drag.selection == id) {
        // Refreshed first: the refresh updates what the history's state hash covers.
        editor.OnPropertyEdited(MotionAwarePreviewMode(graph), 2, graph);
        RecordCanvasEdit(editor, slot, drag.kind, node);
        slot.node_moved = 0;
        *drag.selection = drag.hovered ? id : -1;
    } else if (!drag.hovered && *drag.selection == id) {
        *drag.selection = -1;
    }
}

// One handle: its tool at (x, y), the line from its node, and its drag. The first handle (a node's
// left one, or a two-node graph's first) and the second differ in tool id, line, selection field
// and record.
void HandleTool(Editor &editor, GraphEditorSlot &slot, gmr_graph *graph, gmr_graph_node *node, bool left, bool first,
                double x, double y, float radius, bool eased)
{
    const int shift = (int)(slot.highlighted < 3 ? slot.highlighted : 0);
    const int tool = (int)node->id - (first ? kLeftHandleOffset : kRightHandleOffset) * (1 + shift);
    HandleDrag drag{node, left, x, y, false, false, first ? &slot.selected_left_handle : &slot.selected_right_handle,
                    first ? kGraphChangeFirstHandle : kGraphChangeSecondHandle, eased};
    const bool selected = *drag.selection == (int32_t)node->id;
    const uint32_t colour = editor.graph_colours[selected ? graph_colour_selected : eased ? graph_colour_eased_handle : graph_colour_node];
    plot::DragPoint(tool, &drag.x, &drag.y, PlotColour(colour), radius, plot::DragToolFlags_Delayed, nullptr, &drag.hovered,
                    &drag.held);
    const double xs[2] = {node->frame, x}, ys[2] = {node->value, y};
    plot::SetNextLineStyle(PlotColour(editor.graph_colours[graph_colour_handle_line]), drag.hovered ? 2.0f : 1.0f);
    plot::PlotLine(first ? "##left_curve" : "##right_curve", xs, ys, 2);
    DragHandle(editor, slot, graph, drag);
}

} // namespace

//-----------------------------------------------------------------------------
// [SECTION] Nodes
//-----------------------------------------------------------------------------

void Editor::DrawGraphNodes()
{
    GraphEditorSlot &slot = *current_graph;
    gmr_graph *graph = SlotGraph(*this, slot, slot.highlighted);
    if (!graph || graph->nodes.size() == 0) return;
    const bool multi_node = (graph->flags & gmr_graph_multi_node) != 0;
    // A constant two-node graph is one value: its first node, as a line across the plot.
    const bool level_line = !multi_node && graph->easing_type == gmr_easing_constant;
    const uint32_t count = level_line ? 1 : graph->nodes.size();

    // A move re-sorts the nodes, so the loop walks the ids it started with.
    graph_node_ids.current_size = 0;
    if (!graph_node_ids.reserve(count)) return;
    for (uint32_t i = 0; i < count; ++i) graph_node_ids.push_back(graph->nodes[i].id);

    const bool blend_or_heat = graph->type == gmr_graph_overtime_blendfactor || graph->type == gmr_graph_overtime_heat_response;
    const uint32_t highlighted = slot.highlighted < 3 ? slot.highlighted : 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t id = graph_node_ids[i];
        gmr_graph_node *node = i < graph->nodes.size() && graph->nodes[i].id == id ? &graph->nodes[i] : FindGraphNodeById(graph, id);
        if (!node) continue;
        const int tool = (int)id + kNodeIdStride * (int)highlighted;
        const bool selected = slot.selected_node == (int32_t)id;
        double x = node->frame, y = node->value;
        bool hovered = false, held = false;
        if (level_line) {
            const uint32_t colour = selected ? graph_colours[graph_colour_selected] : graph_colours[graph_colour_graph + highlighted];
            plot::DragLineY(tool, &y, PlotColour(colour), 2.0f, plot::DragToolFlags_Delayed, nullptr, &hovered, &held);
        } else {
            const uint32_t colour = graph_colours[selected ? graph_colour_selected : graph_colour_node];
            plot::DragPoint(tool, &x, &y, PlotColour(colour), 5.0f, plot::DragToolFlags_Delayed, nullptr, &hovered, &held);
        }

        if (hovered || held) {
            slot.selected_node = (int32_t)id;
            ValueTooltip(slot.is_angle, node->value, "Value: %.2f (%.1f degrees)");
            ImGui::Text("Frame: %.2f", node->frame);
            ImGui::EndTooltip();
        }
        if (!held) {
            if (slot.node_moved && slot.selected_node == (int32_t)id) {
                slot.node_moved = 0;
                // Refreshed first: the refresh updates what the history's state hash covers
                // (the emitter's longest life), so a drag back to its start hashes as unchanged.
                OnPropertyEdited(MotionAwarePreviewMode(graph), 2, graph);
                RecordCanvasEdit(*this, slot, kGraphChangeNodeMoved, node);
                if (!hovered) slot.selected_node = -1;
            } else if (!hovered && slot.selected_node == (int32_t)id) {
                slot.selected_node = -1;
            }
            continue;
        }

        double frame = x;
        if (blend_or_heat)
            frame = std::fmin(x, 1.0);
        else if (multi_node && !IsKeyDown(Key_LeftCtrl))
            frame = std::round(x / kFrameStepMs) * kFrameStepMs;
        double value = y;
        if (graph_snap_to_grid) {
            // The value 10 pixels cover where the node is dragged: the grid follows the zoom.
            const ImVec2 at = plot::PlotToPixels(x, y);
            const double span = std::fabs(y - plot::PixelsToPlot(at.x, at.y + 10.0f).y);
            value = SnapGraphValue(y, slot.is_angle != 0, span);
        }
        float f = (float)frame, v = (float)value;
        if (f != node->frame || v != node->value) slot.node_moved = 1;
        if (gmr_MoveGraphNode(graph, node, &f, &v)) node = FindGraphNodeById(graph, id);
        if (!node) continue;
        if (graph->easing_type == gmr_easing_linear && multi_node) gmr_UpdateGraphNodeNeighbours(graph, node);
        slot.selected_node = (int32_t)id;
        gmr_CompileOvertimeGraph(graph);
        RebuildGraphLookups(graph);
        AfterPathEdit(&slot, slot.path, true);
        if (gmr_IsOvertimeGraph(graph) && !gmr_IsOvertimeMotionGraph(graph)) OnPropertyEdited(1, 2, graph);
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Handles
//-----------------------------------------------------------------------------

void Editor::DrawGraphNodeHandles()
{
    GraphEditorSlot &slot = *current_graph;
    gmr_graph *graph = SlotGraph(*this, slot, slot.highlighted);
    if (!graph) return;
    const uint32_t count = graph->nodes.size();
    for (uint32_t i = 0; i < count; ++i) {
        gmr_graph_node *node = &graph->nodes[i];
        if (!(node->flags & gmr_node_curve)) continue;
        HandleTool(*this, slot, graph, node, true, true, node->left_handle_frame, node->left_handle_value, 4.0f, false);
        // The last node's right handle leads nowhere.
        if (i + 1 < count)
            HandleTool(*this, slot, graph, node, false, false, node->right_handle_frame, node->right_handle_value, 4.0f, false);
    }
}

void Editor::DrawEasedGraphHandles()
{
    GraphEditorSlot &slot = *current_graph;
    gmr_graph *graph = SlotGraph(*this, slot, slot.highlighted);
    if (!graph || graph->nodes.size() < 2) return;
    // The first handle is node 0's right one, the second node 1's left one; each is shown where
    // the easing puts its third of the curve.
    gmr_graph_node *start = &graph->nodes[0], *end = &graph->nodes[1];
    const double first_x = 1.0 - EaseValue(*this, graph->easing_type, 2.0 / 3.0);
    const double second_x = 1.0 - EaseValue(*this, graph->easing_type, 1.0 / 3.0);
    HandleTool(*this, slot, graph, start, false, true, first_x, start->right_handle_value, 6.0f, true);
    HandleTool(*this, slot, graph, end, true, false, second_x, end->left_handle_value, 6.0f, true);
}

//-----------------------------------------------------------------------------
// [SECTION] Loop-length line
//-----------------------------------------------------------------------------

void Editor::DrawLoopLengthLine()
{
    GraphEditorSlot &slot = *current_graph;
    gmr_effect_descriptor *item = IsLiveItem(slot.owner) ? slot.owner : (HasValidTreeSelection() ? tree_selection : nullptr);
    if (!item || item->type == gmr_descriptor_folder || !(item->loop_length > 0.0f)) return;
    if (!slot.loop_drag_active) slot.loop_length_at_drag = item->loop_length;

    plot::DragToolFlags flags = plot::DragToolFlags_None;
    if (gmr_graph *graph = SlotGraph(*this, slot, slot.highlighted)) {
        const gmr_graph_node *last = gmr_GetGraphLastNode(graph);
        if (last && std::fabs(last->frame - item->loop_length) <= kLoopNodeReachMs) {
            const ImVec2 node = plot::PlotToPixels(last->frame, last->value);
            const ImVec2 mouse = ImGui::GetIO().MousePos;
            const float dx = mouse.x - node.x, dy = mouse.y - node.y;
            if (dx * dx + dy * dy < kLoopNodeReachPixels * kLoopNodeReachPixels) flags = plot::DragToolFlags_NoInputs;
        }
    }
    if (slot.selected_node != -1) flags = plot::DragToolFlags_NoInputs;

    double x = item->loop_length;
    bool hovered = false, held = false;
    plot::DragLineX(kLoopLineId, &x, PlotColour(graph_colours[graph_colour_loop_line]), 3.0f, flags, nullptr, &hovered, &held);
    if (hovered || held) {
        ImGui::BeginTooltip();
        ImGui::Text("Loop Position: %.0f", item->loop_length);
        ImGui::TextUnformatted("Hold CTRL to scale the nodes on this graph as well.");
        ImGui::EndTooltip();
        slot.loop_line_active = 1;
    } else if (!node_menu_open) {
        slot.loop_line_active = 0;
    }

    if (held) {
        // A loop of at least one step: at 0 the line would vanish under the mouse and the drag
        // would never be let go.
        item->loop_length = std::fmax(std::round((float)x / kFrameStepMs) * kFrameStepMs, kFrameStepMs);
        if (IsKeyDown(Key_LeftCtrl)) slot.loop_scale_nodes = 1;
        if (!slot.loop_drag_active) {
            for (uint32_t k = 0; k < slot.graph_count && k < kGraphSlotGraphs; ++k)
                if (gmr_graph *graph = SlotGraph(*this, slot, k)) gmr_CopyGraph(graph, &slot.backup_graphs[k], 1);
            slot.loop_drag_active = 1;
        }
        if (slot.loop_scale_nodes) {
            const float factor = item->loop_length / slot.loop_length_at_drag;
            for (uint32_t k = 0; k < slot.graph_count && k < kGraphSlotGraphs; ++k)
                if (gmr_graph *graph = SlotGraph(*this, slot, k)) ScaleGraphFramesFrom(graph, &slot.backup_graphs[k], factor);
        }
        return;
    }

    slot.loop_drag_active = 0;
    if (item->loop_length != slot.loop_length_at_drag) {
        if (slot.loop_scale_nodes) {
            // One entry holds the loop length and the scaled graphs: a second entry for the same
            // state would be dropped as unchanged, and with it the graphs.
            HistoryEntry entry;
            BeginGraphHistoryEntry(&entry, item);
            LogPropertyToEntry(item, &entry, "loop_length");
            for (uint32_t k = 0; k < slot.graph_count && k < kGraphSlotGraphs; ++k)
                if (gmr_graph *graph = SlotGraph(*this, slot, k)) LogGraphToEntry(&entry, graph);
            CommitHistoryEntry(&entry, kLoopScaleMessage);
        } else {
            RecordPropertyChange(item, "loop_length", "", "", -1);
        }
        OnPropertyEdited(4, 2, nullptr);
    }
    slot.loop_scale_nodes = 0;
}

} // namespace gmr_editor

// The graph canvas's right-click node menu: the node under the mouse (delete, curve, typed
// position, match to the start node), the graph (add a node, clear, copy to the linked graphs)
// and the owner's loop length (scale nodes to it).
//
// Index
//   [SECTION] Shared helpers
//   [SECTION] Node items
//   [SECTION] Graph items
//   [SECTION] Loop items
//   [SECTION] The menu

#include <cmath>
#include <cstdio>

#include <imgui.h>

#include "editor/graph/graph_canvas.h"
#include "editor/graph/graph_popups.h"
#include "editor/shell/stage_guard.h"

namespace gmr_editor {

// Draws the plot's context popup and applies the chosen item to the highlighted graph, its linked
// graphs or the owner. DrawGraphNodeMenu runs every frame: it finds the node pointers again, asks
// GetNodeMenuOffers which items apply and passes the slot through the node, graph and loop
// sections in that order. The sections share slot.menu_node, kept while the menu is open, and
// slot.hovered_node, dropped at the end of each frame. An item that removes, replaces or re-sorts
// nodes must clear these pointers or find them again before later code reads them. Adding,
// removing and replacing nodes happens under a StageEditGuard, with history and refresh after it.
NodeMenuClock node_menu_clock;

//-----------------------------------------------------------------------------
// [SECTION] Shared helpers
//-----------------------------------------------------------------------------

gmr_graph *SlotHighlightedGraph(Editor &editor, const GraphEditorSlot &slot) { return SlotGraph(editor, slot, slot.highlighted); }

// Gives the first argument for OnPropertyEdited: 1 for an overtime graph that is not a motion
// graph, 4 for the rest and for a null graph. The canvas drags use it too.
int32_t MotionAwarePreviewMode(const gmr_graph *graph)
{
    return graph && gmr_IsOvertimeGraph(graph) && !gmr_IsOvertimeMotionGraph(graph) ? 1 : 4;
}

namespace {

bool MultiNode(const gmr_graph *graph) { return (graph->flags & gmr_graph_multi_node) != 0; }

// The id is 64 bits wide so that it can carry both an unsigned node id and the signed
// selected_node. The -1 for no selection gives null instead of wrapping round to a large id.
gmr_graph_node *FindNodeById(gmr_graph *graph, int64_t id)
{
    if (id < 0) return nullptr;
    for (uint32_t i = 0; i < graph->nodes.current_size; ++i)
        if (graph->nodes[i].id == (uint32_t)id) return &graph->nodes[i];
    return nullptr;
}

// Whether `node` is one of the graph's node records: a pointer kept from an earlier frame may
// have outlived its node (an undo, a reset by another window).
bool HoldsNode(gmr_graph *graph, const gmr_graph_node *node)
{
    if (!node) return false;
    // Compares addresses and never reads through the pointer, so a pointer whose node is gone can
    // be passed in.
    for (uint32_t i = 0; i < graph->nodes.current_size; ++i)
        if (&graph->nodes[i] == node) return true;
    return false;
}

// The graph type is a parameter because the linked-graph items record graphs other than the
// highlighted one. The node is copied as it stands at the call, so an edit to it belongs before
// the call. A null node leaves that part zeroed, as the edits of a whole graph do.
void RecordKind(Editor &editor, const GraphEditorSlot &slot, uint32_t kind, uint32_t graph_type,
                const gmr_graph_node *node)
{
    PropertyChange change{};
    change.graph_type = graph_type;
    change.kind = kind;
    if (node) change.node = *node;
    change.flag = slot.is_angle;
    editor.RecordGraphEdit(slot.owner, &change);
}

// Multiplies every node frame and handle frame by `factor`; true when a node frame changed.
bool ScaleGraphFrames(gmr_graph *graph, float factor)
{
    bool changed = false;
    for (uint32_t i = 0; i < graph->nodes.current_size; ++i) {
        gmr_graph_node &node = graph->nodes[i];
        const float frame = node.frame * factor;
        // Compared before the new frame is stored. A factor of 1, or a graph with all its nodes at
        // frame 0, reports no change, and the callers then write no history.
        changed |= frame != node.frame;
        node.frame = frame;
        node.left_handle_frame *= factor;
        node.right_handle_frame *= factor;
    }
    return changed;
}

// Scales the graph's frames so that its last node lands on the loop length. A last node at frame
// 0 cannot be scaled there and leaves the graph as it is.
bool ScaleGraphToLoopLength(gmr_graph *graph, float loop_length)
{
    // With the last node at 800 and a loop length of 1000 the factor is 1.25, so a node at 400
    // moves to 500 and the last one to 1000. The zero test also keeps the division below valid.
    const gmr_graph_node *last = gmr_GetGraphLastNode(graph);
    if (!last || last->frame == 0.0f) return false;
    return ScaleGraphFrames(graph, loop_length / last->frame);
}

} // namespace

// Decides what the menu shows and changes nothing. It compares menu_node with addresses in the
// graph, so DrawGraphNodeMenu runs HoldsNode on the pointer first.
NodeMenuOffers GetNodeMenuOffers(const GraphEditorSlot &slot, gmr_graph *graph)
{
    NodeMenuOffers offers{};
    if (!graph) return offers;
    const uint32_t count = graph->nodes.current_size;
    const gmr_graph_node *node = slot.menu_node;
    offers.node_items = node != nullptr;
    // Among overtime graphs only the blend factor and heat response ones let a node be deleted.
    // DrawNodeItems hides the Curve box by the same flag.
    offers.delete_node = node && (!gmr_IsOvertimeGraph(graph) || graph->type == gmr_graph_overtime_blendfactor ||
                                  graph->type == gmr_graph_overtime_heat_response);
    // The first node cannot be deleted; its item is shown greyed out.
    offers.delete_enabled = offers.delete_node && count > 0 && node != &graph->nodes[0];
    offers.match_start = node && count > 1 && node == &graph->nodes[count - 1];
    offers.add_node = MultiNode(graph) && !slot.menu_node && !slot.hovered_node;
    // DrawLoopLengthLine leaves loop_line_active set while the menu is open, so these items stay
    // when the mouse moves from the line onto the menu.
    offers.loop_items = slot.owner && slot.loop_line_active;
    offers.scale_nodes = offers.loop_items && count > 1;
    return offers;
}

//-----------------------------------------------------------------------------
// [SECTION] Node items
//-----------------------------------------------------------------------------

namespace {

// "Curve" toggled on gives the node flat manual handles a little to each side (the clamp then
// spaces them a third of the way to the neighbours); toggled off, automatic handles again.
void ToggleNodeCurve(Editor &editor, GraphEditorSlot &slot, gmr_graph *graph, gmr_graph_node *node)
{
    // The checkbox has already flipped the curve flag, so this is the new state, while the manual
    // flag still tells the old one. A node with neither flag needs no change.
    const bool curve = (node->flags & gmr_node_curve) != 0;
    const bool manual = (node->flags & gmr_node_manual_handles) != 0;
    if (curve && !manual) {
        // Overtime graphs run over a frame range of 0 to 1, the others over milliseconds. In the
        // latter a node at 500 gets handles at 400 and 600 before the clamp.
        const float s = gmr_IsOvertimeGraph(graph) ? 1.0f / 3.0f : 100.0f;
        node->left_handle_frame = node->frame - s;
        node->right_handle_frame = node->frame + s;
        node->left_handle_value = node->right_handle_value = node->value;
        gmr_SetGraphNodeManualHandles(node);
        gmr_ClampGraphHandles(graph);
        RecordKind(editor, slot, 101, slot.graph_type, node);
        editor.OnPropertyEdited(4, 2, graph);
        editor.AfterPathEdit(&slot, slot.path, false);
    } else if (manual) {
        gmr__auto_graph_node_handles(graph, node->index);
        RecordKind(editor, slot, 101, slot.graph_type, node);
        node->flags &= ~(uint32_t)gmr_node_manual_handles;
        editor.OnPropertyEdited(4, 2, graph);
        editor.AfterPathEdit(&slot, slot.path, false);
    }
}

// Moves the menu's node to (frame, value) and follows it by id: a move that re-sorts the nodes
// leaves another node in the record the menu held.
gmr_graph_node *MoveNodeAndFollow(gmr_graph *graph, gmr_graph_node *node, float frame, float value)
{
    const uint32_t id = node->id;
    // A true result means the records were re-sorted and the old pointer may name another node.
    // The search can give null, so callers must test what they get back.
    if (gmr_MoveGraphNode(graph, node, &frame, &value)) node = FindNodeById(graph, id);
    if (node && MultiNode(graph)) gmr_UpdateGraphNodeNeighbours(graph, node);
    return node;
}

void DrawNodeItems(Editor &editor, GraphEditorSlot &slot, gmr_graph *graph, const NodeMenuOffers &offers)
{
    gmr_graph_node *node = slot.menu_node;
    if (offers.delete_node) {
        if (ImGui::MenuItem("Delete Node", nullptr, false, offers.delete_enabled)) {
            {
                StageEditGuard guard(editor.preview_stage);
                gmr_RemoveGraphNode(graph, node);
                // A graph is not left without nodes: when the last one goes, the preset's nodes
                // take its place.
                if (graph->nodes.current_size == 0) gmr_ResetGraphNodes(graph, 0.0f, graph->preset, 1);
            }
            if (slot.owner) {
                RecordKind(editor, slot, 99, slot.graph_type, nullptr);
                editor.AfterPathEdit(&slot, slot.path, true);
                editor.RebuildGraphLookups(graph);
                editor.OnPropertyEdited(4, 2, graph);
            }
            // Both pointers may refer to the removed record, and the rest of this function would
            // read through node, hence the return. The caller's offers date from before the
            // deletion, so Add Node stays greyed until the next frame.
            slot.menu_node = nullptr;
            slot.hovered_node = nullptr;
            return;
        }
        ImGui::CheckboxFlags("Curve", &node->flags, gmr_node_curve);
        // The flag changes on the click itself. The handles, the history record and the refresh
        // follow once the box is let go.
        if (ImGui::IsItemDeactivatedAfterEdit()) ToggleNodeCurve(editor, slot, graph, node);
    }

    // Loaded once per opening, since reading the node on every frame would overwrite what the user
    // is typing. DrawGraphNodeMenu clears the flag when the menu is closed.
    if (!slot.menu_fields_loaded) {
        slot.menu_value = slot.is_angle ? gmr_RadiansToDegrees(node->value) : node->value;
        slot.menu_frame = node->frame;
        slot.menu_fields_loaded = 1;
    }
    ImGui::SetNextItemWidth(150.0f * editor.ui_scale);
    ImGui::InputFloat("Value Axis", &slot.menu_value, 0.0f, 0.0f, "%.3f");
    // Refers to the last item submitted, so it has to be read right after each field. A typed
    // value takes effect when its field is left, not on each key.
    bool typed = ImGui::IsItemDeactivatedAfterEdit();
    ImGui::SetNextItemWidth(150.0f * editor.ui_scale);
    ImGui::InputFloat("Time Axis", &slot.menu_frame, 0.0f, 0.0f, "%.3f");
    typed |= ImGui::IsItemDeactivatedAfterEdit();
    if (typed) {
        float value = slot.menu_value;
        // Angles are typed and limited in degrees and stored in radians. With a preset maximum of
        // 360, a typed 400 becomes 360 and is stored as about 6.283.
        if (slot.is_angle) {
            gmr_graph_point min, max;
            gmr_GetGraphPresetMin(&min, graph->preset);
            gmr_GetGraphPresetMax(&max, graph->preset);
            value = gmr_DegreesToRadians(value < min.value ? min.value : value > max.value ? max.value : value);
        }
        if ((node = MoveNodeAndFollow(graph, node, slot.menu_frame, value))) {
            // The moved node may now sit in another record, so the menu's pointer follows it
            // before anything else uses it.
            slot.menu_node = node;
            RecordKind(editor, slot, 74, slot.graph_type, node);
            editor.OnPropertyEdited(MotionAwarePreviewMode(graph), 2, graph);
            editor.AfterPathEdit(&slot, slot.path, false);
            editor.RebuildGraphLookups(graph);
        } else {
            slot.menu_node = nullptr;
            return;
        }
    }
    ImGui::Separator();

    const uint32_t count = graph->nodes.current_size;
    // Worked out from the current order and not taken from the offers, because a typed position
    // above may have moved the node into or out of last place.
    const bool last = count > 1 && node == &graph->nodes[count - 1];
    if (ImGui::MenuItem("Match to Start Node##match_end_start_nodes", nullptr, false, last)) {
        // Keeps the node's frame and takes only the value: with a start value of 0.5, a last node
        // at (1000, 2) goes to (1000, 0.5).
        if ((node = MoveNodeAndFollow(graph, node, node->frame, gmr_GetGraphFirstValue(graph)))) {
            slot.menu_node = node;
            if (slot.owner) {
                RecordKind(editor, slot, 77, graph->type, node);
                editor.OnPropertyEdited(MotionAwarePreviewMode(graph), 2, graph);
            }
            editor.AfterPathEdit(&slot, slot.path, true);
            editor.RebuildGraphLookups(graph);
        }
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Graph items
//-----------------------------------------------------------------------------

// Inserts a node where the menu opened and selects it; `position` receives that place.
void AddNodeAtMenuPosition(Editor &editor, GraphEditorSlot &slot, gmr_graph *graph, double (&position)[2], bool linked)
{
    // Uses the place saved when the menu opened, because by now the mouse is over the menu item.
    // The caller's array is overwritten with it.
    position[0] = editor.node_menu_mouse_pos[0];
    position[1] = editor.node_menu_mouse_pos[1];
    {
        // The insert may add a bucket to the node list the preview's update walks.
        StageEditGuard guard(editor.preview_stage);
        // Kept in hovered_node because MoveMenuNode works on that field. If the insert fails,
        // nothing is recorded or refreshed.
        slot.hovered_node = gmr_InsertGraphNode(graph, (float)position[0], (float)position[1]);
        if (!slot.hovered_node) return;
        slot.selected_node = (int32_t)slot.hovered_node->id;
        editor.MoveMenuNode(position, &slot);
    }
    editor.AfterPathEdit(&slot, slot.path, true);
    if (!linked) editor.RebuildGraphLookups(graph);
    // Tested again because MoveMenuNode clears hovered_node when it cannot find the node after a
    // re-sort.
    if (slot.hovered_node) RecordKind(editor, slot, 76, slot.graph_type, slot.hovered_node);
    editor.OnPropertyEdited(linked ? 4 : 3, 2, graph);
    if (linked) editor.RebuildGraphLookups(graph);
}

// Gives null for a slot entry that names no graph, so each loop over the linked graphs has to test
// the result.
gmr_graph *LinkedGraph(Editor &editor, const GraphEditorSlot &slot, uint32_t k)
{
    return slot.graphs[k].type < kNoGraphType ? gmr_GetGraphById(editor.current_library, &slot.graphs[k]) : nullptr;
}

void DrawGraphItems(Editor &editor, GraphEditorSlot &slot, gmr_graph *graph, double (&position)[2],
                    const NodeMenuOffers &offers)
{
    const bool linked = slot.graph_count > 1;
    if (ImGui::MenuItem("Add Node", nullptr, false, offers.add_node)) AddNodeAtMenuPosition(editor, slot, graph, position, linked);

    if (!linked) {
        if (ImGui::MenuItem("Clear Graph")) {
            {
                StageEditGuard guard(editor.preview_stage);
                if (MultiNode(graph))
                    gmr_ResetGraphToValue(graph, 0.0f);
                else
                    gmr_ZeroOvertimeGraph(graph);
            }
            RecordKind(editor, slot, 103, slot.graph_type, nullptr);
            editor.OnPropertyEdited(3, 2, graph);
            editor.AfterPathEdit(&slot, slot.path, true);
            editor.RebuildGraphLookups(graph);
            slot.hovered_node = slot.menu_node = nullptr;
        }
        // The items below act on several graphs or tell them apart, so a slot with a single graph
        // stops here.
        return;
    }

    if (ImGui::MenuItem("Clear Highlighted Graph")) {
        {
            StageEditGuard guard(editor.preview_stage);
            gmr_ResetGraphNodes(graph, 0.0f, graph->preset, 1);
        }
        editor.AfterPathEdit(&slot, slot.path, true);
        RecordKind(editor, slot, 103, slot.graphs[slot.highlighted].type, nullptr);
        editor.OnPropertyEdited(3, 2, graph);
        editor.RebuildGraphLookups(graph);
        // The reset replaced the node records, so neither pointer may be used again. The loop
        // items that follow look at the graph afresh.
        slot.hovered_node = slot.menu_node = nullptr;
    }
    if (ImGui::MenuItem("Clear All")) {
        {
            StageEditGuard guard(editor.preview_stage);
            for (uint32_t k = 0; k < slot.graph_count && k < kGraphSlotGraphs; ++k)
                if (gmr_graph *each = LinkedGraph(editor, slot, k)) gmr_ResetGraphNodes(each, 0.0f, each->preset, 1);
        }
        // Recorded in a second pass, once the guard's scope has ended and all graphs are reset.
        // Each linked graph gets its own record with its own type.
        for (uint32_t k = 0; k < slot.graph_count && k < kGraphSlotGraphs; ++k)
            if (LinkedGraph(editor, slot, k)) RecordKind(editor, slot, 103, slot.graphs[k].type, nullptr);
        editor.OnPropertyEdited(3, 2, graph);
        editor.AfterPathEdit(&slot, slot.path, true);
        editor.RebuildGraphLookups(graph);
        slot.hovered_node = slot.menu_node = nullptr;
    }
    if (ImGui::MenuItem("Copy Highlighted to Others")) {
        {
            StageEditGuard guard(editor.preview_stage);
            for (uint32_t k = 0; k < slot.graph_count && k < kGraphSlotGraphs; ++k) {
                gmr_graph *each = LinkedGraph(editor, slot, k);
                // The highlighted graph is the source, so it is skipped; otherwise it would be
                // copied onto itself.
                if (each && each != graph) gmr_CopyGraph(graph, each, 0);
            }
        }
        for (uint32_t k = 0; k < slot.graph_count && k < kGraphSlotGraphs; ++k) {
            gmr_graph *each = LinkedGraph(editor, slot, k);
            if (each && each != graph) RecordKind(editor, slot, 122, slot.graphs[k].type, nullptr);
        }
        editor.OnPropertyEdited(3, 2, graph);
        slot.hovered_node = slot.menu_node = nullptr;
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Loop items
//-----------------------------------------------------------------------------

// Every graph of the owner that has a timeline of several nodes: its multi-node attribute graphs
// but the colour ones, then its transform graphs. One history entry holds those that changed.
void ScaleAllGraphsToLoopLength(Editor &editor, gmr_effect_descriptor *owner)
{
    HistoryEntry entry;
    editor.BeginGraphHistoryEntry(&entry, owner);
    bool logged = false;
    const float loop_length = owner->loop_length;
    // The scaling call stands last in the condition because it changes the graph, so the filters
    // must have passed by then. For a loop length of 1000, a graph ending at 500 is doubled and
    // logged, while one already ending at 1000 is not logged.
    if (gmr_graph_set *set = gmr_GetGraphSet(owner->library, owner->property_graph_set))
        for (gmr_graph &graph : set->graphs)
            if (graph.nodes.current_size > 1 && MultiNode(&graph) && !gmr_IsColorGraph(graph.type) &&
                ScaleGraphToLoopLength(&graph, loop_length)) {
                LogGraphToEntry(&entry, &graph);
                logged = true;
            }
    // Transform graphs need only more than one node; neither the multi-node flag nor the colour
    // test applies to them.
    if (gmr_graph_set *set = gmr_GetGraphSet(owner->library, owner->transform_graph_set))
        for (gmr_graph &graph : set->graphs)
            if (graph.nodes.current_size > 1 && ScaleGraphToLoopLength(&graph, loop_length)) {
                LogGraphToEntry(&entry, &graph);
                logged = true;
            }
    // The entry begun above must end in exactly one of two ways: committed if it holds a graph, or
    // freed if nothing changed.
    if (logged)
        editor.CommitHistoryEntry(&entry, kAllGraphsScaledText);
    else
        editor.FreeHistoryEntry(&entry);
}

void DrawLoopItems(Editor &editor, GraphEditorSlot &slot, gmr_graph *graph, const NodeMenuOffers &offers)
{
    ImGui::Separator();
    if (ImGui::MenuItem("Scale nodes to Loop Length", nullptr, false, offers.scale_nodes)) {
        // The owner is not null here, since loop items are offered only with one. If the graph
        // already ends at the loop length, or its last node is at frame 0, nothing is recorded.
        if (ScaleGraphToLoopLength(graph, slot.owner->loop_length)) {
            RecordKind(editor, slot, 75, slot.graph_type, nullptr);
            editor.OnPropertyEdited(4, 2, graph);
        }
    }
    // Stays enabled even when the highlighted graph has too few nodes, because it works on the
    // owner's other graphs as well.
    if (ImGui::MenuItem("Scale all graphs in emitter to Loop Length")) ScaleAllGraphsToLoopLength(editor, slot.owner);
}

} // namespace

//-----------------------------------------------------------------------------
// [SECTION] The menu
//-----------------------------------------------------------------------------

void Editor::MoveMenuNode(const double (&position)[2], GraphEditorSlot *slot)
{
    // Moves hovered_node, not menu_node, and does nothing if there is none.
    if (!slot) return;
    gmr_graph *graph = SlotHighlightedGraph(*this, *slot);
    if (!graph || !slot->hovered_node) return;
    gmr_graph_point place = {(float)position[0], (float)position[1]};
    if (gmr_MoveGraphNode(graph, slot->hovered_node, &place.frame, &place.value)) {
        // The move takes the place by pointer, so this search uses the place as the move left it.
        // On a failed search hovered_node stays null, which AddNodeAtMenuPosition checks for.
        slot->hovered_node = gmr_FindGraphNode(graph, place);
        if (!slot->hovered_node) {
            std::printf("%s\n", kNodeNotFoundMessage);
            return;
        }
    }
    if (MultiNode(graph)) gmr_UpdateGraphNodeNeighbours(graph, slot->hovered_node);
}

void Editor::DrawGraphNodeMenu(GraphEditorSlot *slot, double (&position)[2])
{
    if (!slot) return;
    gmr_graph *graph = SlotHighlightedGraph(*this, *slot);
    // The popup belongs to the last item submitted before this call. While it is closed, the state
    // of one opening is reset on every frame, so the next right click starts with fresh fields and
    // no node.
    if (!graph || !ImGui::BeginPopupContextItem()) {
        slot->menu_fields_loaded = 0;
        node_menu_open = 0;
        node_menu_hovered = 0;
        slot->menu_node = nullptr;
        slot->hovered_node = nullptr;
        return;
    }

    slot->hovered_node = FindNodeById(graph, slot->selected_node);
    // True only on the first frame of an opening. It fixes the time for the closing rule below and
    // the place where Add Node inserts.
    if (!node_menu_open) {
        node_menu_open_time = node_menu_clock.Read();
        node_menu_mouse_pos[0] = position[0];
        node_menu_mouse_pos[1] = position[1];
    }
    node_menu_open = 1;
    // Overwritten only when a node is selected. Once the mouse moves onto the menu and
    // selected_node returns to -1, the menu keeps acting on the node it was opened for.
    if (slot->hovered_node) slot->menu_node = slot->hovered_node;
    // Must come before the offers and the items, which read through this pointer.
    if (!HoldsNode(graph, slot->menu_node)) slot->menu_node = nullptr;

    const NodeMenuOffers offers = GetNodeMenuOffers(*slot, graph);
    if (offers.node_items) DrawNodeItems(*this, *slot, graph, offers);
    DrawGraphItems(*this, *slot, graph, position, offers);
    // The offers are taken again because the items above may have deleted, added or cleared nodes
    // in this same frame, which decides whether scaling is possible.
    if (offers.loop_items) DrawLoopItems(*this, *slot, graph, GetNodeMenuOffers(*slot, graph));

    // Closes once the mouse has been over the menu and left it, but never in its first second, so
    // that a right click whose mouse drifts off the menu does not lose it at once.
    const bool over = ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
    if (!over && node_menu_hovered && node_menu_clock.Read() - node_menu_open_time > kNodeMenuLeastOpenMs) {
        ImGui::CloseCurrentPopup();
        node_menu_hovered = 0;
    } else if (over) {
        node_menu_hovered = 1;
    }
    ClosePendingPopup();
    ImGui::EndPopup();
    // Valid for one frame only; the next one finds it again from selected_node.
    slot->hovered_node = nullptr;
}

} // namespace gmr_editor

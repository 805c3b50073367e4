// What the graph canvas's popups share with the canvas and their tests: the popups' ids, the node
// menu's clock and its offers, the preset shapes, and the graph a slot edits.
#pragma once

#include "editor/shell/editor.h"
#include "editor/ui/notifications.h"

namespace gmr_editor {

inline constexpr const char *kOscillatorPopupId = "oscillator_popup";
inline constexpr const char *kGraphPresetListId = "graph_preset_list";
// Written to standard output when a node added from the node menu cannot be found again.
inline constexpr const char *kNodeNotFoundMessage = "Node not found!";
inline constexpr const char *kAllGraphsScaledText = "All graphs scaled to loop length";
// The node menu never closes by itself sooner than this after it opened.
inline constexpr uint32_t kNodeMenuLeastOpenMs = 1000;

// The millisecond clock the node menu's least open time is measured by: the kind notifications
// expire by, a null `now` reading gmr_Milliseconds. Tests step it themselves.
using NodeMenuClock = NotificationClock;
extern NodeMenuClock node_menu_clock;

// The slot's highlighted graph in the open library; null when the slot names none.
gmr_graph *SlotHighlightedGraph(Editor &editor, const GraphEditorSlot &slot);

// The preview mode of an edit that moves nodes: over-life graphs other than the motion ones take
// the light refresh (1), everything else restarts the preview (4).
int32_t MotionAwarePreviewMode(const gmr_graph *graph);

// Which of the node menu's conditional items are enabled for the opening described by the slot
// (`menu_node`, `hovered_node`, `graph_count`, `owner`, `loop_line_active`).
struct NodeMenuOffers {
    bool node_items;  // a node was under the mouse: its position fields and "Match to Start Node"
    bool delete_node; // ... and "Delete Node" and "Curve" apply to the graph
    bool delete_enabled;
    bool match_start;
    bool add_node;
    bool loop_items;
    bool scale_nodes;
};
NodeMenuOffers GetNodeMenuOffers(const GraphEditorSlot &slot, gmr_graph *graph);

// The preset shapes in the order the list shows them: shape number (1 to 12), label and the
// change kind its application records.
struct GraphShape {
    uint32_t shape;
    const char *label;
    uint32_t kind;
};
inline constexpr uint32_t kGraphShapeCount = 12;
extern const GraphShape kGraphShapes[kGraphShapeCount];
// A shape's height for a preset whose largest value is `preset_max_value`.
float GraphShapeHeight(float preset_max_value);

} // namespace gmr_editor

// What the graph canvas's files share, and the rules of the canvas that tests check on their own:
// the clipboard's compatibility, the legacy easing types, value snapping and node lookup by id.
#pragma once

#include <imgui.h>

#include <cstdint>

#include "editor/shell/editor.h"
#include "editor/graph/graph_popups.h"
#include "editor_icons.h"

namespace gmr_editor {

// Plot ids of the canvas's own drag tools; node and handle tools take ids derived from node ids.
inline constexpr int kLoopLineId = 30000;
inline constexpr int kLimitLineId = 30001;
inline constexpr int kFirstFitRectId = -1;

// Samples per curve segment, and the oscillator's full turn (two pi to five decimals).
inline constexpr uint32_t kCurveSamples = 101;
inline constexpr double kOscillatorTurn = 6.28318;

// A node drag on a millisecond graph moves in steps of this many ms unless Left Ctrl is held; the
// loop-length line always does.
inline constexpr float kFrameStepMs = 5.0f;

// History text of a loop-line drag that scaled the linked graphs with it.
inline constexpr const char *kLoopScaleMessage = "Graph was scaled to loop length.";

// The label the plot's rectangle is noted under for tests that aim at it.
inline constexpr const char *kGraphPlotItem = "graph_canvas_plot";

// The drag payload type of the copy button.
inline constexpr const char *kGraphPayloadType = "dragging_graph";

// Kinds of the change records the canvas writes into the owner's history.
enum : uint32_t {
    kGraphChangeNodeMoved = 74,
    kGraphChangeFirstHandle = 78, // a node's left handle, or a two-node graph's first handle
    kGraphChangeSecondHandle = 79,
    kGraphChangeReset = 103,
    kGraphChangePasted = 122,
};

// One history entry for the slot's owner: `kind` under the slot's graph type, with a copy of the
// edited node when there is one.
void RecordCanvasEdit(Editor &editor, const GraphEditorSlot &slot, uint32_t kind, const gmr_graph_node *node);

// Whether the clipboard's graph may be pasted over a graph of `graph_type`: a graph is on the
// clipboard and both types belong to one family.
bool GraphClipboardFits(const Editor &editor, uint32_t graph_type);

// The easing type that replaces a legacy one (1 and 13 in cubic, 2 and 14 out cubic, 3 and 15 in
// out cubic); any other type is returned unchanged.
uint32_t ConvertLegacyEasing(uint32_t easing_type);

// `value` snapped: angles (radians) to the nearest 22.5 degrees; other values to the power of ten
// nearest to `ten_pixel_span` (the value distance that 10 pixels cover at the value). A span too
// small to give a step (a zero-height view) leaves the value as it is.
double SnapGraphValue(double value, bool angle, double ten_pixel_span);

// The graph's node with `id`, or null: a node record changes hands when a move re-sorts the nodes.
gmr_graph_node *FindGraphNodeById(gmr_graph *graph, uint32_t id);

// Every node frame and handle frame of `graph` set to `backup`'s times `factor`; the two graphs have
// the same nodes. Returns whether any node frame changed.
bool ScaleGraphFramesFrom(gmr_graph *graph, const gmr_graph *backup, float factor);

// The oscillator's factor at position `u` when it is on (flag and both amplitude and frequency
// non-zero); 1 otherwise.
bool GraphOscillatorOn(const gmr_graph *graph);
double GraphOscillatorFactor(const gmr_graph *graph, double u);

// Samples the curve of segment j (from node j - 1 to node j) of `graph` eased by `easing_type`:
// appends kCurveSamples points to `curve`, and the same points without the oscillator to `plain`
// when the oscillator is on. False when the segment does not exist or memory ran out.
bool SampleGraphSegment(const Editor &editor, const gmr_graph *graph, uint32_t j, uint32_t easing_type,
                        gmr_vector<EasingPoint> *curve, gmr_vector<EasingPoint> *plain);

// The slot's linked graph k in the open library, or null (a closed record, or a graph gone).
gmr_graph *SlotGraph(Editor &editor, const GraphEditorSlot &slot, uint32_t k);

// Lines that carry each linked graph's last value on to the plot's right edge, once it is known.
void DrawGraphExtensionLines(Editor &editor, const GraphEditorSlot &slot);

// A packed colour as the plot takes it.
inline ImVec4 PlotColour(uint32_t packed) { return ImGui::ColorConvertU32ToFloat4(packed); }

// The toolbar above the plot, in its order, and the popups it opens (drawn every frame).
void DrawGraphToolbar(Editor &editor, GraphEditorSlot &slot, gmr_graph *graph);

} // namespace gmr_editor

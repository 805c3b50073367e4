// The graph preset shapes: twelve ready-made curves scaled to the graph's range and, for graphs
// timed in milliseconds, to the selected item's loop length; and the list that applies them.

#include <algorithm>

#include <imgui.h>

#include "editor/graph/graph_popups.h"
#include "editor/shell/stage_guard.h"

namespace gmr_editor {

namespace {

// One node of a shape, in units of the shape's length L (frames) and height V (values). Plain
// nodes get automatic handles; curve nodes keep the handles given here, as manual ones.
struct ShapeNode {
    float frame, value;
    bool curve;
    float left_frame, left_value, right_frame, right_value;
};

struct ShapeNodes {
    uint32_t shape;
    bool linear; // added in frame order with automatic handles
    uint32_t count;
    ShapeNode nodes[3];
};

constexpr ShapeNode Plain(float frame, float value) { return {frame, value, false, 0, 0, 0, 0}; }
constexpr ShapeNode Curve(float frame, float value, float lf, float lv, float rf, float rv)
{
    return {frame, value, true, lf, lv, rf, rv};
}

// By shape number - 1.
constexpr ShapeNodes kShapeNodes[kGraphShapeCount] = {
    {1, false, 2, {Plain(0, 1), Curve(1, 0, 1, 1, 1, 0)}},                        // circle descend
    {2, false, 2, {Plain(0, 0), Curve(1, 1, 0, 1, 1, 1)}},                        // circle ascend
    {3, false, 2, {Plain(0, 0), Curve(1, 1, 1, 0, 1, 1)}},                        // expo ascend
    {4, false, 2, {Plain(0, 1), Curve(1, 0, 0, 0, 1, 1)}},                        // expo descend
    {5, false, 3, {Plain(0, 0), Curve(0.5f, 1, 0.1f, 1, 0.9f, 1), Plain(1, 0)}}, // rise and fall
    {6, false, 3, {Plain(0, 1), Curve(0.5f, 0, 0.1f, 0, 0.9f, 0), Plain(1, 1)}}, // fall and rise
    {7, false, 3,
     {Curve(0, 0, 0, 0, 0.25f, 0), Curve(0.5f, 1, 0.25f, 1, 0.75f, 1), Curve(1, 0, 0.75f, 0, 1, 0)}}, // bell
    {8, false, 3,
     {Curve(0, 1, 0, 1, 0.25f, 1), Curve(0.5f, 0, 0.25f, 0, 0.75f, 0), Curve(1, 1, 0.75f, 1, 1, 1)}}, // bell inverse
    {9, false, 3, {Plain(0, 0), Curve(0.5f, 0.5f, 0.1f, 0.5f, 0.9f, 0.5f), Plain(1, 1)}},  // s curve ascend
    {10, false, 3, {Plain(0, 1), Curve(0.5f, 0.5f, 0.1f, 0.5f, 0.9f, 0.5f), Plain(1, 0)}}, // s curve descend
    {11, true, 2, {Plain(0, 0), Plain(1, 1)}},                                              // linear ascend
    {12, true, 2, {Plain(0, 1), Plain(1, 0)}},                                              // linear descend
};

// The longest shape a millisecond graph gets unless the selected item loops sooner or later.
constexpr float kShapeLengthLimit = 5000.0f;

float ShapeLength(Editor &editor, float preset_max_frame)
{
    if (preset_max_frame <= 1.0f) return 1.0f;
    const float length = std::min(preset_max_frame, kShapeLengthLimit);
    if (length != kShapeLengthLimit) return length;
    gmr_effect_descriptor *item = editor.HasValidSelectedEmitter()  ? editor.selected_emitter
                                  : editor.HasValidSelectedRibbon() ? editor.selected_ribbon
                                  : editor.HasValidSelectedEffect() ? editor.selected_effect
                                                                    : nullptr;
    return item && item->loop_length > 0.0f ? item->loop_length : length;
}

} // namespace

const GraphShape kGraphShapes[kGraphShapeCount] = {
    {11, "Linear Ascend##graph_presets", 108},   {12, "Linear Descend##graph_presets", 109},
    {2, "Circle Ascend##graph_presets", 110},    {1, "Circle Descend##graph_presets", 111},
    {4, "Expo Descend##graph_presets", 113},     {3, "Expo Ascend##graph_presets", 112},
    {5, "Rise and Fall##graph_presets", 118},    {6, "Fall and Rise##graph_presets", 119},
    {7, "Bell Curve##graph_presets", 114},       {8, "Bell Curve Inverse##graph_presets", 115},
    {9, "S Curve Ascend##graph_presets", 116},   {10, "S Curve Descend##graph_presets", 117},
};

float GraphShapeHeight(float a)
{
    if (a <= 20.0f) return 1.0f;
    if (a == 100000.0f) return 1000.0f;
    // Angle presets give their largest value in degrees; the shape rises to one full turn.
    if (a == 1080.0f || a == 2000.0f || a == 4320.0f || a == 360.0f) return gmr_DegreesToRadians(360.0f);
    if (a == 180.0f) return 180.0f;
    if (a == 4000.0f) return 0.25f;
    if (a == 10000.0f || a == 2500.0f) return 2.5f;
    if (a == 200.0f) return 30.0f;
    if (a == 5000.0f) return 250.0f;
    return 1.0f;
}

void Editor::ApplyGraphPreset(gmr_graph *graph, uint32_t shape)
{
    if (!graph || shape < 1 || shape > kGraphShapeCount) return;
    const ShapeNodes &nodes = kShapeNodes[shape - 1];
    gmr_graph_point max;
    gmr_GetGraphPresetMax(&max, graph->preset);
    const float V = GraphShapeHeight(max.value);
    const float L = ShapeLength(*this, max.frame);

    // The node list is emptied and refilled: the preview's update must not be walking it.
    StageEditGuard guard(preview_stage);
    gmr_ResetGraphNodes(graph, 0.0f, graph->preset, 0);
    for (uint32_t i = 0; i < nodes.count; ++i) {
        const ShapeNode &n = nodes.nodes[i];
        if (nodes.linear) {
            gmr_AddGraphNodeValues(graph, n.frame * L, n.value * V, 0, 0, 0, 0, 0);
        } else if (!n.curve) {
            gmr_AppendGraphNode(graph, n.frame * L, n.value * V, 0, 0, 0, 0, 0);
        } else if (gmr_graph_node *node = gmr_AppendGraphNode(graph, n.frame * L, n.value * V, gmr_node_curve,
                                                              n.left_frame * L, n.left_value * V, n.right_frame * L,
                                                              n.right_value * V)) {
            gmr_SetGraphNodeManualHandles(node);
        }
    }
    gmr_ReindexGraphNodes(graph);
    // The handles' frames go a third of the way to the neighbours and their values into the view
    // range here, before anyone records the graph, so that the history holds the graph as shown.
    gmr_ClampGraphHandles(graph);
}

void Editor::DrawGraphPresetList(GraphEditorSlot *slot)
{
    if (!slot || !ImGui::BeginPopup(kGraphPresetListId)) return;
    gmr_graph *graph = SlotHighlightedGraph(*this, *slot);
    bool applied = false;
    for (const GraphShape &shape : kGraphShapes) {
        if (!ImGui::Selectable(shape.label, false, ImGuiSelectableFlags_DontClosePopups) || !graph) continue;
        ApplyGraphPreset(graph, shape.shape);
        if (slot->owner) {
            applied = true;
            PropertyChange change{};
            change.graph_type = slot->graph_type;
            change.kind = shape.kind;
            RecordGraphEdit(slot->owner, &change);
            OnPropertyEdited(4, 2, graph);
        }
    }
    if (applied) {
        AfterPathEdit(slot, slot->path, true);
        OnPropertyEdited(4, 2, graph);
    }
    ImGui::EndPopup();
}

} // namespace gmr_editor

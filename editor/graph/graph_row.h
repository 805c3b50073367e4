// The generic graph row: a button that opens an attribute or transform graph in the graph editor
// and a drag (or an angle dial) on the value of the graph's first node. About seventy row draw
// functions differ only in the descriptor they fill; the pieces several row families share sit
// here beside it (the uniform-size toggle, the area-size vector, the unit-vector component).
#pragma once

#include <cstdint>

#include "glimmora.h"
#include "editor_icons.h"
#include "editor/ui/widgets.h"

namespace gmr_editor {

struct Editor;

// A descriptor's graph type that stands for the row's own graph type.
inline constexpr uint32_t kGraphRowOwnType = 102;

// When a row's edit counts as made: Editor::OnPropertyEdited's trigger.
enum GraphCommitMode : uint32_t {
    graph_commit_on_change = 0,  // every frame the value changes
    graph_commit_on_release = 1, // once the widget is let go after an edit
    graph_commit_always = 2,     // every frame, edited or not
};

// What the preview does after a made edit: Editor::UpdatePreviewAfterEdit's mode.
enum GraphPreviewMode : uint32_t {
    graph_preview_refresh = 0,          // the selected item's running states take the edit in place
    graph_preview_refresh_held = 1,     // in place, and a paused preview draws a few more frames
    graph_preview_refresh_also = 2,     // in place, as graph_preview_refresh
    graph_preview_restart = 3,          // the effect runs again up to the preview's time
    graph_preview_restart_if_stale = 4, // again when single-shot or paused (nothing would move), else in place
};

// Filled on the stack by a row draw function and handed to Editor::DrawGraphRow. A row names its
// columns with designated initialisers; most leave the dial and label fields to these defaults.
struct GraphRowDesc {
    const char *label = nullptr; // the drag's label with its "##" part: "Global Amount##global"
    const char *id = nullptr;    // the open-graph button's identifier part: "globalamount"
    uint32_t tooltip = 0;        // tooltip id after the button and after the drag
    GraphPreviewMode preview_mode = graph_preview_refresh;
    GraphCommitMode commit_mode = graph_commit_on_change;
    float speed = 0.0f, minimum = 0.0f, maximum = 0.0f;
    const char *format = nullptr;
    DialMode dial_mode = dial_angle;        // read by angle graphs only
    float dial_offset = 0.0f;               // radians
    float *dial_accumulator = nullptr;      // spin rows keep it in the item's edit state
    uint8_t label_flag = 0;                 // handed to Editor::OpenGraph as its uniform-labels choice
    uint32_t graph_type = kGraphRowOwnType; // or the graph shown by a second or third line
};

// Defines the property row draw function `name` (editor/properties/property_tables.h) that draws
// the graph row `desc` on `item`: the function's `effect` or `emitter` argument, or an expression
// of them that is null where the row draws nothing.
#define GMR_GRAPH_ROW(name, item, desc)                                                                                \
    PropertyRect name(PropertyRow *row, Editor *editor, [[maybe_unused]] gmr_effect_descriptor *effect,               \
                      [[maybe_unused]] gmr_effect_descriptor *emitter, PropertyChangeList *changes, uint64_t)         \
    {                                                                                                                  \
        return editor->DrawGraphRow(row, item, changes, desc);                                                         \
    }

// Keeps a direction at unit length while component `axis` (0 to 2) is set: the other two are
// scaled to take up the rest, or share it equally when both are zero. A component outside -1..1
// is first brought back into it. Returns `v`.
float *SetUnitVectorComponent(float v[3], uint32_t axis);

// The item's graph of `graph_type`, found through the index table of the item's kind: its
// transform set for types 94 to 99, its attribute set otherwise. Null for a type the kind lacks.
gmr_graph *ItemTableGraph(const Editor &editor, const gmr_effect_descriptor *item, uint32_t graph_type);

} // namespace gmr_editor

// The generic graph row: a button that opens an attribute or transform graph in the graph editor
// and a drag (or an angle dial) on the value of the graph's first node. About seventy row draw
// functions differ only in the descriptor they fill; the pieces several row families share sit
// here beside it (the uniform-size toggle, the area-size vector, the unit-vector component).
#pragma once

#include <cstdint>

#include "glimmora.h"
#include "editor_icons.h"

namespace gmr_editor {

struct Editor;

// A descriptor's graph type that stands for the row's own graph type.
inline constexpr uint32_t kGraphRowOwnType = 102;

// Filled on the stack by a row draw function and handed to Editor::DrawGraphRow.
struct GraphRowDesc {
    const char *label;     // the drag's label with its "##" part: "Global Amount##global"
    const char *id;        // the open-graph button's identifier part: "globalamount"
    uint32_t tooltip;      // tooltip id after the button and after the drag
    uint32_t preview_mode; // Editor::OnPropertyEdited's preview-update mode
    uint32_t commit_mode;  // 0 every frame the value changes, 1 on release after an edit, 2 always
    float speed, minimum, maximum;
    const char *format;
    uint32_t dial_mode;     // angle graphs: 1 angle, 2 range, 3 spin rate
    float dial_offset;      // radians
    float *dial_accumulator; // spin rows keep it in the item's edit state; null otherwise
    uint8_t label_flag;     // handed to Editor::OpenGraph as its uniform-labels choice
    uint32_t graph_type;    // kGraphRowOwnType, or the graph shown by a second or third line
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

// A graph line as most rows draw it: dial mode 1, no dial state, uniform labels off; the graph
// type names the graph of a second or third line, the row's own by default.
constexpr GraphRowDesc GraphLine(const char *label, const char *id, uint32_t tooltip, uint32_t preview_mode,
                                 uint32_t commit_mode, float speed, float minimum, float maximum, const char *format,
                                 uint32_t graph_type = kGraphRowOwnType)
{
    return GraphRowDesc{label, id,      tooltip, preview_mode, commit_mode, speed,   minimum,
                        maximum, format, 1,      0.0f,         nullptr,     0,       graph_type};
}

// Keeps a direction at unit length while component `axis` (0 to 2) is set: the other two are
// scaled to take up the rest, or share it equally when both are zero. A component outside -1..1
// is first brought back into it. Returns `v`.
float *SetUnitVectorComponent(float v[3], uint32_t axis);

// The item's graph of `graph_type`, found through the index table of the item's kind: its
// transform set for types 94 to 99, its attribute set otherwise. Null for a type the kind lacks.
gmr_graph *ItemTableGraph(const Editor &editor, const gmr_effect_descriptor *item, uint32_t graph_type);

} // namespace gmr_editor

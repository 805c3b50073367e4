// What the emitter row sources share beyond editor/properties/row_pieces.h. Rows allocate nothing: labels go
// into fixed strings on the stack.
#pragma once

#include <imgui.h>

#include "editor/properties/property_tables.h"
#include "editor/properties/row_pieces.h"
#include "glimmora.h"

namespace gmr_editor::emitter_rows {

// The widget width most rows use.
inline constexpr float kWidgetWidth = 150.0f;

} // namespace gmr_editor::emitter_rows

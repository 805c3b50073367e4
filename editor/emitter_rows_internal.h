// What the emitter row sources share beyond editor/row_pieces.h. Rows allocate nothing: labels go
// into fixed strings on the stack.
#pragma once

#include <imgui.h>

#include "editor/property_tables.h"
#include "editor/row_pieces.h"
#include "glimmora.h"

namespace gmr_editor::emitter_rows {

// The widget width most rows use.
inline constexpr float kWidgetWidth = 150.0f;

} // namespace gmr_editor::emitter_rows

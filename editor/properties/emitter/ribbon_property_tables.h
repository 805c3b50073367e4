// What the ribbon emitter's property table needs beyond the row headers: the Single flag test,
// which the particle emitter's table owns and defines, declared here so the ribbon table can
// name it without depending on the particle table's header.
#pragma once

#include "editor/properties/property_tables.h"

namespace gmr_editor {

// The emitter's Single flag (the flag the "single" row toggles) is set.
bool IsSingleShot(Editor *editor, gmr_effect_descriptor *effect, gmr_effect_descriptor *emitter, uint64_t reserved);

} // namespace gmr_editor

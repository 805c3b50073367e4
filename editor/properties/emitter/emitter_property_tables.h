// The particle emitter's property groups and the two visibility tests only its tables (and the
// ribbon's Single rows) need.
#pragma once

#include "editor/properties/property_tables.h"

namespace gmr_editor {

// The emitter spawns its particles once, in one burst (the "single" row's flag).
bool IsSingleShot(Editor *editor, gmr_effect_descriptor *effect, gmr_effect_descriptor *emitter, uint64_t reserved);
// The drag and launch rows mean something: false while the emitter's particles follow its line or
// path as a trajectory, which moves them whatever their drag or impulse.
bool ShowsDragProperties(Editor *editor, gmr_effect_descriptor *effect, gmr_effect_descriptor *emitter,
                         uint64_t reserved);

} // namespace gmr_editor

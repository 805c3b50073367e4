// The emission and image rows of a particle emitter: the emission type and everything that shapes
// where particles start (area size, fill, direction, edge traversal, the arc and emission graphs),
// the billboarding and shape-angle rows, delay spawning, the spawn ratio and the animation options.
// The ribbon tables reuse the area-size, delay-spawning, animation-options and emitter-depth rows,
// which therefore work on ribbon emitters as well.
#pragma once

#include <cstdint>

#include "editor/properties/property_tables.h"

namespace gmr_editor {

// Rows with their own widgets.
GMR_PROPERTY_ROW(DrawEmissionTypeRow);
GMR_PROPERTY_ROW(DrawAreaSizeRow);
GMR_PROPERTY_ROW(DrawFillAreaRow);
GMR_PROPERTY_ROW(DrawEmissionDirectionRow);
GMR_PROPERTY_ROW(DrawEdgeTraversalRow);
GMR_PROPERTY_ROW(DrawBillboardingRow);
GMR_PROPERTY_ROW(DrawShapeAngleRow);
GMR_PROPERTY_ROW(DrawDelaySpawningRow);
GMR_PROPERTY_ROW(DrawUseSpawnRatioRow);
GMR_PROPERTY_ROW(DrawAnimationOptionsRow);
// Attribute-graph rows.
GMR_PROPERTY_ROW(DrawEmitterDepthRow);
GMR_PROPERTY_ROW(DrawArcSizeRow);
GMR_PROPERTY_ROW(DrawArcOffsetRow);
GMR_PROPERTY_ROW(DrawEmissionRangeRow);
GMR_PROPERTY_ROW(DrawEmissionPitchRow);
GMR_PROPERTY_ROW(DrawEmissionYawRow);


// The visibility of the emission-type row: a live particle emitter is selected.
bool EmissionTypeRowVisible(Editor *editor, gmr_effect_descriptor *effect, gmr_effect_descriptor *emitter,
                            uint64_t reserved);

// How long one pass of the emitter's image animation takes, in milliseconds: false (and nothing
// written) while the frame rate is not above 0, or when the length would not fit a whole number
// of milliseconds.
bool AnimationLengthMs(const gmr_effect_descriptor *emitter, float *length);

} // namespace gmr_editor

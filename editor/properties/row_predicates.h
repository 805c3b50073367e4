// The visibility predicates of the emitter and ribbon tables: single flag or type tests on the
// selected item, asked every frame before a group, section or row is drawn and by the collect
// functions before a row joins a drag.
//
// The window asks an emitter row's predicate only after its group's has accepted the selected
// item, so only the path predicates are written for a null emitter (they answer false); the
// others still answer false when the item has lost the record they read.
#pragma once

#include "editor/properties/property_tables.h"

namespace gmr_editor {

// A valid particle emitter or ribbon emitter is selected (the only one that reads the editor).
GMR_ROW_PREDICATE(IsEmitterOrRibbonSelected);
// Paths: a particle emitter, or a ribbon, emitting along a path it has; any item with a path that
// is a ribbon or emits along it.
GMR_ROW_PREDICATE(IsEmitterWithPath);
GMR_ROW_PREDICATE(IsRibbonWithPathEmission);
GMR_ROW_PREDICATE(HasPath);
// Emission types.
GMR_ROW_PREDICATE(HasEmissionArea);
GMR_ROW_PREDICATE(HasEmitterSize);
GMR_ROW_PREDICATE(IsFillableEmissionType);
GMR_ROW_PREDICATE(IsOpenEndedArea);
GMR_ROW_PREDICATE(CanSpawnOnGrid);
GMR_ROW_PREDICATE(IsSpawningOnGrid);
GMR_ROW_PREDICATE(IsIcosphere);
GMR_ROW_PREDICATE(IsEllipseOrCylinder);
GMR_ROW_PREDICATE(IsLineEmitter);
GMR_ROW_PREDICATE(IsLineOrPathEmitter);
GMR_ROW_PREDICATE(HasEmissionDirection);
GMR_ROW_PREDICATE(UsesSpawnRatio);
GMR_ROW_PREDICATE(IsOtherEmitterType);
GMR_ROW_PREDICATE(IsSpawnOnRibbonType);
GMR_ROW_PREDICATE(IsSpawnedFromEmitter);
// Billboard options of the sprite record.
GMR_ROW_PREDICATE(IsCameraAligned);
GMR_ROW_PREDICATE(IsFreeAligned);
GMR_ROW_PREDICATE(IsNotFreeAlign);
// The ribbon's generation (its compute shader type) is Fixed Angle.
GMR_ROW_PREDICATE(HasFixedAngleGeneration);


// Billboard options, the low two bits of a sprite record's flags.
enum BillboardOption : uint32_t {
    billboard_align_to_camera = 0,
    billboard_free_align = 1,
    billboard_align_to_camera_and_vector = 2,
    billboard_align_to_vector = 3,
};
// The ribbon generation type that holds its ribbons at a fixed angle.
inline constexpr uint32_t kRibbonFixedAngleGeneration = 1;

} // namespace gmr_editor

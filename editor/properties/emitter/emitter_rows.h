// The particle emitter's property rows of the size, transform, grid, spawn, life, motion and
// blending families: their draw functions, and the few helpers they share. Rows that the ribbon
// table also names work on either kind of emitter and take the kind from the descriptor.
#pragma once

#include <cstdint>

#include "editor/properties/property_tables.h"

namespace gmr_editor {

// Plain graph rows: one open-graph button and one drag (or dial) on the graph's first node.
GMR_PROPERTY_ROW(DrawEmitterWidthRow);
GMR_PROPERTY_ROW(DrawEmitterHeightRow);
GMR_PROPERTY_ROW(DrawLineLengthRow);
GMR_PROPERTY_ROW(DrawSplatterRow);
GMR_PROPERTY_ROW(DrawEmitterRollRow);
GMR_PROPERTY_ROW(DrawEmitterPitchRow);
GMR_PROPERTY_ROW(DrawEmitterYawRow);
GMR_PROPERTY_ROW(DrawEmitterTranslateXRow);
GMR_PROPERTY_ROW(DrawEmitterTranslateYRow);
GMR_PROPERTY_ROW(DrawEmitterTranslateZRow);
GMR_PROPERTY_ROW(DrawVariationAmountRow);
GMR_PROPERTY_ROW(DrawBaseLifeRow);
GMR_PROPERTY_ROW(DrawLifeVariationRow);
GMR_PROPERTY_ROW(DrawLifeFactorRow); // a committed edit moves the preview's time line
GMR_PROPERTY_ROW(DrawSizeFactorRow);
GMR_PROPERTY_ROW(DrawVelocityFactorRow);
GMR_PROPERTY_ROW(DrawIntensityFactorRow);
GMR_PROPERTY_ROW(DrawBaseWeightRow);
GMR_PROPERTY_ROW(DrawWeightVariationRow);
GMR_PROPERTY_ROW(DrawWeightOvertimeRow);
GMR_PROPERTY_ROW(DrawAccelerationRow);
GMR_PROPERTY_ROW(DrawPathPositionOvertimeRow);
GMR_PROPERTY_ROW(DrawVelocityAdjusterRow);
GMR_PROPERTY_ROW(DrawStretchRow);
GMR_PROPERTY_ROW(DrawIntensityOvertimeRow);
GMR_PROPERTY_ROW(DrawBlendFactorRow);   // rebakes the colour ramp as it changes
GMR_PROPERTY_ROW(DrawHeatResponseRow);  // rebakes the colour ramp as it changes
GMR_PROPERTY_ROW(DrawGradientMapperRow);
GMR_PROPERTY_ROW(DrawAlphaSharpnessRow);
GMR_PROPERTY_ROW(DrawCurvedAlphaRow);

// Graph rows of several lines or with a condition.
GMR_PROPERTY_ROW(DrawBaseAmountRow); // a Single emitter edits its one-shot amount instead
GMR_PROPERTY_ROW(DrawBaseSizeRow);
GMR_PROPERTY_ROW(DrawSizeVariationRow);
GMR_PROPERTY_ROW(DrawSizeOvertimeRow);
GMR_PROPERTY_ROW(DrawBaseSpinRow);
GMR_PROPERTY_ROW(DrawSpinVariationRow);
GMR_PROPERTY_ROW(DrawSpinOvertimeRow);

// Rows with widgets of their own.
GMR_PROPERTY_ROW(DrawSpawnOnGridRow);
GMR_PROPERTY_ROW(DrawGridPointsRow);
GMR_PROPERTY_ROW(DrawGridSpawnDirectionRow);
GMR_PROPERTY_ROW(DrawIcosphereSpawnRandomlyRow);
GMR_PROPERTY_ROW(DrawIcosphereSubDivisionsRow);
GMR_PROPERTY_ROW(DrawOpenEndedAreaRow);
GMR_PROPERTY_ROW(DrawRelativePositionRow);
GMR_PROPERTY_ROW(DrawLoopLengthRow);
GMR_PROPERTY_ROW(DrawLayerRow);
GMR_PROPERTY_ROW(DrawSingleRow);
GMR_PROPERTY_ROW(DrawSpawnAmountRow);
GMR_PROPERTY_ROW(DrawSpawnAmountVariationRow);
GMR_PROPERTY_ROW(DrawSingleShotLimitRow);
GMR_PROPERTY_ROW(DrawWrapSpriteRow);
GMR_PROPERTY_ROW(DrawPathIsTrajectoryRow);
GMR_PROPERTY_ROW(DrawDragRow);
GMR_PROPERTY_ROW(DrawDragVariationRow);
GMR_PROPERTY_ROW(DrawSpawnImpulseRow);
GMR_PROPERTY_ROW(DrawSpawnImpulseVariationRow);


// The velocity-over-time graph's presets: a place along the path or line from 0 to 1 while the
// path is the particles' trajectory, a plain velocity otherwise.
inline constexpr uint32_t kPresetPathPosition = 32;
inline constexpr uint32_t kPresetVelocityOvertime = 33;
// The layers an emitter can draw into.
inline constexpr uint32_t kLastLayer = 3;
// The icosphere's deepest sub-division.
inline constexpr float kMostSubDivisions = 5.0f;
// Drag values this small are stored as no drag at all.
inline constexpr float kNegligibleDrag = 0.001f;

// Sprites that turn about all three axes: Free Align and Align to Vector.
bool IsFreeAligned(const gmr_effect_descriptor *emitter);
// The Spawn Amount row's count with Match Amount to Grid Points on: what the spawner itself spawns
// for a grid-capable emitter spawning on its grid, else `spawn_amount`. Truncated to a whole count.
uint32_t MatchedSpawnAmount(const gmr_effect_descriptor *emitter);

} // namespace gmr_editor

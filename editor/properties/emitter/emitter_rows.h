// The particle emitter's property rows of the size, transform, grid, spawn, life, motion and
// blending families: their draw functions, and the few helpers they share. Rows that the ribbon
// table also names work on either kind of emitter and take the kind from the descriptor.
#pragma once

#include <cstdint>

#include "editor/properties/property_tables.h"

namespace gmr_editor {

#define GMR_EMITTER_ROW(name)                                                                                       \
    PropertyRect name(PropertyRow *row, Editor *editor, gmr_effect_descriptor *effect, gmr_effect_descriptor *emitter, \
                      PropertyChangeList *changes, uint64_t reserved)

// Plain graph rows: one open-graph button and one drag (or dial) on the graph's first node.
GMR_EMITTER_ROW(DrawEmitterWidthRow);
GMR_EMITTER_ROW(DrawEmitterHeightRow);
GMR_EMITTER_ROW(DrawLineLengthRow);
GMR_EMITTER_ROW(DrawSplatterRow);
GMR_EMITTER_ROW(DrawEmitterRollRow);
GMR_EMITTER_ROW(DrawEmitterPitchRow);
GMR_EMITTER_ROW(DrawEmitterYawRow);
GMR_EMITTER_ROW(DrawEmitterTranslateXRow);
GMR_EMITTER_ROW(DrawEmitterTranslateYRow);
GMR_EMITTER_ROW(DrawEmitterTranslateZRow);
GMR_EMITTER_ROW(DrawVariationAmountRow);
GMR_EMITTER_ROW(DrawBaseLifeRow);
GMR_EMITTER_ROW(DrawLifeVariationRow);
GMR_EMITTER_ROW(DrawLifeFactorRow); // a committed edit moves the preview's time line
GMR_EMITTER_ROW(DrawSizeFactorRow);
GMR_EMITTER_ROW(DrawVelocityFactorRow);
GMR_EMITTER_ROW(DrawIntensityFactorRow);
GMR_EMITTER_ROW(DrawBaseWeightRow);
GMR_EMITTER_ROW(DrawWeightVariationRow);
GMR_EMITTER_ROW(DrawWeightOvertimeRow);
GMR_EMITTER_ROW(DrawAccelerationRow);
GMR_EMITTER_ROW(DrawPathPositionOvertimeRow);
GMR_EMITTER_ROW(DrawVelocityAdjusterRow);
GMR_EMITTER_ROW(DrawStretchRow);
GMR_EMITTER_ROW(DrawIntensityOvertimeRow);
GMR_EMITTER_ROW(DrawBlendFactorRow);   // rebakes the colour ramp as it changes
GMR_EMITTER_ROW(DrawHeatResponseRow);  // rebakes the colour ramp as it changes
GMR_EMITTER_ROW(DrawGradientMapperRow);
GMR_EMITTER_ROW(DrawAlphaSharpnessRow);
GMR_EMITTER_ROW(DrawCurvedAlphaRow);

// Graph rows of several lines or with a condition.
GMR_EMITTER_ROW(DrawBaseAmountRow); // a Single emitter edits its one-shot amount instead
GMR_EMITTER_ROW(DrawBaseSizeRow);
GMR_EMITTER_ROW(DrawSizeVariationRow);
GMR_EMITTER_ROW(DrawSizeOvertimeRow);
GMR_EMITTER_ROW(DrawBaseSpinRow);
GMR_EMITTER_ROW(DrawSpinVariationRow);
GMR_EMITTER_ROW(DrawSpinOvertimeRow);

// Rows with widgets of their own.
GMR_EMITTER_ROW(DrawSpawnOnGridRow);
GMR_EMITTER_ROW(DrawGridPointsRow);
GMR_EMITTER_ROW(DrawGridSpawnDirectionRow);
GMR_EMITTER_ROW(DrawIcosphereSpawnRandomlyRow);
GMR_EMITTER_ROW(DrawIcosphereSubDivisionsRow);
GMR_EMITTER_ROW(DrawOpenEndedAreaRow);
GMR_EMITTER_ROW(DrawRelativePositionRow);
GMR_EMITTER_ROW(DrawLoopLengthRow);
GMR_EMITTER_ROW(DrawLayerRow);
GMR_EMITTER_ROW(DrawSingleRow);
GMR_EMITTER_ROW(DrawSpawnAmountRow);
GMR_EMITTER_ROW(DrawSpawnAmountVariationRow);
GMR_EMITTER_ROW(DrawSingleShotLimitRow);
GMR_EMITTER_ROW(DrawWrapSpriteRow);
GMR_EMITTER_ROW(DrawPathIsTrajectoryRow);
GMR_EMITTER_ROW(DrawDragRow);
GMR_EMITTER_ROW(DrawDragVariationRow);
GMR_EMITTER_ROW(DrawSpawnImpulseRow);
GMR_EMITTER_ROW(DrawSpawnImpulseVariationRow);

#undef GMR_EMITTER_ROW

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

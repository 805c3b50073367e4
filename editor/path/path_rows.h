// The row functions of emitter paths ("Path Settings" of particle and ribbon emitters) and of
// ribbon emitters ("Ribbon Options", "Ribbon Behaviour"), with the visibility predicates they and
// the velocity rows use. The group draw functions that close these groups are the Properties
// window's (ApplyItemGroupChanges, ApplyPathGroupChanges).
//
// Path rows and path predicates work on the path the reserved argument points at when it is not 0,
// else on the item's first path; the Properties window always passes 0.
#pragma once

#include <cstdint>

#include "editor/shell/editor.h"
#include "editor/properties/property_tables.h"

namespace gmr_editor {

#define GMR_PATH_ROW(name)                                                                                             \
    PropertyRect name(PropertyRow *row, Editor *editor, gmr_effect_descriptor *effect, gmr_effect_descriptor *emitter, \
                      PropertyChangeList *changes, uint64_t reserved)
#define GMR_PATH_PREDICATE(name)                                                                                       \
    bool name(Editor *editor, gmr_effect_descriptor *effect, gmr_effect_descriptor *emitter, uint64_t reserved)

// ---- path rows ----
GMR_PATH_ROW(DrawPathArcOffsetRow);
GMR_PATH_ROW(DrawPathArcSizeRow);
GMR_PATH_ROW(DrawPathExtrusionAmountRow);
GMR_PATH_ROW(DrawPathScaleVariationRow);
GMR_PATH_ROW(DrawPathPositionSamplingRow);
GMR_PATH_ROW(DrawPathExtrusionTypeRow);
GMR_PATH_ROW(DrawPathMorphRow);
GMR_PATH_ROW(DrawPathOffsetRow);
GMR_PATH_ROW(DrawReversePathRow);
GMR_PATH_ROW(DrawPathRotationLifetimeRow);
GMR_PATH_ROW(DrawMaximumActivePathsRow);
GMR_PATH_ROW(DrawMaximumPathsRow);
GMR_PATH_ROW(DrawPathRotationPitchYawRow);
GMR_PATH_ROW(DrawPathRotationRangeRow);
GMR_PATH_ROW(DrawPathRotationYawOnlyRow);
GMR_PATH_ROW(DrawPathRotationStaggerRow);
GMR_PATH_ROW(DrawPathGraphsOpenRow);
GMR_PATH_ROW(DrawPathGraphsCloseRow);
GMR_PATH_ROW(DrawPathSeparatorRow);
GMR_PATH_ROW(DrawSpawnOnRibbonRow);

// ---- ribbon rows ----
GMR_PATH_ROW(DrawRibbonEmissionTypeRow);
GMR_PATH_ROW(DrawRibbonSegmentCountRow);
GMR_PATH_ROW(DrawRibbonShaderTypeRow);
GMR_PATH_ROW(DrawRibbonFixedAngleRow);
GMR_PATH_ROW(DrawRibbonFixedAngleNormalRow);
GMR_PATH_ROW(DrawRibbonRelativePositionRow);
GMR_PATH_ROW(DrawRibbonBaseWidthRow);
GMR_PATH_ROW(DrawRibbonWidthVariationRow);
GMR_PATH_ROW(DrawRibbonWidthOvertimeRow);
GMR_PATH_ROW(DrawRibbonScaleOvertimeRow);
GMR_PATH_ROW(DrawRibbonWidthOverLengthRow);
GMR_PATH_ROW(DrawRibbonNoiseEnableRow);
GMR_PATH_ROW(DrawRibbonNoiseAlgorithmRow);
GMR_PATH_ROW(DrawRibbonNoiseFrequencyRow);
GMR_PATH_ROW(DrawRibbonNoiseSpeedRow);
GMR_PATH_ROW(DrawRibbonNoisePhaseRangeRow);
GMR_PATH_ROW(DrawRibbonNoiseLockRateRow);
GMR_PATH_ROW(DrawRibbonNoiseOctavesRow);
GMR_PATH_ROW(DrawRibbonNoiseAmountRow);
GMR_PATH_ROW(DrawRibbonNoiseScrollRow);
GMR_PATH_ROW(DrawRibbonNoiseEnvelopeRow);
GMR_PATH_ROW(DrawRibbonLagEnableRow);
GMR_PATH_ROW(DrawRibbonLagTimeRow);
GMR_PATH_ROW(DrawRibbonLagAmountRow);
GMR_PATH_ROW(DrawRibbonLagProfileRow);
GMR_PATH_ROW(DrawRibbonUVOffsetRow);
GMR_PATH_ROW(DrawRibbonUVScaleRow);
GMR_PATH_ROW(DrawRibbonMorphAmountRow);
GMR_PATH_ROW(DrawRibbonIntensityRow);
GMR_PATH_ROW(DrawRibbonAlphaSharpnessRow);
GMR_PATH_ROW(DrawRibbonCurvedAlphaRow);
GMR_PATH_ROW(DrawRibbonGradientMapRow);
GMR_PATH_ROW(DrawRibbonClipOffsetRow);
GMR_PATH_ROW(DrawRibbonClipSizeRow);
GMR_PATH_ROW(DrawRibbonMorphBiasRow);

// ---- predicates (the ribbon ones answer false without an item) ----
GMR_PATH_PREDICATE(HasArcExtrudedPath);
GMR_PATH_PREDICATE(HasLinearExtrudedPath);
GMR_PATH_PREDICATE(HasPathRotationRange);
GMR_PATH_PREDICATE(UsesPathRotationCycle);
GMR_PATH_PREDICATE(IsNotUsingPathAsTrajectory);
GMR_PATH_PREDICATE(IsUsingPathAsTrajectory);
GMR_PATH_PREDICATE(IsRibbonSelected);
GMR_PATH_PREDICATE(IsRibbonLagEnabled);
GMR_PATH_PREDICATE(IsRibbonNoiseEnabled);
GMR_PATH_PREDICATE(IsRibbonPathMorphEnabled);
GMR_PATH_PREDICATE(IsRelativeRibbon);

#undef GMR_PATH_ROW
#undef GMR_PATH_PREDICATE

// ---- shared by the path and ribbon rows ----

// The segment count a ribbon takes from a dragged or typed value: whole steps of 32, 32 to 1024.
constexpr uint32_t SnapRibbonSegmentCount(uint32_t value)
{
    const uint32_t snapped = value / 32u * 32u;
    return snapped < 32u ? 32u : snapped > 1024u ? 1024u : snapped;
}

// The name a name table gives `value`, or "Unknown" for a value it does not hold (a stored value
// from a newer or damaged file).
const char *NameOrUnknown(Editor &editor, NameTable table, uint32_t value);

} // namespace gmr_editor

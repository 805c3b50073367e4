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

// ---- path rows ----
GMR_PROPERTY_ROW(DrawPathArcOffsetRow);
GMR_PROPERTY_ROW(DrawPathArcSizeRow);
GMR_PROPERTY_ROW(DrawPathExtrusionAmountRow);
GMR_PROPERTY_ROW(DrawPathScaleVariationRow);
GMR_PROPERTY_ROW(DrawPathPositionSamplingRow);
GMR_PROPERTY_ROW(DrawPathExtrusionTypeRow);
GMR_PROPERTY_ROW(DrawPathMorphRow);
GMR_PROPERTY_ROW(DrawPathOffsetRow);
GMR_PROPERTY_ROW(DrawReversePathRow);
GMR_PROPERTY_ROW(DrawPathRotationLifetimeRow);
GMR_PROPERTY_ROW(DrawMaximumActivePathsRow);
GMR_PROPERTY_ROW(DrawMaximumPathsRow);
GMR_PROPERTY_ROW(DrawPathRotationPitchYawRow);
GMR_PROPERTY_ROW(DrawPathRotationRangeRow);
GMR_PROPERTY_ROW(DrawPathRotationYawOnlyRow);
GMR_PROPERTY_ROW(DrawPathRotationStaggerRow);
GMR_PROPERTY_ROW(DrawPathGraphsOpenRow);
GMR_PROPERTY_ROW(DrawPathGraphsCloseRow);
GMR_PROPERTY_ROW(DrawPathSeparatorRow);
GMR_PROPERTY_ROW(DrawSpawnOnRibbonRow);

// ---- ribbon rows ----
GMR_PROPERTY_ROW(DrawRibbonEmissionTypeRow);
GMR_PROPERTY_ROW(DrawRibbonSegmentCountRow);
GMR_PROPERTY_ROW(DrawRibbonShaderTypeRow);
GMR_PROPERTY_ROW(DrawRibbonFixedAngleRow);
GMR_PROPERTY_ROW(DrawRibbonFixedAngleNormalRow);
GMR_PROPERTY_ROW(DrawRibbonRelativePositionRow);
GMR_PROPERTY_ROW(DrawRibbonBaseWidthRow);
GMR_PROPERTY_ROW(DrawRibbonWidthVariationRow);
GMR_PROPERTY_ROW(DrawRibbonWidthOvertimeRow);
GMR_PROPERTY_ROW(DrawRibbonScaleOvertimeRow);
GMR_PROPERTY_ROW(DrawRibbonWidthOverLengthRow);
GMR_PROPERTY_ROW(DrawRibbonNoiseEnableRow);
GMR_PROPERTY_ROW(DrawRibbonNoiseAlgorithmRow);
GMR_PROPERTY_ROW(DrawRibbonNoiseFrequencyRow);
GMR_PROPERTY_ROW(DrawRibbonNoiseSpeedRow);
GMR_PROPERTY_ROW(DrawRibbonNoisePhaseRangeRow);
GMR_PROPERTY_ROW(DrawRibbonNoiseLockRateRow);
GMR_PROPERTY_ROW(DrawRibbonNoiseOctavesRow);
GMR_PROPERTY_ROW(DrawRibbonNoiseAmountRow);
GMR_PROPERTY_ROW(DrawRibbonNoiseScrollRow);
GMR_PROPERTY_ROW(DrawRibbonNoiseEnvelopeRow);
GMR_PROPERTY_ROW(DrawRibbonLagEnableRow);
GMR_PROPERTY_ROW(DrawRibbonLagTimeRow);
GMR_PROPERTY_ROW(DrawRibbonLagAmountRow);
GMR_PROPERTY_ROW(DrawRibbonLagProfileRow);
GMR_PROPERTY_ROW(DrawRibbonUVOffsetRow);
GMR_PROPERTY_ROW(DrawRibbonUVScaleRow);
GMR_PROPERTY_ROW(DrawRibbonMorphAmountRow);
GMR_PROPERTY_ROW(DrawRibbonIntensityRow);
GMR_PROPERTY_ROW(DrawRibbonAlphaSharpnessRow);
GMR_PROPERTY_ROW(DrawRibbonCurvedAlphaRow);
GMR_PROPERTY_ROW(DrawRibbonGradientMapRow);
GMR_PROPERTY_ROW(DrawRibbonClipOffsetRow);
GMR_PROPERTY_ROW(DrawRibbonClipSizeRow);
GMR_PROPERTY_ROW(DrawRibbonMorphBiasRow);

// ---- predicates (the ribbon ones answer false without an item) ----
GMR_ROW_PREDICATE(HasArcExtrudedPath);
GMR_ROW_PREDICATE(HasLinearExtrudedPath);
GMR_ROW_PREDICATE(HasPathRotationRange);
GMR_ROW_PREDICATE(UsesPathRotationCycle);
GMR_ROW_PREDICATE(IsNotUsingPathAsTrajectory);
GMR_ROW_PREDICATE(IsUsingPathAsTrajectory);
GMR_ROW_PREDICATE(IsRibbonSelected);
GMR_ROW_PREDICATE(IsRibbonLagEnabled);
GMR_ROW_PREDICATE(IsRibbonNoiseEnabled);
GMR_ROW_PREDICATE(IsRibbonPathMorphEnabled);
GMR_ROW_PREDICATE(IsRelativeRibbon);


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

// The effect's property rows: their draw functions, the visibility test both effect groups share,
// and the copy function of the effect's graph rows.
#pragma once

#include "editor/properties/property_tables.h"

namespace gmr_editor {

// "Effect Properties", section "3D Effect".
GMR_PROPERTY_ROW(DrawEffectOffsetRow);
GMR_PROPERTY_ROW(DrawEffectLoopLengthRow);
GMR_PROPERTY_ROW(DrawEffectWarmupTimeRow);
GMR_PROPERTY_ROW(DrawNoiseBaseOffsetRangeRow);
GMR_PROPERTY_ROW(DrawDrawOrderRow);
GMR_PROPERTY_ROW(DrawEffectHueRow);
// "Effect Attributes Overtime": rotation, translation and the global multipliers.
GMR_PROPERTY_ROW(DrawEffectRollRow);
GMR_PROPERTY_ROW(DrawEffectPitchRow);
GMR_PROPERTY_ROW(DrawEffectYawRow);
GMR_PROPERTY_ROW(DrawEffectTranslateXRow);
GMR_PROPERTY_ROW(DrawEffectTranslateYRow);
GMR_PROPERTY_ROW(DrawEffectTranslateZRow);
GMR_PROPERTY_ROW(DrawGlobalLifeRow);
GMR_PROPERTY_ROW(DrawGlobalAmountRow);
GMR_PROPERTY_ROW(DrawGlobalVelocityRow);
GMR_PROPERTY_ROW(DrawGlobalNoiseRow);
GMR_PROPERTY_ROW(DrawGlobalSizeRow);
GMR_PROPERTY_ROW(DrawGlobalWeightRow);
GMR_PROPERTY_ROW(DrawGlobalSpinRow);
GMR_PROPERTY_ROW(DrawGlobalStretchRow);
GMR_PROPERTY_ROW(DrawOverallScaleRow);
GMR_PROPERTY_ROW(DrawGlobalIntensityRow);
GMR_PROPERTY_ROW(DrawGlobalSplatterRow);
GMR_PROPERTY_ROW(DrawGlobalEmitterWidthRow);
GMR_PROPERTY_ROW(DrawGlobalEmitterHeightRow);
GMR_PROPERTY_ROW(DrawGlobalEmitterDepthRow);


// Both effect groups and the rotation section: shown while a live effect is selected.
bool EffectGroupVisible(Editor *editor, gmr_effect_descriptor *effect, gmr_effect_descriptor *emitter,
                        uint64_t reserved);

// Copies the row's graph from the source effect onto the destination effect (arguments 4 and 6)
// and names it on the copy log; nothing when both are the same effect.
void CopyEffectGraph(PropertyRow *row, gmr_stream *copy_log, Editor *editor, gmr_effect_descriptor *source_effect,
                     gmr_effect_descriptor *source_emitter, gmr_effect_descriptor *destination_effect,
                     gmr_effect_descriptor *destination_emitter);

} // namespace gmr_editor

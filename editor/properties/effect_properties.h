// The effect's property rows: their draw functions, the visibility test both effect groups share,
// and the copy function of the effect's graph rows.
#pragma once

#include "editor/properties/property_tables.h"

namespace gmr_editor {

// Row draw functions share one signature; the macro keeps the list readable.
#define GMR_EFFECT_ROW(name)                                                                                      \
    PropertyRect name(PropertyRow *row, Editor *editor, gmr_effect_descriptor *effect, gmr_effect_descriptor *emitter, \
                      PropertyChangeList *changes, uint64_t reserved)

// "Effect Properties", section "3D Effect".
GMR_EFFECT_ROW(DrawEffectOffsetRow);
GMR_EFFECT_ROW(DrawEffectLoopLengthRow);
GMR_EFFECT_ROW(DrawEffectWarmupTimeRow);
GMR_EFFECT_ROW(DrawNoiseBaseOffsetRangeRow);
GMR_EFFECT_ROW(DrawDrawOrderRow);
GMR_EFFECT_ROW(DrawEffectHueRow);
// "Effect Attributes Overtime": rotation, translation and the global multipliers.
GMR_EFFECT_ROW(DrawEffectRollRow);
GMR_EFFECT_ROW(DrawEffectPitchRow);
GMR_EFFECT_ROW(DrawEffectYawRow);
GMR_EFFECT_ROW(DrawEffectTranslateXRow);
GMR_EFFECT_ROW(DrawEffectTranslateYRow);
GMR_EFFECT_ROW(DrawEffectTranslateZRow);
GMR_EFFECT_ROW(DrawGlobalLifeRow);
GMR_EFFECT_ROW(DrawGlobalAmountRow);
GMR_EFFECT_ROW(DrawGlobalVelocityRow);
GMR_EFFECT_ROW(DrawGlobalNoiseRow);
GMR_EFFECT_ROW(DrawGlobalSizeRow);
GMR_EFFECT_ROW(DrawGlobalWeightRow);
GMR_EFFECT_ROW(DrawGlobalSpinRow);
GMR_EFFECT_ROW(DrawGlobalStretchRow);
GMR_EFFECT_ROW(DrawOverallScaleRow);
GMR_EFFECT_ROW(DrawGlobalIntensityRow);
GMR_EFFECT_ROW(DrawGlobalSplatterRow);
GMR_EFFECT_ROW(DrawGlobalEmitterWidthRow);
GMR_EFFECT_ROW(DrawGlobalEmitterHeightRow);
GMR_EFFECT_ROW(DrawGlobalEmitterDepthRow);

#undef GMR_EFFECT_ROW

// Both effect groups and the rotation section: shown while a live effect is selected.
bool EffectGroupVisible(Editor *editor, gmr_effect_descriptor *effect, gmr_effect_descriptor *emitter,
                        uint64_t reserved);

// Copies the row's graph from the source effect onto the destination effect (arguments 4 and 6)
// and names it on the copy log; nothing when both are the same effect.
void CopyEffectGraph(PropertyRow *row, gmr_stream *copy_log, Editor *editor, gmr_effect_descriptor *source_effect,
                     gmr_effect_descriptor *source_emitter, gmr_effect_descriptor *destination_effect,
                     gmr_effect_descriptor *destination_emitter);

} // namespace gmr_editor

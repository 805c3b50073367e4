// The particle emitter's insights: the speed-bias sentence its noise and motion-randomness
// sections end with (the emitter's sections themselves are written by WriteEmitterInsights of
// editor/insights/insights.h).
#pragma once

#include "editor/insights/insights.h"

namespace gmr_editor {

// The noise's speed bias as a sentence linked to force slot `force_index`: steering for a
// negative bias (written as its size), surging for a positive one, nothing for 0.
void WriteNoiseSpeedBias(InsightsWriter &writer, uint32_t force_index, float bias);

} // namespace gmr_editor

// Pieces of the Forces row that its noise body, its key entries and the tests share.
#pragma once

#include <cstdint>

#include "glimmora.h"

namespace gmr_editor {

struct Editor;

// The emitter's noise graphs a Noise force brings along when copied, in clipboard order:
// variation noise resolution, overtime velocity turbulence, overtime noise resolution, variation
// motion randomness, overtime motion randomness (graph types 46, 68, 71, 47, 72).
inline constexpr uint32_t kNoiseGraphCount = 5;
inline constexpr uint32_t kNoiseGraphIndexes[kNoiseGraphCount] = {29, 49, 52, 30, 53};

// After a force widget: when the open-by-key highlight names this force and this parameter key,
// the widget's rectangle becomes the one the Properties window pulses.
void NoteForceWidget(Editor &editor, uint32_t force_index, const char *key);
// The copy button: the force (without its graph set), its profile curve and, for a Noise force of
// a particle emitter, the emitter's noise settings and graphs. Writes no history.
void CopyForceToClipboard(Editor &editor, gmr_effect_descriptor *item, const gmr_emitter_force &force);

// What the add menu, the paste button and the delete button do: each waits for the preview
// stage's update before it changes the force list, then refreshes the preview and records.
void AddForceToEmitter(Editor &editor, gmr_effect_descriptor *item, uint32_t type);
void PasteForceAsNew(Editor &editor, gmr_effect_descriptor *item);
void DeleteEmitterForce(Editor &editor, gmr_effect_descriptor *item, uint32_t index);

// The Noise Affects slider's label for a speed bias.
const char *NoiseAffectsLabel(float bias);

} // namespace gmr_editor

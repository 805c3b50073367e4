// The editor's writers of a library's "data.txt": one library item with everything under it, in
// the order the library's reader takes it. The property, path, force and graph lines come from the
// library's own writers; the section codes, names and the effect's animation, sprite-data and
// preview-camera records are written here.
#pragma once

#include "glimmora.h"

namespace gmr_editor {

// A folder (its children not marked removed) or an effect (its settings, then its particle and
// ribbon emitters not marked removed). Before an effect's animation record is written, a frame
// size, zoom or scale of 0 is replaced in the record by its default (256, 256, 1, 1).
void StreamLibraryItem(gmr_effect_descriptor *item, gmr_stream *stream);

// A particle emitter with its path, forces, graphs and its sub-effects not marked removed.
void StreamParticleEmitter(gmr_effect_descriptor *emitter, gmr_stream *stream);

// A ribbon emitter with its paths and graphs; its block ends with a second, empty graph settings
// section.
void StreamRibbonEmitter(gmr_effect_descriptor *ribbon_emitter, gmr_stream *stream);

} // namespace gmr_editor

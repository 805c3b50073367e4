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

// Where a library's text goes while it is written, so that it is never held whole: once the
// stream holds `block` bytes or more, `take` receives it between two items and leaves it empty.
struct TextSink {
    void (*take)(gmr_stream *text, void *context);
    void *context;
    uint64_t block;
    void Offer(gmr_stream *text) const
    {
        if (text->size >= block) take(text, context);
    }
};
// The same, offering the text to `sink` after each item of a folder.
void StreamLibraryItem(gmr_effect_descriptor *item, gmr_stream *stream, const TextSink *sink);

// A zero frame size or scale would make an empty export frame: the record takes its default
// (256, 256, 1, 1). The writer does this to each record it writes; a save, which writes in a
// copy of the process, does it to the whole library on the main thread once the file is written.
void FillAnimationDefaults(gmr_animation_settings *settings);
void FillLibraryAnimationDefaults(gmr_effect_library *library);

// A particle emitter with its path, forces, graphs and its sub-effects not marked removed.
void StreamParticleEmitter(gmr_effect_descriptor *emitter, gmr_stream *stream);

// A ribbon emitter with its paths and graphs; its block ends with a second, empty graph settings
// section.
void StreamRibbonEmitter(gmr_effect_descriptor *ribbon_emitter, gmr_stream *stream);

} // namespace gmr_editor

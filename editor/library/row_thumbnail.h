// The image an emitter row of the library panel or the Import Library window shows beside its name.
#pragma once

#include "editor/shell/editor.h"

namespace gmr_editor {

// Draws the 22-pixel thumbnail at the cursor, leaving the cursor where it was: the frame the
// emitter's animation flags choose of its shape in `list`. Nothing while a request waits (it may
// be freeing the shapes) or when the row is below the visible part of the window.
void DrawEmitterThumbnail(Editor &editor, const gmr_storage_map<Shape> &list, gmr_effect_descriptor *emitter);

} // namespace gmr_editor

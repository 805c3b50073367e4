// What the library edit operations offer beyond the Editor's own methods: another library in place
// of the open one, for a new library and for a load.
#pragma once

#include "glimmora.h"

namespace gmr_editor {

struct Editor;

// Puts `library` in place of the open library: the preview stage is emptied, the selection and
// every item's edit state dropped, and the old library freed.
void ReplaceOpenLibrary(Editor &editor, gmr_effect_library *library);

} // namespace gmr_editor

// The shapes library's loading path: images decoded by a library load's callbacks.
#pragma once

#include "editor/editor.h"

namespace gmr_editor {

struct DecodedShape {
    uint64_t hash = 0;
};

} // namespace gmr_editor

// The editor object: the whole state of the editor application in one static object.
#pragma once

namespace gmr_editor {

struct Editor {
};

} // namespace gmr_editor

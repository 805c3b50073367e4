// Replaced by the notification list: until it lands there is no layout to reset.

#include "editor/editor.h"

namespace gmr_editor {

void Editor::ResetNotificationLayout() {}

} // namespace gmr_editor

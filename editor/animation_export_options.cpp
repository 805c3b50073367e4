// The Export window's record and export options popup "animationrecordoptions". The Sprite Data
// tab draws it too, for the effect it shows; the Export window's own work fills it.

#include "editor/editor.h"

namespace gmr_editor {

void Editor::DrawAnimationExportOptions(gmr_animation_settings *) {}

} // namespace gmr_editor

// The shapes library's loading path. (Placeholder bodies until it is written.)

#include "render/shape_library.h"

namespace gmr_editor {

void LoadLibraryShapeCallback(const char *, gmr_image_data *, const void *, uint32_t, void *) {}
void LoadPresetShapeCallback(const char *, gmr_image_data *, const void *, uint32_t, void *) {}
void LoadImportShapeCallback(const char *, gmr_image_data *, const void *, uint32_t, void *) {}
bool Editor::AttachLibraryShapes(ShapeTarget, gmr_effect_library *) { return false; }
void Editor::DiscardDecodedShapes(ShapeTarget) {}

} // namespace gmr_editor

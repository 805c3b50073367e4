// Texts and identifiers of the Import Library window, written once so that tests
// match them exactly.
#pragma once

#include <cstdint>

#include "editor_icons.h"

namespace gmr_editor {

inline constexpr const char *kImportWindowTitle = "Import Library";
inline constexpr const char *kImportTreeChild = "importtreelist";
inline constexpr const char *kAvailableShapesPopup = "available_shapes";
inline constexpr const char *kImportWithShapesItem = "Import Effect to Library with Shapes";

// The toolbar's buttons: icon and identifier.
inline constexpr const char *kImportAllButton = GMR_ICON_BACK "##import_all";
inline constexpr const char *kImportShapesButton = GMR_ICON_IMPORT_SHAPES "##import_shapes";
inline constexpr const char *kFinishImportButton = GMR_ICON_CHECK "##finish_import";

// Tooltip numbers of the toolbar's buttons.
inline constexpr uint32_t kTooltipImportAll = 418;
inline constexpr uint32_t kTooltipImportShapes = 419;
inline constexpr uint32_t kTooltipFinishImport = 421;

} // namespace gmr_editor

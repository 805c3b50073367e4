// Texts and identifiers of the Import Library window, written once so that tests
// match them exactly.
#pragma once

#include <cstdint>

namespace gmr_editor {

inline constexpr const char *kImportWindowTitle = "Import Library";
inline constexpr const char *kImportTreeChild = "importtreelist";
inline constexpr const char *kAvailableShapesPopup = "available_shapes";
inline constexpr const char *kImportWithShapesItem = "Import Effect to Library with Shapes";

// The toolbar's buttons: icon and identifier.
inline constexpr const char *kImportAllButton = "\xEF\x92\x95##import_all";       // U+F495
inline constexpr const char *kImportShapesButton = "\xEF\x99\xBE##import_shapes"; // U+F67E
inline constexpr const char *kFinishImportButton = "\xEF\x83\xA0##finish_import"; // U+F0E0
inline constexpr const char *kToolbarDivider = "\xEF\x8F\xB0";                    // U+F3F0

// Tooltip numbers of the toolbar's buttons.
inline constexpr uint32_t kTooltipImportAll = 418;
inline constexpr uint32_t kTooltipImportShapes = 419;
inline constexpr uint32_t kTooltipFinishImport = 421;

} // namespace gmr_editor

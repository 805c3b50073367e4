// Texts and identifiers of the library panel and the History window, written once so that tests
// match them exactly.
#pragma once

namespace gmr_editor {

inline constexpr const char *kNameExistsMessage = "Name already Exists";
inline constexpr const char *kFilterHint = "Filter Effects";
inline constexpr const char *kFilterId = "##Filter Effects";
// The filter starts narrowing the tree at this many characters.
inline constexpr int kFilterMinLength = 3;
// The rename text box's buffer: names of at most 61 characters.
inline constexpr int kRenameBufferSize = 62;

inline constexpr const char *kEffectContextMenu = "Effect Context";
inline constexpr const char *kEmitterContextMenu = "###Emitter Context";
inline constexpr const char *kFolderContextMenu = "###Folder Context";

inline constexpr const char *kHistoryWindowTitle = "History";
inline constexpr const char *kHistoryNoSelection =
    "Select an emitter in the effects list to see a list of recent changes here.";
inline constexpr const char *kHistoryNoChanges = "No changes made to this effect in this session yet.";
inline constexpr const char *kDeleteHistoryLabel = "Delete History";

// Icon glyphs of the interface's icon font.
inline constexpr const char *kIconClearFilter = "\xEF\x94\xBE";     // U+F53E
inline constexpr const char *kIconFolder = "\xEF\x90\x82";          // U+F402
inline constexpr const char *kIconPreviewRevision = "\xEF\x95\x8B"; // U+F54B
inline constexpr const char *kIconNewFromRevision = "\xEF\x90\xA9"; // U+F429
inline constexpr const char *kIconSelectChanged = "\xEF\x83\x84";   // U+F0C4
inline constexpr const char *kIconHistoryEmpty = "\xEF\x88\x86";    // U+F206

// Tooltip numbers of the History window's row buttons and of the export checkbox.
inline constexpr unsigned kTooltipPreviewRevision = 398;
inline constexpr unsigned kTooltipNewFromRevision = 402;
inline constexpr unsigned kTooltipSelectChanged = 403;
inline constexpr unsigned kTooltipExportCheckbox = 490;

} // namespace gmr_editor

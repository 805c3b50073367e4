// Texts and identifiers of the library panel and the History window, written once so that tests
// match them exactly.
#pragma once

#include "editor_icons.h"

namespace gmr_editor {

inline constexpr const char *kNameExistsMessage = "Name already Exists";
inline constexpr const char *kFilterHint = "Filter Effects";
inline constexpr const char *kFilterId = "##Filter Effects";
// The region the tree's rows scroll in, under the filter box.
inline constexpr const char *kLibraryRowsId = "##library_rows";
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

// Tooltip numbers of the History window's row buttons and of the export checkbox.
inline constexpr unsigned kTooltipPreviewRevision = 398;
inline constexpr unsigned kTooltipNewFromRevision = 402;
inline constexpr unsigned kTooltipSelectChanged = 403;
inline constexpr unsigned kTooltipExportCheckbox = 490;

} // namespace gmr_editor

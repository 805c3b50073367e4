// Texts the main menu bar, the toolbar and the keyboard shortcuts share: the confirm popup's
// questions, the pause notice, and the history texts of the edit actions. The functions are
// Editor methods, declared in editor.h.
#pragma once

#include <cstdint>

namespace gmr_editor {

// The confirm popup's questions, one for each kind of follow-up.
inline constexpr const char *kConfirmNewLibrary =
    "There are unsaved changes, do you want to save them before creating a new library?";
inline constexpr const char *kConfirmOpen = "There are unsaved changes, do you want to save them before opening?";
inline constexpr const char *kConfirmClose = "There are unsaved changes, do you want to save them before closing?";

// Posted when the preview is paused (menu or P).
inline constexpr const char *kPauseNoticeTitle = "Notice";
inline constexpr const char *kPauseNoticeText = "Effect preview tab is now paused, tap P again to unpause, and use N "
                                                "while paused to move forward frame by frame";

// The wait messages of the jobs the menu starts.
inline constexpr const char *kLoadingLibraryMessage = "Loading library.";
inline constexpr const char *kImportingLibraryMessage = "Importing library->";
inline constexpr const char *kSavingLibraryMessage = "Saving library...";
inline constexpr const char *kExportingSpriteDataMessage = "Exporting Sprite Data...";

// The history key every add and remove of an item records: replaying it shows or hides the item.
inline constexpr const char *kHiddenKey = "hidden";

// The layout a first start arranges its windows by.
inline constexpr const char *kDefaultLayoutName = "Modern";

// "Font Scale": 1.0, then +0.1 in single precision while below 2.1.
inline constexpr int kFontScaleCount = 11;
float FontScaleValue(int index);

// Tooltip numbers: the toolbar's buttons from New (404) to Move Down (411), in their order except
// that Cut's text comes before Copy's, and the disabled "Export Sprite Data".
inline constexpr uint32_t kTooltipNew = 404;
inline constexpr uint32_t kTooltipCut = 407;
inline constexpr uint32_t kTooltipCopy = 408;
inline constexpr uint32_t kTooltipExportDisabled = 491;

// The toolbar's window, under the menu bar.
inline constexpr const char *kToolbarWindowName = "MenuBar";

struct Editor;

// One action per key press or click: true when the latch was clear, which it no longer is.
bool TakeActionLatch(Editor &editor);

// File > Open Library, File > Save and Edit > Cut as the toolbar shares them: refused (the click
// still taken as the frame's one action) while a job or a bake runs.
void OpenLibraryAction(Editor &editor);
void SaveLibraryAction(Editor &editor);
void CutSelectionAction(Editor &editor);
// Save As with the library's own path, which also goes into the recent files.
void SaveLibraryAsAction(Editor &editor);
// Opens the library file at `path` in place of the open one, as a recent file opens: unsaved
// changes are asked about first. False when nothing happened: a job or a bake holds the library,
// or the frame's one action was taken.
bool OpenLibraryFile(Editor &editor, const char *path);

} // namespace gmr_editor

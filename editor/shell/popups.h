// The editor's general-purpose modals: the unsaved-changes question (its texts are the menu's,
// editor/shell/main_menu.h), the save-error popup and the About window, with the texts they show. The Editor methods are declared in editor.h:
// DrawConfirmPopup, DrawErrorPopup, ClosePendingPopup and DrawAboutWindow.
#pragma once

#include <cstdint>
#include <string>

namespace gmr_editor {

struct Editor;

inline constexpr const char *kConfirmPopupName = "Are you sure?##confirm";
// The error popup keeps one identity whatever title it shows.
inline constexpr const char *kErrorPopupName = "Error###error_popup";
inline constexpr const char *kErrorPopupId = "###error_popup";
inline constexpr const char *kAboutPopupName = "AboutGlimmora";

inline constexpr const char *kConfirmYesButton = "Yes##confirmyes";
inline constexpr const char *kConfirmNoButton = "No##confirmno";
inline constexpr const char *kConfirmCancelButton = "Cancel##confirmcancel";

// A save the file's write bits refused; the popup offers Save As. The file's path goes in.
inline constexpr const char *kReadOnlyFileFormat =
    "\"%s\" is read-only, so the library was not saved over it. The library stays open with your changes: use "
    "Save As to save it under another name.";
inline constexpr const char *kErrorSaveAsButton = "Save As...##errorsaveas";

// A save under "Yes" that failed: result 2, and every other failure.
inline constexpr const char *kSaveRetryError = "Could not save the file, try again!";
inline constexpr const char *kSaveNoSpaceError = "Not enough space on the disk to save the file";

inline constexpr const char *kEditorVersion = "Alpha 35";
inline constexpr const char *kAboutTitleFormat = "Glimmora Editor %s";
inline constexpr const char *kShowAboutOnStartUp = "Show on Start Up";

// The close-popups step's flags: the request, the question, the error and the Import Shape popup
// (which learns that it was closed). The caller closes the Dear ImGui popups.
void ClearModalRequests(Editor &editor);

// The title the error popup shows over the message now pending (null: "Error"), until it is
// dismissed; its posters set it with the message.
void SetErrorPopupTitle(const char *title);
// The error popup's window name: its title, then kErrorPopupId.
std::string ErrorPopupName();

// Puts the error popup's message away, as its "OK" does; the popup closes in its next frame.
void DismissErrorPopup(Editor &editor);

// Opens the error popup with kReadOnlyFileFormat for `path` and its "Save As..." button.
void ShowReadOnlyError(Editor &editor, const std::string &path);

// Posts a file job the way the menus do: pending, not done, its kind, path and message. Refused
// (false) while a job is pending or running or a bake records the library.
bool QueueFileJob(Editor &editor, int32_t kind, const char *path, const char *message);

} // namespace gmr_editor

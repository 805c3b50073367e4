// Keyboard shortcuts, the library tree's arrow keys and Escape: the texts and steps they use. The
// Editor methods are declared in editor.h: HandleShortcuts and HandleTreeNavigationKeys.
#pragma once

namespace gmr_editor {

// The zoom each of F1 to F9 sets.
inline constexpr int kPreviewZoomStepCount = 9;
extern const float kPreviewZoomSteps[kPreviewZoomStepCount];

// Frames a held arrow waits after its first step before it repeats.
inline constexpr float kTreeRepeatDelayFrames = 25.0f;

// Escape while a text field has the keyboard, which ends the field's edit: the menus and popups
// open over the topmost modal close too, unless the field is in the topmost of them (then the
// Escape ends only the edit, and the next one closes it). At the frame's end, in place of the
// tree's keys.
void CloseMenusOverTextField();

} // namespace gmr_editor

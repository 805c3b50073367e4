// Keyboard shortcuts and the library tree's arrow keys: the texts and steps they use. The Editor
// methods are declared in editor.h: HandleShortcuts and HandleTreeNavigationKeys.
#pragma once

namespace gmr_editor {

// The zoom each of F1 to F9 sets.
inline constexpr int kPreviewZoomStepCount = 9;
extern const float kPreviewZoomSteps[kPreviewZoomStepCount];

// Frames a held arrow waits after its first step before it repeats.
inline constexpr float kTreeRepeatDelayFrames = 25.0f;

} // namespace gmr_editor

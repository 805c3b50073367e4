// Rectangles of interface items by label, for tests that drive the interface with the mouse. Off
// unless a test turns it on; then each noted item keeps the rectangle of its last drawing.
#pragma once

#include <imgui.h>

namespace gmr_editor {

void EnableItemRegistry(bool on);
// Notes the last submitted item under `label` while the registry is on.
void NoteLastItem(const char *label);
// Notes a rectangle the caller measured (a row of several items) under `label`.
void NoteItemRect(const char *label, ImVec2 min, ImVec2 max);
bool ItemRegistryEnabled();
// The item's rectangle from its last frame; false when no item of that label was noted.
bool FindItemRect(const char *label, ImVec2 *min, ImVec2 *max);

} // namespace gmr_editor

// The interface frame: what Editor::DrawUI runs once per due update step, the status bar at the
// bottom of the main window, and the debug values table the frame and the loop write.
#pragma once

#include <cstdint>

namespace gmr_editor {

struct Editor;

// Room kept above the layout for the toolbar and below it for the status bar, before ui_scale.
inline constexpr float kToolbarRoom = 38.0f;
inline constexpr float kToolbarAndStatusRoom = 76.0f;
inline constexpr float kStatusBarHeight = 37.0f;
inline constexpr const char *kHostWindowName = "Glimmora Docspace";
inline constexpr const char *kStatusWindowName = "Status";
inline constexpr const char *kWaitPopupName = "Please wait...";
inline constexpr const char *kNextFrameButton = "Next Frame (N)";
// A drag-and-drop payload of the Import Library window's shape list.
inline constexpr const char *kImportShapePayload = "dragging_import_shape";

// Runs right before ImGui::NewFrame, after the platform backend and the input queue wrote the
// frame's input: tests and the benchmark set the mouse, keys and typed characters there.
struct BeforeNewFrameHook {
    void (*hook)(Editor &editor, void *user) = nullptr;
    void *user = nullptr;
};
extern BeforeNewFrameHook before_new_frame;

// Stores a value of the debug values table under its name (XXH64 of the name, seed 0).
void SetDebugValue(Editor &editor, const char *name, float value);
// The stored value, or 0 when the name has none.
float GetDebugValue(Editor &editor, const char *name);

// The status bar's texts in their order, the separators left out.
struct StatusFields {
    static constexpr uint32_t kMaxFields = 8;
    char text[kMaxFields][96];
    uint32_t count = 0;
    // "Next Frame (N)" follows the field at this index; -1 when there is no button.
    int32_t next_frame_after = -1;
};
void ComposeStatusFields(Editor &editor, StatusFields &fields);

} // namespace gmr_editor

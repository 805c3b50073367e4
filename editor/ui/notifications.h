// Notifications: the small timed message windows in the bottom right corner. The posting and
// drawing functions are members of the editor object (editor.h); this header holds their texts,
// sizes and the clock they read.
#pragma once

#include <cstdint>

#include "editor_icons.h"

namespace gmr_editor {

struct Editor;
struct CrashNotice;

inline constexpr const char *kNotificationWindowPrefix = "notification##";
inline constexpr const char *kNotificationOkButton = "OK";
inline constexpr const char *kShowRelatedPropertyButton = "Show Related Property";

// Sizes before ui_scale: the window's width, its distance from the right edge while shown, the
// room kept under the newest one, the width its text wraps at, and how far past the right edge a
// leaving window goes before it is removed (its own width, so nothing of it is left on screen).
inline constexpr float kNotificationWidth = 450.0f;
inline constexpr float kNotificationRightMargin = 500.0f;
inline constexpr float kNotificationBottomMargin = 75.0f;
inline constexpr float kNotificationWrapWidth = 430.0f;
inline constexpr float kNotificationRemoveBeyond = 450.0f;
// A new window starts this far below the bottom edge and rises into view.
inline constexpr float kNotificationStartBelow = 50.0f;
// Each frame a window covers this share of the way to its place.
inline constexpr float kNotificationApproach = 0.1f;
inline constexpr float kNotificationSlideGrowth = 1.5f;

// Lifetimes in milliseconds: a fixed part, a part per character of the body, the plain form's
// least lifetime, and the lifetimes beyond which an "OK" button is offered.
inline constexpr uint32_t kNotificationBaseMs = 1000;
inline constexpr uint32_t kNotificationPerCharacterMs = 50;
inline constexpr uint32_t kNotificationLeastPlainMs = 2500;
inline constexpr uint32_t kNotificationOkBeyondMs = 5000;
inline constexpr uint32_t kTimedNotificationOkBeyondMs = 3000;
// A notice with a button stays while the pointer is over it, and this long after it leaves.
inline constexpr uint32_t kNotificationHoverHoldMs = 1000;

// The millisecond clock notifications expire by; a null `now` reads gmr_Milliseconds. Tests and
// the benchmark step it themselves.
struct NotificationClock {
    int64_t (*now)(void *user) = nullptr;
    void *user = nullptr;
    uint32_t Read() const;
};
extern NotificationClock notification_clock;

// Posts the crash notice as a timed notification with its "Open Crash Report Folder" button; the
// crash-report check's poster unless another is set.
void PostCrashNoticeAsNotification(Editor &editor, const CrashNotice &notice);

// What "Open Crash Report Folder" runs by default: the file manager on the folder of the report.
void ShowCrashReportFolder(Editor &editor);

// The mouse is over a notification window, as Dear ImGui placed it at the frame's start: a page
// that closes at a click outside itself leaves that click to the notice.
bool MouseOverNotification();

} // namespace gmr_editor

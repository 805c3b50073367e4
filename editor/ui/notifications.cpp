// Notifications: posting, drawing and moving, removal, and the crash notice's poster.
//
// Index
//   [SECTION] Clock and screen
//   [SECTION] Posting
//   [SECTION] Drawing

#include "editor/ui/notifications.h"

#include <imgui.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "editor/files/crash_report.h"
#include "editor/files/recovery.h"
#include "editor/shell/editor.h"
#include "editor/shell/main_menu.h"
#include "editor/shell/test_seams.h"
#include "editor/ui/imgui_adapter.h"
#include "editor/ui/item_registry.h"
#include "editor/files/opener.h"
#include "editor_icons.h"

namespace gmr_editor {

//-----------------------------------------------------------------------------
// [SECTION] Clock and screen
//-----------------------------------------------------------------------------

NotificationClock notification_clock;

uint32_t NotificationClock::Read() const { return (uint32_t)(now ? now(user) : gmr_Milliseconds()); }

namespace {

// The clock wraps after 49 days; the difference keeps comparisons right across the wrap.
bool HasExpired(uint32_t expire_time, uint32_t now) { return (int32_t)(now - expire_time) > 0; }

// Dear ImGui's display size, which the windows are placed in; before the first frame has set it,
// the rendering context's, in the same units.
ImVec2 ScreenSize(const Editor &editor)
{
    if (ImGui::GetCurrentContext()) {
        const ImVec2 size = ImGui::GetIO().DisplaySize;
        if (size.x > 0.0f && size.y > 0.0f) return size;
    }
    if (editor.render_context) {
        const float scale = kiln_GetDpiScale(editor.render_context);
        if (scale > 0.0f)
            return ImVec2(kiln_ScreenWidthf(editor.render_context) / scale, kiln_ScreenHeightf(editor.render_context) / scale);
    }
    return ImVec2(0.0f, 0.0f);
}

// How long a notification stays and when it offers "OK".
struct Lifetime {
    uint32_t ms;
    uint32_t ok_beyond_ms;
};

uint64_t BodyLength(const gmr_stream &body) { return body.data && body.size > 1 ? body.size - 1 : 0; }

uint32_t LengthPart(const gmr_stream &body)
{
    return kNotificationBaseMs + (uint32_t)(kNotificationPerCharacterMs * BodyLength(body));
}

bool IsListed(const Editor &editor, uint32_t id)
{
    for (uint32_t i = 0; i < editor.notifications.size(); ++i)
        if (editor.notifications[i].id == id) return true;
    return false;
}

// The record is made in full before it is appended, so a failed append leaves nothing behind.
Notification *Post(Editor &editor, const char *icon, const char *title, Lifetime (*lifetime)(const gmr_stream &, int32_t),
                   int32_t extra_ms, const PropertyKeyEntry *property, const char *format, va_list args)
    GMR_PRINTF_FORMAT(7, 0);
Notification *Post(Editor &editor, const char *icon, const char *title, Lifetime (*lifetime)(const gmr_stream &, int32_t),
                   int32_t extra_ms, const PropertyKeyEntry *property, const char *format, va_list args)
{
    Notification record;
    memset((void *)&record, 0, sizeof(record));
    record.title.set(title);
    if (format) record.body.vappendf(format, args);
    record.icon = icon;
    const ImVec2 screen = ScreenSize(editor);
    record.target_x = record.x = screen.x - kNotificationRightMargin * editor.ui_scale;
    record.target_y = 0.0f;
    record.y = screen.y + kNotificationStartBelow;
    record.slide_speed = 1.0f;
    // 0 stands for "none posted yet" in the callers of the once forms, so it is never given out.
    if (editor.next_notification_id == 0) editor.next_notification_id = 1;
    record.id = editor.next_notification_id++;
    const uint32_t now = notification_clock.Read();
    const Lifetime life = lifetime(record.body, extra_ms);
    record.expire_time = now + life.ms;
    record.show_ok = record.expire_time - now > life.ok_beyond_ms;
    if (property) record.property_entry = *property;
    Notification *stored = editor.notifications.push_back(record);
    if (!stored) gmr__stream_free(&record.body);
    return stored;
}

Lifetime PlainLifetime(const gmr_stream &body, int32_t)
{
    const uint32_t ms = LengthPart(body);
    return {ms > kNotificationLeastPlainMs ? ms : kNotificationLeastPlainMs, kNotificationOkBeyondMs};
}

// A negative extra shortens the lifetime, down to leaving at once; it never wraps to 49 days.
Lifetime TimedLifetime(const gmr_stream &body, int32_t extra_ms)
{
    const int64_t ms = (int64_t)LengthPart(body) + extra_ms;
    return {ms > 0 ? (uint32_t)ms : 0u, kTimedNotificationOkBeyondMs};
}

Lifetime OnceLifetime(const gmr_stream &body, int32_t) { return {LengthPart(body), kNotificationOkBeyondMs}; }

} // namespace

//-----------------------------------------------------------------------------
// [SECTION] Posting
//-----------------------------------------------------------------------------

Notification *Editor::AddNotification(const char *icon, const char *title, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    Notification *posted = Post(*this, icon, title, PlainLifetime, 0, nullptr, format, args);
    va_end(args);
    return posted;
}

Notification *Editor::AddTimedNotification(int32_t extra_milliseconds, const char *icon, const char *title,
                                           const char *format, ...)
{
    va_list args;
    va_start(args, format);
    Notification *posted = Post(*this, icon, title, TimedLifetime, extra_milliseconds, nullptr, format, args);
    va_end(args);
    return posted;
}

uint32_t Editor::AddNotificationOnce(const char *icon, uint32_t id, const char *title, const char *format, ...)
{
    if (IsListed(*this, id)) return id;
    va_list args;
    va_start(args, format);
    Notification *posted = Post(*this, icon, title, OnceLifetime, 0, nullptr, format, args);
    va_end(args);
    return posted ? posted->id : id;
}

uint32_t Editor::AddPropertyNotification(const char *icon, uint32_t id, const char *property_key, const char *title,
                                         const char *format, ...)
{
    if (IsListed(*this, id)) return id;
    const PropertyKeyEntry *entry = nullptr;
    if (property_key) {
        const uint32_t index = property_key_map.get_index_by_name(property_key);
        if (index != UINT32_MAX) entry = &property_key_map.data[index];
    }
    va_list args;
    va_start(args, format);
    Notification *posted = Post(*this, icon, title, OnceLifetime, 0, entry, format, args);
    va_end(args);
    return posted ? posted->id : id;
}

void PostCrashNoticeAsNotification(Editor &editor, const CrashNotice &notice)
{
    Notification *posted = editor.AddTimedNotification((int32_t)notice.extra_milliseconds, kIconBug,
                                                       notice.title.c_str(), "%s", notice.text.c_str());
    if (posted) posted->show_crash_folder = notice.show_crash_folder;
}

void ShowCrashReportFolder(Editor &editor) { ShowFileInExplorer(editor.crash_report_path); }

void Editor::ResetNotificationLayout()
{
    const float right = ScreenSize(*this).x - kNotificationRightMargin * ui_scale;
    for (Notification &notification : notifications) {
        notification.frames_drawn = 0;
        notification.target_x = right;
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Drawing
//-----------------------------------------------------------------------------

namespace {

// A full-width button without a frame of its own.
bool FlatButton(const char *label)
{
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_BorderShadow, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    const bool pressed = ImGui::Button(label, ImVec2(-1.0f, 0.0f));
    NoteLastItem(label);
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(3);
    return pressed;
}

void DrawContent(Editor &editor, Notification &notification, uint32_t now)
{
    const float wrap = kNotificationWrapWidth * editor.ui_scale;
    ImGui::TextUnformatted(notification.icon ? notification.icon : "");
    ImGui::SameLine();
    ImGui::PushFont(editor.font_bold ? editor.font_bold : ImGui::GetFont());
    ImGui::PushTextWrapPos(wrap);
    ImGui::TextUnformatted(notification.title.c_str());
    ImGui::PopTextWrapPos();
    ImGui::PopFont();
    if (BodyLength(notification.body) > 0) {
        ImGui::PushTextWrapPos(wrap);
        ImGui::TextUnformatted(notification.body.data, notification.body.data + BodyLength(notification.body));
        ImGui::PopTextWrapPos();
    }
    if (notification.show_crash_folder && FlatButton(kOpenCrashReportFolderLabel))
        test_seams.show_crash_report_folder(editor);
    // While a job holds the library the offer stays for another press.
    if (notification.show_open_set_aside && FlatButton(kOpenSetAsideButton) &&
        OpenLibraryFile(editor, editor.set_aside_recovery.c_str()))
        notification.expire_time = now;
    if (notification.property_entry.key_hash != 0) {
        if (FlatButton(kShowRelatedPropertyButton)) {
            editor.highlighted_property = notification.property_entry;
            notification.expire_time = now;
        }
    } else if (notification.show_ok && FlatButton(kNotificationOkButton)) {
        notification.expire_time = now;
    }
}

// A notice that offers a button of its own.
bool OffersButton(const Notification &notification)
{
    return notification.show_ok || notification.show_crash_folder || notification.show_open_set_aside ||
           notification.property_entry.key_hash != 0;
}

// Whether the pointer is over the window `name` (as the last frame laid the windows out).
bool PointerOver(const char *name)
{
    const ImGuiWindow *hovered = GImGui->HoveredWindow;
    return hovered && hovered->RootWindow && strcmp(hovered->RootWindow->Name, name) == 0;
}

// A notice asks when it offers a button of its own, and warns with the warning or the crash icon.
bool AsksOrWarns(const Notification &notification)
{
    if (notification.show_crash_folder || notification.property_entry.key_hash != 0) return true;
    const char *icon = notification.icon;
    return icon && (strcmp(icon, kIconWarning) == 0 || strcmp(icon, kIconBug) == 0);
}

void WindowName(const Notification &notification, char (&name)[32])
{
    snprintf(name, sizeof(name), "%s%u", kNotificationWindowPrefix, notification.id);
}

} // namespace

// Walks from the newest record to the oldest. `above` is the top of the nearest measured newer
// window: each measured window sits directly on it, and the newest measured one sits on the
// bottom margin. A window that has left the screen is removed in the same walk, its body freed
// with it; the walk goes backwards, so the records still to visit keep their places and the
// survivors their order.
void Editor::DrawNotifications()
{
    if (notifications_drawn_frame == ImGui::GetFrameCount()) return;
    notifications_drawn_frame = ImGui::GetFrameCount();
    const ImVec2 screen = ScreenSize(*this);
    const uint32_t now = notification_clock.Read();
    const float remove_beyond = screen.x + kNotificationRemoveBeyond * ui_scale;
    float above = 0.0f;
    bool have_above = false;
    for (uint32_t i = notifications.size(); i-- > 0;) {
        Notification &notification = notifications[i];
        char name[32];
        WindowName(notification, name);
        // A notice with a button does not leave from under the pointer: the click meant for its
        // button would land on whatever lies beneath. It stays a moment after the pointer leaves.
        // One dismissed (its time set to now) or already leaving goes on leaving.
        const int32_t left_ms = (int32_t)(notification.expire_time - now);
        if (left_ms > 0 && left_ms < (int32_t)kNotificationHoverHoldMs && OffersButton(notification) && PointerOver(name))
            notification.expire_time = now + kNotificationHoverHoldMs;
        if (notification.frames_drawn > 1) {
            notification.x += (notification.target_x - notification.x) * kNotificationApproach;
            notification.y += (notification.target_y - notification.y) * kNotificationApproach;
            if (HasExpired(notification.expire_time, now)) {
                notification.x += notification.slide_speed;
                notification.slide_speed *= kNotificationSlideGrowth;
            }
            if (notification.x > remove_beyond) {
                gmr__stream_free(&notification.body);
                memmove((void *)(notifications.data + i), (const void *)(notifications.data + i + 1),
                        (size_t)(notifications.size() - i - 1) * sizeof(Notification));
                notifications.current_size -= 1;
                continue;
            }
        }

        ImGui::SetNextWindowPos(ImVec2(notification.x, notification.y), ImGuiCond_Always, ImVec2(0.0f, 0.0f));
        ImGui::SetNextWindowSize(ImVec2(kNotificationWidth * ui_scale, 0.0f), ImGuiCond_Always);
        // Placed every frame, so nothing of them is worth keeping in "imgui.ini".
        const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove |
                                       ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                                       ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoFocusOnAppearing |
                                       ImGuiWindowFlags_NoSavedSettings;
        if (ImGui::Begin(name, nullptr, flags)) {
            // Drawn inside a modal page (the About page), a notice takes no click while the page
            // has the focus: a press on it gives it the focus first, so that its buttons take the
            // click and the page stays open.
            ImGuiWindow *window = ImGui::GetCurrentWindow();
            if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) && ImGui::GetCurrentContext()->HoveredWindow == window &&
                ImGui::GetCurrentContext()->NavWindow != window)
                ImGui::FocusWindow(window);
            DrawContent(*this, notification, now);
        }

        // Dear ImGui knows the fitted height from the second frame on.
        const float height = ImGui::GetWindowSize().y;
        const int32_t frames_before = notification.frames_drawn++;
        if (frames_before >= 1) {
            notification.target_y = have_above ? above - height
                                               : screen.y - (kNotificationBottomMargin * ui_scale + height);
            above = notification.target_y;
            have_above = true;
        }
        ImGui::End();
    }
}

bool MouseOverNotification()
{
    const ImGuiWindow *hovered = ImGui::GetCurrentContext()->HoveredWindow;
    return hovered && strncmp(hovered->RootWindow->Name, kNotificationWindowPrefix, strlen(kNotificationWindowPrefix)) == 0;
}

// A page (the About page at a start, a help page) or a popup drawn after the notifications, or
// opened over them, would hide what a notice asks or warns of: a recovery notice posted at a
// start lay under the About page. Oldest first, so the newest ends in front.
void Editor::RaiseUrgentNotifications()
{
    for (const Notification &notification : notifications) {
        if (!AsksOrWarns(notification)) continue;
        char name[32];
        WindowName(notification, name);
        BringWindowToFront(name);
    }
}

} // namespace gmr_editor

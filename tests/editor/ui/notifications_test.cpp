// Notifications on a Dear ImGui context without a renderer: lifetimes and "OK" thresholds, the
// once forms, the property button, stacking and sliding frame by frame on a clock the test moves,
// removal (several in one frame, order kept) and the layout reset after a scale change.

#include <gtest/gtest.h>

#include <imgui.h>

#include <string>

#include "editor/files/crash_report.h"
#include "editor/shell/editor.h"
#include "editor/shell/test_seams.h"
#include "editor/ui/imgui_adapter.h"
#include "editor/ui/item_registry.h"
#include "editor/ui/notifications.h"
#include "editor_fixture.h"
#include "headless_imgui.h"
#include "editor_icons.h"

namespace {

using gmr_editor::Notification;

class NotificationTest : public EditorTest
{
protected:
    FakeClock clock; // in milliseconds here
    ImGuiContext *imgui = nullptr;
    gmr_editor::TestSeams saved_seams = gmr_editor::test_seams;

    void SetUp() override
    {
        EditorTest::SetUp();
        imgui = CreateHeadlessImGui(editor->layout);
        editor->ui_scale = 1.0f;
        clock.now = 100000;
        gmr_editor::notification_clock = {FakeClock::Read, &clock};
        gmr_editor::EnableItemRegistry(true);
    }

    void TearDown() override
    {
        gmr_editor::EnableItemRegistry(false);
        gmr_editor::test_seams = saved_seams;
        gmr_editor::notification_clock = {};
        ImGui::DestroyContext(imgui);
        EditorTest::TearDown();
    }

    // One interface frame of 16 ms with the mouse where the test put it.
    void Frame(int count = 1)
    {
        for (int i = 0; i < count; ++i) {
            clock.now += 16;
            ImGui::NewFrame();
            editor->DrawNotifications();
            ImGui::Render();
        }
    }

    uint32_t Lifetime(const Notification &n) const { return n.expire_time - (uint32_t)clock.now; }

    static ImGuiWindow *WindowOf(const Notification &n)
    {
        return ImGui::FindWindowByName((std::string(gmr_editor::kNotificationWindowPrefix) + std::to_string(n.id)).c_str());
    }

    // Presses and releases the left button over a noted item.
    void Click(const char *label)
    {
        ImVec2 min, max;
        ASSERT_TRUE(gmr_editor::FindItemRect(label, &min, &max)) << label;
        ImGuiIO &io = ImGui::GetIO();
        io.MousePos = ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f);
        Frame();
        io.MouseDown[0] = true;
        Frame();
        io.MouseDown[0] = false;
        Frame();
    }

    // Frames until the list shrinks below `size`; the frames it took, or -1 after `limit`.
    int FramesUntilFewerThan(uint32_t size, int limit = 200)
    {
        for (int i = 1; i <= limit; ++i) {
            Frame();
            if (editor->notifications.size() < size) return i;
        }
        return -1;
    }
};

// The lifetime grows by 50 ms a character; each form has its own least lifetime and "OK" threshold.
TEST_F(NotificationTest, LifetimesAndOkThresholdsFollowTheForm)
{
    const std::string c31(31, 'a'), c80(80, 'b'), c81(81, 'c');
    struct Case {
        const char *form;
        int32_t extra;
        const std::string *body;
        uint32_t lifetime;
        bool ok;
    };
    const std::string empty;
    const Case cases[] = {
        {"plain", 0, &empty, 2500, false}, {"plain", 0, &c31, 2550, false}, {"plain", 0, &c80, 5000, false},
        {"plain", 0, &c81, 5050, true},    {"timed", 2000, &empty, 3000, false}, {"timed", 2001, &empty, 3001, true},
        {"timed", 5000, &c31, 7550, true}, {"timed", -1200, &c31, 1350, false},  {"timed", -5000, &empty, 0, false},
        {"once", 0, &empty, 1000, false},  {"once", 0, &c81, 5050, true},
        {"property", 0, &empty, 1000, false},
    };
    for (const Case &c : cases) {
        const std::string form = c.form;
        if (form == "plain")
            editor->AddNotification("i", "Title", "%s", c.body->c_str());
        else if (form == "timed")
            editor->AddTimedNotification(c.extra, "i", "Title", "%s", c.body->c_str());
        else if (form == "once")
            editor->AddNotificationOnce("i", 0, "Title", "%s", c.body->c_str());
        else
            editor->AddPropertyNotification("i", 0, "no.such.key", "Title", "%s", c.body->c_str());
        const Notification &n = editor->notifications.back();
        EXPECT_EQ(Lifetime(n), c.lifetime) << c.form << " with " << c.body->size() << " characters";
        EXPECT_EQ(n.show_ok, c.ok) << c.form << " with " << c.body->size() << " characters";
    }
}

// A new record sits below the screen at the right column, unmeasured, with its own fresh id; the
// title is copied and cut to 255 characters, the body formatted.
TEST_F(NotificationTest, PostingCopiesTheTextsAndStartsBelowTheScreen)
{
    const std::string long_title(300, 't');
    const char *icon = gmr_editor::kIconBug;
    Notification *first = editor->AddNotification(icon, long_title.c_str(), "%d shapes were scaled to %s.", 3, "fit");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->title.length(), 255u);
    EXPECT_EQ(first->title.size, 256u);
    EXPECT_EQ(std::string(first->title.c_str()), long_title.substr(0, 255));
    EXPECT_STREQ(first->body.data, "3 shapes were scaled to fit.");
    EXPECT_EQ(first->icon, icon);
    EXPECT_EQ(first->x, 1280.0f - 500.0f);
    EXPECT_EQ(first->target_x, first->x);
    EXPECT_EQ(first->y, 720.0f + 50.0f);
    EXPECT_EQ(first->target_y, 0.0f);
    EXPECT_EQ(first->slide_speed, 1.0f);
    EXPECT_EQ(first->frames_drawn, 0);
    EXPECT_FALSE(first->show_crash_folder);
    EXPECT_EQ(first->property_entry.key_hash, 0u);
    const uint32_t first_id = first->id;
    EXPECT_NE(first_id, 0u) << "0 is what once-callers hold before their first post";
    const uint32_t second_id = editor->AddNotification(icon, "Second", "%s", "")->id;
    EXPECT_EQ(second_id, first_id + 1);
    EXPECT_EQ(editor->notifications.size(), 2u);
}

// The once forms post nothing while their id is listed and a new notification once it is gone;
// an unrelated notification never swallows a caller's first post.
TEST_F(NotificationTest, OnceFormsPostNothingWhileTheirIdIsListed)
{
    editor->AddNotification("i", "Unrelated", "%s", "");
    const uint32_t id = editor->AddNotificationOnce("i", 0, "Paused", "%s", "Press space to play.");
    EXPECT_NE(id, 0u);
    ASSERT_EQ(editor->notifications.size(), 2u);
    EXPECT_EQ(editor->AddNotificationOnce("i", id, "Paused", "%s", "again"), id);
    EXPECT_EQ(editor->AddPropertyNotification("i", id, "no.such.key", "Paused", "%s", "again"), id);
    EXPECT_EQ(editor->notifications.size(), 2u);

    // Both leave; then the same call shows a new one under a new id.
    for (Notification &n : editor->notifications) n.expire_time = (uint32_t)clock.now;
    ASSERT_GT(FramesUntilFewerThan(1), 0);
    const uint32_t again = editor->AddNotificationOnce("i", id, "Paused", "%s", "Press space to play.");
    EXPECT_NE(again, id);
    EXPECT_EQ(editor->notifications.size(), 1u);
}

// A known property key gives the property button, which opens the row and starts the slide; an
// unknown key gives a notification without it.
TEST_F(NotificationTest, PropertyButtonCopiesTheEntryAndEndsTheNotification)
{
    gmr_editor::PropertyKeyEntry entry{};
    entry.group_index = 2;
    entry.row_index = 7;
    entry.key_hash = 0x1234abcdull;
    entry.force_key_hash = 0x5678ull;
    editor->property_key_map.insert_by_name("emitter.base_size", entry);

    editor->AddPropertyNotification("i", 0, "missing.key", "Missing", "%s", "");
    EXPECT_EQ(editor->notifications.back().property_entry.key_hash, 0u);
    editor->AddPropertyNotification("i", 0, "emitter.base_size", "Size", "%s", "This property cannot be opened here.");
    const Notification &n = editor->notifications.back();
    EXPECT_EQ(n.property_entry.key_hash, entry.key_hash);
    EXPECT_EQ(n.property_entry.row_index, 7u);

    Frame(60); // settled, so the button stays under the pointer
    Click(gmr_editor::kShowRelatedPropertyButton);
    EXPECT_EQ(editor->highlighted_property.key_hash, entry.key_hash);
    EXPECT_EQ(editor->highlighted_property.force_key_hash, 0x5678ull);
    EXPECT_EQ(editor->notifications.back().expire_time, (uint32_t)clock.now) << "it leaves from now on";
    ImVec2 min, max;
    EXPECT_FALSE(gmr_editor::FindItemRect(gmr_editor::kNotificationOkButton, &min, &max))
        << "a property notification offers no OK";
}

// "OK" ends a long notification early; the crash notice's folder button calls its hook and leaves
// the notice in place.
TEST_F(NotificationTest, OkEndsANotificationAndTheCrashFolderButtonKeepsIt)
{
    static int folder_shown = 0;
    folder_shown = 0;
    gmr_editor::test_seams.show_crash_report_folder = [](gmr_editor::Editor &) { ++folder_shown; };
    gmr_editor::CrashNotice notice{gmr_editor::kCrashNoticeTitle, "A report was saved.", 3600000, true};
    gmr_editor::PostCrashNoticeAsNotification(*editor, notice);
    ASSERT_EQ(editor->notifications.size(), 1u);
    const Notification &crash = editor->notifications[0];
    EXPECT_TRUE(crash.show_crash_folder);
    EXPECT_TRUE(crash.show_ok);
    EXPECT_STREQ(crash.title.c_str(), "GmrEditor crashed last time it ran");
    EXPECT_EQ(Lifetime(crash), 1000u + 50u * 19u + 3600000u);

    Frame(60);
    Click(gmr_editor::kOpenCrashReportFolderLabel);
    EXPECT_EQ(folder_shown, 1);
    Frame(30);
    ASSERT_EQ(editor->notifications.size(), 1u);
    EXPECT_EQ(editor->notifications[0].slide_speed, 1.0f) << "the notice has not started to leave";

    Click(gmr_editor::kNotificationOkButton);
    EXPECT_GT(FramesUntilFewerThan(1), 0);
    EXPECT_EQ(folder_shown, 1);
}

// A notice that offers a button stays while the pointer rests on it past its time, and its button
// still takes the click; one without a button leaves from under the pointer as before, and a held
// notice leaves once the pointer has gone.
TEST_F(NotificationTest, ANoticeWithAButtonStaysUnderThePointerPastItsTime)
{
    struct Case {
        const char *name;
        int32_t extra_ms;    // a timed notice's extra lifetime: beyond 2,000 ms it offers "OK"
        bool pointer_stays;  // over the notice until the end, or away once its time has passed
        bool stays;
    };
    const Case cases[] = {
        {"OK, the pointer resting on it", 3000, true, true},
        {"no button, the pointer resting on it", 1000, true, false},
        {"OK, the pointer gone after its time", 3000, false, false},
    };
    ImGuiIO &io = ImGui::GetIO();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        editor->AddTimedNotification(c.extra_ms, "i", "Exported", "%s", "");
        ASSERT_EQ(editor->notifications.size(), 1u);
        Frame(60);
        Notification &n = editor->notifications[0];
        ASSERT_EQ(n.show_ok, c.extra_ms > 2000);
        ImGuiWindow *window = WindowOf(n);
        ASSERT_NE(window, nullptr);
        io.MousePos = ImVec2(window->Pos.x + window->Size.x * 0.5f, window->Pos.y + window->Size.y * 0.5f);
        Frame(2);
        // Half a second before its time, then two seconds of frames with the pointer on it.
        clock.now = (int64_t)n.expire_time - 500;
        Frame(125);
        if (!c.pointer_stays) {
            io.MousePos = ImVec2(10.0f, 10.0f);
            Frame();
        }
        if (!c.stays) {
            EXPECT_GT(FramesUntilFewerThan(1), 0) << "it left";
            continue;
        }
        ASSERT_EQ(editor->notifications.size(), 1u);
        EXPECT_EQ(editor->notifications[0].x, editor->notifications[0].target_x) << "not leaving";
        EXPECT_EQ(editor->notifications[0].slide_speed, 1.0f);
        Click(gmr_editor::kNotificationOkButton);
        EXPECT_GT(FramesUntilFewerThan(1), 0) << "OK took the click";
    }
}

// Three posted in one frame: measured on the second frame, the newest settles 75 above the
// bottom and each older one sits directly on the next newer one. When the lowest leaves the
// others keep their slots until it is removed, then drop into place.
TEST_F(NotificationTest, NotificationsStackNewestLowestAndDropWhenTheLowestLeaves)
{
    for (const char *title : {"Oldest", "Middle", "Newest"}) editor->AddNotification("i", title, "%s", "");
    Frame();
    for (const Notification &n : editor->notifications) {
        EXPECT_EQ(n.frames_drawn, 1);
        EXPECT_EQ(n.target_y, 0.0f) << "not measured before its second frame";
        EXPECT_EQ(n.y, 770.0f) << "nothing moves before it is measured";
    }
    Frame();
    const Notification *n = editor->notifications.data;
    const float h0 = WindowOf(n[0])->Size.y, h1 = WindowOf(n[1])->Size.y, h2 = WindowOf(n[2])->Size.y;
    ASSERT_GT(h2, 0.0f);
    EXPECT_EQ(n[2].target_y, 720.0f - (75.0f + h2));
    EXPECT_EQ(n[1].target_y, n[2].target_y - h1);
    EXPECT_EQ(n[0].target_y, n[1].target_y - h0);

    // They rise: a tenth of the way each frame.
    const float y_before = n[2].y;
    Frame();
    EXPECT_NEAR(n[2].y, y_before + (n[2].target_y - y_before) * 0.1f, 1e-3f);
    Frame(100);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(n[i].y, n[i].target_y, 0.5f);
        EXPECT_NEAR(WindowOf(n[i])->Pos.y, n[i].y, 0.5f);
        EXPECT_EQ(WindowOf(n[i])->Pos.x, 780.0f);
        EXPECT_EQ(WindowOf(n[i])->Size.x, 450.0f);
    }

    // The newest leaves, faster each frame; the others hold their slots meanwhile.
    const float slots[2] = {n[0].target_y, n[1].target_y};
    editor->notifications[2].expire_time = (uint32_t)clock.now;
    Frame(2);
    EXPECT_GT(n[2].x, 780.0f);
    EXPECT_EQ(n[2].slide_speed, 1.5f * 1.5f);
    uint32_t size = editor->notifications.size();
    while (size == 3 && n[2].x <= 1280.0f + 450.0f - 1e-3f) {
        EXPECT_EQ(n[0].target_y, slots[0]);
        EXPECT_EQ(n[1].target_y, slots[1]);
        Frame();
        size = editor->notifications.size();
    }
    EXPECT_EQ(size, 2u) << "removed once past the right edge by its width";
    EXPECT_STREQ(n[0].title.c_str(), "Oldest");
    EXPECT_STREQ(n[1].title.c_str(), "Middle");
    Frame();
    EXPECT_EQ(n[1].target_y, 720.0f - (75.0f + h1)) << "the newest left drops to the bottom slot";
    EXPECT_EQ(n[0].target_y, n[1].target_y - h0);
}

// Every record that leaves the screen in a frame is removed in that frame, its body freed once
// (the fixture's leak check and the allocator see to that), and the others keep their order.
TEST_F(NotificationTest, AllRecordsLeavingInOneFrameAreRemovedTogetherInOrder)
{
    for (const char *title : {"A", "B", "C", "D", "E"}) editor->AddNotification("i", title, "body of %s", title);
    Frame(3);
    // B and D leave together; everything else stays.
    editor->notifications[1].expire_time = (uint32_t)clock.now;
    editor->notifications[3].expire_time = (uint32_t)clock.now;
    const int frames = FramesUntilFewerThan(5);
    ASSERT_GT(frames, 0);
    ASSERT_EQ(editor->notifications.size(), 3u) << "both left in the same frame";
    const char *kept[] = {"A", "C", "E"};
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_STREQ(editor->notifications[i].title.c_str(), kept[i]);
        EXPECT_EQ(std::string(editor->notifications[i].body.data), std::string("body of ") + kept[i]);
    }
    // The rest leave together too, the list ends empty and a fresh post still works.
    for (Notification &n : editor->notifications) n.expire_time = (uint32_t)clock.now;
    ASSERT_GT(FramesUntilFewerThan(3), 0);
    EXPECT_EQ(editor->notifications.size(), 0u);
    Frame();
    editor->AddNotification("i", "After", "%s", "");
    Frame(2);
    EXPECT_EQ(editor->notifications.size(), 1u);
}

// A new scale sends every window to the new right column and measures it again: unmeasured for
// one frame, re-stacked on the second, nothing removed.
TEST_F(NotificationTest, ResetAfterAScaleChangeMovesAndRestacksEveryWindow)
{
    editor->AddTimedNotification(60000, "i", "Older", "%s", "");
    editor->AddTimedNotification(60000, "i", "Newer", "%s", "");
    Frame(60);
    editor->ui_scale = 1.5f;
    editor->ResetNotificationLayout();
    const Notification *n = editor->notifications.data;
    const float old_targets[2] = {n[0].target_y, n[1].target_y};
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(n[i].frames_drawn, 0);
        EXPECT_EQ(n[i].target_x, 1280.0f - 750.0f);
    }
    Frame();
    EXPECT_EQ(n[1].target_y, old_targets[1]) << "no new place before it is measured again";
    Frame();
    EXPECT_EQ(n[1].target_y, 720.0f - (75.0f * 1.5f + WindowOf(n[1])->Size.y));
    EXPECT_EQ(n[0].target_y, n[1].target_y - WindowOf(n[0])->Size.y);
    EXPECT_NE(n[0].target_y, old_targets[0]);
    Frame(100);
    EXPECT_NEAR(n[0].x, 530.0f, 0.5f);
    EXPECT_EQ(WindowOf(n[0])->Size.x, 675.0f);
    EXPECT_EQ(editor->notifications.size(), 2u);
}

} // namespace

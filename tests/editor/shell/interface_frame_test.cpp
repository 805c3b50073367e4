// The interface frame without a renderer: the status bar's texts, the mouse-warp absorber, the
// deferred close, pending layouts, the first-row selection and the crash notice's first frame.

#include <gtest/gtest.h>

#include <imgui.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "editor/files/crash_report.h"
#include "editor/shell/interface_frame.h"
#include "editor_fixture.h"

namespace {

using gmr_editor::StatusFields;

std::vector<std::string> Texts(const StatusFields &fields)
{
    return std::vector<std::string>(fields.text, fields.text + fields.count);
}

TEST_F(FrameLoopTest, StatusBarTextsFollowThePreviewState)
{
    struct Case {
        const char *name;
        int32_t autoplay_seconds;
        bool trail_mode;
        int32_t trail_timeout;
        bool file_job;
        int32_t tab;
        bool paused;
        std::vector<std::string> texts;
        int32_t next_frame_after;
    };
    const Case cases[] = {
        {"autoplay every n seconds", 5, false, 0, false, 0, false, {"Autoplay Effect: Every 5 seconds", "FPS: 42"}, -1},
        {"trail mode counting down", 0, true, 3, false, 0, false,
         {"Autoplay Effect: Disabled", "Trail Mode Active (Timeout: 3)", "FPS: 42"}, -1},
        {"paused with nothing playing", -1, true, 0, false, 0, true,
         {"Autoplay Effect: When Effect Ends", "Trail Mode Active", "PAUSED"}, 2},
        {"a file job hides the preview's fields", -1, false, 0, true, 0, true,
         {"Autoplay Effect: When Effect Ends", "FPS: 42"}, -1},
        {"another preview tab", 2, false, 0, false, 1, true, {"Autoplay Effect: Every 2 seconds", "FPS: 42"}, -1},
    };
    editor->frames_per_second = 42;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        editor->autoplay_seconds = c.autoplay_seconds;
        editor->preview_trail_mode = c.trail_mode;
        editor->trail_mode_timeout = c.trail_timeout;
        editor->file_job.state = c.file_job ? gmr_editor::file_job_posted : gmr_editor::file_job_idle;
        editor->active_preview_tab = c.tab;
        editor->preview_paused = c.paused;
        StatusFields fields;
        gmr_editor::ComposeStatusFields(*editor, fields);
        EXPECT_EQ(Texts(fields), c.texts);
        EXPECT_EQ(fields.next_frame_after, c.next_frame_after);
    }
}

int close_calls = 0;
void CountClose(GLFWwindow *) { ++close_calls; }

// A close that arrives while the file job runs is carried out on the first frame after it ends.
TEST_F(FrameLoopTest, CloseWaitsForTheFileJob)
{
    gmr_editor::test_seams.window_close_callback = CountClose;
    close_calls = 0;
    std::atomic<bool> finish{false};
    editor->file_job.thread = std::thread([&finish] {
        while (!finish.load()) std::this_thread::yield();
    });
    editor->close_requested = true;
    editor->DrawUI();
    editor->DrawUI();
    EXPECT_EQ(close_calls, 0);
    EXPECT_TRUE(editor->close_requested.load());

    finish = true;
    editor->file_job.thread.join();
    editor->DrawUI();
    EXPECT_EQ(close_calls, 1);
    EXPECT_FALSE(editor->close_requested.load());
    editor->DrawUI();
    EXPECT_EQ(close_calls, 1);
}

// A pending layout is applied from the layouts table before the windows; an unknown name is
// dropped without a word. Either way nothing stays pending.
TEST_F(FrameLoopTest, PendingLayoutIsAppliedOrDropped)
{
    gmr_editor::WindowLayout layout{};
    layout.name.set("Wide Preview");
    const char text[] = "[GmrLayout][Panes]\nSplit0=0.3\n";
    layout.ini_text.reserve(sizeof(text));
    memcpy(layout.ini_text.data, text, sizeof(text));
    layout.ini_text.size = sizeof(text);
    editor->window_layouts.insert_by_name("Wide Preview", layout);

    editor->pending_layout.set("No Such Layout");
    editor->DrawUI();
    EXPECT_EQ(editor->pending_layout.size, 0u);
    EXPECT_NE(editor->layout.nodes[0].ratio, 0.3f);

    editor->pending_layout.set("Wide Preview");
    editor->DrawUI();
    EXPECT_EQ(editor->pending_layout.size, 0u);
    EXPECT_FLOAT_EQ(editor->layout.nodes[0].ratio, 0.3f);
}

// The first frame with library rows and no selection selects the row at the cursor, which plays
// it; once only, so a later deselect stays.
TEST_F(FrameLoopTest, FirstFrameWithRowsPlaysTheRowAtTheCursor)
{
    editor->DrawUI(); // no library yet: nothing to select, and no latch
    EXPECT_FALSE(editor->first_row_selected);

    gmr_effect_descriptor *first = AddEffect();
    AddEffect();
    editor->EnsureItemStates(editor->current_library);
    editor->DrawUI();
    EXPECT_EQ(editor->tree_selection, first);
    EXPECT_EQ(editor->selected_effect, first);
    uint32_t playing = 0;
    gmr_GetStageActiveEffects(editor->preview_stage, &playing);
    EXPECT_EQ(playing, 1u);

    editor->selected_effect = editor->tree_selection = nullptr;
    editor->DrawUI();
    EXPECT_EQ(editor->tree_selection, nullptr);
}

int notices_posted = 0;
void CountNotice(gmr_editor::Editor &, const gmr_editor::CrashNotice &) { ++notices_posted; }

// The crash notice waits for the start-up load and is posted once.
TEST_F(FrameLoopTest, CrashNoticeWaitsForTheFileJobAndIsPostedOnce)
{
    gmr_editor::SetCrashNoticePoster(CountNotice);
    notices_posted = 0;
    editor->crash_notice_pending = 1;
    editor->crash_report_name = "crash.zip";
    // A job counted as running: the start step leaves it alone.
    editor->file_job.state = gmr_editor::file_job_posted;
    editor->file_job.kind = gmr_editor::file_job_export_sprite_data;
    editor->job_busy = 1;
    editor->DrawUI();
    EXPECT_EQ(notices_posted, 0);
    editor->file_job.state = gmr_editor::file_job_idle;
    editor->job_busy = 0;
    editor->DrawUI();
    editor->DrawUI();
    EXPECT_EQ(notices_posted, 1);
    gmr_editor::SetCrashNoticePoster(nullptr);
}

} // namespace

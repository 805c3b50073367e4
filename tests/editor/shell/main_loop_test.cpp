// The frame loop's timing on a clock the test steps, without a renderer: each frame runs the loop's
// clocks and its frame body (the interface drawn headless).

#include <gtest/gtest.h>

#include <imgui.h>

#include <cmath>
#include <string>
#include <vector>

#include "editor/shell/editor.h"
#include "editor/shell/test_seams.h"
#include "editor/ui/imgui_adapter.h"
#include "editor/shell/interface_frame.h"
#include "editor/shell/main_loop.h"
#include "editor_fixture.h"

namespace {

// Display rate against update rate: at most four interface passes a frame; in the fixed modes the
// stage moves once in a frame with steps, by steps x ms_per_update, and not at all without; in the
// variable mode it moves once every frame by the frame time.
TEST_F(FrameLoopTest, InterfacePassesAndStageAdvancesFollowTheRates)
{
    struct Case {
        const char *name;
        double display_hz;
        float updates_per_second;
        int32_t update_mode;
        int frames;
        uint32_t expected_steps; // over all frames, fixed modes only
    };
    const Case cases[] = {
        {"144 Hz display, 60 updates", 144.0, 60.0f, 1, 144 * 3, 180},
        {"30 Hz display, 60 updates", 30.0, 60.0f, 1, 60, 120},
        {"60 Hz display, 60 updates", 60.0, 60.0f, 2, 120, 120},
        {"75 Hz display, 30 updates", 75.0, 30.0f, 3, 150, 60},
        {"4 Hz display, 60 updates (capped)", 4.0, 60.0f, 1, 8, 32},
        {"144 Hz display, variable step", 144.0, 60.0f, 0, 144, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        editor->update_mode = c.update_mode;
        SetRate(c.updates_per_second);
        const int64_t frame_us = (int64_t)std::llround(1000000.0 / c.display_hz);
        uint32_t steps = 0, frames_without_steps = 0;
        const int imgui_frames_before = ImGui::GetFrameCount();
        for (int i = 0; i < c.frames; ++i) {
            const gmr_editor::FrameRecord &frame = Frame(frame_us);
            ASSERT_LE(frame.update_steps, 4u);
            steps += frame.update_steps;
            frames_without_steps += frame.update_steps == 0;
            if (c.update_mode == 0) {
                ASSERT_EQ(frame.preview_advances, 1u);
                EXPECT_NEAR(frame.preview_advance_ms, frame_us / 1000.0, 1e-3);
            } else if (frame.update_steps > 0) {
                ASSERT_EQ(frame.preview_advances, 1u);
                EXPECT_NEAR(frame.preview_advance_ms, frame.update_steps * editor->ms_per_update, 1e-3);
            } else {
                EXPECT_EQ(frame.preview_advances, 0u);
            }
        }
        EXPECT_EQ(ImGui::GetFrameCount() - imgui_frames_before, (int)steps) << "one interface pass per step";
        if (c.update_mode != 0) {
            EXPECT_NEAR((double)steps, (double)c.expected_steps, 1.0);
        }
        if (c.display_hz > c.updates_per_second) {
            EXPECT_GT(frames_without_steps, 0u);
        }
    }
}

// Paused in a fixed mode: a pending refresh renders without moving the stage, a step moves it by
// exactly one update length, and nothing else moves it.
TEST_F(FrameLoopTest, PausedPreviewRefreshesAndStepsWithoutPlaying)
{
    editor->update_mode = 1;
    editor->preview_paused = true;
    editor->refresh_frames = 3;
    const int64_t frame_us = 16667;
    std::vector<double> lengths;
    for (int i = 0; i < 6; ++i) {
        const gmr_editor::FrameRecord &frame = Frame(frame_us);
        if (frame.preview_advances) lengths.push_back(frame.preview_advance_ms);
    }
    EXPECT_EQ(editor->refresh_frames, 0);
    ASSERT_EQ(lengths.size(), 3u);
    for (double length : lengths) EXPECT_EQ(length, 0.0);

    editor->step_frame = true;
    const gmr_editor::FrameRecord &stepped = Frame(frame_us);
    ASSERT_EQ(stepped.preview_advances, 1u);
    EXPECT_NEAR(stepped.preview_advance_ms, editor->ms_per_update, 1e-4);
    EXPECT_EQ(Frame(frame_us).preview_advances, 0u);
}

// The editor tick: one per frame at most, and a frame owing two or more drops the backlog.
TEST_F(FrameLoopTest, EditorTickRunsOncePerFrameAndDropsItsBacklog)
{
    struct Case {
        const char *name;
        int64_t frame_us;
        int frames;
        uint32_t ticks;
    };
    const Case cases[] = {
        {"144 Hz for a second", 6944, 144, 60},
        {"30 Hz: every frame owes two", 33333, 30, 30},
        {"a five-second stall", 5000000, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        editor->editor_ticks = 0;
        editor->editor_tick_clock = 0;
        for (int i = 0; i < c.frames; ++i) Frame(c.frame_us);
        EXPECT_NEAR((double)editor->editor_ticks, (double)c.ticks, 1.0);
        EXPECT_LT(editor->editor_tick_clock, 2.0f * editor->us_per_update);
    }
}

// The Export window's animation frame steps every 16,666.666 µs of frame time, one at most per
// frame, wrapping from the last frame to the first; with the window not playing the clock rests.
TEST_F(FrameLoopTest, ExportFrameStepsEverySixtiethOfASecond)
{
    gmr_effect_descriptor *effect = AddEffect();
    editor->selected_effect = effect;
    gmr_animation_settings &settings = editor->current_library->animation_settings[effect->animation_settings];
    settings.frames = 4;
    settings.current_frame = 1;
    editor->active_preview_tab = 1;
    editor->animation_playing = true;
    // The only window of the headless frame would take focus and the view back.
    gmr_editor::test_seams.draw_preview_window = [](gmr_editor::Editor &) {};
    // The Export window would record the out-of-date effect on the bake thread; only the clock is tested.
    gmr_editor::test_seams.draw_animation_window = [](gmr_editor::Editor &) {};

    uint32_t steps = 0;
    for (int i = 0; i < 144; ++i) { // one second at 144 Hz
        const uint32_t before = settings.current_frame;
        Frame(6944);
        if (settings.current_frame == before) continue;
        ++steps;
        ASSERT_EQ(settings.current_frame, before == 4 ? 1u : before + 1) << "one frame at most, 1 after 4";
    }
    EXPECT_NEAR((double)steps, 60.0, 1.0);

    settings.current_frame = 1;
    Frame(200000); // a long frame still steps once
    EXPECT_EQ(settings.current_frame, 2u);
    EXPECT_GT(editor->animation_frame_clock, gmr_editor::kExportFrameStepUs);

    editor->animation_playing = false;
    Frame(6944);
    EXPECT_EQ(editor->animation_frame_clock, 0.0f);
    EXPECT_EQ(settings.current_frame, 2u);
}

int staged_frames = 0;
void CountStaging(gmr_editor::Editor &, uint32_t) { ++staged_frames; }

// The live preview's staging copies run every frame, but not while a request waits in the slot
// or a job loads a library.
TEST_F(FrameLoopTest, StagingWaitsForRequestsAndLoads)
{
    gmr_editor::test_seams.copy_ribbon_staging = CountStaging;
    staged_frames = 0;
    Frame(16667);
    EXPECT_EQ(staged_frames, 1);

    editor->file_job.library_loading = 1;
    Frame(16667);
    EXPECT_EQ(staged_frames, 1);
    editor->file_job.library_loading = 0;

    // The barrier is served inside a frame's interface pass; until then no frame stages.
    ASSERT_TRUE(editor->PostBarrierRequest());
    int pending_frames = 0;
    while (editor->ReadRequestSlot().code != gmr_editor::request_none && pending_frames < 10) {
        const int before = staged_frames;
        Frame(16667);
        ++pending_frames;
        if (editor->ReadRequestSlot().code != gmr_editor::request_none) {
            EXPECT_EQ(staged_frames, before);
        }
    }
    EXPECT_GE(pending_frames, 2);
    const int before = staged_frames;
    Frame(16667);
    EXPECT_EQ(staged_frames, before + 1);
}

// Space clears the selection while it is held, unless Dear ImGui wants text input.
TEST_F(FrameLoopTest, SpaceHeldDeselects)
{
    gmr_effect_descriptor *effect = AddEffect();
    ImGuiIO &io = ImGui::GetIO();
    io.KeysDown[gmr_editor::Key_Space] = true;
    editor->selected_effect = editor->tree_selection = effect;
    editor->first_row_selected = true;
    Frame(16667);
    EXPECT_EQ(editor->selected_effect, nullptr);
    EXPECT_EQ(editor->tree_selection, nullptr);
    io.KeysDown[gmr_editor::Key_Space] = false;
}

} // namespace

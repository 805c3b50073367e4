// The Sprite Data tab in the real editor on the example library: "Sprite Data Baking" clicked on
// the first effect (the fountain) bakes it on the bake thread while the frames go on, with the
// "Recording Particles" popup and its bar on screen; then the tab plays the baked frames and its
// canvas shows the particles. The bake thread waits at its start until the test has seen the popup
// once: a short bake on a fast machine could otherwise end before the popup's first frame. A bake
// thread the system refuses is reported once and asked for again only when the user asks.

#include <gtest/gtest.h>

#include <imgui.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <system_error>
#include <thread>

#include "device_fixture.h"
#include "editor/shell/editor.h"
#include "editor/preview/sprite_data_bake.h"
#include "editor/ui/imgui_adapter.h"

namespace {

using gmr_editor::editor;

std::atomic<bool> g_bake_released{false};
std::atomic<int> g_refused_starts{0};

std::thread RefusedBakeThread(gmr_editor::Editor *)
{
    g_refused_starts += 1;
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}

std::thread GatedBakeThread(gmr_editor::Editor *e)
{
    return std::thread([e] {
        g_bake_released.wait(false);
        gmr_editor::BakeSpriteDataWorker(e);
    });
}

int Brightness(const std::string &pixel)
{
    int r = 0, g = 0, b = 0;
    sscanf(pixel.c_str(), "%d,%d,%d", &r, &g, &b);
    return r + g + b;
}

class SpriteDataRunTest : public ::testing::Test, public kiln_test::DeviceFixture
{
protected:
    gmr_editor::BakeThreadStarter saved_starter = gmr_editor::start_bake_thread;

    void SetUp() override
    {
        ASSERT_TRUE(Begin("gmr_sprite_data_run"));
        g_bake_released = false;
        gmr_editor::start_bake_thread = GatedBakeThread;
    }
    void TearDown() override
    {
        ReleaseBake();
        StopEditor();
        gmr_editor::start_bake_thread = saved_starter;
        End();
    }
    void ReleaseBake()
    {
        g_bake_released = true;
        g_bake_released.notify_all();
    }

    gmr_effect_library *library = nullptr;
    gmr_effect_descriptor *fountain = nullptr;

    // The editor started on the example library, with its first effect (the fountain) selected.
    void StartOnTheFountain()
    {
        ASSERT_TRUE(StartEditor());
        ASSERT_TRUE(EditorFramesUntilFileJobsDone());
        EditorFrames(4);
        library = editor.current_library;
        ASSERT_NE(library, nullptr);
        fountain = library->effects[0];
        ASSERT_EQ(editor.selected_effect, fountain);
    }

    bool PopupShown() const
    {
        const ImGuiWindow *window = ImGui::FindWindowByName(gmr_editor::kBakePopupName);
        return window && window->Active;
    }

    // The canvas's pixels in the capture, each as "r,g,b".
    std::vector<std::string> CanvasPixels(const std::string &capture)
    {
        float rect[4];
        EXPECT_TRUE(ItemRect("sprite_data_canvas", rect));
        const float scale = ImGui::GetIO().DisplayFramebufferScale.x;
        const int x = (int)(rect[0] * scale), y = (int)(rect[1] * scale);
        return kiln_test::CapturedPixels(capture, x, y, (int)((rect[2] - rect[0]) * scale),
                                         (int)((rect[3] - rect[1]) * scale));
    }
    // Pixels of the canvas far brighter than the dark background and the grid.
    int BrightPixels(const std::string &capture)
    {
        int bright = 0;
        for (const std::string &pixel : CanvasPixels(capture)) bright += Brightness(pixel) > 450 ? 1 : 0;
        return bright;
    }
};

TEST_F(SpriteDataRunTest, ClickingSpriteDataBakingBakesTheFirstEffectWhileFramesGoOnAndItsParticlesPlay)
{
    StartOnTheFountain();
    if (HasFatalFailure()) return;
    gmr_sprite_data_settings *settings = gmr_editor::SpriteDataSettingsOf(fountain);
    ASSERT_NE(settings, nullptr);
    // A short bake: one second of the fountain at 60 frames a second, not compressed.
    settings->sprite_data_frames = settings->sprite_data_compressed_frames = 60;
    settings->sprite_data_playback_speed = 1.0f;
    settings->sprite_data_recording_frame_rate = 60.0f;
    ASSERT_TRUE(settings->sprite_data_flags & gmr_editor::kSpriteDataOutOfDate) << "never baked";
    const std::string before = CaptureEditorWindow("before.xwd");

    // The toggle acts on release; the tab asks for the bake the frame after.
    ASSERT_TRUE(ClickItem("Sprite Data Baking", 1));
    EXPECT_TRUE(editor.sprite_data_baking);
    for (int i = 0; i < 20 && !PopupShown(); ++i) EditorFrames(1);
    ASSERT_TRUE(PopupShown()) << "the popup came up while the thread ran";
    // A window that sizes itself is first drawn a frame after it opens.
    EditorFrames(2);
    const std::string waiting = CaptureEditorWindow("bake_waiting.xwd");
    EXPECT_EQ(ImGuiWindowAppeared(gmr_editor::kBakePopupName, before, waiting), "");
    ReleaseBake();
    std::string recording;
    int frames = 0;
    for (; frames < 100000 && (editor.bake_requested || editor.bake_thread.joinable()); ++frames) {
        EditorFrames(1);
        if (recording.empty() && PopupShown() && editor.bake_bar_fraction > 0.0f)
            recording = CaptureEditorWindow("bake_recording.xwd");
    }
    ASSERT_FALSE(editor.bake_requested) << "the bake ended after " << frames << " frames";

    // The bake ends with its recorded length shown and playback from the first frame.
    EXPECT_FALSE(settings->sprite_data_flags & gmr_editor::kSpriteDataOutOfDate);
    EXPECT_EQ(settings->sprite_data_frames, 60u);
    EXPECT_EQ(editor.sprite_data_length, 60);
    EXPECT_EQ(settings->sprite_data_current_frame, 1u);
    EXPECT_EQ(settings->sprite_data_time, 0.0f);

    // Loaded, measured and played: half a second in, the fountain has risen above its source.
    for (int i = 0; i < 200 && (editor.sprite_data_setup_pending || editor.preview_bounds_pending || PopupShown()); ++i)
        EditorFrames(1);
    EXPECT_EQ(editor.sprite_data_effect, fountain);
    ASSERT_TRUE(ClickItem("##effect_animation", 1));
    EXPECT_TRUE(editor.sprite_data_playing);
    EditorFrames(30);
    EXPECT_GT(settings->sprite_data_time, 0.0f) << "the play button runs the baked clock";
    editor.sprite_data_playing = false;
    EditorFrames(3);
    const std::string played = CaptureEditorWindow("played.xwd");
    EXPECT_GT(BrightPixels(played), 20) << "baked particles on the canvas";

    // An effect whose settings say current but whose recording the library does not hold, as a
    // library file reads back: selecting it bakes it on the thread like any other.
    gmr_effect_descriptor *burst = library->effects[1];
    gmr_sprite_data_settings *burst_settings = gmr_editor::SpriteDataSettingsOf(burst);
    ASSERT_NE(burst_settings, nullptr);
    burst_settings->sprite_data_flags &= ~gmr_editor::kSpriteDataOutOfDate;
    ASSERT_EQ(library->sprite_data.get_index(burst->path_hash), gmr_INVALID);
    editor.SelectEffect(burst);
    EditorFrames(2);
    if (!editor.sprite_data_baking) { // each effect keeps its own view
        ASSERT_TRUE(ClickItem("Sprite Data Baking", 1));
    }
    EXPECT_TRUE(editor.bake_requested && editor.bake_thread.joinable()) << "the bake thread records it";
    for (int i = 0; i < 100000 && (editor.bake_requested || editor.bake_thread.joinable()); ++i) EditorFrames(1);
    EditorFrames(3);
    EXPECT_NE(library->sprite_data.get_index(burst->path_hash), gmr_INVALID);
    EXPECT_EQ(editor.sprite_data_effect, burst);
}

// The error is shown once: dismissed, it stays away while the tab waits with the data out of date;
// "Sprite Data Baking" pressed again asks once more.
TEST_F(SpriteDataRunTest, ARefusedBakeThreadIsReportedOnceAndWaitsForTheUsersNextRequest)
{
    StartOnTheFountain();
    if (HasFatalFailure()) return;
    gmr_editor::start_bake_thread = RefusedBakeThread;
    g_refused_starts = 0;

    ASSERT_TRUE(ClickItem("Sprite Data Baking", 1));
    EditorFrames(3);
    EXPECT_EQ(g_refused_starts.load(), 1);
    ASSERT_TRUE(editor.error_pending);
    EXPECT_EQ(editor.error_message, gmr_editor::kBakeThreadFailedText);
    ASSERT_TRUE(ClickItem("OK", 2));
    EXPECT_FALSE(editor.error_pending);
    EditorFrames(10);
    EXPECT_EQ(g_refused_starts.load(), 1) << "no automatic request for the refused effect";
    EXPECT_FALSE(editor.error_pending) << "the error did not come back";
    EXPECT_FALSE(editor.bake_requested);
    gmr_sprite_data_settings *settings = gmr_editor::SpriteDataSettingsOf(fountain);
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(settings->sprite_data_flags & gmr_editor::kSpriteDataOutOfDate) << "the work waits, not lost";

    // Turned off and on again: the user's request, tried once more.
    ASSERT_TRUE(ClickItem("Sprite Data Baking", 1));
    EXPECT_FALSE(editor.sprite_data_baking);
    ASSERT_TRUE(ClickItem("Sprite Data Baking", 1));
    EditorFrames(3);
    EXPECT_EQ(g_refused_starts.load(), 2);
    EXPECT_TRUE(editor.error_pending);
    ASSERT_TRUE(ClickItem("OK", 2));

    // Allowed again, the next press bakes.
    gmr_editor::start_bake_thread = GatedBakeThread;
    ReleaseBake();
    ASSERT_TRUE(ClickItem("Sprite Data Baking", 1));
    ASSERT_TRUE(ClickItem("Sprite Data Baking", 1));
    for (int i = 0; i < 100000 && (editor.bake_requested || editor.bake_thread.joinable() ||
                                   (settings->sprite_data_flags & gmr_editor::kSpriteDataOutOfDate));
         ++i)
        EditorFrames(1);
    EXPECT_FALSE(settings->sprite_data_flags & gmr_editor::kSpriteDataOutOfDate);
    EXPECT_NE(library->sprite_data.get_index(fountain->path_hash), gmr_INVALID);
    EXPECT_EQ(editor.bake_refused_effect, nullptr);
}

} // namespace

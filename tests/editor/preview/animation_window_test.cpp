// The Export window without a renderer: its rules (frame-size buttons, the canvas zoom's snap,
// the Length bound, the recording's settings, the camera's defaults and clipboard, the canvas
// mapping and seamless tiles), and the window itself on the example library stepped frame by
// frame: a recording on the bake thread, the frames written back, the options popups' buttons,
// the export button's size limit, and a cancelled save dialog.

#include <gtest/gtest.h>

#include <imgui.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "editor/preview/animation_window.h"
#include "editor/shell/interface_frame.h"
#include "editor/ui/imgui_adapter.h"
#include "editor/ui/item_registry.h"
#include "editor/preview/sprite_data_bake.h"
#include "editor_fixture.h"
#include "render/preview_camera.h"

#ifndef GMR_TEST_PROGRAM_FOLDER
#error "the Export window tests read the example library beside the program"
#endif

namespace {

using namespace gmr_editor;

// Checks the Export window in two ways. The rule tests feed tables of values to free functions and
// need no window. The window tests load a copy of the example library through the editor's file
// job, select an effect, and step frames until its recording has been made on the bake thread and
// loaded. They then work the controls by label through the item registry, with save dialogs
// answered by a hook. The editor object is the state they share: a recording must be finished
// before the buttons are clicked, and nothing advances unless frames are run.
const std::string kExampleLibrary = std::string(GMR_TEST_PROGRAM_FOLDER) + "Effects.gmr";

//-----------------------------------------------------------------------------
// Rules
//-----------------------------------------------------------------------------

TEST(AnimationWindowRules, FrameSideButtonsStepWithin16To1024)
{
    // Sides above 128 lose 128 and smaller ones are halved, then 16 is the floor: 200 gives 72,
    // 100 gives 50, and 129 gives 1, which is raised to 16.
    const float halved[][2] = {{200, 72}, {100, 50}, {20, 16}, {16, 16}, {129, 16}, {1024, 896}, {256, 128}};
    for (const auto &c : halved) EXPECT_EQ(HalvedFrameSide(c[0]), c[1]) << "halving " << c[0];
    // The counterpart doubles up to 128 and adds 128 above it, with 1024 as the ceiling: 128 gives
    // 256, 200 gives 328, and 900 gives 1028, which is cut to 1024.
    const float doubled[][2] = {{100, 200}, {900, 1024}, {16, 32}, {128, 256}, {200, 328}, {1024, 1024}};
    for (const auto &c : doubled) EXPECT_EQ(DoubledFrameSide(c[0]), c[1]) << "doubling " << c[0];
}

TEST(AnimationWindowRules, ZoomStrictlyNear1SnapsTo1)
{
    // The snap range is open at 0.02 either side of 1: 1.019 becomes 1, while 1.02 and 0.98 stay
    // as they are.
    const float cases[][2] = {{1.01f, 1.0f}, {0.99f, 1.0f}, {1.019f, 1.0f}, {1.03f, 1.03f},
                              {1.02f, 1.02f}, {0.98f, 0.98f}, {0.02f, 0.02f}, {4.0f, 4.0f}};
    for (const auto &c : cases) EXPECT_EQ(SnappedAnimationZoom(c[0]), c[1]) << c[0];
}

TEST(AnimationWindowRules, LengthFitsEveryFrameIntoOneDeviceImageWithSidesClampedOnUse)
{
    struct Case {
        const char *what;
        uint32_t max_image;
        float width, height;
        int32_t longest;
    };
    // The length is the device image's area over the frame's area, rounded down and at least 1.
    // For 100 x 50 frames in a 4096 image that is 16777216 / 5000 = 3355.4, so 3355. In the last
    // case the image's area is 2^32, which no longer fits 32 bits, although the result, 2^32 / 256
    // = 16777216, does.
    const Case cases[] = {
        {"256 x 256 frames in a 16384 image", 16384, 256, 256, 4096},
        {"1024 x 1024 frames in a 4096 image", 4096, 1024, 1024, 16},
        {"100 x 50 frames: the quotient rounds down", 4096, 100, 50, 3355},
        {"zero sides from a file count as 16", 4096, 0, 0, 65536},
        {"fractions below 1 count as 16, sides above 1024 as 1024", 4096, 0.5f, 5000, 1024},
        {"a device that reports nothing still allows one frame", 0, 256, 256, 1},
        {"the largest device and the smallest frame stay in range", 65536, 16, 16, 16777216},
    };
    for (const Case &c : cases) EXPECT_EQ(MaxAnimationLength(c.max_image, c.width, c.height), c.longest) << c.what;
}

TEST(AnimationWindowRules, RecordingSettingsComeFromTheAnimationAtSixtyTimesItsSpeed)
{
    gmr_animation_settings a{};
    a.frames = 48;
    a.frame_offset = 5;
    a.extra_frames_count = 7;
    a.seed = 1234;
    a.animation_flags = kAnimationLoop | kAnimationOutOfDate | kAnimationTransparency | kAnimationAutoSetFrames;
    a.playback_speed = 2.0f;
    // The rate carries the playback speed, 60 x 2 = 120, so the recording's own playback speed
    // stays 1 and the speed is not applied twice.
    const gmr_sprite_data_settings s = AnimationRecordSettings(a, AnimationRecordingRate(a.playback_speed));
    EXPECT_EQ(s.sprite_data_frames, 48u);
    EXPECT_EQ(s.sprite_data_compressed_frames, 48u);
    EXPECT_EQ(s.sprite_data_frame_offset, 5u);
    EXPECT_EQ(s.sprite_data_extra_frames_count, 7u);
    EXPECT_EQ(s.sprite_data_seed, 1234u);
    EXPECT_EQ(s.sprite_data_flags, kAnimationLoop | kAnimationTransparency | kAnimationAutoSetFrames)
        << "the out-of-date mark is the window's, not the recording's";
    EXPECT_EQ(s.sprite_data_playback_speed, 1.0f) << "never compressed";
    EXPECT_EQ(s.sprite_data_recording_frame_rate, 120.0f);
    EXPECT_EQ(AnimationRecordingRate(1.0f), 60.0f);
    EXPECT_EQ(AnimationRecordingRate(0.5f), 30.0f);
}

using AnimationCameraRules = EditorTest;

TEST_F(AnimationCameraRules, ResetDefaultsIsTheCameraOfANewRecordAndTheClipboardIsThePreviews)
{
    gmr_effect_library *library = gmr_CreateLibrary();
    ASSERT_NE(library, nullptr);
    gmr_effect_descriptor *effect = gmr_CreateEffectDescriptor(gmr_descriptor_effect);
    gmr_AddEffectToLibrary(library, effect);
    gmr_AddAnimationSettings(library, effect);
    // The record just added serves as the reference for the defaults, so the test holds no default
    // numbers of its own.
    gmr_animation_settings *fresh = AnimationSettingsOf(effect);
    ASSERT_NE(fresh, nullptr);

    gmr_animation_settings moved = *fresh;
    moved.camera_position_x = 4.0f;
    moved.camera_position_y = -2.0f;
    moved.camera_position_z = 30.0f;
    moved.camera_pitch = 0.3f;
    moved.camera_yaw = 1.0f;
    moved.camera_fov = 0.5f;
    moved.camera_floor_height = 3.0f;
    moved.camera_isometric_scale = 40.0f;
    moved.camera_hide_floor = 1;
    moved.animation_view_mode = view_mode_isometric;
    ResetAnimationCamera(&moved);
    EXPECT_FLOAT_EQ(moved.camera_position_x, fresh->camera_position_x);
    EXPECT_FLOAT_EQ(moved.camera_position_y, fresh->camera_position_y);
    EXPECT_FLOAT_EQ(moved.camera_position_z, fresh->camera_position_z);
    EXPECT_FLOAT_EQ(moved.camera_pitch, fresh->camera_pitch);
    EXPECT_FLOAT_EQ(moved.camera_yaw, fresh->camera_yaw);
    EXPECT_FLOAT_EQ(moved.camera_fov, fresh->camera_fov);
    EXPECT_FLOAT_EQ(moved.camera_floor_height, fresh->camera_floor_height);
    EXPECT_FLOAT_EQ(moved.camera_isometric_scale, fresh->camera_isometric_scale);
    EXPECT_EQ(moved.camera_hide_floor, fresh->camera_hide_floor);
    // Resetting leaves the view mode alone even though it was changed above together with the
    // camera fields.
    EXPECT_EQ(moved.animation_view_mode, (uint32_t)view_mode_isometric) << "the view mode is kept";

    // A camera copied in the Preview window pastes into the animation and back unchanged.
    gmr_preview_camera_settings preview{};
    ResetCameraSettings(&preview);
    preview.preview_camera_position_x = 9.0f;
    preview.preview_camera_isometric_scale = 12.0f;
    preview.preview_camera_isometric = 1;
    preview.preview_camera_hide_floor = 1;
    // Both windows use one clipboard layout of kCameraClipboardWords words, which is why a copy
    // from one can be pasted into the other.
    uint32_t clipboard[kCameraClipboardWords];
    CopyCameraSettings(preview, clipboard);
    gmr_animation_settings pasted = *fresh;
    PasteAnimationCamera(clipboard, &pasted);
    EXPECT_EQ(pasted.camera_position_x, 9.0f);
    EXPECT_EQ(pasted.camera_pitch, preview.preview_camera_pitch);
    EXPECT_EQ(pasted.camera_isometric_scale, 12.0f);
    EXPECT_EQ(pasted.camera_isometric, 1);
    EXPECT_EQ(pasted.camera_hide_floor, 1);
    EXPECT_EQ(pasted.scale, fresh->scale) << "nothing past the camera is written";
    uint32_t back[kCameraClipboardWords];
    CopyAnimationCamera(pasted, back);
    gmr_preview_camera_settings round{};
    PasteCameraSettings(back, &round);
    // A bitwise comparison of the leading kCameraClipboardWords words, four bytes each: the trip
    // through the animation record must not change a single bit of them. It relies on the camera
    // fields standing first in the preview settings.
    EXPECT_EQ(memcmp(&round, &preview, kCameraClipboardWords * 4), 0);
    gmr_FreeLibrary(library);
}

TEST(AnimationWindowRules, CanvasPointsMapToFramePixelsAroundTheCentre)
{
    struct Case {
        ImVec2 point;
        float zoom;
        ImVec2 pixel;
    };
    // A 400 x 300 canvas at (10, 20) showing a 64 x 32 frame.
    const Case cases[] = {
        {{210, 170}, 1.0f, {32, 16}},  {{178, 154}, 1.0f, {0, 0}},   {{242, 186}, 1.0f, {64, 32}},
        {{210, 170}, 2.0f, {32, 16}},  {{146, 138}, 2.0f, {0, 0}},   {{214, 174}, 0.5f, {40, 24}},
        {{210, 170}, 0.0f, {32, 16}},
    };
    for (const Case &c : cases) {
        const ImVec2 pixel = CanvasPointToFramePixel(c.point, ImVec2(10, 20), ImVec2(400, 300), c.zoom, ImVec2(64, 32));
        EXPECT_FLOAT_EQ(pixel.x, c.pixel.x) << c.point.x << "," << c.point.y << " at " << c.zoom;
        EXPECT_FLOAT_EQ(pixel.y, c.pixel.y) << c.point.x << "," << c.point.y << " at " << c.zoom;
    }
}

TEST(AnimationWindowRules, SeamlessTilesCoverTheCanvasWithOneTileCentred)
{
    struct Case {
        ImVec2 canvas, tile;
        float first_x, first_y;
        int32_t columns, rows;
    };
    // The counts are odd so that one tile can sit in the middle: 1000 / 128 is 7.8, which takes 9
    // columns, and the first starts at (1000 - 9 x 128) / 2 = -76. Likewise 600 / 64 is 9.4, which
    // takes 11 rows from -52. A tile side below 1 gives no tiles at all, which keeps the count
    // from growing without bound.
    const Case cases[] = {
        {{100, 100}, {100, 100}, 0, 0, 1, 1},      {{300, 100}, {100, 100}, 0, 0, 3, 1},
        {{250, 100}, {100, 100}, -25, 0, 3, 1},    {{50, 50}, {100, 100}, -25, -25, 1, 1},
        {{1000, 600}, {128, 64}, -76, -52, 9, 11}, {{100, 100}, {0.5f, 100}, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        const SeamlessTiles tiles = SeamlessTilesFor(c.canvas, c.tile);
        SCOPED_TRACE(testing::Message() << c.canvas.x << "x" << c.canvas.y << " by " << c.tile.x << "x" << c.tile.y);
        EXPECT_EQ(tiles.columns, c.columns);
        EXPECT_EQ(tiles.rows, c.rows);
        // With no tiles there is no grid whose position could be checked.
        if (c.columns == 0) continue;
        EXPECT_FLOAT_EQ(tiles.first.x, c.first_x);
        EXPECT_FLOAT_EQ(tiles.first.y, c.first_y);
        // The centred tile's middle is the canvas's, and the grid reaches past every edge.
        const float centre_x = tiles.first.x + ((float)tiles.centre_column + 0.5f) * c.tile.x;
        const float centre_y = tiles.first.y + ((float)tiles.centre_row + 0.5f) * c.tile.y;
        EXPECT_FLOAT_EQ(centre_x, c.canvas.x * 0.5f);
        EXPECT_FLOAT_EQ(centre_y, c.canvas.y * 0.5f);
        EXPECT_LE(tiles.first.x, 0.0f);
        EXPECT_LE(tiles.first.y, 0.0f);
        EXPECT_GE(tiles.first.x + (float)tiles.columns * c.tile.x, c.canvas.x);
        EXPECT_GE(tiles.first.y + (float)tiles.rows * c.tile.y, c.canvas.y);
    }
}

//-----------------------------------------------------------------------------
// The window on the example library
//-----------------------------------------------------------------------------

class AnimationWindowTest : public FrameLoopTest
{
protected:
    TempFolder library_folder; // the example library's copy, which the tests open and change
    // Every request the editor makes for a file dialog, in order, kept by the hook so that tests
    // can check its title, patterns and path.
    std::vector<FileDialogRequest> dialogs;
    // What the hook answers. It has no value until a test sets one, and an empty string stands for
    // a cancelled dialog.
    std::optional<std::string> dialog_answer;

    void SetUp() override
    {
        FrameLoopTest::SetUp();
        EnableItemRegistry(true);
        editor->current_library = gmr_CreateLibrary();
        editor->SetDefaultSettings();
        // The hook captures the fixture, so TearDown clears it before the fixture goes away.
        file_dialog_test_hook = [this](const FileDialogRequest &request) {
            dialogs.push_back(request);
            return dialog_answer;
        };
        const std::string example = library_folder.file("Effects.gmr");
        ASSERT_TRUE(std::filesystem::copy_file(kExampleLibrary, example));
        // Posting only queues the load; the frames run below carry it out and count it in
        // file_job.completed. The result is checked apart from that, as a failed job would also be
        // over.
        ASSERT_TRUE(editor->PostFileJob(file_job_load_library, example.c_str(), "Loading library."));
        ASSERT_TRUE(RunUntil([&] { return editor->file_job.completed > 0; }));
        ASSERT_EQ(editor->file_job.last_result, 0);
        editor->action_latch = false;
    }

    void TearDown() override
    {
        file_dialog_test_hook = nullptr;
        EXPECT_FALSE(editor->bake_thread.joinable()) << "a recording was left running";
        // A running export is finished before the animation manager is freed.
        if (editor->AnimationExportRunning()) editor->FinishAnimationExport();
        if (editor->animation_manager) gmr_FreeAnimationManager(editor->animation_manager);
        editor->animation_manager = nullptr;
        // Each notification's body is a stream with its own memory, which shrinking the list to 0
        // would not give back.
        for (Notification &notification : editor->notifications) gmr__stream_free(&notification.body);
        editor->notifications.resize(0);
        EnableItemRegistry(false);
        FrameLoopTest::TearDown();
    }

    // Runs frames until `done` holds, testing it before each one, so a condition that already
    // holds costs no frame. The cap of 100000 frames turns a wait that would never end into a
    // false result. `done` is called once more for the result, so a predicate that gathers flags
    // must tolerate being called again after it held.
    template <typename Done> bool RunUntil(Done done)
    {
        for (int frame = 0; frame < 100000 && !done(); ++frame) Frame(16667);
        return done();
    }

    gmr_effect_descriptor *Effect(const char *name)
    {
        for (gmr_effect_descriptor *item : editor->current_library->effects)
            if (strcmp(item->name.c_str(), name) == 0) return item;
        // A function that returns a value cannot use the fatal assertions, so the failure is noted
        // here and null is returned.
        ADD_FAILURE() << "the example library has no effect " << name;
        return nullptr;
    }

    // The effect selected and shown in "Export", out of date; the frames run until its
    // recording is over and loaded.
    gmr_animation_settings *ShowInExport(gmr_effect_descriptor *effect)
    {
        // No frame runs in here. The caller steps frames afterwards, usually through RunUntil with
        // Recorded, and can still change the returned settings before the first of them.
        editor->SelectEffect(effect);
        FocusLayoutWindow(editor->layout, kAnimationWindowTitle);
        return AnimationSettingsOf(effect);
    }
    bool Recorded()
    {
        // True when no recording is waiting, the bake thread has been joined and the result is
        // loaded. A thread stays joinable after its work is done, so this waits for the editor to
        // collect it. An earlier recording that is still loaded also satisfies it, so a test that
        // wants a second one must wait for something more.
        return !editor->bake_requested && !editor->bake_thread.joinable() && editor->export_manager_loaded;
    }

    // Clicks the item noted under `label` in the last frame: hover, press, release.
    bool Click(const char *label)
    {
        ImVec2 min, max;
        // The rectangle comes from the last frame drawn, so a frame must have run since the item
        // appeared. False means the label was not found; true says only that it was clicked, not
        // that the item reacted.
        if (!FindItemRect(label, &min, &max)) return false;
        ImGuiIO &io = ImGui::GetIO();
        io.MousePos = ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f);
        // Hover, press and release each get a frame of their own, as ImGui reads the mouse once
        // per frame and a button reacts on the release over an item it saw pressed.
        Frame(16667);
        io.MouseDown[0] = true;
        Frame(16667);
        io.MouseDown[0] = false;
        Frame(16667);
        return true;
    }
    // Whatever popup is open goes, as a click beside it would close it.
    void ClosePopups()
    {
        // ClosePopupToLevel must not be called with an empty popup stack, hence the test. The
        // frame after it draws the interface without the popup.
        if (ImGui::GetCurrentContext()->OpenPopupStack.Size > 0) ImGui::ClosePopupToLevel(0, true);
        Frame(16667);
    }
};

// "Frames to Record" 0 becomes the length; the recording runs on the bake thread at 60 x the
// playback speed with the editor's own rates untouched, and the recorded frames come back.
TEST_F(AnimationWindowTest, AnOutOfDateAnimationIsRecordedOnTheBakeThreadAndItsFramesWrittenBack)
{
    gmr_effect_descriptor *fountain = Effect("Fountain");
    ASSERT_NE(fountain, nullptr);
    gmr_animation_settings *settings = AnimationSettingsOf(fountain);
    ASSERT_NE(settings, nullptr);
    // The settings are written before the effect is shown, so the recording that selecting it
    // starts already uses them.
    settings->frames = 30;
    settings->export_frame_count = 0;
    settings->playback_speed = 2.0f;
    settings->current_frame = 29;
    // Kept to show below that recording at 120 a second does not leave its rate in the editor.
    const float ms_per_update = editor->ms_per_update;
    ShowInExport(fountain);
    ASSERT_TRUE(settings->animation_flags & kAnimationOutOfDate) << "selecting asks for a recording";

    bool popup_seen = false, recording_seen = false;
    ASSERT_TRUE(RunUntil([&] {
        // Both flags are gathered frame by frame because the recording and its popup are over by
        // the time the wait ends. Requiring recording_seen also keeps the wait from ending before
        // the recording has begun.
        recording_seen |= editor->animation_recording;
        const ImGuiWindow *popup = ImGui::FindWindowByName(kBakePopupName);
        popup_seen |= popup && popup->Active;
        return recording_seen && Recorded();
    }));
    EXPECT_TRUE(popup_seen) << "\"Recording Particles\" showed while it ran";
    EXPECT_EQ(editor->active_preview_tab, 1);
    EXPECT_EQ(settings->export_frame_count, 30u) << "0 became the length";
    EXPECT_EQ(editor->animation_record_settings.sprite_data_recording_frame_rate, 120.0f);
    EXPECT_EQ(editor->ms_per_update, ms_per_update) << "the editor's rate is left alone";
    EXPECT_EQ(settings->frames, 30u);
    EXPECT_EQ(editor->animation_length, 30);
    EXPECT_EQ(editor->animation_sprite_data.real_info.frame_count, 30u);
    EXPECT_GT(editor->animation_sprite_data.real_info.sprite_count, 0u);
    EXPECT_EQ(settings->animation_flags & kAnimationOutOfDate, 0u);
    EXPECT_EQ(settings->animation_play_time, 0.0f);
    EXPECT_EQ(editor->preview_library, fountain->library);
    ASSERT_NE(editor->animation_manager, nullptr);
    EXPECT_NE(editor->animation_manager->sprite_data.get_index(fountain->path_hash), gmr_INVALID);
    EXPECT_FALSE(editor->animation_recording);
    EXPECT_FALSE(editor->preview_stage_recording);

    // Shorter with auto-set frames on a finite effect that does not loop: the effect's own end
    // decides, and Length shows it.
    gmr_effect_descriptor *finite = nullptr;
    // Any finite effect will do; the loop keeps the last one it finds.
    for (gmr_effect_descriptor *item : editor->current_library->effects)
        if (item->type == gmr_descriptor_effect && gmr_IsFiniteEffect(item)) finite = item;
    if (!finite) GTEST_SKIP() << "the example library has no finite effect";
    gmr_animation_settings *auto_settings = ShowInExport(finite);
    ASSERT_NE(auto_settings, nullptr);
    // Deliberately too short: auto-set frames must replace 5 with the length the effect really
    // needs. Looping is cleared because the effect's end decides only when it does not loop.
    auto_settings->frames = 5;
    auto_settings->animation_flags = (auto_settings->animation_flags | kAnimationAutoSetFrames) & ~kAnimationLoop;
    Frame(16667);
    // Recorded alone could hold at once, since the fountain's recording is still loaded. The
    // cleared out-of-date flag shows that this effect's own recording has been made.
    ASSERT_TRUE(RunUntil([&] { return !(auto_settings->animation_flags & kAnimationOutOfDate) && Recorded(); }));
    EXPECT_GT(auto_settings->frames, 5u) << "the effect's end, not the asked length";
    EXPECT_LT(auto_settings->frames, 99999u);
    EXPECT_EQ(editor->animation_length, (int32_t)auto_settings->frames);
}

// The options popup's buttons halve and double the frame size into the record; "Reset Defaults"
// puts the camera back.
TEST_F(AnimationWindowTest, OptionButtonsEditTheFrameSizeAndTheCameraPopupResets)
{
    gmr_animation_settings *settings = ShowInExport(Effect("Fountain"));
    ASSERT_NE(settings, nullptr);
    ASSERT_TRUE(RunUntil([&] { return Recorded(); }));
    // The size lives in the record and in the editor's animation_frame_size, so both are set to
    // start from the same value. The frame that follows draws the window with it.
    settings->frame_width = settings->frame_height = 200.0f;
    editor->animation_frame_size = ImVec2(200.0f, 200.0f);
    Frame(16667);

    ASSERT_TRUE(Click("##animation_options"));
    // Width goes from 200 to 72 by losing 128 and must leave the height alone; the next click
    // takes the height from 200 to 328.
    ASSERT_TRUE(Click("-##halfframewidth"));
    EXPECT_EQ(settings->frame_width, 72.0f);
    EXPECT_EQ(settings->frame_height, 200.0f);
    ASSERT_TRUE(Click("+##doubleframeheight"));
    EXPECT_EQ(settings->frame_height, 328.0f);
    EXPECT_EQ(editor->animation_frame_size.x, 72.0f);
    EXPECT_FALSE(settings->animation_flags & kAnimationOutOfDate) << "the frame size needs no new recording";

    ClosePopups();
    // Two values away from their defaults, so the reset has something to put back in the record
    // and in the editor's live camera.
    settings->camera_position_z = 40.0f;
    settings->camera_fov = 1.0f;
    ASSERT_TRUE(Click("##animation_camera"));
    ASSERT_TRUE(Click("animation Reset Defaults"));
    EXPECT_FLOAT_EQ(settings->camera_position_z, 7.5f);
    EXPECT_FLOAT_EQ(settings->camera_fov, gmr_DegreesToRadians(60.0f));
    EXPECT_FLOAT_EQ(editor->animation_camera.position.z, 7.5f) << "the popup's camera follows";
}

// A sheet or strip beyond 2^24 pixels or the device's largest side cannot be exported: the button
// is dimmed with the reason and asks for nothing. Separate images always can.
TEST_F(AnimationWindowTest, ExportAnimationIsRefusedForAnImageTooLargeAndAsksOtherwise)
{
    gmr_animation_settings *settings = ShowInExport(Effect("Fountain"));
    ASSERT_NE(settings, nullptr);
    ASSERT_TRUE(RunUntil([&] { return Recorded(); }));
    struct Case {
        const char *what;
        float side;
        uint32_t frames, option;
        bool allowed;
    };
    // Options are 0 for a sheet, 1 for a strip and 2 for separate images. At 256 a side, 256
    // frames make exactly 2^24 pixels, which is still allowed, and one more frame is not. The
    // strip of 64 frames is 16384 wide but holds only 2^22 pixels, so it is the side limit that
    // refuses it. The strip of 8 frames is 512 wide and passes both.
    const Case cases[] = {
        {"256 frames of 256 x 256 as a sheet: 2^24 pixels", 256, 256, 0, true},
        {"257 frames as a sheet", 256, 257, 0, false},
        {"257 frames as separate images", 256, 257, 2, true},
        {"a strip of 64 frames of 256: wider than the device's image", 256, 64, 1, false},
        {"a strip of 8 frames of 64", 64, 8, 1, true},
    };
    const char *too_large = "##export_too_large";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        settings->frame_width = settings->frame_height = c.side;
        settings->frames = c.frames;
        settings->export_option = c.option;
        // The last case leaves its export state and popup behind; without going back to idle, the
        // check after the click could pass on the old state.
        settings->animation_export_state = kAnimationExportIdle;
        editor->show_wait_popup = false;
        ClosePopups();
        EnableItemRegistry(true); // forgets the last case's items
        Frame(16667);
        ASSERT_TRUE(Click("##save_animation"));
        ImVec2 min, max;
        // The too-large item is drawn only when the export is refused, so its presence in the
        // registry must be the opposite of `allowed`.
        EXPECT_EQ(FindItemRect(too_large, &min, &max), !c.allowed);
        // Stop the export the request would start: the dialog's answer is a cancel.
        dialog_answer = std::string();
        ASSERT_TRUE(Click(kExportAnimationButton));
        // Either sign counts as a request, because the click runs several frames and the export
        // may already have moved on by now.
        EXPECT_EQ(editor->show_wait_popup || settings->animation_export_state != kAnimationExportIdle, c.allowed);
        ASSERT_TRUE(RunUntil([&] { return !editor->show_wait_popup && !editor->AnimationExportRunning(); }));
        if (c.allowed) {
            // A cancelled export ends in the same done state as a finished one, so this shows that
            // the request was taken up and closed.
            EXPECT_EQ(settings->animation_export_state, kAnimationExportDone);
        }
    }
}

// A cancelled save dialog closes the wait popup, ends the request and writes nothing.
TEST_F(AnimationWindowTest, ACancelledSaveDialogClosesTheWaitPopupAndWritesNothing)
{
    gmr_effect_descriptor *fountain = Effect("Fountain");
    gmr_animation_settings *settings = ShowInExport(fountain);
    ASSERT_NE(settings, nullptr);
    ASSERT_TRUE(RunUntil([&] { return Recorded(); }));
    settings->frame_width = settings->frame_height = 64.0f;
    settings->export_frame_count = 8;
    // Set before the click, as the dialog may be asked for during the frames the click itself
    // runs.
    dialog_answer = std::string();
    ASSERT_TRUE(Click("##save_animation"));
    ASSERT_TRUE(Click(kExportAnimationButton));
    ASSERT_TRUE(RunUntil([&] { return settings->animation_export_state == kAnimationExportDone; }));
    Frame(16667);
    // Exactly one dialog: loading the library asked for none, and a cancel does not ask again.
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].title, "Export Effect Animation");
    EXPECT_EQ(dialogs[0].patterns, std::vector<std::string>{"*.png"});
    EXPECT_NE(dialogs[0].default_path.find(fountain->name.c_str()), std::string::npos) << dialogs[0].default_path;
    EXPECT_FALSE(editor->show_wait_popup);
    Frame(16667); // the frame that closed it still drew it
    // ImGui keeps a window's record after it closes, so finding it proves nothing; Active tells
    // whether the last frame drew it. A null result counts as closed too.
    const ImGuiWindow *wait = ImGui::FindWindowByName(kWaitPopupName);
    EXPECT_FALSE(wait && wait->Active) << "the wait popup closed";
    EXPECT_FALSE(editor->AnimationExportRunning());
}

} // namespace

// The Export window in the real editor on the example library: the first effect (the fountain)
// shown in "Export" records on the bake thread and its canvas shows the particles; then it is
// exported as a sprite sheet and as separate images through the save dialog's test answer while
// the test keeps stepping frames, and the PNG files are read back: the computed sizes, every frame
// cell covered somewhere, and with transparency the uncovered pixels clear.

#include <gtest/gtest.h>

#include <imgui.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <stb_image.h>

#include "device_fixture.h"
#include "editor/preview/animation_window.h"
#include "editor/shell/editor.h"
#include "editor/ui/imgui_adapter.h"
#include "render/animation_export.h"
#include "render/preview_camera.h"

namespace {

using gmr_editor::editor;

int Brightness(const std::string &pixel)
{
    int r = 0, g = 0, b = 0;
    sscanf(pixel.c_str(), "%d,%d,%d", &r, &g, &b);
    return r + g + b;
}

// A decoded PNG, RGBA.
struct Png {
    int width = 0, height = 0;
    std::vector<unsigned char> pixels;
    unsigned char Alpha(int x, int y) const { return pixels[((size_t)y * (size_t)width + (size_t)x) * 4 + 3]; }
};

Png ReadPng(const std::string &path)
{
    Png png;
    int channels = 0;
    unsigned char *data = stbi_load(path.c_str(), &png.width, &png.height, &channels, 4);
    if (!data) return Png{};
    png.pixels.assign(data, data + (size_t)png.width * (size_t)png.height * 4);
    stbi_image_free(data);
    return png;
}

// Covered and clear pixels of one cell of a decoded image.
struct CellCoverage {
    int covered = 0, clear = 0;
};
CellCoverage Coverage(const Png &png, int x0, int y0, int width, int height)
{
    CellCoverage cell;
    for (int y = y0; y < y0 + height && y < png.height; ++y)
        for (int x = x0; x < x0 + width && x < png.width; ++x) (png.Alpha(x, y) > 0 ? cell.covered : cell.clear) += 1;
    return cell;
}

class ExportWindowRunTest : public ::testing::Test, public kiln_test::DeviceFixture
{
protected:
    std::optional<std::string> dialog_answer;

    void SetUp() override
    {
        ASSERT_TRUE(Begin("gmr_export_window_run"));
        gmr_editor::file_dialog_test_hook = [this](const gmr_editor::FileDialogRequest &) { return dialog_answer; };
    }
    void TearDown() override
    {
        gmr_editor::file_dialog_test_hook = nullptr;
        StopEditor();
        End();
    }

    bool Recorded()
    {
        return !editor.bake_requested && !editor.bake_thread.joinable() && editor.export_manager_loaded &&
               !editor.preview_bounds_pending;
    }

    // Frames until `done`, at most `limit`; the frames it took.
    template <typename Done> int FramesUntil(Done done, int limit = 20000)
    {
        int frames = 0;
        for (; frames < limit && !done(); ++frames) EditorFrames(1);
        return frames;
    }

    // The canvas's pixels in the capture that are far brighter than the dark background.
    int BrightCanvasPixels(const std::string &capture)
    {
        float rect[4];
        EXPECT_TRUE(ItemRect(gmr_editor::kAnimationCanvasItem, rect));
        const float scale = ImGui::GetIO().DisplayFramebufferScale.x;
        int bright = 0;
        for (const std::string &pixel :
             kiln_test::CapturedPixels(capture, (int)(rect[0] * scale), (int)(rect[1] * scale),
                                       (int)((rect[2] - rect[0]) * scale), (int)((rect[3] - rect[1]) * scale)))
            bright += Brightness(pixel) > 450 ? 1 : 0;
        return bright;
    }

    // "Export Animation" pressed with the dialog answering `path`; frames until the export is
    // over. The frames it took, -1 when it never ended.
    int Export(const std::string &path, gmr_animation_settings *settings)
    {
        dialog_answer = path;
        const uint32_t notices_before = editor.next_notification_id;
        EXPECT_TRUE(ClickItem("##save_animation", 2));
        EXPECT_TRUE(ClickItem(gmr_editor::kExportAnimationButton, 1));
        int most_done = 0;
        const int frames = FramesUntil([&] {
            most_done = std::max(most_done, editor.export_frames_done);
            return settings->animation_export_state == gmr_editor::kAnimationExportDone && !editor.AnimationExportRunning();
        });
        EXPECT_GT(most_done, 0) << "the export counted its frames on the way";
        // The export tells what it wrote, or of a failure, in a notice.
        int written = 0;
        for (const gmr_editor::Notification &n : editor.notifications) {
            if (n.id < notices_before) continue; // an earlier export's
            const std::string body = n.body.data ? (const char *)n.body.data : "";
            if (body.rfind("Written: ", 0) == 0 && body.find("\nFolder: " + folder_) != std::string::npos)
                ++written;
            else
                ADD_FAILURE() << "notice: " << n.title.c_str() << ": " << body;
        }
        EXPECT_EQ(written, 1) << "one notice says what the export wrote";
        EditorFrames(2);
        EXPECT_FALSE(editor.show_wait_popup) << "the wait popup closed with the export";
        return settings->animation_export_state == gmr_editor::kAnimationExportDone ? frames : -1;
    }
};

TEST_F(ExportWindowRunTest, TheFirstEffectRecordsShowsItsParticlesAndExportsAsASheetAndAsSeparateImages)
{
    ASSERT_TRUE(StartEditor());
    ASSERT_TRUE(EditorFramesUntilFileJobsDone());
    EditorFrames(4);
    gmr_effect_descriptor *fountain = editor.current_library->effects[0];
    ASSERT_EQ(editor.selected_effect, fountain);
    gmr_animation_settings *settings = gmr_editor::AnimationSettingsOf(fountain);
    ASSERT_NE(settings, nullptr);
    // A second of the fountain, half a second in, so that every frame shows particles.
    settings->frames = 60;
    settings->frame_offset = 30;
    settings->export_frame_count = 0;

    ASSERT_TRUE(ClickItem(gmr_editor::kAnimationWindowTitle, 1));
    const int record_frames = FramesUntil([&] { return Recorded(); });
    ASSERT_TRUE(Recorded()) << "recorded and loaded after " << record_frames << " frames";
    EXPECT_EQ(editor.active_preview_tab, 1);
    EXPECT_EQ(settings->frames, 60u);
    EXPECT_EQ(settings->export_frame_count, 60u);
    EXPECT_FALSE(settings->animation_flags & gmr_editor::kAnimationOutOfDate);

    // Half-way through the recording the canvas shows the fountain's particles.
    settings->animation_play_time = editor.animation_sprite_data.real_info.animation_length * 0.5f;
    EditorFrames(4);
    const std::string shown = CaptureEditorWindow("export_canvas.xwd");
    EXPECT_GT(BrightCanvasPixels(shown), 20) << "recorded particles on the canvas";

    // Eight small frames with transparency, as one sheet.
    settings->frame_width = settings->frame_height = 64.0f;
    editor.animation_frame_size = ImVec2(64.0f, 64.0f);
    settings->export_frame_count = 8;
    settings->animation_flags |= gmr_editor::kAnimationTransparency;
    settings->export_option = gmr_editor::kExportSpriteSheet;
    const std::string sheet_path = folder_ + "/sheet.png";
    const int sheet_frames = Export(sheet_path, settings);
    ASSERT_GT(sheet_frames, 1) << "the export went on over the frames the test stepped";
    const gmr_editor::ExportImageLayout layout = gmr_editor::ExportLayoutFor(64, 64, 8, gmr_editor::kExportSpriteSheet);
    const Png sheet = ReadPng(sheet_path);
    ASSERT_EQ(sheet.width, layout.width);
    ASSERT_EQ(sheet.height, layout.height);
    EXPECT_EQ(layout.width, 256);
    EXPECT_EQ(layout.height, 128);
    int clear = 0;
    for (uint32_t frame = 0; frame < 8; ++frame) {
        uint32_t x = 0, y = 0;
        gmr_editor::ExportFrameOrigin(layout, 64, 64, gmr_editor::kExportSpriteSheet, frame, &x, &y);
        const CellCoverage cell = Coverage(sheet, (int)x, (int)y, 64, 64);
        EXPECT_GT(cell.covered, 0) << "frame " << frame << " of the sheet shows particles";
        clear += cell.clear;
    }
    EXPECT_GT(clear, 0) << "with transparency, pixels nothing covers are clear";

    // The same eight frames as separate images beside the chosen name.
    settings->export_option = gmr_editor::kExportSeparateImages;
    settings->animation_export_state = gmr_editor::kAnimationExportIdle;
    const std::string frames_path = folder_ + "/frames.png";
    ASSERT_GT(Export(frames_path, settings), 1);
    EXPECT_FALSE(std::filesystem::exists(frames_path)) << "separate images write numbered files only";
    for (uint32_t frame = 0; frame < 8; ++frame) {
        const std::string name = gmr_editor::ExportFrameFileName(frames_path, frame);
        const Png image = ReadPng(name);
        ASSERT_EQ(image.width, 64) << name;
        ASSERT_EQ(image.height, 64) << name;
        const CellCoverage cell = Coverage(image, 0, 0, 64, 64);
        EXPECT_GT(cell.covered, 0) << name;
        EXPECT_GT(cell.clear, 0) << name;
    }
    EXPECT_TRUE(std::filesystem::exists(folder_ + "/frames0007.png"));
}

} // namespace

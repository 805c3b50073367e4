// The flip-book export: the exported image's size and the frames' places in it, the names of
// separate frame files, whether frames fit one image, the framing of the animation camera; and on
// the software driver, whole exports of baked frames whose PNG files are decoded and looked at.

#include <gtest/gtest.h>

#include <stb_image.h>
#include <unistd.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "animation_fixture.h"
#include "device_fixture.h"
#include "editor/shell/editor.h"
#include "editor/shell/test_seams.h"
#include "editor/files/resources.h"
#include "render/animation_export.h"
#include "render/particle_renderer.h"
#include "render/preview_camera.h"
#include "render/sprite_data_playback.h"

namespace {

using gmr_editor::ExportImageLayout;
using gmr_editor::kExportAnimationStrip;
using gmr_editor::kExportSeparateImages;
using gmr_editor::kExportSpriteSheet;

//-----------------------------------------------------------------------------
// Image size and layout
//-----------------------------------------------------------------------------

TEST(ExportImageSize, SheetStripAndSeparateImagesTakeTheirSizesAndEveryFrameLiesInside)
{
    // In the sheet cases the width is a power of two, and the columns are the whole frames that
    // fit it. Three frames of 100 x 50 cover 15000 pixels, whose square root of about 122 gives
    // 128: one column, so three rows and a height of 150. The width stays 128, although the frames
    // use just 100 of it.
    const struct {
        int32_t fw, fh, frames;
        uint32_t option;
        ExportImageLayout expected;
    } cases[] = {
        {64, 64, 4, kExportSpriteSheet, {128, 128, 2, 2}},   // area 16384: a square of 128
        {100, 50, 3, kExportSpriteSheet, {128, 150, 1, 3}},  // 128 is no multiple of 100: one column
        {100, 100, 5, kExportSpriteSheet, {256, 300, 2, 3}}, // 256 holds two frames and 56 spare pixels
        {1000, 16, 2, kExportSpriteSheet, {1024, 32, 1, 2}}, // a frame wider than the square of the area
        {64, 64, 8, kExportSpriteSheet, {256, 128, 4, 2}},
        {256, 256, 256, kExportSpriteSheet, {4096, 4096, 16, 16}},
        {64, 32, 1, kExportSpriteSheet, {64, 32, 1, 1}},
        {64, 32, 0, kExportSpriteSheet, {64, 32, 1, 1}},
        {64, 32, 8, kExportAnimationStrip, {512, 32, 8, 1}},
        {64, 32, 0, kExportAnimationStrip, {64, 32, 1, 1}}, // still an image to write
        {64, 32, 8, kExportSeparateImages, {64, 32, 1, 1}},
        {64, 32, 8, 7, {64, 32, 1, 1}}, // every option above 2 writes separate images
    };
    for (const auto &c : cases) {
        const ExportImageLayout layout = gmr_editor::ExportLayoutFor(c.fw, c.fh, c.frames, c.option);
        const std::string label = std::to_string(c.frames) + " x " + std::to_string(c.fw) + "x" + std::to_string(c.fh) +
                                  " option " + std::to_string(c.option);
        EXPECT_EQ(layout.width, c.expected.width) << label;
        EXPECT_EQ(layout.height, c.expected.height) << label;
        EXPECT_EQ(layout.columns, c.expected.columns) << label;
        EXPECT_EQ(layout.rows, c.expected.rows) << label;
        // With a frame count of 0 the loop does not run, so those cases check the layout alone.
        for (uint32_t i = 0; i < (uint32_t)c.frames; ++i) {
            uint32_t x = 0, y = 0;
            gmr_editor::ExportFrameOrigin(layout, c.fw, c.fh, c.option, i, &x, &y);
            // The far edge is compared, not the origin, so a frame that sticks out by one pixel
            // fails.
            EXPECT_LE(x + (uint32_t)c.fw, (uint32_t)layout.width) << label << " frame " << i;
            EXPECT_LE(y + (uint32_t)c.fh, (uint32_t)layout.height) << label << " frame " << i;
            // Each separate image holds a single frame, so the origin does not depend on the frame
            // number.
            if (c.option >= kExportSeparateImages) {
                EXPECT_EQ(x, 0u) << label << " frame " << i;
                EXPECT_EQ(y, 0u) << label << " frame " << i;
            }
        }
    }
}

TEST(ExportImageSize, FramesAreLaidOutRowByRow)
{
    // The sheet is 256 wide with two columns. The step between frames is the frame's 100 pixels,
    // not half the sheet: frame 3 is column 1 of row 1, at 100, 100, and the 56 spare pixels stay
    // at the right edge.
    const ExportImageLayout layout = gmr_editor::ExportLayoutFor(100, 100, 5, kExportSpriteSheet);
    const struct {
        uint32_t frame, x, y;
    } cases[] = {{0, 0, 0}, {1, 100, 0}, {2, 0, 100}, {3, 100, 100}, {4, 0, 200}};
    for (const auto &c : cases) {
        uint32_t x = 0, y = 0;
        gmr_editor::ExportFrameOrigin(layout, 100, 100, kExportSpriteSheet, c.frame, &x, &y);
        EXPECT_EQ(x, c.x) << c.frame;
        EXPECT_EQ(y, c.y) << c.frame;
    }
}

TEST(ExportImageSize, FrameSidesFromAFileAreClampedOnUse)
{
    // Fractions are cut off and the result is held between 16 and 1024. NAN and INFINITY must be
    // dealt with before the conversion to an integer, which is undefined for them; NAN also fails
    // every ordered comparison, so it needs a path that ends at 16.
    const struct {
        float side;
        int32_t used;
    } cases[] = {{0.0f, 16}, {0.5f, 16}, {-3.0f, 16}, {NAN, 16}, {15.9f, 16}, {16.0f, 16}, {100.7f, 100},
                 {1024.0f, 1024}, {5000.0f, 1024}, {INFINITY, 1024}};
    for (const auto &c : cases) EXPECT_EQ(gmr_editor::ExportFrameSide(c.side), c.used) << c.side;
}

// The window dims "Export Animation" unless the frames fit one image of the device.
TEST(ExportImageSize, OneImageHoldsAtMost2To24PixelsAndNoSideAboveTheDevicesMaximum)
{
    // Both limits are inclusive. 256 frames of 256 x 256 are exactly 16777216 pixels, and a strip
    // of 64 such frames is exactly 16384 wide. The 257 separate frames pass because the limits
    // apply to one file's image, here 256 x 256, and not to their sum.
    const struct {
        float side;
        uint32_t frames, option, max_side;
        bool fits;
    } cases[] = {
        {256, 256, kExportSpriteSheet, 16384, true},     // exactly 2^24 pixels, a sheet of 4096
        {256, 257, kExportSpriteSheet, 16384, false},    // one frame more than 2^24 pixels
        {256, 256, kExportSpriteSheet, 2048, false},     // the sheet is wider than the device allows
        {256, 256, kExportAnimationStrip, 16384, false}, // a strip 65536 wide
        {256, 64, kExportAnimationStrip, 16384, true},
        {256, 257, kExportSeparateImages, 1024, true},   // one frame per file
        {0.0f, 4, kExportSpriteSheet, 16384, true},      // a side of 0 from a file is used as 16
    };
    for (const auto &c : cases) {
        gmr_animation_settings settings{};
        settings.frame_width = settings.frame_height = c.side;
        settings.frames = c.frames;
        settings.export_option = c.option;
        EXPECT_EQ(gmr_editor::ExportFitsOneImage(settings, c.max_side), c.fits)
            << c.frames << " frames of " << c.side << ", option " << c.option << ", device " << c.max_side;
    }
}

//-----------------------------------------------------------------------------
// File names
//-----------------------------------------------------------------------------

TEST(ExportFrameFileName, TheFileNamesExtensionMakesWayForTheFourDigitFrameNumber)
{
    // Only a ".png" ending, in either case, is taken off; any other text after a dot belongs to
    // the name. Four digits are the least, not the most, so frame 123456 keeps all six. A file
    // called just ".png" keeps its name, as nothing would be left of it otherwise, and dots in
    // folder names are not touched.
    const struct {
        const char *path;
        uint32_t frame;
        const char *name;
    } cases[] = {
        {"fire.png", 7, "fire0007.png"},
        {"fire.png", 0, "fire0000.png"},
        {"fire.png", 999, "fire0999.png"},
        {"fire.png", 1000, "fire1000.png"},
        {"fire.png", 123456, "fire123456.png"},
        {"fire", 7, "fire0007.png"},
        {"fire.tar.png", 7, "fire.tar0007.png"},
        {"fire.PNG", 7, "fire0007.png"},
        // The editor's copies of an effect differ only after a dot: their frames stay apart.
        {"New Effect.1", 7, "New Effect.10007.png"},
        {"New Effect.2", 7, "New Effect.20007.png"},
        {"New Effect.1.png", 0, "New Effect.10000.png"},
        {"/tmp/.png", 7, "/tmp/.png0007.png"},
        {"/home/a/my.effects/fire.png", 7, "/home/a/my.effects/fire0007.png"},
        {"/home/a/my.effects/fire", 7, "/home/a/my.effects/fire0007.png"},
        {"C:\\my.effects\\fire.png", 7, "C:\\my.effects\\fire0007.png"},
        {".fire", 7, ".fire0007.png"},
        {"/tmp/.fire.png", 7, "/tmp/.fire0007.png"},
    };
    for (const auto &c : cases) EXPECT_EQ(gmr_editor::ExportFrameFileName(c.path, c.frame), c.name) << c.path << " " << c.frame;
}

// A chosen name without ".png" at its end gets it; one with it stays as chosen.
TEST(ExportFrameFileName, AChosenNameEndsInPng)
{
    // Only the very end of the path counts, without regard to case. A ".png" in a folder's name or
    // before another ending does not stop the addition.
    const struct {
        const char *chosen, *written;
    } cases[] = {
        {"New Effect.1", "New Effect.1.png"},
        {"/home/a/fire", "/home/a/fire.png"},
        {"/home/a/fire.png", "/home/a/fire.png"},
        {"/home/a/fire.PNG", "/home/a/fire.PNG"},
        {"/home/a/fire.png.bak", "/home/a/fire.png.bak.png"},
        {"/home/a/my.png/fire", "/home/a/my.png/fire.png"},
    };
    for (const auto &c : cases) EXPECT_EQ(gmr_editor::ExportPngPath(c.chosen), c.written) << c.chosen;
}

//-----------------------------------------------------------------------------
// Framing
//-----------------------------------------------------------------------------

gmr_sprite_data_frame FrameRecord(gmr_vec3 lo, gmr_vec3 hi, float radius)
{
    // The other fields stay zero. A radius of 0 marks a frame that showed nothing, whatever its
    // corners say.
    gmr_sprite_data_frame frame{};
    frame.min_corner = lo;
    frame.max_corner = hi;
    frame.radius = radius;
    return frame;
}

TEST(AnimationFraming, OnlyFramesWithARadiusWidenTheBoxMovedByThePosition)
{
    const gmr_sprite_data_frame frames[] = {
        FrameRecord({-1, -1, -1}, {1, 1, 1}, 1.7f),
        FrameRecord({-50, -50, -50}, {50, 50, 50}, 0.0f), // showed nothing
        FrameRecord({0, 2, 0}, {3, 4, 0.5f}, 2.0f),
    };
    // Frames 0 and 2 together span x from -1 to 3, y from -1 to 4 and z from -1 to 1. The position
    // then moves x by 10, giving 9 to 13. Had the middle frame counted, the box would reach 50
    // units out on each side.
    gmr_vec3 lo{}, hi{};
    ASSERT_TRUE(gmr_editor::AnimationFramesBox(frames, 3, gmr_vec3{10, 0, 0}, &lo, &hi));
    EXPECT_EQ(lo.x, 9.0f);
    EXPECT_EQ(lo.y, -1.0f);
    EXPECT_EQ(lo.z, -1.0f);
    EXPECT_EQ(hi.x, 13.0f);
    EXPECT_EQ(hi.y, 4.0f);
    EXPECT_EQ(hi.z, 1.0f);
    // The first call sees only the frame without a radius, the second no frames at all. Neither
    // has a box to give, so callers have to check the result before using the corners.
    EXPECT_FALSE(gmr_editor::AnimationFramesBox(frames + 1, 1, gmr_vec3{}, &lo, &hi));
    EXPECT_FALSE(gmr_editor::AnimationFramesBox(frames, 0, gmr_vec3{}, &lo, &hi));
}

// A camera with a known direction and field of view for the framing tests. The angle is given in
// degrees and stored in radians; what is not set here keeps the value from kiln_CreateCamera.
kiln_camera LookingDownZ(float fov_degrees)
{
    kiln_camera camera = kiln_CreateCamera();
    camera.up = kiln_Vec3Set(0.0f, 1.0f, 0.0f);
    camera.front = kiln_Vec3Set(0.0f, 0.0f, -1.0f);
    camera.fov = gmr_DegreesToRadians(fov_degrees);
    return camera;
}

// The orthographic views look at the origin: the scale holds the box's half height, or its half
// width over the aspect, each with the centre's offset from the origin.
TEST(AnimationFraming, OrthographicViewsFitTheScaleAndLeaveTheCameraWhereItIs)
{
    // The second box has its centre at x = 3 and a half width of 1, so the scale must reach 4 to
    // show its far side. In the third the half width of 4 is divided by the aspect of 2, and the
    // resulting 2 beats the half height of 1. That case also has its eye at 5, 5, 5, which makes
    // no difference to the flat view.
    const struct {
        uint32_t mode;
        gmr_vec3 eye, lo, hi;
        float width, height, scale;
    } cases[] = {
        // An isometric camera at the origin looks down -z, as "2D Flat" does.
        {gmr_editor::view_mode_isometric, {0, 0, 0}, {-1, -2, -3}, {1, 2, 3}, 64, 64, 2.0f},
        {gmr_editor::view_mode_isometric, {0, 0, 0}, {2, -1, 0}, {4, 1, 0}, 64, 64, 4.0f},
        {gmr_editor::view_mode_flat, {5, 5, 5}, {-4, -1, 0}, {4, 1, 0}, 128, 64, 2.0f},
        {gmr_editor::view_mode_flat, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 64, 64, 0.01f}, // never below 0.01
        // Looking from +x towards the origin: the box's z extent is its width on screen.
        {gmr_editor::view_mode_isometric, {10, 0, 0}, {-1, -1, -6}, {1, 1, 6}, 64, 64, 6.0f},
    };
    for (const auto &c : cases) {
        gmr_animation_settings settings{};
        settings.animation_view_mode = c.mode;
        settings.frame_width = c.width;
        settings.frame_height = c.height;
        settings.camera_position_x = c.eye.x;
        settings.camera_position_y = c.eye.y;
        settings.camera_position_z = c.eye.z;
        // An arbitrary value that only the perspective view should replace; the check below shows
        // that it was left alone.
        settings.animation_offset_into_camera = 8.0f;
        gmr_editor::FitAnimationCamera(c.lo, c.hi, LookingDownZ(60.0f), &settings);
        EXPECT_NEAR(settings.camera_isometric_scale, c.scale, 1e-5f) << c.mode << " " << c.lo.x << " " << c.eye.x;
        EXPECT_EQ(settings.camera_position_x, c.eye.x);
        EXPECT_EQ(settings.camera_position_z, c.eye.z);
        EXPECT_EQ(settings.animation_offset_into_camera, 8.0f);
    }
}

TEST(AnimationFraming, PerspectiveStepsBackFromTheBoxButNeverCloserThanHalfAUnit)
{
    // At 90 degrees the half extent equals the distance that shows it. The second box has a half
    // extent of 0.01, which would put the camera about 0.012 from the centre, so the minimum of
    // 0.5 applies. A box without any size ends at the same minimum.
    const struct {
        gmr_vec3 lo, hi, effect;
        float distance;
    } cases[] = {
        // 90 degrees: d = 10; 0.2 x 10 in front of the nearest face, 10 before the centre.
        {{-10, -10, -10}, {10, 10, 10}, {0, 0, 0}, 12.0f},
        {{4.99f, 4.99f, 4.99f}, {5.01f, 5.01f, 5.01f}, {5, 5, 5}, 0.5f},
        {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 0.5f},
    };
    for (const auto &c : cases) {
        gmr_animation_settings settings{};
        settings.animation_view_mode = gmr_editor::view_mode_perspective;
        settings.frame_width = settings.frame_height = 64.0f;
        settings.position_x = c.effect.x;
        settings.position_y = c.effect.y;
        settings.position_z = c.effect.z;
        gmr_editor::FitAnimationCamera(c.lo, c.hi, LookingDownZ(90.0f), &settings);
        const float cx = (c.lo.x + c.hi.x) * 0.5f, cy = (c.lo.y + c.hi.y) * 0.5f, cz = (c.lo.z + c.hi.z) * 0.5f;
        EXPECT_NEAR(settings.camera_position_x, cx, 1e-4f);
        EXPECT_NEAR(settings.camera_position_y, cy, 1e-4f);
        // The camera looks down -z, so stepping back means moving towards +z from the box's
        // centre.
        EXPECT_NEAR(settings.camera_position_z, cz + c.distance, 1e-4f) << c.hi.x;
        // In each case the effect stands at the box's centre, so its distance into the view is the
        // same as the camera's step back.
        EXPECT_NEAR(settings.animation_offset_into_camera, c.distance, 1e-4f) << c.hi.x;
    }
}

//-----------------------------------------------------------------------------
// The editor's calls, without a device
//-----------------------------------------------------------------------------

class AnimationExportEditorTest : public AnimationManagerTest
{
protected:
    std::unique_ptr<gmr_editor::Editor> ed;
    gmr_animation_settings *settings = nullptr;

    void SetUp() override
    {
        // The base goes first, since the effect selected below comes from it.
        AnimationManagerTest::SetUp();
        ed = std::make_unique<gmr_editor::Editor>();
        ed->selected_effect = effect;
        // The pointer leads to the settings the editor reads for this effect, so tests change them
        // in place.
        settings = gmr_editor::AnimationSettingsOf(effect);
        ASSERT_NE(settings, nullptr);
    }

    void TearDown() override
    {
        // The hook may hold a reference to a local of the test body, which is gone by now.
        gmr_editor::file_dialog_test_hook = nullptr;
        // A test that stopped early may leave an export running, so it is ended while the editor
        // still exists.
        if (ed) ed->FinishAnimationExport();
        ed.reset();
        AnimationManagerTest::TearDown();
    }
};

TEST_F(AnimationExportEditorTest, TheImageSizeIsTheSelectedEffectsWithItsFrameSidesClamped)
{
    settings->frame_width = 100.9f;
    settings->frame_height = 0.0f; // from a file: used as 16
    settings->export_frame_count = 5;
    settings->export_option = kExportSpriteSheet;
    ed->ComputeExportImageSize();
    // The expected layout is computed from the sides as used, 100 and 16, and not from the stored
    // 100.9 and 0. The editor has to clamp before it lays out the sheet.
    const ExportImageLayout expected = gmr_editor::ExportLayoutFor(100, 16, 5, kExportSpriteSheet);
    EXPECT_EQ(ed->export_image_width, expected.width);
    EXPECT_EQ(ed->export_image_height, expected.height);
    EXPECT_EQ(ed->export_columns, expected.columns);
    EXPECT_EQ(ed->export_rows, expected.rows);
}

// A cancelled save dialog ends the export at once: nothing is written, the wait popup closes and
// the window sees the export done.
TEST_F(AnimationExportEditorTest, ACancelledDialogEndsTheExportWithNothingWritten)
{
    gmr_editor::FileDialogRequest asked;
    // The hook answers in place of a real dialog and keeps the request for the checks below. It is
    // reached through DrawFileDialog, so until that call the export has to go on waiting.
    gmr_editor::file_dialog_test_hook = [&asked](const gmr_editor::FileDialogRequest &request) {
        asked = request;
        return std::optional<std::string>(std::string());
    };
    // Set to 1 so that the 2 expected at the end can only come from the export.
    settings->animation_export_state = 1;
    ed->ExportEffectAnimation("");
    EXPECT_TRUE(ed->AnimationExportRunning());
    ed->StepAnimationExport(); // the dialog has not answered yet
    EXPECT_TRUE(ed->AnimationExportRunning());
    ed->DrawFileDialog();
    ed->StepAnimationExport();
    EXPECT_FALSE(ed->AnimationExportRunning());
    EXPECT_EQ(settings->animation_export_state, 2u);
    EXPECT_TRUE(ed->close_wait_popup);
    EXPECT_TRUE(asked.save);
    EXPECT_EQ(asked.title, "Export Effect Animation");
    EXPECT_EQ(asked.description, "PNG Files");
    ASSERT_EQ(asked.patterns.size(), 1u);
    EXPECT_EQ(asked.patterns[0], "*.png");
    const std::string name = effect->name.c_str();
    // Keeps the subtraction in the next line from wrapping below zero. Only the end of the path is
    // compared, because the folder before the name may differ.
    ASSERT_GE(asked.default_path.size(), name.size());
    EXPECT_EQ(asked.default_path.substr(asked.default_path.size() - name.size()), name);
}

//-----------------------------------------------------------------------------
// Exports on the device
//-----------------------------------------------------------------------------

struct Png {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
    // Four bytes per pixel, row after row from the top. There is no bounds check, so a test must
    // compare the image's size before it reads pixels.
    const uint8_t *At(int x, int y) const { return &pixels[((size_t)y * width + x) * 4]; }
};

// A file that cannot be decoded gives an empty pixel list. Callers notice it by the size they
// assert, not by an error.
Png ReadPng(const std::string &path)
{
    Png png;
    int channels = 0;
    // The last argument asks for four channels whatever the file holds, so At can rely on 4 bytes
    // per pixel. The channel count of the file itself is not used.
    if (uint8_t *data = stbi_load(path.c_str(), &png.width, &png.height, &channels, 4)) {
        png.pixels.assign(data, data + (size_t)png.width * png.height * 4);
        stbi_image_free(data);
    }
    return png;
}

// Runs the real export on a device: SetUp builds an editor and a manager with baked frames, Export
// drives one export to its end, and ExpectCell looks at the pixels of the decoded files.
class AnimationExportDeviceTest : public AnimationManagerTest, public kiln_test::DeviceFixture
{
protected:
    static constexpr int kSide = 64;
    std::unique_ptr<gmr_editor::Editor> ed;
    kiln_context *context = nullptr;
    gmr_animation_mananger *manager = nullptr;
    gmr_animation_settings *settings = nullptr;
    gmr_editor::TestSeams saved_seams{};
    std::filesystem::path folder;

    void SetUp() override
    {
        AnimationManagerTest::SetUp();
        // Saved before the first assertion that can stop SetUp, because TearDown still runs then
        // and puts this copy back.
        saved_seams = gmr_editor::test_seams;
        ASSERT_TRUE(Begin("gmr_animation_export"));
        ASSERT_NE(CreateDevice(KILN_DEVICE_VALIDATION), nullptr);
        kiln_context_info info = kiln_CreateContextInfo(nullptr);
        context = kiln_CreateWindowlessContext(device_, &info);
        ASSERT_NE(context, nullptr);
        // Has to be set before the shaders are loaded, as they are read from this package.
        gmr_editor::SetResourcesPackagePath(GMR_TEST_PROGRAM_FOLDER "resources.pkg");
        ed = std::make_unique<gmr_editor::Editor>();
        ed->render_device = device_;
        ed->render_context = context;
        // The editor's render objects are built by hand, in the order the export needs them. The
        // two assertions below stop here if the export's context or its compute shader is absent,
        // rather than letting each export fail later.
        ed->CreateSpriteDataComputeResources();
        ed->LoadShadersAndPipelines();
        gmr_editor::InitEditorParticleRenderer(*ed, &ed->preview_render_set, gmr_editor::LoadParticleShaders(device_));
        ed->CreateRenderLayers();
        ASSERT_NE(ed->export_context, nullptr);
        ASSERT_NE(kiln_ResolveHandleIfSet(ed->image_processor_compute), nullptr) << "compute.comp.spv in resources.pkg";
        // The editor is told that its selection is valid, so the exports do not depend on how it
        // would decide that.
        gmr_editor::test_seams.has_valid_selected_effect = [](gmr_editor::Editor &) { return true; };

        manager = MakeManager();
        ASSERT_NE(manager, nullptr);
        Bake();
        gmr_AddEffectSpriteDataToAnimationManager(manager, effect, nullptr, origin, &data);
        // Every baked sprite a lit half-unit square at the origin: whatever frame plays covers
        // the middle of the frame and nothing near its edges.
        for (uint32_t i = 0; i < manager->sprites.current_size; ++i) {
            // Changed in place in the manager's own list. With all sprites alike, the pixel checks
            // hold for whichever frame is played.
            gmr_sprite_instance &sprite = manager->sprites.data[i];
            sprite.position = gmr_vec3{0.0f, 0.0f, 0.0f};
            sprite.stretch = 0.0f;
            sprite.orientation_xy = 0;
            sprite.orientation_zw = 32767u << 16;
            sprite.size = 256u | (256u << 16);
            sprite.alignment = 0;
            sprite.intensity = 256u;
            // The top byte keeps its baked value and the low byte is set to 255. The mask in the
            // next line likewise keeps the upper 16 bits and clears only the lower ones.
            sprite.color = (sprite.color & 0xFF000000u) | 255u;
            sprite.image_frame &= 0xFFFF0000u;
        }
        // Comes after the sprites were changed, so that the playback is prepared from the new
        // values.
        ed->PrepareSpriteDataPlayback(manager);
        ed->animation_manager = manager;
        ed->selected_effect = effect;
        // Bloom would spread light around the sprite, and the cells' corners have to stay
        // uncovered.
        ed->bloom_enabled = false;

        settings = gmr_editor::AnimationSettingsOf(effect);
        ASSERT_NE(settings, nullptr);
        settings->frame_width = settings->frame_height = (float)kSide;
        settings->export_frame_count = 8;
        settings->animation_view_mode = gmr_editor::view_mode_flat;
        settings->color_option = 0;
        settings->position_x = settings->position_y = settings->position_z = 0.0f;
        // With 4 units over 64 pixels, one unit is 16 pixels. The sprite at the origin therefore
        // lies well within the middle 32 pixels that ExpectCell searches.
        ed->animation_camera.ortho_scale = 2.0f; // the frame shows 4 x 4 units

        char pattern[] = "/tmp/gmr_export_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        // Set only once the folder exists. TearDown removes nothing while it is empty.
        folder = pattern;
    }

    void ClearNotifications()
    {
        // Each notice's body has memory of its own, which has to be freed before the list that
        // holds the notices.
        for (gmr_editor::Notification &n : ed->notifications) gmr__stream_free(&n.body);
        ed->notifications.free();
    }

    void TearDown() override
    {
        // SetUp may have stopped at any assertion, so each part is checked before it is taken
        // down. The export is finished first, while the render objects and the folder it works
        // with still exist; the device goes after the objects made on it.
        if (ed) {
            ClearNotifications();
            ed->FinishAnimationExport();
            ed->ReleaseRenderObjects();
            // The manager belongs to the fixture and is freed below, so the editor must let go of
            // it before it is destroyed.
            ed->animation_manager = nullptr;
            ed.reset();
        }
        if (manager) gmr_FreeAnimationManager(manager);
        gmr_editor::test_seams = saved_seams;
        gmr_editor::CloseResourcesPackage();
        if (!folder.empty()) std::filesystem::remove_all(folder);
        End();
        AnimationManagerTest::TearDown();
    }

    // The main loop's steps until the export ends; once the frames are rendered, the steps only
    // wait for the writer thread's files.
    void StepUntilDone()
    {
        // The bound keeps a stuck export from hanging the whole run. Reaching it is not reported
        // here, so callers check AnimationExportRunning afterwards.
        for (uint64_t step = 0; step < 100000000ull && ed->AnimationExportRunning(); ++step) {
            ed->StepAnimationExport();
            std::this_thread::yield();
        }
    }

    static std::string Body(const gmr_editor::Notification &n)
    {
        // Built from pointer and size, so zero bytes at the end of the stream become part of the
        // string. They are removed, or comparing with a plain string would fail.
        std::string body((const char *)n.body.data, n.body.size);
        while (!body.empty() && body.back() == '\0') body.pop_back();
        return body;
    }

    // One export into `name` in the folder, stepped as the main loop steps it until it ends; its one
    // notice, which says what was written, is returned.
    std::string Export(const std::string &name)
    {
        // The state and the popup flag are reset for each export, so the checks at the end cannot
        // pass on what an earlier one left.
        settings->animation_export_state = 1;
        ed->close_wait_popup = false;
        ed->ExportEffectAnimation((folder / name).string());
        StepUntilDone();
        EXPECT_FALSE(ed->AnimationExportRunning());
        std::string written;
        for (const gmr_editor::Notification &n : ed->notifications) {
            // Searching backwards from position 0 tests whether the body begins with the text.
            // Once one such notice is found, a second fails the test, as does any notice with
            // another title or text.
            if (written.empty() && Body(n).rfind("Written: ", 0) == 0 && strcmp(n.title.c_str(), "Export Animation") == 0)
                written = Body(n);
            else
                ADD_FAILURE() << name << ": " << n.title.c_str() << ": " << Body(n);
        }
        EXPECT_FALSE(written.empty()) << name << ": no notice says what was written";
        // The next call counts its notices from an empty list.
        ClearNotifications();
        EXPECT_EQ(settings->animation_export_state, 2u);
        EXPECT_TRUE(ed->close_wait_popup);
        return written;
    }

    // A frame's cell: some pixel in the middle is covered, the corners are what nothing covers.
    void ExpectCell(const Png &png, int x0, int y0, bool transparent, const std::string &label)
    {
        // The middle half of a 64-pixel cell is columns and rows 16 to 47. One covered pixel is
        // enough, so the exact size and edge of the sprite do not matter.
        int covered = 0;
        for (int y = y0 + kSide / 4; y < y0 + 3 * kSide / 4; ++y)
            for (int x = x0 + kSide / 4; x < x0 + 3 * kSide / 4; ++x) {
                const uint8_t *p = png.At(x, y);
                // In an opaque image alpha is 255 everywhere and says nothing about coverage, so
                // there a colour other than black is what counts.
                covered += transparent ? p[3] > 0 : (p[0] | p[1] | p[2]) != 0;
            }
        EXPECT_GT(covered, 0) << label;
        // Tests one pixel in from each edge, at 1 and 62. In a sheet this also shows that no
        // neighbouring frame spills over that far.
        for (const int dy : {1, kSide - 2})
            for (const int dx : {1, kSide - 2}) {
                const uint8_t *p = png.At(x0 + dx, y0 + dy);
                EXPECT_EQ(p[0] | p[1] | p[2], 0) << label << " corner " << dx << ", " << dy;
                EXPECT_EQ(p[3], transparent ? 0 : 255) << label << " corner " << dx << ", " << dy;
            }
    }
};

TEST_F(AnimationExportDeviceTest, ASheetHoldsEveryFrameInItsCellAndUncoveredPixelsFollowTransparency)
{
    // Eight frames of 64 x 64 make a sheet of four columns and two rows or a strip 512 wide. Six
    // frames still need the same sheet, so its cells 6 and 7 stay empty.
    const struct {
        uint32_t option;
        bool transparent;
        int width, height;
        uint32_t frames;
    } cases[] = {{kExportSpriteSheet, true, 256, 128, 8}, {kExportAnimationStrip, false, 512, 64, 8},
                 {kExportSpriteSheet, false, 256, 128, 6}}; // the last row half empty
    for (const auto &c : cases) {
        settings->export_option = c.option;
        settings->export_frame_count = c.frames;
        // Bit 8 turns transparency on. The other flags keep their values.
        settings->animation_flags = (settings->animation_flags & ~8u) | (c.transparent ? 8u : 0u);
        const std::string name = "sheet" + std::to_string(c.option) + "_" + std::to_string(c.frames) + ".png";
        Export(name);
        const Png png = ReadPng((folder / name).string());
        // The size has to be right before any pixel is read, as Png::At would otherwise reach
        // outside the list.
        ASSERT_EQ(png.width, c.width) << name;
        ASSERT_EQ(png.height, c.height) << name;
        const ExportImageLayout layout = gmr_editor::ExportLayoutFor(kSide, kSide, (int32_t)c.frames, c.option);
        for (uint32_t i = 0; i < c.frames; ++i) {
            uint32_t x = 0, y = 0;
            gmr_editor::ExportFrameOrigin(layout, kSide, kSide, c.option, i, &x, &y);
            ExpectCell(png, (int)x, (int)y, c.transparent, name + " frame " + std::to_string(i));
        }
        // Cells no frame reaches keep the sheet's starting colour throughout.
        for (uint32_t i = c.frames; i < (uint32_t)(layout.columns * layout.rows); ++i) {
            // Runs only where the sheet has more cells than frames, which is the third case. The
            // origin is asked for with numbers past the last frame, since the layout gives those
            // cells a place too.
            uint32_t x0 = 0, y0 = 0;
            gmr_editor::ExportFrameOrigin(layout, kSide, kSide, c.option, i, &x0, &y0);
            int wrong = 0;
            for (int y = (int)y0; y < (int)y0 + kSide; ++y)
                for (int x = (int)x0; x < (int)x0 + kSide; ++x) {
                    const uint8_t *p = png.At(x, y);
                    wrong += (p[0] | p[1] | p[2]) != 0 || p[3] != (c.transparent ? 0 : 255);
                }
            EXPECT_EQ(wrong, 0) << name << " empty cell " << i;
        }
        // Each of the three images has 131072 bytes, and the same total is expected after each
        // export, so the counter has to start again every time. Empty cells are part of the image
        // and are counted as well.
        EXPECT_EQ(ed->export_bytes_read_back, (uint64_t)c.width * c.height * 4) << "every pixel read back once";
    }
}

TEST_F(AnimationExportDeviceTest, SeparateImagesWriteOneFramedFilePerFrame)
{
    settings->export_option = kExportSeparateImages;
    settings->animation_flags |= 8u;
    Export("fire.png");
    // The chosen name serves only as the pattern for the frames' names. No file is written under
    // it.
    EXPECT_FALSE(std::filesystem::exists(folder / "fire.png"));
    for (uint32_t i = 0; i < 8; ++i) {
        const std::string name = gmr_editor::ExportFrameFileName((folder / "fire.png").string(), i);
        const Png png = ReadPng(name);
        ASSERT_EQ(png.width, kSide) << name;
        ASSERT_EQ(png.height, kSide) << name;
        ExpectCell(png, 0, 0, true, name);
    }
    EXPECT_TRUE(std::filesystem::exists(folder / "fire0007.png"));
    // Eight frames are numbered 0 to 7, so number 8 would be one too many.
    EXPECT_FALSE(std::filesystem::exists(folder / "fire0008.png"));
    EXPECT_EQ(ed->export_bytes_read_back, 8ull * kSide * kSide * 4);
}

// The name the editor gives an effect's copies ends in a dot and a number: a sheet of one gets
// ".png" after it, and separate frames of two such copies in one folder keep their own files. The
// notice of each export names what it wrote and the folder.
TEST_F(AnimationExportDeviceTest, ExportsOfCopiesLandInTheFilesTheirNamesSay)
{
    // Four frames of 64 x 64 fill a square of 128, hence the expected width of twice the side.
    settings->export_option = kExportSpriteSheet;
    settings->export_frame_count = 4;
    EXPECT_EQ(Export("New Effect.1"), "Written: New Effect.1.png\nFolder: " + folder.string());
    EXPECT_EQ(ReadPng((folder / "New Effect.1.png").string()).width, 2 * kSide);
    EXPECT_FALSE(std::filesystem::exists(folder / "New Effect.1"));

    settings->export_option = kExportSeparateImages;
    // For several files the notice gives the first and the last name. Four frames end at 0003, and
    // the ".1" of the copy's name stays in front of the number.
    EXPECT_EQ(Export("New Effect.1"), "Written: New Effect.10000.png to New Effect.10003.png\nFolder: " + folder.string());
    settings->export_frame_count = 2;
    EXPECT_EQ(Export("New Effect.2.png"), "Written: New Effect.20000.png to New Effect.20001.png\nFolder: " + folder.string());
    // Read after both exports, so it also shows that the second did not replace or remove the
    // files of the first.
    for (const char *name : {"New Effect.10000.png", "New Effect.10003.png", "New Effect.20000.png", "New Effect.20001.png"})
        EXPECT_EQ(ReadPng((folder / name).string()).width, kSide) << name;
    EXPECT_FALSE(std::filesystem::exists(folder / "New Effect.20002.png"));
    // This is the name both copies would share if the text after the dot were cut off as an
    // extension.
    EXPECT_FALSE(std::filesystem::exists(folder / "New Effect0000.png"));

    // With a single frame there is no range to give, so the notice names one file. The frame
    // number is still added.
    settings->export_frame_count = 1;
    EXPECT_EQ(Export("spark"), "Written: spark0000.png\nFolder: " + folder.string());
}

// No frame to export still writes the sheet, all of it uncovered; the instance the export played
// is put back as it was.
TEST_F(AnimationExportDeviceTest, NoFramesWriteTheEmptySheetAndThePlayedInstanceIsPutBack)
{
    const uint32_t instance = gmr_AddAnimationInstance(manager, effect->path_hash, 0);
    ASSERT_NE(instance, gmr_INVALID);
    gmr_UpdateAnimationManager(manager);
    // Values the export would not choose by itself. If it left its own time or position on the
    // instance, the checks after the export would differ.
    manager->instances.data[instance].time = 12.5f;
    manager->instances.data[instance].position = gmr_vec3{7.0f, 8.0f, 9.0f};
    settings->export_frame_count = 8;
    settings->export_option = kExportSpriteSheet;
    settings->animation_flags |= 8u;
    Export("played.png");
    EXPECT_EQ(manager->instances.data[instance].time, 12.5f);
    EXPECT_EQ(manager->instances.data[instance].position.x, 7.0f);

    // Zero frames are laid out like one cell, so a file of 64 x 64 is still expected.
    settings->export_frame_count = 0;
    Export("empty.png");
    const Png png = ReadPng((folder / "empty.png").string());
    ASSERT_EQ(png.width, kSide);
    ASSERT_EQ(png.height, kSide);
    int opaque = 0;
    // Starts at byte 3 and moves on by 4, so only the alpha of each pixel is counted.
    for (size_t i = 3; i < png.pixels.size(); i += 4) opaque += png.pixels[i] != 0;
    EXPECT_EQ(opaque, 0);
}

// A file that cannot be written (its folder is missing) leaves the export to end, with a notice.
TEST_F(AnimationExportDeviceTest, AFileThatCannotBeWrittenEndsTheExportWithANotice)
{
    settings->export_option = kExportSpriteSheet;
    // Started directly and not through Export, which demands a "Written" notice and would report
    // the failure expected here as an error.
    ed->ExportEffectAnimation((folder / "missing" / "sheet.png").string());
    StepUntilDone();
    ASSERT_FALSE(ed->AnimationExportRunning());
    EXPECT_EQ(settings->animation_export_state, 2u);
    // The export must not create the folder in order to get its file written.
    EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
    EXPECT_EQ(ed->notifications.size(), 1u);
}

// The Export window's framing reads the measured boxes of the effect's frames in the manager: an
// isometric camera fits its scale and keeps its place; with no frame that showed anything the
// camera and the settings stay as they were.
TEST_F(AnimationExportDeviceTest, FramingFitsTheCameraToTheMeasuredFramesOrLeavesItAlone)
{
    // Makes sure the effect has data in the manager before the pointer below is fetched and used.
    ASSERT_NE(manager->sprite_data.get_index(effect->path_hash), gmr_INVALID);
    gmr_sprite_data_info *info = manager->sprite_data.get(effect->path_hash);
    ASSERT_GT(info->frames.current_size, 1u);
    // Every frame gets the same box but a radius of 0. Framing must then act as if nothing had
    // been shown, although the corners are valid.
    for (uint32_t f = 0; f < info->frames.current_size; ++f) {
        gmr_sprite_data_frame &frame = info->frames.data[f];
        frame.min_corner = gmr_vec3{-1.0f, -3.0f, 0.0f};
        frame.max_corner = gmr_vec3{1.0f, 3.0f, 0.0f};
        frame.radius = 0.0f;
    }
    settings->animation_view_mode = gmr_editor::view_mode_isometric;
    settings->camera_position_x = settings->camera_position_y = settings->camera_position_z = 0.0f;
    settings->camera_isometric_scale = 5.0f;
    settings->camera_isometric = 1;
    ed->animation_camera = LookingDownZ(60.0f);
    // The setting and the camera begin at the same 5, so a change to either of them shows up in
    // the checks.
    ed->animation_camera.ortho_scale = 5.0f;
    ed->FrameAnimationCamera();
    EXPECT_EQ(settings->camera_isometric_scale, 5.0f) << "no frame showed anything";
    EXPECT_EQ(ed->animation_camera.ortho_scale, 5.0f);

    // One frame with a radius is enough. Its box has a half height of 3 and a half width of 1 in a
    // square frame centred on the origin, so the scale becomes 3.
    info->frames.data[1].radius = 3.2f;
    ed->FrameAnimationCamera();
    EXPECT_NEAR(settings->camera_isometric_scale, 3.0f, 1e-5f);
    EXPECT_NEAR(ed->animation_camera.ortho_scale, 3.0f, 1e-5f);
    EXPECT_EQ(ed->animation_camera.projection_mode, 2u);
    // The isometric view is fitted by its scale alone; the camera must not have moved back.
    EXPECT_EQ(settings->camera_position_z, 0.0f);

    ed->selected_effect = nullptr;
    // A value different from the 3 that framing would write, so even a repeat of the same fit
    // would be noticed.
    settings->camera_isometric_scale = 9.0f;
    ed->FrameAnimationCamera();
    EXPECT_EQ(settings->camera_isometric_scale, 9.0f) << "nothing selected";
    ed->selected_effect = effect;
}

} // namespace

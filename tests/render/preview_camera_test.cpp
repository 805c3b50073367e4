// The preview's cameras and mouse without a renderer: settings records and cameras, the placement
// rule, the view matrices and the preview's uniform record, screen rays, the cursor capture rules
// against recorded window calls, mouse-look, the effect drag, trail motion and path framing.

#include <gtest/gtest.h>

#include <imgui.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "editor/shell/editor.h"
#include "editor/shell/test_seams.h"
#include "editor/shell/init.h"
#include "editor/ui/item_registry.h"
#include "editor_fixture.h"
#include "editor/library_internals.h"
#include "render/preview_camera.h"

namespace {

using gmr_editor::CursorOps;
using gmr_editor::PlacementPoint;

constexpr float kDegree = 0.017453292f;

gmr_preview_camera_settings Record(uint32_t view_mode)
{
    gmr_preview_camera_settings settings{};
    gmr_editor::ResetCameraSettings(&settings);
    settings.preview_camera_view_mode = view_mode;
    return settings;
}

void ExpectNear(gmr_vec3 actual, gmr_vec3 expected, float tolerance = 1e-4f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

gmr_vec3 Normalised(gmr_vec3 v)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return {v.x / length, v.y / length, v.z / length};
}

//-----------------------------------------------------------------------------
// Settings records and cameras
//-----------------------------------------------------------------------------

TEST(CameraSettings, ApplyCopiesTheRecordAndTurnsTheFront)
{
    gmr_preview_camera_settings settings = Record(gmr_editor::view_mode_isometric);
    settings.preview_camera_position_x = 1.5f;
    settings.preview_camera_yaw = 0.0f;
    settings.preview_camera_pitch = 0.0f;
    settings.preview_camera_isometric_scale = 12.0f;
    kiln_camera camera = kiln_CreateCamera();
    for (uint8_t isometric : {0, 1}) {
        settings.preview_camera_isometric = isometric;
        gmr_editor::ApplyCameraSettings(settings, &camera);
        EXPECT_EQ(camera.position.x, 1.5f);
        EXPECT_EQ(camera.position.y, 3.5f);
        EXPECT_EQ(camera.position.z, 7.5f);
        // The record holds radians: nothing is converted.
        EXPECT_EQ(camera.fov, settings.preview_camera_fov);
        EXPECT_EQ(camera.ortho_scale, 12.0f);
        EXPECT_EQ(camera.projection_mode, isometric ? 2u : 0u);
        EXPECT_NEAR(camera.front.x, 1.0f, 1e-6f);
        EXPECT_NEAR(camera.front.z, 0.0f, 1e-6f);
    }
}

// Reset keeps the view mode; copy and paste carry the first nine words only, so the view mode, the
// z offset, the speed and the attach flag stay as they were.
TEST(CameraSettings, ResetCopyAndPasteKeepWhatIsNotTheView)
{
    gmr_preview_camera_settings source{};
    source.preview_camera_position_y = 20.0f;
    source.preview_camera_pitch = 0.3f;
    source.preview_camera_isometric = 1;
    source.preview_camera_hide_floor = 1;
    source.preview_camera_view_mode = gmr_editor::view_mode_flat;
    source.preview_effect_z_offset = 9.0f;
    source.preview_camera_speed = 50.0f;
    source.preview_attach_effect_to_camera = 1;

    gmr_preview_camera_settings reset = source;
    gmr_editor::ResetCameraSettings(&reset);
    EXPECT_EQ(reset.preview_camera_view_mode, (uint32_t)gmr_editor::view_mode_flat);
    EXPECT_EQ(reset.preview_camera_position_y, 3.5f);
    EXPECT_NEAR(reset.preview_camera_pitch, -30.0f * kDegree, 1e-6f);
    EXPECT_NEAR(reset.preview_camera_yaw, -90.0f * kDegree, 1e-6f);
    EXPECT_NEAR(reset.preview_camera_fov, 60.0f * kDegree, 1e-6f);
    EXPECT_EQ(reset.preview_camera_floor_height, -10.0f);
    EXPECT_EQ(reset.preview_camera_isometric, 0);
    EXPECT_EQ(reset.preview_attach_effect_to_camera, 0);
    EXPECT_EQ(reset.preview_camera_speed, 5.0f);
    EXPECT_EQ(reset.preview_effect_z_offset, 6.0f);

    uint32_t clipboard[gmr_editor::kCameraClipboardWords];
    gmr_editor::CopyCameraSettings(source, clipboard);
    gmr_preview_camera_settings target = Record(gmr_editor::view_mode_perspective);
    const gmr_preview_camera_settings before = target;
    gmr_editor::PasteCameraSettings(clipboard, &target);
    EXPECT_EQ(target.preview_camera_position_y, 20.0f);
    EXPECT_EQ(target.preview_camera_pitch, 0.3f);
    EXPECT_EQ(target.preview_camera_isometric, 1);
    EXPECT_EQ(target.preview_camera_hide_floor, 1);
    EXPECT_EQ(target.preview_camera_view_mode, before.preview_camera_view_mode);
    EXPECT_EQ(target.preview_effect_z_offset, before.preview_effect_z_offset);
    EXPECT_EQ(target.preview_camera_speed, before.preview_camera_speed);
    EXPECT_EQ(target.preview_attach_effect_to_camera, before.preview_attach_effect_to_camera);
}

//-----------------------------------------------------------------------------
// Placement and matrices
//-----------------------------------------------------------------------------

TEST(CameraPlacement, RayMeetsTheFloorOrStopsAtTheReach)
{
    struct Case {
        const char *name;
        uint32_t mode;
        float floor;
        float z_offset;
        kiln_vec3 camera;
        gmr_vec3 ray;
        gmr_vec3 expected;
    };
    const gmr_vec3 down_forward = Normalised({0.0f, -1.0f, -1.0f});
    const Case cases[] = {
        // The floor 2 below: hit at distance 2√2, inside the reach of 6.
        {"floor hit inside the reach", 1, -2.0f, 6.0f, {0, 0, 0}, down_forward, {0.0f, -2.0f, -2.0f}},
        // The floor 10 below is beyond the reach: 6 along the ray.
        {"floor beyond the reach", 1, -10.0f, 6.0f, {0, 0, 0}, down_forward,
         {0.0f, -6.0f * 0.70710677f, -6.0f * 0.70710677f}},
        {"ray pointing up", 1, -2.0f, 6.0f, {0, 1, 0}, {0.0f, 1.0f, 0.0f}, {0.0f, 7.0f, 0.0f}},
        {"level ray", 1, -2.0f, 6.0f, {0, 0, 0}, {0.0f, 0.0f, -1.0f}, {0.0f, 0.0f, -6.0f}},
        // Below the floor, looking down: the plane lies behind, which is no hit.
        {"floor behind the camera", 1, 5.0f, 6.0f, {0, 0, 0}, {0.0f, -1.0f, 0.0f}, {0.0f, -6.0f, 0.0f}},
        {"isometric reaches 1", 2, -10.0f, 6.0f, {0, 0, 0}, down_forward, {0.0f, -0.70710677f, -0.70710677f}},
        {"isometric floor hit", 2, -0.5f, 6.0f, {0, 0, 0}, down_forward, {0.0f, -0.5f, -0.5f}},
        {"2D Flat takes the ray as the point", 4, 100.0f, 6.0f, {3, 3, 3}, {1.0f, 2.0f, -1.0f}, {1.0f, 2.0f, -1.0f}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        gmr_preview_camera_settings settings = Record(c.mode);
        settings.preview_camera_floor_height = c.floor;
        settings.preview_effect_z_offset = c.z_offset;
        ExpectNear(PlacementPoint(settings, c.camera, c.ray), c.expected);
    }
}

TEST(CameraMatrices, EachViewModeFramesItsTarget)
{
    kiln_camera camera = kiln_CreateCamera();
    camera.position = {4.0f, 3.0f, 5.0f};
    camera.yaw = -2.0f;
    camera.pitch = -0.3f;
    camera.ortho_scale = 5.0f;
    kiln_CameraUpdateFront(&camera);
    const float w = 300.0f, h = 200.0f, aspect = gmr_editor::CanvasAspect(w, h);
    struct Case {
        const char *name;
        int32_t mode;
        kiln_vec3 centred; // lands in the middle of the screen
    };
    const kiln_vec3 ahead = kiln_AddVec3(camera.position, kiln_ScaleVec3(camera.front, 3.0f));
    const Case cases[] = {
        {"perspective looks along the front", 1, ahead},
        {"an unknown mode is perspective", 3, ahead},
        {"isometric looks at the origin", 2, {0.0f, 0.0f, 0.0f}},
        {"2D Flat looks at the origin from (0, 0, 10)", 4, {0.0f, 0.0f, 0.0f}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const gmr_editor::CameraMatrices m = gmr_editor::ViewMatrices(c.mode, camera, aspect);
        const bool ortho = c.mode == 2 || c.mode == 4;
        const kiln_vec2 screen = ortho ? kiln_WorldToScreenOrtho(c.centred, w, h, m.projection, m.view)
                                       : kiln_WorldToScreen(c.centred, w, h, m.projection, m.view);
        EXPECT_NEAR(screen.x, w / 2, 1e-2f);
        EXPECT_NEAR(screen.y, h / 2, 1e-2f);
        if (c.mode == 4) {
            // Half height s: a point s above the target touches the top edge (y grows downwards).
            EXPECT_NEAR(kiln_WorldToScreenOrtho({0.0f, 5.0f, 0.0f}, w, h, m.projection, m.view).y, 0.0f, 1e-3f);
        } else if (!ortho) {
            const kiln_vec3 above = kiln_AddVec3(ahead, kiln_Vec3Set(0.0f, 0.5f, 0.0f));
            EXPECT_LT(kiln_WorldToScreen(above, w, h, m.projection, m.view).y, h / 2);
        }
    }
}

// The zoom magnifies about the middle of the view in every mode: a point off the middle lands
// `zoom` times as far from it. What is not a positive number is no zoom, and a zoom beyond the
// shortcuts' range is held at its end.
TEST(CameraMatrices, TheZoomMagnifiesAboutTheMiddleOfEachViewMode)
{
    kiln_camera camera = kiln_CreateCamera();
    camera.position = {0.0f, 0.0f, 10.0f};
    camera.front = {0.0f, 0.0f, -1.0f}; // at the origin, as the orthographic modes look
    camera.up = {0.0f, 1.0f, 0.0f};
    camera.ortho_scale = 5.0f;
    const float w = 300.0f, h = 200.0f, aspect = gmr_editor::CanvasAspect(w, h);
    const kiln_vec3 off_middle = {0.5f, 0.25f, 0.0f};
    struct Case {
        float zoom, magnified;
    };
    const Case cases[] = {{2.0f, 2.0f}, {0.25f, 0.25f}, {5.0f, 5.0f}, {40.0f, 5.0f}, {0.01f, 0.25f},
                          {0.0f, 1.0f}, {-2.0f, 1.0f}, {NAN, 1.0f}, {INFINITY, 1.0f}};
    for (int32_t mode : {1, 2, 4}) {
        const bool ortho = mode != 1;
        auto offset = [&](float zoom) {
            const gmr_editor::CameraMatrices m = gmr_editor::ViewMatrices(mode, camera, aspect, zoom);
            const kiln_vec2 screen = ortho ? kiln_WorldToScreenOrtho(off_middle, w, h, m.projection, m.view)
                                           : kiln_WorldToScreen(off_middle, w, h, m.projection, m.view);
            return kiln_vec2{screen.x - w / 2, screen.y - h / 2};
        };
        const kiln_vec2 plain = offset(1.0f);
        ASSERT_GT(std::fabs(plain.x), 1.0f) << mode;
        for (const Case &c : cases) {
            const kiln_vec2 zoomed = offset(c.zoom);
            EXPECT_NEAR(zoomed.x, plain.x * c.magnified, 0.01f) << "mode " << mode << " zoom " << c.zoom;
            EXPECT_NEAR(zoomed.y, plain.y * c.magnified, 0.01f) << "mode " << mode << " zoom " << c.zoom;
        }
    }
}

TEST(CameraMatrices, EmptyCanvasHasAspectOne)
{
    EXPECT_EQ(gmr_editor::CanvasAspect(0.0f, 0.0f), 1.0f);
    EXPECT_EQ(gmr_editor::CanvasAspect(1.0f, 1.0f), 1.0f);
    EXPECT_EQ(gmr_editor::CanvasAspect(200.0f, 100.0f), 2.0f);
    const gmr_editor::CameraMatrices m = gmr_editor::ViewMatrices(1, kiln_CreateCamera(), gmr_editor::CanvasAspect(0, 0));
    for (int i = 0; i < 16; ++i) EXPECT_TRUE(std::isfinite(m.projection.m[i / 4][i % 4]));
}

//-----------------------------------------------------------------------------
// The editor's camera state
//-----------------------------------------------------------------------------

// Window calls recorded instead of made.
struct CursorCall {
    GLFWwindow *window;
    const char *what; // "capture", "release"
};
std::vector<CursorCall> cursor_calls;
double cursor_x = 0.0, cursor_y = 0.0;

CursorOps RecordingOps()
{
    return {[](GLFWwindow *, double *x, double *y) {
                *x = cursor_x;
                *y = cursor_y;
            },
            [](GLFWwindow *window, bool captured) { cursor_calls.push_back({window, captured ? "capture" : "release"}); }};
}

int restarts = 0;
float last_restart_ms = -1.0f;

class PreviewCameraTest : public FrameLoopTest
{
protected:
    gmr_effect_descriptor *effect = nullptr;
    gmr_preview_camera_settings *settings = nullptr;

    void SetUp() override
    {
        FrameLoopTest::SetUp();
        gmr_editor::cursor_ops = RecordingOps();
        cursor_calls.clear();
        cursor_x = cursor_y = 0.0;
        restarts = 0;
        last_restart_ms = -1.0f;
        gmr_editor::test_seams.restart_preview_effect = [](gmr_editor::Editor &, float ms) {
            restarts += 1;
            last_restart_ms = ms;
        };
        effect = AddEffect();
        gmr_AddEffectPreviewCameraSettings(editor->current_library, effect);
        settings = gmr_GetPreviewCameraSettings(effect);
        ASSERT_NE(settings, nullptr);
        gmr_editor::ResetCameraSettings(settings);
        editor->selected_effect = effect;
        editor->camera_mouse_sensitivity = 0.05f;
        editor->preview_canvas_size = ImVec2(400.0f, 300.0f);
        editor->preview_render_size = editor->preview_canvas_size;
        editor->preview_camera = kiln_CreateCamera(); // as Init makes it
        gmr_editor::ApplyCameraSettings(*settings, &editor->preview_camera);
    }

    void TearDown() override
    {
        gmr_editor::cursor_ops = gmr_editor::GlfwCursorOps();
        FrameLoopTest::TearDown();
    }

    void Play()
    {
        editor->playing_effect_index = gmr_AddEffectToStage(editor->preview_stage, effect);
        ASSERT_EQ(editor->playing_effect_index, 0u);
    }

    gmr_effect_state &Running() { return editor->preview_stage->effect_states[editor->playing_effect_index]; }
};

// The camera popup drawn headless inside a host window, opened on its first frame.
class CameraPopupTest : public PreviewCameraTest
{
protected:
    bool opened = false;

    void SetUp() override
    {
        PreviewCameraTest::SetUp();
        gmr_editor::FillNameTables(*editor);
        gmr_editor::EnableItemRegistry(true);
    }
    void TearDown() override
    {
        gmr_editor::EnableItemRegistry(false);
        PreviewCameraTest::TearDown();
    }

    void PopupFrame()
    {
        ImGui::NewFrame();
        ImGui::Begin("host");
        if (!opened) ImGui::OpenPopup("camera_controls");
        opened = true;
        editor->DrawCameraControls(settings, &editor->preview_camera);
        ImGui::End();
        ImGui::EndFrame();
    }

    bool Shown(const char *label)
    {
        ImVec2 min, max;
        return gmr_editor::FindItemRect(label, &min, &max);
    }

    // A press and a release of the left button on a shown item.
    void Click(const char *label)
    {
        ImVec2 min, max;
        ASSERT_TRUE(gmr_editor::FindItemRect(label, &min, &max)) << label;
        ImGuiIO &io = ImGui::GetIO();
        io.MousePos = ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f);
        io.MouseDown[0] = true;
        PopupFrame();
        io.MouseDown[0] = false;
        PopupFrame();
    }
};

TEST_F(CameraPopupTest, EachViewModeShowsItsControls)
{
    struct Case {
        const char *name;
        uint32_t mode;
        uint8_t isometric;
        std::vector<const char *> shown, hidden;
    };
    const std::vector<const char *> always = {"View Mode", "Mouse Sensitivity", "Reset Defaults", "##copycamerasettings",
                                              "##pastecamerasettings"};
    const std::vector<const char *> free_camera = {"Position", "Pitch", "Yaw", "Camera Speed", "Preview Texture Scale",
                                                   "Floor Height", "Hide Floor", "Attach Effect To Camera"};
    const Case cases[] = {
        {"Perspective", 1, 0, {"Field of View", "Effect Z Offset"}, {"Zoom"}},
        {"Isometric", 2, 0, {"Zoom", "Effect Z Offset"}, {"Field of View"}},
        {"isometric byte set: no z offset", 1, 1, {"Field of View"}, {"Effect Z Offset", "Zoom"}},
        {"2D Flat", 4, 0, {"Zoom"}, {"Field of View", "Effect Z Offset", "Position", "Pitch", "Yaw", "Camera Speed",
                                      "Preview Texture Scale", "Floor Height", "Hide Floor", "Attach Effect To Camera"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        settings->preview_camera_view_mode = c.mode;
        settings->preview_camera_isometric = c.isometric;
        gmr_editor::EnableItemRegistry(true); // forget the last case's items
        PopupFrame();
        for (const char *label : always) EXPECT_TRUE(Shown(label)) << label;
        for (const char *label : c.shown) EXPECT_TRUE(Shown(label)) << label;
        for (const char *label : c.hidden) EXPECT_FALSE(Shown(label)) << label;
        if (c.mode != 4) {
            for (const char *label : free_camera) EXPECT_TRUE(Shown(label)) << label;
        }
        // The record reaches the camera every frame the popup is open.
        EXPECT_EQ(editor->preview_camera.projection_mode, c.isometric ? 2u : 0u);
    }
}

// Paste does nothing until something was copied; copy and paste move the view, never the view
// mode, z offset, speed or attach flag; reset keeps the view mode. The sensitivity is kept at 0 or
// more and stored every frame.
TEST_F(CameraPopupTest, ButtonsResetCopyAndPaste)
{
    settings->preview_camera_view_mode = 2;
    settings->preview_camera_position_y = 42.0f;
    editor->camera_mouse_sensitivity = -1.0f;
    PopupFrame();
    PopupFrame();
    EXPECT_EQ(editor->camera_mouse_sensitivity, 0.0f);
    ASSERT_NE(editor->settings.get_by_name("camera_mouse_sensitivity"), nullptr);
    EXPECT_EQ(editor->settings.get_by_name("camera_mouse_sensitivity")->float_value, 0.0f);

    Click("##pastecamerasettings");
    EXPECT_FALSE(editor->camera_clipboard_valid);
    EXPECT_EQ(settings->preview_camera_position_y, 42.0f);

    Click("##copycamerasettings");
    EXPECT_TRUE(editor->camera_clipboard_valid);
    Click("Reset Defaults");
    EXPECT_EQ(settings->preview_camera_position_y, 3.5f);
    EXPECT_EQ(settings->preview_camera_view_mode, 2u);
    EXPECT_EQ(editor->preview_camera.position.y, 3.5f);

    settings->preview_effect_z_offset = 11.0f;
    settings->preview_camera_speed = 22.0f;
    settings->preview_attach_effect_to_camera = 1;
    settings->preview_camera_view_mode = 1;
    PopupFrame();
    Click("##pastecamerasettings");
    EXPECT_EQ(settings->preview_camera_position_y, 42.0f);
    EXPECT_EQ(editor->preview_camera.position.y, 42.0f);
    EXPECT_EQ(settings->preview_camera_view_mode, 1u);
    EXPECT_EQ(settings->preview_effect_z_offset, 11.0f);
    EXPECT_EQ(settings->preview_camera_speed, 22.0f);
    EXPECT_EQ(settings->preview_attach_effect_to_camera, 1);

    // Detaching the effect from the camera starts it again where the mouse put it.
    Click("Attach Effect To Camera");
    EXPECT_EQ(settings->preview_attach_effect_to_camera, 0);
    EXPECT_EQ(restarts, 1);
    EXPECT_EQ(last_restart_ms, 0.0f);
    Click("Attach Effect To Camera");
    EXPECT_EQ(settings->preview_attach_effect_to_camera, 1);
    EXPECT_EQ(restarts, 1);
}

TEST_F(PreviewCameraTest, PreviewUniformsFollowTheStageAndTheClock)
{
    effect->warmup_time = 100.0f;
    Play();
    gmr_UpdateStage(editor->preview_stage, 0.0);
    gmr_WaitForStage(editor->preview_stage);
    Running().age = 350.7f;
    editor->update_lerp = 0.25f;
    editor->preview_render_size = ImVec2(200.0f, 150.0f);
    editor->UpdatePreviewCamera();
    const gmr_editor::ParticleUniforms &u = editor->preview_camera_uniforms;
    EXPECT_EQ(u.time_ms, 250u); // simulated time past the warm-up, whole
    EXPECT_EQ(u.interpolation, 0.25f);
    EXPECT_EQ(u.screen_width, 200.0f);
    EXPECT_EQ(u.screen_height, 150.0f);
    EXPECT_NEAR(u.update_seconds, 1.0f / 60.0f, 1e-6f);
    EXPECT_LT(u.projection.m[1][1], 0.0f); // Vulkan's downward y

    editor->preview_paused = true;
    Running().age = 50.0f; // still inside the warm-up
    editor->UpdatePreviewCamera();
    EXPECT_EQ(u.interpolation, 1.0f);
    EXPECT_EQ(u.time_ms, 0u);

    Running().age = 5000.0f;
    editor->playing_effect_index = 7; // a stale index reads as time 0
    editor->UpdatePreviewCamera();
    EXPECT_EQ(u.time_ms, 0u);

    // A squeezed canvas still renders one pixel with aspect 1.
    editor->preview_canvas_size = ImVec2(0.0f, 0.0f);
    editor->preview_render_size = ImVec2(0.0f, 0.0f);
    editor->UpdatePreviewCamera();
    EXPECT_EQ(u.screen_width, 1.0f);
    EXPECT_EQ(u.screen_height, 1.0f);
    EXPECT_NEAR(u.projection.m[0][0], -u.projection.m[1][1], 1e-5f);
}

// The preview draws with the zoom F1 to F9 set: twice the zoom, twice the projection's scale.
TEST_F(PreviewCameraTest, ThePreviewIsDrawnAtTheEditorsZoom)
{
    Play();
    editor->preview_canvas_size = editor->preview_render_size = ImVec2(200.0f, 150.0f);
    const gmr_editor::ParticleUniforms &u = editor->preview_camera_uniforms;
    editor->preview_zoom = 1.0f;
    editor->UpdatePreviewCamera();
    const float plain = u.projection.m[0][0];
    editor->preview_zoom = 2.0f;
    editor->UpdatePreviewCamera();
    EXPECT_NEAR(u.projection.m[0][0], 2.0f * plain, 1e-4f);
    EXPECT_NEAR(u.projection.m[1][1], -2.0f * plain * 200.0f / 150.0f, 1e-3f);
}

TEST_F(PreviewCameraTest, NothingIsWrittenWithoutAShownEffect)
{
    editor->selected_effect = nullptr;
    editor->UpdatePreviewCamera();
    const gmr_editor::ParticleUniforms zero{};
    EXPECT_EQ(memcmp(&editor->preview_camera_uniforms, &zero, gmr_editor::kParticleUniformsSize), 0);
}

// The mouse ray through the canvas centre is the camera's front; the ray through a world point
// points at it; in "2D Flat" the ray is the unprojected point less (0, 0, 10).
TEST_F(PreviewCameraTest, ScreenRaysRunThroughTheirPoints)
{
    // The debug values' mouse ray: zero before the first view, then the front at the centre.
    gmr_vec3 mouse_ray{1, 1, 1}, mouse_point{1, 1, 1};
    ImGui::GetIO().MousePos = ImVec2(200.0f, 150.0f);
    gmr_editor::PreviewMouseRay(*editor, &mouse_ray, &mouse_point);
    ExpectNear(mouse_ray, {0.0f, 0.0f, 0.0f}, 0.0f);
    editor->UpdatePreviewCamera();
    gmr_editor::PreviewMouseRay(*editor, &mouse_ray, &mouse_point);
    const kiln_vec3 f = editor->preview_camera.front, eye = editor->preview_camera.position;
    ExpectNear(mouse_ray, {f.x, f.y, f.z});
    ExpectNear(mouse_point, {eye.x + f.x, eye.y + f.y, eye.z + f.z});

    const kiln_camera &camera = editor->preview_camera;
    const gmr_vec3 front{camera.front.x, camera.front.y, camera.front.z};
    ExpectNear(editor->MouseToWorldPoint(200.0f, 150.0f, 400.0f, 300.0f, camera, false), front);
    ExpectNear(editor->camera_ray, front);

    const gmr_vec3 target{1.0f, -2.0f, -3.0f};
    const gmr_vec3 ray = editor->ScreenRayThroughPoint(target, 400.0f, 300.0f, camera, false);
    const gmr_vec3 expected = Normalised({target.x - camera.position.x, target.y - camera.position.y,
                                          target.z - camera.position.z});
    ExpectNear(Normalised(ray), expected);

    settings->preview_camera_view_mode = gmr_editor::view_mode_flat;
    editor->UpdatePreviewCamera();
    ExpectNear(editor->MouseToWorldPoint(200.0f, 150.0f, 400.0f, 300.0f, camera, true), {0.0f, 0.0f, -1.0f});
    // 100 pixels right of the centre of a 300-high view of half height 5: 10/3 world units.
    ExpectNear(editor->MouseToWorldPoint(300.0f, 150.0f, 400.0f, 300.0f, camera, true), {10.0f / 3.0f, 0.0f, -1.0f});
    ExpectNear(editor->ScreenRayThroughPoint({2.0f, 1.0f, 0.0f}, 400.0f, 300.0f, camera, true), {2.0f, 1.0f, -1.0f});
}

TEST_F(PreviewCameraTest, CaptureRules)
{
    GLFWwindow *const widget_window = (GLFWwindow *)0x1000;
    GLFWwindow *const other_window = (GLFWwindow *)0x2000;
    struct Case {
        const char *name;
        uint32_t drag_id;
        bool mouse_look;
        GLFWwindow *captured_before;
        GLFWwindow *captured_after;
        std::vector<const char *> calls;
    };
    const Case cases[] = {
        {"widget drag captures", 7, false, nullptr, widget_window, {"capture"}},
        {"widget drag wins over mouse-look", 7, true, nullptr, widget_window, {"capture"}},
        {"widget drag already captured: nothing", 7, false, widget_window, widget_window, {}},
        {"widget drag moves the capture", 7, false, other_window, widget_window, {"release", "capture"}},
        {"release after mouse-look", 0, false, other_window, nullptr, {"release"}},
        {"nothing captured, nothing wanted", 0, false, nullptr, nullptr, {}},
        // Without a window (no renderer) mouse-look has nothing to capture.
        {"mouse-look without a window", 0, true, nullptr, nullptr, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        cursor_calls.clear();
        editor->drag_capture_id = c.drag_id;
        editor->drag_capture_window = c.drag_id ? widget_window : nullptr;
        editor->captured_window = c.captured_before;
        editor->UpdateMouseCapture(c.mouse_look);
        EXPECT_EQ(editor->captured_window, c.captured_after);
        ASSERT_EQ(cursor_calls.size(), c.calls.size());
        for (size_t i = 0; i < c.calls.size(); ++i) EXPECT_STREQ(cursor_calls[i].what, c.calls[i]);
    }
}

// Right-drag over the preview turns by the change × sensitivity (yaw down for motion to the left,
// pitch up for motion upwards); away from the preview the held button turns nothing; with the
// free-draw tool the vertical change moves the camera forward.
TEST_F(PreviewCameraTest, MouseLookTurnsByTheChangeTimesTheSensitivity)
{
    ImGuiIO &io = ImGui::GetIO();
    kiln_camera &camera = editor->preview_camera;
    editor->camera_mouse_sensitivity = 0.1f;
    editor->mouse_over_preview = true;
    cursor_x = 100.0;
    cursor_y = 100.0;
    editor->MouseLookCamera(nullptr, editor->mouse_track, &camera);
    io.MouseDown[ImGuiMouseButton_Right] = true;

    const float yaw = camera.yaw, pitch = camera.pitch;
    cursor_x = 130.0;
    cursor_y = 90.0;
    editor->MouseLookCamera(nullptr, editor->mouse_track, &camera);
    EXPECT_EQ(editor->mouse_track[2], -30.0);
    EXPECT_EQ(editor->mouse_track[3], 10.0);
    EXPECT_NEAR(camera.yaw, yaw + 30.0f * 0.1f * kDegree, 1e-6f);
    EXPECT_NEAR(camera.pitch, pitch + 10.0f * 0.1f * kDegree, 1e-6f);
    EXPECT_TRUE(io.ConfigFlags & ImGuiConfigFlags_NoMouse);

    editor->mouse_over_preview = false;
    const float turned = camera.yaw;
    cursor_x = 300.0;
    editor->MouseLookCamera(nullptr, editor->mouse_track, &camera);
    editor->MouseLookCamera(nullptr, editor->mouse_track, &camera);
    EXPECT_EQ(camera.yaw, turned);
    EXPECT_EQ(editor->mouse_track[0], 300.0);

    editor->mouse_over_preview = true;
    editor->free_draw_active = true;
    const kiln_vec3 before = camera.position;
    cursor_y = 40.0; // 50 pixels up
    editor->MouseLookCamera(nullptr, editor->mouse_track, &camera);
    const float moved = std::sqrt(std::pow(camera.position.x - before.x, 2.0f) + std::pow(camera.position.y - before.y, 2.0f) +
                                  std::pow(camera.position.z - before.z, 2.0f));
    EXPECT_NEAR(moved, 0.5f, 1e-5f);
    EXPECT_EQ(camera.yaw, turned);

    // A pending path-node menu gesture keeps the mouse for the interface.
    editor->free_draw_active = false;
    editor->node_menu_gesture = true;
    cursor_x = 350.0;
    editor->MouseLookCamera(nullptr, editor->mouse_track, &camera);
    EXPECT_EQ(camera.yaw, turned);
    EXPECT_FALSE(io.ConfigFlags & ImGuiConfigFlags_NoMouse);
    io.MouseDown[ImGuiMouseButton_Right] = false;
}

// Through the frame loop: the right button held over the preview turns the working camera from
// the cursor the window reports, and the stage's depth order follows the turned camera.
TEST_F(PreviewCameraTest, FrameLoopTurnsTheCameraWithTheRightButton)
{
    Play();
    // The mouse is over the canvas, which the headless frame has no window for.
    gmr_editor::test_seams.draw_preview_window = [](gmr_editor::Editor &e) { e.mouse_over_preview = true; };
    editor->mouse_over_preview = true;
    cursor_x = 500.0;
    cursor_y = 300.0;
    Frame(16667);
    ImGui::GetIO().MouseDown[ImGuiMouseButton_Right] = true;
    const float yaw = editor->preview_camera.yaw;
    cursor_x = 480.0; // 20 pixels left
    Frame(16667);
    EXPECT_NEAR(editor->preview_camera.yaw, yaw - 20.0f * 0.05f * kDegree, 1e-6f);
    const kiln_vec3 front = editor->preview_camera.front;
    EXPECT_EQ(editor->preview_stage->camera_vector.x, front.x);
    EXPECT_EQ(editor->preview_stage->camera_vector.z, front.z);
    Frame(16667); // a still cursor turns nothing
    EXPECT_NEAR(editor->preview_camera.yaw, yaw - 20.0f * 0.05f * kDegree, 1e-6f);
    ImGui::GetIO().MouseDown[ImGuiMouseButton_Right] = false;
    Frame(16667);
}

// Held over several frames, the drag moves the running effect every frame but restarts it once,
// and holds trail motion off for 4 seconds.
TEST_F(PreviewCameraTest, EffectDragRestartsOncePerDrag)
{
    Play();
    editor->UpdatePreviewCamera();
    editor->preview_canvas_pos = ImVec2(10.0f, 20.0f);
    editor->autoplay_elapsed = 9;
    ImGuiIO &io = ImGui::GetIO();
    for (int frame = 0; frame < 3; ++frame) {
        io.MousePos = ImVec2(10.0f + 200.0f + frame * 20.0f, 20.0f + 150.0f);
        editor->UpdatePreviewMouseWorldPosition();
        const gmr_vec3 expected = PlacementPoint(*settings, editor->preview_camera.position, editor->camera_ray);
        ExpectNear(editor->effect_position, expected);
        ExpectNear(Running().position, expected);
    }
    EXPECT_EQ(restarts, 1);
    EXPECT_EQ(last_restart_ms, 0.0f);
    EXPECT_TRUE(editor->effect_drag_restarted);
    EXPECT_EQ(editor->trail_mode_timeout, 4);
    EXPECT_EQ(editor->autoplay_elapsed, 0);

    // The Export window's view and free drawing leave the effect alone.
    const gmr_vec3 held = editor->effect_position;
    io.MousePos = ImVec2(20.0f, 30.0f);
    editor->active_preview_tab = 1;
    editor->UpdatePreviewMouseWorldPosition();
    ExpectNear(editor->effect_position, held, 0.0f);
}

TEST_F(PreviewCameraTest, DraggedEffectFollowsTheCameraWhenAttached)
{
    Play();
    settings->preview_attach_effect_to_camera = 1;
    editor->preview_camera.position = {1.0f, 2.0f, 3.0f};
    editor->UpdatePreviewMouseWorldPosition();
    ExpectNear(editor->effect_position, {1.0f, 2.0f, 3.0f}, 0.0f);
    EXPECT_TRUE(Running().run_flags & gmr_effect_run_follow_camera);
    settings->preview_attach_effect_to_camera = 0;
    editor->UpdatePreviewMouseWorldPosition();
    EXPECT_FALSE(Running().run_flags & gmr_effect_run_follow_camera);
}

// "2D Flat": the effect lands on the unprojected point less (0, 0, 10), whatever the floor.
TEST_F(PreviewCameraTest, FlatDragIgnoresTheFloor)
{
    Play();
    settings->preview_camera_view_mode = gmr_editor::view_mode_flat;
    editor->UpdatePreviewCamera();
    ImGui::GetIO().MousePos = ImVec2(300.0f, 150.0f);
    for (float floor : {-10.0f, 0.0f, 50.0f}) {
        settings->preview_camera_floor_height = floor;
        editor->UpdatePreviewMouseWorldPosition();
        ExpectNear(editor->effect_position, {10.0f / 3.0f, 0.0f, -1.0f});
    }
}

// A drag with the timeline's start time set restarts there when edits re-simulate.
TEST_F(PreviewCameraTest, DragRestartsAtTheStartTimeWhenResimulating)
{
    Play();
    effect->user_data = 42;
    gmr_editor::ItemEditorState state{};
    state.loop_start_time = 750.0f;
    editor->edit_states.insert(42, state);
    editor->resimulate_on_edit = true;
    editor->UpdatePreviewCamera();
    editor->UpdatePreviewMouseWorldPosition();
    EXPECT_EQ(last_restart_ms, 750.0f);
}

TEST_F(PreviewCameraTest, TrailMotionRunsOnlyWhereItCan)
{
    Play();
    editor->preview_trail_mode = true;
    editor->UpdatePreviewCamera();
    struct Case {
        const char *name;
        ImVec2 canvas;
        int32_t timeout;
        bool attach;
        bool moves;
    };
    const Case cases[] = {
        {"room to move", {400, 300}, 0, false, true},
        {"31 pixels wide", {31, 300}, 0, false, false},
        {"31 pixels high", {400, 31}, 0, false, false},
        {"32 x 32", {32, 32}, 0, false, true},
        {"timeout running", {400, 300}, 2, false, false},
        {"attached to the camera", {400, 300}, 0, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        editor->preview_canvas_size = c.canvas;
        editor->trail_mode_timeout = c.timeout;
        settings->preview_attach_effect_to_camera = c.attach;
        editor->trail_active = true;
        EXPECT_EQ(editor->UpdateTrailMotion(), c.moves);
        EXPECT_EQ(editor->trail_active, c.moves);
        if (c.moves) ExpectNear(Running().position, editor->effect_position, 0.0f);
    }
}

// The figure starts around the effect's place and stays in view; an effect moved by something else
// becomes the new anchor.
TEST_F(PreviewCameraTest, TrailMotionWandersAroundItsAnchor)
{
    Play();
    editor->preview_trail_mode = true;
    editor->UpdatePreviewCamera();
    editor->effect_position = {0.0f, 0.0f, 0.0f};
    editor->preview_clock = 10.0f;
    ASSERT_TRUE(editor->UpdateTrailMotion());
    EXPECT_EQ(editor->trail_start_clock, 10.0f);
    const gmr_vec3 anchor = editor->trail_anchor;
    for (int i = 1; i <= 50; ++i) {
        editor->preview_clock = 10.0f + i * 0.1f;
        ASSERT_TRUE(editor->UpdateTrailMotion());
        bool visible = false;
        const kiln_vec2 screen = editor->PreviewWorldToScreen(1, editor->effect_position, 400.0f, 300.0f,
                                                              editor->preview_camera_uniforms, &visible);
        // The figure's depth swing may carry it a little past the margins, never far off screen.
        EXPECT_TRUE(visible);
        EXPECT_GT(screen.x, -100.0f);
        EXPECT_LT(screen.x, 500.0f);
        EXPECT_GT(screen.y, -75.0f);
        EXPECT_LT(screen.y, 375.0f);
    }
    EXPECT_EQ(editor->trail_start_clock, 10.0f);
    editor->effect_position = {5.0f, 5.0f, 5.0f};
    ASSERT_TRUE(editor->UpdateTrailMotion());
    EXPECT_EQ(editor->trail_start_clock, editor->preview_clock);
    EXPECT_NE(editor->trail_anchor.x, anchor.x);
}

// Matrices that cannot be inverted give non-finite steps: the trail stops instead of sending the
// effect to NaN.
TEST_F(PreviewCameraTest, NonFiniteTrailStepsStopTheTrail)
{
    Play();
    editor->preview_trail_mode = true;
    editor->preview_camera_uniforms = {};
    editor->effect_position = {1.0f, 2.0f, 3.0f};
    EXPECT_FALSE(editor->UpdateTrailMotion());
    EXPECT_FALSE(editor->trail_active);
    ExpectNear(editor->effect_position, {1.0f, 2.0f, 3.0f}, 0.0f);
}

TEST_F(PreviewCameraTest, FramePathLooksSquareAtTheDrawingPlane)
{
    const uint32_t index = gmr_AddEmitterPath(editor->current_library);
    ASSERT_NE(index, gmr_INVALID);
    gmr_emitter_path &path = editor->current_library->paths[index];
    path.points.resize(0);
    path.points.push_back({-1.0f, 0.0f, 0.0f});
    path.points.push_back({3.0f, 4.0f, 0.0f});
    path.path_handle_x = 1.0f;
    editor->effect_position = {0.0f, 0.0f, 10.0f};
    // Box from (0, 0, 10) to (4, 4, 10): centre (2, 2, 10), diagonal 4√2.
    const float d = 4.0f * std::sqrt(2.0f) * 1.5f;
    struct Case {
        uint32_t plane;
        gmr_vec3 position;
        gmr_vec3 front;
    };
    const Case cases[] = {
        {0, {2.0f, 2.0f + d, 10.0f}, {0.0f, -1.0f, 0.0f}},
        {1, {2.0f, 2.0f, 10.0f + d}, {0.0f, 0.0f, -1.0f}},
        {2, {2.0f + d, 2.0f, 10.0f}, {-1.0f, 0.0f, 0.0f}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.plane);
        editor->free_draw_plane = c.plane;
        editor->FramePathInPreview(&path);
        const kiln_camera &camera = editor->preview_camera;
        ExpectNear({camera.position.x, camera.position.y, camera.position.z}, c.position);
        ExpectNear({camera.front.x, camera.front.y, camera.front.z}, c.front, 2e-3f);
    }
    // Another plane leaves the camera where it is; no path frames the effect's own place.
    editor->free_draw_plane = 5;
    const kiln_vec3 kept = editor->preview_camera.position;
    editor->FramePathInPreview(&path);
    EXPECT_EQ(editor->preview_camera.position.x, kept.x);
    editor->free_draw_plane = 1;
    editor->FramePathInPreview(nullptr);
    EXPECT_NEAR(editor->preview_camera.position.z, 10.0f + 5.0f * std::sqrt(3.0f) * 1.5f, 1e-4f);
}

} // namespace

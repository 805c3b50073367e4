// The main frame graph on the software driver: the example library's first effect drawn into the
// preview target, tonemapped over the background and shown in an ImGui window through
// the tonemapped-target callback. Fails on any validation report.

#include <gtest/gtest.h>

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "device_fixture.h"
#include "editor/editor.h"
#include "editor/entry_points.h"
#include "kiln_imgui.h"
#include "render/main_frame_graph.h"
#include "render/particle_renderer.h"

namespace {

using gmr_editor::editor;

constexpr float kImageX = 40.0f, kImageY = 120.0f;
constexpr float kImageWidth = 320.0f, kImageHeight = 240.0f;
constexpr const char *kWindowTitle = "Glimmora Particle Editor Alpha 35";

kiln_vec3 Normalised(kiln_vec3 v)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return kiln_vec3{v.x / length, v.y / length, v.z / length};
}

// Both cameras at `eye`, looking at `target`.
void AimPreviewCamera(kiln_vec3 eye, kiln_vec3 target)
{
    for (kiln_camera *camera : {&editor.preview_render_set.camera, &editor.preview_camera}) {
        camera->position = eye;
        camera->front = Normalised(kiln_vec3{target.x - eye.x, target.y - eye.y, target.z - eye.z});
    }
}

// The Preview window's part this test needs: the render size, the layer's viewport, then the
// tonemapped target through its callback, as a window of its own on top. The camera's uniform block
// is the main loop's.
void TestPreviewWindow(gmr_editor::Editor &e)
{
    e.preview_view_visible = true;
    e.preview_render_size = ImVec2(kImageWidth, kImageHeight);
    gmr_editor::ParticleRenderer &renderer = e.preview_render_set;
    if (auto *layer = (kiln_layer *)kiln_ResolveHandleIfSet(renderer.layer))
        kiln_SetLayerViewport(layer, 0, 0, (uint32_t)kImageWidth, (uint32_t)kImageHeight, kImageWidth, kImageHeight);

    ImGui::SetNextWindowPos(ImVec2(kImageX - 20.0f, kImageY - 30.0f));
    ImGui::SetNextWindowSize(ImVec2(kImageWidth + 40.0f, kImageHeight + 60.0f));
    ImGui::SetNextWindowFocus();
    ImGui::Begin("TEST preview", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    ImGui::SetCursorScreenPos(ImVec2(kImageX, kImageY));
    kiln_ImGuiDrawImage(&e.preview_tab_image, kImageWidth, kImageHeight, gmr_editor::BindTonemappedTargetImage, &e);
    ImGui::Dummy(ImVec2(kImageWidth, kImageHeight));
    ImGui::End();
}

struct Rgb {
    int r, g, b;
};

class PreviewRenderTest : public ::testing::Test, public kiln_test::DeviceFixture {
protected:
    gmr_editor::EntryPoints saved = gmr_editor::entry_points;

    void SetUp() override { ASSERT_TRUE(Begin("gmr_preview_render")); }
    void TearDown() override
    {
        StopEditor();
        gmr_editor::entry_points = saved;
        End();
    }

    // The preview image's pixels from a capture of the editor's window, row by row.
    std::vector<Rgb> CaptureImage(const std::string &png)
    {
        const std::string xwd = folder_ + "/preview.xwd", raw = folder_ + "/preview.rgb";
        kiln_test::CaptureWindow(kWindowTitle, xwd);
        kiln_test::RunCommand("convert xwd:" + xwd + " " + png);
        char crop[96];
        snprintf(crop, sizeof(crop), "%dx%d+%d+%d", (int)kImageWidth, (int)kImageHeight, (int)kImageX, (int)kImageY);
        kiln_test::RunCommand("convert xwd:" + xwd + " -crop " + crop + " -depth 8 rgb:" + raw);
        const std::string bytes = kiln_test::ReadText(raw);
        std::vector<Rgb> pixels;
        for (size_t i = 0; i + 2 < bytes.size(); i += 3)
            pixels.push_back({(uint8_t)bytes[i], (uint8_t)bytes[i + 1], (uint8_t)bytes[i + 2]});
        return pixels;
    }

    static Rgb At(const std::vector<Rgb> &pixels, int x, int y) { return pixels[(size_t)y * (size_t)kImageWidth + x]; }
    static Rgb Background()
    {
        return {(int)(editor.background_color[0] * 255.0f + 0.5f), (int)(editor.background_color[1] * 255.0f + 0.5f),
                (int)(editor.background_color[2] * 255.0f + 0.5f)};
    }
    static bool Near(Rgb a, Rgb b, int tolerance = 2)
    {
        return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
    }
    // Brighter than anything the background and the floor can give.
    static bool Lit(Rgb p, Rgb background)
    {
        return std::max({p.r, p.g, p.b}) > std::max({background.r, background.g, background.b}) + 40;
    }
};

// With bloom (as the editor starts) and without: the synchronisation checks take every draw and
// dispatch as touching every image the bindless arrays hold, so both paths must stay clean.
class PreviewRenderBloomTest : public PreviewRenderTest, public ::testing::WithParamInterface<bool> {};

TEST_P(PreviewRenderBloomTest, TheExampleEffectIsDrawnAndTonemappedOverTheBackground)
{
    gmr_editor::entry_points.draw_preview_window = TestPreviewWindow;
    ASSERT_TRUE(StartEditor());
    ASSERT_TRUE(editor.bloom_enabled) << "bloom starts on";
    editor.bloom_enabled = GetParam();
    EditorFrames(3); // the example library is loaded by then
    // What playing an effect from the library tree sets; the shell's stand-in does not yet.
    editor.preview_library = editor.current_library;
    AimPreviewCamera(kiln_vec3{0.0f, 1.5f, 9.0f}, kiln_vec3{0.0f, 1.0f, 0.0f});
    EditorFrames(40);
    const std::vector<Rgb> pixels = CaptureImage("/tmp/gmr_preview_render.png");
    ASSERT_EQ(pixels.size(), (size_t)(kImageWidth * kImageHeight));
    const Rgb background = Background();
    // Above the horizon only the background shows, unchanged by the grading.
    EXPECT_TRUE(Near(At(pixels, 2, 2), background)) << At(pixels, 2, 2).r << "," << At(pixels, 2, 2).g << ","
                                                     << At(pixels, 2, 2).b;
    size_t lit = 0;
    for (const Rgb &p : pixels) lit += Lit(p, background) ? 1 : 0;
    EXPECT_GT(lit, 20u) << "the playing effect's sprites show in the preview";
    EXPECT_LT(lit, pixels.size() / 2) << "most of the preview is background and floor";
    // The effect plays around its position: its projection through the camera the frame used is lit.
    const gmr_editor::ParticleUniforms &uniforms = editor.preview_camera_uniforms;
    const kiln_vec3 origin{editor.effect_position.x, editor.effect_position.y, editor.effect_position.z};
    const kiln_vec2 centre = kiln_WorldToScreen(origin, kImageWidth, kImageHeight, uniforms.projection, uniforms.view);
    ASSERT_GT(centre.x, 0.0f);
    ASSERT_GT(centre.y, 0.0f);
    EXPECT_TRUE(Lit(At(pixels, (int)centre.x, (int)centre.y), background)) << centre.x << ", " << centre.y;
    // The floor (shown without a selected effect) darkens the lower half below the background.
    const Rgb floor = At(pixels, 4, (int)kImageHeight - 4);
    EXPECT_LE(floor.r + floor.g + floor.b, background.r + background.g + background.b);
}

INSTANTIATE_TEST_SUITE_P(Bloom, PreviewRenderBloomTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "On" : "Off"; });

} // namespace

// The main frame graph on the software driver: the example library's first effect drawn into the
// preview target, tonemapped over the background and shown on the "Preview" window's canvas through
// the tonemapped-target callback. Fails on any validation report.

#include <gtest/gtest.h>

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "device_fixture.h"
#include "editor/shell/editor.h"
#include "editor/shell/shortcuts.h"
#include "editor/shell/test_seams.h"
#include "editor/ui/imgui_adapter.h"
#include "editor/ui/item_registry.h"
#include "kiln_imgui.h"
#include "render/main_frame_graph.h"
#include "render/particle_renderer.h"

namespace {

using gmr_editor::editor;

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

struct Rgb {
    int r, g, b;
};

class PreviewRenderTest : public ::testing::Test, public kiln_test::DeviceFixture {
protected:
    gmr_editor::TestSeams saved = gmr_editor::test_seams;

    // The canvas as the window last laid it out.
    int x_ = 0, y_ = 0, width_ = 0, height_ = 0;
    int visible_width_ = 0, visible_height_ = 0;

    void SetUp() override { ASSERT_TRUE(Begin("gmr_preview_render")); }
    void TearDown() override
    {
        StopEditor();
        gmr_editor::EnableItemRegistry(false);
        gmr_editor::test_seams = saved;
        End();
    }

    // The editor started with the example library's fountain selected, played for a while in
    // front of the camera and then paused.
    void ShowFountainStill(gmr_effect_descriptor **fountain)
    {
        ASSERT_TRUE(StartEditor());
        ASSERT_TRUE(EditorFramesUntilFileJobsDone());
        gmr_editor::EnableItemRegistry(true);
        for (gmr_effect_descriptor *effect : editor.current_library->effects)
            if (effect && effect->type == gmr_descriptor_effect && strcmp(effect->name.c_str(), "Fountain") == 0)
                *fountain = effect;
        ASSERT_NE(*fountain, nullptr);
        ASSERT_TRUE(editor.SelectEffect(*fountain));
        AimPreviewCamera(kiln_vec3{0.0f, 1.5f, 9.0f}, kiln_vec3{0.0f, 1.0f, 0.0f});
        EditorFrames(40);
        editor.preview_paused = true;
    }

    // The preview canvas's pixels from a capture of the editor's window, row by row.
    std::vector<Rgb> CaptureImage(const std::string &png)
    {
        float canvas[4];
        if (!ItemRect("preview_canvas", canvas)) return {};
        x_ = (int)canvas[0];
        y_ = (int)canvas[1];
        width_ = (int)(canvas[2] - canvas[0]);
        height_ = (int)(canvas[3] - canvas[1]);
        const std::string xwd = folder_ + "/preview.xwd", raw = folder_ + "/preview.rgb";
        kiln_test::CaptureWindow(kWindowTitle, xwd);
        kiln_test::RunCommand("convert xwd:" + xwd + " " + png);
        char crop[96];
        snprintf(crop, sizeof(crop), "%dx%d+%d+%d", width_, height_, x_, y_);
        // A canvas running past the window's edge is captured as far as it shows.
        std::istringstream shown(
            kiln_test::RunCommand("convert xwd:" + xwd + " -crop " + crop + " +repage -format \"%w %h\" info:"));
        shown >> visible_width_ >> visible_height_;
        kiln_test::RunCommand("convert xwd:" + xwd + " -crop " + crop + " +repage -depth 8 rgb:" + raw);
        const std::string bytes = kiln_test::ReadText(raw);
        std::vector<Rgb> pixels;
        for (size_t i = 0; i + 2 < bytes.size(); i += 3)
            pixels.push_back({(uint8_t)bytes[i], (uint8_t)bytes[i + 1], (uint8_t)bytes[i + 2]});
        return pixels;
    }

    Rgb At(const std::vector<Rgb> &pixels, int x, int y) const { return pixels[(size_t)y * (size_t)visible_width_ + x]; }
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
    ASSERT_TRUE(StartEditor());
    ASSERT_TRUE(EditorFramesUntilFileJobsDone()); // the start-up load
    gmr_editor::EnableItemRegistry(true);
    ASSERT_TRUE(editor.bloom_enabled) << "bloom starts on";
    editor.bloom_enabled = GetParam();
    EditorFrames(3); // the example library is loaded by then
    // What playing an effect from the library tree sets, set here without a click in the tree.
    editor.preview_library = editor.current_library;
    AimPreviewCamera(kiln_vec3{0.0f, 1.5f, 9.0f}, kiln_vec3{0.0f, 1.0f, 0.0f});
    EditorFrames(40);
    const std::vector<Rgb> pixels = CaptureImage(folder_ + "/render.png");
    ASSERT_GT(width_, 100);
    ASSERT_GT(height_, 100);
    ASSERT_GT(visible_width_, 100);
    ASSERT_GT(visible_height_, 100);
    ASSERT_EQ(pixels.size(), (size_t)visible_width_ * (size_t)visible_height_);
    EXPECT_TRUE(editor.preview_view_visible);
    EXPECT_EQ(editor.preview_canvas_size.x, (float)width_);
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
    const kiln_vec2 centre = kiln_WorldToScreen(origin, (float)width_, (float)height_, uniforms.projection, uniforms.view);
    ASSERT_GT(centre.x, 0.0f);
    ASSERT_GT(centre.y, 0.0f);
    ASSERT_LT(centre.x, (float)visible_width_);
    ASSERT_LT(centre.y, (float)visible_height_);
    EXPECT_TRUE(Lit(At(pixels, (int)centre.x, (int)centre.y), background)) << centre.x << ", " << centre.y;
    // The floor (shown without a selected effect) darkens the lower half below the background.
    const Rgb floor = At(pixels, 4, visible_height_ - 4);
    EXPECT_LE(floor.r + floor.g + floor.b, background.r + background.g + background.b);
}

INSTANTIATE_TEST_SUITE_P(Bloom, PreviewRenderBloomTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "On" : "Off"; });

// The fountain selected and held still: its glow is climbed back to full size by the composite.
// With a chain of one level there is nothing to climb from, and the picture is the one without
// bloom.
TEST_F(PreviewRenderTest, BloomGlowsAroundTheFountainAndAChainOfOneLevelAddsNothing)
{
    gmr_effect_descriptor *fountain = nullptr;
    ASSERT_NO_FATAL_FAILURE(ShowFountainStill(&fountain));
    gmr_editor::ItemEditorState *state = editor.FindItemState(gmr_GetUserData(fountain));
    ASSERT_NE(state, nullptr);

    const auto capture = [&](bool bloom, int32_t levels) {
        editor.bloom_enabled = bloom;
        state->preview_post_process.bloom_mip_levels = levels;
        EditorFrames(4);
        return CaptureImage(folder_ + "/bloom.png");
    };
    const std::vector<Rgb> without = capture(false, 7);
    const std::vector<Rgb> one_level = capture(true, 1);
    const std::vector<Rgb> full = capture(true, 7);
    ASSERT_GT(without.size(), 10000u);
    ASSERT_EQ(one_level.size(), without.size());
    ASSERT_EQ(full.size(), without.size());

    size_t differ = 0, brighter = 0, darker = 0;
    for (size_t i = 0; i < without.size(); ++i) {
        const Rgb a = without[i], b = one_level[i], c = full[i];
        // The composite resamples the scene at its own pixel centres: a step of rounding at most.
        differ += Near(a, b, 1) ? 0 : 1;
        const int before = a.r + a.g + a.b, after = c.r + c.g + c.b;
        brighter += after > before + 6 ? 1 : 0;
        darker += after + 3 < before ? 1 : 0; // beyond a step of rounding in each channel
    }
    EXPECT_EQ(differ, 0u) << "one level of bloom changed the picture";
    EXPECT_GT(brighter, 1000u) << "the glow spreads around the fountain";
    EXPECT_EQ(darker, 0u) << "bloom only adds light";
}


// Each of the zoom keys F1 to F9 shows the paused fountain at its own size: the lit part of the
// preview grows with every step, from F1's quarter size through F4's plain view to F9's five times.
TEST_F(PreviewRenderTest, EachZoomKeyChangesWhatThePreviewShows)
{
    gmr_effect_descriptor *fountain = nullptr;
    ASSERT_NO_FATAL_FAILURE(ShowFountainStill(&fountain));
    size_t lit_before = 0;
    for (int step = 0; step < gmr_editor::kPreviewZoomStepCount; ++step) {
        SCOPED_TRACE('F' + std::to_string(step + 1)); // a char: "F" + ... makes GCC 12 warn falsely
        input_.keys_down = {gmr_editor::Key_F1 + step};
        EditorFrames(2);
        input_.keys_down.clear();
        EditorFrames(3);
        ASSERT_EQ(editor.preview_zoom, gmr_editor::kPreviewZoomSteps[step]);
        const std::vector<Rgb> pixels = CaptureImage(folder_ + "/zoom.png");
        ASSERT_GT(pixels.size(), 10000u);
        const Rgb background = Background();
        size_t lit = 0;
        for (const Rgb &p : pixels) lit += Lit(p, background) ? 1 : 0;
        EXPECT_GT(lit, lit_before);
        lit_before = lit;
    }
}

} // namespace

// The colour-gradient bar in the real editor under the test display, on the example library: an
// emitter's colour graphs drawn in a window of the test's own, a white stop added from the bar's
// popup, the bar's pixels read back against the colour-ramp row it shows, and the shape preview
// beside it read back in the gradient's colour.

#include <gtest/gtest.h>

#include <imgui.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "device_fixture.h"
#include "editor/shell/editor.h"
#include "editor/shell/test_seams.h"
#include "editor/ui/imgui_adapter.h"

namespace {

using gmr_editor::editor;

struct RunBar {
    gmr_effect_descriptor *emitter = nullptr;
    gmr_graph *channels[3] = {};
    gmr_editor::PropertyRect rect{};
    int32_t last_code = 0;
    bool drawn = false;
};
RunBar run;
void (*editor_author_notes)(gmr_editor::Editor &) = nullptr;

void DrawRunWindow(gmr_editor::Editor &e)
{
    editor_author_notes(e);
    ImGui::SetNextWindowPos(ImVec2(60, 80));
    ImGui::SetNextWindowSize(ImVec2(560, 120));
    // Brought to the front once: focusing it every frame would close the bar's popup.
    if (!run.drawn) ImGui::SetNextWindowFocus();
    ImGui::Begin("Gradient Run", nullptr, ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoCollapse);
    if (gmr_editor::IsLiveItem(run.emitter)) {
        const int32_t code = e.DrawColorGradientEditor("##run_gradient", run.emitter, run.channels[0], run.channels[1],
                                                       run.channels[2], &run.rect);
        if (code) run.last_code = code;
        run.drawn = true;
    }
    ImGui::End();
}

gmr_effect_descriptor *FirstParticleEmitter(gmr_effect_descriptor *item)
{
    if (item->type == gmr_descriptor_particle_emitter) return item;
    for (gmr_effect_descriptor *child : item->children)
        if (gmr_effect_descriptor *found = FirstParticleEmitter(child)) return found;
    return nullptr;
}

class GradientEditorRunTest : public ::testing::Test, public kiln_test::DeviceFixture
{
protected:
    gmr_editor::TestSeams saved = gmr_editor::test_seams;

    void SetUp() override { ASSERT_TRUE(Begin("gmr_gradient_run")); }
    float Width() const { return run.rect.max.x - run.rect.min.x - 4.0f; }
    // A click on the bar at `position` (0..1); true when the bar's popup is open after it.
    bool OpenPopupAt(float position)
    {
        input_.mouse_x = run.rect.min.x + Width() * position;
        input_.mouse_y = run.rect.min.y + 15.0f;
        EditorFrames(2);
        input_.mouse_down[0] = true;
        EditorFrames(1);
        input_.mouse_down[0] = false;
        EditorFrames(3);
        return ImGui::GetCurrentContext()->OpenPopupStack.Size == 1;
    }
    // The editor on the example library, its first particle emitter selected and its colour graphs
    // in the test's window, given built-in gradient `preset` from the bar's popup: the example's
    // gradients are white, and read-backs want colours.
    void StartOnAPresetGradient(int preset)
    {
        ASSERT_TRUE(StartEditor());
        ASSERT_TRUE(EditorFramesUntilFileJobsDone());
        for (gmr_effect_descriptor *item : editor.current_library->effects)
            if ((run.emitter = FirstParticleEmitter(item))) break;
        ASSERT_NE(run.emitter, nullptr) << "the example library has a particle emitter";
        editor.SelectEffectItem(run.emitter, run.emitter->parent);
        editor.tree_selection = run.emitter;
        for (uint32_t c = 0; c < 3; ++c) run.channels[c] = gmr_GetAttributeGraph(run.emitter, 31 + c);
        ASSERT_EQ(run.channels[0]->type, (uint32_t)gmr_graph_overtime_red);
        editor_author_notes = gmr_editor::test_seams.draw_author_notes_window;
        gmr_editor::test_seams.draw_author_notes_window = DrawRunWindow;
        input_.mouse_x = input_.mouse_y = -3.0e38f;
        EditorFrames(3);
        ASSERT_TRUE(run.drawn);

        // The bar is clicked between the example gradient's stops (at 0, a half and 1).
        ASSERT_TRUE(OpenPopupAt(0.25f));
        ASSERT_TRUE(ClickItem("##opengradientspopup", 3));
        const std::string button = "preset_gradient##" + std::to_string(preset);
        ASSERT_TRUE(ClickItem(button.c_str(), 3));
        EXPECT_EQ(run.last_code, 6);
    }
    void TearDown() override
    {
        StopEditor();
        gmr_editor::test_seams = saved;
        run = RunBar{};
        End();
    }
};

TEST_F(GradientEditorRunTest, AWhiteStopAddedFromThePopupAndTheBarShowsTheRampRow)
{
    StartOnAPresetGradient(0); // fire
    if (HasFatalFailure()) return;
    ASSERT_EQ(run.channels[0]->nodes.current_size, 5u);
    EXPECT_FLOAT_EQ(run.channels[2]->nodes[1].value, 0.3f);

    // Then a white stop between two of its stops, away from every marker.
    run.last_code = 0;
    const uint32_t before = run.channels[0]->nodes.current_size;
    const float width = Width();
    float place = -1.0f;
    for (float p = 0.05f; p < 0.96f && place < 0.0f; p += 0.01f) {
        bool clear = true;
        for (uint32_t i = 0; i < before; ++i)
            if (std::fabs(p - run.channels[0]->nodes[i].frame) * width < 12.0f) clear = false;
        if (clear) place = p;
    }
    ASSERT_GT(place, 0.0f) << "a free place on the bar";
    ASSERT_TRUE(OpenPopupAt(place));
    EXPECT_EQ(run.last_code, 0) << "opening the popup records nothing";
    ASSERT_TRUE(ClickItem("##overtime", 3));
    EXPECT_EQ(run.last_code, 3);
    for (uint32_t c = 0; c < 3; ++c) {
        ASSERT_EQ(run.channels[c]->nodes.current_size, before + 1) << "channel " << c;
        bool white_at_click = false;
        for (uint32_t i = 0; i < before + 1; ++i)
            if (std::fabs(run.channels[c]->nodes[i].frame - place) < 0.002f && run.channels[c]->nodes[i].value == 1.0f)
                white_at_click = true;
        EXPECT_TRUE(white_at_click) << "channel " << c;
    }

    // The bar is the set's ramp row, texel k to k + 1 across quad k: halfway along a quad, the
    // mean of its two texels.
    input_.mouse_x = input_.mouse_y = -3.0e38f;
    EditorFrames(3);
    const gmr_graph_set *set = gmr_GetGraphSet(editor.current_library, run.emitter->property_graph_set);
    ASSERT_NE(set, nullptr);
    ImVec4 texels[gmr_editor::kColorRampRowTexels];
    ASSERT_TRUE(gmr_editor::ReadColorRampRow(editor.current_library, set->color_ramp_id, texels));
    const std::string capture = CaptureEditorWindow("gradient.xwd");
    const float scale = ImGui::GetIO().DisplayFramebufferScale.x;
    const float origin_x = run.rect.min.x, y = run.rect.min.y + 15.0f;
    int compared = 0;
    for (uint32_t k = 5; k < 250; k += 15) {
        const float x = origin_x + width * ((float)k + 0.5f) / 255.0f;
        bool near_marker = false;
        for (uint32_t i = 0; i < run.channels[0]->nodes.current_size; ++i)
            if (std::fabs(origin_x + width * run.channels[0]->nodes[i].frame - x) < 7.0f) near_marker = true;
        if (near_marker) continue;
        const std::string seen = kiln_test::CapturedPixel(capture, (int)(x * scale), (int)(y * scale));
        int rgb[3] = {};
        ASSERT_EQ(sscanf(seen.c_str(), "%d,%d,%d", &rgb[0], &rgb[1], &rgb[2]), 3) << seen;
        const float expected[3] = {(texels[k].x + texels[k + 1].x) * 0.5f, (texels[k].y + texels[k + 1].y) * 0.5f,
                                   (texels[k].z + texels[k + 1].z) * 0.5f};
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(rgb[c], expected[c] * 255.0f, 3.0f) << "texel " << k << " channel " << c;
        ++compared;
    }
    EXPECT_GE(compared, 8);
}

} // namespace

namespace {

// The 30 x 30 preview beside the bar draws the emitter's shape in the gradient's colour at the
// time it shows: at the start of the emitter's life, the violet that starts built-in gradient 13.
TEST_F(GradientEditorRunTest, TheShapePreviewBesideTheBarDrawsTheShapeInTheGradientsColour)
{
    StartOnAPresetGradient(13);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(run.emitter->shape && run.emitter->shape->image) << "the example emitter has a shape";
    input_.mouse_x = input_.mouse_y = -3.0e38f;
    editor.gradient_preview_time = 0.0f;
    EditorFrames(2);
    float rect[4];
    ASSERT_TRUE(ItemRect("##gradient_shape_preview", rect));
    const std::string capture = CaptureEditorWindow("shape_preview.xwd");
    const float scale = ImGui::GetIO().DisplayFramebufferScale.x;
    const std::vector<std::string> pixels = kiln_test::CapturedPixels(
        capture, (int)(rect[0] * scale), (int)(rect[1] * scale), (int)((rect[2] - rect[0]) * scale), (int)((rect[3] - rect[1]) * scale));
    ASSERT_FALSE(pixels.empty());
    // (0.83, 0.24, 1) before the shape's own shading: red and blue well above green.
    int violet = 0;
    for (const std::string &pixel : pixels) {
        int rgb[3] = {};
        ASSERT_EQ(sscanf(pixel.c_str(), "%d,%d,%d", &rgb[0], &rgb[1], &rgb[2]), 3) << pixel;
        if (rgb[2] > 60 && rgb[2] > 2 * rgb[1] && rgb[0] > 2 * rgb[1]) ++violet;
    }
    EXPECT_GE(violet, 20) << "of " << pixels.size() << " pixels, first " << pixels.front();
}

} // namespace

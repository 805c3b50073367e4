// The colour editor's stand-alone pieces: the built-in gradients as Init builds them, the swatch
// palette's colours and popup, and the half-float decoding of ramp texels checked against the
// library's encoder.

#include <gtest/gtest.h>

#include <imgui.h>

#include <cmath>
#include <cstring>

#include "editor/ui/imgui_adapter.h"
#include "editor_fixture.h"
#include "editor/library_internals.h"

namespace {

using namespace gmr_editor;

//-----------------------------------------------------------------------------
// Built-in gradients
//-----------------------------------------------------------------------------

using GradientPresetsTest = EditorTest;

// Holds the colour editor's fixed tables and small helpers to spot values and to the rules the
// editor depends on. The gradient checks use the editor fixture; the swatch and half-float checks
// run without it. The popup test makes and destroys its own ImGui context, and its frame lambda
// writes the latest choice and popup window into locals that have to be read before the next
// frame. Half floats are sent through the library's encoder and back, then compared with known
// values, so a mistake shared by both directions would still show.
TEST_F(GradientPresetsTest, InitBuildsFifteenGradientsWhoseChannelsShareTheirStops)
{
    editor->BuildGradientPresets();
    ASSERT_EQ(editor->gradient_presets.size(), 15u);
    for (uint32_t p = 0; p < 15; ++p) {
        GradientPreset &preset = editor->gradient_presets[p];
        gmr_graph *channels[3] = {&preset.red, &preset.green, &preset.blue};
        const uint32_t count = preset.red.nodes.current_size;
        EXPECT_GE(count, 2u) << p;
        for (uint32_t c = 0; c < 3; ++c) {
            EXPECT_EQ(channels[c]->type, (uint32_t)gmr_graph_overtime_red + c) << p;
            // Fatal, because the loop below indexes each channel by the red graph's count.
            ASSERT_EQ(channels[c]->nodes.current_size, count) << p << " channel " << c;
            EXPECT_EQ(channels[c]->nodes.bucket_size, 8u);
            // The colour editor moves stop i of all three graphs together: same frames, sorted, from 0 to 1.
            for (uint32_t i = 0; i < count; ++i) {
                EXPECT_EQ(channels[c]->nodes[i].frame, preset.red.nodes[i].frame) << p << " stop " << i;
                if (i > 0) {
                    // Strictly rising: unlike stops dragged by hand, no two stops of a built-in
                    // gradient share a frame.
                    EXPECT_GT(channels[c]->nodes[i].frame, channels[c]->nodes[i - 1].frame) << p;
                }
            }
            EXPECT_EQ(channels[c]->nodes[0].frame, 0.0f) << p;
            EXPECT_EQ(channels[c]->nodes[count - 1].frame, 1.0f) << p;
        }
    }
    // Stops of three gradients: the first, a two-stop one and the last.
    struct Case {
        uint32_t preset, stop;
        float frame, r, g, b;
    };
    const Case cases[] = {
        {0, 0, 0.0f, 1.0f, 1.0f, 0.95f},
        {0, 2, 0.4f, 0.9f, 0.3f, 0.05f},
        {0, 4, 1.0f, 0.02f, 0.02f, 0.02f},
        {13, 0, 0.0f, 0.83f, 0.24f, 1.0f},
        {13, 1, 1.0f, 0.23f, 0.17f, 1.0f},
        {14, 1, 0.25f, 0.41f, 0.67f, 1.0f},
        {14, 3, 0.75f, 1.0f, 0.41f, 0.78f},
    };
    for (const Case &c : cases) {
        GradientPreset &preset = editor->gradient_presets[c.preset];
        // Reading the red graph's frame is enough, since the loop above has shown that the three
        // channels agree.
        EXPECT_FLOAT_EQ(preset.red.nodes[c.stop].frame, c.frame) << c.preset << " stop " << c.stop;
        EXPECT_FLOAT_EQ(preset.red.nodes[c.stop].value, c.r) << c.preset << " stop " << c.stop;
        EXPECT_FLOAT_EQ(preset.green.nodes[c.stop].value, c.g) << c.preset << " stop " << c.stop;
        EXPECT_FLOAT_EQ(preset.blue.nodes[c.stop].value, c.b) << c.preset << " stop " << c.stop;
    }
    EXPECT_EQ(editor->gradient_presets[12].red.nodes.current_size, 2u);
    EXPECT_EQ(editor->gradient_presets[4].red.nodes.current_size, 3u);
    // The fixture's clean-up frees every preset's nodes and checks that nothing leaked.
}

//-----------------------------------------------------------------------------
// Swatch palette
//-----------------------------------------------------------------------------

TEST(ColorSwatches, FortyEightOpaqueColoursWithRedInTheLowByte)
{
    struct Case {
        uint32_t index, r, g, b;
    };
    // Swatch 19 is 30, 120, 255, which packs to 0xFFFF781E: alpha on top, then blue, green and
    // red.
    const Case cases[] = {{0, 255, 252, 240}, {19, 30, 120, 255}, {39, 8, 8, 8}, {47, 55, 45, 40}};
    for (const Case &c : cases)
        EXPECT_EQ(kSwatchColors[c.index], c.r | c.g << 8 | c.b << 16 | 0xFF000000u) << c.index;
    for (uint32_t i = 0; i < kSwatchColorCount; ++i) EXPECT_EQ(kSwatchColors[i] >> 24, 255u) << i;
}

TEST(ColorSwatches, APopupClickReturnsTheSwatchOpaqueAndCloses)
{
    ImGuiContext *context = CreateHeadlessImGuiWithFonts();
    ImGuiIO &io = ImGui::GetIO();
    ImVec4 chosen(-1, -1, -1, -1);
    ImGuiWindow *popup = nullptr;
    // Makes the lambda call OpenPopup in one frame only. Calling it in each frame would open the
    // popup again after the click had closed it.
    bool open_now = false;
    auto frame = [&] {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(600, 400));
        ImGui::Begin("swatches", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
        // Opened inside the same window that draws the popup, because ImGui derives a popup's id
        // from the current window and id stack.
        if (open_now) ImGui::OpenPopup("color_swatch_popup");
        open_now = false;
        // Overwritten in each frame, so a choice can be seen only right after the frame that made
        // it. An alpha of 0 means nothing was chosen.
        chosen = ColorSwatchPopup(1.0f);
        popup = GImGui->OpenPopupStack.empty() ? nullptr : GImGui->OpenPopupStack[0].Window;
        ImGui::End();
        ImGui::Render();
    };
    io.MousePos = ImVec2(590, 390);
    frame();
    EXPECT_EQ(chosen.w, 0.0f); // closed: nothing drawn, nothing chosen
    open_now = true;
    frame();
    frame();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(chosen.w, 0.0f);
    // Swatch 19 is row 3, column 4 of 25-pixel buttons 2 pixels apart.
    const ImVec2 start = popup->DC.CursorStartPos;
    // Buttons repeat every 27 pixels, and index 19 is 2 * 8 + 3, so it lies two rows down and
    // three columns across. Adding 12 aims near the middle of the 25-pixel button. The start is
    // read from the popup because ImGui decides where to place it.
    io.MousePos = ImVec2(start.x + 3 * 27 + 12, start.y + 2 * 27 + 12);
    frame();
    io.MouseDown[0] = true;
    frame();
    io.MouseDown[0] = false;
    // The button answers on release, so the checks come straight after this frame.
    frame();
    EXPECT_FLOAT_EQ(chosen.x, 30.0f / 255.0f);
    EXPECT_FLOAT_EQ(chosen.y, 120.0f / 255.0f);
    EXPECT_FLOAT_EQ(chosen.z, 1.0f);
    EXPECT_EQ(chosen.w, 1.0f);
    // The popup was still on the stack while the click was handled; one more frame shows it gone.
    frame();
    EXPECT_EQ(popup, nullptr);
    ImGui::DestroyContext(context);
}

//-----------------------------------------------------------------------------
// Half floats
//-----------------------------------------------------------------------------

uint16_t Encode(float v) { return (uint16_t)(gmr__float4_to_half4(gmr_vec4{v, 0, 0, 0}) & 0xFFFFu); }

TEST(HalfToFloat, DecodesWhatTheLibraryEncodes)
{
    // Every half that is a number comes back to the same bits through the library's encoder.
    for (uint32_t h = 0; h <= 0xFFFFu; ++h) {
        const float f = HalfToFloat((uint16_t)h);
        // An exponent of all ones with a non-zero fraction is NaN, whose bits need not survive the
        // round trip. Infinities have a zero fraction and go on to the exact comparison.
        if (((h >> 10) & 0x1Fu) == 0x1Fu && (h & 0x3FFu)) {
            EXPECT_TRUE(std::isnan(f)) << std::hex << h;
            continue;
        }
        ASSERT_EQ(Encode(f), h) << std::hex << h << " decoded as " << f;
    }
    struct Case {
        uint16_t half;
        float value;
    };
    // 0x7BFF is the largest finite half, 0x0400 the smallest normal one (2^-14) and 0x0001 the
    // smallest subnormal (2^-24). Each converts to a float exactly, so plain equality is right.
    const Case cases[] = {
        {0x3C00, 1.0f},           {0xC000, -2.0f},        {0x7BFF, 65504.0f},
        {0x0400, 6.103515625e-05f}, {0x0001, 5.9604645e-08f}, {0x3555, 0.333251953125f},
        {0x7C00, INFINITY},       {0xFC00, -INFINITY},
    };
    for (const Case &c : cases) EXPECT_EQ(HalfToFloat(c.half), c.value) << std::hex << c.half;
    // Negative zero compares equal to 0.0f, so the sign needs a check of its own.
    EXPECT_TRUE(std::signbit(HalfToFloat(0x8000)));
    EXPECT_EQ(HalfToFloat(0x8000), 0.0f);
}

} // namespace

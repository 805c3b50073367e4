// The example library as an artist first sees it: each of its effects played in the real editor's
// preview shows colour, and the particle effects show many separate sprites rather than one blob.

#include <gtest/gtest.h>

#include <GLFW/glfw3.h>
#include <imgui.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "device_fixture.h"
#include "editor/shell/editor.h"
#include "editor/ui/item_registry.h"
#include "tests/editor/pixel_patches.h"

namespace {

using gmr_editor::editor;

// What the preview canvas of one capture holds.
struct CanvasCount {
    int coloured = 0; // pixels whose channels differ enough to read as a colour, not a grey
    int sprites = 0;  // separate patches of such pixels
};

CanvasCount CountCanvas(const std::string &capture, const float canvas[4])
{
    const float scale = ImGui::GetIO().DisplayFramebufferScale.x;
    // The part of the canvas on the screen: a capture holds only what the display shows.
    const GLFWvidmode *screen = glfwGetVideoMode(glfwGetPrimaryMonitor());
    const int x = (int)(canvas[0] * scale), y = (int)(canvas[1] * scale);
    const int width = std::min((int)(canvas[2] * scale), screen ? screen->width : INT32_MAX) - x;
    const int height = std::min((int)(canvas[3] * scale), screen ? screen->height : INT32_MAX) - y;
    if (width <= 0 || height <= 0) return {};
    const std::vector<std::string> pixels = kiln_test::CapturedPixels(capture, x, y, width, height);
    if ((int)pixels.size() != width * height) return {};

    std::vector<uint8_t> mask(pixels.size());
    CanvasCount count;
    for (size_t i = 0; i < pixels.size(); ++i) {
        int r = 0, g = 0, b = 0;
        sscanf(pixels[i].c_str(), "%d,%d,%d", &r, &g, &b);
        mask[i] = std::max({r, g, b}) - std::min({r, g, b}) >= 40;
        count.coloured += mask[i];
    }
    // Patches of at least a few pixels.
    count.sprites = pixel_patches::Count(mask, width, height, 4).count;
    return count;
}

class ExampleLibraryRunTest : public ::testing::Test, public kiln_test::DeviceFixture
{
protected:
    void SetUp() override { ASSERT_TRUE(Begin("gmr_example_run")); }
    void TearDown() override
    {
        StopEditor();
        gmr_editor::EnableItemRegistry(false);
        End();
    }
};

TEST_F(ExampleLibraryRunTest, EachEffectPlaysInColourAndTheParticleEffectsAsManySprites)
{
    ASSERT_TRUE(StartEditor());
    ASSERT_TRUE(EditorFramesUntilFileJobsDone()); // the start-up load of the example library
    gmr_editor::EnableItemRegistry(true);
    ASSERT_NE(editor.current_library, nullptr);
    ASSERT_EQ(editor.current_library->effects.current_size, 3u);

    struct Expected {
        const char *name;
        int least_sprites; // the burst's sparks and the fountain's drops each show apart; a ribbon is one strip
    };
    const Expected expected[] = {{"Fountain", 5}, {"Burst", 5}, {"Ribbon", 1}};
    for (uint32_t i = 0; i < 3; ++i) {
        gmr_effect_descriptor *effect = editor.current_library->effects.data[i];
        ASSERT_STREQ(effect->name.data, expected[i].name);
        if (i > 0) {
            ASSERT_TRUE(editor.SelectEffect(effect)) << expected[i].name;
        }
        EditorFrames(45); // three quarters of a second: the burst's sparks are still flying
        float canvas[4];
        ASSERT_TRUE(ItemRect("preview_canvas", canvas));
        const std::string capture = CaptureEditorWindow((std::string(expected[i].name) + ".xwd").c_str());
        const CanvasCount count = CountCanvas(capture, canvas);
        EXPECT_GE(count.coloured, 300) << expected[i].name << ": the preview shows no colour (" << capture << ")";
        EXPECT_GE(count.sprites, expected[i].least_sprites) << expected[i].name << " (" << capture << ")";
    }
}

} // namespace

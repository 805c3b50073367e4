// The particle emitter's real property panel in the editor under the test display, in one
// start-up: a Vortex added through the Forces row's popup by clicks, muted and copied, then pasted
// onto another emitter; the Image row's handle dragged across the picture as one history entry,
// with the red handle marker read back where the handle now lies; a partner picked for an "Other
// Emitter" emitter; and the colour-over-time bar read back in the emitter's colours.

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "editor/shell/editor.h"
#include "editor/properties/properties_window.h"
#include "editor/shell/stage_guard.h"
#include "editor/ui/imgui_adapter.h"
#include "panel_run_fixture.h"

#include "bench/glimmora/bench_scene.h"

namespace {

using gmr_editor::editor;

struct Rgb {
    int r = 0, g = 0, b = 0;
};

class EmitterPanelRunTest : public PanelRunFixture
{
protected:
    EmitterPanelRunTest() : PanelRunFixture("gmr_emitter_panel_run") {}

    // Opens a group's collapsing header and its section's tree node, as clicks on them would (the
    // Help window notes headers of the same names, so they are not clicked by label).
    bool OpenFor(const char *group, const char *section, const char *label)
    {
        ImGuiWindow *window = ImGui::FindWindowByName(gmr_editor::kPropertiesWindowTitle);
        if (!window) return false;
        for (const char *header : {group, section}) window->StateStorage.SetInt(ImHashStr(header, 0, window->ID), 1);
        EditorFrames(3);
        float rect[4];
        return ItemRect(label, rect);
    }
    // The pixels of a rectangle of the capture, in interface coordinates.
    static std::vector<Rgb> Pixels(const std::string &capture, float x0, float y0, float x1, float y1)
    {
        const float scale = ImGui::GetIO().DisplayFramebufferScale.x;
        const int x = (int)std::floor(x0 * scale), y = (int)std::floor(y0 * scale);
        const int w = std::max(1, (int)((x1 - x0) * scale)), h = std::max(1, (int)((y1 - y0) * scale));
        std::vector<Rgb> pixels;
        for (const std::string &text : kiln_test::CapturedPixels(capture, x, y, w, h)) {
            Rgb pixel;
            if (sscanf(text.c_str(), "%d,%d,%d", &pixel.r, &pixel.g, &pixel.b) == 3) pixels.push_back(pixel);
        }
        return pixels;
    }
    static bool IsRed(const Rgb &p) { return p.r > 200 && p.g < 70 && p.b < 70; }
};

TEST_F(EmitterPanelRunTest, ForcesImageHandlePairingAndColourInTheRealPanel)
{
    ASSERT_TRUE(StartEditor());
    glfwSetWindowSize(kiln_GetContextWindow(editor.render_context), 1240, 900);
    ASSERT_TRUE(EditorFramesUntilFileJobsDone());
    EditorFrames(3);

    gmr_effect_library *library = editor.current_library;
    ASSERT_NE(library, nullptr);
    gmr_effect_descriptor *effect, *spray, *sparks, *follower;
    {
        gmr_editor::StageEditGuard guard(editor.preview_stage);
        effect = scene::MakeEffect(library, "Panel Run");
        spray = scene::AddSpriteEmitter(library, effect, 50.0f, 1000.0f, 0);
        sparks = scene::AddSpriteEmitter(library, effect, 50.0f, 1000.0f, 0);
        follower = scene::AddSpriteEmitter(library, effect, 20.0f, 500.0f, 0);
        gmr_GetEmitterProperties(follower)->emission_type = gmr_emission_other_emitter;
        // Red to blue over the particle's life, so the bar's colours are known: two stops, each
        // channel a node at both (the gradient keeps its channels' nodes in step).
        scene::SetEmitterGraph(spray, gmr_graph_overtime_red, 1.0f, 0.0f);
        scene::SetEmitterGraph(spray, gmr_graph_overtime_red + 1, 0.0f, 0.01f);
        scene::SetEmitterGraph(spray, gmr_graph_overtime_red + 2, 0.0f, 1.0f);
        // Opaque and at full brightness, as a new emitter of the editor starts.
        scene::SetEmitterGraph(spray, gmr_graph_overtime_blendfactor, 1.0f);
        scene::SetEmitterGraph(spray, gmr_graph_overtime_heat_response, 1.0f);
    }
    editor.EnsureItemStates(library);
    // The colour ramp baked again, as a gradient edit does.
    editor.AfterColorNodeEdit(spray, &gmr_GetGraphSet(library, spray->property_graph_set)
                                           ->graphs.data[gmr__graph_slot(gmr_graph_overtime_red, gmr_graph_set_emitter)]);

    // A Vortex added by clicks through the add popup: one force of that type, one entry.
    Show(effect, spray);
    ASSERT_TRUE(OpenFor("Forces", "Forces##treenode", "addforce"));
    float rect[4];
    ASSERT_TRUE(ScrollToRow("addforce", rect));
    const uint32_t before_add = Entries(effect);
    ASSERT_TRUE(ClickItem("addforce", 3));
    ASSERT_TRUE(ClickItem("Vortex", 3)) << "the add popup lists the force types";
    MoveAway();
    gmr_emitter_motion_properties *motion = gmr_GetEmitterMotionProperties(spray);
    ASSERT_EQ(motion->force_count, 1u);
    EXPECT_EQ(motion->forces[0].type, (uint32_t)gmr_force_vortex);
    EXPECT_GT(Entries(effect), before_add);

    // Muted, then copied.
    ASSERT_TRUE(ScrollToRow("toggleforce 0", rect));
    const uint32_t was_active = motion->forces[0].flags & 1u; // bit 0: the force acts
    ASSERT_TRUE(ClickItem("toggleforce 0", 3));
    MoveAway();
    EXPECT_EQ(motion->forces[0].flags & 1u, was_active ^ 1u) << "the mute button mutes the force";
    ASSERT_TRUE(ClickItem("copyforce 0", 3));
    MoveAway();
    EXPECT_TRUE(editor.force_copied);

    // Pasted onto another emitter: it gets a Vortex of its own, muted as the copy was.
    Show(effect, sparks);
    ASSERT_TRUE(OpenFor("Forces", "Forces##treenode", "pasteforce"));
    ASSERT_TRUE(ScrollToRow("pasteforce", rect));
    ASSERT_TRUE(ClickItem("pasteforce", 3));
    MoveAway();
    gmr_emitter_motion_properties *pasted = gmr_GetEmitterMotionProperties(sparks);
    ASSERT_EQ(pasted->force_count, 1u);
    EXPECT_EQ(pasted->forces[0].type, (uint32_t)gmr_force_vortex);
    EXPECT_EQ(pasted->forces[0].flags & 1u, motion->forces[0].flags & 1u);
    EXPECT_EQ(motion->force_count, 1u) << "the source keeps its force";

    // The image handle dragged across the picture: the handle follows, one entry for the drag.
    Show(effect, spray);
    ASSERT_TRUE(OpenFor("Particle Image", "Particle Image##treenode", "image_row_picture"));
    ASSERT_TRUE(ScrollToRow("image_row_picture", rect));
    const float width = rect[2] - rect[0];
    const uint32_t before_drag = Entries(effect);
    ASSERT_TRUE(DragItem("image_row_picture", {-0.05f * width, -0.15f * width, -0.25f * width}, 3));
    MoveAway();
    gmr_emitter_sprite_properties *sprite = gmr_GetEmitterSpriteProperties(spray);
    EXPECT_NEAR(sprite->image_handle_x, 0.25f, 0.05f);
    EXPECT_NEAR(sprite->image_handle_y, 0.5f, 0.05f);
    EXPECT_EQ(Entries(effect), before_drag + 1) << "a drag is one history entry";

    // The red marker is drawn at the handle, not at the picture's middle.
    ASSERT_TRUE(ItemRect("image_row_picture", rect));
    const std::string capture = CaptureEditorWindow("emitter_panel.png");
    const float marker_x = rect[0] + sprite->image_handle_x * width, marker_y = rect[1] + sprite->image_handle_y * width;
    const auto red_at = [&](float x, float y) {
        const std::vector<Rgb> pixels = Pixels(capture, x - 2.0f, y - 2.0f, x + 2.0f, y + 2.0f);
        return std::count_if(pixels.begin(), pixels.end(), IsRed);
    };
    EXPECT_GT(red_at(marker_x, marker_y), 0) << "the handle marker";
    EXPECT_EQ(red_at(rect[0] + 0.75f * width, marker_y), 0) << "no marker where the handle is not";

    // The colour-over-time bar runs from the emitter's red at its left end to its blue at its right.
    ASSERT_TRUE(OpenFor("Particle Behaviour Overtime", "Color and Blending##treenode", "color_invis_button"));
    ASSERT_TRUE(ScrollToRow("color_invis_button", rect));
    const std::string bar_capture = CaptureEditorWindow("colour_bar.png");
    const float middle = (rect[1] + rect[3]) * 0.5f;
    const std::vector<Rgb> left = Pixels(bar_capture, rect[0] + 6.0f, middle - 1.0f, rect[0] + 10.0f, middle + 1.0f);
    const std::vector<Rgb> right = Pixels(bar_capture, rect[2] - 10.0f, middle - 1.0f, rect[2] - 6.0f, middle + 1.0f);
    ASSERT_FALSE(left.empty());
    ASSERT_FALSE(right.empty());
    EXPECT_GT(left[0].r, 180) << "red at the start";
    EXPECT_LT(left[0].b, 80);
    EXPECT_GT(right[0].b, 180) << "blue at the end";
    EXPECT_LT(right[0].r, 80);

    // A partner picked for the "Other Emitter" emitter: it spawns from it, and the partner is a
    // spawn source.
    Show(effect, follower);
    ASSERT_TRUE(OpenFor("Emitter Emission Type", "Emission Type##treenode", "otheremitter"));
    ASSERT_TRUE(ScrollToRow("otheremitter", rect));
    const uint32_t before_pair = Entries(effect);
    ASSERT_TRUE(ClickItem("otheremitter", 3));
    ASSERT_TRUE(ClickItem(sparks->name.c_str(), 3)) << "the popup lists the other emitters";
    MoveAway();
    EXPECT_EQ(gmr_GetEmitterProperties(follower)->paired_emitter_hash, sparks->path_hash);
    EXPECT_NE(sparks->state_flags & gmr_state_spawn_location_source, 0u);
    EXPECT_EQ(Entries(effect), before_pair + 1);
}

} // namespace

// The Insights window in the real editor under the test display, on the example library's first
// particle emitter: the generated text is shown (the capture has the heading's ink), an edit
// through OnPropertyEdited makes the next frame write the text again, and the corner button shows
// the raw markdown, whose text is the generated one, until its own button leaves it.

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <imgui.h>

#include <set>
#include <string>
#include <vector>

#include "device_fixture.h"
#include "editor/shell/editor.h"
#include "editor/ui/imgui_adapter.h"
#include "editor/ui/item_registry.h"
#include "editor/shell/layout.h"
#include "editor/shell/stage_guard.h"
#include "editor_icons.h"

namespace {

using gmr_editor::editor;

constexpr const char *kEnterRaw = GMR_ICON_EDIT "###edit_notes";
constexpr const char *kLeaveRaw = GMR_ICON_CHECK "###edit_notes";

gmr_effect_descriptor *FirstParticleEmitter(gmr_effect_descriptor *item)
{
    if (item->type == gmr_descriptor_particle_emitter) return item;
    for (gmr_effect_descriptor *child : item->children)
        if (gmr_effect_descriptor *found = FirstParticleEmitter(child)) return found;
    return nullptr;
}

class InsightsRunTest : public ::testing::Test, public kiln_test::DeviceFixture
{
protected:
    void SetUp() override { ASSERT_TRUE(Begin("gmr_insights_run")); }
    void TearDown() override
    {
        gmr_editor::EnableItemRegistry(false);
        StopEditor();
        End();
    }

    // What WriteInsights writes for the item now.
    static std::string Generated(gmr_effect_descriptor *item)
    {
        gmr_stream stream{};
        editor.WriteInsights(&stream, item);
        std::string text = stream.size ? stream.data : "";
        gmr__stream_free(&stream);
        return text;
    }
    static std::string Shown(const gmr_editor::ItemEditorState *state)
    {
        return state->insights.size ? state->insights.data : "";
    }
};

TEST_F(InsightsRunTest, ShowsRegeneratesAndTogglesTheRawViewOnTheExampleLibrary)
{
    ASSERT_TRUE(StartEditor());
    glfwSetWindowSize(kiln_GetContextWindow(editor.render_context), 1240, 680); // all on the test display
    ASSERT_TRUE(EditorFramesUntilFileJobsDone());
    gmr_effect_descriptor *effect = nullptr, *emitter = nullptr;
    for (uint32_t i = 0; !emitter && i < editor.current_library->effects.size(); ++i) {
        effect = editor.current_library->effects.data[i];
        emitter = FirstParticleEmitter(effect);
    }
    ASSERT_NE(emitter, nullptr) << "the example library holds a particle emitter";
    ASSERT_TRUE(editor.SelectEffect(effect));
    editor.tree_selection = editor.selected_emitter = emitter;
    editor.selected_ribbon = nullptr;
    gmr_editor::ItemEditorState *state = editor.FindItemState(gmr_GetUserData(emitter));
    ASSERT_NE(state, nullptr);
    state->markdown_raw_view = false;
    gmr_editor::EnableItemRegistry(true);
    ASSERT_TRUE(gmr_editor::FocusLayoutWindow(editor.layout, "Insights"));
    EditorFrames(3);

    // Shown: the text of the generator, headed by the emitter's name.
    EXPECT_FALSE(state->insights_stale);
    const std::string first = Shown(state);
    EXPECT_EQ(first, Generated(emitter));
    EXPECT_EQ(first.rfind(std::string("## ") + emitter->name.c_str() + " - Emitter Insights", 0), 0u) << first;
    ImGuiWindow *window = ImGui::FindWindowByName("Insights");
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->Active);
    // The heading's glyphs: more than the background and one ink colour in its first lines.
    const std::string capture = CaptureEditorWindow("insights.xwd");
    const float scale = ImGui::GetIO().DisplayFramebufferScale.x;
    const std::vector<std::string> pixels =
        kiln_test::CapturedPixels(capture, (int)((window->Pos.x + 8.0f) * scale), (int)((window->Pos.y + 4.0f) * scale),
                                  (int)((window->Size.x - 16.0f) * scale), (int)(40.0f * scale));
    ASSERT_FALSE(pixels.empty());
    const std::set<std::string> colours(pixels.begin(), pixels.end());
    EXPECT_GT(colours.size(), 2u) << "the heading is drawn";

    // An edit through the rows' common path: stale at once, written again by the next frame.
    {
        gmr_editor::StageEditGuard guard(editor.preview_stage); // the preview may be updating
        emitter->state_flags ^= gmr_state_relative_position;
    }
    ASSERT_TRUE(editor.OnPropertyEdited(0, 2, nullptr));
    EXPECT_TRUE(state->insights_stale);
    EditorFrames(1);
    EXPECT_FALSE(state->insights_stale);
    const std::string second = Shown(state);
    EXPECT_EQ(second, Generated(emitter));
    EXPECT_NE(second, first) << "the relative-position sentence follows the flag";

    // The corner button shows while the mouse is over the window; the raw box holds the markdown.
    input_.mouse_x = window->Pos.x + window->Size.x * 0.5f;
    input_.mouse_y = window->Pos.y + window->Size.y * 0.5f;
    EditorFrames(2);
    ASSERT_TRUE(ClickItem(kEnterRaw, 2));
    EXPECT_TRUE(state->markdown_raw_view);
    ASSERT_TRUE(ClickItem("###MarkDown", 1));
    // The box, active after the click, took its text from the stream.
    const ImGuiInputTextState &box = GImGui->InputTextState;
    ASSERT_EQ(box.ID, GImGui->ActiveId);
    ASSERT_GT(box.InitialTextA.Size, 0);
    EXPECT_EQ(std::string(box.InitialTextA.Data), second);
    ASSERT_TRUE(ClickItem(kLeaveRaw, 2));
    EXPECT_FALSE(state->markdown_raw_view);
    EXPECT_EQ(Shown(state), second) << "reading the raw text changes nothing";
}

} // namespace

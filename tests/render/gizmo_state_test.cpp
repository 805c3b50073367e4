// The emitter-handle gizmo's press-drag-release machine over headless Dear ImGui frames, with the
// mouse ray and the change history through counting stand-ins.

#include <gtest/gtest.h>

#include <imgui.h>

#include <string>

#include "selection_fixture.h"

namespace {

using gmr_editor::test_seams;

gmr_vec3 g_ray_direction{0, 0, -1};
int g_entries = 0;
std::string g_entry_text;
std::string g_entry_keys;

class HandleGizmoTest : public SelectionTest
{
protected:
    void SetUp() override
    {
        SelectionTest::SetUp();
        editor->SelectEffect(effect);
        editor->selected_emitter = emitter;
        editor->handle_gizmo_enabled = true;
        editor->preview_view_visible = true;
        editor->mouse_over_preview = true;
        editor->effect_position = {0, 0, 0};
        editor->preview_camera.position = {0, 0, 10};
        emitter->emitter_handle_x = emitter->emitter_handle_y = emitter->emitter_handle_z = 0.0f;
        g_entries = 0;
        g_entry_text.clear();
        g_entry_keys.clear();
        test_seams.mouse_ray = [](gmr_editor::Editor &, gmr_vec3 *ray, gmr_vec3 *world) {
            *ray = g_ray_direction;
            *world = {};
        };
        test_seams.record_value_change_entry = [](gmr_editor::Editor &, gmr_effect_descriptor *,
                                                    const char *const *keys, uint32_t count, const char *label,
                                                    const char *text) {
            ++g_entries;
            g_entry_text = std::string(label) + ": " + text;
            // Keys are appended with a trailing space and not cleared between calls, so a second
            // entry would also show up as a longer string.
            for (uint32_t i = 0; i < count; ++i) g_entry_keys += std::string(keys[i]) + " ";
        };
    }

    // One frame with the mouse ray through `target` from the camera and the left button as given.
    void Frame(gmr_vec3 target, bool down)
    {
        // Must equal the preview camera position given in SetUp, or the ray no longer passes
        // through the target.
        const gmr_vec3 camera{0, 0, 10};
        gmr_vec3 d{target.x - camera.x, target.y - camera.y, target.z - camera.z};
        const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        g_ray_direction = {d.x / length, d.y / length, d.z / length};
        // The button is set before NewFrame because ImGui works out presses and releases there by
        // comparing with the previous frame.
        ImGui::GetIO().MouseDown[0] = down;
        ImGui::NewFrame();
        editor->UpdateEmitterHandleGizmo();
        ImGui::EndFrame();
    }
};

TEST_F(HandleGizmoTest, DraggingTheXArrowMovesOnlyXAndReleaseRecordsOneEntry)
{
    // Camera 10 away: size 1.5, axis length 1.5.
    Frame({1.4f, 0, 0}, false);
    EXPECT_EQ(editor->handle_hover_axis, gmr_editor::gizmo_axis_x);
    // The same point with the button now down makes this frame a press on the axis hovered one
    // frame earlier.
    Frame({1.4f, 0, 0}, true);
    ASSERT_TRUE(editor->handle_dragging);
    EXPECT_EQ(editor->handle_active_axis, gmr_editor::gizmo_axis_x);
    Frame({2.4f, 0, 0}, true);
    Frame({3.4f, 0, 0}, true);
    // The target travels from 1.4 to 3.4 over two frames, so the offset must be their sum of 2.0,
    // counted from the zero set in SetUp.
    EXPECT_NEAR(emitter->emitter_handle_x, 2.0f, 1e-3f);
    EXPECT_EQ(emitter->emitter_handle_y, 0.0f);
    EXPECT_EQ(emitter->emitter_handle_z, 0.0f);
    EXPECT_EQ(g_entries, 0);
    Frame({3.4f, 0, 0}, false);
    EXPECT_FALSE(editor->handle_dragging);
    EXPECT_EQ(editor->handle_active_axis, gmr_editor::gizmo_axis_none);
    EXPECT_EQ(g_entries, 1);
    EXPECT_EQ(g_entry_keys, "emitter_handle_x emitter_handle_y emitter_handle_z ");
    // A zero result from rfind at position 0 means the text starts with this prefix; the digits
    // after 2.0 stay open to rounding.
    EXPECT_EQ(g_entry_text.rfind("emitter offset: 2.0", 0), 0u) << g_entry_text;
}

TEST_F(HandleGizmoTest, ADragCutShortPutsTheOffsetBackAndRecordsNothing)
{
    Frame({0, 1.4f, 0}, false);
    Frame({0, 1.4f, 0}, true);
    ASSERT_TRUE(editor->handle_dragging);
    Frame({0, 2.4f, 0}, true);
    // Proves the offset really moved, so the zero expected below can only come from putting it
    // back.
    EXPECT_GT(emitter->emitter_handle_y, 0.5f);
    editor->handle_gizmo_enabled = false; // the toolbar toggle goes off mid-drag
    Frame({0, 2.4f, 0}, true);
    EXPECT_FALSE(editor->handle_dragging);
    EXPECT_EQ(emitter->emitter_handle_y, 0.0f);
    EXPECT_EQ(g_entries, 0);
    EXPECT_EQ(editor->handle_hover_axis, gmr_editor::gizmo_axis_none);
}

TEST_F(HandleGizmoTest, NoGizmoWithoutItsPreconditions)
{
    struct Case {
        const char *name;
        void (*spoil)(gmr_editor::Editor &, gmr_effect_descriptor *);
    } cases[] = {
        {"auto-centred handle", [](gmr_editor::Editor &, gmr_effect_descriptor *e) { e->state_flags |= gmr_state_emitter_handle_auto_center; }},
        {"preview tab not drawn", [](gmr_editor::Editor &ed, gmr_effect_descriptor *) { ed.preview_view_visible = false; }},
        {"no emitter", [](gmr_editor::Editor &ed, gmr_effect_descriptor *) { ed.selected_emitter = nullptr; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The first case sets a flag on the shared emitter, so the flags are kept here and
        // restored after the frames; a new case needs its change undone at the loop's end as well.
        const uint32_t flags = emitter->state_flags;
        c.spoil(*editor, emitter);
        Frame({1.4f, 0, 0}, false);
        EXPECT_EQ(editor->handle_hover_axis, gmr_editor::gizmo_axis_none);
        Frame({1.4f, 0, 0}, true);
        EXPECT_FALSE(editor->handle_dragging);
        emitter->state_flags = flags;
        editor->preview_view_visible = true;
        editor->selected_emitter = emitter;
    }
}

} // namespace

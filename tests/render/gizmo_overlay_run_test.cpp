// The preview overlay and its gizmos in the real editor under the test display: the example
// library's fountain made an area emitter with its handle gizmo and outline, its ribbon given a
// short path to edit. The mouse goes where the gizmo maths puts the handles on screen; captures
// show the overlay's colours there, and drags move the handle and the path's nodes.

#include <gtest/gtest.h>

#include <imgui.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "device_fixture.h"
#include "editor/shell/editor.h"
#include "editor/shell/test_seams.h"
#include "editor/ui/item_registry.h"
#include "editor/shell/stage_guard.h"
#include "editor/library_internals.h"
#include "render/gizmo_geometry.h"
#include "render/preview_camera.h"

namespace {

using gmr_editor::editor;

// The counters and the saved hook are globals because the hooks are captureless lambdas, which
// have no other place to keep state. The test sets them anew before use.
int g_value_entries = 0;
int g_path_undos = 0;
void (*g_record_value)(gmr_editor::Editor &, gmr_effect_descriptor *, const char *const *, uint32_t, const char *,
                       const char *) = nullptr;

// The gizmo stands on the selected range's middle node, as the path tools will put it.
void PivotOnMiddleNode(gmr_editor::Editor &e, gmr_emitter_path *path, int32_t node)
{
    // The last index can be below the first when no range has been dragged out, hence the maximum.
    // An explicit node takes precedence; otherwise the middle is rounded down, so a selection of 2
    // to 5 gives node 3.
    const int32_t first = e.path_selection.first, last = std::max(first, e.path_selection.last);
    const int32_t k = node >= 0 ? node : (first + last) / 2;
    // With nothing selected the index is negative, and the pivot stays where it was.
    if (k < 0 || k >= (int32_t)path->path_node_count) return;
    e.path_transform.pivot = {path->nodes.x[k], path->nodes.y[k], path->nodes.z[k]};
    // The pivot is kept in the path's own space, while the gizmo is drawn and picked in the world,
    // so the effect's position is added here.
    e.path_transform.gizmo_position = {e.path_transform.pivot.x + e.effect_position.x,
                                       e.path_transform.pivot.y + e.effect_position.y,
                                       e.path_transform.pivot.z + e.effect_position.z};
}

gmr_vec3 Plus(gmr_vec3 a, gmr_vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
gmr_vec3 Times(gmr_vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float Distance(gmr_vec3 a, gmr_vec3 b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// Ribbon and emitter graphs live in different slot sets, so the slot is worked out from the item's
// type. A failed assertion leaves just this helper, not the test that called it; the failure is
// still recorded.
void SetFirstValue(gmr_effect_descriptor *item, uint32_t type, float value)
{
    const uint32_t kind = item->type == gmr_descriptor_ribbon_emitter ? gmr_graph_set_ribbon : gmr_graph_set_emitter;
    gmr_graph *graph = gmr_GetAttributeGraph(item, gmr__graph_slot(type, kind));
    ASSERT_NE(graph, nullptr) << type;
    float *first = gmr_GetGraphFirstValuePtr(graph);
    ASSERT_NE(first, nullptr) << type;
    *first = value;
}

// "r,g,b" near the expected colour, each channel within `tolerance`.
::testing::AssertionResult ColourNear(const std::string &pixel, int r, int g, int b, int tolerance)
{
    // Text that does not hold three numbers, such as that of a failed capture, is reported as a
    // failure with the text itself and is not compared as a colour.
    int pr = -1, pg = -1, pb = -1;
    if (sscanf(pixel.c_str(), "%d,%d,%d", &pr, &pg, &pb) != 3) return ::testing::AssertionFailure() << "pixel " << pixel;
    if (std::abs(pr - r) > tolerance || std::abs(pg - g) > tolerance || std::abs(pb - b) > tolerance)
        return ::testing::AssertionFailure() << "pixel " << pixel << ", expected about " << r << "," << g << "," << b;
    return ::testing::AssertionSuccess();
}

// The sum of the three channels, 0 to 765 for 8-bit colour. Text that cannot be read counts as 0.
int Brightness(const std::string &pixel)
{
    int r = 0, g = 0, b = 0;
    sscanf(pixel.c_str(), "%d,%d,%d", &r, &g, &b);
    return r + g + b;
}

class GizmoOverlayRunTest : public ::testing::Test, public kiln_test::DeviceFixture
{
protected:
    // Copied when the fixture is constructed, before the test replaces a hook, so TearDown can put
    // back what was there.
    gmr_editor::TestSeams saved = gmr_editor::test_seams;

    void SetUp() override { ASSERT_TRUE(Begin("gmr_gizmo_overlay")); }
    void TearDown() override
    {
        // The editor is stopped first, while the test's hooks are still in place, so they are not
        // exchanged under running frames. End comes last as the counterpart of Begin.
        StopEditor();
        gmr_editor::EnableItemRegistry(false);
        gmr_editor::test_seams = saved;
        End();
    }

    // Where the preview shows a world point, in window pixels.
    ImVec2 OnScreen(gmr_vec3 point)
    {
        // Without camera settings view mode 1 is used. The projection gives a position relative to
        // the preview canvas, so the canvas's corner is added to get window coordinates.
        const gmr_preview_camera_settings *settings = editor.ShownCameraSettings();
        bool visible = false;
        const kiln_vec2 screen = editor.PreviewWorldToScreen(
            settings ? (int32_t)settings->preview_camera_view_mode : 1, point, editor.preview_canvas_size.x,
            editor.preview_canvas_size.y, editor.preview_camera_uniforms, &visible);
        EXPECT_TRUE(visible);
        return ImVec2(editor.preview_canvas_pos.x + screen.x, editor.preview_canvas_pos.y + screen.y);
    }
    // Changing the input alone does nothing; the frames that follow are what let the editor notice
    // it. Callers ask for more of them when hover or selection has to settle.
    void MouseTo(ImVec2 at, int frames = 1)
    {
        input_.mouse_x = at.x;
        input_.mouse_y = at.y;
        EditorFrames(frames);
    }
    void Button(bool down, int frames = 1)
    {
        input_.mouse_down[0] = down;
        EditorFrames(frames);
    }
    std::string PixelAt(const std::string &capture, ImVec2 at)
    {
        // ImGui works in logical units and a capture in framebuffer pixels. At a scale of 2, x =
        // 100.4 is read from column 201.
        const float scale = ImGui::GetIO().DisplayFramebufferScale.x;
        return kiln_test::CapturedPixel(capture, (int)std::lround(at.x * scale), (int)std::lround(at.y * scale));
    }
    gmr_vec3 Camera() const
    {
        return {editor.preview_camera.position.x, editor.preview_camera.position.y, editor.preview_camera.position.z};
    }
    // A node of the edited path where the overlay shows it (the display copy plus the effect).
    gmr_vec3 ShownNode(int32_t i) const
    {
        const gmr_path_node_arrays &display = editor.path_scratch_arrays[1];
        return Plus({display.x[i], display.y[i], display.z[i]}, editor.effect_position);
    }
};

TEST_F(GizmoOverlayRunTest, HandleAndPathGizmosAreDrawnWhereTheyPickAndDragsMoveWhatTheyHold)
{
    ASSERT_TRUE(StartEditor());
    // The library is read from current_library below, so pending file jobs have to finish first.
    ASSERT_TRUE(EditorFramesUntilFileJobsDone());
    gmr_editor::EnableItemRegistry(true);
    g_value_entries = g_path_undos = 0;
    // The counting hook passes its call on through this pointer, so the history still gets its
    // entry and can be checked after the drag.
    g_record_value = saved.record_value_change_entry;
    gmr_editor::test_seams.record_value_change_entry = [](gmr_editor::Editor &e, gmr_effect_descriptor *item,
                                                            const char *const *keys, uint32_t count, const char *label,
                                                            const char *text) {
        ++g_value_entries;
        g_record_value(e, item, keys, count, label, text);
    };
    // Unlike the value hook, this one just counts and does not pass the call on.
    gmr_editor::test_seams.record_path_undo = [](gmr_editor::Editor &, gmr_emitter_path *) { ++g_path_undos; };
    gmr_editor::test_seams.update_path_gizmo_pivot = PivotOnMiddleNode;
    EditorFrames(4);

    gmr_effect_library *library = editor.current_library;
    ASSERT_NE(library, nullptr);
    // The test reaches for effects 0 and 2, so a shorter library has to stop it here.
    ASSERT_GE(library->effects.size(), 3u) << "the example library: fountain, burst, ribbon";
    gmr_effect_descriptor *fountain = library->effects[0];
    gmr_effect_descriptor *emitter = fountain->children[0];
    gmr_effect_descriptor *ribbon_effect = library->effects[2];
    gmr_effect_descriptor *ribbon = ribbon_effect->children[0];
    {
        // An area emitter 2 wide and 1 high that spawns nothing, so only the overlay shows.
        gmr_editor::StageEditGuard guard(editor.preview_stage);
        // The guard covers just this block, so the stage is released again before the next frames
        // run.
        gmr_GetEmitterProperties(emitter)->emission_type = gmr_emission_area;
        SetFirstValue(emitter, gmr_graph_property_emitter_width, 2.0f);
        SetFirstValue(emitter, gmr_graph_property_emitter_height, 1.0f);
        SetFirstValue(emitter, gmr_graph_property_emitter_depth, 0.0f);
        SetFirstValue(emitter, gmr_graph_base_amount, 0.0f);
        // Starting from an offset of zero lets the checks after the drag read the offset directly
        // as the distance dragged.
        emitter->emitter_handle_x = emitter->emitter_handle_y = emitter->emitter_handle_z = 0.0f;
    }
    editor.SelectEffectItem(emitter, fountain);
    ASSERT_EQ(editor.selected_emitter, emitter);
    editor.handle_gizmo_enabled = true;
    editor.draw_outlines = false;
    MouseTo(ImVec2(2.0f, 2.0f), 4); // off the preview: nothing hovered
    ASSERT_TRUE(editor.preview_view_visible);
    // The reference picture: between it and the next capture the test changes nothing but
    // draw_outlines.
    const std::string plain = CaptureEditorWindow("plain.xwd");
    editor.draw_outlines = true;
    EditorFrames(3);
    // A flat emitter's outline takes 12 lines by itself, so a larger count shows that the handle's
    // own lines are there as well.
    EXPECT_GT(editor.line_count, 12u) << "handle lines and the outline";
    EXPECT_GT(editor.widget_index_count, 0u) << "the translate arrows";
    const std::string drawn = CaptureEditorWindow("overlay.xwd");

    // The X arrow's cone, 90 % out along the axis of the size the overlay gives it.
    const gmr_vec3 E = editor.effect_position;
    // The size grows with the camera's distance so that the gizmo keeps about the same size on
    // screen: 10 away gives 1.5. The limits must match the editor's, or the points worked out
    // below miss the arrow.
    const float size = std::clamp(0.15f * Distance(Camera(), E), 0.1f, 5.0f);
    const ImVec2 arrow = OnScreen(Plus(E, {0.9f * size, 0.0f, 0.0f}));
    EXPECT_TRUE(ColourNear(PixelAt(drawn, arrow), 230, 50, 50, 70)) << "the X axis is red where it is drawn";
    // The outline's left edge, half-way up: white at alpha 100 over what was there.
    const ImVec2 edge = OnScreen(Plus(E, {-1.0f, 0.25f, 0.0f}));
    EXPECT_GT(Brightness(PixelAt(drawn, edge)), Brightness(PixelAt(plain, edge)) + 60)
        << PixelAt(plain, edge) << " -> " << PixelAt(drawn, edge);

    // Hovering the arrow turns it orange; a drag along it moves only the x offset.
    MouseTo(arrow, 3);
    EXPECT_EQ(editor.handle_hover_axis, gmr_editor::gizmo_axis_x);
    const std::string hovered = CaptureEditorWindow("hovered.xwd");
    EXPECT_TRUE(ColourNear(PixelAt(hovered, arrow), 255, 180, 50, 70)) << "hovered colour";
    // The history belongs to the root effect, so it is looked up with the fountain's user data and
    // not the emitter's.
    gmr_editor::ItemEditorState *history = editor.FindItemState(gmr_GetUserData(fountain));
    ASSERT_NE(history, nullptr);
    const uint32_t entries_before = history->entries.size();
    Button(true, 2);
    EXPECT_TRUE(editor.handle_dragging);
    // The grip is at 0.9 of the size and the target at 1.9, so the drag covers one whole size,
    // which is the offset expected below.
    const ImVec2 along = OnScreen(Plus(E, {1.9f * size, 0.0f, 0.0f}));
    // The gizmos run before the frame's input arrives: each position is seen a frame later.
    for (int step = 1; step <= 4; ++step)
        MouseTo(ImVec2(arrow.x + (along.x - arrow.x) * step / 4.0f, arrow.y + (along.y - arrow.y) * step / 4.0f),
                step == 4 ? 2 : 1);
    EXPECT_NEAR(emitter->emitter_handle_x, size, 0.1f * size);
    EXPECT_EQ(emitter->emitter_handle_y, 0.0f);
    EXPECT_EQ(emitter->emitter_handle_z, 0.0f);
    // Moving the mouse changes the value live, but the history must wait for the button's release.
    EXPECT_EQ(g_value_entries, 0);
    Button(false, 2);
    EXPECT_FALSE(editor.handle_dragging);
    EXPECT_EQ(g_value_entries, 1) << "one history entry for the drag";
    // The state is looked up again, so the check does not lean on a pointer taken before the edit.
    history = editor.FindItemState(gmr_GetUserData(fountain));
    ASSERT_EQ(history->entries.size(), entries_before + 1);
    EXPECT_NE(std::string(history->entries[entries_before].description.c_str()).find("emitter offset changed to"),
              std::string::npos)
        << history->entries[entries_before].description.c_str();
    editor.handle_gizmo_enabled = false;

    // The ribbon's path: eight nodes in a gentle wave across the effect.
    gmr_emitter_path *path = gmr_editor::LibraryPath(library, ribbon->path_index);
    ASSERT_NE(path, nullptr);
    {
        gmr_editor::StageEditGuard guard(editor.preview_stage);
        // The eight points run from x = -1.75 to 1.75, half a unit apart and centred on the
        // effect. The nodes are rebuilt from them before the guard is released, since the overlay
        // and the checks work on nodes, not points.
        path->points.resize(8);
        for (uint32_t i = 0; i < 8; ++i) path->points[i] = {-1.75f + 0.5f * (float)i, 0.3f * std::sin((float)i), 0.0f};
        gmr_BuildPath(path);
    }
    editor.SelectEffectItem(ribbon, ribbon_effect);
    ASSERT_GE(editor.edited_path_index, 0);
    ASSERT_NE(editor.selected_edit_state, nullptr);
    editor.edit_mode = 1;
    MouseTo(ImVec2(2.0f, 2.0f), 4);
    ASSERT_EQ(editor.GetEditedPath(), path);
    EXPECT_GT(editor.mesh_instance_count, 7u) << "a marker on every node";

    // A click on node 3 selects it, and its marker turns orange.
    const ImVec2 node = OnScreen(ShownNode(3));
    // The mouse rests on the node before the press, because a click picks what is hovered.
    MouseTo(node, 3);
    EXPECT_EQ(editor.path_selection.hovered, 3);
    Button(true, 1);
    Button(false, 3);
    EXPECT_EQ(editor.path_selection.first, 3);
    EXPECT_EQ(editor.path_selection.last, 3);
    // Hovering colours things orange too, so the mouse leaves the node first; what is captured is
    // then the colour of the selection.
    MouseTo(ImVec2(2.0f, 2.0f), 3);
    const std::string selected = CaptureEditorWindow("selected.xwd");
    EXPECT_TRUE(ColourNear(PixelAt(selected, node), 255, 180, 50, 40)) << "the selected marker";

    // The translate gizmo on it: a drag along x moves node 3 and, weighted, its neighbours.
    gmr_editor::ItemEditorState *state = editor.selected_edit_state;
    state->path_transform_open = true;
    gmr_editor::PathTransform &transform = editor.path_transform;
    transform.gizmo_mode = 0;
    transform.translation_type = 0;
    // With an influence of 2, a drag of node 3 reaches nodes 1 and 2 below it and leaves node 0
    // alone.
    transform.influence_count = 2;
    // Both sets are cleared together, so no difference between current and previous values is left
    // over to be applied to the path.
    for (int i = 0; i < 3; ++i) transform.values[i] = transform.previous_values[i] = 0.0f;
    // Passing -1 uses the selection, here node 3 alone, so the gizmo stands on it before the grip
    // is worked out.
    PivotOnMiddleNode(editor, path, -1);
    EditorFrames(2);
    // The path gizmo has its own factor and upper limit, 0.1 and 3, smaller than the handle
    // gizmo's 0.15 and 5.
    const float gizmo_size = std::clamp(0.1f * Distance(Camera(), transform.gizmo_position), 0.1f, 3.0f);
    const ImVec2 grip = OnScreen(Plus(transform.gizmo_position, {0.9f * gizmo_size, 0.0f, 0.0f}));
    const ImVec2 pulled = OnScreen(Plus(transform.gizmo_position, {1.4f * gizmo_size, 0.0f, 0.0f}));
    // Copied by value because the drag changes the node arrays in place.
    const gmr_vec3 before{path->nodes.x[3], path->nodes.y[3], path->nodes.z[3]};
    const float neighbour_before = path->nodes.x[2], far_before = path->nodes.x[0];
    MouseTo(grip, 3);
    EXPECT_EQ(editor.path_gizmo_hover, gmr_editor::gizmo_axis_x);
    Button(true, 2);
    EXPECT_TRUE(editor.path_gizmo_dragging);
    MouseTo(pulled, 3);
    // From 0.9 to 1.4 of the gizmo's size is a pull of half its size.
    EXPECT_NEAR(path->nodes.x[3] - before.x, 0.5f * gizmo_size, 0.1f * gizmo_size);
    EXPECT_NEAR(path->nodes.y[3], before.y, 1e-4f);
    EXPECT_GT(path->nodes.x[2] - neighbour_before, 0.0f);
    EXPECT_LT(path->nodes.x[2] - neighbour_before, path->nodes.x[3] - before.x) << "the neighbour follows less";
    EXPECT_EQ(path->nodes.x[0], far_before) << "beyond the influence";
    Button(false, 2);
    EXPECT_FALSE(editor.path_gizmo_dragging);
    EXPECT_EQ(g_path_undos, 1);
    // The nodes include the path's handle offset and the points do not, so it is subtracted before
    // the two are compared.
    EXPECT_NEAR(path->points[3].x, path->nodes.x[3] - path->path_handle_x, 1e-5f) << "written back";
    EXPECT_EQ(editor.path_selection.first, 3) << "the drag did not pick nodes";

    // The rotate gizmo: the ring facing the camera dragged once round reads a full turn.
    transform.gizmo_mode = 1;
    for (int i = 0; i < 3; ++i) transform.values[i] = transform.previous_values[i] = 0.0f;
    // The last drag moved node 3, so the pivot has to follow before the ring is worked out.
    PivotOnMiddleNode(editor, path, -1);
    EditorFrames(2);
    const gmr_vec3 centre = transform.gizmo_position;
    const gmr_vec3 look{centre.x - Camera().x, centre.y - Camera().y, centre.z - Camera().z};
    int facing = 0;
    float best = -1.0f;
    // The ring whose normal lies closest to the view direction appears widest; one seen edge-on
    // would shrink to a line that the mouse cannot go round. The look vector needs no normalising
    // because the products are only compared with each other: a look of (0, 0, -5) on the world
    // axes gives 0, 0 and 5, so the third ring.
    for (int k = 0; k < 3; ++k) {
        const gmr_vec3 n = editor.path_frame[k];
        const float along_view = std::fabs(n.x * look.x + n.y * look.y + n.z * look.z);
        if (along_view > best) best = along_view, facing = k;
    }
    const float radius = std::clamp(0.1f * Distance(Camera(), centre), 0.1f, 3.0f);
    const gmr_editor::PerpendicularFrame ring = gmr_editor::PerpendicularFrameOf(editor.path_frame[facing]);
    // Angle 0 lies on the tangent and a quarter turn on the bitangent, which traces the ring in
    // its own plane however it is tilted.
    auto ring_point = [&](float angle) {
        return OnScreen(Plus(centre, Times(Plus(Times(ring.tangent, std::cos(angle)), Times(ring.bitangent, std::sin(angle))),
                                           radius)));
    };
    MouseTo(ring_point(0.0f), 3);
    // The axis codes follow one another from x, so the ring's index is simply added.
    EXPECT_EQ(editor.path_gizmo_hover, gmr_editor::gizmo_axis_x + facing);
    Button(true, 2);
    ASSERT_TRUE(editor.path_gizmo_dragging);
    // The turn is cut into 24 steps of 15 degrees and ends at the pixel where it began. Start and
    // end alone would read as no rotation, so 360 can come only from adding up the small angles
    // along the way.
    for (int step = 1; step <= 24; ++step) MouseTo(ring_point(6.2831853f * (float)step / 24.0f), step == 24 ? 2 : 1);
    // The sign depends on which side of the ring faces the camera, so just the size of the turn is
    // checked.
    EXPECT_NEAR(std::fabs(transform.values[facing]), 360.0f, 1.0f);
    Button(false, 2);
    // The count was 1 after the translation, so the whole rotation adds a single undo step, not
    // one for each mouse move.
    EXPECT_EQ(g_path_undos, 2);
}

} // namespace

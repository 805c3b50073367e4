// The path gizmos and the preview overlay on an edited path, over headless Dear ImGui frames:
// the main loop's order (gizmos, overlay, node picking) with a mouse ray from the camera at
// (0, 0, 10) through a chosen world point, and overlay lists over the test's own memory.

#include <gtest/gtest.h>

#include <imgui.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "editor/shell/stage_guard.h"
#include "editor/library_internals.h"
#include "render/gizmo_geometry.h"
#include "render/path_node_transform.h"
#include "selection_fixture.h"

// Heap allocations made while `g_count_allocations` is set.
static std::atomic<bool> g_count_allocations{false};
// Atomic because operator new serves the whole program, so an allocation on another thread while
// the flag is set is counted here too. Relaxed order is enough, as nothing else is published
// through the counter.
static std::atomic<int> g_allocations{0};

// Through pointers, so that the compiler pairs no allocation with a release it can see.
static void *(*volatile g_take)(std::size_t) = std::malloc;
static void (*volatile g_give)(void *) = std::free;

// Replaces the global operator new for the whole test program. A request for 0 bytes becomes 1,
// because malloc(0) may return null, which would be taken here for running out of memory and
// thrown as bad_alloc.
void *operator new(std::size_t size)
{
    if (g_count_allocations.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void *p = g_take(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// Forwards to the single-object form, so an array allocation is counted once and not twice.
void *operator new[](std::size_t size) { return operator new(size); }
// The standard library's temporary buffers take the no-throw form and give back through the
// sized release below: every form that allocates must come from the same heap as the releases.
void *operator new(std::size_t size, const std::nothrow_t &) noexcept
{
    // Counted like the throwing form, but a failed allocation comes back as null, since this form
    // may not throw.
    if (g_count_allocations.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
    return g_take(size ? size : 1);
}
void *operator new[](std::size_t size, const std::nothrow_t &tag) noexcept { return operator new(size, tag); }
void operator delete(void *p, const std::nothrow_t &) noexcept { g_give(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { g_give(p); }
void operator delete(void *p) noexcept { g_give(p); }
void operator delete[](void *p) noexcept { g_give(p); }
// The size is dropped, because free finds the block from the pointer alone.
void operator delete(void *p, std::size_t) noexcept { g_give(p); }
void operator delete[](void *p, std::size_t) noexcept { g_give(p); }

namespace {

using gmr_editor::test_seams;
using gmr_editor::GizmoLine;
using gmr_editor::GizmoPoint;
using gmr_editor::GizmoVertex;

// SetUp gives the editor's preview camera this same position, so the rays that Frame computes
// start where the editor believes the camera stands.
const gmr_vec3 kCamera{0, 0, 10};
// Written by Frame and handed out by the mouse_ray seam. It is global, like the two counters
// below, so that the seam lambdas can reach it without captures.
gmr_vec3 g_ray{0, 0, -1};
int g_undos = 0;
int g_rebuilds = 0;

// Lists over vectors of the frame buffers' capacities.
struct OverlayMemory {
    std::vector<GizmoLine> line_memory = std::vector<GizmoLine>(gmr_editor::kGizmoLineCapacity);
    std::vector<GizmoPoint> point_memory = std::vector<GizmoPoint>(gmr_editor::kGizmoPointCapacity);
    std::vector<GizmoVertex> vertex_memory = std::vector<GizmoVertex>(gmr_editor::kGizmoVertexCapacity);
    std::vector<uint32_t> index_memory = std::vector<uint32_t>(gmr_editor::kGizmoIndexCapacity);
    gmr_editor::GizmoLines lines;
    gmr_editor::GizmoPoints points;
    gmr_editor::GizmoMesh mesh;

    // Sets the counts back to 0 and leaves the old elements in the vectors, so a test may read
    // entries below the count and no further. The vectors are never resized, which keeps the data
    // pointers valid. Call it before each fill, or the new entries follow the old ones.
    void Reset()
    {
        lines = {line_memory.data(), 0, (uint32_t)line_memory.size()};
        points = {point_memory.data(), 0, (uint32_t)point_memory.size()};
        mesh = {vertex_memory.data(), 0, (uint32_t)vertex_memory.size(), index_memory.data(), 0,
                (uint32_t)index_memory.size()};
    }
};

// The gizmo on the range's middle node, as the path tools put it.
void PivotOnMiddle(gmr_editor::Editor &e, gmr_emitter_path *path, int32_t node)
{
    const int32_t n = (int32_t)path->path_node_count;
    // A last below first is read as a range of one node. With no selection (first below 0) the
    // pivot and the gizmo position stay as they were.
    int32_t first = e.path_selection.first, last = std::max(first, e.path_selection.last);
    if (first < 0) return;
    if (path->path_flags & gmr_path_reverse_direction) {
        const int32_t mirrored = n - 1 - last;
        last = n - 1 - first;
        first = mirrored;
    }
    // Selection indices count control points, while a reversed path stores its nodes backwards.
    // With 8 nodes and the range 2..4 reversed, the mirrored range is 3..5, the middle is k = 4,
    // and that slot holds control point 3, the same node as forward. A node of 0 or more overrides
    // the middle.
    const int32_t k = node >= 0 ? ((path->path_flags & gmr_path_reverse_direction) ? n - 1 - node : node) : (first + last) / 2;
    e.path_transform.pivot = {path->nodes.x[k], path->nodes.y[k], path->nodes.z[k]};
    e.path_transform.gizmo_position = e.path_transform.pivot; // the effect stands at the origin
}

// Fixture with one path emitter selected for editing and test seams in place of the mouse ray, the
// pivot update, the undo record and the rebuild. Tests act through Frame, Click and Drag, then
// read the selection, the nodes or the overlay lists.
class PathGizmoTest : public SelectionTest
{
protected:
    gmr_emitter_path *path = nullptr;
    OverlayMemory overlay;

    void SetUp() override
    {
        // The base set-up comes first, because the library, emitter, effect and editor used below
        // are its work.
        SelectionTest::SetUp();
        g_undos = g_rebuilds = 0;
        gmr_GetEmitterProperties(emitter)->emission_type = gmr_emission_path;
        emitter->path_index = gmr_AddEmitterPath(library);
        path = gmr_editor::LibraryPath(library, emitter->path_index);
        // Eight nodes one apart along x, bending a little in y.
        SetPoints(8, [](uint32_t i) { return gmr_vec3{(float)i - 3.5f, 0.2f * std::sin((float)i), 0.0f}; });
        // Selected after the emission type and the path index are set and the path is built, so
        // the selection meets a finished path emitter.
        editor->SelectEffectItem(emitter, effect);
        // With the effect at the origin, the coordinates NodeOf returns can serve directly as
        // world points to aim the mouse at.
        editor->effect_position = {0, 0, 0};
        editor->preview_camera.position = {kCamera.x, kCamera.y, kCamera.z};
        editor->preview_view_visible = true;
        editor->mouse_over_preview = true;
        editor->draw_outlines = true;
        editor->edit_mode = 1;
        // With an influence of 2, the tests expect a neighbour one node away to take
        // PathInfluenceSmoothstep(0.5f) of a weighted move, and a node three away to take none.
        editor->path_transform.influence_count = 2;
        test_seams.mouse_ray = [](gmr_editor::Editor &, gmr_vec3 *ray, gmr_vec3 *world) {
            *ray = g_ray;
            *world = {};
        };
        test_seams.update_path_gizmo_pivot = PivotOnMiddle;
        // These two seams count the calls and do nothing else, so a test sees that an undo step or
        // a rebuild was asked for, not its effect.
        test_seams.record_path_undo = [](gmr_editor::Editor &, gmr_emitter_path *) { ++g_undos; };
        test_seams.rebuild_path_and_preview = [](gmr_editor::Editor &, gmr_emitter_path *) { ++g_rebuilds; };
    }

    template <class Point>
    void SetPoints(uint32_t count, Point point)
    {
        // Held until the function returns, so the stage stays guarded both while the points are
        // replaced and while the nodes are built from them.
        gmr_editor::StageEditGuard guard(editor->preview_stage);
        path->points.resize(count);
        for (uint32_t i = 0; i < count; ++i) path->points[i] = point(i);
        // NodeOf and the gizmos read the built node arrays and not the points, so new points show
        // nothing until this has run. It also takes up a changed direction flag.
        gmr_BuildPath(path);
    }

    // The raw control point, without the path handle offset that the built nodes include: node =
    // control point + handle.
    gmr_vec3 ControlPoint(int32_t i) const { return path->points[i]; }
    // Where control point i lies in the built node arrays.
    gmr_vec3 NodeOf(int32_t i) const
    {
        const int32_t n = (int32_t)path->path_node_count;
        // On a reversed path of 8 nodes, control point 3 lies in slot 8 - 1 - 3 = 4.
        const int32_t j = (path->path_flags & gmr_path_reverse_direction) ? n - 1 - i : i;
        return {path->nodes.x[j], path->nodes.y[j], path->nodes.z[j]};
    }

    // One displayed frame in the main loop's order, the mouse ray through `target`.
    void Frame(gmr_vec3 target, bool down, bool shift = false, bool ctrl = false)
    {
        gmr_vec3 d{target.x - kCamera.x, target.y - kCamera.y, target.z - kCamera.z};
        // The ray is normalised by this length, so the target must not be the camera position
        // itself, which would divide by zero.
        const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        g_ray = {d.x / length, d.y / length, d.z / length};
        ImGuiIO &io = ImGui::GetIO();
        // The button and the keys are set before NewFrame, because that is where Dear ImGui
        // compares them with the last frame to tell a fresh press from a held button.
        io.MouseDown[0] = down;
        io.KeyShift = shift;
        io.KeyCtrl = ctrl;
        ImGui::NewFrame();
        // The gizmos run before the node picking below, so a press on a handle has already set its
        // dragging flag when the picking asks whether something else is dragged.
        editor->UpdateEmitterHandleGizmo();
        editor->UpdatePathTranslateGizmo();
        editor->UpdatePathRotateGizmo();
        editor->UpdatePathScaleGizmo();
        overlay.Reset();
        editor->FillGizmoOverlay(overlay.lines, overlay.mesh, overlay.points);
        editor->UpdatePathNodeSelection();
        // A consumed click stays consumed while the button is held and is given back in the first
        // frame with the button up.
        if (!down) editor->path_selection.click_consumed = false;
        // Closes the frame without rendering. Dear ImGui needs this before the next NewFrame.
        ImGui::EndFrame();
    }
    // Three frames at one place: button up, so that the hover is current and the press that
    // follows is a fresh one, then down, then up again.
    void Click(gmr_vec3 target, bool shift = false, bool ctrl = false)
    {
        Frame(target, false, shift, ctrl);
        Frame(target, true, shift, ctrl);
        Frame(target, false, shift, ctrl);
    }
    // Press on `from`, drag to `to` over a few frames, release.
    void Drag(gmr_vec3 from, gmr_vec3 to)
    {
        // Hovers first with the button up, so the handle under the mouse is known when the press
        // comes.
        Frame(from, false);
        Frame(from, true);
        for (int step = 1; step <= 3; ++step) {
            // The steps stand at 1/3, 2/3 and the whole way, so the last held frame is already at
            // the end and the release adds no movement.
            const float f = (float)step / 3.0f;
            Frame({from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f, from.z + (to.z - from.z) * f}, true);
        }
        Frame(to, false);
    }
    // Opens the Transform section in translate (0), rotate (1) or scale (2) mode. Each value
    // equals its previous value, because a difference between the two is read as a typed change
    // and would move the nodes in the next frame.
    void OpenTransform(int32_t mode)
    {
        editor->selected_edit_state->path_transform_open = true;
        editor->path_transform.gizmo_mode = mode;
        for (int i = 0; i < 3; ++i) editor->path_transform.values[i] = editor->path_transform.previous_values[i] = 0.0f;
        editor->path_transform.uniform_scale = editor->path_transform.previous_uniform_scale = 1.0f;
    }
    // The gizmo's size in world units: a tenth of its distance from the camera, held within 0.1
    // and 3. At about 10 units away this is about 1, and the tests press at 0.9 of it to land on
    // an arrow.
    float GizmoSize() const
    {
        const gmr_vec3 g = editor->path_transform.gizmo_position;
        const float d = std::sqrt((g.x - kCamera.x) * (g.x - kCamera.x) + (g.y - kCamera.y) * (g.y - kCamera.y) +
                                  (g.z - kCamera.z) * (g.z - kCamera.z));
        return std::clamp(0.1f * d, 0.1f, 3.0f);
    }
};

//-----------------------------------------------------------------------------
// Node picking and selection
//-----------------------------------------------------------------------------

TEST_F(PathGizmoTest, ClicksSelectShiftExtendsFromTheAnchorAndCtrlPicksThePivot)
{
    ASSERT_EQ(editor->GetEditedPath(), path);
    gmr_editor::PathSelection &selection = editor->path_selection;
    Click(NodeOf(2));
    EXPECT_EQ(selection.first, 2);
    EXPECT_EQ(selection.last, 2);
    EXPECT_TRUE(selection.changed);
    Click(NodeOf(5), true);
    EXPECT_EQ(selection.first, 2);
    EXPECT_EQ(selection.last, 5);
    // The anchor is node 2, where the plain click fell, so the range turns round to 0..2 with
    // first still the lower end, and node 5 is dropped.
    Click(NodeOf(0), true); // the anchor stays while shift is held
    EXPECT_EQ(selection.first, 0);
    EXPECT_EQ(selection.last, 2);

    // Ctrl in rotate mode inside the range: the pivot, the values zeroed, the range kept.
    OpenTransform(1);
    // A value other than 0 makes the zeroing visible, and the equal previous value keeps the 12
    // from being taken for a typed change.
    editor->path_transform.values[0] = editor->path_transform.previous_values[0] = 12.0f;
    Click(NodeOf(1), false, true);
    EXPECT_EQ(editor->path_transform.pivot_node, 1);
    EXPECT_EQ(editor->path_transform.values[0], 0.0f);
    EXPECT_EQ(selection.first, 0);
    EXPECT_EQ(selection.last, 2);
    // In translate mode a ctrl-click in the range selects the node (node 1 is under the arrows now).
    OpenTransform(0);
    Click(NodeOf(0), false, true);
    // Selecting a node anew also drops the chosen pivot, and -1 puts the gizmo back on the middle
    // of the range.
    EXPECT_EQ(editor->path_transform.pivot_node, -1);
    EXPECT_EQ(selection.first, 0);
    EXPECT_EQ(selection.last, 0);
    // A click on nothing clears the selection.
    Click({0.0f, 3.0f, 0.0f});
    // The point clicked lies at y = 3, far above nodes that stay within 0.2 of the axis and beyond
    // the arrows of length about 1.
    EXPECT_EQ(selection.first, -1);
}

// A click where the selected node lies moves on to the next node under the mouse and, after the
// last, starts over: 4, then 5, then 4 again.
TEST_F(PathGizmoTest, ClickingTheSelectedNodeAgainCyclesThroughNodesBehindIt)
{
    // Node 5 lies straight behind node 4 as the camera sees it.
    SetPoints(8, [](uint32_t i) {
        // The ray through (0.5, 0, 0) has reached x = 0.6 at z = -2, so the point given for node 5
        // is 0.1 off the ray. The picking must still count it as under the mouse.
        return i == 5 ? gmr_vec3{0.5f, 0.0f, -2.0f} : gmr_vec3{(float)i - 3.5f, 0.0f, 0.0f};
    });
    const gmr_vec3 on_both{0.5f, 0.0f, 0.0f};
    Click(on_both);
    EXPECT_EQ(editor->path_selection.first, 4) << "the nearer to the ray, the lower on a tie";
    Click(on_both);
    EXPECT_EQ(editor->path_selection.first, 5);
    Click(on_both);
    EXPECT_EQ(editor->path_selection.first, 4);
}

TEST_F(PathGizmoTest, NoNodeIsPickedWhileSomethingElseIsDragged)
{
    struct Case {
        const char *name;
        // A pointer to member, so one loop can set and clear a different flag of the editor for
        // each case.
        bool gmr_editor::Editor::*flag;
    } cases[] = {
        {"the effect dragged across the preview", &gmr_editor::Editor::effect_drag_restarted},
        {"the emitter handle dragged", &gmr_editor::Editor::handle_dragging},
        {"a path gizmo dragged", &gmr_editor::Editor::path_gizmo_dragging},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Frame(NodeOf(3), false);
        // The hover is there before the flag is set, which shows that the flag takes it away and
        // not a ray that misses.
        EXPECT_EQ(editor->path_selection.hovered, 3);
        (*editor).*c.flag = true;
        // The picking is called alone, with the ray still on node 3. A whole Frame would run the
        // gizmo updates first, and they could change the flag under test.
        editor->UpdatePathNodeSelection();
        EXPECT_EQ(editor->path_selection.hovered, -1);
        (*editor).*c.flag = false;
    }
}

//-----------------------------------------------------------------------------
// Path gizmos
//-----------------------------------------------------------------------------

TEST_F(PathGizmoTest, TranslateDragMovesTheSameOnScreenNodeForwardOrReversed)
{
    for (bool reversed : {false, true}) {
        SCOPED_TRACE(reversed ? "reversed" : "forward");
        // Set before SetPoints, since the build inside it lays out the nodes in the direction the
        // flag gives.
        if (reversed) path->path_flags |= gmr_path_reverse_direction;
        SetPoints(8, [](uint32_t i) { return gmr_vec3{(float)i - 3.5f, 0.2f * std::sin((float)i), 0.0f}; });
        // The counter is cleared for each pass, as the check below expects one undo step per drag.
        g_undos = 0;
        OpenTransform(0);
        editor->path_transform.translation_type = gmr_editor::path_translation_weighted;
        Click(NodeOf(3));
        ASSERT_EQ(editor->path_selection.first, 3);
        // Taken before the drag, because NodeOf reads the live arrays, which the drag changes.
        const gmr_vec3 node = NodeOf(3), neighbour = NodeOf(4), far = NodeOf(6);
        const float size = GizmoSize();
        // Pressed at 0.9 and let go at 1.4 of the size along the x arrow, so the node must move by
        // the difference of 0.5 and not jump to the mouse.
        Drag({node.x + 0.9f * size, node.y, node.z}, {node.x + 1.4f * size, node.y, node.z});
        EXPECT_NEAR(NodeOf(3).x - node.x, 0.5f * size, 1e-3f);
        EXPECT_NEAR(NodeOf(3).y, node.y, 1e-5f);
        EXPECT_NEAR(NodeOf(4).x - neighbour.x, 0.5f * size * gmr_editor::PathInfluenceSmoothstep(0.5f), 1e-3f);
        // Compared exactly: a node outside the influence must not be written at all, not even with
        // a rounding error.
        EXPECT_EQ(NodeOf(6).x, far.x) << "beyond the influence";
        EXPECT_NEAR(editor->path_transform.values[0], 0.5f * size, 1e-3f);
        EXPECT_EQ(g_undos, 1);
        EXPECT_FALSE(editor->path_gizmo_dragging);
        // The control points follow the nodes on release.
        EXPECT_NEAR(ControlPoint(3).x, NodeOf(3).x - path->path_handle_x, 1e-5f);
        EXPECT_NEAR(ControlPoint(4).x, NodeOf(4).x - path->path_handle_x, 1e-5f);
        EXPECT_EQ(editor->path_selection.first, 3) << "the drag picked no node";
    }
}

TEST_F(PathGizmoTest, ADragCutShortPutsTheNodesBackAndRecordsNothing)
{
    OpenTransform(0);
    Click(NodeOf(3));
    const gmr_vec3 node = NodeOf(3);
    const float size = GizmoSize();
    Frame({node.x, node.y + 0.9f * size, node.z}, false);
    // Makes sure that the press below takes the y arrow and not a node, or the rest of the test
    // would prove nothing.
    ASSERT_EQ(editor->path_gizmo_hover, gmr_editor::gizmo_axis_y);
    Frame({node.x, node.y + 0.9f * size, node.z}, true);
    Frame({node.x, node.y + 1.5f * size, node.z}, true);
    // The drag so far is 0.6 of the size, about 0.6 units, so there is a real move to take back.
    ASSERT_GT(NodeOf(3).y, node.y + 0.1f);
    editor->selected_edit_state->path_transform_open = false; // the Transform section closes mid-drag
    Frame({node.x, node.y + 1.5f * size, node.z}, true);
    EXPECT_FALSE(editor->path_gizmo_dragging);
    // Exact equality holds when the saved positions are put back. Subtracting the offset again
    // could leave a rounding error.
    EXPECT_EQ(NodeOf(3).y, node.y);
    EXPECT_EQ(ControlPoint(3).y + path->path_handle_y, node.y);
    EXPECT_EQ(g_undos, 0);
}

TEST_F(PathGizmoTest, ScaleDragStretchesAboutThePivotAndTypedValuesApplyOnce)
{
    OpenTransform(2);
    // Node 7 is four nodes from the selected one and outside the influence of 2, so it moves
    // because the whole path is scaled.
    editor->path_transform.scale_type = gmr_editor::path_scale_whole;
    Click(NodeOf(3));
    const gmr_vec3 pivot = editor->path_transform.pivot;
    const gmr_vec3 end = NodeOf(7);
    const float size = GizmoSize();
    // The drag covers 0.5 of the size and so scales by 1 + 0.5. The end node, 4 units from the
    // pivot in x, must come to lie 6 away.
    Drag({pivot.x + 0.9f * size, pivot.y, pivot.z}, {pivot.x + 1.4f * size, pivot.y, pivot.z});
    // w = 0.5: every x distance from the pivot grows by half.
    EXPECT_NEAR(NodeOf(7).x - pivot.x, 1.5f * (end.x - pivot.x), 1e-3f);
    EXPECT_NEAR(NodeOf(7).y, end.y, 1e-5f);
    EXPECT_EQ(g_undos, 1);

    // A typed uniform change of +1 doubles the distances once, and not again the next frame.
    const gmr_vec3 before = NodeOf(7);
    // What counts is the difference from the previous value: +1 gives a factor of 1 + 1 = 2, which
    // takes the distance of 6 to 12. Once applied, the previous value must catch up, or the second
    // frame would double it again.
    editor->path_transform.uniform_scale = editor->path_transform.previous_uniform_scale + 1.0f;
    // The mouse is parked at y = 5, clear of the nodes and the gizmo, so these frames test the
    // typed value alone.
    Frame({0, 5, 0}, false);
    Frame({0, 5, 0}, false);
    EXPECT_NEAR(NodeOf(7).x - pivot.x, 2.0f * (before.x - pivot.x), 1e-3f);
    EXPECT_EQ(g_undos, 1) << "the Transform section records typed changes";
    EXPECT_GE(g_rebuilds, 2);
}

TEST_F(PathGizmoTest, APathLongerThanTheFirstArraysIsPickedAndMovedWhole)
{
    // 3,000 nodes: past the 2,048 the arrays start with.
    SetPoints(3000, [](uint32_t i) { return gmr_vec3{0.002f * (float)i - 3.0f, 0.0f, 0.0f}; });
    OpenTransform(0);
    const int32_t target = 2900;
    Click(NodeOf(target));
    // Neighbours are 0.002 apart, so the picking has to take the node nearest to the ray and not
    // the first one within reach.
    ASSERT_EQ(editor->path_selection.first, target);
    const gmr_vec3 node = NodeOf(target);
    const float size = GizmoSize();
    Drag({node.x, node.y + 0.9f * size, node.z}, {node.x, node.y + 1.2f * size, node.z});
    EXPECT_NEAR(NodeOf(target).y - node.y, 0.3f * size, 1e-3f);
    EXPECT_NEAR(ControlPoint(target).y, NodeOf(target).y - path->path_handle_y, 1e-5f);
    // Both arrays must have grown to the full node count, or the nodes past the old end would have
    // no place to be copied to.
    EXPECT_GE(editor->path_display_nodes.capacity, 3000u);
    EXPECT_GE(editor->path_scratch_nodes.capacity, 3000u);
}

//-----------------------------------------------------------------------------
// Overlay
//-----------------------------------------------------------------------------

using GizmoOverlayTest = PathGizmoTest;

// Packs red into the lowest byte and alpha into the highest: Rgba(100, 200, 255, 255) is
// 0xFFFFC864, the plain node colour in the table below.
uint32_t Rgba(int r, int g, int b, int a) { return (uint32_t)r | (uint32_t)g << 8 | (uint32_t)b << 16 | (uint32_t)a << 24; }

TEST_F(GizmoOverlayTest, NodeMarkersByModeSelectionAndWeight)
{
    editor->path_selection.first = 3;
    editor->path_selection.last = 3;
    editor->path_selection.hovered = 5;
    const float d = 10.0f; // camera to the effect
    // At a distance of 10 this is max(0.003, 0.05) = 0.05, so plain nodes have the size 0.05, the
    // ends 0.0625, and selected or hovered ones 0.075.
    const float m = std::max(0.003f, 0.005f * d);
    struct Expect {
        int32_t node;
        uint32_t color;
        float size;
    };
    // Editing without the Transform section: ends white and larger, the range orange, hovered yellow.
    Frame({0, 5, 0}, false);
    editor->path_selection.hovered = 5; // the frame's pick looked elsewhere
    overlay.Reset();
    editor->FillGizmoOverlay(overlay.lines, overlay.mesh, overlay.points);
    ASSERT_EQ(overlay.points.count, 8u);
    for (const Expect &e : {Expect{0, 0xFFFFFFFF, 1.25f * m}, Expect{1, 0xFFFFC864, m}, Expect{3, 0xFF32B4FF, 1.5f * m},
                            Expect{5, 0xFF50DCFF, 1.5f * m}, Expect{7, 0xFFFFFFFF, 1.25f * m}}) {
        SCOPED_TRACE(e.node);
        // Markers are written in control-point order, so the node number is also the index into
        // the list.
        EXPECT_EQ(overlay.points.points[e.node].color, e.color);
        EXPECT_NEAR(overlay.points.points[e.node].scale[0], e.size, 1e-6f);
    }

    // Translate mode, weighted: neighbours fade from the range colour by their weight; Chain: plain.
    OpenTransform(0);
    // Set by hand, because the selection was written directly and no gizmo update runs before the
    // drawing below.
    editor->path_transform.gizmo_position = NodeOf(3);
    // Here the base size is 0.03 and the full size 0.09.
    const float base = std::max(0.002f, 0.003f * d), big = 3.0f * base;
    for (int32_t type : {gmr_editor::path_translation_weighted, gmr_editor::path_translation_chain}) {
        SCOPED_TRACE(type);
        editor->path_transform.translation_type = type;
        overlay.Reset();
        editor->DrawPathOverlay(overlay.lines, overlay.mesh, overlay.points, kCamera);
        ASSERT_EQ(overlay.points.count, 8u);
        // Node 2 is one step from the selected node 3, half of the influence of 2. Chain gives no
        // weights, so its neighbours keep the plain colour and size.
        const float u = type == gmr_editor::path_translation_weighted ? gmr_editor::PathInfluenceSmoothstep(0.5f) : 0.0f;
        const GizmoPoint &neighbour = overlay.points.points[2];
        // The colour runs from plain blue at weight 0 to white at weight 1. A weight of 0.5 would
        // give red 100 + 77 = 177 and green 200 + 27 = 227, rounded down.
        EXPECT_EQ(neighbour.color, Rgba(100 + (int)std::floor(155.0f * u), 200 + (int)std::floor(55.0f * u), 255, 255));
        EXPECT_NEAR(neighbour.scale[0], base + (big - base) * u, 1e-6f);
        EXPECT_EQ(overlay.points.points[0].color, Rgba(100, 200, 255, 255)) << "beyond the influence";
        EXPECT_EQ(overlay.points.points[3].color, 0xFF32B4FFu);
        EXPECT_EQ(overlay.points.points[5].color, 0xFF50DCFFu);
        EXPECT_GT(overlay.mesh.index_count, 0u) << "the translate arrows";
    }
}

// A path needs four nodes before anything of it is drawn. A node is selected and the rotate mode
// is open, so the empty lists show that the gizmo is left out along with the curve and the
// markers.
TEST_F(GizmoOverlayTest, NothingOfAPathUnderFourNodes)
{
    SetPoints(3, [](uint32_t i) { return gmr_vec3{(float)i, 0.0f, 0.0f}; });
    editor->path_selection.first = editor->path_selection.last = 1;
    OpenTransform(1);
    overlay.Reset();
    editor->DrawPathOverlay(overlay.lines, overlay.mesh, overlay.points, kCamera);
    EXPECT_EQ(overlay.lines.count, 0u);
    EXPECT_EQ(overlay.points.count, 0u);
    EXPECT_EQ(overlay.mesh.vertex_count, 0u);
}

TEST_F(GizmoOverlayTest, ALongPathAndItsPartnerBothFitTheLineList)
{
    // Two 2,048-node paths at ten segments a span would need 40,900 lines of the 8,192.
    auto wave = [](uint32_t i) { return gmr_vec3{0.002f * (float)i, std::sin(0.01f * (float)i), 0.0f}; };
    // A path of 2,048 nodes has 2,045 spans, so two paths at ten segments each make the 40,900. At
    // one segment a span they need 4,090 lines, which fit, so the segments have to be reduced.
    SetPoints(2048, wave);
    emitter->second_path_index = gmr_AddEmitterPath(library);
    gmr_emitter_path *partner = gmr_editor::LibraryPath(library, emitter->second_path_index);
    partner->points.resize(2048);
    for (uint32_t i = 0; i < 2048; ++i) partner->points[i] = wave(i);
    gmr_BuildPath(partner);
    overlay.Reset();
    editor->DrawPathOverlay(overlay.lines, overlay.mesh, overlay.points, kCamera);
    uint32_t edited = 0, other = 0;
    for (uint32_t i = 0; i < overlay.lines.count; ++i) {
        // The two curves differ in alpha alone, 0xC8 for the edited path and 0x50 for its partner,
        // which is how their lines are told apart here.
        edited += overlay.lines.lines[i].color == 0xC8FFC864u;
        other += overlay.lines.lines[i].color == 0x50FFC864u;
    }
    // One line for each of the 2,045 spans is the least that still draws the curve to its end.
    EXPECT_GE(edited, 2045u) << "the whole edited curve";
    EXPECT_GE(other, 2045u) << "the whole partner";
    // A list filled to the brim could have been cut off, so some room must be left over.
    EXPECT_LT(overlay.lines.count, overlay.lines.capacity);
}

TEST_F(GizmoOverlayTest, NothingOfTheStageIsReadWhileARecordingHoldsIt)
{
    gmr_GetEmitterProperties(emitter)->emission_type = gmr_emission_area;
    Graph(emitter, gmr_graph_property_emitter_width, 2.0f);
    Frame({0, 5, 0}, false);
    // Set after the ordinary frame, so that the fill below alone runs against a held stage.
    editor->preview_stage->flags |= gmr_stage_recording_lock;
    overlay.Reset();
    editor->FillGizmoOverlay(overlay.lines, overlay.mesh, overlay.points);
    // Released before the checks, so that a failed one cannot leave the stage locked for the
    // tear-down.
    editor->preview_stage->flags &= ~gmr_stage_recording_lock;
    // The outline from the graphs' first values alone; no path, which only the stage can name.
    EXPECT_EQ(overlay.lines.count, 12u + 24u);
    // A width of 2 centred on the emitter begins at x = -1.
    EXPECT_NEAR(overlay.lines.lines[0].start[0], -1.0f, 1e-5f);
    EXPECT_EQ(overlay.points.count, 0u);
}

TEST_F(GizmoOverlayTest, HandleAndOutlineOfTheSelectedEmitter)
{
    gmr_GetEmitterProperties(emitter)->emission_type = gmr_emission_area;
    Graph(emitter, gmr_graph_property_emitter_width, 2.0f);
    Graph(emitter, gmr_graph_property_emitter_height, 1.0f);
    Graph(emitter, gmr_graph_property_emitter_depth, 0.5f);
    // No path is edited here, so the line counts below hold the handle and the outline alone.
    editor->edited_path_index = -1;
    editor->handle_gizmo_enabled = true;
    gmr_preview_camera_settings *camera = gmr_GetPreviewCameraSettings(effect);
    ASSERT_NE(camera, nullptr);
    struct Case {
        const char *name;
        bool auto_centre;
        uint32_t view;
        // The outline has two ticks an edge: 12 edges and 24 ticks for a box, 4 edges and 8 ticks
        // for a rectangle. The handle adds 4 lines when it is shown.
        uint32_t lines;     // handle (4) + outline edges and ticks
        bool arrows;
    } cases[] = {
        {"3D view", false, 1, 4 + 12 + 24, true},
        {"2D view: a rectangle", false, 4, 4 + 4 + 8, true},
        {"auto-centred: outline only", true, 1, 12 + 24, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Sets or clears the one flag and keeps the emitter's other state bits.
        emitter->state_flags = c.auto_centre ? emitter->state_flags | gmr_state_emitter_handle_auto_center
                                             : emitter->state_flags & ~gmr_state_emitter_handle_auto_center;
        camera->preview_camera_view_mode = c.view;
        overlay.Reset();
        editor->FillGizmoOverlay(overlay.lines, overlay.mesh, overlay.points);
        EXPECT_EQ(overlay.lines.count, c.lines);
        EXPECT_EQ(overlay.mesh.index_count > 0, c.arrows);
        if (c.view == 4) {
            // The handle's 4 lines come first and may leave the plane, so they are skipped. The
            // rectangle after them must be flat at z = 0.
            for (uint32_t i = c.arrows ? 4 : 0; i < overlay.lines.count; ++i) {
                EXPECT_EQ(overlay.lines.lines[i].start[2], 0.0f) << i;
                EXPECT_EQ(overlay.lines.lines[i].end[2], 0.0f) << i;
            }
        }
    }
    // The outline's first edge runs along the bottom: half the width either side, half the height down.
    const GizmoLine &edge = overlay.lines.lines[0];
    EXPECT_NEAR(edge.start[0], -1.0f, 1e-5f);
    EXPECT_NEAR(edge.start[1], -0.5f, 1e-5f);
    EXPECT_EQ(edge.color, gmr_editor::kGizmoColorShape);
}

TEST_F(GizmoOverlayTest, HiddenPreviewLeavesNoCounts)
{
    editor->preview_view_visible = false;
    editor->sprite_data_view_visible = false;
    // Starts from 7, so that counts left over from an earlier frame would show if a hidden preview
    // did not clear them.
    editor->line_count = editor->mesh_instance_count = editor->widget_index_count = editor->widget_vertex_count = 7;
    editor->BuildGizmoOverlay();
    EXPECT_EQ(editor->line_count, 0u);
    EXPECT_EQ(editor->mesh_instance_count, 0u);
    EXPECT_EQ(editor->widget_index_count, 0u);
    EXPECT_EQ(editor->widget_vertex_count, 0u);
    // Shown, but without buffers (no renderer): lists of no room, nothing written, counts 0.
    editor->preview_view_visible = true;
    editor->BuildGizmoOverlay();
    EXPECT_EQ(editor->line_count, 0u);
    EXPECT_EQ(editor->mesh_instance_count, 0u);
}

TEST_F(GizmoOverlayTest, AFrameOfOverlayAllocatesNothing)
{
    OpenTransform(1);
    Click(NodeOf(3));
    Frame({0, 5, 0}, false); // the arrays have their size now
    // Kept because this memory comes from the library, which the count in operator new does not
    // see. An unchanged pointer shows that the array was not moved.
    const void *display = editor->path_display_nodes.data;
    g_allocations = 0;
    g_count_allocations = true;
    // One allocation for the vector object and one for its four elements. This proves that the
    // replaced operators are in use, without which a count of 0 would mean nothing.
    delete new std::vector<int>(4); // the count sees allocations: two here
    // The exchange reads the two and clears the counter in one step, so the frames below start
    // from 0.
    ASSERT_EQ(g_allocations.exchange(0), 2);
    for (int i = 0; i < 3; ++i) {
        overlay.Reset();
        editor->FillGizmoOverlay(overlay.lines, overlay.mesh, overlay.points);
    }
    // Counting stops before the checks, as the test framework may itself allocate when it reports.
    g_count_allocations = false;
    EXPECT_EQ(g_allocations.load(), 0);
    EXPECT_EQ(editor->path_display_nodes.data, display) << "the library's memory stays as it was";
    EXPECT_GT(overlay.lines.count, 100u) << "the curve and the rings were drawn";
}

TEST_F(GizmoOverlayTest, SpriteDataBoundsFollowTheFramesAndWrapToTheFirst)
{
    gmr_animation_mananger *manager = gmr_CreateAnimationManager(4, 16);
    ASSERT_NE(manager, nullptr);
    editor->animation_manager = manager;
    editor->active_preview_tab = 2;
    editor->sprite_data_view_visible = true;
    gmr_sprite_data_info info{};
    // Frame k spans (k, 0, 0) .. (k + 1, 1, 1).
    for (int k = 0; k < 4; ++k) {
        gmr_sprite_data_frame frame{};
        frame.min_corner = {(float)k, 0, 0};
        frame.max_corner = {(float)k + 1.0f, 1, 1};
        info.frames.push_back(frame);
    }
    info.frame_count = 4;
    manager->sprite_data.insert(1, info);
    gmr_animation_instance instance{};
    instance.position = {0, 10, 0};
    instance.frame_count = 4;
    // A length of 400 over 4 frames gives 100 a frame, so the position in frames is p = time /
    // 100.
    instance.length = 400.0f;
    instance.info_index = 0;
    // The first active instance is played: a free one before it is passed over.
    manager->instances.push_back(gmr_animation_instance{});
    manager->instances.push_back(instance);
    // The list holds indices into instances, and 1 is the filled one. The lowest bit of
    // current_buffer picks one of the two lists.
    manager->active_instances[manager->current_buffer & 1].push_back(1);
    struct Case {
        float time;
        // At 250, p = 2.5 blends frame 2 with frame 0, so the lowest x is (2 + 0) / 2 = 1.0. Going
        // on to frame 3 would give 2.5.
        float min_x; // the box's lowest x over every line
    } cases[] = {
        {100.0f, 1.0f},  // p = 1: frame 1
        {150.0f, 1.5f},  // half-way from frame 1 to 2
        {250.0f, 1.0f},  // half-way from frame 2 back to frame 0
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.time);
        manager->instances[1].time = c.time;
        overlay.Reset();
        editor->FillGizmoOverlay(overlay.lines, overlay.mesh, overlay.points);
        ASSERT_GE(overlay.lines.count, 12u);
        float low = 1e9f, low_y = 1e9f;
        for (uint32_t i = 0; i < overlay.lines.count; ++i) {
            // Both ends of a line are looked at, since the direction in which an edge is drawn is
            // not fixed here.
            low = std::min({low, overlay.lines.lines[i].start[0], overlay.lines.lines[i].end[0]});
            low_y = std::min({low_y, overlay.lines.lines[i].start[1], overlay.lines.lines[i].end[1]});
        }
        EXPECT_NEAR(low, c.min_x, 1e-4f);
        // The frames begin at y = 0 and the instance stands at y = 10. Its x is 0, so it leaves
        // the x check above alone.
        EXPECT_NEAR(low_y, 10.0f, 1e-4f) << "moved by the instance position";
    }
    // Taken from the editor before it is freed, so the editor is not left with a pointer to
    // released memory.
    editor->animation_manager = nullptr;
    gmr_FreeAnimationManager(manager);
}

// Runs without the fixture, so it starts and shuts down the library itself. The inner block frees
// the path before the shutdown.
TEST(PathDisplay, CopyInControlPointOrderPlacedAsThePreviewShowsIt)
{
    ASSERT_TRUE(gmr_Initialise(1, kEditorTestMemorySize));
    {
        gmr_emitter_path path{};
        gmr__init_emitter_path(&path);
        path.points.resize(4);
        for (uint32_t i = 0; i < 4; ++i) path.points[i] = {(float)i, 0.0f, 0.0f};
        path.path_flags |= gmr_path_reverse_direction;
        gmr_BuildPath(&path);
        float x[4], y[4], z[4], w[4];
        const gmr_path_node_arrays out{x, y, z, w};
        EXPECT_EQ(gmr_editor::CopyPathNodesForDisplay(&path, false, {1, 1, 1}, {}, {1, 0, 0, 0}, {1, 0, 0, 0}, out), 4u);
        // The path is built reversed, yet x must rise with i: the copy undoes the mirroring of the
        // node arrays.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(x[i], (float)i + path.path_handle_x) << "control-point order";
        // Scaled by 2, moved by (0, 1, 0): emitter ⊗ (path ⊗ (p ⊙ s) + position).
        gmr_editor::CopyPathNodesForDisplay(&path, true, {2, 2, 2}, {0, 1, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}, out);
        // The handle offset is added before the scaling, so it is doubled too, while the position
        // is added afterwards and is not.
        EXPECT_EQ(x[3], 2.0f * (3.0f + path.path_handle_x));
        EXPECT_EQ(y[3], 2.0f * path.path_handle_y + 1.0f);

        gmr_quaternion q;
        gmr_editor::PathDisplayRotation(&q, &path);
        EXPECT_EQ(q.w, 1.0f) << "no pitch or yaw: the identity";
        // Pitch a quarter turn: the up axis turns about x onto z.
        path.path_rotation_pitch = 1.5708f;
        gmr_editor::PathDisplayRotation(&q, &path);
        // A quaternion holds the half angle, so a quarter turn gives cos 45° = sin 45° =
        // sqrt(0.5), about 0.7071.
        EXPECT_NEAR(q.w, std::sqrt(0.5f), 1e-4f);
        EXPECT_NEAR(q.x, std::sqrt(0.5f), 1e-4f);
        EXPECT_NEAR(q.y, 0.0f, 1e-4f);
        // Yaw only: the product of the two half turns.
        path.path_flags |= gmr_path_rotation_range_yaw_only;
        path.path_rotation_pitch = 0.4f;
        path.path_rotation_yaw = 0.6f;
        gmr_editor::PathDisplayRotation(&q, &path);
        // The half angles of 0.4 and 0.6 are 0.2 and 0.3, so w is about 0.980 * 0.955 = 0.936. The
        // z below, about -0.059, comes purely from multiplying the two turns, and its sign depends
        // on their order.
        EXPECT_NEAR(q.w, std::cos(0.2f) * std::cos(0.3f), 1e-6f);
        EXPECT_NEAR(q.z, -std::sin(0.2f) * std::sin(0.3f), 1e-6f);
        // Released while the library is still running, since the shutdown below must print exactly
        // the success message.
        gmr__free_emitter_path(&path);
    }
    ::testing::internal::CaptureStdout();
    gmr_Shutdown();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), GMR_SHUTDOWN_SUCCESS_MESSAGE);
}

} // namespace

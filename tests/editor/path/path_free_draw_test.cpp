// Free drawing of a path: the plane test, and strokes over headless frames with the mouse ray
// from a camera above the ground plane through chosen points of it.

#include <gtest/gtest.h>

#include <imgui.h>

#include <cmath>

#include "editor/shell/test_seams.h"
#include "editor/path/path_tools.h"
#include "editor/path/path_undo.h"
#include "editor/shell/stage_guard.h"
#include "selection_fixture.h"

namespace {

using gmr_editor::test_seams;
using gmr_editor::FreeDrawPlaneHit;

gmr_vec3 g_ray{0, -1, 0};

TEST(FreeDrawPlane, HitsFromEitherSideAndMissesParallelOrBehind)
{
    struct Case {
        gmr_vec3 origin, direction;
        int32_t plane;
        bool hits;
        gmr_vec3 expected;
    };
    const gmr_vec3 through{1.0f, 2.0f, 3.0f};
    const Case cases[] = {
        {{1, 12, 3}, {0, -1, 0}, 0, true, {0, 0, 0}},                 // XZ from above
        {{3, -8, 3}, {0, 1, 0}, 0, true, {2, 0, 0}},                   // XZ from below
        {{1, 12, 3}, {0, 1, 0}, 0, false, {}},                         // the plane behind the ray
        {{1, 12, 3}, {1, 0, 0}, 0, false, {}},                         // parallel to XZ
        {{1, 12, 3}, {0.6f, 0.0f, 0.8f}, 0, false, {}},                // parallel to XZ, slanted
        {{5, 4, 13}, {0, 0, -1}, 1, true, {4, 2, 0}},                  // XY from the front
        {{5, 4, -7}, {0, 0, 1}, 1, true, {4, 2, 0}},                   // XY from behind
        {{11, 2, 3}, {-1, 0, 0}, 2, true, {0, 0, 0}},                  // YZ
        {{11, 2, 3}, {-0.6f, 0.8f, 0.0f}, 2, true, {0, 13.333333f, 0}}, // YZ, slanted
        {{1, 12, 3}, {0, -1, 0}, 3, false, {}},                        // no such plane
        {{1, 12, 3}, {0, -1e-9f, 0}, 0, false, {}},                    // under the parallel bound
    };
    for (const Case &c : cases) {
        gmr_vec3 hit{-99, -99, -99};
        EXPECT_EQ(FreeDrawPlaneHit(c.origin, c.direction, c.plane, through, &hit), c.hits)
            << "plane " << c.plane << " from " << c.origin.x << "," << c.origin.y << "," << c.origin.z;
        if (!c.hits) continue;
        EXPECT_NEAR(hit.x, c.expected.x, 1e-4f);
        EXPECT_NEAR(hit.y, c.expected.y, 1e-4f);
        EXPECT_NEAR(hit.z, c.expected.z, 1e-4f);
    }
}

class PathFreeDrawTest : public SelectionTest
{
protected:
    gmr_emitter_path *path = nullptr;
    gmr_vec3 camera{0.0f, 10.0f, 0.0f};

    void SetUp() override
    {
        SelectionTest::SetUp();
        gmr_GetEmitterProperties(emitter)->emission_type = gmr_emission_path;
        emitter->path_index = gmr_AddEmitterPath(library);
        path = gmr_editor::LibraryPath(library, emitter->path_index);
        SetPoints(4, [](uint32_t) { return gmr_vec3{0.5f, 0.5f, 0.5f}; }); // a fresh path
        editor->SelectEffectItem(emitter, effect);
        editor->effect_position = {0, 0, 0};
        editor->edit_mode = 1;
        editor->preview_camera.position = {camera.x, camera.y, camera.z};
        editor->mouse_over_preview = true;
        editor->free_draw_active = true;
        editor->free_draw_plane = 0;
        test_seams.mouse_ray = [](gmr_editor::Editor &, gmr_vec3 *ray, gmr_vec3 *world) {
            *ray = g_ray;
            *world = {};
        };
        ASSERT_EQ(editor->GetEditedPath(), path);
        editor->RecordPathUndo(path); // what the toolbar pushes first
    }

    template <class Point>
    void SetPoints(uint32_t count, Point point)
    {
        gmr_editor::StageEditGuard guard(editor->preview_stage);
        path->points.resize(count);
        for (uint32_t i = 0; i < count; ++i) path->points[i] = point(i);
        gmr_BuildPath(path);
    }

    uint32_t Snapshots()
    {
        return gmr_editor::PathUndoStackOf(editor->selected_edit_state, 0).snapshots->size();
    }

    // One frame of the main loop's free-draw step with the ray from the camera towards `target`.
    bool Frame(gmr_vec3 target, bool down)
    {
        const gmr_vec3 d{target.x - camera.x, target.y - camera.y, target.z - camera.z};
        g_ray = d; // not normalised: the stroke normalises it
        ImGuiIO &io = ImGui::GetIO();
        io.MouseDown[ImGuiMouseButton_Left] = down;
        ImGui::NewFrame();
        const bool stroke = editor->UpdatePathFreeDraw(editor->GetEditedPath());
        ImGui::EndFrame();
        return stroke;
    }
    // A stroke through the ground points, then the release.
    void Stroke(std::initializer_list<gmr_vec3> points)
    {
        for (const gmr_vec3 &p : points) EXPECT_TRUE(Frame(p, true));
        EXPECT_FALSE(Frame(*points.begin(), false));
    }
};

TEST_F(PathFreeDrawTest, AStrokeOnAFreshPathReplacesItsPointsAsOneUndoStep)
{
    Stroke({{1, 0, 0}, {2, 0, 0}, {3, 0, 1}, {4, 0, 1}, {5, 0, 2}});
    ASSERT_EQ(path->points.size(), 5u);
    EXPECT_EQ(path->path_node_count, 5u);
    EXPECT_EQ(path->path_second_count, 5u);
    EXPECT_NEAR(path->points[0].x, 1.0f, 1e-4f);
    EXPECT_NEAR(path->points[4].z, 2.0f, 1e-4f);
    EXPECT_EQ(path->points[2].y, 0.0f);
    EXPECT_EQ(Snapshots(), 2u);
    EXPECT_FALSE(editor->free_draw_stroke);
    EXPECT_EQ(editor->free_draw_added, 0);

    editor->UndoPathChange(path); // one step back to the fresh path
    ASSERT_EQ(path->points.size(), 4u);
    EXPECT_EQ(path->points[3].x, 0.5f);

    // A stroke on a drawn path adds to its end.
    editor->RedoPathChange(path);
    Stroke({{6, 0, 2}, {7, 0, 2}});
    EXPECT_EQ(path->points.size(), 7u);
    EXPECT_EQ(Snapshots(), 3u);
}

TEST_F(PathFreeDrawTest, NodesCloserThanTheDistanceAreSkippedAndShortStrokesPadded)
{
    editor->path_tools.free_draw_distance = 0.4f;
    Stroke({{1, 0, 0}, {1.2f, 0, 0}, {1.3f, 0, 0}, {1.5f, 0, 0}});
    ASSERT_EQ(path->points.size(), 4u); // two nodes drawn, the last repeated twice
    EXPECT_NEAR(path->points[0].x, 1.0f, 1e-4f);
    EXPECT_NEAR(path->points[1].x, 1.5f, 1e-4f);
    EXPECT_EQ(path->points[2].x, path->points[1].x);
    EXPECT_EQ(path->points[3].x, path->points[1].x);
    EXPECT_EQ(path->path_node_count, 4u);
    EXPECT_EQ(Snapshots(), 2u);
}

TEST_F(PathFreeDrawTest, RaysThatMissThePlaneAddNothing)
{
    // Upwards from a camera above the ground plane, then along it.
    Stroke({{0, 20, 0}, {3, 10, 0}});
    EXPECT_EQ(path->points.size(), 4u);
    EXPECT_EQ(path->points[0].x, 0.5f); // the fresh path is kept when nothing was drawn
    EXPECT_EQ(Snapshots(), 1u);
}

TEST_F(PathFreeDrawTest, StrokesStopAddingAtTheToolsNodeBound)
{
    SetPoints(1023, [](uint32_t i) { return gmr_vec3{0.0f, 0.0f, -0.01f * (float)i}; });
    Stroke({{1, 0, 0}, {2, 0, 0}, {3, 0, 0}});
    EXPECT_EQ(path->points.size(), 1024u);
    EXPECT_EQ(path->path_node_count, 1024u);
    EXPECT_EQ(Snapshots(), 2u);
}

TEST_F(PathFreeDrawTest, LeavingTheCanvasFinishesTheStroke)
{
    EXPECT_TRUE(Frame({1, 0, 0}, true));
    EXPECT_TRUE(editor->free_draw_stroke);
    editor->mouse_over_preview = false;
    EXPECT_FALSE(Frame({2, 0, 0}, true));
    EXPECT_FALSE(editor->free_draw_stroke);
    EXPECT_EQ(path->points.size(), 4u);
    EXPECT_EQ(Snapshots(), 2u);
    // The right button ends a stroke too, and starts none.
    editor->mouse_over_preview = true;
    ImGui::GetIO().MouseDown[ImGuiMouseButton_Right] = true;
    EXPECT_FALSE(Frame({3, 0, 0}, true));
    ImGui::GetIO().MouseDown[ImGuiMouseButton_Right] = false;
    EXPECT_EQ(path->points.size(), 4u);
}

} // namespace

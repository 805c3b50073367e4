// The edits and reads that wait for the preview stage through its one guard, each made while the
// stage's update runs on its own thread: a shape imported and assigned, a shape deleted, the pause
// key's read of the paused frame, the gizmo overlay's read of the running states, and a drag of
// the playing effect. Run under ThreadSanitizer as well, where one that does not wait shows as a
// race.

#include <stb_image_write.h>

#include <string>
#include <vector>

#include "edit_actions_fixture.h"
#include "editor/shell/test_seams.h"
#include "editor/ui/imgui_adapter.h"
#include "files_test_support.h"
#include "render/gizmo_geometry.h"
#include "render/shape_import.h"

namespace {

using namespace edit_actions;

class StageGuardPlaying : public EditActionsTest
{
protected:
    // Workers, so that the preview's update runs on the stage's own thread.
    StageGuardPlaying() { library_threads = 2; }

    void SetUp() override
    {
        EditActionsTest::SetUp();
        // The library's shape collection and default shape, as a load leaves them.
        ASSERT_TRUE(editor->AttachLibraryShapes(gmr_editor::shape_target_library, library));
        gmr_editor::test_seams.render_particles = [](gmr_editor::Editor &) {};
        editor->SelectEffectItem(emitter, effect);
        gmr_WaitForStage(editor->preview_stage);
        ASSERT_GT(ActiveEffects(), 0u);
    }
    void TearDown() override
    {
        gmr_WaitForStage(editor->preview_stage);
        gmr_editor::ReleaseImportImages(*editor);
        EditActionsTest::TearDown();
    }

    // One update left running on the stage's thread.
    void Update() { gmr_UpdateStage(editor->preview_stage, editor->ms_per_update); }
};

TEST_F(StageGuardPlaying, ShapeImportAndDeletionWaitForTheRunningUpdate)
{
    TempFolder folder;
    const std::string path = folder.file("spark.png");
    std::vector<uint8_t> pixels(16 * 8 * 4, 200);
    ASSERT_NE(stbi_write_png(path.c_str(), 16, 8, 4, pixels.data(), 16 * 4), 0);
    for (int round = 0; round < 3; ++round) {
        Update();
        ASSERT_TRUE(editor->OpenImportImage(path, true));
        editor->import_confirmed = true;
        Update();
        editor->AddImportedShape();
        ASSERT_EQ(editor->shapes.size(), 2u);
        const uint64_t hash = editor->shapes.data[1].hash;
        EXPECT_EQ(gmr_GetEmitterProperties(emitter)->image_hash, hash) << "assigned to the selected emitter";
        Update();
        editor->pending_shape_deletions.push_back(hash);
        editor->RemoveDeletedShapes();
        ASSERT_EQ(editor->shapes.size(), 1u);
        EXPECT_FALSE(gmr_HasShape(library, hash));
    }
}

TEST_F(StageGuardPlaying, PauseKeyGizmoOverlayAndEffectDragWaitForTheRunningUpdate)
{
    static int restarts = 0;
    restarts = 0;
    gmr_editor::test_seams.restart_preview_effect = [](gmr_editor::Editor &, float) { ++restarts; };
    std::vector<gmr_editor::GizmoLine> line_memory(gmr_editor::kGizmoLineCapacity);
    std::vector<gmr_editor::GizmoPoint> point_memory(gmr_editor::kGizmoPointCapacity);
    std::vector<gmr_editor::GizmoVertex> vertex_memory(gmr_editor::kGizmoVertexCapacity);
    std::vector<uint32_t> index_memory(gmr_editor::kGizmoIndexCapacity);
    editor->preview_view_visible = true;
    editor->draw_outlines = true;
    ImGuiIO &io = ImGui::GetIO();
    for (int round = 0; round < 4; ++round) {
        // P pauses and unpauses; the paused frame reads the stage's particles.
        Update();
        for (bool &down : io.KeysDown) down = false;
        io.KeysDown[gmr_editor::Key_P] = round % 2 == 0;
        ImGui::NewFrame();
        editor->HandleShortcuts();
        ImGui::EndFrame();
        editor->action_latch = false;

        Update();
        gmr_editor::GizmoLines lines{line_memory.data(), 0, (uint32_t)line_memory.size()};
        gmr_editor::GizmoPoints points{point_memory.data(), 0, (uint32_t)point_memory.size()};
        gmr_editor::GizmoMesh mesh{vertex_memory.data(), 0, (uint32_t)vertex_memory.size(), index_memory.data(), 0,
                                   (uint32_t)index_memory.size()};
        editor->FillGizmoOverlay(lines, mesh, points);

        Update();
        io.MousePos = ImVec2(200.0f + 20.0f * round, 150.0f);
        editor->UpdatePreviewMouseWorldPosition();
    }
    gmr_WaitForStage(editor->preview_stage);
    EXPECT_GT(restarts, 0) << "the drag reached the playing effect";
}

} // namespace

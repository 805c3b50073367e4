// The queued tree requests served while the preview plays: each is queued and served with the
// stage's update running on its own thread, and the serving must wait for it before items are
// cloned, graph sets and records appended or lists rearranged. Run under ThreadSanitizer as well,
// where a request that does not wait shows as a race.

#include "edit_actions_fixture.h"
#include "editor/library/tree_drag_drop.h"

namespace {

using namespace edit_actions;

class PendingMovesPlaying : public EditActionsTest
{
protected:
    gmr_effect_descriptor *imported = nullptr;

    // Workers, so that the preview's update runs on the stage's own thread.
    PendingMovesPlaying() { library_threads = 2; }

    void SetUp() override
    {
        EditActionsTest::SetUp();
        gmr_effect_library *from = editor->import_library = gmr_CreateLibrary();
        imported = scene::MakeEffect(from, "Comet");
        scene::AddEmitter(imported, gmr_descriptor_particle_emitter, "Tail");
        gmr_BuildLibraryPaths(from);
    }
    void TearDown() override
    {
        gmr_WaitForStage(editor->preview_stage);
        gmr_FreeLibrary(editor->import_library);
        editor->import_library = nullptr;
        EditActionsTest::TearDown();
    }
};

TEST_F(PendingMovesPlaying, RequestsServedWhileThePreviewUpdates)
{
    struct Step {
        uint32_t kind;
        gmr_effect_descriptor *source, *target;
        uint32_t after;
    };
    const Step steps[] = {
        {gmr_editor::pending_move_place, second, effect, 0},
        {gmr_editor::pending_move_copy_emitter, emitter, second, 0},
        {gmr_editor::pending_move_copy_emitter, ribbon, effect, 0},
        {gmr_editor::pending_move_into_folder, second, folder, 0},
        {gmr_editor::pending_move_place, inner, effect, 1},
        {gmr_editor::pending_move_import_effect, imported, nullptr, 0},
        {gmr_editor::pending_move_import_emitter, imported->children[0], effect, 0},
    };
    for (const Step &step : steps) {
        editor->SelectEffect(effect);
        gmr_editor::QueueMove(*editor, step.kind, step.source->path_hash, step.target ? step.target->path_hash : 0,
                              step.after);
        gmr_UpdateStage(editor->preview_stage, editor->ms_per_update);
        editor->action_latch = false;
        editor->ProcessPendingMoves();
    }
    gmr_WaitForStage(editor->preview_stage);
    EXPECT_EQ(Names(library->effects), (std::vector<std::string>{"Sparks", "Inner", "Folder", "Comet"}));
    EXPECT_EQ(Names(effect->children), (std::vector<std::string>{"Spray", "Trail", "Trail.1", "Tail"}));
    EXPECT_EQ(Names(folder->children), (std::vector<std::string>{"Smoke"}));
    EXPECT_EQ(Names(second->children), (std::vector<std::string>{"Puff", "Spray"}));
}

} // namespace

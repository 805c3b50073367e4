// The Forces row's list edits against a preview stage whose update runs on its own thread: each
// add takes a graph set from the library's store, each delete frees one and shifts the later
// slots, and a paste copies node arrays, all of which the running update reads. Run under
// ThreadSanitizer by scripts/test.sh.

#include "editor/properties/emitter/forces_row.h"
#include "stage_thread_fixture.h"

namespace {

class ForcesStageTest : public StageThreadTest
{
protected:
    gmr_effect_descriptor *emitter = nullptr;

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(StartEditor(scene::StageSetup(2000, 64)));
        gmr_effect_descriptor *effect = scene::MakeEffect(library, "Pushed around");
        emitter = scene::AddSpriteEmitter(library, effect, 400.0f, 500.0f, 0);
        ASSERT_NE(gmr_AddEffectToStage(editor->preview_stage, effect), gmr_INVALID);
    }

    void Update() { gmr_UpdateStage(editor->preview_stage, 1000.0 / 60.0); }
};

// Adds, pastes and deletes land while updates run; the list ends as the edits left it.
TEST_F(ForcesStageTest, ListEditsWhileTheStageUpdates)
{
    gmr_emitter_motion_properties *motion = gmr_GetEmitterMotionProperties(emitter);
    constexpr uint32_t kTypes[] = {gmr_force_wind, gmr_force_attract, gmr_force_vortex, gmr_force_shockwave,
                                   gmr_force_noise};
    for (int round = 0; round < 40; ++round) {
        for (uint32_t type : kTypes) {
            Update();
            gmr_editor::AddForceToEmitter(*editor, emitter, type);
        }
        Update();
        gmr_editor::CopyForceToClipboard(*editor, emitter, motion->forces[2]);
        gmr_editor::PasteForceAsNew(*editor, emitter);
        while (motion->force_count > 1) {
            Update();
            gmr_editor::DeleteEmitterForce(*editor, emitter, 0);
        }
        Update();
        gmr_editor::DeleteEmitterForce(*editor, emitter, 0);
        ASSERT_EQ(motion->force_count, 0u) << round;
    }
    gmr_WaitForStage(editor->preview_stage);
}

} // namespace

// A dropped path copy against a preview stage whose update runs on its own thread: the copy adds
// paths to the library's store and rebuilds the path of an emitter the running update spawns
// along. Run under ThreadSanitizer by scripts/test.sh.

#include <vector>

#include "editor/properties/row_copies.h"
#include "stage_thread_fixture.h"

namespace {

class PathCopyStageTest : public StageThreadTest
{
protected:
    gmr_effect_descriptor *source = nullptr;      // plays along its path
    gmr_effect_descriptor *follower = nullptr;    // plays along a path the copies replace
    std::vector<gmr_effect_descriptor *> waiting; // not on the stage, without paths

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(StartEditor(scene::StageSetup(4000, 64)));
        gmr_effect_descriptor *playing = scene::MakeEffect(library, "Along paths");
        source = AddPathEmitter(playing);
        follower = AddPathEmitter(playing);
        gmr_emitter_path *path = gmr_editor::LibraryPath(library, source->path_index);
        ASSERT_NE(path, nullptr);
        for (gmr_vec3 &point : path->points) point.x = point.y * 0.5f;
        gmr_BuildPath(path);
        gmr_effect_descriptor *idle = scene::MakeEffect(library, "Idle");
        for (int i = 0; i < 40; ++i) waiting.push_back(scene::AddSpriteEmitter(library, idle, 10.0f, 100.0f, 0));
        ASSERT_NE(gmr_AddEffectToStage(editor->preview_stage, playing), gmr_INVALID);
    }
};

// Each copy lands while an update may be running: new paths for emitters waiting off the stage
// (enough to grow the store's list of buckets), and the playing follower's path rebuilt.
TEST_F(PathCopyStageTest, CopiesWhileTheStageUpdates)
{
    gmr_editor::PropertyRow row{};
    for (gmr_effect_descriptor *destination : waiting) {
        gmr_UpdateStage(editor->preview_stage, 1000.0 / 60.0);
        gmr_editor::CopyEmitterPath(&row, nullptr, editor.get(), nullptr, source, nullptr, destination);
        gmr_UpdateStage(editor->preview_stage, 1000.0 / 60.0);
        gmr_editor::CopyEmitterPath(&row, nullptr, editor.get(), nullptr, source, nullptr, follower);
    }
    gmr_WaitForStage(editor->preview_stage);
    const gmr_emitter_path *from = gmr_GetEmitterPath(source);
    ASSERT_NE(from, nullptr);
    for (gmr_effect_descriptor *copied : {waiting.back(), follower}) {
        const gmr_emitter_path *to = gmr_GetEmitterPath(copied);
        ASSERT_NE(to, nullptr);
        ASSERT_EQ(to->points.size(), from->points.size());
        EXPECT_EQ(to->points[to->points.size() - 1].x, from->points[from->points.size() - 1].x);
        EXPECT_FLOAT_EQ(to->path_length, from->path_length);
    }
    uint32_t alive = 0;
    gmr_GetStageActiveEffects(editor->preview_stage, &alive);
    EXPECT_EQ(alive, 1u) << "the effect kept running through the copies";
}

} // namespace

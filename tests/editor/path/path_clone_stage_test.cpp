// The path clone of the path morph row against a preview stage whose update runs on its own
// thread: each clone appends to the library's path store, which the running update reads to
// spawn along the emitter's path. Run under ThreadSanitizer by scripts/test.sh.

#include "stage_thread_fixture.h"

namespace {

class ClonePathStageTest : public StageThreadTest
{
protected:
    gmr_effect_descriptor *emitter = nullptr;

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(StartEditor(scene::StageSetup(2000, 64)));
        gmr_effect_descriptor *effect = scene::MakeEffect(library, "Along a path");
        emitter = AddPathEmitter(effect);
        ASSERT_NE(emitter->path_index, gmr_INVALID);
        ASSERT_NE(gmr_AddEffectToStage(editor->preview_stage, effect), gmr_INVALID);
    }
};

// Every clone lands while an update may be running; the guard waits for it, and each clone is a
// built copy of the emitter's path.
TEST_F(ClonePathStageTest, ClonesWhileTheStageUpdates)
{
    const uint32_t first = library->paths.current_size;
    constexpr int kClones = 150; // enough appends to grow the path store's list of buckets
    for (int i = 0; i < kClones; ++i) {
        gmr_UpdateStage(editor->preview_stage, 1000.0 / 60.0);
        const int32_t clone = editor->ClonePath(emitter);
        ASSERT_GE(clone, 0) << i;
        EXPECT_EQ((uint32_t)clone, first + (uint32_t)i);
    }
    gmr_WaitForStage(editor->preview_stage);
    const gmr_emitter_path *source = gmr_editor::LibraryPath(library, emitter->path_index);
    const gmr_emitter_path *last = gmr_editor::LibraryPath(library, first + kClones - 1);
    ASSERT_TRUE(source && last);
    ASSERT_EQ(last->points.size(), source->points.size());
    for (uint32_t i = 0; i < source->points.size(); ++i) {
        EXPECT_EQ(last->points[i].x, source->points[i].x);
        EXPECT_EQ(last->points[i].z, source->points[i].z);
    }
    EXPECT_EQ(last->path_length, source->path_length);
    uint32_t alive = 0;
    gmr_GetStageActiveEffects(editor->preview_stage, &alive);
    EXPECT_EQ(alive, 1u) << "the effect kept running through the clones";
}

} // namespace

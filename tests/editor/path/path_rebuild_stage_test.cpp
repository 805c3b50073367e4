// The path rebuild of the path rows and tools against a preview stage whose update runs on its own
// thread: a build frees and reallocates the node arrays and the distance table that the running
// update reads to spawn along a path, and a selected ribbon's running points are sampled again
// from the rebuilt path. Run under ThreadSanitizer by scripts/test.sh.

#include <vector>

#include "editor/library_internals.h"
#include "stage_thread_fixture.h"

namespace {

class PathRebuildStageTest : public StageThreadTest
{
protected:
    gmr_effect_descriptor *effect = nullptr;
    gmr_effect_descriptor *emitter = nullptr; // spawns along `emitter_path`
    gmr_effect_descriptor *ribbon = nullptr;  // a static ribbon laid along its path, morphing to a second
    gmr_emitter_path *emitter_path = nullptr;

    uint32_t NewPath(float x_step)
    {
        const uint32_t index = gmr_AddEmitterPath(library);
        gmr_emitter_path *path = gmr_editor::LibraryPath(library, index);
        for (uint32_t i = 0; i < path->points.size(); ++i) path->points[i].x = x_step * (float)i;
        gmr_BuildPath(path);
        return index;
    }

    void SetUp() override
    {
        gmr_stage_setup setup = scene::StageSetup(4000, 64);
        setup.max_ribbons = 4096;
        ASSERT_NO_FATAL_FAILURE(StartEditor(setup));
        effect = scene::MakeEffect(library, "Along paths");

        emitter = scene::AddSpriteEmitter(library, effect, 400.0f, 500.0f, 0);
        emitter->path_index = NewPath(0.1f);
        emitter_path = gmr_editor::LibraryPath(library, emitter->path_index);
        gmr_GetEmitterProperties(emitter)->emission_type = gmr_emission_path;
        gmr_UpdateEmitterStateFlags(emitter);

        ribbon = scene::AddEmitter(effect, gmr_descriptor_ribbon_emitter, "Trail");
        scene::SetEmitterGraph(ribbon, gmr_graph_base_life, 1000.0f);
        scene::SetEmitterGraph(ribbon, gmr_graph_base_amount, 10.0f);
        scene::SetEmitterGraph(ribbon, gmr_graph_base_width, 0.2f);
        ribbon->path_index = NewPath(0.2f);
        ribbon->second_path_index = NewPath(-0.2f);
        ribbon->ribbon_flags |= gmr_ribbon_static_ribbon | gmr_ribbon_path_morph;
        gmr_GetRibbonEmitterProperties(ribbon)->ribbon_segment_count = 64;
        gmr_ApplyRibbonSegmentCount(ribbon);
        gmr_GetEmitterProperties(ribbon)->emission_type = gmr_emission_path;
        gmr_UpdateEmitterStateFlags(ribbon);
        gmr_UpdateEmitterMaxLife(ribbon);

        editor->selected_effect = effect;
        editor->selected_ribbon = ribbon;
        ASSERT_NE(gmr_AddEffectToStage(editor->preview_stage, effect), gmr_INVALID);
    }

    // The running ribbon's points sampled from its first or its morph path, as the stage holds them.
    std::vector<gmr_vec4> RunningPoints(bool morph)
    {
        gmr_WaitForStage(editor->preview_stage);
        const gmr_ribbon_emitter_state *state = editor->FindPreviewRibbonEmitterState(ribbon);
        if (!state) return {};
        const uint32_t start = morph ? state->morph_path_point_start : state->path_point_start;
        const uint32_t bucket_index = editor->preview_stage->ribbon_buckets.get_index(state->bucket_key);
        if (start == gmr_INVALID || bucket_index == gmr_INVALID) return {};
        const gmr_ribbon_bucket &bucket = editor->preview_stage->ribbon_buckets.data.data[bucket_index];
        const gmr_vec4 *points = (const gmr_vec4 *)(bucket.path_points.data + start);
        return std::vector<gmr_vec4>(points, points + state->path_point_count);
    }

    static std::vector<gmr_vec4> Sampled(const gmr_emitter_path *path, size_t count)
    {
        std::vector<gmr_vec4> points(count);
        gmr_BuildPathPoints(path, points.data(), (uint32_t)count);
        return points;
    }
};

// Every rebuild starts while an update may be running; the rebuild waits for it. Each round moves
// the paths' handles between updates (the stage is idle once a rebuild returned).
TEST_F(PathRebuildStageTest, RebuildsWhileThePreviewPlays)
{
    gmr_emitter_path *first = gmr_editor::LibraryPath(library, ribbon->path_index);
    gmr_emitter_path *morph = gmr_editor::LibraryPath(library, ribbon->second_path_index);
    for (int i = 0; i < 8; ++i) scene::Step(editor->preview_stage, 1000.0 / 60.0);
    ASSERT_FALSE(RunningPoints(false).empty()) << "the ribbon laid its points along the path";
    ASSERT_FALSE(RunningPoints(true).empty());

    constexpr int kRounds = 120;
    for (int i = 0; i < kRounds; ++i) {
        gmr_UpdateStage(editor->preview_stage, 1000.0 / 60.0);
        editor->RebuildPathAndPreview(emitter_path);
        emitter_path->path_handle_x = 0.01f * (float)i;
        gmr_UpdateStage(editor->preview_stage, 1000.0 / 60.0);
        editor->RebuildPathAndPreview(i % 2 ? morph : first);
        first->path_handle_y = morph->path_handle_y = 0.02f * (float)i;
    }
    editor->RebuildPathAndPreview(emitter_path);
    editor->RebuildPathAndPreview(first);
    editor->RebuildPathAndPreview(morph);

    EXPECT_FLOAT_EQ(emitter_path->nodes.x[1], emitter_path->points[1].x + 0.01f * (kRounds - 1));
    const std::vector<gmr_vec4> running = RunningPoints(false);
    const std::vector<gmr_vec4> running_morph = RunningPoints(true);
    const std::vector<gmr_vec4> expected = Sampled(first, running.size());
    const std::vector<gmr_vec4> expected_morph = Sampled(morph, running_morph.size());
    ASSERT_FALSE(running.empty());
    for (size_t p = 0; p < running.size(); p += 7) {
        EXPECT_FLOAT_EQ(running[p].y, expected[p].y) << p;
        EXPECT_FLOAT_EQ(running_morph[p].y, expected_morph[p].y) << p;
    }
    uint32_t alive = 0;
    gmr_GetStageActiveEffects(editor->preview_stage, &alive);
    EXPECT_EQ(alive, 1u) << "the effect kept running through the rebuilds";
}

// Only the selected ribbon's own paths are sampled into its running points; with no ribbon
// selected a rebuild builds the path and touches nothing running.
TEST_F(PathRebuildStageTest, SamplesOnlyTheSelectedRibbonsPaths)
{
    for (int i = 0; i < 8; ++i) scene::Step(editor->preview_stage, 1000.0 / 60.0);
    gmr_emitter_path *first = gmr_editor::LibraryPath(library, ribbon->path_index);
    const std::vector<gmr_vec4> before = RunningPoints(false);
    ASSERT_FALSE(before.empty());

    struct Case {
        const char *name;
        bool ribbon_selected;
        bool samples_again;
    };
    const Case cases[] = {{"no ribbon selected", false, false}, {"the ribbon selected", true, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        editor->selected_ribbon = c.ribbon_selected ? ribbon : nullptr;
        first->path_handle_z += 1.0f;
        editor->RebuildPathAndPreview(first);
        EXPECT_FLOAT_EQ(first->nodes.z[0], first->points[0].z + first->path_handle_z) << "always built";
        const std::vector<gmr_vec4> now = RunningPoints(false);
        ASSERT_EQ(now.size(), before.size());
        EXPECT_EQ(now[0].z == before[0].z, !c.samples_again);
        if (c.samples_again) {
            EXPECT_FLOAT_EQ(now[0].z, Sampled(first, now.size())[0].z);
        }
    }
    // A path of another item leaves the ribbon's points as they are.
    const std::vector<gmr_vec4> kept = RunningPoints(false);
    emitter_path->path_handle_z = 5.0f;
    editor->RebuildPathAndPreview(emitter_path);
    EXPECT_EQ(RunningPoints(false)[0].z, kept[0].z);
    EXPECT_FLOAT_EQ(emitter_path->nodes.z[0], emitter_path->points[0].z + 5.0f);
}

} // namespace

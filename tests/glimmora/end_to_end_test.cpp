// The library from start-up to shut-down with everything a host makes along the way left alive:
// an effect library, a stage, the effect's recorded sprite data and an animation manager playing
// it. Shut-down must free all of it through its registries and print only the success line
// (checked by the fixture's teardown, which shuts the library down).

#include "ribbon_fixture.h"
#include "gmr_memory_internal.h"
#include "gmr_recording_internal.h"

namespace {

class EndToEnd : public RibbonTest
{
protected:
    int32_t requested_threads() const override { return (int32_t)gmr_GetDefaultThreadCount() + 1; }
};

} // namespace

TEST_F(EndToEnd, ShutDownFreesTheLibraryStageRecordingAndManager)
{
    Graph(gmr_graph_base_amount, 600.0f);
    Graph(gmr_graph_base_life, 200.0f);
    gmr_UpdateEmitterStateFlags(emitter);
    gmr_UpdateEmitterMaxLife(emitter);
    gmr_CompileEffectOvertimeGraphs(effect, 1);
    gmr_stage* stage = MakeStage();
    gmr_sprite_data_settings* settings = &library->sprite_data_settings.data[effect->sprite_data_settings];
    settings->sprite_data_frames = 20;
    settings->sprite_data_playback_speed = 0.5f;

    // The manager records the effect it is missing, into the library's record.
    gmr_animation_mananger* manager = gmr_CreateAnimationManager(10, 100000);
    ASSERT_NE(manager, nullptr);
    gmr_AddEffectSpriteDataToAnimationManager(manager, effect, stage, gmr_vec3{0, 0, 5}, nullptr);
    const gmr_sprite_data* data = library->sprite_data.get_by_name(effect->path.c_str());
    ASSERT_NE(data, nullptr);
    EXPECT_GT(data->real_info.sprite_count, 0u);
    EXPECT_GT(data->real_info.segment_count, 0u);
    EXPECT_EQ(data->compressed_info.frame_count, data->real_info.frame_count / 2);

    ASSERT_NE(gmr_AddAnimationInstance(manager, effect->path_hash, 0), gmr_INVALID);
    for (int i = 0; i < 3; ++i) gmr_UpdateAnimationManager(manager);
    EXPECT_GT(gmr_GetAnimationBillboardCount(manager), 0u);
    EXPECT_GT(gmr_GetAnimationRibbonSegmentTotal(manager), 0u);

    // A second stage updated by the host, and every object left to the shut-down.
    gmr_stage* preview = MakeStage();
    gmr_AddEffectToStage(preview, effect);
    gmr_UpdateStage(preview, 16.0);
    EXPECT_EQ(gmr__global_state->stages.size(), 2u);
    EXPECT_EQ(gmr__global_state->effect_libraries.size(), 1u);
    EXPECT_EQ(gmr__global_state->animation_managers.size(), 1u);
}

// The example library the build makes beside the program: it loads without an error, holds its
// three effects on the default shape, and each of them plays.

#include "glimmora.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Shapes {
    std::vector<std::string> names;
    std::vector<uint32_t> sizes;
};

// Stands in for the editor's decoder: every stored image counts as decoded.
void KeepShape(const char *name, gmr_image_data *image, const void *, uint32_t byte_count, void *user)
{
    static int decoded;
    image->image = &decoded;
    ((Shapes *)user)->names.push_back(name);
    ((Shapes *)user)->sizes.push_back(byte_count);
}

TEST(ExampleLibrary, LoadsWithoutErrorAndEachEffectPlays)
{
    ASSERT_EQ(gmr_Initialise(1, 64ull << 20), 1);
    Shapes shapes;
    gmr_effect_library *library = gmr_LoadEffectLibrary(GMR_TEST_PROGRAM_FOLDER "Effects.gmr", KeepShape, nullptr, &shapes);
    ASSERT_NE(library, nullptr);
    ASSERT_EQ(gmr_GetLibraryLoadError(library), 0u);
    ASSERT_EQ(library->effects.current_size, 3u);
    const char *names[] = {"Fountain", "Burst", "Ribbon"};
    const uint32_t kinds[] = {gmr_descriptor_particle_emitter, gmr_descriptor_particle_emitter,
                              gmr_descriptor_ribbon_emitter};
    ASSERT_EQ(shapes.names, std::vector<std::string>{"default_shape"});
    EXPECT_EQ(shapes.sizes, std::vector<uint32_t>{256u}) << "8 x 8 RGBA8";
    const uint64_t shape = library->shapes.data.data[0].image_hash;
    for (uint32_t i = 0; i < 3; ++i) {
        gmr_effect_descriptor *effect = library->effects.data[i];
        EXPECT_STREQ(effect->name.data, names[i]);
        ASSERT_EQ(effect->children.current_size, 1u) << names[i];
        EXPECT_EQ(effect->children.data[0]->type, kinds[i]) << names[i];
        EXPECT_EQ(gmr_GetEmitterProperties(effect->children.data[0])->image_hash, shape) << names[i];
    }
    EXPECT_NE(library->effects.data[1]->children.data[0]->state_flags & gmr_state_single, 0u) << "a burst";

    // Each effect on a stage of its own until it has drawn something.
    for (uint32_t i = 0; i < 3; ++i) {
        gmr_stage_setup setup;
        gmr_InitStageSetup(&setup, 0);
        gmr_stage *stage = gmr_CreateStage(&setup);
        ASSERT_NE(stage, nullptr);
        ASSERT_NE(gmr_AddEffectToStage(stage, library->effects.data[i]), gmr_INVALID);
        uint32_t steps = 0;
        auto drawn = [&] { return i == 2 ? gmr_GetRibbonCount(stage) : gmr_GetParticleCount(stage); };
        for (; steps < 60 && drawn() == 0; ++steps) {
            gmr_UpdateStage(stage, 16.0);
            gmr_WaitForStage(stage);
        }
        EXPECT_GT(drawn(), 0u) << names[i] << " after " << steps << " steps";
        gmr_FreeStage(stage);
    }

    gmr_FreeLibrary(library);
    ::testing::internal::CaptureStdout();
    gmr_Shutdown();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), GMR_SHUTDOWN_SUCCESS_MESSAGE);
}

} // namespace

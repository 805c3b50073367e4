// The example library the build makes beside the program: it loads without an error, holds its
// three effects on the shapes the build drew for them, and each of them plays.

#include "glimmora.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Shapes {
    std::vector<std::string> names;
    std::vector<uint32_t> sizes;
    std::vector<uint64_t> hashes;
};

// Stands in for the editor's decoder: every stored image counts as decoded.
void KeepShape(const char *name, gmr_image_data *image, const void *, uint32_t byte_count, void *user)
{
    static int decoded;
    image->image = &decoded;
    ((Shapes *)user)->names.push_back(name);
    ((Shapes *)user)->sizes.push_back(byte_count);
    ((Shapes *)user)->hashes.push_back(image->image_hash);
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
    // The fountain draws soft particles, the burst sparks, the ribbon a soft band; each stored
    // once, as a PNG.
    ASSERT_EQ(shapes.names, (std::vector<std::string>{"soft_particle.png", "spark.png", "ribbon_band.png"}));
    for (uint32_t size : shapes.sizes) EXPECT_GT(size, 100u);
    const uint64_t drawn_with[] = {shapes.hashes[0], shapes.hashes[1], shapes.hashes[2]};
    for (uint32_t i = 0; i < 3; ++i) {
        gmr_effect_descriptor *effect = library->effects.data[i];
        EXPECT_STREQ(effect->name.data, names[i]);
        ASSERT_EQ(effect->children.current_size, 1u) << names[i];
        EXPECT_EQ(effect->children.data[0]->type, kinds[i]) << names[i];
        EXPECT_EQ(gmr_GetEmitterProperties(effect->children.data[0])->image_hash, drawn_with[i]) << names[i];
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

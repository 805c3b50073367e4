// A stage plays one loaded item while the host edits another item's graphs, both filled with
// default nodes by the load: the edits reach nothing the stage reads. The stage's sprites match
// a run without the edits, and ThreadSanitizer sees no access that the two threads share.
#include "text_fixture.h"

#include <vector>

namespace {

// Two effects with one spawning particle emitter each, every other graph filled by the load.
const char *const kBody = "16776960\nname=Edited\n"
                          "16776962\nname=Sparks\n16776964\nbase_amount,0,60,0,0,60,0,60\nbase_life,0,400,0,0,400,0,400\n"
                          "base_velocity,0,2,0,0,2,0,2\n16776965\n16776963\n"
                          "16776961\n"
                          "16776960\nname=Watched\n"
                          "16776962\nname=Sparks\n16776964\nbase_amount,0,60,0,0,60,0,60\nbase_life,0,400,0,0,400,0,400\n"
                          "base_velocity,0,2,0,0,2,0,2\n16776965\n16776963\n"
                          "16776961\n";

class LoadedDefaultsStage : public TextTest {
protected:
    // The stage runs its update on its own thread with a worker beside it.
    void SetUp() override { ASSERT_EQ(gmr_Initialise(3, 64ull << 20), 1); }

    // The sprites of every layer after `frames` steps of the watched effect; `edit` runs on this
    // thread while each step runs on the stage's.
    template <typename Edit> std::vector<uint8_t> Play(uint32_t frames, Edit &&edit)
    {
        gmr_effect_library *library = Load(Text(kBody));
        EXPECT_EQ(gmr_GetLibraryLoadError(library), 0u);
        gmr_stage_setup setup;
        gmr_InitStageSetup(&setup, 0);
        setup.max_particles = 256;
        setup.max_emitters = 8;
        gmr_stage *stage = gmr_CreateStage(&setup);
        gmr_SetStageSeed(stage, 7);
        gmr_AddEffectToStage(stage, library->effects.data[1]);
        gmr_effect_descriptor *edited = library->effects.data[0]->children.data[0];
        std::vector<uint8_t> sprites;
        for (uint32_t frame = 0; frame < frames; ++frame) {
            gmr_UpdateStage(stage, 16.0);
            edit(edited, frame);
            gmr_WaitForStage(stage);
        }
        for (uint32_t layer = 0; layer < 4; ++layer) {
            const gmr_sprite_instance *layer_sprites = gmr_GetLayerSprites(stage, layer);
            const uint32_t count = gmr_GetLayerSpriteCount(stage, layer);
            if (layer_sprites && count)
                sprites.insert(sprites.end(), (const uint8_t *)layer_sprites, (const uint8_t *)(layer_sprites + count));
        }
        gmr_FreeStage(stage);
        gmr_FreeLibrary(library);
        return sprites;
    }
};

TEST_F(LoadedDefaultsStage, EditingOneItemsFilledGraphsWhileAnotherPlaysChangesNothingItDraws)
{
    const std::vector<uint8_t> alone = Play(40, [](gmr_effect_descriptor *, uint32_t) {});
    ASSERT_FALSE(alone.empty()) << "the watched effect drew nothing";
    const std::vector<uint8_t> edited = Play(40, [](gmr_effect_descriptor *item, uint32_t frame) {
        // Graphs the load filled: colours, sizes over life, the velocity over life, a transform.
        for (uint32_t slot : {31u, 32u, 33u, 42u, 43u, 41u}) {
            gmr_graph *graph = gmr_GetAttributeGraph(item, slot);
            *gmr_GetGraphFirstValuePtr(graph) = 0.5f + 0.01f * (float)frame;
            gmr_AddGraphNodeValues(graph, 0.1f + 0.02f * (float)frame, 0.25f, 0, 0, 0, 0, 0);
            gmr_CompileOvertimeGraph(graph);
        }
        gmr_graph *roll = gmr_GetTransformGraph(item, 0);
        gmr_ResetGraph(roll, (float)frame, roll->preset, 1);
    });
    EXPECT_EQ(edited, alone) << "the watched effect drew otherwise while another item was edited";
}

} // namespace

// Presets added while the preview plays: each add starts with the stage's update running on its
// own thread and must wait for it before the open library's lists and records grow. Run under
// ThreadSanitizer as well, where an add that does not wait shows as a race.

#include "presets_fixture.h"

namespace {

class PresetsPlaying : public PresetsFixture
{
protected:
    // The selection made as a click makes it, then one update of the preview left running.
    void Playing(gmr_effect_descriptor *selection)
    {
        editor->SelectEffect(effect);
        editor->tree_selection = selection;
        gmr_UpdateStage(editor->preview_stage, editor->ms_per_update);
    }
};

TEST_F(PresetsPlaying, EveryAddWaitsForTheRunningUpdate)
{
    LoadBuiltPresets();
    Playing(emitter);
    EXPECT_EQ(editor->AddPresetEmitter(Preset("Basic", "Sparkle"), nullptr), 1);
    Playing(folder);
    EXPECT_NE(editor->AddPresetAsNewEffect(Preset("Ribbons", "Ripples"), true, nullptr), nullptr);
    Playing(effect);
    EXPECT_NE(editor->AddPresetAsNewEffect(Preset("Fire", "Embers"), false, nullptr), nullptr);
    gmr_WaitForStage(editor->preview_stage);
    EXPECT_EQ(Names(effect->children), (std::vector<std::string>{"Spray", "Trail", "Sparkle"}));
    EXPECT_EQ(Names(folder->children), (std::vector<std::string>{"Inner", "New Effect"}));
    EXPECT_EQ(Names(library->effects), (std::vector<std::string>{"Sparks", "Smoke", "Folder", "New Effect"}));
}

} // namespace

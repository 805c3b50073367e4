// The Forces row drawn in headless Dear ImGui frames and driven with the mouse: the trajectory
// message, adding through the popup, muting, deleting, the clipboard (copy, paste, the Noise
// overwrite), the noise body, the parameter highlight, and the force key entries.

#include <gtest/gtest.h>

#include <xxhash.h>

#include <cmath>

#include "editor/properties/emitter/forces_row.h"
#include "emitter_row_fixture.h"

namespace {

using namespace gmr_editor;

uint64_t Hash(const char *key) { return XXH64(key, strlen(key), 0); }

class ForcesRowTest : public EmitterRowTest
{
protected:
    PropertyRow row{};
    gmr_effect_descriptor *drawn = nullptr; // the emitter the row is drawn for; the selected one when null

    void SetUp() override
    {
        EmitterRowTest::SetUp();
        row = MakePropertyRow("emitter_forces", property_category_emitter, property_no_graph, "forces",
                              Editor::DrawForcesRow, AlwaysVisible, 0, nullptr, 1);
        body = [this] { Editor::DrawForcesRow(&row, editor.get(), effect, drawn ? drawn : emitter, &changes, 0); };
    }

    gmr_emitter_motion_properties *Motion(gmr_effect_descriptor *on = nullptr)
    {
        return gmr_GetEmitterMotionProperties(on ? on : emitter);
    }

    void Frame(gmr_effect_descriptor *on = nullptr, bool log_text = false)
    {
        drawn = on;
        EmitterRowTest::Frame(log_text);
    }
    void Click(const std::string &label, gmr_effect_descriptor *on = nullptr, float x_offset = -1.0f)
    {
        drawn = on;
        EmitterRowTest::Click(label, x_offset);
    }
    // Opens force `index`'s node by clicking its header.
    void OpenNode(uint32_t index, gmr_effect_descriptor *on = nullptr) { Click("forcerow " + std::to_string(index), on); }
};

// A trajectory Line or Path emitter shows only the framed message; clearing the flag brings the
// force list back as it was.
TEST_F(ForcesRowTest, TrajectoryEmittersShowOnlyTheMessage)
{
    ASSERT_NE(gmr_AddEmitterForce(emitter, gmr_force_vortex), nullptr);
    for (uint32_t emission : {gmr_emission_line, gmr_emission_path}) {
        gmr_GetEmitterProperties(emitter)->emission_type = emission;
        emitter->property_flags |= gmr_property_use_path_as_trajectory;
        EnableItemRegistry(true);
        Frame(nullptr, true);
        EXPECT_NE(logged.find("Forces will currently have no effect"), std::string::npos) << emission;
        ImRect rect;
        EXPECT_FALSE(Find("forcerow 0", &rect)) << emission;
        EXPECT_FALSE(Find("addforce", &rect)) << emission;

        emitter->property_flags &= ~(uint32_t)gmr_property_use_path_as_trajectory;
        Frame(nullptr, true);
        EXPECT_EQ(logged.find("Forces will currently have no effect"), std::string::npos) << emission;
        EXPECT_TRUE(Find("forcerow 0", &rect)) << emission;
        EXPECT_EQ(Motion()->force_count, 1u);
    }
}

// The add popup adds the chosen type with its own graph set and records it; its Noise entry is
// refused while a Noise force exists, and at eight forces the button adds nothing.
TEST_F(ForcesRowTest, AddThroughThePopup)
{
    Click("addforce");
    Click("Vortex");
    ASSERT_EQ(Motion()->force_count, 1u);
    EXPECT_EQ(Motion()->forces[0].type, (uint32_t)gmr_force_vortex);
    EXPECT_NE(Motion()->forces[0].graph_set, gmr_INVALID);
    EXPECT_TRUE(LastEntrySays("Vortex force added")) << LastEntry().description.c_str();

    ASSERT_NE(gmr_AddEmitterForce(emitter, gmr_force_noise), nullptr);
    const uint32_t entries = Entries();
    Click("addforce");
    Click("Noise");
    EXPECT_EQ(Motion()->force_count, 2u) << "a second Noise force is refused";
    EXPECT_EQ(Entries(), entries);

    while (Motion()->force_count < gmr_MAX_FORCES) ASSERT_NE(gmr_AddEmitterForce(emitter, gmr_force_wind), nullptr);
    Click("addforce");
    EXPECT_EQ(GImGui->OpenPopupStack.Size, 0) << "a full list opens no popup";
    EXPECT_EQ(Motion()->force_count, (uint32_t)gmr_MAX_FORCES);
}

// Mute flips only bit 0 and records which way it went; the force keeps everything else.
TEST_F(ForcesRowTest, MuteTogglesTheActiveBit)
{
    gmr_emitter_force *force = gmr_AddEmitterForce(emitter, gmr_force_attract);
    ASSERT_NE(force, nullptr);
    force->flags |= 0x6u; // bits the row must leave alone
    const gmr_emitter_force before = *force;
    Click("toggleforce 0");
    EXPECT_EQ(force->flags, before.flags ^ 1u);
    EXPECT_TRUE(LastEntrySays(before.flags & 1u ? "Attract force muted" : "Attract force unmuted"));
    Click("toggleforce 0");
    EXPECT_EQ(force->flags, before.flags);
    EXPECT_EQ(force->strength, before.strength);
    EXPECT_EQ(force->graph_set, before.graph_set);
}

// Deleting removes the pressed force, records it, and closes a force profile the graph editor
// shows even when it belongs to another force.
TEST_F(ForcesRowTest, DeleteClosesAShownForceProfile)
{
    ASSERT_NE(gmr_AddEmitterForce(emitter, gmr_force_wind), nullptr);
    ASSERT_NE(gmr_AddEmitterForce(emitter, gmr_force_shockwave), nullptr);
    ASSERT_NE(gmr_AddEmitterForce(emitter, gmr_force_vortex), nullptr);
    editor->OpenGraph(gmr_graph_force_wave, Motion()->forces[2].graph_set, 0, 1, 0);
    ASSERT_NE(editor->current_graph, nullptr);

    Click("deleteforce 1");
    ASSERT_EQ(Motion()->force_count, 2u);
    EXPECT_EQ(Motion()->forces[0].type, (uint32_t)gmr_force_wind);
    EXPECT_EQ(Motion()->forces[1].type, (uint32_t)gmr_force_vortex);
    EXPECT_TRUE(LastEntrySays("Shockwave force deleted"));
    EXPECT_EQ(editor->current_graph, nullptr);
}

// A copied Vortex pasted onto another emitter brings its parameters and a copy of its profile
// curve into the new force's own graph set: editing the copy leaves the source alone.
TEST_F(ForcesRowTest, CopyAndPasteKeepTheirOwnGraphSets)
{
    gmr_emitter_force *source = gmr_AddEmitterForce(emitter, gmr_force_vortex);
    ASSERT_NE(source, nullptr);
    source->strength = 7.5f;
    source->radial_ratio = -3.0f;
    source->axis = {0.0f, 0.0f, 1.0f};
    gmr_graph *source_profile = &gmr_GetGraphSet(library, source->graph_set)->graphs[0];
    scene::SetNodes(source_profile, 0.25f, 0.75f);

    ImRect rect;
    Frame();
    EXPECT_TRUE(Find("pasteforce", &rect));
    Click("copyforce 0");
    ASSERT_TRUE(editor->force_copied);
    EXPECT_EQ(editor->copied_force.graph_set, gmr_INVALID);

    gmr_effect_descriptor *other = AddEmitter(effect, "Other");
    editor->EnsureItemStates(library);
    Click("pasteforce", other);
    ASSERT_EQ(Motion(other)->force_count, 1u);
    gmr_emitter_force *pasted = &Motion(other)->forces[0];
    EXPECT_EQ(pasted->type, (uint32_t)gmr_force_vortex);
    EXPECT_EQ(pasted->strength, 7.5f);
    EXPECT_EQ(pasted->radial_ratio, -3.0f);
    EXPECT_EQ(pasted->axis.z, 1.0f);
    ASSERT_NE(pasted->graph_set, gmr_INVALID);
    EXPECT_NE(pasted->graph_set, source->graph_set);
    gmr_graph *pasted_profile = &gmr_GetGraphSet(library, pasted->graph_set)->graphs[0];
    ASSERT_EQ(pasted_profile->nodes.size(), source_profile->nodes.size());
    EXPECT_EQ(gmr_GetGraphFirstValue(pasted_profile), 0.25f);
    EXPECT_TRUE(LastEntrySays("Vortex force pasted"));

    *gmr_GetGraphFirstValuePtr(pasted_profile) = 9.0f;
    EXPECT_EQ(gmr_GetGraphFirstValue(source_profile), 0.25f);
}

// A copied Noise force pasted onto an emitter with a Noise force asks first, then overwrites that
// force in place (same slot, same graph set) with the emitter's noise settings and graphs.
TEST_F(ForcesRowTest, NoisePasteOverwritesInPlace)
{
    gmr_emitter_force *source = gmr_AddEmitterForce(emitter, gmr_force_noise);
    ASSERT_NE(source, nullptr);
    source->strength = 3.0f;
    gmr_GetEmitterProperties(emitter)->base_noise_step_x = 0.5f;
    gmr_GetEmitterProperties(emitter)->noise_offset_variation = 2.0f;
    Motion()->noise_speed_bias = -0.5f;
    gmr_graph *source_resolution = gmr_GetAttributeGraph(emitter, kNoiseGraphIndexes[0]);
    scene::SetNodes(source_resolution, 4.0f, 4.0f);
    Click("copyforce 0");
    ASSERT_TRUE(editor->copied_force_has_noise);

    gmr_effect_descriptor *other = AddEmitter(effect, "Other");
    editor->EnsureItemStates(library);
    ASSERT_NE(gmr_AddEmitterForce(other, gmr_force_wind), nullptr);
    gmr_emitter_force *existing = gmr_AddEmitterForce(other, gmr_force_noise);
    ASSERT_NE(existing, nullptr);
    const uint32_t own_set = existing->graph_set;

    Click("pasteforce", other);
    EXPECT_EQ(Motion(other)->force_count, 2u) << "overwrite asks first";
    Click("overwritenoiseforceyes", other);
    ASSERT_EQ(Motion(other)->force_count, 2u);
    EXPECT_EQ(existing->type, (uint32_t)gmr_force_noise);
    EXPECT_EQ(existing->strength, 3.0f);
    EXPECT_EQ(existing->graph_set, own_set);
    EXPECT_EQ(gmr_GetEmitterProperties(other)->base_noise_step_x, 0.5f);
    EXPECT_EQ(gmr_GetEmitterProperties(other)->noise_offset_variation, 2.0f);
    EXPECT_EQ(Motion(other)->noise_speed_bias, -0.5f);
    EXPECT_EQ(gmr_GetGraphFirstValue(gmr_GetAttributeGraph(other, kNoiseGraphIndexes[0])), 4.0f);
    EXPECT_TRUE(LastEntrySays("Noise force pasted"));
}

// Paste is refused without a force on the clipboard and with a full list (but for a Noise
// overwrite); add and paste with no room change nothing.
TEST_F(ForcesRowTest, PasteNeedsSomethingAndRoom)
{
    Click("pasteforce");
    EXPECT_EQ(Motion()->force_count, 0u) << "nothing copied";

    ASSERT_NE(gmr_AddEmitterForce(emitter, gmr_force_attract), nullptr);
    Click("copyforce 0");
    while (Motion()->force_count < gmr_MAX_FORCES) ASSERT_NE(gmr_AddEmitterForce(emitter, gmr_force_wind), nullptr);
    const uint32_t entries = Entries();
    Click("pasteforce");
    EXPECT_EQ(Motion()->force_count, (uint32_t)gmr_MAX_FORCES);
    EXPECT_EQ(Entries(), entries);
}

// A Noise force at radius 0 affects every particle: no origin and no profile. The Noise Affects
// slider let go near the middle lands on 0, labelled "Both", and is recorded.
TEST_F(ForcesRowTest, NoiseBody)
{
    gmr_emitter_force *noise = gmr_AddEmitterForce(emitter, gmr_force_noise);
    ASSERT_NE(noise, nullptr);
    noise->radius = 0.0f;
    OpenNode(0);
    Frame(nullptr, true);
    EXPECT_NE(logged.find("Affects every particle"), std::string::npos);
    ImRect rect;
    EXPECT_FALSE(Find("force_origin 0", &rect));
    EXPECT_FALSE(Find("force_profile 0", &rect));

    noise->radius = 2.0f;
    Frame(nullptr, true);
    EXPECT_EQ(logged.find("Affects every particle"), std::string::npos);
    EXPECT_TRUE(Find("force_origin 0", &rect));
    EXPECT_TRUE(Find("force_profile 0", &rect));

    Motion()->noise_speed_bias = 0.6f;
    const uint32_t entries = Entries();
    Click("force_noise_speed_bias 0", nullptr, 75.0f); // the middle of the 150-pixel slider
    EXPECT_LT(std::fabs(Motion()->noise_speed_bias), 0.005f);
    EXPECT_EQ(Motion()->noise_speed_bias, 0.0f);
    EXPECT_EQ(Entries(), entries + 1);
}

TEST(NoiseAffectsLabel, NamesTheBiasRange)
{
    const struct {
        float bias;
        const char *label;
    } cases[] = {{-1.0f, "Direction only"}, {-0.999f, "Direction only"}, {-0.5f, "Direction"}, {0.0f, "Both"},
                 {0.5f, "Speed"}, {0.999f, "Speed only"}, {1.0f, "Speed only"}};
    for (const auto &c : cases) EXPECT_STREQ(NoiseAffectsLabel(c.bias), c.label) << c.bias;
}

// A highlight naming a shown parameter of an open force stores that widget's rectangle; one
// naming a parameter the force does not show falls back to the whole row.
TEST_F(ForcesRowTest, HighlightFindsTheParameter)
{
    ASSERT_NE(gmr_AddEmitterForce(emitter, gmr_force_vortex), nullptr);
    OpenNode(0);
    PropertyKeyEntry &highlight = editor->highlighted_property;
    highlight = {};
    highlight.key_hash = row.key_hash;
    highlight.force_index = 0;
    highlight.force_key_hash = Hash("force_radius");
    Frame();
    ImRect radius;
    ASSERT_TRUE(Find("force_radius 0", &radius));
    ASSERT_TRUE(editor->highlighted_force_rect.valid);
    EXPECT_EQ(editor->highlighted_force_rect.rect.min.y, radius.Min.y);
    EXPECT_EQ(highlight.force_key_hash, Hash("force_radius"));

    highlight.force_key_hash = Hash("force_direction"); // a Wind parameter
    Frame();
    EXPECT_FALSE(editor->highlighted_force_rect.valid);
    EXPECT_EQ(highlight.force_key_hash, 0u);

    highlight.force_key_hash = Hash("force_strength");
    highlight.force_index = 3; // no such force
    Frame();
    EXPECT_EQ(highlight.force_key_hash, 0u);
}

// The search finds force parameters through these entries, and links test the masks.
TEST_F(ForcesRowTest, ForceKeyEntries)
{
    EXPECT_EQ(editor->force_key_map.data.size(), 22u);
    const struct {
        const char *key;
        uint32_t mask;
    } cases[] = {{"force_strength", 31}, {"force_direction", 1}, {"force_origin", 30},
                 {"force_axis", 4},      {"force_shockwave_speed", 8}, {"force_motion_randomness_resolution", 16}};
    for (const auto &c : cases) {
        const ForceKeyEntry *entry = editor->force_key_map.get_by_name(c.key);
        ASSERT_NE(entry, nullptr) << c.key;
        EXPECT_EQ(entry->force_type_mask, c.mask) << c.key;
        EXPECT_EQ(entry->key_hash, Hash(c.key)) << c.key;
        EXPECT_STREQ(entry->key.c_str(), c.key);
    }
    EXPECT_STREQ(editor->force_key_map.get_by_name("force_noise_algorithm")->search_words.c_str(),
                 "force noise algorithm simplex curl value white perlin");
}

} // namespace

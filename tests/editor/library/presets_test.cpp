// The preset library: loading it from the resources package, the menus it enables, the hover
// preview's restarts and placement, and the two ways a preset is copied into the open library.

#include <imgui.h>

#include <string>
#include <vector>

#include "editor/library/presets.h"
#include "editor/files/resources.h"
#include "editor/ui/imgui_adapter.h"
#include "files_test_support.h"
#include "presets_fixture.h"
#include "text_composer.h"

using edit_actions::Record;

namespace {

// Adds a probe that the menu tests share: one menu draw gets a frame and window of its own, so the
// disabled flag that is read back can come from that draw alone.
class PresetsTest : public PresetsFixture
{
protected:
    // Whether the last item the call drew in a frame of its own was disabled.
    template <typename Draw> bool DrawnDisabled(Draw draw)
    {
        ImGui::NewFrame();
        ImGui::Begin("menus");
        draw();
        // This has to be read before End, which puts back the last item data of the enclosing
        // window and so loses the item that draw submitted.
        const bool disabled = (ImGui::GetCurrentContext()->LastItemData.InFlags & ImGuiItemFlags_Disabled) != 0;
        ImGui::End();
        // EndFrame closes the frame without building draw data. A frame left open here would trip
        // the next NewFrame, and some tests call this helper twice.
        ImGui::EndFrame();
        return disabled;
    }
};

TEST_F(PresetsTest, LoadingAnswersFalseForAMissingOrEmptyEntryAndLeavesNoLibrary)
{
    const std::string without = folder_.file("without.pkg"), empty = folder_.file("empty.pkg");
    // A well-formed package whose single entry is something else, so this load fails on the
    // missing entry and not on a broken file. The same buffer is then refilled with a package
    // whose preset entry exists but holds no bytes.
    std::vector<uint8_t> image = text_composer::Package("", {{"docs/about.md", "text"}});
    WriteBytes(without, image.data(), image.size());
    image = text_composer::Package("", {{gmr_editor::kPresetLibraryEntry, ""}});
    WriteBytes(empty, image.data(), image.size());
    const std::string missing = folder_.file("missing.pkg");
    for (const std::string &path : {missing, without, empty}) {
        SCOPED_TRACE(path);
        // The package is closed before the path changes, so a round cannot be answered from the
        // one opened in the round before.
        gmr_editor::CloseResourcesPackage();
        gmr_editor::SetResourcesPackagePath(path.c_str());
        EXPECT_FALSE(editor->LoadPresetLibraries());
        EXPECT_EQ(editor->preset_library, nullptr);
    }
    // Nothing reads the missing library: the menus that list it are disabled.
    EXPECT_TRUE(DrawnDisabled([&] { editor->DrawPresetEffectMenu("Add Effect", true, true, false, nullptr); }));
    EXPECT_TRUE(DrawnDisabled([&] { editor->DrawPresetEmitterMenu("Add Emitter", true, false, nullptr); }));
}

TEST_F(PresetsTest, TheBuiltPackageHoldsTheCategoriesThePreviewFramesByName)
{
    LoadBuiltPresets();
    std::vector<std::string> categories;
    for (uint32_t i = 0; i < editor->preset_library->effects.size(); ++i)
        categories.push_back(editor->preset_library->effects[i]->name.c_str());
    for (const char *name : {"Trails", "Flares", "Basic", "Fire", "Paths", "Ribbons"}) {
        // The EXPECT reports a missing category by name, and the ASSERT after it stops the test
        // before the null category is dereferenced for its children.
        EXPECT_NE(std::find(categories.begin(), categories.end(), name), categories.end()) << name;
        ASSERT_NE(Category(name), nullptr);
        EXPECT_GT(Category(name)->children.size(), 0u) << name << " has presets";
    }
    // These names matter to the placement of ribbons: Spiral and Rising ribbons share one
    // position, Ripples has another, and a different name gets the fallback that the row called
    // Other checks. A renamed preset would move in the preview without an error.
    for (const char *name : {"Spiral", "Rising ribbons", "Ripples"}) EXPECT_NE(Preset("Ribbons", name), nullptr) << name;
    EXPECT_EQ(editor->preset_library->modified, 0);
    // Counterpart of the missing-library test: the same call with the same arguments is enabled
    // once a library is loaded.
    EXPECT_FALSE(DrawnDisabled([&] { editor->DrawPresetEffectMenu("Add Effect", true, true, false, nullptr); }));
}

TEST_F(PresetsTest, HoveringRestartsThePreviewOnlyForAnotherPresetAndPlaysItAlone)
{
    LoadBuiltPresets();
    gmr_effect_descriptor *basic = Category("Basic");
    ASSERT_NE(basic, nullptr);
    ASSERT_GE(basic->children.size(), 2u);
    gmr_effect_descriptor *first = basic->children[0], *second = basic->children[1];
    gmr_stage *stage = editor->preset_stage;
    // Answers the age of the one active effect, or -1 when there are none or several. Each
    // comparison of ages below therefore also checks that a single effect is on the stage.
    auto age = [&] {
        uint32_t count = 0;
        gmr_effect_list_entry *active = gmr_GetStageActiveEffects(stage, &count);
        return count == 1 ? stage->effect_states.data[active[0].index].age : -1.0f;
    };

    editor->StartPresetPreview(basic, first);
    EXPECT_EQ(editor->hovered_preset, first);
    EXPECT_TRUE(first->state_flags & gmr_state_enabled);
    EXPECT_FALSE(second->state_flags & gmr_state_enabled) << "the preset plays alone";
    for (int i = 0; i < 6; ++i) gmr_UpdateStage(stage, editor->ms_per_update);
    // The age must be above 0 here, or the next check could not tell an effect that kept playing
    // from one that was restarted.
    const float played = age();
    EXPECT_GT(played, 0.0f);

    editor->StartPresetPreview(basic, first);
    // Exact equality holds because no update runs between the two readings. A restart would give 0
    // instead.
    EXPECT_EQ(age(), played) << "the same preset keeps playing";

    editor->StartPresetPreview(basic, second);
    EXPECT_EQ(editor->hovered_preset, second);
    // An age of 0 means the second preset was started afresh and the first one is gone; with both
    // still listed the lambda would answer -1.
    EXPECT_EQ(age(), 0.0f);
    EXPECT_TRUE(second->state_flags & gmr_state_enabled);
    EXPECT_FALSE(first->state_flags & gmr_state_enabled);
}

TEST_F(PresetsTest, ThePreviewPlacesEachCategoryAlongTheCameraRay)
{
    // The camera has a different value on each axis, so the table shows where it is used. Trails
    // and Flares keep its x and y of 1 and 2, with z at 3 + 5 = 8 and 3 + 1.5 = 4.5. The other
    // rows do not carry that x and y, and a category that is not recognised gets the ray itself.
    const gmr_vec3 camera{1.0f, 2.0f, 3.0f}, ray{0.0f, 0.0f, 1.0f};
    struct Case {
        const char *category, *preset;
        gmr_vec3 expected;
    } cases[] = {
        {"Trails", "Comet", {1.0f, 2.0f, 8.0f}},
        {"Flares", "Glow", {1.0f, 2.0f, 4.5f}},
        {"Basic", "Fountain", {0.0f, 0.0f, 3.0f}},
        {"Fire", "Flames", {0.0f, -0.6f, 1.5f}},
        {"Paths", "Drift", {0.0f, -1.5f, 5.0f}},
        {"Ribbons", "Spiral", {-2.0f, -4.0f, 10.0f}},
        {"Ribbons", "Rising ribbons", {-2.0f, -4.0f, 10.0f}},
        {"Ribbons", "Ripples", {-4.0f, -2.0f, 10.0f}},
        {"Ribbons", "Other", {-4.0f, 0.0f, 10.0f}},
        {"trails", "lower case is another category", {0.0f, 0.0f, 1.0f}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.category) + " / " + c.preset);
        const gmr_vec3 at = gmr_editor::PresetPreviewPosition(c.category, c.preset, camera, ray);
        EXPECT_FLOAT_EQ(at.x, c.expected.x);
        EXPECT_FLOAT_EQ(at.y, c.expected.y);
        EXPECT_FLOAT_EQ(at.z, c.expected.z);
    }
    // Trails loop around the centre of the 256 x 256 target, well inside it; every other category
    // looks through it.
    const kiln_vec2 start = gmr_editor::PresetScreenPoint("Trails", 0.0);
    // At time 0 the point is 40 to the right of the centre at 128 and 80 above it, since screen y
    // grows downwards.
    EXPECT_FLOAT_EQ(start.x, 168.0f);
    EXPECT_FLOAT_EQ(start.y, 48.0f);
    // Samples 20 seconds in steps of 0.01, about 2000 points. The bounds 48 and 208 are 128 minus
    // and plus 80, so the starting y of 48 already lies on the edge. ASSERT ends the loop at the
    // first point outside instead of reporting hundreds.
    for (double t = 0.0; t < 20.0; t += 0.01) {
        const kiln_vec2 at = gmr_editor::PresetScreenPoint("Trails", t);
        ASSERT_TRUE(at.x >= 48.0f && at.x <= 208.0f && at.y >= 48.0f && at.y <= 208.0f) << t << ": " << at.x << ", " << at.y;
    }
    const kiln_vec2 centre = gmr_editor::PresetScreenPoint("Fire", 3.0);
    EXPECT_FLOAT_EQ(centre.x, 128.0f);
    EXPECT_FLOAT_EQ(centre.y, 128.0f);
}

TEST_F(PresetsTest, AddAsNewEffectGoesIntoTheSelectedFolderOrToTheTopLevelWithItsOwnGpuGraphs)
{
    LoadBuiltPresets();
    gmr_effect_descriptor *preset = Preset("Fire", "Flames");
    ASSERT_NE(preset, nullptr);
    // The rows run in order on one library, and the expected names depend on that. Names are made
    // unique within the list that receives the effect: the folder's first addition is again "New
    // Effect" although the top level has one, and the second addition to either list gets ".1".
    // The third row asks for a folder while an effect is selected, and lands at the top level.
    struct Case {
        const char *name;
        gmr_effect_descriptor *selection;
        bool into_folder;
        bool lands_in_folder;
        const char *new_name;
    } cases[] = {
        {"window menu", folder, false, false, "New Effect"},
        {"folder menu", folder, true, true, "New Effect"},
        {"folder menu on an effect", effect, true, false, "New Effect.1"},
        {"folder menu again", folder, true, true, "New Effect.1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Select(c.selection);
        // Reset so that a flag left by an earlier round cannot satisfy the check after the add.
        if (gmr_editor::ItemEditorState *state = StateOf(folder)) state->tree_force_open = false;
        gmr_RebuildGPUEmitterGraphs();
        gmr_effect_descriptor *made = editor->AddPresetAsNewEffect(preset, c.into_folder, nullptr);
        ASSERT_NE(made, nullptr);
        const gmr_vector<gmr_effect_descriptor *> &list = c.lands_in_folder ? folder->children : library->effects;
        EXPECT_EQ(list[list.size() - 1], made) << "appended at the end";
        EXPECT_STREQ(made->name.c_str(), c.new_name);
        EXPECT_EQ(editor->tree_selection, made);
        EXPECT_EQ(editor->selected_effect, made);
        if (c.lands_in_folder) {
            EXPECT_TRUE(StateOf(folder)->tree_force_open);
        }
        // The preset is not added bare: a new effect is made around it, and the copy is its single
        // child.
        ASSERT_EQ(made->children.size(), 1u);
        gmr_effect_descriptor *copy = made->children[0];
        EXPECT_STREQ(copy->name.c_str(), "Flames");
        EXPECT_EQ(copy->library, library);
        // The copy's GPU graphs are records of its own: editing it leaves the preset alone.
        EXPECT_NE(copy->gpu_graph_index, preset->gpu_graph_index);
        // Needed beside the check above, because an invalid index would also differ from the
        // preset's and pass it.
        EXPECT_NE(copy->gpu_graph_index, (uint32_t)gmr_INVALID);
        EXPECT_EQ(gmr_GetEmitterProperties(copy)->image_hash, editor->default_shape_hash) << "the default shape";
        // The shape pointer must come from the open library's own shapes, not from those of the
        // preset library the copy was made from.
        EXPECT_EQ(copy->shape, library->shapes.get(editor->default_shape_hash));
        EXPECT_EQ(library->modified, 1);
    }
    EXPECT_TRUE(edit_actions::records.empty()) << "a new effect's history starts at its first revision";
}

TEST_F(PresetsTest, AddEmitterAppendsToTheSelectedEffectWithAnAddedEntry)
{
    LoadBuiltPresets();
    // Both selections are children of the same effect. The new item is added beside them, not
    // beneath them, and the last column is the kind its history entry should carry.
    struct Case {
        gmr_effect_descriptor *selection;
        const char *category, *preset;
        const char *kind;
    } cases[] = {
        {emitter, "Basic", "Sparkle", "emitter"},
        {ribbon, "Ribbons", "Spiral", "ribbon"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.preset);
        edit_actions::records.clear();
        Select(c.selection);
        // The old count is also the index of the appended item, which is how the copy is found
        // below.
        const uint32_t before = effect->children.size();
        ASSERT_EQ(editor->AddPresetEmitter(Preset(c.category, c.preset), nullptr), 1);
        ASSERT_EQ(effect->children.size(), before + 1);
        gmr_effect_descriptor *copy = effect->children[before];
        EXPECT_STREQ(copy->name.c_str(), c.preset);
        EXPECT_EQ(editor->tree_selection, copy);
        ASSERT_EQ(edit_actions::records.size(), 1u);
        const Record &record = edit_actions::records[0];
        // The entry is filed under the effect that received the copy, while the item field names
        // the copy itself.
        EXPECT_EQ(record.effect, "Sparks");
        EXPECT_EQ(record.item, c.preset);
        EXPECT_EQ(record.key, "hidden");
        EXPECT_EQ(record.label, "added");
        EXPECT_EQ(record.suffix, c.kind);
    }
    // A folder row gives an emitter no place, and without a selected effect there is none either:
    // nothing changes, and a copy made for nothing is freed (the shut-down's leak report).
    const uint32_t top = library->effects.size(), children = effect->children.size();
    // The cast gives both list elements the same type; with a bare nullptr the type of the list
    // could not be deduced.
    for (gmr_effect_descriptor *selection : {folder, (gmr_effect_descriptor *)nullptr}) {
        edit_actions::records.clear();
        Select(selection);
        EXPECT_EQ(editor->AddPresetEmitter(Preset("Basic", "Sparkle"), nullptr), 0);
        EXPECT_EQ(library->effects.size(), top);
        EXPECT_EQ(effect->children.size(), children);
        EXPECT_EQ(folder->children.size(), 1u);
        EXPECT_TRUE(edit_actions::records.empty());
    }
}

} // namespace

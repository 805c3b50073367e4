// Links to properties: the reason table, opening a row by its key (hidden elements explained by
// one notification, visible rows highlighted, data keys through their aliases) and the links to
// one parameter of one force.

#include "property_table_fixture.h"

using property_fixture::Hash;
using property_fixture::PropertyWindowTest;

namespace {

class PropertyLinksTest : public PropertyWindowTest
{
protected:
    void SetUp() override
    {
        PropertyWindowTest::SetUp();
        Frame(); // both windows exist; the tests' own has the focus
        ImGui::FocusWindow(ImGui::FindWindowByName("Other"));
        gmr_emitter_motion_properties *motion = gmr_GetEmitterMotionProperties(emitter);
        ASSERT_NE(motion, nullptr);
        motion->force_count = 2;
        motion->forces[0].type = 0;
        motion->forces[1].type = 2;
    }

    std::string Focused()
    {
        ImGuiWindow *window = GImGui->NavWindow;
        return window ? window->Name : "";
    }
    std::string LastBody()
    {
        const gmr_vector<gmr_editor::Notification> &list = editor->notifications;
        return list.size() ? std::string(list.data[list.size() - 1].body.data) : std::string();
    }
    const char *Reason(uint32_t index) { return editor->property_reasons[index].reason.c_str(); }
};

} // namespace

TEST_F(PropertyLinksTest, TheReasonTableHoldsFortyEntriesWithTheirFixingKeys)
{
    ASSERT_EQ(editor->property_reasons.size(), 40u);
    struct Case {
        uint32_t index;
        const char *reason_start, *fixing_key;
    } cases[] = {
        {0, "N/A, if you're seeing this", ""},
        {2, "you must select an emitter in the library list first.", ""},
        {10, "the emitter must have the Spawn on Grid option set.", "spawn_on_grid"},
        {13, "the emitter must be a Line emission type.", "emission_type"},
        {14, "the emitter must be a Line or Path emission type.", "emission_type"},
        {19, "the emitter must have Free Align or Align to Vector", "billboarding"},
        {29, "the ribbon generation type must be set to Fixed Angle", "r_ribbon_generation_type"},
        {30, "", ""},
        {31, "the color ramp must have Use Sinusoidal", "sinusoidal_generation"},
        {35, "the emitter must have a noise algorithm other than None selected.", "r_noise_algorithm"},
        // The ribbon's own reasons: a link to a hidden noise, lag or morph row says which switch shows it.
        {36, "the ribbon must have Enable Path Morphing checked", "r_path_morph"},
        {37, "the ribbon must have Enable Noise checked", "r_noise_enable"},
        {38, "the ribbon must have Enable Lag checked", "r_lag_enable"},
        {39, "the ribbon must have Relative Position checked", "r_relative_position"},
    };
    for (const Case &c : cases) {
        const gmr_editor::PropertyReason &reason = editor->property_reasons[c.index];
        EXPECT_EQ(std::string(reason.reason.c_str()).rfind(c.reason_start, 0), 0u) << c.index;
        EXPECT_STREQ(reason.fixing_key.c_str(), c.fixing_key) << c.index;
        if (reason.reason.length()) {
            EXPECT_EQ(reason.reason.size, strlen(reason.reason.c_str()) + 1) << c.index;
        }
    }
    EXPECT_STREQ(editor->property_reasons[19].reason.c_str(),
                 "the emitter must have Free Align or Align to Vector set under the Particle Rotation and Alignment "
                 "properties. ");
}

// What a link does by what it names and what is selected: an unknown key nothing at all; the first
// hidden level one notification saying why; a visible row the highlight, with the Properties
// window brought forward.
TEST_F(PropertyLinksTest, OpeningByKeyExplainsTheFirstHiddenLevelOrHighlightsTheRow)
{
    enum Selected { effect_only, particle, ribbon_emitter, nothing };
    struct Case {
        const char *key;
        Selected selected;
        const char *format; // null: no notification
        uint32_t reason;
        const char *highlighted; // the row whose highlight starts; null none
        const char *linked_key;  // the key the notification offers to open; null none
    } cases[] = {
        {"no_such_key", effect_only, nullptr, 0, nullptr, nullptr},
        {"emitter_glow", effect_only, gmr_editor::kHiddenGroupFormat, 2, nullptr, nullptr},
        {"ribbon_glow", particle, gmr_editor::kHiddenGroupFormat, 4, nullptr, nullptr},
        {"effect_alpha", nothing, gmr_editor::kHiddenGroupFormat, 1, nullptr, nullptr},
        {"shut_row", particle, gmr_editor::kHiddenSectionFormat, 3, nullptr, nullptr},
        {"hidden_row", effect_only, gmr_editor::kHiddenRowFormat, 10, nullptr, "spawn_on_grid"},
        {"quiet_row", effect_only, gmr_editor::kHiddenRowFormat, 37, nullptr, nullptr},
        {"effect_gamma", effect_only, nullptr, 0, "effect_gamma", nullptr},
        {"emitter_glow", particle, nullptr, 0, "emitter_glow", nullptr},
        // Data keys whose row has another key reach it through the aliases.
        {"base_width", particle, nullptr, 0, "base_size", nullptr},
        {"draw_order_by_depth", effect_only, nullptr, 0, "draw_order", nullptr},
    };
    for (const Case &c : cases) {
        Select(c.selected == particle ? emitter : c.selected == ribbon_emitter ? ribbon : nullptr);
        if (c.selected == nothing) editor->selected_effect = nullptr;
        else editor->selected_effect = effect;
        ImGui::FocusWindow(ImGui::FindWindowByName("Other"));
        for (gmr_editor::Notification &n : editor->notifications) gmr__stream_free(&n.body);
        editor->notifications.current_size = 0;
        gmr_editor::PropertyKeyEntry before{};
        before.key_hash = 77;
        editor->highlighted_property = before;

        editor->OpenPropertyByKey(c.key, -1, nullptr);
        EXPECT_EQ(editor->notifications.size(), c.format ? 1u : 0u) << c.key;
        if (c.format) {
            char expected[512];
            snprintf(expected, sizeof(expected), c.format, Reason(c.reason));
            EXPECT_EQ(LastBody(), expected) << c.key;
            EXPECT_STREQ(editor->notifications.data[0].title.c_str(), gmr_editor::kUnableToOpenPropertyTitle);
            EXPECT_EQ(editor->notifications.data[0].property_entry.key_hash, c.linked_key ? Hash(c.linked_key) : 0u)
                << c.key;
        }
        const gmr_editor::PropertyKeyEntry &highlight = editor->highlighted_property;
        if (c.highlighted) {
            const gmr_editor::PropertyKeyEntry *entry = editor->property_key_map.get(Hash(c.highlighted));
            ASSERT_NE(entry, nullptr);
            EXPECT_EQ(memcmp(&highlight, entry, sizeof(highlight)), 0) << c.key << ": a fresh copy of the row's entry";
        } else {
            EXPECT_EQ(highlight.key_hash, 77u) << c.key << ": the highlight is left as it was";
        }
        EXPECT_EQ(Focused(), strcmp(c.key, "no_such_key") == 0 ? "Other" : gmr_editor::kPropertiesWindowTitle) << c.key;
    }
}

// A force parameter is highlighted inside the Forces row only for a force the selected particle
// emitter has, of a type the parameter applies to; the row opens either way.
TEST_F(PropertyLinksTest, ForceParametersHighlightOnlyForAMatchingForce)
{
    struct Case {
        gmr_effect_descriptor *selected;
        int32_t force_index;
        const char *force_key;
        bool parameter;
    } cases[] = {
        {emitter, 0, "force_strength", true},  {emitter, 1, "force_strength", true},
        {emitter, 1, "force_radius", true},    {emitter, 0, "force_radius", false},
        {emitter, 2, "force_strength", false}, {emitter, -1, "force_strength", false},
        {emitter, 0, "unknown_key", false},    {emitter, 0, nullptr, false},
    };
    for (const Case &c : cases) {
        Select(c.selected);
        editor->highlighted_property = {};
        editor->OpenPropertyByKey("emitter_forces", c.force_index, c.force_key);
        const gmr_editor::PropertyKeyEntry &highlight = editor->highlighted_property;
        EXPECT_EQ(highlight.key_hash, Hash("emitter_forces")) << c.force_index;
        EXPECT_EQ(highlight.force_key_hash, c.parameter ? Hash(c.force_key) : 0u) << c.force_index;
        EXPECT_EQ(highlight.force_index, c.parameter ? (uint32_t)c.force_index : 0u) << c.force_index;
    }
}

TEST_F(PropertyLinksTest, ForceLinksNeedThePrefixDigitsAColonAndAKnownKey)
{
    Select(emitter);
    struct Case {
        const char *link;
        bool handled;
        uint64_t force_key_hash; // of the highlight after the link
        uint32_t force_index;
    } cases[] = {
        {"emitter_forces:1:force_strength", true, Hash("force_strength"), 1},
        {"emitter_forces:0:force_radius", true, 0, 0}, // force 0 is of another type: the row alone
        {"emitter_forces:-1:force_strength", true, 0, 0},
        {"emitter_forces:4294967296:force_strength", true, 0, 0},
        {"emitter_forces:x:force_strength", false, 0, 0},
        {"emitter_forces:1force_strength", false, 0, 0},
        {"emitter_forces::force_strength", false, 0, 0},
        {"emitter_forces:1:unknown_key", false, 0, 0},
        {"emitter_forces:1:", false, 0, 0},
        {"emitter_force:1:force_strength", false, 0, 0},
        {"force_strength", false, 0, 0},
    };
    for (const Case &c : cases) {
        editor->highlighted_property = {};
        EXPECT_EQ(editor->OpenForceLink(c.link), c.handled) << c.link;
        const gmr_editor::PropertyKeyEntry &highlight = editor->highlighted_property;
        EXPECT_EQ(highlight.key_hash, c.handled ? Hash("emitter_forces") : 0u) << c.link;
        EXPECT_EQ(highlight.force_key_hash, c.force_key_hash) << c.link;
        EXPECT_EQ(highlight.force_index, c.force_index) << c.link;
    }
}

TEST_F(PropertyLinksTest, AliasesCopyTheirRowsEntryAndSkipRowsTheTablesLack)
{
    const gmr_editor::PropertyKeyEntry *alias = editor->property_link_aliases.get_by_name("base_height");
    ASSERT_NE(alias, nullptr);
    EXPECT_EQ(memcmp(alias, editor->property_key_map.get(Hash("base_size")), sizeof(*alias)), 0);
    EXPECT_NE(editor->property_link_aliases.get_by_name("guaranteed_draw_order"), nullptr);
    // The key map without "draw_order": its three aliases are not registered.
    editor->property_link_aliases.free();
    editor->property_key_map.remove(Hash("draw_order"));
    editor->RegisterPropertyLinkAliases();
    EXPECT_EQ(editor->property_link_aliases.get_by_name("draw_order_by_age"), nullptr);
    EXPECT_EQ(editor->property_link_aliases.size(), 3u);
}

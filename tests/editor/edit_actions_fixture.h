// The edit actions' fixture: the selection fixture's library (Sparks: Spray, Trail; Smoke: Puff;
// Folder: Inner: Glow) with the history's recorders replaced by lists of what they were asked to
// record, and selection as a row click makes it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/shell/main_menu.h"
#include "selection_fixture.h"

namespace edit_actions {

struct Record {
    std::string effect, item, key, label, suffix;
};
inline std::vector<Record> records;
inline std::vector<std::string> moves;

inline std::string NameOf(const gmr_effect_descriptor *item) { return item ? item->name.c_str() : ""; }

class EditActionsTest : public SelectionTest
{
protected:
    void SetUp() override
    {
        SelectionTest::SetUp();
        records.clear();
        moves.clear();
        gmr_editor::test_seams.record_item_property_change = [](gmr_editor::Editor &, gmr_effect_descriptor *effect,
                                                                  gmr_effect_descriptor *item, const char *key,
                                                                  const char *label, const char *suffix) {
            records.push_back({NameOf(effect), NameOf(item), key, label, suffix});
        };
        gmr_editor::test_seams.record_property_change = [](gmr_editor::Editor &, gmr_effect_descriptor *item,
                                                             const char *key, const char *label, const char *suffix) {
            records.push_back({"", NameOf(item), key, label, suffix});
        };
        gmr_editor::test_seams.record_item_moved = [](gmr_editor::Editor &, gmr_effect_descriptor *item) {
            moves.push_back(NameOf(item));
        };
    }

    // Selects as a click on the item's row does: the item, its effect and its emitter.
    void Select(gmr_effect_descriptor *item)
    {
        editor->action_latch = false;
        if (!item) {
            editor->ClearSelection();
            return;
        }
        if (item->type == gmr_descriptor_particle_emitter || item->type == gmr_descriptor_ribbon_emitter)
            editor->SelectEffectItem(item, item->parent);
        else if (item->type == gmr_descriptor_effect)
            editor->SelectEffect(gmr_GetRootEffect(item));
        editor->tree_selection = item;
    }

    std::vector<std::string> Names(const gmr_vector<gmr_effect_descriptor *> &list)
    {
        std::vector<std::string> names;
        for (uint32_t i = 0; i < list.size(); ++i)
            if (!gmr_IsMarkedRemoved(list[i])) names.push_back(list[i]->name.c_str());
        return names;
    }
    gmr_animation_settings &Animation(const gmr_effect_descriptor *of) { return library->animation_settings[of->animation_settings]; }
    gmr_sprite_data_settings &SpriteData(const gmr_effect_descriptor *of)
    {
        return library->sprite_data_settings[of->sprite_data_settings];
    }
};

} // namespace edit_actions

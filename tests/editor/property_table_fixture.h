// A small property table of the tests' own in place of the editor's, over the selection tests'
// library, drawn by the real Properties window in a headless Dear ImGui frame. Its rows edit the
// first node of a graph of their item and log every call, so a test sees what was drawn, where,
// and which records became history entries.
//
//   group 0 "Effect Group"    effect   sections "First##treenode" (effect_alpha, draw_order,
//                                      effect_beta), "Second##treenode" (effect_gamma,
//                                      hidden_row: hidden, reason 10; quiet_row: hidden, reason 37)
//   group 1 "Effect Closing"  effect   one section, tree node byte set (effect_delta); applies
//                                      the effect's records
//   group 2 "Emitter Group"   particle "Spray##treenode" (emitter_glow, base_size, spawn_on_grid,
//                                      emitter_forces), "Shut##treenode" hidden, reason 3
//                                      (shut_row); applies the emitter's records
//   group 3 "Ribbon Group"    ribbon   "Trail##treenode" (ribbon_glow); applies the path records
#pragma once

#include <imgui.h>

#include <string>
#include <vector>

#include <xxhash.h>

#include "editor/library/history_snapshots.h"
#include "editor/ui/imgui_adapter.h"
#include "editor/ui/item_registry.h"
#include "editor/properties/properties_window.h"
#include "selection_fixture.h"
#include "editor_icons.h"

namespace property_fixture {

using gmr_editor::Editor;
using gmr_editor::PropertyChangeList;
using gmr_editor::PropertyRect;
using gmr_editor::PropertyRow;

struct DrawnRow {
    std::string key;
    bool in_search_results;
};

// What the rows did in the frames since the test last cleared it, and the row that pushes a
// change record on its next drawing (its key hash; 0 none).
inline std::vector<DrawnRow> drawn_rows;
inline uint64_t push_from_row = 0;

inline uint64_t Hash(const char *key) { return XXH64(key, strlen(key), 0); }

inline gmr_effect_descriptor *ItemOf(const PropertyRow *row, gmr_effect_descriptor *effect,
                                     gmr_effect_descriptor *emitter)
{
    return row->category == gmr_editor::property_category_effect ? effect : emitter;
}

// A drag on the first node of the row's graph; a pushing row moves the node by one and reports it.
inline PropertyRect GraphRow(PropertyRow *row, Editor *, gmr_effect_descriptor *effect, gmr_effect_descriptor *emitter,
                             PropertyChangeList *changes, uint64_t)
{
    drawn_rows.push_back({row->key.c_str(), row->in_search_results != 0});
    gmr_graph *graph = gmr_editor::ItemGraphOfType(ItemOf(row, effect, emitter), row->graph_type);
    std::string label = std::string(row->key.c_str()) + (row->in_search_results ? "##search" : "");
    float value = graph ? graph->nodes[0].value : 0.0f;
    ImGui::SetNextItemWidth(150.0f);
    ImGui::DragFloat(label.c_str(), &value);
    const PropertyRect rect{ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
    if (push_from_row == row->key_hash && graph) {
        push_from_row = 0;
        graph->nodes[0].value += 1.0f;
        gmr_editor::PushPropertyChange(changes, gmr_editor::property_change_first_node, row->graph_type,
                                       &graph->nodes[0], true, 0);
    }
    return rect;
}

inline bool Hidden(Editor *, gmr_effect_descriptor *, gmr_effect_descriptor *, uint64_t) { return false; }
inline bool EffectSelected(Editor *, gmr_effect_descriptor *effect, gmr_effect_descriptor *, uint64_t)
{
    return effect != nullptr;
}
inline bool ParticleSelected(Editor *, gmr_effect_descriptor *, gmr_effect_descriptor *emitter, uint64_t)
{
    return emitter && emitter->type == gmr_descriptor_particle_emitter;
}
inline bool RibbonSelected(Editor *, gmr_effect_descriptor *, gmr_effect_descriptor *emitter, uint64_t)
{
    return emitter && emitter->type == gmr_descriptor_ribbon_emitter;
}
inline void CopyNothing(PropertyRow *, gmr_stream *, Editor *, gmr_effect_descriptor *, gmr_effect_descriptor *,
                        gmr_effect_descriptor *, gmr_effect_descriptor *)
{
}

struct RowSpec {
    const char *key;
    const char *words;
    uint32_t graph_type;
    gmr_editor::PropertyVisibilityFn visible;
    uint32_t reason;
    bool copied;
};

class PropertyWindowTest : public SelectionTest
{
protected:
    ImGuiWindow *other_window = nullptr;

    void SetUp() override
    {
        SelectionTest::SetUp();
        drawn_rows.clear();
        push_from_row = 0;
        gmr_editor::EnableItemRegistry(true);
        // The window where the test puts it, not in a pane.
        editor->layout.nodes.clear();
        // The rows' graphs carry their types, as a library's do.
        for (uint32_t type : {gmr_graph_base_amount, gmr_graph_base_width})
            if (gmr_graph *graph = EmitterGraph(emitter, type)) graph->type = type;
        if (gmr_graph *graph = EmitterGraph(ribbon, gmr_graph_base_width)) graph->type = gmr_graph_base_width;
        BuildTable();
        editor->BuildPropertyReasons();
        editor->RegisterPropertyLinkAliases();
        editor->tree_selection = effect;
        ASSERT_TRUE(editor->SelectEffect(effect));
    }

    void TearDown() override
    {
        gmr_editor::EnableItemRegistry(false);
        SelectionTest::TearDown();
    }

    gmr_editor::PropertySection *AddSection(gmr_editor::PropertyGroup *group, const char *name,
                                            gmr_editor::PropertyVisibilityFn visible, uint32_t reason,
                                            uint32_t category, std::initializer_list<RowSpec> rows)
    {
        gmr_editor::PropertySection section{};
        section.name.set(name);
        section.visible = visible;
        section.reason = reason;
        section.copy = gmr_editor::CollectSectionRows;
        section.tree_node = 1;
        gmr_editor::PropertySection *stored = group->sections.push_back(section);
        for (const RowSpec &spec : rows)
            stored->rows.push_back(gmr_editor::MakePropertyRow(spec.key, category, spec.graph_type, spec.words, GraphRow,
                                                               spec.visible, spec.reason,
                                                               spec.copied ? CopyNothing : nullptr, 1));
        return stored;
    }
    gmr_editor::PropertyGroup *AddGroup(const char *name, uint32_t owner_kind, gmr_editor::PropertyVisibilityFn visible,
                                        uint32_t reason, gmr_editor::PropertyRowDrawFn draw)
    {
        gmr_editor::PropertyGroup group{};
        group.name.set(name);
        memcpy(group.icon, gmr_editor::kIconEffectGroup, 4);
        group.icon_size = 4;
        group.visible = visible;
        group.reason = reason;
        group.draw = draw;
        group.copy = gmr_editor::CollectGroupRows;
        group.owner_kind = owner_kind;
        return editor->property_groups.push_back(group);
    }

    void BuildTable()
    {
        using gmr_editor::AlwaysVisible;
        const uint32_t amount = gmr_graph_global_amount, life = gmr_graph_global_life;
        gmr_editor::PropertyGroup *group = AddGroup("Effect Group", gmr_editor::property_owner_effect, EffectSelected, 1, nullptr);
        AddSection(group, "First##treenode", AlwaysVisible, 0, gmr_editor::property_category_effect,
                   {{"effect_alpha", "Global Alpha", amount, AlwaysVisible, 0, true},
                    {"draw_order", "draw ordering", amount, AlwaysVisible, 0, false},
                    {"effect_beta", "beta", life, AlwaysVisible, 0, true}});
        AddSection(group, "Second##treenode", AlwaysVisible, 0, gmr_editor::property_category_effect,
                   {{"effect_gamma", "global gamma", amount, AlwaysVisible, 0, true},
                    {"hidden_row", "hidden global row", amount, Hidden, 10, true},
                    {"quiet_row", "quiet", amount, Hidden, 37, false}});
        group = AddGroup("Effect Closing", gmr_editor::property_owner_effect, EffectSelected, 1,
                         gmr_editor::ApplyEffectGroupChanges);
        AddSection(group, "Alone##treenode", AlwaysVisible, 0, gmr_editor::property_category_effect,
                   {{"effect_delta", "delta", life, AlwaysVisible, 0, true}});
        group = AddGroup("Emitter Group", gmr_editor::property_owner_emitter, ParticleSelected, 2,
                         gmr_editor::ApplyItemGroupChanges);
        AddSection(group, "Spray##treenode", AlwaysVisible, 0, gmr_editor::property_category_emitter,
                   {{"emitter_glow", "glow emitter", gmr_graph_base_amount, AlwaysVisible, 0, true},
                    {"base_size", "base size", gmr_graph_base_width, AlwaysVisible, 0, true},
                    {"spawn_on_grid", "grid", gmr_graph_base_amount, AlwaysVisible, 0, false},
                    {"emitter_forces", "forces", gmr_graph_base_amount, AlwaysVisible, 0, false}});
        AddSection(group, "Shut##treenode", Hidden, 3, gmr_editor::property_category_emitter,
                   {{"shut_row", "shut", gmr_graph_base_amount, AlwaysVisible, 0, false}});
        group = AddGroup("Ribbon Group", gmr_editor::property_owner_ribbon, RibbonSelected, 4,
                         gmr_editor::ApplyPathGroupChanges);
        AddSection(group, "Trail##treenode", AlwaysVisible, 0, gmr_editor::property_category_ribbon,
                   {{"ribbon_glow", "glow ribbon", gmr_graph_base_width, AlwaysVisible, 0, true}});
        gmr_editor::IndexPropertyKeys(*editor);

        gmr_editor::ForceKeyEntry force{};
        force.key.set("force_strength");
        force.search_words.set("force strength speed flow medium");
        force.force_type_mask = 31;
        force.key_hash = Hash("force_strength");
        editor->force_key_map.insert(force.key_hash, force);
        force.key.set("force_radius");
        force.search_words.set("force radius");
        force.force_type_mask = 1u << 2;
        force.key_hash = Hash("force_radius");
        editor->force_key_map.insert(force.key_hash, force);
    }

    // One interface frame: a window of the tests' beside the Properties window, which sits at the
    // top left, 600 x 700 unless told.
    void Frame(int count = 1, ImVec2 size = ImVec2(600.0f, 700.0f))
    {
        for (int i = 0; i < count; ++i) {
            ImGui::NewFrame();
            ImGui::SetNextWindowPos(ImVec2(700.0f, 0.0f));
            ImGui::Begin("Other");
            ImGui::End();
            ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
            ImGui::SetNextWindowSize(size);
            editor->DrawPropertiesWindow();
            ImGui::Render();
        }
    }

    ImGuiWindow *Properties() { return ImGui::FindWindowByName(gmr_editor::kPropertiesWindowTitle); }
    // Opens or closes a header or node of the Properties window for the next frame, `parent` the
    // label of the section node it sits in, if any.
    void SetOpen(const char *label, bool open, const char *parent = nullptr)
    {
        ImGuiWindow *window = Properties();
        ASSERT_NE(window, nullptr);
        const ImGuiID base = parent ? ImHashStr(parent, 0, window->ID) : window->ID;
        window->StateStorage.SetInt(ImHashStr(label, 0, base), open ? 1 : 0);
    }
    // Opens the search header without handing the box the keyboard: an active box would keep its
    // own text over the filter the test writes.
    void OpenSearchUntouched()
    {
        SetOpen(gmr_editor::kPropertySearchHeader, true);
        editor->property_search_focused = 1;
    }
    void Search(const char *filter)
    {
        snprintf(editor->property_filter, sizeof(editor->property_filter), "%s", filter);
        editor->property_search_dirty = 1;
        Frame();
    }
    bool IsOpen(const char *label)
    {
        ImGuiWindow *window = Properties();
        return window && window->StateStorage.GetInt(ImHashStr(label, 0, window->ID), 0) != 0;
    }
    void OpenEverything()
    {
        for (const char *header : {"Effect Group", "Effect Closing", "Emitter Group", "Ribbon Group"}) SetOpen(header, true);
        for (const char *node : {"First##treenode", "Second##treenode", "Spray##treenode", "Shut##treenode"}) SetOpen(node, true);
    }

    void Select(gmr_effect_descriptor *item)
    {
        editor->selected_emitter = item && item->type == gmr_descriptor_particle_emitter ? item : nullptr;
        editor->selected_ribbon = item && item->type == gmr_descriptor_ribbon_emitter ? item : nullptr;
    }

    // Types into the focused text box, one frame per character group.
    void Type(const char *text)
    {
        ImGui::GetIO().AddInputCharactersUTF8(text);
        Frame();
    }

    std::vector<std::string> ResultKeys()
    {
        std::vector<std::string> keys;
        for (const PropertyRow &row : editor->property_search_results.data) keys.push_back(row.key.c_str());
        return keys;
    }
    std::vector<std::string> Drawn(bool in_search_results)
    {
        std::vector<std::string> keys;
        for (const DrawnRow &row : drawn_rows)
            if (row.in_search_results == in_search_results) keys.push_back(row.key);
        return keys;
    }
    uint32_t Entries() { return StateOf(effect)->entries.current_size; }
    const gmr_editor::HistoryEntry &LastEntry() { return StateOf(effect)->entries.back(); }
};

} // namespace property_fixture

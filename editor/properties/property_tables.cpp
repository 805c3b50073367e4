// The property tables: row construction, the shared predicates and collectors, and the build that
// puts the three kinds' groups in one vector and indexes every registered row by its key.

#include <cstring>

#include <xxhash.h>

#include "editor/shell/editor.h"

namespace gmr_editor {

// Turns constant descriptions into stored groups, sections and rows, then makes them reachable by
// key. AppendPropertyGroups walks one kind's descriptions and hands each row to MakePropertyRow.
// The groups have to be in place before IndexPropertyKeys runs, because its map entries hold
// positions within editor.property_groups rather than pointers. The collectors are installed as
// the copy functions of groups and sections: a group's collector calls each section's, which
// appends the visible copyable rows to the editor's drag payload.
PropertyRow MakePropertyRow(const char *key, uint32_t category, uint32_t graph_type, const char *search_words,
                            PropertyRowDrawFn draw, PropertyVisibilityFn visible, uint32_t reason,
                            PropertyRowCopyFn copy, uint8_t registered)
{
    PropertyRow row;
    // Fields without a parameter, such as section_index, matched and in_search_results, start at
    // zero through this.
    memset((void *)&row, 0, sizeof(row));
    row.key.set(key);
    // Hashed from the argument, not from row.key, which holds at most 63 characters: a key has to
    // fit there for the stored text and the hash to agree.
    row.key_hash = XXH64(key, strlen(key), 0);
    row.search_words.set(search_words ? search_words : "");
    row.draw = draw;
    row.visible = visible;
    row.reason = reason;
    row.copy = copy;
    row.category = category;
    row.graph_type = graph_type;
    row.registered = registered;
    return row;
}

void AppendPropertyGroups(gmr_vector<PropertyGroup> *groups, uint32_t owner_kind, const PropertyGroupDesc *group_descs,
                          uint32_t group_count, const PropertySectionDesc *sections, uint32_t section_count)
{
    for (uint32_t g = 0; g < group_count; ++g) {
        const PropertyGroupDesc &desc = group_descs[g];
        PropertyGroup zeroed;
        memset((void *)&zeroed, 0, sizeof(zeroed));
        // push_back returns the stored element. The pointer stays usable below because the groups
        // vector does not grow again until the next pass of the loop.
        PropertyGroup *group = groups->push_back(zeroed);
        if (!group) return;
        group->name.set(desc.name);
        // At most 15 bytes are taken, and the zeroed array supplies the terminator that memcpy
        // leaves out. A three-byte glyph gives icon_length 3 and icon_size 4.
        const uint32_t icon_length = (uint32_t)strnlen(desc.icon, sizeof(group->icon) - 1);
        memcpy(group->icon, desc.icon, icon_length);
        group->icon_size = icon_length + 1;
        group->visible = desc.visible;
        group->reason = desc.reason;
        group->draw = desc.draw;
        group->copy = CollectGroupRows;
        group->owner_kind = owner_kind;

        for (uint32_t s = 0; s < section_count; ++s) {
            const PropertySectionDesc &entry = sections[s];
            // The whole section list is scanned for each group, so sections keep their table order
            // within a group, and one whose index is not below group_count is never added.
            if (entry.group != g) continue;
            PropertySection zeroed_section;
            memset((void *)&zeroed_section, 0, sizeof(zeroed_section));
            PropertySection *section = group->sections.push_back(zeroed_section);
            if (!section) return;
            section->name.set(entry.name);
            section->visible = entry.visible;
            section->reason = entry.reason;
            section->copy = CollectSectionRows;
            section->tree_node = entry.tree_node;
            for (uint32_t r = 0; r < entry.rows.count; ++r) {
                const PropertyRowDesc &row = entry.rows.rows[r];
                // Only the 0xFFFFFFFF marker takes the section's category; an explicit
                // property_category_none is 0 and stays 0.
                const uint32_t category = row.category == property_category_of_section ? entry.category : row.category;
                // AlwaysVisible stands in for a null predicate, because CollectSectionRows passes
                // over rows whose visible is null.
                section->rows.push_back(MakePropertyRow(row.key, category, row.graph_type, row.search_words, row.draw,
                                                        row.visible ? row.visible : AlwaysVisible, row.reason,
                                                        row.copy, row.registered));
            }
        }
    }
}

bool AlwaysVisible(Editor *, gmr_effect_descriptor *, gmr_effect_descriptor *, uint64_t) { return true; }

void CollectGroupRows(void *owner, Editor *editor, gmr_effect_descriptor *effect, gmr_effect_descriptor *emitter)
{
    PropertyGroup *group = (PropertyGroup *)owner;
    for (PropertySection &section : group->sections)
        if (section.copy) section.copy(&section, editor, effect, emitter);
}

void CollectSectionRows(void *owner, Editor *editor, gmr_effect_descriptor *effect, gmr_effect_descriptor *emitter)
{
    PropertySection *section = (PropertySection *)owner;
    for (PropertyRow &row : section->rows)
        if (row.copy && row.visible && row.visible(editor, effect, emitter, 0))
            editor->property_drag_payload.rows.push_back(row);
}

void Editor::BuildPropertyTables()
{
    BuildEffectPropertyGroups();
    BuildEmitterPropertyGroups();
    BuildRibbonPropertyGroups();
    BuildForceKeyEntries();
    // Runs last, on the finished vector: a row added after this would have no entry in the key
    // map.
    IndexPropertyKeys(*this);
}

void IndexPropertyKeys(Editor &editor)
{
    gmr_vector<PropertyGroup> &property_groups = editor.property_groups;
    // Every registered row under its key; a later row with the same key replaces an earlier one.
    for (uint32_t g = 0; g < property_groups.size(); ++g) {
        PropertyGroup &group = property_groups[g];
        for (uint32_t s = 0; s < group.sections.size(); ++s) {
            PropertySection &section = group.sections[s];
            // Written for each section, also one without registered rows, whereas section_index
            // below is written for registered rows alone.
            section.group_index = g;
            for (uint32_t r = 0; r < section.rows.size(); ++r) {
                PropertyRow &row = section.rows[r];
                if (!row.registered) continue;
                row.section_index = s;
                PropertyKeyEntry entry{};
                entry.group_index = g;
                // Group 2, section 3 gives 0x20000 + 3 = 0x20003; the two parts stay apart while a
                // group has fewer than 65536 sections.
                entry.section_code = (g << 16) + s;
                entry.row_index = r;
                entry.key_hash = row.key_hash;
                editor.property_key_map.insert(row.key_hash, entry);
            }
        }
    }
}

} // namespace gmr_editor

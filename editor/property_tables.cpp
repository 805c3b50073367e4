// The property tables: row construction, the shared predicates and collectors, and the build that
// puts the three kinds' groups in one vector and indexes every registered row by its key.

#include <cstring>

#include <xxhash.h>

#include "editor/editor.h"

namespace gmr_editor {

// The key must not be null, since its length is taken; the search words may be, and become an
// empty string.
PropertyRow MakePropertyRow(const char *key, uint32_t category, uint32_t graph_type, const char *search_words,
                            PropertyRowDrawFn draw, PropertyVisibilityFn visible, uint32_t reason,
                            PropertyRowCopyFn copy, uint8_t registered)
{
    PropertyRow row;
    // Clears what is not assigned below, such as section_index, and must run before any field is
    // set.
    memset((void *)&row, 0, sizeof(row));
    row.key.set(key);
    // The hash covers the key's characters without the terminator, with seed 0; a lookup in
    // property_key_map has to hash the same way to find the row.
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

// For rows without a condition. Leaving the predicate null instead would keep them out of
// CollectSectionRows.
bool AlwaysVisible(Editor *, gmr_effect_descriptor *, gmr_effect_descriptor *, uint64_t) { return true; }

// The owner is cast unchecked, so it must point to a PropertyGroup. Visibility is left to each
// section's own collector.
void CollectGroupRows(void *owner, Editor *editor, gmr_effect_descriptor *effect, gmr_effect_descriptor *emitter)
{
    PropertyGroup *group = (PropertyGroup *)owner;
    for (PropertySection &section : group->sections)
        if (section.copy) section.copy(&section, editor, effect, emitter);
}

// Appends to the drag payload without clearing it, so the rows of several sections add up.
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
    // Runs after the group builders because the entries hold positions; reordering groups,
    // sections or rows afterwards would leave them pointing at the wrong row.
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
            section.group_index = g;
            for (uint32_t r = 0; r < section.rows.size(); ++r) {
                PropertyRow &row = section.rows[r];
                // Skipped rows still count in r, so row_index remains the true position in the
                // section.
                if (!row.registered) continue;
                row.section_index = s;
                PropertyKeyEntry entry{};
                entry.group_index = g;
                // Group in the upper 16 bits, section in the lower: group 2, section 3 gives
                // 131075. Codes stay distinct while a group has at most 65536 sections.
                entry.section_code = (g << 16) + s;
                entry.row_index = r;
                entry.key_hash = row.key_hash;
                editor.property_key_map.insert(row.key_hash, entry);
            }
        }
    }
}

} // namespace gmr_editor

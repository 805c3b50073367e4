// What the history's recording, restore and hue code share about snapshots: the settings words a
// snapshot copies, the first-path swap, the pasted-forces marker, freeing a snapshot tree, and the
// graphs a recorded line's key names.
#pragma once

#include <cstddef>
#include <cstring>

#include "editor/shell/editor.h"

namespace gmr_editor {

inline constexpr size_t kSnapshotSettingsBytes = sizeof(ItemSnapshotNode::settings);

// The 32-bit word of the descriptor field at `field_offset`, inside a snapshot's settings copy.
inline uint32_t GetSnapshotWord(const ItemSnapshotNode *node, size_t field_offset)
{
    uint32_t word;
    memcpy(&word, node->settings + (field_offset - offsetof(gmr_effect_descriptor, loop_length)), sizeof(word));
    return word;
}

inline void SetSnapshotWord(ItemSnapshotNode *node, size_t field_offset, uint32_t word)
{
    memcpy(node->settings + (field_offset - offsetof(gmr_effect_descriptor, loop_length)), &word, sizeof(word));
}

// Swaps the item's first path for `path_index` while `apply` runs, so "path_" keys read and
// write that path.
template <typename Apply> void WithFirstPath(gmr_effect_descriptor *item, uint32_t path_index, Apply apply)
{
    const uint32_t own = item->path_index;
    item->path_index = path_index;
    apply();
    item->path_index = own;
}

// In a pasted-properties entry, the line after which the target's forces follow as the text
// writer streams them (forces, force graph nodes, force graph settings); replay clears the
// target's forces and applies them. Alone at the end it means the paste left no force.
inline constexpr const char *kPastedForcesLine = "pasted_forces";

// Sets bit value 4 in the effect's sprite-data and animation settings flags: what was baked no
// longer matches the effect.
void MarkBakedDataStale(gmr_effect_descriptor *effect);

// Frees the node's child lists; the record copies live in the library and go with it.
void FreeSnapshotTree(ItemSnapshotNode *node);
// The entry's graph opened for its item, with the size labels the item asks for now.
void ReopenEntryGraph(Editor &editor, const HistoryEntry *entry);

// "effect", "particle emitter", "ribbon emitter"; null for a folder.
const char *ItemKindWord(const gmr_effect_descriptor *item);

// The graph type a graph line's first piece names for `item` (the bare key, or the key with the
// item kind's "emitter_" or "ribbon_" in front); gmr_INVALID when no graph has that key.
uint32_t GraphTypeOfKey(Editor &editor, const gmr_effect_descriptor *item, const char *key);
// The graph type id of exactly this key, or gmr_INVALID.
uint32_t GraphTypeOfExactKey(Editor &editor, const char *key);
// The item's graph of that type, from its transform set for transform types; null when none.
gmr_graph *ItemGraphOfType(gmr_effect_descriptor *item, uint32_t graph_type);

} // namespace gmr_editor

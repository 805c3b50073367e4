// Effect histories: the initial snapshot of each effect, the entries that describe every change
// after it as text, and the hash that keeps a change which changed nothing out of the list.

#include <cstring>

#include "editor/editor.h"
#include "editor/history_internal.h"
#include "gmr_stage_internal.h"

namespace gmr_editor {

//-----------------------------------------------------------------------------
// [SECTION] Lookups
//-----------------------------------------------------------------------------

ItemEditorState *ItemStateMapAt(gmr_storage_map<ItemEditorState> *map, uint64_t id)
{
    if (!map || id == 0) return nullptr;
    const uint32_t index = map->get_index(id);
    return index == gmr_INVALID ? nullptr : &map->data.data[index];
}

gmr_effect_descriptor *Editor::LastSelectedItemOf(const gmr_effect_descriptor *item)
{
    ItemEditorState *state = item ? FindItemState(gmr_GetUserData(item)) : nullptr;
    return state ? state->root_item : nullptr;
}

//-----------------------------------------------------------------------------
// [SECTION] Entries
//-----------------------------------------------------------------------------

void Editor::BeginHistoryEntry(HistoryEntry *entry, gmr_effect_descriptor *item)
{
    HasValidSelectedEffect();
    *entry = HistoryEntry{};
    entry->graph_type = 0;
    entry->item = item;
}

void Editor::BeginGraphHistoryEntry(HistoryEntry *entry, gmr_effect_descriptor *item)
{
    BeginHistoryEntry(entry, item);
    entry->category = kHistoryGraph;
}

void Editor::FreeHistoryEntry(HistoryEntry *entry)
{
    if (!entry) return;
    gmr__stream_free(&entry->changes);
    entry->changes.size = 0;
    entry->changes.read_position = 0;
    entry->path_nodes.free();
    entry->second_path_nodes.free();
    entry->child_order.free();
}

// Marks the effect's baked sprite data and animation as out of date: baked playback stops using
// them until the effect is baked again.
void MarkBakedDataStale(gmr_effect_descriptor *effect)
{
    if (!effect || !effect->library) return;
    gmr_effect_library *library = effect->library;
    if (effect->sprite_data_settings < library->sprite_data_settings.current_size)
        library->sprite_data_settings.data[effect->sprite_data_settings].sprite_data_flags |= 4;
    if (effect->animation_settings < library->animation_settings.current_size)
        library->animation_settings.data[effect->animation_settings].animation_flags |= 4;
}

// A bake records on the preview stage from its own thread and reads the effect's records while it
// runs; the history copies, replaces and frees those records, so it waits for the recording to
// end as well as for the stage's update.
void Editor::WaitForPreviewStageIdle()
{
    if (!preview_stage) return;
    gmr__wait_for_stage_unlock(preview_stage);
    gmr_WaitForStage(preview_stage);
}

//-----------------------------------------------------------------------------
// [SECTION] State hash
//-----------------------------------------------------------------------------

// Graph text is what a restore puts back, so the hash reads the graph as text (node values at the
// text form's precision): a drag that ends within that precision of its start records nothing.
static void HashGraphSet(gmr_effect_descriptor *item, gmr_graph_set *set, XXH64_state_t *hash, gmr_stream *text)
{
    if (!set) return;
    for (gmr_graph &graph : set->graphs) {
        text->size = 0;
        text->read_position = 0;
        gmr_AppendGraphText(item, text, &graph, 0);
        if (text->size > 1) XXH64_update(hash, text->data, text->size - 1);
        const uint32_t words[2] = {graph.easing_type, graph.flags};
        XXH64_update(hash, words, sizeof(words));
        const float oscillator[4] = {graph.oscillator_frequency, graph.oscillator_amplitude, graph.oscillator_offset_x,
                                     graph.oscillator_offset_y};
        XXH64_update(hash, oscillator, sizeof(oscillator));
        XXH64_update(hash, &graph.oscillator_type, sizeof(graph.oscillator_type));
        XXH64_update(hash, &graph.preset, sizeof(graph.preset));
    }
}

static void HashPath(const gmr_emitter_path *path, XXH64_state_t *hash)
{
    if (!path) return;
    XXH64_update(hash, path, offsetof(gmr_emitter_path, path_length));
    if (path->points.current_size) XXH64_update(hash, path->points.data, path->points.current_size * sizeof(gmr_vec3));
}

static void HashItemTree(gmr_effect_descriptor *item, XXH64_state_t *hash, gmr_stream *text)
{
    if (!item) return;
    gmr_effect_library *library = item->library;
    HashGraphSet(item, gmr_GetGraphSet(library, item->property_graph_set), hash, text);
    if (item->transform_graph_set != gmr_INVALID)
        HashGraphSet(item, gmr_GetGraphSet(library, item->transform_graph_set), hash, text);
    if (const gmr_emitter_properties *properties = gmr_GetEmitterProperties(item))
        XXH64_update(hash, properties, sizeof(*properties));
    if (item->type == gmr_descriptor_particle_emitter) {
        if (const gmr_emitter_motion_properties *motion = gmr_GetEmitterMotionProperties(item)) {
            XXH64_update(hash, motion, sizeof(*motion));
            for (uint32_t f = 0; f < motion->force_count && f < gmr_MAX_FORCES; ++f)
                if (motion->forces[f].graph_set != gmr_INVALID)
                    HashGraphSet(item, gmr_GetGraphSet(library, motion->forces[f].graph_set), hash, text);
        }
        if (const gmr_emitter_sprite_properties *sprite = gmr_GetEmitterSpriteProperties(item))
            XXH64_update(hash, sprite, sizeof(*sprite));
    } else if (item->type == gmr_descriptor_ribbon_emitter) {
        if (const gmr_ribbon_emitter_properties *ribbon = gmr_GetRibbonEmitterProperties(item))
            XXH64_update(hash, ribbon, sizeof(*ribbon));
    }
    const uint32_t words[5] = {item->effect_flags, item->ribbon_flags, 0, 0, item->sort_passes};
    uint32_t packed[5];
    memcpy(packed, words, sizeof(words));
    memcpy(&packed[2], &item->warmup_time, sizeof(float));
    memcpy(&packed[3], &item->noise_base_offset_range, sizeof(float));
    XXH64_update(hash, packed, sizeof(packed));
    const float handle[3] = {item->emitter_handle_x, item->emitter_handle_y, item->emitter_handle_z};
    XXH64_update(hash, handle, sizeof(handle));
    XXH64_update(hash, item->name.data, item->name.length());
    XXH64_update(hash, &item->loop_length, kSnapshotSettingsBytes);
    HashPath(LibraryPath(library, item->path_index), hash);
    HashPath(LibraryPath(library, item->second_path_index), hash);
    for (gmr_effect_descriptor *child : item->children) HashItemTree(child, hash, text);
}

void Editor::HashItemState(gmr_effect_descriptor *item, XXH64_state_t *state)
{
    if (!item || !state) return;
    gmr_stream text{}; // one buffer for every graph's text
    HashItemTree(item, state, &text);
    gmr__stream_free(&text);
}

//-----------------------------------------------------------------------------
// [SECTION] Snapshots
//-----------------------------------------------------------------------------

static uint32_t ClonePath(gmr_effect_library *library, uint32_t index)
{
    const gmr_emitter_path *source = LibraryPath(library, index);
    if (!source) return gmr_INVALID;
    const uint32_t copy = gmr_AddEmitterPath(library);
    // The paths are a bucket array: appending moves no path, so `source` holds.
    gmr_CopyPath(source, LibraryPath(library, copy));
    return copy;
}

void Editor::CaptureItemSnapshot(gmr_effect_descriptor *item, ItemSnapshotNode *node)
{
    if (!item || !node) return;
    gmr_effect_library *library = item->library;
    node->item = item;
    memcpy(node->settings, &item->loop_length, kSnapshotSettingsBytes);
    node->name = item->name;
    node->ribbon_flags = item->ribbon_flags;
    node->effect_flags = item->effect_flags;
    node->warmup_time = item->warmup_time;
    node->noise_base_offset_range = item->noise_base_offset_range;
    node->sort_passes = item->sort_passes;
    node->emitter_handle[0] = item->emitter_handle_x;
    node->emitter_handle[1] = item->emitter_handle_y;
    node->emitter_handle[2] = item->emitter_handle_z;

    SetSnapshotWord(node, offsetof(gmr_effect_descriptor, property_graph_set),
                    gmr_CloneGraphSet(library, item->property_graph_set, library));
    SetSnapshotWord(node, offsetof(gmr_effect_descriptor, transform_graph_set),
                    gmr_CloneTransformGraphSet(library, item->transform_graph_set, library));
    SetSnapshotWord(node, offsetof(gmr_effect_descriptor, path_index), ClonePath(library, item->path_index));
    SetSnapshotWord(node, offsetof(gmr_effect_descriptor, second_path_index), ClonePath(library, item->second_path_index));
    SetSnapshotWord(node, offsetof(gmr_effect_descriptor, emitter_properties),
                    gmr_CloneEmitterProperties(library, item->emitter_properties, library));
    uint32_t motion = gmr_INVALID, sprite = gmr_INVALID;
    if (item->type == gmr_descriptor_particle_emitter) {
        motion = gmr_CloneEmitterMotionProperties(library, item->motion_properties, library);
        sprite = gmr_CloneEmitterSpriteProperties(library, item->sprite_properties, library);
    } else if (item->type == gmr_descriptor_ribbon_emitter) {
        motion = gmr_CloneRibbonEmitterProperties(library, item->motion_properties, library);
    }
    SetSnapshotWord(node, offsetof(gmr_effect_descriptor, motion_properties), motion);
    SetSnapshotWord(node, offsetof(gmr_effect_descriptor, sprite_properties), sprite);

    for (gmr_effect_descriptor *child : item->children) {
        ItemSnapshotNode *child_node = node->children.push_back(ItemSnapshotNode{});
        if (!child_node) return;
        CaptureItemSnapshot(child, child_node);
    }
}

void FreeSnapshotTree(ItemSnapshotNode *node)
{
    for (ItemSnapshotNode &child : node->children) FreeSnapshotTree(&child);
    node->children.free();
}

bool Editor::AddItemToStateSnapshot(gmr_effect_descriptor *item, gmr_effect_descriptor *effect)
{
    if (!item || !effect) return false;
    ItemEditorState *state = FindItemState(gmr_GetUserData(effect));
    if (!state || !item->parent) return false;
    WaitForPreviewStageIdle();
    gmr_vector<ItemSnapshotNode *> stack{};
    stack.push_back(&state->snapshot);
    ItemSnapshotNode *parent = nullptr;
    while (stack.current_size) {
        ItemSnapshotNode *node = stack.data[--stack.current_size];
        if (node->item == item->parent) {
            parent = node;
            break;
        }
        for (ItemSnapshotNode &child : node->children) stack.push_back(&child);
    }
    stack.free();
    if (!parent) return false;
    ItemSnapshotNode *node = parent->children.push_back(ItemSnapshotNode{});
    if (!node) return false;
    CaptureItemSnapshot(item, node);
    // At the initial revision the item did not exist: restoring it hides the item.
    const uint32_t flags = GetSnapshotWord(node, offsetof(gmr_effect_descriptor, state_flags));
    SetSnapshotWord(node, offsetof(gmr_effect_descriptor, state_flags), flags | gmr_state_hidden);
    return true;
}

bool Editor::RemoveItemFromSnapshot(gmr_effect_descriptor *item, ItemSnapshotNode *node)
{
    if (!item || !node) return false;
    for (uint32_t c = 0; c < node->children.current_size; ++c) {
        ItemSnapshotNode *child = &node->children.data[c];
        if (child->item != item) {
            if (RemoveItemFromSnapshot(item, child)) return true;
            continue;
        }
        FreeSnapshotTree(child);
        memmove((void *)child, (const void *)(child + 1), (node->children.current_size - c - 1) * sizeof(ItemSnapshotNode));
        node->children.current_size -= 1;
        if (gmr_effect_descriptor *parent = item->parent) {
            parent->children.erase_value(item);
            gmr_ReindexEffect(parent);
        }
        gmr_FreeEffectDescriptor(item);
        return true;
    }
    return false;
}

//-----------------------------------------------------------------------------
// [SECTION] Adding entries
//-----------------------------------------------------------------------------

void Editor::RecordInitialRevision(gmr_effect_descriptor *effect)
{
    ItemEditorState *state = effect ? FindItemState(gmr_GetUserData(effect)) : nullptr;
    if (!state || state->entries.current_size) return;
    {
        WaitForPreviewStageIdle();
        CaptureItemSnapshot(effect, &state->snapshot);
    }
    HistoryEntry entry{};
    entry.item = effect;
    entry.revision = 0;
    entry.is_current = 1;
    entry.description.setf("%s: Initial revision.###", effect->name.data);
    AddHistoryEntry(effect, &entry, true);
}

void Editor::CreateInitialRevisions(gmr_effect_library *library)
{
    if (!library) return;
    gmr_vector<gmr_effect_descriptor *> work{};
    for (gmr_effect_descriptor *item : library->effects) work.push_back(item);
    while (work.current_size) {
        gmr_effect_descriptor *item = work.data[--work.current_size];
        if (!item) continue;
        if (item->type == gmr_descriptor_folder) {
            for (gmr_effect_descriptor *child : item->children) work.push_back(child);
        } else if (item->type == gmr_descriptor_effect) {
            ItemEditorState *state = FindItemState(gmr_GetUserData(item));
            if (state && !state->entries.current_size) RecordInitialRevision(item);
        }
    }
    work.free();
}

static bool Contains(const gmr_vector<gmr_effect_descriptor *> &items, const gmr_effect_descriptor *item)
{
    for (uint32_t i = 0; i < items.current_size; ++i)
        if (items.data[i] == item) return true;
    return false;
}

static bool NamedByEntry(const gmr_vector<HistoryEntry> &entries, const gmr_effect_descriptor *item)
{
    for (uint32_t i = 0; i < entries.current_size; ++i)
        if (entries.data[i].item == item) return true;
    return false;
}

HistoryEntry *Editor::AddHistoryEntry(gmr_effect_descriptor *effect, HistoryEntry *entry, bool force)
{
    ItemEditorState *state = effect ? FindItemState(gmr_GetUserData(effect)) : nullptr;
    if (!state || !entry) {
        FreeHistoryEntry(entry);
        return nullptr;
    }
    if (!force) {
        if (!state->entries.current_size) {
            RecordInitialRevision(effect);
            state = FindItemState(gmr_GetUserData(effect));
        }
        XXH64_state_t *hash = XXH64_createState();
        XXH64_reset(hash, 0);
        {
            WaitForPreviewStageIdle();
            HashItemState(effect, hash);
        }
        entry->state_hash = XXH64_digest(hash);
        XXH64_freeState(hash);
        const uint32_t current = state->revision_index;
        if (current != kNoRevision && current < state->entries.current_size &&
            state->entries.data[current].state_hash == entry->state_hash) {
            FreeHistoryEntry(entry);
            return &state->entries.data[current];
        }
    }

    // The redo tail goes; entry 0 stays whatever is marked current.
    gmr_vector<gmr_effect_descriptor *> removed{};
    gmr_vector<HistoryEntry> &entries = state->entries;
    if (entries.current_size >= 2) {
        while (entries.current_size > 1 && !entries.data[entries.current_size - 1].is_current) {
            HistoryEntry *last = &entries.data[entries.current_size - 1];
            if (last->item && gmr_IsMarkedRemoved(last->item) && !Contains(removed, last->item))
                removed.push_back(last->item);
            FreeHistoryEntry(last);
            entries.current_size -= 1;
        }
    }
    if (removed.current_size) {
        WaitForPreviewStageIdle();
        for (gmr_effect_descriptor *item : removed)
            if (!NamedByEntry(entries, item)) RemoveItemFromSnapshot(item, &state->snapshot);
    }
    removed.free();

    for (HistoryEntry &e : entries) e.is_current = 0;
    entry->revision = entries.current_size;
    entry->is_current = 1;
    state->revision_index = entries.current_size;
    HistoryEntry *added = entries.push_back(*entry);
    if (!added) {
        FreeHistoryEntry(entry);
        state->revision_index = entries.current_size ? entries.current_size - 1 : kNoRevision;
        if (entries.current_size) entries.data[entries.current_size - 1].is_current = 1;
        return entries.current_size ? &entries.back() : nullptr;
    }
    // The stream's block moved with the copy.
    *entry = HistoryEntry{};
    state->entry_count = entries.current_size;
    state->initial_revision_recorded = true;
    deleted_selection = false; // the last undoable action is no longer a deletion
    // The effect that received the entry: a change may be recorded in another effect's history.
    MarkBakedDataStale(effect);
    return added;
}

void Editor::DeleteHistory(gmr_effect_descriptor *effect)
{
    ItemEditorState *state = effect ? FindItemState(gmr_GetUserData(effect)) : nullptr;
    if (!state || state->entries.current_size < 2) return;
    for (uint32_t i = 1; i < state->entries.current_size; ++i) FreeHistoryEntry(&state->entries.data[i]);
    state->entries.current_size = 1;
    state->entries.data[0].is_current = 1;
    state->revision_index = 0;
    state->entry_count = 1;
}

//-----------------------------------------------------------------------------
// [SECTION] Solo play and names
//-----------------------------------------------------------------------------

void Editor::MarkAncestorsForSoloPlay(gmr_effect_descriptor *item)
{
    ItemEditorState *state = item ? FindItemState(gmr_GetUserData(item)) : nullptr;
    for (uint32_t guard = 0; state && state->parent_item && guard < 4096; ++guard) {
        gmr_effect_descriptor *parent = state->parent_item;
        parent->state_flags |= gmr_state_enabled;
        state = FindItemState(gmr_GetUserData(parent));
    }
}

void MarkSubtreeForSoloPlay(Editor *editor, gmr_effect_descriptor *item)
{
    (void)editor;
    if (!item) return;
    item->state_flags |= gmr_state_enabled;
    for (gmr_effect_descriptor *child : item->children) MarkSubtreeForSoloPlay(editor, child);
}

gmr_str64 *MakeUniqueItemName(gmr_str64 *out, const gmr_vector<gmr_effect_descriptor *> *siblings, const gmr_str64 *source)
{
    if (!out) return out;
    *out = gmr__make_unique_name(siblings, source);
    return out;
}

} // namespace gmr_editor

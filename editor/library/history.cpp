// Effect histories: the initial snapshot of each effect, the entries that describe every change
// after it as text, and the hash that keeps a change which changed nothing out of the list.

#include <cstring>

#include "editor/shell/editor.h"
#include "editor/library/history_snapshots.h"
#include "editor/shell/stage_guard.h"
#include "editor/library_internals.h"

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
    // The caller's edit follows before the main loop starts another update.
    StageEditGuard guard(preview_stage);
}

//-----------------------------------------------------------------------------
// [SECTION] State hash
//-----------------------------------------------------------------------------

namespace {

// Gathers the hash's many small fields into one block before they reach XXH64: a graph is a few
// dozen words, and an update call per field would cost more than the hashing itself. The state is
// still fed as a stream, one block at a time.
struct HashWriter {
    static constexpr size_t kDirect = 256;
    XXH64_state_t *hash;
    uint32_t used = 0;
    uint8_t block[2048];

    explicit HashWriter(XXH64_state_t *state) : hash(state) {}
    void Put(const void *data, size_t size)
    {
        // Whole records go to the hash as they lie; copying them first would only add a pass.
        if (size >= kDirect || size > sizeof(block) - used) {
            Flush();
            if (size >= kDirect) {
                XXH64_update(hash, data, size);
                return;
            }
        }
        memcpy(block + used, data, size);
        used += (uint32_t)size;
    }
    // Fields of a known size: one copy into the block, no size test beyond the room left.
    template <typename T> void Put(const T &value)
    {
        static_assert(sizeof(T) < kDirect, "a field, not a record");
        if (sizeof(T) > sizeof(block) - used) Flush();
        memcpy(block + used, &value, sizeof(T));
        used += (uint32_t)sizeof(T);
    }
    // Room for `size` bytes (a field's size) at the block's end, counted as written.
    uint8_t *Reserve(size_t size)
    {
        if (size > sizeof(block) - used) Flush();
        uint8_t *at = block + used;
        used += (uint32_t)size;
        return at;
    }
    void Flush()
    {
        if (used) XXH64_update(hash, block, used);
        used = 0;
    }
};

// What a node's text line holds: frame, value, both handles and the curve flag. The text form
// writes each float so that it reads back to the same bits, so the fields taken as they are tell
// two graphs apart exactly when their texts differ, without formatting a number.
static_assert(offsetof(gmr_graph_node, right_handle_value) - offsetof(gmr_graph_node, frame) == 5 * sizeof(float),
              "a node's six floats lie together");
constexpr size_t kNodeFloatBytes = 6 * sizeof(float);

// The oscillator block (frequency, amplitude, offsets, type) and the graph flags lie together.
static_assert(offsetof(gmr_graph, flags) - offsetof(gmr_graph, oscillator_frequency) == 5 * sizeof(uint32_t),
              "a graph's oscillator block and flags lie together");
constexpr size_t kOscillatorAndFlagsBytes = 6 * sizeof(uint32_t);

void HashGraphSet(gmr_graph_set *set, HashWriter &out)
{
    if (!set) return;
    for (gmr_graph &graph : set->graphs) {
        // Bucket by bucket: the nodes of one bucket lie together.
        uint32_t left = graph.nodes.current_size;
        for (uint32_t b = 0; left && b < graph.nodes.buckets.current_size; ++b) {
            const gmr_graph_node *node = graph.nodes.buckets.data[b]->elements.data;
            const uint32_t count = left < graph.nodes.bucket_size ? left : graph.nodes.bucket_size;
            for (const gmr_graph_node *end = node + count; node < end; ++node) {
                // Written straight into the block: a copy through a record on the stack would read
                // back stores that have not landed yet.
                uint8_t *to = out.Reserve(kNodeFloatBytes + sizeof(uint32_t));
                memcpy(to, &node->frame, kNodeFloatBytes);
                const uint32_t curve = node->flags & gmr_node_curve;
                memcpy(to + kNodeFloatBytes, &curve, sizeof(curve));
            }
            left -= count;
        }
        // The node count closes the graph's nodes, so nodes cannot pass from one graph to the next.
        uint8_t *to = out.Reserve(kOscillatorAndFlagsBytes + 3 * sizeof(uint32_t));
        memcpy(to, &graph.oscillator_frequency, kOscillatorAndFlagsBytes);
        to += kOscillatorAndFlagsBytes;
        for (const uint32_t word : {graph.nodes.current_size, graph.easing_type, graph.preset}) {
            memcpy(to, &word, sizeof(word));
            to += sizeof(word);
        }
    }
}

void HashPath(const gmr_emitter_path *path, HashWriter &out)
{
    if (!path) return;
    out.Put(path, offsetof(gmr_emitter_path, path_length));
    if (path->points.current_size) out.Put(path->points.data, path->points.current_size * sizeof(gmr_vec3));
}

void HashItemTree(gmr_effect_descriptor *item, HashWriter &out)
{
    if (!item) return;
    gmr_effect_library *library = item->library;
    HashGraphSet(gmr_GetGraphSet(library, item->property_graph_set), out);
    if (item->transform_graph_set != gmr_INVALID) HashGraphSet(gmr_GetGraphSet(library, item->transform_graph_set), out);
    if (const gmr_emitter_properties *properties = gmr_GetEmitterProperties(item)) out.Put(properties, sizeof(*properties));
    if (item->type == gmr_descriptor_particle_emitter) {
        if (const gmr_emitter_motion_properties *motion = gmr_GetEmitterMotionProperties(item)) {
            out.Put(motion, sizeof(*motion));
            for (uint32_t f = 0; f < motion->force_count && f < gmr_MAX_FORCES; ++f)
                if (motion->forces[f].graph_set != gmr_INVALID)
                    HashGraphSet(gmr_GetGraphSet(library, motion->forces[f].graph_set), out);
        }
        if (const gmr_emitter_sprite_properties *sprite = gmr_GetEmitterSpriteProperties(item)) out.Put(sprite, sizeof(*sprite));
    } else if (item->type == gmr_descriptor_ribbon_emitter) {
        if (const gmr_ribbon_emitter_properties *ribbon = gmr_GetRibbonEmitterProperties(item)) out.Put(ribbon, sizeof(*ribbon));
    }
    const uint32_t words[5] = {item->effect_flags, item->ribbon_flags, 0, 0, item->sort_passes};
    uint32_t packed[5];
    memcpy(packed, words, sizeof(words));
    memcpy(&packed[2], &item->warmup_time, sizeof(float));
    memcpy(&packed[3], &item->noise_base_offset_range, sizeof(float));
    out.Put(packed);
    const float handle[3] = {item->emitter_handle_x, item->emitter_handle_y, item->emitter_handle_z};
    out.Put(handle);
    out.Put(item->name.data, item->name.length());
    out.Put(&item->loop_length, kSnapshotSettingsBytes);
    HashPath(LibraryPath(library, item->path_index), out);
    HashPath(LibraryPath(library, item->second_path_index), out);
    for (gmr_effect_descriptor *child : item->children) HashItemTree(child, out);
}

} // namespace

void Editor::HashItemState(gmr_effect_descriptor *item, XXH64_state_t *state)
{
    if (!item || !state) return;
    HashWriter out(state);
    HashItemTree(item, out);
    out.Flush();
}

// The fingerprint an entry keeps of its effect's state (0 when no hashing state can be made).
static uint64_t ItemStateHash(Editor &editor, gmr_effect_descriptor *effect)
{
    XXH64_state_t *hash = XXH64_createState();
    if (!hash) return 0;
    XXH64_reset(hash, 0);
    editor.HashItemState(effect, hash);
    const uint64_t digest = XXH64_digest(hash);
    XXH64_freeState(hash);
    return digest;
}

//-----------------------------------------------------------------------------
// [SECTION] Snapshots
//-----------------------------------------------------------------------------

static uint32_t CloneLibraryPath(gmr_effect_library *library, uint32_t index)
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
    SetSnapshotWord(node, offsetof(gmr_effect_descriptor, path_index), CloneLibraryPath(library, item->path_index));
    SetSnapshotWord(node, offsetof(gmr_effect_descriptor, second_path_index), CloneLibraryPath(library, item->second_path_index));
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

// An effect's history starts when the effect is first selected, or first changed by an action that
// reaches it unselected (a drop, a copy into it), which records this revision before its change.
// Opening a library records none: a snapshot clones every graph of its effect, and taking one for
// each effect of a large library would hold a second copy of the library and hold up the open.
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
        {
            WaitForPreviewStageIdle();
            entry->state_hash = ItemStateHash(*this, effect);
        }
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
    WaitForPreviewStageIdle();
    gmr_vector<HistoryEntry> &entries = state->entries;
    // Items removed since editing began go with the entries that could bring them back.
    gmr_vector<gmr_effect_descriptor *> removed{};
    for (uint32_t i = 1; i < entries.current_size; ++i) {
        gmr_effect_descriptor *item = entries.data[i].item;
        if (item && gmr_IsMarkedRemoved(item) && !Contains(removed, item)) removed.push_back(item);
        FreeHistoryEntry(&entries.data[i]);
    }
    entries.current_size = 1;
    for (gmr_effect_descriptor *item : removed)
        if (!NamedByEntry(entries, item)) RemoveItemFromSnapshot(item, &state->snapshot);
    removed.free();

    // The one entry left stands for the effect as it is now. Keeping the start-of-editing snapshot
    // behind it would make the next undo (or a click on that entry) throw away every change the
    // deleted entries held.
    FreeSnapshotTree(&state->snapshot);
    state->snapshot = ItemSnapshotNode{};
    CaptureItemSnapshot(effect, &state->snapshot);
    entries.data[0].state_hash = ItemStateHash(*this, effect);

    entries.data[0].is_current = 1;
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

// The edit states of library items: one per item, found by the id kept in the item's user-data
// word, and linked to the item's root effect and parent.

#include <cstdio>

#include "editor/shell/editor.h"
#include "editor/files/folders.h"
#include "editor/library/history_snapshots.h"
#include "editor/path/path_undo.h"

namespace gmr_editor {

namespace {

// The states of one library's items and the id the next new state takes: the editor's own, or a
// load's, made on its job thread.
struct StateTable {
    gmr_storage_map<ItemEditorState> *states;
    uint64_t *next_id;

    ItemEditorState *find(uint64_t id) const
    {
        if (id == 0) return nullptr;
        const uint32_t index = states->get_index(id);
        return index == gmr_INVALID ? nullptr : &states->data[index];
    }

    // The item's state: made under the next id for an item without one.
    ItemEditorState *create(gmr_effect_descriptor *item)
    {
        if (!item) return nullptr;
        if (gmr_GetUserData(item) != 0) return find(gmr_GetUserData(item));
        ItemEditorState state{};
        state.tree_force_closed = true;
        state.tree_force_open = false;
        // The sprite-data view is small; fewer bloom levels keep its glow in proportion.
        state.animation_post_process.bloom_mip_levels = 4;
        for (gmr_graph &base : state.base_colours) base.nodes.bucket_size = 8;
        // The colours a hue shift starts from.
        if (item->type == gmr_descriptor_particle_emitter || item->type == gmr_descriptor_ribbon_emitter) {
            const uint32_t start = item->type == gmr_descriptor_particle_emitter ? 31 : 13;
            for (uint32_t c = 0; c < 3; ++c)
                if (const gmr_graph *graph = gmr_GetAttributeGraph(item, start + c)) gmr_CopyGraph(graph, &state.base_colours[c], 0);
        }
        const uint64_t id = *next_id;
        ItemEditorState *stored = states->insert(id, state);
        if (!stored) { // out of memory: the item stays without a state
            for (gmr_graph &base : state.base_colours) gmr_FreeGraphNodes(&base);
            return nullptr;
        }
        gmr_SetUserData(item, id);
        *next_id += 1;
        return stored;
    }

    void link(gmr_effect_descriptor *item, gmr_effect_descriptor *root, gmr_effect_descriptor *parent)
    {
        if (ItemEditorState *state = create(item)) {
            state->root_item = root;
            state->parent_item = parent;
        }
    }

    // Depth first with an explicit stack (a deep tree cannot run the call stack out); each entry
    // carries the parent it was reached from.
    void link_descendants(gmr_effect_descriptor *item, gmr_effect_descriptor *root)
    {
        if (!item) return;
        struct Visit {
            gmr_effect_descriptor *child, *parent;
        };
        gmr_vector<Visit> stack{};
        for (uint32_t c = item->children.current_size; c-- > 0;) stack.push_back({item->children.data[c], item});
        while (stack.current_size) {
            const Visit visit = stack.data[--stack.current_size];
            if (!visit.child) continue;
            link(visit.child, root, visit.parent);
            for (uint32_t c = visit.child->children.current_size; c-- > 0;)
                stack.push_back({visit.child->children.data[c], visit.child});
        }
        stack.free();
    }

    void ensure(gmr_effect_library *library)
    {
        if (!library || !gmr_IsObjectKind(library, gmr_object_kind_effect_library)) return;
        for (gmr_effect_descriptor *item : library->effects) {
            if (!item) continue;
            link(item, item, nullptr);
            if (item->type != gmr_descriptor_folder) {
                link_descendants(item, item);
                continue;
            }
            for (gmr_effect_descriptor *child : item->children) {
                if (!child) continue;
                link(child, child, nullptr);
                link_descendants(child, child);
            }
        }
    }
};

uint32_t CountItems(gmr_effect_library *library)
{
    uint32_t count = 0;
    gmr_vector<gmr_effect_descriptor *> stack{};
    for (gmr_effect_descriptor *item : library->effects) stack.push_back(item);
    while (stack.current_size) {
        gmr_effect_descriptor *item = stack.data[--stack.current_size];
        if (!item) continue;
        ++count;
        for (gmr_effect_descriptor *child : item->children) stack.push_back(child);
    }
    stack.free();
    return count;
}

void FreeItemStateContents(Editor &editor, ItemEditorState &state)
{
    state.bookmarks.free();
    gmr__stream_free(&state.insights);
    gmr__stream_free(&state.author_notes);
    FreeSnapshotTree(&state.snapshot);
    for (HistoryEntry &entry : state.entries) editor.FreeHistoryEntry(&entry);
    state.entries.free();
    for (gmr_graph &base : state.base_colours) gmr_FreeGraphNodes(&base);
    FreePathUndoStacks(&state);
}

} // namespace

void Editor::CreateItemState(gmr_effect_descriptor *item) { StateTable{&edit_states, &next_item_state_id}.create(item); }

void Editor::LinkItemStates(gmr_effect_descriptor *item, gmr_effect_descriptor *root)
{
    StateTable{&edit_states, &next_item_state_id}.link_descendants(item, root);
}

void Editor::EnsureItemStates(gmr_effect_library *library) { StateTable{&edit_states, &next_item_state_id}.ensure(library); }

void Editor::PrepareLoadedItemStates(gmr_effect_library *library)
{
    DiscardLoadedItemStates();
    if (!library || !gmr_IsObjectKind(library, gmr_object_kind_effect_library)) return;
    // Room for every state at once: a large library would otherwise copy its states over and
    // over as the map grows.
    const uint32_t count = CountItems(library);
    file_job.loaded_item_states.data.reserve(count);
    file_job.loaded_item_states.indexes.reserve(count);
    StateTable{&file_job.loaded_item_states, &file_job.loaded_item_state_id}.ensure(library);
}

void Editor::DiscardLoadedItemStates()
{
    for (ItemEditorState &state : file_job.loaded_item_states.data) FreeItemStateContents(*this, state);
    file_job.loaded_item_states.free();
}

void Editor::TakeLoadedItemStates()
{
    ClearAllItemStates();
    edit_states.free();
    edit_states = file_job.loaded_item_states;
    file_job.loaded_item_states = {};
}

ItemEditorState *Editor::FindItemState(uint64_t id)
{
    if (id == 0) return nullptr;
    const uint32_t index = edit_states.get_index(id);
    return index == gmr_INVALID ? nullptr : &edit_states.data[index];
}

// The ids in the items stay: a library whose states are cleared is about to be freed or replaced.
void Editor::ClearAllItemStates()
{
    for (ItemEditorState &state : edit_states.data) FreeItemStateContents(*this, state);
    FreeHistoryEntry(&pending_copy_entry);
    pending_copy_entry = HistoryEntry{};
    copy_recording = false;
    // Emptied, not released: a new library fills it again at once.
    edit_states.data.current_size = 0;
    edit_states.indexes.current_size = 0;
    selected_edit_state = nullptr;
}

void Editor::UpdateLibraryTabTitle()
{
    const gmr_stream *file = current_library ? &current_library->file_path : nullptr;
    const char *path = file && file->data && file->size > 1 ? file->data : nullptr;
    char title[300];
    if (path && path[0])
        snprintf(title, sizeof(title), "%s###effect_library_tab", FileNameFromPath(path).c_str());
    else
        snprintf(title, sizeof(title), "Unsaved Effect Library###effect_library_tab");
    library_tab_title.set(title);
}

} // namespace gmr_editor

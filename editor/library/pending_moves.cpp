// Requests the library panel and the Import Library window queue while they walk the tree, served
// at the start of the next frame's interface pass before any window draws, so no list moves under
// a walk. Items are named by path hash across frames; a request whose items are gone, of the
// wrong kind or the same as their target does nothing.
//
// Index
//   [SECTION] Helpers
//   [SECTION] Reorders and folder moves
//   [SECTION] Emitter copies
//   [SECTION] Imports
//   [SECTION] Serving the queue

#include <cstring>

#include "editor/library_internals.h"

#include "editor/shell/editor.h"
#include "editor/shell/test_seams.h"
#include "editor/library/library_edit_support.h"
#include "editor/shell/stage_guard.h"
#include "editor/library/tree_drag_drop.h"

namespace gmr_editor {

//-----------------------------------------------------------------------------
// [SECTION] Helpers
//-----------------------------------------------------------------------------

namespace {

constexpr const char *kHiddenKey = "hidden";

uint32_t IndexIn(const gmr_vector<gmr_effect_descriptor *> &list, const gmr_effect_descriptor *item)
{
    for (uint32_t i = 0; i < list.size(); ++i)
        if (list[i] == item) return i;
    return gmr_INVALID;
}

// The entry at `from` goes to `to` in one shift of the entries between: the same order the
// one-place moves would give, with one path rebuild instead of one per place.
void MoveEntry(gmr_vector<gmr_effect_descriptor *> *list, uint32_t from, uint32_t to)
{
    if (from == to || from >= list->size() || to >= list->size()) return;
    gmr_effect_descriptor *moved = list->data[from];
    if (from < to)
        memmove((void *)(list->data + from), (const void *)(list->data + from + 1), (size_t)(to - from) * sizeof(moved));
    else
        memmove((void *)(list->data + to + 1), (const void *)(list->data + to), (size_t)(from - to) * sizeof(moved));
    list->data[to] = moved;
}

// Where an item at `b` ends when placed before (after 0) or after (after 1) the sibling at `c`:
// one coming from above lands right after the target, one from further below at the target's
// place plus the after flag; gmr_INVALID when it stays.
uint32_t PlacedIndex(uint32_t b, uint32_t c, uint32_t after)
{
    if (b < c) return c;
    if (b > c + after) return c + after;
    return gmr_INVALID;
}

bool IsFolder(const gmr_effect_descriptor *item) { return item->type == gmr_descriptor_folder; }
bool InFolder(const gmr_effect_descriptor *item) { return IsLiveItem(item->parent) && IsFolder(item->parent); }
bool AtTopLevel(const gmr_effect_descriptor *item) { return !item->parent; }

void RepointLinks(gmr_vector<EmitterLink> &links)
{
    for (const EmitterLink &link : links) {
        if (!IsLiveItem(link.emitter) || !IsLiveItem(link.paired)) continue;
        if (gmr_emitter_properties *properties = gmr_GetEmitterProperties(link.emitter))
            properties->paired_emitter_hash = link.paired->path_hash;
    }
}

// The library's lists changed: indexes, item states and the modified mark.
void CommitLibrary(Editor &editor)
{
    gmr_ReindexLibrary(editor.current_library);
    editor.EnsureItemStates(editor.current_library);
    editor.current_library->modified = 1;
    editor.UpdateLibraryTabTitle();
}

void MarkGpuGraphsDirty(Editor &editor) { editor.gpu_graph_upload_flags[0] = editor.gpu_graph_upload_flags[1] = 1; }

// Records an emitter that joined an effect in that effect's history.
void RecordJoinedEmitter(Editor &editor, gmr_effect_descriptor *effect, gmr_effect_descriptor *emitter, const char *label)
{
    gmr_effect_descriptor *root = gmr_GetRootEffect(effect);
    if (!IsLiveItem(root)) root = effect;
    editor.AddItemToStateSnapshot(emitter, root);
    test_seams.record_item_property_change(editor, effect, emitter, kHiddenKey, label, KindWord(emitter));
}

void RecordInitialRevisionOnce(Editor &editor, gmr_effect_descriptor *effect)
{
    gmr_effect_descriptor *root = gmr_GetRootEffect(effect);
    if (!IsLiveItem(root)) root = effect;
    const ItemEditorState *state = editor.FindItemState(gmr_GetUserData(root));
    if (!state || !state->entries.current_size) editor.RecordInitialRevision(root);
}

// Fresh default animation and sprite-data records for an imported effect, or for each effect of
// an imported folder: the import library's records do not come over.
void GiveDefaultRecords(gmr_effect_library *library, gmr_effect_descriptor *item)
{
    if (item->type == gmr_descriptor_effect) {
        gmr_AddAnimationSettings(library, item);
        gmr_AddSpriteDataSettings(library, item);
        return;
    }
    if (!IsFolder(item)) return;
    for (uint32_t i = 0; i < item->children.size(); ++i)
        if (item->children[i]->type == gmr_descriptor_effect) {
            gmr_AddAnimationSettings(library, item->children[i]);
            gmr_AddSpriteDataSettings(library, item->children[i]);
        }
}

} // namespace

//-----------------------------------------------------------------------------
// [SECTION] Reorders and folder moves
//-----------------------------------------------------------------------------

namespace {

// B next to C in the list both sit in; true when it moved.
bool PlaceInList(gmr_vector<gmr_effect_descriptor *> *list, gmr_effect_descriptor *b, gmr_effect_descriptor *c, uint32_t after)
{
    const uint32_t from = IndexIn(*list, b);
    const uint32_t to = PlacedIndex(from, IndexIn(*list, c), after);
    if (to == gmr_INVALID) return false;
    MoveEntry(list, from, to);
    return true;
}

void PlaceAmongSiblings(Editor &editor, gmr_effect_descriptor *b, gmr_effect_descriptor *c, uint32_t after)
{
    gmr_effect_library *library = editor.current_library;
    const bool top_level = AtTopLevel(b) && AtTopLevel(c);
    if (top_level || (b->parent && b->parent == c->parent)) {
        if (top_level && PlaceInList(&library->effects, b, c, after)) {
            gmr_ReindexLibrary(library);
            gmr_BuildLibraryPaths(library);
        } else if (!top_level && PlaceInList(&b->parent->children, b, c, after)) {
            gmr_ReindexEffect(b->parent);
            gmr_BuildLibraryPaths(library);
        }
        editor.EnsureItemStates(library);
        if (IsEmitterType(b->type)) {
            if (editor.HasValidSelectedEffect())
                test_seams.record_item_moved(editor, b);
            else
                editor.selected_effect = nullptr;
        }
        return;
    }
    if (!InFolder(b) || !AtTopLevel(c)) return;

    // Out of its folder, next to a top-level item: its path changes, so the links into it are
    // collected first and re-pointed after.
    gmr_vector<EmitterLink> links{};
    CollectEmitterLinks(editor, b, &links);
    const uint32_t c_index = IndexIn(library->effects, c);
    editor.StopSpriteDataLoad();
    gmr_FreeEffectTreeSpriteData(editor.preview_stage, b);
    b->parent->children.erase_value(b);
    gmr_ReindexEffect(b->parent);
    GiveUniqueName(b, library->effects);
    gmr_AddEffectToLibrary(library, b);
    const uint32_t to = c_index + after;
    MoveEntry(&library->effects, IndexIn(library->effects, b), to < library->effects.size() ? to : library->effects.size() - 1);
    gmr_ReindexLibrary(library);
    gmr_BuildLibraryPaths(library);
    RepointLinks(links);
    links.free();
    editor.EnsureItemStates(library);
    editor.SelectEffect(b);
}

void MoveIntoFolder(Editor &editor, gmr_effect_descriptor *b, gmr_effect_descriptor *folder)
{
    gmr_effect_library *library = editor.current_library;
    if (!IsFolder(folder) || IsFolder(b) || b->type != gmr_descriptor_effect) return;
    if (!gmr__fits_below(folder, b)) return;
    const bool from_other_folder = InFolder(b) && b->parent != folder;
    if (!from_other_folder && !AtTopLevel(b)) return;

    gmr_vector<EmitterLink> links{};
    CollectEmitterLinks(editor, b, &links);
    editor.StopSpriteDataLoad();
    gmr_FreeEffectTreeSpriteData(editor.preview_stage, b);
    gmr_effect_descriptor *old_folder = from_other_folder ? b->parent : nullptr;
    if (old_folder) {
        old_folder->children.erase_value(b);
        gmr_ReindexEffect(old_folder);
    }
    GiveUniqueName(b, folder->children);
    gmr_AddChildEffect(folder, b);
    if (!old_folder) library->effects.erase_value(b);
    gmr_ReindexLibrary(library);
    gmr_BuildLibraryPaths(library);
    editor.EnsureItemStates(library);
    RepointLinks(links);
    links.free();
    if (old_folder) {
        editor.tree_selection = nullptr;
        editor.selected_effect = nullptr;
        editor.selected_emitter = nullptr;
        editor.selected_ribbon = nullptr;
        editor.selected_edit_state = nullptr;
        ClearPreviewStage(editor, false);
    }
}

} // namespace

//-----------------------------------------------------------------------------
// [SECTION] Emitter copies
//-----------------------------------------------------------------------------

namespace {

// An emitter (of this library or the import library) copied into `effect`; null when it cannot be.
gmr_effect_descriptor *AddEmitterCopy(Editor &editor, gmr_effect_descriptor *source, gmr_effect_descriptor *effect)
{
    gmr_effect_descriptor *copy = gmr_CloneEffectWithoutPath(source, editor.current_library, kCloneOptions);
    if (!copy) return nullptr;
    test_seams.upload_emitter_gpu_properties(editor);
    GiveUniqueName(copy, effect->children);
    RecordInitialRevisionOnce(editor, effect);
    if (!gmr_AddEmitter(effect, copy, source->type)) {
        gmr_FreeEffectDescriptor(copy);
        return nullptr;
    }
    CommitLibrary(editor);
    return copy;
}

void CopyEmitterInto(Editor &editor, gmr_effect_descriptor *b, gmr_effect_descriptor *c)
{
    if (!IsEmitterType(b->type) || c->type != gmr_descriptor_effect) return;
    gmr_effect_descriptor *copy = AddEmitterCopy(editor, b, c);
    if (!copy) return;
    RecordJoinedEmitter(editor, c, copy, "copied");
    editor.RebuildColorRampTexture();
    MarkGpuGraphsDirty(editor);
}

} // namespace

//-----------------------------------------------------------------------------
// [SECTION] Imports
//-----------------------------------------------------------------------------

namespace {

gmr_effect_descriptor *ImportItem(Editor &editor, uint64_t hash)
{
    return editor.import_library && hash ? gmr_GetEffectByPathHash(editor.import_library, hash) : nullptr;
}

bool IsImportableRoot(const gmr_effect_descriptor *item)
{
    return item && (item->type == gmr_descriptor_effect || IsFolder(item)) && !IsSubEffect(item);
}

// A copy of a top-level effect or folder of the import library appended at the current library's
// top level with a unique name and records of its own; null when it cannot be made.
gmr_effect_descriptor *AppendImportedRoot(Editor &editor, gmr_effect_descriptor *source)
{
    gmr_effect_library *library = editor.current_library;
    gmr_effect_descriptor *copy = gmr_CloneEffect(source, library, kCloneOptions);
    if (!copy) return nullptr;
    test_seams.upload_emitter_gpu_properties(editor);
    GiveUniqueName(copy, library->effects);
    const bool folder = IsFolder(source);
    if (!gmr_AddEffectToLibrary(library, copy)) {
        gmr_FreeEffectDescriptor(copy);
        return nullptr;
    }
    if (folder) copy->type = gmr_descriptor_folder;
    GiveDefaultRecords(library, copy);
    editor.CopyImportedAuthorNotes(source, copy);
    return copy;
}

// The shapes an imported item draws with come over; emitters whose shape cannot be found show
// the default shape.
bool BringImportedShapes(Editor &editor, gmr_effect_descriptor *copy)
{
    const bool added = editor.ImportSubtreeShapes(copy);
    editor.ResetMissingShapes(copy);
    return added;
}

void ImportAtEnd(Editor &editor, gmr_effect_descriptor *source, const PendingMove &move, gmr_effect_descriptor *target)
{
    gmr_effect_library *library = editor.current_library;
    const bool placed = move.kind == pending_move_import_effect_placed;
    if (placed && (!target || !AtTopLevel(target))) return;
    gmr_effect_descriptor *copy = AppendImportedRoot(editor, source);
    if (!copy) return;
    CommitLibrary(editor);
    editor.RefreshLibraryShapes(BringImportedShapes(editor, copy));
    gmr_LinkEmitterShapes(library, editor.default_shape_hash);
    if (placed) {
        const uint32_t to = IndexIn(library->effects, target) + move.after;
        const uint32_t from = IndexIn(library->effects, copy);
        if (to < from) {
            MoveEntry(&library->effects, from, to);
            gmr_ReindexLibrary(library);
            gmr_BuildLibraryPaths(library);
        }
        editor.EnsureItemStates(library);
    }
    if (IsFolder(copy)) {
        editor.RebuildColorRampTexture();
        MarkGpuGraphsDirty(editor);
    }
}

void ImportIntoFolder(Editor &editor, gmr_effect_descriptor *source, gmr_effect_descriptor *folder)
{
    if (!folder || !IsFolder(folder) || source->type != gmr_descriptor_effect) return;
    gmr_effect_descriptor *copy = gmr_CloneEffect(source, editor.current_library, kCloneOptions);
    if (!copy) return;
    test_seams.upload_emitter_gpu_properties(editor);
    GiveUniqueName(copy, folder->children);
    if (!gmr_AddChildEffect(folder, copy)) {
        gmr_FreeEffectDescriptor(copy);
        return;
    }
    GiveDefaultRecords(editor.current_library, copy);
    CommitLibrary(editor);
    editor.CopyImportedAuthorNotes(source, copy);
    editor.RefreshLibraryShapes(BringImportedShapes(editor, copy));
}

void ImportEmitterInto(Editor &editor, gmr_effect_descriptor *source, gmr_effect_descriptor *effect)
{
    if (!IsEmitterType(source->type) || !effect || effect->type != gmr_descriptor_effect) return;
    gmr_effect_descriptor *copy = AddEmitterCopy(editor, source, effect);
    if (!copy) return;
    editor.ImportEmitterShape(copy, 1);
    editor.ResetMissingShapes(copy);
    RecordJoinedEmitter(editor, effect, copy, "imported");
    editor.CopyImportedAuthorNotes(source, copy);
    editor.RebuildColorRampTexture();
    MarkGpuGraphsDirty(editor);
}

// Every top-level item of the import library, in order; the shapes they bring make one atlas.
void ImportAll(Editor &editor)
{
    gmr_effect_library *from = editor.import_library;
    gmr_effect_library *library = editor.current_library;
    bool added = false;
    // Read by index: the import library does not change, the current one grows.
    for (uint32_t i = 0; i < from->effects.size(); ++i) {
        gmr_effect_descriptor *source = from->effects[i];
        if (!IsLiveItem(source) || gmr_IsMarkedRemoved(source)) continue;
        gmr_effect_descriptor *copy = AppendImportedRoot(editor, source);
        if (!copy) continue;
        gmr_ReindexLibrary(library);
        added = BringImportedShapes(editor, copy) || added;
    }
    editor.RefreshLibraryShapes(added);
    editor.RebuildColorRampTexture();
    MarkGpuGraphsDirty(editor);
    CommitLibrary(editor);
}

void ImportAllShapes(Editor &editor)
{
    bool added = false;
    for (uint32_t i = 0; i < editor.import_shapes.size(); ++i) {
        if (editor.import_shapes.data[i].hash == editor.import_default_shape_hash) continue;
        added = editor.ImportShape(editor.import_shapes.data[i]) || added;
    }
    if (!added) return;
    editor.RebuildShapeAtlas();
    gmr_LinkEmitterShapes(editor.current_library, editor.default_shape_hash);
}

void ImportOneShape(Editor &editor, uint64_t hash)
{
    const uint32_t index = editor.import_shapes.get_index(hash);
    if (index == gmr_INVALID) return;
    const Shape &shape = editor.import_shapes.data[index];
    if (editor.ShapeNameExists(shape.name.c_str())) {
        editor.AddNotification(nullptr, "Unable to import shape", "Shape of that name already exists in the library");
        return;
    }
    if (!editor.ImportShape(shape)) return; // it said why
    editor.RebuildShapeAtlas();
    gmr_LinkEmitterShapes(editor.current_library, editor.default_shape_hash);
}

} // namespace

//-----------------------------------------------------------------------------
// [SECTION] Serving the queue
//-----------------------------------------------------------------------------

namespace {

void ServeMove(Editor &editor, const PendingMove &move)
{
    gmr_effect_library *library = editor.current_library;
    switch (move.kind) {
    case pending_move_paste:
    case pending_move_clone:
        // A selection gone stale since the request was queued is cleared, never used.
        if (!editor.HasValidTreeSelection()) return;
        if (move.kind == pending_move_paste)
            editor.PasteItem();
        else
            editor.CloneSelection();
        return;
    case pending_move_place:
    case pending_move_into_folder:
    case pending_move_copy_emitter: {
        if (move.source == move.target) return;
        gmr_ReindexLibrary(library);
        gmr_effect_descriptor *b = gmr_GetEffectByPathHash(library, move.source);
        gmr_effect_descriptor *c = gmr_GetEffectByPathHash(library, move.target);
        if (!IsLiveItem(b) || !IsLiveItem(c) || b == c) return;
        if (move.kind == pending_move_place)
            PlaceAmongSiblings(editor, b, c, move.after);
        else if (move.kind == pending_move_into_folder)
            MoveIntoFolder(editor, b, c);
        else
            CopyEmitterInto(editor, b, c);
        return;
    }
    case pending_move_import_all_shapes: ImportAllShapes(editor); return;
    case pending_move_import_shape: ImportOneShape(editor, move.source); return;
    default: break;
    }

    gmr_effect_descriptor *source = ImportItem(editor, move.source);
    if (move.kind == pending_move_import_all) {
        if (editor.import_library) ImportAll(editor);
        return;
    }
    if (!IsLiveItem(source)) return;
    gmr_effect_descriptor *target = move.target ? gmr_GetEffectByPathHash(library, move.target) : nullptr;
    switch (move.kind) {
    case pending_move_import_effect:
    case pending_move_import_effect_placed:
        if (source->type == gmr_descriptor_effect && IsImportableRoot(source)) ImportAtEnd(editor, source, move, target);
        return;
    case pending_move_import_folder:
        if (IsFolder(source)) ImportAtEnd(editor, source, move, target);
        return;
    case pending_move_import_into_folder: ImportIntoFolder(editor, source, target); return;
    case pending_move_import_emitter: ImportEmitterInto(editor, source, target); return;
    default: return;
    }
}

} // namespace

void Editor::ProcessPendingMoves()
{
    if (pending_moves.empty()) return;
    // Serving would clear the stage a recording holds, which blocks until the recording ends:
    // the requests wait for a later frame.
    if (PreviewStageHeld(*this)) return;
    // Requests name items of a library that is gone.
    if (!current_library) {
        pending_moves.current_size = 0;
        return;
    }
    CloseGraph();
    {
        // The requests clone items, append graph sets and records and insert shapes, all of which
        // the stage's update reads on its own thread; only the main thread starts an update, so
        // after this wait none runs until the queue is served.
        StageEditGuard guard(preview_stage);
        for (uint32_t i = 0; i < pending_moves.size(); ++i) {
            const PendingMove move = pending_moves[i];
            ServeMove(*this, move);
        }
        gmr_RebuildGPUEmitterGraphs();
    }
    gpu_graph_upload_flags[0] = gpu_graph_upload_flags[1] = 1;
    RestartPreviewEffect(0.0f);
    pending_moves.current_size = 0;
}

} // namespace gmr_editor

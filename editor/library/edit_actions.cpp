// The library edits the menu, the toolbar and the shortcuts share: Clone, Delete, Move Up and
// Move Down, Copy and Restore Deleted Effects, the placement of new items, and the availability
// flags that enable them.
//
// Index
//   [SECTION] Availability
//   [SECTION] Placing new items
//   [SECTION] Clone
//   [SECTION] Delete
//   [SECTION] Move, copy and restore
//   [SECTION] Posting

#include <cstdio>
#include <cstring>

#include "editor/shell/editor.h"
#include "editor/shell/test_seams.h"
#include "editor/library/library_edit_support.h"
#include "editor/shell/main_menu.h"
#include "editor/shell/stage_guard.h"

namespace gmr_editor {

// Effects, sub-effects and folders all fail this test. InsertLibraryItem, CloneSelection and
// DeleteSelection branch on it or on the same types, because an emitter can only live under a
// parent while an effect can also stand at the top level.
bool IsEmitterType(uint32_t type)
{
    return type == gmr_descriptor_particle_emitter || type == gmr_descriptor_ribbon_emitter;
}

// An effect directly in the library or in a folder is a root effect, not a sub-effect. Only one
// whose parent is something other than a folder counts. The item must not be null.
bool IsSubEffect(const gmr_effect_descriptor *item)
{
    return item->type == gmr_descriptor_effect && item->parent && item->parent->type != gmr_descriptor_folder;
}

// Hands back the owner's own list, not a copy: the parent's children if there is a parent, else
// the library's top level. An item with neither gives null, which callers must check.
gmr_vector<gmr_effect_descriptor *> *SiblingsOf(gmr_effect_descriptor *item)
{
    if (item->parent) return &item->parent->children;
    return item->library ? &item->library->effects : nullptr;
}

// Used in the text of history entries. Anything that is not an emitter or ribbon, a folder
// included, reads as "effect".
const char *KindWord(const gmr_effect_descriptor *item)
{
    if (item->type == gmr_descriptor_particle_emitter) return "emitter";
    if (item->type == gmr_descriptor_ribbon_emitter) return "ribbon";
    return "effect";
}

// Does nothing without a stage, or when DeferPreviewStageWork answers true, so a caller can't take
// it that the stage is empty afterwards. Clone passes true for free_memory and delete passes
// false.
void ClearPreviewStage(Editor &editor, bool free_memory)
{
    if (!editor.preview_stage || editor.DeferPreviewStageWork()) return;
    StageEditGuard guard(editor.preview_stage);
    gmr_ClearStage(editor.preview_stage, free_memory);
}

bool PreviewStageHeld(const Editor &editor) { return gmr_IsStageHeld(editor.preview_stage) != 0; }

//-----------------------------------------------------------------------------
// [SECTION] Availability
//-----------------------------------------------------------------------------

namespace {

// The history that covers the tree selection: its root effect's.
const ItemEditorState *SelectionHistory(Editor &editor)
{
    if (!editor.HasValidSelectedEffect() || !editor.HasValidTreeSelection()) return nullptr;
    return editor.GetRootEffectState(editor.tree_selection);
}

} // namespace

// A pending redo of a delete wins over the revision history. Otherwise there must be a revision
// after the current one: with 3 entries, index 1 can redo (1 < 2) and index 2 cannot. The
// entry_count > 0 test comes first so that entry_count - 1 is never taken from an empty history.
bool Editor::CanRedo()
{
    if (!HasValidSelectedEffect() || !HasValidTreeSelection()) return false;
    if (undo_delete_redo) return true;
    const ItemEditorState *state = SelectionHistory(*this);
    return state && state->revision_index != kNoRevision && state->entry_count > 0 &&
           state->revision_index < state->entry_count - 1;
}

// Recomputes the flags from the current selection, clipboard and history. The move flags start
// false and are set only at the end, so each early return leaves them off.
void Editor::UpdateEditAvailability()
{
    can_edit_selection = HasValidTreeSelection();
    can_move_up = can_move_down = false;
    const bool effect_valid = HasValidSelectedEffect();

    can_undo = false;
    if (effect_valid && can_edit_selection) {
        const ItemEditorState *state = SelectionHistory(*this);
        // Revision 0 is the oldest state, with nothing before it to go back to, and kNoRevision
        // means no current one. A deleted selection can be undone without any revision.
        can_undo = deleted_selection ||
                   (state && state->revision_index != 0 && state->revision_index != kNoRevision);
    }
    can_redo = CanRedo();

    // The clipboard keeps a pointer: an item freed since the copy pastes nothing.
    const bool clipboard_live = clipboard_has_item && IsLiveItem(clipboard_item);
    // Without a selection only an effect or a folder can be pasted, since InsertLibraryItem has a
    // top-level place for those two alone. An emitter needs a selected item to join.
    can_paste = clipboard_live &&
                (can_edit_selection || clipboard_item->type == gmr_descriptor_effect ||
                 clipboard_item->type == gmr_descriptor_folder);
    can_add_emitter = effect_valid;

    if (!can_edit_selection) return;
    const gmr_effect_descriptor *item = tree_selection;
    // Ribbons keep both move flags false, in step with MoveSelection, which has no branch for
    // them.
    if (item->type == gmr_descriptor_ribbon_emitter) return;
    const uint32_t index = item->sibling_index;
    uint32_t count = 0;
    if (item->type == gmr_descriptor_particle_emitter && effect_valid)
        count = selected_effect->children.size();
    else if (item->parent)
        count = item->parent->children.size();
    else if (item->library)
        count = item->library->effects.size();
    // With 3 siblings, index 0 can only go down, index 1 both ways, and index 2 only up, as 2 + 1
    // < 3 fails. An item without a valid index can do neither.
    can_move_up = index != gmr_INVALID && index > 0;
    can_move_down = index != gmr_INVALID && index + 1 < count;
}

//-----------------------------------------------------------------------------
// [SECTION] Placing new items
//-----------------------------------------------------------------------------

namespace {

// Compares whole names, case included. Items marked removed don't count, so the name of a deleted
// sibling can be used again, and `except` keeps an item from clashing with itself.
bool NameTakenBy(const gmr_vector<gmr_effect_descriptor *> &siblings, const gmr_effect_descriptor *except, const char *name)
{
    for (uint32_t i = 0; i < siblings.size(); ++i) {
        const gmr_effect_descriptor *sibling = siblings[i];
        if (sibling && sibling != except && !gmr_IsMarkedRemoved(sibling) && strcmp(sibling->name.c_str(), name) == 0)
            return true;
    }
    return false;
}

} // namespace

// A copy of Emitter.3 among Emitter and Emitter.1 is Emitter.2.
void GiveUniqueName(gmr_effect_descriptor *item, const gmr_vector<gmr_effect_descriptor *> &siblings)
{
    if (!NameTakenBy(siblings, item, item->name.c_str())) return;
    std::string base = item->name.c_str();
    // A trailing number is dropped before a new one is added, or a copy of Emitter.3 would become
    // Emitter.3.1. Only a dot followed by nothing but digits, at least one, counts: "Smoke.12"
    // becomes "Smoke", while "Smoke." and "Smoke.v2" stay whole.
    const size_t dot = base.rfind('.');
    if (dot != std::string::npos && dot + 1 < base.size() &&
        base.find_first_not_of("0123456789", dot + 1) == std::string::npos)
        base.resize(dot);
    char candidate[sizeof(item->name.data)];
    // Takes the lowest free number, not the next after the highest. The loop ends because each
    // number gives a different name and the list of siblings is finite.
    for (uint32_t n = 1;; ++n) {
        char suffix[16];
        const int suffix_length = snprintf(suffix, sizeof(suffix), ".%u", n);
        // A long base gives way to the number, so the name still fits.
        const int room = (int)sizeof(candidate) - 1 - suffix_length;
        // The precision cuts the base, never the suffix. Were the buffer 64 bytes, the suffix
        // ".12" would leave 64 - 1 - 3 = 60 characters for the base, one byte being kept for the
        // terminator.
        snprintf(candidate, sizeof(candidate), "%.*s%s", room, base.c_str(), suffix);
        if (!NameTakenBy(siblings, item, candidate)) break;
    }
    item->name.set(candidate);
}

// Chooses the item's place from its type and the tree selection, and returns the placed item, or
// null when there is no place for it. On null the item is still the caller's to free, as
// CloneSelection does. child_flag is cleared when the item lands at the top level or in a folder,
// and left alone when it joins an effect or emitter.
gmr_effect_descriptor *Editor::InsertLibraryItem(gmr_effect_descriptor *item, uint8_t *child_flag,
                                                 gmr_effect_descriptor *insert_after)
{
    gmr_effect_library *library = current_library;
    if (!IsLiveItem(item) || !library) return nullptr;
    // The lists the item joins may grow, and move, under the stage's running update.
    StageEditGuard guard(preview_stage);
    auto to_top_level = [&]() -> gmr_effect_descriptor * {
        GiveUniqueName(item, library->effects);
        const bool folder = item->type == gmr_descriptor_folder;
        gmr_effect_descriptor *before = nullptr;
        // insert_after counts only when it stands at the top level itself. A folder, or an effect
        // whose insert_after sits inside a folder, goes to the end of the list instead.
        if (!folder && IsLiveItem(insert_after) && !insert_after->parent) {
            // The library inserts before an item, so "after index 2" is asked for as "before index
            // 3". When insert_after is the last one there is no next item, and the new one is
            // appended. This relies on sibling_index being current, hence the reindexing in
            // CloneSelection before the call.
            const uint32_t next = insert_after->sibling_index + 1;
            before = next < library->effects.size() && library->effects[next] != insert_after ? library->effects[next] : nullptr;
        }
        gmr_effect_descriptor *placed = before ? gmr_InsertEffectIntoLibrary(library, item, before)
                                               : gmr_AddEffectToLibrary(library, item);
        // The library's top level takes effects only; a folder is set back to itself.
        if (placed && folder) {
            placed->type = gmr_descriptor_folder;
            gmr_BuildLibraryPaths(library);
        }
        // The tree scrolls only for an appended item; one inserted beside insert_after doesn't
        // move the view.
        if (placed && !before) library_scroll_to_end = 1;
        *child_flag = 0;
        return placed;
    };
    auto into = [&](gmr_effect_descriptor *parent) -> gmr_effect_descriptor * {
        // The name is checked against the list the item is about to join, so the same name may
        // exist under another parent.
        GiveUniqueName(item, parent->children);
        if (IsEmitterType(item->type)) return gmr_AddEmitter(parent, item, item->type);
        return gmr_AddChildEffect(parent, item);
    };

    gmr_effect_descriptor *placed = nullptr;
    const bool selection = HasValidTreeSelection();
    gmr_effect_descriptor *target = tree_selection;
    // A folder goes to the top level whatever is selected, since folders don't nest. An effect
    // does so when nothing is selected.
    if (item->type == gmr_descriptor_folder || (!selection && item->type == gmr_descriptor_effect)) {
        placed = to_top_level();
    } else if (!selection) {
        placed = nullptr;
    } else if (item->type == gmr_descriptor_effect) {
        // With a top-level effect selected, the new effect becomes its neighbour, not its child.
        if (target->type == gmr_descriptor_effect && !target->parent) {
            placed = to_top_level();
        } else if (target->type == gmr_descriptor_folder ||
                   (target->type == gmr_descriptor_effect && target->parent->type == gmr_descriptor_folder)) {
            // The branch before took every selected effect without a parent, so target->parent can
            // be read here. A selected folder receives the effect itself; an effect in a folder
            // passes it to that folder.
            gmr_effect_descriptor *folder = target->type == gmr_descriptor_folder ? target : target->parent;
            placed = into(folder);
            if (ItemEditorState *state = FindItemState(gmr_GetUserData(folder))) state->tree_force_open = true;
            library_scroll_to_end = 1;
            *child_flag = 0;
        } else if (target->type == gmr_descriptor_particle_emitter && HasValidSelectedEffect()) {
            placed = into(target);
        } else if (target->type == gmr_descriptor_effect) {
            placed = into(target->parent); // a sub-effect: beside it, under the same emitter
        }
    } else if (IsEmitterType(item->type)) {
        // An emitter goes beside a selected emitter of its own type, or into a selected effect.
        // With a folder or an emitter of the other type selected neither branch applies, and the
        // result stays null.
        if (target->type == item->type && target->parent) {
            placed = into(target->parent);
        } else if (HasValidSelectedEffect() && target->type == gmr_descriptor_effect) {
            placed = into(target);
        }
    }
    if (placed) {
        // The new item changes what the GPU graphs cover, so they are rebuilt and both upload
        // flags are raised. An item that found no place skips this.
        gmr_RebuildGPUEmitterGraphs();
        gpu_graph_upload_flags[0] = gpu_graph_upload_flags[1] = 1;
    }
    return placed;
}

//-----------------------------------------------------------------------------
// [SECTION] Clone
//-----------------------------------------------------------------------------

namespace {

// A copy of the source's record at `index` appended to `records`, or a default record when the
// index names none; the copy's new index.
template <typename Record, typename AddDefault>
uint32_t OwnRecord(gmr_vector<Record> &records, uint32_t index, AddDefault add_default)
{
    if (index >= records.size()) return add_default();
    const Record record = records[index]; // by value: the push may move the vector
    // The new record is the last one: copying record 2 of 5 gives a sixth, at index 5. A failed
    // push gives gmr_INVALID rather than the index of somebody else's record.
    return records.push_back(record) ? records.size() - 1 : gmr_INVALID;
}

} // namespace

// A top-level effect copy shares the source's camera, animation and sprite-data records until it
// is given its own: otherwise baking, framing or deleting in one would change the other.
void GiveOwnSettingsRecords(gmr_effect_descriptor *copy, const gmr_effect_descriptor *source)
{
    gmr_effect_library *library = copy->library;
    // Camera settings are replaced only when the copy still shares the source's index or has one
    // out of range; a copy that already has its own keeps them. The animation and sprite-data
    // records below are replaced in every case.
    if (copy->preview_camera_settings == source->preview_camera_settings ||
        copy->preview_camera_settings >= library->preview_camera_settings.size())
        copy->preview_camera_settings =
            OwnRecord(library->preview_camera_settings, source->preview_camera_settings, [&] {
                gmr_AddEffectPreviewCameraSettings(library, copy);
                return copy->preview_camera_settings;
            });
    copy->animation_settings = OwnRecord(library->animation_settings, source->animation_settings, [&] {
        gmr_AddAnimationSettings(library, copy);
        return copy->animation_settings;
    });
    copy->sprite_data_settings = OwnRecord(library->sprite_data_settings, source->sprite_data_settings, [&] {
        gmr_AddSpriteDataSettings(library, copy);
        return copy->sprite_data_settings;
    });
}

// The copy's root effects (itself, or a folder's effects) against the source's, in order.
void GiveRootEffectsOwnRecords(gmr_effect_descriptor *copy, const gmr_effect_descriptor *source)
{
    if (copy->type == gmr_descriptor_effect) {
        GiveOwnSettingsRecords(copy, source);
        return;
    }
    if (copy->type != gmr_descriptor_folder) return;
    // The copy holds the source's effects in their order (folders inside are not copied).
    uint32_t c = 0;
    // The two lists are walked with separate indices, as the copy lacks nested folders. A source
    // of [A, folder, B] and a copy of [A, B] pair source 0 with copy 0 and source 2 with copy 1. A
    // shorter copy ends the walk.
    for (uint32_t i = 0; i < source->children.size(); ++i) {
        const gmr_effect_descriptor *child = source->children[i];
        if (child->type == gmr_descriptor_folder) continue;
        if (c >= copy->children.size()) break;
        gmr_effect_descriptor *copied = copy->children[c++];
        if (copied->type == gmr_descriptor_effect) GiveOwnSettingsRecords(copied, child);
    }
}

// The steps that follow once a copy has its place in the library. The source is still needed,
// because its settings records are what the copy's own are made from.
void FinishPlacedCopy(Editor &editor, gmr_effect_descriptor *copy, const gmr_effect_descriptor *source)
{
    // Only a copy at the top level or in a folder gets its own records. Emitters and sub-effects
    // belong to a root effect and are left as they are.
    if (!copy->parent || copy->parent->type == gmr_descriptor_folder) GiveRootEffectsOwnRecords(copy, source);
    gmr_ReindexLibrary(editor.current_library);
    editor.EnsureItemStates(editor.current_library);
    test_seams.close_graph(editor);
    editor.MarkLibraryModified();
    test_seams.rebuild_color_ramp_texture(editor);
    test_seams.build_visible_tree_list(editor);
    editor.gpu_graph_upload_flags[0] = editor.gpu_graph_upload_flags[1] = 1;
}

// Copies the selected item, lets InsertLibraryItem place it by the selection, then selects the
// copy. The selection must stay on the source until the copy is placed, since it decides where the
// copy goes.
void Editor::CloneSelection()
{
    // TakeActionLatch stands first, so the latch is taken even if a later test refuses the clone.
    if (!TakeActionLatch(*this) || !HasValidTreeSelection() || !current_library || PreviewStageHeld(*this)) return;
    gmr_effect_descriptor *source = tree_selection;
    const bool emitter = IsEmitterType(source->type);
    if (emitter && !HasValidSelectedEffect()) return;

    gmr_ReindexLibrary(current_library);
    EnsureItemStates(current_library);
    ClearPreviewStage(*this, true);
    gmr_effect_descriptor *copy = emitter ? gmr_CloneEffectWithoutPath(source, current_library, kCloneOptions)
                                          : gmr_CloneEffect(source, current_library, kCloneOptions);
    if (!copy) return;
    test_seams.upload_emitter_gpu_properties(*this);
    gmr_ReindexLibrary(current_library);
    // Starts as "belongs to an effect"; InsertLibraryItem clears it for the top level and for
    // folders.
    uint8_t child_flag = 1;
    gmr_effect_descriptor *effect = HasValidSelectedEffect() ? selected_effect : nullptr;
    if (!InsertLibraryItem(copy, &child_flag, effect)) {
        // No place for it: the copy and its records go back to the library.
        gmr_FreeEffectDescriptor(copy);
        return;
    }
    FinishPlacedCopy(*this, copy, source);
    if (copy->type == gmr_descriptor_effect && !IsSubEffect(copy))
        SelectEffect(copy);
    else if (IsEmitterType(copy->type))
        SelectEffectItem(copy, copy->parent);
    // Set after the select calls, so the tree ends on the copy. For a sub-effect or a folder,
    // neither of which has a select call above, this line is the whole selection.
    tree_selection = copy;

    // A copy inside an effect changes that effect, so the preview restarts and the effect's
    // history records it. Copies at the top level or in a folder have no entry here.
    if (child_flag) {
        if (HasValidSelectedEffect()) RestartPreviewEffect(0.0f);
        AddItemToStateSnapshot(copy, selected_effect);
        test_seams.record_item_property_change(*this, selected_effect, copy, kHiddenKey, "cloned", KindWord(copy));
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Delete
//-----------------------------------------------------------------------------

namespace {

constexpr uint32_t kRecordingOutOfDate = 4;

// Bit 2 of the effect's sprite-data and animation flags: its baked data no longer matches it.
void MarkRecordingsOutOfDate(gmr_effect_descriptor *effect)
{
    gmr_effect_library *library = effect ? effect->library : nullptr;
    if (!library) return;
    // An effect whose index names no record has no baked data to flag and is skipped.
    if (effect->sprite_data_settings < library->sprite_data_settings.size())
        library->sprite_data_settings[effect->sprite_data_settings].sprite_data_flags |= kRecordingOutOfDate;
    if (effect->animation_settings < library->animation_settings.size())
        library->animation_settings[effect->animation_settings].animation_flags |= kRecordingOutOfDate;
}

// The nearest sibling still shown: after the item first, then before it.
gmr_effect_descriptor *NearestShownSibling(gmr_effect_descriptor *item)
{
    // In [A, B, C, D] with C removed, deleting B gives D; with D removed too, it gives A. The item
    // is still in the list, merely marked, so its place is the starting point. Null means no
    // sibling is shown.
    gmr_vector<gmr_effect_descriptor *> *siblings = SiblingsOf(item);
    if (!siblings) return nullptr;
    uint32_t index = 0;
    while (index < siblings->size() && (*siblings)[index] != item) ++index;
    for (uint32_t i = index + 1; i < siblings->size(); ++i)
        if (!gmr_IsMarkedRemoved((*siblings)[i])) return (*siblings)[i];
    // The decrement sits in the test so that the unsigned index runs from index - 1 down to 0 and
    // stops without wrapping.
    for (uint32_t i = index; i-- > 0;)
        if (!gmr_IsMarkedRemoved((*siblings)[i])) return (*siblings)[i];
    return nullptr;
}

} // namespace

// Nothing is freed here. Emitters and sub-effects are marked removed, with a history entry under
// kHiddenKey; root effects and folders go to KeepDeletedItem and set deleted_selection instead.
void Editor::DeleteSelection()
{
    if (!TakeActionLatch(*this) || !HasValidTreeSelection() || !current_library || PreviewStageHeld(*this)) return;
    gmr_effect_descriptor *item = tree_selection;
    gmr_ReindexLibrary(current_library);
    ClearPreviewStage(*this, false);

    if (item->type == gmr_descriptor_effect || item->type == gmr_descriptor_folder) {
        if (IsSubEffect(item)) {
            gmr_MarkRemoved(item);
            test_seams.record_property_change(*this, item, kHiddenKey, "deleted", "from emitter");
        } else {
            KeepDeletedItem(item);
            deleted_selection = true;
        }
        // The selection is dropped for sub-effects as well, so after this branch no item is
        // selected in the tree.
        ClearSelectionAndPreview();
        tree_selection = nullptr;
        reselect_latch = false;
    } else {
        // Parent and root are read before the select calls below, which may change
        // selected_effect.
        gmr_effect_descriptor *parent = item->parent;
        gmr_effect_descriptor *root = HasValidSelectedEffect() ? selected_effect : gmr_GetRootEffect(item);
        gmr_MarkRemoved(item);
        test_seams.record_property_change(*this, item, kHiddenKey, "deleted", "from effect");
        MarkRecordingsOutOfDate(root);
        gmr_ReindexEffect(parent);
        // The selection moves to a neighbouring emitter if one is still shown. Otherwise the tree
        // falls back to the parent, with the root as the selected effect; tree_selection is set
        // last so that SelectEffect can't override it.
        if (gmr_effect_descriptor *sibling = NearestShownSibling(item); sibling && IsEmitterType(sibling->type)) {
            SelectEffectItem(sibling, parent);
        } else {
            SelectEffect(root);
            tree_selection = parent;
        }
        // Removing an emitter can change how long the effect runs, so the duration is taken again.
        if (IsLiveItem(root)) effect_duration = gmr_GetEffectDuration(root, ms_per_update);
    }

    EnsureItemStates(current_library);
    MarkLibraryModified();
    test_seams.close_graph(*this);
    RestartPreviewEffect(0.0f);
}

//-----------------------------------------------------------------------------
// [SECTION] Move, copy and restore
//-----------------------------------------------------------------------------

namespace {

// Only the sign of step matters: negative moves up, anything else down, one place per call.
void MoveSelection(Editor &editor, int step)
{
    // Selecting the moved effect restarts the preview.
    if (!TakeActionLatch(editor) || !editor.HasValidTreeSelection() || !editor.current_library || PreviewStageHeld(editor))
        return;
    gmr_effect_descriptor *item = editor.tree_selection;
    gmr_effect_library *library = editor.current_library;
    bool moved = false;
    if (item->type == gmr_descriptor_effect || item->type == gmr_descriptor_folder) {
        gmr_ReindexLibrary(library);
        // Children and top-level items sit in different lists and need different calls. In both
        // cases null means the item stayed where it was.
        if (item->parent)
            moved = (step < 0 ? gmr_MoveEffectUp(item) : gmr_MoveEffectDown(item)) != nullptr;
        else
            moved = (step < 0 ? gmr_MoveLibraryEffectUp(library, item) : gmr_MoveLibraryEffectDown(library, item)) != nullptr;
        gmr_ReindexLibrary(library);
        editor.EnsureItemStates(library);
        if (item->type == gmr_descriptor_effect) {
            const ItemEditorState *state = editor.FindItemState(gmr_GetUserData(item));
            // A sub-effect selects the root effect it belongs to, not itself. The state is looked
            // up after EnsureItemStates, so the item has had its chance to get one.
            if (state) editor.SelectEffect(state->root_item);
            test_seams.close_graph(editor);
            editor.selected_emitter = nullptr;
        }
    } else if (item->type == gmr_descriptor_particle_emitter) {
        // Ribbons keep their place: they are reordered by dragging only.
        moved = (step < 0 ? gmr_MoveEffectUp(item) : gmr_MoveEffectDown(item)) != nullptr;
        if (moved) {
            editor.tree_selection = item;
            editor.SelectEffectItem(item, item->parent);
            gmr_ReindexLibrary(library);
            editor.EnsureItemStates(library);
            test_seams.close_graph(editor);
            // Only emitter moves enter the history; moving an effect or folder just marks the
            // library modified.
            test_seams.record_item_moved(editor, item);
        }
    }
    // An item at the end of its list did not move: nothing to save.
    if (moved) editor.MarkLibraryModified();
}

} // namespace

void Editor::MoveSelectionUp() { MoveSelection(*this, -1); }
void Editor::MoveSelectionDown() { MoveSelection(*this, 1); }

// Keeps a pointer, not a duplicate, so later edits to the item show in what is pasted.
// UpdateEditAvailability checks that the item is still alive before it offers Paste.
void Editor::CopySelection()
{
    if (!TakeActionLatch(*this) || !HasValidTreeSelection()) return;
    clipboard_item = tree_selection;
    clipboard_has_item = true;
}

void Editor::RestoreDeletedItem(gmr_effect_descriptor *item)
{
    // Taking the item off the list is also the test that it was deleted: a second restore of the
    // same item finds nothing and returns. The entry is gone even if the next check refuses the
    // item.
    if (!deleted_items.erase_value(item)) return;
    // A library replaced since the delete took the item with it.
    if (!IsLiveItem(item) || item->library != current_library) return;
    StageEditGuard guard(preview_stage);
    gmr_UnmarkRemoved(item);
    test_seams.close_graph(*this);
    // Paths skip removed items: the item's path comes back with it.
    gmr_BuildLibraryPaths(current_library);
    gmr_ReindexLibrary(current_library);
    EnsureItemStates(current_library);
    ResetMissingShapes(item);
    gmr_CompileEffectOvertimeGraphs(item, 1);
    test_seams.rebuild_color_ramp_texture(*this);
    // A folder has no effect of its own to preview, so it is only selected in the tree.
    if (item->type != gmr_descriptor_folder) SelectEffect(item);
    tree_selection = item;
    deleted_selection = false;
    MarkLibraryModified();
}

//-----------------------------------------------------------------------------
// [SECTION] Posting
//-----------------------------------------------------------------------------

bool TakeActionLatch(Editor &editor)
{
    // The old value is read before the latch is set, so only the first caller gets true until
    // something clears it. Call it once per action: a second call within the same action is
    // refused.
    const bool was_clear = !editor.action_latch;
    editor.action_latch = true;
    return was_clear;
}

void Editor::MarkLibraryModified()
{
    if (current_library) current_library->modified = 1;
    UpdateLibraryTabTitle();
}

// Holds one question at a time: a new post replaces the message and action of one still waiting.
void Editor::PostConfirm(int32_t action, const char *message)
{
    confirm_message = message;
    pending_action = action;
    confirm_pending = true;
}

// False means refused. True can also mean that a question was posted, so the open library may
// still be in place when this returns.
bool Editor::RequestNewLibrary()
{
    // A new library frees the open one, which a running job or bake may be reading. The refused
    // press or click is still the frame's one action.
    if (!CanReplaceLibrary()) {
        action_latch = true;
        return false;
    }
    // Unsaved changes are asked about first; an unmodified library, or none, goes straight to the
    // request.
    if (current_library && current_library->modified) {
        PostConfirm(pending_action_new_library, kConfirmNewLibrary);
        return true;
    }
    return PostNewLibraryRequest();
}

} // namespace gmr_editor

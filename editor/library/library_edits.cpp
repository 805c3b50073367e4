// The library edit operations the panel's menus, the Edit menu, the toolbar and the shortcuts
// share: folders, cut, paste, copying out of folders, property copy and paste, a new library,
// and the emitter links and shapes an item carries through a move or a restore.
//
// Index
//   [SECTION] Folders, cut and paste
//   [SECTION] Copy Into Library
//   [SECTION] Property copy and paste
//   [SECTION] New library
//   [SECTION] Emitter links and shapes

#include <cstdio>

#include "editor/files/autosave.h"
#include "editor/shell/editor.h"
#include "editor/shell/test_seams.h"
#include "editor/library/library_edit_support.h"
#include "editor/library/library_edits.h"
#include "editor/shell/main_menu.h"
#include "editor/shell/stage_guard.h"
#include "render/preview_camera.h"

namespace gmr_editor {

//-----------------------------------------------------------------------------
// [SECTION] Folders, cut and paste
//-----------------------------------------------------------------------------

void Editor::AddFolder()
{
    if (!TakeActionLatch(*this) || !current_library) return;
    gmr_str64 base{"New Folder"}, name{};
    MakeUniqueItemName(&name, &current_library->effects, &base);
    {
        StageEditGuard guard(preview_stage); // the top level may move as it grows
        gmr_AddFolder(current_library, name.c_str());
    }
    EnsureItemStates(current_library);
    // A save writes the folder: closing without one would lose it.
    MarkLibraryModified();
}

// The callers take the latch before calling, as for Undo and Redo (Edit > Cut and the toolbar
// share CutSelectionAction); Cut sets it too, so a row menu's click is the frame's one action.
void Editor::RemoveEmitterFromEffect()
{
    action_latch = true;
    if (!HasValidTreeSelection()) return;
    gmr_effect_descriptor *item = tree_selection;
    clipboard_item = item;
    {
        StageEditGuard guard(preview_stage); // the stage reads the removed flags
        gmr_MarkRemoved(item);
    }
    if (IsEmitterType(item->type)) {
        test_seams.record_property_change(*this, item, kHiddenKey, "removed", "from effect");
        if (gmr_effect_descriptor *effect = item->parent) effect_duration = gmr_GetEffectDuration(effect, ms_per_update);
    } else if (item->type == gmr_descriptor_folder || !IsSubEffect(item)) {
        DeselectAll();
    }
    clipboard_has_item = true;
    MarkLibraryModified();
}

namespace {

// A cut emitter pasted with its effect (or one of the effect's items) selected comes back at its
// old place instead of as a copy.
bool RestoreCutEmitter(Editor &editor)
{
    gmr_effect_descriptor *item = editor.clipboard_item;
    if (!editor.HasValidTreeSelection() || !IsEmitterType(item->type) || !gmr_IsMarkedRemoved(item)) return false;
    gmr_effect_descriptor *selection = editor.tree_selection;
    if (selection->type == gmr_descriptor_folder) return false;
    gmr_effect_descriptor *target = selection->type == gmr_descriptor_effect ? selection : selection->parent;
    if (!target || item->parent != target) return false;
    {
        StageEditGuard guard(editor.preview_stage);
        gmr_UnmarkRemoved(item);
        gmr_BuildLibraryPaths(editor.current_library);
        gmr_ReindexLibrary(editor.current_library);
    }
    gmr_effect_descriptor *effect = editor.HasValidSelectedEffect() ? editor.selected_effect : gmr_GetRootEffect(target);
    const char *suffix = item->type == gmr_descriptor_ribbon_emitter ? "previously removed ribbon" : "previously removed emitter";
    test_seams.record_item_property_change(editor, effect, item, kHiddenKey, "pasted", suffix);
    if (IsLiveItem(effect)) editor.effect_duration = gmr_GetEffectDuration(effect, editor.ms_per_update);
    editor.MarkLibraryModified();
    return true;
}

} // namespace

void Editor::PasteItem()
{
    if (!TakeActionLatch(*this) || !current_library || !clipboard_has_item || !IsLiveItem(clipboard_item)) return;
    // A copy clears the preview first, which a recording holds.
    if (PreviewStageHeld(*this)) return;
    gmr_effect_descriptor *source = clipboard_item;
    {
        StageEditGuard guard(preview_stage); // the library's lists change from here on
        gmr_ReindexLibrary(current_library);
    }
    EnsureItemStates(current_library);
    if (RestoreCutEmitter(*this)) return;

    // The effect to come back to once the copy went inside it. Held by pointer: its sibling
    // index names a top-level item only when the effect is one.
    gmr_effect_descriptor *return_to = nullptr;
    gmr_effect_descriptor *copy = nullptr;
    if (HasValidSelectedEffect()) {
        ClearPreviewStage(*this, false);
        return_to = selected_effect;
        copy = IsEmitterType(source->type) ? gmr_CloneEffectWithoutPath(source, current_library, kCloneOptions)
                                           : gmr_CloneEffect(source, current_library, kCloneOptions);
    } else {
        copy = gmr_CloneEffect(source, current_library, kCloneOptions);
    }
    if (!copy) return;
    uint8_t child_flag = 1;
    if (!InsertLibraryItem(copy, &child_flag, return_to)) {
        // No place for it: lists and selection stay as they were, and the copy goes.
        gmr_FreeEffectDescriptor(copy);
        return;
    }
    gmr_UnmarkRemoved(copy); // a copy of a cut item is shown
    gmr_CompileEffectOvertimeGraphs(copy, 1);
    test_seams.upload_emitter_gpu_properties(*this);
    FinishPlacedCopy(*this, copy, source);

    if (copy->type == gmr_descriptor_effect && !IsSubEffect(copy)) {
        SelectEffect(copy);
        tree_selection = copy;
    } else if (copy->type == gmr_descriptor_particle_emitter) {
        SelectEffectItem(copy, copy->parent);
        tree_selection = copy;
    } else if (copy->type == gmr_descriptor_folder) {
        tree_selection = copy;
    }

    if (child_flag) {
        if (IsLiveItem(return_to)) SelectEffect(return_to);
        gmr_effect_descriptor *effect = HasValidSelectedEffect() ? selected_effect : gmr_GetRootEffect(copy);
        AddItemToStateSnapshot(copy, effect);
        test_seams.record_item_property_change(*this, effect, copy, kHiddenKey, "pasted", KindWord(copy));
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Copy Into Library
//-----------------------------------------------------------------------------

void Editor::CopyIntoLibrary()
{
    if (!TakeActionLatch(*this) || !current_library || !HasValidSelectedEffect() || !HasValidTreeSelection()) return;
    gmr_effect_descriptor *source = tree_selection;
    // Offered for effects inside folders; an emitter or a folder has no place at the top level.
    if (source->type != gmr_descriptor_effect || IsSubEffect(source) || PreviewStageHeld(*this)) return;
    ClearPreviewStage(*this, false);
    gmr_ReindexLibrary(current_library);
    EnsureItemStates(current_library);

    gmr_effect_descriptor *copy = gmr_CloneEffect(source, current_library, kCloneOptions);
    if (!copy) return;
    gmr_str64 name{};
    MakeUniqueItemName(&name, &current_library->effects, &selected_effect->name);
    copy->name = name;
    if (!gmr_AddEffectToLibrary(current_library, copy)) {
        gmr_FreeEffectDescriptor(copy);
        return;
    }
    library_scroll_to_end = 1;
    // The clone still carries its source's GPU-graph indexes: its edits would land on the source's.
    gmr_RebuildGPUEmitterGraphs();
    gpu_graph_upload_flags[0] = gpu_graph_upload_flags[1] = 1;
    test_seams.upload_emitter_gpu_properties(*this);
    GiveOwnSettingsRecords(copy, selected_effect);

    gmr_ReindexLibrary(current_library);
    EnsureItemStates(current_library);
    test_seams.close_graph(*this);
    MarkLibraryModified();
    SelectEffect(copy);
    tree_selection = copy;
}

//-----------------------------------------------------------------------------
// [SECTION] Property copy and paste
//-----------------------------------------------------------------------------

// Copying properties is refused while latched but takes no press of its own: the row menu that
// offers it is followed at once by other actions of the same press.
void Editor::CopySelectionProperties()
{
    if (action_latch || !HasValidTreeSelection()) return;
    RememberPasteSource();
    properties_copied = true;
}

// Pasting properties ignores the latch: it may follow the copy within one press.
void Editor::PasteSelectionProperties()
{
    if (!properties_copied || !HasValidTreeSelection() || !HasValidSelectedEffect()) return;
    if (PreviewStageHeld(*this)) return; // the paste restarts the preview
    PasteEmitterProperties();
    RestartPreviewEffect(0.0f);
    MarkLibraryModified();
}

//-----------------------------------------------------------------------------
// [SECTION] New library
//-----------------------------------------------------------------------------

// The stage may still run effects of the library about to be freed: it is emptied first.
void ReplaceOpenLibrary(Editor &editor, gmr_effect_library *library)
{
    editor.library_recovered_unnamed = false;
    if (editor.preview_stage) {
        StageEditGuard guard(editor.preview_stage);
        gmr_ClearStage(editor.preview_stage, false);
    }
    editor.ClearSelection();
    editor.selected_edit_state = nullptr;
    editor.edited_path_index = editor.edited_path_partner = -1;
    editor.now_playing_name.set("");
    // The states name the old library's items, and a new library's items start without ids.
    editor.ClearAllItemStates();
    // The clipboard, the kept deleted items and the graph editor point into the old library's tree.
    editor.clipboard_item = nullptr;
    editor.clipboard_has_item = false;
    editor.deleted_items.resize(0);
    // The tree starts over with the library: at its first row, and with no filter, which the item
    // states just cleared no longer apply, so that the box and the rows agree.
    editor.library_filter[0] = 0;
    editor.library_scroll_to_end = 0;
    editor.tree_scroll_to_top = 1;
    test_seams.close_graph(editor);
    if (editor.preview_library == editor.current_library) editor.preview_library = nullptr;
    // The scratch copy's records live in the old library: it goes first, then the library.
    editor.CheckLibraryValid(editor.current_library);
    editor.current_library = library;
}

void Editor::NewLibrary()
{
    ClearClipboard();
    DeselectAll();
    if (IsLiveItem(scratch_effect)) gmr_FreeEffectDescriptor(scratch_effect);
    scratch_effect = nullptr;
    // Stage, selection, item states, deleted items and graph editor go with the old library.
    ReplaceOpenLibrary(*this, gmr_CreateLibrary());
    gmr_effect_library *library = current_library;
    if (!library) return;

    // The library's camera record, shown at once.
    preview_camera_index = gmr_AddPreviewCameraSettings(library);
    if (preview_camera_index < library->preview_camera_settings.size())
        ApplyCameraSettings(library->preview_camera_settings[preview_camera_index], &preview_camera);

    // Shapes, the default shape's record, atlas, colour ramps and GPU shapes.
    AttachLibraryShapes(shape_target_library, library);

    if (preset_stage) {
        StageEditGuard guard(preset_stage);
        gmr_ClearStage(preset_stage, false);
    }
    library->has_file = 0;
    library->modified = 0;
    UpdateLibraryTabTitle();
    preview_library = library;
    test_seams.close_graph(*this);
    ClearSelectionAndPreview();
    SetRecoveryFilePath((user_folder + kUnsavedRecoveryName).c_str());
}

void Editor::CheckLibraryValid(gmr_effect_library *library)
{
    if (scratch_effect && gmr_IsObjectKind(scratch_effect, gmr_object_kind_effect_descriptor)) {
        printf("Scratch effect is valid\n");
        if (gmr_IsObjectKind(scratch_effect->library, gmr_object_kind_effect_library))
            printf("Scratch effect library is valid\n");
        gmr_FreeEffectDescriptor(scratch_effect);
    }
    scratch_effect = nullptr;
    if (library && gmr_IsObjectKind(library, gmr_object_kind_effect_library)) gmr_FreeLibrary(library);
}

//-----------------------------------------------------------------------------
// [SECTION] Emitter links and shapes
//-----------------------------------------------------------------------------

void CollectEmitterLinks(Editor &editor, gmr_effect_descriptor *item, gmr_vector<EmitterLink> *links)
{
    if (!IsLiveItem(item) || !links) return;
    if (IsEmitterType(item->type)) {
        const gmr_emitter_properties *properties = gmr_GetEmitterProperties(item);
        const bool linking = properties && (properties->emission_type == gmr_emission_other_emitter ||
                                            properties->emission_type == gmr_emission_spawn_on_ribbon);
        // A link whose partner is not in the library has nothing to be re-pointed at.
        gmr_effect_descriptor *paired =
            linking && properties->paired_emitter_hash ? gmr_GetEffectByPathHash(item->library, properties->paired_emitter_hash)
                                                       : nullptr;
        if (paired) links->push_back(EmitterLink{item, paired});
    }
    for (uint32_t i = 0; i < item->children.size(); ++i) CollectEmitterLinks(editor, item->children[i], links);
}

void Editor::ResetMissingShapes(gmr_effect_descriptor *item)
{
    if (!IsLiveItem(item) || !item->library) return;
    if (gmr_emitter_properties *properties = gmr_GetEmitterProperties(item)) {
        gmr_effect_library *library = item->library;
        if (!gmr_HasShape(library, properties->image_hash)) {
            properties->image_hash = default_shape_hash;
            properties->image_start_frame = 0.0f;
            item->image_end_frame = 0.0f;
            const uint32_t index = library->shapes.get_index(default_shape_hash);
            item->shape = index == gmr_INVALID ? nullptr : &library->shapes.data[index];
        }
    }
    for (uint32_t i = 0; i < item->children.size(); ++i) ResetMissingShapes(item->children[i]);
}

} // namespace gmr_editor

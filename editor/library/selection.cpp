// The selection: which effect plays in the preview, which of its emitters and which library row
// are selected, and which path is being edited. Every pointer kept here is checked against the
// descriptor tag before use: items are deleted and libraries replaced while they are held, and a
// stale pointer is cleared, never followed.
//
// Index
//   [SECTION] Validity checks
//   [SECTION] Lookups
//   [SECTION] Selecting
//   [SECTION] Clearing
//   [SECTION] Row labels

#include <algorithm>
#include <cstdio>

#include "editor/shell/editor.h"
#include "editor/shell/test_seams.h"
#include "render/preview_camera.h"
#include "editor/shell/stage_guard.h"
#include "editor_icons.h"

namespace gmr_editor {

namespace {

// Paths in this file are held as int32_t with -1 for none, while descriptors store gmr_INVALID. An
// index of 3 stays 3 and gmr_INVALID becomes -1, the value GetEditedPath and SetEditedPath test
// for.
int32_t PathIndexOrNone(uint32_t index) { return index == gmr_INVALID ? -1 : (int32_t)index; }

// Looks the item's second path up in the item's own library. Callers treat null as having no morph
// path.
gmr_emitter_path *MorphPathOf(const gmr_effect_descriptor *item)
{
    return LibraryPath(item->library, item->second_path_index);
}

// An item without emitter properties counts as point emission, so the path test in
// SelectEffectItem fails for it and no path is opened for editing.
uint32_t EmissionType(const gmr_effect_descriptor *item)
{
    const gmr_emitter_properties *properties = gmr_GetEmitterProperties(item);
    return properties ? properties->emission_type : (uint32_t)gmr_emission_point;
}

} // namespace

//-----------------------------------------------------------------------------
// [SECTION] Validity checks
//-----------------------------------------------------------------------------

bool Editor::HasValidSelectedEffect()
{
    if (IsLiveItem(selected_effect)) return true;
    selected_effect = nullptr;
    return false;
}

// The edit state goes with a stale emitter: it was the state of the emitter's tree.
bool Editor::HasValidSelectedEmitter()
{
    // Without a selected effect the answer is false and the emitter pointer stays as it was; only
    // a stale pointer is cleared.
    if (!selected_effect || !selected_emitter) return false;
    if (IsLiveItem(selected_emitter)) return true;
    selected_emitter = nullptr;
    selected_edit_state = nullptr;
    return false;
}

// A ribbon counts as selected only while selected_effect is set. That pointer is merely tested for
// null here; HasValidSelectedEffect checks that it is live.
bool Editor::HasValidSelectedRibbon()
{
    if (!selected_effect || !selected_ribbon) return false;
    if (IsLiveItem(selected_ribbon)) return true;
    selected_ribbon = nullptr;
    return false;
}

// Needs no selected effect, unlike the emitter and ribbon checks, because the tree selection can
// be a row that plays nothing, such as a folder.
bool Editor::HasValidTreeSelection()
{
    if (IsLiveItem(tree_selection)) return true;
    tree_selection = nullptr;
    return false;
}

//-----------------------------------------------------------------------------
// [SECTION] Lookups
//-----------------------------------------------------------------------------

namespace {

// The item whose paths are edited: the selected emitter, else the selected ribbon.
gmr_effect_descriptor *PathItem(Editor &editor)
{
    // The emitter wins if both pointers are set. SelectEffectItem sets one and nulls the other, so
    // normally only one can match.
    if (editor.HasValidSelectedEmitter()) return editor.selected_emitter;
    if (editor.HasValidSelectedRibbon()) return editor.selected_ribbon;
    return nullptr;
}

} // namespace

// Null whenever no path is chosen, the stage plays no effect or the selection went stale, so
// callers must test the result on each use.
gmr_emitter_path *Editor::GetEditedPath()
{
    if (edited_path_index == -1 || !StageHasActiveEffect(preview_stage) || !HasValidSelectedEffect()) return nullptr;
    gmr_effect_descriptor *item = PathItem(*this);
    // The first path must exist even in mode 2, where the morph path is the one returned.
    if (!item || !gmr_GetEmitterPath(item)) return nullptr;
    if (edit_mode == 2) return MorphPathOf(item);
    if (edit_mode == 0 || edit_mode == 1) return gmr_GetEmitterPath(item);
    return nullptr;
}

// Works in both directions: the first path gives the morph path and the morph path gives the
// first. A path that belongs to neither slot of the selected item gives null.
gmr_emitter_path *Editor::GetPartnerPath(const gmr_emitter_path *path)
{
    gmr_effect_descriptor *item = PathItem(*this);
    if (!item || !path) return nullptr;
    gmr_emitter_path *morph = MorphPathOf(item);
    if (!morph) return nullptr;
    gmr_emitter_path *first = gmr_GetEmitterPath(item);
    if (path == first) return morph;
    if (path == morph) return first;
    return nullptr;
}

// Takes two steps: the item's user data finds its own state, whose root_item then leads to the
// root's state. The root is checked as well, since it may have been deleted while the item's state
// still names it.
ItemEditorState *Editor::GetRootEffectState(const gmr_effect_descriptor *item)
{
    if (!IsLiveItem(item)) return nullptr;
    const ItemEditorState *own = FindItemState(gmr_GetUserData(item));
    if (!own || !IsLiveItem(own->root_item)) return nullptr;
    return FindItemState(gmr_GetUserData(own->root_item));
}

//-----------------------------------------------------------------------------
// [SECTION] Selecting
//-----------------------------------------------------------------------------

bool Editor::SelectEffect(gmr_effect_descriptor *effect)
{
    if (!IsLiveItem(effect)) return false;
    import_preview_effect = nullptr;
    preview_library = effect->library;
    const uint64_t id = gmr_GetUserData(effect);
    // User data is the key into the item states, and 0 is no key. The effect selected before stays
    // selected.
    if (id == 0) return false;

    gmr_effect_descriptor *previous = selected_effect;
    // The previous effect may have been deleted meanwhile, so its path_hash is read only if it is
    // still live.
    const bool previous_valid = IsLiveItem(previous);
    // The graph closes only on a move to an effect with another path hash. Picking a second
    // emitter of the same effect passes through here too and keeps the graph open.
    if (previous_valid && previous->path_hash != effect->path_hash && current_graph) test_seams.close_graph(*this);

    // Emitter, ribbon and path choices belong to the effect being left. SelectEffectItem therefore
    // sets its own item only after this function has returned.
    selected_edit_state = nullptr;
    selected_emitter = nullptr;
    selected_ribbon = nullptr;
    selected_effect = effect;
    preview_camera_index = effect->preview_camera_settings;
    edited_path_index = edited_path_partner = -1;
    if (edit_mode == 2) edit_mode = 0;
    autoplay_elapsed = 0;
    autoplay_clock = 0.0f;
    free_draw_active = false;

    // Isolation left by an earlier emitter selection would otherwise still apply now that the
    // whole effect is selected.
    gmr_ClearIsolation(effect);
    RefreshEffectChildren(effect);

    ItemEditorState *state = FindItemState(id);
    // An effect without editor state cannot be selected: the selection is emptied, not restored to
    // the previous effect, and the stage is cleared unless a recording holds it.
    if (!state) {
        selected_effect = nullptr;
        selected_emitter = nullptr;
        selected_edit_state = nullptr;
        selected_ribbon = nullptr;
        tree_selection = nullptr;
        if (preview_stage && !DeferPreviewStageWork()) {
            StageEditGuard guard(preview_stage);
            gmr_ClearStage(preview_stage, false);
        }
        return false;
    }
    // An effect with no history yet gets its first revision on selection, so the history starts
    // from the effect as it was when selected.
    if (effect->type == gmr_descriptor_effect && !state->entries.current_size)
        test_seams.record_initial_revision(*this, effect);
    // The history may have made states: look the effect's up again.
    state = FindItemState(id);
    // The root's flags are cleared first, because the two marking calls only add what should play.
    if (only_play_selected && state) {
        if (IsLiveItem(state->root_item)) gmr_ClearPreviewFlagRecursive(state->root_item);
        MarkAncestorsForSoloPlay(selected_effect);
        MarkSubtreeForSoloPlay(this, selected_effect);
    }
    // Flags the effect's whole subtree. When a single item is to play alone, SelectEffectItem
    // clears and sets the flags again after this call.
    gmr_SetPreviewFlagRecursive(effect);

    // While a recording holds the stage the effect goes on it once the recording is over.
    if (preview_stage && !DeferPreviewStageWork()) {
        StageEditGuard guard(preview_stage);
        // The stage is emptied before the add, so the former effect does not play along with the
        // new one.
        gmr_ClearStage(preview_stage, false);
        gmr_ResetStage(preview_stage);
        playing_effect_index = gmr_AddEffectToStage(preview_stage, effect);
    }
    effect_duration = gmr_GetEffectDuration(effect, ms_per_update);
    effect_tree_count = gmr_CountEffectTree(effect, 0);

    // Must come before the camera ray is taken below, which reads the front vector these settings
    // may change.
    if (const gmr_preview_camera_settings *settings = gmr_GetPreviewCameraSettings(effect))
        ApplyCameraSettings(*settings, &preview_camera);
    // Reselecting the same effect keeps the camera ray, its place in the view and the open preview
    // tab; only a change of effect resets them.
    if (effect != previous) {
        camera_ray = {preview_camera.front.x, preview_camera.front.y, preview_camera.front.z};
        test_seams.place_effect_in_view(*this);
        sprite_data_baking = state && state->sprite_data_baking;
        active_preview_tab = sprite_data_baking ? 2 : 0;
    }
    // Runs on reselection too, since the effect was put on the stage anew above.
    PlacePlayingEffect();
    now_playing_name.set(effect->name.c_str());
    return true;
}

// Selects the item's root effect first, which resets everything below it, then lays the item's own
// selection, isolation, path and preview flags on top. A null or stale parent is allowed: the
// steps that need it are skipped.
void Editor::SelectEffectItem(gmr_effect_descriptor *item, gmr_effect_descriptor *parent)
{
    if (!IsLiveItem(item)) return;
    const ItemEditorState *own = FindItemState(gmr_GetUserData(item));
    if (!own || !SelectEffect(own->root_item)) return;

    if (item->type == gmr_descriptor_particle_emitter) {
        selected_emitter = item;
        selected_ribbon = nullptr;
    } else {
        // Whatever is not a particle emitter is taken as a ribbon, so callers must pass only the
        // two emitter types, as SelectItemAtCursor does.
        selected_ribbon = item;
        selected_emitter = nullptr;
    }
    if (isolate_selected && selected_effect) {
        if (HasValidSelectedEmitter())
            gmr_IsolateChild(selected_effect, selected_emitter);
        else if (HasValidSelectedRibbon())
            gmr_IsolateChild(selected_effect, selected_ribbon);
        else
            gmr_ClearIsolation(selected_effect);
    } else if (selected_effect) {
        gmr_ClearIsolation(selected_effect);
    }
    if (selected_effect) RefreshEffectChildren(selected_effect);
    selected_edit_state = nullptr;
    tree_selection = item;

    // Having a path is not enough: the emitter must also emit along it. With path_index 2 and no
    // second path the result is 2 and -1.
    if (gmr_GetEmitterPath(item) && EmissionType(item) == gmr_emission_path) {
        edited_path_index = PathIndexOrNone(item->path_index);
        edited_path_partner = PathIndexOrNone(item->second_path_index);
    } else {
        edited_path_index = edited_path_partner = -1;
    }
    if (edited_path_partner == -1 && edit_mode == 2) edit_mode = 0;

    gmr_effect_descriptor *root = own->root_item;
    if (only_play_selected) {
        // Clears the flags SelectEffect has just set on the whole tree; the item, its ancestors
        // and its subtree are then marked again.
        if (IsLiveItem(root)) gmr_ClearPreviewFlagRecursive(root);
        if (IsLiveItem(parent)) gmr_SoloPreviewChild(parent, item);
        MarkAncestorsForSoloPlay(item);
        MarkSubtreeForSoloPlay(this, item);
    } else if (IsLiveItem(parent)) {
        gmr_SetPreviewFlagRecursive(parent);
    }
    selected_edit_state = FindItemState(gmr_GetUserData(item));
    free_draw_active = false;

    if (resimulate_on_edit) {
        // The seed is set before the restart, so the replay runs from preview_seed.
        if (preview_stage) gmr_SetStageSeed(preview_stage, preview_seed);
        // Restarts one update short of the current time: at 100 ms with 16 ms updates it goes to
        // 84. Below one update the result is held at 0.
        RestartPreviewEffect(preview_time > 0.0f ? std::max(0.0f, preview_time - ms_per_update) : 0.0f);
        refresh_frames = 1;
    } else {
        RestartPreviewEffect(0.0f);
    }

    selected_item_name.set(item->name.c_str());
    if (HasValidSelectedEffect()) {
        gmr_effect_library *library = selected_effect->library;
        // The index is checked against the list's size before use, so an effect without an
        // animation record is passed over.
        const uint32_t index = selected_effect->animation_settings;
        // Asks the Export window to rebuild its view.
        if (library && index < library->animation_settings.current_size)
            library->animation_settings.data[index].animation_flags |= 4;
    }
}

void Editor::SelectItemAtCursor()
{
    if (library_rows.empty()) return;
    // The cursor can lie outside the rows after the list shrinks: with 5 rows, 9 becomes 4 and -1
    // becomes 0. The empty test above must come first, as clamp needs an upper bound not below the
    // lower.
    tree_cursor = std::clamp(tree_cursor, 0, (int32_t)library_rows.size() - 1);
    gmr_effect_descriptor *item = library_rows[(uint32_t)tree_cursor];
    if (!IsLiveItem(item)) return;
    const ItemEditorState *own = FindItemState(gmr_GetUserData(item));
    if (item->type == gmr_descriptor_effect) {
        // A sub-effect's row selects the root effect it belongs to, while the tree selection below
        // still lands on the row itself.
        if (own && SelectEffect(own->root_item)) gmr_SetPreviewFlagRecursive(item);
    } else if (item->type == gmr_descriptor_particle_emitter || item->type == gmr_descriptor_ribbon_emitter) {
        if (own) SelectEffectItem(item, own->parent_item);
    }
    // Set for folders too, which select nothing to play.
    tree_selection = item;
    // The library panel brings the tree selection into view on its next draw.
    tree_scroll_request = 1;
}

// Prefers the graph type last recorded for the item. Without one, the type of the open graph is
// translated for this emitter, and if there is no open graph, no emitter or no matching type, the
// graph is closed.
void Editor::ReopenLastGraph(gmr_effect_descriptor *item)
{
    if (!IsLiveItem(item)) return;
    const ItemEditorState *state = FindItemState(gmr_GetUserData(item));
    uint32_t type = state ? state->last_graph_type : kNoGraphType;
    const bool emitter = item->type == gmr_descriptor_particle_emitter || item->type == gmr_descriptor_ribbon_emitter;
    if (type == kNoGraphType) {
        if (!current_graph || !emitter) {
            test_seams.close_graph(*this);
            return;
        }
        type = ResolveGraphTypeForEmitter(current_graph->graph_type, item);
        if (type == kNoGraphType) {
            test_seams.close_graph(*this);
            return;
        }
    }
    // Global graphs of a particle emitter are looked up on its root effect, so the graph set index
    // must be asked of that owner and not of the emitter.
    gmr_effect_descriptor *owner = item;
    if (item->type == gmr_descriptor_particle_emitter && gmr_IsGlobalGraph(type) && state && IsLiveItem(state->root_item))
        owner = state->root_item;
    // Only the four types tested below can open linked; every other type opens unlinked.
    bool linked = false;
    if (type == 4)
        linked = (item->effect_flags & gmr_effect_global_uniform_size) != 0;
    else if (type == 30 || type == 39)
        linked = (item->property_flags & gmr_property_base_uniform_size) != 0;
    else if (type == 60)
        linked = (item->property_flags & gmr_property_lifetime_uniform_size) != 0;
    test_seams.open_graph(*this, type, gmr_GetGraphSetIndexForType(owner, type), linked);
}

//-----------------------------------------------------------------------------
// [SECTION] Clearing
//-----------------------------------------------------------------------------

void Editor::SetEditedPath(int32_t index, int32_t partner)
{
    edited_path_index = index;
    // A partner is kept only beside a main path: index -1 with partner 3 stores -1 for both. Mode
    // 2 edits the partner, so it falls back to 0 when either is missing.
    edited_path_partner = index == -1 ? -1 : partner;
    if ((edited_path_index == -1 || edited_path_partner == -1) && edit_mode == 2) edit_mode = 0;
}

// ClearSelection leaves the edit state alone, so it is dropped here. During a recording the
// selection still goes, but the stage is left untouched.
void Editor::ClearSelectionAndPreview()
{
    ClearSelection();
    selected_edit_state = nullptr;
    if (preview_stage && !DeferPreviewStageWork()) {
        StageEditGuard guard(preview_stage);
        gmr_ClearStage(preview_stage, false);
    }
}

// Goes one step beyond ClearSelectionAndPreview by also dropping the edited paths, and with them
// mode 2.
void Editor::DeselectAll()
{
    ClearSelectionAndPreview();
    edited_path_index = edited_path_partner = -1;
    if (edit_mode == 2) edit_mode = 0;
}

// Drops the pointers only: the stage goes on playing and the edit state and edited paths stay.
// Callers that need those gone use the two functions above.
void Editor::ClearSelection()
{
    tree_selection = nullptr;
    selected_effect = nullptr;
    selected_emitter = nullptr;
    selected_ribbon = nullptr;
}

// The item is listed in deleted_items and marked removed but not freed here, so its memory
// outlasts the deletion.
void Editor::KeepDeletedItem(gmr_effect_descriptor *item)
{
    if (!IsLiveItem(item)) return;
    deleted_items.push_back(item);
    gmr_MarkRemoved(item);
}

//-----------------------------------------------------------------------------
// [SECTION] Row labels
//-----------------------------------------------------------------------------

gmr_str64 IndentedNumberedLabel(gmr_str64 *out, const char *text, int32_t number, const char *suffix)
{
    gmr_str64 label;
    // The suffix goes before the number: text "Ring", suffix "_" and number 3 read "Ring_3" after
    // the icon and two spaces. Null text or suffix counts as empty.
    label.setf("%s  %s%s%i", kIconFolder, text ? text : "", suffix ? suffix : "", number);
    if (out) *out = label;
    return label;
}

std::string LabelWithNumber(const char *text, int32_t number)
{
    // The longest int32_t, -2147483648, takes 11 characters and a terminator, so 32 bytes are
    // enough.
    char buffer[32];
    snprintf(buffer, sizeof(buffer), "%i", number);
    return std::string(text ? text : "") + buffer;
}

// Joins both texts before numbering: "Ring", "Copy" and 2 give "RingCopy2". Either text may be
// null.
std::string LabelWithTextAndNumber(const char *text, const char *text2, int32_t number)
{
    return LabelWithNumber((std::string(text ? text : "") + (text2 ? text2 : "")).c_str(), number);
}

} // namespace gmr_editor

// The library panel: the open library as a tree of folders, effects and their emitters, with the
// name filter, the rows' context menus and renames, and the list of rows as drawn, which the
// keyboard steps through.
//
// Rows never remove or move entries of the lists being walked: they mark items, rename them or
// queue a request for the next frame. Lists are walked by index with their count read again at
// every step, because a row's menu may append to a list while it is walked ("Copy Into Library").
//
// Index
//   [SECTION] Helpers
//   [SECTION] Filter
//   [SECTION] Rename
//   [SECTION] Row menus
//   [SECTION] Rows
//   [SECTION] Panel
//   [SECTION] Visible rows, parents and the linked-row pulse

#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "editor/shell/editor.h"
#include "editor/shell/test_seams.h"
#include "editor/ui/imgui_adapter.h"
#include "editor/ui/item_registry.h"
#include "editor/shell/layout.h"
#include "editor/library/library_panel.h"
#include "editor/library/row_thumbnail.h"
#include "editor/shell/stage_guard.h"
#include "editor/files/startup.h"
#include "editor/library/tree_drag_drop.h"
#include "editor_icons.h"

namespace gmr_editor {

//-----------------------------------------------------------------------------
// [SECTION] Helpers
//-----------------------------------------------------------------------------

namespace {

bool IsEmitterKind(const gmr_effect_descriptor *item)
{
    return item->type == gmr_descriptor_particle_emitter || item->type == gmr_descriptor_ribbon_emitter;
}

bool IsShown(const gmr_effect_descriptor *item) { return IsLiveItem(item) && !gmr_IsMarkedRemoved(item); }

// A node is a leaf when nothing would be drawn under it.
bool HasShownChild(const gmr_effect_descriptor *item, bool emitters_only)
{
    for (uint32_t i = 0; i < item->children.current_size; ++i) {
        const gmr_effect_descriptor *child = item->children.data[i];
        if (IsShown(child) && (!emitters_only || IsEmitterKind(child))) return true;
    }
    return false;
}

// Which kinds' menus were open this frame: a refused rename's message lasts only while its menu does.
enum RenameKind { rename_effect = 0, rename_emitter = 1, rename_folder = 2 };
bool menu_open_this_frame[3] = {};

// The state of an effect or folder of the top level or of a folder. Seen for the first time it
// gets one, its emitters' states are linked to it, and an effect records its first revision.
// Null only when memory ran out.
ItemEditorState *RootState(Editor &editor, gmr_effect_descriptor *item)
{
    if (ItemEditorState *state = editor.FindItemState(gmr_GetUserData(item))) return state;
    editor.CreateItemState(item);
    ItemEditorState *state = editor.FindItemState(gmr_GetUserData(item));
    if (!state) return nullptr;
    state->root_item = item;
    state->parent_item = nullptr;
    if (item->type == gmr_descriptor_folder) return state;
    editor.LinkItemStates(item, item);
    test_seams.record_initial_revision(editor, item);
    return editor.FindItemState(gmr_GetUserData(item));
}

// Lists a drawn row. The tree is drawn every frame and nearly always as it was: a slot that already
// holds its item is counted, not written again, so that the list's pages stay as they are (a
// forked writer shares them until one is written, and a large library lists thousands of rows).
void ListRow(gmr_vector<gmr_effect_descriptor *> &rows, gmr_effect_descriptor *item)
{
    if (rows.current_size < rows.capacity && rows.data[rows.current_size] == item) {
        rows.current_size += 1;
        return;
    }
    rows.push_back(item);
}

// What one row knows between its steps.
struct Row {
    ItemEditorState *state; // valid only until the next state is made (children may make some)
    int32_t position;       // in `library_rows`
    bool select_now;        // a forced close that is not quiet selects the row
    float rect[4];          // the node as drawn: the rows inside reach their drop lines to it
};

// Steps 1 to 3 of every row: the state, the filter, the row's place in the list and the forced
// open or close of its node. False for a row the filter hides.
bool BeginRow(Editor &editor, gmr_effect_descriptor *item, bool filterable, Row *row)
{
    // Effects and folders are the roots of their own histories; emitters join their effect's.
    row->state = editor.FindItemState(gmr_GetUserData(item));
    if (!row->state && filterable) {
        row->state = RootState(editor, item);
    } else if (!row->state) {
        editor.CreateItemState(item);
        row->state = editor.FindItemState(gmr_GetUserData(item));
    }
    if (!row->state) return false;
    if (filterable && row->state->tree_filtered_out) return false;
    row->position = (int32_t)editor.library_rows.current_size;
    ListRow(editor.library_rows, item);
    row->select_now = false;
    ItemEditorState &state = *row->state;
    if (state.tree_force_open) {
        ImGui::SetNextItemOpen(true);
        state.tree_force_open = false;
    }
    if (state.tree_force_closed) {
        ImGui::SetNextItemOpen(false);
        state.tree_force_closed = false;
        row->select_now = !state.tree_quiet_close;
        state.tree_quiet_close = false;
    }
    return true;
}

// Step 5: the node, its open state (and whether that changed since last drawn) and its rectangle
// kept in the row's state.
bool DrawNode(Row *row, const char *label, ImGuiTreeNodeFlags flags, bool selected, bool leaf, bool *changed)
{
    if (selected) flags |= ImGuiTreeNodeFlags_Selected;
    if (leaf) flags |= ImGuiTreeNodeFlags_Leaf;
    const bool open = ImGui::TreeNodeEx(label, flags);
    NoteLastItem(label);
    // Dear ImGui reports a leaf as open, and a leaf has nothing to open or close: its first draw
    // (every row of a library just opened) is no change that should scroll it into view.
    *changed = !leaf && open != row->state->tree_node_open;
    // The visible rows' states lie on many pages, which a forked writer shares until one is
    // written: a state is written only when it changes.
    if (*changed) row->state->tree_node_open = open;
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    const float rect[4] = {min.x, min.y, max.x, max.y};
    if (memcmp(row->state->item_rect, rect, sizeof(rect)) != 0) memcpy(row->state->item_rect, rect, sizeof(rect));
    memcpy(row->rect, rect, sizeof(rect));
    return open;
}

constexpr ImGuiTreeNodeFlags kRowNodeFlags =
    ImGuiTreeNodeFlags_OpenOnArrow | ImGuiTreeNodeFlags_FramePadding | ImGuiTreeNodeFlags_SpanAvailWidth;

bool RowClicked() { return ImGui::IsItemClicked(ImGuiMouseButton_Left) || ImGui::IsItemClicked(ImGuiMouseButton_Right); }

// Step 9: keeps a row whose node (or whose parent's node) just opened or closed, or the row the
// keyboard stepped to, inside the window.
void ScrollRowIntoView(Editor &editor, const Row &row, bool changed, bool parent_changed)
{
    const bool stepped = editor.tree_scroll_request && row.position == editor.tree_cursor;
    if (!changed && !parent_changed && !stepped) return;
    if (stepped) editor.tree_scroll_request = 0;
    const float y = ImGui::GetItemRectMin().y - ImGui::GetWindowPos().y + 20.0f;
    if (y >= ImGui::GetWindowHeight())
        ImGui::SetScrollHereY(1.0f);
    else if (y < 30.0f * editor.ui_scale)
        ImGui::SetScrollHereY(0.0f);
}

void CopyName(RenameField *field, const gmr_effect_descriptor *item)
{
    field->text = item->name;
    field->text.size = (uint32_t)strlen(field->text.data) + 1;
}

void QueueRequest(Editor &editor, uint32_t kind)
{
    const uint64_t source = IsLiveItem(editor.tree_selection) ? editor.tree_selection->path_hash : 0;
    editor.pending_moves.push_back(PendingMove{source, 0, 0, kind});
}

// The title of the panel's window: the library's tab title under the tab's fixed identifier,
// marked with " *" while the library holds unsaved changes.
void PanelTitle(const Editor &editor, bool modified, char *out, size_t size)
{
    const char *label = editor.library_tab_title.c_str();
    const char *marker = strstr(label, "###");
    const int length = marker ? (int)(marker - label) : (int)strlen(label);
    const char *mark = modified ? kUnsavedTitleMark : "";
    if (length > 0)
        snprintf(out, size, "%.*s%s###effect_library_tab", length, label, mark);
    else
        snprintf(out, size, "Unsaved Effect Library%s###effect_library_tab", mark);
}

// Whether the mouse is on the tab of the window `name` in the layout's tab strip, which the
// layout draws before the windows in the same frame.
bool LayoutTabHovered(const PaneLayout &layout, const char *name)
{
    const int32_t pane = FindPaneOfWindow(layout, name);
    if (pane < 0) return false;
    char strip[32];
    snprintf(strip, sizeof(strip), "##layout_tabs_%d", pane);
    const ImGuiID strip_id = ImHashStr(strip);
    const ImGuiID bar_id = ImHashStr("##tabs", 0, strip_id);
    const char *fixed = strstr(name, "###");
    const ImGuiID tab_id = ImHashStr(fixed ? fixed : name, 0, bar_id);
    const ImGuiContext &g = *ImGui::GetCurrentContext();
    return g.HoveredId == tab_id || g.HoveredIdPreviousFrame == tab_id;
}

} // namespace

int32_t FindInNameNoCase(const gmr_str64 &name, const char *filter)
{
    if (!filter || !filter[0]) return 0;
    char lower_name[sizeof(name.data)];
    size_t name_length = 0;
    for (; name_length < sizeof(lower_name) - 1 && name.data[name_length]; ++name_length)
        lower_name[name_length] = (char)tolower((unsigned char)name.data[name_length]);
    lower_name[name_length] = 0;
    char lower_filter[sizeof(name.data)];
    size_t filter_length = 0;
    for (; filter[filter_length]; ++filter_length) {
        if (filter_length >= sizeof(lower_filter) - 1) return -1; // longer than any name
        lower_filter[filter_length] = (char)tolower((unsigned char)filter[filter_length]);
    }
    lower_filter[filter_length] = 0;
    if (filter_length > name_length) return -1;
    const char *found = strstr(lower_name, lower_filter);
    return found ? (int32_t)(found - lower_name) : -1;
}

uint32_t ThumbnailFrame(uint32_t state_flags, float frame_rate, float start_frame, uint32_t frame_count, uint32_t ticks)
{
    if (frame_count <= 1) return 0;
    const bool animate = (state_flags & gmr_state_image_animate) != 0;
    if (animate) {
        const double rate = std::isfinite(frame_rate) && frame_rate > 0.0f ? (double)frame_rate : 0.0;
        const uint32_t step = (uint32_t)(uint64_t)((double)ticks * rate / 60.0) % frame_count;
        return (state_flags & gmr_state_image_reverse_animation) ? frame_count - 1 - step : step;
    }
    if (state_flags & gmr_state_image_random_start_frame) return (ticks / 10) % frame_count;
    // A start frame past the image would show whatever region follows it in the atlas.
    if (!(start_frame > 0.0f)) return 0;
    return std::min((uint32_t)std::min(start_frame, 4294967040.0f), frame_count - 1);
}

//-----------------------------------------------------------------------------
// [SECTION] Filter
//-----------------------------------------------------------------------------

void Editor::ClearLibraryFilter()
{
    if (!current_library) return;
    for (uint32_t i = 0; i < current_library->effects.current_size; ++i) {
        gmr_effect_descriptor *item = current_library->effects.data[i];
        if (!IsLiveItem(item)) continue;
        if (ItemEditorState *state = FindItemState(gmr_GetUserData(item))) state->tree_filtered_out = false;
        if (item->type != gmr_descriptor_folder) continue;
        for (uint32_t c = 0; c < item->children.current_size; ++c)
            if (IsLiveItem(item->children.data[c]))
                if (ItemEditorState *state = FindItemState(gmr_GetUserData(item->children.data[c])))
                    state->tree_filtered_out = false;
    }
}

void Editor::ApplyLibraryFilter()
{
    if (!current_library) return;
    if ((int)strnlen(library_filter, sizeof(library_filter)) < kFilterMinLength) return ClearLibraryFilter();
    for (uint32_t i = 0; i < current_library->effects.current_size; ++i) {
        gmr_effect_descriptor *item = current_library->effects.data[i];
        if (!IsLiveItem(item)) continue;
        ItemEditorState *state = RootState(*this, item);
        if (!state) continue;
        if (item->type != gmr_descriptor_folder) {
            state->tree_filtered_out = FindInNameNoCase(item->name, library_filter) < 0;
            continue;
        }
        state->tree_filtered_out = true;
        for (uint32_t c = 0; c < item->children.current_size; ++c) {
            gmr_effect_descriptor *child = item->children.data[c];
            if (!IsLiveItem(child)) continue;
            ItemEditorState *child_state = RootState(*this, child);
            if (!child_state) continue;
            const bool match = FindInNameNoCase(child->name, library_filter) >= 0;
            child_state->tree_filtered_out = !match;
            if (!match) continue;
            // Making the child's state may have moved the folder's.
            if (ItemEditorState *folder_state = FindItemState(gmr_GetUserData(item))) {
                folder_state->tree_filtered_out = false;
                folder_state->tree_force_open = true;
            }
        }
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Rename
//-----------------------------------------------------------------------------

bool Editor::RenameLibraryItem(gmr_effect_descriptor *item, RenameField *field)
{
    if (!IsLiveItem(item) || !current_library) return false;
    field->text.data[sizeof(field->text.data) - 1] = 0;
    const char *name = field->text.data;
    gmr_effect_descriptor *parent = IsLiveItem(item->parent) ? item->parent : nullptr;
    const bool emitter = IsEmitterKind(item);

    // An emitter renamed changes the path of its effect's emitters that spawn from it, so the
    // whole effect's links are collected; any other item carries its links below it.
    gmr_vector<EmitterLink> links{};
    gmr_effect_descriptor *scope = emitter ? gmr_GetRootEffect(item) : item;
    CollectEmitterLinks(*this, IsLiveItem(scope) ? scope : item, &links);

    bool renamed;
    {
        StageEditGuard guard(preview_stage);
        const bool taken = parent ? gmr_ChildNameExists(parent, item, name) : gmr_LibraryNameExists(current_library, item, name);
        // Baked data is kept under the item's path, which the rename changes; a copy of it for
        // the preview ends first.
        if (!taken) StopSpriteDataLoad();
        if (!taken && parent)
            gmr_FreeEffectSpriteData(preview_stage, item);
        else if (!taken)
            gmr_FreeEffectTreeSpriteData(preview_stage, item);
        renamed = parent ? gmr_RenameEffect(item, name) : gmr_RenameLibraryEffect(current_library, item, name);
        if (renamed) {
            for (const EmitterLink &link : links) {
                if (!IsLiveItem(link.emitter) || !IsLiveItem(link.paired)) continue;
                if (gmr_emitter_properties *properties = gmr_GetEmitterProperties(link.emitter))
                    properties->paired_emitter_hash = link.paired->path_hash;
            }
        }
    }
    links.free();
    if (!renamed) {
        field->name_exists = 1;
        return false;
    }
    field->name_exists = 0;

    ItemEditorState *state = FindItemState(gmr_GetUserData(item));
    if (item->type == gmr_descriptor_folder) {
        if (state) state->root_item = item;
        tree_selection = item;
        gmr_ReindexLibrary(current_library);
        EnsureItemStates(current_library);
        MarkLibraryModified();
        return true;
    }
    if (emitter) {
        tree_selection = item;
        test_seams.close_graph(*this);
        if (state) LinkItemStates(item, state->root_item);
        SelectEffectItem(item, parent);
        ReopenLastGraph(item);
        RecordPropertyChange(item, "name", "", "", -1);
        MarkLibraryModified();
        return true;
    }
    // An effect, at the top level or in a folder.
    const bool in_folder = parent && parent->type == gmr_descriptor_folder;
    gmr_effect_descriptor *root = gmr_GetRootEffect(item);
    tree_selection = item;
    if (in_folder) selected_effect = item;
    test_seams.close_graph(*this);
    if ((state = FindItemState(gmr_GetUserData(item)))) state->root_item = root;
    LinkItemStates(item, root);
    SelectEffect(root);
    ReopenLastGraph(item);
    RecordPropertyChange(item, "name", "", "", -1);
    MarkLibraryModified();
    return true;
}

namespace {

// The rename block at the top of a row's menu. `can_rename` is false where OK must not act.
void DrawRenameBlock(Editor &editor, gmr_effect_descriptor *item, RenameField *field, const char *text_id,
                     const char *ok_id, bool can_rename)
{
    if (ImGui::IsWindowFocused() && !ImGui::IsAnyItemActive()) ImGui::SetKeyboardFocusHere();
    const bool entered = ImGui::InputText(text_id, field->text.data, kRenameBufferSize, ImGuiInputTextFlags_EnterReturnsTrue);
    // The field takes the keyboard back as soon as nothing in the menu has it, so an Escape that
    // only ended its edit would leave the menu open for good: Escape in the field closes the menu.
    const bool escaped = ImGui::IsItemDeactivated() && IsKeyPressed(Key_Escape, false);
    NoteLastItem(text_id);
    ImGui::SetItemDefaultFocus();
    field->text.size = (uint32_t)strlen(field->text.data) + 1;
    const bool ok = ImGui::Button(ok_id);
    NoteLastItem(ok_id);
    ImGui::SameLine();
    const bool cancel = ImGui::Button("Cancel");
    if ((ok || entered) && can_rename && editor.RenameLibraryItem(item, field)) {
        ImGui::CloseCurrentPopup();
    } else if (cancel || escaped) {
        field->name_exists = 0;
        ImGui::CloseCurrentPopup();
    }
    if (field->name_exists) ImGui::TextUnformatted(kNameExistsMessage);
}

} // namespace

//-----------------------------------------------------------------------------
// [SECTION] Row menus
//-----------------------------------------------------------------------------

namespace {

void DrawClipboardBlock(Editor &editor)
{
    if (ImGui::MenuItem("Cut", "CTRL+X", false, editor.can_edit_selection)) test_seams.remove_emitter_from_effect(editor);
    if (ImGui::MenuItem("Copy", "CTRL+C", false, editor.can_edit_selection)) editor.CopySelection();
    if (ImGui::MenuItem("Paste", "CTRL+V", false, editor.can_paste)) QueueRequest(editor, pending_move_paste);
    if (ImGui::MenuItem("Clone", "CTRL+SHIFT+C", false, editor.can_edit_selection)) QueueRequest(editor, pending_move_clone);
}

void DrawDeleteItem(Editor &editor)
{
    if (ImGui::MenuItem("Delete", "CTRL+D", false, editor.can_edit_selection)) editor.DeleteSelection();
}

void DrawNotesItem(Editor &editor, gmr_effect_descriptor *item)
{
    ItemEditorState *state = editor.FindItemState(gmr_GetUserData(item));
    if (!state || state->author_notes.size > 1) return;
    if (ImGui::MenuItem("Create Author Notes")) editor.CreateAuthorNotes(item);
}

void DrawFolderMenu(Editor &editor, gmr_effect_descriptor *folder)
{
    if (!ImGui::BeginPopupContextItem(kFolderContextMenu)) return;
    menu_open_this_frame[rename_folder] = true;
    DrawRenameBlock(editor, folder, &editor.folder_rename, "##NewNameFolder", "OK##confirm_rename_folder", true);
    ImGui::Dummy(ImVec2(0.0f, 1.0f));
    ImGui::Separator();
    DrawClipboardBlock(editor);
    ImGui::Separator();
    DrawDeleteItem(editor);
    ImGui::Separator();
    editor.DrawPresetEffectMenu("Add Effect", true, true, true, nullptr);
    ImGui::Separator();
    editor.ClosePendingPopup();
    ImGui::EndPopup();
}

void DrawEffectMenu(Editor &editor, gmr_effect_descriptor *effect, gmr_effect_descriptor *folder)
{
    if (!ImGui::BeginPopupContextItem(kEffectContextMenu)) return;
    menu_open_this_frame[rename_effect] = true;
    DrawRenameBlock(editor, effect, &editor.effect_rename, "##NewName", "OK##confirm_rename_effect", true);
    ImGui::Separator();
    editor.DrawPresetEmitterMenu("Add Emitter", true, false, nullptr);
    ImGui::Separator();
    DrawClipboardBlock(editor);
    if (folder) {
        ImGui::Separator();
        if (ImGui::MenuItem("Copy Into Library", nullptr, false, editor.can_edit_selection)) editor.CopyIntoLibrary();
    }
    ImGui::Separator();
    DrawDeleteItem(editor);
    ImGui::Separator();
    DrawNotesItem(editor, effect);
    editor.ClosePendingPopup();
    ImGui::EndPopup();
}

void DrawEmitterMenu(Editor &editor, gmr_effect_descriptor *emitter)
{
    if (!ImGui::BeginPopupContextItem(kEmitterContextMenu)) return;
    menu_open_this_frame[rename_emitter] = true;
    const bool can_rename = editor.HasValidSelectedEmitter() || editor.HasValidSelectedRibbon();
    DrawRenameBlock(editor, emitter, &editor.emitter_rename, "##NewNameEmitter", "OK##confirm_rename_emitter", can_rename);
    ImGui::Dummy(ImVec2(0.0f, 1.0f));
    ImGui::Separator();
    DrawClipboardBlock(editor);
    ImGui::Separator();
    if (ImGui::MenuItem("Copy Properties", nullptr, false, editor.can_edit_selection)) editor.CopySelectionProperties();
    if (ImGui::MenuItem("Paste Properties", nullptr, false, editor.properties_copied)) editor.PasteSelectionProperties();
    ImGui::Separator();
    DrawDeleteItem(editor);
    ImGui::Separator();
    DrawNotesItem(editor, emitter);
    editor.ClosePendingPopup();
    ImGui::EndPopup();
}

} // namespace

//-----------------------------------------------------------------------------
// [SECTION] Rows
//-----------------------------------------------------------------------------

bool Editor::SelectTreeItem(gmr_effect_descriptor *item, ItemEditorState *state)
{
    if (!IsLiveItem(item) || item == tree_selection) return false;
    gmr_effect_descriptor *p = nullptr;
    if (HasValidSelectedEmitter())
        p = selected_emitter->parent;
    else if (HasValidSelectedRibbon())
        p = selected_ribbon->parent;
    (void)state;

    if (IsEmitterKind(item)) {
        gmr_effect_descriptor *parent = item->parent;
        if (parent != selected_effect) {
            SelectEffectItem(item, parent);
        } else {
            selected_emitter = item->type == gmr_descriptor_particle_emitter ? item : nullptr;
            selected_ribbon = item->type == gmr_descriptor_ribbon_emitter ? item : nullptr;
            const gmr_emitter_properties *properties = gmr_GetEmitterProperties(item);
            if (gmr_GetEmitterPath(item) && properties && properties->emission_type == gmr_emission_path)
                SetEditedPath(item->path_index == gmr_INVALID ? -1 : (int32_t)item->path_index,
                              item->second_path_index == gmr_INVALID ? -1 : (int32_t)item->second_path_index);
            else
                SetEditedPath(-1, -1);
            tree_selection = item;
            if (only_play_selected)
                SelectEffectItem(item, parent);
            else
                selected_edit_state = FindItemState(gmr_GetUserData(item));
            RefreshSelectedEffectPreview();
        }
        CopyName(&emitter_rename, item);
        ReopenLastGraph(item);
        return true;
    }
    if (item != p) {
        selected_emitter = nullptr;
        selected_ribbon = nullptr;
        selected_edit_state = nullptr;
        tree_selection = item;
        SetEditedPath(-1, -1);
        preview_camera_index = item->preview_camera_settings;
        SelectEffect(item);
        ReopenLastGraph(item);
        return true;
    }
    // The effect whose emitter was selected: the whole effect plays again.
    selected_emitter = nullptr;
    selected_ribbon = nullptr;
    selected_edit_state = nullptr;
    tree_selection = item;
    if (only_play_selected) {
        {
            StageEditGuard guard(preview_stage);
            gmr_ClearPreviewFlagRecursive(item);
            MarkAncestorsForSoloPlay(item);
            MarkSubtreeForSoloPlay(this, item);
            gmr_SetPreviewFlagRecursive(item);
            gmr_ClearIsolation(item);
        }
        RestartPreviewEffect(0.0f);
        if (kiln_layer *layer = (kiln_layer *)kiln_ResolveHandleIfSet(preview_render_set.layer)) kiln_ResetLayer(layer);
        test_seams.render_particles(*this);
    } else {
        RefreshSelectedEffectPreview();
    }
    ReopenLastGraph(item);
    return true;
}

void Editor::DrawFolderNode(gmr_effect_descriptor *folder, bool parent_open_changed)
{
    Row row;
    if (!BeginRow(*this, folder, true, &row)) return;
    char label[160];
    snprintf(label, sizeof(label), "%s  %s###folder%u", kIconFolder, folder->name.c_str(), folder->uid);
    if (folder->sibling_index == 0) DrawDropLine(*this, folder, false, nullptr);
    bool changed;
    const bool open = DrawNode(&row, label, ImGuiTreeNodeFlags_OpenOnArrow | ImGuiTreeNodeFlags_FramePadding,
                               tree_selection == folder, !HasShownChild(folder, false), &changed);
    BeginTreeDragSource(*this, LibraryRowPayloadType(folder), folder);
    HandleRowDrop(*this, folder);

    if (RowClicked() || row.select_now) {
        ClearSelectionAndPreview();
        test_seams.close_graph(*this);
        tree_selection = folder;
        selected_emitter = nullptr;
        SetEditedPath(-1, -1);
        tree_cursor = row.position;
        CopyName(&folder_rename, folder);
    }
    if (tree_selection == folder) DrawFolderMenu(*this, folder);
    ScrollRowIntoView(*this, row, changed, parent_open_changed);
    if (open) {
        for (uint32_t i = 0; i < folder->children.current_size; ++i) {
            gmr_effect_descriptor *child = folder->children.data[i];
            if (IsShown(child)) DrawEffectNode(child, folder, row.rect, changed);
        }
        ImGui::TreePop();
    }
    DrawDropLine(*this, folder, true, nullptr);
}

void Editor::DrawEffectNode(gmr_effect_descriptor *effect, gmr_effect_descriptor *folder, const float *, bool parent_open_changed)
{
    // Moves leave parent links behind; the row is where the tree is known.
    if (effect->parent != folder) {
        StageEditGuard guard(preview_stage);
        effect->parent = folder;
    }
    Row row;
    if (!BeginRow(*this, effect, true, &row)) return;
    if (effect->effect_flags & gmr_effect_include_in_sprite_data_export) export_sprite_data_available = true;
    if (export_selection_mode || shift_e_held) {
        char id[48];
        snprintf(id, sizeof(id), "###effect_export_checkbox%u", effect->uid);
        ImGui::CheckboxFlags(id, &effect->effect_flags, gmr_effect_include_in_sprite_data_export);
        ShowTooltip(kTooltipExportCheckbox, false);
        ImGui::SameLine();
    }
    char label[96];
    snprintf(label, sizeof(label), "%s###effect%u", effect->name.c_str(), effect->uid);
    if (effect->sibling_index == 0) DrawDropLine(*this, effect, false, nullptr);
    bool changed;
    const bool open = DrawNode(&row, label, kRowNodeFlags, tree_selection == effect, !HasShownChild(effect, true), &changed);
    BeginTreeDragSource(*this, LibraryRowPayloadType(effect), effect);
    HandleRowDrop(*this, effect);

    if (RowClicked() || row.select_now) {
        SelectTreeItem(effect, row.state);
        tree_cursor = row.position;
        if (current_graph && current_graph->graph_type != kNoGraphType) {
            const uint32_t type = current_graph->graph_type;
            const uint32_t set_index = type <= 16 ? gmr_GetGraphSetIndexForType(effect, type) : gmr_INVALID;
            if (set_index == gmr_INVALID)
                test_seams.close_graph(*this);
            else
                test_seams.open_graph(*this, type, set_index, false);
        }
        CopyName(&effect_rename, effect);
        if (current_library && effect->animation_settings < current_library->animation_settings.current_size)
            current_library->animation_settings.data[effect->animation_settings].animation_flags |= 4;
    }
    if (tree_selection == effect) DrawEffectMenu(*this, effect, folder);
    ScrollRowIntoView(*this, row, changed, parent_open_changed);
    if (open) {
        for (uint32_t i = 0; i < effect->children.current_size; ++i) {
            gmr_effect_descriptor *child = effect->children.data[i];
            if (IsShown(child) && IsEmitterKind(child)) DrawEmitterNode(child, effect, row.rect, changed);
        }
        ImGui::TreePop();
    }
    DrawDropLine(*this, effect, true, nullptr);
}

void Editor::DrawEmitterNode(gmr_effect_descriptor *emitter, gmr_effect_descriptor *effect, const float *parent_rect,
                             bool parent_open_changed)
{
    Row row;
    if (!BeginRow(*this, emitter, false, &row)) return;
    DrawEmitterThumbnail(*this, shapes, emitter);
    char label[128];
    snprintf(label, sizeof(label), "         %s##%u", emitter->name.c_str(), emitter->uid);
    if (emitter->sibling_index == 0) DrawDropLine(*this, emitter, false, parent_rect);
    bool changed;
    const bool open =
        DrawNode(&row, label, kRowNodeFlags, tree_selection == emitter, emitter->children.current_size == 0, &changed);
    (void)effect;
    BeginTreeDragSource(*this, LibraryRowPayloadType(emitter), emitter);
    HandleRowDrop(*this, emitter);

    if (RowClicked() || row.select_now) {
        tree_cursor = row.position;
        SelectTreeItem(emitter, row.state);
    }
    if (tree_selection == emitter) DrawEmitterMenu(*this, emitter);
    ScrollRowIntoView(*this, row, changed, parent_open_changed);
    if (open) ImGui::TreePop();
    DrawDropLine(*this, emitter, true, parent_rect);
}

//-----------------------------------------------------------------------------
// [SECTION] Panel
//-----------------------------------------------------------------------------

namespace {

void DrawFilter(Editor &editor)
{
    if (ImGui::InputTextWithHint(kFilterId, kFilterHint, editor.library_filter, sizeof(editor.library_filter)))
        editor.ApplyLibraryFilter();
    NoteLastItem(kFilterId);
    ImGui::SameLine();
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_BorderShadow, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, 6.0f));
    if (ImGui::Button(kIconClear)) {
        editor.library_filter[0] = 0;
        editor.ClearLibraryFilter();
    }
    NoteLastItem(kIconClear);
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(3);
}

// While something is dragged outside the panel, the list follows the mouse past its edges.
void AutoScrollWhileDragging()
{
    if (!ImGui::GetDragDropPayload() || ImGui::IsWindowHovered()) return;
    const float mouse = ImGui::GetIO().MousePos.y;
    const float top = ImGui::GetWindowPos().y + ImGui::GetWindowContentRegionMin().y;
    const float bottom = ImGui::GetWindowPos().y + ImGui::GetWindowContentRegionMax().y;
    if (mouse > bottom)
        ImGui::SetScrollY(ImGui::GetScrollY() + (mouse - bottom) * 0.5f);
    else if (mouse < top)
        ImGui::SetScrollY(ImGui::GetScrollY() - (top - mouse) * 0.5f);
}

// The rows the window shows, in its content's coordinates, and the height of one closed row.
struct ViewRange {
    float top, bottom, row_step;
};

ViewRange CurrentViewRange()
{
    const float top = ImGui::GetScrollY();
    return {top, top + ImGui::GetWindowHeight(), ImGui::GetFrameHeightWithSpacing()};
}

// A large library has far more top-level rows than the window shows. A one-line row (its node
// closed, or nothing under it) out of view that has nothing to do this frame is not drawn: the cursor steps over the line it takes, which
// keeps the scroll range and every drawn row where they would be, and the row keeps its place in
// `library_rows`, which the keyboard steps through. A row is drawn whatever its place when its
// node opens or closes, the keyboard or the linked-row pulse goes to it, it has no state yet or
// its parent link needs mending, or something is being dragged (drop lines and targets).
bool StepOverRow(Editor &editor, gmr_effect_descriptor *item, const ViewRange &view)
{
    const float y = ImGui::GetCursorPosY();
    if (y + view.row_step > view.top && y < view.bottom) return false;
    const ItemEditorState *state = editor.FindItemState(gmr_GetUserData(item));
    if (!state || state->tree_force_open || state->tree_force_closed) return false;
    // An open node takes one line only while nothing is shown under it.
    if (state->tree_node_open && HasShownChild(item, item->type != gmr_descriptor_folder)) return false;
    if (item->parent || ImGui::GetDragDropPayload() || editor.linked_tree_highlight.item == item) return false;
    if (state->tree_filtered_out) return true;
    const int32_t position = (int32_t)editor.library_rows.current_size;
    if (editor.tree_scroll_request && position == editor.tree_cursor) return false;
    if (item->type == gmr_descriptor_effect && (item->effect_flags & gmr_effect_include_in_sprite_data_export))
        editor.export_sprite_data_available = true;
    ListRow(editor.library_rows, item);
    ImGui::SetCursorPosY(y + view.row_step);
    return true;
}

} // namespace

bool Editor::DrawLibraryPanel()
{
    char title[320];
    const bool modified = current_library && current_library->modified;
    PanelTitle(*this, modified, title, sizeof(title));
    const bool visible = BeginPaneWindow(layout, title, nullptr, modified ? ImGuiWindowFlags_UnsavedDocument : 0);
    // While a file job holds the library, the tree is the job's. A save writes a copy of the
    // library taken when it started, so its tree stays in view behind the job's popup; while a
    // load replaces the library the pane says so instead of going blank.
    const bool saving = file_job.kind == file_job_save_library || file_job.kind == file_job_save_library_as;
    if (!visible || (job_busy.load() && !saving) || file_job.library_loading.load() || !current_library) {
        if (visible && file_job.library_loading.load() && !file_job.message.empty()) ImGui::TextDisabled("%s", file_job.message.c_str());
        EndPaneWindow(layout);
        return false;
    }
    const char *path = current_library->file_path.data;
    if (path && current_library->file_path.size > 1 && LayoutTabHovered(layout, title)) {
        if (modified)
            ImGui::SetTooltip("*Changes unsaved* - %s", path);
        else
            ImGui::SetTooltip("%s", path);
    }

    export_sprite_data_available = false;
    library_rows.resize(0);
    for (bool &open : menu_open_this_frame) open = false;

    if (current_library->effects.current_size) DrawFilter(*this);
    // The rows scroll in a region of their own under the filter box, which stays in view however
    // far down a large library is scrolled. Everything below works in that region.
    // A few pixels above the first row keep the drop line over it in reach.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, ImGui::GetStyle().ItemSpacing.y));
    ImGui::BeginChild(kLibraryRowsId, ImVec2(0.0f, 0.0f), false, ImGuiWindowFlags_AlwaysUseWindowPadding);
    ImGui::PopStyleVar();
    // A new drag starts with the plain tooltip; during one it keeps the last target's text.
    if (!ImGui::GetDragDropPayload()) drag_tooltip_format.set(kDragTooltipStart);
    DrawLibraryDropTarget(*this);

    if (ImGui::BeginPopupContextWindow(nullptr, ImGuiPopupFlags_MouseButtonRight | ImGuiPopupFlags_NoOpenOverItems)) {
        if (ImGui::MenuItem("Add Folder")) test_seams.add_folder(*this);
        DrawPresetEffectMenu("Add Effect", true, true, false, nullptr);
        ImGui::EndPopup();
    }

    const ViewRange view = CurrentViewRange();
    for (uint32_t i = 0; i < current_library->effects.current_size; ++i) {
        gmr_effect_descriptor *item = current_library->effects.data[i];
        if (!IsShown(item)) continue;
        if (StepOverRow(*this, item, view)) continue;
        if (item->type == gmr_descriptor_folder)
            DrawFolderNode(item, false);
        else
            DrawEffectNode(item, nullptr, nullptr, false);
    }

    // A refused rename's message goes with its menu.
    RenameField *fields[3] = {&effect_rename, &emitter_rename, &folder_rename};
    for (int kind = 0; kind < 3; ++kind)
        if (!menu_open_this_frame[kind]) fields[kind]->name_exists = 0;

    if (tree_scroll_to_top) {
        ImGui::SetScrollY(0.0f);
        tree_scroll_to_top = 0;
    }
    if (library_scroll_to_end) {
        ImGui::SetScrollY(ImGui::GetScrollMaxY() + 100.0f);
        library_scroll_to_end = 0;
    }
    if (linked_tree_highlight.active) PulseLinkedTreeItem();
    AutoScrollWhileDragging();
    ImGui::EndChild();
    EndPaneWindow(layout);
    return true;
}

//-----------------------------------------------------------------------------
// [SECTION] Visible rows, parents and the linked-row pulse
//-----------------------------------------------------------------------------

void Editor::OpenParentTreeNodes(gmr_effect_descriptor *item)
{
    if (!IsLiveItem(item)) return;
    // Bounded by the depth a library can hold: a parent loop would otherwise never end.
    uint32_t steps = 0;
    for (gmr_effect_descriptor *parent = item->parent; IsLiveItem(parent) && steps < 1024; parent = parent->parent, ++steps) {
        ItemEditorState *state = FindItemState(gmr_GetUserData(parent));
        if (!state) continue;
        state->tree_force_open = true;
        state->tree_force_closed = false;
    }
}

// The same rows in the same order as the panel draws them: what is filtered out or under a closed
// node is left out, and an effect lists only its emitters.
void Editor::BuildVisibleTreeList()
{
    library_rows.resize(0);
    if (!current_library) return;
    // Whether the row is listed, and whether its node was open when last drawn.
    auto listed = [this](const gmr_effect_descriptor *item, bool filterable, bool *open) {
        if (!IsShown(item)) return false;
        const ItemEditorState *state = FindItemState(gmr_GetUserData(item));
        if (filterable && state && state->tree_filtered_out) return false;
        *open = state && state->tree_node_open;
        return true;
    };
    auto add_emitters = [this, &listed](gmr_effect_descriptor *effect) {
        bool open = false;
        for (uint32_t e = 0; e < effect->children.current_size; ++e)
            if (IsEmitterKind(effect->children.data[e]) && listed(effect->children.data[e], false, &open))
                library_rows.push_back(effect->children.data[e]);
    };
    for (uint32_t i = 0; i < current_library->effects.current_size; ++i) {
        gmr_effect_descriptor *item = current_library->effects.data[i];
        bool open = false;
        if (!listed(item, true, &open)) continue;
        library_rows.push_back(item);
        if (!open) continue;
        if (item->type != gmr_descriptor_folder) {
            add_emitters(item);
            continue;
        }
        for (uint32_t c = 0; c < item->children.current_size; ++c) {
            gmr_effect_descriptor *child = item->children.data[c];
            bool child_open = false;
            if (!listed(child, true, &child_open)) continue;
            library_rows.push_back(child);
            if (child_open) add_emitters(child);
        }
    }
}

void Editor::FlashLibraryItem(gmr_effect_descriptor *item)
{
    if (!IsLiveItem(item)) return;
    linked_tree_highlight.item = item;
    linked_tree_highlight.elapsed_us = 0.0;
    linked_tree_highlight.active = 1;
    OpenParentTreeNodes(item);
}

void Editor::PulseLinkedTreeItem()
{
    LinkedTreeHighlight &pulse = linked_tree_highlight;
    const ItemEditorState *state =
        IsLiveItem(pulse.item) ? FindItemState(gmr_GetUserData(pulse.item)) : nullptr;
    if (!state) {
        pulse.active = 0;
        return;
    }
    pulse.elapsed_us += kiln_TimerUpdateTime(&update_timer);
    const double s = (std::sin(pulse.elapsed_us * 0.00001) + 1.0) * 0.5;
    const float *rect = state->item_rect;
    const float centre = (rect[1] + rect[3]) * 0.5f;
    ImGui::SetScrollY(ImGui::GetScrollY() + centre - (ImGui::GetWindowPos().y + ImGui::GetWindowHeight() * 0.5f));
    ImGui::GetForegroundDrawList()->AddRect(ImVec2(rect[0], rect[1]), ImVec2(rect[2], rect[3]),
                                           IM_COL32(255, 100, 0, (int)(s * 255.0)), 4.0f * ui_scale, 0, 2.0f * ui_scale);
    if (pulse.elapsed_us > 2000000.0 && s < 0.1) pulse.active = 0;
}

} // namespace gmr_editor

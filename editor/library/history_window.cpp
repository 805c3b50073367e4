// The History window: the revisions of the selected effect, oldest first. Each row previews its
// revision on a clone, makes a new effect from it, selects the item the change was made on, or
// restores it; "Delete History" keeps only the initial revision.
//
// A row's button is carried out after the list is drawn, so no action changes the history while
// the list walks it.

#include <imgui.h>

#include <cfloat>
#include <cstdio>
#include <cstring>

#include "editor/shell/editor.h"
#include "editor/shell/test_seams.h"
#include "editor/library/history_snapshots.h"
#include "editor/ui/item_registry.h"
#include "editor/library/library_edit_support.h"
#include "editor/shell/layout.h"
#include "editor/library/library_panel.h"
#include "editor/shell/stage_guard.h"
#include "editor/ui/widgets.h"
#include "render/preview_camera.h"
#include "editor_icons.h"

namespace gmr_editor {

namespace {

enum HistoryAction { history_none, history_preview, history_new_effect, history_select, history_restore };

const ImVec4 kClear(0.0f, 0.0f, 0.0f, 0.0f);

HistoryEntry *EntryAt(Editor &editor, gmr_effect_descriptor *effect, uint32_t index)
{
    ItemEditorState *state = IsLiveItem(effect) ? editor.FindItemState(gmr_GetUserData(effect)) : nullptr;
    return state && index < state->entries.current_size ? &state->entries.data[index] : nullptr;
}

// The entry's position in the effect's history, or -1 when it is not one of its entries.
int64_t IndexOfEntry(Editor &editor, gmr_effect_descriptor *effect, const HistoryEntry *entry)
{
    ItemEditorState *state = IsLiveItem(effect) ? editor.FindItemState(gmr_GetUserData(effect)) : nullptr;
    if (!state || entry < state->entries.data || entry >= state->entries.data + state->entries.current_size) return -1;
    return entry - state->entries.data;
}

void DrawEmptyState(const char *message)
{
    const ImVec2 size(-1.0f, 0.0f);
    BeginGroupPanel(&size, "%s", kIconInfo);
    ImGui::Dummy(ImVec2(0.0f, 1.0f));
    ImGui::TextUnformatted(message);
    ImGui::Dummy(ImVec2(0.0f, 1.0f));
    EndGroupPanel();
}

void PushClearButtonStyle()
{
    ImGui::PushStyleColor(ImGuiCol_Button, kClear);
    ImGui::PushStyleColor(ImGuiCol_Border, kClear);
    ImGui::PushStyleColor(ImGuiCol_BorderShadow, kClear);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, 0.0f));
}

void PopClearButtonStyle()
{
    ImGui::PopStyleColor(3);
    ImGui::PopStyleVar();
}

// One row; the button pressed, if any.
HistoryAction DrawEntryRow(Editor &editor, const HistoryEntry &entry, uint32_t index, uint32_t current)
{
    HistoryAction action = history_none;
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    PushClearButtonStyle();
    char id[48];
    snprintf(id, sizeof(id), "%s##%u", kIconPreviewRevision, entry.revision);
    if (ImGui::Button(id)) action = history_preview;
    NoteLastItem(id);
    ImGui::SameLine(0.0f, -1.0f);
    editor.ShowTooltip(kTooltipPreviewRevision, false);
    snprintf(id, sizeof(id), "%s##%u", kIconAdd, entry.revision);
    if (ImGui::Button(id)) action = history_new_effect;
    NoteLastItem(id);
    ImGui::SameLine(0.0f, -1.0f);
    editor.ShowTooltip(kTooltipNewFromRevision, false);
    snprintf(id, sizeof(id), "%s##%u", kIconSelectChanged, entry.revision);
    if (ImGui::Button(id)) action = history_select;
    NoteLastItem(id);
    ImGui::SameLine(0.0f, -1.0f);
    editor.ShowTooltip(kTooltipSelectChanged, false);
    PopClearButtonStyle();

    // The current entry stands out; earlier ones are dimmed and the ones a redo would reach faint.
    // Told by position, not by a flag carried down the list, as the clipper skips rows.
    const bool is_current = index == current;
    if (!is_current) {
        ImGui::PushStyleColor(ImGuiCol_Border, kClear);
        ImGui::PushStyleColor(ImGuiCol_BorderShadow, kClear);
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, 0.0f));
        const bool before = index < current;
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 1.0f, 1.0f, before ? 0.75f : 0.15f));
        ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.27f, 0.27f, 0.27f, before ? 0.15f : 0.0f));
    }
    ImGui::TableSetColumnIndex(1);
    ImGui::PushStyleVar(ImGuiStyleVar_ButtonTextAlign, ImVec2(0.0f, 0.5f));
    // The description ends in "###": what follows is the identifier, never shown.
    const char *description = entry.description.c_str();
    char label[sizeof(entry.description.data) + 32];
    snprintf(label, sizeof(label), "%s%ssnapshot%u", description, strstr(description, "##") ? "" : "###", entry.revision);
    // A description longer than the pane is cut with a mark and shown whole when hovered.
    if (FittedTextButton(label, ImVec2(-FLT_MIN, 0.0f))) action = history_restore;
    NoteLastItem(label);
    ImGui::PopStyleVar();
    if (!is_current) {
        ImGui::PopStyleColor(4);
        ImGui::PopStyleVar();
    }
    return action;
}

} // namespace

void Editor::DrawHistoryWindow()
{
    if (!BeginPaneWindow(layout, kHistoryWindowTitle)) {
        history_scrolled = 0;
        EndPaneWindow(layout);
        return;
    }
    // While a load replaces the library the selection names nothing yet.
    gmr_effect_descriptor *effect = !file_job.library_loading.load() && HasValidSelectedEffect() ? selected_effect : nullptr;
    ItemEditorState *state = effect ? FindItemState(gmr_GetUserData(effect)) : nullptr;
    if (!effect) {
        DrawEmptyState(kHistoryNoSelection);
        EndPaneWindow(layout);
        return;
    }
    if (!state || gmr_GetUserData(effect) == 0 || state->entries.current_size == 0) {
        DrawEmptyState(kHistoryNoChanges);
        EndPaneWindow(layout);
        return;
    }

    HistoryAction action = history_none;
    uint32_t action_index = 0;
    if (ImGui::BeginTable("##history", 2, ImGuiTableFlags_SizingStretchProp)) {
        ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed | ImGuiTableColumnFlags_NoResize);
        ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthStretch);
        const uint32_t count = state->entries.current_size;
        const uint32_t current = state->revision_index;
        ImGuiListClipper clipper;
        clipper.Begin((int)count, -1.0f);
        while (clipper.Step()) {
            for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) {
                const HistoryAction pressed = DrawEntryRow(*this, state->entries.data[row], (uint32_t)row, current);
                if (pressed == history_none) continue;
                action = pressed;
                action_index = (uint32_t)row;
            }
        }
        if (!history_scrolled) {
            history_scrolled = 1;
            ImGui::SetScrollHereY(1.0f);
        }
        ImGui::EndTable();
    }
    PushClearButtonStyle();
    const bool delete_history = ImGui::Button(kDeleteHistoryLabel);
    NoteLastItem(kDeleteHistoryLabel);
    PopClearButtonStyle();

    if (HistoryEntry *entry = EntryAt(*this, effect, action_index)) {
        switch (action) {
        case history_preview: PreviewHistoryEntry(effect, entry); break;
        case history_new_effect: NewEffectFromHistoryEntry(effect, entry); break;
        case history_select: SelectHistoryEntryItem(entry); break;
        case history_restore: RestoreHistoryEntry(effect, entry); break;
        case history_none: break;
        }
    }
    if (delete_history && IsLiveItem(effect)) DeleteHistory(effect);
    EndPaneWindow(layout);
}

void Editor::RestoreHistoryEntry(gmr_effect_descriptor *effect, HistoryEntry *entry)
{
    if (IndexOfEntry(*this, effect, entry) < 0) return;
    RestoreRevision(effect, entry);
    MarkLibraryModified();
    test_seams.rebuild_color_ramp_texture(*this);
    test_seams.restart_preview_effect(*this, 0.0f);
}

void Editor::PreviewHistoryEntry(gmr_effect_descriptor *effect, HistoryEntry *entry)
{
    const int64_t index = IndexOfEntry(*this, effect, entry);
    if (index < 0 || !current_library) return;
    // Clearing a stage that a recording holds would wait for the whole recording.
    if (PreviewStageHeld(*this)) return;
    selected_effect = selected_emitter = selected_ribbon = tree_selection = nullptr;
    selected_edit_state = nullptr;
    if (preview_stage) {
        StageEditGuard guard(preview_stage);
        gmr_ClearStage(preview_stage, 0);
    }

    const uint32_t current = FindItemState(gmr_GetUserData(effect))->revision_index;
    RestoreRevision(effect, entry);
    {
        // The clone's records join the library's vectors, which the stage reads.
        StageEditGuard guard(preview_stage);
        if (IsLiveItem(scratch_effect)) gmr_FreeEffectDescriptor(scratch_effect);
        scratch_effect = gmr_CloneEffect(effect, current_library, kCloneOptions);
    }
    if (HistoryEntry *back = EntryAt(*this, effect, current)) RestoreRevision(effect, back);
    test_seams.rebuild_color_ramp_texture(*this);

    // The entry may have moved with the restores: its text is read again by position.
    if (const HistoryEntry *shown = EntryAt(*this, effect, (uint32_t)index)) {
        gmr_str512 label = shown->description;
        uint32_t length = (uint32_t)strlen(label.data);
        while (length > 0 && label.data[length - 1] == '#') label.data[--length] = 0;
        label.size = length + 1;
        now_playing_name = label;
    }
    if (!scratch_effect) return;

    test_seams.update_preview_camera(*this);
    if (preview_stage) {
        StageEditGuard guard(preview_stage);
        gmr_ResetStage(preview_stage);
        playing_effect_index = gmr_AddEffectToStage(preview_stage, scratch_effect);
    }
    preview_library = scratch_effect->library;
    if (const gmr_preview_camera_settings *settings = gmr_GetPreviewCameraSettings(scratch_effect)) {
        MouseToWorldPoint(preview_canvas_size.x * 0.5f, preview_canvas_size.y * 0.5f, preview_canvas_size.x,
                          preview_canvas_size.y, preview_camera, settings->preview_camera_view_mode == view_mode_flat);
        effect_position = PlacementPoint(*settings, preview_camera.position, camera_ray);
        if (preview_stage) gmr_SetEffectPosition(preview_stage, playing_effect_index, effect_position);
    }
    autoplay_elapsed = 0;
    autoplay_clock = 0.0f;
}

gmr_effect_descriptor *Editor::NewEffectFromHistoryEntry(gmr_effect_descriptor *effect, HistoryEntry *entry)
{
    if (IndexOfEntry(*this, effect, entry) < 0 || !current_library) return nullptr;
    const uint32_t current = FindItemState(gmr_GetUserData(effect))->revision_index;
    RestoreRevision(effect, entry);
    gmr_effect_descriptor *clone;
    {
        StageEditGuard guard(preview_stage);
        clone = gmr_CloneEffect(effect, current_library, kCloneOptions);
    }
    if (HistoryEntry *back = EntryAt(*this, effect, current)) RestoreRevision(effect, back);
    test_seams.rebuild_color_ramp_texture(*this);
    if (!clone) return nullptr;

    // A state of its own, and a name no top-level item has.
    gmr_SetUserData(clone, 0);
    gmr_str64 name;
    MakeUniqueItemName(&name, &current_library->effects, &effect->name);
    clone->name = name;
    gmr_effect_descriptor *added;
    {
        StageEditGuard guard(preview_stage);
        added = gmr_AddEffectToLibrary(current_library, clone);
        if (added) {
            // Baking or framing the new effect must leave its source's records alone.
            GiveOwnSettingsRecords(added, effect);
            // The clone came with its source's GPU graph index: its edits would land on the source's records.
            gmr_RebuildGPUEmitterGraphs();
            gpu_graph_upload_flags[0] = gpu_graph_upload_flags[1] = 1;
        } else {
            gmr_FreeEffectDescriptor(clone);
        }
    }
    if (!added) return nullptr;
    EnsureItemStates(current_library);
    test_seams.close_graph(*this);
    current_library->modified = 1;
    UpdateLibraryTabTitle();
    SelectEffect(added);
    tree_selection = added;
    library_scroll_to_end = 1;
    test_seams.upload_emitter_gpu_properties(*this);
    return added;
}

void Editor::SelectHistoryEntryItem(HistoryEntry *entry)
{
    if (!entry) return;
    gmr_effect_descriptor *item = entry->item;
    if (!IsLiveItem(item) || gmr_IsMarkedRemoved(item)) return;
    if (item->type == gmr_descriptor_particle_emitter || item->type == gmr_descriptor_ribbon_emitter) {
        const ItemEditorState *state = FindItemState(gmr_GetUserData(item));
        SelectEffectItem(item, state ? state->parent_item : item->parent);
    } else {
        tree_selection = item;
        selected_emitter = nullptr;
        SelectEffect(item);
    }
    if (entry->graph_index >= 0 && entry->graph_type != kNoGraphType) ReopenEntryGraph(*this, entry);
}

} // namespace gmr_editor

// The Import Library window: a second library, opened read-only, shown as a tree whose effects,
// folders and emitters are dragged into the open library, imported one at a time or all at once,
// and previewed by activating a row. Every import is a queued request served at the start of the
// next frame; this window only queues.
//
// Index
//   [SECTION] Shown and finish
//   [SECTION] Preview
//   [SECTION] Rows
//   [SECTION] Window

#include <imgui.h>

#include <cstring>

#include "editor/shell/editor.h"
#include "editor/shell/test_seams.h"
#include "render/preview_camera.h"
#include "editor/ui/imgui_adapter.h"
#include "editor/library/import_library_window.h"
#include "editor/ui/item_registry.h"
#include "editor/library/library_edit_support.h"
#include "editor/library/library_panel.h"
#include "editor/library/row_thumbnail.h"
#include "editor/shell/stage_guard.h"
#include "editor/library/tree_drag_drop.h"
#include "kiln_imgui.h"
#include "editor_icons.h"

namespace gmr_editor {

namespace {

bool FilterActive(const Editor &editor) { return strlen(editor.import_filter) >= (size_t)kFilterMinLength; }

bool NameMatches(const Editor &editor, const gmr_effect_descriptor *item)
{
    return !FilterActive(editor) || FindInNameNoCase(item->name, editor.import_filter) >= 0;
}

bool FolderHasMatch(const Editor &editor, const gmr_effect_descriptor *folder)
{
    for (uint32_t i = 0; i < folder->children.current_size; ++i)
        if (NameMatches(editor, folder->children.data[i])) return true;
    return false;
}

// The toolbar's look: borderless buttons on the window's background.
struct ToolbarStyle {
    ToolbarStyle()
    {
        ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
        ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0, 0, 0, 0));
        ImGui::PushStyleColor(ImGuiCol_BorderShadow, ImVec4(0, 0, 0, 0));
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, 6.0f));
    }
    ~ToolbarStyle()
    {
        ImGui::PopStyleVar();
        ImGui::PopStyleColor(3);
    }
};

void ToolbarDivider(const Editor &editor)
{
    ImGui::SameLine();
    ImGui::Dummy(ImVec2(10.0f * editor.ui_scale, 5.0f));
    ImGui::SameLine();
    ImGui::TextColored(ImVec4(1.0f, 1.0f, 1.0f, 0.1f), "%s", kIconSeparator);
    ImGui::SameLine();
    ImGui::Dummy(ImVec2(10.0f * editor.ui_scale, 5.0f));
    ImGui::SameLine();
}

bool ToolbarButton(const char *label)
{
    const bool pressed = ImGui::Button(label);
    NoteLastItem(label);
    return pressed;
}

} // namespace

//-----------------------------------------------------------------------------
// [SECTION] Shown and finish
//-----------------------------------------------------------------------------

bool Editor::ImportLibraryWindowShown()
{
    // A load puts its library in place at completion; until then the libraries are the job's.
    return import_library && gmr_IsObjectKind(import_library, gmr_object_kind_effect_library) &&
           import_library->effects.current_size > 0 && !file_job.library_loading.load();
}

void Editor::FinishImportLibrary()
{
    // A recording holds the stage: clearing it would wait for the recording's end with the
    // interface frozen, so the library stays until a later press.
    if (!import_library || PreviewStageHeld(*this)) return;
    // The preview may be playing an import effect: the stage lets go of it before the library goes.
    if (preview_stage) {
        StageEditGuard guard(preview_stage);
        gmr_ClearStage(preview_stage, false);
    }
    if (preview_library == import_library) preview_library = nullptr;
    if (gmr_IsObjectKind(import_library, gmr_object_kind_effect_library)) gmr_FreeLibrary(import_library);
    // The freed library's graphs leave the shared GPU-graph records.
    gmr_RebuildGPUEmitterGraphs();
    gpu_graph_upload_flags[0] = gpu_graph_upload_flags[1] = 1;
    ClearShapeMap(&import_shapes);
    import_library = nullptr;
    import_author_notes.clear();
    import_preview_effect = nullptr;
    PostBarrierRequest();
}

//-----------------------------------------------------------------------------
// [SECTION] Preview
//-----------------------------------------------------------------------------

void Editor::PreviewImportEffect(gmr_effect_descriptor *effect)
{
    if (!preview_stage || !IsLiveItem(effect) || DeferPreviewStageWork()) return;
    ClearSelectionAndPreview();
    {
        StageEditGuard guard(preview_stage);
        gmr_ResetStage(preview_stage);
        gmr_SetPreviewFlagRecursive(effect);
        playing_effect_index = gmr_AddEffectToStage(preview_stage, effect);
    }
    preview_library = import_library;
    if (!StageHasActiveEffect(preview_stage)) return;
    now_playing_name.set(effect->name.c_str());
    preview_camera_index = effect->preview_camera_settings;
    import_preview_effect = effect;
    if (const gmr_preview_camera_settings *settings = gmr_GetPreviewCameraSettings(effect))
        ApplyCameraSettings(*settings, &preview_camera);
    test_seams.update_preview_camera(*this);
    // Along the camera's view to the floor, or the record's distance when the floor is further.
    camera_ray = {preview_camera.front.x, preview_camera.front.y, preview_camera.front.z};
    test_seams.place_effect_in_view(*this);
    StageEditGuard guard(preview_stage);
    gmr_SetEffectPosition(preview_stage, playing_effect_index, effect_position);
}

//-----------------------------------------------------------------------------
// [SECTION] Rows
//-----------------------------------------------------------------------------

void Editor::DrawImportFolderNode(gmr_effect_descriptor *folder)
{
    const bool filtering = FilterActive(*this);
    if (filtering) {
        if (!FolderHasMatch(*this, folder)) return;
        ImGui::SetNextItemOpen(true);
    }
    gmr_str64 label;
    IndentedNumberedLabel(&label, folder->name.c_str(), (int32_t)folder->uid, "###import_folder");
    ImGuiTreeNodeFlags flags = ImGuiTreeNodeFlags_OpenOnArrow | ImGuiTreeNodeFlags_FramePadding |
                               ImGuiTreeNodeFlags_SpanAvailWidth;
    if (folder->children.current_size == 0) flags |= ImGuiTreeNodeFlags_Leaf;
    const bool open = ImGui::TreeNodeEx(label.c_str(), flags);
    NoteLastItem(label.c_str());
    BeginTreeDragSource(*this, ImportRowPayloadType(folder), folder);
    if (!open) return;
    for (uint32_t i = 0; i < folder->children.current_size; ++i) {
        gmr_effect_descriptor *child = folder->children.data[i];
        if (child->type == gmr_descriptor_effect && NameMatches(*this, child)) DrawImportEffectNode(child, folder);
    }
    ImGui::TreePop();
}

void Editor::DrawImportEffectNode(gmr_effect_descriptor *effect, gmr_effect_descriptor *)
{
    const std::string label = LabelWithTextAndNumber(effect->name.c_str(), "###import_effect", (int32_t)effect->uid);
    ImGuiTreeNodeFlags flags = ImGuiTreeNodeFlags_OpenOnArrow | ImGuiTreeNodeFlags_FramePadding;
    if (effect->children.current_size == 0) flags |= ImGuiTreeNodeFlags_Leaf;
    const bool open = ImGui::TreeNodeEx(label.c_str(), flags);
    NoteLastItem(label.c_str());
    BeginTreeDragSource(*this, ImportRowPayloadType(effect), effect);
    if (ImGui::IsItemActivated()) PreviewImportEffect(effect);
    if (ImGui::BeginPopupContextItem()) {
        if (ImGui::MenuItem(kImportWithShapesItem)) {
            // Served by path hash next frame: the row may be gone by then.
            QueueMove(*this, pending_move_import_effect, effect->path_hash, effect->path_hash, 0);
        }
        NoteLastItem(kImportWithShapesItem);
        ImGui::EndPopup();
    }
    if (!open) return;
    for (uint32_t i = 0; i < effect->children.current_size; ++i) {
        gmr_effect_descriptor *child = effect->children.data[i];
        if (child->type == gmr_descriptor_particle_emitter || child->type == gmr_descriptor_ribbon_emitter)
            DrawImportEmitterNode(child);
    }
    ImGui::TreePop();
}

void Editor::DrawImportEmitterNode(gmr_effect_descriptor *emitter)
{
    char text[96];
    snprintf(text, sizeof(text), "         %s##%i", emitter->name.c_str(), (int)emitter->uid);
    const std::string label = LabelWithTextAndNumber(text, "###import_emitter", (int32_t)emitter->uid);

    DrawEmitterThumbnail(*this, import_shapes, emitter);

    ImGuiTreeNodeFlags flags = ImGuiTreeNodeFlags_OpenOnArrow | ImGuiTreeNodeFlags_FramePadding |
                               ImGuiTreeNodeFlags_SpanAvailWidth;
    if (emitter->children.current_size == 0) flags |= ImGuiTreeNodeFlags_Leaf;
    const bool open = ImGui::TreeNodeEx(label.c_str(), flags);
    NoteLastItem(label.c_str());
    if (!open) return;
    BeginTreeDragSource(*this, ImportRowPayloadType(emitter), emitter);
    for (uint32_t i = 0; i < emitter->children.current_size; ++i) {
        gmr_effect_descriptor *child = emitter->children.data[i];
        if (child->type == gmr_descriptor_effect) DrawImportEffectNode(child, emitter);
    }
    ImGui::TreePop();
}

//-----------------------------------------------------------------------------
// [SECTION] Window
//-----------------------------------------------------------------------------

void Editor::DrawImportLibraryWindow()
{
    if (!ImportLibraryWindowShown()) return;
    // The file job asks for the window once it put the library in place.
    if (focus_import_window) ImGui::SetNextWindowFocus();
    // A first opening puts the window over the middle of the editor, clear of the library panel.
    const ImGuiViewport *viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(viewport->WorkPos.x + viewport->WorkSize.x * 0.5f, viewport->WorkPos.y + 80.0f * ui_scale),
                            ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(ImVec2(320.0f * ui_scale, 420.0f * ui_scale), ImGuiCond_FirstUseEver);
    if (!BeginWindowBesideModal(kImportWindowTitle)) {
        ImGui::End();
        return;
    }

    bool finish = false;
    {
        ToolbarStyle style;
        if (ToolbarButton(kImportAllButton)) QueueMove(*this, pending_move_import_all, 0, 0, 0);
        ShowTooltip(kTooltipImportAll, false);
        ToolbarDivider(*this);
        if (ToolbarButton(kImportShapesButton)) ImGui::OpenPopup(kAvailableShapesPopup);
        ShowTooltip(kTooltipImportShapes, false);
        ToolbarDivider(*this);
        finish = ToolbarButton(kFinishImportButton);
        if (!finish) ShowTooltip(kTooltipFinishImport, false);
    }
    if (finish) FinishImportLibrary();
    // Nothing below may read the library once it is freed.
    if (!import_library) {
        ImGui::End();
        return;
    }

    if (ImGui::BeginPopup(kAvailableShapesPopup)) {
        DrawImportShapeList(true, &import_shapes);
        ClosePendingPopup();
        ImGui::EndPopup();
    }

    // The same box as the library panel's filter.
    ImGui::InputTextWithHint(kFilterId, kFilterHint, import_filter, sizeof(import_filter));
    ImGui::SameLine();
    {
        ToolbarStyle style;
        if (ImGui::Button(GMR_ICON_CLEAR "##clear_import_filter")) import_filter[0] = 0;
    }

    ImGui::Separator();
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    ImGui::BeginChild(kImportTreeChild);
    // The filter is applied as the rows are drawn, on every frame.
    for (uint32_t i = 0; i < import_library->effects.current_size; ++i) {
        gmr_effect_descriptor *item = import_library->effects.data[i];
        if (item->type == gmr_descriptor_folder)
            DrawImportFolderNode(item);
        else if (NameMatches(*this, item))
            DrawImportEffectNode(item, item);
    }
    ImGui::EndChild();
    ImGui::PopStyleColor();
    ImGui::End();
}

} // namespace gmr_editor

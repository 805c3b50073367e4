// The main menu bar: File, Edit, Settings and Help, drawn once per interface frame after the
// availability flags it shares with the toolbar and the shortcuts were worked out.
//
// Index
//   [SECTION] Helpers
//   [SECTION] File
//   [SECTION] Edit
//   [SECTION] Settings
//   [SECTION] Help
//   [SECTION] DrawMainMenuBar

#include "editor/shell/main_menu.h"

#include <GLFW/glfw3.h>
#include <imgui.h>

#include <algorithm>

#include "editor/shell/editor.h"
#include "editor/shell/test_seams.h"
#include "editor/ui/imgui_adapter.h"
#include "editor/ui/item_registry.h"
#include "editor/shell/stage_guard.h"
#include "editor/ui/style.h"
#include "editor/shell/window_layouts.h"
#include "editor/files/settings.h"
#include "editor_icons.h"

namespace gmr_editor {

float FontScaleValue(int index)
{
    // Summed step by step in single precision, as the entries are made, so a value stored by an
    // entry matches it exactly.
    float v = 1.0f;
    for (int i = 0; i < index; ++i) v += 0.1f;
    return v;
}

//-----------------------------------------------------------------------------
// [SECTION] Helpers
//-----------------------------------------------------------------------------

namespace {

bool SettingBool(Editor &editor, const char *key)
{
    const gmr_data_entry *entry = editor.settings.get_by_name(key);
    return entry && entry->bool_value;
}

int32_t SettingInt(Editor &editor, const char *key)
{
    const gmr_data_entry *entry = editor.settings.get_by_name(key);
    return entry ? entry->int_value : 0;
}

// A menu item noted under its label, so tests can click it where it was drawn.
bool Item(const char *label, const char *shortcut = nullptr, bool selected = false, bool enabled = true)
{
    const bool clicked = ImGui::MenuItem(label, shortcut, selected, enabled);
    NoteLastItem(label);
    return clicked;
}

// A submenu noted under its label. Ending the submenu gives the header back as the last item.
template <typename Body> void Menu(const char *label, bool enabled, Body body)
{
    if (ImGui::BeginMenu(label, enabled)) {
        body();
        ImGui::EndMenu();
    }
    NoteLastItem(label);
}

// A check item showing a bool setting; a click inverts the setting. True when clicked.
bool SettingCheck(Editor &editor, const char *label, const char *key, const char *shortcut = nullptr)
{
    const bool on = SettingBool(editor, key);
    if (!Item(label, shortcut, on)) return false;
    gmr_SetDataEntryBool(&editor.settings, key, !on);
    return true;
}

// Every job the menu starts is refused while another job or a bake runs; the click still counts
// as the frame's one action.
bool StartJob(Editor &editor, int32_t kind, const char *path, const char *message)
{
    if (!editor.CanReplaceLibrary()) {
        editor.action_latch = true;
        return false;
    }
    return editor.PostFileJob(kind, path, message);
}

// Undo, Redo, Cut: the history's calls: one per click, whatever they did.
void Latched(Editor &editor, void (*action)(Editor &editor))
{
    if (TakeActionLatch(editor)) action(editor);
}

bool LibraryModified(Editor &editor) { return editor.current_library && editor.current_library->modified; }

// What the window's close button does: the close callback when there is one (it asks about
// unsaved changes and waits for jobs), else GLFW closes at once.
void CloseMainWindow(Editor &editor)
{
    GLFWwindow *window = editor.render_context ? kiln_GetContextWindow(editor.render_context) : nullptr;
    if (test_seams.window_close_callback)
        test_seams.window_close_callback(window);
    else if (window)
        glfwSetWindowShouldClose(window, GLFW_TRUE);
}

} // namespace

void OpenLibraryAction(Editor &editor)
{
    if (editor.CanReplaceLibrary())
        editor.RequestOpenLibrary();
    else
        editor.action_latch = true;
}

void SaveLibraryAction(Editor &editor)
{
    if (editor.CanReplaceLibrary())
        editor.RequestSaveLibrary();
    else
        editor.action_latch = true;
}

void CutSelectionAction(Editor &editor) { Latched(editor, test_seams.remove_emitter_from_effect); }

void SaveLibraryAsAction(Editor &editor)
{
    const std::string path = editor.current_library && editor.current_library->file_path.data
                                 ? editor.current_library->file_path.data
                                 : "";
    // A library without a path records nothing: an empty entry would also blank the library the
    // next start opens.
    if (StartJob(editor, file_job_save_library_as, path.c_str(), kSavingLibraryMessage) && !path.empty())
        editor.AddRecentFile(path.c_str());
}

//-----------------------------------------------------------------------------
// [SECTION] File
//-----------------------------------------------------------------------------

bool OpenLibraryFile(Editor &editor, const char *path)
{
    if (!editor.CanReplaceLibrary()) {
        editor.action_latch = true;
        return false;
    }
    if (LibraryModified(editor)) {
        editor.PostConfirm(pending_action_open_path, kConfirmOpen);
        editor.file_job.path = path;
        return true;
    }
    return editor.PostFileJob(file_job_load_library, path, kLoadingLibraryMessage);
}

namespace {

void ImportLibrary(Editor &editor)
{
    if (editor.action_latch || editor.file_job.Pending() || !editor.CanReplaceLibrary()) {
        editor.action_latch = true;
        return;
    }
    if (editor.preview_stage) {
        StageEditGuard guard(editor.preview_stage);
        gmr_ClearStage(editor.preview_stage, false);
    }
    if (editor.import_library && gmr_IsObjectKind(editor.import_library, gmr_object_kind_effect_library))
        gmr_FreeLibrary(editor.import_library);
    editor.import_library = nullptr;
    editor.import_author_notes.clear();
    editor.PostFileJob(file_job_load_import_library, "", kImportingLibraryMessage);
}

void FileMenu(Editor &editor)
{
    if (Item("New", "CTRL+N")) editor.RequestNewLibrary();
    if (Item("Open Library", "CTRL+O")) OpenLibraryAction(editor);
    Menu("Open Recent###recent", true, [&] {
        for (int i = 0; i < 4; ++i) {
            const char *path = gmr__get_setting_string(&editor.settings, kRecentKeys[i]);
            if (!path || !path[0]) continue;
            char label[600];
            snprintf(label, sizeof(label), "%s###recent%d", path, i + 1);
            if (Item(label)) OpenLibraryFile(editor, path);
        }
    });
    if (Item("Import Library")) ImportLibrary(editor);
    if (Item("Load Particle Shape")) editor.LoadShapeImages(nullptr != nullptr);
    ImGui::Separator();
    if (Item("Save", "CTRL+S")) SaveLibraryAction(editor);
    if (Item("Save As..", "CTRL+SHIFT+S")) SaveLibraryAsAction(editor);
    ImGui::Separator();
    const bool can_export = editor.export_sprite_data_available;
    if (Item("Export Sprite Data", "CTRL+B", false, can_export))
        StartJob(editor, file_job_export_sprite_data, "", kExportingSpriteDataMessage);
    if (can_export)
        editor.ShowExportTooltip();
    else
        editor.ShowTooltipWhenDisabled(kTooltipExportDisabled, true);
    ImGui::Separator();
    SettingCheck(editor, "Load Most Recent on Startup", "load_last_file");
    ImGui::Separator();
    if (Item("Quit", "ALT+F4") && TakeActionLatch(editor)) {
        if (LibraryModified(editor))
            editor.PostConfirm(pending_action_quit, kConfirmClose);
        else
            CloseMainWindow(editor);
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Edit
//-----------------------------------------------------------------------------

void EditMenu(Editor &editor)
{
    if (Item("Undo", "CTRL+Z", false, editor.can_undo)) Latched(editor, test_seams.undo);
    if (Item("Redo", "CTRL+SHIFT+Z", false, editor.can_redo)) Latched(editor, test_seams.redo);
    Menu("Restore Deleted Effects", !editor.deleted_items.empty(), [&] {
        for (uint32_t i = 0; i < editor.deleted_items.size(); ++i) {
            gmr_effect_descriptor *item = editor.deleted_items[i];
            if (!IsLiveItem(item)) continue;
            char label[96];
            snprintf(label, sizeof(label), "%s##deleted%u", item->name.c_str(), i);
            if (Item(label)) {
                editor.RestoreDeletedItem(item);
                ImGui::CloseCurrentPopup();
                break; // the list just changed under the loop
            }
        }
    });
    ImGui::Separator();
    if (Item("Cut", "CTRL+X", false, editor.can_edit_selection)) CutSelectionAction(editor);
    if (Item("Copy", "CTRL+C", false, editor.can_edit_selection)) editor.CopySelection();
    if (Item("Paste", "CTRL+V", false, editor.can_paste)) test_seams.paste_item(editor);
    if (Item("Clone", "CTRL+SHIFT+C", false, editor.can_edit_selection)) editor.CloneSelection();
    if (Item("Move Up", "CTRL+UP", false, editor.can_move_up)) editor.MoveSelectionUp();
    if (Item("Move Down", "CTRL+DOWN", false, editor.can_move_down)) editor.MoveSelectionDown();
    ImGui::Separator();
    if (Item("Add Folder", "CTRL+SHIFT+F")) test_seams.add_folder(editor);
    Menu("Add New Effect to Library", editor.preset_library != nullptr, [&] { test_seams.draw_preset_effect_menu(editor, nullptr); });
    Menu("Add Emitter", editor.can_add_emitter && editor.preset_library, [&] { test_seams.draw_preset_emitter_menu(editor, nullptr); });
    ImGui::Separator();
    if (Item("Delete", "CTRL+D", false, editor.can_edit_selection)) editor.DeleteSelection();
}

//-----------------------------------------------------------------------------
// [SECTION] Settings
//-----------------------------------------------------------------------------

struct UpdateModeEntry {
    const char *label;
    int32_t mode;
    float rate;
};
// Mode 0 follows the display's refresh; its steps are measured at 60 a second.
constexpr UpdateModeEntry kUpdateModes[] = {
    {"Fixed Rate 30 FPS", 1, 30.0f},
    {"Fixed Rate 60 FPS", 2, 60.0f},
    {"Fixed Rate 120 FPS", 3, 120.0f},
    {"Delta Time Match Refresh Rate", 0, 60.0f},
};

struct AutoplayEntry {
    const char *label;
    int32_t seconds;
};
constexpr AutoplayEntry kAutoplayEntries[] = {
    {"Every second", 1},   {"Every 2 seconds", 2}, {"Every 3 seconds", 3},         {"Every 5 seconds", 5},
    {"Every 10 seconds", 10}, {"Disabled", 0},    {"Replay when effect ends", -1},
};

void SetUpdateMode(Editor &editor, const UpdateModeEntry &entry)
{
    gmr_SetDataEntryInt(&editor.settings, "update_mode", entry.mode);
    // A display-paced run keeps the fixed rate the user chose last.
    if (entry.mode != 0) gmr_SetDataEntryFloat(&editor.settings, "updates_per_second", entry.rate);
    editor.update_mode = entry.mode;
    kiln_TimerSetUpdateFrequency(&editor.update_timer, entry.rate);
    editor.SetUpdatesPerSecond(entry.rate);
}

// The colour picker of a path colour; its packed form goes to the editor and the setting.
void PathColorPicker(Editor &editor, const char *label, float color[4], uint32_t *packed, const char *key)
{
    if (!ImGui::ColorPicker4(label, color)) return;
    *packed = gmr_PackRGBA8(gmr_vec4{color[0], color[1], color[2], color[3]});
    gmr_SetDataEntryColor(&editor.settings, key, *packed);
}

// A size drag clamped to [0, max]; stored once the drag ends with an edit.
void PathSizeDrag(Editor &editor, const char *label, float *value, float max, const char *key)
{
    ImGui::DragFloat(label, value, 0.01f, 0.0f, 0.0f, "%.3f");
    *value = std::clamp(*value, 0.0f, max);
    if (ImGui::IsItemDeactivatedAfterEdit()) gmr_SetDataEntryFloat(&editor.settings, key, *value);
}

void OnlyPlaySelectedEmitter(Editor &editor)
{
    if (!SettingCheck(editor, "Only Play Selected Emitter", "only_play_selected_emitter")) return;
    const bool on = SettingBool(editor, "only_play_selected_emitter");
    // The editor's mirror of the setting, which selecting reads, follows it at once.
    editor.only_play_selected = on;
    if (!editor.HasValidSelectedEffect()) return;
    gmr_effect_descriptor *effect = editor.selected_effect;
    gmr_effect_descriptor *item = editor.HasValidTreeSelection() ? editor.tree_selection : nullptr;
    if (!on || (item && item->type == gmr_descriptor_effect)) {
        gmr_SetPreviewFlagRecursive(effect);
        editor.RestartPreviewEffect(0.0f);
    } else if (item && item->type == gmr_descriptor_particle_emitter) {
        gmr_ClearPreviewFlagRecursive(effect);
        gmr_SoloPreviewChild(item->parent, item);
        editor.MarkAncestorsForSoloPlay(item);
        MarkSubtreeForSoloPlay(&editor, item);
        editor.RestartPreviewEffect(0.0f);
    }
}

void SettingsMenu(Editor &editor)
{
    Menu("Background Color", true, [&] {
        if (ImGui::ColorPicker4("Background Color", editor.background_color, 0)) {
            gmr_SetDataEntryFloat(&editor.settings, "background_color_red", editor.background_color[0]);
            gmr_SetDataEntryFloat(&editor.settings, "background_color_green", editor.background_color[1]);
            gmr_SetDataEntryFloat(&editor.settings, "background_color_blue", editor.background_color[2]);
        }
        ImGui::DragFloat("Grid Scale", &editor.grid_scale, 0.1f, 0.0f, 0.0f, "%.1f");
        ImGui::DragFloat("Grid Fade Start", &editor.grid_fade_start, 0.1f, 0.0f, 0.0f, "%.1f");
        ImGui::DragFloat("Grid Fade End", &editor.grid_fade_end, 0.1f, 0.0f, 0.0f, "%.1f");
    });
    Menu("Outlines", true, [&] {
        Menu("Path Nodes", true, [&] {
            PathSizeDrag(editor, "Path Node Size", &editor.path_node_scale, 1000.0f, "path_node_scale");
            PathColorPicker(editor, "Path Node Color", editor.path_node_color_f, &editor.path_node_color, "path_node_color");
        });
        Menu("Path Lines", true, [&] {
            PathSizeDrag(editor, "Path Line Size", &editor.path_line_size, 20.0f, "path_line_size");
            PathColorPicker(editor, "Path Line Color", editor.path_line_color_f, &editor.path_line_color, "path_line_color");
        });
    });
    Menu("Font Scale", true, [&] {
        const gmr_data_entry *dpi = editor.settings.get_by_name("dpi_factor");
        for (int i = 0; i < kFontScaleCount; ++i) {
            const float v = FontScaleValue(i);
            char label[16];
            snprintf(label, sizeof(label), "%d%%", (int)(v * 100.0f));
            if (Item(label, nullptr, dpi && dpi->float_value == v)) {
                gmr_SetDataEntryFloat(&editor.settings, "dpi_factor", v);
                editor.rebuild_fonts_request = true;
            }
        }
    });
    Menu("Layouts", true, [&] {
        for (uint32_t i = 0; i < editor.window_layouts.size(); ++i) {
            const char *name = editor.window_layouts.data[i].name.c_str();
            if (Item(name)) ChooseWindowLayout(editor, name);
        }
    });
    ImGui::Separator();
    Menu("Update Mode", true, [&] {
        const int32_t mode = SettingInt(editor, "update_mode");
        for (const UpdateModeEntry &entry : kUpdateModes)
            if (Item(entry.label, nullptr, mode == entry.mode)) SetUpdateMode(editor, entry);
    });
    Menu("Autoplay Effect", true, [&] {
        const int32_t seconds = SettingInt(editor, "autoplay_effect");
        for (const AutoplayEntry &entry : kAutoplayEntries) {
            if (!Item(entry.label, nullptr, seconds == entry.seconds)) continue;
            gmr_SetDataEntryInt(&editor.settings, "autoplay_effect", entry.seconds);
            editor.autoplay_seconds = entry.seconds;
        }
    });
    OnlyPlaySelectedEmitter(editor);
    if (Item("Preview Trail Mode", "CTRL+T", editor.preview_trail_mode)) editor.TogglePreviewTrailMode();
    if (Item("Pause", "P", editor.preview_paused)) {
        editor.preview_paused = !editor.preview_paused;
        if (editor.preview_paused)
            editor.pause_notice_id =
                editor.AddNotificationOnce(kIconInfo, editor.pause_notice_id, kPauseNoticeTitle, "%s", kPauseNoticeText);
    }
    // Either way the swapchain is rebuilt, which flips its vsync to the new setting.
    if (SettingCheck(editor, "Sync Refresh Rate", "sync_refresh_rate") && editor.render_context)
        kiln_ScheduleSwapchainRecreate(editor.render_context);
    SettingCheck(editor, "Show Tool Tips", "show_tool_tips");
}

//-----------------------------------------------------------------------------
// [SECTION] Help
//-----------------------------------------------------------------------------

constexpr const char *kAboutPopupName = "AboutGlimmora";

void HelpMenu(Editor &editor)
{
    if (Item("About")) {
        const ImGuiWindow *about = ImGui::FindWindowByName(kAboutPopupName);
        if (!about || !about->WasActive) editor.show_about = true;
    }
    SettingCheck(editor, "Help", "show_help_window");
}

} // namespace

//-----------------------------------------------------------------------------
// [SECTION] DrawMainMenuBar
//-----------------------------------------------------------------------------

void Editor::DrawMainMenuBar()
{
    // A preset item hovered in any menu of this frame sets it again.
    preset_preview_active = false;
    if (ImGui::BeginMainMenuBar()) {
        UpdateEditAvailability();
        Menu("File", true, [&] { FileMenu(*this); });
        Menu("Edit", true, [&] { EditMenu(*this); });
        Menu("Settings", true, [&] { SettingsMenu(*this); });
        Menu("Help", true, [&] { HelpMenu(*this); });
        menu_bar_height = ImGui::GetWindowHeight();
        ImGui::EndMainMenuBar();
    }
    if (apply_default_layout) {
        ChooseWindowLayout(*this, kDefaultLayoutName);
        apply_default_layout = false;
    }
}

} // namespace gmr_editor

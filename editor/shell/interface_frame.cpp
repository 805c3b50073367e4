// The interface frame, the status bar and the drag capture.
//
// Index
//   [SECTION] Debug values
//   [SECTION] Status bar
//   [SECTION] Drag capture
//   [SECTION] DrawUI

#include "editor/shell/interface_frame.h"

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <backends/imgui_impl_glfw.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "editor/preview/animation_window.h"
#include "editor/files/crash_report.h"
#include "editor/shell/editor.h"
#include "editor/shell/shortcuts.h"
#include "editor/shell/test_seams.h"
#include "editor/shell/window_callbacks.h"
#include "editor/library/tree_drag_drop.h"
#include "editor/ui/imgui_adapter.h"
#include "editor/ui/item_registry.h"
#include "editor/shell/layout.h"
#include "editor/shell/popups.h"
#include "editor/files/startup.h"
#include "editor/ui/style.h"
#include "editor/ui/widgets.h"
#include "editor/library_internals.h"

namespace gmr_editor {

//-----------------------------------------------------------------------------
// [SECTION] Debug values
//-----------------------------------------------------------------------------

BeforeNewFrameHook before_new_frame;

// The first call for a name inserts a record and later calls overwrite its value in place, so
// DrawUI can set the same names each frame without the table growing.
void SetDebugValue(Editor &editor, const char *name, float value)
{
    if (editor.debug_values.get_index_by_name(name) == UINT32_MAX) {
        DebugValue record{};
        record.name.set(name);
        record.value = value;
        editor.debug_values.insert_by_name(name, record);
        return;
    }
    editor.debug_values.get_by_name(name)->value = value;
}

// A name that was never set reads as 0, which a caller cannot tell apart from a stored 0. The
// index is checked first so that the lookup's result is only dereferenced when a record exists.
float GetDebugValue(Editor &editor, const char *name)
{
    if (editor.debug_values.get_index_by_name(name) == UINT32_MAX) return 0.0f;
    return editor.debug_values.get_by_name(name)->value;
}

//-----------------------------------------------------------------------------
// [SECTION] Status bar
//-----------------------------------------------------------------------------

namespace {

// The attribute has the compiler check the arguments from the third on against the format in the
// second. It sits on a declaration of its own because GCC does not take it in that place on a
// definition.
void AddField(StatusFields &fields, const char *format, ...) __attribute__((format(printf, 2, 3)));
void AddField(StatusFields &fields, const char *format, ...)
{
    // Once kMaxFields are in use a further field is dropped, so the write below stays inside the
    // text array.
    if (fields.count >= StatusFields::kMaxFields) return;
    va_list args;
    va_start(args, format);
    // A text longer than its slot, from a long effect name for instance, is cut to fit and still
    // ends in a null.
    vsnprintf(fields.text[fields.count], sizeof(fields.text[0]), format, args);
    va_end(args);
    fields.count += 1;
}

} // namespace

void ComposeStatusFields(Editor &editor, StatusFields &fields)
{
    fields.count = 0;
    // -1 means that no field is followed by the next-frame button; only the paused case at the end
    // changes it.
    fields.next_frame_after = -1;
    // A positive value is the interval in seconds, 0 turns autoplay off and a negative value waits
    // for the effect to end.
    if (editor.autoplay_seconds > 0)
        AddField(fields, "Autoplay Effect: Every %i seconds", editor.autoplay_seconds);
    else if (editor.autoplay_seconds == 0)
        AddField(fields, "Autoplay Effect: Disabled");
    else
        AddField(fields, "Autoplay Effect: When Effect Ends");
    if (editor.preview_trail_mode) {
        if (editor.trail_mode_timeout != 0)
            AddField(fields, "Trail Mode Active (Timeout: %i)", editor.trail_mode_timeout);
        else
            AddField(fields, "Trail Mode Active");
    }
    // While a file job is pending or a tab other than the first is active, the row ends with the
    // frame rate here and the stage is not asked for anything.
    if (editor.file_job.Pending() || editor.active_preview_tab != 0) {
        AddField(fields, "FPS: %u", editor.frames_per_second);
        return;
    }
    uint32_t effects = 0;
    // The count stays 0 without a stage or while one is recording, and then the playing, particle
    // and ribbon fields below are all left out.
    if (editor.preview_stage && !editor.preview_stage_recording) gmr_GetStageActiveEffects(editor.preview_stage, &effects);
    if (effects > 0) {
        AddField(fields, "Now Playing: %s", editor.now_playing_name.c_str());
        AddField(fields, "Particles: %i", (int)gmr_GetParticleCount(editor.preview_stage));
        AddField(fields, "Ribbons: %i", (int)gmr_GetRibbonCount(editor.preview_stage));
    }
    if (!editor.preview_paused) {
        AddField(fields, "FPS: %u", editor.frames_per_second);
        return;
    }
    if (effects > 0)
        AddField(fields, "PAUSED - %i millisecs", editor.PlayingEffectMilliseconds());
    else
        AddField(fields, "PAUSED");
    // The paused field was just added, so its index is one below the count: autoplay, playing,
    // particles, ribbons and paused make 5 fields, and the button goes after field 4.
    fields.next_frame_after = (int32_t)fields.count - 1;
}

// ComposeStatusFields decides the texts and where the button goes; this method only lays them out
// in one strip, with a separator before each field but the first.
void Editor::DrawStatusBar()
{
    BeginStripWindow(kStatusWindowName, kStatusBarHeight * ui_scale);

    StatusFields fields;
    ComposeStatusFields(*this, fields);
    for (uint32_t i = 0; i < fields.count; ++i) {
        if (i > 0) SeparatorGlyph(ui_scale);
        ImGui::TextUnformatted(fields.text[i]);
        if ((int32_t)i == fields.next_frame_after) {
            ImGui::SameLine();
            ImGui::SetCursorPosY(ImGui::GetCursorPosY() - 4.0f);
            // The click only raises a flag here; nothing is stepped while the interface is being
            // built.
            if (ImGui::Button(kNextFrameButton)) step_frame = true;
            NoteLastItem(kNextFrameButton);
        }
    }

    // The strip is placed from its own measured height, so it ends at the bottom edge: a display
    // 720 high and a strip 30 high give a top of 690.
    EndStripWindow(ImGui::GetIO().DisplaySize.y - ImGui::GetWindowHeight());
}

//-----------------------------------------------------------------------------
// [SECTION] Drag capture
//-----------------------------------------------------------------------------

namespace {

// A drag or slider widget dragged by the mouse keeps the cursor captured (hidden, see
// Editor::UpdateMouseCapture) in its window until the button is released.
void UpdateDragCapture(Editor &editor)
{
    ImGuiContext &g = *ImGui::GetCurrentContext();
    // A running capture holds only while the same widget stays active and the left button is down.
    // The frame that ends it returns at once, so another capture can start in the next frame at
    // the earliest.
    if (editor.drag_capture_id != 0) {
        if (g.ActiveId == editor.drag_capture_id && g.IO.MouseDown[ImGuiMouseButton_Left]) return;
        editor.drag_capture_id = 0;
        editor.drag_capture_window = nullptr;
        return;
    }
    // Dear ImGui's drag and slider widgets claim exactly the left and right directions while
    // active, which tells them from buttons and other held items. A widget switched to typing
    // keeps its id, so TempInputId rules it out. Half the drag threshold must be passed first, so
    // a plain click captures nothing: a threshold of 6 pixels means 3.
    const ImU32 left_right = (1u << ImGuiDir_Left) | (1u << ImGuiDir_Right);
    if (g.ActiveId == 0 || g.ActiveIdSource != ImGuiInputSource_Mouse || g.ActiveIdUsingNavDirMask != left_right ||
        g.TempInputId == g.ActiveId || g.ActiveId == GetRememberedActiveItemId() ||
        !ImGui::IsMouseDragPastThreshold(ImGuiMouseButton_Left, g.IO.MouseDragThreshold * 0.5f))
        return;
    editor.drag_capture_id = g.ActiveId;
    // One OS window: every viewport is the main window's.
    editor.drag_capture_window = kiln_GetContextWindow(editor.render_context);
}

//-----------------------------------------------------------------------------
// [SECTION] DrawUI
//-----------------------------------------------------------------------------

void ApplyPendingLayout(Editor &editor)
{
    if (editor.pending_layout.size == 0) return;
    // This points into pending_layout itself, so the field may only be cleared after the last use
    // of the name.
    const char *name = editor.pending_layout.c_str();
    if (editor.window_layouts.get_index_by_name(name) != UINT32_MAX) {
        const WindowLayout *layout = editor.window_layouts.get_by_name(name);
        if (layout->ini_text.data && layout->ini_text.size) {
            // A true result means that the layout was cut to the section and table limits, which
            // the user is told; the part that was kept is still in effect.
            if (LoadLayoutText(layout->ini_text.data, (size_t)layout->ini_text.size))
                editor.AddNotification(kIconWarning, kLayoutCutTitle, kLayoutCutFormat, name, kMaxLayoutSections, kMaxLayoutTables);
            // The new arrangement is written out at once, but not without a path or when the user
            // folder is shared.
            if (!editor.imgui_ini_path.empty() && !editor.user_folder_shared) SaveImGuiIni(editor.imgui_ini_path);
        }
    }
    // Cleared even when no layout has that name, so an unknown name is not looked up again each
    // frame.
    editor.pending_layout = gmr_str64{};
}

// Display size in the backend's units: the swapchain's pixels over the window's content scale.
void SetDisplaySize(Editor &editor)
{
    // Without a render context the size the platform backend wrote stays in force.
    if (!editor.render_context) return;
    ImGuiIO &io = ImGui::GetIO();
    const float scale = kiln_GetDpiScale(editor.render_context);
    // With 2560 by 1440 pixels and a scale of 2 the interface works in 1280 by 720 units, and the
    // framebuffer scale of 2 brings its output back to pixels.
    io.DisplaySize = ImVec2(kiln_ScreenWidthf(editor.render_context) / scale, kiln_ScreenHeightf(editor.render_context) / scale);
    io.DisplayFramebufferScale = ImVec2(scale, scale);
}

// Leaves the host window open: DrawUI must close it with ImGui::End after the panes are drawn. The
// returned rectangle is the area BeginLayoutFrame divides among them.
LayoutRect BeginHostWindow(Editor &editor)
{
    const ImGuiViewport *viewport = ImGui::GetMainViewport();
    const ImVec2 pos(viewport->WorkPos.x, editor.menu_bar_height + kToolbarRoom * editor.ui_scale);
    const ImVec2 size(viewport->WorkSize.x, viewport->WorkSize.y - kToolbarAndStatusRoom * editor.ui_scale);
    ImGui::SetNextWindowPos(pos);
    ImGui::SetNextWindowSize(size);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    ImGui::Begin(kHostWindowName, nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoMouseInputs |
                     ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoNavInputs |
                     ImGuiWindowFlags_NoNavFocus);
    // Begin has already taken these values for the host, and popping them here keeps them from
    // reaching the windows opened inside it.
    ImGui::PopStyleVar(3);
    // In a very low window the height can come out negative. Clamping keeps the bottom from lying
    // above the top: a height of -20 gives an empty rectangle.
    return LayoutRect{pos, ImVec2(pos.x + size.x, pos.y + std::max(0.0f, size.y))};
}

void DrawShapesPane(Editor &editor)
{
    const ImGuiPayload *payload = ImGui::GetDragDropPayload();
    const bool dragging_shape = payload && payload->IsDataType(kImportShapePayload);
    // The contents are skipped while a request occupies the slot, but EndPaneWindow still runs,
    // since it has to match the begin whatever that returned.
    if (BeginPaneWindow(editor.layout, "Shapes") && editor.ReadRequestSlot().code == request_none) {
        if (dragging_shape) {
            const ImVec2 cursor = ImGui::GetCursorPos();
            const ImVec2 room = ImGui::GetContentRegionAvail();
            // The invisible button covers the whole pane so that a shape can be dropped anywhere
            // on it. Dear ImGui asserts on a zero-sized one, hence the minimum of 1.
            ImGui::InvisibleButton("shape_window_drop_target", ImVec2(std::max(1.0f, room.x), std::max(1.0f, room.y)));
            if (ImGui::BeginDragDropTarget()) {
                // The payload carries a pointer to the shape and not the shape itself, so it is
                // read as a pointer to a pointer.
                if (const ImGuiPayload *dropped = ImGui::AcceptDragDropPayload(kImportShapePayload))
                    QueueShapeImport(editor, *(Shape *const *)dropped->Data);
                ImGui::EndDragDropTarget();
            }
            // Goes back to where the pane began, so the shapes are drawn over the drop target
            // instead of below it.
            ImGui::SetCursorPos(cursor);
        }
        editor.DrawShapesWindow(false);
    }
    EndPaneWindow(editor.layout);
}

void DrawWaitPopup(Editor &editor)
{
    // Opened only when not yet open, as the flag stays set for as long as the wait lasts.
    if (editor.show_wait_popup && !ImGui::IsPopupOpen(kWaitPopupName)) ImGui::OpenPopup(kWaitPopupName);
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    if (ImGui::BeginPopupModal(kWaitPopupName, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        ImGui::TextUnformatted(editor.wait_message.c_str());
        DrawAnimationExportProgress(editor);
        // CloseCurrentPopup works only inside the popup, so a close request stays set until a
        // frame draws it. show_wait_popup must be cleared along with it, or the next frame would
        // open the popup again.
        if (editor.close_wait_popup) {
            editor.show_wait_popup = false;
            editor.close_wait_popup = false;
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
}

// With no preview surface drawn this frame, the selected effect's surface is brought forward.
void BringPreviewForward(Editor &editor)
{
    if (editor.preview_view_visible || editor.animation_view_visible || editor.sprite_data_view_visible) return;
    if (!editor.selected_effect) return;
    // A selection that is no longer an effect descriptor is dropped instead of being shown.
    if (!gmr_IsObjectKind(editor.selected_effect, gmr_object_kind_effect_descriptor)) {
        editor.selected_effect = nullptr;
        return;
    }
    if (editor.active_preview_tab == 0)
        FocusLayoutWindow(editor.layout, "Preview");
    else if (editor.active_preview_tab == 1)
        FocusLayoutWindow(editor.layout, "Export");
}

void SelectAfterFrame(Editor &editor)
{
    if (editor.file_job.library_loading.load()) return; // the tree is the library's
    // The latch keeps this from running again each frame when the cursor finds nothing to select.
    // The visible list is rebuilt first, because the cursor refers to its rows.
    if (!editor.tree_selection && editor.deleted_selection && !editor.reselect_latch) {
        test_seams.build_visible_tree_list(editor);
        test_seams.select_item_at_cursor(editor);
        editor.reselect_latch = true;
    }
    // The first frame that has rows selects the row at the cursor when nothing is selected yet,
    // which plays the library's first effect.
    if (!editor.first_row_selected && !editor.file_job.Pending() && !editor.file_job.library_loading.load()) {
        if (editor.library_rows.empty()) test_seams.build_visible_tree_list(editor);
        if (!editor.library_rows.empty()) {
            // Set even when something is selected already, so a later deselection does not trigger
            // this. While the library has no rows it stays false and the next frame tries again.
            editor.first_row_selected = true;
            if (!editor.tree_selection && !editor.selected_effect) test_seams.select_item_at_cursor(editor);
        }
    }
}

} // namespace

void Editor::DrawUI()
{
    ImGuiIO &io = ImGui::GetIO();
    bool close_due = false; // the window's close request, after all the input that came before it
    {
        kiln_cpu_zone_scope pre_frame(render_context, "UI Pre-Frame");
        // Without a platform backend the queue is left alone and close_due stays false.
        if (io.BackendPlatformUserData) {
            kiln_cpu_zone_scope zone(render_context, "ImGui GLFW NewFrame");
            ImGui_ImplGlfw_NewFrame();
            // Must follow the backend's new frame, which writes the mouse state from the window
            // and would otherwise overwrite the queue's. The text field state is still that of the
            // frame before.
            close_due = input_queue.HandFrame(io, TextFieldHasKeyboard());
        }
        {
            kiln_cpu_zone_scope zone(render_context, "Remove Deleted Shapes");
            RemoveDeletedShapes();
        }
        {
            kiln_cpu_zone_scope zone(render_context, "Move Things");
            ProcessPendingMoves();
        }
        {
            kiln_cpu_zone_scope zone(render_context, "Process Requests");
            ProcessRequests();
        }
        // OK of the Import Shape modal; the add clears it, or keeps it while a bake records or a
        // load replaces the library.
        if (import_shape_requested || import_confirmed) {
            import_shape_requested = false;
            AddImportedShape();
        }
    }

    PostPendingCrashNotice(*this);
    ApplyPendingLayout(*this);
    // Comes after the backend's new frame, which writes its own display size, and before
    // ImGui::NewFrame, which reads it.
    SetDisplaySize(*this);
    mouse_window_pos[0] = io.MousePos.x;
    mouse_window_pos[1] = io.MousePos.y;
    SetDebugValue(*this, "Mouse Win X", mouse_window_pos[0]);
    SetDebugValue(*this, "Mouse Win Y", mouse_window_pos[1]);
    if (before_new_frame.hook) before_new_frame.hook(*this, before_new_frame.user);
    // NewFrame adds the delta to its clock, so this is the time the frame will have: 10.0 plus
    // 0.25 gives 10.25. Two presses 0.2 seconds apart then have the earlier click moved to 10.05.
    input_queue.KeepClickGaps(io, ImGui::GetTime() + io.DeltaTime);
    ImGui::NewFrame();

    const LayoutRect host = BeginHostWindow(*this);
    BeginLayoutFrame(layout, host, ui_scale);
    DrawMainMenuBar();
    test_seams.handle_shortcuts(*this);
    {
        kiln_cpu_zone_scope zone(render_context, "Graph Tab");
        graph_window_result = DrawGraphWindow();
    }
    {
        kiln_cpu_zone_scope zone(render_context, "Effect Libraries");
        DrawLibraryPanel();
        DrawImportLibraryWindow();
        if (focus_import_window) {
            focus_import_window = false;
            FocusLayoutWindow(layout, "Import Window");
        }
    }
    // Cleared before the preview windows are drawn, so that BringPreviewForward sees after the
    // frame whether one of them showed its surface.
    preview_view_visible = animation_view_visible = sprite_data_view_visible = false;
    DrawToolbar();
    DrawStatusBar();
    // The About page, a modal, takes every click outside it: while it is open it draws the
    // notifications inside it, where what they offer can be clicked.
    if (!ImGui::IsPopupOpen(kAboutPopupName)) DrawNotifications();
    test_seams.draw_animation_window(*this);
    {
        kiln_cpu_zone_scope zone(render_context, "Preview Tab");
        test_seams.draw_preview_window(*this);
    }
    {
        kiln_cpu_zone_scope zone(render_context, "Property List");
        test_seams.draw_properties_window(*this);
    }
    {
        kiln_cpu_zone_scope zone(render_context, "Shapes Tab");
        DrawShapesPane(*this);
    }
    {
        kiln_cpu_zone_scope zone(render_context, "History Tab");
        DrawHistoryWindow();
    }
    if (!properties_focused) {
        FocusLayoutWindow(layout, "Properties");
        properties_focused = true;
    }
    DrawImportShapeWindow();
    DrawBakePopup();
    UpdateFileJobs();
    DrawFileDialog();
    // A close from the queue is handled at once. One from close_requested waits until neither the
    // file job nor the bake has a thread to join; the exchange comes last so that the flag
    // survives until then and is used up once.
    if (close_due || (close_requested.load() && !file_job.thread.joinable() && !bake_thread.joinable() &&
                      close_requested.exchange(false)))
        CloseMainWindow(*this);
    DrawConfirmPopup();
    DrawErrorPopup();
    DrawWaitPopup(*this);
    DrawHelpWindow();
    DrawInsightsWindow();
    test_seams.draw_author_notes_window(*this);
    test_seams.draw_about_window(*this);
    DrawNotifications(); // unless the About page drew them
    RaiseUrgentNotifications();
    gmr_vec3 ray{}, position{};
    test_seams.mouse_ray(*this, &ray, &position);
    SetDebugValue(*this, "Camera Ray X", ray.x);
    SetDebugValue(*this, "Camera Ray Y", ray.y);
    SetDebugValue(*this, "Camera Ray Z", ray.z);
    SetDebugValue(*this, "Preview Position X", position.x);
    SetDebugValue(*this, "Preview Position Y", position.y);
    SetDebugValue(*this, "Preview Position Z", position.z);
    // While a text field takes the keyboard, its arrow keys must not also move the tree selection.
    if (!io.WantTextInput)
        HandleTreeNavigationKeys();
    else
        CloseMenusOverTextField();
    test_seams.update_autosave(*this);
    ImGui::End();
    // Ending the frame here, ahead of Render, lets UpdateDragCapture see which widget is active
    // once all windows have been drawn.
    ImGui::EndFrame();

    UpdateDragCapture(*this);
    {
        kiln_cpu_zone_scope zone(render_context, "ImGui Render");
        ImGui::Render();
    }
    BringPreviewForward(*this);
    SelectAfterFrame(*this);
}

} // namespace gmr_editor

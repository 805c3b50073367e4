// The entry-point table and its stand-ins.

#include "editor/entry_points.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "editor/editor.h"
#include "editor/layout.h"
#include "editor/notifications.h"
#include "kiln_imgui.h"
#include "render/preview_camera.h"

namespace gmr_editor {

namespace {

void NoParticleRenderer(Editor &, ParticleRenderer *, const ParticleShaders &) {}
void Nothing() {}
void NothingFor(Editor &) {}

// Stand-ins of the per-frame calls.
bool SelectedEffectIsValid(Editor &editor)
{
    // The pointer must be set and still be of the effect descriptor kind; otherwise it is cleared,
    // so later code finds null instead of a wrong object.
    if (editor.selected_effect && gmr_IsObjectKind(editor.selected_effect, gmr_object_kind_effect_descriptor)) return true;
    editor.selected_effect = nullptr;
    return false;
}
// Only the whole-second countdowns: nothing restarts until the preview control exists.
void CountPreviewSeconds(Editor &editor, float)
{
    // A loop, not a single test, because a slow frame can span several seconds. A clock of two and
    // a half periods counts two and keeps the half for the next call.
    while (editor.autoplay_clock >= kAutoplaySecondMs) {
        editor.autoplay_clock -= kAutoplaySecondMs;
        editor.autoplay_elapsed += 1;
        // Stops at zero, so the timeout does not go negative.
        if (editor.trail_mode_timeout > 0) editor.trail_mode_timeout -= 1;
    }
}
bool NoStroke(Editor &) { return false; }
void NoPresetAnimation(Editor &, uint32_t) {}
void NoStaging(Editor &, uint32_t) {}
// Drops the pointers but leaves the stage alone, so an effect that is playing goes on. The tree
// cursor also keeps its place.
void ClearSelection(Editor &editor)
{
    editor.selected_effect = nullptr;
    editor.selected_emitter = nullptr;
    editor.selected_ribbon = nullptr;
    editor.tree_selection = nullptr;
}
// The cameras and mouse, at their real functions.
void MouseLook(Editor &editor, kiln_camera *camera) { editor.MouseLookCamera(editor.render_context, editor.mouse_track, camera); }
// Like its neighbours, it turns a member function into a plain function that takes the editor as
// its first argument, the form the table's other entries have.
void MouseCapture(Editor &editor, bool wanted) { editor.UpdateMouseCapture(wanted); }
void DragEffect(Editor &editor) { editor.UpdatePreviewMouseWorldPosition(); }
void PresetCamera(Editor &editor) { editor.UpdatePresetCamera(); }
void AnimationCamera(Editor &editor) { editor.UpdateAnimationCamera(); }
void PreviewCamera(Editor &editor) { editor.UpdatePreviewCamera(); }
void NoRestart(Editor &, float) {}
void NoSelection(Editor &, gmr_effect_descriptor *) {}
// A plain drag in degrees until the knob exists.
bool DegreesDrag(const char *label, float *radians, float speed, float min_degrees, float max_degrees, const char *format)
{
    float degrees = gmr_RadiansToDegrees(*radians);
    // Works on a copy in degrees and returns before writing if nothing changed. Converting back on
    // every frame would let rounding creep into an angle nobody touched.
    if (!ImGui::DragFloat(label, &degrees, speed, min_degrees, max_degrees, format)) return false;
    *radians = gmr_DegreesToRadians(degrees);
    return true;
}
void NoPivot(Editor &, gmr_emitter_path *, int32_t) {}
bool NoGraphHover(Editor &editor)
{
    // The pane is still drawn, so it keeps its place in the layout; false tells the caller that no
    // graph is hovered.
    DrawEmptyPaneWindow(editor, "Graphs###graphs1");
    return false;
}
void EmptyMenuBar(Editor &editor)
{
    if (ImGui::BeginMainMenuBar()) {
        // Has to be read between begin and end, while the menu bar is ImGui's current window.
        // ImGui allows the end call only when the begin call returned true.
        editor.menu_bar_height = ImGui::GetWindowHeight();
        ImGui::EndMainMenuBar();
    }
}
void EmptyLibraryPanel(Editor &editor)
{
    // The title keeps its label and gains the tab's fixed id.
    const char *label = editor.library_tab_title.c_str();
    const char *marker = strstr(label, "###");
    // Keeps what comes before the old id: "Fire###tab7" gives length 4 and the title
    // "Fire###effect_library_tab". ImGui takes the id from "###" on, so the tab stays the same
    // window when its label changes.
    const int length = marker ? (int)(marker - label) : (int)strlen(label);
    char title[320];
    // An empty label, or one that starts with the marker, has no visible text and gets the fixed
    // title instead.
    if (length > 0)
        snprintf(title, sizeof(title), "%.*s###effect_library_tab", length, label);
    else
        snprintf(title, sizeof(title), "Unsaved Effect Library###effect_library_tab");
    DrawEmptyPaneWindow(editor, title);
}
void LoadFonts(Editor &editor) { editor.LoadFonts(); }
void ApplyTheme(Editor &editor) { editor.ApplyTheme(); }
void ApplyDpiFactor(Editor &editor) { editor.ApplyDpiFactor(); }
void NoShapeImport(Editor &, Shape *) {}
uint32_t NoRememberedItem(Editor &) { return 0; }
// The two preview surfaces say when they were drawn, so the frame does not keep bringing them forward.
void EmptyExportWindow(Editor &editor)
{
    // The flag is set only when the pane's content is really shown, while the end call below runs
    // in either case.
    if (BeginPaneWindow(editor.layout, "Export")) editor.animation_view_visible = true;
    EndPaneWindow(editor.layout);
}
void EmptyPreviewWindow(Editor &editor)
{
    if (BeginPaneWindow(editor.layout, "Preview")) editor.preview_view_visible = true;
    EndPaneWindow(editor.layout);
}
void EmptyPropertiesWindow(Editor &editor) { DrawEmptyPaneWindow(editor, "Properties"); }
void EmptyHistoryWindow(Editor &editor) { DrawEmptyPaneWindow(editor, "History"); }
void EmptyHelpWindow(Editor &editor) { DrawEmptyPaneWindow(editor, "Help"); }
void EmptyInsightsWindow(Editor &editor) { DrawEmptyPaneWindow(editor, "Insights"); }
void EmptyAuthorNotesWindow(Editor &editor) { DrawEmptyPaneWindow(editor, "Author Notes"); }
// The library's top level, as the tree shows it with every folder closed.
void TopLevelRows(Editor &editor)
{
    // Emptied before the library test, so without a library the list holds no rows from an earlier
    // one.
    editor.library_rows.resize(0);
    if (!editor.current_library) return;
    for (gmr_effect_descriptor *item : editor.current_library->effects) editor.library_rows.push_back(item);
}
void PlayRowAtCursor(Editor &editor)
{
    // Needed before the clamp: with no rows the upper bound would be -1, below the lower bound of
    // 0, which std::clamp does not permit.
    if (editor.library_rows.empty()) return;
    // The list may have shrunk since the cursor was set. With 4 rows, a cursor of 9 becomes 3 and
    // one of -1 becomes 0.
    editor.tree_cursor = std::clamp(editor.tree_cursor, 0, (int32_t)editor.library_rows.size() - 1);
    gmr_effect_descriptor *row = editor.library_rows[(uint32_t)editor.tree_cursor];
    editor.tree_selection = row;
    // A row of another type is selected but not played, and the stage keeps what it had.
    if (row->type == gmr_descriptor_effect) PlayEffect(editor, row);
}

// A frame graph that only draws the interface over the cleared swapchain; built once per
// swapchain size and kept in the context's cache.
kiln_frame_graph *InterfaceOnlyGraph(Editor &editor)
{
    // Returns null when the interface has nothing to draw, so the caller must cope with having no
    // graph.
    if (!kiln_ImGuiHasDrawData(&editor.imgui_renderer)) return nullptr;
    kiln_frame_graph_cache_key key;
    kiln_InitialiseCacheKey(&key, editor.render_context, nullptr, 0);
    // On a hit the build below is skipped. The same key is handed to the begin call, so a newly
    // built graph can be found under it next time.
    if (kiln_frame_graph *graph = kiln_GetCachedFrameGraph(editor.render_context, &key)) return graph;
    if (kiln_BeginFrameGraph(editor.render_context, "Editor Interface", &key) != 1) return nullptr;
    kiln_ImportSwapchainResource();
    // The output is connected and the pass ended only if a pass was added. The graph itself is
    // ended either way, because it was begun.
    if (kiln_AddImGuiToFrameGraph(&editor.imgui_renderer, &editor.imgui_renderer.main_viewport)) {
        kiln_ConnectSwapChainOutput();
        kiln_EndPass();
    }
    return kiln_EndFrameGraph();
}

} // namespace

// Begins and ends the window with nothing between. The result of the begin call is not needed, as
// there is no content to skip.
void DrawEmptyPaneWindow(Editor &editor, const char *title)
{
    BeginPaneWindow(editor.layout, title);
    EndPaneWindow(editor.layout);
}

// The table is not constant, so an entry can be replaced at run time by a function of the same
// signature. Designated initialisers must follow the order in which EntryPoints declares its
// members. Some callbacks are null here, so their users have to allow for that.
EntryPoints entry_points = {
    .init_particle_renderer = NoParticleRenderer,
    .create_plot_context = Nothing,
    .destroy_plot_context = Nothing,
    .build_graph_index_tables = NothingFor,
    .load_window_layouts = [](Editor &editor) { editor.LoadWindowLayouts(); },
    .window_close_callback = nullptr,
    .window_size_callback = nullptr,
    .apply_theme = ApplyTheme,
    .load_shaders_and_pipelines = NothingFor,
    .create_ribbon_upload_buffers = NothingFor,
    .create_render_layers = NothingFor,
    .create_sprite_data_compute_resources = NothingFor,
    .build_tooltip_table = NothingFor,
    .init_history_messages = NothingFor,
    .new_library = NewEmptyLibrary,
    .load_preset_libraries = NothingFor,
    .build_graph_labels = NothingFor,
    .build_graph_copy_table = NothingFor,
    .build_gradient_presets = NothingFor,
    .load_fonts = LoadFonts,
    .build_property_tables = NothingFor,
    .build_property_reasons = NothingFor,
    .register_property_link_aliases = NothingFor,
    .markdown_link_callback = nullptr,
    .markdown_image_callback = nullptr,
    .markdown_format_callback = nullptr,
    .build_help_categories = NothingFor,

    .has_valid_selected_effect = SelectedEffectIsValid,
    .apply_preview_restart_rules = CountPreviewSeconds,
    .update_emitter_handle_gizmo = NothingFor,
    .update_path_translate_gizmo = NothingFor,
    .update_path_rotate_gizmo = NothingFor,
    .update_path_scale_gizmo = NothingFor,
    .build_gizmo_overlay = NothingFor,
    .update_path_free_draw = NoStroke,
    .update_path_node_selection = NothingFor,
    .mouse_look_camera = MouseLook,
    .update_mouse_capture = MouseCapture,
    .update_preview_mouse_world_position = DragEffect,
    .restart_preview_effect = NoRestart,
    .select_effect = NoSelection,
    .angle_dial = DegreesDrag,
    .update_path_gizmo_pivot = NoPivot,
    .animate_preset_preview = NoPresetAnimation,
    .upload_gpu_graphs = NothingFor,
    .resolve_render_layers = NothingFor,
    .render_particles = NothingFor,
    .update_preset_camera = PresetCamera,
    .render_preset_particles = NothingFor,
    .deselect_all = ClearSelection,
    .update_animation_camera = AnimationCamera,
    .update_preview_camera = PreviewCamera,
    .stage_animation_instances = NoStaging,
    .stage_sprite_data_instances = NoStaging,
    .copy_ribbon_staging = NoStaging,
    .build_main_frame_graph = InterfaceOnlyGraph,
    .apply_dpi_factor = ApplyDpiFactor,

    .remove_deleted_shapes = NothingFor,
    .process_pending_moves = NothingFor,
    .add_imported_shape = NothingFor,
    .queue_shape_import = NoShapeImport,
    .remembered_active_item_id = NoRememberedItem,
    .draw_main_menu_bar = EmptyMenuBar,
    .handle_shortcuts = NothingFor,
    .draw_graph_window = NoGraphHover,
    .draw_library_panel = EmptyLibraryPanel,
    .draw_import_library_window = NothingFor,
    .draw_toolbar = NothingFor,
    .draw_notifications = [](Editor &editor) { editor.DrawNotifications(); },
    .show_crash_report_folder = ShowCrashReportFolder,
    .draw_animation_window = EmptyExportWindow,
    .draw_preview_window = EmptyPreviewWindow,
    .draw_properties_window = EmptyPropertiesWindow,
    .draw_shapes_window = NothingFor,
    .draw_history_window = EmptyHistoryWindow,
    .draw_import_shape_window = NothingFor,
    .draw_bake_popup = NothingFor,
    .update_file_jobs = LoadQueuedLibraryNow,
    .draw_confirm_popup = NothingFor,
    .draw_error_popup = NothingFor,
    .draw_help_window = EmptyHelpWindow,
    .draw_insights_window = EmptyInsightsWindow,
    .draw_author_notes_window = EmptyAuthorNotesWindow,
    .draw_about_window = NothingFor,
    .mouse_ray = PreviewMouseRay,
    .handle_tree_navigation_keys = NothingFor,
    .update_autosave = NothingFor,
    .build_visible_tree_list = TopLevelRows,
    .select_item_at_cursor = PlayRowAtCursor,
};

// The stage may still run effects of the library about to be freed: it is emptied first.
static void ReplaceLibrary(Editor &editor, gmr_effect_library *library)
{
    if (editor.preview_stage) {
        // The running update has to finish before the stage is cleared.
        gmr_WaitForStage(editor.preview_stage);
        gmr_ClearStage(editor.preview_stage, false);
    }
    // These pointers may lead into the library that is freed below, so they are cleared while it
    // still exists.
    editor.selected_effect = nullptr;
    editor.selected_emitter = nullptr;
    editor.selected_ribbon = nullptr;
    editor.tree_selection = nullptr;
    editor.now_playing_name.set("");
    // The editor owns its current library and takes over the new one. Passing in the library that
    // is already open would free it and then store the dead pointer.
    if (editor.current_library) gmr_FreeLibrary(editor.current_library);
    editor.current_library = library;
}

void NewEmptyLibrary(Editor &editor) { ReplaceLibrary(editor, gmr_CreateLibrary()); }

// Errors that leave no usable library behind; shapes the stand-in cannot decode, data of a newer
// version left out and an older format converted still give one.
static constexpr uint32_t kFailedLoad = gmr_error_flag_incorrect_package_format | gmr_error_flag_data_not_loaded |
                                        gmr_error_flag_unable_to_open_file | gmr_error_flag_unable_to_read_file |
                                        gmr_error_flag_wrong_file_size | gmr_error_flag_invalid_format |
                                        gmr_error_flag_no_inventory | gmr_error_flag_invalid_inventory;

// Does the load on the spot, inside the call, so the frame waits for it. A queued job of another
// kind is left pending and untouched.
void LoadQueuedLibraryNow(Editor &editor)
{
    if (!editor.file_job_pending) return;
    if (editor.file_job_kind != file_job_load_library && editor.file_job_kind != file_job_load_recovery) return;
    // Cleared before the load starts, so one request is handled once, whether it succeeds or
    // fails.
    editor.file_job_pending = 0;
    gmr_effect_library *loaded = gmr_LoadEffectLibrary(editor.file_job_path.c_str(), nullptr, nullptr, &editor);
    // With no library there is no object to ask for its error, so a read failure is reported in
    // its place.
    uint32_t error = loaded ? gmr_GetLibraryLoadError(loaded) : gmr_error_flag_unable_to_read_file;
    // Only flags in kFailedLoad reject the library; an error value with other bits alone still
    // counts as loaded.
    if (!loaded || (error & kFailedLoad)) {
        // The empty library stays open; the user sees why in the log.
        fprintf(stderr, "GmrEditor: could not load \"%s\" (error flags 0x%x)\n", editor.file_job_path.c_str(), error);
        // A rejected library was not handed to the editor, so it is freed here; the open one stays
        // as it was.
        if (loaded) gmr_FreeLibrary(loaded);
        editor.file_job_result = file_job_result_failed;
    } else {
        // The path the queued job gave the open library (empty for a recovery file) goes over.
        if (editor.current_library && editor.current_library->file_path.data)
            loaded->file_path.assign(editor.current_library->file_path.data, editor.current_library->file_path.size);
        // Must come after the path is taken over, because it frees the open library that the path
        // is read from.
        ReplaceLibrary(editor, loaded);
        editor.file_job_result = file_job_result_done;
        // Plays the first effect at the top level and stops. Folders are skipped without looking
        // inside, and if no effect is found the selection stays empty.
        for (gmr_effect_descriptor *item : loaded->effects) {
            if (item->type == gmr_descriptor_effect) {
                PlayEffect(editor, item);
                break;
            }
        }
    }
    // Set for both outcomes; file_job_result tells them apart.
    editor.file_job_done = 1;
    editor.file_job_kind = file_job_none;
}

// Restarts the stage with this one effect. If the stage or the effect is missing it changes
// nothing, not even the selection.
void PlayEffect(Editor &editor, gmr_effect_descriptor *effect)
{
    if (!editor.preview_stage || !effect) return;
    gmr_WaitForStage(editor.preview_stage);
    // Whatever played before is removed, so the new effect does not run on top of it.
    gmr_ClearStage(editor.preview_stage, false);
    gmr_AddEffectToStage(editor.preview_stage, effect);
    editor.selected_effect = effect;
    editor.tree_selection = effect;
    editor.now_playing_name.set(effect->name.c_str());
}

} // namespace gmr_editor

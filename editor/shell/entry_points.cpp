// The entry-point table and its stand-ins.

#include "editor/shell/entry_points.h"

#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "editor/preview/animation_window.h"
#include "editor/files/autosave.h"
#include "editor/shell/editor.h"
#include "editor/shell/layout.h"
#include "editor/ui/markdown_callbacks.h"
#include "editor/ui/notifications.h"
#include "editor/ui/plot_canvas.h"
#include "editor/shell/stage_guard.h"
#include "editor/library/tree_drag_drop.h"
#include "editor/shell/window_callbacks.h"
#include "kiln_imgui.h"
#include "render/main_frame_graph.h"
#include "render/particle_renderer.h"
#include "render/preview_camera.h"
#include "render/sprite_data_playback.h"

namespace gmr_editor {

namespace {

// Fills the resolve_render_layers slot, so that step of the frame can be called like its
// neighbours and simply does nothing. A test can still put its own function in the slot to see
// when the step is reached.
void NothingFor(Editor &) {}

// The preview renderer's colour-ramp texture and emitter properties after a colour edit; nothing
// before the renderer is up.
void RebuildPreviewColorRamps(Editor &editor)
{
    if (editor.render_context) editor.RebuildColorRampTexture();
}
void UploadPreviewEmitterProperties(Editor &editor)
{
    // Both calls of this pair need the render context, so an edit made without one leaves the GPU
    // side untouched. The library handed over is current_library, the one open for editing, and
    // not preview_library, which is a separate pointer that may name another library.
    if (editor.render_context)
        UploadEmitterGpuProperties(editor.render_context, &editor.preview_render_set, editor.current_library);
}

// The selection's own operations, through the table so that tests can stand in for them.
bool SelectedEffectIsValid(Editor &editor) { return editor.HasValidSelectedEffect(); }
// The slot's signature carries a float that Editor::ApplyPreviewRestartRules does not take. The
// value is dropped here, so changing what a caller passes has no effect unless another function is
// put in the slot.
void PreviewRestartRules(Editor &editor, float) { editor.ApplyPreviewRestartRules(); }
void DeselectEverything(Editor &editor) { editor.DeselectAll(); }
void SelectRowAtCursor(Editor &editor) { editor.SelectItemAtCursor(); }
// The cameras and mouse, at their real functions.
void MouseLook(Editor &editor, kiln_camera *camera) { editor.MouseLookCamera(editor.render_context, editor.mouse_track, camera); }
void MouseCapture(Editor &editor, bool wanted) { editor.UpdateMouseCapture(wanted); }
// Sits in the update_preview_mouse_world_position slot, so look for it under that name when
// following a call through the table.
void DragEffect(Editor &editor) { editor.UpdatePreviewMouseWorldPosition(); }
void PresetCamera(Editor &editor) { editor.UpdatePresetCamera(); }
void AnimationCamera(Editor &editor) { editor.UpdateAnimationCamera(); }
void PreviewCamera(Editor &editor) { editor.UpdatePreviewCamera(); }
void RestartEffect(Editor &editor, float start_ms) { editor.RestartPreviewEffect(start_ms); }
void Select(Editor &editor, gmr_effect_descriptor *effect) { editor.SelectEffect(effect); }
void ApplyStoredCamera(Editor &editor, const gmr_preview_camera_settings *settings)
{
    // Null settings are accepted and leave preview_camera exactly as it was. Otherwise the stored
    // settings are only read and the editor's own camera is written through the pointer.
    if (settings) ApplyCameraSettings(*settings, &editor.preview_camera);
}
void PlaceEffectInView(Editor &editor)
{
    // ShownCameraSettings may give null, and then the effect stays where it is. The pointer is
    // scoped to the if, so it is used only after the test and is not kept past this call.
    if (const gmr_preview_camera_settings *settings = editor.ShownCameraSettings())
        editor.PlaceEffectOnCameraRay(*settings);
}
void LoadFonts(Editor &editor) { editor.LoadFonts(); }
void ApplyTheme(Editor &editor) { editor.ApplyTheme(); }
void ApplyDpiFactor(Editor &editor) { editor.ApplyDpiFactor(); }
// The two preview surfaces say when they were drawn, so the frame does not keep bringing them forward.
void DrawInsights(Editor &editor) { editor.DrawInsightsWindow(); }
// Reopening a remembered graph neither takes the focus nor moves the graph to the selected effect.
void ReopenGraph(Editor &editor, uint32_t graph_type, uint32_t set_index, bool uniform_labels)
{
    // The open_graph slot has no parameters for the two trailing zeros, so code that goes through
    // the table cannot ask for the focus or for the move. Code that wants either must call
    // Editor::OpenGraph directly.
    editor.OpenGraph(graph_type, set_index, uniform_labels, 0, 0);
}
uint32_t ResolveGraphType(Editor &, gmr_effect_descriptor *item, uint32_t graph_type)
{
    return ResolveGraphTypeForEmitter(graph_type, item);
}
void DrawPreview(Editor &editor) { editor.DrawPreviewWindow(); }
// The history's own functions.
bool SnapshotItem(Editor &editor, gmr_effect_descriptor *item, gmr_effect_descriptor *effect)
{
    // The item comes first and the effect second, the reverse of RecordItemChange below. Both have
    // the same pointer type, so the compiler accepts swapped arguments without a word.
    return editor.AddItemToStateSnapshot(item, effect);
}
void RecordItemChange(Editor &editor, gmr_effect_descriptor *effect, gmr_effect_descriptor *item, const char *key,
                      const char *label, const char *suffix)
{
    // The effect comes first and the item second. The three strings pass through as given, in the
    // order key, label, suffix, and since they too share one type, their order has to be checked
    // by eye.
    editor.RecordItemPropertyChange(effect, item, key, label, suffix);
}
void RecordChange(Editor &editor, gmr_effect_descriptor *item, const char *key, const char *label, const char *suffix)
{
    // The last argument is fixed at -1 for calls made through the table. A caller that needs
    // another value has to use Editor::RecordPropertyChange itself.
    editor.RecordPropertyChange(item, key, label, suffix, -1);
}
void RecordMoved(Editor &editor, gmr_effect_descriptor *item) { editor.RecordItemMoved(item); }
// Several keys of one edit in one entry of the selected effect's history, described by the value
// text the caller formatted.
void RecordValueChange(Editor &editor, gmr_effect_descriptor *item, const char *const *keys, uint32_t key_count,
                       const char *label, const char *value_text)
{
    // With no item there is nothing to log against, so the call ends before an entry is begun and
    // the history is left as it was.
    if (!item) return;
    HistoryEntry entry;
    // The entry is a local that goes through three steps in a fixed order: begun for the item,
    // filled with one property per key, then committed. Properties must be logged before the
    // commit, because the entry ends with this call and nothing can be added to it later.
    editor.BeginHistoryEntry(&entry, item);
    // Each key adds its property to the same entry, which is what makes the whole edit a single
    // step. With the keys "image_hash" and one other, two properties are logged and relink_shape
    // is set on the first pass; no later key clears it, so the order of the keys does not matter.
    // A key_count of 0 skips the loop, and the entry is still committed with its label and text.
    for (uint32_t i = 0; i < key_count; ++i) {
        LogPropertyToEntry(item, &entry, keys[i]);
        // A replayed image hash must find its shape again, or the emitter keeps drawing the old one.
        if (keys[i] && strcmp(keys[i], "image_hash") == 0) entry.relink_shape = 1;
    }
    // The value text goes in as an argument to "%s" and not as the format itself, so a text such
    // as "50%" is shown literally and its percent sign is not read as a conversion. A null text
    // becomes an empty string, since "%s" must not be given a null pointer.
    editor.CommitValueChangeEntry(item, &entry, label, "%s", value_text ? value_text : "");
}
void RecordFirstRevision(Editor &editor, gmr_effect_descriptor *effect) { editor.RecordInitialRevision(effect); }
void SoloAncestors(Editor &editor, gmr_effect_descriptor *item) { editor.MarkAncestorsForSoloPlay(item); }
// Unlike its neighbour for ancestors, the subtree version is a free function that takes the editor
// by pointer, hence the address taken here.
void SoloSubtree(Editor &editor, gmr_effect_descriptor *item) { MarkSubtreeForSoloPlay(&editor, item); }
void UndoLast(Editor &editor) { editor.Undo(); }
void RedoNext(Editor &editor) { editor.Redo(); }
void DrawMenuBar(Editor &editor) { editor.DrawMainMenuBar(); }
void RemoveShapes(Editor &editor) { editor.RemoveDeletedShapes(); }
// The flag is fixed at false for the window drawn through the table; the slot gives its caller no
// say in it.
void ShapesWindow(Editor &editor) { editor.DrawShapesWindow(false); }
void ImportShapeWindow(Editor &editor) { editor.DrawImportShapeWindow(); }
void AddImportedShape(Editor &editor) { editor.AddImportedShape(); }
// Only the presence of a target survives the call: the pointer is reduced to true or false, and
// LoadShapeImages is not told which descriptor was meant. A null target is therefore a valid
// request and selects the false case.
void PickShapeImage(Editor &editor, gmr_effect_descriptor *target) { editor.LoadShapeImages(target != nullptr); }
void DrawIconToolbar(Editor &editor) { editor.DrawToolbar(); }
// Links name no group and carry the force parameter's key, if any, last.
void OpenPropertyByKey(Editor &editor, const char *key, const char *, int32_t force_index, const char *force_key)
{
    // This is the Editor member of the same name, so the call does not come back to this wrapper.
    // The unnamed parameter in the signature is the group, which is ignored whatever the caller
    // passes.
    editor.OpenPropertyByKey(key, force_index, force_key);
}

} // namespace

// Lies outside the unnamed namespace, so other files can call it, unlike the wrappers above. It
// opens and closes a pane under the given title with no contents between the two calls, which must
// stay paired on the same layout.
void DrawEmptyPaneWindow(Editor &editor, const char *title)
{
    BeginPaneWindow(editor.layout, title);
    EndPaneWindow(editor.layout);
}

// The table is a mutable global, so replacing a slot changes the behaviour for every later call
// made through it; a test that does so should put the old value back. Designated initialisers must
// follow the order in which EntryPoints declares its members, so a new slot goes at the matching
// place. Wrappers keep no state and get the editor as a parameter. Some also fix arguments: the
// preset effect and preset emitter menus call the same method and differ only in the third flag,
// true for effects and false for emitters.
EntryPoints entry_points = {
    .init_particle_renderer = InitParticleRendererEntry,
    .create_plot_context = [] { plot::CreateContext(); },
    .destroy_plot_context = [] { plot::DestroyContext(); },
    .build_graph_index_tables = [](Editor &editor) { editor.BuildGraphIndexTables(); },
    .load_window_layouts = [](Editor &editor) { editor.LoadWindowLayouts(); },
    .window_close_callback = WindowCloseCallback,
    .window_size_callback = WindowSizeCallback,
    .apply_theme = ApplyTheme,
    .load_shaders_and_pipelines = LoadShadersAndPipelinesEntry,
    .create_ribbon_upload_buffers = CreateRibbonUploadBuffersEntry,
    .create_render_layers = CreateRenderLayersEntry,
    .create_sprite_data_compute_resources = CreateSpriteDataComputeResourcesEntry,
    .build_tooltip_table = [](Editor &editor) { editor.BuildTooltipTable(); },
    .init_history_messages = [](Editor &editor) { editor.InitHistoryMessages(); },
    .new_library = [](Editor &editor) { editor.NewLibrary(); },
    .load_preset_libraries = [](Editor &editor) { editor.LoadPresetLibraries(); },
    .build_graph_labels = [](Editor &editor) { editor.BuildGraphLabels(&editor.graph_slots); },
    .build_graph_copy_table = [](Editor &editor) { editor.BuildGraphCopyTable(); },
    .build_gradient_presets = [](Editor &editor) { editor.BuildGradientPresets(); },
    .load_fonts = LoadFonts,
    .build_property_tables = [](Editor &editor) { editor.BuildPropertyTables(); },
    .build_property_reasons = [](Editor &editor) { editor.BuildPropertyReasons(); },
    .register_property_link_aliases = [](Editor &editor) { editor.RegisterPropertyLinkAliases(); },
    .markdown_link_callback = MarkdownLinkCallback,
    .markdown_image_callback = MarkdownImageCallback,
    .markdown_format_callback = MarkdownFormatCallback,
    .build_help_categories = [](Editor &editor) { editor.RegisterHelpTopics(); },

    .has_valid_selected_effect = SelectedEffectIsValid,
    .apply_preview_restart_rules = PreviewRestartRules,
    .update_emitter_handle_gizmo = [](Editor &editor) { editor.UpdateEmitterHandleGizmo(); },
    .update_path_translate_gizmo = [](Editor &editor) { editor.UpdatePathTranslateGizmo(); },
    .update_path_rotate_gizmo = [](Editor &editor) { editor.UpdatePathRotateGizmo(); },
    .update_path_scale_gizmo = [](Editor &editor) { editor.UpdatePathScaleGizmo(); },
    .build_gizmo_overlay = [](Editor &editor) { editor.BuildGizmoOverlay(); },
    .update_path_free_draw = [](Editor &editor) { return editor.UpdatePathFreeDraw(editor.GetEditedPath()); },
    .update_path_node_selection = [](Editor &editor) { editor.UpdatePathNodeSelection(); },
    .mouse_look_camera = MouseLook,
    .update_mouse_capture = MouseCapture,
    .update_preview_mouse_world_position = DragEffect,
    .restart_preview_effect = RestartEffect,
    .select_effect = Select,
    .update_path_gizmo_pivot = [](Editor &editor, gmr_emitter_path *path, int32_t node) { editor.UpdatePathGizmoPivot(path, node); },
    .animate_preset_preview = [](Editor &editor, uint32_t index) { editor.AnimatePresetPreview(index); },
    .upload_gpu_graphs = UploadGpuGraphsEntry,
    .resolve_render_layers = NothingFor,
    .render_particles = RenderParticlesEntry,
    .update_preset_camera = PresetCamera,
    .render_preset_particles = RenderPresetParticlesEntry,
    .deselect_all = DeselectEverything,
    .update_animation_camera = AnimationCamera,
    .update_preview_camera = PreviewCamera,
    .stage_animation_instances = StageAnimationInstances,
    .stage_sprite_data_instances = StageSpriteDataInstances,
    .copy_ribbon_staging = CopyRibbonStagingEntry,
    .build_main_frame_graph = BuildMainFrameGraph,
    .apply_dpi_factor = ApplyDpiFactor,

    .remove_deleted_shapes = RemoveShapes,
    .process_pending_moves = [](Editor &editor) { editor.ProcessPendingMoves(); },
    .add_imported_shape = AddImportedShape,
    .queue_shape_import = QueueShapeImport,
    .queue_import_all_shapes = QueueImportAllShapes,
    .draw_main_menu_bar = DrawMenuBar,
    .handle_shortcuts = [](Editor &editor) { editor.HandleShortcuts(); },
    .draw_graph_window = [](Editor &editor) { return editor.DrawGraphWindow(); },
    .draw_library_panel = [](Editor &editor) { editor.DrawLibraryPanel(); },
    .draw_import_library_window = [](Editor &editor) { editor.DrawImportLibraryWindow(); },
    .draw_toolbar = DrawIconToolbar,
    .draw_notifications = [](Editor &editor) { editor.DrawNotifications(); },
    .show_crash_report_folder = ShowCrashReportFolder,
    .draw_animation_window = [](Editor &editor) { editor.DrawAnimationWindow(); },
    .draw_preview_window = DrawPreview,
    .draw_properties_window = [](Editor &editor) { editor.DrawPropertiesWindow(); },
    .draw_shapes_window = ShapesWindow,
    .draw_history_window = [](Editor &editor) { editor.DrawHistoryWindow(); },
    .draw_import_shape_window = ImportShapeWindow,
    .draw_bake_popup = [](Editor &editor) { editor.DrawBakePopup(); },
    .update_file_jobs = [](Editor &editor) { editor.UpdateFileJobs(); },
    .draw_confirm_popup = [](Editor &editor) { editor.DrawConfirmPopup(); },
    .draw_error_popup = [](Editor &editor) { editor.DrawErrorPopup(); },
    .draw_help_window = [](Editor &editor) { editor.DrawHelpWindow(); },
    .draw_insights_window = DrawInsights,
    .draw_author_notes_window = [](Editor &editor) { editor.DrawAuthorNotesWindow(); },
    .draw_about_window = [](Editor &editor) { editor.DrawAboutWindow(); },
    .mouse_ray = PreviewMouseRay,
    .handle_tree_navigation_keys = [](Editor &editor) { editor.HandleTreeNavigationKeys(); },
    .update_autosave = [](Editor &editor) { editor.UpdateAutosave(); },
    .build_visible_tree_list = [](Editor &editor) { editor.BuildVisibleTreeList(); },
    .select_item_at_cursor = SelectRowAtCursor,

    .record_initial_revision = RecordFirstRevision,
    .mark_ancestors_for_solo_play = SoloAncestors,
    .mark_subtree_for_solo_play = SoloSubtree,
    .open_graph = ReopenGraph,
    .close_graph = [](Editor &editor) { editor.CloseGraph(); },
    .resolve_graph_type_for_emitter = ResolveGraphType,
    .scroll_library_to_selection = [](Editor &editor) { editor.tree_scroll_request = 1; },
    .rebuild_path_and_preview = [](Editor &editor, gmr_emitter_path *path) { editor.RebuildPathAndPreview(path); },
    .rebuild_color_ramp_texture = RebuildPreviewColorRamps,
    .upload_emitter_gpu_properties = UploadPreviewEmitterProperties,
    .apply_camera_settings = ApplyStoredCamera,
    .place_effect_in_view = PlaceEffectInView,

    .undo = UndoLast,
    .redo = RedoNext,
    .paste_item = [](Editor &editor) { editor.PasteItem(); },
    .remove_emitter_from_effect = [](Editor &editor) { editor.RemoveEmitterFromEffect(); },
    .add_folder = [](Editor &editor) { editor.AddFolder(); },
    .draw_preset_effect_menu = [](Editor &editor, const Shape *shape) { editor.DrawPresetCategoryMenus(true, true, true, false, shape); },
    .draw_preset_emitter_menu = [](Editor &editor, const Shape *shape) { editor.DrawPresetCategoryMenus(true, true, false, false, shape); },
    .load_shape_images = PickShapeImage,
    .reset_missing_shapes = [](Editor &editor, gmr_effect_descriptor *item) { editor.ResetMissingShapes(item); },
    .add_item_to_state_snapshot = SnapshotItem,
    .record_item_property_change = RecordItemChange,
    .record_property_change = RecordChange,
    .record_item_moved = RecordMoved,

    .draw_sprite_data_tab = [](Editor &editor) { editor.DrawSpriteDataTab(); },
    .path_node_context_menu = [](Editor &editor) { editor.PathNodeContextMenu(); },
    .draw_path_toolbar = [](Editor &editor) { editor.DrawPathToolbar(); },

    .record_path_undo = [](Editor &editor, gmr_emitter_path *path) { editor.RecordPathUndo(path); },
    .record_value_change_entry = RecordValueChange,

    .open_property_by_key = OpenPropertyByKey,
    .open_force_link = [](Editor &editor, const char *link) { return editor.OpenForceLink(link); },
    .flash_library_item = [](Editor &editor, gmr_effect_descriptor *item) { editor.FlashLibraryItem(item); },
    .open_parent_tree_nodes = [](Editor &editor, gmr_effect_descriptor *item) { editor.OpenParentTreeNodes(item); },
};

// The stage may still run effects of the library about to be freed: it is emptied first.
void ReplaceOpenLibrary(Editor &editor, gmr_effect_library *library)
{
    // There may be no stage yet, and then there is nothing to empty. The guard lives only until
    // the closing brace, so it covers the clearing and is gone before the rest of the teardown
    // runs.
    if (editor.preview_stage) {
        StageEditGuard guard(editor.preview_stage);
        gmr_ClearStage(editor.preview_stage, false);
    }
    editor.ClearSelection();
    // Dropped before ClearAllItemStates runs below, so that the editor does not hold on to an edit
    // state across that call.
    editor.selected_edit_state = nullptr;
    // Both indices refer to paths of the outgoing library. They go to -1 and not to 0, because 0
    // would be a usable index and would point at the first path of whatever is opened next.
    editor.edited_path_index = editor.edited_path_partner = -1;
    editor.now_playing_name.set("");
    // The states name the old library's items, and a new library's items start without ids.
    editor.ClearAllItemStates();
    // The clipboard, the kept deleted items and the graph editor point into the old library's tree.
    editor.clipboard_item = nullptr;
    // The flag and the pointer have to change together: a flag left true would announce a
    // clipboard item that the pointer no longer gives.
    editor.clipboard_has_item = false;
    editor.deleted_items.resize(0);
    entry_points.close_graph(editor);
    // The preview pointer is cleared only when it names the library being replaced. If both
    // pointers name library A, it becomes null; if the preview shows a different library B, it
    // keeps B. The comparison has to come before current_library is reassigned, or it would test
    // against the new library and leave the pointer to A in place.
    if (editor.preview_library == editor.current_library) editor.preview_library = nullptr;
    // The scratch copy's records live in the old library: it goes first, then the library.
    editor.CheckLibraryValid(editor.current_library);
    // The assignment comes last because the steps above still read current_library as the old
    // library. The new pointer is stored as given, and nothing in it is selected here: the editor
    // is left with no selection and no edited path until the caller chooses one.
    editor.current_library = library;
}

} // namespace gmr_editor

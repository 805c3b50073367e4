// The test seams' starting values: the editor's real functions, through a one-line call where
// the real function is an Editor method.

#include "editor/shell/test_seams.h"

#include "editor/files/recovery.h"
#include "editor/library/history_recording.h"
#include "editor/shell/editor.h"
#include "editor/shell/window_callbacks.h"
#include "editor/ui/notifications.h"
#include "render/particle_renderer.h"
#include "render/preview_camera.h"

namespace gmr_editor {

// Fills the global, writable table through which editor code calls functions that can be swapped
// at run time. A caller such as HandleShortcuts reads an entry at the moment of use, so Ctrl+Z
// goes from test_seams.undo through the lambda here to Editor::Undo, and a replaced entry takes
// effect on the next call. Calls made straight on the Editor, such as CopySelection, bypass the
// table. The lambdas capture nothing and receive the Editor as an argument; undo and redo need
// this because Latched takes a plain function pointer. Entries must stay in the order TestSeams
// declares its members, as designated initializers require.
TestSeams test_seams = {
    .window_close_callback = WindowCloseCallback,
    .file_system_type = FileSystemType,

    .has_valid_selected_effect = [](Editor &editor) { return editor.HasValidSelectedEffect(); },
    .restart_preview_effect = [](Editor &editor, float start_ms) { editor.RestartPreviewEffect(start_ms); },
    .update_path_gizmo_pivot = [](Editor &editor, gmr_emitter_path *path, int32_t node) { editor.UpdatePathGizmoPivot(path, node); },
    .render_particles = RenderPreviewParticles,
    .update_preview_camera = [](Editor &editor) { editor.UpdatePreviewCamera(); },
    .copy_ribbon_staging = CopyRibbonStaging,

    .handle_shortcuts = [](Editor &editor) { editor.HandleShortcuts(); },
    .show_crash_report_folder = ShowCrashReportFolder,
    .draw_animation_window = [](Editor &editor) { editor.DrawAnimationWindow(); },
    .draw_preview_window = [](Editor &editor) { editor.DrawPreviewWindow(); },
    .draw_properties_window = [](Editor &editor) { editor.DrawPropertiesWindow(); },
    .draw_author_notes_window = [](Editor &editor) { editor.DrawAuthorNotesWindow(); },
    .draw_about_window = [](Editor &editor) { editor.DrawAboutWindow(); },
    .mouse_ray = PreviewMouseRay,
    .update_autosave = [](Editor &editor) { editor.UpdateAutosave(); },
    .build_visible_tree_list = [](Editor &editor) { editor.BuildVisibleTreeList(); },
    .select_item_at_cursor = [](Editor &editor) { editor.SelectItemAtCursor(); },

    .record_initial_revision = [](Editor &editor, gmr_effect_descriptor *effect) { editor.RecordInitialRevision(effect); },
    // Reopening a remembered graph neither takes the focus nor moves the graph to the selected effect.
    .open_graph = [](Editor &editor, uint32_t graph_type, uint32_t set_index, bool linked) {
        // The type, set index and link flag pass through unchanged, while the last two arguments
        // are fixed at 0. A caller going through this entry therefore cannot ask for the focus or
        // the move; code that wants either has to call OpenGraph itself.
        editor.OpenGraph(graph_type, set_index, linked, 0, 0);
    },
    .close_graph = [](Editor &editor) { editor.CloseGraph(); },
    .rebuild_path_and_preview = [](Editor &editor, gmr_emitter_path *path) { editor.RebuildPathAndPreview(path); },
    .rebuild_color_ramp_texture = RebuildPreviewColorRamps,
    .upload_emitter_gpu_properties = UploadPreviewEmitterProperties,
    .place_effect_in_view = PlaceEffectInView,

    .undo = [](Editor &editor) { editor.Undo(); },
    .redo = [](Editor &editor) { editor.Redo(); },
    .paste_item = [](Editor &editor) { editor.PasteItem(); },
    .remove_emitter_from_effect = [](Editor &editor) { editor.RemoveEmitterFromEffect(); },
    .add_folder = [](Editor &editor) { editor.AddFolder(); },
    .draw_preset_effect_menu = [](Editor &editor, const Shape *shape) { editor.DrawPresetCategoryMenus(true, true, true, false, shape); },
    .draw_preset_emitter_menu = [](Editor &editor, const Shape *shape) { editor.DrawPresetCategoryMenus(true, true, false, false, shape); },
    .record_item_property_change = [](Editor &editor, gmr_effect_descriptor *effect, gmr_effect_descriptor *item,
                                      const char *key, const char *label, const char *suffix) {
        // The effect comes before the item, and both have the same pointer type, as do key, label
        // and suffix, so a swapped pair would still compile. The record_property_change entry
        // below takes no separate effect and passes a fixed -1 last.
        editor.RecordItemPropertyChange(effect, item, key, label, suffix);
    },
    .record_property_change = [](Editor &editor, gmr_effect_descriptor *item, const char *key, const char *label,
                                 const char *suffix) { editor.RecordPropertyChange(item, key, label, suffix, -1); },
    .record_item_moved = [](Editor &editor, gmr_effect_descriptor *item) { editor.RecordItemMoved(item); },

    .record_path_undo = [](Editor &editor, gmr_emitter_path *path) { editor.RecordPathUndo(path); },
    .record_value_change_entry = RecordValueChangeEntry,

    // Links name no group and carry the force parameter's key, if any, last.
    .open_property_by_key = [](Editor &editor, const char *key, const char *, int32_t force_index, const char *force_key) {
        // The third parameter is unnamed because its value is dropped here, so the remaining
        // arguments move up one place: a call with ("k", "g", 2, "f") reaches OpenPropertyByKey as
        // ("k", 2, "f"). Whatever a caller passes as the third argument has no effect.
        editor.OpenPropertyByKey(key, force_index, force_key);
    },
    .open_force_link = [](Editor &editor, const char *link) { return editor.OpenForceLink(link); },
    .open_parent_tree_nodes = [](Editor &editor, gmr_effect_descriptor *item) { editor.OpenParentTreeNodes(item); },
};

} // namespace gmr_editor

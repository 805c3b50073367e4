// The calls tests put something else in place of: each entry starts at the editor's real function,
// and a test or benchmark that needs to count a call, give a fixed answer or draw its own window
// in the place of one sets the entry and puts the saved table back when it ends. Everything else
// the editor calls directly; an entry belongs here only while a test replaces it.
#pragma once

#include <cstdint>

#include "glimmora.h"
#include "kiln.h"

struct GLFWwindow;

namespace gmr_editor {

struct Editor;
struct Shape;

struct TestSeams {
    //-------------------------------------------------------------------------
    // Start-up, shut-down and Editor::Init, in the order they are called
    //-------------------------------------------------------------------------

    // The main window's close callback; null leaves GLFW's own behaviour.
    // tests/editor/shell/interface_frame_test.cpp counts the calls to see a close that arrives
    // during a file job carried out after it.
    void (*window_close_callback)(GLFWwindow *window);
    // The kind of file system a file lies on (statfs's f_type, 0 when it cannot be told), which
    // says whether its inode number outlasts a remount when a start compares a library with the
    // one its recovery file was copied from.
    // tests/editor/files/autosave_test.cpp answers the kinds of FAT, exFAT, FUSE, NFS and ext4 for
    // a library in its temporary folder, to see a remount on each without mounting one.
    long (*file_system_type)(const char *path);

    //-------------------------------------------------------------------------
    // Each displayed frame (MainLoop) and each interface frame (DrawUI), in call order
    //-------------------------------------------------------------------------

    // The selection's pointer still names an effect; a stale one is cleared.
    // tests/render/animation_export_test.cpp, tests/render/sprite_data_playback_test.cpp and
    // bench/render/animation_export_bench.cpp answer true for the effect they put in `selected_effect`
    // themselves, so the export and playback under test never hang on the selection's checks.
    bool (*has_valid_selected_effect)(Editor &editor);
    // A restart of the shown effect simulated ahead to `start_ms`, from the mouse and camera handling.
    // tests/editor/shell/stage_guard_playing_test.cpp and tests/render/preview_camera_test.cpp count
    // the restarts (and the second keeps the start time) without a running stage;
    // tests/editor/preview/preview_mouse_run_test.cpp counts them and then restarts for real.
    void (*restart_preview_effect)(Editor &editor, float start_ms);
    // The path gizmo's pivot on `path` around `node` (-1: the middle of the selected range).
    // tests/render/gizmo_overlay_test.cpp and tests/render/gizmo_overlay_run_test.cpp put the pivot
    // on the range's middle node, so the handle stands where the test drags it.
    void (*update_path_gizmo_pivot)(Editor &editor, gmr_emitter_path *path, int32_t node);
    // The preview's particles handed to its renderer for this frame.
    // tests/editor/shell/stage_guard_playing_test.cpp puts nothing here (no GPU behind the editor);
    // tests/editor/preview/preview_control_test.cpp counts the hand-overs of each update mode;
    // bench/render/preview_fps_bench.cpp times each call around the real one, and
    // bench/render/main_frame_graph_bench.cpp hands over its own fixed sprites.
    void (*render_particles)(Editor &editor);
    // The preview camera's matrices and movement for this frame.
    // tests/render/sprite_data_playback_test.cpp puts nothing here: it checks the playback's
    // staging alone, with an editor that has no preview window.
    void (*update_preview_camera)(Editor &editor);
    // The live preview's ribbons into the staging copies of the frame in flight.
    // tests/editor/shell/main_loop_test.cpp counts the calls to see staging wait for a pending
    // request and for a library load.
    void (*copy_ribbon_staging)(Editor &editor, uint32_t frame_in_flight);

    // The keyboard shortcuts of the frame.
    // tests/editor/shell/main_menu_test.cpp puts nothing here, so the action latch stays as the
    // menu actions set it, for the test to read.
    void (*handle_shortcuts)(Editor &editor);
    // A notification's "Open Crash Report Folder" button.
    // tests/editor/ui/notifications_test.cpp counts the presses instead of starting a file manager.
    void (*show_crash_report_folder)(Editor &editor);
    // The Export window.
    // tests/editor/shell/main_loop_test.cpp puts nothing here: the window would record the effect
    // on the bake thread, and only the animation clock is tested.
    void (*draw_animation_window)(Editor &editor);
    // The Preview window.
    // tests/editor/shell/main_loop_test.cpp puts nothing here, or the only window of the headless
    // frame takes the focus; tests/render/preview_camera_test.cpp only marks the mouse over the
    // canvas, which the headless frame has no window for; bench/render/main_frame_graph_bench.cpp
    // draws a bare canvas of its own.
    void (*draw_preview_window)(Editor &editor);
    // The Properties window.
    // tests/editor/library/history_run_test.cpp draws an empty Properties pane and one recording
    // drag of its own, to drive a history entry through real mouse input.
    void (*draw_properties_window)(Editor &editor);
    // The Author Notes window.
    // tests/editor/ui/plot_canvas_run_test.cpp, tests/editor/ui/widgets_run_test.cpp and
    // tests/editor/properties/emitter/gradient_editor_run_test.cpp draw the widget under test in a
    // window of their own here, then the real window, so it runs inside the editor's frame.
    void (*draw_author_notes_window)(Editor &editor);
    // The About window.
    // tests/editor/ui/style_test.cpp draws an icon glyph large in a window of its own here, to read
    // back its pixels in the editor's own fonts.
    void (*draw_about_window)(Editor &editor);
    // The preview camera's ray through the mouse and the mouse's place in the preview's world.
    // tests/editor/path/path_free_draw_test.cpp, tests/render/gizmo_state_test.cpp and
    // tests/render/gizmo_overlay_test.cpp give a fixed ray, as if the mouse stood over the canvas.
    void (*mouse_ray)(Editor &editor, gmr_vec3 *ray, gmr_vec3 *position);
    // The autosave clock and the save it starts.
    // tests/editor/editor_fixture.h puts nothing here: its editor was never started, so no
    // recovery file was placed to save into.
    void (*update_autosave)(Editor &editor);
    // The library panel's list of visible rows, and the selection of the row under the tree cursor.
    // tests/editor/shell/shortcuts_test.cpp gives a list of 100 rows and records each selection
    // with the cursor or the frame, to check the tree keys and their repeat timing.
    void (*build_visible_tree_list)(Editor &editor);
    void (*select_item_at_cursor)(Editor &editor);

    //-------------------------------------------------------------------------
    // What selecting an item and refreshing the preview call of the history, graph, path,
    // shape and renderer work
    //-------------------------------------------------------------------------

    // The first revision of an effect's history, recorded when it is first selected.
    // tests/editor/library/selection_test.cpp counts the revisions a selection records.
    void (*record_initial_revision)(Editor &editor, gmr_effect_descriptor *effect);
    // Reopening a remembered graph (neither taking the focus nor moving the graph to the selected
    // effect), and closing the open one.
    // tests/editor/library/selection_test.cpp records which graph a selection opens or closes.
    void (*open_graph)(Editor &editor, uint32_t graph_type, uint32_t set_index, bool linked);
    void (*close_graph)(Editor &editor);
    // A path's points rebuilt after an edit, and the preview restarted with them.
    // tests/render/gizmo_overlay_test.cpp counts the rebuilds of a path drag without a stage.
    void (*rebuild_path_and_preview)(Editor &editor, gmr_emitter_path *path);
    // The preview renderer's colour-ramp texture and emitter properties after an edit; nothing
    // before the renderer is up.
    // tests/editor/properties/effect_properties_test.cpp and tests/editor/path/path_rows_test.cpp
    // count the ramp rebuilds; tests/editor/properties/emitter/emission_rows_test.cpp and
    // tests/editor/path/path_rows_test.cpp count the uploads (effect_properties_test puts nothing
    // in the upload's place).
    void (*rebuild_color_ramp_texture)(Editor &editor);
    void (*upload_emitter_gpu_properties)(Editor &editor);
    // Where a newly shown effect stands in front of the camera (`effect_position`).
    // tests/editor/library/selection_test.cpp counts the placements and moves the effect to a
    // place of its own each time, to see a reselected effect keep where it stands.
    void (*place_effect_in_view)(Editor &editor);

    //-------------------------------------------------------------------------
    // What the menus, the toolbar and the edit actions call of the library edit operations, the
    // presets, the shapes and the history
    //-------------------------------------------------------------------------

    // Undo and redo of the selected effect's history.
    // tests/editor/shell/shortcuts_test.cpp records the action each shortcut reaches;
    // tests/editor/shell/shortcuts_run_test.cpp counts undos under real key input.
    void (*undo)(Editor &editor);
    void (*redo)(Editor &editor);
    // Paste of the clipboard; cut (the tree selection goes to the clipboard and is marked
    // removed); a new folder.
    // tests/editor/shell/shortcuts_test.cpp records the action each shortcut reaches.
    void (*paste_item)(Editor &editor);
    void (*remove_emitter_from_effect)(Editor &editor);
    void (*add_folder)(Editor &editor);
    // The contents of the open submenus "Add New Effect to Library" and "Add Emitter". What they
    // add draws with `shape` (a Shapes window thumbnail's menu); null keeps each preset's own image.
    // tests/render/shape_list_test.cpp records which menu was drawn with which shape: the preset
    // menus belong to the preset library, which the test does not load.
    void (*draw_preset_effect_menu)(Editor &editor, const Shape *shape);
    void (*draw_preset_emitter_menu)(Editor &editor, const Shape *shape);
    // A change of `item` in the history of `effect`, and of the item's own root effect; the key
    // names the property replayed, the label and suffix make the description. Then an item moved.
    // tests/editor/edit_actions_fixture.h records each entry as text, for the edit-action tests to
    // compare with what the action should have logged.
    void (*record_item_property_change)(Editor &editor, gmr_effect_descriptor *effect, gmr_effect_descriptor *item,
                                        const char *key, const char *label, const char *suffix);
    void (*record_property_change)(Editor &editor, gmr_effect_descriptor *item, const char *key, const char *label,
                                   const char *suffix);
    void (*record_item_moved)(Editor &editor, gmr_effect_descriptor *item);

    //-------------------------------------------------------------------------
    // What the gizmos record: the path undo snapshot of a released path drag, and the change
    // history's entry of a released handle drag (`keys` logged, described by `label` and `value_text`)
    //-------------------------------------------------------------------------

    // tests/render/gizmo_overlay_test.cpp and tests/render/gizmo_overlay_run_test.cpp count the
    // path undo snapshots of their drags.
    void (*record_path_undo)(Editor &editor, gmr_emitter_path *path);
    // tests/render/gizmo_state_test.cpp records the keys and text of each entry;
    // tests/render/gizmo_overlay_run_test.cpp counts the entries and then records them for real.
    void (*record_value_change_entry)(Editor &editor, gmr_effect_descriptor *item, const char *const *keys,
                                      uint32_t key_count, const char *label, const char *value_text);

    //-------------------------------------------------------------------------
    // What a clicked markdown link calls of the property panels and the library tree
    //-------------------------------------------------------------------------

    // Opens, scrolls to and highlights the row of a property key; the optional group, force
    // index and extra arguments are left empty by links.
    // tests/editor/ui/help_test.cpp records each call a link makes (also for the two below).
    void (*open_property_by_key)(Editor &editor, const char *key, const char *group, int32_t force_index,
                                 const char *extra);
    // A link "emitter_forces:<index>:<key>": opens that force parameter and answers true; false
    // for any other text.
    bool (*open_force_link)(Editor &editor, const char *link);
    // Opens the library tree nodes of the item's ancestors.
    void (*open_parent_tree_nodes)(Editor &editor, gmr_effect_descriptor *item);
};

// The table the editor calls these through, filled with the real functions.
extern TestSeams test_seams;

} // namespace gmr_editor

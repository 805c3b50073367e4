// Calls from the editor shell into work that other parts of the editor own. Each entry starts as a
// stand-in that does the least the shell needs (nothing, or an empty library, or a load on the
// main thread); the part that builds the real work points its entry at it. One table, so the
// shell's code calls the same names whichever are real yet.
#pragma once

#include <string>

#include "glimmora.h"
#include "kiln.h"

#include "editor/ui/markdown.h"

struct GLFWwindow;

namespace gmr_editor {

struct Editor;
struct ParticleRenderer;
struct Shape;

// The five shaders Init loads from "resources.pkg"; a missing entry is the zero handle.
struct ParticleShaders {
    kiln_shader_handle fragment;
    kiln_shader_handle vertex;
    kiln_shader_handle ribbon_fragment;
    kiln_shader_handle ribbon_vertex;
    kiln_shader_handle ribbon_compute;
};

struct EntryPoints {
    //-------------------------------------------------------------------------
    // Start-up, shut-down and Editor::Init, in the order they are called
    //-------------------------------------------------------------------------

    // The preview, import-library and preset renderers, each from the loaded shaders.
    void (*init_particle_renderer)(Editor &editor, ParticleRenderer *renderer, const ParticleShaders &shaders);
    // The plotting canvas's context: made by Init, ended by the shut-down.
    void (*create_plot_context)();
    void (*destroy_plot_context)();
    void (*build_graph_index_tables)(Editor &editor);
    void (*load_window_layouts)(Editor &editor);
    // Window callbacks of the main window; null leaves GLFW's own behaviour.
    void (*window_close_callback)(GLFWwindow *window);
    void (*window_size_callback)(GLFWwindow *window, int width, int height);
    void (*apply_theme)(Editor &editor);
    // The editor's renderer objects, in this order.
    void (*load_shaders_and_pipelines)(Editor &editor);
    void (*create_ribbon_upload_buffers)(Editor &editor);
    void (*create_render_layers)(Editor &editor);
    void (*create_sprite_data_compute_resources)(Editor &editor);
    void (*build_tooltip_table)(Editor &editor);
    void (*init_history_messages)(Editor &editor);
    // Replaces the open library by an empty one.
    void (*new_library)(Editor &editor);
    void (*load_preset_libraries)(Editor &editor);
    void (*build_graph_labels)(Editor &editor);
    void (*build_graph_copy_table)(Editor &editor);
    void (*build_gradient_presets)(Editor &editor);
    void (*load_fonts)(Editor &editor);
    void (*build_property_tables)(Editor &editor);
    void (*build_property_reasons)(Editor &editor);
    void (*register_property_link_aliases)(Editor &editor);
    // The markdown renderer's callbacks.
    void (*markdown_link_callback)(MarkdownLinkData data);
    MarkdownImageData (*markdown_image_callback)(MarkdownLinkData data);
    void (*markdown_format_callback)(const MarkdownFormatInfo &info, bool start);
    void (*build_help_categories)(Editor &editor);

    //-------------------------------------------------------------------------
    // Each displayed frame (MainLoop) and each interface frame (DrawUI), in call order
    //-------------------------------------------------------------------------

    // The selection's pointer still names an effect; a stale one is cleared.
    bool (*has_valid_selected_effect)(Editor &editor);
    // Autoplay, the resimulation loop window and the whole-second countdowns, after the preview
    // clocks advanced by `frame_ms`.
    void (*apply_preview_restart_rules)(Editor &editor, float frame_ms);
    // Gizmos and path tools, in this order.
    void (*update_emitter_handle_gizmo)(Editor &editor);
    void (*update_path_translate_gizmo)(Editor &editor);
    void (*update_path_rotate_gizmo)(Editor &editor);
    void (*update_path_scale_gizmo)(Editor &editor);
    void (*build_gizmo_overlay)(Editor &editor);
    // True while a free-draw stroke is in progress.
    bool (*update_path_free_draw)(Editor &editor);
    void (*update_path_node_selection)(Editor &editor);
    void (*mouse_look_camera)(Editor &editor, kiln_camera *camera);
    void (*update_mouse_capture)(Editor &editor, bool wanted);
    void (*update_preview_mouse_world_position)(Editor &editor);
    // Called by the mouse and camera handling: a restart of the shown effect simulated ahead to
    // `start_ms`; selecting an effect onto the preview stage; the path gizmo's pivot on `path` around
    // `node` (-1: the middle of the selected range).
    void (*restart_preview_effect)(Editor &editor, float start_ms);
    void (*select_effect)(Editor &editor, gmr_effect_descriptor *effect);
    void (*update_path_gizmo_pivot)(Editor &editor, gmr_emitter_path *path, int32_t node);
    void (*animate_preset_preview)(Editor &editor, uint32_t effect_index);
    void (*upload_gpu_graphs)(Editor &editor);
    // The preset and preview renderers' layers for this frame.
    void (*resolve_render_layers)(Editor &editor);
    void (*render_particles)(Editor &editor);
    void (*update_preset_camera)(Editor &editor);
    void (*render_preset_particles)(Editor &editor);
    void (*deselect_all)(Editor &editor);
    void (*update_animation_camera)(Editor &editor);
    void (*update_preview_camera)(Editor &editor);
    // The staging copies of the current frame in flight: the Export window's recorded animation,
    // the sprite-data playback and the live preview's ribbons.
    void (*stage_animation_instances)(Editor &editor, uint32_t frame_in_flight);
    void (*stage_sprite_data_instances)(Editor &editor, uint32_t frame_in_flight);
    void (*copy_ribbon_staging)(Editor &editor, uint32_t frame_in_flight);
    // The frame's graph; null presents nothing.
    kiln_frame_graph *(*build_main_frame_graph)(Editor &editor);
    void (*apply_dpi_factor)(Editor &editor);

    // DrawUI's pre-frame steps, outside any window.
    void (*remove_deleted_shapes)(Editor &editor);
    void (*process_pending_moves)(Editor &editor);
    void (*add_imported_shape)(Editor &editor);
    // A shape of the Import Library window dropped on the Shapes window: queued as a move.
    void (*queue_shape_import)(Editor &editor, Shape *shape);
    // "Import All Shapes" of the Import Library window: queued as a move.
    void (*queue_import_all_shapes)(Editor &editor);
    // The item the graph editor keeps active by itself; it never captures the mouse.
    // The windows and popups, in drawing order. Stand-ins begin their window through the layout
    // under its real title and end it.
    void (*draw_main_menu_bar)(Editor &editor);
    void (*handle_shortcuts)(Editor &editor);
    bool (*draw_graph_window)(Editor &editor);
    void (*draw_library_panel)(Editor &editor);
    void (*draw_import_library_window)(Editor &editor);
    void (*draw_toolbar)(Editor &editor);
    void (*draw_notifications)(Editor &editor);
    // A notification's "Open Crash Report Folder" button.
    void (*show_crash_report_folder)(Editor &editor);
    void (*draw_animation_window)(Editor &editor);
    void (*draw_preview_window)(Editor &editor);
    void (*draw_properties_window)(Editor &editor);
    void (*draw_shapes_window)(Editor &editor);
    void (*draw_history_window)(Editor &editor);
    void (*draw_import_shape_window)(Editor &editor);
    void (*draw_bake_popup)(Editor &editor);
    void (*update_file_jobs)(Editor &editor);
    void (*draw_confirm_popup)(Editor &editor);
    void (*draw_error_popup)(Editor &editor);
    void (*draw_help_window)(Editor &editor);
    void (*draw_insights_window)(Editor &editor);
    void (*draw_author_notes_window)(Editor &editor);
    void (*draw_about_window)(Editor &editor);
    // The preview camera's ray through the mouse and the mouse's place in the preview's world.
    void (*mouse_ray)(Editor &editor, gmr_vec3 *ray, gmr_vec3 *position);
    void (*handle_tree_navigation_keys)(Editor &editor);
    void (*update_autosave)(Editor &editor);
    void (*build_visible_tree_list)(Editor &editor);
    void (*select_item_at_cursor)(Editor &editor);

    //-------------------------------------------------------------------------
    // What selecting an item and refreshing the preview call of the history, graph, path,
    // shape and renderer work
    //-------------------------------------------------------------------------

    void (*record_initial_revision)(Editor &editor, gmr_effect_descriptor *effect);
    // Solo play: the item's ancestors, and the item with its whole subtree.
    void (*mark_ancestors_for_solo_play)(Editor &editor, gmr_effect_descriptor *item);
    void (*mark_subtree_for_solo_play)(Editor &editor, gmr_effect_descriptor *item);
    void (*open_graph)(Editor &editor, uint32_t graph_type, uint32_t set_index, bool linked);
    void (*close_graph)(Editor &editor);
    // The graph type of `item` that stands for the open graph's type; 101 when there is none.
    uint32_t (*resolve_graph_type_for_emitter)(Editor &editor, gmr_effect_descriptor *item, uint32_t graph_type);
    // The library panel brings the tree selection into view on its next draw.
    void (*scroll_library_to_selection)(Editor &editor);
    void (*rebuild_path_and_preview)(Editor &editor, gmr_emitter_path *path);
    void (*rebuild_color_ramp_texture)(Editor &editor);
    void (*upload_emitter_gpu_properties)(Editor &editor);
    // The preview camera from an effect's stored camera, its front vector recomputed.
    void (*apply_camera_settings)(Editor &editor, const gmr_preview_camera_settings *settings);
    // Where a newly shown effect stands in front of the camera (`effect_position`).
    void (*place_effect_in_view)(Editor &editor);

    //-------------------------------------------------------------------------
    // What the menus, the toolbar and the edit actions call of the library edit operations, the
    // presets, the shapes and the history
    //-------------------------------------------------------------------------

    void (*undo)(Editor &editor);
    void (*redo)(Editor &editor);
    void (*paste_item)(Editor &editor);
    // Cut: the tree selection goes to the clipboard and is marked removed.
    void (*remove_emitter_from_effect)(Editor &editor);
    void (*add_folder)(Editor &editor);
    // The contents of the open submenus "Add New Effect to Library" and "Add Emitter". What they
    // add draws with `shape` (a Shapes window thumbnail's menu); null keeps each preset's own image.
    void (*draw_preset_effect_menu)(Editor &editor, const Shape *shape);
    void (*draw_preset_emitter_menu)(Editor &editor, const Shape *shape);
    // The shape image picker; a null target adds the shapes to the library only.
    void (*load_shape_images)(Editor &editor, gmr_effect_descriptor *target);
    // Emitters under `item` whose image left the library show the default shape.
    void (*reset_missing_shapes)(Editor &editor, gmr_effect_descriptor *item);
    // A new item joins its effect's snapshot as one the first revision did not have.
    bool (*add_item_to_state_snapshot)(Editor &editor, gmr_effect_descriptor *item, gmr_effect_descriptor *effect);
    // A change of `item` in the history of `effect`, and of the item's own root effect; the key
    // names the property replayed, the label and suffix make the description.
    void (*record_item_property_change)(Editor &editor, gmr_effect_descriptor *effect, gmr_effect_descriptor *item,
                                        const char *key, const char *label, const char *suffix);
    void (*record_property_change)(Editor &editor, gmr_effect_descriptor *item, const char *key, const char *label,
                                   const char *suffix);
    void (*record_item_moved)(Editor &editor, gmr_effect_descriptor *item);

    //-------------------------------------------------------------------------
    // What the Preview window draws of the sprite data, path and graph work
    //-------------------------------------------------------------------------

    void (*draw_sprite_data_tab)(Editor &editor);
    // The path tools over the preview canvas: the node menu "##path_node_context_menu" and the toolbar.
    void (*path_node_context_menu)(Editor &editor);
    void (*draw_path_toolbar)(Editor &editor);

    //-------------------------------------------------------------------------
    // What the gizmos record: the path undo snapshot of a released path drag, and the change
    // history's entry of a released handle drag (`keys` logged, described by `label` and `value_text`)
    //-------------------------------------------------------------------------

    void (*record_path_undo)(Editor &editor, gmr_emitter_path *path);
    void (*record_value_change_entry)(Editor &editor, gmr_effect_descriptor *item, const char *const *keys,
                                      uint32_t key_count, const char *label, const char *value_text);

    //-------------------------------------------------------------------------
    // What a clicked markdown link calls of the property panels and the library tree
    //-------------------------------------------------------------------------

    // Opens, scrolls to and highlights the row of a property key; the optional group, force
    // index and extra arguments are left empty by links.
    void (*open_property_by_key)(Editor &editor, const char *key, const char *group, int32_t force_index,
                                 const char *extra);
    // A link "emitter_forces:<index>:<key>": opens that force parameter and answers true; false
    // for any other text.
    bool (*open_force_link)(Editor &editor, const char *link);
    // The library tree pulses the item's row (the selection stays), and opens its ancestors' nodes.
    void (*flash_library_item)(Editor &editor, gmr_effect_descriptor *item);
    void (*open_parent_tree_nodes)(Editor &editor, gmr_effect_descriptor *item);
};

// The table the editor calls through, filled with the stand-ins below until their owners replace them.
extern EntryPoints entry_points;

// Puts `library` in place of the open library: the preview stage is emptied, the selection and
// every item's edit state dropped, and the old library freed.
void ReplaceOpenLibrary(Editor &editor, gmr_effect_library *library);
// Begins `title` through the layout and ends it: the least a window's stand-in draws.
void DrawEmptyPaneWindow(Editor &editor, const char *title);
// One second of the autoplay clock, in milliseconds.
inline constexpr float kAutoplaySecondMs = 1000.0f;

} // namespace gmr_editor

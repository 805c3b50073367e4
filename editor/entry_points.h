// Calls from the editor shell into work that other parts of the editor own. Each entry starts as a
// stand-in that does the least the shell needs (nothing, or an empty library, or a load on the
// main thread); the part that builds the real work points its entry at it. One table, so the
// shell's code calls the same names whichever are real yet.
#pragma once

#include <string>

#include "glimmora.h"
#include "kiln.h"

struct GLFWwindow;

namespace gmr_editor {

struct Editor;
struct ParticleRenderer;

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
    // Runs after Init queued the start-up load. The file jobs start the job on the first frame and
    // leave this empty; the stand-in loads now, on the main thread, and plays the first effect.
    void (*start_queued_file_job)(Editor &editor);
    void (*load_preset_libraries)(Editor &editor);
    void (*build_graph_labels)(Editor &editor);
    void (*build_graph_copy_table)(Editor &editor);
    void (*build_gradient_presets)(Editor &editor);
    void (*load_fonts)(Editor &editor);
    void (*build_property_tables)(Editor &editor);
    void (*build_property_reasons)(Editor &editor);
    void (*register_property_link_aliases)(Editor &editor);
    // The markdown renderer's callbacks; null until the markdown pages exist.
    void (*markdown_link_callback)(void *data);
    void (*markdown_image_callback)(void *data);
    void (*markdown_format_callback)(void *data);
    void (*build_help_categories)(Editor &editor);
};

// The table the editor calls through, filled with the stand-ins below until their owners replace them.
extern EntryPoints entry_points;

// The stand-ins that do more than nothing, for tests and for owners that build on them.
void NewEmptyLibrary(Editor &editor);
// Loads `file_job_path` now (a recovery or library load), replacing the open library when the
// load succeeded, clears the job and stages the first effect of the library's top level.
void LoadQueuedLibraryNow(Editor &editor);
// Makes `effect` the selected effect playing on the preview stage, with its "Now Playing" name.
void PlayEffect(Editor &editor, gmr_effect_descriptor *effect);

} // namespace gmr_editor

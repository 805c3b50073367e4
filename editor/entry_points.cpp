// The entry-point table and its stand-ins.

#include "editor/entry_points.h"

#include <cstdio>

#include "editor/editor.h"

namespace gmr_editor {

namespace {

void NoParticleRenderer(Editor &, ParticleRenderer *, const ParticleShaders &) {}
void Nothing() {}
void NothingFor(Editor &) {}

} // namespace

EntryPoints entry_points = {
    .init_particle_renderer = NoParticleRenderer,
    .create_plot_context = Nothing,
    .destroy_plot_context = Nothing,
    .build_graph_index_tables = NothingFor,
    .load_window_layouts = NothingFor,
    .window_close_callback = nullptr,
    .window_size_callback = nullptr,
    .apply_theme = NothingFor,
    .load_shaders_and_pipelines = NothingFor,
    .create_ribbon_upload_buffers = NothingFor,
    .create_render_layers = NothingFor,
    .create_sprite_data_compute_resources = NothingFor,
    .build_tooltip_table = NothingFor,
    .init_history_messages = NothingFor,
    .new_library = NewEmptyLibrary,
    .start_queued_file_job = LoadQueuedLibraryNow,
    .load_preset_libraries = NothingFor,
    .build_graph_labels = NothingFor,
    .build_graph_copy_table = NothingFor,
    .build_gradient_presets = NothingFor,
    .load_fonts = NothingFor,
    .build_property_tables = NothingFor,
    .build_property_reasons = NothingFor,
    .register_property_link_aliases = NothingFor,
    .markdown_link_callback = nullptr,
    .markdown_image_callback = nullptr,
    .markdown_format_callback = nullptr,
    .build_help_categories = NothingFor,
};

// The stage may still run effects of the library about to be freed: it is emptied first.
static void ReplaceLibrary(Editor &editor, gmr_effect_library *library)
{
    if (editor.preview_stage) {
        gmr_WaitForStage(editor.preview_stage);
        gmr_ClearStage(editor.preview_stage, false);
    }
    editor.selected_effect = nullptr;
    editor.selected_emitter = nullptr;
    editor.selected_ribbon = nullptr;
    editor.tree_selection = nullptr;
    editor.now_playing_name.set("");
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

void LoadQueuedLibraryNow(Editor &editor)
{
    if (!editor.file_job_pending) return;
    if (editor.file_job_kind != file_job_load_library && editor.file_job_kind != file_job_load_recovery) return;
    editor.file_job_pending = 0;
    gmr_effect_library *loaded = gmr_LoadEffectLibrary(editor.file_job_path.c_str(), nullptr, nullptr, &editor);
    uint32_t error = loaded ? gmr_GetLibraryLoadError(loaded) : gmr_error_flag_unable_to_read_file;
    if (!loaded || (error & kFailedLoad)) {
        // The empty library stays open; the user sees why in the log.
        fprintf(stderr, "GmrEditor: could not load \"%s\" (error flags 0x%x)\n", editor.file_job_path.c_str(), error);
        if (loaded) gmr_FreeLibrary(loaded);
        editor.file_job_result = file_job_result_failed;
    } else {
        // The path the queued job gave the open library (empty for a recovery file) goes over.
        if (editor.current_library && editor.current_library->file_path.data)
            loaded->file_path.assign(editor.current_library->file_path.data, editor.current_library->file_path.size);
        ReplaceLibrary(editor, loaded);
        editor.file_job_result = file_job_result_done;
        for (gmr_effect_descriptor *item : loaded->effects) {
            if (item->type == gmr_descriptor_effect) {
                PlayEffect(editor, item);
                break;
            }
        }
    }
    editor.file_job_done = 1;
    editor.file_job_kind = file_job_none;
}

void PlayEffect(Editor &editor, gmr_effect_descriptor *effect)
{
    if (!editor.preview_stage || !effect) return;
    gmr_WaitForStage(editor.preview_stage);
    gmr_ClearStage(editor.preview_stage, false);
    gmr_AddEffectToStage(editor.preview_stage, effect);
    editor.selected_effect = effect;
    editor.tree_selection = effect;
    editor.now_playing_name.set(effect->name.c_str());
}

} // namespace gmr_editor

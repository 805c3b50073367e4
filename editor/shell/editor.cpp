// The editor object and its clean-up.

#include "editor/shell/editor.h"
#include "render/shape_import.h"
#include "editor/shell/window_layouts.h"
#include "editor/shell/stage_guard.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace gmr_editor {

Editor editor;

uint32_t CurrentThreadId() { return (uint32_t)syscall(SYS_gettid); }

// The order matters only where an element owns a buffer: the buffer goes before its container.
// Every free leaves its pointer null and its container empty, so a second call frees nothing.
void Editor::Cleanup()
{
    // 1. Graph editor slots.
    for (GraphEditorSlot &slot : graph_slots)
        for (gmr_graph &backup : slot.backup_graphs) gmr_FreeGraphNodes(&backup);
    graph_slots.free();
    current_graph = nullptr;
    for (gmr_vector<EasingPoint> &buffer : graph_point_buffers) buffer.free();
    graph_node_ids.free();

    // 2. Gradient presets and the object's other buffers.
    for (GradientPreset &preset : gradient_presets) {
        gmr_FreeGraphNodes(&preset.red);
        gmr_FreeGraphNodes(&preset.green);
        gmr_FreeGraphNodes(&preset.blue);
    }
    gradient_presets.free();
    for (gmr_graph &channel : gradient_clipboard) gmr_FreeGraphNodes(&channel);
    gradient_clipboard_full = 0;
    for (gmr_stream &file : font_files) gmr__stream_free(&file);
    tooltips.free();
    shown_properties.free();
    library_rows.free();
    pending_moves.free();
    deleted_items.free();
    // The scratch copy belongs to no list of its library.
    if (IsLiveItem(scratch_effect)) gmr_FreeEffectDescriptor(scratch_effect);
    scratch_effect = nullptr;
    pending_shape_deletions.free();
    ReleaseImportImages(*this);

    // 3. Notifications.
    for (Notification &notification : notifications) gmr__stream_free(&notification.body);
    notifications.free();

    // 4. Name tables, property maps, graph index and copy tables, easing curves.
    for (gmr_storage_map<const char *> &table : name_tables) table.free();
    for (PropertyGroup &group : property_groups) {
        for (PropertySection &section : group.sections) section.rows.free();
        group.sections.free();
    }
    property_groups.free();
    property_reasons.free();
    property_search_results.free();
    property_drag_payload.rows.free();
    property_key_map.free();
    force_key_map.free();
    property_link_aliases.free();
    for (gmr_vector<uint32_t> &table : graph_index_tables) table.free();
    graph_copy_table.free();
    for (gmr_vector<EasingPoint> &curve : easing_curves.data) curve.free();
    easing_curves.free();

    // 5. Help topics with their pages, categories, pictures and history.
    FreeHelp();

    // 6. Item edit states.
    selected_edit_state = nullptr;
    ClearAllItemStates();
    edit_states.free();
    DiscardLoadedItemStates();
    history_key_types.map.free();
    history_key_types.initialised = 0;
    graph_types_by_key.free();

    // 7. Debug values, shapes, window layouts, settings.
    debug_values.free();
    ClearShapeMap(&shapes);
    ClearShapeMap(&import_shapes);
    shape_rename_target = nullptr;
    for (int32_t target = 0; target < shape_target_count; ++target) DiscardDecodedShapes((ShapeTarget)target);
    // Host pixels only: a run without a device has no renderer release to free them.
    for (ParticleRenderer *set : {&preview_render_set, &preset_render_set, &import_render_set})
        kiln_FreeImageCollection(&set->images.shape_collection);
    FreeWindowLayouts(*this);
    settings.free();
    setting_types.map.free();
    setting_types.initialised = 0;

    // 8. Path scratch buffers.
    gmr_FreeSoABuffer(&path_scratch_nodes);
    gmr_FreeSoABuffer(&path_display_nodes);
    gmr_FreeSoABuffer(&partner_display_nodes);
    path_node_clipboard.free();

    // 9. The Export window's recorded sprite data, then the animation managers.
    gmr_FreeSpriteData(&animation_sprite_data);
    gmr_FreeAnimationManager(animation_manager);
    animation_manager = nullptr;
    gmr_FreeAnimationManager(bake_manager);
    bake_manager = nullptr;
    gmr_FreeAnimationManager(export_animation_manager);
    export_animation_manager = nullptr;

    // 10. Clipboard and scratch graphs.
    gmr_FreeGraphNodes(&graph_clipboard);
    gmr_FreeGraphNodes(&copied_force_graph);
    for (gmr_graph &graph : copied_noise_graphs) gmr_FreeGraphNodes(&graph);
    gmr_FreeGraphNodes(&copy_scratch_graph);
    gmr_FreeGraphNodes(&paste_scratch_graph);

    // 11. The preset library, once the stage that plays its presets let go of them.
    if (preset_stage) {
        StageEditGuard guard(preset_stage);
        gmr_ClearStage(preset_stage, false);
    }
    if (gmr_IsObjectKind(preset_library, gmr_object_kind_effect_library)) gmr_FreeLibrary(preset_library);
    preset_library = nullptr;
    hovered_preset = nullptr;
}

} // namespace gmr_editor

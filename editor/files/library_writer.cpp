// The editor's writers of a library's "data.txt" items.
//
// Index
//   [SECTION] Lines and graph sets
//   [SECTION] Effect records
//   [SECTION] Items and emitters

#include "editor/files/library_writer.h"

#include "editor/library_internals.h"

namespace gmr_editor {

//-----------------------------------------------------------------------------
// [SECTION] Lines and graph sets
//-----------------------------------------------------------------------------

static void StreamName(const gmr_effect_descriptor *item, gmr_stream *stream)
{
    gmr__text_line line;
    line.clear();
    line.put("name=", 5);
    line.put(item->name.data, item->name.length());
    gmr__stream_append_line(stream, &line);
}

// Every graph of the set is keyed by its type's name, which is how the reader finds its slot;
// `write` is gmr_StreamGraphNodes or gmr_StreamGraphSettings.
static void StreamSetGraphs(gmr_effect_descriptor *item, uint32_t set_index, gmr_stream *stream,
                            void (*write)(const char *, gmr_effect_descriptor *, gmr_graph *, gmr_stream *))
{
    gmr_graph_set *set = gmr_GetGraphSet(item->library, set_index);
    if (!set) return;
    for (uint32_t i = 0; i < set->graphs.current_size; ++i) {
        gmr_str64 name;
        gmr_GetGraphTypeName(&name, set->graphs.data[i].type);
        write(name.data, item, &set->graphs.data[i], stream);
    }
}

// The emitters' graph sections: nodes of the transform set then the attribute set, settings of
// the attribute set then the transform set.
static void StreamEmitterGraphs(gmr_effect_descriptor *emitter, gmr_stream *stream)
{
    gmr__stream_code(stream, gmr_section_graph_nodes);
    StreamSetGraphs(emitter, emitter->transform_graph_set, stream, gmr_StreamGraphNodes);
    StreamSetGraphs(emitter, emitter->property_graph_set, stream, gmr_StreamGraphNodes);
    gmr__stream_code(stream, gmr_section_graph_nodes_end);
    gmr__stream_code(stream, gmr_section_graph_settings);
    StreamSetGraphs(emitter, emitter->property_graph_set, stream, gmr_StreamGraphSettings);
    StreamSetGraphs(emitter, emitter->transform_graph_set, stream, gmr_StreamGraphSettings);
    gmr__stream_code(stream, gmr_section_graph_settings_end);
}

static void StreamPath(gmr_effect_library *library, uint32_t path_index, gmr_stream *stream)
{
    gmr_emitter_path *path = gmr__library_path(library, path_index);
    if (!path) return;
    gmr_StreamPathProperties(path, stream);
    gmr_StreamPathNodes(path, stream);
}

//-----------------------------------------------------------------------------
// [SECTION] Effect records
//-----------------------------------------------------------------------------

void FillAnimationDefaults(gmr_animation_settings *a)
{
    if (a->frame_width == 0.0f) a->frame_width = 256.0f;
    if (a->frame_height == 0.0f) a->frame_height = 256.0f;
    if (a->zoom == 0.0f) a->zoom = 1.0f;
    if (a->scale == 0.0f) a->scale = 1.0f;
}

void FillLibraryAnimationDefaults(gmr_effect_library *library)
{
    if (!library) return;
    for (gmr_animation_settings &a : library->animation_settings) FillAnimationDefaults(&a);
}

static void StreamAnimationSettings(gmr_effect_descriptor *effect, gmr_stream *s)
{
    gmr_effect_library *library = effect->library;
    if (effect->animation_settings >= library->animation_settings.current_size) return;
    gmr_animation_settings *a = &library->animation_settings.data[effect->animation_settings];
    FillAnimationDefaults(a);
    gmr__key_int(s, "frames", (int32_t)a->frames);
    gmr__key_int(s, "export_frame_count", (int32_t)a->export_frame_count);
    gmr__key_int(s, "current_frame", (int32_t)a->current_frame);
    gmr__key_int(s, "frame_offset", (int32_t)a->frame_offset);
    gmr__key_int(s, "extra_frames_count", (int32_t)a->extra_frames_count);
    gmr__key_float(s, "position_x", a->position_x);
    gmr__key_float(s, "position_y", a->position_y);
    gmr__key_float(s, "position_z", a->position_z);
    gmr__key_float(s, "animation_offset_into_camera", a->animation_offset_into_camera);
    gmr__key_float(s, "frame_width", a->frame_width);
    gmr__key_float(s, "frame_height", a->frame_height);
    gmr__key_int(s, "animation_flags", (int32_t)a->animation_flags);
    gmr__key_int(s, "animation_view_mode", (int32_t)a->animation_view_mode);
    gmr__key_int(s, "seed", (int32_t)a->seed);
    gmr__key_float(s, "zoom", a->zoom);
    gmr__key_float(s, "scale", a->scale);
    gmr__key_float(s, "playback_speed", a->playback_speed);
    gmr__key_int(s, "color_option", (int32_t)a->color_option);
    gmr__key_int(s, "export_option", (int32_t)a->export_option);
    gmr__key_float(s, "camera_position_x", a->camera_position_x);
    gmr__key_float(s, "camera_position_y", a->camera_position_y);
    gmr__key_float(s, "camera_position_z", a->camera_position_z);
    gmr__key_float(s, "camera_fov", a->camera_fov);
    gmr__key_int(s, "camera_hide_floor", a->camera_hide_floor ? 1 : 0);
    gmr__key_float(s, "camera_floor_height", a->camera_floor_height);
    gmr__key_float(s, "camera_pitch", a->camera_pitch);
    gmr__key_float(s, "camera_yaw", a->camera_yaw);
    gmr__key_float(s, "camera_isometric_scale", a->camera_isometric_scale);
    // The export camera is always saved as a perspective one.
    gmr__key_int(s, "camera_isometric", 0);
}

static void StreamSpriteDataSettings(gmr_effect_descriptor *effect, gmr_stream *s)
{
    gmr_effect_library *library = effect->library;
    if (effect->sprite_data_settings >= library->sprite_data_settings.current_size) return;
    const gmr_sprite_data_settings *d = &library->sprite_data_settings.data[effect->sprite_data_settings];
    gmr__key_int(s, "sprite_data_seed", (int32_t)d->sprite_data_seed);
    gmr__key_int(s, "sprite_data_flags", (int32_t)d->sprite_data_flags);
    gmr__key_int(s, "sprite_data_frames", (int32_t)d->sprite_data_frames);
    gmr__key_int(s, "sprite_data_frame_offset", (int32_t)d->sprite_data_frame_offset);
    gmr__key_int(s, "sprite_data_extra_frames_count", (int32_t)d->sprite_data_extra_frames_count);
    gmr__key_float(s, "sprite_data_playback_speed", d->sprite_data_playback_speed);
    gmr__key_float(s, "sprite_data_recording_frame_rate", d->sprite_data_recording_frame_rate);
}

static void StreamPreviewCamera(gmr_effect_descriptor *effect, gmr_stream *s)
{
    const gmr_preview_camera_settings *c = gmr_GetPreviewCameraSettings(effect);
    if (!c) return;
    gmr__key_float(s, "preview_camera_position_x", c->preview_camera_position_x);
    gmr__key_float(s, "preview_camera_position_y", c->preview_camera_position_y);
    gmr__key_float(s, "preview_camera_position_z", c->preview_camera_position_z);
    gmr__key_float(s, "preview_camera_fov", c->preview_camera_fov);
    gmr__key_int(s, "preview_camera_hide_floor", c->preview_camera_hide_floor ? 1 : 0);
    gmr__key_float(s, "preview_camera_floor_height", c->preview_camera_floor_height);
    gmr__key_float(s, "preview_camera_pitch", c->preview_camera_pitch);
    gmr__key_float(s, "preview_camera_yaw", c->preview_camera_yaw);
    gmr__key_float(s, "preview_camera_isometric_scale", c->preview_camera_isometric_scale);
    gmr__key_int(s, "preview_camera_isometric", c->preview_camera_isometric ? 1 : 0);
    gmr__key_float(s, "preview_effect_z_offset", c->preview_effect_z_offset);
    gmr__key_float(s, "preview_camera_speed", c->preview_camera_speed);
    gmr__key_int(s, "preview_attach_effect_to_camera", c->preview_attach_effect_to_camera ? 1 : 0);
    gmr__key_int(s, "preview_camera_view_mode", (int32_t)c->preview_camera_view_mode);
}

//-----------------------------------------------------------------------------
// [SECTION] Items and emitters
//-----------------------------------------------------------------------------

static void StreamEffect(gmr_effect_descriptor *effect, gmr_stream *stream)
{
    gmr__stream_code(stream, gmr_section_effect);
    StreamName(effect, stream);
    gmr_StreamEffectProperties(effect, stream);

    gmr__stream_code(stream, gmr_section_graph_nodes);
    StreamSetGraphs(effect, effect->transform_graph_set, stream, gmr_StreamGraphNodes);
    StreamSetGraphs(effect, effect->property_graph_set, stream, gmr_StreamGraphNodes);
    gmr__stream_code(stream, gmr_section_graph_nodes_end);
    // An effect's settings lines come from its attribute graphs only.
    gmr__stream_code(stream, gmr_section_graph_settings);
    StreamSetGraphs(effect, effect->property_graph_set, stream, gmr_StreamGraphSettings);
    gmr__stream_code(stream, gmr_section_graph_settings_end);

    gmr__stream_code(stream, gmr_section_animation);
    StreamAnimationSettings(effect, stream);
    StreamSpriteDataSettings(effect, stream);
    gmr__stream_code(stream, gmr_section_animation_end);
    gmr__stream_code(stream, gmr_section_preview_camera);
    StreamPreviewCamera(effect, stream);
    gmr__stream_code(stream, gmr_section_preview_camera_end);

    for (uint32_t i = 0; i < effect->children.current_size; ++i) {
        gmr_effect_descriptor *child = effect->children.data[i];
        if (gmr_IsMarkedRemoved(child)) continue;
        if (child->type == gmr_descriptor_particle_emitter)
            StreamParticleEmitter(child, stream);
        else if (child->type == gmr_descriptor_ribbon_emitter)
            StreamRibbonEmitter(child, stream);
    }
    gmr__stream_code(stream, gmr_section_effect_end);
}

static void StreamFolder(gmr_effect_descriptor *folder, gmr_stream *stream, const TextSink *sink)
{
    gmr__stream_code(stream, gmr_section_folder);
    StreamName(folder, stream);
    for (uint32_t i = 0; i < folder->children.current_size; ++i) {
        if (gmr_IsMarkedRemoved(folder->children.data[i])) continue;
        StreamLibraryItem(folder->children.data[i], stream, sink);
        if (sink) sink->Offer(stream);
    }
    gmr__stream_code(stream, gmr_section_folder_end);
}

void StreamLibraryItem(gmr_effect_descriptor *item, gmr_stream *stream, const TextSink *sink)
{
    if (!item || !stream) return;
    if (item->type == gmr_descriptor_folder)
        StreamFolder(item, stream, sink);
    else if (item->type == gmr_descriptor_effect)
        StreamEffect(item, stream);
}

void StreamLibraryItem(gmr_effect_descriptor *item, gmr_stream *stream) { StreamLibraryItem(item, stream, nullptr); }

void StreamParticleEmitter(gmr_effect_descriptor *e, gmr_stream *s)
{
    if (!e || !s) return;
    gmr__stream_code(s, gmr_section_emitter);
    StreamName(e, s);
    gmr_StreamEmitterProperties(e, gmr_GetEmitterProperties(e), gmr_GetEmitterMotionProperties(e), e->state_flags,
                                e->property_flags, s);
    StreamPath(e->library, e->path_index, s);
    gmr__stream_code(s, gmr_section_forces);
    gmr_StreamForces(e, s);
    gmr__stream_code(s, gmr_section_forces_end);
    gmr__stream_code(s, gmr_section_force_graph_nodes);
    gmr_StreamForceGraphNodes(e, s);
    gmr__stream_code(s, gmr_section_force_graph_nodes_end);
    gmr__stream_code(s, gmr_section_force_graph_settings);
    gmr_StreamForceGraphSettings(e, s);
    gmr__stream_code(s, gmr_section_force_graph_settings_end);
    StreamEmitterGraphs(e, s);
    // A deleted sub-effect stays in its emitter's list, marked removed, only for Undo.
    for (uint32_t i = 0; i < e->children.current_size; ++i)
        if (!gmr_IsMarkedRemoved(e->children.data[i])) StreamLibraryItem(e->children.data[i], s, nullptr);
    gmr__stream_code(s, gmr_section_emitter_end);
}

void StreamRibbonEmitter(gmr_effect_descriptor *e, gmr_stream *s)
{
    if (!e || !s) return;
    gmr__stream_code(s, gmr_section_ribbon_emitter);
    StreamName(e, s);
    gmr_StreamRibbonEmitterProperties(e, gmr_GetEmitterProperties(e), gmr_GetRibbonEmitterProperties(e),
                                      e->state_flags, e->ribbon_flags, s);
    StreamPath(e->library, e->path_index, s);
    if (gmr__library_path(e->library, e->second_path_index)) {
        gmr__stream_code(s, gmr_section_second_path);
        StreamPath(e->library, e->second_path_index, s);
        gmr__stream_code(s, gmr_section_second_path_end);
    }
    StreamEmitterGraphs(e, s);
    // The text form's ribbon block closes with a second graph settings section, always empty.
    gmr__stream_code(s, gmr_section_graph_settings);
    gmr__stream_code(s, gmr_section_graph_settings_end);
    gmr__stream_code(s, gmr_section_ribbon_emitter_end);
}

} // namespace gmr_editor

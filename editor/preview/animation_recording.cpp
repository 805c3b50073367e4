// The Export window's recording and playback: the selected effect recorded into
// `animation_sprite_data` on the bake thread (the preview stage emptied through the request slot,
// the "Recording Particles" popup, the stage held by the recording), the frames written back when
// it ends, and the recorded animation's instances staged for each displayed frame.

#include <algorithm>

#include "editor/preview/animation_window.h"
#include "editor/shell/editor.h"
#include "editor/shell/test_seams.h"
#include "render/preview_camera.h"
#include "render/sprite_data_playback.h"

namespace gmr_editor {

void Editor::RecordAnimationSpriteData(gmr_stage *stage, uint32_t frames)
{
    gmr_animation_settings *settings = HasValidSelectedEffect() ? AnimationSettingsOf(selected_effect) : nullptr;
    // The bake's machinery records on the preview stage, one recording at a time.
    if (!settings || !stage || stage != preview_stage || bake_requested || bake_thread.joinable()) return;
    gmr_FreeSpriteData(&animation_sprite_data);
    export_manager_loaded = false;
    // The editor's own update rates stay as they are: the recording runs beside the main loop and
    // takes its rate from its settings.
    animation_record_settings = AnimationRecordSettings(*settings, AnimationRecordingRate(settings->playback_speed));
    animation_record_settings.sprite_data_frames = frames;
    animation_record_settings.sprite_data_compressed_frames = frames;
    animation_recording = true;
    bake_finished.exchange(false);
    bake_requested = true;
}

void Editor::FinishAnimationRecording(gmr_effect_descriptor *effect)
{
    gmr_animation_settings *settings = IsLiveItem(effect) ? AnimationSettingsOf(effect) : nullptr;
    if (!settings) return;
    // A recording that made no frame leaves the length as it was, so the next one asks for as many.
    const uint32_t recorded = animation_record_settings.sprite_data_frames;
    if (recorded > 0) settings->frames = recorded;
    if (settings->current_frame > settings->frames) settings->current_frame = std::max(settings->frames, 1u);
    settings->animation_flags &= ~kAnimationOutOfDate;
    settings->animation_play_time = 0.0f;
    if (effect != selected_effect) return;
    animation_length = (int32_t)settings->frames;
    UpdateAnimationCamera();
    AimAnimationRayAtEffect(*settings);
    // Loaded by the recording's thread already; else the window loads it in a later frame.
    export_manager_loaded = PrepareSpriteDataPreview(effect, &animation_sprite_data, settings->frames);
}

void StageAnimationInstances(Editor &editor, uint32_t frame_in_flight)
{
    gmr_animation_mananger *manager = editor.animation_manager;
    if (!editor.export_manager_loaded || editor.bake_requested || editor.AnimationExportRunning() ||
        !gmr_IsObjectKind(manager, gmr_object_kind_animation_manager) || manager->sprite_data.size() == 0)
        return;
    // Until every recorded sprite is in the billboard source, the frames would draw a part of them.
    if (editor.sprite_data_upload.manager == manager) return;
    gmr_animation_settings *settings =
        test_seams.has_valid_selected_effect(editor) ? AnimationSettingsOf(editor.selected_effect) : nullptr;
    if (!settings || (settings->animation_flags & kAnimationOutOfDate)) return;
    const gmr_vec3 position{settings->position_x, settings->position_y, settings->position_z};
    const gmr_vector<uint32_t> &active = manager->active_instances[manager->current_buffer & 1];
    for (uint32_t a = 0; a < active.current_size; ++a) {
        const uint32_t index = active.data[a];
        if (index >= manager->instances.current_size) continue;
        gmr_animation_instance &instance = manager->instances.data[index];
        instance.position = position;
        instance.scale = settings->scale;
        instance.time = settings->animation_play_time;
    }
    gmr_UpdateAnimationManager(manager);
    CopySpriteDataStaging(editor, frame_in_flight);
}

} // namespace gmr_editor

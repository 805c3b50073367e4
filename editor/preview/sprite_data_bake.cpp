// Sprite-data baking: the Sprite Data tab's request, the bake thread and its hand-shake with the
// main thread, the "Recording Particles" popup, and the loading of baked data into the preview's
// animation manager.
//
// While a bake (or an export) records on the preview stage the main thread keeps its hands off
// that stage by its own mark, `preview_stage_recording`: the recording holds the stage's lock, so
// a clear or reset would block the interface until it ends, and a query would read the stage
// while the recording writes it. What the interface would have done is done when the mark ends.
//
// Index
//   [SECTION] Progress texts and settings records
//   [SECTION] The preview stage's recording mark
//   [SECTION] Request
//   [SECTION] Bake thread
//   [SECTION] Popup
//   [SECTION] Loading baked data

#include "editor/preview/sprite_data_bake.h"

#include <imgui.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <system_error>
#include <vector>

#include "editor/shell/editor.h"
#include "editor/shell/stage_guard.h"
#include "editor/library_internals.h"
#include "render/particle_renderer.h"

namespace gmr_editor {

//-----------------------------------------------------------------------------
// [SECTION] Progress texts and settings records
//-----------------------------------------------------------------------------

const char *BakeProgressText(int stage) { return gmr_SpriteDataProgressLabel(stage); }

float BakeProgressFraction(int stage, bool compressed)
{
    const float steps = compressed ? 4.0f : 2.0f;
    switch (stage) {
    case gmr_sprite_data_progress_baking: return 1.0f / steps;
    case gmr_sprite_data_progress_linking_sprites: return 2.0f / steps;
    case gmr_sprite_data_progress_linking_ribbons: return 2.5f / steps;
    case gmr_sprite_data_progress_compressing_sprites: return 3.0f / steps;
    case gmr_sprite_data_progress_compressing_ribbons: return 3.5f / steps;
    case gmr_sprite_data_progress_done: return 1.0f;
    default: return 0.0f;
    }
}

gmr_sprite_data_settings *SpriteDataSettingsOf(gmr_effect_descriptor *effect)
{
    if (!IsLiveItem(effect) || !effect->library) return nullptr;
    gmr_vector<gmr_sprite_data_settings> &records = effect->library->sprite_data_settings;
    return effect->sprite_data_settings < records.current_size ? &records.data[effect->sprite_data_settings] : nullptr;
}

gmr_sprite_data *RecordedSpriteData(gmr_effect_descriptor *effect)
{
    gmr_effect_library *library = effect->library;
    const uint32_t index = library ? library->sprite_data.get_index(effect->path_hash) : gmr_INVALID;
    return index == gmr_INVALID ? nullptr : &library->sprite_data.data.data[index];
}

bool ResetDamagedSpriteDataSettings(gmr_sprite_data_settings *settings)
{
    if (!settings || (int32_t)settings->sprite_data_frame_offset >= 0) return false;
    settings->sprite_data_frames = kResetSpriteDataFrames;
    settings->sprite_data_compressed_frames = kResetSpriteDataFrames;
    settings->sprite_data_current_frame = 1;
    settings->sprite_data_frame_offset = 0;
    settings->sprite_data_extra_frames_count = 0;
    settings->sprite_data_seed = 0;
    settings->sprite_data_reserved = 0;
    settings->sprite_data_playback_speed = 1.0f;
    settings->sprite_data_flags = kResetSpriteDataFlags;
    return true;
}

//-----------------------------------------------------------------------------
// [SECTION] The preview stage's recording mark
//-----------------------------------------------------------------------------

void Editor::BeginPreviewStageRecording() { preview_stage_recording = true; }

bool Editor::DeferPreviewStageWork()
{
    if (!preview_stage_recording) return false;
    preview_restart_deferred = true;
    return true;
}

bool Editor::PreviewStageActive() { return !preview_stage_recording && StageHasActiveEffect(preview_stage); }

void Editor::EndPreviewStageRecording()
{
    preview_stage_recording = false;
    // The recording stepped the stage its own way: the next hand-over follows none before it.
    preview_stage_steps += 2;
    const bool deferred = preview_restart_deferred;
    preview_restart_deferred = false;
    // The selection's effect may have gone while the stage was out of reach: it is dropped, never used.
    if (selected_effect && !IsLiveItem(selected_effect)) {
        ClearSelectionAndPreview();
        return;
    }
    if (!deferred || !HasValidSelectedEffect() || !preview_stage) return;
    {
        StageEditGuard guard(preview_stage);
        gmr_ClearStage(preview_stage, false);
    }
    RestartPreviewEffect(0.0f);
}

//-----------------------------------------------------------------------------
// [SECTION] Request
//-----------------------------------------------------------------------------

bool Editor::RequestSpriteDataBake()
{
    gmr_sprite_data_settings *settings = HasValidSelectedEffect() ? SpriteDataSettingsOf(selected_effect) : nullptr;
    if (!settings || bake_requested || !(settings->sprite_data_flags & kSpriteDataOutOfDate)) return false;
    ResetDamagedSpriteDataSettings(settings);
    bake_refused_effect = nullptr;
    sprite_data_length = (int32_t)settings->sprite_data_frames;
    bake_finished.exchange(false);
    bake_requested = true;
    return true;
}

//-----------------------------------------------------------------------------
// [SECTION] Bake thread
//-----------------------------------------------------------------------------

namespace {

// The library's part of loading an effect's sprite data (null: the library's own) into a manager:
// no renderer call, so the bake thread may do it.
void LoadEffectSpriteData(gmr_animation_mananger *manager, gmr_effect_descriptor *effect, gmr_sprite_data *sprite_data,
                          gmr_stage *stage, gmr_vec3 camera)
{
    gmr_ClearAnimationManager(manager);
    gmr__add_effect_shapes_to_animation_manager(manager, effect);
    AssignImageShapeIndexes(&manager->shapes.data);
    gmr_AddEffectSpriteDataToAnimationManager(manager, effect, stage, camera, sprite_data);
}

} // namespace

int BakeSpriteDataWorker(Editor *editor)
{
    gmr_effect_descriptor *effect = editor->bake_effect;
    // The Export window's recording goes into its own record with settings made from the
    // animation; a bake into the library's record with the effect's sprite-data settings.
    const bool animation = editor->animation_recording;
    gmr_sprite_data_settings *settings = animation ? &editor->animation_record_settings : SpriteDataSettingsOf(effect);
    gmr_sprite_data *target = animation ? &editor->animation_sprite_data : nullptr;
    // The main thread empties the stage between frames; nothing of the interface reads it after.
    editor->PostRequest(request_clear_preview_stage);
    editor->WaitForRequestSlot();
    editor->bake_stage.store(gmr_sprite_data_progress_counting);
    if (settings) {
        gmr__record_sprite_data(editor->preview_stage, effect, settings, target, settings->sprite_data_recording_frame_rate,
                                editor->bake_camera_position, LibraryReportWord(editor->bake_stage));
        if (!animation) settings->sprite_data_flags &= ~kSpriteDataOutOfDate;
        // Loaded here, into the bake's own manager, rather than on the main thread after the end:
        // copying a long recording into a manager would stall the interface.
        if (gmr_IsObjectKind(editor->bake_manager, gmr_object_kind_animation_manager)) {
            LoadEffectSpriteData(editor->bake_manager, effect, target, editor->preview_stage, editor->bake_camera_position);
            editor->bake_manager_loaded = true;
        }
    }
    editor->bake_finished.exchange(true);
    return 1;
}

namespace {

std::thread StartBakeThread(Editor *editor) { return std::thread(BakeSpriteDataWorker, editor); }

} // namespace

BakeThreadStarter start_bake_thread = StartBakeThread;

SpriteDataLoadStarter start_sprite_data_load_thread = [](void (*copy)(Editor *), Editor *editor) {
    return std::thread(copy, editor);
};

//-----------------------------------------------------------------------------
// [SECTION] Popup
//-----------------------------------------------------------------------------

namespace {

// The bake's effect, taken as it starts; false (and the request dropped) when the selection is
// no longer an effect of the library.
bool StartBake(Editor &editor)
{
    gmr_effect_descriptor *effect = editor.HasValidSelectedEffect() ? editor.selected_effect : nullptr;
    const bool animation = editor.animation_recording;
    gmr_sprite_data_settings *settings = animation ? &editor.animation_record_settings : SpriteDataSettingsOf(effect);
    if (!effect || !settings || !editor.preview_stage) {
        editor.bake_requested = false;
        editor.animation_recording = false;
        return false;
    }
    editor.ui_thread_id = CurrentThreadId();
    editor.job_busy.exchange(1);
    if (gmr_IsObjectKind(editor.animation_manager, gmr_object_kind_animation_manager))
        gmr_ClearAnimationManager(editor.animation_manager);
    editor.bake_preloaded_effect = nullptr;
    // Without a manager of its own the bake still records; the loading is then the main thread's.
    if (!gmr_IsObjectKind(editor.bake_manager, gmr_object_kind_animation_manager))
        editor.bake_manager = gmr_CreateAnimationManager(10, 100000);
    editor.bake_manager_loaded = false;
    editor.bake_effect = effect;
    editor.bake_camera_position = editor.preview_stage->camera_position;
    editor.bake_compressed = settings->sprite_data_playback_speed < 1.0f;
    editor.bake_bar_fraction = 0.0f;
    editor.bake_stage.store(gmr_sprite_data_progress_counting);
    editor.BeginPreviewStageRecording();
    try {
        editor.bake_thread = start_bake_thread(&editor);
    } catch (const std::system_error &) {
        // Refused by the system: the work stays, the user is told once, and the effect waits for
        // the user's next request rather than the tab's automatic one of the next frame.
        editor.bake_refused_effect = effect;
        editor.EndPreviewStageRecording();
        editor.bake_effect = nullptr;
        editor.bake_requested = false;
        editor.animation_recording = false;
        editor.job_busy.exchange(0);
        editor.error_message = kBakeThreadFailedText;
        editor.error_pending = true;
        return false;
    }
    return true;
}

// The recording is in the bake's manager: it becomes the preview's, to be prepared for `effect`.
// The one it replaces goes, so two recordings' storage is never held; no measuring or copy of it
// may go on, and nothing plays until the new data is prepared.
void AdoptBakeManager(Editor &editor, const gmr_effect_descriptor *effect, const gmr_sprite_data *recording)
{
    if (editor.sprite_data_bounds.manager == editor.animation_manager) editor.EndSpriteDataBounds();
    if (editor.sprite_data_upload.manager == editor.animation_manager) editor.sprite_data_upload = SpriteDataUploadJob{};
    gmr_FreeAnimationManager(editor.animation_manager);
    editor.animation_manager = editor.bake_manager;
    editor.bake_manager = nullptr;
    editor.bake_preloaded_effect = effect;
    editor.bake_preloaded_recording = recording;
    editor.sprite_data_effect = nullptr;
    editor.preview_bounds_pending = false;
}

void EndBake(Editor &editor)
{
    editor.bake_thread.join();
    gmr_effect_descriptor *effect = editor.bake_effect;
    editor.bake_effect = nullptr;
    const bool animation = editor.animation_recording;
    editor.animation_recording = false;
    gmr_sprite_data_settings *settings = animation ? nullptr : SpriteDataSettingsOf(effect);
    if (settings) {
        editor.sprite_data_length = (int32_t)settings->sprite_data_frames;
        editor.sprite_data_frame_rate = settings->sprite_data_recording_frame_rate;
        settings->sprite_data_current_frame = 1;
        settings->sprite_data_time = 0.0f;
    }
    if (editor.bake_manager_loaded) {
        AdoptBakeManager(editor, effect, animation ? &editor.animation_sprite_data : nullptr);
        editor.bake_manager_loaded = false;
    }
    editor.request_frames.exchange(0);
    editor.sprite_data_setup_pending = true;
    editor.bake_bounds_in_popup = true;
    editor.bake_requested = false;
    editor.job_busy.exchange(0);
    editor.EndPreviewStageRecording();
    if (animation) editor.FinishAnimationRecording(effect);
}

void CopyRecordingIntoBakeManager(Editor *editor)
{
    gmr__finish_effect_sprite_data(editor->bake_manager, &editor->sprite_data_load.load);
    editor->sprite_data_load.finished.store(true);
}

// The copy's thread joined and its manager taken as the preview's.
void EndSpriteDataLoad(Editor &editor)
{
    SpriteDataLoadJob &job = editor.sprite_data_load;
    if (editor.bake_thread.joinable()) editor.bake_thread.join();
    AdoptBakeManager(editor, job.effect, job.recording);
    job.effect = nullptr;
    job.recording = nullptr;
    job.finished.store(false);
}

// Reads the effect into the bake's manager here and starts the copy of its recording on the bake's
// thread; a recording with nothing to copy, or a thread the system refuses, ends here at once.
// False when no manager could be had.
bool StartSpriteDataLoad(Editor &editor, gmr_effect_descriptor *effect, gmr_sprite_data *sprite_data)
{
    if (!gmr_IsObjectKind(editor.bake_manager, gmr_object_kind_animation_manager))
        editor.bake_manager = gmr_CreateAnimationManager(10, 100000);
    gmr_animation_mananger *manager = editor.bake_manager;
    if (!manager) return false;
    gmr_ClearAnimationManager(manager);
    gmr__add_effect_shapes_to_animation_manager(manager, effect);
    AssignImageShapeIndexes(&manager->shapes.data);
    SpriteDataLoadJob &job = editor.sprite_data_load;
    const gmr_vec3 camera = editor.preview_stage ? editor.preview_stage->camera_position : gmr_vec3{0.0f, 0.0f, 0.0f};
    const bool begun = gmr__begin_effect_sprite_data(manager, effect, editor.preview_stage, camera, sprite_data, &job.load);
    job.effect = effect;
    job.recording = sprite_data;
    job.finished.store(false);
    if (begun) {
        try {
            editor.bake_thread = start_sprite_data_load_thread(CopyRecordingIntoBakeManager, &editor);
            return true;
        } catch (const std::system_error &) {
            // Without a thread the copy is this one's, as it always was.
        }
    }
    CopyRecordingIntoBakeManager(&editor);
    EndSpriteDataLoad(editor);
    return true;
}

void BuildBakedColorRamps(Editor &editor, gmr_animation_mananger *manager)
{
    ReleaseBakedColorRamps(editor);
    if (!editor.render_context || manager->color_ramp_bitmaps.current_size == 0) return;
    std::vector<const gmr_color_ramp_bitmap *> ramps;
    for (const gmr_color_ramp_bitmap &ramp : manager->color_ramp_bitmaps) ramps.push_back(&ramp);
    editor.baked_color_ramp_image = PackColorRamps(editor.render_context, ramps, &editor.baked_color_ramp_collection);
    editor.sprite_data_color_ramp_index =
        PublishColorRamps(editor.render_context, editor.baked_color_ramp_image, &editor.baked_color_ramp_collection);
}

// A slice of the preview's loading (colour ramps, the sprites' copy, then the bounds); true while
// work remains.
bool StepPreviewBounds(Editor &editor)
{
    if (!editor.preview_bounds_pending) return false;
    gmr_animation_mananger *manager = editor.animation_manager;
    if (!gmr_IsObjectKind(manager, gmr_object_kind_animation_manager) || !IsLiveItem(editor.sprite_data_effect)) {
        editor.preview_bounds_pending = false;
        return false;
    }
    // The export's measuring shares the playback buffers and puts the preview's back at its end.
    if (editor.export_bounds_running) return true;
    // The colour ramps get a displayed frame of their own before the copy; one that could not be
    // built is tried again the next frame while the copy goes on.
    if (!kiln_ResolveHandleIfSet(editor.baked_color_ramp_image) && manager->color_ramp_bitmaps.current_size > 0 &&
        editor.render_context) {
        BuildBakedColorRamps(editor, manager);
        if (kiln_ResolveHandleIfSet(editor.baked_color_ramp_image)) return true;
    }
    // Every baked sprite is in place before any frame is measured. The copy goes on in pieces
    // for a bounded time per displayed frame: what a piece costs differs widely between drivers.
    if (editor.sprite_data_upload.manager == manager) {
        const auto start = std::chrono::steady_clock::now();
        while (!editor.StepSpriteDataPlaybackUpload(kPreviewUploadPieceBytes))
            if (std::chrono::steady_clock::now() - start >= kPreviewUploadTimePerSlice) return true;
        return true;
    }
    SpriteDataBoundsJob &job = editor.sprite_data_bounds;
    if (!job.manager) {
        // Another measuring (an export's) goes first; this one starts when it is done.
        if (!editor.BeginSpriteDataBounds(manager, editor.sprite_data_effect, editor.preview_bounds_frames)) {
            editor.preview_bounds_pending = false;
            return false;
        }
    } else if (job.manager != manager) {
        return true;
    }
    const auto start = std::chrono::steady_clock::now();
    while (!editor.StepSpriteDataBounds(1))
        if (std::chrono::steady_clock::now() - start >= kPreviewBoundsTimePerSlice) return true;
    editor.preview_bounds_pending = false;
    return editor.preview_bounds_pending;
}

} // namespace

void Editor::DrawBakePopup()
{
    // A copy of a recording for the preview holds the bake's thread; a bake asked for meanwhile
    // starts once it is over.
    if (sprite_data_load.effect && sprite_data_load.finished.load()) EndSpriteDataLoad(*this);
    const bool loading = sprite_data_load.effect != nullptr;
    bool started_now = false;
    if (bake_requested && !ImGui::IsPopupOpen(kBakePopupName) && !bake_thread.joinable()) started_now = StartBake(*this);
    const bool baking = bake_thread.joinable() && !loading;
    const bool ended = baking && bake_finished.load();
    if (ended) EndBake(*this);
    const bool measuring = StepPreviewBounds(*this);
    if (!measuring) bake_bounds_in_popup = false;

    // Opened once the thread runs, not in the frame it started: a window first shown after an open
    // modal in the same frame fails Dear ImGui 1.86's checks. A selection's loading keeps the
    // interface free: the tab says it is loading instead.
    const bool wanted = (bake_requested && baking && !started_now) || (measuring && bake_bounds_in_popup);
    if (wanted && !ImGui::IsPopupOpen(kBakePopupName)) ImGui::OpenPopup(kBakePopupName);
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(kBakePopupWidth * (ui_scale > 0.0f ? ui_scale : 1.0f), 0.0f), ImGuiCond_Always);
    if (!ImGui::BeginPopupModal(kBakePopupName, nullptr, ImGuiWindowFlags_NoResize)) return;
    const char *text = nullptr;
    if (bake_thread.joinable() && !sprite_data_load.effect) {
        // Stages arrive in the library's order, which may step back (ribbons after sprites):
        // the line follows the stage, the bar only moves on.
        const int stage = bake_stage.load();
        text = BakeProgressText(stage);
        bake_bar_fraction = std::max(bake_bar_fraction, BakeProgressFraction(stage, bake_compressed));
    } else if (measuring) {
        text = kBoundsProgressText;
        bake_bar_fraction = 1.0f;
    }
    if (text) ImGui::TextUnformatted(text);
    ImGui::ProgressBar(bake_bar_fraction, ImVec2(-FLT_MIN, 0.0f), "");
    if (!wanted) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

//-----------------------------------------------------------------------------
// [SECTION] Loading baked data
//-----------------------------------------------------------------------------

void ReleaseBakedColorRamps(Editor &editor)
{
    if (kiln_ResolveHandleIfSet(editor.baked_color_ramp_image)) kiln_FreeImage(editor.baked_color_ramp_image);
    editor.baked_color_ramp_image = {};
    kiln_FreeImageCollection(&editor.baked_color_ramp_collection);
    editor.sprite_data_color_ramp_index = KILN_NO_INDEX;
}

bool Editor::PrepareSpriteDataPreview(gmr_effect_descriptor *effect, gmr_sprite_data *sprite_data, uint32_t frames)
{
    if (!IsLiveItem(effect)) return true;
    // The bake's thread has loaded this effect's recording already (see EndBake, EndSpriteDataLoad).
    const auto preloaded = [&] {
        return sprite_data == bake_preloaded_recording && bake_preloaded_effect == effect &&
               gmr_IsObjectKind(animation_manager, gmr_object_kind_animation_manager);
    };
    if (!preloaded()) {
        // One job on the bake's thread at a time: the one running ends first, and a copy finished
        // for another selection is dropped by the next request.
        if (bake_thread.joinable() || bake_requested) return false;
        if (!StartSpriteDataLoad(*this, effect, sprite_data)) return true;
        if (!preloaded()) return false;
    }
    bake_preloaded_effect = nullptr;
    bake_preloaded_recording = nullptr;
    gmr_animation_mananger *manager = animation_manager;
    // A measuring of the data about to be replaced would read records that are gone.
    if (sprite_data_bounds.manager == manager) EndSpriteDataBounds();
    // A full manager keeps the data without an instance: nothing plays.
    const uint32_t instance = gmr_AddAnimationInstance(manager, effect->path_hash, 0);
    // The sprites follow a piece per displayed frame (StepPreviewBounds).
    BeginSpriteDataPlaybackUpload(manager);
    sprite_data_effect = effect;
    preview_bounds_frames = frames;
    preview_bounds_pending = true;
    if (instance != gmr_INVALID) gmr_SetAnimationInstancePosition(manager, instance, effect_position);
    // The old ramps go now; the new ones are built by the first slice of the loading.
    ReleaseBakedColorRamps(*this);
    return true;
}

bool Editor::SpriteDataPlayable() const
{
    if (!sprite_data_effect || sprite_data_effect != selected_effect || sprite_data_load.effect) return false;
    if (!gmr_IsObjectKind(animation_manager, gmr_object_kind_animation_manager)) return false;
    // Until every baked sprite is in the billboard source, the frames would draw a part of them.
    return !(sprite_data_upload.manager && sprite_data_upload.manager == animation_manager);
}

void Editor::StopSpriteDataLoad()
{
    if (!sprite_data_load.effect) return;
    // The manager holds copies only: once the thread is done the recording may go. What was copied
    // is kept under the effect's old path, so it is prepared for no one.
    EndSpriteDataLoad(*this);
    bake_preloaded_effect = nullptr;
    bake_preloaded_recording = nullptr;
}

} // namespace gmr_editor

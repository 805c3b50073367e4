// The editor's frame loop.
//
// Index
//   [SECTION] Clocks
//   [SECTION] Fixed steps
//   [SECTION] Frame body
//   [SECTION] The loop

#include "editor/shell/main_loop.h"

#include <GLFW/glfw3.h>
#include <imgui.h>

#include "editor/shell/button_times.h"
#include "editor/shell/editor.h"
#include "editor/shell/test_seams.h"
#include "editor/preview/animation_window.h"
#include "render/main_frame_graph.h"
#include "editor/ui/imgui_adapter.h"
#include "editor/shell/interface_frame.h"
#include "editor/shell/main_window.h"
#include "editor/files/start_check.h"
#include "editor/files/startup.h"
#include "editor/shell/window_callbacks.h"
#include "editor/library_internals.h"
#include "render/preview_camera.h"
#include "render/sprite_data_playback.h"

namespace gmr_editor {

//-----------------------------------------------------------------------------
// [SECTION] Clocks
//-----------------------------------------------------------------------------

int64_t LoopClock::Read() const { return now ? now(user) : kiln_Microseconds(); }

namespace {

// The library and the renderer each have their own vector type; camera vectors pass through here
// on their way to library calls.
gmr_vec3 ToVec3(kiln_vec3 v) { return gmr_vec3{v.x, v.y, v.z}; }

// Null when the render set has no layer handle yet, which the callers test before they reset or
// tint the layer.
kiln_layer *LayerOf(const ParticleRenderer &renderer)
{
    return (kiln_layer *)kiln_ResolveHandleIfSet(renderer.layer);
}

// The open library's camera record at preview_camera_index, or null. The bounds test also covers
// UINT32_MAX, the index that stands for no camera. The pointer leads into the library's own array,
// so it is looked up anew for each use and not kept across a load.
gmr_preview_camera_settings *LibraryCamera(Editor &editor)
{
    if (!editor.current_library) return nullptr;
    auto &records = editor.current_library->preview_camera_settings;
    return editor.preview_camera_index < records.size() ? &records[editor.preview_camera_index] : nullptr;
}

// Tab 0 is the live preview; on tab 1 (export) or tab 2 (sprite data) the stage stands still even
// when it is not paused.
bool PreviewPlaying(const Editor &editor) { return !editor.preview_paused && editor.active_preview_tab == 0; }

bool StageHasEffects(gmr_stage *stage)
{
    uint32_t count = 0;
    if (stage) gmr_GetStageActiveEffects(stage, &count);
    return count > 0;
}

// Both step modes advance the preview stage through here, so the frame record and the step
// counters cover either. A length of 0 is allowed: the update runs and counts in preview_advances,
// but CountStageStep passes over it.
void AdvancePreviewStage(Editor &editor, MainLoopState &state, double ms)
{
    if (!editor.preview_stage) return;
    // Timed with kiln_Microseconds and not the loop's clock, which the caller of BeginMainLoop may
    // have replaced: this measures what the update costs, not the time the loop plays.
    const int64_t start = kiln_Microseconds();
    gmr_UpdateStage(editor.preview_stage, ms);
    CountStageStep(editor.preview_stage_steps, editor.preview_step_ms, ms);
    state.frame.preview_advance_us += kiln_Microseconds() - start;
    state.frame.preview_advances += 1;
    state.frame.preview_advance_ms += ms;
}

// The Export window's animation advances one frame per 60th of a second while it plays.
void StepExportFrame(Editor &editor)
{
    if (!test_seams.has_valid_selected_effect(editor)) return;
    if (editor.active_preview_tab != 1 || !editor.animation_playing) {
        // Time spent paused or on another tab is thrown away, so playback starts with a full step
        // and not with a jump.
        editor.animation_frame_clock = 0.0f;
        return;
    }
    // A call moves on by one frame at most, even when several steps are waiting.
    if (editor.animation_frame_clock <= kExportFrameStepUs) return;
    if (gmr_animation_settings *settings = AnimationSettingsOf(editor.selected_effect)) {
        settings->current_frame += 1;
        // Frames count from 1 to `frames`: with 8 frames, stepping on from 8 gives 9, which wraps
        // to 1. With 0 frames the number is never wrapped.
        if (settings->frames && settings->current_frame > settings->frames) settings->current_frame -= settings->frames;
    }
    // Subtracting keeps the remainder for the next frame, so the average rate holds when frames do
    // not line up with the step.
    editor.animation_frame_clock -= kExportFrameStepUs;
}

// One tick at most per frame; a backlog of two or more ticks is dropped.
void EditorTick(Editor &editor)
{
    if (editor.editor_tick_clock < editor.ms_per_update * 1000.0f) return;
    editor.editor_ticks += 1;
    // With an update of 16000 us, a clock of 20000 ticks and keeps 4000, while 40000 ticks once
    // and drops to 0. Without the drop, a long stall would be followed by a tick on frame after
    // frame until the backlog was gone.
    if (editor.editor_tick_clock >= 2.0f * editor.us_per_update)
        editor.editor_tick_clock = 0.0f;
    else
        editor.editor_tick_clock -= editor.us_per_update;
    if (editor.preview_clock > kPreviewClockWrap) editor.preview_clock = 0.0f;
    // Both values count ticks, not time: a delay of 2 takes two ticks to run out, and from the
    // third on tree_repeat_timer rises by 1 per tick.
    if (editor.tree_repeat_active) {
        if (editor.tree_repeat_delay > 0.0f)
            editor.tree_repeat_delay -= 1.0f;
        else
            editor.tree_repeat_timer += 1.0f;
    }
}

// A right click on a path node opens its menu on release, unless the button drags first; any
// other right-button hold over the preview captures the mouse for mouse-look.
bool RightMouseButton(Editor &editor, kiln_camera *camera)
{
    ImGuiIO &io = ImGui::GetIO();
    PathSelection &path = editor.path_selection;
    // The gesture spans several frames, so the node under the pointer is stored in context_menu at
    // the press; the pointer may have left it by the time the button is released.
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Right, false) && path.hovered >= 0 && editor.mouse_over_preview) {
        editor.node_menu_gesture = true;
        path.context_menu = path.hovered;
    }
    if (editor.node_menu_gesture) {
        // A drag gives up the menu and clears context_menu, which lets `wanted` below turn true in
        // this same frame, so the drag becomes mouse-look without a second press.
        if (ImGui::IsMouseDragging(ImGuiMouseButton_Right)) {
            editor.node_menu_gesture = false;
            path.context_menu = -1;
        } else if (!io.MouseDown[ImGuiMouseButton_Right]) {
            // On release context_menu stays set, so the menu knows its node, and a value of 0 or
            // more keeps mouse-look off until it is cleared.
            editor.node_menu_gesture = false;
            editor.path_node_menu_request = true;
        }
    }
    editor.MouseLookCamera(editor.render_context, editor.mouse_track, camera);
    const bool wanted = !editor.node_menu_gesture && path.context_menu < 0 && editor.mouse_over_preview &&
                        io.MouseDown[ImGuiMouseButton_Right];
    // With NoMouse set, Dear ImGui's windows do not react to the pointer while it turns the
    // camera. The flag has to be cleared on the first frame without capture, or the interface
    // would stay deaf to the mouse.
    if (wanted)
        io.ConfigFlags |= ImGuiConfigFlags_NoMouse;
    else
        io.ConfigFlags &= ~ImGuiConfigFlags_NoMouse;
    editor.UpdateMouseCapture(wanted);
    // The stage gets the camera after MouseLookCamera has turned it, so this frame's steps see the
    // new direction. It is left alone while a load may replace the library or a recording drives
    // the stage.
    if (editor.preview_stage && !editor.file_job.library_loading.load() && !editor.preview_stage_recording)
        gmr_SetStageCamera(editor.preview_stage, ToVec3(camera->front), ToVec3(camera->position));
    return wanted;
}

//-----------------------------------------------------------------------------
// [SECTION] Fixed steps
//-----------------------------------------------------------------------------

void UpdateStepInput(Editor &editor)
{
    // Reset at the start of a step, before its DrawUI; StageFrameInFlight reads it after the steps
    // to decide on the magenta mask.
    editor.animation_adjusting = false;
    const bool on_handle = editor.handle_hover_axis != gizmo_axis_none || editor.handle_active_axis != gizmo_axis_none ||
                           editor.path_gizmo_hover != gizmo_axis_none || editor.path_gizmo_active != gizmo_axis_none;
    // A left press over the preview moves the trail position only when nothing else claims it: no
    // gizmo handle hovered or dragged, no path node under the pointer, and not the press that
    // picked a node, which node_pick_click remembers until release.
    if (editor.mouse_over_preview && ImGui::GetIO().MouseDown[ImGuiMouseButton_Left] && !on_handle &&
        editor.path_selection.hovered < 0 && !editor.node_pick_click)
        editor.UpdatePreviewMouseWorldPosition();
    else
        editor.trail_active = false;
}

// Keeps the playing effect at the camera when its camera settings ask for it. RunUpdateSteps calls
// this ahead of PublishStageUpdate, so the step about to run already uses the new position. The
// export tab is left out because `camera` is then the animation camera.
void AttachEffectToCamera(Editor &editor, const kiln_camera *camera)
{
    if (!StageHasEffects(editor.preview_stage) || !test_seams.has_valid_selected_effect(editor)) return;
    const gmr_preview_camera_settings *settings = gmr_GetPreviewCameraSettings(editor.selected_effect);
    if (!settings || !settings->preview_attach_effect_to_camera || editor.active_preview_tab == 1) return;
    editor.effect_position = ToVec3(camera->position);
    gmr_SetEffectPosition(editor.preview_stage, editor.playing_effect_index, editor.effect_position);
}

// Stores the live camera in the settings on each step, so they follow the view without a separate
// save action. Tab 1 writes the selected effect's animation settings; other tabs write the
// library's camera record. Must not run during a load, as both belong to the library.
void WriteCameraBack(Editor &editor)
{
    if (!test_seams.has_valid_selected_effect(editor)) return;
    if (editor.active_preview_tab == 1) {
        gmr_animation_settings *settings = AnimationSettingsOf(editor.selected_effect);
        if (!settings) return;
        const kiln_camera &camera = editor.animation_camera;
        settings->camera_position_x = camera.position.x;
        settings->camera_position_y = camera.position.y;
        settings->camera_position_z = camera.position.z;
        settings->camera_pitch = camera.pitch;
        settings->camera_yaw = camera.yaw;
    } else if (gmr_preview_camera_settings *settings = LibraryCamera(editor)) {
        const kiln_camera &camera = editor.preview_camera;
        settings->preview_camera_position_x = camera.position.x;
        settings->preview_camera_position_y = camera.position.y;
        settings->preview_camera_position_z = camera.position.z;
        settings->preview_camera_pitch = camera.pitch;
        settings->preview_camera_yaw = camera.yaw;
    }
}

// The whole backlog of due steps advances the preview stage in one call, on the first step.
void PublishStageUpdate(Editor &editor, MainLoopState &state, uint32_t pending)
{
    // Mode 0 has no fixed steps: HandParticlesOver advances the stage there by the frame's own
    // length. A pending count of 0 marks the later steps of a frame, whose time the first step has
    // already covered.
    if (editor.update_mode == 0 || pending == 0) return;
    kiln_cpu_zone_scope zone(editor.render_context, "Publish Stage Update");
    kiln_BeginCpuProfileZone(editor.render_context, "Update Particles");
    // Negative means no update at all, which differs from 0, an update that passes no time and
    // refreshes what is shown. Playing with 3 steps pending at 16 ms gives one update of 48 ms; a
    // single stepped frame gives 16 ms however many are pending.
    double length = -1.0;
    if (PreviewPlaying(editor))
        length = pending * (double)editor.ms_per_update;
    else if (editor.step_frame)
        length = editor.ms_per_update;
    else if (editor.refresh_frames > 0 || editor.refresh_once)
        length = 0.0;
    if (length >= 0.0) {
        AdvancePreviewStage(editor, state, length);
        // Tells HandParticlesOver that there is something new to render; it clears the flag once
        // it has dealt with it.
        editor.preview_stage_updated = true;
    }
    kiln_EndCpuProfileZone(editor.render_context);
}

// Unlike the main preview, this runs in all update modes and on each due step. From the second
// step on `pending` is 0, so the preset is still animated but the stage is updated by 0 ms, which
// CountStageStep does not count.
void PublishPresetStageUpdate(Editor &editor, uint32_t pending)
{
    if (!editor.preset_preview_active || !editor.preset_stage) return;
    kiln_cpu_zone_scope zone(editor.render_context, "Publish Preset Stage Update");
    uint32_t count = 0;
    gmr_effect_list_entry *running = gmr_GetStageActiveEffects(editor.preset_stage, &count);
    // Only the first active effect is animated; an empty stage is still updated.
    if (count > 0) editor.AnimatePresetPreview(running[0].index);
    const double ms = pending * (double)editor.ms_per_update;
    gmr_UpdateStage(editor.preset_stage, ms);
    CountStageStep(editor.preset_stage_steps, editor.preset_step_ms, ms);
}

// Runs the interface once per due step and both stages along with it. A frame shorter than a step
// may have none due, and then DrawUI does not run at all. The order within a step matters: input,
// camera and effect position, stage updates, then the interface.
void RunUpdateSteps(Editor &editor, MainLoopState &state, const kiln_camera *camera, bool capture_wanted)
{
    kiln_TimerTickAt(&editor.update_timer, state.last_reading);
    // Read once before the loop, since consuming steps lowers what the timer has left; the first
    // step takes the whole count.
    uint32_t pending = kiln_TimerPendingUpdates(&editor.update_timer);
    while (kiln_TimerUpdateDue(&editor.update_timer)) {
        {
            kiln_cpu_zone_scope zone(editor.render_context, "Timer Tick");
            UpdateStepInput(editor);
        }
        // While a job loads a library the stages and the library wait; the interface goes on.
        if (!editor.file_job.library_loading.load()) {
            // A recording on the preview stage runs it itself; the interface leaves it alone.
            if (!editor.preview_stage_recording) AttachEffectToCamera(editor, camera);
            // Goes on during a recording, since it touches settings and not the stage.
            WriteCameraBack(editor);
            if (!editor.preview_stage_recording) PublishStageUpdate(editor, state, pending);
            PublishPresetStageUpdate(editor, pending);
        }
        editor.DrawUI();
        state.frame.update_steps += 1;
        // The backlog has been handed out: any further step in this frame redraws the interface
        // without advancing the preview again.
        pending = 0;
        // Fonts change between two interface passes, not inside one, because Dear ImGui needs its
        // font atlas unchanged while a frame is being built. The request is cleared first, so one
        // raised during the rebuild is kept for the next step.
        if (editor.rebuild_fonts_request) {
            editor.rebuild_fonts_request = false;
            editor.ApplyDpiFactor();
        }
        // Repeated after each interface pass with the value RightMouseButton decided for the whole
        // frame.
        editor.UpdateMouseCapture(capture_wanted);
        if (!ImGui::GetIO().MouseDown[ImGuiMouseButton_Left]) editor.node_pick_click = false;
        // This is what ends the loop; skipping it on some path would leave the step due forever.
        kiln_TimerConsumeUpdate(&editor.update_timer);
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Frame body
//-----------------------------------------------------------------------------

// W, A, S, D and the arrows move the camera while the right button holds it over the preview; with
// the free-draw tool on they pan in the drawing plane instead.
void MoveCameraByKeys(Editor &editor, kiln_camera *camera, float frame_seconds)
{
    // The speed comes from the library's camera record even when `camera` is the animation camera,
    // so without a record the keys do nothing.
    const gmr_preview_camera_settings *settings = LibraryCamera(editor);
    if (!settings || !editor.mouse_over_preview || !ImGui::GetIO().MouseDown[ImGuiMouseButton_Right]) return;
    // Scaled by frame time so the pace does not depend on the frame rate: a speed of 5 over a 0.02
    // s frame moves 0.1 units.
    const float distance = settings->preview_camera_speed * frame_seconds;
    // Takes focus from all Dear ImGui windows, so the movement keys do not also act on a focused
    // window.
    ImGui::SetWindowFocus(nullptr);
    if (editor.free_draw_active) {
        // Per plane: the axis and sign of W (S is its opposite), then of D (A is its opposite).
        struct PlaneKeys {
            int up_axis;
            float up_sign;
            int right_axis;
            float right_sign;
        };
        // Plane 0 moves W along +x and D along +z, plane 1 W along +y and D along +x, plane 2 W
        // along +y and D along -z. The axis numbers index x, y, z.
        static constexpr PlaneKeys kPlanes[3] = {{0, 1.0f, 2, 1.0f}, {1, 1.0f, 0, 1.0f}, {1, 1.0f, 2, -1.0f}};
        // The plane number indexes the table above, so a value past its three rows moves nothing.
        if (editor.free_draw_plane > 2) return;
        const PlaneKeys &plane = kPlanes[editor.free_draw_plane];
        // Indexing from x relies on y and z following it directly in kiln_vec3.
        float *position = &camera->position.x;
        if (IsKeyDown(Key_W)) position[plane.up_axis] += plane.up_sign * distance;
        if (IsKeyDown(Key_S)) position[plane.up_axis] -= plane.up_sign * distance;
        if (IsKeyDown(Key_D)) position[plane.right_axis] += plane.right_sign * distance;
        if (IsKeyDown(Key_A)) position[plane.right_axis] -= plane.right_sign * distance;
        return;
    }
    if (IsKeyDown(Key_W)) kiln_CameraMoveForward(camera, distance);
    if (IsKeyDown(Key_S)) kiln_CameraMoveBackward(camera, distance);
    if (IsKeyDown(Key_UpArrow)) kiln_CameraMoveUp(camera, distance);
    if (IsKeyDown(Key_DownArrow)) kiln_CameraMoveDown(camera, distance);
    if (IsKeyDown(Key_A)) kiln_CameraStrafeLeft(camera, distance);
    if (IsKeyDown(Key_D)) kiln_CameraStrafeRight(camera, distance);
}

// The layer is reset before it is filled, so particles of the last render do not add up with
// these. Frames that skip this call leave the layer as it was.
void RenderPreview(Editor &editor)
{
    if (kiln_layer *layer = LayerOf(editor.preview_render_set)) kiln_ResetLayer(layer);
    test_seams.render_particles(editor);
}

// A setting that is not in the table reads as off; the index test comes first, so the entry is
// fetched only for a name that exists.
bool SettingOn(Editor &editor, const char *name)
{
    if (editor.settings.get_index_by_name(name) == UINT32_MAX) return false;
    const gmr_data_entry *entry = editor.settings.get_by_name(name);
    return entry && entry->bool_value;
}

// Nothing is staged while a request may be replacing what the copies read, or a job loads a library.
void StageFrameInFlight(Editor &editor, float frame_ms)
{
    if (editor.ReadRequestSlot().code != request_none || editor.file_job.library_loading.load()) return;
    const uint32_t frame_in_flight = kiln_CurrentFIF(editor.render_context);
    if (editor.active_preview_tab == 1) {
        if (!test_seams.has_valid_selected_effect(editor)) return;
        gmr_animation_settings *settings = AnimationSettingsOf(editor.selected_effect);
        // With this flag bit set, the export tab neither moves its camera, nor advances its play
        // time, nor stages instances.
        if (!settings || (settings->animation_flags & 4u)) return;
        // One setting shows the mask at all times, the other only while a step's interface pass
        // reported an adjustment.
        editor.magenta_mask = SettingOn(editor, "animation_magenta_mask_always") ||
                              (editor.animation_adjusting && SettingOn(editor, "animation_magenta_mask"));
        editor.UpdateAnimationCamera();
        const gmr_sprite_data_info &recording = editor.animation_sprite_data.compressed_info;
        if (recording.frame_count > 0 && editor.animation_playing) {
            // Play time is in milliseconds and starts over at 0 past the end, dropping the excess:
            // with a length of 1000, 990 plus a 16 ms frame gives 0, not 6.
            settings->animation_play_time += frame_ms;
            if (settings->animation_play_time > recording.animation_length) settings->animation_play_time = 0.0f;
        }
        {
            kiln_cpu_zone_scope zone(editor.render_context, "Animation Instance Staging");
            StageAnimationInstances(editor, frame_in_flight);
        }
    } else if (editor.active_preview_tab == 2) {
        if (kiln_layer *layer = LayerOf(editor.preview_render_set)) {
            kiln_SetLayerIntensity(layer, 1.0f);
            kiln_SetLayerColor(layer, editor.background_color[0], editor.background_color[1], editor.background_color[2], 1.0f);
        }
        // Time moves before staging, so the instances copied are those of the new moment.
        AdvanceSpriteDataTime(editor, frame_ms);
        {
            kiln_cpu_zone_scope zone(editor.render_context, "Sprite Data Instance Staging");
            StageSpriteDataInstances(editor, frame_in_flight);
        }
    } else if (editor.active_preview_tab == 0 && editor.preview_camera_index != UINT32_MAX) {
        {
            kiln_cpu_zone_scope zone(editor.render_context, "Ribbon Staging Copy");
            test_seams.copy_ribbon_staging(editor, frame_in_flight);
        }
        test_seams.update_preview_camera(editor);
    }
}

} // namespace

// The preview's particles go to the renderer: every frame in the variable-step mode, only after
// an update step in the fixed modes.
void HandParticlesOver(Editor &editor, MainLoopState &state, float frame_ms)
{
    if (editor.preview_stage_recording) return;
    // With variable steps the advance and the render happen together, which is why
    // PublishStageUpdate skips this mode. A requested single step is as long as the frame and is
    // used up at once.
    if (editor.update_mode == 0) {
        if (PreviewPlaying(editor)) {
            AdvancePreviewStage(editor, state, frame_ms);
            RenderPreview(editor);
        } else if (editor.step_frame) {
            AdvancePreviewStage(editor, state, frame_ms);
            RenderPreview(editor);
            editor.step_frame = false;
        }
        return;
    }
    // Without a new step the layer still holds the last render, so nothing is done.
    if (!kiln_TimerUpdatedThisFrame(&editor.update_timer) || !editor.preview_stage_updated) return;
    if (PreviewPlaying(editor)) {
        RenderPreview(editor);
    } else if (editor.active_preview_tab == 0 &&
               (editor.step_frame || editor.refresh_frames > 0 || editor.refresh_once)) {
        RenderPreview(editor);
        // A refresh is followed by one stepped frame.
        editor.step_frame = editor.refresh_once;
        // A refresh therefore takes two updates: the first of 0 ms, then, through step_frame, one
        // of ms_per_update. On that second pass refresh_once is already false, so step_frame is
        // cleared too.
        editor.refresh_once = false;
        if (editor.refresh_frames > 0) editor.refresh_frames -= 1;
    }
    // Cleared even when neither branch rendered, so an update made before a tab change is not
    // shown later as if new.
    editor.preview_stage_updated = false;
}

// Advances and renders the preview without the interface: due steps are consumed with no DrawUI,
// while their whole time still goes to the stage in one update. Ticks with state.last_reading, so
// AdvanceFrameClocks has to run first.
void AdvancePreviewAlone(Editor &editor, MainLoopState &state, float frame_ms)
{
    kiln_TimerTickAt(&editor.update_timer, state.last_reading);
    const uint32_t pending = kiln_TimerPendingUpdates(&editor.update_timer);
    if (!editor.preview_stage_recording) PublishStageUpdate(editor, state, pending);
    while (kiln_TimerUpdateDue(&editor.update_timer)) kiln_TimerConsumeUpdate(&editor.update_timer);
    HandParticlesOver(editor, state, frame_ms);
}

void CountStageStep(uint64_t &steps, double &step_ms, double ms)
{
    // Written as a negation so that NaN is refused along with zero and negative lengths; step_ms
    // keeps the last length that passed time.
    if (!(ms > 0.0)) return;
    steps += 1;
    step_ms = ms;
}

float AdvanceFrameClocks(Editor &editor, MainLoopState &state)
{
    const int64_t now = state.clock.Read();
    // A clock that steps back gives an empty frame, not a wrapped one.
    const uint64_t elapsed = now > state.last_reading ? (uint64_t)(now - state.last_reading) : 0;
    const float frame_us = (float)elapsed;
    // Stored even when the clock went back, so the next frame is measured from the new reading and
    // not stuck at zero until the clock catches up.
    state.last_reading = now;
    editor.editor_tick_clock += frame_us;
    editor.animation_frame_clock += frame_us;
    state.second_accumulator += elapsed;
    state.frame_counter += 1;
    if (state.second_accumulator >= kFramesPerSecondWindowUs) {
        // The excess over the window carries into the next one. The published figure is the number
        // of frames that ended in the window, not an average of frame times.
        state.second_accumulator -= kFramesPerSecondWindowUs;
        editor.frames_per_second = state.frame_counter;
        state.frame_counter = 0;
    }
    return frame_us;
}

// The window's title carries the unsaved mark while the open library holds unsaved changes: set
// only when that changes, as the window system is asked to redraw the title each time.
void RefreshMainWindowTitle(Editor &editor)
{
    const bool unsaved = editor.current_library && editor.current_library->modified;
    if (unsaved == editor.window_title_unsaved) return;
    GLFWwindow *window = kiln_GetContextWindow(editor.render_context);
    // Leaves before the flag is stored, so the title is tried again on a later frame.
    if (!window) return;
    editor.window_title_unsaved = unsaved;
    glfwSetWindowTitle(window, MainWindowTitle(unsaved).c_str());
}

// One frame's work between kiln_BeginFrame and the frame graph: clocks, gizmos, mouse, due steps,
// then rendering and staging. Steps come before HandParticlesOver, which depends on their timer
// state and preview_stage_updated. A frame of 25000 us is 25 ms and 0.025 s in the units used
// below.
void RunFrameBody(Editor &editor, MainLoopState &state, float frame_us)
{
    const float frame_ms = frame_us / 1000.0f;
    const float frame_seconds = frame_us / 1000000.0f;
    // A file job loading a library: no library call from this thread until it completes.
    const bool loading = editor.file_job.library_loading.load();
    kiln_BeginCpuProfileZone(editor.render_context, "Update Editor");

    StepExportFrame(editor);
    EditorTick(editor);
    if (PreviewPlaying(editor) && !loading) {
        editor.preview_clock += frame_seconds;
        editor.autoplay_clock += frame_ms;
        editor.ApplyPreviewRestartRules();
    }
    // Chosen once, so mouse-look, the steps and the movement keys all act on the same camera even
    // if the interface switches tabs during this frame.
    kiln_camera *camera = editor.active_preview_tab == 1 ? &editor.animation_camera : &editor.preview_camera;

    if (!loading) {
        kiln_cpu_zone_scope zone(editor.render_context, "Gizmo & Widget Update");
        editor.UpdateEmitterHandleGizmo();
        editor.UpdatePathTranslateGizmo();
        editor.UpdatePathRotateGizmo();
        editor.UpdatePathScaleGizmo();
        editor.BuildGizmoOverlay();
        bool stroke = false;
        if (editor.free_draw_active && editor.edited_path_index >= 0) stroke = editor.UpdatePathFreeDraw(editor.GetEditedPath());
        // A free-draw stroke uses the mouse for itself; node selection is skipped then, so drawing
        // does not also pick nodes.
        if (!(editor.free_draw_active && stroke)) editor.UpdatePathNodeSelection();
    }

    const bool capture_wanted = RightMouseButton(editor, camera);
    editor.mouse_capture_wanted = capture_wanted;
    RunUpdateSteps(editor, state, camera, capture_wanted);

    kiln_TimerSetLerp(&editor.update_timer);
    {
        kiln_cpu_zone_scope zone(editor.render_context, "Upload Lookup Data");
        editor.UploadGpuGraphs();
    }
    kiln_TimerSetLerp(&editor.update_timer);
    // Read after RunUpdateSteps has consumed the due steps, so it relates to the time left over
    // since the last one.
    editor.update_lerp = (float)kiln_TimerLerp(&editor.update_timer);

    // While paused, the table keeps the values of the last running frame.
    if (!editor.preview_paused) {
        SetDebugValue(editor, "Updates", (float)state.frame.update_steps);
        SetDebugValue(editor, "Lerp", editor.update_lerp);
    }
    // The load may have completed in this frame's interface pass: read the flag again.
    const bool still_loading = editor.file_job.library_loading.load();
    if (!still_loading) {
        MoveCameraByKeys(editor, camera, frame_seconds);
        HandParticlesOver(editor, state, frame_ms);
        // Space typed into a text field must not drop the selection.
        if (IsKeyDown(Key_Space) && !ImGui::GetIO().WantTextInput) editor.DeselectAll();
    }
    // The preset stage moves only in update steps, so without one its layer is still current.
    if (!still_loading && editor.preset_preview_active && kiln_TimerUpdatedThisFrame(&editor.update_timer)) {
        if (kiln_layer *layer = LayerOf(editor.preset_render_set)) kiln_ResetLayer(layer);
        editor.UpdatePresetCamera();
        editor.RenderPresetParticles();
    }
    // Before the staging: the export's frame uses this frame's staging and uniforms, which the
    // staging then fills for the windows. Not while a request or a load may replace what it plays.
    if (!still_loading && editor.ReadRequestSlot().code == request_none) editor.StepAnimationExport();
    StageFrameInFlight(editor, frame_ms);

    RefreshMainWindowTitle(editor);
    editor.CountRequestFrame();
    kiln_EndCpuProfileZone(editor.render_context);
}

//-----------------------------------------------------------------------------
// [SECTION] The loop
//-----------------------------------------------------------------------------

void BeginMainLoop(Editor &editor, MainLoopState &state, LoopClock clock)
{
    state = MainLoopState{};
    state.clock = clock;
    state.last_reading = clock.Read();
    // The timer was made on the renderer's clock; from here on it is ticked with the loop's.
    kiln_timer &timer = editor.update_timer;
    // The two clocks need not share a zero point. Without this the first tick would take the gap
    // between them for elapsed time. The last update is set one tick back and the accumulators
    // emptied, so no backlog is carried in.
    timer.start_time = timer.current_time = (double)state.last_reading;
    timer.last_update_time = timer.current_time - timer.update_tick_time;
    timer.accumulator = timer.accumulator_before = 0.0;
}

bool RunMainLoopIteration(Editor &editor, MainLoopState &state)
{
    kiln_context *context = editor.render_context;
    // A fresh record per iteration; `begun` stays false when the renderer has no frame to give.
    state.frame = FrameRecord{};
    {
        kiln_cpu_zone_scope zone(context, "Poll Events");
        NoteButtonTimes();
        glfwPollEvents();
    }
    // Handling events can destroy the window, so this comes before anything that renders to it.
    if (MainWindowDestroyed()) {
        HandleMainWindowDestroyed(editor);
        return false;
    }
    // Clocks advance even if the frame does not begin. The editor's accumulators then keep that
    // time, and the update timer catches up from last_reading at its next tick.
    const float frame_us = AdvanceFrameClocks(editor, state);
    {
        kiln_cpu_zone_scope zone(context, "Update Device");
        kiln_FlushDeferredDestruction(editor.render_device);
    }
    if (kiln_BeginFrame(context)) {
        kiln_cpu_zone_scope frame_body(context, "Frame Body");
        state.frame.begun = true;
        RunFrameBody(editor, state, frame_us);
        kiln_frame_graph *graph = nullptr;
        {
            kiln_cpu_zone_scope zone(context, "ImGui Texture Upload");
            // Textures go up after the interface has run and before the graph that draws it is
            // built.
            kiln_UpdateImGuiTextures(&editor.imgui_renderer);
        }
        {
            kiln_cpu_zone_scope zone(context, "Build Frame Graph");
            graph = BuildMainFrameGraph(editor);
        }
        kiln_cpu_zone_scope zone(context, "End Frame (Submit)");
        kiln_EndFrame(context, graph);
        // The start has shown a whole frame: it no longer counts as one that ended before it.
        EndStartCheck(editor);
    }
    GLFWwindow *window = kiln_GetContextWindow(editor.render_context);
    // Asked again because the window may have gone during the frame body; its handle must not
    // reach GLFW after that.
    if (MainWindowDestroyed()) {
        HandleMainWindowDestroyed(editor);
        return false;
    }
    return window && !glfwWindowShouldClose(window);
}

void Editor::MainLoop()
{
    GLFWwindow *window = kiln_GetContextWindow(render_context);
    // Leaves before BeginMainLoop, so the update timer is untouched when there is nothing to run.
    if (!window || glfwWindowShouldClose(window)) return;
    MainLoopState state;
    BeginMainLoop(*this, state);
    // The condition does all the work; the loop ends when an iteration finds the window closing or
    // destroyed.
    while (RunMainLoopIteration(*this, state)) {
    }
}

} // namespace gmr_editor

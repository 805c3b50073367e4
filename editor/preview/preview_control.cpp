// Preview control: putting the selected effect back on the preview stage, carrying edits into
// its running states, and the rules that restart it while it plays.
//
// The running-state records are the particle library's own; this is the one editor file that
// reads them. Every write to what the stage simulates happens inside a StageEditGuard.
//
// Index
//   [SECTION] Running states
//   [SECTION] Restarting
//   [SECTION] After an edit
//   [SECTION] Refreshing running states
//   [SECTION] Paths and graph lookups
//   [SECTION] Finished effects and the restart rules

#include <algorithm>
#include <cmath>

#include <imgui.h>

#include "editor/graph/graph_row.h"
#include "editor/library_internals.h"

#include "editor/shell/editor.h"
#include "editor/shell/test_seams.h"
#include "editor/shell/stage_guard.h"

namespace gmr_editor {

namespace {

// One second of the autoplay clock, in milliseconds.
constexpr float kAutoplaySecondMs = 1000.0f;

// Particle-array flags whose change leaves a running state without arrays it would need: the
// noise arrays and the path states of a Path emitter.
constexpr uint32_t kLayoutFlags = gmr_emitter_state_simplex_noise | gmr_emitter_state_curl_noise |
                                  gmr_emitter_state_white_noise | gmr_emitter_state_value_noise;
// Every bit the library derives from the emitter; the rest of a running control word is the
// stage's own record of the run and survives a refresh.
constexpr uint32_t kDerivedControlBits =
    gmr_control_lifetime_uniform_size | gmr_control_single | gmr_control_no_edge_traversal | gmr_control_free_angle |
    gmr_control_edge_traversal | gmr_control_end_loop | gmr_control_end_kill | gmr_control_line_traversal |
    gmr_control_align_roll | gmr_control_billboard_3d | gmr_control_path_emission | gmr_control_path_rotation |
    gmr_control_wrap_single_sprite;
// The descriptor's block a stage copies into the head of each running emitter.
constexpr size_t kRunningBlockSize =
    offsetof(gmr_effect_descriptor, state_flags) + sizeof(uint32_t) - offsetof(gmr_effect_descriptor, loop_length);
static_assert(offsetof(gmr_ribbon_emitter_state, state_flags) + sizeof(uint32_t) - offsetof(gmr_ribbon_emitter_state, loop_length) ==
                  kRunningBlockSize,
              "a ribbon-emitter state holds the running block whole");
// Emission along a traversed line or path places particles relative to the emitter.
constexpr uint32_t kRelativePlacement = 0x2000;

// A running state belongs to an emitter when it runs the same properties record of the same library.
template <class State>
bool RunsEmitter(const State &state, const gmr_effect_descriptor *emitter)
{
    return state.emitter_properties == emitter->emitter_properties && state.library == emitter->library;
}

// Visits the running particle-emitter states of every active effect; stops when `visit` says so.
template <class Visit>
void ForEachEmitterState(gmr_stage *stage, Visit visit)
{
    const uint32_t list = stage->current_effect_list & 1;
    const gmr_vector<gmr_effect_list_entry> &effects = stage->effect_lists[list];
    for (uint32_t e = 0; e < effects.current_size; ++e) {
        const uint32_t effect = effects.data[e].index;
        if (effect >= stage->effect_states.current_size) continue;
        const gmr_vector<uint32_t> &emitters = stage->effect_states.data[effect].emitters[list];
        for (uint32_t i = 0; i < emitters.current_size; ++i) {
            const uint32_t index = emitters.data[i];
            if (index < stage->emitter_states.current_size && !visit(stage->emitter_states.data[index])) return;
        }
    }
}

// Visits the running ribbon-emitter states with their buckets; stops when `visit` says so.
template <class Visit>
void ForEachRibbonState(gmr_stage *stage, Visit visit)
{
    const uint32_t list = stage->current_effect_list & 1;
    for (gmr_ribbon_bucket &bucket : stage->ribbon_buckets.data) {
        const gmr_vector<uint32_t> &emitters = bucket.emitters[list];
        for (uint32_t i = 0; i < emitters.current_size; ++i) {
            const uint32_t index = emitters.data[i];
            if (index < stage->ribbon_emitter_states.current_size &&
                !visit(stage->ribbon_emitter_states.data[index], bucket))
                return;
        }
    }
}

float ImageFrameRate(const gmr_effect_descriptor *emitter)
{
    const gmr_emitter_properties *properties = gmr_GetEmitterProperties(emitter);
    if (!properties || !emitter->shape || !(emitter->shape->frame_count > 1.0f)) return 0.0f;
    return emitter->state_flags & gmr_state_image_animate ? properties->image_frame_rate : 0.0f;
}

gmr_effect_state *PlayingEffectState(gmr_stage *stage, uint32_t index)
{
    if (!stage || index >= stage->effect_states.current_size) return nullptr;
    return &stage->effect_states.data[index];
}

} // namespace

//-----------------------------------------------------------------------------
// [SECTION] Running states
//-----------------------------------------------------------------------------

float Editor::PreviewEffectTime() const
{
    if (!preview_stage || preview_stage_recording) return 0.0f;
    StageEditGuard guard(preview_stage);
    const gmr_effect_state *state = PlayingEffectState(preview_stage, playing_effect_index);
    return state && std::isfinite(state->age) ? state->age : 0.0f;
}

int32_t Editor::PlayingEffectMilliseconds()
{
    if (!preview_stage || preview_stage_recording) return 0;
    StageEditGuard guard(preview_stage);
    const gmr_effect_state *state = PlayingEffectState(preview_stage, playing_effect_index);
    return state ? (int32_t)state->current_time : 0;
}

float Editor::PreviewSecondsPerUpdate() const
{
    return preview_stage ? (float)(preview_stage->update_time / 1000.0) : 0.0f;
}

void Editor::SetPlayingEffectFollowsCamera(bool on)
{
    if (!preview_stage || DeferPreviewStageWork()) return;
    StageEditGuard guard(preview_stage);
    gmr_effect_state *state = PlayingEffectState(preview_stage, playing_effect_index);
    if (!state) return;
    if (on)
        state->run_flags |= (uint32_t)gmr_effect_run_follow_camera;
    else
        state->run_flags &= ~(uint32_t)gmr_effect_run_follow_camera;
}

gmr_preview_camera_settings *Editor::GetPreviewCameraSettings()
{
    if (HasValidSelectedEffect()) {
        gmr_effect_library *library = selected_effect->library;
        const uint32_t index = selected_effect->preview_camera_settings;
        if (!library || index >= library->preview_camera_settings.current_size) return nullptr;
        return &library->preview_camera_settings.data[index];
    }
    const gmr_effect_state *state = PlayingEffectState(preview_stage, playing_effect_index);
    gmr_effect_library *library = state ? state->library : nullptr;
    if (!library || !gmr_IsObjectKind(library, gmr_object_kind_effect_library)) return nullptr;
    if (preview_camera_index >= library->preview_camera_settings.current_size) return nullptr;
    return &library->preview_camera_settings.data[preview_camera_index];
}

gmr_emitter_state *Editor::FindPreviewEmitterState(const gmr_effect_descriptor *emitter)
{
    if (!IsLiveItem(emitter) || !PreviewStageActive()) return nullptr;
    gmr_emitter_state *found = nullptr;
    ForEachEmitterState(preview_stage, [&](gmr_emitter_state &state) {
        if (RunsEmitter(state, emitter)) found = &state;
        return !found;
    });
    return found;
}

gmr_ribbon_emitter_state *Editor::FindPreviewRibbonEmitterState(const gmr_effect_descriptor *ribbon)
{
    if (!IsLiveItem(ribbon) || !PreviewStageActive()) return nullptr;
    gmr_ribbon_emitter_state *found = nullptr;
    ForEachRibbonState(preview_stage, [&](gmr_ribbon_emitter_state &state, gmr_ribbon_bucket &) {
        if (RunsEmitter(state, ribbon)) found = &state;
        return !found;
    });
    return found;
}

void Editor::PlacePlayingEffect()
{
    if (!preview_stage || DeferPreviewStageWork()) return;
    StageEditGuard guard(preview_stage);
    gmr_effect_state *effect = PlayingEffectState(preview_stage, playing_effect_index);
    if (!effect) return;
    const gmr_preview_camera_settings *settings =
        HasValidSelectedEffect() ? gmr_GetPreviewCameraSettings(selected_effect) : nullptr;
    if (settings && settings->preview_attach_effect_to_camera)
        effect->run_flags |= gmr_effect_run_follow_camera;
    else
        effect->run_flags &= ~(uint32_t)gmr_effect_run_follow_camera;
    gmr_SetEffectPosition(preview_stage, playing_effect_index, effect_position);
    if (effect->run_flags & gmr_effect_run_fixed_transform) return;

    // A top-level effect's transform is a child transform under a frame at its position that
    // neither turns nor scales; the handle offset scales with the effect (1 before its first step).
    gmr_effect_state frame_state;
    memset((void *)&frame_state, 0, sizeof(frame_state));
    gmr_effect_state *frame = &frame_state;
    frame->rotation = gmr_quaternion{1.0f, 0.0f, 0.0f, 0.0f};
    frame->world_position = effect->position;
    const float scale = effect->global_values[gmr_global_overall_scale] > 0.0f
                            ? effect->global_values[gmr_global_overall_scale]
                            : 1.0f;
    frame->global_values[gmr_global_overall_scale] = effect->global_values[gmr_global_overall_scale];
    const gmr_effect_descriptor *descriptor = effect->descriptor;
    const gmr_vec3 handle = descriptor ? gmr_vec3{scale * descriptor->emitter_handle_x, scale * descriptor->emitter_handle_y,
                                                  scale * descriptor->emitter_handle_z}
                                       : gmr_vec3{0.0f, 0.0f, 0.0f};
    float out_scale = 0.0f;
    gmr__update_effect_transform(&effect->world_rotation, &effect->local_rotation, &out_scale, &effect->world_position,
                                 &effect->translation, &handle, &effect->rotation, frame);
    effect->captured_position = effect->world_position;
}

//-----------------------------------------------------------------------------
// [SECTION] Restarting
//-----------------------------------------------------------------------------

void Editor::RestartPreviewEffect(float start_ms)
{
    if (!preview_stage || DeferPreviewStageWork()) return;
    StageEditGuard guard(preview_stage);
    if (HasValidSelectedEmitter()) gmr_UpdateEmitterStateFlags(selected_emitter);
    if (!HasValidSelectedEffect()) return;
    if (!std::isfinite(start_ms)) start_ms = 0.0f;

    gmr_effect_descriptor *effect = selected_effect;
    effect_tree_count = gmr_CountEffectTree(effect, 0);
    gmr_ResetStage(preview_stage);
    if (resimulate_on_edit) gmr_SetStageSeed(preview_stage, preview_seed);
    // The stage simulates an effect's warm-up as it adds it: raised for the insertion, the
    // warm-up carries the effect to `start_ms`.
    const float warmup = effect->warmup_time;
    if (start_ms > 0.0f) effect->warmup_time = std::max(0.0f, warmup + start_ms - ms_per_update);
    // A reset stage gives the first effect added the slot it had: `playing_effect_index` holds.
    gmr_AddEffectToStage(preview_stage, effect);
    effect->warmup_time = warmup;

    preview_library = effect->library;
    PlacePlayingEffect();
    autoplay_elapsed = 0;
    autoplay_clock = 0.0f;
    if (start_ms > 0.0f) refresh_once = true;
}

//-----------------------------------------------------------------------------
// [SECTION] After an edit
//-----------------------------------------------------------------------------

namespace {

void RefreshSelectedInPlace(Editor &editor)
{
    if (editor.HasValidSelectedEmitter())
        editor.RefreshPreviewEmitter(editor.selected_emitter, !editor.resimulate_on_edit);
    else if (editor.HasValidSelectedRibbon())
        editor.RefreshPreviewRibbon(editor.selected_ribbon);
}

bool SelectedItemIsSingle(Editor &editor)
{
    const gmr_effect_descriptor *item = editor.HasValidSelectedEmitter()  ? editor.selected_emitter
                                        : editor.HasValidSelectedRibbon() ? editor.selected_ribbon
                                                                          : nullptr;
    return item && (item->state_flags & gmr_state_single);
}

void AskForGpuGraphUpload(Editor &editor) { editor.gpu_graph_upload_flags[0] = editor.gpu_graph_upload_flags[1] = 1; }

} // namespace

void Editor::UpdatePreviewAfterEdit(int32_t mode)
{
    if (!PreviewStageActive()) return;
    const float t = resimulate_on_edit ? PreviewEffectTime() : 0.0f;
    if (HasValidSelectedEmitter()) {
        StageEditGuard guard(preview_stage);
        gmr_UpdateEmitterStateFlags(selected_emitter);
    }
    switch (mode) {
    case graph_preview_refresh:
    case graph_preview_refresh_also: RefreshSelectedInPlace(*this); break;
    case graph_preview_refresh_held:
        RefreshSelectedInPlace(*this);
        refresh_frames = preview_paused ? 3 : 0;
        break;
    case graph_preview_restart: RestartPreviewEffect(t); break;
    case graph_preview_restart_if_stale:
        // A single-shot emitter has spent its particles, and a paused picture would not move:
        // both need the effect run again to show the edit.
        if (SelectedItemIsSingle(*this) || preview_paused)
            RestartPreviewEffect(t);
        else
            RefreshSelectedInPlace(*this);
        break;
    default: break;
    }
}

void Editor::UpdatePreviewAfterGraphEdit(gmr_graph *graph)
{
    if (!graph) return;
    StageEditGuard guard(preview_stage);
    if (graph->nodes.size() > 0) {
        gmr_graph_node *first = &graph->nodes[0];
        float frame = first->frame, value = first->value;
        gmr_MoveGraphNode(graph, first, &frame, &value);
        if (graph->flags & 4) gmr_UpdateGraphNodeNeighbours(graph, &graph->nodes[0]);
    }
    if (!gmr_IsOvertimeGraph(graph) && !gmr_IsFactorGraph(graph) && !gmr_IsOverlengthGraph(graph) &&
        graph->type != gmr_graph_force_wave) {
        if (graph->type != gmr_graph_base_life && graph->type != gmr_graph_variation_life) return;
        if (HasValidSelectedEmitter()) {
            gmr_UpdateEmitterMaxLife(selected_emitter);
            UpdatePreviewEmitterMaxLife(selected_emitter);
            gmr_UpdateEmitterGPUGraphs(selected_emitter);
            AskForGpuGraphUpload(*this);
        } else if (HasValidSelectedRibbon()) {
            gmr_UpdateEmitterGPUGraphs(selected_ribbon);
            AskForGpuGraphUpload(*this);
        }
        return;
    }
    gmr_CompileOvertimeGraph(graph);
    if (!selected_effect) return;
    if (HasValidSelectedEmitter()) {
        AskForGpuGraphUpload(*this);
        gmr_UpdateEmitterGPUGraphs(selected_emitter);
        if (graph->type == gmr_graph_factor_life) {
            gmr_UpdateEmitterMaxLife(selected_emitter);
            UpdatePreviewEmitterMaxLife(selected_emitter);
        }
        RefreshPreviewEmitter(selected_emitter, !resimulate_on_edit);
    } else if (HasValidSelectedRibbon()) {
        gmr_UpdateEmitterGPUGraphs(selected_ribbon);
        if (selected_ribbon->type == gmr_descriptor_ribbon_emitter) {
            if (const gmr_emitter_path *path = gmr_GetEmitterPath(selected_ribbon)) {
                UpdatePreviewForPath(path);
                if (const gmr_emitter_path *morph = LibraryPath(selected_ribbon->library, selected_ribbon->second_path_index))
                    UpdatePreviewForPath(morph);
            }
        }
        AskForGpuGraphUpload(*this);
    }
}

bool Editor::OnPropertyEdited(int32_t mode, int32_t trigger, gmr_graph *graph)
{
    switch (trigger) {
    case graph_commit_on_change:
        if (!ImGui::IsItemEdited()) return false;
        break;
    case graph_commit_on_release:
        if (!ImGui::IsItemDeactivatedAfterEdit()) return false;
        [[fallthrough]];
    case graph_commit_always:
        if (HasValidSelectedEffect()) {
            StageEditGuard guard(preview_stage);
            gmr_UpdateChildEmitterStates(selected_effect);
        }
        break;
    default: return false;
    }
    UpdatePreviewAfterGraphEdit(graph);
    UpdatePreviewAfterEdit(mode);
    // The Insights text describes the item the rows edit: the next frame writes it again.
    if (HasValidTreeSelection())
        if (ItemEditorState *edited = FindItemState(gmr_GetUserData(tree_selection))) edited->insights_stale = true;
    if (current_library) current_library->modified = 1;
    UpdateLibraryTabTitle();
    return true;
}

//-----------------------------------------------------------------------------
// [SECTION] Refreshing running states
//-----------------------------------------------------------------------------

void Editor::RefreshPreviewEmitter(gmr_effect_descriptor *emitter, bool restart_allowed)
{
    if (!IsLiveItem(emitter) || !PreviewStageActive()) return;
    StageEditGuard guard(preview_stage);
    gmr_UpdateEmitterStateFlags(emitter);
    // The running control word is the library's, as a new state would get it.
    gmr_UpdateEmitterControlFlags(emitter);

    // A state whose arrays no longer match the emitter cannot take the new flags: the next
    // step would touch arrays it does not have. Such a change runs the effect afresh.
    const uint32_t flags = emitter->emitter_state_flags;
    bool fits = true;
    ForEachEmitterState(preview_stage, [&](gmr_emitter_state &state) {
        if (!RunsEmitter(state, emitter)) return true;
        const uint32_t old = state.emitter_state_flags;
        fits = !((old ^ flags) & kLayoutFlags) && !((flags & gmr_emitter_state_path) && !(old & gmr_emitter_state_path));
        return fits;
    });
    if (!fits) {
        // Without a restart allowed the preview keeps its time: it is simulated again up to it,
        // with the seed it ran on.
        if (!restart_allowed) gmr_SetStageSeed(preview_stage, preview_seed);
        RestartPreviewEffect(restart_allowed ? 0.0f : PreviewEffectTime());
        return;
    }

    const float frame_rate = ImageFrameRate(emitter);
    ForEachEmitterState(preview_stage, [&](gmr_emitter_state &state) {
        if (!RunsEmitter(state, emitter)) return true;
        state.emitter_state_flags = emitter->emitter_state_flags;
        state.property_flags = emitter->property_flags;
        state.state_flags = emitter->state_flags;
        state.angle_offset_pitch = emitter->angle_offset_pitch;
        state.angle_offset_yaw = emitter->angle_offset_yaw;
        state.angle_offset = emitter->angle_offset;
        state.control_flags = emitter->control_flags | (state.control_flags & ~kDerivedControlBits);
        if ((state.control_flags | state.emitter_state_flags) & kRelativePlacement)
            state.state_flags |= gmr_state_relative_position;
        state.image_frame_rate = frame_rate;
        state.image_end_frame = emitter->image_end_frame;
        return true;
    });

    if (preview_paused) {
        // The paused picture shows the edit: a zero-length step, and the sprites handed over again.
        // It counts as no step: its sprites keep their links into the step before.
        gmr_UpdateStage(preview_stage, 0.0);
        StageEditGuard stepped(preview_stage);
        if (kiln_layer *layer = (kiln_layer *)kiln_ResolveHandleIfSet(preview_render_set.layer)) kiln_ResetLayer(layer);
        test_seams.render_particles(*this);
    }
}

void Editor::RefreshPreviewRibbon(gmr_effect_descriptor *ribbon)
{
    if (!IsLiveItem(ribbon) || !PreviewStageActive()) return;
    StageEditGuard guard(preview_stage);
    const float frame_rate = ImageFrameRate(ribbon);
    ForEachRibbonState(preview_stage, [&](gmr_ribbon_emitter_state &state, gmr_ribbon_bucket &) {
        if (!RunsEmitter(state, ribbon)) return true;
        // The copied block as a new state gets it; the words the stage filled in keep their values.
        const uint32_t gpu_group = state.gpu_group;
        const uint64_t paired_key = state.paired_key;
        const uint32_t path_index = state.path_index, second_path_index = state.second_path_index;
        memcpy((void *)&state.loop_length, &ribbon->loop_length, kRunningBlockSize);
        state.gpu_group = gpu_group;
        state.paired_key = paired_key;
        // The bucket's path points were laid out for these paths.
        state.path_index = path_index;
        state.second_path_index = second_path_index;
        state.ribbon_flags = (uint8_t)ribbon->ribbon_flags;
        state.image_frame_rate = frame_rate;
        state.image_end_frame = ribbon->image_end_frame;
        return true;
    });
}

void Editor::RefreshSelectedEffectPreview()
{
    if (!HasValidSelectedEffect()) return;
    if (isolate_selected && HasValidSelectedEmitter())
        gmr_IsolateChild(selected_effect, selected_emitter);
    else if (isolate_selected && HasValidSelectedRibbon())
        gmr_IsolateChild(selected_effect, selected_ribbon);
    else
        gmr_ClearIsolation(selected_effect);
    RefreshEffectChildren(selected_effect);
}

void Editor::RefreshEffectChildren(gmr_effect_descriptor *effect)
{
    if (!IsLiveItem(effect)) return;
    for (gmr_effect_descriptor *child : effect->children) {
        if (!IsLiveItem(child)) continue;
        if (child->type == gmr_descriptor_particle_emitter)
            RefreshPreviewEmitter(child, !resimulate_on_edit);
        else
            RefreshPreviewRibbon(child);
    }
}

void Editor::UpdatePreviewEmitterMaxLife(gmr_effect_descriptor *emitter)
{
    if (!preview_stage) return;
    StageEditGuard guard(preview_stage);
    if (gmr_emitter_state *state = FindPreviewEmitterState(emitter)) state->max_life = emitter->max_life;
}

//-----------------------------------------------------------------------------
// [SECTION] Paths and graph lookups
//-----------------------------------------------------------------------------

namespace {

// The item that owns `graph`: the graph slot showing it, else the selected emitter or ribbon.
gmr_effect_descriptor *GraphOwner(Editor &editor, const gmr_graph *graph)
{
    for (GraphEditorSlot &slot : editor.graph_slots) {
        if (!IsLiveItem(slot.owner)) continue;
        for (uint32_t i = 0; i < slot.graph_count && i < kGraphSlotGraphs; ++i)
            if (slot.graphs[i].type < kNoGraphType && gmr_GetGraphById(editor.current_library, &slot.graphs[i]) == graph)
                return slot.owner;
    }
    if (editor.HasValidSelectedEmitter()) return editor.selected_emitter;
    if (editor.HasValidSelectedRibbon()) return editor.selected_ribbon;
    return nullptr;
}

} // namespace

void Editor::RebuildGraphLookups(gmr_graph *graph)
{
    if (!graph || !gmr_IsColorGraph(graph->type)) return;
    RefreshItemColorRamp(GraphOwner(*this, graph));
}

void Editor::AfterPathEdit(GraphEditorSlot *slot, gmr_emitter_path *path, bool force)
{
    if (slot && IsLiveItem(slot->owner) && gmr_IsGPUGraphRange(slot->graph_type)) {
        gmr_effect_descriptor *owner = slot->owner;
        AskForGpuGraphUpload(*this);
        {
            StageEditGuard guard(preview_stage);
            gmr_UpdateEmitterGPUGraphs(owner);
        }
        if (!path) {
            if (owner->type == gmr_descriptor_ribbon_emitter && gmr_GetEmitterPath(owner)) RefreshSelectedItemPaths();
            return;
        }
    }
    // The path rows come without a slot: their path is rebuilt all the same.
    if (path && (ImGui::IsItemEdited() || force)) test_seams.rebuild_path_and_preview(*this, path);
}

void Editor::UpdatePreviewForPath(const gmr_emitter_path *path)
{
    if (!path || !preview_stage) return;
    StageEditGuard guard(preview_stage);
    if (!PreviewStageActive() || !HasValidSelectedRibbon()) return;
    gmr_effect_descriptor *ribbon = selected_ribbon;
    const gmr_emitter_path *morph = LibraryPath(ribbon->library, ribbon->second_path_index);
    ForEachRibbonState(preview_stage, [&](gmr_ribbon_emitter_state &state, gmr_ribbon_bucket &) {
        if (!RunsEmitter(state, ribbon)) return true;
        const uint32_t offset = path == morph ? state.morph_path_point_start : state.path_point_start;
        if (offset == gmr_INVALID) return false;
        const uint32_t bucket_index = preview_stage->ribbon_buckets.get_index(state.bucket_key);
        if (bucket_index == gmr_INVALID) return false;
        gmr_ribbon_bucket &bucket = preview_stage->ribbon_buckets.data.data[bucket_index];
        if ((uint64_t)offset + state.path_point_count <= bucket.path_points.current_size)
            gmr_BuildPathPoints(path, (gmr_vec4 *)(bucket.path_points.data + offset), state.path_point_count);
        return false;
    });
}

void Editor::RefreshSelectedItemPaths()
{
    if (!selected_effect || !HasValidSelectedRibbon()) return;
    if (const gmr_emitter_path *path = gmr_GetEmitterPath(selected_ribbon)) UpdatePreviewForPath(path);
    if (const gmr_emitter_path *morph = LibraryPath(selected_ribbon->library, selected_ribbon->second_path_index))
        UpdatePreviewForPath(morph);
}

//-----------------------------------------------------------------------------
// [SECTION] Finished effects and the restart rules
//-----------------------------------------------------------------------------

bool HasEffectFinished(gmr_stage *stage, uint32_t effect_index)
{
    if (!stage) return false;
    StageEditGuard guard(stage);
    const gmr_effect_state *effect = PlayingEffectState(stage, effect_index);
    if (!effect) return false;
    const float age = effect->age;
    bool alive = false;
    ForEachEmitterState(stage, [&](gmr_emitter_state &state) {
        const bool has_particles = state.particle_bank < stage->particle_bank_buffers.current_size &&
                                   stage->particle_bank_buffers.data[state.particle_bank].current_size > 0;
        alive = has_particles || state.delay_spawning >= age;
        return !alive;
    });
    if (alive) return false;
    for (const gmr_ribbon_bucket &bucket : stage->ribbon_buckets.data)
        if (bucket.live_segments > 0) return false;
    if (age <= 1000.0f) return false;

    const gmr_effect_descriptor *descriptor = effect->descriptor;
    if (!IsLiveItem(descriptor)) return false;
    // The time the effect's emitters keep spawning, one after another.
    float a = 0.0f;
    for (uint32_t c = 0; c < descriptor->children.current_size; ++c) {
        const gmr_effect_descriptor *child = descriptor->children.data[c];
        if (!IsLiveItem(child)) continue;
        const float d = child->delay_spawning + 100.0f;
        if (age <= d) return false;
        if (!(child->state_flags & gmr_state_single)) {
            const uint32_t set = child->type == gmr_descriptor_ribbon_emitter ? gmr_graph_set_ribbon : gmr_graph_set_emitter;
            const uint32_t base_slot = gmr__graph_slot(gmr_graph_base_amount, set);
            const uint32_t variation_slot = gmr__graph_slot(gmr_graph_variation_amount, set);
            if (base_slot != gmr_INVALID)
                if (const gmr_graph *graph = gmr_GetAttributeGraph(child, base_slot)) a = std::max(a, gmr_GetGraphLastValue(graph));
            if (variation_slot != gmr_INVALID)
                if (const gmr_graph *graph = gmr_GetAttributeGraph(child, variation_slot))
                    a = std::max(a, gmr_GetGraphLastValue(graph));
        }
        a += d;
    }
    return a < age;
}

void Editor::ApplyPreviewRestartRules()
{
    const ItemEditorState *loop = HasValidSelectedEffect() ? FindItemState(gmr_GetUserData(selected_effect)) : nullptr;
    const float loop_start = loop ? loop->loop_start_time : 0.0f;

    if (autoplay_seconds == -1 && selected_effect && PreviewStageActive() &&
        HasEffectFinished(preview_stage, playing_effect_index))
        RestartPreviewEffect(resimulate_on_edit ? loop_start : 0.0f);

    while (autoplay_clock >= kAutoplaySecondMs) {
        autoplay_clock -= kAutoplaySecondMs;
        if (autoplay_seconds > 0) {
            autoplay_elapsed += 1;
            if (autoplay_elapsed >= autoplay_seconds) {
                autoplay_elapsed = 0;
                RestartPreviewEffect(0.0f);
            }
        }
        if (trail_mode_timeout > 0) trail_mode_timeout -= 1;
    }

    if (resimulate_on_edit && selected_effect) {
        float limit = effect_duration;
        if (!(limit > 0.0f)) limit = autoplay_seconds > 0 ? (float)autoplay_seconds * 1000.0f : 5000.0f;
        const float loop_end = loop ? loop->loop_end_time : 0.0f;
        if (preview_time > limit || (loop_end != 0.0f && preview_time > loop_end)) RestartPreviewEffect(loop_start);
    }
}

} // namespace gmr_editor

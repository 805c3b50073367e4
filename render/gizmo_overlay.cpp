// The preview overlay, rebuilt every frame into the frame's mapped widget buffers: the effect and
// emitter handles, the emitter's area outline, the edited path with its partner, guides, node
// markers and path gizmo, and the bounds of played-back sprite data.
//
//   [SECTION] Helpers
//   [SECTION] Path display copies
//   [SECTION] Build
//   [SECTION] Path overlay

#include <algorithm>
#include <cmath>

#include "editor/shell/editor.h"
#include "editor/shell/stage_guard.h"
#include "editor/library_internals.h"
#include "render/gizmo_geometry.h"
#include "render/path_node_transform.h"
#include "render/preview_camera.h"

namespace gmr_editor {

namespace {

//-----------------------------------------------------------------------------
// [SECTION] Helpers
//-----------------------------------------------------------------------------

constexpr uint32_t kPathLineColor = 0xC8FFC864;
// The path colours from here to the extrusion guide share one blue-green-red value and differ only
// in the top alpha byte: C8 for the curve, 64, 50 and 3C for the fainter parts. Changing the hue
// of one means changing it in all of them and in the interior node colour.
constexpr uint32_t kPathRangePreviewColor = 0x64FFC864;
constexpr uint32_t kPartnerPathColor = 0x50FFC864;
constexpr uint32_t kExtrusionGuideColor = 0x3CFFC864;
constexpr uint32_t kPathGhostColor = 0xC8FFFFFF;
constexpr uint32_t kInteriorNodeColor = 0xFFFFC864;
constexpr uint32_t kEndNodeColor = 0xFFFFFFFF;
constexpr uint32_t kSelectedNodeColor = 0xFF32B4FF;
constexpr uint32_t kHoveredNodeColor = 0xFF50DCFF;
constexpr uint32_t kSideRingActiveColor = 0xFF50F0FF;
constexpr uint32_t kSideRingHoveredColor = 0xFF32DCFF;
constexpr uint32_t kStartSideColor = 0xFF3282E6;
constexpr uint32_t kEndSideColor = 0xFFE6A032;
// The upper limit; SegmentsPerSpan lowers it when a long path would take too much of the line
// list.
constexpr uint32_t kSegmentsPerSpan = 10;

gmr_vec3 Add3(gmr_vec3 a, gmr_vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
gmr_vec3 Sub3(gmr_vec3 a, gmr_vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
gmr_vec3 Scale3(gmr_vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float Length3(gmr_vec3 a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }
float Distance3(gmr_vec3 a, gmr_vec3 b) { return Length3(Sub3(a, b)); }
// Callers test computed positions with this before appending, so that a NaN or an infinity from a
// graph, a node or a running state drops the shape instead of reaching the mapped buffer.
bool Finite3(gmr_vec3 a) { return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z); }
// There is no bounds check here: i must already lie below the node count of the arrays passed in.
gmr_vec3 NodeAt(const gmr_path_node_arrays &nodes, int32_t i) { return {nodes.x[i], nodes.y[i], nodes.z[i]}; }

gmr_vec3 CameraPosition(const Editor &editor)
{
    return {editor.preview_camera.position.x, editor.preview_camera.position.y, editor.preview_camera.position.z};
}

// Null is accepted and gives false, so callers can pass a selection that may be empty.
bool IsEmitterKind(const gmr_effect_descriptor *item)
{
    return item && (item->type == gmr_descriptor_particle_emitter || item->type == gmr_descriptor_ribbon_emitter);
}

// The item's graph of `type` in its property set (the global set for an effect) or transform set.
const gmr_graph *ItemGraph(const gmr_effect_descriptor *item, uint32_t type)
{
    if (!item) return nullptr;
    // The transform graph types are recognised by their place in the enum: a type at or after the
    // roll graph is looked up in the transform set, whatever kind of item it is. A new type must
    // keep that order.
    if (type >= gmr_graph_transform_roll) return gmr_GetTransformGraph(item, gmr__graph_slot(type, 3));
    // Anything that is neither a particle nor a ribbon emitter is looked up in the global set.
    const uint32_t kind = item->type == gmr_descriptor_particle_emitter ? gmr_graph_set_emitter
                          : item->type == gmr_descriptor_ribbon_emitter ? gmr_graph_set_ribbon
                                                                        : gmr_graph_set_global;
    const uint32_t slot = gmr__graph_slot(type, kind);
    // A type that the item's set does not hold ends as null, which FirstValue turns into its
    // fallback and the area outline into 0 or 1.
    return slot == gmr_INVALID ? nullptr : gmr_GetAttributeGraph(item, slot);
}

// The fallback is used only when there is no graph. A graph that exists but starts at 0 still
// returns its own 0.
float FirstValue(const gmr_effect_descriptor *item, uint32_t type, float fallback = 0.0f)
{
    const gmr_graph *graph = ItemGraph(item, type);
    return graph ? gmr_GetGraphFirstValue(graph) : fallback;
}

// The item's own turn from the first values of its transform graphs.
gmr_quaternion ItemRotation(const gmr_effect_descriptor *item)
{
    return gmr_QuaternionFromEuler(FirstValue(item, gmr_graph_transform_pitch), FirstValue(item, gmr_graph_transform_yaw),
                                   FirstValue(item, gmr_graph_transform_roll));
}

gmr_quaternion EmitterWorldRotation(const gmr_effect_descriptor *emitter, const gmr_effect_descriptor *effect)
{
    // The order of the factors matters, since quaternion products do not commute. The outline and
    // the path placement both come through here, so the two stay turned alike.
    return gmr_QuaternionMultiply(ItemRotation(emitter), ItemRotation(effect));
}

// The running states of the preview stage the overlay reads; only once its update has ended and
// while no recording holds the stage (the wait does not cover a recording's own thread).
struct PreviewStates {
    // Null means that the stage may not be read now. The lookups below then return null, and
    // callers fall back to the values stored in the descriptors.
    gmr_stage *stage = nullptr;

    gmr_effect_state *FirstActiveEffect() const
    {
        if (!stage) return nullptr;
        uint32_t count = 0;
        gmr_effect_list_entry *active = gmr_GetStageActiveEffects(stage, &count);
        // The list holds indices into the state array, so the index is checked against the current
        // size before a pointer into that array is formed.
        if (!active || count == 0 || active[0].index >= stage->effect_states.current_size) return nullptr;
        return &stage->effect_states.data[active[0].index];
    }

    // The running state of a particle emitter in an active effect; null when it does not run.
    gmr_emitter_state *EmitterState(const gmr_effect_descriptor *emitter) const
    {
        if (!stage || !emitter || emitter->type != gmr_descriptor_particle_emitter) return nullptr;
        // The low bit picks one of two lists. The same bit must index both the effect list and
        // each effect's emitter list, or the two would come from different updates.
        const uint32_t list = stage->current_effect_list & 1;
        for (const gmr_effect_list_entry &entry : stage->effect_lists[list]) {
            if (entry.index >= stage->effect_states.current_size) continue;
            for (uint32_t index : stage->effect_states.data[entry.index].emitters[list]) {
                if (index >= stage->emitter_states.current_size) continue;
                gmr_emitter_state &state = stage->emitter_states.data[index];
                // The descriptor and its library must both match. If the emitter runs more than
                // once, the first state in list order is the one returned, and the overlay follows
                // that one.
                if (state.descriptor == emitter && state.library == emitter->library) return &state;
            }
        }
        return nullptr;
    }

    // The same for a ribbon emitter, listed by its bucket.
    gmr_ribbon_emitter_state *RibbonState(const gmr_effect_descriptor *ribbon) const
    {
        if (!stage || !ribbon || ribbon->type != gmr_descriptor_ribbon_emitter) return nullptr;
        const uint32_t list = stage->current_effect_list & 1;
        // Ribbon emitters are found through the buckets rather than through the active effects,
        // but the list bit and the match on descriptor and library work as for particle emitters.
        for (gmr_ribbon_bucket &bucket : stage->ribbon_buckets.data) {
            for (uint32_t index : bucket.emitters[list]) {
                if (index >= stage->ribbon_emitter_states.current_size) continue;
                gmr_ribbon_emitter_state &state = stage->ribbon_emitter_states.data[index];
                if (state.descriptor == ribbon && state.library == ribbon->library) return &state;
            }
        }
        return nullptr;
    }
};

// Ten segments a span while the path's curves take at most half the line list; a longer path gets
// fewer, down to one a span, so that its partner and guides never crowd the edited curve out of
// the list. `curves` counts the curves of the edited path's length (curve, ghost, guide sides).
uint32_t SegmentsPerSpan(const GizmoLines &lines, int32_t count, int32_t partner_count, uint32_t curves)
{
    // With 8192 lines the budget is 4096. A path of 203 nodes drawn as 3 curves, with a partner of
    // 103 nodes, has 200 * 3 + 100 = 700 spans; ten segments each would need 7000 lines, so the
    // result is 4096 / 700 = 5. The sum is 64-bit so that long paths cannot overflow it.
    const uint64_t spans = (uint64_t)std::max(count - 3, 0) * curves + (uint64_t)std::max(partner_count - 3, 0);
    const uint64_t budget = lines.capacity / 2;
    if (spans == 0 || spans * kSegmentsPerSpan <= budget) return kSegmentsPerSpan;
    // When there are more spans than budget the division gives 0, and the maximum raises it to 1
    // so that the curve is still drawn, even if it then takes more than half the list.
    return (uint32_t)std::max<uint64_t>(1, budget / spans);
}

PreviewStates ReadablePreviewStates(Editor &editor)
{
    PreviewStates states;
    // The tests come before the guard is made: with no stage, or one held by a recording, the
    // function returns a null stage without waiting.
    if (!editor.preview_stage || editor.preview_stage_recording || gmr_IsStageHeld(editor.preview_stage)) return states;
    StageEditGuard guard(editor.preview_stage);
    states.stage = editor.preview_stage;
    return states;
}

// Index i of the display order is stored at n - 1 - i in a reversed path.
int32_t StoredIndex(const gmr_emitter_path *path, int32_t count, int32_t i)
{
    // In a reversed path of 6 nodes, display index 0 is stored at 5 and display index 5 at 0. The
    // mapping is its own inverse, so it also turns a stored index back into a display index.
    return (path->path_flags & gmr_path_reverse_direction) ? count - 1 - i : i;
}

} // namespace

//-----------------------------------------------------------------------------
// [SECTION] Path display copies
//-----------------------------------------------------------------------------

void PathDisplayRotation(gmr_quaternion *out, const gmr_emitter_path *path)
{
    const float pitch = path->path_rotation_pitch, yaw = path->path_rotation_yaw;
    *out = {1.0f, 0.0f, 0.0f, 0.0f};
    // Leaves the identity set above in place, so an unrotated path is not disturbed by the
    // rounding of the steps below.
    if (pitch == 0.0f && yaw == 0.0f) return;
    if (path->path_flags & gmr_path_rotation_range_yaw_only) {
        // The product of a yaw about Y and a pitch about X, pitch applied first, written out with
        // w as the first component. Two unit turns multiply to a unit turn, so this branch needs
        // no normalising. A yaw of a quarter turn alone gives about {0.707, 0, 0.707, 0}.
        const float cp = std::cos(pitch * 0.5f), sp = std::sin(pitch * 0.5f);
        const float cy = std::cos(yaw * 0.5f), sy = std::sin(yaw * 0.5f);
        *out = {cp * cy, sp * cy, cp * sy, -sp * sy};
        return;
    }
    // The shortest turn of the path's up axis onto the direction the two angles point.
    const float c = pitch - 1.5708f;
    gmr_vec3 axis{std::cos(yaw) * std::cos(c), 0.0f, -std::sin(yaw) * std::cos(c)};
    const float axis_length = Length3(axis);
    // The axis shrinks to nothing as the target nears straight up or straight down, where its
    // direction is undefined. It is then left unscaled rather than divided by almost 0.
    if (axis_length > 1e-6f) axis = Scale3(axis, 1.0f / axis_length);
    // The clamp keeps a cosine that rounding has pushed past 1 from turning acos into NaN.
    const float angle = std::acos(std::clamp(-std::sin(c), -1.0f, 1.0f));
    const float s = std::sin(angle * 0.5f);
    gmr_quaternion q{std::cos(angle * 0.5f), axis.x * s, axis.y * s, axis.z * s};
    const float length = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
    // An axis left unscaled above gives a quaternion shorter than 1, so the length is restored
    // here before it is used to rotate nodes.
    if (length > 1e-6f) q = {q.w / length, q.x / length, q.y / length, q.z / length};
    *out = q;
}

uint32_t CopyPathNodesForDisplay(const gmr_emitter_path *path, bool transform, gmr_vec3 scale,
                                 gmr_vec3 emitter_position, gmr_quaternion path_rotation,
                                 gmr_quaternion emitter_rotation, const gmr_path_node_arrays &out)
{
    const int32_t count = (int32_t)gmr__path_usable_nodes(path);
    // The origin is left at zero on purpose: callers add it when they draw, as the curve's offset
    // or in shown_node. Setting it here would move the path by the effect position twice.
    const PathGuideTransform placement{scale, emitter_position, path_rotation, emitter_rotation, transform, {0, 0, 0}};
    for (int32_t i = 0; i < count; ++i) {
        const gmr_vec3 p = PathGuidePoint(NodeAt(path->nodes, StoredIndex(path, count, i)), placement);
        out.x[i] = p.x;
        out.y[i] = p.y;
        out.z[i] = p.z;
    }
    return (uint32_t)count;
}

//-----------------------------------------------------------------------------
// [SECTION] Build
//-----------------------------------------------------------------------------

void Editor::BuildGizmoOverlay()
{
    if (!preview_view_visible && !sprite_data_view_visible) {
        // The counts are members that outlive the frame, so they are cleared here; otherwise the
        // last visible frame's geometry would still be counted.
        widget_vertex_count = widget_index_count = mesh_instance_count = line_count = 0;
        return;
    }
    // Selects one of the two buffers of each kind by the low bit of the current frame; without a
    // render context it is the first.
    const uint32_t frame = render_context ? kiln_CurrentFIF(render_context) & 1u : 0u;
    // A missing buffer gives a list of no room: everything appended to it is dropped.
    auto bind = [](kiln_buffer *buffer, uint32_t element_size, auto **data, uint32_t *capacity) {
        *data = buffer ? (std::remove_reference_t<decltype(**data)> *)kiln_BufferData(buffer) : nullptr;
        *capacity = *data ? (uint32_t)std::min<uint64_t>(kiln_BufferSize(buffer) / element_size, UINT32_MAX) : 0;
    };
    GizmoMesh mesh;
    GizmoPoints points;
    GizmoLines lines;
    // Capacities are counted in elements, not bytes: a buffer of 160 bytes holds 10 vertices of 16
    // bytes. The element size passed must match the list's own type.
    bind(widget_vertex_buffers[frame], sizeof(GizmoVertex), &mesh.vertices, &mesh.vertex_capacity);
    bind(widget_index_buffers[frame], sizeof(uint32_t), &mesh.indices, &mesh.index_capacity);
    bind(mesh_instance_buffers[frame], sizeof(GizmoPoint), &points.points, &points.capacity);
    bind(line_instance_buffers[frame], sizeof(GizmoLine), &lines.lines, &lines.capacity);
    FillGizmoOverlay(lines, mesh, points);
    // The lists are locals, so their counts are copied to the members only after the fill, when
    // they are final.
    widget_vertex_count = mesh.vertex_count;
    widget_index_count = mesh.index_count;
    mesh_instance_count = points.count;
    line_count = lines.count;
}

// Appends in a fixed order: handles, area outline, path, sprite bounds. The lists are bounded and
// drop what no longer fits, so when one fills up it is the later parts that go missing.
void Editor::FillGizmoOverlay(GizmoLines &lines, GizmoMesh &mesh, GizmoPoints &points)
{
    const PreviewStates states = ReadablePreviewStates(*this);
    const gmr_vec3 E = effect_position, camera = CameraPosition(*this);
    const gmr_preview_camera_settings *settings = ShownCameraSettings();
    const bool flat = settings && settings->preview_camera_view_mode == view_mode_flat;

    if (HasValidSelectedEffect()) {
        gmr_effect_descriptor *effect = selected_effect;
        // Handles grow with the camera's distance so that they keep about the same size on screen.
        // At 10 units u is 0.8; nearer than 0.625 units it stays at 0.05, and beyond 37.5 units at
        // 3.
        const float u = std::clamp(0.08f * Distance3(camera, E), 0.05f, 3.0f);
        if (effect_offset_active) {
            const gmr_vec3 handle = Add3(E, {effect->emitter_handle_x, effect->emitter_handle_y, effect->emitter_handle_z});
            lines.AddHandle(mesh, E, handle, u, 0.02f * u);
        }
        // The selection is tested for being live before anything is read through it. A stale one
        // becomes null, and the emitter parts below are skipped.
        gmr_effect_descriptor *emitter = IsLiveItem(selected_emitter) ? selected_emitter : nullptr;
        if (handle_gizmo_enabled && IsEmitterKind(emitter) && !(emitter->state_flags & gmr_state_emitter_handle_auto_center)) {
            const gmr_vec3 handle = Add3(E, {emitter->emitter_handle_x, emitter->emitter_handle_y, emitter->emitter_handle_z});
            lines.AddHandle(mesh, E, handle, u, 0.02f * u);
            mesh.AddTranslateGizmo(handle, std::clamp(0.15f * Distance3(camera, handle), 0.1f, 5.0f), handle_hover_axis,
                                   handle_active_axis);
        }
        const gmr_emitter_properties *properties = emitter ? gmr_GetEmitterProperties(emitter) : nullptr;
        // An item without emitter properties counts as a point emitter, which is not among the
        // outlined kinds.
        const uint32_t emission = properties ? properties->emission_type : (uint32_t)gmr_emission_point;
        if (draw_outlines && IsEmitterKind(emitter) &&
            (emission == gmr_emission_area || emission == gmr_emission_ellipse || emission == gmr_emission_cylinder ||
             emission == gmr_emission_icosphere)) {
            static const uint32_t kSizeGraphs[3] = {gmr_graph_property_emitter_width, gmr_graph_property_emitter_height,
                                                    gmr_graph_property_emitter_depth};
            static const uint32_t kGlobalGraphs[3] = {gmr_graph_global_emitter_width, gmr_graph_global_emitter_height,
                                                      gmr_graph_global_emitter_depth};
            const gmr_emitter_state *running = states.EmitterState(emitter);
            const gmr_effect_state *running_effect = states.FirstActiveEffect();
            float size[3];
            for (int i = 0; i < 3; ++i) {
                const gmr_graph *graph = ItemGraph(emitter, kSizeGraphs[i]);
                // A running emitter is shown at its present size: its own graph at its age times
                // the effect's global graph at the effect's age, so 2 by 1.5 gives 3. A missing
                // graph counts as 0 and a missing global graph as 1. When it is not running, the
                // first value is used without the global factor.
                if (running && running_effect) {
                    const gmr_graph *global = ItemGraph(running_effect->descriptor, kGlobalGraphs[i]);
                    size[i] = (graph ? gmr_GetGraphValueBezier(graph, running->age) : 0.0f) *
                              (global ? gmr_GetGraphValueBezier(global, running_effect->age) : 1.0f);
                } else {
                    size[i] = graph ? gmr_GetGraphFirstValue(graph) : 0.0f;
                }
            }
            const gmr_vec3 half{size[0] * 0.5f, size[1] * 0.5f, size[2] * 0.5f};
            const gmr_quaternion rotation = EmitterWorldRotation(emitter, effect);
            gmr_vec3 centre = Add3(E, gmr_QuaternionRotateVec3(rotation, {emitter->emitter_handle_x, emitter->emitter_handle_y,
                                                                            emitter->emitter_handle_z}));
            // The handle marks the foot of a cylinder, not its middle: with a height of 4 the
            // centre is lifted by 2.
            if (emission == gmr_emission_cylinder) centre.y += half.y;
            if (Finite3(half) && Finite3(centre))
                lines.AddEmitterShape(half, flat, std::clamp(0.5f * Distance3(camera, E), 0.1f, 5.0f), centre, rotation);
        }
    }

    // Called outside the selected-effect block because a path can be drawn without one; the method
    // makes its own checks.
    DrawPathOverlay(lines, mesh, points, camera);

    gmr_animation_mananger *manager = animation_manager;
    const gmr_vector<uint32_t> *active =
        manager && gmr_IsObjectKind(manager, gmr_object_kind_animation_manager)
            ? &manager->active_instances[manager->current_buffer & 1]
            : nullptr;
    // The tests run from left to right, each making the next one valid: the first active entry is
    // read only once the list is known to hold one. Only that first instance gets a bounds box.
    if (active_preview_tab == 2 && draw_outlines && active && manager->sprite_data.size() > 0 && active->size() > 0 &&
        active->data[0] < manager->instances.size()) {
        const gmr_animation_instance &instance = manager->instances[active->data[0]];
        const gmr_sprite_data_info *info =
            instance.info_index < manager->sprite_data.size() ? &manager->sprite_data.data[instance.info_index] : nullptr;
        // The frame table's own count, never past the frames it holds.
        const int32_t frames = info ? (int32_t)std::min<uint32_t>(info->frames.size(), info->frame_count) : 0;
        // A missing or empty frame table gives 0 frames, and a positive length rules out the
        // division by zero below.
        if (frames > 0 && instance.length > 0.0f) {
            // The playback position in frames: time 0.55 of length 2 over 16 frames gives 4.4, so
            // frame 4 is blended with frame 5 at 0.4. Negative times are held at frame 0.
            const float p = std::max(0.0f, instance.time / instance.length * (float)instance.frame_count);
            // The cap at 1e9 and the finite test keep the conversion to an integer defined, since
            // a float outside the integer's range has no defined result.
            const int32_t whole = std::isfinite(p) ? (int32_t)std::min(std::floor(p), 1e9f) : 0;
            const int32_t i = std::min(whole, frames - 1);
            // The frame after the last but one wraps to the first: playback loops.
            const int32_t j = whole + 1 < frames - 1 ? whole + 1 : 0;
            const float f = p - std::floor(p);
            const gmr_sprite_data_frame &a = info->frames[i], &b = info->frames[j];
            auto mix = [f](gmr_vec3 x, gmr_vec3 y) { return Add3(x, Scale3(Sub3(y, x), f)); };
            const gmr_vec3 P = instance.position;
            // Frame corners are relative to the instance, so its position is added after blending.
            const gmr_vec3 low = Add3(mix(a.min_corner, b.min_corner), P);
            const gmr_vec3 high = Add3(mix(a.max_corner, b.max_corner), P);
            if (Finite3(low) && Finite3(high))
                lines.AddBoundsBox(low, high, std::clamp(0.5f * Distance3(camera, P), 0.1f, 5.0f), kGizmoColorShape);
        }
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Path overlay
//-----------------------------------------------------------------------------

void Editor::DrawPathOverlay(GizmoLines &lines, GizmoMesh &mesh, GizmoPoints &points, gmr_vec3 camera)
{
    if (edited_path_index < 0 || (!draw_outlines && !edit_mode) || active_preview_tab != 0 || !selected_edit_state) return;
    // Finding the edited path reads the stage, which a recording holding it is writing.
    if (preview_stage_recording || gmr_IsStageHeld(preview_stage)) return;
    gmr_emitter_path *path = GetEditedPath();
    if (!path) return;
    ItemEditorState *state = selected_edit_state;

    // Starts as a placement that changes nothing: unit scale, no offset, identity turns, disabled.
    // With no active stage it stays disabled and the nodes are drawn at their own coordinates.
    PathGuideTransform placement{{1, 1, 1}, {0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}, false, {0, 0, 0}};
    PathDisplayRotation(&placement.path_rotation, path);
    gmr_effect_descriptor *item = HasValidSelectedEmitter() ? selected_emitter
                                  : HasValidSelectedRibbon() ? selected_ribbon
                                                             : nullptr;
    // The scale last seen on a running emitter, so the path keeps its size when the emitter stops.
    // It applies only outside edit mode; in edit mode the nodes keep unit scale.
    if (item == selected_emitter && item && edit_mode == 0) placement.scale = cached_emitter_scale;
    if (item && HasValidSelectedEffect() && PreviewStageActive()) {
        placement.emitter_rotation = EmitterWorldRotation(item, selected_effect);
        placement.emitter_position = {item->emitter_handle_x, item->emitter_handle_y, item->emitter_handle_z};
        const PreviewStates states = ReadablePreviewStates(*this);
        if (edit_mode == 0) {
            // The state lookups return null for an item of the wrong kind, so trying the particle
            // one first and the ribbon one second needs no test of the type. If neither runs, the
            // handle position set above stays.
            if (const gmr_emitter_state *running = states.EmitterState(item)) {
                placement.emitter_position = running->local_position;
                // Also writes the member read above, so later frames without a running state reuse
                // this size. A size that is not finite is kept out of both.
                if (Finite3(running->emitter_size)) placement.scale = cached_emitter_scale = running->emitter_size;
            } else if (const gmr_ribbon_emitter_state *ribbon = states.RibbonState(item)) {
                placement.emitter_position = ribbon->local_position;
            }
        }
        placement.origin = effect_position;
        placement.enabled = true;
    }
    const int32_t count = (int32_t)gmr__path_usable_nodes(path);
    // A span of the curve needs four nodes, so a shorter path has nothing to draw. The usable
    // count must also equal the stored count, because selection indices and the scratch copy are
    // applied to the same nodes.
    if (count < 4 || count != (int32_t)path->path_node_count) return;

    // The display copies grow with the path: a path longer than they are is never written past them.
    if (!ReservePathArrays(1, (uint32_t)count)) return;
    // Slot 1 holds the display copy and slot 2 the partner's, while slot 0 is the previewed edit
    // and is only read here. The slots must stay apart, as all three can be drawn in one frame.
    const gmr_path_node_arrays &display = path_scratch_arrays[1];
    CopyPathNodesForDisplay(path, placement.enabled, placement.scale, placement.emitter_position,
                            placement.path_rotation, placement.emitter_rotation, display);
    gmr_emitter_path *partner = GetPartnerPath(path);
    const int32_t partner_count = partner ? (int32_t)gmr__path_usable_nodes(partner) : 0;
    // Failing to reserve room for the partner hides only the partner; the edited path is still
    // drawn.
    const bool show_partner = partner_count > 3 && ReservePathArrays(2, (uint32_t)partner_count);
    if (show_partner) {
        gmr_quaternion partner_rotation;
        PathDisplayRotation(&partner_rotation, partner);
        // The partner is turned by its own pitch and yaw but shares the emitter's scale, position
        // and rotation.
        CopyPathNodesForDisplay(partner, placement.enabled, placement.scale, placement.emitter_position, partner_rotation,
                                placement.emitter_rotation, path_scratch_arrays[2]);
    }

    const gmr_vec3 O = placement.origin;
    const float d = Distance3(camera, O);
    const PathSelection &selection = path_selection;
    // A last index below the first means a single node: first 3 with last -1 gives the range 3 to
    // 3.
    const int32_t first = selection.first, last = std::max(selection.first, selection.last);
    const bool has_range = first >= 0 && first < count;
    const gmr_path_node_arrays &scratch = path_scratch_arrays[0];
    // The scratch arrays must have room for the whole path, since the ghost curve and the selected
    // markers read them at display indices up to count - 1.
    const bool ghost = state->path_preview_active && has_range && scratch.x && path_scratch_nodes.capacity >= (uint32_t)count;
    if (draw_outlines) {
        // Thickness is in world units, so it follows the distance to hold its width on screen:
        // 0.03 at 10 units, and never under 0.002.
        const float w = std::max(0.002f, 0.003f * d);
        const bool linear_guide = item && path->path_extrusion_type == 1;
        // The ghost adds two to the curve count and the linear guide two more for its sides. The
        // arc guide is left out because it is drawn with the fixed 32 and 8 below, not with this
        // value.
        const uint32_t a = SegmentsPerSpan(lines, count, show_partner ? partner_count : 0,
                                           (ghost ? 3u : 1u) + (linear_guide ? 2u : 0u));
        if (show_partner) {
            const gmr_path_node_arrays &other = path_scratch_arrays[2];
            lines.AddPathCurve(other.x, other.y, other.z, partner_count, O, 0.6f * w, kPartnerPathColor, a,
                               0, -1);
        }
        if (ghost) {
            // The original curve is cut at the selection so that the part being changed looks
            // fainter. With 8 nodes and a selection of 2 to 4 the pieces are 0 to 2, 4 to the end,
            // and 2 to 4 in the faint colour; the previewed curve then goes over the whole length.
            // A last index of -1 means up to the end.
            const int32_t range_last = std::min(last, count - 1);
            if (first > 0)
                lines.AddPathCurve(display.x, display.y, display.z, count, O, w, kPathLineColor, a, 0, first);
            if (range_last < count - 1)
                lines.AddPathCurve(display.x, display.y, display.z, count, O, w, kPathLineColor, a,
                                   range_last, -1);
            lines.AddPathCurve(display.x, display.y, display.z, count, O, w, kPathRangePreviewColor, a, first,
                               range_last);
            lines.AddPathCurve(scratch.x, scratch.y, scratch.z, count, O, w, kPathGhostColor, a, 0, -1);
        } else {
            lines.AddPathCurve(display.x, display.y, display.z, count, O, w, kPathLineColor, a, 0, -1);
        }
        if (item) {
            // The guides are given the path's own nodes together with the placement. Passing the
            // display copies here would place the nodes a second time.
            const gmr_path_node_arrays &own = path->nodes;
            if (path->path_extrusion_type == 0) {
                const float arc_size = FirstValue(item, gmr_graph_property_arc_size);
                if (arc_size > 0.001f)
                    lines.AddArcExtrusion(own.x, own.y, own.z, count, arc_size,
                                          FirstValue(item, gmr_graph_property_arc_offset), placement, 0.7f * w,
                                          kExtrusionGuideColor, 32, 8);
            } else if (path->path_extrusion_type == 1) {
                const float extrusion = FirstValue(item, gmr_graph_property_extrusion);
                if (extrusion > 0.001f)
                    lines.AddLinearExtrusion(own.x, own.y, own.z, count, extrusion, placement, 0.7f * w,
                                             kExtrusionGuideColor, a);
            }
        }
    }

    auto in_range = [&](int32_t i) { return has_range && i >= first && i <= last; };
    auto shown_node = [&](int32_t i) {
        // While an edit is previewed, selected nodes sit on the previewed curve and the others on
        // the original one. Both arrays are indexed in display order.
        const gmr_path_node_arrays &from = ghost && in_range(i) ? scratch : display;
        return Add3(NodeAt(from, i), O);
    };
    const bool transform_open = state->path_transform_open;
    if (edit_mode != 0 && !transform_open) {
        const float m = std::max(0.003f, 0.005f * d);
        for (int32_t i = 0; i < count; ++i) {
            const bool marked = i == selection.hovered || i == selection.context_menu;
            const bool end = i == 0 || i == count - 1;
            // At 10 units m is 0.05, a selected or hovered node 0.075, and a selected end node
            // 0.09375. For the colour, selection wins over hovering and hovering over being an end
            // node.
            float size = in_range(i) || marked ? 1.5f * m : m;
            uint32_t color = in_range(i) ? kSelectedNodeColor : marked ? kHoveredNodeColor : end ? kEndNodeColor : kInteriorNodeColor;
            if (end) size *= 1.25f;
            const gmr_vec3 p = shown_node(i);
            if (Finite3(p)) points.Add(p, size, color);
        }
    } else if (transform_open) {
        const PathTransform &transform = path_transform;
        const gmr_vec3 gizmo = transform.gizmo_position;
        const float size = std::clamp(0.1f * Distance3(camera, gizmo), 0.1f, 3.0f);
        const bool gizmo_shown = has_range && Finite3(gizmo);
        // A hovered X, Y or Z field of the Transform section lights its handle as the mouse would.
        const int32_t shown_hover = path_gizmo_hover != gizmo_axis_none ? path_gizmo_hover : gizmo_hover_axis;
        // Modes 0, 1 and 2 move, turn and scale. Node markers are drawn even without a selection,
        // while the gizmo also needs a valid range and a finite position.
        switch (transform.gizmo_mode) {
        case 0:
            DrawPathNodeMarkers(points, path, transform.translation_type == path_translation_weighted, d, O);
            if (gizmo_shown) mesh.AddTranslateGizmo(gizmo, size, shown_hover, path_gizmo_active);
            break;
        case 1: DrawPathRotateGizmo(lines, mesh, points, path, camera, d, O); break;
        case 2:
            DrawPathNodeMarkers(points, path, transform.scale_type == 1, d, O);
            if (gizmo_shown) lines.AddScaleGizmo(mesh, gizmo, size, shown_hover, path_gizmo_active);
            break;
        default: break;
        }
    }

    const int32_t hovered = selection.hovered;
    // The hovered index is checked against the present count because the selection is held apart
    // from the path. Outside edit mode any node qualifies; in edit mode only the two ends do.
    if (hovered >= 0 && hovered < count && (edit_mode == 0 || hovered == 0 || hovered == count - 1)) {
        const gmr_vec3 p = shown_node(hovered);
        if (Finite3(p)) points.Add(p, std::max(0.005f, 0.008f * d), kHoveredNodeColor);
    }
}

void Editor::DrawPathNodeMarkers(GizmoPoints &points, const gmr_emitter_path *path, bool weighted, float distance,
                                 gmr_vec3 origin)
{
    const int32_t count = (int32_t)gmr__path_usable_nodes(path);
    const PathSelection &selection = path_selection;
    const int32_t first = selection.first, last = std::max(selection.first, selection.last);
    const int32_t influence = path_transform.influence_count;
    const float m = std::max(0.002f, 0.003f * distance), big = 3.0f * m;
    for (int32_t i = 0; i < count; ++i) {
        // The loop and the selection count in display order while the nodes are read in stored
        // order, so only the array access goes through StoredIndex.
        const int32_t stored = StoredIndex(path, count, i);
        const gmr_vec3 p = Add3(NodeAt(path->nodes, stored), origin);
        if (!Finite3(p)) continue;
        if (i == selection.hovered || i == selection.context_menu) {
            points.Add(p, big, kHoveredNodeColor);
        } else if (first >= 0 && i >= first && i <= last) {
            points.Add(p, big, kSelectedNodeColor);
        } else {
            const float u = weighted && first >= 0 ? PathInfluenceWeight(i, first, last, influence) : 0.0f;
            // Blends from the interior node colour to white: u = 0 gives red 100 and green 200, u
            // = 0.5 gives 177 and 227, u = 1 gives 255 for both. The weight must stay within 0 to
            // 1, or a channel would spill into its neighbour.
            const uint32_t r = 100 + (uint32_t)std::floor(155.0f * u), g = 200 + (uint32_t)std::floor(55.0f * u);
            // The size follows the same weight, so at 10 units a marker grows from 0.03 at u = 0
            // to 0.09 at u = 1, the size of a selected node.
            points.Add(p, m + (big - m) * u, 0xFF000000u | (255u << 16) | (g << 8) | r);
        }
    }
}

void Editor::DrawPathRotateGizmo(GizmoLines &lines, GizmoMesh &mesh, GizmoPoints &points, const gmr_emitter_path *path,
                                 gmr_vec3 camera, float distance, gmr_vec3 origin)
{
    (void)mesh;
    const PathTransform &transform = path_transform;
    // Drawn before the checks below, so the nodes stay visible when there is no selected node to
    // hold the gizmo.
    DrawPathNodeMarkers(points, path, transform.rotation_type == path_rotation_weighted, distance, origin);
    const int32_t count = (int32_t)gmr__path_usable_nodes(path);
    const int32_t first = path_selection.first;
    const gmr_vec3 centre = transform.gizmo_position;
    if (first < 0 || first >= count || !Finite3(centre)) return;
    const float r = std::clamp(0.1f * Distance3(camera, centre), 0.1f, 3.0f);
    // Except in split mode, one gizmo of three rings turns the selection, its normals taken from
    // path_frame. Split mode goes on to draw a separate ring for each side of the first selected
    // node.
    if (transform.rotation_type != path_rotation_split) {
        lines.AddRotateGizmo(centre, r, path_gizmo_hover, path_gizmo_active, path_frame);
        return;
    }
    const gmr_vec3 tangent = path_frame[2];
    const float t = 0.02f * r;
    auto side_ring = [&](int32_t code, float side, uint32_t color) {
        float thickness = t;
        // Being dragged wins over being hovered. With r = 1 the ring is 0.02 thick at rest, 0.03
        // when hovered and 0.04 when active.
        if (path_gizmo_active == code) {
            color = kSideRingActiveColor;
            thickness = 2.0f * t;
        } else if (path_gizmo_hover == code) {
            color = kSideRingHoveredColor;
            thickness = 1.5f * t;
        }
        // Both rings face along the tangent and are moved 0.3 r to either side of the centre, so
        // at r = 1 they stand 0.6 apart and can be told apart by the mouse.
        lines.AddCircle(Add3(centre, Scale3(tangent, side * 0.3f * r)), tangent, r, thickness, color, 48);
    };
    // A ring appears only if there are nodes on its side to turn: the first node has no start ring
    // and the last no end ring. The X and Y axis codes stand for the two sides here, so hover and
    // active codes must be read by mode.
    if (first >= 1) side_ring(gizmo_axis_x, -1.0f, kStartSideColor);
    if (first < count - 1) side_ring(gizmo_axis_y, 1.0f, kEndSideColor);
}

} // namespace gmr_editor

// The preset library: emitters shipped in "resources.pkg", listed by category in the "Add Effect"
// and "Add Emitter" submenus, played in a 256 x 256 tooltip while hovered, and copied into the open
// library as the only emitter of a new effect or as a new emitter of the selected effect.
//
// Index
//   [SECTION] Loading
//   [SECTION] Preview placement
//   [SECTION] Menus
//   [SECTION] Adding presets

#include <imgui.h>

#include <cmath>
#include <cstring>

#include "editor/library_internals.h"

#include "editor/shell/editor.h"
#include "editor/shell/test_seams.h"
#include "editor/ui/item_registry.h"
#include "editor/library/library_edit_support.h"
#include "editor/shell/main_menu.h"
#include "editor/library/presets.h"
#include "editor/files/resources.h"
#include "editor/shell/stage_guard.h"
#include "kiln_imgui.h"
#include "render/main_frame_graph.h"
#include "render/particle_renderer.h"

namespace gmr_editor {

//-----------------------------------------------------------------------------
// [SECTION] Loading
//-----------------------------------------------------------------------------

bool Editor::LoadPresetLibraries()
{
    gmr_stream *stream = gmr_CreateStream();
    if (!stream) return false;
    // A failed read and an empty entry end the same way: the stream is freed and preset_library
    // stays as it was.
    if (!ReadResourceFile(kPresetLibraryEntry, kPresetLibraryEntry, stream) || stream->size == 0) {
        gmr_FreeStream(stream);
        return false;
    }
    gmr_effect_library *library =
        gmr_LoadEffectLibraryFromMemory(stream->data, stream->size, LoadPresetShapeCallback, nullptr, this);
    // The stream is freed before the result is tested, so success and failure both release it.
    // Nothing below this point may read its data.
    gmr_FreeStream(stream);
    if (!library) {
        // What the callbacks decoded for it has no library to go to.
        DiscardDecodedShapes(shape_target_preset);
        return false;
    }
    // The shape collection, atlas, colour ramps, GPU shapes and emitter properties of the preset set.
    AttachLibraryShapes(shape_target_preset, library);
    gmr_ReindexLibrary(library);
    // Cleared after the shapes are attached and the items indexed, so the preset set starts
    // unmarked whatever those steps did to the flag.
    library->modified = 0;
    // Published only once the library is complete. The menus test this pointer for null, so they
    // see either a fully prepared library or none.
    preset_library = library;
    return true;
}

//-----------------------------------------------------------------------------
// [SECTION] Preview placement
//-----------------------------------------------------------------------------

namespace {

// An exact, case-sensitive match; a null name matches nothing, so callers need no null test of
// their own.
bool Named(const char *name, const char *expected) { return name && strcmp(name, expected) == 0; }

// The ray is not normalised, so distance counts in ray lengths: from the zero origin, a ray of (0,
// 0, 2) and a distance of 1.5 give (0, 0, 3).
gmr_vec3 Along(gmr_vec3 origin, gmr_vec3 ray, float distance)
{
    return {origin.x + ray.x * distance, origin.y + ray.y * distance, origin.z + ray.z * distance};
}

} // namespace

// Gives the pixel of the preview picture that the effect is placed behind, from the category name
// and the clock in seconds. Only "Trails" moves with the clock; other names, null included, stay
// at the centre.
kiln_vec2 PresetScreenPoint(const char *category, double seconds)
{
    const float centre = (float)kPresetThumbnailSize * 0.5f;
    if (!Named(category, "Trails")) return {centre, centre};
    // A looping figure around the centre, a third of the picture short of its edges everywhere, so
    // that the effect and the trail it leaves stay in the picture.
    const double t = std::isfinite(seconds) ? seconds : 0.0;
    // At t = 0 this is (168, 48). y swings between 48 and 208, and x stays within the same band
    // because its two terms add up to at most 80 either way. The 128s are half of a 256 pixel
    // picture written out, so they do not follow kPresetThumbnailSize if that changes.
    return {(float)(40.0 * sin(2.0 * t) + 40.0 * cos(t) + 128.0), (float)(128.0 - 80.0 * cos(1.75 * t))};
}

// Turns the view ray into a world position by category. The distance decides how large the effect
// looks, and the fixed offsets applied afterwards shift it in world axes, not along the ray. An
// unknown or null category gets one ray length from the world origin.
gmr_vec3 PresetPreviewPosition(const char *category, const char *preset, gmr_vec3 camera, gmr_vec3 ray)
{
    const gmr_vec3 origin{0.0f, 0.0f, 0.0f};
    // "Trails" and "Flares" are measured from the camera, so they keep their distance if it moves.
    // The categories below are measured from the world origin and use only the ray's direction and
    // length.
    if (Named(category, "Trails")) return Along(camera, ray, 5.0f);
    if (Named(category, "Flares")) return Along(camera, ray, 1.5f);
    if (Named(category, "Basic")) return Along(origin, ray, 3.0f);
    gmr_vec3 position = Along(origin, ray, 1.0f);
    if (Named(category, "Fire")) {
        position = Along(origin, ray, 1.5f);
        position.y -= 0.6f;
    } else if (Named(category, "Paths")) {
        // With a ray of (0, 0, 1), "Paths" ends at (0, -1.5, 5).
        position = Along(origin, ray, 5.0f);
        position.y -= 1.5f;
    } else if (Named(category, "Ribbons")) {
        position = Along(origin, ray, 10.0f);
        // The preset's own name matters only in this category. With a ray of (0, 0, 1), "Spiral"
        // ends at (-2, -4, 10), "Ripples" at (-4, -2, 10) and other ribbons at (-4, 0, 10).
        if (Named(preset, "Spiral") || Named(preset, "Rising ribbons")) {
            position.x -= 2.0f;
            position.y -= 4.0f;
        } else {
            position.x -= 4.0f;
            if (Named(preset, "Ripples")) position.y -= 2.0f;
        }
    }
    return position;
}

// Moves a running preview effect to where its category wants it at the current preview_clock. It
// does nothing without a stage, for an index past the stage's effect states, or when the uniform
// buffer has no data.
void Editor::AnimatePresetPreview(uint32_t effect_index)
{
    if (!preset_stage || effect_index >= preset_stage->effect_states.current_size) return;
    // Set before the eye position is read below, so the ray and the position built from it use the
    // centred camera.
    preset_camera.position.x = 0.0f;
    const ParticleUniforms *uniforms =
        (const ParticleUniforms *)kiln_GetUniformBufferData(preset_render_set.uniform_buffer);
    if (!uniforms) return;
    const gmr_effect_descriptor *effect = preset_stage->effect_states.data[effect_index].descriptor;
    // The effect on the stage is the category and the hovered emitter is the preset, hence two
    // names from two items. An item that is no longer live gives an empty name, which matches no
    // category and falls to the default placement.
    const char *category = IsLiveItem(effect) ? effect->name.c_str() : "";
    const char *preset = IsLiveItem(hovered_preset) ? hovered_preset->name.c_str() : "";
    const float size = (float)kPresetThumbnailSize;
    const kiln_vec2 screen = PresetScreenPoint(category, preview_clock);
    const kiln_vec3 point = kiln_ScreenRay(screen.x, screen.y, size, size, uniforms->projection, uniforms->view);
    const kiln_vec3 eye = preset_camera.position;
    // Subtracting the eye turns the returned point into a direction from the camera, which is what
    // PresetPreviewPosition scales.
    const gmr_vec3 ray{point.x - eye.x, point.y - eye.y, point.z - eye.z};
    const gmr_vec3 position = PresetPreviewPosition(category, preset, {eye.x, eye.y, eye.z}, ray);
    gmr_SetEffectPosition(preset_stage, effect_index, position);
}

//-----------------------------------------------------------------------------
// [SECTION] Menus
//-----------------------------------------------------------------------------

void Editor::StartPresetPreview(gmr_effect_descriptor *preset_effect, gmr_effect_descriptor *preset)
{
    if (!preset_stage) return;
    // Held to the end of the function, so the stage's update cannot run between clearing the
    // stage, choosing the child and adding the effect again.
    StageEditGuard guard(preset_stage);
    uint32_t running = 0;
    gmr_GetStageActiveEffects(preset_stage, &running);
    // This is called on each frame the row is hovered, so a preset that is still playing is left
    // alone. Once no effect is active, the next hovered frame starts it over, which makes short
    // presets repeat.
    if (preset == hovered_preset && running > 0) return;
    gmr_ClearStage(preset_stage, false);
    // Only the hovered emitter, and the emitter it spawns from, play.
    gmr_SoloPreviewChild(preset_effect, preset);
    gmr_ResetStage(preset_stage);
    gmr_AddEffectToStage(preset_stage, preset_effect);
    // Must be set before AnimatePresetPreview below, which reads the hovered preset's name to
    // place ribbons.
    hovered_preset = preset;
    gmr_effect_list_entry *active = gmr_GetStageActiveEffects(preset_stage, &running);
    // The stage was emptied above, so the first active entry is the effect just added. Placing it
    // here means it does not wait for a later call to get its position.
    if (running > 0) AnimatePresetPreview(active[0].index);
}

// Draws one row per emitter of a category. A click adds the preset, as a new effect or to the
// selected one, and hovering plays it in a tooltip.
void Editor::DrawPresetMenuItems(gmr_effect_descriptor *preset_effect, bool enabled, bool as_new_effect,
                                 bool into_folder, const Shape *shape)
{
    for (uint32_t i = 0; i < preset_effect->children.current_size; ++i) {
        gmr_effect_descriptor *preset = preset_effect->children.data[i];
        if (preset->type != gmr_descriptor_particle_emitter && preset->type != gmr_descriptor_ribbon_emitter) continue;
        // The child index is the ID, so two presets with the same name remain separate rows.
        ImGui::PushID((int)i);
        const bool clicked = ImGui::MenuItem(preset->name.c_str(), "", false, enabled);
        NoteLastItem(preset->name.c_str());
        if (clicked) {
            if (as_new_effect)
                AddPresetAsNewEffect(preset, into_folder, shape);
            else
                AddPresetEmitter(preset, shape);
            test_seams.rebuild_color_ramp_texture(*this);
        }
        // ImGui reports a disabled row as not hovered by default, so presets that cannot be added
        // show no preview either.
        if (ImGui::IsItemHovered()) {
            preset_preview_active = true;
            // The padding is pushed before the tooltip begins and popped after it ends, because a
            // window reads it when it begins. With none, the picture fills the fixed window size
            // edge to edge.
            ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
            ImGui::SetNextWindowSize(ImVec2((float)kPresetThumbnailSize, (float)kPresetThumbnailSize));
            ImGui::BeginTooltip();
            kiln_ImGuiDrawImage(&preset_image, (float)kPresetThumbnailSize, (float)kPresetThumbnailSize,
                                BindPresetTargetImage, this);
            ImGui::Dummy(ImVec2((float)kPresetThumbnailSize, (float)kPresetThumbnailSize));
            ImGui::EndTooltip();
            ImGui::PopStyleVar();
            StartPresetPreview(preset_effect, preset);
        }
        ImGui::PopID();
    }
}

// Walks the preset library's top level. A folder opens into one submenu per child, while another
// item is itself a category whose emitters are listed directly. inner_enabled governs the submenus
// and enabled the preset rows inside them.
void Editor::DrawPresetCategoryMenus(bool enabled, bool inner_enabled, bool as_new_effect, bool into_folder,
                                     const Shape *shape)
{
    // Nothing reads a library that failed to load.
    if (!preset_library) return;
    for (uint32_t i = 0; i < preset_library->effects.current_size; ++i) {
        gmr_effect_descriptor *item = preset_library->effects.data[i];
        ImGui::PushID((int)i);
        const bool open = ImGui::BeginMenu(item->name.c_str(), inner_enabled);
        NoteLastItem(item->name.c_str());
        if (open) {
            if (item->type == gmr_descriptor_folder) {
                for (uint32_t c = 0; c < item->children.current_size; ++c) {
                    gmr_effect_descriptor *category = item->children.data[c];
                    ImGui::PushID((int)c);
                    const bool category_open = ImGui::BeginMenu(category->name.c_str(), inner_enabled);
                    NoteLastItem(category->name.c_str());
                    if (category_open) {
                        DrawPresetMenuItems(category, enabled, as_new_effect, into_folder, shape);
                        ImGui::EndMenu();
                    }
                    ImGui::PopID();
                }
            } else {
                DrawPresetMenuItems(item, enabled, as_new_effect, into_folder, shape);
            }
            ImGui::EndMenu();
        }
        ImGui::PopID();
    }
}

void Editor::ExplainDisabledPresetMenu(bool needs_effect)
{
    // Tests the item drawn last, so the call must directly follow the menu it explains. Without
    // the flag a disabled menu would never count as hovered, and the explanation would not show.
    if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
    // A missing library is reported first, since selecting an effect would not enable the menu
    // then. With the library loaded and no effect needed, nothing is shown.
    if (!preset_library)
        ImGui::SetTooltip("%s", kNoPresetLibraryTooltip);
    else if (needs_effect && !HasValidSelectedEffect())
        ImGui::SetTooltip("%s", kPresetEmitterNeedsEffectTooltip);
}

void Editor::DrawPresetEffectMenu(const char *label, bool enabled, bool as_new_effect, bool into_folder,
                                  const Shape *shape)
{
    const bool open = ImGui::BeginMenu(label, enabled && preset_library);
    NoteLastItem(label);
    if (!open) return;
    DrawPresetCategoryMenus(enabled, enabled, as_new_effect, into_folder, shape);
    ImGui::EndMenu();
}

void Editor::DrawPresetEmitterMenu(const char *label, bool enabled, bool as_new_effect, const Shape *shape)
{
    const bool open = ImGui::BeginMenu(label, enabled && preset_library);
    NoteLastItem(label);
    if (!open) return;
    // into_folder is false here, so when as_new_effect is set the new effect goes to the top level
    // even while a folder is selected.
    DrawPresetCategoryMenus(enabled, true, as_new_effect, false, shape);
    ImGui::EndMenu();
}

//-----------------------------------------------------------------------------
// [SECTION] Adding presets
//-----------------------------------------------------------------------------

namespace {

// The copy's frames and image: the whole of `shape`, else the open library's default shape.
void SetPresetCopyImage(Editor &editor, gmr_effect_descriptor *copy, const Shape *shape)
{
    gmr_emitter_properties *properties = gmr_GetEmitterProperties(copy);
    if (properties) properties->image_start_frame = 0.0f;
    copy->image_end_frame = 0.0f;
    if (shape) {
        // The end frame is an index, not a count: a shape of 8 frames gives 7, and one of 0 frames
        // gives 0 instead of -1.
        copy->image_end_frame = (float)(shape->frame_count > 0 ? shape->frame_count - 1 : 0);
        editor.AssignShapeToEmitter(copy, *shape);
        return;
    }
    gmr_effect_library *library = editor.current_library;
    // Without a default shape in the library, the copy keeps the shape it was cloned with, though
    // its start and end frames are already 0.
    if (!gmr_HasShape(library, editor.default_shape_hash)) return;
    copy->shape = library->shapes.get(editor.default_shape_hash);
    if (properties) properties->image_hash = editor.default_shape_hash;
}

// A copy of the preset emitter in the open library, not yet placed; the preview stage is emptied
// first, as its update reads the records the copy appends.
gmr_effect_descriptor *ClonePreset(Editor &editor, gmr_effect_descriptor *preset)
{
    ClearPreviewStage(editor, false);
    // Covers only the cloning and the upload. It ends on return, so a caller that appends more
    // records needs a guard of its own.
    StageEditGuard guard(editor.preview_stage);
    gmr_effect_descriptor *copy = gmr_CloneEffectWithoutPath(preset, editor.current_library, kPresetCloneOptions);
    if (copy) test_seams.upload_emitter_gpu_properties(editor);
    return copy;
}

} // namespace

gmr_effect_descriptor *Editor::AddPresetAsNewEffect(gmr_effect_descriptor *preset, bool into_folder, const Shape *shape)
{
    gmr_effect_library *library = current_library;
    // A stage held by a recording refuses the request here, because ClonePreset clears the stage
    // and would block until the recording ends.
    if (!library || !IsLiveItem(preset) || PreviewStageHeld(*this)) return nullptr;
    gmr_effect_descriptor *copy = ClonePreset(*this, preset);
    if (!copy) return nullptr;
    SetPresetCopyImage(*this, copy, shape);

    gmr_effect_descriptor *effect = gmr_CreateEffectDescriptor(gmr_descriptor_effect);
    if (!effect) {
        // The copy belongs to no effect yet, so nothing else would free it.
        gmr_FreeEffectDescriptor(copy);
        return nullptr;
    }
    StageEditGuard guard(preview_stage);
    effect->library = library;
    effect->motion_properties = gmr_AddEmitterMotionProperties(library);
    gmr_AssignGlobalGraphs(library, effect);
    effect->transform_graph_set = gmr_AddTransformGraphSet(library);
    gmr_AddAnimationSettings(library, effect);
    gmr_AddSpriteDataSettings(library, effect);
    gmr_AddEffectPreviewCameraSettings(library, effect);
    gmr__reset_effect_global_graphs(effect, 1);
    gmr__reset_effect_transform_graphs(effect, 1);
    effect->name.set(kNewPresetEffectName);

    // Taken before tree_selection is overwritten below. A selection that is stale or not a folder
    // leaves this null, which means the top level.
    gmr_effect_descriptor *folder = into_folder && HasValidTreeSelection() &&
                                            tree_selection->type == gmr_descriptor_folder
                                        ? tree_selection
                                        : nullptr;
    // The emitter joins before the depth test below, so the effect is measured with its child in
    // place.
    gmr_AddEmitter(effect, copy, copy->type);
    // A folder nested as deep as items may go takes the new effect at the top level instead.
    if (folder && !gmr__fits_below(folder, effect)) folder = nullptr;
    if (folder) {
        // Opens the folder's row in the tree so that the new effect inside it can be seen.
        if (ItemEditorState *state = FindItemState(gmr_GetUserData(folder))) state->tree_force_open = true;
        GiveUniqueName(effect, folder->children);
        gmr_AddChildEffect(folder, effect);
    } else {
        // The name is made unique against the list the effect is about to join, before it joins,
        // so it is not compared with itself.
        GiveUniqueName(effect, library->effects);
        gmr_AddEffectToLibrary(library, effect);
    }
    // The copy arrived with the preset's GPU-graph index: edits of it would write the preset's
    // records until the records are rebuilt for the open library.
    gmr_RebuildGPUEmitterGraphs();
    tree_selection = effect;
    gmr_ReindexLibrary(library);
    EnsureItemStates(library);
    SelectEffect(effect);
    // Also taken when a folder was selected but was nested too deep, since folder was reset to
    // null above. The scroll brings the end of the list, where the effect was added, into view.
    if (!folder) {
        selected_emitter = nullptr;
        test_seams.close_graph(*this);
        library_scroll_to_end = 1;
    }
    tree_selection = effect;
    MarkLibraryModified();
    gpu_graph_upload_flags[0] = gpu_graph_upload_flags[1] = 1;
    return effect;
}

// Returns 1 when the emitter was added and 0 otherwise. It needs an open library, a live preset, a
// valid selected effect and a stage not held by a recording.
uint8_t Editor::AddPresetEmitter(gmr_effect_descriptor *preset, const Shape *shape)
{
    if (!current_library || !IsLiveItem(preset) || !HasValidSelectedEffect() || PreviewStageHeld(*this)) return 0;
    gmr_effect_descriptor *copy = ClonePreset(*this, preset);
    if (!copy) return 0;
    // Passed by address and read again below, so its value after InsertLibraryItem decides whether
    // the addition goes into the effect's history.
    uint8_t child_flag = 1;
    gmr_effect_descriptor *placed = InsertLibraryItem(copy, &child_flag, nullptr);
    if (placed) SetPresetCopyImage(*this, copy, shape);
    // From here to the upload flags the steps run even when the insertion failed, so a failed
    // attempt also marks the library as modified.
    gmr_ReindexLibrary(current_library);
    EnsureItemStates(current_library);
    test_seams.close_graph(*this);
    MarkLibraryModified();
    gpu_graph_upload_flags[0] = gpu_graph_upload_flags[1] = 1;
    if (!placed) {
        // No place for it: the copy and its records go back to the library.
        gmr_FreeEffectDescriptor(copy);
        return 0;
    }
    if (IsEmitterType(copy->type))
        SelectEffectItem(copy, copy->parent);
    else
        SelectEffect(copy);
    // Set after the selection calls, so the tree ends on the new copy whichever of the two ran.
    tree_selection = copy;
    if (child_flag) {
        AddItemToStateSnapshot(copy, selected_effect);
        test_seams.record_item_property_change(*this, selected_effect, copy, kHiddenKey, "added", KindWord(copy));
    }
    return 1;
}

} // namespace gmr_editor

// The "Preview" window: toolbar, playback bar, timeline with bookmarks, seed, the camera and
// post-processing popups, and the canvas that shows the preview render target.

#include "editor/preview/preview_window.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "editor/shell/editor.h"
#include "editor/shell/test_seams.h"
#include "editor/ui/item_registry.h"
#include "editor/shell/layout.h"
#include "editor/shell/stage_guard.h"
#include "editor/ui/imgui_adapter.h"
#include "editor/ui/style.h"
#include "editor/ui/widgets.h"
#include "kiln_imgui.h"
#include "render/main_frame_graph.h"
#include "render/preview_camera.h"
#include "editor_icons.h"

namespace gmr_editor {

// ---- timeline ----

TimelineSpan TimelineSpanOf(float left, float width, float grab_min_size)
{
    // The grab's centre cannot reach the slider's edges, so each end moves in by 2 pixels of
    // padding plus half a grab. With left 100, width 500 and a 12 pixel grab the span is 108 to
    // 592.
    return {left + 2.0f + grab_min_size * 0.5f, left + width - 2.0f - grab_min_size * 0.5f};
}

// Maps x linearly onto 1 to end, clamping so that a cursor outside the span gives the nearest end.
// With span 108 to 592 and end 5000, x 350 is halfway and gives 2500.5. A span with no travel
// gives 1 instead of dividing by zero.
float TimelineTimeAt(const TimelineSpan &span, float x, float end)
{
    const float travel = span.x1 - span.x0;
    const float t = travel > 0.0f ? std::clamp((x - span.x0) / travel, 0.0f, 1.0f) : 0.0f;
    return 1.0f + (end - 1.0f) * t;
}

// Inverse of TimelineTimeAt, so a marker lands under the slider grab for the same time. Times
// outside 1 to end are pinned to the nearest edge, so a bookmark at 0 shows at x0.
float TimelineXAt(const TimelineSpan &span, float time, float end)
{
    // An end of 1 would divide by zero below; writing the test as a negation also catches NaN.
    if (!(end > 1.0f)) return span.x0;
    return span.x0 + (span.x1 - span.x0) * std::clamp((time - 1.0f) / (end - 1.0f), 0.0f, 1.0f);
}

// The effect's own duration wins; a duration of exactly 0 falls back to the autoplay length, so 0
// with 3 autoplay seconds gives 3000 ms. If the result is still not positive, 5000 ms keeps the
// timeline usable.
float TimelineEnd(float effect_duration, int32_t autoplay_seconds)
{
    float end = effect_duration;
    if (end == 0.0f) end = (float)autoplay_seconds * 1000.0f;
    return end > 0.0f ? end : 5000.0f;
}

// ---- bookmarks ----

namespace {

// Clears the flag on the whole list and zeroes the loop time that mirrors it. Zero stands for "no
// loop time set", which is how SetBookmarkTime tests it, so the flag and the time must change
// together.
void DropFlag(ItemEditorState &state, uint32_t flag)
{
    for (PreviewBookmark &bookmark : state.bookmarks) bookmark.flags &= ~flag;
    (flag == kBookmarkStart ? state.loop_start_time : state.loop_end_time) = 0.0f;
}

} // namespace

// Appends, so the list keeps insertion order rather than time order, and indices already held for
// a drag or a menu still point to the same bookmarks.
void InsertBookmark(ItemEditorState &state, float time)
{
    PreviewBookmark bookmark{};
    bookmark.time = time;
    bookmark.label.setf("%.0f ms", time);
    state.bookmarks.push_back(bookmark);
}

// The loop times are copies of the flagged bookmarks' times, so moving a flagged bookmark has to
// update its copy as well. An index out of range is ignored.
void SetBookmarkTime(ItemEditorState &state, uint32_t index, float time)
{
    if (index >= state.bookmarks.size()) return;
    PreviewBookmark &bookmark = state.bookmarks[index];
    bookmark.time = time;
    if (bookmark.flags & kBookmarkStart) {
        state.loop_start_time = time;
        // A start moved past the end would invert the loop, so the end is dropped: with the loop
        // at 1000 to 2000, moving the start to 2500 clears the end flag and sets loop_end_time to
        // 0. Equal times are kept here.
        if (state.loop_end_time != 0.0f && time > state.loop_end_time) DropFlag(state, kBookmarkEnd);
    }
    if (bookmark.flags & kBookmarkEnd) {
        state.loop_end_time = time;
        if (state.loop_start_time != 0.0f && time < state.loop_start_time) DropFlag(state, kBookmarkStart);
    }
}

// The start and end rules are mirrors: `flag` is the end being set, `other` the opposite one, and
// `beyond` says whether a bookmark at `time` lies on the wrong side for the opposite end.
static void SetBookmarkFlag(ItemEditorState &state, uint32_t index, bool on, uint32_t flag)
{
    if (index >= state.bookmarks.size()) return;
    const uint32_t other = flag == kBookmarkStart ? kBookmarkEnd : kBookmarkStart;
    // A reference, so the writes below go straight to the loop time in the state that belongs to
    // this flag.
    float &own_time = flag == kBookmarkStart ? state.loop_start_time : state.loop_end_time;
    PreviewBookmark &bookmark = state.bookmarks[index];
    if (!on) {
        bookmark.flags &= ~flag;
        own_time = 0.0f;
        return;
    }
    // One bookmark cannot be both start and end. Taking one role gives up the other, together with
    // its loop time.
    if (bookmark.flags & other) {
        bookmark.flags &= ~other;
        (other == kBookmarkStart ? state.loop_start_time : state.loop_end_time) = 0.0f;
    }
    // Each flag has at most one holder, so the flag is taken from the whole list before this
    // bookmark gets it.
    for (PreviewBookmark &each : state.bookmarks) each.flags &= ~flag;
    bookmark.flags |= flag;
    own_time = bookmark.time;
    for (PreviewBookmark &each : state.bookmarks) {
        if (!(each.flags & other)) continue;
        // Unlike SetBookmarkTime, equal times count as crossed here: setting a start at 1500 while
        // another bookmark at 1500 is the end drops that end, as the loop would have no length.
        const bool crossed = flag == kBookmarkStart ? each.time <= bookmark.time : each.time >= bookmark.time;
        // DropFlag changes flags and a loop time but not the list's size, so the loop around it
        // can carry on.
        if (crossed) DropFlag(state, other);
    }
}

void SetBookmarkStart(ItemEditorState &state, uint32_t index, bool on) { SetBookmarkFlag(state, index, on, kBookmarkStart); }
void SetBookmarkEnd(ItemEditorState &state, uint32_t index, bool on) { SetBookmarkFlag(state, index, on, kBookmarkEnd); }

// Removes one bookmark and keeps the others in order. Later bookmarks move down by one index, so a
// stored index past this one no longer names the same bookmark.
void DeleteBookmark(ItemEditorState &state, uint32_t index)
{
    if (index >= state.bookmarks.size()) return;
    PreviewBookmark *bookmark = &state.bookmarks[index];
    // The loop times have to be cleared first, since the move below overwrites this bookmark's
    // flags.
    if (bookmark->flags & kBookmarkStart) state.loop_start_time = 0.0f;
    if (bookmark->flags & kBookmarkEnd) state.loop_end_time = 0.0f;
    // Source and target overlap, hence memmove. Deleting index 1 of 4 moves the 2 entries behind
    // it; deleting the last moves none and only the resize takes effect.
    memmove((void *)bookmark, (const void *)(bookmark + 1), (size_t)(state.bookmarks.size() - index - 1) * sizeof(*bookmark));
    state.bookmarks.resize(state.bookmarks.size() - 1);
}

// Brings the child emitters up to date first, then refreshes the selected emitter or, failing
// that, the selected ribbon, but only on an active stage. The library is marked modified either
// way. The result says whether the stage was active, which DrawSeed uses to choose where to
// restart.
bool RefreshPreviewAfterSeedEdit(Editor &editor)
{
    gmr_UpdateChildEmitterStates(editor.selected_effect);
    const bool active = editor.PreviewStageActive();
    if (active) {
        if (editor.HasValidSelectedEmitter()) {
            {
                // The inner braces end the guard before RefreshPreviewEmitter runs, so it covers
                // the flag update alone.
                StageEditGuard guard(editor.preview_stage);
                gmr_UpdateEmitterStateFlags(editor.selected_emitter);
            }
            editor.RefreshPreviewEmitter(editor.selected_emitter, !editor.resimulate_on_edit);
        } else if (editor.HasValidSelectedRibbon()) {
            editor.RefreshPreviewRibbon(editor.selected_ribbon);
        }
    }
    editor.MarkLibraryModified();
    return active;
}

// ---- window ----

namespace {

const ImVec4 kToggledOn(0.86f, 0.31f, 0.02f, 0.53f);
constexpr ImU32 kMarkerColour = 0xFFC8C8C8, kMarkerHotColour = 0xFF50C8FF;
// Used both as the slider's width and to work out its span; the markers line up with the grab only
// while the two agree.
constexpr float kTimelineWidth = 500.0f;
// Tops and bases are measured down from the slider's bottom edge, and the same values bound the
// hit box, which is 10 pixels wide and 8 high.
constexpr float kMarkerHalfWidth = 5.0f, kMarkerTop = 1.0f, kMarkerBase = 9.0f;

constexpr uint32_t kTooltipPostProcessing = 422, kTooltipResimulate = 423, kTooltipOutlines = 432;
constexpr uint32_t kTooltipIsolate = 436, kTooltipIsolateOff = 437;

void PushToolbarStyle() { PushFlatButtons(ImVec2(0.0f, 0.0f)); }
void PopToolbarStyle() { PopFlatButtons(); }

// A toolbar button; `dimmed` shows it without taking clicks.
bool ToolButton(const char *label, bool toggled = false, bool dimmed = false)
{
    // Both flags are copies, so a caller that flips its own state after the click cannot unbalance
    // these pushes and pops.
    if (toggled) ImGui::PushStyleColor(ImGuiCol_Button, kToggledOn);
    if (dimmed) PushDimmedStyle();
    const bool pressed = ImGui::Button(label);
    if (dimmed) PopDimmedStyle();
    if (toggled) ImGui::PopStyleColor();
    // The button is still submitted when dimmed and may report a press, so the press is masked
    // here.
    return pressed && !dimmed;
}

// Whether a separator glyph and a checkbox labelled `label` fit after the last item, on its line,
// before the window's edge.
bool ToggleFitsOnLine(float ui_scale, const char *label)
{
    const ImGuiWindow *window = ImGui::GetCurrentWindow();
    const ImGuiStyle &style = ImGui::GetStyle();
    const float separator = 20.0f * ui_scale + ImGui::CalcTextSize(kIconSeparator).x + 4.0f * style.ItemSpacing.x;
    // A checkbox is a square of the frame height, the inner spacing, then the label; the last
    // argument of CalcTextSize leaves out any "##" suffix. A 19 pixel frame, 4 of spacing and a
    // 120 pixel label need 143.
    const float box = ImGui::GetFrameHeight() + style.ItemInnerSpacing.x + ImGui::CalcTextSize(label, nullptr, true).x;
    const float right = ImMin(window->WorkRect.Max.x, window->InnerClipRect.Max.x);
    // CursorPosPrevLine.x is the right edge of the last item, so this must be called straight
    // after the item that the toggle would follow.
    return window->DC.CursorPosPrevLine.x + separator + style.ItemSpacing.x + box <= right;
}

// Null when no effect is selected, and the lookup's result is not checked here, so callers test
// the pointer before they use it.
ItemEditorState *SelectedEffectState(Editor &editor)
{
    return editor.selected_effect ? editor.FindItemState(gmr_GetUserData(editor.selected_effect)) : nullptr;
}

// The handle is resolved again for each use instead of a pointer being kept, and callers skip
// their layer work when it gives null.
kiln_layer *PreviewLayer(Editor &editor) { return (kiln_layer *)kiln_ResolveHandleIfSet(editor.preview_render_set.layer); }

// A paused preview shows the sprites of its new state at once.
void PushPausedSprites(Editor &editor)
{
    // The layer is emptied before the particles are rendered into it; otherwise the sprites of the
    // earlier state would remain beside the new ones.
    if (kiln_layer *layer = PreviewLayer(editor)) kiln_ResetLayer(layer);
    test_seams.render_particles(editor);
}

void StoreSettingBool(Editor &editor, const char *key, bool on) { gmr_SetDataEntryBool(&editor.settings, key, on); }

// Without camera settings the view counts as not flat.
bool FlatView(Editor &editor)
{
    const gmr_preview_camera_settings *settings = editor.GetPreviewCameraSettings();
    return settings && settings->preview_camera_view_mode == view_mode_flat;
}

// The first two buttons are drawn even without a valid effect, only dimmed, while the rest need
// one. The popups are only opened here; DrawPreviewWindow calls the functions that draw them later
// in the same frame.
void DrawPreviewToolbar(Editor &editor, bool valid)
{
    PushToolbarStyle();
    if (ToolButton(kIconCamera, false, !valid)) ImGui::OpenPopup("camera_controls");
    NoteLastItem("camera_controls");
    ImGui::SameLine();
    // This name has to match the BeginPopup in DrawPostProcessingControls, and both calls must run
    // at the same level of the ImGui ID stack, or the popup never appears.
    if (ToolButton(kIconPostProcessing, false, !valid)) ImGui::OpenPopup("post_processing_controls");
    editor.ShowTooltipWhenDisabled(kTooltipPostProcessing, true);
    if (valid) {
        SeparatorGlyph(editor.ui_scale);
        if (ToolButton(kIconIsolate, editor.isolate_selected, editor.only_play_selected)) {
            // Flipped before the refresh, so that the refresh already sees the new choice.
            editor.isolate_selected = !editor.isolate_selected;
            editor.RefreshSelectedEffectPreview();
        }
        editor.ShowTooltipWhenDisabled(editor.only_play_selected ? kTooltipIsolateOff : kTooltipIsolate, true);
        ImGui::SameLine();
        editor.DrawPreviewOverlayToggles();
        SeparatorGlyph(editor.ui_scale);
        // The press is kept in a variable so that NoteLastItem runs on every frame, right after
        // the button, and before a press changes anything.
        const bool baking_pressed = ToolButton("Sprite Data Baking", editor.sprite_data_baking);
        NoteLastItem("Sprite Data Baking");
        if (baking_pressed) {
            editor.sprite_data_baking = !editor.sprite_data_baking;
            // The user's own request: an effect whose bake the system refused may try again.
            editor.bake_refused_effect = nullptr;
            // The choice is also kept with the effect's own state, where DrawPreviewWindow reads
            // it to decide whether gaining focus restarts the effect.
            if (ItemEditorState *state = SelectedEffectState(editor)) state->sprite_data_baking = editor.sprite_data_baking;
            // Only leaving the bake view restarts the effect here; entering it hands the rest of
            // the window to DrawSpriteDataTab.
            if (!editor.sprite_data_baking) test_seams.restart_preview_effect(editor, 0.0f);
        }
        // In a narrow pane the toggle starts a line of its own, its label whole.
        if (ToggleFitsOnLine(editor.ui_scale, "Resimulate on edit")) SeparatorGlyph(editor.ui_scale);
        const bool resimulate_pressed = ImGui::Checkbox("Resimulate on edit", &editor.resimulate_on_edit);
        NoteLastItem("Resimulate on edit");
        if (resimulate_pressed) {
            StoreSettingBool(editor, "resimulate_on_edit", editor.resimulate_on_edit);
            test_seams.restart_preview_effect(editor, 0.0f);
        }
        editor.ShowTooltip(kTooltipResimulate, false);
    }
    ImGui::Dummy(ImVec2(0.0f, 1.0f));
    PopToolbarStyle();
}

void DrawPlaybackButtons(Editor &editor)
{
    PushToolbarStyle();
    if (ToolButton(kIconRestart)) {
        // While paused, DrawTimeline no longer copies the effect's time into preview_time, so the
        // slider has to be rewound by hand.
        editor.preview_time = 0.0f;
        test_seams.restart_preview_effect(editor, 0.0f);
        if (editor.preview_paused) PushPausedSprites(editor);
    }
    ImGui::SameLine();
    if (!editor.preview_paused) {
        if (ToolButton(kIconPause)) {
            editor.preview_paused = true;
            PushPausedSprites(editor);
        }
    } else if (ToolButton(kIconPlay)) {
        editor.preview_paused = false;
    }
    ImGui::SameLine();
    // Stop pauses, rewinds and leaves the layer empty. Restart while paused differs in that it
    // renders the sprites of the rewound effect again.
    if (ToolButton(kIconStop)) {
        editor.preview_paused = true;
        editor.preview_time = 0.0f;
        test_seams.restart_preview_effect(editor, 0.0f);
        if (kiln_layer *layer = PreviewLayer(editor)) kiln_ResetLayer(layer);
    }
    ImGui::SameLine();
    if (ToolButton(kIconStep, false, !editor.preview_paused)) {
        editor.step_frame = true;
        // The timeline does not follow the effect while paused, so the slider is moved on by one
        // update here. DrawTimeline also checks step_frame, so that a step is not taken for a
        // backward scrub.
        editor.preview_time += editor.ms_per_update;
    }
    PopToolbarStyle();
}

// The markers under the slider: hover, press to drag or click, right-click for the menu.
void DrawBookmarkMarkers(Editor &editor, ItemEditorState &state, const TimelineSpan &span, float end)
{
    // Reads the rectangle of the last ImGui item, which has to be the timeline slider; an item
    // drawn between the two would shift the markers.
    const ImVec2 item_max = ImGui::GetItemRectMax();
    const float top = item_max.y + kMarkerTop, base = item_max.y + kMarkerBase;
    const ImVec2 mouse = ImGui::GetMousePos();
    const bool window_hovered = ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
    // While some widget is held, such as the slider being scrubbed, markers passing under the
    // mouse must not light up or react.
    const bool none_active = !ImGui::IsAnyItemActive();
    // The index can outlive its bookmark after a deletion, or after a switch to an effect with
    // fewer bookmarks, so a drag on a missing entry is dropped.
    if (editor.bookmark_drag_index >= (int32_t)state.bookmarks.size()) editor.bookmark_drag_index = -1;
    ImDrawList *draw = ImGui::GetWindowDrawList();
    for (uint32_t i = 0; i < state.bookmarks.size(); ++i) {
        const float x = TimelineXAt(span, state.bookmarks[i].time, end);
        const bool hovered = window_hovered && none_active && std::fabs(mouse.x - x) <= kMarkerHalfWidth &&
                             mouse.y >= top && mouse.y <= base;
        const bool dragged = editor.bookmark_drag_index == (int32_t)i;
        draw->AddTriangleFilled(ImVec2(x, top), ImVec2(x - kMarkerHalfWidth, base), ImVec2(x + kMarkerHalfWidth, base),
                                hovered || dragged ? kMarkerHotColour : kMarkerColour);
        if (!hovered) continue;
        ImGui::SetTooltip("%s", state.bookmarks[i].label.c_str());
        // Where markers overlap, each one under the mouse passes this test, and the one latest in
        // the list keeps the press.
        if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
            editor.bookmark_drag_index = (int32_t)i;
            editor.bookmark_dragged = false;
        } else if (ImGui::IsMouseClicked(ImGuiMouseButton_Right)) {
            editor.bookmark_menu_index = (int32_t)i;
            ImGui::OpenPopup("##bookmark_context");
        }
    }
    if (editor.bookmark_drag_index < 0) return;
    const uint32_t index = (uint32_t)editor.bookmark_drag_index;
    // While the button is down the press may still become a drag; the code past this block runs
    // once, on release.
    if (ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
        const ImVec2 delta = ImGui::GetMouseDragDelta(ImGuiMouseButton_Left, 0.0f);
        // Past the threshold the flag stays set until release, so returning to the pressed point
        // continues the drag instead of turning it back into a click.
        if (std::fabs(delta.x) > kBookmarkDragThreshold || std::fabs(delta.y) > kBookmarkDragThreshold)
            editor.bookmark_dragged = true;
        if (editor.bookmark_dragged) {
            // The time is rounded to whole milliseconds, and TimelineTimeAt clamps it, so dragging
            // beyond the slider holds the bookmark at 1 or at the end.
            SetBookmarkTime(state, index, std::round(TimelineTimeAt(span, mouse.x, end)));
            ImGui::SetTooltip("%.0f ms", state.bookmarks[index].time);
        }
        return;
    }
    // A press released without a drag is a click: the preview jumps to the bookmark's time.
    if (!editor.bookmark_dragged) {
        editor.preview_time = state.bookmarks[index].time;
        test_seams.restart_preview_effect(editor, state.bookmarks[index].time);
    }
    editor.bookmark_drag_index = -1;
    editor.bookmark_dragged = false;
}

// The menu stays open over many frames, so the bookmark is looked up by index each time and the
// index is checked against the current list. It must run under the same PushID as
// DrawBookmarkMarkers, which opens the popup.
void DrawBookmarkMenu(Editor &editor, ItemEditorState &state)
{
    if (!ImGui::BeginPopup("##bookmark_context")) return;
    const int32_t index = editor.bookmark_menu_index;
    // Deletion waits until after EndPopup, because the reference to the bookmark is still in use
    // while the menu is drawn.
    bool remove = false;
    if (index >= 0 && index < (int32_t)state.bookmarks.size()) {
        PreviewBookmark &bookmark = state.bookmarks[(uint32_t)index];
        float time = bookmark.time;
        ImGui::SetNextItemWidth(150.0f);
        // Equal minimum and maximum mean no limits to ImGui. The marker still stays on the slider,
        // since TimelineXAt clamps its position.
        if (ImGui::DragFloat("Time##bookmark", &time, 1.0f, 0.0f, 0.0f, "%.0f")) SetBookmarkTime(state, (uint32_t)index, time);
        bool start = (bookmark.flags & kBookmarkStart) != 0, end = (bookmark.flags & kBookmarkEnd) != 0;
        if (ImGui::Checkbox("Set as Start Time##bookmark", &start)) SetBookmarkStart(state, (uint32_t)index, start);
        if (ImGui::Checkbox("Set as End Time##bookmark", &end)) SetBookmarkEnd(state, (uint32_t)index, end);
        if (ImGui::MenuItem("Delete##bookmark")) {
            remove = true;
            ImGui::CloseCurrentPopup();
        }
    }
    ImGui::EndPopup();
    if (remove) {
        DeleteBookmark(state, (uint32_t)index);
        editor.bookmark_menu_index = -1;
    }
}

void DrawTimeline(Editor &editor)
{
    const float warmup = editor.selected_effect->warmup_time;
    // The timeline starts when the warm-up ends: with 1000 ms of warm-up, an effect time of 1500
    // shows as 500, and times within the warm-up show as 0.
    const float current = std::max(0.0f, editor.PreviewEffectTime() - warmup);
    // The slider follows the effect only while it plays; when paused, preview_time keeps what the
    // user or the step button set.
    if (!editor.preview_paused) editor.preview_time = current;
    const float end = TimelineEnd(editor.effect_duration, editor.autoplay_seconds);

    ImGui::SetNextItemWidth(kTimelineWidth);
    const bool edited = ImGui::SliderFloat("Time (ms)", &editor.preview_time, 1.0f, end, "%.0f");
    NoteLastItem("Time (ms)");
    RememberActiveItemId();
    const TimelineSpan span = TimelineSpanOf(ImGui::GetItemRectMin().x, kTimelineWidth, ImGui::GetStyle().GrabMinSize);
    if (edited) {
        editor.preview_paused = true;
        // The simulation can only run forwards. Scrubbing ahead advances it by the difference, so
        // going from 800 to 1200 simulates 400 ms at once, while scrubbing back waits for the
        // release and a restart below.
        if (editor.preview_time > current) {
            {
                StageEditGuard guard(editor.preview_stage);
                gmr_AdvanceEffect(editor.preview_stage, editor.playing_effect_index, editor.preview_time - current);
            }
            editor.scrubbed_ahead = true;
            editor.refresh_once = true;
        } else {
            editor.scrubbed_ahead = false;
        }
    }
    // Restarting on release, and not on every frame of the drag, means a backward scrub simulates
    // from the beginning only once.
    if (ImGui::IsItemDeactivatedAfterEdit() && !editor.step_frame && !editor.scrubbed_ahead && editor.preview_time < current)
        test_seams.restart_preview_effect(editor, editor.preview_time);

    ItemEditorState *state = SelectedEffectState(editor);
    // The time is taken at the right-click itself, because the mouse will have moved to the menu
    // entry by the time it is chosen.
    if (ImGui::IsItemClicked(ImGuiMouseButton_Right))
        editor.bookmark_insert_time = TimelineTimeAt(span, ImGui::GetMousePos().x, end);
    if (ImGui::BeginPopupContextItem("##scrubber_context")) {
        // MenuItem comes first in the condition so that the entry is drawn even when there is no
        // state to insert into.
        if (ImGui::MenuItem("Insert bookmark") && state) InsertBookmark(*state, editor.bookmark_insert_time);
        ImGui::EndPopup();
    }
    if (!state) return;
    ImGui::PushID("bookmarks");
    DrawBookmarkMarkers(editor, *state, span, end);
    DrawBookmarkMenu(editor, *state);
    ImGui::PopID();
}

void DrawSeed(Editor &editor)
{
    ImGui::SameLine();
    ImGui::SetNextItemWidth(100.0f);
    ImGui::InputScalar("Seed##previewseed", ImGuiDataType_U32, &editor.preview_seed);
    // The field writes preview_seed while it is being typed in, but the effects are refreshed only
    // once the edit is finished.
    if (!ImGui::IsItemDeactivatedAfterEdit()) return;
    const bool active = RefreshPreviewAfterSeedEdit(editor);
    // A paused preview restarts at the time it was showing, so the same moment can be compared
    // under the new seed. Otherwise it plays from the loop start, which is 0 when none is set.
    if (editor.preview_paused && active) {
        test_seams.restart_preview_effect(editor, editor.PreviewEffectTime());
    } else {
        const ItemEditorState *state = SelectedEffectState(editor);
        test_seams.restart_preview_effect(editor, state ? state->loop_start_time : 0.0f);
    }
}

// The canvas takes the mouse; a right-button look keeps going when the cursor leaves it.
void TrackCanvasMouse(Editor &editor, bool hovered)
{
    const ImGuiIO &io = ImGui::GetIO();
    if (hovered) {
        editor.mouse_over_preview = true;
        if (!io.MouseDown[ImGuiMouseButton_Left]) {
            editor.UpdateTrailMotion();
            editor.effect_drag_restarted = false;
        }
        return;
    }
    // Called before the button test because it does work of its own as well as returning a result;
    // inside the condition a short circuit could skip it.
    const bool moved = editor.UpdateTrailMotion();
    if (moved) editor.effect_drag_restarted = false;
    if (moved || !io.MouseDown[ImGuiMouseButton_Right]) editor.mouse_over_preview = false;
}

// Submits the canvas twice at the same spot: an invisible button that takes the mouse, then the
// image over it. Sizes and position are stored in the editor first, as other editor code such as
// the ray in DrawPreviewWindow reads them.
void DrawCanvas(Editor &editor)
{
    const ImVec2 cursor = ImGui::GetCursorPos();
    const ImVec2 available = ImGui::GetContentRegionAvail();
    // At least 1, so the divisions below cannot meet a zero scale.
    const float scale = (float)std::max(editor.preview_texture_scale, 1);
    // ImGui asserts on an invisible button of zero size, which a collapsed pane would otherwise
    // give.
    editor.preview_canvas_size = ImVec2(std::max(available.x, 1.0f), std::max(available.y, 1.0f));
    // Rounded down to whole pixels: an 801 by 600 canvas at scale 2 renders at 400 by 300 and is
    // stretched to fill the canvas when drawn.
    editor.preview_render_size = ImVec2(std::max(std::floor(editor.preview_canvas_size.x / scale), 1.0f),
                                        std::max(std::floor(editor.preview_canvas_size.y / scale), 1.0f));
    editor.preview_canvas_half = ImVec2(editor.preview_canvas_size.x * 0.5f, editor.preview_canvas_size.y * 0.5f);
    editor.preview_canvas_pos = ImGui::GetCursorScreenPos();

    ImGui::InvisibleButton("preview_canvas", editor.preview_canvas_size);
    NoteLastItem("preview_canvas");
    const bool hovered = ImGui::IsItemHovered();

    // The request is cleared as it is served, so the popup opens once and is not opened again on
    // each frame.
    if (editor.path_node_menu_request) {
        editor.path_node_menu_request = false;
        ImGui::OpenPopup("##path_node_context_menu");
    }
    editor.PathNodeContextMenu();

    const uint32_t width = (uint32_t)editor.preview_render_size.x, height = (uint32_t)editor.preview_render_size.y;
    if (kiln_layer *layer = PreviewLayer(editor))
        kiln_SetLayerViewport(layer, 0, 0, width, height, (float)width, (float)height);

    TrackCanvasMouse(editor, hovered);

    // Back to where the button began, so that the image covers the button instead of following it.
    ImGui::SetCursorPos(cursor);
    editor.preview_tab_image.width = (uint32_t)editor.preview_canvas_size.x;
    editor.preview_tab_image.height = (uint32_t)editor.preview_canvas_size.y;
    kiln_ImGuiDrawImage(&editor.preview_tab_image, editor.preview_canvas_size.x, editor.preview_canvas_size.y,
                        BindTonemappedTargetImage, &editor);
    editor.DrawPathToolbar();
}

} // namespace

void Editor::DrawPreviewOverlayToggles()
{
    // The gizmo toggle changes only the member, while the outlines toggle below is also written to
    // the settings.
    if (ToolButton(kIconTranslate, handle_gizmo_enabled)) handle_gizmo_enabled = !handle_gizmo_enabled;
    ImGui::SameLine();
    ImGui::PushID("##draw_outlines");
    if (ToolButton(kIconOutlines, draw_outlines)) {
        draw_outlines = !draw_outlines;
        StoreSettingBool(*this, "draw_outlines", draw_outlines);
    }
    ImGui::PopID();
    ShowTooltip(kTooltipOutlines, false);
}

void Editor::DrawPreviewWindow()
{
    if (!BeginPaneWindow(layout, "Preview")) {
        // The pane is ended on every way out, even when BeginPaneWindow reports that there is
        // nothing to draw.
        EndPaneWindow(layout);
        return;
    }
    const bool focused = ImGui::IsWindowFocused();
    // Runs once when focus comes back from another view: the camera is updated and the effect
    // restarted, unless it is set to show its sprite data bake. Setting the tab to 0 afterwards
    // stops it repeating.
    if (focused && active_preview_tab != 0) {
        if (HasValidSelectedEffect()) {
            test_seams.update_preview_camera(*this);
            const ItemEditorState *state = SelectedEffectState(*this);
            if (!(state && state->sprite_data_baking)) {
                // The canvas size used here is from the last time DrawCanvas ran, since this
                // frame's canvas is laid out further down.
                ScreenRayThroughPoint(effect_position, preview_canvas_size.x, preview_canvas_size.y, preview_camera,
                                      FlatView(*this));
                test_seams.restart_preview_effect(*this, 0.0f);
            }
        }
        active_preview_tab = 0;
    } else if (!focused && active_preview_tab != 0 && active_preview_tab != 2) {
        // The "Export" window owns the view.
        EndPaneWindow(layout);
        return;
    }
    animation_view_visible = false;

    const bool valid = test_seams.has_valid_selected_effect(*this);
    DrawPreviewToolbar(*this, valid);

    // The toolbar is drawn before this exit, so the baking button stays reachable to switch back.
    // Tab 2 is exempt from the focus check above, which lets the bake view keep drawing when the
    // window loses focus.
    if (sprite_data_baking) {
        active_preview_tab = 2;
        sprite_data_view_visible = true;
        DrawSpriteDataTab();
        EndPaneWindow(layout);
        return;
    }

    if (resimulate_on_edit && valid) {
        DrawPlaybackButtons(*this);
        if (PreviewStageActive()) {
            ImGui::SameLine(0.0f, 8.0f * std::max(ui_scale, 1.0f));
            DrawTimeline(*this);
        }
        DrawSeed(*this);
    }

    ImGui::Dummy(ImVec2(0.0f, 1.0f));
    preview_view_visible = true;
    if (valid) {
        DrawCameraControls(GetPreviewCameraSettings(), &preview_camera);
        if (ItemEditorState *state = SelectedEffectState(*this)) DrawPostProcessingControls(&state->preview_post_process);
    }
    // Last, because the canvas takes up whatever room is left in the window, and it is drawn even
    // without a valid effect.
    DrawCanvas(*this);
    EndPaneWindow(layout);
}

// ---- post-processing popup ----

namespace {

struct FloatRow {
    const char *label;
    float speed, min, max;
    const char *format;
};

// Edits `components` consecutive floats under the same limits, so the value must point to at least
// that many. AlwaysClamp applies the limits to typed numbers as well as drags.
bool DragRow(Editor &editor, const FloatRow &row, float *value, int components = 1)
{
    // A scale below 1 does not narrow the field: 0.8 still gives 150 pixels, while 1.5 gives 225.
    ImGui::SetNextItemWidth(150.0f * std::max(editor.ui_scale, 1.0f));
    return ImGui::DragScalarN(row.label, ImGuiDataType_Float, value, components, row.speed, &row.min, &row.max,
                              row.format, ImGuiSliderFlags_AlwaysClamp);
}

void EndGroup()
{
    EndGroupPanel();
    ImGui::Dummy(ImVec2(0.0f, 1.0f));
}

} // namespace

// Writes straight into the settings it is given, so changes apply as they are dragged and there is
// nothing to confirm. Rows that depend on a switch or a non-zero strength are hidden while that is
// off, but their values are kept.
void Editor::DrawPostProcessingControls(PostProcessSettings *settings)
{
    // The null test comes first, so that BeginPopup is not entered without its matching EndPopup.
    if (!settings || !ImGui::BeginPopup("post_processing_controls")) return;
    PostProcessSettings &p = *settings;
    const ImVec2 group_size(400.0f, 0.0f);

    BeginGroupPanel(&group_size, "Color Controls");
    DragRow(*this, {"Exposure", 0.01f, 0.01f, 20.0f, "%.2f"}, &p.exposure);
    DragRow(*this, {"White Point", 0.05f, 1.0f, 20.0f, "%.2f"}, &p.white_point);
    DragRow(*this, {"Contrast", 0.01f, 0.1f, 3.0f, "%.2f"}, &p.contrast);
    DragRow(*this, {"Saturation", 0.01f, 0.0f, 3.0f, "%.2f"}, &p.saturation);
    EndGroup();

    BeginGroupPanel(&group_size, "Bloom");
    // This switch belongs to the editor and not to the settings passed in, so it is shared between
    // effects while the values below it are stored with each one.
    ImGui::Checkbox("Enable Bloom", &bloom_enabled);
    if (bloom_enabled) {
        ImGui::Separator();
        DragRow(*this, {"Bloom Threshold", 0.01f, 0.0f, 10.0f, "%.2f"}, &p.bloom_threshold);
        DragRow(*this, {"Bloom Knee", 0.01f, 0.0f, 2.0f, "%.2f"}, &p.bloom_knee);
        DragRow(*this, {"Bloom Alpha", 0.01f, 0.0f, 1.0f, "%.2f"}, &p.bloom_alpha);
        ImGui::SetNextItemWidth(150.0f * std::max(ui_scale, 1.0f));
        ImGui::SliderInt("Bloom Mip Levels", &p.bloom_mip_levels, 2, 8, "%d", ImGuiSliderFlags_AlwaysClamp);
        RememberActiveItemId();
    }
    EndGroup();

    BeginGroupPanel(&group_size, "Vignette");
    DragRow(*this, {"Vignette Strength", 0.01f, 0.0f, 3.0f, "%.2f"}, &p.vignette_strength);
    if (p.vignette_strength > 0.0f) DragRow(*this, {"Vignette Radius", 0.01f, 0.1f, 2.0f, "%.2f"}, &p.vignette_radius);
    EndGroup();

    BeginGroupPanel(&group_size, "Color Grading");
    DragRow(*this, {"Chromatic Aberration", 0.001f, 0.0f, 0.1f, "%.3f"}, &p.chromatic_aberration);
    DragRow(*this, {"Lift (Shadows)", 0.005f, -1.0f, 1.0f, "%.3f"}, p.lift, 3);
    DragRow(*this, {"Gamma (Midtones)", 0.005f, 0.01f, 3.0f, "%.3f"}, p.gamma, 3);
    DragRow(*this, {"Gain (Highlights)", 0.005f, 0.0f, 5.0f, "%.3f"}, p.gain, 3);
    EndGroup();

    BeginGroupPanel(&group_size, "Blurring");
    DragRow(*this, {"Radial Blur", 0.001f, 0.0f, 0.5f, "%.3f"}, &p.radial_blur);
    if (p.radial_blur > 0.0f) {
        ImGui::Checkbox("Use Effect Position", &p.use_effect_position);
        // The manual centre is offered only when the effect's position is not used; its two
        // components share the range 0 to 1.
        if (!p.use_effect_position) DragRow(*this, {"Blur Center", 0.005f, 0.0f, 1.0f, "%.3f"}, p.blur_centre, 2);
        DragRow(*this, {"Blur Falloff", 0.01f, 0.0f, 1.0f, "%.2f"}, &p.blur_falloff);
        DragRow(*this, {"Blur Radius", 0.005f, 0.0f, 1.5f, "%.3f"}, &p.blur_radius);
        DragRow(*this, {"Blur Radius Falloff", 0.005f, 0.0f, 1.0f, "%.3f"}, &p.blur_radius_falloff);
    }
    EndGroup();

    DragRow(*this, {"Sharpen", 0.01f, 0.0f, 3.0f, "%.2f"}, &p.sharpen);
    ImGui::EndPopup();
}

} // namespace gmr_editor

// The draw functions of the effect's twenty-six property rows. Twenty are graph rows that differ
// only in their descriptor; six draw their own widgets (offset, loop length, warm-up, noise range,
// draw order, hue). Each returns the rectangle from its first widget to its last.
//
// Index
//   [SECTION] Graph rows
//   [SECTION] Rows with their own widgets

#include <imgui.h>

#include "editor/shell/editor.h"
#include "editor/properties/row_pieces.h"
#include "editor/properties/effect_properties.h"
#include "editor/shell/test_seams.h"
#include "editor/graph/graph_row.h"
#include "editor/shell/stage_guard.h"
#include "editor/ui/widgets.h"

namespace gmr_editor {

namespace {

// In pixels, for the next widget only, which is why each row sets it again before its drag. The
// offset row splits the same width over its three fields.
constexpr float kDragWidth = 150.0f;
// Wider than a drag because the slider maps its whole length onto 0 to 360: at 200 pixels, one
// pixel is a little under 2 units of hue.
constexpr float kHueWidth = 200.0f;
// 2^31 as a float: the millisecond drags are unclamped in practice.
constexpr float kUnbounded = 2147483648.0f;

// Every effect graph row edits its graph's first node with a plain drag or an angle dial, and
// names no dial accumulator: the descriptor's defaults.
// Rotation, preview every frame of a drag.
constexpr GraphRowDesc kRoll{.label = "Effect Angle Roll##effect", .id = "globaleffectroll", .tooltip = 1,
                             .preview_mode = graph_preview_refresh_held, .commit_mode = graph_commit_on_change,
                             .speed = 0.5f, .minimum = -1080.0f, .maximum = 1080.0f, .format = "%.1f"};
// Differs from roll in label and id only. No graph_type is set, so the graph comes from the row's
// table entry in effect_properties.cpp.
constexpr GraphRowDesc kPitch{.label = "Effect Angle Pitch##effect", .id = "globaleffectpitch", .tooltip = 1,
                              .preview_mode = graph_preview_refresh_held, .commit_mode = graph_commit_on_change,
                              .speed = 0.5f, .minimum = -1080.0f, .maximum = 1080.0f, .format = "%.1f"};
// The "##effect" ending stays off the screen but is part of the ImGui identity, which keeps the
// label apart from a like-named one elsewhere.
constexpr GraphRowDesc kYaw{.label = "Effect Angle Yaw##effect", .id = "globaleffectyaw", .tooltip = 1,
                            .preview_mode = graph_preview_refresh_held, .commit_mode = graph_commit_on_change,
                            .speed = 0.5f, .minimum = -1080.0f, .maximum = 1080.0f, .format = "%.1f"};
// Translation.
constexpr GraphRowDesc kTranslateX{.label = "Translate X##effect", .id = "keyframeeffecttranslatex", .tooltip = 45,
                                   .preview_mode = graph_preview_refresh_held, .commit_mode = graph_commit_on_change,
                                   .speed = 0.01f, .minimum = -99999.0f, .maximum = 99999.0f, .format = "%.2f"};
// Finer than the angle rows, with a step of 0.01 and two decimals, so the smallest step still
// shows in the text.
constexpr GraphRowDesc kTranslateY{.label = "Translate Y##effect", .id = "keyframeeffecttranslatey", .tooltip = 46,
                                   .preview_mode = graph_preview_refresh_held, .commit_mode = graph_commit_on_change,
                                   .speed = 0.01f, .minimum = -99999.0f, .maximum = 99999.0f, .format = "%.2f"};
// Previewed and committed while the drag is held, as the other translation and rotation rows are.
constexpr GraphRowDesc kTranslateZ{.label = "Translate Z##effect", .id = "keyframeeffecttranslatez", .tooltip = 47,
                                   .preview_mode = graph_preview_refresh_held, .commit_mode = graph_commit_on_change,
                                   .speed = 0.01f, .minimum = -99999.0f, .maximum = 99999.0f, .format = "%.2f"};
// Global multipliers, previewed once a drag is let go (intensity every frame).
constexpr GraphRowDesc kLife{.label = "Global Life##global", .id = "globallife", .tooltip = 2,
                             .preview_mode = graph_preview_restart, .commit_mode = graph_commit_on_release,
                             .speed = 0.01f, .minimum = 0.0f, .maximum = 999.0f, .format = "%.2f"};
// Shares the plain restart mode with global life; the other release-committed multipliers use the
// restart-if-stale mode instead.
constexpr GraphRowDesc kAmount{.label = "Global Amount##global", .id = "globalamount", .tooltip = 3,
                               .preview_mode = graph_preview_restart, .commit_mode = graph_commit_on_release,
                               .speed = 0.01f, .minimum = 0.0f, .maximum = 999.0f, .format = "%.2f"};
// The range reaches below zero, so the multiplier can turn a value's sign as well as scale it: -1
// keeps the size and reverses the direction.
constexpr GraphRowDesc kVelocity{.label = "Global Velocity##global", .id = "globalvelocity", .tooltip = 5,
                                 .preview_mode = graph_preview_restart_if_stale, .commit_mode = graph_commit_on_release,
                                 .speed = 0.01f, .minimum = -999.0f, .maximum = 999.0f, .format = "%.2f"};
// Signed like velocity, with the same limits on both sides of zero.
constexpr GraphRowDesc kNoise{.label = "Global Noise##global", .id = "globalnoise", .tooltip = 6,
                              .preview_mode = graph_preview_restart_if_stale, .commit_mode = graph_commit_on_release,
                              .speed = 0.01f, .minimum = -999.0f, .maximum = 999.0f, .format = "%.2f"};
// Serves as the template for the first line of the size row, which copies it and changes the label
// when width and height are tied.
constexpr GraphRowDesc kWidth{.label = "Global Width##global", .id = "globalwidth", .tooltip = 4,
                              .preview_mode = graph_preview_restart_if_stale, .commit_mode = graph_commit_on_release,
                              .speed = 0.01f, .minimum = 0.0f, .maximum = 999.0f, .format = "%.2f"};
// Names its graph_type because the size row's table entry already stands for width. Without it
// this line would edit the width graph a second time.
constexpr GraphRowDesc kHeight{.label = "Global Height##global", .id = "globalheight", .tooltip = 4,
                               .preview_mode = graph_preview_restart_if_stale, .commit_mode = graph_commit_on_release,
                               .speed = 0.01f, .minimum = 0.0f, .maximum = 999.0f, .format = "%.2f",
                               .graph_type = gmr_graph_global_height};
// Starts at zero, so the multiplier can remove weight but not reverse it.
constexpr GraphRowDesc kWeight{.label = "Global Weight##global", .id = "globalweight", .tooltip = 7,
                               .preview_mode = graph_preview_restart_if_stale, .commit_mode = graph_commit_on_release,
                               .speed = 0.01f, .minimum = 0.0f, .maximum = 999.0f, .format = "%.2f"};
// Takes its graph from the row, whose table entry names roll spin; the two spin lines below cannot
// and name their own.
constexpr GraphRowDesc kRollSpin{.label = "Global Roll Spin##global", .id = "globalspin", .tooltip = 8,
                                 .preview_mode = graph_preview_restart_if_stale, .commit_mode = graph_commit_on_release,
                                 .speed = 0.01f, .minimum = -999.0f, .maximum = 999.0f, .format = "%.2f"};
// The explicit graph_type is what separates this line from roll spin, since both are drawn for the
// same row.
constexpr GraphRowDesc kPitchSpin{.label = "Global Pitch Spin##global", .id = "globalpitchspin", .tooltip = 9,
                                  .preview_mode = graph_preview_restart_if_stale,
                                  .commit_mode = graph_commit_on_release, .speed = 0.01f, .minimum = -999.0f,
                                  .maximum = 999.0f, .format = "%.2f", .graph_type = gmr_graph_global_pitch_spin};
// Third line of the spin row, again with its own graph_type for the same reason as pitch.
constexpr GraphRowDesc kYawSpin{.label = "Global Yaw Spin##global", .id = "globalyawspin", .tooltip = 10,
                                .preview_mode = graph_preview_restart_if_stale, .commit_mode = graph_commit_on_release,
                                .speed = 0.01f, .minimum = -999.0f, .maximum = 999.0f, .format = "%.2f",
                                .graph_type = gmr_graph_global_yaw_spin};
// Not signed: zero switches the multiplier's effect off and there is nothing below it.
constexpr GraphRowDesc kStretch{.label = "Global Stretch##global", .id = "globalstretch", .tooltip = 14,
                                .preview_mode = graph_preview_restart_if_stale, .commit_mode = graph_commit_on_release,
                                .speed = 0.01f, .minimum = 0.0f, .maximum = 999.0f, .format = "%.2f"};
// The id differs from the label's wording, so a search for one will not find the other; change
// them independently and with care.
constexpr GraphRowDesc kOverallScale{.label = "Overall Scale##global", .id = "globalzoom", .tooltip = 13,
                                     .preview_mode = graph_preview_restart_if_stale,
                                     .commit_mode = graph_commit_on_release, .speed = 0.01f, .minimum = 0.0f,
                                     .maximum = 999.0f, .format = "%.2f"};
// The exception among the multipliers: it refreshes and commits during the drag, and its range
// ends at 5 where the others go up to 999.
constexpr GraphRowDesc kIntensity{.label = "Global Intensity##global", .id = "globalopacity", .tooltip = 11,
                                  .preview_mode = graph_preview_refresh_held, .commit_mode = graph_commit_on_change,
                                  .speed = 0.01f, .minimum = 0.0f, .maximum = 5.0f, .format = "%.2f"};
// Committed on release, so a long drag counts as one change and not as one per frame.
constexpr GraphRowDesc kSplatter{.label = "Global Splatter##global", .id = "globalsplatter", .tooltip = 12,
                                 .preview_mode = graph_preview_restart_if_stale, .commit_mode = graph_commit_on_release,
                                 .speed = 0.01f, .minimum = 0.0f, .maximum = 999.0f, .format = "%.2f"};
// The three emitter lines share range, speed and modes and differ in label, id and tooltip; each
// has a row and a graph type of its own.
constexpr GraphRowDesc kEmitterWidth{.label = "Global Emitter Width##global", .id = "globalemitter_width",
                                     .tooltip = 16, .preview_mode = graph_preview_restart_if_stale,
                                     .commit_mode = graph_commit_on_release, .speed = 0.01f, .minimum = 0.0f,
                                     .maximum = 999.0f, .format = "%.2f"};
// Independent of width: unlike the global size row, the emitter rows have no toggle that ties them
// together.
constexpr GraphRowDesc kEmitterHeight{.label = "Global Emitter Height##global", .id = "globalemitter_height",
                                      .tooltip = 17, .preview_mode = graph_preview_restart_if_stale,
                                      .commit_mode = graph_commit_on_release, .speed = 0.01f, .minimum = 0.0f,
                                      .maximum = 999.0f, .format = "%.2f"};
// Takes its graph from the row entry, like the two lines above.
constexpr GraphRowDesc kEmitterDepth{.label = "Global Emitter Depth##global", .id = "globalemitter_depth",
                                     .tooltip = 18, .preview_mode = graph_preview_restart_if_stale,
                                     .commit_mode = graph_commit_on_release, .speed = 0.01f, .minimum = 0.0f,
                                     .maximum = 999.0f, .format = "%.2f"};



} // namespace

//-----------------------------------------------------------------------------
// [SECTION] Graph rows
//-----------------------------------------------------------------------------

GMR_GRAPH_ROW(DrawEffectRollRow, effect, kRoll)
GMR_GRAPH_ROW(DrawEffectPitchRow, effect, kPitch)
GMR_GRAPH_ROW(DrawEffectYawRow, effect, kYaw)
GMR_GRAPH_ROW(DrawEffectTranslateXRow, effect, kTranslateX)
GMR_GRAPH_ROW(DrawEffectTranslateYRow, effect, kTranslateY)
GMR_GRAPH_ROW(DrawEffectTranslateZRow, effect, kTranslateZ)
GMR_GRAPH_ROW(DrawGlobalAmountRow, effect, kAmount)
GMR_GRAPH_ROW(DrawGlobalVelocityRow, effect, kVelocity)
GMR_GRAPH_ROW(DrawGlobalNoiseRow, effect, kNoise)
GMR_GRAPH_ROW(DrawGlobalWeightRow, effect, kWeight)
GMR_GRAPH_ROW(DrawGlobalStretchRow, effect, kStretch)
GMR_GRAPH_ROW(DrawOverallScaleRow, effect, kOverallScale)
GMR_GRAPH_ROW(DrawGlobalIntensityRow, effect, kIntensity)
GMR_GRAPH_ROW(DrawGlobalSplatterRow, effect, kSplatter)
GMR_GRAPH_ROW(DrawGlobalEmitterWidthRow, effect, kEmitterWidth)
GMR_GRAPH_ROW(DrawGlobalEmitterHeightRow, effect, kEmitterHeight)
GMR_GRAPH_ROW(DrawGlobalEmitterDepthRow, effect, kEmitterDepth)

// A committed edit of the global life changes how long every child's particles can live.
PropertyRect DrawGlobalLifeRow(PropertyRow *row, Editor *editor, gmr_effect_descriptor *effect, gmr_effect_descriptor *,
                               PropertyChangeList *changes, uint64_t)
{
    // Starts false because it is tested after the call whether or not this frame brought an edit.
    bool committed = false;
    const PropertyRect rect = editor->DrawGraphRow(row, effect, changes, kLife, &committed);
    // kLife commits on release, so the walk over the children does not run on every frame of a
    // drag.
    if (committed) {
        // Held over the whole loop, so a stage update cannot run while some children have their
        // new maximum life and others still the old one.
        StageEditGuard guard(editor->preview_stage);
        // Visits the effect's direct children; the loop itself does not descend any further.
        for (gmr_effect_descriptor *child : effect->children) gmr_UpdateEmitterMaxLife(child);
    }
    return rect;
}

// Width, the uniform toggle, and the height line only while width and height are apart.
PropertyRect DrawGlobalSizeRow(PropertyRow *row, Editor *editor, gmr_effect_descriptor *effect, gmr_effect_descriptor *,
                               PropertyChangeList *changes, uint64_t)
{
    // Read once, before the toggle is drawn. If the toggle changes the flag, this frame still
    // finishes with the old layout and the height line appears or disappears in the next one.
    const bool uniform = (effect->effect_flags & gmr_effect_global_uniform_size) != 0;
    gmr_graph *width = ItemTableGraph(*editor, effect, gmr_graph_global_width);
    // A copy, because kWidth is constant and the label depends on this effect's flag.
    GraphRowDesc first = kWidth;
    if (uniform) first.label = "Global Size##global";
    first.label_flag = uniform ? 1 : 0;
    PropertyRect rect = editor->DrawGraphRow(row, effect, changes, first);
    // Drawn straight after the width line and given the flags word itself, so a click changes the
    // effect directly.
    editor->DrawUniformSizeToggle(row, changes, &effect->effect_flags, gmr_effect_global_uniform_size,
                                  gmr_graph_global_width, width, "global", "Toggle global uniform scaling", 4, effect);
    if (uniform) return rect;
    // The upper corner stays that of the width line and the lower corner comes from the height
    // line. Lines at (10,20)-(200,40) and (10,44)-(200,64) give (10,20)-(200,64).
    rect.max = editor->DrawGraphRow(row, effect, changes, kHeight).max;
    return rect;
}

// Roll, pitch and yaw spin, always all three.
PropertyRect DrawGlobalSpinRow(PropertyRow *row, Editor *editor, gmr_effect_descriptor *effect, gmr_effect_descriptor *,
                               PropertyChangeList *changes, uint64_t)
{
    PropertyRect rect = editor->DrawGraphRow(row, effect, changes, kRollSpin);
    // The rectangle is dropped on purpose: this line lies between the first and the last, which
    // together already span it.
    editor->DrawGraphRow(row, effect, changes, kPitchSpin);
    rect.max = editor->DrawGraphRow(row, effect, changes, kYawSpin).max;
    return rect;
}

//-----------------------------------------------------------------------------
// [SECTION] Rows with their own widgets
//-----------------------------------------------------------------------------

// One drag over the three handle components, recorded as one history entry on release.
PropertyRect DrawEffectOffsetRow(PropertyRow *row, Editor *editor, gmr_effect_descriptor *effect,
                                 gmr_effect_descriptor *, PropertyChangeList *, uint64_t)
{
    PropertyRect rect{};
    gmr_str128 label;
    // DragFloat3 needs three floats side by side, so the handle is gathered into an array and
    // written back when the drag reports a change.
    float offset[3] = {effect->emitter_handle_x, effect->emitter_handle_y, effect->emitter_handle_z};
    ImGui::SetNextItemWidth(kDragWidth);
    // Equal limits of 0 and 0 mean no limits to ImGui. The speed is per pixel, so dragging 100
    // pixels moves a component by 1.0.
    if (ImGui::DragFloat3(RowLabel(&label, row, "Effect Offset"), offset, 0.01f, 0.0f, 0.0f, "%.2f", 0)) {
        // Written on every frame of change, so the effect follows the drag well before the history
        // entry is made.
        effect->emitter_handle_x = offset[0];
        effect->emitter_handle_y = offset[1];
        effect->emitter_handle_z = offset[2];
    }
    // Asks about the last widget, so it has to stay directly behind the drag. It is assigned every
    // frame and therefore drops back to false once the drag is let go.
    editor->effect_offset_active = ImGui::IsItemActive();
    ExtendToLastItem(&rect, true);
    if (editor->OnPropertyEdited(4, 1, nullptr)) {
        HistoryEntry entry;
        editor->BeginHistoryEntry(&entry, effect);
        // The three components go into one entry, so a change to x alone still records the whole
        // handle. The strings are data keys and must match the fields' names.
        for (const char *key : {"emitter_handle_x", "emitter_handle_y", "emitter_handle_z"})
            LogPropertyToEntry(effect, &entry, key);
        // The format takes all three values, so the history line reads like "1.00, 0.00, -2.50".
        editor->CommitValueChangeEntry(effect, &entry, "effect handle", "%.2f, %.2f, %.2f", (double)effect->emitter_handle_x,
                                       (double)effect->emitter_handle_y, (double)effect->emitter_handle_z);
    }
    editor->ShowTooltip(278, false);
    return rect;
}

namespace {

// The three millisecond and range drags: one recorded float under its data key.
struct FloatRow {
    const char *label;
    // Names the value for the record while the pointer to it is passed separately, so the two have
    // to be changed together.
    const char *key;
    // 1.0 for the millisecond rows and 0.01 for the noise range, each matching the last digit its
    // format shows.
    float speed;
    const char *format;
    int32_t preview_mode;
    uint32_t tooltip;
};

// The value pointer leads into the effect itself, so the drag edits the effect in place and
// nothing is copied back here.
PropertyRect DrawFloatRow(const FloatRow &drag, PropertyRow *row, Editor *editor, gmr_effect_descriptor *effect,
                          float *value)
{
    PropertyRect rect{};
    gmr_str128 label;
    ImGui::SetNextItemWidth(kDragWidth);
    // Zero is the lower limit for all three rows. For the millisecond rows the upper one,
    // 2147483648, is nearly 25 days.
    editor->PropertyDragFloat(effect, drag.key, RowLabel(&label, row, drag.label), value, drag.speed, 0.0f, kUnbounded,
                              drag.format, drag.preview_mode, "");
    ExtendToLastItem(&rect, true);
    editor->ShowTooltip(drag.tooltip, false);
    return rect;
}

} // namespace

PropertyRect DrawEffectLoopLengthRow(PropertyRow *row, Editor *editor, gmr_effect_descriptor *effect,
                                     gmr_effect_descriptor *, PropertyChangeList *, uint64_t)
{
    // Values are given by position, in the order of FloatRow's fields. The last two are both
    // integers, so swapping them would compile and quietly exchange preview mode and tooltip.
    static constexpr FloatRow drag{"Effect Loop Length (millisecs)", "loop_length", 1.0f, "%.0f", 4, 279};
    return DrawFloatRow(drag, row, editor, effect, &effect->loop_length);
}

PropertyRect DrawEffectWarmupTimeRow(PropertyRow *row, Editor *editor, gmr_effect_descriptor *effect,
                                     gmr_effect_descriptor *, PropertyChangeList *, uint64_t)
{
    // Uses preview mode 3 where loop length uses 4; otherwise the two millisecond rows are set up
    // alike.
    static constexpr FloatRow drag{"Warm Up Time (millisecs)", "warmup_time", 1.0f, "%.0f", 3, 280};
    return DrawFloatRow(drag, row, editor, effect, &effect->warmup_time);
}

PropertyRect DrawNoiseBaseOffsetRangeRow(PropertyRow *row, Editor *editor, gmr_effect_descriptor *effect,
                                         gmr_effect_descriptor *, PropertyChangeList *, uint64_t)
{
    // The only one of the three with a fractional step, hence two decimals in place of none.
    static constexpr FloatRow drag{"Base Noise Offset Range", "noise_base_offset_range", 0.01f, "%.2f", 3, 281};
    return DrawFloatRow(drag, row, editor, effect, &effect->noise_base_offset_range);
}

// Age order and depth order exclude each other (both may be off); the guarantee and the extra
// passes apply to depth order only, and show or hide in the frame their flag changes.
PropertyRect DrawDrawOrderRow(PropertyRow *row, Editor *editor, gmr_effect_descriptor *effect, gmr_effect_descriptor *,
                              PropertyChangeList *, uint64_t)
{
    PropertyRect rect{};
    gmr_str128 label;
    // Points into the effect, so the tests further down see what a checkbox changed in this same
    // frame.
    uint32_t *flags = &effect->effect_flags;

    // With depth order on, ticking age order sets its bit and clears the depth bit, so the test
    // below returns early and the depth-only lines vanish at once.
    if (editor->PropertyCheckboxFlags(effect, "draw_order_by_age", RowLabel(&label, row, "Draw in Age Order"), flags,
                                      gmr_effect_draw_order_by_age, 3, ""))
        *flags &= ~(uint32_t)gmr_effect_draw_order_by_depth;
    ExtendToLastItem(&rect, true);
    editor->ShowTooltip(283, false);

    // The mirror case. The age box has already been drawn by now, so when this clears its bit the
    // tick disappears in the next frame.
    if (editor->PropertyCheckboxFlags(effect, "draw_order_by_depth", RowLabel(&label, row, "Draw in Depth Order"), flags,
                                      gmr_effect_draw_order_by_depth, 3, ""))
        *flags &= ~(uint32_t)gmr_effect_draw_order_by_age;
    ExtendToLastItem(&rect, false);
    editor->ShowTooltip(282, false);

    // Hides the options without clearing them: the guarantee bit and the pass count keep their
    // values and show again when depth order is ticked.
    if (!(*flags & gmr_effect_draw_order_by_depth)) return rect;
    editor->PropertyCheckboxFlags(effect, "guaranteed_draw_order", RowLabel(&label, row, "Guarantee Order Each Frame"),
                                  flags, gmr_effect_guaranteed_draw_order, 3, "");
    ExtendToLastItem(&rect, false);
    editor->ShowTooltip(284, false);

    // Reads the flag after its checkbox was drawn. With the guarantee on, the extra passes are not
    // offered.
    if (*flags & gmr_effect_guaranteed_draw_order) return rect;
    // The drag takes its limits by address, so they need to be variables; the allowed range is 0
    // to 5.
    static constexpr uint32_t kNoPasses = 0, kMostPasses = 5;
    ImGui::SetNextItemWidth(kDragWidth);
    editor->PropertyDragUInt(effect, "sort_passes", RowLabel(&label, row, "Extra Sort Passes"), &effect->sort_passes,
                             1.0f, &kNoPasses, &kMostPasses, 3, "");
    ExtendToLastItem(&rect, false);
    editor->ShowTooltip(285, false);
    return rect;
}

// The hue recolours the preview while it is dragged; the history gains one entry on release.
PropertyRect DrawEffectHueRow(PropertyRow *row, Editor *editor, gmr_effect_descriptor *effect, gmr_effect_descriptor *,
                              PropertyChangeList *, uint64_t)
{
    PropertyRect rect{};
    // The hue is kept in the editor's state for this item, found through the effect's user data,
    // and not in the effect itself.
    ItemEditorState *state = editor->FindItemState(gmr_GetUserData(effect));
    // Without a state there is nothing for the slider to write to, so the row draws nothing and
    // returns an empty rectangle.
    if (!state) return rect;
    gmr_str128 label;
    ImGui::SetNextItemWidth(kHueWidth);
    // Writes straight into the state. The return value is left unused because OnPropertyEdited
    // below decides when the colours are reapplied.
    ImGui::SliderFloat(RowLabel(&label, row, "Hue##Effect"), &state->hue_shift, 0.0f, 360.0f, "%.1f", 0);
    RememberActiveItemId();
    ExtendToLastItem(&rect, true);
    // Taken after the slider, so the recolouring and the history entry work with the same pair of
    // values.
    const float hue = state->hue_shift;
    const float scale = state->hue_scale;
    if (editor->OnPropertyEdited(0, 0, nullptr)) {
        {
            // The colour graphs are rewritten under the running stage's feet otherwise.
            StageEditGuard guard(editor->preview_stage);
            editor->ApplyHueShift(effect, hue, scale);
        }
        // The order matters: the ramp texture is rebuilt from the rewritten colours, then the
        // children's ramp indexes are updated, and the upload comes last so that it sends the new
        // ones.
        test_seams.rebuild_color_ramp_texture(*editor);
        gmr_UpdateChildColorRampIndexes(effect);
        test_seams.upload_emitter_gpu_properties(*editor);
    }
    // True for one frame, when the slider is let go after its value changed; a click that changes
    // nothing leaves no entry. It refers to the last widget, so no other may be drawn between the
    // slider and this test.
    if (ImGui::IsItemDeactivatedAfterEdit()) {
        editor->MarkLibraryModified();
        editor->RecordHueAdjustment(effect, hue, scale);
    }
    editor->ShowTooltip(314, false);
    return rect;
}

} // namespace gmr_editor

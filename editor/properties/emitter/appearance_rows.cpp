// The emitter rows of how particles look and where they spawn from.
//
// Index
//   [SECTION] Shared pieces
//   [SECTION] Image and handle
//   [SECTION] Alignment, shape angle and offset
//   [SECTION] Paired emitters
//   [SECTION] Colour

#include "editor/properties/emitter/appearance_rows.h"

#include <imgui.h>

#include <algorithm>

#include "editor/shell/editor.h"
#include "editor/properties/row_pieces.h"
#include "editor/shell/test_seams.h"
#include "editor/graph/graph_row.h"
#include "editor/shell/interface_frame.h"
#include "editor/ui/imgui_adapter.h"
#include "editor/ui/item_registry.h"
#include "editor/properties/properties_window.h"
#include "editor/shell/stage_guard.h"
#include "editor/ui/widgets.h"
#include "kiln_imgui.h"
#include "editor_icons.h"

namespace gmr_editor {

namespace {

constexpr float kDragWidth = 150.0f;
constexpr float kComboWidth = 200.0f;
constexpr float kImageSize = 100.0f;
// Image handles are measured in picture sizes, not pixels: 0 is the left or top edge, 0.5 the
// middle and 1 the far edge. This limit lets a handle lie up to 128 picture sizes from the origin,
// and dragging on the picture and editing the numbers share it.
constexpr float kHandleLimit = 128.0f;

//-----------------------------------------------------------------------------
// [SECTION] Shared pieces
//-----------------------------------------------------------------------------

void RecordImageHandle(Editor &editor, gmr_effect_descriptor *item, const gmr_emitter_sprite_properties *sprite)
{
    // Both coordinates go into one history entry, so a move of the handle is a single step however
    // it was made. The sprite must already hold the new values, because the entry's text is
    // formatted from them here.
    HistoryEntry entry;
    editor.BeginHistoryEntry(&entry, item);
    LogPropertyToEntry(item, &entry, "image_handle_x");
    LogPropertyToEntry(item, &entry, "image_handle_y");
    editor.CommitValueChangeEntry(item, &entry, "image handle", "%.2f, %.2f", (double)sprite->image_handle_x,
                                  (double)sprite->image_handle_y);
}

} // namespace

//-----------------------------------------------------------------------------
// [SECTION] Image and handle
//-----------------------------------------------------------------------------

uint32_t ImageRowFrame(uint32_t state_flags, float start_frame, float end_frame, uint32_t frame_count)
{
    // A negative start frame counts as 0. This also keeps the later conversion to an unsigned
    // number away from negative values.
    const float start = start_frame > 0.0f ? start_frame : 0.0f;
    float frame = start;
    // Reversed playback shows the frame as far from the end as the start is from zero: start 2 and
    // end 7 give 5. If the start lies beyond the end, the result is held at 0. A shape with a
    // single frame skips this.
    if (frame_count > 1 && (state_flags & gmr_state_image_reverse_animation)) {
        const float reversed = end_frame - start;
        frame = reversed > 0.0f ? reversed : 0.0f;
    }
    // The fraction is dropped, so 2.9 shows frame 2. A frame past the end falls back to the last
    // one: 9 with 8 frames gives 7. With a frame count of 0 there is no last frame to fall back
    // to, and the number is returned unclamped.
    const uint32_t whole = (uint32_t)frame;
    return frame_count && whole >= frame_count ? frame_count - 1 : whole;
}

// A handle drag spans many interface frames, so its state lives in two editor fields,
// image_handle_dragging and image_handle_changed. Each call advances the drag by one frame:
// hovering starts it, holding the button moves the handle, and the first frame without the drag
// records it. An emitter without emitter or sprite properties gives an empty rectangle.
PropertyRect DrawImageRow(PropertyRow *, Editor *editor, gmr_effect_descriptor *, gmr_effect_descriptor *emitter,
                          PropertyChangeList *, uint64_t)
{
    PropertyRect rect{};
    gmr_emitter_properties *properties = gmr_GetEmitterProperties(emitter);
    gmr_emitter_sprite_properties *sprite = gmr_GetEmitterSpriteProperties(emitter);
    if (!properties || !sprite) return rect;
    // The scaled side is also the divisor for the mouse position further down, so the stored
    // handle doesn't depend on the interface scale.
    const float size = kImageSize * editor->ui_scale;
    // This must be read before anything is drawn, as items move the cursor. The drag and the
    // handle marker both measure from this corner.
    const ImVec2 image_min = ImGui::GetCursorScreenPos();
    const Shape *shape = ItemShape(editor->shapes, emitter);
    if (shape && shape->image) {
        // The frames of a shape are consecutive entries starting at shape->image, so the frame
        // number must be within the count before it is added to the pointer.
        const uint32_t frame =
            ImageRowFrame(emitter->state_flags, properties->image_start_frame, emitter->image_end_frame, shape->frame_count);
        kiln_ImGuiDrawImage(shape->image + frame, size, size, nullptr, nullptr);
    }
    // The picture only draws: the row's space and its hover come from this item.
    ImGui::Dummy(ImVec2(size, size));
    // The first item of a row passes true and later items pass false, so one rectangle grows to
    // cover the row.
    ExtendToLastItem(&rect, true);
    NoteLastItem("image_row_picture");
    // Hovering is needed to begin a drag but not to continue it. The mouse may then leave the
    // picture, which is how a handle gets below 0 or above 1.
    if (ImGui::IsItemHovered() && ImGui::IsMouseDown(ImGuiMouseButton_Left)) editor->image_handle_dragging = 1;

    ImGui::SameLine();
    gmr_str128 label;
    // The text after ### alone makes the button's identifier, so the icon can change without
    // changing the button's identity.
    label.setf("%s###changeimage", kIconOpenGraph);
    // The Properties window draws the popup at its own level, where this identifier is made.
    if (ImGui::Button(label.c_str()))
        ImGui::OpenPopup(ImHashStr(kShapePopupName, 0, ImGui::GetCurrentWindow()->ID));
    editor->ShowTooltip(271, false);

    const bool particle = emitter->type == gmr_descriptor_particle_emitter;
    // Other emitter types fall to the else branch, which clears a drag flag set a moment ago by
    // the hover test. They keep the picture and the button but get no handle.
    if (particle && editor->image_handle_dragging && ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
        const ImVec2 mouse = ImGui::GetIO().MousePos;
        // With the picture's left edge at 40, a side of 100 and the mouse at 65, x becomes 0.25.
        // The value is written and uploaded on each frame of the drag so the preview follows,
        // while history waits for the release.
        sprite->image_handle_x = std::clamp((mouse.x - image_min.x) / size, -kHandleLimit, kHandleLimit);
        sprite->image_handle_y = std::clamp((mouse.y - image_min.y) / size, -kHandleLimit, kHandleLimit);
        editor->image_handle_changed = 1;
        test_seams.upload_emitter_gpu_properties(*editor);
    } else {
        editor->image_handle_dragging = 0;
        // The drag has ended or never began. The changed flag tells these apart, so a whole drag
        // leaves one history entry and an idle frame leaves none.
        if (editor->image_handle_changed) {
            RecordImageHandle(*editor, emitter, sprite);
            editor->image_handle_changed = 0;
        }
    }

    if (particle) {
        ImDrawList *draw = ImGui::GetWindowDrawList();
        const ImVec2 image_max(image_min.x + size, image_min.y + size);
        // Clipping to the picture hides the marker when the handle lies outside it, instead of
        // painting over neighbouring rows.
        draw->PushClipRect(image_min, image_max, true);
        draw->AddCircleFilled(ImVec2(image_min.x + sprite->image_handle_x * size, image_min.y + sprite->image_handle_y * size),
                              5.0f, 0xFF0000FF, 8);
        draw->PopClipRect();
    }
    return rect;
}

PropertyRect DrawImageHandleRow(PropertyRow *row, Editor *editor, gmr_effect_descriptor *, gmr_effect_descriptor *emitter,
                                PropertyChangeList *, uint64_t)
{
    PropertyRect rect{};
    gmr_emitter_sprite_properties *sprite = gmr_GetEmitterSpriteProperties(emitter);
    if (!sprite) return rect;
    gmr_str128 label;
    ImGui::SetNextItemWidth(kDragWidth);
    // DragFloat2 treats the address of x as an array of two floats, so image_handle_y must stay
    // directly after image_handle_x in the structure.
    ImGui::DragFloat2(RowLabel(&label, row, "Image xy"), &sprite->image_handle_x, 0.01f, -kHandleLimit, kHandleLimit,
                      "%.3f", 0);
    ExtendToLastItem(&rect, true);
    // The number fields and the centre button feed one commit flag, so upload and history are
    // written once, in the same place, for either.
    bool commit = editor->OnPropertyEdited(0, 1, nullptr);
    editor->ShowTooltip(270, false);

    ImGui::SameLine();
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
    label.setf("%s##centerhandle", kIconCentre);
    if (ImGui::Button(label.c_str())) {
        sprite->image_handle_x = 0.5f;
        sprite->image_handle_y = 0.5f;
        commit = true;
    }
    // The pops stand outside the button's branch because the pushes happen on every pass; ImGui
    // needs them balanced.
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
    NoteLastItem("centerhandle");
    ExtendToLastItem(&rect, false);
    editor->ShowTooltip(269, false);
    if (commit) {
        test_seams.upload_emitter_gpu_properties(*editor);
        RecordImageHandle(*editor, emitter, sprite);
    }
    return rect;
}

//-----------------------------------------------------------------------------
// [SECTION] Alignment, shape angle and offset
//-----------------------------------------------------------------------------

PropertyRect DrawVectorAlignmentRow(PropertyRow *, Editor *editor, gmr_effect_descriptor *, gmr_effect_descriptor *emitter,
                                    PropertyChangeList *, uint64_t)
{
    PropertyRect rect{};
    gmr_emitter_motion_properties *motion = gmr_GetEmitterMotionProperties(emitter);
    if (!motion) return rect;
    // A stored value above 3 would index past the four names used here, so it is shown as the last
    // one. Showing it doesn't change the stored value.
    const uint32_t current = std::min(motion->vector_align_type, 3u);
    ImGui::SetNextItemWidth(kComboWidth);
    const bool open = ImGui::BeginCombo("Vector Align Type", editor->vector_type_names[current]);
    // While the list is open, BeginCombo has switched to the popup's window and the last item is
    // no longer the closed box. The row then returns an empty rectangle for that frame.
    if (!open) ExtendToLastItem(&rect, true);
    if (open) {
        for (uint32_t type = 0; type < 4; ++type) {
            const bool selected = type == current;
            // Picking the entry already shown writes nothing and leaves no history entry.
            if (ImGui::Selectable(editor->vector_type_names[type], selected) && !selected) {
                motion->vector_align_type = type;
                editor->RecordPropertyChange(emitter, "vector_align_type", "vector align type",
                                             editor->vector_type_names[type], -1);
                editor->OnPropertyEdited(4, 2, nullptr);
            }
            if (selected) ImGui::SetItemDefaultFocus();
        }
        ImGui::EndCombo();
    }
    editor->ShowTooltip(287, false);
    return rect;
}

namespace {

// One axis of the shape angle: its two bits in angle_setting, the labels, the history wording and
// the property key of its angle. The row's loop is driven by this data, so the three axes share
// one piece of code.
struct ShapeAxis {
    uint32_t random_bit, specify_bit;
    const char *random_label, *specify_label, *amount_label, *offset_label;
    const char *amount_key_label, *offset_key_label, *setting_label;
    const char *angle_key;
    uint32_t random_tooltip, specify_tooltip;
};

// The order is pitch, yaw, roll and must match AxisAngle, since both are indexed by the same
// number. The masks of the axes, 0x50, 0xA0 and 0x06, don't overlap, which lets one axis be
// cleared and rewritten without touching another.
constexpr ShapeAxis kShapeAxes[] = {
    {0x10, 0x40, "Random Pitch", "Specify Pitch", "Pitch Amount", "Pitch Offset", "pitch amount", "pitch offset",
     "pitch setting", "angle_offset_pitch", 295, 292},
    {0x20, 0x80, "Random Yaw", "Specify Yaw", "Yaw Amount", "Yaw Offset", "yaw amount", "yaw offset", "yaw setting",
     "angle_offset_yaw", 296, 293},
    {0x2, 0x4, "Random Roll", "Specify Roll", "Roll Amount", "Roll Offset", "roll amount", "roll offset",
     "roll setting", "angle_offset", 297, 294},
};

// Index 0 is pitch and 1 is yaw; any other index gives the roll angle.
float *AxisAngle(gmr_effect_descriptor *item, uint32_t axis)
{
    return axis == 0 ? &item->angle_offset_pitch : axis == 1 ? &item->angle_offset_yaw : &item->angle_offset;
}

} // namespace

PropertyRect DrawFreeShapeAngleRow(PropertyRow *row, Editor *editor, gmr_effect_descriptor *, gmr_effect_descriptor *emitter,
                                   PropertyChangeList *, uint64_t)
{
    PropertyRect rect{};
    gmr_emitter_motion_properties *motion = gmr_GetEmitterMotionProperties(emitter);
    if (!motion) return rect;
    // The boxes edit copies of each axis's bits. The emitter's setting is written after the loop,
    // once it is known that a box changed.
    uint32_t local[3];
    int32_t edited_axis = -1;
    gmr_str128 label;
    for (uint32_t a = 0; a < 3; ++a) {
        const ShapeAxis &axis = kShapeAxes[a];
        ImGui::PushID((int)a);
        // Masking leaves just this axis's two bits: a setting of 0x54 gives 0x50 for pitch, so
        // both its boxes are ticked, 0 for yaw and 0x04 for roll.
        local[a] = motion->angle_setting & (axis.random_bit | axis.specify_bit);
        bool edited = ImGui::CheckboxFlags(RowLabel(&label, row, axis.random_label), &local[a], axis.random_bit);
        NoteLastItem(axis.random_label);
        ExtendToLastItem(&rect, a == 0);
        editor->ShowTooltip(axis.random_tooltip, false);
        ImGui::SameLine();
        // The |= operator evaluates its right side even when the first box was edited. A
        // short-circuiting || would skip drawing the second box on that frame.
        edited |= ImGui::CheckboxFlags(RowLabel(&label, row, axis.specify_label), &local[a], axis.specify_bit);
        NoteLastItem(axis.specify_label);
        editor->ShowTooltip(axis.specify_tooltip, false);
        if (edited && edited_axis < 0) edited_axis = (int32_t)a;

        // This reads the copy after the boxes have run, so the dial's label changes in the same
        // frame as the tick. Amount and offset are two readings of one stored angle, so switching
        // between them keeps the number.
        const bool random = (local[a] & axis.random_bit) != 0;
        ImGui::SetNextItemWidth(kDragWidth);
        AngleDial(RowLabel(&label, row, random ? axis.amount_label : axis.offset_label), AxisAngle(emitter, a),
                  editor->seconds_per_update, 0.5f, 0.0f, 360.0f, "%.1f", random ? 2 : 1, 0.0f, nullptr);
        ExtendToLastItem(&rect, false);
        // An angle edit has its own history entry under the axis's key, separate from the
        // setting's entry below.
        if (editor->OnPropertyEdited(4, 1, nullptr))
            editor->RecordPropertyChange(emitter, axis.angle_key, random ? axis.amount_key_label : axis.offset_key_label,
                                         nullptr, -1);
        editor->ShowTooltip(298, false);
        ImGui::PopID();
    }
    if (edited_axis >= 0) {
        // The two boxes of an axis are independent; the setting keeps the other axes' bits.
        const ShapeAxis &axis = kShapeAxes[edited_axis];
        // Clearing this axis first lets an unticked box take effect. From 0x54, unticking Specify
        // Pitch leaves a copy of 0x10: clearing 0x50 gives 0x04, and adding the copies gives 0x14.
        // Bits that belong to no axis in the table pass through unchanged.
        motion->angle_setting &= ~(axis.random_bit | axis.specify_bit);
        motion->angle_setting |= local[0] | local[1] | local[2];
        const gmr_storage_map<const char *> &names = editor->name_tables[name_table_rotation_options];
        // The history text is looked up by this axis's bits alone, not by the whole setting. The
        // index must be compared with gmr_INVALID before it is used on the data array.
        const uint32_t found = names.get_index(local[edited_axis]);
        editor->RecordPropertyChange(emitter, "angle_setting", axis.setting_label,
                                     found != gmr_INVALID ? names.data[found] : "", -1);
        editor->OnPropertyEdited(3, 2, nullptr);
    }
    return rect;
}

PropertyRect DrawEmitterOffsetRow(PropertyRow *row, Editor *editor, gmr_effect_descriptor *, gmr_effect_descriptor *emitter,
                                  PropertyChangeList *, uint64_t)
{
    PropertyRect rect{};
    if (!emitter) return rect;
    gmr_str128 label;
    editor->PropertyCheckboxFlags(emitter, "emitter_handle_auto_center", RowLabel(&label, row, "Center Emitter"),
                                  &emitter->state_flags, gmr_state_emitter_handle_auto_center, 4, nullptr);
    ExtendToLastItem(&rect, true);
    // With automatic centring on, the offset fields are hidden on the same frame as the tick.
    // Their values stay in the emitter and show again when it is turned off.
    if (emitter->state_flags & gmr_state_emitter_handle_auto_center) return rect;

    ImGui::SetNextItemWidth(kDragWidth);
    // Equal minimum and maximum mean no limit to ImGui. The call edits three floats from the
    // address of x, so x, y and z must be adjacent and in that order.
    ImGui::DragFloat3(RowLabel(&label, row, "Emitter Offset"), &emitter->emitter_handle_x, 0.01f, 0.0f, 0.0f, "%.2f", 0);
    ExtendToLastItem(&rect, false);
    if (editor->OnPropertyEdited(4, 1, nullptr)) {
        HistoryEntry entry;
        editor->BeginHistoryEntry(&entry, emitter);
        // The three keys share one entry, so undo treats the offset as one value.
        for (const char *key : {"emitter_handle_x", "emitter_handle_y", "emitter_handle_z"})
            LogPropertyToEntry(emitter, &entry, key);
        editor->CommitValueChangeEntry(emitter, &entry, "emitter offset", "%.2f, %.2f, %.2f", (double)emitter->emitter_handle_x,
                                       (double)emitter->emitter_handle_y, (double)emitter->emitter_handle_z);
    }
    editor->ShowTooltip(267, false);
    return rect;
}

//-----------------------------------------------------------------------------
// [SECTION] Paired emitters
//-----------------------------------------------------------------------------

namespace {

bool ListsAsPartner(const gmr_effect_descriptor *child, const gmr_effect_descriptor *emitter, bool ribbons)
{
    // For ribbons the type is the whole test. For particles, the emitter itself is left out by its
    // path hash, and so is a child that already spawns from another emitter, so the list doesn't
    // offer to chain such pairs.
    if (ribbons) return child->type == gmr_descriptor_ribbon_emitter;
    if (child->type != gmr_descriptor_particle_emitter || child->path_hash == emitter->path_hash) return false;
    const gmr_emitter_properties *properties = gmr_GetEmitterProperties(child);
    return properties && properties->emission_type != gmr_emission_other_emitter;
}

// Both paired rows run through here and write the same field, paired_emitter_hash; the ribbons
// flag changes the popup, the filter and the wording. The pair is kept as a path hash, not a
// pointer, and is looked up again on each draw. A missing effect or missing properties gives an
// empty rectangle.
PropertyRect DrawPairedSelector(Editor &editor, gmr_effect_descriptor *effect, gmr_effect_descriptor *emitter,
                                bool ribbons)
{
    PropertyRect rect{};
    gmr_emitter_properties *properties = gmr_GetEmitterProperties(emitter);
    if (!properties || !effect) return rect;
    const char *popup = ribbons ? "Choose Ribbon Emitter" : "Choose Emitter";
    gmr_str128 label;
    label.setf("%s##otheremitter%u", kIconOpenGraph, emitter->uid);
    if (ImGui::Button(label.c_str())) ImGui::OpenPopup(popup);
    ExtendToLastItem(&rect, true);
    NoteLastItem("otheremitter");
    editor.ShowTooltip(228, false);

    if (ImGui::BeginPopup(popup)) {
        // Set when a child passes the filter, so that an empty list shows an explanation instead
        // of a blank popup.
        bool listed = false;
        for (gmr_effect_descriptor *child : effect->children) {
            if (!ListsAsPartner(child, emitter, ribbons)) continue;
            listed = true;
            // The sibling index keeps the identifiers apart when two children have the same name.
            label.setf("%s##emitter_selector%u", child->name.c_str(), child->sibling_index);
            const bool chosen = ImGui::MenuItem(label.c_str());
            NoteLastItem(child->name.c_str());
            // Choosing the present partner again changes nothing, so it is skipped along with
            // entries not clicked.
            if (!chosen || child->path_hash == properties->paired_emitter_hash) continue;
            properties->paired_emitter_hash = child->path_hash;
            editor.RecordPropertyChange(emitter, "paired_emitter_hash", nullptr, nullptr, -1);
            child->state_flags |= gmr_state_spawn_location_source;
            // The partner before stays a spawn source otherwise: the flags are worked out again.
            gmr_UpdateSpawnSourceFlags(effect);
            editor.OnPropertyEdited(3, 2, nullptr);
        }
        if (!listed) {
            ImGui::TextDisabled(ribbons ? "There are no ribbons to select in this effect"
                                        : "There are no other particle emitters to select in this effect");
            NoteLastItem("no_partners");
        }
        ImGui::EndPopup();
    }

    ImGui::SameLine();
    gmr_effect_library *library = editor.current_library;
    // The hash is checked before the lookup because it may match nothing in the library, for
    // example when no partner was chosen. The prompt text then takes the place of a name.
    const gmr_effect_descriptor *paired = library && gmr_HasPathHash(library, properties->paired_emitter_hash)
                                              ? gmr_GetEffectByPathHash(library, properties->paired_emitter_hash)
                                              : nullptr;
    ImGui::Text("%s", paired ? paired->name.c_str() : "Choose Emitter");
    ExtendToLastItem(&rect, false);
    return rect;
}

} // namespace

PropertyRect DrawPairedEmitterRow(PropertyRow *, Editor *editor, gmr_effect_descriptor *effect,
                                  gmr_effect_descriptor *emitter, PropertyChangeList *, uint64_t)
{
    return DrawPairedSelector(*editor, effect, emitter, false);
}

PropertyRect DrawPairedRibbonRow(PropertyRow *, Editor *editor, gmr_effect_descriptor *effect,
                                 gmr_effect_descriptor *emitter, PropertyChangeList *, uint64_t)
{
    return DrawPairedSelector(*editor, effect, emitter, true);
}

//-----------------------------------------------------------------------------
// [SECTION] Colour
//-----------------------------------------------------------------------------

const char *ColorGradientMessage(int32_t code)
{
    // The position is the code returned by the gradient editor, so the order matters: code 4 reads
    // "Color stop was deleted." Slot 0 stands for no change.
    static const char *const kMessages[] = {
        nullptr,
        "Color was adjusted.",
        "Color was picked from palette.",
        "Color stop was added.",
        "Color stop was deleted.",
        "Color stop was moved.",
        "Preset gradient was applied.",
        "Gradient was flipped.",
        "Gradient was reset.",
        "Color ramp was pasted.",
    };
    // Codes outside 1 to 9 give null, which the colour row takes as nothing to record.
    return code >= 1 && code <= 9 ? kMessages[code] : nullptr;
}

PropertyRect DrawColorOvertimeRow(PropertyRow *, Editor *editor, gmr_effect_descriptor *effect,
                                  gmr_effect_descriptor *emitter, PropertyChangeList *, uint64_t)
{
    PropertyRect rect{};
    if (!emitter) return rect;
    // The shell's debug values show which graph set the bar edits.
    SetDebugValue(*editor, "current graph index", (float)emitter->property_graph_set);

    // The bar edits red, green and blue together, so the row stays empty if one of the graphs
    // can't be found.
    gmr_graph *red = ItemTableGraph(*editor, emitter, gmr_graph_overtime_red);
    gmr_graph *green = ItemTableGraph(*editor, emitter, gmr_graph_overtime_green);
    gmr_graph *blue = ItemTableGraph(*editor, emitter, gmr_graph_overtime_blue);
    if (!red || !green || !blue) return rect;
    // The gradient editor changes the graphs and fills the rectangle itself; its return code says
    // what happened. On frames without an edit the message is null and the row ends before history
    // and base colours are touched.
    const char *message = ColorGradientMessage(
        editor->DrawColorGradientEditor("color_invis_button", emitter, red, green, blue, &rect));
    if (!message) return rect;
    editor->RecordColorGraphsChange(emitter, message, true);
    // The edited colours are the emitter's new base: no hue shift left on it or on its effect.
    editor->StoreBaseColorGraphs(emitter);
    // The effect may be null or have no editor state, in which case there is no slider value to
    // reset.
    if (ItemEditorState *state = effect ? editor->FindItemState(gmr_GetUserData(effect)) : nullptr)
        state->hue_shift = 0.0f;
    return rect;
}

PropertyRect DrawColorInterpolationRow(PropertyRow *row, Editor *editor, gmr_effect_descriptor *,
                                       gmr_effect_descriptor *emitter, PropertyChangeList *, uint64_t)
{
    PropertyRect rect{};
    gmr_graph_set *set = emitter ? gmr_GetGraphSet(emitter->library, emitter->property_graph_set) : nullptr;
    if (!set) return rect;
    // The position in this list is the stored mode value, so reordering it would change the
    // meaning of saved modes. The clamp below keeps a stored value above 3 inside the list.
    static const char *const kModes[] = {"Linear sRGB", "OKLCH", "HSL", "Linear RGB"};
    int mode = (int)std::min(set->color_interpolation_mode, 3u);
    gmr_str128 label;
    ImGui::SetNextItemWidth(kComboWidth);
    const bool changed = ImGui::Combo(RowLabel(&label, row, "Color Interpolation"), &mode, kModes, 4);
    ExtendToLastItem(&rect, true);
    // Combo may report a pick of the mode already set; comparing with the stored value avoids
    // rebuilding the ramp and writing history for it.
    if (!changed || (uint32_t)mode == set->color_interpolation_mode) return rect;
    set->color_interpolation_mode = (uint32_t)mode;
    {
        // The ramp's rows are rewritten while a running update may sample them.
        StageEditGuard guard(editor->preview_stage);
        gmr_UpdateColorRamp(emitter->library, emitter->property_graph_set);
    }
    test_seams.rebuild_color_ramp_texture(*editor);
    editor->OnPropertyEdited(4, 2, ItemTableGraph(*editor, emitter, gmr_graph_overtime_red));
    gmr_str32 name;
    gmr_GetColorInterpolationModeName(&name, (uint32_t)mode);
    editor->RecordPropertyChange(emitter, "color_interpolation_mode", "color interpolation mode", name.c_str(), -1);
    test_seams.upload_emitter_gpu_properties(*editor);
    return rect;
}

PropertyRect DrawEmitterHueRow(PropertyRow *row, Editor *editor, gmr_effect_descriptor *, gmr_effect_descriptor *emitter,
                               PropertyChangeList *, uint64_t)
{
    PropertyRect rect{};
    // The slider's value belongs to the emitter's editor state, while the colours it changes
    // belong to the graph set. Both must exist for the row to be drawn.
    ItemEditorState *state = emitter ? editor->FindItemState(gmr_GetUserData(emitter)) : nullptr;
    gmr_graph_set *set = emitter ? gmr_GetGraphSet(emitter->library, emitter->property_graph_set) : nullptr;
    if (!state || !set) return rect;
    gmr_str128 label;
    ImGui::SetNextItemWidth(kComboWidth);
    // The slider writes straight into the state, and the colours are recomputed on each frame it
    // moves. History is left to the release at the end.
    const bool changed =
        ImGui::SliderFloat(RowLabel(&label, row, "Hue##Emitter"), &state->hue_shift, 0.0f, 360.0f, "%.1f", 0);
    RememberActiveItemId();
    ExtendToLastItem(&rect, true);
    editor->ShowTooltip(313, false);
    if (changed) {
        bool new_row = false;
        {
            // The colour graphs and the ramp are rewritten under the running update otherwise.
            StageEditGuard guard(editor->preview_stage);
            HueShiftColorGraphs(state, set, state->hue_shift, state->hue_scale);
            // The result is carried out of the block so the preview is restarted after the guard
            // is gone, not while it is held.
            new_row = gmr_UpdateColorRamp(emitter->library, emitter->property_graph_set);
        }
        if (new_row) editor->RestartPreviewEffect(0.0f);
        if (emitter->type == gmr_descriptor_ribbon_emitter && emitter->path_index != gmr_INVALID)
            editor->RefreshSelectedItemPaths();
        test_seams.rebuild_color_ramp_texture(*editor);
        // The emitter's ramp index is refreshed after the ramp update, and the upload comes last
        // so that it follows both.
        gmr_UpdateEmitterColorRampIndex(emitter);
        test_seams.upload_emitter_gpu_properties(*editor);
    }
    // This asks about the last ImGui item, which must still be the slider, so no other widget may
    // be added between them. One drag gives one history entry, however many frames it took.
    if (ImGui::IsItemDeactivatedAfterEdit()) {
        editor->MarkLibraryModified();
        editor->RecordColorGraphsChange(emitter, "Hue was adjusted.", false);
    }
    return rect;
}

PropertyRect DrawRandomColorRow(PropertyRow *row, Editor *editor, gmr_effect_descriptor *, gmr_effect_descriptor *emitter,
                                PropertyChangeList *, uint64_t)
{
    PropertyRect rect{};
    if (!emitter) return rect;
    gmr_str128 label;
    // The tick is one bit of state_flags, a word shared with other settings such as automatic
    // centring, so the helper gets the whole word and the bit to change.
    editor->PropertyCheckboxFlags(emitter, "random_color", RowLabel(&label, row, "Random Colour from Gradient"),
                                  &emitter->state_flags, gmr_state_random_color, 4, nullptr);
    ExtendToLastItem(&rect, true);
    editor->ShowTooltip(86, false);
    return rect;
}

PropertyRect DrawExcludeFromGlobalHueRow(PropertyRow *row, Editor *editor, gmr_effect_descriptor *,
                                         gmr_effect_descriptor *emitter, PropertyChangeList *, uint64_t)
{
    PropertyRect rect{};
    if (!emitter) return rect;
    gmr_str128 label;
    // This row flips its flag and recolours nothing itself; the emitter's own hue slider doesn't
    // consult the flag.
    editor->PropertyCheckboxFlags(emitter, "exclude_from_global_hue",
                                  RowLabel(&label, row, "Exclude from Global Hue Adjustments"), &emitter->state_flags,
                                  gmr_state_exclude_from_global_hue, 0, nullptr);
    ExtendToLastItem(&rect, true);
    editor->ShowTooltip(89, false);
    return rect;
}

} // namespace gmr_editor

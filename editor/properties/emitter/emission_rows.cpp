// The emission and image rows of the particle-emitter panels. Six are graph rows that differ only
// in their descriptor; the rest draw their own widgets and record their own history entries.
//
// Index
//   [SECTION] Shared pieces
//   [SECTION] Emission type
//   [SECTION] Area size and fill
//   [SECTION] Direction and edge traversal
//   [SECTION] Alignment and shape angle
//   [SECTION] Spawning
//   [SECTION] Animation options
//   [SECTION] Graph rows

#include "editor/properties/emitter/emission_rows.h"

#include <algorithm>
#include <cmath>

#include <imgui.h>

#include "editor/shell/editor.h"
#include "editor/properties/row_pieces.h"
#include "editor/shell/test_seams.h"
#include "editor/graph/graph_row.h"
#include "editor/path/path_rows.h"
#include "editor/shell/stage_guard.h"
#include "editor/ui/style.h"
#include "editor/ui/widgets.h"
#include "editor_icons.h"

namespace gmr_editor {

//-----------------------------------------------------------------------------
// [SECTION] Shared pieces
//-----------------------------------------------------------------------------

namespace {

// Widths that the combos and the drag fields share; each is passed to SetNextItemWidth, which acts
// on the next widget alone, so it is set again right before every one of them.
constexpr float kComboWidth = 200.0f;
constexpr float kDragWidth = 150.0f;
// This is 2 to the power of 31, which a float holds exactly and which is the first whole number
// past a signed 32-bit int. The delay drag uses it as its maximum, and AnimationLengthMs rejects
// lengths that reach it.
constexpr float kUnbounded = 2147483648.0f;

// The notification's number: a second press while the first notice shows posts no other.
constexpr uint32_t kLifetimeNotification = 8;
// Presets the graph editor opens the area graphs with: a path's scale, or an area's size.
constexpr uint32_t kPathScalePreset = 0;
constexpr uint32_t kAreaSizePreset = 6;
// The velocity-over-time preset of an emitter that spawns along its line or path again.
constexpr uint32_t kTraversalVelocityPreset = 33;
// The largest value a name map is looked up with; emission types and directions beyond it share it.
constexpr uint32_t kLastNamedValue = 8;

// The first-node record of a changed graph, recorded as a history entry at once: the rows that
// commit several graphs in one frame give each its own entry.
void RecordFirstNode(Editor *editor, gmr_effect_descriptor *item, uint32_t graph_type)
{
    // Call this after the graph has been edited, since the node is copied as it stands now. A
    // graph without a first node leaves no history entry.
    const gmr_graph_node *node = gmr_GetGraphFirstNode(ItemTableGraph(*editor, item, graph_type));
    if (!node) return;
    PropertyChange change{};
    change.graph_type = graph_type;
    // The kind marks the record as covering the first node alone, so an edit to any later node of
    // the graph would not be captured here.
    change.kind = property_change_first_node;
    change.node = *node;
    editor->RecordGraphEdit(item, &change);
}

// Draws a combo of the name table in ascending value order. `listed(value)` leaves entries out, `dimmed`
// draws one entry that cannot be chosen; the tooltip of the k-th entry is `first_tooltip` + k,
// counting every entry (none for gmr_INVALID). Returns the chosen value, or gmr_INVALID.
// A stored value may have no name (a direction of 6 to 8 written by hand): it shows "Unknown".
template <typename Listed>
uint32_t NameCombo(Editor *editor, const char *label, NameTable table, uint32_t current, uint32_t first_tooltip,
                   uint32_t dimmed, uint32_t dimmed_tooltip, Listed listed)
{
    // gmr_INVALID stands for no new choice. It is what callers get while the popup is closed, and
    // also when the user picks the entry that is already current.
    uint32_t chosen = gmr_INVALID;
    const gmr_storage_map<const char *> &names = editor->name_tables[table];
    ImGui::SetNextItemWidth(kComboWidth);
    // Fitted again now that the combo's width is known.
    char fitted[256];
    // The clamp affects only the text shown. A stored 40 is looked up under 8, while the entries
    // below are compared with the unclamped 40, so entry 8 is not marked as selected.
    if (!ImGui::BeginCombo(FitLabel(fitted, sizeof(fitted), label), NameOrUnknown(*editor, table, std::min(current, kLastNamedValue)), 0))
        return chosen;
    // The pairs are sorted by key, and the keys are the values.
    for (uint32_t k = 0; k < names.indexes.current_size; ++k) {
        // The pair's position k gives the sorted order, while pair.index is where the name lies in
        // the data array. The two need not agree, so the name must be fetched through the pair.
        const gmr_hash_pair &pair = names.indexes.data[k];
        const uint32_t value = (uint32_t)pair.key;
        const char *name = names.data.data[pair.index];
        // The dimmed entry is handled before the listed filter. The result of its Selectable is
        // dropped, so it can never become the chosen value, and its tooltip tells why instead of
        // describing the entry.
        if (value == dimmed) {
            PushDimmedStyle();
            ImGui::Selectable(name, false, 0, ImVec2(0, 0));
            PopDimmedStyle();
            editor->ShowTooltipWhenDisabled(dimmed_tooltip, true);
            continue;
        }
        // A left-out entry still uses up its k, which keeps tooltips tied to table positions. With
        // a first tooltip of 255, the entry at k = 5 shows 260 even if the one at k = 4 was
        // skipped.
        if (!listed(value)) continue;
        const bool selected = value == current;
        // Picking the entry that is already current is ignored, so callers neither write the value
        // again nor record a history entry for a change that did not happen.
        if (ImGui::Selectable(name, selected, 0, ImVec2(0, 0)) && !selected) chosen = value;
        if (selected) ImGui::SetItemDefaultFocus();
        if (first_tooltip != gmr_INVALID) editor->ShowTooltip(first_tooltip + k, false);
    }
    // EndCombo may be called only when BeginCombo returned true, which is why the closed case
    // returns early above.
    ImGui::EndCombo();
    return chosen;
}

} // namespace

// The answer depends on the editor's selection alone; the effect, emitter and data passed in are
// not looked at.
bool EmissionTypeRowVisible(Editor *editor, gmr_effect_descriptor *, gmr_effect_descriptor *, uint64_t)
{
    return editor->HasValidSelectedEmitter();
}

//-----------------------------------------------------------------------------
// [SECTION] Emission type
//-----------------------------------------------------------------------------

namespace {

// A path emitter gets a path of its own the first time (straight extrusion) and edits it; every
// other type but Other Emitter ends the path editing. Which emitters are spawn sources changes
// with the type, so the effect's flags are worked out again.
void ApplyEmissionType(Editor *editor, gmr_effect_descriptor *effect, gmr_effect_descriptor *emitter, uint32_t type)
{
    // Stays null unless a path is created below, so an emitter that already has one keeps its path
    // and its index, and the rebuild after the guard is skipped.
    gmr_emitter_path *added = nullptr;
    {
        // The running update must never see a path emitter without its path, and appending may
        // move the path store it reads.
        StageEditGuard guard(editor->preview_stage);
        // The type is written before the path is looked for, and both happen under one guard, so
        // the update cannot run between the two steps.
        gmr_GetEmitterProperties(emitter)->emission_type = type;
        if (type == gmr_emission_path && !LibraryPath(emitter->library, emitter->path_index)) {
            const uint32_t index = gmr_AddEmitterPath(emitter->library);
            if ((added = LibraryPath(emitter->library, index))) {
                added->path_extrusion_type = 1;
                emitter->path_index = index;
            }
        }
        // This stays inside the guard and after the type is written, because the flags are derived
        // from the emitters' current types.
        gmr_UpdateSpawnSourceFlags(effect);
    }
    // Recorded once the type is in place and the guard's scope has ended. The rebuild that follows
    // needs the new path already linked to the emitter.
    editor->RecordPropertyChange(emitter, "emission_type", "", "", -1);
    if (added) editor->RebuildPathAndPreview(added);
    switch (type) {
    case gmr_emission_path:
        // If the library could not supply a path, the lookup fails and no path is opened for
        // editing, but the edit is still reported below.
        if (LibraryPath(emitter->library, emitter->path_index))
            editor->SetEditedPath((int32_t)emitter->path_index, (int32_t)emitter->second_path_index);
        editor->OnPropertyEdited(3, 2, nullptr);
        break;
    case gmr_emission_other_emitter: editor->OnPropertyEdited(3, 2, nullptr); break;
    default:
        editor->OnPropertyEdited(4, 2, nullptr);
        editor->SetEditedPath(-1, -1);
        break;
    }
}

} // namespace

// NameCombo only reports a choice; ApplyEmissionType then writes it, sets up a path if one is
// needed, records history and notifies the editor. An emitter without properties yields an empty
// rectangle and draws nothing.
PropertyRect DrawEmissionTypeRow(PropertyRow *row, Editor *editor, gmr_effect_descriptor *effect,
                                 gmr_effect_descriptor *emitter, PropertyChangeList *, uint64_t)
{
    PropertyRect rect{};
    const gmr_emitter_properties *properties = gmr_GetEmitterProperties(emitter);
    if (!properties) return rect;
    gmr_str128 label;
    // A spawn source cannot itself spawn from another emitter.
    const bool source = (emitter->state_flags & gmr_state_spawn_location_source) != 0;
    // gmr_INVALID matches no entry of the table, so nothing is dimmed for an emitter that is not a
    // spawn source.
    const uint32_t dimmed = source ? (uint32_t)gmr_emission_other_emitter : gmr_INVALID;
    const uint32_t chosen = NameCombo(editor, RowLabel(&label, row, "Emission Type"),
                                      name_table_emission_shape, properties->emission_type, 221,
                                      dimmed, 234, [](uint32_t) { return true; });
    // The flag is true for the first item of a row and false for the items after it, so the
    // returned rectangle grows to cover the whole row. The other rows follow the same pattern.
    ExtendToLastItem(&rect, true);
    if (chosen != gmr_INVALID) ApplyEmissionType(editor, effect, emitter, chosen);
    editor->ShowTooltip(230, false);
    return rect;
}

//-----------------------------------------------------------------------------
// [SECTION] Area size and fill
//-----------------------------------------------------------------------------

namespace {

// Returns null for a line and for types without a size vector, which sends the caller to its line
// branch. Dear ImGui hides the part of a label from ## on but still uses it in the widget's id.
const char *AreaSizeLabel(const gmr_effect_descriptor *emitter, uint32_t type)
{
    switch (type) {
    case gmr_emission_area: return "Area Size##property";
    case gmr_emission_ellipse: return "Ellipse Size##property";
    case gmr_emission_cylinder: return "Cylinder Size##property";
    case gmr_emission_icosphere: return "Icosphere Size##property";
    case gmr_emission_path:
        return emitter->type == gmr_descriptor_ribbon_emitter ? "Ribbon Spawn Area##property" : "Path Scale##property";
    default: return nullptr;
    }
}

} // namespace

// Draws one graph button, followed by a size vector or, for a line, a single length. The edits
// show up in the first nodes of three graphs, and history is written only once the edit is
// committed, with one entry per changed axis.
PropertyRect DrawAreaSizeRow(PropertyRow *row, Editor *editor, gmr_effect_descriptor *, gmr_effect_descriptor *emitter,
                             PropertyChangeList *, uint64_t)
{
    PropertyRect rect{};
    const uint32_t type = EmissionType(emitter);
    // A point has no extent, so the row stays empty.
    if (type == gmr_emission_point) return rect;
    gmr_graph *graphs[3];
    float vector[3];
    // Relies on the three graph types being consecutive from emitter_width on. The same k also
    // indexes area_axes_changed below, so graph, vector component and change flag must keep this
    // order.
    for (uint32_t k = 0; k < 3; ++k) {
        graphs[k] = ItemTableGraph(*editor, emitter, gmr_graph_property_emitter_width + k);
        vector[k] = gmr_GetGraphFirstValue(graphs[k]);
    }

    // One button opens the three linked graphs; the item's uid keeps two items' buttons apart.
    const bool open = editor->current_graph && gmr_graph_property_emitter_height < editor->graph_slots.size() &&
                      editor->current_graph == &editor->graph_slots[gmr_graph_property_emitter_height];
    gmr_str128 text;
    // The visible text is just an icon, so the id after ## must tell the buttons apart. The search
    // part separates this row from its double in the search results, which may be drawn in the
    // same frame.
    text.setf("%s##emitterareasize%s%u", open ? kIconEdit : kIconOpenGraph,
              row && row->in_search_results ? "search" : "", emitter->uid);
    if (ImGui::Button(text.c_str())) {
        editor->OpenGraph(gmr_graph_property_emitter_height, emitter->property_graph_set, 0, 1, 0);
        // OpenGraph is given only the height graph, so the preset is set on all three graphs here.
        // A path is scaled by factors while other shapes have sizes, hence the two presets.
        for (gmr_graph *graph : graphs)
            if (graph) graph->preset = type == gmr_emission_path ? kPathScalePreset : kAreaSizePreset;
    }
    ExtendToLastItem(&rect, true);
    ImGui::SameLine();

    bool committed = false;
    if (const char *label = AreaSizeLabel(emitter, type)) {
        committed = editor->DrawAreaSizeVector(row, emitter, label, vector);
        ExtendToLastItem(&rect, false);
    } else if (type == gmr_emission_line) {
        // Index 1 is the axis a line's length is stored on. The drag edits the node in place, so
        // the new length applies while dragging, and without a first node there is neither a field
        // nor a commit.
        if (float *length = gmr_GetGraphFirstValuePtr(graphs[1])) {
            ImGui::SetNextItemWidth(kDragWidth);
            ImGui::DragFloat(RowLabel(&text, row, "Line Length##property"), length, 0.01f, 0.0f, 99999.0f, "%.2f", 0);
            ExtendToLastItem(&rect, false);
            // The flag lives in the editor because a drag spans many frames: it is raised on a
            // frame where the value changes and must still be there on the later frame where the
            // mouse is let go.
            if (ImGui::IsItemEdited()) editor->area_axes_changed[1] = 1;
            // Only a let-go commits; a typed length changes and is let go in the same frame.
            committed = editor->OnPropertyEdited(4, 1, nullptr);
        }
    }
    // Until the commit the axis flags are left standing, so the axes touched during a long drag
    // are all recorded when it ends.
    if (!committed) return rect;
    editor->MarkLibraryModified();
    for (uint32_t k = 0; k < 3; ++k) {
        // Only touched axes get an entry. If flags 0 and 2 are set, the first and third graphs are
        // recorded and the middle one is not. Each flag is then cleared so the next edit starts
        // from none.
        if (editor->area_axes_changed[k]) RecordFirstNode(editor, emitter, gmr_graph_property_emitter_width + k);
        editor->area_axes_changed[k] = 0;
    }
    return rect;
}

PropertyRect DrawFillAreaRow(PropertyRow *row, Editor *editor, gmr_effect_descriptor *, gmr_effect_descriptor *emitter,
                             PropertyChangeList *, uint64_t)
{
    PropertyRect rect{};
    gmr_str128 label;
    editor->PropertyCheckboxFlags(emitter, "fill_area", RowLabel(&label, row, "Fill Area"), &emitter->state_flags,
                                  gmr_state_fill_area, 4, "");
    ExtendToLastItem(&rect, true);
    editor->ShowTooltip(258, false);
    return rect;
}

//-----------------------------------------------------------------------------
// [SECTION] Direction and edge traversal
//-----------------------------------------------------------------------------

namespace {

// Both the shape and a flag are required. A traversal flag left over from an earlier type, say on
// an emitter that is now a point, therefore has no effect on the direction row.
bool TraversesLineOrPath(const gmr_effect_descriptor *emitter, uint32_t type)
{
    const uint32_t flags = gmr_property_edge_traversal | gmr_property_use_path_as_trajectory;
    return (type == gmr_emission_line || type == gmr_emission_path) && (emitter->property_flags & flags) != 0;
}

} // namespace

PropertyRect DrawEmissionDirectionRow(PropertyRow *row, Editor *editor, gmr_effect_descriptor *,
                                      gmr_effect_descriptor *emitter, PropertyChangeList *, uint64_t)
{
    PropertyRect rect{};
    gmr_emitter_motion_properties *motion = gmr_GetEmitterMotionProperties(emitter);
    if (!motion) return rect;
    const uint32_t type = EmissionType(emitter);
    // Particles that run along the line or path take their direction from it.
    const bool disabled = TraversesLineOrPath(emitter, type);
    if (disabled) PushDimmedStyle();
    // Value 4 is offered only for ellipses, cylinders and icospheres, and value 5 for every type
    // but Other Emitter. The filter shapes just the popup: a stored value that is no longer listed
    // still shows its name in the closed combo.
    const auto listed = [type](uint32_t value) {
        if (value == 4)
            return type == gmr_emission_ellipse || type == gmr_emission_cylinder || type == gmr_emission_icosphere;
        if (value == 5) return type != gmr_emission_other_emitter;
        return true;
    };
    gmr_str128 label;
    const uint32_t chosen = NameCombo(editor, RowLabel(&label, row, "Emission Direction"),
                                      name_table_emission_direction, motion->emission_direction, 255, gmr_INVALID, 0,
                                      listed);
    ExtendToLastItem(&rect, true);
    if (chosen != gmr_INVALID) {
        // The value is written before it is recorded and before the edit is reported, so both
        // calls see the new direction.
        motion->emission_direction = chosen;
        editor->RecordPropertyChange(emitter, "emission_direction", "emission direction",
                                     NameOrUnknown(*editor, name_table_emission_direction, chosen), -1);
        editor->OnPropertyEdited(3, 2, nullptr);
    }
    // The test uses the same bool as the push above, so the style stack stays balanced whatever
    // the combo did.
    if (disabled) {
        PopDimmedStyle();
        editor->ShowTooltipWhenDisabled(254, true, true);
    } else {
        editor->ShowTooltip(253, false);
    }
    return rect;
}

// Draws the traversal checkbox, then the radios for what happens at the end of the line. The
// radios are always drawn but dimmed while traversal is off.
PropertyRect DrawEdgeTraversalRow(PropertyRow *row, Editor *editor, gmr_effect_descriptor *,
                                  gmr_effect_descriptor *emitter, PropertyChangeList *, uint64_t)
{
    PropertyRect rect{};
    gmr_emitter_motion_properties *motion = gmr_GetEmitterMotionProperties(emitter);
    if (!motion) return rect;
    const bool path = EmissionType(emitter) == gmr_emission_path;
    gmr_str128 label;
    ImGui::Separator();
    ImGui::CheckboxFlags(RowLabel(&label, row, path ? "Traverse Path" : "Traverse Line"), &emitter->property_flags,
                         gmr_property_edge_traversal);
    ExtendToLastItem(&rect, true);
    const uint32_t both = gmr_property_edge_traversal | gmr_property_use_path_as_trajectory;
    // Dear ImGui's item queries refer to the last widget submitted, so this must run before the
    // radios are drawn. Switching traversal off leaves its bit clear, the test fails, and the
    // trajectory flag is kept.
    if (ImGui::IsItemDeactivatedAfterEdit() && (emitter->property_flags & both) == both) {
        // Running along the edge and along a trajectory exclude each other; the velocity graph
        // goes back to the shape an edge traversal starts from.
        emitter->property_flags &= ~(uint32_t)gmr_property_use_path_as_trajectory;
        if (gmr_graph *velocity = ItemTableGraph(*editor, emitter, gmr_graph_overtime_velocity))
            velocity->preset = kTraversalVelocityPreset;
    }
    if (editor->OnPropertyEdited(4, 1, nullptr)) {
        // One press can change two flags, so both are logged into a single entry and are undone
        // together. The exclusion above has already run, which means the entry holds the final
        // pair.
        HistoryEntry entry;
        editor->BeginHistoryEntry(&entry, emitter);
        LogPropertyToEntry(emitter, &entry, "edge_traversal");
        LogPropertyToEntry(emitter, &entry, "use_path_as_trajectory");
        editor->CommitValueChangeEntry(emitter, &entry, "line traversal edge", "%s",
                                       (emitter->property_flags & gmr_property_edge_traversal) ? "on" : "off");
    }
    editor->ShowTooltip(261, false);

    struct Radio {
        const char *label;
        int value;
        uint32_t tooltip;
    };
    static constexpr Radio kRadios[] = {{"Loop Around", 0, 262}, {"Let Free", 2, 263}, {"Kill", 1, 264}};
    // Read after the checkbox, so the radios follow a toggle in the same frame.
    const bool off = (emitter->property_flags & gmr_property_edge_traversal) == 0;
    for (const Radio &radio : kRadios) {
        // A path has no end to run free from.
        if (radio.value == 2 && path) continue;
        SameLineIfRoom(radio.label);
        // RadioButton needs an int while the field is unsigned, so the value goes through a copy.
        // It is read afresh for each radio, so a press on one is already seen by those drawn after
        // it.
        int behaviour = (int)motion->end_behaviour;
        if (off) PushDimmedStyle();
        ImGui::RadioButton(RowLabel(&label, row, radio.label), &behaviour, radio.value);
        // Written back on every pass; without a press this stores the same value again. The write
        // must come before the history record below, which reads the property by name.
        motion->end_behaviour = (uint32_t)behaviour;
        if (off) PopDimmedStyle();
        ExtendToLastItem(&rect, false);
        if (editor->OnPropertyEdited(4, 1, nullptr))
            editor->RecordPropertyChange(emitter, "end_behaviour", "end behaviour",
                                         NameOrUnknown(*editor, name_table_line_end_behaviour, (uint32_t)behaviour),
                                         -1);
        editor->ShowTooltip(radio.tooltip, false);
    }
    return rect;
}

//-----------------------------------------------------------------------------
// [SECTION] Alignment and shape angle
//-----------------------------------------------------------------------------

PropertyRect DrawBillboardingRow(PropertyRow *row, Editor *editor, gmr_effect_descriptor *,
                                 gmr_effect_descriptor *emitter, PropertyChangeList *, uint64_t)
{
    PropertyRect rect{};
    gmr_emitter_sprite_properties *sprite = gmr_GetEmitterSpriteProperties(emitter);
    if (!sprite) return rect;
    gmr_str128 label;
    // The alignment takes up the lowest two bits of sprite_flags, so the rest are masked off
    // before the combo compares values. These entries have no tooltips of their own.
    const uint32_t chosen = NameCombo(editor, RowLabel(&label, row, "Alignment"), name_table_billboard_alignment,
                                      sprite->sprite_flags & 3u, gmr_INVALID, gmr_INVALID, 0,
                                      [](uint32_t) { return true; });
    ExtendToLastItem(&rect, true);
    if (chosen != gmr_INVALID) {
        // Only the two alignment bits are replaced. With flags of 13 and a choice of 2, clearing
        // gives 12 and the result is 14, so the higher bits survive.
        sprite->sprite_flags = (sprite->sprite_flags & ~3u) | chosen;
        editor->RecordPropertyChange(emitter, "billboard_option", "billboard option",
                                     NameOrUnknown(*editor, name_table_billboard_alignment, chosen), -1);
        editor->OnPropertyEdited(4, 2, nullptr);
        // The renderer keeps its own copy of the emitters' sprite records.
        test_seams.upload_emitter_gpu_properties(*editor);
    }
    editor->ShowTooltip(286, false);
    return rect;
}

PropertyRect DrawShapeAngleRow(PropertyRow *row, Editor *editor, gmr_effect_descriptor *, gmr_effect_descriptor *emitter,
                               PropertyChangeList *, uint64_t)
{
    PropertyRect rect{};
    gmr_emitter_motion_properties *motion = gmr_GetEmitterMotionProperties(emitter);
    if (!motion) return rect;
    gmr_str128 label;
    // Random and specified roll exclude each other; the radio's choice lands on release.
    struct Radio {
        // Each radio carries the bit it sets and the bit it must clear, so one loop body can serve
        // both directions of the exclusion.
        const char *label;
        uint32_t bit, other;
        uint32_t tooltip;
    };
    static constexpr Radio kRadios[] = {{"Random", 2, 4, 290}, {"Specify", 4, 2, 291}};
    // Works on a local copy of bits 2 and 4, so angle_setting itself stays untouched until the
    // commit. If both bits were set, the copy would be 6 and neither radio would appear selected.
    int choice = (int)(motion->angle_setting & 6u);
    for (const Radio &radio : kRadios) {
        if (&radio != kRadios) ImGui::SameLine();
        ImGui::RadioButton(RowLabel(&label, row, radio.label), &choice, (int)radio.bit);
        ExtendToLastItem(&rect, &radio == kRadios);
        if (editor->OnPropertyEdited(4, 1, nullptr)) {
            // Clears the rival bit and leaves the others alone. A setting of 5 with Random picked
            // becomes 1 after clearing 4, then 3 after adding 2, so bit 1 is kept.
            motion->angle_setting = (motion->angle_setting & ~radio.other) | radio.bit;
            editor->RecordPropertyChange(emitter, "angle_setting", "angle setting",
                                         NameOrUnknown(*editor, name_table_rotation_options, radio.bit), -1);
        }
        editor->ShowTooltip(radio.tooltip, false);
    }

    // Read after the radios, so the dial changes its label and mode in the frame the choice lands.
    // Both modes store into the same angle_offset, as a range for Random and as an offset
    // otherwise.
    const bool random = (motion->angle_setting & 2u) != 0;
    ImGui::SetNextItemWidth(kDragWidth);
    AngleDial(RowLabel(&label, row, random ? "Angle Range" : "Angle Offset"), &emitter->angle_offset,
              editor->seconds_per_update, 0.5f, 0.0f, 360.0f, "%.1f", random ? 2 : 1, 0.0f, nullptr);
    ExtendToLastItem(&rect, false);
    if (editor->OnPropertyEdited(4, 1, nullptr))
        editor->RecordPropertyChange(emitter, "angle_offset", random ? "angle range" : "angle offset", "", -1);
    editor->ShowTooltip(random ? 290 : 298, false);
    return rect;
}

//-----------------------------------------------------------------------------
// [SECTION] Spawning
//-----------------------------------------------------------------------------

PropertyRect DrawDelaySpawningRow(PropertyRow *row, Editor *editor, gmr_effect_descriptor *effect,
                                  gmr_effect_descriptor *emitter, PropertyChangeList *, uint64_t)
{
    // The effect's duration is worked out again only when the drag reports a change, not on every
    // draw.
    PropertyRect rect{};
    gmr_str128 label;
    ImGui::SetNextItemWidth(kDragWidth);
    // The delay lengthens the effect, which the preview's time scrubber spans.
    if (editor->PropertyDragFloat(emitter, "delay_spawning", RowLabel(&label, row, "Delay Spawning (millisecs)"),
                                  &emitter->delay_spawning, 1.0f, 0.0f, kUnbounded, "%.0f", 3, ""))
        editor->effect_duration = gmr_GetEffectDuration(effect, editor->ms_per_update);
    ExtendToLastItem(&rect, true);
    editor->ShowTooltip(237, false);
    return rect;
}

PropertyRect DrawUseSpawnRatioRow(PropertyRow *row, Editor *editor, gmr_effect_descriptor *,
                                  gmr_effect_descriptor *emitter, PropertyChangeList *, uint64_t)
{
    PropertyRect rect{};
    ImGui::Spacing();
    const uint32_t type = EmissionType(emitter);
    // These two types take their spawn positions from another emitter's particles or ribbons, and
    // only they hide the checkbox for single bursts; an area emitter keeps it.
    const bool from_source = type == gmr_emission_other_emitter || type == gmr_emission_spawn_on_ribbon;
    // A single burst has no rate to multiply.
    if (from_source && (emitter->state_flags & gmr_state_single)) return rect;
    gmr_str128 label;
    // The wording depends on the type, but all three labels toggle the same bit, so the flag
    // carries over when the emission type is changed.
    if (type == gmr_emission_other_emitter)
        RowLabel(&label, row, "Multiply spawn rate by particles in source emitter");
    else if (type == gmr_emission_spawn_on_ribbon)
        RowLabel(&label, row, "Multiply spawn rate by number of ribbons in source ribbon emitter");
    else
        RowLabel(&label, row, "Base spawn amount on area size", "###search");
    editor->PropertyCheckboxFlags(emitter, "use_spawn_ratio", label.c_str(), &emitter->property_flags,
                                  gmr_property_use_spawn_ratio, 4, "");
    ExtendToLastItem(&rect, true);
    editor->ShowTooltip(244, false);
    return rect;
}

//-----------------------------------------------------------------------------
// [SECTION] Animation options
//-----------------------------------------------------------------------------

bool AnimationLengthMs(const gmr_effect_descriptor *emitter, float *length)
{
    const gmr_emitter_properties *properties = gmr_GetEmitterProperties(emitter);
    // A rate of 0 would make the length infinite, and the lifetime button would write that into
    // the life graph and print it as a whole number.
    if (!properties || !(properties->image_frame_rate > 0.0f)) return false;
    // Both end frames count, hence the plus one: frames 0 to 7 are 8 frames, and at 10 per second
    // each lasts 100 ms, giving 800 ms.
    const float frames = emitter->image_end_frame - properties->image_start_frame + 1.0f;
    const float ms = frames * (1000.0f / properties->image_frame_rate);
    // A tiny rate passes the test above yet gives a huge result: 3 frames at 0.000001 per second
    // would be about 3 billion ms. Rejecting such values keeps the later conversion to int in
    // range. On failure the caller's length is left untouched.
    if (!std::isfinite(ms) || std::fabs(ms) >= kUnbounded) return false;
    *length = ms;
    return true;
}

PropertyRect DrawAnimationOptionsRow(PropertyRow *row, Editor *editor, gmr_effect_descriptor *,
                                     gmr_effect_descriptor *emitter, PropertyChangeList *, uint64_t)
{
    PropertyRect rect{};
    gmr_emitter_properties *properties = gmr_GetEmitterProperties(emitter);
    // Written as a negated comparison so that a frame count that is not a number is turned away
    // too. Shapes with a single frame have nothing to animate and get no row.
    if (!properties || !emitter->shape || !(emitter->shape->frame_count > 1.0f)) return rect;
    gmr_str128 label;

    const float last_frame = emitter->image_end_frame;
    ImGui::SetNextItemWidth(kDragWidth);
    ImGui::DragFloat(RowLabel(&label, row, "Start Frame"), &properties->image_start_frame, 1.0f, 0.0f, last_frame,
                     "%.0f", 0);
    ExtendToLastItem(&rect, true);
    // DragFloat's limits do not hold typed values by default, and an end frame of 0 makes its
    // range empty, which it treats as no limit. Typing 12 with an end frame of 7 stores 7. This
    // runs on every draw, so lowering the end frame pulls the start down as well.
    properties->image_start_frame = std::fmax(0.0f, std::fmin(properties->image_start_frame, last_frame));
    // Comes after the clamp, so history records the value that was kept rather than the one typed.
    if (editor->OnPropertyEdited(4, 1, nullptr)) editor->RecordPropertyChange(emitter, "image_start_frame", "", "", -1);
    editor->ShowTooltip(272, false);

    struct Flag {
        const char *key, *label;
        uint32_t bit, tooltip;
        bool same_line;
    };
    static constexpr Flag kFlags[] = {
        {"image_animate", "Animate", gmr_state_image_animate, 273, false},
        {"image_play_once", "Play Once", gmr_state_image_play_once, 274, true},
        {"image_random_start_frame", "Random Start Frame", gmr_state_image_random_start_frame, 275, false},
        {"image_reverse_animation", "Reverse Animation", gmr_state_image_reverse_animation, 276, false},
    };
    // The four switches share one word, state_flags, and each changes only its own bit.
    for (const Flag &flag : kFlags) {
        if (flag.same_line) ImGui::SameLine();
        editor->PropertyCheckboxFlags(emitter, flag.key, RowLabel(&label, row, flag.label), &emitter->state_flags,
                                      flag.bit, 1, "");
        ExtendToLastItem(&rect, false);
        editor->ShowTooltip(flag.tooltip, false);
    }

    ImGui::SetNextItemWidth(kDragWidth);
    editor->PropertyDragFloat(emitter, "image_frame_rate", RowLabel(&label, row, "Frames Per Second"),
                              &properties->image_frame_rate, 0.1f, 0.0f, 1000.0f, "%.1f", 1, "");
    ExtendToLastItem(&rect, false);
    editor->ShowTooltip(311, false);

    float length = 0.0f;
    // The length matters only for an animation that plays once. This return must stay ahead of the
    // style pushes below, because leaving after them would skip their pops.
    if (!(emitter->state_flags & gmr_state_image_play_once) || !AnimationLengthMs(emitter, &length)) return rect;
    ImGui::Text("Animation Length: %.1f (millisecs)", (double)length);
    ExtendToLastItem(&rect, false);
    ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_BorderShadow, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    gmr_graph *life = ItemTableGraph(*editor, emitter, gmr_graph_base_life);
    // An exact comparison: the button is offered whenever the first life value differs from the
    // length at all, and also hidden when there is no life graph.
    if (life && gmr_GetGraphFirstValue(life) != length) {
        if (ImGui::Button(RowLabel(&label, row, "Set Lifetime to Animation Length"))) {
            {
                // Both graphs get new nodes, which the running update reads.
                StageEditGuard guard(editor->preview_stage);
                // The variation is set to 0 along with the base life, so lifetimes are not spread
                // around the animation length.
                gmr_SetEmitterBaseLife(emitter, length);
                gmr_SetEmitterLifeVariation(emitter, 0.0f);
            }
            // The notice shows whole milliseconds with the fraction cut off, so 833.3 reads as
            // 833. The graph was given the full value.
            editor->AddPropertyNotification(kIconInfo, kLifetimeNotification, "base_lifetime",
                                            "Lifetime graph changes",
                                            "Life time of particles spawned by emitter was changed to %i.", (int)length);
            RecordFirstNode(editor, emitter, gmr_graph_base_life);
            editor->OnPropertyEdited(3, 2, nullptr);
        }
        ExtendToLastItem(&rect, false);
    }
    ImGui::PopStyleVar();
    // Two colours and one style variable were pushed, and every path since then arrives here, so
    // the counts match.
    ImGui::PopStyleColor(2);
    return rect;
}

//-----------------------------------------------------------------------------
// [SECTION] Graph rows
//-----------------------------------------------------------------------------

namespace {

// These descriptors are shared constants. Rows whose limits or dial depend on the emitter change a
// copy at draw time, and the others pass theirs on directly.
constexpr GraphRowDesc kEmitterDepth{.label = "Emitter Depth##base", .id = "emitterdepth", .tooltip = 26,
                                     .preview_mode = graph_preview_restart_if_stale,
                                     .commit_mode = graph_commit_on_release, .speed = 0.01f, .minimum = 0.0f,
                                     .maximum = 99999.0f, .format = "%.2f",
                                     .graph_type = gmr_graph_property_emitter_depth};
// The maximum here is only a starting value, since DrawArcSizeRow replaces it on every draw. The
// dial shows a range because the value is the width of an arc.
constexpr GraphRowDesc kArcSize{.label = "Arc Size##property", .id = "arcsize", .tooltip = 39,
                                .preview_mode = graph_preview_restart_if_stale, .commit_mode = graph_commit_on_release,
                                .speed = 0.1f, .minimum = 0.0f, .maximum = 359.0f, .format = "%.1f",
                                .dial_mode = dial_range, .graph_type = gmr_graph_property_arc_size};
// Unlike the arc size, this is a single angle and not a width, so no range dial is asked for. Its
// maximum is replaced at draw time in the same way.
constexpr GraphRowDesc kArcOffset{.label = "Arc Offset##property", .id = "arcoffset", .tooltip = 38,
                                  .preview_mode = graph_preview_restart_if_stale,
                                  .commit_mode = graph_commit_on_release, .speed = 0.1f, .minimum = 0.0f,
                                  .maximum = 359.0f, .format = "%.1f", .graph_type = gmr_graph_property_arc_offset};
// Reaches a full 360 degrees, whereas the arcs stop at 359. The dial offset is left out here
// because it depends on the current rolls and is filled in by the row.
constexpr GraphRowDesc kEmissionRange{.label = "Emission Range##base", .id = "emissionrange", .tooltip = 22,
                                      .preview_mode = graph_preview_restart_if_stale,
                                      .commit_mode = graph_commit_on_release, .speed = 0.5f, .minimum = 0.0f,
                                      .maximum = 360.0f, .format = "%.1f", .dial_mode = dial_range,
                                      .graph_type = gmr_graph_property_emission_range};
// The limits allow three full turns either way, as 1080 is 3 times 360, so a graph can sweep
// through several rotations without wrapping.
constexpr GraphRowDesc kEmissionPitch{.label = "Emission Pitch##base", .id = "emissionpitch", .tooltip = 23,
                                      .preview_mode = graph_preview_restart_if_stale,
                                      .commit_mode = graph_commit_on_release, .speed = 0.5f, .minimum = -1080.0f,
                                      .maximum = 1080.0f, .format = "%.1f",
                                      .graph_type = gmr_graph_property_emission_pitch};
constexpr GraphRowDesc kEmissionYaw{.label = "Emission Yaw##base", .id = "emissionyaw", .tooltip = 23,
                                    .preview_mode = graph_preview_restart_if_stale,
                                    .commit_mode = graph_commit_on_release, .speed = 0.5f, .minimum = -1080.0f,
                                    .maximum = 1080.0f, .format = "%.1f",
                                    .graph_type = gmr_graph_property_emission_yaw};

// An ellipse's arc turns at most half way round; the other shapes' nearly all the way.
float ArcLimit(const gmr_effect_descriptor *emitter)
{
    return EmissionType(emitter) == gmr_emission_ellipse ? 180.0f : 359.0f;
}

// Takes any item that has a roll graph, so the same helper serves the effect and the emitter.
float FirstRoll(const Editor &editor, const gmr_effect_descriptor *item)
{
    return gmr_GetGraphFirstValue(ItemTableGraph(editor, item, gmr_graph_transform_roll));
}

} // namespace

// The graph rows hand the caller's change list on to DrawGraphRow, while the other rows here
// ignore that argument and record their own history.
PropertyRect DrawEmitterDepthRow(PropertyRow *row, Editor *editor, gmr_effect_descriptor *,
                                 gmr_effect_descriptor *emitter, PropertyChangeList *changes, uint64_t)
{
    return editor->DrawGraphRow(row, emitter, changes, kEmitterDepth);
}

PropertyRect DrawArcSizeRow(PropertyRow *row, Editor *editor, gmr_effect_descriptor *, gmr_effect_descriptor *emitter,
                            PropertyChangeList *changes, uint64_t)
{
    // The limit follows the current emission type, so it is set on a local copy at each draw: 180
    // for an ellipse, 359 for other shapes.
    GraphRowDesc desc = kArcSize;
    desc.maximum = ArcLimit(emitter);
    return editor->DrawGraphRow(row, emitter, changes, desc);
}

PropertyRect DrawArcOffsetRow(PropertyRow *row, Editor *editor, gmr_effect_descriptor *, gmr_effect_descriptor *emitter,
                              PropertyChangeList *changes, uint64_t)
{
    // Uses the same limit as the arc size, so both fields of one shape span the same degrees.
    GraphRowDesc desc = kArcOffset;
    desc.maximum = ArcLimit(emitter);
    return editor->DrawGraphRow(row, emitter, changes, desc);
}

// The range's arc is drawn around the direction the effect and the emitter are rolled to.
PropertyRect DrawEmissionRangeRow(PropertyRow *row, Editor *editor, gmr_effect_descriptor *effect,
                                  gmr_effect_descriptor *emitter, PropertyChangeList *changes, uint64_t)
{
    GraphRowDesc desc = kEmissionRange;
    // The two rolls add up: an effect rolled by 30 and an emitter by 45 give a dial turned by 75.
    // Only each graph's first value counts, so a roll that changes over time is not followed.
    desc.dial_offset = FirstRoll(*editor, effect) + FirstRoll(*editor, emitter);
    return editor->DrawGraphRow(row, emitter, changes, desc);
}

PropertyRect DrawEmissionPitchRow(PropertyRow *row, Editor *editor, gmr_effect_descriptor *,
                                  gmr_effect_descriptor *emitter, PropertyChangeList *changes, uint64_t)
{
    return editor->DrawGraphRow(row, emitter, changes, kEmissionPitch);
}

PropertyRect DrawEmissionYawRow(PropertyRow *row, Editor *editor, gmr_effect_descriptor *,
                                gmr_effect_descriptor *emitter, PropertyChangeList *changes, uint64_t)
{
    return editor->DrawGraphRow(row, emitter, changes, kEmissionYaw);
}

} // namespace gmr_editor

// The Forces row of a particle emitter: one node per force with its parameters, the copy, mute
// and delete buttons on each node, and the add and paste buttons below the list.
//
// Forces are slots of the emitter's motion record; each but a Wind force has its own one-graph
// set holding the force profile. The preview stage reads the slots and those sets on its own
// thread, so adding, pasting and deleting wait for its update; value edits do not.
//
// Index
//   [SECTION] Parameter table
//   [SECTION] Parameters and highlight
//   [SECTION] Clipboard
//   [SECTION] The row

#include <imgui.h>

#include <xxhash.h>

#include <cstring>

#include "editor/shell/editor.h"
#include "editor/properties/emitter/forces_row.h"
#include "editor/ui/item_registry.h"
#include "editor/properties/properties_window.h"
#include "editor/shell/stage_guard.h"
#include "editor/ui/style.h"
#include "editor/ui/widgets.h"
#include "editor_icons.h"

namespace gmr_editor {

namespace {

// Icon literals joined at compile time to an identifier after "##". DrawForceButtons measures and
// draws with the same constants, so the widths it adds up match the buttons. The suffixes repeat
// from node to node and are kept apart by the PushID around each force.
constexpr const char *kCopyForceLabel = GMR_ICON_COPY "##copyforce";
constexpr const char *kMuteForceLabel = GMR_ICON_FORCE_ACTIVE "##toggleforce";
constexpr const char *kUnmuteForceLabel = GMR_ICON_FORCE_MUTED "##toggleforce";
constexpr const char *kDeleteForceLabel = GMR_ICON_DELETE "##deleteforce";
constexpr const char *kAddForceLabel = GMR_ICON_ADD "##addforce";
constexpr const char *kPasteForceLabel = GMR_ICON_PASTE "##pasteforce";

constexpr const char *kAddForcePopup = "AddForce";
constexpr const char *kOverwriteNoisePopup = "OverwriteNoiseForce";

constexpr float kValueWidth = 150.0f;
constexpr float kVectorWidth = 200.0f;
// A force header opens once it has pulsed this long.
constexpr double kOpenAfterPulseUs = 1000000.0;

//-----------------------------------------------------------------------------
// [SECTION] Parameter table
//-----------------------------------------------------------------------------

enum ForceField : uint8_t { field_strength, field_delay, field_direction, field_origin, field_axis, field_radius,
                            // Param a and b are storage shared between types: FieldOf maps them to
                            // radial_ratio and axial_ratio, where a vortex keeps its two ratios
                            // and a shockwave its Speed and Thickness. Code that reads those
                            // fields has to know the force type first.
                            field_param_a, field_param_b };

struct ForceParam {
    const char *label;
    ForceField field;
    float speed, minimum, maximum;
    const char *format;
    bool clamp;
    const char *key;
    uint32_t tooltip;
    const char *message;
};

// What a force shows between the Space combo and its profile, per type.
constexpr ForceParam kWindParams[] = {
    {"Direction", field_direction, 0.01f, -1.0f, 1.0f, "%.2f", false, "force_direction", 147, "force wind direction changed"},
};
// Table order is screen order, as DrawForceBody draws the entries one after another. A parameter
// on a new field needs an entry here, a ForceField with its case in FieldOf, and a force key for
// the search.
constexpr ForceParam kAttractParams[] = {
    {"Origin", field_origin, 0.01f, -100000.0f, 100000.0f, "%.2f", false, "force_origin", 150, "force attract origin changed"},
    {"Radius", field_radius, 0.01f, 0.0f, 100000.0f, "%.2f", true, "force_radius", 153, "force attract radius changed"},
};
constexpr ForceParam kVortexParams[] = {
    {"Origin", field_origin, 0.01f, -100000.0f, 100000.0f, "%.2f", false, "force_origin", 150, "force vortex origin changed"},
    {"Axis", field_axis, 0.01f, -1.0f, 1.0f, "%.2f", false, "force_axis", 151, "force vortex axis changed"},
    {"Radius", field_radius, 0.01f, 0.0f, 100000.0f, "%.2f", true, "force_radius", 152, "force vortex radius changed"},
    {"Radial Ratio", field_param_a, 0.01f, -100.0f, 100.0f, "%.2f", false, "force_radial_ratio", 158, "force vortex radial ratio changed"},
    {"Axial Ratio", field_param_b, 0.01f, -100.0f, 100.0f, "%.2f", false, "force_axial_ratio", 159, "force vortex axial ratio changed"},
};
constexpr ForceParam kShockwaveParams[] = {
    {"Origin", field_origin, 0.01f, -100000.0f, 100000.0f, "%.2f", false, "force_origin", 150, "force shockwave origin changed"},
    {"Radius", field_radius, 0.01f, 0.0f, 100000.0f, "%.2f", true, "force_radius", 155, "force shockwave radius changed"},
    {"Speed", field_param_a, 0.01f, 0.0f, 100.0f, "%.2f", false, "force_shockwave_speed", 156, "force shockwave speed changed"},
    {"Thickness", field_param_b, 0.01f, 0.0f, 100.0f, "%.2f", true, "force_shockwave_thickness", 157, "force shockwave thickness changed"},
};
// Noise draws its own body; its Origin and Radius carry their own messages there.
constexpr ForceParam kNoiseRadius = {"Radius", field_radius, 0.01f, 0.0f, 100000.0f, "%.2f", true, "force_radius", 154,
                                     "force noise radius changed"};
constexpr ForceParam kNoiseOrigin = {"Origin", field_origin, 0.01f, -100000.0f, 100000.0f, "%.2f", false, "force_origin",
                                     150, "force noise origin changed"};

constexpr ForceParam kStrength = {"Strength", field_strength, 0.01f, 0.0f, 100.0f, "%.2f", true, "force_strength", 148,
                                  "force strength changed"};
constexpr ForceParam kAttractStrength = {"Strength", field_strength, 0.01f, -100.0f, 100.0f, "%.2f", true,
                                         "force_strength", 148, "force strength changed"};
constexpr ForceParam kDelay = {"Delay (millisecs)", field_delay, 1.0f, 0.0f, 2147483648.0f, "%.0f", false, "force_delay",
                               149, "force delay changed"};

struct ForceParamList {
    const ForceParam *params;
    uint32_t count;
};

// Noise and unknown types get an empty list, so the loop in DrawForceBody draws nothing for them;
// Noise has its own body. The pointers refer to constant tables and need no freeing.
ForceParamList TypeParams(uint32_t type)
{
    switch (type) {
    case gmr_force_wind: return {kWindParams, IM_ARRAYSIZE(kWindParams)};
    case gmr_force_attract: return {kAttractParams, IM_ARRAYSIZE(kAttractParams)};
    case gmr_force_vortex: return {kVortexParams, IM_ARRAYSIZE(kVortexParams)};
    case gmr_force_shockwave: return {kShockwaveParams, IM_ARRAYSIZE(kShockwaveParams)};
    default: return {nullptr, 0};
    }
}

float *FieldOf(gmr_emitter_force *force, ForceField field)
{
    // For a vector the address of x is returned, and the caller hands it to DragFloat3, which
    // reads and writes y and z behind it. Without a default label the compiler can warn when a new
    // ForceField has no case.
    switch (field) {
    case field_strength: return &force->strength;
    case field_delay: return &force->delay;
    case field_direction: return &force->direction.x;
    case field_origin: return &force->origin.x;
    case field_axis: return &force->axis.x;
    case field_radius: return &force->radius;
    case field_param_a: return &force->radial_ratio;
    case field_param_b: return &force->axial_ratio;
    }
    return nullptr;
}

bool IsVectorField(ForceField field)
{
    return field == field_direction || field == field_origin || field == field_axis;
}

bool HasProfile(uint32_t type)
{
    // Noise does have a profile, yet gives false here: its own body draws that row, and then only
    // while its radius is above 0.
    return type == gmr_force_attract || type == gmr_force_vortex || type == gmr_force_shockwave;
}

// Tests drive the row with the mouse: its buttons are noted as "<what> <force index>".
void NoteForceItem(const char *what, uint32_t index)
{
    if (!ItemRegistryEnabled()) return;
    gmr_str64 label;
    label.setf("%s %u", what, index);
    NoteLastItem(label.c_str());
}

} // namespace

//-----------------------------------------------------------------------------
// [SECTION] Parameters and highlight
//-----------------------------------------------------------------------------

void NoteForceWidget(Editor &editor, uint32_t force_index, const char *key)
{
    // The registry note and the rectangle below both describe ImGui's last item, so the call must
    // come straight after the widget, before another one is submitted.
    NoteForceItem(key, force_index);
    const PropertyKeyEntry &highlight = editor.highlighted_property;
    // A zero hash means that no force parameter is highlighted. The index is compared as well,
    // since two forces of one type show the same keys: with force 2 highlighted for force_radius,
    // the Radius drag of force 0 leaves here.
    if (!highlight.force_key_hash || highlight.force_index != force_index) return;
    if (highlight.force_key_hash != XXH64(key, strlen(key), 0)) return;
    // DrawForcesRow clears valid before drawing its nodes, so a set flag means that the widget was
    // drawn in the current pass. The row relies on that to tell whether the highlighted parameter
    // is on screen.
    editor.highlighted_force_rect.rect = {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
    editor.highlighted_force_rect.valid = 1;
}

namespace {

// One parameter: its drag, the commit after release that records its message, the highlight
// rectangle and the tooltip.
void DrawForceParam(Editor &editor, gmr_effect_descriptor *item, gmr_emitter_force *force, uint32_t force_index,
                    const ForceParam &param)
{
    float *value = FieldOf(force, param.field);
    const ImGuiSliderFlags flags = param.clamp ? ImGuiSliderFlags_AlwaysClamp : 0;
    if (IsVectorField(param.field)) {
        ImGui::SetNextItemWidth(kVectorWidth);
        ImGui::DragFloat3(param.label, value, param.speed, param.minimum, param.maximum, param.format, flags);
    } else {
        ImGui::DragFloat(param.label, value, param.speed, param.minimum, param.maximum, param.format, flags);
    }
    NoteForceWidget(editor, force_index, param.key);
    if (editor.OnPropertyEdited(4, 1, nullptr)) editor.RecordForcesChange(item, param.message, false);
    editor.ShowTooltip(param.tooltip, false);
}

void DrawSpaceCombo(Editor &editor, gmr_effect_descriptor *item, gmr_emitter_force *force, uint32_t force_index)
{
    ImGui::SetNextItemWidth(kValueWidth);
    // Once open, the combo's popup is the last item: its rectangle and hover are read while closed.
    if (!ImGui::BeginCombo("Space", SpaceName(force->space))) {
        NoteForceWidget(editor, force_index, "force_space");
        editor.ShowTooltip(160, false);
        return;
    }
    for (uint32_t space = gmr_force_space_world; space <= gmr_force_space_emitter; ++space) {
        // Any choice, the current one too, is stored and recorded.
        if (ImGui::Selectable(SpaceName(space), force->space == space)) {
            force->space = space;
            editor.OnPropertyEdited(4, 2, nullptr);
            editor.RecordForcesChange(item, "force space changed", false);
        }
    }
    ImGui::EndCombo();
}

} // namespace

//-----------------------------------------------------------------------------
// [SECTION] Clipboard
//-----------------------------------------------------------------------------

void CopyForceToClipboard(Editor &editor, gmr_effect_descriptor *item, const gmr_emitter_force &force)
{
    editor.copied_force = force;
    // The set number belongs to the source force. Kept in the clipboard, it would name a set that
    // is freed when that force is deleted, so it is cleared and the curve is copied into the
    // editor's own graph below.
    editor.copied_force.graph_set = gmr_INVALID;
    gmr_graph_set *set = force.graph_set != gmr_INVALID ? gmr_GetGraphSet(item->library, force.graph_set) : nullptr;
    editor.copied_force_has_graph = set && set->graphs.size() > 0;
    if (editor.copied_force_has_graph) gmr_CopyGraph(&set->graphs[0], &editor.copied_force_graph, 1);

    // A noise force's offsets, bias and noise graphs are stored on its emitter, so copying the
    // slot alone would lose them. This flag tells PasteForce that those settings were taken along.
    editor.copied_force_has_noise = force.type == gmr_force_noise && item->type == gmr_descriptor_particle_emitter;
    if (editor.copied_force_has_noise) {
        const gmr_emitter_properties *properties = gmr_GetEmitterProperties(item);
        const gmr_emitter_motion_properties *motion = gmr_GetEmitterMotionProperties(item);
        float *settings = editor.copied_noise_settings;
        // The order of the five values is a contract with PasteForce, which reads them back by the
        // same positions. The noise graphs likewise go by their position in kNoiseGraphIndexes.
        settings[0] = properties->base_noise_step_x;
        settings[1] = properties->base_noise_step_y;
        settings[2] = properties->base_noise_step_z;
        settings[3] = properties->noise_offset_variation;
        settings[4] = motion->noise_speed_bias;
        for (uint32_t k = 0; k < kNoiseGraphCount; ++k) {
            const gmr_graph *graph = gmr_GetAttributeGraph(item, kNoiseGraphIndexes[k]);
            if (graph) gmr_CopyGraph(graph, &editor.copied_noise_graphs[k], 1);
        }
    }
    editor.force_copied = true;
}

void Editor::PasteForce(gmr_effect_descriptor *item, gmr_emitter_force *force)
{
    if (!item || !force || !force_copied) return;
    // The copies below may grow node arrays that a running stage update walks.
    StageEditGuard guard(preview_stage);
    // The target keeps its own graph set, because the clipboard holds gmr_INVALID there. With set
    // 7 on the target, the whole-slot copy would replace 7 by gmr_INVALID and the force would lose
    // its profile; the line after the copy puts 7 back.
    const uint32_t own_set = force->graph_set;
    *force = copied_force;
    force->graph_set = own_set;

    gmr_graph *edited = nullptr;
    gmr_graph_set *set = own_set != gmr_INVALID ? gmr_GetGraphSet(item->library, own_set) : nullptr;
    // The curve is replaced just when both sides have one; if the copied force had none, the
    // target keeps the curve it has.
    if (copied_force_has_graph && set && set->graphs.size() > 0) {
        gmr_graph *profile = &set->graphs[0];
        gmr_CopyGraph(&copied_force_graph, profile, 0);
        gmr_ClampGraphNodes(profile);
        if (gmr_GetGraphFirstNode(profile)) edited = profile;
    }

    const bool with_noise = copied_force_has_noise && force->type == gmr_force_noise &&
                            item->type == gmr_descriptor_particle_emitter;
    if (with_noise) {
        gmr_emitter_properties *properties = gmr_GetEmitterProperties(item);
        gmr_emitter_motion_properties *motion = gmr_GetEmitterMotionProperties(item);
        properties->base_noise_step_x = copied_noise_settings[0];
        properties->base_noise_step_y = copied_noise_settings[1];
        properties->base_noise_step_z = copied_noise_settings[2];
        properties->noise_offset_variation = copied_noise_settings[3];
        motion->noise_speed_bias = copied_noise_settings[4];
        for (uint32_t k = 0; k < kNoiseGraphCount; ++k) {
            gmr_graph *graph = gmr_GetAttributeGraph(item, kNoiseGraphIndexes[k]);
            if (!graph) continue;
            gmr_CopyGraph(&copied_noise_graphs[k], graph, 0);
            gmr_ClampGraphNodes(graph);
            if (gmr_GetGraphFirstNode(graph)) UpdatePreviewAfterGraphEdit(graph);
        }
    }
    OnPropertyEdited(4, 2, edited);
    gmr_str256 message;
    message.setf("%s force pasted", ForceTypeName(force->type));
    // The last argument is true when emitter settings outside the force slots were overwritten
    // too. The other force edits here pass false, as they change the slots alone.
    RecordForcesChange(item, message.c_str(), with_noise);
}

//-----------------------------------------------------------------------------
// [SECTION] The row
//-----------------------------------------------------------------------------

namespace {

// The three icon buttons flush with the row's right edge: copy, mute, delete. Returns true when
// delete was pressed.
bool DrawForceButtons(Editor &editor, gmr_effect_descriptor *item, gmr_emitter_force *force, uint32_t index,
                      float row_x, float available)
{
    // Bit 0 of flags set means that the force is active. Read before the toggle and kept for the
    // whole function: the colour push and pop stay paired, and "muted" in the message names what
    // was done to a force that was active.
    const bool active = (force->flags & 1u) != 0;
    const char *mute_label = active ? kMuteForceLabel : kUnmuteForceLabel;
    const ImGuiStyle &style = ImGui::GetStyle();
    // Each button is its visible text plus the frame padding on both sides; CalcTextSize leaves
    // out what follows "##". With icons 14 wide and padding 4 a button takes 22 and the three 66,
    // so 300 available gives an offset of 234, and 50 gives 0. The sum fits only under the zero
    // item spacing of PushIconButtonStyle.
    float sum = 0.0f;
    for (const char *label : {kCopyForceLabel, mute_label, kDeleteForceLabel})
        sum += ImGui::CalcTextSize(label, nullptr, true).x + style.FramePadding.x * 2.0f;
    ImGui::SameLine();
    const float offset = available - sum > 0.0f ? available - sum : 0.0f;
    ImGui::SetCursorScreenPos(ImVec2(row_x + offset, ImGui::GetCursorScreenPos().y));

    if (ImGui::Button(kCopyForceLabel)) CopyForceToClipboard(editor, item, *force);
    NoteForceItem("copyforce", index);
    editor.ShowTooltip(163, false);

    ImGui::SameLine();
    if (!active) ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 1.0f, 1.0f, 0.35f));
    const bool toggled = ImGui::Button(mute_label);
    if (!active) ImGui::PopStyleColor();
    NoteForceItem("toggleforce", index);
    if (toggled) {
        force->flags ^= 1u;
        editor.OnPropertyEdited(4, 2, nullptr);
        gmr_str256 message;
        message.setf("%s force %s", ForceTypeName(force->type), active ? "muted" : "unmuted");
        editor.RecordForcesChange(item, message.c_str(), false);
    }
    editor.ShowTooltip(active ? 161 : 162, false);

    ImGui::SameLine();
    const bool deleted = ImGui::Button(kDeleteForceLabel);
    NoteForceItem("deleteforce", index);
    editor.ShowTooltip(168, false);
    // Deletion is left to the caller: the force may still be drawn in this pass, and its slot must
    // stay put until the loop is over.
    return deleted;
}

void PushIconButtonStyle()
{
    // Zero spacing lets SameLine put the icon buttons edge to edge, which the right alignment in
    // DrawForceButtons counts on. The pop has to match what is pushed here: one style variable and
    // three colours.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, 0.0f));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_BorderShadow, ImVec4(0, 0, 0, 0));
}

void PopIconButtonStyle()
{
    ImGui::PopStyleColor(3);
    ImGui::PopStyleVar();
}

// The force's parameters in its type's order, then its profile or its noise body.
void DrawForceBody(Editor &editor, gmr_effect_descriptor *item, gmr_emitter_force *force, uint32_t index,
                   PropertyRow *row, PropertyChangeList *changes)
{
    ImGui::PushItemWidth(kValueWidth);
    DrawForceParam(editor, item, force, index, force->type == gmr_force_attract ? kAttractStrength : kStrength);
    DrawForceParam(editor, item, force, index, kDelay);
    DrawSpaceCombo(editor, item, force, index);
    const ForceParamList list = TypeParams(force->type);
    for (uint32_t p = 0; p < list.count; ++p) DrawForceParam(editor, item, force, index, list.params[p]);
    if (HasProfile(force->type))
        editor.DrawForceProfileRow(item, force, index, row, changes);
    else if (force->type == gmr_force_noise)
        editor.DrawNoiseForceSettings(item, force, index, row, changes);
    ImGui::PopItemWidth();
}

int32_t FirstNoiseForce(const gmr_emitter_motion_properties &motion)
{
    // Bounded by both the count and gmr_MAX_FORCES. The first match wins, so Wind, Noise, Vortex
    // gives 1; without a noise force the result is -1, and callers test for a value of at least 0.
    for (uint32_t i = 0; i < motion.force_count && i < gmr_MAX_FORCES; ++i)
        if (motion.forces[i].type == gmr_force_noise) return (int32_t)i;
    return -1;
}

} // namespace

void AddForceToEmitter(Editor &editor, gmr_effect_descriptor *item, uint32_t type)
{
    gmr_emitter_force *force = nullptr;
    {
        // A new force takes a graph set from a store a running stage update reads.
        StageEditGuard guard(editor.preview_stage);
        // Null means that no force was added, and then nothing is reported or recorded. The guard
        // covers just this call, so it is released before the edit is reported.
        force = gmr_AddEmitterForce(item, type);
    }
    if (!force) return;
    editor.OnPropertyEdited(4, 2, nullptr);
    gmr_str256 message;
    message.setf("%s force added", ForceTypeName(type));
    editor.RecordForcesChange(item, message.c_str(), false);
}

// Adds a new force of the copied type, so that it gets a graph set where the type has one, then
// overwrites it through PasteForce. The add is not recorded by itself, so the history shows the
// paste as one step. The inner scope ends the first guard before PasteForce takes its own.
void PasteForceAsNew(Editor &editor, gmr_effect_descriptor *item)
{
    gmr_emitter_force *force = nullptr;
    {
        StageEditGuard guard(editor.preview_stage);
        force = gmr_AddEmitterForce(item, editor.copied_force.type);
    }
    if (force) editor.PasteForce(item, force);
}

void DeleteEmitterForce(Editor &editor, gmr_effect_descriptor *item, uint32_t index)
{
    gmr_emitter_motion_properties *motion = gmr_GetEmitterMotionProperties(item);
    gmr_str256 message;
    // Built before the removal: afterwards the slot holds the next force or none, and the message
    // would name the wrong type.
    message.setf("%s force deleted", ForceTypeName(motion->forces[index].type));
    {
        // Removing shifts the later slots and frees the force's graph set.
        StageEditGuard guard(editor.preview_stage);
        const GraphEditorSlot *shown = editor.current_graph;
        // The open profile may belong to the set that is about to be freed, so the graph is closed
        // first. The test looks at the graph type alone, so the open profile of another force
        // closes as well.
        if (shown && shown->graph_type == gmr_graph_force_wave) editor.CloseGraph();
        gmr_RemoveEmitterForce(item, index);
    }
    editor.OnPropertyEdited(3, 2, nullptr);
    editor.RecordForcesChange(item, message.c_str(), false);
}

namespace {

// The add and paste buttons and their two popups; returns the buttons' bottom edge.
float DrawForceListButtons(Editor &editor, gmr_effect_descriptor *item, gmr_emitter_motion_properties *motion)
{
    const int32_t noise = FirstNoiseForce(*motion);
    const bool full = motion->force_count >= gmr_MAX_FORCES;
    PushIconButtonStyle();
    if (motion->force_count > 0) ImGui::Dummy(ImVec2(0.0f, 5.0f));

    if (full) PushDimmedStyle();
    if (ImGui::Button(kAddForceLabel)) ImGui::OpenPopup(kAddForcePopup);
    if (full) PopDimmedStyle();
    NoteLastItem("addforce");
    editor.ShowTooltip(164, false);

    ImGui::SameLine();
    // An emitter is held to one noise force, as its noise settings exist once. A copied noise
    // force thus replaces the present one, which needs no free slot: with the list full it can
    // still be pasted, while a copied Wind force cannot.
    const bool overwrite = editor.force_copied && editor.copied_force.type == gmr_force_noise && noise >= 0;
    const bool paste_enabled = editor.force_copied && (overwrite || !full);
    if (!paste_enabled) PushDimmedStyle();
    if (ImGui::Button(kPasteForceLabel)) {
        if (overwrite)
            ImGui::OpenPopup(kOverwriteNoisePopup);
        else
            PasteForceAsNew(editor, item);
    }
    if (!paste_enabled) PopDimmedStyle();
    NoteLastItem("pasteforce");
    const float bottom = ImGui::GetItemRectMax().y;
    if (paste_enabled)
        editor.ShowTooltip(165, false);
    else
        editor.ShowTooltipWhenDisabled(editor.force_copied ? 167 : 166, true);
    PopIconButtonStyle();

    if (ImGui::BeginPopup(kOverwriteNoisePopup)) {
        ImGui::TextUnformatted("This emitter already has a noise force.");
        ImGui::TextUnformatted("Pasting will overwrite it, along with this");
        ImGui::TextUnformatted("emitter's noise offsets and noise curves.");
        ImGui::Dummy(ImVec2(0.0f, 5.0f));
        const bool overwrite_pressed = ImGui::Button("Overwrite##overwritenoiseforceyes");
        NoteLastItem("overwritenoiseforceyes");
        if (overwrite_pressed) {
            // The list may have changed since the popup opened.
            const int32_t current = FirstNoiseForce(*motion);
            if (current >= 0 && editor.force_copied && editor.copied_force.type == gmr_force_noise)
                editor.PasteForce(item, &motion->forces[current]);
            ImGui::CloseCurrentPopup();
        }
        ImGui::SameLine();
        if (ImGui::Button("Cancel##overwritenoiseforceno")) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }

    if (ImGui::BeginPopup(kAddForcePopup)) {
        for (uint32_t type = gmr_force_wind; type <= gmr_force_noise; ++type) {
            // Noise is offered just while the emitter has none. The list is searched anew for each
            // entry, and the count is tested again before adding, so a full list takes no further
            // force.
            const bool enabled = type != gmr_force_noise || FirstNoiseForce(*motion) < 0;
            const bool chosen = ImGui::MenuItem(ForceTypeName(type), nullptr, false, enabled);
            NoteLastItem(ForceTypeName(type));
            if (chosen && motion->force_count < gmr_MAX_FORCES) AddForceToEmitter(editor, item, type);
        }
        ImGui::EndPopup();
    }
    return bottom;
}

} // namespace

// Draws the row in steps: the node headers and bodies, the highlight check, a deletion that was
// asked for, then the add and paste buttons. Edits inside a node go straight into the force slot
// or its emitter and are recorded there. The returned rectangle covers the nodes and buttons; it
// is empty when the emitter lacks its records or when the notice below takes the row's place.
PropertyRect Editor::DrawForcesRow(PropertyRow *row, Editor *editor, gmr_effect_descriptor *, gmr_effect_descriptor *emitter,
                                   PropertyChangeList *changes, uint64_t)
{
    PropertyRect rect{};
    gmr_emitter_motion_properties *motion = emitter ? gmr_GetEmitterMotionProperties(emitter) : nullptr;
    const gmr_emitter_properties *properties = emitter ? gmr_GetEmitterProperties(emitter) : nullptr;
    if (!motion || !properties) return rect;

    const uint32_t emission = properties->emission_type;
    // The flag alone is not enough: under another emission type the row is drawn as usual.
    if ((emission == gmr_emission_line || emission == gmr_emission_path) &&
        (emitter->property_flags & gmr_property_use_path_as_trajectory)) {
        const ImVec2 size(-1.0f, 0.0f);
        BeginGroupPanel(&size, "%s", kIconInfo);
        ImGui::Dummy(ImVec2(0.0f, 1.0f));
        ImGui::TextWrapped("Forces will currently have no effect because use path or line as trajectory is "
                           "currently selected under Emission Type.");
        ImGui::Dummy(ImVec2(0.0f, 1.0f));
        EndGroupPanel();
        return rect;
    }

    // Taken before the first node, since open tree nodes indent the cursor. The buttons of each
    // header and the returned rectangle are both measured from here.
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float available = ImGui::GetContentRegionAvail().x;
    PropertyKeyEntry &highlight = editor->highlighted_property;
    const bool in_highlight = row && !row->in_search_results && highlight.force_key_hash != 0 &&
                              highlight.key_hash == row->key_hash;
    editor->highlighted_force_rect.valid = 0;
    bool highlighted_open = false;
    // Remembered rather than done in the loop, because removing a force shifts the later slots
    // while the loop walks them by index.
    int32_t pending_delete = -1;

    for (uint32_t i = 0; i < motion->force_count && i < gmr_MAX_FORCES; ++i) {
        gmr_emitter_force *force = &motion->forces[i];
        // Two forces of one type have the same header label, so the slot index is what separates
        // their widgets. It also means that after a deletion the later nodes take over the open
        // state of the slot they move into.
        ImGui::PushID((int)i);
        gmr_str64 label;
        label.setf("%s##forcerow", ForceTypeName(force->type));
        const bool highlighted = in_highlight && i == highlight.force_index;
        // Opens the header once: force_flags[0] stops it from being forced open again, so the user
        // can close the node while the highlight is still set.
        if (highlighted && !highlight.force_flags[0] && highlight.force_pulse_time > kOpenAfterPulseUs) {
            ImGui::SetNextItemOpen(true);
            highlight.force_flags[0] = 1;
        }
        const bool open = ImGui::TreeNodeEx(label.c_str(), ImGuiTreeNodeFlags_FramePadding);
        NoteForceItem("forcerow", i);
        if (highlighted && !open)
            PulsePropertyRect(*editor, ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), &highlight.force_pulse_time,
                              &highlight.force_flags[1]);
        // Used with the rectangle check after the loop: an open node that noted no rectangle does
        // not show the parameter, as with force_origin on a noise force of radius 0. A highlight
        // on index 3 in a list of three forces is dropped there too.
        if (highlighted && open) highlighted_open = true;

        PushIconButtonStyle();
        if (DrawForceButtons(*editor, emitter, force, i, start.x, available)) pending_delete = (int32_t)i;
        PopIconButtonStyle();

        if (open) {
            DrawForceBody(*editor, emitter, force, i, row, changes);
            ImGui::TreePop();
        }
        ImGui::PopID();
    }

    // A parameter the open force does not show (or a force that is gone) pulses the whole row.
    if (in_highlight && (highlight.force_index >= motion->force_count ||
                         (highlighted_open && !editor->highlighted_force_rect.valid)))
        highlight.force_key_hash = 0;

    // Comes before the buttons so that they see the shortened list: after a deletion from a full
    // list, the add button is no longer dimmed in the same frame.
    if (pending_delete >= 0) DeleteEmitterForce(*editor, emitter, (uint32_t)pending_delete);

    const float bottom = DrawForceListButtons(*editor, emitter, motion);
    rect.min = start;
    rect.max = ImVec2(start.x + available, bottom);
    return rect;
}

} // namespace gmr_editor

// The bodies of the "Edit Path" window's sections: their fields, tooltips and buttons. The work
// behind the buttons is in editor/path/path_generators.cpp and editor/path/path_node_operations.cpp.

#include <algorithm>
#include <cmath>

#include <imgui.h>

#include "editor/shell/editor.h"
#include "editor/path/path_generators.h"
#include "editor/ui/style.h"
#include "editor/ui/widgets.h"
#include "editor_icons.h"
#include "editor/library_internals.h"

namespace gmr_editor {

namespace {

// Draws the bodies of the path tool sections in immediate mode, so each function runs again every
// frame its section is open. The fields write straight into editor state (path_tools,
// path_transform, free_draw_plane), and a button press hands the path to the function that does
// the work. The spiral, bend and wave tools collect whether a field changed and pass that to
// FinishGenerator, which refreshes the preview and, on Apply, writes it to the path. Their result
// of 1 tells the tools window that the section is done. Undo steps recorded here come after a
// finished edit, not during a drag.
const ImVec4 kActiveButtonColor(0.86f, 0.31f, 0.02f, 0.53f);

// Full-width buttons with transparent borders, with the spacing of an Apply button (6, 16) or of
// the other section buttons (6, 1).
bool WideButton(const char *label, float spacing_y)
{
    // The pops below are by count, so a colour or style variable pushed here must also raise the
    // matching number. Popping before the return leaves the button as ImGui's last item, which is
    // what the callers' ShowTooltip needs.
    ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_BorderShadow, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6.0f, spacing_y));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(14.0f, 10.0f));
    // A negative width makes ImGui stretch the button to the right edge of the content region,
    // less that amount; 0 would fit it to the label instead. The height of 0 comes from the font
    // height plus the 10 pixels of frame padding above and below.
    const bool pressed = ImGui::Button(label, ImVec2(-FLT_MIN, 0.0f));
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(2);
    return pressed;
}

} // namespace

// Returns 1 in the frame a different easing is picked, so callers can recompute a preview. The
// label, and so the ImGui ID, is fixed: a section that shows two of these combos must wrap each in
// its own PushID scope, as DrawWaveTool does.
uint8_t Editor::EasingCombo(int32_t *easing)
{
    uint8_t changed = 0;
    if (ImGui::BeginCombo("Easing##path_generation_easion", PathEasingName(*easing))) {
        for (int32_t i = 0; i < kPathEasingCount; ++i) {
            const int32_t type = kPathEasingTypes[i];
            // Selectable stands first in the condition so that the entry is drawn in either case.
            // Picking the easing that is already set counts as no change and costs no recompute.
            // What is stored is the type from kPathEasingTypes, not the list position i.
            if (ImGui::Selectable(kPathEasingNames[i], type == *easing) && type != *easing) {
                *easing = type;
                changed = 1;
            }
            if (ImGui::IsItemHovered()) {
                ImGui::BeginTooltip();
                DrawEasingTooltip((uint32_t)type);
                ImGui::EndTooltip();
            }
        }
        ImGui::EndCombo();
    }
    return changed;
}

void Editor::DrawPathLengthTool(gmr_emitter_path *path)
{
    if (!path) return;
    // The signed casts keep a node count above the limit from wrapping round to a huge number: it
    // gives a negative one, which max lifts to 4. With 20 nodes left to the limit the upper end is
    // 20; with 2 left it is 4, so it does not fall below the lower end.
    const int32_t room = std::max((int32_t)kMaxPathToolNodes - (int32_t)path->path_node_count, 4);
    ImGui::PushItemWidth(200.0f);
    ImGui::DragInt("Nodes to Add##path_node_extend_count", &path_tools.path_extend_count, 1.0f, 4, room, "%d");
    ShowTooltip(338, false);
    ImGui::PopItemWidth();
    // The bool picks the side: true adds nodes after the last one, false before the first.
    if (WideButton("Add node count to end of path##path_extend", 1.0f)) ExtendPath(path, true);
    ShowTooltip(340, false);
    if (WideButton("Add node count to start of path##path_prepend", 1.0f)) ExtendPath(path, false);
    ShowTooltip(341, false);
}

// Both buttons change the path first and record afterwards, so the undo snapshot holds the closed
// path. The state before it is the previous entry of the stack.
void Editor::DrawPathLoopingTool(gmr_emitter_path *path)
{
    if (!path) return;
    if (WideButton("Close path with extra nodes##path_close_path", 1.0f)) {
        ClosePathWithExtraNodes(path);
        RecordPathUndo(path);
    }
    ShowTooltip(342, false);
    if (WideButton("Close path with existing nodes only##path_form_loop", 1.0f)) {
        // This reads the same setting as the "Nodes to Add" field of the length section, so a
        // number dragged there also changes what this button does.
        ClosePathWithExistingNodes(path, path_tools.path_extend_count);
        RecordPathUndo(path);
    }
    ShowTooltip(343, false);
}

// Iterations and strength are just stored while they are dragged; the nodes stay as they are until
// Apply runs RelaxPathNodes with them.
void Editor::DrawRelaxNodesTool(gmr_emitter_path *path)
{
    if (!path) return;
    ImGui::PushItemWidth(150.0f);
    ImGui::DragInt("Iterations##smoothing_iterations", &path_tools.smoothing_iterations, 0.1f, 1, 100, "%d");
    ShowTooltip(385, false);
    ImGui::DragFloat("Strength##smoothing_strength", &path_tools.smoothing_strength, 0.01f, 0.01f, 1.0f, "%.2f");
    ShowTooltip(386, false);
    ImGui::PopItemWidth();
    if (WideButton("Apply##apply_smoothing", 16.0f)) RelaxPathNodes(path);
    ShowTooltip(387, false);
}

namespace {

// Values and previous values are zeroed together so that they agree; clearing one alone would
// leave a difference between them that looks like a movement. The gizmo mode, the type choices and
// the influence count keep their settings.
void ZeroTransformValues(PathTransform &transform)
{
    for (int i = 0; i < 3; ++i) transform.values[i] = transform.previous_values[i] = 0.0f;
    transform.uniform_scale = transform.previous_uniform_scale = 0.0f;
    transform.chain_saved = false;
}

} // namespace

void Editor::DrawTransformTool(gmr_emitter_path *path)
{
    if (!path) return;
    PathTransform &transform = path_transform;
    // The entered amounts belong to the first selected node, so they start again from zero when
    // that node changes. Moving just the end of the range, say from 3..6 to 3..8, keeps them.
    if (path_selection.first != transform_first_node) {
        ZeroTransformValues(transform);
        transform_first_node = path_selection.first;
    }
    // Mode buttons, the active one coloured.
    const char *const mode_buttons[3] = {GMR_ICON_TRANSLATE "##path_translate_mode",
                                         GMR_ICON_ROTATE "##path_rotate_mode", GMR_ICON_SCALE "##path_scale_mode"};
    // Modes 0, 1 and 2 are translate, rotate and scale, with tooltips 344, 345 and 346. The colour
    // is chosen before the click is read, so a newly picked mode lights up on the next frame; the
    // push is unconditional, which keeps it paired with the pop.
    for (int32_t mode = 0; mode < 3; ++mode) {
        if (mode > 0) ImGui::SameLine();
        ImGui::PushStyleColor(ImGuiCol_Button, transform.gizmo_mode == mode ? kActiveButtonColor : ImVec4(0, 0, 0, 0));
        if (ImGui::Button(mode_buttons[mode])) transform.gizmo_mode = mode;
        ImGui::PopStyleColor();
        ShowTooltip(344 + (uint32_t)mode, false);
    }
    ImGui::SameLine(0.0f, 10.0f * ui_scale);
    ImGui::TextColored(ImVec4(1, 1, 1, 0.1f), kIconSeparator);
    ImGui::SameLine(0.0f, 10.0f * ui_scale);
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
    if (ImGui::Button(GMR_ICON_CENTRE "##center_pivot")) {
        // The selection may reach past the usable nodes, so its end is clamped to count - 1. On an
        // empty path that gives e = -1, the test below fails, and the division by e - s + 1 is
        // reached with at least one node.
        const int32_t count = (int32_t)std::min(path->path_node_count, gmr__path_usable_nodes(path));
        const int32_t s = path_selection.first, e = std::min(path_selection.last, count - 1);
        if (s >= 0 && s <= e) {
            gmr_vec3 sum{};
            const bool reversed = (path->path_flags & gmr_path_reverse_direction) != 0;
            for (int32_t i = s; i <= e; ++i) {
                // Selection indices follow the path's direction while the node arrays stay in
                // stored order. On a reversed path of 10 nodes a selection of 2..4 therefore reads
                // the stored nodes 7, 6 and 5.
                const int32_t k = reversed ? count - 1 - i : i;
                sum = gmr_vec3{sum.x + path->nodes.x[k], sum.y + path->nodes.y[k], sum.z + path->nodes.z[k]};
            }
            const float inverse = 1.0f / (float)(e - s + 1);
            const gmr_vec3 average{sum.x * inverse, sum.y * inverse, sum.z * inverse};
            // With both node indices at -1 the pivot is a free point, tied to no node. The pivot
            // itself stays in path coordinates, while the gizmo position has the effect's position
            // added.
            path_selection.gizmo = transform.pivot_node = -1;
            transform.pivot = average;
            transform.gizmo_position =
                gmr_vec3{average.x + effect_position.x, average.y + effect_position.y, average.z + effect_position.z};
            // Amounts entered around the former pivot do not carry over to the new one.
            ZeroTransformValues(transform);
        }
    }
    ImGui::PopStyleColor();
    ShowTooltip(364, false);

    // Cleared before the fields are drawn, so a highlight lasts no longer than the frame in which
    // a field asks for it.
    gizmo_hover_axis = gizmo_axis_none;
    ImGui::PushItemWidth(200.0f);
    // A field of the x, y or z handle highlights that handle while hovered or edited; the end of
    // its edit is an undo step.
    auto axis_field = [&](const char *label, float *value, float speed, const char *format, int32_t axis,
                          uint32_t tooltip) {
        // Equal limits of 0 mean no limits in ImGui. The item queries that follow refer to the
        // last item drawn, so they must stay directly behind this call, ahead of ShowTooltip.
        ImGui::DragFloat(label, value, speed, 0.0f, 0.0f, format);
        if (ImGui::IsItemHovered() || ImGui::IsItemActive()) gizmo_hover_axis = axis;
        // This is true once, when the field is released after a change, so a drag over many frames
        // becomes a single undo step.
        if (ImGui::IsItemDeactivatedAfterEdit()) RecordPathUndo(path);
        ShowTooltip(tooltip, false);
    };
    auto node_count = [&] {
        ImGui::DragInt("Node Count##path_node_influence_count", &transform.influence_count, 1.0f, 1, 1024, "%d");
        ShowTooltip(348, false);
    };
    if (transform.gizmo_mode == 0) {
        // ImGui reads the choices as strings that each end in a zero byte, with an empty string
        // closing the list; the literal's own terminator supplies that last zero. A new choice
        // needs its own \0.
        ImGui::Combo("Translation Type##path_node_translation_type", &transform.translation_type, "Weighted\0Chain\0");
        ShowTooltip(347, false);
        // "Weighted" is choice 0 here but choice 1 for rotation and scale, whose lists begin with
        // "Whole Path". Reordering a list means changing its test too.
        if (transform.translation_type == 0) node_count();
        axis_field("X##path_transform_x", &transform.values[0], 0.001f, "%.3f", gizmo_axis_x, 349);
        axis_field("Y##path_transform_y", &transform.values[1], 0.001f, "%.3f", gizmo_axis_x + 1, 350);
        axis_field("Z##path_transform_z", &transform.values[2], 0.001f, "%.3f", gizmo_axis_x + 2, 351);
    } else if (transform.gizmo_mode == 1) {
        ImGui::Combo("Rotation Type##path_node_rotate_type", &transform.rotation_type, "Whole Path\0Weighted\0Split\0");
        ShowTooltip(352, false);
        if (transform.rotation_type == 1) node_count();
        // Split turns the two sides of the path separately, so it shows two fields. They use the
        // same values[0] and values[1] as Binormal and Normal below, with other meanings.
        if (transform.rotation_type == 2) {
            axis_field("Start Side##path_rotate_start", &transform.values[0], 0.1f, "%.1f", gizmo_axis_x, 356);
            axis_field("End Side##path_rotate_end", &transform.values[1], 0.1f, "%.1f", gizmo_axis_x + 1, 357);
        } else {
            axis_field("Binormal##path_rotate_binormal", &transform.values[0], 0.1f, "%.1f", gizmo_axis_x, 353);
            axis_field("Normal##path_rotate_normal", &transform.values[1], 0.1f, "%.1f", gizmo_axis_x + 1, 354);
            axis_field("Tangent##path_rotate_tangent", &transform.values[2], 0.1f, "%.1f", gizmo_axis_x + 2, 355);
        }
    } else {
        ImGui::Combo("Scale Type##path_node_scale_type", &transform.scale_type, "Whole Path\0Weighted\0");
        ShowTooltip(358, false);
        if (transform.scale_type == 1) node_count();
        const char *const labels[3] = {"X##path_scale_x", "Y##path_scale_y", "Z##path_scale_z"};
        const char *const flatten[3] = {GMR_ICON_FLATTEN "##path_flatten_x", GMR_ICON_FLATTEN "##path_flatten_y",
                                        GMR_ICON_FLATTEN "##path_flatten_z"};
        for (int32_t c = 0; c < 3; ++c) {
            axis_field(labels[c], &transform.values[c], 0.001f, "%.3f", gizmo_axis_x + c, 359 + (uint32_t)c);
            ImGui::SameLine();
            if (ImGui::Button(flatten[c])) {
                // A click is a complete edit, so the undo step is recorded at once instead of
                // waiting for a field to be released.
                FlattenPathAxis(path, gizmo_axis_x + c);
                RecordPathUndo(path);
            }
            ShowTooltip(363, false);
        }
        // Uniform scale has a value of its own and no single handle to highlight, so it does not
        // go through axis_field and must record its undo step itself.
        ImGui::DragFloat("Uniform Scale##path_scale_uniform", &transform.uniform_scale, 0.001f, 0.0f, 0.0f, "%.3f");
        if (ImGui::IsItemDeactivatedAfterEdit()) RecordPathUndo(path);
        ShowTooltip(362, false);
    }
    ImGui::PopItemWidth();
}

// Shared frame of the three generators: the preview is recomputed when a field changed or the
// editor asks for it, and Apply writes it back.
uint8_t Editor::FinishGenerator(gmr_emitter_path *path, bool changed, const char *apply_label, uint32_t apply_tooltip,
                                bool (Editor::*compute)(gmr_emitter_path *))
{
    const int32_t s = path_selection.first, e = path_selection.last;
    // A generator needs at least three nodes: 2..4 passes, 2..3 does not. Leaving here skips the
    // Apply button as well, and keeps generator_dirty set for the frame in which the range is long
    // enough.
    if (s < 0 || e - s <= 1) return 0;
    if (changed || generator_dirty) {
        generator_dirty = false;
        (this->*compute)(path);
    }
    const bool apply = WideButton(apply_label, 16.0f);
    ShowTooltip(apply_tooltip, false);
    if (!apply) return 0;
    // The preview of this frame's values, whatever the last computed one was.
    if (!(this->*compute)(path)) return 0;
    // Reached just when the preview could be computed; a failed computation leaves the path alone.
    // The 1 makes DrawPathToolsWindow close the section.
    ApplyPathPreview(path);
    return 1;
}

uint8_t Editor::DrawSpiralTool(gmr_emitter_path *path)
{
    if (!path) return 0;
    PathToolSettings &t = path_tools;
    bool changed = false;
    ImGui::PushItemWidth(150.0f);
    // The changes are gathered with |=, which evaluates its right side every time. A
    // short-circuiting || would skip drawing the later fields in the frame an earlier one changed.
    changed |= AngleDial("Revolutions##spiral_degrees", &t.spiral_revolutions, seconds_per_update, 0.1f, 0.0f, 0.0f,
                         "%.1f", 0, 0.0f, nullptr);
    ShowTooltip(365, false);
    changed |= ImGui::DragFloat("Start Radius##spiral_start_radius", &t.spiral_start_radius, 0.001f, 0.0f, 0.0f, "%.3f");
    ShowTooltip(366, false);
    changed |= EasingCombo(&t.spiral_easing) != 0;
    // The end radius is offered once an easing other than 0 is set. The test follows the combo, so
    // the field appears in the same frame as the choice.
    if (t.spiral_easing != 0) {
        changed |= ImGui::DragFloat("End Radius##spiral_end_radius", &t.spiral_end_radius, 0.001f, 0.0f, 0.0f, "%.3f");
        ShowTooltip(367, false);
    }
    changed |= ImGui::DragFloat2("Radius Offset##spiral_radius_offset", t.spiral_radius_offset, 0.01f, -1.0f, 1.0f, "%.3f");
    ShowTooltip(368, false);
    changed |= ImGui::DragFloat("Height##spiral_height", &t.spiral_height, 0.01f, 0.0f, 0.0f, "%.3f");
    ShowTooltip(369, false);
    // The settings are stored as numbers while Checkbox needs a bool to point at, so local copies
    // are drawn and written back when clicked.
    bool spherical = t.spiral_spherical != 0, orientate = t.spiral_orientate != 0;
    if (ImGui::Checkbox("Spherical", &spherical)) {
        t.spiral_spherical = spherical ? 1 : 0;
        changed = true;
    }
    ShowTooltip(370, false);
    if (ImGui::Checkbox("Orientate Path to Spiral Ends", &orientate)) {
        t.spiral_orientate = orientate ? 1 : 0;
        changed = true;
    }
    ShowTooltip(371, false);
    ImGui::PopItemWidth();
    return FinishGenerator(path, changed, "Apply##apply_spiral", 372, &Editor::ComputeSpiralPreview);
}

uint8_t Editor::DrawBendTool(gmr_emitter_path *path)
{
    if (!path) return 0;
    bool changed = false;
    ImGui::PushItemWidth(150.0f);
    changed |= AngleDial("Normal##bend_normal", &path_tools.bend_normal, seconds_per_update, 0.1f, 0.0f, 0.0f, "%.1f", 0,
                         0.0f, nullptr);
    ShowTooltip(374, false);
    changed |= AngleDial("Binormal##bend_binormal", &path_tools.bend_binormal, seconds_per_update, 0.1f, 0.0f, 0.0f,
                         "%.1f", 0, 0.0f, nullptr);
    ShowTooltip(375, false);
    ImGui::PopItemWidth();
    // The section supplies just its fields, label, tooltip and compute function; the range test,
    // preview refresh and Apply are the shared ones.
    return FinishGenerator(path, changed, "Apply##apply_bend", 376, &Editor::ComputeBendPreview);
}

uint8_t Editor::DrawWaveTool(gmr_emitter_path *path)
{
    if (!path) return 0;
    PathToolSettings &t = path_tools;
    bool changed = false;
    ImGui::PushItemWidth(150.0f);
    changed |= ImGui::DragFloat("Start Frequency##wave_start_frequency", &t.wave_start_frequency, 0.01f, 0.0f, 0.0f, "%.2f");
    ShowTooltip(377, false);
    // Both easing combos of this section have the same label. Without these ID scopes ImGui would
    // take them for one widget, and opening one would clash with the other.
    ImGui::PushID("wave_freq_easing");
    changed |= EasingCombo(&t.wave_frequency_easing) != 0;
    ImGui::PopID();
    if (t.wave_frequency_easing != 0) {
        changed |= ImGui::DragFloat("End Frequency##wave_end_frequency", &t.wave_end_frequency, 0.01f, 0.0f, 0.0f, "%.2f");
        ShowTooltip(378, false);
    }
    changed |= ImGui::DragFloat("Start Amplitude##wave_start_amplitude", &t.wave_start_amplitude, 0.001f, 0.0f, 0.0f, "%.3f");
    ShowTooltip(379, false);
    ImGui::PushID("wave_amp_easing");
    changed |= EasingCombo(&t.wave_amplitude_easing) != 0;
    ImGui::PopID();
    if (t.wave_amplitude_easing != 0) {
        changed |= ImGui::DragFloat("End Amplitude##wave_end_amplitude", &t.wave_end_amplitude, 0.001f, 0.0f, 0.0f, "%.3f");
        ShowTooltip(380, false);
    }
    changed |= ImGui::DragFloat("Zigzag##wave_zigzag", &t.wave_zigzag, 0.01f, 0.0f, 1.0f, "%.2f");
    ShowTooltip(381, false);
    ImGui::PopItemWidth();
    return FinishGenerator(path, changed, "Apply##apply_wave", 382, &Editor::ComputeWavePreview);
}

// There is no Apply here, so the result is 0 on every path: the nodes come from strokes in the
// preview canvas, not from a computed preview.
uint8_t Editor::DrawFreeDrawTool(gmr_emitter_path *path)
{
    if (!path) return 0;
    const char *const planes[3] = {"XZ (Top)##free_draw_xz", "XY (Front)##free_draw_xy", "YZ (Side)##free_draw_yz"};
    for (uint32_t i = 0; i < 3; ++i) {
        if (i > 0) ImGui::SameLine();
        // The planes are numbered 0 for XZ, 1 for XY and 2 for YZ, and plane_names below must keep
        // that order. The plane is stored before the path is framed, so the framing can go by the
        // new one.
        if (ImGui::RadioButton(planes[i], free_draw_plane == i)) {
            free_draw_plane = i;
            FramePathInPreview(path);
        }
        ShowTooltip(388, false);
    }
    ImGui::PushItemWidth(150.0f);
    ImGui::DragFloat("Distance##free_draw_distance", &path_tools.free_draw_distance, 0.001f, 0.01f, 10.0f, "%.3f");
    ShowTooltip(389, false);
    ImGui::PopItemWidth();
    if (WideButton("Clear Path##free_draw_clear", 1.0f)) {
        // Recorded before and after clearing: the first step holds the nodes as they stand now,
        // the second the empty path, so undo can bring the drawing back.
        RecordPathUndo(path);
        path->points.current_size = 0;
        // Both counts must drop to 0 along with the point list before the rebuild, or they would
        // promise nodes that are gone. The selection is reset afterwards for the same reason.
        path->path_node_count = path->path_second_count = 0;
        RebuildPathAndPreview(path);
        path_selection.first = path_selection.last = -1;
        RecordPathUndo(path);
    }
    ShowTooltip(390, false);
    const char *const plane_names[3] = {"XZ", "XY", "YZ"};
    ImGui::Text("Hold left mouse in the preview to draw nodes on the %s plane.", plane_names[std::min(free_draw_plane, 2u)]);
    return 0;
}

} // namespace gmr_editor

// The graph canvas's toolbar: reset, presets, oscillator, the easing and bezier settings of two-node
// graphs, the one-graph clipboard (copy, drag, paste), the linked graphs' axis buttons and snapping.

#include <imgui.h>

#include "editor/shell/editor.h"
#include "editor/graph/graph_canvas.h"
#include "editor/ui/item_registry.h"
#include "editor/shell/stage_guard.h"
#include "editor/ui/style.h"
#include "editor_icons.h"

namespace gmr_editor {

namespace {

// Draws the row of controls over the plot and applies a press in the same frame. DrawGraphToolbar
// is the entry point: it lays the row out from left to right and shows some parts only when the
// graph is not multi-node, the owner is live or the slot links several graphs. The copied graph
// and its type live in the editor, not in the slot, so a copy made in one slot can be pasted in
// another whose type GraphClipboardFits accepts. Reset and paste swap the node list under a
// StageEditGuard and leave the guard's scope before the preview refresh and the history record.
// The popups come last, after the row's own style has been popped.
const ImVec4 kClear(0.0f, 0.0f, 0.0f, 0.0f);
// The colour of the highlighted axis button, and of the snap button while snapping is on.
const ImVec4 kSelectedButton(0.86f, 0.31f, 0.02f, 0.53f);
const ImVec4 kSeparatorColour(1.0f, 1.0f, 1.0f, 0.1f);
constexpr float kResetWidth = 30.0f;
constexpr float kEasingWidth = 150.0f;
constexpr float kSeparatorSpace = 10.0f;

// Tooltip texts of the toolbar.
enum : uint32_t {
    kTipReset = 438,
    kTipPresets = 439,
    kTipOscillator = 440,
    kTipOscillatorOnConstant = 441,
    kTipBezier = 442,
    kTipBezierOnConstant = 443,
    kTipCopy = 448,
    kTipPaste = 449,
    kTipPasteIncompatible = 450,
    kTipSnap = 466,
    kTipSnapAngles = 467,
};

// Ends with SameLine, so the caller's next item continues the row without a SameLine of its own.
// DrawGraphToolbar sets the horizontal item spacing to 0, which leaves the two dummies to make the
// gap: at a scale of 2 each is 20 pixels wide.
void ToolbarSeparator(const Editor &editor)
{
    const ImVec2 space(kSeparatorSpace * UiScale(editor), 5.0f);
    ImGui::SameLine();
    ImGui::Dummy(space);
    ImGui::SameLine();
    ImGui::TextColored(kSeparatorColour, "%s", kIconSeparator);
    ImGui::SameLine();
    ImGui::Dummy(space);
    ImGui::SameLine();
}

void EasingCombo(Editor &editor, GraphEditorSlot &slot, gmr_graph *graph)
{
    gmr_storage_map<const char *> &names = editor.name_tables[name_table_easing];
    // A type missing from the name table is converted in the graph itself, with no history record.
    // If the conversion knows no other type either, the graph is left alone and the combo shows an
    // empty preview.
    if (names.get_index(graph->easing_type) == gmr_INVALID) {
        const uint32_t converted = ConvertLegacyEasing(graph->easing_type);
        if (converted != graph->easing_type) graph->easing_type = converted;
    }
    // Looked up again because the conversion above may have changed the type.
    const uint32_t shown = names.get_index(graph->easing_type);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(kEasingWidth);
    if (!ImGui::BeginCombo("Easing", shown == gmr_INVALID ? "" : names.data[shown])) return;
    // The map keeps its keys sorted: the list runs in easing type order.
    for (uint32_t i = 0; i < names.indexes.size(); ++i) {
        // A sorted entry holds the easing type as its key and the place of its name in data as its
        // index, so i itself must not be used to read data.
        const uint32_t easing = (uint32_t)names.indexes[i].key;
        const bool chosen = ImGui::Selectable(names.data[names.indexes[i].index], easing == graph->easing_type);
        if (ImGui::IsItemHovered()) {
            ImGui::BeginTooltip();
            editor.DrawEasingTooltip(easing);
            ImGui::EndTooltip();
        }
        // Picking the easing that is already set records nothing and compiles nothing.
        if (!chosen || easing == graph->easing_type) continue;
        graph->easing_type = easing;
        gmr_str32 name;
        gmr_GetEasingName(&name, easing);
        editor.RecordGraphSettingsChange(slot.owner, graph, "easing_type", "sampling type", name.c_str());
        gmr_CompileOvertimeGraph(graph);
        editor.OnPropertyEdited(4, 2, graph);
    }
    ImGui::EndCombo();
}

void BezierCheckbox(Editor &editor, GraphEditorSlot &slot, gmr_graph *graph, bool constant)
{
    ImGui::SameLine();
    if (constant) PushDimmedStyle();
    // The checkbox flips the bit in graph->flags directly, so the graph already holds the new
    // setting when the change is recorded below.
    ImGui::CheckboxFlags("Enable Bezier", &graph->flags, (unsigned int)gmr_graph_use_bezier_sampling);
    if (constant) PopDimmedStyle();
    // Called on every frame, with 1 as the second argument where finished edits pass 2. Here the
    // result matters: it decides whether the change is recorded and the graph compiled.
    if (editor.OnPropertyEdited(4, 1, nullptr)) {
        editor.RecordGraphSettingsChange(slot.owner, graph, "use_bezier_sampling", "", "");
        gmr_CompileOvertimeGraph(graph);
    }
    editor.ShowTooltipWhenDisabled(constant ? kTipBezierOnConstant : kTipBezier, true);
}

// Expects a clipboard that GraphClipboardFits accepted and a live owner, whose graph set is read
// for the colour ramp. ClipboardButtons checks the first and DrawGraphToolbar the second.
void PasteGraph(Editor &editor, GraphEditorSlot &slot, gmr_graph *graph)
{
    {
        // The paste replaces the node list that a running preview update walks.
        StageEditGuard guard(editor.preview_stage);
        gmr_CopyGraph(&editor.graph_clipboard, graph, 0);
        // A fitting clipboard may come from another graph type of the same family, so the pasted
        // nodes are clamped for this graph.
        gmr_ClampGraphNodes(graph);
        if (graph->type == gmr_graph_overtime_blendfactor || graph->type == gmr_graph_overtime_heat_response) {
            gmr_UpdateColorRamp(editor.current_library, slot.owner->property_graph_set);
            editor.RebuildColorRampTexture();
        }
    }
    editor.gpu_graph_upload_flags[0] = editor.gpu_graph_upload_flags[1] = 1;
    editor.OnPropertyEdited(4, 2, graph);
    // Recorded after the refresh, in the same order as the canvas drags, because the refresh
    // updates what the history's state hash covers. No single node is named, since the whole graph
    // changed.
    RecordCanvasEdit(editor, slot, kGraphChangePasted, nullptr);
}

void ClipboardButtons(Editor &editor, GraphEditorSlot &slot, gmr_graph *graph)
{
    ToolbarSeparator(editor);
    gmr_str128 label;
    label.setf("%s##drag_graph_copy", kIconCopy);
    const bool copy = ImGui::Button(label.c_str());
    // Must directly follow the button, as it notes the last item submitted. The press is therefore
    // kept in a bool and handled afterwards.
    NoteLastItem("##drag_graph_copy");
    if (copy) {
        gmr_CopyGraph(graph, &editor.graph_clipboard, 0);
        editor.graph_clipboard_type = graph->type;
        editor.graph_clipboard_full = true;
    }
    // Attaches to the last item submitted, the copy button, so no other item may come between
    // them.
    if (ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceNoDisableHover | ImGuiDragDropFlags_SourceNoHoldToOpenOthers)) {
        // ImGui copies the bytes of the slot. A drop target gets a snapshot with the slot's
        // pointers in it, not copies of what they point at.
        ImGui::SetDragDropPayload(kGraphPayloadType, &slot, sizeof(slot));
        ImGui::Text("%s  %s graph of %s", kIconDrag, slot.title ? slot.title : "", slot.owner->name.c_str());
        ImGui::EndDragDropSource();
    }
    editor.ShowTooltip(kTipCopy, false);

    // A paste that would not fit is shown dimmed, and a dimmed button takes no press.
    const bool fits = GraphClipboardFits(editor, graph->type);
    ImGui::SameLine();
    label.setf("%s##paste_graph", kIconPaste);
    if (!fits) PushDimmedStyle();
    const bool pressed = ImGui::Button(label.c_str());
    NoteLastItem("##paste_graph");
    if (!fits) PopDimmedStyle();
    if (pressed && fits) PasteGraph(editor, slot, graph);
    if (fits)
        editor.ShowTooltip(kTipPaste, false);
    else
        editor.ShowTooltipWhenDisabled(kTipPasteIncompatible, editor.graph_clipboard_full);
}

void AxisButtons(Editor &editor, GraphEditorSlot &slot)
{
    static const char *const kAxisLabels[3] = {"X", "Y", "Z"};
    ToolbarSeparator(editor);
    // Linked graphs have consecutive types, so an axis is reached by adding its index: with a
    // first type of 20, pressing Y (k = 1) switches to 21.
    const uint32_t first_type = slot.graphs[0].type;
    const uint32_t count = slot.graph_count < 3 ? slot.graph_count : 3;
    // The value count stands for no press, as k stays below it.
    uint32_t pressed = count;
    for (uint32_t k = 0; k < count; ++k) {
        if (k > 0) ImGui::SameLine();
        ImGui::PushStyleColor(ImGuiCol_Button, k == slot.highlighted ? kSelectedButton : kClear);
        if (ImGui::Button(kAxisLabels[k]) && k != slot.highlighted) pressed = k;
        NoteLastItem(kAxisLabels[k]);
        ImGui::PopStyleColor();
    }
    // The switch waits until the loop is done, so all buttons of this frame are drawn from the
    // same slot state and each pushed colour is popped.
    if (pressed == count) return;
    slot.highlighted = pressed;
    editor.SwitchGraphType(first_type + pressed);
}

} // namespace

bool GraphClipboardFits(const Editor &editor, uint32_t graph_type)
{
    if (!editor.graph_clipboard_full) return false;
    const uint32_t copied = editor.graph_clipboard_type;
    // Both types must pass the same test. Two graphs of different families do not fit even if each
    // belongs to one, and type 53 goes only with itself.
    return (gmr_IsEmitterAngleGraph(graph_type) && gmr_IsEmitterAngleGraph(copied)) ||
           (gmr_IsOvertimeDirectionGraph(graph_type) && gmr_IsOvertimeDirectionGraph(copied)) ||
           (gmr_IsGlobalGraph(graph_type) && gmr_IsGlobalGraph(copied)) ||
           (gmr_IsOvertimeValueGraph(graph_type) && gmr_IsOvertimeValueGraph(copied)) ||
           (gmr_IsScalarPropertyGraph(graph_type) && gmr_IsScalarPropertyGraph(copied)) ||
           (graph_type == 53 && copied == 53);
}

void DrawGraphToolbar(Editor &editor, GraphEditorSlot &slot, gmr_graph *graph)
{
    const float scale = UiScale(editor);
    // These three colours and the spacing are popped before the popups are drawn, so the popups
    // keep the normal style. A push added here needs its matching pop there.
    ImGui::PushStyleColor(ImGuiCol_Button, kClear);
    ImGui::PushStyleColor(ImGuiCol_Border, kClear);
    ImGui::PushStyleColor(ImGuiCol_BorderShadow, kClear);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, 6.0f));

    gmr_str128 label;
    label.setf("%s##reset_graph", kIconStop);
    const bool reset = ImGui::Button(label.c_str(), ImVec2(kResetWidth * scale, 0.0f));
    NoteLastItem("##reset_graph");
    if (reset) {
        {
            StageEditGuard guard(editor.preview_stage);
            gmr_ResetGraphNodes(graph, 0.0f, graph->preset, 1);
        }
        // With an owner that is no longer live the nodes are still reset, but there is no refresh
        // and no history record.
        if (IsLiveItem(slot.owner)) {
            editor.OnPropertyEdited(3, 2, graph);
            RecordCanvasEdit(editor, slot, kGraphChangeReset, nullptr);
        }
        editor.AfterPathEdit(&slot, slot.path, true);
    }
    editor.ShowTooltip(kTipReset, false);

    // Nothing else opens the preset shapes.
    ImGui::SameLine();
    label.setf("%s##graph_presets", kIconGraphPresets);
    if (ImGui::Button(label.c_str())) ImGui::OpenPopup(kGraphPresetListId);
    NoteLastItem("##graph_presets");
    editor.ShowTooltip(kTipPresets, false);

    const bool constant = graph->easing_type == gmr_easing_constant;
    ImGui::SameLine();
    label.setf("%s##configure_oscillator", kIconOscillator);
    if (constant) PushDimmedStyle();
    if (ImGui::Button(label.c_str()) && !constant) ImGui::OpenPopup(kOscillatorPopupId);
    if (constant) PopDimmedStyle();
    editor.ShowTooltipWhenDisabled(constant ? kTipOscillatorOnConstant : kTipOscillator, true);

    if (!(graph->flags & gmr_graph_multi_node)) {
        EasingCombo(editor, slot, graph);
        // Tested afresh instead of using the constant read above, because EasingCombo may just
        // have changed the easing.
        BezierCheckbox(editor, slot, graph, graph->easing_type == gmr_easing_constant);
    }
    if (IsLiveItem(slot.owner)) ClipboardButtons(editor, slot, graph);
    if (slot.graph_count > 1) AxisButtons(editor, slot);

    // The axis buttons may have switched slots: the snap button and the popups act on the new one.
    ToolbarSeparator(editor);
    label.setf("%s##snap_to_grid", kIconSnap);
    ImGui::PushStyleColor(ImGuiCol_Button, editor.graph_snap_to_grid ? kSelectedButton : kClear);
    if (ImGui::Button(label.c_str())) editor.graph_snap_to_grid = editor.graph_snap_to_grid ? 0 : 1;
    NoteLastItem("##snap_to_grid");
    ImGui::PopStyleColor();
    const GraphEditorSlot *current = editor.current_graph ? editor.current_graph : &slot;
    editor.ShowTooltip(current->is_angle ? kTipSnapAngles : kTipSnap, false);

    ImGui::PopStyleVar();
    ImGui::PopStyleColor(3);
    editor.DrawGraphPresetList(editor.current_graph ? editor.current_graph : &slot);
    editor.DrawOscillatorPopup();
}

} // namespace gmr_editor

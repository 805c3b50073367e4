// The path toolbar over the preview canvas ("##PathToolbar") with its preset popup, the "Edit Path"
// window with its accordion of tool sections, and the node context menu.

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstring>

#include <imgui.h>

#include "editor/shell/editor.h"
#include "editor/ui/imgui_adapter.h"
#include "editor/ui/item_registry.h"
#include "editor/path/path_generators.h"
#include "editor/path/path_tools.h"
#include "editor/path/path_undo.h"
#include "editor/shell/stage_guard.h"
#include "editor/ui/style.h"
#include "editor_icons.h"

namespace gmr_editor {

namespace {

// Draws the path toolbar over the preview each frame and, from inside it, the tools window; the
// node context menu is a separate entry point. The toolbar settles which path is edited, trims the
// selection to its nodes, and hands that path to undo, clipboard, presets and tools. The tools
// window works as an accordion: active_path_tool names the open section, whose body is drawn by
// its own Draw method. Selection, active tool, generator_dirty and the flags in the item's edit
// state are shared between these parts, so whatever closes a tool must also clear its flags, with
// free draw going through SetFreeDrawOpen.
const ImVec4 kClear(0.0f, 0.0f, 0.0f, 0.0f);
const ImVec4 kActiveButton(0.86f, 0.31f, 0.02f, 0.53f);
const ImVec4 kSeparatorColour(1.0f, 1.0f, 1.0f, 0.25f);

// Tooltip texts of the toolbar, the tools window and the node menu.
enum : uint32_t {
    kTipEditPath = 433,
    kTipEditSecondPath = 434,
    kTipPathTools = 326,
    kTipPathPresets = 327,
    kTipStartNode = 336,
    kTipEndNode = 337,
};

// The toolbar's buttons run down a column, and on in another beside it where the canvas ends: in a
// short window one column would reach over the pane under the canvas.
struct ToolbarColumns {
    float top = 0.0f;    // where each column starts
    float bottom = 0.0f; // where an item must end
    float right = 0.0f;  // the right edge of the columns so far
    float width = 0.0f;  // a button's width

    float indent = 0.0f; // how far the columns after the first are indented

    // Before an item `height` tall: true when it starts a new column, whose lines then start at
    // its left edge.
    bool Fit(float height)
    {
        // Called with the height of the item about to be drawn. With bottom at 300, a 30 pixel
        // button at y 270 still fits, and one at y 280 moves to the next column. An item at the
        // top of a column stays there even if it is too tall, since another column would be no
        // longer.
        const ImVec2 cursor = ImGui::GetCursorScreenPos();
        if (cursor.y <= top || cursor.y + height <= bottom) return false;
        // The new column starts at the right edge of the widest item so far. Indent moves the
        // start of the following lines there, and the cursor call places the present item. For
        // columns starting at x 10, 40 and 72 the steps are 30 and 32, and indent adds up to 62
        // for End to take back.
        const float step = right - cursor.x;
        ImGui::Indent(step);
        indent += step;
        ImGui::SetCursorScreenPos(ImVec2(right, top));
        return true;
    }
    void End()
    {
        // The test matters because ImGui reads an Unindent of 0 as its default indent width, which
        // would shift the window's content left when there was a single column.
        if (indent > 0.0f) ImGui::Unindent(indent);
    }
    void Took()
    {
        // Reads the last item's rectangle, so it must directly follow the button. The right edge
        // places the next column, and the width sets the length of the separator lines.
        right = std::max(right, ImGui::GetItemRectMax().x);
        width = std::max(width, ImGui::GetItemRectSize().x);
    }
};
// Shared by the helpers below and good for one frame: DrawPathToolbar resets it before the first
// button.
ToolbarColumns columns;

// A glyph button of the toolbar's columns; `active` draws it in the highlight colour.
bool ColumnButton(const char *label, bool active)
{
    // A button is one frame height tall, so this asks for exactly the room it will need, before it
    // is drawn.
    columns.Fit(ImGui::GetFrameHeight());
    if (active) ImGui::PushStyleColor(ImGuiCol_Button, kActiveButton);
    const bool pressed = ImGui::Button(label);
    columns.Took();
    // The item is noted under its ID part, without the glyph: a label ending in
    // "##undo_path_change" is noted as "##undo_path_change". A label without "##" is not noted.
    if (const char *id = strstr(label, "##")) NoteLastItem(id);
    if (active) ImGui::PopStyleColor();
    return pressed;
}

// The toolbar sets item spacing to zero, so this is what keeps neighbouring buttons apart.
void ColumnGap() { ImGui::Dummy(ImVec2(0.0f, 1.0f)); }

// A line across the column between groups of buttons; none at the top of a column.
void ColumnSeparator(const Editor &editor)
{
    const ImVec2 space(5.0f, 10.0f * UiScale(editor));
    // The separator needs its line and the space on both sides: 21 pixels at a UI scale of 1. If
    // that no longer fits, the column break already parts the groups and no line is drawn.
    if (columns.Fit(2.0f * space.y + 1.0f)) return;
    ImGui::Dummy(space);
    const ImVec2 from = ImGui::GetCursorScreenPos();
    // The line is painted directly on the draw list, which takes up no layout space; this item
    // reserves it. The start point has to be read beforehand, as the item moves the cursor.
    ImGui::Dummy(ImVec2(columns.width, 1.0f));
    // Nothing here can be clicked: the disabled state lowers the style alpha, which GetColorU32
    // multiplies into the line's colour.
    ImGui::BeginDisabled();
    ImGui::GetWindowDrawList()->AddLine(from, ImVec2(from.x + columns.width, from.y), ImGui::GetColorU32(kSeparatorColour));
    ImGui::EndDisabled();
    ImGui::Dummy(space);
}

ItemEditorState *EditState(Editor &editor) { return editor.selected_edit_state; }

// Free draw is kept in two flags, one in the editor and one in the item's edit state, and this
// sets both. A stroke still in progress is finished before the flags drop. Without an edit state
// just the editor's flag changes.
void SetFreeDrawOpen(Editor &editor, gmr_emitter_path *path, bool open)
{
    if (!open && editor.free_draw_stroke) editor.FinishFreeDrawStroke(path);
    editor.free_draw_active = open;
    if (ItemEditorState *state = EditState(editor)) state->free_draw = open;
}

struct SectionInfo {
    const char *header;
    // 0 always, 1 a range selected, 2 at least three nodes selected.
    uint8_t needs;
};

// Indexed by tool number, so the rows must keep the order of the path_tool values. The header text
// also serves as the ID under which the section is noted.
const SectionInfo kSections[path_tool_count] = {
    {"Path Length", 0}, {"Path Looping", 0}, {"Relax Nodes", 0}, {"Transform", 1},
    {"Spiral", 2},      {"Bend", 2},         {"Wave", 2},        {"Free Draw", 0},
};

} // namespace

bool PathToolAvailable(int32_t tool, int32_t first, int32_t last)
{
    // Keeps a number that is not a tool from indexing the table.
    if (tool < 0 || tool >= path_tool_count) return false;
    switch (kSections[tool].needs) {
    case 1: return first != -1;
    // The range is inclusive: 4..6 is three nodes and a difference of 2, while 4..5 is too short.
    // FinishGenerator tests for the same length, so the two should change together.
    case 2: return last - first > 1;
    default: return true;
    }
}

bool PathNodeMenuItemEnabled(int32_t item, int32_t n, int32_t c, int32_t s, int32_t e)
{
    switch (item) {
    // Trimming must leave at least four nodes and have something to remove. Of 10 nodes, numbered
    // from 0, the end can be trimmed at nodes 3 to 8 and the start at nodes 1 to 6; node 6 leaves
    // 6, 7, 8 and 9.
    case node_menu_trim_end: return c >= 3 && c < n - 1;
    case node_menu_trim_start: return c >= 1 && c <= n - 4;
    case node_menu_straighten:
    case node_menu_curve_fit:
    // These three need a node between the ends of the range, so 2..4 is the shortest that works.
    // Subdividing needs just one stretch between two nodes, such as 2..3.
    case node_menu_decimate: return e - s > 1;
    case node_menu_subdivide: return e - s > 0;
    default: return item >= 0 && item < node_menu_item_count;
    }
}

void Editor::DrawPathToolbar()
{
    if (edited_path_index == -1 || active_preview_tab != 0) return;
    gmr_emitter_path *path = GetEditedPath();
    ItemEditorState *state = selected_edit_state;
    if (!path || !state) return;
    const int32_t n = (int32_t)path->path_node_count;
    // The path may have become shorter since the selection was made, through an undo for instance.
    // If the start is gone the whole selection goes; if just the end is gone, the start stays.
    // With 8 nodes, 5..9 becomes 5..-1.
    if (path_selection.first >= n)
        path_selection.first = path_selection.last = -1;
    else if (path_selection.last >= n)
        path_selection.last = -1;

    ImGui::SetNextWindowPos(ImVec2(preview_canvas_pos.x + 10.0f, preview_canvas_pos.y + 10.0f));
    ImGui::SetNextWindowBgAlpha(0.75f);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
                                   ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav;
    ImGui::Begin("##PathToolbar", nullptr, flags);
    // This has to come after Begin, because the cursor positions are those of the toolbar window.
    // The bottom limit leaves the same 10 pixel margin as at the top of the canvas, plus the
    // window's own padding.
    columns = ToolbarColumns{};
    columns.top = ImGui::GetCursorScreenPos().y;
    columns.bottom = preview_canvas_pos.y + preview_canvas_size.y - 10.0f - ImGui::GetStyle().WindowPadding.y;
    columns.right = ImGui::GetCursorScreenPos().x;
    // Three colours and one style variable are pushed here, and both ways out of this method must
    // pop exactly those.
    ImGui::PushStyleColor(ImGuiCol_Button, kClear);
    ImGui::PushStyleColor(ImGuiCol_Border, kClear);
    ImGui::PushStyleColor(ImGuiCol_BorderShadow, kClear);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, 0.0f));

    const bool second = edited_path_partner != -1;
    ImFont *badge_font = font_small;
    char label[64];
    snprintf(label, sizeof label, "%s##edit_path_node_0", kIconEditPath);
    // A press is held here until both path buttons are drawn, as both compare with the present
    // edit_mode. -1 means no press, 0 leaves editing, 1 and 2 pick the first or second path.
    // Pressing the button of the active path gives 0.
    int32_t new_mode = -1;
    if (ColumnButton(label, edit_mode == 1)) new_mode = edit_mode == 1 ? 0 : 1;
    if (second) DrawItemBadge(badge_font, "A");
    // pulse_min is kept for the toolbar's pulse rectangle further down: it starts at this button,
    // or at the second path's button when there are two.
    ImVec2 pulse_min = ImGui::GetItemRectMin(), pulse_max = ImGui::GetItemRectMax();
    if (edit_mode == 0) PulseHighlight(pulse_min, pulse_max);
    ShowTooltip(kTipEditPath, false);
    ColumnGap();
    if (second) {
        snprintf(label, sizeof label, "%s##edit_path_node_1", kIconEditPath);
        if (ColumnButton(label, edit_mode == 2)) new_mode = edit_mode == 2 ? 0 : 2;
        DrawItemBadge(badge_font, "B");
        pulse_min = ImGui::GetItemRectMin();
        if (edit_mode == 0) PulseHighlight(pulse_min, ImGui::GetItemRectMax());
        ShowTooltip(kTipEditSecondPath, false);
        ColumnGap();
    }
    if (new_mode >= 0) {
        SetPathEditMode(new_mode);
        // The mode decides which path is edited, so the earlier pointer may be the wrong one. The
        // new one can also be null, which the next test handles.
        path = GetEditedPath();
    }

    if (edit_mode == 0 || !path) {
        ImGui::PopStyleVar();
        ImGui::PopStyleColor(3);
        ImGui::End();
        // Outside editing no tool may keep working: free draw would go on drawing into the path.
        state->path_tools_open = false;
        state->path_transform_open = state->path_preview_active = false;
        active_path_tool = path_tool_none;
        if (free_draw_active || state->free_draw) SetFreeDrawOpen(*this, path, false);
        return;
    }

    ColumnSeparator(*this);
    snprintf(label, sizeof label, "%s##enable_path_editing", kIconPathTools);
    if (ColumnButton(label, state->path_tools_open)) {
        // Closing the tools drops the selection and marks the preview as out of date, so a
        // generator opened later computes afresh.
        state->path_tools_open = !state->path_tools_open;
        if (!state->path_tools_open) {
            path_selection.first = path_selection.last = -1;
            generator_dirty = true;
        }
    }
    ShowTooltip(kTipPathTools, false);
    ColumnGap();
    snprintf(label, sizeof label, "%s##path_initialisation", kIconPathGenerators);
    if (ColumnButton(label, false)) ImGui::OpenPopup("new_path_popup");
    ShowTooltip(kTipPathPresets, false);
    ColumnGap();

    // Every edited path starts its stack with the nodes it had when editing began.
    const PathUndoStack stack = PathUndoStackOf(state, IsEditingPathNodeSet1() ? 1u : 0u);
    // The changes below are recorded once they are made, so the untouched path has to be entry 0.
    // Without it the first undo would have nothing to return to.
    if (stack.snapshots && stack.snapshots->size() == 0) {
        RecordPathUndo(path);
        *stack.recorded = (int32_t)*stack.position;
    }
    // Read after the block above, so a first snapshot made in this frame counts. Undo and redo are
    // both dimmed by these values, and a click shows its effect on the dimming in the next frame.
    const uint32_t position = stack.position ? *stack.position : 0;
    const uint32_t size = stack.snapshots ? stack.snapshots->size() : 0;

    ColumnSeparator(*this);
    const bool undo_dimmed = position == 0;
    if (undo_dimmed) PushDimmedStyle();
    snprintf(label, sizeof label, "%s##undo_path_change", kIconUndo);
    // Dimming alters the look and does not block clicks, hence the second test. The button stands
    // first so that it is drawn in either case.
    if (ColumnButton(label, false) && !undo_dimmed) UndoPathChange(path);
    if (undo_dimmed) PopDimmedStyle();
    ColumnGap();
    // The position is an index into the snapshots: of 4, position 3 is the newest and has nothing
    // to redo, position 2 has one step. Size 0 is tested first because size - 1 is unsigned and
    // would wrap round.
    const bool redo_dimmed = size == 0 || position >= size - 1;
    if (redo_dimmed) PushDimmedStyle();
    snprintf(label, sizeof label, "%s##redo_path_change", kIconRedo);
    if (ColumnButton(label, false) && !redo_dimmed) RedoPathChange(path);
    if (redo_dimmed) PopDimmedStyle();
    ColumnGap();

    ColumnSeparator(*this);
    snprintf(label, sizeof label, "%s##copy_path_nodes", kIconCopy);
    if (ColumnButton(label, false)) CopyPathNodes(path);
    ColumnGap();
    const bool paste_dimmed = path_node_clipboard.size() == 0;
    if (paste_dimmed) PushDimmedStyle();
    snprintf(label, sizeof label, "%s##paste_path_nodes", kIconPaste);
    if (ColumnButton(label, false) && !paste_dimmed) PastePathNodes(path);
    if (paste_dimmed) PopDimmedStyle();
    ColumnGap();

    ColumnSeparator(*this);
    snprintf(label, sizeof label, "%s##export_path", kIconExportPath);
    if (ColumnButton(label, false)) ImGui::OpenPopup("export_path_popup");
    ColumnGap();
    snprintf(label, sizeof label, "%s##import_path", kIconImportPath);
    if (ColumnButton(label, false)) ImGui::OpenPopup("import_path_popup");
    // The last item is the import button here, so the rectangle spans from the edit button down to
    // it. It is stored in screen coordinates for the pulse drawn after the window ends.
    pulse_max = ImGui::GetItemRectMax();
    path_toolbar_pulse_rect = ImVec4(pulse_min.x, pulse_min.y, pulse_max.x, pulse_max.y);
    ColumnGap();
    columns.End();

    ImGui::PopStyleVar();
    ImGui::PopStyleColor(3);

    // The popups are drawn after the style pops, or they would inherit the clear buttons and the
    // zero spacing. They are also at the same ID level as the OpenPopup calls, which ImGui needs
    // to match them up.
    if (ImGui::BeginPopup("new_path_popup")) {
        for (int32_t i = 0; i < kPathPresetCount; ++i) {
            const bool chosen = ImGui::MenuItem(kPathPresetNames[i]);
            if (ItemRegistryEnabled()) {
                char id[32];
                snprintf(id, sizeof id, "##path_preset_%d", i);
                // Noted before the continue, so entries that were not chosen are noted as well,
                // and directly after MenuItem, while it is still the last item.
                NoteLastItem(id);
            }
            if (!chosen) continue;
            {
                // The inner block ends the guard as soon as the preset is written, before the undo
                // record and the rebuild.
                StageEditGuard guard(preview_stage);
                ApplyPathPreset(path, (uint32_t)path_tools.path_preset_node_count, i);
            }
            RecordPathUndo(path);
            RebuildPathAndPreview(path);
            RefreshPathSelection(path);
        }
        ImGui::EndPopup();
    }
    DrawExportPathPopup(path);
    DrawImportPathPopup(path);

    // Position and width must be read before End, while the toolbar is still the current window.
    // The tools window is placed against its right edge.
    const ImVec2 window_pos = ImGui::GetWindowPos();
    const float window_width = ImGui::GetWindowWidth();
    DrawPathToolsWindow(path, ImVec2(window_pos.x + window_width, window_pos.y));
    ImGui::End();
    PulseHighlight(ImVec2(path_toolbar_pulse_rect.x, path_toolbar_pulse_rect.y),
                   ImVec2(path_toolbar_pulse_rect.z, path_toolbar_pulse_rect.w));
}

// The clipboard belongs to the editor, not to a path, so nodes copied from one path can be pasted
// into another. Copying a path without points leaves it empty, which dims the paste button.
void Editor::CopyPathNodes(const gmr_emitter_path *path)
{
    if (!path) return;
    path_node_clipboard.assign(path->points);
}

void Editor::PastePathNodes(gmr_emitter_path *path)
{
    // The tools keep paths within their node bound; a clipboard always came from such a path.
    if (!path || path_node_clipboard.size() == 0 || path_node_clipboard.size() > kMaxPathToolNodes) return;
    {
        StageEditGuard guard(preview_stage);
        // If the points cannot be taken over, nothing that follows runs: count, selection and undo
        // stack stay as they were.
        if (!path->points.assign(path_node_clipboard)) return;
        path->path_second_count = path_node_clipboard.size();
    }
    // Replacing the whole point list makes the old indices meaningless, so the selection is
    // dropped.
    path_selection.first = path_selection.last = -1;
    RebuildPathAndPreview(path);
    RecordPathUndo(path);
}

void Editor::DrawPathToolsWindow(gmr_emitter_path *path, ImVec2 position)
{
    ItemEditorState *state = selected_edit_state;
    if (!state) return;
    // The window's close button clears this same flag through the pointer given to
    // BeginWindowBesideModal, so closing it that way is tidied up here on the next frame.
    if (!state->path_tools_open) {
        state->path_preview_active = false;
        if (free_draw_active || state->free_draw) SetFreeDrawOpen(*this, path, false);
        return;
    }
    ImGui::SetNextWindowPos(ImVec2(position.x + 5.0f, position.y));
    ImGui::SetNextWindowSizeConstraints(ImVec2(300.0f, 150.0f), ImVec2(500.0f, FLT_MAX));
    BeginWindowBesideModal("Edit Path##morph_path_selection", &state->path_tools_open,
                           ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize);

    const int32_t n = (int32_t)path->path_node_count;
    PathSelection &selection = path_selection;
    ImGui::TextUnformatted("Selected Node Range");
    ImGui::PushItemWidth(200.0f);
    if (ImGui::DragInt("Start Node", &selection.first, 1.0f, 0, n - 1, "%d")) {
        // Keeps the range in order by moving the other end along: with 5..7 selected, dragging the
        // start to 9 gives 9..9. The pivot is then worked out again, as it belonged to the former
        // range.
        selection.last = std::max(selection.last, selection.first);
        path_transform.pivot_node = -1;
        UpdatePathGizmoPivot(path, -1);
    }
    ShowTooltip(kTipStartNode, false);
    if (ImGui::DragInt("End Node", &selection.last, 1.0f, 0, n - 1, "%d")) {
        // With nothing selected, setting the end to 5 selects 0..5. Otherwise an end dragged below
        // the start takes the start with it: 5..7 with the end at 3 becomes 3..3.
        if (selection.last >= 0 && selection.first == -1)
            selection.first = 0;
        else if (selection.last < selection.first)
            selection.first = selection.last;
        path_transform.pivot_node = -1;
        UpdatePathGizmoPivot(path, -1);
    }
    ShowTooltip(kTipEndNode, false);
    ImGui::PopItemWidth();

    // Marks the sections whose body was drawn in this frame. The check after the loop uses it to
    // notice that the active tool has closed.
    bool section_open[path_tool_count] = {};
    for (int32_t tool = 0; tool < path_tool_count; ++tool) {
        // Uses the selection as the two fields above have just left it, so a section can become
        // available or close in the same frame.
        const bool available = PathToolAvailable(tool, selection.first, selection.last);
        // The open section follows `active_path_tool`: a click still toggles the header this frame.
        ImGui::SetNextItemOpen(active_path_tool == tool && available);
        if (!available) PushDimmedStyle();
        const bool open = ImGui::CollapsingHeader(kSections[tool].header);
        NoteLastItem(kSections[tool].header);
        if (!available) PopDimmedStyle();
        if (tool == path_tool_transform && !open) state->path_transform_open = false;
        if (tool == path_tool_free_draw && !open && (free_draw_active || state->free_draw)) SetFreeDrawOpen(*this, path, false);
        // Clicking the header of an unavailable section can still report it open for the frame;
        // the second test keeps its body from being drawn.
        if (!open || !available) continue;
        // Picking another header makes it the active tool here, and the former one is told to
        // close when its turn comes. Going from Spiral to Relax Nodes that happens in the same
        // frame; going to Wave, further down, Spiral is drawn once more.
        const bool changed = active_path_tool != tool;
        section_open[tool] = true;
        switch (tool) {
        case path_tool_length:
        case path_tool_looping:
        case path_tool_relax:
            if (changed) {
                active_path_tool = tool;
                state->path_preview_active = false;
            }
            if (tool == path_tool_length) DrawPathLengthTool(path);
            if (tool == path_tool_looping) DrawPathLoopingTool(path);
            if (tool == path_tool_relax) DrawRelaxNodesTool(path);
            break;
        case path_tool_transform:
            if (changed) {
                active_path_tool = tool;
                generator_dirty = true;
            }
            state->path_transform_open = true;
            state->path_preview_active = false;
            DrawTransformTool(path);
            break;
        case path_tool_spiral:
        case path_tool_bend:
        case path_tool_wave: {
            if (changed) {
                active_path_tool = tool;
                // No field has changed when a section is just opened, so this makes
                // FinishGenerator compute once. Otherwise the preview could still be that of the
                // generator used before.
                generator_dirty = true;
            }
            state->path_preview_active = true;
            uint8_t applied = 0;
            if (tool == path_tool_spiral) applied = DrawSpiralTool(path);
            if (tool == path_tool_bend) applied = DrawBendTool(path);
            if (tool == path_tool_wave) applied = DrawWaveTool(path);
            // After Apply the section counts as closed, and the check below then clears the active
            // tool and turns the preview off.
            if (applied) section_open[tool] = false;
            break;
        }
        case path_tool_free_draw:
            // Done once on opening. Framing the path on every frame would keep overriding the view
            // while the user draws.
            if (changed) {
                active_path_tool = tool;
                SetFreeDrawOpen(*this, path, true);
                FramePathInPreview(path);
            }
            state->path_preview_active = false;
            DrawFreeDrawTool(path);
            break;
        default: break;
        }
    }
    // The active tool's body was not drawn, or it was just applied. Besides a click on its header
    // this covers a shrinking selection: Spiral on 2..6 closes when the end is dragged to 3. The
    // first test also keeps a negative tool number from being used as an index.
    if (active_path_tool >= 0 && !section_open[active_path_tool]) {
        active_path_tool = path_tool_none;
        state->path_preview_active = false;
        if (free_draw_active || state->free_draw) SetFreeDrawOpen(*this, path, false);
    }
    ImGui::End();
}

void Editor::PathNodeContextMenu()
{
    PathSelection &selection = path_selection;
    if (!ImGui::BeginPopup("##path_node_context_menu")) {
        // Forgets the node of a closed menu, but not while a gesture or a request to open one is
        // pending, as the menu would then open without its node.
        if (!node_menu_gesture && !path_node_menu_request) selection.context_menu = -1;
        return;
    }
    gmr_emitter_path *path = GetEditedPath();
    if (!path) {
        // EndPopup is owed whenever BeginPopup returned true, so this early exit needs it too.
        ImGui::EndPopup();
        return;
    }
    const int32_t n = (int32_t)path->path_node_count, c = selection.context_menu;
    const int32_t s = selection.first, e = selection.last;
    struct MenuItem {
        int32_t item;
        const char *label;
        uint32_t tooltip;
        bool records;
        bool separator_after;
    };
    // The same test as in RunPathNodeMenuItem, so that the label says what the entry will do.
    // Change both together.
    const bool ranged = s >= 0 && s < e;
    // Without a partner path the align entry is left out, and the separator that would follow it
    // moves up behind "Set Path Offset To Here".
    const bool partner = GetPartnerPath(path) != nullptr;
    const MenuItem items[] = {
        {node_menu_select_all, "Select All", 329, false, true},
        {node_menu_set_offset, "Set Path Offset To Here", 330, false, !partner},
        {node_menu_align_partner, "Align Other Path To Here", 331, false, true},
        {node_menu_trim_end, "Trim End To Here", 332, true, false},
        {node_menu_trim_start, "Trim Start To Here", 333, true, true},
        {node_menu_straighten, "Straighten Selection", 334, true, false},
        {node_menu_curve_fit, "Curve Fit Selection", 335, true, true},
        {node_menu_subdivide, "Subdivide Selection", 383, true, false},
        {node_menu_decimate, "Decimate Selection", 384, true, true},
        {node_menu_space_evenly, ranged ? "Space Selected Nodes Evenly" : "Space All Nodes Evenly", 328, true, false},
    };
    for (const MenuItem &entry : items) {
        if (entry.item == node_menu_align_partner && !partner) continue;
        const bool enabled = PathNodeMenuItemEnabled(entry.item, n, c, s, e);
        if (ImGui::MenuItem(entry.label, nullptr, false, enabled)) RunPathNodeMenuItem(path, entry.item);
        ShowTooltipWhenDisabled(entry.tooltip, true);
        if (entry.separator_after) ImGui::Separator();
    }
    ImGui::EndPopup();
}

void Editor::RunPathNodeMenuItem(gmr_emitter_path *path, int32_t item)
{
    if (!path) return;
    PathSelection &selection = path_selection;
    const int32_t n = (int32_t)path->path_node_count, c = selection.context_menu;
    const int32_t s = selection.first, e = selection.last;
    // Checked again here with freshly read values, so a call that did not come through an enabled
    // menu entry changes nothing and records no undo step.
    if (!PathNodeMenuItemEnabled(item, n, c, s, e)) return;
    switch (item) {
    case node_menu_select_all:
        selection.first = 0;
        selection.last = n - 1;
        UpdatePathGizmoPivot(path, -1);
        // Selecting, setting the offset and aligning the partner return directly; the cases that
        // end in break go on to the undo record at the bottom.
        return;
    case node_menu_set_offset: SetPathOffsetToNode(path, c); return;
    case node_menu_align_partner: AlignPartnerPathToNode(path, c); return;
    case node_menu_trim_end: TrimPathEnd(path, c); break;
    case node_menu_trim_start: TrimPathStart(path, c); break;
    case node_menu_straighten: StraightenSelection(path); break;
    case node_menu_curve_fit: CurveFitSelection(path); break;
    case node_menu_subdivide: SubdivideSelection(path); break;
    case node_menu_decimate: DecimateSelection(path); break;
    case node_menu_space_evenly: {
        {
            // This case calls the library itself, so it holds the guard around the write and
            // rebuilds the path afterwards. With no range of at least two nodes it passes -1 for
            // both ends, matching the "Space All Nodes Evenly" label.
            StageEditGuard guard(preview_stage);
            if (s >= 0 && s < e)
                gmr_SpacePathNodesEvenly(path, s, e);
            else
                gmr_SpacePathNodesEvenly(path, -1, -1);
        }
        RebuildPathAndPreview(path);
        break;
    }
    default: return;
    }
    // Recorded after the change, so the snapshot holds the new nodes and one menu action is one
    // undo step.
    RecordPathUndo(path);
}

} // namespace gmr_editor

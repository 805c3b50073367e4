// Keyboard shortcuts and the library tree's arrow keys.
//
// Only the left Ctrl and left Shift keys count as modifiers. One action runs per press: a row
// that acts sets the action latch, and the latch clears on the first frame in which no row of
// the table is held.
//
// Index
//   [SECTION] Shortcuts
//   [SECTION] Tree navigation keys

#include <imgui.h>

#include <algorithm>

#include "editor/shell/editor.h"
#include "editor/shell/test_seams.h"
#include "editor/ui/imgui_adapter.h"
#include "editor/shell/main_menu.h"
#include "editor/shell/shortcuts.h"
#include "editor/shell/stage_guard.h"
#include "editor_icons.h"

namespace gmr_editor {

//-----------------------------------------------------------------------------
// [SECTION] Shortcuts
//-----------------------------------------------------------------------------

namespace {

void TogglePause(Editor &editor)
{
    editor.preview_paused = !editor.preview_paused;
    // A recording holds the stage: its particle count is the recording's.
    if (!editor.preview_paused || editor.preview_stage_recording) return;
    StageEditGuard guard(editor.preview_stage);
    if (!editor.preview_stage || gmr_GetParticleCount(editor.preview_stage) == 0) {
        editor.pause_notice_id =
            editor.AddNotificationOnce(kIconInfo, editor.pause_notice_id, kPauseNoticeTitle, "%s", kPauseNoticeText);
        return;
    }
    // The paused frame keeps showing: the stage's sprites go into the cleared layer again.
    if (kiln_layer *layer = (kiln_layer *)kiln_ResolveHandleIfSet(editor.preview_render_set.layer)) kiln_ResetLayer(layer);
    test_seams.render_particles(editor);
}

// A latched row: the action runs only with the latch clear.
void Latched(Editor &editor, void (*action)(Editor &editor))
{
    if (!editor.action_latch) action(editor);
    editor.action_latch = true;
}

} // namespace

const float kPreviewZoomSteps[kPreviewZoomStepCount] = {0.25f, 0.5f, 0.75f, 1.0f, 1.5f, 2.0f, 3.0f, 4.0f, 5.0f};

void Editor::HandleShortcuts()
{
    const bool typing = ImGui::GetIO().WantTextInput;
    const bool ctrl = IsKeyDown(Key_LeftCtrl);
    // A combination counts only when its modifier was already held as its key went down: a Ctrl
    // let go just before a letter, or pressed just after one, makes no shortcut.
    auto held_with = [&](Key key, Key modifier) {
        return IsKeyDown(key) && IsKeyDown(modifier) && input_queue.PressedWith(key, modifier);
    };
    auto with_ctrl = [&](Key key) { return held_with(key, Key_LeftCtrl); };
    auto with_ctrl_shift = [&](Key key) { return with_ctrl(key) && held_with(key, Key_LeftShift); };

    if (!typing && IsKeyDown(Key_P)) return Latched(*this, TogglePause);
    if (!typing && !ctrl && held_with(Key_E, Key_LeftShift)) {
        shift_e_held = true;
        return;
    }
    shift_e_held = false;
    if (with_ctrl(Key_N)) {
        // Posted again each frame it is held, which restarts the request's frame count.
        RequestNewLibrary();
        return;
    }
    // Stepping the paused preview reads the release. Like every single-key shortcut it leaves a
    // text field's letters alone.
    if (!typing && IsKeyReleased(Key_N)) step_frame = true;
    if (with_ctrl(Key_O)) {
        if (!action_latch) OpenLibraryAction(*this);
        action_latch = true;
        return;
    }
    if (with_ctrl_shift(Key_S)) {
        if (!action_latch) SaveLibraryAsAction(*this);
        action_latch = true;
        return;
    }
    if (with_ctrl(Key_S)) {
        RequestSaveLibrary();
        return;
    }
    if (with_ctrl(Key_T)) {
        TogglePreviewTrailMode();
        return;
    }
    // The edit actions check the latch and the selection themselves and set the latch.
    if (!typing) {
        if (with_ctrl_shift(Key_Z)) return Latched(*this, test_seams.redo);
        if (with_ctrl(Key_Z)) return Latched(*this, test_seams.undo);
        if (with_ctrl_shift(Key_C) && can_edit_selection) return CloneSelection();
        if (with_ctrl(Key_X) && can_edit_selection) return CutSelectionAction(*this);
        if (with_ctrl(Key_C) && can_edit_selection) return CopySelection();
        if (with_ctrl(Key_V) && can_paste) return test_seams.paste_item(*this);
        if (with_ctrl(Key_D) && can_edit_selection) return DeleteSelection();
    }
    if (with_ctrl(Key_UpArrow) && can_move_up) return MoveSelectionUp();
    if (with_ctrl(Key_DownArrow) && can_move_down) return MoveSelectionDown();
    if (with_ctrl_shift(Key_F)) return test_seams.add_folder(*this);
    for (int step = 0; step < kPreviewZoomStepCount; ++step) {
        if (!IsKeyDown((Key)(Key_F1 + step))) continue;
        if (!action_latch) {
            preview_zoom = kPreviewZoomSteps[step];
            gmr_SetDataEntryFloat(&settings, "preview_zoom", preview_zoom);
        }
        action_latch = true;
        return;
    }
    action_latch = false;
}

//-----------------------------------------------------------------------------
// [SECTION] Tree navigation keys
//-----------------------------------------------------------------------------

namespace {

ItemEditorState *StateOf(Editor &editor, gmr_effect_descriptor *item)
{
    return IsLiveItem(item) ? editor.FindItemState(gmr_GetUserData(item)) : nullptr;
}

void AskNodeToOpen(Editor &editor, gmr_effect_descriptor *item)
{
    if (ItemEditorState *state = StateOf(editor, item)) state->tree_force_open = true;
}

void AskNodeToClose(Editor &editor, gmr_effect_descriptor *item)
{
    if (ItemEditorState *state = StateOf(editor, item)) state->tree_force_closed = true;
}

// Left: an open node with children closes; otherwise the node the item sits in closes.
void CloseTreeNode(Editor &editor)
{
    gmr_effect_descriptor *item = editor.tree_selection;
    const ItemEditorState *state = StateOf(editor, item);
    if (item->children.size() && state && state->tree_node_open)
        AskNodeToClose(editor, item);
    else if (IsLiveItem(item->parent))
        AskNodeToClose(editor, item->parent);
    else if (item->type == gmr_descriptor_folder)
        AskNodeToClose(editor, item);
    else
        AskNodeToClose(editor, editor.selected_effect);
}

// One row down (or the first row when nothing is selected), at once and then at the repeat rate.
void StepCursor(Editor &editor, bool down)
{
    if (editor.tree_repeat_timer > editor.tree_repeat_interval) {
        const int32_t rows = (int32_t)editor.library_rows.size();
        const bool selected = editor.HasValidTreeSelection();
        if (!selected && rows > 0)
            editor.tree_cursor = down ? 0 : rows - 1;
        else if (down)
            editor.tree_cursor = std::min(editor.tree_cursor + 1, std::max(rows - 1, 0));
        else
            editor.tree_cursor = std::max(editor.tree_cursor - 1, 0);
        test_seams.select_item_at_cursor(editor);
        editor.tree_repeat_timer = 0.0f;
    }
    editor.tree_repeat_active = true;
}

// Closes the menus and popups open over the topmost modal, or over everything when no modal is
// open. They have no close request of their own to honour, and the modal under them stays open.
// False when there are none.
bool CloseMenusOverModals()
{
    const ImGuiContext &g = *GImGui;
    int level = g.OpenPopupStack.Size;
    while (level > 0) {
        const ImGuiWindow *window = g.OpenPopupStack[level - 1].Window;
        if (window && (window->Flags & ImGuiWindowFlags_Modal)) break;
        --level;
    }
    if (level == g.OpenPopupStack.Size) return false;
    ImGui::ClosePopupToLevel(level, true);
    return true;
}

} // namespace

void CloseMenusOverTextField()
{
    if (!IsKeyPressed(Key_Escape, false)) return;
    const ImGuiContext &g = *GImGui;
    // The field as the frame began; none when a menu opening at the end of the last frame took
    // the keyboard from it.
    const ImGuiWindow *field = g.ActiveIdPreviousFrameWindow;
    if (g.OpenPopupStack.Size == 0) return;
    const ImGuiWindow *top = g.OpenPopupStack.back().Window;
    if (field && top && field->RootWindow == top->RootWindow) return;
    CloseMenusOverModals();
}

void Editor::HandleTreeNavigationKeys()
{
    // The modals of this frame have had their chance at the last request; one left over would
    // close the next question as soon as it opened. Menus over them take the request first.
    close_popups_request = IsKeyPressed(Key_Escape, true);
    if (close_popups_request && CloseMenusOverModals()) close_popups_request = false;
    if (IsKeyDown(Key_DownArrow)) return StepCursor(*this, true);
    if (IsKeyDown(Key_UpArrow)) return StepCursor(*this, false);
    if (IsKeyPressed(Key_RightArrow, true) && test_seams.has_valid_selected_effect(*this)) {
        if (HasValidTreeSelection()) AskNodeToOpen(*this, tree_selection);
        return;
    }
    if (IsKeyPressed(Key_LeftArrow, true) && test_seams.has_valid_selected_effect(*this)) {
        if (HasValidTreeSelection()) CloseTreeNode(*this);
        return;
    }
    tree_repeat_active = false;
    tree_repeat_delay = kTreeRepeatDelayFrames;
    tree_repeat_timer = tree_repeat_interval + 1.0f;
}

} // namespace gmr_editor

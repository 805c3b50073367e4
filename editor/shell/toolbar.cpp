// The toolbar: the strip of icon buttons under the main menu bar, for the file and clipboard
// actions and the moves, enabled by the flags the menu bar worked out this frame.

#include <imgui.h>

#include "editor/shell/editor.h"
#include "editor/shell/test_seams.h"
#include "editor/ui/item_registry.h"
#include "editor/shell/main_menu.h"
#include "editor/ui/style.h"
#include "editor_icons.h"

namespace gmr_editor {

namespace {

// The icon font's glyph, then the button's own id, which tests find the button under.
constexpr const char *kNewButton = GMR_ICON_NEW "##toolbar_new";
constexpr const char *kOpenButton = GMR_ICON_OPEN "##toolbar_open";
constexpr const char *kSaveButton = GMR_ICON_SAVE "##toolbar_save";
constexpr const char *kCopyButton = GMR_ICON_COPY "##toolbar_copy";
constexpr const char *kCutButton = GMR_ICON_CUT "##toolbar_cut";
constexpr const char *kPasteButton = GMR_ICON_PASTE "##toolbar_paste";
constexpr const char *kMoveUpButton = GMR_ICON_MOVE_UP "##toolbar_move_up";
constexpr const char *kMoveDownButton = GMR_ICON_MOVE_DOWN "##toolbar_move_down";

constexpr float kToolbarHeight = 37.0f;
constexpr float kButtonWidth = 30.0f;

// A disabled button is dimmed and ignores clicks; Dear ImGui reports it as not hovered, so its
// tooltip does not show either.
bool IconButton(Editor &editor, const char *label, bool enabled, uint32_t tooltip)
{
    if (!enabled) PushDimmedStyle();
    const bool clicked = ImGui::Button(label, ImVec2(kButtonWidth * editor.ui_scale, 0.0f));
    NoteLastItem(label);
    if (!enabled) PopDimmedStyle();
    editor.ShowTooltip(tooltip, false);
    return clicked && enabled;
}

} // namespace

void Editor::DrawToolbar()
{
    BeginStripWindow(kToolbarWindowName, kToolbarHeight * ui_scale);
    const ImVec2 cursor = ImGui::GetCursorPos();
    ImGui::SetCursorPos(ImVec2(cursor.x - 3.0f, cursor.y - 3.0f));

    if (IconButton(*this, kNewButton, true, kTooltipNew)) RequestNewLibrary();
    ImGui::SameLine();
    if (IconButton(*this, kOpenButton, true, kTooltipNew + 1)) OpenLibraryAction(*this);
    ImGui::SameLine();
    if (IconButton(*this, kSaveButton, true, kTooltipNew + 2)) SaveLibraryAction(*this);
    SeparatorGlyph(ui_scale);
    // The texts run Cut, Copy, Paste while the buttons run Copy, Cut, Paste.
    if (IconButton(*this, kCopyButton, can_edit_selection, kTooltipCopy)) CopySelection();
    ImGui::SameLine();
    if (IconButton(*this, kCutButton, can_edit_selection, kTooltipCut)) CutSelectionAction(*this);
    ImGui::SameLine();
    if (IconButton(*this, kPasteButton, can_paste, kTooltipNew + 5)) test_seams.paste_item(*this);
    SeparatorGlyph(ui_scale);
    if (IconButton(*this, kMoveUpButton, can_move_up, kTooltipNew + 6)) MoveSelectionUp();
    ImGui::SameLine();
    if (IconButton(*this, kMoveDownButton, can_move_down, kTooltipNew + 7)) MoveSelectionDown();

    EndStripWindow(menu_bar_height);
}

} // namespace gmr_editor

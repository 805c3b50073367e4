// The "Insights" window: the selected item's generated markdown, rendered or as raw text.

#include <imgui.h>

#include "editor/shell/editor.h"
#include "editor/insights/insights.h"
#include "editor/insights/insights_texts.h"
#include "editor/ui/item_registry.h"
#include "editor/shell/layout.h"
#include "editor/ui/markdown.h"
#include "editor/ui/markdown_callbacks.h"
#include "editor/ui/widgets.h"
#include "editor_icons.h"

namespace gmr_editor {

namespace {

// Both button labels end in the same "###edit_notes". ImGui takes the ID from that part alone, so
// the button keeps its identity when the icon changes with the view.
constexpr const char *kLeaveRawButton = GMR_ICON_CHECK "###edit_notes";
constexpr const char *kEnterRawButton = GMR_ICON_EDIT "###edit_notes";
constexpr const char *kRawTextBox = "###MarkDown";

void DrawNoInsights()
{
    const ImVec2 size(-1.0f, 0.0f);
    BeginGroupPanel(&size, "%s", kIconInfo);
    ImGui::Dummy(ImVec2(0.0f, 1.0f));
    ImGui::TextWrapped("%s", insight_text::kNoSelection);
    ImGui::Dummy(ImVec2(0.0f, 1.0f));
    EndGroupPanel();
}

bool IsWrittenItem(const gmr_effect_descriptor *item) { return item->type != gmr_descriptor_folder; }

} // namespace

void Editor::DrawInsightsWindow()
{
    // EndPaneWindow has to be called even when the window is not drawn, so each early return below
    // pairs with this call.
    if (!BeginPaneWindow(layout, "Insights")) {
        EndPaneWindow(layout);
        return;
    }
    // A stale selection is cleared by the check and reads as no selection.
    ItemEditorState *state = nullptr;
    if (HasValidTreeSelection() && IsWrittenItem(tree_selection)) state = FindItemState(gmr_GetUserData(tree_selection));
    if (!state) {
        DrawNoInsights();
        EndPaneWindow(layout);
        return;
    }
    gmr_stream &insights = state->insights;
    // The size counts the terminator, so 1 or less means no text. The text is written in this pass
    // and drawn from the next one on.
    if (insights.size <= 1 || state->insights_stale) {
        state->insights_stale = false;
        WriteInsights(&insights, tree_selection);
        EndPaneWindow(layout);
        return;
    }
    const ImVec2 content_start = ImGui::GetCursorPos();
    if (state->markdown_raw_view) {
        const bool leave = ImGui::Button(kLeaveRawButton);
        NoteLastItem(kLeaveRawButton);
        if (leave) state->markdown_raw_view = false;
        // ImGui expects the buffer size with the terminator included, hence the full size here and
        // size - 1 for the Markdown view.
        ImGui::InputTextMultiline(kRawTextBox, insights.data, insights.size, ImVec2(-1.0f, -1.0f),
                                  ImGuiInputTextFlags_ReadOnly | ImGuiInputTextFlags_CallbackResize |
                                      ImGuiInputTextFlags_CallbackEdit,
                                  MarkdownTextCallback, &insights);
        NoteLastItem(kRawTextBox);
    } else {
        Markdown(insights.data, insights.size - 1, markdown_config);
        // The button shows only under the mouse. The second flag keeps it there while it is held
        // down, when it is the active item itself.
        if (ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows | ImGuiHoveredFlags_AllowWhenBlockedByActiveItem)) {
            const float glyph = ImGui::CalcTextSize(kIconEdit).x;
            // Goes back to the height saved before the text was drawn, which lays the button over
            // the first line at the right edge.
            ImGui::SetCursorPos(ImVec2(ImGui::GetContentRegionAvail().x - glyph, content_start.y));
            const bool enter = ImGui::Button(kEnterRawButton);
            NoteLastItem(kEnterRawButton);
            if (enter) state->markdown_raw_view = true;
        }
    }
    EndPaneWindow(layout);
}

} // namespace gmr_editor

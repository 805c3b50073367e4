// Author notes: free markdown an effect's author keeps with an effect or emitter, started from a
// template that links the item's children, and the "Author Notes" window that shows and edits it.

#include <imgui.h>

#include <cstring>

#include "editor/editor.h"
#include "editor/item_registry.h"
#include "editor/layout.h"
#include "editor/markdown.h"
#include "editor/markdown_callbacks.h"

namespace gmr_editor {

namespace {

// Builds the starting text of an item's notes and draws the notes of the tree's selected item,
// either as rendered markdown or as a raw text box. The item's editor state holds both the text
// and the flag that picks the view; the edit button sets the flag and the save button clears it.
// Both views work on the same stream, so typing changes the notes directly and saving has no text
// to copy back.
constexpr const char *kSaveNotesButton = "\xEF\x8F\x84###save_author_notes"; // U+F3C4
constexpr const char *kEditNotesButton = "\xEF\x86\x81###edit_author_notes"; // U+F181
// The glyph without its id, used to measure how wide the edit button's text is.
constexpr const char *kEditGlyph = "\xEF\x86\x81";
constexpr const char *kNotesTextBox = "###MarkDownAuthorNotes";

// The text box reads up to its terminator: notes read from a file may end without one.
void TerminateText(gmr_stream *stream)
{
    // Text that already ends in a zero is left alone; without this test the stream would grow by a
    // byte on every frame the box is drawn.
    if (stream->size > 0 && stream->data && stream->data[stream->size - 1] == 0) return;
    const uint64_t size = stream->size;
    stream->resize(size + 1);
    // Writes only if the resize took effect. Three bytes "abc" become size 4 with data[3] = 0, and
    // an empty stream becomes a single zero.
    if (stream->size == size + 1) stream->data[size] = 0;
}

} // namespace

// Recurses through the children, two more spaces per level, until an item has none. With the two
// spaces in the format, depth 1 is indented by four and depth 2 by six.
void Editor::WriteChildLinks(gmr_stream *stream, gmr_effect_descriptor *item, uint32_t depth)
{
    if (!stream || !item) return;
    for (gmr_effect_descriptor *child : item->children) {
        for (uint32_t i = 0; i < depth; ++i) stream->appendf("  ");
        stream->appendf_line("  * [%s](%s)", child->name.c_str(), child->path.c_str());
        WriteChildLinks(stream, child, depth + 1);
    }
}

// Appends to the stream without clearing it. An item that is neither an emitter, a ribbon nor an
// effect gets no text. The direct children are written here with two spaces, so the recursion
// starts at depth 1.
void Editor::WriteAuthorNotesTemplate(gmr_stream *stream, gmr_effect_descriptor *item)
{
    if (!stream || !item) return;
    const bool has_children = item->children.size() > 0;
    if (item->type == gmr_descriptor_particle_emitter || item->type == gmr_descriptor_ribbon_emitter) {
        stream->appendf_line("Add your emitter author notes here.");
        if (has_children) stream->appendf_line("This emitter has the following sub effects: ");
    } else if (item->type == gmr_descriptor_effect) {
        stream->appendf_line("Add your effect author notes here.");
        if (has_children) stream->appendf_line("This effect has the following emitters");
    } else {
        return;
    }
    for (gmr_effect_descriptor *child : item->children) {
        stream->appendf_line("  * [%s](%s)", child->name.c_str(), child->path.c_str());
        WriteChildLinks(stream, child, 1);
    }
}

void Editor::DrawAuthorNotesWindow()
{
    if (!HasValidTreeSelection()) return;
    ItemEditorState *state = FindItemState(gmr_GetUserData(tree_selection));
    if (!state || !state->author_notes_open) return;
    if (!BeginPaneWindow(layout, "Author Notes")) {
        // The end call pairs with the begin call even when the window has no content to draw.
        EndPaneWindow(layout);
        return;
    }
    const ImVec2 content_start = ImGui::GetCursorPos();
    gmr_stream &notes = state->author_notes;
    if (state->markdown_raw_view) {
        const bool save = ImGui::Button(kSaveNotesButton);
        NoteLastItem(kSaveNotesButton);
        if (save) {
            // The branch is already chosen, so the text box is still drawn this frame and the
            // rendered view follows on the next one.
            state->markdown_raw_view = false;
            // Clears what longer, since shortened text may have left between the end of the notes
            // and the capacity.
            if (notes.data && notes.capacity > notes.size)
                memset(notes.data + notes.size, 0, notes.capacity - notes.size);
            MarkLibraryModified(); // the tab's title shows it
        }
        TerminateText(&notes);
        if (notes.data) {
            ImGui::InputTextMultiline(kNotesTextBox, notes.data, notes.size, ImVec2(-1.0f, -1.0f),
                                      ImGuiInputTextFlags_CallbackResize | ImGuiInputTextFlags_CallbackEdit,
                                      MarkdownTextCallback, &notes);
            NoteLastItem(kNotesTextBox);
        }
    } else {
        if (notes.data) Markdown(notes.data, notes.size, markdown_config);
        if (ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows | ImGuiHoveredFlags_AllowWhenBlockedByActiveItem)) {
            const float glyph = ImGui::CalcTextSize(kEditGlyph).x;
            // Moves back up to the first line, at the right edge, over the markdown already drawn:
            // with 400 available and a glyph 14 wide, x is 386.
            ImGui::SetCursorPos(ImVec2(ImGui::GetContentRegionAvail().x - glyph, content_start.y));
            const bool edit = ImGui::Button(kEditNotesButton);
            NoteLastItem(kEditNotesButton);
            if (edit) state->markdown_raw_view = true;
        }
    }
    EndPaneWindow(layout);
}

} // namespace gmr_editor

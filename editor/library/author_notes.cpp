// Author notes: free markdown an effect's author keeps with an effect or emitter, started from a
// template that links the item's children, and the "Author Notes" window that shows and edits it.
// The notes travel in the library's package, one entry per item named by its path hash: read here
// on a load's thread, and given to the items' edit states once the library is in place.
//
// Index
//   [SECTION] Notes in packages
//   [SECTION] Template
//   [SECTION] The Author Notes window

#include <imgui.h>

#include <cstring>
#include <string>

#include "editor/shell/editor.h"
#include "editor/ui/imgui_adapter.h"
#include "editor/ui/item_registry.h"
#include "editor/shell/layout.h"
#include "editor/ui/markdown.h"
#include "editor/ui/markdown_callbacks.h"
#include "editor_icons.h"

namespace gmr_editor {

namespace {

constexpr const char *kSaveNotesButton = GMR_ICON_SAVE "###save_author_notes";
constexpr const char *kEditNotesButton = GMR_ICON_EDIT "###edit_author_notes";
constexpr const char *kNotesTextBox = "###MarkDownAuthorNotes";

// The text box reads up to its terminator: notes read from a file may end without one.
void TerminateText(gmr_stream *stream)
{
    if (stream->size > 0 && stream->data && stream->data[stream->size - 1] == 0) return;
    const uint64_t size = stream->size;
    stream->resize(size + 1);
    if (stream->size == size + 1) stream->data[size] = 0;
}

// Notes as the text box keeps them: the bytes, then a terminator the size counts.
void SetNotes(gmr_stream *notes, const std::string &text)
{
    std::string terminated = text;
    terminated.push_back(0);
    notes->assign(terminated.data(), terminated.size());
}

void SetNotes(ItemEditorState *state, const std::string &text)
{
    SetNotes(&state->author_notes, text);
    state->author_notes_open = true;
}

} // namespace

//-----------------------------------------------------------------------------
// [SECTION] Notes in packages
//-----------------------------------------------------------------------------

std::string AuthorNotesEntryName(uint64_t path_hash) { return "notes_" + std::to_string(path_hash) + ".md"; }

bool ReadAuthorNotes(const char *path, gmr_effect_library *library, AuthorNotesByPath *notes)
{
    if (!notes) return false;
    notes->clear();
    gmr_package *package = gmr_CreatePackage(path ? path : "");
    if (!package) return false;
    const bool read = gmr_LoadPackage(path ? path : "", package) == 0;
    // Only the entries of items the library holds are read: a package may list any number of
    // others, and their bytes would be held for nothing.
    if (read && library && gmr_IsObjectKind(library, gmr_object_kind_effect_library)) {
        gmr_vector<gmr_effect_descriptor *> stack{};
        for (gmr_effect_descriptor *item : library->effects) stack.push_back(item);
        while (stack.current_size) {
            gmr_effect_descriptor *item = stack.data[--stack.current_size];
            if (!item) continue;
            for (gmr_effect_descriptor *child : item->children) stack.push_back(child);
            if (notes->count(item->path_hash)) continue;
            const std::string name = AuthorNotesEntryName(item->path_hash);
            gmr_package_entry *entry = gmr_GetPackageEntry(package, name.c_str());
            if (!entry) continue;
            (*notes)[item->path_hash] = entry->size && entry->data.data ? std::string(entry->data.data, entry->size) : "";
            // Each entry's bytes are wanted once, as the text above: the package need not hold them.
            gmr__stream_free(&entry->data);
        }
        stack.free();
    }
    gmr_FreePackage(package);
    return read;
}

void Editor::ApplyAuthorNotes(gmr_effect_library *library, const AuthorNotesByPath &notes)
{
    if (notes.empty() || !library || !gmr_IsObjectKind(library, gmr_object_kind_effect_library)) return;
    EnsureItemStates(library);
    gmr_vector<gmr_effect_descriptor *> stack{};
    for (gmr_effect_descriptor *item : library->effects) stack.push_back(item);
    while (stack.current_size) {
        gmr_effect_descriptor *item = stack.data[--stack.current_size];
        if (!item) continue;
        const auto found = notes.find(item->path_hash);
        if (found != notes.end())
            if (ItemEditorState *state = FindItemState(gmr_GetUserData(item))) SetNotes(state, found->second);
        for (gmr_effect_descriptor *child : item->children) stack.push_back(child);
    }
    stack.free();
}

void Editor::CopyImportedAuthorNotes(gmr_effect_descriptor *source, gmr_effect_descriptor *copy)
{
    if (!source || !copy || import_author_notes.empty()) return;
    EnsureItemStates(current_library);
    const auto found = import_author_notes.find(source->path_hash);
    if (found != import_author_notes.end())
        if (ItemEditorState *state = FindItemState(gmr_GetUserData(copy))) SetNotes(state, found->second);
    // A copy holds the source's children in their order, less any folder (no folder nests).
    uint32_t next = 0;
    for (gmr_effect_descriptor *child : source->children) {
        if (!child || child->type == gmr_descriptor_folder) continue;
        if (next == copy->children.current_size) break;
        CopyImportedAuthorNotes(child, copy->children.data[next++]);
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Template
//-----------------------------------------------------------------------------

void Editor::WriteChildLinks(gmr_stream *stream, gmr_effect_descriptor *item, uint32_t depth)
{
    if (!stream || !item) return;
    for (gmr_effect_descriptor *child : item->children) {
        for (uint32_t i = 0; i < depth; ++i) stream->appendf("  ");
        stream->appendf_line("  * [%s](%s)", child->name.c_str(), child->path.c_str());
        WriteChildLinks(stream, child, depth + 1);
    }
}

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

void Editor::CreateAuthorNotes(gmr_effect_descriptor *item)
{
    ItemEditorState *state = item ? FindItemState(gmr_GetUserData(item)) : nullptr;
    if (!state || state->author_notes.size > 1) return;
    gmr__stream_free(&state->author_notes);
    WriteAuthorNotesTemplate(&state->author_notes, item);
    if ((state = FindItemState(gmr_GetUserData(item)))) state->author_notes_open = true;
    // The notes are saved with the library: a close must not drop them unasked.
    MarkLibraryModified();
}

//-----------------------------------------------------------------------------
// [SECTION] The Author Notes window
//-----------------------------------------------------------------------------

namespace {

// The notes box's user data: the notes, and whether the cursor is still to go to their end.
struct NotesBox {
    gmr_stream *notes;
    bool *cursor_to_end;
};

int NotesBoxCallback(ImGuiInputTextCallbackData *data)
{
    NotesBox *box = (NotesBox *)data->UserData;
    if (data->EventFlag == ImGuiInputTextFlags_CallbackAlways) {
        // Called only while the box has the keyboard: what is typed next goes after the notes.
        if (*box->cursor_to_end) data->CursorPos = data->SelectionStart = data->SelectionEnd = data->BufTextLen;
        *box->cursor_to_end = false;
        return 0;
    }
    data->UserData = box->notes;
    return MarkdownTextCallback(data);
}

// Appends `text` to the notes, before their terminator.
void AppendToNotes(gmr_stream *notes, const std::string &text)
{
    if (text.empty()) return;
    TerminateText(notes);
    if (!notes->data) return;
    const std::string whole = std::string(notes->data) + text;
    SetNotes(notes, whole);
}

// Whether the notes' last line with any text is an item of a list ("* ", "- ", "+ ", "1. ", "1) ").
bool EndsInListItem(const char *text)
{
    const char *end = text + strlen(text);
    while (end > text && (end[-1] == '\n' || end[-1] == '\r' || end[-1] == ' ' || end[-1] == '\t')) --end;
    const char *line = end;
    while (line > text && line[-1] != '\n') --line;
    while (line < end && (*line == ' ' || *line == '\t')) ++line;
    if (end - line >= 2 && (*line == '*' || *line == '-' || *line == '+') && line[1] == ' ') return true;
    const char *digits = line;
    while (digits < end && *digits >= '0' && *digits <= '9') ++digits;
    return digits > line && end - digits >= 2 && (*digits == '.' || *digits == ')') && digits[1] == ' ';
}

// Text typed on after a list's last line would join that item: a blank line ends the list, so
// what comes next starts a line, and a paragraph, of its own.
void EndListBeforeTyping(gmr_stream *notes)
{
    TerminateText(notes);
    if (!notes->data || !EndsInListItem(notes->data)) return;
    const size_t length = strlen(notes->data);
    const bool ends_line = length > 0 && notes->data[length - 1] == '\n';
    AppendToNotes(notes, ends_line ? "\n" : "\n\n");
}

// From the pencil's press until the box has the keyboard (Dear ImGui gives it a frame or two
// later), each frame's typed characters go to the notes' end, where the cursor will be, rather
// than to a box that drops them or inserts them at its start. And the keyboard counts as taken:
// a letter or Space typed meanwhile is text, not a shortcut.
void TakeTypingAhead(gmr_stream *notes)
{
    ImGuiIO &io = ImGui::GetIO();
    std::string text;
    for (const ImWchar c : io.InputQueueCharacters) {
        // What the box itself would keep: no control character.
        if (c < 0x20 || c == 0x7f) continue;
        char utf8[5];
        text += ImTextCharToUtf8(utf8, c);
    }
    io.InputQueueCharacters.resize(0);
    AppendToNotes(notes, text);
    io.WantTextInput = true;
    GImGui->WantTextInputNextFrame = 1;
}

} // namespace

void Editor::DrawAuthorNotesWindow()
{
    // The pane's window is drawn whenever its tab is the pane's selected one, with or without notes
    // to show (no selection while a load replaces the library, an item without notes): a pane
    // without its window stays a black rectangle.
    ItemEditorState *state = HasValidTreeSelection() ? FindItemState(gmr_GetUserData(tree_selection)) : nullptr;
    if (!BeginPaneWindow(layout, "Author Notes") || !state || !state->author_notes_open) {
        EndPaneWindow(layout);
        return;
    }
    const ImVec2 content_start = ImGui::GetCursorPos();
    gmr_stream &notes = state->author_notes;
    if (state->markdown_raw_view) {
        const bool save = ImGui::Button(kSaveNotesButton);
        NoteLastItem(kSaveNotesButton);
        if (save) {
            state->markdown_raw_view = false;
            if (notes.data && notes.capacity > notes.size)
                memset(notes.data + notes.size, 0, notes.capacity - notes.size);
            MarkLibraryModified(); // the tab's title shows it
        }
        TerminateText(&notes);
        // The box waits for the keyboard only while it is shown without a break, and until a
        // click says where typing goes instead.
        const int frame = ImGui::GetFrameCount();
        bool clicked = false;
        for (const bool click : ImGui::GetIO().MouseClicked) clicked = clicked || click;
        if (clicked || state->author_notes_raw_frame != frame - 1) state->author_notes_cursor_to_end = false;
        state->author_notes_raw_frame = frame;
        if (state->author_notes_cursor_to_end) TakeTypingAhead(&notes);
        if (notes.data) {
            // Opened for editing: typing goes into the box, not to the shortcuts, and after the
            // text rather than into the template's first line.
            if (state->author_notes_take_keyboard) ImGui::SetKeyboardFocusHere();
            state->author_notes_take_keyboard = false;
            NotesBox box{&notes, &state->author_notes_cursor_to_end};
            ImGui::InputTextMultiline(kNotesTextBox, notes.data, notes.size, ImVec2(-1.0f, -1.0f),
                                      ImGuiInputTextFlags_CallbackResize | ImGuiInputTextFlags_CallbackEdit |
                                          ImGuiInputTextFlags_CallbackAlways,
                                      NotesBoxCallback, &box);
            NoteLastItem(kNotesTextBox);
        }
    } else {
        if (notes.data) Markdown(notes.data, notes.size, markdown_config);
        if (ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows | ImGuiHoveredFlags_AllowWhenBlockedByActiveItem)) {
            const float glyph = ImGui::CalcTextSize(kIconEdit).x;
            ImGui::SetCursorPos(ImVec2(ImGui::GetContentRegionAvail().x - glyph, content_start.y));
            // Taken on the press: what is typed from then on is for the notes.
            const bool edit = ImGui::ButtonEx(kEditNotesButton, ImVec2(0, 0), ImGuiButtonFlags_PressedOnClick);
            NoteLastItem(kEditNotesButton);
            if (edit) {
                state->markdown_raw_view = state->author_notes_take_keyboard = state->author_notes_cursor_to_end = true;
                state->author_notes_raw_frame = ImGui::GetFrameCount();
                EndListBeforeTyping(&notes);
                TakeTypingAhead(&notes);
            }
        }
    }
    EndPaneWindow(layout);
}

} // namespace gmr_editor

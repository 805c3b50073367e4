// The editor's own file dialog: a modal over std::filesystem that opens an existing file or names
// one to save. Every file-system call takes an error_code: a folder that vanishes or cannot be
// read is a line in the dialog, never an exception.
//
// Index
//   [SECTION] Names and patterns
//   [SECTION] Folders
//   [SECTION] Accepting a path
//   [SECTION] The window
//   [SECTION] Editor entry points

#include "editor/files/file_dialog.h"

#include <imgui.h>
#include <imgui_stdlib.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "editor/files/folders.h"
#include "editor/ui/imgui_adapter.h"
#include "editor/ui/item_registry.h"
#include "editor_icons.h"

namespace gmr_editor {

std::function<std::optional<std::string>(const FileDialogRequest &request)> file_dialog_test_hook;

namespace fs = std::filesystem;

namespace {

// The popup's id does not change with its title.
constexpr const char *kPopupId = "###gmr_file_dialog";

// Sizes before ui_scale.
constexpr float kDialogWidth = 760.0f;
constexpr float kDialogHeight = 520.0f;
constexpr float kMaxScreenShare = 0.9f;

const ImVec4 kWarningColor(1.00f, 0.55f, 0.40f, 1.00f);
// The parts of the current folder before its last.
const ImVec4 kCrumbColor(1.00f, 1.00f, 1.00f, 0.60f);

std::string Format(const char *format, const std::string &value)
{
    const int length = snprintf(nullptr, 0, format, value.c_str());
    std::string text(length > 0 ? (size_t)length : 0, '\0');
    if (length > 0) snprintf(text.data(), text.size() + 1, format, value.c_str());
    return text;
}

int CompareNoCase(const std::string &a, const std::string &b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const int ca = tolower((unsigned char)a[i]), cb = tolower((unsigned char)b[i]);
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// The extension a save appends: the chosen filter's first pattern (the first filter's under "All
// Files"), when it is a plain "*.ext".
std::string DefaultExtension(const FileDialogState &state)
{
    const std::vector<FileDialogFilter> filters = FileDialogFilters(state.request);
    if (filters.empty()) return "";
    const FileDialogFilter &chosen = filters[state.filter >= 0 && (size_t)state.filter < filters.size() ? (size_t)state.filter : 0];
    const std::string &pattern = chosen.patterns.front();
    if (pattern.size() < 3 || pattern.compare(0, 2, "*.") != 0) return "";
    if (pattern.find_first_of("*?", 2) != std::string::npos) return "";
    return pattern.substr(1);
}

bool PassesFilter(const FileDialogState &state, const std::vector<FileDialogFilter> &filters, const std::string &name)
{
    if (state.filter < 0 || (size_t)state.filter >= filters.size()) return true;
    for (const std::string &pattern : filters[(size_t)state.filter].patterns)
        if (MatchesFilePattern(name, pattern)) return true;
    return false;
}

} // namespace

//-----------------------------------------------------------------------------
// [SECTION] Names and patterns
//-----------------------------------------------------------------------------

std::vector<FileDialogFilter> FileDialogFilters(const FileDialogRequest &request)
{
    std::vector<FileDialogFilter> filters;
    if (!request.patterns.empty()) filters.push_back({request.description, request.patterns});
    for (const FileDialogFilter &filter : request.more_filters)
        if (!filter.patterns.empty()) filters.push_back(filter);
    return filters;
}

std::string FileDialogFilterLabel(const FileDialogFilter &filter)
{
    if (!filter.description.empty() && filter.description.back() == ')') return filter.description;
    std::string patterns;
    for (const std::string &pattern : filter.patterns) patterns += (patterns.empty() ? "" : ", ") + pattern;
    if (filter.description.empty()) return patterns;
    return filter.description + " (" + patterns + ")";
}

bool MatchesFilePattern(const std::string &name, const std::string &pattern)
{
    // Greedy with one backtrack point: the last '*' seen takes one more character whenever the
    // rest fails, so the match is linear in practice and never recursive.
    size_t n = 0, p = 0, star = std::string::npos, star_n = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            star_n = n;
        } else if (p < pattern.size() &&
                   (pattern[p] == '?' || tolower((unsigned char)pattern[p]) == tolower((unsigned char)name[n]))) {
            ++p;
            ++n;
        } else if (star != std::string::npos) {
            p = star + 1;
            n = ++star_n;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

fs::path HomeFolder()
{
    if (const char *home = getenv("HOME"); home && home[0]) return fs::path(home);
    if (const passwd *entry = getpwuid(getuid()); entry && entry->pw_dir && entry->pw_dir[0]) return fs::path(entry->pw_dir);
    return fs::path("/");
}

std::string ExpandHomeFolder(const std::string &text)
{
    if (text.empty() || text[0] != '~') return text;
    if (text.size() > 1 && text[1] != '/') return text;
    std::string home = HomeFolder().string();
    if (text.size() > 1 && !home.empty() && home.back() == '/') home.pop_back();
    return home + text.substr(1);
}

//-----------------------------------------------------------------------------
// [SECTION] Folders
//-----------------------------------------------------------------------------

namespace {

// Absolute and without "." or ".." parts; relative paths are taken from `base`.
fs::path Resolve(const fs::path &path, const fs::path &base)
{
    fs::path absolute = path.is_absolute() ? path : base / path;
    absolute = absolute.lexically_normal();
    // "a/b/" normalises to "a/b/"; the folder itself is meant.
    if (absolute.has_relative_path() && absolute.filename().empty()) absolute = absolute.parent_path();
    return absolute;
}

bool IsFolder(const fs::path &path)
{
    std::error_code error;
    return fs::is_directory(path, error);
}

} // namespace

void StartFileDialog(FileDialogState &state)
{
    std::error_code error;
    fs::path current = fs::current_path(error);
    if (error) current = HomeFolder();
    const std::string start = ExpandHomeFolder(state.request.default_path);
    fs::path folder;
    if (!start.empty()) {
        const bool names_folder = start.back() == '/' || start.back() == '\\';
        const fs::path path = Resolve(start, current);
        if (names_folder || IsFolder(path)) {
            folder = path;
        } else {
            folder = path.parent_path();
            state.field = path.filename().string();
        }
    }
    if (folder.empty() || !IsFolder(folder)) folder = HomeFolder();
    ChangeFileDialogFolder(state, folder);
}

void ChangeFileDialogFolder(FileDialogState &state, const fs::path &folder)
{
    state.folder = folder;
    state.listing_stale = true;
    state.selected = -1;
    state.message.clear();
    state.replace_path.clear();
}

void ReadFileDialogFolder(FileDialogState &state)
{
    state.listing_stale = false;
    ++state.folder_reads;
    state.entries.clear();
    state.listing_error.clear();
    state.selected = -1;
    const std::vector<FileDialogFilter> filters = FileDialogFilters(state.request);
    std::error_code error;
    fs::directory_iterator it(state.folder, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        const fs::directory_entry &entry = *it;
        std::string name = entry.path().filename().string();
        if (name.empty() || name[0] == '.') continue;
        std::error_code kind_error;
        // Followed through links; a broken link is neither and is left out.
        if (entry.is_directory(kind_error)) {
            state.entries.push_back({std::move(name), true, 0});
        } else if (entry.is_regular_file(kind_error) && PassesFilter(state, filters, name)) {
            std::error_code size_error;
            const uintmax_t size = entry.file_size(size_error);
            state.entries.push_back({std::move(name), false, size_error ? 0 : size});
        }
    }
    if (error) {
        state.entries.clear();
        state.listing_error = Format(kFileDialogUnreadableFolder, error.message());
        return;
    }
    std::sort(state.entries.begin(), state.entries.end(), [](const FileDialogEntry &a, const FileDialogEntry &b) {
        if (a.folder != b.folder) return a.folder;
        const int order = CompareNoCase(a.name, b.name);
        return order != 0 ? order < 0 : a.name < b.name;
    });
}

//-----------------------------------------------------------------------------
// [SECTION] Accepting a path
//-----------------------------------------------------------------------------

namespace {

// A folder as the dialog names it: from the current folder when it lies inside it.
std::string ShownFolder(const FileDialogState &state, const fs::path &folder)
{
    const fs::path relative = folder.lexically_relative(state.folder);
    if (relative.empty() || relative == "." || *relative.begin() == "..") return folder.string();
    return relative.string();
}

} // namespace

std::optional<std::string> SubmitFileDialog(FileDialogState &state)
{
    state.message.clear();
    std::string text = state.field;
    const size_t first = text.find_first_not_of(" \t");
    const size_t last = text.find_last_not_of(" \t");
    text = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
    if (text.empty()) {
        if (state.selected >= 0 && (size_t)state.selected < state.entries.size()) text = state.entries[(size_t)state.selected].name;
        if (text.empty()) {
            state.message = kFileDialogChooseFile;
            return std::nullopt;
        }
    }

    fs::path target = Resolve(ExpandHomeFolder(text), state.folder);
    if (IsFolder(target)) {
        ChangeFileDialogFolder(state, target);
        state.field.clear();
        return std::nullopt;
    }
    std::error_code error;
    if (!state.request.save) {
        if (fs::is_regular_file(target, error)) return target.string();
        state.message = Format(kFileDialogNoSuchFile, text);
        return std::nullopt;
    }

    if (!target.has_extension()) {
        target += DefaultExtension(state);
        if (IsFolder(target)) {
            ChangeFileDialogFolder(state, target);
            state.field.clear();
            return std::nullopt;
        }
    }
    const fs::path parent = target.parent_path();
    if (!IsFolder(parent)) {
        state.message = Format(kFileDialogNoSuchFolder, ShownFolder(state, parent));
        return std::nullopt;
    }
    if (!IsFolderWritable(parent.string())) {
        state.message = Format(kFileDialogFolderNotWritable, ShownFolder(state, parent));
        return std::nullopt;
    }
    // A dangling link counts as there: saving through it would create a file somewhere else.
    if (fs::exists(fs::symlink_status(target, error))) {
        state.replace_path = target.string();
        return std::nullopt;
    }
    return target.string();
}

//-----------------------------------------------------------------------------
// [SECTION] The window
//-----------------------------------------------------------------------------

namespace {

std::string SizeText(uintmax_t size)
{
    char text[32];
    if (size < 1024) snprintf(text, sizeof(text), "%ju B", size);
    else if (size < (1u << 20)) snprintf(text, sizeof(text), "%.1f KB", (double)size / 1024.0);
    else if (size < (1ull << 30)) snprintf(text, sizeof(text), "%.1f MB", (double)size / (1024.0 * 1024.0));
    else snprintf(text, sizeof(text), "%.1f GB", (double)size / (1024.0 * 1024.0 * 1024.0));
    return text;
}

// A folder entered with the mouse. A save dialog keeps the name typed so far, to save under it
// there; an open dialog's field named a file of the folder left.
void BrowseTo(FileDialogState &state, const fs::path &folder)
{
    ChangeFileDialogFolder(state, folder);
    if (!state.request.save) state.field.clear();
    state.focus_field = true;
}

// Buttons drawn as text until hovered.
void PushFlatButtons()
{
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.0f, 0.0f, 0.0f, 0.0f));
    ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0.0f, 0.0f, 0.0f, 0.0f));
    ImGui::PushStyleColor(ImGuiCol_BorderShadow, ImVec4(0.0f, 0.0f, 0.0f, 0.0f));
}
void PopFlatButtons() { ImGui::PopStyleColor(3); }

// The parent and home buttons, then the current folder as buttons, one per part. When they do
// not fit, the leading parts give way to "...".
void DrawFolderBar(FileDialogState &state)
{
    std::optional<fs::path> go_to;
    PushFlatButtons();
    const bool at_root = state.folder == state.folder.root_path();
    if (at_root) ImGui::BeginDisabled();
    if (ImGui::Button(kIconMoveUp)) go_to = state.folder.parent_path();
    NoteLastItem(kFileDialogParentItem);
    if (at_root) ImGui::EndDisabled();
    ImGui::SameLine(0.0f, 2.0f);
    if (ImGui::Button(kIconHome)) go_to = HomeFolder();
    ImGui::SameLine();

    std::vector<fs::path> parts; // each the folder up to that part
    fs::path walked;
    for (const fs::path &part : state.folder) {
        walked /= part;
        if (!part.empty()) parts.push_back(walked);
    }
    const ImGuiStyle &style = ImGui::GetStyle();
    const float separator = ImGui::CalcTextSize("/").x + 2.0f * 2.0f;
    auto label_of = [&](size_t i) { return i == 0 ? parts[0].string() : parts[i].filename().string(); };
    float room = ImGui::GetContentRegionAvail().x;
    size_t first = parts.size();
    while (first > 0) {
        const float width = ImGui::CalcTextSize(label_of(first - 1).c_str()).x + 2.0f * style.FramePadding.x + separator;
        if (width > room && first < parts.size()) break;
        room -= width;
        --first;
    }
    if (first > 0) {
        ImGui::AlignTextToFramePadding();
        ImGui::TextDisabled("...");
        ImGui::SameLine(0.0f, 2.0f);
    }
    for (size_t i = first; i < parts.size(); ++i) {
        ImGui::PushID((int)i);
        const bool last = i + 1 == parts.size();
        if (!last) ImGui::PushStyleColor(ImGuiCol_Text, kCrumbColor);
        if (ImGui::Button(label_of(i).c_str())) go_to = parts[i];
        if (!last) ImGui::PopStyleColor();
        ImGui::PopID();
        if (!last && i != 0) {
            ImGui::SameLine(0.0f, 2.0f);
            ImGui::AlignTextToFramePadding();
            ImGui::TextDisabled("/");
        }
        if (!last) ImGui::SameLine(0.0f, 2.0f);
    }
    PopFlatButtons();
    if (go_to && IsFolder(*go_to)) BrowseTo(state, *go_to);
}

// The folder's rows. Returns the row double-clicked, or -1.
int32_t DrawListing(FileDialogState &state, float height, float scale)
{
    int32_t activated = -1;
    ImGui::BeginChild("##file_dialog_list", ImVec2(0.0f, height), true);
    if (!state.listing_error.empty()) {
        ImGui::PushStyleColor(ImGuiCol_Text, kWarningColor);
        ImGui::TextWrapped("%s  %s", kIconWarning, state.listing_error.c_str());
        ImGui::PopStyleColor();
    }
    const ImVec4 folder_color = ImGui::GetStyleColorVec4(ImGuiCol_CheckMark);
    const float right = ImGui::GetContentRegionMax().x;
    ImGuiListClipper clipper;
    clipper.Begin((int)state.entries.size());
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            const FileDialogEntry &entry = state.entries[(size_t)i];
            ImGui::PushID(entry.name.c_str()); // an index would carry a click over into the next folder
            const ImVec2 row = ImGui::GetCursorPos();
            const bool clicked = ImGui::Selectable("##row", state.selected == i, ImGuiSelectableFlags_AllowDoubleClick);
            NoteLastItem((kFileDialogRowItem + entry.name).c_str());
            if (clicked) {
                state.selected = i;
                state.message.clear();
                if (!entry.folder) state.field = entry.name;
                if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) activated = i;
            }
            ImGui::SetCursorPos(ImVec2(row.x + 4.0f * scale, row.y));
            ImGui::PushStyleColor(ImGuiCol_Text, entry.folder ? folder_color : ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
            ImGui::TextUnformatted(entry.folder ? kIconFolder : kIconFile);
            ImGui::PopStyleColor();
            ImGui::SameLine(row.x + 30.0f * scale);
            ImGui::TextUnformatted(entry.name.c_str());
            if (!entry.folder) {
                const std::string size = SizeText(entry.size);
                ImGui::SameLine(right - ImGui::CalcTextSize(size.c_str()).x - 6.0f * scale);
                ImGui::TextDisabled("%s", size.c_str());
            }
            ImGui::PopID();
        }
    }
    ImGui::EndChild();
    return activated;
}

// The bottom row: a line of text on the left, wrapped before the buttons, and the buttons on the
// right. Returns the index of the button pressed, or -1.
int DrawBottomRow(const std::string &text, const ImVec4 *text_color, const char *const *labels, const char *const *items,
                  int count, float scale)
{
    const ImGuiStyle &style = ImGui::GetStyle();
    const float min_width = 96.0f * scale;
    float widths[4] = {};
    float buttons = 0.0f;
    for (int i = 0; i < count && i < 4; ++i) {
        widths[i] = std::max(min_width, ImGui::CalcTextSize(labels[i], nullptr, true).x + 2.0f * style.FramePadding.x);
        buttons += widths[i] + (i ? style.ItemSpacing.x : 0.0f);
    }
    const ImVec2 start = ImGui::GetCursorPos();
    const float buttons_x = std::max(start.x, ImGui::GetContentRegionMax().x - buttons);
    float bottom = start.y;
    if (!text.empty()) {
        ImGui::AlignTextToFramePadding();
        ImGui::PushTextWrapPos(buttons_x - 2.0f * style.ItemSpacing.x);
        if (text_color) ImGui::PushStyleColor(ImGuiCol_Text, *text_color);
        ImGui::TextWrapped("%s", text.c_str());
        if (text_color) ImGui::PopStyleColor();
        ImGui::PopTextWrapPos();
        bottom = ImGui::GetCursorPosY();
    }
    ImGui::SetCursorPos(ImVec2(buttons_x, start.y));
    int pressed = -1;
    for (int i = 0; i < count && i < 4; ++i) {
        if (i) ImGui::SameLine();
        if (ImGui::Button(labels[i], ImVec2(widths[i], 0.0f))) pressed = i;
        NoteLastItem(items[i]);
    }
    ImGui::SetCursorPosY(std::max(bottom, ImGui::GetCursorPosY()));
    return pressed;
}

// The field keeps its edit state between activations (and dialogs), cursor included; a dialog
// that moves the focus into it says where the cursor goes on its first active frame.
int PlaceFieldCursor(ImGuiInputTextCallbackData *data)
{
    FileDialogState &state = *(FileDialogState *)data->UserData;
    if (state.field_cursor == FileDialogState::cursor_select_all) data->SelectAll();
    else data->ClearSelection();
    data->CursorPos = data->BufTextLen;
    state.field_cursor = FileDialogState::cursor_kept;
    return 0;
}

enum class Outcome { open, answered, cancelled };

// The interface frame the dialog last acted on Escape in.
int escape_frame = -1;

// One frame of the window, inside its popup. `answer` is set when the outcome is `answered`.
Outcome DrawDialogContents(Editor &editor, FileDialogState &state, std::string &answer)
{
    const float scale = editor.ui_scale > 0.0f ? editor.ui_scale : 1.0f;
    if (state.listing_stale) ReadFileDialogFolder(state);
    const ImGuiStyle &style = ImGui::GetStyle();
    const bool asking = !state.replace_path.empty();
    // Keys belong to a combo list or the like while one is open above the dialog.
    const bool keys_for_us = !ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId);
    const bool escape = keys_for_us && IsKeyPressed(Key_Escape, false);
    // The close-popups request the same key press raises later in this frame is this dialog's
    // too, not the popups' under it.
    if (escape) escape_frame = ImGui::GetFrameCount();
    bool submit = false, cancel = false, back = false, replace = false;

    ImGui::BeginDisabled(asking);
    DrawFolderBar(state);

    // The list takes the height the rows under it leave, as measured on the last frame.
    const float line = ImGui::GetFrameHeightWithSpacing();
    const float footer = state.footer_height > 0.0f ? state.footer_height : 4.0f * line;
    const int32_t activated = DrawListing(state, std::max(line * 3.0f, ImGui::GetContentRegionAvail().y - footer), scale);
    const float footer_top = ImGui::GetCursorPosY();
    if (activated >= 0 && !asking) {
        const FileDialogEntry &entry = state.entries[(size_t)activated];
        if (entry.folder) {
            BrowseTo(state, state.folder / entry.name);
        } else {
            state.field = entry.name;
            submit = true;
        }
    }

    // The path field and the filter.
    const std::vector<FileDialogFilter> filters = FileDialogFilters(state.request);
    std::vector<std::string> filter_labels;
    for (const FileDialogFilter &filter : filters) filter_labels.push_back(FileDialogFilterLabel(filter));
    filter_labels.push_back(kFileDialogAllFiles);
    const int32_t chosen = state.filter >= 0 && (size_t)state.filter < filter_labels.size() ? state.filter
                                                                                           : (int32_t)filters.size();
    float widest = 0.0f;
    for (const std::string &label : filter_labels) widest = std::max(widest, ImGui::CalcTextSize(label.c_str()).x);
    const float combo_width = std::min(ImGui::GetContentRegionAvail().x * 0.4f,
                                       widest + ImGui::GetFrameHeight() + 2.0f * style.FramePadding.x);
    if (state.focus_field && !asking) {
        ImGui::SetKeyboardFocusHere();
        state.focus_field = false;
        if (state.field_cursor == FileDialogState::cursor_kept) state.field_cursor = FileDialogState::cursor_at_end;
    }
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - combo_width - style.ItemSpacing.x);
    if (ImGui::InputTextWithHint("##file_dialog_path", state.request.save ? "File name" : "File name or path", &state.field,
                                 state.field_cursor != FileDialogState::cursor_kept ? ImGuiInputTextFlags_CallbackAlways : 0,
                                 PlaceFieldCursor, &state))
        state.message.clear();
    ImGui::SameLine();
    ImGui::SetNextItemWidth(combo_width);
    const bool choosing = ImGui::BeginCombo("##file_dialog_filter", filter_labels[(size_t)chosen].c_str());
    NoteLastItem(kFileDialogFilterItem);
    if (choosing) {
        for (size_t i = 0; i < filter_labels.size(); ++i) {
            const bool picked = ImGui::Selectable(filter_labels[i].c_str(), chosen == (int32_t)i);
            NoteLastItem((kFileDialogFilterChoiceItem + filter_labels[i]).c_str());
            if (picked && chosen != (int32_t)i) {
                state.filter = (int32_t)i;
                state.listing_stale = true;
            }
        }
        ImGui::EndCombo();
    }
    ImGui::EndDisabled();

    // The question before replacing a file, or why the last OK did nothing, beside the buttons.
    ImGui::Dummy(ImVec2(0.0f, 4.0f * scale));
    if (asking) {
        const std::string question = Format(kFileDialogReplaceQuestion, fs::path(state.replace_path).filename().string());
        const char *labels[] = {"Replace", "Back"};
        const char *items[] = {kFileDialogReplaceItem, kFileDialogCancelItem};
        const int pressed = DrawBottomRow(question, nullptr, labels, items, 2, scale);
        replace = pressed == 0 || (keys_for_us && IsKeyPressed(Key_Enter, false));
        back = pressed == 1 || escape || editor.close_popups_request;
    } else {
        const std::string message = state.message.empty() ? "" : std::string(kIconWarning) + "  " + state.message;
        const char *labels[] = {state.request.save ? "Save" : "Open", "Cancel"};
        const char *items[] = {kFileDialogOkItem, kFileDialogCancelItem};
        const int pressed = DrawBottomRow(message, &kWarningColor, labels, items, 2, scale);
        submit = submit || pressed == 0 || (keys_for_us && IsKeyPressed(Key_Enter, false));
        cancel = pressed == 1 || escape || editor.close_popups_request;
    }
    state.footer_height = ImGui::GetCursorPosY() - footer_top;
    // The request is this dialog's to answer, so the popups under it stay open.
    editor.close_popups_request = false;

    if (replace) {
        answer = state.replace_path;
        return Outcome::answered;
    }
    if (back) {
        state.replace_path.clear();
        state.focus_field = true;
    }
    if (cancel) return Outcome::cancelled;
    if (submit) {
        if (std::optional<std::string> path = SubmitFileDialog(state)) {
            answer = *path;
            return Outcome::answered;
        }
        state.focus_field = true;
    }
    return Outcome::open;
}

// Draws the dialog as a modal above every popup already open, so that a question which asked for
// a file (the unsaved-changes popup, the "File" popup) stays open under it. Dear ImGui nests a
// popup one level above those begun around it; the levels under the dialog are entered here for
// the duration of its Begin, as if it were drawn inside them.
Outcome DrawDialogWindow(Editor &editor, FileDialogState &state, std::string &answer)
{
    ImGuiContext &g = *ImGui::GetCurrentContext();
    const ImGuiID id = ImGui::GetID(kPopupId);
    const int base = g.BeginPopupStack.Size;
    int level = -1;
    for (int i = base; i < g.OpenPopupStack.Size; ++i)
        if (g.OpenPopupStack[i].PopupId == id) level = i;
    const bool opening = level < 0;
    if (opening) level = g.OpenPopupStack.Size;
    for (int i = base; i < level; ++i) g.BeginPopupStack.push_back(g.OpenPopupStack[i]);
    if (opening) ImGui::OpenPopupEx(id);

    const float scale = editor.ui_scale > 0.0f ? editor.ui_scale : 1.0f;
    const ImGuiViewport *viewport = ImGui::GetMainViewport();
    const ImVec2 size(std::min(kDialogWidth * scale, viewport->WorkSize.x * kMaxScreenShare),
                      std::min(kDialogHeight * scale, viewport->WorkSize.y * kMaxScreenShare));
    ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(size, ImGuiCond_Appearing);
    ImGui::SetNextWindowSizeConstraints(ImVec2(std::min(320.0f * scale, size.x), std::min(240.0f * scale, size.y)),
                                        ImVec2(FLT_MAX, FLT_MAX));
    const std::string title = (state.request.title.empty() ? std::string(state.request.save ? "Save" : "Open")
                                                           : state.request.title) + kPopupId;
    Outcome outcome = Outcome::open;
    if (ImGui::BeginPopupModal(title.c_str(), nullptr,
                               ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse)) {
        outcome = DrawDialogContents(editor, state, answer);
        if (outcome != Outcome::open) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
    g.BeginPopupStack.resize(base);
    return outcome;
}

} // namespace

//-----------------------------------------------------------------------------
// [SECTION] Editor entry points
//-----------------------------------------------------------------------------

void FileDialogDeleter::operator()(FileDialogState *state) const { delete state; }

void Editor::OpenFileDialog(const FileDialogRequest &request, FileDialogAnswer answer)
{
    // One dialog shows at a time; a second request waits for the first, so each answer still runs.
    if (file_dialog) {
        file_dialog->queued.emplace_back(request, std::move(answer));
        return;
    }
    file_dialog.reset(new FileDialogState{});
    file_dialog->request = request;
    file_dialog->answer = std::move(answer);
}

void Editor::DrawFileDialog()
{
    if (close_popups_request && ImGui::GetCurrentContext() && ImGui::GetFrameCount() == escape_frame + 1)
        close_popups_request = false;
    if (!file_dialog) return;

    std::optional<std::string> path;
    if (!file_dialog->hook_asked) {
        file_dialog->hook_asked = true;
        if (file_dialog_test_hook) path = file_dialog_test_hook(file_dialog->request);
        if (!path) StartFileDialog(*file_dialog);
    }
    if (!path) {
        if (!ImGui::GetCurrentContext()) return;
        std::string answer;
        const Outcome outcome = DrawDialogWindow(*this, *file_dialog, answer);
        if (outcome == Outcome::open) return;
        path = outcome == Outcome::answered ? answer : std::string();
    }

    // The dialog is closed before its answer runs, so the answer may open another.
    std::unique_ptr<FileDialogState, FileDialogDeleter> done = std::move(file_dialog);
    if (!done->queued.empty()) {
        file_dialog.reset(new FileDialogState{});
        file_dialog->request = std::move(done->queued.front().first);
        file_dialog->answer = std::move(done->queued.front().second);
        file_dialog->queued.assign(std::make_move_iterator(done->queued.begin() + 1), std::make_move_iterator(done->queued.end()));
    }
    FileDialogAnswer answer = std::move(done->answer);
    done.reset();
    if (answer) answer(*this, *path);
}

bool Editor::FileDialogOpen() const { return file_dialog != nullptr; }

} // namespace gmr_editor

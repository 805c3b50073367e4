// Fuzz target: a window-layout text ("imgui.ini", or a named layout's text) loaded into a Dear ImGui
// context that carries the editor's layout handler, through LoadLayoutText as a start and the
// Layouts menu load them (Dear ImGui's own window and table sections included).
// Whatever the text says, the layout keeps the editor's fixed tree with every window in exactly one
// pane, split ratios inside (0, 1) and a selected tab within its pane; Dear ImGui holds no more
// sections than the load's bound (its own reader looks each up among all before it), nor more
// tables and columns than theirs (it writes every table again at each save); and the layout's own
// section written, read into a fresh context and written again is the same text.
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "editor/shell/layout.h"
#include "editor/ui/imgui_adapter.h"

namespace {

using gmr_editor::PaneLayout;

ImGuiContext *new_context(PaneLayout &layout)
{
    ImGuiContext *context = ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    gmr_editor::AddLayoutSettingsHandler(layout, context);
    return context;
}

void fail(const char *what, const std::string &detail)
{
    fprintf(stderr, "fuzz: %s\n%s\n", what, detail.c_str());
    abort();
}

void check_layout(const PaneLayout &layout)
{
    PaneLayout defaults;
    gmr_editor::SetDefaultLayout(defaults);
    if (layout.nodes.size() != defaults.nodes.size()) fail("the layout lost its tree", "");
    size_t windows = 0;
    for (size_t i = 0; i < layout.nodes.size(); ++i) {
        const gmr_editor::PaneNode &node = layout.nodes[i], &fixed = defaults.nodes[i];
        if (node.first != fixed.first || node.second != fixed.second || node.side_by_side != fixed.side_by_side)
            fail("a split of the fixed tree changed", std::to_string(i));
        if (!node.IsPane()) {
            if (!(node.ratio > 0.0f && node.ratio < 1.0f)) fail("a split ratio left (0, 1)", std::to_string(node.ratio));
            continue;
        }
        if (node.active < 0 || (node.active > 0 && (size_t)node.active >= node.windows.size()))
            fail("a pane selects a tab it does not have", std::to_string(node.active));
        for (const std::string &window : node.windows) {
            if (gmr_editor::FindPaneOfWindow(defaults, window.c_str()) < 0) fail("a window the editor does not have", window);
            if (gmr_editor::FindPaneOfWindow(layout, window.c_str()) != (int32_t)i) fail("a window in two panes", window);
            ++windows;
        }
    }
    for (const gmr_editor::PaneNode &node : defaults.nodes)
        for (const std::string &window : node.windows)
            if (gmr_editor::FindPaneOfWindow(layout, window.c_str()) < 0) fail("a window was lost", window);
    size_t expected = 0;
    for (const gmr_editor::PaneNode &node : defaults.nodes) expected += node.windows.size();
    if (windows != expected) fail("a window is listed twice", std::to_string(windows));
}

// The tables Dear ImGui holds after a load, and their columns, within the load's bounds.
void check_tables()
{
    size_t tables = 0, columns = 0;
    ImGuiContext &g = *ImGui::GetCurrentContext();
    for (ImGuiTableSettings *table = g.SettingsTables.begin(); table; table = g.SettingsTables.next_chunk(table)) {
        if (table->ID == 0) continue;
        ++tables;
        columns += (size_t)table->ColumnsCount;
    }
    if (tables > gmr_editor::kMaxLayoutTables) fail("more tables were read than the bound", std::to_string(tables));
    if (columns > gmr_editor::kMaxLayoutTableColumns) fail("more table columns were read than the bound", std::to_string(columns));
}

// The layout's section of the current context's written settings.
std::string layout_section()
{
    size_t size = 0;
    const char *text = ImGui::SaveIniSettingsToMemory(&size);
    size_t sections = 0;
    for (size_t at = 0; at < size; ++at)
        if (text[at] == '[' && (at == 0 || text[at - 1] == '\n')) ++sections;
    // The layout's own section is written whatever was read.
    if (sections > gmr_editor::kMaxLayoutSections + 1) fail("more sections were read than the bound", std::to_string(sections));
    // At the start of a line: a window may be named "GmrLayout][Panes" ("[Window][GmrLayout][Panes]").
    // '\n', not "\n": "\n" + std::string(...) makes GCC 12 warn of an overlap that cannot be.
    const std::string all = '\n' + std::string(text, size);
    size_t start = all.find("\n[GmrLayout][Panes]\n");
    if (start == std::string::npos) fail("the layout wrote no section", all);
    ++start;
    const size_t end = all.find("\n\n", start);
    return all.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The editor hands Dear ImGui a whole file's text, zero-terminated behind its size.
    const std::string text((const char *)data, size);
    PaneLayout layout;
    ImGuiContext *context = new_context(layout);
    gmr_editor::LoadLayoutText(text.data(), text.size());
    check_layout(layout);
    check_tables();
    const std::string first = layout_section();
    ImGui::DestroyContext(context);

    PaneLayout again;
    context = new_context(again);
    gmr_editor::LoadLayoutText(first.data(), first.size());
    check_layout(again);
    const std::string second = layout_section();
    ImGui::DestroyContext(context);
    if (first != second) fail("the layout's section does not read back to itself", first + "\n----\n" + second);
    return 0;
}

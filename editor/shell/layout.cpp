// The fixed window layout: the split tree, its splitters and tab strips, pane windows, and the
// "GmrLayout" section of the ini text.
//
// Index
//   [SECTION] Default arrangement and lookups
//   [SECTION] Placing the tree
//   [SECTION] Splitters and tab strips
//   [SECTION] Pane windows
//   [SECTION] Ini settings

#include "editor/shell/layout.h"

#include "editor/ui/imgui_adapter.h"
#include "editor/ui/item_registry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace gmr_editor {

namespace {

// Windows that sit in the layout are placed by it, drawn behind floating windows, and keep no
// position of their own in the ini text.
constexpr ImGuiWindowFlags kPaneWindowFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                              ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                              ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;
constexpr ImGuiWindowFlags kFrameWindowFlags = kPaneWindowFlags | ImGuiWindowFlags_NoScrollbar |
                                               ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoFocusOnAppearing |
                                               ImGuiWindowFlags_NoNav;

// The column of Properties over Help: narrower, a small window would cut its rows' labels.
constexpr float kPropertiesColumnLeast = 416.0f;

PaneNode Split(bool side_by_side, float ratio, int16_t first, int16_t second, float second_least = 0.0f)
{
    PaneNode node;
    node.side_by_side = side_by_side;
    node.ratio = ratio;
    node.second_least = second_least;
    node.first = first;
    node.second = second;
    return node;
}

PaneNode Pane(std::initializer_list<const char *> windows)
{
    PaneNode node;
    for (const char *name : windows) node.windows.emplace_back(name);
    return node;
}

// The part of a window name that is shown: the text before "###", or the id text after it when
// nothing stands before it.
std::string VisibleLabel(const char *name)
{
    const char *marker = strstr(name, "###");
    if (!marker) return name;
    if (marker != name) return std::string(name, marker);
    return std::string(marker + 3);
}

const std::string *RememberedLabel(const PaneLayout &layout, ImGuiID id)
{
    for (const auto &entry : layout.labels)
        if (entry.first == id) return &entry.second;
    return nullptr;
}

void RememberLabel(PaneLayout &layout, ImGuiID id, const char *name)
{
    // A name that is all id ("###graphs1") says nothing about the label.
    if (strncmp(name, "###", 3) == 0) return;
    // Compared in place: a steady frame makes no string.
    const char *marker = strstr(name, "###");
    const std::string_view label(name, marker ? (size_t)(marker - name) : strlen(name));
    for (auto &entry : layout.labels) {
        if (entry.first != id) continue;
        if (entry.second != label) entry.second.assign(label);
        return;
    }
    layout.labels.emplace_back(id, std::string(label));
}

} // namespace

//-----------------------------------------------------------------------------
// [SECTION] Default arrangement and lookups
//-----------------------------------------------------------------------------

void SetDefaultLayout(PaneLayout &layout)
{
    layout.nodes = {
        Split(true, 0.22f, 1, 2),
        Pane({"###effect_library_tab", "Shapes", "History"}),
        Split(true, 0.64f, 3, 4, kPropertiesColumnLeast),
        Split(false, 0.62f, 5, 6),
        Split(false, 0.62f, 7, 8),
        Pane({"Preview", "Export"}),
        Pane({"###graphs1"}),
        Pane({"Properties"}),
        Pane({"Help", "Insights", "Author Notes"}),
    };
    for (PaneNode &node : layout.nodes) node.select_pending = node.IsPane();
}

int32_t FindPaneOfWindow(const PaneLayout &layout, const char *name)
{
    const ImGuiID id = ImHashStr(name);
    for (size_t i = 0; i < layout.nodes.size(); ++i)
        for (const std::string &window : layout.nodes[i].windows)
            if (ImHashStr(window.c_str()) == id) return (int32_t)i;
    return -1;
}

static int32_t IndexInPane(const PaneNode &pane, ImGuiID id)
{
    for (size_t i = 0; i < pane.windows.size(); ++i)
        if (ImHashStr(pane.windows[i].c_str()) == id) return (int32_t)i;
    return -1;
}

//-----------------------------------------------------------------------------
// [SECTION] Placing the tree
//-----------------------------------------------------------------------------

// Room of a split along its axis once the splitter is taken out, and the range its ratio may take
// so that neither side is smaller than the minimum pane size (when the room allows it at all).
struct SplitRoom {
    float room, lowest, highest;
};

static SplitRoom RoomOf(const PaneLayout &layout, const PaneNode &node)
{
    SplitRoom r;
    r.room = std::max(0.0f, (node.side_by_side ? node.rect.Width() : node.rect.Height()) - layout.splitter_thickness);
    r.lowest = r.room > 0 ? layout.min_pane_size / r.room : 0.5f;
    r.highest = 1.0f - r.lowest;
    if (r.lowest > r.highest) r.lowest = r.highest = 0.5f;
    if (node.second_least > 0.0f && r.room > 0.0f)
        r.highest = std::max(r.lowest, std::min(r.highest, 1.0f - node.second_least * layout.ui_scale / r.room));
    return r;
}

static void PlaceNode(PaneLayout &layout, int32_t index, const LayoutRect &rect)
{
    PaneNode &node = layout.nodes[(size_t)index];
    node.rect = rect;
    if (node.IsPane()) return;
    const SplitRoom r = RoomOf(layout, node);
    // Whole pixels keep the panes' edges crisp and the tiling exact.
    const float share = std::floor(std::clamp(node.ratio, r.lowest, r.highest) * r.room);
    LayoutRect first = rect, second = rect;
    if (node.side_by_side) {
        first.max.x = rect.min.x + share;
        second.min.x = first.max.x + layout.splitter_thickness;
    } else {
        first.max.y = rect.min.y + share;
        second.min.y = first.max.y + layout.splitter_thickness;
    }
    PlaceNode(layout, node.first, first);
    PlaceNode(layout, node.second, second);
}

LayoutRect SplitterRect(const PaneLayout &layout, const PaneNode &node)
{
    const LayoutRect &first = layout.nodes[(size_t)node.first].rect;
    LayoutRect r = node.rect;
    if (node.side_by_side) {
        r.min.x = first.max.x;
        r.max.x = first.max.x + layout.splitter_thickness;
    } else {
        r.min.y = first.max.y;
        r.max.y = first.max.y + layout.splitter_thickness;
    }
    return r;
}

//-----------------------------------------------------------------------------
// [SECTION] Splitters and tab strips
//-----------------------------------------------------------------------------

static void BeginFrameWindow(const char *name, const LayoutRect &rect, ImVec2 padding)
{
    ImGui::SetNextWindowPos(rect.min, ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(rect.Width(), rect.Height()), ImGuiCond_Always);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, padding);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::Begin(name, nullptr, kFrameWindowFlags);
    ImGui::PopStyleVar(4);
}

static void DrawSplitter(PaneLayout &layout, int32_t index)
{
    PaneNode &node = layout.nodes[(size_t)index];
    const LayoutRect rect = SplitterRect(layout, node);
    char name[32];
    snprintf(name, sizeof(name), "##layout_splitter_%d", index);
    BeginFrameWindow(name, rect, ImVec2(0, 0));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 0));
    ImGui::InvisibleButton("##split", ImVec2(std::max(1.0f, rect.Width()), std::max(1.0f, rect.Height())));
    NoteLastItem(name);
    const bool hovered = ImGui::IsItemHovered(), active = ImGui::IsItemActive();
    if (hovered || active) ImGui::SetMouseCursor(node.side_by_side ? ImGuiMouseCursor_ResizeEW : ImGuiMouseCursor_ResizeNS);
    if (active) {
        const ImVec2 delta = ImGui::GetIO().MouseDelta;
        const SplitRoom r = RoomOf(layout, node);
        const float moved = node.side_by_side ? delta.x : delta.y;
        if (moved != 0 && r.room > 0) {
            node.ratio = std::clamp(std::clamp(node.ratio, r.lowest, r.highest) + moved / r.room, r.lowest, r.highest);
            ImGui::MarkIniSettingsDirty();
        }
    }
    const ImGuiCol colour = active ? ImGuiCol_SeparatorActive : hovered ? ImGuiCol_SeparatorHovered : ImGuiCol_Separator;
    ImGui::GetWindowDrawList()->AddRectFilled(rect.min, rect.max, ImGui::GetColorU32(colour));
    ImGui::PopStyleColor();
    ImGui::End();
}

static void DrawTabStrip(PaneLayout &layout, int32_t index, float ui_scale)
{
    PaneNode &pane = layout.nodes[(size_t)index];
    LayoutRect rect = pane.rect;
    rect.max.y = std::min(rect.max.y, rect.min.y + layout.tab_strip_height);
    char name[32];
    snprintf(name, sizeof(name), "##layout_tabs_%d", index);
    BeginFrameWindow(name, rect, ImVec2(4.0f * ui_scale, 2.0f * ui_scale));
    if (ImGui::BeginTabBar("##tabs", ImGuiTabBarFlags_FittingPolicyResizeDown | ImGuiTabBarFlags_NoTooltip)) {
        for (int32_t i = 0; i < (int32_t)pane.windows.size(); ++i) {
            const std::string &window = pane.windows[(size_t)i];
            const std::string *remembered = RememberedLabel(layout, ImHashStr(window.c_str()));
            // The tab's id is the window's, whatever label it shows.
            const bool all_id = strncmp(window.c_str(), "###", 3) == 0;
            char tab[320];
            if (remembered)
                snprintf(tab, sizeof(tab), "%s###%s", remembered->c_str(), window.c_str() + (all_id ? 3 : 0));
            else
                snprintf(tab, sizeof(tab), "%s###%s", VisibleLabel(window.c_str()).c_str(), window.c_str() + (all_id ? 3 : 0));
            const ImGuiTabItemFlags flags = pane.select_pending && i == pane.active ? ImGuiTabItemFlags_SetSelected : 0;
            const bool selected = ImGui::BeginTabItem(tab, nullptr, flags);
            NoteLastItem(window.c_str());
            if (selected) {
                // While a selection is being forced, the tab that was selected still answers true.
                if (!pane.select_pending && pane.active != i) {
                    pane.active = i;
                    ImGui::MarkIniSettingsDirty();
                }
                ImGui::EndTabItem();
            }
        }
        ImGui::EndTabBar();
    }
    pane.select_pending = false;
    ImGui::End();
}

void BeginLayoutFrame(PaneLayout &layout, const LayoutRect &host, float ui_scale)
{
    if (layout.nodes.empty()) SetDefaultLayout(layout);
    const ImGuiStyle &style = ImGui::GetStyle();
    layout.splitter_thickness = std::round(6.0f * ui_scale);
    layout.min_pane_size = std::round(60.0f * ui_scale);
    layout.ui_scale = ui_scale;
    layout.tab_strip_height = std::round(ImGui::GetFontSize() + style.FramePadding.y * 2.0f + 4.0f * ui_scale);
    PlaceNode(layout, 0, host);
    for (int32_t i = 0; i < (int32_t)layout.nodes.size(); ++i) {
        if (layout.nodes[(size_t)i].IsPane())
            DrawTabStrip(layout, i, ui_scale);
        else
            DrawSplitter(layout, i);
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Pane windows
//-----------------------------------------------------------------------------

bool BeginPaneWindow(PaneLayout &layout, const char *name, bool *open, ImGuiWindowFlags flags)
{
    const ImGuiID id = ImHashStr(name);
    RememberLabel(layout, id, name);
    const int32_t pane_index = FindPaneOfWindow(layout, name);
    if (pane_index < 0) {
        layout.begun.push_back(true);
        return BeginWindowBesideModal(name, open, flags);
    }
    const PaneNode &pane = layout.nodes[(size_t)pane_index];
    if (IndexInPane(pane, id) != pane.active) {
        layout.begun.push_back(false);
        return false;
    }
    LayoutRect content = pane.rect;
    content.min.y = std::min(content.max.y, content.min.y + layout.tab_strip_height);
    ImGui::SetNextWindowPos(content.min, ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(content.Width(), content.Height()), ImGuiCond_Always);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
    const bool visible = BeginWindowBesideModal(name, open, flags | kPaneWindowFlags);
    ImGui::PopStyleVar(2);
    layout.begun.push_back(true);
    return visible;
}

void EndPaneWindow(PaneLayout &layout)
{
    IM_ASSERT(!layout.begun.empty() && "EndPaneWindow without BeginPaneWindow");
    if (layout.begun.empty()) return;
    const bool begun = layout.begun.back();
    layout.begun.pop_back();
    if (begun) ImGui::End();
}

bool FocusLayoutWindow(PaneLayout &layout, const char *name)
{
    const int32_t pane_index = FindPaneOfWindow(layout, name);
    ImGui::SetWindowFocus(name);
    if (pane_index < 0) return false;
    PaneNode &pane = layout.nodes[(size_t)pane_index];
    const int32_t index = IndexInPane(pane, ImHashStr(name));
    if (pane.active != index) {
        pane.active = index;
        ImGui::MarkIniSettingsDirty();
    }
    pane.select_pending = true;
    return true;
}

//-----------------------------------------------------------------------------
// [SECTION] Ini settings
//-----------------------------------------------------------------------------
// [GmrLayout][Panes]
// Split0=0.219999999      a split's ratio, by node index
// Pane1=2;###effect_library_tab|Shapes|History      a pane's selected tab, then its windows
//
// The tree itself is fixed. What the text says is checked against it: a window the editor does not
// have is dropped, a window listed twice keeps its first place, a window listed nowhere returns to
// its default pane, and a ratio outside (0, 1) is ignored, so no ini text can lose a window.

static void *LayoutReadOpen(ImGuiContext *, ImGuiSettingsHandler *handler, const char *name)
{
    return strcmp(name, "Panes") == 0 ? handler->UserData : nullptr;
}

static void LayoutReadLine(ImGuiContext *, ImGuiSettingsHandler *, void *entry, const char *line)
{
    PaneLayout &layout = *(PaneLayout *)entry;
    if (layout.nodes.empty()) SetDefaultLayout(layout);
    char *end = nullptr;
    if (strncmp(line, "Split", 5) == 0) {
        long index = strtol(line + 5, &end, 10);
        if (end == line + 5 || *end != '=' || index < 0 || index >= (long)layout.nodes.size()) return;
        PaneNode &node = layout.nodes[(size_t)index];
        float ratio = strtof(end + 1, nullptr);
        if (!node.IsPane() && std::isfinite(ratio) && ratio > 0.0f && ratio < 1.0f) node.ratio = ratio;
    } else if (strncmp(line, "Pane", 4) == 0) {
        long index = strtol(line + 4, &end, 10);
        if (end == line + 4 || *end != '=' || index < 0 || index >= (long)layout.nodes.size()) return;
        PaneNode &pane = layout.nodes[(size_t)index];
        if (!pane.IsPane()) return;
        const char *text = end + 1;
        long active = strtol(text, &end, 10);
        if (end == text || *end != ';') return;
        pane.windows.clear();
        for (const char *start = end + 1; *start;) {
            const char *bar = strchr(start, '|');
            size_t length = bar ? (size_t)(bar - start) : strlen(start);
            if (length) pane.windows.emplace_back(start, length);
            start += length + (bar ? 1 : 0);
        }
        pane.active = (int32_t)std::clamp(active, 0L, 1L << 16);
    }
}

static void LayoutApplyAll(ImGuiContext *, ImGuiSettingsHandler *handler)
{
    PaneLayout &layout = *(PaneLayout *)handler->UserData;
    if (layout.nodes.empty()) SetDefaultLayout(layout);
    PaneLayout defaults;
    SetDefaultLayout(defaults);

    std::vector<ImGuiID> placed;
    for (PaneNode &pane : layout.nodes) {
        if (!pane.IsPane()) continue;
        std::vector<std::string> kept;
        for (std::string &window : pane.windows) {
            const ImGuiID id = ImHashStr(window.c_str());
            const bool known = FindPaneOfWindow(defaults, window.c_str()) >= 0;
            if (!known || std::find(placed.begin(), placed.end(), id) != placed.end()) continue;
            placed.push_back(id);
            kept.push_back(std::move(window));
        }
        pane.windows = std::move(kept);
    }
    for (size_t i = 0; i < defaults.nodes.size(); ++i) {
        for (const std::string &window : defaults.nodes[i].windows) {
            if (std::find(placed.begin(), placed.end(), ImHashStr(window.c_str())) != placed.end()) continue;
            layout.nodes[i].windows.push_back(window);
        }
    }
    for (PaneNode &pane : layout.nodes) {
        if (!pane.IsPane()) continue;
        pane.active = pane.windows.empty() ? 0 : std::clamp(pane.active, 0, (int32_t)pane.windows.size() - 1);
        pane.select_pending = true;
    }
}

static void LayoutWriteAll(ImGuiContext *, ImGuiSettingsHandler *handler, ImGuiTextBuffer *out)
{
    const PaneLayout &layout = *(const PaneLayout *)handler->UserData;
    out->appendf("[%s][Panes]\n", handler->TypeName);
    for (size_t i = 0; i < layout.nodes.size(); ++i) {
        const PaneNode &node = layout.nodes[i];
        if (!node.IsPane()) {
            out->appendf("Split%d=%.9g\n", (int)i, node.ratio);
            continue;
        }
        out->appendf("Pane%d=%d;", (int)i, node.active);
        for (size_t w = 0; w < node.windows.size(); ++w) out->appendf(w ? "|%s" : "%s", node.windows[w].c_str());
        out->append("\n");
    }
    out->append("\n");
}

// Whether the line opens a "[Table][0x<id>,<columns>]" section Dear ImGui reads, and the column
// count it claims, read as Dear ImGui reads it (sscanf's "%d" gives -1 for "4294967295" too).
static bool TableSectionColumns(std::string_view line, int *columns)
{
    if (line.size() < 2 || line.front() != '[' || line.back() != ']') return false;
    const size_t type_end = line.find(']');
    // Dear ImGui finds a section's reader by the hash of its type up to the first zero byte.
    const std::string type(line.substr(1, type_end - 1));
    if (ImHashStr(type.c_str()) != ImHashStr("Table")) return false;
    const size_t name_start = line.find('[', type_end);
    if (name_start == std::string_view::npos || name_start >= line.size() - 1) return false;
    const std::string name(line.substr(name_start + 1, line.size() - name_start - 2));
    unsigned int id = 0;
    return sscanf(name.c_str(), "0x%08X,%d", &id, columns) == 2; // Dear ImGui skips it too
}

bool LoadLayoutText(const char *text, size_t size)
{
    if (!text) return false;
    std::string kept;
    kept.reserve(std::min(size, kMaxLayoutTextBytes));
    bool skipping = false, cut = false, tables_left_out = false;
    size_t sections = 0, tables = 0, table_columns = 0;
    for (size_t at = 0; at < size;) {
        size_t end = at;
        while (end < size && text[end] != '\n' && text[end] != '\r') ++end;
        const std::string_view line(text + at, end - at);
        const size_t line_size = std::min(end + 1, size) - at;
        if (!line.empty() && line.front() == '[') {
            if (++sections > kMaxLayoutSections) cut = true;
            int columns = 0;
            const bool table = TableSectionColumns(line, &columns);
            // Dear ImGui 1.86 sizes a table's settings by the column count in the section's name,
            // unchecked: "[Table][0x1,-1]" or a count of two billion writes through a null
            // pointer. Such a section is left out, up to the next section. Tables past the bounds
            // are left out the same way: Dear ImGui keeps every table it read and writes each one
            // again at every save, and a thousand of them make each save take seconds.
            skipping = table && (columns < 1 || columns > 64);
            if (table && !skipping) {
                if (++tables > kMaxLayoutTables || table_columns + (size_t)columns > kMaxLayoutTableColumns) {
                    skipping = tables_left_out = true;
                } else {
                    table_columns += (size_t)columns;
                }
            }
        }
        if (cut || kept.size() + line_size > kMaxLayoutTextBytes) {
            cut = true;
            break;
        }
        if (!skipping) kept.append(text + at, line_size);
        at = end + 1;
    }
    ImGui::LoadIniSettingsFromMemory(kept.c_str(), kept.size());
    return cut || tables_left_out;
}

void AddLayoutSettingsHandler(PaneLayout &layout, ImGuiContext *context)
{
    if (layout.nodes.empty()) SetDefaultLayout(layout);
    ImGuiSettingsHandler handler;
    handler.TypeName = "GmrLayout";
    handler.TypeHash = ImHashStr("GmrLayout");
    handler.ReadOpenFn = LayoutReadOpen;
    handler.ReadLineFn = LayoutReadLine;
    handler.ApplyAllFn = LayoutApplyAll;
    handler.WriteAllFn = LayoutWriteAll;
    handler.UserData = &layout;
    context->SettingsHandlers.push_back(handler);
}

} // namespace gmr_editor

// The fixed window layout: the editor's main windows tile the area between the toolbar and the
// status bar as panes of a fixed tree of splits. Each split has a draggable splitter; each pane has
// a tab strip and shows one of its windows at a time. Which window sits in which pane, the split
// ratios and the selected tabs are stored in "imgui.ini" by a settings handler, so the ini file and
// named layouts carry them. Windows outside the tree (floating windows, popups) are untouched.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <string>
#include <vector>

struct ImGuiContext;

namespace gmr_editor {

struct LayoutRect {
    ImVec2 min, max;
    float Width() const { return max.x - min.x; }
    float Height() const { return max.y - min.y; }
};

// One node of the split tree: a split with two children, or a pane (a leaf) with its windows.
struct PaneNode {
    int16_t first = -1, second = -1; // children of a split; -1 in a pane
    bool side_by_side = false;       // split: children left and right (else top and bottom)
    float ratio = 0.5f;              // split: the first child's share of the room
    float second_least = 0.0f;       // split: the second child's least size before the interface
                                     // scale, kept while the room allows it
    std::vector<std::string> windows; // pane: window names in tab order ("Shapes", "###graphs1")
    int32_t active = 0;              // pane: index of the window shown
    bool select_pending = false;     // pane: the tab strip must select `active` on its next draw
    LayoutRect rect;                 // this frame's rectangle
    bool IsPane() const { return first < 0; }
};

struct PaneLayout {
    std::vector<PaneNode> nodes; // node 0 is the root
    float splitter_thickness = 6.0f;
    float tab_strip_height = 0.0f;
    float min_pane_size = 60.0f;
    float ui_scale = 1.0f;
    // Visible labels of the windows by id, from their last begin, for the tab strips.
    std::vector<std::pair<ImGuiID, std::string>> labels;
    // One entry per open BeginPaneWindow: whether ImGui::Begin was called for it.
    std::vector<bool> begun;
};

// The arrangement of a first start: the library, Shapes and History on the left; Preview and Export
// above the graph editor in the middle; Properties above Help, Insights and Author Notes on the right.
void SetDefaultLayout(PaneLayout &layout);

// Lays the tree out over `host` for this interface frame and draws the splitters and tab strips.
// Call after ImGui::NewFrame and before the windows. `ui_scale` scales the splitters and minimum sizes.
void BeginLayoutFrame(PaneLayout &layout, const LayoutRect &host, float ui_scale);

// Begins a window: a window of the layout is placed over its pane's content and begins only when
// it is its pane's selected tab (a hidden tab reports not visible); any other window begins as
// usual. Always pair with EndPaneWindow, whatever this returned.
bool BeginPaneWindow(PaneLayout &layout, const char *name, bool *open = nullptr, ImGuiWindowFlags flags = 0);
void EndPaneWindow(PaneLayout &layout);

// Brings a window forward: selects its tab and gives it focus. False when it is in no pane, in
// which case only Dear ImGui's focus is asked for.
bool FocusLayoutWindow(PaneLayout &layout, const char *name);

// The splitter between a split's two children, as this frame placed them.
LayoutRect SplitterRect(const PaneLayout &layout, const PaneNode &node);

// The pane that holds the window (by the id its name hashes to), or -1.
int32_t FindPaneOfWindow(const PaneLayout &layout, const char *name);

// Loads a window-layout text ("imgui.ini", a named layout) into the current Dear ImGui context, as
// ImGui::LoadIniSettingsFromMemory does, less the table sections whose column count Dear ImGui
// would trust into a crash (outside 1 to 64). Every load of such a text goes through here.
// Dear ImGui looks each section's window or table up among those read before it, so a text of many
// thousand sections costs seconds: a text is read up to its kMaxLayoutSections-th section and its
// first kMaxLayoutTextBytes. Its table sections past the kMaxLayoutTables-th, or past
// kMaxLayoutTableColumns columns in all, are left out (each save writes every table held). True
// says something was left out (the caller tells the user).
bool LoadLayoutText(const char *text, size_t size);
// The editor saves one section for each of its windows and tables, some fifty, two of them tables
// of five columns in all: these bounds are twenty times any layout it writes and keep a load and
// every later save within milliseconds.
inline constexpr size_t kMaxLayoutSections = 1024;
inline constexpr size_t kMaxLayoutTables = 64;
inline constexpr size_t kMaxLayoutTableColumns = 256;
inline constexpr size_t kMaxLayoutTextBytes = size_t(1) << 20;
inline constexpr char kLayoutCutTitle[] = "Window layout cut short";
// The notice's body: the file (a path, or the built-in layout's name), then kMaxLayoutSections and
// kMaxLayoutTables.
inline constexpr char kLayoutCutFormat[] =
    "\"%s\" is far larger than any window layout (over %zu sections, %zu tables or 1 MiB): what lies past "
    "those bounds was left out.";

// Adds the "GmrLayout" settings handler to the current Dear ImGui context: the ini text then
// carries the layout, and loading an ini text (a file, a named layout) applies it.
void AddLayoutSettingsHandler(PaneLayout &layout, ImGuiContext *context);

} // namespace gmr_editor

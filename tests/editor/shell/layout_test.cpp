// The fixed window layout on a Dear ImGui context without a renderer: the panes tile the host
// area, hidden tabs report not visible, focusing selects a tab, a dragged splitter keeps its ratio
// through the ini text, and no ini text can lose a window.

#include <gtest/gtest.h>

#include <imgui.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "editor/shell/layout.h"
#include "editor/ui/imgui_adapter.h"
#include "headless_imgui.h"

namespace {

using gmr_editor::LayoutRect;
using gmr_editor::PaneLayout;

// The names the editor's windows begin with; the library window shows a label before its id.
const std::vector<const char *> kWindows = {
    "Effect Libraries###effect_library_tab", "Shapes", "History", "Preview", "Export", "Properties",
    "Graph Editor###graphs1", "Help", "Insights", "Author Notes",
};

const LayoutRect kHost = {ImVec2(0, 60), ImVec2(1280, 644)};

class HeadlessUi
{
public:
    explicit HeadlessUi(PaneLayout &layout) : context_(CreateHeadlessImGui(layout)) {}
    ~HeadlessUi() { ImGui::DestroyContext(context_); }

    // One interface frame: the layout, then every window of the editor through the layout.
    void Frame(PaneLayout &layout, std::vector<std::string> *visible = nullptr)
    {
        ImGui::NewFrame();
        gmr_editor::BeginLayoutFrame(layout, kHost, 1.0f);
        for (const char *name : kWindows) {
            if (gmr_editor::BeginPaneWindow(layout, name) && visible) visible->push_back(name);
            gmr_editor::EndPaneWindow(layout);
        }
        ImGui::Render();
    }

private:
    ImGuiContext *context_ = nullptr;
};

float Area(const LayoutRect &r) { return std::max(0.0f, r.Width()) * std::max(0.0f, r.Height()); }

bool Overlap(const LayoutRect &a, const LayoutRect &b)
{
    return a.min.x < b.max.x && b.min.x < a.max.x && a.min.y < b.max.y && b.min.y < a.max.y;
}

LayoutRect RectOfWindow(const char *name)
{
    ImGuiWindow *window = ImGui::FindWindowByName(name);
    if (!window) return {};
    return {window->Pos, ImVec2(window->Pos.x + window->Size.x, window->Pos.y + window->Size.y)};
}

TEST(PaneLayout, PanesAndSplittersTileTheHostArea)
{
    PaneLayout layout;
    HeadlessUi ui(layout);
    std::vector<std::string> visible;
    ui.Frame(layout, &visible);

    // Every pane and splitter frame window, together: no overlaps, nothing outside, no gaps.
    std::vector<LayoutRect> pieces;
    for (size_t i = 0; i < layout.nodes.size(); ++i) {
        std::string name = (layout.nodes[i].IsPane() ? "##layout_tabs_" : "##layout_splitter_") + std::to_string(i);
        pieces.push_back(RectOfWindow(name.c_str()));
        ASSERT_GT(Area(pieces.back()), 0.0f) << name;
    }
    for (const std::string &name : visible) pieces.push_back(RectOfWindow(name.c_str()));
    float total = 0;
    for (size_t i = 0; i < pieces.size(); ++i) {
        const LayoutRect &p = pieces[i];
        EXPECT_TRUE(p.min.x >= kHost.min.x && p.min.y >= kHost.min.y && p.max.x <= kHost.max.x && p.max.y <= kHost.max.y) << i;
        for (size_t j = i + 1; j < pieces.size(); ++j) EXPECT_FALSE(Overlap(p, pieces[j])) << i << " and " << j;
        total += Area(p);
    }
    EXPECT_FLOAT_EQ(total, Area(kHost));
    // One visible window per pane: the first tab of each.
    EXPECT_EQ(visible, (std::vector<std::string>{"Effect Libraries###effect_library_tab", "Preview", "Properties",
                                                 "Graph Editor###graphs1", "Help"}));
}

TEST(PaneLayout, HiddenTabsReportNotVisibleAndFocusSelectsTheTab)
{
    PaneLayout layout;
    HeadlessUi ui(layout);
    ui.Frame(layout);

    // Focusing by name, with or without the label, selects the tab on the next frame.
    for (const char *name : {"Shapes", "Export", "###graphs1", "Author Notes", "###effect_library_tab"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(gmr_editor::FocusLayoutWindow(layout, name));
        std::vector<std::string> visible;
        ui.Frame(layout, &visible);
        const int32_t pane = gmr_editor::FindPaneOfWindow(layout, name);
        ASSERT_GE(pane, 0);
        int shown_in_pane = 0;
        for (const std::string &window : visible) {
            if (gmr_editor::FindPaneOfWindow(layout, window.c_str()) != pane) continue;
            ++shown_in_pane;
            EXPECT_EQ(ImHashStr(window.c_str()), ImHashStr(name));
        }
        EXPECT_EQ(shown_in_pane, 1);
        // The choice holds on later frames.
        visible.clear();
        ui.Frame(layout, &visible);
        EXPECT_NE(std::find_if(visible.begin(), visible.end(), [&](const std::string &w) { return ImHashStr(w.c_str()) == ImHashStr(name); }),
                  visible.end());
    }

    // A window outside the layout is an ordinary window and is not moved by it.
    EXPECT_FALSE(gmr_editor::FocusLayoutWindow(layout, "Import Window"));
    ImGui::NewFrame();
    gmr_editor::BeginLayoutFrame(layout, kHost, 1.0f);
    ImGui::SetNextWindowPos(ImVec2(300, 200));
    ImGui::SetNextWindowSize(ImVec2(200, 100));
    EXPECT_TRUE(gmr_editor::BeginPaneWindow(layout, "Import Window"));
    gmr_editor::EndPaneWindow(layout);
    ImGui::Render();
    EXPECT_EQ(RectOfWindow("Import Window").min.x, 300.0f);
    EXPECT_TRUE(layout.begun.empty());
}

// A modal that opens (a load's "Please wait...") and, later in the same frame, a tab's window
// shown for the first time and a new window outside the layout: both appear behind the modal,
// which keeps the focus. Dear ImGui 1.86 stopped on an assertion there.
TEST(PaneLayout, WindowsThatAppearBesideAnOpeningModalGoBehindIt)
{
    PaneLayout layout;
    HeadlessUi ui(layout);
    ui.Frame(layout);
    gmr_editor::FocusLayoutWindow(layout, "Author Notes");
    for (int frame = 0; frame < 2; ++frame) {
        ImGui::NewFrame();
        gmr_editor::BeginLayoutFrame(layout, kHost, 1.0f);
        if (!ImGui::IsPopupOpen("Please wait...")) ImGui::OpenPopup("Please wait...");
        if (ImGui::BeginPopupModal("Please wait...", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
            ImGui::TextUnformatted("Loading library...");
            ImGui::EndPopup();
        }
        for (const char *name : kWindows) {
            gmr_editor::BeginPaneWindow(layout, name);
            gmr_editor::EndPaneWindow(layout);
        }
        gmr_editor::BeginPaneWindow(layout, "Import Window");
        gmr_editor::EndPaneWindow(layout);
        ImGui::Render();
    }
    ImGuiWindow *modal = ImGui::GetTopMostPopupModal();
    ASSERT_NE(modal, nullptr);
    const auto order = [](ImGuiWindow *window) {
        ImGuiContext &g = *ImGui::GetCurrentContext();
        for (int i = 0; i < g.Windows.Size; ++i)
            if (g.Windows[i] == window) return i;
        return -1;
    };
    for (const char *name : {"Author Notes", "Import Window"}) {
        SCOPED_TRACE(name);
        ImGuiWindow *window = ImGui::FindWindowByName(name);
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->Active);
        EXPECT_LT(order(window), order(modal)) << "drawn behind the modal";
    }
    EXPECT_EQ(ImGui::GetCurrentContext()->NavWindow, modal) << "the modal keeps the focus";
}

TEST(PaneLayout, ADraggedSplitterKeepsItsRatioAfterARestart)
{
    std::string ini;
    float dragged_ratio = 0, default_ratio = 0;
    LayoutRect preview_after_drag;
    {
        PaneLayout layout;
        HeadlessUi ui(layout);
        ui.Frame(layout);
        default_ratio = layout.nodes[0].ratio;
        const LayoutRect splitter = RectOfWindow("##layout_splitter_0");
        ImVec2 at((splitter.min.x + splitter.max.x) * 0.5f, (splitter.min.y + splitter.max.y) * 0.5f);
        ImGuiIO &io = ImGui::GetIO();
        io.MousePos = at;
        ui.Frame(layout);
        io.MouseDown[0] = true;
        ui.Frame(layout);
        for (int step = 0; step < 10; ++step) {
            io.MousePos.x += 12.0f;
            ui.Frame(layout);
        }
        io.MouseDown[0] = false;
        ui.Frame(layout);
        dragged_ratio = layout.nodes[0].ratio;
        ui.Frame(layout);
        preview_after_drag = RectOfWindow("Preview");
        ini = ImGui::SaveIniSettingsToMemory();
    }
    const float room = kHost.Width() - 6.0f;
    EXPECT_NEAR(dragged_ratio - default_ratio, 120.0f / room, 1e-4f);
    ASSERT_NE(ini.find("[GmrLayout][Panes]"), std::string::npos) << ini;

    PaneLayout restarted;
    HeadlessUi ui(restarted);
    ImGui::LoadIniSettingsFromMemory(ini.c_str(), ini.size());
    EXPECT_EQ(restarted.nodes[0].ratio, dragged_ratio);
    ui.Frame(restarted);
    ui.Frame(restarted);
    EXPECT_EQ(RectOfWindow("Preview").min.x, preview_after_drag.min.x);
    EXPECT_EQ(RectOfWindow("Preview").max.x, preview_after_drag.max.x);
}

TEST(PaneLayout, SelectedTabsAndPaneMembershipTravelInTheIniText)
{
    std::string ini;
    {
        PaneLayout layout;
        HeadlessUi ui(layout);
        ui.Frame(layout);
        gmr_editor::FocusLayoutWindow(layout, "History");
        ui.Frame(layout);
        ini = ImGui::SaveIniSettingsToMemory();
    }
    // A layout text that moves Help next to Properties.
    const std::string moved = "[GmrLayout][Panes]\nPane7=1;Properties|Help\nPane8=0;Insights|Author Notes\n";
    for (const std::string &text : {ini, moved}) {
        PaneLayout layout;
        HeadlessUi ui(layout);
        ImGui::LoadIniSettingsFromMemory(text.c_str(), text.size());
        std::vector<std::string> visible;
        ui.Frame(layout, &visible);
        if (text == ini) {
            EXPECT_NE(std::find(visible.begin(), visible.end(), "History"), visible.end());
        } else {
            EXPECT_EQ(gmr_editor::FindPaneOfWindow(layout, "Help"), gmr_editor::FindPaneOfWindow(layout, "Properties"));
            EXPECT_NE(std::find(visible.begin(), visible.end(), "Help"), visible.end());
        }
    }
}

// Whatever the ini text says, every window sits in exactly one pane, every ratio stays in (0, 1)
// and every selected tab names a window of its pane.
TEST(PaneLayout, NoIniTextLosesAWindow)
{
    const char *cases[] = {
        "[GmrLayout][Panes]\nPane1=0;Shapes|Nonsense|Shapes\n",
        "[GmrLayout][Panes]\nPane1=9;\nPane5=-3;History|Preview\n",
        "[GmrLayout][Panes]\nSplit0=2\nSplit2=-1\nSplit3=nan\nSplit4=inf\nSplit99=0.5\nPane99=0;Help\n",
        "[GmrLayout][Panes]\nPane0=0;Help\nSplit1=0.5\nPane=\nSplit=\ngarbage\n",
        "[GmrLayout][Panes]\nPane8=0;Help|Help|Help|||\nPane6=0;Help|Properties|Export|Preview\n",
        "[GmrLayout][Other]\nPane1=0;\n",
    };
    for (const char *text : cases) {
        SCOPED_TRACE(text);
        PaneLayout layout;
        HeadlessUi ui(layout);
        ImGui::LoadIniSettingsFromMemory(text);
        for (const char *name : kWindows) {
            int panes_holding = 0;
            for (const auto &node : layout.nodes)
                for (const std::string &window : node.windows) panes_holding += ImHashStr(window.c_str()) == ImHashStr(name);
            EXPECT_EQ(panes_holding, 1) << name;
        }
        for (const auto &node : layout.nodes) {
            if (node.IsPane()) {
                EXPECT_TRUE(node.windows.empty() ? node.active == 0 : node.active >= 0 && node.active < (int32_t)node.windows.size());
            } else {
                EXPECT_TRUE(node.ratio > 0.0f && node.ratio < 1.0f) << node.ratio;
            }
        }
        std::vector<std::string> visible;
        ui.Frame(layout, &visible);
        EXPECT_FALSE(visible.empty());
    }
}

// Table sections whose column count Dear ImGui 1.86 trusts into a write through a null pointer
// ("[Table][0x1,-5]" in an imgui.ini ended every start) are left out; the layout, the windows'
// sections and sound tables around them still load.
TEST(PaneLayout, TableSectionsDearImGuiCannotReadAreLeftOut)
{
    // "-1" and "4294967295" (read as -1 too) were once taken for "not a table section".
    const std::string counts[] = {"-5", "-1", "4294967295", "0", "65", "2000000000", "-2147483648"};
    // Dear ImGui reads the type up to its first zero byte.
    for (const std::string &type : {std::string("Table"), std::string("Table\0\0\0", 8)})
    for (const std::string &count : counts) {
        SCOPED_TRACE(count);
        const std::string text = "[Window][Shapes]\nPos=10,20\nSize=300,200\n\n[" + type + "][0x00000001," + count +
                                 "]\r\nColumn 0  Width=3\n[Table][0x00000002,3]\nColumn 1  Width=40\n\n"
                                 "[GmrLayout][Panes]\nPane1=1;###effect_library_tab|Shapes|History\n";
        PaneLayout layout;
        HeadlessUi ui(layout);
        gmr_editor::LoadLayoutText(text.data(), text.size());
        EXPECT_EQ(layout.nodes[1].active, 1);
        size_t size = 0;
        const std::string saved = ImGui::SaveIniSettingsToMemory(&size);
        EXPECT_NE(saved.find("[Window][Shapes]\nPos=10,20\nSize=300,200"), std::string::npos) << saved;
        EXPECT_NE(saved.find("[Table][0x00000002,3]\n"), std::string::npos) << saved;
        EXPECT_EQ(saved.find("[Table][0x00000001"), std::string::npos) << saved;
    }
}

} // namespace

// The real editor under the test display: started as the program starts it, stepped frame by
// frame on the fixture's clock, driven through Dear ImGui's input state. Each test fails on any
// validation report and checks the editor's shut-down.

#include <gtest/gtest.h>

#include <GLFW/glfw3.h>
#include <imgui.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "device_fixture.h"
#include "path_run_emitter.h"
#include "editor/shell/editor.h"
#include "editor/shell/interface_frame.h"
#include "editor/shell/layout.h"
#include "editor/shell/popups.h"
#include "editor/ui/item_registry.h"
#include "editor/ui/widgets.h"
#include "editor/properties/properties_window.h"
#include "editor/files/file_jobs.h"
#include "editor/files/startup.h"
#include "editor/ui/imgui_adapter.h"
#include "editor/ui/notifications.h"
#include "editor_icons.h"

namespace {

using gmr_editor::editor;
using gmr_editor::LayoutRect;

class EditorWindowTest : public ::testing::Test, public kiln_test::DeviceFixture
{
protected:
    void SetUp() override { ASSERT_TRUE(Begin("gmr_editor_window")); }
    void TearDown() override
    {
        StopEditor();
        End();
    }

    LayoutRect WindowRect(const char *name)
    {
        ImGuiWindow *window = ImGui::FindWindowByName(name);
        if (!window) return {};
        return {window->Pos, ImVec2(window->Pos.x + window->Size.x, window->Pos.y + window->Size.y)};
    }

    // Moves the pressed mouse from `from` to `to` over several frames, as a hand would.
    void Drag(ImVec2 from, ImVec2 to)
    {
        input_.mouse_x = from.x;
        input_.mouse_y = from.y;
        EditorFrames(2);
        input_.mouse_down[0] = true;
        EditorFrames(2);
        for (int i = 1; i <= 8; ++i) {
            input_.mouse_x = from.x + (to.x - from.x) * i / 8.0f;
            input_.mouse_y = from.y + (to.y - from.y) * i / 8.0f;
            EditorFrames(1);
        }
        input_.mouse_down[0] = false;
        EditorFrames(2);
    }
};

float Area(const LayoutRect &r) { return std::max(0.0f, r.Width()) * std::max(0.0f, r.Height()); }

bool Overlap(const LayoutRect &a, const LayoutRect &b)
{
    return a.min.x < b.max.x && b.min.x < a.max.x && a.min.y < b.max.y && b.min.y < a.max.y;
}

// The panes and splitters cover the host window between the toolbar's room and the status bar
// exactly, without overlapping; each pane's shown window fills its pane under the tab strip; the
// status bar sits at the bottom, 37 high, and the example plays from the first frame on.
TEST_F(EditorWindowTest, LayoutTilesTheHostAreaAndTheStatusBarShowsThePlayingEffect)
{
    ASSERT_TRUE(StartEditor());
    ASSERT_TRUE(EditorFramesUntilFileJobsDone()); // the start-up load
    EditorFrames(4);

    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const LayoutRect host = WindowRect(gmr_editor::kHostWindowName);
    EXPECT_EQ(host.min.y, editor.menu_bar_height + gmr_editor::kToolbarRoom * editor.ui_scale);
    EXPECT_NEAR(host.max.y, display.y - 38.0f * editor.ui_scale, 0.5f);
    EXPECT_EQ(host.Width(), display.x);

    std::vector<LayoutRect> tiles;
    const gmr_editor::PaneLayout &layout = editor.layout;
    for (const gmr_editor::PaneNode &node : layout.nodes) {
        if (node.IsPane()) {
            tiles.push_back(node.rect);
            const std::string &shown = node.windows[(size_t)node.active];
            ImGuiWindow *window = ImGui::FindWindowByName(shown.c_str());
            ASSERT_NE(window, nullptr) << shown;
            EXPECT_TRUE(window->Active) << shown << " is its pane's tab and must be drawn";
            EXPECT_EQ(window->Pos.x, node.rect.min.x) << shown;
            EXPECT_EQ(window->Pos.y, node.rect.min.y + layout.tab_strip_height) << shown;
            EXPECT_EQ(window->Size.x, node.rect.Width()) << shown;
            EXPECT_EQ(window->Pos.y + window->Size.y, node.rect.max.y) << shown;
        } else {
            tiles.push_back(gmr_editor::SplitterRect(layout, node));
        }
    }
    float covered = 0;
    for (size_t i = 0; i < tiles.size(); ++i) {
        covered += Area(tiles[i]);
        EXPECT_GE(tiles[i].min.x, host.min.x);
        EXPECT_GE(tiles[i].min.y, host.min.y);
        EXPECT_LE(tiles[i].max.x, host.max.x);
        EXPECT_LE(tiles[i].max.y, host.max.y);
        for (size_t j = i + 1; j < tiles.size(); ++j) EXPECT_FALSE(Overlap(tiles[i], tiles[j])) << i << " and " << j;
    }
    EXPECT_NEAR(covered, Area(host), 1.0f);

    const LayoutRect status = WindowRect(gmr_editor::kStatusWindowName);
    EXPECT_EQ(status.Height(), gmr_editor::kStatusBarHeight * editor.ui_scale);
    EXPECT_EQ(status.max.y, display.y);
    EXPECT_FALSE(Overlap(status, host));

    // The example library's first effect plays: its name, and a particle count that grows.
    gmr_editor::StatusFields fields;
    gmr_editor::ComposeStatusFields(editor, fields);
    ASSERT_GE(fields.count, 5u);
    EXPECT_EQ(std::string(fields.text[0]).rfind("Autoplay Effect: ", 0), 0u);
    EXPECT_EQ(std::string(fields.text[1]), std::string("Now Playing: ") + editor.now_playing_name.c_str());
    EXPECT_GT(editor.now_playing_name.size, 1u);
    EXPECT_STREQ(fields.text[3], "Ribbons: 0");
    EXPECT_EQ(std::string(fields.text[4]).rfind("FPS: ", 0), 0u);
    const int particles_before = std::atoi(fields.text[2] + strlen("Particles: "));
    EditorFrames(30);
    gmr_editor::ComposeStatusFields(editor, fields);
    EXPECT_GT(std::atoi(fields.text[2] + strlen("Particles: ")), particles_before);

    // Paused, the time of the playing effect and the step button follow.
    editor.preview_paused = true;
    EditorFrames(1);
    gmr_editor::ComposeStatusFields(editor, fields);
    EXPECT_EQ(std::string(fields.text[4]).rfind("PAUSED - ", 0), 0u) << fields.text[4];
    EXPECT_EQ(fields.next_frame_after, 4);
    float button[4];
    ASSERT_TRUE(ItemRect(gmr_editor::kNextFrameButton, button));
    input_.mouse_x = (button[0] + button[2]) * 0.5f;
    input_.mouse_y = (button[1] + button[3]) * 0.5f;
    EditorFrames(1);
    input_.mouse_down[0] = true;
    EditorFrames(1);
    input_.mouse_down[0] = false;
    EditorFrames(1);
    EXPECT_TRUE(editor.step_frame) << "the button asks for one stepped frame";

    // The whole window on the test screen, for a look at it.
    glfwSetWindowSize(kiln_GetContextWindow(editor.render_context), 1240, 680);
    EditorFrames(6);
    kiln_test::CaptureWindow("Glimmora Particle Editor Alpha 35", folder_ + "/editor.xwd");
    kiln_test::RunCommand("convert xwd:" + folder_ + "/editor.xwd " + folder_ + "/editor.png");
}

// A splitter dragged with the mouse keeps its new ratio through "imgui.ini" into the next run.
TEST_F(EditorWindowTest, DraggedSplitterKeepsItsRatioAfterARestart)
{
    ASSERT_TRUE(StartEditor());
    ASSERT_TRUE(EditorFramesUntilFileJobsDone()); // the start-up load
    EditorFrames(3);
    float splitter[4];
    ASSERT_TRUE(ItemRect("##layout_splitter_0", splitter));
    const float ratio_before = editor.layout.nodes[0].ratio;
    const ImVec2 grip((splitter[0] + splitter[2]) * 0.5f, (splitter[1] + splitter[3]) * 0.5f);
    Drag(grip, ImVec2(grip.x + 120.0f, grip.y));
    const float ratio_after = editor.layout.nodes[0].ratio;
    const float room = editor.layout.nodes[0].rect.Width() - editor.layout.splitter_thickness;
    EXPECT_NEAR((ratio_after - ratio_before) * room, 120.0f, 2.0f);

    StopEditor();
    input_ = {};
    ASSERT_TRUE(StartEditor());
    ASSERT_TRUE(EditorFramesUntilFileJobsDone()); // the start-up load
    EditorFrames(2);
    EXPECT_NEAR(editor.layout.nodes[0].ratio, ratio_after, 1e-6f);
    ASSERT_TRUE(ItemRect("##layout_splitter_0", splitter));
    EXPECT_NEAR(splitter[0], grip.x + 120.0f - (splitter[2] - splitter[0]) * 0.5f, 1.5f);
}

//-----------------------------------------------------------------------------
// Tabs, the unsaved mark and the About page
//-----------------------------------------------------------------------------

// The middle of the tab of `window` in the strip of pane `pane`, as its tab bar laid it out in
// the last frame (the tab's id is the window's name from its "###"); false when it has no tab.
bool TabMiddle(int32_t pane, const std::string &window, ImVec2 *middle)
{
    char strip[32];
    snprintf(strip, sizeof(strip), "##layout_tabs_%d", pane);
    const ImGuiID bar_id = ImHashStr("##tabs", 0, ImHashStr(strip));
    ImGuiTabBar *bar = ImGui::GetCurrentContext()->TabBars.GetByKey(bar_id);
    if (!bar) return false;
    const std::string fixed = window.rfind("###", 0) == 0 ? window : "###" + window;
    const ImGuiID tab_id = ImHashStr(fixed.c_str(), 0, bar_id);
    for (const ImGuiTabItem &tab : bar->Tabs) {
        if (tab.ID != tab_id) continue;
        *middle = ImVec2(bar->BarRect.Min.x + tab.Offset - bar->ScrollingAnim + tab.Width * 0.5f,
                         (bar->BarRect.Min.y + bar->BarRect.Max.y) * 0.5f);
        return true;
    }
    return false;
}

// One click on a tab selects it and shows its window, and the window stays: every tab of every
// pane, clicked once each, last to first so that each click changes the pane. Each click is a
// quick one: the cursor comes from the middle of the window and presses in the same frame, as a
// hand does at a software renderer's few frames a second. (The Export tab bakes the effect's
// sprite data behind a modal; the next click waits for it to end.)
TEST_F(EditorWindowTest, OneClickOnATabShowsItsWindow)
{
    ASSERT_TRUE(StartEditor());
    ASSERT_TRUE(EditorFramesUntilFileJobsDone()); // the start-up load
    EditorFrames(4);
    // The Author Notes window shows the selected item's notes once they are opened.
    ASSERT_NE(editor.tree_selection, nullptr);
    gmr_editor::ItemEditorState *selected = editor.FindItemState(gmr_GetUserData(editor.tree_selection));
    ASSERT_NE(selected, nullptr);
    selected->author_notes_open = true;
    gmr_editor::PaneLayout &layout = editor.layout;
    int clicked = 0;
    for (int32_t p = 0; p < (int32_t)layout.nodes.size(); ++p) {
        if (!layout.nodes[(size_t)p].IsPane() || layout.nodes[(size_t)p].windows.size() < 2) continue;
        const std::vector<std::string> windows = layout.nodes[(size_t)p].windows;
        for (int32_t i = (int32_t)windows.size() - 1; i >= 0; --i) {
            const std::string &name = windows[(size_t)i];
            SCOPED_TRACE(name);
            // Until the bake and its modal "Recording Particles" have ended.
            for (int frame = 0; frame < 3000 && (editor.bake_thread.joinable() || editor.job_busy.load() ||
                                                 ImGui::GetTopMostPopupModal());
                 ++frame)
                EditorFrames(1);
            EditorFrames(3);
            ImVec2 middle;
            ASSERT_TRUE(TabMiddle(p, name, &middle));
            input_.mouse_x = ImGui::GetIO().DisplaySize.x * 0.5f;
            input_.mouse_y = ImGui::GetIO().DisplaySize.y * 0.5f;
            EditorFrames(2);
            input_.mouse_x = middle.x;
            input_.mouse_y = middle.y;
            input_.mouse_down[0] = true;
            EditorFrames(1);
            input_.mouse_down[0] = false;
            EditorFrames(3);
            EXPECT_EQ(layout.nodes[(size_t)p].active, i) << "selected by one click";
            ImGuiWindow *window = ImGui::FindWindowByName(name.c_str());
            ASSERT_NE(window, nullptr);
            EXPECT_TRUE(window->Active) << "shown after one click";
            EditorFrames(10);
            EXPECT_EQ(layout.nodes[(size_t)p].active, i) << "and kept";
            EXPECT_TRUE(window->Active) << "and kept";
            ++clicked;
        }
    }
    EXPECT_EQ(clicked, 8) << "the library's, Shapes, History; Preview, Export; Help, Insights, Author Notes";
}

// A quick tap of Escape, pressed and released between two frames as another program sends it,
// closes the About page, and leaves the window as it was: the next click on a tab selects it, and
// the window it shows keeps the view.
TEST_F(EditorWindowTest, AQuickEscapeClosesTheAboutPageAndTheNextClickSelectsItsTab)
{
    keep_start_up_about_ = true;
    ASSERT_TRUE(StartEditor());
    ASSERT_TRUE(EditorFramesUntilFileJobsDone()); // the start-up load
    input_.mouse_x = ImGui::GetIO().DisplaySize.x * 0.5f; // over the About page
    input_.mouse_y = ImGui::GetIO().DisplaySize.y * 0.5f;
    EditorFrames(6);
    ASSERT_NE(ImGui::GetTopMostPopupModal(), nullptr) << "the About page";
    // Through the window's own key callback, as the window system's events arrive.
    GLFWwindow *glfw_window = kiln_GetContextWindow(editor.render_context);
    const GLFWkeyfun key_callback = glfwSetKeyCallback(glfw_window, nullptr);
    glfwSetKeyCallback(glfw_window, key_callback);
    ASSERT_NE(key_callback, nullptr);
    input_.through_window = true;
    key_callback(glfw_window, GLFW_KEY_ESCAPE, 0, GLFW_PRESS, 0);
    key_callback(glfw_window, GLFW_KEY_ESCAPE, 0, GLFW_RELEASE, 0);
    EditorFrames(3);
    ASSERT_EQ(ImGui::GetTopMostPopupModal(), nullptr) << "closed by Escape";
    input_.through_window = false;

    gmr_editor::PaneLayout &layout = editor.layout;
    const int32_t pane = gmr_editor::FindPaneOfWindow(layout, "Export");
    ASSERT_GE(pane, 0);
    ImVec2 middle;
    ASSERT_TRUE(TabMiddle(pane, "Export", &middle));
    input_.mouse_x = middle.x;
    input_.mouse_y = middle.y;
    input_.mouse_down[0] = true;
    EditorFrames(1);
    input_.mouse_down[0] = false;
    EditorFrames(10);
    ImGuiWindow *window = ImGui::FindWindowByName("Export");
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->Active) << "shown after one click";
    EXPECT_EQ(editor.active_preview_tab, 1) << "and it holds the view";
}

// While the library holds unsaved changes its tab and the window's title carry " *"; once they are
// saved, neither does.
TEST_F(EditorWindowTest, UnsavedChangesMarkTheLibraryTabAndTheWindowTitle)
{
    ASSERT_TRUE(StartEditor());
    ASSERT_TRUE(EditorFramesUntilFileJobsDone()); // the start-up load
    EditorFrames(3);
    const ImGuiID tab_id = ImHashStr("###effect_library_tab");
    auto tab_label = [&]() -> std::string {
        for (const auto &entry : editor.layout.labels)
            if (entry.first == tab_id) return entry.second;
        return "no label";
    };
    auto titled = [](bool unsaved) {
        const std::string title = gmr_editor::MainWindowTitle(unsaved);
        return kiln_test::RunCommand("xwininfo -name '" + title + "' 2>/dev/null").find("Window id") != std::string::npos;
    };
    EXPECT_EQ(tab_label(), "Effects.gmr");
    EXPECT_TRUE(titled(false));

    editor.MarkLibraryModified(); // as every edit does
    EditorFrames(3);
    EXPECT_EQ(tab_label(), "Effects.gmr *");
    EXPECT_TRUE(titled(true)) << gmr_editor::MainWindowTitle(true);
    EXPECT_FALSE(titled(false));

    editor.current_library->modified = 0; // as a save leaves it
    EditorFrames(3);
    EXPECT_EQ(tab_label(), "Effects.gmr");
    EXPECT_TRUE(titled(false));
    EXPECT_FALSE(titled(true));
}

// A first start has "Show on Start Up" ticked: the About page opens once the start-up load's
// "Please wait..." is gone, in the middle of the window and whole, and stays. Unticked, the next
// start opens none.
TEST_F(EditorWindowTest, TheAboutPageOpensOnStartWhileShowOnStartUpIsTicked)
{
    auto about_open = [] {
        for (const ImGuiPopupData &popup : ImGui::GetCurrentContext()->OpenPopupStack)
            if (popup.Window && strcmp(popup.Window->Name, gmr_editor::kAboutPopupName) == 0 && popup.Window->Active)
                return true;
        return false;
    };
    keep_start_up_about_ = true;
    ASSERT_TRUE(StartEditor());
    ASSERT_TRUE(EditorFramesUntilFileJobsDone()); // the start-up load
    EditorFrames(6);
    EXPECT_TRUE(about_open());
    EditorFrames(30);
    EXPECT_TRUE(about_open()) << "it stays until a click outside or Escape";
    // All of it on the screen, "Show on Start Up" at its foot included: its page scrolls inside it.
    ImGuiWindow *about = ImGui::FindWindowByName(gmr_editor::kAboutPopupName);
    ASSERT_NE(about, nullptr);
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    EXPECT_GE(about->Pos.y, 0.0f);
    EXPECT_LE(about->Pos.y + about->Size.y, display.y);
    EXPECT_NEAR(about->Pos.x + about->Size.x * 0.5f, display.x * 0.5f, 1.0f);
    StopEditor();

    const std::string config_path = folder_ + "/GmrEditor/config.cfg";
    std::string config = kiln_test::ReadText(config_path);
    const std::string ticked = "show_about_at_start=1\n";
    const size_t at = config.find(ticked);
    ASSERT_NE(at, std::string::npos) << config;
    config.replace(at, ticked.size(), "show_about_at_start=0\n");
    std::ofstream(config_path, std::ios::binary | std::ios::trunc) << config;
    ASSERT_TRUE(StartEditor());
    ASSERT_TRUE(EditorFramesUntilFileJobsDone());
    EditorFrames(6);
    EXPECT_FALSE(about_open());
}

// Where a window lies in the display order, back to front; -1 when it has none.
int DisplayPlace(const std::string &name)
{
    const ImGuiContext &g = *ImGui::GetCurrentContext();
    for (int i = 0; i < g.Windows.Size; ++i)
        if (name == g.Windows[i]->Name) return g.Windows[i]->Active ? i : -1;
    return -1;
}

// A notice that warns (a recovery notice at a start) or asks shows in front of the About page
// opened after it, and takes its clicks; a plain notice stays behind the page.
TEST_F(EditorWindowTest, NoticesThatAskOrWarnShowAboveTheAboutPage)
{
    ASSERT_TRUE(StartEditor());
    ASSERT_TRUE(EditorFramesUntilFileJobsDone()); // the start-up load
    const std::string long_text(400, 'x'); // long enough to offer "OK"
    gmr_editor::Notification *warning =
        editor.AddNotification(gmr_editor::kIconWarning, "Recovery file set aside", "%s", long_text.c_str());
    ASSERT_NE(warning, nullptr);
    const uint32_t warning_id = warning->id;
    gmr_editor::Notification *plain = editor.AddNotification(gmr_editor::kIconInfo, "Loaded", "%s", long_text.c_str());
    ASSERT_NE(plain, nullptr);
    const std::string plain_window = gmr_editor::kNotificationWindowPrefix + std::to_string(plain->id);
    const std::string warning_window = gmr_editor::kNotificationWindowPrefix + std::to_string(warning_id);
    EditorFrames(3);
    editor.show_about = true; // as a start opens it once its load is done
    EditorFrames(4);
    const int about = DisplayPlace(gmr_editor::kAboutPopupName);
    ASSERT_GE(about, 0) << "the About page";
    EXPECT_GT(DisplayPlace(warning_window), about) << "the warning in front of the page";
    EXPECT_GE(DisplayPlace(plain_window), 0);
    EXPECT_LT(DisplayPlace(plain_window), about) << "the plain notice behind it";

    // Its "OK" answers a click over the page: the notice leaves at once, and the page stays.
    auto expiry = [warning_id] {
        for (const gmr_editor::Notification &n : editor.notifications)
            if (n.id == warning_id) return n.expire_time;
        return 0u;
    };
    const uint32_t expiring = expiry();
    ASSERT_NE(expiring, 0u);
    EditorFrames(60); // risen into its place
    ASSERT_GE(DisplayPlace(gmr_editor::kAboutPopupName), 0) << "the page is still open";
    ASSERT_TRUE(ClickItem(gmr_editor::kNotificationOkButton, 1));
    EXPECT_LT(expiry(), expiring) << "dismissed by its OK";
    EditorFrames(3);
    EXPECT_GE(DisplayPlace(gmr_editor::kAboutPopupName), 0) << "the click was the notice's alone";
}

// The Author Notes tab, selected, shows its window whatever there is to show: an item without
// notes, and no item while a load replaces the library and after it.
TEST_F(EditorWindowTest, TheAuthorNotesTabShowsItsWindowWithOrWithoutNotes)
{
    ASSERT_TRUE(StartEditor());
    ASSERT_TRUE(EditorFramesUntilFileJobsDone()); // the start-up load
    EditorFrames(4);
    ASSERT_TRUE(gmr_editor::FocusLayoutWindow(editor.layout, "Author Notes"));
    EditorFrames(3);
    auto shown = [] {
        const ImGuiWindow *window = ImGui::FindWindowByName("Author Notes");
        return window && window->Active;
    };
    EXPECT_TRUE(shown()) << "an item without notes";
    const std::string path = editor.current_library->file_path.data;
    editor.action_latch = false;
    ASSERT_TRUE(editor.PostFileJob(gmr_editor::file_job_load_library, path.c_str(), gmr_editor::kLoadingLibraryMessage));
    EditorFrames(1);
    EXPECT_TRUE(shown()) << "while the load runs";
    ASSERT_TRUE(EditorFramesUntilFileJobsDone());
    EditorFrames(3);
    EXPECT_TRUE(shown()) << "after the load";
}

// At 1280 by 720 the Properties pane shows every label of an emitter's and an effect's rows whole
// (their values narrow to leave the labels room), the preview's toolbar keeps its toggles inside
// its pane, and the path toolbar stays on the preview's
// canvas, clear of the Graphs tab under it. The picture is kept in the test's folder for a look.
TEST_F(EditorWindowTest, AtTwelveEightyBySevenTwentyLabelsAreWholeAndThePathToolbarClearsTheGraphsTab)
{
    ASSERT_TRUE(StartEditor());
    ASSERT_TRUE(EditorFramesUntilFileJobsDone());
    glfwSetWindowSize(kiln_GetContextWindow(editor.render_context), 1280, 720);
    EditorFrames(6);
    ASSERT_EQ(ImGui::GetIO().DisplaySize.x, 1280.0f);
    ASSERT_EQ(ImGui::GetIO().DisplaySize.y, 720.0f);

    gmr_effect_descriptor *effect = nullptr, *emitter = nullptr;
    ASSERT_NE(AddPathRunEffect(editor, &effect, &emitter), nullptr);

    // Every group and section of the selection's rows opened, as a click on each would leave it.
    auto open_everything = [&] {
        ImGuiWindow *window = ImGui::FindWindowByName(gmr_editor::kPropertiesWindowTitle);
        ASSERT_NE(window, nullptr);
        for (gmr_editor::PropertyGroup &group : editor.property_groups) {
            window->StateStorage.SetInt(ImHashStr(group.name.c_str(), 0, window->ID), 1);
            for (gmr_editor::PropertySection &section : group.sections)
                window->StateStorage.SetInt(ImHashStr(section.name.c_str(), 0, window->ID), 1);
        }
    };
    for (gmr_effect_descriptor *item : {emitter, effect}) {
        SCOPED_TRACE(item->name.c_str());
        editor.SelectEffectItem(item, item == emitter ? effect : nullptr);
        EditorFrames(3);
        open_everything();
        // Only the frames at this size, every row drawn: no label cut.
        gmr_editor::EnableItemRegistry(true);
        EditorFrames(3);
        EXPECT_GT(editor.shown_properties.size(), 20u) << "the rows were drawn";
        float cut[4];
        EXPECT_FALSE(ItemRect(gmr_editor::kCutLabelNote, cut)) << "a label cut at " << cut[0] << ", " << cut[1];
        // The preview's toolbar keeps its last toggle, label and all, inside the Preview pane.
        float toggle[4];
        ASSERT_TRUE(ItemRect("Resimulate on edit", toggle));
        const LayoutRect preview =
            editor.layout.nodes[(size_t)gmr_editor::FindPaneOfWindow(editor.layout, "Preview")].rect;
        EXPECT_LE(toggle[2], preview.max.x) << "the toggle runs past the pane's edge";
    }

    editor.SelectEffectItem(emitter, effect);
    input_.mouse_x = input_.mouse_y = -3.0e38f;
    EditorFrames(4);
    ASSERT_TRUE(ClickItem("##edit_path_node_0", 3));
    input_.mouse_x = input_.mouse_y = -3.0e38f;
    EditorFrames(4);
    const gmr_editor::PaneLayout &layout = editor.layout;
    const LayoutRect preview = layout.nodes[(size_t)gmr_editor::FindPaneOfWindow(layout, "Preview")].rect;
    const LayoutRect graphs = layout.nodes[(size_t)gmr_editor::FindPaneOfWindow(layout, "###graphs1")].rect;
    const LayoutRect toolbar = WindowRect("##PathToolbar");
    ASSERT_GT(toolbar.Height(), 0.0f);
    EXPECT_FALSE(Overlap(toolbar, graphs)) << "toolbar to " << toolbar.max.y << ", Graphs from " << graphs.min.y;
    EXPECT_LE(toolbar.max.y, preview.max.y);
    float last[4];
    ASSERT_TRUE(ItemRect("##import_path", last)) << "the toolbar's last button";
    EXPECT_LE(last[3], preview.max.y);

    const std::string shown = CaptureEditorWindow("small_window.xwd");
    kiln_test::RunCommand("convert xwd:" + shown + " " + folder_ + "/small_window.png");
}

} // namespace

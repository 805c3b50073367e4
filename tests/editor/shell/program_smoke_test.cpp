// The GmrEditor program itself, started as scripts/run.sh starts it, in a child process on the
// test display with a scratch user folder: it opens its window under the editor's title, draws its
// interface, closes on the window manager's close message with exit status 0 and leaves its
// settings behind; a window destroyed by another client ends the same way; on a screen smaller
// than its stored size the whole window stays on the screen; without a display it says so and
// fails, keeping the last run's logs; --help prints the usage, any other argument is refused.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "device_fixture.h"
#include "editor_fixture.h"
#include "editor_process.h"
#include "virtual_display.h"

namespace {

using editor_process::EditorProcess;
using editor_process::kTitle;
using editor_process::SendCloseMessage;

// What another client does when it destroys the window instead of asking it to close.
bool DestroyWindowFromOutside(unsigned long window)
{
    Display *display = XOpenDisplay(nullptr);
    if (!display) return false;
    XDestroyWindow(display, window);
    XSync(display, False);
    XCloseDisplay(display);
    return true;
}

// The editor's window on the current display, once it is mapped; 0 when it never was.
unsigned long FindEditorWindow()
{
    // --sync makes xdotool wait for the window to be mapped.
    std::string window = kiln_test::RunCommand(std::string("xdotool search --sync --onlyvisible --name '") + kTitle + "'");
    return window.empty() ? 0 : std::stoul(window);
}

// The brightest red level (0 to 255) in a rectangle of a saved window; -1 when it cannot be read.
int BrightestIn(const std::string &capture, int x, int y, int width, int height)
{
    std::string value = kiln_test::RunCommand("convert xwd:" + capture + " -crop " + std::to_string(width) + "x" +
                                              std::to_string(height) + "+" + std::to_string(x) + "+" +
                                              std::to_string(y) + " +repage -format '%[fx:int(255*maxima.r)]' info:");
    return value.empty() ? -1 : std::stoi(value);
}

class ProgramSmokeTest : public ::testing::Test
{
protected:
    std::string AppData() const { return "LOCALAPPDATA=" + folder_.file("appdata"); }
    std::string UserFile(const char *name) const { return folder_.file("appdata") + "/GmrEditor/" + name; }
    std::string ErrorPath() const { return folder_.file("stderr.txt"); }
    // The stored setting `key` of the user folder's "config.cfg"; -1 when it is not there.
    int StoredInt(const char *key) const
    {
        const std::string config = kiln_test::ReadText(UserFile("config.cfg"));
        const std::string prefix = std::string(key) + "=";
        const size_t at = config.rfind("\n" + prefix);
        if (config.rfind(prefix, 0) == 0) return std::stoi(config.substr(prefix.size()));
        return at == std::string::npos ? -1 : std::stoi(config.substr(at + 1 + prefix.size()));
    }

    // The editor's window on the screen: its client area, read by xwininfo.
    static bool WindowGeometry(unsigned long id, int rect[4])
    {
        const std::string info = kiln_test::RunCommand("xwininfo -id " + std::to_string(id));
        const char *labels[] = {"Absolute upper-left X:", "Absolute upper-left Y:", "Width:", "Height:"};
        for (int i = 0; i < 4; ++i) {
            const size_t at = info.find(labels[i]);
            if (at == std::string::npos) return false;
            rect[i] = std::stoi(info.substr(at + strlen(labels[i])));
        }
        return true;
    }

    // The stored size and place are the window's own, as xwininfo read them.
    void ExpectStoredPlace(const int rect[4], const char *what) const
    {
        EXPECT_EQ(StoredInt("window_x"), rect[0]) << what;
        EXPECT_EQ(StoredInt("window_y"), rect[1]) << what;
        EXPECT_EQ(StoredInt("window_width"), rect[2]) << what;
        EXPECT_EQ(StoredInt("window_height"), rect[3]) << what;
    }

    TempFolder folder_;
};

TEST_F(ProgramSmokeTest, RunsOnTheDisplayAndClosesOnTheCloseMessage)
{
    // A window that fits the test display, which has no window manager to maximise it, and no
    // About window over the interface.
    std::filesystem::create_directories(folder_.file("appdata") + "/GmrEditor");
    WriteText(UserFile("config.cfg"), "window_maximised=0\nwindow_width=1200\nwindow_height=680\nshow_about_at_start=0\n");
    EditorProcess editor;
    ASSERT_TRUE(editor.Start({}, {AppData()}, ErrorPath()));
    // Printed once Init is done, before the first frame.
    ASSERT_TRUE(editor.ReadUntil("MB\n")) << editor.output() << kiln_test::ReadText(ErrorPath());
    EXPECT_TRUE(std::regex_search(editor.output(), std::regex("GPU Memory Budget after startup: [0-9]+MB\n")))
        << editor.output();

    // The window is found by its title; --sync makes xdotool wait for it to be mapped.
    std::string window = kiln_test::RunCommand(std::string("xdotool search --sync --onlyvisible --name '") + kTitle + "'");
    ASSERT_FALSE(window.empty());
    unsigned long id = std::stoul(window);

    // The interface is drawn: the status bar along the bottom edge carries light text while the
    // top of the Preview canvas, above the playing effect, stays dark. Frames keep coming, so a few captures find it once the
    // first is shown and the start-up load's "File" popup, which lightens the window behind it, is gone.
    const std::string capture = folder_.file("window.xwd");
    int status_text = 0, preview_inside = 255;
    for (int attempt = 0; attempt < 50 && (status_text < 128 || preview_inside >= 64); ++attempt) {
        kiln_test::CaptureWindow(kTitle, capture);
        status_text = BrightestIn(capture, 0, 680 - 32, 1200, 30);
        // Below the pane's tab strip and the preview's toolbar (two lines at this width), left of
        // where the fountain rises.
        preview_inside = BrightestIn(capture, 285, 175, 120, 60);
    }
    if (const char *keep = getenv("GMR_KEEP_CAPTURE")) kiln_test::RunCommand("convert xwd:" + capture + " " + keep);
    EXPECT_GE(status_text, 128) << "no text in the status bar";
    EXPECT_LT(preview_inside, 64);

    ASSERT_TRUE(SendCloseMessage(id));
    EXPECT_EQ(editor.Wait(), 0) << kiln_test::ReadText(ErrorPath());
    std::string config = kiln_test::ReadText(UserFile("config.cfg"));
    EXPECT_NE(config.find("first_run=0"), std::string::npos) << config;
    EXPECT_FALSE(kiln_test::ReadText(UserFile("imgui.ini")).empty());
}

TEST_F(ProgramSmokeTest, WithoutADisplayItSaysSoAndFails)
{
    EditorProcess editor;
    ASSERT_TRUE(editor.Start({}, {AppData(), "DISPLAY", "WAYLAND_DISPLAY"}, ErrorPath()));
    EXPECT_EQ(editor.Wait(), 1);
    EXPECT_EQ(kiln_test::ReadText(ErrorPath()), "GmrEditor: no display could be opened (is DISPLAY set?).\n");
    // The library's shut-down line, as the README says.
    EXPECT_EQ(editor.output(), GMR_SHUTDOWN_SUCCESS_MESSAGE);
}

TEST_F(ProgramSmokeTest, FailedStartsKeepTheLastRunsLogsUntilAWindowIsUp)
{
    std::filesystem::create_directories(folder_.file("appdata") + "/GmrEditor");
    WriteText(UserFile("config.cfg"), "window_maximised=0\nwindow_width=640\nwindow_height=400\nshow_about_at_start=0\n");
    WriteText(UserFile("kiln_log.txt"), "the last run's log\n");
    WriteText(UserFile("kiln_log.prev.txt"), "the log of the run before\n");
    for (int start = 0; start < 2; ++start) {
        EditorProcess editor;
        ASSERT_TRUE(editor.Start({}, {AppData(), "DISPLAY", "WAYLAND_DISPLAY"}, ErrorPath()));
        EXPECT_EQ(editor.Wait(), 1);
    }
    EXPECT_EQ(kiln_test::ReadText(UserFile("kiln_log.txt")), "the last run's log\n");
    EXPECT_EQ(kiln_test::ReadText(UserFile("kiln_log.prev.txt")), "the log of the run before\n");

    // A start whose window comes up keeps the last run's log and begins its own.
    EditorProcess editor;
    ASSERT_TRUE(editor.Start({}, {AppData()}, ErrorPath()));
    ASSERT_TRUE(editor.ReadUntil("MB\n")) << editor.output() << kiln_test::ReadText(ErrorPath());
    const unsigned long id = FindEditorWindow();
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(SendCloseMessage(id));
    EXPECT_EQ(editor.Wait(), 0) << kiln_test::ReadText(ErrorPath());
    EXPECT_EQ(kiln_test::ReadText(UserFile("kiln_log.prev.txt")), "the last run's log\n");
    EXPECT_EQ(kiln_test::ReadText(UserFile("kiln_log.txt")).rfind("Start of Log", 0), 0u);
}

TEST_F(ProgramSmokeTest, AWindowDestroyedByAnotherClientEndsAsAClose)
{
    std::filesystem::create_directories(folder_.file("appdata") + "/GmrEditor");
    // Stored wider than the test display and off its edges: the window opens cut and moved onto it.
    WriteText(UserFile("config.cfg"), "window_maximised=0\nwindow_width=1600\nwindow_height=500\nwindow_x=-300\n"
                                      "window_y=-40\nshow_about_at_start=0\ntry_autorecover=1\n");
    EditorProcess editor;
    ASSERT_TRUE(editor.Start({}, {AppData()}, ErrorPath()));
    ASSERT_TRUE(editor.ReadUntil("MB\n")) << editor.output() << kiln_test::ReadText(ErrorPath());
    const unsigned long id = FindEditorWindow();
    ASSERT_NE(id, 0u);
    int rect[4] = {};
    ASSERT_TRUE(WindowGeometry(id, rect));
    // Frames are drawn before the window goes: a few captures see the status bar's text.
    const std::string capture = folder_.file("window.xwd");
    int status_text = 0;
    for (int attempt = 0; attempt < 50 && status_text < 128; ++attempt) {
        kiln_test::CaptureWindow(kTitle, capture);
        status_text = BrightestIn(capture, 0, 500 - 32, 800, 30);
    }
    ASSERT_GE(status_text, 128);

    ASSERT_TRUE(DestroyWindowFromOutside(id));
    // Not Xlib's "BadWindow" and status 1: the shut-down of a close, in order.
    EXPECT_EQ(editor.Wait(), 0) << kiln_test::ReadText(ErrorPath());
    EXPECT_EQ(kiln_test::ReadText(ErrorPath()), "");
    EXPECT_NE(editor.output().find("Successful shutdown of Kiln Device.\n" GMR_SHUTDOWN_SUCCESS_MESSAGE), std::string::npos)
        << editor.output();
    // The settings and the layout are saved; nothing was changed, so nothing is to be recovered.
    const std::string config = kiln_test::ReadText(UserFile("config.cfg"));
    EXPECT_NE(config.find("first_run=0"), std::string::npos) << config;
    EXPECT_NE(config.find("try_autorecover=0"), std::string::npos) << config;
    EXPECT_FALSE(kiln_test::ReadText(UserFile("imgui.ini")).empty());
    // The window's real size and place, as a close through the window manager stores them.
    ExpectStoredPlace(rect, "a destroyed window");
}

// Test displays of their own, smaller than the editor's default 1920 x 1080: Xvfb at the size a
// test starts it with.
class SmallScreenTest : public ProgramSmokeTest
{
protected:
    void SetUp() override
    {
        gmr_test::EnsureDisplay();
        if (const char *display = getenv("DISPLAY")) main_display_ = display;
    }
    bool StartScreen(int width, int height)
    {
        const bool started = screen_.Start(width, height);
        EXPECT_TRUE(started) << screen_.error();
        return started;
    }
    void TearDown() override
    {
        screen_.Stop();
        if (!main_display_.empty()) setenv("DISPLAY", main_display_.c_str(), 1);
        else unsetenv("DISPLAY");
    }

    gmr_test::VirtualDisplay screen_;
    std::string main_display_;
};

TEST_F(SmallScreenTest, TheWholeWindowAndItsStatusBarAreOnTheScreen)
{
    ASSERT_TRUE(StartScreen(1024, 768));
    std::filesystem::create_directories(folder_.file("appdata") + "/GmrEditor");
    struct Case {
        const char *what;
        const char *config;
    } cases[] = {
        // Stored nothing but the About window's setting: the default 1920 x 1080, maximised,
        // which no window manager carries out here.
        {"a first start", "show_about_at_start=0\n"},
        {"a later start stored larger and above the screen",
         "first_run=0\nwindow_maximised=0\nwindow_width=1600\nwindow_height=900\nwindow_x=300\nwindow_y=-40\n"
         "show_about_at_start=0\n"},
    };
    for (const Case &c : cases) {
        WriteText(UserFile("config.cfg"), c.config);
        EditorProcess editor;
        ASSERT_TRUE(editor.Start({}, {AppData()}, ErrorPath()));
        ASSERT_TRUE(editor.ReadUntil("MB\n")) << editor.output() << kiln_test::ReadText(ErrorPath());
        const unsigned long id = FindEditorWindow();
        ASSERT_NE(id, 0u) << c.what;
        int rect[4] = {};
        ASSERT_TRUE(WindowGeometry(id, rect)) << c.what;
        EXPECT_GE(rect[0], 0) << c.what;
        EXPECT_GE(rect[1], 0) << c.what;
        EXPECT_LE(rect[0] + rect[2], 1024) << c.what;
        EXPECT_LE(rect[1] + rect[3], 768) << c.what;

        // The status bar's text along the window's bottom edge, read from the screen itself.
        const std::string capture = folder_.file("screen.xwd");
        int status_text = 0;
        for (int attempt = 0; attempt < 50 && status_text < 128; ++attempt) {
            kiln_test::RunCommand("xwd -silent -root -out " + capture);
            status_text = BrightestIn(capture, rect[0], rect[1] + rect[3] - 32, rect[2], 30);
        }
        if (const char *keep = getenv("GMR_KEEP_CAPTURE")) kiln_test::RunCommand("convert xwd:" + capture + " " + keep);
        EXPECT_GE(status_text, 128) << c.what << ": no status bar at the bottom of the screen's window";

        ASSERT_TRUE(SendCloseMessage(id));
        EXPECT_EQ(editor.Wait(), 0) << kiln_test::ReadText(ErrorPath());
    }
}

TEST_F(ProgramSmokeTest, AnArgumentOtherThanHelpIsNamedWithTheUsageAndExitStatus2)
{
    // Without a display: a program that ignored the arguments would fail on that with status 1.
    struct Case {
        std::vector<std::string> arguments;
        const char *named;
    } cases[] = {
        {{"--unknown"}, "--unknown"},
        {{"Effects.gmr"}, "Effects.gmr"},
        {{"-x", "more"}, "-x"},
        {{""}, ""},
    };
    for (const Case &c : cases) {
        EditorProcess editor;
        ASSERT_TRUE(editor.Start(c.arguments, {AppData(), "DISPLAY", "WAYLAND_DISPLAY"}, ErrorPath()));
        EXPECT_EQ(editor.Wait(), 2) << c.named;
        EXPECT_EQ(editor.output(), "") << c.named;
        const std::string error = kiln_test::ReadText(ErrorPath());
        const std::string first = std::string("GmrEditor: argument not understood: '") + c.named + "'\n\nUsage: GmrEditor";
        EXPECT_EQ(error.rfind(first, 0), 0u) << error;
        EXPECT_NE(error.find("--help"), std::string::npos) << error;
    }
}

TEST_F(ProgramSmokeTest, HelpPrintsTheUsageWhateverElseIsGiven)
{
    EditorProcess editor;
    ASSERT_TRUE(editor.Start({"--unknown", "--help", "file.gmr"}, {AppData(), "DISPLAY"}, ErrorPath()));
    EXPECT_EQ(editor.Wait(), 0);
    EXPECT_EQ(editor.output().rfind("Usage: GmrEditor", 0), 0u) << editor.output();
    EXPECT_EQ(kiln_test::ReadText(ErrorPath()), "");
}

// A first start fills the work area exactly; the close stores that place, and the next start opens
// from it: kept but for the lowest y a window opens at, 5.
TEST_F(SmallScreenTest, AFirstStartFillsTheScreenAndTheNextOpensFromTheStoredPlace)
{
    ASSERT_TRUE(StartScreen(1600, 900));
    std::filesystem::create_directories(folder_.file("appdata") + "/GmrEditor");
    WriteText(UserFile("config.cfg"), "show_about_at_start=0\n");
    const int expected[2][4] = {{0, 0, 1600, 900}, {0, 5, 1600, 895}};
    for (int start = 0; start < 2; ++start) {
        const std::string what = start == 0 ? "the first start" : "the second start";
        EditorProcess editor;
        ASSERT_TRUE(editor.Start({}, {AppData()}, ErrorPath()));
        ASSERT_TRUE(editor.ReadUntil("MB\n")) << editor.output() << kiln_test::ReadText(ErrorPath());
        const unsigned long id = FindEditorWindow();
        ASSERT_NE(id, 0u) << what;
        int rect[4] = {};
        ASSERT_TRUE(WindowGeometry(id, rect)) << what;
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(rect[i], expected[start][i]) << what << ": x, y, width, height [" << i << "]";
        ASSERT_TRUE(SendCloseMessage(id));
        EXPECT_EQ(editor.Wait(), 0) << kiln_test::ReadText(ErrorPath());
        ExpectStoredPlace(rect, what.c_str());
    }
}

} // namespace

// The GmrEditor program itself, started as scripts/run.sh starts it, in a child process on the
// test display with a scratch user folder: it opens its window under the editor's title, draws its
// interface, closes on the window manager's close message with exit status 0 and leaves its
// settings behind; without a display it says so and fails; --help prints the usage.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "device_fixture.h"
#include "editor_fixture.h"
#include "editor_process.h"

namespace {

using editor_process::EditorProcess;
using editor_process::kTitle;
using editor_process::SendCloseMessage;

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
        // Below the pane's tab strip and the window's toolbar.
        preview_inside = BrightestIn(capture, 300, 145, 500, 60);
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
    EXPECT_NE(editor.Wait(), 0);
    EXPECT_EQ(kiln_test::ReadText(ErrorPath()), "GmrEditor: no display could be opened (is DISPLAY set?).\n");
}

TEST_F(ProgramSmokeTest, HelpPrintsTheUsageWhateverElseIsGiven)
{
    EditorProcess editor;
    ASSERT_TRUE(editor.Start({"--unknown", "--help", "file.gmr"}, {AppData(), "DISPLAY"}, ErrorPath()));
    EXPECT_EQ(editor.Wait(), 0);
    EXPECT_EQ(editor.output().rfind("Usage: GmrEditor", 0), 0u) << editor.output();
    EXPECT_EQ(kiln_test::ReadText(ErrorPath()), "");
}

} // namespace

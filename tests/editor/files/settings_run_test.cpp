// The GmrEditor program started with a "config.cfg" that it cannot use as written: whatever the
// file holds, the window shows and a close ends the program with status 0, on this start and on
// the next one. The first start keeps the file aside as "config.cfg.bad" and says so once; the
// settings it stores are ones the next start can use.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "editor/files/settings.h"
#include "editor_fixture.h"
#include "editor_process.h"

namespace {

using editor_process::EditorProcess;
using editor_process::SendCloseMessage;

struct BadSettingsCase {
    const char *name;
    std::string config; // the file's bytes; empty: a folder stands where the file should be
};

// A block of bytes that are not text over the start of the file, and a line cut before its "=".
const char kDamagedBytes[] = "\x00\x01\x02\x03garbage\xff\nwindow_width\n";

// Every case also turns the About window off, so the second start shows the plain interface.
const BadSettingsCase kCases[] = {
    {"ZeroWidth", "window_maximised=0\nwindow_width=0\n"},
    {"WidthThatIsNoNumber", "window_maximised=0\nwindow_width=abc\n"},
    {"WidthOfBytesThatAreNotText", "window_maximised=0\nwindow_width=\xff\xfe\xc3\x28\n"},
    {"NegativeHeight", "window_maximised=0\nwindow_height=-1\n"},
    {"WidthBeyondAnyScreen", "window_maximised=0\nwindow_width=100000\nwindow_height=100000\n"},
    {"HugeInterfaceScale", "window_maximised=0\nwindow_width=1200\nwindow_height=680\ndpi_factor=1000\n"},
    {"DamagedBytes", std::string(kDamagedBytes, sizeof(kDamagedBytes) - 1)},
    {"AFolderInItsPlace", ""},
};

class SettingsRun : public ::testing::TestWithParam<BadSettingsCase>
{
protected:
    std::string UserFile(const std::string &name) const { return folder_.file("appdata") + "/GmrEditor/" + name; }

    // One start: the window shows, a close message ends the program with status 0. Returns what
    // it wrote to standard error.
    std::string RunOnce(const char *which)
    {
        const std::string errors = folder_.file(std::string("stderr-") + which + ".txt");
        EditorProcess editor;
        EXPECT_TRUE(editor.Start({}, {"LOCALAPPDATA=" + folder_.file("appdata")}, errors));
        const unsigned long window = editor.WaitForWindow();
        EXPECT_NE(window, 0ul) << which << " start shows no window\n" << ReadText(errors);
        if (window) {
            EXPECT_TRUE(SendCloseMessage(window));
        }
        EXPECT_EQ(editor.Wait(), 0) << which << " start\n" << ReadText(errors);
        return ReadText(errors);
    }

    TempFolder folder_;
};

TEST_P(SettingsRun, TheWindowShowsAndClosesTwiceInARow)
{
    const BadSettingsCase &c = GetParam();
    const std::string config = UserFile(gmr_editor::kConfigFileName);
    const std::string kept = config + gmr_editor::kBadConfigSuffix;
    std::filesystem::create_directories(UserFile(""));
    if (c.config.empty()) std::filesystem::create_directories(config);
    else WriteText(config, c.config + "show_about_at_start=0\n");

    const std::string first = RunOnce("first");
    EXPECT_NE(first.find("The settings file \"" + config + "\""), std::string::npos) << first;
    EXPECT_NE(first.find(kept), std::string::npos) << first;
    if (c.config.empty()) EXPECT_TRUE(std::filesystem::is_directory(kept));
    else EXPECT_EQ(ReadText(kept), c.config + "show_about_at_start=0\n") << "the file is kept as it was";

    // What the first start stored is read as written: nothing more to say.
    const std::string second = RunOnce("second");
    EXPECT_EQ(second.find("The settings file"), std::string::npos) << second;
    const std::string stored = ReadText(config);
    EXPECT_NE(stored.find("dpi_factor=1.000000\n"), std::string::npos) << stored;
    EXPECT_EQ(stored.find("window_width=0\n"), std::string::npos) << stored;
    EXPECT_EQ(stored.find("window_width=100000\n"), std::string::npos) << stored;
    EXPECT_EQ(stored.find("window_width=34464\n"), std::string::npos) << "100000 wrapped to 16 bits\n" << stored;
}

INSTANTIATE_TEST_SUITE_P(BadSettings, SettingsRun, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<BadSettingsCase> &info) { return std::string(info.param.name); });

} // namespace

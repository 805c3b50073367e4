// Two GmrEditor programs on one user folder. The first owns it; the second says so, shows its
// window, and its clean close leaves the first's recovery flag, settings and window layout as
// they were.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "editor/files/settings.h"
#include "editor_fixture.h"
#include "editor_process.h"

namespace {

using editor_process::EditorProcess;
using editor_process::SendCloseMessage;

class TwoEditors : public ::testing::Test
{
protected:
    std::string UserFile(const std::string &name) const { return folder_.file("appdata") + "/GmrEditor/" + name; }
    std::string AppData() const { return "LOCALAPPDATA=" + folder_.file("appdata"); }
    TempFolder folder_;
};

TEST_F(TwoEditors, TheSecondLeavesTheFirstsRecoveryAndSettingsAlone)
{
    std::filesystem::create_directories(UserFile(""));
    WriteText(UserFile(gmr_editor::kConfigFileName),
              "first_run=0\nshow_about_at_start=0\nwindow_maximised=0\nwindow_width=800\nwindow_height=500\n"
              "load_last_file=0\n");
    const std::string first_errors = folder_.file("first.txt"), second_errors = folder_.file("second.txt");
    EditorProcess first;
    ASSERT_TRUE(first.Start({}, {AppData()}, first_errors));
    const unsigned long first_window = first.WaitForWindow();
    ASSERT_NE(first_window, 0ul) << ReadText(first_errors);
    // Printed once Init has stored the settings; the first frame then stores the first layout.
    ASSERT_TRUE(first.ReadUntil("MB\n")) << ReadText(first_errors);
    for (int wait = 0; wait < 300 && !std::filesystem::exists(UserFile("imgui.ini")); ++wait) usleep(100000);
    const std::string layout = ReadText(UserFile("imgui.ini"));
    ASSERT_FALSE(layout.empty());

    // What the first editor's autosave records: its recovery file and the wish to recover it.
    std::string config = ReadText(UserFile(gmr_editor::kConfigFileName));
    const std::string recovery = folder_.file("work.gmr_r");
    config += "try_autorecover=1\nautorecovery_file=" + recovery + "\n";
    WriteText(UserFile(gmr_editor::kConfigFileName), config);

    EditorProcess second;
    ASSERT_TRUE(second.Start({}, {AppData()}, second_errors));
    const unsigned long second_window = second.WaitForWindow();
    EXPECT_NE(second_window, 0ul) << ReadText(second_errors);
    if (second_window) {
        EXPECT_TRUE(SendCloseMessage(second_window));
    }
    EXPECT_EQ(second.Wait(), 0) << ReadText(second_errors);
    const std::string said = ReadText(second_errors);
    EXPECT_NE(said.find("another GmrEditor is using the user folder"), std::string::npos) << said;
    EXPECT_EQ(ReadText(UserFile(gmr_editor::kConfigFileName)), config)
        << "the second editor's clean close clears neither the first's recovery flag nor its settings";
    EXPECT_EQ(ReadText(UserFile("imgui.ini")), layout) << "the window layout is the first's to store";
    EXPECT_EQ(ReadText(first_errors).find("another GmrEditor"), std::string::npos);

    ASSERT_TRUE(SendCloseMessage(first_window));
    EXPECT_EQ(first.Wait(), 0) << ReadText(first_errors);
}

} // namespace

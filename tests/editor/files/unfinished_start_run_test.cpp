// Starts after starts that ended before their first frame, in the real editor under the test
// display. A start that crashed or was killed there leaves its marker in the user folder: the next
// start keeps the window layout aside, and when that start ends early too, the one after it also
// starts from the default settings; each says which files it kept and where. The test stops the
// editor before its first frame, which as an orderly end drops the marker, and puts the marker
// back as the crash would have left it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <cstring>
#include <string>

#include "device_fixture.h"
#include "editor_fixture.h"
#include "editor_process.h"
#include "editor/files/start_check.h"
#include "editor/files/startup.h"
#include "editor/shell/editor.h"
#include "editor/ui/notifications.h"

namespace {

using gmr_editor::editor;

bool Exists(const std::string &path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0;
}

class UnfinishedStartRunTest : public ::testing::Test, public kiln_test::DeviceFixture
{
protected:
    void SetUp() override { ASSERT_TRUE(Begin("gmr_unfinished_start")); }
    void TearDown() override
    {
        StopEditor();
        End();
    }

    // The body of the start's notice about the starts before it; "" when there is none.
    static std::string StartNotice()
    {
        for (const gmr_editor::Notification &n : editor.notifications)
            if (strcmp(n.title.c_str(), gmr_editor::kUnfinishedStartTitle) == 0) return n.body.data ? n.body.data : "";
        return "";
    }
    static void Write(const std::string &path, const std::string &text)
    {
        FILE *file = fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr) << path;
        fputs(text.c_str(), file);
        fclose(file);
    }
    // The started editor ends before its first frame as a crash ends it: its marker stays.
    void CrashBeforeTheFirstFrame()
    {
        const std::string marker = editor.user_folder + gmr_editor::kStartAttemptName;
        const std::string counted = kiln_test::ReadText(marker);
        ASSERT_FALSE(counted.empty()) << "the start is counted until its first frame";
        StopEditor();
        EXPECT_FALSE(Exists(marker)) << "an orderly end is no crash";
        Write(marker, counted);
    }
};

TEST_F(UnfinishedStartRunTest, TheLayoutThenTheSettingsAreSetAsideAfterStartsThatEndedEarly)
{
    // A run that shows its frames, with a setting of the user's own and a layout written at its end.
    ASSERT_TRUE(StartEditor());
    ASSERT_TRUE(EditorFramesUntilFileJobsDone());
    EditorFrames(2);
    const std::string ini = editor.imgui_ini_path, config = editor.config_path;
    const std::string marker = editor.user_folder + gmr_editor::kStartAttemptName;
    EXPECT_FALSE(Exists(marker)) << "a start that showed a frame leaves no marker";
    gmr_SetDataEntryFloat(&editor.settings, "camera_mouse_sensitivity", 0.125f);
    ASSERT_TRUE(gmr_SaveSettingsFile(&editor.settings, config.c_str()));
    StopEditor();
    ASSERT_FALSE(kiln_test::ReadText(ini).empty());
    // A layout kept aside before keeps its name.
    Write(ini + ".bad", "an older layout");

    // Ended before its first frame.
    ASSERT_TRUE(StartEditor());
    EXPECT_EQ(StartNotice(), "") << "nothing ended early before it";
    CrashBeforeTheFirstFrame();

    // The layout goes aside; the settings stay.
    const std::string layout = kiln_test::ReadText(ini);
    ASSERT_TRUE(StartEditor());
    std::string notice = StartNotice();
    EXPECT_EQ(kiln_test::ReadText(ini + ".bad"), "an older layout") << "nothing kept before is replaced";
    EXPECT_EQ(kiln_test::ReadText(ini + ".bad.2"), layout) << "kept as it was";
    for (const std::string &part : {"\"" + ini + "\"", "\"" + ini + ".bad.2\""})
        EXPECT_NE(notice.find(part), std::string::npos) << part << " in " << notice;
    EXPECT_EQ(notice.find(config), std::string::npos) << notice;
    EXPECT_FLOAT_EQ(editor.camera_mouse_sensitivity, 0.125f) << "the user's settings are kept";
    CrashBeforeTheFirstFrame(); // this one as well

    // The settings go aside too: this start has the defaults and says so.
    const std::string settings = kiln_test::ReadText(config);
    ASSERT_NE(settings.find("camera_mouse_sensitivity=0.125"), std::string::npos) << settings;
    ASSERT_TRUE(StartEditor());
    notice = StartNotice();
    std::string kept = config + ".bad";
    EXPECT_EQ(kiln_test::ReadText(kept), settings) << "kept as it was";
    for (const std::string &part : {"\"" + config + "\"", "\"" + kept + "\"", std::string("default settings")})
        EXPECT_NE(notice.find(part), std::string::npos) << part << " in " << notice;
    EXPECT_NE(editor.camera_mouse_sensitivity, 0.125f) << "the default settings";
    ASSERT_TRUE(EditorFramesUntilFileJobsDone());
    EditorFrames(2);
    EXPECT_FALSE(Exists(marker)) << "a whole frame was shown";
    StopEditor();

    ASSERT_TRUE(StartEditor());
    EXPECT_EQ(StartNotice(), "") << "said once";
    EditorFrames(2);
}

// The real program, killed while its start hangs before the first frame (its window layout is a
// pipe that a writer holds open and never writes to, as a file on a stalled network disk would
// hold it): the next start keeps that file aside, says so naming both paths, shows its window and
// closes with status 0.
TEST(UnfinishedStartProgram, AStartKilledBeforeItsFirstFrameIsFollowedByOneThatSetsTheLayoutAside)
{
    TempFolder folder;
    const std::string user = folder.file("appdata") + "/GmrEditor/";
    const std::string ini = user + gmr_editor::kImGuiIniName, marker = user + gmr_editor::kStartAttemptName;
    std::filesystem::create_directories(user);
    WriteText(user + "config.cfg", "show_about_at_start=0\n");
    ASSERT_EQ(mkfifo(ini.c_str(), 0600), 0);
    const std::vector<std::string> environment = {"LOCALAPPDATA=" + folder.file("appdata")};
    {
        editor_process::EditorProcess hung;
        ASSERT_TRUE(hung.Start({}, environment, folder.file("stderr-hung.txt")));
        // The start opens the pipe for reading once it is counted; holding it open for writing
        // lets that open return and leaves the read waiting for good.
        int writer = -1;
        for (int tries = 0; tries < 6000 && writer < 0; ++tries) {
            writer = open(ini.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_GE(writer, 0) << "the start never read its layout\n" << ReadText(folder.file("stderr-hung.txt"));
        EXPECT_TRUE(std::filesystem::exists(marker)) << "counted before it reads the layout";
        ASSERT_EQ(kill(hung.pid(), SIGKILL), 0);
        EXPECT_EQ(hung.Wait(), -1);
        close(writer);
    }
    ASSERT_TRUE(std::filesystem::exists(marker)) << "a killed start leaves its marker";

    editor_process::EditorProcess next;
    const std::string errors = folder.file("stderr-next.txt");
    ASSERT_TRUE(next.Start({}, environment, errors));
    const unsigned long window = next.WaitForWindow();
    EXPECT_NE(window, 0ul) << ReadText(errors);
    if (window) {
        EXPECT_TRUE(editor_process::SendCloseMessage(window));
    }
    EXPECT_EQ(next.Wait(), 0) << ReadText(errors);
    const std::string said = ReadText(errors);
    EXPECT_NE(said.find("\"" + ini + "\" was kept as \"" + ini + ".bad\""), std::string::npos) << said;
    struct stat status;
    ASSERT_EQ(lstat((ini + ".bad").c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode)) << "the file is kept as it was";
    ASSERT_EQ(lstat(ini.c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode)) << "the closed start wrote its layout";
    EXPECT_FALSE(std::filesystem::exists(marker));
}

} // namespace

// Starts after starts that ended before their first frame, in the real editor under the test
// display. A start that crashed or was killed there leaves its marker in the user folder: the next
// start keeps the window layout aside, and when that start ends early too, the one after it also
// starts from the default settings; each says which files it kept and where. The test stops the
// editor before its first frame, which as an orderly end drops the marker, and puts the marker
// back as the crash would have left it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "device_fixture.h"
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

} // namespace

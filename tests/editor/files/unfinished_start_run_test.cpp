// Starts after starts that ended before their first frame, and starts that find something odd
// where the editor keeps its own files, in the real editor under the test display. A start that
// crashed or was killed there leaves its marker in the user folder: the next start keeps the
// window layout aside, and after two that crashed or three of any kind the settings go aside
// too, carrying the user's work into the new ones. The in-process tests stop the editor before
// its first frame, which as an orderly end drops the marker, and put the marker back as the
// crash would have left it (with a crash report where the crash would have left one); the
// program tests kill the real program while its start waits.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "device_fixture.h"
#include "editor_fixture.h"
#include "editor_process.h"
#include "editor/files/file_jobs.h"
#include "editor/files/recovery.h"
#include "editor/files/settings.h"
#include "editor/files/start_check.h"
#include "editor/files/startup.h"
#include "odd_files.h"
#include "editor/shell/editor.h"
#include "editor/ui/notifications.h"

namespace {

using gmr_editor::editor;

const std::string kExample = std::string(GMR_TEST_PROGRAM_FOLDER) + "Effects.gmr";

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

    std::string Scratch(const std::string &name) const { return (std::filesystem::path(folder_) / name).string(); }
    std::string UserFile(const std::string &name) const
    {
        return (std::filesystem::path(folder_) / "GmrEditor" / name).string();
    }
    // The user folder as a first start finds it.
    void FreshUserFolder()
    {
        std::filesystem::remove_all(UserFile(""));
        std::filesystem::create_directories(UserFile(""));
    }
    // A crash report newer than every one before, as a crash of the last start leaves it.
    void LeaveCrashReport()
    {
        std::filesystem::create_directories(UserFile("crashes"));
        const std::string dump = UserFile("crashes/GmrEditor-Alpha_35-20261218-0600" + std::to_string(++reports_) + ".dmp");
        Write(dump, "GMRDUMP");
        std::filesystem::last_write_time(dump, std::filesystem::file_time_type::clock::now() +
                                                   std::chrono::seconds(reports_));
    }
    static std::string Setting(const char *key)
    {
        const gmr_data_entry *entry = editor.settings.get_by_name(key);
        if (!entry) return "";
        return entry->type == gmr_data_type_bool ? (entry->bool_value ? "1" : "0") : entry->string_value.c_str();
    }
    // Every notification's body, one after another.
    static std::string AllNotices()
    {
        std::string all;
        for (const gmr_editor::Notification &n : editor.notifications)
            all += std::string(n.body.data ? n.body.data : "") + "\n";
        return all;
    }
    int reports_ = 0;

    struct OddPlace {
        const char *name;
        odd_files::Kind kind;
    };
    // One start on each odd thing (see the tests), and for a folder a second start.
    void CheckOddPlaces(const std::vector<OddPlace> &cases)
    {
        const std::string document = Scratch("Document.gmr"), recovery = Scratch("Work.gmr_r");
        const std::string words = "the user's own document\n";
        std::filesystem::copy_file(kExample, recovery, std::filesystem::copy_options::overwrite_existing);
        const std::string ini = UserFile(gmr_editor::kImGuiIniName), config = UserFile(gmr_editor::kConfigFileName);
        for (const OddPlace &c : cases) {
            SCOPED_TRACE(std::string(c.name) + " as " + odd_files::KindName(c.kind));
            FreshUserFolder();
            WriteText(document, words);
            const std::string path = UserFile(c.name);
            // A recovery to load where its marker is in question, so that the marker is written.
            const bool recovers = strcmp(c.name, gmr_editor::kRecoveryAttemptName) == 0;
            if (path != config)
                WriteText(config, std::string("first_run=0\nshow_about_at_start=0\n") +
                                      (recovers ? "try_autorecover=1\nautorecovery_file=" + recovery + "\n" : ""));
            if (path != ini) WriteText(ini, "[Window][Debug##Default]\nPos=60,60\n");
            ASSERT_TRUE(odd_files::Make(c.kind, path, document));
            {
                odd_files::FifoWatch watch({path}, std::chrono::seconds(30));
                ASSERT_TRUE(StartEditor());
                ASSERT_TRUE(EditorFramesUntilFileJobsDone());
                EditorFrames(2);
                EXPECT_FALSE(watch.FoundWaiting()) << "the start waited on the FIFO";
            }
            EXPECT_EQ(kiln_test::ReadText(document), words) << "written through the link";
            EXPECT_TRUE(odd_files::Is(c.kind, path + ".bad")) << "kept beside itself as it was";
            EXPECT_NE(AllNotices().find("\"" + path + "\""), std::string::npos) << AllNotices();
            if (path != ini) {
                EXPECT_FALSE(std::filesystem::exists(ini + ".bad")) << "the layout stays";
            }
            if (path != config) {
                EXPECT_FALSE(std::filesystem::exists(config + ".bad")) << "the settings stay";
            }
            StopEditor();
            EXPECT_EQ(kiln_test::ReadText(document), words) << "written through the link";
            if (c.kind != odd_files::Kind::folder) continue;

            ASSERT_TRUE(StartEditor());
            EXPECT_EQ(AllNotices().find("\"" + path + "\""), std::string::npos) << "said once\n" << AllNotices();
            EXPECT_FALSE(std::filesystem::exists(path + ".bad.2")) << "nothing more set aside";
            if (path != ini) {
                EXPECT_FALSE(std::filesystem::exists(ini + ".bad")) << "the layout stays";
            }
            EditorFrames(2);
            StopEditor();
        }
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

// Starts that ended before their first frame, killed (no crash report) or crashed (a report newer
// than the one the start began with), and what the start after them keeps. The layout goes aside
// after any of them; the settings only after two that crashed or three of any kind, and then the
// user's work goes with the new settings: the recovery is offered, the last library and the
// recent list are kept. The notice says every step, that no work is in the files set aside, and
// how to put them back.
TEST_F(UnfinishedStartRunTest, StartsThatEndedEarlyKeepTheUsersWork)
{
    struct Case {
        const char *what;
        std::vector<bool> crashed; // each start that ended early, in order: whether it left a report
        bool settings_aside;
    };
    const Case cases[] = {
        {"two killed starts", {false, false}, false},
        {"a crash, then a kill", {true, false}, false},
        {"three killed starts", {false, false, false}, true},
        {"two crashed starts", {true, true}, true},
    };
    const std::string library = Scratch("Work.gmr"), recovery = Scratch("Work.gmr_r"), other = Scratch("Other.gmr");
    for (const std::string &copy : {library, recovery, other})
        std::filesystem::copy_file(kExample, copy, std::filesystem::copy_options::overwrite_existing);
    const std::string ini = UserFile("imgui.ini"), config = UserFile("config.cfg");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FreshUserFolder();
        WriteText(config, "first_run=0\nshow_about_at_start=0\ncamera_mouse_sensitivity=0.125\nload_last_file_path=" +
                              library + "\nrecent1=" + library + "\nrecent2=" + other +
                              "\ntry_autorecover=1\nautorecovery_file=" + recovery + "\nautorecovery_library=" +
                              library + "\nautorecovery_library_id=" + gmr_editor::FileIdentity(library) + "\n");
        // A layout kept aside before keeps its name.
        WriteText(ini + ".bad", "an older layout");
        for (bool crashed : c.crashed) {
            ASSERT_TRUE(StartEditor());
            CrashBeforeTheFirstFrame();
            if (crashed) LeaveCrashReport();
        }

        // Each start after the first set the layout it found aside, under the next free name.
        const std::string layout = kiln_test::ReadText(ini);
        ASSERT_FALSE(layout.empty()) << "the stopped starts wrote their layout";
        const std::string kept_name = "imgui.ini.bad." + std::to_string(c.crashed.size() + 1);
        ASSERT_TRUE(StartEditor());
        const std::string notice = StartNotice();
        EXPECT_EQ(kiln_test::ReadText(ini + ".bad"), "an older layout") << "nothing kept before is replaced";
        EXPECT_EQ(kiln_test::ReadText(UserFile(kept_name)), layout) << "kept as it was";
        std::vector<std::string> said = {"\"" + ini + "\" was kept as \"" + UserFile(kept_name) + "\"",
                                         "None of your work is in the files set aside",
                                         "close the editor and rename \"" + kept_name + "\" back to \"imgui.ini\""};
        if (c.settings_aside) {
            EXPECT_FALSE(std::filesystem::exists(config + ".bad.2"));
            EXPECT_NE(kiln_test::ReadText(config + ".bad").find("camera_mouse_sensitivity=0.125"), std::string::npos)
                << "kept as it was";
            EXPECT_NE(editor.camera_mouse_sensitivity, 0.125f) << "the default settings";
            said.push_back("\"" + config + "\" were kept as \"" + config + ".bad\"");
            said.push_back("and \"config.cfg.bad\" back to \"config.cfg\"");
        } else {
            EXPECT_FALSE(std::filesystem::exists(config + ".bad"));
            EXPECT_FLOAT_EQ(editor.camera_mouse_sensitivity, 0.125f) << "the user's settings are kept";
            EXPECT_EQ(notice.find(config), std::string::npos) << notice;
        }
        for (const std::string &part : said) EXPECT_NE(notice.find(part), std::string::npos) << part << "\nin:\n" << notice;

        // The user's work, whatever went aside: the recovery is offered, the last library and the
        // recent list are there.
        EXPECT_EQ(Setting("try_autorecover"), "1");
        EXPECT_EQ(Setting("autorecovery_file"), recovery);
        EXPECT_EQ(Setting("autorecovery_library"), library);
        EXPECT_EQ(Setting("autorecovery_library_id"), gmr_editor::FileIdentity(library));
        EXPECT_EQ(Setting("load_last_file_path"), library);
        EXPECT_EQ(Setting("recent1"), library);
        EXPECT_EQ(Setting("recent2"), other);
        EXPECT_EQ(editor.file_job.kind, (int32_t)gmr_editor::file_job_load_recovery);
        EXPECT_EQ(editor.file_job.path, recovery);
        ASSERT_TRUE(EditorFramesUntilFileJobsDone());
        EditorFrames(2);
        StopEditor();

        // A start that showed its frames ends the count: the next says nothing.
        ASSERT_TRUE(StartEditor());
        EXPECT_EQ(StartNotice(), "") << "said once";
        EditorFrames(2);
        StopEditor();
    }
}

// A marker's counts are read without overflow: a count past any number of starts is held at the
// most a marker counts, and one that is no count at all stands for one start.
TEST_F(UnfinishedStartRunTest, AMarkersCountIsReadWithoutOverflow)
{
    struct Case {
        const char *marker;
        bool settings_aside;
    };
    const Case cases[] = {
        {"2147483647\n", true},
        {"99999999999999999999\n", true},
        {"-3\n", false},
        {"two\n", false},
    };
    const std::string ini = UserFile("imgui.ini"), config = UserFile("config.cfg");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.marker);
        FreshUserFolder();
        WriteText(config, "first_run=0\nshow_about_at_start=0\n");
        WriteText(ini, "[Window][Debug##Default]\nPos=60,60\n");
        WriteText(UserFile(gmr_editor::kStartAttemptName), c.marker);
        ASSERT_TRUE(StartEditor());
        EXPECT_TRUE(std::filesystem::exists(ini + ".bad"));
        EXPECT_EQ(std::filesystem::exists(config + ".bad"), c.settings_aside);
        const std::string counted = kiln_test::ReadText(UserFile(gmr_editor::kStartAttemptName));
        char *end = nullptr;
        const long count = strtol(counted.c_str(), &end, 10);
        EXPECT_GE(count, 2) << counted;
        EXPECT_LE(count, 1000) << counted;
        EXPECT_EQ(*end, '\n') << counted;
        StopEditor();
    }
}

// Anything but a regular file where the editor keeps a marker, its layout or its settings: the
// start comes up without waiting on it, never writes through a link (the user's document is
// left as it was), keeps the thing beside itself and names it once. A folder in its place is
// said once: the next start has nothing to say of it and sets nothing aside (a folder in the
// start marker's place set the layout aside at every start).
TEST_F(UnfinishedStartRunTest, OddThingsInTheMarkersPlacesAreSetAsideOnceAndNeverFollowed)
{
    using odd_files::Kind;
    CheckOddPlaces({
        {gmr_editor::kStartAttemptName, Kind::fifo},
        {gmr_editor::kStartAttemptName, Kind::folder},
        {gmr_editor::kStartAttemptName, Kind::link_to_document},
        {gmr_editor::kStartAttemptName, Kind::link_to_zero},
        {gmr_editor::kRecoveryAttemptName, Kind::fifo},
        {gmr_editor::kRecoveryAttemptName, Kind::folder},
        {gmr_editor::kRecoveryAttemptName, Kind::link_to_document},
        {gmr_editor::kRecoveryAttemptName, Kind::link_to_zero},
    });
}

TEST_F(UnfinishedStartRunTest, OddThingsInTheLayoutsAndSettingsPlacesAreSetAsideOnceAndNeverFollowed)
{
    using odd_files::Kind;
    CheckOddPlaces({
        {gmr_editor::kImGuiIniName, Kind::fifo},
        {gmr_editor::kImGuiIniName, Kind::folder},
        {gmr_editor::kImGuiIniName, Kind::link_to_document},
        {gmr_editor::kConfigFileName, Kind::fifo},
        {gmr_editor::kConfigFileName, Kind::folder},
        {gmr_editor::kConfigFileName, Kind::link_to_document},
        {gmr_editor::kConfigFileName, Kind::link_to_zero},
    });
}

// The real program, killed twice while its start waits before its first frame (its standard
// output is a pipe no one reads, as a stalled terminal would hold it): the start after the first
// kill keeps the layout aside and says so naming both paths; the start after the second still
// reads the user's settings, shows its window and closes with status 0.
TEST(UnfinishedStartProgram, TwoKilledStartsSetTheLayoutAsideAndKeepTheSettings)
{
    TempFolder folder;
    const std::string user = folder.file("appdata") + "/GmrEditor/";
    const std::string ini = user + gmr_editor::kImGuiIniName, marker = user + gmr_editor::kStartAttemptName;
    const std::string config = user + gmr_editor::kConfigFileName;
    std::filesystem::create_directories(user);
    WriteText(config, "show_about_at_start=0\ncamera_mouse_sensitivity=0.125\n");
    WriteText(ini, "[Window][Debug##Default]\nPos=60,60\n");
    const std::vector<std::string> environment = {"LOCALAPPDATA=" + folder.file("appdata")};
    for (int kill_number = 1; kill_number <= 2; ++kill_number) {
        SCOPED_TRACE(kill_number);
        const std::string errors = folder.file("stderr-held-" + std::to_string(kill_number) + ".txt");
        editor_process::EditorProcess held;
        held.HoldAtFirstOutput();
        ASSERT_TRUE(held.Start({}, environment, errors));
        // Counted from its start on (the marker's first line); a start held so never reaches its
        // first frame.
        const std::string counted = std::to_string(kill_number) + "\n";
        for (int tries = 0; tries < 6000 && ReadText(marker).rfind(counted, 0) != 0; ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(ReadText(marker).rfind(counted, 0), 0u) << ReadText(marker) << ReadText(errors);
        ASSERT_EQ(kill(held.pid(), SIGKILL), 0);
        EXPECT_EQ(held.Wait(), -1);
        ASSERT_TRUE(std::filesystem::exists(marker)) << "a killed start leaves its marker";
        if (kill_number == 2) {
            const std::string said = ReadText(errors);
            EXPECT_NE(said.find("\"" + ini + "\" was kept as \"" + ini + ".bad\""), std::string::npos) << said;
        }
    }

    editor_process::EditorProcess next;
    const std::string errors = folder.file("stderr-next.txt");
    ASSERT_TRUE(next.Start({}, environment, errors));
    const unsigned long window = next.WaitForWindow();
    EXPECT_NE(window, 0ul) << ReadText(errors);
    if (window) {
        EXPECT_TRUE(editor_process::SendCloseMessage(window));
    }
    EXPECT_EQ(next.Wait(), 0) << ReadText(errors);
    EXPECT_FALSE(std::filesystem::exists(config + ".bad")) << "two kills say nothing against the settings\n"
                                                           << ReadText(errors);
    EXPECT_NE(ReadText(config).find("camera_mouse_sensitivity=0.125"), std::string::npos) << ReadText(config);
    EXPECT_EQ(ReadText(ini + ".bad"), "[Window][Debug##Default]\nPos=60,60\n") << "the layout is kept as it was";
    struct stat status;
    ASSERT_EQ(lstat(ini.c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode)) << "the closed start wrote its layout";
    EXPECT_FALSE(std::filesystem::exists(marker));
}

// Watches a process's memory from outside: ends it once it holds more than `limit` bytes, and
// keeps the most it held.
class MemoryWatch
{
public:
    MemoryWatch(pid_t pid, uint64_t limit) : pid_(pid), limit_(limit), thread_([this] { Run(); }) {}
    ~MemoryWatch() { Stop(); }
    void Stop()
    {
        done_ = true;
        if (thread_.joinable()) thread_.join();
    }
    uint64_t peak() const { return peak_; }
    bool ended() const { return ended_; }

private:
    // A "<name>:   <n> kB" line of /proc/<pid>/status, in bytes; 0 once the process is gone.
    static uint64_t StatusBytes(pid_t pid, const char *name)
    {
        const std::string status = ReadText("/proc/" + std::to_string(pid) + "/status");
        const size_t at = status.find(std::string("\n") + name + ":");
        return at == std::string::npos ? 0 : strtoull(status.c_str() + at + strlen(name) + 2, nullptr, 10) << 10;
    }
    void Run()
    {
        while (!done_) {
            peak_ = std::max(peak_.load(), std::max(StatusBytes(pid_, "VmHWM"), StatusBytes(pid_, "VmRSS")));
            if (peak_ > limit_ && !ended_) {
                ended_ = true;
                kill(pid_, SIGKILL);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    pid_t pid_;
    uint64_t limit_;
    std::atomic<uint64_t> peak_{0};
    std::atomic<bool> ended_{false}, done_{false};
    std::thread thread_;
};

// The real program with a window layout or settings file that never ends (a link to /dev/zero)
// or holds a gigabyte (a sparse file): the start reads none of it, keeps the file beside itself
// and names it, shows its window and closes with status 0, its memory far below what reading the
// file would take.
TEST(UnfinishedStartProgram, EndlessOrHugeLayoutAndSettingsAreSetAsideUnread)
{
    // Over three times what the editor holds after its start (some 290 MiB), far below what
    // reading a gigabyte takes.
    constexpr uint64_t kMemoryLimit = uint64_t(1) << 30;
    struct Case {
        const char *what;
        const char *name;
        bool endless; // else a sparse file of 1 GiB
    };
    const Case cases[] = {
        {"a layout linked to /dev/zero", gmr_editor::kImGuiIniName, true},
        {"a layout of 1 GiB", gmr_editor::kImGuiIniName, false},
        {"settings of 1 GiB", gmr_editor::kConfigFileName, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        const std::string user = folder.file("appdata") + "/GmrEditor/", path = user + c.name;
        std::filesystem::create_directories(user);
        if (strcmp(c.name, gmr_editor::kConfigFileName) != 0) WriteText(user + gmr_editor::kConfigFileName, "show_about_at_start=0\n");
        if (c.endless) {
            ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0);
        } else {
            WriteText(path, "");
            std::filesystem::resize_file(path, uint64_t(1) << 30);
        }
        const std::string errors = folder.file("stderr.txt");
        editor_process::EditorProcess program;
        ASSERT_TRUE(program.Start({}, {"LOCALAPPDATA=" + folder.file("appdata")}, errors));
        MemoryWatch watch(program.pid(), kMemoryLimit);
        // Printed once the start has read its layout and settings.
        EXPECT_TRUE(program.ReadUntil("MB\n")) << ReadText(errors);
        const unsigned long window = watch.ended() ? 0 : program.WaitForWindow();
        EXPECT_NE(window, 0ul) << ReadText(errors);
        if (window) {
            EXPECT_TRUE(editor_process::SendCloseMessage(window));
        }
        EXPECT_EQ(program.Wait(), 0) << ReadText(errors);
        watch.Stop();
        EXPECT_FALSE(watch.ended()) << "it held more than " << (kMemoryLimit >> 20) << " MiB";
        EXPECT_LT(watch.peak(), kMemoryLimit);
        struct stat status;
        EXPECT_EQ(lstat((path + ".bad").c_str(), &status), 0) << "kept beside itself";
        EXPECT_NE(ReadText(errors).find("\"" + path + "\""), std::string::npos) << ReadText(errors);
    }
}

} // namespace

// The real program started after a crash that left a dump far larger than any fault writes: its
// report is packed off the frame loop, so the start shows its first frame and a close ends, and
// the zip holds only the start of the dump.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <zip.h>

#include "editor_fixture.h"
#include "editor_process.h"
#include "editor/files/crash_report.h"
#include "editor/files/start_check.h"

namespace {

// Polls `done` until it holds or a minute has passed: far beyond what the start or the close
// take, only a guard against a program that never gets there.
bool WithinAMinute(const std::function<bool()> &done)
{
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The process has ended (a zombie not yet waited for) or is gone.
bool Ended(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t name_end = text.rfind(')');
    return name_end == std::string::npos || (name_end + 2 < text.size() && text[name_end + 2] == 'Z');
}

TEST(CrashReportProgram, AHugeDumpHoldsNeitherTheFirstFrameNorTheClose)
{
    TempFolder folder;
    const std::string user = folder.file("appdata") + "/GmrEditor/";
    const std::string crashes = user + "crashes/";
    std::filesystem::create_directories(crashes);
    WriteText(user + "config.cfg", "show_about_at_start=0\n");
    const std::string stem = "GmrEditor-Alpha_35-20260101-000000";
    const std::string dump = crashes + stem + ".dmp";
    const std::string head = "GMRDUMP and the stack of the fault";
    WriteText(dump, head);
    // 64 GiB, sparse: packed whole, it would keep the start busy for minutes.
    ASSERT_EQ(truncate(dump.c_str(), (off_t)64 << 30), 0);
    WriteText(crashes + stem + ".txt", "the text report\r\n");

    editor_process::EditorProcess program;
    const std::string errors = folder.file("stderr.txt");
    ASSERT_TRUE(program.Start({}, {"LOCALAPPDATA=" + folder.file("appdata")}, errors));
    const unsigned long window = program.WaitForWindow();
    ASSERT_NE(window, 0ul) << ReadText(errors);
    EXPECT_TRUE(WithinAMinute([&] { return !std::filesystem::exists(user + gmr_editor::kStartAttemptName); }))
        << "the first frame never came\n" << ReadText(errors);
    const std::string zip = crashes + stem + ".zip";
    EXPECT_TRUE(WithinAMinute([&] { return std::filesystem::exists(zip); })) << ReadText(errors);

    EXPECT_TRUE(editor_process::SendCloseMessage(window));
    EXPECT_TRUE(WithinAMinute([&] { return Ended(program.pid()); })) << "the close never ended";
    if (!Ended(program.pid())) kill(program.pid(), SIGKILL);
    EXPECT_EQ(program.Wait(), 0) << ReadText(errors);

    // The zip: the start of the dump within its share, the text report whole; nothing else was
    // left beside them.
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(crashes)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{stem + ".dmp", stem + ".txt", stem + ".zip"}));
    EXPECT_LE(std::filesystem::file_size(zip), gmr_editor::kCrashZipWholeShare);
    int error = 0;
    zip_t *archive = zip_open(zip.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    ASSERT_NE(archive, nullptr) << "libzip error " << error;
    zip_stat_t stat;
    ASSERT_EQ(zip_stat(archive, (stem + ".dmp").c_str(), 0, &stat), 0);
    EXPECT_EQ(stat.size, gmr_editor::kCrashZipFileShare);
    std::string start(head.size(), '\0');
    zip_file_t *file = zip_fopen(archive, (stem + ".dmp").c_str(), 0);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(zip_fread(file, start.data(), start.size()), (zip_int64_t)start.size());
    zip_fclose(file);
    EXPECT_EQ(start, head);
    ASSERT_EQ(zip_stat(archive, (stem + ".txt").c_str(), 0, &stat), 0);
    EXPECT_EQ(stat.size, strlen("the text report\r\n"));
    zip_close(archive);
}

} // namespace

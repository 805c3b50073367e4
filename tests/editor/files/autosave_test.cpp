// Autosave and recovery without a window: the recovery path of a library, the per-frame autosave
// step on a clock the test sets (its start rules and how each result is reported), the clean
// close, and the start-up sweep of temporaries left by killed processes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>

#include "editor/files/autosave.h"
#include "editor/files/folders.h"
#include "editor/files/recovery.h"
#include "editor/ui/notifications.h"
#include "editor/files/settings.h"
#include "editor_fixture.h"

using namespace gmr_editor;

namespace {

bool Exists(const std::string &path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0;
}

//-----------------------------------------------------------------------------
// Recovery file path
//-----------------------------------------------------------------------------

class RecoveryPath : public EditorTest
{
protected:
    TempFolder folder;
};

TEST_F(RecoveryPath, ExtensionInTheFileNameAndTheFolderProbed)
{
    ASSERT_EQ(mkdir(folder.file("fx").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(folder.file("a.b").c_str(), 0755), 0);
    const std::string long_name = folder.file("fx/" + std::string(250, 'n') + ".gmr");
    struct Case {
        std::string path;
        std::string recovery;
        uint8_t writable;
        uint8_t too_long;
    };
    const Case cases[] = {
        {folder.file("fx/my.lib.gmr"), folder.file("fx/my.lib.gmr_r"), 1, 0},
        {folder.file("a.b/UnsavedEffects"), folder.file("a.b/UnsavedEffects.gmr_r"), 1, 0},
        {folder.file("fx/lib.gmr_r"), folder.file("fx/lib.gmr_r"), 1, 0}, // a recovery file keeps its own path
        {folder.file("missing/lib.gmr"), folder.file("missing/lib.gmr_r"), 0, 0},
        {"Effects.gmr", "Effects.gmr_r", (uint8_t)IsFolderWritable(""), 0},
        // Cut to 255 characters the copy would land beside some other name: not autosaved.
        {long_name, "", 1, 1},
        {folder.file("missing/" + std::string(250, 'n')), "", 0, 1},
        {std::string(5000, 'p'), "", (uint8_t)IsFolderWritable(""), 1},
        {"", "", 0, 0},
        {folder.file("fx/"), "", 0, 0},
    };
    for (const Case &c : cases) {
        editor->recovery_folder_writable = 7;
        editor->recovery_path_too_long = 2;
        editor->SetRecoveryFilePath(c.path.c_str());
        EXPECT_EQ(editor->recovery_file_path.c_str(), c.recovery) << c.path;
        EXPECT_EQ(editor->recovery_file_path.size, c.recovery.size() + 1) << c.path;
        EXPECT_EQ(editor->recovery_folder_writable, c.writable) << c.path;
        EXPECT_EQ(editor->recovery_path_too_long, c.too_long) << c.path;
    }
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"a.b", "fx"})) << "the probe leaves nothing behind";
}

// A new library is "UnsavedEffects" in the user folder, even when a folder above has a dot.
TEST_F(RecoveryPath, NewLibraryRecoversFromTheUserFolder)
{
    ASSERT_EQ(mkdir(folder.file("j.doe").c_str(), 0755), 0);
    editor->user_folder = folder.file("j.doe/");
    editor->NewLibrary();
    EXPECT_STREQ(editor->recovery_file_path.c_str(), folder.file("j.doe/UnsavedEffects.gmr_r").c_str());
    EXPECT_EQ(editor->recovery_folder_writable, 1);
    gmr_FreeLibrary(editor->current_library);
    editor->current_library = nullptr;
}

//-----------------------------------------------------------------------------
// Per-frame autosave step
//-----------------------------------------------------------------------------

// Stand-ins for the two halves: the snapshot names the recovery file, the writer gives the
// result the test asks for, after the test lets it go when `hold` is set.
struct FakeStages {
    static inline int prepared = 0;
    static inline int32_t result = 0;
    static inline std::atomic<bool> hold{false};
    static bool Prepare(Editor &editor, AutosaveSnapshot *snapshot)
    {
        ++prepared;
        snapshot->path = editor.recovery_file_path.c_str();
        return true;
    }
    static int32_t Write(Editor &, AutosaveSnapshot *)
    {
        while (hold.load()) std::this_thread::yield();
        return result;
    }
};

// Holds a thread object joinable until the test lets it end.
struct IdleThread {
    std::atomic<bool> stop{false};
    std::thread thread;
    void Start()
    {
        thread = std::thread([this] {
            while (!stop.load()) std::this_thread::yield();
        });
    }
    void Finish()
    {
        stop = true;
        if (thread.joinable()) thread.join();
    }
};

constexpr uint32_t kNow = 50000; // below the interval, so the timer's difference wraps

class AutosaveStep : public EditorTest
{
protected:
    TempFolder folder;
    AutosaveStages saved = autosave_stages;

    void SetUp() override
    {
        EditorTest::SetUp();
        editor->user_folder = folder.file("");
        editor->config_path = folder.file(kConfigFileName);
        editor->LoadSettings(4);
        editor->current_library = gmr_CreateLibrary();
        ASSERT_NE(editor->current_library, nullptr);
        editor->SetRecoveryFilePath(folder.file("lib.gmr").c_str());
        autosave_stages = {FakeStages::Prepare, FakeStages::Write};
        FakeStages::prepared = 0;
        FakeStages::result = 0;
        FakeStages::hold = false;
        notification_clock = {[](void *) -> int64_t { return 1000; }, nullptr};
    }
    void TearDown() override
    {
        FakeStages::hold = false;
        if (editor->autosave_thread.joinable()) editor->autosave_thread.join();
        autosave_stages = saved;
        notification_clock = {};
        gmr_FreeLibrary(editor->current_library);
        editor->current_library = nullptr;
        EditorTest::TearDown();
    }

    void AddTopLevelEffect()
    {
        gmr_AddEffectToLibrary(editor->current_library, gmr_CreateEffectDescriptor(gmr_descriptor_effect));
    }

    void ClearNotifications()
    {
        for (Notification &n : editor->notifications) gmr__stream_free(&n.body);
        editor->notifications.resize(0);
    }

    void SetLibraryPath(const std::string &path)
    {
        editor->current_library->file_path.assign(path.c_str(), path.size() + 1);
    }

    // Lets the held writer end and runs the step that joins it. The writer is held from the start,
    // or a quick thread would be joined by the very call that started it.
    void Finish(uint32_t now)
    {
        if (!editor->autosave_thread.joinable()) {
            ADD_FAILURE() << "no autosave is running";
            return;
        }
        FakeStages::hold = false;
        while (!editor->autosave_done.load()) std::this_thread::yield();
        UpdateAutosaveAt(*editor, now);
    }

    std::string Setting(const char *key) { return gmr__get_setting_string(&editor->settings, key); }
    bool Wish()
    {
        const gmr_data_entry *entry = editor->settings.get_by_name("try_autorecover");
        return entry && entry->bool_value;
    }
};

TEST_F(AutosaveStep, StartsOnlyWhenDueIdleWritableAndNotEmpty)
{
    struct Case {
        const char *name;
        bool job_busy, file_job_thread, bake_thread;
        uint8_t writable;
        uint32_t elapsed;
        uint8_t running;
        bool entries;
        uint8_t too_long;
        bool recovery_library;
        bool starts, timer_reset;
        const char *warning; // the one notification posted, or null
    };
    const Case cases[] = {
        {"due", false, false, false, 1, 120001, 0, true, 0, false, true, true, nullptr},
        {"exactly two minutes", false, false, false, 1, 120000, 0, true, 0, false, false, false, nullptr},
        {"job busy", true, false, false, 1, 200000, 0, true, 0, false, false, false, nullptr},
        {"file job running", false, true, false, 1, 200000, 0, true, 0, false, false, true, nullptr},
        {"bake running", false, false, true, 1, 200000, 0, true, 0, false, false, true, nullptr},
        {"read-only folder", false, false, false, 0, 200000, 0, true, 0, false, false, false, nullptr},
        {"read-only, from a recovery file", false, false, false, 0, 200000, 0, true, 0, true, false, false, nullptr},
        {"still running", false, false, false, 1, 200000, 1, true, 0, false, false, false, nullptr},
        {"empty library", false, false, false, 1, 200000, 0, false, 0, false, false, true, nullptr},
        {"empty recovery library", false, false, false, 1, 200000, 0, false, 0, true, false, true, nullptr},
        {"from a recovery file", false, false, false, 1, 120001, 0, true, 0, true, true, true,
         kWorkingFromRecoveryFileText},
        {"path too long", false, false, false, 1, 120001, 0, true, 1, false, false, true, kRecoveryPathTooLongText},
        {"path too long, told", false, false, false, 1, 120001, 0, true, 2, false, false, true, nullptr},
        {"path too long, read-only", false, false, false, 0, 120001, 0, true, 1, false, false, false, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        gmr_FreeLibrary(editor->current_library);
        editor->current_library = gmr_CreateLibrary();
        if (c.entries) AddTopLevelEffect();
        SetLibraryPath(c.recovery_library ? folder.file("lib.gmr_r") : folder.file("lib.gmr"));
        ClearNotifications();
        FakeStages::prepared = 0;
        editor->job_busy = c.job_busy ? 1 : 0;
        IdleThread file_job, bake;
        if (c.file_job_thread) {
            file_job.Start();
            editor->file_job.thread = std::move(file_job.thread);
        }
        if (c.bake_thread) {
            bake.Start();
            editor->bake_thread = std::move(bake.thread);
        }
        editor->recovery_folder_writable = c.writable;
        editor->recovery_path_too_long = c.too_long;
        editor->autosave_running = c.running;
        const uint32_t timer = kNow - c.elapsed;
        editor->autosave_timer = timer;
        FakeStages::hold = true;

        UpdateAutosaveAt(*editor, kNow);

        EXPECT_EQ(FakeStages::prepared, c.starts ? 1 : 0);
        EXPECT_EQ(editor->autosave_thread.joinable(), c.starts);
        EXPECT_EQ(editor->autosave_running, c.starts ? 1 : c.running);
        EXPECT_EQ(editor->autosave_timer, c.timer_reset ? kNow : timer);
        EXPECT_EQ(editor->notifications.size(), c.warning ? 1u : 0u);
        if (c.warning && editor->notifications.size() == 1) {
            EXPECT_STREQ(editor->notifications[0].title.c_str(), "WARNING");
            EXPECT_STREQ(editor->notifications[0].body.data, c.warning);
        }
        if (c.too_long) {
            EXPECT_EQ(editor->recovery_path_too_long, c.writable ? 2 : c.too_long) << "told once";
        }

        if (c.starts) Finish(kNow + 1);
        editor->autosave_running = 0;
        editor->job_busy = 0;
        file_job.stop = bake.stop = true;
        if (editor->file_job.thread.joinable()) editor->file_job.thread.join();
        if (editor->bake_thread.joinable()) editor->bake_thread.join();
        EXPECT_FALSE(editor->autosave_thread.joinable());
    }
    ClearNotifications();
}

TEST_F(AutosaveStep, EachResultIsReportedOnceTheThreadIsJoined)
{
    AddTopLevelEffect();
    const std::string recovery = folder.file("lib.gmr_r");
    struct Case {
        int32_t result;
        const char *warning;
    };
    const Case cases[] = {{1, kRecoveryNotSavedText}, {2, kRecoveryNoDiskSpaceText}, {0, nullptr}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.result);
        ClearNotifications();
        FakeStages::result = c.result;
        FakeStages::hold = true;
        editor->autosave_timer = kNow - 120001;
        UpdateAutosaveAt(*editor, kNow);
        ASSERT_TRUE(editor->autosave_thread.joinable());

        // Running: a later frame neither starts another nor reports, and a busy file job keeps
        // the finished thread waiting for the join.
        UpdateAutosaveAt(*editor, kNow + 200000);
        EXPECT_EQ(FakeStages::prepared, 1);
        EXPECT_EQ(editor->autosave_timer, kNow);
        FakeStages::hold = false;
        while (!editor->autosave_done.load()) std::this_thread::yield();
        editor->job_busy = 1;
        UpdateAutosaveAt(*editor, kNow + 200001);
        EXPECT_TRUE(editor->autosave_thread.joinable());
        EXPECT_EQ(editor->notifications.size(), 0u);
        EXPECT_FALSE(Wish());
        editor->job_busy = 0;

        UpdateAutosaveAt(*editor, kNow + 200002);
        EXPECT_FALSE(editor->autosave_thread.joinable());
        EXPECT_EQ(editor->autosave_done.load(), 0);
        EXPECT_EQ(editor->autosave_running, 0);
        EXPECT_EQ(editor->autosave_result, 0);
        EXPECT_EQ(editor->notifications.size(), c.warning ? 1u : 0u);
        if (c.warning && editor->notifications.size() == 1) {
            const Notification &n = editor->notifications[0];
            EXPECT_STREQ(n.title.c_str(), "WARNING");
            EXPECT_STREQ(n.body.data, c.warning);
            EXPECT_EQ(n.expire_time - 1000u, 1000u + 50u * (uint32_t)strlen(c.warning) + 2000u) << "2,000 ms extra";
            EXPECT_FALSE(Wish()) << "a failed copy leaves the settings alone";
            EXPECT_FALSE(Exists(editor->config_path));
        } else if (!c.warning) {
            EXPECT_TRUE(Wish());
            EXPECT_EQ(Setting("autorecovery_file"), recovery);
            const std::string written = ReadText(editor->config_path);
            EXPECT_NE(written.find("try_autorecover=1\n"), std::string::npos) << written;
            EXPECT_NE(written.find("autorecovery_file=" + recovery + "\n"), std::string::npos) << written;
        }
        FakeStages::prepared = 0;
    }
    ClearNotifications();

    // The clock started over when the last copy started, not when it was joined.
    FakeStages::result = 0;
    FakeStages::hold = true;
    UpdateAutosaveAt(*editor, kNow + 120000);
    EXPECT_EQ(FakeStages::prepared, 0);
    UpdateAutosaveAt(*editor, kNow + 120001);
    EXPECT_EQ(FakeStages::prepared, 1);
    Finish(kNow + 120002);
}

// Nothing to write (the snapshot came back empty): no thread, and the clock still starts over.
TEST_F(AutosaveStep, AnEmptySnapshotStartsNoThread)
{
    AddTopLevelEffect();
    autosave_stages.prepare = [](Editor &, AutosaveSnapshot *) { return false; };
    editor->autosave_timer = kNow - 120001;
    UpdateAutosaveAt(*editor, kNow);
    EXPECT_FALSE(editor->autosave_thread.joinable());
    EXPECT_EQ(editor->autosave_running, 0);
    EXPECT_EQ(editor->autosave_timer, kNow);
}

TEST_F(AutosaveStep, ACleanCloseClearsTheWishAndWritesTheSettings)
{
    ClearRecoveryWish(*editor);
    EXPECT_FALSE(Exists(editor->config_path)) << "nothing to clear, nothing written";
    gmr_SetDataEntryBool(&editor->settings, "try_autorecover", true);
    gmr_SetDataEntryString(&editor->settings, "autorecovery_file", "/fx/lib.gmr_r");
    ClearRecoveryWish(*editor);
    EXPECT_FALSE(Wish());
    const std::string written = ReadText(editor->config_path);
    EXPECT_NE(written.find("try_autorecover=0\n"), std::string::npos) << written;
    EXPECT_NE(written.find("autorecovery_file=/fx/lib.gmr_r\n"), std::string::npos) << written;
}

//-----------------------------------------------------------------------------
// Leftover temporaries
//-----------------------------------------------------------------------------

// A process id that has ended and been reaped.
pid_t EndedProcess()
{
    const pid_t child = fork();
    if (child == 0) _exit(0);
    int status = 0;
    waitpid(child, &status, 0);
    return child;
}

TEST_F(RecoveryPath, LeftoversOfEndedProcessesOnlyAreRemoved)
{
    const pid_t gone = EndedProcess();
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    const pid_t alive = fork();
    if (alive == 0) {
        char byte;
        close(pipe_ends[1]);
        (void)!read(pipe_ends[0], &byte, 1); // until the parent closes its end
        _exit(0);
    }
    close(pipe_ends[0]);

    const std::string g = std::to_string(gone), a = std::to_string(alive), self = std::to_string(getpid());
    const std::vector<std::string> removed = {"lib.gmr_r.tmp-" + g + "-0", "lib.gmr_r.tmp-" + g + "-12"};
    const std::vector<std::string> kept = {
        "lib.gmr_r", "lib.gmr_r.tmp-" + self + "-0", "lib.gmr_r.tmp-" + a + "-3",
        "other.gmr_r.tmp-" + g + "-0", "lib.gmr_r.tmp-" + g, "lib.gmr_r.tmp-" + g + "-x", "lib.gmr_r.tmp--0",
        "lib.gmr_r.tmp-0-0", "lib.gmr_r.tmp-" + g + "-1.bak"};
    for (const std::string &name : removed) WriteText(folder.file(name), "partial");
    for (const std::string &name : kept) WriteText(folder.file(name), "keep");
    ASSERT_EQ(mkdir(folder.file("lib.gmr_r.tmp-" + g + "-5").c_str(), 0755), 0) << "not a file: kept";

    EXPECT_EQ(RemoveRecoveryLeftovers(folder.file("lib.gmr_r")), 2u);
    close(pipe_ends[1]);
    waitpid(alive, nullptr, 0);

    std::vector<std::string> expected = kept;
    expected.push_back("lib.gmr_r.tmp-" + g + "-5");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(folder.names(), expected);
    EXPECT_EQ(RemoveRecoveryLeftovers(""), 0u);
    EXPECT_EQ(RemoveRecoveryLeftovers(folder.file("missing/lib.gmr_r")), 0u);
}

// Start-up sweeps beside the recorded recovery file and the user folder's unsaved one.
TEST_F(RecoveryPath, StartUpSweepsTheRecordedAndTheUnsavedRecoveryFiles)
{
    ASSERT_EQ(mkdir(folder.file("fx").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(folder.file("user").c_str(), 0755), 0);
    editor->user_folder = folder.file("user/");
    editor->config_path = folder.file("user/config.cfg");
    editor->LoadSettings(4);
    gmr_SetDataEntryString(&editor->settings, "autorecovery_file", folder.file("fx/lib.gmr_r").c_str());
    const std::string g = std::to_string(EndedProcess());
    WriteText(folder.file("fx/lib.gmr_r.tmp-" + g + "-0"), "partial");
    WriteText(folder.file("user/UnsavedEffects.gmr_r.tmp-" + g + "-0"), "partial");
    RemoveStartupRecoveryLeftovers(*editor);
    EXPECT_FALSE(Exists(folder.file("fx/lib.gmr_r.tmp-" + g + "-0")));
    EXPECT_FALSE(Exists(folder.file("user/UnsavedEffects.gmr_r.tmp-" + g + "-0")));
}

} // namespace

namespace {

// A recovery file is its own library's: the library's name with the recovery extension, or with
// the process number of the editor that recorded it while it shared the user folder, never with
// any other number.
TEST(RecoveryFileOf, OnlyItsOwnNameOrTheRecordedProcessNumber)
{
    struct Case {
        const char *library, *recovery;
        pid_t recorded;
        bool belongs;
    };
    const Case cases[] = {
        {"/fx/Fire.gmr", "/fx/Fire.gmr_r", 0, true},
        {"/fx/Fire.gmr", "/fx/Fire.gmr_r", 4242, true},
        {"/fx/Fire.gmr", "/fx/Fire.4242.gmr_r", 4242, true},
        {"/fx/Fire.gmr", "/fx/Fire.4242.gmr_r", 0, false},
        {"/fx/Fire.gmr", "/fx/Fire.2.gmr_r", 4242, false}, // Fire.2.gmr's own copy
        {"/fx/Fire.gmr", "/fx/Fire.2.gmr_r", 0, false},
        {"/fx/Fire.2.gmr", "/fx/Fire.2.gmr_r", 0, true},
        {"/fx/Fire.gmr", "/other/Fire.gmr_r", 0, false},
        {"/fx/Fire.zip", "/fx/Fire.gmr_r", 0, true},
        {"", "/fx/.gmr_r", 0, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IsRecoveryFileOf(c.library, c.recovery, c.recorded), c.belongs)
            << c.library << " " << c.recovery << " " << c.recorded;
}

// What a start compares: a file replaced, rewritten or touched has another identity; one only
// read keeps it, and a missing file has none.
TEST_F(RecoveryPath, AFileChangedInAnyWayHasAnotherIdentity)
{
    const std::string path = folder.file("lib.gmr");
    WriteText(path, "first");
    const std::string first = FileIdentity(path);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(ReadText(path), "first");
    EXPECT_EQ(FileIdentity(path), first) << "reading changes nothing";
    struct stat status;
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    // Replaced by a save within the same second: same size, same time, another file.
    WriteText(path + ".tmp", "other");
    ASSERT_EQ(rename((path + ".tmp").c_str(), path.c_str()), 0);
    const timespec same[2] = {status.st_mtim, status.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), same, 0), 0);
    EXPECT_NE(FileIdentity(path), first);
    EXPECT_EQ(FileIdentity(folder.file("missing.gmr")), "");
}

// A library on a disk mounted again is not called changed for the numbers a mount makes up: NFS,
// sshfs and btrfs subvolumes give device numbers at mount, so on another device size and time
// decide; FAT and exFAT number inodes at mount under the same device number, so on a file system
// without lasting inode numbers size and time decide too. Only on the same device of one that
// keeps them does the inode count. The test answers the file system's kind, as a FAT disk here
// cannot be mounted.
TEST_F(RecoveryPath, ALibraryMountedAgainKeepsItsIdentity)
{
    const std::string library = folder.file("lib.gmr"), recovery = folder.file("lib.gmr_r");
    WriteText(library, "saved");
    WriteText(recovery, "copied");
    struct stat status;
    ASSERT_EQ(stat(library.c_str(), &status), 0);
    const unsigned long long device = (unsigned long long)status.st_dev, inode = (unsigned long long)status.st_ino;
    const long long size = (long long)status.st_size, seconds = (long long)status.st_mtim.tv_sec;
    const long nanoseconds = status.st_mtim.tv_nsec;
    auto identity = [&](unsigned long long d, unsigned long long i, long long z, long long t) {
        char text[128];
        snprintf(text, sizeof(text), "%llu:%llu:%lld:%lld.%09ld", d, i, z, t, nanoseconds);
        return std::string(text);
    };
    ASSERT_EQ(identity(device, inode, size, seconds), FileIdentity(library));
    static long file_system = 0;
    test_seams.file_system_type = [](const char *) { return file_system; };
    constexpr long kExt4 = 0xEF53, kFat = 0x4D44, kExFat = 0x2011BAB0, kFuse = 0x65735546, kNfs = 0x6969;
    struct Case {
        const char *name;
        long file_system;
        std::string recorded;
        bool changed;
    };
    const Case cases[] = {
        {"as recorded", kExt4, identity(device, inode, size, seconds), false},
        {"another device number", kExt4, identity(device + 1, inode, size, seconds), false},
        {"another device and inode number", kExt4, identity(device + 1, inode + 7, size, seconds), false},
        {"another device, another size", kExt4, identity(device + 1, inode, size + 1, seconds), true},
        {"another device, another time", kExt4, identity(device + 1, inode, size, seconds - 1), true},
        {"the same device, another inode", kExt4, identity(device, inode + 7, size, seconds), true},
        {"the same device, another time", kExt4, identity(device, inode, size, seconds + 1), true},
        {"FAT: the same device, another inode", kFat, identity(device, inode + 7, size, seconds), false},
        {"exFAT: the same device, another inode", kExFat, identity(device, inode + 7, size, seconds), false},
        {"FUSE: the same device, another inode", kFuse, identity(device, inode + 7, size, seconds), false},
        {"NFS: the same device, another inode", kNfs, identity(device, inode + 7, size, seconds), false},
        {"a kind not told: the same device, another inode", 0, identity(device, inode + 7, size, seconds), false},
        {"FAT: another inode, another time", kFat, identity(device, inode + 7, size, seconds + 1), true},
        {"FAT: another size", kFat, identity(device, inode, size - 1, seconds), true},
    };
    for (const Case &c : cases) {
        file_system = c.file_system;
        StoreRecoveryRecord(*editor, {recovery, library, c.recorded});
        std::string changed;
        EXPECT_EQ(LibraryChangedSinceAutosave(*editor, recovery, &changed), c.changed) << c.name;
        EXPECT_EQ(changed, c.changed ? library : "") << c.name;
        EXPECT_EQ(SameFileIdentity(c.recorded, FileIdentity(library), KeepsInodeNumbers(c.file_system)), !c.changed)
            << c.name;
    }
}

// Setting a file aside never replaces one set aside before.
TEST_F(RecoveryPath, AFileSetAsideTakesTheFirstFreeName)
{
    const std::string path = folder.file("lib.gmr_r");
    for (const char *expected : {"lib.gmr_r.bad", "lib.gmr_r.bad.2", "lib.gmr_r.bad.3"}) {
        WriteText(path, expected);
        EXPECT_EQ(SetFileAside(path), folder.file(expected));
        EXPECT_EQ(ReadText(folder.file(expected)), expected);
        EXPECT_FALSE(Exists(path));
    }
    EXPECT_EQ(SetFileAside(path), "") << "nothing to move";
}

} // namespace

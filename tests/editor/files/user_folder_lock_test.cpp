// One user folder, one editor's recovery state, without a window: the first editor holds the
// folder's lock and a second shares it; the sharing editor leaves the owner's recovery flag and
// settings alone and keeps its recovery file and flag under names of its own; an owner takes
// over the flag of a sharing editor that has gone.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "editor/files/autosave.h"
#include "editor/files/settings.h"
#include "editor/files/user_folder_lock.h"
#include "editor_fixture.h"
#include "odd_files.h"

using namespace gmr_editor;

namespace {

// A process number no process has: one past the largest the system can give out.
constexpr long kNoSuchProcess = 1l << 22;

bool Wish(Editor &editor)
{
    const gmr_data_entry *entry = editor.settings.get_by_name("try_autorecover");
    return entry && entry->bool_value;
}

class UserFolderLock : public EditorTest
{
protected:
    TempFolder folder;
    AutosaveStages saved = autosave_stages;

    // An editor on the test's user folder with its settings read, as the start-up leaves it.
    void Prepare(Editor &e)
    {
        e.user_folder = folder.file("");
        e.config_path = folder.file(kConfigFileName);
        LockUserFolder(e);
        e.LoadSettings(4);
        SettleUserFolderSettings(e);
    }

    void TearDown() override
    {
        autosave_stages = saved;
        UnlockUserFolder(*editor);
        EditorTest::TearDown();
    }
};

TEST_F(UserFolderLock, TheFirstEditorHoldsTheLockAndASecondShares)
{
    Prepare(*editor);
    EXPECT_FALSE(editor->user_folder_shared);
    EXPECT_GE(editor->user_folder_lock, 0);
    EXPECT_EQ(RecoveryExtensionOf(*editor), "gmr_r");

    Editor second;
    second.user_folder = folder.file("");
    EXPECT_FALSE(LockUserFolder(second));
    EXPECT_TRUE(second.user_folder_shared);
    EXPECT_EQ(second.user_folder_lock, -1);
    EXPECT_EQ(RecoveryExtensionOf(second), std::to_string(getpid()) + ".gmr_r");

    // Once the owner has gone, the next editor owns the folder.
    UnlockUserFolder(*editor);
    EXPECT_TRUE(LockUserFolder(second));
    EXPECT_FALSE(second.user_folder_shared);
    UnlockUserFolder(second);
    second.Cleanup();
}

// The owner has autosaved: "config.cfg" records its recovery file. The sharing editor neither
// recovers it nor clears it, writes no settings, and its own autosave and clean close go to a
// recovery file and a flag named with its process number.
TEST_F(UserFolderLock, ASharingEditorKeepsItsRecoveryApartAndWritesNoSettings)
{
    Prepare(*editor);
    const std::string config = folder.file(kConfigFileName);
    const std::string owners = "try_autorecover=1\nautorecovery_file=" + folder.file("owner.gmr_r") + "\nfirst_run=0\n";
    WriteText(config, owners);

    Editor second;
    Prepare(second);
    ASSERT_TRUE(second.user_folder_shared);
    EXPECT_FALSE(Wish(second)) << "the owner's recovery is not this editor's to load";
    EXPECT_EQ(second.config_path, "");
    second.SetRecoveryFilePath(folder.file("lib.gmr").c_str());
    const std::string recovery = folder.file("lib." + std::to_string(getpid()) + ".gmr_r");
    EXPECT_STREQ(second.recovery_file_path.c_str(), recovery.c_str());

    // A good autosave records the sharing editor's flag in its own file.
    second.current_library = gmr_CreateLibrary();
    gmr_AddEffectToLibrary(second.current_library, gmr_CreateEffectDescriptor(gmr_descriptor_effect));
    autosave_stages = {[](Editor &e, AutosaveSnapshot *snapshot) {
                           snapshot->path = e.recovery_file_path.c_str();
                           return true;
                       },
                       [](Editor &, AutosaveSnapshot *) { return (int32_t)file_job_result_done; }};
    second.autosave_timer = 0;
    UpdateAutosaveAt(second, kAutosaveIntervalMs + 1);
    // The stages above end at once, so the call that started the thread may already have joined
    // it; the flag file read below shows that it ran.
    while (second.autosave_running) {
        std::this_thread::yield();
        UpdateAutosaveAt(second, kAutosaveIntervalMs + 2);
    }
    EXPECT_FALSE(second.autosave_thread.joinable());
    const std::string flag = SharedRecoveryFlagPath(second);
    EXPECT_EQ(flag, folder.file("recovery-" + std::to_string(getpid()) + ".cfg"));
    // A library never saved: no library beside the recovery file, and no identity to compare.
    EXPECT_EQ(ReadText(flag), "autorecovery_file=" + recovery + "\nautorecovery_library=\nautorecovery_library_id=\n");
    EXPECT_EQ(ReadText(config), owners) << "the owner's settings and recovery flag are untouched";

    // A clean close of the sharing editor clears only its own flag.
    ClearRecoveryWish(second);
    EXPECT_FALSE(std::filesystem::exists(flag));
    EXPECT_EQ(ReadText(config), owners);

    gmr_FreeLibrary(second.current_library);
    second.current_library = nullptr;
    second.Cleanup();
}

TEST_F(UserFolderLock, AnOwnerTakesOverTheFlagOfASharingEditorThatHasGone)
{
    const std::string gone = folder.file("recovery-" + std::to_string(kNoSuchProcess) + ".cfg");
    const std::string running = folder.file("recovery-" + std::to_string(getpid()) + ".cfg");
    WriteText(gone, "autorecovery_file=/fx/lib.77.gmr_r\nautorecovery_library=/fx/lib.gmr\nautorecovery_library_id=1:2:3:4.5\n");
    WriteText(running, "autorecovery_file=/fx/lib.gmr_r\n");

    // An owner with a recovery of its own keeps it; the other flag waits for a later start.
    WriteText(folder.file(kConfigFileName), "try_autorecover=1\nautorecovery_file=/fx/own.gmr_r\n");
    Prepare(*editor);
    EXPECT_EQ(std::string(gmr__get_setting_string(&editor->settings, "autorecovery_file")), "/fx/own.gmr_r");
    EXPECT_TRUE(std::filesystem::exists(gone));
    UnlockUserFolder(*editor);

    WriteText(folder.file(kConfigFileName), "try_autorecover=0\n");
    Prepare(*editor);
    EXPECT_TRUE(Wish(*editor));
    EXPECT_EQ(std::string(gmr__get_setting_string(&editor->settings, "autorecovery_file")), "/fx/lib.77.gmr_r");
    EXPECT_EQ(std::string(gmr__get_setting_string(&editor->settings, "autorecovery_library")), "/fx/lib.gmr");
    EXPECT_EQ(std::string(gmr__get_setting_string(&editor->settings, "autorecovery_library_id")), "1:2:3:4.5");
    EXPECT_EQ(editor->recovery_owner_pid, (pid_t)kNoSuchProcess) << "its copies carry that number";
    EXPECT_FALSE(std::filesystem::exists(gone)) << "taken over: the next settings write records it";
    EXPECT_TRUE(std::filesystem::exists(running)) << "a running editor's flag stays its own";
}

// Anything but a file of the editor's own under the lock's name: a link or another name of a
// user's document is never cut to the process number, and neither is a folder, a FIFO or a device
// taken for the lock. Each is kept beside itself as it was and named; the lock is then a file of
// its own that a second editor finds held.
TEST_F(UserFolderLock, TheLockIsAFileOfItsOwnWhateverStoodUnderItsName)
{
    enum Kind { link_to_document, second_name_of_document, folder_kind, fifo, link_to_zero };
    const struct {
        const char *what;
        Kind kind;
    } cases[] = {
        {"a link to a document", link_to_document},
        {"another name of a document", second_name_of_document},
        {"a folder", folder_kind},
        {"a FIFO", fifo},
        {"a link to /dev/zero", link_to_zero},
    };
    const std::string lock = folder.file(kUserFolderLockName), document = folder.file("Library.gmr");
    const std::string words = "the user's library, 22 KB of it\n";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(lock);
        std::filesystem::remove_all(lock + ".bad");
        WriteText(document, words);
        switch (c.kind) {
        case link_to_document: ASSERT_EQ(symlink(document.c_str(), lock.c_str()), 0); break;
        case second_name_of_document: ASSERT_EQ(link(document.c_str(), lock.c_str()), 0); break;
        case folder_kind: ASSERT_EQ(mkdir(lock.c_str(), 0700), 0); break;
        case fifo: ASSERT_EQ(mkfifo(lock.c_str(), 0600), 0); break;
        case link_to_zero: ASSERT_EQ(symlink("/dev/zero", lock.c_str()), 0); break;
        }
        struct stat before;
        ASSERT_EQ(lstat(lock.c_str(), &before), 0);

        Editor owner;
        owner.user_folder = folder.file("");
        ::testing::internal::CaptureStderr();
        EXPECT_TRUE(LockUserFolder(owner));
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(ReadText(document), words) << "written through";
        struct stat kept, now;
        ASSERT_EQ(lstat((lock + ".bad").c_str(), &kept), 0) << "kept beside itself";
        EXPECT_EQ(kept.st_ino, before.st_ino);
        ASSERT_EQ(lstat(lock.c_str(), &now), 0);
        EXPECT_TRUE(S_ISREG(now.st_mode));
        EXPECT_EQ(now.st_nlink, 1u);
        EXPECT_EQ(ReadText(lock), std::to_string((long)getpid()) + "\n");
        EXPECT_NE(said.find("\"" + lock + "\""), std::string::npos) << said;

        Editor second;
        second.user_folder = folder.file("");
        EXPECT_FALSE(LockUserFolder(second)) << "the lock is held";
        EXPECT_TRUE(second.user_folder_shared);
        UnlockUserFolder(owner);
        owner.Cleanup();
        second.Cleanup();
    }
}

// The flag of an editor that has gone, when it is a FIFO or a link, is neither waited on nor
// read through: the owner does not take it over.
TEST_F(UserFolderLock, AFlagThatIsNoFileIsNeitherWaitedOnNorFollowed)
{
    const std::string flag = folder.file("recovery-" + std::to_string(kNoSuchProcess) + ".cfg");
    const std::string target = folder.file("elsewhere.cfg");
    WriteText(target, "autorecovery_file=/fx/elsewhere.gmr_r\n");
    for (const odd_files::Kind kind : {odd_files::Kind::fifo, odd_files::Kind::link_to_document}) {
        SCOPED_TRACE(odd_files::KindName(kind));
        std::filesystem::remove(flag);
        WriteText(folder.file(kConfigFileName), "try_autorecover=0\n");
        ASSERT_TRUE(odd_files::Make(kind, flag, target));
        Editor owner;
        {
            odd_files::FifoWatch watch({flag}, std::chrono::seconds(20));
            Prepare(owner);
            EXPECT_FALSE(watch.FoundWaiting()) << "the start waited on the FIFO";
        }
        EXPECT_FALSE(Wish(owner));
        EXPECT_EQ(std::string(gmr__get_setting_string(&owner.settings, "autorecovery_file")), "");
        UnlockUserFolder(owner);
        owner.Cleanup();
    }
}

} // namespace

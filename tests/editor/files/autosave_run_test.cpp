// Autosave in the real editor under the test display: frames keep coming while a slowed writer
// runs on the autosave thread and its failure shows as a "WARNING" notification on screen; an
// editor ended after a good autosave without its window being closed (as a killed process ends)
// recovers at the next start, and a close through the window forgets the wish.
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>
#include <fcntl.h>
#include <imgui.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "device_fixture.h"
#include "editor/files/autosave.h"
#include "editor/files/file_dialog.h"
#include "editor/files/file_jobs.h"
#include "editor/files/folders.h"
#include "editor/files/recovery.h"
#include "editor/shell/editor.h"
#include "editor/shell/popups.h"
#include "editor/shell/window_callbacks.h"
#include "editor/ui/imgui_adapter.h"
#include "editor/ui/notifications.h"

namespace {

using gmr_editor::editor;

// Holds the autosave thread until the test lets it go, waits for the editor's own writer, then
// fails.
struct SlowFailingWriter {
    static inline std::atomic<bool> hold{true};
    static inline std::atomic<int> entered{0};
    static int32_t Write(gmr_editor::Editor &editor, gmr_editor::AutosaveSnapshot *snapshot)
    {
        ++entered;
        while (hold.load()) std::this_thread::yield();
        editor.AutosaveJob(snapshot);
        return gmr_editor::file_job_result_failed;
    }
};

bool Exists(const std::string &path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0;
}

void WriteFile(const std::string &path, const std::string &text)
{
    FILE *file = fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    fwrite(text.data(), 1, text.size(), file);
    fclose(file);
}

class AutosaveRunTest : public ::testing::Test, public kiln_test::DeviceFixture
{
protected:
    gmr_editor::AutosaveStages saved = gmr_editor::autosave_stages;

    void SetUp() override
    {
        ASSERT_TRUE(Begin("gmr_autosave_run"));
        gmr_editor::notification_clock = {[](void *user) { return ((DeviceFixture *)user)->clock_us_ / 1000; },
                                          (DeviceFixture *)this};
        SlowFailingWriter::hold = true;
        SlowFailingWriter::entered = 0;
    }
    void TearDown() override
    {
        SlowFailingWriter::hold = false; // a failed check must not leave the shut-down waiting
        StopEditor();
        gmr_editor::autosave_stages = saved;
        gmr_editor::notification_clock = {};
        End();
    }

    // The copy falls due on the next frame.
    static void AutosaveDue()
    {
        editor.autosave_timer = (uint32_t)gmr_Milliseconds() - gmr_editor::kAutosaveIntervalMs - 1;
    }
    static void WaitForWriter()
    {
        while (!editor.autosave_done.load()) std::this_thread::yield();
    }
    std::string Config() { return kiln_test::ReadText(editor.config_path); }

    // An autosave of the open library, now, to its end.
    void Autosave()
    {
        editor.MarkLibraryModified(); // an unchanged library is not copied
        AutosaveDue();
        EditorFrames(1);
        ASSERT_TRUE(editor.autosave_thread.joinable())
            << "busy " << (int)editor.job_busy.load() << " running " << (int)editor.autosave_running << " writable "
            << (int)editor.recovery_folder_writable << " modified " << (int)editor.current_library->modified << " job "
            << (int)editor.file_job.state.load() << " since " << (uint32_t)gmr_Milliseconds() - editor.autosave_timer
            << " entries " << editor.current_library->effects.size() << " error " << editor.error_message;
        WaitForWriter();
        EditorFrames(1);
    }

    // The example library copied into the test's folder as `name` with `mode`, opened as the user
    // opens a library, and autosaved once: its recovery file's path. The editor is then ended as a
    // killed process ends.
    std::string RecoveryOfOpenedCopy(const char *name, mode_t mode)
    {
        const std::string library = folder_ + "/" + name;
        EXPECT_TRUE(std::filesystem::copy_file("Effects.gmr", library, std::filesystem::copy_options::overwrite_existing));
        EXPECT_EQ(chmod(library.c_str(), mode), 0);
        editor.action_latch = false;
        EXPECT_TRUE(editor.PostFileJob(gmr_editor::file_job_load_library, library.c_str(), gmr_editor::kLoadingLibraryMessage));
        EXPECT_TRUE(EditorFramesUntilFileJobsDone());
        Autosave();
        return editor.recovery_file_path.c_str();
    }

    static void SetModifiedTime(const std::string &path, time_t seconds)
    {
        const timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
    static std::string LocalTime(time_t seconds)
    {
        struct tm local;
        char text[64];
        localtime_r(&seconds, &local);
        strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &local);
        return text;
    }
    static bool Notified(const char *title)
    {
        for (const gmr_editor::Notification &n : editor.notifications)
            if (strcmp(n.title.c_str(), title) == 0) return true;
        return false;
    }
    static bool PopupOpen(const char *name)
    {
        const ImGuiWindow *window = ImGui::FindWindowByName(name);
        return window && window->Active;
    }

    // A copy of the example library autosaved with unsaved changes, then replaced by another
    // library opened or by a new one, the question answered No, the editor killed and started.
    void ReplaceAfterNo(bool open_another)
    {
        ASSERT_TRUE(StartEditor());
        ASSERT_TRUE(EditorFramesUntilFileJobsDone());
        const std::string other = folder_ + "/Other.gmr";
        ASSERT_TRUE(std::filesystem::copy_file("Effects.gmr", other, std::filesystem::copy_options::overwrite_existing));
        const std::string thrown = RecoveryOfOpenedCopy("Thrown.gmr", 0644);
        ASSERT_TRUE(Exists(thrown));
        editor.current_library->effects[0]->name.set("thrown away");
        editor.MarkLibraryModified();
        editor.action_latch = false;
        if (open_another) {
            editor.PostConfirm(gmr_editor::pending_action_open_path, gmr_editor::kConfirmOpen);
            editor.file_job.path = other;
        } else {
            ASSERT_TRUE(editor.RequestNewLibrary());
        }
        EditorFrames(2);
        ASSERT_TRUE(PopupOpen(gmr_editor::kConfirmPopupName));
        ASSERT_TRUE(ClickItem(gmr_editor::kConfirmNoButton, 2));
        ASSERT_TRUE(EditorFramesUntilFileJobsDone());
        EditorFrames(2);
        if (open_another) {
            EXPECT_EQ(std::string(editor.current_library->file_path.data), other);
        } else {
            EXPECT_EQ(editor.current_library->has_file, 0);
        }
        EXPECT_EQ(Config().find("try_autorecover=1"), std::string::npos) << "the wish is dropped at once";
        StopEditor(); // killed

        ASSERT_TRUE(StartEditor());
        EXPECT_NE(editor.file_job.kind, gmr_editor::file_job_load_recovery);
        ASSERT_TRUE(EditorFramesUntilFileJobsDone());
        ASSERT_NE(editor.current_library, nullptr);
        EXPECT_EQ(editor.current_library->modified, 0);
        if (editor.current_library->effects.size() > 0) {
            EXPECT_STRNE(editor.current_library->effects[0]->name.data, "thrown away");
        }
        if (open_another) {
            EXPECT_EQ(std::string(editor.current_library->file_path.data), other) << "the replacement opens";
        }
        EXPECT_TRUE(Exists(thrown)) << "the old recovery file itself is left alone";
        StopEditor();
    }

    // A copy of the example library recovered after a kill, then saved by Save or by "Yes" to the
    // close question, and started again.
    void SaveRecoveredLibrary(bool by_close)
    {
        const std::string name = by_close ? "ClosedWithYes.gmr" : "Saved.gmr";
        const std::string library = folder_ + "/" + name;
        ASSERT_TRUE(StartEditor());
        ASSERT_TRUE(EditorFramesUntilFileJobsDone());
        const std::string recovery = RecoveryOfOpenedCopy(name.c_str(), 0640);
        const std::string saved_bytes = kiln_test::ReadText(library);
        // The work of the last two minutes, copied by an autosave, then the editor killed.
        editor.current_library->effects[0]->name.set("recovered work");
        Autosave();
        const std::string recovery_bytes = kiln_test::ReadText(recovery);
        StopEditor();

        ASSERT_TRUE(StartEditor());
        ASSERT_EQ(editor.file_job.kind, gmr_editor::file_job_load_recovery);
        ASSERT_TRUE(EditorFramesUntilFileJobsDone());
        EditorFrames(2);
        ASSERT_EQ(std::string(editor.current_library->file_path.data), library) << "the path is the library's";
        EXPECT_STREQ(editor.library_tab_title.c_str(), (name + "###effect_library_tab").c_str());
        ASSERT_STREQ(editor.current_library->effects[0]->name.data, "recovered work");
        EXPECT_EQ(kiln_test::ReadText(library), saved_bytes) << "nothing written before the user saves";

        GLFWwindow *window = kiln_GetContextWindow(editor.render_context);
        if (by_close) {
            gmr_editor::WindowCloseCallback(window);
            EditorFrames(2);
            ASSERT_TRUE(PopupOpen(gmr_editor::kConfirmPopupName));
            ASSERT_TRUE(ClickItem(gmr_editor::kConfirmYesButton, 2));
            ASSERT_TRUE(EditorFramesUntilFileJobsDone());
            EditorFrames(2);
            EXPECT_TRUE(glfwWindowShouldClose(window)) << "saved, then closed";
        } else {
            editor.action_latch = false;
            editor.RequestSaveLibrary();
            EXPECT_EQ(editor.file_job.kind, gmr_editor::file_job_save_library) << "Save, not Save As";
            ASSERT_TRUE(EditorFramesUntilFileJobsDone());
            EXPECT_EQ(editor.file_job.last_result, gmr_editor::file_job_result_done);
            EXPECT_EQ(editor.current_library->modified, 0);
            EXPECT_NE(Config().find("try_autorecover=0\n"), std::string::npos) << "the wish goes once it is saved";
        }
        EXPECT_NE(kiln_test::ReadText(library), saved_bytes) << "the library itself was written";
        EXPECT_EQ(kiln_test::ReadText(recovery), recovery_bytes) << "the recovery file is left as it was";
        struct stat status;
        ASSERT_EQ(stat(library.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0640u) << "the library keeps its bits";
        StopEditor(); // killed again, or closed by the answer

        ASSERT_TRUE(StartEditor());
        EXPECT_EQ(editor.file_job.kind, gmr_editor::file_job_load_library);
        EXPECT_EQ(editor.file_job.path, library);
        ASSERT_TRUE(EditorFramesUntilFileJobsDone());
        EXPECT_STREQ(editor.current_library->effects[0]->name.data, "recovered work");
        EXPECT_EQ(editor.current_library->modified, 0);
        StopEditor();
    }

    enum Change { saved_by_a_killed_save, replaced };
    struct StartChoice {
        const char *name;
        bool library_changed;
        Change change;
        // The times set afterwards, in seconds from the library's: a library left as it was keeps
        // its own time (a time set on it is a change too).
        int library_seconds, recovery_seconds;
    };

    // A copy of the example library opened and autosaved, the editor killed, the library changed
    // or not and the two files' times set as `c` says; then the start's choice checked.
    void CheckStartChoice(const StartChoice &c)
    {
        SCOPED_TRACE(c.name);
        const std::string library = folder_ + "/" + c.name;
        const std::string recovery = RecoveryOfOpenedCopy(c.name, 0644);
        ASSERT_EQ(recovery, library + "_r");
        if (c.library_changed && c.change == saved_by_a_killed_save) {
            // Saved, and the editor ended while the save's writer still ran: the writer finishes
            // the file, and the editor never learns that it saved.
            editor.current_library->effects[0]->name.set("saved");
            editor.action_latch = false;
            editor.RequestSaveLibrary();
            EditorFrames(1);
            ASSERT_TRUE(editor.file_job.thread.joinable()) << "the save is under way";
        }
        StopEditor();
        if (c.library_changed && c.change == replaced) {
            // A save's end: a finished temporary moved over the library.
            ASSERT_TRUE(std::filesystem::copy_file(recovery, library + ".saving"));
            std::filesystem::rename(library + ".saving", library);
        }
        struct stat status;
        ASSERT_EQ(stat(library.c_str(), &status), 0);
        const time_t base = status.st_mtim.tv_sec;
        if (c.library_changed) SetModifiedTime(library, base + c.library_seconds);
        SetModifiedTime(recovery, base + c.recovery_seconds);
        const std::string recovery_bytes = kiln_test::ReadText(recovery);

        ASSERT_TRUE(StartEditor());
        ASSERT_TRUE(EditorFramesUntilFileJobsDone());
        EditorFrames(3);
        ASSERT_NE(editor.current_library, nullptr);
        EXPECT_EQ(std::string(editor.current_library->file_path.data), library);
        if (!c.library_changed) {
            EXPECT_EQ(editor.file_job.last_kind, gmr_editor::file_job_load_recovery) << "the recovery file is loaded";
            EXPECT_EQ(editor.current_library->modified, 1);
            EXPECT_FALSE(PopupOpen(gmr_editor::kNewerLibraryPopupName));
            return;
        }
        EXPECT_EQ(editor.file_job.last_kind, gmr_editor::file_job_load_library) << "the saved library is open";
        EXPECT_EQ(editor.current_library->modified, 0);
        if (c.change == saved_by_a_killed_save) {
            EXPECT_STREQ(editor.current_library->effects[0]->name.data, "saved");
        }
        EXPECT_FALSE(Notified(gmr_editor::kRecoveredTitle)) << "nothing says the older copy was reloaded";
        EXPECT_EQ(kiln_test::ReadText(recovery), recovery_bytes) << "the recovery file is kept as it was";
        ASSERT_TRUE(PopupOpen(gmr_editor::kNewerLibraryPopupName));
        const std::string &text = editor.newer_library.text;
        // '"', not "\"": "\"" + std::string(...) makes GCC 12 warn of an overflow that cannot be.
        for (const std::string &part :
             {'"' + std::string(c.name) + "\" was saved at " + LocalTime(base + c.library_seconds),
              '"' + std::string(c.name) + "_r\" was written at " + LocalTime(base + c.recovery_seconds),
              "Library: " + library, "Recovery file: " + recovery})
            EXPECT_NE(text.find(part), std::string::npos) << part << " in " << text;

        ASSERT_TRUE(ClickItem(gmr_editor::kOpenRecoveryButton, 2));
        ASSERT_TRUE(EditorFramesUntilFileJobsDone());
        EditorFrames(3);
        EXPECT_FALSE(PopupOpen(gmr_editor::kNewerLibraryPopupName));
        EXPECT_EQ(editor.file_job.last_kind, gmr_editor::file_job_load_recovery) << "the recovery file on request";
        EXPECT_EQ(std::string(editor.current_library->file_path.data), library) << "still the library it recovers";
        EXPECT_EQ(editor.current_library->modified, 1);
    }
};

TEST_F(AutosaveRunTest, FramesGoOnWhileTheAutosaveWritesAndItsFailureWarnsOnScreen)
{
    ASSERT_TRUE(StartEditor());
    glfwSetWindowSize(kiln_GetContextWindow(editor.render_context), 1240, 680);
    ASSERT_TRUE(EditorFramesUntilFileJobsDone()); // the start-up load
    EditorFrames(6);
    ASSERT_TRUE(editor.current_library && editor.current_library->effects.size() > 0) << "the example library is open";
    editor.SetRecoveryFilePath((folder_ + "/Effects.gmr").c_str());
    ASSERT_EQ(editor.recovery_folder_writable, 1);
    gmr_editor::autosave_stages.write = SlowFailingWriter::Write;
    const std::string before = CaptureEditorWindow("before.xwd");

    editor.MarkLibraryModified(); // an unchanged library is not copied
    AutosaveDue();
    EditorFrames(1);
    ASSERT_TRUE(editor.autosave_thread.joinable());
    EXPECT_EQ(editor.autosave_running, 1);
    while (SlowFailingWriter::entered.load() == 0) std::this_thread::yield();

    const int passes = ImGui::GetFrameCount();
    const uint32_t begun = editor.render_context->frame_counter;
    EditorFrames(30);
    EXPECT_EQ(ImGui::GetFrameCount() - passes, 30) << "one interface pass per frame while the writer runs";
    EXPECT_EQ(editor.render_context->frame_counter - begun, 30u) << "and every frame is drawn and presented";
    EXPECT_TRUE(editor.autosave_thread.joinable()) << "the writer is still held";
    EXPECT_EQ(editor.notifications.size(), 0u);

    SlowFailingWriter::hold = false;
    WaitForWriter();
    EditorFrames(1);
    EXPECT_FALSE(editor.autosave_thread.joinable());
    EXPECT_EQ(editor.autosave_running, 0);
    ASSERT_EQ(editor.notifications.size(), 1u);
    const uint32_t id = editor.notifications[0].id;
    EXPECT_STREQ(editor.notifications[0].title.c_str(), "WARNING");
    EXPECT_STREQ(editor.notifications[0].body.data, gmr_editor::kRecoveryNotSavedText);
    EXPECT_EQ(Config().find("try_autorecover=1"), std::string::npos) << "a failed copy is not recorded";

    // Risen into view, its pixels are not those of the frame before it.
    EditorFrames(80);
    ImGuiWindow *window = ImGui::FindWindowByName((std::string(gmr_editor::kNotificationWindowPrefix) + std::to_string(id)).c_str());
    ASSERT_NE(window, nullptr);
    EXPECT_LT(window->Pos.y + window->Size.y, ImGui::GetIO().DisplaySize.y) << "in view";
    const std::string after = CaptureEditorWindow("after.xwd");
    EXPECT_EQ(ImGuiWindowAppeared(window->Name, before, after), "");
}

TEST_F(AutosaveRunTest, AnEditorEndedAfterAnAutosaveRecoversAndAWindowCloseForgets)
{
    ASSERT_TRUE(StartEditor());
    ASSERT_TRUE(EditorFramesUntilFileJobsDone()); // the start-up load
    ASSERT_TRUE(editor.current_library && editor.current_library->effects.size() > 0) << "the example library is open";
    const uint32_t top_level = editor.current_library->effects.size();
    const std::string recovery = folder_ + "/Effects.gmr_r";
    editor.SetRecoveryFilePath((folder_ + "/Effects.gmr").c_str());
    Autosave();
    EXPECT_EQ(editor.notifications.size(), 0u);
    EXPECT_TRUE(Exists(recovery));
    EXPECT_NE(Config().find("try_autorecover=1\n"), std::string::npos);
    EXPECT_NE(Config().find("autorecovery_file=" + recovery + "\n"), std::string::npos);

    // Ended without the window being closed: the files are as a killed process leaves them.
    StopEditor();
    ASSERT_TRUE(StartEditor());
    EXPECT_EQ(editor.file_job.kind, gmr_editor::file_job_load_recovery);
    EXPECT_EQ(editor.file_job.message, "Trying to recover last open file...");
    EXPECT_EQ(editor.file_job.path, recovery);
    ASSERT_TRUE(EditorFramesUntilFileJobsDone());
    ASSERT_NE(editor.current_library, nullptr);
    EXPECT_EQ(editor.current_library->effects.size(), top_level) << "the recovered copy is open";
    EXPECT_STREQ(editor.recovery_file_path.c_str(), recovery.c_str()) << "later copies go to the same file";
    if (editor.file_job.completed > 0) {
        // The background file jobs report the recovery; the stand-in load counts no jobs and
        // says nothing.
        EXPECT_EQ(editor.file_job.last_kind, gmr_editor::file_job_load_recovery);
        EXPECT_EQ(editor.file_job.last_result, gmr_editor::file_job_result_done);
        bool told = false;
        for (const gmr_editor::Notification &n : editor.notifications)
            told = told || strcmp(n.title.c_str(), "Recovery file has been loaded") == 0;
        EXPECT_TRUE(told);
    }
    EXPECT_NE(Config().find("try_autorecover=1\n"), std::string::npos) << "the wish holds until a clean close";

    // Closed through the window: the next start loads the last library instead.
    glfwSetWindowShouldClose(kiln_GetContextWindow(editor.render_context), GLFW_TRUE);
    StopEditor();
    ASSERT_TRUE(StartEditor());
    EXPECT_NE(Config().find("try_autorecover=0\n"), std::string::npos);
    EXPECT_NE(editor.file_job.kind, gmr_editor::file_job_load_recovery);
}

// A recovery file that cannot be read never leaves the user with less than the saved library: the
// start after a kill opens the library the copy belonged to, keeps the damaged copy beside itself
// as it was, and names both files in its error.
TEST_F(AutosaveRunTest, ARecoveryFileThatCannotBeReadOpensItsLibraryAndIsKeptAside)
{
    ASSERT_TRUE(StartEditor());
    ASSERT_TRUE(EditorFramesUntilFileJobsDone());
    ASSERT_TRUE(editor.current_library && editor.current_library->effects.size() > 0);
    const uint32_t top_level = editor.current_library->effects.size();
    const std::string opened = editor.current_library->file_path.data;
    const std::string library = folder_ + "/Effects.gmr", recovery = folder_ + "/Effects.gmr_r";
    editor.SetRecoveryFilePath(library.c_str());
    Autosave();
    ASSERT_TRUE(Exists(recovery));

    // Ended as a killed process ends, its copy cut short (a disk that filled, a copy interrupted).
    StopEditor();
    ASSERT_EQ(truncate(recovery.c_str(), 100), 0);
    const std::string cut = kiln_test::ReadText(recovery);
    ASSERT_TRUE(StartEditor());
    EXPECT_EQ(editor.file_job.kind, gmr_editor::file_job_load_recovery);
    ASSERT_TRUE(EditorFramesUntilFileJobsDone());
    ASSERT_GT(editor.file_job.completed, 1u) << "the recovery, then the library";
    ASSERT_NE(editor.current_library, nullptr);
    EXPECT_EQ(editor.current_library->effects.size(), top_level) << "the saved library is open";
    EXPECT_EQ(std::string(editor.current_library->file_path.data), opened);
    EXPECT_FALSE(Exists(recovery));
    EXPECT_EQ(kiln_test::ReadText(recovery + ".bad"), cut) << "kept as it was";
    EXPECT_NE(editor.error_message.find("\"Effects.gmr_r\""), std::string::npos) << editor.error_message;
    EXPECT_NE(editor.error_message.find("\"Effects.gmr_r.bad\""), std::string::npos) << editor.error_message;
    EXPECT_NE(editor.error_message.find("\"Effects.gmr\", is being opened"), std::string::npos) << editor.error_message;
}

// Which of a library and its recovery file a start opens rests on what happened to the library
// file since the autosave, never on the two files' times: a library saved after the autosave (its
// writer finished once the editor was killed) opens, with a popup that names both files and offers
// the recovery instead, even when the file system gave both the same time or the clock was set
// back; a library left as it was gives way to its recovery file whatever the times say.
TEST_F(AutosaveRunTest, AStartOpensTheLibraryWhenItChangedSinceTheAutosaveWhateverTheClocks)
{
    const StartChoice cases[] = {
        {"SavedLater.gmr", true, replaced, 120, 0},
        {"SavedInTheSameSecond.gmr", true, saved_by_a_killed_save, 0, 0},
        {"SavedAfterTheClockWentBack.gmr", true, replaced, 0, 120},
    };
    ASSERT_TRUE(StartEditor());
    ASSERT_TRUE(EditorFramesUntilFileJobsDone());
    for (const StartChoice &c : cases) CheckStartChoice(c);
}

TEST_F(AutosaveRunTest, AStartOpensTheRecoveryFileWhenTheLibraryIsAsItWasWhateverTheClocks)
{
    const StartChoice cases[] = {
        {"AutosavedLater.gmr", false, replaced, 0, 120},
        {"AutosavedAfterTheClockWentBack.gmr", false, replaced, 0, -120},
    };
    ASSERT_TRUE(StartEditor());
    ASSERT_TRUE(EditorFramesUntilFileJobsDone());
    for (const StartChoice &c : cases) CheckStartChoice(c);
}

// Settings written before the library was recorded with its recovery file (no
// "autorecovery_library" key) leave the clocks to decide, as they did: a recovery file older than
// its library is not loaded over it, the library opens and the popup offers the copy; a newer one
// is loaded.
TEST_F(AutosaveRunTest, WithoutARecordedLibraryAnOlderCopyIsNotLoadedOverIt)
{
    struct Case {
        const char *name;
        int library_seconds; // from the recovery file's time
        bool library_opens;
    };
    const Case cases[] = {
        {"SavedAfterTheCopy.gmr", 120, true},
        {"SavedBeforeTheCopy.gmr", -120, false},
    };
    ASSERT_TRUE(StartEditor());
    ASSERT_TRUE(EditorFramesUntilFileJobsDone());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string library = folder_ + "/" + c.name;
        const std::string recovery = RecoveryOfOpenedCopy(c.name, 0644);
        const std::string config = editor.config_path;
        StopEditor();
        // The settings as an editor of an earlier version wrote them.
        std::string text = kiln_test::ReadText(config), kept;
        for (size_t at = 0; at < text.size();) {
            size_t end = text.find('\n', at);
            end = end == std::string::npos ? text.size() : end + 1;
            const std::string line = text.substr(at, end - at);
            if (line.rfind(gmr_editor::kRecoveryLibraryKey, 0) != 0) kept += line;
            at = end;
        }
        ASSERT_NE(kept, text);
        WriteFile(config, kept);
        const time_t now = time(nullptr);
        SetModifiedTime(recovery, now - 600);
        SetModifiedTime(library, now - 600 + c.library_seconds);

        ASSERT_TRUE(StartEditor());
        EXPECT_EQ(editor.file_job.kind, c.library_opens ? gmr_editor::file_job_load_library : gmr_editor::file_job_load_recovery);
        ASSERT_TRUE(EditorFramesUntilFileJobsDone());
        EditorFrames(3);
        EXPECT_EQ(std::string(editor.current_library->file_path.data), library);
        EXPECT_EQ(editor.current_library->modified, c.library_opens ? 0 : 1);
        EXPECT_EQ(PopupOpen(gmr_editor::kNewerLibraryPopupName), c.library_opens) << "the copy is offered";
        if (c.library_opens) {
            ASSERT_TRUE(ClickItem(gmr_editor::kOpenRecoveryButton, 2));
            ASSERT_TRUE(EditorFramesUntilFileJobsDone());
        }
    }
}

// A recovered library is the library it recovers, not its recovery file: it shows that library's
// name and is marked unsaved, closing asks about it, and it is offered again at every start until
// it is saved or the user answers No.
TEST_F(AutosaveRunTest, ARecoveredLibraryIsUnsavedUntilTheCloseQuestionIsAnswered)
{
    ASSERT_TRUE(StartEditor());
    ASSERT_TRUE(EditorFramesUntilFileJobsDone());
    const std::string library = folder_ + "/Recovered.gmr";
    const std::string recovery = RecoveryOfOpenedCopy("Recovered.gmr", 0644);
    StopEditor();

    for (const char *answer : {"killed", gmr_editor::kConfirmCancelButton, gmr_editor::kConfirmNoButton}) {
        SCOPED_TRACE(answer);
        ASSERT_TRUE(StartEditor());
        ASSERT_EQ(editor.file_job.kind, gmr_editor::file_job_load_recovery) << "the recovery is offered again";
        ASSERT_EQ(editor.file_job.path, recovery);
        ASSERT_TRUE(EditorFramesUntilFileJobsDone());
        EditorFrames(2);
        ASSERT_EQ(std::string(editor.current_library->file_path.data), library);
        EXPECT_EQ(editor.current_library->modified, 1);
        EXPECT_STREQ(editor.library_tab_title.c_str(), "Recovered.gmr###effect_library_tab");
        const ImGuiWindow *panel = ImGui::FindWindowByName("###effect_library_tab");
        ASSERT_NE(panel, nullptr);
        EXPECT_TRUE(panel->Flags & ImGuiWindowFlags_UnsavedDocument) << "the tab shows the unsaved mark";
        if (strcmp(answer, "killed") == 0) {
            StopEditor();
            continue;
        }
        GLFWwindow *window = kiln_GetContextWindow(editor.render_context);
        gmr_editor::WindowCloseCallback(window);
        EditorFrames(2);
        EXPECT_FALSE(glfwWindowShouldClose(window)) << "closing asks first";
        ASSERT_TRUE(PopupOpen(gmr_editor::kConfirmPopupName));
        ASSERT_TRUE(ClickItem(answer, 2));
        const bool closes = answer == std::string(gmr_editor::kConfirmNoButton);
        EXPECT_EQ(glfwWindowShouldClose(window) != 0, closes);
        const std::string config = editor.config_path;
        StopEditor();
        EXPECT_NE(kiln_test::ReadText(config).find(closes ? "try_autorecover=0\n" : "try_autorecover=1\n"), std::string::npos);
    }
    ASSERT_TRUE(StartEditor());
    EXPECT_NE(editor.file_job.kind, gmr_editor::file_job_load_recovery) << "No forgets the recovery";
}

// Saving a recovered library, by Save or by "Yes" to the close question, writes the library it
// recovers (through a finished temporary, the recovery file left as it was) and forgets the
// recovery: the next start opens the library with the recovered work in it.
TEST_F(AutosaveRunTest, SavingARecoveredLibraryWritesTheLibraryItRecovers) { SaveRecoveredLibrary(false); }
TEST_F(AutosaveRunTest, YesToTheCloseQuestionWritesTheLibraryARecoveryRecovers) { SaveRecoveredLibrary(true); }

// The recovery of a library never saved has no library to write: Save asks for a name, and not in
// the editor's user folder, where its recovery file lies.
TEST_F(AutosaveRunTest, ARecoveredLibraryNeverSavedAsksForAName)
{
    ASSERT_TRUE(StartEditor());
    ASSERT_TRUE(EditorFramesUntilFileJobsDone());
    editor.action_latch = false;
    editor.current_library->modified = 0;
    editor.NewLibrary();
    gmr_AddEffectToLibrary(editor.current_library, gmr_CreateEffectDescriptor(gmr_descriptor_effect));
    Autosave();
    StopEditor();

    ASSERT_TRUE(StartEditor());
    ASSERT_EQ(editor.file_job.kind, gmr_editor::file_job_load_recovery);
    ASSERT_TRUE(EditorFramesUntilFileJobsDone());
    EditorFrames(2);
    EXPECT_EQ(editor.current_library->effects.size(), 1u);
    EXPECT_EQ(editor.current_library->has_file, 0);
    EXPECT_STREQ(editor.library_tab_title.c_str(), "Unsaved Effect Library###effect_library_tab");
    const std::string named = folder_ + "/Named.gmr";
    std::vector<std::string> asked;
    std::string suggested;
    gmr_editor::file_dialog_test_hook = [&](const gmr_editor::FileDialogRequest &request) -> std::optional<std::string> {
        asked.push_back(request.title);
        suggested = request.default_path;
        return named;
    };
    editor.action_latch = false;
    editor.RequestSaveLibrary();
    EXPECT_EQ(editor.file_job.kind, gmr_editor::file_job_save_library_as);
    ASSERT_TRUE(EditorFramesUntilFileJobsDone());
    gmr_editor::file_dialog_test_hook = nullptr;
    EXPECT_EQ(asked, std::vector<std::string>{gmr_editor::kSaveDialogTitle}) << "a name is asked for";
    EXPECT_NE(suggested.rfind(editor.user_folder, 0), 0u) << suggested;
    EXPECT_EQ(gmr_editor::FileNameFromPath(suggested.c_str()).c_str(), std::string(gmr_editor::kUntitledFileName));
    EXPECT_TRUE(Exists(named));
    EXPECT_EQ(std::string(editor.current_library->file_path.data), named);
    EXPECT_NE(Config().find("try_autorecover=0\n"), std::string::npos);
}

// Work the user threw away stays away: a library opened or created in place of the open one, its
// unsaved changes refused with No, drops the old library's recovery. A start after a kill opens
// the replacement's way, never the old recovery file.
TEST_F(AutosaveRunTest, ALibraryOpenedAfterNoDropsTheOldRecovery) { ReplaceAfterNo(true); }
TEST_F(AutosaveRunTest, ANewLibraryAfterNoDropsTheOldRecovery) { ReplaceAfterNo(false); }

// A recovery file belongs to its own library only: Fire.2.gmr's copy "Fire.2.gmr_r" is not the
// copy of Fire.gmr, while "Fire.<pid>.gmr_r" is, when the editor that wrote it shared the user
// folder under that process number and has gone.
TEST_F(AutosaveRunTest, ARecoveryFileBelongsToItsOwnLibrary)
{
    // A process number no process has any more.
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    ASSERT_GT(gone, 0);
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
    struct Case {
        const char *name;
        std::string recovery_name;
        bool through_flag; // recorded by the gone editor's own recovery flag
        bool recovers_fire;
    };
    const Case cases[] = {
        {"another library's recovery file", "Fire.2.gmr_r", false, false},
        {"a gone editor's copy of Fire.gmr", "Fire." + std::to_string((long)gone) + ".gmr_r", true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(StartEditor());
        ASSERT_TRUE(EditorFramesUntilFileJobsDone());
        const std::string fire = folder_ + "/Fire.gmr", recovery = folder_ + "/" + c.recovery_name;
        ASSERT_TRUE(std::filesystem::copy_file("Effects.gmr", fire, std::filesystem::copy_options::overwrite_existing));
        ASSERT_TRUE(std::filesystem::copy_file("Effects.gmr", recovery, std::filesystem::copy_options::overwrite_existing));
        // Fire.gmr was opened last, and the recovery was recorded without its library, as an editor
        // of an earlier version records it. Fire.gmr is the newer of the two when the recovery
        // file is another library's: it is still not offered in its place.
        gmr_SetDataEntryString(&editor.settings, "load_last_file_path", fire.c_str());
        if (c.through_flag) {
            const std::string flag = editor.user_folder + "recovery-" + std::to_string((long)gone) + ".cfg";
            FILE *file = fopen(flag.c_str(), "wb");
            ASSERT_NE(file, nullptr);
            fprintf(file, "autorecovery_file=%s\n", recovery.c_str());
            fclose(file);
            gmr_SetDataEntryBool(&editor.settings, "try_autorecover", false);
        } else {
            gmr_SetDataEntryBool(&editor.settings, "try_autorecover", true);
            gmr_SetDataEntryString(&editor.settings, "autorecovery_file", recovery.c_str());
        }
        ASSERT_TRUE(gmr_SaveSettingsFile(&editor.settings, editor.config_path.c_str()));
        StopEditor();
        const time_t now = time(nullptr);
        SetModifiedTime(recovery, c.recovers_fire ? now - 60 : now - 600);
        SetModifiedTime(fire, c.recovers_fire ? now - 600 : now - 60);

        ASSERT_TRUE(StartEditor());
        EXPECT_EQ(editor.file_job.kind, gmr_editor::file_job_load_recovery) << "the recovery file is loaded";
        EXPECT_EQ(editor.file_job.path, recovery);
        ASSERT_TRUE(EditorFramesUntilFileJobsDone());
        EditorFrames(2);
        EXPECT_FALSE(PopupOpen(gmr_editor::kNewerLibraryPopupName)) << "Fire.gmr is not offered in its place";
        EXPECT_EQ(std::string(editor.current_library->file_path.data), c.recovers_fire ? fire : "")
            << "saved as the library it recovers, or under a name asked for";
        StopEditor();
    }
}

// A recovery load that never ended is set aside only when it crashed: the run left a crash report,
// or the same file's load never ended twice in a row. A load ended otherwise (a power cut, a kill,
// a log-out) is tried once more. The start that sets the file aside keeps it under a new name
// beside itself, says so naming both files and the file as it now is with its folder, and opens
// the library as it was last saved.
TEST_F(AutosaveRunTest, ARecoveryThatNeverEndedIsSetAsideAfterACrashOrASecondTime)
{
    struct Case {
        const char *name;
        bool crash_report; // the run that loaded it left one
        int unfinished_loads;
        std::vector<std::string> what_happened; // as the notice says it
    };
    const Case cases[] = {
        {"Crashing.gmr", true, 1,
         {"The editor crashed while it was loading the recovery file \"Crashing.gmr_r\" and saved a crash report",
          "so it was not loaded again this time"}},
        {"Killed.gmr", false, 2,
         {"The editor stopped twice while it was loading the recovery file \"Killed.gmr_r\"",
          "it was loaded again once after the first stop, so it was not loaded again this time"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(StartEditor());
        ASSERT_TRUE(EditorFramesUntilFileJobsDone());
        const std::string library = folder_ + "/" + c.name;
        const std::string recovery = RecoveryOfOpenedCopy(c.name, 0644);
        const std::string bytes = kiln_test::ReadText(recovery);
        // A copy set aside before keeps its name.
        const std::string older = recovery + ".bad";
        FILE *file = fopen(older.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        fputs("an older copy", file);
        fclose(file);
        StopEditor();

        for (int load = 1; load <= c.unfinished_loads; ++load) {
            // The start's recovery load begins, and the editor ends before it has ended.
            ASSERT_TRUE(StartEditor());
            ASSERT_EQ(editor.file_job.kind, gmr_editor::file_job_load_recovery) << "load " << load;
            ASSERT_EQ(editor.file_job.path, recovery);
            EXPECT_FALSE(Notified(gmr_editor::kRecoverySetAsideTitle));
            EditorFrames(1);
            ASSERT_TRUE(editor.file_job.thread.joinable()) << "the load is under way";
            const std::string crashes = editor.user_folder + "crashes";
            StopEditor();
            if (c.crash_report) {
                std::filesystem::create_directories(crashes);
                WriteFile(crashes + "/GmrEditor_" + std::to_string(load) + ".dmp", "a dump");
            }
        }

        ASSERT_TRUE(StartEditor());
        EXPECT_EQ(editor.file_job.kind, gmr_editor::file_job_load_library) << "the library, not its recovery file";
        EXPECT_EQ(editor.file_job.path, library);
        ASSERT_TRUE(EditorFramesUntilFileJobsDone());
        EXPECT_EQ(std::string(editor.current_library->file_path.data), library);
        EXPECT_EQ(editor.current_library->modified, 0);
        EXPECT_FALSE(Exists(recovery));
        EXPECT_EQ(kiln_test::ReadText(older), "an older copy") << "nothing set aside before is replaced";
        EXPECT_EQ(kiln_test::ReadText(recovery + ".bad.2"), bytes) << "kept byte for byte";
        const gmr_editor::Notification *notice = nullptr;
        for (const gmr_editor::Notification &n : editor.notifications)
            if (strcmp(n.title.c_str(), gmr_editor::kRecoverySetAsideTitle) == 0) notice = &n;
        ASSERT_NE(notice, nullptr) << "the start says so";
        const std::string body = notice->body.data ? notice->body.data : "";
        const std::string name = c.name;
        for (const std::string &part : {"\"" + name + "_r\"", "\"" + name + "_r.bad.2\"",
                                        "\"" + name + "\", is being opened", "File: " + recovery + ".bad.2"})
            EXPECT_NE(body.find(part), std::string::npos) << part << " in " << body;
        for (const std::string &part : c.what_happened)
            EXPECT_NE(body.find(part), std::string::npos) << part << " in " << body;
        EXPECT_TRUE(notice->show_open_set_aside) << "it offers to open the file";
        EXPECT_NE(Config().find("try_autorecover=0\n"), std::string::npos);
        StopEditor();

        ASSERT_TRUE(StartEditor());
        EXPECT_NE(editor.file_job.kind, gmr_editor::file_job_load_recovery);
        EXPECT_FALSE(Notified(gmr_editor::kRecoverySetAsideTitle)) << "said once";
        ASSERT_TRUE(EditorFramesUntilFileJobsDone());
        StopEditor();
    }
}

// The start's marker of a recovery load acts on the recovery file the settings record, and on
// nothing else: a marker naming the library, another file or a link to the recovery file is
// dropped, everything it names stays where it is, and the start recovers as it would without it.
TEST_F(AutosaveRunTest, TheRecoveryMarkerActsOnlyOnTheRecordedRecoveryFile)
{
    ASSERT_TRUE(StartEditor());
    ASSERT_TRUE(EditorFramesUntilFileJobsDone());
    const std::string library = folder_ + "/Marked.gmr";
    const std::string recovery = RecoveryOfOpenedCopy("Marked.gmr", 0644);
    const std::string marker = editor.user_folder + gmr_editor::kRecoveryAttemptName;
    StopEditor();
    const std::string other = folder_ + "/notes.txt", link = folder_ + "/Link.gmr_r";
    WriteFile(other, "notes");
    ASSERT_EQ(symlink(recovery.c_str(), link.c_str()), 0);

    for (const std::string &named : {library, other, link}) {
        SCOPED_TRACE(named);
        const std::string bytes = kiln_test::ReadText(named);
        // Named twice over: a file that is the recorded one would be set aside now.
        WriteFile(marker, named + "\n2\n");
        ASSERT_TRUE(StartEditor());
        EXPECT_EQ(editor.file_job.kind, gmr_editor::file_job_load_recovery) << "the recovery as without the marker";
        EXPECT_EQ(editor.file_job.path, recovery);
        ASSERT_TRUE(EditorFramesUntilFileJobsDone());
        EditorFrames(2);
        EXPECT_FALSE(Notified(gmr_editor::kRecoverySetAsideTitle));
        EXPECT_EQ(kiln_test::ReadText(named), bytes) << "left where it is";
        EXPECT_FALSE(Exists(named + ".bad"));
        EXPECT_FALSE(Exists(marker)) << "the marker is dropped";
        EXPECT_EQ(std::string(editor.current_library->file_path.data), library);
        StopEditor(); // killed: the recovery is wished for again
    }
    struct stat status;
    ASSERT_EQ(lstat(link.c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
}

// A recovery file set aside is easy to get back: the start's notice opens it, and so does File >
// Open, whose recovery filter lists it. Opened, it is a recovery of its library (the library's
// name on its tab, unsaved, Save writes the library), and a later start opens the library, not it.
TEST_F(AutosaveRunTest, ASetAsideRecoveryFileOpensAsARecoveryOfItsLibrary)
{
    ASSERT_TRUE(StartEditor());
    ASSERT_TRUE(EditorFramesUntilFileJobsDone());
    const std::string library = folder_ + "/SetAside.gmr";
    const std::string recovery = RecoveryOfOpenedCopy("SetAside.gmr", 0644);
    editor.current_library->effects[0]->name.set("recovered work");
    Autosave();
    const std::string saved_bytes = kiln_test::ReadText(library);
    StopEditor();
    ASSERT_TRUE(StartEditor());
    ASSERT_EQ(editor.file_job.kind, gmr_editor::file_job_load_recovery);
    EditorFrames(1);
    const std::string crashes = editor.user_folder + "crashes";
    StopEditor();
    std::filesystem::create_directories(crashes);
    WriteFile(crashes + "/GmrEditor_1.dmp", "a dump");

    const std::string aside = recovery + ".bad";

    ASSERT_TRUE(StartEditor());
    ASSERT_TRUE(EditorFramesUntilFileJobsDone());
    ASSERT_TRUE(Notified(gmr_editor::kRecoverySetAsideTitle));
    EditorFrames(3);
    // File > Open lists it under its recovery filter (the dialog cancelled here).
    std::vector<gmr_editor::FileDialogRequest> asked;
    gmr_editor::file_dialog_test_hook = [&](const gmr_editor::FileDialogRequest &request) -> std::optional<std::string> {
        asked.push_back(request);
        return std::string();
    };
    editor.action_latch = false;
    editor.RequestOpenLibrary();
    ASSERT_TRUE(EditorFramesUntilFileJobsDone());
    gmr_editor::file_dialog_test_hook = nullptr;
    ASSERT_EQ(asked.size(), 1u);
    for (const char *name : {"SetAside.gmr_r.bad", "SetAside.gmr_r.bad.2"}) {
        bool listed = false;
        for (const gmr_editor::FileDialogFilter &filter : asked[0].more_filters)
            for (const std::string &pattern : filter.patterns)
                listed |= filter.description == gmr_editor::kRecoveryFilesDescription &&
                          gmr_editor::MatchesFilePattern(name, pattern);
        EXPECT_TRUE(listed) << name << ": the recovery filter lists files set aside";
    }

    // The notice opens it, once it has come to rest in its corner.
    EditorFrames(90);
    ASSERT_TRUE(ClickItem(gmr_editor::kOpenSetAsideButton, 2));
    ASSERT_TRUE(EditorFramesUntilFileJobsDone());
    EditorFrames(2);
    EXPECT_EQ(editor.file_job.last_result, gmr_editor::file_job_result_done);
    ASSERT_EQ(std::string(editor.current_library->file_path.data), library) << "the library it recovers";
    EXPECT_STREQ(editor.current_library->effects[0]->name.data, "recovered work");
    EXPECT_EQ(editor.current_library->modified, 1);
    EXPECT_STREQ(editor.library_tab_title.c_str(), "SetAside.gmr###effect_library_tab");
    EXPECT_STREQ(editor.recovery_file_path.c_str(), recovery.c_str()) << "copies go beside the library";
    // Copied, then killed: the next start recovers the library, never opens the file set aside.
    Autosave();
    EXPECT_EQ(Config().find(aside), std::string::npos) << "no setting names the file set aside";
    StopEditor();
    EXPECT_TRUE(Exists(aside));

    ASSERT_TRUE(StartEditor());
    EXPECT_EQ(editor.file_job.kind, gmr_editor::file_job_load_recovery);
    EXPECT_EQ(editor.file_job.path, recovery);
    ASSERT_TRUE(EditorFramesUntilFileJobsDone());
    EditorFrames(2);
    ASSERT_EQ(std::string(editor.current_library->file_path.data), library);
    EXPECT_STREQ(editor.current_library->effects[0]->name.data, "recovered work");
    editor.action_latch = false;
    editor.RequestSaveLibrary();
    EXPECT_EQ(editor.file_job.kind, gmr_editor::file_job_save_library) << "Save, not Save As";
    ASSERT_TRUE(EditorFramesUntilFileJobsDone());
    EXPECT_NE(kiln_test::ReadText(library), saved_bytes) << "the library itself was written";
    EXPECT_EQ(editor.current_library->modified, 0);
}

// The recovery file of a library is no more open than the library, whatever the umask and the
// bits an older recovery file had; a library never saved gets a recovery file only its owner
// may read.
TEST_F(AutosaveRunTest, ARecoveryFileIsNoMoreOpenThanItsLibrary)
{
    ASSERT_TRUE(StartEditor());
    ASSERT_TRUE(EditorFramesUntilFileJobsDone());
    struct stat status;
    for (const mode_t mode : {(mode_t)0640, (mode_t)0444, (mode_t)0604}) {
        SCOPED_TRACE(testing::Message() << std::oct << mode);
        const std::string recovery = RecoveryOfOpenedCopy("Private.gmr", mode);
        ASSERT_EQ(stat(recovery.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, mode);
        // A second copy replaces the first, and keeps the library's bits.
        ASSERT_EQ(chmod(recovery.c_str(), 0666), 0);
        editor.current_library->effects[0]->name.set("changed");
        Autosave();
        ASSERT_EQ(stat(recovery.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, mode);
        EXPECT_FALSE(Notified(gmr_editor::kAutosaveWarningTitle));
        ASSERT_EQ(chmod((folder_ + "/Private.gmr").c_str(), 0644), 0); // the next round overwrites it
    }
    editor.action_latch = false;
    editor.current_library->modified = 0;
    editor.NewLibrary();
    gmr_AddEffectToLibrary(editor.current_library, gmr_CreateEffectDescriptor(gmr_descriptor_effect));
    Autosave();
    const std::string unsaved = editor.recovery_file_path.c_str();
    EXPECT_NE(unsaved.find(gmr_editor::kUnsavedRecoveryName), std::string::npos) << unsaved;
    ASSERT_EQ(stat(unsaved.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

// Work is copied beside the library it was last saved to. A library saved as another file has its
// copies beside that file from then on, and the copy it had beside the file it was opened from
// goes; a library recovered from a copy kept under another library's name (as editors before this
// one left it after a Save As) moves its copies beside itself at its first Save. Neither ever
// writes the example library or its copy again.
TEST_F(AutosaveRunTest, SavedWorkIsCopiedBesideTheLibraryItWasSavedTo)
{
    struct Case {
        const char *name;
        bool saved_as; // by this editor's Save As; else recorded beside the example library
    };
    const Case cases[] = {{"SavedAs.gmr", true}, {"RecordedBesideTheExample.gmr", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(StartEditor());
        ASSERT_TRUE(EditorFramesUntilFileJobsDone());
        const std::string example = folder_ + "/Effects.gmr";
        const std::string example_copy = example + "_r", example_bytes = kiln_test::ReadText(example);
        std::filesystem::create_directories(folder_ + "/work");
        const std::string library = folder_ + "/work/" + c.name, copy = library + "_r";
        if (c.saved_as) {
            ASSERT_EQ(std::filesystem::absolute(editor.current_library->file_path.data).string(), example)
                << "the first start opens the example library";
            editor.current_library->effects[0]->name.set("before the save as");
            Autosave();
            ASSERT_TRUE(Exists(example_copy));
            gmr_editor::file_dialog_test_hook = [&](const gmr_editor::FileDialogRequest &) -> std::optional<std::string> {
                return library;
            };
            editor.action_latch = false;
            ASSERT_TRUE(editor.PostFileJob(gmr_editor::file_job_save_library_as, "", gmr_editor::kSavingAsMessage));
            ASSERT_TRUE(EditorFramesUntilFileJobsDone());
            gmr_editor::file_dialog_test_hook = nullptr;
            ASSERT_EQ(editor.file_job.last_result, gmr_editor::file_job_result_done);
            EXPECT_FALSE(Exists(example_copy)) << "the work it held is in the library saved";
            editor.current_library->effects[0]->name.set("recovered work");
            Autosave();
        } else {
            ASSERT_TRUE(std::filesystem::copy_file(example, library));
            editor.action_latch = false;
            ASSERT_TRUE(editor.PostFileJob(gmr_editor::file_job_load_library, library.c_str(), gmr_editor::kLoadingLibraryMessage));
            ASSERT_TRUE(EditorFramesUntilFileJobsDone());
            editor.current_library->effects[0]->name.set("recovered work");
            editor.recovery_file_path.set(example_copy.c_str());
            Autosave();
            ASSERT_TRUE(Exists(example_copy));
        }
        EXPECT_EQ(Exists(copy), c.saved_as) << "the copy lands beside the library saved";
        StopEditor(); // killed

        ASSERT_TRUE(StartEditor());
        ASSERT_EQ(editor.file_job.kind, gmr_editor::file_job_load_recovery);
        ASSERT_TRUE(EditorFramesUntilFileJobsDone());
        EditorFrames(2);
        ASSERT_EQ(std::string(editor.current_library->file_path.data), library);
        EXPECT_STREQ(editor.current_library->effects[0]->name.data, "recovered work");
        const std::string saved_before = kiln_test::ReadText(library);
        editor.action_latch = false;
        editor.RequestSaveLibrary();
        EXPECT_EQ(editor.file_job.kind, gmr_editor::file_job_save_library) << "Save, not Save As";
        ASSERT_TRUE(EditorFramesUntilFileJobsDone());
        ASSERT_EQ(editor.file_job.last_result, gmr_editor::file_job_result_done);
        EXPECT_NE(kiln_test::ReadText(library), saved_before) << "the library itself was written";
        EXPECT_FALSE(Exists(example_copy)) << "no copy is left under the example library's name";

        editor.current_library->effects[0]->name.set("work after the save");
        Autosave();
        EXPECT_TRUE(Exists(copy)) << "copied beside the library";
        EXPECT_FALSE(Exists(example_copy));
        EXPECT_EQ(kiln_test::ReadText(example), example_bytes) << "the example library is never written";
        StopEditor(); // killed again

        ASSERT_TRUE(StartEditor());
        EXPECT_EQ(editor.file_job.kind, gmr_editor::file_job_load_recovery);
        EXPECT_EQ(std::filesystem::absolute(editor.file_job.path).string(), copy);
        ASSERT_TRUE(EditorFramesUntilFileJobsDone());
        EXPECT_EQ(std::string(editor.current_library->file_path.data), library);
        EXPECT_STREQ(editor.current_library->effects[0]->name.data, "work after the save");
        glfwSetWindowShouldClose(kiln_GetContextWindow(editor.render_context), GLFW_TRUE);
        StopEditor(); // closed: the next case starts on the last library, with no recovery
        std::filesystem::remove(copy);
    }
}

// A copy set aside belongs to the library its record names, not to the one its name points at: a
// copy of a library saved as another file, kept under the example library's name and set aside by
// a start, opens from the start's notice as a recovery of the library it copies, and Save writes
// that library; the example library is left as it was, and the next start opens the saved library.
TEST_F(AutosaveRunTest, ASetAsideCopyRecoversTheLibraryItsRecordNames)
{
    ASSERT_TRUE(StartEditor());
    ASSERT_TRUE(EditorFramesUntilFileJobsDone());
    const std::string example = folder_ + "/Effects.gmr", example_copy = example + "_r";
    const std::string example_bytes = kiln_test::ReadText(example);
    std::filesystem::create_directories(folder_ + "/work");
    const std::string library = folder_ + "/work/Named.gmr";
    ASSERT_TRUE(std::filesystem::copy_file(example, library));
    editor.action_latch = false;
    ASSERT_TRUE(editor.PostFileJob(gmr_editor::file_job_load_library, library.c_str(), gmr_editor::kLoadingLibraryMessage));
    ASSERT_TRUE(EditorFramesUntilFileJobsDone());
    const std::string saved_bytes = kiln_test::ReadText(library);
    // The copy written where an earlier editor wrote it after a Save As: beside the example.
    editor.current_library->effects[0]->name.set("recovered work");
    editor.recovery_file_path.set(example_copy.c_str());
    Autosave();
    ASSERT_NE(Config().find("autorecovery_file=" + example_copy + "\n"), std::string::npos);
    const std::string marker = editor.user_folder + gmr_editor::kRecoveryAttemptName;
    StopEditor();
    // Its load never ended twice: the next start sets it aside.
    WriteFile(marker, example_copy + "\n2\n");

    ASSERT_TRUE(StartEditor());
    EXPECT_EQ(editor.file_job.path, library) << "the start opens the library it copies";
    ASSERT_TRUE(EditorFramesUntilFileJobsDone());
    ASSERT_TRUE(Notified(gmr_editor::kRecoverySetAsideTitle));
    ASSERT_TRUE(Exists(example_copy + ".bad"));
    EditorFrames(90);
    ASSERT_TRUE(ClickItem(gmr_editor::kOpenSetAsideButton, 2));
    ASSERT_TRUE(EditorFramesUntilFileJobsDone());
    EditorFrames(2);
    ASSERT_EQ(std::string(editor.current_library->file_path.data), library) << "the library its record names";
    EXPECT_STREQ(editor.library_tab_title.c_str(), "Named.gmr###effect_library_tab");
    EXPECT_STREQ(editor.current_library->effects[0]->name.data, "recovered work");
    EXPECT_EQ(editor.current_library->modified, 1);
    editor.action_latch = false;
    editor.RequestSaveLibrary();
    EXPECT_EQ(editor.file_job.kind, gmr_editor::file_job_save_library);
    ASSERT_TRUE(EditorFramesUntilFileJobsDone());
    EXPECT_EQ(editor.file_job.last_result, gmr_editor::file_job_result_done);
    EXPECT_NE(kiln_test::ReadText(library), saved_bytes) << "the library it copies was written";
    EXPECT_EQ(kiln_test::ReadText(example), example_bytes) << "the example library was not";
    glfwSetWindowShouldClose(kiln_GetContextWindow(editor.render_context), GLFW_TRUE);
    StopEditor();

    ASSERT_TRUE(StartEditor());
    EXPECT_EQ(editor.file_job.path, library) << "the next start opens the library saved";
    ASSERT_TRUE(EditorFramesUntilFileJobsDone());
    EXPECT_STREQ(editor.current_library->effects[0]->name.data, "recovered work");
}

// A copy set aside never replaces a library saved after it without asking: Save names the library
// and offers to replace it, to save the copy's work under another name, or to cancel, which writes
// nothing. Whether the library changed is known from the record of the copy while one names it,
// else from the two files' times. A library saved by the editor since is replaced unasked.
TEST_F(AutosaveRunTest, SavingASetAsideCopyOverALibrarySavedSinceAsksFirst)
{
    struct Case {
        const char *name;
        bool by_record; // opened from the start's notice; else by hand once a later copy took the record
    };
    const Case cases[] = {{"SavedSinceRecorded.gmr", true}, {"SavedSinceByTheClocks.gmr", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(StartEditor());
        ASSERT_TRUE(EditorFramesUntilFileJobsDone());
        const std::string library = folder_ + "/" + c.name;
        const std::string recovery = RecoveryOfOpenedCopy(c.name, 0644);
        editor.current_library->effects[0]->name.set("older work");
        Autosave();
        const std::string marker = editor.user_folder + gmr_editor::kRecoveryAttemptName;
        StopEditor();
        WriteFile(marker, recovery + "\n2\n");
        // The library saved after the copy (by another editor, or one killed while its save ran).
        ASSERT_TRUE(std::filesystem::copy_file(folder_ + "/Effects.gmr", library + ".saving"));
        std::filesystem::rename(library + ".saving", library);
        SetModifiedTime(recovery, time(nullptr) - 600);
        const std::string newer = kiln_test::ReadText(library);
        const std::string aside = recovery + ".bad";

        ASSERT_TRUE(StartEditor());
        ASSERT_TRUE(EditorFramesUntilFileJobsDone());
        ASSERT_TRUE(Exists(aside));
        if (c.by_record) {
            EditorFrames(90);
            ASSERT_TRUE(ClickItem(gmr_editor::kOpenSetAsideButton, 2));
        } else {
            editor.current_library->effects[0]->name.set("thrown away");
            Autosave();
            ASSERT_EQ(Config().find(aside), std::string::npos) << "no record names the copy set aside";
            editor.action_latch = false;
            ASSERT_TRUE(editor.PostFileJob(gmr_editor::file_job_load_library, aside.c_str(), gmr_editor::kLoadingLibraryMessage));
        }
        ASSERT_TRUE(EditorFramesUntilFileJobsDone());
        EditorFrames(2);
        ASSERT_EQ(std::string(editor.current_library->file_path.data), library);
        ASSERT_STREQ(editor.current_library->effects[0]->name.data, "older work");

        editor.action_latch = false;
        editor.RequestSaveLibrary();
        EditorFrames(3);
        ASSERT_TRUE(PopupOpen(gmr_editor::kReplaceNewerLibraryPopupName)) << "Save asks first";
        const std::string &text = editor.replace_newer_library.text;
        for (const std::string &part : {"\"" + std::string(c.name) + "\" was saved after", "Library: " + library})
            EXPECT_NE(text.find(part), std::string::npos) << part << " in " << text;
        EXPECT_EQ(kiln_test::ReadText(library), newer) << "nothing written while it asks";

        if (c.by_record) {
            ASSERT_TRUE(ClickItem(gmr_editor::kKeepNewerLibraryButton, 2));
            ASSERT_TRUE(EditorFramesUntilFileJobsDone());
            EXPECT_FALSE(PopupOpen(gmr_editor::kReplaceNewerLibraryPopupName));
            EXPECT_EQ(editor.file_job.last_result, gmr_editor::file_job_result_cancelled);
            EXPECT_EQ(kiln_test::ReadText(library), newer) << "Cancel writes nothing";
            EXPECT_EQ(editor.current_library->modified, 1) << "the work is still unsaved";

            editor.action_latch = false;
            editor.RequestSaveLibrary();
            EditorFrames(3);
            ASSERT_TRUE(PopupOpen(gmr_editor::kReplaceNewerLibraryPopupName)) << "asked again";
            ASSERT_TRUE(ClickItem(gmr_editor::kReplaceNewerLibraryButton, 2));
            ASSERT_TRUE(EditorFramesUntilFileJobsDone());
            EXPECT_EQ(editor.file_job.last_result, gmr_editor::file_job_result_done);
            EXPECT_NE(kiln_test::ReadText(library), newer) << "replaced once the user said so";
            EXPECT_EQ(editor.current_library->modified, 0);

            // Saved by this editor now: the next Save does not ask.
            editor.current_library->effects[0]->name.set("later work");
            editor.MarkLibraryModified();
            const std::string replaced = kiln_test::ReadText(library);
            editor.action_latch = false;
            editor.RequestSaveLibrary();
            ASSERT_TRUE(EditorFramesUntilFileJobsDone());
            EXPECT_FALSE(PopupOpen(gmr_editor::kReplaceNewerLibraryPopupName));
            EXPECT_NE(kiln_test::ReadText(library), replaced);
        } else {
            const std::string elsewhere = folder_ + "/Elsewhere.gmr";
            gmr_editor::file_dialog_test_hook = [&](const gmr_editor::FileDialogRequest &) -> std::optional<std::string> {
                return elsewhere;
            };
            ASSERT_TRUE(ClickItem(gmr_editor::kSaveRecoveredAsButton, 2));
            ASSERT_TRUE(EditorFramesUntilFileJobsDone());
            gmr_editor::file_dialog_test_hook = nullptr;
            EXPECT_EQ(editor.file_job.last_result, gmr_editor::file_job_result_done);
            EXPECT_TRUE(Exists(elsewhere));
            EXPECT_EQ(std::string(editor.current_library->file_path.data), elsewhere);
            EXPECT_EQ(kiln_test::ReadText(library), newer) << "the newer library is left as it is";
        }
        glfwSetWindowShouldClose(kiln_GetContextWindow(editor.render_context), GLFW_TRUE);
        StopEditor();
    }
}

} // namespace

// The background file jobs without a renderer: load-error texts, the request rules, and whole job
// cycles stepped frame by frame, with the dialogs answered through the tests' hook and the
// example library (and copies of it with corrupted bytes) as the files.

#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "editor/file_jobs.h"
#include "editor/settings.h"
#include "editor/stage_guard.h"
#include "editor/support.h"
#include "editor_fixture.h"

#ifndef GMR_TEST_PROGRAM_FOLDER
#error "the file job tests read the example library beside the program"
#endif

namespace {

using namespace gmr_editor;

// The file name is joined straight onto the folder, so GMR_TEST_PROGRAM_FOLDER must end with a
// path separator. The tests load this file but write only to their own folder; damaged variants
// are made from a copy of its bytes.
const std::string kExampleLibrary = std::string(GMR_TEST_PROGRAM_FOLDER) + "Effects.gmr";

// Where a package's inventory keeps one entry's name and size.
struct InventoryEntry {
    // Both positions count from the start of the file, so a test can overwrite a field in a copy
    // of the bytes. For an entry starting at 100 with an 8-byte name, the length is at 100,
    // name_at is 104 and size_at is 112.
    std::string name;
    size_t name_at;
    size_t size_at;
};

// Follows the package's own layout: eight bytes at offset 16 give the inventory's position, the
// entry count lies 4 bytes into it and the first entry 8 bytes in. Fields are copied with memcpy
// because names of varying length leave them unaligned. The offsets and lengths are used as read,
// so the bytes must hold a whole, well-formed package.
std::vector<InventoryEntry> ReadInventory(const Bytes &bytes)
{
    std::vector<InventoryEntry> entries;
    uint64_t at = 0;
    memcpy(&at, bytes.data() + 16, sizeof(at));
    uint32_t count = 0;
    memcpy(&count, bytes.data() + at + 4, sizeof(count));
    at += 8;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t length = 0;
        memcpy(&length, bytes.data() + at, sizeof(length));
        at += 4;
        entries.push_back({std::string((const char *)bytes.data() + at), (size_t)at, (size_t)(at + length)});
        // Steps over the name and the 16 bytes of fixed fields behind it, of which the first eight
        // are the size. In the example of an entry at 100 with an 8-byte name, the next entry
        // starts at 128.
        at += length + 16;
    }
    return entries;
}

// Returns the first entry with this name. The fatal ASSERT macros need a void function, so a
// missing name is recorded with ADD_FAILURE and an entry with both positions 0 is returned; the
// test is already marked as failed by then.
InventoryEntry FindEntry(const Bytes &bytes, const std::string &name)
{
    for (const InventoryEntry &entry : ReadInventory(bytes))
        if (entry.name == name) return entry;
    ADD_FAILURE() << "the example library has no entry " << name;
    return {};
}

// The example library with one entry's bytes placed past the end of the file.
Bytes WithEntryPastTheEnd(Bytes bytes, const std::string &name)
{
    // 2 to the power 40 bytes is one tebibyte, far more than the file holds, so the entry's end
    // falls outside it wherever the entry starts. Only the size field changes, and since `bytes`
    // is taken by value the caller's example stays intact for other cases.
    const uint64_t huge = 1ull << 40;
    memcpy(bytes.data() + FindEntry(bytes, name).size_at, &huge, sizeof(huge));
    return bytes;
}

// Fixture for running jobs to their end. A test posts a job, directly or through one of the
// editor's requests, then calls RunJob to draw frames until it completes. A dialog the job opens
// on the way is recorded in `dialogs` and answered with `dialog_answer`.
class FileJobTest : public FrameLoopTest
{
protected:
    TempFolder folder;
    std::vector<FileDialogRequest> dialogs; // what the jobs asked, in order
    // Handed back by the hook as it stands: a path is the chosen file and an empty string is a
    // cancelled dialog. It starts unset, so a test whose job will ask sets it before running the
    // job.
    std::optional<std::string> dialog_answer;

    void SetUp() override
    {
        // The base set-up comes first because the lines after it already use the editor. The tests
        // then start from a new library without a file and from default settings, in which
        // "recent1" is empty.
        FrameLoopTest::SetUp();
        editor->current_library = gmr_CreateLibrary();
        editor->SetDefaultSettings();
        file_dialog_test_hook = [this](const FileDialogRequest &request) {
            dialogs.push_back(request);
            return dialog_answer;
        };
    }

    void TearDown() override
    {
        // The hook is a global that captures this fixture, so it is cleared before the fixture
        // goes away; otherwise a later dialog would write into a destroyed object.
        file_dialog_test_hook = nullptr;
        // Destroying a std::thread that is still joinable ends the whole program, so a leftover
        // job is reported as a failure and joined. ClearRequest comes before the join because a
        // job waiting for its request to be served would otherwise never finish.
        if (editor->file_job_thread.joinable()) {
            ADD_FAILURE() << "a job was left running";
            editor->ClearRequest();
            editor->file_job_thread.join();
        }
        // These slots can still hold a library when a test ends, for instance the one imported on
        // purpose. They are freed after the join, when the job thread can no longer be using them,
        // and before the base class tears down.
        if (editor->loaded_library) gmr_FreeLibrary(editor->loaded_library);
        if (editor->retiring_library) gmr_FreeLibrary(editor->retiring_library);
        if (editor->import_library) gmr_FreeLibrary(editor->import_library);
        FrameLoopTest::TearDown();
    }

    // Frames until the pending job completes; the bound only keeps a broken job from hanging.
    bool RunJob()
    {
        // The count is compared with its value on entry, so RunJob works several times in one
        // test. A job that had already completed before the call would not be noticed: all frames
        // would run and the result would be false.
        const uint32_t completed = editor->completed_file_jobs;
        for (int frame = 0; frame < 100000 && editor->completed_file_jobs == completed; ++frame) Frame(16667);
        return editor->completed_file_jobs != completed;
    }

    // Clears the latch first because earlier requests leave it set. The ASSERTs return from this
    // helper alone, so after a failure here the calling test goes on with its next line.
    void LoadFile(const std::string &path)
    {
        editor->action_latch = false;
        ASSERT_TRUE(editor->PostFileJob(file_job_load_library, path.c_str(), kLoadingLibraryMessage));
        ASSERT_TRUE(RunJob());
    }

    // Each body is a stream with storage of its own and is released before the list is shortened.
    // Tests call this between cases so that the titles they compare come from one job.
    void ClearNotifications()
    {
        for (Notification &notification : editor->notifications) gmr__stream_free(&notification.body);
        editor->notifications.resize(0);
    }

    std::vector<std::string> NotificationTitles() const
    {
        std::vector<std::string> titles;
        for (const Notification &notification : editor->notifications) titles.push_back(notification.title.c_str());
        return titles;
    }

    // The stream's data is null until a path has been assigned, and a std::string must not be
    // built from a null pointer, so that state reads as "".
    std::string LibraryFilePath() const
    {
        const gmr_stream &path = editor->current_library->file_path;
        return path.data ? std::string(path.data) : std::string();
    }

    // ImGui keeps a window in its list after it has closed, so finding it by name is not enough;
    // Active tells whether it is being drawn now. Before the popup's first appearance the lookup
    // returns null, which counts as not shown.
    bool FilePopupShown() const
    {
        const ImGuiWindow *window = ImGui::FindWindowByName(kFilePopupName);
        return window && window->Active;
    }
};

// The lines do not follow the value of the bits: 0x5 yields the first two lines of the full list,
// while 0x2 yields the third. 0x7FF sets all eleven low bits and so pins the complete order.
TEST(LibraryLoadErrorText, OneLinePerBitInTheListedOrder)
{
    struct Case {
        uint32_t bits;
        const char *text;
    };
    const Case cases[] = {
        {0x0, ""},
        {0x2, "Data could not be loaded\n"},
        {0x18, "Error loading shapes\nSome data not loaded\n"},
        {0x5, "Could not add shape\nIncorrect package format\n"}, // the shape line comes first
        {0x600, "No inventory for the package was found\nInvalid inventory\n"},
        {0x800, ""},                          // the old-version mark is never shown
        {0x1000 | 0x40, "Unable to read file\n"}, // bits past the table are ignored
        {0x7FF, "Could not add shape\nIncorrect package format\nData could not be loaded\nError loading shapes\n"
                "Some data not loaded\nUnable to open file\nUnable to read file\nWrong file size\nInvalid format\n"
                "No inventory for the package was found\nInvalid inventory\n"},
    };
    // EXPECT lets the remaining cases run after a mismatch, and std::hex prints the bits in the
    // form the table uses.
    for (const Case &c : cases) EXPECT_EQ(LibraryLoadErrorText(c.bits), c.text) << std::hex << c.bits;
}

// Checks the decision alone: no frame is drawn, so a posted job never starts and its kind, path
// and message can be read straight from the editor.
TEST_F(FileJobTest, RequestsFollowTheLatchThePendingJobAndTheLibrarysFile)
{
    const std::string writable = folder.file("Mine.gmr");
    // The "missing" folder is never created, so this path cannot be written. The request turns
    // into a save as, yet the path still becomes "recent1", unlike that of a recovery file.
    const std::string missing_folder = folder.file("missing/Mine.gmr");
    const std::string recovery = folder.file("Mine.gmr_r");
    enum Request { open, save };
    struct Case {
        const char *name;
        Request request;
        bool latch, pending;
        std::string path; // the library's file; "" for none
        bool modified;
        int32_t kind;         // posted job, file_job_none for none
        const char *message;  // its popup line
        bool confirm;         // the unsaved-changes popup asks first
        const char *recent;   // "recent1" afterwards
    };
    const Case cases[] = {
        {"open while latched", open, true, false, "", false, file_job_none, "", false, ""},
        {"open while a job is pending", open, false, true, "", false, file_job_none, "", false, ""},
        {"open", open, false, false, writable, false, file_job_load_library, kLoadingLibraryMessage, false, ""},
        {"open with unsaved changes", open, false, false, writable, true, file_job_none, "", true, ""},
        {"save while latched", save, true, false, writable, true, file_job_none, "", false, ""},
        {"save to its own file", save, false, false, writable, true, file_job_save_library, kSavingLibraryMessage, false,
         writable.c_str()},
        {"save into a folder that cannot be written", save, false, false, missing_folder, true,
         file_job_save_library_as, kSavingAsMessage, false, missing_folder.c_str()},
        {"save a recovered library", save, false, false, recovery, true, file_job_save_library_as, kSavingAsMessage,
         false, ""},
        {"save a library never saved", save, false, false, "", true, file_job_save_library_as, kSavingAsMessage, false, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The full state is set again for each case, since a request leaves the latch, the posted
        // job or the confirmation behind and the next case would inherit them.
        gmr_SetDataEntryString(&editor->settings, "recent1", "");
        editor->action_latch = c.latch;
        editor->file_job_pending = c.pending;
        editor->file_job_kind = file_job_none;
        // A marker no request posts, so a refused request can be seen to have left the path alone.
        // An empty string would not do, because an accepted open posts exactly that.
        editor->file_job_path = "before";
        editor->file_job_message.clear();
        editor->confirm_pending = false;
        gmr_effect_library *library = editor->current_library;
        // The length includes the terminating zero, because the path is read back as a C string.
        // For a library without a file this stores a lone zero byte, and has_file is 0.
        library->file_path.assign(c.path.c_str(), c.path.size() + 1);
        library->has_file = !c.path.empty();
        library->modified = c.modified;

        if (c.request == open) editor->RequestOpenLibrary();
        else editor->RequestSaveLibrary();

        EXPECT_TRUE(editor->action_latch) << "every request sets the latch";
        EXPECT_EQ(editor->file_job_kind, c.kind);
        if (c.kind != file_job_none) {
            EXPECT_EQ(editor->file_job_pending, 1);
            EXPECT_EQ(editor->file_job_message, c.message);
            // Open posts no path, which leaves the choice to the dialog. Save passes on the
            // library's path even when it has become a save as.
            EXPECT_EQ(editor->file_job_path, c.request == open ? "" : c.path);
        } else {
            EXPECT_EQ(editor->file_job_path, "before");
        }
        EXPECT_EQ(editor->confirm_pending, c.confirm);
        if (c.confirm) {
            EXPECT_EQ(editor->pending_action, pending_action_open_dialog);
            EXPECT_EQ(editor->confirm_message, kConfirmOpen);
        }
        EXPECT_STREQ(gmr__get_setting_string(&editor->settings, "recent1"), c.recent);
    }
    // The last case leaves a save posted that was never meant to run, so it is withdrawn by hand
    // before a frame could start it.
    editor->file_job_pending = 0;
    editor->file_job_kind = file_job_none;
}

// Gives the library a path, a name and a state to lose, then cancels each dialog and checks that
// all of them survive.
TEST_F(FileJobTest, CancelledDialogsCompleteSilentlyAndChangeNothing)
{
    gmr_effect_library *library = editor->current_library;
    const std::string path = folder.file("Kept.gmr");
    library->file_path.assign(path.c_str(), path.size() + 1);
    library->file_name.set("Kept.gmr");
    library->modified = 1;
    gmr_SetDataEntryString(&editor->settings, "recent1", "");

    struct Case {
        const char *name;
        // A pointer to member lets one loop drive both requests. The call below dereferences the
        // editor first and then applies `.*`.
        void (Editor::*request)();
        int32_t kind;
        const char *title;
        bool save;
        std::vector<std::string> patterns;
    };
    const Case cases[] = {
        {"open", &Editor::RequestOpenLibrary, file_job_load_library, kLoadDialogTitle, false, {"*.zip", "*.gmr"}},
        {"save as", &Editor::RequestSaveLibrary, file_job_save_library_as, kSaveDialogTitle, true, {"*.gmr"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.clear();
        dialog_answer = "";
        // Save starts from a modified library, so the check after the job can tell that a
        // cancelled save does not mark it as saved.
        library->modified = c.kind == file_job_load_library ? 0 : 1; // an unsaved library would ask first
        editor->action_latch = false;
        ((*editor).*c.request)();
        ASSERT_EQ(editor->file_job_kind, c.kind);
        // A second request while the first is pending is refused, even with the latch clear.
        editor->action_latch = false;
        EXPECT_FALSE(editor->PostFileJob(file_job_load_library, kExampleLibrary.c_str(), kLoadingLibraryMessage));
        EXPECT_EQ(editor->file_job_kind, c.kind);

        ASSERT_TRUE(RunJob());
        ASSERT_EQ(dialogs.size(), 1u);
        EXPECT_EQ(dialogs[0].title, c.title);
        EXPECT_EQ(dialogs[0].save, c.save);
        EXPECT_EQ(dialogs[0].patterns, c.patterns);
        EXPECT_EQ(dialogs[0].description, kDialogDescription);
        EXPECT_EQ(editor->last_file_job_kind, c.kind);
        // A cancel has a result of its own, apart from done and failed, and comes with neither a
        // notification nor an error popup.
        EXPECT_EQ(editor->last_file_job_result, file_job_result_cancelled);
        EXPECT_EQ(editor->current_library, library);
        EXPECT_EQ(LibraryFilePath(), path);
        EXPECT_EQ(library->modified, c.kind == file_job_load_library ? 0 : 1);
        EXPECT_TRUE(editor->notifications.empty());
        EXPECT_FALSE(editor->error_pending);
        // Save records the library's path when it is asked for; a cancelled open records nothing.
        EXPECT_STREQ(gmr__get_setting_string(&editor->settings, "recent1"), c.save ? path.c_str() : "");
        // The cancelled path must also release the pending, busy and loading flags, or the next
        // request would be refused.
        EXPECT_EQ(editor->file_job_pending, 0);
        EXPECT_EQ(editor->job_busy.load(), 0);
        EXPECT_EQ(editor->library_loading.load(), 0);
    }
    // Save As starts in the library's folder (or the fallbacks) with its file name.
    const std::string suggested = dialogs[0].default_path;
    // dialogs is cleared for each case, so entry 0 is the save dialog of the last one. Only the
    // last 8 characters are compared, the length of "Kept.gmr", because the folder in front may be
    // a fallback.
    EXPECT_EQ(suggested.substr(suggested.size() - strlen("Kept.gmr")), "Kept.gmr");
}

// A load lets go of nothing until its file is chosen: cancelling its dialog leaves the selected
// effect playing in the preview, and the Import Library window's preview effect, where they were.
TEST_F(FileJobTest, CancellingALoadsDialogKeepsTheSelectionAndThePlayingPreview)
{
    LoadFile(kExampleLibrary);
    gmr_effect_library *library = editor->current_library;
    gmr_effect_descriptor *effect = library->effects[0];
    editor->SelectEffect(effect);
    // The preview has to be running before the dialogs open, so it is unpaused, given a frame and
    // asserted to be active; otherwise the checks after the cancel would prove nothing.
    editor->preview_paused = false;
    Frame(16667);
    ASSERT_TRUE(StageHasActiveEffect(editor->preview_stage));
    ASSERT_EQ(editor->selected_effect, effect);

    const struct {
        const char *name;
        int32_t kind;
    } cases[] = {{"open", file_job_load_library}, {"import", file_job_load_import_library}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        editor->import_preview_effect = effect; // stands for the Import Library window's preview
        dialogs.clear();
        dialog_answer = "";
        editor->action_latch = false;
        // An empty path makes the job ask for its file, which is the moment this test is about.
        ASSERT_TRUE(editor->PostFileJob(c.kind, "", kLoadingLibraryMessage));
        ASSERT_TRUE(RunJob());
        ASSERT_EQ(dialogs.size(), 1u);
        EXPECT_EQ(editor->last_file_job_result, file_job_result_cancelled);
        EXPECT_EQ(editor->current_library, library);
        EXPECT_EQ(editor->preview_library, library);
        EXPECT_EQ(editor->selected_effect, effect);
        EXPECT_EQ(editor->import_preview_effect, effect);
        EXPECT_TRUE(StageHasActiveEffect(editor->preview_stage)) << "the preview still plays";
        // An effect that is still active could also be standing still, so one more frame must
        // really advance the preview.
        EXPECT_GT(Frame(16667).preview_advances, 0u);
        EXPECT_EQ(editor->library_loading.load(), 0);
    }
    // The effect belongs to the current library and was only lent to this field, so the pointer is
    // cleared before tear-down.
    editor->import_preview_effect = nullptr;
}

TEST_F(FileJobTest, AChosenLibraryReplacesTheOpenOne)
{
    // Kept for comparing addresses and not read through after the job, which frees the library it
    // replaces.
    gmr_effect_library *old = editor->current_library;
    dialog_answer = kExampleLibrary;
    editor->RequestOpenLibrary();
    ASSERT_TRUE(RunJob());
    ASSERT_NE(editor->current_library, old);
    EXPECT_EQ(editor->last_file_job_result, file_job_result_done);
    EXPECT_EQ(editor->current_library->effects.current_size, 3u);
    EXPECT_EQ(LibraryFilePath(), kExampleLibrary);
    EXPECT_STREQ(editor->current_library->file_name.c_str(), "Effects.gmr");
    EXPECT_EQ(editor->current_library->has_file, 1);
    EXPECT_EQ(editor->current_library->modified, 0);
    EXPECT_STREQ(editor->library_tab_title.c_str(), "Effects.gmr###effect_library_tab");
    EXPECT_STREQ(gmr__get_setting_string(&editor->settings, "recent1"), kExampleLibrary.c_str());
    EXPECT_EQ(std::string(editor->recovery_file_path.c_str()), std::string(GMR_TEST_PROGRAM_FOLDER) + "Effects.gmr_r");
    EXPECT_EQ(editor->preview_library, editor->current_library);
    EXPECT_EQ(editor->gpu_graph_upload_flags[0], 1);
    EXPECT_EQ(editor->gpu_graph_upload_flags[1], 1);
    // Looks each effect up by the number kept in its user data, which shows that edit states were
    // built for the new library's effects as well.
    for (gmr_effect_descriptor *item : editor->current_library->effects)
        EXPECT_NE(editor->FindItemState(gmr_GetUserData(item)), nullptr) << "every item has its edit state";
    EXPECT_FALSE(editor->error_pending);
    EXPECT_TRUE(editor->notifications.empty());
}

// A file refused by validation leaves the open library; one that loads with errors beyond 0x10 is
// replaced by a new empty library; 0x10 alone and an old version are used.
TEST_F(FileJobTest, LoadOutcomesByTheFilesErrors)
{
    const Bytes example = ReadBytes(kExampleLibrary);
    ASSERT_FALSE(example.empty());
    Bytes no_text = example;
    // Overwrites four characters, turning "data.txt" into "datX.txt". The length stays the same,
    // so the rest of the inventory still lines up and the text entry alone cannot be found.
    memcpy(no_text.data() + FindEntry(no_text, "data.txt").name_at, "datX", 4);
    Bytes old_version = example;
    const uint32_t version = 3;
    memcpy(old_version.data() + 4, &version, sizeof(version));

    struct Case {
        const char *name;
        Bytes bytes; // empty: no file at all
        // The load's error bits, which the editor also reports as the job's result. The lost shape
        // gives 0x18, that is 0x10 for lost data plus 0x8 for the shape, and the extra bit is what
        // costs the library.
        uint32_t result;
        enum { kept, replaced, emptied } library;
        const char *error; // the error popup's text, "" for none
        std::vector<std::string> notifications;
    };
    // The order matters. The two kept cases expect exactly one effect, the one added below, so
    // they must run before a case that brings in the example's three.
    const Case cases[] = {
        {"no file", {}, 0x40, Case::kept, "Unable to read file\n", {}},
        {"no library text", no_text, 0x2, Case::kept, "Data could not be loaded\n", {}},
        {"an entry lost past the end", WithEntryPastTheEnd(example, "stats.struct"), 0x10, Case::replaced, "", {}},
        {"a shape lost past the end", WithEntryPastTheEnd(example, "spark.png"), 0x18, Case::emptied,
         "Error loading shapes\nSome data not loaded\n", {}},
        {"an old version", old_version, 0x0, Case::replaced, "", {kOldVersionTitle}},
    };
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.file("case" + std::to_string(index++) + ".gmr");
        if (!c.bytes.empty()) WriteBytes(path, c.bytes.data(), c.bytes.size());
        // The open library: one effect, so that keeping it shows.
        gmr_effect_library *before = editor->current_library;
        // Adds an effect when the library is empty, which happens in the first case and again
        // after the emptied one. The others go on with what the case before them left.
        if (before->effects.current_size == 0) AddEffect();
        editor->error_pending = false;
        editor->error_message.clear();
        ClearNotifications();

        LoadFile(path);
        EXPECT_EQ(editor->last_file_job_result, (int32_t)c.result);
        EXPECT_EQ(editor->error_pending, c.error[0] != 0);
        EXPECT_EQ(editor->error_message, c.error);
        EXPECT_EQ(NotificationTitles(), c.notifications);
        EXPECT_EQ(editor->old_version_notice, 0);
        // The slot holds a loaded library on its way to becoming the current one. It must be empty
        // afterwards whether the file was used or refused.
        EXPECT_EQ(editor->loaded_library, nullptr);
        switch (c.library) {
        case Case::kept:
            EXPECT_EQ(editor->current_library, before);
            EXPECT_EQ(editor->current_library->effects.current_size, 1u);
            break;
        case Case::replaced:
            EXPECT_EQ(editor->current_library->effects.current_size, 3u);
            EXPECT_EQ(LibraryFilePath(), path);
            break;
        case Case::emptied:
            // The library that loaded with errors is not kept in part: the editor ends with a new
            // one that has no file, so a save cannot write over the damaged file.
            EXPECT_EQ(editor->current_library->effects.current_size, 0u);
            EXPECT_EQ(editor->current_library->has_file, 0);
            EXPECT_STREQ(editor->library_tab_title.c_str(), "Unsaved Effect Library###effect_library_tab");
            break;
        }
        // The notice is posted once: later frames add nothing.
        for (int i = 0; i < 5; ++i) Frame(16667);
        EXPECT_EQ(NotificationTitles(), c.notifications);
        ClearNotifications();
    }
}

TEST_F(FileJobTest, RecoveryLoadsReportTheirOutcome)
{
    struct Case {
        const char *name;
        std::string path;
        bool crashed, zip_written;
        const char *title;
        std::vector<std::string> body_parts;
        bool crash_folder_button;
    };
    const std::string recovery = folder.file("Effects.gmr_r");
    const Bytes example = ReadBytes(kExampleLibrary);
    // The recovery file is a plain copy of the example library, so the load itself succeeds and
    // the first three cases differ only in the crash state set beforehand.
    WriteBytes(recovery, example.data(), example.size());
    const Case cases[] = {
        {"recovered", recovery, false, false, kRecoveredTitle, {kRecoveredText}, false},
        {"recovered after a crash", recovery, true, false, kCrashRecoveredTitle,
         {"A crash report (crash_1.txt)", kSupportAddress, kCrashReportTextNote}, true},
        {"recovered after a crash, zip written", recovery, true, true, kCrashRecoveredTitle,
         {"tracked down."}, true},
        {"not recovered", folder.file("gone.gmr_r"), false, false, kRecoveryFailedTitle, {kRecoveryFailedText}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ClearNotifications();
        // Set again for each case because the load uses up the pending notice, as the last check
        // in the loop confirms.
        editor->crash_notice_pending = c.crashed;
        editor->crash_zip_written = c.zip_written;
        editor->crash_report_name = "crash_1.txt";
        editor->action_latch = false;
        ASSERT_TRUE(editor->PostFileJob(file_job_load_recovery, c.path.c_str(), kRecoveringMessage));
        ASSERT_TRUE(RunJob());
        ASSERT_EQ(editor->notifications.current_size, 1u) << "one message, the crash notice included";
        const Notification &notice = editor->notifications.data[0];
        EXPECT_STREQ(notice.title.c_str(), c.title);
        const std::string body(notice.body.data ? notice.body.data : "");
        for (const std::string &part : c.body_parts) EXPECT_NE(body.find(part), std::string::npos) << body;
        // With the zip written the body must leave the text note out; finding "tracked down."
        // alone would not show that.
        if (c.zip_written) {
            EXPECT_EQ(body.find(kCrashReportTextNote), std::string::npos) << body;
        }
        EXPECT_EQ(notice.show_crash_folder, c.crash_folder_button);
        EXPECT_EQ(editor->crash_notice_pending, 0);
    }
    EXPECT_STREQ(gmr__get_setting_string(&editor->settings, "recent1"), "") << "recovery files are not recent files";
}

TEST_F(FileJobTest, ASaveThatCannotWriteShowsTheSaveError)
{
    // The folder is never created, so the write fails after the dialog has been answered normally.
    // The library has no file yet, which is why a plain save request becomes a save as.
    dialog_answer = folder.file("missing/Saved.gmr");
    editor->current_library->modified = 1;
    editor->RequestSaveLibrary();
    ASSERT_EQ(editor->file_job_kind, file_job_save_library_as);
    ASSERT_TRUE(RunJob());
    EXPECT_EQ(editor->last_file_job_result, file_job_result_failed);
    EXPECT_TRUE(editor->error_pending);
    EXPECT_EQ(editor->error_message, kSaveFailedText);
    // Two results are kept: last_file_job_result still tells that the job failed, while
    // file_job_result is already back at done.
    EXPECT_EQ(editor->file_job_result, file_job_result_done);
    EXPECT_EQ(LibraryFilePath(), "") << "a failed save as keeps the library's path";
    EXPECT_EQ(editor->current_library->modified, 1);
    EXPECT_FALSE(std::filesystem::exists(folder.file("missing/Saved.gmr")));
}

// From its start to its completion a load has the library to itself: the preview stage is not
// advanced, a second request is refused, and the "File" popup shows the job's message.
TEST_F(FileJobTest, WhileALoadRunsTheFrameLeavesTheLibraryAlone)
{
    // A code the slot does not serve holds the job at its request for the shapes.
    editor->request_code.store(99);
    ASSERT_TRUE(editor->PostFileJob(file_job_load_library, kExampleLibrary.c_str(), kLoadingLibraryMessage));
    editor->preview_paused = false;
    // Ten frames give the job time to reach the request it is held at. Each must still update the
    // interface although the current library is gone by then.
    for (int i = 0; i < 10; ++i) {
        const FrameRecord &frame = Frame(16667);
        EXPECT_GE(frame.update_steps, 1u) << "the interface keeps drawing";
        EXPECT_EQ(frame.preview_advances, 0u);
    }
    EXPECT_EQ(editor->library_loading.load(), 1);
    EXPECT_EQ(editor->current_library, nullptr) << "the job frees the open library";
    EXPECT_TRUE(FilePopupShown());
    // Clears the latch so that the job in progress is the reason for the refusal. An accepted open
    // would have replaced the path with "".
    editor->action_latch = false;
    editor->RequestOpenLibrary();
    EXPECT_EQ(editor->file_job_path, kExampleLibrary) << "the second request was refused";

    // Withdraws the unserved code, which lets the held job go on; the frames RunJob draws can then
    // serve its own requests.
    editor->ClearRequest();
    ASSERT_TRUE(RunJob());
    EXPECT_EQ(editor->current_library->effects.current_size, 3u);
    EXPECT_EQ(editor->library_loading.load(), 0);
    // The popup's state is read from ImGui after one more frame, so that a frame without the job
    // has been drawn.
    Frame(16667);
    EXPECT_FALSE(FilePopupShown()) << "the popup closes with the job";
    // The first effect plays once the library is in place.
    for (int i = 0; i < 3; ++i) Frame(16667);
    EXPECT_GT(Frame(16667).preview_advances, 0u);
}

TEST_F(FileJobTest, AnImportedLibraryGoesToTheImportWindowAndTheOpenOneStays)
{
    gmr_effect_library *open = editor->current_library;
    // One effect in the open library tells it apart from the imported one, which brings three.
    AddEffect();
    dialog_answer = kExampleLibrary;
    ASSERT_TRUE(editor->PostFileJob(file_job_load_import_library, "", kImportingLibraryMessage));
    ASSERT_TRUE(RunJob());
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].title, kLoadDialogTitle);
    EXPECT_EQ(editor->last_file_job_result, file_job_result_done);
    EXPECT_EQ(editor->current_library, open);
    EXPECT_EQ(editor->current_library->effects.current_size, 1u);
    ASSERT_NE(editor->import_library, nullptr);
    EXPECT_EQ(editor->import_library->effects.current_size, 3u);
    EXPECT_STREQ(editor->import_library->file_name.c_str(), "Effects.gmr");
    EXPECT_TRUE(editor->focus_import_window);
    EXPECT_STREQ(gmr__get_setting_string(&editor->settings, "recent1"), "") << "an import is not a recent file";

    // A refused file leaves the imported library as it was.
    gmr_effect_library *imported = editor->import_library;
    // Nothing was written at this path, so the second load fails to read its file. The pointer
    // check shows that the first import is replaced only once a new file has passed.
    dialog_answer = folder.file("missing.gmr");
    editor->action_latch = false;
    ASSERT_TRUE(editor->PostFileJob(file_job_load_import_library, "", kImportingLibraryMessage));
    ASSERT_TRUE(RunJob());
    EXPECT_EQ(editor->import_library, imported);
    EXPECT_EQ(editor->error_message, "Unable to read file\n");
}

TEST_F(FileJobTest, ALoadWaitsForTheBakeThread)
{
    std::atomic<bool> finish{false};
    // Stands in for a bake: it spins until released, so the test decides how long the library
    // stays in use. The flag is captured by reference, so the thread must be joined before
    // `finish` goes out of scope.
    editor->bake_thread = std::thread([&finish] {
        while (!finish.load()) std::this_thread::yield();
    });
    ASSERT_TRUE(editor->PostFileJob(file_job_load_library, kExampleLibrary.c_str(), kLoadingLibraryMessage));
    EXPECT_FALSE(editor->CanReplaceLibrary());
    for (int i = 0; i < 5; ++i) Frame(16667);
    EXPECT_FALSE(editor->file_job_thread.joinable()) << "the library being recorded must stay";
    // The job is held back, not refused: it stays pending without being busy, and the frames keep
    // returning to it.
    EXPECT_EQ(editor->job_busy.load(), 0);
    EXPECT_EQ(editor->file_job_pending, 1);
    finish = true;
    // The join ends the bake from the editor's point of view, since a joined thread is no longer
    // joinable. The waiting job then starts by itself, without a second post.
    editor->bake_thread.join();
    ASSERT_TRUE(RunJob());
    EXPECT_EQ(editor->current_library->effects.current_size, 3u);
    EXPECT_TRUE(editor->CanReplaceLibrary());
}

} // namespace

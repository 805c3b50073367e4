// The unsaved-changes question, the error popup and the About window on headless Dear ImGui
// frames, their buttons clicked at the rectangles they were drawn at. The save under "Yes" runs
// as a file job; the tests complete it themselves by setting the completion fields.

#include <gtest/gtest.h>

#include <imgui.h>

#include <string>
#include <vector>

#include "editor/files/file_jobs.h"
#include "editor/ui/imgui_adapter.h"
#include "editor/ui/item_registry.h"
#include "editor/shell/main_menu.h"
#include "editor/shell/popups.h"
#include "editor_fixture.h"

namespace {

using namespace gmr_editor;

class PopupsTest : public EditorTest
{
protected:
    ImGuiContext *imgui = nullptr;

    void SetUp() override
    {
        EditorTest::SetUp();
        imgui = CreateHeadlessImGui(editor->layout);
        EnableItemRegistry(true);
        editor->SetDefaultSettings();
        editor->current_library = gmr_CreateLibrary();
        editor->current_library->modified = 1;
        gmr_SetDataEntryBool(&editor->settings, "try_autorecover", true);
    }

    void TearDown() override
    {
        EnableItemRegistry(false);
        ImGui::DestroyContext(imgui);
        gmr_FreeLibrary(editor->current_library);
        editor->current_library = nullptr;
        editor->ClearRequest();
        EditorTest::TearDown();
    }

    void Frames(int count)
    {
        for (int i = 0; i < count; ++i) {
            ImGui::NewFrame();
            editor->DrawConfirmPopup();
            editor->DrawErrorPopup();
            editor->DrawAboutWindow();
            ImGui::EndFrame();
        }
    }

    // A press and release at the middle of the item's last drawn rectangle.
    void Click(const char *label)
    {
        ImVec2 min, max;
        ASSERT_TRUE(FindItemRect(label, &min, &max)) << label;
        ImGuiIO &io = ImGui::GetIO();
        io.MousePos = ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f);
        Frames(1);
        io.MouseDown[0] = true;
        Frames(1);
        io.MouseDown[0] = false;
        Frames(1);
    }

    // The names of the open popups, outermost first.
    static std::vector<std::string> OpenPopups()
    {
        std::vector<std::string> names;
        for (const ImGuiPopupData &popup : GImGui->OpenPopupStack)
            names.push_back(popup.Window ? popup.Window->Name : "?");
        return names;
    }

    void Ask(int32_t action, const char *message)
    {
        editor->PostConfirm(action, message);
        Frames(3);
        ASSERT_EQ(OpenPopups(), std::vector<std::string>{kConfirmPopupName});
    }

    // The save job finishing with `result`, as the job code reports it.
    void CompleteSave(int32_t result)
    {
        ASSERT_TRUE(editor->file_job.Pending());
        editor->file_job.last_kind = editor->file_job.kind;
        editor->file_job.last_result = result;
        editor->file_job.state = file_job_idle;
        editor->file_job.kind = file_job_none;
        ++editor->file_job.completed;
        Frames(3);
    }
};

// "No" runs the held-back action at once and closes the question.
TEST_F(PopupsTest, NoRunsTheHeldBackAction)
{
    struct Case {
        const char *name;
        int32_t action;
        const char *message;
        const char *recent_path; // put in the job's path by the poster
        int32_t request;
        int32_t job_kind;
        const char *job_path;
    };
    const Case cases[] = {
        {"new library", pending_action_new_library, kConfirmNewLibrary, "", request_new_library, file_job_none, ""},
        {"open with the dialog", pending_action_open_dialog, kConfirmOpen, "/tmp/stale.gmr", request_none,
         file_job_load_library, ""},
        {"open a recent file", pending_action_open_path, kConfirmOpen, "/tmp/recent.gmr", request_none,
         file_job_load_library, "/tmp/recent.gmr"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        editor->ClearRequest();
        editor->file_job.state = file_job_idle;
        editor->file_job.path = c.recent_path;
        Ask(c.action, c.message);
        Click(kConfirmNoButton);
        EXPECT_FALSE(editor->confirm_pending);
        EXPECT_TRUE(OpenPopups().empty());
        EXPECT_EQ(editor->ReadRequestSlot().code, c.request);
        EXPECT_EQ(editor->file_job.Pending() ? editor->file_job.kind : file_job_none, c.job_kind);
        if (c.job_kind) {
            EXPECT_EQ(editor->file_job.path, c.job_path);
            EXPECT_EQ(editor->file_job.message, kLoadingLibraryMessage);
        }
        EXPECT_TRUE(editor->current_library->modified) << "nothing was saved";
    }
}

// Quit answered No closes without saving, and only then gives up the recovery wish.
TEST_F(PopupsTest, QuitAnsweredNoClosesWithoutSaving)
{
    Ask(pending_action_quit, kConfirmClose);
    EXPECT_TRUE(gmr__has_setting(&editor->settings, "try_autorecover"));
    Click(kConfirmCancelButton);
    EXPECT_FALSE(editor->confirm_pending);
    EXPECT_TRUE(OpenPopups().empty());
    EXPECT_TRUE(editor->settings.get_by_name("try_autorecover")->bool_value) << "cancelled: the session goes on";

    Ask(pending_action_quit, kConfirmClose);
    Click(kConfirmNoButton);
    EXPECT_FALSE(editor->confirm_pending);
    EXPECT_FALSE(editor->settings.get_by_name("try_autorecover")->bool_value);
    EXPECT_FALSE(editor->file_job.Pending()) << "nothing was saved";
}

// While a job or a bake holds the library, its replacement waits and the question stays.
TEST_F(PopupsTest, AnswerWaitsWhileAJobHoldsTheLibrary)
{
    Ask(pending_action_new_library, kConfirmNewLibrary);
    editor->job_busy = 1;
    Click(kConfirmNoButton);
    EXPECT_TRUE(editor->confirm_pending);
    EXPECT_EQ(OpenPopups(), std::vector<std::string>{kConfirmPopupName});
    EXPECT_EQ(editor->ReadRequestSlot().code, request_none);
    editor->job_busy = 0;
    Click(kConfirmNoButton);
    EXPECT_EQ(editor->ReadRequestSlot().code, request_new_library);
}

// "Yes" saves through a file job first: to the library's own file, else through Save As and its
// dialog. Its outcome decides: saved runs the action; a cancelled dialog leaves the question as it
// was; a failure shows the error over the question.
TEST_F(PopupsTest, YesSavesFirstAndTheOutcomeDecides)
{
    struct Case {
        const char *name;
        const char *library_path;
        int32_t job_kind;
        int32_t result;
        bool action_ran;
        std::vector<std::string> popups;
        const char *error;
    };
    const std::vector<std::string> question{kConfirmPopupName};
    const std::vector<std::string> error_over_question{kConfirmPopupName, kErrorPopupName};
    const Case cases[] = {
        {"saved to its own file", "/tmp/lib.gmr", file_job_save_library, file_job_result_done, true, {}, nullptr},
        {"saved as", "", file_job_save_library_as, file_job_result_done, true, {}, nullptr},
        {"save dialog cancelled", "", file_job_save_library_as, file_job_result_cancelled, false, question, nullptr},
        {"write failed", "/tmp/lib.gmr", file_job_save_library, file_job_result_failed, false, error_over_question,
         kSaveNoSpaceError},
        {"no room", "/tmp/lib.gmr", file_job_save_library, file_job_result_no_disk_space, false, error_over_question,
         kSaveRetryError},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        editor->ClearRequest();
        editor->current_library->modified = 1;
        editor->current_library->file_path.set_string(c.library_path);
        Ask(pending_action_new_library, kConfirmNewLibrary);
        Click(kConfirmYesButton);
        ASSERT_TRUE(editor->file_job.Pending());
        EXPECT_EQ(editor->file_job.kind, c.job_kind);
        EXPECT_EQ(editor->file_job.path, c.library_path);
        EXPECT_EQ(editor->file_job.message, kSavingLibraryMessage);
        // The job's own popups are up meanwhile; the question steps aside and takes no answer.
        EXPECT_TRUE(OpenPopups().empty());
        EXPECT_EQ(editor->ReadRequestSlot().code, request_none);

        CompleteSave(c.result);
        EXPECT_EQ(editor->ReadRequestSlot().code, c.action_ran ? request_new_library : request_none);
        EXPECT_EQ(editor->current_library->modified, c.action_ran ? 0 : 1);
        EXPECT_EQ(editor->confirm_pending, !c.action_ran);
        EXPECT_EQ(OpenPopups(), c.popups);
        EXPECT_EQ(editor->error_pending, c.error != nullptr);
        if (c.error) {
            EXPECT_EQ(editor->error_message, c.error);
            // OK closes the error; the question is still there beneath it.
            Click("OK");
            EXPECT_FALSE(editor->error_pending);
            EXPECT_EQ(OpenPopups(), question);
        }
        editor->confirm_pending = false;
        Frames(2);
        ASSERT_TRUE(OpenPopups().empty());
    }
}

// A save that the file's write bits refused names the file and offers Save As; under the question,
// the question then waits for that Save As and goes ahead once it has saved.
TEST_F(PopupsTest, AReadOnlyFileOffersSaveAs)
{
    editor->current_library->file_path.set_string("/tmp/lib.gmr");
    ShowReadOnlyError(*editor, "/tmp/lib.gmr");
    Frames(3);
    EXPECT_EQ(OpenPopups(), std::vector<std::string>{kErrorPopupName});
    EXPECT_NE(editor->error_message.find("\"/tmp/lib.gmr\" is read-only"), std::string::npos) << editor->error_message;
    Click(kErrorSaveAsButton);
    EXPECT_FALSE(editor->error_pending);
    ASSERT_TRUE(editor->file_job.Pending());
    EXPECT_EQ(editor->file_job.kind, file_job_save_library_as);
    EXPECT_EQ(editor->file_job.path, "/tmp/lib.gmr");
    EXPECT_EQ(editor->file_job.message, kSavingAsMessage);
    CompleteSave(file_job_result_done);
    EXPECT_TRUE(OpenPopups().empty());

    // Under the question: "Yes" is refused, the Save As offered instead saves, the action runs.
    editor->current_library->modified = 1;
    Ask(pending_action_new_library, kConfirmNewLibrary);
    Click(kConfirmYesButton);
    ShowReadOnlyError(*editor, "/tmp/lib.gmr"); // what the refused save's completion shows
    CompleteSave(file_job_result_read_only);
    EXPECT_EQ(OpenPopups(), (std::vector<std::string>{kConfirmPopupName, kErrorPopupName}));
    EXPECT_EQ(editor->ReadRequestSlot().code, request_none);
    Click(kErrorSaveAsButton);
    ASSERT_TRUE(editor->file_job.Pending());
    EXPECT_EQ(editor->file_job.kind, file_job_save_library_as);
    EXPECT_TRUE(OpenPopups().empty()) << "the save's own popups take the screen";
    CompleteSave(file_job_result_done);
    EXPECT_EQ(editor->ReadRequestSlot().code, request_new_library);
    EXPECT_FALSE(editor->confirm_pending);
}

// A recent file waits for the save that "Yes" starts, and is then opened, not the saved file.
TEST_F(PopupsTest, RecentFileIsOpenedAfterTheSave)
{
    editor->current_library->file_path.set_string("/tmp/lib.gmr");
    editor->file_job.path = "/tmp/recent.gmr";
    Ask(pending_action_open_path, kConfirmOpen);
    Click(kConfirmYesButton);
    EXPECT_EQ(editor->file_job.path, "/tmp/lib.gmr");
    editor->file_job.path.clear(); // the job's completion resets its fields
    CompleteSave(file_job_result_done);
    ASSERT_TRUE(editor->file_job.Pending());
    EXPECT_EQ(editor->file_job.kind, file_job_load_library);
    EXPECT_EQ(editor->file_job.path, "/tmp/recent.gmr");
    EXPECT_FALSE(editor->confirm_pending);
}

// Escape's close request closes whichever editor modal is up and drops what it was asking.
TEST_F(PopupsTest, CloseRequestDropsTheQuestion)
{
    Ask(pending_action_open_dialog, kConfirmOpen);
    editor->import_shape_popup = true;
    editor->close_popups_request = true;
    Frames(2);
    EXPECT_TRUE(OpenPopups().empty());
    EXPECT_FALSE(editor->confirm_pending);
    EXPECT_FALSE(editor->close_popups_request);
    EXPECT_FALSE(editor->import_shape_popup);
    EXPECT_TRUE(editor->popup_closed);
    EXPECT_FALSE(editor->file_job.Pending());

    // A save already posted still runs, but its outcome no longer answers anything.
    Ask(pending_action_new_library, kConfirmNewLibrary);
    Click(kConfirmYesButton);
    editor->ClosePendingPopup();
    editor->close_popups_request = true;
    editor->ClosePendingPopup();
    EXPECT_FALSE(editor->confirm_save_waiting);
    CompleteSave(file_job_result_done);
    EXPECT_EQ(editor->ReadRequestSlot().code, request_none);
    EXPECT_TRUE(OpenPopups().empty());
}

// The About window opens on its request; a click outside or Escape closes it.
TEST_F(PopupsTest, AboutWindowOpensOnRequestAndClosesOnAClickOutside)
{
    ImGuiIO &io = ImGui::GetIO();
    for (const char *how : {"click outside", "escape"}) {
        SCOPED_TRACE(how);
        editor->show_about = true;
        Frames(3);
        EXPECT_FALSE(editor->show_about);
        ASSERT_EQ(OpenPopups(), std::vector<std::string>{kAboutPopupName});
        if (std::string(how) == "escape") {
            editor->close_popups_request = true;
            Frames(2);
        } else {
            io.MousePos = ImVec2(5, 5);
            io.MouseDown[0] = true;
            Frames(2);
            io.MouseDown[0] = false;
            Frames(1);
        }
        EXPECT_TRUE(OpenPopups().empty());
    }
}

} // namespace

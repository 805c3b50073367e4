// The unsaved-changes question, the save-error popup, the close-popups step every editor modal
// honours, and the About window.
//
// Index
//   [SECTION] Shared steps
//   [SECTION] Unsaved-changes question
//   [SECTION] Error popup
//   [SECTION] About window

#include "editor/shell/popups.h"

#include <GLFW/glfw3.h>
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

#include "editor/shell/editor.h"
#include "editor/files/file_jobs.h"
#include "editor/ui/help.h"
#include "editor/ui/imgui_adapter.h"
#include "editor/ui/markdown.h"
#include "editor/ui/notifications.h"
#include "editor/ui/item_registry.h"
#include "editor/shell/main_menu.h"
#include "editor/shell/window_callbacks.h"

namespace gmr_editor {

//-----------------------------------------------------------------------------
// [SECTION] Shared steps
//-----------------------------------------------------------------------------

namespace {

// Borderless buttons with room around their labels, as both modals draw them.
void PushModalButtonStyle()
{
    ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_BorderShadow, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 16));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(14, 10));
}
void PopModalButtonStyle()
{
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(2);
}

// Moves the cursor so that a row `width` wide sits at `alignment` (0.5: centred) of the room left.
void AlignRow(float width, float alignment)
{
    const float room = ImGui::GetContentRegionAvail().x;
    const float offset = (room - width) * alignment;
    if (offset > 0.0f) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + offset);
}

void CentreNextWindow()
{
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
}

bool LibraryHasPath(const gmr_effect_library *library, const char **path)
{
    *path = library && library->file_path.data ? (const char *)library->file_path.data : "";
    return strlen(*path) >= 3;
}

// Kept beside the message it titles; both go when the popup is dismissed.
std::string error_popup_title;

} // namespace

void SetErrorPopupTitle(const char *title) { error_popup_title = title ? title : ""; }

void DismissErrorPopup(Editor &editor)
{
    editor.error_pending = false;
    editor.error_offers_save_as = false;
    error_popup_title.clear();
}

std::string ErrorPopupName()
{
    return (error_popup_title.empty() ? std::string("Error") : error_popup_title) + kErrorPopupId;
}

bool QueueFileJob(Editor &editor, int32_t kind, const char *path, const char *message)
{
    if (editor.file_job.Pending() || editor.job_busy.load() || editor.file_job.thread.joinable()) return false;
    editor.file_job.path = path ? path : "";
    editor.file_job.message = message;
    editor.file_job.kind = kind;
    editor.file_job.state = file_job_posted;
    return true;
}

void ClearModalRequests(Editor &editor)
{
    editor.close_popups_request = false;
    editor.confirm_pending = false;
    editor.error_pending = false;
    editor.error_offers_save_as = false;
    error_popup_title.clear();
    editor.newer_library.pending = false; // the saved library stays open
    // The save it held ends as cancelled: the library on disk stays as it is.
    AnswerReplaceNewerLibrary(editor, replace_newer_library_cancel);
    // A save already posted still runs; its outcome no longer answers a question.
    editor.confirm_save_waiting = false;
    if (editor.import_shape_popup) {
        editor.import_shape_popup = false;
        editor.popup_closed = true;
    }
}

void Editor::ClosePendingPopup()
{
    if (!close_popups_request) return;
    ClearModalRequests(*this);
    ImGui::CloseCurrentPopup();
}

//-----------------------------------------------------------------------------
// [SECTION] Unsaved-changes question
//-----------------------------------------------------------------------------

namespace {

void DrawErrorModal(Editor &editor);

// The outcome of the save "Yes" posted, once its job has completed. True when it saved.
bool TakeSaveOutcome(Editor &editor, bool *answered)
{
    *answered = false;
    if (!editor.confirm_save_waiting || editor.file_job.completed == editor.confirm_save_ticket) return false;
    if (editor.file_job.last_kind != file_job_save_library && editor.file_job.last_kind != file_job_save_library_as) {
        // Some other job finished first; ours is still to come.
        editor.confirm_save_ticket = editor.file_job.completed;
        return false;
    }
    editor.confirm_save_waiting = false;
    *answered = true;
    const int32_t result = editor.file_job.last_result;
    // The save took the job's path; a recent file waiting to be opened gets it back.
    editor.file_job.path = editor.confirm_open_path;
    if (result == file_job_result_done) {
        if (editor.current_library) editor.current_library->modified = 0;
        return true;
    }
    // A cancelled save dialog leaves the question as it was; a refused file already says why.
    if (result == file_job_result_cancelled || result == file_job_result_read_only) return false;
    editor.error_message = result == file_job_result_no_disk_space ? kSaveRetryError : kSaveNoSpaceError;
    editor.error_pending = true;
    error_popup_title.clear();
    return false;
}

// "Yes": the library's own file when it has one, else Save As with its dialog.
void PostConfirmSave(Editor &editor)
{
    const char *path = "";
    const bool has_path = LibraryHasPath(editor.current_library, &path);
    const uint32_t ticket = editor.file_job.completed;
    const std::string kept = path;
    const std::string open_path = editor.file_job.path;
    if (!QueueFileJob(editor, has_path ? file_job_save_library : file_job_save_library_as, kept.c_str(),
                      kSavingLibraryMessage))
        return;
    editor.confirm_save_waiting = true;
    editor.confirm_save_ticket = ticket;
    editor.confirm_open_path = open_path;
    // The save's own popups (the job's, the save dialog) take the screen meanwhile.
    ImGui::CloseCurrentPopup();
}

// The action the question held back. While a job or a bake holds the library it cannot run yet,
// and the question stays open.
void RunPendingAction(Editor &editor)
{
    switch (editor.pending_action) {
    case pending_action_quit:
        editor.UpdateLibraryTabTitle();
        editor.confirm_pending = false;
        FinishMainWindowClose(editor, kiln_GetContextWindow(editor.render_context));
        return;
    case pending_action_new_library:
        if (!editor.CanReplaceLibrary()) return;
        editor.confirm_pending = false;
        ImGui::CloseCurrentPopup();
        editor.PostNewLibraryRequest();
        return;
    case pending_action_open_dialog:
    case pending_action_open_path: {
        if (!editor.CanReplaceLibrary()) return;
        // A recent file's path was put in the job's path by the poster.
        const std::string path = editor.pending_action == pending_action_open_path ? editor.file_job.path : "";
        if (!QueueFileJob(editor, file_job_load_library, path.c_str(), kLoadingLibraryMessage)) return;
        editor.UpdateLibraryTabTitle();
        editor.confirm_pending = false;
        ImGui::CloseCurrentPopup();
        return;
    }
    default:
        editor.confirm_pending = false;
        ImGui::CloseCurrentPopup();
    }
}

} // namespace

void Editor::DrawConfirmPopup()
{
    bool answered = false;
    const bool saved = TakeSaveOutcome(*this, &answered);
    // While the save runs the question is put away; it comes back if the save did not answer it.
    if (confirm_pending && !confirm_save_waiting && !ImGui::IsPopupOpen(kConfirmPopupName))
        ImGui::OpenPopup(kConfirmPopupName);
    CentreNextWindow();
    if (!ImGui::BeginPopupModal(kConfirmPopupName, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    // The flag is the question: whoever drops it closes the popup too.
    if (!confirm_pending) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }

    ImGui::TextUnformatted(confirm_message.c_str());
    ImGui::Dummy(ImVec2(0, 8));
    PushModalButtonStyle();
    const ImGuiStyle &style = ImGui::GetStyle();
    const float width = 3.0f * style.ItemSpacing.x + 6.0f * style.FramePadding.x + ImGui::CalcTextSize("Yes").x +
                        ImGui::CalcTextSize("No").x + ImGui::CalcTextSize("Cancel").x;
    AlignRow(width, 0.5f);
    const bool yes = ImGui::Button(kConfirmYesButton);
    NoteLastItem(kConfirmYesButton);
    ImGui::SameLine();
    const bool no = ImGui::Button(kConfirmNoButton);
    NoteLastItem(kConfirmNoButton);
    ImGui::SameLine();
    const bool cancel = ImGui::Button(kConfirmCancelButton);
    NoteLastItem(kConfirmCancelButton);
    if (yes) PostConfirmSave(*this);
    if (cancel) {
        confirm_pending = false;
        ImGui::CloseCurrentPopup();
    }
    PopModalButtonStyle();
    if ((no || (answered && saved)) && confirm_pending) RunPendingAction(*this);
    // A failed save shows its error over the question, which stays open beneath it. A Save As
    // posted from that error puts the question away while it runs, as "Yes" does.
    DrawErrorModal(*this);
    if (confirm_save_waiting && !error_pending) ImGui::CloseCurrentPopup();
    ClosePendingPopup();
    ImGui::EndPopup();
}

//-----------------------------------------------------------------------------
// [SECTION] Error popup
//-----------------------------------------------------------------------------

namespace {

// "Save As..." under a refused save. While the unsaved-changes question waits, it waits for this
// save instead, and goes ahead once it has saved.
void PostSaveAsAfterRefusal(Editor &editor)
{
    const char *path = "";
    LibraryHasPath(editor.current_library, &path);
    const std::string kept = path;
    const uint32_t ticket = editor.file_job.completed;
    if (!QueueFileJob(editor, file_job_save_library_as, kept.c_str(), kSavingAsMessage)) return;
    if (editor.confirm_pending) {
        editor.confirm_save_waiting = true;
        editor.confirm_save_ticket = ticket;
    }
}

// Begins the modal `name` while it is `wanted`, opening it when it `may_open`; a modal no longer
// wanted is closed. True when its content is to be drawn, then ended by the caller.
bool BeginWantedModal(const char *name, bool wanted, bool may_open)
{
    if (wanted && may_open && !ImGui::IsPopupOpen(name)) ImGui::OpenPopup(name);
    CentreNextWindow();
    if (!ImGui::BeginPopupModal(name, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return false;
    if (wanted) return true;
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return false;
}

// A message and a centred row of buttons under it; the index of the button pressed, or -1.
int DrawMessageAndButtons(const std::string &text, std::initializer_list<const char *> buttons)
{
    // A long line (a sentence, a whole path) wraps at a reading width rather than pushing the
    // popup off the screen.
    const float text_width = ImGui::CalcTextSize(text.c_str()).x;
    const float reading_width = std::min(ImGui::GetFontSize() * 40.0f, ImGui::GetIO().DisplaySize.x * 0.9f);
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + std::min(text_width, reading_width));
    ImGui::TextUnformatted(text.c_str());
    ImGui::PopTextWrapPos();
    PushModalButtonStyle();
    const ImGuiStyle &style = ImGui::GetStyle();
    float row = -style.ItemSpacing.x;
    for (const char *label : buttons)
        row += style.ItemSpacing.x + 2.0f * style.FramePadding.x + ImGui::CalcTextSize(label, nullptr, true).x;
    AlignRow(row, 0.5f);
    int pressed = -1, index = 0;
    for (const char *label : buttons) {
        if (index > 0) ImGui::SameLine();
        if (ImGui::Button(label)) pressed = index;
        NoteLastItem(label);
        ++index;
    }
    PopModalButtonStyle();
    return pressed;
}

// A popup opened outside the question would close it: while the question is up it hosts the error.
void DrawErrorModal(Editor &editor)
{
    if (!BeginWantedModal(ErrorPopupName().c_str(), editor.error_pending, true)) return;
    const bool offers_save_as = editor.error_offers_save_as;
    int pressed = offers_save_as ? DrawMessageAndButtons(editor.error_message, {kErrorSaveAsButton, "OK"})
                                 : DrawMessageAndButtons(editor.error_message, {"OK"});
    // Enter and Escape answer as "OK" does, while nothing is open over the popup; not in the frame
    // it appears, whose key went to whatever raised it.
    const bool keys_for_us = !ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId);
    if (pressed < 0 && !ImGui::IsWindowAppearing() && keys_for_us &&
        (IsKeyPressed(Key_Enter, false) || IsKeyPressed(Key_KeypadEnter, false) || IsKeyPressed(Key_Escape, false)))
        pressed = offers_save_as ? 1 : 0;
    if (pressed >= 0) {
        DismissErrorPopup(editor);
        ImGui::CloseCurrentPopup();
    }
    if (offers_save_as && pressed == 0) PostSaveAsAfterRefusal(editor);
    editor.ClosePendingPopup();
    ImGui::EndPopup();
}

// Opened once no other modal is up (the start's "File" popup, a damaged file's error): keeping
// the saved library needs nothing more; the recovery file is opened as a start would open it.
void DrawNewerLibraryModal(Editor &editor)
{
    NewerLibraryNotice &notice = editor.newer_library;
    if (!BeginWantedModal(kNewerLibraryPopupName, notice.pending, !ImGui::GetTopMostPopupModal())) return;
    int pressed = DrawMessageAndButtons(notice.text, {kOpenRecoveryButton, kKeepLibraryButton});
    // While another job holds the library the popup stays, to be answered again.
    if (pressed == 0 && !QueueFileJob(editor, file_job_load_recovery, notice.recovery.c_str(), kRecoveringMessage))
        pressed = -1;
    if (pressed >= 0) {
        notice.pending = false;
        ImGui::CloseCurrentPopup();
    }
    editor.ClosePendingPopup();
    ImGui::EndPopup();
}

// Opened, as the newer-library popup is, once no other modal is up; the save waits for the answer.
void DrawReplaceNewerLibraryModal(Editor &editor)
{
    ReplaceNewerLibraryQuestion &question = editor.replace_newer_library;
    if (!BeginWantedModal(kReplaceNewerLibraryPopupName, question.pending, !ImGui::GetTopMostPopupModal())) return;
    const int pressed = DrawMessageAndButtons(
        question.text, {kReplaceNewerLibraryButton, kSaveRecoveredAsButton, kKeepNewerLibraryButton});
    if (pressed >= 0) {
        ImGui::CloseCurrentPopup();
        AnswerReplaceNewerLibrary(editor, pressed == 0   ? replace_newer_library_replace
                                          : pressed == 1 ? replace_newer_library_save_as
                                                         : replace_newer_library_cancel);
    }
    editor.ClosePendingPopup();
    ImGui::EndPopup();
}

} // namespace

void ShowReadOnlyError(Editor &editor, const std::string &path)
{
    char text[4096 + 256];
    snprintf(text, sizeof(text), kReadOnlyFileFormat, path.c_str());
    editor.error_message = text;
    editor.error_pending = true;
    error_popup_title.clear();
    editor.error_offers_save_as = true;
}

void Editor::DrawErrorPopup()
{
    if (!confirm_pending) DrawErrorModal(*this);
    DrawNewerLibraryModal(*this);
    DrawReplaceNewerLibraryModal(*this);
}

//-----------------------------------------------------------------------------
// [SECTION] About window
//-----------------------------------------------------------------------------

void Editor::DrawAboutWindow()
{
    // Kept in the middle, its page scrolling inside it, so that "Show on Start Up" stays on screen
    // however small the window is.
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    // Held while a file job runs or another modal is up (the start-up load's "Please wait..." on
    // a first start): opened over it, the About page would take its place, and the other modal
    // would take the place back on the next frame.
    const bool job = file_job.Pending() || file_job.thread.joinable() || show_wait_popup;
    if (show_about && !job && !ImGui::GetTopMostPopupModal()) {
        ImGui::OpenPopup(kAboutPopupName);
        show_about = false;
    }
    ImGui::SetNextWindowSize(ImVec2(650, 0));
    if (!ImGui::BeginPopupModal(kAboutPopupName, nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_AlwaysAutoResize))
        return;
    // A click anywhere outside dismisses it, but for one on a notice drawn over it: that is the
    // notice's alone.
    if (ImGui::IsAnyMouseDown() && !ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByPopup) &&
        !MouseOverNotification())
        ImGui::CloseCurrentPopup();
    if (font_title) ImGui::PushFont(font_title);
    ImGui::Text(kAboutTitleFormat, kEditorVersion);
    if (font_title) ImGui::PopFont();
    // The page's height from the last frame it was drawn; the room left once the title, the
    // check box and the window's edges are taken from the display.
    ImGuiStorage *storage = ImGui::GetStateStorage();
    const ImGuiID page_height_key = ImGui::GetID("##about_page_height");
    const float scale = ui_scale > 0.0f ? ui_scale : 1.0f;
    const float room = std::max(100.0f * scale, display.y - 190.0f * scale);
    const float page_height = storage->GetFloat(page_height_key, room);
    ImGui::BeginChild("##about_page", ImVec2(0.0f, std::min(page_height, room)));
    if (const HelpTopic *about = help_topics.get_by_name(kAboutTopicId); about && about->page && about->page->data)
        Markdown(about->page->data, about->page->size, markdown_config);
    storage->SetFloat(page_height_key, ImGui::GetCursorPosY() + ImGui::GetStyle().WindowPadding.y);
    ImGui::EndChild();
    ImGui::Dummy(ImVec2(20, 20));
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_BorderShadow, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    gmr_data_entry *entry = settings.get_by_name("show_about_at_start");
    bool show_at_start = entry && entry->bool_value;
    if (ImGui::Checkbox(kShowAboutOnStartUp, &show_at_start))
        gmr_SetDataEntryBool(&settings, "show_about_at_start", show_at_start);
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(3);
    ClosePendingPopup();
    DrawNotifications();
    ImGui::EndPopup();
}

} // namespace gmr_editor

// The editor's own file dialog. (Placeholder: the test hook answers; without it every dialog is
// cancelled, until the window is written.)

#include "editor/file_dialog.h"

namespace gmr_editor {

std::function<std::optional<std::string>(const FileDialogRequest &request)> file_dialog_test_hook;

void FileDialogDeleter::operator()(FileDialogState *state) const { delete state; }

void Editor::OpenFileDialog(const FileDialogRequest &request, FileDialogAnswer answer)
{
    file_dialog.reset(new FileDialogState{request, std::move(answer)});
}

void Editor::DrawFileDialog()
{
    if (!file_dialog) return;
    std::optional<std::string> path;
    if (file_dialog_test_hook) path = file_dialog_test_hook(file_dialog->request);
    // The dialog is closed before its answer runs, so the answer may open another.
    FileDialogAnswer answer = std::move(file_dialog->answer);
    file_dialog.reset();
    if (answer) answer(*this, path.value_or(""));
}

bool Editor::FileDialogOpen() const { return file_dialog != nullptr; }

} // namespace gmr_editor

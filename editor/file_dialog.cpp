// The editor's own file dialog. (Placeholder bodies until it is written.)

#include "editor/file_dialog.h"

namespace gmr_editor {

std::function<std::optional<std::string>(const FileDialogRequest &request)> file_dialog_test_hook;

void FileDialogDeleter::operator()(FileDialogState *state) const { delete state; }
void Editor::OpenFileDialog(const FileDialogRequest &request, FileDialogAnswer answer)
{
    // Until the window exists every dialog is cancelled.
    if (answer) answer(*this, "");
    (void)request;
}
void Editor::DrawFileDialog() {}
bool Editor::FileDialogOpen() const { return file_dialog != nullptr; }

} // namespace gmr_editor

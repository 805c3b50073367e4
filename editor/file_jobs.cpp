// Background file jobs: opening, saving and importing libraries while the interface keeps drawing.
// (Placeholder bodies until the jobs are written.)

#include "editor/editor.h"

namespace gmr_editor {

void Editor::RequestOpenLibrary() {}
void Editor::RequestSaveLibrary() {}
bool Editor::PostFileJob(int32_t, const char *, const char *) { return false; }
bool Editor::CanReplaceLibrary() const { return !job_busy.load() && !bake_thread.joinable(); }
void Editor::UpdateFileJobs() {}
bool Editor::LoadLibraryJob(const char *, uint8_t) { return true; }
bool Editor::LoadImportLibraryJob(const char *, uint8_t) { return true; }
int32_t Editor::SaveLibraryAsJob() { return 0; }
std::string LibraryLoadErrorText(uint32_t) { return {}; }

} // namespace gmr_editor

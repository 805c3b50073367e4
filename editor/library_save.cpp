// Saving the open library as a package, and the recovery file of an autosave.
// (Placeholder bodies until the writer is written.)

#include "editor/editor.h"

namespace gmr_editor {

int32_t Editor::SaveLibraryToFile(const char *, gmr_vector<gmr_effect_descriptor *> *, gmr_storage_map<Shape> *)
{
    file_job_result = file_job_result_failed;
    file_job_done = 1;
    return 1;
}
void WriteAuthorNotes(gmr_effect_descriptor *, Editor *, gmr_package *) {}
bool Editor::PrepareAutosave(AutosaveSnapshot *) { return false; }
int32_t Editor::AutosaveJob(AutosaveSnapshot *)
{
    autosave_result = 1;
    autosave_done = 1;
    return 1;
}

} // namespace gmr_editor

// A path's nodes as source text, and back from a flat JSON array.

#include "editor/editor.h"
#include "editor/path_undo.h"

namespace gmr_editor {

const char *const kPathExportFormatNames[kPathExportFormatCount] = {"C", "C++", "C#", "Rust", "Python", "JSON"};
const char kPathImportPrompt[] = "";

void FormatPathExport(std::string *out, int32_t, const gmr_vec3 *, uint32_t) { out->clear(); }
bool ParsePathJson(const char *, gmr_vector<gmr_vec3> *, std::string *) { return false; }

void Editor::ExportPathC(gmr_emitter_path *) {}
void Editor::ExportPathCpp(gmr_emitter_path *) {}
void Editor::ExportPathCSharp(gmr_emitter_path *) {}
void Editor::ExportPathRust(gmr_emitter_path *) {}
void Editor::ExportPathPython(gmr_emitter_path *) {}
void Editor::ExportPathJson(gmr_emitter_path *) {}
void Editor::ImportPathFromText(gmr_emitter_path *) {}
void Editor::DrawExportPathPopup(gmr_emitter_path *) {}
void Editor::DrawImportPathPopup(gmr_emitter_path *) {}

} // namespace gmr_editor

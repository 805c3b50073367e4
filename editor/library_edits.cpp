// The library edit operations the panel's menus, the Edit menu, the toolbar and the shortcuts
// share: folders, cut, paste, copying out of folders, property copy and paste, a new library.

#include "editor/editor.h"
#include "editor/entry_points.h"

namespace gmr_editor {

void Editor::AddFolder() {}
void Editor::RemoveEmitterFromEffect() {}
void Editor::PasteItem() {}
void Editor::CopyIntoLibrary() {}
void Editor::CopySelectionProperties() {}
void Editor::PasteSelectionProperties() {}
void Editor::NewLibrary() { entry_points.new_library(*this); }
void Editor::CheckLibraryValid(gmr_effect_library *) {}

void CollectEmitterLinks(Editor &, gmr_effect_descriptor *, gmr_vector<EmitterLink> *) {}
void Editor::ResetMissingShapes(gmr_effect_descriptor *) {}

} // namespace gmr_editor

// The node operations of the path node menu and the looping section.

#include "editor/editor.h"
#include "editor/path_generators.h"

namespace gmr_editor {

void Editor::SetPathOffsetToNode(gmr_emitter_path *, int32_t) {}
void Editor::AlignPartnerPathToNode(gmr_emitter_path *, int32_t) {}
void Editor::TrimPathEnd(gmr_emitter_path *, int32_t) {}
void Editor::TrimPathStart(gmr_emitter_path *, int32_t) {}
void Editor::StraightenSelection(gmr_emitter_path *) {}
void Editor::CurveFitSelection(gmr_emitter_path *) {}
void Editor::SubdivideSelection(gmr_emitter_path *) {}
void Editor::DecimateSelection(gmr_emitter_path *) {}
void Editor::ClosePathWithExtraNodes(gmr_emitter_path *) {}
void Editor::ClosePathWithExistingNodes(gmr_emitter_path *, int32_t) {}

} // namespace gmr_editor

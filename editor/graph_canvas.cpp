// The graph window's canvas: toolbar, plot set-up, curves, node and handle drags, loop line.

#include "editor/editor.h"

namespace gmr_editor {

bool Editor::DrawGraphCanvas() { return true; }
void Editor::DrawGraphConnectingLines() {}
void Editor::DrawGraphStraightSegments() {}
void Editor::DrawGraphCurves(uint32_t) {}
void Editor::DrawGraphLinearLine() {}
void Editor::DrawLoopLengthLine() {}
void Editor::DrawGraphNodeHandles() {}
void Editor::DrawEasedGraphHandles() {}
void Editor::DrawGraphNodes() {}

} // namespace gmr_editor

// Named window layouts: the Dear ImGui ini texts of "window_layouts.dat" in "resources.pkg", each
// carrying the fixed layout's section. Editor::LoadWindowLayouts (editor.h) reads them at start-up;
// DrawUI applies a pending one before the next frame's windows and rewrites "imgui.ini".
#pragma once

namespace gmr_editor {

struct Editor;

// What the "Layouts" menu does with a chosen item: the named layout is applied on the next frame.
// A name that is not a layout is dropped then, without a message.
void ChooseWindowLayout(Editor &editor, const char *name);

// The layouts' ini texts are freed, then the map.
void FreeWindowLayouts(Editor &editor);

} // namespace gmr_editor

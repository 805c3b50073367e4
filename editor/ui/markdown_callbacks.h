// What the editor plugs into the markdown renderer: the format callback that picks fonts and
// colours, the image callback that turns help pictures from "resources.pkg" into renderer images,
// the link callback that makes a link target do one editor action, and the text callback that
// lets a multi-line text box edit markdown held in a gmr_stream.
#pragma once

#include <imgui.h>

#include "editor/ui/markdown.h"

namespace gmr_editor {

struct Editor;

// Each user-data pointer the renderer hands these is the editor.
void MarkdownFormatCallback(const MarkdownFormatInfo &info, bool start);
MarkdownImageData MarkdownImageCallback(MarkdownLinkData data);
void MarkdownLinkCallback(MarkdownLinkData data);
// For InputTextMultiline with the resize and edit callback flags, a gmr_stream as user data: the
// stream grows with the text, and its size is always the text's length + 1 with zeros after it.
int MarkdownTextCallback(ImGuiInputTextCallbackData *data);

// The binding help pictures are sampled through, and the flags of their images.
inline constexpr uint32_t kHelpImageBinding = 3;
inline constexpr uint32_t kHelpImageFlags = 0x109; // device local, sampled, transfer destination

} // namespace gmr_editor

// The emitter rows' thumbnail, shared by the library panel and the Import Library window.

#include "editor/library/row_thumbnail.h"

#include <imgui.h>

#include "kiln_imgui.h"

namespace gmr_editor {

void DrawEmitterThumbnail(Editor &editor, const gmr_storage_map<Shape> &list, gmr_effect_descriptor *emitter)
{
    const float size = 22.0f * editor.ui_scale;
    const ImVec2 start = ImGui::GetCursorPos();
    const bool below_view = start.y - ImGui::GetScrollY() > ImGui::GetWindowHeight() + 5.0f * editor.ui_scale;
    // A pending request may be freeing the shapes the regions lie in.
    if (editor.request_code.load() != request_none || below_view) return;
    const Shape *shape = ItemShape(list, emitter);
    if (!shape || !shape->image) return;
    const gmr_emitter_properties *properties = gmr_GetEmitterProperties(emitter);
    const uint32_t frame = ThumbnailFrame(emitter->state_flags, properties ? properties->image_frame_rate : 0.0f,
                                          properties ? properties->image_start_frame : 0.0f, shape->frame_count,
                                          editor.editor_ticks);
    ImGui::SetCursorPos(ImVec2(start.x + size, start.y));
    kiln_ImGuiDrawImage(shape->image + frame, size, size, nullptr, nullptr);
    ImGui::SetCursorPos(start);
}

} // namespace gmr_editor

// Drag sources of the library and import rows and the queue of tree requests they feed.

#include <imgui.h>

#include "editor/library/tree_drag_drop.h"

namespace gmr_editor {

// Turns a tree row into a drag source and a user's action into a queued request. The two lookups
// give a row's payload name, or null for an item that is not live or not draggable;
// BeginTreeDragSource takes that null and starts nothing, so the result can be passed straight on.
// The queue functions merely append to pending_moves.
const char *LibraryRowPayloadType(const gmr_effect_descriptor *item)
{
    if (!IsLiveItem(item)) return nullptr;
    switch (item->type) {
    case gmr_descriptor_folder:
    case gmr_descriptor_effect: return kDragEffectPayload;
    case gmr_descriptor_particle_emitter: return kDragEmitterPayload;
    case gmr_descriptor_ribbon_emitter: return kDragRibbonPayload;
    default: return nullptr;
    }
}

const char *ImportRowPayloadType(const gmr_effect_descriptor *item)
{
    if (!IsLiveItem(item)) return nullptr;
    switch (item->type) {
    case gmr_descriptor_folder: return kDragImportFolderPayload;
    case gmr_descriptor_effect: return kDragImportEffectPayload;
    case gmr_descriptor_particle_emitter: return kDragImportEmitterPayload;
    case gmr_descriptor_ribbon_emitter: return kDragImportRibbonPayload;
    default: return nullptr;
    }
}

bool BeginTreeDragSource(Editor &editor, const char *payload_type, gmr_effect_descriptor *item)
{
    if (!payload_type || !IsLiveItem(item)) return false;
    if (!ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceNoDisableHover | ImGuiDragDropFlags_SourceNoHoldToOpenOthers))
        return false;
    // The payload holds the pointer and not the descriptor, so the item must outlive the drag.
    ImGui::SetDragDropPayload(payload_type, &item, sizeof(item));
    // Used as a printf pattern with one string argument, so it may hold a single %s.
    ImGui::Text(editor.drag_tooltip_format.c_str(), item->name.c_str());
    ImGui::EndDragDropSource();
    return true;
}

void QueueMove(Editor &editor, uint32_t kind, uint64_t source, uint64_t target, uint32_t after)
{
    editor.pending_moves.push_back(PendingMove{source, target, after, kind});
}

void QueueShapeImport(Editor &editor, Shape *shape)
{
    if (shape) QueueMove(editor, pending_move_import_shape, shape->hash, 0, 0);
}

void QueueImportAllShapes(Editor &editor) { QueueMove(editor, pending_move_import_all_shapes, 0, 0, 0); }

} // namespace gmr_editor

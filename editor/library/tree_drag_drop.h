// Dragging library and import rows, the drop targets of the library panel, and the shape imports
// the deferred moves use. The payload types, the tooltip formats and the import request kinds are
// written once here so that the library panel, the Import Library window and the tests agree.
#pragma once

#include <cstdint>

#include "editor/shell/editor.h"
#include "editor_icons.h"

struct ImGuiPayload;

namespace gmr_editor {

// Payload types of the tree's drag sources. Each payload is the dragged item's pointer.
inline constexpr const char *kDragEffectPayload = "dragging_effect"; // effects and folders
inline constexpr const char *kDragEmitterPayload = "dragging_emitter";
inline constexpr const char *kDragRibbonPayload = "dragging_ribbon";
inline constexpr const char *kDragImportEffectPayload = "dragging_import_effect";
inline constexpr const char *kDragImportFolderPayload = "dragging_import_folder";
inline constexpr const char *kDragImportEmitterPayload = "dragging_import_emitter";
inline constexpr const char *kDragImportRibbonPayload = "dragging_import_ribbon";

// The request kinds past the tree's own (PendingMoveKind): imports from the Import Library window.
inline constexpr uint32_t pending_move_import_effect = 5;        // at the end of the top level
inline constexpr uint32_t pending_move_import_emitter = 6;       // into an effect
inline constexpr uint32_t pending_move_import_effect_placed = 7; // before or after a top-level item
inline constexpr uint32_t pending_move_import_into_folder = 8;
inline constexpr uint32_t pending_move_import_folder = 9;        // at the end of the top level
inline constexpr uint32_t pending_move_import_all = 10;
inline constexpr uint32_t pending_move_import_all_shapes = 11;
inline constexpr uint32_t pending_move_import_shape = 12;        // source: the shape's image hash

// The drag tooltip's formats, filled with the dragged item's name. A hovered target writes its
// own into `Editor::drag_tooltip_format`; nothing writes it back when the mouse leaves, so the
// tooltip keeps telling what the last target would do.
inline constexpr const char *kDragTooltipStart = GMR_ICON_EFFECT " %s";
inline constexpr const char *kDragTooltipPlain = GMR_ICON_EFFECT "  %s";
inline constexpr const char *kDragTooltipMove = GMR_ICON_MOVE_HERE "  %s (move here)";
inline constexpr const char *kDragTooltipCopy = GMR_ICON_COPY_HERE "  %s (copy here)";

// The payload type a row of the library panel drags its item under; null for an item no row drags.
const char *LibraryRowPayloadType(const gmr_effect_descriptor *item);
// The same for a row of the Import Library window.
const char *ImportRowPayloadType(const gmr_effect_descriptor *item);

// Starts the drag source of the row drawn last (call right after its tree node): the item pointer
// under `payload_type`, hovering kept enabled and no hold-to-open of other nodes, and the tooltip
// from `drag_tooltip_format`. True while the drag is this row's.
bool BeginTreeDragSource(Editor &editor, const char *payload_type, gmr_effect_descriptor *item);

// Appends a request to the editor's queue, served at the start of the next interface frame.
void QueueMove(Editor &editor, uint32_t kind, uint64_t source, uint64_t target, uint32_t after);

// A shape of the Import Library window's list dropped on the Shapes window, and its "Import All
// Shapes" button: both served with the tree's requests.
void QueueShapeImport(Editor &editor, Shape *shape);
void QueueImportAllShapes(Editor &editor);

// The drop line's colour and height in pixels, and the panel's drop target identifier.
inline constexpr float kDropLineColor[4] = {0.859f, 0.310f, 0.020f, 1.0f};
inline constexpr float kDropLineHeight = 4.0f;
inline constexpr const char *kEffectDropLineId = "effect_drag_target";
inline constexpr const char *kEmitterDropLineId = "emitter_drag_taget";
inline constexpr const char *kLibraryDropTargetId = "library_window_drop_target";

// The active payload's dragged item for the tree's own and import payload types; null for any
// other payload, or one whose data is not set yet.
gmr_effect_descriptor *DraggedTreeItem(const ImGuiPayload *payload);
// Whether the active payload may be dropped on the row of `item` (an effect, folder or emitter).
bool IsDropCandidate(Editor &editor, gmr_effect_descriptor *item, const ImGuiPayload *payload);
// The invisible line above (`below` false: drawn before the first sibling's node) or below the
// row of `item` (after its children), taking the payloads a reorder or placed import takes.
// `parent_rect` (an emitter row's effect row) bounds an emitter's line on the right.
void DrawDropLine(Editor &editor, gmr_effect_descriptor *item, bool below, const float *parent_rect);
// Drops onto the row drawn last: queued structural requests and the settings copies.
void HandleRowDrop(Editor &editor, gmr_effect_descriptor *item);
// The panel's background target while an import effect or folder is dragged; the cursor stays.
void DrawLibraryDropTarget(Editor &editor);

// The settings drops, carried out at once and recorded in the item's history.
void DropGraphOnItem(Editor &editor, const GraphEditorSlot &slot, gmr_effect_descriptor *item);
void DropGradientOnEmitter(Editor &editor, uint64_t source_hash, gmr_effect_descriptor *emitter);
void DropPropertyGroupOnItem(Editor &editor, const PropertyGroupPayload &payload, gmr_effect_descriptor *item);

} // namespace gmr_editor

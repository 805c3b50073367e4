// The library panel's drop targets: the lines between rows, the rows and the panel background.
// Structural drops only queue a request (the panel is walking the lists they would change);
// dropped graphs, gradients and property groups are copied onto the row's item at once.
//
// Index
//   [SECTION] Payloads and candidates
//   [SECTION] Drop lines and row drops
//   [SECTION] Settings drops

#include <imgui.h>

#include <algorithm>

#include "editor/shell/editor.h"
#include "editor/graph/graph_canvas.h"
#include "editor/graph/graph_row.h"
#include "editor/library/library_edit_support.h"
#include "editor/properties/properties_window.h"
#include "editor/shell/stage_guard.h"
#include "editor/library/tree_drag_drop.h"
#include "editor_icons.h"

namespace gmr_editor {

namespace {

// ImGui matches payload types by their text, so the code that starts a gradient drag has to set
// exactly this string. The payload itself is a 64-bit path hash, not a pointer.
constexpr const char *kGradientPayloadType = "dragging_gradient";
// Inclusive bound: type 16 still counts as global, and 17 is the first that an emitter row can
// take.
constexpr uint32_t kLastGlobalGraphType = 16;
constexpr uint32_t kFirstTransformGraphType = 94;
constexpr uint32_t kLastTransformGraphType = 99;
constexpr uint32_t kRampGraphType = 51;
// One index addresses the same graph on source and target, so a gradient copy pairs 48 with 48, 49
// with 49 and 50 with 50.
constexpr uint32_t kColorGraphTypes[3] = {48, 49, 50};
// Tested against the rows of a property group, while a single dropped graph is tested against
// kRampGraphType. The two numbers are not interchangeable.
constexpr uint32_t kRampRowGraphType = 52;

// Accepts null because ImGui returns a null payload whenever nothing is being dragged, which lets
// the row code call this every frame without a test of its own.
bool IsType(const ImGuiPayload *payload, const char *type) { return payload && payload->IsDataType(type); }
bool IsSet(const ImGuiPayload *payload) { return payload && payload->Data && payload->DataSize > 0; }

bool IsEffectPayload(const ImGuiPayload *payload)
{
    return IsType(payload, kDragEffectPayload) || IsType(payload, kDragImportEffectPayload);
}

// The payloads whose data is one item pointer. DraggedTreeItem reads the data as a pointer only
// for types in this table; any other type yields null and is then handled as dropped settings, so
// a new kind of tree drag has to be added here.
const char *kTreePayloadTypes[] = {kDragEffectPayload,       kDragEmitterPayload,       kDragRibbonPayload,
                                   kDragImportEffectPayload, kDragImportFolderPayload, kDragImportEmitterPayload,
                                   kDragImportRibbonPayload};

// Two separate ranges, both inclusive: 16 passes, 17 and 93 do not, 94 and 99 pass, 100 does not.
bool IsEffectLevelGraph(uint32_t type)
{
    return type <= kLastGlobalGraphType || (type >= kFirstTransformGraphType && type <= kLastTransformGraphType);
}

// Every row of the group is one the row's item kind has: effect rows take the global, transform
// and plain rows, emitter rows everything above the global graphs.
bool RowsFit(const PropertyGroupPayload &payload, bool effect_row)
{
    // Without this an empty group would pass the loop untouched and be accepted as a drop that
    // copies nothing.
    if (payload.rows.empty()) return false;
    for (uint32_t i = 0; i < payload.rows.size(); ++i) {
        const uint32_t type = payload.rows[i].graph_type;
        // For example, type 48 fails on an effect row, being above 16 and below 94, but passes on
        // an emitter row. One row that does not fit refuses the whole group.
        const bool fits = effect_row ? type <= kLastGlobalGraphType || (type >= kFirstTransformGraphType && type <= property_no_graph)
                                     : type > kLastGlobalGraphType;
        if (!fits) return false;
    }
    return true;
}

// The selected emitter of the row's kind: the selected emitter for particle rows, the selected
// ribbon for ribbon rows.
gmr_effect_descriptor *SelectedOfKind(Editor &editor, const gmr_effect_descriptor *row_item)
{
    // The stored selection pointer is handed on only after the editor has confirmed it, so callers
    // need no more than a null test.
    if (row_item->type == gmr_descriptor_ribbon_emitter) return editor.HasValidSelectedRibbon() ? editor.selected_ribbon : nullptr;
    return editor.HasValidSelectedEmitter() ? editor.selected_emitter : nullptr;
}

} // namespace

//-----------------------------------------------------------------------------
// [SECTION] Payloads and candidates
//-----------------------------------------------------------------------------

gmr_effect_descriptor *DraggedTreeItem(const ImGuiPayload *payload)
{
    if (!IsSet(payload) || payload->DataSize != (int)sizeof(gmr_effect_descriptor *)) return nullptr;
    for (const char *type : kTreePayloadTypes)
        if (payload->IsDataType(type)) {
            // ImGui keeps a copy of the bytes given at the start of the drag, here the pointer's
            // value. The item may have gone away since then, hence the check for a live item
            // before it is returned.
            gmr_effect_descriptor *item = *(gmr_effect_descriptor *const *)payload->Data;
            return IsLiveItem(item) ? item : nullptr;
        }
    return nullptr;
}

// Decides whether a row may react to the current drag, without changing anything. HandleRowDrop
// relies on two things proved here: a tree payload that passes has a live dragged item, and a
// settings payload that passes has exactly the size of the type it is later cast to.
bool IsDropCandidate(Editor &editor, gmr_effect_descriptor *item, const ImGuiPayload *payload)
{
    if (!IsSet(payload) || !IsLiveItem(item)) return false;
    gmr_effect_descriptor *dragged = DraggedTreeItem(payload);
    // False both when nothing from the tree is dragged and when an item hovers over its own row.
    const bool other = dragged && dragged != item;
    if (item->type == gmr_descriptor_folder) return IsEffectPayload(payload) && other;

    if (item->type == gmr_descriptor_effect) {
        if (IsEffectPayload(payload)) return other;
        if (IsType(payload, kDragEmitterPayload) || IsType(payload, kDragImportEmitterPayload)) return dragged != nullptr;
        // Ribbons are held to a stricter rule than emitters, which any effect row takes: the
        // target must also be a root effect.
        if (IsType(payload, kDragRibbonPayload) || IsType(payload, kDragImportRibbonPayload))
            return dragged && gmr_IsRootEffect(item);
        // Graphs and property groups come from the selected item, so a drop on that same item
        // would copy it onto itself.
        const bool selected_other = editor.HasValidSelectedEffect() && editor.selected_effect != item;
        if (IsType(payload, kGraphPayloadType) && payload->DataSize == (int)sizeof(GraphEditorSlot))
            return selected_other && IsEffectLevelGraph(((const GraphEditorSlot *)payload->Data)->graph_type);
        // The size is compared before the cast below, because the type string alone does not prove
        // that the data holds a whole PropertyGroupPayload.
        if (IsType(payload, kPropertyGroupPayloadType) && payload->DataSize == (int)sizeof(PropertyGroupPayload)) {
            const auto *group = (const PropertyGroupPayload *)payload->Data;
            return group->item_kind == 0 && selected_other && RowsFit(*group, true);
        }
        return false;
    }

    if (!IsEmitterType(item->type)) return false;
    if (IsType(payload, kGraphPayloadType) && payload->DataSize == (int)sizeof(GraphEditorSlot)) {
        const auto *slot = (const GraphEditorSlot *)payload->Data;
        const gmr_effect_descriptor *selected = SelectedOfKind(editor, item);
        // The selection must have the same type as the row, so an emitter's graph is not offered
        // to a ribbon row. Graph types up to 16 are refused, as those belong to effects, and so is
        // a graph already owned by this row.
        return selected && selected != item && selected->type == item->type && slot->graph_type > kLastGlobalGraphType &&
               slot->owner != item;
    }
    if (IsType(payload, kGradientPayloadType) && payload->DataSize == (int)sizeof(uint64_t))
        return editor.current_library && gmr_GetEffectByPathHash(editor.current_library, *(const uint64_t *)payload->Data);
    // An effect is not dropped on an emitter: no request would act on it.
    if (IsType(payload, kDragEmitterPayload)) return other;
    if (IsType(payload, kPropertyGroupPayloadType) && payload->DataSize == (int)sizeof(PropertyGroupPayload)) {
        const auto *group = (const PropertyGroupPayload *)payload->Data;
        if (!RowsFit(*group, false)) return false;
        // A group of kind 1 needs a selected emitter and one of kind 2 a selected ribbon. Kind 0,
        // which effect rows take, matches neither test and ends in the refusal below.
        if (group->item_kind == 1) return editor.HasValidSelectedEmitter() && editor.selected_emitter != item;
        if (group->item_kind == 2) return editor.HasValidSelectedRibbon() && editor.selected_ribbon != item;
    }
    return false;
}

//-----------------------------------------------------------------------------
// [SECTION] Drop lines and row drops
//-----------------------------------------------------------------------------

namespace {

// Whether a line of `item`'s row takes the payload: effects and folders reorder among their own
// siblings or at the top level, emitters only within their effect.
bool LineTakes(const gmr_effect_descriptor *item, const ImGuiPayload *payload, gmr_effect_descriptor *dragged)
{
    if (!dragged) return false;
    // Comparing parents keeps this a reorder among siblings. Moving an emitter to another effect
    // goes through the effect's row instead, where it is copied.
    if (IsEmitterType(item->type)) return IsType(payload, kDragEmitterPayload) && dragged->parent == item->parent;
    if (!IsEffectPayload(payload)) return false;
    // A folder or a top-level effect takes imported effects as well. An effect inside a folder
    // gets past this line and takes only an effect of this library that already shares its parent.
    if (item->type == gmr_descriptor_folder || !item->parent) return true;
    return IsType(payload, kDragEffectPayload) && dragged->parent == item->parent;
}

} // namespace

// Lays a thin invisible button over the edge of a row and makes it the drop target, then puts the
// cursor back so that the rows do not shift during a drag. `below` picks the side of `item` the
// dragged one goes to. `parent_rect` may be null; only its third value is used, as the right end
// of an emitter's line.
void DrawDropLine(Editor &editor, gmr_effect_descriptor *item, bool below, const float *parent_rect)
{
    const ImGuiPayload *payload = ImGui::GetDragDropPayload();
    gmr_effect_descriptor *dragged = DraggedTreeItem(payload);
    // LineTakes goes first: it is false for a null `dragged`, and so also when no drag is running.
    if (!LineTakes(item, payload, dragged) || !IsDropCandidate(editor, item, payload)) return;
    const bool emitter = IsEmitterType(item->type);
    const ImVec2 cursor = ImGui::GetCursorPos();
    const float top = cursor.y - kDropLineHeight * editor.ui_scale;
    ImGui::SetCursorPos(ImVec2(0.0f, top));
    // The line above the first sibling and the line below it share the identifier's text, so the
    // upper one lives in a scope of its own.
    if (!below) ImGui::PushID("above");
    const std::string id = LabelWithNumber(emitter ? kEmitterDropLineId : kEffectDropLineId, (int32_t)item->sibling_index);
    // ImGui asserts on a button of zero width, so a collapsed window still gets one unit.
    ImGui::InvisibleButton(id.c_str(), ImVec2(std::max(1.0f, ImGui::GetWindowWidth()), kDropLineHeight));
    if (!below) ImGui::PopID();
    if (dragged != item && ImGui::BeginDragDropTarget()) {
        editor.drag_tooltip_format.set(kDragTooltipMove);
        const ImVec2 min = ImGui::GetItemRectMin();
        const float right = emitter && parent_rect ? parent_rect[2] : ImGui::GetItemRectMax().x;
        const float y = min.y + kDropLineHeight * 0.5f;
        ImGui::GetWindowDrawList()->AddLine(ImVec2(min.x, y), ImVec2(right, y),
                                            ImGui::ColorConvertFloat4ToU32(ImVec4(kDropLineColor[0], kDropLineColor[1],
                                                                                  kDropLineColor[2], kDropLineColor[3])),
                                            kDropLineHeight);
        // The line drawn above already marks the target, so ImGui's own highlight rectangle is
        // switched off.
        const ImGuiDragDropFlags flags = ImGuiDragDropFlags_AcceptNoDrawDefaultRect;
        const char *type = IsType(payload, kDragImportEffectPayload) ? kDragImportEffectPayload
                           : emitter                                 ? kDragEmitterPayload
                                                                     : kDragEffectPayload;
        // Null while the payload merely hovers; ImGui returns it here only in the frame the mouse
        // button is released, so one drop queues one move.
        if (const ImGuiPayload *dropped = ImGui::AcceptDragDropPayload(type, flags)) {
            gmr_effect_descriptor *source = DraggedTreeItem(dropped);
            const uint32_t kind = type == kDragImportEffectPayload ? pending_move_import_effect_placed : pending_move_place;
            // The last argument carries the side: 1 places the source after `item`, 0 before it.
            if (source) QueueMove(editor, kind, source->path_hash, item->path_hash, below ? 1u : 0u);
        }
        ImGui::EndDragDropTarget();
    }
    ImGui::SetCursorPos(cursor);
}

// Must be called right after the row's widget, since ImGui attaches a drop target to the last
// submitted item. The branches go from structural drops to settings, and each sets the tooltip or
// accepts the payload on its own terms.
void HandleRowDrop(Editor &editor, gmr_effect_descriptor *item)
{
    const ImGuiPayload *payload = ImGui::GetDragDropPayload();
    // The candidate test comes first so that a row which cannot use the payload never opens a
    // target. Once BeginDragDropTarget has returned true, every path has to reach
    // EndDragDropTarget.
    if (!IsDropCandidate(editor, item, payload) || !ImGui::BeginDragDropTarget()) return;
    gmr_effect_descriptor *dragged = DraggedTreeItem(payload);
    const ImGuiPayload *dropped = nullptr;
    if (item->type == gmr_descriptor_folder) {
        editor.drag_tooltip_format.set(kDragTooltipMove);
        if ((dropped = ImGui::AcceptDragDropPayload(payload->DataType)) && dragged) {
            const bool import = IsType(dropped, kDragImportEffectPayload);
            QueueMove(editor, import ? pending_move_import_into_folder : pending_move_into_folder, dragged->path_hash,
                      item->path_hash, 0);
        }
    } else if (item->type == gmr_descriptor_effect && dragged && !IsEffectPayload(payload)) {
        editor.drag_tooltip_format.set(kDragTooltipCopy);
        if ((dropped = ImGui::AcceptDragDropPayload(payload->DataType))) {
            const bool import = IsType(dropped, kDragImportEmitterPayload) || IsType(dropped, kDragImportRibbonPayload);
            QueueMove(editor, import ? pending_move_import_emitter : pending_move_copy_emitter, dragged->path_hash,
                      item->path_hash, 0);
        }
    } else if (dragged) {
        // An effect on an effect row, an emitter on an emitter row: the lines reorder.
        editor.drag_tooltip_format.set(kDragTooltipPlain);
        // The result is dropped on purpose: accepting gives the hover highlight, but releasing
        // here queues nothing.
        ImGui::AcceptDragDropPayload(payload->DataType);
    } else if ((dropped = ImGui::AcceptDragDropPayload(payload->DataType))) {
        // The casts below depend on the size checks IsDropCandidate made on this same payload.
        if (IsType(dropped, kGraphPayloadType))
            DropGraphOnItem(editor, *(const GraphEditorSlot *)dropped->Data, item);
        else if (IsType(dropped, kGradientPayloadType))
            DropGradientOnEmitter(editor, *(const uint64_t *)dropped->Data, item);
        else if (IsType(dropped, kPropertyGroupPayloadType))
            DropPropertyGroupOnItem(editor, *(const PropertyGroupPayload *)dropped->Data, item);
    }
    ImGui::EndDragDropTarget();
}

// Takes imported folders and effects dropped on the free part of the panel. It has to run after
// the rows, because the button fills whatever room is left from the cursor onwards.
void DrawLibraryDropTarget(Editor &editor)
{
    const ImGuiPayload *payload = ImGui::GetDragDropPayload();
    const bool folder = IsType(payload, kDragImportFolderPayload);
    if (!IsSet(payload) || (!folder && !IsType(payload, kDragImportEffectPayload))) return;
    const ImVec2 cursor = ImGui::GetCursorPos();
    const ImVec2 room = ImGui::GetContentRegionAvail();
    ImGui::InvisibleButton(kLibraryDropTargetId, ImVec2(std::max(1.0f, room.x), std::max(1.0f, room.y)));
    if (ImGui::BeginDragDropTarget()) {
        editor.drag_tooltip_format.set(kDragTooltipPlain);
        // No target item exists here, so the request goes out with 0 as its target hash.
        if (const ImGuiPayload *dropped = ImGui::AcceptDragDropPayload(payload->DataType))
            if (gmr_effect_descriptor *source = DraggedTreeItem(dropped))
                QueueMove(editor, folder ? pending_move_import_folder : pending_move_import_effect, source->path_hash, 0, 0);
        ImGui::EndDragDropTarget();
    }
    ImGui::SetCursorPos(cursor);
}

//-----------------------------------------------------------------------------
// [SECTION] Settings drops
//-----------------------------------------------------------------------------

namespace {

void MarkModifiedOnce(Editor &editor)
{
    // Skips the call while the flag is already set, so a series of drops marks the library once.
    if (editor.current_library && !editor.current_library->modified) editor.MarkLibraryModified();
}

void MarkGpuGraphsDirty(Editor &editor) { editor.gpu_graph_upload_flags[0] = editor.gpu_graph_upload_flags[1] = 1; }

} // namespace

// Copies the highlighted graph of a dragged slot over the item's graph of the same type. Each
// refusal comes before BeginCopyRecording, so an early return cannot leave a recording open; keep
// new checks above that call.
void DropGraphOnItem(Editor &editor, const GraphEditorSlot &slot, gmr_effect_descriptor *item)
{
    // `highlighted` indexes the slot's graph array below, so an index outside it ends the drop
    // here.
    if (!IsLiveItem(item) || !editor.current_library || slot.highlighted >= kGraphSlotGraphs) return;
    gmr_graph *target = ItemTableGraph(editor, item, slot.graph_type);
    gmr_graph *source = gmr_GetGraphById(editor.current_library, &slot.graphs[slot.highlighted]);
    if (!target || !source || target == source) return;
    const char *label = slot.title ? slot.title : "";
    // The owner may have been removed during the drag, so its name is read only while it is live.
    const char *owner = IsLiveItem(slot.owner) ? slot.owner->name.c_str() : "dragged graph";
    editor.BeginCopyRecording(item);
    {
        StageEditGuard guard(editor.preview_stage); // the stage samples the graph being replaced
        gmr_CopyGraph(source, target, 0);
    }
    editor.LogCopiedGraph(item, target);
    editor.CommitCopyRecording(item, "%s graph copied from %s", label, owner);
    if (item->type == gmr_descriptor_effect) {
        editor.AddNotification(kIconPropertiesCopied, "Properties Copied", "%s was copied to %s", label, item->name.c_str());
    } else {
        MarkGpuGraphsDirty(editor);
        if (slot.graph_type == kRampGraphType) {
            // The ramp is recalculated before the texture is rebuilt; in the other order the
            // texture would miss the graph just copied.
            gmr_UpdateColorRamp(editor.current_library, item->property_graph_set);
            editor.RebuildColorRampTexture();
        }
        editor.AddNotification(kIconPropertiesCopied, "Graph Copied", "%s graph was copied to %s", label, item->name.c_str());
    }
    MarkModifiedOnce(editor);
}

// Copies the three colour graphs as one undoable step: all six graphs are looked up before the
// first is written, so an item lacking one of them is left untouched rather than given half a
// gradient.
void DropGradientOnEmitter(Editor &editor, uint64_t source_hash, gmr_effect_descriptor *emitter)
{
    if (!IsLiveItem(emitter) || !editor.current_library) return;
    gmr_effect_descriptor *source = gmr_GetEffectByPathHash(editor.current_library, source_hash);
    // The payload held only a hash, so the source is looked up anew and may be missing, removed or
    // the target itself.
    if (!IsLiveItem(source) || source == emitter) return;
    gmr_graph *targets[3] = {};
    for (int i = 0; i < 3; ++i) {
        targets[i] = ItemTableGraph(editor, emitter, kColorGraphTypes[i]);
        if (!targets[i] || !ItemTableGraph(editor, source, kColorGraphTypes[i])) return;
    }
    editor.BeginCopyRecording(emitter);
    {
        StageEditGuard guard(editor.preview_stage);
        for (int i = 0; i < 3; ++i) gmr_CopyGraph(ItemTableGraph(editor, source, kColorGraphTypes[i]), targets[i], 0);
    }
    for (gmr_graph *graph : targets) editor.LogCopiedGraph(emitter, graph);
    editor.CommitCopyRecording(emitter, "color gradient copied from %s", source->name.c_str());
    editor.StoreBaseColorGraphs(emitter);
    gmr_UpdateColorRamp(editor.current_library, emitter->property_graph_set);
    editor.RebuildColorRampTexture();
    editor.AddNotification(kIconPropertiesCopied, "Colors Copied", " Color gradient was copied to %s", emitter->name.c_str());
    MarkModifiedOnce(editor);
}

// Runs the copy function of each row in the group from the selected item to `item`. The source is
// taken from the selection at the moment of the drop, not from the payload.
void DropPropertyGroupOnItem(Editor &editor, const PropertyGroupPayload &payload, gmr_effect_descriptor *item)
{
    if (!IsLiveItem(item) || !editor.current_library) return;
    const bool effect_row = item->type == gmr_descriptor_effect;
    gmr_effect_descriptor *source = nullptr;
    if (effect_row)
        source = editor.HasValidSelectedEffect() ? editor.selected_effect : nullptr;
    else if (editor.HasValidSelectedEmitter())
        source = editor.selected_emitter;
    else if (editor.HasValidSelectedRibbon())
        source = editor.selected_ribbon;
    if (!source || source == item) return;
    gmr_effect_descriptor *source_effect = editor.HasValidSelectedEffect() ? editor.selected_effect : nullptr;

    editor.BeginCopyRecording(item);
    // Filled by the row copies, shown in the notification and freed at the end. No return may be
    // added in between without freeing it.
    gmr_stream log{};
    {
        StageEditGuard guard(editor.preview_stage);
        for (uint32_t i = 0; i < payload.rows.size(); ++i) {
            // The payload is const while the copy function takes a pointer to the row, so it gets
            // a local copy.
            PropertyRow row = payload.rows[i];
            if (!row.copy) continue;
            if (effect_row) {
                // Effect rows leave both emitter arguments null; the emitter call below leaves the
                // target effect null instead.
                row.copy(&row, &log, &editor, source_effect, nullptr, item, nullptr);
                continue;
            }
            row.copy(&row, &log, &editor, source_effect, source, nullptr, item);
            if (row.graph_type == kRampRowGraphType) {
                gmr_UpdateColorRamp(editor.current_library, item->property_graph_set);
                editor.RebuildColorRampTexture();
                gmr_UpdateEmitterColorRampIndex(item);
            }
        }
    }
    editor.CommitCopyRecording(item, "properties copied from %s", source->name.c_str());
    // The log has no data when no row wrote to it, and a null pointer must not reach %s.
    editor.AddNotification(kIconPropertiesCopied, "Properties Copied", "The following properties were copied to %s:\n%s",
                           item->name.c_str(), log.data && log.size ? log.data : "");
    MarkModifiedOnce(editor);
    if (!effect_row) MarkGpuGraphsDirty(editor);
    gmr__stream_free(&log);
}

} // namespace gmr_editor

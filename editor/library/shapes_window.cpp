// The Shapes window: the open library's shapes as a grid of thumbnails that give their image to
// the selected emitter, with the context menu and the Rename Shape modal; the Import Library
// window's shape strip; and the Import Shape modal.
//
// Index
//   [SECTION] Shapes window
//   [SECTION] Import Library shape list
//   [SECTION] Import Shape modal

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "editor/shell/editor.h"
#include "editor/shell/test_seams.h"
#include "editor/library/tree_drag_drop.h"
#include "editor/shell/interface_frame.h"
#include "editor/ui/item_registry.h"
#include "editor/files/library_save.h"
#include "editor/shell/stage_guard.h"
#include "editor/ui/style.h"
#include "kiln_imgui.h"
#include "render/shape_import.h"
#include "editor_icons.h"

namespace gmr_editor {

namespace {

// Draws the shape lists and shape dialogs afresh each frame from the state held in Editor. A click
// in the grid edits the selected emitter or ribbon at once, whereas deletions and library imports
// are only queued by hash. The rename dialog lives on between frames in the shape_rename fields:
// the context menu fills them, and the modal at the end of the grid reads them. The import dialog
// changes just the import fields and reports its outcome through flags. Neither list is drawn
// while a request or file job is pending, because its shapes may be replaced.
const ImVec4 kMarkColour(0.86f, 0.31f, 0.02f, 1.0f);
const ImVec4 kTransparent(0.0f, 0.0f, 0.0f, 0.0f);
constexpr const char *kRenamePopup = "Rename Shape";
constexpr const char *kImportPopup = "Import Shape";
constexpr uint32_t kTooltipImportDrag = 420;
constexpr uint32_t kTooltipConvertToWhite = 493;
constexpr uint32_t kTooltipDefaultShape = 495;
constexpr uint32_t kTooltipNothingUnused = 496;
// Counted in bytes without the terminator, so the rename field works on a 62-byte buffer.
constexpr int kMaxShapeNameLength = 61;

// Buttons of the windows' own look: roomy, without a border.
struct ButtonStyle {
    // Two style variables and one colour go on the stacks, and the destructor pops exactly those
    // counts. A push added here needs its pop there, or Dear ImGui's stacks go out of balance.
    ButtonStyle()
    {
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 16));
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(14, 10));
        ImGui::PushStyleColor(ImGuiCol_Border, kTransparent);
    }
    ~ButtonStyle()
    {
        ImGui::PopStyleColor();
        ImGui::PopStyleVar(2);
    }
};

// Nothing is drawn over the lists while a request or a background job may replace them.
bool ListsBusy(Editor &editor) { return editor.ReadRequestSlot().code != request_none || editor.file_job.kind != file_job_none; }

// In a popup the width comes from the viewport: half of it, or a third above 2000 pixels, but at
// least twelve thumbnails with their spacing. At scale 1 with 64-pixel thumbnails and spacing 8
// the floor is 864, so a 1920 screen gives 960 and a 2560 screen, whose third is 853, gives 864.
float WrapWidth(Editor &editor, bool in_popup, float thumbnail)
{
    if (!in_popup) return ImGui::GetContentRegionAvail().x;
    const float screen = ImGui::GetMainViewport()->Size.x;
    const float part = screen * (screen > 2000.0f ? 1.0f / 3.0f : 0.5f);
    return std::max(part, (thumbnail + ImGui::GetStyle().ItemSpacing.x) * UiScale(editor) * 12.0f);
}

// The region a thumbnail shows: a multi-frame shape's scrubbed frame.
const kiln_atlas_region *ThumbnailRegion(const Shape &shape)
{
    // `image` is the first of `frame_count` consecutive regions, so the scrubbed frame is an
    // offset from it. The clamp keeps a preview frame beyond the last one inside the array.
    if (shape.frame_count > 1 && shape.image) return shape.image + std::min(shape.preview_frame, shape.frame_count - 1);
    return shape.image;
}

// Hovering a multi-frame thumbnail scrubs its frames with the mouse.
void ScrubFrames(Shape &shape)
{
    if (shape.frame_count <= 1) return;
    // The rectangle is that of the item drawn last, so this has to be called before anything else
    // is drawn after the thumbnail.
    const float left = ImGui::GetItemRectMin().x;
    const float width = ImGui::GetItemRectSize().x;
    if (width <= 0.0f) return;
    // The mouse's share of the width picks the frame: 20 pixels into a 64-pixel thumbnail of 8
    // frames gives 2.5, so frame 2. The right edge itself gives 8, which the next line brings down
    // to 7.
    const float at = (ImGui::GetIO().MousePos.x - left) / width * (float)shape.frame_count;
    shape.preview_frame = at <= 0.0f ? 0u : std::min((uint32_t)at, shape.frame_count - 1);
}

void DescribeShape(const Shape &shape)
{
    ImGui::Text("%s (%ipx x %ipx)", shape.name.data, (int)shape.width, (int)shape.height);
    // Frames are stored from 0 and shown from 1, so the last of 8 frames reads 8 / 8.
    if (shape.frame_count > 1) ImGui::Text("Frame: %i / %i", (int)shape.preview_frame + 1, (int)shape.frame_count);
    ImGui::TextUnformatted(shape.import_filter ? "Alpha Map" : "Colour/Greyscale");
}

} // namespace

//-----------------------------------------------------------------------------
// [SECTION] Shapes window
//-----------------------------------------------------------------------------

namespace {

// Step 6 of a click: the shape's image on the selected emitter (else ribbon), recorded as one
// change, then the preview brought up to date.
void GiveShapeToSelection(Editor &editor, const Shape &shape)
{
    if (!editor.HasValidSelectedEffect()) return;
    // The emitter wins if both an emitter and a ribbon are selected. With neither, the target
    // stays null and the test below ends the click without a change.
    gmr_effect_descriptor *target = editor.HasValidSelectedEmitter()  ? editor.selected_emitter
                                    : editor.HasValidSelectedRibbon() ? editor.selected_ribbon
                                                                      : nullptr;
    gmr_effect_library *library = target ? target->library : nullptr;
    gmr_emitter_properties *properties = target ? gmr_GetEmitterProperties(target) : nullptr;
    // Every condition is checked before the first write, so a shape the library lacks leaves the
    // target untouched rather than half changed.
    if (!properties || !library || !gmr_HasShape(library, shape.hash)) return;
    // The target is given the library's own image record, looked up by hash, and not the editor's
    // Shape.
    gmr_image_data *record = library->shapes.get(shape.hash);
    {
        // The guard's scope holds the four writes alone. It ends before the history entry and the
        // preview update, and the branch below takes a guard of its own.
        StageEditGuard guard(editor.preview_stage);
        properties->image_hash = shape.hash;
        properties->image_start_frame = 0.0f;
        target->shape = record;
        // The range is given by index, so 8 frames run from 0 to 7 and a single image from 0 to 0.
        // Resetting both ends stops a range set for the former shape from outliving it.
        target->image_end_frame = shape.frame_count > 1 ? (float)(shape.frame_count - 1) : 0.0f;
    }
    // One change: an undo puts back the image and its frame range together.
    static const char *const kImageKeys[] = {"image_hash", "image_start_frame", "image_end_frame"};
    // The count 3 must match the number of keys above.
    test_seams.record_value_change_entry(editor, target, kImageKeys, 3, "image", record->name.data);
    editor.MarkLibraryModified();
    gmr_UpdateChildEmitterStates(editor.selected_effect);
    if (shape.frame_count <= 1) {
        editor.UpdatePreviewAfterEdit(3);
    } else if (editor.PreviewStageActive()) {
        // A ribbon skips the emitter flag refresh but still gets the restart below.
        if (editor.HasValidSelectedEmitter()) {
            StageEditGuard guard(editor.preview_stage);
            gmr_UpdateEmitterStateFlags(editor.selected_emitter);
        }
        // With resimulate_on_edit the restart is handed the milliseconds already played; otherwise
        // it is handed 0.
        editor.RestartPreviewEffect(editor.resimulate_on_edit ? (float)editor.PlayingEffectMilliseconds() : 0.0f);
    }
}

bool AnyUnusedShape(Editor &editor)
{
    // False without a library also disables Clear Unused Shapes, and that is what lets the
    // clearing loop use current_library without a test of its own.
    if (!editor.current_library) return false;
    for (const Shape &shape : editor.shapes.data)
        if (shape.hash != editor.default_shape_hash && !editor.IsShapeInUse(shape, editor.current_library->effects))
            return true;
    return false;
}

void ShapeContextMenu(Editor &editor, Shape &shape)
{
    // Without a preset library both submenus would open on nothing: they are disabled and say why.
    const bool presets = editor.preset_library != nullptr;
    // BeginMenu returns true just while the submenu is open, and EndMenu may be called only then.
    // The note and the explanation come before the contents, while the menu entry is still the
    // item drawn last.
    const bool adding_effect = ImGui::BeginMenu("Add New Effect to Library", presets);
    NoteLastItem("Add New Effect to Library");
    editor.ExplainDisabledPresetMenu(false);
    if (adding_effect) {
        test_seams.draw_preset_effect_menu(editor, &shape);
        ImGui::EndMenu();
    }
    const bool adding_emitter = ImGui::BeginMenu("Add Emitter", presets && editor.HasValidSelectedEffect());
    NoteLastItem("Add Emitter");
    editor.ExplainDisabledPresetMenu(true);
    if (adding_emitter) {
        test_seams.draw_preset_emitter_menu(editor, &shape);
        ImGui::EndMenu();
    }
    const bool is_default = shape.hash == editor.default_shape_hash;
    const bool deleted = ImGui::MenuItem("Delete Shape", nullptr, false, !is_default);
    NoteLastItem("Delete Shape");
    // Queued by hash instead of erased here: the grid is still walking the list, and it uses this
    // very shape again once the menu returns.
    if (deleted) editor.pending_shape_deletions.push_back(shape.hash);
    editor.ShowTooltipWhenDisabled(kTooltipDefaultShape, is_default);
    const bool any_unused = AnyUnusedShape(editor);
    const bool cleared = ImGui::MenuItem("Clear Unused Shapes", nullptr, false, any_unused);
    NoteLastItem("Clear Unused Shapes");
    // The test is the one in AnyUnusedShape, so the entry is enabled exactly when this loop has
    // something to queue. The default shape is passed over even if nothing uses it.
    if (cleared)
        for (const Shape &other : editor.shapes.data)
            if (other.hash != editor.default_shape_hash &&
                !editor.IsShapeInUse(other, editor.current_library->effects))
                editor.pending_shape_deletions.push_back(other.hash);
    editor.ShowTooltipWhenDisabled(kTooltipNothingUnused, !any_unused);
    const bool renaming = ImGui::MenuItem("Rename##renameshape");
    NoteLastItem("Rename##renameshape");
    if (renaming) {
        editor.shape_rename_buffer = shape.name;
        // This points into the shape list itself, so it holds only as long as that element stays
        // where it is.
        editor.shape_rename_target = &shape;
        // Only a flag is set here. The modal is opened later by RenameShapeModal, outside this
        // menu and the thumbnail's pushed ID, so that opening and drawing it use the same popup
        // ID.
        editor.shape_rename_popup = true;
    }
}

// The name field takes the keys when the modal appears and again after a refused Enter, with
// the cursor at the end of the text: Dear ImGui would otherwise keep the cursor of the field's
// last use, left over from another shape's name.
bool focus_rename_field = false;
// Set together with the focus and cleared by the callback, so the request waits over however many
// frames pass before the field is active and the callback runs.
bool place_rename_cursor = false;

int PlaceRenameCursor(ImGuiInputTextCallbackData *data)
{
    // A field focused from code starts with its whole text selected, and the first key typed would
    // replace the name.
    data->ClearSelection();
    data->CursorPos = data->BufTextLen;
    // Clearing the request drops the callback flag from the next frame on; otherwise the cursor
    // would be forced to the end every frame and could not be moved.
    place_rename_cursor = false;
    return 0;
}

void RenameShapeModal(Editor &editor)
{
    if (editor.shape_rename_popup && !ImGui::IsPopupOpen(kRenamePopup)) ImGui::OpenPopup(kRenamePopup);
    bool open = true;
    if (!ImGui::BeginPopupModal(kRenamePopup, &open, ImGuiWindowFlags_AlwaysAutoResize)) {
        // EndPopup must not be called when BeginPopupModal returns false. Clearing the flag keeps
        // the first line of this function from opening the modal again next frame.
        editor.shape_rename_popup = false;
        return;
    }
    Shape *target = editor.shape_rename_target;
    // BeginPopupModal has returned true by this point, so this early way out still has to call
    // EndPopup.
    if (!open || !target || editor.close_popups_request) {
        editor.shape_rename_popup = false;
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    char buffer[kMaxShapeNameLength + 1];
    // The text is copied out of the editor's buffer each frame, edited, and stored back below. The
    // cut leaves room for the terminator: a 70-byte name is offered as its first 61 bytes.
    const size_t kept = std::min(strlen(editor.shape_rename_buffer.data), sizeof(buffer) - 1);
    memcpy(buffer, editor.shape_rename_buffer.data, kept);
    buffer[kept] = 0;
    if (ImGui::IsWindowAppearing() || focus_rename_field) {
        // This aims at the next widget, so it must stay ahead of the InputText call.
        ImGui::SetKeyboardFocusHere();
        focus_rename_field = false;
        place_rename_cursor = true;
    }
    // With EnterReturnsTrue the call reports true for Enter and not for each edit, so `entered`
    // means a confirmed name. The callback runs only while its flag is passed.
    const ImGuiInputTextFlags flags = ImGuiInputTextFlags_EnterReturnsTrue | (place_rename_cursor ? ImGuiInputTextFlags_CallbackAlways : 0);
    const bool entered = ImGui::InputText("##NewNameShape", buffer, sizeof(buffer), flags, PlaceRenameCursor);
    NoteLastItem("##NewNameShape");
    editor.shape_rename_buffer.set(buffer);
    // Taken by another shape, a name a save keeps for its own entries, or one the library text
    // could not give back (a pasted name may hold what cannot be typed).
    const bool same = strcmp(buffer, target->name.data) == 0;
    // The shape's own name is exempt, since the lookup could find the shape being renamed and
    // refuse an unchanged name.
    const bool taken = !same && editor.ShapeNameExists(buffer);
    const bool unfit = !ShapeNameFitsText(buffer);
    if (taken) ImGui::TextUnformatted("Name already exists");
    if (unfit) ImGui::TextUnformatted(kShapeNameRefused);
    // An empty name is refused too, but without a message.
    const bool refused = taken || unfit || !buffer[0];
    // A refused Enter leaves the field as it was, still taking the keys.
    if (entered && refused) focus_rename_field = true;
    if (entered && !refused) {
        if (!same) {
            target->name.set(buffer);
            editor.AddNotification("", "Shape renamed", "%s", "");
        }
        editor.shape_rename_popup = false;
        editor.MarkLibraryModified();
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

} // namespace

void Editor::DrawShapesWindow(bool in_popup)
{
    {
        // The inner scope ends the button style before the grid, which reads the spacing for its
        // column count from the current style.
        ButtonStyle style;
        if (ImGui::Button("Load")) LoadShapeImages(in_popup);
        NoteLastItem("shapes.load");
    }
    // This return also skips the rename modal, whose target points into the list that may be about
    // to change.
    if (ListsBusy(*this)) return;

    const float thumbnail = 64.0f * UiScale(*this);
    const ImGuiStyle &style = ImGui::GetStyle();
    const float item = thumbnail + 2.0f; // padding 1 around the image
    const float wrap = WrapWidth(*this, in_popup, thumbnail);
    // A row of n items has n - 1 gaps, hence the one spacing added to the width. With width 400,
    // items of 66 and spacing 8, 408 / 74 gives 5 columns, which take 362; a sixth would need 436.
    // At least one column is kept because the row count divides by it.
    const int columns = std::max(1, (int)((wrap + style.ItemSpacing.x) / (item + style.ItemSpacing.x)));
    // Zero means that no thumbnail gets the check mark. A selected ribbon leaves it zero.
    uint64_t marked = 0;
    if (HasValidSelectedEffect() && HasValidSelectedEmitter())
        if (const gmr_emitter_properties *properties = gmr_GetEmitterProperties(selected_emitter))
            marked = properties->image_hash;

    const int count = (int)shapes.size();
    // Rounded up so that a short last row counts: 11 shapes in 5 columns make 3 rows.
    const int rows = (count + columns - 1) / columns;
    // Rows out of view are skipped: a library of a thousand shapes draws a screenful.
    ImGuiListClipper clipper;
    // The clipper works out the visible rows from this height alone, so it must match what a row
    // really takes: the image, its padding and the line spacing.
    clipper.Begin(rows, item + style.ItemSpacing.y);
    while (clipper.Step()) {
        for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) {
            for (int column = 0; column < columns; ++column) {
                const int index = row * columns + column;
                if (index >= count) break;
                if (column > 0) ImGui::SameLine();
                Shape &shape = shapes.data[index];
                const char *id = shape.frame_count > 1 ? shape.id_name.data : shape.name.data;
                // The index keeps equal names apart, and it gives each thumbnail its own context
                // popup, since all of them use the same popup name.
                ImGui::PushID(index);
                const bool clicked = kiln_ImGuiImageButton(ThumbnailRegion(shape), id, thumbnail, thumbnail, 1.0f);
                char label[300];
                snprintf(label, sizeof(label), "shapes.thumbnail:%s", shape.name.data);
                NoteLastItem(label);
                if (clicked) {
                    if (in_popup) ImGui::CloseCurrentPopup();
                    GiveShapeToSelection(*this, shape);
                }
                if (ImGui::IsItemHovered()) {
                    // The thumbnail is already drawn, so a newly scrubbed frame shows in the image
                    // next frame, while the tooltip below tells its number at once.
                    ScrubFrames(shape);
                    ImGui::BeginTooltip();
                    DescribeShape(shape);
                    ImGui::Text("%llu", (unsigned long long)shape.hash);
                    if (current_library && !IsShapeInUse(shape, current_library->effects))
                        ImGui::TextUnformatted("This shape is not used");
                    ImGui::EndTooltip();
                }
                if (ImGui::BeginPopupContextItem("##shape_context")) {
                    ShapeContextMenu(*this, shape);
                    ImGui::EndPopup();
                }
                // The mark is painted over the thumbnail's upper right corner through the draw
                // list, starting 28 scaled pixels left of the edge, so it takes no room in the
                // layout.
                if (marked && shape.hash == marked) {
                    const ImVec2 after = ImGui::GetCursorPos();
                    const ImVec2 corner = ImGui::GetItemRectMax();
                    ImGui::GetWindowDrawList()->AddText(ImVec2(corner.x - 28.0f * UiScale(*this), ImGui::GetItemRectMin().y),
                                                        ImGui::GetColorU32(kMarkColour), kIconCheck);
                    ImGui::SetCursorPos(after);
                }
                ImGui::PopID();
            }
        }
    }
    clipper.End();
    // Called once after the grid, so the modal still appears when the row of the shape being
    // renamed is scrolled out of view.
    RenameShapeModal(*this);
}

//-----------------------------------------------------------------------------
// [SECTION] Import Library shape list
//-----------------------------------------------------------------------------

void Editor::DrawImportShapeList(bool in_popup, gmr_storage_map<Shape> *list)
{
    const float thumbnail = 64.0f * UiScale(*this);
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    int columns = (int)(WrapWidth(*this, in_popup, thumbnail) / ((thumbnail + spacing) * UiScale(*this)));
    // The count must end up at 1 or more, because the loop takes a remainder by it. If the normal
    // width holds no column, the room right of the cursor less 50 pixels is tried, and then a
    // fixed 5.
    if (columns < 1) {
        const float room = ImGui::GetMainViewport()->Size.x - ImGui::GetCursorScreenPos().x - 50.0f;
        columns = (int)(room / (UiScale(*this) * spacing + thumbnail));
        if (columns <= 0) columns = 5;
    }
    {
        ButtonStyle style;
        if (ImGui::Button("Import All Shapes")) QueueImportAllShapes(*this);
    }
    // A null list leaves just the button. The return stands before the style pushes, so it has
    // nothing to pop.
    if (ListsBusy(*this) || !list) return;

    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, kTransparent);
    int drawn = 0;
    for (uint32_t i = 0; i < list->size(); ++i) {
        Shape &shape = list->data[i];
        // The default shape is left out of the strip. Rows are therefore counted with `drawn` and
        // not with `i`, or the skipped shape would leave a row one short.
        if (shape.hash == import_default_shape_hash) continue;
        ImGui::PushID((int)i);
        kiln_ImGuiImageButton(ThumbnailRegion(shape), shape.frame_count > 1 ? shape.id_name.data : shape.name.data,
                              thumbnail, thumbnail, 1.0f);
        if (ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceNoDisableHover | ImGuiDragDropFlags_SourceNoHoldToOpenOthers)) {
            // The drop target reads the Shape where it lies: the list does not change during a drag.
            Shape *dragged = &shape;
            // Dear ImGui copies the bytes it is given, here the pointer and not the Shape, so the
            // local variable may go out of scope.
            ImGui::SetDragDropPayload(kImportShapePayload, &dragged, sizeof(dragged));
            ImGui::Text("%s %s", kIconCheck, shape.name.data);
            ImGui::EndDragDropSource();
        }
        if (ImGui::IsItemHovered()) {
            ScrubFrames(shape);
            ImGui::BeginTooltip();
            ShowTooltip(kTooltipImportDrag, true);
            DescribeShape(shape);
            ImGui::EndTooltip();
        }
        ImGui::PopID();
        // With 5 columns the fifth, tenth and so on get no SameLine, and the next thumbnail starts
        // a new row.
        if (++drawn % columns != 0) ImGui::SameLine();
    }
    // Ends the line a partly filled last row leaves open through its SameLine.
    ImGui::NewLine();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
}

//-----------------------------------------------------------------------------
// [SECTION] Import Shape modal
//-----------------------------------------------------------------------------

namespace {

// "-" and "+" flush against a drag. True when one of the three changed the value.
bool HalveDoubleDrag(const char *minus, const char *plus, const char *label, int32_t *value, int32_t maximum)
{
    bool changed = false;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, ImGui::GetStyle().ItemSpacing.y));
    ImGui::PushStyleColor(ImGuiCol_Border, kTransparent);
    // Whole-number halving turns 3 into 1 and 1 into 0. The drag's lower bound of 2 does not apply
    // to the buttons, so the caller has to bring the value back into range.
    if (ImGui::Button(minus)) *value /= 2, changed = true;
    NoteLastItem(minus);
    ImGui::SameLine();
    // Doubling stops at INT32_MAX, since overflow of a signed integer is undefined: anything above
    // 1073741823 goes straight to the maximum.
    if (ImGui::Button(plus)) *value = *value > INT32_MAX / 2 ? INT32_MAX : *value * 2, changed = true;
    NoteLastItem(plus);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(160.0f);
    // The |= operator always evaluates its right side, so the drag is drawn even in the frame a
    // button was pressed.
    changed |= ImGui::DragInt(label, value, 1.0f, 2, maximum);
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
    return changed;
}

void DrawFrameCells(Editor &editor, ImVec2 origin, ImVec2 drawn, float side)
{
    const kiln_bitmap &bitmap = editor.import_bitmap;
    // Cells are scaled from image pixels to screen pixels: a 1000-pixel image drawn 500 wide gives
    // 0.5, so a 250-pixel frame becomes a cell of 125.
    const float sx = drawn.x / (float)bitmap.width, sy = drawn.y / (float)bitmap.height;
    const float cell_w = (float)editor.import_frame_width * sx, cell_h = (float)editor.import_frame_height * sy;
    ImDrawList *draw = ImGui::GetWindowDrawList();
    float x = 0.0f, y = 0.0f;
    uint32_t laid = 0; // frame widths laid on this row, in pixels of the image
    for (uint32_t frame = 0; frame < editor.import_frame_count; ++frame) {
        // Rows wrap on whole image pixels, free of the rounding in `x`: four frames of 250 fill a
        // 1000-pixel row and the fifth starts the next.
        if (laid >= bitmap.width) {
            x = 0.0f;
            laid = 0;
            y += cell_h;
            // Ends the loop by height, however large the frame count is.
            if (y >= side) break;
        }
        draw->AddRect(ImVec2(origin.x + x, origin.y + y), ImVec2(origin.x + x + cell_w, origin.y + y + cell_h),
                      IM_COL32(255, 0, 0, 255), 0.0f, 0, 2.0f);
        x += cell_w;
        // At least 1 is added, so a frame width of zero still moves the row on.
        laid += (uint32_t)std::max(editor.import_frame_width, 1);
    }
}

} // namespace

void Editor::DrawImportShapeWindow()
{
    if (import_shape_popup && !ImGui::IsPopupOpen(kImportPopup)) {
        ImGui::OpenPopup(kImportPopup);
        // This applies to the next window begun, so it must come directly before the modal.
        ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    }
    if (!ImGui::BeginPopupModal(kImportPopup, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    // Without a close button, these conditions and the two buttons at the bottom are the ways out.
    // The bitmap is tested here because everything below divides by its size or draws it.
    if (!import_shape_popup || close_popups_request || !import_bitmap.data) {
        if (close_popups_request) popup_closed = true;
        import_shape_popup = false;
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    const int32_t image_width = (int32_t)import_bitmap.width, image_height = (int32_t)import_bitmap.height;
    bool size_changed = HalveDoubleDrag("-##halfwidthsize", "+##doublewidthsize", "Frame Width", &import_frame_width, image_width);
    size_changed |= HalveDoubleDrag("-##halfheightsize", "+##doubleheightsize", "Frame Height", &import_frame_height, image_height);
    // Called once after both drags, so it sees the width and the height of this frame together.
    if (size_changed) ImportFrameSizeChanged(*this);

    {
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, ImGui::GetStyle().ItemSpacing.y));
        ImGui::PushStyleColor(ImGuiCol_Border, kTransparent);
        if (ImGui::Button("-##halfframecount")) import_frame_count /= 2;
        NoteLastItem("-##halfframecount");
        ImGui::SameLine();
        // Saturates like the size buttons, as an unsigned count would wrap round to a small
        // number.
        if (ImGui::Button("+##doubleframecount")) import_frame_count = import_frame_count > UINT32_MAX / 2 ? UINT32_MAX : import_frame_count * 2;
        NoteLastItem("+##doubleframecount");
        ImGui::SameLine();
        // Runs after both buttons and before the drag, so that the drag does not show the raw
        // result of a halving or doubling.
        ClampImportFrames(*this);
        const uint32_t low = 1, high = kMaxImportFrames;
        ImGui::SetNextItemWidth(160.0f);
        ImGui::DragScalar("Frame Count", ImGuiDataType_U32, &import_frame_count, 1.0f, &low, &high);

        if (ImGui::Button("-##halfscale")) import_scale *= 0.5f;
        ImGui::SameLine();
        if (ImGui::Button("+##doublescale")) import_scale *= 2.0f;
        ImGui::SameLine();
        // The buttons can leave the range, so the result is brought back before it is shown: 0.15
        // halved is 0.075 and becomes 0.1, and 16 doubled becomes 16 again.
        import_scale = std::clamp(import_scale, 0.1f, 16.0f);
        ImGui::SetNextItemWidth(160.0f);
        ImGui::DragFloat("Scale Image", &import_scale, 0.01f, 0.1f, 16.0f, "%.3f");
        ImGui::PopStyleColor();
        ImGui::PopStyleVar();
    }
    if (import_scale != 1.0f) {
        ImGui::SameLine();
        if (ImGui::Button("Scale")) ScaleImportImage(*this);
    }
    if (!import_image_is_white) {
        ImGui::Checkbox("Convert to White", &import_convert_to_white);
        ShowTooltip(kTooltipConvertToWhite, false);
    }
    // Done every frame, ahead of the cell drawing and the layout test, which both depend on the
    // frame size.
    ClampImportFrameSize(*this);

    const float width = (float)import_bitmap.width, height = (float)import_bitmap.height;
    // The longer side is capped at 500 and the other follows the aspect: 1000 x 250 is drawn as
    // 500 x 125. An image of 200 x 400 keeps its size, as nothing is enlarged.
    const float side = std::min(500.0f, std::max(width, height));
    const float aspect = width / height;
    const ImVec2 drawn = width >= height ? ImVec2(side, side / aspect) : ImVec2(side * aspect, side);
    // Read before the image is drawn, because that moves the cursor on and the cells need the
    // image's top left corner.
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    kiln_ImGuiImage(import_convert_to_white ? &import_preview_alpha_region : &import_preview_region, drawn.x, drawn.y);
    DrawFrameCells(*this, origin, drawn, side);

    ImGui::Dummy(ImVec2(0.0f, 8.0f));
    {
        ButtonStyle style;
        // A layout that does not fit takes the OK button away, so it cannot be confirmed, while
        // Cancel stays.
        if (ImportLayoutTooLarge(*this)) {
            ImGui::TextUnformatted("The number of frames and frame size is too large for the loaded image.");
        } else {
            if (ImGui::Button("OK##importshape")) {
                // The import is only flagged here. Unlike Cancel, this leaves import_shape_popup
                // set, so the code that serves the confirmation has to clear it, or the modal
                // opens again next frame.
                import_confirmed = true;
                popup_closed = true;
                ImGui::CloseCurrentPopup();
            }
            NoteLastItem("OK##importshape");
            ImGui::SameLine();
        }
        if (ImGui::Button("Cancel##importshape")) {
            popup_closed = true;
            import_shape_popup = false;
            ImGui::CloseCurrentPopup();
        }
        NoteLastItem("Cancel##importshape");
    }
    ImGui::EndPopup();
}

} // namespace gmr_editor

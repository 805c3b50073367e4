// The colour-gradient editor: an item's red, green and blue graphs shown as one bar with a stop
// per node, the stops' hover and drag, the bar's popup that adds, deletes, recolours, flips,
// resets, copies and pastes stops, the preset gradients with their adjustment, the tinted shape
// preview beside the bar, and the one colour-ramp rebuild at the end of the frame.
//
// Sections:
//   [SECTION] Ramp rows and the bar
//   [SECTION] Shape preview
//   [SECTION] Bar, stops and popup
//   [SECTION] Presets
//   [SECTION] Copy and paste

#define IMGUI_DEFINE_MATH_OPERATORS
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "editor/shell/editor.h"
#include "editor/shell/test_seams.h"
#include "editor/ui/imgui_adapter.h"
#include "editor/ui/item_registry.h"
#include "editor/shell/stage_guard.h"
#include "editor/ui/style.h"
#include "editor/ui/widgets.h"
#include "render/main_frame_graph.h"
#include "editor_icons.h"

namespace gmr_editor {

namespace {

// ImGui matches drag payloads by comparing this text, so a drop target has to name exactly the
// same string. ImGui allows 32 characters for it.
constexpr const char *kGradientPayload = "dragging_gradient";
constexpr uint32_t kColorGraphPreset = 19; // colour values 0..1 over the normalised lifetime
constexpr float kBarHeight = 30.0f;
constexpr float kStopReach = 3.0f; // pixels either side of a stop that hover it
// A stop added or dragged with the mouse lands here at the earliest, so it stays to the right of a
// first stop that sits at 0.
constexpr float kMinStopPosition = 0.001f;
constexpr float kPreviewSide = 30.0f;
// The popup's real height isn't known before it is laid out, so this estimate decides whether it
// opens below or above the bar. It doesn't set the popup's size.
constexpr float kPopupHeightGuess = 460.0f; // the editing popup with its picker, at scale 1

// Tooltip texts of the popup's buttons.
constexpr uint32_t kTipResetGradient = 412;
constexpr uint32_t kTipDeleteStop = 413;
constexpr uint32_t kTipSwatches = 414;
constexpr uint32_t kTipPresets = 415;
constexpr uint32_t kTipWhiteStop = 416;
constexpr uint32_t kTipFlip = 417;
constexpr uint32_t kTipCopyGradient = 463;

// Turns a mouse x into a position along the bar, held to 0.001..1. With the bar at x 100 and 200
// wide, 150 gives 0.25, 90 gives -0.05 and so 0.001, and 400 gives 1.
float BarPosition(float mouse_x, ImVec2 origin, float width)
{
    const float p = (mouse_x - origin.x) / width;
    // std::clamp would hand a NaN straight back, so the finite test comes first. An infinite
    // result also becomes the minimum, whichever its sign.
    return std::isfinite(p) ? std::clamp(p, kMinStopPosition, 1.0f) : kMinStopPosition;
}

// Where `node` sits among the red graph's nodes; -1 when it is none of them (null, or a node of
// nodes an undo or paste has since replaced).
int32_t StopIndex(gmr_graph *red, const gmr_graph_node *node)
{
    // `node` is compared by address and never read through, so a pointer into replaced nodes may
    // be passed in. A match says that the slot exists, not that it still holds the same stop:
    // after a sort the slot may hold another one, which is why the drag code looks its stop up
    // again by id.
    if (!node) return -1;
    for (uint32_t i = 0; i < red->nodes.current_size; ++i)
        if (&red->nodes[i] == node) return (int32_t)i;
    return -1;
}

// The three graphs run in parallel: node n of red, green and blue together make stop n. Code that
// adds, removes or moves a node in one channel has to do the same in the other two, or the colours
// read here mix different stops.
void StopColor(gmr_graph *const channels[3], uint32_t stop, float rgb[3])
{
    for (uint32_t c = 0; c < 3; ++c) rgb[c] = gmr_GetGraphNodeValue(channels[c], stop);
}

// Changes values in place; no node is added, removed or moved, so stop pointers and indexes stay
// valid. A channel with too few nodes is skipped while the others are still written.
void SetStopColor(gmr_graph *const channels[3], uint32_t stop, const float rgb[3])
{
    for (uint32_t c = 0; c < 3; ++c)
        if (stop < channels[c]->nodes.current_size) channels[c]->nodes[stop].value = rgb[c];
}

// The clamp affects the drawn colour alone; the graph keeps its value.
ImU32 OpaqueColor(const float rgb[3])
{
    return ImGui::ColorConvertFloat4ToU32(ImVec4(std::clamp(rgb[0], 0.0f, 1.0f), std::clamp(rgb[1], 0.0f, 1.0f),
                                                 std::clamp(rgb[2], 0.0f, 1.0f), 1.0f));
}

// The gradient itself as a drag source: the library tree takes the drop by the item's path hash.
void GradientDragSource(const gmr_effect_descriptor *item)
{
    // SourceNoDisableHover keeps the source item reporting hover during the drag, and
    // SourceNoHoldToOpenOthers stops tree nodes from opening when the drag rests on them.
    if (!ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceNoDisableHover |
                                    ImGuiDragDropFlags_SourceNoHoldToOpenOthers))
        return;
    // ImGui copies the payload's bytes, so passing the address of this local is enough. The text
    // drawn after it becomes the tooltip that follows the mouse.
    const uint64_t path_hash = item->path_hash;
    ImGui::SetDragDropPayload(kGradientPayload, &path_hash, sizeof(path_hash));
    ImGui::Text("%s color overtime gradient of %s", kIconDrag, item->name.c_str());
    ImGui::EndDragDropSource();
}

// One of the popup's glyph buttons, noted by its id for tests that click it.
bool PopupButton(const char *icon, const char *id)
{
    // `id` has to start with "##": ImGui shows the part before it, the icon, and still hashes the
    // whole label for the button's identity.
    gmr_str64 label;
    label.setf("%s%s", icon, id);
    const bool pressed = ImGui::Button(label.c_str());
    NoteLastItem(id);
    return pressed;
}

// The faint glyph that parts the popup's button groups.
void DimSeparator(float ui_scale)
{
    // Both SameLine calls matter: the first joins the glyph to the button before it, the second
    // keeps the next button on the same row.
    ImGui::SameLine(0.0f, 10.0f * ui_scale);
    ImGui::TextColored(ImVec4(1, 1, 1, 0.1f), "%s", kIconSeparator);
    ImGui::SameLine(0.0f, 10.0f * ui_scale);
}

// The same value, 1, goes to red, green and blue, so a reset gradient is white. The nodes are
// replaced, so callers hold a StageEditGuard around this and look up their stop pointers
// afterwards.
void ResetChannels(gmr_graph *const channels[3])
{
    for (uint32_t c = 0; c < 3; ++c) gmr_ResetGraph(channels[c], 1.0f, kColorGraphPreset, 1);
    for (uint32_t c = 0; c < 3; ++c) gmr_SortGraphNodes(channels[c]);
}

// Adds one node per channel at the same position and sorts each channel, so the new stop gets the
// same index in all three. As with ResetChannels, callers hold a StageEditGuard.
void AddStop(gmr_graph *const channels[3], float position, const float rgb[3])
{
    for (uint32_t c = 0; c < 3; ++c) gmr_AddGraphNodeValues(channels[c], position, rgb[c], 0, 0, 0, 0, 0);
    for (uint32_t c = 0; c < 3; ++c) gmr_SortGraphNodes(channels[c]);
}

// The value at `t` of the item's graph of `type`; 0 when its kind has none.
float ItemGraphValue(const Editor &editor, const gmr_effect_descriptor *item, uint32_t type, float t)
{
    // A graph type is not a graph index: each kind of item has its own table from type to index, 1
    // for particle emitters, 2 for ribbon emitters and 0 for the rest. A type beyond the table or
    // marked gmr_INVALID counts as missing.
    const uint32_t table = item->type == gmr_descriptor_particle_emitter ? 1 : item->type == gmr_descriptor_ribbon_emitter ? 2 : 0;
    const gmr_vector<uint32_t> &indexes = editor.graph_index_tables[table];
    if (type >= indexes.current_size || indexes.data[type] == gmr_INVALID) return 0.0f;
    const gmr_graph *graph = gmr_GetAttributeGraph(item, indexes.data[type]);
    return graph ? gmr_GetGraphValueEased(graph, t) : 0.0f;
}

} // namespace

//-----------------------------------------------------------------------------
// [SECTION] Ramp rows and the bar
//-----------------------------------------------------------------------------

bool ReadColorRampRow(gmr_effect_library *library, int32_t color_ramp_id, ImVec4 texels[kColorRampRowTexels])
{
    // The id packs two numbers: the low 16 bits are the row, and bits 16 to 30 the bitmap.
    // 0x00020005 is row 5 of bitmap 2; the top bit is masked away. On false the texels aren't
    // filled, and the bar is drawn from its stops instead.
    const uint32_t id = (uint32_t)color_ramp_id;
    const uint32_t row = id & 0xFFFFu;
    const gmr_color_ramp_bitmap *bitmap = gmr_GetColorRampBitmap(library, (id >> 16) & 0x7FFFu);
    // The row is read as four 16-bit halves per texel, so any other layout is refused, as is a row
    // that would end past the pixel data. That last product is taken in 64 bits so that a large
    // stride can't wrap round and pass.
    if (!bitmap || !bitmap->pixels || bitmap->one != 1 || bitmap->width < kColorRampRowTexels ||
        bitmap->bytes_per_texel != 4 * sizeof(uint16_t) || row >= bitmap->height ||
        (uint64_t)(row + 1) * bitmap->bytes_per_row > bitmap->byte_size)
        return false;
    const uint8_t *line = (const uint8_t *)bitmap->pixels + row * bitmap->bytes_per_row;
    for (uint32_t k = 0; k < kColorRampRowTexels; ++k) {
        // Copying into a local array avoids reading 16-bit values through a byte pointer that may
        // not be aligned for them.
        uint16_t half[4];
        memcpy(half, line + k * sizeof(half), sizeof(half));
        float rgb[3];
        for (uint32_t c = 0; c < 3; ++c) {
            const float value = HalfToFloat(half[c]);
            rgb[c] = value > 0.0f ? std::min(value, 1.0f) : 0.0f; // a NaN texel shows black
        }
        // The fourth half, the texel's own alpha, is ignored: the bar is drawn opaque.
        texels[k] = ImVec4(rgb[0], rgb[1], rgb[2], 1.0f);
    }
    return true;
}

// Treats the texels as colour points with the first on the left edge and the last on the right, so
// N texels give N-1 quads. ImGui takes the corner colours clockwise from the top left; left,
// right, right, left blends across and not down.
void DrawGradientBarTexels(ImDrawList *draw_list, ImVec2 origin, float width, float height,
                           const ImVec4 texels[kColorRampRowTexels])
{
    constexpr uint32_t last = kColorRampRowTexels - 1;
    ImU32 left = ImGui::ColorConvertFloat4ToU32(texels[0]);
    for (uint32_t k = 0; k < last; ++k) {
        const ImU32 right = ImGui::ColorConvertFloat4ToU32(texels[k + 1]);
        // The right edge of one quad comes from the same expression as the left edge of the next,
        // so neighbouring quads meet without a gap.
        const float x0 = origin.x + width * (float)k / (float)last;
        const float x1 = origin.x + width * (float)(k + 1) / (float)last;
        draw_list->AddRectFilledMultiColor(ImVec2(x0, origin.y), ImVec2(x1, origin.y + height), left, right, right, left);
        left = right;
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Shape preview
//-----------------------------------------------------------------------------

uint32_t GradientPreviewShapeFrame(uint32_t state_flags, float frame_rate, float start_frame, uint32_t frame_count,
                                   float time_ms, int32_t random_frame)
{
    // Picks the frame in order of precedence: animation, then random start, then the plain start
    // frame. Each result is taken modulo frame_count, so it is a valid index whenever there is at
    // least one frame.
    if (frame_count == 0) return 0;
    // 4294967040 is the largest float below 2^32; converting a larger one to uint32_t would be
    // undefined. Negative, zero, NaN and infinite starts become 0.
    const uint32_t start = std::isfinite(start_frame) && start_frame > 0.0f ? (uint32_t)std::min(start_frame, 4294967040.0f) : 0;
    if (frame_count < 2) return start % frame_count;
    if (state_flags & gmr_state_image_animate) {
        const double rate = std::isfinite(frame_rate) && frame_rate > 0.0f ? (double)frame_rate : 0.0;
        const double time = std::isfinite(time_ms) && time_ms > 0.0f ? (double)time_ms : 0.0;
        // Frames elapsed since the loop began, wrapped to the sheet. At 24 frames a second, 625 ms
        // gives 15, and with 8 frames 15 % 8 is 7. From start frame 2 the forward case then shows
        // (2 + 7) % 8 = 1 and the reverse case (8 + 2 - 7) % 8 = 3.
        const uint32_t advance = (uint32_t)((uint64_t)std::floor(rate * time / 1000.0) % frame_count);
        // frame_count is added before the subtraction because the arithmetic is unsigned: 2 - 7 on
        // its own would wrap to a huge number and give a wrong remainder.
        if (state_flags & gmr_state_image_reverse_animation)
            return (frame_count + start % frame_count - advance) % frame_count;
        return (start % frame_count + advance) % frame_count;
    }
    // Reached only when the shape isn't animated. A negative random frame is raised to 0 before
    // the cast, which would otherwise make it huge.
    if (state_flags & gmr_state_image_random_start_frame) return (uint32_t)std::max(random_frame, 0) % frame_count;
    return start % frame_count;
}

//-----------------------------------------------------------------------------
// [SECTION] Bar, stops and popup
//-----------------------------------------------------------------------------

void Editor::RefreshItemColorRamp(gmr_effect_descriptor *item)
{
    if (!IsLiveItem(item) || !item->library) return;
    // Held to the end of the function, so the stage's update stays out while ramp, texture and
    // emitter properties change. The order matters: the ramp is updated before the texture is
    // rebuilt, and the emitter's ramp index before its properties are uploaded.
    StageEditGuard guard(preview_stage);
    gmr_UpdateColorRamp(item->library, item->property_graph_set);
    test_seams.rebuild_color_ramp_texture(*this);
    gmr_UpdateEmitterColorRampIndex(item);
    test_seams.upload_emitter_gpu_properties(*this);
}

// Draws the whole editor and returns what was finished this frame: 0 nothing, 1 a picker edit, 2 a
// palette colour, 3 a stop added, 4 a stop deleted, 5 a stop drag, 6 a preset, 7 a flip, 8 a
// reset, 9 a paste. While a picker or stop drag is still going on the result is 0, yet
// state.changed keeps the ramp following it.
int32_t Editor::DrawColorGradientEditor(const char *label, gmr_effect_descriptor *item, gmr_graph *red,
                                        gmr_graph *green, gmr_graph *blue, PropertyRect *out_rect)
{
    if (!IsLiveItem(item) || !red || !green || !blue) return 0;
    ItemEditorState *item_state = FindItemState(gmr_GetUserData(item));
    if (!item_state) return 0;
    // An item keeps two edit states, slot 0 for the overtime gradient and slot 1 for the other
    // kind, so hover, drag and popup of one don't disturb the other.
    GradientEditState &state = item_state->gradient_edit[red->type == gmr_graph_overtime_red ? 0 : 1];
    gmr_graph *const channels[3] = {red, green, blue};
    const ImGuiIO &io = ImGui::GetIO();
    const float scale = ui_scale > 0.0f ? ui_scale : 1.0f;

    // 1. Layout: the bar leaves room for the shape preview on its right.
    const float width = std::max(ImGui::GetContentRegionAvail().x - 10.0f - kPreviewSide, 1.0f);
    ImGui::SetCursorScreenPos(ImGui::GetCursorScreenPos() - ImVec2(2.0f, 2.0f));
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    // The count at the start of the frame. A stop added or removed by the popup further down isn't
    // reflected in it until the next call.
    const uint32_t stop_count = red->nodes.current_size;

    // 2. Hover: frozen while the popup is open or the button is down, so that a drag keeps its stop.
    const bool left_down = io.MouseDown[0];
    bool matched = false;
    if (!state.popup_open && !left_down) {
        for (uint32_t n = 0; n < stop_count; ++n) {
            const float x = origin.x + width * red->nodes[n].frame;
            if (std::fabs(io.MousePos.x - x) <= kStopReach && io.MousePos.y >= origin.y - 1.0f &&
                io.MousePos.y <= origin.y + kBarHeight + 1.0f) {
                state.hovered_stop = &red->nodes[n]; // a later stop that also matches wins
                matched = true;
            }
        }
    }
    // The hovered stop outlives the mouse leaving it while the button is held. If a fast drag puts
    // the mouse 50 pixels away from its stop, the stop is still the one that moves.
    if (!matched && !(left_down && state.hovered_stop) && !state.dragged_stop && !state.popup_open)
        state.hovered_stop = nullptr;
    // Both pointers are kept between frames, and the nodes may have been replaced in the meantime.
    // They are checked against the current nodes here, before anything reads through them.
    int32_t hovered = StopIndex(red, state.hovered_stop);
    if (hovered < 0) state.hovered_stop = nullptr;
    if (StopIndex(red, state.dragged_stop) < 0) state.dragged_stop = nullptr;

    // 3. The bar as an item: clicked for the popup, dragged (away from any stop) as a gradient.
    const bool released = ImGui::InvisibleButton(label, ImVec2(width + 4.0f, kBarHeight + 4.0f));
    // Taken straight after the button, while it is still ImGui's last item. The popup is opened
    // and begun with this id, which ties it to this bar.
    const ImGuiID bar_id = ImGui::GetItemID();
    NoteLastItem(label);
    if (out_rect) *out_rect = {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
    // Attaches to the bar's button, the last item. With a stop hovered or dragged it is left out,
    // so that the press moves the stop instead of starting a gradient drag.
    if (!state.hovered_stop && !state.dragged_stop) GradientDragSource(item);

    // 4. The colours: the baked ramp row when the set has one, else stop to stop.
    ImDrawList *draw_list = ImGui::GetWindowDrawList();
    gmr_graph_set *set = gmr_GetGraphSet(item->library, item->property_graph_set);
    ImVec4 texels[kColorRampRowTexels];
    // The row holds what the last rebuild baked, and the rebuild runs in step 9 after the bar is
    // drawn. An edit made in this call therefore shows in the bar on the next frame.
    if (set && ReadColorRampRow(item->library, set->color_ramp_id, texels)) {
        DrawGradientBarTexels(draw_list, origin, width, kBarHeight, texels);
    } else {
        for (uint32_t n = 0; n < stop_count; ++n) {
            float rgb[3], next_rgb[3];
            StopColor(channels, n, rgb);
            const bool last = n + 1 == stop_count;
            // The last stop blends with itself, giving a flat colour up to the right end. With
            // stops at 0 and 0.5, the bar blends over its first half and is uniform over its
            // second.
            if (last) memcpy(next_rgb, rgb, sizeof(rgb));
            else StopColor(channels, n + 1, next_rgb);
            const float x0 = origin.x + width * red->nodes[n].frame;
            const float x1 = origin.x + width * (last ? 1.0f : red->nodes[n + 1].frame);
            // A single stop spans the whole bar: its colour is the gradient's everywhere.
            const float from = stop_count == 1 ? origin.x : x0;
            draw_list->AddRectFilledMultiColor(ImVec2(from, origin.y), ImVec2(x1, origin.y + kBarHeight),
                                               OpaqueColor(rgb), OpaqueColor(next_rgb), OpaqueColor(next_rgb),
                                               OpaqueColor(rgb));
        }
    }

    // 5. Markers: black on light stops, white on the rest; the hovered one bolder.
    for (uint32_t n = 0; n < stop_count; ++n) {
        float rgb[3];
        StopColor(channels, n, rgb);
        const float x = origin.x + width * red->nodes[n].frame;
        const bool emphasised = (int32_t)n == hovered;
        const int alpha = emphasised ? 255 : 200;
        // The test is the plain average of the channels: (1, 1, 0.8) averages 0.93 and gets a
        // black marker, while pure yellow averages 0.67 and keeps a white one.
        const ImU32 colour = (rgb[0] + rgb[1] + rgb[2]) / 3.0f > 0.9f ? IM_COL32(0, 0, 0, alpha) : IM_COL32(255, 255, 255, alpha);
        draw_list->AddRect(ImVec2(x - kStopReach, origin.y - 1.0f), ImVec2(x + kStopReach, origin.y + kBarHeight + 1.0f),
                           colour, 0.0f, 0, emphasised ? 3.0f : 2.0f);
    }

    // 6. The popup opens on a click; a press that dragged moved a stop or the gradient instead.
    const float threshold = io.MouseDragThreshold;
    // ImGui keeps the greatest distance the mouse reached since the press, so going 20 pixels out
    // and coming back still counts as a drag and opens nothing.
    if (released && io.MouseDragMaxDistanceSqr[0] < threshold * threshold) {
        ImGui::OpenPopupEx(bar_id);
        // Under the bar (over it when the screen ends first), so that the gradient stays in view
        // while a stop is recoloured.
        const float below = origin.y + kBarHeight + 6.0f;
        // Opening above uses the pivot (0, 1), which puts the popup's bottom left corner at the
        // given point, so it grows upwards whatever its real height.
        if (below + kPopupHeightGuess * scale < io.DisplaySize.y)
            ImGui::SetNextWindowPos(ImVec2(io.MousePos.x - 20.0f * scale, below));
        else
            ImGui::SetNextWindowPos(ImVec2(io.MousePos.x - 20.0f * scale, origin.y - 4.0f), 0, ImVec2(0.0f, 1.0f));
    }
    int32_t code = 0;
    const bool popup_visible =
        ImGui::BeginPopupEx(bar_id, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar |
                                        ImGuiWindowFlags_NoSavedSettings);
    if (popup_visible) {
        // Runs on the popup's first frame only, while the mouse is still where it clicked. Later
        // the mouse moves about inside the popup, so the position for a new stop has to be stored
        // now.
        if (!state.popup_open) {
            state.click_position = BarPosition(io.MousePos.x, origin, width);
            state.popup_open = 1;
        }
        ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
        ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0, 0, 0, 0));
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, 6.0f));
        hovered = StopIndex(red, state.hovered_stop);
        if (hovered < 0) {
            // Adding: a palette colour or white at the click, a preset, a flip or a reset.
            if (PopupButton(kIconSwatches, "##openswatchespopup")) ImGui::OpenPopup("color_swatch_popup");
            ShowTooltip(kTipSwatches, false);
            const ImVec4 swatch = ColorSwatchPopup(scale);
            // An alpha of exactly 1 is the sign that a swatch was picked in this frame; the other
            // three components are then its colour.
            if (swatch.w == 1.0f) {
                const float rgb[3] = {swatch.x, swatch.y, swatch.z};
                // Adding a node may move the node storage, so the stage's update has to be
                // finished first. The guard lasts until the end of this block.
                StageEditGuard guard(preview_stage);
                AddStop(channels, state.click_position, rgb);
                state.changed = 1;
                ImGui::CloseCurrentPopup();
                code = 3;
            }
            ImGui::SameLine();
            if (PopupButton(kIconPresets, "##opengradientspopup")) ImGui::OpenPopup("color_gradient_popup");
            ShowTooltip(kTipPresets, false);
            // The presets popup takes its own guard when it writes the graphs. No state.changed is
            // needed, since step 9 also rebuilds for a code other than 0.
            if (GradientPresetsPopup(item, red, green, blue)) {
                ImGui::CloseCurrentPopup();
                code = 6;
            }
            ImGui::SameLine();
            if (PopupButton(kIconAdd, "##overtime")) {
                const float white[3] = {1.0f, 1.0f, 1.0f};
                StageEditGuard guard(preview_stage);
                AddStop(channels, state.click_position, white);
                state.changed = 1;
                ImGui::CloseCurrentPopup();
                code = 3;
            }
            ShowTooltip(kTipWhiteStop, false);
            ImGui::SameLine();
            // One stop has nothing to flip with; the dimmed button is inert.
            const bool flippable = stop_count >= 2;
            if (!flippable) PushDimmedStyle();
            // The button call stands first in the condition because && would otherwise skip it,
            // and a dimmed button would not be drawn at all.
            if (PopupButton(kIconFlip, "##flipcolor") && flippable) {
                StageEditGuard guard(preview_stage);
                for (gmr_graph *channel : channels) gmr_FlipGraphValues(channel);
                state.changed = 1;
                ImGui::CloseCurrentPopup();
                code = 7;
            }
            if (!flippable) PopDimmedStyle();
            ShowTooltip(kTipFlip, false);
            DimSeparator(scale);
            if (PopupButton(kIconReset, "##ResetColorOvertime")) {
                StageEditGuard guard(preview_stage);
                ResetChannels(channels);
                state.changed = 1;
                ImGui::CloseCurrentPopup();
                code = 8;
            }
            ShowTooltip(kTipResetGradient, false);
            DimSeparator(scale);
            const int32_t pasted = GradientCopyPasteButtons(item, &state, red, green, blue);
            // An action taken earlier in the same frame keeps its code; the paste result counts
            // only if there was none.
            if (!code) code = pasted;
        } else {
            // Editing stop `hovered`: delete (never the first), reset, the picker and the palette.
            DimSeparator(scale);
            // Stop 0 can't be deleted here, so a gradient is never emptied through this button. It
            // can't be dragged either, see step 7.
            if (hovered > 0) {
                if (PopupButton(kIconClear, "##DeleteColorOvertime")) {
                    StageEditGuard guard(preview_stage);
                    for (gmr_graph *channel : channels)
                        if ((uint32_t)hovered < channel->nodes.current_size) gmr_RemoveGraphNode(channel, &channel->nodes[hovered]);
                    // Removing a node shifts the later ones down, so the old address would now
                    // name the next stop. Clearing the pointers keeps the rest of this frame from
                    // editing that one.
                    state.hovered_stop = state.dragged_stop = nullptr;
                    state.changed = 1;
                    ImGui::CloseCurrentPopup();
                    code = 4;
                }
                ShowTooltip(kTipDeleteStop, false);
                ImGui::SameLine();
            }
            // After a delete the button is skipped for this frame, so one frame can't both delete
            // and reset.
            if (code == 0 && PopupButton(kIconReset, "##ResetColorOvertime")) {
                StageEditGuard guard(preview_stage);
                ResetChannels(channels);
                state.changed = 1;
                code = 8; // the popup stays open on the one stop left
            }
            ShowTooltip(kTipResetGradient, false);
            DimSeparator(scale);
            const int32_t pasted = GradientCopyPasteButtons(item, &state, red, green, blue);
            if (!code) code = pasted;
            // A delete, reset or paste replaced the nodes: the stop is looked up again.
            hovered = StopIndex(red, state.hovered_stop);
            if (hovered >= 0 && code != 4 && code != 9) {
                float rgb[3];
                StopColor(channels, (uint32_t)hovered, rgb);
                // Without a graph set the picker still needs somewhere to write its interpolation
                // mode; a change to this local is then simply lost.
                uint32_t scratch_mode = gmr_color_mode_linear_srgb;
                uint32_t *mode = set ? &set->color_interpolation_mode : &scratch_mode;
                const uint32_t mode_before = *mode;
                // The picker is drawn with the normal item spacing. The popup's spacing is pushed
                // again after the palette group, which keeps the PopStyleVar at the popup's end
                // balanced; an early exit in between would break that.
                ImGui::PopStyleVar();
                if (ColorPickerHSL3("##color_overtime_picker", rgb,
                                    ImGuiColorEditFlags_PickerHueWheel | ImGuiColorEditFlags_NoSidePreview |
                                        ImGuiColorEditFlags_NoSmallPreview,
                                    mode)) {
                    // Written on each frame the picker changes, so the gradient follows live. The
                    // code is set to 1 only when the picker is let go, giving one result for the
                    // whole edit.
                    SetStopColor(channels, (uint32_t)hovered, rgb);
                    state.changed = 1;
                }
                if (ImGui::IsItemDeactivatedAfterEdit() && !code) code = 1;
                // A changed interpolation mode alters the ramp but no stop. It is reported through
                // OnPropertyEdited and not through the return code.
                if (*mode != mode_before) {
                    RefreshItemColorRamp(item);
                    OnPropertyEdited(4, 2, red);
                }
                ImGui::SameLine();
                ImGui::BeginGroup();
                ImGui::ColorButton("##current", ImVec4(rgb[0], rgb[1], rgb[2], 1.0f), ImGuiColorEditFlags_NoPicker,
                                   ImVec2(60.0f * scale, 40.0f * scale));
                ImGui::Dummy(ImVec2(0.0f, 20.0f));
                ImGui::TextUnformatted("Palette");
                ImGui::Separator();
                ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2.0f, 2.0f));
                for (uint32_t i = 0; i < kSwatchColorCount; ++i) {
                    // Eight swatches to a row: 8, 16 and so on skip SameLine and start a new line.
                    if (i % 8 != 0) ImGui::SameLine();
                    char id[16];
                    // The id comes from the colour value, not the position, so the palette's
                    // entries have to differ from one another. At most 2 + 10 characters and the
                    // terminator, 13 in all, fit the buffer.
                    snprintf(id, sizeof(id), "##%u", kSwatchColors[i]);
                    const ImVec4 swatch = ImGui::ColorConvertU32ToFloat4(kSwatchColors[i]);
                    const bool picked_swatch = ImGui::ColorButton(id, swatch, 0, ImVec2(25.0f * scale, 25.0f * scale));
                    NoteLastItem(id);
                    if (picked_swatch) {
                        const float picked[3] = {swatch.x, swatch.y, swatch.z};
                        SetStopColor(channels, (uint32_t)hovered, picked);
                        state.changed = 1;
                        code = 2;
                        ImGui::CloseCurrentPopup();
                    }
                }
                ImGui::PopStyleVar();
                ImGui::EndGroup();
                ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, 6.0f));
            }
        }
        ImGui::PopStyleVar();
        ImGui::PopStyleColor(2);
        ImGui::EndPopup();
    } else {
        // 7. No popup: a closed popup lets go of its stop; a held drag moves the stop under the mouse.
        if (state.popup_open) state.hovered_stop = nullptr;
        hovered = StopIndex(red, state.hovered_stop);
        // Index 0 is excluded, so the first stop stays where it is. IsMouseDragging turns true
        // only past ImGui's drag threshold, so a slightly shaky click doesn't move a stop.
        if (ImGui::IsMouseDragging(0) && hovered > 0) {
            state.dragged_stop = state.hovered_stop;
            const float p = BarPosition(io.MousePos.x, origin, width);
            const uint32_t k = (uint32_t)hovered;
            // True when the stop would pass a neighbour. With stops at 0, 0.3 and 0.6, dragging
            // the middle one to 0.5 keeps the order, and 0.65 doesn't. Landing exactly on a
            // neighbour counts as keeping it.
            const bool reorders = p < red->nodes[k - 1].frame || (k + 1 < stop_count && p > red->nodes[k + 1].frame);
            // Read before the sort, after which index k may belong to another stop.
            const uint32_t dragged_id = red->nodes[k].id;
            if (reorders) {
                // The nodes change places under the stage's update: wait for it.
                StageEditGuard guard(preview_stage);
                for (gmr_graph *channel : channels)
                    if (k < channel->nodes.current_size) channel->nodes[k].frame = p;
                // The channels share their positions, so if sorting red moved nothing, green and
                // blue are in order too.
                if (gmr_SortGraphNodes(red)) {
                    gmr_SortGraphNodes(green);
                    gmr_SortGraphNodes(blue);
                }
                // Found by id: a fast drag may pass more than one neighbour in a frame.
                for (uint32_t j = 0; j < stop_count; ++j)
                    if (red->nodes[j].id == dragged_id) state.hovered_stop = state.dragged_stop = &red->nodes[j];
            } else {
                for (gmr_graph *channel : channels)
                    if (k < channel->nodes.current_size) channel->nodes[k].frame = p;
            }
            // Set on each frame of the drag, so the ramp follows the mouse, while the code stays 0
            // until the release.
            state.changed = 1;
        } else if (state.dragged_stop) {
            // A dragged stop with no drag in progress means the button was just released. Clearing
            // the pointer makes code 5 appear once per drag.
            state.dragged_stop = nullptr;
            code = 5;
        }
        state.popup_open = 0;
    }

    // 8. The shape preview beside the bar, tinted by the gradient.
    ImGui::SameLine();
    const float loop = item->loop_length;
    gmr_image_data *shape = item->shape;
    // A missing shape or a frame count that is NaN, infinite or below 1 gives 0 frames. The cap of
    // 65536 keeps the conversions to integers in range.
    const uint32_t frame_count =
        shape && std::isfinite(shape->frame_count) && shape->frame_count >= 1.0f ? (uint32_t)std::min(shape->frame_count, 65536.0f) : 0;
    const gmr_emitter_properties *properties = gmr_GetEmitterProperties(item);
    // Advances on each call of this function. When the loop has no length it keeps growing, so an
    // animated shape still plays while the graphs are read at t = 0.
    gradient_preview_time += ms_per_update;
    // A loop of no length never restarts and shows its start: time / 0 would be no time at all.
    if (loop > 0.0f && gradient_preview_time > loop) {
        gradient_preview_time = 0.0f;
        if ((item->state_flags & gmr_state_image_random_start_frame) && frame_count > 1)
            gradient_preview_random_frame = rand() % (int32_t)frame_count;
    }
    const float t = loop > 0.0f ? std::min(gradient_preview_time / loop, 1.0f) : 0.0f;
    uint32_t frame = GradientPreviewShapeFrame(item->state_flags, properties ? properties->image_frame_rate : 0.0f,
                                               properties ? properties->image_start_frame : 0.0f, frame_count,
                                               gradient_preview_time, gradient_preview_random_frame);
    const ImVec2 preview_min = ImGui::GetCursorScreenPos();
    // The frame graph renders the shape target for the selected emitter or ribbon only.
    const bool shown = shape && shape->image && (item == selected_emitter || item == selected_ribbon);
    if (shown) {
        if (ImGui::IsMouseHoveringRect(preview_min, preview_min + ImVec2(kPreviewSide, kPreviewSide)) && left_down &&
            frame_count > 1) {
            const float across = std::clamp((io.MousePos.x - preview_min.x) / kPreviewSide, 0.0f, 1.0f);
            // Holding the button over the preview scrubs through the frames, rounding to the
            // nearest. With 5 frames, halfway across gives 0.5 * 4 + 0.5 = 2.5, cut to 2, the
            // middle frame.
            frame = std::min((uint32_t)(across * (float)(frame_count - 1) + 0.5f), frame_count - 1);
        }
        gradient_preview_image.width = (uint32_t)std::max(shape->width, 1.0f);
        gradient_preview_image.height = (uint32_t)std::max(shape->height, 1.0f);
        kiln_ImGuiDrawImage(&gradient_preview_image, kPreviewSide, kPreviewSide, BindShapeTargetImage, this);
        // The image is drawn through a callback that changes the render state, so ImGui is told to
        // restore its own before it draws what follows.
        ImGui::GetWindowDrawList()->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
    }
    // Takes up the space even when no shape is shown, so the layout doesn't jump, and it is the
    // item that the hover test below refers to.
    ImGui::Dummy(ImVec2(kPreviewSide, kPreviewSide));
    NoteLastItem("##gradient_shape_preview");
    if (shown && ImGui::IsItemHovered()) {
        ImGui::BeginTooltip();
        kiln_ImGuiDrawImage(&gradient_preview_image, shape->width, shape->height, BindShapeTargetImage, this);
        ImGui::GetWindowDrawList()->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
        ImGui::Dummy(ImVec2(shape->width, shape->height));
        ImGui::EndTooltip();
    }
    // The frame shown, shaded as the emitter's sprites are at the previewed time.
    const uint32_t ramp_id = set ? (uint32_t)set->color_ramp_id : 0xFFFFFFFFu;
    const uint32_t overtime_graphs[4] = {gmr_graph_overtime_curved_alpha, gmr_graph_overtime_alpha_sharpness,
                                         gmr_graph_overtime_intensity, gmr_graph_overtime_gradient_mapper};
    // Filled in the order of overtime_graphs, which is the order MakeShapePreviewParams receives;
    // change both together.
    float overtime[4];
    for (uint32_t i = 0; i < 4; ++i) overtime[i] = ItemGraphValue(*this, item, overtime_graphs[i], t);
    // Stored on the editor for the shape target's rendering. It is computed last so that it
    // carries the scrubbed frame and not the one the clock gave.
    shape_preview_params = MakeShapePreviewParams(shape, frame, preview_render_set, ramp_id, overtime);

    // 9. One ramp rebuild for everything this frame changed.
    if (code != 0 || state.changed) {
        RefreshItemColorRamp(item);
        state.changed = 0;
    }
    if (code != 0) {
        // Runs for finished edits only. During a live drag the ramp is rebuilt but the paths and
        // the library's modified mark wait for the code.
        if (item->type == gmr_descriptor_ribbon_emitter && gmr_GetEmitterPath(item)) RefreshSelectedItemPaths();
        if (item->library && !item->library->modified) MarkLibraryModified();
    }
    return code;
}

//-----------------------------------------------------------------------------
// [SECTION] Presets
//-----------------------------------------------------------------------------

void Editor::AdjustPresetColor(float rgb[3]) const
{
    // Applies the four sliders in a fixed order: brightness on the channels, then hue, saturation
    // and contrast in HSV. The order shows, because brightness caps at 1: 0.5 at brightness 3
    // becomes 1, and a later step can't recover what was cut.
    gmr_vec4 colour{};
    colour.x = std::min(rgb[0] * gradient_preset_brightness, 1.0f);
    colour.y = std::min(rgb[1] * gradient_preset_brightness, 1.0f);
    colour.z = std::min(rgb[2] * gradient_preset_brightness, 1.0f);
    gmr_vec4 hsv = gmr_RGBToHSV(colour);
    if (!std::isfinite(hsv.x)) hsv.x = 0.0f; // a colour with no positive channel has no hue
    hsv.x += gradient_preset_hue;
    // One subtraction is enough, as the slider adds at most 360. A hue of 300 shifted by 120 gives
    // 420 and wraps to 60.
    if (hsv.x > 360.0f) hsv.x -= 360.0f;
    hsv.y = std::min(hsv.y * gradient_preset_saturation, 1.0f);
    // Contrast stretches the value about the midpoint 0.5. At 1.5, 0.8 becomes 0.95 and 0.2
    // becomes 0.05; at 0 each colour ends at 0.5.
    hsv.z = std::clamp((hsv.z - 0.5f) * gradient_preset_contrast + 0.5f, 0.0f, 1.0f);
    const gmr_vec4 out = gmr_HSVToRGB(hsv);
    rgb[0] = out.x;
    rgb[1] = out.y;
    rgb[2] = out.z;
}

// Shows each preset as a bar already adjusted by the sliders and returns true in the frame one is
// applied. The slider values live on the editor, so they are kept between openings.
bool Editor::GradientPresetsPopup(gmr_effect_descriptor *item, gmr_graph *red, gmr_graph *green, gmr_graph *blue)
{
    if (!ImGui::BeginPopup("color_gradient_popup")) return false;
    const float scale = ui_scale > 0.0f ? ui_scale : 1.0f;
    const float bar_width = 260.0f * scale;
    ImGui::SetNextItemWidth(bar_width);
    ImGui::SliderFloat("Hue", &gradient_preset_hue, 0.0f, 360.0f, "%.1f");
    RememberActiveItemId();
    ImGui::SetNextItemWidth(bar_width);
    ImGui::SliderFloat("Brightness", &gradient_preset_brightness, 0.0f, 5.0f, "%.2f");
    RememberActiveItemId();
    ImGui::SetNextItemWidth(bar_width);
    ImGui::SliderFloat("Saturation", &gradient_preset_saturation, 0.0f, 2.0f, "%.2f");
    RememberActiveItemId();
    ImGui::SetNextItemWidth(bar_width);
    ImGui::SliderFloat("Contrast", &gradient_preset_contrast, 0.0f, 3.0f, "%.2f");
    RememberActiveItemId();

    bool applied = false;
    for (uint32_t c = 0; c < gradient_presets.current_size && !applied; ++c) {
        GradientPreset &preset = gradient_presets.data[c];
        char id[48];
        snprintf(id, sizeof(id), "preset_gradient##%u", c);
        const bool clicked = ImGui::InvisibleButton(id, ImVec2(bar_width, 20.0f * scale));
        NoteLastItem(id);
        const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
        ImDrawList *draw_list = ImGui::GetWindowDrawList();
        gmr_graph *const channels[3] = {&preset.red, &preset.green, &preset.blue};
        const uint32_t count = preset.red.nodes.current_size;
        // Written as n + 1 < count because count is unsigned: count - 1 would wrap for an empty
        // preset. A preset with fewer than two stops draws no colour.
        for (uint32_t n = 0; n + 1 < count; ++n) {
            float from[3], to[3];
            StopColor(channels, n, from);
            StopColor(channels, n + 1, to);
            AdjustPresetColor(from);
            AdjustPresetColor(to);
            const float x0 = min.x + (max.x - min.x) * preset.red.nodes[n].frame;
            const float x1 = min.x + (max.x - min.x) * preset.red.nodes[n + 1].frame;
            draw_list->AddRectFilledMultiColor(ImVec2(x0, min.y), ImVec2(x1, max.y), OpaqueColor(from), OpaqueColor(to),
                                               OpaqueColor(to), OpaqueColor(from));
        }
        if (!clicked || !IsLiveItem(item)) continue;
        GradientPreset adjusted{};
        // The adjustment is baked into a temporary copy, so the preset itself keeps its colours
        // and can be applied again with other slider values.
        InitGradientPreset(&adjusted);
        gmr_graph *const temporary[3] = {&adjusted.red, &adjusted.green, &adjusted.blue};
        gmr_CopyGraphTriple(&preset.red, &preset.green, &preset.blue, temporary[0], temporary[1], temporary[2]);
        for (uint32_t n = 0; n < adjusted.red.nodes.current_size; ++n) {
            float rgb[3];
            StopColor(temporary, n, rgb);
            AdjustPresetColor(rgb);
            SetStopColor(temporary, n, rgb);
        }
        {
            // The guard covers just the write to the item's graphs; preparing the copy doesn't
            // need the stage to wait.
            StageEditGuard guard(preview_stage);
            gmr_CopyGraphTriple(temporary[0], temporary[1], temporary[2], red, green, blue);
        }
        // The copied nodes aren't released by the struct going out of scope here; they are freed
        // by hand once the item has its own copy.
        for (gmr_graph *graph : temporary) gmr_FreeGraphNodes(graph);
        ImGui::CloseCurrentPopup();
        applied = true;
    }
    ImGui::EndPopup();
    return applied;
}

//-----------------------------------------------------------------------------
// [SECTION] Copy and paste
//-----------------------------------------------------------------------------

int32_t Editor::GradientCopyPasteButtons(gmr_effect_descriptor *item, GradientEditState *state, gmr_graph *red,
                                         gmr_graph *green, gmr_graph *blue)
{
    if (!IsLiveItem(item) || !red || !green || !blue) return 0;
    gmr_graph *const channels[3] = {red, green, blue};
    // The row counter goes into the label, so copy buttons of different rows don't share an ImGui
    // id.
    const std::string copy_label = LabelWithTextAndNumber(kIconCopy, "##copygradient", graph_row_counter);
    const bool copied = ImGui::Button(copy_label.c_str());
    NoteLastItem("##copygradient");
    if (copied) {
        for (uint32_t c = 0; c < 3; ++c) {
            // The clipboard graphs are initialised on the first copy and reused afterwards. The
            // flag is set after the loop; setting it inside would leave the second and third
            // channel uninitialised.
            if (!gradient_clipboard_full) gmr_InitGraph(&gradient_clipboard[c], 8);
            gmr_CopyGraph(channels[c], &gradient_clipboard[c], 1);
        }
        gradient_clipboard_full = 1;
        ImGui::CloseCurrentPopup();
    }
    // Makes the copy button a drag source as well, which gives the popup a way to drag the
    // gradient even while a stop is being edited.
    GradientDragSource(item);
    ShowTooltip(kTipCopyGradient, false);
    ImGui::SameLine();

    // Nothing copied yet: the dimmed button is inert.
    const bool can_paste = gradient_clipboard_full != 0;
    if (!can_paste) PushDimmedStyle();
    const std::string paste_label = LabelWithTextAndNumber(kIconPaste, "##pastegradient", graph_row_counter);
    // The button is called before can_paste is tested, so that it is drawn even when it is inert.
    const bool pressed = ImGui::Button(paste_label.c_str()) && can_paste;
    NoteLastItem("##pastegradient");
    if (!can_paste) PopDimmedStyle();
    if (!pressed) return 0;
    {
        StageEditGuard guard(preview_stage);
        gmr_CopyGraphTriple(&gradient_clipboard[0], &gradient_clipboard[1], &gradient_clipboard[2], red, green, blue);
        gmr_UpdateColorRamp(item->library, item->property_graph_set);
    }
    test_seams.rebuild_color_ramp_texture(*this);
    // The paste replaced the nodes, so the remembered stops are dropped. A caller without an edit
    // state passes null.
    if (state) state->hovered_stop = state->dragged_stop = nullptr;
    ImGui::CloseCurrentPopup();
    if (item->library && !item->library->modified) MarkLibraryModified();
    return 9;
}

} // namespace gmr_editor

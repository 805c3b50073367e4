// The editor's own widgets, drawn with Dear ImGui's internals.
//
// Index
//   [SECTION] Colour conversions
//   [SECTION] Angle dial
//   [SECTION] Alignment and group panels
//   [SECTION] Fitted labels
//   [SECTION] Icon tree node and collapsing header
//   [SECTION] Remembered active item
//   [SECTION] HSL picker

#define IMGUI_DEFINE_MATH_OPERATORS
#include "editor/ui/widgets.h"

#include <imgui.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "editor/ui/imgui_adapter.h"
#include "editor/ui/item_registry.h"
#include "glimmora.h"

namespace gmr_editor {

//-----------------------------------------------------------------------------
// [SECTION] Colour conversions
//-----------------------------------------------------------------------------

// The library's conversions are the ones its HSL and OKLCH ramps are baked with; going through them
// keeps the picker's colours and the baked ramps in one gamut.
void ColorConvertHSLtoRGB(float h, float s, float l, float *r, float *g, float *b)
{
    // Hue is a fraction of a turn, as in Dear ImGui's HSV functions, which lets HueModel swap one
    // for the other. Clamping keeps a result slightly past either end from leaving the range of a
    // colour channel.
    const gmr_vec3 rgb = gmr__hsl_to_rgb({h, s, l});
    *r = ImSaturate(rgb.x);
    *g = ImSaturate(rgb.y);
    *b = ImSaturate(rgb.z);
}

void ColorConvertRGBtoHSL(float r, float g, float b, float *h, float *s, float *l)
{
    const gmr_vec3 hsl = gmr__rgb_to_hsl(r, g, b);
    *h = ImSaturate(hsl.x);
    *s = ImSaturate(hsl.y);
    *l = ImSaturate(hsl.z);
}

void ColorConvertOKLabToSRGB(float l, float a, float b, float *r, float *g, float *blue)
{
    // OKLab can name colours that sRGB cannot show, and the clamp below moves those to another
    // colour. MaxInGamutChroma depends on this: a clamped colour converts back with a different
    // chroma, which is how it tells that it went too far.
    const gmr_vec3 rgb = gmr__oklab_to_srgb(l, a, b);
    *r = ImSaturate(rgb.x);
    *g = ImSaturate(rgb.y);
    *blue = ImSaturate(rgb.z);
}

// OKLab's a and b are signed: only sRGB channels are clamped, so this direction passes the
// library's result through.
void ColorConvertSRGBToOKLab(float r, float g, float b, float *l, float *a, float *ok_b)
{
    const gmr_vec3 lab = gmr__srgb_to_oklab(r, g, b);
    *l = lab.x;
    *a = lab.y;
    *ok_b = lab.z;
}

//-----------------------------------------------------------------------------
// [SECTION] Angle dial
//-----------------------------------------------------------------------------

namespace {

constexpr float kTwoPi = 6.2831855f;
// How far a click may move before it counts as a drag rather than a click into text entry.
constexpr float kDragClickThresholdFactor = 0.5f;

// Angle 0 points up and angles grow clockwise.
ImVec2 DialDirection(float radians) { return ImVec2(std::sin(radians), -std::cos(radians)); }

// The dial's ring is a few pixels across: ten fixed points draw it as round as Dear ImGui's own
// tessellation would, without working them out for every dial of a long list.
void DialRing(ImDrawList *draw_list, ImVec2 centre, float radius)
{
    // The points lie 36 degrees apart on a unit circle: the second is (cos 36, sin 36) =
    // (0.809017, 0.587785). They are scaled and moved to the dial's centre, and the closed flag
    // draws the side from the last back to the first.
    static const ImVec2 unit[10] = {
        {1.0f, 0.0f},           {0.809017f, 0.587785f},   {0.309017f, 0.951057f},  {-0.309017f, 0.951057f},
        {-0.809017f, 0.587785f}, {-1.0f, 0.0f},           {-0.809017f, -0.587785f}, {-0.309017f, -0.951057f},
        {0.309017f, -0.951057f}, {0.809017f, -0.587785f},
    };
    for (const ImVec2 &point : unit) draw_list->PathLineTo(centre + point * radius);
    draw_list->PathStroke(IM_COL32(255, 255, 255, 128), ImDrawFlags_Closed, 1.0f);
}

// Draws into the square at the right end of the frame, as wide as the frame is high. `radians` is
// a direction, the width of a range or a speed, depending on the mode; an unknown mode draws
// nothing. `offset` matters to the range alone, `time_step` and `accumulator` to the spin rate
// alone.
void DrawDial(ImDrawList *draw_list, const ImRect &frame, float radians, int mode, float offset, float time_step,
              float *accumulator)
{
    const float h = frame.GetHeight();
    // For a frame from (100, 20) to (300, 46), h is 26 and the centre (287, 33), which gives a
    // ring of radius 7.8.
    const ImVec2 centre(frame.Max.x - h * 0.5f, frame.Max.y - h * 0.5f);
    switch (mode) {
    case dial_angle:
        DialRing(draw_list, centre, h * 0.3f);
        // DialDirection turns 0 into (0, -1), up on the screen, and a quarter turn into (1, 0), to
        // the right.
        draw_list->AddLine(centre, centre + DialDirection(radians) * (h * 0.3f), IM_COL32(255, 255, 255, 255), 1.0f);
        break;
    // Here the value is the width of a range and `offset` the direction of its middle. A range of
    // 90 degrees has a half of 45 + 5 = 50, so the arc covers 100 degrees; an empty range still
    // covers 10.
    case dial_range: {
        // Widened by 5 degrees a side so that an empty range still shows where it points.
        const float half = radians * 0.5f + 5.0f * kTwoPi / 360.0f;
        // PathArcTo measures from the right-hand side, so a quarter turn is taken off to make an
        // offset of 0 point up as in the other modes.
        const float up = -1.5708f + offset;
        // The stroke is 4 pixels thick, so a radius 2 smaller puts its outer edge where the other
        // modes have their ring.
        draw_list->PathArcTo(centre, h * 0.3f - 2.0f, up - half, up + half, 10);
        draw_list->PathStroke(IM_COL32(255, 255, 255, 200), 0, 4.0f);
        break;
    }
    case dial_spin_rate: {
        // The value is an angular speed: the indicator turns by it every frame the dial is drawn.
        float angle = 0.0f;
        // The accumulator is the caller's and has to last from frame to frame; without one the
        // hand stays pointing up. With a time step of 0.016 and a value of one full turn, each
        // call moves the hand on by about 0.1 radians.
        if (accumulator) {
            *accumulator += time_step * radians;
            angle = *accumulator;
        }
        DialRing(draw_list, centre, h * 0.3f);
        draw_list->AddLine(centre, centre + DialDirection(angle) * (h * 0.2f), IM_COL32(255, 255, 200, 255), 1.0f);
        break;
    }
    default:
        break;
    }
}

} // namespace

// Works like Dear ImGui's DragScalar, but edits in degrees a value stored in radians, and draws a
// dial inside the frame. The limits and `speed` are in degrees. Returns true on a frame in which
// the user changed the value.
bool AngleDial(const char *label, float *radians, float time_step, float speed, float min_degrees, float max_degrees,
               const char *format, int dial_mode, float dial_offset, float *accumulator)
{
    ImGuiWindow *window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return false;

    // Kept because the dial is drawn from the value the frame began with, while the text shows the
    // degrees after the edit.
    const float entry_radians = *radians;
    float degrees = entry_radians * 360.0f / kTwoPi;
    if (!format) format = "%.0f deg";

    ImGuiContext &g = *GImGui;
    const ImGuiStyle &style = g.Style;
    const ImGuiID id = window->GetID(label);
    const float w = ImGui::CalcItemWidth();
    // Measures the visible part only: what follows "##" in the label counts towards the id but
    // takes no room.
    const ImVec2 label_size = ImGui::CalcTextSize(label, nullptr, true);
    // The box that is dragged, drawn and hovered. The label is added to total_bb alone: it takes
    // up room in the layout but cannot be grabbed.
    const ImRect frame_bb(window->DC.CursorPos,
                          window->DC.CursorPos + ImVec2(w, label_size.y + style.FramePadding.y * 2.0f));
    const ImRect total_bb(frame_bb.Min,
                          frame_bb.Max + ImVec2(label_size.x > 0.0f ? style.ItemInnerSpacing.x + label_size.x : 0.0f, 0.0f));

    ImGui::ItemSize(total_bb, style.FramePadding.y);
    // A clipped dial is neither edited nor drawn, so a spin dial's accumulator stands still while
    // it is scrolled out of view. The value still goes through degrees and back, as it does at the
    // end.
    if (!ImGui::ItemAdd(total_bb, id, &frame_bb, ImGuiItemFlags_Inputable)) {
        *radians = degrees * kTwoPi / 360.0f;
        return false;
    }

    const bool hovered = ImGui::ItemHoverable(frame_bb, id);
    // True while a text entry opened on an earlier frame is still being typed in, in which case
    // the checks for starting one are skipped.
    bool typing = ImGui::TempInputIsActive(id);
    if (!typing) {
        const bool tabbed = (g.LastItemData.StatusFlags & ImGuiItemStatusFlags_FocusedByTabbing) != 0;
        const bool clicked = hovered && g.IO.MouseClicked[0];
        const bool double_clicked = hovered && g.IO.MouseDoubleClicked[0];
        // Any of these makes the dial the active item; the narrower test below decides whether it
        // opens for typing or for dragging.
        if (tabbed || clicked || double_clicked || g.NavActivateId == id || g.NavActivateInputId == id) {
            ImGui::SetActiveID(id, window);
            ImGui::SetFocusID(id, window);
            ImGui::FocusWindow(window);
            // Claims the left and right keys while the dial is active, so that they change its
            // value instead of moving the focus to a neighbour.
            g.ActiveIdUsingNavDirMask = (1 << ImGuiDir_Left) | (1 << ImGuiDir_Right);
            // Tab, Ctrl+click, a double click and keyboard input activation open the text entry; a
            // plain click begins a drag.
            if (tabbed || (clicked && g.IO.KeyCtrl) || double_clicked || g.NavActivateInputId == id) typing = true;
        }
        // With this option on, a click released in place opens the text entry as well. The mouse
        // may have strayed by less than half the drag threshold: with a threshold of 6, by less
        // than 3 pixels.
        if (g.IO.ConfigDragClickToInputText && !typing && g.ActiveId == id && hovered && g.IO.MouseReleased[0] &&
            !ImGui::IsMouseDragPastThreshold(0, g.IO.MouseDragThreshold * kDragClickThresholdFactor)) {
            // The button is being released on this frame, not clicked, so the request reaches the
            // text entry as a keyboard activation that prefers typing.
            g.NavActivateId = g.NavActivateInputId = id;
            g.NavActivateFlags = ImGuiActivateFlags_PreferInput;
            typing = true;
        }
    }

    bool changed;
    if (typing) {
        // A typed angle is kept as typed: the range bounds the drag only.
        changed = ImGui::TempInputScalar(frame_bb, id, label, ImGuiDataType_Float, &degrees, format);
    } else {
        const ImU32 frame_col = ImGui::GetColorU32(g.ActiveId == id ? ImGuiCol_FrameBgActive
                                                   : hovered        ? ImGuiCol_FrameBgHovered
                                                                    : ImGuiCol_FrameBg);
        ImGui::RenderNavHighlight(frame_bb, id);
        ImGui::RenderFrame(frame_bb.Min, frame_bb.Max, frame_col, true, style.FrameRounding);
        // The value is rounded to what the format shows, so "%.0f deg" drags in whole degrees.
        // Dear ImGui applies the limits only when the lower one is below the upper; equal limits
        // leave the drag unbounded.
        changed = ImGui::DragBehavior(id, ImGuiDataType_Float, &degrees, speed, &min_degrees, &max_degrees, format, 0);
        // Formatted after the drag, so the number shown already includes this frame's movement.
        char text[64];
        const char *text_end =
            text + ImGui::DataTypeFormatString(text, IM_ARRAYSIZE(text), ImGuiDataType_Float, &degrees, format);
        ImGui::RenderTextClipped(frame_bb.Min, frame_bb.Max, text, text_end, nullptr, ImVec2(0.5f, 0.5f));
        if (label_size.x > 0.0f)
            ImGui::RenderText(ImVec2(frame_bb.Max.x + style.ItemInnerSpacing.x, frame_bb.Min.y + style.FramePadding.y),
                              label);
    }
    // Tells Dear ImGui of the edit, so that queries such as IsItemEdited work on the dial as on
    // its own widgets.
    if (changed) ImGui::MarkItemEdited(id);

    // Drawn after the frame or the text entry, so that the dial lies on top of either.
    DrawDial(window->DrawList, frame_bb, entry_radians, dial_mode, dial_offset, time_step, accumulator);

    // Written back even when unchanged, so that the stored radians are always those of the degrees shown.
    *radians = degrees * kTwoPi / 360.0f;
    return changed;
}

//-----------------------------------------------------------------------------
// [SECTION] Alignment and group panels
//-----------------------------------------------------------------------------

void AlignForWidth(float width, float alignment)
{
    // An alignment of 0 is left, 0.5 centre and 1 right: with 300 pixels free, a width of 100 at
    // 0.5 moves the cursor by 100. An item wider than the room gives a negative offset and stays
    // where it is.
    const float offset = (ImGui::GetContentRegionAvail().x - width) * alignment;
    if (offset > 0.0f) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + offset);
}

namespace {

// Pushes two variables, which the caller pops itself. With no frame padding GetFrameHeight is the
// bare font size, so BeginPanel and EndPanel must both measure between this and their pop to get
// the same h.
void PushZeroSpacing()
{
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0.0f, 0.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, 0.0f));
}

// All of a panel's measures derive from the frame height without padding, the font size.
void BeginPanel(const ImVec2 *size, const char *title)
{
    // Opens four nested groups, which EndPanel closes from the inside out: the content, the title
    // with the content, the whole area the outline goes round, and one around everything. The two
    // functions have to be changed together.
    ImGui::BeginGroup();
    PushZeroSpacing();
    const float h = ImGui::GetFrameHeight();

    ImGui::BeginGroup();
    // A missing size or a negative width takes all the width available. The height in `size` is
    // not read: a panel is as high as its content.
    const float width = (size && size->x >= 0.0f) ? size->x : ImGui::GetContentRegionAvail().x;
    // An item without height that holds the group open to the full width, however narrow the
    // content is.
    ImGui::Dummy(ImVec2(width, 0.0f));

    ImGui::Dummy(ImVec2(h * 0.75f, 0.0f));
    ImGui::SameLine(0.0f, 0.0f);
    ImGui::BeginGroup();
    ImGui::Dummy(ImVec2(h * 0.1f, 0.0f));
    ImGui::SameLine(0.0f, 0.0f);
    if (title) {
        ImGui::TextUnformatted(title);
        ImGui::SameLine(0.0f, 0.0f);
        // Keeps the title line one h high even when the title is empty, so that the outline still
        // has a middle of the line to run through.
        ImGui::Dummy(ImVec2(0.0f, h));
    } else {
        // Without a title, half a line separates the content from the top edge.
        ImGui::Dummy(ImVec2(0.0f, h * 0.5f));
    }

    ImGui::BeginGroup();
    // The content is laid out with the caller's spacing again; the zero spacing was for the
    // panel's own margins.
    ImGui::PopStyleVar(2);
    // Narrow the bound the available width is measured from, so that content stretched to the
    // right edge stays inside the outline; the work rectangle is left alone.
    ImGuiWindow *window = ImGui::GetCurrentWindow();
    // EndPanel adds back exactly what is taken off here and on the next line. With a font size of
    // 18 that is 9 and 18, so the font must be the same at both ends or the window would keep the
    // difference.
    window->ContentRegionRect.Max.x -= h * 0.5f;
    window->Size.x -= h;
    // Leaves room for the margins: a panel 300 wide with h = 18 gives its widgets 282.
    ImGui::PushItemWidth(width - h);
}

// `titled` must match the way the panel was begun, as it decides where the outline's top edge
// runs.
void EndPanel(bool titled)
{
    ImGui::PopItemWidth();
    PushZeroSpacing();
    // Measured with the padding at zero again, so it equals the h that BeginPanel subtracted.
    const float h = ImGui::GetFrameHeight();
    ImGui::EndGroup();
    ImGui::EndGroup();
    ImGui::SameLine(0.0f, 0.0f);
    // The margin to the right of the content, on its line; the next Dummy starts a new line and
    // makes the one below it.
    ImGui::Dummy(ImVec2(h * 0.5f, 0.0f));
    ImGui::Dummy(ImVec2(0.0f, h * 0.5f));
    ImGui::EndGroup();

    // The rectangle of the group closed just above, margins included. It has to be read before
    // another item is submitted, since it always describes the last one.
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    // An eighth of the font size, 2.25 pixels at 18. It serves both as the corner radius and as
    // the inset of the outline's sides.
    const float r = h * 0.25f * 0.5f;
    // A titled panel's top edge runs through the middle of its title line.
    ImGui::GetWindowDrawList()->AddRect(ImVec2(min.x + r, titled ? min.y + h * 0.5f : min.y), ImVec2(max.x - r, max.y),
                                        IM_COL32(255, 255, 255, 26), r, 0, 1.0f);

    ImGui::PopStyleVar(2);
    ImGuiWindow *window = ImGui::GetCurrentWindow();
    window->ContentRegionRect.Max.x += h * 0.5f;
    window->Size.x += h;
    ImGui::Dummy(ImVec2(0.0f, 0.0f));
    ImGui::EndGroup();
}

} // namespace

// Pair with EndGroupPanel, and the variant without a title with EndGroupPanelNoTitle. A title
// longer than 255 bytes is cut.
void BeginGroupPanel(const ImVec2 *size, const char *format, ...)
{
    char title[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(title, sizeof(title), format, args);
    va_end(args);
    BeginPanel(size, title);
}

void EndGroupPanel() { EndPanel(true); }

void BeginGroupPanelNoTitle(const ImVec2 *size) { BeginPanel(size, nullptr); }

void EndGroupPanelNoTitle() { EndPanel(false); }

//-----------------------------------------------------------------------------
// [SECTION] Fitted labels
//-----------------------------------------------------------------------------

// The least share of its width a value widget keeps when it narrows for its label.
constexpr float kLeastFittedWidgetShare = 0.5f;

// Writes into `out` the label to hand to the next widget: whole if it fits, otherwise cut with
// dots and carrying its full text for the id. Call it directly before that widget, since it
// measures from the current cursor and may set the next item's width. `box` stands for a widget
// that is a square of the frame's height, which cannot be narrowed.
const char *FitLabel(char *out, size_t size, const char *label, bool box)
{
    if (!out || size == 0) return "";
    // A label fitted before ("Te...###Text##id") is fitted again from its whole text.
    const char *fitted = label ? strstr(label, "...###") : nullptr;
    // Skips the six characters of "...###", so "Te...###Text##id" becomes "Text##id" again.
    if (fitted) label = fitted + 6;
    // The label may lie in `out` itself, so it is copied aside before `out` is written. A null
    // label becomes an empty one.
    char whole[512];
    snprintf(whole, sizeof(whole), "%s", label ? label : "");
    snprintf(out, size, "%s", whole);
    ImGuiContext *g = ImGui::GetCurrentContext();
    ImGuiWindow *window = g ? g->CurrentWindow : nullptr;
    // Outside a window there is nothing to measure against, and the label is returned uncut.
    if (!window) return out;
    const char *end = ImGui::FindRenderedTextEnd(out);
    // A label such as "##id" shows no text, so there is nothing to fit.
    if (end == out) return out;
    // Where Dear ImGui draws the label: after the widget and the inner spacing; it is clipped at
    // the window's inner edge.
    const ImGuiStyle &style = g->Style;
    // Takes in a width already set for the next item, so a caller that wants its own width sets it
    // before this call.
    const float widget = box ? ImGui::GetFrameHeight() : ImGui::CalcItemWidth();
    float x = window->DC.CursorPos.x + widget + style.ItemInnerSpacing.x;
    const float right = ImMin(window->WorkRect.Max.x, window->InnerClipRect.Max.x);
    const float text = ImGui::CalcTextSize(out, end).x;
    if (text <= right - x) return out;
    // A value widget gives up to half its width to its label before the label is cut: a small
    // window shows whole labels beside narrower values.
    if (!box) {
        // For a widget of 200 with 50 free beside it, a text of 120 lacks 70: the widget shrinks
        // to 130 and the label fits. A text of 200 lacks 150, but the widget stops at 100, which
        // leaves the label 150 and means a cut.
        const float narrowed = ImMax(widget * kLeastFittedWidgetShare, widget - (text - (right - x)));
        ImGui::SetNextItemWidth(narrowed);
        // The label moves left by what the widget gave up.
        x -= widget - narrowed;
        if (text <= right - x) return out;
    }
    const float room = right - x;

    const int length = (int)(end - out);
    const float dots = ImGui::CalcTextSize("...").x;
    int kept = length;
    // Drops characters from the end until the rest and the dots fit. In a very narrow window
    // nothing remains and the label is just the dots.
    while (kept > 0 && ImGui::CalcTextSize(out, out + kept).x + dots > room) {
        --kept;
        while (kept > 0 && ((unsigned char)out[kept] & 0xC0) == 0x80) --kept; // whole UTF-8 characters
    }
    // Trailing spaces before the dots read as a gap.
    while (kept > 0 && out[kept - 1] == ' ') --kept;
    const float y = window->DC.CursorPos.y;
    // A cut label shows its full text when the mouse is over it. The flag keeps that working while
    // another item, such as the slider being dragged, is active.
    if (ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) &&
        ImGui::IsMouseHoveringRect(ImVec2(x, y), ImVec2(right, y + ImGui::GetFrameHeight()))) {
        ImGui::BeginTooltip();
        ImGui::TextUnformatted(out, end);
        ImGui::EndTooltip();
    }
    // The rectangle runs from the label's start to the window's inner edge, one frame high, the
    // same area that shows the tooltip.
    if (ItemRegistryEnabled()) {
        // A cut label is noted under kCutLabelNote, its own and the last one's.
        const ImVec2 min(x, y), max(right, y + ImGui::GetFrameHeight());
        NoteItemRect(kCutLabelNote, min, max);
        NoteItemRect((std::string(kCutLabelNote) + std::string((const char *)out, end)).c_str(), min, max);
    }
    char cut[512];
    // Dear ImGui takes the id from "###" on, so the widget keeps one id however many letters are
    // left: "Te...###Text##id" and "Tex...###Text##id" are the same item, and resizing the window
    // does not end an edit under way. Built in a second buffer, because `out` is both the source
    // and the destination.
    snprintf(cut, sizeof(cut), "%.*s...###%s", kept, out, out);
    snprintf(out, size, "%s", cut);
    return out;
}

// Behaves as ImGui::Button, with the same id and result, but a text too wide for the button ends
// in an ellipsis and shows in full as a tooltip.
bool FittedTextButton(const char *label, const ImVec2 &size)
{
    // The button draws its text in the clear; the text is then drawn over it, fitted.
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0.0f, 0.0f, 0.0f, 0.0f));
    const bool pressed = ImGui::Button(label, size);
    ImGui::PopStyleColor();
    const char *end = ImGui::FindRenderedTextEnd(label);
    // With no visible text there is nothing to draw over the button.
    if (end == label) return pressed;
    const ImGuiStyle &style = ImGui::GetStyle();
    // The text area is the button less its frame padding on each side.
    const ImVec2 min(ImGui::GetItemRectMin().x + style.FramePadding.x, ImGui::GetItemRectMin().y + style.FramePadding.y);
    const ImVec2 max(ImGui::GetItemRectMax().x - style.FramePadding.x, ImGui::GetItemRectMax().y - style.FramePadding.y);
    const ImVec2 whole = ImGui::CalcTextSize(label, end);
    ImDrawList *draw_list = ImGui::GetWindowDrawList();
    // With 100 pixels inside, a text of 60 centred starts 20 in. One of 140 would start at -20, so
    // it is held at 0: the beginning stays readable and the ellipsis falls at the right.
    const float left = min.x + ImMax(0.0f, (max.x - min.x - whole.x) * style.ButtonTextAlign.x);
    draw_list->PushClipRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), true);
    ImGui::RenderTextEllipsis(draw_list, ImVec2(left, min.y), max, max.x, max.x, label, end, &whole);
    draw_list->PopClipRect();
    // True only when the text was shortened; a text that fits gets no tooltip.
    if (whole.x > max.x - min.x && ImGui::IsItemHovered()) ImGui::SetTooltip("%.*s", (int)(end - label), label);
    return pressed;
}

//-----------------------------------------------------------------------------
// [SECTION] Icon tree node and collapsing header
//-----------------------------------------------------------------------------

bool CollapsingHeaderWithIcon(const char *label, ImGuiTreeNodeFlags flags, const char *icon)
{
    // The collapsing header flags include the one that leaves out the tree push, so a caller does
    // not call TreePop after this even when it returns true.
    ImGuiWindow *window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return false;
    return IconTreeNodeBehavior(window->GetID(label), flags | ImGuiTreeNodeFlags_CollapsingHeader, icon, label,
                                nullptr);
}

// Dear ImGui's tree node, but a framed node that can open draws `icon` where the arrow would be.
bool IconTreeNodeBehavior(ImGuiID id, ImGuiTreeNodeFlags flags, const char *icon, const char *label,
                          const char *label_end)
{
    // Returns whether the node is open. When it is, and the flags do not rule out the push, the
    // node's id has been pushed and the caller owes a TreePop.
    ImGuiWindow *window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return false;

    ImGuiContext &g = *GImGui;
    const ImGuiStyle &style = g.Style;
    const bool display_frame = (flags & ImGuiTreeNodeFlags_Framed) != 0;
    // An unframed node takes no more vertical padding than the line's text already has, so its
    // label sits level with what is before it on the line.
    const ImVec2 padding = (display_frame || (flags & ImGuiTreeNodeFlags_FramePadding))
                               ? style.FramePadding
                               : ImVec2(style.FramePadding.x, ImMin(window->DC.CurrLineTextBaseOffset, style.FramePadding.y));

    // By default the label ends before "##", so an id suffix is not drawn.
    if (!label_end) label_end = ImGui::FindRenderedTextEnd(label);
    const ImVec2 label_size = ImGui::CalcTextSize(label, label_end, false);

    // Grows with the current line's height up to a framed widget's height.
    const float frame_height =
        ImMax(ImMin(window->DC.CurrLineSize.y, g.FontSize + style.FramePadding.y * 2), label_size.y + padding.y * 2);
    ImRect frame_bb;
    frame_bb.Min.x = (flags & ImGuiTreeNodeFlags_SpanFullWidth) ? window->WorkRect.Min.x : window->DC.CursorPos.x;
    frame_bb.Min.y = window->DC.CursorPos.y;
    frame_bb.Max.x = window->WorkRect.Max.x;
    frame_bb.Max.y = window->DC.CursorPos.y + frame_height;
    if (display_frame) {
        // A framed header reaches out to the edge of the window's inner clip rectangle.
        frame_bb.Min.x -= IM_FLOOR(window->WindowPadding.x * 0.5f - 1.0f);
        // With a window padding of 10 the frame reaches 4 pixels further left and 5 further right.
        frame_bb.Max.x += IM_FLOOR(window->WindowPadding.x * 0.5f);
    }

    // The arrow's (or icon's) width and its spacing come before the label.
    const float text_offset_x = g.FontSize + (display_frame ? padding.x * 3 : padding.x * 2);
    const float text_offset_y = ImMax(padding.y, window->DC.CurrLineTextBaseOffset);
    const float text_width = g.FontSize + (label_size.x > 0.0f ? label_size.x + padding.x * 2 : 0.0f);
    // Worked out before ItemSize, which moves the cursor these positions start from.
    ImVec2 text_pos(window->DC.CursorPos.x + text_offset_x, window->DC.CursorPos.y + text_offset_y);
    // Reports the width of the text rather than of the whole frame, so a header that spans the
    // window does not itself widen the content and bring up a scrollbar.
    ImGui::ItemSize(ImVec2(text_width, frame_height), padding.y);

    // An unframed node can be clicked a little past its text.
    ImRect interact_bb = frame_bb;
    if (!display_frame && (flags & (ImGuiTreeNodeFlags_SpanAvailWidth | ImGuiTreeNodeFlags_SpanFullWidth)) == 0)
        interact_bb.Max.x = frame_bb.Min.x + text_width + style.ItemSpacing.x * 2.0f;

    // Remember, per depth, whether Left may jump back to this node from one of its children.
    const bool is_leaf = (flags & ImGuiTreeNodeFlags_Leaf) != 0;
    // Reads the state stored under the id, or takes one requested for the next item. A leaf counts
    // as open.
    bool is_open = ImGui::TreeNodeBehaviorIsOpen(id, flags);
    if (is_open && !g.NavIdIsAlive && (flags & ImGuiTreeNodeFlags_NavLeftJumpsBackHere) &&
        !(flags & ImGuiTreeNodeFlags_NoTreePushOnOpen))
        window->DC.TreeJumpToParentOnPopMask |= (1 << window->DC.TreeDepth);

    const bool item_add = ImGui::ItemAdd(interact_bb, id);
    g.LastItemData.StatusFlags |= ImGuiItemStatusFlags_HasDisplayRect;
    // The drawn frame can be wider than the area that takes clicks, so it is recorded apart for
    // code that asks for the item's visible rectangle.
    g.LastItemData.DisplayRect = frame_bb;
    if (!item_add) {
        // The push happens for a clipped node as well: its children may be in view while it is
        // not, and the caller's TreePop must have something to pop.
        if (is_open && !(flags & ImGuiTreeNodeFlags_NoTreePushOnOpen)) ImGui::TreePushOverrideID(id);
        return is_open;
    }

    ImGuiButtonFlags button_flags = ImGuiTreeNodeFlags_None;
    if (flags & ImGuiTreeNodeFlags_AllowItemOverlap) button_flags |= ImGuiButtonFlags_AllowItemOverlap;
    // Lets a payload held over the node count as a press, which is handled apart from clicks
    // below.
    if (!is_leaf) button_flags |= ImGuiButtonFlags_PressedOnDragDropHold;

    // Keyboard modifiers are allowed on the arrow only, so a tree can be browsed while a selection
    // is kept.
    const float arrow_hit_x1 = (text_pos.x - text_offset_x) - style.TouchExtraPadding.x;
    const float arrow_hit_x2 = (text_pos.x - text_offset_x) + (g.FontSize + padding.x * 2.0f) + style.TouchExtraPadding.x;
    const bool is_mouse_x_over_arrow = (g.IO.MousePos.x >= arrow_hit_x1 && g.IO.MousePos.x < arrow_hit_x2);
    if (window != g.HoveredWindow || !is_mouse_x_over_arrow) button_flags |= ImGuiButtonFlags_NoKeyModifiers;

    // The arrow toggles on press, the label on release (or double click), so that a drag can start
    // from the label without toggling.
    if (is_mouse_x_over_arrow)
        button_flags |= ImGuiButtonFlags_PressedOnClick;
    else if (flags & ImGuiTreeNodeFlags_OpenOnDoubleClick)
        button_flags |= ImGuiButtonFlags_PressedOnClickRelease | ImGuiButtonFlags_PressedOnDoubleClick;
    else
        button_flags |= ImGuiButtonFlags_PressedOnClickRelease;

    const bool selected = (flags & ImGuiTreeNodeFlags_Selected) != 0;
    bool hovered, held;
    const bool pressed = ImGui::ButtonBehavior(interact_bb, id, &hovered, &held, button_flags);
    bool toggled = false;
    if (!is_leaf) {
        // The id set by a drag-and-drop hold tells a press made by a waiting payload from a real
        // click.
        if (pressed && g.DragDropHoldJustPressedId != id) {
            // Without either open flag, any press toggles the node. Keyboard activation toggles it
            // whichever flags are set.
            if ((flags & (ImGuiTreeNodeFlags_OpenOnArrow | ImGuiTreeNodeFlags_OpenOnDoubleClick)) == 0 ||
                g.NavActivateId == id)
                toggled = true;
            // While the keyboard has control the mouse position is stale, so a pointer resting
            // over the arrow does not count.
            if (flags & ImGuiTreeNodeFlags_OpenOnArrow) toggled |= is_mouse_x_over_arrow && !g.NavDisableMouseHover;
            // Sets the request to true rather than flipping it, so several conditions met by one
            // click toggle the node once.
            if ((flags & ImGuiTreeNodeFlags_OpenOnDoubleClick) && g.IO.MouseDoubleClicked[0]) toggled = true;
        } else if (pressed && g.DragDropHoldJustPressedId == id) {
            // Holding a payload over a closed node opens it, and never closes it again.
            if (!is_open) toggled = true;
        }

        // Left closes an open focused node and Right opens a closed one. The move request is then
        // cancelled so that the focus stays here; on a node already in that state the key goes on
        // to move the focus.
        if (g.NavId == id && g.NavMoveDir == ImGuiDir_Left && is_open) {
            toggled = true;
            ImGui::NavMoveRequestCancel();
        }
        if (g.NavId == id && g.NavMoveDir == ImGuiDir_Right && !is_open) {
            toggled = true;
            ImGui::NavMoveRequestCancel();
        }

        if (toggled) {
            is_open = !is_open;
            // Kept in the window's storage under the node's id, where TreeNodeBehaviorIsOpen finds
            // it on the next frame.
            window->DC.StateStorage->SetInt(id, is_open);
            // Lets the caller see through IsItemToggledOpen that the state changed on this frame.
            g.LastItemData.StatusFlags |= ImGuiItemStatusFlags_ToggledOpen;
        }
    }
    if (flags & ImGuiTreeNodeFlags_AllowItemOverlap) ImGui::SetItemAllowOverlap();

    const ImU32 text_col = ImGui::GetColorU32(ImGuiCol_Text);
    const ImGuiNavHighlightFlags nav_highlight_flags = ImGuiNavHighlightFlags_TypeThin;
    if (display_frame) {
        const ImU32 bg_col = ImGui::GetColorU32((held && hovered) ? ImGuiCol_HeaderActive
                                                : hovered         ? ImGuiCol_HeaderHovered
                                                                  : ImGuiCol_Header);
        ImGui::RenderFrame(frame_bb.Min, frame_bb.Max, bg_col, true, style.FrameRounding);
        ImGui::RenderNavHighlight(frame_bb, id, nav_highlight_flags);
        if (flags & ImGuiTreeNodeFlags_Bullet)
            ImGui::RenderBullet(window->DrawList, ImVec2(text_pos.x - text_offset_x * 0.60f, text_pos.y + g.FontSize * 0.5f),
                                text_col);
        else if (!is_leaf)
            // The same icon open or closed: the header's state shows in what follows it.
            ImGui::RenderText(ImVec2(text_pos.x - text_offset_x + padding.x, text_pos.y), icon ? icon : "", nullptr, true);
        else // a leaf without bullet starts its text at the left
            text_pos.x -= text_offset_x;
        // Leaves a square at the right end for a button the caller draws over the header, so a
        // long label does not run under it.
        if (flags & ImGuiTreeNodeFlags_ClipLabelForTrailingButton) frame_bb.Max.x -= g.FontSize + style.FramePadding.x;
        if (g.LogEnabled) ImGui::LogSetNextTextDecoration("###", "###");
        // A framed label is clipped to its frame; the unframed one further down is drawn at full
        // length.
        ImGui::RenderTextClipped(text_pos, frame_bb.Max, label, label_end, &label_size);
    } else {
        // An unframed node has a background only while it is hovered or selected.
        if (hovered || selected) {
            const ImU32 bg_col = ImGui::GetColorU32((held && hovered) ? ImGuiCol_HeaderActive
                                                    : hovered         ? ImGuiCol_HeaderHovered
                                                                      : ImGuiCol_Header);
            ImGui::RenderFrame(frame_bb.Min, frame_bb.Max, bg_col, false);
            ImGui::RenderNavHighlight(frame_bb, id, nav_highlight_flags);
        }
        // `icon` is not used for an unframed node: it gets a bullet, or an arrow that points down
        // when open and right when closed.
        if (flags & ImGuiTreeNodeFlags_Bullet)
            ImGui::RenderBullet(window->DrawList, ImVec2(text_pos.x - text_offset_x * 0.5f, text_pos.y + g.FontSize * 0.5f),
                                text_col);
        else if (!is_leaf)
            ImGui::RenderArrow(window->DrawList, ImVec2(text_pos.x - text_offset_x + padding.x, text_pos.y + g.FontSize * 0.15f),
                               text_col, is_open ? ImGuiDir_Down : ImGuiDir_Right, 0.70f);
        if (g.LogEnabled) ImGui::LogSetNextTextDecoration(">", nullptr);
        ImGui::RenderText(text_pos, label, label_end, false);
    }

    // Has the same condition as the push for a clipped node above, so that the rule for calling
    // TreePop does not depend on whether the node was visible.
    if (is_open && !(flags & ImGuiTreeNodeFlags_NoTreePushOnOpen)) ImGui::TreePushOverrideID(id);
    return is_open;
}

//-----------------------------------------------------------------------------
// [SECTION] Remembered active item
//-----------------------------------------------------------------------------

namespace {
// Outlives the frame and the item: it keeps the last id stored, and is 0 until there has been one.
uint32_t remembered_active_item = 0;
}

void RememberActiveItemId()
{
    const ImGuiID active = ImGui::GetActiveID();
    // Call directly after a widget, as the comparison is with the last item submitted. Both ids
    // are 0 when nothing is active and the item has none, hence the first test. An item that is
    // not active leaves the stored id as it was.
    if (active != 0 && active == ImGui::GetItemID()) remembered_active_item = active;
}

uint32_t GetRememberedActiveItemId() { return remembered_active_item; }

//-----------------------------------------------------------------------------
// [SECTION] HSL picker
//-----------------------------------------------------------------------------

float MaxInGamutChroma(float l, float hue)
{
    // Finds the largest chroma by bisection: `low` is the highest value found to fit and `high`
    // the lowest found not to. If 0.2 fits, 0.3 is tried next; sixteen halvings of 0.4 narrow the
    // answer to about 0.000006. The hue is in radians.
    const float cos_h = std::cos(hue), sin_h = std::sin(hue);
    float low = 0.0f, high = 0.4f;
    for (int step = 0; step < 16; ++step) {
        const float m = (low + high) * 0.5f;
        float r, g, b, back_l, back_a, back_b;
        ColorConvertOKLabToSRGB(l, m * cos_h, m * sin_h, &r, &g, &b);
        ColorConvertSRGBToOKLab(r, g, b, &back_l, &back_a, &back_b);
        // Chroma is the distance from the grey axis, the length of (a, b).
        const float back_chroma = std::sqrt(back_a * back_a + back_b * back_b);
        // A colour fits if converting it to sRGB and back keeps its chroma, which clamping would
        // have changed. The margins on the channels also hold the result slightly inside the edge
        // of the gamut. At a lightness of 0 or 1 no chroma passes, and the answer is 0.
        const bool inside = std::fabs(back_chroma - m) <= 0.001f && r >= 0.001f && r <= 0.999f && g >= 0.001f &&
                            g <= 0.999f && b >= 0.001f && b <= 0.999f;
        if (inside)
            low = m;
        else
            high = m;
    }
    // `low` rather than the middle, because it is a value that passed the test, or 0 if none did.
    return low;
}

namespace {

// The position in this list is the number stored in the caller's interpolation mode. The two
// constants below name positions 1 and 2, so reordering the names would also change the meaning of
// modes already stored.
constexpr const char *kInterpolationModeItems[] = {"Linear sRGB", "OKLCH", "HSL", "Linear RGB"};
constexpr uint32_t kModeOKLCH = 1;
constexpr uint32_t kModeHSL = 2;

// The hue / saturation / third-axis conversions of one picker: HSV, or HSL in HSL mode.
struct HueModel {
    // Pure red is (0, 1, 1) as HSV but (0, 1, 0.5) as HSL, so hue, saturation and third axis
    // values from one model must not be handed to the other.
    bool hsl;
    void FromRGB(float r, float g, float b, float &h, float &s, float &v) const
    {
        if (hsl)
            ColorConvertRGBtoHSL(r, g, b, &h, &s, &v);
        else
            ImGui::ColorConvertRGBtoHSV(r, g, b, h, s, v);
    }
    void ToRGB(float h, float s, float v, float &r, float &g, float &b) const
    {
        if (hsl)
            ColorConvertHSLtoRGB(h, s, v, &r, &g, &b);
        else
            ImGui::ColorConvertHSVtoRGB(h, s, v, r, g, b);
    }
};

// Alpha is left at 0, so moving the alpha bar does not lose the remembered hue. Packing to 8 bits
// a channel lets colours match that differ by less than a display step.
ImU32 LastColorKey(const float *col) { return ImGui::ColorConvertFloat4ToU32(ImVec4(col[0], col[1], col[2], 0.0f)); }

// Greys lose their hue, and black its saturation: bring back the ones last picked for this colour.
void RestoreHueAndSaturation(const float *col, float &h, float &s, float v)
{
    ImGuiContext &g = *GImGui;
    // The remembered values belong to one colour. If the colour was since changed from elsewhere
    // the key differs, and the hue and saturation just computed stand.
    if (g.ColorEditLastColor != LastColorKey(col)) return;
    // The grey (0.5, 0.5, 0.5) reads back with hue 0 and saturation 0; if it was reached from a
    // blue of hue 0.6, the hue goes back to 0.6 and the hue marker does not jump to red.
    if (s == 0.0f) h = g.ColorEditLastHue;
    if (v == 0.0f) s = g.ColorEditLastSat;
}

void RenderArrowsForVerticalBar(ImDrawList *draw_list, ImVec2 pos, ImVec2 half_sz, float bar_w, float alpha)
{
    const ImU32 alpha8 = IM_F32_TO_INT8_SAT(alpha);
    // A black arrow slightly larger than the white one is drawn first at each side and shows as
    // its outline, which keeps the marker visible on any colour of the bar.
    ImGui::RenderArrowPointingAt(draw_list, ImVec2(pos.x + half_sz.x + 1, pos.y), ImVec2(half_sz.x + 2, half_sz.y + 1),
                                 ImGuiDir_Right, IM_COL32(0, 0, 0, alpha8));
    ImGui::RenderArrowPointingAt(draw_list, ImVec2(pos.x + half_sz.x, pos.y), half_sz, ImGuiDir_Right,
                                 IM_COL32(255, 255, 255, alpha8));
    ImGui::RenderArrowPointingAt(draw_list, ImVec2(pos.x + bar_w - half_sz.x - 1, pos.y),
                                 ImVec2(half_sz.x + 2, half_sz.y + 1), ImGuiDir_Left, IM_COL32(0, 0, 0, alpha8));
    ImGui::RenderArrowPointingAt(draw_list, ImVec2(pos.x + bar_w - half_sz.x, pos.y), half_sz, ImGuiDir_Left,
                                 IM_COL32(255, 255, 255, alpha8));
}

ImVec4 OKLChToSRGB(float l, float chroma, float hue, float alpha)
{
    // The hue is in radians. Channels are clamped by the conversion, and alpha passes through
    // unchanged.
    ImVec4 rgb(0, 0, 0, alpha);
    ColorConvertOKLabToSRGB(l, chroma * std::cos(hue), chroma * std::sin(hue), &rgb.x, &rgb.y, &rgb.z);
    return rgb;
}

// The OKLCH chroma slider under the picker: drags the colour's chroma at its lightness and hue, over
// a strip of the colours it can reach. True when it changed the colour.
bool OKLChChromaSlider(float *col, float full_width)
{
    ImGuiContext &g = *GImGui;
    const ImGuiStyle &style = g.Style;
    float l, a, b;
    ColorConvertSRGBToOKLab(col[0], col[1], col[2], &l, &a, &b);
    float chroma = std::sqrt(a * a + b * b);
    const float hue = std::atan2(b, a);
    // Sets the slider's range, which differs from colour to colour; dragging to the end gives the
    // strongest colour at this lightness and hue.
    const float max_chroma = MaxInGamutChroma(l, hue);

    char text[32];
    // Formatted before the slider, since the slider's width depends on the width of this text.
    // During a drag it therefore shows the chroma the frame began with.
    std::snprintf(text, sizeof(text), "Chroma: %.3f", chroma);
    ImGui::SetNextItemWidth(full_width - style.ItemInnerSpacing.x - ImGui::CalcTextSize(text).x);
    bool changed = false;
    // The empty format keeps the slider from drawing a number, as the text stands beside it.
    if (ImGui::SliderFloat("##oklch_chroma", &chroma, 0.0f, max_chroma, "")) {
        ColorConvertOKLabToSRGB(l, chroma * std::cos(hue), chroma * std::sin(hue), &col[0], &col[1], &col[2]);
        changed = true;
    }
    // Must directly follow the slider, as must the reading of its rectangle below: both refer to
    // the last item.
    RememberActiveItemId();

    const ImRect frame(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    ImDrawList *draw_list = ImGui::GetWindowDrawList();
    const ImU32 left = ImGui::ColorConvertFloat4ToU32(OKLChToSRGB(l, 0.0f, hue, style.Alpha));
    const ImU32 right = ImGui::ColorConvertFloat4ToU32(OKLChToSRGB(l, max_chroma, hue, style.Alpha));
    // Covers the slider's own frame and grab, which is why a grab is drawn again afterwards. The
    // corner colours go clockwise from the top left. Both ends are exact; between them the strip
    // is a straight blend in sRGB.
    draw_list->AddRectFilledMultiColor(frame.Min, frame.Max, left, right, right, left);

    const float grab_width = ImMax(style.GrabMinSize, frame.GetHeight() * 0.5f);
    // For near black and near white the range is empty, and the grab goes to the left end instead
    // of dividing by zero.
    const float at = max_chroma > 0.0001f ? ImSaturate(chroma / max_chroma) : 0.0f;
    float grab_min_x = frame.Min.x + at * frame.GetWidth() - grab_width * 0.5f;
    // Keeps the grab 2 pixels inside the frame. In a frame 200 wide with a grab of 13, a chroma of
    // 0 would put it at -6.5 and is held at 2, and the far end is held at 185.
    grab_min_x = ImMax(frame.Min.x + 2.0f, ImMin(grab_min_x, frame.Max.x - 2.0f - grab_width));
    const ImU32 grab_col =
        ImGui::GetColorU32(ImGui::IsItemActive() ? ImGuiCol_SliderGrabActive : ImGuiCol_SliderGrab);
    draw_list->AddRectFilled(ImVec2(grab_min_x, frame.Min.y + 2.0f), ImVec2(grab_min_x + grab_width, frame.Max.y - 2.0f),
                             grab_col, style.GrabRounding);

    ImGui::SameLine(0.0f, style.ItemInnerSpacing.x);
    ImGui::TextUnformatted(text);
    return changed;
}

} // namespace

// Follows Dear ImGui's ColorPicker4. Mouse input is turned into hue, saturation and a third axis,
// written to `col`, edited further by the number inputs, read back, and only then drawn. Returns
// true if `col` differs from what came in; a new interpolation mode alone does not count. A null
// `interpolation_mode` leaves out the mode list and the chroma slider, and a null
// `reference_color` the original swatch.
bool ColorPickerHSL(const char *label, float col[4], ImGuiColorEditFlags flags, uint32_t *interpolation_mode,
                    const float *reference_color)
{
    ImGuiContext &g = *GImGui;
    ImGuiWindow *window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return false;

    ImDrawList *draw_list = window->DrawList;
    ImGuiStyle &style = g.Style;
    ImGuiIO &io = g.IO;

    const float width = ImGui::CalcItemWidth();
    // The width set for the next item has been read just above. Clearing it keeps the first widget
    // inside the picker from taking it as its own.
    g.NextItemData.ClearFlags();

    // Scopes the fixed ids used inside, such as "hue" and "alpha", so that two pickers in one
    // window do not share them.
    ImGui::PushID(label);
    ImGui::BeginGroup();

    // The large swatches at the side make the small one next to the number inputs redundant.
    if (!(flags & ImGuiColorEditFlags_NoSidePreview)) flags |= ImGuiColorEditFlags_NoSmallPreview;

    // The options menu, and the options it stores.
    if (!(flags & ImGuiColorEditFlags_NoOptions)) ImGui::ColorPickerOptionsPopup(col, flags);
    // A caller that names no picker shape gets the one chosen in the options menu, or else the
    // default. The mask lets through the shape bits alone; the input format below is settled in
    // the same way.
    if (!(flags & ImGuiColorEditFlags_PickerMask_))
        flags |= ((g.ColorEditOptions & ImGuiColorEditFlags_PickerMask_) ? g.ColorEditOptions
                                                                          : ImGuiColorEditFlags_DefaultOptions_) &
                 ImGuiColorEditFlags_PickerMask_;
    if (!(flags & ImGuiColorEditFlags_InputMask_))
        flags |= ((g.ColorEditOptions & ImGuiColorEditFlags_InputMask_) ? g.ColorEditOptions
                                                                         : ImGuiColorEditFlags_DefaultOptions_) &
                 ImGuiColorEditFlags_InputMask_;
    // The code below follows one picker shape and one input format, so a caller must not combine
    // two of either.
    IM_ASSERT(ImIsPowerOfTwo(flags & ImGuiColorEditFlags_PickerMask_));
    IM_ASSERT(ImIsPowerOfTwo(flags & ImGuiColorEditFlags_InputMask_));
    if (!(flags & ImGuiColorEditFlags_NoOptions)) flags |= (g.ColorEditOptions & ImGuiColorEditFlags_AlphaBar);

    // Read once at the top, so a mode chosen from the list at the end of this call takes effect on
    // the next frame.
    const uint32_t mode = interpolation_mode ? *interpolation_mode : 0;
    const bool input_rgb = (flags & ImGuiColorEditFlags_InputRGB) != 0;
    // HSL mode only changes how RGB colours map to hue, saturation and the third axis.
    const HueModel model{input_rgb && mode == kModeHSL};

    // With NoAlpha three floats are compared and copied, so `col` and the reference colour need no
    // fourth.
    const int components = (flags & ImGuiColorEditFlags_NoAlpha) ? 3 : 4;
    const bool alpha_bar = (flags & ImGuiColorEditFlags_AlphaBar) && !(flags & ImGuiColorEditFlags_NoAlpha);
    const ImVec2 picker_pos = window->DC.CursorPos;
    const float square_sz = ImGui::GetFrameHeight();
    const float bars_width = square_sz;
    // What is left after the bars and their gaps: a width of 300 with bars of 26 and gaps of 5
    // leaves 269, or 238 with an alpha bar. It never falls below one bar's width.
    const float sv_picker_size = ImMax(bars_width * 1, width - (alpha_bar ? 2 : 1) * (bars_width + style.ItemInnerSpacing.x));
    const float bar0_pos_x = picker_pos.x + sv_picker_size + style.ItemInnerSpacing.x;
    const float bar1_pos_x = bar0_pos_x + bars_width + style.ItemInnerSpacing.x;
    const float bars_triangles_half_sz = IM_FLOOR(bars_width * 0.20f);

    // Compared with `col` at the end to tell a real change from a click that moved nothing.
    float backup_initial_col[4];
    memcpy(backup_initial_col, col, components * sizeof(float));

    // For a size of 200 the ring is 16 thick, between radii 84 and 100, and the triangle inside
    // has a radius of 84 - 5 = 79.
    const float wheel_thickness = sv_picker_size * 0.08f;
    const float wheel_r_outer = sv_picker_size * 0.50f;
    const float wheel_r_inner = wheel_r_outer - wheel_thickness;
    // The wheel needs no hue bar, so it is centred over the square and the bar's width together.
    const ImVec2 wheel_center(picker_pos.x + (sv_picker_size + bars_width) * 0.5f, picker_pos.y + sv_picker_size * 0.5f);

    // The triangle is drawn turned so that its hue corner points at the hue; its logic stays unturned.
    const float triangle_r = wheel_r_inner - (int)(sv_picker_size * 0.027f);
    const ImVec2 triangle_pa = ImVec2(triangle_r, 0.0f);                               // hue
    const ImVec2 triangle_pb = ImVec2(triangle_r * -0.5f, triangle_r * -0.866025f);    // black
    const ImVec2 triangle_pc = ImVec2(triangle_r * -0.5f, triangle_r * +0.866025f);    // white

    // V is value, or lightness in HSL mode.
    float H = col[0], S = col[1], V = col[2];
    float R = col[0], G = col[1], B = col[2];
    if (input_rgb) {
        model.FromRGB(R, G, B, H, S, V);
        RestoreHueAndSaturation(col, H, S, V);
    } else if (flags & ImGuiColorEditFlags_InputHSV) {
        ImGui::ColorConvertHSVtoRGB(H, S, V, R, G, B);
    }

    bool value_changed = false, value_changed_h = false, value_changed_sv = false;

    // The picking areas are left out of keyboard navigation, as they read the mouse position
    // alone.
    ImGui::PushItemFlag(ImGuiItemFlags_NoNav, true);
    if (flags & ImGuiColorEditFlags_PickerHueWheel) {
        // One button covers the ring and the triangle. Which of them a drag belongs to is decided
        // by where the press began, so the mouse may leave the ring or cross the triangle without
        // switching.
        ImGui::InvisibleButton("hsv", ImVec2(sv_picker_size + style.ItemInnerSpacing.x + bars_width, sv_picker_size));
        if (ImGui::IsItemActive()) {
            const ImVec2 initial_off = g.IO.MouseClickedPos[0] - wheel_center;
            const ImVec2 current_off = g.IO.MousePos - wheel_center;
            const float initial_dist2 = ImLengthSqr(initial_off);
            // Squared distances save a root, and one pixel of tolerance on either side makes the
            // ring easier to hit.
            if (initial_dist2 >= (wheel_r_inner - 1) * (wheel_r_inner - 1) &&
                initial_dist2 <= (wheel_r_outer + 1) * (wheel_r_outer + 1)) {
                // The angle comes out between -0.5 and 0.5 turns, and the negative half is moved
                // up by 1. With the mouse straight above the centre it is -0.25, which gives a hue
                // of 0.75.
                H = ImAtan2(current_off.y, current_off.x) / IM_PI * 0.5f;
                if (H < 0.0f) H += 1.0f;
                value_changed = value_changed_h = true;
            }
            const float cos_hue_angle = ImCos(-H * 2.0f * IM_PI);
            const float sin_hue_angle = ImSin(-H * 2.0f * IM_PI);
            // The mouse offsets are turned back by the hue, so that they can be tested against the
            // unturned triangle.
            if (ImTriangleContainsPoint(triangle_pa, triangle_pb, triangle_pc,
                                        ImRotate(initial_off, cos_hue_angle, sin_hue_angle))) {
                ImVec2 current_off_unrotated = ImRotate(current_off, cos_hue_angle, sin_hue_angle);
                // A drag that began inside the triangle and left it follows the nearest point on
                // its edge.
                if (!ImTriangleContainsPoint(triangle_pa, triangle_pb, triangle_pc, current_off_unrotated))
                    current_off_unrotated = ImTriangleClosestPoint(triangle_pa, triangle_pb, triangle_pc, current_off_unrotated);
                float uu, vv, ww;
                // Gives the weights of the hue, black and white corners, in that order; they add
                // up to 1.
                ImTriangleBarycentricCoords(triangle_pa, triangle_pb, triangle_pc, current_off_unrotated, uu, vv, ww);
                if (model.hsl) {
                    // The triangle blends the hue with white and black, so its HSL lightness is
                    // half the hue weight plus the white weight.
                    V = ImClamp(uu * 0.5f + ww, 0.0001f, 0.9999f);
                    // At this lightness a full saturation gives a hue weight of `divisor`. For
                    // weights of 0.5 hue, 0.25 black and 0.25 white, V is 0.5, the divisor 1 and S
                    // 0.5.
                    const float divisor = 1.0f - ImFabs(2.0f * V - 1.0f);
                    S = divisor <= 0.0001f ? 0.0f : ImClamp(uu / divisor, 0.0001f, 1.0f);
                } else {
                    // The same weights as HSV: V is 1 - 0.25 = 0.75 and S is 0.5 / 0.75, about
                    // 0.67. The lower limit on V keeps the division below from being by zero.
                    V = ImClamp(1.0f - vv, 0.0001f, 1.0f);
                    S = ImClamp(uu / V, 0.0001f, 1.0f);
                }
                value_changed = value_changed_sv = true;
            }
        }
        // A right click opens the options menu that ColorPickerOptionsPopup fills near the top of
        // this function.
        if (!(flags & ImGuiColorEditFlags_NoOptions)) ImGui::OpenPopupOnItemClick("context");
    } else if (flags & ImGuiColorEditFlags_PickerHueBar) {
        ImGui::InvisibleButton("sv", ImVec2(sv_picker_size, sv_picker_size));
        if (ImGui::IsItemActive()) {
            // Divided by the size less one so that the last pixel reaches 1: 199 / 199 in a square
            // of 200. A drag beyond the square is held at its edge.
            S = ImSaturate((io.MousePos.x - picker_pos.x) / (sv_picker_size - 1));
            V = 1.0f - ImSaturate((io.MousePos.y - picker_pos.y) / (sv_picker_size - 1));
            value_changed = value_changed_sv = true;
        }
        if (!(flags & ImGuiColorEditFlags_NoOptions)) ImGui::OpenPopupOnItemClick("context");

        ImGui::SetCursorScreenPos(ImVec2(bar0_pos_x, picker_pos.y));
        ImGui::InvisibleButton("hue", ImVec2(bars_width, sv_picker_size));
        if (ImGui::IsItemActive()) {
            // The hue runs from 0 at the top to 1 at the bottom, the direction in which the strips
            // are drawn.
            H = ImSaturate((io.MousePos.y - picker_pos.y) / (sv_picker_size - 1));
            value_changed = value_changed_h = true;
        }
    }

    if (alpha_bar) {
        ImGui::SetCursorScreenPos(ImVec2(bar1_pos_x, picker_pos.y));
        ImGui::InvisibleButton("alpha", ImVec2(bars_width, sv_picker_size));
        if (ImGui::IsItemActive()) {
            // Goes straight into `col`, as alpha takes no part in the conversions; it does not set
            // the flags that trigger the write-back below.
            col[3] = 1.0f - ImSaturate((io.MousePos.y - picker_pos.y) / (sv_picker_size - 1));
            value_changed = true;
        }
    }
    ImGui::PopItemFlag();

    if (!(flags & ImGuiColorEditFlags_NoSidePreview)) {
        ImGui::SameLine(0, style.ItemInnerSpacing.x);
        ImGui::BeginGroup();
    }

    if (!(flags & ImGuiColorEditFlags_NoLabel)) {
        const char *label_display_end = ImGui::FindRenderedTextEnd(label);
        if (label != label_display_end) {
            // With the side preview a SameLine has already placed the label; without it the label
            // needs its own.
            if ((flags & ImGuiColorEditFlags_NoSidePreview)) ImGui::SameLine(0, style.ItemInnerSpacing.x);
            ImGui::TextEx(label, label_display_end);
        }
    }

    if (!(flags & ImGuiColorEditFlags_NoSidePreview)) {
        ImGui::PushItemFlag(ImGuiItemFlags_NoNavDefaultFocus, true);
        // Hue and saturation picked above reach `col` further down, so during such a drag the
        // swatch shows the colour of the frame before.
        const ImVec4 col_v4(col[0], col[1], col[2], (flags & ImGuiColorEditFlags_NoAlpha) ? 1.0f : col[3]);
        if ((flags & ImGuiColorEditFlags_NoLabel)) ImGui::Text("Current");

        const ImGuiColorEditFlags sub_flags_to_forward = ImGuiColorEditFlags_InputMask_ | ImGuiColorEditFlags_HDR |
                                                         ImGuiColorEditFlags_AlphaPreview |
                                                         ImGuiColorEditFlags_AlphaPreviewHalf | ImGuiColorEditFlags_NoTooltip;
        ImGui::ColorButton("##current", col_v4, (flags & sub_flags_to_forward), ImVec2(square_sz * 3, square_sz * 2));
        if (reference_color != nullptr) {
            ImGui::Text("Original");
            const ImVec4 ref_col_v4(reference_color[0], reference_color[1], reference_color[2],
                                    (flags & ImGuiColorEditFlags_NoAlpha) ? 1.0f : reference_color[3]);
            // Clicking the original swatch restores it. Neither hue nor saturation is marked as
            // changed, so the write-back below leaves the restored colour alone.
            if (ImGui::ColorButton("##original", ref_col_v4, (flags & sub_flags_to_forward),
                                   ImVec2(square_sz * 3, square_sz * 2))) {
                memcpy(col, reference_color, components * sizeof(float));
                value_changed = true;
            }
        }
        ImGui::PopItemFlag();
        ImGui::EndGroup();
    }

    // Back to RGB. The nudges off 1, 0 and 0 keep the hue and saturation of the next read-back.
    if (value_changed_h || value_changed_sv) {
        if (input_rgb) {
            model.ToRGB(H >= 1.0f ? H - 10 * 1e-6f : H, S > 0.0f ? S : 10 * 1e-6f, V > 0.0f ? V : 1e-6f, col[0], col[1],
                        col[2]);
            // Stored as picked, without the nudges, under the key of the colour they led to. `col`
            // must therefore be written first, or RestoreHueAndSaturation would not recognise it
            // on the next read.
            g.ColorEditLastHue = H;
            g.ColorEditLastSat = S;
            g.ColorEditLastColor = LastColorKey(col);
        } else if (flags & ImGuiColorEditFlags_InputHSV) {
            col[0] = H;
            col[1] = S;
            col[2] = V;
        }
    }

    bool value_changed_fix_hue_wrap = false;
    if ((flags & ImGuiColorEditFlags_NoInputs) == 0) {
        // As wide as the picking area with its bars, so the inputs line up under it.
        ImGui::PushItemWidth((alpha_bar ? bar1_pos_x : bar0_pos_x) + bars_width - picker_pos.x);
        const ImGuiColorEditFlags sub_flags_to_forward =
            ImGuiColorEditFlags_DataTypeMask_ | ImGuiColorEditFlags_InputMask_ | ImGuiColorEditFlags_HDR |
            ImGuiColorEditFlags_NoAlpha | ImGuiColorEditFlags_NoOptions | ImGuiColorEditFlags_NoSmallPreview |
            ImGuiColorEditFlags_AlphaPreview | ImGuiColorEditFlags_AlphaPreviewHalf;
        const ImGuiColorEditFlags sub_flags = (flags & sub_flags_to_forward) | ImGuiColorEditFlags_NoPicker;
        // With no display flag set all three rows appear; otherwise just those asked for.
        if (flags & ImGuiColorEditFlags_DisplayRGB || (flags & ImGuiColorEditFlags_DisplayMask_) == 0)
            if (ImGui::ColorEdit4("##rgb", col, sub_flags | ImGuiColorEditFlags_DisplayRGB)) {
                // A drag of a channel can wrap the hue; typed text and drops are taken as they are.
                value_changed_fix_hue_wrap = (g.ActiveId != 0 && !g.ActiveIdAllowOverlap);
                value_changed = true;
            }
        if (flags & ImGuiColorEditFlags_DisplayHSV || (flags & ImGuiColorEditFlags_DisplayMask_) == 0)
            value_changed |= ImGui::ColorEdit4("##hsv", col, sub_flags | ImGuiColorEditFlags_DisplayHSV);
        if (flags & ImGuiColorEditFlags_DisplayHex || (flags & ImGuiColorEditFlags_DisplayMask_) == 0)
            value_changed |= ImGui::ColorEdit4("##hex", col, sub_flags | ImGuiColorEditFlags_DisplayHex);
        ImGui::PopItemWidth();
    }

    // A channel dragged to zero would drop the hue: keep it and halve the axis that went to zero.
    if (value_changed_fix_hue_wrap && input_rgb) {
        // H, S and V still hold the values from before the inputs. Dragging the blue of (0, 0,
        // 0.1) to 0 gives black with hue 0; the old hue 0.667, saturation 1 and half the old value
        // then give (0, 0, 0.05), which is still blue.
        float new_H, new_S, new_V;
        model.FromRGB(col[0], col[1], col[2], new_H, new_S, new_V);
        if (new_H <= 0 && H > 0) {
            if (new_V <= 0 && V != new_V)
                model.ToRGB(H, S, new_V <= 0 ? V * 0.5f : new_V, col[0], col[1], col[2]);
            else if (new_S <= 0)
                model.ToRGB(H, new_S <= 0 ? S * 0.5f : new_S, new_V, col[0], col[1], col[2]);
        }
    }

    // Read back from `col`, so that the markers drawn below agree with the colour after the
    // inputs, the reset and the correction above have all had their say.
    if (value_changed) {
        if (input_rgb) {
            R = col[0];
            G = col[1];
            B = col[2];
            model.FromRGB(R, G, B, H, S, V);
            RestoreHueAndSaturation(col, H, S, V);
        } else if (flags & ImGuiColorEditFlags_InputHSV) {
            H = col[0];
            S = col[1];
            V = col[2];
            ImGui::ColorConvertHSVtoRGB(H, S, V, R, G, B);
        }
    }

    const int style_alpha8 = IM_F32_TO_INT8_SAT(style.Alpha);
    const ImU32 col_black = IM_COL32(0, 0, 0, style_alpha8);
    const ImU32 col_white = IM_COL32(255, 255, 255, style_alpha8);
    const ImU32 col_midgrey = IM_COL32(128, 128, 128, style_alpha8);
    const ImU32 col_hues[6 + 1] = {IM_COL32(255, 0, 0, style_alpha8),   IM_COL32(255, 255, 0, style_alpha8),
                                   IM_COL32(0, 255, 0, style_alpha8),   IM_COL32(0, 255, 255, style_alpha8),
                                   IM_COL32(0, 0, 255, style_alpha8),   IM_COL32(255, 0, 255, style_alpha8),
                                   IM_COL32(255, 0, 0, style_alpha8)};

    ImVec4 hue_color_f(1, 1, 1, style.Alpha);
    // The full hue is the same colour in both models, so HSV serves here whatever the mode.
    ImGui::ColorConvertHSVtoRGB(H, 1, 1, hue_color_f.x, hue_color_f.y, hue_color_f.z);
    const ImU32 hue_color32 = ImGui::ColorConvertFloat4ToU32(hue_color_f);
    // Still carries the style's alpha.
    const ImU32 user_col32_striped_of_alpha = ImGui::ColorConvertFloat4ToU32(ImVec4(R, G, B, style.Alpha));

    ImVec2 sv_cursor_pos;
    if (flags & ImGuiColorEditFlags_PickerHueWheel) {
        // Each of the six arcs runs half a pixel past both ends, so that no gap shows where two
        // meet.
        const float aeps = 0.5f / wheel_r_outer; // half a pixel of arc
        const int segment_per_arc = ImMax(4, (int)wheel_r_outer / 12);
        for (int n = 0; n < 6; n++) {
            const float a0 = (n) / 6.0f * 2.0f * IM_PI - aeps;
            const float a1 = (n + 1.0f) / 6.0f * 2.0f * IM_PI + aeps;
            // The stroke's vertices are counted before and after, so that the shading below
            // recolours this arc alone.
            const int vert_start_idx = draw_list->VtxBuffer.Size;
            draw_list->PathArcTo(wheel_center, (wheel_r_inner + wheel_r_outer) * 0.5f, a0, a1, segment_per_arc);
            draw_list->PathStroke(col_white, 0, wheel_thickness);
            const int vert_end_idx = draw_list->VtxBuffer.Size;

            // Paint the hues over the stroke's vertices.
            const ImVec2 gradient_p0(wheel_center.x + ImCos(a0) * wheel_r_inner, wheel_center.y + ImSin(a0) * wheel_r_inner);
            const ImVec2 gradient_p1(wheel_center.x + ImCos(a1) * wheel_r_inner, wheel_center.y + ImSin(a1) * wheel_r_inner);
            // Blends from one hue to the next along the line between the arc's ends. Keeping the
            // vertices' alpha preserves the soft edges of the stroke.
            ImGui::ShadeVertsLinearColorGradientKeepAlpha(draw_list, vert_start_idx, vert_end_idx, gradient_p0, gradient_p1,
                                                          col_hues[n], col_hues[n + 1]);
        }

        const float cos_hue_angle = ImCos(H * 2.0f * IM_PI);
        const float sin_hue_angle = ImSin(H * 2.0f * IM_PI);
        const ImVec2 hue_cursor_pos(wheel_center.x + cos_hue_angle * (wheel_r_inner + wheel_r_outer) * 0.5f,
                                    wheel_center.y + sin_hue_angle * (wheel_r_inner + wheel_r_outer) * 0.5f);
        // The marker grows while the hue is being changed, as the cursor in the picking area does
        // for its own values.
        const float hue_cursor_rad = value_changed_h ? wheel_thickness * 0.65f : wheel_thickness * 0.55f;
        const int hue_cursor_segments = ImClamp((int)(hue_cursor_rad / 1.4f), 9, 32);
        draw_list->AddCircleFilled(hue_cursor_pos, hue_cursor_rad, hue_color32, hue_cursor_segments);
        draw_list->AddCircle(hue_cursor_pos, hue_cursor_rad + 1, col_midgrey, hue_cursor_segments);
        draw_list->AddCircle(hue_cursor_pos, hue_cursor_rad, col_white, hue_cursor_segments);

        const ImVec2 tra = wheel_center + ImRotate(triangle_pa, cos_hue_angle, sin_hue_angle);
        const ImVec2 trb = wheel_center + ImRotate(triangle_pb, cos_hue_angle, sin_hue_angle);
        const ImVec2 trc = wheel_center + ImRotate(triangle_pc, cos_hue_angle, sin_hue_angle);
        const ImVec2 uv_white = ImGui::GetFontTexUvWhitePixel();
        // Two triangles laid over each other, six vertices in all, which must match the number
        // reserved. The first blends hue into white and has the hue at the black corner too; the
        // second fades from nothing to opaque black towards that corner.
        draw_list->PrimReserve(6, 6);
        draw_list->PrimVtx(tra, uv_white, hue_color32);
        draw_list->PrimVtx(trb, uv_white, hue_color32);
        draw_list->PrimVtx(trc, uv_white, col_white);
        draw_list->PrimVtx(tra, uv_white, 0);
        draw_list->PrimVtx(trb, uv_white, col_black);
        draw_list->PrimVtx(trc, uv_white, 0);
        draw_list->AddTriangle(tra, trb, trc, col_midgrey, 1.5f);
        if (model.hsl) {
            // Barycentric weights of the hue, white and black corners for this lightness and saturation.
            const float hue_weight = (1.0f - ImFabs(2.0f * V - 1.0f)) * ImSaturate(S);
            // The reverse of the picking above: a lightness of 0.5 with a saturation of 0.5 gives
            // weights of 0.5 hue, 0.25 white and 0.25 black, the point those values were picked
            // from.
            const float white_weight = V - hue_weight * 0.5f;
            sv_cursor_pos = tra * hue_weight + trc * white_weight + trb * (1.0f - hue_weight - white_weight);
        } else {
            // From white towards the hue by the saturation, then towards black by what the value
            // lacks of 1. A saturation of 0.67 and a value of 0.75 lead back to the same weights.
            sv_cursor_pos = ImLerp(ImLerp(trc, tra, ImSaturate(S)), trb, ImSaturate(1 - V));
        }
    } else if (flags & ImGuiColorEditFlags_PickerHueBar) {
        draw_list->AddRectFilledMultiColor(picker_pos, picker_pos + ImVec2(sv_picker_size, sv_picker_size), col_white,
                                           hue_color32, hue_color32, col_white);
        draw_list->AddRectFilledMultiColor(picker_pos, picker_pos + ImVec2(sv_picker_size, sv_picker_size), 0, 0, col_black,
                                           col_black);
        ImGui::RenderFrameBorder(picker_pos, picker_pos + ImVec2(sv_picker_size, sv_picker_size), 0.0f);
        // Kept a little inside so that the cursor does not stick out of the square.
        sv_cursor_pos.x = ImClamp(IM_ROUND(picker_pos.x + ImSaturate(S) * sv_picker_size), picker_pos.x + 2,
                                  picker_pos.x + sv_picker_size - 2);
        sv_cursor_pos.y = ImClamp(IM_ROUND(picker_pos.y + ImSaturate(1 - V) * sv_picker_size), picker_pos.y + 2,
                                  picker_pos.y + sv_picker_size - 2);

        // Six strips between seven colours. The list begins and ends with red, as hues 0 and 1 are
        // the same.
        for (int i = 0; i < 6; ++i)
            draw_list->AddRectFilledMultiColor(ImVec2(bar0_pos_x, picker_pos.y + i * (sv_picker_size / 6)),
                                               ImVec2(bar0_pos_x + bars_width, picker_pos.y + (i + 1) * (sv_picker_size / 6)),
                                               col_hues[i], col_hues[i], col_hues[i + 1], col_hues[i + 1]);
        const float bar0_line_y = IM_ROUND(picker_pos.y + H * sv_picker_size);
        ImGui::RenderFrameBorder(ImVec2(bar0_pos_x, picker_pos.y),
                                 ImVec2(bar0_pos_x + bars_width, picker_pos.y + sv_picker_size), 0.0f);
        // The arrows start one pixel left of the bar and span two more than its width, so their
        // bases stand just outside its border.
        RenderArrowsForVerticalBar(draw_list, ImVec2(bar0_pos_x - 1, bar0_line_y),
                                   ImVec2(bars_triangles_half_sz + 1, bars_triangles_half_sz), bars_width + 2.0f, style.Alpha);
    }

    // Larger while it is being dragged.
    const float sv_cursor_rad = value_changed_sv ? 10.0f : 6.0f;
    draw_list->AddCircleFilled(sv_cursor_pos, sv_cursor_rad, user_col32_striped_of_alpha, 12);
    draw_list->AddCircle(sv_cursor_pos, sv_cursor_rad + 1, col_midgrey, 12);
    draw_list->AddCircle(sv_cursor_pos, sv_cursor_rad, col_white, 12);

    if (alpha_bar) {
        // Clamped for drawing alone, which keeps the marker on the bar if the stored alpha lies
        // outside 0 to 1.
        const float alpha = ImSaturate(col[3]);
        const ImRect bar1_bb(bar1_pos_x, picker_pos.y, bar1_pos_x + bars_width, picker_pos.y + sv_picker_size);
        ImGui::RenderColorRectWithAlphaCheckerboard(draw_list, bar1_bb.Min, bar1_bb.Max, 0, bar1_bb.GetWidth() / 2.0f,
                                                    ImVec2(0.0f, 0.0f));
        // Over the checkerboard, from the colour at the top to the same colour without alpha at
        // the bottom. Clearing just the alpha bits keeps the blend from darkening on the way.
        draw_list->AddRectFilledMultiColor(bar1_bb.Min, bar1_bb.Max, user_col32_striped_of_alpha, user_col32_striped_of_alpha,
                                           user_col32_striped_of_alpha & ~IM_COL32_A_MASK,
                                           user_col32_striped_of_alpha & ~IM_COL32_A_MASK);
        // The reverse of the reading above: an alpha of 0.25 puts the marker three quarters of the
        // way down.
        const float bar1_line_y = IM_ROUND(picker_pos.y + (1.0f - alpha) * sv_picker_size);
        ImGui::RenderFrameBorder(bar1_bb.Min, bar1_bb.Max, 0.0f);
        RenderArrowsForVerticalBar(draw_list, ImVec2(bar1_pos_x - 1, bar1_line_y),
                                   ImVec2(bars_triangles_half_sz + 1, bars_triangles_half_sz), bars_width + 2.0f, style.Alpha);
    }

    // The ramp's interpolation mode, and in OKLCH mode the chroma at the colour's lightness and hue.
    if (interpolation_mode) {
        const float full_width = (alpha_bar ? bar1_pos_x : bar0_pos_x) + bars_width - picker_pos.x;
        ImGui::SetNextItemWidth(full_width);
        int item = (int)*interpolation_mode;
        if (ImGui::Combo("##color_interp_mode", &item, kInterpolationModeItems, IM_ARRAYSIZE(kInterpolationModeItems)))
            *interpolation_mode = (uint32_t)item;
        // Tests the mode from the start of the call, so the slider appears on the frame after
        // OKLCH is chosen. It runs after the picker is drawn, which shows a change of chroma on
        // the next frame.
        if (mode == kModeOKLCH) value_changed |= OKLChChromaSlider(col, full_width);
    }

    ImGui::EndGroup();

    // Holding the mouse still on the picker sets the flag on each frame; comparing the floats
    // keeps that from being reported as an edit.
    if (value_changed && memcmp(backup_initial_col, col, components * sizeof(float)) == 0) value_changed = false;
    // Comes after EndGroup, so the edit is reported for the picker as a whole, which is what the
    // caller's item queries refer to.
    if (value_changed) ImGui::MarkItemEdited(g.LastItemData.ID);

    ImGui::PopID();
    return value_changed;
}

bool ColorPickerHSL3(const char *label, float col[3], ImGuiColorEditFlags flags, uint32_t *interpolation_mode)
{
    // The fourth component is there for the shared picker, which leaves it aside under NoAlpha.
    // `col` is written only when the picker reports a change, while the interpolation mode may
    // change even when this returns false.
    float rgba[4] = {col[0], col[1], col[2], 1.0f};
    if (!ColorPickerHSL(label, rgba, flags | ImGuiColorEditFlags_NoAlpha, interpolation_mode, nullptr)) return false;
    col[0] = rgba[0];
    col[1] = rgba[1];
    col[2] = rgba[2];
    return true;
}

} // namespace gmr_editor

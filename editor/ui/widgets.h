// The editor's own widgets, drawn with Dear ImGui's internals: the angle dial, centred button
// rows, titled and untitled group panels, collapsing headers with an icon, the remembered active
// item, and the HSL / OKLCH colour picker with its colour conversions.
#pragma once

#include <imgui.h>

#include <cstddef>
#include <cstdint>

namespace gmr_editor {

// What the dial beside an angle drag shows.
enum DialMode : uint32_t {
    dial_none = 0,      // no dial
    dial_angle = 1,     // a needle along the angle
    dial_range = 2,     // an arc as wide as the angle, centred on the dial's offset
    dial_spin_rate = 3, // a needle that turns at the value, per second, into the accumulator
};

// A drag in degrees over a value kept in radians, with a small dial drawn beside it. `min_degrees`
// and `max_degrees` bound the drag only; typed values are kept as typed. Dial modes 0..3; mode 3
// turns by `time_step` × value every drawn frame into `accumulator`. Returns true when changed.
bool AngleDial(const char *label, float *radians, float time_step, float speed, float min_degrees,
               float max_degrees, const char *format, int dial_mode, float dial_offset,
               float *accumulator);

// A widget label ("Text##id") fitted to the room its widget leaves on the current line before the
// window's right edge, for the widget about to be drawn there: unchanged when it fits; else a
// value widget narrows (its next item width), down to half its width, to leave the label room;
// past that the text is cut to fit with "..." and its identifier kept apart ("Te...###Text##id"),
// and while the mouse is over the cut label a tooltip shows the whole text. `box` says the widget
// is a checkbox (a square of the frame height); otherwise it is as wide as the next item. `out`
// (`size` bytes) may be `label` itself. Returns `out`.
const char *FitLabel(char *out, size_t size, const char *label, bool box = false);
// While the item registry is on, a cut label's room is noted under this label, and under this
// label followed by the label's whole text.
inline constexpr const char *kCutLabelNote = "cut label:";

// Dear ImGui's button, its text cut with "..." where the button is too narrow for it and then shown
// whole in a tooltip while the button is hovered. Same identifier and size as ImGui::Button.
bool FittedTextButton(const char *label, const ImVec2 &size);

// Moves the cursor so that an item row `width` wide sits at `alignment` (0 left, 0.5 centre, 1 right).
void AlignForWidth(float width, float alignment);

// A group drawn inside an outlined frame titled with the formatted text.
void BeginGroupPanel(const ImVec2 *size, const char *format, ...) IM_FMTARGS(2);
void EndGroupPanel();
// The same outline without a title.
void BeginGroupPanelNoTitle(const ImVec2 *size);
void EndGroupPanelNoTitle();

// A collapsing header that shows `icon` where the arrow would be.
bool CollapsingHeaderWithIcon(const char *label, ImGuiTreeNodeFlags flags, const char *icon);
bool IconTreeNodeBehavior(ImGuiID id, ImGuiTreeNodeFlags flags, const char *icon, const char *label,
                          const char *label_end);

// Remembers the item active right now, so that code after the widgets can still ask what it was.
void RememberActiveItemId();
uint32_t GetRememberedActiveItemId();

// Dear ImGui's colour picker with a colour-ramp interpolation mode (0 Linear sRGB, 1 OKLCH, 2 HSL,
// 3 Linear RGB) chosen in a combo under it: in HSL mode hue, saturation and lightness replace HSV,
// in OKLCH mode a chroma slider follows. A null mode draws neither. True when the colour changed.
bool ColorPickerHSL(const char *label, float col[4], ImGuiColorEditFlags flags,
                    uint32_t *interpolation_mode, const float *reference_color);
bool ColorPickerHSL3(const char *label, float col[3], ImGuiColorEditFlags flags,
                     uint32_t *interpolation_mode);

// The largest OKLCH chroma at OKLab lightness `l` and hue angle `hue` (radians) whose colour is
// inside sRGB with a little margin, found by bisection on 0..0.4.
float MaxInGamutChroma(float l, float hue);

// Colour conversions shared with the library's baked ramps; RGB and HSL results clamped to 0..1.
void ColorConvertHSLtoRGB(float h, float s, float l, float *r, float *g, float *b);
void ColorConvertRGBtoHSL(float r, float g, float b, float *h, float *s, float *l);
void ColorConvertOKLabToSRGB(float l, float a, float b, float *r, float *g, float *blue);
void ColorConvertSRGBToOKLab(float r, float g, float b, float *l, float *a, float *ok_b);

} // namespace gmr_editor
